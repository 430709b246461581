#include "accounting/periods/year_end.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "accounting/periods/accounting_periods.h"
#include "accounting/periods/financial_year_setup.h"
#include "core/company/company_test_support.h"
#include "core/books/general_ledger.h"
#include "core/books/ledger_test_support.h"
#include "shell/main_form.h"
#include "core/books/stock_party_check.h"
#include "engine/foundation/fault_file.h"
#include "platform/data/fields.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/scripted_responder.h"
#include "tests/support/child_process.h"

#include <signal.h>
#include <unistd.h>

namespace {

using ledger_check::Num;
using ledger_check::ReadRows;
using ledger_check::Str;

TDateTime Day(int Y, int M, int D) { return EncodeDate(Y, M, D); }
QString Iso(TDateTime T) { return FormatDateTime("yyyy-mm-dd", T); }

// Every table the year end reads or writes, whole, for "nothing changed".
const char* const kAllTables[] = {
    "AcChart", "AcBal", "Period", "Company", "acdef",  "Client",      "Stock",  "StockJnl", "Po",     "PoItem",
    "So",      "SoItem", "InvUnpay", "UNo",  "Jnl",    "SI",          "SIItem", "SR",       "SRItem", "Vi",
    "ViItem",  "Vr",     "VrItem",   "SA",   "SAItem", "DN",          "DNItem", "TV",       "CP",     "VP",
    "InvPaidItem", "CM", "CMItem",   "CMP",  "CMPaid", "Quot",        "QuotItem"};

// The tables a closed year leaves empty.
const char* const kEmptiedTables[] = {"SI", "SIItem", "SR", "SRItem", "Vi",     "ViItem", "Vr",
                                      "VrItem", "SA", "SAItem", "DN",  "DNItem", "TV",     "CP",
                                      "VP", "InvPaidItem", "CM", "CMItem", "CMP", "CMPaid", "StockJnl", "Jnl"};

// A small shop's year 2018 on a chart of its own:
//   1000 cash, 1100 (type 49) and 2000 (type 20), level 6 details;
//   3000 header over 3800 retained earnings (a level-3 detail, -2000);
//   4000 income header over 4100 (level 6) and 4200 (level-3 detail);
//   5000 cost of goods, 6000 and 6100 other expenses (types 70 and 99).
// The journal gives income of 1000 and 500, cost of goods 600 and other
// expenses 200 + 100, all through cash.
class YearEnd : public ledger_test::LedgerCompany {
 protected:
  void SetUp() override {
    LedgerCompany::SetUp();
    PeriodCount = 12;
    Seed();
  }
  void TearDown() override {
    LangDispatcher().SetActiveLanguage(langEnglish);
    LedgerCompany::TearDown();
  }

