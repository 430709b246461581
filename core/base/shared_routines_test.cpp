/*
 * Pins the results of the shared rounding, document number, text, amount-in-words, date, card
 * expiry, temporary folder and locale routines with tables of inputs and exact outputs. The two
 * rounding routines for doubles are also held against slower reference routes, RoundTo against
 * formatted text read back and RoundMoney against the fixed-point Currency form. The helpers
 * SameAsText and SameAsFixedPoint run both routes and compare result bits or raised errors, first
 * over chosen edge values and then over seeded random ones. The tests share no state, but the
 * temporary folder test changes TMPDIR for the whole process and puts it back.
 */
#include "core/base/shared_routines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "platform/rtl/exception.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace {

// Rounding happens twice, first to four decimals and then to two, and the table depends on it:
// 2.004999 becomes 2.0050 and then 2.01, while 2.00449 becomes 2.0045 and then 2.00. Rounding
// straight to cents would give 2.00 for both.
TEST(RoundMoney, HalvesGoAwayFromZeroThroughTheFixedPointForm) {
  struct Case {
    double in, out;
  } cases[] = {
      {1.005, 1.01},  {-1.005, -1.01}, {2.675, 2.68},     {0.0049, 0.00}, {-0.0051, -0.01},
      {2.004999, 2.01}, {2.00449, 2.00}, {-2.004999, -2.01}, {12.344, 12.34}, {-12.345, -12.35},
      {0, 0},          {1e12, 1e12},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundMoney(c.in), c.out) << c.in;
}

// Raw() counts ten-thousandths, so rounding to cents yields a multiple of 100: 12349 goes down to
// 12300 and 12350 up to 12400, mirrored for negatives.
TEST(RoundMoney, FixedPointFormRoundsExactlyAndRefusesOverflow) {
  EXPECT_EQ(RoundMoney(Currency::FromRaw(12345)).Raw(), 12300);   // 1.2345 -> 1.23
  EXPECT_EQ(RoundMoney(Currency::FromRaw(12350)).Raw(), 12400);   // 1.2350 -> 1.24
  EXPECT_EQ(RoundMoney(Currency::FromRaw(-12350)).Raw(), -12400);
  EXPECT_EQ(RoundMoney(Currency::FromRaw(-12349)).Raw(), -12300);
  // The error must come well before the raw integer itself is full: a tenth of its range is
  // already refused, at both ends.
  EXPECT_THROW(RoundMoney(Currency::FromRaw(INT64_MAX / 10)), EConvertError);
  EXPECT_THROW(RoundMoney(Currency::FromRaw(INT64_MIN / 10)), EConvertError);
}

// The digit count comes first and the value second. 0.125 and 2.5 are exact in binary, so they are
// true ties and show the direction: away from zero, not to the even neighbour.
TEST(RoundTo, RoundsDecimalDigitsHalfAwayFromZero) {
  EXPECT_EQ(RoundTo(2, 85.304), 85.30);
  EXPECT_EQ(RoundTo(2, 0.125), 0.13);
  EXPECT_EQ(RoundTo(2, -0.125), -0.13);
  EXPECT_EQ(RoundTo(0, 2.5), 3.0);
  EXPECT_EQ(RoundTo(3, 1.23456), 1.235);
}

// Rounding to decimals as it was first written: the value in fixed
// notation, read back. The arithmetic RoundTo does instead must give the
// same double for every input, the sign of a zero included.
double RoundToThroughText(int digits, double value) {
  // NaN and the infinities skip the text and come back unchanged, so RoundTo must return them
  // unchanged too.
  if (!std::isfinite(value)) return value;
  // A negative count means whole numbers here, not tens or hundreds; RoundTo is held to the same
  // for -3 to -1.
  if (digits < 0) digits = 0;
  std::u16string mask = u"0";
  // Two digits give the mask "0.00", three give "0.000"; with none the mask stays "0" and has no
  // point.
  if (digits > 0) mask += u"." + std::u16string(static_cast<size_t>(digits), u'0');
  return StrToFloat(FormatFloat(mask, value));
}

