/*
 * Runs a session whose work is done by a server at the other end of a socket. A typical request
 * lives in a TVODRemoteExchange, which takes the session lock, connects if needed and opens a
 * frame; Run then sends it, answers the callbacks that arrive before the reply, and raises the
 * server's error if there is one. When the connection drops, ReconnectToServer finds the same
 * server session again by the handle and unique ID kept from Connect, then repeats the log-in.
 * Log-in, log-out and ping build their frames themselves but share the same connection, so they
 * take the same lock.
 */
#include "engine/remote/remote_session.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

#include "engine/execution/cached_updates.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"
#include "engine/foundation/vod_exception.h"
#include "engine/foundation/vod_threads.h"
#include "engine/managers/base/function_codes.h"
#include "engine/managers/base/handle_managers.h"
#include "engine/remote/remote_evaluator.h"
#include "engine/remote/remote_managers.h"
#include "engine/sql/statement_parser.h"
#include "engine/sql/validater.h"
#include "engine/remote/sockets.h"

namespace {

constexpr char16_t kTimedOut[] = u"Timed out while receiving stream";
constexpr char16_t kReconnectCancelled[] = u"The reconnection was cancelled";
constexpr int32_t kLockRetryDelay = 10;

// Callbacks the server sends in the middle of a request.
constexpr int32_t kProgressCallback = 9001;
constexpr int32_t kStatusMessageCallback = 9002;
constexpr int32_t kLogMessageCallback = 9003;
constexpr int32_t kDebugNotificationCallback = 9004;
constexpr int32_t kDebugCompletionCallback = 9005;
constexpr int32_t kServerKeepAlive = 9500;

// Server versions from which a reply carries more.
constexpr int64_t kVersionErrorPosition = 10900;
// This gates both the read in Connect and the write in ReconnectToServer. Fields are told apart
// only by their position in the frame, so the two places must stay in step.
constexpr int64_t kVersionUniqueID = 21600;

}  // namespace

// --- settings and comms hooks ------------------------------------------------------

TVODRemoteSessionEngineManagerSettings::TVODRemoteSessionEngineManagerSettings(TVODEngineManager* EngineManager,
                                                                               TVODSessionManager* SessionManager)
    : TVODEngineManagerSettings(EngineManager), FSessionManager(SessionManager) {
  // The session starts from the engine's settings and can then be changed on its own. Without an
  // engine the base class's values stay.
  if (EngineManager != nullptr) Assign(&EngineManager->Settings());
}

void TVODRemoteSessionEngineManagerSettings::CheckModify(const std::u16string& Operation) {
  // Settings can change only while the session is closed, because Initialize builds the parameters
  // and the comms manager from them.
  if (FSessionManager != nullptr && FSessionManager->Opened()) EngineOpenError(Operation);
}

TVODRemoteCommsManager::TVODRemoteCommsManager(TVODRemoteSessionManager* SessionManager,
                                               TVODCompressionManager* CompressionManager)
    : TVODCommsManager(&SessionManager->EngineManager()->Environment(), CompressionManager,
                       &SessionManager->Settings()),
      FSessionManager(SessionManager) {}

void TVODRemoteCommsManager::DoTimeout(bool& StayConnected) {
  // A handshake that stalls is a failed connect, never a question.
  if (InitializingConnection) {
    StayConnected = false;
    return;
  }
  FSessionManager->DoTimeout(StayConnected);
}

void TVODRemoteCommsManager::DoSendProgress(int32_t NumBytes, int32_t PercentDone) {
  FSessionManager->DoSendProgress(NumBytes, PercentDone);
}

void TVODRemoteCommsManager::DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) {
  FSessionManager->DoReceiveProgress(NumBytes, PercentDone);
}

void TVODRemoteCommsManager::DoError(const std::u16string& Message) {
  // ConnectError always throws, so the line after it is reached only once the handshake is over.
  // The same socket error is thus reported as a failed connect before that point and as a lost
  // connection after it.
  if (InitializingConnection) FSessionManager->ConnectError(Message);
  FSessionManager->ConnectionLost(Message, false);
}

void TVODRemoteCommsManager::DoTrace(const TVODCommsTrace& Trace) { FSessionManager->DoTrace(Trace); }

// --- the session -------------------------------------------------------------------

TVODRemoteSessionManager::TVODRemoteSessionManager(TVODEngineManager* EngineManager)
    : TVODEngineSessionManager(EngineManager, false),
      FSettings(std::make_unique<TVODRemoteSessionEngineManagerSettings>(EngineManager, this)),
      FParamValues(std::make_unique<TVODParamValues>(FSettings->CharacterSet())),
      FParser(std::make_unique<TVODStatementParser>()),
      FValidater(std::make_unique<TVODExprValidater>(FSettings->StandardNullBehavior())),
      FEvaluator(std::make_unique<TVODRemoteExprEvaluator>(FSettings->CharacterSet(),
                                                          FSettings->StandardNullBehavior())) {}

TVODRemoteSessionManager::~TVODRemoteSessionManager() {
  try {
    if (Opened()) Close();
  } catch (...) {
    // A destructor cannot raise; the server ends the session when the
    // connection goes.
    NoteDroppedError("TVODRemoteSessionManager::~TVODRemoteSessionManager");
  }
  // After a completed Close this finds only empty pointers and does nothing. It matters when Close
  // was left by an exception.
  Uninitialize();
}

std::u16string TVODRemoteSessionManager::ServerName() const { return !Host.empty() ? Host : Address; }