  void Exec(const QString& Sql) { Dm->ExecSQL(Dm->dbKRV, Sql); }
  void Account(const char* Code, const char* Type, const char* Level, bool Detail, const char* Up, double Opening) {
    Exec(QStringLiteral("INSERT INTO AcChart (AcCode, EName, AcType, ACLevel, DetailAc, ULCode, OpeningBal, CurBal) "
                        "VALUES ('%1', '%1', '%2', '%3', %4, '%5', %6, %6)")
             .arg(QLatin1String(Code), QLatin1String(Type), QLatin1String(Level),
                  QLatin1String(Detail ? "TRUE" : "FALSE"), QLatin1String(Up))
             .arg(Opening));
  }
  void Move(const char* DrCode, const char* CrCode, TDateTime Date, double Amount) {
    const QString N = QString::number(++Moves);
    for (int Item = 1; Item <= 2; ++Item)
      Exec(QStringLiteral("INSERT INTO Jnl (SqNo, ItemNo, JnlNo, JnlDate, AcCode, ACPeriod, Dr, Cr) VALUES "
                          "('S%1', %2, 'J%1', DATE '%3', '%4', '%5', %6, %7)")
               .arg(N)
               .arg(Item)
               .arg(Iso(Date), QLatin1String(Item == 1 ? DrCode : CrCode), PeriodOfDate(Date))
               .arg(Item == 1 ? Amount : 0)
               .arg(Item == 1 ? 0 : Amount));
  }
  void Seed() {
    Exec("DELETE FROM AcChart");
    Exec("DELETE FROM AcBal");
    Exec("DELETE FROM Jnl");
    Account("1000", "10", "6", true, "", 2000);
    Account("1100", "49", "6", true, "", 50);
    Account("2000", "20", "6", true, "", -50);
    Account("3000", "40", "1", false, "", -2000);
    Account("3800", "45", "3", true, "3000", -2000);
    Account("4000", "50", "1", false, "", 0);
    Account("4100", "50", "6", true, "4000", 0);
    Account("4200", "59", "3", true, "4000", 0);
    Account("5000", "60", "6", true, "", 0);
    Account("6000", "70", "6", true, "", 0);
    Account("6100", "99", "6", true, "", 0);
    Exec("UPDATE acdef SET RetainedEarning = '3800'");
    Move("1000", "4100", Day(2018, 2, 1), 1000);
    Move("1000", "4200", Day(2018, 5, 1), 500);
    Move("5000", "1000", Day(2018, 6, 1), 600);
    Move("6000", "1000", Day(2018, 9, 1), 200);
    Move("6100", "1000", Day(2018, 12, 31), 100);
    SetUpAccountingYear(*Dm, Day(2018, 1, 1), 12);

    // Items: P1 with 5 at the start and 10 in, 3 out; P2 a service.
    Exec("INSERT INTO Stock (StockCode, STOCKTYPE, OPENINGQTY, OnHandQty, SOQTY, POQTY) VALUES "
         "('P1', 'P', 5, 12, 3, 4), ('P2', 'S', 0, 0, 0, 0)");
    Exec("INSERT INTO StockJnl (SqNo, ItemNo, SItemNo, BillNo, StockCode, JnlDate, Qty, Signal) VALUES "
         "('V1', 1, 0, 'VI1', 'P1', DATE '2018-03-01', 10, 1), ('I1', 1, 0, 'SI1', 'P1', DATE '2018-04-01', 3, -1)");
    // Orders: PO1 waits for 6 of 10; PO2 came in whole; PO3 came in beyond
    // what was ordered (3 of which 5 received). SO1 went out whole, SO2
    // waits for 3 of 4.
    Exec("INSERT INTO Po (SqNo, BillNo, BillDate) VALUES ('P1', 'PO1', DATE '2018-03-01'), "
         "('P2', 'PO2', DATE '2018-03-02'), ('P3', 'PO3', DATE '2018-03-03')");
    Exec("INSERT INTO PoItem (SqNo, ItemNo, BillNo, StockCode, Qty, ShipedQty, OpeningQty, CompletedQty) VALUES "
         "('P1', 1, 'PO1', 'P1', 10, 4, 0, 4), ('P2', 1, 'PO2', 'P1', 5, 5, 0, 5), "
         "('P2', 2, 'PO2', 'P1', 2, 2, 0, 2), ('P3', 1, 'PO3', 'P1', 3, 5, 0, 5)");
    Exec("INSERT INTO So (SqNo, BillNo, BillDate) VALUES ('O1', 'SO1', DATE '2018-03-01'), "
         "('O2', 'SO2', DATE '2018-03-02')");
    Exec("INSERT INTO SoItem (SqNo, ItemNo, BillNo, StockCode, Qty, ShipedQty, OpeningQty, CompletedQty) VALUES "
         "('O1', 1, 'SO1', 'P1', 8, 8, 0, 8), ('O2', 1, 'SO2', 'P1', 4, 1, 0, 1)");
    Exec("INSERT INTO Quot (SqNo, BillNo, BillDate) VALUES ('Q1', 'QU1', DATE '2018-05-05')");
    Exec("INSERT INTO QuotItem (SqNo, ItemNo, BillNo, StockCode, Qty) VALUES ('Q1', 1, 'QU1', 'P1', 2)");

    // Bills: B1 paid to 0.004 (settled), B2 to 0.01 (open), B3 unpaid in
    // US dollars, B5 paid whole; B4 the vendor's, part paid.
    Exec("INSERT INTO Client (MCode, MTYPE, CURBAL, OPENINGBAL, CurCode) VALUES "
         "('C1', 'C', 1250.014, 0, 'HKD'), ('V1', 'V', 200, 0, 'HKD'), ('C2', 'C', 0, 0, 'HKD')");
    Exec("INSERT INTO InvUnpay (BillNo, BillDate, SqNo, MCode, ItemTotal, ForItemTotal, Paid, ForPaid, OPaid, "
         "ForOPaid, CurCode, CurRate, VType, Source, FullPaid) VALUES "
         "('B1', DATE '2018-04-01', 'I1', 'C1', 100, 100, 99.996, 99.996, 0, 0, 'HKD', 1, 'SI', 'SI', TRUE), "
         "('B2', DATE '2018-04-02', 'I2', 'C1', 100, 100, 99.99, 99.99, 0, 0, 'HKD', 1, 'SI', 'SI', FALSE), "
         "('B3', DATE '2018-04-03', 'I3', 'C1', 1250, 160, 0, 0, 0, 0, 'USD', 7.8125, 'SI', 'SI', FALSE), "
         "('B4', DATE '2018-04-04', 'V1', 'V1', 300, 300, 100, 100, 0, 0, 'HKD', 1, 'VI', 'VI', FALSE), "
         "('B5', DATE '2018-04-05', 'I5', 'C2', 50, 50, 50, 50, 0, 0, 'HKD', 1, 'SI', 'SI', TRUE)");
    Exec("INSERT INTO UNo (UNo, SqNo, Type) VALUES ('B1', 'I1', 'SI'), ('B2', 'I2', 'SI'), ('B3', 'I3', 'SI'), "
         "('B4', 'V1', 'VI'), ('B5', 'I5', 'SI'), ('TV1', 'T1', 'TV'), ('CM1', 'M1', 'CM')");

    // One of each transaction the year end clears.
    const struct {
      const char* Table;
      const char* Columns;
      const char* Values;
    } Rows[] = {
        {"SI", "SqNo, BillNo, BILLDATE", "'I1', 'SI1', DATE '2018-04-01'"},
        {"SIItem", "SqNo, ITEMNO, BillNo", "'I1', 1, 'SI1'"},
        {"SR", "SqNo, BillNo, BILLDATE", "'R1', 'SR1', DATE '2018-04-11'"},
        {"SRItem", "SqNo, ITEMNO, BillNo", "'R1', 1, 'SR1'"},
        {"Vi", "SqNo, BillNo, BILLDATE", "'V1', 'VI1', DATE '2018-03-01'"},
        {"ViItem", "SqNo, ITEMNO, BillNo", "'V1', 1, 'VI1'"},
        {"Vr", "SqNo, BillNo, BILLDATE", "'W1', 'VR1', DATE '2018-03-11'"},
        {"VrItem", "SqNo, ITEMNO, BillNo", "'W1', 1, 'VR1'"},
        {"SA", "SqNo, BillNo, BillDate", "'A1', 'SA1', DATE '2018-06-01'"},
        {"SAItem", "SqNo, ITEMNO, BillNo", "'A1', 1, 'SA1'"},
        {"DN", "SqNo, BillNo, BILLDATE", "'D1', 'DN1', DATE '2018-06-02'"},
        {"DNItem", "SqNo, ITEMNO, BillNo", "'D1', 1, 'DN1'"},
        {"TV", "SQNO, JNLNO, JNLDATE", "'T1', 'TV1', DATE '2018-07-01'"},
        {"CP", "SqNo, JnlNo, JnlDate", "'C1', 'CP1', DATE '2018-07-02'"},
        {"VP", "SqNo, JnlNo, JnlDate", "'P1', 'VP1', DATE '2018-07-03'"},
        {"InvPaidItem", "SqNo, ItemNo, JnlNo, JnlDate, BillNo", "'C1', 1, 'CP1', DATE '2018-07-02', 'B2'"},
        {"CM", "SqNo, BillNo, BillDate", "'M1', 'CM1', DATE '2018-08-01'"},
        {"CMItem", "SqNo, ItemNo, BillNo", "'M1', 1, 'CM1'"},
        {"CMP", "SqNo, JnlNo, JnlDate", "'N1', 'CMP1', DATE '2018-08-02'"},
        {"CMPaid", "SqNo, ItemNo, BillNo", "'M1', 1, 'CM1'"},
    };
    for (const auto& R : Rows)
      Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
               .arg(QLatin1String(R.Table), QLatin1String(R.Columns), QLatin1String(R.Values)));
  }

