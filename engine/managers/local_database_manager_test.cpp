/*
 * Runs a local database manager against a temporary folder, in-memory databases and child
 * processes, and checks opens, locks, transactions, failed commits, drops and recovery. Results
 * are judged by the files left in the folder, by the error text and by what another session or
 * process reads. The single-process tests on disk share a fixture with one engine and a logged-in
 * session, while the process tests prepare the folder first and then build an engine per process.
 * A table is added to the catalog before it is used, and its files are made when it is first
 * opened. Rows count as committed when a different session reads them back.
 */
#include "engine/managers/local_database_manager.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "engine/catalog/lock_layout.h"
#include "engine/foundation/fault_file.h"
#include "engine/managers/table_maintenance.h"
#include "engine/managers/test_managers_util.h"
#include "tests/support/child_process.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

// The temporary stream is closed at the end of the statement, so the byte has reached the file
// before the caller goes on to look at the folder.
void WriteFile(const std::filesystem::path& Path) { std::ofstream(Path) << "x"; }

// Members are initialised in the order they are declared: Path needs Folder, and Session needs
// both Engine and Path. They are destroyed in reverse, so the engine goes while Faults and Folder
// still exist. Keep that order when adding members.
class LocalDatabaseTest : public ::testing::Test {
 protected:
  // The body runs after the member initialisers, so Session is already valid. Shop is left for the
  // tests to open, which lets them pick the lock mode or set DatabaseFiles first.
  LocalDatabaseTest() {
    OpenAndLogin(*Session);
    AddDatabase(*Session, u"Shop", u"Shop");
  }

  // A second session of this process on the same folder.
  TestSession* Other() {
    // Each call makes a new session, so a test that calls this in a loop reads with one that has
    // opened nothing before.
    TestSession* S = NewSession(*Engine, {Path});
    OpenAndLogin(*S, u"Other");
    return S;
  }

  qvs_test::TempFolder Folder;
  std::u16string Path = U16(Folder.str());
  // Outlives the sessions, which close their databases at the end.
  TVODFaultFileManager Faults;
  // Declared after Faults so that it is destroyed before it.
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* Session = NewSession(*Engine, {Path});
};

// Two opens return the same manager and bring its count to 2. CloseDatabase takes one away and
// Shop stays open; Close(false) takes the last, and then the lock manager is closed too.
TEST_F(LocalDatabaseTest, OpenMakesTheFolderAndCountsOpensUntilTheLastClose) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  EXPECT_TRUE(std::filesystem::is_directory(Folder / "Shop"));
  EXPECT_TRUE(std::filesystem::exists(Folder / "Shop" / "VODDatabase.VODCat"));
  EXPECT_TRUE(std::filesystem::exists(Folder / "Shop" / "VODDatabase.VODLck"));
  EXPECT_EQ(Shop->DatabaseLockManager()->SessionLockSlot(), Session->SessionLockSlot());
  EXPECT_EQ(OpenShop(*Session), Shop);  // one manager per database and session
  EXPECT_EQ(Shop->UseCount(), 2);

  // CloseDatabase sets the pointer it is given to null, so it gets a copy and Shop can still be
  // used for the checks below.
  TVODDatabaseManager* Handle = Shop;
  Session->CloseDatabase(Handle);
  EXPECT_EQ(Handle, nullptr);
  EXPECT_TRUE(Shop->Opened());
  Shop->Close(false);
  EXPECT_FALSE(Shop->Opened());
  EXPECT_FALSE(Shop->DatabaseLockManager()->Opened());
  // The manager object outlives its close; a call on it raises an error that names the operation
  // and the table asked for.
  EXPECT_EQ(ErrorOf([&] { Shop->OpenTable(u"", u"Items", false, false); }),
            "ZodadudAV Error #402 The database Shop must be open in order to perform this operation (OPEN TABLE Items)");

  OpenShop(*Session);
  OpenShop(*Session);
  Shop->Close(true);  // forced: whatever the count
  EXPECT_FALSE(Shop->Opened());
  EXPECT_EQ(Shop->UseCount(), 0);
}

