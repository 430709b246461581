#pragma once

// The objects a session hands out by handle: an open database, an open
// store, a prepared statement, procedure call or script. Local, remote and
// server sessions implement them; the dataset components and the server
// only ever see these interfaces, so nothing here knows a kind of session.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/lockable.h"
#include "engine/foundation/handles.h"
#include "engine/managers/base/store_files.h"

class Exception;
class TVODCursor;
class TVODParamValues;
class TVODStream;
class TVODStatementManager;
class TVODProcedureManager;
class TVODScriptManager;

// An open database: the cursors and prepared objects made on it live in its
// containers and die with it.
class TVODDatabaseManager : public TVODHandleObject {
 public:
  TVODDatabaseManager();
  ~TVODDatabaseManager() override;
  TVODDatabaseManager(const TVODDatabaseManager&) = delete;
  TVODDatabaseManager& operator=(const TVODDatabaseManager&) = delete;

  bool Opened() const { return FOpened; }
  TVODHandleObjects& Cursors() { return FCursors; }
  TVODHandleObjects& StatementManagers() { return FStatementManagers; }
  TVODHandleObjects& ProcedureManagers() { return FProcedureManagers; }
  TVODHandleObjects& ScriptManagers() { return FScriptManagers; }

  virtual void Open(TVODLockType DatabaseLockType);
  // Frees every script, procedure and statement manager and cursor still
  // held, in that order: scripts and procedures may hold statements, and
  // statements cursors.
  virtual void Close(bool ForceClose);
  virtual TVODCursor* OpenTable(const std::u16string& SchemaName, const std::u16string& TableName, bool Exclusive,
                                bool ReadOnly) = 0;
  virtual TVODStatementManager* PrepareStatement(const std::u16string& StatementToPrepare) = 0;
  virtual TVODProcedureManager* PrepareProcedure(const std::u16string& ProcedureToPrepare) = 0;
  virtual TVODScriptManager* PrepareScript(const std::u16string& ScriptToPrepare) = 0;
  // No table names: every table of the database.
  virtual void StartTransaction(const std::vector<std::u16string>& TableNames, int32_t LockTimeout) = 0;
  virtual void Commit(bool FlushAfterCommit, bool KeepTransactionLocks) = 0;
  virtual void Rollback() = 0;

 protected:
  void SetOpened(bool Value) { FOpened = Value; }

 private:
  bool FOpened = false;
  TVODHandleObjects FCursors{4096, false};
  TVODHandleObjects FStatementManagers{2048, false};
  TVODHandleObjects FProcedureManagers{1024, false};
  TVODHandleObjects FScriptManagers{2048, false};
};

// An open store: a folder of backup, update and other files, local or on a
// server. Files are read and written in chunks between Begin and End.
class TVODStoreManager : public TVODHandleObject {
 public:
  TVODStoreManager() = default;
  TVODStoreManager(const TVODStoreManager&) = delete;
  TVODStoreManager& operator=(const TVODStoreManager&) = delete;

  bool Opened() const { return FOpened; }
  TVODStoreFilesList& FilesList() { return FFilesList; }

  virtual void Open(TVODLockType StoreLockType);
  virtual void Close(bool ForceClose);
  // Refills FilesList with the files matching the pattern.
  virtual void RefreshFiles(const std::u16string& FilesToList) = 0;
  // The file's size.
  virtual int64_t BeginReadFile(const std::u16string& FileToRead) = 0;
  // Appends up to BytesToRead bytes to DestStream; the count moved.
  virtual int32_t ReadFile(TVODStream& DestStream, int32_t BytesToRead) = 0;
  virtual void CancelReadFile() = 0;
  virtual void EndReadFile() = 0;
  virtual void BeginWriteFile(const std::u16string& FileToWrite) = 0;
  // Takes BytesToWrite bytes from SourceStream's position; the count moved.
  virtual int32_t WriteFile(TVODStream& SourceStream, int32_t BytesToWrite) = 0;
  virtual void CancelWriteFile() = 0;
  virtual void EndWriteFile() = 0;
  virtual void CopyFile(const std::u16string& FileToCopy, const std::u16string& NewFileName) = 0;
  virtual void RenameFile(const std::u16string& FileToRename, const std::u16string& NewFileName) = 0;
  virtual void DeleteFile(const std::u16string& FileToDelete) = 0;

 protected:
  void SetOpened(bool Value) { FOpened = Value; }

 private:
  bool FOpened = false;
  TVODStoreFilesList FFilesList;
};

// What the three prepared kinds share: parameters made by the implementer
// and the notifications the caller asks for.
class TVODPreparedManager : public TVODHandleObject {
 public:
  TVODPreparedManager() = default;
  ~TVODPreparedManager() override;
  TVODPreparedManager(const TVODPreparedManager&) = delete;
  TVODPreparedManager& operator=(const TVODPreparedManager&) = delete;

  // Made on first use through CreateParamValues: a constructor cannot
  // reach the implementer's override.
  TVODParamValues& ParamValues();
  bool WantProgress = false;
  bool WantStatusMessages = false;
  bool WantLogMessages = false;
  uint32_t ElapsedTime() { return GetElapsedTime(); }

  virtual std::unique_ptr<TVODParamValues> CreateParamValues() = 0;
  virtual uint32_t GetElapsedTime() = 0;
  // Drops what a run left behind (results, plan, run-time values) so the
  // object can run again; the session calls it when it resets handles.
  virtual void Reset() {}

 private:
  std::unique_ptr<TVODParamValues> FParamValues;
};

class TVODStatementManager : public TVODPreparedManager {
 public:
  // A query returns a live cursor on the table rather than a copy.
  bool WantLiveResult = true;
  bool WantConstrained = false;
  bool WantExecutionPlan = false;

  bool LiveResult() { return GetLiveResult(); }
  std::u16string ExecutionPlan() { return GetExecutionPlan(); }
  int32_t AffectedRowCount() { return GetAffectedRowCount(); }
  bool StmtResult() { return GetStmtResult(); }

  virtual bool GetLiveResult() = 0;
  virtual std::u16string GetExecutionPlan() = 0;
  virtual int32_t GetAffectedRowCount() = 0;
  virtual bool GetStmtResult() = 0;
  // A cursor for statements that return rows, else null.
  virtual TVODCursor* Execute() = 0;
};

class TVODProcedureManager : public TVODPreparedManager {
 public:
  virtual TVODCursor* Execute() = 0;
};

// A script variable as the debugger shows it.
struct TVODVariableData {
  std::u16string Name;
  int32_t VariableType = 0;
  int32_t Line = 0;
  int32_t Column = 0;
  std::u16string DataType;
  int32_t Count = 0;
  std::u16string Value;
};

class TVODScriptManager : public TVODPreparedManager {
 public:
  bool WantDebug = false;
  bool WantDebugExceptions = false;

  virtual TVODCursor* Execute() = 0;
  virtual void SetBreakpoint(int32_t LineNumber) = 0;
  virtual bool BreakpointSet(int32_t LineNumber) = 0;
  virtual void RemoveBreakpoint(int32_t LineNumber) = 0;
  virtual void Debug() = 0;
  virtual TVODCursor* GetDebugCursor() = 0;
  virtual void Pause() = 0;
  virtual void StepOver() = 0;
  virtual void StepInto() = 0;
  virtual void Resume() = 0;
  virtual void Stop() = 0;
  virtual void GetVariableNames(std::vector<std::u16string>& Names) = 0;
  virtual TVODVariableData GetVariableData(const std::u16string& VariableName) = 0;
};