void TVODRemoteSessionManager::SetEncrypted(bool Value) {
  // A change while connected is silently ignored, since the connect request has already told the
  // server which mode is in use. OpenConnection hands the stored value to the comms manager.
  if (!FConnected) FEncrypted = Value;
}

void TVODRemoteSessionManager::SetCompression(int32_t Value) {
  // Every frame goes out at this level: a store with a level zlib has not
  // is refused here, before it is connected, not at its first large frame.
  TVODCompressionManager::CheckCompressionLevel(Value);
  FCompression = Value;
  if (FCommsManager && FConnected) FCommsManager->Compression = Value;
}

void TVODRemoteSessionManager::SetTimeout(int32_t Value) {
  FTimeout = Value;
  if (FCommsManager && FConnected) FCommsManager->Timeout = Value;
}

void TVODRemoteSessionManager::SetPing(bool Value) {
  if (Value == FPing) return;
  // Stored before the timer is touched, because StartPing reads it and returns when it is false.
  FPing = Value;
  if (Value)
    StartPing();
  else
    StopPing();
}

void TVODRemoteSessionManager::SetPingInterval(int32_t Value) {
  if (Value == FPingInterval) return;
  FPingInterval = Value;
  // Restarts a running timer with the new interval. When pinging is off or nobody is logged in,
  // StartPing returns at once and the interval waits for the next log-in.
  StartPing();
}

int32_t TVODRemoteSessionManager::GetCharacterSet() { return FSettings->CharacterSet(); }

std::u16string TVODRemoteSessionManager::GetCurrentUserName() {
  // FCurrentUserName is already set before the server accepts a log-in and is kept after a
  // log-out, so the flag decides whether it may be shown.
  return FLoggedIn ? FCurrentUserName : std::u16string();
}

uint32_t TVODRemoteSessionManager::GetTickCount() { return EngineManager()->Environment().TickCount(); }

uint32_t TVODRemoteSessionManager::CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) {
  return TVODEnvironment::CalcElapsedTime(StartTicks, EndTicks);
}

std::u16string TVODRemoteSessionManager::GetCollationName(int32_t ID) {
  return EngineManager()->Environment().GetCollationName(ID, GetCharacterSet());
}

// ----- open and close

void TVODRemoteSessionManager::Initialize() {
  // The comms manager is given the address of the compression manager, so that one is built first.
  FSocket = std::make_unique<TVODClientSocket>();
  FCompressionManager = std::make_unique<TVODCompressionManager>();
  FCommsManager = std::make_unique<TVODRemoteCommsManager>(this, FCompressionManager.get());
  // The settings are fixed from here on; parameters follow their character set.
  FParamValues = std::make_unique<TVODParamValues>(FSettings->CharacterSet());
  FCommsManager->Encrypted = FEncrypted;
  FCommsManager->Compression = FCompression;
  FCommsManager->Timeout = FTimeout;
  FPingTimer = std::make_unique<TVODThreadTimer>();
  // The callback runs on the timer's own thread. The timer stays idle until StartPing enables it
  // after a log-in.
  FPingTimer->SetOnTimer([this](TVODThreadTimer&) { PingServer(); });
  FThreadID = static_cast<int32_t>(::syscall(SYS_gettid));
  // The number of lock attempts is the timeout plus a tenth, divided by ten, and at least one. A
  // timeout of 180 gives 198 and so 19 attempts; a timeout of 5 would give 0 and is raised to 1.
  FLockWaitCount = static_cast<uint32_t>(std::max(1, (FTimeout + FTimeout / 10) / 10));
}

void TVODRemoteSessionManager::Uninitialize() {
  // The timer's thread is joined before anything it uses goes away.
  FPingTimer.reset();
  // Goes before the compression manager and the socket, because it holds pointers to both.
  FCommsManager.reset();
  FCompressionManager.reset();
  FSocket.reset();
}

void TVODRemoteSessionManager::Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
                                    const std::u16string& SessionDescription) {
  if (Opened()) return;
  // The base class opens first, so ProcessName, Name and Description are in place when Connect
  // writes them into its request.
  TVODSessionManager::Open(SessionProcessName, SessionName, SessionDescription);
  Initialize();
  try {
    DoOpen();
  } catch (...) {
    try {
      DoClose();
    } catch (...) {
      // The open's own failure is on its way; the connection goes below.
      NoteDroppedError("TVODRemoteSessionManager::Open");
    }
    // Undoes the base class's open, so Opened is false again and a later Open can try afresh.
    TVODSessionManager::Close();
    Uninitialize();
    throw;
  }
}

void TVODRemoteSessionManager::Close() {
  if (!Opened()) return;
  // Handles first: their free requests still need the connection.
  try {
    DatabaseManagers().FreeObjects();
    StoreManagers().FreeObjects();
  } catch (...) {
    // The close goes on whatever the server answers: its handles go with the
    // session when the connection goes.
    NoteDroppedError("TVODRemoteSessionManager::Close");
  }
  // From here the session no longer counts as open. Only the connection and the local helper
  // objects are left to take down.
  TVODSessionManager::Close();
  try {
    DoClose();
  } catch (...) {
    // The close goes on whatever the server answers: the server ends the
    // session when the connection goes.
    NoteDroppedError("TVODRemoteSessionManager::Close");
  }
  Uninitialize();
}

void TVODRemoteSessionManager::DoOpen() { Connect(); }

