/*
 * Tests the ledger's arithmetic on plain values first, then the journal of a company database
 * posted through its dataset. The database tests mostly share one path: a snapshot of the balances
 * is taken, rows are changed in a transaction, and a second snapshot is compared with the first
 * one carried forward by the moves the test lists. That model finds up-level accounts with
 * RollUpChain itself, so it relies on the arithmetic tests to prove the chain. Refused postings
 * are compared with the untouched snapshot instead, after the journal dataset has been cancelled
 * and refreshed.
 */
#include "core/books/general_ledger.h"

#include <gtest/gtest.h>

#include <map>

#include "core/books/ledger_test_support.h"
#include "engine/components/vod_error.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"

namespace {

using ledger_test::LedgerCompany;

// ----- the arithmetic alone

TEST(LedgerArithmetic, PeriodOfADateIsItsYearAndMonth) {
  EXPECT_EQ(PeriodOfDate(EncodeDate(2018, 3, 5)), "201803");
  EXPECT_EQ(PeriodOfDate(EncodeDate(2018, 11, 10)), "201811");
  // The last millisecond of the year must still fall in December: a time of day rounded up to the
  // next date would give 201901.
  EXPECT_EQ(PeriodOfDate(EncodeDateTime(2018, 12, 31, 23, 59, 59, 999)), "201812");
}

// An amount is debit minus credit, so a credit of 80 counts as -80. The edit from 100 debit to 80
// credit is one move of -80 - 100 = -180. A changed period or account gives two moves, the '-' one
// first; there Amt keeps the old sign, so -80 with '-' adds 80 back.
TEST(LedgerArithmetic, MovesOfAPostedRow) {
  const struct {
    const char* Name;
    TJnlAmounts Before, After;
    std::vector<TBalanceMove> Moves;
  } Cases[] = {
      {"new row", {}, {"A", "201803", 100, 0}, {{"A", "201803", 100, u'+'}}},
      {"amount edited", {"A", "201803", 100, 0}, {"A", "201803", 0, 80}, {{"A", "201803", -180, u'+'}}},
      {"period changed",
       {"A", "201803", 0, 80},
       {"A", "201805", 0, 80},
       {{"A", "201803", -80, u'-'}, {"A", "201805", -80, u'+'}}},
      {"account changed (with its period)",
       {"A", "201803", 10, 0},
       {"B", "201805", 12.5, 0},
       {{"A", "201803", 10, u'-'}, {"B", "201805", 12.5, u'+'}}},
      // Amounts go on rounded to cents: 0.1 + 0.2 carries no binary tail.
      {"cents", {}, {"A", "201801", 0.1 + 0.2, 0.005}, {{"A", "201801", 0.3, u'+'}}},
  };
  // The cents case nets 0.3 - 0.005 = 0.295 and expects 0.30. Rounding each side half up before
  // subtracting would give 0.30 - 0.01 = 0.29.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::vector<TBalanceMove> Got = MovesOfPostedRow(C.Before, C.After);
    // Must be an ASSERT: the loop below indexes both lists by the size of the one returned.
    ASSERT_EQ(Got.size(), C.Moves.size());
    for (size_t I = 0; I < Got.size(); ++I) {
      EXPECT_EQ(Got[I].AcCode, C.Moves[I].AcCode);
      EXPECT_EQ(Got[I].Period, C.Moves[I].Period);
      EXPECT_DOUBLE_EQ(Got[I].Amt, C.Moves[I].Amt);
      EXPECT_EQ(Got[I].Option, C.Moves[I].Option);
    }
  }
  // The row nets to -80, and taking that off again adds 80. Only the signed effect is compared, so
  // the test does not fix how Amt and Option share the sign.
  const TBalanceMove Deleted = MoveOfDeletedRow({"A", "201805", 0, 80});
  EXPECT_DOUBLE_EQ(Deleted.Signed(), 80);
}

