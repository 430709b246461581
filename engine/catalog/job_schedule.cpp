#include "engine/catalog/job_schedule.h"

#include <algorithm>

#include "engine/foundation/date_time.h"

namespace {

// Days in a Gregorian cycle plus a year: every calendar pattern a job can
// have repeats within it.
constexpr int32_t kMaxSearchDays = 146097 + 366;
// Steps within days for the hour and minute kinds, over the whole search.
constexpr int64_t kMaxSearchSteps = 4 * 1000 * 1000;

int32_t HourOf(int32_t Time) { return Time / static_cast<int32_t>(kMSecsPerHour); }
int32_t MinuteOf(int32_t Time) { return (Time / static_cast<int32_t>(kMSecsPerMinute)) % 60; }
int32_t SecondOf(int32_t Time) { return (Time / static_cast<int32_t>(kMSecsPerSecond)) % 60; }
int64_t Moment(int32_t Date, int32_t Time) { return static_cast<int64_t>(Date) * kMSecsPerDay + Time; }

bool InDateWindow(const TVODJobSchedule& S, int32_t Date) { return Date >= S.StartDate && Date <= S.EndDate; }
bool InTimeWindow(const TVODJobSchedule& S, int32_t Time) { return Time >= S.StartTime && Time <= S.EndTime; }
bool DayFlag(const TVODJobSchedule& S, int32_t Date) { return S.Days[DayOfWeekValue(Date)]; }
bool MonthFlag(const TVODJobSchedule& S, int32_t Date) { return S.Months[DecodeDateValue(Date).Month]; }

struct TLast {
  int32_t Date = 0;
  int32_t Hour = 0;
  int32_t Minute = 0;
};

TLast LastOf(const TVODJobSchedule& S) {
  TLast L;
  if (S.LastRun != 0) {
    L.Date = TimeStampToDateValue(S.LastRun);
    const int32_t Time = TimeStampToTimeValue(S.LastRun);
    L.Hour = HourOf(Time);
    L.Minute = MinuteOf(Time);
  }
  return L;
}

// Whole hours and minutes since the last run, counted on the clock's hour
// and minute marks as the due tests count them.
int64_t HoursSince(const TLast& L, int32_t Date, int32_t Time) {
  return static_cast<int64_t>(HourOf(Time)) + 24 * static_cast<int64_t>(Date - L.Date) - L.Hour;
}
int64_t MinutesSince(const TLast& L, int32_t Date, int32_t Time) {
  return static_cast<int64_t>(HourOf(Time)) * 60 + MinuteOf(Time) + 1440 * static_cast<int64_t>(Date - L.Date) -
         (static_cast<int64_t>(L.Hour) * 60 + L.Minute);
}

// The interval part of the hour and minute kinds at (Date, Time).
bool IntervalElapsed(const TVODJobSchedule& S, const TLast& L, int32_t Date, int32_t Time) {
  const int64_t N = S.RunType == kJobHourly ? 1 : S.Interval;
  switch (S.RunType) {
    case kJobHourly:
    case kJobEveryHours:
      return HoursSince(L, Date, Time) >= N && MinuteOf(Time) >= MinuteOf(S.StartTime);
    case kJobEveryMinutes:
      // A run in an earlier hour of the same day never counts back.
      if (Date == L.Date && HourOf(Time) < L.Hour) return false;
      return MinutesSince(L, Date, Time) >= N;
    default: return false;
  }
}

}  // namespace

bool JobMonthlyDayMatches(const TVODJobSchedule& S, int32_t Date) {
  if (S.DayOfMonth != 0) return IsNthWeekDayOfMonth(Date, S.DayOfMonth, S.DayOfWeek);
  const TVODDateRecord D = DecodeDateValue(Date);
  const int32_t LastDay = DaysInMonthOf(D.Year, D.Month);
  return D.Day == S.DayNumber || (S.DayNumber > LastDay && D.Day == LastDay);
}

