#include "engine/foundation/dropped_errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A dropped error is counted and its text kept with the place that dropped
// it, whatever kind it was.
TEST(DroppedErrors, EachIsCountedAndTheLatestKept) {
  const int64_t Before = DroppedErrorCount();
  try {
    throw std::runtime_error("disk gone");
  } catch (...) {
    NoteDroppedError("Closing");
  }
  EXPECT_EQ(DroppedErrorCount(), Before + 1);
  EXPECT_EQ(LastDroppedError(), "Closing: disk gone");
  try {
    throw 42;
  } catch (...) {
    NoteDroppedError("Releasing");
  }
  EXPECT_EQ(DroppedErrorCount(), Before + 2);
  EXPECT_EQ(LastDroppedError(), "Releasing: an error of unknown kind");
}

}  // namespace