TEST_F(LocalDatabaseTest, ExclusiveOpensExcludeEveryOtherOpen) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  // The shared open of this same manager is enough to refuse the exclusive one, and the refused
  // open is not counted: the count stays 1.
  EXPECT_EQ(ErrorOf([&] { Shop->Open(ltExclusive); }), "ZodadudAV Error #300 Cannot lock the database Shop for exclusive access");
  EXPECT_EQ(Shop->UseCount(), 1);
  Shop->Close(true);
  Shop->Open(ltExclusive);
  TVODLocalSessionManager* Second = Other();
  EXPECT_EQ(ErrorOf([&] { Second->OpenDatabase(u"Shop", ltShared); }),
            "ZodadudAV Error #300 Cannot lock the database Shop for shared access");
  // The failed open left the second session's files of Shop closed.
  auto* Entry = static_cast<TVODDatabaseContainer*>(Second->Config()->Databases()->FindByName(u"Shop", true));
  // Fetching the manager through its catalog entry does not open it, so this sees the state that
  // the failed open left behind.
  EXPECT_FALSE(Second->GetDatabaseManager(*Entry)->DatabaseLockManager()->Opened());
}

// The second session opens Shop after Items was added and must find it. For unknown objects just
// the missing name is looked for in the message, so the rest of the wording is free to change.
TEST_F(LocalDatabaseTest, CatalogChangesReachOtherSessionsAndUnknownObjectsRaise) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  AddTable(*Shop, u"Items", {u"Code", u"Qty"});
  TVODLocalDatabaseManager* Seen = OpenShop(*Other());
  EXPECT_NE(&TableOf(*Seen, u"Items"), nullptr);
  EXPECT_NE(ErrorOf([&] { Seen->OpenSchemaObject(u"", u"Nothing", false); }).find("Nothing"), std::string::npos);
  EXPECT_NE(ErrorOf([&] { Seen->OpenRoutine(u"", u"NoRoutine"); }).find("NoRoutine"), std::string::npos);
  // Items does exist, but not in a schema called Elsewhere, so the error has to name the schema
  // and not the table.
  EXPECT_NE(ErrorOf([&] { Seen->OpenSchemaObject(u"Elsewhere", u"Items", false); }).find("Elsewhere"),
            std::string::npos);
  EXPECT_NE(ErrorOf([&] { Session->OpenDatabase(u"Nowhere", ltShared); }).find("Nowhere"), std::string::npos);
}

// Commit and Rollback need an active transaction and StartTransaction needs none, so transactions
// do not nest. The full texts are compared because the operation in brackets is what tells these
// errors apart.
TEST_F(LocalDatabaseTest, TransactionStateErrorsCarryTheirOperation) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  EXPECT_EQ(ErrorOf([&] { Shop->Commit(false, false); }),
            "ZodadudAV Error #404 Transaction error: This operation cannot be performed without an active "
            "transaction on the database Shop (COMMIT ON Shop)");
  EXPECT_EQ(ErrorOf([&] { Shop->Rollback(); }),
            "ZodadudAV Error #404 Transaction error: This operation cannot be performed without an active "
            "transaction on the database Shop (ROLLBACK ON Shop)");
  Shop->StartTransaction({}, -1);
  EXPECT_EQ(ErrorOf([&] { Shop->StartTransaction({}, -1); }),
            "ZodadudAV Error #404 Transaction error: This operation cannot be performed while the database Shop "
            "has an active transaction (START TRANSACTION ON Shop)");
  // This succeeds because the refused second start left the first transaction in place.
  Shop->Rollback();
  EXPECT_FALSE(Shop->InTransaction());
}

