/*
 * Ties a session component to one engine session manager, held in FHandle; a non-null FHandle is
 * what connected means throughout. The setters store values while the session is closed, and
 * Connect makes a manager, passes the values on, opens it and logs in. Disconnect closes the
 * databases first and then lets DropHandle log out and delete the manager. FDatabases lists the
 * registered database components without owning them, while FTemporaries owns those that
 * OpenDatabase made; FDatabaseSection guards both lists.
 */
#include "engine/components/session.h"

#include <unistd.h>

#include <algorithm>

#include "engine/catalog/databases.h"
#include "engine/components/database.h"
#include "engine/components/vod_error.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/stream.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/local_session_manager.h"

namespace {

QString WithoutTrailingBlanks(const QString& Text) {
  // Strips spaces at the end, not tabs or leading blanks; a text of spaces alone becomes empty.
  qsizetype End = Text.size();
  while (End > 0 && Text[End - 1] == QLatin1Char(' ')) --End;
  return Text.left(End);
}

// The computer's name, ":" and the process id: what other processes see
// of this one in the lock files and the log.
std::u16string ProcessName() {
  char Host[256] = {};
  // One byte is held back so that a name cut to fit still ends in a zero. If the call fails the
  // host part is empty, giving for example ":1234" for process 1234.
  if (::gethostname(Host, sizeof Host - 1) != 0) Host[0] = 0;
  return (QString::fromLocal8Bit(Host) + QLatin1Char(':') + QString::number(::getpid())).toStdU16String();
}

}  // namespace

// An owner that already has an automatically named session may not get another session. Sessions
// without an owner skip this test.
TVODSession::TVODSession(const void* Owner) : FOwner(Owner) {
  TVODEngine* Engine = DefaultEngine();
  if (Owner != nullptr) {
    for (int32_t I = 0; I < Engine->GetSessionCount(); ++I) {
      TVODSession* Other = Engine->GetSession(I);
      if (Other->FOwner == Owner && Other->FAutoSessionName)
        ComponentError(QStringLiteral("This auto-session already exists"));
    }
  }
  // A copy, so changes made to the engine's properties afterwards do not reach this session.
  FLocal = Engine->Properties();
  // A remote session's frames are signed and enciphered like the engine's
  // own until the host says otherwise.
  FRemote.Signature = FLocal.Signature;
  FRemote.EncryptionPassword = FLocal.EncryptionPassword;
  // Registration comes last: a constructor that raises runs no destructor, so an earlier entry
  // would stay behind in the engine's list.
  Engine->Instance().AddSession(this);
}

TVODSession::~TVODSession() {
  // Set before the disconnect, because closing databases can call RemoveDatabase, which leaves the
  // list alone from here on.
  FDestroying = true;
  try {
    SetConnected(false);
  } catch (...) {
    // A destructor cannot report the failure; the engine frees the
    // session manager when it closes.
    NoteDroppedError("TVODSession::~TVODSession");
  }
  FTemporaries.clear();
  // Components the session does not own stay, closed and without it.
  std::vector<TVODDatabase*> Left;
  {
    // The list is taken out under the lock, and the components are then told without holding it.
    std::lock_guard Guard(FDatabaseSection);
    Left.swap(FDatabases);
  }
  for (TVODDatabase* Database : Left) Database->SessionGone(FDefault);
  // After EngineGone, or when there is no instance, there is no registration left to undo.
  if (TVODEngineInstance* Instance = TVODEngineInstance::Current(); Instance != nullptr && !FEngineGone) {
    if (FAutoSessionName) Instance->ReleaseSessionNumber(FSessionNumber);
    Instance->RemoveSession(this);
  }
}

void TVODSession::EngineGone() {
  try {
    SetConnected(false);
  } catch (...) {
    // The engine manager frees what is left of the session manager.
    NoteDroppedError("TVODSession::EngineGone");
  }
  // Set even when the disconnect failed; it keeps the destructor from touching the instance.
  FEngineGone = true;
}

void TVODSession::CheckClosed() {
  if (Connected()) ComponentError(QStringLiteral("Cannot perform this operation on an open session"));
}

// Equality is tested before the closed check, here and in the setters below, so assigning the
// current value to an open session is accepted and does nothing.
void TVODSession::SetText(QString& Field, const QString& Value) {
  if (Field == Value) return;
  CheckClosed();
  Field = Value;
}

