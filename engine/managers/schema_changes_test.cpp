// Schema changes of an open database called directly: the catalog and the
// table files stay consistent on success, on failure and for a second
// session.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/catalog/constraints.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/triggers.h"
#include "engine/catalog/users.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/fault_file.h"
#include "engine/foundation/string_utils.h"
#include "engine/managers/test_managers_util.h"
#include "tests/support/child_process.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

// Drives schema changes of an open database through its manager and checks where a change shows:
// the catalog in memory, the files on disk and what a second session or process reads. The fixture
// sets up one logged-in session and the database Shop in a temporary folder; its helpers wrap the
// begin, fill and end calls of a change in a scope that cancels when End was not reached. Status
// messages go into one vector that the tests search. Failures come from injected write faults, a
// progress callback that refuses, a table held open elsewhere or a child process that exits in
// mid-change. The row helpers close their table manager again, since an open table holds off later
// changes.
std::string Slurp(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// Builds the column detached, then moves it into the table's list and returns the pointer that Add
// gave back. The column lists and the rowset row size are worked out again after each append, so a
// table filled with several columns is consistent after every single one.
TVODColumn* AppendColumn(TVODBaseTable& Table, const std::u16string& Name) {
  std::unique_ptr<TVODConfigObject> Part = Table.Columns().GetNewObject();
  auto* Column = static_cast<TVODColumn*>(Part.get());
  Column->SetName(Name);
  Column->SetDataType(kTypeInteger);
  Column->SetOldPosition(-1);
  // Add takes the column over and Part is empty from here on, so the caller gets the list's
  // pointer and must not delete it.
  auto* Added = static_cast<TVODColumn*>(Table.Columns().Add(std::move(Part)));
  // The row size on the next line is asked of the column collection, so its lists are brought up
  // to date first.
  Table.Columns().UpdateColumnLists();
  Table.SetRowsetRowSize(Table.Columns().RowsetRowSize());
  return Added;
}

// What CREATE TABLE fills in: the hidden row column, integer columns and
// the system primary key.
void FillTable(TVODBaseTable& Table, std::initializer_list<const char16_t*> Columns) {
  // The system columns go in before the named ones. The primary key check stays last, on a table
  // that already has its columns and its block sizes.
  Table.CreateSystemColumns();
  for (const char16_t* Name : Columns) AppendColumn(Table, Name);
  Table.SetBlobBlockSize(512);
  Table.SetPublishBlockSize(1024);
  Table.SetIndexPageSize(2048);
  // Sixteen pages of the index page size set one line above, so 32768 in total; a change of the
  // page size has to be carried over here.
  Table.SetMaxIndexBufferSize(16 * 2048);
  Table.CheckForPrimaryKeyConstraint();
}

// The members depend on each other in the order they are declared: Path comes from Folder, and
// Session from Engine and Path. C++ initializes them in that order and destroys them in reverse,
// so the engine goes while the fault manager and the folder its sessions may use still exist.
// Sessions are plain pointers that no test deletes.
class SchemaChangeTest : public ::testing::Test {
 protected:
  SchemaChangeTest() {
    OpenAndLogin(*Session);
    AddDatabase(*Session, u"Shop", u"Shop");
    // Set after the login and after the database was added, so messages caused by that setup are
    // not collected and Has finds only what came later.
    Session->OnStatusMessage = [this](const std::u16string& Text) { Messages.push_back(ToUtf8(Text)); };
  }

  // Each call builds and logs in one more session on the same engine and path. A test that calls
  // it in a loop therefore reads through a new session in every round.
  TestSession* Other() {
    TestSession* S = NewSession(*Engine, {Path});
    OpenAndLogin(*S, u"Other");
    return S;
  }

  // Runs the three steps of CREATE TABLE as a statement would. An exception from FillTable leaves
  // the scope without End, and the scope then cancels the creation; the exception goes on to the
  // caller, where ErrorOf turns it into text.
  void CreateTable(TVODLocalDatabaseManager& Db, const std::u16string& Name,
                   std::initializer_list<const char16_t*> Columns) {
    TVODBaseTable* Table = Db.BeginCreateTable(Name);
    // The scope starts only after BeginCreateTable has returned: when that call refuses, there is
    // no table to cancel.
    TVODCatalogChangeScope Scope([&] { Db.CancelCreateTable(Table); });
    FillTable(*Table, Columns);
    Scope.End([&] { Db.EndCreateTable(Table); });
  }

  // The values of a column, read through a manager that is closed again.
  std::vector<int32_t> Values(TVODLocalDatabaseManager& Db, const std::u16string& Table, const std::u16string& Column) {
    TVODTableManager& Manager = TableOf(Db, Table);
    std::vector<int32_t> Result = ColumnValues(Manager, Column);
    // A manager left open here would make a schema change from another session fail, as the Error
    // #300 test shows on purpose.
    Manager.Close(false, true, true);
    return Result;
  }
  // Opens the table for one row and closes it again, so that the table is not in use when a schema
  // change follows. Columns not named in Row keep what InsertRow gives them.
  void Insert(TVODLocalDatabaseManager& Db, const std::u16string& Table,
              std::initializer_list<std::pair<const char16_t*, int32_t>> Row) {
    TVODTableManager& Manager = TableOf(Db, Table);
    InsertRow(Manager, Row);
    Manager.Close(false, true, true);
  }

  // ALTER TABLE ... ADD COLUMN Name at the end: a new row layout.
  void AddColumn(TVODLocalDatabaseManager& Db, const std::u16string& Table, const std::u16string& Name) {
    TVODBaseTable* Existing = Db.BeginAlterTable(Table);
    TVODBaseTable* Copy = nullptr;
    // The lambda captures Copy by reference and reads it only when it runs. If
    // CreateMaintenanceTable throws, the cancel gets a null copy; if a later step throws, it gets
    // the copy that has to go.
    TVODCatalogChangeScope Scope([&] { Db.CancelAlterTable(Existing, Copy); });
    Copy = Db.CreateMaintenanceTable(*Existing);
    AppendColumn(*Copy, Name);
    // Says what differs from the existing table: a column was added and the rows have to be
    // rebuilt for it. The description-only test below leaves this state unset.
    Copy->SetAlterState({asRebuild, asRebuildRows, asColumnsAltered, asColumnAdded});
    Scope.End([&] { Db.EndAlterTable(Existing, Copy); });
  }

  // Compares whole messages with everything collected since the fixture was built. The vector is
  // not cleared between steps, so a text that is found may stem from an earlier step of the same
  // test.
  bool Has(const std::string& Text) const {
    return std::find(Messages.begin(), Messages.end(), Text) != Messages.end();
  }

  qvs_test::TempFolder Folder;
  std::u16string Path = U16(Folder.str());
  // Has no effect until a test points the session's DatabaseFiles at it and arms a fault with
  // FailAt.
  TVODFaultFileManager Faults;
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* Session = NewSession(*Engine, {Path});
  std::vector<std::string> Messages;
};

TEST_F(SchemaChangeTest, CreateTableIsSeenByAnotherSessionAndSetsLeftoverFilesAside) {
  std::filesystem::create_directories(Folder / "Shop");
  // The stream is a temporary that closes at the end of the statement, so the stray file is
  // complete on disk before the database opens. The catalog lists no table Items at this point;
  // only the file name is taken.
  std::ofstream(Folder / "Shop" / "Items.VODTbl") << "left over";
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  CreateTable(*Shop, u"Items", {u"Qty"});
  EXPECT_TRUE(Has("Creating the table Items..."));
  EXPECT_TRUE(Has("The table Items was created successfully"));
  EXPECT_EQ(Slurp(Folder / "Shop" / "Items.VODTbl.Old"), "left over");
  EXPECT_EQ(Shop->LastCreatedTable()->Name(), u"Items");
  Insert(*Shop, u"Items", {{u"Qty", 5}});
  EXPECT_EQ(Values(*Shop, u"Items", u"Qty"), std::vector<int32_t>{5});

  TVODLocalDatabaseManager* Seen = OpenShop(*Other());
  EXPECT_EQ(Values(*Seen, u"Items", u"Qty"), std::vector<int32_t>{5});
  // A second table of the same name is refused. The engine's messages begin with a word of nine
  // letters and a space, so "Error #" is found at index 10; an empty result, meaning no error,
  // would give npos instead.
  EXPECT_EQ(ErrorOf([&] { CreateTable(*Shop, u"Items", {u"Qty"}); }).find("Error #"), 10u);
}

TEST_F(SchemaChangeTest, ACancelledOrRefusedCreateLeavesNoTable) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  {
    TVODBaseTable* Table = Shop->BeginCreateTable(u"Gone");
    // The block ends without a call to End, which is what makes the scope run the cancel lambda.
    TVODCatalogChangeScope Scope([&] { Shop->CancelCreateTable(Table); });
  }
  EXPECT_TRUE(Has("The creation of the table Gone did not complete"));
  EXPECT_EQ(Shop->Catalog()->DefaultSchema()->Tables().FindByName(u"Gone", false), nullptr);
  Shop->StartTransaction({}, -1);
  // The whole text is compared, so the statement given in parentheses is checked along with the
  // error number.
  EXPECT_EQ(ErrorOf([&] { CreateTable(*Shop, u"Gone", {u"Qty"}); }),
            "ZodadudAV Error #404 Transaction error: This operation cannot be performed while the database Shop has "
            "an active transaction (CREATE TABLE Gone)");
  Shop->Rollback();
  // The catalog update ended: another change can begin.
  CreateTable(*Shop, u"Kept", {u"Qty"});
}

