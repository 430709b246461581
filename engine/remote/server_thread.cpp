#include "engine/remote/server_thread.h"

#include <algorithm>

#include "engine/catalog/users.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/base/function_codes.h"
#include "engine/managers/base/handle_managers.h"
#include "engine/managers/run_finally.h"
#include "platform/rtl/text.h"
#include "engine/remote/server_engine_manager.h"
#include "engine/remote/server_sessions.h"

namespace {

constexpr int64_t kServerVersion = TVODEngineManager::kVersion;
constexpr int32_t kServerBuild = TVODEngineManager::kBuildNumber;
// Names and passwords longer than this are never a legitimate log-in.
constexpr size_t kMaxLoginText = 40;
// A read from a store moves at most this much in one reply, whatever the
// client asked for.
constexpr int32_t kMaxStoreReadBytes = 64 * 1024;

const char16_t kInvalidRequest[] = u"An invalid or unknown request was sent to the server";

// A handle the session does not hold, or a request it cannot serve.
class EInvalidRequest : public std::exception {};

[[noreturn]] void RaiseInvalid() { throw EInvalidRequest(); }

// A payload count must fit in what the frame still holds (each item
// taking at least ItemBytes), so nothing is allocated or looped for a
// count the frame cannot back.
int32_t CheckPayloadCount(TVODMemoryStream& Stream, int32_t Count, int32_t ItemBytes) {
  if (Count < 0 || static_cast<int64_t>(Count) * ItemBytes > Stream.Available())
    throw EVODException(1103, kInvalidRequest);
  return Count;
}

std::u16string ReadText(TVODMemoryStream& Stream) {
  std::u16string Value;
  Stream.ReadString(Value);
  return Value;
}

TVODLockType ReadLockType(TVODMemoryStream& Stream) {
  const uint8_t Value = Stream.ReadByte();
  if (Value > ltTransaction) RaiseInvalid();
  return static_cast<TVODLockType>(Value);
}

template <class T>
T* FindHandle(TVODHandleObjects& Objects, int32_t Handle) {
  if (Handle < 1 || Handle > Objects.MaximumSize()) RaiseInvalid();
  auto* Found = dynamic_cast<T*>(Objects.FindObject(Handle));
  if (Found == nullptr) RaiseInvalid();
  return Found;
}

// ----- request trace texts: what a traced request names (the handle in
// decimal; the database, store, table or procedure name; the SQL text),
// read ahead of the handler without moving the payload. A payload too
// short to say gets an empty text; its handler refuses it.
std::u16string RequestTraceText(int32_t Code, TVODMemoryStream& S) {
  const int32_t Start = S.Position();
  std::u16string Text;
  try {
    switch (Code) {
      case vod_function::LogoutFromSession:
      case 300:
      case 301:
      case 303:
      case 304:
        break;
      case vod_function::OpenDatabase:
      case vod_function::OpenStore:
      case vod_function::UserDefinedRequest:
        Text = ReadText(S);
        break;
      case 123:  // database handle, schema, table
        S.ReadInteger();
        ReadText(S);
        Text = ReadText(S);
        break;
      case 250:  // database handle, then the SQL text, procedure name or script
      case 260:
      case 360:
        S.ReadInteger();
        Text = ReadText(S);
        break;
      default:
        if (S.Available() >= 4) Text = IntToText(S.ReadInteger());
        break;
    }
  } catch (...) {
    Text.clear();
  }
  S.SetPosition(Start);
  return Text;
}
// ----- end of request trace texts

std::u16string MessageOf(const std::exception& Error) {
  if (const auto* Own = dynamic_cast<const Exception*>(&Error)) return Own->Message();
  return FromUtf8(Error.what());
}

}  // namespace

// ----- TVODServerCommsManager

TVODServerCommsManager::TVODServerCommsManager(TVODServerThread* Thread, TVODCompressionManager* Compression,
                                               TVODEngineManagerSettings* Settings)
    : TVODCommsManager(nullptr, Compression, Settings), FThread(Thread) {
  AdaptiveCompression = true;
}

void TVODServerCommsManager::DoTimeout(bool& StayConnected) { StayConnected = false; }

void TVODServerCommsManager::DoError(const std::u16string& Message) {
  throw EVODException(1102, FormatEngineText(u"The client connection has been lost ('%s')", {Message}));
}

void TVODServerCommsManager::DoTrace(const TVODCommsTrace& Trace) {
  FThread->EngineManager()->DoTrace(Trace, FThread->TraceClient());
}

// ----- TVODServerEngineManagerProcedure

