#pragma once

// The engine manager of an engine that runs as a database server. Besides
// what every engine manager does it listens on a TCP port, serves each
// connection on a TVODServerThread, keeps one user session per client
// (kept after a dropped connection so the client can come back), sweeps
// out dead sessions, runs scheduled jobs and logs its own events.
//
// Properties change only while the engine is closed; the counters and the
// session operations are safe from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/managers/base/engine_manager.h"
#include "engine/remote/comms.h"
#include "engine/remote/sockets.h"

class TVODCommsRequest;
class TVODJob;
class TVODServerEngineManagerProcedure;
class TVODServerJobSessionManager;
class TVODServerSessionManager;
class TVODServerSystemSessionManager;
class TVODServerThread;
class TVODServerUserSessionManager;

enum TVODServerSessionManagerEventType : int32_t { meOpen, meConnect, meLogin, meLogout, meDisconnect, meClose };

using TVODServerSessionManagerEvent =
    std::function<void(TVODServerSessionManagerEventType EventType, TVODServerSessionManager& Session)>;
// May refuse a log-in by clearing Allowed.
using TVODServerSessionManagerLoginEvent =
    std::function<void(const std::u16string& UserName, const std::u16string& Password, bool& Allowed,
                       int32_t ClientBuild, int64_t ClientVersion, int32_t ClientThreadID,
                       const std::u16string& ClientProcessName)>;
using TVODServerEngineManagerProcedureEvent = std::function<void(TVODServerEngineManagerProcedure& Procedure)>;

// What a trace event receives besides the record.
struct TVODServerTraceClient {
  int32_t Build = 0;
  std::u16string ClientType;
  bool Encrypted = false;
  int32_t ThreadID = 0;
  std::u16string Description;
  std::u16string SessionName;
  std::u16string ProcessName;
  std::u16string Address;
  int64_t Version = 0;
};
using TVODServerEngineManagerTraceEvent =
    std::function<void(const TVODCommsTrace& Trace, const TVODServerTraceClient& Client)>;

class TVODServerEngineManager : public TVODEngineManager {
 public:
  TVODServerEngineManager();
  ~TVODServerEngineManager() override;

  std::u16string Name = u"VODSrvr";
  std::u16string Description = u"ZodadudAV Server";
  std::u16string Address;
  uint32_t Port = 12010;
  uint32_t ThreadCacheSize = 10;
  uint32_t Timeout = 180;  // seconds
  int32_t DeadSessionInterval = 30;
  int32_t DeadSessionExpiration = 300;
  int32_t MaxDeadSessions = 64;
  std::vector<std::u16string> AuthorizedAddresses;
  std::vector<std::u16string> BlockedAddresses;
  bool EncryptedOnly = false;
  // Kept for the host; scheduling does not read it.
  bool RunJobs = true;
  std::u16string JobRunCategory;
  bool Tracing = false;
  // Connections that have not logged in yet cost the server a thread and a
  // socket each: at most this many at once, each for at most
  // LoginTimeout seconds.
  int32_t MaxLoginConnections = 64;
  int32_t LoginTimeout = 30;
  // Frame limits of each connection, in bytes of a whole frame.
  int32_t MaximumFrameSize = kDefaultMaximumFrameSize;
  int32_t MaximumLoginFrameSize = kDefaultMaximumLoginFrameSize;

  TVODServerSessionManagerEvent OnSessionManagerEvent;
  TVODServerSessionManagerLoginEvent OnSessionManagerLoginEvent;
  TVODServerEngineManagerProcedureEvent OnServerEngineManagerProcedureEvent;
  TVODServerEngineManagerTraceEvent OnServerEngineManagerTraceEvent;

  TVODServerSocket& ServerSocket() { return *FServerSocket; }
  // The port actually listened on (Port may be 0 for any).
  int32_t ListeningPort();
  int32_t SessionCount();
  int32_t ConnectedSessionCount();
  int32_t LoginConnectionCount() const { return FLoginConnections.load(); }

  bool CheckAddress(const std::u16string& RemoteAddress);
  // Seconds since the server started listening; -1 while it is not.
  int64_t UpTime();
  void LogServerEvent(int32_t EventCategory, int32_t FunctionCode, const std::u16string& EventDescription,
                      int32_t ErrorCode);
  void HandleServerException(const std::exception& Error, int32_t FunctionCode);

  // The new user session, locked by the caller. Reads the session options
  // from the rest of Request's connect payload.
  TVODServerUserSessionManager* ConnectServerSession(TVODCommsRequest& Request, TVODServerThread& Thread);
  // The user session of that handle (locked when asked) or none.
  TVODServerUserSessionManager* AcquireServerSession(int32_t Handle, bool AcquireLock, uint32_t WaitCount = 3000);
  // Rebinds the session of Handle to Thread when the thread presents the
  // session's unique id.
  bool ReconnectServerSession(TVODServerThread& Thread, int32_t Handle);
  bool DisconnectServerSession(int32_t Handle);
  // As above, but only while the session is bound to BoundTo: a connection
  // that ends must not end a session a reconnection has already taken over.
  bool DisconnectServerSession(int32_t Handle, const TVODServerThread* BoundTo);
  bool RemoveServerSession(int32_t Handle);
  // One pass of the dead-session sweep (the timer runs it).
  void SweepDeadSessions();
  // One scheduling pass (the job timer runs it without the start-up flag).
  void ScheduleJobs(bool IsStartup);
  // How many job threads are running.
  int32_t RunningJobs();

  void EnableJob(const std::u16string& JobName) override;
  void EnableJobs() override;
  void DisableJob(const std::u16string& JobName) override;
  void DisableJobs() override;
  bool JobEnabled(const std::u16string& JobName) override;
  bool IsServerEngine() const override { return true; }

  // A connection asks to be served before it has logged in; false when
  // too many such connections are already open. Each admitted connection
  // leaves through LeaveLogin exactly once.
  bool EnterLogin();
  void LeaveLogin();

  virtual void DoSessionManagerEvent(TVODServerSessionManagerEventType EventType, TVODServerSessionManager& Session);
  virtual void DoSessionManagerLogin(const std::u16string& UserName, const std::u16string& Password, bool& Allowed,
                                     TVODServerThread& Thread);
  virtual void DoServerProcedure(TVODServerEngineManagerProcedure& Procedure);
  void DoTrace(const TVODCommsTrace& Trace, const TVODServerTraceClient& Client);

  // The process name the server's own sessions carry.
  std::u16string ServerProcessName();

 protected:
  void DoOpen() override;
  void DoClose() override;

 private:
  friend class TVODServerJobThread;
  // Runs Work on the job session under its lock.
  void WithJobSession(const std::function<void()>& Body);
  void StartListening();
  void StopListening();
  void JobFinished();
  void RunJob(const std::u16string& JobName, const std::u16string& Description, const std::u16string& RunUserName);

  std::unique_ptr<TVODServerSocket> FServerSocket;
  std::mutex FLogSection;
  TVODThreadTimer FDeadSessionTimer;
  TVODThreadTimer FJobTimer;
  TVODServerSystemSessionManager* FLogSession = nullptr;
  TVODServerSystemSessionManager* FJobSession = nullptr;
  std::atomic<int64_t> FStartTicks{-1};
  std::atomic<int32_t> FLoginConnections{0};
  std::atomic<int32_t> FRunningJobs{0};
  std::mutex FSweepSection;
};