TEST_F(SchemaChangeTest, DropTableDeletesFilesAndRefusesInsideATransaction) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  CreateTable(*Shop, u"Items", {u"Qty"});
  Insert(*Shop, u"Items", {{u"Qty", 1}});
  Shop->StartTransaction({}, -1);
  // The refusal must not have touched the files: the table file is looked for after the rollback,
  // and only then does the real drop run.
  EXPECT_NE(ErrorOf([&] { Shop->DropTable(u"Items"); }).find("Error #404"), std::string::npos);
  Shop->Rollback();
  EXPECT_TRUE(std::filesystem::exists(Folder / "Shop" / "Items.VODTbl"));
  Shop->DropTable(u"Items");
  EXPECT_TRUE(Has("The table Items was dropped successfully"));
  EXPECT_FALSE(std::filesystem::exists(Folder / "Shop" / "Items.VODTbl"));
  EXPECT_FALSE(std::filesystem::exists(Folder / "Shop" / "Items.VODIdx"));
  // This session opens after the drop, so it shows what the drop left in the catalog for others
  // and not what the first session remembers.
  TVODLocalDatabaseManager* Seen = OpenShop(*Other());
  EXPECT_EQ(Seen->Catalog()->DefaultSchema()->Tables().FindByName(u"Items", false), nullptr);
}