TVODServerEngineManagerProcedure::TVODServerEngineManagerProcedure(TVODServerThread* Thread)
    : FThread(Thread),
      FParamValues(std::make_unique<TVODParamValues>(Thread->EngineManager()->Settings().CharacterSet())) {}

TVODServerEngineManagerProcedure::~TVODServerEngineManagerProcedure() = default;

void TVODServerEngineManagerProcedure::Initialize(const std::u16string& ProcedureName) {
  FName = ProcedureName;
  FParamValues->RemoveAll();
}

void TVODServerEngineManagerProcedure::SendProgress(int32_t PercentDone, bool& Continue) {
  Continue = FThread->SendProgressCallback(PercentDone);
}

void TVODServerEngineManagerProcedure::SendStatusMessage(const std::u16string& Text) {
  FThread->SendMessageCallback(9002, Text);
}

void TVODServerEngineManagerProcedure::SendLogMessage(const std::u16string& Text) {
  FThread->SendMessageCallback(9003, Text);
}

// ----- TVODServerThread

TVODServerThread::TVODServerThread(TVODServerEngineManager* EngineManagerToUse,
                                   std::unique_ptr<TVODServerClientSocketWrapper> ASocketWrapper)
    : TVODServerClientThread(true, std::move(ASocketWrapper)),
      FEngineManager(EngineManagerToUse),
      FCompressionManager(std::make_unique<TVODCompressionManager>()),
      FCommsManager(std::make_unique<TVODServerCommsManager>(this, FCompressionManager.get(),
                                                             &EngineManagerToUse->Settings())) {}

TVODServerThread::~TVODServerThread() {
  Terminate();
  WaitFor();
}

void TVODServerThread::Terminate() {
  // A request waiting for the script debugger must not outlive the thread.
  DebugEvent.Signal();
  TVODServerClientThread::Terminate();
}

void TVODServerThread::WaitForDebugEvent() {
  while (!Terminated() && ClientSocketWrapper() != nullptr && ClientSocketWrapper()->Connected())
    if (DebugEvent.WaitFor(200) != 0) return;
}

TVODServerThread::TBusyScope::TBusyScope(TVODServerThread& Thread,
                                         std::initializer_list<const TVODHandleObject*> Objects)
    : FThread(Thread), FObjects(Objects) {
  std::lock_guard Guard(FThread.FBusySection);
  for (const TVODHandleObject* Object : FObjects) FThread.FBusy.insert(Object);
}

TVODServerThread::TBusyScope::~TBusyScope() {
  std::lock_guard Guard(FThread.FBusySection);
  for (const TVODHandleObject* Object : FObjects) FThread.FBusy.erase(FThread.FBusy.find(Object));
}

void TVODServerThread::CheckNotBusy(const TVODHandleObject* Object) {
  std::lock_guard Guard(FBusySection);
  if (FBusy.count(Object) > 0) RaiseInvalid();
}

void TVODServerThread::CloseConnection() {
  if (TVODServerClientSocketWrapper* Socket = ClientSocketWrapper()) Socket->Shutdown();
}

TVODServerTraceClient TVODServerThread::TraceClient() const {
  TVODServerTraceClient Client;
  Client.Build = ClientBuild;
  Client.ClientType = ClientType;
  Client.Encrypted = ClientEncrypted;
  Client.ThreadID = ClientThreadID;
  Client.Description = ClientDescription;
  Client.SessionName = ClientName;
  Client.ProcessName = ClientProcessName;
  Client.Address = ClientAddress;
  Client.Version = ClientVersion;
  return Client;
}

void TVODServerThread::TraceFrame(TVODCommsMemoryStream& Stream, int32_t ResultCode, const std::u16string& Info) {
  if (!FEngineManager->Tracing) return;
  TVODCommsTrace Trace;
  Trace.DateTime = CurrentTimeStampValue(false);
  Trace.Compression = Stream.Compression;
  Trace.FunctionCode = ClientRequestCode;
  Trace.ResultCode = ResultCode;
  Trace.Size = Stream.Size();
  Trace.Info = Info;
  FEngineManager->DoTrace(Trace, TraceClient());
}

