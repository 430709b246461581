// The sales analysis reports on the seeded company with sales-invoice,
// sales-return and till-memo movements in the stock journal and the open
// bills that name their salesmen: each report's figures against sums
// computed here from the journal and the memos, the figures of single
// lines worked out by hand, the range edges, the empty selections and every
// query text.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <cmath>
#include <map>

#include "core/base/command_registry.h"
#include "core/company/company_test_support.h"
#include "core/company/data_module.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/report_test_tools.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/scripted_responder.h"
#include "reports/report_test_support.h"
#include "reports/sales_reports.h"

namespace {

using namespace report_test;

// ------------------------------------------------------------ pure rules

TEST(SalesReportRules, LineFiguresCompoundTheThreeDiscountsWithoutRounding) {
  struct Case {
    double Price, Qty, ItemDisc, Disc1, Disc2, Cost;
    double Discount, Amt, GP;
    bool HasRate;
    double Rate;
  };
  const Case Cases[] = {
      // 30 x (1 - 0.9 x 0.95) = 4.35.
      {10, 3, 10, 5, 0, 12, 4.35, 25.65, 13.65, true, 13.65 / 25.65 * 100},
      // A returned line of amount 100 and cost 60.
      {50, 2, 0, 0, 0, 60, 0, 100, 40, true, 40},
      // A 100 % line discount: no rate.
      {10, 1, 100, 0, 0, 4, 10, 0, -4, false, 0},
      // Both header discounts on what the line discount leaves.
      {20, 1, 50, 50, 50, 0, 17.5, 2.5, 2.5, true, 100},
      {1.0 / 3, 3, 0, 0, 0, 0, 0, 1, 1, true, 100},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Price << " x " << C.Qty);
    const TSalesLineFigures F = SalesLineFigures(C.Price, C.Qty, C.ItemDisc, C.Disc1, C.Disc2, C.Cost);
    EXPECT_NEAR(F.DiscountAmount, C.Discount, 1e-9);
    EXPECT_NEAR(F.Amt, C.Amt, 1e-9);
    EXPECT_NEAR(F.GP, C.GP, 1e-9);
    EXPECT_EQ(F.HasRate, C.HasRate);
    if (C.HasRate) {
      EXPECT_NEAR(F.GPRate, C.Rate, 1e-9);
    }
  }
}

TEST(SalesReportRules, RankingTextsReadTheMemosWhicheverTheOrder) {
  const QString Amount =
      "select StockCode, Sum(Qty) as TotalQty, Sum(NetAmt) as TotalAmount  from StockJnl where StockCode between "
      ":PrintFrom and :PrintTo  and JnlDate between :FromDate and :ToDate and Reason='CM'";
  const QString Quantity =
      "select StockCode, Sum(Qty*Signal*-1) as TotalQty, Sum(NetAmt*Signal*-1) as TotalAmount  from StockJnl where "
      "StockCode between :PrintFrom and :PrintTo  and JnlDate between :FromDate and :ToDate and Reason='CM'";
  EXPECT_EQ(StockRankingSql(false, true), Amount + " Group by StockCode Order by TotalAmount Desc;");
  EXPECT_EQ(StockRankingSql(false, false), Amount + " Group by StockCode Order by TotalAmount;");
  EXPECT_EQ(StockRankingSql(true, true), Quantity + " Group by StockCode Order by TotalQty Desc;");
  // Unticked, the quantities are still the memos' (not the sales invoices').
  EXPECT_EQ(StockRankingSql(true, false), Quantity + " Group by StockCode Order by TotalQty;");
}

// ------------------------------------------------------ seeded company

struct JnlRow {
  const char* SqNo;
  const char* Code;
  const char* Date;
  const char* Reason;
  const char* BillNo;
  int Signal;
  double Qty, UnitPrice, ItemDisc, Disc1, Disc2, CostPrice, NetAmt;
};

