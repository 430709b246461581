#pragma once

// The run-time managers of table-like objects.
//
// TVODVirtualTableManager is what a cursor or statement treats as a table:
// the public row operations Insert, Update and Delete (read-only and
// privilege refusals, lock and refresh of the existing row, BEFORE / AFTER /
// ERROR triggers around the table's own row operation) and the abstract
// interface every table-like manager gives cursors.
//
// TVODTableManager is the manager of one open base table: its four files
// (rows, indexes, BLOBs, published updates), the row road (identity,
// generated and default values, NOT NULL and constraint checks, index keys,
// the write), row locks shared between processes, change detection, index
// builds and EMPTY TABLE.
//
// Durability: a write outside a transaction, a batch flush and a commit
// are each one write group of the database's journal (journal.h): the
// files of the group are journaled, synced and written together, or not at
// all. TVODTableManagers::Commit writes every table of a transaction in one
// group.
//
// Errors: row errors 1005-1010, read-only 403, privileges 503, key and
// constraint violations 1004, a referenced table not open 402, metadata 100.
// Threads: one session's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/row_runs.h"
#include "engine/rows/row_values.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_key.h"
#include "engine/storage/index_navigator.h"
#include "engine/storage/published_updates.h"
#include "engine/storage/rowset.h"
#include "engine/storage/schema_object_manager.h"

class TVODBaseTable;
class TVODColumn;
class TVODColumns;
class TVODConstraint;
class TVODIndexes;
class TVODTrigger;
class TVODVirtualTable;
class TVODVirtualTableManager;

// The old row of an update or delete, kept while its triggers run.
class TVODTriggerState {
 public:
  explicit TVODTriggerState(TVODVirtualTableManager& Owner);
  ~TVODTriggerState();
  void Initialize(int32_t ExistingRowNumber);

  TVODRowsetRowValues& OldRowValues() { return *FOldRowValues; }

 private:
  TVODVirtualTableManager* FOwner;
  std::unique_ptr<TVODRowsetRow> FOldRow;
  std::unique_ptr<TVODRowsetRowValues> FOldRowValues;
};

class TVODVirtualTableManager : public TVODSchemaObjectManager {
 public:
  TVODVirtualTableManager(TVODLocalDatabase& OwnerDatabaseManager, TVODVirtualTable& SchemaObjectToManage);
  ~TVODVirtualTableManager() override;

  TVODVirtualTable& VirtualTable() const { return *FVirtualTable; }

  // ----- the public row operations
  bool Insert(TVODRowValues& NewRowValues, int32_t& NewRowNumber, int32_t& NewRowVersion,
              int32_t& NewRowUpdateCounter, bool KeepExistingValues = false);
  bool Update(void* ExistingRowOwner, TVODRowValues& ExistingRowValues, int32_t ExistingRowNumber,
              int32_t ExistingRowVersion, int32_t& ExistingRowUpdateCounter);
  bool Delete(void* ExistingRowOwner, TVODRowValues& ExistingRowValues, int32_t ExistingRowNumber,
              int32_t ExistingRowVersion, int32_t& ExistingRowUpdateCounter);
  void CheckReadOnly(const std::u16string& OperationName);

  // ----- what every table-like manager supplies
  virtual TVODRowsetManager* GetRowsetManager() = 0;
  virtual TVODIndexManager* GetIndexManager() = 0;
  virtual TVODBlobManager* GetBlobManager() = 0;
  virtual TVODPublishedUpdatesManager* GetPublishedUpdatesManager() = 0;
  virtual int32_t GetRowCount() = 0;
  virtual int32_t GetPhysicalRowCount() = 0;
  virtual int32_t GetRowSize() = 0;
  virtual int32_t GetUpdateCounter() = 0;
  virtual int32_t GetBatchSize() = 0;
  virtual bool GetEncrypted() = 0;
  virtual TVODColumns& GetColumns() = 0;
  virtual TVODIndexes& GetIndexes() = 0;

