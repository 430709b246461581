/*
 * Pins down how Currency rounds, overflows, prints and parses, by comparing raw counts of
 * ten-thousandths instead of doubles, so a rounding slip of one count shows. Doubles and strings
 * reach the raw count by separate routes, FromDouble and StrToCurr, and both are held to
 * half-to-even. The arithmetic cases build operands with FromRaw or FromInt, which keeps floating
 * point out of them. The tests share no state and can run in any order.
 */
#include "platform/rtl/currency.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace {

struct FromDoubleCase {
  double value;
  int64_t raw;
};

// Halves are judged by the 15-digit decimal form: 1.00005 is stored a little
// above the half and 2.00005 a little below, yet both show as a half and go
// to the even count. Values that are not halves follow the exact binary value.
TEST(CurrencyFromDouble, HalvesGoToEvenInBothSigns) {
  // In 1.00015 the 15 digits are 100015000000000; dividing by 10^10 leaves 10001 and exactly half,
  // so the odd count moves to 10002. 0.000050001 is not a half at 15 digits and takes the nearest
  // count, 1.
  const FromDoubleCase cases[] = {
      {1.00005, 10000},   {-1.00005, -10000}, {2.00005, 20000},   {-2.00005, -20000},
      {1.00015, 10002},   {-1.00015, -10002}, {1.00025, 10002},   {-1.00025, -10002},
      {1.00035, 10004},   {-1.00035, -10004}, {0.00025, 2},       {-0.00025, -2},
      {0.00035, 4},       {-0.00035, -4},     {0.00005, 0},       {-0.00005, 0},
      {0.00015, 2},       {0.03125, 312},     {-0.03125, -312},   {2.5, 25000},
      {-2.5, -25000},     {0.1, 1000},        {1.23456, 12346},   {-1.23454, -12345},
      {0.000049999, 0},   {0.000050001, 1},   {-0.000050001, -1}, {123456789012.3456, 1234567890123456},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Currency::FromDouble(c.value).Raw(), c.raw) << c.value;
  }
}

TEST(CurrencyFromDouble, OutOfRangeRaises) {
  // Doubles of this size lie 0.125 apart, so 922337203685477.6 is stored as ...477.625, the same
  // double as the exclusive limit in FromDouble.
  for (double v : {1e15, -1e15, 922337203685477.6, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_THROW(Currency::FromDouble(v), EConvertError) << v;
  }
  EXPECT_EQ(Currency::FromDouble(922337203685477.0).Raw(), 9223372036854770000);
}

TEST(CurrencyArithmetic, SumsAreExactAndOverflowRaises) {
  Currency a = Currency::FromRaw(1000), b = Currency::FromRaw(2000);  // 0.1 + 0.2
  EXPECT_EQ((a + b).Raw(), 3000);
  EXPECT_EQ((a - b).Raw(), -1000);
  Currency max = Currency::FromRaw(std::numeric_limits<int64_t>::max());
  Currency min = Currency::FromRaw(std::numeric_limits<int64_t>::min());
  EXPECT_THROW(max + Currency::FromRaw(1), EConvertError);
  EXPECT_THROW(min - Currency::FromRaw(1), EConvertError);
  // The smallest count has no positive counterpart in 64 bits: its negation is one above the
  // maximum.
  EXPECT_THROW(-min, EConvertError);
  EXPECT_THROW(max * int64_t(2), EConvertError);
  EXPECT_THROW(Currency::FromInt(1000000000000000), EConvertError);
  Currency c = a;
  c += b;
  c -= a;
  EXPECT_EQ(c, b);
  EXPECT_LT(a, b);
}

TEST(CurrencyArithmetic, ProductsAndQuotientsRoundHalfToEven) {
  auto cur = [](int64_t raw) { return Currency::FromRaw(raw); };
  // 1.2345 * 0.5 = 0.61725 -> 0.6172 (even); 1.2335 * 0.5 = 0.61675 -> 0.6168.
  EXPECT_EQ((cur(12345) * cur(5000)).Raw(), 6172);
  EXPECT_EQ((cur(12335) * cur(5000)).Raw(), 6168);
  EXPECT_EQ((cur(-12345) * cur(5000)).Raw(), -6172);
  // Needs more than 64 bits on the way: 900,000,000 * 10,000.
  EXPECT_EQ((Currency::FromInt(900000000) * Currency::FromInt(10000)).Raw(),
            9000000000000 * Currency::kScale);
  // The raw product, 8.1 * 10^25, fits the 128-bit intermediate; it is the rescaled 8.1 * 10^21
  // that fails the range check.
  EXPECT_THROW(Currency::FromInt(900000000) * Currency::FromInt(900000000), EConvertError);
  EXPECT_EQ((Currency::FromInt(1) / Currency::FromInt(3)).Raw(), 3333);
  EXPECT_EQ((Currency::FromInt(-2) / Currency::FromInt(3)).Raw(), -6667);
  EXPECT_EQ((cur(1) / cur(20000)).Raw(), 0);  // 0.00005 -> half -> 0
  EXPECT_EQ((cur(3) / cur(20000)).Raw(), 2);  // 0.00015 -> half -> 2
  // Division moves a negative divisor's sign to the numerator first, because the rounding helper
  // requires a positive denominator.
  EXPECT_EQ((Currency::FromInt(5) / cur(-20000)).Raw(), -25000);
  EXPECT_THROW(Currency::FromInt(1) / Currency(), EConvertError);
}

TEST(CurrencyText, ToStringAndStrToCurr) {
  EXPECT_EQ(Currency::FromRaw(125000).ToString(), u"12.5");
  EXPECT_EQ(Currency::FromRaw(-1).ToString(), u"-0.0001");
  EXPECT_EQ(Currency::FromRaw(30000).ToString(), u"3");
  EXPECT_EQ(Currency().ToString(), u"0");
  // The magnitude 9223372036854775808 exists only as unsigned, so this fails if ToString negates
  // in signed arithmetic.
  EXPECT_EQ(Currency::FromRaw(std::numeric_limits<int64_t>::min()).ToString(),
            u"-922337203685477.5808");

  struct Case {
    const char16_t* text;
    int64_t raw;
  };
  // In 1.000050001 the fifth decimal is 5 but a later digit is not zero, so it is above the half
  // and rounds up to 10001.
  const Case good[] = {{u"123.45", 1234500}, {u"-0.5", -5000},    {u" 7 ", 70000},
                       {u".5", 5000},        {u"+3.", 30000},     {u"1.00005", 10000},
                       {u"1.00015", 10002},  {u"1.000050001", 10001}, {u"-1.00025", -10002},
                       {u"922337203685477.5807", std::numeric_limits<int64_t>::max()}};
  for (const auto& c : good) EXPECT_EQ(StrToCurr(c.text).Raw(), c.raw) << ToUtf8(c.text);
  // The twenty nines are refused by the limit of 16 whole digits, while ...477.5808 passes that
  // and fails only the final range check, one count too high.
  for (const char16_t* bad : {u"", u" ", u"-", u".", u"1,5", u"1e3", u"abc", u"1.2.3",
                              u"922337203685477.5808", u"99999999999999999999"}) {
    EXPECT_THROW(StrToCurr(bad), EConvertError) << ToUtf8(bad);
  }
  try {
    // The list above already proves that "abc" throws; this block checks that the message quotes
    // the input.
    StrToCurr(u"abc");
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'abc' is not a valid floating point value");
  }
}

}  // namespace