TEST(LedgerArithmetic, RollUpChainStopsAtTheTopAndRefusesWhatIsNotThere) {
  // Each entry is code, up-level code, level. ORPHAN points to a code that has no entry, SELF to
  // itself, and C1, C2 and C3 form a ring in which no account has level 1, so the level cannot end
  // that walk. TOP has level 1 and yet names 10 above it.
  const std::map<QString, TChartLink> Chart = {
      {"1", {"1", "", "1"}},         {"10", {"10", "1", "2"}},      {"10-1", {"10-1", "10", "3"}},
      {"ORPHAN", {"ORPHAN", "GONE", "3"}}, {"SELF", {"SELF", "SELF", "2"}}, {"C1", {"C1", "C2", "3"}},
      {"C2", {"C2", "C3", "2"}},     {"C3", {"C3", "C1", "2"}},     {"TOP", {"TOP", "10", "1"}},
  };
  const auto Find = [&](const QString& Code) -> std::optional<TChartLink> {
    auto It = Chart.find(Code);
    if (It == Chart.end()) return std::nullopt;
    return It->second;
  };
  // Joins the chain in the order returned, so the comparisons check the sequence from the account
  // upwards as well as its members.
  const auto Codes = [&](const QString& Code) {
    QStringList Out;
    for (const TChartLink& L : RollUpChain(Code, Find)) Out << L.AcCode;
    return Out.join(",");
  };
  EXPECT_EQ(Codes("10-1"), "10-1,10,1");
  EXPECT_EQ(Codes("TOP"), "TOP");  // level 1 ends the walk whatever its up-level code
  EXPECT_EQ(Codes("SELF"), "SELF");
  // Gives a null string when nothing is raised, so a walk that wrongly succeeds fails the
  // comparisons below.
  const auto Message = [&](const QString& Code) {
    try {
      RollUpChain(Code, Find);
    } catch (const Exception& E) {
      return QString::fromStdU16String(E.Message());
    }
    return QString();
  };
  EXPECT_EQ(Message("NONE"), "Can not find Account Code: NONE");
  // The code named is the missing up-level account, not the account the walk began with.
  EXPECT_EQ(Message("ORPHAN"), "Can not find Account Code: GONE");
  // Asks only that the account is named; the full wording is pinned by the posting test further
  // down.
  EXPECT_TRUE(Message("C1").contains("C1")) << Message("C1").toStdString();
}

// ----- the journal on a company

// An account's balances: the chart's and its rows' by period.
struct Balances {
  double CurBal = 0;
  // The map sorts its keys as text, which for six-digit codes is also the order in time, with the
  // opening period 000000 ahead of them all. Expected depends on that order.
  std::map<QString, std::pair<double, double>> Rows;  // period: CurBal, YTDBal
};

