// Cached updates as a cursor's caller sees them: the session keeps the
// private copies, the cursor hands out the copy's cursor and applies or
// drops what was changed there.
#include <gtest/gtest.h>

#include "engine/execution/engine_test_support.h"
#include "engine/execution/local_cursor.h"
#include "engine/managers/admin_test_util.h"

using namespace managers_test;

namespace {

class CursorCachedUpdatesTest : public exec_test::EngineTest {
 protected:
  CursorCachedUpdatesTest() {
    AddKeyedTable(*Shop, u"Docs", {{u"DocNo", 6}, {u"Total", 6}});
    AddKeyedTable(*Shop, u"DocLines", {{u"LineId", 6}, {u"DocNo", 6}, {u"Qty", 6}});
    Run(u"INSERT INTO Docs (DocNo, Total) VALUES (1, 30)");
    Run(u"INSERT INTO DocLines (LineId, DocNo, Qty) VALUES (1, 1, 10), (2, 1, 10), (3, 1, 10)");
  }

  // A cursor of the session that closes its table when freed.
  std::unique_ptr<TVODLocalCursor> Open(const std::u16string& Table) {
    TVODVirtualTableManager* M = Shop->OpenSchemaObject(u"", Table, false);
    auto C = OpenLocalCursor(*M, &SessionEvaluationOf(*Session).ExprEvaluator(), Table, false, true, false);
    C->SetClosesTable(true);
    return C;
  }

  static int32_t Position(TVODCursor& C, const std::u16string& Name) {
    for (int32_t I = 0; I < C.CursorColumns().Count(); ++I)
      if (C.CursorColumns().CursorColumn(I)->SourceColumn()->Name() == Name)
        return C.CursorColumns().CursorColumn(I)->SourceColumn()->Position();
    ADD_FAILURE() << "no column";
    return 0;
  }

  // Sets Column of the row whose first column is Key; an empty Column
  // deletes the row, a missing key inserts one.
  static void Change(TVODCursor& C, int32_t Key, const std::u16string& Column, int32_t Value) {
    std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
    const int32_t KeyAt = C.CursorColumns().CursorColumn(0)->SourceColumn()->Position();
    for (C.First(); !C.EoF(); C.Next()) {
      C.GetCurrentRow(*Row, false);
      if (Row->Status() != 0 || Row->Values().Items(KeyAt)->AsInteger() != Key) continue;
      if (Column.empty()) {
        ASSERT_TRUE(C.Delete(*Row));
      } else {
        Row->Values().Items(Position(C, Column))->SetAsInteger(Value);
        ASSERT_TRUE(C.Update(*Row));
      }
      return;
    }
    C.InitializeRow(*Row);
    Row->Values().Items(KeyAt)->SetAsInteger(Key);
    Row->Values().Items(Position(C, Column))->SetAsInteger(Value);
    ASSERT_TRUE(C.Insert(*Row));
  }
};

TEST_F(CursorCachedUpdatesTest, ADocumentWithLinesIsCachedThenAppliedOrCancelled) {
  auto Docs = Open(u"Docs");
  auto Lines = Open(u"DocLines");
  const std::vector<int32_t> Before = {1, 1, 10, 2, 1, 10, 3, 1, 10};
  const std::vector<int32_t> After = {1, 1, 10, 2, 1, 25, 4, 0, 40};
  auto Edit = [&](TVODCursor& DocsCache, TVODCursor& LinesCache) {
    Change(DocsCache, 1, u"Total", 45);
    Change(LinesCache, 2, u"Qty", 25);
    Change(LinesCache, 3, u"", 0);
    Change(LinesCache, 4, u"Qty", 40);
  };

  // Cancel: the cache shows the changes, the real tables never do.
  TVODCursor* DocsCache = Docs->StartCachedUpdates();
  TVODCursor* LinesCache = Lines->StartCachedUpdates();
  ASSERT_NE(LinesCache, nullptr);
  EXPECT_EQ(Rows(*LinesCache), Before);
  Edit(*DocsCache, *LinesCache);
  EXPECT_EQ(Rows(*LinesCache), After);
  EXPECT_EQ(Rows(*Lines), Before);
  Lines->CancelCachedUpdates();
  Docs->CancelCachedUpdates();
  Lines->ApplyCachedUpdates(false, false);  // nothing left to apply
  EXPECT_EQ(Rows(*Lines), Before);
  EXPECT_EQ(Rows(*Docs), (std::vector<int32_t>{1, 30}));

  // Starting again reloads the same copy from the real table, then apply.
  EXPECT_EQ(Lines->StartCachedUpdates(), LinesCache);
  EXPECT_EQ(Docs->StartCachedUpdates(), DocsCache);
  EXPECT_EQ(Rows(*LinesCache), Before);
  Edit(*DocsCache, *LinesCache);
  Docs->ApplyCachedUpdates(false, false);
  Lines->ApplyCachedUpdates(false, false);
  EXPECT_EQ(Rows(*Lines), After);
  EXPECT_EQ(Rows(*Docs), (std::vector<int32_t>{1, 45}));
  EXPECT_EQ(Column(u"Qty", u"DocLines"), (std::vector<int32_t>{10, 25, 40}));
  // Applied once only.
  Lines->ApplyCachedUpdates(false, false);
  EXPECT_EQ(Rows(*Lines), After);
}

TEST_F(CursorCachedUpdatesTest, RefusalsAndFailuresLeaveTheRealTableAlone) {
  // No primary key of its own columns.
  {
    auto Items = Open(u"Item");
    EXPECT_EQ(ErrorOf([&] { Items->StartCachedUpdates(); }),
              "ZodadudAV Error #1307 Error caching updates for the cursor Item (Cursor does not have access to a "
              "primary key for the underlying table, view, or query)");
  }
  // A read-only cursor may cache but not apply; the cache stays.
  {
    TVODVirtualTableManager* M = Shop->OpenSchemaObject(u"", u"DocLines", false);
    auto ReadOnly = OpenLocalCursor(*M, &SessionEvaluationOf(*Session).ExprEvaluator(), u"DocLines", true, true, false);
    ReadOnly->SetClosesTable(true);
    TVODCursor* Cache = ReadOnly->StartCachedUpdates();
    Change(*Cache, 1, u"Qty", 99);
    EXPECT_NE(ErrorOf([&] { ReadOnly->ApplyCachedUpdates(false, false); }), "");
    EXPECT_EQ(Column(u"Qty", u"DocLines"), (std::vector<int32_t>{10, 10, 10}));
    EXPECT_EQ(Rows(*Cache)[2], 99);
  }
  // An update of a row that went meanwhile fails the whole apply and
  // keeps the cache for a retry that skips it.
  auto Lines = Open(u"DocLines");
  TVODCursor* Cache = Lines->StartCachedUpdates();
  Change(*Cache, 2, u"Qty", 50);
  Change(*Cache, 5, u"Qty", 5);
  Run(u"DELETE FROM DocLines WHERE LineId = 2");
  EXPECT_EQ(ErrorOf([&] { Lines->ApplyCachedUpdates(false, false); }).substr(0, 21), "ZodadudAV Error #1305");
  EXPECT_EQ(Column(u"LineId", u"DocLines"), (std::vector<int32_t>{1, 3}));
  Lines->ApplyCachedUpdates(true, false);
  EXPECT_EQ(Rows(*Lines), (std::vector<int32_t>{1, 1, 10, 3, 1, 10, 5, 0, 5}));
  // The cursor goes with its copy still open.
}

}  // namespace
