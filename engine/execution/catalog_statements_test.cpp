// Statements on catalog objects run through the evaluator on parsed token
// trees, against a real database of a local session.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/catalog/constraints.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/routines.h"
#include "engine/catalog/users.h"
#include "engine/catalog/triggers.h"
#include "engine/catalog/views.h"
#include "engine/execution/execution_test_support.h"
#include "engine/managers/base/log_event.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/base/log_manager.h"
#include "engine/managers/test_managers_util.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

// A statement parsed by the engine's own parser.
class StatementExpr : public TVODCompiledExpr {
 public:
  // Clear runs in the body because FParser is destroyed right after it and the base class last, so
  // whatever Clear releases goes while the parser still exists.
  ~StatementExpr() override { Clear(); }
  // Initialize ties the parser to this expression before ParseStatement builds the tree.
  // poAllowQueries is the one option passed; the view tests put a SELECT inside CREATE VIEW.
  TVODExprTokenPtr ParseTokens() override {
    FParser.Initialize(*this);
    return FParser.ParseStatement(TVODParseOptions{poAllowQueries});
  }
  // Left empty, so this step rejects nothing: a statement that names a missing table or column
  // still reaches ExecuteStatement, where the tests expect it to fail and be logged.
  void ValidateTokens() override {}

 private:
  TVODStatementParser FParser;
};

// The open database as execution sees it.
class DatabaseAdapter : public TVODExecutionDatabase {
 public:
  // Keeps a reference and owns nothing, so the database manager has to outlive the adapter.
  explicit DatabaseAdapter(TVODLocalDatabaseManager& Db) : FDb(Db) {}
  std::u16string GetName() override { return FDb.DatabaseName(); }
  // Does nothing on purpose of lifetime: the fixture's Shop pointer is used before and after each
  // statement, so a close request through the adapter must leave the database open.
  void Close(bool) override {}
  void StartTransaction(const std::vector<std::u16string>& Tables, int32_t Timeout) override {
    FDb.StartTransaction(Tables, Timeout);
  }
  void Commit(bool Flush) override { FDb.Commit(Flush, false); }
  void Rollback() override { FDb.Rollback(); }
  bool InTransaction() override { return FDb.InTransaction(); }
  // Answers false whatever the table and whatever InTransaction reports, so execution code that
  // asks table by table is told that none takes part in a transaction.
  bool TableInTransaction(const std::u16string&) override { return false; }
  int64_t LastIdentity(const std::u16string&, const std::u16string&) override { return 0; }
  TVODVirtualTable* FindVirtualTable(const std::u16string&, const std::u16string&) override { return nullptr; }
  // No nested statement can be prepared through this adapter. That suffices here because the
  // trigger, procedure and function bodies in these tests are defined but not run.
  std::unique_ptr<TVODStatementManager> PrepareStatement(const std::u16string&, int32_t, int32_t) override {
    return nullptr;
  }
  // Hands out the real database manager as the catalog interface. Through it a statement changes
  // the same catalog that Schema() and Table() read back, which is what lets the tests check
  // effects directly.
  TVODCatalogChanges* CatalogChanges() override { return &FDb; }

 private:
  TVODLocalDatabaseManager& FDb;
};

// GoogleTest builds a new fixture for each test, so each one starts with its own temporary folder,
// engine, logged-in session and empty Shop database. Table names such as Items can therefore be
// reused from test to test.
class CatalogStatementTest : public ::testing::Test {
 protected:
  // The steps depend on each other: the session logs in before it adds the database, the database
  // is opened before the adapter wraps it, and Base needs the adapter before the first Run.
  CatalogStatementTest() {
    OpenAndLogin(*Session);
    AddDatabase(*Session, u"Shop", u"Shop");
    Shop = OpenShop(*Session);
    Adapter = std::make_unique<DatabaseAdapter>(*Shop);
    Evaluator.Session = &FakeSession;
    Base.SetDatabaseManager(Adapter.get());
  }