  virtual void InitializeTriggers();
  virtual void ResetTriggers();

  [[noreturn]] virtual void RaiseLockRowError();
  [[noreturn]] virtual void RaiseUnlockRowError();
  [[noreturn]] virtual void RaiseRowDeletedError();
  [[noreturn]] virtual void RaiseRowModifiedError();
  [[noreturn]] virtual void RaiseRowNotVisibleError();
  [[noreturn]] virtual void RaiseReadOnlyError(const std::u16string& OperationName);

  virtual void ApplyDefaults(TVODRowValues& Values) { (void)Values; }
  virtual void InsertRow(TVODRowValues& NewRowValues, int32_t& NewRowNumber, int32_t& NewRowVersion,
                         int32_t& NewRowUpdateCounter, bool KeepExistingValues) = 0;
  virtual void UpdateRow(TVODRowValues& ExistingRowValues, int32_t ExistingRowNumber,
                         int32_t& ExistingRowUpdateCounter) = 0;
  virtual void DeleteRow(TVODRowValues& ExistingRowValues, int32_t ExistingRowNumber,
                         int32_t& ExistingRowUpdateCounter) = 0;

  virtual bool CheckForChanges(bool ManualRefresh) = 0;
  virtual void BeginBatchUpdate() = 0;
  virtual void FlushBatchUpdate() = 0;
  virtual void EndBatchUpdate() = 0;
  virtual void AbortBatchUpdate() = 0;
  virtual void Flush() = 0;

  virtual void Refresh(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter, bool SkipRowModifiedCheck,
                       bool ForceRowModifiedCheck) = 0;
  virtual bool LockAndRefresh(void* RowOwner, int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter,
                              bool SkipRowModifiedCheck, bool ForceRowModifiedCheck, bool KeepTransactionLock) = 0;
  // The check an update makes of its row under the pessimistic protocol,
  // where RowOwner locked the row at its edit.
  virtual void RefreshLockedRow(void* RowOwner, int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter) {
    (void)RowOwner;
    Refresh(RowNumber, RowVersion, RowUpdateCounter, false, false);
  }
  virtual void CheckLockVisibility(int32_t LockedRowNumber, int32_t RowNumber) = 0;
  virtual void Unlock(int32_t RowNumber) = 0;
  virtual void UnlockAll(void* LockOwner) = 0;

  virtual std::unique_ptr<TVODRowsetRow> CreateNewRow() = 0;
  virtual TVODRowsetRow* GetRow(int32_t RowNumber, int32_t Direction) = 0;
  virtual void PutRow(TVODRowsetRow* Row) = 0;

  virtual bool CreateIndex(int32_t IndexNumber, bool CreateEmpty) = 0;
  virtual void BeginAlterIndex(int32_t IndexNumber) = 0;
  virtual bool EndAlterIndex(int32_t IndexNumber, bool RemoveDuplicateRows) = 0;
  virtual void CancelAlterIndex(int32_t IndexNumber) = 0;
  virtual bool DropIndex(int32_t IndexNumber, bool CreateBackup) = 0;

  virtual bool Empty(bool IgnoreConstraints) {
    (void)IgnoreConstraints;
    return true;
  }

  // ----- triggers (used by the row operations)
  TVODTriggerState* TriggerState() const { return FTriggerState.get(); }
  bool HasTriggers();
  virtual bool LoadingUpdates() { return false; }
  // One loaded update record: the BEFORE, AFTER and ERROR LOAD triggers
  // around RowOperation, with the same skip and retry rules as a row
  // operation. False when a trigger asked to skip the record.
  bool LoadWithTriggers(TVODRowValues* OldValues, TVODRowValues* NewValues, const std::function<void()>& RowOperation);

 protected:
  void PushTriggerState(int32_t ExistingRowNumber);
  void PopTriggerState();
  // The trigger-state stack lives while a base table is open.
  void CreateTriggerStates() { FTriggerStatesOpen = true; }
  void FreeTriggerStates();