// Values that differ just in trailing blanks count as the same: with "abc" stored, setting "abc  "
// changes nothing and is accepted even while connected.
void TVODSession::SetSecret(QString& Field, const QString& Value) {
  if (WithoutTrailingBlanks(Field) == WithoutTrailingBlanks(Value)) return;
  CheckClosed();
  Field = Value;
}

// "dat" is stored as ".dat". The comparison uses the value as given, so passing "dat" again to an
// open session raises although the result would be the same. An empty value leaves the field as it
// is, but still needs a closed session.
void TVODSession::SetExtension(QString& Field, const QString& Value) {
  if (Field == Value) return;
  CheckClosed();
  if (Value.isEmpty()) return;
  Field = Value.startsWith(QLatin1Char('.')) ? Value : QLatin1Char('.') + Value;
}

void TVODSession::SetFlag(bool& Field, bool Value) {
  if (Field == Value) return;
  CheckClosed();
  Field = Value;
}

void TVODSession::SetNumber(int32_t& Field, int32_t Value, int32_t Minimum) {
  if (Field == Value) return;
  CheckClosed();
  // Values that are too low are raised rather than refused: a progress interval of 50 with a
  // minimum of 100 is stored as 100.
  Field = std::max(Value, Minimum);
}

void TVODSession::SetRecordLockProtocol(TVODRecordLockProtocol Value) {
  if (FRecordLockProtocol == Value) return;
  CheckClosed();
  FRecordLockProtocol = Value;
}

void TVODSession::SetSessionType(TVODSessionType Value) {
  if (FSessionType == Value) return;
  CheckClosed();
  FSessionType = Value;
}

void TVODSession::SetCharacterSet(TVODCharacterSet V) {
  if (FLocal.CharacterSet == V) return;
  CheckClosed();
  FLocal.CharacterSet = V;
}

void TVODSession::SetLocalLogCategories(TVODLogCategories V) {
  if (FLocal.LogCategories == V) return;
  CheckClosed();
  FLocal.LogCategories = V;
}

void TVODSession::SetSessionName(const QString& Value) {
  if (FSessionName == Value) return;
  CheckClosed();
  // An automatic name cannot be replaced by hand; the flag lets UpdateAutoSessionName through.
  if (FAutoSessionName && !FUpdatingAutoSessionName)
    ComponentError(QStringLiteral("Cannot perform this operation on the open auto-session"));
  // An empty name is not checked for duplicates, so several sessions may be unnamed. Connect is
  // where an empty name is refused.
  if (!Value.isEmpty()) {
    TVODSession* Other = DefaultEngine()->FindSession(Value);
    if (Other != nullptr && Other != this)
      ComponentError(QStringLiteral("Session name '%1' already exists").arg(Value));
  }
  FSessionName = Value;
}

void TVODSession::SetAutoSessionName(bool Value) {
  if (FAutoSessionName == Value) return;
  CheckClosed();
  TVODEngineInstance& Instance = DefaultEngine()->Instance();
  if (Value) {
    // With an owner, automatic naming needs this to be the owner's sole session, whether or not
    // the others are connected.
    if (FOwner != nullptr) {
      for (int32_t I = 0; I < Instance.SessionCount(); ++I) {
        TVODSession* Other = Instance.GetSession(I);
        if (Other != this && Other->FOwner == FOwner)
          ComponentError(QStringLiteral("The open auto-session can be the only open session"));
      }
    }
    FSessionNumber = Instance.AllocateSessionNumber();
    // Set before the name is made, so SetSessionName sees an automatic session and relies on the
    // updating flag.
    FAutoSessionName = true;
    UpdateAutoSessionName();
  } else {
    // The number returns to the instance for reuse and -1 marks that none is held. The generated
    // name stays until it is changed.
    Instance.ReleaseSessionNumber(FSessionNumber);
    FSessionNumber = -1;
    FAutoSessionName = false;
  }
}

void TVODSession::UpdateAutoSessionName() {
  FUpdatingAutoSessionName = true;
  try {
    // Numbers are shown one higher than they are held: Name "Session" with number 0 gives
    // "Session_1".
    SetSessionName(QStringLiteral("%1_%2").arg(Name).arg(FSessionNumber + 1));
  } catch (...) {
    // Left set, the flag would let later renames by hand past the check for automatic names.
    FUpdatingAutoSessionName = false;
    throw;
  }
  FUpdatingAutoSessionName = false;
}