// Same double, same sign of zero, NaN for NaN; and an error where the
// text cannot be read back (a value whose 15 digits lie beyond the largest
// double).
::testing::AssertionResult SameAsText(int digits, double value) {
  double want = 0;
  double got = 0;
  bool wantRaised = false;
  bool gotRaised = false;
  // Each route has its own try block, so an error in the first does not keep the second from
  // running. Only EConvertError counts as a result; another exception type leaves the helper and
  // fails the test.
  try {
    want = RoundToThroughText(digits, value);
  } catch (const EConvertError&) {
    wantRaised = true;
  }
  try {
    got = RoundTo(digits, value);
  } catch (const EConvertError&) {
    gotRaised = true;
  }
  if (wantRaised || gotRaised) {
    // Raising on both sides is agreement; raising on one side only is a failure, whatever the
    // other returned.
    if (wantRaised == gotRaised) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "RoundTo(" << digits << ", " << value << ") raised "
                                         << (gotRaised ? "" : "nothing") << " where the text raised "
                                         << (wantRaised ? "" : "nothing");
  }
  // Comparing bits tells -0.0 from 0.0, which == would treat as equal. NaN needs its own test
  // because two NaNs may differ in their bits.
  if (std::bit_cast<uint64_t>(want) == std::bit_cast<uint64_t>(got) || (std::isnan(want) && std::isnan(got)))
    return ::testing::AssertionSuccess();
  char text[160];
  // Seventeen significant digits identify a double exactly, so two neighbouring results still
  // print differently.
  std::snprintf(text, sizeof text, "RoundTo(%d, %.17g) gave %.17g, the text gives %.17g", digits, value, got, want);
  return ::testing::AssertionFailure() << text;
}

TEST(RoundTo, GivesWhatTheTextGivesForChosenValues) {
  // Signed zeros, ties, values around the 15th and 16th digit and the ends of the double range.
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it enters the list as
  // 9007199254740992.
  std::vector<double> values = {0.0,
                                -0.0,
                                1.005,
                                2.675,
                                1.115,
                                0.125,
                                0.5,
                                1.5,
                                2.5,
                                -2.5,
                                -0.004,
                                -0.005,
                                0.004999999999999999,
                                0.0049999999999999999,
                                0.30000000000000004,
                                100000000000000.5,  // a tie in the 16th digit: the even 15th digit
                                100000000000001.5,
                                12345678901234.25,
                                12345678901234.75,
                                999999999999999.9,
                                999999999999999.4,
                                1e15,
                                1e15 + 2,
                                9007199254740993.0,
                                1.7976931348623157e308,
                                4.9e-324,
                                2.2250738585072014e-308,
                                1e-7,
                                0.99999999999999e-7,
                                1.00000000000001e-7,
                                1e-8,
                                5e-8,
                                4.9999999999999e-7,
                                5e-7,
                                0.1,
                                0.7,
                                1234.5678,
                                85.304,
                                std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
  // Halves at every digit count, the doubles on either side of them, and
  // decimals whose binary form lies below or above the half they show.
  for (int at = 0; at <= 12; ++at) {
    for (double whole : {0.0, 1.0, 7.0, 12.0, 99.0, 1234.0, 98765.0, 4503599.0}) {
      // The digit 5 stands one place after the last one kept: whole 7 and at 2 give 7.005, a half
      // when rounding to two decimals.
      const double half = whole + 5 / std::pow(10.0, at + 1);
      for (double v : {half, std::nextafter(half, 0.0), std::nextafter(half, 1e300)}) {
        values.push_back(v);
        values.push_back(-v);
      }
    }
  }
  // Around each power of ten the number of digits before or after the point changes. The factors
  // just below 10 and 5 sit where a carry may run through all the digits.
  for (int exp = -9; exp <= 17; ++exp) {
    const double p = std::pow(10.0, exp);
    for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), 9.5 * p, 9.99999999999999 * p,
                     9.999999999999995 * p, 4.999999999999995 * p, 0.5 * p}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (double v : values) {
    // Every value meets every digit count, from negative ones, which act as 0, to more decimals
    // than a double carries precision for.
    for (int digits = -3; digits <= 24; ++digits) EXPECT_TRUE(SameAsText(digits, v));
    EXPECT_TRUE(SameAsText(40, v));
    // Ten to the power 340 is beyond the largest double, so arithmetic that scales by it would
    // meet infinity; the result must still match the text.
    EXPECT_TRUE(SameAsText(340, v));
  }
  // Zero keeps no sign.
  EXPECT_EQ(std::signbit(RoundTo(2, -0.004)), std::signbit(RoundToThroughText(2, -0.004)));
  // The sign bit is read directly because an EXPECT_EQ with 0.0 would also accept -0.0.
  EXPECT_FALSE(std::signbit(RoundTo(2, -0.0)));
}

