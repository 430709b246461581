/*
 * Checks a trade document's totals twice, first as arithmetic on plain numbers and then through
 * the data module on stored documents. The first half feeds hand-made lines, rates and tax rules
 * to TLineSums, the discount functions and DocumentTaxes, and also covers the quantity break
 * tiers. The second half fills a header and its lines with EditDocument, lets the module total
 * them, and reads the header fields back. The amounts depend on each other in one direction: lines
 * give the sums, the item total gives the first discount, what that leaves gives the second, and
 * the taxes come from the taxable sum after both unless the rules tax before discounts.
 */
#include "trade/document_totals.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/base/shared_routines.h"
#include "core/books/quantity_breaks.h"

namespace {

// An expected tax that stays empty, so the header keeps its value. That differs from an expected
// 0.0, which overwrites the header with zero.
std::optional<double> None() { return std::nullopt; }

// Most rows share 1000 taxable, discounts of 10 and 5 % and taxes of 5 and 8 %. After discounts
// 1000 becomes 900, then 855, so the first tax is 42.75. The second is 8 % of 855 = 68.40, or with
// accumulation 8 % of 897.75 = 71.82. Taxed before discounts, the figures are 50 and 8 % of 1050 =
// 84. Where prices include the tax, 105 holds 100 plus 5.
TEST(DocumentTaxes, CompanyRulesOnTheTaxableAmount) {
  const struct {
    const char* Name;
    TTaxInputs In;
    TTaxRules Rules;
    std::optional<double> Tax1, Tax2;
  } Cases[] = {
      {"a taxable sum within 0.0005 of zero", {true, 0.0004, 0, 0, 5, 8}, {"T", false, true}, 0.0, 0.0},
      {"a taxable header with nothing taxable", {true, -0.0005, 0, 0, 5, 8}, {"T", false, false}, 0.0, 0.0},
      {"prices include the tax: only the first", {true, 105, 0, 0, 5, 8}, {"C", false, false}, 5.00, None()},
      {"added on top after both discounts, accumulated", {true, 1000, 10, 5, 5, 8}, {"T", false, true}, 42.75, 71.82},
      {"added on top, not accumulated", {true, 1000, 10, 5, 5, 8}, {"E", false, false}, 42.75, 68.40},
      {"before discounts the taxable sum itself", {true, 1000, 10, 5, 5, 8}, {"O", true, true}, 50.00, 84.00},
      {"another tax type changes nothing", {true, 1000, 10, 5, 5, 8}, {"X", false, true}, None(), None()},
      {"no tax type changes nothing", {true, 1000, 0, 0, 5, 8}, {"", false, false}, None(), None()},
      {"a header that is not taxable taxes nothing", {false, 0, 10, 0, 5, 8}, {"T", false, true}, 0.0, 0.0},
      {"not taxable, yet a taxable sum", {false, 100, 0, 0, 5, 8}, {"C", false, false}, 0.0, 0.0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TTaxAmounts T = DocumentTaxes(C.In, C.Rules);
    // Whether an amount is present is compared apart from its value, because empty and 0.0 mean
    // different things. The conditions below then keep an empty optional from being dereferenced.
    EXPECT_EQ(T.ForTaxAmt1.has_value(), C.Tax1.has_value());
    EXPECT_EQ(T.ForTaxAmt2.has_value(), C.Tax2.has_value());
    if (T.ForTaxAmt1 && C.Tax1) {
      EXPECT_DOUBLE_EQ(*T.ForTaxAmt1, *C.Tax1);
    }
    if (T.ForTaxAmt2 && C.Tax2) {
      EXPECT_DOUBLE_EQ(*T.ForTaxAmt2, *C.Tax2);
    }
  }
}

// 10 % of 200 is 20, at 7.8 it is 156. The second discount takes 5 % of the remaining 180, which
// is 9 and not 10, and at 7.8 gives 70.20.
TEST(DocumentDiscounts, SecondOnWhatTheFirstLeavesAtTheRate) {
  const TDiscountAmounts First = FirstDiscount(200, 10, 7.8);
  EXPECT_DOUBLE_EQ(First.For, 20.00);
  EXPECT_DOUBLE_EQ(First.Local, 156.00);
  const TDiscountAmounts Second = SecondDiscount(200, First.For, 5, 7.8);
  EXPECT_DOUBLE_EQ(Second.For, 9.00);
  EXPECT_DOUBLE_EQ(Second.Local, 70.20);
  // Cents are rounded half away from zero through the four-decimal form.
  EXPECT_DOUBLE_EQ(FirstDiscount(100.1, 5, 1).For, 5.01);
  // Covers a zero total and a zero rate for each of the two functions; both currencies must come
  // out as exactly 0.
  for (const TDiscountAmounts& None : {FirstDiscount(0, 10, 7.8), FirstDiscount(200, 0, 7.8),
                                       SecondDiscount(0, 0, 5, 7.8), SecondDiscount(200, 20, 0, 7.8)}) {
    EXPECT_EQ(None.For, 0);
    EXPECT_EQ(None.Local, 0);
  }
}

// One line of every sort, each with an amount of its own so that a sum
// names the lines it took: product 1, service 10, material 100, work in
// progress 1000, no stock code 10000, and a product with no stock type
// 100000. The local amounts are eight times these and carry a third
// decimal, so rounding shows.
std::vector<TTotalsLine> EveryLineSort() {
  auto L = [](double For, bool Code, const char* Type, bool Order) {
    TTotalsLine Line;
    Line.Amount = For;
    // The extra 0.001 tells rounding the sum from rounding each line: six lines carry 0.006, so
    // 888888.006 becomes 888888.01, while lines rounded one by one would end at 888888.00.
    Line.NetItemAmt = For * 8 + 0.001;
    Line.Qty = 2;
    // Price times quantity is twice the line's amount, so a taxable sum taken before discounts
    // cannot be mistaken for one taken after them.
    Line.ForUnitPrice = For;  // before a line discount of half
    Line.UnitPrice = For * 8;
    Line.TotalCost = For / 2 + 0.003;
    Line.ForTotalCost = For / 4 + 0.003;
    Line.Taxable = true;
    Line.HasStockCode = Code;
    Line.StockType = QString::fromLatin1(Type);
    // Only the material line sets this, so a kind that reports an order must have picked it up
    // from the middle of the list.
    Line.NamesOrder = Order;
    return Line;
  };
  return {L(1, true, "P", false),    L(10, true, "S", false),    L(100, true, "M", true),
          L(1000, true, "W", false), L(10000, false, "", false), L(100000, true, "", false)};
}

// Runs the six lines through the sums of one kind and returns its header fields by name. The keys
// are std::string because const char* keys would be compared by address and a lookup by text could
// miss.
std::map<std::string, double> Values(TTradeKind K, bool HeaderTaxable, bool BeforeDiscount) {
  TLineSums Sums(TotalsShape(K), HeaderTaxable, BeforeDiscount);
  for (const TTotalsLine& L : EveryLineSort()) Sums.Add(L);
  std::map<std::string, double> Out;
  for (const auto& [Name, Value] : Sums.HeaderValues()) Out[Name] = Value;
  return Out;
}

TEST(DocumentLineSums, EachKindWritesItsRowOfTheTable) {
  // The six amounts 1, 10, 100, 1000, 10000 and 100000 added up; each digit stands for one line,
  // so a wrong sum shows which line is absent or counted twice.
  const double All = 111111;
  // Each of the six lines adds 0.003 to both costs, hence 0.018.
  const double Cost = All / 2 + 0.018, ForCost = All / 4 + 0.018;
  using M = std::map<std::string, double>;
  const M Taxable = {{"TaxableAmt", 888888.01}, {"ForTaxableAmt", All}};
  // Entries of B replace those of A with the same name. The stock adjustment's row relies on this
  // to put its own product sums over the ones in Types.
  auto With = [](M A, const M& B) {
    for (const auto& [Name, Value] : B) A[Name] = Value;
    return A;
  };
  const M Totals = {{"ItemTotal", 888888.01}, {"ForItemTotal", All}};
  // Costs are expected in cents in both currencies, unlike the other document-currency sums, which
  // stay as added: 55555.518 gives 55555.52 and 27777.768 gives 27777.77.
  const M Costs = {{"TotalCost", RoundMoney(Cost)}, {"ForTotalCost", RoundMoney(ForCost)}};
  // A product with no stock type is a product; the no-code line has its own sum.
  const M Types = {{"ProductAmt", 800008.00}, {"ForProductAmt", 100001}, {"ServiceAmt", 80.00}, {"ForServiceAmt", 10},
                   {"MaterialAmt", 800.00},   {"ForMaterialAmt", 100},   {"WIPAmt", 8000.00},   {"ForWIPAmt", 1000}};
  // The product cost takes two lines, the one of 1 and the one of 100000 without a stock type, so
  // it carries 0.003 twice: 50000.506 becomes 50000.51. Services have a sales sum but no cost
  // field.
  const M TypeCosts = {{"ProductCost", RoundMoney(50000.5 + 0.006)}, {"MaterialCost", 50.00}, {"WIPCost", 500.00}};
  const M RemSales = {{"REMSALES", 80000.00}, {"FORREMSALES", 10000}};
  const M RemPur = {{"RemPur", 80000.00}, {"ForRemPur", 10000}};
  const M Qty = {{"TotalQty", 12}};
  // NamesOrder is expected false for five kinds although the material line sets the flag for all
  // of them: the kind decides whether an order named on a line counts.
  const struct {
    TTradeKind Kind;
    M Expect;
    bool NamesOrder;
  } Cases[] = {
      {tkQuot, With(With(Totals, Taxable), Costs), false},
      {tkSo, With(With(Totals, Taxable), Costs), false},
      {tkPo, With(Totals, Taxable), false},
      {tkSi, With(With(With(With(With(Totals, Taxable), Costs), Types), TypeCosts), RemSales), true},
      {tkSr, With(With(With(With(With(Totals, Taxable), Costs), Types), TypeCosts), RemSales), true},
      {tkDn, With(With(Totals, Costs), Qty), false},
      {tkVi, With(With(With(Totals, Taxable), Types), RemPur), true},
      {tkVr, With(With(With(Totals, Taxable), Types), RemPur), true},
      // The stock adjustment counts a line without stock code as a product.
      {tkSa, With(With(With(Totals, Types), Qty), {{"ProductAmt", 880008.00}, {"ForProductAmt", 110001}}), false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(TradeKind(C.Kind).Code);
    const M Got = Values(C.Kind, true, false);
    // The equal size catches a field the kind should not write; the loop below only finds absent
    // or wrong ones. It must pass first, and a failure here ends the whole test, not just this
    // kind.
    ASSERT_EQ(Got.size(), C.Expect.size());
    for (const auto& [Name, Value] : C.Expect) {
      ASSERT_TRUE(Got.count(Name)) << Name;
      EXPECT_NEAR(Got.at(Name), Value, 1e-6) << Name;
    }
    // Values hands back only the header fields, so the order flag needs sums of its own.
    TLineSums Sums(TotalsShape(C.Kind), true, false);
    for (const TTotalsLine& L : EveryLineSort()) Sums.Add(L);
    EXPECT_EQ(Sums.NamesOrder(), C.NamesOrder);
  }
}

TEST(DocumentLineSums, TaxableSumsFollowTheHeaderAndTheDiscountSwitch) {
  // Before discounts the taxable sum is price times quantity: 2 × each price.
  EXPECT_NEAR(Values(tkSi, true, true)["ForTaxableAmt"], 222222, 1e-6);
  // Twice 888888 with no cents, because the lines' UnitPrice does not carry the 0.001 that
  // NetItemAmt has.
  EXPECT_NEAR(Values(tkSi, true, true)["TaxableAmt"], 1777776, 1e-6);
  // A header that is not taxable has no taxable part, whatever its lines.
  EXPECT_EQ(Values(tkVi, false, false)["TaxableAmt"], 0);
  EXPECT_EQ(Values(tkVi, false, false)["ForTaxableAmt"], 0);
  // A line that is not taxable stays out.
  TLineSums Sums(TotalsShape(tkPo), true, false);
  // Taxable is false by default and the header is taxable, so the line's own flag is the only
  // thing that keeps its 50 out.
  TTotalsLine Free;
  Free.Amount = 50;
  Free.NetItemAmt = 50;
  Sums.Add(Free);
  for (const auto& [Name, Value] : Sums.HeaderValues())
    if (std::string(Name) == "ForTaxableAmt") {
      EXPECT_EQ(Value, 0);
    }
}

TEST(QuantityBreaks, TheTierTheQuantityReaches) {
  // The first list holds the quantities and the second the rates. A tier applies from its quantity
  // on: 9 gets nothing, 10 and 49 get 2, 50 and above get 5.
  const TQuantityBreaks Breaks{{10, 50, 0, 0}, {2, 5, 0, 0}};
  EXPECT_TRUE(Breaks.Any());
  const struct { double Qty, Rate; } Cases[] = {{9, 0}, {10, 2}, {49, 2}, {50, 5}, {500, 5}};
  for (const auto& C : Cases) EXPECT_EQ(Breaks.RateFor(C.Qty), C.Rate) << C.Qty;
  // All four tiers; the fourth is taken once reached.
  const TQuantityBreaks Four{{1, 2, 3, 4}, {1, 2, 3, 4}};
  // Quantity 0 is below the first tier and 5 is past the last, which keeps its rate of 4.
  for (int Q = 0; Q <= 5; ++Q) EXPECT_EQ(Four.RateFor(Q), std::min(Q, 4)) << Q;
  // A gap ends the tiers: the third is never reached past an empty second.
  const TQuantityBreaks Gap{{10, 0, 30, 0}, {2, 0, 7, 0}};
  // 40 is beyond the third quantity of 30, yet the rate stays 2 and not 7.
  EXPECT_EQ(Gap.RateFor(40), 2);
  // Rates without quantities are not breaks.
  EXPECT_FALSE((TQuantityBreaks{{0, 0, 0, 0}, {5, 5, 5, 5}}.Any()));
}

}  // namespace

// ---- The chain on a company's documents

#include "trade/document_test_support.h"

namespace {

using trade_test::Q;
using trade_test::TradeDocuments;

class DocumentTotals : public TradeDocuments {};

// A vendor invoice in US dollars at 7.8 with a product, a service, a
// material that is not taxable, a discounted work-in-progress line and a
// line without stock code that fills a purchase order.
const char* const kViHeader =
    "MCODE='V1';CURCODE='USD';CURRATE=7.8;TAXABLE=TRUE;DISCRATE1=10;DISCRATE2=5;TAXRATE1=5;TAXRATE2=8";
// NETITEMAMT is in local currency: price times quantity, less the line discount, at 7.8. For W1
// that is 1 × 10 less 10 % = 9, and 9 × 7.8 = 70.2.
const std::initializer_list<const char*> kViLines = {
    "STOCKCODE='P1';FORUNITPRICE=10;QTY=3;ITEMDISC=0;TAXABLE=TRUE;NETITEMAMT=234",
    "STOCKCODE='S1';FORUNITPRICE=5;QTY=2;ITEMDISC=0;TAXABLE=TRUE;NETITEMAMT=78",
    "STOCKCODE='M1';FORUNITPRICE=2;QTY=5;ITEMDISC=0;TAXABLE=FALSE;NETITEMAMT=78",
    "STOCKCODE='W1';FORUNITPRICE=1;QTY=10;ITEMDISC=10;TAXABLE=TRUE;NETITEMAMT=70.2",
    "STOCKCODE='';FORUNITPRICE=20;QTY=1;ITEMDISC=0;TAXABLE=TRUE;NETITEMAMT=156;PONO='PO1'",
};

TEST_F(DocumentTotals, AVendorInvoiceAddsUpToDiscountsAndTaxes) {
  TVODTable& H = EditDocument(tkVi, kViHeader, kViLines);
  TVODTable& L = Vnt->taViItem;
  // The cursor is moved to the third line, neither first nor last, so a walk that fails to return
  // to it is noticed.
  L.First();
  L.Next();
  L.Next();
  Vnt->UpdateViItemTotal();
  // The second discount is 5 % of 79 − 7.90 = 71.10, so 3.555 becomes 3.56. Its local amount comes
  // from the rounded figure: 3.56 × 7.8 gives 27.77, where 3.555 would give 27.73. The taxable 69
  // less both discounts is 58.995, so the first tax is 2.95 and the second, on 58.995 plus 2.95,
  // is 4.96. The map is keyed by pointer, which suffices because it is only iterated.
  const std::map<const char*, double> Expect = {
      {"ItemTotal", 616.20}, {"ForItemTotal", 79},   {"TaxableAmt", 538.20}, {"ForTaxableAmt", 69},
      {"ProductAmt", 234},   {"ForProductAmt", 30},  {"ServiceAmt", 78},     {"ForServiceAmt", 10},
      {"MaterialAmt", 78},   {"ForMaterialAmt", 10}, {"WIPAmt", 70.20},      {"ForWIPAmt", 9},
      {"RemPur", 156},       {"ForRemPur", 20},      {"ForDiscAmt1", 7.90},  {"DiscAmt1", 61.62},
      {"ForDiscAmt2", 3.56}, {"DiscAmt2", 27.77},    {"ForTaxAmt1", 2.95},   {"ForTaxAmt2", 4.96},
  };
  for (const auto& [Field, V] : Expect) EXPECT_NEAR(Num(H, Field), V, 1e-9) << Field;
  // The next free item number, one past the fifth line.
  EXPECT_EQ(Vnt->FItemNo, 6);
  EXPECT_TRUE(Vnt->UpdateSPoCompleted);
  // The user's line is where it was, the grid repaints, the guards are down.
  EXPECT_EQ(Str(L, "StockCode"), "M1");
  EXPECT_FALSE(L.ControlsDisabled());
  EXPECT_FALSE(Vnt->NotUpdateDiscAmt);
}

TEST_F(DocumentTotals, EdgesOfTheChain) {
  struct Case {
    const char* Name;
    TTradeKind Kind;
    const char* Header;
    std::initializer_list<const char*> Lines;
    bool Edit, Importing;
    std::map<const char*, double> Expect;
    // FItemNo is the number expected for the next line, and TaxRuns is how often the module calls
    // its TaxRoutine.
    int FItemNo, TaxRuns;
  };
  // Headers start with stale values such as 50, 99 or 7, so a field that was reset can be told
  // from one left alone. The delivery note sums 10 × 1.5 + 4 × 2.25 = 24, doubled to 48 by the
  // rate; its costs of 8.005 round to 8.01. The stock adjustment sums 7.5 − 1 = 6.5. The header in
  // browse keeps its 5 although its lines come to 21, but the next item number still moves to 3.
  const Case Cases[] = {
      {"a document without lines",
       tkSi,
       "CURCODE='HKD';CURRATE=1;TAXABLE=TRUE;DISCRATE1=10;FORITEMTOTAL=50;ITEMTOTAL=50;FORDISCAMT1=5;"
       "FORTAXABLEAMT=50;PRODUCTAMT=50;REMSALES=3;TOTALCOST=9",
       {},
       true,
       false,
       {{"ItemTotal", 0},
        {"ForItemTotal", 0},
        {"ForTaxableAmt", 0},
        {"ProductAmt", 0},
        {"REMSALES", 0},
        {"TotalCost", 0},
        {"ForDiscAmt1", 0},
        {"DiscAmt1", 0}},
       1,
       1},
      {"importing sums but leaves discounts and taxes",
       tkPo,
       "CurCode='HKD';CurRate=1;Taxable=TRUE;DiscRate1=10;ForDiscAmt1=99;TaxRate1=5;ForTaxAmt1=77",
       {"StockCode='P1';ForUnitPrice=10;Qty=2;ItemDisc=0;Taxable=TRUE;NetItemAmt=20"},
       true,
       true,
       {{"ForItemTotal", 20}, {"ForTaxableAmt", 20}, {"ForDiscAmt1", 99}, {"ForTaxAmt1", 77}},
       2,
       0},
      {"a header in browse is left alone",
       tkPo,
       "CurCode='HKD';CurRate=1;ForItemTotal=5",
       {"StockCode='P1';ForUnitPrice=10;Qty=2;ItemDisc=0;NetItemAmt=20",
        "StockCode='P1';ForUnitPrice=1;Qty=1;"
        "ItemDisc=0;NetItemAmt=1"},
       false,
       false,
       {{"ForItemTotal", 5}},
       3,
       0},
      {"a taxable header with a nearly empty taxable sum",
       tkQuot,
       "CurCode='HKD';CurRate=1;Taxable=TRUE;TaxRate1=5;TaxRate2=8;ForTaxAmt1=7;ForTaxAmt2=7",
       {"StockCode='P1';ForUnitPrice=0.0004;Qty=1;ItemDisc=0;Taxable=TRUE;NetItemAmt=0"},
       true,
       false,
       {{"ForTaxableAmt", 0}, {"ForTaxAmt1", 0}, {"ForTaxAmt2", 0}},
       2,
       1},
      {"a header that is not taxable",
       tkSo,
       "CurCode='HKD';CurRate=1;Taxable=FALSE;TaxRate1=5;ForTaxAmt1=7;ForTaxableAmt=9",
       {"StockCode='P1';ForUnitPrice=10;Qty=1;ItemDisc=0;Taxable=TRUE;NetItemAmt=10"},
       true,
       false,
       {{"ForItemTotal", 10}, {"ForTaxableAmt", 0}, {"ForTaxAmt1", 0}},
       2,
       1},
      {"the delivery note ends with its discounts",
       tkDn,
       "CURCODE='HKD';CURRATE=2;DISCRATE1=10",
       {"STOCKCODE='P1';FORUNITPRICE=10;QTY=1.5;ITEMDISC=0;NETITEMAMT=30;TOTALCOST=7.005;FORTOTALCOST=3.5",
        "STOCKCODE='S1';FORUNITPRICE=4;QTY=2.25;ITEMDISC=0;NETITEMAMT=18;TOTALCOST=1;FORTOTALCOST=0.5"},
       true,
       false,
       {{"ItemTotal", 48},
        {"ForItemTotal", 24},
        {"TotalQty", 3.75},
        {"TotalCost", 8.01},
        {"ForTotalCost", 4},
        {"ForDiscAmt1", 2.40},
        {"DiscAmt1", 4.80}},
       3,
       0},
      {"the stock adjustment sums without discounts",
       tkSa,
       "CurCode='HKD';CurRate=1",
       {"StockCode='';ForUnitPrice=2.5;Qty=3", "StockCode='M1';ForUnitPrice=1;Qty=-1"},
       true,
       false,
       {{"ItemTotal", 6.5}, {"ForItemTotal", 6.5}, {"ProductAmt", 7.5}, {"MaterialAmt", -1}, {"TotalQty", 2}},
       3,
       0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A new counter for each case, with the hook set again to point at it. The hook only counts,
    // so the tax amounts a case expects are not its doing. It is in place before EditDocument, so
    // a tax run during the set-up would count too.
    int TaxRuns = 0;
    Vnt->TaxRoutine = [&](TTradeKind) { ++TaxRuns; };
    TVODTable& H = EditDocument(C.Kind, C.Header, C.Lines, C.Edit);
    {
      // The inner block ends the importing flag before the checks and the clean-up, so it covers
      // the totalling call alone.
      FlagScope Importing(ImportingData, C.Importing);
      Vnt->UpdateItemTotal(C.Kind);
    }
    for (const auto& [Field, V] : C.Expect) EXPECT_NEAR(Num(H, Field), V, 1e-9) << Field;
    EXPECT_EQ(Vnt->FItemNo, C.FItemNo);
    EXPECT_EQ(TaxRuns, C.TaxRuns);
    // A case that was being edited is cancelled before the tables close; the browse case has
    // nothing to cancel.
    if (H.State() != dsBrowse) H.Cancel();
    Vnt->CloseAll();
    // All cases run in one test on the same tables, and the purchase order kind comes up twice, so
    // the rows must go before the next document is set up.
    Exec(QStringLiteral("DELETE FROM %1").arg(Q(TradeKind(C.Kind).HeaderTable)));
    Exec(QStringLiteral("DELETE FROM %1").arg(Q(TradeKind(C.Kind).LineTable)));
  }
}

TEST_F(DocumentTotals, AFailingLineStillRestoresThePlaceAndRunsTheDiscounts) {
  // The total starts at 200, while the lines add up to 79 and the two before the failure to 40. A
  // first discount of 20, and not 7.90 or 4, therefore shows that no sum of the broken walk
  // reached the header.
  TVODTable& H = EditDocument(tkVi, "MCODE='V1';CURCODE='USD';CURRATE=7.8;DISCRATE1=10;FORITEMTOTAL=200", kViLines);
  TVODTable& L = Vnt->taViItem;
  L.Last();
  FailOnItemNo = 3;
  EXPECT_THROW(Vnt->UpdateViItemTotal(), Exception);
  FailOnItemNo = 0;
  EXPECT_EQ(Num(L, "ItemNo"), 5);
  EXPECT_FALSE(L.ControlsDisabled());
  // The discount follows the total the header has.
  EXPECT_DOUBLE_EQ(Num(H, "FORDISCAMT1"), 20);
  EXPECT_DOUBLE_EQ(Num(H, "DISCAMT1"), 156);
  EXPECT_FALSE(Vnt->NotUpdateDiscAmt);
}

// Lines are held while their document is edited: a line changed, one
// deleted and one added in the same edit, each through the line table's
// own events, leave the header where a fresh walk of the lines the user
// sees puts it.
TEST_F(DocumentTotals, LinesChangedDeletedAndAddedInOneEditTotalAsAFreshWalk) {
  // Starting from 79 in US dollars, the service goes from 10 to 20, the material's 10 disappears
  // and a product line of 2 × 12.5 = 25 is added, which makes 104.
  TVODTable& H = EditDocument(tkVi, kViHeader, kViLines);
  TVODTable& L = Vnt->taViItem;
  L.First();
  L.Next();
  L.Edit();
  L.FieldByName("Qty")->SetAsFloat(4);
  L.Post();
  L.Next();
  // An assertion and not an expectation: on any other line the delete below would remove the wrong
  // one and the later figures would mean nothing.
  ASSERT_EQ(Str(L, "StockCode"), "M1");
  L.Delete();
  L.Append();
  L.FieldByName("StockCode")->SetAsString("P1");
  L.FieldByName("Qty")->SetAsFloat(2);
  L.FieldByName("ForUnitPrice")->SetAsFloat(12.5);
  L.Post();

  // Built with the module's own discount switch, so the comparison holds whichever way it is set;
  // the header in kViHeader is taxable.
  TLineSums Fresh(TotalsShape(tkVi), true, TaxBeforeDiscount);
  int Count = 0;
  double LastItemNo = 0;
  for (L.First(); !L.Eof(); L.Next()) {
    // Costs and the order flag are left out: a vendor invoice writes no cost sums, and the flag is
    // not compared here.
    TTotalsLine Line;
    Line.NetItemAmt = Num(L, "NetItemAmt");
    Line.Amount = Num(L, "Amount");
    Line.UnitPrice = Num(L, "UnitPrice");
    Line.ForUnitPrice = Num(L, "ForUnitPrice");
    Line.Qty = Num(L, "Qty");
    Line.Taxable = L.FieldByName("Taxable")->AsBoolean();
    Line.HasStockCode = !Str(L, "StockCode").isEmpty();
    Line.StockType = Str(L, "StockType");
    Fresh.Add(Line);
    ++Count;
    LastItemNo = Num(L, "ItemNo");
  }
  EXPECT_EQ(Count, 5);
  // Product 30 + 25, service 4 x 5, work 9, no stock code 20.
  EXPECT_DOUBLE_EQ(Num(H, "ForItemTotal"), 104);
  EXPECT_DOUBLE_EQ(Num(H, "ForMaterialAmt"), 0);
  for (const auto& [Field, V] : Fresh.HeaderValues()) EXPECT_DOUBLE_EQ(Num(H, Field), V) << Field;
  const TDiscountAmounts First = FirstDiscount(Num(H, "ForItemTotal"), 10, 7.8);
  EXPECT_DOUBLE_EQ(Num(H, "ForDiscAmt1"), First.For);
  // 10 % of 104 is 10.40, and 5 % of the remaining 93.60 is 4.68.
  EXPECT_DOUBLE_EQ(Num(H, "ForDiscAmt2"), SecondDiscount(Num(H, "ForItemTotal"), First.For, 5, 7.8).For);
  // Taken from the last line's number and not from the count, since a deleted line may leave a gap
  // in the numbering.
  EXPECT_EQ(Vnt->FItemNo, static_cast<int>(LastItemNo) + 1);
}

}  // namespace
