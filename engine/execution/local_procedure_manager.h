#pragma once

// The local handle of a stored procedure's call, and the value of a CALL
// in SQL code.
//
// The handle lives in its database's procedure list, which frees it when
// the database closes; freeing it first takes it out of the list.
// The procedure's compiled definition is shared by every handle on it, so
// a call from SQL code keeps the caller's parameter values aside while the
// procedure runs (TVODRoutineValue), which lets a procedure call itself.
// Threads: the session's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/execution/evaluator_context.h"
#include "engine/foundation/vod_value.h"
#include "engine/managers/base/handle_managers.h"

class TVODExprToken;
class TVODLocalDatabaseManager;
class TVODLocalExprEvaluator;
class TVODLocalSessionEvaluation;
class TVODRoutineManager;

class TVODLocalProcedureManager : public TVODProcedureManager {
 public:
  explicit TVODLocalProcedureManager(TVODLocalDatabaseManager& DatabaseToUse);
  ~TVODLocalProcedureManager() override;

  TVODLocalDatabaseManager& DatabaseManager() const { return FDatabase; }
  TVODRoutineManager* RoutineManager() const { return FRoutineManager; }
  std::u16string ResultCursorName = u"Query";
  bool FreeReturnCursorStatement = false;
  // The call comes from SQL code: no status messages or progress of its own.
  bool InRoutine = false;
  // Where SQL code holds this handle: the database frees what is left in
  // its list when it closes, and the holder must then let go of it.
  std::unique_ptr<TVODLocalProcedureManager>* OwnerSlot = nullptr;

  // Opens the named procedure and loads its parameters.
  void Prepare(const std::u16string& ProcedureToPrepare);
  // The procedure's definition tree.
  TVODExprToken* Tokens() const;
  // Rebuilds ParamValues from the definition's current parameter values.
  void LoadParamValues();
  // The value of the procedure's RETURNS parameter, or null.
  TVODValue* GetResultValue();

  std::unique_ptr<TVODParamValues> CreateParamValues() override;
  uint32_t GetElapsedTime() override { return FElapsedTime; }
  TVODCursor* Execute() override;

 private:
  void Run();

  TVODLocalDatabaseManager& FDatabase;
  TVODLocalSessionEvaluation& FEvaluation;
  std::unique_ptr<TVODEvaluatorContext> FContext;
  TVODRoutineManager* FRoutineManager = nullptr;
  // The statement value behind the returned cursor; it owns the cursor.
  std::unique_ptr<TVODValue> FReturned;
  uint32_t FElapsedTime = 0;
};

// CALL in SQL code: typed as the call; its value is the procedure's
// RETURNS value after a call (NULL without one).
class TVODRoutineValue : public TVODContainedValue {
 public:
  TVODRoutineValue(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* TokensToUse, int32_t CharacterSetToUse);
  ~TVODRoutineValue() override;

  TVODLocalProcedureManager* ProcedureManager() const { return FProcedureManager.get(); }
  void Prepare(const std::u16string& RoutineToPrepare);
  void UnPrepare();
  void Execute(TVODExprToken* ParamsToken);

 private:
  [[noreturn]] void RaiseRoutineError(int32_t Code, const std::u16string& Text);

  TVODLocalExprEvaluator* FEvaluator;
  TVODExprToken* FTokens;
  std::unique_ptr<TVODLocalProcedureManager> FProcedureManager;
};
