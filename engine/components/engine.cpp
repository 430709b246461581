/*
 * Runs the database engine that the components share, and converts values to and from SQL text.
 * Each TVODEngine is a thin counted front to one TVODEngineInstance, which owns the engine
 * manager, the property values and the list of sessions. Property setters store values while the
 * engine is stopped, and Start copies them into the manager just before opening it; Stop
 * disconnects the sessions before closing it. When the manager is a server one, its callbacks are
 * translated here and passed to the handlers the host assigned. A default engine and a default
 * session are made on first demand and last until FreeDefaultComponents.
 */
#include "engine/components/engine.h"
#include "engine/execution/engine_execution.h"

#include <algorithm>

#include "engine/components/server_procedure.h"
#include "engine/components/session.h"
#include "engine/components/vod_error.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/remote/remote_session.h"
#include "engine/remote/server_engine_manager.h"
#include "engine/remote/server_sessions.h"
#include "engine/remote/server_thread.h"
#include "platform/rtl/exception.h"

namespace {

// The instance lives as long as gEngineCount is above zero: the first TVODEngine makes it and the
// last one destroys it. These are plain variables with no lock of their own, so engines and
// default components should be made and freed by one thread at a time.
TVODEngineInstance* gInstance = nullptr;
int32_t gEngineCount = 0;
TVODEngine* gDefaultEngine = nullptr;
TVODSession* gDefaultSession = nullptr;

QString Q(const std::u16string& Text) { return QString::fromStdU16String(Text); }

// Passwords and signatures ignore trailing blanks, as the engine does when
// it digests them.
QString WithoutTrailingBlanks(const QString& Text) {
  // Strips spaces but not tabs or other white space: "ab  " gives "ab", and a text of nothing but
  // spaces gives an empty one, as End stops at 0. FindSession compares session names through this
  // too.
  qsizetype End = Text.size();
  while (End > 0 && Text[End - 1] == QLatin1Char(' ')) --End;
  return Text.left(End);
}

[[noreturn]] void BadText(const char16_t* Message) { throw EConvertError(Message); }

// One step of a start: a setting's name and how it is written.
struct StartStep {
  // StartSettingNames hands this pointer out as it is, so it has to be a string literal or
  // something else that outlives the caller.
  const char* Name;
  // A plain function pointer, which the lambdas of VOD_STEP convert to because they capture
  // nothing. A step can therefore work from P and S alone.
  void (*Apply)(const TVODEngineProperties& P, TVODEngineManagerSettings& S);
};

// The setting's name is typed by hand next to its call, so keep the two alike when adding a step.
// A comma in BODY has to stand inside parentheses, or the preprocessor takes it for another macro
// argument.
#define VOD_STEP(NAME, BODY) \
  { NAME, [](const TVODEngineProperties& P, TVODEngineManagerSettings& S) { BODY; } }

// Applied from top to bottom by CopySettings, and listed in the same order by StartSettingNames.
// LogCategories turns a set into bits: information with error gives 1 | 4 = 5, and an empty set
// gives 0. A property without a step here, or a line in CopyServerSettings, does not reach the
// manager at start.
const StartStep kStartSteps[] = {
    VOD_STEP("Signature", S.SetSignature(ToU16(P.Signature))),
    VOD_STEP("EncryptionPassword", S.SetEncryptionPassword(ToU16(P.EncryptionPassword))),
    VOD_STEP("CommsEncryptionPassword", S.SetCommsEncryptionPassword(ToU16(P.EncryptionPassword))),
    VOD_STEP("LargeFileSupport", S.SetLargeFileSupport(P.LargeFileSupport)),
    VOD_STEP("ExclusiveFileAccess", S.SetExclusiveFileAccess(P.ExclusiveFileAccess)),
    VOD_STEP("CharacterSet", S.SetCharacterSet(P.CharacterSet == csUnicode ? 1 : 0)),
    VOD_STEP("StandardNullBehavior", S.SetStandardNullBehavior(P.StandardNullBehavior)),
    VOD_STEP("ConfigMemory", S.SetConfigMemory(P.ConfigMemory)),
    VOD_STEP("ConfigPath", S.SetConfigPath(ToU16(P.ConfigPath))),
    VOD_STEP("ConfigName", S.SetConfigName(ToU16(P.ConfigName))),
    VOD_STEP("ConfigExtension", S.SetConfigExtension(ToU16(P.ConfigExtension))),
    VOD_STEP("LockExtension", S.SetLockExtension(ToU16(P.LockExtension))),
    VOD_STEP("LogExtension", S.SetLogExtension(ToU16(P.LogExtension))),
    VOD_STEP("MaximumLogFileSize", S.SetMaximumLogFileSize(P.MaxLogFileSize)),
    VOD_STEP("LogCategories", S.SetLogCategories((P.LogCategories.Contains(lcInformation) ? 1 : 0) |
                                                 (P.LogCategories.Contains(lcWarning) ? 2 : 0) |
                                                 (P.LogCategories.Contains(lcError) ? 4 : 0))),
    VOD_STEP("CatalogName", S.SetCatalogName(ToU16(P.CatalogName))),
    VOD_STEP("CatalogExtension", S.SetCatalogExtension(ToU16(P.CatalogExtension))),
    VOD_STEP("BackupExtension", S.SetBackupExtension(ToU16(P.BackupExtension))),
    VOD_STEP("UpdateExtension", S.SetUpdateExtension(ToU16(P.UpdateExtension))),
    VOD_STEP("RowExtension", S.SetRowExtension(ToU16(P.TableExtension))),
    VOD_STEP("IndexExtension", S.SetIndexExtension(ToU16(P.TableIndexExtension))),
    VOD_STEP("BlobExtension", S.SetBlobExtension(ToU16(P.TableBlobExtension))),
    VOD_STEP("PublishExtension", S.SetPublishExtension(ToU16(P.TablePublishExtension))),
    VOD_STEP("TempTablesPath", S.SetTempTablesPath(ToU16(P.TempTablesPath))),
    VOD_STEP("ShowPasswords", S.SetShowPasswords(P.ShowUserPasswords)),
    VOD_STEP("ShowCatalogInfo", S.SetShowCatalogInfo(P.ShowDatabaseCatalogInfo)),
    VOD_STEP("CacheModuleDLLs", S.SetCacheModuleDLLs(P.CacheModules)),
};

#undef VOD_STEP

}  // namespace

