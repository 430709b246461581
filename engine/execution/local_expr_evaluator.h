#pragma once

// The expression evaluator of a local session: every statement, routine,
// script, job, filter, trigger, default, computed column and check of the
// session runs through its one instance, under a context pushed for the
// duration of the work.
//
// On top of the base evaluator it makes the run-time values
// (runtime_values.h), accumulates aggregates per group, answers the
// functions that need a session, keeps a value stack so a routine can call
// itself, and runs routine bodies with their procedural statements.
//
// Errors: everything raised is EVODException. A statement or token whose
// executor is not part of this library (prepared statements, cursors,
// routine calls, statements on catalog objects) raises an engine error
// naming it rather than doing nothing. Subqueries and the FROM tables of
// a running query get their values from query_manager.h.
//
// One session, one thread; only the context's EvaluationState may be
// written from another thread (the script debugger).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/execution/evaluator_context.h"
#include "engine/execution/runtime_values.h"
#include "engine/sql/expr_evaluator.h"
#include "engine/sql/statement_codes.h"

class TVODAdminServices;

class TVODStatementValue;

class TVODCatalogChanges;

class TVODLocalExprEvaluator : public TVODExprEvaluator {
 public:
  using TVODControlEvaluator = TVODExprToken* (TVODLocalExprEvaluator::*)(TVODExprToken* Token);
  using TVODStatementEvaluator = TVODExprToken* (TVODLocalExprEvaluator::*)(TVODExprToken* Token);

  static constexpr int32_t kControlCount = toWHILE - toABORT + 1;            // 33
  static constexpr int32_t kStatementCount = toVERIFYTABLE - toALTER + 1;    // 42
  // Object kinds run from object_kind::Database (1) to the last one.
  static constexpr int32_t kObjectKindCount = object_kind::SessionStatistics;
  // How deeply routine runs (calls, triggers, jobs) may nest by default.
  static constexpr int32_t kDefaultMaxRoutineDepth = 64;

  TVODLocalExprEvaluator(int32_t CharacterSetToUse, bool UseStandardNullBehavior);
  ~TVODLocalExprEvaluator() override;

  // The session the evaluator serves; not owned. Without one the session
  // functions answer empty texts and USE raises.
  TVODExecutionSession* Session = nullptr;
  int32_t MaxRoutineDepth = kDefaultMaxRoutineDepth;

  TVODEvaluatorContext* Context() const { return FContext.get(); }
  // Makes a private copy of ContextToAssign the current context and hands
  // back the previous one, which PopContext puts back.
  std::unique_ptr<TVODEvaluatorContext> PushContext(const TVODEvaluatorContext& ContextToAssign);
  void PopContext(std::unique_ptr<TVODEvaluatorContext> SavedContext);

  // Saves the token's value for an outer invocation; the token is left
  // without one, so its next evaluation makes a fresh value.
  void PushTokenValue(TVODExprToken* Token);
  // Frees the token's value and gives it back the saved one.
  void PopTokenValue(TVODExprToken* Token);
  int32_t ValueStackCount() const { return static_cast<int32_t>(FValueStack.size()); }

  void Notify(TVODExprToken* Token, const std::exception* Exception);
  void EvaluateArguments(TVODExprToken* Token);
  void CopyParamsIn(TVODExprToken* ParamsToken, TVODParamValues& ParamValues);
  void CopyParamsOut(TVODExprToken* ParamsToken, TVODParamValues& ParamValues);

  // Runs the body block (argument 5) of a routine, script, job or trigger
  // tree under the current context.
  void ExecuteRoutine(TVODExprToken* RoutineTokens);
  // Answers the pending jump (LEAVE, ITERATE, RAISE, RETRY) or null.
  TVODExprToken* ExecuteBlock(TVODExprToken* Block);
  TVODExprToken* ExecuteStatements(TVODExprToken* List, bool& Reraise);
  TVODExprToken* ExecuteControl(TVODExprToken* Token);
  // Any statement of a routine body or of a statement handle.
  TVODExprToken* ExecuteStatement(TVODExprToken* Token);
  void EvaluateNotified(TVODExprToken* Token);
  void DeclareVariables(TVODExprToken* DeclarationList);
  void UndeclareVariables(TVODExprToken* DeclarationList);
  void RaiseCurrentException();
  // The table a column reference belongs to: the context's CurrentTable for
  // a column of the row being checked, else the table its table reference
  // names in the current database; null when neither is known.
  TVODVirtualTable* GetColumnTable(TVODExprToken* Token);