TEST(RoundTo, GivesWhatTheTextGivesForRandomValues) {
  // The fixed seed repeats the same engine output on each run. The distributions are left to the
  // standard library, so another library may draw other values from it.
  std::mt19937_64 random(20181);
  std::uniform_int_distribution<int64_t> cents(-10000000000, 10000000000);
  std::uniform_int_distribution<int> places(0, 10);
  std::uniform_int_distribution<int> scale(0, 8);
  std::uniform_int_distribution<uint64_t> any;
  std::uniform_real_distribution<double> unit(-1, 1);
  int failures = 0;
  // The loop ends after 20 failures so that a broken routine does not flood the log. The four
  // kinds of value take turns, 500,000 of each in a full run.
  for (int i = 0; i < 2000000 && failures < 20; ++i) {
    double value;
    switch (i % 4) {
      case 0:  // money and prices: a whole count of small units
        // A count of 1234567 with scale 4 gives 123.4567, the double nearest to a short decimal.
        value = static_cast<double>(cents(random)) / std::pow(10.0, scale(random));
        break;
      case 1:  // what arithmetic on money leaves
        value = static_cast<double>(cents(random)) / 100 * (1 + unit(random)) / 7.8;
        break;
      case 2:  // any magnitude
        // The exponent runs from -12 to 18 in steps of three, as places gives 0 to 10.
        value = unit(random) * std::pow(10.0, static_cast<double>(places(random) * 3 - 12));
        break;
      default:  // any bit pattern at all
        // Raw bits also bring NaNs, infinities and subnormal numbers, which the distributions
        // above do not produce.
        value = std::bit_cast<double>(any(random));
        break;
    }
    const int digits = places(random);
    if (!SameAsText(digits, value)) {
      ++failures;
      // The comparison is run again only to fetch its message; the first call was used as a plain
      // condition.
      ADD_FAILURE() << SameAsText(digits, value).message();
    }
  }
  EXPECT_EQ(failures, 0);
}

// Rounding to cents by arithmetic gives what the fixed-point form gives:
// the same double (the sign of zero too), and an error where it raises.
::testing::AssertionResult SameAsFixedPoint(double value) {
  double want = 0;
  double got = 0;
  bool wantRaised = false;
  bool gotRaised = false;
  try {
    // The reference route goes to ten-thousandths on the way in, then to cents, then back to a
    // double. That double step is what RoundMoney(double) must reproduce.
    want = RoundMoney(Currency::FromDouble(value)).ToDouble();
  } catch (const EConvertError&) {
    wantRaised = true;
  }
  try {
    got = RoundMoney(value);
  } catch (const EConvertError&) {
    gotRaised = true;
  }
  if (wantRaised || gotRaised) {
    if (wantRaised == gotRaised) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "RoundMoney(" << value << ") raised " << (gotRaised ? "" : "nothing")
                                         << " where the fixed-point form raised " << (wantRaised ? "" : "nothing");
  }
  // There is no allowance for NaN as in SameAsText: a NaN input passes only if both routes raise
  // or both return the same bits.
  if (std::bit_cast<uint64_t>(want) == std::bit_cast<uint64_t>(got)) return ::testing::AssertionSuccess();
  char text[160];
  std::snprintf(text, sizeof text, "RoundMoney(%.17g) gave %.17g, the fixed-point form %.17g", value, got, want);
  return ::testing::AssertionFailure() << text;
}