void TVODServerThread::Setup() {
  FCommsManager->InitializingConnection = true;
  FCommsManager->Encrypted = false;
  FCommsManager->LoggedIn = false;
  FCommsManager->MaximumFrameSize = FEngineManager->MaximumFrameSize;
  FCommsManager->MaximumLoginFrameSize = FEngineManager->MaximumLoginFrameSize;
  FCommsManager->Timeout = static_cast<int32_t>(FEngineManager->Timeout);
  FCommsManager->Open(ClientSocketWrapper());
  FLink = std::make_shared<TVODServerConnectionLink>();
  FLink->Thread = this;
  SessionHandle.store(0);
  FCloseAfterSend = false;
  FNeedsLogin = false;
  FLogoutPending = false;
  FReboundUser.clear();
  ClientVersion = 0;
  ClientBuild = 0;
  ClientThreadID = 0;
  ClientType.clear();
  ClientProcessName.clear();
  ClientName.clear();
  ClientDescription.clear();
  ClientUniqueID.clear();
  ClientEncrypted = false;
  ClientRequestCode = 0;
  RowsToRead = 0;
  ClientAddress = ClientSocketWrapper()->RemoteAddress();
  FConnectedTicks = FEngineManager->Environment().TickCount();
  FInLogin = FEngineManager->EnterLogin();
}

void TVODServerThread::Reset() {
  FCommsManager->InitializingConnection = false;
  FCloseAfterSend = false;
  FNeedsLogin = false;
  if (FInLogin) FEngineManager->LeaveLogin();
  FInLogin = false;
  const int32_t Handle = SessionHandle.exchange(0);
  if (Handle != 0) {
    try {
      FEngineManager->DisconnectServerSession(Handle, this);
    } catch (...) {
      // Logged by the engine; the connection is gone either way.
      NoteDroppedError("TVODServerThread::Reset");
    }
  }
  // Whatever the session could not be told, it no longer reaches here.
  if (FLink) {
    std::lock_guard Guard(FLink->Section);
    FLink->Thread = nullptr;
  }
  FLink.reset();
  SessionHandle.store(0);
  FCommsManager->Close();
}

void TVODServerThread::MarkLoggedIn() {
  FCommsManager->LoggedIn = true;
  if (FInLogin) FEngineManager->LeaveLogin();
  FInLogin = false;
}

void TVODServerThread::HandleConnection() {
  if (Terminated() || ClientSocketWrapper() == nullptr || !ClientSocketWrapper()->Connected()) return;
  try {
    Setup();
    // Over the cap of connections still to log in: nothing is read.
    const bool Admitted = FInLogin;
    while (Admitted && !FCloseAfterSend && !Terminated() && ClientSocketWrapper()->Connected()) {
      int32_t Wait = static_cast<int32_t>(FEngineManager->Timeout);
      if (FInLogin) {
        // A connection that has not logged in gets LoginTimeout seconds
        // in all, however it spreads its frames.
        const uint32_t Elapsed = FEngineManager->Environment().TickCount() - FConnectedTicks;
        const int64_t Left = static_cast<int64_t>(FEngineManager->LoginTimeout) * 1000 - Elapsed;
        if (Left <= 0) break;
        Wait = std::min<int32_t>(Wait, static_cast<int32_t>((Left + 999) / 1000));
      }
      FCommsManager->Timeout = Wait;
      std::unique_ptr<TVODCommsRequest> Request;
      bool Stay = true;
      FCommsManager->Receive(Request, Stay);
      if (!Request) break;
      Request->StartReading();
      HandleReceive(*Request, false);
      FCommsManager->PutRequest(std::move(Request));
    }
  } catch (...) {
    // Any failure ends the connection; the session stays for a reconnect.
    NoteDroppedError("TVODServerThread::HandleConnection");
  }
  try {
    Reset();
  } catch (...) {
    // The connection has ended and has no one to report to; the session stays
    // for a reconnect.
    NoteDroppedError("TVODServerThread::HandleConnection");
  }
}

void TVODServerThread::SendReply(TVODCommsRequest& Request) {
  if (Terminated() || ClientSocketWrapper() == nullptr || !ClientSocketWrapper()->Connected()) return;
  Request.FinishWriting();
  FCommsManager->Send(Request);
  TraceFrame(Request.WriteStream(), Request.WriteStream().Code, u"");
}

void TVODServerThread::WriteErrorReply(TVODCommsRequest& Request, const std::exception& Error) {
  int32_t Code = 9999;
  std::u16string Message;
  int32_t Line = 0;
  int32_t Column = 0;
  if (dynamic_cast<const EInvalidRequest*>(&Error) != nullptr) {
    Code = 1103;
    Message = kInvalidRequest;
  } else if (const auto* Engine = dynamic_cast<const EVODException*>(&Error)) {
    Code = Engine->ErrorCode();
    Message = Engine->ErrorMsg();
    Line = Engine->ErrorLine();
    Column = Engine->ErrorColumn();
  } else {
    Message = MessageOf(Error);
  }
  Request.StartWriting(Code);
  TVODMemoryStream& S = Request.WriteStream();
  S.WriteString(Message);
  if (ClientVersion >= 10900) {
    S.WriteInteger(Line);
    S.WriteInteger(Column);
  }
}