// Walks three name lists through a start and a commit, checking the locks on database, schema and
// table at both points, then tries a list with an unknown name.
TEST_F(LocalDatabaseTest, TableListsLockTheWholeDatabaseOrEachTableOnce) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  AddTable(*Shop, u"Items", {u"Qty"});
  AddTable(*Shop, u"Sales", {u"No"});
  TVODSchema& Schema = *Shop->Catalog()->DefaultSchema();
  auto* Items = static_cast<TVODBaseTable*>(Schema.Tables().FindByName(u"Items", true));
  struct Case {
    std::vector<std::u16string> Names;
    bool Whole;
    int32_t Listed;
  };
  // An empty list means all tables: 2 listed, whole database locked. Naming both tables, in
  // another order and case, comes to the same. Items and ITEMS are one table, so 1 is listed and
  // neither schema nor database is locked.
  for (const Case& C : {Case{{}, true, 2}, Case{{u"sales", u"Items"}, true, 2}, Case{{u"Items", u"ITEMS"}, false, 1}}) {
    Shop->StartTransaction(C.Names, 0);
    EXPECT_EQ(Schema.TransactionTables().Count(), C.Listed);
    EXPECT_EQ(Schema.LockState().Contains(lsTransactionLocked), C.Whole);
    EXPECT_EQ(Shop->Database()->LockState().Contains(lsTransactionLocked), C.Whole);
    EXPECT_TRUE(Items->LockState().Contains(lsTransactionLocked));
    // Stays 1 in the third case too, where the table is named twice.
    EXPECT_EQ(Items->TransactionLockCount(), 1);
    EXPECT_TRUE(Items->ObjectState().Contains(osInTransaction));
    Shop->Commit(false, false);
    EXPECT_FALSE(Items->LockState().Contains(lsTransactionLocked));
    EXPECT_FALSE(Shop->Database()->LockState().Contains(lsTransactionLocked));
    EXPECT_EQ(Schema.TransactionTables().Count(), 0);
  }
  // An unknown name locks nothing and starts nothing.
  EXPECT_NE(ErrorOf([&] { Shop->StartTransaction({u"Items", u"Ghost"}, 0); }).find("Ghost"), std::string::npos);
  // Items comes before Ghost in the list, so this also shows that a good name ahead of a bad one
  // keeps no lock.
  EXPECT_FALSE(Shop->InTransaction());
  EXPECT_FALSE(Items->LockState().Contains(lsTransactionLocked));
}

TEST_F(LocalDatabaseTest, KeptLocksCommitWhatCameBeforeAndRollBackWhatCameAfter) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  AddTable(*Shop, u"Items", {u"Qty"});
  TVODLocalDatabaseManager* Seen = OpenShop(*Other());
  Shop->StartTransaction({}, -1);
  InsertRow(TableOf(*Shop, u"Items"), {{u"Qty", 1}});
  // The second argument true keeps the transaction and its locks after the commit; the commits
  // that pass false end it. Row 1 is now permanent, and row 2 below belongs to what can still be
  // rolled back.
  Shop->Commit(true, true);
  EXPECT_TRUE(Shop->InTransaction());
  InsertRow(TableOf(*Shop, u"Items"), {{u"Qty", 2}});
  // Read while Shop is still in its transaction: the other session is not held up, and it sees the
  // committed 1 but not the pending 2.
  EXPECT_EQ(ColumnValues(TableOf(*Seen, u"Items"), u"Qty"), std::vector<int32_t>{1});
  Shop->Rollback();
  EXPECT_EQ(ColumnValues(TableOf(*Shop, u"Items"), u"Qty"), std::vector<int32_t>{1});
  EXPECT_EQ(ColumnValues(TableOf(*Seen, u"Items"), u"Qty"), std::vector<int32_t>{1});
}

TEST_F(LocalDatabaseTest, ClosingWithAnActiveTransactionRollsBackAndFreesItsLocks) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  AddTable(*Shop, u"Items", {u"Qty"});
  Shop->StartTransaction({}, -1);
  InsertRow(TableOf(*Shop, u"Items"), {{u"Qty", 1}});
  // Commits row 1 as the state to fall back to, so the later check can tell a rollback of 7 from a
  // table that lost everything.
  Shop->Commit(false, false);
  TVODLocalDatabaseManager* Seen = OpenShop(*Other());
  Shop->StartTransaction({}, -1);
  InsertRow(TableOf(*Shop, u"Items"), {{u"Qty", 7}});
  // The other session cannot start while Shop's transaction is active. The same call succeeds
  // after the forced close, which proves that the close gave the locks up.
  EXPECT_NE(ErrorOf([&] { Seen->StartTransaction({}, 0); }).find("Error #300"), std::string::npos);
  Shop->Close(true);
  Seen->StartTransaction({}, 0);
  EXPECT_EQ(ColumnValues(TableOf(*Seen, u"Items"), u"Qty"), std::vector<int32_t>{1});
  Seen->Commit(false, false);
}

