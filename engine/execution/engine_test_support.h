#pragma once

// A real engine for the execution tests: a session logged in on a folder
// of its own, execution installed, and the database "Shop" open with the
// table Item (Code, Qty INTEGER).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/execution/engine_execution.h"
#include "engine/foundation/string_utils.h"
#include "engine/rows/cursor.h"
#include "engine/rows/cursor_rows.h"
#include "engine/managers/test_managers_util.h"
#include "tests/support/test_folder.h"

namespace exec_test {

using namespace managers_test;

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    Engine->SetLocalExecution(&Execution);
    OpenAndLogin(*Session);
    AddDatabase(*Session, u"Shop", u"Shop");
    Shop = OpenShop(*Session);
    AddTable(*Shop, u"Item", {u"Code", u"Qty"});
  }

  std::unique_ptr<TVODStatementManager> Prepare(const std::u16string& Text) {
    return std::unique_ptr<TVODStatementManager>(Shop->PrepareStatement(Text));
  }
  int32_t Run(const std::u16string& Text) {
    auto S = Prepare(Text);
    S->Execute();
    return S->AffectedRowCount();
  }
  std::vector<int32_t> Column(const std::u16string& Name, const std::u16string& Table = u"Item") {
    return ColumnValues(TableOf(*Shop, Table), Name);
  }
  // The integer values of the visible rows of a cursor, column by column
  // of each row.
  static std::vector<int32_t> Rows(TVODCursor& C) {
    std::vector<int32_t> Result;
    std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
    for (C.First(); !C.EoF(); C.Next()) {
      C.GetCurrentRow(*Row, false);
      if (Row->Status() != 0) continue;
      for (int32_t I = 0; I < C.CursorColumns().Count(); ++I)
        Result.push_back(Row->Values().Items(C.CursorColumns().CursorColumn(I)->SourceColumn()->Position())->AsInteger());
    }
    return Result;
  }
  void Fill(int32_t Count) {
    std::u16string Text = u"INSERT INTO Item (Code, Qty) VALUES ";
    for (int32_t I = 1; I <= Count; ++I) {
      if (I > 1) Text += u", ";
      Text += u"(" + IntToText(I) + u", " + IntToText(I * 10) + u")";
    }
    ASSERT_EQ(Run(Text), Count);
  }

  // The execution must outlive the engine's sessions.
  qvs_test::TempFolder Folder;
  TVODEngineExecution Execution;
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* Session = NewSession(*Engine, {U16(Folder.str())});
  TVODLocalDatabaseManager* Shop = nullptr;
};

}  // namespace exec_test