// March 2018 is the period. A001 and B002 sell and come back, C003 only
// comes back, D004 never moves; SI0009 has no open bill.
const JnlRow kJnl[] = {
    {"J01", "A001", "2018-03-01", "SI", "SI0001", -1, 3, 10, 10, 5, 0, 4, 25.65},
    {"J02", "A001", "2018-03-31", "SI", "SI0002", -1, 2, 30, 0, 10, 5, 12, 51.3},
    {"J03", "B002", "2018-03-10", "SI", "SI0003", -1, 1, 10, 100, 0, 0, 4, 0},
    {"J04", "B002", "2018-03-11", "SI", "SI0009", -1, 5, 12, 0, 0, 0, 4, 60},
    {"J05", "A001", "2018-04-01", "SI", "SI0004", -1, 9, 30, 0, 0, 0, 12, 270},
    {"J06", "A001", "2018-02-28", "SI", "SI0005", -1, 7, 30, 0, 0, 0, 12, 210},
    {"J07", "B002", "2018-03-12", "SR", "SR0001", 1, 2, 50, 0, 0, 0, 30, 100},
    {"J08", "C003", "2018-03-15", "SR", "SR0002", 1, 1, 20, 5, 0, 0, 8, 19},
    {"J09", "A001", "2018-03-05", "CM", "M0001", -1, 2, 30, 0, 0, 0, 12, 60},
    {"J10", "B002", "2018-03-05", "CM", "M0001", -1, 4, 10, 10, 0, 0, 4, 36},
    {"J11", "B002", "2018-03-06", "CM", "M0201", -1, 5, 9, 0, 0, 0, 4, 45},
    {"J12", "C003", "2018-03-07", "CM", "M0300", -1, 1, 100, 0, 0, 0, 50, 100},
    {"J13", "B002", "2018-03-20", "VI", "VI0001", 1, 40, 2.5, 0, 0, 0, 0, 100},
};

class SalesReports : public SeededCompany {
 protected:
  TScriptedResponder Responder;

  void SetUp() override {
    SeededCompany::SetUp();
    if (HasFatalFailure()) return;
    Exec("UPDATE Company SET CURCODE = 'HKD'");
    // The letterhead reads the company row as the data module holds it.
    Dm->taCompany.Close();
    Dm->taCompany.Open();
    Exec("UPDATE Stock SET ESMALLUNIT = 'PCS'");
    Exec("INSERT INTO Stock (StockCode, EName, Close, STOCKTYPE, ESMALLUNIT) VALUES ('C003', 'Cream Cake', FALSE, "
         "'P', 'PCS')");
    Exec("INSERT INTO Stock (StockCode, EName, Close, STOCKTYPE, ESMALLUNIT) VALUES ('D004', 'Dim Sum', FALSE, 'P', "
         "'BOX')");
    Exec("UPDATE Staff SET CName = 'Ah Wong' WHERE StaffCode = 'S01'");
    int Item = 1;
    for (const JnlRow& J : kJnl)
      Exec(QStringLiteral("INSERT INTO StockJnl (SqNo, ItemNo, SItemNo, BillNo, MCode, Reason, StockCode, JnlDate, "
                          "UnitPrice, CostPrice, Qty, NetAmt, Signal, ItemDiscRate, TotalDiscRate1, TotalDiscRate2, "
                          "Unit) VALUES (%1, %2, 0, %3, 'C01', %4, %5, DATE '%6', %7, %8, %9, %10, %11, %12, %13, "
                          "%14, 'PCS')")
               .arg(Str(J.SqNo))
               .arg(Item++)
               .arg(Str(J.BillNo), Str(J.Reason), Str(J.Code), QLatin1String(J.Date), Sql(J.UnitPrice),
                    Sql(J.CostPrice), Sql(J.Qty), Sql(J.NetAmt))
               .arg(J.Signal)
               .arg(Sql(J.ItemDisc), Sql(J.Disc1), Sql(J.Disc2)));
    for (const auto& [BillNo, Salesman] : {std::pair{"SI0001", "S01"}, {"SI0002", "S02"}, {"SI0003", "S01"},
                                           {"SR0001", "S02"}, {"SR0002", "S01"}})
      Exec(QStringLiteral("INSERT INTO InvUnpay (BillNo, MCode, Salesman, VType, Source, Signal) VALUES (%1, 'C01', "
                          "%2, 'SI', 'SI', 1)")
               .arg(Str(BillNo), Str(Salesman)));
  }

