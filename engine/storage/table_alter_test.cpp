// ALTER TABLE's storage steps: the old table in one folder, the manager of
// the new definition over new files in another, as the database manager
// opens them.

#include "engine/storage/table_alter.h"

#include <gtest/gtest.h>

#include "engine/foundation/data_types.h"
#include "engine/storage/table_manager_test_util.h"
#include "engine/storage/table_updates.h"
#include "engine/storage/index_manager.h"
#include "engine/foundation/string_utils.h"

using namespace table_test;

namespace {

// Goods: Code VARCHAR(10) primary key, Qty INTEGER, Label VARCHAR(10),
// Serial INTEGER identity. The altered definition (New) turns Label into
// Amount INTEGER, keeps Code, Qty and Serial, and may add a unique key on Qty.
class GoodsCatalog : public TableFixture {
 public:
  // Builds either side of one alteration, so the two definitions differ only where the flags say.
  // Amount takes the very place Label had, which is what lets the positions set at the end point
  // each new column at its old one.
  GoodsCatalog(bool Altered, bool UniqueQty, bool Published) {
    auto T = NewTable(u"Goods");
    TVODColumn* Code = AddColumn(*T, u"Code", kTypeChar, 10);
    TVODColumn* Qty = AddColumn(*T, u"Qty", kTypeInteger);
    AddColumn(*T, Altered ? u"Amount" : u"Label", Altered ? kTypeInteger : kTypeChar, Altered ? 0 : 10);
    TVODColumn* Serial = AddColumn(*T, u"Serial", kTypeInteger);
    Serial->SetIdentity(true);
    TVODIndex* Index = AddIndex(*T, u"GoodsKey", 1, {Code});
    TVODConstraint* Key = Keep(*T, AddConstraint(*T, u"GoodsKey", 1, {Code}));
    Key->SetEnforcingIndex(Index);
    Index->SetOwnerConstraint(Key);
    if (UniqueQty) {
      TVODIndex* QtyIndex = AddIndex(*T, u"QtyKey", 3, {Qty});
      UniqueKey = Keep(*T, AddConstraint(*T, u"QtyKey", 3, {Qty}));
      UniqueKey->SetID(900);
      UniqueKey->SetEnforcingIndex(QtyIndex);
      QtyIndex->SetOwnerConstraint(UniqueKey);
    }
    T->SetIsPublished(Published);
    ShopCatalog::Finish(*T, 1);
    // The schema takes the table over here; Goods is only a pointer to it, good for as long as
    // this catalog lives, and T must not be used after this.
    Goods = AddToSchema(std::move(T));
    // Every column of the new definition came from the same place.
    for (int32_t i = 0; i < Goods->Columns().Count(); ++i) Goods->Columns().Column(i)->SetOldPosition(i);
  }
  // GoogleTest's Test class leaves TestBody pure virtual; an empty one lets the fixture be a plain
  // member of Side instead of a test of its own.
  void TestBody() override {}
  TVODConfig& Cfg() { return Config; }