 private:
  bool ExecuteTrigger(TVODTrigger& Trigger, TVODTableOperation Operation, const EVODException* Exception,
                      TVODRowValues* NewValues, TVODRowValues* OldValues, bool& Aborted, bool& Retry);
  void ExecuteTriggers(int32_t ListIndex, TVODRowValues* OldValues, TVODRowValues* NewValues,
                       TVODTableOperation Operation, bool& Aborted);
  bool ExecuteErrorTriggers(int32_t ListIndex, const EVODException& Exception, TVODRowValues* OldValues,
                            TVODRowValues* NewValues, TVODTableOperation Operation, bool& Aborted, bool& Retry);
  // The row operation the trigger loop runs, borrowed for the call: a
  // std::function made for each row put the operation's captures on the
  // heap at every insert, update and delete.
  class TRowOperation {
   public:
    template <class F>
    explicit TRowOperation(F& Operation)
        : FTarget(const_cast<void*>(static_cast<const void*>(&Operation))),
          FCall([](void* Target) { (*static_cast<F*>(Target))(); }) {}
    void operator()() const { FCall(FTarget); }

   private:
    void* FTarget;
    void (*FCall)(void*);
  };
  // The loop shared by the three operations.
  bool RunWithTriggers(int32_t Kind, TVODRowValues* OldValues, TVODRowValues* NewValues,
                       TVODTableOperation Operation, TRowOperation RowOperation);

  TVODVirtualTable* FVirtualTable;
  std::unique_ptr<TVODTriggerState> FTriggerState;
  std::vector<std::unique_ptr<TVODTriggerState>> FTriggerStates;
  bool FTriggerStatesOpen = false;
};

// Options of the files operations of a closed table.
struct TVODTableFileChoice {
  bool Rows = true;
  bool Indexes = true;
  bool Blobs = true;
  bool Updates = true;
};

class TVODTableManager : public TVODVirtualTableManager, public TVODTableFileOwner {
 public:
  TVODTableManager(TVODLocalDatabase& OwnerDatabaseManager, TVODBaseTable& SchemaObjectToManage);
  ~TVODTableManager() override;

  TVODBaseTable& Table() override { return *FTable; }
  TVODFileManager& FileManager() override;
  bool Exists();
  int64_t PublishedUpdatesSize();

  // ----- life cycle
  bool CanKeepOpen() override;
  void OpenObject() override;
  void ReopenObject() override;
  void OpenReferencedObjects() override;
  void InitializeObject() override;
  void UninitializeObject() override;
  void CloseReferencedObjects() override;
  void CloseObject() override;

  // ----- readers
  TVODRowsetManager* GetRowsetManager() override { return FRowsetManager.get(); }
  TVODIndexManager* GetIndexManager() override { return FIndexManager.get(); }
  TVODBlobManager* GetBlobManager() override { return FBlobManager.get(); }
  TVODPublishedUpdatesManager* GetPublishedUpdatesManager() override { return FPublishedUpdatesManager.get(); }
  TVODIndexFile* IndexFile() const { return FIndexFile.get(); }
  int32_t GetRowCount() override { return FRowsetManager->RowCount(); }
  int32_t GetPhysicalRowCount() override { return FRowsetManager->LastNumber(); }
  int32_t GetRowSize() override { return FRowsetManager->BufferSize(); }
  int32_t GetUpdateCounter() override;
  int32_t GetBatchSize() override { return FRowsetManager->GetMaxBuffers(); }
  bool GetEncrypted() override;
  TVODColumns& GetColumns() override;
  TVODIndexes& GetIndexes() override;
  TVODRowsetNavigator& RowsetNavigator() { return *FRowsetNavigator; }
  bool LoadingUpdates() override { return FLoadingUpdates; }
  void SetLoadingUpdates(bool Value) { FLoadingUpdates = Value; }

