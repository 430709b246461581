/*
 * Drives publishing, saving and loading of updates end to end on real files in a temporary folder.
 * One database is filled, published and backed up, and the backup is restored into a second, so
 * both start with the same rows. The tests then change rows on either side, carry the changes
 * across as update files in a shared store, and compare dumps of the tables. Failures come from a
 * store whose final rename throws, from a progress callback that stops the load, and from damaged
 * bytes in the file.
 */
#include "engine/managers/database_updates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <random>

#include "engine/foundation/vod_exception.h"
#include "engine/managers/admin_test_util.h"
#include "engine/managers/database_backup.h"
#include "tests/support/test_folder.h"

using namespace managers_test;
namespace fs = std::filesystem;

namespace {

// A store whose renames of update files fail on request.
class FailingStore : public TVODLocalStoreManager {
 public:
  using TVODLocalStoreManager::TVODLocalStoreManager;
  // Points at the session's flag instead of holding a copy, so a test can turn the failure on and
  // off after the store manager was made. It must be set before the first rename, which
  // dereferences it.
  bool* FailRename = nullptr;
  void RenameFile(const std::u16string& From, const std::u16string& To) override {
    // The length is tested first because To.size() - 7 would wrap for a shorter name and substr
    // would throw. Matching the final extension lets renames to other names go through unchanged.
    if (*FailRename && To.size() > 7 && To.substr(To.size() - 7) == u".VODUpd")
      throw EVODException(600, u"File manager error (injected rename failure)");
    TVODLocalStoreManager::RenameFile(From, To);
  }
};

// Replaces the store manager of a session with the failing one. The managers it makes keep a
// pointer to FailRename, so the session has to outlive them.
class UpdatesSession : public TestSession {
 public:
  using TestSession::TestSession;
  bool FailRename = false;
  std::unique_ptr<TVODStoreManager> CreateStoreManager(TVODStore& Store) override {
    auto Made = std::make_unique<FailingStore>(&Store, this, &EngineManager()->OSFileManager());
    Made->FailRename = &FailRename;
    return Made;
  }
};

// Two copies of one database, A (Shop) and B (Branch), in one session that also holds the store
// Files. With A and B starting equal, a difference in a later dump comes from the changes of the
// test or from the load itself.
class UpdatesTest : public ::testing::Test {
 protected:
  UpdatesTest() {
    Session->Settings().SetConfigPath(Path);
    OpenAndLogin(*Session);
    AddStore(*Session, u"Files", u"Files");
    AddDatabase(*Session, u"Shop", u"Shop");
    AddDatabase(*Session, u"Branch", u"Branch");
    A = OpenShop(*Session);
    AddKeyedTable(*A, u"Items", {{u"Code", 6}, {u"Qty", 6}});
    AddKeyedTable(*A, u"Lines", {{u"Id", 6}, {u"Item", 6}});
    Change(*A, u"Items", [](TVODTableManager& T) {
      for (int32_t i = 1; i <= 3; ++i) PutRow(T, {{u"Code", i}, {u"Qty", 10 * i}});
    });
    Change(*A, u"Lines", [](TVODTableManager& T) {
      // The expression i % 3 + 1 gives the five lines the items 2, 3, 1, 2, 3, so each refers to
      // an existing code from 1 to 3.
      for (int32_t i = 1; i <= 5; ++i) PutRow(T, {{u"Id", i}, {u"Item", i % 3 + 1}});
    });
    // Publishing comes after the first rows are in, so they reach B through the backup and not as
    // logged inserts, which B would refuse as duplicates. The list is empty, yet the tests count
    // on both tables being logged from here on.
    PublishTables(*A, {}, 1);
    TVODBackupOptions Backup;
    Backup.BackupName = u"Start";
    Backup.StoreName = u"Files";
    EXPECT_TRUE(BackupDatabase(*A, Backup));
    auto* Entry = static_cast<TVODDatabaseContainer*>(Session->Config()->Databases()->FindByName(u"Branch", true));
    B = Session->GetDatabaseManager(*Entry);
    TVODRestoreOptions Restore;
    Restore.BackupName = u"Start";
    Restore.StoreName = u"Files";
    Restore.ResetPublishedTables = true;
    EXPECT_TRUE(RestoreDatabase(*B, Restore));
    B->Open(ltShared);
  }

