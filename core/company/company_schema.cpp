/*
 * Describes the tables of a company and of the shared catalog as data, and writes the SQL that
 * creates an index on them. Each layout starts as a compact string of name:type pairs, which Keyed
 * has parsed into columns and joins with the table's names and key. The public functions hand out
 * these layouts and the index list by reference. A caller pairs an index with the layout of its
 * table and passes both to CreateIndexStatement, which takes the column types from the layout to
 * decide on collation.
 */
#include "core/company/company_schema.h"

#include <stdexcept>

#include "core/company/column_notation.h"
#include "platform/rtl/text.h"

namespace {

// Name and Created are the same word in two spellings, such as StockJnl and stockjnl; Created is
// the one that goes into the CREATE INDEX statement. The Key names have to be among the columns of
// Notation, as nothing here compares the two.
TCompanyTableLayout Keyed(std::u16string Name, std::u16string Created, std::u16string Notation,
                          std::vector<std::u16string> Key) {
  TCompanyTableLayout T;
  T.TableName = std::move(Name);
  T.CreatedName = std::move(Created);
  T.Columns = ParseColumnNotation(Notation);
  T.Key = std::move(Key);
  return T;
}

// Several numbered fields of one type ("VAT1:V20 VAT2:V20 ...").
std::u16string Numbered(const std::u16string& Stem, int First, int Last, const std::u16string& Type) {
  // Both bounds are included, and Last below First gives an empty string. Each entry starts with a
  // space, so the result can be added straight to another notation: COGS from 1 to 2 with V20
  // gives " COGS1:V20 COGS2:V20".
  std::u16string Notation;
  for (int I = First; I <= Last; ++I) {
    Notation += u" " + Stem + FromUtf8(std::to_string(I)) + u":" + Type;
  }
  return Notation;
}

std::vector<TCompanyTableLayout> BuildMainDataModuleTables() {
  std::vector<TCompanyTableLayout> L;
  // The password column holds a salted hash, never the password itself, so
  // it is wider than the 30 characters a typed password needs.
  L.push_back(Keyed(u"users", u"users",
                    u"USERID:V30 EName:V40 PASSWD:V128 UTYPE:V1 ADMINISTRATOR:V1 ACCESSDATE:TS ModifiedBy:V30 "
                    u"ModifiedDate:TS",
                    {u"USERID"}));
  // The pair in the key allows one row per user and FID.
  L.push_back(Keyed(u"rights", u"rights",
                    u"USERID:V30 FID:F EName:V60 CName:V60 GName:V60 FREAD:L FNEW:L FEDIT:L FDELETE:L FAPPROVE:L "
                    u"FRUN:L F01:L F02:L F03:L F04:L F05:L KRV:L QVS:L ModifiedBy:V30 ModifiedDate:TS",
                    {u"USERID", u"FID"}));
  // The number columns share one type, so they are kept as a list of names and the loop writes the
  // notation. A new one needs just its name in the list; the order there is the order of the
  // columns.
  std::u16string SystemNo = u"WHCode:V20 SQNO:V20";
  for (const char16_t* Field :
       {u"SINO", u"SRNO", u"CINO", u"DNNo", u"PLNO", u"SONO", u"QUOTNO", u"CMNO", u"CPNO", u"VPNO", u"VINO",
        u"VRNO", u"PONO", u"DBNO", u"CNNO", u"TVNO", u"ARNO", u"APNO", u"IVNO", u"EVNO", u"STNO", u"SMNO",
        u"CVNO", u"BVNO", u"AVNO", u"PVNO", u"PDONO", u"BOMNo", u"GRNO", u"SHPINO", u"PINO", u"MDNNO"}) {
    SystemNo += u" " + std::u16string(Field) + u":V20";
  }
  SystemNo += u" ModifiedBy:V30 ModifiedDate:TS";
  L.push_back(Keyed(u"SystemNo", u"systemno", SystemNo, {u"WHCode"}));
  L.push_back(Keyed(u"UNo", u"uno", u"UNo:V20 SqNo:V20 Type:V2", {u"UNo"}));
  // An account has one row for each period, hence the two-part key.
  L.push_back(Keyed(u"AcBal", u"acbal",
                    u"AcCode:V20 Period:V8 ACLevel:V1 DetailAC:L ULCode:V20 CurBal:F YTDBal:F Budget:F LastYear:F",
                    {u"AcCode", u"Period"}));
  L.push_back(Keyed(u"Period", u"period", u"Period:V8 StartDate:D EndDate:D Close:L", {u"Period"}));
  std::u16string AcDef =
      u"ID:ID Sales:V20 FreightCharges:V20 SubCharges:V20 SalesDiscount:V20 SalesDeposit:V20 SalesTax:V20 "
      u"SalesReturn:V20 RemarkSales:V20 Purchase:V20 PurchaseDeposit:V20 FreightCost:V20 OtherCost:V20 "
      u"PurchaseDiscount:V20 RemarkPurchase:V20 PurchaseTax:V20 PurchaseReturn:V20 AR:V20 ARCr:V20 AP:V20 "
      u"APDr:V20 CashReceipt:V20 CashPay:V20 ChequeReceipt:V20 ChequePay:V20 BankReceipt:V20 BankPay:V20 "
      u"Depreciation:V20 Exchange:V20 ExchangeLoss:V20 RetainedEarning:V20 CurrenctEarning:V20";
  // COGS5 is written out because its type is V10, not V20, so the run before it stops at 4. The
  // pieces bring their own leading spaces and need no separator between them.
  AcDef += Numbered(u"VAT", 1, 5, u"V20") + Numbered(u"StockSales", 1, 5, u"V20") + Numbered(u"COGS", 1, 4, u"V20") +
           u" COGS5:V10" + Numbered(u"Inventory", 1, 5, u"V20") + Numbered(u"StockAdj", 1, 5, u"V20") +
           Numbered(u"PR", 1, 6, u"V20") + u" Modifiedby:V30 ModifiedDate:TS";
  L.push_back(Keyed(u"acdef", u"acdef", AcDef, {u"ID"}));
  // A movement is found again by its document, line and sub-line when the
  // document is posted once more, so the three make the key.
  L.push_back(Keyed(u"StockJnl", u"stockjnl",
                    u"SqNo:V20 ItemNo:F SItemNo:F BillNo:V20 MCode:V20 Reason:V20 OrderNo:V20 OItemNo:F "
                    u"StockCode:V30 Location:V20 RefNo:V20 JnlDate:D CurCode:V4 CurRate:F CostPrice:F "
                    u"ForCostPrice:F UnitPrice:F ForUnitPrice:F Qty:F ShipedQty:F Unit:V8 NetItemAmt:F "
                    u"ItemDiscRate:F ItemDiscAmt:F ForItemDiscAmt:F TotalDiscRate1:F TotalDiscRate2:F NetAmt:F "
                    u"Signal:I Status:V1",
                    {u"SqNo", u"ItemNo", u"SItemNo"}));
  // The widths limit what the rules in company_rules.cpp may store: a new row's UnitPriceMask of
  // #,0.00;(#,0.00) takes 15 of its 20 characters, and A4 fills PaperSize.
  L.push_back(Keyed(u"Default", u"default",
                    u"CoCode:V20 UnitPriceMask:V20 UnitPriceSamp:F UnitPriceNSamp:F QtyMask:V20 QtyMaskSamp:F "
                    u"QtyMaskNSamp:F AskPrinting:L DirectPrint:L ShowPrintDialog:L DefaultFormat:V1 PaperSize:V2 "
                    u"StockCost:V4 ClientSearch:V1 ClientDropDown:L InvSupportBarCode:L InvMultiSelectStock:L "
                    u"VendorSearch:V1 VendorDropDown:L PurSupportBarCode:L PurMultiSelectStock:L AutoPost:L "
                    u"ExportPath:V250 ExportDate:TS HostMail:V60 AllUser:L ModifiedBy:V30 ModifiedDate:TS",
                    {u"CoCode"}));
  // StoreCode alone is the key, so a store has one row here and TillID is an ordinary column of
  // it.
  L.push_back(Keyed(u"cmconfig", u"cmconfig",
                    u"StoreCode:V20 Ver:V4 TillID:V20 DefaultFormat:V1 CashAC:V20 CreditCardAC:V20 CashCardAC:V20 "
                    u"GiftCertAC:V20 BalanceAC:V20 ShowPrintDialog:L DisablePrinting:L ChinesePOSDisplay:L "
                    u"DefaultSalesman:V20 CashDrawerMode:V2 CashDrawerPort:V1 POSDisplayMode:V2 POSDisplayPort:V1 "
                    u"TrainingMode:V1 SalesmanRequire:V1 ClientRequire:V1 TempClientCode:V20 MaxLineDiscount:F "
                    u"MaxTotalDiscount:F TotalDiscount:F RoundUp:V2 AccStockQty:L AutoGoodMorningTime:T "
                    u"WelcomeMsg1:V60 WelcomeMsg2:V60 WaitGoodMorning:V1 CurrentWorkingDate:D CurrentShift:S "
                    u"FlushPreviousShift:V1 MessageSerialNo:V20 CashFloatNo:V20 PaidOutNo:V20 CashLiftNo:V20 "
                    u"InputActualNo:V20 BankInNo:V20 CashFloat:F UploadTime:TS DownloadTime:TS ModifiedBy:V30 "
                    u"ModifiedDate:TS DelINv:L DelPayment:L UseWorkingDate:L PoleShows:V1",
                    {u"StoreCode"}));
  // One row per item and location, so an item kept in three places has three rows.
  L.push_back(Keyed(u"StockLoc", u"stockloc",
                    u"StockCode:V30 Location:V20 OnHandQty:F POQTY:F SOQTY:F ModifiedBy:V30 ModifiedDate:TS",
                    {u"StockCode", u"Location"}));
  return L;
}

// Tables are named here in their created, lower-case spelling. Index names repeat between tables,
// as BillNo does on soitem and poitem, so an index is identified by table and name together. The
// order of the columns matters: an index serves a search on its leading columns.
const std::vector<TCompanyIndex> kIndexes = {
    // The contact log of one party, in the order the contacts were made.
    {u"contact", u"ContactDateTime", {u"MCODE", u"CONTACTDATE", u"CONTACTTIME"}},
    {u"invunpay", u"MCode", {u"MCode"}},
    // Stock postings find the order line a delivery or receipt fills.
    {u"soitem", u"BillNo", {u"BillNo", u"ItemNo"}},
    {u"poitem", u"BillNo", {u"BillNo", u"ItemNo"}},
    {u"jnl", u"JnlNo", {u"JnlNo"}},
    // Bank reconciliation lists one account's lines by date and number.
    {u"jnl", u"BankRec", {u"AcCode", u"JnlDate", u"JnlNo"}},
    {u"cmp", u"JnlNo", {u"JnlNo"}},
    {u"acbal", u"AcCode", {u"AcCode"}},
    {u"stockjnl", u"StockCode", {u"StockCode", u"JnlDate"}},
    // A scan at the till finds its item by bar code first.
    {u"stock", u"BARCODE", {u"BARCODE"}},
    // The party look-ups list by name or telephone number when the
    // preferences ask for it.
    {u"client", u"ENAME", {u"EName"}},
    {u"client", u"TelNo", {u"TelNo"}},
};

std::vector<TCompanyTableLayout> BuildCatalogTables() {
  std::vector<TCompanyTableLayout> L;
  // This is the table that BindCatalogTables attaches to both taMCOM and taMCOMSearch.
  L.push_back(Keyed(u"mcom", u"mcom", u"ShortName:V40 EName:V60 Period:V40 DataPath:V250 Remark:C", {u"ShortName"}));
  L.push_back(Keyed(u"Function", u"function", u"FID:I EName:V60 CName:V60 GName:V60 KRV:L QVS:L", {u"FID"}));
  L.push_back(Keyed(u"Acchart", u"acchart",
                    u"AcCode:V20 EName:V60 CName:V60 GName:V60 ACType:V2 Cat:V2 DetailAC:L ULCode:V20 ACLevel:V3",
                    {u"AcCode"}));
  return L;
}

}  // namespace