  // Parses and compiles the text, then executes the token tree while the scope makes Base, and
  // with it the adapter, the evaluator's context. The tree belongs to the local Expr and ends with
  // the call. Errors of parsing and of execution both leave as exceptions, which the tests catch
  // with ErrorOf.
  void Run(const std::u16string& Sql) {
    StatementExpr Expr;
    Expr.SetExpression(Sql);
    Expr.Compile();
    TVODContextScope Scope(Evaluator, Base);
    Evaluator.ExecuteStatement(Expr.Tokens());
  }

  TVODSchema& Schema() { return *Shop->Catalog()->DefaultSchema(); }
  // Gives null for a missing name, which the tests use to prove absence. Temporary tables are not
  // found here; they are in the schema's TemporaryTables list. The pointer is borrowed from the
  // schema.
  TVODBaseTable* Table(const std::u16string& Name) {
    return static_cast<TVODBaseTable*>(Schema().Tables().FindByName(Name, false));
  }
  std::vector<std::u16string> ColumnNames(const std::u16string& Name) {
    std::vector<std::u16string> Names;
    TVODBaseTable* T = Table(Name);
    // Starts at 1 because position 0 holds a column that the statement did not declare: for a
    // table created with Code, Qty and Note the loop yields exactly these three. The table must
    // exist, as T is not checked.
    for (int32_t i = 1; i < T->Columns().Count(); ++i) Names.push_back(T->Columns().Objects(i)->Name());
    return Names;
  }
  // Reads one column over all rows in the table's own order, which in these tests is the order of
  // insertion, and then closes the table so that it isn't left open for the next statement.
  std::vector<int32_t> Values(const std::u16string& TableName, const std::u16string& Column) {
    TVODTableManager& Manager = TableOf(*Shop, TableName);
    std::vector<int32_t> Result = ColumnValues(Manager, Column);
    Manager.Close(false, true, true);
    return Result;
  }
  // Closes the table on both ways out. Several tests make an insert fail on a duplicate key and go
  // on using the same table, so the failure path has to close it before the exception travels on.
  void Insert(const std::u16string& TableName, std::initializer_list<std::pair<const char16_t*, int32_t>> Row) {
    TVODTableManager& Manager = TableOf(*Shop, TableName);
    try {
      InsertRow(Manager, Row);
    } catch (...) {
      Manager.Close(false, true, true);
      throw;
    }
    Manager.Close(false, true, true);
  }

  // Members are built in this order and destroyed in reverse. The folder comes first because the
  // session takes its path, and it is removed last, after the engine that works in it is gone.
  // Engine likewise precedes Session, which is made from it.
  qvs_test::TempFolder Folder;
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* Session = NewSession(*Engine, {U16(Folder.str())});
  TVODLocalDatabaseManager* Shop = nullptr;
  std::unique_ptr<DatabaseAdapter> Adapter;
  exec_test::FakeSession FakeSession;
  TVODLocalExprEvaluator Evaluator{1, true};
  TVODEvaluatorContext Base;
};

