/*
 * Checks when a job is due, when it runs next, and how it is written as SQL and as stream bytes.
 * The schedule tests fill a plain TVODJobSchedule and ask JobRequiresScheduling and JobNextRun
 * about fixed moments, so no clock is involved. Moments are 64-bit millisecond counts built from a
 * day number and a time of day. The job tests share a fixture whose configuration supplies the
 * users and the stream version, and most start from the same weekly job before changing a few
 * fields.
 */
#include "engine/catalog/jobs.h"

#include <gtest/gtest.h>

#include "engine/catalog/catalog_expr.h"
#include "engine/catalog/catalog_test_util.h"
#include "engine/catalog/job_schedule.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/date_time.h"

using catalog_test::Bytes;
using catalog_test::ExpectEngineError;

namespace {

// A date that cannot be encoded is reported as a test failure, but the calling test goes on with
// whatever Date then holds.
int32_t D(int32_t Y, int32_t M, int32_t Day) {
  int32_t Date = 0;
  EXPECT_TRUE(TryEncodeDateValue(Y, M, Day, false, Date));
  return Date;
}
int32_t T(int32_t H, int32_t Min, int32_t S = 0, int32_t MS = 0) {
  int32_t Time = 0;
  EXPECT_TRUE(TryEncodeTimeValue(H, Min, S, MS, Time));
  return Time;
}
// The day number is widened before the multiplication: at 86,400,000 ms a day, a 32-bit product
// would overflow from day 25 on.
int64_t At(int32_t Date, int32_t Time) { return static_cast<int64_t>(Date) * kMSecsPerDay + Time; }

// A schedule over all of 2026-2028, 08:00 to 20:00:59.999.
TVODJobSchedule Base(int32_t RunType) {
  // Day flags, month flags, interval and last run stay at the struct's defaults, so a test sets
  // those its run type needs.
  TVODJobSchedule S;
  S.RunType = RunType;
  S.StartDate = D(2026, 1, 1);
  S.EndDate = D(2028, 12, 31);
  S.StartTime = T(8, 0);
  S.EndTime = T(20, 0, 59, 999);
  return S;
}

// A last run of 0 means the job has not run yet. While it is due inside its window, the next run
// is the moment asked about; once it has run, 0 stands for no further run.
TEST(JobScheduleTest, OnceRunsOnlyUntilItHasRun) {
  TVODJobSchedule S = Base(kJobOnce);
  const int64_t Now = At(D(2026, 12, 16), T(10, 0));
  EXPECT_TRUE(JobRequiresScheduling(S, Now, false));
  EXPECT_EQ(JobNextRun(S, Now), Now);
  S.LastRun = Now;
  EXPECT_FALSE(JobRequiresScheduling(S, Now + kMSecsPerHour, false));
  EXPECT_EQ(JobNextRun(S, Now), 0);
}

TEST(JobScheduleTest, DailyOnWeekendFromAWednesday) {
  TVODJobSchedule S = Base(kJobDaily);
  // Days are numbered from Monday = 1, so 6 and 7 are Saturday and Sunday. From Wednesday the 16th
  // the next flagged day is Saturday the 19th, at the start of the window rather than at the time
  // of asking.
  S.Days[6] = S.Days[7] = true;
  const int64_t Wednesday = At(D(2026, 12, 16), T(10, 0));
  EXPECT_FALSE(JobRequiresScheduling(S, Wednesday, false));
  EXPECT_EQ(JobNextRun(S, Wednesday), At(D(2026, 12, 19), T(8, 0)));
  // At most once a day.
  S.LastRun = At(D(2026, 12, 19), T(8, 0));
  EXPECT_FALSE(JobRequiresScheduling(S, At(D(2026, 12, 19), T(9, 0)), false));
  EXPECT_TRUE(JobRequiresScheduling(S, At(D(2026, 12, 20), T(9, 0)), false));
}

// A day number beyond the end of the month falls back to the month's last day: 31 means 30 April,
// 28 February 2026 and 29 February 2028. In the leap year the 28th must therefore not be due.
TEST(JobScheduleTest, MonthlyOnDay31RunsOnTheLastDayOfShortMonths) {
  TVODJobSchedule S = Base(kJobMonthly);
  S.DayNumber = 31;
  for (int32_t M = 1; M <= 12; ++M) S.Months[M] = true;
  struct Case {
    int32_t Y, M, Day;
    bool Due;
  };
  const Case Cases[] = {{2026, 4, 30, true},  {2026, 4, 29, false}, {2026, 2, 28, true}, {2028, 2, 28, false},
                        {2028, 2, 29, true},  {2026, 1, 31, true},  {2026, 1, 30, false}};
  for (const Case& C : Cases)
    EXPECT_EQ(JobRequiresScheduling(S, At(D(C.Y, C.M, C.Day), T(9, 0)), false), C.Due)
        << C.Y << "-" << C.M << "-" << C.Day;
  EXPECT_EQ(JobNextRun(S, At(D(2026, 4, 10), T(9, 0))), At(D(2026, 4, 30), T(8, 0)));
  EXPECT_EQ(JobNextRun(S, At(D(2028, 2, 1), T(9, 0))), At(D(2028, 2, 29), T(8, 0)));
}

TEST(JobScheduleTest, MonthlyOnLastFriday) {
  TVODJobSchedule S = Base(kJobMonthly);
  // Week 5 means the last such weekday, not the fifth: December 2026 has only four Fridays, and
  // the 25th is due.
  S.DayOfMonth = 5;
  S.DayOfWeek = 5;
  S.Months[12] = true;
  EXPECT_TRUE(JobRequiresScheduling(S, At(D(2026, 12, 25), T(9, 0)), false));
  EXPECT_FALSE(JobRequiresScheduling(S, At(D(2026, 12, 18), T(9, 0)), false));
  EXPECT_FALSE(JobRequiresScheduling(S, At(D(2026, 11, 27), T(9, 0)), false));  // month not flagged
  EXPECT_EQ(JobNextRun(S, At(D(2026, 12, 13), T(9, 0))), At(D(2026, 12, 25), T(8, 0)));
  // December is the only flagged month, so once the 25th has passed the search has to cross eleven
  // months into the next year.
  EXPECT_EQ(JobNextRun(S, At(D(2026, 12, 26), T(9, 0))), At(D(2027, 12, 31), T(8, 0)));
}

// Runs are tied to minute 15 of the start time, not to an hour after the last run. After a run at
// 9:20 the job is due at 10:15, only 55 minutes later.
TEST(JobScheduleTest, HourlyKeepsTheStartMinute) {
  TVODJobSchedule S = Base(kJobHourly);
  S.StartTime = T(8, 15);
  for (int32_t Day = 1; Day <= 7; ++Day) S.Days[Day] = true;
  const int32_t Day = D(2026, 12, 14);
  S.LastRun = At(Day, T(9, 20));
  EXPECT_FALSE(JobRequiresScheduling(S, At(Day, T(10, 14)), false));
  EXPECT_TRUE(JobRequiresScheduling(S, At(Day, T(10, 15)), false));
  EXPECT_EQ(JobNextRun(S, At(Day, T(9, 30))), At(Day, T(10, 15)));
}

// Here the interval counts from the last run, not from the start of the window: 9:50 plus 90
// minutes is 11:20.
TEST(JobScheduleTest, EveryNinetyMinutes) {
  TVODJobSchedule S = Base(kJobEveryMinutes);
  S.Interval = 90;
  for (int32_t Day = 1; Day <= 7; ++Day) S.Days[Day] = true;
  const int32_t Day = D(2026, 12, 14);
  S.LastRun = At(Day, T(9, 50));
  EXPECT_FALSE(JobRequiresScheduling(S, At(Day, T(10, 30)), false));
  EXPECT_TRUE(JobRequiresScheduling(S, At(Day, T(11, 20)), false));
  // The next run agrees with the due test instead of the first later hour.
  EXPECT_EQ(JobNextRun(S, At(Day, T(10, 30))), At(Day, T(11, 20)));
}

// The due test accepts the third day after the run on the 1st, which is the 4th. JobNextRun, asked
// on the 2nd, answers the 5th at the window start, so the two differ by a day and both results are
// pinned here.
TEST(JobScheduleTest, EveryNDaysIsStrictOnlyForTheNextRun) {
  TVODJobSchedule S = Base(kJobEveryDays);
  S.Interval = 3;
  S.LastRun = At(D(2026, 12, 1), T(9, 0));
  EXPECT_FALSE(JobRequiresScheduling(S, At(D(2026, 12, 3), T(9, 0)), false));
  EXPECT_TRUE(JobRequiresScheduling(S, At(D(2026, 12, 4), T(9, 0)), false));
  EXPECT_EQ(JobNextRun(S, At(D(2026, 12, 2), T(9, 0))), At(D(2026, 12, 5), T(8, 0)));
}

TEST(JobScheduleTest, WindowsStartupAndEmptyCalendars) {
  TVODJobSchedule Backwards = Base(kJobDaily);
  for (int32_t Day = 1; Day <= 7; ++Day) Backwards.Days[Day] = true;
  // An end time before the start time gives an empty window, not one that wraps past midnight;
  // even 8:00 sharp is not due.
  Backwards.EndTime = T(7, 0);
  const int64_t Now = At(D(2026, 12, 16), T(7, 30));
  EXPECT_EQ(JobNextRun(Backwards, Now), 0);
  EXPECT_FALSE(JobRequiresScheduling(Backwards, At(D(2026, 12, 16), T(8, 0)), false));

  TVODJobSchedule Start = Base(kJobAtServerStart);
  // Now is 7:30, before the window opens at 8:00, so a startup run ignores the time of day. The
  // date range still applies, as the check in 2029 shows. Having no clock time, such a job has no
  // next run.
  EXPECT_TRUE(JobRequiresScheduling(Start, Now, true));
  EXPECT_FALSE(JobRequiresScheduling(Start, Now, false));
  EXPECT_FALSE(JobRequiresScheduling(Start, At(D(2029, 1, 1), 0), true));
  EXPECT_EQ(JobNextRun(Start, Now), 0);

  // A weekly job without days never runs; the search for it ends.
  TVODJobSchedule NoDays = Base(kJobWeekly);
  // With the latest possible end date, the date range gives the search no early stop.
  NoDays.EndDate = kMaxDateValue;
  EXPECT_EQ(JobNextRun(NoDays, Now), 0);
  EXPECT_FALSE(JobRequiresScheduling(NoDays, Now, false));
}

// Gives each test a fresh configuration. WeeklyJob returns a job the test owns, which is not added
// to the configuration but points to it; as a local of the test it is destroyed before the
// fixture.
class JobTest : public ::testing::Test {
 protected:
  TVODConfig Config{catalog_test::FastSettings()};

