// The accounts-payable reports on the seeded company with vendors and
// their opening balances, payables journal rows of vendor invoices, a
// return and payments over February to April 2018, the payments with the
// bills they settled, and open bills whose due dates lie around today:
// each report's figures against plain SQL over the company, the range
// edges, the empty selections, the rules of the calculated fields and
// every query text.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>

#include "core/base/command_registry.h"
#include "core/company/company_test_support.h"
#include "core/company/data_module.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/report/preview_window.h"
#include "platform/report/report_test_tools.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/scripted_responder.h"
#include "reports/ap_reports.h"
#include "printing/report_registry.h"
#include "reports/flow_test_support.h"
#include "reports/report_test_support.h"

namespace {

using namespace report_test;

TEST(ApReportRules, OpeningBalancesOfTheJournalAndTheBalanceReport) {
  // A stored opening of 1,000.00 and no earlier lines starts the journal
  // at -1,000.00; the balance report counts it as owed.
  EXPECT_DOUBLE_EQ(JournalNetOpening(Variant::Null(), Variant(1000.0)), -1000);
  EXPECT_DOUBLE_EQ(JournalNetOpening(Variant(400.0), Variant(1000.0)), -600);
  EXPECT_DOUBLE_EQ(JournalNetOpening(Variant(-250.0), Variant::Null()), -250);
  EXPECT_DOUBLE_EQ(BalanceNetOpening(Variant(1000.0), Variant::Null()), 1000);
  EXPECT_DOUBLE_EQ(BalanceNetOpening(Variant::Null(), Variant(-30.5)), -30.5);
}

// ------------------------------------------------------ seeded company

struct Vendor {
  const char* Code;
  const char* Name;
  const char* Type;
  double Opening;
};

// V04 has nothing at all; "V'Q" carries a quote; the run of seventeen "z"
// sorts after the open upper bound of fifteen.
const Vendor kVendors[] = {
    {"V01", "Vendor One", "V", 1000}, {"V02", "Vendor Two", "V", 0},      {"V'Q", "Quote Supplies", "V", 50},
    {"V03", "All Paid Ltd", "V", 0},  {"V04", "Quiet Vendor", "V", 20},  {"zzzzzzzzzzzzzzzzz", "Last Vendor", "V", 70},
    {"C01", "Customer One", "C", 0},
};

struct JnlRow {
  const char* JnlNo;
  int ItemNo;
  const char* Date;
  const char* AcCode;
  const char* MCode;
  const char* BillNo;
  double Dr, Cr;
  const char* VType;
};

// Line 1 of each posting is the payables line ("AP", account 2000).
const JnlRow kJnl[] = {
    {"VI0001", 1, "2018-02-10", "2000", "V01", "VI0001", 0, 800, "AP"},
    {"VI0001", 2, "2018-02-10", "5000", "V01", "VI0001", 800, 0, "VI"},
    {"VI0002", 1, "2018-03-05", "2000", "V01", "VI0002", 0, 500, "AP"},
    {"VI0002", 2, "2018-03-05", "5000", "V01", "VI0002", 500, 0, "VI"},
    {"VR0001", 1, "2018-03-10", "2000", "V01", "VR0001", 100, 0, "AP"},
    {"VR0001", 2, "2018-03-10", "5000", "V01", "VR0001", 0, 100, "VR"},
    {"VI0009", 1, "2018-03-15", "2000", "V01", "VI0009", 0, 0, "AP"},
    {"VP0001", 1, "2018-03-20", "2000", "V01", "", 400, 0, "AP"},
    {"VP0001", 2, "2018-03-20", "1050", "V01", "", 0, 400, "VP"},
    {"VI0003", 1, "2018-03-08", "2000", "V02", "VI0003", 0, 780, "AP"},
    {"VI0003", 2, "2018-03-08", "5000", "V02", "VI0003", 780, 0, "VI"},
    {"VP0002", 1, "2018-03-25", "2000", "V02", "", 780, 0, "AP"},
    {"VP0002", 2, "2018-03-25", "1050", "V02", "", 0, 780, "VP"},
    {"VP0003", 1, "2018-03-25", "2000", "V01", "", 50, 0, "AP"},
    {"VP0003", 2, "2018-03-25", "1050", "V01", "", 0, 50, "VP"},
    {"VI0004", 1, "2018-04-02", "2000", "V02", "VI0004", 0, 200, "AP"},
    {"VI0004", 2, "2018-04-02", "5000", "V02", "VI0004", 200, 0, "VI"},
    {"VP0004", 1, "2018-04-05", "2000", "V01", "", 10, 0, "AP"},
    {"VP0004", 2, "2018-04-05", "1050", "V01", "", 0, 10, "VP"},
    {"VI0005", 1, "2018-03-12", "2000", "V'Q", "VI0005", 0, 300, "AP"},
    {"VI0005", 2, "2018-03-12", "5000", "V'Q", "VI0005", 300, 0, "VI"},
};

struct Payment {
  const char* SqNo;
  const char* JnlNo;
  const char* Date;
  const char* MCode;
  const char* ChequeNo;
  double TotalPaid;
};

const Payment kPayments[] = {
    {"P1", "VP0001", "2018-03-20", "V01", "CHQ1", 400},
    {"P2", "VP0002", "2018-03-25", "V02", "CHQ2", 780},
    {"P3", "VP0003", "2018-03-25", "V01", "CHQ3", 50},
    {"P4", "VP0004", "2018-04-05", "V01", "CHQ4", 10},
};

struct PaidItem {
  const char* SqNo;
  int ItemNo;
  const char* BillNo;
  const char* MCode;
  double ItemTotal, Paid, Pay;
};

const PaidItem kPaidItems[] = {
    {"P1", 1, "VI0001", "V01", 800, 0, 300}, {"P1", 2, "VI0002", "V01", 500, 0, 100},
    {"P2", 1, "VI0003", "V02", 780, 0, 780}, {"P3", 1, "VI0001", "V01", 800, 300, 50},
    {"P4", 1, "VI0002", "V01", 500, 100, 10},
};

struct Bill {
  const char* BillNo;
  const char* MCode;
  const char* BillDate;
  int DaysPastDue;  // INT_MIN: no due date
  double ItemTotal, Paid;
  bool FullPaid;
  const char* CurCode;
  double CurRate, ForItemTotal;
  int Signal;
};

constexpr int kNoDueDate = INT32_MIN;

const Bill kBills[] = {
    {"VI0001", "V01", "2018-02-10", 45, 800, 350, false, "HKD", 1, 800, 1},
    {"VI0002", "V01", "2018-03-05", 0, 500, 110, false, "HKD", 1, 500, 1},
    {"VR0001", "V01", "2018-03-10", 1, 100, 0, false, "HKD", 1, 100, -1},
    {"VI0003", "V02", "2018-03-08", 100, 780, 780, true, "USD", 7.8, 100, 1},
    {"VI0004", "V02", "2018-04-02", kNoDueDate, 200, 0, false, "HKD", 1, 200, 1},
    {"VI0005", "V'Q", "2018-03-12", 91, 300, 0, false, "HKD", 1, 300, 1},
    {"VI0006", "V03", "2018-01-12", 20, 60, 60, true, "HKD", 1, 60, 1},
    {"SI0001", "C01", "2018-03-01", 5, 90, 0, false, "HKD", 1, 90, 1},
};

QString DateText(TDateTime D) { return QStringLiteral("DATE '") + FormatDateTime(QStringLiteral("yyyy-mm-dd"), D) + "'"; }

class ApReports : public SeededCompany {
 protected:
  TScriptedResponder Responder;