// Covers what one CREATE TABLE derives from its column clauses: plain column properties,
// constraints with generated names, and the index behind the key.
TEST_F(CatalogStatementTest, CreateTableBuildsColumnsConstraintsAndTheirIndexes) {
  Run(u"CREATE TABLE Items (Code INTEGER PRIMARY KEY, Qty INTEGER NOT NULL CHECK (Qty >= 0), "
      u"Note VARCHAR(20) DEFAULT 'none' DESCRIPTION 'free text') DESCRIPTION 'Stock'");
  TVODBaseTable* Items = Table(u"Items");
  ASSERT_NE(Items, nullptr);
  EXPECT_EQ(ColumnNames(u"Items"), (std::vector<std::u16string>{u"Code", u"Qty", u"Note"}));
  EXPECT_EQ(Items->Description(), u"Stock");
  auto* Note = static_cast<TVODColumn*>(Items->Columns().FindByName(u"Note", true));
  EXPECT_EQ(Note->Length(), 20);
  EXPECT_TRUE(Note->Defaulted());
  EXPECT_EQ(Note->Description(), u"free text");
  EXPECT_TRUE(static_cast<TVODColumn*>(Items->Columns().FindByName(u"Qty", true))->Required());
  // The key was declared without a name and is found as PrimaryKey. Other unnamed constraints take
  // their kind and column: CHECK on Qty becomes Check_Qty, and REFERENCES on Parent becomes
  // ForeignKey_Parent in a later test.
  auto* Key = static_cast<TVODConstraint*>(Items->Constraints().FindByName(u"PrimaryKey", false));
  ASSERT_NE(Key, nullptr);
  ASSERT_NE(Key->EnforcingIndex(), nullptr);
  // Type 1 is what an index enforcing a primary key reports; the text index test further down
  // expects 4.
  EXPECT_EQ(Key->EnforcingIndex()->IndexType(), 1);
  EXPECT_NE(Items->Constraints().FindByName(u"Check_Qty", false), nullptr);

  // The second session reads the same definition from the catalog file.
  TestSession* Other = NewSession(*Engine, {U16(Folder.str())});
  OpenAndLogin(*Other, u"Other");
  TVODLocalDatabaseManager* Seen = OpenShop(*Other);
  auto* SeenItems = static_cast<TVODBaseTable*>(Seen->Catalog()->DefaultSchema()->Tables().FindByName(u"Items", true));
  EXPECT_NE(SeenItems->Constraints().FindByName(u"Check_Qty", false), nullptr);
}

TEST_F(CatalogStatementTest, AFailingCreateIsCancelledAndLogged) {
  Run(u"CREATE TABLE Items (Code INTEGER)");
  EXPECT_NE(ErrorOf([&] { Run(u"CREATE TABLE Items (Code INTEGER)"); }), "");
  // The column list is valid and the fault lies in the key, which names an unknown column. The
  // lookup after it proves that no half-built table stays in the schema.
  EXPECT_NE(ErrorOf([&] { Run(u"CREATE TABLE Bad (Code INTEGER, CONSTRAINT K PRIMARY KEY (Missing))"); }), "");
  EXPECT_EQ(Table(u"Bad"), nullptr);
  // The update of the failed statements ended: the catalog takes changes.
  Run(u"CREATE TABLE Good (Code INTEGER)");
  EXPECT_NE(Table(u"Good"), nullptr);
}

TEST_F(CatalogStatementTest, AlterTableAddsColumnsWhereAskedAndKeepsRows) {
  Run(u"CREATE TABLE Items (Code INTEGER, Qty INTEGER)");
  Insert(u"Items", {{u"Code", 1}, {u"Qty", 5}});
  Insert(u"Items", {{u"Code", 2}, {u"Qty", 6}});
  // Positions in AT count from 1, and a column without AT goes to the end. Code, Qty first becomes
  // Price, Code, Qty and then Price, Code, Qty, Last.
  Run(u"ALTER TABLE Items ADD COLUMN Price INTEGER AT 1, ADD COLUMN Last INTEGER");
  EXPECT_EQ(ColumnNames(u"Items"), (std::vector<std::u16string>{u"Price", u"Code", u"Qty", u"Last"}));
  EXPECT_EQ(Values(u"Items", u"Qty"), (std::vector<int32_t>{5, 6}));
  // A position past the end means the last place: with four columns, 99 puts Price behind Last
  // instead of failing.
  Run(u"ALTER TABLE Items ALTER COLUMN Price MOVE TO 99");
  EXPECT_EQ(ColumnNames(u"Items"), (std::vector<std::u16string>{u"Code", u"Qty", u"Last", u"Price"}));
  const auto RowsFile = Folder / "Shop" / "Items.VODTbl";
  // Taken before the description changes, so that the comparison below can show that the rows file
  // was not grown by a rebuild.
  const auto Size = std::filesystem::file_size(RowsFile);
  Run(u"ALTER TABLE Items DESCRIPTION 'Goods on hand'");
  EXPECT_EQ(Table(u"Items")->Description(), u"Goods on hand");
  // Nothing to rebuild: only the headers take the new structure check sum.
  EXPECT_EQ(std::filesystem::file_size(RowsFile), Size);
  EXPECT_EQ(Values(u"Items", u"Qty"), (std::vector<int32_t>{5, 6}));
  // One statement drops a column and renames another. The values 5 and 6 must follow Qty to its
  // new name although the column before Price has gone.
  Run(u"ALTER TABLE Items DROP COLUMN Last, RENAME COLUMN Qty TO Quantity");
  EXPECT_EQ(ColumnNames(u"Items"), (std::vector<std::u16string>{u"Code", u"Quantity", u"Price"}));
  EXPECT_EQ(Values(u"Items", u"Quantity"), (std::vector<int32_t>{5, 6}));
  // The altered table is still the one its list holds.
  Run(u"DROP TABLE Items");
  EXPECT_EQ(Table(u"Items"), nullptr);
}

