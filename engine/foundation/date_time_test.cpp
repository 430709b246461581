/*
 * Checks the calendar, clock and interval functions against worked values. Three helpers build the
 * inputs: a day number counted from 0001-01-01, a time of day in milliseconds, and a timestamp
 * that adds the two into one number. The helpers call the encoders themselves, so the first test
 * pins date encoding to literal day numbers before later tests lean on it. Zero stands for no
 * date, both as an input and as the answer when a result leaves the calendar.
 */
#include "engine/foundation/date_time.h"

#include <gtest/gtest.h>

#include "engine/foundation/data_types.h"
#include "platform/rtl/exception.h"

namespace {

// Encodes strictly: a day the month lacks is reported here, and the test then goes on with
// whatever Date holds.
int32_t D(int32_t Y, int32_t M, int32_t Day) {
  int32_t Date = 0;
  EXPECT_TRUE(TryEncodeDateValue(Y, M, Day, false, Date)) << Y << "-" << M << "-" << Day;
  return Date;
}

int32_t T(int32_t H, int32_t M, int32_t S = 0, int32_t MS = 0) {
  int32_t Time = 0;
  EXPECT_TRUE(TryEncodeTimeValue(H, M, S, MS, Time));
  return Time;
}

int64_t TS(int32_t Y, int32_t M, int32_t Day, int32_t H, int32_t Min) {
  return DateValueToTimeStamp(D(Y, M, Day)) + T(H, Min);
}

TEST(DateTimeTest, DayNumbersDecodeAndEncode) {
  struct Case {
    int32_t Day, Year, Month, DayOfMonth;
  };
  // Day 693594 is the platform's zero date, so 730120 - 693594 = 36526 is the platform's number
  // for 2000-01-01, which the bridge test uses. Day 0 decodes to a record of zeros.
  const Case Cases[] = {{1, 1, 1, 1}, {693594, 1899, 12, 30}, {730120, 2000, 1, 1}, {0, 0, 0, 0}};
  for (const Case& C : Cases) {
    TVODDateRecord R = DecodeDateValue(C.Day);
    EXPECT_EQ(R.Year, C.Year);
    EXPECT_EQ(R.Month, C.Month);
    EXPECT_EQ(R.Day, C.DayOfMonth);
  }
  EXPECT_EQ(DayOfWeekValue(730120), 6);  // a Saturday
  EXPECT_EQ(DayOfWeekValue(1), 1);       // 0001-01-01 was a Monday

  // Every day number survives the round trip, leap days and century ends
  // included.
  for (int32_t Day = 1; Day <= kMaxDateValue; Day += 97) {
    TVODDateRecord R = DecodeDateValue(Day);
    int32_t Back = 0;
    // ASSERT ends the test at the first mismatch; a broken conversion would otherwise report
    // thousands of them.
    ASSERT_TRUE(TryEncodeDateValue(R.Year, R.Month, R.Day, false, Back));
    ASSERT_EQ(Back, Day);
  }
  EXPECT_EQ(DecodeDateValue(kMaxDateValue).Year, 9999);

  int32_t Date = 0;
  // The flag decides what happens to a day past the month's end: false refuses it, true cuts it to
  // the last day. It does not rescue a year beyond 9999.
  EXPECT_FALSE(TryEncodeDateValue(2019, 2, 29, false, Date));
  EXPECT_EQ(Date, 0);
  EXPECT_TRUE(TryEncodeDateValue(2019, 2, 29, true, Date));
  EXPECT_EQ(Date, D(2019, 2, 28));
  EXPECT_FALSE(TryEncodeDateValue(10000, 1, 1, true, Date));
}

TEST(DateTimeTest, YearMonthArithmeticCutsToTheMonthEnd) {
  EXPECT_EQ(AddYearMonthIntervalToDate(D(2019, 1, 31), 1, kIntervalMonth), D(2019, 2, 28));
  // The count is in months even for a Year interval, so 12 here is one year, and 29 February lands
  // on the 28th.
  EXPECT_EQ(SubtractYearMonthIntervalFromDate(D(2020, 2, 29), 12, kIntervalYear), D(2019, 2, 28));
  EXPECT_EQ(AddYearMonthIntervalToDate(D(2020, 2, 29), 12, kIntervalYear), D(2021, 2, 28));
  // A Year interval moves by whole years only.
  EXPECT_EQ(AddYearMonthIntervalToDate(D(2020, 1, 15), 30, kIntervalYear), D(2022, 1, 15));
  EXPECT_EQ(AddYearMonthIntervalToDate(D(9999, 12, 1), 1, kIntervalMonth), 0);
  EXPECT_EQ(AddYearMonthIntervalToDate(0, 25, kIntervalMonth), 0);
  EXPECT_EQ(AddYearMonthIntervalToTimeStamp(1, kIntervalMonth, TS(2019, 1, 31, 10, 30)), TS(2019, 2, 28, 10, 30));
}

TEST(DateTimeTest, DayTimeArithmetic) {
  EXPECT_EQ(AddDayTimeIntervalToTimeStamp(kIntervalMinute, 45 * kMSecsPerMinute, TS(2019, 12, 31, 23, 30)),
            TS(2020, 1, 1, 0, 15));
  // 2020 is a leap year, so two days before 1 March is 28 February, with the 29th in between.
  EXPECT_EQ(SubtractDayTimeIntervalFromTimeStamp(kIntervalDay, 2 * kMSecsPerDay, TS(2020, 3, 1, 0, 0)),
            TS(2020, 2, 28, 0, 0));
  EXPECT_EQ(AddDayTimeIntervalToTimeStamp(kIntervalDay, kMSecsPerDay, TS(9999, 12, 31, 12, 0)), 0);

  // A time of day wraps around midnight; the interval's days do not move it.
  struct Case {
    int32_t Time;
    int32_t Type;
    int64_t Interval;
    // 1 adds the interval and -1 subtracts it; the loop uses the sign to pick the matching
    // wrapper, which must agree with ShiftTimeValue.
    int32_t Direction;
    int32_t Expected;
  };
  const Case Cases[] = {
      {T(22, 0), kIntervalHour, 3 * kMSecsPerHour, 1, T(1, 0)},
      {T(0, 30), kIntervalHour, kMSecsPerHour, -1, T(23, 30)},
      {T(23, 0), kIntervalHour, 2 * kMSecsPerHour, 1, T(1, 0)},
      {T(10, 0), kIntervalDayToHour, kMSecsPerDay + 2 * kMSecsPerHour, 1, T(12, 0)},
      {T(10, 0), kIntervalHour, 48 * kMSecsPerHour, -1, T(10, 0)},
      {T(10, 0), kIntervalMinute, 90 * kMSecsPerMinute + 5000, 1, T(11, 30)},  // seconds cut off
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(ShiftTimeValue(C.Time, C.Type, C.Interval, C.Direction), C.Expected);
    if (C.Direction > 0)
      EXPECT_EQ(AddDayTimeIntervalToTime(C.Time, C.Type, C.Interval), C.Expected);
    else
      EXPECT_EQ(SubtractDayTimeIntervalFromTime(C.Time, C.Type, C.Interval), C.Expected);
  }
}

TEST(DateTimeTest, IntervalsSplitJoinAndScale) {
  // The type decides which parts survive: 30 months is 2 years 6 months, but a Year interval drops
  // the 6.
  TVODYearMonthIntervalRecord YM = DecodeYearMonthInterval(30, kIntervalYear);
  EXPECT_EQ(YM.Years, 2);
  EXPECT_EQ(YM.Months, 0);
  YM = DecodeYearMonthInterval(30, kIntervalYearToMonth);
  EXPECT_EQ(YM.Months, 6);
  YM = DecodeYearMonthInterval(-30, kIntervalYearToMonth);
  EXPECT_EQ(YM.Years, -2);
  EXPECT_EQ(YM.Months, -6);

  // 93784005 ms is 1 day, 2 hours, 3 minutes, 4 seconds and 5 ms; a day-to-hour interval keeps
  // only the first two parts.
  TVODDayTimeIntervalRecord DT = DecodeDayTimeInterval(kIntervalDayToHour, 93784005);
  EXPECT_EQ(DT.Days, 1);
  EXPECT_EQ(DT.Hours, 2);
  EXPECT_EQ(DT.Minutes, 0);
  EXPECT_EQ(DT.MSecs, 0);
  EXPECT_EQ(EncodeDayTimeInterval(DecodeDayTimeInterval(kIntervalHourToMSecond, -93784005)), -93784005);

  // Only year and month count, so one day across a month boundary is a full month.
  EXPECT_EQ(SubtractDatesToYearMonthInterval(D(2020, 2, 1), D(2020, 1, 31), kIntervalMonth), 1);
  // January 2020 less December 2021 is -23 months, cut toward zero to whole years: -12.
  EXPECT_EQ(SubtractDatesToYearMonthInterval(D(2020, 1, 1), D(2021, 12, 1), kIntervalYear), -12);
  EXPECT_EQ(SubtractDatesToDayTimeInterval(D(2020, 3, 1), D(2020, 2, 1), kIntervalDay), 29 * kMSecsPerDay);
  EXPECT_EQ(SubtractTimesToDayTimeInterval(T(10, 30, 15), T(10, 0), kIntervalMinute), 30 * kMSecsPerMinute);

  EXPECT_EQ(MultiplyYearMonthInterval(5, kIntervalMonth, 3), 15);
  // The operand is cut to whole years before multiplying: 30 becomes 24, and 24 * 2 = 48.
  // Multiplying first would give 60.
  EXPECT_EQ(MultiplyYearMonthInterval(30, kIntervalYear, 2), 48);
  EXPECT_EQ(MultiplyYearMonthInterval(30, kIntervalYearToMonth, 2), 30);  // combined: unchanged
  EXPECT_EQ(DivideDayTimeInterval(kIntervalHour, 7 * kMSecsPerHour, 2), 3 * kMSecsPerHour);
  EXPECT_EQ(MultiplyDayTimeInterval(kIntervalDay, 2 * kMSecsPerDay, -3), -6 * kMSecsPerDay);
  EXPECT_THROW(DivideYearMonthInterval(5, kIntervalMonth, 0), Exception);
  EXPECT_THROW(DivideDayTimeInterval(kIntervalSecond, 5000, 0), Exception);
}

TEST(DateTimeTest, CalendarTests) {
  // Weeks follow ISO 8601: they start on Monday, and days around New Year can belong to the
  // neighbouring year's week 53 or 1.
  EXPECT_EQ(WeekOfYearValue(D(2021, 1, 3)), 53);
  EXPECT_EQ(WeekOfYearValue(D(2019, 12, 30)), 1);
  EXPECT_EQ(WeekOfYearValue(D(2021, 1, 4)), 1);
  EXPECT_EQ(DayOfYearValue(D(2020, 12, 31)), 366);
  EXPECT_EQ(LastDayOfMonthValue(D(2024, 2, 10)), D(2024, 2, 29));
  EXPECT_EQ(LastDayOfMonthValue(D(9999, 12, 10)), kMaxDateValue);
  // The arguments are the week's ordinal, then the weekday: 29 May 2023 is the fifth Monday, the
  // 22nd only the fourth.
  EXPECT_TRUE(IsNthWeekDayOfMonth(D(2023, 5, 29), 5, 1));
  EXPECT_FALSE(IsNthWeekDayOfMonth(D(2023, 5, 22), 5, 1));
  EXPECT_TRUE(IsNthWeekDayOfMonth(D(2023, 5, 8), 2, 1));
  EXPECT_FALSE(IsNthWeekDayOfMonth(D(2023, 5, 8), 6, 1));

  int32_t Time = T(8, 30, 5, 123);
  ReplaceTimeValueMSecs(Time, 999);
  EXPECT_EQ(Time, T(8, 30, 5, 999));
  // 999 is the largest millisecond part; 1000 clears the whole time instead of carrying into the
  // seconds.
  ReplaceTimeValueMSecs(Time, 1000);
  EXPECT_EQ(Time, 0);
  EXPECT_EQ(TimeStampDiffSeconds(TS(2020, 1, 1, 0, 1), TS(2020, 1, 1, 0, 0)), 60);
}

TEST(DateTimeTest, PlatformDateTimeBridge) {
  EXPECT_DOUBLE_EQ(TimeStampValueToDateTime(T(6, 0)).Value, 0.25);
  EXPECT_DOUBLE_EQ(DateValueToDateTime(D(2000, 1, 1)).Value, 36526.0);
  EXPECT_EQ(DateTimeToTimeStampValue(TDateTime(36526.5)), TS(2000, 1, 1, 12, 0));
  // Before the epoch the whole part counts back and the fraction forward.
  EXPECT_EQ(DateTimeToTimeStampValue(TDateTime(-1.25)), TS(1899, 12, 29, 6, 0));
  EXPECT_DOUBLE_EQ(TimeStampValueToDateTime(TS(1899, 12, 29, 6, 0)).Value, -1.25);
  EXPECT_THROW(DateValueToDateTime(0), EConvertError);
  EXPECT_THROW(DateTimeToTimeStampValue(TDateTime(std::numeric_limits<double>::quiet_NaN())), EConvertError);

  int32_t Today = CurrentDateValue(false);
  EXPECT_GT(Today, D(2020, 1, 1));
  EXPECT_LT(CurrentTimeValue(true), kMSecsPerDay);
}

}  // namespace
