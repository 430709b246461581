/*
 * Serves a local session's file operations from a store on a server, over a connection that lasts
 * while the store is open. Opening connects with the store's settings, logs in and then opens the
 * remote store; closing takes the same steps back in reverse order. File operations pass through
 * one check that the store is open and are then repeated on the remote store manager. That manager
 * is held by a plain pointer obtained from the remote session, so it is cleared before the session
 * is destroyed.
 */
#include "engine/managers/mixed_store_manager.h"

#include "engine/catalog/stores.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/managers/base/remote_sessions.h"
#include "engine/managers/base/session_manager.h"
#include "engine/managers/local_session_manager.h"

TVODMixedStoreManager::TVODMixedStoreManager(TVODStore* StoreToManage, TVODLocalSessionManager* SessionManagerToUse,
                                             TVODFileManager* FileManagerToUse)
    : TVODLocalStoreManager(StoreToManage, SessionManagerToUse, FileManagerToUse) {}

TVODMixedStoreManager::~TVODMixedStoreManager() {
  // The base destructor's close could no longer reach this class's part.
  try {
    Close(true);
  } catch (...) {
    // A destructor cannot raise; the connection goes below whatever the close
    // did.
    NoteDroppedError("TVODMixedStoreManager::~TVODMixedStoreManager");
  }
  // Does nothing when the close got as far as CloseStoreFile, which disconnects by itself; it
  // matters when the close failed earlier.
  Disconnect();
}

void TVODMixedStoreManager::OpenStorePath() {
  TVODLocalSessionManager& Local = *SessionManager();
  TVODStore& Store = *this->Store();
  TVODRemoteSessionFactory* Factory = Local.EngineManager()->RemoteSessionFactory();
  // ObjectError has to end the open here, because Factory is used below without another check.
  if (Factory == nullptr) Local.ObjectError(Store, u"Remote stores are not available in this session");
  TVODRemoteConnectionSettings Settings;
  Settings.HostName = Store.HostName();
  Settings.Address = Store.Address();
  Settings.Port = Store.Port();
  Settings.Service = Store.Service();
  Settings.Encrypted = Store.Encrypted();
  Settings.Compression = Store.Compression();
  Settings.Timeout = Store.Timeout();
  Settings.Ping = Store.Ping();
  Settings.PingInterval = Store.PingInterval();
  Settings.CharacterSet = Local.Settings().CharacterSet();
  // The store's own signature wins and an empty one falls back to the session's; the encryption
  // password follows the same rule.
  Settings.Signature = Store.Signature().empty() ? Local.Settings().Signature() : Store.Signature();
  Settings.CommsEncryptionPassword =
      Store.EncryptionPassword().empty() ? Local.Settings().CommsEncryptionPassword() : Store.EncryptionPassword();
  FRemoteSessionManager = Factory->CreateRemoteSession(Local.EngineManager(), Settings);
  TVODSessionManager& Remote = *FRemoteSessionManager;
  // These options are copied once, at open; a later change on the local session is not passed on
  // here.
  Remote.KeepTablesOpen = Local.KeepTablesOpen;
  Remote.RowLockProtocol = Local.RowLockProtocol;
  Remote.RowLockRetries = Local.RowLockRetries;
  Remote.RowLockWait = Local.RowLockWait;
  Remote.DetectRowChanges = Local.DetectRowChanges;
  Remote.FlushWrites = Local.FlushWrites;
  Remote.SetProgressInterval(Local.ProgressInterval());
  TVODEnvironment& Environment = Local.EngineManager()->Environment();
  try {
    // The first argument joins computer name and process ID: process 4242 on PC1 gives "PC1:4242".
    Remote.Open(Environment.ComputerName() + u":" + IntToText(Environment.ProcessID()), Local.Name(),
                Local.Description());
    Remote.Login(Store.UserName(), Store.Password());
  } catch (...) {
    // No log-in has succeeded at this point, so there is nothing to log out of. The session must
    // not stay set, or a later close would take it for a live connection.
    Disconnect();
    throw;
  }
  try {
    // The log-in has succeeded by now, so a failure here must log out before it disconnects. The
    // store is found by its RemoteStore name, not by its local one.
    FRemoteStoreManager = Remote.OpenStore(Store.RemoteStore(), ltShared, false);
  } catch (...) {
    try {
      Remote.Logout();
    } catch (...) {
      // The open's own failure is on its way; the connection goes below, and
      // the server ends the session with it.
      NoteDroppedError("TVODMixedStoreManager::OpenStorePath");
    }
    Disconnect();
    throw;
  }
}