TEST_F(LocalDatabaseTest, AFlushedCommitFollowsTheSessionsFlushSetting) {
  // Set before Shop is first opened, so that the database's files go through the manager that
  // counts syncs.
  Session->DatabaseFiles = &Faults;
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  AddTable(*Shop, u"Items", {u"Qty"});
  for (bool FlushWrites : {false, true}) {
    Session->FlushWrites = FlushWrites;
    Shop->StartTransaction({}, -1);
    InsertRow(TableOf(*Shop, u"Items"), {{u"Qty", 1}});
    // Taken after the insert, so that the difference below comes from the commit alone.
    const int32_t Before = Faults.Count(TVODFaultKind::fkSync);
    Shop->Commit(false, false);
    // One comparison serves both rounds: with FlushWrites false the count must not grow, with true
    // it must grow by at least one. The commit passes false itself, so the session's setting
    // decides.
    EXPECT_EQ(Faults.Count(TVODFaultKind::fkSync) > Before, FlushWrites);
  }
}

// A write or sync that fails part way through a commit leaves the files
// at the last commit and the transaction active; its rollback then ends it.
TEST_F(LocalDatabaseTest, AFailedCommitKeepsTheLastCommittedStateAndTheTransaction) {
  Session->DatabaseFiles = &Faults;
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  AddTable(*Shop, u"Items", {u"Qty"});
  AddTable(*Shop, u"Sales", {u"No"});
  Shop->StartTransaction({}, -1);
  InsertRow(TableOf(*Shop, u"Items"), {{u"Qty", 1}});
  InsertRow(TableOf(*Shop, u"Sales"), {{u"No", 1}});
  // Leaves one row with value 1 in each table, the state that every failed round below must come
  // back to.
  Shop->Commit(true, false);
  struct Case {
    TVODFaultKind Kind;
    int32_t N;
  };
  // The faults are spread over the commit, at early and later writes and syncs, because the state
  // to be put back differs with how much has reached the files.
  for (const Case& C : {Case{TVODFaultKind::fkWrite, 1}, Case{TVODFaultKind::fkWrite, 3},
                        Case{TVODFaultKind::fkWrite, 6}, Case{TVODFaultKind::fkSync, 1},
                        Case{TVODFaultKind::fkSync, 3}}) {
    Shop->StartTransaction({}, -1);
    InsertRow(TableOf(*Shop, u"Items"), {{u"Qty", 2}});
    InsertRow(TableOf(*Shop, u"Sales"), {{u"No", 2}});
    // Armed after both inserts, so the fault falls in the commit and not in the work before it.
    Faults.FailAt(C.Kind, C.N, EIO);
    EXPECT_NE(ErrorOf([&] { Shop->Commit(true, false); }), "");
    // The fault must be gone before the rollback, which needs working files to restore the last
    // commit.
    Faults.ClearFaults();
    EXPECT_TRUE(Shop->InTransaction());
    Shop->Rollback();
    // A new session in each round has no rows of its own from earlier, so it shows what the files
    // hold; the last check then covers the view of the session whose commit failed.
    TVODLocalDatabaseManager* Seen = OpenShop(*Other());
    EXPECT_EQ(ColumnValues(TableOf(*Seen, u"Items"), u"Qty"), std::vector<int32_t>{1});
    EXPECT_EQ(ColumnValues(TableOf(*Seen, u"Sales"), u"No"), std::vector<int32_t>{1});
    EXPECT_EQ(ColumnValues(TableOf(*Shop, u"Items"), u"Qty"), std::vector<int32_t>{1});
  }
}

