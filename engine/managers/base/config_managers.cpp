/*
 * Binds the general configuration, lock and log managers to one session by answering the virtual
 * calls of their bases. Each file name goes through one shared function, so the files of a session
 * land in the same place. Names are worked out from the settings at each call and are not stored
 * here.
 */
#include "engine/managers/base/config_managers.h"

#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/file_manager.h"
#include "engine/foundation/string_utils.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/managers/base/session_manager.h"

std::u16string SessionConfigFileName(TVODSessionManager& Session, const TVODEngineManagerSettings& Settings,
                                     const std::u16string& FileName) {
  if (!Settings.ConfigMemory()) return AddTrailingBackslash(Settings.ConfigPath()) + FileName;
  // Isolation counts only in memory. Process "app", handle 7 and session "Main" give app, 7, Main
  // and then the file name, each part closed by a backslash.
  if (Settings.ConfigMemorySessionIsolation())
    return AddTrailingBackslash(Session.ProcessName()) + AddTrailingBackslash(IntToText(Session.Handle())) +
           AddTrailingBackslash(Session.Name()) + FileName;
  return FileName;
}

// The session and settings are held as plain pointers and not freed here, so both must outlive the
// manager.
TVODConfigManager::TVODConfigManager(TVODLockableConfigObject* ConfigObjectToManage,
                                     TVODSessionManager* SessionManagerToUse,
                                     TVODEngineManagerSettings* SettingsToUse, TVODFileManager* FileManagerToUse,
                                     TVODLockManager* LockManagerToUse)
    : TVODConfigObjectManager(ConfigObjectToManage, FileManagerToUse, LockManagerToUse),
      FSessionManager(SessionManagerToUse),
      FSettings(SettingsToUse) {}

std::u16string TVODConfigManager::GetFullFileName() {
  return SessionConfigFileName(*FSessionManager, *FSettings, FileName());
}

std::u16string TVODConfigManager::GetFullBackupCopyFileName() {
  return SessionConfigFileName(*FSessionManager, *FSettings, BackupCopyFileName());
}

const TVODDigest& TVODConfigManager::GetSignatureDigest() { return FSettings->SignatureDigest(); }

// A false result makes the base's LoadHeader reject the file with a metadata error.
bool TVODConfigManager::ValidateSignature(const TVODDigest& DigestToValidate) {
  return FSettings->ValidateSignature(DigestToValidate);
}

// The base keys its cipher with this digest in Initialize and compares it with the header's at
// each load, so a digest that changes in between makes the load fail.
const TVODDigest& TVODConfigManager::GetPasswordDigest() { return FSettings->EncryptionPasswordDigest(); }

TVODConfigLockManager::TVODConfigLockManager(TVODLockableConfigObject* ConfigObjectToManage,
                                             TVODSessionManager* SessionManagerToUse,
                                             TVODEngineManagerSettings* SettingsToUse,
                                             TVODFileManager* FileManagerToUse)
    : TVODLockManager(ConfigObjectToManage, FileManagerToUse),
      FSessionManager(SessionManagerToUse),
      FSettings(SettingsToUse) {}

TVODConfigLockManager::~TVODConfigLockManager() {
  try {
    // Close runs here, while this class's file name and lock slot overrides can still be reached;
    // in the base destructor virtual calls no longer get to them. An exception leaving a
    // destructor would end the process.
    Close();
  } catch (...) {
    // The base destructor lets go of the slot in any case.
    NoteDroppedError("TVODConfigLockManager::~TVODConfigLockManager");
  }
}

// Sessions exclude each other only if they arrive at the same lock file name, so it must follow
// the same placement as the configuration file it guards.
std::u16string TVODConfigLockManager::GetFullFileName() {
  return SessionConfigFileName(*FSessionManager, *FSettings, FileName());
}

TVODLocalLogManager::TVODLocalLogManager(TVODLockableConfigObject* LogToManage, TVODSessionManager* SessionManagerToUse,
                                         TVODEngineManagerSettings* SettingsToUse, TVODFileManager* FileManagerToUse,
                                         TVODLockManager* LockManagerToUse)
    : TVODLogManager(LogToManage, LockManagerToUse, FileManagerToUse),
      FSessionManager(SessionManagerToUse),
      FSettings(SettingsToUse) {}

std::u16string TVODLocalLogManager::GetFullFileName() {
  return SessionConfigFileName(*FSessionManager, *FSettings, FileName());
}
