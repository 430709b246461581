#include "engine/foundation/compression.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/foundation/vod_exception.h"

namespace {

TEST(CompressionTest, WholeStreamsAndTheirLimits) {
  TVODCompressionManager Manager;
  Manager.SetCompressionLevel(9);
  TVODMemoryStream Plain(1), Packed(1), Back(1);
  Plain.SetSize(100000);
  for (int32_t i = 0; i < Plain.Size(); ++i) Plain.Memory()[i] = static_cast<uint8_t>(i % 13);
  Plain.SetPosition(0);
  Manager.Compress(Plain, Packed);
  EXPECT_LT(Packed.Size(), 2000);
  EXPECT_EQ(Packed.Memory()[0], 0x78);  // the zlib stream format
  Packed.SetPosition(0);
  Manager.Decompress(Packed, Back, 100000);
  ASSERT_EQ(Back.Size(), 100000);
  EXPECT_EQ(std::memcmp(Back.Memory(), Plain.Memory(), 100000), 0);

  // One byte over the limit, a cut stream and noise are errors, and leave
  // the target as it was.
  const struct {
    int32_t Count;
    int64_t Limit;
    bool Noise;
  } Cases[] = {{Packed.Size(), 99999, false}, {Packed.Size() / 2, -1, false}, {64, -1, true}};
  for (const auto& C : Cases) {
    TVODMemoryStream Target(1);
    std::vector<uint8_t> Input(Packed.Memory(), Packed.Memory() + C.Count);
    if (C.Noise) std::memset(Input.data(), 0x5A, Input.size());
    try {
      Manager.Decompress(Input.data(), C.Count, Target, C.Limit);
      ADD_FAILURE() << "no error for " << C.Count;
    } catch (const EVODException& E) {
      EXPECT_EQ(E.ErrorCode(), vod_error::Uncompress);
    }
    EXPECT_EQ(Target.Size(), 0);
  }
}

// Every level zlib knows is taken, 0 (stored) included; anything else is
// refused with the manager's own text and the level stays.
TEST(CompressionTest, LevelsOutsideZeroToNineAreRefused) {
  TVODCompressionManager Manager;
  for (int32_t Level : {0, 1, 9}) {
    Manager.SetCompressionLevel(Level);
    EXPECT_EQ(Manager.CompressionLevel(), Level);
  }
  for (int32_t Level : {-1, 10, 60}) {
    SCOPED_TRACE(Level);
    try {
      Manager.SetCompressionLevel(Level);
      ADD_FAILURE() << "no error";
    } catch (const EVODException& E) {
      EXPECT_EQ(E.ErrorCode(), vod_error::Compress);
      EXPECT_EQ(E.ErrorMsg(), u"An error occurred while compressing data (Invalid compression level)");
    }
    EXPECT_EQ(Manager.CompressionLevel(), 9);
  }
  // Level 0 still writes a stream any reader takes.
  Manager.SetCompressionLevel(0);
  TVODMemoryStream Plain(1), Packed(1), Back(1);
  Plain.SetSize(3000);
  Plain.SetPosition(0);
  Manager.Compress(Plain, Packed);
  Packed.SetPosition(0);
  Manager.Decompress(Packed, Back);
  EXPECT_EQ(Back.Size(), 3000);
}

}  // namespace
