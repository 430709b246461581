#pragma once

// The client side of a session that lives on a database server. Every
// operation of the session interface becomes one request frame over one
// TCP connection; the server may call back in the middle of a request
// (log-in prompt, progress, status and log messages, debugger events) and
// the answer goes back before the reply is awaited again.
//
// Every request runs under the session's engine lock (TVODRemoteExchange
// below); the ping timer's thread only ever tries that lock once, so a ping
// never waits behind a long request and never interleaves with one.
//
// A lost connection is reconnected to the same server session (request 5)
// with the unique id the server gave at connect; a session that was logged
// in logs in again at once with the credentials it kept, because the server
// answers nothing but a log-in on a rebound session.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/managers/base/engine_manager.h"
#include "engine/managers/base/remote_sessions.h"
#include "engine/managers/base/session_manager.h"
#include "engine/remote/comms.h"

class TVODCachedUpdatesManager;
class TVODClientSocket;
class TVODExprValidater;
class TVODRemoteExprEvaluator;
class TVODStatementParser;
class TVODCompressionManager;
class TVODParamValues;
class TVODRemoteSessionManager;
class TVODThreadTimer;
class TVODCommsMemoryStream;

// The identifier this client library sends in its connect and reconnect
// requests; the server only traces it.
inline constexpr char16_t kRemoteClientType[] = u"QVS Remote Client";

// A remote session's own copy of the engine's settings (character set,
// signature, comms encryption password), guarded by the session's open
// state rather than the engine's.
class TVODRemoteSessionEngineManagerSettings : public TVODEngineManagerSettings {
 public:
  TVODRemoteSessionEngineManagerSettings(TVODEngineManager* EngineManager, TVODSessionManager* SessionManager);
  TVODSessionManager* SessionManager() const { return FSessionManager; }
  void CheckModify(const std::u16string& Operation) override;

 private:
  TVODSessionManager* FSessionManager;
};

// Hands the comms manager's hooks to its session.
class TVODRemoteCommsManager : public TVODCommsManager {
 public:
  TVODRemoteCommsManager(TVODRemoteSessionManager* SessionManager, TVODCompressionManager* CompressionManager);
  TVODRemoteSessionManager* SessionManager() const { return FSessionManager; }

  void DoTimeout(bool& StayConnected) override;
  void DoSendProgress(int32_t NumBytes, int32_t PercentDone) override;
  void DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) override;
  void DoError(const std::u16string& Message) override;
  void DoTrace(const TVODCommsTrace& Trace) override;

 private:
  TVODRemoteSessionManager* FSessionManager;
};

using TVODRemoteTimeoutEvent = std::function<void(bool& StayConnected)>;
using TVODRemoteCommsProgressEvent = std::function<void(int32_t NumBytes, int32_t PercentDone)>;
using TVODRemoteTraceEvent = std::function<void(const TVODCommsTrace& Trace)>;
using TVODRemoteReconnectEvent = std::function<void(bool& Continue, bool& StopAsking)>;

class TVODRemoteSessionManager : public TVODEngineSessionManager {
 public:
  explicit TVODRemoteSessionManager(TVODEngineManager* EngineManager);
  ~TVODRemoteSessionManager() override;

  // ----- connection settings
  std::u16string Address = u"127.0.0.1";
  std::u16string Host;
  uint32_t Port = 12010;
  std::u16string Service;
  // Seconds allowed to open the socket.
  int32_t ConnectionTimeout = 15;
  bool Tracing = false;

  bool Encrypted() const { return FEncrypted; }
  // Ignored while connected: the connection's encryption is fixed.
  void SetEncrypted(bool Value);
  int32_t Compression() const { return FCompression; }
  // 0 to 9; any other level raises "Invalid compression level" (1200).
  void SetCompression(int32_t Value);
  // Seconds a reply may take before OnTimeout is asked.
  int32_t Timeout() const { return FTimeout; }
  void SetTimeout(int32_t Value);
  bool Ping() const { return FPing; }
  void SetPing(bool Value);
  int32_t PingInterval() const { return FPingInterval; }
  void SetPingInterval(int32_t Value);
  uint32_t LockWaitCount() const { return FLockWaitCount; }

