/*
 * Ties a client's session to the connection thread that serves it and undoes that tie without
 * losing the session, so that a dropped client can come back to it. Connect copies the client's
 * details from the thread and takes over the thread's link; Disconnect undoes this in a fixed
 * order. The open, login, logout and close steps run the inherited operation and then raise an
 * event on the engine manager. Client handles live in a map owned by the session and are checked
 * against the live objects again at lookup. System and job sessions take their user straight from
 * the configuration.
 */
#include "engine/remote/server_sessions.h"

#include <sys/random.h>

#include <cerrno>
#include <climits>

#include "engine/catalog/users.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/base/function_codes.h"
#include "engine/managers/base/handle_managers.h"
#include "engine/managers/base/log_event.h"
#include "engine/managers/run_finally.h"
#include "engine/remote/server_engine_manager.h"
#include "engine/remote/server_thread.h"

namespace {

// 128 bits from the kernel's generator as 32 hex digits: the id is the
// only proof a reconnecting client gives, so it must not be guessable from
// anything else the server hands out.
std::u16string NewSessionSecret() {
  uint8_t Bytes[16];
  size_t Done = 0;
  // getrandom may hand back fewer bytes than asked for, or be interrupted by a signal, so the loop
  // continues where it stopped: after 10 bytes the next call fills the remaining 6.
  while (Done < sizeof(Bytes)) {
    const ssize_t Got = ::getrandom(Bytes + Done, sizeof(Bytes) - Done, 0);
    if (Got < 0) {
      if (errno == EINTR) continue;
      throw EVODException(9999, u"No random numbers are available for a session ID");
    }
    Done += static_cast<size_t>(Got);
  }
  std::u16string Result;
  for (uint8_t B : Bytes) Result += ByteToHexText(B);
  return Result;
}

}  // namespace

// ----- TVODServerSessionManager

TVODServerSessionManager::TVODServerSessionManager(TVODServerEngineManager* EngineManagerToUse, bool AcquireLock)
    : TVODMixedSessionManager(EngineManagerToUse, AcquireLock, true),
      FServerEngineManager(EngineManagerToUse),
      FCreated(CurrentTimeStampValue(false)) {}

// ----- TVODServerUserSessionManager

TVODServerUserSessionManager::TVODServerUserSessionManager(TVODServerEngineManager* EngineManagerToUse,
                                                           bool AcquireLock)
    : TVODServerSessionManager(EngineManagerToUse, AcquireLock), FLastConnected(CurrentTimeStampValue(false)) {
  SetUniqueID(NewSessionSecret());
}

// By the time a destructor runs, the virtual call reaches this class's own Disconnect, so an
// override in a derived class would not take part here.
TVODServerUserSessionManager::~TVODServerUserSessionManager() {
  try {
    Disconnect();
  } catch (...) {
    // A destructor cannot raise; the connection goes with the session.
    NoteDroppedError("TVODServerUserSessionManager::~TVODServerUserSessionManager");
  }
}

void TVODServerUserSessionManager::SessionNotFoundError(int32_t SessionID) {
  throw EVODException(1107, FormatEngineText(u"The session ID %s is no longer present on the server",
                                             {IntToText(SessionID)}));
}

void TVODServerUserSessionManager::CurrentSessionError(int32_t SessionID) {
  throw EVODException(1108, FormatEngineText(u"The current session ID %s cannot be disconnected or removed",
                                             {IntToText(SessionID)}));
}

// Hands out a copy of the shared pointer, so the link and its mutex stay alive for the caller even
// if SetLink replaces FLink meanwhile.
std::shared_ptr<TVODServerConnectionLink> TVODServerUserSessionManager::CurrentLink() const {
  std::lock_guard Guard(FLinkSection);
  return FLink;
}

void TVODServerUserSessionManager::SetLink(std::shared_ptr<TVODServerConnectionLink> Value) {
  std::lock_guard Guard(FLinkSection);
  FLink = std::move(Value);
}

// The two locks are taken one after the other and not nested: FLinkSection is released before
// Link->Section is locked. The result suits a null test or a comparison; code that calls into the
// thread holds Link->Section during the call, as Disconnect and CancelProgress do.
TVODServerThread* TVODServerUserSessionManager::Thread() const {
  std::shared_ptr<TVODServerConnectionLink> Link = CurrentLink();
  if (!Link) return nullptr;
  std::lock_guard Guard(Link->Section);
  return Link->Thread;
}

