/*
 * Ties a session to the progress object it owns and leaves to derived classes what depends on the
 * kind of session. Work brackets itself with StartProgress and EndProgress and asks
 * CheckProgressInterval in between whether it may go on. The progress object keeps the nesting
 * count and the times, and gets its clock and its output from hooks that the session version
 * overrides, holding a pointer back to its session. Clock, locks, login and the opening of
 * databases and stores are pure virtual here; the engine-registered subclass supplies the locks.
 */
#pragma once

// One engine session as its callers see it: the session component and the
// server drive every kind of session (local, mixed, cached-updates, remote,
// server) through these virtual operations. The base keeps what all share:
// identity, open state, the registries of what the session hands out, the
// row-lock settings, progress and the six notification events.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/catalog/lockable.h"
#include "engine/foundation/handles.h"

class Exception;
class TVODStream;
class TVODDatabaseManager;
class TVODStoreManager;
class TVODEngineManager;
class TVODSessionManager;

// The methods are virtual so that a progress class can return a larger record from
// CreateProgressInfo and still have its extra fields reset by Clear and completed by SetDone.
class TVODProgressInfo {
 public:
  virtual ~TVODProgressInfo() = default;
  int32_t PercentDone = 0;
  virtual void Clear() { PercentDone = 0; }
  virtual void SetDone() { PercentDone = 100; }
};

// Progress of long work. Uses nest: only the outermost level reports, so
// work that calls other reporting work shows one 0 .. 100 run.
class TVODProgress {
 public:
  TVODProgress() = default;
  virtual ~TVODProgress() = default;
  TVODProgress(const TVODProgress&) = delete;
  TVODProgress& operator=(const TVODProgress&) = delete;

  // Ticks that must pass between two reports. With 50, a check made 100 ticks after the last
  // report gets through, and another at the same tick stays silent.
  uint32_t Interval = 1000;
  int32_t UseCount() const { return FUseCount; }
  TVODProgressInfo& ProgressInfo();
  // 0 while running or when never finished.
  uint32_t TotalTime();

  // The record cannot be made in the constructor, where the call would not reach a derived
  // override; FProgressInfo therefore starts out null.
  virtual std::unique_ptr<TVODProgressInfo> CreateProgressInfo() { return std::make_unique<TVODProgressInfo>(); }
  virtual uint32_t GetTickCount() = 0;
  virtual uint32_t CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) = 0;
  virtual bool DoProgress() = 0;
  virtual void DoStatusMessage(const std::u16string& Message) = 0;
  virtual void DoLogMessage(const std::u16string& Message) = 0;
  // Each Start needs its own Finish, on error paths too: a level left open makes every later run a
  // nested one, and nested runs do not report.
  virtual void Start();
  virtual bool CheckInterval();
  virtual bool UpdateProgress();
  virtual void Finish();
  virtual void Status(const std::u16string& Message, bool UserStatus);
  virtual void Log(const std::u16string& Message);

 private:
  int32_t FUseCount = 0;
  uint32_t FStartTicks = 0;
  uint32_t FStartIntervalTicks = 0;
  uint32_t FEndIntervalTicks = 0;
  uint32_t FEndTicks = 0;
  std::unique_ptr<TVODProgressInfo> FProgressInfo;
};

// Progress that reports through its session's slots.
class TVODSessionProgress : public TVODProgress {
 public:
  // Not owned: the session owns this object through FProgress, so an owning pointer here would
  // make the two delete each other.
  explicit TVODSessionProgress(TVODSessionManager* SessionManager) : FSessionManager(SessionManager) {}
  TVODSessionManager* SessionManager() const { return FSessionManager; }

  uint32_t GetTickCount() override;
  uint32_t CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) override;
  bool DoProgress() override;
  void DoStatusMessage(const std::u16string& Message) override;
  void DoLogMessage(const std::u16string& Message) override;

 private:
  TVODSessionManager* FSessionManager;
};

enum TVODRowLockProtocol : uint8_t { rpPessimistic = 0, rpOptimistic = 1 };

using TVODLoginEvent =
    std::function<void(bool& Handled, std::u16string& UserName, std::u16string& Password, bool& Continue)>;
using TVODProgressEvent = std::function<void(int32_t PercentDone, bool& Continue)>;
using TVODMessageEvent = std::function<void(const std::u16string& Message)>;
using TVODDebugNotificationEvent =
    std::function<void(int32_t SourceLine, const Exception* ExceptionObject, bool PauseOnException)>;