// Fixture for the database tests: reads balances, models what moves should do to them, and edits
// the journal through its dataset so that the posting events run.
class Ledger : public LedgerCompany {
 protected:
  // Reads the chart and the period rows into memory, detached from the database, so a copy taken
  // earlier stays as it was. The values are plain doubles, so a null balance cannot be recognised
  // here; the test on nulls counts them with SQL.
  std::map<QString, Balances> Snapshot() {
    std::map<QString, Balances> All;
    ledger_check::ReadRows(*Dm, "SELECT AcCode, CurBal FROM AcChart", [&](TDataSet& Q) {
      All[Q.FieldByName("AcCode")->AsString()].CurBal = Q.FieldByName("CurBal")->AsFloat();
    });
    ledger_check::ReadRows(*Dm, "SELECT AcCode, Period, CurBal, YTDBal FROM AcBal", [&](TDataSet& Q) {
      // A balance row whose account is not in the chart makes an entry of its own here, so stray
      // rows show up as a difference in size.
      All[Q.FieldByName("AcCode")->AsString()].Rows[Q.FieldByName("Period")->AsString()] = {
          Q.FieldByName("CurBal")->AsFloat(), Q.FieldByName("YTDBal")->AsFloat()};
    });
    return All;
  }
  // The account and its up-level accounts.
  QStringList ChainOf(const QString& Code) {
    QStringList Out;
    // One query is run per account of the chain. Found stays empty when no row comes back, which
    // RollUpChain turns into its missing account exception, so the moves given to Expected must
    // name accounts of the chart.
    for (const TChartLink& L : RollUpChain(Code, [&](const QString& C) -> std::optional<TChartLink> {
           std::optional<TChartLink> Found;
           ledger_check::ReadRows(*Dm, ("SELECT * FROM AcChart WHERE AcCode = '" + C + "'").toLatin1().constData(),
                                  [&](TDataSet& Q) {
                                    Found = TChartLink{C, Q.FieldByName("ULCode")->AsString(),
                                                       Q.FieldByName("ACLevel")->AsString()};
                                  });
           return Found;
         }))
      Out << L.AcCode;
    return Out;
  }
  // One journal row's move: account, period, signed amount.
  struct Move {
    QString AcCode;
    QString Period;
    // Debit minus credit: 25.5 on the debit side is 25.5, 80 on the credit side is -80.
    double Amount;
  };
  // What Before becomes when the moves reach every account of their
  // chains; a period without a row starts from the last earlier row's
  // year to date.
  std::map<QString, Balances> Expected(std::map<QString, Balances> Before, const std::vector<Move>& Moves) {
    // Before is a copy and serves as the running state. Moves are applied in turn, so a later move
    // finds the period row an earlier one made.
    for (const Move& M : Moves) {
      for (const QString& Code : ChainOf(M.AcCode)) {
        Balances& B = Before[Code];
        B.CurBal += M.Amount;
        if (B.Rows.count(M.Period) == 0) {
          // The loop overwrites Ytd on each earlier period and so ends with the latest of them.
          // With rows 201801 at 0 and 201803 at 10, a new 201802 starts from 0; without an earlier
          // row it starts from nothing.
          double Ytd = 0;
          for (const auto& [P, Row] : B.Rows)
            if (P < M.Period) Ytd = Row.second;
          // The new row leaves out the movement itself, because the steps below add it to both
          // figures; including it here would count it twice.
          B.Rows[M.Period] = {0, Ytd};
        }
        B.Rows[M.Period].first += M.Amount;
        // The movement's own period is included. A move in 201805 changes the year to date of
        // 201805 and of later rows, while 201803 and the later rows' own movements stay put.
        for (auto& [P, Row] : B.Rows)
          if (P >= M.Period) Row.second += M.Amount;
      }
    }
    return Before;
  }
  // The sizes are compared both ways round by one check, so an extra account or period row fails
  // as surely as a missing one. An ASSERT that fails ends only this helper, and the calling test
  // carries on.
  void ExpectSame(const std::map<QString, Balances>& Want, const std::map<QString, Balances>& Got) {
    ASSERT_EQ(Want.size(), Got.size());
    for (const auto& [Code, W] : Want) {
      SCOPED_TRACE(Code.toStdString());
      const Balances& G = Got.at(Code);
      // Sums of doubles may differ in their last bits with the order of adding; 1e-6 allows for
      // that and is far below a cent.
      EXPECT_NEAR(G.CurBal, W.CurBal, 1e-6);
      ASSERT_EQ(G.Rows.size(), W.Rows.size());
      for (const auto& [Period, Row] : W.Rows) {
        SCOPED_TRACE(Period.toStdString());
        EXPECT_NEAR(G.Rows.at(Period).first, Row.first, 1e-6);
        EXPECT_NEAR(G.Rows.at(Period).second, Row.second, 1e-6);
      }
    }
  }
  // Runs Change on the journal in a transaction, as a posting routine does.
  void InTransaction(const std::function<void(TVODTable&)>& Change) {
    TVODTable& J = Dm->taJnl;
    if (!J.Active()) J.Open();
    Dm->dbKRV.StartTransaction();
    try {
      Change(J);
      Dm->dbKRV.Commit(true);
    } catch (...) {
      // Undoes the rows Change had already posted, then passes the exception on to the test. The
      // dataset itself may still hold the refused row, which is why tests of a refusal cancel and
      // refresh it afterwards.
      Dm->dbKRV.Rollback();
      throw;
    }
  }
  // Fills the current row without posting it, so the journal must already be in insert or edit
  // state. Both sides are written each time: turning 100 debit into 80 credit also has to clear
  // the debit.
  static void SetRow(TVODTable& J, const QString& AcCode, const QString& Period, double Dr, double Cr) {
    J.FieldByName("AcCode")->SetAsString(AcCode);
    J.FieldByName("ACPeriod")->SetAsString(Period);
    J.FieldByName("Dr")->SetAsFloat(Dr);
    J.FieldByName("Cr")->SetAsFloat(Cr);
  }
  static void Append(TVODTable& J, const QString& SqNo, int ItemNo, const QString& AcCode, const QString& Period,
                     double Dr, double Cr) {
    // Goes through the dataset rather than SQL because the balance moves hang on its events. The
    // cursor is expected to stay on the posted row; one step below calls Edit straight after this.
    J.Append();
    J.FieldByName("SqNo")->SetAsString(SqNo);
    J.FieldByName("ItemNo")->SetAsFloat(ItemNo);
    SetRow(J, AcCode, Period, Dr, Cr);
    J.Post();
  }
  static void Edit(TVODTable& J, const QString& SqNo, int ItemNo, const QString& AcCode, const QString& Period,
                   double Dr, double Cr) {
    // The key is the pair SqNo and ItemNo, in that order, with the item number passed as a double.
    ASSERT_TRUE(J.FindKey({Variant(SqNo.toStdU16String()), Variant(double(ItemNo))}));
    J.Edit();
    SetRow(J, AcCode, Period, Dr, Cr);
    J.Post();
  }
  // A 20-character account, and the account its code would be cut to.
  void AddLongAccounts() {
    // The second code is the first 15 characters of the first. Since both exist, a code cut short
    // would still find an account, and only the balances would show that the wrong one moved.
    for (const char* Code : {"1020-ABCDEFGHIJKLMNO", "1020-ABCDEFGHIJ"}) {
      Dm->taAcChart.Open();
      Dm->taAcChart.Append();
      Dm->taAcChart.FieldByName("AcCode")->SetAsString(Code);
      Dm->taAcChart.FieldByName("ULCode")->SetAsString("1020");
      Dm->taAcChart.FieldByName("ACLevel")->SetAsString("3");
      Dm->taAcChart.Post();
    }
    Dm->taAcChart.Close();
  }
};