void TVODServerThread::WriteInvalidRequest(TVODCommsRequest& Request) { WriteErrorReply(Request, EInvalidRequest()); }

// ----- dispatch

void TVODServerThread::HandleReceive(TVODCommsRequest& Request, bool Callback) {
  const int32_t Code = Request.ReadStream().Code;
  ClientRequestCode = Code;
  if (Code == vod_function::ConnectSession || Code == vod_function::ReconnectSession) {
    if (Code == vod_function::ConnectSession)
      HandleConnect(Request);
    else
      HandleReconnect(Request);
    SendReply(Request);
    // The handshake is over: from here on frames are enciphered as the
    // connection and the log-in rules say.
    FCommsManager->InitializingConnection = false;
    return;
  }
  if (Code == vod_function::PingServer) {
    TraceFrame(Request.ReadStream(), -1, u"");
    return;
  }
  TVODServerUserSessionManager* Session = nullptr;
  if (Callback) {
    Session = FCallbackSession;
  } else if (SessionHandle.load() != 0) {
    try {
      Session = FEngineManager->AcquireServerSession(SessionHandle.load(), true);
    } catch (const std::exception& Error) {
      WriteErrorReply(Request, Error);
      SendReply(Request);
      return;
    }
    if (Session != nullptr && Session->Thread() != this) {
      Session->Unlock();
      Session = nullptr;
    }
  }
  if (Session == nullptr) {
    WriteInvalidRequest(Request);
    SendReply(Request);
    return;
  }
  bool Freed = false;
  TVODServerUserSessionManager* Outer = FCallbackSession;
  FCallbackSession = Session;
  try {
    // A log-in traces its user name itself, never the password.
    if (Code != vod_function::LoginToSession && FEngineManager->Tracing)
      TraceFrame(Request.ReadStream(), -1, RequestTraceText(Code, Request.ReadStream()));
    if (Code == vod_function::LogoutFromSession) {
      if (FNeedsLogin) {
        // A rebound session is not given up by a connection that has not
        // proved itself: only this connection ends.
        FCloseAfterSend = true;
        CloseConnection();
      } else if (Callback) {
        // The request that called back still runs on the session: it ends
        // once that request is over. Its later callbacks find the
        // connection gone, so it comes to its end.
        FLogoutPending = true;
        CloseConnection();
      } else {
        // The session is freed whether or not its log-out succeeds.
        Freed = true;
        HandleLogout(*Session);
      }
    } else if (Callback && Code == vod_function::LoginToSession) {
      // The user a running request acts for does not change under it.
      RaiseInvalid();
    } else if (FNeedsLogin && Code != vod_function::LoginToSession) {
      throw EVODException(500, FormatEngineText(u"A user must be logged in in order to perform this operation (%s)",
                                                {u"reconnected session"}));
    } else if (!HandleSessionRequest(Request, *Session)) {
      WriteInvalidRequest(Request);
    }
  } catch (const std::exception& Error) {
    WriteErrorReply(Request, Error);
  }
  FCallbackSession = Outer;
  if (!Callback && !Freed && FLogoutPending.exchange(false)) {
    // Nothing is answered: the client has logged out.
    try {
      HandleLogout(*Session);
    } catch (...) {
      // Logged by the session; it is gone either way.
      NoteDroppedError("TVODServerThread::HandleReceive");
    }
    return;
  }
  if (!Callback && !Freed) Session->Unlock();
  if (Code == vod_function::LogoutFromSession) return;
  SendReply(Request);
  if (FCloseAfterSend) CloseConnection();
}

bool TVODServerThread::RefuseHandshake(TVODCommsRequest& Request, int32_t FunctionCode) {
  std::u16string Text;
  int32_t Code = 0;
  if (FEngineManager->EncryptedOnly && !ClientEncrypted) {
    Code = 1105;
    Text = u"An encrypted connection is required";
  } else if (!FEngineManager->CheckAddress(ClientAddress)) {
    Code = 1104;
    Text = FormatEngineText(u"The IP address %s is blocked", {ClientAddress});
  } else {
    return false;
  }
  FEngineManager->LogServerEvent(lcError, FunctionCode, Text, Code);
  WriteErrorReply(Request, EVODException(Code, Text));
  FCloseAfterSend = true;
  return true;
}