// When set, it decides the manager for both the constructor and SetEngineType, whatever the engine
// type. The constructor reads it once, so it has to be in place before the first TVODEngine is
// made.
std::function<std::unique_ptr<TVODEngineManager>()> TVODEngineInstance::EngineManagerFactory;

// ----- TVODEngineInstance

TVODEngineInstance::TVODEngineInstance()
    : FExecution(std::make_unique<TVODEngineExecution>()), FRemoteSessions(std::make_unique<TVODRemoteSessions>()) {
  FHandle = EngineManagerFactory ? EngineManagerFactory() : std::make_unique<TVODEngineManager>();
  // The manager gets raw pointers; the execution and the remote session factory stay owned by this
  // instance, which lets SetEngineType hand the same two objects to a new manager.
  FHandle->SetLocalExecution(FExecution.get());
  FHandle->SetRemoteSessionFactory(FRemoteSessions.get());
  BindServerEvents();
  // Comes after the manager exists, because the starting property values are read out of it.
  Reset();
}

// Shuts the engine down first, then tells the sessions that it is gone, and destroys the ones it
// owns last. An exception from Stop is swallowed since letting it leave a destructor would end the
// process.
TVODEngineInstance::~TVODEngineInstance() {
  try {
    Stop();
  } catch (...) {
    // Nothing can be reported while the process lets go of the engine.
    NoteDroppedError("TVODEngineInstance::~TVODEngineInstance");
  }
  // The loop works on a copy, so the lock is not held while EngineGone runs and changes to
  // FSessions in the meantime do not disturb the iteration. Going backwards takes the latest
  // session first, as Stop does.
  std::vector<TVODSession*> Left;
  {
    std::lock_guard Guard(FSessionSection);
    Left = FSessions;
  }
  // Sessions the engine made die with it; the others only forget it.
  for (auto It = Left.rbegin(); It != Left.rend(); ++It) (*It)->EngineGone();
  FOwnedSessions.clear();
}

TVODEngineInstance* TVODEngineInstance::Current() { return gInstance; }

// Takes names, extensions, passwords and the log size limit from the manager's own settings, so
// its defaults are written in one place. What is not assigned here, such as ConfigPath and the
// flags, gets the initial value in TVODEngineProperties. The temporary path comes from the
// environment, not from the settings.
void TVODEngineInstance::Reset() {
  TVODEngineManagerSettings& S = FHandle->Settings();
  TVODEngineProperties P;
  P.Signature = Q(S.Signature());
  P.EncryptionPassword = Q(S.EncryptionPassword());
  P.ServerEncryptionPassword = Q(S.CommsEncryptionPassword());
  P.ConfigName = Q(S.ConfigName());
  P.ConfigExtension = Q(S.ConfigExtension());
  P.LockExtension = Q(S.LockExtension());
  P.LogExtension = Q(S.LogExtension());
  P.MaxLogFileSize = S.MaximumLogFileSize();
  P.CatalogName = Q(S.CatalogName());
  P.CatalogExtension = Q(S.CatalogExtension());
  P.BackupExtension = Q(S.BackupExtension());
  P.UpdateExtension = Q(S.UpdateExtension());
  P.TableExtension = Q(S.RowExtension());
  P.TableIndexExtension = Q(S.IndexExtension());
  P.TableBlobExtension = Q(S.BlobExtension());
  P.TablePublishExtension = Q(S.PublishExtension());
  P.TempTablesPath = Q(FHandle->Environment().TempDirectory());
  FProperties = std::move(P);
}

void TVODEngineInstance::StartedError() {
  ComponentError(QStringLiteral("Cannot perform this operation when the engine has been started"));
}

