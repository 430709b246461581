/*
 * These managers fit views, routines, and a database's lock and catalog files into the general
 * manager base classes. A registry creates a manager for a schema object, and opening it readies
 * the object for use. An initialized view manager holds two things: the query it owns and a
 * borrowed pointer to the table manager that does the work. Its forwarding methods depend on that
 * pointer, so they belong between initialize and uninitialize. The lock and catalog managers refer
 * back to their database, because their file names follow from its state.
 */
#pragma once

// The run-time managers of an open database besides its base tables: the
// view and routine managers with their registries, the database's lock
// manager and its catalog manager.
//
// A view behaves as a table by running its query for a live result and
// handing every table operation to the base table manager under that
// result (through views over views down to the table). A routine manager
// prepares a stored procedure or function: its SQL body or its external
// module.

#include <memory>
#include <string>

#include "engine/managers/base/config_object_manager.h"
#include "engine/managers/base/lock_manager.h"
#include "engine/storage/table_manager.h"

class TVODRoutine;
class TVODView;

// In a view over a view, the stored base manager is already the table's own: the test opens an
// outer view whose result is the inner view's manager and finds the table manager in
// BaseTableManager(). A row operation therefore takes one hop, however deep the views are stacked.
class TVODViewManager : public TVODVirtualTableManager {
 public:
  TVODViewManager(TVODLocalDatabase& OwnerDatabaseManager, TVODView& SchemaObjectToManage);
  ~TVODViewManager() override;

  TVODView& View() const { return *FView; }
  // Ownership stays with this manager, so callers must not delete the query or keep the pointer
  // past its lifetime.
  TVODViewQuery* QueryManager() const { return FQueryManager.get(); }
  // The manager the table operations go to; set while initialized.
  TVODVirtualTableManager* BaseTableManager() const { return FBaseTableManager; }

  void OpenObject() override;
  void InitializeObject() override;
  void UninitializeObject() override;
  void CloseObject() override;

  // The forwarders from here on keep no state of their own. Counts, columns and indexes are those
  // of the table and not of the query: a view that selects 3 rows of a 10-row table still reports
  // a row count of 10.
  TVODRowsetManager* GetRowsetManager() override { return Base().GetRowsetManager(); }
  TVODIndexManager* GetIndexManager() override { return Base().GetIndexManager(); }
  TVODBlobManager* GetBlobManager() override { return Base().GetBlobManager(); }
  TVODPublishedUpdatesManager* GetPublishedUpdatesManager() override { return Base().GetPublishedUpdatesManager(); }
  int32_t GetRowCount() override { return Base().GetRowCount(); }
  int32_t GetPhysicalRowCount() override { return Base().GetPhysicalRowCount(); }
  int32_t GetRowSize() override { return Base().GetRowSize(); }
  int32_t GetUpdateCounter() override { return Base().GetUpdateCounter(); }
  int32_t GetBatchSize() override;
  bool GetEncrypted() override { return Base().GetEncrypted(); }
  TVODColumns& GetColumns() override { return Base().GetColumns(); }
  TVODIndexes& GetIndexes() override { return Base().GetIndexes(); }
  // Row number, version and update counter are references handed straight down, so whatever the
  // base manager stores in them reaches the caller without a copy back.
  void InsertRow(TVODRowValues& NewRowValues, int32_t& NewRowNumber, int32_t& NewRowVersion,
                 int32_t& NewRowUpdateCounter, bool KeepExistingValues) override {
    Base().InsertRow(NewRowValues, NewRowNumber, NewRowVersion, NewRowUpdateCounter, KeepExistingValues);
  }
  void UpdateRow(TVODRowValues& ExistingRowValues, int32_t ExistingRowNumber,
                 int32_t& ExistingRowUpdateCounter) override {
    Base().UpdateRow(ExistingRowValues, ExistingRowNumber, ExistingRowUpdateCounter);
  }
  void DeleteRow(TVODRowValues& ExistingRowValues, int32_t ExistingRowNumber,
                 int32_t& ExistingRowUpdateCounter) override {
    Base().DeleteRow(ExistingRowValues, ExistingRowNumber, ExistingRowUpdateCounter);
  }
  bool CheckForChanges(bool ManualRefresh) override { return Base().CheckForChanges(ManualRefresh); }
  void BeginBatchUpdate() override { Base().BeginBatchUpdate(); }
  void FlushBatchUpdate() override { Base().FlushBatchUpdate(); }
  void EndBatchUpdate() override { Base().EndBatchUpdate(); }
  void AbortBatchUpdate() override { Base().AbortBatchUpdate(); }
  void Flush() override { Base().Flush(); }
  void Refresh(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter, bool SkipRowModifiedCheck,
               bool ForceRowModifiedCheck) override {
    Base().Refresh(RowNumber, RowVersion, RowUpdateCounter, SkipRowModifiedCheck, ForceRowModifiedCheck);
  }
  bool LockAndRefresh(void* RowOwner, int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter,
                      bool SkipRowModifiedCheck, bool ForceRowModifiedCheck, bool KeepTransactionLock) override {
    return Base().LockAndRefresh(RowOwner, RowNumber, RowVersion, RowUpdateCounter, SkipRowModifiedCheck,
                                 ForceRowModifiedCheck, KeepTransactionLock);
  }
  void CheckLockVisibility(int32_t LockedRowNumber, int32_t RowNumber) override {
    Base().CheckLockVisibility(LockedRowNumber, RowNumber);
  }
  void Unlock(int32_t RowNumber) override { Base().Unlock(RowNumber); }
  void UnlockAll(void* LockOwner) override { Base().UnlockAll(LockOwner); }
  std::unique_ptr<TVODRowsetRow> CreateNewRow() override { return Base().CreateNewRow(); }
  TVODRowsetRow* GetRow(int32_t RowNumber, int32_t Direction) override { return Base().GetRow(RowNumber, Direction); }
  void PutRow(TVODRowsetRow* Row) override { Base().PutRow(Row); }
  bool CreateIndex(int32_t IndexNumber, bool CreateEmpty) override { return Base().CreateIndex(IndexNumber, CreateEmpty); }
  void BeginAlterIndex(int32_t IndexNumber) override { Base().BeginAlterIndex(IndexNumber); }
  bool EndAlterIndex(int32_t IndexNumber, bool RemoveDuplicateRows) override {
    return Base().EndAlterIndex(IndexNumber, RemoveDuplicateRows);
  }
  void CancelAlterIndex(int32_t IndexNumber) override { Base().CancelAlterIndex(IndexNumber); }
  bool DropIndex(int32_t IndexNumber, bool CreateBackup) override { return Base().DropIndex(IndexNumber, CreateBackup); }
  // The inherited check on the view itself runs first. Because && stops at the first false, a
  // refusal there leaves the base table's rows untouched.
  bool Empty(bool IgnoreConstraints) override {
    return TVODVirtualTableManager::Empty(IgnoreConstraints) && Base().Empty(IgnoreConstraints);
  }