const std::vector<TCompanyTableLayout>& MainDataModuleTables() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // Should building throw, the next call tries again.
  static const std::vector<TCompanyTableLayout> Tables = BuildMainDataModuleTables();
  return Tables;
}

// kIndexes is filled during program start-up, not on first use, so start-up code in another source
// file must not count on it being ready.
const std::vector<TCompanyIndex>& CompanyIndexes() { return kIndexes; }

const std::vector<TCompanyTableLayout>& CatalogTables() {
  static const std::vector<TCompanyTableLayout> Tables = BuildCatalogTables();
  return Tables;
}

// Table must be the layout of the table the index belongs to; the two are not compared. For the
// StockCode index on stockjnl, with V30 a text type and D not, the result is CREATE INDEX
// "StockCode" ON "stockjnl" ("StockCode" COLLATE "UNI", "JnlDate").
TSqlLines CreateIndexStatement(const TCompanyIndex& Index, const TCompanyTableLayout& Table) {
  std::u16string Columns;
  for (const std::u16string& Name : Index.Columns) {
    const TCompanyColumn* Found = nullptr;
    for (const TCompanyColumn& C : Table.Columns) {
      // Case is ignored because the index list and the layouts may spell a column differently. The
      // match supplies just the type; the statement keeps the spelling of the index.
      if (SameNameIgnoreCase(C.Name, Name)) Found = &C;
    }
    if (Found == nullptr) {
      // A misspelt column stops here with both names in the message, before any statement is
      // returned.
      throw std::invalid_argument("index " + ToUtf8(Index.Name) + " names a column its table lacks: " + ToUtf8(Name));
    }
    if (!Columns.empty()) Columns += u", ";
    Columns += u"\"" + Name + u"\"";
    // The collation belongs to the index's sort order, so a text search or sort under another
    // collation cannot rely on that order.
    if (IsTextColumnType(Found->Type)) Columns += u" COLLATE \"UNI\"";
  }
  // The whole statement is one element of the returned lines.
  return {u"CREATE INDEX \"" + Index.Name + u"\" ON \"" + Table.CreatedName + u"\" (" + Columns + u")"};
}