using TVODDebugCompletionEvent = std::function<void(bool Stopped)>;

class TVODSessionManager : public TVODHandleObject {
 public:
  TVODSessionManager();
  ~TVODSessionManager() override;
  // FProgress points back at this session, so a copy or a move would leave its reports going to
  // the old object.
  TVODSessionManager(const TVODSessionManager&) = delete;
  TVODSessionManager& operator=(const TVODSessionManager&) = delete;

  const std::u16string& UniqueID() const { return FUniqueID; }
  bool Opened() const { return FOpened; }
  TVODHandleObjects& DatabaseManagers() { return FDatabaseManagers; }
  TVODHandleObjects& StoreManagers() { return FStoreManagers; }
  TVODHandleObjects& Cursors() { return FCursors; }
  TVODHandleObjects& StatementManagers() { return FStatementManagers; }
  TVODHandleObjects& ProcedureManagers() { return FProcedureManagers; }
  TVODHandleObjects& ScriptManagers() { return FScriptManagers; }
  const std::u16string& Name() const { return FName; }
  const std::u16string& Description() const { return FDescription; }
  const std::u16string& ProcessName() const { return FProcessName; }
  TVODSessionProgress& Progress() { return *FProgress; }

  bool KeepTablesOpen = false;
  TVODRowLockProtocol RowLockProtocol = rpPessimistic;
  int32_t RowLockRetries = 15;
  int32_t RowLockWait = 100;
  bool DetectRowChanges = false;
  bool FlushWrites = false;
  int32_t ODBCVersion = 3;
  // Whether the current caller wants these notifications.
  bool WantProgress = false;
  bool WantStatusMessages = false;
  bool WantLogMessages = false;

  TVODLoginEvent OnLogin;
  TVODProgressEvent OnProgress;
  TVODMessageEvent OnStatusMessage;
  TVODMessageEvent OnLogMessage;
  TVODDebugNotificationEvent OnDebugNotification;
  TVODDebugCompletionEvent OnDebugCompletion;

  int32_t CharacterSet() { return GetCharacterSet(); }
  std::u16string CurrentUserName() { return GetCurrentUserName(); }
  uint32_t ProgressInterval() const { return FProgress->Interval; }
  void SetProgressInterval(uint32_t Value) { FProgress->Interval = Value; }
  uint32_t TotalProgressTime() { return FProgress->TotalTime(); }

  // Parks the six handlers (a debugger's handler runs without being
  // interrupted by other notifications) and puts them back.
  void SuspendEvents();
  // Has to follow SuspendEvents even when the code between them throws, or the session stays
  // silent. FSaved has room for one set of handlers.
  void ResumeEvents();

