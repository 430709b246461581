/*
 * Implements the scheduled job as a catalog object: its schedule, the user it runs as, its routine
 * body, and their storage and SQL text. Questions about when to run are passed with the current
 * time to the pure functions of the job schedule. The run user is kept by name, with a pointer
 * cached on first use, so code that changes or drops the name must keep the pointer in step. Save
 * and Load share one field order, and Load fills in values that older configurations did not
 * store.
 */
#include "engine/catalog/jobs.h"

#include <cstdlib>

#include "engine/catalog/catalog_expr.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/lock_layout.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/foundation/vod_exception.h"

namespace {

std::u16string QuoteName(std::u16string_view Name) { return QuoteText(Name, u'"'); }

// Days and months count from 1, so slot 0 is an empty filler that lets the number serve directly
// as the index.
const char16_t* const kDayNames[] = {u"", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
const char16_t* const kMonthNames[] = {u"",    u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                       u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
const char16_t* const kOrdinalNames[] = {u"", u"First", u"Second", u"Third", u"Fourth", u"Last"};

// Joins the names of the set flags from 1 to Last, inclusive. With flags 1 and 3 set, the day
// names give "Mon, Wed"; with none set the result is empty.
std::u16string JoinFlags(const bool* Flags, int32_t Last, const char16_t* const* Names) {
  std::u16string Result;
  for (int32_t i = 1; i <= Last; ++i)
    if (Flags[i]) {
      if (!Result.empty()) Result += u", ";
      Result += Names[i];
    }
  return Result;
}

}  // namespace

// The position in the table is the run type's value, so the order must follow the schedule kinds.
// A value outside 0 to 9 gives an empty text instead of reading past the table.
std::u16string JobRunTypeText(int32_t RunType) {
  static const char16_t* const Names[] = {u"Once",          u"Daily",        u"Weekly",       u"Monthly",
                                          u"Every X Days",  u"Every X Weeks", u"Hourly",      u"Every X Hours",
                                          u"Every X Minutes", u"At Server Start"};
  if (RunType < 0 || RunType > 9) return {};
  return Names[RunType];
}

TVODJob::TVODJob(TVODConfig* OwnerConfig)
    : TVODLockableConfigObject(OwnerConfig), FDefinition(std::make_unique<TVODJobRoutine>(this)) {
  FRoutineVersion = Currency::FromRaw(ConfigVersion());
}

TVODJob::~TVODJob() = default;

// Clearing the flag leaves the routine version alone. Setting it stamps the version even when the
// body did not change, for example after SetRunCategory.
void TVODJob::SetModified(bool Value) {
  TVODLockableConfigObject::SetModified(Value);
  // The body is kept in the format of the configuration that last changed it.
  if (Value) FRoutineVersion = Currency::FromRaw(ConfigVersion());
}

void TVODJob::SetUserVersion(Currency Value) { Store(FUserVersion, Value); }

// Resolves the name on first use and caches the user. A failed lookup is not remembered, so a user
// created later is found by the next call.
TVODUser* TVODJob::RunUser() {
  if (FRunUser == nullptr && !FRunUserName.empty() && Config() != nullptr)
    FRunUser = static_cast<TVODUser*>(Config()->Users().FindByName(FRunUserName, false));
  return FRunUser;
}

void TVODJob::SetRunUser(TVODUser* Value) {
  FRunUser = Value;
  // The name is what gets saved and compared; the pointer is a cache that can be rebuilt from it.
  if (Value != nullptr) Store(FRunUserName, Value->Name());
}

void TVODJob::SetRunCategory(std::u16string_view Value) {
  // A change of case alone counts as no change, so the old spelling stays and the job is not
  // marked modified.
  if (SameTextIgnoreCase(FRunCategory, Value)) return;
  FRunCategory = Value;
  SetModified(true);
}

void TVODJob::SetRunType(int32_t Value) { Store(FSchedule.RunType, Value); }
void TVODJob::SetStartDate(int32_t Value) { Store(FSchedule.StartDate, Value); }
void TVODJob::SetEndDate(int32_t Value) { Store(FSchedule.EndDate, Value); }
void TVODJob::SetStartTime(int32_t Value) {
  // Start times lose their milliseconds and end times get 999, so the window covers its last
  // second in full. With an end of 17:30:00, a check at 17:30:00.500 is still inside. A window
  // that starts and ends at the same second also keeps a start below its end, which JobNextRun
  // requires.
  ReplaceTimeValueMSecs(Value, 0);
  Store(FSchedule.StartTime, Value);
}
void TVODJob::SetEndTime(int32_t Value) {
  ReplaceTimeValueMSecs(Value, 999);
  Store(FSchedule.EndTime, Value);
}
void TVODJob::SetInterval(int32_t Value) { Store(FSchedule.Interval, Value); }
void TVODJob::SetDays(int32_t Day, bool Value) {
  // Day numbers outside 1 to 7 are ignored, which keeps the write inside the array and leaves slot
  // 0 unused.
  if (Day >= 1 && Day <= 7) Store(FSchedule.Days[Day], Value);
}
void TVODJob::SetDayNumber(int32_t Value) { Store(FSchedule.DayNumber, Value); }
void TVODJob::SetDayOfMonth(int32_t Value) { Store(FSchedule.DayOfMonth, Value); }
void TVODJob::SetDayOfWeek(int32_t Value) { Store(FSchedule.DayOfWeek, Value); }
void TVODJob::SetMonths(int32_t Month, bool Value) {
  if (Month >= 1 && Month <= 12) Store(FSchedule.Months[Month], Value);
}
void TVODJob::SetLastRun(int64_t Value) { Store(FSchedule.LastRun, Value); }
void TVODJob::SetLockSlot(int32_t Value) { Store(FLockSlot, Value); }

std::u16string TVODJob::DayNames() const { return JoinFlags(FSchedule.Days, 7, kDayNames); }
std::u16string TVODJob::MonthNames() const { return JoinFlags(FSchedule.Months, 12, kMonthNames); }
// Ordinal 5 with weekday 5 gives "Last Fri". In the day-number form the ordinal part is empty, so
// ScheduleClause calls this just when DayOfMonth is not 0.
std::u16string TVODJob::DayOfMonthName() const {
  const int32_t Ordinal = FSchedule.DayOfMonth;
  const int32_t Day = FSchedule.DayOfWeek;
  return std::u16string(Ordinal >= 1 && Ordinal <= 5 ? kOrdinalNames[Ordinal] : u"") + u" " +
         (Day >= 1 && Day <= 7 ? kDayNames[Day] : u"");
}

bool TVODJob::RequiresScheduling(bool IsStartup) const {
  return JobRequiresScheduling(FSchedule, CurrentTimeStampValue(false), IsStartup);
}

int64_t TVODJob::NextRun() const { return JobNextRun(FSchedule, CurrentTimeStampValue(false)); }

// A null result tells the caller not to run the job. The reason is logged if a log function was
// given, with "(none)" standing in when the name is empty, as it is after RemoveReference.
TVODUser* TVODJob::RunUserForRun(const std::function<void(const std::u16string& Message)>& Log) {
  TVODUser* User = RunUser();
  if (User == nullptr && Log) {
    const std::u16string Who = FRunUserName.empty() ? std::u16string(u"(none)") : FRunUserName;
    Log(FormatEngineText(u"The job %s was not run because its run user %s does not exist", {Name(), Who}));
  }
  return User;
}

void TVODJob::RaiseDayNumberError() const {
  RaiseMetadataError(FormatEngineText(u"Day number for month must be between %s and %s", {u"1", u"31"}));
  std::abort();  // the error routines above never return
}

// The cached user may not survive a rebuild of the dependencies, so the next RunUser call looks it
// up by name again.
void TVODJob::ResetDependencies() {
  TVODLockableConfigObject::ResetDependencies();
  FRunUser = nullptr;
  FPrepareError = false;
}

// Registers this job with the user whose name matches, ignoring case. The match is by name, so it
// does not depend on the user having been resolved before.
void TVODJob::AddDependency(TVODConfigObject* ReferencedObject) {
  if (dynamic_cast<TVODUser*>(ReferencedObject) != nullptr && !FRunUserName.empty() &&
      SameTextIgnoreCase(ReferencedObject->Name(), FRunUserName))
    ReferencedObject->Dependencies().Add(this);
}

void TVODJob::RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) {
  // The user's current name is compared with the stored one, so this must run before the user
  // itself takes the new name; otherwise the job would not recognise it.
  if (dynamic_cast<TVODUser*>(ReferencedObject) == nullptr || !SameTextIgnoreCase(ReferencedObject->Name(), FRunUserName))
    return;
  FRunUserName = NewName;
  SetModified(true);
}

void TVODJob::RemoveReference(TVODConfigObject* ReferencedObject) {
  if (dynamic_cast<TVODUser*>(ReferencedObject) == nullptr || !SameTextIgnoreCase(ReferencedObject->Name(), FRunUserName))
    return;
  // No fallback to the System user: a job without its user does not run.
  FRunUserName.clear();
  // RunUser returns a cached pointer before it looks at the name, so clearing the name alone would
  // leave the job holding the removed user.
  FRunUser = nullptr;
  SetModified(true);
}

int64_t TVODJob::GetMemorySize() const {
  // The base class already counts its own part, so the job adds the difference in object size, two
  // bytes for each UTF-16 character of its texts, and the body.
  return TVODLockableConfigObject::GetMemorySize() + static_cast<int64_t>(sizeof(TVODJob) - sizeof(TVODLockableConfigObject)) +
         2 * static_cast<int64_t>(FRunUserName.size() + FRunCategory.size()) + FDefinition->MemorySize();
}

void TVODJob::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODLockableConfigObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODJob*>(&FromObject);
  // From an object that is not a job, just the base class part is copied.
  if (From == nullptr) return;
  FUserVersion = From->FUserVersion;
  FRunUserName = From->FRunUserName;
  // The source may belong to another configuration, so its user pointer is not taken over; the
  // copied name is resolved in this job's own configuration.
  FRunUser = nullptr;
  FRunCategory = From->FRunCategory;
  FSchedule = From->FSchedule;
  FDefinition->Assign(*From->FDefinition, CopyReferences);
  // Copied last, so the job ends with the source's version even if an earlier step stamped its
  // own. The lock slot is not copied and stays with this job.
  FRoutineVersion = From->FRoutineVersion;
}

