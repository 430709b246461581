#pragma once

// The three files a local session works on in its configuration folder,
// each a general manager bound to the session: the configuration file, the
// configuration lock file and the log file. What they add is where the
// file lies, and which digests and encryption the configuration file uses.
//
// Where the files lie, from the session's settings:
// - on disk: the configuration folder, then the file name;
// - in memory, isolated per session: process name / session handle /
//   session name / file name, so two sessions never share files;
// - in memory, shared: the file name alone, one set for the process.

#include <cstdint>
#include <string>

#include "engine/managers/base/config_object_manager.h"
#include "engine/managers/base/lock_manager.h"
#include "engine/managers/base/log_manager.h"

class TVODEngineManagerSettings;
class TVODSessionManager;

// The full name of one of a session's configuration files.
std::u16string SessionConfigFileName(TVODSessionManager& Session, const TVODEngineManagerSettings& Settings,
                                     const std::u16string& FileName);

class TVODConfigManager : public TVODConfigObjectManager {
 public:
  TVODConfigManager(TVODLockableConfigObject* ConfigObjectToManage, TVODSessionManager* SessionManagerToUse,
                    TVODEngineManagerSettings* SettingsToUse, TVODFileManager* FileManagerToUse,
                    TVODLockManager* LockManagerToUse);

  TVODSessionManager* SessionManager() const { return FSessionManager; }

  std::u16string GetFullFileName() override;
  std::u16string GetFullBackupCopyFileName() override;
  const TVODDigest& GetSignatureDigest() override;
  bool ValidateSignature(const TVODDigest& DigestToValidate) override;
  // The configuration file is always encrypted.
  bool GetEncrypted() override { return true; }
  const TVODDigest& GetPasswordDigest() override;

 private:
  TVODSessionManager* FSessionManager;
  TVODEngineManagerSettings* FSettings;
};

class TVODConfigLockManager : public TVODLockManager {
 public:
  TVODConfigLockManager(TVODLockableConfigObject* ConfigObjectToManage, TVODSessionManager* SessionManagerToUse,
                        TVODEngineManagerSettings* SettingsToUse, TVODFileManager* FileManagerToUse);
  ~TVODConfigLockManager() override;

  TVODSessionManager* SessionManager() const { return FSessionManager; }

  std::u16string GetFullFileName() override;
  int32_t GetSessionLockSlot() override { return FSessionLockSlot; }
  void SetSessionLockSlot(int32_t Slot) override { FSessionLockSlot = Slot; }

 private:
  TVODSessionManager* FSessionManager;
  TVODEngineManagerSettings* FSettings;
  int32_t FSessionLockSlot = 0;
};

class TVODLocalLogManager : public TVODLogManager {
 public:
  TVODLocalLogManager(TVODLockableConfigObject* LogToManage, TVODSessionManager* SessionManagerToUse,
                      TVODEngineManagerSettings* SettingsToUse, TVODFileManager* FileManagerToUse,
                      TVODLockManager* LockManagerToUse);

  TVODSessionManager* SessionManager() const { return FSessionManager; }
  std::u16string GetFullFileName() override;

 private:
  TVODSessionManager* FSessionManager;
  TVODEngineManagerSettings* FSettings;
};