void TVODRemoteSessionManager::DoClose() {
  // The cache's private session goes first; its cursors went with the
  // databases.
  if (FCachedUpdatesManager) {
    try {
      FCachedUpdatesManager->Close();
    } catch (...) {
      // Its tables live in memory: nothing is lost by going on.
      NoteDroppedError("TVODRemoteSessionManager::DoClose");
    }
    FCachedUpdatesManager.reset();
  }
  Disconnect();
}

TVODCachedUpdatesManager& TVODRemoteSessionManager::CachedUpdatesManager() {
  // Created on first use. It is given a pointer to this session, so DoClose drops it while the
  // session is still whole.
  if (!FCachedUpdatesManager)
    FCachedUpdatesManager = std::make_unique<TVODCachedUpdatesManager>(EngineManager(), this);
  return *FCachedUpdatesManager;
}

void TVODRemoteSessionManager::OpenConnection(bool SetTimeout) {
  try {
    // The same socket object serves every reconnection, so whatever is left of the previous
    // connection is closed first.
    FSocket->Close();
    FSocket->SetPort(static_cast<int32_t>(Port));
    FSocket->SetHost(Host);
    FSocket->SetAddress(Address);
    FSocket->SetService(Service);
    // ConnectionTimeout is multiplied by 1000 for the socket. Only Connect asks for this; a
    // reconnection passes false and leaves the socket's setting alone.
    if (SetTimeout) FSocket->SetConnectTimeout(ConnectionTimeout * 1000);
    FSocket->Open();
  } catch (const EVODException&) {
    // This is already an engine error with its own code and goes on unchanged. Other exceptions
    // are turned into the Connect error below.
    throw;
  } catch (const Exception& E) {
    ConnectError(E.Message());
  }
  FCommsManager->Open(&FSocket->ClientSocketWrapper());
  // Fixed while connected; a change made while disconnected counts now.
  FCommsManager->Encrypted = FEncrypted;
  // A new connection carries no log-in, even if the server session had one. SendLogin sets this
  // again once the server has accepted the user.
  FCommsManager->LoggedIn = false;
  FConnected = true;
  // While this is set, a timeout ends the attempt without asking and a socket error counts as a
  // failed connect. It is cleared when the server's answer has been accepted, or by Disconnect.
  FCommsManager->InitializingConnection = true;
}

void TVODRemoteSessionManager::Connect() {
  if (FConnected) return;
  FStopAsking = false;
  // Connect asks for a new server session, so the identity of an earlier one is forgotten.
  // ReconnectToServer is the one that keeps it.
  FServerHandle = 0;
  FServerUniqueID.clear();
  OpenConnection(true);
  std::unique_ptr<TVODCommsRequest> Request;
  try {
    Request = FCommsManager->GetNewRequest();
    // The server reads these fields by position, so their order and types are part of the
    // protocol. The session options are sent only here, so later changes to them do not reach the
    // server through a reconnection.
    Request->StartWriting(vod_function::ConnectSession);
    TVODCommsMemoryStream& Out = Request->WriteStream();
    Out.WriteLargeInt(TVODEngineManager::kVersion);
    Out.WriteInteger(TVODEngineManager::kBuildNumber);
    Out.WriteString(kRemoteClientType);
    Out.WriteBoolean(FCommsManager->Encrypted);
    Out.WriteString(ProcessName());
    Out.WriteString(Name());
    Out.WriteString(Description());
    Out.WriteInteger(FThreadID);
    Out.WriteBoolean(KeepTablesOpen);
    Out.WriteByte(static_cast<uint8_t>(RowLockProtocol));
    Out.WriteInteger(RowLockRetries);
    Out.WriteInteger(RowLockWait);
    Out.WriteBoolean(DetectRowChanges);
    Out.WriteBoolean(FlushWrites);
    Out.WriteLongWord(ProgressInterval());
    Out.WriteInteger(ODBCVersion);
    Request->FinishWriting();
    // Sent directly and not through SendAndReceive, whose retry would reconnect to a server
    // session that does not exist yet.
    SendRequest(*Request, u"");
    if (!ReceiveReply(Request)) ConnectionLost(kTimedOut, false);
    // Has to come before the fields are read: an error reply carries a message where the version
    // would be.
    CheckRequestError(*Request);
    TVODCommsMemoryStream& In = Request->ReadStream();
    FServerEngineVersion = In.ReadLargeInt();
    FServerEngineBuild = In.ReadInteger();
    FServerHandle = In.ReadInteger();
    if (FServerEngineVersion >= kVersionUniqueID) In.ReadString(FServerUniqueID);
    FCommsManager->InitializingConnection = false;
    FCommsManager->PutRequest(std::move(Request));
  } catch (...) {
    // The pointer is empty if the frame has already been handed back or was never obtained, so it
    // is tested before it is returned.
    if (Request) FCommsManager->PutRequest(std::move(Request));
    Disconnect();
    throw;
  }
}