  int Rows(const char* Table) { return Count(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(Table))); }
  double Value(const QString& Sql) {
    double V = -999999;
    ReadRows(*Dm, Sql.toLatin1().constData(), [&](TDataSet& Q) { V = Q.Fields()[0]->AsFloat(); });
    return V;
  }
  // "OpeningBal/CurBal" of an account.
  std::string Chart(const char* Code) {
    std::string Out = "<none>";
    ReadRows(*Dm, ("SELECT OpeningBal, CurBal FROM AcChart WHERE AcCode = '" + std::string(Code) + "'").c_str(),
             [&](TDataSet& Q) {
               Out = ledger_check::Money(Num(Q, "OpeningBal")) + "/" + ledger_check::Money(Num(Q, "CurBal"));
             });
    return Out;
  }
  double DetailSum(const char* Field) {
    double Sum = 0;
    ReadRows(*Dm, (std::string("SELECT ") + Field + " FROM AcChart WHERE DetailAc").c_str(),
             [&](TDataSet& Q) { Sum += Num(Q, Field); });
    return Sum;
  }
  std::string Year() {
    std::string Out;
    ReadRows(*Dm, "SELECT STARTDATE, ENDDATE FROM Company", [&](TDataSet& Q) {
      Out = Iso(Q.FieldByName("STARTDATE")->AsDateTime()).toStdString() + " " +
            Iso(Q.FieldByName("ENDDATE")->AsDateTime()).toStdString();
    });
    return Out;
  }
  // Every row of every table the year end touches, as text.
  std::vector<std::string> Dump() {
    std::vector<std::string> Out;
    for (const char* Table : kAllTables) {
      std::vector<std::string> Lines;
      ReadRows(*Dm, (std::string("SELECT * FROM ") + Table).c_str(), [&](TDataSet& Q) {
        std::string Line = Table;
        for (int I = 0; I < Q.Fields().Count(); ++I) Line += "|" + Q.Fields()[I]->AsString().toStdString();
        Lines.push_back(Line);
      });
      std::sort(Lines.begin(), Lines.end());
      Out.insert(Out.end(), Lines.begin(), Lines.end());
    }
    return Out;
  }
  void ExpectStockAndOrdersAgree() {
    QStringList Problems = stock_party_check::CheckStockAndParties(*Dm);
    // Parties are compared to within the half cent a settled bill may
    // leave behind (below).
    Problems.removeIf([](const QString& P) { return P.startsWith(QStringLiteral("CURBAL")); });
    EXPECT_TRUE(Problems.isEmpty()) << Problems.join('\n').toStdString();
  }

  int Moves = 0;
  TScriptedResponder Responder;
};

