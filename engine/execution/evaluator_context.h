#pragma once

// The state of one running statement or routine, and the two small
// interfaces through which execution reaches its session and databases.
//
// The session and database managers live above the storage layer and are
// written elsewhere; execution only needs the few operations declared here.
// The local session and its database managers implement them; tests use
// fakes.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/handle_managers.h"
#include "engine/managers/base/session_manager.h"
#include "engine/storage/manager_services.h"

class TVODCatalogChanges;
class TVODExprToken;
class TVODQueryDatabase;
class TVODRowValues;
class TVODVirtualTable;
class TVODValue;

// What a statement or routine needs of the database it acts on.
class TVODExecutionDatabase {
 public:
  virtual ~TVODExecutionDatabase() = default;

  virtual std::u16string GetName() = 0;
  // Gives back a database that USE or IMPORT / EXPORT opened; the session
  // frees it once its last user has closed it.
  virtual void Close(bool ForceClose) = 0;
  virtual void StartTransaction(const std::vector<std::u16string>& Tables, int32_t Timeout) = 0;
  virtual void Commit(bool FlushAfterCommit) = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() = 0;
  // Whether the base table of that name (default schema, as the current
  // user sees it) is part of the running transaction; false when unknown.
  virtual bool TableInTransaction(const std::u16string& TableName) = 0;
  // The last identity value handed out for the column; 0 when the table or
  // column is unknown or the column is no identity column.
  virtual int64_t LastIdentity(const std::u16string& TableName, const std::u16string& ColumnName) = 0;
  // The table or view of that name in the schema (the default schema for an
  // empty name) as the current user sees it; null when there is none.
  virtual TVODVirtualTable* FindVirtualTable(const std::u16string& SchemaName, const std::u16string& TableName) = 0;
  // Prepares SQL text given at run time (EXECUTE IMMEDIATE); Line and
  // Column place errors in the routine's text. The caller owns the
  // statement, and the statement owns any result cursor its Execute hands
  // back, so freeing the statement frees both.
  virtual std::unique_ptr<TVODStatementManager> PrepareStatement(const std::u16string& Text, int32_t Line,
                                                                 int32_t Column) = 0;

  // Query execution: the sources and catalog a SELECT runs on; none where
  // the database cannot run queries.
  virtual TVODQueryDatabase* QueryDatabase() { return nullptr; }

  // Statements on catalog objects: the database's catalog changes; none
  // where this database cannot change its catalog.
  virtual TVODCatalogChanges* CatalogChanges() { return nullptr; }
};

// What execution needs of the session that runs it.
class TVODExecutionSession {
 public:
  virtual ~TVODExecutionSession() = default;

  virtual std::u16string CurrentUserName() = 0;
  virtual std::u16string ComputerName() = 0;
  // Opens (or shares) a database of the session with a shared lock; the
  // caller gives it back with Close.
  virtual TVODExecutionDatabase* OpenDatabase(const std::u16string& DatabaseName) = 0;
};

enum TVODEvaluationState : int32_t { esRun, esStepOver, esStepInto, esStop };

// TVODTableOperation is the storage layer's (manager_services.h).

// TVODProgressEvent is the session's (session_manager.h).
using TVODUserStatusMessageEvent = std::function<void(const std::u16string& StatusMessage, bool UserStatus)>;
using TVODLogMessageEvent = std::function<void(const std::u16string& LogMessage)>;
// Exception is null before a step and the failure when a step fails.
using TVODEvaluatorNotificationEvent = std::function<void(TVODExprToken* Token, const std::exception* Exception)>;

// Created empty. The context owns none of the managers, rows or tables it
// points at. The evaluator always works on a private copy (Assign), so
// callers read the flags a run set from the evaluator's context before
// popping it.
class TVODEvaluatorContext {
 public:
  TVODEvaluatorContext() = default;
  TVODEvaluatorContext(const TVODEvaluatorContext&) = delete;
  TVODEvaluatorContext& operator=(const TVODEvaluatorContext&) = delete;

  TVODExecutionDatabase* DatabaseManager = nullptr;
  TVODExecutionDatabase* CurrentDatabaseManager = nullptr;
  TVODProgressEvent OnProgress;
  TVODUserStatusMessageEvent OnStatusMessage;
  TVODLogMessageEvent OnLogMessage;
  TVODEvaluatorNotificationEvent OnNotification;
  bool Aborted = false;
  bool StatementResult = false;
  // The rows a statement that is no query or data change reports as
  // affected (REPAIR TABLE: the rows it could not recover).
  int32_t AffectedRowCount = 0;
  // Written by the script debugger from its own thread.
  std::atomic<TVODEvaluationState> EvaluationState{esRun};
  bool NotifyExceptions = false;
  // The exception handled by the innermost EXCEPTION clause that is
  // running (or given by the trigger runner to an error trigger). The
  // context keeps its own copy, so nothing it points at can be freed under
  // it; null outside any handler.
  std::shared_ptr<const EVODException> CurException;
  bool RetryAfterException = false;
  bool LoadingUpdates = false;
  bool FoundErrors = false;
  TVODTableOperation OperationType = toInsertRow;
  TVODVirtualTable* CurrentTable = nullptr;
  TVODRowValues* CurrentRowValues = nullptr;
  TVODRowValues* ResultRowValues = nullptr;

  void SetDatabaseManager(TVODExecutionDatabase* Manager) {
    DatabaseManager = Manager;
    CurrentDatabaseManager = Manager;
  }
  void SetCurrentDatabaseManager(TVODExecutionDatabase* Manager) { CurrentDatabaseManager = Manager; }
  // Back to the statement's own database; a database opened by USE is
  // closed first. The switch back happens also when the close fails, and
  // the failure then passes on.
  void RestoreDatabaseManager();
  void Assign(const TVODEvaluatorContext& ContextToAssign);
};
