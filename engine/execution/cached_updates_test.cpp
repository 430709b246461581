#include "engine/execution/cached_updates.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/execution/local_cursor.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/admin_test_util.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

TVODTableManager& TableBehind(TVODLocalCursor& Cursor) { return static_cast<TVODTableManager&>(Cursor.TableManager()); }

// Sets one integer column of the row whose first column is Key.
void SetColumn(TVODTableManager& T, int32_t Key, const std::u16string& Column, int32_t Value) {
  const std::u16string KeyName = static_cast<TVODColumn*>(T.Table().Columns().Objects(1))->Name();
  for (int32_t Number = 1; Number <= T.GetPhysicalRowCount(); ++Number) {
    RowBuffer Row(T);
    if (!T.GetRowByNumber(Number, *Row.Slot) || Row.Slot->Status() != 0) continue;
    Row.Values->SetRow(Row.Slot.get());
    if (Row[KeyName].AsInteger() != Key) continue;
    int32_t Counter = Row.Slot->UpdateCounter();
    if (Column.empty()) {
      T.Delete(&T, *Row.Values, Number, Row.Slot->Version(), Counter);
    } else {
      Row[Column].SetAsInteger(Value);
      T.Update(&T, *Row.Values, Number, Row.Slot->Version(), Counter);
    }
    return;
  }
  ADD_FAILURE() << "no row " << Key;
}

class CachedUpdatesTest : public ::testing::Test {
 protected:
  CachedUpdatesTest() {
    OpenAndLogin(*Session);
    AddDatabase(*Session, u"Shop", u"Shop");
    Shop = OpenShop(*Session);
    AddKeyedTable(*Shop, u"Docs", {{u"DocNo", 6}, {u"Total", 6}});
    AddKeyedTable(*Shop, u"DocLines", {{u"LineId", 6}, {u"DocNo", 6}, {u"Qty", 6}});
    AddTable(*Shop, u"Items", {u"Code", u"Qty"});
    auto& Docs = TableOf(*Shop, u"Docs");
    PutRow(Docs, {{u"DocNo", 1}, {u"Total", 30}});
    Docs.Close(false, true, true);
    auto& Lines = TableOf(*Shop, u"DocLines");
    for (int32_t i = 1; i <= 3; ++i) PutRow(Lines, {{u"LineId", i}, {u"DocNo", 1}, {u"Qty", 10}});
    Lines.Close(false, true, true);
  }

  std::unique_ptr<TVODLocalCursor> RealCursor(const std::u16string& Table) {
    TVODVirtualTableManager* M = Shop->OpenSchemaObject(u"", Table, false);
    Managers.push_back(M);
    return OpenLocalCursor(*M, nullptr, Table, false, true, false);
  }

  ~CachedUpdatesTest() override {
    for (TVODVirtualTableManager* M : Managers) M->Close(false, true, true);
  }

  qvs_test::TempFolder Folder;
  std::u16string Path = U16(Folder.str());
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* Session = NewSession(*Engine, {Path});
  TVODLocalDatabaseManager* Shop = nullptr;
  std::vector<TVODVirtualTableManager*> Managers;
};

TEST_F(CachedUpdatesTest, ADocumentAndItsLinesAreEditedAppliedAndCancelledAsAWhole) {
  TVODCachedUpdatesManager Manager(Engine.get(), Session);
  auto Docs = RealCursor(u"Docs");
  auto Lines = RealCursor(u"DocLines");
  auto DocsCache = Manager.StartCachingCursor(*Docs);
  auto LinesCache = Manager.StartCachingCursor(*Lines);
  // Two cursors, one cache session.
  EXPECT_TRUE(Manager.Opened());
  Manager.LoadCursor(*Docs, *DocsCache);
  Manager.LoadCursor(*Lines, *LinesCache);
  EXPECT_EQ(Dump(TableBehind(*LinesCache)), Dump(TableBehind(*Lines)));
  EXPECT_EQ(TableBehind(*LinesCache).PublishedUpdatesSize(), 0);  // loading logs nothing

  // Edit in the cache: the real tables do not see it.
  SetColumn(TableBehind(*DocsCache), 1, u"Total", 45);
  SetColumn(TableBehind(*LinesCache), 2, u"Qty", 25);
  SetColumn(TableBehind(*LinesCache), 3, u"", 0);
  PutRow(TableBehind(*LinesCache), {{u"LineId", 4}, {u"DocNo", 1}, {u"Qty", 10}});
  const auto Before = DumpTable(*Shop, u"DocLines");
  EXPECT_EQ(Before.size(), 3u);
  Manager.ApplyUpdates(*DocsCache, TableBehind(*Docs), false);
  Manager.ApplyUpdates(*LinesCache, TableBehind(*Lines), false);
  EXPECT_EQ(DumpTable(*Shop, u"Docs"), (std::vector<std::string>{"DocNo=1;Total=45;"}));
  EXPECT_EQ(DumpTable(*Shop, u"DocLines"),
            (std::vector<std::string>{"LineId=1;DocNo=1;Qty=10;", "LineId=2;DocNo=1;Qty=25;", "LineId=4;DocNo=1;Qty=10;"}));
  EXPECT_EQ(TableBehind(*LinesCache).PublishedUpdatesSize(), 0);

  // Cancel: the changes go, the real table stays.
  SetColumn(TableBehind(*LinesCache), 1, u"Qty", 99);
  Manager.DiscardUpdatesForCursor(*LinesCache);
  Manager.ApplyUpdates(*LinesCache, TableBehind(*Lines), false);
  EXPECT_EQ(DumpTable(*Shop, u"DocLines")[0], "LineId=1;DocNo=1;Qty=10;");
}