TEST_F(YearEnd, ClosesTheYearAndCarriesEveryBalanceForward) {
  ExpectBooksBalance();
  ExpectStockAndOrdersAgree();
  // The trial balance before, from the chart's details.
  const double TrialBalance = DetailSum("CurBal");
  EXPECT_NEAR(TrialBalance, 0, 0.005);

  const double NetProfit = RunYearEnd(*Dm, Day(2018, 12, 31));

  // Income 1000 + 500, cost of goods 600, other expenses 200 + 100.
  EXPECT_DOUBLE_EQ(NetProfit, 1500 - 600 - 300);
  const struct {
    const char* Code;
    const char* Balances;  // OpeningBal/CurBal
  } Accounts[] = {
      {"1000", "2600.00/2600.00"},    // 2000 + 1500 - 900
      {"1100", "50.00/50.00"},        // type 49 keeps its balance
      {"2000", "-50.00/-50.00"},
      {"3800", "-2600.00/-2600.00"},  // -2000 less the profit
      {"3000", "-2600.00/-2600.00"},  // its header follows
      {"4000", "0.00/0.00"},          {"4100", "0.00/0.00"}, {"4200", "0.00/0.00"},
      {"5000", "0.00/0.00"},          {"6000", "0.00/0.00"}, {"6100", "0.00/0.00"},
  };
  for (const auto& A : Accounts) EXPECT_EQ(Chart(A.Code), A.Balances) << A.Code;
  EXPECT_NEAR(DetailSum("OpeningBal"), TrialBalance, 0.005);

  // The new year: twelve periods of 2019, each account's rows its opening
  // balance with no movement.
  EXPECT_EQ(Year(), "2019-01-01 2019-12-31");
  EXPECT_EQ(Count("SELECT * FROM Period"), 12);
  EXPECT_EQ(Count("SELECT * FROM Period WHERE Period < '201901' OR Period > '201912'"), 0);
  std::map<std::string, double> Openings;
  ReadRows(*Dm, "SELECT AcCode, OpeningBal FROM AcChart", [&](TDataSet& Q) { Openings[Str(Q, "AcCode")] = Num(Q, "OpeningBal"); });
  std::map<std::string, int> RowsOf;
  ReadRows(*Dm, "SELECT AcCode, Period, CurBal, YTDBal FROM AcBal", [&](TDataSet& Q) {
    const std::string Code = Str(Q, "AcCode");
    ++RowsOf[Code];
    const double Opening = Openings.at(Code);
    EXPECT_NEAR(Num(Q, "CurBal"), Str(Q, "Period") == "000000" ? Opening : 0, 0.00001) << Code << Str(Q, "Period");
    EXPECT_NEAR(Num(Q, "YTDBal"), Opening, 0.00001) << Code << Str(Q, "Period");
  });
  EXPECT_EQ(RowsOf.size(), Openings.size());
  for (const auto& [Code, N] : RowsOf) EXPECT_EQ(N, 13) << Code;

  // Stock: on hand becomes the opening, the journal is empty, and the
  // quantities on order are what the surviving lines still wait for.
  EXPECT_EQ(Value("SELECT OPENINGQTY FROM Stock WHERE StockCode = 'P1'"), 12);
  EXPECT_EQ(Value("SELECT OnHandQty FROM Stock WHERE StockCode = 'P1'"), 12);
  std::vector<std::string> Lines;
  for (const char* Table : {"PoItem", "SoItem"})
    ReadRows(*Dm, (std::string("SELECT BillNo, ItemNo, OpeningQty, CompletedQty FROM ") + Table + " ORDER BY BillNo")
                      .c_str(),
             [&](TDataSet& Q) {
               Lines.push_back(Str(Q, "BillNo") + " " + QString::number(Num(Q, "OpeningQty")).toStdString() + " " +
                               QString::number(Num(Q, "CompletedQty")).toStdString());
             });
  // A line received beyond its order keeps a negative opening quantity.
  EXPECT_EQ(Lines, (std::vector<std::string>{"PO1 6 0", "PO3 -2 0", "SO2 3 0"}));
  EXPECT_EQ(Count("SELECT * FROM Po"), 2);
  EXPECT_EQ(Count("SELECT * FROM So"), 1);
  ExpectStockAndOrdersAgree();

  // Bills: settled ones go, the rest are opening bills paid as they were.
  std::vector<std::string> Bills;
  ReadRows(*Dm, "SELECT BillNo, VType, Source, OPaid, ForOPaid FROM InvUnpay ORDER BY BillNo", [&](TDataSet& Q) {
    Bills.push_back(Str(Q, "BillNo") + " " + Str(Q, "VType") + " " + Str(Q, "Source") + " " +
                    ledger_check::Money(Num(Q, "OPaid")) + " " + ledger_check::Money(Num(Q, "ForOPaid")));
  });
  EXPECT_EQ(Bills, (std::vector<std::string>{"B2 OB OB 99.99 99.99", "B3 OB OB 0.00 0.00", "B4 OB OB 100.00 100.00"}));
  std::vector<std::string> Numbers;
  ReadRows(*Dm, "SELECT UNo FROM UNo ORDER BY UNo", [&](TDataSet& Q) { Numbers.push_back(Str(Q, "UNo")); });
  EXPECT_EQ(Numbers, (std::vector<std::string>{"B2", "B3", "B4"}));
  // Each party starts from what it owed, which is its open bills (to
  // within what a settled bill left unpaid).
  const struct {
    const char* Code;
    double Owed;
  } Parties[] = {{"C1", 0.01 + 1250}, {"V1", 200}, {"C2", 0}};
  for (const auto& P : Parties) {
    const QString Where = QStringLiteral(" FROM Client WHERE MCode = '%1'").arg(QLatin1String(P.Code));
    EXPECT_NEAR(Value("SELECT CURBAL" + Where), P.Owed, 0.005) << P.Code;
    EXPECT_NEAR(Value("SELECT OPENINGBAL" + Where), P.Owed, 0.005) << P.Code;
  }

  for (const char* Table : kEmptiedTables) EXPECT_EQ(Rows(Table), 0) << Table;
  EXPECT_EQ(Rows("Quot"), 1);
  EXPECT_EQ(Rows("QuotItem"), 1);
  ExpectBooksBalance();
  EXPECT_FALSE(Dm->dbKRV.InTransaction());
}

