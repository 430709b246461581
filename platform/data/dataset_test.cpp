#include "platform/data/dataset.h"

#include <gtest/gtest.h>

#include "platform/data/data_source.h"
#include "platform/data/memory_dataset_test_support.h"
#include "platform/rtl/text.h"

namespace {

Variant S(const char* s) { return Variant(FromUtf8(s)); }

// Items: Code, Name, Qty; three rows unless a test empties them.
class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.FieldDefs().Add("Code", TFieldType::ftString, 10);
    ds.FieldDefs().Add("Name", TFieldType::ftString, 20);
    ds.FieldDefs().Add("Qty", TFieldType::ftInteger);
  }
  void AddSample() {
    ds.AddRow({S("A1"), S("Apple"), Variant(int32_t{5})});
    ds.AddRow({S("B2"), S("banana"), Variant(int32_t{7})});
    ds.AddRow({S("C3"), S("Cherry"), Variant(int32_t{9})});
  }
  QString Code() { return ds.FieldByName("Code")->AsString(); }
  TMemoryDataSet ds;
};

TEST_F(DataSetTest, NavigatesWithBofAndEofAtBothEnds) {
  AddSample();
  ds.Open();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(Code(), "A1");
  ds.Prior();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(Code(), "A1");
  ds.Next();
  EXPECT_FALSE(ds.Bof());
  EXPECT_EQ(Code(), "B2");
  ds.Next();
  ds.Next();  // past the last: stays on it, Eof set
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(Code(), "C3");
  ds.Prior();
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(Code(), "B2");
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(Code(), "C3");
  EXPECT_EQ(ds.MoveBy(-5), -2);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(Code(), "A1");
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.Next();
  EXPECT_EQ(ds.RecNo(), 2);
  ds.SetRecNo(3);
  EXPECT_EQ(Code(), "C3");

  // A walk in the usual loop visits each record once.
  std::vector<QString> seen;
  for (ds.First(); !ds.Eof(); ds.Next()) seen.push_back(Code());
  EXPECT_EQ(seen, (std::vector<QString>{"A1", "B2", "C3"}));
}

TEST_F(DataSetTest, EmptySetHasBofAndEofAndNoValues) {
  ds.Open();
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_EQ(ds.RecNo(), 0);
  EXPECT_TRUE(ds.FieldByName("Code")->IsNull());
  ds.Next();
  ds.Last();
  EXPECT_TRUE(ds.Bof() && ds.Eof());
  EXPECT_THROW(ds.Delete(), EDatabaseError);
  // Edit on an empty set starts a new record.
  ds.Edit();
  EXPECT_EQ(ds.State(), dsInsert);
  ds.Cancel();
  EXPECT_TRUE(ds.IsEmpty());
}

TEST_F(DataSetTest, EditPostAndCancel) {
  AddSample();
  ds.Open();
  ds.Next();
  ds.Edit();
  EXPECT_EQ(ds.State(), dsEdit);
  ds.FieldByName("Name")->SetAsString("Blueberry");
  EXPECT_TRUE(ds.Modified());
  EXPECT_EQ(ds.FieldByName("Name")->OldValue().AsString(), u"banana");
  EXPECT_EQ(ds.FieldByName("Name")->NewValue().AsString(), u"Blueberry");
  ds.Post();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.Rows()[1].values[1].AsString(), u"Blueberry");
  EXPECT_EQ(Code(), "B2");

  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Nothing");
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Blueberry");
  EXPECT_EQ(ds.Rows()[1].values[1].AsString(), u"Blueberry");
  EXPECT_THROW(ds.Post(), EDatabaseError);  // not editing
}