TEST_F(CatalogStatementTest, APrimaryKeyAddedToAFilledTableKeepsEveryRowOrChangesNothing) {
  Run(u"CREATE TABLE Items (Code INTEGER, Qty INTEGER)");
  Insert(u"Items", {{u"Code", 1}, {u"Qty", 5}});
  Insert(u"Items", {{u"Code", 1}, {u"Qty", 6}});
  const auto Cat = Folder / "Shop" / "VODDatabase.VODCat";
  // The size of the catalog file serves as evidence: if the failed ALTER had saved a definition
  // with the new key, the file would be expected to differ.
  const auto Before = std::filesystem::file_size(Cat);
  // Two rows share the key: the constraint fails and nothing changes.
  EXPECT_NE(ErrorOf([&] { Run(u"ALTER TABLE Items ADD CONSTRAINT ItemKey PRIMARY KEY (Code)"); }), "");
  EXPECT_EQ(Table(u"Items")->Constraints().FindByName(u"ItemKey", false), nullptr);
  EXPECT_EQ(std::filesystem::file_size(Cat), Before);
  EXPECT_EQ(Values(u"Items", u"Qty"), (std::vector<int32_t>{5, 6}));

  // Drops and adds a column of the same name in one statement, which works only if the name is
  // free again by the time the ADD is handled. It also shows that the table accepts changes after
  // the failed ALTER.
  Run(u"ALTER TABLE Items DROP COLUMN Qty, ADD COLUMN Qty INTEGER");
  Run(u"CREATE TABLE Goods (Code INTEGER, Qty INTEGER)");
  // The codes go in as 3, 1, 2 on purpose of order: after the key is added, Qty must still read
  // 30, 10, 20. A rebuild that sorted rows by key would give 10, 20, 30.
  for (int32_t Code : {3, 1, 2}) Insert(u"Goods", {{u"Code", Code}, {u"Qty", Code * 10}});
  Run(u"ALTER TABLE Goods ADD CONSTRAINT GoodsKey PRIMARY KEY (Code)");
  EXPECT_NE(Table(u"Goods")->Constraints().FindByName(u"GoodsKey", false), nullptr);
  EXPECT_EQ(Values(u"Goods", u"Qty"), (std::vector<int32_t>{30, 10, 20}));
  // Code 2 is already present, so this insert proves that the new key is enforced and not merely
  // listed among the constraints.
  EXPECT_NE(ErrorOf([&] { Insert(u"Goods", {{u"Code", 2}, {u"Qty", 0}}); }), "");

  // Redefined over both columns, the key lets a second row of code 2 in.
  Run(u"ALTER TABLE Goods ALTER CONSTRAINT GoodsKey AS PRIMARY KEY (Code, Qty)");
  // The pair (2, 1) differs from the stored (2, 20), so the two-column key admits it, while the
  // former key on Code alone would have refused it.
  Insert(u"Goods", {{u"Code", 2}, {u"Qty", 1}});
  EXPECT_EQ(Values(u"Goods", u"Qty"), (std::vector<int32_t>{30, 10, 20, 1}));

  // Dropping it leaves the table with its system primary key.
  Run(u"ALTER TABLE Goods DROP CONSTRAINT GoodsKey");
  EXPECT_EQ(Table(u"Goods")->Constraints().FindByName(u"GoodsKey", false), nullptr);
  EXPECT_NE(Table(u"Goods")->Constraints().FindByName(kSystemPrimaryKeyName, false), nullptr);
  // Repeats the row (2, 1) in both columns. It gets in only because the index of the dropped key
  // no longer checks anything.
  Insert(u"Goods", {{u"Code", 2}, {u"Qty", 1}});
}