// The stream carries no field names, so a field's position is its identity: adding or moving one
// here needs the same step in Load. The flag loops start at 1, leaving the unused slot 0 out.
void TVODJob::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODLockableConfigObject::Save(Stream, CRCOnly);
  Stream.WriteCurrency(FUserVersion);
  Stream.WriteString(FRunUserName);
  Stream.WriteString(FRunCategory);
  Stream.WriteInteger(FSchedule.RunType);
  Stream.WriteInteger(FSchedule.StartDate);
  Stream.WriteInteger(FSchedule.EndDate);
  Stream.WriteInteger(FSchedule.StartTime);
  Stream.WriteInteger(FSchedule.EndTime);
  Stream.WriteInteger(FSchedule.Interval);
  for (int32_t i = 1; i <= 7; ++i) Stream.WriteBoolean(FSchedule.Days[i]);
  Stream.WriteInteger(FSchedule.DayNumber);
  Stream.WriteInteger(FSchedule.DayOfMonth);
  Stream.WriteInteger(FSchedule.DayOfWeek);
  for (int32_t i = 1; i <= 12; ++i) Stream.WriteBoolean(FSchedule.Months[i]);
  FDefinition->Save(Stream);
  Stream.WriteLargeInt(FSchedule.LastRun);
  Stream.WriteCurrency(FRoutineVersion);
  Stream.WriteInteger(FLockSlot);
}