// Request 2, Connect Session. Payload: client version (8-byte integer,
// version x 10000), build (32-bit), client type, encrypted (Boolean),
// process name, session name, description (strings), client thread id
// (32-bit); then the session options: keep tables open (Boolean), row-lock
// protocol (1 byte), row-lock retries, row-lock wait (32-bit each), detect
// row changes, flush writes (Booleans), progress interval (32-bit
// unsigned) and, from 2.01 on, the ODBC version (32-bit). Reply: engine
// version (8-byte), build (32-bit), session handle (32-bit) and, for
// clients of 2.16 on, the session's unique id.
void TVODServerThread::HandleConnect(TVODCommsRequest& Request) {
  TVODMemoryStream& S = Request.ReadStream();
  ClientVersion = S.ReadLargeInt();
  ClientBuild = S.ReadInteger();
  ClientType = ReadText(S);
  ClientEncrypted = S.ReadBoolean();
  ClientProcessName = ReadText(S);
  ClientName = ReadText(S);
  ClientDescription = ReadText(S);
  ClientThreadID = S.ReadInteger();
  ClientUniqueID.clear();
  TraceFrame(Request.ReadStream(), -1, ClientName);
  FCommsManager->Encrypted = ClientEncrypted;
  if (SessionHandle.load() != 0) {
    // One session per connection: a second connect would orphan the first.
    WriteInvalidRequest(Request);
    return;
  }
  if (RefuseHandshake(Request, vod_function::ConnectSession)) return;
  try {
    TVODServerUserSessionManager* Session = FEngineManager->ConnectServerSession(Request, *this);
    Request.StartWriting(0);
    TVODMemoryStream& W = Request.WriteStream();
    W.WriteLargeInt(kServerVersion);
    W.WriteInteger(kServerBuild);
    W.WriteInteger(Session->Handle());
    if (ClientVersion >= 21600) W.WriteString(Session->UniqueID());
    ClientUniqueID = Session->UniqueID();
    Session->Unlock();
  } catch (const std::exception& Error) {
    FEngineManager->HandleServerException(Error, vod_function::ConnectSession);
    WriteErrorReply(Request, Error);
    FCloseAfterSend = true;
  }
}

// Request 5, Reconnect Session. Payload: client version (8-byte), build
// (32-bit), client type, encrypted (Boolean), process name, session name
// (strings), client thread id (32-bit), session handle (32-bit) and, from
// 2.16 on, the unique id the connect reply gave. Reply: nothing after 0.
void TVODServerThread::HandleReconnect(TVODCommsRequest& Request) {
  TVODMemoryStream& S = Request.ReadStream();
  ClientVersion = S.ReadLargeInt();
  ClientBuild = S.ReadInteger();
  ClientType = ReadText(S);
  ClientEncrypted = S.ReadBoolean();
  ClientProcessName = ReadText(S);
  ClientName = ReadText(S);
  ClientThreadID = S.ReadInteger();
  const int32_t Handle = S.ReadInteger();
  if (ClientVersion >= 21600)
    ClientUniqueID = ReadText(S);
  else
    ClientUniqueID.clear();
  TraceFrame(Request.ReadStream(), -1, IntToText(Handle));
  FCommsManager->Encrypted = ClientEncrypted;
  if (SessionHandle.load() != 0) {
    WriteInvalidRequest(Request);
    return;
  }
  if (RefuseHandshake(Request, vod_function::ReconnectSession)) return;
  try {
    const bool Rebound = !ClientProcessName.empty() && ClientThreadID != 0 &&
                         FEngineManager->ReconnectServerSession(*this, Handle);
    if (!Rebound) {
      const std::u16string Text =
          FormatEngineText(u"The session ID %s is no longer present on the server", {IntToText(Handle)});
      FEngineManager->LogServerEvent(lcError, vod_function::ReconnectSession, Text, 1107);
      WriteErrorReply(Request, EVODException(1107, Text));
      FCloseAfterSend = true;
      return;
    }
    // Until its own user logs in again the session serves nothing else.
    if (TVODServerUserSessionManager* Session = FEngineManager->AcquireServerSession(Handle, true)) {
      FNeedsLogin = Session->LoggedIn();
      FReboundUser = Session->CurrentUserName();
      Session->Unlock();
    }
    Request.StartWriting(0);
  } catch (const std::exception& Error) {
    FEngineManager->HandleServerException(Error, vod_function::ReconnectSession);
    WriteErrorReply(Request, Error);
    FCloseAfterSend = true;
  }
}