TEST_F(YearEnd, WithoutARetainedEarningsAccountTheYearClosesWithoutBookingTheProfit) {
  // The control account names an account the chart does not have.
  Exec("UPDATE AcChart SET AcCode = '3900' WHERE AcCode = '3800'");
  Exec("UPDATE AcBal SET AcCode = '3900' WHERE AcCode = '3800'");
  const TNetProfit P = CalculateNetProfit(*Dm, QStringLiteral("201812"));
  EXPECT_DOUBLE_EQ(P.TotalYTDIncome, 1500);
  EXPECT_DOUBLE_EQ(P.TotalYTDCOGS, 600);
  EXPECT_DOUBLE_EQ(P.TotalYTDOtherExp, 300);
  EXPECT_DOUBLE_EQ(RunYearEnd(*Dm, Day(2018, 12, 31)), 600);
  EXPECT_EQ(Chart("3900"), "-2000.00/-2000.00");
  EXPECT_EQ(Chart("1000"), "2600.00/2600.00");
  EXPECT_EQ(Chart("4100"), "0.00/0.00");
  EXPECT_EQ(Year(), "2019-01-01 2019-12-31");
  EXPECT_EQ(Rows("Jnl"), 0);
  // A year with no income or expense at all: the empty sums count as 0.
  const TNetProfit Empty = CalculateNetProfit(*Dm, QStringLiteral("201912"));
  EXPECT_EQ(Empty.YTDNetProfit(), 0);
  const TNetProfit NoPeriod = CalculateNetProfit(*Dm, QStringLiteral("209912"));
  EXPECT_EQ(NoPeriod.YTDNetProfit(), 0);
}