TVODSessionManager* TVODSession::Handle() {
  if (!Connected()) SetConnected(true);
  return FHandle;
}

QString TVODSession::CurrentUser() const {
  return FHandle != nullptr ? QString::fromStdU16String(FHandle->CurrentUserName()) : QString();
}

void TVODSession::SetConnected(bool Value) {
  // Opening an open session or closing a closed one does nothing and fires no events.
  if (Value == Connected()) return;
  if (Value)
    Connect();
  else
    Disconnect();
}

namespace {

// A local session manager whose own databases live on the file layer the
// session was given.
class TVODFilesSessionManager : public TVODLocalSessionManager {
 public:
  TVODFilesSessionManager(TVODEngineManager* Engine, TVODFileManager* Files)
      : TVODLocalSessionManager(Engine, false, true), FFiles(Files) {}
  TVODFileManager& GetFileManagerForDatabase(TVODDatabaseContainer& Database) override {
    // System and in-memory databases fall through to the engine's own choice of file manager.
    if (!Database.SystemObject() && !Database.InMemory()) return *FFiles;
    return TVODLocalSessionManager::GetFileManagerForDatabase(Database);
  }

 private:
  // Not owned; it has to outlive this manager.
  TVODFileManager* FFiles;
};

}  // namespace

// The result must come from new, since Connect keeps it in FHandle and DropHandle deletes it.
TVODLocalSessionManager* TVODSession::CreateLocalSessionManager(TVODEngineManager* Engine) {
  if (DatabaseFiles != nullptr) return new TVODFilesSessionManager(Engine, DatabaseFiles);
  return new TVODLocalSessionManager(Engine, false, true);
}

// Runs before the manager is opened. The row locking, flushing and progress values are passed in
// any case; the engine settings below follow just when the engine allows sessions their own.
void TVODSession::PassSettings(TVODLocalSessionManager& Manager) {
  Manager.KeepTablesOpen = FKeepTablesOpen;
  Manager.RowLockProtocol = FRecordLockProtocol == lpOptimistic ? rpOptimistic : rpPessimistic;
  Manager.RowLockRetries = FRecordLockRetryCount;
  Manager.RowLockWait = FRecordLockWaitTime;
  Manager.DetectRowChanges = FRecordChangeDetection;
  Manager.FlushWrites = FForceBufferFlush;
  Manager.SetProgressInterval(static_cast<uint32_t>(FProgressTimeInterval));
  if (!DefaultEngine()->UseLocalSessionEngineSettings()) return;
  // The session's own copy, written in the order the engine writes its
  // own; ExclusiveFileAccess always stays the engine's.
  TVODEngineManagerSettings& S = Manager.Settings();
  const TVODEngineProperties& L = FLocal;
  S.SetCharacterSet(L.CharacterSet == csUnicode ? 1 : 0);
  S.SetSignature(ToU16(L.Signature));
  // One password serves both the stored files and the communication.
  S.SetEncryptionPassword(ToU16(L.EncryptionPassword));
  S.SetCommsEncryptionPassword(ToU16(L.EncryptionPassword));
  S.SetLargeFileSupport(L.LargeFileSupport);
  S.SetStandardNullBehavior(L.StandardNullBehavior);
  S.SetConfigMemory(L.ConfigMemory);
  S.SetConfigPath(ToU16(L.ConfigPath));
  S.SetConfigName(ToU16(L.ConfigName));
  S.SetConfigExtension(ToU16(L.ConfigExtension));
  S.SetLockExtension(ToU16(L.LockExtension));
  S.SetLogExtension(ToU16(L.LogExtension));
  S.SetMaximumLogFileSize(L.MaxLogFileSize);
  // The categories become a bit mask: information and error without warning give 1 | 4 = 5.
  S.SetLogCategories((L.LogCategories.Contains(lcInformation) ? 1 : 0) |
                     (L.LogCategories.Contains(lcWarning) ? 2 : 0) | (L.LogCategories.Contains(lcError) ? 4 : 0));
  S.SetCatalogName(ToU16(L.CatalogName));
  S.SetCatalogExtension(ToU16(L.CatalogExtension));
  S.SetBackupExtension(ToU16(L.BackupExtension));
  S.SetUpdateExtension(ToU16(L.UpdateExtension));
  S.SetRowExtension(ToU16(L.TableExtension));
  S.SetIndexExtension(ToU16(L.TableIndexExtension));
  S.SetBlobExtension(ToU16(L.TableBlobExtension));
  S.SetPublishExtension(ToU16(L.TablePublishExtension));
  S.SetTempTablesPath(ToU16(L.TempTablesPath));
  S.SetShowPasswords(L.ShowUserPasswords);
  S.SetShowCatalogInfo(L.ShowDatabaseCatalogInfo);
  S.SetCacheModuleDLLs(L.CacheModules);
}

