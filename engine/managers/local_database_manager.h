#pragma once

// One open database of one local session: the database's catalog with the
// manager of its catalog file, the manager of its lock file, the rollback
// journal of its catalog rewrites, the guard checks every database
// operation makes, and its transactions.
//
// Files of a database (names from the session's settings): the catalog
// CatalogName + CatalogExtension ("VODDatabase.VODCat"), its copy while it
// is rewritten (+ CopyExtension), the lock file CatalogName + LockExtension,
// all in the database folder. The folder is the entry's path, taken below
// the configuration path when relative. A database whose file manager keeps
// files in memory names them DatabaseName + "/" + file instead, prefixed
// by process name / session handle / session name when the database is
// isolated per session, so that every session sees its own copy.
//
// Transactions span base tables of the default schema. An empty table
// list, or one naming every table, takes one transaction lock on the
// database entry; otherwise each table is locked in ascending lock slot.
// Commit write-locks the same objects while the table files are written.
//
// Threads: the session's thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/managers/base/catalog_changes.h"
#include "engine/managers/base/config_object_manager.h"
#include "engine/managers/base/handle_managers.h"
#include "engine/managers/base/lock_manager.h"
#include "engine/storage/manager_services.h"
#include "engine/storage/object_managers.h"

struct TAlterMarker;
class TVODBaseTable;
class TVODConfigObject;
class TVODFunction;
class TVODIndex;
class TVODProcedure;
class TVODSchemaObjectManager;
class TVODTrigger;
class TVODView;
class TVODVirtualTable;
class TVODCatalog;
class TVODDatabaseContainer;
class TVODFileJournal;
class TVODFileManager;
class TVODLocalDatabaseManager;
class TVODLocalSessionManager;
class TVODJournal;
class TVODSchema;
class TVODTableLoadClass;
class TVODTableManager;
class TVODUser;
class TVODTableManagers;
class TVODViewManagers;
class TVODRoutineManagers;
class TVODVirtualTableManager;

class TVODLocalDatabaseManager : public TVODDatabaseManager, public TVODLocalDatabase, public TVODCatalogChanges {
 public:
  TVODLocalDatabaseManager(TVODDatabaseContainer* DatabaseToManage, TVODFileManager* FileManagerToUse,
                           TVODLocalSessionManager* SessionManagerToUse, bool CreateSchemaInformation);
  ~TVODLocalDatabaseManager() override;

  TVODLocalSessionManager* SessionManager() const { return FSessionManager; }
  TVODDatabaseContainer* Database() const { return FDatabase; }
  TVODCatalog* Catalog() const { return FCatalog.get(); }
  TVODCatalogManager* CatalogManager() const { return FCatalogManager.get(); }
  TVODDatabaseLockManager* DatabaseLockManager() const { return FLockManager.get(); }
  TVODFileManager* FileManager() const { return FFileManager; }
  TVODFileJournal* CatalogJournal() const { return FCatalogJournal.get(); }
  int32_t UseCount() const { return FUseCount; }
  bool InTransaction() const;

  // ----- the database as the table managers see it
  TVODLocalSession& Session() override;
  TVODLocalEvaluator& Evaluator() override;
  std::u16string DatabaseName() override;
  bool SessionIsolation() override;
  // The database folder, without a trailing separator.
  std::u16string GetDatabasePath() override;
  // The session's TempTablesPath (by default the engine's private temporary
  // folder); the database folder for databases kept in memory.
  std::u16string GetTemporaryTablesPath() override;
  // This database's file manager for "Default" or no name, the session's
  // Configuration database's for "Information", else none.
  TVODFileManager* GetSchemaFileManager(const std::u16string& SchemaName) override;
  TVODLockManager& LockManager() override;
  // The session's table journal in this database; none in memory.
  TVODJournal* Journal() override;
  // Puts back dead writers' table journals (journal.h): at the open, when
  // this session takes a table's or the database's transaction or
  // exclusive lock, and when a table header shows another writer's
  // unfinished change. A damaged journal is set aside, logged and raised
  // as error 600 once.
  bool RecoverHotJournals() override;
  bool WriterHoldsTable(TVODBaseTable& Table) override;
  // A warning event in the engine's log (function "Open Database").
  void ReportRecovery(const std::u16string& Text) override;
  TVODTableManagers& TableManagers() override;
  TVODViewManagers& ViewManagers() { return *FViewManagers; }
  TVODRoutineManagers& RoutineManagers() { return *FRoutineManagers; }
  bool EncryptedCatalog() override;
  TVODViewQueryFactory* ViewQueryFactory() override;

