/*
 * Exercises case folding, trimming, number parsing and formatting, and conversion between UTF-8
 * and UTF-16, with fixed inputs and expected results. The tests share no state, so they can run in
 * any order. Parsing is probed from both sides: accepted texts must give the exact value, and
 * refused ones must raise EConvertError. For StrToInt and StrToFloat the wording of the error is
 * compared as well.
 */
#include "platform/rtl/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/exception.h"

namespace {

TEST(Text, CaseChangesTouchAsciiOnly) {
  EXPECT_EQ(UpperCase(u"abc xyz \u00e9\u00df"), u"ABC XYZ \u00e9\u00df");
  EXPECT_EQ(LowerCase(u"ABC \u00c9"), u"abc \u00c9");
  EXPECT_TRUE(SameText(u"Stock", u"STOCK"));
  EXPECT_FALSE(SameText(u"\u00e9", u"\u00c9"));
  EXPECT_LT(CompareText(u"apple", u"BANANA"), 0);
  // The common prefix ties, so the longer text sorts after the shorter.
  EXPECT_GT(CompareText(u"abc", u"AB"), 0);
  EXPECT_EQ(CompareText(u"aBc", u"AbC"), 0);
  EXPECT_GT(CompareStr(u"apple", u"BANANA"), 0);  // 'a' is after 'B' in code units
  EXPECT_EQ(CompareStr(u"x", u"x"), 0);
}

TEST(Text, TrimsDropBlanksAndControls) {
  EXPECT_EQ(Trim(u" \t\r\n ab c \x01"), u"ab c");
  EXPECT_EQ(TrimLeft(u"  ab  "), u"ab  ");
  EXPECT_EQ(TrimRight(u"  ab  "), u"  ab");
  EXPECT_EQ(Trim(u"   "), u"");
  EXPECT_EQ(Trim(u"\u3000x\u3000"), u"\u3000x\u3000");  // ideographic space is text
}

TEST(Text, StrToIntReadsWholeTextOnly) {
  EXPECT_EQ(StrToInt(u"42"), 42);
  EXPECT_EQ(StrToInt(u" -7 "), -7);
  EXPECT_EQ(StrToInt(u"+2147483647"), 2147483647);
  EXPECT_EQ(StrToInt(u"-2147483648"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(StrToInt64(u"-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(StrToInt64(u"9223372036854775807"), std::numeric_limits<int64_t>::max());
  // Refused: nothing to read, a sign alone, trailing characters, hex notations, and 2147483648,
  // one past the largest int32_t.
  for (const char16_t* bad : {u"", u" ", u"-", u"12x", u"1.0", u"1 2", u"0x10", u"$10", u"2147483648"}) {
    EXPECT_THROW(StrToInt(bad), EConvertError) << ToUtf8(bad);
  }
  EXPECT_THROW(StrToInt64(u"9223372036854775808"), EConvertError);
  EXPECT_EQ(StrToIntDef(u"12x", -1), -1);
  EXPECT_EQ(StrToIntDef(u"12", -1), 12);
  try {
    StrToInt(u"12x");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'12x' is not a valid integer value");
  }
}

TEST(Text, StrToFloatReadsPlainNumbers) {
  struct Case {
    const char16_t* text;
    double value;
  };
  // A magnitude too small for a double reads as 0, even when the exponent itself does not fit in
  // int64_t. The opposite case, a magnitude too large such as 1e400, is in the refused list below.
  const Case good[] = {{u"1.5", 1.5}, {u"-2", -2},  {u"1e3", 1000},  {u" 3 ", 3},
                       {u".5", 0.5},  {u"5.", 5},   {u"1E-2", 0.01}, {u"+0.25", 0.25},
                       {u"1e-400", 0}, {u"0.1", 0.1}, {u"-1e-99999999999999999999", 0},
                       {u"0.1E-9223372036854775808", 0}};
  for (const auto& c : good) EXPECT_EQ(StrToFloat(c.text), c.value) << ToUtf8(c.text);
  for (const char16_t* bad : {u"", u"abc", u"1,5", u"inf", u"nan", u"1e", u"e3", u".", u"1e400",
                              u"0x1p3", u"1.5.2", u"1e99999999999999999999", u"2E9223372036854775807",
                              u"-2E9223372036854775807"}) {
    EXPECT_THROW(StrToFloat(bad), EConvertError) << ToUtf8(bad);
  }
  try {
    StrToFloat(u"abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'abc' is not a valid floating point value");
  }
  // 7 is a marker: a failed TryStrToFloat must leave the output argument as it was.
  double out = 7;
  EXPECT_FALSE(TryStrToFloat(u"x", out));
  EXPECT_EQ(out, 7);
  EXPECT_EQ(StrToFloatDef(u"x", 9), 9);
}

TEST(Text, FloatToStrGivesFifteenDigits) {
  struct Case {
    double value;
    const char16_t* text;
  };
  // Fifteen significant digits hide binary noise, so 0.1 + 0.2 gives 0.3. The notation switches at
  // the edges: 999999999999999 stays plain and 1e15 gets an exponent; 0.0001 stays plain and
  // 0.00001 becomes 1E-5.
  const Case cases[] = {
      {0, u"0"},
      {0.1, u"0.1"},
      {0.1 + 0.2, u"0.3"},
      {1e20, u"1E20"},
      {123456789012345678.0, u"1.23456789012346E17"},
      {1.0 / 3, u"0.333333333333333"},
      {-2.5, u"-2.5"},
      {100, u"100"},
      {999999999999999.0, u"999999999999999"},
      {1e15, u"1E15"},
      {0.0001, u"0.0001"},
      {0.00001, u"1E-5"},
      {-1.5e-7, u"-1.5E-7"},
      {123456789.12345, u"123456789.12345"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::infinity()), u"INF");
  // Written as a subtraction because 9223372036854775808 alone does not fit a signed 64-bit
  // literal.
  EXPECT_EQ(IntToStr(-9223372036854775807 - 1), u"-9223372036854775808");
}

TEST(Text, Utf8RoundTripAndBrokenInput) {
  std::u16string text = u"A\u00e9\u5EAB\U0001F600";
  EXPECT_EQ(ToUtf8(text), "A\xC3\xA9\xE5\xBA\xAB\xF0\x9F\x98\x80");
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(U16("\xE5\xBA\xAB"), u"\u5EAB");
  // Broken sequences and lone surrogates become U+FFFD instead of being dropped.
  EXPECT_EQ(FromUtf8("a\xFF" "b"), u"a\uFFFDb");
  // A sequence cut off by the end of the input gives one U+FFFD for both leftover bytes.
  EXPECT_EQ(FromUtf8("a\xE5\xBA"), u"a\uFFFD");
  EXPECT_EQ(FromUtf8("\xC0\x80"), u"\uFFFD");  // overlong
  EXPECT_EQ(ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
