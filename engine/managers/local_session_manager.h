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
#include "engine/managers/server_session_tables.h"
#include "engine/managers/session_locks.h"

class EVODException;
class TVODCompressionManager;
class TVODConfig;
class TVODConfigLockManager;
class TVODConfigManager;
class TVODConfigObject;
class TVODDatabaseContainer;
class TVODJob;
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
class TVODParamValues;
class TVODTableManager;

class TVODStore;
class TVODUser;

class TVODLocalSessionManager : public TVODEngineSessionManager {
 public:
  // Nothing is opened. CreateConfigInformation asks for the system tables
  // of "Configuration" when it is made.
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
  // This session's "Configuration" database, made and opened on first use
  // (OpenConfigDatabase); null while the session is closed.
  TVODLocalDatabaseManager* ConfigDatabaseManager();
  // The same without making it: null until something used it.
  TVODLocalDatabaseManager* ConfigDatabaseManagerIfMade() const { return FConfigDatabaseManager; }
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
  // Server session tables: a server's user session describes itself; any
  // other session answers false.
  virtual bool GetServerSessionInfo(TVODServerSessionInfo& /*Info*/) { return false; }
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

  // ----- configuration objects at run time (config_operations.cpp)
  //
  // Create and alter come in three calls: Begin... answers the object to
  // fill (a new one, kept here until End or Cancel; or the existing one),
  // End... stores it, Cancel... drops the change. Between Begin and End or
  // Cancel the configuration's transaction lock is held; every failure of
  // Begin or End has already cancelled. Drop, rename, grant and revoke are
  // single calls. Each reports the status messages of its family.
  TVODDatabaseContainer* BeginCreateDatabase(const std::u16string& DatabaseName);
  void EndCreateDatabase(TVODDatabaseContainer* NewDatabase);
  void CancelCreateDatabase(TVODDatabaseContainer* NewDatabase);
  TVODDatabaseContainer* BeginAlterDatabase(const std::u16string& DatabaseName);
  // NewDatabase is a separate definition (a temporary copy the caller
  // filled); it is freed here.
  void EndAlterDatabase(TVODDatabaseContainer* ExistingDatabase, std::unique_ptr<TVODDatabaseContainer> NewDatabase);
  void CancelAlterDatabase(TVODDatabaseContainer* ExistingDatabase);
  void DropDatabase(const std::u16string& DatabaseName, bool KeepContents);
  void RenameDatabase(const std::u16string& ExistingDatabaseName, const std::u16string& NewDatabaseName);

  // The other kinds share one shape; Kind names the collection.
  enum TVODConfigKind : int32_t { ckUser, ckRole, ckJob, ckStore, ckModule, ckTextFilter, ckWordGenerator, ckMigrator };
  TVODConfigObject* BeginCreateObject(TVODConfigKind Kind, const std::u16string& Name);
  void EndCreateObject(TVODConfigKind Kind, TVODConfigObject* NewObject);
  void CancelCreateObject(TVODConfigKind Kind, TVODConfigObject* NewObject);
  TVODConfigObject* BeginAlterObject(TVODConfigKind Kind, const std::u16string& Name);
  void EndAlterObject(TVODConfigKind Kind, TVODConfigObject* Object);
  void CancelAlterObject(TVODConfigKind Kind, TVODConfigObject* Object);
  void DropObject(TVODConfigKind Kind, const std::u16string& Name, bool KeepContents = false);
  void RenameObject(TVODConfigKind Kind, const std::u16string& ExistingName, const std::u16string& NewName);
  TVODUser* BeginCreateUser(const std::u16string& Name);
  void EndCreateUser(TVODUser* NewUser);
  void CancelCreateUser(TVODUser* NewUser);
  TVODUser* BeginAlterUser(const std::u16string& Name);
  void EndAlterUser(TVODUser* User);
  void CancelAlterUser(TVODUser* User);
  void DropUser(const std::u16string& Name) { DropObject(ckUser, Name); }
  void RenameUser(const std::u16string& Name, const std::u16string& NewName) { RenameObject(ckUser, Name, NewName); }
  void DropRole(const std::u16string& Name) { DropObject(ckRole, Name); }
  void RenameRole(const std::u16string& Name, const std::u16string& NewName) { RenameObject(ckRole, Name, NewName); }
  void DropJob(const std::u16string& Name) { DropObject(ckJob, Name); }
  void RenameJob(const std::u16string& Name, const std::u16string& NewName) { RenameObject(ckJob, Name, NewName); }
  void DropStore(const std::u16string& Name, bool KeepContents) { DropObject(ckStore, Name, KeepContents); }
  void RenameStore(const std::u16string& Name, const std::u16string& NewName) { RenameObject(ckStore, Name, NewName); }
  void DropModule(const std::u16string& Name) { DropObject(ckModule, Name); }
  void RenameModule(const std::u16string& Name, const std::u16string& NewName) {
    RenameObject(ckModule, Name, NewName);
  }

