// The table component: the active index, key searches, ranges,
// master-detail links and index definitions.

#include "engine/components/table.h"

#include <gtest/gtest.h>

#include "engine/components/database.h"
#include "engine/components/dataset_test_support.h"
#include "engine/rows/cursor.h"
#include "platform/data/data_source.h"

using namespace components_test;

namespace {

// Over a local session and over a remote one (the server in a forked
// child), whose key searches and ranges run on the server.
class TableTest : public ShopFixture, public ::testing::WithParamInterface<SessionKind> {
 protected:
  TableTest() : ShopFixture(GetParam().Make, false, GetParam().Remote) {}

  TVODTable& Fruit() {
    TVODTable& T = Table("Items");
    FillFruit(T);
    T.First();
    return T;
  }

  static QString Name(TDataSet& T) { return T.FieldByName("Name")->AsString(); }
};

TEST_P(TableTest, IndexFieldNamesChooseTheIndexThatMatchesAndRefuseOthers) {
  TVODTable& T = Fruit();
  T.SetIndexFieldNames("ItemNo;SqNo");
  EXPECT_EQ(T.Handle()->ActiveIndexName(), u"ItemKey");
  EXPECT_EQ(T.IndexFieldNames(), "ItemNo;SqNo");
  EXPECT_EQ(T.IndexName(), "");
  EXPECT_EQ(T.IndexFieldCount(), 2);
  EXPECT_EQ(MessageOf([&] { T.SetIndexFieldNames("Qty;Name"); }), "No index for fields 'Qty;Name'");
  EXPECT_EQ(T.Handle()->ActiveIndexName(), u"ItemKey");

  T.SetIndexName("ByQty");  // descending
  EXPECT_EQ(T.IndexFieldCount(), 1);
  std::vector<QString> ByQty = Walk(T, "Name");
  EXPECT_EQ(std::vector<QString>(ByQty.begin(), ByQty.begin() + 3),
            (std::vector<QString>{"apple", "banana", "apple2"}));
  // Bookmarks follow the index in use.
  T.First();
  const TBookmark Top = T.GetBookmark();
  T.Last();
  T.GotoBookmark(Top);
  EXPECT_EQ(Name(T), "apple");

  T.SetIndexFieldNames("");
  EXPECT_EQ(T.Handle()->ActiveIndexName(), u"ItemKey");
  // A field list on a closed table is resolved when it opens.
  T.Close();
  T.SetIndexFieldNames("Name");
  T.Open();
  EXPECT_EQ(T.Handle()->ActiveIndexName(), u"ByName");
  EXPECT_EQ(Walk(T, "Name"), (std::vector<QString>{"apple", "apple2", "banana", "cherry"}));
}

TEST_P(TableTest, ARecordsBookmarkFollowsAChangeToAnIndexOfOtherColumns) {
  TVODTable& T = Fruit();
  T.Next();
  T.SetIndexName("ByName");  // a text twice as wide as the key's
  const QString Here = Name(T);
  const TBookmark Mark = T.GetBookmark();
  EXPECT_TRUE(T.BookmarkValid(Mark));
  T.Last();
  T.GotoBookmark(Mark);
  EXPECT_EQ(Name(T), Here);
}

// A text key's bookmark is the key's units cut to the column: a key of
// the column's full width, one a unit shorter, an empty one and a missing
// one each come back to their own record and sort in the index's order.
TEST_P(TableTest, BookmarksOfTextKeysOfEveryLengthGoBackAndSortInKeyOrder) {
  TVODTable& T = Table("Items");
  Fill(T, {{Variant(u"0123456789"), Variant(1), Variant(u"abcdefghijklmnopqrst"), Variant(1)},
           {Variant(u"012345678"), Variant(1), Variant(u"abcdefghijklmnopqrs"), Variant(2)},
           {Variant(u""), Variant(1), Variant(u""), Variant(3)},
           {Variant(u"0123456789"), Variant(2), Variant::Null(), Variant(4)}});
  for (const char* Index : {"", "ByName"}) {
    SCOPED_TRACE(Index);
    T.SetIndexName(Index);
    std::vector<TBookmark> Marks;
    std::vector<int> Qty;
    for (T.First(); !T.Eof(); T.Next()) {
      Marks.push_back(T.GetBookmark());
      Qty.push_back(T.FieldByName("Qty")->AsInteger());
    }
    ASSERT_EQ(Marks.size(), 4u);
    for (size_t i = 0; i < Marks.size(); ++i) {
      T.Last();
      T.GotoBookmark(Marks[i]);
      EXPECT_EQ(T.FieldByName("Qty")->AsInteger(), Qty[i]);
      EXPECT_EQ(T.GetBookmark(), Marks[i]);
      EXPECT_EQ(T.CompareBookmarks(Marks[i], Marks[i]), 0);
      if (i + 1 < Marks.size()) EXPECT_LT(T.CompareBookmarks(Marks[i], Marks[i + 1]), 0);
    }
  }
}

// A record's bookmark is the record as it was read, whenever it is first
// asked for: while its key is being edited, once the edit is cancelled, and
// as the place an insert goes before.
TEST_P(TableTest, ABookmarkFirstAskedForLaterIsTheRecordAsRead) {
  TVODTable& T = Fruit();
  T.SetIndexName("ByName");
  T.First();
  T.Edit();
  T.FieldByName("Name")->SetAsString("zebra");
  const TBookmark Editing = T.GetBookmark();
  T.Cancel();
  T.Last();
  T.GotoBookmark(Editing);
  EXPECT_EQ(Name(T), "apple");

  T.First();
  T.Next();
  T.Insert();
  const TBookmark Before = T.InsertionPoint();
  T.Cancel();
  T.First();
  T.GotoBookmark(Before);
  EXPECT_EQ(Name(T), "apple2");

  // Read again after another index came in use, each record's bookmark
  // names it under the new index.
  T.First();
  T.SetIndexName("ByQty");
  const QString Top = Name(T);
  const TBookmark Mark = T.GetBookmark();
  T.Last();
  T.GotoBookmark(Mark);
  EXPECT_EQ(Name(T), Top);
}

TEST_P(TableTest, KeysAreEditedInTheirOwnBufferAndSearchedWholeOrInPart) {
  TVODTable& T = Fruit();
  EXPECT_EQ(MessageOf([&] { T.KeyFieldCount(); }), "Dataset not in edit or insert mode");
  T.SetKey();
  EXPECT_EQ(T.State(), dsSetKey);
  EXPECT_TRUE(T.FieldByName("ItemNo")->IsNull());
  T.FieldByName("ItemNo")->SetAsString("A");
  T.FieldByName("SqNo")->SetAsInteger(2);
  EXPECT_EQ(T.KeyFieldCount(), 0);
  EXPECT_TRUE(T.GotoKey());
  EXPECT_EQ(T.State(), dsBrowse);
  EXPECT_EQ(Name(T), "apple2");

  // The whole key is searched: a key with only ItemNo set has SqNo NULL.
  T.SetKey();
  T.FieldByName("ItemNo")->SetAsString("B");
  EXPECT_FALSE(T.GotoKey());
  EXPECT_EQ(Name(T), "apple2");

  // Any move ends key editing, keeping the key.
  T.SetKey();
  T.FieldByName("ItemNo")->SetAsString("B");
  static_cast<TDataSet&>(T).First();
  EXPECT_EQ(T.State(), dsBrowse);
  EXPECT_EQ(Name(T), "apple");

  // Cancel gives the key back as it was.
  T.EditKey();
  EXPECT_EQ(T.FieldByName("ItemNo")->AsString(), "B");
  T.FieldByName("ItemNo")->SetAsString("C");
  T.Cancel();
  T.EditKey();
  EXPECT_EQ(T.FieldByName("ItemNo")->AsString(), "B");
  T.Cancel();

  EXPECT_TRUE(T.FindKey({Variant(u"A"), Variant(1)}));
  EXPECT_EQ(Name(T), "apple");
  EXPECT_FALSE(T.FindKey({Variant(u"Z"), Variant(1)}));
  EXPECT_EQ(Name(T), "apple");
  // One value searches the leading column only.
  EXPECT_TRUE(T.FindKey({Variant(u"B")}));
  EXPECT_EQ(Name(T), "banana");
  EXPECT_EQ(MessageOf([&] { T.FindKey({Variant(u"A"), Variant(1), Variant(3)}); }), "Field index out of range");
  T.FindNearest({Variant(u"AZ")});
  EXPECT_EQ(Name(T), "banana");
}

TEST_P(TableTest, RangesApplyOnceAndCancelOnlyWhatIsThere) {
  TVODTable& T = Fruit();
  int Scrolls = 0;
  T.AfterScroll = [&](TDataSet*) { ++Scrolls; };
  // Cancelling with no range neither moves nor raises.
  T.Next();
  Scrolls = 0;
  T.CancelRange();
  EXPECT_EQ(Scrolls, 0);
  EXPECT_EQ(Name(T), "apple2");
  EXPECT_FALSE(T.Ranged());

  T.SetRange({Variant(u"A")}, {Variant(u"A")});
  EXPECT_TRUE(T.Ranged());
  EXPECT_EQ(Name(T), "apple");
  EXPECT_EQ(T.RecordCount(), 2);
  EXPECT_EQ(T.PhysicalRecordCount(), 4);
  EXPECT_EQ(Walk(T, "Name"), (std::vector<QString>{"apple", "apple2"}));
  // The same range again: no refresh, no move to the first record.
  T.Last();
  Scrolls = 0;
  T.ApplyRange();
  EXPECT_EQ(Scrolls, 0);
  EXPECT_EQ(Name(T), "apple2");

  // Keys set field by field are whole keys unless KeyFieldCount says less:
  // the end (C, NULL) sorts before C1.
  T.SetRangeStart();
  T.FieldByName("ItemNo")->SetAsString("B");
  T.SetRangeEnd();
  T.FieldByName("ItemNo")->SetAsString("C");
  T.ApplyRange();
  EXPECT_EQ(Walk(T, "Name"), (std::vector<QString>{"banana"}));
  T.EditRangeEnd();
  T.SetKeyFieldCount(1);
  T.ApplyRange();
  EXPECT_EQ(Walk(T, "Name"), (std::vector<QString>{"banana", "cherry"}));

  T.CancelRange();
  EXPECT_FALSE(T.Ranged());
  EXPECT_EQ(T.RecordCount(), 4);
}

TEST_P(TableTest, ADetailFollowsItsMasterAndTakesItsKey) {
  TVODTable& Masters = Table("Masters");
  Fill(Masters, {{Variant(1), Variant(u"first")}, {Variant(2), Variant(u"second")}});
  TVODTable& Lines = Table("Lines");
  Fill(Lines, {{Variant(1), Variant(1), Variant(10)}, {Variant(1), Variant(2), Variant(20)},
               {Variant(2), Variant(1), Variant(30)}});
  TDataSource Source(&Masters);
  Lines.SetMasterSource(&Source);
  Lines.SetMasterFields("SqNo");
  Masters.First();
  EXPECT_EQ(Walk(Lines, "Amount"), (std::vector<QString>{"10", "20"}));
  Masters.Next();
  EXPECT_EQ(Walk(Lines, "Amount"), (std::vector<QString>{"30"}));

  Lines.Append();
  EXPECT_EQ(Lines.FieldByName("SqNo")->AsInteger(), 2);
  Lines.FieldByName("LineNo")->SetAsInteger(2);
  Lines.FieldByName("Amount")->SetAsInteger(40);
  Lines.Post();
  EXPECT_EQ(Walk(Lines, "Amount"), (std::vector<QString>{"30", "40"}));
  // Opened under an active master, the detail starts ranged.
  Lines.Close();
  Lines.Open();
  EXPECT_EQ(Walk(Lines, "Amount"), (std::vector<QString>{"30", "40"}));

  std::vector<TField*> MasterList, DetailList;
  Lines.GetDetailLinkFields(MasterList, DetailList);
  ASSERT_EQ(MasterList.size(), 1u);
  EXPECT_EQ(MasterList[0]->FieldName(), "SqNo");
  ASSERT_EQ(DetailList.size(), 2u);
  EXPECT_EQ(DetailList[1]->FieldName(), "LineNo");

  TDataSource LinesSource(&Lines);
  EXPECT_EQ(MessageOf([&] { Masters.SetMasterSource(&LinesSource); }), "Circular datalinks are not allowed");

  // The master closing drops the range.
  Masters.Close();
  EXPECT_FALSE(Lines.Ranged());
  EXPECT_EQ(Lines.RecordCount(), 4);
  Lines.SetMasterSource(nullptr);
}

// The lines of a document being inserted are cached while its key is still
// being typed: the caching detail follows the master, new lines take its
// key, and a save that writes them inside a transaction keeps them cached
// when the transaction rolls back, so saving again writes them once.
TEST_P(TableTest, ACachingDetailServesAMasterBeingInserted) {
  TVODTable& Masters = Table("Masters");
  Fill(Masters, {{Variant(1), Variant(u"first")}});
  TVODTable& Lines = Table("Lines");
  Fill(Lines, {{Variant(1), Variant(1), Variant(10)}});
  TDataSource Source(&Masters);
  Lines.SetMasterSource(&Source);
  Lines.SetMasterFields("SqNo");

  Masters.Append();
  Lines.BeginCachedUpdates();
  EXPECT_TRUE(Lines.IsEmpty());
  Masters.FieldByName("SqNo")->SetAsInteger(2);
  Masters.FieldByName("Title")->SetAsString("second");
  for (int32_t N : {1, 2}) {
    Lines.Append();
    EXPECT_EQ(Lines.FieldByName("SqNo")->AsInteger(), 2);
    Lines.FieldByName("LineNo")->SetAsInteger(N);
    Lines.FieldByName("Amount")->SetAsInteger(N * 100);
    Lines.Post();
  }
  EXPECT_EQ(Walk(Lines, "Amount"), (std::vector<QString>{"100", "200"}));
  // The key typed again: the cached lines follow only what they hold.
  Masters.FieldByName("SqNo")->SetAsInteger(3);
  EXPECT_TRUE(Lines.IsEmpty());
  Masters.FieldByName("SqNo")->SetAsInteger(2);
  EXPECT_EQ(Walk(Lines, "Amount"), (std::vector<QString>{"100", "200"}));

  TVODDatabase& Db = *Lines.Database();
  TVODTable& Other = Table("Lines");
  auto Saved = [&] {
    Other.Refresh();
    return Walk(Other, "Amount");
  };
  const std::vector<QString> Before = {"10"};
  const std::vector<QString> After = {"10", "100", "200"};

  // A save that fails after the lines were written rolls back whole.
  Db.StartTransaction();
  Lines.WriteCachedUpdates();
  Masters.Post();
  Db.Rollback();
  EXPECT_TRUE(Lines.CachingUpdates());
  EXPECT_EQ(Saved(), Before);
  Masters.Refresh();
  EXPECT_EQ(Walk(Masters, "Title"), (std::vector<QString>{"first"}));

  // The document back on screen, its lines still cached; saved again.
  Masters.Append();
  Masters.FieldByName("SqNo")->SetAsInteger(2);
  Masters.FieldByName("Title")->SetAsString("second");
  EXPECT_EQ(Walk(Lines, "Amount"), (std::vector<QString>{"100", "200"}));
  Db.StartTransaction();
  Lines.WriteCachedUpdates();
  Masters.Post();
  Db.Commit();
  Lines.CommitCachedUpdates();
  EXPECT_FALSE(Lines.CachingUpdates());
  EXPECT_EQ(Saved(), After);
  // Back on the real table, still following the master.
  EXPECT_EQ(Walk(Lines, "Amount"), (std::vector<QString>{"100", "200"}));
  Masters.First();
  EXPECT_EQ(Walk(Lines, "Amount"), (std::vector<QString>{"10"}));

  // A cancelled document's cached lines leave nothing behind.
  Masters.Append();
  Lines.BeginCachedUpdates();
  Masters.FieldByName("SqNo")->SetAsInteger(4);
  Lines.AppendRecord({Variant(4), Variant(1), Variant(400)});
  Lines.CancelCachedUpdates();
  Masters.Cancel();
  EXPECT_EQ(Saved(), After);
  Lines.SetMasterSource(nullptr);
}

// A rolled-back insert gives its slot back; the next insert takes the same
// slot with the same number, version and counter. The table must show the
// new row's values, not the rolled-back ones it read before.
TEST_P(TableTest, ARowInsertedAfterARolledBackOneShowsItsOwnValues) {
  TVODTable& T = Table("Masters");
  TVODDatabase& Db = *T.Database();
  auto Insert = [&](int32_t SqNo, const char* Title) {
    T.Append();
    T.FieldByName("SqNo")->SetAsInteger(SqNo);
    T.FieldByName("Title")->SetAsString(Title);
    T.Post();
  };
  Db.StartTransaction();
  Insert(2, "rolled back");
  Db.Rollback();
  Db.StartTransaction();
  Insert(3, "kept");
  Db.Commit();
  EXPECT_EQ(T.FieldByName("Title")->AsString(), "kept");
  EXPECT_EQ(T.FieldByName("SqNo")->AsInteger(), 3);
  T.Refresh();
  EXPECT_EQ(Walk(T, "Title"), (std::vector<QString>{"kept"}));
}

// A rollback puts the table's files back as they were, counters included.
// A data set that saw the transaction's changes shows the table as stored
// after it, in its rows and count, at a refresh and through a master-detail
// link, whether it made the changes itself or another data set did.
TEST_P(TableTest, DataSetsThatSawRolledBackChangesShowTheTableAsStored) {
  TVODTable& Masters = Table("Masters");
  Fill(Masters, {{Variant(1), Variant(u"first")}, {Variant(2), Variant(u"second")}});
  TVODTable& Lines = Table("Lines");
  Fill(Lines, {{Variant(1), Variant(1), Variant(10)}, {Variant(2), Variant(1), Variant(30)}});
  TDataSource Source(&Masters);
  // Two details: one looked at without a refresh, one refreshed first.
  TVODTable& Detail = Table("Lines");
  TVODTable& Refreshed = Table("Lines");
  for (TVODTable* T : {&Detail, &Refreshed}) {
    T->SetMasterSource(&Source);
    T->SetMasterFields("SqNo");
  }
  Masters.First();
  TVODTable& Writer = Table("Lines");
  TVODDatabase& Db = *Lines.Database();
  const std::vector<QString> Stored = {"10", "30"};
  const std::vector<QString> StoredDetail = {"10"};

  struct Case {
    const char* Name;
    bool ByWriter;  // the changes made through another data set, or through Lines itself
    std::function<void(TVODTable&)> Change;
    std::vector<QString> Seen, SeenDetail;
  };
  const auto Find = [](TVODTable& T, int32_t SqNo, int32_t LineNo) {
    ASSERT_TRUE(T.FindKey({Variant(SqNo), Variant(LineNo)}));
  };
  const std::vector<Case> Cases = {
      {"insert", true,
       [](TVODTable& T) {
         T.AppendRecord({Variant(1), Variant(2), Variant(20)});
         T.AppendRecord({Variant(1), Variant(3), Variant(25)});
       },
       {"10", "20", "25", "30"},
       {"10", "20", "25"}},
      {"insert by the same data set", false,
       [](TVODTable& T) { T.AppendRecord({Variant(1), Variant(2), Variant(20)}); },
       {"10", "20", "30"},
       {"10", "20"}},
      {"update", true,
       [&](TVODTable& T) {
         Find(T, 1, 1);
         T.Edit();
         T.FieldByName("Amount")->SetAsInteger(99);
         T.Post();
       },
       {"99", "30"},
       {"99"}},
      {"delete", true,
       [&](TVODTable& T) {
         Find(T, 1, 1);
         T.Delete();
       },
       {"30"},
       {}},
      {"delete by the same data set", false,
       [&](TVODTable& T) {
         Find(T, 1, 1);
         T.Delete();
       },
       {"30"},
       {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Lines.First();
    Detail.First();
    Db.StartTransaction();
    C.Change(C.ByWriter ? Writer : Lines);
    Lines.Refresh();
    Detail.Refresh();
    Refreshed.Refresh();
    EXPECT_EQ(Walk(Lines, "Amount"), C.Seen);
    EXPECT_EQ(Walk(Detail, "Amount"), C.SeenDetail);
    EXPECT_EQ(Refreshed.RecordCount(), static_cast<int>(C.SeenDetail.size()));
    Db.Rollback();
    Refreshed.Refresh();
    EXPECT_EQ(Refreshed.RecordCount(), 1);
    EXPECT_EQ(Walk(Refreshed, "Amount"), StoredDetail);
    // Without a refresh, the rows walked and then the count.
    EXPECT_EQ(Walk(Lines, "Amount"), Stored);
    EXPECT_EQ(Lines.RecordCount(), 2);
    EXPECT_EQ(Walk(Detail, "Amount"), StoredDetail);
    EXPECT_EQ(Detail.RecordCount(), 1);
    Detail.First();
    EXPECT_EQ(Detail.FieldByName("LineNo")->AsInteger(), 1);
    // With a refresh, and after the master moves away and back.
    Lines.Refresh();
    EXPECT_EQ(Lines.RecordCount(), 2);
    EXPECT_EQ(Walk(Lines, "Amount"), Stored);
    Detail.Refresh();
    EXPECT_EQ(Walk(Detail, "Amount"), StoredDetail);
    Masters.Next();
    Masters.Prior();
    EXPECT_EQ(Detail.RecordCount(), 1);
    EXPECT_EQ(Walk(Detail, "Amount"), StoredDetail);
    Writer.Refresh();
    EXPECT_EQ(Walk(Writer, "Amount"), Stored);
  }
  // The table goes on taking changes and showing them.
  Writer.AppendRecord({Variant(1), Variant(2), Variant(20)});
  Lines.Refresh();
  EXPECT_EQ(Walk(Lines, "Amount"), (std::vector<QString>{"10", "20", "30"}));
  EXPECT_EQ(Walk(Detail, "Amount"), (std::vector<QString>{"10", "20"}));
  Detail.SetMasterSource(nullptr);
  Refreshed.SetMasterSource(nullptr);
}

// A table whose only rows were rolled back has no rows at all: a ranged
// data set that counted them counts none, refreshed or walked.
TEST_P(TableTest, ARangedDataSetOverATableLeftEmptyByARollbackCountsNoRows) {
  TVODTable& Masters = Table("Masters");
  Fill(Masters, {{Variant(1), Variant(u"first")}});
  TVODTable& Detail = Table("Lines");
  TVODTable& Walked = Table("Lines");
  TDataSource Source(&Masters);
  for (TVODTable* T : {&Detail, &Walked}) {
    T->SetMasterSource(&Source);
    T->SetMasterFields("SqNo");
  }
  Masters.First();
  TVODDatabase& Db = *Detail.Database();
  Db.StartTransaction();
  Detail.AppendRecord({Variant(1), Variant(1), Variant(10)});
  Detail.AppendRecord({Variant(1), Variant(2), Variant(20)});
  Walked.Refresh();
  EXPECT_EQ(Walked.RecordCount(), 2);
  Db.Rollback();
  Detail.Refresh();
  EXPECT_EQ(Detail.RecordCount(), 0);
  EXPECT_TRUE(Detail.IsEmpty());
  EXPECT_EQ(Walk(Walked, "Amount"), std::vector<QString>{});
  EXPECT_EQ(Walked.RecordCount(), 0);
  for (TVODTable* T : {&Detail, &Walked}) T->SetMasterSource(nullptr);
}

// A data set that saw a transaction's rows before it rolled back, and then
// as many changes made after it: the table is not the one it saw, though
// it changed as often since.
TEST_P(TableTest, ADataSetThatSawRolledBackRowsSeesTheChangesAfterTheRollback) {
  TVODTable& Masters = Table("Masters");
  Fill(Masters, {{Variant(1), Variant(u"first")}, {Variant(2), Variant(u"second")}});
  TVODTable& Writer = Table("Lines");
  Fill(Writer, {{Variant(1), Variant(1), Variant(10)}, {Variant(2), Variant(1), Variant(30)}});
  TVODTable& Detail = Table("Lines");
  TDataSource Source(&Masters);
  Detail.SetMasterSource(&Source);
  Detail.SetMasterFields("SqNo");
  Masters.First();
  TVODDatabase& Db = *Writer.Database();
  Db.StartTransaction();
  Writer.AppendRecord({Variant(1), Variant(2), Variant(20)});
  Detail.Refresh();
  EXPECT_EQ(Walk(Detail, "Amount"), (std::vector<QString>{"10", "20"}));
  Db.Rollback();
  // The next row takes the rolled-back row's place, under the other master,
  // in a transaction that has changed the table as often as the first had.
  Db.StartTransaction();
  Writer.AppendRecord({Variant(2), Variant(2), Variant(40)});
  Detail.Refresh();
  EXPECT_EQ(Walk(Detail, "Amount"), (std::vector<QString>{"10"}));
  EXPECT_EQ(Detail.RecordCount(), 1);
  Db.Commit();
  Detail.Refresh();
  EXPECT_EQ(Walk(Detail, "Amount"), (std::vector<QString>{"10"}));
  Masters.Next();
  EXPECT_EQ(Walk(Detail, "Amount"), (std::vector<QString>{"30", "40"}));
  Detail.SetMasterSource(nullptr);
}

// The file layer failing at commit: the engine rolls the transaction back
// and the cached lines are still there to be written once more.
TEST_P(TableTest, ACommitThatFailsLeavesTheCachedDetailToBeWrittenAgain) {
  if (IsRemote()) GTEST_SKIP() << "the fault seam is this process's file layer";
  TVODTable& Masters = Table("Masters");
  TVODTable& Lines = Table("Lines");
  TDataSource Source(&Masters);
  Lines.SetMasterSource(&Source);
  Lines.SetMasterFields("SqNo");
  Masters.Append();
  Lines.BeginCachedUpdates();
  Masters.FieldByName("SqNo")->SetAsInteger(7);
  Lines.AppendRecord({Variant(7), Variant(1), Variant(70)});
  TVODDatabase& Db = *Lines.Database();
  auto Save = [&] {
    Db.StartTransaction();
    try {
      Lines.WriteCachedUpdates();
      Masters.Post();
      Db.Commit();
    } catch (...) {
      try {
        Db.Rollback();
      } catch (...) {
        // A failed commit may have ended the transaction itself.
      }
      throw;
    }
    Lines.CommitCachedUpdates();
  };
  Files.FailAt(TVODFaultKind::fkWrite, 1, EIO);
  EXPECT_NE(MessageOf(Save), "");
  Files.ClearFaults();
  EXPECT_TRUE(Lines.CachingUpdates());
  TVODTable& Other = Table("Lines");
  EXPECT_TRUE(Other.IsEmpty());
  if (Masters.State() != dsInsert) {
    Masters.Append();
    Masters.FieldByName("SqNo")->SetAsInteger(7);
  }
  Save();
  Other.Refresh();
  EXPECT_EQ(Walk(Other, "Amount"), (std::vector<QString>{"70"}));
  Lines.SetMasterSource(nullptr);
}

// The table's own key rows wait while a cache is in use and serve again
// after it: whatever range or index the cache or the table took between
// two caches, each end shows the table's view, not one a key row held.
TEST_P(TableTest, EachCachesEndBringsBackTheTablesOwnRangeAndIndex) {
  TVODTable& T = Fruit();
  auto Range = [&](const Variant& Key) { T.SetRange({Key}, {Key}); };
  Range(Variant(u"A"));
  T.BeginCachedUpdates();
  T.CancelRange();
  T.CancelCachedUpdates();
  EXPECT_TRUE(T.Ranged());
  EXPECT_EQ(Walk(T, "Name"), (std::vector<QString>{"apple", "apple2"}));

  Range(Variant(u"B"));
  T.BeginCachedUpdates();
  T.CommitCachedUpdates();
  EXPECT_TRUE(T.Ranged());
  EXPECT_EQ(Walk(T, "Name"), (std::vector<QString>{"banana"}));

  // Another index between caches: the keys read the index in use.
  T.CancelRange();
  T.SetIndexName("ByQty");  // descending
  Range(Variant(3));
  T.BeginCachedUpdates();
  T.CancelCachedUpdates();
  EXPECT_EQ(Walk(T, "Name"), (std::vector<QString>{"banana"}));
  Range(Variant(1));
  T.BeginCachedUpdates();
  T.CommitCachedUpdates();
  EXPECT_EQ(Walk(T, "Name"), (std::vector<QString>{"apple2"}));
  T.CancelRange();
  EXPECT_EQ(Walk(T, "Name").front(), "apple");

  // A range cancelled before the cache began stays cancelled after it,
  // though its keys are still typed.
  T.SetIndexName("");
  Range(Variant(u"A"));
  T.CancelRange();
  const std::vector<QString> All = Walk(T, "Name");
  T.BeginCachedUpdates();
  T.CommitCachedUpdates();
  EXPECT_FALSE(T.Ranged());
  EXPECT_EQ(Walk(T, "Name"), All);
  T.BeginCachedUpdates();
  T.CancelCachedUpdates();
  EXPECT_FALSE(T.Ranged());
  EXPECT_EQ(Walk(T, "Name"), All);
}

TEST_P(TableTest, IndexDefinitionsComeFromTheEngine) {
  TVODTable& T = Table("Items", false);
  T.UpdateIndexDefs();
  TIndexDefs& Defs = T.IndexDefs();
  ASSERT_EQ(Defs.Count(), 3);
  struct Expected {
    QString Name, Fields, Desc, CaseIns;
    TIndexOptions Options;
  };
  const std::vector<Expected> Cases = {
      {"ItemKey", "ItemNo;SqNo", "", "", {ixPrimary}},
      {"ByName", "Name", "", "Name", {ixUnique}},
      {"ByQty", "Qty", "Qty", "", {}},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TIndexDef* D = Defs.Items(i);
    EXPECT_EQ(D->Name(), Cases[i].Name);
    EXPECT_EQ(D->Fields(), Cases[i].Fields);
    EXPECT_EQ(D->DescFields(), Cases[i].Desc);
    EXPECT_EQ(D->CaseInsFields(), Cases[i].CaseIns);
    EXPECT_TRUE(D->Options() == Cases[i].Options);
  }
  EXPECT_EQ(T.GetIndexNames(), (QStringList{"ItemKey", "ByName", "ByQty"}));
  // Reading definitions of a closed table releases its database again.
  EXPECT_EQ(T.Database(), nullptr);
}

TEST_P(TableTest, NamesAndOtherTablesAreChecked) {
  TVODTable& T = Table("", false);
  EXPECT_EQ(MessageOf([&] { T.Open(); }), "Missing table name");
  EXPECT_FALSE(T.Active());
  EXPECT_EQ(T.Database(), nullptr);

  TVODTable& A = Fruit();
  TVODTable& B = Table("Items");
  B.Last();
  A.GotoCurrent(B);
  EXPECT_EQ(Name(A), "cherry");
  TVODTable& Other = Table("Masters");
  EXPECT_EQ(MessageOf([&] { A.GotoCurrent(Other); }), "Source and destination tables are incompatible");
  EXPECT_EQ(MessageOf([&] { A.SetTableName("Lines"); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(A.EngineVersion(), "2.24 Build 3");
}

TEST_P(TableTest, ATableNameWithASchemaOpensThatSchemasTable) {
  TVODTable& T = Table("Information.Tables", false);
  EXPECT_EQ(T.SchemaName(), "Information");
  const std::string Failure = MessageOf([&] { T.Open(); });
  if (!Failure.empty()) GTEST_SKIP() << "the information tables are not available: " << Failure;
  EXPECT_GT(T.RecordCount(), 0);
}

// Rows another cursor adds to a table this one saw empty show after a
// refresh, from the first; the active row stays while it exists; rows
// deleted behind it leave the table empty again.
TEST_P(TableTest, ARefreshShowsWhatAnotherCursorChanged) {
  TVODTable& Mine = Table("Items");
  ASSERT_TRUE(Mine.IsEmpty());
  TVODTable& Theirs = Table("Items");
  FillFruit(Theirs);

  Mine.Refresh();
  EXPECT_EQ(Mine.RecordCount(), 4);
  EXPECT_FALSE(Mine.IsEmpty());
  EXPECT_TRUE(Mine.Bof());
  EXPECT_FALSE(Mine.Eof());
  EXPECT_EQ(Name(Mine), "apple");
  Mine.Next();
  EXPECT_EQ(Name(Mine), "apple2");

  Theirs.First();
  Theirs.Delete();
  Mine.Refresh();
  EXPECT_EQ(Name(Mine), "apple2");

  for (Theirs.First(); !Theirs.IsEmpty();) Theirs.Delete();
  Mine.Refresh();
  EXPECT_EQ(Mine.RecordCount(), 0);
  EXPECT_TRUE(Mine.IsEmpty());
  EXPECT_TRUE(Mine.Bof());
  EXPECT_TRUE(Mine.Eof());
}

// Names typed in part under a locale (en-US, Chinese PRC): FindNearest and
// a Locate by the first letters land on the first name that matches over
// those letters, where runs of names that sort around them as whole values
// fill leaves of their own: "Ap" over two letters lies past every "apple"
// (as a whole value before them), "ap " past every "ap" (as a whole value
// equal to them). Case-blind through an index that ignores case.
class TableLocaleTest : public ShopFixture, public ::testing::WithParamInterface<int32_t> {
 protected:
  TableLocaleTest() : ShopFixture(LocalSession, false, false) {}
};

TEST_P(TableLocaleTest, NamesTypedInPartFindTheFirstMatch) {
  const int32_t Locale = GetParam();
  for (const bool CaseBlind : {false, true}) {
    SCOPED_TRACE(CaseBlind ? "case-blind" : "case kept");
    const std::u16string TableName = CaseBlind ? u"NamesCI" : u"Names";
    std::vector<std::u16string> IgnoringCase;
    if (CaseBlind) IgnoringCase.push_back(u"Name");
    AddTable(
        *static_cast<TVODLocalDatabaseManager*>(Setup->Handle()), TableName,
        {{u"Id", kTypeInteger}, {u"Grp", kTypeInteger}, {u"Name", kTypeChar, 20, 0, 0, Locale}},
        {{u"NameKey", 1, {u"Id"}}, {u"ByName", 0, {u"Name"}, {}, IgnoringCase}, {u"ByGrpName", 0, {u"Grp", u"Name"}}});
    TVODTable& T = Table(QString::fromStdU16String(TableName));
    int32_t Id = 0;
    auto Add = [&](int32_t Grp, const char16_t* Name, int32_t Count) {
      for (int32_t i = 0; i < Count; ++i) T.AppendRecord({Variant(++Id), Variant(Grp), Variant(Name)});
    };
    Add(0, u"Apple", 5);
    Add(1, u"ap", 300);
    Add(1, u"apple", 300);
    Add(1, u"Apple", 20);
    Add(1, u"banana", 20);
    auto At = [&] {
      return (T.FieldByName("Grp")->AsString() + " " + T.FieldByName("Name")->AsString() + " " +
              T.FieldByName("Id")->AsString())
          .toStdString();
    };
    T.SetIndexName("ByName");
    // Case kept, "Ap" matches the five "Apple" rows of group 0 first;
    // case-blind, it matches the first "ap".
    T.FindNearest({Variant(u"Ap")});
    EXPECT_EQ(At(), CaseBlind ? "1 ap 6" : "0 Apple 1");
    const TLocateOptions Typed =
        CaseBlind ? TLocateOptions{loPartialKey, loCaseInsensitive} : TLocateOptions{loPartialKey};
    EXPECT_TRUE(T.Locate("Name", Variant(u"Ap"), Typed));
    EXPECT_EQ(At(), CaseBlind ? "1 ap 6" : "0 Apple 1");
    // A trailing blank: past every "ap", on the first "apple" (case-blind
    // "Apple" of group 0 and "apple" of group 1 are one key, in row order).
    T.FindNearest({Variant(u"ap ")});
    EXPECT_EQ(At(), CaseBlind ? "0 Apple 1" : "1 apple 306");
    // Within a range of group 1 over both columns.
    T.SetIndexName("ByGrpName");
    T.SetRange({Variant(1)}, {Variant(1)});
    T.FindNearest({Variant(1), Variant(u"Ap")});
    EXPECT_EQ(At(), "1 Apple 606");
    T.FindNearest({Variant(1), Variant(u"ap ")});
    EXPECT_EQ(At(), "1 apple 306");
    T.FindNearest({Variant(1), Variant(u"b")});
    EXPECT_EQ(At(), "1 banana 626");
    T.CancelRange();
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, TableLocaleTest, ::testing::Values(1033, 2052),
                         [](const ::testing::TestParamInfo<int32_t>& Info) { return std::to_string(Info.param); });

// A table whose files the first session to open it had to make: another
// session's rows reach that first session at its next refresh.
class TableSessionsTest : public ShopFixture {
 protected:
  TableSessionsTest() : ShopFixture(LocalSession, false, false) {}
  // A second session of this process, "Other", logged in.
  std::unique_ptr<TVODSession> OtherSession() {
    std::unique_ptr<TVODSession> Other = Make(&Files);
    Other->SetSessionName("Other");
    Other->SetLoginUser("Administrator");
    Other->SetLoginPassword("ZorvaNight");
    return Other;
  }
  // Opens Name of the shop through the session "Other".
  static void OpenAsOther(TVODTable& T, const char* Name) {
    T.SetSessionName("Other");
    T.SetDatabaseName("Shop");
    T.SetTableName(Name);
    T.Open();
  }
};

TEST_F(TableSessionsTest, RowsAnotherSessionAddsToANewTableAppearAtRefresh) {
  TVODTable& Mine = Table("Items");
  ASSERT_TRUE(Mine.IsEmpty());
  std::unique_ptr<TVODSession> Other = OtherSession();
  {
    TVODTable Theirs;
    OpenAsOther(Theirs, "Items");
    FillFruit(Theirs);
    Theirs.Close();
  }
  Mine.Refresh();
  EXPECT_EQ(Mine.RecordCount(), 4);
  ASSERT_FALSE(Mine.IsEmpty());
  EXPECT_EQ(Mine.FieldByName("Name")->AsString(), "apple");
  Other.reset();
}

// A look-up reads the row it finds as the table shows it: another
// session's change once the table was refreshed.
TEST_F(TableSessionsTest, ALookupReadsTheRowAnotherSessionChanged) {
  TVODTable& Mine = Table("Items");
  FillFruit(Mine);
  const Variant Banana(Variant::Array{Variant(u"B"), Variant(1)});
  auto Found = [&] { return Mine.Lookup("ItemNo;SqNo", Banana, "Name;Qty;SqNo"); };
  ASSERT_EQ(Found().Type(), VarType::Array);
  EXPECT_EQ(Found().AsArray()[1].AsInteger(), 3);
  std::unique_ptr<TVODSession> Other = OtherSession();
  {
    TVODTable Theirs;
    OpenAsOther(Theirs, "Items");
    ASSERT_TRUE(Theirs.Locate("Name", Variant(u"banana"), {}));
    Theirs.Edit();
    Theirs.FieldByName("Qty")->SetAsInteger(7);
    Theirs.Post();
    Theirs.Close();
  }
  Mine.Refresh();
  const Variant After = Found();
  ASSERT_EQ(After.Type(), VarType::Array);
  EXPECT_EQ(After.AsArray()[0].AsString(), u"banana");
  EXPECT_EQ(After.AsArray()[1].AsInteger(), 7);
  EXPECT_EQ(After.AsArray()[2].AsInteger(), 1);
  EXPECT_EQ(Mine.Lookup("Qty", Variant(7), "Name").AsString(), u"banana");
  EXPECT_TRUE(Mine.Lookup("Name", Variant(u"banana2"), "Qty").IsNull());
  Other.reset();
}

// Two sessions of one process keep apart as two processes do: what one
// session's transaction wrote and then rolled back is never shown by the
// other's data sets, and the session that rolled back shows the table as
// stored; a change committed after it reaches both.
TEST_F(TableSessionsTest, ARollbackInAnotherSessionLeavesBothShowingTheStoredTable) {
  TVODTable& Masters = Table("Masters");
  Fill(Masters, {{Variant(1), Variant(u"first")}});
  TVODTable& Lines = Table("Lines");
  Fill(Lines, {{Variant(1), Variant(1), Variant(10)}});
  TDataSource Source(&Masters);
  Lines.SetMasterSource(&Source);
  Lines.SetMasterFields("SqNo");
  Masters.First();
  const std::vector<QString> Stored = {"10"};
  std::unique_ptr<TVODSession> Other = OtherSession();
  TVODTable Theirs;
  OpenAsOther(Theirs, "Lines");
  TVODDatabase& TheirDb = *Theirs.Database();
  const std::vector<std::pair<const char*, std::function<void()>>> Changes = {
      {"insert", [&] { Theirs.AppendRecord({Variant(1), Variant(2), Variant(20)}); }},
      {"update",
       [&] {
         ASSERT_TRUE(Theirs.FindKey({Variant(1), Variant(1)}));
         Theirs.Edit();
         Theirs.FieldByName("Amount")->SetAsInteger(99);
         Theirs.Post();
       }},
      {"delete",
       [&] {
         ASSERT_TRUE(Theirs.FindKey({Variant(1), Variant(1)}));
         Theirs.Delete();
       }},
  };
  for (const auto& [Name, Change] : Changes) {
    SCOPED_TRACE(Name);
    TheirDb.StartTransaction();
    Change();
    Theirs.Refresh();
    EXPECT_NE(Walk(Theirs, "Amount"), Stored);
    Lines.Refresh();
    EXPECT_EQ(Walk(Lines, "Amount"), Stored);
    TheirDb.Rollback();
    EXPECT_EQ(Theirs.RecordCount(), 1);
    EXPECT_EQ(Walk(Theirs, "Amount"), Stored);
    Theirs.Refresh();
    EXPECT_EQ(Walk(Theirs, "Amount"), Stored);
    EXPECT_EQ(Lines.RecordCount(), 1);
    EXPECT_EQ(Walk(Lines, "Amount"), Stored);
    Lines.Refresh();
    EXPECT_EQ(Walk(Lines, "Amount"), Stored);
  }
  TheirDb.StartTransaction();
  Theirs.AppendRecord({Variant(1), Variant(2), Variant(20)});
  TheirDb.Commit();
  Lines.Refresh();
  EXPECT_EQ(Walk(Lines, "Amount"), (std::vector<QString>{"10", "20"}));
  Theirs.Close();
  Lines.SetMasterSource(nullptr);
  Other.reset();
}

TEST_F(TableSessionsTest, ADetailIsReadAgainOnlyWhenItsMastersKeyChanges) {
  // Items in key order: apple (SqNo 1), apple2 (2), banana (1), cherry (1).
  TVODTable& Items = Table("Items");
  Items.SetIndexName("ItemKey");
  FillFruit(Items);
  TVODTable& Lines = Table("Lines");
  Fill(Lines, {{Variant(1), Variant(1), Variant(10)}, {Variant(1), Variant(2), Variant(20)},
               {Variant(2), Variant(1), Variant(30)}});
  TDataSource Source(&Items);
  Lines.SetMasterSource(&Source);
  Lines.SetMasterFields("SqNo");
  int Moves = 0;
  Lines.AfterScroll = [&](TDataSet*) { ++Moves; };
  const auto Amount = [&] { return Lines.FieldByName("Amount")->AsString(); };

  Items.First();
  Items.Next();
  EXPECT_EQ(Walk(Lines, "Amount"), (std::vector<QString>{"30"}));
  Items.Next();  // banana: another key
  EXPECT_EQ(Amount(), "10");
  Lines.Last();
  // Cherry has banana's key: the detail stays on its record, unread.
  Moves = 0;
  Items.Next();
  Items.Prior();
  EXPECT_EQ(Moves, 0);
  EXPECT_EQ(Amount(), "20");

  std::unique_ptr<TVODSession> Other = OtherSession();
  {
    TVODTable Theirs;
    OpenAsOther(Theirs, "Lines");
    Fill(Theirs, {{Variant(1), Variant(3), Variant(50)}, {Variant(2), Variant(2), Variant(40)}});
    Theirs.Close();
  }
  // The detail read again sees the other session's rows, and keeps them
  // through a master read again and through moves to other keys.
  Lines.Refresh();
  EXPECT_EQ(Walk(Lines, "Amount"), (std::vector<QString>{"10", "20", "50"}));
  Items.Refresh();
  EXPECT_EQ(Walk(Lines, "Amount"), (std::vector<QString>{"10", "20", "50"}));
  Items.First();
  Items.Next();
  EXPECT_EQ(Walk(Lines, "Amount"), (std::vector<QString>{"30", "40"}));
  // A range of the user's own replaces the link's until the master moves.
  Lines.SetRange({Variant(1)}, {Variant(1)});
  EXPECT_EQ(Amount(), "10");
  Items.Next();
  Items.Prior();
  EXPECT_EQ(Walk(Lines, "Amount"), (std::vector<QString>{"30", "40"}));
  Lines.SetMasterSource(nullptr);
  Other.reset();
}

INSTANTIATE_TEST_SUITE_P(Sessions, TableTest,
                         ::testing::Values(SessionKind{"Local", LocalSession}, SessionKind{"Remote", RemoteSession, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