// Request 3, Login to Session: user name, password. Reply: nothing after 0.
void TVODServerThread::HandleLogin(TVODCommsRequest& Request, TVODServerUserSessionManager& Session) {
  TVODMemoryStream& S = Request.ReadStream();
  const std::u16string UserName = ReadText(S);
  const std::u16string Password = ReadText(S);
  TraceFrame(Request.ReadStream(), -1, UserName);
  bool Allowed = UserName.size() <= kMaxLoginText && Password.size() <= kMaxLoginText;
  if (Allowed) FEngineManager->DoSessionManagerLogin(UserName, Password, Allowed, *this);
  if (!Allowed) Session.LoginError(u"Login not allowed");
  if (FNeedsLogin) {
    // The session is still logged in from before the drop: the client
    // proves it knows that user's password before anything else is served.
    if (!SameTextIgnoreCase(UserName, FReboundUser))
      Session.LoginRequiredError(u"reconnected session");
    bool Valid = false;
    Session.ConfigManager()->BeginRead();
    RunFinally(
        [&] {
          auto* User = dynamic_cast<TVODUser*>(Session.Config()->Users().FindByName(UserName, false));
          Valid = User != nullptr && !Password.empty() && User->Login(Password);
        },
        [&] { Session.ConfigManager()->EndRead(); });
    if (!Valid) Session.LoginError(u"The user name or password is incorrect");
    FNeedsLogin = false;
  } else {
    // A second log-in on the same session starts from no user, so it is
    // checked like the first.
    Session.Logout();
    Session.OnLogin = [this](bool& Handled, std::u16string& Name, std::u16string& Word, bool& Continue) {
      Handled = SendLoginCallback(Name, Word, Continue);
    };
    RunFinally([&] { Session.Login(UserName, Password); }, [&] { Session.OnLogin = nullptr; });
  }
  MarkLoggedIn();
  Request.StartWriting(0);
}

// Request 4, Logout from Session: no payload and no reply.
void TVODServerThread::HandleLogout(TVODServerUserSessionManager& Session) {
  Session.ReleaseLockOnFree = true;
  RunFinally(
      [&] {
        RunFinally([&] { Session.Logout(); },
                [&] { RunFinally([&] { Session.Disconnect(); }, [&] { Session.Close(); }); });
      },
      [&] {
        delete &Session;
        SessionHandle.store(0);
      });
}

bool TVODServerThread::HandleSessionRequest(TVODCommsRequest& Request, TVODServerUserSessionManager& Session) {
  if (ClientRequestCode == vod_function::LoginToSession) {
    HandleLogin(Request, Session);
    return true;
  }
  return HandleDatabaseRequest(Request, Session) || HandleStoreRequest(Request, Session) ||
         HandleServerRequest(Request, Session) || HandleServerCursorRequest(*this, Request, Session);
}

bool TVODServerThread::HandleDatabaseRequest(TVODCommsRequest& Request, TVODServerUserSessionManager& Session) {
  TVODMemoryStream& S = Request.ReadStream();
  switch (ClientRequestCode) {
    case vod_function::OpenDatabase: {  // 33: name, lock type (1 byte) -> database handle
      const std::u16string Name = ReadText(S);
      const TVODLockType Lock = ReadLockType(S);
      TVODDatabaseManager* Database = Session.OpenDatabase(Name, Lock);
      Request.StartWriting(0);
      Request.WriteStream().WriteInteger(Database->Handle());
      return true;
    }
    case vod_function::CloseDatabase: {  // 34: database handle
      auto* Database = FindHandle<TVODDatabaseManager>(Session.DatabaseManagers(), S.ReadInteger());
      CheckNotBusy(Database);
      Database->Close(false);
      Request.StartWriting(0);
      return true;
    }
    case vod_function::StartTransaction: {  // 40: handle, count, names, [lock time-out]
      auto* Database = FindHandle<TVODDatabaseManager>(Session.DatabaseManagers(), S.ReadInteger());
      CheckNotBusy(Database);
      const int32_t Count = CheckPayloadCount(S, S.ReadInteger(), 4);
      std::vector<std::u16string> Tables;
      Tables.reserve(static_cast<size_t>(Count));
      for (int32_t I = 0; I < Count; ++I) Tables.push_back(ReadText(S));
      const int32_t LockTimeout = ClientVersion >= 20300 ? S.ReadInteger() : -1;
      Database->StartTransaction(Tables, LockTimeout);
      Request.StartWriting(0);
      return true;
    }
    case vod_function::CommitTransaction: {  // 41: handle, flush after commit, keep locks
      auto* Database = FindHandle<TVODDatabaseManager>(Session.DatabaseManagers(), S.ReadInteger());
      CheckNotBusy(Database);
      const bool Flush = S.ReadBoolean();
      const bool KeepLocks = S.ReadBoolean();
      Database->Commit(Flush, KeepLocks);
      Request.StartWriting(0);
      return true;
    }
    case vod_function::RollbackTransaction: {  // 42: handle
      auto* Database = FindHandle<TVODDatabaseManager>(Session.DatabaseManagers(), S.ReadInteger());
      CheckNotBusy(Database);
      Database->Rollback();
      Request.StartWriting(0);
      return true;
    }
    default:
      return false;
  }
}

