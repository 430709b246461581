#pragma once

// The session of the engine that works on local files. It owns its copy of
// the engine settings, the SQL parser, validater and builder it lends to
// its configuration, the configuration object with the managers of the
// configuration, lock and log files, the configuration's rollback journal,
// and its private in-memory "Configuration" database. It logs a user in,
// keeps the user stack that lets engine code act as the System user, makes
// the guard checks of every configuration and database operation, writes
// the log, and hands out one database manager per database it touched.
//
// Open builds everything (Initialize) and opens the files; Close takes it
// all down again, so a session may be opened any number of times and
// starts every open with new components and no user logged in.
//
// Threads: one thread at a time, the caller's.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/managers/base/engine_manager.h"
#include "engine/managers/base/session_manager.h"

class EVODException;
class TVODCompressionManager;
class TVODConfig;
class TVODConfigLockManager;
class TVODConfigManager;
class TVODConfigObject;
class TVODDatabaseContainer;
class TVODExprValidater;
class TVODFileJournal;
class TVODFileManager;
class TVODLocalDatabaseManager;
class TVODLocalLogManager;
class TVODLocalSession;
class TVODLocalSessionServices;
class TVODLockManager;
class TVODLog;
class TVODLogEvent;
class TVODPrivilegedConfigObject;
class TVODSessionEvaluation;
class TVODStatementBuilder;
class TVODStatementParser;
class TVODStore;
class TVODUser;

class TVODLocalSessionManager : public TVODEngineSessionManager {
 public:
  // Nothing is opened. CreateConfigInformation asks for the system tables
  // of "Configuration" at open.
  TVODLocalSessionManager(TVODEngineManager* EngineManagerToUse, bool AcquireLock, bool CreateConfigInformation);
  ~TVODLocalSessionManager() override;

  bool Initialized() const { return FInitialized; }
  TVODLocalSessionEngineManagerSettings& Settings() { return *FSettings; }
  bool CreateConfigInformation() const { return FCreateConfigInformation; }
  // Valid while initialized.
  TVODConfig* Config() const { return FConfig.get(); }
  TVODConfigManager* ConfigManager() const { return FConfigManager.get(); }
  TVODConfigLockManager* LockManager() const { return FLockManager.get(); }
  TVODLocalLogManager* LogManager() const { return FLogManager.get(); }
  TVODFileJournal* ConfigJournal() const { return FConfigJournal.get(); }
  TVODCompressionManager* CompressionManager() const { return FCompressionManager.get(); }
  TVODStatementParser* Parser() const { return FParser.get(); }
  TVODExprValidater* Validater() const { return FValidater.get(); }
  TVODStatementBuilder* Builder() const { return FBuilder.get(); }
  TVODSessionEvaluation* Evaluation() const { return FEvaluation.get(); }
  TVODLocalDatabaseManager* ConfigDatabaseManager() const { return FConfigDatabaseManager; }
  // The session as the table managers see it.
  TVODLocalSession& StorageSession();
  TVODUser* CurrentUser() const { return FCurrentUser; }
  int32_t CurrentUserID() const { return FCurrentUserID; }
  int32_t NumCurrentUsers() const { return FNumCurrentUsers; }
  // The slot this session holds in the configuration lock file; 0 closed.
  int32_t SessionLockSlot();

  const std::u16string& BackupsStore() const { return FBackupsStore; }
  const std::u16string& FilesStore() const { return FFilesStore; }
  const std::u16string& UpdatesStore() const { return FUpdatesStore; }
  const std::u16string& Migrator() const { return FMigrator; }

