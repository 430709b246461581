// The lock and buffer-statistics lists of a session: two sessions of one
// process, each listing only what it holds.

#include "engine/managers/session_locks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/managers/test_managers_util.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

// One line per lock, such as "Shop|Items|Table|Transaction". A row lock gets its row number
// appended, as in "Shop|Items|Table|Row|2", so that the tests can tell rows apart.
std::vector<std::string> Listed(TVODLocalSessionManager& Session) {
  std::vector<std::string> Out;
  for (const TVODLock& L : Session.GetLocks()) {
    std::string Line = ToUtf8(L.DatabaseName + u"|" + L.ObjectName + u"|" + L.ObjectType + u"|" +
                              LockEntryTypeName(L.LockType));
    if (L.LockType == kLockEntryRow) Line += "|" + std::to_string(L.RowNumber);
    Out.push_back(Line);
  }
  return Out;
}

// Compares whole lines, so a lock on row 20 does not pass for one on row 2.
bool Has(const std::vector<std::string>& Lines, const std::string& Line) {
  return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

class SessionLocksTest : public ::testing::Test {
 protected:
  // Session A creates the database and its table before B opens Shop, so B finds both in place.
  // Items ends up with three rows, Qty 1 to 3, and is closed again, so that a test starts without
  // it held open by either session.
  SessionLocksTest() {
    OpenAndLogin(*A, u"A");
    AddDatabase(*A, u"Shop", u"Shop");
    ShopA = OpenShop(*A);
    AddTable(*ShopA, u"Items", {u"Qty"});
    TVODTableManager& Items = TableOf(*ShopA, u"Items");
    for (int32_t Qty : {1, 2, 3}) InsertRow(Items, {{u"Qty", Qty}});
    Items.Close(false, true, true);
    OpenAndLogin(*B, u"B");
    ShopB = OpenShop(*B);
  }

  // The members are built in this order: the sessions need Engine and Path, and Path needs Folder.
  // Destruction runs backwards, so Engine goes before the folder its files lie in.
  qvs_test::TempFolder Folder;
  std::u16string Path = U16(Folder.str());
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* A = NewSession(*Engine, {Path});
  TestSession* B = NewSession(*Engine, {Path});
  TVODLocalDatabaseManager* ShopA = nullptr;
  TVODLocalDatabaseManager* ShopB = nullptr;
};

TEST_F(SessionLocksTest, EachSessionListsItsOwnTableAndRowLocks) {
  TVODTableManager& Items = TableOf(*ShopA, u"Items");
  // The last argument says whether the lock is kept for the transaction. With false, as here, one
  // ReleaseRowLock takes it off the list; row 3 below is locked with true.
  ASSERT_TRUE(Items.AcquireRowLock(&Items, 2, false));
  ShopB->StartTransaction({u"Items"}, -1);

  const std::vector<std::string> OfA = Listed(*A);
  EXPECT_TRUE(Has(OfA, "Shop|Items|Table|Row|2")) << ::testing::PrintToString(OfA);
  EXPECT_TRUE(Has(OfA, "Shop|Shop|Database|Shared")) << ::testing::PrintToString(OfA);
  EXPECT_FALSE(Has(OfA, "Shop|Items|Table|Transaction"));
  for (const std::string& Line : OfA) EXPECT_EQ(Line.find("Configuration"), std::string::npos) << Line;

  const std::vector<std::string> OfB = Listed(*B);
  EXPECT_TRUE(Has(OfB, "Shop|Items|Table|Transaction")) << ::testing::PrintToString(OfB);
  EXPECT_FALSE(Has(OfB, "Shop|Items|Table|Row|2"));

  Items.ReleaseRowLock(2);
  EXPECT_FALSE(Has(Listed(*A), "Shop|Items|Table|Row|2"));
  // A row lock kept for the transaction stays held, and listed, after its
  // edit let go of it, until the transaction ends.
  TVODTableManager& ItemsB = TableOf(*ShopB, u"Items");
  ASSERT_TRUE(ItemsB.AcquireRowLock(&ItemsB, 3, true));
  ASSERT_TRUE(ItemsB.ReleaseRowLock(3));
  EXPECT_TRUE(Has(Listed(*B), "Shop|Items|Table|Row|3")) << ::testing::PrintToString(Listed(*B));
  // So does a row the transaction inserted, which holds no byte of the file.
  InsertRow(ItemsB, {{u"Qty", 4}});
  EXPECT_TRUE(Has(Listed(*B), "Shop|Items|Table|Row|4")) << ::testing::PrintToString(Listed(*B));
  // The rollback must clear all three at once: the transaction lock on the table, the kept lock on
  // row 3 and the lock on the inserted row 4.
  ShopB->Rollback();
  const std::vector<std::string> After = Listed(*B);
  EXPECT_FALSE(Has(After, "Shop|Items|Table|Transaction"));
  EXPECT_FALSE(Has(After, "Shop|Items|Table|Row|3"));
  EXPECT_FALSE(Has(After, "Shop|Items|Table|Row|4"));
  ItemsB.Close(false, true, true);
  Items.Close(false, true, true);
}

TEST_F(SessionLocksTest, StatisticsCountEachBufferManagerAndAreCleared) {
  TVODTableManager& Items = TableOf(*ShopA, u"Items");
  for (int Pass = 0; Pass < 2; ++Pass) EXPECT_EQ(ColumnValues(Items, u"Qty"), (std::vector<int32_t>{1, 2, 3}));

  std::vector<TVODStatistics> Stats = A->GetStatistics();
  std::vector<std::string> Names;
  for (const TVODStatistics& S : Stats) {
    EXPECT_EQ(S.DatabaseName, u"Shop");
    EXPECT_EQ(S.TableName, u"Items");
    Names.push_back(ToUtf8(S.BufferManagerName));
    EXPECT_GE(S.MaxBufferSize, S.CurrentBufferSize);
    // Raw counts in ten-thousandths, so 10000 is a ratio of 1. Three hits and one miss would give
    // 0.75, which is 7500.
    EXPECT_GE(S.HitRatio.Raw(), 0);
    EXPECT_LE(S.HitRatio.Raw(), 10000);
  }
  // No BLOB columns and not published: rows and index pages only.
  EXPECT_EQ(Names, (std::vector<std::string>{"Row", "Index page"}));
  const TVODStatistics& Rows = Stats[0];
  EXPECT_GT(Rows.Hits + Rows.Misses, 0);
  EXPECT_GT(Rows.CurrentBufferSize, 0);
  // With only hits or only misses the ratio lies at an end of its range, so the strict bounds are
  // tested only when both were counted.
  if (Rows.Hits > 0 && Rows.Misses > 0) {
    EXPECT_GT(Rows.HitRatio.Raw(), 0);
    EXPECT_LT(Rows.HitRatio.Raw(), 10000);
  }
  // The other session has no table open: nothing of A's shows there.
  EXPECT_TRUE(B->GetStatistics().empty());

  A->ClearStatisticsLocked();
  for (const TVODStatistics& S : A->GetStatistics()) {
    // The table is still open, so buffers may remain in use and the sizes are left out of the sum.
    // Only the counters must be zero, and no access means a ratio of 0.
    EXPECT_EQ(S.Hits + S.Misses + S.Reads + S.BytesRead + S.Writes + S.BytesWritten, 0) << ToUtf8(S.BufferManagerName);
    EXPECT_EQ(S.HitRatio.Raw(), 0);
  }
  Items.Close(false, true, true);
}

}  // namespace
