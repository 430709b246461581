/*
 * Checks which events a dataset raises, in what order, and what state, values and rows it is left
 * with when a handler, a write wrapper or the write itself fails. A small in-memory table writes
 * its events as strings to a log; a test brings the dataset to a starting point, clears the log,
 * runs one action and compares the log with an exact list. Field handlers are hooked up
 * separately, because they need the fields that opening makes. The later tests replace single
 * handlers with ones that abort, throw or ask for a retry, and then look at the state, the field
 * values and the stored rows as well as the log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/memory_dataset_test_support.h"
#include "platform/rtl/text.h"

namespace {

using Seq = std::vector<std::string>;

Variant S(const char* s) { return Variant(FromUtf8(s)); }

// Two rows and a calculated field, with every event written to the log.
struct Items {
  // Field definitions come first because the values of each AddRow are given in their order: Code,
  // Name, Qty. That order is also why the tests read a stored name as values[1].
  Items() {
    ds.FieldDefs().Add("Code", TFieldType::ftString, 10);
    ds.FieldDefs().Add("Name", TFieldType::ftString, 20);
    ds.FieldDefs().Add("Qty", TFieldType::ftInteger);
    ds.AddRow({S("A1"), S("Apple"), Variant(int32_t{5})});
    ds.AddRow({S("B2"), S("Banana"), Variant(int32_t{7})});
    ds.CreateField<TIntegerField>("Double", fkCalculated);
    log.Attach(ds);
    // Assigned after Attach, so this handler is the one in force whatever Attach has set. It has
    // to log itself and also give Double a value: twice Qty, so 10 for the row with 5.
    ds.OnCalcFields = [this](TDataSet* d) {
      log.items.push_back("OnCalcFields");
      d->FieldByName("Double")->SetAsInteger(d->FieldByName("Qty")->AsInteger() * 2);
    };
  }
  // Field events are set once the fields exist (after opening).
  void WatchFields() {
    // Code is left out on purpose of the watched names, so a write to it shows in the log only
    // through the recalculation that follows. The lambdas copy the pointer name, which stays valid
    // after the loop because it points to a string literal.
    for (const char* name : {"Name", "Qty"}) {
      TField* f = ds.FieldByName(name);
      f->OnValidate = [this, name](TField*) { log.items.push_back(std::string("OnValidate:") + name); };
      f->OnChange = [this, name](TField*) { log.items.push_back(std::string("OnChange:") + name); };
    }
  }
  EventLog log;  // declared first: the dataset's closing events still reach it
  TMemoryDataSet ds;
};

// The test framework builds a new fixture for each test, so handlers and rows changed in one test
// do not reach the next.
class EventOrderTest : public ::testing::Test, public Items {};

struct OrderCase {
  const char* name;
  std::function<void(TMemoryDataSet&)> before;  // brings the dataset to the starting point
  std::function<void(TMemoryDataSet&)> action;
  Seq expected;
};

TEST_F(EventOrderTest, EachActionRunsItsEventsInOrder) {
  auto open = [](TMemoryDataSet& d) { d.Open(); };
  // The assignment sets the modified mark, and that decides what a later move or insert does
  // first: a modified record is posted.
  auto editModified = [](TMemoryDataSet& d) {
    d.Open();
    d.Edit();
    d.FieldByName("Name")->SetAsString("X");
  };
  // Without an assignment the record stays unmodified, so leaving it cancels the edit instead of
  // posting it.
  auto editUnmodified = [](TMemoryDataSet& d) {
    d.Open();
    d.Edit();
  };
  // OnCalcFields appears wherever the calculated fields are worked out, after a fetch or after a
  // field write. "Next while modified" therefore has it twice, once within the post and once for
  // the row moved to. In AppendRecord the first one after AfterScroll comes from writing Code,
  // which has no watched events; Name and Qty then each give validate, change, recalculate, and
  // the post follows. The Empty value in InsertRecord causes no write at all, so Name is missing
  // from that list.
  const OrderCase cases[] = {
      {"Open", nullptr, open, {"BeforeOpen", "OnCalcFields", "AfterOpen", "AfterScroll"}},
      {"Close", open, [](auto& d) { d.Close(); }, {"BeforeClose", "AfterClose"}},
      {"Insert", open, [](auto& d) { d.Insert(); },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"Append", open, [](auto& d) { d.Append(); },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"Insert while editing", editModified, [](auto& d) { d.Insert(); },
       {"BeforePost", "OnCalcFields", "AfterPost", "BeforeInsert", "BeforeScroll", "OnNewRecord",
        "AfterInsert", "AfterScroll"}},
      {"Edit", open, [](auto& d) { d.Edit(); }, {"BeforeEdit", "AfterEdit"}},
      {"Post", editModified, [](auto& d) { d.Post(); },
       {"BeforePost", "OnCalcFields", "AfterPost"}},
      {"Cancel", editModified, [](auto& d) { d.Cancel(); },
       {"BeforeCancel", "OnCalcFields", "AfterCancel"}},
      {"Delete", open, [](auto& d) { d.Delete(); },
       {"BeforeDelete", "BeforeScroll", "OnCalcFields", "AfterDelete", "AfterScroll"}},
      {"Next", open, [](auto& d) { d.Next(); }, {"BeforeScroll", "OnCalcFields", "AfterScroll"}},
      {"Next while modified", editModified, [](auto& d) { d.Next(); },
       {"BeforePost", "OnCalcFields", "AfterPost", "BeforeScroll", "OnCalcFields", "AfterScroll"}},
      {"Next while unmodified", editUnmodified, [](auto& d) { d.Next(); },
       {"BeforeCancel", "OnCalcFields", "AfterCancel", "BeforeScroll", "OnCalcFields",
        "AfterScroll"}},
      {"Refresh", open, [](auto& d) { d.Refresh(); },
       {"BeforeRefresh", "OnCalcFields", "AfterRefresh"}},
      {"AppendRecord", open,
       [](auto& d) { d.AppendRecord({S("Z9"), S("Zed"), Variant(int32_t{3})}); },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "OnCalcFields",
        "OnValidate:Name", "OnChange:Name", "OnCalcFields", "OnValidate:Qty", "OnChange:Qty",
        "OnCalcFields", "BeforePost", "OnCalcFields", "AfterPost"}},
      {"InsertRecord skipping an Empty value", open,
       [](auto& d) { d.InsertRecord({S("Z9"), Variant(), Variant(int32_t{3})}); },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "OnCalcFields",
        "OnValidate:Qty", "OnChange:Qty", "OnCalcFields", "BeforePost", "OnCalcFields", "AfterPost"}},
      {"Assign in edit", editUnmodified,
       [](auto& d) { d.FieldByName("Qty")->SetAsInteger(1); },
       {"OnValidate:Qty", "OnChange:Qty", "OnCalcFields"}},
  };
  for (const OrderCase& c : cases) {
    // A new table for each case keeps rows, state and handlers of one case out of the next; the
    // fixture's own dataset is not used here.
    Items t;
    if (c.before) c.before(t.ds);
    // The "Open" case starts closed, when the default fields do not exist yet and a lookup by name
    // would find nothing to watch. Clearing the log afterwards drops the events of the set-up, so
    // the comparison covers the action alone.
    if (t.ds.Active()) t.WatchFields();
    t.log.Clear();
    c.action(t.ds);
    EXPECT_EQ(t.log.items, c.expected) << c.name;
  }
}

TEST_F(EventOrderTest, OnChangeThatAssignsAnotherFieldNestsItsEvents) {
  ds.Open();
  WatchFields();
  ds.Edit();
  // Replaces the handler WatchFields has just set, so it must come after that call and must log
  // its own entry.
  ds.FieldByName("Qty")->OnChange = [this](TField* f) {
    log.items.push_back("OnChange:Qty");
    f->DataSet()->FieldByName("Name")->SetAsString("changed");
  };
  log.Clear();
  ds.FieldByName("Qty")->SetAsInteger(3);
  // The write to Name runs to its end, recalculation included, inside Qty's OnChange; only then
  // does the write to Qty recalculate. That is why both OnCalcFields stand last and next to each
  // other. Double ends as 3 * 2 = 6.
  EXPECT_EQ(log.items, (Seq{"OnValidate:Qty", "OnChange:Qty", "OnValidate:Name", "OnChange:Name",
                            "OnCalcFields", "OnCalcFields"}));
  EXPECT_EQ(ds.FieldByName("Double")->AsInteger(), 6);
}

// A control that holds typed text until the dataset asks for it.
class PendingControl {
 public:
  // The callback captures this, so the control has to stay at the address where it was built for
  // as long as the link may call it.
  PendingControl(TDataSource& src, const char* field, QString text) : text_(std::move(text)) {
    link_.SetDataSource(&src);
    link_.SetFieldName(field);
    link_.OnUpdateData = [this] { link_.Field()->SetText(text_); };
  }
  // Edit asks for the editing state and Modify marks the link as having something to hand over.
  // The field itself still has its old value until OnUpdateData runs.
  void Type() {
    link_.Edit();
    link_.Modify();
  }

 private:
  TFieldDataLink link_;
  QString text_;
};

TEST_F(EventOrderTest, PostWritesPendingControlEditsBeforeBeforePost) {
  TDataSource src(&ds);
  ds.Open();
  WatchFields();
  PendingControl control(src, "Name", "Typed");
  control.Type();  // AutoEdit puts the dataset into edit
  ASSERT_EQ(ds.State(), dsEdit);
  log.Clear();
  ds.Post();
  // The first three entries are the control's text going into the field, ahead of BeforePost, so a
  // BeforePost handler already sees the typed value.
  EXPECT_EQ(log.items, (Seq{"OnValidate:Name", "OnChange:Name", "OnCalcFields", "BeforePost",
                            "OnCalcFields", "AfterPost"}));
  EXPECT_EQ(ds.Rows()[0].values[1].AsString(), u"Typed");
}

// Uses no fixture because the first dataset must be destroyed in the middle of the test. The link
// has to take its field from the new dataset at the switch itself: a field pointer kept from the
// old one would dangle after first.reset().
TEST(DataSourceSwitch, ALinkFollowsTheNewDataSetsFieldAndOutlivesTheOld) {
  TMemoryDataSet other;
  other.FieldDefs().Add("Name", TFieldType::ftString, 20);
  other.AddRow({S("Cherry")});
  other.Open();
  auto first = std::make_unique<Items>();
  first->ds.Open();
  TDataSource src(&first->ds);
  TFieldDataLink link;
  link.SetDataSource(&src);
  link.SetFieldName("Name");
  ASSERT_EQ(link.Field()->AsString(), "Apple");
  src.SetDataSet(&other);  // browse to browse: no change of state to be told of
  ASSERT_NE(link.Field(), nullptr);
  EXPECT_EQ(link.Field()->DataSet(), &other);
  first.reset();
  EXPECT_EQ(link.Field()->AsString(), "Cherry");
  src.SetDataSet(nullptr);
  EXPECT_EQ(link.Field(), nullptr);
}

TEST_F(EventOrderTest, SilentAbortInBeforeEventsLeavesStateAndValues) {
  ds.Open();
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Kept");
  // Abort raises EAbort before anything is stored: the edit buffer still holds "Kept" while the
  // row still holds "Apple". Once the handler is removed, the same edit can be posted.
  ds.BeforePost = [](TDataSet*) { Abort(); };
  EXPECT_THROW(ds.Post(), EAbort);
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_TRUE(ds.Modified());
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Kept");
  EXPECT_EQ(ds.Rows()[0].values[1].AsString(), u"Apple");
  ds.BeforePost = nullptr;
  ds.Post();

  ds.Next();
  ds.BeforeInsert = [](TDataSet*) { Abort(); };
  EXPECT_THROW(ds.Insert(), EAbort);
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName("Code")->AsString(), "B2");
  // Puts the logging handlers back in place of the aborting BeforeInsert, which would otherwise
  // stop the Append below before it reached OnNewRecord.
  log.Attach(ds);

  log.Clear();
  ds.OnNewRecord = [this](TDataSet* d) {
    log.items.push_back("OnNewRecord");
    d->FieldByName("Code")->SetAsString("ZZ");
    Abort();
  };
  EXPECT_THROW(ds.Append(), EAbort);
  // The single OnCalcFields comes from writing Code in the new record. AfterInsert and AfterScroll
  // are absent because the insert never completed, and the dataset is back on B2 with no row
  // added.
  EXPECT_EQ(log.items, (Seq{"BeforeInsert", "BeforeScroll", "OnNewRecord", "OnCalcFields"}));
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName("Code")->AsString(), "B2");
  EXPECT_EQ(ds.Rows().size(), 2u);

  ds.BeforeDelete = [](TDataSet*) { Abort(); };
  EXPECT_THROW(ds.Delete(), EAbort);
  EXPECT_EQ(ds.Rows().size(), 2u);
  ds.BeforeEdit = [](TDataSet*) { Abort(); };
  EXPECT_THROW(ds.Edit(), EAbort);
  EXPECT_EQ(ds.State(), dsBrowse);
  ds.BeforeClose = [](TDataSet*) { Abort(); };
  EXPECT_THROW(ds.Close(), EAbort);
  EXPECT_TRUE(ds.Active());
  // The dataset is still open and closes when the fixture is destroyed, so a handler left here
  // would raise its abort during that destruction.
  ds.BeforeClose = nullptr;
}

// A write wrapper that fails after the row was written (its owner rolls
// the row back) leaves the record in its editing state, values and all,
// without AfterPost; the next post writes it once.
TEST_F(EventOrderTest, FailingWriteWrapperLeavesTheRecordBeingEdited) {
  ds.Open();
  int Writes = 0;
  bool Fail = true;
  // Throwing after Write puts the failure at the latest point of the wrapped step, when the row
  // has been written but the dataset has not yet left insert.
  auto Wrapper = [&](TDataSet*, const std::function<void()>& Write) {
    Write();
    ++Writes;
    if (Fail) throw Exception(u"posting failed");
  };
  ds.OnPostWrite = Wrapper;
  log.Clear();
  ds.Append();
  ds.FieldByName("Code")->SetAsString("C3");
  ds.FieldByName("Name")->SetAsString("Cherry");
  EXPECT_THROW(ds.Post(), Exception);
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Cherry");
  EXPECT_EQ(std::count(log.items.begin(), log.items.end(), "AfterPost"), 0);
  EXPECT_EQ(std::count(log.items.begin(), log.items.end(), "BeforePost"), 1);
  Fail = false;
  ds.Post();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(Writes, 2);
  EXPECT_EQ(std::count(log.items.begin(), log.items.end(), "AfterPost"), 1);

  // A delete whose wrapper refuses before writing keeps the row and runs
  // neither delete event.
  const size_t Rows = ds.Rows().size();
  ds.OnDeleteWrite = [&](TDataSet*, const std::function<void()>&) { throw Exception(u"refused"); };
  log.Clear();
  EXPECT_THROW(ds.Delete(), Exception);
  EXPECT_EQ(ds.Rows().size(), Rows);
  // BeforeDelete is raised inside Write, which this wrapper does not call, so even the first
  // delete event is missing.
  EXPECT_EQ(std::count(log.items.begin(), log.items.end(), "BeforeDelete"), 0);
  ds.OnDeleteWrite = [&](TDataSet*, const std::function<void()>& Write) { Write(); };
  ds.Delete();
  EXPECT_EQ(ds.Rows().size(), Rows - 1);
  EXPECT_EQ(std::count(log.items.begin(), log.items.end(), "AfterDelete"), 1);
}

TEST_F(EventOrderTest, ErrorHandlersChooseRetryFailOrAbort) {
  ds.Open();
  int failures = 1, calls = 0;
  // With failures at 1 the first attempt sees 1 > 0 and fails; the retry sees 0 > 0 and goes
  // through, so the error handler is called once.
  ds.FailPost = [&] {
    if (failures-- > 0) DatabaseError("Cannot lock the row in the table Items");
  };
  ds.OnPostError = [&](TDataSet*, const Exception& e, TDataAction& action) {
    ++calls;
    EXPECT_EQ(e.Message(), u"Cannot lock the row in the table Items");
    action = daRetry;
  };
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Retried");
  ds.Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.Rows()[0].values[1].AsString(), u"Retried");

  struct Case {
    TDataAction action;
    bool silent;
  } cases[] = {{daFail, false}, {daAbort, true}};
  for (const Case& c : cases) {
    // The countdown has gone below zero by now, so it is set again for each case to make the next
    // post fail once. daFail passes on the database error, while daAbort turns it into EAbort.
    failures = 1;
    ds.OnPostError = [&](TDataSet*, const Exception&, TDataAction& a) { a = c.action; };
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("Lost?");
    if (c.silent)
      EXPECT_THROW(ds.Post(), EAbort);
    else
      EXPECT_THROW(ds.Post(), EDatabaseError);
    EXPECT_EQ(ds.State(), dsEdit);  // nothing lost: still editing with the value
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Lost?");
    ds.Cancel();
  }

  failures = 1;
  ds.FailDelete = [&] {
    if (failures-- > 0) DatabaseError("Cannot lock the row in the table Items");
  };
  int deleteCalls = 0;
  ds.OnDeleteError = [&](TDataSet*, const Exception&, TDataAction& a) {
    ++deleteCalls;
    a = daRetry;
  };
  ds.Delete();
  EXPECT_EQ(deleteCalls, 1);
  EXPECT_EQ(ds.Rows().size(), 1u);

  ds.FailEdit = [] { DatabaseError("Cannot lock the row in the table Items"); };
  EXPECT_THROW(ds.Edit(), EDatabaseError);  // no handler: the error passes
  EXPECT_EQ(ds.State(), dsBrowse);

  // An abort in the write passes the handler by, even one that retries.
  ds.FailEdit = nullptr;
  int abortCalls = 0;
  ds.OnPostError = [&](TDataSet*, const Exception&, TDataAction& a) {
    ++abortCalls;
    a = daRetry;
  };
  // This write aborts at each attempt and the handler always asks for a retry, so if aborts were
  // sent to the handler, Post would loop without end rather than fail an expectation.
  ds.FailPost = [] { Abort(); };
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Kept");
  EXPECT_THROW(ds.Post(), EAbort);
  EXPECT_EQ(abortCalls, 0);
  EXPECT_EQ(ds.State(), dsEdit);
  ds.Cancel();
}

}  // namespace