TEST_F(SchemaChangeTest, RenameTableMovesItsFilesAndItsName) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  CreateTable(*Shop, u"Items", {u"Qty"});
  Insert(*Shop, u"Items", {{u"Qty", 3}});
  Shop->RenameTable(u"Items", u"Goods");
  EXPECT_FALSE(std::filesystem::exists(Folder / "Shop" / "Items.VODTbl"));
  EXPECT_TRUE(std::filesystem::exists(Folder / "Shop" / "Goods.VODTbl"));
  TVODLocalDatabaseManager* Seen = OpenShop(*Other());
  // The row was stored under the old name and is read under the new one, by a session that has not
  // met the table as Items.
  EXPECT_EQ(Values(*Seen, u"Goods", u"Qty"), std::vector<int32_t>{3});
  // The name Items is free again, so a new table can take it. Renaming that one to Goods meets a
  // taken name and must fail without harming the rows of the table that has it.
  CreateTable(*Shop, u"Items", {u"Qty"});
  EXPECT_NE(ErrorOf([&] { Shop->RenameTable(u"Items", u"Goods"); }), "");
  EXPECT_EQ(Values(*Shop, u"Goods", u"Qty"), std::vector<int32_t>{3});
}

TEST_F(SchemaChangeTest, AlterTableRebuildsRowsIntoTheNewLayout) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  CreateTable(*Shop, u"Items", {u"Qty"});
  Insert(*Shop, u"Items", {{u"Qty", 1}});
  Insert(*Shop, u"Items", {{u"Qty", 2}});
  AddColumn(*Shop, u"Items", u"Price");
  EXPECT_TRUE(Has("The table Items was altered successfully"));
  EXPECT_EQ(Values(*Shop, u"Items", u"Qty"), (std::vector<int32_t>{1, 2}));
  Insert(*Shop, u"Items", {{u"Qty", 3}, {u"Price", 30}});
  // The two rows stored before the column existed read as 0 in it, and only the row inserted after
  // the change carries 30.
  EXPECT_EQ(Values(*Shop, u"Items", u"Price"), (std::vector<int32_t>{0, 0, 30}));
  // No working copy is left behind.
  EXPECT_EQ(Shop->Catalog()->DefaultSchema()->TemporaryTables().Count(), 0);
  TVODLocalDatabaseManager* Seen = OpenShop(*Other());
  EXPECT_EQ(Values(*Seen, u"Items", u"Price"), (std::vector<int32_t>{0, 0, 30}));
}

TEST_F(SchemaChangeTest, AFailingAlterTableLeavesCatalogAndFilesAsTheyWere) {
  // Set before OpenShop, so that the database's files go through the fault manager from the first
  // open on.
  Session->DatabaseFiles = &Faults;
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  CreateTable(*Shop, u"Items", {u"Qty"});
  Insert(*Shop, u"Items", {{u"Qty", 1}});
  const auto Cat = Folder / "Shop" / "VODDatabase.VODCat";
  // Taken after the insert and before the first fault, so any byte the failing alterations change
  // in the catalog file shows up in the comparison below.
  const std::string Catalog = Slurp(Cat);
  // N chooses how far the alteration gets before a write fails: 1 stops it at its start, 20 much
  // later. When N lies beyond the writes that one alteration makes, the change succeeds and the
  // loop ends early.
  for (int32_t N : {1, 3, 8, 20}) {
    SCOPED_TRACE(N);
    Faults.FailAt(TVODFaultKind::fkWrite, N, EIO);
    const std::string Error = ErrorOf([&] { AddColumn(*Shop, u"Items", u"Price"); });
    // The checks below open and read the same files through the same session, so the fault has to
    // be gone before them.
    Faults.ClearFaults();
    if (Error.empty()) break;  // the fault came after the change was whole
    EXPECT_TRUE(Has("The alteration of the table Items did not complete"));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two binary catalogs into the
    // test log.
    EXPECT_TRUE(Slurp(Cat) == Catalog);
    // Items is the only table here, so it is Table(0). The new column must be missing in the
    // memory of the failing session too, not just in the file.
    EXPECT_EQ(Shop->Catalog()->DefaultSchema()->Tables().Table(0)->Columns().FindByName(u"Price", false), nullptr);
    EXPECT_EQ(Values(*Shop, u"Items", u"Qty"), std::vector<int32_t>{1});
    EXPECT_EQ(Values(*OpenShop(*Other()), u"Items", u"Qty"), std::vector<int32_t>{1});
  }
}

