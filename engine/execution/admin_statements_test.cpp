/*
 * Runs administrative SQL statements as text through parser, validater and evaluator against a
 * real session, with a store and a database in a temporary folder. The tests then check the
 * statement's result, the files left in the store, the rows of the tables and the status messages
 * sent by the session. Messages pile up across the runs of one test, so a test clears them before
 * comparing the whole list or looks only at the last one.
 */
#include "engine/execution/admin_statements.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/execution/execution_test_support.h"
#include "engine/execution/local_expr_evaluator.h"
#include "engine/managers/admin_test_util.h"
#include "engine/catalog/schemas.h"
#include "engine/sql/statement_parser.h"
#include "engine/sql/validater.h"
#include "tests/support/test_folder.h"

using namespace managers_test;
namespace fs = std::filesystem;

namespace {

// One statement parsed and validated by the engine's own parser and
// validater, as a statement handle would prepare it.
class StatementExpr : public TVODCompiledExpr {
 public:
  StatementExpr() : FValidater(true) {}
  // Clear runs in this body because FParser and FValidater are destroyed right after it, before
  // the base class destructor.
  ~StatementExpr() override { Clear(); }
  TVODExprTokenPtr ParseTokens() override {
    FParser.Initialize(*this);
    return FParser.ParseStatement(TVODParseOptions{});
  }
  void ValidateTokens() override {
    FValidater.Initialize(this);
    FValidater.Validate();
  }

 private:
  TVODStatementParser FParser;
  TVODExprValidater FValidater;
};

class AdminStatementsTest : public ::testing::Test {
 protected:
  AdminStatementsTest() {
    OpenAndLogin(*Session);
    AddStore(*Session, u"Files", u"Files");
    AddDatabase(*Session, u"Shop", u"Shop");
    Shop = OpenShop(*Session);
    for (const char16_t* Name : {u"Items", u"Copy"}) AddKeyedTable(*Shop, Name, {{u"Code", 6}, {u"Qty", 6}});
    auto& Items = TableOf(*Shop, u"Items");
    // Items gets codes 1 to 20 with quantities 3 to 60, while Copy stays empty.
    for (int32_t i = 1; i <= 20; ++i) PutRow(Items, {{u"Code", i}, {u"Qty", i * 3}});
    Items.Close(false, true, true);
    Evaluator.AdminServices = &Services;
    Base.DatabaseManager = &Current;
    Session->OnStatusMessage = [this](const std::u16string& M) { Messages.push_back(ToUtf8(M)); };
    Session->WantStatusMessages = true;
  }

  // Runs one statement; its result, or the error's text as a failure.
  bool Run(const std::u16string& Text) {
    StatementExpr Expr;
    Expr.SetExpression(Text);
    Expr.Compile();
    // The result below is read from the evaluator's current context, so this scope has to last
    // until the return. Errors are not caught here; they reach the caller, where ErrorOf turns
    // them into text.
    TVODContextScope Scope(Evaluator, Base);
    Evaluator.Initialize(Expr.Tokens());
    Evaluator.ExecuteStatement(Expr.Tokens());
    return Evaluator.Context()->StatementResult;
  }

  fs::path StoreDir() { return Folder / "Files"; }

  void Change(const std::u16string& Table) {
    auto& M = TableOf(*Shop, Table);
    // Code 99 lies outside the fixture's 1 to 20, so the row is an addition and the table's dump
    // must change.
    PutRow(M, {{u"Code", 99}, {u"Qty", 1}});
    M.Close(false, true, true);
  }

