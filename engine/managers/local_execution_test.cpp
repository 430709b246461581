// The managers reach execution only through the engine's TVODLocalExecution;
// a fake stands in for it here.

#include "engine/managers/local_execution.h"

#include <gtest/gtest.h>

#include "engine/foundation/values.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/function_codes.h"
#include "engine/managers/base/log_event.h"
#include "engine/managers/base/log_manager.h"
#include "engine/managers/test_managers_util.h"
#include "engine/rows/cursor.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

// Keeps only the text it was prepared from, so a test can see which string reached the factory.
// The other overrides return fixed neutral values, because the tests here only prepare statements
// and do not run them.
class FakeStatement : public TVODStatementManager {
 public:
  // The parameter hides the member of the same name, so the initializer moves from the parameter
  // into the member.
  explicit FakeStatement(std::u16string Text) : Text(std::move(Text)) {}
  std::unique_ptr<TVODParamValues> CreateParamValues() override { return nullptr; }
  uint32_t GetElapsedTime() override { return 0; }
  bool GetLiveResult() override { return false; }
  std::u16string GetExecutionPlan() override { return {}; }
  int32_t GetAffectedRowCount() override { return 0; }
  bool GetStmtResult() override { return true; }
  TVODCursor* Execute() override { return nullptr; }
  std::u16string Text;
};

// A cursor that only records its resets and whether it was handed its table.
class ResetCountingCursor : public TVODCursor {
 public:
  // Both arguments are kept as plain pointers and not owned. The journal belongs to the factory
  // that makes the cursor, so it can still be read after the cursor is gone.
  ResetCountingCursor(TVODVirtualTableManager& Table, std::vector<std::string>& Journal)
      : TVODCursor(u"C", 1, false, false), FTable(&Table), FJournal(&Journal) {}
  // Adds one line per call and reads both states at that moment, so the journal shows how many
  // resets there were and whether the table was still open during each.
  void Reset() override {
    FJournal->push_back(std::string("reset, table open: ") + (FTable->Opened() ? "yes" : "no") +
                        ", handed: " + (ClosesTable() ? "yes" : "no"));
  }
  // From here on the overrides are inert: they exist because the base class needs them, and the
  // tests watch Reset alone.
  bool GetRangeInEffect() override { return false; }
  TVODKeyValues* GetRangeStartValues() override { return nullptr; }
  TVODKeyValues* GetRangeEndValues() override { return nullptr; }
  bool GetFiltersInEffect() override { return false; }
  double GetFilterExecutionTime() override { return 0; }
  int32_t GetRowNumber() override { return 0; }
  void SetRowNumber(int32_t) override {}
  int32_t GetRowCount() override { return 0; }
  int32_t GetTotalRowCount() override { return 0; }
  void ReadCurrentRow(TVODCursorRow&) override {}
  void NextRow() override {}
  void PriorRow() override {}
  void ReadBlobStream(int32_t, int32_t, TVODMemoryStream&, bool) override {}
  void WriteBlobStream(int32_t, int32_t&, TVODMemoryStream&, int32_t, int32_t&) override {}
  void EvaluateComputedColumns(TVODExprToken*, TVODRowValues&, TVODValue*) override {}
  std::u16string GetCollationName(int32_t) override { return {}; }
  void First() override {}
  void Next() override {}
  void Prior() override {}
  void Last() override {}
  bool Refresh() override { return false; }
  void GetCurrentRow(TVODCursorRow&, bool) override {}
  bool Insert(TVODCursorRow&) override { return false; }
  bool Update(TVODCursorRow&) override { return false; }
  bool Delete(TVODCursorRow&) override { return false; }
  void Cancel(TVODCursorRow&) override {}
  void Flush() override {}
  bool SetToBookmark(TVODKeyValues&) override { return false; }
  void SetToSequenceNumber(int32_t) override {}
  void SetToRowValues(TVODRowValues&) override {}
  bool Locate(TVODMappedCursorColumns&, TVODValues&, int32_t, bool) override { return false; }
  bool Find(TVODKeyValues&, bool, bool) override { return false; }
  void SetRange(TVODKeyValues&, TVODKeyValues&) override {}
  void CancelRange() override {}
  void SetSequenceRange(int32_t, int32_t) override {}
  void CancelSequenceRange() override {}
  int32_t CreateFilter(const std::u16string&, bool, bool, bool) override { return 0; }
  void DropFilter(int32_t) override {}
  void ActivateFilter(int32_t) override {}
  void DeactivateFilter(int32_t) override {}
  void LoadFromStream(TVODStream&, int32_t) override {}
  void SaveToStream(TVODStream&, bool) override {}
  void Copy(TVODCursor&) override {}
  void Empty(bool) override {}
  TVODCursor* StartCachedUpdates() override { return nullptr; }
  void ApplyCachedUpdates(bool, bool) override {}
  void CancelCachedUpdates() override {}

 private:
  TVODVirtualTableManager* FTable;
  std::vector<std::string>* FJournal;
};

// Stands in for execution and records what the managers ask of it: how many evaluations were made,
// which database a statement was prepared on, and the resets of the cursors it handed out.
class FakeExecution : public TVODLocalExecution {
 public:
  int32_t Evaluations = 0;
  // Set only by a preparation that succeeds, so it names the database of the last good statement.
  TVODLocalDatabaseManager* PreparedOn = nullptr;
  std::vector<std::string> CursorJournal;

