#pragma once

// The one way the managers reach execution. Sessions, databases and
// transactions live in vod_managers; the evaluator, cursors, statements,
// procedures and scripts live in vod_execution, which links the managers.
// So the managers never name an execution class: the engine manager holds
// one TVODLocalExecution (TVODEngineManager::SetLocalExecution), set by
// whoever assembles the engine, and every session and database asks it for
// what only execution can make. The rest of the contract is the cursor of
// vod_rows (TVODCursor) and the handle bases of handle_managers.h.
//
// Ownership: every object a factory call returns belongs to the caller.
// Threads: calls come from the session's own thread.

#include <cstdint>
#include <memory>
#include <string>

class TVODCursor;
class TVODLocalDatabaseManager;
class TVODLocalEvaluator;
class TVODLocalSessionManager;
class TVODParamValues;
class TVODProcedureManager;
class TVODScriptManager;
class TVODStatementManager;
class TVODStream;
class TVODViewQueryFactory;
class TVODVirtualTableManager;

// What a session keeps of execution: its evaluator and its root evaluator
// context, whose progress and message callbacks report through the
// session. Opaque to the managers; freed when the session uninitializes.
class TVODSessionEvaluation {
 public:
  virtual ~TVODSessionEvaluation() = default;
  // What the table managers evaluate columns, constraints and triggers
  // with; null leaves tables with expressions unusable.
  virtual TVODLocalEvaluator* Evaluator() { return nullptr; }

  // Cached updates: the session's cached-updates manager, of execution's
  // type, made on first use by whoever caches a cursor (see
  // SessionCachedUpdatesManager) and freed with the evaluation.
  std::shared_ptr<void> CachedUpdates;
};

class TVODLocalExecution {
 public:
  virtual ~TVODLocalExecution() = default;

  // The session's evaluator and root context.
  virtual std::unique_ptr<TVODSessionEvaluation> CreateSessionEvaluation(TVODLocalSessionManager& Session) = 0;

  // A local cursor on an open table or view manager (indexed on the
  // primary key when TableCursor is set); the caller registers it.
  virtual std::unique_ptr<TVODCursor> OpenCursor(TVODLocalDatabaseManager& Database, TVODVirtualTableManager& Manager,
                                                 const std::u16string& CursorName, bool OpenReadOnly,
                                                 bool TableCursor, bool OpenExclusive) = 0;

  // Makes the live queries of views; none leaves views unopenable.
  virtual TVODViewQueryFactory* ViewQueryFactory() { return nullptr; }

  // A database's local statement, procedure and script managers, already
  // prepared (a failed preparation raises and leaves nothing behind). The
  // start line and column place a statement taken from a larger script.
  virtual std::unique_ptr<TVODStatementManager> PrepareStatement(TVODLocalDatabaseManager& Database,
                                                                 const std::u16string& Statement,
                                                                 int32_t StartLine, int32_t StartColumn) = 0;
  virtual std::unique_ptr<TVODProcedureManager> PrepareProcedure(TVODLocalDatabaseManager& Database,
                                                                 const std::u16string& ProcedureName) = 0;
  virtual std::unique_ptr<TVODScriptManager> PrepareScript(TVODLocalDatabaseManager& Database,
                                                           const std::u16string& Script) = 0;

  // Runs a routine's text in a fresh evaluator context on Database (jobs,
  // migrator arguments); Params may be null.
  virtual void ExecuteRoutine(TVODLocalDatabaseManager& Database, const std::u16string& RoutineText,
                              TVODParamValues* Params) = 0;

  // A cursor's visible rows to and from a store file's stream (the cursor
  // stream format): Export writes them at the stream's position, Import
  // inserts BytesToLoad bytes' worth of rows.
  virtual void ExportCursor(TVODCursor& Cursor, TVODStream& Destination) = 0;
  virtual void ImportCursor(TVODCursor& Cursor, TVODStream& Source, int64_t BytesToLoad) = 0;
};