  // Declaration order matters: Path needs Folder, Session needs Engine and Path, and Services
  // binds to the session. Destruction runs backwards, so the engine goes before its folder.
  qvs_test::TempFolder Folder;
  std::u16string Path = U16(Folder.str());
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* Session = NewSession(*Engine, {Path});
  TVODLocalDatabaseManager* Shop = nullptr;
  TVODLocalAdminServices Services{*Session};
  TVODLocalExprEvaluator Evaluator{1, true};
  exec_test::FakeDatabase Current{u"Shop"};
  TVODEvaluatorContext Base;
  std::vector<std::string> Messages;
};

TEST_F(AdminStatementsTest, BackupAndRestoreStatements) {
  EXPECT_TRUE(Run(u"BACKUP DATABASE Shop AS Night TO STORE Files DESCRIPTION 'Nightly' COMPRESSION 6 INCLUDE CATALOG"));
  EXPECT_TRUE(fs::exists(StoreDir() / "Night.VODBkp"));
  EXPECT_EQ(Messages, (std::vector<std::string>{"Backing up the database Shop...",
                                                "The database Shop was backed up successfully"}));
  // Taken with 20 rows; Change then adds a 21st, so equal dumps at the end show that the restore
  // removed it.
  const auto Rows = DumpTable(*Shop, u"Items");
  Change(u"Items");
  // The restore runs with the database closed, and the test opens it again by hand before reading
  // rows.
  Shop->Close(true);
  Messages.clear();
  EXPECT_TRUE(Run(u"RESTORE DATABASE Shop FROM Night IN STORE Files TABLES Items"));
  EXPECT_EQ(Messages.back(), "The database Shop was restored successfully");
  Shop->Open(ltShared);
  EXPECT_EQ(DumpTable(*Shop, u"Items"), Rows);
}

TEST_F(AdminStatementsTest, ExportThenImportThroughAStoreGivesTheSameRows) {
  EXPECT_TRUE(Run(u"EXPORT TABLE Items TO \"items.txt\" IN STORE Files INCLUDE HEADERS"));
  // Stops the test here on failure, since the import below would have no file to read.
  ASSERT_TRUE(fs::exists(StoreDir() / "items.txt"));
  EXPECT_EQ(Messages.back(), "The table Items was exported successfully");
  EXPECT_TRUE(Run(u"IMPORT TABLE Copy FROM \"items.txt\" IN STORE Files USE HEADERS"));
  EXPECT_EQ(DumpTable(*Shop, u"Copy"), DumpTable(*Shop, u"Items"));

  // A read-only table refuses before the file is even looked for.
  Shop->CatalogManager()->BeginUpdate();
  Shop->Catalog()->FindTable(*Shop->Catalog()->DefaultSchema(), u"Copy", nullptr, true, false)->SetReadOnly(true);
  Shop->CatalogManager()->EndUpdate();
  // Drops table managers left from the import, so that the next statement does not meet one set up
  // while Copy was still writable.
  Shop->TableManagers().RemoveAllUnused();
  // Twenty characters end right after the three-digit code, leaving the message's wording out of
  // the comparison.
  EXPECT_EQ(ErrorOf([&] { Run(u"IMPORT TABLE Copy FROM \"missing.txt\" IN STORE Files"); }).substr(0, 20),
            "ZodadudAV Error #403");
  // Exporting from it is fine.
  EXPECT_TRUE(Run(u"EXPORT TABLE Copy TO \"copy.txt\" IN STORE Files"));
  EXPECT_TRUE(fs::exists(StoreDir() / "copy.txt"));
}

TEST_F(AdminStatementsTest, FileStatementsAreConfinedToTheStore) {
  fs::create_directories(StoreDir());
  std::ofstream(Folder / "outside.txt") << "keep";
  std::ofstream(StoreDir() / "a.txt") << "a";
  // Covers a parent path as source, a parent path as target and an absolute path as target.
  for (const char16_t* Statement : {u"DELETE FILE \"../outside.txt\" FROM STORE Files",
                                    u"COPY FILE \"a.txt\" IN STORE Files TO \"../outside.txt\"",
                                    u"RENAME FILE \"a.txt\" IN STORE Files TO \"/tmp/x\""}) {
    SCOPED_TRACE(ToUtf8(Statement));
    // Searching backwards from position 0 can match only at the start, so 0 means the text begins
    // with this prefix.
    EXPECT_EQ(ErrorOf([&] { Run(Statement); }).rfind("ZodadudAV Error #1306 Error with the store Files (Invalid file name ", 0),
              0u);
  }
  EXPECT_TRUE(fs::exists(Folder / "outside.txt"));
  // Succeeds only if the refused rename above left a.txt in place.
  EXPECT_TRUE(Run(u"COPY FILE \"a.txt\" IN STORE Files TO \"b.txt\""));
  Run(u"RENAME FILE \"b.txt\" IN STORE Files TO \"c.txt\"");
  Run(u"DELETE FILE \"a.txt\" FROM STORE Files");
  EXPECT_FALSE(fs::exists(StoreDir() / "a.txt"));
  EXPECT_TRUE(fs::exists(StoreDir() / "c.txt"));
  EXPECT_EQ(Messages.back(), "The file a.txt in the store Files was deleted successfully");
}

TEST_F(AdminStatementsTest, MaintenanceAndPublishingStatements) {
  // False is the statement's own result for an undamaged table; a failure would arrive as an
  // exception.
  EXPECT_FALSE(Run(u"VERIFY TABLE Items"));
  EXPECT_FALSE(Run(u"REPAIR TABLE Items"));
  Run(u"OPTIMIZE TABLE Items");
  EXPECT_EQ(Messages.back(), "The table Items was optimized successfully");
  EXPECT_TRUE(Run(u"PUBLISH DATABASE Shop TABLES Items BY ROW"));
  EXPECT_TRUE(Run(u"SAVE UPDATES FOR DATABASE Shop AS Day TO STORE Files IF NOT EMPTY"));
  // No row changed since publishing began, so the save succeeds without writing a file.
  EXPECT_FALSE(fs::exists(StoreDir() / "Day.VODUpd"));
  EXPECT_TRUE(Run(u"UNPUBLISH DATABASE Shop"));
  Messages.clear();
  EXPECT_TRUE(Run(u"COMPARE DATABASE Shop TO Shop"));
  EXPECT_EQ(Messages, (std::vector<std::string>{"Comparing the database Shop to the database Shop...",
                                                "The database Shop was compared successfully to the database Shop"}));
  EXPECT_EQ(Shop->Catalog()->DefaultSchema()->SchemaDifference().Count(), 0);
  // Comes last because every later run in this test would lack the services too.
  Evaluator.AdminServices = nullptr;
  EXPECT_EQ(ErrorOf([&] { Run(u"VERIFY TABLE Items"); }).substr(0, 20), "ZodadudAV Error #900");
}

}  // namespace