// Anything the closing would delete that is dated after the closing date
// keeps the year open; a row on the last day does not.
TEST_F(YearEnd, ATransactionAfterTheClosingDateKeepsTheYearOpen) {
  const std::vector<std::string> Before = Dump();
  const struct {
    const char* Table;
    const char* Columns;
    const char* Values;
  } Later[] = {
      {"Jnl", "SqNo, ItemNo, JnlNo, JnlDate, AcCode, Dr, Cr", "'X', 1, 'X', DATE '2019-01-01', '1000', 0, 0"},
      {"SI", "SqNo, BillNo, BILLDATE", "'X', 'X', DATE '2019-01-01'"},
      {"SR", "SqNo, BillNo, BILLDATE", "'X', 'X', DATE '2019-01-01'"},
      {"Vi", "SqNo, BillNo, BILLDATE", "'X', 'X', DATE '2019-01-01'"},
      {"Vr", "SqNo, BillNo, BILLDATE", "'X', 'X', DATE '2019-01-01'"},
      {"SA", "SqNo, BillNo, BillDate", "'X', 'X', DATE '2019-01-01'"},
      {"DN", "SqNo, BillNo, BILLDATE", "'X', 'X', DATE '2019-01-01'"},
      // A till memo of the point-of-sale edition that posts no ledger rows.
      {"CM", "SqNo, BillNo, BillDate", "'X', 'X', DATE '2019-01-01'"},
      {"CMP", "SqNo, JnlNo, JnlDate", "'X', 'X', DATE '2019-01-01'"},
      {"TV", "SQNO, JNLNO, JNLDATE", "'X', 'X', DATE '2019-01-01'"},
      {"CP", "SqNo, JnlNo, JnlDate", "'X', 'X', DATE '2019-01-01'"},
      {"VP", "SqNo, JnlNo, JnlDate", "'X', 'X', DATE '2019-01-01'"},
      {"InvPaidItem", "SqNo, ItemNo, JnlNo, JnlDate", "'X', 1, 'X', DATE '2019-01-01'"},
      {"StockJnl", "SqNo, ItemNo, SItemNo, StockCode, JnlDate, Qty, Signal", "'X', 1, 0, 'P1', DATE '2019-01-01', 0, 1"},
  };
  for (const auto& L : Later) {
    SCOPED_TRACE(L.Table);
    Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
             .arg(QLatin1String(L.Table), QLatin1String(L.Columns), QLatin1String(L.Values)));
    EXPECT_FALSE(CheckLaterTransactions(*Dm, Day(2018, 12, 31)));
    EXPECT_TRUE(CheckLaterTransactions(*Dm, Day(2019, 1, 1)));
    // Asked without the window's check, the closing refuses as well.
    EXPECT_THROW(RunYearEnd(*Dm, Day(2018, 12, 31)), Exception);
    EXPECT_FALSE(Dm->dbKRV.InTransaction());
    Exec(QStringLiteral("DELETE FROM %1 WHERE SqNo = 'X'").arg(QLatin1String(L.Table)));
    EXPECT_EQ(Dump(), Before);
  }
  // Orders and bills dated later stay open across the year end anyway.
  Exec("UPDATE Po SET BillDate = DATE '2019-02-01'");
  Exec("UPDATE InvUnpay SET BillDate = DATE '2019-02-01'");
  EXPECT_TRUE(CheckLaterTransactions(*Dm, Day(2018, 12, 31)));
}

// ----- the window

class YearEndWindow : public YearEnd {};