// A table whose files were closed after ALTER TABLE: the new index must be
// built over files whose header still lists the indexes they hold.
TEST_F(CatalogStatementTest, AnIndexCreatedAfterAnAlteredKeyOpensTheFilesAsTheyWere) {
  Run(u"CREATE TABLE Notes (Code INTEGER, JnlNo INTEGER)");
  Run(u"ALTER TABLE Notes ADD CONSTRAINT PrimaryKey PRIMARY KEY (Code)");
  // The index has the same name as its column, which is allowed because the two are looked up in
  // separate lists.
  Run(u"CREATE INDEX JnlNo ON Notes (JnlNo)");
  EXPECT_NE(Table(u"Notes")->Indexes().FindByName(u"JnlNo", false), nullptr);
  Insert(u"Notes", {{u"Code", 1}});
  // The second row with code 1 must still be refused, which shows that the earlier key's index
  // survived the building of the new one.
  EXPECT_NE(ErrorOf([&] { Insert(u"Notes", {{u"Code", 1}}); }), "");
}

TEST_F(CatalogStatementTest, IndexesTriggersRenamesAndDrops) {
  Run(u"CREATE TABLE Items (Code INTEGER, Qty INTEGER)");
  Insert(u"Items", {{u"Code", 1}, {u"Qty", 5}});
  Run(u"CREATE INDEX ByQty ON Items (Qty DESC)");
  auto* Index = static_cast<TVODIndex*>(Table(u"Items")->Indexes().FindByName(u"ByQty", true));
  // Index columns are read from position 0, unlike table columns, whose declared ones start at 1
  // in ColumnNames.
  EXPECT_TRUE(static_cast<TVODIndexColumn*>(Index->IndexColumns().Objects(0))->Descending());
  Insert(u"Items", {{u"Code", 2}, {u"Qty", 4}});
  Run(u"ALTER INDEX ByQty ON Items (Code, Qty)");
  // Index was fetched before the ALTER and is used again here, so the test also relies on ALTER
  // INDEX changing the existing object in place rather than replacing it.
  EXPECT_EQ(Index->IndexColumns().Count(), 2);
  EXPECT_EQ(Values(u"Items", u"Qty"), (std::vector<int32_t>{5, 4}));
  Run(u"RENAME INDEX ByQty ON Items TO QtyOrder");
  Run(u"DROP INDEX QtyOrder FROM Items");
  EXPECT_EQ(Table(u"Items")->Indexes().FindByName(u"QtyOrder", false), nullptr);

  Run(u"CREATE TRIGGER Stamp AFTER UPDATE ON Items BEGIN END");
  auto* Trigger = static_cast<TVODTrigger*>(Table(u"Items")->Triggers().FindByName(u"Stamp", true));
  // AFTER is stored as action time 2 and UPDATE as action type 2; the equal numbers belong to two
  // separate scales.
  EXPECT_EQ(Trigger->ActionTime(), 2);
  EXPECT_EQ(Trigger->ActionType(), 2);
  Run(u"DISABLE TRIGGER Stamp ON Items");
  EXPECT_FALSE(Trigger->Enabled());
  // Without a trigger name the statement addresses the table's triggers together, so Stamp,
  // disabled by name just before, is enabled again.
  Run(u"ENABLE TRIGGERS ON Items");
  EXPECT_TRUE(Trigger->Enabled());
  Run(u"DROP TRIGGER Stamp FROM Items");

  Run(u"RENAME TABLE Items TO Goods");
  EXPECT_EQ(Values(u"Goods", u"Qty"), (std::vector<int32_t>{5, 4}));
  Run(u"DROP TABLE Goods");
  EXPECT_EQ(Table(u"Goods"), nullptr);
  // The rows file carries the table's name, here the one given by the rename, and DROP TABLE must
  // remove it from disk along with the catalog entry.
  EXPECT_FALSE(std::filesystem::exists(Folder / "Shop" / "Goods.VODTbl"));
}

