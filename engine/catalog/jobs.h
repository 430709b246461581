#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/catalog/config_objects.h"
#include "engine/catalog/job_schedule.h"
#include "engine/catalog/lockable.h"
#include "platform/rtl/currency.h"

class TVODJobRoutine;
class TVODUser;

// "Once", "Daily", ... "At Server Start" for the schedule kinds 0-9;
// empty otherwise.
std::u16string JobRunTypeText(int32_t RunType);

// A stored routine the engine runs on a schedule as a given user.
//
// A job runs only as the user it names. When that user is dropped the job
// keeps no user and does not run (the runner logs why) rather than running
// with the System user's rights.
class TVODJob : public TVODLockableConfigObject {
 public:
  explicit TVODJob(TVODConfig* OwnerConfig);
  ~TVODJob() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  Currency UserVersion() const { return FUserVersion; }
  void SetUserVersion(Currency Value);
  // The user of RunUserName; null when no user has that name (also when
  // the name is empty).
  TVODUser* RunUser();
  void SetRunUser(TVODUser* Value);
  const std::u16string& RunUserName() const { return FRunUserName; }
  const std::u16string& RunCategory() const { return FRunCategory; }
  void SetRunCategory(std::u16string_view Value);
  int32_t RunType() const { return FSchedule.RunType; }
  void SetRunType(int32_t Value);
  int32_t StartDate() const { return FSchedule.StartDate; }
  void SetStartDate(int32_t Value);
  int32_t EndDate() const { return FSchedule.EndDate; }
  void SetEndDate(int32_t Value);
  int32_t StartTime() const { return FSchedule.StartTime; }
  // The start of the window is a whole second: milliseconds become 0.
  void SetStartTime(int32_t Value);
  int32_t EndTime() const { return FSchedule.EndTime; }
  // The end of the window takes in its whole second: milliseconds 999.
  void SetEndTime(int32_t Value);
  int32_t Interval() const { return FSchedule.Interval; }
  void SetInterval(int32_t Value);
  bool Days(int32_t Day) const { return FSchedule.Days[Day]; }
  void SetDays(int32_t Day, bool Value);
  int32_t DayNumber() const { return FSchedule.DayNumber; }
  void SetDayNumber(int32_t Value);
  int32_t DayOfMonth() const { return FSchedule.DayOfMonth; }
  void SetDayOfMonth(int32_t Value);
  int32_t DayOfWeek() const { return FSchedule.DayOfWeek; }
  void SetDayOfWeek(int32_t Value);
  bool Months(int32_t Month) const { return FSchedule.Months[Month]; }
  void SetMonths(int32_t Month, bool Value);
  TVODJobRoutine& Definition() { return *FDefinition; }
  int64_t LastRun() const { return FSchedule.LastRun; }
  void SetLastRun(int64_t Value);
  Currency RoutineVersion() const { return FRoutineVersion; }
  bool InProgress() const { return FInProgress; }
  void SetInProgress(bool Value) { FInProgress = Value; }
  bool PrepareError() const { return FPrepareError; }
  void SetPrepareError(bool Value) { FPrepareError = Value; }
  int32_t LockSlot() const { return FLockSlot; }
  void SetLockSlot(int32_t Value);
  const TVODJobSchedule& Schedule() const { return FSchedule; }

  // "Mon, Tue" ..., "Jan, Feb" ..., "First Mon" ...
  std::u16string DayNames() const;
  std::u16string MonthNames() const;
  std::u16string DayOfMonthName() const;

  bool RequiresScheduling(bool IsStartup) const;
  int64_t NextRun() const;
  // The user to run the job as, or null when the job must not run: then
  // Log receives the reason.
  TVODUser* RunUserForRun(const std::function<void(const std::u16string& Message)>& Log);

  [[noreturn]] virtual void RaiseDayNumberError() const;

  void SetModified(bool Value) override;
  std::u16string GetTypeName() const override { return u"job"; }
  bool GetUseAttributes() const override { return true; }
  void ResetDependencies() override;
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) override;
  void RemoveReference(TVODConfigObject* ReferencedObject) override;
  int64_t GetMemorySize() const override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  void Validate() override;
  void Compile() override;
  void Decompile() override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  int64_t GetLockOffset(TVODLockType LockType) const override;
  int64_t GetLockRange(TVODLockType LockType) const override;

 private:
  template <typename T>
  void Store(T& Field, T Value) {
    if (Field == Value) return;
    Field = Value;
    SetModified(true);
  }
  std::u16string ScheduleClause() const;

  bool FEnabled = true;
  Currency FUserVersion = Currency::FromRaw(Currency::kScale);
  TVODUser* FRunUser = nullptr;
  std::u16string FRunUserName;
  std::u16string FRunCategory;
  TVODJobSchedule FSchedule;
  std::unique_ptr<TVODJobRoutine> FDefinition;
  Currency FRoutineVersion;
  bool FInProgress = false;
  bool FPrepareError = false;
  int32_t FLockSlot = 0;
};

class TVODJobs : public TVODConfigObjects {
 public:
  explicit TVODJobs(TVODConfig* OwnerConfig) : TVODConfigObjects(OwnerConfig) {}

  TVODJob* Job(int32_t Index) const { return static_cast<TVODJob*>(Objects(Index)); }

  std::u16string GetTypeName() const override { return u"job"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  int32_t GetMaxCount() const override { return 4096; }
  std::u16string GetTableName() const override { return u"Jobs"; }
};