  TVODBaseTable* Goods = nullptr;
  // Stays null unless the definition was asked for the unique key on Qty.
  TVODConstraint* UniqueKey = nullptr;
};

// One side of an alteration with its own folder, catalog and database. The order of the members
// matters: Db is built from the catalog's configuration and the folder's path, so both must come
// before it, and it is destroyed before them.
struct Side {
  Side(bool Altered, bool UniqueQty = false, bool Published = false)
      : Catalog(Altered, UniqueQty, Published), Db(Catalog.Cfg(), U(Tmp.path())) {}
  // Opens the table at the first call and keeps the manager. A test can therefore still change the
  // definition, such as its alter state, between making the side and first calling this. After the
  // managers are closed, Opened must be set back to null, or the old pointer is handed out again.
  TVODTableManager& M() {
    if (Opened == nullptr) Opened = &Db.Open(*Catalog.Goods);
    return *Opened;
  }
  // Fills Label, so it fits only the old definition. Serial is left to the identity. The returned
  // numbers are what Remove and the later reads find the row by.
  StoredRow Insert(const std::u16string& Code, int32_t Qty, const std::u16string& Label) {
    RowBuffer Row(M());
    Row[u"Code"].SetAsString(Code);
    Row[u"Qty"].SetAsInteger(Qty);
    Row[u"Label"].SetAsString(Label);
    StoredRow S;
    EXPECT_TRUE(M().Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter));
    return S;
  }
  // Reads the row again by its slot and deletes it with the version and counter found there, so
  // only the slot number of S has to be current.
  void Remove(const StoredRow& S) {
    RowBuffer Row(M());
    M().GetRowByNumber(S.Number, *Row.Slot);
    Row.Values->SetRow(Row.Slot.get());
    int32_t Counter = Row.Slot->UpdateCounter();
    EXPECT_TRUE(M().Delete(this, *Row.Values, S.Number, Row.Slot->Version(), Counter));
  }
  // Slot number -> "Code:Qty:Amount#RowID", deleted slots as "-".
  std::vector<std::u16string> Slots() {
    std::vector<std::u16string> Out;
    // Slots count from 1, and the physical count includes deleted ones; going by the live count
    // would miss the last rows of a table with holes.
    for (int32_t N = 1; N <= M().GetPhysicalRowCount(); ++N) {
      RowBuffer Row(M());
      M().GetRowByNumber(N, *Row.Slot);
      if (Row.Slot->Status() == 1) {
        Out.push_back(u"-");
        continue;
      }
      Row.Values->SetRow(Row.Slot.get());
      // Amount exists only in the altered definition, so this listing is for the new side.
      TVODValue& Amount = Row[u"Amount"];
      Out.push_back(Row[u"Code"].AsString() + u":" + Row[u"Qty"].AsString() + u":" +
                    (Amount.Null() ? u"NULL" : Amount.AsString()) + u"#" + Row[u"__RowID"].AsString());
    }
    return Out;
  }

  qvs_test::TempFolder Tmp;
  GoodsCatalog Catalog;
  FakeDatabase Db;
  TVODTableManager* Opened = nullptr;
};

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::u16string& Text, const std::u16string& Prefix) { return Text.rfind(Prefix, 0) == 0; }

// Of the labels, 12 and 7 convert to integers and oops does not, so D arrives with NULL. B's x
// would fail as well, but its row is deleted before the rebuild and must not be converted at all.
TEST(TableAlter, FullRebuildKeepsLiveRowsAndTheirIDs) {
  Side Old(false, false, true);
  Old.Insert(u"A", 1, u"12");
  StoredRow B = Old.Insert(u"B", 2, u"x");
  Old.Insert(u"C", 3, u"7");
  Old.Remove(B);
  // Inserted after the delete, D gets the freed slot 2 but the new row ID 4. Slot order and ID
  // order now differ, so a rebuild that numbered the rows afresh would show.
  Old.Insert(u"D", 4, u"oops");
  Side New(true, false, true);
  ASSERT_TRUE(AlterTable(Old.M(), New.M()));
  New.M().Write(true);
  // Only live rows, in slot order (D took B's slot), IDs kept.
  EXPECT_EQ(New.Slots(), (std::vector<std::u16string>{u"A:1:12#1", u"D:4:NULL#4", u"C:3:7#3"}));
  // Each side has a session of its own here, and the conversion messages arrive in the old one.
  // Exactly one line is expected: a second would mean the deleted row B was converted too.
  const std::vector<std::u16string>& Log = Old.Db.SessionFake.Log;
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_TRUE(StartsWith(Log[0], u"The value for the Amount column has been set to NULL for the row D due to an "
                                 u"error (")) << ToUtf8(Log[0]);
  // The published updates and LastTimeStamp came along.
  EXPECT_EQ(New.M().GetPublishedUpdatesManager()->LastNumber(), Old.M().GetPublishedUpdatesManager()->LastNumber());
  EXPECT_EQ(New.M().GetPublishedUpdatesManager()->LastTimeStamp(),
            Old.M().GetPublishedUpdatesManager()->LastTimeStamp());
  // The last ID given out is 4, D's. Were it not carried over, a later insert could give out an ID
  // that a kept row already has.
  EXPECT_EQ(New.M().GetRowsetManager()->LastRowID(), Old.M().GetRowsetManager()->LastRowID());
}

