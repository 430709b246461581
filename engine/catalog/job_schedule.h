#pragma once

#include <cstdint>

#include "engine/sql/statement_codes.h"  // the schedule kinds (RunType): kJobOnce ..

// When a job runs: pure functions of a job's schedule and the moment asked
// about, so the job runner, the "Jobs" table and the tests all see the
// same answers. Dates are day numbers, times milliseconds since midnight,
// moments timestamp values (day number x 86,400,000 + time).

struct TVODJobSchedule {
  int32_t RunType = kJobOnce;
  int32_t StartDate = 0;
  int32_t EndDate = 0;
  int32_t StartTime = 0;
  int32_t EndTime = 0;
  int32_t Interval = 0;
  bool Days[8] = {};     // 1 Monday .. 7 Sunday
  int32_t DayNumber = 0;
  int32_t DayOfMonth = 0;  // 1-4 First..Fourth, 5 Last, 0 the day-number form
  int32_t DayOfWeek = 0;
  bool Months[13] = {};  // 1 January .. 12 December
  int64_t LastRun = 0;   // 0: never ran
};

// Whether the job is due at Now. IsStartup asks at server start, when only
// AT SERVER START jobs are due.
bool JobRequiresScheduling(const TVODJobSchedule& Schedule, int64_t Now, bool IsStartup);

// The next moment the schedule allows a run, from Now on; 0 when none is
// ahead. The search is bounded: a calendar that finds no day within a
// whole Gregorian cycle (400 years) never will.
int64_t JobNextRun(const TVODJobSchedule& Schedule, int64_t Now);

// The monthly day test: the ordinal weekday, or the day number (a number
// past the end of a shorter month means that month's last day).
bool JobMonthlyDayMatches(const TVODJobSchedule& Schedule, int32_t Date);