void TVODServerUserSessionManager::Connect(TVODServerThread& NewThread) {
  // Binding the same thread again changes nothing and raises no second connect event.
  if (Thread() == &NewThread) return;
  NewThread.SessionHandle.store(Handle());
  SetLink(NewThread.Link());
  FAddress = NewThread.ClientAddress;
  FVersion = NewThread.ClientVersion;
  FBuild = NewThread.ClientBuild;
  FClientThreadID = NewThread.ClientThreadID;
  FEncrypted = NewThread.ClientEncrypted;
  FLastConnected = CurrentTimeStampValue(false);
  ResumeEvents();
  // Debugger hooks of an earlier connection name its thread.
  OnDebugNotification = nullptr;
  OnDebugCompletion = nullptr;
  // InitLogEvent reads the address, version, build and encryption from the fields assigned above,
  // so the logging has to come after them.
  if (Initialized()) LogEvent(lcInformation, vod_function::ConnectSession, u"", 0);
  ServerEngineManager()->DoSessionManagerEvent(meConnect, *this);
}

// Without a link it returns at once, so the destructor's call after an explicit disconnect logs
// nothing and raises no second event.
void TVODServerUserSessionManager::Disconnect() {
  std::shared_ptr<TVODServerConnectionLink> Link = CurrentLink();
  if (!Link) return;
  if (Initialized()) {
    try {
      LogEvent(lcInformation, vod_function::DisconnectSession, u"", 0);
    } catch (...) {
      // The connection goes whether or not the log could take the event.
      NoteDroppedError("TVODServerUserSessionManager::Disconnect");
    }
  }
  SuspendEvents();
  {
    std::lock_guard Guard(Link->Section);
    // The pointer is null when the connection ended first and cleared it; the session's own side
    // is still tidied up below.
    if (Link->Thread != nullptr) {
      // The thread forgets this session only (it may be bound anew), and
      // before its connection closes: a thread woken by the close must not
      // find the session still its own and end it again, perhaps after a
      // reconnection has bound it to another connection.
      int32_t Expected = Handle();
      // Clears the thread's handle only if it still names this session: with Handle() 7, a thread
      // holding 7 goes to 0, while one already holding 9 keeps 9.
      Link->Thread->SessionHandle.compare_exchange_strong(Expected, 0);
      Link->Thread->CloseConnection();
    }
  }
  SetLink(nullptr);
  // Stamped at the end of the connection, so the sweep counts the time since the disconnect and
  // not since the connect.
  FLastConnected = CurrentTimeStampValue(false);
  // Cleared only now, because the disconnect event logged above still reports whether the
  // connection was encrypted.
  FEncrypted = false;
  ServerEngineManager()->DoSessionManagerEvent(meDisconnect, *this);
}

void TVODServerUserSessionManager::Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
                                        const std::u16string& SessionDescription) {
  TVODServerSessionManager::Open(SessionProcessName, SessionName, SessionDescription);
  ServerEngineManager()->DoSessionManagerEvent(meOpen, *this);
}

void TVODServerUserSessionManager::Close() {
  // Unlike in Open and Login, the event is the second step of RunFinally, so listeners hear of the
  // close even when the inherited Close throws.
  RunFinally([&] { TVODServerSessionManager::Close(); },
          [&] { ServerEngineManager()->DoSessionManagerEvent(meClose, *this); });
}

void TVODServerUserSessionManager::Login(const std::u16string& UserName, const std::u16string& Password) {
  TVODServerSessionManager::Login(UserName, Password);
  ServerEngineManager()->DoSessionManagerEvent(meLogin, *this);
}

void TVODServerUserSessionManager::Logout() {
  // A session without a user skips the event too, so listeners get no meLogout without a login
  // before it.
  if (!LoggedIn()) return;
  TVODServerSessionManager::Logout();
  ServerEngineManager()->DoSessionManagerEvent(meLogout, *this);
}