TEST_F(DataSetTest, InsertGoesBeforeCurrentAppendAtEnd) {
  AddSample();
  ds.Open();
  ds.Next();  // B2
  ds.Insert();
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_TRUE(ds.FieldByName("Code")->IsNull());
  EXPECT_TRUE(ds.FieldByName("Code")->OldValue().IsNull());
  ds.FieldByName("Code")->SetAsString("AB");
  ds.Post();
  EXPECT_EQ(Code(), "AB");
  EXPECT_EQ(ds.Column(0), (std::vector<std::u16string>{u"A1", u"AB", u"B2", u"C3"}));

  ds.First();
  ds.Append();
  ds.FieldByName("Code")->SetAsString("Z9");
  ds.Post();
  EXPECT_EQ(Code(), "Z9");
  EXPECT_EQ(ds.Column(0).back(), u"Z9");

  // Cancelling an insert returns to the record that was current.
  ds.First();
  ds.Next();
  ds.Insert();
  ds.FieldByName("Code")->SetAsString("XX");
  ds.Cancel();
  EXPECT_EQ(Code(), "AB");
  EXPECT_EQ(ds.Rows().size(), 5u);
}

TEST_F(DataSetTest, ScrollingPostsModifiedAndCancelsUnmodified) {
  AddSample();
  ds.Open();
  ds.Edit();
  ds.FieldByName("Qty")->SetAsInteger(50);
  ds.Next();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.Rows()[0].values[2].AsInteger(), 50);

  ds.Insert();  // nothing typed
  ds.Next();
  EXPECT_EQ(ds.Rows().size(), 3u);
}

TEST_F(DataSetTest, DeleteMovesToNextThenPrior) {
  AddSample();
  ds.Open();
  ds.Next();
  ds.Delete();
  EXPECT_EQ(Code(), "C3");
  ds.Delete();
  EXPECT_EQ(Code(), "A1");
  ds.Delete();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Bof() && ds.Eof());
}

TEST_F(DataSetTest, BookmarksSurviveInsertsAndDeletes) {
  AddSample();
  ds.Open();
  ds.Last();
  TBookmark c3 = ds.GetBookmark();
  ds.First();
  TBookmark a1 = ds.GetBookmark();
  ds.Insert();
  ds.FieldByName("Code")->SetAsString("00");
  ds.Post();
  ds.Locate("Code", S("B2"), {});
  ds.Delete();
  ds.GotoBookmark(c3);
  EXPECT_EQ(Code(), "C3");
  ds.GotoBookmark(a1);
  EXPECT_EQ(Code(), "A1");
  EXPECT_TRUE(ds.BookmarkValid(c3));
  ds.GotoBookmark(c3);
  TBookmark gone = ds.GetBookmark();
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(gone));
  EXPECT_THROW(ds.GotoBookmark(gone), EDatabaseError);
  EXPECT_EQ(Code(), "A1");  // the failed move left the record where it was
}

// A visit that takes no bookmark walks as one that does: the same records
// in the same order from either end or from a record, the same stop and
// the same end, with calculated fields worked out only when asked.
TEST_F(DataSetTest, VisitWithoutBookmarksWalksAsVisitWithThem) {
  AddSample();
  ds.CreateField<TIntegerField>("Double", fkCalculated);
  ds.OnCalcFields = [](TDataSet* d) {
    d->FieldByName("Double")->SetAsInteger(d->FieldByName("Qty")->AsInteger() * 2);
  };
  ds.Open();
  ds.Locate("Code", S("B2"), {});
  const TBookmark b2 = ds.GetBookmark();
  ds.First();
  struct Case {
    const char* name;
    bool fromB2, forward, calculate;
    int stopAfter;  // 0: to the end
  };
  for (const Case& c : {Case{"forward", false, true, true, 0}, Case{"backward", false, false, true, 0},
                        Case{"from a record", true, true, true, 0}, Case{"back from a record", true, false, true, 0},
                        Case{"stopped", false, true, true, 2}, Case{"uncalculated", false, true, false, 0}}) {
    SCOPED_TRACE(c.name);
    auto walk = [&](bool marked) {
      std::vector<QString> seen;
      auto step = [&] {
        seen.push_back(Code() + ":" + ds.FieldByName("Double")->AsString());
        return c.stopAfter == 0 || static_cast<int>(seen.size()) < c.stopAfter;
      };
      const TBookmark from = c.fromB2 ? b2 : TBookmark{};
      TDataSet::TVisitEnd end =
          marked ? ds.VisitRecords(from, c.forward, [&](const TBookmark& bm) { return !bm.empty() && step(); },
                                   c.calculate)
                 : ds.VisitRecords(from, c.forward, [&] { return step(); }, c.calculate);
      seen.push_back(end == TDataSet::TVisitEnd::Stopped ? "stopped" : "end");
      return seen;
    };
    const std::vector<QString> plain = walk(false);
    EXPECT_EQ(plain, walk(true));
    EXPECT_EQ(plain.front(), c.fromB2 ? "B2:" + QString(c.calculate ? "14" : "")
                                      : (c.forward ? "A1:" : "C3:") + QString(c.calculate ? (c.forward ? "10" : "18") : ""));
  }
  EXPECT_EQ(Code(), "A1");  // the walk leaves the record where it was
}

