/*
 * Checks that guards act on normal exit and on a throw, that a dismissed guard does nothing, and
 * that nested value scopes restore in reverse order.
 */
#include "engine/foundation/scope_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

TEST(ScopeGuard, UndoesOnEveryWayOutUnlessDismissed) {
  int Undone = 0;
  {
    TVODScopeGuard Undo([&] { ++Undone; });
  }
  EXPECT_EQ(Undone, 1);
  try {
    TVODScopeGuard Undo([&] { ++Undone; });
    throw std::runtime_error("step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Undone, 2);
  {
    TVODScopeGuard Undo([&] { ++Undone; });
    Undo.Dismiss();
  }
  EXPECT_EQ(Undone, 2);
}

TEST(ScopeGuard, ValueScopesRestoreTheOldValueAndNest) {
  bool Flag = false;
  std::string Text = "outer";
  try {
    FlagScope Outer(Flag, true);
    TVODValueScope<std::string> Name(Text, "inner");
    {
      FlagScope Inner(Flag, false);
      EXPECT_FALSE(Flag);
    }
    EXPECT_TRUE(Flag);
    EXPECT_EQ(Text, "inner");
    // Unwinding destroys Name and then Outer, so both variables are restored before the handler
    // runs.
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(Flag);
  EXPECT_EQ(Text, "outer");
}