void TVODEngineInstance::NotStartedError() {
  ComponentError(QStringLiteral("Cannot perform this operation when the engine has not been started"));
}

// The setters call this before they assign, so a refused change leaves the property as it was.
void TVODEngineInstance::CheckStopped() {
  if (Active()) StartedError();
}

// The Field argument is a pointer to member, which lets one body serve many properties. Equality
// is tested before the engine's state, so assigning the present value again is accepted even while
// the engine runs; a real change then raises an error.
void TVODEngineInstance::SetText(QString TVODEngineProperties::*Field, const QString& Value) {
  if (FProperties.*Field == Value) return;
  CheckStopped();
  FProperties.*Field = Value;
}

// Values that differ by trailing blanks alone count as the same: with "key" stored, assigning "key
// " changes nothing and is accepted on a running engine.
void TVODEngineInstance::SetSecret(QString TVODEngineProperties::*Field, const QString& Value) {
  if (WithoutTrailingBlanks(FProperties.*Field) == WithoutTrailingBlanks(Value)) return;
  CheckStopped();
  FProperties.*Field = Value;
}

// Stores the extension with its leading dot: "dat" becomes ".dat", and ".dat" stays as it is. An
// empty value keeps the old extension, but on a running engine it still raises the error, because
// the state is checked first.
void TVODEngineInstance::SetExtension(QString TVODEngineProperties::*Field, const QString& Value) {
  if (FProperties.*Field == Value) return;
  CheckStopped();
  if (Value.isEmpty()) return;
  FProperties.*Field = Value.startsWith(QLatin1Char('.')) ? Value : QLatin1Char('.') + Value;
}

void TVODEngineInstance::SetFlag(bool TVODEngineProperties::*Field, bool Value) {
  if (FProperties.*Field == Value) return;
  CheckStopped();
  FProperties.*Field = Value;
}

// Too small a value is raised to Minimum instead of being refused: with a Minimum of 1, assigning
// 0 stores 1.
void TVODEngineInstance::SetNumber(int32_t TVODEngineProperties::*Field, int32_t Value, int32_t Minimum) {
  if (FProperties.*Field == Value) return;
  CheckStopped();
  FProperties.*Field = std::max(Value, Minimum);
}

void TVODEngineInstance::SetCharacterSet(TVODCharacterSet Value) {
  if (FProperties.CharacterSet == Value) return;
  CheckStopped();
  FProperties.CharacterSet = Value;
}

void TVODEngineInstance::SetLogCategories(TVODLogCategories Value) {
  if (FProperties.LogCategories == Value) return;
  CheckStopped();
  FProperties.LogCategories = Value;
}

// Swaps the manager for one of the new type. The new one knows nothing of the old one's
// connections, so the execution, the session factory and the server callbacks are attached again.
// FProperties is kept, and its values reach the new manager at the next start.
void TVODEngineInstance::SetEngineType(TVODEngineType Value) {
  if (FProperties.EngineType == Value) return;
  CheckStopped();
  // The new manager is made before the old one is let go, so if making it throws, the old manager
  // and the old EngineType both stay.
  FHandle = MakeEngineManager(Value);
  FHandle->SetLocalExecution(FExecution.get());
  FHandle->SetRemoteSessionFactory(FRemoteSessions.get());
  BindServerEvents();
  FProperties.EngineType = Value;
}

// ----- server engine: the manager a server engine runs on and its settings
std::unique_ptr<TVODEngineManager> TVODEngineInstance::MakeEngineManager(TVODEngineType Type) {
  if (EngineManagerFactory) return EngineManagerFactory();
  if (Type == etServer) return std::make_unique<TVODServerEngineManager>();
  return std::make_unique<TVODEngineManager>();
}

