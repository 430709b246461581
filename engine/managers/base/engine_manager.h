#pragma once

// The root of a running engine: its version, settings, environment, file
// managers, the registry of session managers and the engine-wide time stamp.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/password_hash.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/digest.h"
#include "engine/foundation/handles.h"
#include "engine/foundation/os_file.h"
#include "engine/foundation/vod_threads.h"
#include "platform/rtl/currency.h"

class TVODEngineManager;
class TVODEnvironment;
class TVODMemoryFileManager;
class TVODSessionManager;
class TVODEngineSessionManager;
class TVODConfigObject;
class TVODDatabaseContainer;
class TVODLocalExecution;
class TVODRemoteSessionFactory;
struct TVODConfigSettings;

// The engine's check constant: files and streams stamped with its digest
// are always accepted. One value everywhere (the catalog's store defaults
// use it too).
inline constexpr char16_t kDefaultEngineSignature[] = u"VODEngine2025";

// Log categories, as bits of LogCategories.
enum TVODLogCategory : int32_t { lcInformation = 0, lcWarning = 1, lcError = 2 };

// The engine's least index cache per table: 2 MB, as much as the page
// cache SQLite keeps by default for a whole database.
inline constexpr int32_t kDefaultMinimumIndexBufferSize = 2097152;

// What an engine (or one session's private copy) runs with. Settings change
// only while whoever guards them is closed: the engine manager for the
// engine's own settings, the session for a session's copy.
class TVODEngineManagerSettings {
 public:
  explicit TVODEngineManagerSettings(TVODEngineManager* EngineManager);
  virtual ~TVODEngineManagerSettings() = default;
  TVODEngineManagerSettings(const TVODEngineManagerSettings&) = delete;
  TVODEngineManagerSettings& operator=(const TVODEngineManagerSettings&) = delete;

  TVODEngineManager* EngineManager() const { return FEngineManager; }
  int32_t CharacterSet() const { return FCharacterSet; }
  bool StandardNullBehavior() const { return FStandardNullBehavior; }
  bool LargeFileSupport() const { return FLargeFileSupport; }
  bool ExclusiveFileAccess() const { return FExclusiveFileAccess; }
  const std::u16string& Signature() const { return FSignature; }
  const TVODDigest& SignatureDigest() const { return FSignatureDigest; }
  const TVODDigest& DefaultSignatureDigest() const { return FDefaultSignatureDigest; }
  const std::u16string& EncryptionPassword() const { return FEncryptionPassword; }
  const TVODDigest& EncryptionPasswordDigest() const { return FEncryptionPasswordDigest; }
  const std::u16string& CommsEncryptionPassword() const { return FCommsEncryptionPassword; }
  const TVODDigest& CommsEncryptionPasswordDigest() const { return FCommsEncryptionPasswordDigest; }
  bool ConfigMemory() const { return FConfigMemory; }
  bool ConfigMemorySessionIsolation() const { return FConfigMemorySessionIsolation; }
  const std::u16string& ConfigPath() const { return FConfigPath; }
  const std::u16string& ConfigName() const { return FConfigName; }
  const std::u16string& ConfigExtension() const { return FConfigExtension; }
  const std::u16string& LockExtension() const { return FLockExtension; }
  const std::u16string& LogExtension() const { return FLogExtension; }
  int32_t MaximumLogFileSize() const { return FMaximumLogFileSize; }
  int32_t LogCategories() const { return FLogCategories; }
  bool LogsCategory(int32_t Category) const { return Category >= 0 && Category < 3 && ((FLogCategories >> Category) & 1); }
  const std::u16string& CatalogName() const { return FCatalogName; }
  const std::u16string& CatalogExtension() const { return FCatalogExtension; }
  const std::u16string& RowExtension() const { return FRowExtension; }
  const std::u16string& IndexExtension() const { return FIndexExtension; }
  const std::u16string& BlobExtension() const { return FBlobExtension; }
  const std::u16string& PublishExtension() const { return FPublishExtension; }
  const std::u16string& CopyExtension() const { return FCopyExtension; }
  const std::u16string& BackupExtension() const { return FBackupExtension; }
  const std::u16string& UpdateExtension() const { return FUpdateExtension; }
  const std::u16string& TempTablesPath() const { return FTempTablesPath; }
  bool ShowPasswords() const { return FShowPasswords; }
  bool ShowCatalogInfo() const { return FShowCatalogInfo; }
  bool CacheModuleDLLs() const { return FCacheModuleDLLs; }
  // The built-in Administrator's first password and the hash rounds of new
  // passwords: built-in secrets kept as settings with their usual values.
  const std::u16string& AdminPassword() const { return FAdminPassword; }
  int32_t PasswordIterations() const { return FPasswordIterations; }
  // What the text and byte strings a session's expressions build may take,
  // in characters (bytes for bytes): one value, and all the built values its
  // statements hold at once. A statement that would build more is refused
  // before it allocates it.
  int64_t MaximumValueLength() const { return FMaximumValueLength; }
  int64_t MaximumHeldValuesLength() const { return FMaximumHeldValuesLength; }
  // The least index cache of a table's index file, in bytes, where its own
  // MAX INDEX BUFFER SIZE is smaller. A cache holds only the pages its
  // table reads, so a small index never takes it all; a large one keeps
  // its hot pages instead of reading them from the file at every join or
  // look-up. 0 leaves every table at its own size.
  int32_t MinimumIndexBufferSize() const { return FMinimumIndexBufferSize; }
  // What a new configuration object is made with.
  TVODConfigSettings ConfigSettings() const;