  // ----- virtual interface
  virtual bool DoLogin(std::u16string& UserName, std::u16string& Password, bool& Continue);
  virtual bool DoProgress(int32_t PercentDone);
  virtual void DoStatusMessage(const std::u16string& Message);
  virtual void DoLogMessage(const std::u16string& Message);
  virtual int32_t GetCharacterSet() = 0;
  virtual std::u16string GetCurrentUserName() = 0;
  virtual uint32_t GetTickCount() = 0;
  virtual uint32_t CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) = 0;
  // 1306 "Error with the %s %s (%s)".
  [[noreturn]] virtual void StoreError(const std::u16string& StoreName, const std::u16string& Message);
  // An override must throw and not return, since the compiler may drop whatever follows a call to
  // a [[noreturn]] function. The detail goes into the last slot of 1306, giving for example: Error
  // with the store Backups (Error reading the file big.VODBkp from the input stream).
  [[noreturn]] virtual void StoreFileReadError(const std::u16string& StoreName, const std::u16string& FileName);
  [[noreturn]] virtual void StoreFileWriteError(const std::u16string& StoreName, const std::u16string& FileName);
  [[noreturn]] virtual void StreamReadError(const std::u16string& StoreName, const std::u16string& FileName);
  [[noreturn]] virtual void StreamWriteError(const std::u16string& StoreName, const std::u16string& FileName);
  virtual std::u16string GetCollationName(int32_t ID) = 0;
  virtual void Lock(uint32_t WaitCount, uint32_t WaitTime) = 0;
  virtual bool TryLock(uint32_t WaitCount, uint32_t WaitTime) = 0;
  virtual void Unlock() = 0;
  virtual void Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
                    const std::u16string& SessionDescription);
  virtual void Close();
  virtual void Login(const std::u16string& UserName, const std::u16string& Password) = 0;
  virtual void Logout() = 0;
  virtual TVODDatabaseManager* OpenDatabase(const std::u16string& DatabaseName, TVODLockType DatabaseLockType) = 0;
  virtual void CloseDatabase(TVODDatabaseManager*& DatabaseManager);
  virtual TVODStoreManager* OpenStore(const std::u16string& StoreName, TVODLockType StoreLockType,
                                      bool LocalOnly) = 0;
  virtual void CloseStore(TVODStoreManager*& StoreManager);
  virtual void StartProgress();
  // True means the work may go on, not that a report was made: calls from a nested level or within
  // the interval stay silent and return true as well.
  virtual bool CheckProgressInterval(int32_t PercentDone);
  virtual bool CheckProgressInterval();
  virtual bool SetProgress(int32_t PercentDone);
  // A server session drops its connection here.
  virtual void CancelProgress() {}
  // The outermost call reports 100 even if the interval has not passed since the last report.
  // Inner calls are silent, and a call with nothing running does nothing.
  virtual void EndProgress();
  // With nothing running, the message goes out whatever UserStatus says. At the outermost level
  // only a user status gets through, and at a nested level neither kind does.
  virtual void StatusMessage(const std::u16string& Message, bool UserStatus);
  virtual void LogMessage(const std::u16string& Message);
  // The other handlers are parked while the debug handler runs, so a status it causes is dropped.
  // If it throws, they are put back before the exception reaches the caller.
  virtual void DebugNotification(int32_t LineNumber, const Exception* ExceptionObject, bool PauseOnException);
  virtual void DebugCompletion(bool Stopped);
  // A copy stopped by the progress handler returns normally with the stream only partly filled, so
  // a normal return does not prove that the copy is whole; a failed read throws 1306. The store is
  // closed in either case.
  virtual void SaveStoreFileToStream(const std::u16string& StoreName, const std::u16string& FileName,
                                     TVODStream& DestStream);
  virtual void SaveStreamToStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                                     TVODStream& SourceStream);

 protected:
  void SetOpened(bool Value) { FOpened = Value; }
  // Server sessions: the id a reconnecting client must present, replaced
  // by one of their own making.
  void SetUniqueID(const std::u16string& Value) { FUniqueID = Value; }

 private:
  // One copy loop for both directions of the store-file transfer.
  void CopyStoreFile(const std::u16string& StoreName, const std::u16string& FileName, TVODStream& Stream,
                     bool FromStore);

  std::u16string FUniqueID;
  bool FOpened = false;
  TVODHandleObjects FDatabaseManagers{4096, false};
  TVODHandleObjects FStoreManagers{4096, false};
  TVODHandleObjects FCursors{16384, false};
  TVODHandleObjects FStatementManagers{8192, false};
  TVODHandleObjects FProcedureManagers{4096, false};
  TVODHandleObjects FScriptManagers{8192, false};
  std::u16string FName;
  std::u16string FDescription;
  std::u16string FProcessName;
  std::unique_ptr<TVODSessionProgress> FProgress;

  // One field for each On handler above. A new event needs a field here and handling in both
  // SuspendEvents and ResumeEvents, or it would keep firing while the debugger's handler runs.
  struct SavedEvents {
    TVODLoginEvent Login;
    TVODProgressEvent Progress;
    TVODMessageEvent StatusMessage;
    TVODMessageEvent LogMessage;
    TVODDebugNotificationEvent DebugNotification;
    TVODDebugCompletionEvent DebugCompletion;
  } FSaved;
};

// A session registered with the engine manager for its whole life.
class TVODEngineSessionManager : public TVODSessionManager {
 public:
  // Registers; with AcquireLock the new manager is locked by its creator.
  TVODEngineSessionManager(TVODEngineManager* EngineManager, bool AcquireLock);
  ~TVODEngineSessionManager() override;

  TVODEngineManager* EngineManager() const { return FEngineManager; }
  bool ReleaseLockOnFree = false;

  void Lock(uint32_t WaitCount, uint32_t WaitTime) override;
  bool TryLock(uint32_t WaitCount, uint32_t WaitTime) override;
  void Unlock() override;
  // The server's user sessions answer their connection thread.
  virtual int32_t GetThreadID() { return 0; }
  virtual bool IsUserSession() { return false; }

 private:
  // Not owned. The engine manager has to outlive the session, which stays registered with it for
  // as long as it exists.
  TVODEngineManager* FEngineManager;
};