  std::unique_ptr<TVODJob> WeeklyJob() {
    auto Job = std::make_unique<TVODJob>(&Config);
    Job->SetName(u"Nightly");
    Job->SetRunUser(Config.AdminUser());
    Job->SetRunType(kJobWeekly);
    Job->SetDays(1, true);
    Job->SetDays(5, true);
    Job->SetStartDate(D(2026, 1, 1));
    Job->SetEndDate(D(2026, 12, 31));
    // The setters round to the window's whole seconds: 8:00:00.500 is stored as 8:00:00.000, and
    // 17:30 as 17:30:00.999.
    Job->SetStartTime(T(8, 0, 0, 500));
    Job->SetEndTime(T(17, 30));
    // The header in this text says only MON while the flags say Monday and Friday, and blanks
    // trail the END. This shows that CreateSQL writes the header from the job's fields and takes
    // just the trimmed body from here.
    Job->Definition().SetExpression(u"CREATE JOB \"Nightly\" WEEKLY ON MON BEGIN\r\n  DELETE FROM Log;\r\nEND\r\n  ");
    return Job;
  }
};

TEST_F(JobTest, CreateAndDropText) {
  auto Job = WeeklyJob();
  EXPECT_EQ(Job->StartTime(), T(8, 0));
  EXPECT_EQ(Job->EndTime(), T(17, 30, 0, 999));
  Job->SetRunCategory(u"Nightly");
  Job->SetDescription(u"Purge the log");
  // Currency keeps four decimals, so raw 12500 is written as 1.25.
  Job->SetUserVersion(Currency::FromRaw(12500));
  EXPECT_EQ(Job->CreateSQL(),
            u"CREATE JOB \"Nightly\"\r\n"
            u"RUN AS \"Administrator\"\r\n"
            u"FROM DATE '2026-01-01' TO DATE '2026-12-31'\r\n"
            u"WEEKLY ON MON, FRI\r\n"
            u"BETWEEN TIME '08:00' AND TIME '17:30:00.999'\r\n"
            u"CATEGORY 'Nightly'\r\n"
            u"BEGIN\r\n  DELETE FROM Log;\r\nEND\r\n"
            u"DESCRIPTION 'Purge the log'\r\n"
            u"VERSION 1.25");
  EXPECT_EQ(Job->DropSQL(), u"DROP JOB \"Nightly\"");
}

TEST_F(JobTest, ScheduleClausesAndTexts) {
  auto Job = WeeklyJob();
  Job->SetRunType(kJobMonthly);
  Job->SetDayOfMonth(1);
  Job->SetDayOfWeek(1);
  Job->SetMonths(1, true);
  Job->SetMonths(7, true);
  EXPECT_NE(Job->CreateSQL().find(u"\r\nMONTHLY ON FIRST MON OF JAN, JUL\r\n"), std::u16string::npos);
  // Zero switches from the weekday form (FIRST MON) to the day number form (DAY 15).
  Job->SetDayOfMonth(0);
  Job->SetDayNumber(15);
  EXPECT_NE(Job->CreateSQL().find(u"\r\nMONTHLY ON DAY 15 OF JAN, JUL\r\n"), std::u16string::npos);
  // Changing the run type leaves the other schedule fields alone, so the Monday and Friday flags
  // from WeeklyJob come back into use.
  Job->SetRunType(kJobEveryMinutes);
  Job->SetInterval(90);
  EXPECT_NE(Job->CreateSQL().find(u"\r\nEVERY 90 MINUTES ON MON, FRI\r\n"), std::u16string::npos);
  EXPECT_EQ(Job->DayNames(), u"Mon, Fri");
  EXPECT_EQ(JobRunTypeText(kJobEveryMinutes), u"Every X Minutes");
  EXPECT_EQ(JobRunTypeText(kJobAtServerStart), u"At Server Start");
}

TEST_F(JobTest, ValidationAndLockRegion) {
  auto Job = WeeklyJob();
  Job->SetRunType(kJobMonthly);
  // The setter accepts 32; the range is enforced by Validate.
  Job->SetDayNumber(32);
  ExpectEngineError([&] { Job->Validate(); }, 100,
                    u"There is an error in the metadata for the job Nightly (Day number for month must be between 1 "
                    u"and 31)");
  Job->SetLockSlot(1);
  // Slot 1 lies one region above the job base: 1 * 4096 + 16785410 = 16789506. A write lock has no
  // range for a job.
  EXPECT_EQ(Job->GetLockOffset(ltExclusive), 16789506);
  EXPECT_EQ(Job->GetLockRange(ltShared), 4096);
  EXPECT_EQ(Job->GetLockRange(ltWrite), 0);
}

TEST_F(JobTest, ADroppedRunUserStopsTheJob) {
  auto Clerk = std::make_unique<TVODUser>(&Config);
  Clerk->SetName(u"Clerk");
  // The collection takes ownership, so the raw pointer is what the test keeps using.
  TVODUser* User = static_cast<TVODUser*>(Config.Users().Add(std::move(Clerk)));
  auto Job = WeeklyJob();
  Job->SetRunUser(User);
  Job->AddDependency(User);
  EXPECT_EQ(User->Dependencies().Count(), 1);
  // Clerk is still in the configuration's users, so the null that follows comes from the job
  // having cleared its stored name, not from a failed lookup of Clerk.
  Job->RemoveReference(User);
  EXPECT_EQ(Job->RunUser(), nullptr);  // not the System user
  std::vector<std::u16string> Log;
  EXPECT_EQ(Job->RunUserForRun([&](const std::u16string& M) { Log.push_back(M); }), nullptr);
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0], u"The job Nightly was not run because its run user (none) does not exist");
  EXPECT_EQ(Job->CreateSQL().find(u"RUN AS"), std::u16string::npos);

  // A user renamed is followed.
  Job->SetRunUser(Config.AdminUser());
  // The administrator itself keeps its name here; the job takes the new one from the argument.
  Job->RenameReference(Config.AdminUser(), u"Boss");
  EXPECT_EQ(Job->RunUserName(), u"Boss");
}