TEST_F(CachedUpdatesTest, ATableWithoutAPrimaryKeyCannotBeCached) {
  TVODCachedUpdatesManager Manager(Engine.get(), Session);
  auto Items = RealCursor(u"Items");
  EXPECT_EQ(ErrorOf([&] { Manager.StartCachingCursor(*Items); }),
            "ZodadudAV Error #1307 Error caching updates for the cursor Items (Cursor does not have access to a primary "
            "key for the underlying table, view, or query)");
}

TEST_F(CachedUpdatesTest, AFailedApplyKeepsTheCacheAndItsLogForARetry) {
  TVODCachedUpdatesManager Manager(Engine.get(), Session);
  auto Lines = RealCursor(u"DocLines");
  auto Cache = Manager.StartCachingCursor(*Lines);
  Manager.LoadCursor(*Lines, *Cache);
  PutRow(TableBehind(*Cache), {{u"LineId", 7}, {u"DocNo", 1}, {u"Qty", 1}});
  SetColumn(TableBehind(*Cache), 2, u"Qty", 50);
  // Meanwhile line 2 goes from the real table.
  SetColumn(TableBehind(*Lines), 2, u"", 0);
  const auto Real = DumpTable(*Shop, u"DocLines");
  const int64_t Logged = TableBehind(*Cache).PublishedUpdatesSize();
  ASSERT_GT(Logged, 0);
  EXPECT_EQ(ErrorOf([&] { Manager.ApplyUpdates(*Cache, TableBehind(*Lines), false); }).substr(0, 21),
            "ZodadudAV Error #1305");
  EXPECT_EQ(DumpTable(*Shop, u"DocLines"), Real);
  EXPECT_EQ(TableBehind(*Cache).PublishedUpdatesSize(), Logged);
  Manager.ApplyUpdates(*Cache, TableBehind(*Lines), true);
  EXPECT_EQ(DumpTable(*Shop, u"DocLines").size(), 3u);  // 1, 3 and the new 7
}

// The manager keeps the stream an apply's records pass through: an apply
// after a larger one must load its own records only, not the tail the
// larger one left behind (here twenty inserts, which would come back as
// duplicate keys).
TEST_F(CachedUpdatesTest, AnApplyAfterALargerOneAppliesOnlyItsOwnRecords) {
  TVODCachedUpdatesManager Manager(Engine.get(), Session);
  auto Lines = RealCursor(u"DocLines");
  auto Cache = Manager.StartCachingCursor(*Lines);
  Manager.LoadCursor(*Lines, *Cache);
  for (int32_t i = 10; i < 30; ++i) PutRow(TableBehind(*Cache), {{u"LineId", i}, {u"DocNo", 1}, {u"Qty", 1}});
  Manager.ApplyUpdates(*Cache, TableBehind(*Lines), false);
  ASSERT_EQ(DumpTable(*Shop, u"DocLines").size(), 23u);
  SetColumn(TableBehind(*Cache), 10, u"Qty", 5);
  Manager.ApplyUpdates(*Cache, TableBehind(*Lines), false);
  const auto Rows = DumpTable(*Shop, u"DocLines");
  ASSERT_EQ(Rows.size(), 23u);
  EXPECT_NE(std::find(Rows.begin(), Rows.end(), "LineId=10;DocNo=1;Qty=5;"), Rows.end());
  EXPECT_EQ(TableBehind(*Cache).PublishedUpdatesSize(), 0);
  // A cache with nothing logged applies nothing, and the next apply still works.
  Manager.ApplyUpdates(*Cache, TableBehind(*Lines), false);
  SetColumn(TableBehind(*Cache), 11, u"", 0);
  Manager.ApplyUpdates(*Cache, TableBehind(*Lines), false);
  EXPECT_EQ(DumpTable(*Shop, u"DocLines").size(), 22u);
}

}  // namespace

// A long session caches one document after another (a merge of thousands);
// each copy's table has to go with its cursor, or the cache's schema fills
// up at its table limit and the session can cache no more.
TEST_F(CachedUpdatesTest, EachCopysTableGoesWithItsCursor) {
  TVODCachedUpdatesManager Manager(Engine.get(), Session);
  auto Lines = RealCursor(u"DocLines");
  auto TablesInCache = [&] {
    return Manager.CacheSession()->CacheDatabaseManager()->Catalog()->DefaultSchema()->Tables().Count();
  };
  for (int i = 0; i < 3; ++i) {
    auto Cache = Manager.StartCachingCursor(*Lines);
    Manager.LoadCursor(*Lines, *Cache);
    PutRow(TableBehind(*Cache), {{u"LineId", 10 + i}, {u"DocNo", 1}, {u"Qty", 1}});
    EXPECT_EQ(TablesInCache(), 1);
    Manager.ApplyUpdates(*Cache, TableBehind(*Lines), false);
  }
  EXPECT_EQ(TablesInCache(), 0);
  EXPECT_EQ(DumpTable(*Shop, u"DocLines").size(), 6u);
  // A copy after the drops still gets a table of its own.
  auto Again = Manager.StartCachingCursor(*Lines);
  EXPECT_EQ(TablesInCache(), 1);
}
