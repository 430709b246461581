/*
 * Checks the year arithmetic as plain functions, and the set-up, adjustment and rebuild against a
 * company database. The fixture replaces the chart with two headers above two detail accounts.
 * Tests write journal rows straight into the table, so the balances are out of step until a work
 * corrects them. Results are read back as short strings such as "50/150", the movement and the
 * year to date. The failure tests use the BeforeWrite hook to break a work at a chosen write and
 * compare snapshots from before and after.
 */
#include "accounting/periods/accounting_periods.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <map>
#include <stdexcept>

#include "core/books/general_ledger.h"
#include "core/books/ledger_test_support.h"
#include "tests/support/child_process.h"

namespace {

using ledger_check::Num;
using ledger_check::ReadRows;
using ledger_check::Str;

TDateTime Day(int Y, int M, int D) { return EncodeDate(Y, M, D); }
// Month and day are padded to two digits, so the result matches the expected strings and also
// serves as the DATE literal in Move.
QString Iso(TDateTime T) {
  const DateParts P = DecodeDate(T);
  return QStringLiteral("%1-%2-%3").arg(P.Year).arg(P.Month, 2, 10, QLatin1Char('0')).arg(P.Day, 2, 10, QLatin1Char('0'));
}

TEST(PeriodArithmetic, YearEndsAndPeriodCounts) {
  EXPECT_EQ(Iso(YearEndOf(Day(2024, 4, 1), 12)), "2025-03-31");
  EXPECT_EQ(Iso(YearEndOf(Day(2024, 1, 1), 13)), "2025-01-31");
  EXPECT_EQ(Iso(YearEndOf(Day(2024, 2, 1), 1)), "2024-02-29");
  // A month later than the 31st is the end of the next month.
  EXPECT_EQ(Iso(IncMonth(Day(2019, 1, 31), 1)), "2019-02-28");
  EXPECT_EQ(PeriodsOrDefault(0), 12);
  EXPECT_EQ(PeriodsOrDefault(-4), 12);
  EXPECT_EQ(PeriodsOrDefault(7), 7);
  const struct {
    TDateTime Start, End;
    int Periods;
  } Spans[] = {{Day(2018, 1, 1), Day(2018, 12, 31), 12},
               {Day(2024, 4, 1), Day(2025, 3, 31), 12},
               {Day(2024, 2, 1), Day(2024, 2, 29), 1},
               {Day(2024, 1, 1), Day(2025, 1, 31), 13}};
  for (const auto& S : Spans) EXPECT_EQ(PeriodsBetween(S.Start, S.End), S.Periods) << Iso(S.Start).toStdString();
  EXPECT_TRUE(IsFirstOfMonth(Day(2024, 4, 1)));
  EXPECT_FALSE(IsFirstOfMonth(Day(2024, 1, 15)));
}

// A company with a chart of its own making:
//   H4 (level 4 header) <- H5 (level 5 header) <- D1 (opening 100), D2 (opening 30)
// and the template's twelve periods of 2018.
class AccountingPeriods : public ledger_test::LedgerCompany {
 protected:
  // The base set-up comes first, as Exec works through Dm. Only chart, balances and journal are
  // emptied afterwards; the Period rows stay until a test replaces them.
  void SetUp() override {
    LedgerCompany::SetUp();
    Exec("DELETE FROM AcChart");
    Exec("DELETE FROM AcBal");
    Exec("DELETE FROM Jnl");
    Account("H4", "4", false, "", 0);
    Account("H5", "5", false, "H4", 0);
    Account("D1", "6", true, "H5", 100);
    Account("D2", "6", true, "H5", 30);
  }
  void Exec(const QString& Sql) { Dm->ExecSQL(Dm->dbKRV, Sql); }
  // CurBal starts equal to the opening, as for an account without movements. No balance rows are
  // made here, so the work under test has to create them.
  void Account(const char* Code, const char* Level, bool Detail, const char* Up, double Opening) {
    const std::string C = Code;
    Exec(QString::fromStdString("INSERT INTO AcChart (AcCode, EName, ACLevel, DetailAc, ULCode, OpeningBal, CurBal) "
                                "VALUES ('" + C + "', '" + C + "', '" + Level + "', " + (Detail ? "TRUE" : "FALSE") +
                                ", '" + Up + "', " + std::to_string(Opening) + ", " + std::to_string(Opening) + ")"));
  }
  // A balanced pair of journal rows written straight into the table, as a
  // ledger that lost step with its balances has them.
  void Move(const char* DrCode, const char* CrCode, TDateTime Date, double Amount) {
    // Static, so that the numbers go on counting over all calls in a run and no two pairs share a
    // SqNo or JnlNo.
    static int No = 0;
    const std::string N = std::to_string(++No);
    // Item 1 is the debit and item 2 the credit. Move("D1", "D2", January 10, 50) gives D1 a Dr of
    // 50 and D2 a Cr of 50 in period 201801, which the rebuild reads as movements of 50 and -50.
    for (int Item = 1; Item <= 2; ++Item)
      Exec(QString::fromStdString(
          "INSERT INTO Jnl (SqNo, ItemNo, JnlNo, JnlDate, AcCode, ACPeriod, Dr, Cr) VALUES ('S" + N + "', " +
          std::to_string(Item) + ", 'J" + N + "', DATE '" + Iso(Date).toStdString() + "', '" +
          (Item == 1 ? DrCode : CrCode) + "', '" + PeriodOfDate(Date).toStdString() + "', " +
          std::to_string(Item == 1 ? Amount : 0) + ", " + std::to_string(Item == 1 ? 0 : Amount) + ")"));
  }
  // One string per period, such as "202404 2024-04-01 2024-04-30", with " closed" added for a
  // locked one. Comparing with the plain string therefore also checks that the period is open.
  std::vector<std::string> Periods() {
    std::vector<std::string> Out;
    ReadRows(*Dm, "SELECT Period, StartDate, EndDate, Close FROM Period ORDER BY Period", [&](TDataSet& Q) {
      Out.push_back(Str(Q, "Period") + " " + Iso(Q.FieldByName("StartDate")->AsDateTime()).toStdString() + " " +
                    Iso(Q.FieldByName("EndDate")->AsDateTime()).toStdString() +
                    (Q.FieldByName("Close")->AsBoolean() ? " closed" : ""));
    });
    return Out;
  }
  std::string Year() {
    std::string Out;
    ReadRows(*Dm, "SELECT STARTDATE, ENDDATE FROM Company", [&](TDataSet& Q) {
      Out = Iso(Q.FieldByName("STARTDATE")->AsDateTime()).toStdString() + " " +
            Iso(Q.FieldByName("ENDDATE")->AsDateTime()).toStdString();
    });
    return Out;
  }
  // Balance rows of an account: period -> "CurBal/YTDBal".
  std::map<std::string, std::string> Balances(const char* Code) {
    std::map<std::string, std::string> Out;
    ReadRows(*Dm, ("SELECT Period, CurBal, YTDBal FROM AcBal WHERE AcCode = '" + std::string(Code) + "'").c_str(),
             [&](TDataSet& Q) {
               Out[Str(Q, "Period")] = QString::number(Num(Q, "CurBal")).toStdString() + "/" +
                                       QString::number(Num(Q, "YTDBal")).toStdString();
             });
    return Out;
  }
  std::string Chart(const char* Code) {
    std::string Out;
    ReadRows(*Dm, ("SELECT OpeningBal, CurBal FROM AcChart WHERE AcCode = '" + std::string(Code) + "'").c_str(),
             [&](TDataSet& Q) {
               Out = QString::number(Num(Q, "OpeningBal")).toStdString() + "/" +
                     QString::number(Num(Q, "CurBal")).toStdString();
             });
    return Out;
  }
  // Everything a work may change.
  struct Snapshot {
    std::vector<std::string> Periods;
    std::string Year;
    std::vector<std::string> Rows;
    std::vector<std::string> Accounts;
    bool operator==(const Snapshot&) const = default;
  };
  // The queries sort by key because vectors compare position by position; without an order, equal
  // tables could look different.
  Snapshot Take() {
    Snapshot S{Periods(), Year(), {}, {}};
    ReadRows(*Dm, "SELECT AcCode, Period, ACLevel, ULCode, CurBal, YTDBal FROM AcBal ORDER BY AcCode, Period",
             [&](TDataSet& Q) {
               S.Rows.push_back(Str(Q, "AcCode") + " " + Str(Q, "Period") + " " + Str(Q, "ACLevel") + " " +
                                Str(Q, "ULCode") + " " + ledger_check::Money(Num(Q, "CurBal")) + " " +
                                ledger_check::Money(Num(Q, "YTDBal")));
             });
    ReadRows(*Dm, "SELECT AcCode, OpeningBal, CurBal FROM AcChart ORDER BY AcCode", [&](TDataSet& Q) {
      S.Accounts.push_back(Str(Q, "AcCode") + " " + ledger_check::Money(Num(Q, "OpeningBal")) + " " +
                           ledger_check::Money(Num(Q, "CurBal")));
    });
    return S;
  }
};

// ----- the set-up

TEST_F(AccountingPeriods, SetUpMakesThePeriodsTheYearAndOpeningBalanceRows) {
  // The cases run one after another on the same company, so each set-up also has to replace the
  // periods and rows of the one before. Counts 0 and -3 fall back to 12, and 13 periods from
  // January 2024 end in January 2025.
  const struct {
    const char* What;
    TDateTime Start;
    int Count;
    size_t Periods;
    const char* First;
    const char* Last;
    const char* Year;
  } Cases[] = {
      {"April, twelve", Day(2024, 4, 1), 12, 12, "202404 2024-04-01 2024-04-30", "202503 2025-03-01 2025-03-31",
       "2024-04-01 2025-03-31"},
      {"none given", Day(2024, 1, 1), 0, 12, "202401 2024-01-01 2024-01-31", "202412 2024-12-01 2024-12-31",
       "2024-01-01 2024-12-31"},
      {"below none", Day(2024, 1, 1), -3, 12, "202401 2024-01-01 2024-01-31", "202412 2024-12-01 2024-12-31",
       "2024-01-01 2024-12-31"},
      {"thirteen", Day(2024, 1, 1), 13, 13, "202401 2024-01-01 2024-01-31", "202501 2025-01-01 2025-01-31",
       "2024-01-01 2025-01-31"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    // Locks the periods that are there before the set-up, so a lock carried over into the new year
    // would show as " closed" below.
    Exec("UPDATE Period SET Close = TRUE");
    SetUpAccountingYear(*Dm, C.Start, C.Count);
    const std::vector<std::string> P = Periods();
    ASSERT_EQ(P.size(), C.Periods);
    EXPECT_EQ(P.front(), C.First);
    EXPECT_EQ(P.back(), C.Last);
    EXPECT_EQ(Year(), C.Year);
    // Opening 100 on D1: the opening row and every period carry it.
    const std::map<std::string, std::string> D1 = Balances("D1");
    ASSERT_EQ(D1.size(), C.Periods + 1);
    for (const auto& [Period, Amounts] : D1) EXPECT_EQ(Amounts, Period == "000000" ? "100/100" : "0/100") << Period;
    ExpectBooksBalance();
  }
}

TEST_F(AccountingPeriods, SetUpOfAnOpeningBalanceOf500GivesThirteenRows) {
  Exec("UPDATE AcChart SET OpeningBal = 500, CurBal = 500 WHERE AcCode = 'D2'");
  SetUpAccountingYear(*Dm, Day(2018, 1, 1), 12);
  const std::map<std::string, std::string> D2 = Balances("D2");
  ASSERT_EQ(D2.size(), 13u);
  EXPECT_EQ(D2.at("000000"), "500/500");
  for (const auto& [Period, Amounts] : D2)
    EXPECT_EQ(Amounts, Period == "000000" ? "500/500" : "0/500") << Period;
}

// Balances are deleted only when the chart has accounts, so the row of an account that is in no
// chart stays. The periods are replaced all the same.
TEST_F(AccountingPeriods, SetUpWithAnEmptyChartLeavesTheBalanceTable) {
  Exec("DELETE FROM AcChart");
  Exec("INSERT INTO AcBal (AcCode, Period, CurBal, YTDBal) VALUES ('OLD', '201801', 1, 2)");
  SetUpAccountingYear(*Dm, Day(2019, 1, 1), 12);
  EXPECT_EQ(Periods().front(), "201901 2019-01-01 2019-01-31");
  EXPECT_EQ(Balances("OLD"), (std::map<std::string, std::string>{{"201801", "1/2"}}));
}

// A company that posted to the ledger before it had a financial year: the
// balances the set-up leaves agree with the journal, not with the openings
// alone.
TEST_F(AccountingPeriods, SetUpOverAJournalThatHasRowsAgreesWithIt) {
  Move("D1", "D2", Day(2018, 1, 10), 50);
  Move("D2", "D1", Day(2018, 3, 5), 20);
  SetUpAccountingYear(*Dm, Day(2018, 1, 1), 12);
  ExpectBooksBalance();
  // D1 goes 100 + 50 = 150 in January and 150 - 20 = 130 in March. D2 goes 30 - 50 = -20, then -20
  // + 20 = 0.
  EXPECT_EQ(Balances("D1").at("201801"), "50/150");
  EXPECT_EQ(Balances("D2").at("201803"), "20/0");
  EXPECT_EQ(Chart("D1"), "100/130");
}

// ----- the rebuild

TEST_F(AccountingPeriods, RebuildGivesMovementsRunningTotalsAndHeaderSums) {
  // The journal is still empty here, so the headers' rows start from their own opening of 0. The
  // sums expected below can only come from the rebuild.
  SetUpAccountingYear(*Dm, Day(2018, 1, 1), 12);
  // A level-6 header with rows of its own that the roll-up leaves alone.
  Account("H6", "6", false, "", 0);
  Exec("INSERT INTO AcBal (AcCode, Period, ACLevel, DetailAC, ULCode, CurBal, YTDBal) VALUES "
       "('H6', '201801', '6', FALSE, '', 9, 9)");
  Move("D1", "D2", Day(2018, 1, 10), 50);
  Move("D2", "D1", Day(2018, 3, 5), 20);

  RebuildAcBal(*Dm);

  // D1 and D2 move by opposite amounts, so H5 shows 50 - 50 = 0 for January and stays at 100 + 30
  // = 130. H4 has H5 as its only sub-account and repeats its figures, which works only if H5 is
  // summed first. The last column is the chart's own pair, opening and current balance.
  const struct {
    const char* Code;
    const char* Opening;
    const char* January;
    const char* February;
    const char* March;
    const char* December;
    const char* Account;
  } Cases[] = {
      {"D1", "100/100", "50/150", "0/150", "-20/130", "0/130", "100/130"},
      {"D2", "30/30", "-50/-20", "0/-20", "20/0", "0/0", "30/0"},
      {"H5", "130/130", "0/130", "0/130", "0/130", "0/130", "130/130"},
      {"H4", "130/130", "0/130", "0/130", "0/130", "0/130", "130/130"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Code);
    const std::map<std::string, std::string> B = Balances(C.Code);
    EXPECT_EQ(B.size(), 13u);
    EXPECT_EQ(B.at("000000"), C.Opening);
    EXPECT_EQ(B.at("201801"), C.January);
    EXPECT_EQ(B.at("201802"), C.February);
    EXPECT_EQ(B.at("201803"), C.March);
    EXPECT_EQ(B.at("201812"), C.December);
    EXPECT_EQ(Chart(C.Code), C.Account);
  }
  EXPECT_EQ(Balances("H6").at("201801"), "9/9");

  // A second rebuild finds nothing to change and writes nothing.
  int Writes = 0;
  // The hook runs only for rows marked as changed, so the count stays 0 when the rebuild finds
  // every amount already right.
  TPeriodWork Counting;
  Counting.BeforeWrite = [&] { ++Writes; };
  RebuildAcBal(*Dm, Counting);
  EXPECT_EQ(Writes, 0);
}

TEST_F(AccountingPeriods, RebuildRollsUpMovementsThroughTheLevels) {
  // Movements that do not cancel out under H5: the headers carry them.
  Account("D3", "6", true, "H4", 0);
  SetUpAccountingYear(*Dm, Day(2018, 1, 1), 12);
  Move("D1", "D3", Day(2018, 2, 1), 40);
  Move("D2", "D3", Day(2018, 5, 1), 15);
  RebuildAcBal(*Dm);
  // In February H5 gets 40 from D1 and goes from 130 to 170. H4 adds H5's 40 and D3's -40, and 170
  // - 40 = 130. In May D2 brings H5 another 15, which makes 185.
  EXPECT_EQ(Balances("H5").at("201802"), "40/170");
  EXPECT_EQ(Balances("H5").at("201805"), "15/185");
  EXPECT_EQ(Balances("H4").at("201802"), "0/130");
  EXPECT_EQ(Chart("H5"), "130/185");
  ExpectBooksBalance();
}

// ----- the adjustment

TEST_F(AccountingPeriods, AdjustmentMovesTheYearToApril) {
  SetUpAccountingYear(*Dm, Day(2018, 1, 1), 12);
  // Locks a month that lies in both the old and the new year: its row is edited, not added, and
  // still has to come out open.
  Exec("UPDATE Period SET Close = TRUE WHERE Period = '201806'");
  Move("D1", "D2", Day(2018, 6, 1), 10);
  ASSERT_EQ(AdjustmentRefusal(*Dm, Day(2018, 4, 1), Day(2019, 3, 31)), "");
  AdjustAccountingYear(*Dm, Day(2018, 4, 1), 12);

  const std::vector<std::string> P = Periods();
  ASSERT_EQ(P.size(), 12u);
  EXPECT_EQ(P.front(), "201804 2018-04-01 2018-04-30");
  EXPECT_EQ(P[2], "201806 2018-06-01 2018-06-30");  // unlocked
  EXPECT_EQ(P.back(), "201903 2019-03-01 2019-03-31");
  EXPECT_EQ(Year(), "2018-04-01 2019-03-31");
  const std::map<std::string, std::string> D1 = Balances("D1");
  // Twelve periods plus the opening row: the rows for January to March 2018 were cut, and three
  // for 2019 were added.
  EXPECT_EQ(D1.size(), 13u);
  EXPECT_EQ(D1.count("201801"), 0u);
  EXPECT_EQ(D1.at("000000"), "100/100");
  // June's movement of 10 lifts the opening 100 to 110, and the months added for 2019 carry that
  // total on without journal rows of their own.
  EXPECT_EQ(D1.at("201806"), "10/110");
  EXPECT_EQ(D1.at("201903"), "0/110");
  ExpectBooksBalance();
  EXPECT_FALSE(Dm->NoChecking);
}

TEST_F(AccountingPeriods, AdjustmentRefusalsChangeNothing) {
  SetUpAccountingYear(*Dm, Day(2018, 1, 1), 12);
  Move("D1", "D2", Day(2018, 3, 31), 10);
  const Snapshot Before = Take();
  // One journal row on March 31 serves all cases. It lies before a start on April 1 and after an
  // end on March 30, but a year ending on March 31 still holds it, as the first and last day
  // belong to the year.
  const struct {
    TDateTime Start, End;
    const char* Key;
  } Cases[] = {
      {Day(2018, 1, 1), Day(2018, 12, 31), "SamePeriod"},
      {Day(2018, 4, 1), Day(2019, 3, 31), "HaveEarlyTrans"},  // a row the day before
      {Day(2017, 1, 1), Day(2018, 3, 30), "NotEndDate"},      // a row the day after
      {Day(2018, 3, 1), Day(2018, 3, 31), ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(AdjustmentRefusal(*Dm, C.Start, C.End), C.Key) << C.Key;
  EXPECT_EQ(Take(), Before);
}

// A write failing in the middle of any work leaves the periods, the
// company's year and every balance as they were, and the same work can be
// asked for again.
TEST_F(AccountingPeriods, AFailedWriteLeavesEverythingAsItWas) {
  SetUpAccountingYear(*Dm, Day(2018, 1, 1), 12);
  Move("D1", "D2", Day(2018, 6, 1), 10);
  const Snapshot Before = Take();
  const struct {
    const char* What;
    std::function<void(const TPeriodWork&)> Run;
  } Works[] = {
      {"set-up", [&](const TPeriodWork& W) { SetUpAccountingYear(*Dm, Day(2018, 4, 1), 12, W); }},
      {"adjustment", [&](const TPeriodWork& W) { AdjustAccountingYear(*Dm, Day(2018, 4, 1), 12, W); }},
      {"rebuild", [&](const TPeriodWork& W) { RebuildAcBal(*Dm, W); }},
  };
  for (const auto& Work : Works) {
    SCOPED_TRACE(Work.What);
    int Writes = 0;
    TPeriodWork Failing;
    // The fifth call throws. In the set-up and the adjustment it comes before period 201808, after
    // deletes and four written periods. In the rebuild it comes before D1's row for 201810, the
    // fifth one the June movement changes.
    Failing.BeforeWrite = [&] {
      if (++Writes == 5) throw std::runtime_error("disk full");
    };
    EXPECT_THROW(Work.Run(Failing), std::runtime_error);
    EXPECT_EQ(Writes, 5);
    EXPECT_FALSE(Dm->NoChecking);
    EXPECT_FALSE(Dm->dbKRV.InTransaction());
    // Each work starts from the state the failed one before it left, so all three are measured
    // against the same snapshot.
    EXPECT_EQ(Take(), Before);
  }
  // Tried again, the adjustment goes through whole.
  EXPECT_EQ(AdjustmentRefusal(*Dm, Day(2018, 4, 1), Day(2019, 3, 31)), "");
  AdjustAccountingYear(*Dm, Day(2018, 4, 1), 12);
  EXPECT_EQ(Year(), "2018-04-01 2019-03-31");
  ExpectBooksBalance();
}

// A program killed in the middle of moving the year leaves it as it was,
// and the next one can move it.
TEST_F(AccountingPeriods, AnAdjustmentKilledHalfWayLeavesTheYearAsItWas) {
  SetUpAccountingYear(*Dm, Day(2018, 1, 1), 12);
  Move("D1", "D2", Day(2018, 6, 1), 10);
  const Snapshot Before = Take();
  Dm.reset();
  {
    qvs_test::ChildProcess Child([this] {
      Tdm Other(F.Options());
      Other.ConnectMCOM();
      if (!Other.ConnectDatabase()) return true;  // a verdict: the kill never came
      int Writes = 0;
      TPeriodWork Work;
      Work.BeforeWrite = [&] {
        // The first 13 calls are the twelve periods and the company's dates, so the 30th falls
        // among the balance rows, before D2's row for 201812. SIGKILL lets no destructor run:
        // TOwnTransaction cannot roll back, and undoing the work is left to the database.
        if (++Writes == 30) ::kill(::getpid(), SIGKILL);
      };
      AdjustAccountingYear(Other, Day(2018, 4, 1), 12, Work);
      return true;
    });
    // Either return in the callback would give a verdict, so there must be none: the process has
    // to have died at the kill.
    EXPECT_FALSE(Child.Ready());
    Child.Kill();
  }
  // The state is compared only after the database has been opened anew, as the next run of the
  // program would open it.
  Reopen();
  EXPECT_EQ(Take(), Before);
  AdjustAccountingYear(*Dm, Day(2018, 4, 1), 12);
  EXPECT_EQ(Year(), "2018-04-01 2019-03-31");
  ExpectBooksBalance();
}

}  // namespace
