// The four till reports on the seeded company: their figures against the
// memos as seeded and against plain SQL, the till and shift ranges, the
// payment-type names, the memo figures by tax type, the layout of the
// summary, the drawer after printing, and pictures of the dialogs,
// previews and PDF pages.

#include <gtest/gtest.h>

#include <QApplication>
#include <fstream>
#include <optional>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>

#include "core/base/command_registry.h"
#include "core/company/company_test_support.h"
#include "platform/report/preview_window.h"
#include "platform/report/report_mail.h"
#include "platform/report/report_test_tools.h"
#include "platform/ui/scripted_responder.h"
#include "pos/pole_display.h"
#include "printing/report_registry.h"
#include "reports/flow_test_support.h"
#include "reports/report_test_support.h"
#include "core/base/shared_routines.h"
#include <QPushButton>
#include "printing/till_report_rules.h"
#include "reports/till_reports.h"

namespace {

using namespace report_test;

// ------------------------------------------------------------ pure rules

TEST(TillReportRules, PaymentTypeNamesByList) {
  using L = TTenderList;
  // Each case gives a code, the list it is looked up in and the name expected. The same code may
  // have a name in one list and none in another: UNIONPAY is "UnionPay" in SummaryPayments but has
  // no name in DetailTenders.
  struct Case {
    const char* Code;
    L List;
    const char* Name;
  };
  const Case Cases[] = {
      {"AE", L::SummaryPayments, "America Express"},  {"UNIONPAY", L::SummaryPayments, "UnionPay"},
      {"UNIONPAY", L::DetailTenders, ""},             {"UNIONPAY", L::VoucherTenders, ""},
      {"UNIONPAY", L::OutstandingMemos, ""},          {"UNIONPAY", L::PaymentVouchers, "UnionPay"},
      {"VI", L::SummaryPayments, ""},                 {"VI", L::DetailMemos, "VISA Cash"},
      {"MONDEX", L::OutstandingMemos, "Mondex"},      {"MONDEX", L::DetailTenders, ""},
      {"DINERS CLUB", L::VoucherTenders, "Diners Club"}, {"cash", L::DetailMemos, ""},
      {"GIFT", L::DetailMemos, ""},                   {"CB", L::DetailTenders, "CARTE BLANCHE"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(PaidByName(C.Code, C.List), QString::fromLatin1(C.Name)) << C.Code << " " << int(C.List);
}

TEST(TillReportRules, MemoFiguresByTaxTypeAndReport) {
  // Base amounts are twice the foreign ones throughout, so a formula that takes a figure from the
  // wrong currency gives a visibly different result.
  TMemoAmounts M;
  M.ItemTotal = 200, M.ForItemTotal = 100;
  M.TaxAmt1 = 10, M.TaxAmt2 = 6, M.ForTaxAmt1 = 5, M.ForTaxAmt2 = 3;
  M.DiscAmt1 = 20, M.DiscAmt2 = 4, M.ForDiscAmt1 = 10, M.ForDiscAmt2 = 2;
  M.RoundAmt = 0.2, M.ForRoundAmt = 0.1;
  M.Deposit = 100, M.ForDeposit = 50, M.Paid = 140, M.ForPaid = 70;
  M.TotalCost = 90;
  struct Case {
    bool Included;
    TMemoFigures Variant;
    double AmtBefore, ForAmtBefore, Net, ForNet, Balance, ForBalance, Profit;
  };
  using V = TMemoFigures;
  // Tax included, base: 200 less discounts 20 and 4 is 176, less rounding 0.2 is 175.8. The detail
  // takes off the deposit of 100 and leaves 75.8; the outstanding report takes off the 140 paid
  // and leaves 35.8. Profit is net less cost, 175.8 - 90 = 85.8, and stays 0 in the outstanding
  // report.
  const Case Cases[] = {
      // Tax included: the same in both reports but for the paid amount of the balance.
      {true, V::DailyDetail, 176, 88, 175.8, 87.9, 75.8, 37.9, 85.8},
      {true, V::Outstanding, 176, 88, 175.8, 87.9, 35.8, 17.9, 0},
      // Tax added: the detail's net amount holds the tax, the outstanding report's does not.
      {false, V::DailyDetail, 176, 96, 191.8, 95.9, 91.8, 45.9, 101.8},
      {false, V::Outstanding, 176, 96, 175.8, 95.9, 51.8, 25.9, 0},
  };
  for (const Case& C : Cases) {
    // With tax added, the detail's net is 175.8 + 16 = 191.8. The outstanding report keeps 175.8
    // as base net yet still counts the tax in its balance: 191.8 - 140 = 51.8. In foreign currency
    // both put the tax in before rounding, 88 + 8 = 96, and net 95.9.
    const TMemoResults R = MemoFigures(M, C.Variant, C.Included);
    SCOPED_TRACE(testing::Message() << C.Included << " " << int(C.Variant));
    EXPECT_NEAR(R.AmtBeforeRoundup, C.AmtBefore, 1e-9);
    EXPECT_NEAR(R.ForAmtBeforeRoundup, C.ForAmtBefore, 1e-9);
    EXPECT_NEAR(R.NetAmt, C.Net, 1e-9);
    EXPECT_NEAR(R.ForNetAmt, C.ForNet, 1e-9);
    EXPECT_NEAR(R.Balance, C.Balance, 1e-9);
    EXPECT_NEAR(R.ForBalance, C.ForBalance, 1e-9);
    // Foreign tax is 5 + 3 in all four cases: it is reported even when the prices already include
    // it.
    EXPECT_NEAR(R.ForTotalTaxAmt, 8, 1e-9);
    EXPECT_NEAR(R.NetProfit, C.Profit, 1e-9);
  }
}

TEST(TillReportRules, LineAmountRoundsEachStepToCents) {
  struct Case {
    double Qty, Price, Disc, Amount;
  };
  // The last case tells stepwise rounding from a single rounding at the end: 10.005 less 1.0005 is
  // 9.0045, which would round to 9.00 instead of 9.01.
  const Case Cases[] = {
      {4, 10, 10, 36},        // 40 less 4
      {3, 11.111, 0, 33.33},  // 33.333 to cents
      {1, 0.125, 0, 0.13},    // a half cent goes away from zero
      {-1, 0.125, 0, -0.13},  // in both signs
      // 10.005 less a discount of 1.0005 rounded first to 1.00: 9.005 -> 9.01.
      {3, 3.335, 10, 9.01},
  };
  for (size_t I = 0; I < std::size(Cases); ++I)
    EXPECT_DOUBLE_EQ(MemoLineAmount(Cases[I].Qty, Cases[I].Price, Cases[I].Disc), Cases[I].Amount) << I;
}

// --------------------------------------------------------------- index

TEST(ReportIndexTable, EveryDialogHasItsCommandUnderItsRight) {
  ASSERT_EQ(ReportIndex().size(), 47u);
  int Built = 0;
  // An index entry is tied to its menu entry by class name alone, so renaming a dialog on one side
  // only makes this fail at the ASSERT below.
  for (const TReportIndexEntry& E : ReportIndex()) {
    const TMenuEntry* Found = nullptr;
    for (const TMenuEntry& M : MainMenuEntries())
      if (QLatin1String(M.Opens) == QLatin1String(E.ClassName)) Found = &M;
    ASSERT_NE(Found, nullptr) << E.ClassName;
    // The right that guards the menu command and the right stored in the report index are kept in
    // two tables and must agree.
    EXPECT_EQ(Found->FunctionNo, E.RightCode) << E.ClassName;
    EXPECT_FALSE(LayoutBasesOf(E).isEmpty());
    if (FindReportDialogMaker(E.ClassName) != nullptr) ++Built;
  }
  // Together with the size check above, this means that every index entry has a maker. A new
  // report needs its index entry, menu entry and maker added together, and both counts raised.
  EXPECT_EQ(Built, 47);
  EXPECT_EQ(LayoutBasesOf(*FindReportEntry("TDlgVendorLabel")),
            (QStringList{"VLabel_1", "VLabel_2", "VLabel_3", "VLabel_4", "VLabel_5"}));
  EXPECT_EQ(LayoutBasesOf(*FindReportEntry("TdlgDailySalesRpt")), (QStringList{"DaySum", "DaySum_R"}));
}

// ------------------------------------------------------ seeded company

class TillReports : public SeededCompany {
 protected:
  // Takes the program's messages in place of a user, so a test can require that none came, or
  // exactly one, and read its text.
  TScriptedResponder Responder;
  // A plain sum over one till's non-void memos of the seeded day.
  double MemoSum(const char* Expr, const char* Till = "3", bool Void = false) {
    // Expr goes into the SQL text as it is, so it may combine columns, as in "ItemTotal-DiscAmt1".
    // Void memos are left out unless Void is true, and then only void ones are summed.
    return Figure(QStringLiteral("SELECT Sum(%1) FROM CM WHERE Void = %2 AND TillId = '%3' AND BillDate = DATE "
                                 "'2018-03-05'")
                      .arg(QLatin1String(Expr), QLatin1String(Void ? "TRUE" : "FALSE"), QLatin1String(Till)));
  }
  static double First(const TPageModel& M, const char* Component) {
    // Only the first printed value counts. A component that printed nothing gives -1e99, which no
    // expected figure comes near, so the test fails on the comparison instead of reading past an
    // empty vector.
    const std::vector<Variant> V = ValuesOf(M, Component);
    return V.empty() ? -1e99 : V[0].AsDouble();
  }
};

// The tenders are checked against the seed data in memory and the totals against plain SQL on the
// tables, so the report's own queries are never used to confirm themselves.
TEST_F(TillReports, DailySummaryTakingsAndTotalsOfTheTill) {
  auto D = Open<TdlgDailySalesRpt>();
  std::unique_ptr<TPageModel> M = Run(*D);
  // Per currency and tender: the memos' tenders and the voucher's, as seeded.
  std::map<QString, double> Expected;
  for (const Memo& Mo : SeededMemos())
    if (!Mo.Void && QLatin1String(Mo.Till) == "3" && QLatin1String(Mo.Date) == "2018-03-05")
      for (const Tender& T : Mo.Tenders) Expected[QLatin1String(T.CurCode) + u' ' + QLatin1String(T.CardType)] += T.ForPaidAmt;
  // Voucher tenders add to the same currency and card sums as the memo tenders. There is no till
  // or date filter here: this relies on each seeded voucher lying inside the report's range.
  for (const Voucher& V : SeededVouchers())
    for (const Tender& T : V.Tenders) Expected[QLatin1String(T.CurCode) + u' ' + QLatin1String(T.CardType)] += T.ForPaidAmt;
  const QStringList Codes = TextsOf(*M, "ppDBTextCurCodeHead");
  EXPECT_EQ(Codes, (QStringList{"HKD", "USD"}));
  const std::vector<Variant> Amounts = ValuesOf(*M, "ppDBTextPaymentAmt");
  const QStringList Names = TextsOf(*M, "ppDBTextPaidByName");
  EXPECT_EQ(Names, (QStringList{"CASH", "EPS", "Master Card", "VISA Card", "UnionPay"}));
  // Must stop the test on a mismatch, because the loop below indexes Amounts by the number of
  // expected keys.
  ASSERT_EQ(Amounts.size(), Expected.size());
  size_t I = 0;
  // The map walks its keys in sorted order, currency first and then card type, so the amounts
  // match only if the report prints them in that order too.
  for (const auto& [Key, Sum] : Expected) EXPECT_NEAR(Amounts[I++].AsDouble(), Sum, 1e-6) << Key.toStdString();
  EXPECT_EQ(TextsOf(*M, "ppDBTextCurName"), (QStringList{"Hong Kong Dollar", "US Dollar"}));

  EXPECT_EQ(First(*M, "ppDBTextCountInvoiceTotal"), 6);
  EXPECT_NEAR(First(*M, "ppDBTextInvoiceTotal"), MemoSum("ItemTotal"), 1e-6);
  // The summary's discount takes in both discounts and the rounding, which is why invoice total
  // less discount equals the net sales checked next. The detail report's discount total holds
  // DiscAmt1 alone.
  EXPECT_NEAR(First(*M, "ppDBTextTotalDiscount"), MemoSum("DiscAmt1+DiscAmt2+RoundAmt"), 1e-6);
  EXPECT_NEAR(First(*M, "ppDBTextNetTotalSales"), MemoSum("ItemTotal-DiscAmt1-DiscAmt2-RoundAmt"), 1e-6);
  EXPECT_NEAR(First(*M, "ppDBTextTotalPayment"), MemoSum("Deposit"), 1e-6);
  // Tax included ("C"): net less paid.
  EXPECT_NEAR(First(*M, "ppDBTextBalanceAmount"), MemoSum("ItemTotal-DiscAmt1-DiscAmt2-RoundAmt-Deposit"), 1e-6);
  EXPECT_EQ(First(*M, "ppDBTextCountVoidInvoice"), 1);
  // The void memo is shown by itself; its amount is in none of the sums above, which MemoSum takes
  // from non-void memos.
  EXPECT_NEAR(First(*M, "ppDBTextVoidInvoice"), MemoSum("ItemTotal", "3", true), 1e-6);
  EXPECT_EQ(First(*M, "ppDBTextCountVoucherPayment"), 1);
  EXPECT_NEAR(First(*M, "ppDBTextVoucherPayment"), 30, 1e-6);
  EXPECT_EQ(D->RangeTextOfRun(), "2018-03-05-2018-03-05;  1 - 9");
  const QStringList Lines = AllLines(*M);
  EXPECT_TRUE(Lines.contains("Print Range: 2018-03-05-2018-03-05;  1 - 9")) << Lines.join("\n").toStdString();
  EXPECT_TRUE(Lines.contains("Invoice Total: 6 Sheets 307.33 HKD")) << Lines.join("\n").toStdString();
  EXPECT_TRUE(Responder.Messages().empty());
}

TEST_F(TillReports, TillAndShiftRanges) {
  struct Case {
    const char* Till;
    int FromShift, ToShift;
    int Memos;
    const char* Label;
  };
  // Till "0" and an empty till both stand for all tills: 6 memos of till 3 and 2 of till 4 make 8.
  // The last case enters the shifts backwards, 5 to 2, and expects them swapped to 2 - 5 rather
  // than an empty report.
  const Case Cases[] = {
      {"3", 1, 9, 6, ";  1 - 9"}, {"0", 1, 9, 8, ";  1 - 9"}, {"", 1, 9, 8, ";  1 - 9"},
      {"4", 1, 9, 2, ";  1 - 9"}, {"3", 5, 2, 3, ";  2 - 5"},
  };
  for (const Case& C : Cases) {
    // Set before the dialog is opened, so that opening and running both see the same till.
    TillId = QString::fromLatin1(C.Till);
    auto D = Open<TdlgDailySalesRpt>();
    D->wwDBSEditFromShift->SetValue(C.FromShift);
    D->wwDBSEditToShift->SetValue(C.ToShift);
    std::unique_ptr<TPageModel> M = Run(*D);
    EXPECT_EQ(First(*M, "ppDBTextCountInvoiceTotal"), C.Memos) << C.Till << " " << C.FromShift;
    EXPECT_TRUE(D->RangeTextOfRun().endsWith(QString::fromLatin1(C.Label))) << D->RangeTextOfRun().toStdString();
    const bool Every = QLatin1String(C.Till) == "0" || QLatin1String(C.Till) == "";
    EXPECT_EQ(D->FromTillID, Every ? QString() : QString::fromLatin1(C.Till));
    // All tills are expressed as an ordinary range, from the empty string to twenty z's, so the
    // same query conditions serve one till and all. A single till has itself at both ends.
    EXPECT_EQ(D->ToTillID, Every ? QString(20, u'z') : QString::fromLatin1(C.Till));
  }
  // No memos at all: the report prints, with zero totals.
  auto D = Open<TdlgDailySalesRpt>();
  // Both ends are moved, as the range would otherwise reach from 2017 to the seeded day and find
  // memos. The till is still "3", left by the last case.
  D->wwDBDTFromDate->SetDate(EncodeDate(2017, 1, 1));
  D->wwDBDTToDate->SetDate(EncodeDate(2017, 1, 1));
  std::unique_ptr<TPageModel> M = Run(*D);
  EXPECT_EQ(M->PageCount(), 1);
  EXPECT_EQ(First(*M, "ppDBTextCountInvoiceTotal"), 0);
  // An empty range is a normal result: no message is shown about it.
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

TEST_F(TillReports, DailyDetailMemosLinesAndTenders) {
  auto D = Open<TdlgDailySalesDetailRpt>();
  std::unique_ptr<TPageModel> M = Run(*D);
  // The same six memos that the summary counts, in bill number order.
  EXPECT_EQ(TextsOf(*M, "ppDBTextBillNo"), (QStringList{"M0001", "M0002", "M0004", "M0005", "M0006", "M0007"}));
  EXPECT_NEAR(First(*M, "ppDBCalcTotalSales"), MemoSum("ItemTotal"), 1e-6);
  // Only DiscAmt1 is totalled here, while the net sales below take off DiscAmt2 and the rounding
  // as well. Invoice total less this discount therefore need not equal the net.
  EXPECT_NEAR(First(*M, "ppDBCalcTotalDiscount"), MemoSum("DiscAmt1"), 1e-6);
  EXPECT_NEAR(First(*M, "ppDBCalcTotalPayment"), MemoSum("Deposit"), 1e-6);
  EXPECT_NEAR(First(*M, "ppDBCalcTotalQuantity"), MemoSum("TotalQty"), 1e-6);
  EXPECT_NEAR(First(*M, "ppDBCalcNetSales"), MemoSum("ItemTotal-DiscAmt1-DiscAmt2-RoundAmt"), 1e-6);
  EXPECT_NEAR(First(*M, "ppDBCalcGrossProfitAll"), MemoSum("ItemTotal-DiscAmt1-DiscAmt2-RoundAmt-TotalCost"), 1e-6);
  // The first memo's lines: 2 x 30, and 4 x 10 less 10 %.
  const std::vector<Variant> Amounts = ValuesOf(*M, "ppDBTextAmount");
  ASSERT_GE(Amounts.size(), 2u);
  EXPECT_DOUBLE_EQ(Amounts[0].AsDouble(), 60);
  EXPECT_DOUBLE_EQ(Amounts[1].AsDouble(), 36);
  // value(0) gives an empty string for an empty list, so a missing column fails the comparison and
  // does not crash the test.
  EXPECT_EQ(TextsOf(*M, "ppDBTextStockName").value(0), "Apple Juice");
  EXPECT_EQ(TextsOf(*M, "ppDBTextSalesman").value(0), "Alice Wong");
  // Every memo's figures print beside and above its tenders.
  EXPECT_EQ(ValuesOf(*M, "ppDBTextPaid").size(), 6u);
  EXPECT_EQ(ValuesOf(*M, "ppDBTextBalance").size(), 6u);
  // "UNIONPAY" has no name in the tender lists of the detail.
  const QStringList Tenders = TextsOf(*M, "ppDBTextPaidByName");
  EXPECT_TRUE(Tenders.contains("VISA Card"));
  EXPECT_FALSE(Tenders.contains("UnionPay"));
}

TEST_F(TillReports, VoucherDetailAndOutstandingMemos) {
  auto V = Open<TdlgCashPaymentDetail>();
  std::unique_ptr<TPageModel> M = Run(*V);
  EXPECT_EQ(TextsOf(*M, "ppDBTextJnlNo"), QStringList{"V0001"});
  // The voucher total is taken from the payment table by till and journal date, the counterpart of
  // the till and bill date used for memos.
  EXPECT_NEAR(First(*M, "ppDBCalcTotalPayment"),
              Figure("SELECT Sum(PayAmt) FROM CMP WHERE TillID = '3' AND JnlDate = DATE '2018-03-05'"), 1e-6);
  EXPECT_NEAR(First(*M, "ppDBTextForCMBalance"), 30, 1e-6);  // owed before the voucher
  EXPECT_NEAR(First(*M, "ppDBTextBalance"), 0, 1e-6);       // and after it
  EXPECT_EQ(TextsOf(*M, "ppDBTextPaidByName"), QStringList{"Master Card"});

  // Outstanding: beyond half a cent either way, in the memo's currency.
  auto U = Open<TdlgUnpaidSalesMemo>();
  M = Run(*U);
  QStringList Expected;
  for (const Memo& Mo : SeededMemos()) {
    const MemoTotals T = TotalsOf(Mo);
    // What is left is worked out again from the seed in the memo's own currency: items less
    // rounding, discount and payments. A negative result means that the customer paid too much.
    const double Left = T.ForItemTotal - Mo.ForRoundAmt - T.ForDiscAmt1 - T.ForPaid;
    if (!Mo.Void && QLatin1String(Mo.Till) == "3" && QLatin1String(Mo.Date) == "2018-03-05" &&
        (Left > 0.005 || Left < -0.005))
      Expected << Mo.BillNo;
  }
  // Pins the seed as well as the report: if the seeded memos change so that none is outstanding,
  // this fails instead of comparing two empty lists.
  EXPECT_EQ(Expected, (QStringList{"M0005", "M0007"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextBillNo"), Expected);
  // M0005 still owes 30. M0007 is overpaid by 2, and is listed all the same, with the negative
  // amount in brackets.
  EXPECT_EQ(TextsOf(*M, "ppDBTextForBalance"), (QStringList{"30.00", "(2.00)"}));
}

// Every SQL text of the four dialogs, as they stand, prepared and run by the
// engine on the company database with the range parameters.
TEST_F(TillReports, EveryQueryTextRunsOnTheCompanyDatabase) {
  auto S = Open<TdlgDailySalesRpt>();
  auto D = Open<TdlgDailySalesDetailRpt>();
  auto V = Open<TdlgCashPaymentDetail>();
  auto U = Open<TdlgUnpaidSalesMemo>();
  const std::pair<TTillReportDialog*, TVODQuery*> Queries[] = {
      {S.get(), &S->quTotal}, {S.get(), &S->quInvCash}, {S.get(), &S->quVoidInvoice}, {S.get(), &S->quCPTotal},
      {D.get(), &D->quCM},    {V.get(), &V->quCMP},     {U.get(), &U->quCM}};
  for (const auto& [Dialog, Query] : Queries) {
    SCOPED_TRACE(Query->Name.toStdString());
    // The dialog runs once with its range before SetRangeParams, so the query gets the parameters
    // of a completed run.
    Dialog->PrintReport(TReportSender::None);
    Dialog->SetRangeParams(*Query);
    // Prepare and Open are checked apart, so a failure tells a text the engine cannot parse from
    // one that fails when run.
    ASSERT_NO_THROW(Query->Prepare());
    ASSERT_NO_THROW(Query->Open());
    // The seed must therefore hold a row for each query, including a void memo and a voucher.
    EXPECT_FALSE(Query->IsEmpty());
    Query->Close();
  }
}

TEST_F(TillReports, TaxAddedMemoNetAmountInEachReport) {
  Exec("UPDATE Company SET TAXTYPE = 'T'");
  // The tax type is changed in the table and in the program's variable, so that code reading
  // either one sees tax added.
  CompanyTaxType = "T";
  // Two at 50 make 100, with 6 tax on top and 40 taken. Till 5 has no other non-void memos that
  // day, since tills 3 and 4 account for all 8, so the totals below come from the added memos
  // alone.
  AddMemo({"CM0301", "M0301", "2018-03-05", "15:00:00", "5", 1, "HKD", 1, 0, 0, 6, false, "S01", "CASH",
           {{"A001", 2, 50, 0, 12}}, {{"CASH", "HKD", 1, 40}}});
  TillId = "5";
  auto D = Open<TdlgDailySalesDetailRpt>();
  std::unique_ptr<TPageModel> M = Run(*D);
  EXPECT_NEAR(First(*M, "ppDBCalcNetSales"), 106, 1e-6);       // 100 + 6 tax
  EXPECT_NEAR(First(*M, "ppDBTextBalance"), 66, 1e-6);         // 106 less 40 taken
  // Paid with its tax: settled, not outstanding.
  AddMemo({"CM0302", "M0302", "2018-03-05", "15:10:00", "5", 1, "HKD", 1, 0, 0, 6, false, "S01", "CASH",
           {{"A001", 2, 50, 0, 12}}, {{"CASH", "HKD", 1, 106}}});
  auto U = Open<TdlgUnpaidSalesMemo>();
  M = Run(*U);
  // The query is opened again after the run to read fields the page does not show. The record kept
  // is M0301: base net 100 without tax, foreign net 106 with it.
  U->quCM.Open();
  U->quCM.First();
  ASSERT_FALSE(U->quCM.IsEmpty());
  EXPECT_NEAR(U->quCM.FieldByName("NetAmt")->AsFloat(), 100, 1e-6);
  EXPECT_NEAR(U->quCM.FieldByName("ForNetAmt")->AsFloat(), 106, 1e-6);
  // M0302 is left out only because its tax counts as owed: 106 - 106 = 0. Without the tax it would
  // come out 6 overpaid and be listed.
  EXPECT_EQ(TextsOf(*M, "ppDBTextBillNo"), QStringList{"M0301"});
  EXPECT_EQ(TextsOf(*M, "ppDBTextForBalance"), QStringList{"66.00"});
  auto S = Open<TdlgDailySalesRpt>();
  M = Run(*S);
  // Over both memos that is 200 + 12 - 146 = 66.
  EXPECT_NEAR(First(*M, "ppDBTextBalanceAmount"), 66, 1e-6);  // tax added: net + tax - paid, both memos
}

// Print to a PDF file through the print dialog; answers the file.
QString PrintThroughDialog(TReportDialog& D, const QString& Target) {
  // Armed before the click, because the print dialog is modal and the click does not return until
  // it closes. The captured references stay valid for the same reason.
  When([] { return qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()) != nullptr; },
       [&] {
         auto* Dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
         // "printers" and "filename" are object names inside Qt's own print dialog. The last entry
         // of the printer list is the one that prints to a file.
         auto* Printers = Dialog->findChild<QComboBox*>("printers");
         Printers->setCurrentIndex(Printers->count() - 1);
         Dialog->findChild<QLineEdit*>("filename")->setText(Target);
         Dialog->accept();
       });
  D.BitBtnPrint->click();
  return Target;
}

TEST_F(TillReports, DrawerOpensOnlyAfterTheSummaryWentToThePrinter) {
  Exec("UPDATE Default SET ShowPrintDialog = TRUE");
  const QString Kick = QString::fromStdString((F.Root / "drawer.bin").string());
  F.Profile.SetSection("RETAILING");
  F.Profile.SetEntry("RawPrintCommand");
  // The raw print command becomes "tee" into a file, so bytes meant for the receipt printer can be
  // read back. Section and entry have to be selected before the text is set.
  F.Profile.SetText("tee " + Kick);
  Exec("UPDATE cmconfig SET CashDrawerMode = '2'");
  std::vector<TReportMail> Sent;
  TReportMailScope Mail([&](const TReportMail& M) { Sent.push_back(M); });

  auto D = Open<TdlgDailySalesRpt>();
  EXPECT_TRUE(D->cbOpenDrawer->isChecked());
  const QString Pdf = QString::fromStdString((F.Root / "summary.pdf").string());
  bool PrintedFirst = false;
  // The handler is copied before it is replaced, and the replacement calls it, so the real drawer
  // code still runs and only the moment is observed.
  const auto RealDrawer = D->OpenDrawer;
  D->OpenDrawer = [&] {
    // The PDF must already exist when the drawer is opened. Checking after the click could not
    // show which of the two came first.
    PrintedFirst = QFile::exists(Pdf);
    RealDrawer();
  };
  PrintThroughDialog(*D, Pdf);
  ASSERT_TRUE(QFile::exists(Pdf));
  EXPECT_TRUE(PrintedFirst);
  QFile Bytes(Kick);
  ASSERT_TRUE(Bytes.open(QIODevice::ReadOnly));
  EXPECT_EQ(Bytes.readAll().toStdString(), ReceiptPrinterDrawerKick(0));
  const QStringList Text = PdfPageLines(Pdf, 1);
  EXPECT_TRUE(Text.contains("Daily Closing Summary Report")) << Text.join("\n").toStdString();
  // The lines are joined, as the name shares its line with other text and would not match a whole
  // list entry.
  EXPECT_TRUE(Text.join(" ").contains("UnionPay"));

  // Not after an e-mail, nor a preview, nor with the box clear.
  QFile::remove(Kick);
  // The kick file has just been removed, so if it is there at the end, one of the following three
  // actions opened the drawer.
  D->SendReportbyEMail1Click();
  EXPECT_EQ(Sent.size(), 1u);
  // The preview is modal as well: the script closes it, and Done() proves that it really appeared.
  company_test::ModalScript Preview;
  WhenPreviewMade(Preview, [](TfmReportPreview* P) { P->close(); });
  D->BitBtnPreview->click();
  EXPECT_TRUE(Preview.Done());
  D->cbOpenDrawer->setChecked(false);
  PrintThroughDialog(*D, Pdf);
  // One check covers the mail, the preview and the print with the box clear, since any of them
  // would have created the file anew.
  EXPECT_FALSE(QFile::exists(Kick));
  EXPECT_TRUE(Responder.Messages().empty());
}

TEST_F(TillReports, MainWindowCommandsOpenTheDialogs) {
  // Has() can only find the commands once this has registered them.
  RegisterReportCommands();
  for (const char* Command : {"DailySalesSummaryReport1", "DailySalesDetailReport1", "SalesMemoPaymentDetailReport1",
                              "OutstandingSalesMemoReport1"})
    EXPECT_TRUE(CommandDispatcher().Has(Command)) << Command;
  // A report of the index whose dialog is not built keeps its command
  // unregistered.
  for (const TMenuEntry& Entry : MainMenuEntries()) {
    // Menu entries that open something other than an indexed report are passed over.
    if (FindReportEntry(QString::fromLatin1(Entry.Opens)) != nullptr &&
        FindReportDialogMaker(QString::fromLatin1(Entry.Opens)) == nullptr) {
      EXPECT_FALSE(CommandDispatcher().Has(Entry.Name)) << Entry.Name;
    }
  }
}

// Pictures of the four dialogs in the three languages, their previews and
// page 1 of each PDF, for a person to look at.
TEST_F(TillReports, Pictures) {
  const QString Dir = company_test::ScreenshotDir();
  const char* Codes[] = {"English", "BIG5", "GB"};
  const char* Suffix[] = {"en", "zh_TW", "zh_CN"};
  // The language constants start at 1 and follow the order of the two arrays, hence Lang - 1 as
  // index. A language added in between needs an entry in both.
  for (int Lang = langEnglish; Lang <= langSimplified; ++Lang) {
    // Both language settings change before the dialogs are made, so that their captions and the
    // reports' texts come up in the same language.
    LangDispatcher().SetActiveLanguage(Lang);
    LanguageCode = QString::fromLatin1(Codes[Lang - 1]);
    std::vector<std::unique_ptr<TTillReportDialog>> Dialogs;
    Dialogs.push_back(Open<TdlgDailySalesRpt>());
    Dialogs.push_back(Open<TdlgDailySalesDetailRpt>());
    Dialogs.push_back(Open<TdlgCashPaymentDetail>());
    Dialogs.push_back(Open<TdlgUnpaidSalesMemo>());
    for (auto& D : Dialogs) {
      const QString Stem = Dir + "/" + D->objectName() + "_" + Suffix[Lang - 1];
      company_test::SaveWindowPicture(D.get(), Stem + ".png");
      company_test::ModalScript Preview;
      WhenPreviewMade(Preview, [Stem](TfmReportPreview* P) {
        // A fixed size keeps the pictures comparable between languages and runs.
        P->resize(1000, 800);
        P->grab().save(Stem + "_preview.png");
        P->close();
      });
      D->BitBtnPreview->click();
      EXPECT_TRUE(Preview.Done());
      const QString Pdf = Stem + ".pdf";
      D->ppReport1.PrintToFile(Pdf, TFileFormat::PDF);
      // Renders page 1 alone at a low resolution. With -singlefile the tool adds no page number,
      // so the name is exactly the one checked next.
      RunTool("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", Pdf, Stem + "_page1"});
      EXPECT_TRUE(QFile::exists(Stem + "_page1.png"));
      // Only the pictures are kept.
      QFile::remove(Pdf);
    }
  }
}

// The memo table's file damaged while the program was closed (cut short,
// or its rows overwritten): a preview of a report over it says in the
// program's words which table is damaged and that Check and Repair or a
// backup is the way out, once; the dialog stays usable.
TEST_F(TillReports, APreviewOverADamagedMemoTableNamesItAndTheWayOut) {
  const fs::path File = F.Company / "cm.VODTbl";
  // Closes the company database, so that the table file can be read and rewritten from outside.
  Dm.reset();
  std::string Sound;
  {
    std::ifstream In(File, std::ios::binary);
    Sound.assign(std::istreambuf_iterator<char>(In), {});
  }
  // The file must be of some size, or cutting it to half and overwriting a quarter would not be
  // real damage.
  ASSERT_GT(Sound.size(), 4096u);
  const struct {
    const char* Name;
    std::function<void()> Damage;
  } Cases[] = {
      {"cut short", [&] { fs::resize_file(File, Sound.size() / 2); }},
      {"overwritten",
       [&] {
         // Opened for reading and writing so that the file keeps its length. The junk covers the
         // first quarter, from the very start of the file.
         std::fstream Out(File, std::ios::binary | std::ios::in | std::ios::out);
         const std::string Junk(Sound.size() / 4, '\xA5');
         Out.write(Junk.data(), static_cast<std::streamsize>(Junk.size()));
       }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each round starts from the sound bytes, so the second kind of damage is not laid over the
    // first. The temporary stream closes at the end of the statement, before Damage() touches the
    // file.
    std::ofstream(File, std::ios::binary | std::ios::trunc).write(Sound.data(), static_cast<std::streamsize>(Sound.size()));
    C.Damage();
    Reopen();
    auto D = Open<TdlgDailySalesDetailRpt>();
    // Cleared after opening the dialog, so the single message counted below comes from the
    // preview.
    Responder.Clear();
    company_test::ModalScript Preview;
    bool Previewed = false;
    // Not expected to run. Should a preview open after all, it is noted and closed, and the test
    // fails instead of hanging in a modal window.
    WhenPreviewMade(Preview, [&](TfmReportPreview* P) {
      Previewed = true;
      P->close();
    });
    D->BitBtnPreview->click();
    EXPECT_FALSE(Previewed);
    ASSERT_EQ(Responder.Messages().size(), 1u) << Responder.Keys().join(',').toStdString();
    const QString Told = Responder.Messages()[0].Text;
    EXPECT_TRUE(Told.startsWith(QStringLiteral("The table cm is damaged. Run \"Check and Repair Data Files\" to repair "
                                               "it, or restore a backup.")))
        << Told.toStdString();
    EXPECT_TRUE(D->BitBtnPreview->isEnabled());
    EXPECT_TRUE(D->BitBtnCancel->isEnabled());
    D->close();
    // The dialog goes before the database its queries work on, and the database is closed before
    // the next round rewrites the file.
    D.reset();
    Dm.reset();
  }
  // The sound file is put back and opened again, so the fixture ends on an intact company.
  std::ofstream(File, std::ios::binary | std::ios::trunc).write(Sound.data(), static_cast<std::streamsize>(Sound.size()));
  Reopen();
}

// Printing to a file, or mailing the report, on a disk too full to hold
// the file: the user is told, once, that the file was not written; nothing
// is left under its name and nothing is sent. With room again the same
// print writes it and the mail goes.
TEST_F(TillReports, PrintingToAFileThatCannotBeWrittenSaysSo) {
  Exec("UPDATE Default SET ShowPrintDialog = TRUE");
  const QString Pdf = QString::fromStdString((F.Root / "detail.pdf").string());
  auto D = Open<TdlgDailySalesDetailRpt>();
  // Optional, because the limit has to begin inside the callback and end after the click has
  // returned, which no single scope covers.
  std::optional<FileSizeLimit> Full;
  When([] { return qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()) != nullptr; },
       [&] {
         auto* Dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
         auto* Printers = Dialog->findChild<QComboBox*>("printers");
         Printers->setCurrentIndex(Printers->count() - 1);
         Dialog->findChild<QLineEdit*>("filename")->setText(Pdf);
         // Set as the last step before accepting, so that writing the report is what meets the
         // 2048 byte limit and not the work before it.
         Full.emplace(2048);
         Dialog->accept();
       });
  Responder.Clear();
  D->BitBtnPrint->click();
  // Lifted before the checks, so that nothing after the failed print is limited.
  Full.reset();
  ASSERT_EQ(Responder.Messages().size(), 1u) << Responder.Keys().join(',').toStdString();
  const QString Told = Responder.Messages()[0].Text;
  // Only the beginning is compared; the reason that follows the colon is left open.
  EXPECT_TRUE(Told.startsWith("The file " + Pdf + " cannot be written: ")) << Told.toStdString();
  // The part written before the limit was reached must be removed, or the user could take it for a
  // complete report.
  EXPECT_FALSE(QFile::exists(Pdf));
  EXPECT_TRUE(D->BitBtnPrint->isEnabled());
  Responder.Clear();
  // The same dialog is used again, which shows that the failed print left it in working order.
  PrintThroughDialog(*D, Pdf);
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(',').toStdString();
  EXPECT_TRUE(QFile::exists(Pdf));

  // F12: an attachment that cannot be written is not sent.
  std::vector<TReportMail> Sent;
  TReportMailScope Mail([&](const TReportMail& M) { Sent.push_back(M); });
  Responder.Clear();
  {
    // The limit lasts for this block only, so the second mail below has room.
    FileSizeLimit Limit(2048);
    D->SendReportbyEMail1->trigger();
  }
  ASSERT_EQ(Responder.Messages().size(), 1u) << Responder.Keys().join(',').toStdString();
  // The attachment's file name is chosen by the program, so the text is searched for the fixed
  // part and not compared from its start.
  EXPECT_TRUE(Responder.Messages()[0].Text.contains(" cannot be written: ")) << Responder.Messages()[0].Text.toStdString();
  EXPECT_TRUE(Sent.empty());
  Responder.Clear();
  D->SendReportbyEMail1->trigger();
  EXPECT_TRUE(Responder.Messages().empty()) << Responder.Keys().join(',').toStdString();
  // One mail in all: the failed attempt was neither sent nor kept for later.
  EXPECT_EQ(Sent.size(), 1u);
}

}  // namespace