TEST(RoundMoney, GivesWhatTheFixedPointFormGives) {
  // 0.03125 is exact in binary and equals 312.5 ten-thousandths, a true tie in the first rounding
  // step. 9.2e12 and 9.3e12 lie on either side of INT64_MAX / 100 ten-thousandths, about 9.22e12.
  std::vector<double> values = {0.0,     -0.0,     1.005,    2.675,    2.004999, 2.00449,  1.00005,  1.00015,
                                0.03125, -0.03125, 0.005,    -0.005,   0.0049,   0.00005,  0.000049, 1e-7,
                                9.9e-8,  4e-8,     1e11,     1e12,     9.99e11,  999999999999.995,  1e13,
                                9.2e12,  9.3e12,   1e300,    4.9e-324, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity()};
  // Halves of a cent and of a ten-thousandth, and the doubles beside them.
  for (double whole : {0.0, 1.0, 12.0, 999.0, 123456.0, 98765432.0, 99999999999.0}) {
    // 0.995 and 0.99995 carry into the whole part, and 0.004999999 becomes 0.0050 in the first
    // step and so a full cent in the second.
    for (double part : {0.005, 0.015, 0.995, 0.00005, 0.00015, 0.12345, 0.99995, 0.004999999, 0.00499}) {
      const double v = whole + part;
      for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e300)}) {
        values.push_back(w);
        values.push_back(-w);
      }
    }
  }
  for (double v : values) EXPECT_TRUE(SameAsFixedPoint(v));

  std::mt19937_64 random(51);
  // With scale 0 the amounts reach 1e13 in size, so the draws also cover the region around 9.22e12
  // that the chosen values probe.
  std::uniform_int_distribution<int64_t> counts(-10000000000000, 10000000000000);
  std::uniform_int_distribution<int> scale(0, 8);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<uint64_t> any;
  int failures = 0;
  for (int i = 0; i < 1000000 && failures < 20; ++i) {
    double value;
    switch (i % 4) {
      case 0:
        value = static_cast<double>(counts(random)) / std::pow(10.0, scale(random));
        break;
      case 1:
        value = static_cast<double>(counts(random)) / 10000 * (1 + unit(random)) / 7.8;
        break;
      case 2:
        // The exponent runs from -4 to 12 in steps of two.
        value = unit(random) * std::pow(10.0, static_cast<double>(scale(random) * 2 - 4));
        break;
      default:
        value = std::bit_cast<double>(any(random));
        break;
    }
    if (!SameAsFixedPoint(value)) {
      ++failures;
      ADD_FAILURE() << SameAsFixedPoint(value).message();
    }
  }
  EXPECT_EQ(failures, 0);
}

// The digits form one number across the letters between them: A1B9 counts as 19 and becomes A2B0.
// A carry out of the first digit puts a 1 before the whole text (PO999 to 1PO000) if maxLen leaves
// room, otherwise it is dropped (99 to 00 at length 2). Stepping down from all zeros changes
// nothing. The 20-digit cases exceed a signed 64-bit integer. Tdm::CheckBillNo relies on this with
// a limit of 20 to move past numbers already taken.
TEST(StepDocumentNo, StepsTheDigitsAndKeepsLettersInPlace) {
  struct Case {
    const char* no;
    int maxLen;
    char sign;
    const char* out;
  } cases[] = {
      {"PO000123", 20, '+', "PO000124"},  {"PO009", 20, '+', "PO010"},
      {"PO999", 20, '+', "1PO000"},        {"999", 20, '+', "1000"},
      {"ABC", 20, '+', "1ABC"},            {"INV-0099/A", 20, '+', "INV-0100/A"},
      {"A1B9", 20, '+', "A2B0"},           {"PO000124", 20, '-', "PO000123"},
      {"PO100", 20, '-', "PO099"},         {"9", 2, '+', "10"},
      {"99", 2, '+', "00"},                {"99999999999999999999", 20, '+', "00000000000000000000"},
      {"9999999999999999999", 20, '+', "10000000000000000000"},
      {"12345678901234567890", 20, '-', "12345678901234567889"},
      {"PO000", 20, '-', "PO000"},         {"ABC", 20, '-', "ABC"},
  };
  for (const Case& c : cases) {
    // The length is passed as a uint8_t, so a maxLen above 255 in the table would wrap round.
    EXPECT_EQ(StepDocumentNo(QString::fromLatin1(c.no), static_cast<uint8_t>(c.maxLen), QLatin1Char(c.sign)),
              QString::fromLatin1(c.out))
        << c.no << " " << c.sign;
  }
}