TEST_F(DataSetTest, LocateOnTwoFieldsWithOptions) {
  AddSample();
  ds.AddRow({S("B2"), S("Bandana"), Variant(int32_t{8})});
  ds.Open();
  struct Case {
    const char* code;
    const char* name;
    TLocateOptions options;
    const char* expectName;  // nullptr: not found
  } cases[] = {
      {"B2", "banana", {}, "banana"},
      {"B2", "BANANA", {}, nullptr},
      {"B2", "BANANA", {loCaseInsensitive}, "banana"},
      {"B2", "Band", {}, nullptr},
      {"B2", "Band", {loPartialKey}, "Bandana"},
      {"B2", "BAND", {loPartialKey, loCaseInsensitive}, "Bandana"},
      {"b2", "banana", {loCaseInsensitive}, "banana"},
      {"C3", "Ban", {loPartialKey}, nullptr},
  };
  for (const Case& c : cases) {
    ds.First();
    bool found = ds.Locate("Code;Name", Variant(Variant::Array{S(c.code), S(c.name)}), c.options);
    EXPECT_EQ(found, c.expectName != nullptr) << c.code << " " << c.name;
    if (found)
      EXPECT_EQ(ds.FieldByName("Name")->AsString(), c.expectName);
    else
      EXPECT_EQ(Code(), "A1");  // not found: the position stays
  }
  EXPECT_TRUE(ds.Locate("Qty", S("9"), {}));  // text converts to the field's type
  EXPECT_EQ(Code(), "C3");
  EXPECT_THROW(ds.Locate(" ", S("x"), {}), EDatabaseError);
  EXPECT_THROW(ds.Locate("Nope", S("x"), {}), EDatabaseError);
}

TEST_F(DataSetTest, LookupLeavesTheRecordAndFieldValuesReadArrays) {
  AddSample();
  ds.Open();
  int scrolls = 0;
  ds.AfterScroll = [&](TDataSet*) { ++scrolls; };
  EXPECT_EQ(ds.Lookup("Code", S("C3"), "Name").AsString(), u"Cherry");
  Variant both = ds.Lookup("Code", S("B2"), "Name;Qty");
  EXPECT_EQ(both.AsArray()[1].AsInteger(), 7);
  EXPECT_TRUE(ds.Lookup("Code", S("none"), "Name").IsNull());
  EXPECT_EQ(Code(), "A1");
  EXPECT_EQ(scrolls, 0);

  Variant v = ds.FieldValues("Code;Qty");
  EXPECT_EQ(v.AsArray()[0].AsString(), u"A1");
  ds.Edit();
  ds.SetFieldValues("Name;Qty", Variant(Variant::Array{S("Apricot"), Variant(int32_t{1})}));
  EXPECT_EQ(ds.FieldByName("Qty")->AsInteger(), 1);
  EXPECT_THROW(ds.SetFieldValues("Name;Qty", S("one")), EDatabaseError);
  ds.Post();
  ds.Next();  // after Lookup the cursor is put back before moving on
  EXPECT_EQ(Code(), "B2");
}

// A descendant whose own cursor filters: the framework hands it every
// record (so the event runs once, in the cursor, not twice) and runs the
// event only when the descendant asks.
class SelfFilteringDataSet : public TMemoryDataSet {
 public:
  SelfFilteringDataSet() { SetFiltersItself(true); }
  bool Ask() { return FilterRecordAccepted(ActiveBuffer()); }
};

