// Table triggers on a real database: their bodies run through the
// session's evaluator with the row being changed, may change other tables,
// and a failing body undoes the whole statement outside a transaction.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <string>
#include <vector>

#include "engine/execution/engine_test_support.h"
#include "engine/execution/execution_test_support.h"
#include "engine/foundation/vod_exception.h"

namespace {

using exec_test::Utf8Text;
using managers_test::AddTable;

class TriggerTest : public exec_test::EngineTest {
 protected:
  TriggerTest() { AddTable(*Shop, u"Audit", {u"Code", u"Qty"}); }

  std::string ErrorOf(const std::u16string& Text) {
    try {
      Run(Text);
    } catch (const EVODException& E) {
      return Utf8Text(E.ErrorMsg());
    }
    return "";
  }
  // Read through a statement, which lets the table go again, so later
  // schema changes can lock it.
  std::vector<int32_t> Select(const std::u16string& Text) {
    auto S = Prepare(Text);
    TVODCursor* C = S->Execute();
    return C != nullptr ? Rows(*C) : std::vector<int32_t>{};
  }
};

TEST_F(TriggerTest, BeforeInsertSetsTheNewRow) {
  Run(u"CREATE TRIGGER Double BEFORE INSERT ON Item BEGIN SET NewRow.Qty = NewRow.Code * 100; END");
  EXPECT_EQ(Run(u"INSERT INTO Item (Code, Qty) VALUES (1, 5), (2, 6)"), 2);
  EXPECT_EQ(Select(u"SELECT Qty FROM Item"), (std::vector<int32_t>{100, 200}));
}

TEST_F(TriggerTest, WhenConditionAndOldRowDecideWhatRuns) {
  Fill(3);
  // Only rows meeting the condition reach the body; the body reads the old
  // row of an update.
  Run(u"CREATE TRIGGER Keep AFTER UPDATE ON Item WHEN NewRow.Qty > 100 BEGIN "
      u"EXECUTE IMMEDIATE 'INSERT INTO Audit (Code, Qty) VALUES (' + CAST(OldRow.Code AS VARCHAR(10)) + ', ' + "
      u"CAST(OldRow.Qty AS VARCHAR(10)) + ')'; END");
  EXPECT_EQ(Run(u"UPDATE Item SET Qty = Qty * 5"), 3);
  EXPECT_EQ(Select(u"SELECT Code FROM Audit"), (std::vector<int32_t>{3}));
  EXPECT_EQ(Select(u"SELECT Qty FROM Audit"), (std::vector<int32_t>{30}));
}

TEST_F(TriggerTest, AfterTriggerWritesAnotherTable) {
  struct Case {
    const char16_t* Body;
  };
  const Case Cases[] = {
      {u"EXECUTE IMMEDIATE 'INSERT INTO Audit (Code, Qty) VALUES (' + CAST(NewRow.Code AS VARCHAR(10)) + ', 1)';"},
      {u"DECLARE S STATEMENT; PREPARE S FROM 'INSERT INTO Audit (Code, Qty) VALUES (?, 2)'; "
       u"EXECUTE S USING NewRow.Code; UNPREPARE S;"},
  };
  int32_t Step = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(Utf8Text(C.Body));
    Run(u"DELETE FROM Item");
    Run(u"DELETE FROM Audit");
    if (Step++ > 0) Run(u"DROP TRIGGER Copy FROM Item");
    Run(std::u16string(u"CREATE TRIGGER Copy AFTER INSERT ON Item BEGIN ") + C.Body + u" END");
    Fill(2);
    EXPECT_EQ(Select(u"SELECT Code FROM Audit"), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Select(u"SELECT Code FROM Item"), (std::vector<int32_t>{1, 2}));
  }
}