TEST(TrimSpaces, RemovesOnlyBlanks) {
  EXPECT_EQ(TrimSpaces(QString()), QString());
  // A null and an empty QString compare equal, so this does not fix which of the two is returned.
  EXPECT_EQ(TrimSpaces(QStringLiteral("    ")), QString());
  // Only the space character is trimmed: the tab stops the trimming at the end, so the blank
  // before it stays as well.
  EXPECT_EQ(TrimSpaces(QStringLiteral("  a b \t ")), QStringLiteral("a b \t"));
}

// The texts are exact down to the two blanks after DOLLAR or DOLLARS and the lower-case "no". AND
// follows the hundreds only in the last group of three: 2000115 ends in ONE HUNDRED AND FIFTEEN,
// but 101000 starts with ONE HUNDRED ONE THOUSAND.
TEST(AmountInEnglishWords, WritesDollarsAndCents) {
  struct Case {
    double amount;
    const char* words;
  } cases[] = {
      {0, "no DOLLARS  ONLY"},
      {0.01, "no DOLLARS  AND ONE CENT ONLY"},
      {1, "ONE DOLLAR  ONLY"},
      {21, "TWENTY ONE DOLLARS  ONLY"},
      {1234.56, "ONE THOUSAND TWO HUNDRED AND THIRTY FOUR DOLLARS  AND FIFTY SIX CENTS ONLY"},
      {2000115, "TWO MILLION ONE HUNDRED AND FIFTEEN DOLLARS  ONLY"},
      {101000, "ONE HUNDRED ONE THOUSAND DOLLARS  ONLY"},
      {10.10, "TEN DOLLARS  AND TEN CENTS ONLY"},
      {999999999, "NINE HUNDRED NINETY NINE MILLION NINE HUNDRED NINETY NINE THOUSAND NINE HUNDRED AND "
                  "NINETY NINE DOLLARS  ONLY"},
      {1000000000, "1,000,000,000.00"},
      // Rounds up past the last amount with words: figures, not an error.
      {999999999.999, "1,000,000,000.00"},
      {-5.5, "MINUS FIVE DOLLARS  AND FIFTY CENTS ONLY"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AmountInEnglishWords(c.amount), QString::fromLatin1(c.words)) << c.amount;
  }
}

// The number routine raises above 999,999,999, where AmountInEnglishWords falls back to figures.
// Its text for 0 is empty, while the amount routine writes "no".
TEST(AmountInEnglishWords, NumbersAboveTheLimitRaise) {
  EXPECT_EQ(NumberInEnglishWords(0), QString());
  EXPECT_EQ(NumberInEnglishWords(115), QStringLiteral("ONE HUNDRED AND FIFTEEN"));
  try {
    NumberInEnglishWords(1000000000);
    // FAIL returns from the test rather than throwing, so the handler below does not catch it.
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Can't express more than 999,999,999 in words");
  }
  // Only the last three digits are worded: 1019 leaves 19, and the thousand is not mentioned.
  EXPECT_EQ(HundredsInWords(1019, false), QStringLiteral("NINETEEN"));
  EXPECT_EQ(DigitInWords(0), QString());
}