bool JobRequiresScheduling(const TVODJobSchedule& S, int64_t Now, bool IsStartup) {
  const int32_t Today = TimeStampToDateValue(Now);
  const int32_t Time = TimeStampToTimeValue(Now);
  if (IsStartup) return S.RunType == kJobAtServerStart && InDateWindow(S, Today);
  const TLast L = LastOf(S);
  const bool Windows = InDateWindow(S, Today) && InTimeWindow(S, Time);
  switch (S.RunType) {
    case kJobOnce: return S.LastRun == 0 && Windows;
    case kJobDaily:
    case kJobWeekly: return DayFlag(S, Today) && Windows && Today > L.Date;
    case kJobMonthly:
      return Windows && MonthFlag(S, Today) && JobMonthlyDayMatches(S, Today) && Today > L.Date;
    case kJobEveryDays: return Windows && static_cast<int64_t>(Today) - L.Date >= S.Interval;
    case kJobEveryWeeks:
      return DayFlag(S, Today) && Windows && static_cast<int64_t>(Today) - L.Date >= 7 * static_cast<int64_t>(S.Interval);
    case kJobHourly:
    case kJobEveryHours:
    case kJobEveryMinutes: return DayFlag(S, Today) && Windows && IntervalElapsed(S, L, Today, Time);
    default: return false;
  }
}

int64_t JobNextRun(const TVODJobSchedule& S, int64_t Now) {
  if (S.StartTime >= S.EndTime) return 0;
  if (S.RunType >= kJobAtServerStart || S.RunType < kJobOnce) return 0;
  if (S.RunType == kJobOnce && S.LastRun != 0) return 0;
  const int64_t Base = std::max(S.LastRun, Now);
  int32_t Date = TimeStampToDateValue(Base);
  int32_t Time = TimeStampToTimeValue(Base);
  if (Date < S.StartDate) {
    Date = S.StartDate;
    Time = S.StartTime;
  } else {
    Time = std::max(S.StartTime, Time);
  }
  const TLast L = LastOf(S);
  // The day-interval kinds cannot match before their interval has passed:
  // start there, so the bounded search covers the interval whatever its size.
  if (S.RunType == kJobEveryDays || S.RunType == kJobEveryWeeks) {
    const int64_t Days = S.RunType == kJobEveryDays ? S.Interval : 7 * static_cast<int64_t>(S.Interval);
    const int64_t First = static_cast<int64_t>(L.Date) + Days + 1;
    if (First > Date) {
      if (First > S.EndDate) return 0;
      Date = static_cast<int32_t>(First);
      Time = S.StartTime;
    }
  }
  const int32_t LastDate = std::min<int64_t>(S.EndDate, static_cast<int64_t>(Date) + kMaxSearchDays);
  int64_t Steps = 0;
  while (Date <= LastDate) {
    bool NextDay = Time > S.EndTime;
    if (!NextDay) {
      switch (S.RunType) {
        case kJobOnce: return Moment(Date, Time);
        case kJobDaily:
        case kJobWeekly:
          if (DayFlag(S, Date)) return Moment(Date, Time);
          break;
        case kJobMonthly:
          if (MonthFlag(S, Date) && JobMonthlyDayMatches(S, Date)) return Moment(Date, Time);
          break;
        case kJobEveryDays:
          if (static_cast<int64_t>(Date) - L.Date > S.Interval) return Moment(Date, Time);
          break;
        case kJobEveryWeeks:
          if (DayFlag(S, Date) && static_cast<int64_t>(Date) - L.Date > 7 * static_cast<int64_t>(S.Interval))
            return Moment(Date, Time);
          break;
        case kJobHourly:
        case kJobEveryHours:
        case kJobEveryMinutes:
          if (!DayFlag(S, Date)) break;
          if (IntervalElapsed(S, L, Date, Time)) return Moment(Date, Time);
          if (++Steps > kMaxSearchSteps) return 0;
          // Move on within the day: to the next hour at the start's minute,
          // or by one minute keeping the start's seconds. A move past the
          // window or midnight goes to the next day.
          if (S.RunType == kJobEveryMinutes) {
            Time = (Time / static_cast<int32_t>(kMSecsPerMinute) + 1) * static_cast<int32_t>(kMSecsPerMinute) +
                   SecondOf(S.StartTime) * static_cast<int32_t>(kMSecsPerSecond);
          } else {
            const int32_t StartMinute = MinuteOf(S.StartTime) * static_cast<int32_t>(kMSecsPerMinute);
            const int32_t Hour = HourOf(Time);
            Time = MinuteOf(Time) < MinuteOf(S.StartTime) ? Hour * static_cast<int32_t>(kMSecsPerHour) + StartMinute
                                                          : (Hour + 1) * static_cast<int32_t>(kMSecsPerHour) + StartMinute;
          }
          if (Time >= kMSecsPerDay || Time > S.EndTime) NextDay = true;
          else continue;
          break;
        default: return 0;
      }
      NextDay = true;
    }
    if (NextDay) {
      ++Date;
      Time = S.StartTime;
    }
  }
  return 0;
}