TEST(TableAlter, SlotCopyKeepsSlotNumbersAndReusesDeletedSlots) {
  Side Old(false);
  Old.Insert(u"A", 1, u"5");
  StoredRow B = Old.Insert(u"B", 2, u"6");
  Old.Insert(u"C", 3, u"7");
  Old.Remove(B);
  Side New(true);
  // Set before the new manager is first opened. With asRebuildAllIndexes the old index file is not
  // copied, so the primary key has to be built from the rows in their new slots.
  New.Catalog.Goods->SetAlterState({asRebuild, asRebuildRows, asRebuildIndexes, asRebuildAllIndexes});
  ASSERT_TRUE(AlterRows(Old.M(), New.M()));
  ASSERT_TRUE(AlterIndexes(Old.M(), New.M()));
  New.M().Write(true);
  // Unlike the full rebuild, the copy leaves the hole at slot 2 where it was, so C stays in slot
  // 3.
  EXPECT_EQ(New.Slots(), (std::vector<std::u16string>{u"A:1:5#1", u"-", u"C:3:7#3"}));
  // Only live rows count: three slots, one of them deleted, give 2.
  EXPECT_EQ(New.M().GetRowCount(), 2);
  // The free chain came along: the next row takes slot 2.
  RowBuffer Row(New.M());
  Row[u"Code"].SetAsString(u"E");
  StoredRow E;
  ASSERT_TRUE(New.M().Insert(*Row.Values, E.Number, E.Version, E.UpdateCounter));
  EXPECT_EQ(E.Number, 2);
  // The rebuilt primary key finds the copied rows.
  RowBuffer Probe(New.M());
  Probe[u"Code"].SetAsString(u"C");
  // Index 0 is the primary key, the first index the catalog adds.
  EXPECT_TRUE(New.M().SearchIndexRow(*Probe.Slot, *Probe.Values, false, 0));
}

// A and C share Qty 1. The rows are taken in slot order, so A's key goes in first and C is the row
// that fails.
TEST(TableAlter, UniqueKeyOverEqualValuesFailsOnTheLaterRow) {
  Side Old(false);
  Old.Insert(u"A", 1, u"5");
  Old.Insert(u"B", 2, u"6");
  Old.Insert(u"C", 1, u"7");
  Side New(true, true);
  New.Catalog.Goods->SetAlterState({asRebuild, asRebuildRows, asRebuildIndexes, asConstraintsAltered,
                                    asKeyConstraintAdded});
  // Copying the rows checks no keys, so the equal values pass here and are met only when
  // AlterConstraints builds the unique index.
  ASSERT_TRUE(AlterRows(Old.M(), New.M()));
  EVODException E = EngineError([&] { AlterConstraints(Old.M(), New.M()); });
  EXPECT_EQ(E.ErrorCode(), 1004);
  // One session runs both managers in the engine; here the new side logs.
  const std::vector<std::u16string>& Log = New.Db.SessionFake.Log;
  ASSERT_FALSE(Log.empty());
  // The last line is the one that matters, and it has to name the row by its primary key, C, not
  // by the repeated Qty value.
  EXPECT_TRUE(StartsWith(Log.back(), u"The alteration could not complete due to an error with the row C (")) << ToUtf8(Log.back());
  // The old table is as it was.
  EXPECT_EQ(Old.M().GetRowCount(), 3);
}

