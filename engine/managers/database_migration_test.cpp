/*
 * Tests migration and comparison on a real engine in a temporary folder, with the statement layer
 * replaced by a recorder. The fixture modules hand their statements to MigrateDatabase, which
 * prepares them through the recorder, so the tests can check text and order while the database
 * itself stays unchanged. Status messages are collected beside them to check how each run was
 * reported.
 */
#include "engine/managers/database_migration.h"

#include <gtest/gtest.h>

#include "engine/catalog/migrators.h"
#include "engine/catalog/module_test_util.h"
#include "engine/catalog/modules.h"
#include "engine/foundation/values.h"
#include "engine/managers/admin_test_util.h"
#include "engine/managers/local_execution.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

// Statements are the statement layer's: this one only records its text.
class RecordedStatement : public TVODStatementManager {
 public:
  // The log is held by reference: it belongs to the RecordingExecution that prepared the statement
  // and must outlive it.
  RecordedStatement(std::u16string Text, std::vector<std::u16string>& Log) : FText(std::move(Text)), FLog(Log) {}
  std::unique_ptr<TVODParamValues> CreateParamValues() override { return std::make_unique<TVODParamValues>(1); }
  uint32_t GetElapsedTime() override { return 0; }
  bool GetLiveResult() override { return false; }
  std::u16string GetExecutionPlan() override { return {}; }
  int32_t GetAffectedRowCount() override { return 0; }
  bool GetStmtResult() override { return true; }
  // Logs at execution and not at preparation, so a statement that was prepared but never run would
  // be absent from the list. The null cursor is enough because MigrateDatabase ignores the result.
  TVODCursor* Execute() override {
    FLog.push_back(FText);
    return nullptr;
  }

 private:
  std::u16string FText;
  std::vector<std::u16string>& FLog;
};