// Does nothing unless the manager is a server one; the type of the object decides, not the
// EngineType property, since EngineManagerFactory may have made something else.
void TVODEngineInstance::CopyServerSettings() {
  auto* Server = dynamic_cast<TVODServerEngineManager*>(FHandle.get());
  if (Server == nullptr) return;
  const TVODEngineProperties& P = FProperties;
  const auto List = [](const QStringList& Items) {
    std::vector<std::u16string> Result;
    for (const QString& Item : Items) Result.push_back(ToU16(Item));
    return Result;
  };
  Server->Name = ToU16(P.ServerName);
  Server->Description = ToU16(P.ServerDescription);
  Server->Address = ToU16(P.ServerAddress);
  // Negative numbers are cut off before the cast to unsigned, where -1 would turn into 4294967295.
  // The thread cache size and the session timeout are kept at 1 or more in the same way.
  Server->Port = static_cast<uint32_t>(std::max(0, P.ServerPort));
  Server->ThreadCacheSize = static_cast<uint32_t>(std::max(1, P.ServerThreadCacheSize));
  Server->EncryptedOnly = P.ServerEncryptedOnly;
  Server->Timeout = static_cast<uint32_t>(std::max(1, P.ServerSessionTimeout));
  Server->DeadSessionInterval = P.ServerDeadSessionInterval;
  Server->DeadSessionExpiration = P.ServerDeadSessionExpiration;
  Server->MaxDeadSessions = P.ServerMaxDeadSessions;
  Server->MaxLoginConnections = P.ServerMaxLoginConnections;
  Server->LoginTimeout = P.ServerLoginTimeout;
  Server->AuthorizedAddresses = List(P.ServerAuthorizedAddresses);
  Server->BlockedAddresses = List(P.ServerBlockedAddresses);
  Server->RunJobs = P.ServerRunJobs;
  Server->JobRunCategory = ToU16(P.ServerJobCategory);
  Server->Tracing = ServerTrace;
  // Replaces what the CommsEncryptionPassword start step wrote from EncryptionPassword. The
  // server's own password wins because CopySettings calls this method after the steps.
  Server->Settings().SetCommsEncryptionPassword(ToU16(P.ServerEncryptionPassword));
}
namespace {

// A server's procedure request as the component's wrapper takes it.
class ServerProcedureRequest : public TVODServerProcedureRequest {
 public:
  // An adapter that holds a reference and owns nothing, so it must not outlive the procedure it
  // wraps. BindServerEvents makes it on the stack for the length of one call. ParamValues passes
  // the procedure's own values through, so changes made by the handler land there directly.
  explicit ServerProcedureRequest(TVODServerEngineManagerProcedure& Procedure) : FProcedure(Procedure) {}
  QString ProcedureName() override { return Q(FProcedure.Name()); }
  TVODParamValues& ParamValues() override { return FProcedure.ParamValues(); }
  void SendProgress(int32_t PercentDone, bool& Continue) override { FProcedure.SendProgress(PercentDone, Continue); }
  void SendStatusMessage(const QString& StatusMsg) override { FProcedure.SendStatusMessage(ToU16(StatusMsg)); }
  void SendLogMessage(const QString& LogMsg) override { FProcedure.SendLogMessage(ToU16(LogMsg)); }

 private:
  TVODServerEngineManagerProcedure& FProcedure;
};

// BindServerEvents casts one enumeration to the other by number. Should the values drift apart,
// the build stops here rather than handlers being told of the wrong event.
static_assert(static_cast<int>(meOpen) == seOpen && static_cast<int>(meConnect) == seConnect &&
              static_cast<int>(meLogin) == seLogin && static_cast<int>(meLogout) == seLogout &&
              static_cast<int>(meDisconnect) == seDisconnect && static_cast<int>(meClose) == seClose);

// Copies the session's state into a plain value for the handler. Only user sessions carry
// connection details; for another kind of manager the session is reported as connected, with a
// zero LastConnected time.
TVODServerSession ServerSessionOf(TVODServerSessionManager& Manager) {
  TVODServerSession Session;
  Session.ID = Manager.Handle();
  Session.Name = Q(Manager.Name());
  Session.Description = Q(Manager.Description());
  Session.UserName = Q(Manager.CurrentUserName());
  Session.ProcessName = Q(Manager.ProcessName());
  Session.Created = TimeStampValueToDateTime(Manager.Created());
  if (auto* User = dynamic_cast<TVODServerUserSessionManager*>(&Manager)) {
    Session.LastConnected = TimeStampValueToDateTime(User->LastConnected());
    Session.Connected = User->Connected();
    Session.Encrypted = User->Encrypted();
    Session.Address = Q(User->Address());
  } else {
    Session.LastConnected = TDateTime(0);
    Session.Connected = true;
  }
  return Session;
}

}  // namespace

// Has to run for each new manager, as the callbacks live in the manager and not in this instance.
// They capture this, and do nothing for a manager that is not a server.
void TVODEngineInstance::BindServerEvents() {
  auto* Server = dynamic_cast<TVODServerEngineManager*>(FHandle.get());
  if (Server == nullptr) return;
  Server->OnSessionManagerEvent = [this](TVODServerSessionManagerEventType Type, TVODServerSessionManager& Manager) {
    {
      // Asks first whether there is a handler, so that no session snapshot is built for nobody.
      // DoServerSessionEvent looks again, since the handler may be replaced once this lock is
      // released. UserObject is passed by reference, so what the handler stores in it stays with
      // the session manager.
      std::lock_guard Guard(FServerEventSection);
      if (!FOnServerSessionEvent.Handler) return;
    }
    // The two enumerations name the same six events in the same order.
    DoServerSessionEvent(static_cast<TVODServerSessionEventType>(Type), ServerSessionOf(Manager), Manager.UserObject);
  };
  Server->OnSessionManagerLoginEvent = [this](const std::u16string& UserName, const std::u16string& Password,
                                              bool& Allowed, int32_t ClientBuild, int64_t ClientVersion,
                                              int32_t ClientThreadID, const std::u16string& ClientProcessName) {
    // The answer can turn Allowed to false but does not set it to true, so a refusal the manager
    // has already made still stands.
    if (!DoServerSessionLogin(Q(UserName), Q(Password), Q(ClientProcessName), ClientThreadID,
                              Currency::FromRaw(ClientVersion), ClientBuild))
      Allowed = false;
  };
  Server->OnServerEngineManagerProcedureEvent = [this](TVODServerEngineManagerProcedure& Procedure) {
    ServerProcedureRequest Request(Procedure);
    DoServerProcedure(Request);
  };
}

