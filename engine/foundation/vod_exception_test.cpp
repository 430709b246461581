/*
 * Pins down the text, number and position an engine error carries, and that an abort is caught as
 * a type of its own.
 */
#include "engine/foundation/vod_exception.h"

#include <gtest/gtest.h>

namespace {

TEST(EVODExceptionTest, PrefixOnlyForCodesOneTo9999) {
  struct Case {
    int32_t Code;
    std::u16string Expected;
  };
  // Both edges of the range with their neighbours: 1 and 9999 get the prefix, 0 and 10000 do not.
  const Case Cases[] = {
      {401, u"ZodadudAV Error #401 M"}, {1, u"ZodadudAV Error #1 M"}, {9999, u"ZodadudAV Error #9999 M"},
      {0, u"M"},                        {-5, u"M"},                   {10000, u"M"},
  };
  for (const auto& C : Cases) {
    EVODException E(C.Code, u"M");
    EXPECT_EQ(E.Message(), C.Expected) << C.Code;
    EXPECT_EQ(E.ErrorMsg(), u"M");
    EXPECT_EQ(E.ErrorCode(), C.Code);
  }
}

TEST(EVODExceptionTest, LineAndColumn) {
  EVODException Plain(401, u"x");
  EXPECT_EQ(Plain.ErrorLine(), 0);
  EXPECT_EQ(Plain.ErrorColumn(), 0);
  EVODException Located(700, u"x", 3, 14);
  EXPECT_EQ(Located.ErrorLine(), 3);
  EXPECT_EQ(Located.ErrorColumn(), 14);
  // An empty message still leaves the prefix with its trailing space.
  EXPECT_EQ(EVODException(401, u"").Message(), u"ZodadudAV Error #401 ");
  // The narrow text is UTF-8: U+00E9 comes out as the bytes C3 A9.
  EXPECT_STREQ(EVODException(5, u"\u00e9").what(), "ZodadudAV Error #5 \xc3\xa9");
}

TEST(EVODExceptionTest, AbortIsAPlainExceptionWithoutCode) {
  try {
    RaiseAbort(u"Invalid backup file");
    FAIL();
  } catch (const EVODException&) {
    FAIL() << "an abort is not an engine error";
  } catch (const EVODAbortException& E) {
    EXPECT_EQ(E.Message(), u"Invalid backup file");
  }
}

}  // namespace