// AlterIndexes is not called here: AlterConstraints by itself has to leave both the primary key
// and the new unique key filled.
TEST(TableAlter, AddedUniqueKeyOverDistinctValuesIsBuiltWithTheOtherIndexes) {
  Side Old(false);
  Old.Insert(u"A", 3, u"5");
  Old.Insert(u"B", 1, u"6");
  Side New(true, true);
  New.Catalog.Goods->SetAlterState({asRebuild, asRebuildRows, asRebuildIndexes, asConstraintsAltered,
                                    asKeyConstraintAdded});
  ASSERT_TRUE(AlterRows(Old.M(), New.M()));
  ASSERT_TRUE(AlterConstraints(Old.M(), New.M()));
  New.M().Write(true);
  const int32_t QtyKey = New.Catalog.Goods->Indexes().FindByName(u"QtyKey", true)->Position();
  for (int32_t Index : {0, QtyKey}) {
    TVODRowsetRow Row(*New.M().GetRowsetManager());
    ASSERT_TRUE(New.M().FirstIndexRow(Row, Index));
    // FirstIndexRow already stands on a row, so the count starts at 1 and the loop adds only the
    // ones after it.
    int32_t Count = 1;
    while (New.M().NextIndexRow(Row, Index)) ++Count;
    EXPECT_EQ(Count, 2) << Index;
  }
  RowBuffer Probe(New.M());
  // Qty 1 belongs to B, the later row, whose key sorts before A's 3.
  Probe[u"Qty"].SetAsInteger(1);
  EXPECT_TRUE(New.M().SearchIndexRow(*Probe.Slot, *Probe.Values, false, QtyKey));
}

TEST(TableAlter, IdentityRestartContinuesFromTheSeed) {
  Side Old(false);
  Old.Insert(u"A", 1, u"5");
  auto* Serial = static_cast<TVODColumn*>(Old.Catalog.Goods->Columns().FindByName(u"Serial", true));
  Serial->SetSeedValue(100);
  Serial->SetAlterRestartIdentity(true);
  // The table's own definition is passed as the new one, since only the identity's counter is to
  // change and no files are copied.
  ASSERT_TRUE(AlterIdentityColumns(Old.M(), *Old.Catalog.Goods));
  StoredRow B = Old.Insert(u"B", 2, u"6");
  RowBuffer Row(Old.M());
  Old.M().GetRowByNumber(B.Number, *Row.Slot);
  Row.Values->SetRow(Row.Slot.get());
  // The restart makes the seed the last value used, not the next one: the insert adds the
  // increment to it first. With seed 100 and an increment of 1 the next row would get 101.
  EXPECT_EQ(Row[u"Serial"].AsInteger(), 100 + Serial->IncrementValue());
}

TEST(TableAlter, NewCheckSumReachesEveryHeader) {
  Side Old(false, false, true);
  Old.Insert(u"A", 1, u"5");
  // Any value other than the present sum will do; one more is certain to differ.
  const uint32_t NewSum = Old.Catalog.Goods->CheckSum() + 1;
  SetTableCheckSum(Old.M(), NewSum);
  Old.M().Write(true);
  Old.Db.Managers.CloseAll();
  // Without this, M() would return the manager that was just closed. Opened again, a file takes
  // its sum from the header on disk, and its header check refuses one that differs from the
  // table's.
  Old.Opened = nullptr;
  for (TVODTableFileManager* File : Old.M().FileSet()) EXPECT_EQ(File->CheckSum(), NewSum);
  EXPECT_EQ(Old.M().GetRowCount(), 1);
}

// Stock: Code VARCHAR(10) primary key, Qty INTEGER and Label VARCHAR(10)
// each with a plain index. The alterations: a column Extra added at the end
// with a unique key of its own (an identity, so its keys differ), or Label
// widened to 20, which alters its index.
enum class TStockShape { Old, ExtraKeyed, WiderLabel };