TEST_F(CatalogStatementTest, TemporaryTablesAndSelfReferences) {
  Run(u"CREATE TEMPORARY TABLE Work (N INTEGER)");
  EXPECT_EQ(Table(u"Work"), nullptr);
  // ASSERT rather than EXPECT, because the next line reads entry 0 and must not run on an empty
  // list.
  ASSERT_EQ(Schema().TemporaryTables().Count(), 1);
  EXPECT_EQ(Schema().TemporaryTables().Objects(0)->Name(), u"Work");
  // DROP TABLE needs no TEMPORARY keyword: the name is found among the temporary tables too.
  Run(u"DROP TABLE Work");
  EXPECT_EQ(Schema().TemporaryTables().Count(), 0);

  Run(u"CREATE TABLE Parts (ID INTEGER PRIMARY KEY, Parent INTEGER REFERENCES Parts (ID))");
  auto* Reference =
      static_cast<TVODConstraint*>(Table(u"Parts")->Constraints().FindByName(u"ForeignKey_Parent", true));
  // Compares pointers, not names: a self-reference has to end at the table object the schema
  // holds, not at a copy used while the statement was carried out.
  EXPECT_EQ(Reference->TargetTable(), Table(u"Parts"));
}

}  // namespace

namespace {

TEST_F(CatalogStatementTest, ViewsAndRoutinesAreCreatedAlteredRenamedAndDropped) {
  Run(u"CREATE TABLE Items (Code INTEGER, Qty INTEGER)");
  Run(u"CREATE VIEW Stocked AS SELECT Code, Qty FROM Items WHERE Qty > 0 DESCRIPTION 'on hand'");
  auto* View = static_cast<TVODView*>(Schema().Views().FindByName(u"Stocked", true));
  EXPECT_EQ(View->Description(), u"on hand");
  EXPECT_NE(View->Columns().FindByName(u"Qty", false), nullptr);
  // A table a view reads cannot go.
  EXPECT_NE(ErrorOf([&] { Run(u"DROP TABLE Items"); }), "");
  EXPECT_NE(Table(u"Items"), nullptr);
  Run(u"RENAME VIEW Stocked TO OnHand");
  Run(u"DROP VIEW OnHand");
  // With the view gone nothing reads Items any more, so the DROP TABLE that failed above succeeds
  // on the next line.
  EXPECT_EQ(Schema().Views().Count(), 0);
  Run(u"DROP TABLE Items");

  Run(u"CREATE PROCEDURE Bump (IN n INTEGER, OUT m INTEGER) BEGIN SET m = n + 1; END");
  auto* Procedure = static_cast<TVODRoutine*>(Schema().Procedures().FindByName(u"Bump", true));
  EXPECT_EQ(Procedure->Params().Count(), 2);
  Run(u"ALTER PROCEDURE Bump (IN n INTEGER) BEGIN END");
  // The ALTER replaces the whole parameter list, from n and m down to n, and does so in the object
  // fetched before it.
  EXPECT_EQ(Procedure->Params().Count(), 1);
  Run(u"CREATE FUNCTION Twice (n INTEGER) RETURNS INTEGER BEGIN RETURN n * 2; END");
  Run(u"RENAME FUNCTION Twice TO Double");
  EXPECT_NE(Schema().Functions().FindByName(u"Double", false), nullptr);
  Run(u"DROP FUNCTION Double");
  Run(u"DROP PROCEDURE Bump");
  EXPECT_EQ(Schema().Functions().Count() + Schema().Procedures().Count(), 0);
}

}  // namespace