// Requests 38, 39 and 401 to 412. File names go to the store manager,
// which refuses any that would leave the store's folder (1306).
bool TVODServerThread::HandleStoreRequest(TVODCommsRequest& Request, TVODServerUserSessionManager& Session) {
  TVODMemoryStream& S = Request.ReadStream();
  const int32_t Code = ClientRequestCode;
  if (Code == vod_function::OpenStore) {  // 38: name, lock type -> store handle
    const std::u16string Name = ReadText(S);
    const TVODLockType Lock = ReadLockType(S);
    TVODStoreManager* Store = Session.OpenStore(Name, Lock, false);
    Request.StartWriting(0);
    Request.WriteStream().WriteInteger(Store->Handle());
    return true;
  }
  if (Code != vod_function::CloseStore && (Code < 401 || Code > 412)) return false;
  auto* Store = FindHandle<TVODStoreManager>(Session.StoreManagers(), S.ReadInteger());
  switch (Code) {
    case vod_function::CloseStore:  // 39
      Store->Close(false);
      Request.StartWriting(0);
      break;
    case 401: {  // mask -> the files list
      const std::u16string Mask = ReadText(S);
      Store->RefreshFiles(Mask);
      Request.StartWriting(0);
      Store->FilesList().Save(Request.WriteStream());
      break;
    }
    case 402: {  // name -> file size (8-byte)
      const int64_t Size = Store->BeginReadFile(ReadText(S));
      Request.StartWriting(0);
      Request.WriteStream().WriteLargeInt(Size);
      break;
    }
    case 403: {  // bytes wanted -> count read, the bytes
      const int32_t Wanted = std::clamp(S.ReadInteger(), 0, kMaxStoreReadBytes);
      Request.StartWriting(0);
      TVODMemoryStream& W = Request.WriteStream();
      const int32_t CountAt = W.Position();
      W.WriteInteger(0);
      const int32_t Read = std::clamp(Store->ReadFile(W, Wanted), 0, Wanted);
      W.SetSize(CountAt + 4 + Read);
      W.SetPosition(CountAt);
      W.WriteInteger(Read);
      W.SetPosition(W.Size());
      break;
    }
    case 404:
      Store->CancelReadFile();
      Request.StartWriting(0);
      break;
    case 405:
      Store->EndReadFile();
      Request.StartWriting(0);
      break;
    case 406:  // name
      Store->BeginWriteFile(ReadText(S));
      Request.StartWriting(0);
      break;
    case 407: {  // count, the bytes -> count written
      const int32_t Count = CheckPayloadCount(S, S.ReadInteger(), 1);
      const int32_t Written = Store->WriteFile(S, Count);
      Request.StartWriting(0);
      Request.WriteStream().WriteInteger(Written);
      break;
    }
    case 408:
      Store->CancelWriteFile();
      Request.StartWriting(0);
      break;
    case 409:
      Store->EndWriteFile();
      Request.StartWriting(0);
      break;
    case 410:
    case 411: {  // name, new name
      const std::u16string Name = ReadText(S);
      const std::u16string NewName = ReadText(S);
      if (Code == 410)
        Store->CopyFile(Name, NewName);
      else
        Store->RenameFile(Name, NewName);
      Request.StartWriting(0);
      break;
    }
    case 412:  // name
      Store->DeleteFile(ReadText(S));
      Request.StartWriting(0);
      break;
    default:
      return false;
  }
  return true;
}

// Requests 300 to 304 and 10000.
bool TVODServerThread::HandleServerRequest(TVODCommsRequest& Request, TVODServerUserSessionManager& Session) {
  (void)Session;
  TVODMemoryStream& S = Request.ReadStream();
  switch (ClientRequestCode) {
    case 300:
      Request.StartWriting(0);
      Request.WriteStream().WriteString(FEngineManager->Name);
      return true;
    case 301:
      Request.StartWriting(0);
      Request.WriteStream().WriteString(FEngineManager->Description);
      return true;
    case 303:
    case 304:
      Request.StartWriting(0);
      Request.WriteStream().WriteDouble(TimeStampValueToDateTime(CurrentTimeStampValue(ClientRequestCode == 304)));
      return true;
    case vod_function::UserDefinedRequest: {  // name, parameters -> output parameters
      // A context per request: one made from inside another's callback
      // must leave the outer one's name and parameters alone.
      TVODServerEngineManagerProcedure Procedure(this);
      Procedure.Initialize(ReadText(S));
      Procedure.ParamValues().Load(S);
      FEngineManager->DoServerProcedure(Procedure);
      Request.StartWriting(0);
      Procedure.ParamValues().SaveOutputParams(Request.WriteStream());
      return true;
    }
    default:
      return false;
  }
}