  void GrantRole(const std::u16string& UserName, const std::u16string& RoleName);
  void RevokeRole(const std::u16string& UserName, const std::u16string& RoleName);
  // ObjectType: 0 a database, 1 a store. Privilege 11 ("All") grants or
  // revokes every privilege.
  void GrantPrivilege(const std::u16string& AuthorizationName, const std::u16string& ObjectName,
                      int32_t PrivilegeToGrant, int32_t ObjectType);
  void RevokePrivilege(const std::u16string& AuthorizationName, const std::u16string& ObjectName,
                       int32_t PrivilegeToRevoke, int32_t ObjectType);

  // Jobs. Enable and disable change this session's copy only.
  void EnableJob(const std::u16string& JobName);
  void DisableJob(const std::u16string& JobName);
  void EnableJobs();
  void DisableJobs();
  bool JobEnabled(const std::u16string& JobName);
  void ResetJob(const std::u16string& JobName);
  void ResetJobsTable();
  // None when the job cannot be prepared; the failure is logged, not raised.
  TVODJob* PrepareJob(const std::u16string& JobName);
  // Never raises: a failing run is logged.
  void ExecuteJob(TVODJob* Job);

  // The session's SET statements (no log-in needed). An empty name clears
  // the setting without a look-up.
  void SetBackupsStore(const std::u16string& StoreName);
  void SetFilesStore(const std::u16string& StoreName);
  void SetUpdatesStore(const std::u16string& StoreName);
  void SetMigrator(const std::u16string& MigratorName);
  void SetInformationCollation(const std::u16string& CollationName);
  // SET MIGRATOR ... USING (migrator_settings.cpp): the migrator with the
  // values its module's parameters take, by name, whenever the session
  // opens it. Params may be null (no USING); a refused name keeps both.
  void SetMigrator(const std::u16string& MigratorName, std::unique_ptr<TVODParamValues> Params);
  TVODParamValues* MigratorParams() const { return FMigratorParams.get(); }
  // Gives each of the module's parameters the value kept under its name
  // (case ignored); parameters without a kept value stay as they are.
  void AssignMigratorParams(TVODParamValues& ModuleParams) const;
  // The name the Information columns' collation ID carries.
  std::u16string GetInformationCollationName(int32_t ID);

  // The file layer of the configuration, lock and log files: the engine's,
  // by the settings (tests put a fault seam here).
  virtual TVODFileManager& GetConfigFileManager();

  // The status lines of the operation families ("create", "alter", ...).
  void StartStatus(const std::u16string& Family, const TVODConfigObject& Object, const std::u16string& Detail = {});
  void SuccessStatus(const std::u16string& Family, const TVODConfigObject& Object);
  void FailureStatus(const std::u16string& Family, const TVODConfigObject& Object);

  // ----- the system tables of "Configuration" (config_system_tables.cpp)
  //
  // Registered when "Configuration" is made, if the session was made with
  // CreateConfigInformation; their rows are computed from the configuration
  // (and the log) when a table is used while not loaded.
  void CreateConfigTables();
  // Fills the table now; nothing while tables are registered or filled.
  void PopulateConfigTable(TVODTableManager& TableManager);
  // The read a loaded table makes before use: of the configuration, or of
  // the log for "LogEvents"; a changed file marks the tables not loaded.
  void ReadConfigForTable(TVODTableManager& TableManager);
  // Marks the named table, or every table for an empty name, not loaded.
  void MarkConfigTablesNotLoaded(const std::u16string& TableName = {});

  // ----- locks held and buffer statistics (session_locks.cpp)
  // Every lock this session holds in its databases but "Configuration":
  // object locks of catalogs, databases, tables, views, its temporary
  // tables and routines, then the row locks of its open tables.
  std::vector<TVODLock> GetLocks();
  // One entry per buffer manager of every open table (not temporary, not
  // of the Information schema).
  std::vector<TVODStatistics> GetStatistics();
  // Sets those counters to 0; the Locked form under the session's own lock.
  void ClearStatistics();
  void ClearStatisticsLocked();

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
  // Opens "Configuration" and registers its system tables, as the session's
  // open once did: most sessions never read it, and making its catalog,
  // tables and information schema (and dropping them at close) was over a
  // quarter of a session's open and close. A failure leaves nothing made
  // and the next use tries again.
  void OpenConfigDatabase();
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
  // Set by the open: "Configuration" is made at its first use.
  bool FConfigDatabaseDue = false;
  bool FCreatingConfigDatabase = false;
  bool FDroppingConfigDatabase = false;
  bool FPopulatingConfigDatabase = false;
  std::unique_ptr<TVODLogEvent> FEvent;
  std::u16string FBackupsStore;
  std::u16string FFilesStore;
  std::u16string FUpdatesStore;
  std::u16string FMigrator;
  // Shared so that the list type may stay incomplete here: its deleter is
  // made where the list is.
  std::shared_ptr<TVODParamValues> FMigratorParams;
  // system tables of "Configuration": the table being filled
  TVODTableManager* FConfigTableTarget = nullptr;
  // configuration objects at run time: the object between Begin and End
  std::unique_ptr<TVODConfigObject> FPendingNewObject;
  TVODLockableConfigObject* FAlterLockedObject = nullptr;
  std::u16string FInformationCollation;
  int32_t FInformationCollationID = 0;
};