void TVODRemoteSessionManager::ReconnectToServer() {
  if (FConnected) return;
  OpenConnection(false);
  std::unique_ptr<TVODCommsRequest> Request;
  try {
    Request = FCommsManager->GetNewRequest();
    // The handle, and the unique ID where the server knows it, name the session to take over. The
    // locking and progress options are left out because that session still has them.
    Request->StartWriting(vod_function::ReconnectSession);
    TVODCommsMemoryStream& Out = Request->WriteStream();
    Out.WriteLargeInt(TVODEngineManager::kVersion);
    Out.WriteInteger(TVODEngineManager::kBuildNumber);
    Out.WriteString(kRemoteClientType);
    Out.WriteBoolean(FCommsManager->Encrypted);
    Out.WriteString(ProcessName());
    Out.WriteString(Name());
    Out.WriteInteger(FThreadID);
    Out.WriteInteger(FServerHandle);
    if (FServerEngineVersion >= kVersionUniqueID) Out.WriteString(FServerUniqueID);
    Request->FinishWriting();
    SendRequest(*Request, u"");
    if (!ReceiveReply(Request)) ConnectionLost(kTimedOut, false);
    CheckRequestError(*Request);
    FCommsManager->InitializingConnection = false;
    FCommsManager->PutRequest(std::move(Request));
    // The server answers a rebound session only once it has logged in
    // again, so the log-in goes out before anything else is asked.
    if (FLoggedIn) SendLogin(FLoginUserName, FLoginPassword);
  } catch (...) {
    if (Request) FCommsManager->PutRequest(std::move(Request));
    Disconnect();
    throw;
  }
}

void TVODRemoteSessionManager::Disconnect() {
  if (!FConnected) return;
  // Cleared before anything is closed, so an error that leads back into Disconnect during the
  // close returns at once.
  FConnected = false;
  if (FCommsManager) {
    FCommsManager->InitializingConnection = false;
    FCommsManager->Close();
  }
  if (FSocket) {
    try {
      FSocket->Close();
    } catch (...) {
      // The session is disconnected whatever the socket's close answers.
      NoteDroppedError("TVODRemoteSessionManager::Disconnect");
    }
  }
}

void TVODRemoteSessionManager::CheckConnected() {
  if (!FConnected) Reconnect();
}

void TVODRemoteSessionManager::Reconnect() {
  // The user asked not to be asked again, so this request ends as an abort, with no prompt and no
  // attempt to connect.
  if (FStopAsking) ConnectionLost(kReconnectCancelled, true);
  bool Continue = true;
  // A ping runs on the timer's thread, so it skips the OnReconnect handler and simply tries to
  // connect.
  if (!FPinging.load()) {
    // FStopAsking is passed by reference, so the handler's choice is remembered. If it sets
    // Continue to false and StopAsking to true, this call raises a lost connection and the next
    // one stops at the test above.
    const bool Answered = DoReconnect(Continue, FStopAsking);
    if (Answered && !Continue) ConnectionLost(kReconnectCancelled, false);
    // The user agreed to go on, which cancels a wish not to be asked, even one given in the same
    // answer.
    if (Answered) FStopAsking = false;
  }
  ReconnectToServer();
}

bool TVODRemoteSessionManager::DoReconnect(bool& Continue, bool& StopAsking) {
  if (!OnReconnect) return false;
  OnReconnect(Continue, StopAsking);
  return true;
}

void TVODRemoteSessionManager::ConnectError(const std::u16string& Message) {
  throw EVODException(vod_error::Connect,
                      FormatEngineText(u"A connection to the server at '%s' cannot be established ('%s')",
                                       {ServerName(), Message}));
}

void TVODRemoteSessionManager::ConnectionLost(const std::u16string& Message, bool Abort) {
  const std::u16string Text =
      FormatEngineText(u"The connection to the server at '%s' has been lost ('%s')", {ServerName(), Message});
  // An abort leaves the connection state as it is; the other path disconnects first. Both throw,
  // so callers need no code for a return.
  if (Abort) throw EVODAbortException(Text);
  Disconnect();
  throw EVODException(vod_error::ConnectionLost, Text);
}

// ----- frames

void TVODRemoteSessionManager::SendRequest(TVODCommsRequest& Request, const std::u16string& TraceText) {
  FCommsManager->Send(Request);
  // Counted after the send has succeeded. Pings, log-ins and callback answers pass through here
  // too, so the number is frames sent, not exchanges completed.
  FRequestsSent.fetch_add(1);
  if (Tracing) FCommsManager->TraceRequest(Request, TraceText);
}

bool TVODRemoteSessionManager::ReceiveReply(std::unique_ptr<TVODCommsRequest>& Request) {
  for (;;) {
    bool StayConnected = true;
    FCommsManager->Receive(Request, StayConnected);
    // False means that waiting was given up or no frame came. It is a return value and not an
    // exception, which keeps a timeout out of the retry in SendAndReceive.
    if (!StayConnected || !Request) return false;
    Request->StartReading();
    if (Tracing) FCommsManager->TraceReply(*Request);
    switch (Request->ReadStream().Code) {
      case kLoginCallbackCode:
        HandleLoginCallback(*Request);
        break;
      case kProgressCallback:
        HandleProgressCallback(*Request);
        break;
      case kStatusMessageCallback:
        HandleStatusMessageCallback(*Request);
        break;
      case kLogMessageCallback:
        HandleLogMessageCallback(*Request);
        break;
      case kDebugNotificationCallback:
        HandleDebugNotificationCallback(*Request);
        break;
      case kDebugCompletionCallback:
        HandleDebugCompletionCallback(*Request);
        break;
      case kServerKeepAlive:
        break;
      default:
        // Any other code belongs to the reply itself: 0 for success, otherwise the server's error
        // code, which CheckRequestError looks at.
        return true;
    }
  }
}

