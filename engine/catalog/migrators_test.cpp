/*
 * Runs migrations against fixture modules and collects the statements in Executed, so that their
 * order can be compared literally. Use links the module to the migrator and has to come before any
 * call that opens it. The tests also check that the module is closed after success and after
 * failure.
 */
#include "engine/catalog/migrators.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/catalog/catalog_test_util.h"
#include "engine/catalog/module_test_util.h"
#include "engine/catalog/modules.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"

using catalog_test::ExpectEngineError;
using module_test::FixturePath;

namespace {

class MigratorTest : public ::testing::Test {
 protected:
  // Declared first because the module and the migrator keep a pointer to it; members are destroyed
  // in reverse order, so it outlives both.
  TVODConfig Config{catalog_test::FastSettings()};
  TVODModule Module{&Config};
  TVODMigrator Migrator{&Config};
  std::vector<std::u16string> Executed;

  void Use(const std::u16string& Fixture) {
    Module.SetName(u"Foreign");
    Module.SetPath(FixturePath(Fixture));
    Migrator.SetName(u"Legacy");
    Migrator.SetModule(&Module);
  }

  TVODMigration Migration() {
    TVODMigration M;
    // The callback captures the fixture, so the migration must not outlive the test.
    M.ExecuteStatement = [this](const std::u16string& S) { Executed.push_back(S); };
    return M;
  }
};

TEST_F(MigratorTest, ObjectMigratorRunsTheStepsInOrder) {
  Use(u"migrator");
  // The list below shows the passes: all creations, then all rows, then indexes and triggers, then
  // completions. Orders gets its row although its type is spelled "table".
  Migration().Migrate(Migrator, true);
  const std::vector<std::u16string> Expected = {
      u"CREATE TABLE Customers", u"CREATE table Orders", u"CREATE VIEW CustView",
      // rows: Customers announces 3 but stops at the first empty statement
      u"INSERT INTO Customers ROW 1", u"INSERT INTO Customers ROW 2", u"INSERT INTO Orders ROW 1",
      u"CREATE INDEX ByName ON Customers", u"CREATE TRIGGER Stamp ON Orders",
      // completions after the data; empty ones are skipped
      u"ALTER TABLE Orders ADD PRIMARY KEY"};
  EXPECT_EQ(Executed, Expected);
  EXPECT_EQ(Migrator.ModuleHandle(), 0);
  EXPECT_FALSE(Module.ModuleLoaded());
}

TEST_F(MigratorTest, TableMigratorGoesTableByTableThenViewsFunctionsProcedures) {
  Use(u"tablemigrator");
  // Without data there are no inserts, but each table still gets its indexes and triggers before
  // the next table is created.
  Migration().Migrate(Migrator, false);
  const std::vector<std::u16string> Expected = {
      u"CREATE TABLE Customers", u"CREATE INDEX ByName ON Customers", u"CREATE TABLE Orders",
      u"CREATE TRIGGER Stamp ON Orders", u"CREATE VIEW CustView", u"CREATE FUNCTION Tax", u"CREATE PROCEDURE Purge"};
  EXPECT_EQ(Executed, Expected);
}

TEST_F(MigratorTest, CancelledRowsAndErrorsCloseTheModule) {
  Use(u"migrator");
  TVODMigration M = Migration();
  // Refuses the first row of each table. That is no error, so Migrate returns normally.
  M.Progress = [](const std::u16string&, int32_t, int32_t) { return false; };
  M.Migrate(Migrator, true);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(std::count_if(Executed.begin(), Executed.end(),
                          [](const std::u16string& S) { return S.rfind(u"INSERT", 0) == 0; }),
            0);

  // Fails at the first statement, while the module is open. The same code and text must come out,
  // with the module closed.
  M.ExecuteStatement = [](const std::u16string&) { throw EVODException(900, u"bad statement"); };
  ExpectEngineError([&] { M.Migrate(Migrator, true); }, 900, u"bad statement");
  EXPECT_EQ(Migrator.ModuleHandle(), 0);
  EXPECT_FALSE(Module.ModuleLoaded());
}

TEST_F(MigratorTest, ParametersAndNameLists) {
  Use(u"migrator");
  Migrator.GetParams();  // the module has none yet: size 0
  EXPECT_EQ(Migrator.ParamValues().Count(), 0);
  TVODParamValue* P = Migrator.ParamValues().CreateNew();
  P->SetName(u"Folder");
  // The GetParams below empties the list first, so Folder can only be there again because the
  // module returned it.
  Migrator.SetParams();
  Migrator.GetParams();  // the module hands back what it was given
  ASSERT_EQ(Migrator.ParamValues().Count(), 1);
  EXPECT_EQ(Migrator.ParamValues().Params(0)->Name(), u"Folder");

  TVODStringsList Names;
  // Must be gone afterwards: the count is 3, not 4.
  Names.Add(u"Stale");
  Migrator.GetObjectNames(Names);
  ASSERT_EQ(Names.Count(), 3);
  EXPECT_EQ(Names.GetName(0), u"Customers");
  EXPECT_EQ(Names.GetValueFromIndex(2), u"VIEW");
  // Migrate does not run in this test, so the module opened by the queries is closed by hand.
  Migrator.CloseModule();
}

TEST_F(MigratorTest, WrongModuleTypeAndSqlTexts) {
  Module.SetName(u"Foreign");
  // A module of another type: opening it must fail and leave no instance behind.
  Module.SetPath(FixturePath(u"filter"));
  Migrator.SetName(u"Legacy");
  Migrator.SetModule(&Module);
  ExpectEngineError([&] { Migration().Migrate(Migrator, false); }, 202,
                    u"An error occurred with the module Foreign (The module is not a Migrator module)");
  EXPECT_EQ(Module.ModuleInstanceCount(), 0);

  Migrator.SetDescription(u"Old books");
  // Clauses are joined by CR LF, with names in double quotes and the description in single quotes.
  EXPECT_EQ(Migrator.CreateSQL(), u"CREATE MIGRATOR \"Legacy\"\r\nMODULE \"Foreign\"\r\nDESCRIPTION 'Old books'");
  EXPECT_EQ(Migrator.DropSQL(), u"DROP MIGRATOR \"Legacy\"");
}

}  // namespace