// The cases of a posting, edited, moved and deleted, each step on a
// balanced pair of rows in one transaction; the books must balance after
// every step and every balance move exactly as the journal says.
TEST_F(Ledger, JournalRowsMoveTheirAccountsAndEveryAccountAbove) {
  AddLongAccounts();
  const QString Bank = "1020-10", Sales = "4000-01", Long = "1020-ABCDEFGHIJKLMNO";
  const QString Job = "JOB-ABCDEFGHIJKLMNOP";  // 20 characters
  struct Step {
    const char* Name;
    std::function<void(TVODTable&)> Change;
    std::vector<Move> Moves;
    // KRV steps leave UpdateGl false and still move balances; the flag decides only in the QVS
    // steps.
    QString Edition = "KRV";
    bool UpdateGl = false;
    bool Balanced = true;  // the books agree with the journal afterwards
  };
  // The steps run in order on the rows left by those before: T1 is added, edited, moved and
  // deleted in turn, and T4 must be posted before its deletion can be tried.
  const std::vector<Step> Steps = {
      {"100.00 debit in 201803",
       [&](TVODTable& J) {
         Append(J, "T1", 1, Bank, "201803", 100, 0);
         Append(J, "T1", 2, Sales, "201803", 0, 100);
       },
       {{Bank, "201803", 100}, {Sales, "201803", -100}}},
      {"edited to 80.00 credit",
       [&](TVODTable& J) {
         Edit(J, "T1", 1, Bank, "201803", 0, 80);
         Edit(J, "T1", 2, Sales, "201803", 80, 0);
       },
       {{Bank, "201803", -180}, {Sales, "201803", 180}}},
      {"moved to 201805",
       [&](TVODTable& J) {
         // Moving the 80 credit takes -80 off 201803, which shows as +80 there, and puts -80 on
         // 201805. The Sales row mirrors it.
         Edit(J, "T1", 1, Bank, "201805", 0, 80);
         Edit(J, "T1", 2, Sales, "201805", 80, 0);
       },
       {{Bank, "201803", 80}, {Bank, "201805", -80}, {Sales, "201803", -80}, {Sales, "201805", 80}}},
      {"moved to another account and period",
       [&](TVODTable& J) { Edit(J, "T1", 1, "1060", "201806", 0, 80); },
       {{Bank, "201805", 80}, {"1060", "201806", -80}}},
      {"deleted",
       [&](TVODTable& J) {
         for (int Item : {1, 2}) {
           ASSERT_TRUE(J.FindKey({Variant(u"T1"), Variant(double(Item))}));
           J.Delete();
         }
       },
       {{"1060", "201806", 80}, {Sales, "201805", -80}}},
      {"a period without balance rows",
       [&](TVODTable& J) {
         Append(J, "T2", 1, Bank, "201901", 25.5, 0);
         Append(J, "T2", 2, Sales, "201901", 0, 25.5);
       },
       {{Bank, "201901", 25.5}, {Sales, "201901", -25.5}}},
      {"a 20-character account and job code",
       [&](TVODTable& J) {
         Append(J, "T3", 1, Long, "201806", 55, 0);
         // The row is posted a second time with only the job code changed. Its amount differs by
         // 0, so the 55 is expected once and not twice.
         J.Edit();
         J.FieldByName("JobCode")->SetAsString(Job);
         J.Post();
         Append(J, "T3", 2, Sales, "201806", 0, 55);
       },
       {{Long, "201806", 55}, {Sales, "201806", -55}}},
      {"point of sale, ledger posting off: nothing moves",
       [&](TVODTable& J) {
         // The rows do enter the journal while the balances stand still, so the two disagree until
         // the next step removes the rows. That is why the check of the books is off for this step
         // alone.
         Append(J, "T4", 1, Bank, "201807", 10, 0);
         Append(J, "T4", 2, Sales, "201807", 0, 10);
       },
       {},
       "QVS",
       false,
       false},
      {"point of sale, ledger posting off: deleting moves nothing either",
       [&](TVODTable& J) {
         for (int Item : {1, 2}) {
           ASSERT_TRUE(J.FindKey({Variant(u"T4"), Variant(double(Item))}));
           J.Delete();
         }
       },
       {},
       "QVS"},
      {"point of sale, ledger posting on",
       [&](TVODTable& J) {
         Append(J, "T5", 1, Bank, "201807", 10, 0);
         Append(J, "T5", 2, Sales, "201807", 0, 10);
       },
       {{Bank, "201807", 10}, {Sales, "201807", -10}},
       "QVS",
       true},
  };
  for (const Step& S : Steps) {
    SCOPED_TRACE(S.Name);
    ProgramEdition = S.Edition;
    // The function set on Dm outlives this turn of the loop, so it captures its own copy of the
    // flag and no reference to the step.
    const bool UpdateGl = S.UpdateGl;
    Dm->PosUpdateGl = [UpdateGl] { return UpdateGl; };
    const auto Before = Snapshot();
    InTransaction(S.Change);
    // The chart is read for the chains only after the change, which is fine here because no step
    // alters it.
    ExpectSame(Expected(Before, S.Moves), Snapshot());
    if (S.Balanced) ExpectBooksBalance();
  }
  // Neither code was cut on its way into the journal.
  EXPECT_EQ(Count("SELECT * FROM Jnl WHERE AcCode = '1020-ABCDEFGHIJKLMNO' AND JobCode = 'JOB-ABCDEFGHIJKLMNOP'"),
            1);
}