  // ----- the file set
  void StartWriting();
  void Write(bool FlushAfterWrite);
  void Flush() override { Write(true); }
  void StartTransaction(bool RequireOpen);
  void Commit(bool FlushAfterCommit);
  void Rollback();
  // Whether Commit and Rollback act now (open, in a transaction, not in a
  // batch update).
  bool InCommittableTransaction();
  // The files Commit writes (at most four: rows, indexes, BLOBs, published
  // updates), walked with a range for. A value, not a vector: every row
  // change and batch walks it several times, and a prepared look-up run
  // again spent ten allocations a run on it.
  class TFileSet {
   public:
    void Add(TVODTableFileManager* File) { FFiles[FCount++] = File; }
    TVODTableFileManager* const* begin() const { return FFiles; }
    TVODTableFileManager* const* end() const { return FFiles + FCount; }
    size_t size() const { return FCount; }

   private:
    TVODTableFileManager* FFiles[4] = {};
    size_t FCount = 0;
  };
  TFileSet FileSet(bool IncludeUpdates = true);
  void PrepareWrite();
  void FinishCommit();
  void BeginBatchRead();
  void BeginBatchUpdate() override;
  void FlushBatchUpdate() override;
  void EndBatchUpdate() override;
  void AbortBatchUpdate() override;
  void Rename(const std::u16string& NewName, const TVODTableFileChoice& Which);
  void CreateBackupCopy(bool UseRename, const TVODTableFileChoice& Which);
  void RestoreBackupCopy(bool UseRename, const TVODTableFileChoice& Which);
  void DropBackupCopy();
  void Drop();
  void MarkFilesModified();
  void ResetFileBuffers();
  int64_t GetTotalFileSize(bool IncludeUpdates);
  [[noreturn]] void RaiseWriteIncompleteError();