  // --- Hooks of the base evaluator ---
  void InitTokenValue(TVODExprToken* Token) override;
  void EvaluateQuery(TVODExprToken* Token) override;
  void EvaluateTableRef(TVODExprToken* Token) override;
  void EvaluateUDF(TVODExprToken* Token) override;
  void EvaluateCount(TVODExprToken* Token) override;
  void EvaluateList(TVODExprToken* Token) override;
  void EvaluateMax(TVODExprToken* Token) override;
  void EvaluateMin(TVODExprToken* Token) override;
  void EvaluateSum(TVODExprToken* Token) override;
  void EvaluateSumSquare(TVODExprToken* Token) override;
  void EvaluateInQuery(TVODExprToken* Tested, int32_t PartialLength, TVODExprToken* InToken,
                       TVODExprToken* Query) override;
  void EvaluateExists(TVODExprToken* Query, TVODExprToken* ExistsToken) override;
  void EvaluateContains(TVODExprToken* Searched, TVODExprToken* Search, TVODExprToken* Operator) override;
  void EvaluateContainsAny(TVODExprToken* Searched, TVODExprToken* Search, TVODExprToken* Operator) override;
  void EvaluateErrorFunction(TVODExprToken* Token) override;
  void EvaluateAborted(TVODExprToken* Token) override;
  void EvaluateCursorFunction(TVODExprToken* Token) override;
  void EvaluateStatementFunction(TVODExprToken* Token) override;
  void EvaluateCardinality(TVODExprToken* Token) override;
  void EvaluateCurrentComputer(TVODExprToken* Token) override;
  void EvaluateCurrentDatabase(TVODExprToken* Token) override;
  void EvaluateCurrentUser(TVODExprToken* Token) override;
  void EvaluateCurrentVersion(TVODExprToken* Token) override;
  void EvaluateInTransaction(TVODExprToken* Token) override;
  void EvaluateLastIdentity(TVODExprToken* Token) override;
  void EvaluateLoadingUpdates(TVODExprToken* Token) override;
  void EvaluateOperation(TVODExprToken* Token) override;
  void SetupToken(TVODExprToken* Token) override;

  // Query execution: the value of a subquery token (a set for IN and
  // EXISTS, else one value).
  std::unique_ptr<TVODValue> CreateQueryValue(TVODExprToken* Token);
  // Freeing a tree with subqueries (query_manager.cpp): a subquery's
  // manager gives its sources back before the values below it go.
  void ResetToken(TVODExprToken* Token) override;
  // Set subqueries that run at most once while held: those that read
  // nothing of the query now running, for the length of its run. Kept by
  // token, as the token's value may be made again when a filter prepares.
  std::unordered_map<const TVODExprToken*, int32_t> HeldQueries;

  // The value of a declared statement (statement_values.cpp).
  std::unique_ptr<TVODValue> CreateStatementValue(TVODExprToken* Token);
  // The statement value a routine's RETURN CURSOR names, kept from the end
  // of the routine's body for the handle that ran it; null when none.
  std::unique_ptr<TVODValue> TakeReturnedStatement() { return std::move(FReturnedStatement); }

  // Raises the engine error for a token or statement whose executor is not
  // part of this library.
  [[noreturn]] static void RaiseNotExecutable(const TVODExprToken* Token);

 private:
  friend class TVODContextScope;

  TVODEvaluatorContext& Ctx();
  TVODExecutionDatabase& CurrentDatabase(const std::u16string& Operation);
  bool ConditionTrue(TVODExprToken* Condition);
  TVODExprToken* RunLoopBody(TVODExprToken* Loop, TVODExprToken* Body, bool& Stop);
  void AssignReturnValue(TVODExprToken* Block, TVODExprToken* ReturnClause);
  TVODExprToken* ExecuteBlockBody(TVODExprToken* Block);
  [[noreturn]] void RaiseNoHandler(TVODExprToken* Token);
  TVODAggregateFunctionReferenceValue* AggregateValue(TVODExprToken* Token);
  // The evaluated argument of an aggregate, or null when it contributes
  // nothing (NULL, or a value a DISTINCT aggregate has already seen).
  TVODValue* AggregateArgument(TVODExprToken* Token);
  void UseDatabase(TVODExprToken* Token);
  // Assigns to the value a SET target or OUT argument token stands for.
  void AssignToTarget(TVODExprToken* Target, TVODValue& Source);
  void TextSearch(TVODExprToken* Searched, TVODExprToken* Search, TVODExprToken* Operator, bool Any);

  void FillTables();

  // Configuration statements (config_statements.cpp).
  void FillConfigStatementTables();
  TVODExprToken* ConfigStatement(TVODExprToken* Token);

  // Administrative statements (admin_statements.cpp): backup, restore,
  // publishing and updates, table maintenance, import and export, files.
 public:
  // The session's services for them; not owned. Without one they raise.
  TVODAdminServices* AdminServices = nullptr;

 private:
  void FillAdminStatementTables();
  TVODAdminServices& Admin(TVODExprToken* Token);
  std::u16string AdminText(TVODExprToken* Token);
  int32_t AdminInteger(TVODExprToken* Token, int32_t Default);
  std::u16string AdminDatabaseName(TVODExprToken* Token);
  TVODExprToken* StatementBackup(TVODExprToken* Token);
  TVODExprToken* StatementRestore(TVODExprToken* Token);
  TVODExprToken* StatementPublish(TVODExprToken* Token);
  TVODExprToken* StatementUnpublish(TVODExprToken* Token);
  TVODExprToken* StatementSaveUpdates(TVODExprToken* Token);
  TVODExprToken* StatementLoadUpdates(TVODExprToken* Token);
  TVODExprToken* StatementTableMaintenance(TVODExprToken* Token);
  TVODExprToken* StatementTransfer(TVODExprToken* Token);
  TVODExprToken* StatementStoreFile(TVODExprToken* Token);
  TVODExprToken* StatementMigrate(TVODExprToken* Token);
  TVODExprToken* StatementCompare(TVODExprToken* Token);