  void SetUp() override {
    SeededCompany::SetUp();
    if (HasFatalFailure()) return;
    SeedPayables();
  }

  static QString Q(const char* V) {
    QString T = QString::fromUtf8(V);
    return QStringLiteral("'") + T.replace(QLatin1Char('\''), QStringLiteral("''")) + QStringLiteral("'");
  }

  void SeedPayables() {
    for (const Vendor& V : kVendors)
      Exec(QStringLiteral("INSERT INTO Client (MCode, EName, MTYPE, Close, OPENINGBAL, CURBAL, MAINCONTACT, "
                          "MAINCONTACTTEL, TELNO, CurCode) VALUES (%1, %2, %3, FALSE, %4, %4, 'Ms Lee', '555-1', "
                          "'555-2', 'HKD')")
               .arg(Q(V.Code), Q(V.Name), Q(V.Type), Sql(V.Opening)));
    for (const JnlRow& J : kJnl)
      Exec(QStringLiteral("INSERT INTO Jnl (SqNo, ItemNo, JnlNo, RefNo, JnlDate, AcCode, ACPeriod, BillNo, MCode, Dr, "
                          "Cr, Remark1, VType, Source, ChequeNo) VALUES (%1, %2, %3, 'R', DATE '%4', %5, '201803', %6, "
                          "%7, %8, %9, 'Note', %10, 'VI', 'CHQ')")
               .arg(Q(J.JnlNo))
               .arg(J.ItemNo)
               .arg(Q(J.JnlNo), QLatin1String(J.Date), Q(J.AcCode), Q(J.BillNo), Q(J.MCode), Sql(J.Dr), Sql(J.Cr))
               .arg(Q(J.VType)));
    for (const Payment& P : kPayments)
      Exec(QStringLiteral("INSERT INTO VP (SqNo, JnlNo, RefNo, JnlDate, CurCode, CurRate, TotalPaid, ForTotalPaid, "
                          "MCode, ChequeNo, Remark1, Remark2) VALUES (%1, %2, '', DATE '%3', 'HKD', 1, %4, %4, %5, "
                          "%6, 'First note', 'Second note')")
               .arg(Q(P.SqNo), Q(P.JnlNo), QLatin1String(P.Date), Sql(P.TotalPaid), Q(P.MCode), Q(P.ChequeNo)));
    for (const PaidItem& I : kPaidItems)
      Exec(QStringLiteral("INSERT INTO InvPaidItem (SqNo, ItemNo, BillNo, MCode, ItemTotal, ForItemTotal, Paid, "
                          "ForPaid, Pay, ForPay) VALUES (%1, %2, %3, %4, %5, %5, %6, %6, %7, %7)")
               .arg(Q(I.SqNo))
               .arg(I.ItemNo)
               .arg(Q(I.BillNo), Q(I.MCode), Sql(I.ItemTotal), Sql(I.Paid), Sql(I.Pay)));
    for (const Bill& B : kBills) AddBill(B);
  }