  bool Connected() const { return FConnected; }
  bool LoggedIn() const { return FLoggedIn; }
  bool Pinging() const { return FPinging.load(); }
  std::u16string ServerName() const;
  int32_t ServerHandle() const { return FServerHandle; }
  const std::u16string& ServerUniqueID() const { return FServerUniqueID; }
  int64_t ServerEngineVersion() const { return FServerEngineVersion; }
  int32_t ServerEngineBuild() const { return FServerEngineBuild; }
  TVODRemoteSessionEngineManagerSettings& Settings() { return *FSettings; }
  TVODParamValues& ParamValues() { return *FParamValues; }
  TVODRemoteCommsManager* CommsManager() const { return FCommsManager.get(); }
  // What the cursors compile and evaluate their computed columns with.
  TVODStatementParser& ExprParser() { return *FParser; }
  TVODExprValidater& ExprValidater() { return *FValidater; }
  TVODRemoteExprEvaluator& Evaluator() { return *FEvaluator; }
  // Cached updates of this session's cursors live here, on the client: a
  // private local session of this process's engine, made on first use and
  // closed with the session (the server never sees a cache, only the
  // updates applied).
  TVODCachedUpdatesManager& CachedUpdatesManager();
  // How many requests went out on the wire, handshakes and pings included;
  // what the cursor cache saves is counted here.
  int32_t RequestsSent() const { return FRequestsSent.load(); }

  TVODRemoteTimeoutEvent OnTimeout;
  TVODRemoteCommsProgressEvent OnSendProgress;
  TVODRemoteCommsProgressEvent OnReceiveProgress;
  TVODRemoteTraceEvent OnTrace;
  TVODRemoteReconnectEvent OnReconnect;