// CurBal must follow the opening balance by the difference from the value last set, not from the
// stored one. From 130 with an opening of 100, setting 150 and then 120 gives 130 + 50 - 30 = 150.
// Adding both differences from the stored 100 would give 130 + 50 + 20 = 200.
TEST_F(Ledger, OpeningBalanceEditedTwiceMovesTheBalanceOnce) {
  TVODTable& C = Dm->taAcChart;
  C.Open();
  ASSERT_TRUE(C.FindKey({Variant(u"1060")}));
  C.Edit();
  C.FieldByName("OpeningBal")->SetAsFloat(100);
  C.Post();
  InTransaction([&](TVODTable& J) {
    Append(J, "T1", 1, "1060", "201802", 30, 0);
    Append(J, "T1", 2, "4200", "201802", 0, 30);
  });
  const double Before = Snapshot()["1060"].CurBal;
  EXPECT_DOUBLE_EQ(Before, 130);
  ASSERT_TRUE(C.FindKey({Variant(u"1060")}));
  C.Edit();
  C.FieldByName("OpeningBal")->SetAsFloat(150);
  C.FieldByName("OpeningBal")->SetAsFloat(120);
  // Checked before Post: the balance has to follow in the edited record itself, as the field is
  // set.
  EXPECT_DOUBLE_EQ(C.FieldByName("CurBal")->AsFloat(), 150);
  C.Post();
  C.Close();
  const auto After = Snapshot();
  EXPECT_DOUBLE_EQ(After.at("1060").CurBal, Before + 20);
  EXPECT_DOUBLE_EQ(After.at("1060").Rows.at("000000").first, 120);
  // January holds the opening balance alone, 120; December also carries the 30 posted in February.
  EXPECT_DOUBLE_EQ(After.at("1060").Rows.at("201801").second, 120);
  EXPECT_DOUBLE_EQ(After.at("1060").Rows.at("201812").second, 150);
  ExpectBooksBalance();
}

