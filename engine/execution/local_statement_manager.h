#pragma once

// The local handle of one prepared SQL statement: a query, an INSERT,
// UPDATE or DELETE, or any other statement, which the evaluator's handler
// for its operator runs.
//
// The handle lives in its database's statement list, which frees it when
// the database closes; freeing it first takes it out of the list.
// Errors: Execute and the destructor write a failure to the session log
// (251 and 252) before passing it on.
// Threads: the session's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/execution/database_statement.h"
#include "engine/execution/dml_managers.h"
#include "engine/execution/query_manager.h"
#include "engine/managers/base/handle_managers.h"

class TVODLocalDatabaseManager;
class TVODLocalSessionEvaluation;

// Status message kinds: 0 start, 1 did not complete, 2 success. Rows < 0
// leaves the row count out.
void StatementStatusMessage(TVODLocalDatabaseManager& Database, int32_t Kind, const std::u16string& TypeName,
                            int32_t Rows, uint32_t ElapsedTime);

class TVODLocalStatementManager : public TVODStatementManager {
 public:
  explicit TVODLocalStatementManager(TVODLocalDatabaseManager& DatabaseToUse);
  ~TVODLocalStatementManager() override;

  TVODLocalDatabaseManager& DatabaseManager() const { return FDatabase; }
  TVODDatabaseStatement& Statement() { return *FStatement; }
  TVODEvaluatorContext& Context() { return *FContext; }
  std::u16string ResultCursorName = u"Query";
  // Where SQL code holds this handle: the database frees what is left in
  // its list when it closes, and the holder must then let go of it.
  std::unique_ptr<TVODStatementManager>* OwnerSlot = nullptr;

  // Compiles the text and makes its executor; a failure leaves the
  // statement uncompiled and the catalog unlocked.
  void Prepare(const std::u16string& StatementToPrepare);
  void Unprepare();
  // Frees the last query result (a cursor of SQL code being closed).
  void CloseResult() { FResultCursor.reset(); }

  std::unique_ptr<TVODParamValues> CreateParamValues() override;
  uint32_t GetElapsedTime() override;
  bool GetLiveResult() override;
  std::u16string GetExecutionPlan() override;
  int32_t GetAffectedRowCount() override;
  bool GetStmtResult() override { return FStmtResult; }
  TVODCursor* Execute() override;
  // Drops the last result; parameters and the compiled statement stay. A
  // query's cursor goes back to its query manager, which may keep it for
  // the next run.
  void Reset() override;

 private:
  enum class TKind { None, Query, DataChange, Other };
  void LoadParamValues(TVODExprToken* List);
  // What each run resets in the compiled tree: parameter references and
  // subqueries, found once per compiled tree.
  void ResetTokens(TVODExprToken* Root);
  void FindResetTokens(TVODExprToken* Token);
  TVODCursor* DoExecute();

  TVODLocalDatabaseManager& FDatabase;
  TVODLocalSessionEvaluation& FEvaluation;
  std::unique_ptr<TVODDatabaseStatement> FStatement;
  std::unique_ptr<TVODEvaluatorContext> FContext;
  std::unique_ptr<TVODQueryManager> FQuery;
  // The last query result; freed before the query manager.
  std::unique_ptr<TVODLocalCursor> FResultCursor;
  std::unique_ptr<TVODDataChangeManager> FChange;
  TKind FKind = TKind::None;
  uint32_t FElapsedTime = 0;
  bool FStmtResult = false;
  // The last query run was stopped: its result holds only the rows reached.
  bool FQueryStopped = false;
  // What a statement of neither kind reported as affected rows.
  int32_t FOtherRowCount = 0;
  // The tree FResetTokens were found in (null: not yet looked for).
  TVODExprToken* FResetRoot = nullptr;
  std::vector<TVODExprToken*> FResetTokens;
};