// Only PrepareStatement matters to these tests. The other overrides satisfy the interface with
// empty or null results.
class RecordingExecution : public TVODLocalExecution {
 public:
  std::vector<std::u16string> Executed;
  std::unique_ptr<TVODSessionEvaluation> CreateSessionEvaluation(TVODLocalSessionManager&) override {
    return std::make_unique<TVODSessionEvaluation>();
  }
  std::unique_ptr<TVODCursor> OpenCursor(TVODLocalDatabaseManager&, TVODVirtualTableManager&, const std::u16string&,
                                         bool, bool, bool) override {
    return nullptr;
  }
  std::unique_ptr<TVODStatementManager> PrepareStatement(TVODLocalDatabaseManager&, const std::u16string& Statement,
                                                         int32_t, int32_t) override {
    return std::make_unique<RecordedStatement>(Statement, Executed);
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

class MigrationTest : public ::testing::Test {
 protected:
  MigrationTest() {
    // Set before any session work, so that statements prepared from here on reach the recorder.
    Engine->SetLocalExecution(&Execution);
    OpenAndLogin(*Session);
    AddDatabase(*Session, u"Shop", u"Shop");
    AddDatabase(*Session, u"Empty", u"Empty");
    Shop = OpenShop(*Session);
    AddKeyedTable(*Shop, u"Items", {{u"Code", 6}, {u"Qty", 6}});
    for (const char16_t* Fixture : {u"migrator", u"tablemigrator"}) {
      UpdateConfig(*Session, [&](TVODConfig& Config) {
        TVODConfigObjects* Modules = Config.Modules();
        std::unique_ptr<TVODConfigObject> M = Modules->GetNewObject();
        // The raw pointer stays valid after the object is moved into the list, since moving a
        // unique_ptr does not move what it points to. The migrator below is linked through it.
        auto* Module = static_cast<TVODModule*>(M.get());
        Module->SetName(std::u16string(Fixture) + u"Module");
        Module->SetPath(module_test::FixturePath(Fixture));
        Modules->Add(std::move(M));
        std::unique_ptr<TVODConfigObject> G = Config.Migrators()->GetNewObject();
        auto* Migrator = static_cast<TVODMigrator*>(G.get());
        Migrator->SetName(Fixture);
        Migrator->SetModule(Module);
        Config.Migrators()->Add(std::move(G));
      });
    }
    // Connected after the setup, so messages from opening and creating the databases are not
    // collected.
    Session->OnStatusMessage = [this](const std::u16string& M) { Messages.push_back(ToUtf8(M)); };
    Session->WantStatusMessages = true;
  }

  qvs_test::TempFolder Folder;
  std::u16string Path = U16(Folder.str());
  // Declared before the engine that is given its address. Members are destroyed in reverse order,
  // so the engine goes first.
  RecordingExecution Execution;
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* Session = NewSession(*Engine, {Path});
  TVODLocalDatabaseManager* Shop = nullptr;
  std::vector<std::string> Messages;
};

TEST_F(MigrationTest, TheFixtureMigratorFillsTheDatabaseAndAStopCreatesNothingAfterIt) {
  TVODMigrateOptions O;
  O.MigratorName = u"migrator";
  O.MigrateData = true;
  EXPECT_TRUE(MigrateDatabase(*Shop, O));
  // Tables and the view come first, then the rows, and only then the index, the trigger and the
  // primary key. The comparison is exact, down to the lower-case "table" in the second statement.
  const std::vector<std::u16string> Whole = {
      u"CREATE TABLE Customers", u"CREATE table Orders", u"CREATE VIEW CustView", u"INSERT INTO Customers ROW 1",
      u"INSERT INTO Customers ROW 2", u"INSERT INTO Orders ROW 1", u"CREATE INDEX ByName ON Customers",
      u"CREATE TRIGGER Stamp ON Orders", u"ALTER TABLE Orders ADD PRIMARY KEY"};
  EXPECT_EQ(Execution.Executed, Whole);
  EXPECT_EQ(Messages.back(), "The database Shop was migrated successfully");

  // Emptied so that the checks below see only the second run's statements.
  Execution.Executed.clear();
  Session->WantProgress = true;
  Session->SetProgressInterval(0);
  // Refuses to go on at its first call, so not even one INSERT may be recorded.
  Session->OnProgress = [](int32_t, bool& Continue) { Continue = false; };
  EXPECT_FALSE(MigrateDatabase(*Shop, O));
  for (const std::u16string& S : Execution.Executed) {
    // Searching backwards from position 0 can match only at the start of the text, so npos means
    // the statement does not begin with this word.
    EXPECT_EQ(S.rfind(u"INSERT", 0), std::u16string::npos);
    EXPECT_EQ(S.rfind(u"CREATE INDEX", 0), std::u16string::npos);
  }
  EXPECT_EQ(Messages.back(), "The migrate of the database Shop did not complete");

  O.MigratorName = u"nothing";
  // The first 20 characters are exactly the prefix with the error code, which keeps the test
  // independent of the message that follows.
  EXPECT_EQ(ErrorOf([&] { MigrateDatabase(*Shop, O); }).substr(0, 20), "ZodadudAV Error #401");
}

TEST_F(MigrationTest, CompareWithItselfGivesAnEmptyDifference) {
  // Source and target are one catalog here, so any difference found would come from the comparison
  // itself.
  EXPECT_TRUE(CompareDatabase(*Shop, *Shop, u";"));
  EXPECT_EQ(Shop->Catalog()->DefaultSchema()->SchemaDifference().Count(), 0);
  auto* Entry = static_cast<TVODDatabaseContainer*>(Session->Config()->Databases()->FindByName(u"Empty", true));
  TVODLocalDatabaseManager* Empty = Session->GetDatabaseManager(*Entry);
  EXPECT_TRUE(CompareDatabase(*Shop, *Empty, u";"));
  // Shop holds the Items table and Empty does not, so turning one into the other needs at least
  // one statement.
  EXPECT_GT(Shop->Catalog()->DefaultSchema()->SchemaDifference().Count(), 0);
}

}  // namespace