// The sender and its handler change together under the lock, so a server thread cannot pair one
// engine with another's handler. There is one slot for the whole instance: a second TVODEngine
// that assigns a handler replaces the first one's. The engine need not be stopped for this.
void TVODEngineInstance::SetOnServerSessionEvent(TVODEngine* Sender, TVODServerSessionEvent Handler) {
  std::lock_guard Guard(FServerEventSection);
  FOnServerSessionEvent = {Sender, std::move(Handler)};
}

void TVODEngineInstance::SetOnServerSessionLogin(TVODEngine* Sender, TVODServerSessionLoginEvent Handler) {
  std::lock_guard Guard(FServerEventSection);
  FOnServerSessionLogin = {Sender, std::move(Handler)};
}

void TVODEngineInstance::SetOnServerProcedure(TVODEngine* Sender, TVODEngineServerProcedureEvent Handler) {
  std::lock_guard Guard(FServerEventSection);
  FOnServerProcedure = {Sender, std::move(Handler)};
}

// Each runs a copy of the handler taken under the lock, so the host may
// assign another while a server thread is in the old one.
void TVODEngineInstance::DoServerSessionEvent(TVODServerSessionEventType EventType, const TVODServerSession& Session,
                                              void*& UserObject) {
  ServerHandler<TVODServerSessionEvent> Event;
  {
    std::lock_guard Guard(FServerEventSection);
    Event = FOnServerSessionEvent;
  }
  if (Event.Handler) Event.Handler(Event.Sender, EventType, Session, UserObject);
}

bool TVODEngineInstance::DoServerSessionLogin(const QString& UserName, const QString& UserPassword,
                                              const QString& ProcessName, int32_t ThreadID, Currency ReleaseNumber,
                                              int32_t BuildNumber) {
  ServerHandler<TVODServerSessionLoginEvent> Event;
  {
    std::lock_guard Guard(FServerEventSection);
    Event = FOnServerSessionLogin;
  }
  // The default when there is no handler, and also the value a handler starts from: it has to set
  // AllowLogin to false to refuse.
  bool AllowLogin = true;
  if (Event.Handler)
    Event.Handler(Event.Sender, UserName, UserPassword, ProcessName, ThreadID, ReleaseNumber, BuildNumber, AllowLogin);
  return AllowLogin;
}

void TVODEngineInstance::DoServerProcedure(TVODServerProcedureRequest& Request) {
  ServerHandler<TVODEngineServerProcedureEvent> Event;
  {
    std::lock_guard Guard(FServerEventSection);
    Event = FOnServerProcedure;
  }
  if (!Event.Handler) return;
  // The callback refers to the local Event by reference, so it is valid only until this method
  // returns.
  RunServerProcedure(Request, [&](TVODServerProcedure& Procedure) { Event.Handler(Event.Sender, Procedure); });
}
// ----- end of server engine

void TVODEngineInstance::SetServerJobCategory(const QString& Value) {
  if (FProperties.ServerJobCategory.compare(Value, Qt::CaseInsensitive) == 0) return;
  CheckStopped();
  FProperties.ServerJobCategory = Value;
}

// Unlike the other setters it does not compare first, so even an unchanged list is refused while
// the engine runs.
void TVODEngineInstance::SetAddresses(QStringList TVODEngineProperties::*Field, const QStringList& Value) {
  CheckStopped();
  FProperties.*Field = Value;
}

std::vector<const char*> TVODEngineInstance::StartSettingNames() {
  std::vector<const char*> Names;
  for (const StartStep& Step : kStartSteps) Names.push_back(Step.Name);
  return Names;
}

void TVODEngineInstance::CopySettings() {
  TVODEngineManagerSettings& Settings = FHandle->Settings();
  for (const StartStep& Step : kStartSteps) Step.Apply(FProperties, Settings);
  CopyServerSettings();
}

void TVODEngineInstance::Fire(const Notify& Event) {
  if (Event.Handler) Event.Handler(Event.Sender);
}

// Asking for the state the engine is already in does nothing and fires no events.
void TVODEngineInstance::SetActive(bool Value) {
  if (Value == Active()) return;
  if (Value)
    Start();
  else
    Stop();
}

// The properties are copied after BeforeStart has fired, so a handler of that event can still
// adjust them for this start. They have to be copied before Open, which is when the manager begins
// to run with them.
void TVODEngineInstance::Start() {
  Fire(BeforeStart);
  try {
    CopySettings();
    FHandle->Open();
    Fire(AfterStart);
  } catch (const std::exception& E) {
    // Listeners were already told that a start was coming, so a failed one is closed off with the
    // pair of stop events before the error goes on to the caller as EVODError.
    Fire(BeforeStop);
    Fire(AfterStop);
    throw EVODError(E);
  }
}