  // The full name of one of the database's own files (see above).
  std::u16string DatabaseFileName(const std::u16string& FileName);

  void Open(TVODLockType DatabaseLockType) override;
  void Close(bool ForceClose) override;
  TVODCursor* OpenTable(const std::u16string& SchemaName, const std::u16string& TableName, bool OpenReadOnly,
                        bool OpenExclusive) override;
  // The open run-time manager of a function or procedure visible to the
  // current user; the catalog's not-found error otherwise.
  TVODRoutineManager* OpenRoutine(const std::u16string& SchemaName, const std::u16string& RoutineName);
  // A cursor on a source of a query: always shared, never a table cursor.
  TVODCursor* OpenQueryTable(const std::u16string& SchemaName, const std::u16string& TableName, bool OpenReadOnly);
  TVODStatementManager* PrepareStatement(const std::u16string& StatementToPrepare) override;
  TVODStatementManager* PrepareStatement(const std::u16string& StatementToPrepare, int32_t StartLine,
                                         int32_t StartColumn);
  TVODProcedureManager* PrepareProcedure(const std::u16string& ProcedureToPrepare) override;
  TVODScriptManager* PrepareScript(const std::u16string& ScriptToPrepare) override;
  void StartTransaction(const std::vector<std::u16string>& TableNames, int32_t LockTimeout) override;
  void Commit(bool FlushAfterCommit, bool KeepTransactionLocks) override;
  void Rollback() override;

  // 402, 403, 401 and 404 with the operation text in parentheses.
  [[noreturn]] virtual void NotOpenError(const std::u16string& Text);
  [[noreturn]] virtual void ReadOnlyError(const std::u16string& Text);
  [[noreturn]] virtual void PathNotFoundError(const std::u16string& Text);
  [[noreturn]] virtual void TransactionError(const std::u16string& Text);
  [[noreturn]] virtual void ActiveTransactionError(const std::u16string& Text);
  [[noreturn]] virtual void NoTransactionError(const std::u16string& Text);

  void CheckOpen(const std::u16string& Text);
  void CheckNotReadOnly(const std::u16string& Text);
  void CheckNoTransaction(const std::u16string& Text);
  void CheckTransaction(const std::u16string& Text);

  // ltNone does nothing (false); otherwise the lock manager's answer.
  bool LockDatabase(TVODLockType DatabaseLockType);
  void UnlockDatabase(TVODLockType DatabaseLockType);
  // 0 when they cannot be read; never raise.
  int64_t GetCatalogVersion();
  int32_t GetCatalogCharacterSet();
  // The schema of that name; none or an empty name is the default schema.
  TVODSchema* FindSchema(const std::u16string& SchemaName);
  // The open run-time manager of a table (locked shared, or exclusive) or
  // view, its files checked for other sessions' changes; the caller closes
  // it. Raises the catalog's not-found error for an unknown name.
  TVODVirtualTableManager* OpenSchemaObject(const std::u16string& SchemaName, const std::u16string& TableName,
                                            bool Exclusive);

  // The transaction table list of the default schema.
  void SetTransactionTables(const std::vector<std::u16string>& TableNames);
  void ClearTransactionTables();
  void LockTransactionTables(TVODLockType LockType, int32_t LockTimeout);
  void UnlockTransactionTables(TVODLockType UnlockType);