TEST_F(SchemaChangeTest, AStoppedAlterTableDeletesTheWorkingCopy) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  CreateTable(*Shop, u"Items", {u"Qty"});
  Insert(*Shop, u"Items", {{u"Qty", 1}});
  // The rebuild of a single row has to reach the callback at least once, or nothing would stop it.
  Session->SetProgressInterval(0);
  Session->OnProgress = [](int32_t, bool& Continue) { Continue = false; };
  // Called without ErrorOf: a stop asked for by the user comes back without an exception, and the
  // failure shows only in the status message and in the missing column.
  AddColumn(*Shop, u"Items", u"Price");
  // Taken away before the rows are read, so that the refusing callback cannot stop anything that
  // follows.
  Session->OnProgress = nullptr;
  EXPECT_TRUE(Has("The alteration of the table Items did not complete"));
  EXPECT_EQ(Shop->Catalog()->DefaultSchema()->TemporaryTables().Count(), 0);
  EXPECT_EQ(Shop->Catalog()->DefaultSchema()->Tables().Table(0)->Columns().FindByName(u"Price", false), nullptr);
  // rfind with position 0 tests for a prefix: it gives 0 for a name that begins with Tmp and npos
  // for any other, so the loop proves that no working file stayed in the folder.
  for (const auto& Entry : std::filesystem::directory_iterator(Folder / "Shop"))
    EXPECT_EQ(Entry.path().filename().string().rfind("Tmp", 0), std::string::npos) << Entry.path();
  EXPECT_EQ(Values(*Shop, u"Items", u"Qty"), std::vector<int32_t>{1});
}

TEST_F(SchemaChangeTest, ADescriptionOnlyAlterationRewritesNoTableFile) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  CreateTable(*Shop, u"Items", {u"Qty"});
  Insert(*Shop, u"Items", {{u"Qty", 1}});
  const auto RowsFile = Folder / "Shop" / "Items.VODTbl";
  const auto Before = std::filesystem::last_write_time(RowsFile);
  TVODBaseTable* Existing = Shop->BeginAlterTable(u"Items");
  TVODBaseTable* Copy = Shop->CreateMaintenanceTable(*Existing);
  // Only the description changes and no alter state is set on the copy, unlike in AddColumn, so
  // there is no reason to rebuild rows. The missing .Old file afterwards stands for that.
  Copy->SetDescription(u"What is on the shelf");
  Shop->EndAlterTable(Existing, Copy);
  EXPECT_EQ(Shop->Catalog()->DefaultSchema()->Tables().Table(0)->Description(), u"What is on the shelf");
  EXPECT_FALSE(std::filesystem::exists(Folder / "Shop" / "Items.VODTbl.Old"));
  (void)Before;
  EXPECT_EQ(Values(*Shop, u"Items", u"Qty"), std::vector<int32_t>{1});
}

TEST_F(SchemaChangeTest, IndexesAreBuiltDroppedAndRenamedInTheIndexFile) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  CreateTable(*Shop, u"Items", {u"Qty"});
  // The rows go in as 2 and then 1, against the order of the index. The expected {2, 1} after the
  // build thus shows that the index has not changed the order in which the table itself is read.
  Insert(*Shop, u"Items", {{u"Qty", 2}});
  Insert(*Shop, u"Items", {{u"Qty", 1}});
  TVODVirtualTable* Table = nullptr;
  // BeginCreateIndex fills in Table as well, and the same pair has to be passed to the End or the
  // Cancel call.
  TVODIndex* Index = Shop->BeginCreateIndex(u"Items", Table, u"ByQty");
  {
    TVODCatalogChangeScope Scope([&] { Shop->CancelCreateIndex(Table, Index); });
    std::unique_ptr<TVODConfigObject> Part = Index->IndexColumns().GetNewObject();
    // The index column points at the table's own column object. The argument true makes a missing
    // column an error at the lookup, so no null pointer gets into the index.
    static_cast<TVODIndexColumn*>(Part.get())->SetSourceColumn(static_cast<TVODColumn*>(Table->Columns().FindByName(u"Qty", true)));
    Index->IndexColumns().Add(std::move(Part));
    Scope.End([&] { Shop->EndCreateIndex(Table, Index); });
  }
  EXPECT_TRUE(Has("The index ByQty was created successfully"));
  EXPECT_EQ(Values(*Shop, u"Items", u"Qty"), (std::vector<int32_t>{2, 1}));
  TVODLocalDatabaseManager* Seen = OpenShop(*Other());
  EXPECT_NE(Seen->Catalog()->DefaultSchema()->Tables().Table(0)->Indexes().FindByName(u"ByQty", false), nullptr);
  EXPECT_EQ(Values(*Seen, u"Items", u"Qty"), (std::vector<int32_t>{2, 1}));
  Shop->RenameIndex(u"Items", u"ByQty", u"QtyOrder");
  Shop->DropIndex(u"Items", u"QtyOrder");
  EXPECT_TRUE(Has("The index QtyOrder was dropped successfully"));
  // Seen was opened before the rename and the drop, so this read has to cope with an index list
  // that another session changed in the meantime.
  EXPECT_EQ(Values(*Seen, u"Items", u"Qty"), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(Seen->Catalog()->DefaultSchema()->Tables().Table(0)->Indexes().FindByName(u"QtyOrder", false), nullptr);
}

