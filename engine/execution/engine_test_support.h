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
  std::vector<int32_t> Column(const std::u16string& Name) { return ColumnValues(TableOf(*Shop, u"Item"), Name); }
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