  // ----- schema changes (schema_changes.cpp)
  TVODBaseTable* BeginCreateTable(const std::u16string& NewTableName) override;
  void EndCreateTable(TVODBaseTable* NewTable) override;
  void CancelCreateTable(TVODBaseTable* NewTable) override;
  TVODBaseTable* BeginCreateTemporaryTable(const std::u16string& TableName, bool SessionScope) override;
  void EndCreateTemporaryTable(TVODBaseTable* NewTable) override;
  void CancelCreateTemporaryTable(TVODBaseTable* NewTable) override;
  void RemoveTemporaryTable(TVODBaseTable* ExistingTable) override;
  void DropAllTemporaryTables();
  // Temporary views are added to and taken from the schema by the catalog
  // itself (derived tables of queries); these keep their managers in step.
  void AddTemporaryView(TVODView* NewView);
  void RemoveTemporaryView(TVODView* ExistingView);
  void DropAllTemporaryViews();
  TVODBaseTable* BeginAlterTable(const std::u16string& ExistingTableName) override;
  TVODBaseTable* CreateMaintenanceTable(TVODBaseTable& ExistingTable) override;
  void EndAlterTable(TVODBaseTable* ExistingTable, TVODBaseTable* NewTable) override;
  void CancelAlterTable(TVODBaseTable* ExistingTable, TVODBaseTable* NewTable) override;
  void DropTable(const std::u16string& TableName) override;
  void RenameTable(const std::u16string& ExistingTableName, const std::u16string& NewTableName) override;
  bool EmptyTable(const std::u16string& ExistingTableName, bool IgnoreConstraints) override;
  TVODView* BeginCreateView(const std::u16string& NewViewName) override;
  void EndCreateView(TVODView* NewView) override;
  void CancelCreateView(TVODView* NewView) override;
  TVODView* BeginAlterView(const std::u16string& ExistingViewName) override;
  void EndAlterView(TVODView* ExistingView) override;
  void CancelAlterView(TVODView* ExistingView) override;
  void DropView(const std::u16string& ViewName) override;
  void RenameView(const std::u16string& ExistingViewName, const std::u16string& NewViewName) override;
  TVODIndex* BeginCreateIndex(const std::u16string& TableName, TVODVirtualTable*& ExistingTable,
                              const std::u16string& NewIndexName) override;
  void EndCreateIndex(TVODVirtualTable* ExistingTable, TVODIndex* NewIndex) override;
  void CancelCreateIndex(TVODVirtualTable* ExistingTable, TVODIndex* NewIndex) override;
  TVODIndex* BeginAlterIndex(const std::u16string& TableName, TVODVirtualTable*& ExistingTable,
                             const std::u16string& ExistingIndexName) override;
  void EndAlterIndex(TVODVirtualTable* ExistingTable, TVODIndex* ExistingIndex) override;
  void CancelAlterIndex(TVODVirtualTable* ExistingTable, TVODIndex* ExistingIndex) override;
  void DropIndex(const std::u16string& TableName, const std::u16string& IndexName) override;
  void RenameIndex(const std::u16string& TableName, const std::u16string& ExistingIndexName,
                   const std::u16string& NewIndexName) override;
  TVODTrigger* BeginCreateTrigger(const std::u16string& TableName, TVODVirtualTable*& ExistingTable,
                                  const std::u16string& NewTriggerName) override;
  void EndCreateTrigger(TVODVirtualTable* ExistingTable, TVODTrigger* NewTrigger) override;
  void CancelCreateTrigger(TVODVirtualTable* ExistingTable, TVODTrigger* NewTrigger) override;
  TVODTrigger* BeginAlterTrigger(const std::u16string& TableName, TVODVirtualTable*& ExistingTable,
                                 const std::u16string& ExistingTriggerName) override;
  void EndAlterTrigger(TVODVirtualTable* ExistingTable, TVODTrigger* ExistingTrigger) override;
  void CancelAlterTrigger(TVODVirtualTable* ExistingTable, TVODTrigger* ExistingTrigger) override;
  void DropTrigger(const std::u16string& TableName, const std::u16string& TriggerName) override;
  void RenameTrigger(const std::u16string& TableName, const std::u16string& ExistingTriggerName,
                     const std::u16string& NewTriggerName) override;
  void EnableTrigger(const std::u16string& TableName, const std::u16string& TriggerName) override;
  void DisableTrigger(const std::u16string& TableName, const std::u16string& TriggerName) override;
  void EnableTriggers(const std::u16string& TableName) override;
  void DisableTriggers(const std::u16string& TableName) override;
  TVODFunction* BeginCreateFunction(const std::u16string& NewFunctionName) override;
  void EndCreateFunction(TVODFunction* NewFunction) override;
  void CancelCreateFunction(TVODFunction* NewFunction) override;
  TVODFunction* BeginAlterFunction(const std::u16string& ExistingFunctionName) override;
  void EndAlterFunction(TVODFunction* ExistingFunction) override;
  void CancelAlterFunction(TVODFunction* ExistingFunction) override;
  void DropFunction(const std::u16string& FunctionName) override;
  void RenameFunction(const std::u16string& ExistingFunctionName, const std::u16string& NewFunctionName) override;
  TVODProcedure* BeginCreateProcedure(const std::u16string& NewProcedureName) override;
  void EndCreateProcedure(TVODProcedure* NewProcedure) override;
  void CancelCreateProcedure(TVODProcedure* NewProcedure) override;
  TVODProcedure* BeginAlterProcedure(const std::u16string& ExistingProcedureName) override;
  void EndAlterProcedure(TVODProcedure* ExistingProcedure) override;
  void CancelAlterProcedure(TVODProcedure* ExistingProcedure) override;
  void DropProcedure(const std::u16string& ProcedureName) override;
  void RenameProcedure(const std::u16string& ExistingProcedureName, const std::u16string& NewProcedureName) override;
  void LogCatalogChangeFailure(const std::exception& Error, int32_t FunctionCode) override;
  // GRANT and REVOKE on a table, view, procedure or function: privilege
  // numbers 0 Select .. 10 Execute, 11 All of the object's kind.
  enum TVODPrivilegedCatalogObjectType : int32_t { otTable, otView, otProcedure, otFunction };
  void GrantPrivilege(const std::u16string& AuthorizationName, const std::u16string& ObjectName,
                      TVODPrivilegedCatalogObjectType ObjectType, int32_t PrivilegeToGrant);
  void RevokePrivilege(const std::u16string& AuthorizationName, const std::u16string& ObjectName,
                       TVODPrivilegedCatalogObjectType ObjectType, int32_t PrivilegeToRevoke);
  // GRANT and REVOKE on catalog objects, as the statements reach them.
  void GrantObjectPrivilege(const std::u16string& AuthorizationName, const std::u16string& ObjectName,
                            int32_t ObjectType, int32_t Privilege) override {
    GrantPrivilege(AuthorizationName, ObjectName, static_cast<TVODPrivilegedCatalogObjectType>(ObjectType), Privilege);
  }
  void RevokeObjectPrivilege(const std::u16string& AuthorizationName, const std::u16string& ObjectName,
                             int32_t ObjectType, int32_t Privilege) override {
    RevokePrivilege(AuthorizationName, ObjectName, static_cast<TVODPrivilegedCatalogObjectType>(ObjectType), Privilege);
  }
  TVODBaseTable* LastCreatedTable() const { return FLastCreatedTable; }
  // After a table's definition changed: its manager goes, to be made afresh
  // from the new definition; a session's temporary table keeps its manager
  // (which deletes the table's files when it goes) and is only closed.
  void ReleaseTableManager(TVODBaseTable& Table);
  // ALTER TABLE's file swap is not one journal group: before the first
  // file changes, a marker naming the table, both check sums and the swapped
  // kinds is synced beside the catalog ("Alter" + slot + ".VODAlt"), and it
  // goes once the catalog is written. Opening the database finishes what a
  // dead writer's marker names: kept when the catalog has the new check sum,
  // else the files go back from their backup copies with the old sum.
  void RecoverAlterations();
  void FinishAlteration(TVODBaseTable* Table, const TAlterMarker& Marker);
  // Test seam: called at each step of the swap (1 files set aside, 2 copy
  // renamed in, 3 new check sum stamped, 4 catalog written).
  std::function<void(int32_t Step)> OnAlterStep;