  // ----- overrides of the session interface
  int32_t GetCharacterSet() override;
  std::u16string GetCurrentUserName() override;
  uint32_t GetTickCount() override;
  uint32_t CalcElapsedTime(uint32_t BeginTicks, uint32_t EndTicks) override;
  std::u16string GetCollationName(int32_t ID) override;
  void Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
            const std::u16string& SessionDescription) override;
  void Close() override;
  void Login(const std::u16string& UserName, const std::u16string& Password) override;
  void Logout() override;
  TVODDatabaseManager* OpenDatabase(const std::u16string& DatabaseName, TVODLockType DatabaseLockType) override;
  void CloseDatabase(TVODDatabaseManager*& Manager) override;
  TVODStoreManager* OpenStore(const std::u16string& StoreName, TVODLockType StoreLockType, bool LocalOnly) override;
  void CloseStore(TVODStoreManager*& Manager) override;
  // Stores (local_store_manager.cpp): the manager a store is opened through,
  // and the registered one of a store, made and opened on first use.
  virtual std::unique_ptr<TVODStoreManager> CreateStoreManager(TVODStore& Store);
  TVODStoreManager* OpenStoreManager(TVODStore& Store, TVODLockType StoreLockType);
  void RemoveStoreManager(TVODStore& Store);

  // ----- log-in, the user stack and the guard checks
  bool LoggedIn() { return GetLoggedIn(); }
  virtual void InitLogEvent();
  [[noreturn]] virtual void LoginError(const std::u16string& Text);
  [[noreturn]] virtual void LoginRequiredError(const std::u16string& Text);
  virtual bool GetLoggedIn();
  virtual void CheckLoggedIn(const std::u16string& Text);
  // 409 with Text as the message.
  [[noreturn]] virtual void ConfigError(const std::u16string& Text);
  virtual void CheckConfigPath();
  [[noreturn]] virtual void AdminPrivilegeError(const std::u16string& Text);
  [[noreturn]] virtual void ReadOnlyError(const std::u16string& Text);
  [[noreturn]] virtual void PrivilegeError(const std::u16string& Text);
  virtual void DisconnectServerSession(int32_t /*SessionID*/) {}
  virtual void RemoveServerSession(int32_t /*SessionID*/) {}
  // 1306 "Error with the %s %s (%s)".
  [[noreturn]] virtual void ObjectError(const TVODConfigObject& Object, const std::u16string& Text);
  [[noreturn]] virtual void RemoteStoreTargetError(const TVODConfigObject& Store);

  void CheckAdministrator(const std::u16string& Text);
  void CheckConfigReadOnly(const std::u16string& Text);
  void CheckConfigPrivilege(TVODPrivilegedConfigObject& Object, int32_t Privilege, const std::u16string& Text);
  // The user, or the current user when none is given.
  bool IsSystemUser(TVODUser* User = nullptr);
  bool IsAdministrator(TVODUser* User = nullptr);
  void PushCurrentUser();
  void PopCurrentUser();
  void SetCurrentUser(TVODUser* User);
  // The user current before the last push; none with an empty stack.
  TVODUser* GetEffectiveUser();

  // ----- the log
  void LogEvent(int32_t EventCategory, int32_t EventFunctionCode, const std::u16string& EventDescription,
                int32_t EventErrorCode);
  // An engine exception with its code, anything else with 9999.
  void LogException(const std::exception& Error, int32_t EventFunctionCode);
  // The one event record, refilled for each event; valid while initialized.
  TVODLogEvent* Event() const { return FEvent.get(); }
  // The product-type text events carry.
  static constexpr char16_t kProductType[] = u"Local";

  // ----- database managers
  // The registered manager of a database, made and registered on first use.
  TVODLocalDatabaseManager* GetDatabaseManager(TVODDatabaseContainer& Database);
  void RemoveDatabaseManager(TVODDatabaseContainer& Database);
  // The file layer a database's files live in: the engine's, by kind.
  virtual TVODFileManager& GetFileManagerForDatabase(TVODDatabaseContainer& Database);
  // Every open database's information tables must be filled again.
  void DatabaseCatalogsChanged();
  // 202 "An error occurred with the %s %s (%s)".
  [[noreturn]] void RaiseModuleError(const TVODConfigObject& Module, const std::u16string& Text);

  // What the configuration offers external modules (kinds 1 to 5): with no
  // buffer the byte length of a text goes to Value; otherwise the text is
  // copied only when Value is at least that length.
  void ModuleCallback(int32_t Kind, void* Buffer, int32_t& Value);

 protected:
  virtual std::unique_ptr<TVODConfigLockManager> CreateLockManager();
  virtual void DoOpen();
  virtual void DoClose();
  void Initialize();
  void Uninitialize();

 private:
  void AddDataTypesAndCollations();
  void RunAsSystem(const std::function<void()>& Work);
  // Event routing from the configuration and its managers.
  void ConfigChanged();
  void ConfigSaving();
  void ObjectRemoved(TVODConfigObject* Object);
  void CatalogEvent(TVODConfigObject* Database, int32_t Step);
  void ModuleLocked(TVODConfigObject* Module, bool Lock);
  std::u16string ModuleText(int32_t Kind);

  bool FInitialized = false;
  std::unique_ptr<TVODLocalSessionEngineManagerSettings> FSettings;
  bool FCreateConfigInformation;
  std::unique_ptr<TVODLocalSessionServices> FServices;
  std::unique_ptr<TVODSessionEvaluation> FEvaluation;
  std::unique_ptr<TVODCompressionManager> FCompressionManager;
  std::unique_ptr<TVODStatementParser> FParser;
  std::unique_ptr<TVODExprValidater> FValidater;
  std::unique_ptr<TVODStatementBuilder> FBuilder;
  std::unique_ptr<TVODConfig> FConfig;
  TVODFileManager* FConfigFileManager = nullptr;
  std::unique_ptr<TVODConfigLockManager> FLockManager;
  std::unique_ptr<TVODFileJournal> FConfigJournal;
  std::unique_ptr<TVODConfigManager> FConfigManager;
  std::unique_ptr<TVODLog> FLog;
  std::unique_ptr<TVODLocalLogManager> FLogManager;
  int32_t FCurrentUserID = 0;
  std::u16string FCurrentUserName;
  TVODUser* FCurrentUser = nullptr;
  int32_t FNumCurrentUsers = 0;
  std::vector<TVODUser*> FCurrentUsers;
  TVODLocalDatabaseManager* FConfigDatabaseManager = nullptr;
  bool FCreatingConfigDatabase = false;
  bool FDroppingConfigDatabase = false;
  bool FPopulatingConfigDatabase = false;
  std::unique_ptr<TVODLogEvent> FEvent;
  std::u16string FBackupsStore;
  std::u16string FFilesStore;
  std::u16string FUpdatesStore;
  std::u16string FMigrator;
  std::u16string FInformationCollation;
  int32_t FInformationCollationID = 0;
};
