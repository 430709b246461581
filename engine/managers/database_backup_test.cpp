/*
 * Runs backups and restores on real files in a temporary folder and compares table dumps and file
 * bytes before and after. The fixture fills a database Shop with two tables; the tests back it up
 * to the store Files, change rows, and then restore, damage the backup file, make writes fail or
 * kill a child process half way. Tests that restore into Shop close it first, since a restore
 * opens it exclusively, and open it shared again to look at the rows. Errors are mostly checked by
 * their full text or their code.
 */
#include "engine/managers/database_backup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/managers/admin_test_util.h"
#include "engine/foundation/fault_file.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/database_updates.h"
#include "engine/catalog/config_tables.h"
#include "engine/managers/store_file_headers.h"
#include "engine/managers/store_listing_tables.h"
#include "tests/support/test_folder.h"

using namespace managers_test;
namespace fs = std::filesystem;

namespace {

// Reads in binary, so offsets into the string are offsets into the file. A file that cannot be
// opened gives an empty string.
std::string Slurp(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// Replaces the file if it exists. The stream is a temporary and closes at the end of the
// statement, so the bytes are written out before the next call opens the file.
void Spit(const fs::path& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

// Gives each test its own folder, engine and session, and a Shop with Items (2 rows, one with a
// note of 70000 characters) and Lines (50 rows). The second database, Fresh, gets no tables here.
class BackupTest : public ::testing::Test {
 protected:
  BackupTest() {
    // Set before the login so that the session's database files go through Faults from the start;
    // a test can then count writes or make one fail.
    Session->DatabaseFiles = &Faults;
    OpenAndLogin(*Session);
    AddStore(*Session, u"Files", u"Files");
    AddDatabase(*Session, u"Shop", u"Shop");
    AddDatabase(*Session, u"Fresh", u"Fresh");
    Shop = OpenShop(*Session);
    AddKeyedTable(*Shop, u"Items", {{u"Code", 6}, {u"Qty", 6}, {u"Notes", 3}});
    AddKeyedTable(*Shop, u"Lines", {{u"Id", 6}, {u"Item", 6}});
    auto& Items = TableOf(*Shop, u"Items");
    std::string Long(70000, 'n');  // more than one chunk
    // i runs through multiples of 13, so i % 26 is 0 or 13 and the letter is 'a' or 'n': the note
    // is a run of 'n' with an 'a' at 0, 26, 52 and so on.
    for (size_t i = 0; i < Long.size(); i += 13) Long[i] = static_cast<char>('a' + i % 26);
    PutRow(Items, {{u"Code", 1}, {u"Qty", 5}}, u"Notes", "first note");
    PutRow(Items, {{u"Code", 2}, {u"Qty", 7}}, u"Notes", Long);
    Items.Close(false, true, true);
    auto& Lines = TableOf(*Shop, u"Lines");
    // i % 2 + 1 gives 2 for odd and 1 for even i, so the 50 lines are shared evenly between the
    // item codes 1 and 2.
    for (int32_t i = 1; i <= 50; ++i) PutRow(Lines, {{u"Id", i}, {u"Item", i % 2 + 1}});
    Lines.Close(false, true, true);
  }

  // The remaining options keep their defaults: both tables, the catalog included, no updates.
  TVODBackupOptions Backup(const std::u16string& Name, int32_t Compression = 0) {
    TVODBackupOptions O;
    O.BackupName = Name;
    O.StoreName = u"Files";
    O.Description = u"Nightly";
    O.Compression = Compression;
    return O;
  }

  // RestoreCatalog stays true by default, so tests that want the tables alone, or name single
  // tables, have to turn it off.
  TVODRestoreOptions Restore(const std::u16string& Name) {
    TVODRestoreOptions O;
    O.BackupName = Name;
    O.StoreName = u"Files";
    return O;
  }

  TVODLocalDatabaseManager* Fresh() {
    auto* Entry = static_cast<TVODDatabaseContainer*>(Session->Config()->Databases()->FindByName(u"Fresh", true));
    return Session->GetDatabaseManager(*Entry);
  }

  fs::path StoreDir() { return Folder / "Files"; }

  // The order of the members matters: each is initialized from those above it (Path from Folder,
  // Session from Engine and Path) and they are destroyed from the bottom up, so the engine goes
  // before the file manager and the folder goes last.
  qvs_test::TempFolder Folder;
  std::u16string Path = U16(Folder.str());
  // Outlives the sessions; plain OS files until a test arms a fault.
  TVODFaultFileManager Faults;
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* Session = NewSession(*Engine, {Path});
  TVODLocalDatabaseManager* Shop = nullptr;
  TVODLocalStoreManager* Store = nullptr;
};

// The first turn is plain and without updates, the second compressed and with them. The second
// also replaces the earlier Night file and restores into a Fresh that already has the tables, so
// both overwriting paths are run.
TEST_F(BackupTest, RoundTripIntoAFreshDatabase) {
  // Published before the row with Id 77 is added, so that Lines has logged updates for the backup
  // to take along or leave out.
  PublishTables(*Shop, {u"Lines"}, 1);
  auto& Published = TableOf(*Shop, u"Lines");
  PutRow(Published, {{u"Id", 77}, {u"Item", 2}});
  Published.Close(false, true, true);
  const auto Items = DumpTable(*Shop, u"Items");
  const auto Lines = DumpTable(*Shop, u"Lines");
  ASSERT_EQ(Items.size(), 2u);
  for (int32_t Compression : {0, 6}) {
    SCOPED_TRACE(Compression);
    TVODBackupOptions O = Backup(u"Night", Compression);
    O.IncludeUpdates = Compression > 0;
    ASSERT_TRUE(BackupDatabase(*Shop, O));
    EXPECT_FALSE(fs::exists(StoreDir() / "Night.Tmp"));
    TVODLocalDatabaseManager* Target = Fresh();
    ASSERT_TRUE(RestoreDatabase(*Target, Restore(u"Night")));
    Target->Open(ltShared);
    EXPECT_EQ(DumpTable(*Target, u"Items"), Items);
    EXPECT_EQ(DumpTable(*Target, u"Lines"), Lines);
    // The log came along only when the backup included updates.
    auto& Log = TableOf(*Target, u"Lines");
    EXPECT_EQ(Log.PublishedUpdatesSize() > 0, O.IncludeUpdates);
    Log.Close(false, true, true);
    Target->Close(false);
  }
}

// The header as the file layout gives it, decoded by hand.
TEST_F(BackupTest, HeaderLayoutByHand) {
  // Reads the fields one after another with At as the cursor, without the engine's own decoder, so
  // that a change of the layout shows up even if encoder and decoder change together.
  TVODBackupOptions O = Backup(u"Night", 6);
  ASSERT_TRUE(BackupDatabase(*Shop, O));
  const std::string File = Slurp(StoreDir() / "Night.VODBkp");
  size_t At = 0;
  const auto I32 = [&] {
    int32_t V;
    // Copied instead of cast, because fields follow each other without padding and At need not be
    // a multiple of 4 or 8.
    std::memcpy(&V, File.data() + At, 4);
    At += 4;
    return V;
  };
  const auto I64 = [&] {
    int64_t V;
    std::memcpy(&V, File.data() + At, 8);
    At += 8;
    return V;
  };
  const auto Text = [&] {
    // The count is in 16-bit units, not bytes: "Shop" takes 4 bytes for the count and 8 for the
    // text, 12 in all.
    const int32_t Count = I32();
    std::u16string V(static_cast<size_t>(Count), u' ');
    std::memcpy(V.data(), File.data() + At, static_cast<size_t>(Count) * 2);
    At += static_cast<size_t>(Count) * 2;
    return V;
  };
  const int32_t H = I32();
  // The signature fills bytes 4 to 19, behind the 4-byte length, which is why the cursor goes on
  // at 20.
  EXPECT_EQ(File.substr(4, 16), std::string(reinterpret_cast<const char*>(Session->Settings().SignatureDigest().AsBytes().data()), 16));
  At = 20;
  EXPECT_EQ(Text(), u"Nightly");
  EXPECT_EQ(Text(), u"Shop");
  EXPECT_EQ(Text(), u"Shop");
  EXPECT_GT(I64(), 0);
  EXPECT_EQ(Text(), u"Administrator");
  EXPECT_EQ(I32(), 6);
  EXPECT_EQ(File[At++], 1);
  // C is the catalog's length in bytes. The version is read without moving the cursor, since it is
  // part of those C bytes, which are then skipped as a whole.
  const int32_t C = I32();
  int64_t Version;
  std::memcpy(&Version, File.data() + At, 8);
  EXPECT_EQ(Version, 20500);  // the engine's catalog version, 2.05
  At += static_cast<size_t>(C);
  EXPECT_EQ(I32(), 2);
  EXPECT_EQ(Text(), u"Items");
  // An entry is the name, four bytes not looked at here, the 8-byte offset and another 8-byte
  // value.
  At += 4;
  const int64_t ItemsOffset = I64();
  EXPECT_EQ(ItemsOffset, 4 + H);  // the first table's data follows the header
  I64();
  EXPECT_EQ(Text(), u"Lines");
  At += 4;
  // Backup files the tables one behind the other, so the second offset has to be greater than the
  // first.
  EXPECT_GT(I64(), ItemsOffset);
  I64();
  // H does not count its own 4 bytes. Ending at exactly 4 + H shows that the header has no bytes
  // beyond the fields read above.
  EXPECT_EQ(At, static_cast<size_t>(4 + H));

  // Named twice, listed once, in ID order.
  O.BackupName = u"Named";
  // "Lines" and "lines" are the same table, and Items comes first in the file although it is named
  // second.
  O.Tables = {u"Lines", u"Items", u"lines"};
  ASSERT_TRUE(BackupDatabase(*Shop, O));
  Store = OpenStore(*Session, u"Files");
  Store->RefreshFiles(u"Named.VODBkp");
  ASSERT_EQ(Store->FilesList().NumStoreFiles(), 1);
  ASSERT_EQ(Store->FilesList().StoreFiles(0)->NumTables(), 2);
  EXPECT_EQ(Store->FilesList().StoreFiles(0)->Tables[0].substr(0, 6), u"Items\t");
  Store->Close(false);
  O.Tables.clear();

  // IncludeCatalog is still true from its default, so the file has a catalog and no table entries.
  O.CatalogOnly = true;
  O.BackupName = u"Catalog";
  ASSERT_TRUE(BackupDatabase(*Shop, O));
  Store = OpenStore(*Session, u"Files");
  Store->RefreshFiles(u"Catalog.VODBkp");
  ASSERT_EQ(Store->FilesList().NumStoreFiles(), 1);
  EXPECT_EQ(Store->FilesList().StoreFiles(0)->FileType, 1);
  EXPECT_EQ(Store->FilesList().StoreFiles(0)->NumTables(), 0);
  EXPECT_TRUE(Store->FilesList().StoreFiles(0)->IncludesCatalog);
  Store->Close(false);
}

TEST_F(BackupTest, AStoppedBackupLeavesThePreviousFile) {
  ASSERT_TRUE(BackupDatabase(*Shop, Backup(u"Night")));
  const std::string Before = Slurp(StoreDir() / "Night.VODBkp");
  // The new row makes sure a finished second backup would differ from Before, so equal bytes below
  // mean the file was not replaced.
  auto& Lines = TableOf(*Shop, u"Lines");
  PutRow(Lines, {{u"Id", 99}, {u"Item", 1}});
  Lines.Close(false, true, true);
  Session->WantProgress = true;
  Session->SetProgressInterval(0);
  // Stops at the first progress call. BackupDatabase then returns false and does not throw.
  Session->OnProgress = [](int32_t, bool& Continue) { Continue = false; };
  EXPECT_FALSE(BackupDatabase(*Shop, Backup(u"Night")));
  EXPECT_EQ(Slurp(StoreDir() / "Night.VODBkp"), Before);
  // One entry in the folder is the earlier backup itself, so Night.Tmp is gone as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(StoreDir()), fs::directory_iterator()), 1);
}

// Goes through the refusals from the options to the file's contents and the table structure. Lines
// gets a row after the backup, so an unwanted restore would show as that row missing.
TEST_F(BackupTest, ChecksBeforeAnythingChanges) {
  ASSERT_TRUE(BackupDatabase(*Shop, Backup(u"Night")));
  TVODBackupOptions NoCatalog = Backup(u"Bare");
  NoCatalog.IncludeCatalog = false;
  ASSERT_TRUE(BackupDatabase(*Shop, NoCatalog));
  auto& Lines = TableOf(*Shop, u"Lines");
  PutRow(Lines, {{u"Id", 99}, {u"Item", 1}});
  Lines.Close(false, true, true);
  const auto Items = DumpTable(*Shop, u"Items");
  auto LinesNow = DumpTable(*Shop, u"Lines");
  Shop->Close(true);

  EXPECT_EQ(ErrorOf([&] { RestoreDatabase(*Shop, Restore(u"Bare")); }),
            "ZodadudAV Error #1301 Error restoring the database Shop (Cannot restore the catalog, the backup does not "
            "contain a catalog)");
  // RestoreCatalog is left at true on purpose: that together with a table list is refused before
  // the database is opened.
  TVODRestoreOptions Single = Restore(u"Night");
  Single.Tables = {u"Lines"};
  EXPECT_EQ(ErrorOf([&] { RestoreDatabase(*Shop, Single); }),
            "ZodadudAV Error #1301 Error restoring the database Shop (Restoration of individual tables is not "
            "permitted when also restoring the database catalog)");

  // Another session holding the database open: the exclusive open fails.
  TestSession* Other = NewSession(*Engine, {Path});
  OpenAndLogin(*Other, u"Other");
  TVODDatabaseManager* Held = Other->OpenDatabase(u"Shop", ltShared);
  EXPECT_EQ(ErrorOf([&] { RestoreDatabase(*Shop, Restore(u"Night")); }),
            "ZodadudAV Error #300 Cannot lock the database Shop for exclusive access");
  Other->CloseDatabase(Held);

  // Another signature: refused before anything changes.
  std::string File = Slurp(StoreDir() / "Night.VODBkp");
  std::string Forged = File;
  // Byte 4 is the first byte of the signature. Xor with a value other than 0 always changes it,
  // and the rest of the file stays intact, so the signature is the one thing wrong.
  Forged[4] ^= 0x55;
  Spit(StoreDir() / "Forged.VODBkp", Forged);
  EXPECT_EQ(ErrorOf([&] { RestoreDatabase(*Shop, Restore(u"Forged")); }),
            "ZodadudAV Error #1301 Error restoring the database Shop (Invalid backup header signature)");

  // Damaged copies: every cut and random flips of the header give 1301 and
  // leave the database as it was.
  const char* Env = std::getenv("QVS_FUZZ_LOOPS");
  const int Loops = Env != nullptr ? std::atoi(Env) : 12;
  // A fixed seed gives the same sequence of numbers in every run, so a failing i can be
  // reproduced.
  std::mt19937 Random(7);
  int32_t HeaderLength = 0;
  std::memcpy(&HeaderLength, File.data(), 4);
  for (int i = 0; i < Loops; ++i) {
    std::string Bad = File;
    if (i % 3 == 0) {
      // Cuts to between 0 and HeaderLength + 3 bytes, so at least the last byte of the header is
      // missing.
      Bad.resize(Random() % static_cast<size_t>(HeaderLength + 4));
    } else {
      // Spares the length and the signature. With a HeaderLength of 100 the header fills bytes 0
      // to 103 and At falls between 20 and 20 + 83 = 103, its last byte.
      const size_t At = 20 + Random() % static_cast<size_t>(HeaderLength - 16);
      Bad[At] = static_cast<char>(Bad[At] ^ (1 << (Random() % 8)));
    }
    Spit(StoreDir() / "Bad.VODBkp", Bad);
    TVODRestoreOptions O = Restore(u"Bad");
    // Keeps a catalog with a flipped bit from being loaded into Shop.
    O.RestoreCatalog = false;
    std::string Error;
    try {
      RestoreDatabase(*Shop, O);
    } catch (const EVODException& E) {
      Error = ToUtf8(E.Message());
      EXPECT_EQ(E.ErrorCode(), 1301) << Error;
    }
    Shop->Open(ltShared);
    // Items has not changed since the backup, so its rows must be the same whether the restore was
    // refused or went through.
    EXPECT_EQ(DumpTable(*Shop, u"Items"), Items) << i << " " << Error;
    // A flip the header survives (inside a text) restores the backup's rows.
    if (Error.empty()) LinesNow = DumpTable(*Shop, u"Lines");
    EXPECT_EQ(DumpTable(*Shop, u"Lines"), LinesNow) << i << " " << Error;
    Shop->Close(true);
  }

  // A table whose structure changed since the backup: refused by name,
  // before any file is touched.
  Shop->Open(ltShared);
  Shop->CatalogManager()->BeginUpdate();
  TVODBaseTable* LinesTable =
      Shop->Catalog()->FindTable(*Shop->Catalog()->DefaultSchema(), u"Lines", nullptr, true, false);
  std::unique_ptr<TVODConfigObject> Part = LinesTable->Columns().GetNewObject();
  static_cast<TVODColumn*>(Part.get())->SetName(u"Extra");
  static_cast<TVODColumn*>(Part.get())->SetDataType(6);
  LinesTable->Columns().Add(std::move(Part));
  // The checksum has to follow the added column: it is the value RestoreTables compares with the
  // one in the backup's entry.
  LinesTable->SetCheckSum();
  Shop->CatalogManager()->EndUpdate();
  Shop->Close(true);
  TVODRestoreOptions Changed = Restore(u"Night");
  Changed.RestoreCatalog = false;
  EXPECT_EQ(ErrorOf([&] { RestoreDatabase(*Shop, Changed); }),
            "ZodadudAV Error #1301 Error restoring the database Shop (The table Lines version in the backup does not "
            "match the version in the database catalog)");
  Shop->Open(ltShared);
  // Items still matches its entry, yet it is not restored either, because one table that differs
  // refuses the whole run.
  EXPECT_EQ(DumpTable(*Shop, u"Items"), Items);
  Shop->Close(true);
}

// A restore that fails part way, at any write, puts every table back.
TEST_F(BackupTest, AFailedRestorePutsEveryTableBack) {
  ASSERT_TRUE(BackupDatabase(*Shop, Backup(u"Night")));
  auto& Items = TableOf(*Shop, u"Items");
  PutRow(Items, {{u"Code", 3}, {u"Qty", 1}}, u"Notes", "later");
  Items.Close(false, true, true);
  auto& Lines = TableOf(*Shop, u"Lines");
  PutRow(Lines, {{u"Id", 99}, {u"Item", 3}});
  Lines.Close(false, true, true);
  const auto ItemsBefore = DumpTable(*Shop, u"Items");
  const auto LinesBefore = DumpTable(*Shop, u"Lines");
  Shop->Close(true);
  TVODRestoreOptions O = Restore(u"Night");
  O.RestoreCatalog = false;
  // Count the writes of a whole restore, then fail each stretch of it.
  const int32_t Start = Faults.Count(TVODFaultKind::fkWrite);
  ASSERT_TRUE(RestoreDatabase(*Shop, O));
  const int32_t Writes = Faults.Count(TVODFaultKind::fkWrite) - Start;
  // More than 4 writes keep all three failure points at 1 or above: with 5 they are 1, 2 and 3.
  ASSERT_GT(Writes, 4);
  // Back to the later state for the failing runs.
  Shop->Open(ltShared);
  auto& Again = TableOf(*Shop, u"Items");
  PutRow(Again, {{u"Code", 3}, {u"Qty", 1}}, u"Notes", "later");
  Again.Close(false, true, true);
  auto& LinesAgain = TableOf(*Shop, u"Lines");
  PutRow(LinesAgain, {{u"Id", 99}, {u"Item", 3}});
  LinesAgain.Close(false, true, true);
  ASSERT_EQ(DumpTable(*Shop, u"Items"), ItemsBefore);
  Shop->Close(true);
  // An early, a middle and a late write: with 40 writes these are 10, 20 and 38.
  for (int32_t At : {Writes / 4, Writes / 2, Writes - 2}) {
    SCOPED_TRACE(At);
    Faults.FailAt(TVODFaultKind::fkWrite, At, EIO);
    const std::string Error = ErrorOf([&] { RestoreDatabase(*Shop, O); });
    // Disarmed before Shop is opened again, so that the check itself does not run into a fault.
    Faults.ClearFaults();
    // rfind with position 0 tests for a prefix. The end of the message depends on which write
    // failed, so it is not compared.
    EXPECT_EQ(Error.rfind("ZodadudAV Error #1301 Error restoring the ", 0), 0u) << Error;
    Shop->Open(ltShared);
    EXPECT_EQ(DumpTable(*Shop, u"Items"), ItemsBefore);
    EXPECT_EQ(DumpTable(*Shop, u"Lines"), LinesBefore);
    Shop->Close(true);
  }
}

// A table built as the Configuration table of that name is.
void AddListingTable(TVODLocalDatabaseManager& Database, const std::u16string& Name) {
  TVODCatalogManager& Manager = *Database.CatalogManager();
  Manager.BeginUpdate();
  TVODCatalog& Catalog = *Database.Catalog();
  TVODSchema& Schema = *Catalog.DefaultSchema();
  std::unique_ptr<TVODConfigObject> Member = Schema.Tables().GetNewObject(Database.SessionManager()->CurrentUser());
  // Takes the object over from the pointer to its base class; release and the new unique_ptr stand
  // in one expression, so it is not left without an owner.
  auto Table = std::unique_ptr<TVODBaseTable>(static_cast<TVODBaseTable*>(Member.release()));
  Table->SetName(Name);
  BuildConfigTable(Name, &Catalog, *Table);
  // Comes from the columns, so BuildConfigTable has to run first. The checksum is set further
  // down, when the structure is complete.
  Table->SetRowsetRowSize(Table->Columns().RowsetRowSize());
  Table->SetBlobBlockSize(512);
  Table->SetPublishBlockSize(1024);
  Table->SetIndexPageSize(4096);
  Table->SetMaxIndexBufferSize(16 * 4096);
  Table->SetLockSlot(Catalog.GetNewVirtualTableLockSlot());
  Table->CheckForPrimaryKeyConstraint();
  Table->SetCheckSum();
  // Add takes ownership and leaves Table empty, so the privileges are granted through the pointer
  // it returns.
  static_cast<TVODBaseTable*>(Schema.Tables().Add(std::move(Table)))->GrantDefaultPrivileges();
  Manager.EndUpdate();
}

// Puts four files into the store: the backup Night, a damaged backup Broken, the saved updates Day
// and a plain text file. Backups must list two of them, Updates one and Files all four.
TEST_F(BackupTest, BackupsUpdatesAndFilesTablesListTheStore) {
  ASSERT_TRUE(BackupDatabase(*Shop, Backup(u"Night")));
  PublishTables(*Shop, {u"Lines"}, 1);
  TVODSaveUpdatesOptions Save;
  Save.UpdatesName = u"Day";
  Save.StoreName = u"Files";
  Save.Tables = {u"Lines"};
  ASSERT_TRUE(SaveUpdates(*Shop, Save));
  Spit(StoreDir() / "notes.txt", "hello");
  // 40 bytes end inside the header: 4 for the length, 16 for the signature, 4 + 14 for the
  // description "Nightly", which makes 38, and 2 of the 4 bytes that hold the next text's length.
  Spit(StoreDir() / "Broken.VODBkp", Slurp(StoreDir() / "Night.VODBkp").substr(0, 40));
  for (const char16_t* Name : {u"Backups", u"Updates", u"Files"}) AddListingTable(*Shop, Name);
  // Load is one of the three loader functions; they take the session, the store's name and the
  // open table to fill.
  auto Fill = [&](const char16_t* Name, auto Load) {
    auto& Table = TableOf(*Shop, Name);
    Load(*Session, u"Files", Table);
    std::vector<std::string> Rows = Dump(Table);
    Table.Close(false, true, true);
    return Rows;
  };
  const auto Backups = Fill(u"Backups", LoadBackupsTable);
  ASSERT_EQ(Backups.size(), 2u);
  // The damaged file shows with its name only; the backup with its header.
  EXPECT_EQ(Backups[0].rfind("Name=Broken;Description=NULL;DatabaseName=NULL;", 0), 0u) << Backups[0];
  EXPECT_NE(Backups[1].find("Name=Night;Description=Nightly;DatabaseName=Shop;DatabasePath=Shop;"), std::string::npos);
  EXPECT_NE(Backups[1].find("NumTables=2;Tables=Items\r\nLines;"), std::string::npos) << Backups[1];
  const auto Updates = Fill(u"Updates", LoadUpdatesTable);
  ASSERT_EQ(Updates.size(), 1u);
  EXPECT_NE(Updates[0].find("Name=Day;Description=NULL;DatabaseName=Shop;"), std::string::npos) << Updates[0];
  const auto Files = Fill(u"Files", LoadFilesTable);
  EXPECT_EQ(Files.size(), 4u);
  EXPECT_NE(Files[3].find("Name=notes.txt;"), std::string::npos) << Files[3];
}

// A restore killed part way leaves the database as it was: the cut files'
// old contents wait in the dead writer's journal, which the next open puts
// back.
TEST_F(BackupTest, ARestoreKilledPartWayIsRolledBackAtTheNextOpen) {
  ASSERT_TRUE(BackupDatabase(*Shop, Backup(u"Night")));
  auto& Items = TableOf(*Shop, u"Items");
  PutRow(Items, {{u"Code", 3}, {u"Qty", 1}}, u"Notes", "later");
  Items.Close(false, true, true);
  auto& Lines = TableOf(*Shop, u"Lines");
  PutRow(Lines, {{u"Id", 99}, {u"Item", 3}});
  Lines.Close(false, true, true);
  const auto ItemsBefore = DumpTable(*Shop, u"Items");
  const auto LinesBefore = DumpTable(*Shop, u"Lines");
  Shop->Close(true);
  // Counts of progress calls at which the child dies. The parent compares after each one, and
  // since the rows must come back unchanged, the next turn starts from the same state.
  for (int KillAt : {2, 4, 5}) {
    SCOPED_TRACE(KillAt);
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      // A process of its own: its own engine, session, descriptors and locks.
      std::unique_ptr<TVODEngineManager> Own = NewEngine();
      TestSession* S = NewSession(*Own, {Path});
      OpenAndLogin(*S, u"Child");
      auto* Entry = static_cast<TVODDatabaseContainer*>(S->Config()->Databases()->FindByName(u"Shop", true));
      int Calls = 0;
      S->WantProgress = true;
      S->SetProgressInterval(0);
      S->OnProgress = [&](int32_t, bool&) {
        // SIGKILL cannot be caught, so none of the restore's own clean-up runs in the child; what
        // brings the tables back is the journal it leaves behind.
        if (++Calls == KillAt) ::kill(::getpid(), SIGKILL);
      };
      TVODRestoreOptions O = Restore(u"Night");
      O.RestoreCatalog = false;
      RestoreDatabase(*S->GetDatabaseManager(*Entry), O);
      ::_exit(3);  // ran to the end without being killed
    }
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    // Tells a killed child from one that reached _exit(3). That exit also ends the child without
    // running the fixture's destructors, which belong to the parent.
    ASSERT_TRUE(WIFSIGNALED(Status)) << "the child finished before it was killed";
    // The open that finds the dead writer's journal; it has to come before the dumps.
    Shop->Open(ltShared);
    EXPECT_EQ(DumpTable(*Shop, u"Items"), ItemsBefore);
    EXPECT_EQ(DumpTable(*Shop, u"Lines"), LinesBefore);
    Shop->Close(true);
  }
}

// Damage inside the compressed table data: the restore fails with 1301 and
// puts back what it had already rewritten, or (where the damage cannot be
// seen) completes; it never crashes.
TEST_F(BackupTest, DamagedCompressedDataFailsWholeOrNotAtAll) {
  ASSERT_TRUE(BackupDatabase(*Shop, Backup(u"Packed", 6)));
  const std::string File = Slurp(StoreDir() / "Packed.VODBkp");
  int32_t HeaderLength = 0;
  std::memcpy(&HeaderLength, File.data(), 4);
  // The first byte behind the header, so a flipped bit lands in table data and the header still
  // passes its checks.
  const size_t DataStart = static_cast<size_t>(HeaderLength) + 4;
  auto& Lines = TableOf(*Shop, u"Lines");
  PutRow(Lines, {{u"Id", 99}, {u"Item", 3}});
  Lines.Close(false, true, true);
  Shop->Close(true);
  const char* Env = std::getenv("QVS_FUZZ_LOOPS");
  const int Loops = Env != nullptr ? std::atoi(Env) : 6;
  std::mt19937 Random(11);
  for (int i = 0; i < Loops; ++i) {
    std::string Bad = File;
    const size_t At = DataStart + Random() % (File.size() - DataStart);
    Bad[At] = static_cast<char>(Bad[At] ^ (1 << (Random() % 8)));
    Spit(StoreDir() / "Bad.VODBkp", Bad);
    Shop->Open(ltShared);
    // Dumped anew in every turn, because a damaged file that restores without an error may leave
    // other rows behind.
    const auto Items = DumpTable(*Shop, u"Items");
    const auto LinesNow = DumpTable(*Shop, u"Lines");
    Shop->Close(true);
    TVODRestoreOptions O = Restore(u"Bad");
    O.RestoreCatalog = false;
    int32_t Code = 0;
    try {
      RestoreDatabase(*Shop, O);
    } catch (const EVODException& E) {
      Code = E.ErrorCode();
    }
    // The restore went through, so there is no earlier state to compare with. Otherwise both
    // tables must be as they were before this turn.
    if (Code == 0) continue;
    EXPECT_EQ(Code, 1301) << i;
    Shop->Open(ltShared);
    EXPECT_EQ(DumpTable(*Shop, u"Items"), Items) << i;
    EXPECT_EQ(DumpTable(*Shop, u"Lines"), LinesNow) << i;
    Shop->Close(true);
  }
}

// A backup killed part way leaves the earlier backup of that name whole,
// and the unfinished file is no file of the store's listing.
TEST_F(BackupTest, ABackupKilledPartWayLeavesTheEarlierOne) {
  ASSERT_TRUE(BackupDatabase(*Shop, Backup(u"Night")));
  const std::string Before = Slurp(StoreDir() / "Night.VODBkp");
  // A row the earlier backup does not have, so that a finished second backup would have other
  // bytes.
  auto& Lines = TableOf(*Shop, u"Lines");
  PutRow(Lines, {{u"Id", 99}, {u"Item", 3}});
  Lines.Close(false, true, true);
  Shop->Close(true);
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    std::unique_ptr<TVODEngineManager> Own = NewEngine();
    TestSession* S = NewSession(*Own, {Path});
    OpenAndLogin(*S, u"Child");
    auto* Entry = static_cast<TVODDatabaseContainer*>(S->Config()->Databases()->FindByName(u"Shop", true));
    int Calls = 0;
    S->WantProgress = true;
    S->SetProgressInterval(0);
    S->OnProgress = [&](int32_t, bool&) {
      // The third progress call comes while Night.Tmp is being written, before anything has
      // touched Night.VODBkp.
      if (++Calls == 3) ::kill(::getpid(), SIGKILL);
    };
    BackupDatabase(*S->GetDatabaseManager(*Entry), Backup(u"Night"));
    ::_exit(3);
  }
  int Status = 0;
  ::waitpid(Child, &Status, 0);
  ASSERT_TRUE(WIFSIGNALED(Status));
  EXPECT_EQ(Slurp(StoreDir() / "Night.VODBkp"), Before);
  Store = OpenStore(*Session, u"Files");
  Store->RefreshFiles(u"*.*");
  // The pattern matches any name with a dot, so a count of 1 shows that the listing passes over
  // the working file.
  ASSERT_EQ(Store->FilesList().NumStoreFiles(), 1);
  EXPECT_EQ(Store->FilesList().StoreFiles(0)->Name, u"Night.VODBkp");
  Store->Close(false);
  // The dead backup's transaction locks went with it.
  ASSERT_TRUE(BackupDatabase(*Shop, Backup(u"Night")));
  // This run uses the working name Night.Tmp again, as the killed one did, and the new row and
  // time stamp make its bytes differ from Before.
  EXPECT_NE(Slurp(StoreDir() / "Night.VODBkp"), Before);
}

}  // namespace
