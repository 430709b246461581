// Statement handles on a real engine: INSERT, UPDATE and DELETE on tables
// of a database on disk, their parameters, counts and plans, the
// statement-wide transaction outside a transaction, stopping through the
// progress event, and statements the evaluator runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>

#include "engine/execution/engine_test_support.h"
#include "engine/execution/local_statement_manager.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"
#include "engine/managers/base/function_codes.h"
#include "engine/managers/base/log_event.h"
#include "engine/managers/base/log_manager.h"
#include "engine/managers/test_managers_util.h"
#include <sys/wait.h>
#include <unistd.h>
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

using StatementTest = exec_test::EngineTest;

TEST_F(StatementTest, InsertUpdateAndDeleteCountTheRowsTheyChange) {
  Fill(3);
  EXPECT_EQ(Column(u"Qty"), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(Run(u"UPDATE Item SET Qty = Qty + 1 WHERE Code >= 2"), 2);
  EXPECT_EQ(Column(u"Qty"), (std::vector<int32_t>{10, 21, 31}));
  // Each row once, though the new value would meet the condition again.
  EXPECT_EQ(Run(u"UPDATE Item SET Code = Code + 1"), 3);
  EXPECT_EQ(Column(u"Code"), (std::vector<int32_t>{2, 3, 4}));
  // Rows that leave the condition's range as they change are not lost, and
  // rows that enter it are not met again.
  EXPECT_EQ(Run(u"UPDATE Item SET Code = Code + 1 WHERE Code >= 3"), 2);
  EXPECT_EQ(Run(u"UPDATE Item SET Code = Code - 1 WHERE Code >= 4"), 2);
  EXPECT_EQ(Column(u"Code"), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(Run(u"DELETE FROM Item WHERE Qty = 10"), 1);
  EXPECT_EQ(Run(u"UPDATE Item SET Qty = 0 WHERE Code > 100"), 0);
  EXPECT_EQ(Run(u"DELETE FROM Item"), 2);
  EXPECT_TRUE(Column(u"Code").empty());
}

// A table whose first column is an identity column.
void AddIdentityTable(TVODLocalDatabaseManager& Database, const std::u16string& Name) {
  TVODCatalogManager& Manager = *Database.CatalogManager();
  Manager.BeginUpdate();
  try {
    TVODCatalog& Catalog = *Database.Catalog();
    TVODSchema& Schema = *Catalog.DefaultSchema();
    std::unique_ptr<TVODConfigObject> Member = Schema.Tables().GetNewObject(Database.SessionManager()->CurrentUser());
    auto Table = std::unique_ptr<TVODBaseTable>(static_cast<TVODBaseTable*>(Member.release()));
    Table->SetName(Name);
    Table->CreateSystemColumns();
    for (const char16_t* ColumnName : {u"ID", u"Qty"}) {
      std::unique_ptr<TVODConfigObject> Part = Table->Columns().GetNewObject();
      auto* Column = static_cast<TVODColumn*>(Part.get());
      Column->SetName(ColumnName);
      Column->SetDataType(6);
      if (ColumnName == std::u16string(u"ID")) Column->SetIdentity(true);
      Table->Columns().Add(std::move(Part));
    }
    Table->Columns().UpdateColumnLists();
    Table->SetRowsetRowSize(Table->Columns().RowsetRowSize());
    Table->SetBlobBlockSize(512);
    Table->SetPublishBlockSize(1024);
    Table->SetIndexPageSize(2048);
    Table->SetMaxIndexBufferSize(16 * 2048);
    Table->SetLockSlot(Catalog.GetNewVirtualTableLockSlot());
    Table->CheckForPrimaryKeyConstraint();
    Table->SetCheckSum();
    auto* Added = static_cast<TVODBaseTable*>(Schema.Tables().Add(std::move(Table)));
    Added->GrantDefaultPrivileges();
  } catch (...) {
    Manager.CancelUpdate();
    throw;
  }
  Manager.EndUpdate();
}

// An OUT parameter in the VALUES list hands back what was stored.
TEST_F(StatementTest, AnOutputParameterOfAnInsertReturnsTheIdentity) {
  AddIdentityTable(*Shop, u"Sale");
  auto Insert = Prepare(u"INSERT INTO Sale (ID, Qty) VALUES (?, ?)");
  Insert->ParamValues().Params(0)->SetParamType(kParamOutput);
  for (int32_t Expected : {1, 2}) {
    Insert->ParamValues().Params(0)->SetNull(true);
    Insert->ParamValues().Params(1)->SetAsInteger(5);
    Insert->Execute();
    EXPECT_EQ(Insert->ParamValues().Params(0)->AsInteger(), Expected);
  }
  EXPECT_EQ(Column(u"ID", u"Sale"), (std::vector<int32_t>{1, 2}));
}

// LASTIDENTITY answers what this session's own inserts generated: another
// session's later insert into the same table does not change it.
TEST_F(StatementTest, LastIdentityIsTheValueThisSessionsInsertGenerated) {
  AddIdentityTable(*Shop, u"Sale");
  auto Last = Prepare(
      u"SELECT LASTIDENTITY('Sale', 'ID'), LASTIDENTITY('sale', 'id'), LASTIDENTITY('Sale', 'Qty'), "
      u"LASTIDENTITY('Nowhere', 'ID'), LASTIDENTITY('Sale', 'Nothing')");
  EXPECT_EQ(Rows(*Last->Execute()), (std::vector<int32_t>{0, 0, 0, 0, 0}));
  Run(u"INSERT INTO Sale (Qty) VALUES (5), (6)");
  EXPECT_EQ(Rows(*Last->Execute()), (std::vector<int32_t>{2, 2, 0, 0, 0}));

  TestSession* Other = NewSession(*Engine, {U16(Folder.str())});
  OpenAndLogin(*Other, u"Other");
  TVODLocalDatabaseManager* OtherShop = OpenShop(*Other);
  std::unique_ptr<TVODStatementManager>(OtherShop->PrepareStatement(u"INSERT INTO Sale (Qty) VALUES (7)"))->Execute();
  std::unique_ptr<TVODStatementManager> OtherLast(OtherShop->PrepareStatement(u"SELECT LASTIDENTITY('Sale', 'ID')"));
  EXPECT_EQ(Rows(*OtherLast->Execute()), (std::vector<int32_t>{3}));
  EXPECT_EQ(Rows(*Last->Execute())[0], 2);
}

// Subqueries keep query managers in the tree's values; a handle freed after
// running them gives their sources back before the tree goes.
TEST_F(StatementTest, StatementsWithSubqueriesRunAgainAndFreeCleanly) {
  Fill(4);
  {
    auto Query = Prepare(u"SELECT Code FROM Item WHERE Code IN (SELECT Code FROM Item WHERE Qty > 15)");
    EXPECT_EQ(Rows(*Query->Execute()), (std::vector<int32_t>{2, 3, 4}));
  }
  auto Update = Prepare(u"UPDATE Item SET Qty = (SELECT MAX(Qty) FROM Item) + 1 WHERE Code = 1");
  Update->Execute();
  EXPECT_EQ(Column(u"Qty"), (std::vector<int32_t>{41, 20, 30, 40}));
  // The subquery runs again on the next run of the statement.
  Update->Execute();
  EXPECT_EQ(Column(u"Qty"), (std::vector<int32_t>{42, 20, 30, 40}));
  Update.reset();
  EXPECT_EQ(Run(u"DELETE FROM Item WHERE Code IN (SELECT Code FROM Item WHERE Qty < 35)"), 2);
  EXPECT_EQ(Column(u"Code"), (std::vector<int32_t>{1, 4}));
}

TEST_F(StatementTest, ParametersAreTheValuesTheStatementReadsOnEachRun) {
  auto Insert = Prepare(u"INSERT INTO Item (Code, Qty) VALUES (?, ?)");
  ASSERT_EQ(Insert->ParamValues().Count(), 2);
  for (int32_t Code : {7, 8}) {
    Insert->ParamValues().Params(0)->SetAsInteger(Code);
    Insert->ParamValues().Params(1)->SetAsInteger(Code * 2);
    Insert->Execute();
    EXPECT_EQ(Insert->AffectedRowCount(), 1);
  }
  EXPECT_EQ(Column(u"Qty"), (std::vector<int32_t>{14, 16}));
  auto Update = Prepare(u"UPDATE Item SET Qty = ? WHERE Code = ?");
  Update->ParamValues().Params(0)->SetAsInteger(99);
  Update->ParamValues().Params(1)->SetAsInteger(8);
  Update->Execute();
  EXPECT_EQ(Column(u"Qty"), (std::vector<int32_t>{14, 99}));
}

TEST_F(StatementTest, OutsideATransactionAFailingStatementChangesNothing) {
  Fill(5);
  // Out of the column's range on the third row, after two rows changed.
  auto Update = Prepare(u"UPDATE Item SET Qty = Code * 1000000000");
  EXPECT_NE(ErrorOf([&] { Update->Execute(); }), "");
  EXPECT_FALSE(Shop->InTransaction());
  EXPECT_EQ(Column(u"Qty"), (std::vector<int32_t>{10, 20, 30, 40, 50}));
  EXPECT_NE(ErrorOf([&] { Run(u"INSERT INTO Item (Code, Qty) VALUES (6, 1), (7, 3000000000)"); }), "");
  EXPECT_EQ(Column(u"Code").size(), 5u);

  // Inside one, the rows reached stay for the transaction's owner.
  Shop->StartTransaction({}, -1);
  EXPECT_NE(ErrorOf([&] { Update->Execute(); }), "");
  EXPECT_TRUE(Shop->InTransaction());
  Shop->Rollback();
  EXPECT_EQ(Column(u"Qty"), (std::vector<int32_t>{10, 20, 30, 40, 50}));
}

TEST_F(StatementTest, AStoppedStatementReadsMinusOneAndOutsideATransactionChangesNothing) {
  Fill(4);
  int32_t Calls = 0;
  Session->OnProgress = [&](int32_t, bool& Continue) { Continue = ++Calls < 2; };
  Session->SetProgressInterval(0);
  std::vector<std::u16string> Messages;
  Session->OnStatusMessage = [&](const std::u16string& Message) { Messages.push_back(Message); };
  auto Update = Prepare(u"UPDATE Item SET Qty = 0");
  Update->WantProgress = true;
  Update->WantStatusMessages = true;
  Update->WantExecutionPlan = true;
  EXPECT_EQ(Update->Execute(), nullptr);
  EXPECT_EQ(Update->AffectedRowCount(), -1);
  EXPECT_EQ(Column(u"Qty"), (std::vector<int32_t>{10, 20, 30, 40}));
  const std::u16string Plan = Update->ExecutionPlan();
  EXPECT_NE(Plan.find(u"SQL Update (Executed by ZodadudAV 2.24 Build 3)"), std::u16string::npos);
  EXPECT_NE(Plan.find(u"Item: 4 rows"), std::u16string::npos) << ToUtf8(Plan);
  EXPECT_NE(Plan.find(u"The execution was aborted, "), std::u16string::npos) << ToUtf8(Plan);
  ASSERT_FALSE(Messages.empty());
  EXPECT_EQ(Messages.front(), u"Executing the statement...");
  EXPECT_EQ(Messages.back().rfind(u"The execution of the statement did not complete", 0), 0u)
      << ToUtf8(Messages.back());

  // A completed run reports its rows; the plan names the condition.
  Session->OnProgress = nullptr;
  auto Filtered = Prepare(u"DELETE FROM Item WHERE Code > 100");
  Filtered->WantExecutionPlan = true;
  Filtered->Execute();
  EXPECT_NE(Filtered->ExecutionPlan().find(u"SQL Delete (Executed by ZodadudAV 2.24 Build 3)"), std::u16string::npos);
  EXPECT_NE(Filtered->ExecutionPlan().find(u"Filtering\r\n---------\r\n"), std::u16string::npos)
      << ToUtf8(Filtered->ExecutionPlan());
  EXPECT_NE(Filtered->ExecutionPlan().find(
                u"The following filter condition was applied to the Item table:\r\n\r\n\"Code\" > 100"),
            std::u16string::npos);
  EXPECT_NE(Filtered->ExecutionPlan().find(u"0 row(s) deleted in "), std::u16string::npos);
  Update->Execute();
  EXPECT_EQ(Update->AffectedRowCount(), 4);
  EXPECT_NE(Update->ExecutionPlan().find(u"4 row(s) updated in "), std::u16string::npos);
  EXPECT_EQ(Messages.back().rfind(u"The statement was executed successfully, 4 rows were affected in ", 0), 0u)
      << ToUtf8(Messages.back());
}

// Inside the caller's transaction a stopped statement's rows stay for the
// transaction's owner; the count still reads -1.
TEST_F(StatementTest, AStoppedStatementInsideATransactionLeavesItsRowsToTheOwner) {
  Fill(4);
  Session->SetProgressInterval(0);
  int32_t Calls = 0;
  Session->OnProgress = [&](int32_t, bool& Continue) { Continue = ++Calls < 3; };
  auto Update = Prepare(u"UPDATE Item SET Qty = 0");
  Update->WantProgress = true;
  Shop->StartTransaction({}, -1);
  Update->Execute();
  EXPECT_EQ(Update->AffectedRowCount(), -1);
  EXPECT_TRUE(Shop->InTransaction());
  Shop->Commit(false, false);
  const std::vector<int32_t> Qty = Column(u"Qty");
  EXPECT_EQ(Qty.front(), 0);
  EXPECT_EQ(Qty.back(), 40);
}

// A writer killed in the middle of a statement leaves every row as it was.
TEST_F(StatementTest, AStatementKilledMidwayLeavesNoRowsBehind) {
  Fill(50);
  Shop->Close(true);
  const pid_t Pid = ::fork();
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    TVODLocalDatabaseManager* Db = OpenShop(*Session);
    int32_t Calls = 0;
    Session->SetProgressInterval(0);
    Session->OnProgress = [&](int32_t, bool& Continue) {
      Continue = true;
      if (++Calls == 25) ::raise(SIGKILL);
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
  for (int32_t I = 1; I <= 50; ++I) Expected.push_back(I * 10);
  EXPECT_EQ(Column(u"Qty"), Expected);
}

TEST_F(StatementTest, QueriesReturnTheirResultAndFeedInserts) {
  Fill(4);
  auto Query = Prepare(u"SELECT Code, Qty FROM Item WHERE Qty > 15 ORDER BY Code DESC");
  Query->WantLiveResult = false;
  TVODCursor* Result = Query->Execute();
  ASSERT_NE(Result, nullptr);
  EXPECT_FALSE(Query->LiveResult());
  EXPECT_EQ(Query->AffectedRowCount(), 3);
  EXPECT_EQ(Rows(*Result), (std::vector<int32_t>{4, 40, 3, 30, 2, 20}));
  // A change to the source shows in the next run.
  Run(u"DELETE FROM Item WHERE Code = 3");
  EXPECT_EQ(Rows(*Query->Execute()), (std::vector<int32_t>{4, 40, 2, 20}));

  auto Live = Prepare(u"SELECT * FROM Item WHERE Code >= 2");
  Live->WantLiveResult = true;
  TVODCursor* LiveResult = Live->Execute();
  ASSERT_NE(LiveResult, nullptr);
  EXPECT_TRUE(Live->LiveResult());

  AddTable(*Shop, u"Copy", {u"A", u"B"});
  EXPECT_EQ(Run(u"INSERT INTO Copy (A, B) SELECT Qty, Code FROM Item WHERE Code > 1"), 2);
  EXPECT_EQ(Column(u"A", u"Copy"), (std::vector<int32_t>{20, 40}));
  EXPECT_EQ(Run(u"INSERT INTO Copy (A, B) SELECT Code, Qty FROM Item WHERE Code > 100"), 0);
  EXPECT_EQ(Column(u"A", u"Copy").size(), 2u);
  // From the target itself: each row read once, the new ones not again.
  EXPECT_EQ(Run(u"INSERT INTO Item (Code, Qty) SELECT Code + 10, Qty FROM Item"), 3);
  std::vector<int32_t> Codes = Column(u"Code");
  std::sort(Codes.begin(), Codes.end());
  EXPECT_EQ(Codes, (std::vector<int32_t>{1, 2, 4, 11, 12, 14}));
}

// Statements on catalog objects go to the evaluator's handler for their
// operator, on the handle's database; a failing one is refused and logged.
TEST_F(StatementTest, OtherStatementsGoToTheEvaluatorsHandler) {
  auto Create = Prepare(u"CREATE TABLE Extra (a INTEGER)");
  Create->Execute();
  EXPECT_EQ(Create->AffectedRowCount(), 0);
  EXPECT_EQ(Create->ExecutionPlan(), u"");
  EXPECT_EQ(Run(u"INSERT INTO Extra (a) VALUES (1)"), 1);
  EXPECT_EQ(Column(u"a", u"Extra"), (std::vector<int32_t>{1}));
  // Configuration and administrative statements reach the session's own.
  Prepare(u"CREATE ROLE Clerks")->Execute();
  EXPECT_NE(Session->Config()->Roles().FindByName(u"Clerks", true), nullptr);
  auto Verify = Prepare(u"VERIFY TABLE Item");
  Verify->Execute();
  EXPECT_FALSE(Verify->StmtResult());  // a clean table: nothing found

  auto Again = Prepare(u"CREATE TABLE Extra (a INTEGER)");
  EXPECT_NE(ErrorOf([&] { Again->Execute(); }), "");
  EXPECT_FALSE(Again->StmtResult());
  TVODLogManager& Log = *Session->LogManager();
  Log.BeginRead();
  TVODLogEvent Event(1), Last(1);
  for (bool More = Log.First(Event); More; More = Log.Next(Event)) Last.Assign(Event);
  Log.EndRead();
  EXPECT_EQ(Last.FunctionCode, vod_function::ExecuteStatement);
}

// Jobs and migrators run routine text through the execution directly.
TEST_F(StatementTest, RoutineTextRunsOnADatabase) {
  Execution.ExecuteRoutine(*Shop, u"SCRIPT BEGIN EXECUTE IMMEDIATE 'INSERT INTO Item (Code, Qty) VALUES (5, 6)'; END",
                           nullptr);
  EXPECT_EQ(Column(u"Qty"), (std::vector<int32_t>{6}));
}

TEST_F(StatementTest, AFailedPrepareLeavesNothingBehind) {
  EXPECT_NE(ErrorOf([&] { Prepare(u"UPDATE Nowhere SET a = 1"); }), "");
  EXPECT_NE(ErrorOf([&] { Prepare(u"DELETE FROM Item WHERE Missing = 1"); }), "");
  // The catalog is not left locked: a change to it still goes through.
  AddTable(*Shop, u"Other", {u"X"});
  EXPECT_EQ(Run(u"INSERT INTO Other (X) VALUES (1)"), 1);
}

}  // namespace

// A prepared query whose filter an index serves, run again after another
// session or process changed the table, sees the change: the other
// session's new rows lie past the row count this session last read, and
// its index pages differ from the ones this session holds.
TEST_F(StatementTest, AnIndexedFilterRunAgainSeesChangesOfOthers) {
  Run(u"CREATE INDEX ByQty ON Item (Qty)");
  std::u16string Text = u"INSERT INTO Item (Code, Qty) VALUES ";
  std::set<int32_t> Threes;
  for (int32_t I = 1; I <= 200; ++I) {
    const int32_t Qty = I % 3 == 0 ? 3 : I;
    if (Qty == 3) Threes.insert(I);
    Text += (I > 1 ? u", (" : u"(") + IntToText(I) + u", " + IntToText(Qty) + u")";
  }
  Run(Text);
  auto Query = Prepare(u"SELECT Code FROM Item WHERE Qty = ?");
  Query->WantLiveResult = false;
  auto Codes = [&](int32_t Qty) {
    Query->ParamValues().Params(0)->SetAsInteger(Qty);
    const std::vector<int32_t> Found = Rows(*Query->Execute());
    return std::set<int32_t>(Found.begin(), Found.end());
  };
  TestSession* Other = NewSession(*Engine, {U16(Folder.str())});
  OpenAndLogin(*Other, u"Other");
  TVODLocalDatabaseManager* OtherShop = OpenShop(*Other);
  auto InOtherSession = [&](const std::u16string& SQL) {
    std::unique_ptr<TVODStatementManager>(OtherShop->PrepareStatement(SQL))->Execute();
  };
  // A process of its own, with an engine of its own on the same folder.
  auto InOtherProcess = [&](const std::u16string& SQL) {
    const pid_t Pid = ::fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
      int Code = 1;
      try {
        TVODEngineExecution ChildExecution;
        std::unique_ptr<TVODEngineManager> ChildEngine = NewEngine();
        ChildEngine->SetLocalExecution(&ChildExecution);
        TestSession* Child = NewSession(*ChildEngine, {U16(Folder.str())});
        OpenAndLogin(*Child, u"Child");
        std::unique_ptr<TVODStatementManager>(OpenShop(*Child)->PrepareStatement(SQL))->Execute();
        Code = 0;
      } catch (...) {
      }
      ::_exit(Code);
    }
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  };
  const struct {
    const char* Change;
    std::u16string SQL;
    bool Fork;
    std::vector<int32_t> Added, Removed;
  } Cases[] = {
      {"rows added", u"INSERT INTO Item (Code, Qty) VALUES (1001, 3), (1002, 3)", false, {1001, 1002}, {}},
      {"an indexed value set", u"UPDATE Item SET Qty = 3 WHERE Code = 1", false, {1}, {}},
      {"an indexed value changed away", u"UPDATE Item SET Qty = 4 WHERE Code = 6", false, {}, {6}},
      {"a row deleted", u"DELETE FROM Item WHERE Code = 9", false, {}, {9}},
      {"rows added by another process", u"INSERT INTO Item (Code, Qty) VALUES (2001, 3)", true, {2001}, {}},
      {"a row deleted by another process", u"DELETE FROM Item WHERE Code = 12", true, {}, {12}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Change);
    EXPECT_EQ(Codes(3), Threes);
    EXPECT_EQ(Codes(99), std::set<int32_t>{});
    if (C.Fork)
      InOtherProcess(C.SQL);
    else
      InOtherSession(C.SQL);
    Threes.insert(C.Added.begin(), C.Added.end());
    for (int32_t Code : C.Removed) Threes.erase(Code);
    EXPECT_EQ(Codes(3), Threes);
  }
}