// A posting that needs an account the chart lacks, or whose up-level
// accounts go round in a circle, is refused whole: the rows posted before
// it in the same transaction go too.
TEST_F(Ledger, AnUnsoundChartRefusesThePostingAndChangesNothing) {
  // Written with SQL, so the chart dataset's own events have no part in it. LOST names a missing
  // account above it, and C1, C2 and C3 lead round to C1 without meeting a level 1.
  Count("INSERT INTO AcChart (AcCode, ULCode, ACLevel, DetailAc, CurBal, OpeningBal) VALUES "
        "('LOST', 'NOPE', '3', TRUE, 0, 0), ('C1', 'C2', '3', TRUE, 0, 0), ('C2', 'C3', '2', FALSE, 0, 0), "
        "('C3', 'C1', '2', FALSE, 0, 0)");
  const struct {
    const char* Account;
    const char* Message;
  } Cases[] = {
      {"LOST", "Can not find Account Code: NOPE"},
      {"NOWHERE", "Can not find Account Code: NOWHERE"},
      {"C1", "The up-level accounts of C1 lead back to account C1"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Account);
    const auto Before = Snapshot();
    const int Rows = Count("SELECT * FROM Jnl");
    QString Error;
    try {
      InTransaction([&](TVODTable& J) {
        // A sound row goes first, so that the refusal of the second has something to undo.
        Append(J, "T9", 1, "1060", "201804", 0, 7);
        Append(J, "T9", 2, C.Account, "201804", 7, 0);
      });
    } catch (const Exception& E) {
      Error = QString::fromStdU16String(E.Message());
    }
    // If nothing was raised, Error is still empty and this fails.
    EXPECT_EQ(Error, C.Message);
    // A refused Post can leave the row pending in the dataset, so it is dropped first. Refresh
    // then rereads the table, since the first row was rolled back beneath the cursor.
    if (Dm->taJnl.State() != dsBrowse) Dm->taJnl.Cancel();
    Dm->taJnl.Refresh();
    ExpectSame(Before, Snapshot());
    EXPECT_EQ(Count("SELECT * FROM Jnl"), Rows);
  }
}

// Rows posted under a balance batch move the balances as they would one by
// one: accounts sharing up-level accounts, one account in two periods, a
// period without balance rows, lines that cancel out (where the rows are
// and where they are not yet), an edit, and a batch inside the batch that
// leaves its moves to the outer one. A batch refused on an account the
// chart lacks writes nothing.
TEST_F(Ledger, BatchedRowsMoveTheBalancesAsRowByRow) {
  const QString Bank = "1020-10", Sales = "4000-01";
  // These rows are posted outside the batch so that the edits inside it start from amounts already
  // in the balances.
  InTransaction([&](TVODTable& J) {
    Append(J, "T1", 1, Bank, "201803", 100, 0);
    Append(J, "T1", 2, Sales, "201803", 0, 100);
  });
  const auto Before = Snapshot();
  InTransaction([&](TVODTable& J) {
    // Declared inside the transaction's function, so it is gone before the commit or rollback.
    // Apply has to be called before the function ends, or the collected moves are dropped.
    TBalanceBatch Batch(*Dm);
    Append(J, "B1", 1, Bank, "201803", 40, 0);
    Append(J, "B1", 2, "1060", "201803", 0, 15.5);
    Append(J, "B1", 3, Bank, "201805", 0, 24.5);
    // The two 1060 lines in 201902 add up to zero, yet the model still makes a balance row there,
    // as posting one by one would. A batch that skipped zero sums would fail on the number of
    // rows.
    Append(J, "B1", 4, "1060", "201902", 12, 0);
    Append(J, "B1", 5, "1060", "201902", 0, 12);
    Append(J, "B1", 6, Sales, "201803", 10, 0);
    Append(J, "B1", 7, Sales, "201803", 0, 10);
    // From 100 debit to 90 is a move of -10 on Bank; the Sales edit below is +10.
    Edit(J, "T1", 1, Bank, "201803", 90, 0);
    Edit(J, "T1", 2, Sales, "201803", 0, 90);
    {
      // Apply on the inner batch writes nothing of its own, and its end must not stop the outer
      // one from collecting, which is checked right after the block.
      TBalanceBatch Inner(*Dm);
      Append(J, "B1", 8, "1060", "201804", 5, 0);
      Append(J, "B1", 9, Sales, "201804", 0, 5);
      Inner.Apply();
    }
    EXPECT_EQ(TBalanceBatch::Collecting(*Dm), &Batch);
    Batch.Apply();
  });
  EXPECT_EQ(TBalanceBatch::Collecting(*Dm), nullptr);
  ExpectSame(Expected(Before, {{Bank, "201803", 40},
                               {"1060", "201803", -15.5},
                               {Bank, "201805", -24.5},
                               {"1060", "201902", 12},
                               {"1060", "201902", -12},
                               {Sales, "201803", 10},
                               {Sales, "201803", -10},
                               {Bank, "201803", -10},
                               {Sales, "201803", 10},
                               {"1060", "201804", 5},
                               {Sales, "201804", -5}}),
             Snapshot());
  ExpectBooksBalance();

  const auto Kept = Snapshot();
  EXPECT_THROW(InTransaction([&](TVODTable& J) {
                 TBalanceBatch Batch(*Dm);
                 Append(J, "B2", 1, "1060", "201804", 0, 7);
                 Append(J, "B2", 2, "NOWHERE", "201804", 7, 0);
                 Batch.Apply();
               }),
               Exception);
  // The rows may all have been posted by the time Apply refuses, leaving nothing pending, so
  // Cancel depends on the state.
  if (Dm->taJnl.State() != dsBrowse) Dm->taJnl.Cancel();
  Dm->taJnl.Refresh();
  ExpectSame(Kept, Snapshot());
  EXPECT_EQ(Count("SELECT * FROM Jnl WHERE SqNo = 'B2'"), 0);
}