void TVODJob::Load(TVODMemoryStream& Stream) {
  TVODLockableConfigObject::Load(Stream);
  const bool From204 = ConfigVersion() >= kVersion204;
  // Configurations before 204 have no user version in the stream. Reading one anyway would shift
  // the fields that follow, so the job gets version 1 instead.
  FUserVersion = From204 ? Stream.ReadCurrency() : Currency::FromRaw(Currency::kScale);
  Stream.ReadString(FRunUserName);
  Stream.ReadString(FRunCategory);
  FRunUser = nullptr;
  FSchedule.RunType = Stream.ReadInteger();
  FSchedule.StartDate = Stream.ReadInteger();
  FSchedule.EndDate = Stream.ReadInteger();
  FSchedule.StartTime = Stream.ReadInteger();
  FSchedule.EndTime = Stream.ReadInteger();
  FSchedule.Interval = Stream.ReadInteger();
  bool AnyDay = false;
  for (int32_t i = 1; i <= 7; ++i) {
    FSchedule.Days[i] = Stream.ReadBoolean();
    AnyDay = AnyDay || FSchedule.Days[i];
  }
  // Older engines stored no days for the kinds that run every day.
  const int32_t Kind = FSchedule.RunType;
  // Without this the day test would fail on each date and such a job would never be due. The
  // weekly kinds are left out, because for them the chosen days are part of the schedule.
  if (!AnyDay && (Kind == kJobDaily || Kind == kJobHourly || Kind == kJobEveryHours || Kind == kJobEveryMinutes))
    for (int32_t i = 1; i <= 7; ++i) FSchedule.Days[i] = true;
  FSchedule.DayNumber = Stream.ReadInteger();
  FSchedule.DayOfMonth = Stream.ReadInteger();
  FSchedule.DayOfWeek = Stream.ReadInteger();
  for (int32_t i = 1; i <= 12; ++i) FSchedule.Months[i] = Stream.ReadBoolean();
  FDefinition->Load(Stream);
  FSchedule.LastRun = Stream.ReadLargeInt();
  // For older configurations the version the job already carries is kept.
  if (From204) FRoutineVersion = Stream.ReadCurrency();
  FLockSlot = Stream.ReadInteger();
}

