#include <gtest/gtest.h>

#include <cstdlib>

// Test discovery runs each program outside CTest's environment, so the
// desktop-stack suppressions are compiled in as well.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6Core\nleak:libQt6Gui\nleak:libQt6Widgets\n"
         "leak:libfontconfig\nleak:libfreetype\nleak:libglib\n";
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