// Takes a database from before its folder exists to after the folder is removed. The same manager
// serves throughout, and the drops are made while it is closed.
TEST_F(LocalDatabaseTest, DropRemovesTheDatabasesFilesAndAnEmptyFolderOnly) {
  AddDatabase(*Session, u"Gone", u"Gone");
  auto* Entry = static_cast<TVODDatabaseContainer*>(Session->Config()->Databases()->FindByName(u"Gone", true));
  TVODLocalDatabaseManager* Gone = Session->GetDatabaseManager(*Entry);
  EXPECT_EQ(Gone->GetCatalogVersion(), 0);  // no folder yet: none made either
  EXPECT_FALSE(std::filesystem::exists(Folder / "Gone"));

  Gone->Open(ltShared);
  AddTable(*Gone, u"Items", {u"Qty"});
  // The result is not used: opening the table is what makes its files, which the checks below
  // need.
  TableOf(*Gone, u"Items");
  Gone->Close(true);
  // The version can be read with the database closed. It was 0 before there was a folder and is
  // the engine's own version now.
  EXPECT_EQ(Gone->GetCatalogVersion(), TVODEngineManager::kCatalogVersion);
  const auto Row = Folder / "Gone" / "Items.VODTbl";
  ASSERT_TRUE(std::filesystem::exists(Row));
  Gone->Drop(true);  // keeps every file
  EXPECT_TRUE(std::filesystem::exists(Row));

  WriteFile(Folder / "Gone" / "notes.txt");
  Gone->Drop(false);
  EXPECT_FALSE(std::filesystem::exists(Row));
  EXPECT_FALSE(std::filesystem::exists(Folder / "Gone" / "VODDatabase.VODCat"));
  EXPECT_FALSE(std::filesystem::exists(Folder / "Gone" / "VODDatabase.VODLck"));
  EXPECT_TRUE(std::filesystem::exists(Folder / "Gone" / "notes.txt"));  // not ours: the folder stays
  std::filesystem::remove(Folder / "Gone" / "notes.txt");
  // The database's files went with the previous drop, so this one has just the folder left to
  // remove, now that it is empty.
  Gone->Drop(false);
  EXPECT_FALSE(std::filesystem::exists(Folder / "Gone"));
}

TEST(LocalDatabaseMemoryTest, AnIsolatedInMemoryDatabaseGivesEachSessionItsOwnCatalog) {
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* A = NewSession(*Engine, {u"", true, false});
  TestSession* B = NewSession(*Engine, {u"", true, false});
  OpenAndLogin(*A, u"A");
  OpenAndLogin(*B, u"B");
  // Added through A alone, yet B opens it by name: the entry is shared by the engine's sessions
  // while the contents are not.
  AddDatabase(*A, u"Scratch", u"", true, true);
  TVODLocalDatabaseManager* InA = OpenShop(*A, u"Scratch");
  TVODLocalDatabaseManager* InB = OpenShop(*B, u"Scratch");
  AddTable(*InA, u"Items", {u"Qty"});
  InsertRow(TableOf(*InA, u"Items"), {{u"Qty", 3}});
  // The look at the catalog's tables stays between BeginRead and EndRead, which must be paired. B
  // finds no tables although A has just added Items.
  InB->CatalogManager()->BeginRead();
  EXPECT_EQ(InB->Catalog()->DefaultSchema()->Tables().Count(), 0);
  InB->CatalogManager()->EndRead();
  // The same name maps to a different file for each session, which is what keeps the two copies
  // apart.
  EXPECT_NE(InA->DatabaseFileName(u"x"), InB->DatabaseFileName(u"x"));
  // The name and the file manager are fetched while the database is open, because after the close
  // they are needed to show that the lock file is gone.
  const std::u16string LockFile = InA->DatabaseLockManager()->FullFileName();
  TVODFileManager& Memory = *InA->FileManager();
  EXPECT_TRUE(Memory.FileExists(LockFile, false));
  InA->Close(true);
  EXPECT_FALSE(Memory.FileExists(LockFile, false));
}