TEST_F(YearEndWindow, StartRefusesALaterDocumentThenClosesTheYearAndSetsUpTheNext) {
  const std::vector<std::string> Before = Dump();
  TfmYearEnd W;
  W.show();
  ASSERT_TRUE(W.wwDBDTEndDate->Date());
  EXPECT_EQ(Iso(*W.wwDBDTEndDate->Date()), "2018-12-31");
  EXPECT_EQ(W.BitBtnOk->text(), "&Start");
  EXPECT_EQ(W.BitBtnOk->toolTip(), "Start Year End Process");
  EXPECT_EQ(W.BitBtnClose->toolTip(), "Exit to Main Menu");

  // A document of the next day: refused before anything is asked.
  Exec("INSERT INTO SI (SqNo, BillNo, BILLDATE) VALUES ('X', 'X', DATE '2019-01-01')");
  W.BitBtnOk->click();
  EXPECT_EQ(Responder.Keys(), QStringList{"NotEndDate"});
  EXPECT_EQ(Responder.Messages()[0].Text, "There are one or more transaction later then Year End date!");
  EXPECT_TRUE(W.isVisible());
  EXPECT_FALSE(Dm->NoChecking);
  Exec("DELETE FROM SI WHERE SqNo = 'X'");

  // Its own confirmation declined: nothing changes and the window stays.
  Responder.Clear();
  Responder.Answer(mrNo);
  W.BitBtnOk->click();
  EXPECT_EQ(Responder.Keys(), QStringList{"ConfirmYearEnd"});
  EXPECT_EQ(Responder.Messages()[0].Text, "Do you want to confirm execute Year End function?");
  EXPECT_TRUE(W.isVisible());
  EXPECT_FALSE(Dm->NoChecking);
  EXPECT_EQ(Dump(), Before);

  // Confirmed: the set-up window proposes the next twelve months; its OK
  // makes them, and the year end says it is done.
  Responder.Clear();
  Responder.Answer(mrYes);
  bool CheckingWhileSetUp = true;
  QString Proposed;
  company_test::ModalScript Script;
  Script.When<TfmACStart>([&](TfmACStart* S) {
    CheckingWhileSetUp = !Dm->NoChecking;
    Proposed = Iso(S->StartDate()) + " " + S->DBEditEndDate->text();
    S->BitBtnOk->click();
  });
  W.BitBtnOk->click();
  EXPECT_TRUE(Script.Done());
  EXPECT_EQ(Proposed, "2019-01-01 2019-12-31");
  EXPECT_FALSE(CheckingWhileSetUp);
  EXPECT_EQ(Responder.Keys(), (QStringList{"ConfirmYearEnd", "YearEndCompleted"}));
  EXPECT_EQ(Responder.Messages()[1].Text, "Year End was completed!");
  EXPECT_FALSE(W.isVisible());
  EXPECT_FALSE(Dm->NoChecking);
  EXPECT_EQ(Year(), "2019-01-01 2019-12-31");
  EXPECT_EQ(Chart("3800"), "-2600.00/-2600.00");
  EXPECT_EQ(Rows("Jnl"), 0);
  ExpectBooksBalance();
}

// "Year End" from the main window: the read right, then its two questions,
// each of which can stop it, then the window.
TEST_F(YearEndWindow, TheCommandAsksTwiceBeforeTheWindowOpens) {
  std::filesystem::create_directories(F.Root / "xdg");
  setenv("XDG_DATA_HOME", (F.Root / "xdg").c_str(), 1);
  TMainForm Form(QString::fromStdString(F.Program.string()), QString::fromStdString(F.Data.string()));
  AddUser("CLERK");
  UserId = "CLERK";
  Form.RunCommand("YearEnd1");
  EXPECT_EQ(Responder.Keys(), QStringList{"NoRight"});

  UserId = "ADMIN";
  const struct {
    std::vector<TModalResult> Answers;
    QStringList Keys;
    bool Opens;
  } Cases[] = {
      {{mrNo}, {"YearEnd"}, false},
      {{mrYes, mrNo}, {"YearEnd", "ConfirmYearEnd"}, false},
      {{mrYes, mrYes}, {"YearEnd", "ConfirmYearEnd"}, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Keys.join(',').toStdString());
    Responder.Clear();
    for (TModalResult A : C.Answers) Responder.Answer(A);
    QString Shown;
    company_test::ModalScript Script;
    Script.When<TfmYearEnd>([&](TfmYearEnd* W) {
      Shown = Iso(*W->wwDBDTEndDate->Date());
      W->BitBtnClose->click();
    });
    Form.RunCommand("YearEnd1");
    EXPECT_EQ(Responder.Keys(), C.Keys);
    EXPECT_EQ(Shown, C.Opens ? "2018-12-31" : "");
  }
  EXPECT_EQ(Year(), "2018-01-01 2018-12-31");
  EXPECT_FALSE(Dm->NoChecking);
}

