#pragma once

// The executors of INSERT, UPDATE and DELETE, and the base they share with
// the query executor: counters, elapsed time and the execution plan.
//
// An executor is made and prepared once by its statement handle and run
// any number of times. It works through a local cursor on the target
// table, which applies privileges, defaults, constraints, indexes and row
// locks; the executor picks the rows, computes the new values, counts and
// keeps the progress event running.
//
// Atomicity: while the database has no transaction of its own, a run is
// wrapped in a transaction of the whole database, committed when the run
// completes and rolled back when it fails or is stopped, so a statement's
// rows land whole or not at all, also across a crash. Inside the caller's
// transaction the rows stay for its owner to commit or roll back.
//
// Stopped runs: Execute answers false, AffectedRowCount reads -1 and the
// plan footer reports the rows reached.
//
// Errors: whatever the cursor or the evaluator raises passes on unchanged.
// Threads: the session's thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/execution/local_cursor.h"
#include "engine/execution/query_manager.h"

class TVODLocalDatabaseManager;
class TVODLocalSessionManager;

class TVODExecutionManager {
 public:
  TVODExecutionManager(TVODLocalExprEvaluator& EvaluatorToUse, TVODExprToken* TokensToUse,
                       TVODLocalDatabaseManager& DatabaseToUse);
  virtual ~TVODExecutionManager();
  TVODExecutionManager(const TVODExecutionManager&) = delete;
  TVODExecutionManager& operator=(const TVODExecutionManager&) = delete;

  bool WantExecutionPlan = false;
  int32_t AffectedRowCount() const { return FAffectedRowCount; }
  uint32_t ElapsedTime() const { return FElapsedTime; }
  const std::u16string& ExecutionPlan() const { return FPlan; }
  TVODExprToken* Tokens() const { return FTokens; }

  virtual void Prepare() = 0;
  virtual bool HasParams() = 0;
  virtual void EvaluateParams() = 0;
  // True when the run completed, false when the progress event stopped it.
  virtual bool Execute();

 protected:
  void ClearPlan() { FPlan.clear(); }
  // Lines are joined by CR LF; a wrapped line breaks at 80 on blanks and
  // commas.
  void AddToPlan(const std::u16string& Text, bool Wrap = true);
  TVODLocalSessionManager& Session() const;

  TVODLocalExprEvaluator& FEvaluator;
  TVODExprToken* FTokens;
  TVODLocalDatabaseManager& FDatabase;
  int32_t FAffectedRowCount = 0;
  uint32_t FElapsedTime = 0;

 private:
  std::u16string FPlan;
};

// What INSERT, UPDATE and DELETE share: the statement body, the target
// cursor, the parameter list and the frame of a run.
class TVODDataChangeManager : public TVODExecutionManager {
 public:
  TVODDataChangeManager(TVODLocalExprEvaluator& EvaluatorToUse, TVODExprToken* TokensToUse,
                        TVODLocalDatabaseManager& DatabaseToUse);
  ~TVODDataChangeManager() override;

  bool HasParams() override;
  void EvaluateParams() override;
  bool Execute() override;
  // The target table's cursor; null before Prepare.
  TVODLocalCursor* TargetCursor() const { return FCursor.get(); }

 protected:
  TVODExprToken* Body() const;
  TVODExprToken* Target() const;
  // Opens the target table's cursor, once.
  void OpenTarget();
  // The statement's own work; Count is the rows changed so far (the
  // footer's figure when the run is stopped). False when stopped.
  virtual bool Run(int32_t& Count) = 0;
  // "Insert", "Update", "Delete"; and the footer's verb.
  virtual std::u16string PlanKind() const = 0;
  virtual std::u16string PlanVerb() const = 0;
  // Walks the target rows that meet the conditions and applies Change to
  // each (UPDATE and DELETE); Change answers whether the row changed.
  bool ForEachRow(int32_t& Count, bool LockRows, const std::function<bool(TVODCursorRow&)>& Change);
  bool RowQualifies();

  // Serves the target table's conditions (UPDATE, DELETE) with query
  // filters, which use its indexes where they can; each run makes them
  // anew. Writes their plan lines when asked.
  void ApplyTableConditions();

  std::unique_ptr<TVODLocalCursor> FCursor;
  TVODVirtualTableManager* FManager = nullptr;
  std::unique_ptr<TVODCursorRow> FRow;
  std::vector<int32_t> FFilterHandles;

 private:
  void WritePlanHeader();
  void CloseTarget() noexcept;
};

class TVODInsertManager : public TVODDataChangeManager {
 public:
  using TVODDataChangeManager::TVODDataChangeManager;
  ~TVODInsertManager() override;
  void Prepare() override;
  // INSERT ... SELECT: the query's executor; none for VALUES.
  TVODQueryManager* QueryManager() const { return FQuery.get(); }

 protected:
  bool Run(int32_t& Count) override;
  bool RunQuery(int32_t& Count);
  std::u16string PlanKind() const override { return u"Insert"; }
  std::u16string PlanVerb() const override { return u"inserted"; }

 private:
  std::unique_ptr<TVODQueryManager> FQuery;
};

class TVODUpdateManager : public TVODDataChangeManager {
 public:
  using TVODDataChangeManager::TVODDataChangeManager;
  void Prepare() override;

 protected:
  bool Run(int32_t& Count) override;
  std::u16string PlanKind() const override { return u"Update"; }
  std::u16string PlanVerb() const override { return u"updated"; }
};

class TVODDeleteManager : public TVODDataChangeManager {
 public:
  using TVODDataChangeManager::TVODDataChangeManager;
  void Prepare() override;

 protected:
  bool Run(int32_t& Count) override;
  std::u16string PlanKind() const override { return u"Delete"; }
  std::u16string PlanVerb() const override { return u"deleted"; }
};

// The plan's ruler lines and seconds, shared with the other executors.
namespace vod_plan {
std::u16string Ruler(char16_t Ch, int32_t Count);
std::u16string Seconds(uint32_t Milliseconds);
}  // namespace vod_plan