// A work table in memory is emptied and filled again with as many rows as
// before: a walk of the new rows finds every block in the cache, as it does
// after a delete of every row, instead of copying blocks out of the memory
// file again once the rows outgrow the cache's setting.
TEST(LocalDatabaseMemoryTest, AnEmptiedTableKeepsRoomInItsCacheForTheRowsItHeld) {
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* S = NewSession(*Engine, {u"", true, false});
  OpenAndLogin(*S);
  AddDatabase(*S, u"Scratch", u"", true);
  TVODLocalDatabaseManager* Db = OpenShop(*S, u"Scratch");
  AddTable(*Db, u"Lines", {u"Qty"});
  TVODTableManager& Lines = TableOf(*Db, u"Lines");
  TVODRowsetManager& Rows = *Lines.GetRowsetManager();
  // Three times the cache's setting, so a cache held to that setting could not keep what the walk
  // needs. A setting of 100, for example, would give 300 rows.
  const int32_t Count = Rows.GetMaxBuffers() * 3;
  auto Fill = [&] {
    for (int32_t i = 0; i < Count; ++i) InsertRow(Lines, {{u"Qty", i}});
  };
  auto MissesOfAWalk = [&] {
    const int64_t Before = Rows.Misses();
    // Row numbers start at 1 and run to LastNumber inclusive. PutRow gives back what GetRow took,
    // so the walk holds on to no rows.
    for (int32_t n = 1; n <= Rows.LastNumber(); ++n) Rows.PutRow(Rows.GetRow(n, false, 0, 1));
    return Rows.Misses() - Before;
  };
  // The first EmptyTable needs a full table before it; after that, the fill at the end of one
  // round serves the next.
  Fill();
  for (int Round = 0; Round < 3; ++Round) {
    SCOPED_TRACE(Round);
    ASSERT_TRUE(Db->EmptyTable(u"Lines", false));
    // Back to 0, so the refilled rows are numbered from 1 again and the walk passes over the new
    // rows alone.
    EXPECT_EQ(Rows.LastNumber(), 0);
    Fill();
    EXPECT_EQ(MissesOfAWalk(), 0);
    // A walk over an empty table would have no misses either, so the row count shows that the
    // refill took place.
    EXPECT_EQ(ColumnValues(Lines, u"Qty").size(), static_cast<size_t>(Count));
  }
}

// ----- several processes: each opens its engine after the fork

class LocalDatabaseProcessTest : public ::testing::Test {
 protected:
  // The engine is local and gone when this returns, so a test's first session gets slot 1. The two
  // tables are just added to the catalog; their files are made when a test first opens them.
  void SetUp() override {
    auto Engine = NewEngine();
    TestSession* S = NewSession(*Engine, {Path});
    OpenAndLogin(*S);
    AddDatabase(*S, u"Shop", u"Shop");
    AddTable(*OpenShop(*S), u"Items", {u"Qty"});
    AddTable(*OpenShop(*S), u"Sales", {u"Bill"});
  }

  qvs_test::TempFolder Folder;
  std::u16string Path = U16(Folder.str());
};

// One durable sale: its lines and its header in one transaction.
void Sell(TVODLocalDatabaseManager& Shop, int32_t Bill) {
  Shop.StartTransaction({}, -1);
  // The bill number doubles as the quantity, so both tables must show the same list: sales 1, 2
  // and 3 give {1, 2, 3} in each.
  InsertRow(TableOf(Shop, u"Items"), {{u"Qty", Bill}});
  InsertRow(TableOf(Shop, u"Sales"), {{u"Bill", Bill}});
  Shop.Commit(true, false);
}