// Stopping a stopped engine does nothing. Sessions are disconnected while the manager is still
// open, the latest first. The list is copied so that the lock is free while they disconnect, in
// case a session calls back into methods that take it.
void TVODEngineInstance::Stop() {
  if (!Active()) return;
  Fire(BeforeStop);
  std::vector<TVODSession*> Sessions;
  {
    std::lock_guard Guard(FSessionSection);
    Sessions = FSessions;
  }
  for (auto It = Sessions.rbegin(); It != Sessions.rend(); ++It) (*It)->SetConnected(false);
  FHandle->Close();
  Fire(AfterStop);
}

// Called as a TVODEngine is destroyed, because the instance may live on for other engines and must
// not keep a pointer to this one. Handlers that belong to other senders are left alone.
void TVODEngineInstance::ForgetSender(TVODEngine* Sender) {
  for (Notify* Event : {&BeforeStart, &AfterStart, &BeforeStop, &AfterStop})
    if (Event->Sender == Sender) *Event = Notify{};
  std::lock_guard Guard(FServerEventSection);
  if (FOnServerSessionEvent.Sender == Sender) FOnServerSessionEvent = {};
  if (FOnServerSessionLogin.Sender == Sender) FOnServerSessionLogin = {};
  if (FOnServerProcedure.Sender == Sender) FOnServerProcedure = {};
}

void TVODEngineInstance::AddSession(TVODSession* Session) {
  std::lock_guard Guard(FSessionSection);
  FSessions.push_back(Session);
}

// A session that is not in the list is ignored. Erasing keeps the order of the rest, which the
// reverse loops of Stop and the destructor depend on.
void TVODEngineInstance::RemoveSession(TVODSession* Session) {
  std::lock_guard Guard(FSessionSection);
  auto It = std::find(FSessions.begin(), FSessions.end(), Session);
  if (It != FSessions.end()) FSessions.erase(It);
}

int32_t TVODEngineInstance::SessionCount() {
  std::lock_guard Guard(FSessionSection);
  return static_cast<int32_t>(FSessions.size());
}

TVODSession* TVODEngineInstance::GetSession(int32_t Index) {
  std::lock_guard Guard(FSessionSection);
  // Throws std::out_of_range for an index past the end. A negative index becomes a huge number in
  // the cast and ends the same way.
  return FSessions.at(static_cast<size_t>(Index));
}

// Ignores case and trailing blanks, so "Sales " finds "SALES"; the first match in list order wins,
// and no match gives null. An empty name means the default session, which is settled before the
// lock is taken because it may have to be created.
TVODSession* TVODEngineInstance::FindSession(const QString& SessionName) {
  if (SessionName.isEmpty()) return DefaultSession();
  std::lock_guard Guard(FSessionSection);
  const QString Wanted = WithoutTrailingBlanks(SessionName);
  for (TVODSession* Session : FSessions)
    if (WithoutTrailingBlanks(Session->SessionName()).compare(Wanted, Qt::CaseInsensitive) == 0) return Session;
  return nullptr;
}

TVODSession* TVODEngineInstance::GetSessionByName(const QString& SessionName) {
  TVODSession* Session = FindSession(SessionName);
  if (Session == nullptr) ComponentError(QStringLiteral("Session name '%1' is not valid").arg(SessionName));
  return Session;
}

void TVODEngineInstance::GetSessionNames(QStringList& List) {
  std::lock_guard Guard(FSessionSection);
  List.clear();
  for (TVODSession* Session : FSessions) List.append(Session->SessionName());
}

// Connects the named session, making it first if there is none. A session made here belongs to the
// instance and is destroyed with it; one that was found keeps its owner.
TVODSession* TVODEngineInstance::OpenSession(const QString& SessionName) {
  TVODSession* Session = FindSession(SessionName);
  if (Session == nullptr) {
    auto Made = std::make_unique<TVODSession>();
    Made->SetSessionName(SessionName);
    Session = Made.get();
    std::lock_guard Guard(FSessionSection);
    FOwnedSessions.push_back(std::move(Made));
  }
  Session->SetConnected(true);
  return Session;
}

// Gives out the lowest free number. With slots true, false, true the result is 1; with true, true
// there is none free, so the result is 2 and the list grows. Number is worked out before
// push_back, which would invalidate the iterator.
int32_t TVODEngineInstance::AllocateSessionNumber() {
  std::lock_guard Guard(FSessionSection);
  auto Free = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
  const auto Number = static_cast<int32_t>(Free - FSessionNumbers.begin());
  if (Free == FSessionNumbers.end())
    FSessionNumbers.push_back(true);
  else
    *Free = true;
  return Number;
}

// The slot is marked free and the list does not shrink, so the other numbers keep their places. A
// number that was never given out is ignored.
void TVODEngineInstance::ReleaseSessionNumber(int32_t Number) {
  std::lock_guard Guard(FSessionSection);
  if (Number >= 0 && static_cast<size_t>(Number) < FSessionNumbers.size())
    FSessionNumbers[static_cast<size_t>(Number)] = false;
}

