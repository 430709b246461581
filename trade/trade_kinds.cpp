/*
 * Holds the description of each trade document kind as constant data and turns it into lists of
 * field specs for header, line and last price data. A kind's row names its tables and carries two
 * bit sets of field groups. The spec builders walk the group tables in order, look each name up in
 * the company table layout for its type, size and spelling, append calculated and lookup fields,
 * and put the display formats on last. A table, column or column type that can't be resolved
 * throws std::logic_error, so group tables and company tables must be changed together.
 */
#include "trade/trade_kinds.h"

#include <initializer_list>
#include <stdexcept>
#include <string>

#include "core/company/company_tables.h"
#include "platform/rtl/text.h"

namespace {

// Each group sets the bit at its enum value, so groups with values 0 and 3 give 1 | 8 = 9. The
// 64-bit one is needed for values above 31, and a value of 64 or more does not fit.
constexpr uint64_t H(std::initializer_list<THeaderGroup> Groups) {
  uint64_t Bits = 0;
  for (THeaderGroup G : Groups) Bits |= uint64_t{1} << G;
  return Bits;
}
// Line groups get only 32 bits, so a group's enum value must stay below 32.
constexpr uint32_t L(std::initializer_list<TLineGroup> Groups) {
  uint32_t Bits = 0;
  for (TLineGroup G : Groups) Bits |= uint32_t{1} << G;
  return Bits;
}

// Groups every kind but the stock adjustment has.
constexpr uint64_t kPartyKinds = H({hgCommon, hgParty, hgShipVia, hgDepositDiscounts, hgTaxable, hgBalance});
// And every kind but the stock adjustment and the delivery note.
constexpr uint64_t kPricedKinds = kPartyKinds | H({hgShipTo, hgPoNo, hgCharges, hgTaxes, hgAmtAfterDisc, hgTelNo});
// Shared by the tkSi and tkSr rows: a stored group added here needs its columns in both the si and
// the sr table, or building the header specs of the other one throws.
constexpr uint64_t kSalesInvoice =
    kPricedKinds |
    H({hgDueDate, hgStatus, hgSalesman, hgClientPoNo, hgQuotNo, hgSoNo, hgDnNo, hgAccounting, hgChequeNo, hgCost,
       hgTypeSums, hgTypeTaxes, hgRemSales, hgTypeCosts, hgCommission, hgBalanceWord, hgClientName, hgArCode});
// Shared by the tkVi and tkVr rows, so the vi and vr tables must both have the columns of the
// groups named here.
constexpr uint64_t kVendorInvoice =
    kPricedKinds | H({hgDueDate, hgStatus, hgStaff, hgVendorQuotNo, hgVendorRefs, hgAccounting, hgChequeNo, hgTypeSums,
                      hgTypeTaxes, hgRemPur, hgBalanceWord, hgVendorName, hgApCode});

// The delivery note takes these line groups too, although its header is built from kPartyKinds and
// not from kPricedKinds. Only the stock adjustment goes without them.
constexpr uint32_t kPricedLines = L({lgDescription, lgDiscountTax});

// clang-format off
const std::vector<TTradeKindInfo> kKinds = {
  // Kind  Code    Header    Lines         Search          HeaderSource LineSource    Tables
  {tkQuot, "Quot", "taQuot", "taQuotItem", "taQuotSearch", "dsQuot", "dsQuotItem", "quot", "quotitem",
   kPricedKinds | H({hgSalesman, hgCost, hgClientName}),
   kPricedLines | L({lgCost}),
   // form  purchase change  disc   tax    taxrate terms  billdate                     ledger salesman jnl    level  due
   false, false, false, true, true, true, false, TBillDateRule::None, false, false, false, true, false},
  {tkSo, "So", "taSo", "taSoItem", "taSoSearch", "dsSo", "dsSoItem", "so", "soitem",
   kPricedKinds | H({hgCompleted, hgSalesman, hgQuotNo, hgCost, hgBalanceWord, hgClientName}),
   kPricedLines | L({lgCost, lgShipped, lgCompletion}),
   false, false, false, true, true, true, false, TBillDateRule::None, false, false, false, true, false},
  {tkPo, "Po", "taPo", "taPoItem", "taPoSearch", "dsPo", "dsPoItem", "po", "poitem",
   (kPricedKinds & ~H({hgPoNo})) | H({hgCompleted, hgStaff, hgClientPoNo, hgVendorQuotNo, hgBalanceWord,
                                      hgVendorName}),
   kPricedLines | L({lgShipped, lgCompletion}),
   true, true, false, true, true, true, false, TBillDateRule::None, false, false, false, false, false},
  {tkSi, "Si", "taSi", "taSiItem", "taSiSearch", "dsSi", "dsSiItem", "si", "siitem",
   kSalesInvoice,
   kPricedLines | L({lgLocation, lgCost, lgShipped, lgSoLink, lgStockType}),
   false, false, false, true, true, true, true, TBillDateRule::PeriodThenDue, false, true, true, true, true},
  {tkSr, "Sr", "taSr", "taSritem", "taSrSearch", "dsSr", "dsSrItem", "sr", "sritem",
   kSalesInvoice,
   kPricedLines | L({lgLocation, lgCost, lgShipped, lgSoLink, lgStockType}),
   false, false, false, true, true, true, true, TBillDateRule::DueThenPeriod, false, true, true, true, true},
  {tkDn, "Dn", "taDN", "taDnItem", "taDnSearch", "dsDN", "dsDnItem", "dn", "dnitem",
   kPartyKinds | H({hgDeliveryNote, hgDueDate, hgStatus, hgSalesman, hgPoNo, hgClientPoNo, hgQuotNo, hgSoNo,
                    hgCost, hgTotalQty, hgClientName}),
   kPricedLines | L({lgLocation, lgCost}),
   false, false, false, true, false, false, true, TBillDateRule::DueDateOnly, false, false, false, true, true},
  {tkVi, "Vi", "taVi", "taViItem", "taViSearch", "dsVi", "dsViItem", "vi", "viitem",
   kVendorInvoice,
   kPricedLines | L({lgLocation, lgShipped, lgPoLink, lgStockType}),
   true, true, true, true, true, true, true, TBillDateRule::DueThenPeriod, true, false, true, false, true},
  {tkVr, "Vr", "taVr", "taVrItem", "taVrSearch", "dsVr", "dsVrItem", "vr", "vritem",
   kVendorInvoice,
   kPricedLines | L({lgLocation, lgShipped, lgPoLink, lgStockType}),
   true, true, false, true, true, true, true, TBillDateRule::DueThenPeriod, true, false, true, false, true},
  {tkSa, "Sa", "taSa", "taSaItem", "taSaSearch", "dsSa", "dsSaItem", "sa", "saitem",
   H({hgCommon, hgStatus, hgStaff, hgAccounting, hgTypeSums, hgTotalQty, hgReason}),
   L({lgLocation, lgCost, lgStockType, lgStockName}),
   true, false, false, false, false, false, false, TBillDateRule::PeriodOnly, true, false, true, false, false},
};
// clang-format on

struct TGroupFields {
  THeaderGroup Group;
  const char* Fields;  // names as the rules spell them, " " between
};

// The order of rows, and of names within a row, is the order in which stored fields come out.
// Groups made of calculated or looked up fields, such as hgBalance or hgClientName, have no row,
// because HeaderFieldSpecs adds those itself. hgDeliveryNote stores TELNO while hgTelNo looks up
// TelNo, so a kind that had both would get two fields of one name.
const TGroupFields kHeaderGroupFields[] = {
    {hgCommon,
     "SqNo BillNo BillDate RefNo Location JobCode Remark CurCode CurRate ItemTotal ForItemTotal Revision Printed "
     "ModifiedBy ModifiedDate"},
    {hgParty, "MCode Contact Methods Terms"},
    {hgShipVia, "ShipVia"},
    {hgShipTo, "ShipTo ShipDate"},
    {hgDeliveryNote, "TELNO ShipToAdd PkgUnit TotalPkg"},
    {hgDueDate, "DueDate"},
    {hgStatus, "Status"},
    {hgCompleted, "Completed"},
    {hgSalesman, "Salesman"},
    {hgStaff, "Staff"},
    {hgPoNo, "PoNo"},
    {hgClientPoNo, "ClientPoNo"},
    {hgQuotNo, "QuotNo"},
    {hgSoNo, "SoNo"},
    {hgDnNo, "DNNO"},
    {hgVendorQuotNo, "VendorQuotNo"},
    {hgVendorRefs, "VendorDNNO ClientSoNo"},
    {hgAccounting, "ACPERIOD JNLTXT1 JNLTXT2"},
    {hgChequeNo, "CHEQUENO"},
    {hgDepositDiscounts, "Deposit ForDeposit DiscRate1 DiscAmt1 ForDiscAmt1 DiscRate2 DiscAmt2 ForDiscAmt2"},
    {hgCharges, "LabourCost ForLabourCost DeliveryCost ForDeliveryCost SubCharge ForSubCharge"},
    {hgTaxes, "TaxRate1 TaxRate2 TaxAmt1 ForTaxAmt1 TaxAmt2 ForTaxAmt2"},
    {hgTaxable, "Taxable TaxableAmt ForTaxableAmt"},
    {hgCost, "TotalCost ForTotalCost"},
    {hgTypeSums, "ProductAmt ForProductAmt ServiceAmt ForServiceAmt MaterialAmt ForMaterialAmt WIPAmt ForWIPAmt"},
    {hgTypeTaxes, "ProductTax ServiceTax MaterialTax WIPTax RemTax"},
    {hgRemPur, "RemPur ForRemPur"},
    {hgRemSales, "REMSALES FORREMSALES"},
    {hgTypeCosts, "ProductCost MaterialCost WIPCost"},
    {hgCommission, "SalesComRate SalesComAmt ForSalesComAmt"},
    {hgTotalQty, "TotalQty"},
    {hgReason, "Reason"},
};

struct TLineGroupFields {
  TLineGroup Group;
  const char* Fields;
};

// lgStockType and lgStockName have no row here: they are lookups through the stock code, which
// LineFieldSpecs adds after the stored fields.
const TLineGroupFields kLineGroupFields[] = {
    {lgDescription, "Ename"},    {lgDiscountTax, "ItemDisc ItemDiscAmt ForItemDiscAmt Taxable TaxRate TaxAmt"},
    {lgLocation, "Location"},    {lgCost, "CostPrice ForCostPrice TotalCost ForTotalCost"},
    {lgShipped, "ShipedQty"},    {lgCompletion, "OpeningQty CompletedQty Completed"},
    {lgSoLink, "SONO SOITEMNO"}, {lgPoLink, "PONO POITEMNO"},
};

// Skipping empty parts keeps a doubled or trailing blank from producing an empty name, which would
// then be looked up as a column.
QStringList Words(const char* Text) { return QString::fromLatin1(Text).split(u' ', Qt::SkipEmptyParts); }

// Case is ignored because the formatting functions see stored names as the table spells them,
// which may differ in case from the names written here.
bool Same(const QString& A, const char* B) { return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0; }
bool OneOf(const QString& Name, std::initializer_list<const char*> Names) {
  for (const char* N : Names)
    if (Same(Name, N)) return true;
  return false;
}

// Returns a reference to the layout that was found, without copying it. An unknown table is a
// mistake in the constant tables and not a user error, hence logic_error.
const TCompanyTableLayout& Layout(const char* Table) {
  const TCompanyTableLayout* Found = FindCompanyTable(QString::fromLatin1(Table).toStdU16String());
  if (Found == nullptr) throw std::logic_error(std::string("no company table ") + Table);
  return *Found;
}

// The stored field Name of a table, as the table has it.
TTradeFieldSpec Stored(const TCompanyTableLayout& Table, const QString& Name) {
  // The first column matching without regard to case wins, and its own spelling goes into the
  // spec, so callers may pass a name in whatever case the group tables use.
  for (const TCompanyColumn& C : Table.Columns) {
    const QString Column = QString::fromStdU16String(C.Name);
    if (Column.compare(Name, Qt::CaseInsensitive) != 0) continue;
    TTradeFieldSpec S;
    S.Name = Column;
    const QString Type = QString::fromStdU16String(C.Type);
    if (Type.startsWith(QLatin1String("VARCHAR("))) {
      S.Type = TFieldType::ftWideString;
      // "VARCHAR(" is 8 characters long and the closing bracket is one more: for VARCHAR(60), 11
      // characters, this takes 11 - 9 = 2 characters from position 8, which gives 60.
      S.Size = Type.mid(8, Type.size() - 9).toInt();
    } else if (Type == QLatin1String("CLOB")) {
      S.Type = TFieldType::ftWideMemo;
    } else if (Type == QLatin1String("FLOAT")) {
      S.Type = TFieldType::ftFloat;
    } else if (Type.startsWith(QLatin1String("INTEGER"))) {
      // Only the start is compared, so an INTEGER column may carry further words after its type.
      // The other types without a length must match exactly.
      S.Type = TFieldType::ftInteger;
    } else if (Type == QLatin1String("SMALLINT")) {
      S.Type = TFieldType::ftSmallint;
    } else if (Type == QLatin1String("BOOLEAN")) {
      S.Type = TFieldType::ftBoolean;
    } else if (Type == QLatin1String("DATE")) {
      S.Type = TFieldType::ftDate;
    } else if (Type == QLatin1String("TIMESTAMP")) {
      S.Type = TFieldType::ftDateTime;
    } else {
      // A column type new to the company tables needs a branch above before a field of that type
      // can be listed.
      throw std::logic_error("unexpected column type " + Type.toStdString());
    }
    return S;
  }
  throw std::logic_error("table " + QString::fromStdU16String(Table.CreatedName).toStdString() + " has no field " +
                         Name.toStdString());
}

// The name is not checked against a table, so it is used exactly as written. Amounts are the usual
// case, hence the float default; BalanceWord is the one that passes a text type and a size.
TTradeFieldSpec Calculated(const char* Name, TFieldType Type = TFieldType::ftFloat, int Size = 0) {
  TTradeFieldSpec S;
  S.Name = QString::fromLatin1(Name);
  S.Type = Type;
  S.Size = Size;
  S.Source = TTradeFieldSource::Calculated;
  return S;
}

// Key is the document's own field that holds the code, and Result the field to fetch from the
// looked up record. The result is typed as text of Size characters whatever the source holds.
TTradeFieldSpec Looked(TTradeFieldSource Source, const char* Name, int Size, const QString& Key, const char* Result) {
  TTradeFieldSpec S;
  S.Name = QString::fromLatin1(Name);
  S.Type = TFieldType::ftWideString;
  S.Size = Size;
  S.Source = Source;
  S.KeyField = Key;
  S.ResultField = QString::fromLatin1(Result);
  return S;
}

// Sets both formats at once; a null Edit leaves the edit format empty and replaces one set before.
void Format(TTradeFieldSpec& S, const char* Display, const char* Edit) {
  S.DisplayFormat = QString::fromLatin1(Display);
  S.EditFormat = Edit ? QString::fromLatin1(Edit) : QString();
}

// The first matching rule returns, so the order counts: the exception for quotation and orders
// must stay ahead of the general amount list, which contains the same names. Fields matching no
// rule keep the spec's default formats.
void FormatHeaderField(TTradeKind Kind, TTradeFieldSpec& S) {
  const QString& N = S.Name;
  if (OneOf(N, {"DiscRate1", "DiscRate2", "TaxRate1", "TaxRate2"})) return Format(S, kRateDisplay, kRateEdit);
  if (Same(N, "CurRate")) return Format(S, "#,0.0000##", "#0.0000##");
  if (Same(N, "TotalQty")) {
    // The delivery note has a TotalQty as well, but it is left without a format.
    if (Kind == tkSa) Format(S, "#,0.######", nullptr);
    return;
  }
  // The company-currency amounts the quotation and the orders show as
  // they are.
  if ((Kind == tkQuot || Kind == tkSo || Kind == tkPo) &&
      OneOf(N, {"Deposit", "DiscAmt1", "LabourCost", "DeliveryCost", "SubCharge", "TaxAmt1", "TotalCost"}))
    return;
  // For a quotation or an order this is reached only by names the exception does not list: on a
  // sales order ForDeposit and DiscAmt2 get two decimals here, while Deposit has already returned
  // unformatted.
  if (OneOf(N, {"Deposit",      "ForDeposit",     "DiscAmt1",     "ForDiscAmt1",     "DiscAmt2",  "ForDiscAmt2",
                "LabourCost",   "ForLabourCost",  "DeliveryCost", "ForDeliveryCost", "SubCharge", "ForSubCharge",
                "TaxAmt1",      "ForTaxAmt1",     "TaxAmt2",      "ForTaxAmt2",      "ItemTotal", "ForItemTotal",
                "TaxableAmt",   "ForTaxableAmt",  "TotalCost",    "ForTotalCost",    "Balance",   "ForBalance",
                "AmtAfterDisc", "ForAmtAfterDisc"}))
    Format(S, "#,0.00", "#0.00");
}

// Serves stored and calculated line fields alike, so the stock adjustment's calculated NetItemAmt
// looks the same as the stored one of the other kinds.
void FormatLineField(TTradeKind Kind, TTradeFieldSpec& S) {
  const QString& N = S.Name;
  if (OneOf(N, {"UnitPrice", "ForUnitPrice"})) return Format(S, "#,0.00####", "#0.00####");
  if (OneOf(N, {"NetItemAmt", "ItemDiscAmt", "ForItemDiscAmt", "TaxAmt", "Amount"}))
    return Format(S, "#,0.00", "#0.00");
  if (OneOf(N, {"ItemDisc", "TaxRate"})) return Format(S, kRateDisplay, kRateEdit);
  if (Same(N, "Qty")) {
    // The quotation pads to two decimals, so 1.5 shows as 1.50; the other kinds show 1.5. Both
    // allow up to six.
    if (Kind == tkQuot) return Format(S, "#,0.00####", "#0.00####");
    return Format(S, "#,0.######", "#0.######");
  }
  if (OneOf(N, {"CostPrice", "ForCostPrice", "TotalCost", "ForTotalCost"})) {
    // Delivery note costs are cut to two decimals for display, so 1.2345 shows as 1.23, where the
    // other kinds show it in full.
    if (Kind == tkDn) return Format(S, "#,0.00", "#0.00");
    return Format(S, "#,0.00####", "#0.00####");
  }
}

}  // namespace