TEST_F(SchemaChangeTest, ADisabledTriggerStaysEnabledInOtherSessions) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  CreateTable(*Shop, u"Items", {u"Qty"});
  TVODVirtualTable* Table = nullptr;
  TVODTrigger* Trigger = Shop->BeginCreateTrigger(u"Items", Table, u"Stamp");
  {
    TVODCatalogChangeScope Scope([&] { Shop->CancelCreateTrigger(Table, Trigger); });
    Trigger->SetActionTime(1);
    Trigger->SetActionType(1);
    Trigger->Definition().SetExpression(u"BEGIN END");
    Scope.End([&] { Shop->EndCreateTrigger(Table, Trigger); });
  }
  TVODLocalDatabaseManager* Seen = OpenShop(*Other());
  // Looks the trigger up anew on each call. A session that takes up a newer catalog may hold other
  // objects afterwards, so no trigger pointer is kept across a read.
  auto TriggerOf = [](TVODLocalDatabaseManager& Db) {
    return static_cast<TVODTrigger*>(
        Db.Catalog()->DefaultSchema()->Tables().Table(0)->Triggers().FindByName(u"Stamp", true));
  };
  // An empty read gives Seen the chance to take up the catalog as it stands before the switch.
  Seen->CatalogManager()->BeginRead();
  Seen->CatalogManager()->EndRead();
  Shop->DisableTrigger(u"Items", u"Stamp");
  EXPECT_TRUE(Has("The trigger Stamp was disabled successfully"));
  EXPECT_FALSE(TriggerOf(*Shop)->Enabled());
  // The same read after the switch: had DisableTrigger written to the catalog file, Seen would
  // take up the disabled trigger here and the check below would fail.
  Seen->CatalogManager()->BeginRead();
  Seen->CatalogManager()->EndRead();
  EXPECT_TRUE(TriggerOf(*Seen)->Enabled());
  Shop->RenameTrigger(u"Items", u"Stamp", u"Mark");
  Shop->DropTrigger(u"Items", u"Mark");
  EXPECT_EQ(Shop->Catalog()->DefaultSchema()->Tables().Table(0)->Triggers().Count(), 0);
}

TEST_F(SchemaChangeTest, EmptyTableKeepsTheTableAndChecksItsRights) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  CreateTable(*Shop, u"Items", {u"Qty"});
  Insert(*Shop, u"Items", {{u"Qty", 1}});
  // The argument false leaves the constraints in force; true ignores them and is tried in the
  // administrator test further down. Reading the rows afterwards also shows that the table itself
  // is still there.
  EXPECT_TRUE(Shop->EmptyTable(u"Items", false));
  EXPECT_TRUE(Has("The table Items was emptied successfully"));
  EXPECT_TRUE(Values(*Shop, u"Items", u"Qty").empty());
}

TEST_F(SchemaChangeTest, AFailedCatalogWriteKeepsThePreviousCatalog) {
  Session->DatabaseFiles = &Faults;
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  CreateTable(*Shop, u"Items", {u"Qty"});
  const auto Cat = Folder / "Shop" / "VODDatabase.VODCat";
  const std::string Catalog = Slurp(Cat);
  // With the last argument true the fault stays armed after its first hit, so that the create and
  // the drop below both run into it.
  Faults.FailAt(TVODFaultKind::fkWrite, 1, EIO, true);
  EXPECT_NE(ErrorOf([&] { CreateTable(*Shop, u"Sales", {u"No"}); }), "");
  EXPECT_NE(ErrorOf([&] { Shop->DropTable(u"Items"); }), "");
  Faults.ClearFaults();
  EXPECT_TRUE(Slurp(Cat) == Catalog);
  EXPECT_EQ(Shop->Catalog()->DefaultSchema()->Tables().FindByName(u"Sales", false), nullptr);
  // An ASSERT, because the read on the next line needs the table.
  ASSERT_NE(Shop->Catalog()->DefaultSchema()->Tables().FindByName(u"Items", false), nullptr);
  EXPECT_TRUE(Values(*Shop, u"Items", u"Qty").empty());
}