  // ----- rows and values
  std::unique_ptr<TVODRowsetRow> CreateNewRow() override;
  TVODRowsetRow* GetRow(int32_t RowNumber, int32_t Direction) override;
  void PutRow(TVODRowsetRow* Row) override;
  void InsertRow(TVODRowValues& NewRowValues, int32_t& NewRowNumber, int32_t& NewRowVersion,
                 int32_t& NewRowUpdateCounter, bool KeepExistingValues) override;
  void UpdateRow(TVODRowValues& ExistingRowValues, int32_t ExistingRowNumber,
                 int32_t& ExistingRowUpdateCounter) override;
  void DeleteRow(TVODRowValues& ExistingRowValues, int32_t ExistingRowNumber,
                 int32_t& ExistingRowUpdateCounter) override;
  void ApplyIdentityColumns(TVODRowValues& Values);
  void ApplyGeneratedColumns(TVODRowValues& Values, bool All);
  void ApplyDefaults(TVODRowValues& Values) override;
  // BLOB streams through the session's compression.
  void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TVODMemoryStream& BlobStream,
                      bool Decompress) override;
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TVODMemoryStream& BlobStream,
                       int32_t BlobCompression, int32_t& CompressedSize) override;
  void ReadPublishedUpdatesStream(int32_t& BlockNumber, TVODMemoryStream& Stream, bool Decompress);
  void WritePublishedUpdatesStream(TVODMemoryStream& Stream, int32_t Compression);
  // Logs the change as one update record (table_updates.cpp); RowNumber is
  // the stored row of an update or delete, whose old key the record keeps.
  virtual void LogPublishedUpdate(TVODTableOperation Operation, TVODRowValues& Values, int32_t RowNumber);

  // ----- row locks and change detection
  bool AcquireRowLock(void* LockOwner, int32_t RowNumber, bool KeepTransactionLock);
  bool ReleaseRowLock(int32_t RowNumber);
  bool ReleaseRowLocks(void* LockOwner);
  bool ReleaseTransactionRowLocks();
  bool IsRowLocked(int32_t RowNumber, bool IncludeTransactionLocks);
  void Unlock(int32_t RowNumber) override;
  void UnlockAll(void* LockOwner) override;
  bool LockConstraintRow(int32_t IndexNumber);
  bool ReleaseConstraintRowLocks();
  void AddTransactionRowLock(int32_t RowNumber);
  // 0 current, 1 gone, 3 modified.
  int32_t CheckRow(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter, bool SkipRowModifiedCheck,
                   bool ForceRowModifiedCheck);
  void Refresh(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter, bool SkipRowModifiedCheck,
               bool ForceRowModifiedCheck) override;
  bool LockAndRefresh(void* RowOwner, int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter,
                      bool SkipRowModifiedCheck, bool ForceRowModifiedCheck, bool KeepTransactionLock) override;
  void RefreshLockedRow(void* RowOwner, int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter) override;
  void CheckLockVisibility(int32_t LockedRowNumber, int32_t RowNumber) override;
  bool CheckForChanges(bool ManualRefresh) override;
  bool CheckConfigurationLoad(bool ManualRefresh);
  bool CheckInformationLoad(bool ManualRefresh);
  TVODRowLocks* RowLocks() const { return FRowLocks.get(); }
  TVODRowLocks* TransactionRowLocks() const { return FTransactionRowLocks.get(); }
  const TVODRowRuns& InsertedRows() const { return FInsertedRows; }
  // Rows whose locks this manager holds as ranges (see BeginDeleteAll).
  int32_t LockedRowRangeCount() const { return static_cast<int32_t>(FRowRanges.size()); }

  // ----- a statement that deletes every row (DELETE without conditions)
  // Inside a transaction, before its first row: where nobody else holds a
  // row lock of the table, the locks of every row are taken as one range
  // (a call per row was a third of a large delete); otherwise each row is
  // locked as it comes, waiting or failing on another's lock as any delete
  // does. The range, like the locks of deleted rows, is held until the
  // transaction ends. Where nothing else reads the indexes during the
  // statement (no triggers, no key referring to the table itself), its
  // rows' keys are not taken out one by one: EndDeleteAll empties the
  // indexes once, or rebuilds them from the rows that remain when the
  // statement did not reach every row. Until EndDeleteAll has done so the
  // table cannot be committed (PrepareWrite refuses); a rollback clears it.
  void BeginDeleteAll();
  void EndDeleteAll();
  bool DeletingAll() const { return FDeferredIndexKeys; }

  // ----- keys
  TVODIndexKeyValues& GetKeyValues(int32_t IndexNumber) { return *FKeyValues[static_cast<size_t>(IndexNumber)]; }
  TVODIndexNavigator& IndexNavigator(int32_t IndexNumber) {
    return *FIndexNavigators[static_cast<size_t>(IndexNumber)];
  }
  int32_t IndexNavigatorCount() const { return static_cast<int32_t>(FIndexNavigators.size()); }
  void BuildKeyValues(TVODRowValues& Values, int32_t IndexNumber, bool IncludeRowID);
  std::unique_ptr<TVODWordList> BuildRowWordList(TVODRowValues& Values, int32_t IndexNumber);
  void InsertIndexKey(TVODRowValues& Values, int32_t RowNumber, int32_t IndexNumber);
  void InsertTextIndexKeys(TVODRowValues& Values, int32_t RowNumber, int32_t IndexNumber);
  void DeleteIndexKey(TVODRowValues& Values, int32_t RowNumber, int32_t IndexNumber);
  void DeleteTextIndexKeys(TVODRowValues& Values, int32_t RowNumber, int32_t IndexNumber);
  void UpdateIndexKey(TVODRowValues& Values, int32_t RowNumber, int32_t IndexNumber);
  void UpdateTextIndexKeys(TVODRowValues& Values, int32_t RowNumber, int32_t IndexNumber);
  bool VerifyIndexKey(TVODRowValues& Values, int32_t RowNumber, int32_t IndexNumber);
  bool VerifyTextIndexKeys(TVODRowValues& Values, int32_t RowNumber, int32_t IndexNumber);
  bool AllKeyValuesNull(int32_t IndexNumber);
  bool AnyKeyValueNull(int32_t IndexNumber);
  bool IndexColumnsChanged(TVODRowValues& Values, int32_t IndexNumber);
  bool RowChanged(TVODRowValues& Values);
  bool KeyMatches(TVODKeyValues& IndexKey, int32_t IndexNumber);
  bool KeyExists(TVODKeyValues& KeyValues, int32_t IndexNumber, int32_t ExcludeRowNumber);
  void ForgetInsertPlaces();
  bool FirstIndexRow(TVODRowsetRow& Row, int32_t IndexNumber);
  bool NextIndexRow(TVODRowsetRow& Row, int32_t IndexNumber);
  void CurrentIndexRow(TVODRowsetRow& Row, int32_t IndexNumber);
  bool SearchIndexRow(TVODRowsetRow& Row, TVODRowValues& Values, bool ReadRow, int32_t IndexNumber);
  void GotoRowNumber(int32_t RowNumber);
  bool GetRowByNumber(int32_t RowNumber, TVODRowsetRow& Row);

  // ----- index changes
  bool CreateIndex(int32_t IndexNumber, bool CreateEmpty) override;
  void BeginAlterIndex(int32_t IndexNumber) override;
  bool EndAlterIndex(int32_t IndexNumber, bool RemoveDuplicateRows) override;
  void CancelAlterIndex(int32_t IndexNumber) override;
  bool DropIndex(int32_t IndexNumber, bool CreateBackup) override;
  bool BuildIndex(int32_t IndexNumber, bool WithProgress, bool RemoveDuplicateRows);
  void BackupIndexFile();
  void RestoreIndexBackup();
  bool IndexBuildDeletedRows() const { return FIndexBuildDeletedRows; }

  // ----- keys and constraints
  void CheckConstraints(TVODRowValues& RowValues, int32_t RowNumber, TVODTableOperation Operation,
                        bool ForeignKeysOnly);
  void CheckConstraint(TVODConstraint& Constraint, TVODRowValues& RowValues, int32_t RowNumber,
                       TVODTableOperation Operation, bool ForeignKeysOnly);
  void UnlockConstraintRows();
  bool CheckAllRowConstraints(TVODTableOperation Operation, const std::u16string& ProgressText,
                              const std::u16string& ErrorTemplate);
  TVODTableManager* GetTableManager(TVODBaseTable& OtherTable);
  bool Empty(bool IgnoreConstraints) override;
  // Drops every key of every index (the index definitions stay), so that
  // a rebuild starts from empty trees.
  void EmptyIndexFile();
  // A private copy of another table's rows (cached updates) names that
  // table in its NOT NULL and key errors: the user changed its rows, and
  // the copy's own name means nothing to them.
  void SetNameInRowErrors(std::u16string Name) { FNameInRowErrors = std::move(Name); }
  std::u16string RowErrorName() const;
  [[noreturn]] virtual void RaiseNotNullError(TVODColumn& Column);
  [[noreturn]] virtual void RaiseNotOpenError(TVODBaseTable& OtherTable);
  [[noreturn]] virtual void RaiseConstraintError(TVODConstraint& Constraint, const std::u16string& Detail);
  [[noreturn]] void RaiseConstraintLockError(TVODConstraint& Constraint, const std::u16string& Detail);
  [[noreturn]] void RaiseConstraintUnlockError(TVODConstraint& Constraint, const std::u16string& Detail);

  // ----- TVODTableFileOwner
  std::u16string TableName() override;
  std::u16string TableTypeName() override;
  bool ExclusivelyLocked() override { return TVODSchemaObjectManager::ExclusivelyLocked(); }
  bool TransactionLocked() override;
  bool Repairing() override;
  // While ALTER TABLE hands the files their new structure check sum.
  bool UpdatingCheckSum() override;
  int32_t CharacterSet() override;
  const TVODDigest& SignatureDigest() override;
  bool ValidateSignature(const TVODDigest& Digest) override;
  const TVODDigest& EncryptionPasswordDigest() override;
  std::u16string TablePath() override;
  TVODCompressionManager& CompressionManager() override;
  void LogMessage(const std::u16string& Text) override;
  bool CheckForChanges() override;
  TVODJournal* Journal() override;
  bool RecoverHotJournals() override;
  bool WriterActive() override;
  void ReportRecovery(const std::u16string& Text) override;
  [[noreturn]] void RaiseRowDeletedError() override { TVODVirtualTableManager::RaiseRowDeletedError(); }
  // Whole-file passes (backup, restore, verify): the session's progress
  // callback decides whether they go on.
  bool Progress(int32_t Percent) override { return SessionManager().CheckProgressInterval(Percent); }

 private:
  // The rowset navigator on row RowNumber as stored now, another session's
  // changes met on the way read again: false where it is not there.
  bool GotoStoredRow(int32_t RowNumber);
  // Moves the table's place onto a stored row of the table; raises the
  // deleted-row error when there is none.
  void PlaceOnStoredRow(int32_t RowNumber);
  bool InTransaction();
  bool InBatchUpdate();
  void CreateFileManagers();
  void FreeFileManagers();
  void CreateIndexManager();
  void CreateNavigators();
  void CreateIndexNavigator(int32_t IndexNumber);
  void CreateIndexKeyValues(int32_t IndexNumber);
  void FreeIndexNavigator(int32_t IndexNumber);
  void FreeIndexKeyValues(int32_t IndexNumber);
  void RemoveIndexNavigator(int32_t IndexNumber);
  void RemoveIndexKeyValues(int32_t IndexNumber);
  TVODIndex& IndexAt(int32_t IndexNumber);
  bool IsTextIndex(int32_t IndexNumber);
  // Every file of the set, through four file managers of the call's own
  // when the table is closed.
  void WithFiles(const std::function<void()>& Work);
  void DiscardAll();
  // The index manager reads its headers again when the index file was
  // re-read (another process wrote it): its root numbers would be stale.
  void SyncIndexManager();
  std::u16string KeyText(TVODKeyValues& Values);
  int32_t RowIDOf(TVODRowValues& Values);
  void ReadRowInto(int32_t RowNumber, TVODRowsetRow& Row);
  bool RebuildAllowed(TVODColumn& Column);
  int32_t PrimaryKeyIndexNumber();
  bool ReferencesItself();
  bool LockAllRows();
  bool InLockedRowRange(int32_t RowNumber) const;
  // A row this transaction inserted (see AddTransactionRowLock).
  bool InsertedByTransaction(int32_t RowNumber) const;
  bool ReleaseRowRanges();

  TVODBaseTable* FTable;
  TVODFileManager* FFileManager = nullptr;
  std::unique_ptr<TVODRowsetManager> FRowsetManager;
  std::unique_ptr<TVODIndexFile> FIndexFile;
  std::unique_ptr<TVODIndexManager> FIndexManager;
  std::unique_ptr<TVODBlobManager> FBlobManager;
  std::unique_ptr<TVODPublishedUpdatesManager> FPublishedUpdatesManager;
  std::unique_ptr<TVODRowsetNavigator> FRowsetNavigator;
  // The old row's values an update or delete logs its key from: made once
  // (a row of values per column cost more than the key it logs) and made
  // again when the table's columns or rowset are no longer those it was
  // made over; dropped with the file managers.
  std::unique_ptr<TVODRowsetRowValues> FLogOldValues;
  TVODRowsetManager* FLogOldValuesRowset = nullptr;
  std::vector<std::unique_ptr<TVODIndexNavigator>> FIndexNavigators;
  std::vector<std::unique_ptr<TVODIndexKeyValues>> FKeyValues;
  // Before the sets that use it, so that it outlives them.
  TVODRowLockNodes FRowLockNodes;
  std::unique_ptr<TVODRowLocks> FRowLocks;
  std::unique_ptr<TVODRowLocks> FTransactionRowLocks;
  std::unique_ptr<TVODRowLocks> FConstraintRowLocks;
  // The rows a release of row locks gives back (at a transaction's end, a
  // row per line of a document), listed here from one release to the next
  // where each made a list of its own; room for more than
  // kKeptReleaseRows is given back after.
  static constexpr size_t kKeptReleaseRows = 4096;
  std::vector<int32_t> FReleaseRows;
  void TrimReleaseRows();
  std::unique_ptr<TVODMemoryStream> FBlobCompressStream;
  std::unique_ptr<TVODMemoryStream> FPublishedUpdatesCompressStream;
  bool FLoadingUpdates = false;
  // A session's temporary table or a maintenance copy has files only once
  // this manager made them; files found under its name before that are not
  // its own.
  bool FSessionFilesMade = false;
  bool FCheckingInformationLoad = false;
  // Whether the table is one of the Information schema's, asked at every
  // look for changes: -1 until known. A table keeps its schema while it
  // is open (its files were placed by it), so the answer holds until the
  // table closes.
  int8_t FInformationTable = -1;
  bool FIndexBuildDeletedRows = false;
  int64_t FIndexGeneration = 0;
  // Row lock ranges held for the transaction: first row and count, in
  // ascending order.
  std::vector<std::pair<int32_t, int32_t>> FRowRanges;
  // Rows this transaction inserted: locked for this session without a
  // byte of the file.
  TVODRowRuns FInsertedRows;
  bool FDeferredIndexKeys = false;
  std::u16string FNameInRowErrors;
  // Within InsertRow's checks: a primary or unique key's check keeps its
  // way down the index for the insert that follows (the insert or the end
  // of InsertRow gives it up).
  bool FPlacingInsert = false;
  // The indexes no longer match the rows (a deferred emptying failed): the
  // transaction may only roll back.
  bool FIndexesOutOfStep = false;
  // The stored row as the last lock at an edit found it, while this
  // session's transaction held the table: the update that follows reads
  // the same row again only if anything may have touched the table since.
  // FRowStamp moves at every write, discard, lock given back and
  // transaction boundary of this table; a check made before the last move
  // stands for nothing.
  struct TCheckedRow {
    int32_t Number = 0;
    int32_t Version = 0;
    int32_t UpdateCounter = 0;
    uint64_t Stamp = 0;
  };
  TCheckedRow FCheckedRow;
  uint64_t FRowStamp = 1;
  void ForgetCheckedRow() { ++FRowStamp; }
  bool HeldAgainstOthers();
};

// Runs BeginDeleteAll for a scope. Finish ends it; a scope left by an
// exception ends it too, keeping the first error.
class TVODDeleteAllScope {
 public:
  explicit TVODDeleteAllScope(TVODTableManager* Table);
  ~TVODDeleteAllScope();
  TVODDeleteAllScope(const TVODDeleteAllScope&) = delete;
  TVODDeleteAllScope& operator=(const TVODDeleteAllScope&) = delete;
  void Finish();

 private:
  TVODTableManager* FTable;
};

// The table managers of one database.
class TVODTableManagers : public TVODSchemaObjectManagers {
 public:
  using TVODSchemaObjectManagers::TVODSchemaObjectManagers;
  std::unique_ptr<TVODSchemaObjectManager> CreateManager(TVODLocalDatabase& OwnerDatabaseManager,
                                                         TVODPrivilegedSchemaObject& SchemaObject) override;
  void StartTransaction();
  // Every table of the transaction in one write group.
  void Commit(bool FlushAfterCommit);
  void Rollback();
};
