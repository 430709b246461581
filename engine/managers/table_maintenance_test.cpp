/*
 * Runs VERIFY, REPAIR and OPTIMIZE on a five-row table in a temporary folder, and judges them by
 * their return values, the status messages they send and the files they leave on disk. The fixture
 * builds the shop, inserts the rows out of key order and closes the table, so a test starts with
 * nothing of its own holding it open. Tests that look at the files first close the unused table
 * managers. The last two tests go below the commands, with a file layer that simulates a power cut
 * and with files planted under a copy's name.
 */
#include "engine/managers/table_maintenance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "engine/catalog/catalog.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/foundation/fault_file.h"
#include "engine/managers/admin_test_util.h"
#include "engine/storage/table_manager.h"
#include "tests/support/test_folder.h"

using namespace managers_test;
namespace fs = std::filesystem;

namespace {

// Maps file name to full contents, so comparing two results shows changed bytes as well as files
// that came or went. Names with neither "Items" nor "__Maint" are skipped, which keeps the
// database's other files out of the comparison.
std::map<std::string, std::string> Files(const fs::path& Folder) {
  std::map<std::string, std::string> Result;
  for (const auto& Entry : fs::directory_iterator(Folder)) {
    const std::string Name = Entry.path().filename().string();
    if (Name.find("Items") == std::string::npos && Name.find("__Maint") == std::string::npos) continue;
    std::ifstream In(Entry.path(), std::ios::binary);
    Result[Name] = std::string(std::istreambuf_iterator<char>(In), {});
  }
  return Result;
}

class MaintenanceTest : public ::testing::Test {
 protected:
  MaintenanceTest() {
    OpenAndLogin(*Session);
    AddDatabase(*Session, u"Shop", u"Shop");
    Shop = OpenShop(*Session);
    AddKeyedTable(*Shop, u"Items", {{u"Code", 6}, {u"Qty", 6}});
    auto& Items = TableOf(*Shop, u"Items");
    // The order 5, 3, 9, 1, 7 is deliberately not key order, so a copy made in key order can be
    // told from the original. Qty is twice the code: code 9 carries 18.
    for (int32_t Code : {5, 3, 9, 1, 7}) PutRow(Items, {{u"Code", Code}, {u"Qty", Code * 2}});
    Items.Close(false, true, true);
    // Hooked up after the setup, so Messages holds only what the test itself causes.
    Session->OnStatusMessage = [this](const std::u16string& M) { Messages.push_back(ToUtf8(M)); };
    Session->WantStatusMessages = true;
  }

