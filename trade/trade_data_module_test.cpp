/*
 * Checks the trade data module's tables against a company database the fixture supplies: the
 * fields each table offers, the order and linking of lines, the look-ups, the display masks and
 * the calculated sums. One large table of expected fields drives the first test, which opens the
 * header, line and search table of each trade kind and compares them row by row. The other tests
 * insert rows by SQL, open or move the module's tables and read fields back by name. Rows have to
 * be in the database before a table is opened or refreshed, and the company-wide tax type has to
 * be set before the sums are read.
 */
#include "trade/trade_data_module.h"

#include <gtest/gtest.h>

#include "core/company/data_module.h"
#include "trade/trade_test_support.h"

namespace {

using trade_test::TradeCompany;

class TradeTables : public TradeCompany {};

// What a field of a component must be: its kind, type, size and formats,
// or absent. Written from the kinds' field matrices, not from the module.
struct FieldCase {
  // The table's component name, handed to FindDataSet and also used as the front half of the
  // field's own component name.
  const char* Component;
  const char* Field;
  // A '-' row checks only that FindField returns null, so its remaining members keep their
  // defaults.
  char Kind;  // 'S' stored, 'C' calculated, 'L' look-up, '-' absent
  TFieldType Type = TFieldType::ftUnknown;
  // Zero means the size is not compared, which is how float, date and memo rows leave it out.
  int Size = 0;
  // Compared on every row but the absent ones, so an empty default is itself a claim: the field
  // must carry no display format.
  const char* Display = "";
  const char* Edit = "";
};

constexpr auto Str = TFieldType::ftWideString;
constexpr auto Flt = TFieldType::ftFloat;
constexpr auto Int = TFieldType::ftInteger;
constexpr auto Dat = TFieldType::ftDate;
constexpr auto Mem = TFieldType::ftWideMemo;
constexpr auto Boo = TFieldType::ftBoolean;
constexpr auto Stamp = TFieldType::ftDateTime;
// Every amount shows the company's money format, every rate the
// percentage format (the rate as stored), whatever the table.
constexpr const char* kMoney = "#,##0.00";
// The edit mask has no thousands separator and keeps up to six decimals, so 1234.5678 is edited in
// full while the display mask rounds it to 1,234.57.
constexpr const char* kMoneyEdit = "#0.00####";
constexpr const char* kRate = "#,##0.00####%";
// Leaves off the percent sign the display mask adds: a stored 7.5 shows as 7.50% and is edited as
// 7.50.
constexpr const char* kRateEdit = "#0.00####";

// Each row stands alone, so the order matters only to the reader. The same name can differ from
// table to table: REVISION is a formatted float on taVi but a plain integer on taQuot, and TELNO
// is stored on taDN but looked up on taVi. A field added to or dropped from a table needs its own
// row here, as fields without a row are not checked.
const FieldCase kFieldCases[] = {
    // The vendor invoice header, field by field where it matters.
    {"taVi", "SqNo", 'S', Str, 20},
    {"taVi", "BillNo", 'S', Str, 20},
    {"taVi", "BILLDATE", 'S', Dat},
    {"taVi", "DUEDATE", 'S', Dat},
    {"taVi", "STATUS", 'S', Str, 1},
    {"taVi", "MCODE", 'S', Str, 20},
    {"taVi", "CONTACT", 'S', Str, 40},
    {"taVi", "ACPERIOD", 'S', Str, 8},
    {"taVi", "CHEQUENO", 'S', Str, 30},
    {"taVi", "SHIPVIA", 'S', Str, 60},
    {"taVi", "REMARK", 'S', Mem},
    {"taVi", "TERMS", 'S', Int},
    {"taVi", "JNLTXT1", 'S', Str, 60},
    {"taVi", "CURCODE", 'S', Str, 4},
    {"taVi", "CURRATE", 'S', Flt, 0, "#,##0.0000##", "#0.0000##"},
    {"taVi", "DEPOSIT", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taVi", "DISCRATE1", 'S', Flt, 0, kRate, kRateEdit},
    {"taVi", "FORDISCAMT2", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taVi", "LABOURCOST", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taVi", "TaxRate2", 'S', Flt, 0, kRate, kRateEdit},
    {"taVi", "FORTAXAMT1", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taVi", "ITEMTOTAL", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taVi", "RemPur", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taVi", "WIPTax", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taVi", "TaxableAmt", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taVi", "Taxable", 'S', Boo},
    {"taVi", "REVISION", 'S', Flt, 0, "0", "0"},
    {"taVi", "ModifiedBy", 'S', Str, 30},
    {"taVi", "ModifiedDate", 'S', Stamp},
    {"taVi", "Balance", 'C', Flt, 0, kMoney, kMoneyEdit},
    {"taVi", "ForAmtAfterDisc", 'C', Flt, 0, kMoney, kMoneyEdit},
    {"taVi", "BalanceWord", 'C', Str, 200},
    {"taVi", "VendorName", 'L', Str, 60},
    {"taVi", "TelNo", 'L', Str, 30},
    {"taVi", "ApCode", 'L', Str, 20},
    {"taVi", "ArCode", '-'},
    {"taVi", "ClientName", '-'},
    {"taVi", "REMSALES", '-'},
    {"taVi", "SalesComRate", '-'},
    // The vendor invoice lines.
    {"taViItem", "ITEMNO", 'S', Flt, 0, "0", "0"},
    {"taViItem", "STOCKCODE", 'S', Str, 30},
    {"taViItem", "ENAME", 'S', Str, 60},
    {"taViItem", "UNITPRICE", 'S', Flt, 0, "#,0.00", "#0.00"},
    {"taViItem", "NETITEMAMT", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taViItem", "QTY", 'S', Flt, 0, "#,0", "#0"},
    {"taViItem", "Unit", 'S', Str, 8},
    {"taViItem", "ITEMDISC", 'S', Flt, 0, kRate, kRateEdit},
    {"taViItem", "PONO", 'S', Str, 20},
    {"taViItem", "Amount", 'C', Flt, 0, kMoney, kMoneyEdit},
    {"taViItem", "StockType", 'L', Str, 1},
    {"taViItem", "CostPrice", '-'},
    {"taViItem", "SONO", '-'},
    // The other headers: spelling, sizes and groups kind by kind.
    {"taQuot", "MCode", 'S', Str, 20},
    {"taQuot", "Modifiedby", 'S', Str, 30},
    {"taQuot", "Revision", 'S', Int},
    {"taQuot", "ShipVia", 'S', Str, 40},
    {"taQuot", "Salesman", 'S', Str, 40},
    {"taQuot", "Deposit", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taQuot", "ForDeposit", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taQuot", "TaxAmt1", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taQuot", "TaxAmt2", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taQuot", "TotalCost", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taQuot", "ClientName", 'L', Str, 60},
    {"taQuot", "BalanceWord", '-'},
    {"taQuot", "DueDate", '-'},
    {"taQuot", "Status", '-'},
    {"taSo", "Completed", 'S', Boo},
    {"taSo", "QuotNo", 'S', Str, 20},
    {"taSo", "BalanceWord", 'C', Str, 200},
    {"taPo", "Staff", 'S', Str, 40},
    {"taPo", "ClientPoNo", 'S', Str, 20},
    {"taPo", "VendorName", 'L', Str, 60},
    {"taPo", "PoNo", '-'},
    {"taPo", "Salesman", '-'},
    {"taPo", "TotalCost", '-'},
    {"taSi", "SALESMAN", 'S', Str, 20},
    {"taSi", "DNNO", 'S', Str, 20},
    {"taSi", "SALESCOMRATE", 'S', Flt, 0, kRate, kRateEdit},
    {"taSi", "REMSALES", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taSi", "ProductCost", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taSi", "ArCode", 'L', Str, 20},
    {"taSi", "TelNo", 'L', Str, 30},
    {"taSi", "RemPur", '-'},
    {"taSi", "Staff", '-'},
    {"taSr", "AmtAfterDisc", 'C', Flt, 0, kMoney, kMoneyEdit},
    {"taDN", "TELNO", 'S', Str, 30},
    {"taDN", "ShipToAdd", 'S', Mem},
    {"taDN", "PkgUnit", 'S', Str, 8},
    {"taDN", "TotalQty", 'S', Flt, 0, "#,0", "#0"},
    {"taDN", "ForBalance", 'C', Flt, 0, kMoney, kMoneyEdit},
    {"taDN", "ShipTo", '-'},
    {"taDN", "TaxRate1", '-'},
    {"taDN", "LabourCost", '-'},
    {"taDN", "AmtAfterDisc", '-'},
    {"taDN", "ACPERIOD", '-'},
    {"taVr", "VendorDNNO", 'S', Str, 20},
    {"taVr", "ApCode", 'L', Str, 20},
    // The stock adjustment offers no party, discount, tax or calculation.
    {"taSa", "AcPeriod", 'S', Str, 8},
    {"taSa", "Reason", 'S', Str, 10},
    {"taSa", "TotalQty", 'S', Flt, 0, "#,0", "#0"},
    {"taSa", "ProductAmt", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taSa", "MCode", '-'},
    {"taSa", "DiscRate1", '-'},
    {"taSa", "Deposit", '-'},
    {"taSa", "TaxRate1", '-'},
    {"taSa", "Taxable", '-'},
    {"taSa", "Balance", '-'},
    {"taSa", "TelNo", '-'},
    {"taSa", "ProductTax", '-'},
    // Lines of the other kinds.
    // Opening the lines opens the stock file for their look-ups, which gives
    // the named fields the company's quantity mask (here its default).
    {"taQuotItem", "Qty", 'S', Flt, 0, "#,0", "#0"},
    {"taQuotItem", "CostPrice", 'S', Flt, 0, "#,0.00", "#0.00"},
    {"taQuotItem", "Location", '-'},
    {"taSoItem", "OpeningQty", 'S', Flt, 0, "#,0", "#0"},
    {"taSoItem", "ShipedQty", 'S', Flt, 0, "#,0", "#0"},
    {"taPoItem", "Completed", 'S', Boo},
    {"taPoItem", "CostPrice", '-'},
    {"taSiItem", "SOITEMNO", 'S', Flt, 0, "0", "0"},
    {"taSritem", "StockType", 'L', Str, 1},
    {"taDnItem", "COSTPRICE", 'S', Flt, 0, "#,0.00", "#0.00"},
    {"taDnItem", "ShipedQty", '-'},
    {"taDnItem", "StockType", '-'},
    {"taSaItem", "NetItemAmt", 'C', Flt, 0, kMoney, kMoneyEdit},
    {"taSaItem", "StockName", 'L', Str, 60},
    {"taSaItem", "Ename", '-'},
    {"taSaItem", "ItemDisc", '-'},
    {"taSaItem", "TaxRate", '-'},
    // Search copies: stored fields, the balance and the party's name only.
    {"taViSearch", "Balance", 'C', Flt, 0, kMoney, kMoneyEdit},
    {"taViSearch", "VendorName", 'L', Str, 60},
    {"taViSearch", "FORDISCAMT1", 'S', Flt, 0, kMoney, kMoneyEdit},
    {"taViSearch", "AmtAfterDisc", '-'},
    {"taViSearch", "BalanceWord", '-'},
    {"taViSearch", "ApCode", '-'},
    {"taSiSearch", "ClientName", 'L', Str, 60},
    {"taSiSearch", "ArCode", '-'},
    {"taDnSearch", "ForBalance", 'C', Flt, 0, kMoney, kMoneyEdit},
    {"taSaSearch", "Balance", '-'},
    // Last prices.
    {"taLastPrice", "DISCRATE", 'S', Flt, 0, kRate, kRateEdit},
    {"taLastPrice", "CURCODE", 'S', Str, 4},
};

TEST_F(TradeTables, EveryKindOpensWithTheFieldsOfItsGroups) {
  // Every table opens on the company the creating script made.
  for (const TTradeKindInfo& K : TradeKinds()) {
    SCOPED_TRACE(K.Header);
    // The casts give the braced list a single element type. A table that fails to open ends the
    // whole test here, because the field checks further down need the tables open.
    for (TDataSet* D : {static_cast<TDataSet*>(&Vnt->Header(K.Kind)), static_cast<TDataSet*>(&Vnt->Lines(K.Kind)),
                        static_cast<TDataSet*>(&Vnt->Search(K.Kind))})
      ASSERT_NO_THROW(D->Open()) << D->Name.toStdString();
    // With AutoEdit off, typing in a bound control does not put the table into edit mode;
    // something has to call Edit first.
    EXPECT_FALSE(Vnt->FindDataSource(K.HeaderSource)->AutoEdit());
    EXPECT_FALSE(Vnt->FindDataSource(K.LineSource)->AutoEdit());
    EXPECT_EQ(Vnt->FindDataSource(K.LineSource)->DataSet(), Vnt->FindDataSet(K.Lines));
  }
  // The last-price table is not among the three opened for each kind, so it is opened separately
  // for its rows in the case table.
  Vnt->taLastPrice.Open();
  for (const FieldCase& C : kFieldCases) {
    SCOPED_TRACE(std::string(C.Component) + "." + C.Field);
    TDataSet* D = Vnt->FindDataSet(C.Component);
    // An unknown component ends the test, since the next line would call through a null pointer.
    ASSERT_NE(D, nullptr);
    TField* F = D->FindField(C.Field);
    if (C.Kind == '-') {
      EXPECT_EQ(F, nullptr);
      // There is no field to inspect further, and the null check after this would fail for a field
      // that is rightly absent.
      continue;
    }
    ASSERT_NE(F, nullptr);
    // Absent rows have already left the loop, so whatever is neither 'S' nor 'C' here is a
    // look-up.
    EXPECT_EQ(F->FieldKind(), C.Kind == 'S' ? fkData : C.Kind == 'C' ? fkCalculated : fkLookup);
    EXPECT_EQ(F->DataType(), C.Type);
    if (C.Size) {
      EXPECT_EQ(F->Size(), C.Size);
    }
    EXPECT_EQ(F->DisplayFormat(), C.Display);
    EXPECT_EQ(F->EditFormat(), C.Edit);
    // Reached by its component name too, in either letter case.
    EXPECT_EQ(Vnt->FindFieldComponent(QString::fromLatin1(C.Component) + QString::fromLatin1(C.Field).toUpper()), F);
  }
  Vnt->CloseAll();
}

TEST_F(TradeTables, LinesFollowTheirHeaderInLineOrderAndLookUpsReadTheParty) {
  // The vendor is a row in Client: the invoice's VendorName, TelNo and ApCode below are all read
  // from it through MCODE.
  Exec("INSERT INTO Client (MCode, EName, TELNO, APCode) VALUES ('V001', 'Acme Supplies', '555-0101', '2100')");
  // Code C gets no stock row, which the blank type expected for the third line depends on.
  Exec("INSERT INTO Stock (StockCode, EName, STOCKTYPE) VALUES ('A', 'Apple', 'M'), ('B', 'Fitting', 'S')");
  // S2 is written before S1, so finding VI002 last shows the order comes from the number and not
  // from insertion. Its balance is 300 less the deposit of 100, which gives 200.
  Exec(
      "INSERT INTO vi (SqNo, BillNo, MCODE, ITEMTOTAL, FORITEMTOTAL, TAXAMT1, DEPOSIT, FORDEPOSIT) VALUES "
      "('S2', 'VI002', 'V001', 300, 300, 0, 100, 100), ('S1', 'VI001', 'NOBODY', 50, 50, 0, 0, 0)");
  // Lines written out of order, and lines of another document between.
  Exec(
      "INSERT INTO viitem (SqNo, ITEMNO, STOCKCODE) VALUES ('S2', 3, 'C'), ('S1', 1, 'X'), ('S2', 1, 'A'), "
      "('S2', 2, 'B')");
  Vnt->taVi.Open();
  Vnt->taViItem.Open();
  Vnt->taViSearch.Open();
  // Ordered by document number: the last header is the highest number.
  Vnt->taVi.Last();
  EXPECT_EQ(Vnt->taVi.FieldByName("BillNo")->AsString(), "VI002");
  QStringList Codes, Types;
  // The header stays on VI002 during the walk, so only the S2 lines appear. They were inserted as
  // items 3, 1 and 2 and must come back as 1, 2 and 3.
  for (Vnt->taViItem.First(); !Vnt->taViItem.Eof(); Vnt->taViItem.Next()) {
    Codes << Vnt->taViItem.FieldByName("STOCKCODE")->AsString();
    Types << Vnt->taViItem.FieldByName("StockType")->AsString();
  }
  EXPECT_EQ(Codes, (QStringList{"A", "B", "C"}));
  // The stock file's type; an item it lacks shows none.
  EXPECT_EQ(Types, (QStringList{"M", "S", ""}));
  EXPECT_EQ(Vnt->taVi.FieldByName("VendorName")->AsString(), "Acme Supplies");
  EXPECT_EQ(Vnt->taVi.FieldByName("TelNo")->AsString(), "555-0101");
  EXPECT_EQ(Vnt->taVi.FieldByName("ApCode")->AsString(), "2100");
  // The search copy moves by itself and shows the header's balance.
  Vnt->taViSearch.Last();
  // The main table stands on VI002 as well, so both sides are the balance of the same document.
  EXPECT_DOUBLE_EQ(Vnt->taViSearch.FieldByName("Balance")->AsFloat(), Vnt->taVi.FieldByName("Balance")->AsFloat());
  EXPECT_DOUBLE_EQ(Vnt->taViSearch.FieldByName("ForBalance")->AsFloat(), 200);
  EXPECT_EQ(Vnt->taViSearch.FieldByName("VendorName")->AsString(), "Acme Supplies");
  // A party the client table lacks shows no name; a header without lines
  // shows none.
  Vnt->taVi.First();
  // VI001 names the party NOBODY, for which no Client row was inserted.
  EXPECT_TRUE(Vnt->taVi.FieldByName("VendorName")->AsString().isEmpty());
  // Moving the header to VI001 is enough to switch the lines to its single item X; the line table
  // is not reopened.
  EXPECT_EQ(Vnt->taViItem.RecordCount(), 1);
  Exec("DELETE FROM viitem WHERE SqNo = 'S1'");
  // The row was deleted by SQL and not through this table, so it must read its rows again before
  // it can show itself empty.
  Vnt->taViItem.Refresh();
  EXPECT_TRUE(Vnt->taViItem.IsEmpty());
  Vnt->CloseAll();
}

TEST_F(TradeTables, ThePreferencesMasksReachTheNamedFields) {
  // The masks are preferences kept per company code in the dbUNO database, so the row goes in
  // through that connection. It must exist before the two Set calls below.
  Dm->ExecSQL(Dm->dbUNO,
              "INSERT INTO Default (CoCode, QtyMask, UnitPriceMask) VALUES ('SHOP1', '#,0.000', "
              "'#,0.0000')");
  Dm->SetQtyMask();
  Dm->SetUnitPriceMask();
  // Names join table and field, as FindFieldComponent expects. The test opens no table itself, so
  // taViItemQTY is expected with its own "#,0.######", whereas the first test finds "#,0" on the
  // same field after opening the lines. Opening tables before these checks could therefore change
  // the expected masks.
  const struct {
    const char* Field;
    const char* Display;
  } Cases[] = {
      {"taQuotItemQty", "#,0.000"},
      {"taSoItemQty", "#,0.000"},
      {"taPoItemQty", "#,0.000"},
      {"taSiItemQty", "#,0.000"},
      {"taSiItemFORUNITPRICE", "#,0.0000"},
      {"taSiItemFORCOSTPRICE", "#,0.0000"},
      {"taQuotItemForCostPrice", "#,0.0000"},
      {"taLastPriceQTY", "#,0.000"},
      {"taLastPriceUNITPRICE", "#,0.0000"},
      {"taLastPriceFORUNITPRICE", "#,0.0000"},
      // The others keep their own formats.
      {"taViItemQTY", "#,0.######"},
      {"taSiItemUNITPRICE", "#,0.00####"},
      {"taSrItemQTY", "#,0.######"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Field);
    TField* F = Vnt->FindFieldComponent(C.Field);
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(F->DisplayFormat(), C.Display);
  }
}

}  // namespace

namespace {

class TradeCalculated : public TradeCompany {};

// The sum after discounts is items plus delivery and surcharge less discounts, with the tax added
// under type T but not under C. For document A, 1000 + 20 + 10 - 100 gives 930 under C, and the
// tax of 50 makes it 980 under T. Taking off the deposit of 200 leaves balances of 730 and 780.
TEST_F(TradeCalculated, AfterDiscountsAndOwingByTaxType) {
  // Both currencies carry the same inputs, so each case checks both sums.
  const char* Inputs =
      "ITEMTOTAL, FORITEMTOTAL, TAXAMT1, FORTAXAMT1, TAXAMT2, FORTAXAMT2, DELIVERYCOST, FORDELIVERYCOST, SUBCHARGE, "
      "FORSUBCHARGE, DISCAMT1, FORDISCAMT1, DISCAMT2, FORDISCAMT2, DEPOSIT, FORDEPOSIT, LABOURCOST, FORLABOURCOST";
  // Documents A and B differ only in labour cost, 0 against 12345, so equal results show that
  // labour stays out. C holds NULL in every amount. The values must follow the column order in
  // Inputs, each local amount directly followed by its foreign twin.
  Exec(QStringLiteral("INSERT INTO vi (SqNo, BillNo, %1) VALUES ('1', 'A', 1000, 1000, 50, 50, 0, 0, 20, 20, 10, 10, "
                      "100, 100, 0, 0, 200, 200, 0, 0), ('2', 'B', 1000, 1000, 50, 50, 0, 0, 20, 20, 10, 10, 100, 100, "
                      "0, 0, 200, 200, 12345, 12345), ('3', 'C', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                      "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)")
           .arg(QLatin1String(Inputs)));
  // The note's balance is 500 - 50 - 100 = 350.
  Exec(
      "INSERT INTO dn (SqNo, BILLNO, ITEMTOTAL, FORITEMTOTAL, DISCAMT1, FORDISCAMT1, DEPOSIT, FORDEPOSIT) VALUES "
      "('4', 'D', 500, 500, 50, 50, 100, 100)");
  const struct {
    const char* TaxType;
    const char* BillNo;
    // A negative value marks a delivery note: it picks the dn tables and skips the after-discount
    // checks, so a real expectation here must not be below zero.
    double AfterDisc;
    double Balance;
  } Cases[] = {
      {"T", "A", 980, 780},
      {"C", "A", 930, 730},
      // Labour is not part of what a document comes to.
      {"T", "B", 980, 780},
      {"C", "B", 930, 730},
      // Nothing given counts as nothing.
      {"T", "C", 0, 0},
      {"C", "C", 0, 0},
      // The delivery note has no taxes or charges, under any tax type.
      {"T", "D", -1, 350},
      {"C", "D", -1, 350},
      {"", "D", -1, 350},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.TaxType) + " " + C.BillNo);
    // Set before the tables are reopened, so that their calculated fields are worked out under
    // this case's tax type.
    CompanyTaxType = QString::fromLatin1(C.TaxType);
    const bool Dn = C.AfterDisc < 0;
    TVODTable& Header = Dn ? Vnt->taDN : Vnt->taVi;
    TVODTable& Search = Dn ? Vnt->taDnSearch : Vnt->taViSearch;
    // The search copy has calculated fields of its own, so header and copy are both reopened and
    // located, and must agree on the balance.
    for (TVODTable* T : {&Header, &Search}) {
      T->Close();
      T->Open();
      // Without the row found, the checks below would read some other document, so a miss ends the
      // test.
      ASSERT_TRUE(T->Locate("BillNo", Variant(QString::fromLatin1(C.BillNo).toStdU16String()), {}));
      EXPECT_DOUBLE_EQ(T->FieldByName("Balance")->AsFloat(), C.Balance) << T->Name.toStdString();
      EXPECT_DOUBLE_EQ(T->FieldByName("ForBalance")->AsFloat(), C.Balance) << T->Name.toStdString();
    }
    // The delivery note has no AmtAfterDisc field, and the search copies lack it too, so only the
    // invoice header is asked for it.
    if (!Dn) {
      EXPECT_DOUBLE_EQ(Header.FieldByName("AmtAfterDisc")->AsFloat(), C.AfterDisc);
      EXPECT_DOUBLE_EQ(Header.FieldByName("ForAmtAfterDisc")->AsFloat(), C.AfterDisc);
      EXPECT_TRUE(Header.FieldByName("BalanceWord")->AsString().isEmpty());
    }
  }
  // A field being typed shows at once in the calculated ones.
  CompanyTaxType = "T";
  // The loop left this table on document C, so the test has to go back to A, whose sums are known.
  Vnt->taVi.Locate("BillNo", Variant(std::u16string(u"A")), {});
  // A field takes a new value only while its table is in edit or insert state.
  Vnt->taVi.Edit();
  Vnt->taVi.FieldByName("DEPOSIT")->SetAsFloat(0);
  // With no deposit the balance equals the sum after discounts: 1000 + 50 + 20 + 10 - 100 = 980.
  // It is read before any Post, so it comes from the value still being edited.
  EXPECT_DOUBLE_EQ(Vnt->taVi.FieldByName("Balance")->AsFloat(), 980);
  // Drops the edit, so the stored deposit stays at 200.
  Vnt->taVi.Cancel();
  Vnt->CloseAll();
}

}  // namespace