  // Closes the table after each piece of work, so that no step of a test leaves it open for the
  // save, load or dump that follows.
  static void Change(TVODLocalDatabaseManager& Db, const std::u16string& Table,
                     const std::function<void(TVODTableManager&)>& Work) {
    auto& M = TableOf(Db, Table);
    Work(M);
    M.Close(false, true, true);
  }

  // Sets one integer column of the row whose key column (the first) is Key.
  static void SetColumn(TVODTableManager& T, int32_t Key, const std::u16string& Column, int32_t Value) {
    const std::u16string KeyName = static_cast<TVODColumn*>(T.Table().Columns().Objects(1))->Name();
    for (int32_t Number = 1; Number <= T.GetPhysicalRowCount(); ++Number) {
      RowBuffer Row(T);
      // Physical numbers start at 1 and can have gaps: a number that gives no row, or a row whose
      // status is not 0, is passed over.
      if (!T.GetRowByNumber(Number, *Row.Slot) || Row.Slot->Status() != 0) continue;
      Row.Values->SetRow(Row.Slot.get());
      if (Row[KeyName].AsInteger() != Key) continue;
      Row[Column].SetAsInteger(Value);
      int32_t Counter = Row.Slot->UpdateCounter();
      T.Update(&T, *Row.Values, Number, Row.Slot->Version(), Counter);
      return;
    }
    // Reached when the scan ends without a match. A mistyped key then shows up here and not as a
    // puzzling difference between the copies later.
    ADD_FAILURE() << "no row " << Key;
  }

  // Finds the row by the same scan as SetColumn, but a key that is not there leaves the table as
  // it was and adds no failure.
  static void DeleteKey(TVODTableManager& T, int32_t Key) {
    const std::u16string KeyName = static_cast<TVODColumn*>(T.Table().Columns().Objects(1))->Name();
    for (int32_t Number = 1; Number <= T.GetPhysicalRowCount(); ++Number) {
      RowBuffer Row(T);
      if (!T.GetRowByNumber(Number, *Row.Slot) || Row.Slot->Status() != 0) continue;
      Row.Values->SetRow(Row.Slot.get());
      if (Row[KeyName].AsInteger() != Key) continue;
      int32_t Counter = Row.Slot->UpdateCounter();
      T.Delete(&T, *Row.Values, Number, Row.Slot->Version(), Counter);
      return;
    }
  }

  // Names no tables and leaves OnlyIfNotEmpty off, so a file is written even when nothing was
  // logged. The result is false just for a stop through progress; errors come out as exceptions.
  bool Save(TVODLocalDatabaseManager& Db, const std::u16string& Name, int32_t Compression = 0) {
    TVODSaveUpdatesOptions O;
    O.UpdatesName = Name;
    O.StoreName = u"Files";
    O.Compression = Compression;
    return SaveUpdates(Db, O);
  }

  bool Load(TVODLocalDatabaseManager& Db, const std::u16string& Name, bool IgnoreMissing = false) {
    TVODLoadUpdatesOptions O;
    O.UpdatesName = Name;
    O.StoreName = u"Files";
    O.IgnoreMissingUpdates = IgnoreMissing;
    return LoadUpdates(Db, O);
  }

  // Joins the rows of both tables into one list, Items first, so that a single comparison covers
  // the whole database.
  std::vector<std::string> State(TVODLocalDatabaseManager& Db) {
    std::vector<std::string> All = DumpTable(Db, u"Items");
    for (const std::string& Row : DumpTable(Db, u"Lines")) All.push_back(Row);
    return All;
  }

  // Size of the table's log of published changes. Zero means that a save has emptied it, and an
  // unchanged size after a failed save means that its records are still there.
  int64_t Logged(TVODLocalDatabaseManager& Db, const std::u16string& Table) {
    int64_t Size = 0;
    Change(Db, Table, [&](TVODTableManager& T) { Size = T.PublishedUpdatesSize(); });
    return Size;
  }