// Each step catches its own failure so that the next one still runs: store, log-out, connection.
// Without a session it returns at once, so a second call does nothing.
void TVODMixedStoreManager::CloseStoreFile() {
  if (!FRemoteSessionManager) return;
  if (FRemoteStoreManager != nullptr) {
    try {
      FRemoteSessionManager->CloseStore(FRemoteStoreManager);
    } catch (...) {
      // The connection goes below whatever the server answers, and the server
      // closes what the session held with it.
      NoteDroppedError("TVODMixedStoreManager::CloseStoreFile");
    }
    FRemoteStoreManager = nullptr;
  }
  try {
    FRemoteSessionManager->Logout();
  } catch (...) {
    // The connection goes below whatever the server answers, and the server
    // ends the session with it.
    NoteDroppedError("TVODMixedStoreManager::CloseStoreFile");
  }
  Disconnect();
}

// Leaves both pointers null even when the close fails, and may be called again without effect.
void TVODMixedStoreManager::Disconnect() {
  if (!FRemoteSessionManager) return;
  try {
    FRemoteSessionManager->Close();
  } catch (...) {
    // The session is dropped whatever its close answers: the server ends it
    // when the connection goes.
    NoteDroppedError("TVODMixedStoreManager::Disconnect");
  }
  FRemoteStoreManager = nullptr;
  FRemoteSessionManager.reset();
}

// Operation is used just for the error text. NotOpenError has to raise, since the pointer is
// dereferenced right after it.
TVODStoreManager& TVODMixedStoreManager::Remote(const std::u16string& Operation) {
  if (!Opened() || FRemoteStoreManager == nullptr) NotOpenError(Operation);
  return *FRemoteStoreManager;
}

void TVODMixedStoreManager::RefreshFiles(const std::u16string& FilesToList) {
  TVODStoreManager& Server = Remote(FormatEngineText(u"LIST FILES %s", {FilesToList}));
  Server.RefreshFiles(FilesToList);
  // Callers read the list from this manager, so it takes the server's list after the refresh;
  // assigned earlier, it would hold the previous listing.
  FilesList().Assign(&Server.FilesList());
}

int64_t TVODMixedStoreManager::BeginReadFile(const std::u16string& FileToRead) {
  return Remote(FormatEngineText(u"READ FILE %s", {FileToRead})).BeginReadFile(FileToRead);
}

// No file name is passed: the remote manager goes on with the file named in BeginReadFile, which
// must come first.
int32_t TVODMixedStoreManager::ReadFile(TVODStream& DestStream, int32_t BytesToRead) {
  return Remote(u"READ FILE").ReadFile(DestStream, BytesToRead);
}

void TVODMixedStoreManager::CancelReadFile() { Remote(u"READ FILE").CancelReadFile(); }
void TVODMixedStoreManager::EndReadFile() { Remote(u"READ FILE").EndReadFile(); }

void TVODMixedStoreManager::BeginWriteFile(const std::u16string& FileToWrite) {
  Remote(FormatEngineText(u"WRITE FILE %s", {FileToWrite})).BeginWriteFile(FileToWrite);
}

// As with reading, the file is the one named in BeginWriteFile; the return value is the remote
// manager's own.
int32_t TVODMixedStoreManager::WriteFile(TVODStream& SourceStream, int32_t BytesToWrite) {
  return Remote(u"WRITE FILE").WriteFile(SourceStream, BytesToWrite);
}

void TVODMixedStoreManager::CancelWriteFile() { Remote(u"WRITE FILE").CancelWriteFile(); }
void TVODMixedStoreManager::EndWriteFile() { Remote(u"WRITE FILE").EndWriteFile(); }

// Both names are passed to the same remote store, and no file data passes through this manager.
void TVODMixedStoreManager::CopyFile(const std::u16string& FileToCopy, const std::u16string& NewFileName) {
  Remote(FormatEngineText(u"COPY FILE %s", {FileToCopy})).CopyFile(FileToCopy, NewFileName);
}

void TVODMixedStoreManager::RenameFile(const std::u16string& FileToRename, const std::u16string& NewFileName) {
  Remote(FormatEngineText(u"RENAME FILE %s", {FileToRename})).RenameFile(FileToRename, NewFileName);
}

void TVODMixedStoreManager::DeleteFile(const std::u16string& FileToDelete) {
  Remote(FormatEngineText(u"DELETE FILE %s", {FileToDelete})).DeleteFile(FileToDelete);
}