// A batch reaching two accounts the chart lacks names the one its rows
// reached first, as rows posted one by one would, whatever their order.
TEST_F(Ledger, RefusedBatchNamesTheFirstMissingAccount) {
  const auto Kept = Snapshot();
  // Both orders are tried because a batch that went through its accounts sorted by code would name
  // NOWHERE-A each time and pass with only one of them.
  for (const auto& [First, Second] : {std::pair{"NOWHERE-B", "NOWHERE-A"}, std::pair{"NOWHERE-A", "NOWHERE-B"}}) {
    QString Error;
    try {
      // The names are captured by initialisers because C++17 does not let a lambda capture
      // structured bindings directly.
      InTransaction([&, First = First, Second = Second](TVODTable& J) {
        TBalanceBatch Batch(*Dm);
        Append(J, "B3", 1, "1060", "201804", 7, 0);
        Append(J, "B3", 2, First, "201804", 0, 5);
        Append(J, "B3", 3, Second, "201804", 0, 2);
        Batch.Apply();
      });
    } catch (const Exception& E) {
      Error = QString::fromStdU16String(E.Message());
    }
    EXPECT_EQ(Error, QStringLiteral("Can not find Account Code: ") + QString::fromLatin1(First));
    if (Dm->taJnl.State() != dsBrowse) Dm->taJnl.Cancel();
    Dm->taJnl.Refresh();
    ExpectSame(Kept, Snapshot());
  }
}

// Balances left null (rows written by an import or by hand) count as
// nothing, and a period missing between two others starts from the year
// to date of the row before it and moves the rows after it; a later
// period's own movement stays as it was, null included.
TEST_F(Ledger, NullBalancesAndAMissingMiddlePeriod) {
  // CurBal is left out, so the account itself also begins without a balance.
  Count("INSERT INTO AcChart (AcCode, ULCode, ACLevel, DetailAc, OpeningBal) VALUES ('1020-N', '1020', '3', TRUE, 0)");
  Count("INSERT INTO AcBal (AcCode, Period, ACLevel, ULCode, CurBal, YTDBal) VALUES "
        "('1020-N', '201801', '3', '1020', NULL, NULL), ('1020-N', '201803', '3', '1020', 5, NULL), "
        "('1020-N', '201805', '3', '1020', NULL, 7)");
  const struct {
    const char* Name;
    const char* Period;
    double Amount;
  } Steps[] = {{"onto null balances", "201803", 10}, {"into the missing 201802", "201802", 4}};
  int Sq = 0;
  for (const auto& S : Steps) {
    SCOPED_TRACE(S.Name);
    const auto Before = Snapshot();
    // A number of its own for each step keeps the second step's rows from sharing a key with the
    // first's.
    const QString SqNo = QStringLiteral("N%1").arg(++Sq);
    InTransaction([&](TVODTable& J) {
      Append(J, SqNo, 1, "1020-N", S.Period, S.Amount, 0);
      Append(J, SqNo, 2, "4000-01", S.Period, 0, S.Amount);
    });
    ExpectSame(Expected(Before, {{"1020-N", S.Period, S.Amount}, {"4000-01", S.Period, -S.Amount}}), Snapshot());
  }
  const auto After = Snapshot().at("1020-N");
  // The 10 in 201803 makes the year to date there 0 + 10 and turns 201805 from 7 into 17. The 4 in
  // 201802 then starts a row from 201801's nothing, giving 4, and lifts the later two to 14 and
  // 21. The account gets 10 + 4 = 14.
  EXPECT_DOUBLE_EQ(After.CurBal, 14);
  EXPECT_DOUBLE_EQ(After.Rows.at("201802").second, 4);
  EXPECT_DOUBLE_EQ(After.Rows.at("201803").second, 14);
  EXPECT_DOUBLE_EQ(After.Rows.at("201805").second, 21);
  EXPECT_EQ(Count("SELECT * FROM AcBal WHERE AcCode = '1020-N' AND CurBal IS NULL"), 2);  // 201801, 201805
}

