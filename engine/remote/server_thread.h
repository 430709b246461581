#pragma once

// One client connection on the server: the thread reads request frames,
// dispatches each by its code to a handler that runs the operation on the
// client's server session and writes the reply into the same request.
//
// A connection starts without a session; only the connect (2) and
// reconnect (5) handshakes are served then. Every other request finds the
// session by SessionHandle and holds its lock for its whole run; requests
// the client makes from inside a callback run under the same hold. Those
// run inside the request that called back, so a log-out among them ends
// the session only after that request, a log-in is refused, and what the
// request uses may not be freed or closed under it (TBusyScope).

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/compression.h"
#include "engine/remote/comms.h"
#include "engine/remote/sockets.h"

class TVODHandleObject;
class TVODParamValues;
class TVODServerEngineManager;
struct TVODServerTraceClient;
class TVODServerThread;
class TVODServerUserSessionManager;
struct TVODServerConnectionLink;

// The comms manager of one server connection: its hooks go to the thread.
class TVODServerCommsManager : public TVODCommsManager {
 public:
  TVODServerCommsManager(TVODServerThread* Thread, TVODCompressionManager* Compression,
                         TVODEngineManagerSettings* Settings);
  void DoTimeout(bool& StayConnected) override;
  void DoError(const std::u16string& Message) override;
  void DoTrace(const TVODCommsTrace& Trace) override;

 private:
  TVODServerThread* FThread;
};

// The context of a user-defined request (10000).
class TVODServerEngineManagerProcedure {
 public:
  explicit TVODServerEngineManagerProcedure(TVODServerThread* Thread);
  ~TVODServerEngineManagerProcedure();

  const std::u16string& Name() const { return FName; }
  TVODParamValues& ParamValues() { return *FParamValues; }
  void Initialize(const std::u16string& ProcedureName);
  void SendProgress(int32_t PercentDone, bool& Continue);
  void SendStatusMessage(const std::u16string& Text);
  void SendLogMessage(const std::u16string& Text);

 private:
  TVODServerThread* FThread;
  std::u16string FName;
  std::unique_ptr<TVODParamValues> FParamValues;
};

class TVODServerThread;
// The cursor, statement, procedure and script requests; false for a code
// that is none of them.
bool HandleServerCursorRequest(TVODServerThread& Thread, TVODCommsRequest& Request,
                               TVODServerUserSessionManager& Session);

class TVODServerThread : public TVODServerClientThread {
 public:
  TVODServerThread(TVODServerEngineManager* EngineManagerToUse,
                   std::unique_ptr<TVODServerClientSocketWrapper> ASocketWrapper);
  ~TVODServerThread() override;

  TVODServerEngineManager* EngineManager() const { return FEngineManager; }
  TVODServerCommsManager& CommsManager() { return *FCommsManager; }
  // The current connection's link, for the session it binds.
  const std::shared_ptr<TVODServerConnectionLink>& Link() const { return FLink; }

  std::atomic<int32_t> SessionHandle{0};
  int64_t ClientVersion = 0;
  int32_t ClientBuild = 0;
  int32_t ClientThreadID = 0;
  std::u16string ClientType;
  std::u16string ClientProcessName;
  std::u16string ClientName;
  std::u16string ClientDescription;
  std::u16string ClientUniqueID;
  std::u16string ClientAddress;
  bool ClientEncrypted = false;
  int32_t ClientRequestCode = 0;
  int32_t RowsToRead = 0;

  void HandleConnection() override;
  // Dispatch of one request; Callback is set when it arrived while the
  // thread waits for a callback answer (the session is already held).
  void HandleReceive(TVODCommsRequest& Request, bool Callback);
  // Waits for the answer (9998 or 9999) to a callback just sent, serving
  // the client's own requests meanwhile; none when no answer can come.
  std::unique_ptr<TVODCommsRequest> CallbackReceive();
  // Safe from any thread: wakes the connection's blocked receive, which
  // then ends the connection.
  void CloseConnection();
  void Terminate();

  // The traced client details.
  TVODServerTraceClient TraceClient() const;