const std::vector<TTradeKindInfo>& TradeKinds() { return kKinds; }
// The enum value is the index, so the rows of kKinds must stand in the order of TTradeKind's
// values. A value past the end throws std::out_of_range.
const TTradeKindInfo& TradeKind(TTradeKind Kind) { return kKinds.at(Kind); }
// Reads back what H packed: with the bits 9, group 3 gives 9 >> 3 = 1 and is present, while group
// 1 gives 4, whose lowest bit is 0.
bool HasGroup(const TTradeKindInfo& K, THeaderGroup G) { return (K.HeaderGroups >> G) & 1; }
bool HasGroup(const TTradeKindInfo& K, TLineGroup G) { return (K.LineGroups >> G) & 1; }

// SearchCopy gives the shorter list for searching: the stored fields, the balances and the client
// or vendor name stay, while the discounted amounts, the balance in words, the phone number and
// the account codes are left out.
std::vector<TTradeFieldSpec> HeaderFieldSpecs(TTradeKind Kind, bool SearchCopy) {
  const TTradeKindInfo& K = TradeKind(Kind);
  const TCompanyTableLayout& Table = Layout(K.HeaderTable);
  std::vector<TTradeFieldSpec> Specs;
  // Walks the group table and not the kind's own list, so the order in which a kind names its
  // groups has no effect on the field order.
  for (const TGroupFields& G : kHeaderGroupFields) {
    if (!HasGroup(K, G.Group)) continue;
    for (const QString& Name : Words(G.Fields)) Specs.push_back(Stored(Table, Name));
  }
  // Lookups must name their key field as the table spells it. The stock adjustment has no party
  // and no lookup group in its header, so its empty key reaches no spec.
  const QString MCode = HasGroup(K, hgParty) ? Stored(Table, QStringLiteral("MCode")).Name : QString();
  if (HasGroup(K, hgBalance)) {
    Specs.push_back(Calculated("Balance"));
    Specs.push_back(Calculated("ForBalance"));
  }
  if (!SearchCopy) {
    if (HasGroup(K, hgAmtAfterDisc)) {
      Specs.push_back(Calculated("AmtAfterDisc"));
      Specs.push_back(Calculated("ForAmtAfterDisc"));
    }
    if (HasGroup(K, hgBalanceWord)) Specs.push_back(Calculated("BalanceWord", TFieldType::ftWideString, 200));
  }
  using S = TTradeFieldSource;
  if (HasGroup(K, hgClientName)) Specs.push_back(Looked(S::ClientLookup, "ClientName", 60, MCode, "EName"));
  // Vendors are looked up in the same source as clients and by the same MCode; only the field name
  // differs. No kind has both groups.
  if (HasGroup(K, hgVendorName)) Specs.push_back(Looked(S::ClientLookup, "VendorName", 60, MCode, "EName"));
  if (!SearchCopy) {
    if (HasGroup(K, hgTelNo)) Specs.push_back(Looked(S::ClientLookup, "TelNo", 30, MCode, "TELNO"));
    if (HasGroup(K, hgArCode)) Specs.push_back(Looked(S::ClientLookup, "ArCode", 20, MCode, "ARCode"));
    if (HasGroup(K, hgApCode)) Specs.push_back(Looked(S::ClientLookup, "ApCode", 20, MCode, "APCode"));
  }
  // Runs after all fields are in the list, so the calculated balances and discounted amounts are
  // formatted together with the stored ones.
  for (TTradeFieldSpec& Spec : Specs) FormatHeaderField(Kind, Spec);
  return Specs;
}