  // The session's SET statements: stores, migrator, information collation
  // (session_settings.cpp).
  void FillSessionSettingTables();
  TVODExprToken* SessionSetting(TVODExprToken* Token);
  std::unique_ptr<TVODParamValues> MigratorParams(TVODExprToken* Token);

  // Statements on catalog objects (catalog_statements.cpp).
  void FillCatalogStatementTables();
  TVODCatalogChanges& CatalogChangesFor(TVODExprToken* Token);
  TVODExprToken* CatalogCreateOrAlter(TVODExprToken* Token);
  TVODExprToken* CatalogDropOrRename(TVODExprToken* Token);
  TVODExprToken* CatalogSwitchTriggers(TVODExprToken* Token);
  TVODExprToken* CatalogEmptyTable(TVODExprToken* Token);

  // Procedural statements.
  TVODExprToken* ControlAbort(TVODExprToken* Token);
  TVODExprToken* ControlIf(TVODExprToken* Token);
  TVODExprToken* ControlJump(TVODExprToken* Token);
  TVODExprToken* ControlLoop(TVODExprToken* Token);
  TVODExprToken* ControlRepeat(TVODExprToken* Token);
  TVODExprToken* ControlWhile(TVODExprToken* Token);
  TVODExprToken* ControlSet(TVODExprToken* Token);
  TVODExprToken* ControlSetLogMessage(TVODExprToken* Token);
  TVODExprToken* ControlSetProgress(TVODExprToken* Token);
  TVODExprToken* ControlSetStatusMessage(TVODExprToken* Token);
  TVODExprToken* ControlCommit(TVODExprToken* Token);
  TVODExprToken* ControlRollback(TVODExprToken* Token);
  TVODExprToken* ControlStartTransaction(TVODExprToken* Token);
  TVODExprToken* ControlUse(TVODExprToken* Token);
  TVODExprToken* ControlExecuteImmediate(TVODExprToken* Token);
  TVODExprToken* ControlFor(TVODExprToken* Token);
  TVODExprToken* ControlNotExecutable(TVODExprToken* Token);

  // Statement and cursor variables of SQL code (statement_values.cpp).
  void FillStatementValueTables();
  TVODStatementValue& StatementValueOf(TVODExprToken* Ref);
  TVODExprToken* ControlPrepare(TVODExprToken* Token);
  TVODExprToken* ControlUnprepare(TVODExprToken* Token);
  TVODExprToken* ControlExecute(TVODExprToken* Token);
  TVODExprToken* ControlOpen(TVODExprToken* Token);
  TVODExprToken* ControlClose(TVODExprToken* Token);
  TVODExprToken* ControlRefresh(TVODExprToken* Token);
  TVODExprToken* ControlFetch(TVODExprToken* Token);
  TVODExprToken* ControlCursorChange(TVODExprToken* Token);
  TVODExprToken* ControlCall(TVODExprToken* Token);
  // Kept for TakeReturnedStatement.
  std::unique_ptr<TVODValue> FReturnedStatement;

  std::array<TVODControlEvaluator, kControlCount> FControlTable{};
  std::array<TVODStatementEvaluator, kStatementCount> FStatementsTable{};
  // CREATE, ALTER, DROP, RENAME, ENABLE, DISABLE, RESET by object kind.
  std::array<std::array<TVODStatementEvaluator, kObjectKindCount>, 7> FDDLTables{};

  std::vector<std::unique_ptr<TVODValue>> FValueStack;
  std::unique_ptr<TVODEvaluatorContext> FContext;
  // Contexts popped, made current again by the next pushes: a prepared
  // query run again pushes three, each a new object before.
  std::vector<std::unique_ptr<TVODEvaluatorContext>> FSpareContexts;
  static constexpr size_t kSpareContexts = 4;
  int32_t FRoutineDepth = 0;
};

// Pushes a context for a scope and pops it on every way out.
class TVODContextScope {
 public:
  TVODContextScope(TVODLocalExprEvaluator& Evaluator, const TVODEvaluatorContext& ContextToAssign)
      : FEvaluator(Evaluator), FSaved(Evaluator.PushContext(ContextToAssign)) {}
  ~TVODContextScope() { FEvaluator.PopContext(std::move(FSaved)); }
  TVODContextScope(const TVODContextScope&) = delete;
  TVODContextScope& operator=(const TVODContextScope&) = delete;

 private:
  TVODLocalExprEvaluator& FEvaluator;
  std::unique_ptr<TVODEvaluatorContext> FSaved;
};