  static TDateTime March1() { return EncodeDate(2018, 3, 1); }
  static TDateTime March31() { return EncodeDate(2018, 3, 31); }

  template <class D>
  std::unique_ptr<D> Show(TDateTime From = March1(), TDateTime To = March31()) {
    auto Dialog = std::make_unique<D>();
    Dialog->show();
    Dialog->wwDBDTFromDate->SetDate(From);
    Dialog->wwDBDTToDate->SetDate(To);
    return Dialog;
  }

  static std::vector<double> Numbers(const TPageModel& M, const QString& Component) {
    std::vector<double> Out;
    for (const Variant& V : ValuesOf(M, Component)) Out.push_back(V.IsNullOrEmpty() ? 0 : V.AsDouble());
    return Out;
  }

  // Quantity, discount, amount and gross profit of one kind of line.
  struct Sums {
    double Qty = 0, Disc = 0, Amt = 0, GP = 0;
  };
  // Per item, the sums of its lines of a reason in March, by the
  // formulas of the report, from the journal as stored.
  std::map<QString, Sums> LinesOf(const char* Reason, const char* From = "2018-03-01", const char* To = "2018-03-31") {
    std::map<QString, Sums> Out;
    const QByteArray Sql = QStringLiteral(
                               "SELECT StockCode, UnitPrice, Qty, ItemDiscRate, TotalDiscRate1, TotalDiscRate2, "
                               "CostPrice FROM StockJnl WHERE Reason = '%1' AND JnlDate BETWEEN DATE '%2' AND DATE "
                               "'%3'")
                               .arg(QLatin1String(Reason), QLatin1String(From), QLatin1String(To))
                               .toUtf8();
    ledger_check::ReadRows(*Dm, Sql.constData(), [&](TDataSet& Q) {
      const auto N = [&](int I) { return Q.Fields()[I]->IsNull() ? 0.0 : Q.Fields()[I]->AsFloat(); };
      const double Gross = N(1) * N(2);
      const double Disc = Gross - Gross * (1 - N(3) / 100) * (1 - N(4) / 100) * (1 - N(5) / 100);
      Sums& S = Out[Q.Fields()[0]->AsString()];
      S.Qty += N(2);
      S.Disc += Disc;
      S.Amt += Gross - Disc;
      S.GP += Gross - Disc - N(6) * N(2);
    });
    return Out;
  }
};

// ------------------------------------------------ stock monthly sales