// ----- TVODEngine

TVODEngine::TVODEngine() {
  if (gEngineCount++ == 0) {
    try {
      gInstance = new TVODEngineInstance();
    } catch (...) {
      // A constructor that throws gets no destructor call, so the count is put back by hand;
      // otherwise the next engine would not try to make the instance again.
      --gEngineCount;
      throw;
    }
  }
}

TVODEngine::~TVODEngine() {
  // Comes before the count is lowered, while the instance is sure to exist if another engine still
  // uses it.
  if (gInstance != nullptr) gInstance->ForgetSender(this);
  if (gDefaultEngine == this) gDefaultEngine = nullptr;
  if (--gEngineCount == 0) {
    TVODEngineInstance* Instance = gInstance;
    delete Instance;
    // Cleared after the delete, not before, so code that runs during the instance's destruction
    // can still reach it through Current().
    gInstance = nullptr;
  }
}

QString TVODEngine::GetTempTablesPath() const { return Q(Handle()->Environment().TempDirectory()); }

// The server queries share one pattern: they raise an error when the engine is stopped, and give a
// neutral answer when it runs but is not a server. Here that answer is a zero date.
TDateTime TVODEngine::GetServerUTCDateTime() {
  if (!Active()) TVODEngineInstance::NotStartedError();
  if (dynamic_cast<TVODServerEngineManager*>(Handle()) == nullptr) return TDateTime(0);
  return TimeStampValueToDateTime(CurrentTimeStampValue(true));
}

int64_t TVODEngine::GetServerUpTime() {
  if (!Active()) TVODEngineInstance::NotStartedError();
  auto* Server = dynamic_cast<TVODServerEngineManager*>(Handle());
  // An engine that is not a server gives -1, which cannot be mistaken for a server that has just
  // started.
  return Server != nullptr ? Server->UpTime() : -1;
}

int32_t TVODEngine::GetServerSessionCount() {
  if (!Active()) TVODEngineInstance::NotStartedError();
  auto* Server = dynamic_cast<TVODServerEngineManager*>(Handle());
  return Server != nullptr ? Server->SessionCount() : 0;
}

int32_t TVODEngine::GetServerConnectedSessionCount() {
  if (!Active()) TVODEngineInstance::NotStartedError();
  auto* Server = dynamic_cast<TVODServerEngineManager*>(Handle());
  return Server != nullptr ? Server->ConnectedSessionCount() : 0;
}

bool TVODEngine::DisconnectServerSession(int32_t SessionID) {
  if (!Active()) TVODEngineInstance::NotStartedError();
  auto* Server = dynamic_cast<TVODServerEngineManager*>(Handle());
  return Server != nullptr && Server->DisconnectServerSession(SessionID);
}

bool TVODEngine::RemoveServerSession(int32_t SessionID) {
  if (!Active()) TVODEngineInstance::NotStartedError();
  auto* Server = dynamic_cast<TVODServerEngineManager*>(Handle());
  return Server != nullptr && Server->RemoveServerSession(SessionID);
}

// ----- SQL literals

QString TVODEngine::QuotedSQLStr(const QString& Value) { return Q(QuoteStringLiteral(ToU16(Value))); }

QString TVODEngine::DateToSQLStr(TDateTime Value) { return Q(DateValueToText(DateTimeToDateValue(Value))); }

// The SQLStrTo functions raise EConvertError with a message of their own when the text cannot be
// read, so callers have one kind of failure to handle.
TDateTime TVODEngine::SQLStrToDate(const QString& Value) {
  int32_t Date = 0;
  if (!TryTextToDateValue(ToU16(Value), Date)) BadText(u"Invalid SQL-formatted date string");
  return DateValueToDateTime(Date);
}

QString TVODEngine::TimeToSQLStr(TDateTime Value, bool MilitaryTime) {
  return Q(TimeValueToText(DateTimeToTimeValue(Value), MilitaryTime));
}

TDateTime TVODEngine::SQLStrToTime(const QString& Value) {
  int32_t Time = 0;
  if (!TryTextToTimeValue(ToU16(Value), Time)) BadText(u"Invalid SQL-formatted time string");
  return TimeValueToDateTime(Time);
}

QString TVODEngine::DateTimeToSQLStr(TDateTime Value, bool MilitaryTime) {
  return DateToSQLStr(Value) + QLatin1Char(' ') + TimeToSQLStr(Value, MilitaryTime);
}

TDateTime TVODEngine::SQLStrToDateTime(const QString& Value) {
  int64_t Stamp = 0;
  if (!TryTextToTimeStampValue(ToU16(Value), Stamp)) BadText(u"Invalid SQL date/time values");
  return TimeStampValueToDateTime(Stamp);
}

int32_t TVODEngine::YearMonthPartCode(TVODYearMonthIntervalType IntervalType) {
  return YearMonthIntervalTypeCode(IntervalType);
}

int32_t TVODEngine::DayTimePartCode(TVODDayTimeIntervalType IntervalType) {
  return DayTimeIntervalTypeCode(IntervalType);
}