// One amount is checked in both scripts. 零 fills the missing 角 before 分 (10.05), but not when the
// whole part ends in zeros and 角 is written (20000.3). Below one dollar the 圓 part is left out
// (0.05), and 0.001 rounds to nothing and reads as zero.
TEST(AmountInChinese, WritesCapitalNumeralsWithZeroInEveryGap) {
  struct Case {
    double amount;
    const char16_t* traditional;
    const char16_t* simplified;
  } cases[] = {
      {0, u"零圓正", u"零圆正"},
      {10, u"壹拾圓正", u"壹拾圆正"},
      {0.5, u"伍角正", u"伍角正"},
      {0.05, u"伍分正", u"伍分正"},
      {12.34, u"壹拾貳圓叁角肆分正", u"壹拾贰圆叁角肆分正"},
      {20000.3, u"貳萬圓叁角正", u"贰万圆叁角正"},
      {100000000, u"壹億圓正", u"壹亿圆正"},
      {123456789.12, u"壹億貳仟叁佰肆拾伍萬陸仟柒佰捌拾玖圓壹角貳分正",
       u"壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖圆壹角贰分正"},
      // A run of zeros between written digits reads 零 once.
      {1001, u"壹仟零壹圓正", u"壹仟零壹圆正"},
      {10010, u"壹萬零壹拾圓正", u"壹万零壹拾圆正"},
      {100005, u"壹拾萬零伍圓正", u"壹拾万零伍圆正"},
      {10.05, u"壹拾圓零伍分正", u"壹拾圆零伍分正"},
      {1.05, u"壹圓零伍分正", u"壹圆零伍分正"},
      {1409.5, u"壹仟肆佰零玖圓伍角正", u"壹仟肆佰零玖圆伍角正"},
      {10000100, u"壹仟萬零壹佰圓正", u"壹仟万零壹佰圆正"},
      {1010000, u"壹佰零壹萬圓正", u"壹佰零壹万圆正"},
      // Zeros that close the ten-thousands are carried by 萬 ...
      {107000.53, u"壹拾萬柒仟圓伍角叁分正", u"壹拾万柒仟圆伍角叁分正"},
      {11001000, u"壹仟壹佰萬壹仟圓正", u"壹仟壹佰万壹仟圆正"},
      // ... and a ten-thousands group of zeros leaves out 萬 but not 零.
      {100000001, u"壹億零壹圓正", u"壹亿零壹圆正"},
      {100010000, u"壹億零壹萬圓正", u"壹亿零壹万圆正"},
      {110000000, u"壹億壹仟萬圓正", u"壹亿壹仟万圆正"},
      {999999999, u"玖億玖仟玖佰玖拾玖萬玖仟玖佰玖拾玖圓正", u"玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖圆正"},
      {1000000000, u"1,000,000,000.00", u"1,000,000,000.00"},
      {999999999.999, u"1,000,000,000.00", u"1,000,000,000.00"},
      {0.001, u"零圓正", u"零圆正"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AmountInChineseTraditional(c.amount), QString::fromUtf16(c.traditional)) << c.amount;
    EXPECT_EQ(AmountInChineseSimplified(c.amount), QString::fromUtf16(c.simplified)) << c.amount;
  }
}