TEST_F(YearEndWindow, PicturesInTheThreeLanguages) {
  const QString Dir = company_test::ScreenshotDir();
  const char* Names[] = {"", "english", "traditional", "simplified"};
  const char* Captions[] = {"", "Year End", "年結", "年结"};
  for (int Language : {langEnglish, langTraditional, langSimplified}) {
    LangDispatcher().SetActiveLanguage(Language);
    TfmYearEnd W;
    W.show();
    EXPECT_EQ(W.windowTitle(), QString::fromUtf8(Captions[Language]));
    EXPECT_TRUE(W.grab().save(Dir + "/year_end_" + Names[Language] + ".png"));
    W.BitBtnClose->click();
    EXPECT_FALSE(W.isVisible());
  }
}

// The file layer fails a write somewhere in the closing: the company is as
// it was before Start, the error is shown and the window closes.
class YearEndFaults : public YearEnd {
 protected:
  void SetUp() override {
    YearEnd::SetUp();
    Reopen([this](Tdm& D) { D.VODSessionKRV.DatabaseFiles = &Faults; });
  }
  TVODFaultFileManager Faults;
};

TEST_F(YearEndFaults, AFailedWriteLeavesTheYearAsItWas) {
  const std::vector<std::string> Before = Dump();
  int Failures = 0;
  bool Through = false;
  for (int32_t N = 1; !Through && N < 1 << 20; N *= 2) {
    SCOPED_TRACE(N);
    Responder.Clear();
    Responder.Answer(mrYes);
    // The set-up window comes only once the year end has committed; a
    // write failing in its own set-up keeps it open (the company already
    // has its new year), and OK again makes it.
    bool Committed = false;
    company_test::ModalScript Script;
    Script.When<TfmACStart>([&](TfmACStart* S) {
      Committed = true;
      S->BitBtnOk->click();
      if (S->isVisible()) S->BitBtnOk->click();
    });
    TfmYearEnd W;
    W.show();
    Faults.ClearFaults();
    Faults.FailAt(TVODFaultKind::fkWrite, N, EIO);
    W.BitBtnOk->click();
    EXPECT_FALSE(W.isVisible());
    EXPECT_FALSE(Dm->NoChecking);
    EXPECT_FALSE(Dm->dbKRV.InTransaction());
    if (Committed) {
      Through = true;
      EXPECT_TRUE(Script.Done());
      EXPECT_EQ(Responder.Keys().front(), "ConfirmYearEnd");
      EXPECT_EQ(Responder.Keys().back(), "YearEndCompleted");
      break;
    }
    EXPECT_TRUE(Faults.Failed());
    Faults.ClearFaults();
    ++Failures;
    ASSERT_EQ(Responder.Messages().size(), 2u) << Responder.Keys().join(',').toStdString();
    EXPECT_EQ(Responder.Messages()[0].Key, "ConfirmYearEnd");
    EXPECT_EQ(Responder.Messages()[1].Type, mtCustom);
    EXPECT_FALSE(Script.Done());
    ASSERT_EQ(Dump(), Before);
  }
  Faults.ClearFaults();
  EXPECT_TRUE(Through);
  EXPECT_GE(Failures, 3);
  EXPECT_EQ(Year(), "2019-01-01 2019-12-31");
  EXPECT_EQ(Chart("3800"), "-2600.00/-2600.00");
  ExpectBooksBalance();
}

// A program killed while the closing writes its files, after the first
// sync (so the journal of what it overwrites is on disk): the next program
// finds the year as it was, and can close it.
TEST_F(YearEnd, AYearEndKilledWhileItWritesLeavesTheYearAsItWas) {
  const std::vector<std::string> Before = Dump();
  for (int Kth : {1, 4}) {
    SCOPED_TRACE(Kth);
    Dm.reset();
    {
      qvs_test::ChildProcess Child([this, Kth] {
        TVODFaultFileManager Files;
        bool Armed = false;
        bool Synced = false;
        int Writes = 0;
        Files.BeforeOperation = [&](TVODFaultKind Kind, const std::u16string&) {
          if (!Armed) return;
          if (Kind == TVODFaultKind::fkSync) Synced = true;
          if (Kind == TVODFaultKind::fkWrite && Synced && ++Writes == Kth) ::kill(::getpid(), SIGKILL);
        };
        Tdm Other(F.Options());
        Other.VODSessionKRV.DatabaseFiles = &Files;
        Other.ConnectMCOM();
        if (!Other.ConnectDatabase()) return true;  // a verdict: the kill never came
        Armed = true;
        RunYearEnd(Other, Day(2018, 12, 31));
        return true;
      });
      EXPECT_FALSE(Child.Ready());
      Child.Kill();
    }
    Reopen();
    ASSERT_EQ(Dump(), Before);
  }
  RunYearEnd(*Dm, Day(2018, 12, 31));
  EXPECT_EQ(Year(), "2019-01-01 2019-12-31");
  ExpectBooksBalance();
}

}  // namespace