  // DROP DATABASE and ALTER DATABASE ... RENAME on the database's own files.
  void Drop(bool KeepContents);
  void Rename(const std::u16string& NewName);
  void ResetHandles();
  void CatalogChanged();
  void StampCatalogVersion();

  // Information schema (information_schema.cpp): the 25 read-only tables
  // of the catalog's "Information" schema, filled on demand from this
  // session's catalog with the rows the reading user may see.
  using TVODInformationLoadMethod = void (TVODLocalDatabaseManager::*)(TVODBaseTable& TableToLoad);
  TVODBaseTable& AddInformationTable(const TVODTableLoadClass& LoadClass, TVODInformationLoadMethod LoadMethod);
  // Registers the information tables when the Information schema's tables
  // are first looked at (the schema's pending tables).
  void CreateInformationSchema();
  void RegisterInformationTables();
  bool InformationSchemaCreated() const { return FInformationSchemaCreated; }
  void PopulateInformationTable(TVODTableManager& TableManager) override;
  void ReadCatalogSource() override;
  // Marks one information table for refilling at its next read (the
  // temporary tables and views, triggers, or the schema difference).
  void InformationTableChanged(const std::u16string& TableName);
  void LoadSchemaObjects(TVODBaseTable& TableToLoad);
  void LoadSchemaDifference(TVODBaseTable& TableToLoad);
  void LoadDependencies(TVODBaseTable& TableToLoad);
  void LoadTables(TVODBaseTable& TableToLoad);
  void LoadTemporaryTables(TVODBaseTable& TableToLoad);
  void LoadTablePrivileges(TVODBaseTable& TableToLoad);
  void LoadTableColumns(TVODBaseTable& TableToLoad);
  void LoadConstraints(TVODBaseTable& TableToLoad);
  void LoadConstraintColumns(TVODBaseTable& TableToLoad);
  void LoadIndexes(TVODBaseTable& TableToLoad);
  void LoadIndexColumns(TVODBaseTable& TableToLoad);
  void LoadTriggers(TVODBaseTable& TableToLoad);
  void LoadTriggerColumns(TVODBaseTable& TableToLoad);
  void LoadViews(TVODBaseTable& TableToLoad);
  void LoadTemporaryViews(TVODBaseTable& TableToLoad);
  void LoadViewPrivileges(TVODBaseTable& TableToLoad);
  void LoadViewColumns(TVODBaseTable& TableToLoad);
  void LoadViewIndexes(TVODBaseTable& TableToLoad);
  void LoadViewIndexColumns(TVODBaseTable& TableToLoad);
  void LoadProcedures(TVODBaseTable& TableToLoad);
  void LoadProcedurePrivileges(TVODBaseTable& TableToLoad);
  void LoadProcedureParams(TVODBaseTable& TableToLoad);
  void LoadFunctions(TVODBaseTable& TableToLoad);
  void LoadFunctionPrivileges(TVODBaseTable& TableToLoad);
  void LoadFunctionParams(TVODBaseTable& TableToLoad);