void TVODServerUserSessionManager::CancelProgress() {
  // Called from another connection's thread: only wakes this connection,
  // whose own thread then ends it, so the running operation's next
  // progress callback fails and stops it.
  std::shared_ptr<TVODServerConnectionLink> Link = CurrentLink();
  if (!Link) return;
  // Holding Section keeps the thread from clearing its pointer between the test and the call. The
  // session's link and the thread's SessionHandle are left as they are.
  std::lock_guard Guard(Link->Section);
  if (Link->Thread != nullptr) Link->Thread->CloseConnection();
}

void TVODServerUserSessionManager::InitLogEvent() {
  TVODServerSessionManager::InitLogEvent();
  TVODLogEvent& E = *Event();
  E.ThreadID = FClientThreadID;
  E.Address = FAddress;
  E.Encrypted = FEncrypted;
  // Connecting, reconnecting and disconnecting are the client's events: the
  // log says which client (its version and build) it was.
  if (E.FunctionCode == vod_function::ConnectSession || E.FunctionCode == vod_function::ReconnectSession ||
      E.FunctionCode == vod_function::DisconnectSession) {
    // FVersion is a scaled integer: 21000 is logged as 2.1.
    E.Version = Currency::FromRaw(FVersion);
    E.Build = FBuild;
  }
}

void TVODServerUserSessionManager::DisconnectServerSession(int32_t SessionID) {
  // The session's own handle is refused before the engine manager is asked. Both error methods
  // throw, so a normal return means the other session was found.
  if (SessionID == Handle()) CurrentSessionError(SessionID);
  if (!ServerEngineManager()->DisconnectServerSession(SessionID)) SessionNotFoundError(SessionID);
}

void TVODServerUserSessionManager::RemoveServerSession(int32_t SessionID) {
  if (SessionID == Handle()) CurrentSessionError(SessionID);
  if (!ServerEngineManager()->RemoveServerSession(SessionID)) SessionNotFoundError(SessionID);
}

// For a disconnected session Encrypted is false, while Address still shows where the last
// connection came from.
bool TVODServerUserSessionManager::GetServerSessionInfo(TVODServerSessionInfo& Info) {
  Info.Created = Created();
  Info.LastConnected = FLastConnected;
  Info.Connected = Connected();
  Info.Encrypted = FEncrypted;
  Info.Address = FAddress;
  return true;
}

// Numbers run upwards from the last one given, so a freed handle is not handed out again at once.
// After INT32_MAX the search restarts at 1 and skips handles in use: with 1 and 2 taken the result
// is 3. Zero is not given out, which lets OwnerHandle 0 mean "no owner".
int32_t TVODServerUserSessionManager::AddClientHandle(TVODClientHandleKind Kind, TVODDatabaseManager& Database,
                                                     TVODHandleObject& Object, int32_t OwnerHandle) {
  if (FLastClientHandle == INT32_MAX) FLastClientHandle = 0;
  int32_t Handle = FLastClientHandle + 1;
  while (FClientHandles.count(Handle) != 0) ++Handle;
  FLastClientHandle = Handle;
  // Handles are stored beside the raw pointers so that FindClientHandle can look an object up and
  // compare addresses before it uses the pointer.
  FClientHandles[Handle] =
      ClientHandle{Kind, Database.Handle(), &Database, Object.Handle(), &Object, OwnerHandle, nullptr};
  return Handle;
}