void TVODRemoteSessionManager::SendAndReceive(std::unique_ptr<TVODCommsRequest>& Request,
                                              const std::u16string& TraceText) {
  bool Received = false;
  FCallbackFailed = false;
  try {
    SendRequest(*Request, TraceText);
    Received = ReceiveReply(Request);
  } catch (const EVODException&) {
    // A handler's own exception has already closed the connection. Sending the request again would
    // run the handler a second time, so the exception goes straight to the caller.
    if (FCallbackFailed) throw;
    // Once: the server session outlives the connection, so the same
    // request is simply asked again on a new one.
    Reconnect();
    SendRequest(*Request, TraceText);
    // This second try is outside the try block, so another failure reaches the caller and is not
    // repeated.
    Received = ReceiveReply(Request);
  }
  if (!Received) ConnectionLost(kTimedOut, false);
}

void TVODRemoteSessionManager::CheckRequestError(TVODCommsRequest& Request) {
  TVODCommsMemoryStream& In = Request.ReadStream();
  const int32_t Code = In.Code;
  // On success nothing has been read yet, so the caller finds the stream at the first result
  // field.
  if (Code == 0) return;
  std::u16string Message;
  int32_t Line = 0;
  int32_t Column = 0;
  // With encryption on, a failed log-in gets a fixed text and the rest of the frame is not read.
  if (Code == vod_error::LoginFailed && FEncrypted) {
    Message = FormatEngineText(u"Login failed (%s)", {u"The user name or password is incorrect"});
  } else {
    In.ReadString(Message);
    // Older servers send no position. Line and Column then stay 0, and reading them would run past
    // what was sent.
    if (FServerEngineVersion >= kVersionErrorPosition) {
      Line = In.ReadInteger();
      Column = In.ReadInteger();
    }
  }
  throw EVODException(Code, Message, Line, Column);
}

// ----- callbacks

void TVODRemoteSessionManager::WithLockReleased(const std::function<void()>& Work) {
  // The caller must hold the lock. It is given up only while the handler runs and is taken again
  // on both ways out, because the owner of the exchange will unlock exactly once.
  Unlock();
  try {
    Work();
  } catch (...) {
    Lock(FLockWaitCount, kLockRetryDelay);
    // The server still waits for the answer this handler never gave: the
    // exchange cannot go on, and the failure is the handler's, not the
    // connection's, so it is not retried on a new connection.
    FCallbackFailed = true;
    Disconnect();
    throw;
  }
  Lock(FLockWaitCount, kLockRetryDelay);
}

void TVODRemoteSessionManager::SendCallbackAnswer(int32_t Code,
                                                  const std::function<void(TVODCommsMemoryStream&)>& Write) {
  // The answer gets a frame of its own, so the one ReceiveReply is working with stays available
  // for the next receive.
  std::unique_ptr<TVODCommsRequest> Answer = FCommsManager->GetNewRequest();
  try {
    Answer->StartWriting(Code);
    Write(Answer->WriteStream());
    Answer->FinishWriting();
    // Only sent, with no wait for a reply. Whatever the server says next is picked up by the loop
    // in ReceiveReply.
    SendRequest(*Answer, u"");
  } catch (...) {
    FCommsManager->PutRequest(std::move(Answer));
    throw;
  }
  FCommsManager->PutRequest(std::move(Answer));
}

void TVODRemoteSessionManager::HandleLoginCallback(TVODCommsRequest& Request) {
  TVODCommsMemoryStream& In = Request.ReadStream();
  std::u16string UserName;
  std::u16string Password;
  In.ReadString(UserName);
  In.ReadString(Password);
  bool Continue = In.ReadBoolean();
  bool Handled = false;
  // The handler changes the name, the password and Continue in place, and those changed values are
  // what the answer carries.
  WithLockReleased([&] { Handled = DoLogin(UserName, Password, Continue); });
  FCurrentUserName = UserName;
  // These are the credentials a later reconnection will use, so they are replaced only if a
  // handler really supplied them.
  if (Handled) {
    FLoginUserName = UserName;
    FLoginPassword = Password;
  }
  SendCallbackAnswer(vod_function::LoginCallbackResponse, [&](TVODCommsMemoryStream& Out) {
    Out.WriteBoolean(Handled);
    Out.WriteString(UserName);
    Out.WriteString(Password);
    Out.WriteBoolean(Continue);
  });
}

void TVODRemoteSessionManager::HandleProgressCallback(TVODCommsRequest& Request) {
  const int32_t PercentDone = Request.ReadStream().ReadInteger();
  bool Continue = true;
  // The handler's decision is the whole answer: false tells the server to stop the running
  // statement.
  WithLockReleased([&] { Continue = DoProgress(PercentDone); });
  SendCallbackAnswer(vod_function::GeneralCallbackResponse,
                     [&](TVODCommsMemoryStream& Out) { Out.WriteBoolean(Continue); });
}

void TVODRemoteSessionManager::HandleStatusMessageCallback(TVODCommsRequest& Request) {
  std::u16string Message;
  Request.ReadStream().ReadString(Message);
  WithLockReleased([&] { DoStatusMessage(Message); });
  // There is nothing to decide about a message, but the server waits for an answer before it goes
  // on, so it gets a plain true.
  SendCallbackAnswer(vod_function::GeneralCallbackResponse, [](TVODCommsMemoryStream& Out) { Out.WriteBoolean(true); });
}

void TVODRemoteSessionManager::HandleLogMessageCallback(TVODCommsRequest& Request) {
  std::u16string Message;
  Request.ReadStream().ReadString(Message);
  WithLockReleased([&] { DoLogMessage(Message); });
  SendCallbackAnswer(vod_function::GeneralCallbackResponse, [](TVODCommsMemoryStream& Out) { Out.WriteBoolean(true); });
}