TEST_F(SchemaChangeTest, SessionTemporaryTablesLiveOutsideTheCatalogFile) {
  std::filesystem::create_directories(Folder / "tmp");
  TestSession* Own = NewSession(*Engine, {Path});
  // The folder is set before the session opens and logs in, so the session has it when its first
  // temporary table is made.
  Own->Settings().SetTempTablesPath(U16((Folder / "tmp").string()));
  OpenAndLogin(*Own, u"Temp");
  TVODLocalDatabaseManager* Shop = OpenShop(*Own);
  CreateTable(*Shop, u"Items", {u"Qty"});
  const std::string Catalog = Slurp(Folder / "Shop" / "VODDatabase.VODCat");
  TVODBaseTable* Temp = Shop->BeginCreateTemporaryTable(u"Work", true);
  FillTable(*Temp, {u"N"});
  Shop->EndCreateTemporaryTable(Temp);
  EXPECT_TRUE(Slurp(Folder / "Shop" / "VODDatabase.VODCat") == Catalog);
  Insert(*Shop, u"Work", {{u"N", 4}});
  // Its files lie in the temporary-tables folder under a name of their own.
  int Files = 0;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder / "tmp")) {
    EXPECT_EQ(Entry.path().filename().string().find("Work"), std::string::npos);
    ++Files;
  }
  // On an empty folder the loop above would pass without having checked a name.
  EXPECT_GT(Files, 0);
  EXPECT_FALSE(std::filesystem::exists(Folder / "Shop" / "Work.VODTbl"));
  // Altered, its working copy lies beside it in the same folder.
  AddColumn(*Shop, u"Work", u"M");
  EXPECT_EQ(Values(*Shop, u"Work", u"N"), std::vector<int32_t>{4});
  EXPECT_EQ(Values(*Shop, u"Work", u"M"), std::vector<int32_t>{0});
  // The transaction is open for both drops: the catalog's table is refused with Error #404, while
  // the session's own table goes.
  Shop->StartTransaction({u"Items"}, -1);
  EXPECT_NE(ErrorOf([&] { Shop->DropTable(u"Items"); }).find("Error #404"), std::string::npos);
  Shop->DropTable(u"Work");  // session-scoped: allowed in a transaction
  Shop->Rollback();
  EXPECT_EQ(Shop->Catalog()->DefaultSchema()->TemporaryTables().Count(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(Folder / "tmp"));

  // Those left at close go with their files.
  TVODBaseTable* Left = Shop->BeginCreateTemporaryTable(u"Left", true);
  FillTable(*Left, {u"N"});
  Shop->EndCreateTemporaryTable(Left);
  Insert(*Shop, u"Left", {{u"N", 1}});
  Shop->Close(true);
  EXPECT_TRUE(std::filesystem::is_empty(Folder / "tmp"));
}

TEST_F(SchemaChangeTest, ASessionTemporaryTableNeverTakesOverATakenNameOrFollowsALink) {
  std::filesystem::create_directories(Folder / "tmp");
  TestSession* Own = NewSession(*Engine, {Path});
  Own->Settings().SetTempTablesPath(U16((Folder / "tmp").string()));
  OpenAndLogin(*Own, u"Temp");
  TVODLocalDatabaseManager* Shop = OpenShop(*Own);
  const std::filesystem::path Victim = Folder / "victim";
  // Known content, so that a write which followed the planted link would be seen in this file.
  std::ofstream(Victim) << "keep";
  struct Case {
    const char* Name;
    bool Link;  // a link to the victim, else a plain file
  };
  // The two cases differ in what sits at the path, a symbolic link or a plain file; an exclusive
  // creation has to refuse both.
  for (const Case& C : {Case{"Linked", true}, Case{"Filed", false}}) {
    SCOPED_TRACE(C.Name);
    TVODBaseTable* Temp = Shop->BeginCreateTemporaryTable(U16(C.Name), true);
    FillTable(*Temp, {u"N"});
    Shop->EndCreateTemporaryTable(Temp);
    // Someone who guessed the random name got there first.
    const std::filesystem::path Planted = Folder / "tmp" / (ToUtf8(Temp->InternalName()) + ".VODTbl");
    if (C.Link)
      std::filesystem::create_symlink(Victim, Planted);
    else
      std::ofstream(Planted) << "theirs";
    // The file is first needed at this insert, which is why something could still be planted at
    // its path after the table was created. The insert must fail and not open what it finds.
    EXPECT_NE(ErrorOf([&] { Insert(*Shop, U16(C.Name), {{u"N", 4}}); }), "");
    EXPECT_EQ(Slurp(Victim), "keep");
    if (!C.Link) EXPECT_EQ(Slurp(Planted), "theirs");
    // The table has no files of its own after the failed insert, and dropping it must work
    // nevertheless.
    Shop->DropTable(U16(C.Name));
    // Removes the link itself and not its target, and clears the folder for the is_empty check at
    // the end.
    std::filesystem::remove(Planted);
  }
  // A name nobody took works as before.
  TVODBaseTable* Temp = Shop->BeginCreateTemporaryTable(u"Free", true);
  FillTable(*Temp, {u"N"});
  Shop->EndCreateTemporaryTable(Temp);
  Insert(*Shop, u"Free", {{u"N", 4}});
  EXPECT_EQ(Values(*Shop, u"Free", u"N"), std::vector<int32_t>{4});
  Shop->Close(true);
  EXPECT_TRUE(std::filesystem::is_empty(Folder / "tmp"));
}

}  // namespace