 private:
  // Each forwarder asks for the manager here at call time, so none of them holds a reference
  // across an uninitialize and a later initialize.
  TVODVirtualTableManager& Base();

  TVODView* FView;
  // Owned here, unlike the table manager below, so the query cannot outlive the view manager.
  std::unique_ptr<TVODViewQuery> FQueryManager;
  // Borrowed: another registry owns the table manager, which must stay alive while this pointer is
  // set.
  TVODVirtualTableManager* FBaseTableManager = nullptr;
};

// Only opening and closing are specific to a routine; the other stages come from the base class
// unchanged.
class TVODRoutineManager : public TVODSchemaObjectManager {
 public:
  TVODRoutineManager(TVODLocalDatabase& OwnerDatabaseManager, TVODRoutine& SchemaObjectToManage);
  TVODRoutine& Routine() const { return *FRoutine; }
  void OpenObject() override;
  // Never raises: a failure is logged (function code 0) and the manager
  // closes all the same.
  void CloseObject() override;

 private:
  // Borrowed from the catalog, so the routine must outlive its manager.
  TVODRoutine* FRoutine;
};

class TVODViewManagers : public TVODSchemaObjectManagers {
 public:
  using TVODSchemaObjectManagers::TVODSchemaObjectManagers;
  // The object arrives as the general schema type while a view manager needs a TVODView, so this
  // registry must be given views only. In return, callers may cast what Open gives them to
  // TVODViewManager, as the tests do.
  std::unique_ptr<TVODSchemaObjectManager> CreateManager(TVODLocalDatabase& OwnerDatabaseManager,
                                                         TVODPrivilegedSchemaObject& SchemaObject) override;
};

class TVODRoutineManagers : public TVODSchemaObjectManagers {
 public:
  using TVODSchemaObjectManagers::TVODSchemaObjectManagers;
  // The caller receives ownership of the new manager. Procedures and functions share this registry
  // because both are TVODRoutine objects.
  std::unique_ptr<TVODSchemaObjectManager> CreateManager(TVODLocalDatabase& OwnerDatabaseManager,
                                                         TVODPrivilegedSchemaObject& SchemaObject) override;
};

// The full name of a database's lock or catalog file: in the database's
// folder, or, for a database kept only in memory, under the database's
// name (with session isolation also under the session's process, handle
// and name).
std::u16string DatabaseFileName(TVODLocalDatabase& Database, TVODFileManager& Files, const std::u16string& FileName);

class TVODDatabaseLockManager : public TVODLockManager {
 public:
  TVODDatabaseLockManager(TVODLockableConfigObject* ConfigObjectToManage, TVODLocalDatabase& DatabaseManagerToUse,
                          TVODFileManager* FileManagerToUse);
  TVODLocalDatabase& DatabaseManager() const { return *FDatabaseManager; }
  // Worked out on request and not fixed at construction: once session isolation is switched off,
  // the same object answers with the shorter name.
  std::u16string GetFullFileName() override;
  int32_t GetSessionLockSlot() override { return FSessionLockSlot; }
  void SetSessionLockSlot(int32_t Value) override { FSessionLockSlot = Value; }

 private:
  TVODLocalDatabase* FDatabaseManager;
  // Held per lock manager, so two databases open in one session do not overwrite each other's
  // slot.
  int32_t FSessionLockSlot = 0;
};

class TVODCatalogManager : public TVODConfigObjectManager {
 public:
  TVODCatalogManager(TVODLockableConfigObject* ConfigObjectToManage, TVODLocalDatabase& DatabaseManagerToUse,
                     TVODFileManager* FileManagerToUse, TVODLockManager* LockManagerToUse);
  TVODLocalDatabase& DatabaseManager() const { return *FDatabaseManager; }
  std::u16string GetFullFileName() override;
  // Does not follow the in-memory naming: the backup copy is placed in the database's folder even
  // when the catalog itself lives in memory.
  std::u16string GetFullBackupCopyFileName() override;
  // Returned by reference, so an implementation must hand out a digest that outlives the call and
  // not a local one.
  const TVODDigest& GetSignatureDigest() override;
  bool ValidateSignature(const TVODDigest& DigestToValidate) override;
  bool GetEncrypted() override;
  const TVODDigest& GetPasswordDigest() override;

 private:
  TVODLocalDatabase* FDatabaseManager;
  TVODFileManager* FFiles;
};