  void SetCharacterSet(int32_t Value);
  void SetStandardNullBehavior(bool Value);
  void SetLargeFileSupport(bool Value);
  void SetExclusiveFileAccess(bool Value);
  void SetSignature(const std::u16string& Value);
  void SetEncryptionPassword(const std::u16string& Value);
  void SetCommsEncryptionPassword(const std::u16string& Value);
  void SetConfigMemory(bool Value);
  void SetConfigMemorySessionIsolation(bool Value);
  void SetConfigPath(const std::u16string& Value);
  void SetConfigName(const std::u16string& Value);
  void SetConfigExtension(const std::u16string& Value);
  void SetLockExtension(const std::u16string& Value);
  void SetLogExtension(const std::u16string& Value);
  // Never below 262144 bytes.
  void SetMaximumLogFileSize(int32_t Value);
  void SetLogCategories(int32_t Value);
  void SetCatalogName(const std::u16string& Value);
  void SetCatalogExtension(const std::u16string& Value);
  void SetRowExtension(const std::u16string& Value);
  void SetIndexExtension(const std::u16string& Value);
  void SetBlobExtension(const std::u16string& Value);
  void SetPublishExtension(const std::u16string& Value);
  void SetCopyExtension(const std::u16string& Value);
  void SetBackupExtension(const std::u16string& Value);
  void SetUpdateExtension(const std::u16string& Value);
  void SetTempTablesPath(const std::u16string& Value);
  void SetShowPasswords(bool Value);
  void SetShowCatalogInfo(bool Value);
  void SetCacheModuleDLLs(bool Value);
  void SetAdminPassword(const std::u16string& Value);
  void SetPasswordIterations(int32_t Value);
  void SetMaximumValueLength(int64_t Value);
  void SetMaximumHeldValuesLength(int64_t Value);
  void SetMinimumIndexBufferSize(int32_t Value);

  // Copies every field and digest; nothing when FromSettings is absent.
  // No equality test, but the guard still applies.
  void Assign(const TVODEngineManagerSettings* FromSettings);
  // True for the current or the built-in signature's digest.
  bool ValidateSignature(const TVODDigest& Digest) const;

  // 408 "The %s %s cannot be open when performing this operation (%s)".
  [[noreturn]] virtual void EngineOpenError(const std::u16string& Operation);
  // Raises through EngineOpenError while the guarding manager is open.
  virtual void CheckModify(const std::u16string& Operation);

  static constexpr int32_t kMinimumLogFileSize = 262144;

 private:
  // Digest of a text in the byte form of the current character set.
  void DigestText(TVODDigest& Digest, const std::u16string& Text) const;
  void RecomputeDigests();

