#pragma once

// The handles a remote session hands out: an open database, an open store,
// a prepared statement, procedure or script. Each stands for the object of
// the same kind in the server session and holds that object's handle there;
// each operation is one request (TVODRemoteExchange). They register in
// their owner's handle lists like the local ones, so closing a database
// frees its statements and cursors, each sending its own free request.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/managers/base/handle_managers.h"

class TVODCommsMemoryStream;
class TVODRemoteCursor;
class TVODRemoteSessionManager;

class TVODRemoteDatabaseManager : public TVODDatabaseManager {
 public:
  TVODRemoteDatabaseManager(TVODRemoteSessionManager* SessionManager, int32_t ServerHandle);
  ~TVODRemoteDatabaseManager() override;

  TVODRemoteSessionManager* SessionManager() const { return FSessionManager; }
  int32_t ServerHandle() const { return FServerHandle; }
  // The session's close request went out; nothing more to tell the server.
  void ServerClosed() { FServerClosed = true; }

  TVODCursor* OpenTable(const std::u16string& SchemaName, const std::u16string& TableName, bool Exclusive,
                        bool ReadOnly) override;
  TVODStatementManager* PrepareStatement(const std::u16string& StatementToPrepare) override;
  TVODProcedureManager* PrepareProcedure(const std::u16string& ProcedureToPrepare) override;
  TVODScriptManager* PrepareScript(const std::u16string& ScriptToPrepare) override;
  void StartTransaction(const std::vector<std::u16string>& TableNames, int32_t LockTimeout) override;
  void Commit(bool FlushAfterCommit, bool KeepTransactionLocks) override;
  void Rollback() override;

  // A cursor description of a reply (handle, name, flags, columns, cursor
  // columns, indexes, state): the new cursor, or null for handle 0.
  TVODRemoteCursor* ReadResultCursor(TVODCommsMemoryStream& In);

 private:
  TVODRemoteSessionManager* FSessionManager;
  int32_t FServerHandle;
  bool FServerClosed = false;
};

class TVODRemoteStoreManager : public TVODStoreManager {
 public:
  TVODRemoteStoreManager(TVODRemoteSessionManager* SessionManager, int32_t ServerHandle);
  ~TVODRemoteStoreManager() override;

  TVODRemoteSessionManager* SessionManager() const { return FSessionManager; }
  int32_t ServerHandle() const { return FServerHandle; }

  void RefreshFiles(const std::u16string& FilesToList) override;
  int64_t BeginReadFile(const std::u16string& FileToRead) override;
  int32_t ReadFile(TVODStream& DestStream, int32_t BytesToRead) override;
  void CancelReadFile() override;
  void EndReadFile() override;
  void BeginWriteFile(const std::u16string& FileToWrite) override;
  int32_t WriteFile(TVODStream& SourceStream, int32_t BytesToWrite) override;
  void CancelWriteFile() override;
  void EndWriteFile() override;
  void CopyFile(const std::u16string& FileToCopy, const std::u16string& NewFileName) override;
  void RenameFile(const std::u16string& FileToRename, const std::u16string& NewFileName) override;
  void DeleteFile(const std::u16string& FileToDelete) override;

  // Bytes asked for in one read request; the server caps them too.
  static constexpr int32_t kMaximumReadSize = 65536;

 private:
  // A request with only the handle and maybe names, and an empty reply.
  void Simple(int32_t Code, const std::vector<std::u16string>& Names);

  TVODRemoteSessionManager* FSessionManager;
  int32_t FServerHandle;
};

class TVODRemoteStatementManager : public TVODStatementManager {
 public:
  TVODRemoteStatementManager(TVODRemoteDatabaseManager* DatabaseManager, int32_t ServerHandle);
  ~TVODRemoteStatementManager() override;
  int32_t ServerHandle() const { return FServerHandle; }

  std::unique_ptr<TVODParamValues> CreateParamValues() override;
  uint32_t GetElapsedTime() override { return FElapsedTime; }
  bool GetLiveResult() override { return FLiveResult; }
  std::u16string GetExecutionPlan() override { return FExecutionPlan; }
  int32_t GetAffectedRowCount() override { return FAffectedRowCount; }
  bool GetStmtResult() override { return FStmtResult; }
  TVODCursor* Execute() override;

 private:
  TVODRemoteDatabaseManager* FDatabaseManager;
  int32_t FServerHandle;
  bool FLiveResult = false;
  std::u16string FExecutionPlan;
  int32_t FAffectedRowCount = 0;
  uint32_t FElapsedTime = 0;
  bool FStmtResult = false;
};

class TVODRemoteProcedureManager : public TVODProcedureManager {
 public:
  TVODRemoteProcedureManager(TVODRemoteDatabaseManager* DatabaseManager, int32_t ServerHandle);
  ~TVODRemoteProcedureManager() override;
  int32_t ServerHandle() const { return FServerHandle; }

  std::unique_ptr<TVODParamValues> CreateParamValues() override;
  uint32_t GetElapsedTime() override { return FElapsedTime; }
  TVODCursor* Execute() override;

 private:
  TVODRemoteDatabaseManager* FDatabaseManager;
  int32_t FServerHandle;
  uint32_t FElapsedTime = 0;
};

class TVODRemoteScriptManager : public TVODScriptManager {
 public:
  TVODRemoteScriptManager(TVODRemoteDatabaseManager* DatabaseManager, int32_t ServerHandle);
  ~TVODRemoteScriptManager() override;
  int32_t ServerHandle() const { return FServerHandle; }

  std::unique_ptr<TVODParamValues> CreateParamValues() override;
  uint32_t GetElapsedTime() override { return FElapsedTime; }
  TVODCursor* Execute() override;
  void SetBreakpoint(int32_t LineNumber) override;
  bool BreakpointSet(int32_t LineNumber) override;
  void RemoveBreakpoint(int32_t LineNumber) override;
  void Debug() override;
  TVODCursor* GetDebugCursor() override;
  void Pause() override;
  void StepOver() override;
  void StepInto() override;
  void Resume() override;
  void Stop() override;
  void GetVariableNames(std::vector<std::u16string>& Names) override;
  TVODVariableData GetVariableData(const std::u16string& VariableName) override;

 private:
  bool Breakpoint(int32_t Code, int32_t LineNumber);
  void Step(int32_t Code);

  TVODRemoteDatabaseManager* FDatabaseManager;
  int32_t FServerHandle;
  uint32_t FElapsedTime = 0;
  bool FDebugProgress = false;
};
