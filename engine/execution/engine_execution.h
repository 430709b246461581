#pragma once

// Execution as the managers reach it (TVODLocalExecution): the session's
// evaluator with its root context, the views of a session and of its
// databases that the evaluator works through, and the factories of
// cursors, statement, procedure and script handles.
//
// Whoever assembles an engine makes one TVODEngineExecution, which must
// outlive every session of the engine, and installs it:
//   TVODEngineExecution Execution;
//   Engine.SetLocalExecution(&Execution);
// Sessions opened afterwards get an evaluator; databases can then prepare
// statements, procedures and scripts and open cursors.
//
// Threads: each call comes from the thread of the session it serves.

#include <map>
#include <memory>
#include <string>

#include "engine/execution/admin_statements.h"
#include "engine/execution/config_statements.h"
#include "engine/execution/local_expr_evaluator.h"
#include "engine/execution/query_manager.h"
#include "engine/managers/local_execution.h"

class TVODLocalDatabaseManager;
class TVODLocalSessionManager;

// A local database as the evaluator and the query executor see it.
class TVODLocalExecutionDatabase : public TVODExecutionDatabase,
                                   public TVODConfigStatementTarget,
                                   private TVODQueryDatabase {
 public:
  explicit TVODLocalExecutionDatabase(TVODLocalDatabaseManager& Database) : FDatabase(Database) {}
  TVODLocalDatabaseManager& Database() const { return FDatabase; }

  std::u16string GetName() override;
  void Close(bool ForceClose) override;
  void StartTransaction(const std::vector<std::u16string>& Tables, int32_t Timeout) override;
  void Commit(bool FlushAfterCommit) override;
  void Rollback() override;
  bool InTransaction() override;
  bool TableInTransaction(const std::u16string& TableName) override;
  int64_t LastIdentity(const std::u16string& TableName, const std::u16string& ColumnName) override;
  TVODVirtualTable* FindVirtualTable(const std::u16string& SchemaName, const std::u16string& TableName) override;
  std::unique_ptr<TVODStatementManager> PrepareStatement(const std::u16string& Text, int32_t Line,
                                                         int32_t Column) override;
  TVODQueryDatabase* QueryDatabase() override { return this; }
  TVODCatalogChanges* CatalogChanges() override;
  TVODLocalSessionManager& ConfigSessionManager() override;

 private:
  TVODLocalDatabase& LocalDatabase() override;
  TVODCatalog& Catalog() override;
  TVODVirtualTableManager& OpenSource(const std::u16string& DatabaseName, const std::u16string& SchemaName,
                                      const std::u16string& TableName) override;
  void CloseSource(TVODVirtualTableManager& Manager) override;

  TVODLocalDatabaseManager& FDatabase;
  // Sources of other databases, each with the database opened for it.
  std::multimap<TVODVirtualTableManager*, TVODLocalDatabaseManager*> FOtherSources;
};

// What a local session keeps of execution.
class TVODLocalSessionEvaluation : public TVODSessionEvaluation,
                                   public TVODConfigStatementTarget,
                                   private TVODExecutionSession {
 public:
  explicit TVODLocalSessionEvaluation(TVODLocalSessionManager& Session);
  ~TVODLocalSessionEvaluation() override;

  TVODLocalEvaluator* Evaluator() override { return FStorageEvaluator.get(); }
  TVODLocalExprEvaluator& ExprEvaluator() { return *FEvaluator; }
  TVODLocalSessionManager& Session() const { return FSession; }
  TVODLocalSessionManager& ConfigSessionManager() override { return FSession; }
  // The evaluator's view of one of the session's databases; made on first
  // use and kept while the session is open.
  TVODLocalExecutionDatabase& DatabaseFor(TVODLocalDatabaseManager& Database);
  // A context for work on Database whose progress and messages report
  // through the session.
  void InitContext(TVODEvaluatorContext& Context, TVODLocalDatabaseManager& Database);

 private:
  std::u16string CurrentUserName() override;
  std::u16string ComputerName() override;
  TVODExecutionDatabase* OpenDatabase(const std::u16string& DatabaseName) override;

  TVODLocalSessionManager& FSession;
  std::unique_ptr<TVODLocalExprEvaluator> FEvaluator;
  std::unique_ptr<TVODLocalEvaluator> FStorageEvaluator;
  TVODLocalAdminServices FAdminServices;
  std::map<TVODLocalDatabaseManager*, std::unique_ptr<TVODLocalExecutionDatabase>> FDatabases;
};

// The session evaluation of a session opened under a TVODEngineExecution;
// raises when the session has none.
TVODLocalSessionEvaluation& SessionEvaluationOf(TVODLocalSessionManager& Session);

class TVODEngineExecution : public TVODLocalExecution {
 public:
  TVODEngineExecution();
  ~TVODEngineExecution() override;
  // Makes each view's query for the session and database its manager
  // belongs to.
  TVODViewQueryFactory* ViewQueryFactory() override { return FViews.get(); }
  std::unique_ptr<TVODSessionEvaluation> CreateSessionEvaluation(TVODLocalSessionManager& Session) override;
  std::unique_ptr<TVODCursor> OpenCursor(TVODLocalDatabaseManager& Database, TVODVirtualTableManager& Manager,
                                         const std::u16string& CursorName, bool OpenReadOnly, bool TableCursor,
                                         bool OpenExclusive) override;
  std::unique_ptr<TVODStatementManager> PrepareStatement(TVODLocalDatabaseManager& Database,
                                                         const std::u16string& Statement, int32_t StartLine,
                                                         int32_t StartColumn) override;
  std::unique_ptr<TVODProcedureManager> PrepareProcedure(TVODLocalDatabaseManager& Database,
                                                         const std::u16string& ProcedureName) override;
  std::unique_ptr<TVODScriptManager> PrepareScript(TVODLocalDatabaseManager& Database,
                                                   const std::u16string& Script) override;
  void ExecuteRoutine(TVODLocalDatabaseManager& Database, const std::u16string& RoutineText,
                      TVODParamValues* Params) override;
  void ExportCursor(TVODCursor& Cursor, TVODStream& Destination) override;
  void ImportCursor(TVODCursor& Cursor, TVODStream& Source, int64_t BytesToLoad) override;

 private:
  std::unique_ptr<TVODViewQueryFactory> FViews;
};