void TVODRemoteSessionManager::HandleDebugNotificationCallback(TVODCommsRequest& Request) {
  TVODCommsMemoryStream& In = Request.ReadStream();
  const int32_t Line = In.ReadInteger();
  const int32_t ErrorCode = In.ReadInteger();
  std::unique_ptr<EVODException> Error;
  // The message and its position follow in the frame only when the code is not 0. Without an error
  // the handler receives a null pointer.
  if (ErrorCode != 0) {
    std::u16string Message;
    In.ReadString(Message);
    const int32_t ErrorLine = In.ReadInteger();
    const int32_t ErrorColumn = In.ReadInteger();
    Error = std::make_unique<EVODException>(ErrorCode, Message, ErrorLine, ErrorColumn);
  }
  // The exception object belongs to this method and is gone once it returns, so a handler must not
  // keep the pointer.
  WithLockReleased([&] { DebugNotification(Line, Error.get(), false); });
  SendCallbackAnswer(vod_function::GeneralCallbackResponse, [](TVODCommsMemoryStream& Out) { Out.WriteBoolean(true); });
}

void TVODRemoteSessionManager::HandleDebugCompletionCallback(TVODCommsRequest& Request) {
  const bool Stopped = Request.ReadStream().ReadBoolean();
  WithLockReleased([&] { DebugCompletion(Stopped); });
  SendCallbackAnswer(vod_function::GeneralCallbackResponse, [](TVODCommsMemoryStream& Out) { Out.WriteBoolean(true); });
}

// ----- events

void TVODRemoteSessionManager::DoTimeout(bool& StayConnected) {
  // Without a handler a timeout ends the wait. A handler can set this to true to go on waiting for
  // the same reply.
  StayConnected = false;
  if (OnTimeout) OnTimeout(StayConnected);
}

void TVODRemoteSessionManager::DoSendProgress(int32_t NumBytes, int32_t PercentDone) {
  // A ping's few bytes are not progress of the user's work, and they are sent from the timer's
  // thread, so the event stays silent for them.
  if (!FPinging.load() && OnSendProgress) OnSendProgress(NumBytes, PercentDone);
}

void TVODRemoteSessionManager::DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) {
  if (!FPinging.load() && OnReceiveProgress) OnReceiveProgress(NumBytes, PercentDone);
}

void TVODRemoteSessionManager::DoTrace(const TVODCommsTrace& Trace) {
  if (OnTrace) OnTrace(Trace);
}

// ----- log-in, log-out and ping

void TVODRemoteSessionManager::SendLogin(const std::u16string& UserName, const std::u16string& Password) {
  std::unique_ptr<TVODCommsRequest> Request = FCommsManager->GetNewRequest();
  try {
    Request->StartWriting(vod_function::LoginToSession);
    Request->WriteStream().WriteString(UserName);
    Request->WriteStream().WriteString(Password);
    Request->FinishWriting();
    // Sent directly because ReconnectToServer calls this method: going through SendAndReceive
    // would start a reconnection from within a reconnection.
    SendRequest(*Request, u"");
    if (!ReceiveReply(Request)) ConnectionLost(kTimedOut, false);
    CheckRequestError(*Request);
  } catch (...) {
    if (Request) FCommsManager->PutRequest(std::move(Request));
    throw;
  }
  FCommsManager->PutRequest(std::move(Request));
  // Set only after the reply has been checked, so a refused log-in leaves it false.
  FCommsManager->LoggedIn = true;
}

void TVODRemoteSessionManager::Login(const std::u16string& UserName, const std::u16string& Password) {
  Lock(FLockWaitCount, kLockRetryDelay);
  // Releases the lock on each way out, including a failed connect or a refused log-in.
  struct Unlocker {
    TVODRemoteSessionManager* Session;
    ~Unlocker() { Session->Unlock(); }
  } Guard{this};
  if (!FConnected) Connect();
  FCurrentUserName = UserName;
  // Stored before the request goes out, because a log-in callback may arrive during SendLogin and
  // put other credentials in their place.
  FLoginUserName = UserName;
  FLoginPassword = Password;
  SendLogin(UserName, Password);
  // A log-in prompt may have replaced the name; that is the one to keep.
  if (!FCurrentUserName.empty()) FLoginUserName = FCurrentUserName;
  // Has to precede StartPing, which does nothing for a session that is not logged in.
  FLoggedIn = true;
  StartPing();
}

void TVODRemoteSessionManager::Logout() {
  if (!FLoggedIn) return;
  // Comes before the flag is cleared, since StopPing leaves the timer alone when the session is
  // not logged in.
  StopPing();
  try {
    // If the lock cannot be had, the session still ends on this side: the flag is cleared and the
    // connection is cut without telling the server.
    Lock(FLockWaitCount, kLockRetryDelay);
  } catch (...) {
    FLoggedIn = false;
    Disconnect();
    return;
  }
  try {
    const auto SendLogout = [this] {
      std::unique_ptr<TVODCommsRequest> Request = FCommsManager->GetNewRequest();
      Request->StartWriting(vod_function::LogoutFromSession);
      Request->FinishWriting();
      try {
        SendRequest(*Request, u"");
      } catch (...) {
        FCommsManager->PutRequest(std::move(Request));
        throw;
      }
      FCommsManager->PutRequest(std::move(Request));
    };
    // The server may be gone for good: asking the user whether to
    // reconnect only to say goodbye would be pointless.
    FStopAsking = false;
    CheckConnected();
    try {
      SendLogout();
    } catch (const EVODException&) {
      // A dead connection may show itself only at the send. One more try is made on a new
      // connection, and its failure ends in the outer catch.
      Reconnect();
      SendLogout();
    }
  } catch (...) {
    // The session logs out whatever the server answers: the server ends the
    // session when the connection goes below.
    NoteDroppedError("TVODRemoteSessionManager::Logout");
  }
  FLoggedIn = false;
  FLoginPassword.clear();
  // Done while the lock is still held, so no other thread can start a request on a connection that
  // is being closed.
  Disconnect();
  Unlock();
}

