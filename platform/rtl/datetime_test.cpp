/*
 * Pins the calendar functions to known dates and day numbers, then checks that they agree with one
 * another. One shared table drives encoding and decoding in both directions; the other tests cover
 * bad input, times before day 0, rounding at midnight, weekdays, month steps and the local clock.
 * Doubles are mostly compared exactly, which works because whole, half and quarter days have exact
 * binary values, and because other times are compared with a result built by the same encoder.
 */
#include "platform/rtl/datetime.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/exception.h"

namespace {

// One date and its day number, which must convert both ways.
struct DayCase {
  int year, month, day;
  double value;
};

// Day numbers around the epoch and across leap years; 1900 is not a leap
// year, so 1900-02-28 and 1900-03-01 are neighbours.
const DayCase kDays[] = {
    {1899, 12, 30, 0},     {1899, 12, 31, 1},     {1899, 12, 29, -1},    {1900, 1, 1, 2},
    {1900, 2, 28, 60},     {1900, 3, 1, 61},      {2000, 2, 28, 36584},  {2000, 2, 29, 36585},
    {2000, 3, 1, 36586},   {2019, 1, 31, 43496},  {2024, 2, 29, 45351},  {1, 1, 1, -693593},
    {9999, 12, 31, 2958465}, {1800, 1, 1, -36522},
};

TEST(TDateTime, EncodeAndDecodeDays) {
  for (const auto& c : kDays) {
    EXPECT_EQ(EncodeDate(c.year, c.month, c.day).Value, c.value)
        << c.year << "-" << c.month << "-" << c.day;
    // Decoding starts from the table's number, not from the encoded result, so matching errors in
    // the two directions cannot cancel out.
    DateParts p = DecodeDate(TDateTime(c.value));
    EXPECT_EQ(p.Year, c.year) << c.value;
    EXPECT_EQ(p.Month, c.month) << c.value;
    EXPECT_EQ(p.Day, c.day) << c.value;
  }
}

TEST(TDateTime, LeapYearsAndInvalidDates) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2019));
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  // The 123 is a marker: three refused dates in a row must leave it untouched.
  TDateTime out(123);
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, out));
  EXPECT_FALSE(TryEncodeDate(2019, 13, 1, out));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, out));
  EXPECT_EQ(out.Value, 123);
  EXPECT_THROW(EncodeDate(2019, 2, 30), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  // Milliseconds end at 999; 1000 is refused, not carried into the seconds.
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
  EXPECT_THROW(DecodeDate(TDateTime(1e10)), EConvertError);
  // NaN compares false with any bound, so a plain range check could let it through.
  EXPECT_THROW(DecodeDate(TDateTime(NAN)), EConvertError);
}

TEST(TDateTime, TimeBeforeTheEpochCountsForward) {
  // Noon on day -1 is -1 - 0.5 = -1.5: before the epoch the fraction is taken away from the day,
  // not added.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 12, 0, 0, 0).Value, -1.5);
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0).Value, -1.25);
  EXPECT_EQ(EncodeDateTime(2000, 2, 29, 18, 0, 0, 0).Value, 36585.75);

  TDateTime t(-1.25);
  DateParts d = DecodeDate(t);
  TimeParts h = DecodeTime(t);
  EXPECT_EQ(d.Year, 1899);
  EXPECT_EQ(d.Month, 12);
  EXPECT_EQ(d.Day, 29);
  EXPECT_EQ(h.Hour, 6);
  EXPECT_EQ(DateOf(t).Value, -1);
  EXPECT_EQ(TimeOf(t).Value, 0.25);
  // Crossing the epoch by days keeps the time of day.
  EXPECT_EQ(IncDay(t, 2).Value, 1.25);
  // Plain subtraction would give -0.75, which reads as 18:00 on day 0; the right answer is day -1
  // with the same 0.25.
  EXPECT_EQ(IncDay(TDateTime(1.25), -2).Value, -1.25);
}

TEST(TDateTime, TimeRoundsToTheMillisecondAndCarriesIntoTheNextDay) {
  TDateTime t = EncodeDateTime(2021, 6, 15, 13, 45, 30, 250);
  TimeParts p = DecodeTime(t);
  EXPECT_EQ(p.Hour, 13);
  EXPECT_EQ(p.Minute, 45);
  EXPECT_EQ(p.Second, 30);
  EXPECT_EQ(p.MilliSecond, 250);

  // This is about 9 microseconds before midnight, so the time rounds to 00:00 and the date has to
  // move to the 29th with it.
  TDateTime almostMidnight(EncodeDate(2000, 2, 28).Value + 0.9999999999);
  DateParts d = DecodeDate(almostMidnight);
  EXPECT_EQ(d.Day, 29);
  EXPECT_EQ(DecodeTime(almostMidnight).Hour, 0);
}

TEST(TDateTime, DayOfWeek) {
  EXPECT_EQ(DayOfWeek(TDateTime(0)), 7);                   // Saturday
  // Noon on day -1. Taking the floor would give -2, a Thursday.
  EXPECT_EQ(DayOfWeek(TDateTime(-1.5)), 6);                // Friday
  EXPECT_EQ(DayOfWeek(EncodeDate(2000, 2, 29)), 3);        // Tuesday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1);         // Sunday
}

TEST(TDateTime, IncMonthCutsTheDayAndKeepsTheTime) {
  struct Case {
    int y, m, d, months, ey, em, ed;
  };
  // The -13 case steps back over two year ends, from January 2020 to December 2018.
  const Case cases[] = {
      {2019, 1, 31, 1, 2019, 2, 28}, {2020, 1, 31, 1, 2020, 2, 29}, {2019, 3, 31, -1, 2019, 2, 28},
      {2019, 12, 15, 1, 2020, 1, 15}, {2020, 1, 15, -13, 2018, 12, 15}, {2000, 2, 29, 12, 2001, 2, 28},
      {1900, 1, 31, -1, 1899, 12, 31},
  };
  for (const auto& c : cases) {
    TDateTime from = EncodeDateTime(c.y, c.m, c.d, 8, 30, 0, 0);
    TDateTime to = IncMonth(from, c.months);
    EXPECT_EQ(to.Value, EncodeDateTime(c.ey, c.em, c.ed, 8, 30, 0, 0).Value)
        << c.y << "-" << c.m << "-" << c.d << " + " << c.months;
  }
  EXPECT_EQ(IncMonth(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1).Value,
            EncodeDateTime(1899, 11, 29, 6, 0, 0, 0).Value);
  EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
}

TEST(TDateTime, ClockAgreesWithItself) {
  // Today is read first: if midnight passes between the calls, Now is still the later value.
  TDateTime today = Today();
  TDateTime now = Now();
  EXPECT_EQ(std::floor(today.Value), today.Value);
  EXPECT_GE(now.Value, today.Value);
  EXPECT_LT(now.Value - today.Value, 1.0 + 1.0 / 86400);  // a day may turn between the calls
  EXPECT_GT(today.Value, EncodeDate(2020, 1, 1).Value);
  TDateTime t = CurrentTime();
  EXPECT_GE(t.Value, 0);
  EXPECT_LT(t.Value, 1);
}

}  // namespace
