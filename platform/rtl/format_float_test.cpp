/*
 * Checks number formatting by mask, and the reading back of such text, against tables of expected
 * results. Most tests hand rows of mask, value and text to a small loop, which formats through one
 * UTF-8 helper and names the failing row. The tables go from ordinary price and quantity masks to
 * rounding, zero, huge values, exponents and literals. Reading is tested both on text the
 * formatter produced and on text as typed. The last test throws random masks at the formatter and
 * asks only that it does not raise.
 */
#include "platform/rtl/format_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "platform/rtl/text.h"

namespace {

// Works in UTF-8 on both sides, so masks and results can be plain literals and a failed comparison
// prints readable text.
std::string Fmt(const char* mask, double value) { return ToUtf8(FormatFloat(U16(mask), value)); }

// One mask with the texts expected for the same magnitude, above and below zero.
struct MaskCase {
  const char* mask;
  const char* positive;
  const char* negative;
};

// The unit-price masks offered in the preferences, on their sample value.
TEST(FormatFloatTest, UnitPriceMasksOnSample) {
  // These masks have only two integer places, yet all nine digits must show: the first place also
  // writes the digits that do not fit. Grouping counts from the units, so a single "," in the mask
  // is enough to separate every thousand.
  const MaskCase cases[] = {
      {"#,0.00;(#,0.00)", "123,456,789.12", "(123,456,789.12)"},
      {"#,0.00;-#,0.00", "123,456,789.12", "-123,456,789.12"},
      {"#,0.000;(#,0.000)", "123,456,789.123", "(123,456,789.123)"},
      {"#,0.000;-#,0.000", "123,456,789.123", "-123,456,789.123"},
      // 123456789.12345 is stored just below ...12345; the 15-digit step
      // still rounds its last 5 up.
      {"#,0.0000;(#,0.0000)", "123,456,789.1235", "(123,456,789.1235)"},
      {"#,0.0000;-#,0.0000", "123,456,789.1235", "-123,456,789.1235"},
      {"#0.00;(#0.00)", "123456789.12", "(123456789.12)"},
      {"#0.00;-#0.00", "123456789.12", "-123456789.12"},
      {"#0.000;(#0.000)", "123456789.123", "(123456789.123)"},
      {"#0.000;-#0.000", "123456789.123", "-123456789.123"},
      {"#0.0000;(#0.0000)", "123456789.1235", "(123456789.1235)"},
      {"#0.0000;-#0.0000", "123456789.1235", "-123456789.1235"},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(Fmt(c.mask, 123456789.12345), c.positive) << c.mask;
    // The negative section receives the magnitude, so the bracket or "-" seen here comes from the
    // mask's own characters. No further sign is added.
    EXPECT_EQ(Fmt(c.mask, -123456789.12345), c.negative) << c.mask;
  }
}

// The quantity masks offered in the preferences, on their sample value.
TEST(FormatFloatTest, QuantityMasksOnSample) {
  // The sample has exactly 15 significant digits, so nothing is lost before the mask rounds it.
  // With five decimals 14 digits are kept, and the 6 that follows turns .12345 into .12346.
  const MaskCase cases[] = {
      {"#,0;(#,0)", "123,456,789", "(123,456,789)"},
      {"#,0;-#,0", "123,456,789", "-123,456,789"},
      {"#,0.0;(#,0.0)", "123,456,789.1", "(123,456,789.1)"},
      {"#,0.0;-#,0.0", "123,456,789.1", "-123,456,789.1"},
      {"#,0.00;(#,0.00)", "123,456,789.12", "(123,456,789.12)"},
      {"#,0.00;-#,0.00", "123,456,789.12", "-123,456,789.12"},
      {"#,0.000;(#,0.000)", "123,456,789.123", "(123,456,789.123)"},
      {"#,0.000;-#,0.000", "123,456,789.123", "-123,456,789.123"},
      {"#,0.0000;(#,0.0000)", "123,456,789.1235", "(123,456,789.1235)"},
      {"#,0.0000;-#,0.0000", "123,456,789.1235", "-123,456,789.1235"},
      {"#,0.00000;-#,0.00000", "123,456,789.12346", "-123,456,789.12346"},
      {"#0;(#0)", "123456789", "(123456789)"},
      {"#0;-#0", "123456789", "-123456789"},
      {"#0.0;(#0.0)", "123456789.1", "(123456789.1)"},
      {"#0.0;-#0.0", "123456789.1", "-123456789.1"},
      {"#0.00;(#0.00)", "123456789.12", "(123456789.12)"},
      {"#0.00;-#0.00", "123456789.12", "-123456789.12"},
      {"#0.000;(#0.000)", "123456789.123", "(123456789.123)"},
      {"#0.000;-#0.000", "123456789.123", "-123456789.123"},
      {"#0.0000;(#0.0000)", "123456789.1235", "(123456789.1235)"},
      {"#0.0000;-#0.0000", "123456789.1235", "-123456789.1235"},
      {"#0.00000;-#0.00000", "123456789.12346", "-123456789.12346"},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(Fmt(c.mask, 123456789.123456), c.positive) << c.mask;
    EXPECT_EQ(Fmt(c.mask, -123456789.123456), c.negative) << c.mask;
  }
}

struct ValueCase {
  const char* mask;
  double value;
  const char* expected;
};

// All rows fail at the same place in this loop, so the message has to carry the mask and the
// value.
void ExpectAll(std::initializer_list<ValueCase> cases) {
  for (const ValueCase& c : cases) {
    EXPECT_EQ(Fmt(c.mask, c.value), c.expected) << "mask " << c.mask << " value " << c.value;
  }
}

TEST(FormatFloatTest, DisplayFormatsWithOptionalDecimals) {
  // Decimals up to the last "0" always show, and later "#" places drop trailing zeros: "0.#0#"
  // gives 1.50 for 1.5. A mask with no integer place, such as ".00", writes the whole integer part
  // when it reaches the point.
  ExpectAll({
      {"#,##0.0000##", 123456789.12345, "123,456,789.12345"},
      {"#,##0.0000##", 1.5, "1.5000"},
      {"#,##0.0000##", 1234.1234567, "1,234.123457"},
      {"#,##0.0000##", 0.5, "0.5000"},
      {"#,##0.00", 1234.5, "1,234.50"},
      {"#0.00####", 2.5, "2.50"},
      {"0.##", 1.0, "1"},
      {"0.#0#", 1.5, "1.50"},
      {"#.00", 0.5, ".50"},
      {".00", 12.5, "12.50"},
      {"#,0.00;(#,0.00)", -123456789.12, "(123,456,789.12)"},
      {"#,0;-#,0", 1234567.5, "1,234,568"},
      {"#,0;-#,0", -1234567.5, "-1,234,568"},
      {"#,0;-#,0", 999.4, "999"},
      {"#0.000000000", 123456789.123456, "123456789.123456000"},
      {"#0.000000000", 1.0 / 3.0, "0.333333333"},
      {"#0.000000000", -0.000000001, "-0.000000001"},
  });
}

TEST(FormatFloatTest, RoundsHalfAwayFromZeroOnFifteenDigits) {
  // 1.005 first becomes 1.00500000000000; three digits are kept and the next is 5, giving 1.01.
  // For 999999.995 the carry runs through all the nines, puts a 1 in front and moves the point, so
  // a new thousands group appears. For 0.05 with one decimal no digit is kept at all, and the 5
  // alone carries into 0.1.
  ExpectAll({
      {"0.00", 1.005, "1.01"},
      {"0.00", 2.675, "2.68"},
      {"0.00", -2.675, "-2.68"},
      {"0.00", 0.125, "0.13"},
      {"0", 0.5, "1"},
      {"0", -0.5, "-1"},
      {"0", 2.5, "3"},
      {"#,0.00", 999999.995, "1,000,000.00"},
      {"0.0", 0.05, "0.1"},
      // 0.1 + 0.2 is 0.30000000000000004: beyond the fifteenth digit.
      {"0.################", 0.1 + 0.2, "0.3"},
  });
}

TEST(FormatFloatTest, ZeroAndValuesThatRoundToZero) {
  // Zero is judged after rounding, not before: -0.004 starts in the negative section, rounds to
  // nothing at two decimals and is then shown by the zero section, or by the positive one if that
  // is empty. A lone "#" demands no digit, so zero gives empty text.
  ExpectAll({
      {"#,0.00", 0.0, "0.00"},
      {"#,0.00", -0.0, "0.00"},
      {"#,0.00;-#,0.00", -0.001, "0.00"},  // never "-0.00"
      {"#,0.00;(#,0.00)", -0.001, "0.00"},
      {"#,0.00;(#,0.00);Nil", 0.0, "Nil"},
      {"#,0.00;(#,0.00);Nil", 0.004, "Nil"},
      {"#,0.00;(#,0.00);Nil", -0.004, "Nil"},
      {"#,0.00;(#,0.00);", 0.0, "0.00"},  // empty zero section: the positive one
      {"#,0.00;;\"-\"", 0.0, "-"},
      {"#,0.00;;\"-\"", -5.0, "-5.00"},  // empty negative section: positive with "-"
      {"0.00", 1e-300, "0.00"},
      {"#", 0.0, ""},
  });
}

TEST(FormatFloatTest, HugeValuesKeepEveryIntegerDigit) {
  // Only 15 digits are significant; the places after them are filled with zeros, so
  // 123456789012345678 ends in 6000.
  ExpectAll({
      {"#,0", 1e20, "100,000,000,000,000,000,000"},
      {"0.00", 1e20, "100000000000000000000.00"},
      {"00", 123456.0, "123456"},
      {"#,##0", -123456.0, "-123,456"},
      {"0.00", 123456789012345678.0, "123456789012346000.00"},
  });
  std::string big = Fmt("#0.00", 1e300);
  EXPECT_EQ(big, "1" + std::string(300, '0') + ".00");
  std::string grouped = Fmt("#,0;(#,0)", -1e300);
  // 1 followed by 300 zeros has 301 digits and 100 commas, plus the two brackets.
  EXPECT_EQ(grouped.size(), 301u + 100u + 2u);
  EXPECT_EQ(grouped.substr(0, 6), "(1,000");
  EXPECT_EQ(Fmt("#,0", std::numeric_limits<double>::max()).substr(0, 8), "179,769,");
}

TEST(FormatFloatTest, ExponentsLiteralsAndPercent) {
  // The integer places fix how many digits stand before the point: "00.0E+000" shows 0.5 as 50.0,
  // so the exponent is -2. Rounding comes before the exponent is worked out, which is why 9.996
  // gives 1.00E+01 and not 10.00E+00. An "E" without a sign and a "0" after it is ordinary text.
  ExpectAll({
      {"0.00E+00", 123456.0, "1.23E+05"},
      {"0.00E+00", 0.000123, "1.23E-04"},
      {"0.00E-00", 123456.0, "1.23E05"},
      {"0.###e-0", 1234.0, "1.234e3"},
      {"00.0E+000", 0.5, "50.0E-002"},
      {"0.00E+00", 9.996, "1.00E+01"},
      {"0.00E+00", -9.996, "-1.00E+01"},
      {"0.00E+00", 0.0, "0.00E+00"},
      {"0.0E+0", 1e300, "1.0E+300"},
      {"'No.' 0", 5.0, "No. 5"},
      {"\"$\"#,0.00", 1234.5, "$1,234.50"},
      {"$#,0.00", -1234.5, "-$1,234.50"},
      {"0 '0#;,.'", 5.0, "5 0#;,."},
      {"0';'", 5.0, "5;"},
      {"000-0000", 1234567.0, "123-4567"},
      {"0 kg", 2.0, "2 kg"},
      {"0E", 2.0, "2E"},
      {"0 Ex", 2.0, "2 Ex"},
  });
}

// Percentages are kept as the numbers people type: the "%" of a mask is a
// sign written after them, never a scale. A rate of 5 that showed as
// "500.00%" would have a shop owner type 0.05 next time.
TEST(FormatFloatTest, PercentIsALiteralSignAndReadsBack) {
  struct Case {
    const char* mask;
    double stored;
    const char* shown;
  } const cases[] = {
      {"#,##0.00####%", 5, "5.00%"},
      {"#,##0.00####%", 10, "10.00%"},
      {"#,##0.00####%", 0.125, "0.125%"},
      {"#,##0.00####%", 12.3456789123, "12.345679%"},
      {"#,##0.00####%", 1234.5, "1,234.50%"},
      {"#,0.00##%", 17.5, "17.50%"},
      {"#,0.00%", 0, "0.00%"},
      {"#,0.00%;(#,0.00%)", -2.5, "(2.50%)"},
      {"0 %", 40, "40 %"},
      {"'%'0", 0.256, "%0"},
      {"0%", 0.256, "0%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(Fmt(c.mask, c.stored), c.shown) << c.stored;
    // What the mask shows reads back as the number stored, to its decimals.
    double back = -1;
    ASSERT_TRUE(TextToFloatByMask(U16(c.mask), U16(c.shown), back)) << c.shown;
    // The masks show at most six decimals, so the stored value is rounded to six before comparing.
    // The two 0.256 rows show no decimals and read back as 0, hence their wide tolerance of 0.26.
    EXPECT_NEAR(back, std::round(c.stored * 1e6) / 1e6, c.stored == 0.256 ? 0.26 : 1e-6) << c.shown;
  }
}

// What a person types into a number, or copies from one shown.
TEST(FormatFloatTest, TextToFloatByMaskReadsTypedNumbers) {
  // "%" and commas are skipped even when the mask has none. "12a" fails because a letter is left
  // over, while "1.2.3" has only allowed characters and is refused by the number parser. "()"
  // counts as brackets around nothing.
  struct Case {
    const char* mask;
    const char* text;
    bool ok;
    double value;
  } const cases[] = {
      {"#0.00", "12.5", true, 12.5},
      {"#0.00", " 1,234.50 ", true, 1234.5},
      {"#,0.00;(#,0.00)", "(1,234.50)", true, -1234.5},
      {"#,0.00;-#,0.00", "-7", true, -7},
      {"#0.00####", "5%", true, 5},
      {"\"HK$\"#,0.00", "HK$1,000", true, 1000},
      {"0 kg", "2 kg", true, 2},
      {"#0.00", "1e3", true, 1000},
      {"#0.00", "", false, 0},
      {"#0.00", "abc", false, 0},
      {"#0.00", "12a", false, 0},
      {"#0.00", "%", false, 0},
      {"#0.00", "1.2.3", false, 0},
      {"#0.00", "()", false, 0},
  };
  for (const Case& c : cases) {
    // The -99 shows whether a refused text has left the caller's value alone.
    double v = -99;
    EXPECT_EQ(TextToFloatByMask(U16(c.mask), U16(c.text), v), c.ok) << c.mask << " " << c.text;
    EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -99) << c.mask << " " << c.text;
  }
}

TEST(FormatFloatTest, NeverRaisesOnAnyMask) {
  // NaN and the infinities are answered before the mask is looked at.
  EXPECT_EQ(Fmt("0.00", std::nan("")), "NAN");
  EXPECT_EQ(Fmt("0.00", HUGE_VAL), "INF");
  EXPECT_EQ(Fmt("0.00", -HUGE_VAL), "-INF");
  EXPECT_EQ(Fmt("", 1.5), ToUtf8(FloatToStr(1.5)));
  // With all three sections empty there is no layout to follow, so the plain number text is given.
  EXPECT_EQ(Fmt(";;", 3.0), ToUtf8(FloatToStr(3.0)));
  // An open quote takes the rest of the mask as literal text, leaving no digit place to show the
  // value.
  EXPECT_EQ(Fmt("'open", 3.0), "open");
  EXPECT_EQ(Fmt("abc", 3.0), "abc");

  // Masks are typed by users: any text and any value must come back as text.
  const char16_t alphabet[] = u"0#.,;%Ee+-'\" x";
  // The fixed seed gives the same masks on every run, so a failure can be repeated.
  std::mt19937 rng(12345);
  const double values[] = {0.0, -0.0, 1.0, -1.0, 0.5, 123456789.12345, -1e-300, 1e308, -1e308,
                           std::numeric_limits<double>::denorm_min(), 9.9999999999999999};
  for (int i = 0; i < 3000; ++i) {
    std::u16string mask;
    int len = static_cast<int>(rng() % 14);
    // The extra -1 keeps the array's closing null character out of the masks.
    for (int k = 0; k < len; ++k) mask.push_back(alphabet[rng() % (sizeof alphabet / sizeof alphabet[0] - 1)]);
    for (double v : values) {
      // The text itself is not checked, since a random mask has no expected result to compare
      // with.
      EXPECT_NO_THROW(FormatFloat(mask, v)) << ToUtf8(mask);
    }
  }
}

}  // namespace