TEST_F(TriggerTest, FailureInATriggerLeavesEveryTableAsItWas) {
  Fill(2);
  // The audit row is written, then the body fails on the third row: the
  // statement's earlier rows, their audit rows and this one all go.
  Run(u"CREATE TRIGGER Copy AFTER INSERT ON Item BEGIN "
      u"EXECUTE IMMEDIATE 'INSERT INTO Audit (Code, Qty) VALUES (' + CAST(NewRow.Code AS VARCHAR(10)) + ', 0)'; "
      u"IF NewRow.Code = 5 THEN RAISE ERROR CODE 10000 MESSAGE 'Refused'; END IF; END");
  EXPECT_NE(ErrorOf(u"INSERT INTO Item (Code, Qty) VALUES (3, 0), (4, 0), (5, 0), (6, 0)").find("Refused"),
            std::string::npos);
  EXPECT_EQ(Select(u"SELECT Code FROM Item"), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(Select(u"SELECT Code FROM Audit").empty());
  // The session carries on and the trigger still runs.
  EXPECT_EQ(Run(u"INSERT INTO Item (Code, Qty) VALUES (7, 0)"), 1);
  EXPECT_EQ(Select(u"SELECT Code FROM Audit"), (std::vector<int32_t>{7}));

  // Inside a transaction the rows reached stay for its owner, whose
  // rollback takes the trigger's rows too.
  Shop->StartTransaction({}, -1);
  EXPECT_NE(ErrorOf(u"INSERT INTO Item (Code, Qty) VALUES (4, 0), (5, 0)"), "");
  EXPECT_TRUE(Shop->InTransaction());
  EXPECT_EQ(Select(u"SELECT Code FROM Audit"), (std::vector<int32_t>{7, 4, 5}));
  Shop->Rollback();
  EXPECT_EQ(Select(u"SELECT Code FROM Item"), (std::vector<int32_t>{1, 2, 7}));
  EXPECT_EQ(Select(u"SELECT Code FROM Audit"), (std::vector<int32_t>{7}));
}

TEST_F(TriggerTest, ErrorTriggerAbortAndRetry) {
  Run(u"CREATE TABLE Strict (Code INTEGER PRIMARY KEY, Qty INTEGER)");
  Run(u"INSERT INTO Strict (Code, Qty) VALUES (1, 0)");
  // A BEFORE trigger that aborts skips the row without an error.
  Run(u"CREATE TRIGGER Skip BEFORE INSERT ON Strict WHEN NewRow.Qty < 0 BEGIN ABORT; END");
  EXPECT_EQ(Run(u"INSERT INTO Strict (Code, Qty) VALUES (2, -1)"), 0);
  Run(u"DROP TRIGGER Skip FROM Strict");
  EXPECT_EQ(Select(u"SELECT Code FROM Strict"), (std::vector<int32_t>{1}));
  // An ERROR trigger sees the failure and asks for the row again with a
  // new key.
  Run(u"CREATE TRIGGER Renumber ERROR INSERT ON Strict BEGIN "
      u"IF ERRORCODE() <> 0 THEN SET NewRow.Code = NewRow.Code + 100; RETRY; END IF; END");
  EXPECT_EQ(Run(u"INSERT INTO Strict (Code, Qty) VALUES (1, 5)"), 1);
  EXPECT_EQ(Select(u"SELECT Code FROM Strict"), (std::vector<int32_t>{1, 101}));
}

// Recursion through a trigger ends in an error, not a crash, and undoes
// every level.
TEST_F(TriggerTest, ATriggerWritingItsOwnTableWithoutEndStopsAtTheDepthLimit) {
  Run(u"CREATE TRIGGER Again AFTER INSERT ON Audit BEGIN "
      u"EXECUTE IMMEDIATE 'INSERT INTO Audit (Code, Qty) VALUES (' + CAST(NewRow.Code + 1 AS VARCHAR(10)) + ', 0)'; "
      u"END");
  const std::string Error = ErrorOf(u"INSERT INTO Audit (Code, Qty) VALUES (1, 0)");
  EXPECT_NE(Error.find("nested more than"), std::string::npos) << Error;
  EXPECT_TRUE(Select(u"SELECT Code FROM Audit").empty());
  EXPECT_EQ(Run(u"INSERT INTO Item (Code, Qty) VALUES (1, 0)"), 1);
}

// A BEFORE UPDATE body that writes another row of its own table moves the
// table's place to that row: the row being updated must still lose its own
// old key, not the other row's.
TEST_F(TriggerTest, BeforeUpdateWritingAnotherRowOfItsTableKeepsTheKeys) {
  Fill(3);
  Run(u"CREATE INDEX ByQty ON Item (Qty)");
  Run(u"CREATE TRIGGER Touch BEFORE UPDATE ON Item WHEN OldRow.Code = 1 BEGIN "
      u"EXECUTE IMMEDIATE 'UPDATE Item SET Qty = Qty + 1000 WHERE Code = 3'; END");
  EXPECT_EQ(Run(u"UPDATE Item SET Qty = 500 WHERE Code = 1"), 1);
  EXPECT_EQ(Select(u"SELECT Code FROM Item WHERE Qty = 500"), (std::vector<int32_t>{1}));
  EXPECT_EQ(Select(u"SELECT Code FROM Item WHERE Qty = 1030"), (std::vector<int32_t>{3}));
  EXPECT_TRUE(Select(u"SELECT Code FROM Item WHERE Qty = 10").empty());
  EXPECT_TRUE(Select(u"SELECT Code FROM Item WHERE Qty = 30").empty());
  EXPECT_EQ(Select(u"SELECT Code FROM Item ORDER BY Qty"), (std::vector<int32_t>{2, 1, 3}));
}

// A writer killed while its trigger has copied half the rows leaves both
// tables as they were.
TEST_F(TriggerTest, AWriterKilledAfterItsTriggerWroteLeavesBothTables) {
  Fill(40);
  Run(u"CREATE TRIGGER Copy AFTER UPDATE ON Item BEGIN "
      u"EXECUTE IMMEDIATE 'INSERT INTO Audit (Code, Qty) VALUES (' + CAST(NewRow.Code AS VARCHAR(10)) + ', 0)'; END");
  Shop->Close(true);
  const pid_t Pid = ::fork();
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    TVODLocalDatabaseManager* Db = OpenShop(*Session);
    int32_t Calls = 0;
    Session->SetProgressInterval(0);
    Session->OnProgress = [&](int32_t, bool& Continue) {
      Continue = true;
      if (++Calls == 20) ::raise(SIGKILL);
    };
    std::unique_ptr<TVODStatementManager> S(Db->PrepareStatement(u"UPDATE Item SET Qty = -1"));
    S->WantProgress = true;
    S->Execute();
    ::_exit(3);
  }
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  ASSERT_TRUE(WIFSIGNALED(Status));
  Shop = OpenShop(*Session);
  std::vector<int32_t> Expected;
  for (int32_t I = 1; I <= 40; ++I) Expected.push_back(I * 10);
  EXPECT_EQ(Select(u"SELECT Qty FROM Item"), Expected);
  EXPECT_TRUE(Select(u"SELECT Code FROM Audit").empty());
}

}  // namespace