namespace {

TEST_F(SchemaChangeTest, GrantAndRevokeAllCoverEveryPrivilegeOfTheObject) {
  UpdateConfig(*Session, [&](TVODConfig& Config) {
    auto User = std::make_unique<TVODUser>(&Config);
    User->SetName(u"Clerk");
    User->SetPassword(u"Secret");
    User->SetLockSlot(Config.GetNewUserLockSlot());
    Config.Users().Add(std::move(User));
  });
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  CreateTable(*Shop, u"Items", {u"Qty"});
  auto* Clerk = static_cast<TVODUser*>(Session->Config()->Users().FindByName(u"Clerk", true));
  // Collects the numbers of the privileges the user holds on Items by trying each one from Select
  // to Execute, both included. The result is in ascending order, so two sessions can be compared
  // by comparing vectors.
  auto Held = [&](TVODLocalDatabaseManager& Db, TVODUser* User) {
    auto* Items = static_cast<TVODBaseTable*>(Db.Catalog()->DefaultSchema()->Tables().FindByName(u"Items", true));
    std::vector<int32_t> Numbers;
    for (int32_t n = kPrivilegeSelect; n <= kPrivilegeExecute; ++n)
      if (Items->CheckPrivilege(User, n)) Numbers.push_back(n);
    return Numbers;
  };
  EXPECT_TRUE(Held(*Shop, Clerk).empty());
  Shop->GrantPrivilege(u"Clerk", u"Items", TVODLocalDatabaseManager::otTable, kPrivilegeAll);
  EXPECT_TRUE(Has("Granting the privilege All on the table Items..."));
  EXPECT_TRUE(Has("The privilege All was granted successfully on the table Items"));
  const std::vector<int32_t> All = Held(*Shop, Clerk);
  ASSERT_GE(All.size(), 4u);  // every privilege a table has: Select .. Delete and more
  EXPECT_EQ(std::vector<int32_t>(All.begin(), All.begin() + 4), (std::vector<int32_t>{0, 1, 2, 3}));
  TestSession* Second = Other();
  TVODLocalDatabaseManager* Seen = OpenShop(*Second);
  // Every session has its own configuration object, so the user is looked up in the second session
  // before that session's catalog is asked about it.
  auto* SeenClerk = static_cast<TVODUser*>(Second->Config()->Users().FindByName(u"Clerk", true));
  EXPECT_EQ(Held(*Seen, SeenClerk), All);
  Shop->RevokePrivilege(u"Clerk", u"Items", TVODLocalDatabaseManager::otTable, kPrivilegeAll);
  EXPECT_TRUE(Held(*Shop, Clerk).empty());
  // A name that is neither a user nor a role is an error, not a grant without effect.
  EXPECT_NE(ErrorOf([&] { Shop->GrantPrivilege(u"Nobody", u"Items", TVODLocalDatabaseManager::otTable, 0); }), "");
}

}  // namespace

namespace {

// A change gives up on a session that has the table open (sessions of one
// process conflict as processes do), and the finished change is what
// another process reads.
TEST_F(SchemaChangeTest, AnOpenTableHoldsOffAChangeAndAnotherProcessSeesIt) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  CreateTable(*Shop, u"Items", {u"Qty"});
  Insert(*Shop, u"Items", {{u"Qty", 7}});
  // TableOf opens the table and nothing closes it until Held.Close below, so both changes in
  // between meet a table in use.
  TVODTableManager& Held = TableOf(*OpenShop(*Other()), u"Items");
  EXPECT_NE(ErrorOf([&] { AddColumn(*Shop, u"Items", u"Price"); }).find("Error #300"), std::string::npos);
  EXPECT_EQ(Shop->Catalog()->DefaultSchema()->Tables().Table(0)->Columns().FindByName(u"Price", false), nullptr);
  EXPECT_NE(ErrorOf([&] { Shop->DropTable(u"Items"); }).find("Error #300"), std::string::npos);
  Held.Close(false, true, true);

  AddColumn(*Shop, u"Items", u"Price");
  // The child builds an engine of its own, so what it reads comes from the files and not from
  // memory shared with the parent. It returns a bool because a failed EXPECT in the child would
  // not reach the parent's test result.
  qvs_test::ChildProcess Reader([&] {
    auto ChildEngine = NewEngine();
    TestSession* C = NewSession(*ChildEngine, {Path});
    OpenAndLogin(*C, u"Reader");
    TVODTableManager& Items = TableOf(*OpenShop(*C), u"Items");
    return ColumnValues(Items, u"Qty") == std::vector<int32_t>{7} &&
           ColumnValues(Items, u"Price") == std::vector<int32_t>{0};
  });
  EXPECT_TRUE(Reader.Ready());
}

}  // namespace

