/*
 * Runs the GoogleTest tests with Qt off screen unless QT_QPA_PLATFORM is already set.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/desktop_leak_suppressions.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
