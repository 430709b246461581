// Live results whose select lists compute values: the cursor stays on the
// source table and reads each computed item from the row it stands on.

#include <gtest/gtest.h>

#include "engine/execution/engine_test_support.h"
#include "engine/execution/execution_test_support.h"
#include "engine/execution/local_script_manager.h"
#include "engine/execution/local_statement_manager.h"
#include "engine/foundation/values.h"

using namespace exec_test;

namespace {

using LiveColumnsTest = EngineTest;

// Each visible row as text, its columns joined by ",".
std::vector<std::string> Texts(TVODCursor& C) {
  std::vector<std::string> Result;
  std::unique_ptr<TVODCursorRow> Row = C.CreateRow(true);
  for (C.First(); !C.EoF(); C.Next()) {
    C.GetCurrentRow(*Row, false);
    std::string Line;
    for (int32_t I = 0; I < C.CursorColumns().Count(); ++I) {
      TVODValue* V = Row->Values().Items(C.CursorColumns().CursorColumn(I)->SourceColumn()->Position());
      Line += (I > 0 ? "," : "") + (V->Null() ? std::string("NULL") : Utf8Text(V->AsString()));
    }
    Result.push_back(Line);
  }
  return Result;
}

TEST_F(LiveColumnsTest, ComputedItemsKeepTheResultLive) {
  Fill(3);
  auto Query = Prepare(u"SELECT Code, Qty * 2 AS Twice, 'x' AS Mark FROM Item WHERE Code >= 2");
  Query->WantLiveResult = true;
  TVODCursor* Result = Query->Execute();
  ASSERT_NE(Result, nullptr);
  EXPECT_TRUE(Query->LiveResult());
  ASSERT_EQ(Result->CursorColumns().Count(), 3);
  TVODCursorColumns& Columns = Result->CursorColumns();
  EXPECT_EQ(Utf8Text(Columns.CursorColumn(1)->Name()), "Twice");
  // The computed columns count down from -1 below the table's IDs.
  EXPECT_EQ(Columns.CursorColumn(1)->SourceColumn()->ID(), -1);
  EXPECT_EQ(Utf8Text(Columns.CursorColumn(1)->SourceColumn()->Name()), "__Column-1");
  EXPECT_EQ(Utf8Text(Columns.CursorColumn(2)->SourceColumn()->Name()), "__Column-2");
  EXPECT_TRUE(Columns.CursorColumn(1)->ReadOnly());
  EXPECT_EQ(Texts(*Result), (std::vector<std::string>{"2,40,x", "3,60,x"}));

  // Another statement's change shows in the computed value on the next run.
  Run(u"UPDATE Item SET Qty = 7 WHERE Code = 3");
  TVODCursor& Live = *Query->Execute();
  EXPECT_EQ(Texts(Live), (std::vector<std::string>{"2,40,x", "3,14,x"}));

  // A row changed through the live cursor goes to the table and reads back
  // with its computed value worked out again.
  std::unique_ptr<TVODCursorRow> Row = Live.CreateRow(true);
  Live.First();
  Live.GetCurrentRow(*Row, true);
  Row->Values().Items(2)->SetAsInteger(50);
  ASSERT_TRUE(Live.Update(*Row));
  EXPECT_EQ(Column(u"Qty"), (std::vector<int32_t>{10, 50, 7}));
  EXPECT_EQ(Texts(Live), (std::vector<std::string>{"2,100,x", "3,14,x"}));
}

// A sensitive cursor of SQL code fetches the computed value too, and an
// INSERT ... SELECT copies it.
TEST_F(LiveColumnsTest, FetchAndInsertReadComputedColumns) {
  Fill(2);
  std::unique_ptr<TVODLocalScriptManager> Script(static_cast<TVODLocalScriptManager*>(Shop->PrepareScript(
      u"SCRIPT (OUT r INTEGER) BEGIN DECLARE v, w INTEGER; DECLARE c SENSITIVE CURSOR FOR s; "
      u"PREPARE s FROM 'SELECT Code, Qty + Code FROM Item ORDER BY Code'; OPEN c; "
      u"FETCH LAST FROM c INTO v, w; SET r = v * 1000 + w; END")));
  Script->Execute();
  EXPECT_EQ(Script->ParamValues().Params(0)->AsInteger(), 2022);
  EXPECT_EQ(Run(u"INSERT INTO Item (Code, Qty) SELECT Code + 10, Qty * 3 FROM Item"), 2);
  EXPECT_EQ(Column(u"Qty"), (std::vector<int32_t>{10, 20, 30, 60}));
}

TEST_F(LiveColumnsTest, ItemsThatCannotComputeFromTheRowTakeACopiedResult) {
  Fill(2);
  for (const char16_t* Text : {u"SELECT Code, (SELECT MAX(Qty) FROM Item) FROM Item",
                               u"SELECT COUNT(*) FROM Item"}) {
    SCOPED_TRACE(Utf8Text(Text));
    auto Query = Prepare(Text);
    Query->WantLiveResult = true;
    ASSERT_NE(Query->Execute(), nullptr);
    EXPECT_FALSE(Query->LiveResult());
  }
  auto Copied = Prepare(u"SELECT Code, (SELECT MAX(Qty) FROM Item) FROM Item");
  Copied->WantLiveResult = true;
  EXPECT_EQ(Texts(*Copied->Execute()), (std::vector<std::string>{"1,20", "2,20"}));
}

}  // namespace