std::vector<TTradeFieldSpec> LineFieldSpecs(TTradeKind Kind) {
  const TTradeKindInfo& K = TradeKind(Kind);
  const TCompanyTableLayout& Table = Layout(K.LineTable);
  std::vector<TTradeFieldSpec> Specs;
  // These columns must exist in the line table of each kind, since no group guards them.
  for (const QString& Name : Words("SqNo ItemNo BillNo Marks StockCode UnitPrice ForUnitPrice")) {
    Specs.push_back(Stored(Table, Name));
  }
  // The stock adjustment works its line amount out instead of storing it.
  Specs.push_back(Kind == tkSa ? Calculated("NetItemAmt") : Stored(Table, QStringLiteral("NetItemAmt")));
  for (const QString& Name : Words("Qty Unit")) Specs.push_back(Stored(Table, Name));
  for (const TLineGroupFields& G : kLineGroupFields) {
    if (!HasGroup(K, G.Group)) continue;
    for (const QString& Name : Words(G.Fields)) Specs.push_back(Stored(Table, Name));
  }
  Specs.push_back(Calculated("Amount"));
  // The entry windows' "Item" column: the line's number, or the one a new
  // line takes when it is stored; shown, never typed.
  if (Kind == tkPo || Kind == tkVi || Kind == tkVr || Kind == tkSa) {
    Specs.push_back(Calculated("LineNo"));
    // Formatted here because FormatLineField has no rule for LineNo, and so leaves this format
    // alone when it runs below. There is no edit format, as the field is not typed in.
    Format(Specs.back(), "0", nullptr);
  }
  const QString StockCode = Stored(Table, QStringLiteral("StockCode")).Name;
  using S = TTradeFieldSource;
  // StockType and StockName both hang on the line's StockCode, so a change of that column's
  // spelling in the table is followed here without an edit.
  if (HasGroup(K, lgStockType)) Specs.push_back(Looked(S::StockLookup, "StockType", 1, StockCode, "STOCKTYPE"));
  if (HasGroup(K, lgStockName)) Specs.push_back(Looked(S::StockLookup, "StockName", 60, StockCode, "EName"));
  for (TTradeFieldSpec& Spec : Specs) FormatLineField(Kind, Spec);
  return Specs;
}

std::vector<TTradeFieldSpec> LastPriceFieldSpecs() {
  const TCompanyTableLayout& Table = Layout("lastprice");
  std::vector<TTradeFieldSpec> Specs;
  // The table's own columns drive the list, so a column added to lastprice appears without a
  // change here. Stored is called only to turn the column type into a field type and size.
  for (const TCompanyColumn& C : Table.Columns) Specs.push_back(Stored(Table, QString::fromStdU16String(C.Name)));
  for (TTradeFieldSpec& S : Specs)
    if (Same(S.Name, "DISCRATE")) Format(S, "#,0.00####'%'", "#0.00####");
  return Specs;
}

// Translates a name as the rules spell it into the header table's spelling. Only that table's
// columns are searched, so a name that exists merely as a calculated or looked up field throws.
QString TradeFieldName(TTradeKind Kind, const QString& Name) {
  return Stored(Layout(TradeKind(Kind).HeaderTable), Name).Name;
}