TEST(DataSetFilterSwitch, ADescendantThatFiltersItselfSeesEveryRecordAndAsksTheEvent) {
  SelfFilteringDataSet ds;
  ds.FieldDefs().Add("Qty", TFieldType::ftInteger);
  for (int q : {1, 7, 9}) ds.AddRow({Variant(int32_t{q})});
  ds.Open();
  int calls = 0;
  ds.OnFilterRecord = [&](TDataSet* d, bool& accept) {
    ++calls;
    EXPECT_EQ(d->State(), dsFilter);
    accept = d->FieldByName("Qty")->AsInteger() > 5;
  };
  ds.SetFiltered(true);
  EXPECT_EQ(ds.FieldByName("Qty")->AsInteger(), 1);
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(ds.Ask());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ds.State(), dsBrowse);
  ds.Next();
  EXPECT_TRUE(ds.Ask());
}

TEST_F(DataSetTest, OnFilterRecordHidesRecordsAndTextGoesToDescendant) {
  AddSample();
  ds.Open();
  ds.OnFilterRecord = [](TDataSet* d, bool& accept) {
    accept = d->FieldByName("Qty")->AsInteger() > 5;
    EXPECT_EQ(d->State(), dsFilter);
  };
  ds.SetFiltered(true);
  EXPECT_EQ(Code(), "B2");
  EXPECT_EQ(ds.RecordCount(), 2);
  ds.Next();
  EXPECT_EQ(Code(), "C3");
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_FALSE(ds.Locate("Code", S("A1"), {}));

  // A posted record that the filter rejects leaves the view.
  ds.First();
  ds.Edit();
  ds.FieldByName("Qty")->SetAsInteger(1);
  ds.Post();
  EXPECT_EQ(Code(), "C3");
  ds.SetFiltered(false);
  EXPECT_EQ(ds.RecordCount(), 3);

  ds.SetFilter("Qty > 5");
  EXPECT_EQ(ds.FilterSeen, "Qty > 5");
  EXPECT_EQ(ds.Filter(), "Qty > 5");
}

