#pragma once

// Calendar work on the engine's own integers. A date is a day number in the
// proleptic Gregorian calendar (1 = 0001-01-01, a Monday; 0 = no date), a
// time is milliseconds since midnight, a timestamp is day number x
// 86,400,000 + time, a year-month interval is months and a day-time
// interval milliseconds. Encoders report failure by returning false and a
// 0 result; the arithmetic passes that 0 on, and callers read 0 as no date.

#include <cstdint>

#include "platform/rtl/datetime.h"

inline constexpr int64_t kMSecsPerDay = 86400000;
inline constexpr int64_t kMSecsPerHour = 3600000;
inline constexpr int64_t kMSecsPerMinute = 60000;
inline constexpr int64_t kMSecsPerSecond = 1000;
// Day number of the platform date-time's day 0 (1899-12-30).
inline constexpr int32_t kDateTimeEpochDay = 693594;
// Day number of 9999-12-31, the last encodable date.
inline constexpr int32_t kMaxDateValue = 3652059;

struct TVODDateRecord {
  int32_t Year = 0, Month = 0, Day = 0;
};
struct TVODTimeRecord {
  int32_t Hours = 0, Minutes = 0, Seconds = 0, MSecs = 0;
};
struct TVODTimeStampRecord {
  int32_t Year = 0, Month = 0, Day = 0;
  int32_t Hours = 0, Minutes = 0, Seconds = 0, MSecs = 0;
};
struct TVODYearMonthIntervalRecord {
  int32_t Years = 0, Months = 0;
};
struct TVODDayTimeIntervalRecord {
  int32_t Days = 0;
  int64_t Hours = 0, Minutes = 0, Seconds = 0, MSecs = 0;
};

bool YearIsLeap(int32_t Year);
int32_t DaysInMonthOf(int32_t Year, int32_t Month);

// Splitting and joining.
TVODDateRecord DecodeDateValue(int32_t Date);
bool TryEncodeDateValue(int32_t Year, int32_t Month, int32_t Day, bool Clamp, int32_t& Date);
TVODTimeRecord DecodeTimeValue(int32_t Time);  // hours not wrapped at 24
bool TryEncodeTimeValue(int32_t Hours, int32_t Minutes, int32_t Seconds, int32_t MSecs,
                        int32_t& Time);
TVODTimeStampRecord DecodeTimeStampValue(int64_t TimeStamp);
bool TryEncodeTimeStampValue(const TVODTimeStampRecord& Parts, bool Clamp, int64_t& TimeStamp);

int64_t DateValueToTimeStamp(int32_t Date);
int32_t TimeStampToDateValue(int64_t TimeStamp);
int32_t TimeStampToTimeValue(int64_t TimeStamp);
int64_t TimeValueToTimeStamp(int32_t Time);
int32_t DateValueToMonthNumber(int32_t Date);

TVODYearMonthIntervalRecord DecodeYearMonthInterval(int32_t Value, int32_t IntervalType);
int32_t EncodeYearMonthInterval(int32_t Years, int32_t Months);
TVODDayTimeIntervalRecord DecodeDayTimeInterval(int32_t IntervalType, int64_t Value);
int64_t EncodeDayTimeInterval(const TVODDayTimeIntervalRecord& Parts);

// Borrow and carry between parts (see the definitions for the rules).
void NormalizeDateParts(TVODDateRecord& Parts, bool Clamp);
void NormalizeTimeParts(TVODTimeRecord& Parts);
void NormalizeTimeStampParts(TVODTimeStampRecord& Parts, bool Clamp);

// The platform's double date-time (days since 1899-12-30, time as the
// fraction). Day numbers below 1 and non-finite doubles raise EConvertError.
int64_t DateTimeToTimeStampValue(TDateTime DateTime);
int32_t DateTimeToDateValue(TDateTime DateTime);
int32_t DateTimeToTimeValue(TDateTime DateTime);
TDateTime TimeStampValueToDateTime(int64_t TimeStamp);
TDateTime DateValueToDateTime(int32_t Date);
TDateTime TimeValueToDateTime(int32_t Time);

// The system clock, in coordinated universal time or local time.
int32_t CurrentDateValue(bool UTC);
int32_t CurrentTimeValue(bool UTC);
int64_t CurrentTimeStampValue(bool UTC);
int32_t CurrentYearValue();

// SQL date arithmetic. IntervalType is the interval's sub-type.
int32_t AddYearMonthIntervalToDate(int32_t Date, int32_t Interval, int32_t IntervalType);
int32_t SubtractYearMonthIntervalFromDate(int32_t Date, int32_t Interval, int32_t IntervalType);
int64_t AddYearMonthIntervalToTimeStamp(int32_t Interval, int32_t IntervalType,
                                        int64_t TimeStamp);
int64_t SubtractYearMonthIntervalFromTimeStamp(int32_t Interval, int32_t IntervalType,
                                               int64_t TimeStamp);
// The one routine for a time of day moved by a day-time interval, used by
// the two wrappers below and by the SQL evaluator: the interval's days are
// ignored and the result wraps around midnight (22:00 + 3 hours = 01:00),
// as SQL defines time arithmetic. Direction is +1 or -1.
int32_t ShiftTimeValue(int32_t Time, int32_t IntervalType, int64_t Interval, int32_t Direction);
int32_t AddDayTimeIntervalToTime(int32_t Time, int32_t IntervalType, int64_t Interval);
int32_t SubtractDayTimeIntervalFromTime(int32_t Time, int32_t IntervalType, int64_t Interval);
int64_t AddDayTimeIntervalToTimeStamp(int32_t IntervalType, int64_t Interval, int64_t TimeStamp);
int64_t SubtractDayTimeIntervalFromTimeStamp(int32_t IntervalType, int64_t Interval,
                                             int64_t TimeStamp);
int64_t SubtractDatesToDayTimeInterval(int32_t Date1, int32_t Date2, int32_t IntervalType);
int32_t SubtractDatesToYearMonthInterval(int32_t Date1, int32_t Date2, int32_t IntervalType);
int64_t SubtractTimesToDayTimeInterval(int32_t Time1, int32_t Time2, int32_t IntervalType);
int64_t SubtractTimeStampsToDayTimeInterval(int32_t IntervalType, int64_t TimeStamp1,
                                            int64_t TimeStamp2);
// Only single-part types scale; combined types come back unchanged.
// Division by 0 raises Exception("Division by zero").
int32_t MultiplyYearMonthInterval(int32_t Interval, int32_t IntervalType, int64_t Factor);
int32_t DivideYearMonthInterval(int32_t Interval, int32_t IntervalType, int64_t Factor);
int64_t MultiplyDayTimeInterval(int32_t IntervalType, int64_t Interval, int64_t Factor);
int64_t DivideDayTimeInterval(int32_t IntervalType, int64_t Interval, int64_t Factor);

// Calendar tests. Weekdays: 1 = Monday .. 7 = Sunday.
int32_t DayOfWeekValue(int32_t Date);
int32_t DayOfYearValue(int32_t Date);
int32_t FirstDayOfWeekOneValue(int32_t Year);
int32_t WeekOfYearValue(int32_t Date);  // ISO 8601
int32_t LastDayOfMonthValue(int32_t Date);
// Ordinal 1-4: the first to fourth such weekday of the month; 5: the last.
bool IsNthWeekDayOfMonth(int32_t Date, int32_t Ordinal, int32_t WeekDay);
void ReplaceTimeValueMSecs(int32_t& Time, int32_t MSecs);
int64_t TimeStampDiffSeconds(int64_t TimeStamp1, int64_t TimeStamp2);
