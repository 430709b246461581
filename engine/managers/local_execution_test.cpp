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
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

class FakeStatement : public TVODStatementManager {
 public:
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

class FakeExecution : public TVODLocalExecution {
 public:
  int32_t Evaluations = 0;
  TVODLocalDatabaseManager* PreparedOn = nullptr;

  std::unique_ptr<TVODSessionEvaluation> CreateSessionEvaluation(TVODLocalSessionManager&) override {
    ++Evaluations;
    return std::make_unique<TVODSessionEvaluation>();
  }
  std::unique_ptr<TVODCursor> OpenCursor(TVODLocalDatabaseManager&, TVODVirtualTableManager&, const std::u16string&,
                                         bool, bool, bool) override {
    throw EVODException(9999, u"no cursors here");
  }
  std::unique_ptr<TVODStatementManager> PrepareStatement(TVODLocalDatabaseManager& Database,
                                                         const std::u16string& Statement, int32_t,
                                                         int32_t) override {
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

class LocalExecutionTest : public ::testing::Test {
 protected:
  qvs_test::TempFolder Folder;
  FakeExecution Execution;
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* Session = NewSession(*Engine, {U16(Folder.str())});
};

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

TEST_F(LocalExecutionTest, StatementsArePreparedThroughTheFactoryOnAnOpenDatabase) {
  Engine->SetLocalExecution(&Execution);
  OpenAndLogin(*Session);
  AddDatabase(*Session, u"Shop", u"Shop");
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  std::unique_ptr<TVODStatementManager> Statement(Shop->PrepareStatement(u"SELECT 1"));
  EXPECT_EQ(static_cast<FakeStatement&>(*Statement).Text, u"SELECT 1");
  EXPECT_EQ(Execution.PreparedOn, Shop);

  EXPECT_EQ(ErrorOf([&] { Shop->PrepareStatement(u"SELEC"); }), "ZodadudAV Error #200 Syntax error");
  TVODLogManager& Log = *Session->LogManager();
  Log.BeginRead();
  TVODLogEvent Event(1), Last(1);
  for (bool More = Log.First(Event); More; More = Log.Next(Event)) Last.Assign(Event);
  Log.EndRead();
  EXPECT_EQ(Last.FunctionCode, vod_function::PrepareStatement);
  EXPECT_EQ(Last.ErrorCode, 200);

  Shop->Close(true);
  EXPECT_EQ(ErrorOf([&] { Shop->PrepareStatement(u"SELECT 1"); }),
            "ZodadudAV Error #402 The database Shop must be open in order to perform this operation "
            "(PREPARE STATEMENT SELECT 1)");
}

TEST_F(LocalExecutionTest, WithoutExecutionNothingIsPrepared) {
  OpenAndLogin(*Session);
  AddDatabase(*Session, u"Shop", u"Shop");
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  EXPECT_EQ(Session->Evaluation(), nullptr);
  EXPECT_NE(ErrorOf([&] { Shop->PrepareScript(u"SCRIPT BEGIN END"); }), "");
}

}  // namespace