TEST_F(SalesReports, MonthlySalesAgreeWithTheJournalPerItemAndInTotal) {
  auto D = Show<TDlgStockMonthlySales>();
  EXPECT_EQ(D->wwDBLCFrom->Value(), "A001");
  EXPECT_EQ(D->wwDBLCTo->Value(), "D004");
  std::unique_ptr<TPageModel> M = Run(*D);
  ASSERT_TRUE(Responder.Keys().isEmpty());
  // Items with a sale or a return in March; D004 never moved.
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), (QStringList{"A001", "B002", "C003"}));
  const std::map<QString, Sums> Sales = LinesOf("SI"), Returns = LinesOf("SR");
  // The parts print for the items that have such lines, in item order.
  const auto Expect = [&](const std::map<QString, Sums>& Lines, const char* Prefix) {
    std::vector<double> Qty, Disc, Amt, GP;
    for (const auto& [Code, S] : Lines) {
      Qty.push_back(S.Qty);
      Disc.push_back(S.Disc);
      Amt.push_back(S.Amt);
      GP.push_back(S.GP);
    }
    const QString P = QString::fromLatin1(Prefix);
    const std::pair<const char*, std::vector<double>*> Columns[] = {
        {"Qty", &Qty}, {"Disc", &Disc}, {"Amt", &Amt}, {"GP", &GP}};
    for (const auto& [Column, Want] : Columns) {
      const std::vector<double> Got = Numbers(*M, "ppDBCalc" + P + Column);
      ASSERT_EQ(Got.size(), Want->size()) << Prefix << Column;
      for (size_t I = 0; I < Got.size(); ++I) EXPECT_NEAR(Got[I], (*Want)[I], 1e-9) << Prefix << Column << I;
    }
  };
  Expect(Sales, "Inv");
  Expect(Returns, "Sr");
  // The item's net is its sales less its returns; C003 has returns only.
  Sums Total, TotalReturns;
  std::vector<double> NetQty, NetAmt, NetGP, NetDisc;
  for (const char* Code : {"A001", "B002", "C003"}) {
    const Sums S = Sales.count(Code) ? Sales.at(Code) : Sums{};
    const Sums R = Returns.count(Code) ? Returns.at(Code) : Sums{};
    NetQty.push_back(S.Qty - R.Qty);
    NetAmt.push_back(S.Amt - R.Amt);
    NetGP.push_back(S.GP - R.GP);
    NetDisc.push_back(S.Disc - R.Disc);
    for (auto [T, X] : {std::pair{&Total, &S}, {&TotalReturns, &R}}) {
      T->Qty += X->Qty;
      T->Amt += X->Amt;
      T->GP += X->GP;
      T->Disc += X->Disc;
    }
    // The books: the net quantity is minus the journal's signed quantity
    // of the item's sales and returns.
    EXPECT_NEAR(S.Qty - R.Qty,
                -Figure(QStringLiteral("SELECT Sum(Qty*Signal) FROM StockJnl WHERE StockCode = '%1' AND Reason IN "
                                       "('SI', 'SR') AND JnlDate BETWEEN DATE '2018-03-01' AND DATE '2018-03-31'")
                            .arg(QLatin1String(Code))),
                1e-9);
  }
  const std::pair<const char*, std::vector<double>*> ItemNets[] = {
      {"varSubTotalQty", &NetQty}, {"varSubTotalAmt", &NetAmt}, {"varSubTotalGp", &NetGP}, {"varSubTotalDisc", &NetDisc}};
  for (const auto& [Name, Want] : ItemNets) {
    const std::vector<double> Got = Numbers(*M, Name);
    ASSERT_EQ(Got.size(), Want->size()) << Name;
    for (size_t I = 0; I < Got.size(); ++I) EXPECT_NEAR(Got[I], (*Want)[I], 1e-9) << Name << I;
  }
  // C003's sub-total is the negative of its returns.
  EXPECT_LT(NetAmt[2], 0);
  struct Row {
    const char* Name;
    double Want;
  };
  for (const Row& R : {Row{"varTotalTotalQty", Total.Qty}, {"varTotalAmount", Total.Amt}, {"varTotalGP", Total.GP},
                       {"varTotalSalesDisc", Total.Disc}, {"varSrTotalTotalQty", TotalReturns.Qty},
                       {"varSrTotalAmount", TotalReturns.Amt}, {"varSrTotalGp", TotalReturns.GP},
                       {"varSrTotalDisc", TotalReturns.Disc}, {"varTotalQty", Total.Qty - TotalReturns.Qty},
                       {"varTotalAmt", Total.Amt - TotalReturns.Amt}, {"varNetTotalGp", Total.GP - TotalReturns.GP},
                       {"varNetTotalDisc", Total.Disc - TotalReturns.Disc}}) {
    const std::vector<double> Got = Numbers(*M, R.Name);
    ASSERT_EQ(Got.size(), 1u) << R.Name;
    EXPECT_NEAR(Got[0], R.Want, 1e-9) << R.Name;
  }
  EXPECT_EQ(D->RangeTextOfRun(), "A001 - D004; 2018-03-01 - 2018-03-31");
}