TEST_F(DataSetTest, ReadOnlyDatasetRefusesChanges) {
  AddSample();
  ds.SetReadOnly(true);
  ds.Open();
  EXPECT_THROW(ds.Edit(), EDatabaseError);
  EXPECT_THROW(ds.Insert(), EDatabaseError);
  EXPECT_THROW(ds.Delete(), EDatabaseError);
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_F(DataSetTest, RefreshRereadsRows) {
  AddSample();
  ds.Open();
  ds.Next();
  ds.AddRow({S("D4"), S("Date"), Variant(int32_t{1})});
  EXPECT_EQ(ds.RecordCount(), 3);  // not seen before the refresh... the view is the descendant's
  ds.Refresh();
  EXPECT_EQ(ds.RecordCount(), 4);
  EXPECT_EQ(Code(), "B2");
}

// What a refresh finds after rows came or went underneath, wherever the
// cursor is left once its record is gone.
TEST_F(DataSetTest, RefreshShowsRowsAddedOrRemovedUnderneath) {
  for (bool atEnd : {false, true}) {
    SCOPED_TRACE(atEnd ? "cursor left at the end" : "cursor left at the start");
    TMemoryDataSet d;
    d.FieldDefs().Add("Code", TFieldType::ftString, 10);
    d.RefreshLeavesCursorAtEnd = atEnd;
    auto code = [&] { return d.FieldByName("Code")->AsString(); };
    d.Open();
    ASSERT_TRUE(d.IsEmpty());

    d.AddRow({S("A1")});
    d.AddRow({S("B2")});
    d.AddRow({S("C3")});
    d.Refresh();
    EXPECT_FALSE(d.IsEmpty());
    EXPECT_TRUE(d.Bof());
    EXPECT_FALSE(d.Eof());
    EXPECT_EQ(code(), "A1");
    d.Next();
    EXPECT_EQ(code(), "B2");

    // The active record went: the first takes its place.
    d.RemoveRow(1);
    d.Refresh();
    EXPECT_EQ(code(), "A1");
    EXPECT_TRUE(d.Bof());
    d.Last();
    EXPECT_EQ(code(), "C3");

    // Still there: it stays active.
    d.RemoveRow(0);
    d.Refresh();
    EXPECT_EQ(code(), "C3");
    EXPECT_FALSE(d.Bof());
    EXPECT_FALSE(d.Eof());

    d.RemoveRow(0);
    d.Refresh();
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_TRUE(d.Bof());
    EXPECT_TRUE(d.Eof());
    EXPECT_EQ(d.RecordCount(), 0);
    EXPECT_TRUE(d.FieldByName("Code")->IsNull());
  }
}

// A link that counts what reaches it.
class CountingLink : public TDataLink {
 public:
  int changes = 0, active = 0, editing = 0;

 protected:
  void DataSetChanged() override { ++changes; }
  void RecordChanged(TField*) override { ++changes; }
  void ActiveChanged() override { ++active; }
  void EditingChanged() override { ++editing; }
};

TEST_F(DataSetTest, DisableControlsHoldsBackLinkNotices) {
  AddSample();
  TDataSource src(&ds);
  CountingLink link;
  link.SetDataSource(&src);
  int scrolls = 0;
  ds.AfterScroll = [&](TDataSet*) { ++scrolls; };
  ds.Open();
  EXPECT_EQ(link.active, 1);
  EXPECT_TRUE(link.Active());
  link.changes = 0;
  {
    TControlsDisabler off(ds);
    ds.Next();
    ds.Next();
    ds.Edit();
    ds.Cancel();
    EXPECT_EQ(link.changes, 0);
    EXPECT_EQ(scrolls, 3);  // dataset events still run
  }
  EXPECT_EQ(link.changes, 1);  // one change notice on enabling
  ds.Next();
  EXPECT_EQ(link.changes, 2);

  // AutoEdit: a link may put the dataset into edit only when allowed.
  src.SetAutoEdit(false);
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds.State(), dsBrowse);
  src.SetAutoEdit(true);
  EXPECT_TRUE(link.Edit());
  EXPECT_EQ(ds.State(), dsEdit);
  ds.Cancel();
  ds.Close();
  EXPECT_FALSE(link.Active());
}

TEST_F(DataSetTest, DataSourceEventsAndDetachment) {
  AddSample();
  auto src = std::make_unique<TDataSource>(&ds);
  std::vector<TDataSetState> states;
  int dataChanges = 0, updates = 0;
  src->OnStateChange = [&](TDataSource* s) { states.push_back(s->State()); };
  src->OnDataChange = [&](TDataSource*, TField*) { ++dataChanges; };
  src->OnUpdateData = [&](TDataSource*) { ++updates; };
  ds.Open();
  ds.Edit();
  ds.FieldByName("Qty")->SetAsInteger(3);
  ds.Post();
  EXPECT_EQ(states, (std::vector<TDataSetState>{dsBrowse, dsEdit, dsBrowse}));
  EXPECT_GE(dataChanges, 2);
  EXPECT_EQ(updates, 1);
  src.reset();  // a destroyed source detaches itself
  ds.Next();
  ds.Close();
}