void TVODSession::Connect() {
  TVODEngine* Engine = DefaultEngine();
  // Refused before the engine is started, so a failed attempt leaves the engine's state as it was.
  if (FSessionType == stRemote && Engine->EngineType() == etServer)
    ComponentError(QStringLiteral("Cannot connect a remote session with the server engine"));
  Engine->SetActive(true);
  // Runs while the session still counts as closed, so a handler can set properties, including the
  // session name tested next.
  DoBeforeConnect();
  if (FSessionName.isEmpty()) ComponentError(QStringLiteral("Session name is missing"));
  try {
    RunEngineCall([&] {
      TVODSessionManager* Manager = nullptr;
      if (FSessionType == stRemote) {
        Manager = CreateRemoteSessionManager(Engine->Handle());
        // Stored at once so that the catch below can free the manager whatever fails next. From
        // here Connected() is true, and the setters that need a closed session refuse changes,
        // even from a login handler.
        FHandle = Manager;
      } else {
        TVODLocalSessionManager* Local = CreateLocalSessionManager(Engine->Handle());
        FHandle = Manager = Local;
        PassSettings(*Local);
      }
      Manager->Open(ProcessName(), ToU16(FSessionName), ToU16(FSessionDescription));
      // Bound before Login, which may call it. Without a component handler Handled keeps its
      // value; with one, the user and password are converted, offered for editing and written
      // back.
      Manager->OnLogin = [this](bool& Handled, std::u16string& UserName, std::u16string& Password, bool& Continue) {
        if (!OnLogin) return;
        Handled = true;
        QString User = QString::fromStdU16String(UserName);
        QString Secret = QString::fromStdU16String(Password);
        OnLogin(this, User, Secret, Continue);
        UserName = ToU16(User);
        Password = ToU16(Secret);
      };
      Manager->Login(ToU16(FLoginUser), ToU16(FLoginPassword));
    });
    // Inside the try on purpose: an exception from an AfterConnect handler undoes the whole
    // connection.
    DoAfterConnect();
  } catch (...) {
    DropHandle(false);
    throw;
  }
}

// An exception from the BeforeDisconnect handler or from closing a database leaves before
// DropHandle, so the session stays connected.
void TVODSession::Disconnect() {
  DoBeforeDisconnect();
  std::vector<TVODDatabase*> Databases;
  {
    std::lock_guard Guard(FDatabaseSection);
    // A copy, because freeing a temporary database changes FDatabases and would invalidate a loop
    // over it.
    Databases = FDatabases;
  }
  // The databases registered last are closed first, and all of them before the manager goes.
  for (auto It = Databases.rbegin(); It != Databases.rend(); ++It) {
    if ((*It)->Temporary())
      FreeTemporary(*It);
    else
      (*It)->Close();
  }
  DropHandle(true);
  DoAfterDisconnect();
}

void TVODSession::DropHandle(bool Raise) {
  if (FHandle == nullptr) return;
  try {
    RunEngineCall(
        [&] {
          // A manager whose Open failed has nothing to log out of and is just deleted.
          if (FHandle->Opened()) {
            FHandle->Logout();
            FHandle->Close();
          }
        },
        TVODAbortHandling::Ignore);
  } catch (...) {
    // A failed connect reports its own failure, not that of the clean-up.
    if (Raise) throw;
  }
  delete FHandle;
  FHandle = nullptr;
  // The keys are addresses of this session's database managers; a later manager at the same
  // address must not inherit an old transaction.
  FTransactions.clear();
}

