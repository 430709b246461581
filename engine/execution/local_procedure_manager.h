#pragma once

// The local handle of a stored procedure's call.
//
// The handle lives in its database's procedure list, which frees it when
// the database closes; freeing it first takes it out of the list.
// Threads: the session's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/execution/evaluator_context.h"
#include "engine/managers/base/handle_managers.h"

class TVODLocalDatabaseManager;
class TVODLocalSessionEvaluation;
class TVODRoutineManager;

class TVODLocalProcedureManager : public TVODProcedureManager {
 public:
  explicit TVODLocalProcedureManager(TVODLocalDatabaseManager& DatabaseToUse);
  ~TVODLocalProcedureManager() override;

  TVODLocalDatabaseManager& DatabaseManager() const { return FDatabase; }
  std::u16string ResultCursorName = u"Query";
  bool FreeReturnCursorStatement = false;
  // The call comes from SQL code: no status messages or progress of its own.
  bool InRoutine = false;

  void Prepare(const std::u16string& ProcedureToPrepare);
  std::unique_ptr<TVODParamValues> CreateParamValues() override;
  uint32_t GetElapsedTime() override { return FElapsedTime; }
  TVODCursor* Execute() override;

 private:
  TVODLocalDatabaseManager& FDatabase;
  std::unique_ptr<TVODEvaluatorContext> FContext;
  uint32_t FElapsedTime = 0;
};