// Lines whose figures are worked out by hand, as they print: the first
// line's discount and amount, the returned line's profit and rate, an
// empty rate for an amount of 0, and the salesman of the open bill (none
// without one).
TEST_F(SalesReports, MonthlySalesLinesPrintFiguresWorkedOutByHand) {
  auto D = Show<TDlgStockMonthlySales>();
  std::unique_ptr<TPageModel> M = Run(*D);
  EXPECT_EQ(TextsOf(*M, "ppDBTextInvBillNo"), (QStringList{"SI0001", "SI0002", "SI0003", "SI0009"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextInvSalesman"), (QStringList{"S01", "S02", "S01", ""}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextInvDiscountAmount").value(0), "4.35");
  EXPECT_EQ(TextsOf(*M, "ppDBTextInvAmt").value(0), "25.65");
  EXPECT_EQ(TextsOf(*M, "ppDBTextInvGPRate").value(2), "");
  EXPECT_EQ(TextsOf(*M, "ppDBTextInvBillDate").value(0), "2018-03-01");
  EXPECT_EQ(TextsOf(*M, "ppDBTextSrBillNo"), (QStringList{"SR0001", "SR0002"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextSrGP").value(0), "40.00");
  EXPECT_EQ(TextsOf(*M, "ppDBTextSrGPRate").value(0), "40.00 %");
  EXPECT_EQ(TextsOf(*M, "ppDBTextSrSalesman"), (QStringList{"S02", "S01"}));
  // B002's net profit: its sales' profit less the returned line's 40.
  const Sums S = LinesOf("SI").at("B002");
  EXPECT_NEAR(Numbers(*M, "varSubTotalGp").at(1), S.GP - 40, 1e-9);
  // The parts' captions and the summary rows in the interface language.
  const QStringList Lines = AllLines(*M);
  for (const char* Text : {"Sales Invoice", "Sales Return", "Individual Sub-Total:", "Total Sales:", "Total Return:",
                           "Net Total:"})
    EXPECT_TRUE(Lines.join('\n').contains(Text)) << Text;
}

TEST_F(SalesReports, MonthlySalesRangesAndEmptySelections) {
  struct Case {
    const char* From;
    const char* To;
    TDateTime FromDate, ToDate;
    QStringList Items;  // empty: "NoData"
  };
  const Case Cases[] = {
      // Swapped bounds; the first and the last day of the range count.
      {"C003", "A001", March31(), March1(), {"A001", "B002", "C003"}},
      {"A001", "A001", March1(), March1(), {"A001"}},
      {"A001", "A001", March31(), March31(), {"A001"}},
      // Returns only.
      {"C003", "C003", March1(), March31(), {"C003"}},
      {"D004", "", March1(), March31(), {}},
      {"", "", EncodeDate(2018, 3, 2), EncodeDate(2018, 3, 4), {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.From << " " << C.To);
    Responder.Clear();
    auto D = Show<TDlgStockMonthlySales>(C.FromDate, C.ToDate);
    D->wwDBLCFrom->SetValue(C.From);
    D->wwDBLCTo->SetValue(C.To);
    std::unique_ptr<TPageModel> M = Run(*D);
    if (C.Items.isEmpty()) {
      EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
      continue;
    }
    EXPECT_TRUE(Responder.Keys().isEmpty());
    EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), C.Items);
  }
  // A range of returns only nets negative.
  auto D = Show<TDlgStockMonthlySales>();
  D->wwDBLCFrom->SetValue("C003");
  D->wwDBLCTo->SetValue("C003");
  std::unique_ptr<TPageModel> M = Run(*D);
  EXPECT_NEAR(Numbers(*M, "varTotalAmt").at(0), -LinesOf("SR").at("C003").Amt, 1e-9);
  EXPECT_TRUE(TextsOf(*M, "ppDBTextInvBillNo").isEmpty());
}

// ----------------------------------------------- salesman performance

TEST_F(SalesReports, SalesmanSumsAreTheNonVoidMemosOfEachSalesman) {
  auto D = Show<TDlgSalesmanSales>(Day(), Day());
  EXPECT_EQ(D->wwDBLCFrom->Value(), "S01");
  EXPECT_EQ(D->wwDBLCTo->Value(), "S02");
  std::unique_ptr<TPageModel> M = Run(*D);
  ASSERT_TRUE(Responder.Keys().isEmpty());
  EXPECT_EQ(TextsOf(*M, "ppDBTextSalesman"), (QStringList{"S01", "S02"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextStaffEName"), (QStringList{"Alice Wong", "Bob Chan"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextStaffCName"), (QStringList{"Ah Wong", ""}));
  const QString Where = "FROM CM WHERE Void = FALSE AND BillDate = DATE '2018-03-05' AND Salesman = '%1'";
  struct Column {
    const char* Field;
    const char* Sql;
  };
  const Column Columns[] = {
      {"ItemTotal", "Sum(ItemTotal)"},
      {"DiscAmt1", "Sum(DiscAmt1)"},
      {"NetAmt", "Sum(ItemTotal - DiscAmt1 - DiscAmt2 - RoundAmt)"},
      {"NetProfit", "Sum(ItemTotal - DiscAmt1 - DiscAmt2 - RoundAmt - TotalCost)"},
      {"TotalPaid", "Sum(Paid)"},
  };
  for (const Column& C : Columns) {
    SCOPED_TRACE(C.Field);
    const std::vector<double> Sub = Numbers(*M, QStringLiteral("ppDBCalcSub") + C.Field);
    ASSERT_EQ(Sub.size(), 2u);
    double All = 0;
    for (int I = 0; I < 2; ++I) {
      const double Want = Figure(QStringLiteral("SELECT %1 ").arg(QLatin1String(C.Sql)) +
                                 Where.arg(I == 0 ? "S01" : "S02"));
      EXPECT_NEAR(Sub[I], Want, 1e-9);
      All += Want;
    }
    EXPECT_NEAR(Numbers(*M, QStringLiteral("ppDBCalcTotal") + C.Field).at(0), All, 1e-9);
  }
  // The void memo M0003 is not listed; no dates in the range label.
  EXPECT_FALSE(TextsOf(*M, "ppDBTextBillNo").contains("M0003"));
  EXPECT_EQ(TextsOf(*M, "ppDBTextBillNo").size(), 8);
  EXPECT_EQ(D->RangeTextOfRun(), "S01 - S02");

  // The other day, S02 alone: nothing; "NoData".
  D->wwDBDTFromDate->SetDate(NextDay());
  D->wwDBDTToDate->SetDate(NextDay());
  D->wwDBLCFrom->SetValue("S02");
  D->wwDBLCTo->SetValue("S02");
  Run(*D);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
}

// A memo of a tax-added company: its local net leaves the taxes out, its
// foreign net holds them; a tax-included company's both leave them out.
TEST_F(SalesReports, SalesmanNetAmountsByTheCompanysTaxType) {
  Memo Taxed = SeededMemos()[1];  // USD at 7.8
  Taxed.SqNo = "CM0900";
  Taxed.BillNo = "M0900";
  Taxed.ForTax = 2;
  Taxed.ForRoundAmt = 0.5;
  AddMemo(Taxed);
  struct Case {
    const char* TaxType;
    double ForNetAmt;
    double ForBalance;
  };
  const double ForItems = 10, ForDeposit = 10;
  for (const Case& C : {Case{"C", ForItems - 0.5, ForItems - ForDeposit - 0.5},
                        Case{"T", ForItems + 2 - 0.5, ForItems + 2 - ForDeposit - 0.5}}) {
    SCOPED_TRACE(C.TaxType);
    CompanyTaxType = QString::fromLatin1(C.TaxType);
    auto D = Show<TDlgSalesmanSales>(Day(), Day());
    Run(*D);
    // The report leaves the memos as it found them: read them again.
    if (!D->quCM.Active()) D->quCM.Open();
    ASSERT_TRUE(D->quCM.Locate("BillNo", Variant(std::u16string(u"M0900")), {}));
    EXPECT_NEAR(D->quCM.FieldByName("NetAmt")->AsFloat(), (ForItems - 0.5) * 7.8, 1e-9);
    EXPECT_NEAR(D->quCM.FieldByName("ForNetAmt")->AsFloat(), C.ForNetAmt, 1e-9);
    EXPECT_NEAR(D->quCM.FieldByName("ForBalance")->AsFloat(), C.ForBalance, 1e-9);
    EXPECT_NEAR(D->quCM.FieldByName("ForTotalTaxAmt")->AsFloat(), 2, 1e-9);
    EXPECT_NEAR(D->quCM.FieldByName("NetProfit")->AsFloat(), (ForItems - 0.5) * 7.8 - 6 * 7.8, 1e-9);
    EXPECT_EQ(D->quCM.FieldByName("PaidByName")->AsString(), "");  // UNIONPAY has no name here
  }
  CompanyTaxType = "C";
}

// The salesman From pick goes to To on every close, changed or not; the
// stock dialogs copy a changed pick only.
TEST_F(SalesReports, FromPickCopiedOnEveryCloseInTheSalesmanDialogOnly) {
  auto S = Show<TDlgSalesmanSales>();
  S->wwDBLCFrom->SetValue("S01");
  S->wwDBLCTo->SetValue("S02");
  S->wwDBLCFrom->OnCloseUp(nullptr, nullptr, false);
  EXPECT_EQ(S->wwDBLCTo->text(), "S01");
  auto M = Show<TDlgStockMonthlySales>();
  M->wwDBLCFrom->SetValue("B002");
  M->wwDBLCFrom->OnCloseUp(nullptr, nullptr, false);
  EXPECT_EQ(M->wwDBLCTo->text(), "D004");
  M->wwDBLCFrom->OnCloseUp(nullptr, nullptr, true);
  EXPECT_EQ(M->wwDBLCTo->text(), "B002");
}

// -------------------------------------------------------- rankings

TEST_F(SalesReports, RankingsOrderTheMemosMovementsWithAndWithoutTheBox) {
  struct Case {
    bool ByQuantity;
    bool Descending;
  };
  for (const Case& C : {Case{false, true}, {false, false}, {true, true}, {true, false}}) {
    SCOPED_TRACE(testing::Message() << C.ByQuantity << C.Descending);
    std::unique_ptr<TStockRankingDialog> D;
    if (C.ByQuantity)
      D = Show<TDlgStockRankingbyQuantity>();
    else
      D = Show<TDlgStockRankingbyAmount>();
    EXPECT_TRUE(D->cbSort->isChecked());
    D->cbSort->setChecked(C.Descending);
    std::unique_ptr<TPageModel> M = Run(*D);
    ASSERT_TRUE(Responder.Keys().isEmpty());
    // The memos' movements of March, grouped here; sales invoices never
    // count.
    std::vector<std::tuple<double, QString, double>> Want;
    ledger_check::ReadRows(*Dm,
                           C.ByQuantity ? "SELECT StockCode, Sum(-Qty*Signal), Sum(-NetAmt*Signal) FROM StockJnl WHERE "
                                          "Reason = 'CM' AND JnlDate BETWEEN DATE '2018-03-01' AND DATE "
                                          "'2018-03-31' GROUP BY StockCode"
                                        : "SELECT StockCode, Sum(Qty), Sum(NetAmt) FROM StockJnl WHERE Reason = "
                                          "'CM' AND JnlDate BETWEEN DATE '2018-03-01' AND DATE '2018-03-31' GROUP "
                                          "BY StockCode",
                           [&](TDataSet& Q) {
                             const double Qty = Q.Fields()[1]->AsFloat(), Amt = Q.Fields()[2]->AsFloat();
                             Want.emplace_back(C.ByQuantity ? Qty : Amt, Q.Fields()[0]->AsString(),
                                               C.ByQuantity ? Amt : Qty);
                           });
    std::sort(Want.begin(), Want.end());
    if (C.Descending) std::reverse(Want.begin(), Want.end());
    QStringList Codes;
    std::vector<double> Keys;
    for (const auto& [Key, Code, Other] : Want) {
      Codes << Code;
      Keys.push_back(Key);
    }
    EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), Codes);
    EXPECT_EQ(Numbers(*M, C.ByQuantity ? "ppDBTextTotalQty" : "ppDBTextTotalAmount"), Keys);
    // The stock item's name and unit follow its code.
    EXPECT_EQ(TextsOf(*M, "ppDBTextStockName").size(), Codes.size());
    EXPECT_EQ(TextsOf(*M, "ppDBTextStockName").value(Codes.indexOf("C003")), "Cream Cake");
    EXPECT_EQ(D->RangeTextOfRun(), "A001 - D004; 2018-03-01 - 2018-03-31");
  }
  // Unticked, the quantity ranking is still the memos': B002 sold 9 at
  // the till (and 6 by invoices), A001 2, C003 1.
  auto Q = Show<TDlgStockRankingbyQuantity>();
  Q->cbSort->setChecked(false);
  std::unique_ptr<TPageModel> M = Run(*Q);
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockCode"), (QStringList{"C003", "A001", "B002"}));
  EXPECT_EQ(Numbers(*M, "ppDBTextTotalQty"), (std::vector<double>{1, 2, 9}));
  // No memo in the range: "NoData".
  Q->wwDBDTFromDate->SetDate(EncodeDate(2018, 3, 8));
  Run(*Q);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
}

// ------------------------------------------------------- the texts

TEST_F(SalesReports, EveryQueryTextRunsAndTheCommandsOpenTheDialogs) {
  auto S = Show<TDlgStockMonthlySales>();
  auto P = Show<TDlgSalesmanSales>(Day(), Day());
  auto A = Show<TDlgStockRankingbyAmount>();
  auto Q = Show<TDlgStockRankingbyQuantity>();
  const std::pair<TReportDialog*, std::vector<TVODQuery*>> Runs[] = {
      {S.get(), {&S->quStock, &S->quDetail, &S->quSr}},
      {P.get(), {&P->quCM}},
      {A.get(), {&A->quDetail}},
      {Q.get(), {&Q->quDetail}},
  };
  for (const auto& [Dialog, Queries] : Runs) {
    Dialog->PrintReport(TReportSender::None);
    for (TVODQuery* Query : Queries) {
      SCOPED_TRACE(Dialog->objectName().toStdString() + " " + Query->Name.toStdString());
      Query->Close();
      ASSERT_NO_THROW(Query->Open());
      EXPECT_FALSE(Query->IsEmpty());
    }
  }
  EXPECT_TRUE(Responder.Keys().isEmpty());
  RegisterReportCommands();
  for (const char* Command : {"StockMonthlySalesReport1", "SalesmanPerformanceAnalysisReport1",
                              "StockRankingbyAmountReport1", "StockRankingbyQuantityReport1"})
    EXPECT_TRUE(CommandDispatcher().Has(Command)) << Command;
}

// Pictures of the four dialogs in the three languages and page 1 of each
// report, for a person to look at.
TEST_F(SalesReports, Pictures) {
  const QString Dir = company_test::ScreenshotDir();
  const char* Codes[] = {"English", "BIG5", "GB"};
  const char* Suffix[] = {"en", "zh_TW", "zh_CN"};
  for (int Lang = langEnglish; Lang <= langSimplified; ++Lang) {
    LangDispatcher().SetActiveLanguage(Lang);
    LanguageCode = QString::fromLatin1(Codes[Lang - 1]);
    std::vector<std::unique_ptr<TReportDialog>> Dialogs;
    Dialogs.push_back(Show<TDlgStockMonthlySales>());
    Dialogs.push_back(Show<TDlgSalesmanSales>(Day(), Day()));
    Dialogs.push_back(Show<TDlgStockRankingbyAmount>());
    Dialogs.push_back(Show<TDlgStockRankingbyQuantity>());
    for (auto& D : Dialogs) {
      const QString Stem = Dir + "/" + D->objectName() + "_" + Suffix[Lang - 1];
      company_test::SaveWindowPicture(D.get(), Stem + ".png");
      D->PrintReport(TReportSender::None);
      const QString Pdf = Stem + ".pdf";
      D->ppReport1.PrintToFile(Pdf, TFileFormat::PDF);
      RunTool("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", Pdf, Stem + "_page1"});
      EXPECT_TRUE(QFile::exists(Stem + "_page1.png")) << Stem.toStdString();
      QFile::remove(Pdf);
    }
  }
  LangDispatcher().SetActiveLanguage(langEnglish);
  LanguageCode = "English";
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

}  // namespace