namespace {

TEST_F(CatalogStatementTest, FailuresAreLoggedUnderTheStatementsFunctionCode) {
  Run(u"CREATE TABLE Items (Code INTEGER)");
  struct Case {
    const char16_t* Sql;
    int32_t FunctionCode;
  };
  // Creating, altering and dropping a table log under 120, 121 and 122, creating an index under
  // 140. A temporary table shares 120 with a permanent one; its case fails on the repeated column
  // name.
  for (const Case& C : {Case{u"DROP TABLE Missing", 122}, Case{u"CREATE TABLE Items (Code INTEGER)", 120},
                        Case{u"ALTER TABLE Items DROP COLUMN Missing", 121},
                        Case{u"CREATE INDEX ByCode ON Items (Missing)", 140},
                        Case{u"CREATE TEMPORARY TABLE Work (N INTEGER, N INTEGER)", 120}}) {
    SCOPED_TRACE(ToUtf8(C.Sql));
    EXPECT_NE(ErrorOf([&] { Run(C.Sql); }), "");
    TVODLogManager& Log = *Session->LogManager();
    Log.BeginRead();
    TVODLogEvent Event(1), Last(1);
    // Walks the log from its first event to its end and keeps a copy of each, so Last ends up as
    // the newest entry, the one written by the statement that just failed.
    for (bool More = Log.First(Event); More; More = Log.Next(Event)) Last = Event;
    Log.EndRead();
    EXPECT_EQ(Last.FunctionCode, C.FunctionCode);
  }
  // Nothing was left behind by the failed statements.
  EXPECT_EQ(Schema().TemporaryTables().Count(), 0);
  EXPECT_EQ(Table(u"Items")->Indexes().FindByName(u"ByCode", false), nullptr);
  Run(u"CREATE TABLE Copy (LIKE Items, Extra INTEGER)");
  // LIKE puts the columns of Items at its own place in the list, so Code comes before Extra.
  EXPECT_EQ(ColumnNames(u"Copy"), (std::vector<std::u16string>{u"Code", u"Extra"}));
}

}  // namespace

namespace {

TEST_F(CatalogStatementTest, ATextIndexIsBuiltOverATextColumn) {
  Run(u"CREATE TABLE Notes (Code INTEGER, Body VARCHAR(60))");
  Run(u"CREATE TEXT INDEX Words ON Notes (Body) INDEXED WORD LENGTH 20");
  auto* Index = static_cast<TVODIndex*>(Table(u"Notes")->Indexes().FindByName(u"Words", true));
  EXPECT_EQ(Index->IndexType(), 4);
  EXPECT_EQ(Index->TextWordLength(), 20);
  Run(u"DROP INDEX Words FROM Notes");
  EXPECT_EQ(Table(u"Notes")->Indexes().FindByName(u"Words", false), nullptr);
}

}  // namespace