  // The script debugger: signalled when a debugged script pauses or
  // completes, or when the thread ends; the debugger requests wait on it.
  TVODEvent DebugEvent;
  // What the client asked for when it started debugging (363); the
  // stepping requests run with the same callbacks.
  bool DebugWantProgress = false;
  bool DebugWantStatus = false;
  bool DebugWantLog = false;
  bool DebugWantNotifications = false;
  // Waits for DebugEvent while the connection lasts.
  void WaitForDebugEvent();

  // What a request that may call the client back is using (its prepared
  // statement, procedure or script and their database), from before the
  // first callback to its end. The requests the client makes from inside
  // a callback may not free, close or run these again, nor start, commit
  // or roll back the database's transaction under them: they are refused
  // as invalid. A debugged script's notifications come from its own
  // thread, hence the lock.
  class TBusyScope {
   public:
    TBusyScope(TVODServerThread& Thread, std::initializer_list<const TVODHandleObject*> Objects);
    ~TBusyScope();
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

   private:
    TVODServerThread& FThread;
    std::vector<const TVODHandleObject*> FObjects;
  };
  // Raises the invalid request when Object is in use by a running request.
  void CheckNotBusy(const TVODHandleObject* Object);

  // Callbacks to the client during a request.
  bool SendLoginCallback(std::u16string& UserName, std::u16string& Password, bool& Continue);
  bool SendProgressCallback(int32_t PercentDone);
  void SendMessageCallback(int32_t Code, const std::u16string& Text);
  void SendDebugNotification(int32_t LineNumber, const Exception* Error, bool PauseOnException);
  void SendDebugCompletion(bool Stopped);

 private:
  void Setup();
  void Reset();
  void SendReply(TVODCommsRequest& Request);
  void WriteErrorReply(TVODCommsRequest& Request, const std::exception& Error);
  void WriteInvalidRequest(TVODCommsRequest& Request);
  // The handshakes.
  void HandleConnect(TVODCommsRequest& Request);
  void HandleReconnect(TVODCommsRequest& Request);
  // Refuses the handshake when the connection is unencrypted on an
  // encrypted-only server or the address is refused; then the reply is
  // written and the connection marked to close.
  bool RefuseHandshake(TVODCommsRequest& Request, int32_t FunctionCode);
  // The requests of a session; false for a code not served.
  bool HandleSessionRequest(TVODCommsRequest& Request, TVODServerUserSessionManager& Session);
  void HandleLogin(TVODCommsRequest& Request, TVODServerUserSessionManager& Session);
  void HandleLogout(TVODServerUserSessionManager& Session);
  bool HandleStoreRequest(TVODCommsRequest& Request, TVODServerUserSessionManager& Session);
  bool HandleDatabaseRequest(TVODCommsRequest& Request, TVODServerUserSessionManager& Session);
  bool HandleServerRequest(TVODCommsRequest& Request, TVODServerUserSessionManager& Session);
  void MarkLoggedIn();

  TVODServerEngineManager* FEngineManager;
  std::shared_ptr<TVODServerConnectionLink> FLink;
  std::unique_ptr<TVODCompressionManager> FCompressionManager;
  std::unique_ptr<TVODServerCommsManager> FCommsManager;
  bool FCloseAfterSend = false;
  // Admitted as a connection that has not logged in yet.
  bool FInLogin = false;
  uint32_t FConnectedTicks = 0;
  // After a reconnection the session answers nothing but its own user's
  // log-in until that log-in succeeds.
  bool FNeedsLogin = false;
  std::u16string FReboundUser;
  // The session the request being handled holds, for the requests the
  // client makes from inside a callback.
  TVODServerUserSessionManager* FCallbackSession = nullptr;
  // A log-out that came while a request waited for a callback answer: the
  // session ends once that request is over, never under it.
  std::atomic<bool> FLogoutPending{false};
  std::mutex FBusySection;
  std::multiset<const TVODHandleObject*> FBusy;  // under FBusySection
  // Sends a callback and waits for its answer.
  std::unique_ptr<TVODCommsRequest> Callback(int32_t Code, const std::function<void(TVODMemoryStream&)>& Write);
  void TraceFrame(TVODCommsMemoryStream& Stream, int32_t ResultCode, const std::u16string& Info);
};