TEST(CurrentMonth, SpansTheWholeMonth) {
  TDateTime leapDay = EncodeDateTime(2024, 2, 17, 13, 5, 0, 0);
  EXPECT_EQ(StartOfMonth(leapDay), EncodeDateTime(2024, 2, 1, 0, 0, 0, 0));
  // The end of a month is its last millisecond, not midnight of the next day; 2024 is a leap year,
  // so February ends on the 29th.
  EXPECT_EQ(EndOfMonth(leapDay), EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
  EXPECT_EQ(EndOfMonth(EncodeDate(2023, 12, 31)), EncodeDateTime(2023, 12, 31, 23, 59, 59, 999));

  DateParts today = DecodeDate(Today());
  EXPECT_EQ(StartOfCurrentMonth(), EncodeDate(today.Year, today.Month, 1));
  DateParts end = DecodeDate(EndOfCurrentMonth());
  EXPECT_EQ(end.Month, today.Month);
  EXPECT_EQ(end.Day, DaysInMonth(today.Year, today.Month));
}

// A card is good through the whole month printed on it, so 26/03 still passes on 15 March 2026.
// The month must be two digits from 01 to 12: 27/13, 27/00 and 27/1 fail although the year lies
// ahead.
TEST(IsCardExpiryValid, ComparesWithTheCurrentMonth) {
  const TDateTime march = EncodeDate(2026, 3, 15);
  struct Case {
    const char* yy;
    const char* mm;
    bool valid;
  } cases[] = {
      {"26", "03", true}, {"26", "02", false}, {"26", "12", true}, {"27", "01", true},
      {"27", "13", false}, {"27", "00", false}, {"27", "1", false}, {"25", "12", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCardExpiryValid(QString::fromLatin1(c.yy), QString::fromLatin1(c.mm), march), c.valid)
        << c.yy << "/" << c.mm;
  }
  // Without a date argument the check uses the current date, so the year is worked out from today;
  // June of next year lies ahead in whatever month the test runs.
  const int nextYear = DecodeDate(Today()).Year + 1 - 2000;
  EXPECT_TRUE(IsCardExpiryValid(QString::number(nextYear), QStringLiteral("06")));
}

TEST(EightBitText, SqueezeFilterCentre) {
  // Leading and trailing runs go entirely and inner runs shrink to one character.
  EXPECT_EQ(SqueezeChar(" JOHN   SMITH ", ' '), "JOHN SMITH");
  EXPECT_EQ(SqueezeChar("   ", ' '), "");
  EXPECT_EQ(SqueezeChar("--a--b", '-'), "a-b");
  EXPECT_EQ(KeepCharClass32("%B0123"), "0123");
  EXPECT_EQ(KeepCharClass32("no digits"), "");
  // The literal is split because a hex escape takes in every hex digit that follows: "\xB01" would
  // be read as a single escape.
  EXPECT_EQ(KeepCharClass("\xB0" "1\xFF" "2", kDigitClass), "12");
  EXPECT_EQ(RepeatChar('x', 3), "xxx");
  EXPECT_EQ(RepeatChar('x', -1), "");
  // 17 blanks have to be shared out, and the odd one goes to the left: 9 before and 8 after.
  EXPECT_EQ(CenterText("ABC", 20, ' '), std::string(9, ' ') + "ABC" + std::string(8, ' '));
  // Text wider than the field comes back whole, not cut to 20.
  EXPECT_EQ(CenterText(std::string(25, 'x'), 20, ' '), std::string(25, 'x'));
  EXPECT_EQ(CenterText("", 4, '*'), "****");
}

TEST(WideText, SpacesSlashesEvenPositions) {
  EXPECT_EQ(Spaces(3), QStringLiteral("   "));
  EXPECT_EQ(Spaces(0), QString());
  EXPECT_EQ(Spaces(-4), QString());
  EXPECT_EQ(SlashesToSpaces(QStringLiteral("Sales/Month")), QStringLiteral("Sales Month"));
  EXPECT_EQ(SlashesToSpaces(QStringLiteral(" ")), QString());
  // Positions count from 1: d is 4th, t 6th, h 10th and p 12th. In the next case é stands 2nd and
  // stays as it is.
  EXPECT_EQ(UpperCaseEvenPositions(QStringLiteral("c:\\data\\shop\\")), QStringLiteral("c:\\DaTa\\sHoP\\"));
  EXPECT_EQ(UpperCaseEvenPositions(QStringLiteral(u"aéb1c")), QStringLiteral(u"aéb1c"));
}

TEST(TempFolder, IsPrivateToTheUser) {
  qvs_test::TempFolder tmp;
  const char* old = std::getenv("TMPDIR");
  // The value is copied because a later setenv may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  setenv("TMPDIR", tmp.str().c_str(), 1);
  QString folder = TempFolder();
  // The folder is opened to everyone between the two calls; the second call must bring it back to
  // 0700, which the last check reads.
  chmod((tmp.str() + "/qvs-" + std::to_string(geteuid())).c_str(), 0777);
  QString again = TempFolder();
  // TMPDIR is restored before the first check, so a failing ASSERT cannot leave it changed for
  // later tests. A variable that was not set is removed again, not set to empty text.
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");

  EXPECT_EQ(folder, QString::fromStdString(tmp.str() + "/qvs-" + std::to_string(geteuid()) + "/"));
  EXPECT_EQ(again, folder);
  struct stat st;
  // ASSERT stops the test here because st holds nothing usable when stat fails.
  ASSERT_EQ(stat(folder.toStdString().c_str(), &st), 0);
  // The mask leaves out the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Either "_" or "-" may stand before the region, and an encoding after the dot does not matter. TW
// and HK give 2, CN and SG give 3, and the other names here give 1, zh_MO included.
TEST(SystemLanguage, FromLocaleNames) {
  EXPECT_EQ(LanguageFromLocaleName("zh_TW.UTF-8"), 2);
  EXPECT_EQ(LanguageFromLocaleName("zh_HK"), 2);
  EXPECT_EQ(LanguageFromLocaleName("zh-CN"), 3);
  EXPECT_EQ(LanguageFromLocaleName("zh_SG.GBK"), 3);
  EXPECT_EQ(LanguageFromLocaleName("zh_MO"), 1);
  EXPECT_EQ(LanguageFromLocaleName("en_US.UTF-8"), 1);
  EXPECT_EQ(LanguageFromLocaleName("C"), 1);
}

}  // namespace