// A till killed just after it synced its journal and before it wrote any
// table byte leaves the tables as they were and its journal hot. The
// survivor's next transaction puts that journal back before it touches a
// table (nothing changes: nothing had been written), so a new process that
// takes the dead till's slot later has nothing to apply over the
// survivor's sales.
TEST_F(LocalDatabaseProcessTest, ATillKilledAfterItsJournalSyncCostsTheSurvivorNothing) {
  auto Engine = NewEngine();
  TestSession* S = NewSession(*Engine, {Path});
  OpenAndLogin(*S);
  TVODLocalDatabaseManager* Shop = OpenShop(*S);
  // The child can take slot 2 only if this session holds slot 1, and the journal watched below is
  // the one of slot 2.
  ASSERT_EQ(Shop->DatabaseLockManager()->SessionLockSlot(), 1);
  Sell(*Shop, 1);
  const std::filesystem::path Journal = Folder / "Shop" / "Session2.VODJnl";

  qvs_test::ChildProcess Killed([&] {
    TVODFaultFileManager Files;
    // Runs before the child's file operations. The first write to a row or index file while the
    // journal holds bytes is the moment wanted. The file size is asked for last because file_size
    // throws when the file is absent. SIGKILL cannot be caught, so no destructor gets to roll back
    // or tidy up.
    Files.BeforeOperation = [&](TVODFaultKind Kind, const std::u16string& Name) {
      const bool TableFile = Name.ends_with(u".VODTbl") || Name.ends_with(u".VODIdx");
      if (Kind == TVODFaultKind::fkWrite && TableFile && std::filesystem::file_size(Journal) > 0) ::raise(SIGKILL);
    };
    auto ChildEngine = NewEngine();
    TestSession* C = NewSession(*ChildEngine, {Path});
    C->DatabaseFiles = &Files;
    OpenAndLogin(*C);
    TVODLocalDatabaseManager* Mine = OpenShop(*C);
    // In any other slot the child would fill a different journal from the one the hook watches.
    if (Mine->DatabaseLockManager()->SessionLockSlot() != 2) return false;
    Sell(*Mine, 100);
    return false;
  });
  EXPECT_FALSE(Killed.Ready());  // it died on its way
  Killed.Finish();
  // The child also returns false if it survives, so bytes left in the journal are the evidence
  // that it died inside its commit.
  ASSERT_GT(std::filesystem::file_size(Journal), 0u);

  Sell(*Shop, 2);
  EXPECT_EQ(std::filesystem::file_size(Journal), 0u);  // put back before the sale was written
  Sell(*Shop, 3);

  qvs_test::ChildProcess Next([&] {
    auto ChildEngine = NewEngine();
    TestSession* C = NewSession(*ChildEngine, {Path});
    OpenAndLogin(*C);
    TVODLocalDatabaseManager* Mine = OpenShop(*C);
    // The survivor still holds slot 1, so this process takes the dead till's slot 2 and its
    // journal. Bill 100 must not appear, and bills 2 and 3, sold after the kill, must not be
    // undone.
    const bool SameSlot = Mine->DatabaseLockManager()->SessionLockSlot() == 2;
    const bool Lines = ColumnValues(TableOf(*Mine, u"Items"), u"Qty") == std::vector<int32_t>{1, 2, 3};
    const bool Bills = ColumnValues(TableOf(*Mine, u"Sales"), u"Bill") == std::vector<int32_t>{1, 2, 3};
    const bool Clean = !VerifyTable(*Mine, u"Items", false) && !VerifyTable(*Mine, u"Sales", false);
    return SameSlot && Lines && Bills && Clean;
  });
  EXPECT_TRUE(Next.Ready());
  Next.Finish();
  // The survivor goes on selling after the new process has come and gone, and its own view holds
  // all four bills.
  Sell(*Shop, 4);
  EXPECT_EQ(ColumnValues(TableOf(*Shop, u"Sales"), u"Bill"), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(LocalDatabaseProcessTest, SessionsTakeSlotsAndKeepTransactionsApart) {
  auto Engine = NewEngine();
  TestSession* S = NewSession(*Engine, {Path});
  OpenAndLogin(*S);
  TVODLocalDatabaseManager* Shop = OpenShop(*S);
  EXPECT_EQ(S->SessionLockSlot(), 1);
  EXPECT_EQ(Shop->DatabaseLockManager()->SessionLockSlot(), 1);
  // Stays open while the child runs, so the child meets both the lock and the uncommitted row 5.
  Shop->StartTransaction({}, -1);
  InsertRow(TableOf(*Shop, u"Items"), {{u"Qty", 5}});

  qvs_test::ChildProcess Child([&] {
    auto ChildEngine = NewEngine();
    TestSession* C = NewSession(*ChildEngine, {Path});
    OpenAndLogin(*C);
    TVODLocalDatabaseManager* Mine = OpenShop(*C);
    const bool Slots = C->SessionLockSlot() == 2 && Mine->DatabaseLockManager()->SessionLockSlot() == 2;
    const bool Refused =
        ErrorOf([&] { Mine->StartTransaction({}, 0); }) ==
        "ZodadudAV Error #300 Cannot lock the database Shop for transaction access";
    // Reading is not refused as the transaction was; the table just looks empty, because 5 is not
    // committed.
    const bool Unseen = ColumnValues(TableOf(*Mine, u"Items"), u"Qty").empty();
    return Slots && Refused && Unseen && !Mine->InTransaction();
  });
  EXPECT_TRUE(Child.Ready());
  Child.Finish();

  // The child's answer is checked before this, so its refusal was met under the lock. Row 5 is
  // dropped and 6 committed, so a later process must read exactly {6}.
  Shop->Rollback();
  Shop->StartTransaction({}, -1);
  InsertRow(TableOf(*Shop, u"Items"), {{u"Qty", 6}});
  Shop->Commit(false, false);
  qvs_test::ChildProcess Reader([&] {
    auto ChildEngine = NewEngine();
    TestSession* C = NewSession(*ChildEngine, {Path});
    OpenAndLogin(*C);
    return ColumnValues(TableOf(*OpenShop(*C), u"Items"), u"Qty") == std::vector<int32_t>{6};
  });
  EXPECT_TRUE(Reader.Ready());
}

}  // namespace

namespace {

// A table first opened inside a transaction makes its files then; the
// rollback throws away the rows, never the files' headers.
TEST_F(LocalDatabaseTest, FilesMadeInARolledBackTransactionOpenAgain) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  AddTable(*Shop, u"Items", {u"Qty"});
  Shop->StartTransaction({}, -1);
  InsertRow(TableOf(*Shop, u"Items"), {{u"Qty", 4}});
  Shop->Rollback();
  // Closing and opening again makes the next read start from the files on disk.
  Shop->Close(true);
  Shop = OpenShop(*Session);
  EXPECT_TRUE(ColumnValues(TableOf(*Shop, u"Items"), u"Qty").empty());
  InsertRow(TableOf(*Shop, u"Items"), {{u"Qty", 5}});
  // The insert was made outside a transaction, so another session sees 5 at once, and the rolled
  // back 4 is not there.
  EXPECT_EQ(ColumnValues(TableOf(*OpenShop(*Other()), u"Items"), u"Qty"), std::vector<int32_t>{5});
}

// A creation killed before its commit point is cut back to empty files by
// the recovery; the next open makes the table again instead of failing.
TEST_F(LocalDatabaseTest, EmptyFilesLeftByAnUnfinishedCreationAreMadeAgain) {
  TVODLocalDatabaseManager* Shop = OpenShop(*Session);
  // A table without BLOBs or publishing has a row file, then an index file;
  // a kill leaves the one being made empty and the later one absent.
  const std::vector<std::u16string> Tables = {u"Items", u"Sales"};
  for (const std::u16string& Name : Tables) {
    AddTable(*Shop, Name, {u"Qty"});
    TableOf(*Shop, Name);
  }
  // The files must be closed before they are cut and removed behind the engine's back.
  Shop->Close(true);
  const auto File = [&](const std::u16string& Name, const char* Extension) {
    return Folder / "Shop" / (ToUtf8(Name) + Extension);
  };
  // Items stands for a kill during the first file: row file empty, index file absent. Sales stands
  // for a kill during the second: row file whole, index file empty.
  std::filesystem::resize_file(File(u"Items", ".VODTbl"), 0);
  std::filesystem::remove(File(u"Items", ".VODIdx"));
  std::filesystem::resize_file(File(u"Sales", ".VODIdx"), 0);
  Shop = OpenShop(*Session);
  for (const std::u16string& Name : Tables) {
    SCOPED_TRACE(ToUtf8(Name));
    InsertRow(TableOf(*Shop, Name), {{u"Qty", 8}});
    EXPECT_EQ(ColumnValues(TableOf(*Shop, Name), u"Qty"), std::vector<int32_t>{8});
  }
}

// An exclusive table writes at its close; that write is a commit, never a
// group the next open rolls back.
TEST_F(LocalDatabaseTest, AnExclusiveTablesRowsOutliveItsClose) {
  // Opened through the session, since this test needs the exclusive lock on the database.
  TVODLocalDatabaseManager* Shop = static_cast<TVODLocalDatabaseManager*>(Session->OpenDatabase(u"Shop", ltExclusive));
  AddTable(*Shop, u"Items", {u"Qty"});
  TVODTableManager& Items = static_cast<TVODTableManager&>(*Shop->OpenSchemaObject(u"", u"Items", true));
  // Without the exclusive lock the rows would take another path to disk and the test would prove
  // nothing about the close.
  ASSERT_TRUE(Items.ExclusivelyLocked());
  // No transaction is started and no commit is called, so it is left to the close to make all 300
  // rows last.
  for (int i = 0; i < 300; ++i) InsertRow(Items, {{u"Qty", i}});
  Shop->Close(true);
  Shop = OpenShop(*Session);
  EXPECT_EQ(ColumnValues(TableOf(*Shop, u"Items"), u"Qty").size(), 300u);
}

}  // namespace
