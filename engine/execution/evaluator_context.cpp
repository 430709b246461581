/*
 * Copies the state of a running statement into another context, where the pointers to managers,
 * tables and rows stay shared, and returns a statement to its own database, closing the one it had
 * switched to.
 */
#include "engine/execution/evaluator_context.h"

void TVODEvaluatorContext::RestoreDatabaseManager() {
  TVODExecutionDatabase* Opened = CurrentDatabaseManager;
  if (Opened == DatabaseManager) return;
  // Switch back before closing, so a failing close cannot leave the
  // statement acting on a database it no longer holds.
  CurrentDatabaseManager = DatabaseManager;
  if (Opened != nullptr) Opened->Close(false);
}

void TVODEvaluatorContext::Assign(const TVODEvaluatorContext& ContextToAssign) {
  const TVODEvaluatorContext& C = ContextToAssign;
  DatabaseManager = C.DatabaseManager;
  CurrentDatabaseManager = C.CurrentDatabaseManager;
  OnProgress = C.OnProgress;
  OnStatusMessage = C.OnStatusMessage;
  OnLogMessage = C.OnLogMessage;
  OnNotification = C.OnNotification;
  Aborted = C.Aborted;
  StatementResult = C.StatementResult;
  // An atomic cannot be assigned from another atomic, so the value is read and then written in two
  // separate steps.
  EvaluationState.store(C.EvaluationState.load());
  NotifyExceptions = C.NotifyExceptions;
  CurException = C.CurException;
  RetryAfterException = C.RetryAfterException;
  LoadingUpdates = C.LoadingUpdates;
  FoundErrors = C.FoundErrors;
  OperationType = C.OperationType;
  CurrentTable = C.CurrentTable;
  CurrentRowValues = C.CurrentRowValues;
  ResultRowValues = C.ResultRowValues;
}