void TVODRemoteSessionManager::StartPing() {
  // Callers need no checks of their own: before Open there is no timer, and before a log-in or
  // with pinging off there is nothing to start.
  if (!FPingTimer || !FLoggedIn || !FPing) return;
  // Switched off and on again so that the new interval counts from now.
  FPingTimer->SetEnabled(false);
  // The interval is in seconds and the timer is given a thousand times that, with one second as
  // the least: 60 becomes 60000, and 0 or a negative value becomes 1000.
  FPingTimer->SetInterval(static_cast<uint32_t>(std::max(1, FPingInterval)) * 1000u);
  FPingTimer->SetEnabled(true);
}

void TVODRemoteSessionManager::StopPing() {
  if (FPingTimer && FLoggedIn) FPingTimer->SetEnabled(false);
}

void TVODRemoteSessionManager::PingServer() {
  // One try, no wait: a busy session skips this beat.
  if (!TryLock(1, 0)) return;
  // Tells Reconnect not to prompt and the progress events to stay silent. It is set only with the
  // lock held, so it describes the thread that is using the connection.
  FPinging.store(true);
  try {
    CheckConnected();
    std::unique_ptr<TVODCommsRequest> Request = FCommsManager->GetNewRequest();
    Request->StartWriting(vod_function::PingServer);
    Request->FinishWriting();
    try {
      // The ping is only sent; no reply is awaited, so the timer's thread does not hold the lock
      // for a whole timeout.
      SendRequest(*Request, u"");
    } catch (...) {
      FCommsManager->PutRequest(std::move(Request));
      throw;
    }
    FCommsManager->PutRequest(std::move(Request));
  } catch (...) {
    // A ping runs on the timer's thread, where nothing can report it; the
    // next request meets a lost connection itself.
    NoteDroppedError("TVODRemoteSessionManager::PingServer");
  }
  // Cleared before the lock is released. Otherwise the next request could take itself for a ping
  // and reconnect without asking the user.
  FPinging.store(false);
  Unlock();
}

// ----- requests of the session

TVODDatabaseManager* TVODRemoteSessionManager::OpenDatabase(const std::u16string& DatabaseName,
                                                            TVODLockType DatabaseLockType) {
  int32_t Handle = 0;
  {
    // The inner block ends the exchange, and with it the lock and the frame, before the manager is
    // built. The handle must be read inside it.
    TVODRemoteExchange Exchange(*this, vod_function::OpenDatabase);
    Exchange.Out().WriteString(DatabaseName);
    Exchange.Out().WriteByte(static_cast<uint8_t>(DatabaseLockType));
    Exchange.Run(DatabaseName);
    Handle = Exchange.In().ReadInteger();
  }
  auto Manager = std::make_unique<TVODRemoteDatabaseManager>(this, Handle);
  Manager->Open(DatabaseLockType);
  DatabaseManagers().AddObject(Manager.get());
  // The caller gets a plain pointer that is also in the session's list. It ends through
  // CloseDatabase or when the session closes, not by a delete of the caller's own.
  return Manager.release();
}

void TVODRemoteSessionManager::CloseDatabase(TVODDatabaseManager*& DatabaseManager) {
  if (DatabaseManager == nullptr) return;
  auto* Remote = dynamic_cast<TVODRemoteDatabaseManager*>(DatabaseManager);
  try {
    TVODSessionManager::CloseDatabase(DatabaseManager);
    if (Remote != nullptr) {
      TVODRemoteExchange Exchange(*this, vod_function::CloseDatabase);
      Exchange.Out().WriteInteger(Remote->ServerHandle());
      Exchange.Run(IntToText(Remote->ServerHandle()));
      // Reached only when the server has confirmed the close, so after a failed request the
      // manager does not take its handle for closed.
      Remote->ServerClosed();
    }
  } catch (...) {
    // The handle goes whatever the server answers: the server frees it with
    // the session.
    NoteDroppedError("TVODRemoteSessionManager::CloseDatabase");
  }
  // Runs after success and failure alike: the manager leaves the list before it is deleted, and
  // the caller's pointer is set to null so it cannot be used again.
  DatabaseManagers().RemoveObject(DatabaseManager);
  delete DatabaseManager;
  DatabaseManager = nullptr;
}

TVODStoreManager* TVODRemoteSessionManager::OpenStore(const std::u16string& StoreName, TVODLockType StoreLockType,
                                                      bool /*LocalOnly*/) {
  int32_t Handle = 0;
  {
    // Works like OpenDatabase: the exchange ends with this block, and the handle it returns is
    // what later requests name the store by.
    TVODRemoteExchange Exchange(*this, vod_function::OpenStore);
    Exchange.Out().WriteString(StoreName);
    Exchange.Out().WriteByte(static_cast<uint8_t>(StoreLockType));
    Exchange.Run(StoreName);
    Handle = Exchange.In().ReadInteger();
  }
  auto Manager = std::make_unique<TVODRemoteStoreManager>(this, Handle);
  Manager->Open(StoreLockType);
  StoreManagers().AddObject(Manager.get());
  return Manager.release();
}