TEST_F(Ledger, PeriodHelpers) {
  EXPECT_EQ(Dm->GetPeriod(EncodeDate(2018, 12, 31)), "201812");
  // Closes one period. 201901 is refused as well, though nothing here closes it, and both pass
  // while an item line is being inserted.
  Count("UPDATE Period SET Close = TRUE WHERE Period = '201802'");
  const struct {
    const char* Period;
    bool Inserting;
    bool Open;
  } Cases[] = {
      {"201801", false, true},  {"201802", false, false}, {"201901", false, false},
      {"201802", true, true},   {"201901", true, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Period) + (C.Inserting ? " inserting" : ""));
    InsertingItemLine = C.Inserting;
    EXPECT_EQ(Dm->CheckActivePeriod(C.Period), C.Open);
  }
  // The last case leaves the flag on, and CheckActivePeriod would go on accepting such periods.
  InsertingItemLine = false;
}

// Data made while the journal's codes were 15 characters wide: opening it
// widens both columns and keeps every row, after the conversion question
// for older data, and without one for data of this version.
TEST_F(Ledger, NarrowJournalCodesAreWidenedOnOpening) {
  for (const char* Version : {"30010", "40000"}) {
    SCOPED_TRACE(Version);
    Dm->taJnl.Close();
    // Empties the table for both rounds: the S1 rows kept from the first would otherwise meet the
    // same keys in the second.
    Count("DELETE FROM Jnl");
    // As older data has it (the indexes step aside while the columns change).
    Count("DROP INDEX \"BankRec\" FROM \"jnl\"");
    Count("DROP INDEX \"JnlNo\" FROM \"jnl\"");
    Count("ALTER TABLE \"jnl\" ALTER COLUMN \"AcCode\" AS VARCHAR(15) COLLATE \"UNI\", ALTER COLUMN \"JobCode\" AS "
          "VARCHAR(15) COLLATE \"UNI\"");
    Count("CREATE INDEX \"JnlNo\" ON \"jnl\" (\"JnlNo\" COLLATE \"UNI\")");
    Count("CREATE INDEX \"BankRec\" ON \"jnl\" (\"AcCode\" COLLATE \"UNI\", \"JnlDate\", \"JnlNo\" COLLATE \"UNI\")");
    // The job code has 14 characters and so fits the narrow column whole; the null one checks that
    // a row without a job code survives too.
    Count("INSERT INTO Jnl (SqNo, ItemNo, AcCode, ACPeriod, JobCode, Dr, Cr) VALUES "
          "('S1', 1, '1020-10', '201803', 'JOB-FIFTEEN-15', 12.5, 0), ('S1', 2, '4000-01', '201803', NULL, 0, 12.5)");
    Count(QStringLiteral("UPDATE Company SET VER = '%1'").arg(Version));
    TScriptedResponder Responder;
    // Compares as text, which works because both versions have five digits. The answer is queued
    // before Reopen, where the question comes up.
    if (std::string(Version) < "40000") Responder.Answer(mrYes);
    Reopen();
    // In the older round this shows that the question was really asked, as its one answer has been
    // used. In the other round none was queued.
    EXPECT_EQ(Responder.AnswersLeft(), 0);
    Dm->taJnl.Open();
    EXPECT_EQ(Dm->taJnl.FieldByName("AcCode")->Size(), 20);
    EXPECT_EQ(Dm->taJnl.FieldByName("JobCode")->Size(), 20);
    Dm->taJnl.Close();
    EXPECT_EQ(Count("SELECT * FROM Jnl WHERE SqNo = 'S1' AND ItemNo = 1 AND AcCode = '1020-10' AND JobCode = "
                    "'JOB-FIFTEEN-15' AND Dr = 12.5"),
              1);
    EXPECT_EQ(Count("SELECT * FROM Jnl"), 2);
    EXPECT_EQ(Count("SELECT * FROM Company WHERE VER = '40000'"), 1);
  }
}

}  // namespace