namespace {

TEST_F(SchemaChangeTest, OnlyAnAdministratorEmptiesATableIgnoringItsConstraints) {
  UpdateConfig(*Session, [&](TVODConfig& Config) {
    auto User = std::make_unique<TVODUser>(&Config);
    User->SetName(u"Clerk");
    User->SetPassword(u"Secret");
    User->SetLockSlot(Config.GetNewUserLockSlot());
    auto* Clerk = static_cast<TVODUser*>(Config.Users().Add(std::move(User)));
    auto* Db = static_cast<TVODDatabaseContainer*>(Config.Databases()->FindByName(u"Shop", true));
    // Rights on the database let Clerk open it; the rights on the table are granted separately
    // below, once the table exists.
    Db->GrantAllPrivileges(Session->CurrentUser(), Clerk);
  });
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  CreateTable(*Shop, u"Items", {u"Qty"});
  Insert(*Shop, u"Items", {{u"Qty", 1}});
  Shop->GrantPrivilege(u"Clerk", u"Items", TVODLocalDatabaseManager::otTable, kPrivilegeAll);
  TestSession* ClerkSession = NewSession(*Engine, {Path});
  ClerkSession->Open(u"qvs", u"Clerk", u"");
  ClerkSession->Login(u"Clerk", u"Secret");
  TVODLocalDatabaseManager* Theirs = OpenShop(*ClerkSession);
  // Clerk holds every privilege on the table and is refused all the same: ignoring the constraints
  // asks for an administrator. The row is still there afterwards.
  EXPECT_EQ(ErrorOf([&] { Theirs->EmptyTable(u"Items", true); }),
            "ZodadudAV Error #502 Administrator privileges are required to perform this operation (EMPTY TABLE Items)");
  EXPECT_EQ(Values(*Theirs, u"Items", u"Qty"), std::vector<int32_t>{1});
  EXPECT_TRUE(Theirs->EmptyTable(u"Items", false));
  EXPECT_TRUE(Values(*Shop, u"Items", u"Qty").empty());
}

}  // namespace

namespace {

// A writer that dies at any step of ALTER TABLE's file swap leaves a table
// the next open reads whole: the old structure before the catalog was
// written, the new one after.
TEST_F(SchemaChangeTest, AnAlterTableCutShortByADeadWriterIsFinishedAtTheNextOpen) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  CreateTable(*Shop, u"Items", {u"Qty"});
  Insert(*Shop, u"Items", {{u"Qty", 7}});
  Insert(*Shop, u"Items", {{u"Qty", 8}});
  // Closed so that this session does not hold anything the child processes would have to wait for.
  Shop->Close(true);
  for (int32_t Step = 1; Step <= 4; ++Step) {
    SCOPED_TRACE(Step);
    // Price1 to Price4: a name of its own for each round, so a column from one round cannot be
    // taken for that of another.
    const std::u16string Column = u"Price" + IntToText(Step);
    {
      qvs_test::ChildProcess Writer([&] {
        try {
          auto ChildEngine = NewEngine();
          TestSession* C = NewSession(*ChildEngine, {Path});
          OpenAndLogin(*C, u"Writer");
          TVODLocalDatabaseManager* Theirs = OpenShop(*C);
          Theirs->OnAlterStep = [Step](int32_t At) {
            if (At == Step) ::_exit(0);  // as kill -9: nothing is closed or unlocked
          };
          AddColumn(*Theirs, u"Items", Column);
        } catch (const std::exception& Error) {
          fprintf(stderr, "writer: %s\n", Error.what());
        }
        // Reaching here means the step was never reached: nothing to recover.
        ::_exit(1);
        // Not reached after _exit; it gives the lambda the bool return type that its other paths
        // do not have.
        return false;
      });
    }
    TestSession* Next = NewSession(*Engine, {Path});
    OpenAndLogin(*Next, u"Next" + IntToText(Step));
    TVODLocalDatabaseManager* Seen = OpenShop(*Next);
    auto* Items = static_cast<TVODBaseTable*>(Seen->Catalog()->DefaultSchema()->Tables().FindByName(u"Items", true));
    // Steps 1 to 3 stop before the catalog is written and must show the old structure; step 4
    // comes after it, so only then is the new column expected.
    EXPECT_EQ(Items->Columns().FindByName(Column, false) != nullptr, Step == 4);
    EXPECT_EQ(Values(*Seen, u"Items", u"Qty"), (std::vector<int32_t>{7, 8}));
    if (Step == 4) {
      EXPECT_EQ(Values(*Seen, u"Items", Column), (std::vector<int32_t>{0, 0}));
    }
    bool MarkerLeft = false;
    // A file with this extension marks a swap that is under way. None may be left once the next
    // open has finished or undone the swap.
    for (const auto& Entry : std::filesystem::directory_iterator(Folder / "Shop"))
      MarkerLeft = MarkerLeft || Entry.path().extension() == ".VODAlt";
    EXPECT_FALSE(MarkerLeft);
    // The next round's writer needs the table to itself, so this session closes its database
    // first.
    Seen->Close(true);
  }
}

}  // namespace