  // The plain base class is enough here: the session only has to hold something and free it, and
  // its Evaluator() answers null.
  std::unique_ptr<TVODSessionEvaluation> CreateSessionEvaluation(TVODLocalSessionManager&) override {
    ++Evaluations;
    return std::make_unique<TVODSessionEvaluation>();
  }
  std::unique_ptr<TVODCursor> OpenCursor(TVODLocalDatabaseManager&, TVODVirtualTableManager& Table,
                                         const std::u16string&, bool, bool, bool) override {
    return std::make_unique<ResetCountingCursor>(Table, CursorJournal);
  }
  std::unique_ptr<TVODStatementManager> PrepareStatement(TVODLocalDatabaseManager& Database,
                                                         const std::u16string& Statement, int32_t,
                                                         int32_t) override {
    // This one text plays the statement that does not parse. It raises before PreparedOn is set,
    // so a failed preparation leaves no trace in the fake.
    if (Statement == u"SELEC") throw EVODException(200, u"Syntax error");
    PreparedOn = &Database;
    return std::make_unique<FakeStatement>(Statement);
  }
  std::unique_ptr<TVODProcedureManager> PrepareProcedure(TVODLocalDatabaseManager&, const std::u16string&) override {
    return nullptr;
  }
  std::unique_ptr<TVODScriptManager> PrepareScript(TVODLocalDatabaseManager&, const std::u16string&) override {
    return nullptr;
  }
  void ExecuteRoutine(TVODLocalDatabaseManager&, const std::u16string&, TVODParamValues*) override {}
  void ExportCursor(TVODCursor&, TVODStream&) override {}
  void ImportCursor(TVODCursor&, TVODStream&, int64_t) override {}
};

// The order of the members matters. They are destroyed in reverse, so the engine goes while the
// execution it points to and the folder with its files still exist.
class LocalExecutionTest : public ::testing::Test {
 protected:
  qvs_test::TempFolder Folder;
  FakeExecution Execution;
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  // Initialized last, because it needs both the engine and the folder's path. The fixture does not
  // delete it.
  TestSession* Session = NewSession(*Engine, {U16(Folder.str())});
};

// Opening asks the factory for an evaluation, closing frees it, and a second open must ask again:
// the count goes from 1 to 2 instead of the first evaluation being kept.
TEST_F(LocalExecutionTest, EachOpenOfASessionGetsAFreshEvaluator) {
  Engine->SetLocalExecution(&Execution);
  Session->Open(u"qvs", u"S", u"");
  EXPECT_EQ(Execution.Evaluations, 1);
  EXPECT_NE(Session->Evaluation(), nullptr);
  Session->Close();
  EXPECT_EQ(Session->Evaluation(), nullptr);
  Session->Open(u"qvs", u"S", u"");
  EXPECT_EQ(Execution.Evaluations, 2);
}

// Follows a statement through the open database to the factory in three cases: a text that
// prepares, a text the factory rejects, and a database that is no longer open.
TEST_F(LocalExecutionTest, StatementsArePreparedThroughTheFactoryOnAnOpenDatabase) {
  Engine->SetLocalExecution(&Execution);
  OpenAndLogin(*Session);
  AddDatabase(*Session, u"Shop", u"Shop");
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  std::unique_ptr<TVODStatementManager> Statement(Shop->PrepareStatement(u"SELECT 1"));
  EXPECT_EQ(static_cast<FakeStatement&>(*Statement).Text, u"SELECT 1");
  EXPECT_EQ(Execution.PreparedOn, Shop);

  // The factory's own error must reach the caller with its code and text, and the same failure
  // must also end up in the session's log, which is read next.
  EXPECT_EQ(ErrorOf([&] { Shop->PrepareStatement(u"SELEC"); }), "ZodadudAV Error #200 Syntax error");
  TVODLogManager& Log = *Session->LogManager();
  Log.BeginRead();
  TVODLogEvent Event(1), Last(1);
  // Each event is copied over the one before, so when Next finds no more, Last holds the final
  // event of the log.
  for (bool More = Log.First(Event); More; More = Log.Next(Event)) Last.Assign(Event);
  Log.EndRead();
  EXPECT_EQ(Last.FunctionCode, vod_function::PrepareStatement);
  EXPECT_EQ(Last.ErrorCode, 200);

  // The text that prepared a moment ago now fails with 402, which shows that the database's state
  // decides and not the statement.
  Shop->Close(true);
  EXPECT_EQ(ErrorOf([&] { Shop->PrepareStatement(u"SELECT 1"); }),
            "ZodadudAV Error #402 The database Shop must be open in order to perform this operation "
            "(PREPARE STATEMENT SELECT 1)");
}

// Closing resets every cursor once, while its table is still open, and the
// cursor knows the table's open was handed to it.
TEST_F(LocalExecutionTest, ClosingADatabaseResetsItsCursorsBeforeItsTablesClose) {
  Engine->SetLocalExecution(&Execution);
  OpenAndLogin(*Session);
  AddDatabase(*Session, u"Shop", u"Shop");
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  AddTable(*Shop, u"Items", {u"Qty"});
  // Two opens of the same table give two cursors, which is why two resets are expected below.
  Shop->OpenTable(u"", u"Items", false, false);
  Shop->OpenTable(u"", u"Items", true, false);
  Shop->Close(true);
  // The whole journal is compared, so a missing reset, a second reset of one cursor or a reset
  // after the table closed would each fail the test.
  EXPECT_EQ(Execution.CursorJournal, std::vector<std::string>(2, "reset, table open: yes, handed: yes"));
}

// SetLocalExecution is not called here. The session still opens and logs in, but it has no
// evaluation, and preparing a script must raise. The test checks only that there is an error, not
// its wording.
TEST_F(LocalExecutionTest, WithoutExecutionNothingIsPrepared) {
  OpenAndLogin(*Session);
  AddDatabase(*Session, u"Shop", u"Shop");
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  EXPECT_EQ(Session->Evaluation(), nullptr);
  EXPECT_NE(ErrorOf([&] { Shop->PrepareScript(u"SCRIPT BEGIN END"); }), "");
}

}  // namespace