// Derived classes can override these hooks; one that does not call the base version silences the
// host's handler.
void TVODSession::DoBeforeConnect() {
  if (BeforeConnect) BeforeConnect(this);
}
void TVODSession::DoAfterConnect() {
  if (AfterConnect) AfterConnect(this);
}
// When the destructor disconnects, the derived part is already gone, so this base version runs and
// not an override.
void TVODSession::DoBeforeDisconnect() {
  if (BeforeDisconnect) BeforeDisconnect(this);
}
void TVODSession::DoAfterDisconnect() {
  if (AfterDisconnect) AfterDisconnect(this);
}
// Without a handler Continue is left as the caller set it.
void TVODSession::DoProgress(int32_t PercentDone, bool& Continue) {
  if (OnProgress) OnProgress(this, PercentDone, Continue);
}
void TVODSession::DoStatusMessage(const QString& Message) {
  if (OnStatusMessage) OnStatusMessage(this, Message);
}
void TVODSession::DoLogMessage(const QString& Message) {
  if (OnLogMessage) OnLogMessage(this, Message);
}

// ----- store files

void TVODSession::CheckConnected() {
  if (!Connected()) ComponentError(QStringLiteral("Cannot perform this operation on a closed session"));
}

void TVODSession::WithEvents(const std::function<void(TVODSessionManager&)>& Work) {
  CheckConnected();
  TVODSessionManager& Manager = *FHandle;
  Manager.OnProgress = [this](int32_t PercentDone, bool& Continue) { DoProgress(PercentDone, Continue); };
  Manager.OnStatusMessage = [this](const std::u16string& Message) {
    DoStatusMessage(QString::fromStdU16String(Message));
  };
  Manager.OnLogMessage = [this](const std::u16string& Message) { DoLogMessage(QString::fromStdU16String(Message)); };
  // Taken from the handlers set when the call begins, so the manager knows which notifications
  // have a listener.
  Manager.WantProgress = static_cast<bool>(OnProgress);
  Manager.WantStatusMessages = static_cast<bool>(OnStatusMessage);
  Manager.WantLogMessages = static_cast<bool>(OnLogMessage);
  // The destructor unbinds on an exception too, so no callback holding this session stays on the
  // manager after the call.
  struct Unbind {
    TVODSessionManager& M;
    ~Unbind() {
      M.OnProgress = nullptr;
      M.OnStatusMessage = nullptr;
      M.OnLogMessage = nullptr;
      M.WantProgress = M.WantStatusMessages = M.WantLogMessages = false;
    }
  } Guard{Manager};
  RunEngineCall([&] { Work(Manager); });
}

void TVODSession::SaveStoreFileToStream(const QString& StoreName, const QString& FileName, TVODStream& DestStream) {
  WithEvents([&](TVODSessionManager& M) { M.SaveStoreFileToStream(ToU16(StoreName), ToU16(FileName), DestStream); });
}

void TVODSession::SaveStreamToStoreFile(const QString& StoreName, const QString& FileName, TVODStream& SourceStream) {
  WithEvents([&](TVODSessionManager& M) { M.SaveStreamToStoreFile(ToU16(StoreName), ToU16(FileName), SourceStream); });
}

int32_t TVODSession::CalculateCRC32ForStream(TVODStream& Stream) {
  // Required although the sum is taken from the stream alone.
  CheckConnected();
  uint32_t Crc = 0;
  RunEngineCall([&] { Crc = Stream.CalculateCRC32(0); });
  // The bits are kept and the sign is not: 0xFFFFFFFF comes back as -1.
  return static_cast<int32_t>(Crc);
}

// ----- databases

void TVODSession::AddDatabase(TVODDatabase* Database) {
  std::lock_guard Guard(FDatabaseSection);
  FDatabases.push_back(Database);
}

void TVODSession::RemoveDatabase(TVODDatabase* Database) {
  // The destructor takes the list as a whole, so single removals are skipped by then. At other
  // times an unknown component is ignored.
  if (FDestroying) return;
  std::lock_guard Guard(FDatabaseSection);
  auto It = std::find(FDatabases.begin(), FDatabases.end(), Database);
  if (It != FDatabases.end()) FDatabases.erase(It);
}

