#include "platform/rtl/datetime.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace {

constexpr int64_t kMSecsPerDay = 86400000;
// Day numbers of 0001-01-01 and 9999-12-31, the range the calendar covers.
constexpr int64_t kMinDay = -693593;
constexpr int64_t kMaxDay = 2958465;

// Days from 1899-12-30 to year/month/day in the proleptic Gregorian
// calendar. Counting years from March puts the leap day last, so the days
// before a month follow one formula: (153 * m + 2) / 5.
int64_t DayNumber(int year, int month, int day) {
  int64_t y = year - (month <= 2 ? 1 : 0);
  int64_t m = month <= 2 ? month + 9 : month - 3;  // March = 0
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yearOfEra = y - era * 400;
  int64_t dayOfYear = (153 * m + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 719468 is the day of 1970-01-01 counted from 0000-03-01; 25569 that of
  // 1970-01-01 counted from 1899-12-30.
  return era * 146097 + dayOfEra - 719468 + 25569;
}

DateParts FromDayNumber(int64_t n) {
  int64_t z = n - 25569 + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t dayOfEra = z - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t m = (5 * dayOfYear + 2) / 153;
  DateParts p;
  p.Day = int(dayOfYear - (153 * m + 2) / 5 + 1);
  p.Month = int(m < 10 ? m + 3 : m - 9);
  p.Year = int(yearOfEra + era * 400 + (p.Month <= 2 ? 1 : 0));
  return p;
}

// A value split into its calendar day and the milliseconds into that day,
// rounded to the millisecond; a time that rounds up to midnight moves to the
// next day.
struct Split {
  int64_t day = 0;
  int64_t msec = 0;
};

Split SplitValue(TDateTime dt) {
  double v = dt.Value;
  if (!std::isfinite(v) || v < double(kMinDay) - 1 || v > double(kMaxDay) + 1) {
    throw EConvertError(u"'" + FloatToStr(v) + u"' is not a valid date and time");
  }
  double whole = std::trunc(v);
  Split s;
  s.day = int64_t(whole);
  s.msec = std::llround(std::fabs(v - whole) * double(kMSecsPerDay));
  if (s.msec >= kMSecsPerDay) {
    ++s.day;
    s.msec -= kMSecsPerDay;
  }
  if (s.day < kMinDay || s.day > kMaxDay) {
    throw EConvertError(u"'" + FloatToStr(v) + u"' is not a valid date and time");
  }
  return s;
}

// Before the epoch the day counts back while the time still counts forward,
// so the time is subtracted from a negative day.
TDateTime Combine(int64_t day, double time) {
  return TDateTime(day < 0 ? double(day) - time : double(day) + time);
}

TDateTime FromTm(const std::tm& tm, int msec) {
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec > 59 ? 59 : tm.tm_sec, msec);
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  out = TDateTime(double(DayNumber(year, month, day)));
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, r)) {
    throw EConvertError(u"Invalid date: year " + IntToStr(year) + u", month " + IntToStr(month) +
                        u", day " + IntToStr(day));
  }
  return r;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      msec < 0 || msec > 999)
    return false;
  int64_t ms = ((int64_t(hour) * 60 + minute) * 60 + second) * 1000 + msec;
  out = TDateTime(double(ms) / double(kMSecsPerDay));
  return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime r;
  if (!TryEncodeTime(hour, minute, second, msec, r)) {
    throw EConvertError(u"Invalid time: " + IntToStr(hour) + u":" + IntToStr(minute) + u":" +
                        IntToStr(second) + u"." + IntToStr(msec));
  }
  return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec) {
  TDateTime date = EncodeDate(year, month, day);
  TDateTime time = EncodeTime(hour, minute, second, msec);
  return Combine(int64_t(date.Value), time.Value);
}

DateParts DecodeDate(TDateTime dt) { return FromDayNumber(SplitValue(dt).day); }

TimeParts DecodeTime(TDateTime dt) {
  int64_t ms = SplitValue(dt).msec;
  TimeParts t;
  t.MilliSecond = int(ms % 1000);
  ms /= 1000;
  t.Second = int(ms % 60);
  ms /= 60;
  t.Minute = int(ms % 60);
  t.Hour = int(ms / 60);
  return t;
}

TDateTime DateOf(TDateTime dt) { return TDateTime(double(SplitValue(dt).day)); }

TDateTime TimeOf(TDateTime dt) {
  return TDateTime(double(SplitValue(dt).msec) / double(kMSecsPerDay));
}

int DayOfWeek(TDateTime dt) {
  // Day 0, 1899-12-30, was a Saturday.
  int64_t d = SplitValue(dt).day;
  return int(((d + 6) % 7 + 7) % 7) + 1;
}

TDateTime Now() {
  // The clock is read at every call; its second is turned into the local
  // date and time of day once (the time-zone look-up cost more than a
  // posting's use of the stamp). Every call within one second of the clock
  // has the same date and time of day; only the milliseconds differ.
  struct TSecond {
    time_t Clock = -1;
    std::tm Local{};
  };
  thread_local TSecond Known;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec != Known.Clock) {
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    Known = {ts.tv_sec, tm};
  }
  return FromTm(Known.Local, int(ts.tv_nsec / 1000000));
}

TDateTime Today() { return DateOf(Now()); }

TDateTime CurrentTime() { return TimeOf(Now()); }

TDateTime IncDay(TDateTime dt, int64_t days) {
  // Plain addition would turn the time around when the day crosses the epoch.
  Split s = SplitValue(dt);
  int64_t day = s.day + days;
  if (days > kMaxDay - kMinDay || days < kMinDay - kMaxDay || day < kMinDay || day > kMaxDay) {
    throw EConvertError(u"Date out of range after adding " + IntToStr(days) + u" days");
  }
  return Combine(day, double(s.msec) / double(kMSecsPerDay));
}

TDateTime IncMonth(TDateTime dt, int months) {
  Split s = SplitValue(dt);
  DateParts p = FromDayNumber(s.day);
  int64_t index = int64_t(p.Year) * 12 + (p.Month - 1) + months;
  int64_t year = index >= 0 ? index / 12 : (index - 11) / 12;
  int month = int(index - year * 12) + 1;
  if (year < 1 || year > 9999) {
    throw EConvertError(u"Date out of range after adding " + IntToStr(months) + u" months");
  }
  int day = std::min(p.Day, DaysInMonth(int(year), month));
  return Combine(DayNumber(int(year), month, day), double(s.msec) / double(kMSecsPerDay));
}