  // Members are destroyed in reverse order, so the folder outlives the engine that has files in
  // it.
  qvs_test::TempFolder Folder;
  std::u16string Path = U16(Folder.str());
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* Session = NewSession(*Engine, {Path});
  TVODLocalDatabaseManager* Shop = nullptr;
  std::vector<std::string> Messages;
};

TEST_F(MaintenanceTest, VerifyOfAHealthyTableFindsNothing) {
  EXPECT_FALSE(VerifyTable(*Shop, u"items", false));
  ASSERT_GE(Messages.size(), 2u);
  EXPECT_EQ(Messages.front(), "Verifying the table Items...");
  EXPECT_EQ(Messages.back(), "The table Items was verified successfully");
  EXPECT_FALSE(RepairTable(*Shop, u"Items", false));
  // Twenty characters reach exactly to the end of the error number, which leaves the message text
  // out of the comparison.
  EXPECT_EQ(ErrorOf([&] { VerifyTable(*Shop, u"Nothing", false); }).substr(0, 20), "ZodadudAV Error #401");
}

TEST_F(MaintenanceTest, RepairWhileAnotherSessionHasTheTableOpenFailsOnTheLock) {
  TestSession* Other = NewSession(*Engine, {Path});
  OpenAndLogin(*Other, u"Other");
  TVODLocalDatabaseManager* OtherShop = OpenShop(*Other);
  auto& Held = TableOf(*OtherShop, u"Items");
  EXPECT_EQ(ErrorOf([&] { RepairTable(*Shop, u"Items", false); }).substr(0, 20), "ZodadudAV Error #300");
  // A repair refused on its lock must not leave the table marked as in repair.
  TVODBaseTable* Table = Shop->Catalog()->FindTable(*Shop->Catalog()->DefaultSchema(), u"Items", nullptr, true, false);
  EXPECT_FALSE(Table->ObjectState().Contains(osInRepair));
  Held.Close(false, true, true);
  EXPECT_FALSE(RepairTable(*Shop, u"Items", false));
}

TEST_F(MaintenanceTest, OptimizeSwapsInAWholeCopyOnly) {
  const fs::path Dir = Folder / "Shop";
  const auto Rows = DumpTable(*Shop, u"Items");
  Shop->TableManagers().CloseAllUnused();
  const auto Before = Files(Dir);
  Session->WantProgress = true;
  Session->SetProgressInterval(0);
  // Refuses to continue at the first progress report, which stops the copy part way.
  Session->OnProgress = [](int32_t, bool& Continue) { Continue = false; };
  EXPECT_FALSE(OptimizeTable(*Shop, u"Items", u""));
  Shop->TableManagers().CloseAllUnused();
  EXPECT_EQ(Files(Dir), Before);  // untouched, and no copy left behind
  EXPECT_EQ(Messages.back(), "The optimization of the table Items did not complete");

  Session->OnProgress = nullptr;
  EXPECT_TRUE(OptimizeTable(*Shop, u"Items", u""));
  EXPECT_EQ(Messages.back(), "The table Items was optimized successfully");
  EXPECT_EQ(DumpTable(*Shop, u"Items"), Rows);
  // In key order now.
  auto& Items = TableOf(*Shop, u"Items");
  // DumpTable has to match even though the rows moved, so the order needs its own check:
  // ColumnValues walks the physical row numbers from 1 up.
  EXPECT_EQ(ColumnValues(Items, u"Code"), (std::vector<int32_t>{1, 3, 5, 7, 9}));
  Items.Close(false, true, true);
  Shop->TableManagers().CloseAllUnused();
  for (const auto& [Name, Bytes] : Files(Dir)) EXPECT_EQ(Name.find("__Maint"), std::string::npos) << Name;
  EXPECT_FALSE(VerifyTable(*Shop, u"Items", false));
  EXPECT_EQ(ErrorOf([&] { OptimizeTable(*Shop, u"Items", u"NoSuchIndex"); }).substr(0, 20), "ZodadudAV Error #401");
}

// OPTIMIZE moves the table's files aside and its copy's into their place by
// renames; a power cut right after it (every unsynced write and every
// rename whose folder was not synced since taken back) leaves the table
// with every row, in key order, and files that verify.
TEST_F(MaintenanceTest, AnOptimizeSurvivesAPowerCutRightAfterIt) {
  const auto Rows = DumpTable(*Shop, u"Items");
  Shop->TableManagers().CloseAllUnused();
  // Declared outside the block so that it outlives the engine writing through it.
  TVODFaultFileManager Faults;
  {
    auto Writer = NewEngine();
    TestSession* S = NewSession(*Writer, {Path});
    S->DatabaseFiles = &Faults;
    OpenAndLogin(*S, u"Writer");
    EXPECT_TRUE(OptimizeTable(*OpenShop(*S), u"Items", u""));
    EXPECT_EQ(Faults.UnsyncedRenames(), 0);
    // The cut comes while the writer's engine is still alive, so no orderly shutdown can finish
    // the work first. The reader then uses ordinary files.
    Faults.PowerCut();
  }
  auto Reader = NewEngine();
  TestSession* S = NewSession(*Reader, {Path});
  OpenAndLogin(*S, u"Reader");
  TVODLocalDatabaseManager* After = OpenShop(*S);
  EXPECT_EQ(DumpTable(*After, u"Items"), Rows);
  EXPECT_FALSE(VerifyTable(*After, u"Items", false));
}

// An OPTIMIZE copy's files are created new: a file or link already standing
// under the copy's name is refused and left as it was, its target too.
TEST_F(MaintenanceTest, AMaintenanceCopyNeverTakesOverAPlantedFileOrLink) {
  const fs::path Dir = Folder / "Shop";
  // Lies outside the database folder, so a write that followed the link would show up here.
  const fs::path Target = Folder / "target.txt";
  for (const bool AsLink : {true, false}) {
    SCOPED_TRACE(AsLink ? "link" : "file");
    { std::ofstream(Target, std::ios::binary) << "keep"; }
    const fs::path Planted = Dir / "Planted.VODTbl";
    if (AsLink) fs::create_symlink(Target, Planted);
    else fs::copy_file(Target, Planted);
    TVODBaseTable* Table =
        Shop->Catalog()->FindTable(*Shop->Catalog()->DefaultSchema(), u"Items", nullptr, true, false);
    std::unique_ptr<TVODConfigObject> Member =
        Shop->Catalog()->DefaultSchema()->Tables().GetNewObject(Session->CurrentUser());
    std::unique_ptr<TVODBaseTable> Copy(static_cast<TVODBaseTable*>(Member.release()));
    Copy->Assign(*Table, true);
    Copy->SetTemporary(false);
    Copy->SetMaintenance(true);
    // Gives the copy the name whose table file is already planted.
    Copy->SetName(u"Planted");
    {
      TVODTableManager CopyManager(*Shop, *Copy);
      EXPECT_THROW(CopyManager.Open(false), std::exception);
    }
    // Neither kind may have been replaced by the other.
    EXPECT_EQ(fs::is_symlink(Planted), AsLink);
    std::ifstream In(Planted, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), "keep");
    std::ifstream Kept(Target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(Kept), {}), "keep");
    // Removes the link itself, not its target, and frees the name for the next round, where
    // copy_file would fail on an existing file.
    fs::remove(Planted);
  }
  // With nothing planted the copy is made, and OPTIMIZE still completes.
  EXPECT_TRUE(OptimizeTable(*Shop, u"Items", u""));
}

}  // namespace