// A source with neither a link nor a handler is passed by for every event
// but a change of state: whatever comes to listen later (a control, a
// handler, a link made while another source is being told) hears what a
// source told of everything would have passed on, and sees the state.
TEST_F(DataSetTest, ASourceWithoutListenersFollowsTheStateAndItsLaterListenersHearAll) {
  AddSample();
  TDataSource silent(&ds);
  TDataSource other(&ds);
  ds.Open();
  ds.Edit();
  ds.FieldByName("Qty")->SetAsInteger(3);  // nobody to tell: the write still marks the record
  EXPECT_TRUE(ds.Modified());
  EXPECT_EQ(silent.State(), dsEdit);
  ds.Post();
  EXPECT_EQ(silent.State(), dsBrowse);

  // A link joins the silent source: it is active at once and hears field
  // changes, records and scrolls from then on.
  CountingLink link;
  link.SetDataSource(&silent);
  EXPECT_TRUE(link.Active());
  link.changes = 0;
  ds.Edit();
  EXPECT_TRUE(link.Editing());
  ds.FieldByName("Qty")->SetAsInteger(4);
  ds.Post();
  ds.Next();
  EXPECT_EQ(link.changes, 4);  // the edit's record, the field, the post's resync, the scroll

  // Handlers alone count as listening, each for its own events.
  int dataChanges = 0, updates = 0;
  TField* changedField = nullptr;
  other.OnDataChange = [&](TDataSource*, TField* f) {
    ++dataChanges;
    changedField = f;
  };
  other.OnUpdateData = [&](TDataSource*) { ++updates; };
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Bean");
  EXPECT_EQ(changedField, ds.FieldByName("Name"));
  ds.Post();
  EXPECT_EQ(updates, 1);
  EXPECT_GE(dataChanges, 3);

  // A link made while an earlier source is told is told in the same walk.
  TDataSource late(&ds);
  CountingLink lateLink;
  other.OnDataChange = [&](TDataSource*, TField*) {
    if (lateLink.DataSource() == nullptr) lateLink.SetDataSource(&late);
  };
  other.OnUpdateData = nullptr;
  ds.Next();
  EXPECT_EQ(lateLink.changes, 1);
}

TEST_F(DataSetTest, MasterDetailFollowsMasterAndSeedsDetailKeys) {
  TMemoryDataSet master;
  master.FieldDefs().Add("SqNo", TFieldType::ftInteger);
  master.AddRow({Variant(int32_t{1})});
  master.AddRow({Variant(int32_t{2})});
  TDataSource masterSrc(&master);

  ds.AddRow({S("L1"), S("one-a"), Variant(int32_t{1})});
  ds.AddRow({S("L2"), S("two-a"), Variant(int32_t{2})});
  ds.AddRow({S("L3"), S("one-b"), Variant(int32_t{1})});
  ds.SetDetailFields("Qty");
  ds.SetMasterSource(&masterSrc);
  ds.SetMasterFields("SqNo");
  master.Open();
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(Code(), "L1");
  master.Next();
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(Code(), "L2");

  Variant seenInNewRecord;
  ds.OnNewRecord = [&](TDataSet* d) { seenInNewRecord = d->FieldByName("Qty")->AsVariant(); };
  ds.Append();
  EXPECT_EQ(seenInNewRecord.AsInteger(), 2);
  ds.FieldByName("Code")->SetAsString("L4");
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 2);
  master.First();
  EXPECT_EQ(ds.RecordCount(), 2);

  // Circular links are refused.
  TDataSource detailSrc(&ds);
  EXPECT_THROW(master.SetMasterSource(&detailSrc), EDatabaseError);

  ds.SetMasterSource(nullptr);  // all rows again
  EXPECT_EQ(ds.RecordCount(), 4);
}

TEST_F(DataSetTest, AppendAndInsertRecordStoreValuesInFieldOrder) {
  AddSample();
  ds.Open();
  ds.Next();  // on B2
  ds.InsertRecord({S("X1"), S("Xigua"), Variant(int32_t{1})});
  ds.AppendRecord({S("Z9"), Variant::Null()});  // fewer values: the rest stay empty
  EXPECT_EQ(ds.Column(0), (std::vector<std::u16string>{u"A1", u"X1", u"B2", u"C3", u"Z9"}));
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(Code(), "Z9");
  EXPECT_TRUE(ds.FieldByName("Name")->IsNull());

  // Too many values: refused before anything happens.
  EXPECT_THROW(ds.AppendRecord({S("Q"), S("Q"), Variant(int32_t{1}), S("extra")}), EDatabaseError);
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.Rows().size(), 5u);

  // A value the field refuses, or a refused post, leaves the new record in
  // insert with what was given, as Post does.
  EXPECT_THROW(ds.AppendRecord({S("Q1"), S("Quince"), S("many")}), EConvertError);
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_EQ(Code(), "Q1");
  ds.Cancel();
  ds.FieldByName("Qty")->SetRequired(true);
  EXPECT_THROW(ds.AppendRecord({S("Q2"), S("Quince")}), EDatabaseError);
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Quince");
  ds.Cancel();
  EXPECT_EQ(ds.Rows().size(), 5u);
}

}  // namespace