void TVODJob::Validate() {
  TVODLockableConfigObject::Validate();
  // The day number matters just in the day-number form of a monthly job, so other schedules may
  // hold 0 there. 31 is accepted for short months too, as the schedule then uses the last day: in
  // April the job runs on the 30th.
  if (FSchedule.RunType == kJobMonthly && FSchedule.DayOfMonth == 0 &&
      (FSchedule.DayNumber < 1 || FSchedule.DayNumber > 31))
    RaiseDayNumberError();
}

void TVODJob::Compile() {
  // The catalog is set before compiling so that the body is compiled against the configuration
  // database.
  FDefinition->SetCatalog(ConfigDatabaseCatalog(Config()));
  FDefinition->Compile();
}

void TVODJob::Decompile() { FDefinition->Decompile(); }

// Writes the schedule in SQL form with upper-case names. An interval of 3 weeks on days 1 and 5
// gives "EVERY 3 WEEKS ON MON, FRI"; a monthly job on the last Friday of January gives "MONTHLY ON
// LAST FRI OF JAN". An unknown kind gives an empty text.
std::u16string TVODJob::ScheduleClause() const {
  const std::u16string Days = UpperCaseNoLocale(DayNames());
  const std::u16string N = IntToText(FSchedule.Interval);
  switch (FSchedule.RunType) {
    case kJobOnce: return u"ONCE";
    case kJobDaily: return u"DAILY ON " + Days;
    case kJobWeekly: return u"WEEKLY ON " + Days;
    case kJobMonthly:
      return u"MONTHLY" +
             (FSchedule.DayOfMonth != 0 ? u" ON " + UpperCaseNoLocale(DayOfMonthName())
                                        : u" ON DAY " + IntToText(FSchedule.DayNumber)) +
             u" OF " + UpperCaseNoLocale(MonthNames());
    case kJobEveryDays: return u"EVERY " + N + u" DAYS";
    case kJobEveryWeeks: return u"EVERY " + N + u" WEEKS " + u"ON " + Days;
    case kJobHourly: return u"HOURLY ON " + Days;
    case kJobEveryHours: return u"EVERY " + N + u" HOURS " + u"ON " + Days;
    case kJobEveryMinutes: return u"EVERY " + N + u" MINUTES " + u"ON " + Days;
    case kJobAtServerStart: return u"AT SERVER START";
    default: return {};
  }
}