class StockCatalog : public TableFixture {
 public:
  // The index IDs are the same in every shape, because the copy of the index file matches old
  // trees to new indexes by ID. An index whose ID changed between the sides would not find its
  // tree.
  explicit StockCatalog(TStockShape Shape) {
    auto T = NewTable(u"Stock");
    TVODColumn* Code = AddColumn(*T, u"Code", kTypeChar, 10);
    TVODColumn* Qty = AddColumn(*T, u"Qty", kTypeInteger);
    TVODColumn* Label = AddColumn(*T, u"Label", kTypeChar, Shape == TStockShape::WiderLabel ? 20 : 10);
    // Index IDs fixed first: constraints find their indexes by ID.
    TVODIndex* Key = AddIndex(*T, u"StockKey", 1, {Code});
    Key->SetID(801);
    TVODConstraint* Primary = Keep(*T, AddConstraint(*T, u"StockKey", 1, {Code}));
    Primary->SetEnforcingIndex(Key);
    Key->SetOwnerConstraint(Primary);
    AddIndex(*T, u"ByQty", 0, {Qty})->SetID(802);
    TVODIndex* ByLabel = AddIndex(*T, u"ByLabel", 0, {Label});
    ByLabel->SetID(803);
    // Marks the index as one to build from the rows; its ID still matches an old tree, which must
    // not be taken over.
    if (Shape == TStockShape::WiderLabel) ByLabel->SetAltered(true);
    if (Shape == TStockShape::ExtraKeyed) {
      TVODColumn* Extra = AddColumn(*T, u"Extra", kTypeInteger);
      Extra->SetIdentity(true);
      TVODIndex* ExtraIndex = AddIndex(*T, u"ExtraKey", 3, {Extra});
      ExtraIndex->SetID(804);
      TVODConstraint* Unique = Keep(*T, AddConstraint(*T, u"ExtraKey", 3, {Extra}));
      Unique->SetID(904);
      Unique->SetEnforcingIndex(ExtraIndex);
      ExtraIndex->SetOwnerConstraint(Unique);
    }
    ShopCatalog::Finish(*T, 1);
    Stock = AddToSchema(std::move(T));
    for (int32_t i = 0; i < Stock->Columns().Count(); ++i) {
      TVODColumn* Column = Stock->Columns().Column(i);
      // Extra has no column in the old table to be read from, so it gets -1. It stands last, and
      // the others keep their positions.
      Column->SetOldPosition(Column->Name() == u"Extra" ? -1 : i);
    }
  }
  void TestBody() override {}
  TVODConfig& Cfg() { return Config; }

  TVODBaseTable* Stock = nullptr;
};

// The counterpart of Side for the Stock table, with the same order of members and the same opening
// at first use.
struct StockSide {
  explicit StockSide(TStockShape Shape) : Catalog(Shape), Db(Catalog.Cfg(), U(Tmp.path())) {}
  TVODTableManager& M() {
    if (Opened == nullptr) Opened = &Db.Open(*Catalog.Stock);
    return *Opened;
  }
  // Looked up by name because the shapes do not all have the same indexes. The name must exist in
  // this side's definition.
  int32_t IndexNumber(const std::u16string& Name) {
    return Catalog.Stock->Indexes().FindByName(Name, true)->Position();
  }
  // The row numbers in the order of an index.
  std::vector<int32_t> InOrder(const std::u16string& Index) {
    std::vector<int32_t> Rows;
    TVODRowsetRow Row(*M().GetRowsetManager());
    if (!M().FirstIndexRow(Row, IndexNumber(Index))) return Rows;
    // The body runs before the first step, as FirstIndexRow has already found a row; an empty
    // index has returned an empty list above. Since AlterRows keeps slot numbers, these lists can
    // be compared between the two sides.
    do Rows.push_back(Row.Number());
    while (M().NextIndexRow(Row, IndexNumber(Index)));
    return Rows;
  }
  // Sets one column only, so it suits the indexes here, which have one column each. The value is
  // given as text for integer columns too, as in 999 for Qty.
  bool Has(const std::u16string& Index, const std::u16string& Column, const std::u16string& Value) {
    RowBuffer Probe(M());
    Probe[Column].SetAsString(Value);
    return M().SearchIndexRow(*Probe.Slot, *Probe.Values, false, IndexNumber(Index));
  }