  TVODEngineManager* FEngineManager;
  int32_t FCharacterSet = kCharacterSetUnicode;
  bool FStandardNullBehavior = true;
  bool FLargeFileSupport = false;
  bool FExclusiveFileAccess = false;
  std::u16string FSignature = kDefaultEngineSignature;
  TVODDigest FSignatureDigest;
  TVODDigest FDefaultSignatureDigest;
  std::u16string FEncryptionPassword = u"quortanvile";
  TVODDigest FEncryptionPasswordDigest;
  std::u16string FCommsEncryptionPassword = u"quortanvile";
  TVODDigest FCommsEncryptionPasswordDigest;
  bool FConfigMemory = false;
  bool FConfigMemorySessionIsolation = false;
  std::u16string FConfigPath;
  std::u16string FConfigName = u"VODConfig";
  std::u16string FConfigExtension = u".VODCfg";
  std::u16string FLockExtension = u".VODLck";
  std::u16string FLogExtension = u".VODLog";
  int32_t FMaximumLogFileSize = 1048576;
  int32_t FLogCategories = 7;
  std::u16string FCatalogName = u"VODDatabase";
  std::u16string FCatalogExtension = u".VODCat";
  std::u16string FRowExtension = u".VODTbl";
  std::u16string FIndexExtension = u".VODIdx";
  std::u16string FBlobExtension = u".VODBlb";
  std::u16string FPublishExtension = u".VODPbl";
  std::u16string FCopyExtension = u".Old";
  std::u16string FBackupExtension = u".VODBkp";
  std::u16string FUpdateExtension = u".VODUpd";
  std::u16string FTempTablesPath;
  bool FShowPasswords = true;
  bool FShowCatalogInfo = true;
  bool FCacheModuleDLLs = false;
  std::u16string FAdminPassword = u"ZorvaNight";
  int32_t FPasswordIterations = kDefaultPasswordIterations;
  int64_t FMaximumValueLength = kDefaultMaximumValueLength;
  int64_t FMaximumHeldValuesLength = kDefaultMaximumHeldValuesLength;
  int32_t FMinimumIndexBufferSize = kDefaultMinimumIndexBufferSize;
};

// A session's private copy: guarded by the session's open state, so one
// process can hold sessions on different folders and passwords.
class TVODLocalSessionEngineManagerSettings : public TVODEngineManagerSettings {
 public:
  TVODLocalSessionEngineManagerSettings(TVODEngineManager* EngineManager, TVODSessionManager* SessionManager)
      : TVODEngineManagerSettings(EngineManager), FSessionManager(SessionManager) {}
  TVODSessionManager* SessionManager() const { return FSessionManager; }
  void CheckModify(const std::u16string& Operation) override;

 private:
  TVODSessionManager* FSessionManager;
};

class TVODEngineOSFileManager : public TVODOSFileManager {
 public:
  TVODEngineOSFileManager(TVODEnvironment* Environment, TVODEngineManager* EngineManager)
      : TVODOSFileManager(Environment), FEngineManager(EngineManager) {}
  bool GetExclusiveFileAccess() const override;
  int64_t GetMaximumFileSize() const override { return 4000000000LL; }
  int64_t GetMaximumLockedFileSize() const override { return 4000000000LL; }

 protected:
  TVODEngineManager* FEngineManager;
};

class TVODEngineLargeOSFileManager : public TVODEngineOSFileManager {
 public:
  using TVODEngineOSFileManager::TVODEngineOSFileManager;
  int64_t GetMaximumFileSize() const override { return 1000000000000LL; }
  int64_t GetMaximumLockedFileSize() const override { return 128000000000LL; }
};

class TVODEngineManager {
 public:
  TVODEngineManager();
  virtual ~TVODEngineManager();
  TVODEngineManager(const TVODEngineManager&) = delete;
  TVODEngineManager& operator=(const TVODEngineManager&) = delete;

  static constexpr int64_t kVersion = 22400;         // 2.24
  static constexpr int32_t kBuildNumber = 3;
  static constexpr int64_t kCatalogVersion = 20500;  // 2.05
  static constexpr int32_t kMaxSessionManagers = 4098;

  bool Opened() const { return FOpened; }
  Currency Version() const { return Currency::FromRaw(kVersion); }
  int32_t BuildNumber() const { return kBuildNumber; }
  Currency CatalogVersion() const { return Currency::FromRaw(kCatalogVersion); }
  TVODEnvironment& Environment() { return *FEnvironment; }
  TVODMemoryFileManager& MemoryDatabaseFileManager() { return *FMemoryDatabaseFileManager; }
  TVODMemoryFileManager& MemoryFileManager() { return *FMemoryFileManager; }
  TVODFileManager& OSFileManager() { return *FOSFileManager; }
  TVODFileManager& LargeOSFileManager() { return *FLargeOSFileManager; }
  TVODEngineManagerSettings& Settings() { return *FSettings; }
  // How local sessions reach execution (engine/managers/local_execution.h);
  // set by whoever assembles the engine, not owned. Null: sessions run
  // without an evaluator and refuse to prepare statements.
  TVODLocalExecution* LocalExecution() const { return FLocalExecution; }
  void SetLocalExecution(TVODLocalExecution* Value) { FLocalExecution = Value; }
  // Remote stores: how a session opens a remote session (remote_sessions.h);
  // set by whoever assembles the engine, not owned. Null: refused with 1306.
  TVODRemoteSessionFactory* RemoteSessionFactory() const { return FRemoteSessionFactory; }
  void SetRemoteSessionFactory(TVODRemoteSessionFactory* Value) { FRemoteSessionFactory = Value; }