  void AddBill(const Bill& B) {
    const QString Due = B.DaysPastDue == kNoDueDate ? QStringLiteral("NULL") : DateText(IncDay(Today(), -B.DaysPastDue));
    Exec(QStringLiteral("INSERT INTO InvUnpay (BillNo, BillDate, DueDate, MCode, ItemTotal, ForItemTotal, CurCode, "
                        "CurRate, OPaid, ForOPaid, Paid, ForPaid, VType, Source, FullPaid, Signal) VALUES (%1, DATE "
                        "'%2', %3, %4, %5, %6, %7, %8, 0, 0, %9, %9, 'VI', 'VI', %10, %11)")
             .arg(Q(B.BillNo), QLatin1String(B.BillDate), Due, Q(B.MCode), Sql(B.ItemTotal), Sql(B.ForItemTotal),
                  Q(B.CurCode), Sql(B.CurRate), Sql(B.Paid))
             .arg(QLatin1String(B.FullPaid ? "TRUE" : "FALSE"))
             .arg(B.Signal));
  }

  static TDateTime March1() { return EncodeDate(2018, 3, 1); }
  static TDateTime March31() { return EncodeDate(2018, 3, 31); }

  template <class D>
  std::unique_ptr<D> Show() {
    auto Dialog = std::make_unique<D>();
    Dialog->show();
    if (Dialog->wwDBDTFromDate != nullptr) {
      Dialog->wwDBDTFromDate->SetDate(March1());
      Dialog->wwDBDTToDate->SetDate(March31());
    }
    return Dialog;
  }

  static std::vector<double> Numbers(const TPageModel& M, const char* Component) {
    std::vector<double> Out;
    for (const Variant& V : ValuesOf(M, Component)) Out.push_back(V.IsNullOrEmpty() ? 0 : V.AsDouble());
    return Out;
  }
  static double Only(const TPageModel& M, const char* Component) {
    const std::vector<double> All = Numbers(M, Component);
    EXPECT_EQ(All.size(), 1u) << Component;
    return All.empty() ? 0 : All[0];
  }