namespace {

TEST_F(CatalogStatementTest, AForeignKeyIsKnownToTheKeyItRefersTo) {
  Run(u"CREATE TABLE Parent (ID INTEGER PRIMARY KEY)");
  Run(u"CREATE TABLE Child (ID INTEGER, P INTEGER REFERENCES Parent (ID))");
  // Counts the foreign keys registered with a table's primary key. The reference is kept on both
  // sides, and the tests below follow the count from 1 to 0.
  auto Sources = [](TVODBaseTable* T) {
    auto* Key = static_cast<TVODConstraint*>(T->Constraints().FindByName(u"PrimaryKey", true));
    return Key->SourceConstraints()->Count();
  };
  EXPECT_EQ(Sources(Table(u"Parent")), 1);
  // Another session reads the entry back from the catalog file.
  TestSession* Other = NewSession(*Engine, {U16(Folder.str())});
  OpenAndLogin(*Other, u"Other");
  auto* SeenParent = static_cast<TVODBaseTable*>(
      OpenShop(*Other)->Catalog()->DefaultSchema()->Tables().FindByName(u"Parent", true));
  EXPECT_EQ(Sources(SeenParent), 1);
  EXPECT_NE(ErrorOf([&] { Run(u"DROP TABLE Parent"); }), "");
  EXPECT_NE(Table(u"Parent"), nullptr);
  // The unnamed reference on column P was given the name ForeignKey_P. Dropping it must also
  // remove the entry at the parent, or the final DROP TABLE would still be refused.
  Run(u"ALTER TABLE Child DROP CONSTRAINT ForeignKey_P");
  EXPECT_EQ(Sources(Table(u"Parent")), 0);
  Run(u"DROP TABLE Parent");
}

}  // namespace

namespace {

TEST_F(CatalogStatementTest, ViewsFollowARenamedTableAndTakeGrantsOfTheirOwnKind) {
  Run(u"CREATE TABLE Items (Code INTEGER, Qty INTEGER)");
  Run(u"CREATE VIEW Stocked AS SELECT Code FROM Items WHERE Qty > 0");
  Run(u"RENAME TABLE Items TO Goods");
  auto* View = static_cast<TVODView*>(Schema().Views().FindByName(u"Stocked", true));
  // The rename must rewrite the SELECT text of the view. The second session then repeats the check
  // on what was saved.
  EXPECT_NE(View->Definition().Expression().find(u"Goods"), std::u16string::npos)
      << ToUtf8(View->Definition().Expression());
  TestSession* Other = NewSession(*Engine, {U16(Folder.str())});
  OpenAndLogin(*Other, u"Other");
  auto* SeenView =
      static_cast<TVODView*>(OpenShop(*Other)->Catalog()->DefaultSchema()->Views().FindByName(u"Stocked", true));
  EXPECT_NE(SeenView->Definition().Expression().find(u"Goods"), std::u16string::npos);

  UpdateConfig(*Session, [&](TVODConfig& Config) {
    auto User = std::make_unique<TVODUser>(&Config);
    User->SetName(u"Clerk");
    User->SetPassword(u"Secret");
    // A user built by hand needs its own lock slot from the configuration before being added; Add
    // then takes over ownership.
    User->SetLockSlot(Config.GetNewUserLockSlot());
    Config.Users().Add(std::move(User));
  });
  auto* Clerk = static_cast<TVODUser*>(Session->Config()->Users().FindByName(u"Clerk", true));
  // Tries the privilege numbers from select up to execute in ascending order, so the front of the
  // result is the lowest one held.
  auto Held = [&] {
    std::vector<int32_t> Numbers;
    for (int32_t n = kPrivilegeSelect; n <= kPrivilegeExecute; ++n)
      if (View->CheckPrivilege(Clerk, n)) Numbers.push_back(n);
    return Numbers;
  };
  Shop->GrantPrivilege(u"Clerk", u"Stocked", TVODLocalDatabaseManager::otView, kPrivilegeAll);
  const std::vector<int32_t> All = Held();
  EXPECT_FALSE(All.empty());
  EXPECT_EQ(All.front(), kPrivilegeSelect);
  Shop->RevokePrivilege(u"Clerk", u"Stocked", TVODLocalDatabaseManager::otView, kPrivilegeAll);
  // Revoking with kPrivilegeAll has to undo the whole earlier grant, not just the select privilege
  // checked above.
  EXPECT_TRUE(Held().empty());
}

}  // namespace