// Pins the stored bytes field by field, so a change in the order or width of what Save writes
// fails here even if Load were changed to match.
TEST_F(JobTest, StreamOfTheCurrentVersion) {
  auto Job = WeeklyJob();
  Job->SetLockSlot(2);
  TVODMemoryStream Stream(1);
  Job->Save(Stream, false);
  Bytes B;
  B.I32(0).Str(u"Nightly").Str(u"").Bool(false).Bool(false).Str(u"");  // base, attributes
  B.I64(10000).Str(u"Administrator").Str(u"");
  B.I32(kJobWeekly).I32(D(2026, 1, 1)).I32(D(2026, 12, 31)).I32(T(8, 0)).I32(T(17, 30, 0, 999)).I32(0);
  for (int32_t Day = 1; Day <= 7; ++Day) B.Bool(Day == 1 || Day == 5);
  B.I32(0).I32(0).I32(0);
  for (int32_t M = 1; M <= 12; ++M) B.Bool(false);
  B.Str(u"CREATE JOB \"Nightly\" WEEKLY ON MON BEGIN\r\n  DELETE FROM Log;\r\nEND\r\n  ");
  B.I64(0).I64(20500).I32(2);
  EXPECT_EQ(catalog_test::StreamBytes(Stream), B.Data());

  // Load reads from the current position, which Save left at the end.
  Stream.SetPosition(0);
  TVODJob Loaded(&Config);
  Loaded.Load(Stream);
  EXPECT_EQ(Loaded.CreateSQL(), Job->CreateSQL());
  // The lock slot does not appear in the SQL text, so it needs its own check.
  EXPECT_EQ(Loaded.LockSlot(), 2);
}