  // The order of these members matters: Path is built from Folder and Session from Engine, and
  // members are initialised in the order they are declared.
  qvs_test::TempFolder Folder;
  std::u16string Path = U16(Folder.str());
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  UpdatesSession* Session = new UpdatesSession(Engine.get(), false, true);
  TVODLocalDatabaseManager* A = nullptr;
  TVODLocalDatabaseManager* B = nullptr;
};

// In Items, A adds code 10 and sets code 3 to 33 while B sets code 1 to 50; in Lines, A changes 1
// and deletes 2 while B adds 200. No row is changed on both sides, so the equal end state must
// hold all of these changes together.
TEST_F(UpdatesTest, ChangesTravelBothWaysOnceAndEndTheSame) {
  ASSERT_EQ(State(*A), State(*B));
  Change(*A, u"Items", [](TVODTableManager& T) { PutRow(T, {{u"Code", 10}, {u"Qty", 1}}); });
  Change(*A, u"Lines", [](TVODTableManager& T) {
    SetColumn(T, 1, u"Item", 7);
    DeleteKey(T, 2);
  });
  Change(*B, u"Lines", [](TVODTableManager& T) { PutRow(T, {{u"Id", 200}, {u"Item", 3}}); });
  Change(*B, u"Items", [](TVODTableManager& T) { SetColumn(T, 1, u"Qty", 50); });
  // An update in A after B's change of the same row, later in time: it wins
  // in both copies.
  Change(*A, u"Items", [](TVODTableManager& T) { SetColumn(T, 3, u"Qty", 33); });

  ASSERT_TRUE(Save(*A, u"AtoB", 6));
  EXPECT_EQ(Logged(*A, u"Lines"), 0);
  ASSERT_TRUE(Load(*B, u"AtoB"));
  // B saves after it has loaded, so its file can carry A's own records back as well. A has to pass
  // over those by their publish IDs, or the insert of code 10 would be refused as a duplicate.
  ASSERT_TRUE(Save(*B, u"BtoA"));
  const auto ABefore = State(*A);
  ASSERT_TRUE(Load(*A, u"BtoA"));
  EXPECT_NE(State(*A), ABefore);  // B's own changes arrived
  EXPECT_EQ(State(*A), State(*B));
  // The expected rows stand in text order, not key order: the character 0 sorts before the
  // semicolon, so Code=10 comes ahead of Code=1.
  EXPECT_EQ(DumpTable(*A, u"Items"),
            (std::vector<std::string>{"Code=10;Qty=1;", "Code=1;Qty=50;", "Code=2;Qty=20;", "Code=3;Qty=33;"}));

  // What A loaded was logged again in A with B's and A's IDs: sent back to
  // B it changes nothing, and A's own file loaded into A changes nothing.
  ASSERT_TRUE(Save(*A, u"Echo"));
  const auto BNow = State(*B);
  ASSERT_TRUE(Load(*B, u"Echo"));
  EXPECT_EQ(State(*B), BNow);
  const auto ANow = State(*A);
  ASSERT_TRUE(Load(*A, u"AtoB"));
  EXPECT_EQ(State(*A), ANow);
}

TEST_F(UpdatesTest, AMissingRowRollsTheWholeLoadBackUnlessIgnored) {
  Change(*A, u"Items", [](TVODTableManager& T) { PutRow(T, {{u"Code", 11}, {u"Qty", 1}}); });
  Change(*A, u"Lines", [](TVODTableManager& T) { SetColumn(T, 3, u"Item", 9); });
  Change(*B, u"Lines", [](TVODTableManager& T) { DeleteKey(T, 3); });
  ASSERT_TRUE(Save(*A, u"AtoB"));
  const auto Before = State(*B);
  EXPECT_EQ(ErrorOf([&] { Load(*B, u"AtoB"); }),
            "ZodadudAV Error #1305 Error loading the updates for the database Branch (No row found in the table Lines "
            "with the primary key values of 3)");
  EXPECT_EQ(State(*B), Before);
  EXPECT_FALSE(B->InTransaction());

  // Stopped through progress: false, and nothing of it stays.
  Session->WantProgress = true;
  Session->SetProgressInterval(0);
  Session->OnProgress = [](int32_t, bool& Continue) { Continue = false; };
  EXPECT_FALSE(Load(*B, u"AtoB", true));
  EXPECT_EQ(State(*B), Before);
  Session->OnProgress = nullptr;

  ASSERT_TRUE(Load(*B, u"AtoB", true));
  // Three starting rows plus code 11. The same file loads after two failed attempts, so neither of
  // them left anything behind that would make the insert a duplicate.
  EXPECT_EQ(DumpTable(*B, u"Items").size(), 4u);
}

TEST_F(UpdatesTest, AFailedFinalRenameKeepsEveryLoggedRecord) {
  Change(*A, u"Items", [](TVODTableManager& T) { PutRow(T, {{u"Code", 12}, {u"Qty", 2}}); });
  Change(*A, u"Lines", [](TVODTableManager& T) { DeleteKey(T, 4); });
  const int64_t Items = Logged(*A, u"Items");
  const int64_t Lines = Logged(*A, u"Lines");
  ASSERT_GT(Items, 0);
  Session->FailRename = true;
  // The store's own error 600 comes through here, not wrapped as 1304.
  EXPECT_EQ(ErrorOf([&] { Save(*A, u"AtoB"); }), "ZodadudAV Error #600 File manager error (injected rename failure)");
  Session->FailRename = false;
  EXPECT_EQ(Logged(*A, u"Items"), Items);
  EXPECT_EQ(Logged(*A, u"Lines"), Lines);
  // The file is written under a temporary name first. A failed rename must remove it, and the save
  // below then succeeds under the same name with the records that stayed logged.
  EXPECT_FALSE(fs::exists(Folder / "Files" / "AtoB.Tmp"));
  ASSERT_TRUE(Save(*A, u"AtoB"));
  ASSERT_TRUE(Load(*B, u"AtoB"));
  EXPECT_EQ(State(*A), State(*B));
}

TEST_F(UpdatesTest, NothingToSave) {
  TVODSaveUpdatesOptions O;
  O.UpdatesName = u"Empty";
  O.StoreName = u"Files";
  O.OnlyIfNotEmpty = true;
  // True although no file is written: skipping an empty save counts as success, and false is kept
  // for a stop.
  EXPECT_TRUE(SaveUpdates(*A, O));
  EXPECT_FALSE(fs::exists(Folder / "Files" / "Empty.VODUpd"));
  O.OnlyIfNotEmpty = false;
  EXPECT_TRUE(SaveUpdates(*A, O));
  ASSERT_TRUE(fs::exists(Folder / "Files" / "Empty.VODUpd"));
  const auto Before = State(*B);
  EXPECT_TRUE(Load(*B, u"Empty"));  // all tables of length 0: no transaction
  EXPECT_EQ(State(*B), Before);
}

// Records of two tables come out in time-stamp order, interleaved.
TEST_F(UpdatesTest, TheListingMergesTablesInTimeStampOrder) {
  // The four changes alternate between the tables. A listing that went table by table would give
  // both records of Items and then both of Lines, which the expected order at the end rules out.
  Change(*A, u"Items", [](TVODTableManager& T) { PutRow(T, {{u"Code", 20}, {u"Qty", 1}}); });
  Change(*A, u"Lines", [](TVODTableManager& T) { SetColumn(T, 1, u"Item", 9); });
  Change(*A, u"Items", [](TVODTableManager& T) { SetColumn(T, 20, u"Qty", 2); });
  Change(*A, u"Lines", [](TVODTableManager& T) { DeleteKey(T, 5); });
  ASSERT_TRUE(Save(*A, u"Mixed", 6));
  // A table built as CREATE TABLE ... FROM UPDATES builds it.
  TVODCatalogManager& Manager = *B->CatalogManager();
  Manager.BeginUpdate();
  TVODCatalog& Catalog = *B->Catalog();
  std::unique_ptr<TVODConfigObject> Member = Catalog.DefaultSchema()->Tables().GetNewObject(Session->CurrentUser());
  // Ownership moves from the general object to the table type, whose setters are needed below.
  auto Table = std::unique_ptr<TVODBaseTable>(static_cast<TVODBaseTable*>(Member.release()));
  Table->SetName(u"Listing");
  Catalog.BuildUpdatesTable(*Table);
  Table->SetRowsetRowSize(Table->Columns().RowsetRowSize());
  Table->SetBlobBlockSize(512);
  Table->SetPublishBlockSize(1024);
  Table->SetIndexPageSize(4096);
  Table->SetMaxIndexBufferSize(16 * 4096);
  Table->SetLockSlot(Catalog.GetNewVirtualTableLockSlot());
  Table->SetCheckSum();
  // Table is null once it has been moved into the list, so the privileges are granted through the
  // pointer that Add returns.
  static_cast<TVODBaseTable*>(Catalog.DefaultSchema()->Tables().Add(std::move(Table)))->GrantDefaultPrivileges();
  Manager.EndUpdate();
  TVODLoadUpdatesOptions O;
  O.UpdatesName = u"Mixed";
  O.StoreName = u"Files";
  auto& Listing = TableOf(*B, u"Listing");
  LoadUpdatesIntoTable(*B, O, Listing);
  std::vector<std::u16string> Order;
  // Reads the listing by physical number, with no index or sort, so that Order shows the sequence
  // in which the records were written.
  for (int32_t Number = 1; Number <= Listing.GetPhysicalRowCount(); ++Number) {
    RowBuffer Row(Listing);
    if (!Listing.GetRowByNumber(Number, *Row.Slot) || Row.Slot->Status() != 0) continue;
    Row.Values->SetRow(Row.Slot.get());
    Order.push_back(Row[u"TableName"].AsString() + u" " + Row[u"UpdateType"].AsString());
  }
  Listing.Close(false, true, true);
  EXPECT_EQ(Order, (std::vector<std::u16string>{u"Items Insert", u"Lines Update", u"Items Update", u"Lines Delete"}));
}

// A damaged update file is refused whole: 1305, and nothing changes.
TEST_F(UpdatesTest, DamagedUpdateFilesChangeNothing) {
  Change(*A, u"Items", [](TVODTableManager& T) { PutRow(T, {{u"Code", 30}, {u"Qty", 1}}); });
  Change(*A, u"Lines", [](TVODTableManager& T) { SetColumn(T, 2, u"Item", 3); });
  ASSERT_TRUE(Save(*A, u"Good"));
  std::string File;
  {
    std::ifstream In(Folder / "Files" / "Good.VODUpd", std::ios::binary);
    File.assign(std::istreambuf_iterator<char>(In), {});
  }
  const auto Before = State(*B);
  // Cuts near the start, in the middle and one byte short of the end: even the loss of the last
  // byte must be noticed before B changes.
  for (size_t Cut : {size_t{3}, size_t{30}, File.size() / 2, File.size() - 1}) {
    SCOPED_TRACE(Cut);
    std::ofstream(Folder / "Files" / "Bad.VODUpd", std::ios::binary | std::ios::trunc) << File.substr(0, Cut);
    // The first 21 characters end with the error number. The rest of the text depends on where the
    // cut falls, so it is not compared.
    EXPECT_EQ(ErrorOf([&] { Load(*B, u"Bad"); }).substr(0, 21), "ZodadudAV Error #1305");
    EXPECT_EQ(State(*B), Before);
  }
  // Flips anywhere in a compressed file: refused whole or applied whole,
  // never a crash.
  ASSERT_TRUE(Save(*A, u"Packed", 6));
  Change(*A, u"Items", [](TVODTableManager& T) { PutRow(T, {{u"Code", 31}, {u"Qty", 1}}); });
  std::string Packed;
  {
    std::ifstream In(Folder / "Files" / "Packed.VODUpd", std::ios::binary);
    Packed.assign(std::istreambuf_iterator<char>(In), {});
  }
  // The variable sets the number of rounds for longer runs; without it there are 8. Text that is
  // not a number gives 0 and so no rounds.
  const char* Env = std::getenv("QVS_FUZZ_LOOPS");
  const int Loops = Env != nullptr ? std::atoi(Env) : 8;
  // The fixed seed repeats the same sequence in each run, so the round printed with a failure can
  // be found again for a file of the same length.
  std::mt19937 Random(5);
  for (int i = 0; i < Loops; ++i) {
    std::string Bad = Packed;
    const size_t At = Random() % Bad.size();
    // Flips exactly one bit, so Bad differs from Packed in every round.
    Bad[At] = static_cast<char>(Bad[At] ^ (1 << (Random() % 8)));
    std::ofstream(Folder / "Files" / "Bad.VODUpd", std::ios::binary | std::ios::trunc) << Bad;
    // Taken anew in each round, because a flipped file that still loads may change B and become
    // the starting point of the next.
    const auto Now = State(*B);
    const std::string Error = ErrorOf([&] { Load(*B, u"Bad", true); });
    if (!Error.empty()) {
      EXPECT_EQ(Error.substr(0, 21), "ZodadudAV Error #1305") << i << " " << Error;
      EXPECT_EQ(State(*B), Now) << i;
    }
  }
  std::string Forged = File;
  // Changes one bit inside the signature and leaves the length as it was, so the refusal comes
  // from the signature check, as the expected text shows.
  Forged[5] ^= 1;
  std::ofstream(Folder / "Files" / "Bad.VODUpd", std::ios::binary | std::ios::trunc) << Forged;
  EXPECT_EQ(ErrorOf([&] { Load(*B, u"Bad"); }),
            "ZodadudAV Error #1305 Error loading the updates for the database Branch (Invalid update file header "
            "signature)");
}

}  // namespace