  // ----- the session interface
  int32_t GetCharacterSet() override;
  std::u16string GetCurrentUserName() override;
  uint32_t GetTickCount() override;
  uint32_t CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) override;
  std::u16string GetCollationName(int32_t ID) override;
  void Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
            const std::u16string& SessionDescription) override;
  void Close() override;
  void Login(const std::u16string& UserName, const std::u16string& Password) override;
  void Logout() override;
  TVODDatabaseManager* OpenDatabase(const std::u16string& DatabaseName, TVODLockType DatabaseLockType) override;
  void CloseDatabase(TVODDatabaseManager*& DatabaseManager) override;
  TVODStoreManager* OpenStore(const std::u16string& StoreName, TVODLockType StoreLockType, bool LocalOnly) override;
  void CloseStore(TVODStoreManager*& StoreManager) override;

  // ----- requests of the session itself
  std::u16string GetRemoteServerName();
  std::u16string GetRemoteServerDescription();
  double GetRemoteDateTime();
  double GetRemoteUTCDateTime();
  // Sends ParamValues and loads the output parameters back into them.
  void CallServerProcedure(const std::u16string& ProcedureName);
  // The ping timer's work; never raises and never waits for the lock.
  void PingServer();

  // ----- used by the remote managers and cursors; REQUIRES: the session
  // lock held (TVODRemoteExchange takes it)
  void CheckConnected();
  void SendRequest(TVODCommsRequest& Request, const std::u16string& TraceText);
  // False when the time-out hook gave up on the reply.
  bool ReceiveReply(std::unique_ptr<TVODCommsRequest>& Request);
  // The reply is in Request's read stream, positioned after the header.
  void SendAndReceive(std::unique_ptr<TVODCommsRequest>& Request, const std::u16string& TraceText);
  void CheckRequestError(TVODCommsRequest& Request);
  void Reconnect();

  // ----- hooks
  virtual void DoTimeout(bool& StayConnected);
  virtual void DoSendProgress(int32_t NumBytes, int32_t PercentDone);
  virtual void DoReceiveProgress(int32_t NumBytes, int32_t PercentDone);
  virtual void DoTrace(const TVODCommsTrace& Trace);
  virtual bool DoReconnect(bool& Continue, bool& StopAsking);
  // 1100 "A connection to the server at '%s' cannot be established ('%s')".
  [[noreturn]] virtual void ConnectError(const std::u16string& Message);
  // With Abort the engine's abort exception, the connection left alone;
  // otherwise disconnects and raises 1101.
  [[noreturn]] virtual void ConnectionLost(const std::u16string& Message, bool Abort);
  bool InHandshake() const { return FCommsManager && FCommsManager->InitializingConnection; }

 protected:
  virtual void DoOpen();
  virtual void DoClose();

 private:
  friend class TVODRemoteExchange;
  void Initialize();
  void Uninitialize();
  void Connect();
  void ReconnectToServer();
  void Disconnect();
  // Opens the socket and the comms manager and marks the handshake.
  void OpenConnection(bool SetTimeout);
  // Sends request 3 with the credentials given; raises the server's error.
  void SendLogin(const std::u16string& UserName, const std::u16string& Password);
  void StartPing();
  void StopPing();
  void HandleLoginCallback(TVODCommsRequest& Request);
  void HandleProgressCallback(TVODCommsRequest& Request);
  void HandleStatusMessageCallback(TVODCommsRequest& Request);
  void HandleLogMessageCallback(TVODCommsRequest& Request);
  void HandleDebugNotificationCallback(TVODCommsRequest& Request);
  void HandleDebugCompletionCallback(TVODCommsRequest& Request);
  // Answers a callback without awaiting a reply.
  void SendCallbackAnswer(int32_t Code, const std::function<void(TVODCommsMemoryStream&)>& Write);
  // Runs a user event with the session lock let go, so that the handler
  // may make requests of its own.
  void WithLockReleased(const std::function<void()>& Work);

  bool FEncrypted = false;
  int32_t FCompression = 0;
  int32_t FTimeout = 180;
  bool FPing = true;
  int32_t FPingInterval = 60;
  uint32_t FLockWaitCount = 19;
  bool FConnected = false;
  bool FLoggedIn = false;
  std::atomic<bool> FPinging{false};
  bool FStopAsking = false;
  bool FCallbackFailed = false;
  int32_t FServerHandle = 0;
  std::u16string FServerUniqueID;
  int64_t FServerEngineVersion = 0;
  int32_t FServerEngineBuild = 0;
  int32_t FThreadID = 0;
  std::u16string FCurrentUserName;
  // Kept only in memory, to log in again after a reconnection.
  std::u16string FLoginUserName;
  std::u16string FLoginPassword;
  std::atomic<int32_t> FRequestsSent{0};
  std::unique_ptr<TVODRemoteSessionEngineManagerSettings> FSettings;
  std::unique_ptr<TVODParamValues> FParamValues;
  std::unique_ptr<TVODClientSocket> FSocket;
  std::unique_ptr<TVODCompressionManager> FCompressionManager;
  std::unique_ptr<TVODRemoteCommsManager> FCommsManager;
  std::unique_ptr<TVODThreadTimer> FPingTimer;
  std::unique_ptr<TVODStatementParser> FParser;
  std::unique_ptr<TVODExprValidater> FValidater;
  std::unique_ptr<TVODRemoteExprEvaluator> FEvaluator;
  std::unique_ptr<TVODCachedUpdatesManager> FCachedUpdatesManager;
};

// One request of a remote session from start to reply: takes the session
// lock (and gives it back however the exchange ends), reconnects when
// needed, lends a request from the pool and returns it. Write the payload
// into Out(), call Run, read the reply from In().
class TVODRemoteExchange {
 public:
  TVODRemoteExchange(TVODRemoteSessionManager& Session, int32_t Code, bool CheckConnection = true);
  ~TVODRemoteExchange();
  TVODRemoteExchange(const TVODRemoteExchange&) = delete;
  TVODRemoteExchange& operator=(const TVODRemoteExchange&) = delete;

  TVODRemoteSessionManager& Session() const { return *FSession; }
  TVODCommsMemoryStream& Out() { return FRequest->WriteStream(); }
  TVODCommsMemoryStream& In() { return FRequest->ReadStream(); }
  // Finishes the frame, sends it, awaits the reply and raises the server's
  // error when the reply is one.
  void Run(const std::u16string& TraceText);

 private:
  TVODRemoteSessionManager* FSession;
  std::unique_ptr<TVODCommsRequest> FRequest;
  bool FLocked = false;
};

// The remote sessions a local session opens to reach a store on a server;
// the engine's assembler hands one to the engine manager.
class TVODRemoteSessions : public TVODRemoteSessionFactory {
 public:
  std::unique_ptr<TVODSessionManager> CreateRemoteSession(TVODEngineManager* EngineManager,
                                                          const TVODRemoteConnectionSettings& Settings) override;
};