TEST_F(JobTest, AVersion203StreamGetsItsDefaults) {
  // The bytes carry no version of their own; Load picks the layout by the configuration's version,
  // which must be set first.
  Config.SetVersion(Currency::FromRaw(20300));
  auto Stream203 = [](int32_t RunType) {
    Bytes B;
    B.I32(7).Str(u"Old").Str(u"").Bool(false).Bool(false);  // no attributes, no version
    B.Str(u"Administrator").Str(u"");
    B.I32(RunType).I32(D(2026, 1, 1)).I32(D(2026, 12, 31)).I32(T(8, 0)).I32(T(20, 0)).I32(0);
    for (int32_t Day = 1; Day <= 7; ++Day) B.Bool(false);
    B.I32(0).I32(0).I32(0);
    for (int32_t M = 1; M <= 12; ++M) B.Bool(false);
    B.Str(u"BEGIN END").I64(0).I32(4).I32(99);  // no routine version; 99 follows
    return B;
  };
  for (int32_t RunType : {kJobDaily, kJobWeekly}) {
    TVODMemoryStream Stream(1);
    catalog_test::WriteBytes(Stream, Stream203(RunType));
    TVODJob Job(&Config);
    Job.Load(Stream);
    // Reading 99 next proves that Load consumed exactly the older layout; one field too many or
    // too few would shift this value.
    EXPECT_EQ(Stream.ReadInteger(), 99);
    EXPECT_EQ(Job.UserVersion().Raw(), 10000);
    EXPECT_EQ(Job.LockSlot(), 4);
    // A daily job stored without day flags gets all seven on loading, while a weekly job keeps
    // none.
    EXPECT_EQ(Job.DayNames(), RunType == kJobDaily ? u"Mon, Tue, Wed, Thu, Fri, Sat, Sun" : u"");
  }
}

}  // namespace