// A wrong kind gives null but keeps the entry; an entry whose object is no longer held where it
// was found is erased as well.
TVODHandleObject* TVODServerUserSessionManager::FindClientHandle(int32_t Handle, TVODClientHandleKind Kind,
                                                                 TVODDatabaseManager** Database) {
  auto It = FClientHandles.find(Handle);
  if (It == FClientHandles.end() || It->second.Kind != Kind) return nullptr;
  ClientHandle& Entry = It->second;
  const auto Drop = [&]() -> TVODHandleObject* {
    FClientHandles.erase(It);
    return nullptr;
  };
  // This check comes first because the code below calls through Entry.Database.
  if (DatabaseManagers().FindObject(Entry.DatabaseHandle) != Entry.Database) return Drop();
  if (Entry.OwnerHandle != 0) {
    auto Owner = FClientHandles.find(Entry.OwnerHandle);
    // A result cursor counts only while it is its owner's latest result: once a statement runs
    // again and SetClientResult stores the new cursor, the handle of the earlier one is dropped
    // here.
    if (Owner == FClientHandles.end() || Owner->second.LastResult != Entry.Object) return Drop();
    TVODHandleObject* OwnerObject = FindClientHandle(Entry.OwnerHandle, Owner->second.Kind);
    if (OwnerObject == nullptr) return Drop();
    // The recursive call can erase entries, so the iterator is taken afresh before it is read.
    It = FClientHandles.find(Handle);
    if (It == FClientHandles.end()) return nullptr;
  } else {
    TVODHandleObjects* List = nullptr;
    switch (Entry.Kind) {
      case hkCursor: List = &Entry.Database->Cursors(); break;
      case hkStatement: List = &Entry.Database->StatementManagers(); break;
      case hkProcedure: List = &Entry.Database->ProcedureManagers(); break;
      case hkScript: List = &Entry.Database->ScriptManagers(); break;
    }
    // Comparing the object as well as the number refuses a local handle that now belongs to
    // another object.
    if (List->FindObject(Entry.LocalHandle) != Entry.Object) return Drop();
  }
  if (Database != nullptr) *Database = It->second.Database;
  return It->second.Object;
}

void TVODServerUserSessionManager::RemoveClientHandle(int32_t Handle) { FClientHandles.erase(Handle); }

void TVODServerUserSessionManager::SetClientResult(int32_t OwnerHandle, TVODHandleObject* Result) {
  auto It = FClientHandles.find(OwnerHandle);
  if (It != FClientHandles.end()) It->second.LastResult = Result;
}

// ----- TVODServerSystemSessionManager

void TVODServerSystemSessionManager::LoginSystemUser() {
  ConfigManager()->BeginRead();
  RunFinally([&] { SetCurrentUser(Config()->SystemUser()); }, [&] { ConfigManager()->EndRead(); });
}

void TVODServerSystemSessionManager::LogoutSystemUser() { SetCurrentUser(nullptr); }

void TVODServerSystemSessionManager::LoginJobUser(const std::u16string& UserName) {
  ConfigManager()->BeginRead();
  RunFinally(
      [&] {
        // dynamic_cast of null is null, so an unknown name and an object that is not a TVODUser
        // end in the same error.
        auto* User = dynamic_cast<TVODUser*>(Config()->Users().FindByName(UserName, false));
        if (User == nullptr) LoginError(u"The user name or password is incorrect");
        SetCurrentUser(User);
      },
      [&] { ConfigManager()->EndRead(); });
  // Raised after the configuration's read lock is given back, and only if the user was found.
  ServerEngineManager()->DoSessionManagerEvent(meLogin, *this);
}

void TVODServerSystemSessionManager::LogoutJobUser() {
  SetCurrentUser(nullptr);
  ServerEngineManager()->DoSessionManagerEvent(meLogout, *this);
}

void TVODServerSystemSessionManager::SessionNotFoundError(int32_t SessionID) {
  throw EVODException(1107, FormatEngineText(u"The session ID %s is no longer present on the server",
                                             {IntToText(SessionID)}));
}

// Has no check for its own handle, unlike the user session's version.
void TVODServerSystemSessionManager::DisconnectServerSession(int32_t SessionID) {
  if (!ServerEngineManager()->DisconnectServerSession(SessionID)) SessionNotFoundError(SessionID);
}

void TVODServerSystemSessionManager::RemoveServerSession(int32_t SessionID) {
  if (!ServerEngineManager()->RemoveServerSession(SessionID)) SessionNotFoundError(SessionID);
}

// ----- TVODServerJobSessionManager

void TVODServerJobSessionManager::Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
                                       const std::u16string& SessionDescription) {
  // Together with LoginJobUser and LogoutJobUser this gives a job the event order open, login,
  // logout, close.
  TVODServerSystemSessionManager::Open(SessionProcessName, SessionName, SessionDescription);
  ServerEngineManager()->DoSessionManagerEvent(meOpen, *this);
}

void TVODServerJobSessionManager::Close() {
  RunFinally([&] { TVODServerSystemSessionManager::Close(); },
          [&] { ServerEngineManager()->DoSessionManagerEvent(meClose, *this); });
}