// Rebuilds the whole statement from the stored fields. Optional clauses such as RUN AS, CATEGORY
// and DESCRIPTION are left out when empty, while the dates, schedule, time window and version are
// written each time.
std::u16string TVODJob::GetCreateSQL(bool, bool, bool) {
  const std::u16string LineBreak = kSQLLineBreak;
  std::u16string Result = u"CREATE JOB " + QuoteName(Name());
  // A job whose user was dropped has none to name; scripting it under the
  // System user would hand it rights it never had.
  if (!FRunUserName.empty()) Result += LineBreak + u"RUN AS " + QuoteName(FRunUserName);
  Result += LineBreak + u"FROM DATE " + QuoteText(DateValueToText(FSchedule.StartDate), u'\'') + u" TO " + u"DATE " +
            QuoteText(DateValueToText(FSchedule.EndDate), u'\'');
  Result += LineBreak + ScheduleClause();
  Result += LineBreak + u"BETWEEN TIME " + QuoteText(TimeValueToText(FSchedule.StartTime, true), u'\'') + u" AND " +
            u"TIME " + QuoteText(TimeValueToText(FSchedule.EndTime, true), u'\'');
  if (!FRunCategory.empty()) Result += LineBreak + u"CATEGORY " + QuoteText(FRunCategory, u'\'');
  const std::u16string& Body = FDefinition->Expression();
  // Text before BEGIN is cut off, because the clauses above already say what a header would. The
  // position counts from 1, so a match at 1 becomes offset 0, and 0 means no match, in which case
  // the full body is used.
  const int32_t Begin = TextPos(u"BEGIN", Body);
  const std::u16string BodyText =
      TrimSQLText(Begin > 0 ? std::u16string_view(Body).substr(static_cast<size_t>(Begin - 1)) : std::u16string_view(Body));
  if (!BodyText.empty()) Result += LineBreak + BodyText;
  const std::u16string Description = TrimSQLText(this->Description());
  if (!Description.empty()) Result += LineBreak + u"DESCRIPTION " + QuoteText(Description, u'\'');
  Result += LineBreak + u"VERSION " + CurrencyToSQLText(FUserVersion, 2);
  const std::u16string Attributes = TrimSQLText(this->Attributes());
  if (!Attributes.empty()) Result += LineBreak + u"ATTRIBUTES " + QuoteText(Attributes, u'\'');
  return Result;
}

std::u16string TVODJob::GetDropSQL(bool, bool) { return u"DROP JOB " + QuoteName(Name()); }

// Shared and exclusive locks on a job use the region given by its lock slot, so the slot must be
// set before locking. Other lock types get offset 0, paired with the range 0 from GetLockRange,
// which means there is nothing to lock.
int64_t TVODJob::GetLockOffset(TVODLockType LockType) const {
  if (LockType == ltShared || LockType == ltExclusive) return vod_lock_layout::JobLockOffset(FLockSlot);
  return 0;
}

int64_t TVODJob::GetLockRange(TVODLockType LockType) const {
  if (LockType == ltShared || LockType == ltExclusive) return vod_lock_layout::kRegionSize;
  return 0;
}

// New members get the list's configuration, from which the job's constructor takes its first
// routine version.
std::unique_ptr<TVODConfigObject> TVODJobs::CreateMember() { return std::make_unique<TVODJob>(Config()); }