void TVODRemoteSessionManager::CloseStore(TVODStoreManager*& StoreManager) {
  if (StoreManager == nullptr) return;
  auto* Remote = dynamic_cast<TVODRemoteStoreManager*>(StoreManager);
  // The base class's close and the server's request share one try, so a failure in either still
  // lets the local object be removed and deleted below.
  try {
    TVODSessionManager::CloseStore(StoreManager);
    if (Remote != nullptr) {
      TVODRemoteExchange Exchange(*this, vod_function::CloseStore);
      Exchange.Out().WriteInteger(Remote->ServerHandle());
      Exchange.Run(IntToText(Remote->ServerHandle()));
    }
  } catch (...) {
    // The handle goes whatever the server answers: the server frees it with
    // the session.
    NoteDroppedError("TVODRemoteSessionManager::CloseStore");
  }
  StoreManagers().RemoveObject(StoreManager);
  delete StoreManager;
  StoreManager = nullptr;
}

std::u16string TVODRemoteSessionManager::GetRemoteServerName() {
  // A request without arguments: nothing is written between opening the frame and running it, and
  // the reply holds a single string.
  TVODRemoteExchange Exchange(*this, 300);
  Exchange.Run(u"");
  std::u16string Result;
  Exchange.In().ReadString(Result);
  return Result;
}

std::u16string TVODRemoteSessionManager::GetRemoteServerDescription() {
  TVODRemoteExchange Exchange(*this, 301);
  Exchange.Run(u"");
  std::u16string Result;
  Exchange.In().ReadString(Result);
  return Result;
}

double TVODRemoteSessionManager::GetRemoteDateTime() {
  TVODRemoteExchange Exchange(*this, 303);
  Exchange.Run(u"");
  return Exchange.In().ReadDouble();
}

double TVODRemoteSessionManager::GetRemoteUTCDateTime() {
  TVODRemoteExchange Exchange(*this, 304);
  Exchange.Run(u"");
  return Exchange.In().ReadDouble();
}

void TVODRemoteSessionManager::CallServerProcedure(const std::u16string& ProcedureName) {
  TVODRemoteExchange Exchange(*this, vod_function::UserDefinedRequest);
  Exchange.Out().WriteString(ProcedureName);
  // The parameters follow the name in the same frame. If the procedure fails, Run throws and the
  // caller's parameter values stay as they were.
  FParamValues->Save(Exchange.Out());
  Exchange.Run(ProcedureName);
  FParamValues->LoadOutputParams(Exchange.In());
}

// --- one exchange ------------------------------------------------------------------

TVODRemoteExchange::TVODRemoteExchange(TVODRemoteSessionManager& Session, int32_t Code, bool CheckConnection)
    : FSession(&Session) {
  // The lock is held until this object is destroyed, so other threads wait for its whole scope and
  // not just for Run. Keep that scope short.
  FSession->Lock(FSession->FLockWaitCount, kLockRetryDelay);
  FLocked = true;
  try {
    if (CheckConnection) FSession->CheckConnected();
    if (!FSession->FCommsManager) FSession->ConnectError(u"The session is not open");
    FRequest = FSession->FCommsManager->GetNewRequest();
    FRequest->StartWriting(Code);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the lock has to be released here.
    FSession->Unlock();
    FLocked = false;
    throw;
  }
}

TVODRemoteExchange::~TVODRemoteExchange() {
  // The frame goes back while the lock is still held, since the comms manager is shared. If the
  // session was closed meanwhile there is no comms manager, and the frame is simply freed.
  if (FRequest && FSession->FCommsManager) FSession->FCommsManager->PutRequest(std::move(FRequest));
  if (FLocked) FSession->Unlock();
}

void TVODRemoteExchange::Run(const std::u16string& TraceText) {
  FRequest->FinishWriting();
  FSession->SendAndReceive(FRequest, TraceText);
  // When this returns without throwing, In stands at the first result field and the caller may
  // start reading.
  FSession->CheckRequestError(*FRequest);
}

// --- the factory -------------------------------------------------------------------

std::unique_ptr<TVODSessionManager> TVODRemoteSessions::CreateRemoteSession(
    TVODEngineManager* EngineManager, const TVODRemoteConnectionSettings& Settings) {
  auto Session = std::make_unique<TVODRemoteSessionManager>(EngineManager);
  Session->Host = Settings.HostName;
  Session->Address = Settings.Address;
  Session->Port = static_cast<uint32_t>(Settings.Port);
  Session->Service = Settings.Service;
  Session->SetEncrypted(Settings.Encrypted);
  Session->SetCompression(Settings.Compression);
  Session->SetTimeout(Settings.Timeout);
  // Before Open there is neither a timer nor a log-in, so these two calls only store their values.
  // Login starts the timer later.
  Session->SetPing(Settings.Ping);
  Session->SetPingInterval(Settings.PingInterval);
  TVODEngineManagerSettings& Own = Session->Settings();
  // These settings can be changed here only because the session has not been opened yet;
  // CheckModify refuses it afterwards.
  Own.SetCharacterSet(Settings.CharacterSet);
  // A value that is not given leaves in force the one taken over from the engine's settings when
  // the session was created.
  if (!Settings.Signature.empty()) Own.SetSignature(Settings.Signature);
  if (!Settings.CommsEncryptionPassword.empty()) Own.SetCommsEncryptionPassword(Settings.CommsEncryptionPassword);
  // The session is returned configured but not connected; opening it and logging in are left to
  // the caller.
  return Session;
}