  void Open();
  void Close();

  TVODFileManager& GetConfigFileManager(bool InMemory, bool LargeFileSupport);
  // The database object need only answer its name and whether it is kept
  // in memory.
  TVODFileManager& GetFileManagerForDatabase(const std::u16string& DatabaseName, bool InMemory,
                                             bool LargeFileSupport);
  TVODFileManager& GetFileManagerForDatabase(const TVODDatabaseContainer& Database, bool LargeFileSupport);
  TVODFileManager& GetFileManagerForStore(bool LargeFileSupport);

  // Strictly increasing within the process, also when the clock stands
  // still or goes back.
  int64_t GetNextTimeStamp();
  // Raises the stamp to Value when Value is greater.
  void SetTimeStamp(int64_t Value);
  int64_t TimeStamp();

  // ----- session registry
  bool SessionManagerExists(int32_t Handle);
  struct FindOptions {
    bool DoLock = false;
    uint32_t WaitCount = 3000;
    uint32_t WaitTime = 10;
    bool CancelWhenBusy = false;
    std::u16string UniqueID;
    std::u16string ProcessName;
    std::u16string SessionName;
    int32_t ThreadID = 0;
  };
  bool FindSessionManager(int32_t Handle, TVODEngineSessionManager*& SessionManager, const FindOptions& Options);
  void BeginSessionManagerLoop();
  // Only user sessions are candidates. With DoLock every candidate but
  // OwnHandle is locked before it is handed out.
  bool NextSessionManager(int32_t& Handle, TVODEngineSessionManager*& SessionManager, int32_t OwnHandle,
                          bool DoLock, uint32_t WaitCount, uint32_t WaitTime);
  void EndSessionManagerLoop();
  int32_t NumSessionManagers();

  void AddSessionManager(TVODEngineSessionManager* SessionManager, bool AcquireLock);
  void RemoveSessionManager(TVODEngineSessionManager* SessionManager, bool ReleaseLock);
  void LockSessionManager(TVODEngineSessionManager* SessionManager, uint32_t WaitCount, uint32_t WaitTime);
  bool TryLockSessionManager(TVODEngineSessionManager* SessionManager, uint32_t WaitCount, uint32_t WaitTime);
  void UnlockSessionManager(TVODEngineSessionManager* SessionManager);

  // Jobs run only in the server's engine manager.
  virtual void EnableJob(const std::u16string& /*JobName*/) {}
  virtual void EnableJobs() {}
  virtual void DisableJob(const std::u16string& /*JobName*/) {}
  virtual void DisableJobs() {}
  virtual bool JobEnabled(const std::u16string& /*JobName*/) { return false; }

  // Server session tables: only a database server's engine manager lists
  // its sessions there.
  virtual bool IsServerEngine() const { return false; }

 protected:
  // The server starts its threads here.
  virtual void DoOpen() {}
  // Frees every registered session manager.
  virtual void DoClose();
  // 506 "Cannot lock the session manager (ID: %s)".
  [[noreturn]] virtual void SessionManagerLockError(int32_t Handle);

 private:
  void FreeSessionManagers();
  bool IdentityMatches(TVODEngineSessionManager* Candidate, const FindOptions& Options);

  bool FOpened = false;
  TVODLocalExecution* FLocalExecution = nullptr;
  TVODRemoteSessionFactory* FRemoteSessionFactory = nullptr;
  std::unique_ptr<TVODEnvironment> FEnvironment;
  std::unique_ptr<TVODMemoryFileManager> FMemoryDatabaseFileManager;
  std::unique_ptr<TVODMemoryFileManager> FMemoryFileManager;
  std::unique_ptr<TVODFileManager> FOSFileManager;
  std::unique_ptr<TVODFileManager> FLargeOSFileManager;
  std::unique_ptr<TVODEngineManagerSettings> FSettings;
  TVODHandleObjects FSessionManagers{kMaxSessionManagers, true};
  TVODReadWriteSection FEngineSection;
  int64_t FTimeStamp;
  TVODCriticalSection FTimeStampSection;
};