 protected:
  // What the run-time table managers do for a transaction and at close:
  // every open manager in the transaction starts, commits (one write group
  // through the database's table journal) or rolls back its files.
  virtual void StartTableTransactions();
  virtual void CommitTables(bool Flush);
  virtual void RollbackTables();
  virtual void CloseUnusedTables();
  virtual void CloseAllTables();

 private:
  void CloseFiles();
  bool WholeDatabaseListed();
  void LogAndRaise(int32_t FunctionCode, const std::function<void()>& Work);
  TVODCursor* OpenCursor(const std::u16string& SchemaName, const std::u16string& TableName, bool OpenReadOnly,
                         bool TableCursor, bool OpenExclusive);
  void ReleaseDatabaseLock();

  TVODLocalSessionManager* FSessionManager;
  TVODDatabaseContainer* FDatabase;
  std::unique_ptr<TVODCatalog> FCatalog;
  int32_t FUseCount = 0;
  bool FClosing = false;
  bool FResetting = false;
  bool FCreateSchemaInformation;
  TVODFileManager* FFileManager;
  std::unique_ptr<TVODDatabaseLockManager> FLockManager;
  std::unique_ptr<TVODFileJournal> FCatalogJournal;
  std::unique_ptr<TVODCatalogManager> FCatalogManager;
  std::unique_ptr<TVODJournal> FJournal;
  std::unique_ptr<TVODTableManagers> FTableManagers;
  std::unique_ptr<TVODViewManagers> FViewManagers;
  std::unique_ptr<TVODRoutineManagers> FRoutineManagers;
  std::unique_ptr<TVODLocalEvaluator> FMissingEvaluator;
  bool FInformationSchemaCreated = false;
  // Information schema: the table being filled and the user who reads it.
  TVODTableManager* FInformationTableManager = nullptr;
  TVODUser* FInformationUser = nullptr;

  // ----- schema changes (schema_changes.cpp)
  // New objects between their Begin and their End or Cancel call.
  std::vector<std::unique_ptr<TVODConfigObject>> FPendingObjects;
  // Whether a Begin call started the catalog update its End ends.
  bool FSchemaUpdateRunning = false;
  // The object manager a Begin call locked exclusively until End or Cancel.
  TVODSchemaObjectManager* FLockedManager = nullptr;
  TVODBaseTable* FLastCreatedTable = nullptr;
};