// ----- callbacks

std::unique_ptr<TVODCommsRequest> TVODServerThread::CallbackReceive() {
  try {
    for (;;) {
      std::unique_ptr<TVODCommsRequest> Answer;
      bool Stay = true;
      FCommsManager->Receive(Answer, Stay);
      if (!Answer) break;
      Answer->StartReading();
      const int32_t Code = Answer->ReadStream().Code;
      if (Code == vod_function::LoginCallbackResponse || Code == vod_function::GeneralCallbackResponse) return Answer;
      const int32_t Outer = ClientRequestCode;
      HandleReceive(*Answer, true);
      ClientRequestCode = Outer;
      FCommsManager->PutRequest(std::move(Answer));
      if (FLogoutPending) break;
    }
  } catch (...) {
    // A failure while waiting for the client's answer ends the connection,
    // closed below; the callback's caller sees no answer.
    NoteDroppedError("TVODServerThread::CallbackReceive");
  }
  CloseConnection();
  return nullptr;
}

std::unique_ptr<TVODCommsRequest> TVODServerThread::Callback(int32_t Code,
                                                             const std::function<void(TVODMemoryStream&)>& Write) {
  try {
    std::unique_ptr<TVODCommsRequest> Request = FCommsManager->GetNewRequest();
    Request->StartWriting(Code);
    Write(Request->WriteStream());
    Request->FinishWriting();
    FCommsManager->Send(*Request);
    FCommsManager->PutRequest(std::move(Request));
  } catch (...) {
    CloseConnection();
    return nullptr;
  }
  return CallbackReceive();
}

bool TVODServerThread::SendLoginCallback(std::u16string& UserName, std::u16string& Password, bool& Continue) {
  auto Answer = Callback(kLoginCallbackCode, [&](TVODMemoryStream& S) {
    S.WriteString(UserName);
    S.WriteString(Password);
    S.WriteBoolean(Continue);
  });
  if (!Answer) return false;
  bool Handled = false;
  if (Answer->ReadStream().Code == vod_function::LoginCallbackResponse) {
    TVODMemoryStream& S = Answer->ReadStream();
    Handled = S.ReadBoolean();
    UserName = ReadText(S);
    Password = ReadText(S);
    Continue = S.ReadBoolean();
  }
  FCommsManager->PutRequest(std::move(Answer));
  return Handled;
}

bool TVODServerThread::SendProgressCallback(int32_t PercentDone) {
  auto Answer = Callback(9001, [&](TVODMemoryStream& S) { S.WriteInteger(PercentDone); });
  if (!Answer) return false;
  const bool Continue = Answer->ReadStream().Code == vod_function::GeneralCallbackResponse &&
                        Answer->ReadStream().ReadBoolean();
  FCommsManager->PutRequest(std::move(Answer));
  return Continue;
}

void TVODServerThread::SendMessageCallback(int32_t Code, const std::u16string& Text) {
  auto Answer = Callback(Code, [&](TVODMemoryStream& S) { S.WriteString(Text); });
  if (Answer) FCommsManager->PutRequest(std::move(Answer));
}

// 9004: line (32-bit); with an error its code, message, line and column,
// else a 32-bit 0.
void TVODServerThread::SendDebugNotification(int32_t LineNumber, const Exception* Error, bool PauseOnException) {
  auto Answer = Callback(9004, [&](TVODMemoryStream& S) {
    S.WriteInteger(LineNumber);
    if (const auto* Engine = dynamic_cast<const EVODException*>(Error)) {
      S.WriteInteger(Engine->ErrorCode());
      S.WriteString(Engine->ErrorMsg());
      S.WriteInteger(Engine->ErrorLine());
      S.WriteInteger(Engine->ErrorColumn());
    } else if (Error != nullptr) {
      S.WriteInteger(9999);
      S.WriteString(Error->Message());
      S.WriteInteger(0);
      S.WriteInteger(0);
    } else {
      S.WriteInteger(0);
    }
  });
  if (Answer) FCommsManager->PutRequest(std::move(Answer));
  if (PauseOnException) DebugEvent.Signal();
}

// 9005: stopped (Boolean).
void TVODServerThread::SendDebugCompletion(bool Stopped) {
  auto Answer = Callback(9005, [&](TVODMemoryStream& S) { S.WriteBoolean(Stopped); });
  if (Answer) FCommsManager->PutRequest(std::move(Answer));
  DebugEvent.Signal();
}