void TVODSession::FreeTemporary(TVODDatabase* Database) {
  // Declared outside the locked block so that the component is destroyed after the lock is
  // released.
  std::unique_ptr<TVODDatabase> Freed;
  {
    std::lock_guard Guard(FDatabaseSection);
    auto It = std::find_if(FTemporaries.begin(), FTemporaries.end(),
                           [&](const std::unique_ptr<TVODDatabase>& Held) { return Held.get() == Database; });
    // The pointer is just compared, so a component the session does not own, or one already freed,
    // is ignored.
    if (It == FTemporaries.end()) return;
    Freed = std::move(*It);
    FTemporaries.erase(It);
    // Also while the session itself is going (when RemoveDatabase keeps
    // the list as it is), so the list never names a freed component.
    std::erase(FDatabases, Database);
  }
  // Destroying closes it and unregisters it from this session.
}

int32_t TVODSession::DatabaseCount() {
  std::lock_guard Guard(FDatabaseSection);
  return static_cast<int32_t>(FDatabases.size());
}

TVODDatabase* TVODSession::GetDatabase(int32_t Index) {
  std::lock_guard Guard(FDatabaseSection);
  // An index out of range raises std::out_of_range; a negative one turns into a huge size_t and
  // does the same.
  return FDatabases.at(static_cast<size_t>(Index));
}

// The first match in order of registration wins, and case is ignored: "SALES" finds "Sales".
TVODDatabase* TVODSession::FindDatabase(const QString& DatabaseName) {
  std::lock_guard Guard(FDatabaseSection);
  for (TVODDatabase* Database : FDatabases)
    if (Database->DatabaseName().compare(DatabaseName, Qt::CaseInsensitive) == 0) return Database;
  return nullptr;
}

void TVODSession::GetDatabaseNames(QStringList& List) {
  std::lock_guard Guard(FDatabaseSection);
  List.clear();
  for (TVODDatabase* Database : FDatabases) List.append(Database->DatabaseName());
  List.sort(Qt::CaseInsensitive);
}

// Reuses a registered component of that name, including one the host made itself; otherwise makes
// a temporary one that uses the name both as its own and as the database's.
TVODDatabase* TVODSession::OpenDatabase(const QString& DatabaseName) {
  SetConnected(true);
  TVODDatabase* Database = FindDatabase(DatabaseName);
  if (Database == nullptr) {
    auto Made = std::make_unique<TVODDatabase>(this);
    Made->SetTemporary(true);
    Made->SetDatabaseName(DatabaseName);
    Made->SetDatabase(DatabaseName);
    Made->SetKeepConnection(FKeepConnections);
    Database = Made.get();
    {
      std::lock_guard Guard(FDatabaseSection);
      // Ownership moves before Open so that FreeTemporary can find the component if opening fails.
      // The raw pointer stays valid, as the object itself does not move.
      FTemporaries.push_back(std::move(Made));
    }
    try {
      Database->Open();
    } catch (...) {
      FreeTemporary(Database);
      throw;
    }
  } else {
    Database->Open();
  }
  // Counted after a successful open, so a failure needs no matching CloseDatabase. Opening "Sales"
  // twice gives the same component with a count of 2.
  Database->SetRefCount(Database->RefCount() + 1);
  return Database;
}

void TVODSession::CloseDatabase(TVODDatabase* Database) {
  if (Database == nullptr) return;
  // The count stops at zero, so surplus calls do not make it negative.
  if (Database->RefCount() > 0) Database->SetRefCount(Database->RefCount() - 1);
  // With KeepConnection on, a component with a count of 0 stays open for the next OpenDatabase,
  // until DropConnections or a disconnect.
  if (Database->RefCount() > 0 || Database->KeepConnection()) return;
  if (Database->Temporary())
    FreeTemporary(Database);
  else
    Database->Close();
}

void TVODSession::DropConnections() {
  std::vector<TVODDatabase*> Unused;
  {
    std::lock_guard Guard(FDatabaseSection);
    // Gathered first and freed afterwards, since FreeTemporary erases from the list being walked.
    for (const auto& Held : FTemporaries)
      if (Held->RefCount() == 0) Unused.push_back(Held.get());
  }
  for (TVODDatabase* Database : Unused) FreeTemporary(Database);
}

// The first request for a manager creates an inactive entry. The reference survives other
// insertions into the map, but not ForgetTransaction or the drop of the session's handle.
TVODTransactionInfo& TVODSession::TransactionOf(TVODDatabaseManager* Manager) { return FTransactions[Manager]; }

void TVODSession::ForgetTransaction(TVODDatabaseManager* Manager) { FTransactions.erase(Manager); }
