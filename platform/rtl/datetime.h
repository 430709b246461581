#pragma once

#include <cstdint>

// A moment as days since 1899-12-30, the time of day being the fraction.
// Before the epoch the whole part counts back while the fraction still
// counts forward (-1.25 is 1899-12-29 06:00), as the stored data expects.
struct TDateTime {
  double Value = 0;
  constexpr TDateTime() = default;
  constexpr explicit TDateTime(double v) : Value(v) {}
  constexpr operator double() const { return Value; }
};

struct DateParts {
  int Year = 0, Month = 0, Day = 0;
};
struct TimeParts {
  int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Encoding raises EConvertError for a date or time that does not exist;
// the Try forms answer false instead.
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);

DateParts DecodeDate(TDateTime dt);
TimeParts DecodeTime(TDateTime dt);  // rounded to the nearest millisecond

TDateTime DateOf(TDateTime dt);  // the day, time dropped
TDateTime TimeOf(TDateTime dt);  // the time, day dropped
int DayOfWeek(TDateTime dt);     // 1 = Sunday .. 7 = Saturday

// The local clock.
TDateTime Now();
TDateTime Today();
TDateTime CurrentTime();

TDateTime IncDay(TDateTime dt, int64_t days);
// Moves by months, keeping the time; the day is cut to the month's length
// (2019-01-31 + 1 month is 2019-02-28).
TDateTime IncMonth(TDateTime dt, int months);