QString TVODEngine::YearMonthIntervalToSQLStr(int32_t Value, TVODYearMonthIntervalType IntervalType) {
  if (IntervalType == ymUnknown) return QString();
  return Q(YearMonthIntervalToText(Value, YearMonthPartCode(IntervalType)));
}

int32_t TVODEngine::SQLStrToYearMonthInterval(const QString& Value, TVODYearMonthIntervalType IntervalType) {
  // With no interval type the text is not looked at, so 0 here does not mean that it was valid.
  if (IntervalType == ymUnknown) return 0;
  int32_t Months = 0;
  if (!TryTextToYearMonthInterval(ToU16(Value), YearMonthPartCode(IntervalType), Months))
    BadText(u"Invalid SQL-formatted year-month interval string");
  return Months;
}

QString TVODEngine::DayTimeIntervalToSQLStr(int64_t Value, TVODDayTimeIntervalType IntervalType) {
  if (IntervalType == dtUnknown) return QString();
  // The argument order is the reverse of YearMonthIntervalToText: the part code comes first here.
  // Both are integers, so swapping them would still compile.
  return Q(DayTimeIntervalToText(DayTimePartCode(IntervalType), Value));
}

int64_t TVODEngine::SQLStrToDayTimeInterval(const QString& Value, TVODDayTimeIntervalType IntervalType) {
  if (IntervalType == dtUnknown) return 0;
  int64_t MSecs = 0;
  if (!TryTextToDayTimeInterval(ToU16(Value), DayTimePartCode(IntervalType), MSecs))
    BadText(u"Invalid SQL-formatted day-time interval string");
  return MSecs;
}

QString TVODEngine::BooleanToSQLStr(bool Value) { return Q(BooleanToText(Value)); }

bool TVODEngine::SQLStrToBoolean(const QString& Value) {
  bool Result = false;
  if (!TryTextToBoolean(ToU16(Value), Result)) BadText(u"Invalid SQL-formatted boolean string");
  return Result;
}

QString TVODEngine::FloatToSQLStr(double Value) { return Q(DoubleToSQLText(Value)); }

double TVODEngine::SQLStrToFloat(const QString& Value) {
  double Result = 0;
  bool Read = false;
  try {
    Read = TryTextToDouble(ToU16(Value), Result);
  } catch (const EConvertError&) {
    Read = false;
  }
  // Text that is refused and text that makes the parser throw end in the same message. The throw
  // stands outside the try block, or the catch above would swallow it.
  if (!Read) BadText(u"Invalid SQL-formatted float string");
  return Result;
}

QString TVODEngine::CurrToSQLStr(Currency Value, int32_t Scale) { return Q(CurrencyToSQLText(Value, Scale)); }

Currency TVODEngine::SQLStrToCurr(const QString& Value) {
  Currency Result;
  bool Read = false;
  try {
    Read = TryTextToCurrency(ToU16(Value), Result);
  } catch (const EConvertError&) {
    Read = false;
  }
  if (!Read) BadText(u"Invalid SQL-formatted currency string");
  return Result;
}

QString TVODEngine::BinaryToSQLStr(const Variant::Bytes& Value) { return Q(BytesToHexText(Value)); }

Variant::Bytes TVODEngine::SQLStrToBinary(const QString& Value) {
  TVODBytes Result;
  bool Read = false;
  try {
    // Two hex digits make a byte, so "0AFF" has a fitting length and "ABC" is refused before it is
    // parsed.
    Read = Value.size() % 2 == 0 && TryHexTextToBytes(ToU16(Value), Result);
  } catch (const EConvertError&) {
    Read = false;
  }
  if (!Read) BadText(u"Invalid SQL-formatted binary string");
  return Result;
}

// ----- the default components

TVODEngine* DefaultEngine() {
  if (gDefaultEngine == nullptr) gDefaultEngine = new TVODEngine();
  return gDefaultEngine;
}

// The engine is made first, so that the instance exists by the time the session is constructed.
// gDefaultSession is set last; until then IsDefaultSession gives false for the new session.
TVODSession* DefaultSession() {
  if (gDefaultSession == nullptr) {
    DefaultEngine();
    auto* Session = new TVODSession();
    Session->SetSessionName(QStringLiteral("Default"));
    Session->SetSessionDescription(QStringLiteral("Auto-Created Default Session"));
    Session->SetDefault();
    gDefaultSession = Session;
  }
  return gDefaultSession;
}

// The session goes before the engine it runs on. Each pointer is cleared before its object is
// deleted, so code run by the destructors does not get a half-destroyed default. Calling this with
// nothing made is harmless, as deleting null does nothing, and the defaults can be made anew
// afterwards.
void FreeDefaultComponents() {
  TVODSession* Session = gDefaultSession;
  gDefaultSession = nullptr;
  delete Session;
  TVODEngine* Engine = gDefaultEngine;
  gDefaultEngine = nullptr;
  delete Engine;
}

bool IsDefaultSession(const TVODSession* Session) { return Session != nullptr && Session == gDefaultSession; }