  qvs_test::TempFolder Tmp;
  StockCatalog Catalog;
  FakeDatabase Db;
  TVODTableManager* Opened = nullptr;
};

bool AnyStatus(const std::vector<std::u16string>& Lines, const std::u16string& Part) {
  for (const std::u16string& Line : Lines)
    if (Line.find(Part) != std::u16string::npos) return true;
  return false;
}

// The indexes the alteration leaves alone come over from the old index file
// with their trees; only the changed ones are built from the rows, and the
// old trees nobody keeps are freed for reuse.
TEST(TableAlter, IndexesLeftAloneAreCopiedWithTheirTrees) {
  // State decides which steps the test runs below. Copied names the indexes that must keep their
  // old trees, Built those that must be made from the rows.
  struct Case {
    TStockShape Shape;
    TVODAlterStates State;
    std::vector<std::u16string> Copied, Built;
  };
  const std::vector<Case> Cases{
      {TStockShape::ExtraKeyed,
       {asRebuild, asRebuildRows, asRebuildIndexes, asColumnsAltered, asColumnAdded, asConstraintsAltered,
        asKeyConstraintAdded},
       {u"StockKey", u"ByQty", u"ByLabel"},
       {u"ExtraKey"}},
      {TStockShape::WiderLabel,
       {asRebuild, asRebuildRows, asRebuildIndexes, asColumnsAltered, asColumnAltered, asIndexesAltered},
       {u"StockKey", u"ByQty"},
       {u"ByLabel"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(static_cast<int>(C.Shape));
    StockSide Old(TStockShape::Old);
    std::vector<StoredRow> Rows;
    // Enough rows for trees of several levels on 2,048-byte pages, some
    // deleted so that the slots and the trees have holes.
    for (int32_t i = 0; i < 600; ++i) {
      RowBuffer Row(Old.M());
      // 7919 and 600 have no common factor, so each code from C0 to C599 comes up once, in
      // scattered order: C0, C119, C238 and so on. The primary key is never violated, and its tree
      // takes inserts all over instead of only at the end.
      Row[u"Code"].SetAsString(u"C" + IntToText((i * 7919) % 600));
      // Only 37 different quantities, and 101 labels below, so the plain indexes hold many rows
      // under equal keys.
      Row[u"Qty"].SetAsInteger(i % 37);
      Row[u"Label"].SetAsString(u"L" + IntToText(i % 101));
      StoredRow S;
      ASSERT_TRUE(Old.M().Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter));
      Rows.push_back(S);
    }
    for (int32_t i = 0; i < 600; i += 5) {
      RowBuffer Row(Old.M());
      Old.M().GetRowByNumber(Rows[static_cast<size_t>(i)].Number, *Row.Slot);
      Row.Values->SetRow(Row.Slot.get());
      int32_t Counter = Row.Slot->UpdateCounter();
      ASSERT_TRUE(Old.M().Delete(&Old, *Row.Values, Rows[static_cast<size_t>(i)].Number, Row.Slot->Version(), Counter));
    }
    // Written out first, so that the old files hold the finished trees before the alteration reads
    // them.
    Old.M().Write(true);

    StockSide New(C.Shape);
    New.Catalog.Stock->SetAlterState(C.State);
    ASSERT_TRUE(AlterRows(Old.M(), New.M()));
    // The added key goes through AlterConstraints alone and the widened label through AlterIndexes
    // alone, so each of the two steps has to bring over the untouched indexes by itself.
    if (C.State.Contains(asIndexesAltered)) {
      ASSERT_TRUE(AlterIndexes(Old.M(), New.M()));
    }
    if (C.State.Contains(asKeyConstraintAdded)) {
      ASSERT_TRUE(AlterConstraints(Old.M(), New.M()));
    }
    // One session runs both managers in the engine; here the old side reports.
    const std::vector<std::u16string>& Statuses = Old.Db.SessionFake.Statuses;
    EXPECT_TRUE(AnyStatus(Statuses, u"Backing up indexes used for constraints"));
    TVODIndexManager& OldIndexes = *Old.M().GetIndexManager();
    TVODIndexManager& NewIndexes = *New.M().GetIndexManager();
    for (const std::u16string& Name : C.Copied) {
      // Building an index reports a status line with its name; no such line means its tree was
      // copied.
      EXPECT_FALSE(AnyStatus(Statuses, Name)) << ToUtf8(Name) << " was built again";
      const TVODIndexHeader& Was = OldIndexes.Header(Old.IndexNumber(Name));
      const TVODIndexHeader& Is = NewIndexes.Header(New.IndexNumber(Name));
      // A copy made page for page leaves a tree's root at its old page number, so the two headers
      // must agree.
      EXPECT_EQ(Is.RootNumber, Was.RootNumber) << ToUtf8(Name);
      EXPECT_EQ(Is.ExternalKeys, Was.ExternalKeys) << ToUtf8(Name);
    }
    for (const std::u16string& Name : C.Built) EXPECT_TRUE(AnyStatus(Statuses, Name)) << ToUtf8(Name);
    New.M().Write(true);

    // Every index of the new files lists the rows as the old ones did.
    const std::vector<int32_t> Live = Old.InOrder(u"StockKey");
    // Every fifth of the 600 rows was deleted, 120 in all, which leaves 480.
    ASSERT_EQ(Live.size(), 480u);
    for (const char16_t* Name : {u"StockKey", u"ByQty", u"ByLabel"})
      EXPECT_EQ(New.InOrder(Name), Old.InOrder(Name)) << ToUtf8(Name);
    if (C.Shape == TStockShape::ExtraKeyed) {
      // The old table has no such index to compare the order with, so only the number of rows is
      // checked.
      EXPECT_EQ(New.InOrder(u"ExtraKey").size(), Live.size());
    }
    bool FoundErrors = false;
    // Repair is off in both passes, so anything wrong in the copied pages is reported and not
    // mended before the second pass looks.
    NewIndexes.VerifyStructure(FoundErrors, false);
    NewIndexes.VerifyContents(FoundErrors, false);
    EXPECT_FALSE(FoundErrors);

    // Reopened, the files take new rows into every index.
    New.Db.Managers.CloseAll();
    New.Opened = nullptr;
    RowBuffer Row(New.M());
    // None of these three values occurs in the earlier rows (quantities end at 36), so finding
    // them shows that this insert reached each index.
    Row[u"Code"].SetAsString(u"NEW");
    Row[u"Qty"].SetAsInteger(999);
    Row[u"Label"].SetAsString(u"Fresh");
    StoredRow S;
    ASSERT_TRUE(New.M().Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter));
    EXPECT_TRUE(New.Has(u"StockKey", u"Code", u"NEW"));
    EXPECT_TRUE(New.Has(u"ByQty", u"Qty", u"999"));
    EXPECT_TRUE(New.Has(u"ByLabel", u"Label", u"Fresh"));
    // An old row must still be found beside the new one. C7 is alive: it came from i = 353, as 353
    // * 7919 leaves 7 when divided by 600, and only multiples of 5 were deleted.
    EXPECT_TRUE(New.Has(u"StockKey", u"Code", u"C7"));
    EXPECT_EQ(New.InOrder(u"ByQty").size(), Live.size() + 1);
  }
}

}  // namespace