  void SetRange(TReportDialog& D, const char* From, const char* To) {
    D.wwDBLCFrom->SetValue(QString::fromUtf8(From));
    D.wwDBLCTo->SetValue(QString::fromUtf8(To));
  }
};

// ------------------------------------------------- payment histories

TEST_F(ApReports, PaymentHistoryByVendorTotalsThePayOfTheSettledBills) {
  auto D = Show<TDlgVendorPayment>();
  // The boxes list vendors only, first and last by code.
  EXPECT_EQ(D->wwDBLCFrom->Value(), "V'Q");
  EXPECT_EQ(D->wwDBLCTo->Value(), "zzzzzzzzzzzzzzzzz");
  EXPECT_TRUE(Dm->taClient.Filtered());
  std::unique_ptr<TPageModel> M = Run(*D);
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCODE"), (QStringList{"V01", "V02"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextEName"), (QStringList{"Vendor One", "Vendor Two"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextJnlNo"), (QStringList{"VP0001", "VP0003", "VP0002"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextBILLNO"), (QStringList{"VI0001", "VI0002", "VI0001", "VI0003"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextBillDate"), (QStringList{"2018-02-10", "2018-03-05", "2018-02-10", "2018-03-08"}));
  const QString Items = QStringLiteral(
      "SELECT Sum(I.Pay) FROM InvPaidItem I, VP P WHERE I.SqNo = P.SqNo AND P.JnlDate BETWEEN DATE '2018-03-01' AND "
      "DATE '2018-03-31'");
  EXPECT_EQ(Numbers(*M, "ppDBCalcSubTotal"), (std::vector<double>{400, 50, 780}));
  EXPECT_EQ(Numbers(*M, "varSubTotal"),
            (std::vector<double>{Figure(Items + " AND P.MCode = 'V01'"), Figure(Items + " AND P.MCode = 'V02'")}));
  EXPECT_DOUBLE_EQ(Only(*M, "varTotal"), Figure(Items));
  EXPECT_DOUBLE_EQ(Only(*M, "varTotal"), 1230);
  EXPECT_EQ(D->RangeTextOfRun(), "V'Q - zzzzzzzzzzzzzzzzz; 2018-03-01 - 2018-03-31");

  // A period without payments in the range: "NoData", nothing printed.
  SetRange(*D, "V03", "V04");
  D->PrintReport(TReportSender::None);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
  EXPECT_FALSE(D->quVp.Active());
  D->close();
  EXPECT_FALSE(Dm->taClient.Filtered());
  EXPECT_TRUE(Dm->taClient.Filter().isEmpty());
}

TEST_F(ApReports, PaymentHistoryByDateTotalsThePaymentHeaders) {
  auto D = Show<TDlgVendorPaymentByDate>();
  std::unique_ptr<TPageModel> M = Run(*D);
  EXPECT_EQ(TextsOf(*M, "ppDBTextGroupJnlDate"), (QStringList{"2018-03-20", "2018-03-25"}));
  // Vendor One's payments under each of their days, each with its vendor.
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCODE"), (QStringList{"V01", "V02", "V01"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextEName"), (QStringList{"Vendor One", "Vendor Two", "Vendor One"}));
  const QString Headers = QStringLiteral("SELECT Sum(TotalPaid) FROM VP WHERE JnlDate ");
  EXPECT_EQ(Numbers(*M, "ppDBCalcDayTotal"),
            (std::vector<double>{Figure(Headers + "= DATE '2018-03-20'"), Figure(Headers + "= DATE '2018-03-25'")}));
  EXPECT_DOUBLE_EQ(Only(*M, "ppDBCalcGrandTotal"), Figure(Headers + "BETWEEN DATE '2018-03-01' AND DATE '2018-03-31'"));
  EXPECT_EQ(Numbers(*M, "ppDBCalcSubTotal"), (std::vector<double>{400, 780, 50}));
  // April alone; reversed dates are swapped.
  D->wwDBDTFromDate->SetDate(EncodeDate(2018, 4, 30));
  D->wwDBDTToDate->SetDate(EncodeDate(2018, 4, 1));
  M = Run(*D);
  EXPECT_EQ(TextsOf(*M, "ppDBTextJnlNo"), QStringList{"VP0004"});
  EXPECT_EQ(D->RangeTextOfRun(), "V'Q - zzzzzzzzzzzzzzzzz; 2018-04-01 - 2018-04-30");
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

// ---------------------------------------------------------- journal

TEST_F(ApReports, JournalOpeningsRunningBalancesAndGrandTotals) {
  auto D = Show<TDlgAPJournal>();
  EXPECT_TRUE(D->cbZero->isChecked());
  std::unique_ptr<TPageModel> M = Run(*D);
  // Vendors with payables lines in March only.
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCODE"), (QStringList{"V'Q", "V01", "V02"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextEName"), (QStringList{"Quote Supplies", "Vendor One", "Vendor Two"}));
  const QString Ap = QStringLiteral("SELECT Sum(Dr-Cr) FROM Jnl WHERE VType = 'AP' AND MCode = '%1' AND JnlDate %2");
  std::vector<double> Openings, Balances;
  double TotalBal = 0;
  for (const char* Code : {"V'Q", "V01", "V02"}) {
    const QString C = QString::fromLatin1(Code).replace("'", "''");
    const double Opening = Figure(Ap.arg(C, "< DATE '2018-03-01'")) -
                           Figure(QStringLiteral("SELECT OPENINGBAL FROM Client WHERE MCode = '%1'").arg(C));
    Openings.push_back(Opening);
    double Balance = Opening;
    ledger_check::ReadRows(*Dm,
                           QStringLiteral("SELECT Dr-Cr FROM Jnl WHERE VType = 'AP' AND MCode = '%1' AND (Dr <> 0 OR "
                                          "Cr <> 0) AND JnlDate BETWEEN DATE '2018-03-01' AND DATE '2018-03-31' ORDER "
                                          "BY JnlDate, JnlNo")
                               .arg(C)
                               .toUtf8()
                               .constData(),
                           [&](TDataSet& Q) {
                             Balance += Q.Fields()[0]->AsFloat();
                             Balances.push_back(Balance);
                           });
    EXPECT_NEAR(Balance, Opening + Figure(Ap.arg(C, "BETWEEN DATE '2018-03-01' AND DATE '2018-03-31'")), 1e-9);
    TotalBal += Balance;
  }
  EXPECT_EQ(Numbers(*M, "ppDBTextNetOpening"), Openings);
  // V01: 1,000.00 stored and 800.00 billed in February: -1,800.00.
  EXPECT_DOUBLE_EQ(Openings[1], -1800);
  EXPECT_EQ(Numbers(*M, "ppBalance"), Balances);
  // The line with neither debit nor credit is not listed.
  EXPECT_FALSE(TextsOf(*M, "ppDBTextBillNo").contains("VI0009"));
  const QString Range = QStringLiteral(
      "FROM Jnl WHERE VType = 'AP' AND JnlDate BETWEEN DATE '2018-03-01' AND DATE '2018-03-31' AND MCode IN ('V''Q', "
      "'V01', 'V02')");
  EXPECT_DOUBLE_EQ(Only(*M, "varTotalDr"), Figure("SELECT Sum(Dr) " + Range));
  EXPECT_DOUBLE_EQ(Only(*M, "varTotalCr"), Figure("SELECT Sum(Cr) " + Range));
  EXPECT_NEAR(Only(*M, "varTotalBal"), TotalBal, 1e-9);
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

TEST_F(ApReports, JournalWithEveryVendorAndItsEmptySelections) {
  auto D = Show<TDlgAPJournal>();
  // Cleared: every vendor of the range; one without lines prints its
  // opening as its balance, and its zero sums do not carry the previous
  // vendor's.
  D->cbZero->setChecked(false);
  SetRange(*D, "V01", "V04");
  std::unique_ptr<TPageModel> M = Run(*D);
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCODE"), (QStringList{"V01", "V02", "V03", "V04"}));
  EXPECT_EQ(Numbers(*M, "ppDBTextNetOpening").back(), -20);
  EXPECT_EQ(Numbers(*M, "ppDBCalcTotalDr"), (std::vector<double>{550, 780, 0, 0}));
  const double V01 = -1800 + 550 - 500, V02 = 0 + 780 - 780;
  EXPECT_NEAR(Only(*M, "varTotalBal"), V01 + V02 + 0 - 20, 1e-9);
  EXPECT_DOUBLE_EQ(Only(*M, "varTotalDr"), 550 + 780);

  struct Case {
    bool Skip;
    const char* From;
    const char* To;
    bool NoData;
  };
  for (const Case& C : {Case{true, "V03", "V04", true}, {false, "V03", "V04", false}, {false, "X1", "X2", true},
                        {true, "C01", "C01", true}}) {
    SCOPED_TRACE(testing::Message() << C.Skip << " " << C.From);
    Responder.Clear();
    D->cbZero->setChecked(C.Skip);
    SetRange(*D, C.From, C.To);
    D->PrintReport(TReportSender::None);
    EXPECT_EQ(Responder.Keys(), C.NoData ? QStringList{"NoData"} : QStringList{});
    if (C.NoData) {
      EXPECT_FALSE(D->quVendor.Active());
    }
  }
}

// --------------------------------------------------------- balances

TEST_F(ApReports, VendorBalanceAtADateAgreesWithTheJournal) {
  auto D = Show<TDlgVendorBalance>();
  EXPECT_EQ(D->wwDBDTAsDate->Date(), std::optional<TDateTime>(Today()));
  D->wwDBDTAsDate->SetDate(March31());
  std::unique_ptr<TPageModel> M = Run(*D);
  const QStringList Codes = TextsOf(*M, "ppDBTextMCODE");
  EXPECT_EQ(Codes, (QStringList{"V'Q", "V01", "V02", "V03", "V04", "zzzzzzzzzzzzzzzzz"}));
  const std::vector<double> Balances = Numbers(*M, "ppDBTextNetOpening");
  double Total = 0;
  for (int I = 0; I < Codes.size(); ++I) {
    const QString C = QString(Codes[I]).replace("'", "''");
    const double Expected =
        Figure(QStringLiteral("SELECT OPENINGBAL FROM Client WHERE MCode = '%1'").arg(C)) +
        Figure(QStringLiteral("SELECT Sum(Cr-Dr) FROM Jnl WHERE VType = 'AP' AND MCode = '%1' AND JnlDate <= DATE "
                              "'2018-03-31'")
                   .arg(C));
    EXPECT_NEAR(Balances[I], Expected, 1e-9) << Codes[I].toStdString();
    Total += Expected;
  }
  EXPECT_NEAR(Only(*M, "ppDBCalcNetOpening"), Total, 1e-9);
  // The books agree: the balances add up to the payables account's credit
  // balance at that date plus the stored openings, which no journal row
  // carries.
  EXPECT_NEAR(Total,
              Figure("SELECT Sum(Cr-Dr) FROM Jnl WHERE AcCode = '2000' AND JnlDate <= DATE '2018-03-31'") +
                  Figure("SELECT Sum(OPENINGBAL) FROM Client WHERE MType = 'V'"),
              1e-9);
  // Each equals minus the journal's last running balance at that to-date.
  auto J = Show<TDlgAPJournal>();
  J->cbZero->setChecked(false);
  std::unique_ptr<TPageModel> JM = Run(*J);
  ASSERT_EQ(TextsOf(*JM, "ppDBTextMCODE"), Codes);
  EXPECT_NEAR(Only(*JM, "varTotalBal"), -Total, 1e-9);

  // An empty as-at date counts every line (April's too).
  D->wwDBDTAsDate->SetDate(std::nullopt);
  M = Run(*D);
  EXPECT_DOUBLE_EQ(Numbers(*M, "ppDBTextNetOpening")[1], 1000 + 800 + 500 - 100 - 400 - 50 - 10);
  EXPECT_EQ(D->RangeTextOfRun(), "V'Q - zzzzzzzzzzzzzzzzz");
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

// The codes are bound, not spliced: a quote in a code selects what it
// names and nothing else.
TEST_F(ApReports, VendorBalanceTakesCodesWithQuotes) {
  auto D = Show<TDlgVendorBalance>();
  struct Case {
    const char* From;
    const char* To;
    QStringList Codes;
  };
  for (const Case& C : {Case{"V'Q", "V'Q", {"V'Q"}}, {"V'", "V'Z", {"V'Q"}}, {"V' OR ''='", "V'", {}},
                        {"", "V01", {"V'Q", "V01"}}, {"V04", "", {"V04"}}}) {
    SCOPED_TRACE(C.From);
    Responder.Clear();
    SetRange(*D, C.From, C.To);
    std::unique_ptr<TPageModel> M = Run(*D);
    if (C.Codes.isEmpty()) {
      EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
      EXPECT_FALSE(D->quVendor.Active());
      continue;
    }
    EXPECT_EQ(TextsOf(*M, "ppDBTextMCODE"), C.Codes);
  }
  // An empty "to" code stops at fifteen "z": the seventeen are outside.
  EXPECT_EQ(D->PrintTo, QString(15, 'z'));
}

// ------------------------------------------------ outstanding and aging

TEST_F(ApReports, OutstandingBillsAreTheOpenBillsWithWhatIsLeft) {
  auto D = Show<TDlgVendorUnpaid>();
  std::unique_ptr<TPageModel> M = Run(*D);
  // V02's only open bill has no due date; V03 has none open and is not
  // printed.
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCODE"), (QStringList{"V'Q", "V01", "V02"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextBILLNO"), (QStringList{"VI0005", "VI0001", "VI0002", "VR0001", "VI0004"}));
  const QString Open = QStringLiteral("FROM InvUnpay WHERE FullPaid = FALSE AND MCode IN ('V''Q', 'V01', 'V02')");
  EXPECT_DOUBLE_EQ(Only(*M, "varItemTotal"), Figure("SELECT Sum(ItemTotal) " + Open));
  EXPECT_DOUBLE_EQ(Only(*M, "varPaid"), Figure("SELECT Sum(Paid) " + Open));
  EXPECT_DOUBLE_EQ(Only(*M, "varBalance"), Figure("SELECT Sum(ItemTotal - Paid) " + Open));
  EXPECT_EQ(Numbers(*M, "ppDBTextBalance"), (std::vector<double>{300, 450, 390, 100, 200}));
  // Currency, rate and original amount only where they are not zero.
  EXPECT_EQ(TextsOf(*M, "ppDBTextCurRate").value(0), "1.0000");
  const double Outstanding = Only(*M, "varBalance");

  // The aging's five columns add up to the same less the bill without a
  // due date.
  auto A = Show<TDlgVendorAging>();
  std::unique_ptr<TPageModel> AM = Run(*A);
  double Aged = 0;
  for (const char* C : {"ppDBCalcCurrentAmt", "ppDBCalc1-30DaysAmt", "ppDBCalc31-60DaysAmt", "ppDBCalc61-90DaysAmt",
                        "ppDBCalcOver90DaysAmt"})
    Aged += Only(*AM, C);
  EXPECT_NEAR(Aged, Outstanding - 200, 1e-9);

  // An open customer bill in the range passes the empty test; no vendor
  // prints.
  SetRange(*D, "C01", "C01");
  M = Run(*D);
  EXPECT_TRUE(Responder.Keys().isEmpty());
  EXPECT_TRUE(TextsOf(*M, "ppDBTextMCODE").isEmpty());
  // Nothing open at all: "NoData".
  SetRange(*D, "V03", "V03");
  D->PrintReport(TReportSender::None);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
  EXPECT_FALSE(D->quUnpay.Active());
}

// A bill owed the other way prints its figures in parentheses in every
// money column, the original amount included: one sign convention.
TEST_F(ApReports, OutstandingBillsShowANegativeFigureAlikeInEveryColumn) {
  AddBill({"CN0001", "V02", "2018-03-12", 1, -12, 0, false, "USD", 1, -12, 1});
  auto D = Show<TDlgVendorUnpaid>();
  SetRange(*D, "V02", "V02");
  std::unique_ptr<TPageModel> M = Run(*D);
  ASSERT_EQ(TextsOf(*M, "ppDBTextBILLNO").indexOf("CN0001"), 0);
  for (const char* Column : {"ppDBTextItemTotal", "ppDBTextBalance", "ppDBTextFORITEMTOTAL"})
    EXPECT_EQ(TextsOf(*M, Column).value(0), "(12.00)") << Column;
}

// Ages on and around each column's edges, counted from the engine's
// current date as the test runs.
TEST_F(ApReports, AgingPutsEachBillInTheColumnOfItsAge) {
  struct Case {
    int Age;
    const char* Column;  // null: no column
  };
  const Case Cases[] = {{-5, "CurrentAmt"},   {0, "CurrentAmt"},    {1, "1-30DaysAmt"},   {30, "1-30DaysAmt"},
                        {31, "31-60DaysAmt"}, {60, "31-60DaysAmt"}, {61, "61-90DaysAmt"}, {90, "61-90DaysAmt"},
                        {91, "Over90DaysAmt"}, {kNoDueDate, nullptr}};
  // One vendor per case, with one open bill of 10.00 left of 12.00 and,
  // fully paid but for 0.25, another of the same age.
  int N = 0;
  for (const Case& C : Cases) {
    const QByteArray Code = QStringLiteral("AG%1").arg(N, 2, 10, QLatin1Char('0')).toLatin1();
    const QByteArray Bill1 = Code + "A", Bill2 = Code + "B";
    Exec(QStringLiteral("INSERT INTO Client (MCode, EName, MTYPE, Close) VALUES ('%1', 'Aged', 'V', FALSE)")
             .arg(QLatin1String(Code)));
    AddBill({Bill1.constData(), Code.constData(), "2018-01-01", C.Age, 12, 2, false, "HKD", 1, 12, 1});
    AddBill({Bill2.constData(), Code.constData(), "2018-01-01", C.Age, 5, 4.75, true, "HKD", 1, 5, 1});
    ++N;
  }
  auto D = Show<TDlgVendorAging>();
  SetRange(*D, "AG", "AGZ");
  std::unique_ptr<TPageModel> M = Run(*D);
  ASSERT_EQ(TextsOf(*M, "ppDBTextMCODE").size(), N);
  const char* Columns[] = {"CurrentAmt", "1-30DaysAmt", "31-60DaysAmt", "61-90DaysAmt", "Over90DaysAmt"};
  for (const char* Column : Columns) {
    const QString Name = QStringLiteral("ppDBText") + QLatin1String(Column);
    const QStringList Texts = TextsOf(*M, Name);
    for (int I = 0; I < N; ++I) {
      SCOPED_TRACE(testing::Message() << "age " << Cases[I].Age << " column " << Column);
      const bool Here = Cases[I].Column != nullptr && QLatin1String(Cases[I].Column) == QLatin1String(Column);
      // What is left of both bills; blank where the column has nothing.
      EXPECT_EQ(Texts.value(I), Here ? QString("10.25") : QString());
    }
  }

  // A vendor whose bills are all paid is not listed; an empty range says
  // "NoData".
  SetRange(*D, "V03", "V03");
  D->PrintReport(TReportSender::None);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
  EXPECT_FALSE(D->quVendor.Active());
}

// ------------------------------------------------------ vendor list

TEST_F(ApReports, VendorInformationListsTheVendorsOfTheRange) {
  auto D = Show<TDlgVendorInformation>();
  SetRange(*D, "V01", "");
  std::unique_ptr<TPageModel> M = Run(*D);
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCODE"), (QStringList{"V01", "V02", "V03", "V04"}));
  EXPECT_EQ(TextsOf(*M, "ppDBTextMAINCONTACT").value(0), "Ms Lee");
  EXPECT_EQ(D->RangeTextOfRun(), "V01 - zzzzzzzzzzzzzzz");
  // Reversed codes are swapped.
  SetRange(*D, "V02", "V01");
  M = Run(*D);
  EXPECT_EQ(TextsOf(*M, "ppDBTextMCODE"), (QStringList{"V01", "V02"}));
  EXPECT_EQ(D->RangeTextOfRun(), "V01 - V02");
  SetRange(*D, "C01", "C01");
  D->PrintReport(TReportSender::None);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
}

// ----------------------------------------------------------- voucher

TEST_F(ApReports, VoucherPrintsEachVoucherOnceAndKeepsTheFullList) {
  auto D = Show<TdlgAcApVoucher>();
  const int AllLines = int(Figure("SELECT Count(*) FROM Jnl WHERE VType = 'AP'"));
  EXPECT_EQ(D->quJnl.RecordCount(), AllLines);
  EXPECT_EQ(D->wwDBLCFrom->Value(), "VI0001");
  EXPECT_EQ(D->wwDBLCTo->Value(), "VR0001");
  const QStringList Shown = {"ppDBTextJnlNo", "ppDBTextAcCode", "ppDBTextAcName", "ppDBCalcTotalDr",
                             "ppDBCalcTotalCr", "ppDBTextVendorName"};
  SetRange(*D, "VP0001", "VP0002");
  std::map<QString, QStringList> M = Previewed(*D, Shown);
  EXPECT_EQ(M["ppDBTextJnlNo"], (QStringList{"VP0001", "VP0002"}));
  // Each voucher's lines once, and its debits equal its credits.
  EXPECT_EQ(M["ppDBTextAcCode"], (QStringList{"2000", "1050", "2000", "1050"}));
  EXPECT_EQ(M["ppDBCalcTotalDr"], M["ppDBCalcTotalCr"]);
  EXPECT_EQ(M["ppDBCalcTotalDr"], (QStringList{"400.00", "780.00"}));
  EXPECT_EQ(M["ppDBTextVendorName"], (QStringList{"Vendor One", "Vendor Two"}));
  EXPECT_EQ(M["ppDBTextAcName"], (QStringList{"Accounts Payable", "Cash in Bank", "Accounts Payable", "Cash in Bank"}));
  // Back on the full list with the numbers the user chose.
  EXPECT_EQ(D->quJnl.RecordCount(), AllLines);
  EXPECT_EQ(D->wwDBLCFrom->text(), "VP0001");
  EXPECT_EQ(D->wwDBLCTo->text(), "VP0002");

  // Nothing in the range: "NoData", and the full list again.
  SetRange(*D, "X1", "X2");
  D->PrintReport(TReportSender::None);
  EXPECT_EQ(Responder.Keys(), QStringList{"NoData"});
  EXPECT_EQ(D->quJnl.RecordCount(), AllLines);
  EXPECT_EQ(D->wwDBLCFrom->text(), "X1");
  EXPECT_EQ(D->wwDBLCTo->text(), "X2");
  // An empty "to" number: twenty "z".
  SetRange(*D, "VR0001", "");
  D->PrintReport(TReportSender::None);
  EXPECT_EQ(D->PrintTo, QString(20, 'z'));
  // The voucher keeps its own paper whatever the preferences say.
  Exec("UPDATE Default SET PaperSize = 'LE'");
  D->LoadFormat();
  EXPECT_EQ(D->ppReport1.Layout().Page.PaperName, "A5");
}

// ------------------------------------------------------ every query

TEST_F(ApReports, EveryQueryTextRunsOnTheCompanyDatabase) {
  auto P = Show<TDlgVendorPayment>();
  auto B = Show<TDlgVendorPaymentByDate>();
  auto J = Show<TDlgAPJournal>();
  auto V = Show<TDlgVendorBalance>();
  auto U = Show<TDlgVendorUnpaid>();
  auto A = Show<TDlgVendorAging>();
  auto I = Show<TDlgVendorInformation>();
  V->wwDBDTAsDate->SetDate(March31());
  const std::pair<TReportDialog*, std::vector<TVODQuery*>> Runs[] = {
      {P.get(), {&P->quVp}},
      {B.get(), {&B->quVp}},
      {J.get(), {&J->quOpening, &J->quVendor, &J->quApJnl}},
      {V.get(), {&V->quBalance, &V->quVendor}},
      {U.get(), {&U->quVendor, &U->quUnpay}},
      {A.get(), {&A->quVendor, &A->qu0, &A->qu30, &A->qu60, &A->qu120}},
      {I.get(), {&I->quVendor}},
  };
  for (const auto& [Dialog, Queries] : Runs) {
    Dialog->PrintReport(TReportSender::None);
    for (TVODQuery* Q : Queries) {
      SCOPED_TRACE(Dialog->objectName().toStdString() + " " + Q->Name.toStdString());
      Q->Close();
      ASSERT_NO_THROW(Q->Open());
      EXPECT_FALSE(Q->IsEmpty());
      Q->Close();
    }
  }
  // The journal's other vendor text, with every vendor asked for.
  J->cbZero->setChecked(false);
  J->PrintReport(TReportSender::None);
  J->quVendor.Close();
  ASSERT_NO_THROW(J->quVendor.Open());
  EXPECT_FALSE(J->quVendor.IsEmpty());
  // The sixty-one to ninety days' column has no bill of the seed; its
  // text runs all the same.
  A->qu90.Close();
  ASSERT_NO_THROW(A->qu90.Open());
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

TEST_F(ApReports, MainWindowCommandsOpenTheEightDialogs) {
  RegisterReportCommands();
  for (const char* Command :
       {"AccountPayableVoucher1", "AccountPayableJournalReport11", "VendorBalanceReport1", "UnpaidVendorInvoiceReport1",
        "VendorAgingReport1", "VendorInvoicePaymentHistoryReport1", "VendorPaymentHistorybyDate1",
        "VendorInformationDetailList1"})
    EXPECT_TRUE(CommandDispatcher().Has(Command)) << Command;
}

// Pictures of the eight dialogs in the three languages and page 1 of each
// report, for a person to look at.
TEST_F(ApReports, Pictures) {
  const QString Dir = company_test::ScreenshotDir();
  const char* Codes[] = {"English", "BIG5", "GB"};
  const char* Suffix[] = {"en", "zh_TW", "zh_CN"};
  for (int Lang = langEnglish; Lang <= langSimplified; ++Lang) {
    LangDispatcher().SetActiveLanguage(Lang);
    LanguageCode = QString::fromLatin1(Codes[Lang - 1]);
    std::vector<std::unique_ptr<TReportDialog>> Dialogs;
    Dialogs.push_back(Show<TDlgVendorPayment>());
    Dialogs.push_back(Show<TDlgVendorPaymentByDate>());
    Dialogs.push_back(Show<TDlgAPJournal>());
    Dialogs.push_back(Show<TDlgVendorBalance>());
    Dialogs.push_back(Show<TDlgVendorUnpaid>());
    Dialogs.push_back(Show<TDlgVendorAging>());
    Dialogs.push_back(Show<TDlgVendorInformation>());
    for (auto& D : Dialogs) {
      const QString Stem = Dir + "/" + D->objectName() + "_" + Suffix[Lang - 1];
      company_test::SaveWindowPicture(D.get(), Stem + ".png");
      D->PrintReport(TReportSender::None);
      // Every caption of the built-in layout has its text in this language.
      for (const QString& Line : AllLines(*D->ppReport1.Generate()))
        EXPECT_FALSE(Line.contains(QRegularExpression("\\brl[A-Z]"))) << Line.toStdString();
      const QString Pdf = Stem + ".pdf";
      D->ppReport1.PrintToFile(Pdf, TFileFormat::PDF);
      RunTool("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", Pdf, Stem + "_page1"});
      EXPECT_TRUE(QFile::exists(Stem + "_page1.png")) << Stem.toStdString();
      QFile::remove(Pdf);
    }
    // The voucher prints from its preview (its run ends on the full list).
    auto V = Show<TdlgAcApVoucher>();
    const QString Stem = Dir + "/" + V->objectName() + "_" + Suffix[Lang - 1];
    company_test::SaveWindowPicture(V.get(), Stem + ".png");
    SetRange(*V, "VI0001", "VI0001");
    company_test::ModalScript Preview;
    WhenPreviewMade(Preview, [&](TfmReportPreview* P) {
      V->ppReport1.PrintToFile(Stem + ".pdf", TFileFormat::PDF);
      P->close();
    });
    V->BitBtnPreview->click();
    EXPECT_TRUE(Preview.Done());
    for (const QString& Line : AllLines(*V->ppReport1.Generate()))
      EXPECT_FALSE(Line.contains(QRegularExpression("\\brl[A-Z]"))) << Line.toStdString();
    RunTool("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", Stem + ".pdf", Stem + "_page1"});
    EXPECT_TRUE(QFile::exists(Stem + "_page1.png")) << Stem.toStdString();
    QFile::remove(Stem + ".pdf");
  }
  LangDispatcher().SetActiveLanguage(langEnglish);
  LanguageCode = "English";
  EXPECT_TRUE(Responder.Keys().isEmpty());
}

}  // namespace
