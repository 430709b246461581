#include "engine/storage/table_manager.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "engine/catalog/constraints.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/foundation/arith.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/file_manager.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/text_words.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/lock_manager.h"
#include "engine/storage/journal.h"

namespace {

template <class Step>
struct TFinally {
  Step Run;
  // Whether a failure is on its way is asked only when the step fails:
  // asking at every scope's end cost each row posted a library call. A
  // destructor cannot pass the step's own failure on: with none already on
  // its way, that failure ends the program, as it always has.
  ~TFinally() {
    try {
      Run();
    } catch (...) {
      if (std::uncaught_exceptions() == 0) std::terminate();
    }
  }
};
template <class Step>
TFinally(Step) -> TFinally<Step>;

void EmptyStream(TVODMemoryStream& Stream) {
  Stream.SetSize(0);
  Stream.SetPosition(0);
}

// A table lock for one scope. Transaction locks nest by count and are
// always given back; read and write locks only when this scope took them.
class TTableLock {
 public:
  TTableLock(TVODSchemaObjectManager& Manager, TVODLockType Type) : FManager(Manager), FType(Type) {
    FTaken = FManager.LockObject(Type);
  }
  // A failed unlock is passed on unless an error is already on its way out.
  ~TTableLock() noexcept(false) {
    if (!FTaken && FType != ltTransaction) return;
    try {
      FManager.UnlockObject(FType);
    } catch (...) {
      if (std::uncaught_exceptions() == 0) throw;
    }
  }
  TTableLock(const TTableLock&) = delete;
  TTableLock& operator=(const TTableLock&) = delete;

 private:
  TVODSchemaObjectManager& FManager;
  TVODLockType FType;
  bool FTaken;
};

constexpr int32_t kPrimaryKeyType = 1;
constexpr int32_t kForeignKeyType = 2;
constexpr int32_t kUniqueType = 3;
constexpr int32_t kCheckType = 4;
constexpr int32_t kDuplicateKeyCode = 601;

}  // namespace

// ====================================================== construction

TVODTableManager::TVODTableManager(TVODLocalDatabase& OwnerDatabaseManager, TVODBaseTable& SchemaObjectToManage)
    : TVODVirtualTableManager(OwnerDatabaseManager, SchemaObjectToManage), FTable(&SchemaObjectToManage) {
  TVODSchema* Schema = FTable->Schema();
  FFileManager = OwnerDatabaseManager.GetSchemaFileManager(Schema != nullptr ? Schema->Name() : std::u16string());
}

TVODTableManager::~TVODTableManager() {
  try {
    if (Opened()) CloseForRemoval();
  } catch (...) {
    // A destructor cannot raise: a close that fails here leaves its files to
    // the next open, which recovers what a journal holds.
    NoteDroppedError("TVODTableManager::~TVODTableManager");
  }
  // Only files this manager made: a name that was taken when it tried is
  // left to whoever holds it.
  if (FTable->TemporaryForSession() && FSessionFilesMade) Drop();
}

TVODFileManager& TVODTableManager::FileManager() {
  if (FFileManager == nullptr)
    RaiseMetadataError(u"The schema of the table is not held by this database");
  return *FFileManager;
}

bool TVODTableManager::InTransaction() { return FTable->ObjectState().Contains(osInTransaction); }
bool TVODTableManager::InBatchUpdate() { return FTable->ObjectState().Contains(osInBatchUpdate); }

TVODTableManager::TFileSet TVODTableManager::FileSet(bool IncludeUpdates) {
  TFileSet Set;
  if (FRowsetManager) Set.Add(FRowsetManager.get());
  if (FIndexFile) Set.Add(FIndexFile.get());
  if (FBlobManager && FTable->Columns().HasBlobColumns()) Set.Add(FBlobManager.get());
  if (IncludeUpdates && FPublishedUpdatesManager && FTable->IsPublished()) Set.Add(FPublishedUpdatesManager.get());
  return Set;
}

bool TVODTableManager::Exists() {
  if (FTable->Temporary()) return false;
  if (FTable->TemporaryForSession() && !FSessionFilesMade) return false;
  bool All = true;
  WithFiles([&] {
    for (TVODTableFileManager* File : FileSet())
      if (!File->FileExists()) All = false;
  });
  return All;
}

int64_t TVODTableManager::PublishedUpdatesSize() {
  if (!FTable->IsPublished() || !FPublishedUpdatesManager) return 0;
  return static_cast<int64_t>(FPublishedUpdatesManager->BufferSize()) * FPublishedUpdatesManager->LastNumber();
}

// Cursors, kept query results and filters compare this to see the table
// changed. The files' change counters, not their headers' counters: a
// rollback puts the headers' counters back to what they were before the
// transaction, and a cursor that saw the transaction's rows would take the
// table for unchanged. Throwing changes away moves a file's change counter
// on past what it showed, never back, so the sum does not come back to a
// value a cursor holds.
int32_t TVODTableManager::GetUpdateCounter() {
  uint32_t Sum = static_cast<uint32_t>(FRowsetManager->ChangeCounter()) +
                 static_cast<uint32_t>(FIndexFile->ChangeCounter());
  if (FTable->Columns().HasBlobColumns()) Sum += static_cast<uint32_t>(FBlobManager->ChangeCounter());
  return static_cast<int32_t>(Sum);
}

bool TVODTableManager::GetEncrypted() { return FTable->Encrypted(); }
TVODColumns& TVODTableManager::GetColumns() { return FTable->Columns(); }
TVODIndexes& TVODTableManager::GetIndexes() { return FTable->Indexes(); }

// ----- what the files ask of their owner

std::u16string TVODTableManager::TableName() { return FTable->Name(); }
std::u16string TVODTableManager::TableTypeName() { return FTable->TypeName(); }
bool TVODTableManager::TransactionLocked() { return LockState().Contains(lsTransactionLocked); }
bool TVODTableManager::Repairing() { return FTable->ObjectState().Contains(osInRepair); }
bool TVODTableManager::UpdatingCheckSum() { return FTable->ObjectState().Contains(osUpdatingCheckSum); }
int32_t TVODTableManager::CharacterSet() { return SessionManager().CharacterSet(); }
const TVODDigest& TVODTableManager::SignatureDigest() { return SessionManager().SignatureDigest(); }
bool TVODTableManager::ValidateSignature(const TVODDigest& Digest) {
  return SessionManager().ValidateSignature(Digest);
}
const TVODDigest& TVODTableManager::EncryptionPasswordDigest() { return SessionManager().EncryptionPasswordDigest(); }
std::u16string TVODTableManager::TablePath() {
  // Each session fills an information table from its own catalog for its
  // own user, and those files live in one registry shared by the process:
  // every session keeps its copy apart.
  TVODSchema* Schema = FTable->Schema();
  if (Schema != nullptr && Schema->Name() == u"Information") {
    TVODLocalSession& Session = SessionManager();
    return AddTrailingBackslash(DatabaseManager().GetDatabasePath()) + u"Information/" + Session.ProcessName() + u"/" +
           IntToText(Session.SessionHandle()) + u"/";
  }
  // A working copy of ALTER TABLE or OPTIMIZE lies beside its table, so that
  // a rename can put it in place.
  const bool Temporary = FTable->Maintenance() ? FTable->TemporaryMaintenance()
                                               : FTable->Temporary() || FTable->TemporaryForSession();
  if (Temporary) return AddTrailingBackslash(DatabaseManager().GetTemporaryTablesPath());
  return AddTrailingBackslash(DatabaseManager().GetDatabasePath());
}
TVODCompressionManager& TVODTableManager::CompressionManager() { return SessionManager().CompressionManager(); }
void TVODTableManager::LogMessage(const std::u16string& Text) { SessionManager().LogMessage(Text); }
TVODJournal* TVODTableManager::Journal() { return DatabaseManager().Journal(); }
bool TVODTableManager::RecoverHotJournals() { return DatabaseManager().RecoverHotJournals(); }
bool TVODTableManager::WriterActive() { return DatabaseManager().WriterHoldsTable(*FTable); }
void TVODTableManager::ReportRecovery(const std::u16string& Text) { DatabaseManager().ReportRecovery(Text); }

bool TVODTableManager::CheckForChanges() {
  // A cache miss asks this while the session reads or writes the table under
  // a table lock: no other session or process can have written since that
  // lock was taken (and the files were checked then), so the headers need
  // not be read again on every miss.
  const TVODLockStates Held = LockState();
  if (Held.Contains(lsReadLocked) || Held.Contains(lsWriteLocked) || Held.Contains(lsTransactionLocked) ||
      Held.Contains(lsExclusiveLocked))
    return false;
  bool Changed = false;
  for (TVODTableFileManager* File : FileSet())
    if (File->IsOpen() && File->CheckForChanges()) Changed = true;
  SyncIndexManager();
  return Changed;
}

void TVODTableManager::RaiseWriteIncompleteError() {
  const std::u16string Reason = u"A write operation did not complete and a repair is required";
  RaiseMetadataError(Reason);
  // The call above is virtual, so the compiler cannot count on it raising;
  // should an override return, the standard error stands in.
  TVODTableFileOwner::RaiseMetadataError(Reason);
}

// ====================================================== life cycle

bool TVODTableManager::CanKeepOpen() {
  return SessionManager().Settings().KeepTablesOpen && !FTable->Temporary() && !ExclusivelyLocked();
}

void TVODTableManager::CreateFileManagers() {
  ForgetCheckedRow();
  FRowsetManager = std::make_unique<TVODRowsetManager>(*this);
  FIndexFile = std::make_unique<TVODIndexFile>(*this);
  FBlobManager = std::make_unique<TVODBlobManager>(*this);
  FPublishedUpdatesManager = std::make_unique<TVODPublishedUpdatesManager>(*this);
}

void TVODTableManager::FreeFileManagers() {
  ForgetCheckedRow();
  // Made over the rowset and the columns: neither outlives a close.
  FLogOldValues.reset();
  FLogOldValuesRowset = nullptr;
  FIndexManager.reset();
  FPublishedUpdatesManager.reset();
  FBlobManager.reset();
  FIndexFile.reset();
  FRowsetManager.reset();
}

void TVODTableManager::CreateIndexManager() {
  std::vector<TVODIndex*> Indexes;
  for (int32_t i = 0; i < FTable->Indexes().Count(); ++i)
    Indexes.push_back(static_cast<TVODIndex*>(FTable->Indexes().Objects(i)));
  TVODIndexManagerOptions Options;
  Options.CharacterSet = CharacterSet();
  Options.SystemTable = FTable->SystemObject();
  // The engine's least size serves the tables the catalog left at the
  // small default; a system table keeps its own small cache.
  Options.MaxIndexBufferSize = FTable->MaxIndexBufferSize();
  if (!FTable->SystemObject())
    Options.MaxIndexBufferSize =
        std::max(Options.MaxIndexBufferSize, SessionManager().Settings().MinimumIndexBufferSize);
  Options.TableTypeName = FTable->TypeName();
  Options.TableName = FTable->Name();
  Options.ScratchFile = FTable->ResultSet() && FTable->Temporary();
  FIndexManager = std::make_unique<TVODIndexManager>(*FIndexFile, std::move(Indexes), Options);
}

namespace {

// IndexAt in line, for the work done for every key of each row written:
// the member, which other libraries could replace, is never inlined.
inline TVODIndex& IndexOf(TVODBaseTable& Table, int32_t IndexNumber) {
  return *static_cast<TVODIndex*>(Table.Indexes().Objects(IndexNumber));
}

}  // namespace

TVODIndex& TVODTableManager::IndexAt(int32_t IndexNumber) { return IndexOf(*FTable, IndexNumber); }

bool TVODTableManager::IsTextIndex(int32_t IndexNumber) {
  return IndexOf(*FTable, IndexNumber).IndexType() == kTextIndexType;
}

void TVODTableManager::CreateIndexNavigator(int32_t IndexNumber) {
  FIndexNavigators.resize(static_cast<size_t>(FTable->Indexes().Count()));
  FIndexNavigators[static_cast<size_t>(IndexNumber)] =
      std::make_unique<TVODIndexNavigator>(*FIndexManager, IndexNumber);
}

void TVODTableManager::CreateIndexKeyValues(int32_t IndexNumber) {
  FKeyValues.resize(static_cast<size_t>(FTable->Indexes().Count()));
  TVODIndex* Index = &IndexAt(IndexNumber);
  if (Index->IndexType() == kTextIndexType)
    FKeyValues[static_cast<size_t>(IndexNumber)] = std::make_unique<TVODContainedIndexKeyValues>(CharacterSet(), Index);
  else
    FKeyValues[static_cast<size_t>(IndexNumber)] = std::make_unique<TVODIndexKeyValues>(CharacterSet(), Index);
}

void TVODTableManager::FreeIndexNavigator(int32_t IndexNumber) {
  if (static_cast<size_t>(IndexNumber) < FIndexNavigators.size())
    FIndexNavigators[static_cast<size_t>(IndexNumber)].reset();
}

void TVODTableManager::FreeIndexKeyValues(int32_t IndexNumber) {
  if (static_cast<size_t>(IndexNumber) >= FKeyValues.size()) return;
  auto& Slot = FKeyValues[static_cast<size_t>(IndexNumber)];
  // Plain key values point at a row's own values: never free those.
  if (Slot && !Slot->OwnsValues()) Slot->DeleteAll();
  Slot.reset();
}

void TVODTableManager::RemoveIndexNavigator(int32_t IndexNumber) {
  FreeIndexNavigator(IndexNumber);
  if (static_cast<size_t>(IndexNumber) < FIndexNavigators.size())
    FIndexNavigators.erase(FIndexNavigators.begin() + IndexNumber);
  for (size_t i = 0; i < FIndexNavigators.size(); ++i)
    if (FIndexNavigators[i]) FIndexNavigators[i]->SetIndexNumber(static_cast<int32_t>(i));
}

void TVODTableManager::RemoveIndexKeyValues(int32_t IndexNumber) {
  FreeIndexKeyValues(IndexNumber);
  if (static_cast<size_t>(IndexNumber) < FKeyValues.size()) FKeyValues.erase(FKeyValues.begin() + IndexNumber);
}

void TVODTableManager::CreateNavigators() {
  FRowsetNavigator = std::make_unique<TVODRowsetNavigator>(*FRowsetManager);
  FIndexNavigators.clear();
  FKeyValues.clear();
  for (int32_t i = 0; i < FTable->Indexes().Count(); ++i) {
    CreateIndexNavigator(i);
    CreateIndexKeyValues(i);
  }
}

void TVODTableManager::OpenObject() {
  FInformationTable = -1;
  DatabaseManager().CompileObject(*FTable);
  CreateFileManagers();
  FRowLocks = std::make_unique<TVODRowLocks>(&FRowLockNodes);
  FTransactionRowLocks = std::make_unique<TVODRowLocks>(&FRowLockNodes);
  FConstraintRowLocks = std::make_unique<TVODRowLocks>(&FRowLockNodes);
  CreateTriggerStates();
  FBlobCompressStream = std::make_unique<TVODMemoryStream>(std::max(FTable->BlobBlockSize(), 1));
  FPublishedUpdatesCompressStream = std::make_unique<TVODMemoryStream>(std::max(FTable->PublishBlockSize(), 1));
  for (TVODTableFileManager* File : FileSet()) File->InitializeHeader();
  // A maintenance copy's files are made by this manager, never found.
  const bool FreshCopy = FTable->Maintenance() && !FSessionFilesMade;
  if (!FreshCopy && Exists()) {
    TTableLock Read(*this, ltRead);
    for (TVODTableFileManager* File : FileSet()) File->Open();
    CreateIndexManager();
    FIndexManager->LoadHeader();
  } else {
    TTableLock Transaction(*this, ltTransaction);
    if (!FreshCopy && Exists()) {
      for (TVODTableFileManager* File : FileSet()) File->Open();
      CreateIndexManager();
      FIndexManager->LoadHeader();
    } else {
      TTableLock Write(*this, ltWrite);
      for (TVODTableFileManager* File : FileSet()) File->CreateAndOpen();
      FSessionFilesMade = FTable->TemporaryForSession() || FTable->Maintenance();
      CreateIndexManager();
      FIndexManager->InitializeHeader();
      // The new index headers go to disk with the files they belong to:
      // held back, they would count as this session's unwritten change,
      // and a session with changes in hand never re-reads the index after
      // other sessions' commits (their rows would stay unseen).
      FIndexFile->WriteHeaderAlone(!(IsTemporary() || IsTemporaryForSession()));
    }
  }
  FIndexGeneration = FIndexFile->Generation();
  CreateNavigators();
  StartTransaction(false);
}

void TVODTableManager::ReopenObject() {
  TTableLock Read(*this, ltRead);
  if (!InTransaction())
    for (TVODTableFileManager* File : FileSet()) File->Reopen();
  SyncIndexManager();
}

void TVODTableManager::OpenReferencedObjects() {
  if (FTable->Maintaining() || FTable->BatchOperation() || !FTable->HasConstraintTables()) return;
  TVODLocalSession& Session = SessionManager();
  Session.PushCurrentUser();
  Session.SetSystemUserCurrent();
  TFinally Pop{[&] { Session.PopCurrentUser(); }};
  TVODReferencedTables& List = FTable->ConstraintTables();
  int32_t Done = 0;
  try {
    for (; Done < List.Count(); ++Done) {
      auto* Other = static_cast<TVODBaseTable*>(List.Objects(Done));
      TVODTableManager* M = GetTableManager(*Other);
      if (Other->Maintenance()) continue;
      // A table whose constraint is being altered is held exclusively, so
      // that no other session changes its keys while they are rebuilt; a
      // manager this session already holds that way is not locked again.
      const bool Altering = Other->AlteringConstraint();
      if (M->Opening() || (Altering && M->UseCount() > 0 && M->ExclusivelyLocked())) {
        M->Open(false);
        continue;
      }
      const TVODLockType Type = Altering ? ltExclusive : ltShared;
      const bool Locked = M->LockObject(Type);
      try {
        M->Open(false);
      } catch (...) {
        if (Locked) M->UnlockObject(Type);
        throw;
      }
    }
  } catch (...) {
    for (int32_t i = Done - 1; i >= 0; --i) {
      auto* Other = static_cast<TVODBaseTable*>(List.Objects(i));
      if (Other->Maintenance()) continue;
      try {
        GetTableManager(*Other)->Close(false, false, true);
      } catch (...) {
        // The open's own failure is on its way; a table that will not close
        // as well stays to the database's close.
        NoteDroppedError("TVODTableManager::OpenReferencedObjects");
      }
    }
    throw;
  }
}

void TVODTableManager::CloseReferencedObjects() {
  if (FTable->Maintaining() || FTable->BatchOperation() || !FTable->HasConstraintTables()) return;
  TVODReferencedTables& List = FTable->ConstraintTables();
  for (int32_t i = List.Count() - 1; i >= 0; --i) {
    auto* Other = static_cast<TVODBaseTable*>(List.Objects(i));
    if (Other->Maintenance()) continue;
    if (TVODSchemaObjectManager* M = DatabaseManager().TableManagers().Get(*Other, false)) M->Close(false, false, true);
  }
}

void TVODTableManager::InitializeObject() {
  TVODColumns& Columns = FTable->Columns();
  if (Columns.HasDefaultColumns())
    for (int32_t i = 0; i < Columns.DefaultColumns().Count(); ++i)
      if (TVODCompiledExpr* E = Columns.DefaultColumns().Column(i)->DefaultExpr()) Evaluator().InitializeExpr(*E);
  if (Columns.HasGeneratedColumns())
    for (int32_t i = 0; i < Columns.GeneratedColumns().Count(); ++i)
      if (TVODCompiledExpr* E = Columns.GeneratedColumns().Column(i)->GenerateExpr()) Evaluator().InitializeExpr(*E);
  if (!FTable->Maintaining() && !FTable->BatchOperation()) FTable->SetupConstraintTables();
  for (int32_t i = 0; i < FTable->Constraints().Count(); ++i) {
    TVODConstraint* C = FTable->Constraints().Constraint(i);
    if (C->ConstraintType() == kCheckType && C->CheckExpr() != nullptr) Evaluator().InitializeExpr(*C->CheckExpr());
  }
  InitializeTriggers();
}

void TVODTableManager::UninitializeObject() {
  ResetTriggers();
  FTable->ResetConstraintTables();
  for (int32_t i = 0; i < FTable->Constraints().Count(); ++i) {
    TVODConstraint* C = FTable->Constraints().Constraint(i);
    if (C->ConstraintType() == kCheckType && C->CheckExpr() != nullptr) Evaluator().ResetExpr(*C->CheckExpr());
  }
  TVODColumns& Columns = FTable->Columns();
  if (Columns.HasGeneratedColumns())
    for (int32_t i = 0; i < Columns.GeneratedColumns().Count(); ++i)
      if (TVODCompiledExpr* E = Columns.GeneratedColumns().Column(i)->GenerateExpr()) Evaluator().ResetExpr(*E);
  if (Columns.HasDefaultColumns())
    for (int32_t i = 0; i < Columns.DefaultColumns().Count(); ++i)
      if (TVODCompiledExpr* E = Columns.DefaultColumns().Column(i)->DefaultExpr()) Evaluator().ResetExpr(*E);
}

void TVODTableManager::CloseObject() {
  FInformationTable = -1;
  if (FTable->Schema() != nullptr && FTable->Schema()->Name() == u"Information") FTable->SetTableLoaded(false);
  // A configuration table's rows may go with its files: refilled next time.
  if (FTable->TableLoadMethod()) FTable->SetTableLoaded(false);
  std::exception_ptr Failure;
  // Raised once the files are closed, as the close's other failures are.
  try {
    DatabaseManager().DecompileObject(*FTable);
  } catch (...) {
    Failure = std::current_exception();
  }
  try {
    if (FRowLocks) UnlockAll(nullptr);
  } catch (...) {
    if (!Failure) Failure = std::current_exception();
  }
  // An exclusive table writes only when its cache is full and at its close:
  // the close is the commit point of all it wrote since it was opened, one
  // write group over its files. Written file by file, the journal would keep
  // the originals and the next open would roll the finished work back.
  try {
    bool Pending = false;
    for (TVODTableFileManager* File : FileSet())
      Pending = Pending || (File->IsOpen() && File->WriteBehavior() == wbWhenFull);
    if (Pending) {
      PrepareWrite();
      TVODWriteGroup Group(Journal(), SessionManager().Settings().FlushWrites);
      for (TVODTableFileManager* File : FileSet())
        if (File->IsOpen()) Group.Add(*File);
      Group.Commit();
    }
  } catch (...) {
    if (!Failure) Failure = std::current_exception();
  }
  for (TVODTableFileManager* File : FileSet()) {
    try {
      if (File == FIndexFile.get() && FIndexManager && File->WriteBehavior() == wbWhenFull) FIndexManager->Flush();
      File->Close();
    } catch (...) {
      if (!Failure) Failure = std::current_exception();
    }
  }
  FBlobCompressStream.reset();
  FPublishedUpdatesCompressStream.reset();
  FreeTriggerStates();
  FRowLocks.reset();
  FTransactionRowLocks.reset();
  FConstraintRowLocks.reset();
  FRowLockNodes.Clear();
  for (size_t i = 0; i < FKeyValues.size(); ++i) FreeIndexKeyValues(static_cast<int32_t>(i));
  FKeyValues.clear();
  FIndexNavigators.clear();
  FRowsetNavigator.reset();
  FreeFileManagers();
  if (Failure) std::rethrow_exception(Failure);
}

// ====================================================== the file set

void TVODTableManager::SyncIndexManager() {
  if (!FIndexFile || !FIndexManager) return;
  if (FIndexFile->Generation() == FIndexGeneration) return;
  FIndexGeneration = FIndexFile->Generation();
  FIndexManager->LoadHeader();
}

void TVODTableManager::StartWriting() {
  if (InTransaction()) return;
  for (TVODTableFileManager* File : FileSet()) File->StartWriting();
  SyncIndexManager();
}

void TVODTableManager::DiscardAll() {
  ForgetCheckedRow();
  for (TVODTableFileManager* File : FileSet()) {
    try {
      if (File->IsOpen()) File->DiscardChanges();
    } catch (...) {
      // Only failure paths discard, and their own error is on its way; a file
      // that cannot drop its changes re-reads its header at its next use.
      NoteDroppedError("TVODTableManager::DiscardAll");
    }
  }
  if (FIndexManager) {
    try {
      FIndexManager->DiscardChanges();
    } catch (...) {
      // As above, for the index pages.
      NoteDroppedError("TVODTableManager::DiscardAll");
    }
  }
}

void TVODTableManager::PrepareWrite() {
  // Keys of deleted rows would be stored: only a rollback may follow.
  if (FDeferredIndexKeys || FIndexesOutOfStep) RaiseWriteIncompleteError();
  if (FIndexManager) FIndexManager->Flush();
}

void TVODTableManager::Write(bool FlushAfterWrite) {
  if (InTransaction()) {
    // The index pages reach the file at the commit (PrepareWrite); flushing
    // them at every row of a batch cost a third of its time. The index file
    // is not marked here: a page the manager changed is handed to the file
    // when it is let go, and a changed index header marks the file itself,
    // so a row whose keys stayed as they were leaves the index file out of
    // the commit instead of rewriting and syncing its header. The files are
    // named here as FileSet names them, without building its list at every
    // row.
    if (FRowsetManager) FRowsetManager->IncUpdateCounter();
    if (FIndexFile) FIndexFile->IncUpdateCounter();
    if (FBlobManager && FTable->Columns().HasBlobColumns()) FBlobManager->IncUpdateCounter();
    if (FPublishedUpdatesManager && FTable->IsPublished()) FPublishedUpdatesManager->IncUpdateCounter();
    return;
  }
  try {
    PrepareWrite();
    TVODWriteGroup Group(Journal(), FlushAfterWrite);
    for (TVODTableFileManager* File : FileSet()) Group.Add(*File);
    Group.Commit();
  } catch (...) {
    DiscardAll();
    throw;
  }
}

void TVODTableManager::StartTransaction(bool RequireOpen) {
  ForgetCheckedRow();
  if (RequireOpen && !Opened()) return;
  if (!InTransaction() || InBatchUpdate()) return;
  SaveKeepOpen();
  try {
    for (TVODTableFileManager* File : FileSet()) File->StartTransaction();
  } catch (...) {
    for (TVODTableFileManager* File : FileSet()) {
      try {
        File->Rollback();
      } catch (...) {
        // The start's own failure is on its way; a file that will not roll
        // back re-reads its header at its next use.
        NoteDroppedError("TVODTableManager::StartTransaction");
      }
    }
    RestoreKeepOpen();
    throw;
  }
  SetKeepOpen(true);
}

bool TVODTableManager::InCommittableTransaction() { return Opened() && InTransaction() && !InBatchUpdate(); }

void TVODTableManager::FinishCommit() {
  UnlockAll(nullptr);
  RestoreKeepOpen();
}

void TVODTableManager::Commit(bool FlushAfterCommit) {
  if (!InCommittableTransaction()) return;
  try {
    TTableLock WriteLock(*this, ltWrite);
    PrepareWrite();
    TVODWriteGroup Group(Journal(), FlushAfterCommit);
    for (TVODTableFileManager* File : FileSet()) Group.Add(*File);
    Group.Commit();
  } catch (...) {
    DiscardAll();
    throw;
  }
  FinishCommit();
}

void TVODTableManager::Rollback() {
  ForgetCheckedRow();
  if (!InCommittableTransaction()) return;
  FDeferredIndexKeys = false;
  FIndexesOutOfStep = false;
  for (TVODTableFileManager* File : FileSet()) File->Rollback();
  if (FIndexManager) FIndexManager->DiscardChanges();
  UnlockAll(nullptr);
  RestoreKeepOpen();
}

void TVODTableManager::BeginBatchRead() {
  for (TVODTableFileManager* File : FileSet())
    if (File->IsOpen()) File->CheckForChanges();
  SyncIndexManager();
}

void TVODTableManager::BeginBatchUpdate() {
  ForgetCheckedRow();
  if (InTransaction()) return;
  SaveKeepOpen();
  LockObject(ltTransaction);
  FTable->StartBatchUpdate();
  FTable->StartTransaction();
  try {
    for (TVODTableFileManager* File : FileSet()) File->StartTransaction();
  } catch (...) {
    for (TVODTableFileManager* File : FileSet()) {
      try {
        File->Rollback();
      } catch (...) {
        // The start's own failure is on its way; a file that will not roll
        // back re-reads its header at its next use.
        NoteDroppedError("TVODTableManager::BeginBatchUpdate");
      }
    }
    RestoreKeepOpen();
    FTable->EndTransaction();
    FTable->EndBatchUpdate();
    try {
      UnlockObject(ltTransaction);
    } catch (...) {
      // The start's own failure is on its way; a lock that will not go is
      // given back with the table's close.
      NoteDroppedError("TVODTableManager::BeginBatchUpdate");
    }
    throw;
  }
  SetKeepOpen(true);
}

void TVODTableManager::FlushBatchUpdate() {
  if (!InBatchUpdate()) return;
  {
    // The batch holds the transaction lock; the write lock keeps readers
    // out while the flushed group is written.
    TTableLock Write(*this, ltWrite);
    try {
      PrepareWrite();
      TVODWriteGroup Group(Journal(), SessionManager().Settings().FlushWrites);
      for (TVODTableFileManager* File : FileSet()) Group.Add(*File);
      Group.Commit();
    } catch (...) {
      DiscardAll();
      throw;
    }
    for (TVODTableFileManager* File : FileSet()) {
      File->SetWriteBehavior(wbNever);
      File->AdjustBuffers(true);
    }
  }
  UnlockAll(nullptr);
}

void TVODTableManager::EndBatchUpdate() {
  if (!InBatchUpdate()) return;
  TFinally Finish{[&] {
    try {
      UnlockObject(ltTransaction);
    } catch (...) {
      // Run on the way out, also while the batch's own failure is on its way:
      // a destructor cannot raise, and a lock that will not go is given back
      // with the table's close.
      NoteDroppedError("TVODTableManager::EndBatchUpdate");
    }
    UnlockAll(nullptr);
    RestoreKeepOpen();
    FTable->EndTransaction();
    FTable->EndBatchUpdate();
  }};
  TTableLock Write(*this, ltWrite);
  try {
    PrepareWrite();
    TVODWriteGroup Group(Journal(), SessionManager().Settings().FlushWrites);
    for (TVODTableFileManager* File : FileSet()) Group.Add(*File);
    Group.Commit();
    for (TVODTableFileManager* File : FileSet()) File->AdjustBuffers(false);
  } catch (...) {
    DiscardAll();
    throw;
  }
}

void TVODTableManager::AbortBatchUpdate() {
  if (!InBatchUpdate()) return;
  TFinally Finish{[&] {
    UnlockAll(nullptr);
    RestoreKeepOpen();
    FTable->EndTransaction();
    FTable->EndBatchUpdate();
    UnlockObject(ltTransaction);
  }};
  for (TVODTableFileManager* File : FileSet()) File->Rollback();
  if (FIndexManager) FIndexManager->DiscardChanges();
}

void TVODTableManager::WithFiles(const std::function<void()>& Work) {
  if (FRowsetManager) {
    Work();
    return;
  }
  // A closed table: four file managers for the time of the call.
  CreateFileManagers();
  TFinally Free{[&] { FreeFileManagers(); }};
  for (TVODTableFileManager* File : FileSet()) File->InitializeHeader();
  Work();
}

void TVODTableManager::Rename(const std::u16string& NewName, const TVODTableFileChoice& Which) {
  WithFiles([&] {
    if (Which.Rows) FRowsetManager->Rename(NewName);
    if (Which.Indexes) FIndexFile->Rename(NewName);
    if (Which.Blobs && FTable->Columns().HasBlobColumns()) FBlobManager->Rename(NewName);
    if (Which.Updates && FTable->IsPublished()) FPublishedUpdatesManager->Rename(NewName);
  });
}

void TVODTableManager::CreateBackupCopy(bool UseRename, const TVODTableFileChoice& Which) {
  auto Work = [&] {
    if (Which.Rows) FRowsetManager->CreateBackupCopy(UseRename);
    if (Which.Indexes) FIndexFile->CreateBackupCopy(UseRename);
    if (Which.Blobs && FTable->Columns().HasBlobColumns()) FBlobManager->CreateBackupCopy(UseRename);
    if (Which.Updates && FTable->IsPublished()) FPublishedUpdatesManager->CreateBackupCopy(UseRename);
  };
  if (UseRename && !FRowsetManager)
    WithFiles(Work);
  else
    Work();
}

void TVODTableManager::RestoreBackupCopy(bool UseRename, const TVODTableFileChoice& Which) {
  auto Work = [&] {
    if (Which.Rows) FRowsetManager->RestoreBackupCopy(UseRename);
    if (Which.Indexes) FIndexFile->RestoreBackupCopy(UseRename);
    if (Which.Blobs && FTable->Columns().HasBlobColumns()) FBlobManager->RestoreBackupCopy(UseRename);
    if (Which.Updates && FTable->IsPublished()) FPublishedUpdatesManager->RestoreBackupCopy(UseRename);
  };
  if (UseRename && !FRowsetManager)
    WithFiles(Work);
  else
    Work();
}

// Both go on past a file that fails, so no stale file is left behind a
// failing one; each failure is logged, none is raised.
void TVODTableManager::DropBackupCopy() {
  try {
    WithFiles([&] {
      for (TVODTableFileManager* File : FileSet()) {
        try {
          File->DropBackupCopy();
        } catch (const std::exception& E) {
          SessionManager().LogException(E, 0);
        }
      }
    });
  } catch (const std::exception& E) {
    SessionManager().LogException(E, 0);
  }
}

void TVODTableManager::Drop() {
  try {
    WithFiles([&] {
      for (TVODTableFileManager* File : FileSet()) {
        try {
          File->Drop();
        } catch (const std::exception& E) {
          SessionManager().LogException(E, 0);
        }
      }
    });
  } catch (const std::exception& E) {
    SessionManager().LogException(E, 0);
  }
}

void TVODTableManager::MarkFilesModified() {
  for (TVODTableFileManager* File : FileSet()) File->SetModified(true);
}

void TVODTableManager::ResetFileBuffers() {
  ForgetCheckedRow();
  for (TVODTableFileManager* File : FileSet()) {
    File->FreeBuffers(false);
    File->ReadHeader(false);
  }
  if (FIndexManager) FIndexManager->DiscardChanges();
}

int64_t TVODTableManager::GetTotalFileSize(bool IncludeUpdates) {
  int64_t Total = 0;
  for (TVODTableFileManager* File : FileSet(IncludeUpdates))
    if (File->FileStream() != nullptr) Total += File->FileStream()->GetSize();
  return Total;
}

// ====================================================== rows and values

std::unique_ptr<TVODRowsetRow> TVODTableManager::CreateNewRow() { return FRowsetManager->CreateNewRow(); }

TVODRowsetRow* TVODTableManager::GetRow(int32_t RowNumber, int32_t Direction) {
  if (Direction == 0) return FRowsetManager->GetRow(RowNumber, false, 0, 1);
  return FRowsetManager->GetRow(RowNumber, true, Direction, FRowsetManager->MaxReadAheadBuffers());
}

void TVODTableManager::PutRow(TVODRowsetRow* Row) { FRowsetManager->PutRow(Row); }

bool TVODTableManager::RebuildAllowed(TVODColumn& Column) {
  if (!FTable->Maintenance()) return true;
  return FTable->AlterState().Contains(asRebuildRows) && Column.OldPosition() == -1;
}

void TVODTableManager::ApplyIdentityColumns(TVODRowValues& Values) {
  TVODColumns& Columns = FTable->Columns();
  if (!Columns.HasIdentityColumns()) return;
  for (int32_t i = 0; i < Columns.IdentityColumns().Count(); ++i) {
    TVODColumn* Column = Columns.IdentityColumns().Column(i);
    if (!RebuildAllowed(*Column)) continue;
    TVODValue* Value = Values.Items(Column->Position());
    if (Column->DefaultIdentity() && !Value->Null()) continue;
    const int32_t Next = FRowsetManager->GetLastValue(Column->Position());
    Column->SetLastValue(Next);
    Value->SetAsInteger(Next);
  }
}

void TVODTableManager::ApplyGeneratedColumns(TVODRowValues& Values, bool All) {
  TVODColumns& Columns = FTable->Columns();
  if (!Columns.HasGeneratedColumns()) return;
  for (int32_t i = 0; i < Columns.GeneratedColumns().Count(); ++i) {
    TVODColumn* Column = Columns.GeneratedColumns().Column(i);
    if (!RebuildAllowed(*Column) || Column->GenerateExpr() == nullptr) continue;
    TVODRowValue* Value = Values.Value(Column->Position());
    if (All || Column->ReferencesFunctions() || Value->Modified())
      Evaluator().EvaluateInto(*Column->GenerateExpr(), *this, Values, *Value);
  }
}

void TVODTableManager::ApplyDefaults(TVODRowValues& Values) {
  TVODColumns& Columns = FTable->Columns();
  if (!Columns.HasDefaultColumns() || FTable->Cached()) return;
  for (int32_t i = 0; i < Columns.DefaultColumns().Count(); ++i) {
    TVODColumn* Column = Columns.DefaultColumns().Column(i);
    if (!RebuildAllowed(*Column) || Column->DefaultExpr() == nullptr) continue;
    TVODValue* Value = Values.Items(Column->Position());
    if (Value->Null()) Evaluator().EvaluateInto(*Column->DefaultExpr(), *this, Values, *Value);
  }
}

int32_t TVODTableManager::RowIDOf(TVODRowValues& Values) {
  TVODValue* Value = Values.Items(0);
  return Value->Null() ? 0 : Value->AsInteger();
}

void TVODTableManager::InsertRow(TVODRowValues& NewRowValues, int32_t& NewRowNumber, int32_t& NewRowVersion,
                                 int32_t& NewRowUpdateCounter, bool KeepExistingValues) {
  ForgetCheckedRow();
  TTableLock Transaction(*this, ltTransaction);
  StartWriting();
  NewRowVersion = FRowsetManager->GetLastVersion();
  if (!KeepExistingValues) NewRowValues.Items(0)->SetAsInteger(FRowsetManager->GetLastRowID());
  ApplyIdentityColumns(NewRowValues);
  ApplyGeneratedColumns(NewRowValues, true);
  ApplyDefaults(NewRowValues);
  // A refused row leaves the caches as they were: the checks come first.
  // A key's check holds its place in the index for the insert below.
  TFinally Places{[&] {
    FPlacingInsert = false;
    ForgetInsertPlaces();
  }};
  FPlacingInsert = true;
  CheckConstraints(NewRowValues, 0, toInsertRow, false);
  FPlacingInsert = false;
  TFinally Constraints{[&] { UnlockConstraintRows(); }};
  try {
    if (!KeepExistingValues && FTable->IsPublished()) LogPublishedUpdate(toInsertRow, NewRowValues, 0);
    FRowsetNavigator->Insert(NewRowVersion, NewRowValues, NewRowNumber, NewRowUpdateCounter);
    for (int32_t i = 0; i < IndexNavigatorCount(); ++i) {
      if (IsTextIndex(i))
        InsertTextIndexKeys(NewRowValues, NewRowNumber, i);
      else
        InsertIndexKey(NewRowValues, NewRowNumber, i);
    }
    NewRowValues.SetModified(false);
    TTableLock WriteLock(*this, ltWrite);
    if (!ExclusivelyLocked()) Write(SessionManager().Settings().FlushWrites);
    if (InTransaction()) AddTransactionRowLock(NewRowNumber);
  } catch (...) {
    // Outside a transaction nothing of a failed change may stay in the
    // caches, or a later write would store a row without its keys.
    if (!InTransaction()) DiscardAll();
    throw;
  }
}

void TVODTableManager::UpdateRow(TVODRowValues& ExistingRowValues, int32_t ExistingRowNumber,
                                 int32_t& ExistingRowUpdateCounter) {
  ForgetCheckedRow();
  TTableLock Transaction(*this, ltTransaction);
  StartWriting();
  // The row as stored is read at the table's own place, where the refresh
  // before the change left it; a BEFORE trigger that wrote another row of
  // this table moved it there, and the other row's keys would be taken
  // for this one's.
  if (FRowsetNavigator->Row().Number() != ExistingRowNumber) PlaceOnStoredRow(ExistingRowNumber);
  ApplyGeneratedColumns(ExistingRowValues, false);
  CheckConstraints(ExistingRowValues, ExistingRowNumber, toUpdateRow, false);
  TFinally Constraints{[&] { UnlockConstraintRows(); }};
  try {
    if (FTable->IsPublished() && RowChanged(ExistingRowValues))
      LogPublishedUpdate(toUpdateRow, ExistingRowValues, ExistingRowNumber);
    for (int32_t i = 0; i < IndexNavigatorCount(); ++i) {
      if (IsTextIndex(i))
        UpdateTextIndexKeys(ExistingRowValues, ExistingRowNumber, i);
      else
        UpdateIndexKey(ExistingRowValues, ExistingRowNumber, i);
    }
    FRowsetNavigator->Update(ExistingRowValues, ExistingRowNumber, ExistingRowUpdateCounter);
    ExistingRowValues.SetModified(false);
    TTableLock WriteLock(*this, ltWrite);
    if (!ExclusivelyLocked()) Write(SessionManager().Settings().FlushWrites);
  } catch (...) {
    if (!InTransaction()) DiscardAll();
    throw;
  }
}

void TVODTableManager::DeleteRow(TVODRowValues& ExistingRowValues, int32_t ExistingRowNumber,
                                 int32_t& ExistingRowUpdateCounter) {
  ForgetCheckedRow();
  TTableLock Transaction(*this, ltTransaction);
  StartWriting();
  CheckConstraints(ExistingRowValues, ExistingRowNumber, toDeleteRow, false);
  TFinally Constraints{[&] { UnlockConstraintRows(); }};
  try {
    if (FTable->IsPublished()) LogPublishedUpdate(toDeleteRow, ExistingRowValues, ExistingRowNumber);
    // A statement deleting every row empties the indexes at its end.
    for (int32_t i = 0; i < IndexNavigatorCount() && !FDeferredIndexKeys; ++i) {
      if (IsTextIndex(i))
        DeleteTextIndexKeys(ExistingRowValues, ExistingRowNumber, i);
      else
        DeleteIndexKey(ExistingRowValues, ExistingRowNumber, i);
    }
    FRowsetNavigator->Delete(ExistingRowValues, ExistingRowNumber, ExistingRowUpdateCounter);
    ExistingRowValues.SetModified(false);
    TTableLock WriteLock(*this, ltWrite);
    if (!ExclusivelyLocked()) Write(SessionManager().Settings().FlushWrites);
  } catch (...) {
    if (!InTransaction()) DiscardAll();
    throw;
  }
}

void TVODTableManager::ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TVODMemoryStream& BlobStream,
                                      bool Decompress) {
  if (!FTable->Columns().HasBlobColumns()) return;
  TFinally Unread{[&] { UnlockObject(ltRead); }};
  if (!Decompress) {
    FBlobManager->ReadStream(RowVersion, BlockNumber, BlobStream);
    return;
  }
  TFinally Empty{[&] { EmptyStream(*FBlobCompressStream); }};
  FBlobManager->ReadStream(RowVersion, BlockNumber, *FBlobCompressStream);
  if (FBlobCompressStream->Size() == 0) return;
  EmptyStream(BlobStream);
  FBlobCompressStream->SetPosition(0);
  CompressionManager().Decompress(*FBlobCompressStream, BlobStream);
}

void TVODTableManager::WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TVODMemoryStream& BlobStream,
                                       int32_t BlobCompression, int32_t& CompressedSize) {
  if (!FTable->Columns().HasBlobColumns()) return;
  if (BlobStream.Size() > 0 && BlobCompression > 0) {
    TFinally Empty{[&] { EmptyStream(*FBlobCompressStream); }};
    CompressionManager().SetCompressionLevel(BlobCompression);
    BlobStream.SetPosition(0);
    CompressionManager().Compress(BlobStream, *FBlobCompressStream);
    FBlobCompressStream->SetPosition(0);
    FBlobManager->WriteStream(RowVersion, BlockNumber, *FBlobCompressStream);
    CompressedSize = static_cast<int32_t>(FBlobCompressStream->Size());
    return;
  }
  CompressedSize = static_cast<int32_t>(BlobStream.Size());
  if (BlobStream.Size() > 0 || BlockNumber != 0) {
    BlobStream.SetPosition(0);
    FBlobManager->WriteStream(RowVersion, BlockNumber, BlobStream);
  }
}

void TVODTableManager::ReadPublishedUpdatesStream(int32_t& BlockNumber, TVODMemoryStream& Stream, bool Decompress) {
  if (!FTable->IsPublished()) return;
  TFinally Unread{[&] { UnlockObject(ltRead); }};
  if (!Decompress) {
    FPublishedUpdatesManager->ReadStream(BlockNumber, Stream);
    return;
  }
  TFinally Empty{[&] { EmptyStream(*FPublishedUpdatesCompressStream); }};
  FPublishedUpdatesManager->ReadStream(BlockNumber, *FPublishedUpdatesCompressStream);
  if (FPublishedUpdatesCompressStream->Size() == 0) return;
  EmptyStream(Stream);
  FPublishedUpdatesCompressStream->SetPosition(0);
  CompressionManager().Decompress(*FPublishedUpdatesCompressStream, Stream);
}

void TVODTableManager::WritePublishedUpdatesStream(TVODMemoryStream& Stream, int32_t Compression) {
  if (!FTable->IsPublished()) return;
  if (Stream.Size() > 0 && Compression > 0) {
    TFinally Empty{[&] { EmptyStream(*FPublishedUpdatesCompressStream); }};
    CompressionManager().SetCompressionLevel(Compression);
    Stream.SetPosition(0);
    CompressionManager().Compress(Stream, *FPublishedUpdatesCompressStream);
    FPublishedUpdatesCompressStream->SetPosition(0);
    FPublishedUpdatesManager->WriteStream(*FPublishedUpdatesCompressStream);
    return;
  }
  Stream.SetPosition(0);
  FPublishedUpdatesManager->WriteStream(Stream);
}

// ====================================================== row locks

bool TVODTableManager::AcquireRowLock(void* LockOwner, int32_t RowNumber, bool KeepTransactionLock) {
  if (ExclusivelyLocked()) return true;
  // Row numbers come from clients' rows too. Below 1 there is no row, and
  // the lock byte would be one of the bytes below the rows' that mean
  // something else.
  if (RowNumber < 1) return false;
  // A lock parked for the transaction comes back whole to its new owner.
  if (InTransaction()) {
    if (TVODRowLock* Parked = FTransactionRowLocks->MoveTo(RowNumber, *FRowLocks)) {
      Parked->SetOwner(LockOwner);
      if (KeepTransactionLock) Parked->SetKeepTransaction(true);
      return true;
    }
  }
  // Its byte is held already, in a range taken for the transaction, or the
  // row is this transaction's own and nobody else reaches it.
  if (InLockedRowRange(RowNumber) || InsertedByTransaction(RowNumber)) {
    FRowLocks->Add(LockOwner, RowNumber, KeepTransactionLock);
    return true;
  }
  const TVODRowSettings& Settings = SessionManager().Settings();
  int32_t Attempt = 0;
  while (!FRowsetManager->LockRow(RowNumber)) {
    if (Settings.RowLockRetries <= 0) return false;
    std::this_thread::sleep_for(
        std::chrono::milliseconds(RetryDelay(static_cast<uint32_t>(Attempt), static_cast<uint32_t>(Settings.RowLockWait))));
    ++Attempt;
    if (Attempt > Settings.RowLockRetries) return false;
  }
  FRowLocks->Add(LockOwner, RowNumber, KeepTransactionLock);
  return true;
}

bool TVODTableManager::ReleaseRowLock(int32_t RowNumber) {
  ForgetCheckedRow();
  if (ExclusivelyLocked()) return true;
  TVODRowLock* Lock = nullptr;
  if (!FRowLocks->Find(RowNumber, Lock)) return false;
  if (InTransaction() && Lock->KeepTransaction()) {
    FRowLocks->MoveTo(RowNumber, *FTransactionRowLocks);
    return true;
  }
  // The range goes back whole at the transaction's end; a row the
  // transaction inserted holds no byte.
  if (InLockedRowRange(RowNumber) || InsertedByTransaction(RowNumber)) {
    FRowLocks->Remove(RowNumber);
    return true;
  }
  bool Result = false;
  try {
    Result = FRowsetManager->UnlockRow(RowNumber);
  } catch (...) {
    FRowLocks->Remove(RowNumber);
    throw;
  }
  FRowLocks->Remove(RowNumber);
  return Result;
}

namespace {

// Gives back the file locks of Rows (ascending) in runs of consecutive rows,
// one call per run, highest run first: the file keeps its held ranges in
// order, and taking them from the end moves nothing. Forget drops a row
// from the session's own list whether or not its file lock went. ForgetAll,
// where given, drops every row of Rows at once when all went (the list
// then holds nothing else); Forget is left for the rows a failure reached.
bool UnlockRowRuns(TVODRowsetManager& Rowset, const std::vector<int32_t>& Rows,
                   const std::function<void(int32_t)>& Forget, const std::function<void()>& ForgetAll = nullptr) {
  auto ForgetEvery = [&] {
    if (ForgetAll) {
      ForgetAll();
      return;
    }
    for (int32_t Each : Rows) Forget(Each);
  };
  // Rows apart (a stock row per item, a balance per account) go in one
  // release over their whole span when nothing else of this process is
  // held inside it; otherwise run by run.
  if (Rows.size() > 1 && Rows.back() - Rows.front() + 1 > static_cast<int64_t>(Rows.size())) {
    bool Unlocked = false;
    try {
      Unlocked = Rowset.UnlockRowSet(Rows);
    } catch (...) {
      // The release of the whole span failed: the runs below give the rows
      // back one run at a time and report what they cannot.
      NoteDroppedError("UnlockRowRuns");
    }
    if (Unlocked) {
      ForgetEvery();
      return true;
    }
  }
  size_t End = Rows.size();
  while (End > 0) {
    size_t Begin = End - 1;
    while (Begin > 0 && Rows[Begin - 1] == Rows[Begin] - 1) --Begin;
    const int32_t First = Rows[Begin];
    const auto Count = static_cast<int32_t>(End - Begin);
    bool Unlocked = false;
    try {
      Unlocked = Rowset.UnlockRows(First, Count);
    } catch (...) {
      // A run the file would not give back whole goes row by row below, and a
      // row that fails there is reported.
      NoteDroppedError("UnlockRowRuns");
    }
    // A run the file does not hold whole (a lock lost underneath) goes
    // row by row, so that every lock still held is given back.
    if (!Unlocked && Count > 1) {
      Unlocked = true;
      for (size_t i = Begin; i < End; ++i) {
        try {
          if (!Rowset.UnlockRow(Rows[i])) Unlocked = false;
        } catch (...) {
          Unlocked = false;
        }
      }
    }
    if (!ForgetAll) {
      for (size_t i = Begin; i < End; ++i) Forget(Rows[i]);
    } else if (!Unlocked) {
      // The rows of this run and of those given back before it.
      for (size_t i = Begin; i < Rows.size(); ++i) Forget(Rows[i]);
    }
    if (!Unlocked) return false;
    End = Begin;
  }
  if (ForgetAll) ForgetAll();
  return true;
}

}  // namespace

bool TVODTableManager::ReleaseRowLocks(void* LockOwner) {
  ForgetCheckedRow();
  if (ExclusivelyLocked() || !FRowLocks) return true;
  int32_t Row = 0;
  TVODRowLock* Lock = nullptr;
  std::vector<int32_t>& Rows = FReleaseRows;
  Rows.clear();
  // FindNext answers the next row after Row: stepping past the one found
  // would skip its neighbour and leave that row locked in the file.
  while (FRowLocks->FindNext(Row, Lock)) {
    if (LockOwner != nullptr && Lock->Owner() != LockOwner) continue;
    if (InLockedRowRange(Row) || InsertedByTransaction(Row))
      FRowLocks->Remove(Row);
    else
      Rows.push_back(Row);
  }
  const bool Result = UnlockRowRuns(*FRowsetManager, Rows, [&](int32_t Each) { FRowLocks->Remove(Each); });
  TrimReleaseRows();
  return Result;
}

void TVODTableManager::TrimReleaseRows() {
  if (FReleaseRows.capacity() > kKeptReleaseRows) std::vector<int32_t>().swap(FReleaseRows);
}

bool TVODTableManager::ReleaseTransactionRowLocks() {
  ForgetCheckedRow();
  if (ExclusivelyLocked() || !FTransactionRowLocks) return true;
  // Rows whose bytes the transaction holds otherwise (a range, a row of
  // its own) have no lock of their own to give back.
  if (!FRowRanges.empty() || !FInsertedRows.Empty())
    FTransactionRowLocks->RemoveIf([&](int32_t Row) { return InLockedRowRange(Row) || InsertedByTransaction(Row); });
  std::vector<int32_t>& Rows = FReleaseRows;
  Rows.clear();
  FTransactionRowLocks->AppendRows(Rows);
  // The runs go back from the highest down and stop at the first the file
  // refuses: the rows given up are the last ones, dropped here in one step
  // (all of them, nearly always), and the set keeps the rows still held.
  size_t Forgotten = 0;
  const bool Result = UnlockRowRuns(*FRowsetManager, Rows, [&](int32_t) { ++Forgotten; });
  if (Forgotten == Rows.size())
    FTransactionRowLocks->RemoveAll();
  else if (Forgotten > 0)
    FTransactionRowLocks->RemoveFrom(Rows[Rows.size() - Forgotten]);
  TrimReleaseRows();
  FInsertedRows.Clear();
  return ReleaseRowRanges() && Result;
}

bool TVODTableManager::IsRowLocked(int32_t RowNumber, bool IncludeTransactionLocks) {
  if (FRowLocks->Find(RowNumber)) return true;
  return IncludeTransactionLocks && InTransaction() &&
         (FTransactionRowLocks->Find(RowNumber) || InsertedByTransaction(RowNumber));
}

void TVODTableManager::Unlock(int32_t RowNumber) {
  if (!ReleaseRowLock(RowNumber)) RaiseUnlockRowError();
}

void TVODTableManager::UnlockAll(void* LockOwner) {
  ForgetCheckedRow();
  if (!FRowLocks) return;
  bool Result = true;
  if (InTransaction()) {
    if (LockOwner == nullptr) Result = ReleaseTransactionRowLocks();
  } else {
    Result = ReleaseRowLocks(LockOwner);
    // Ranges outlive no transaction; here only a close after one ended
    // without its commit or rollback reaching this table finds any.
    if (LockOwner == nullptr) {
      FInsertedRows.Clear();
      if (!ReleaseRowRanges()) Result = false;
    }
  }
  if (!Result) RaiseUnlockRowError();
}

bool TVODTableManager::InLockedRowRange(int32_t RowNumber) const {
  return !FRowRanges.empty() && RowInRuns(FRowRanges, RowNumber);
}

bool TVODTableManager::InsertedByTransaction(int32_t RowNumber) const {
  return !FInsertedRows.Empty() && FInsertedRows.Contains(RowNumber);
}

bool TVODTableManager::ReleaseRowRanges() {
  bool Result = true;
  for (auto It = FRowRanges.rbegin(); It != FRowRanges.rend(); ++It) {
    try {
      if (!FRowsetManager->UnlockRowRange(It->first, It->second)) Result = false;
    } catch (...) {
      Result = false;
    }
  }
  FRowRanges.clear();
  return Result;
}

bool TVODTableManager::LockAllRows() {
  const int32_t Last = FRowsetManager->LastNumber();
  if (Last < 1 || !FRowRanges.empty()) return false;
  // Rows this session holds already keep their own locks; the ranges fill
  // the gaps between them.
  std::vector<int32_t> Own;
  int32_t Row = 0;
  while (FRowLocks->FindNext(Row)) Own.push_back(Row);
  Row = 0;
  while (FTransactionRowLocks->FindNext(Row)) Own.push_back(Row);
  std::sort(Own.begin(), Own.end());
  Own.push_back(Last + 1);
  std::vector<std::pair<int32_t, int32_t>> Taken;
  int32_t From = 1;
  bool Locked = true;
  for (int32_t Held : Own) {
    if (Held > Last + 1) Held = Last + 1;
    if (Held > From) {
      if (!FRowsetManager->LockRowRange(From, Held - From)) {
        Locked = false;
        break;
      }
      Taken.emplace_back(From, Held - From);
    }
    From = std::max(From, Held + 1);
    if (From > Last) break;
  }
  if (!Locked) {
    // Somebody holds a row: each row is locked as the delete reaches it,
    // so the delete waits for that row or fails on it as it always did.
    for (auto It = Taken.rbegin(); It != Taken.rend(); ++It) {
      try {
        FRowsetManager->UnlockRowRange(It->first, It->second);
      } catch (...) {
        // Ranges taken before a row was found locked go back before the
        // row-by-row delete; one that will not go is given back with the
        // table's close.
        NoteDroppedError("TVODTableManager::LockAllRows");
      }
    }
    return false;
  }
  FRowRanges = std::move(Taken);
  return true;
}

bool TVODTableManager::ReferencesItself() {
  for (int32_t i = 0; i < FTable->Constraints().Count(); ++i) {
    TVODSourceConstraints* Sources = FTable->Constraints().Constraint(i)->SourceConstraints();
    if (Sources == nullptr) continue;
    for (int32_t j = 0; j < Sources->Count(); ++j)
      if (Sources->SourceConstraint(j)->SourceTable() == FTable) return true;
  }
  return false;
}

void TVODTableManager::BeginDeleteAll() {
  ForgetCheckedRow();
  // Outside a transaction each row is a write group of its own, and a batch
  // gives its locks back at every flush.
  if (!InCommittableTransaction() || FDeferredIndexKeys) return;
  if (!ExclusivelyLocked()) LockAllRows();
  // The statement's constraint checks read the table's own keys when a key
  // refers to the table itself, and triggers may read anything.
  FDeferredIndexKeys = IndexNavigatorCount() > 0 && !HasTriggers() && !ReferencesItself();
}

void TVODTableManager::EndDeleteAll() {
  if (!FDeferredIndexKeys) return;
  FIndexesOutOfStep = true;
  FDeferredIndexKeys = false;
  EmptyIndexFile();
  // A statement stopped or failed part way left rows: their keys again.
  if (FRowsetManager->RowCount() > 0)
    for (int32_t i = 0; i < IndexNavigatorCount(); ++i) BuildIndex(i, false, false);
  // Readers elsewhere tell a changed file by its counter, which the
  // emptying read back from the file.
  FIndexFile->IncUpdateCounter();
  FIndexesOutOfStep = false;
}

TVODDeleteAllScope::TVODDeleteAllScope(TVODTableManager* Table) : FTable(Table) {
  if (FTable != nullptr) FTable->BeginDeleteAll();
}

TVODDeleteAllScope::~TVODDeleteAllScope() {
  if (FTable == nullptr) return;
  try {
    FTable->EndDeleteAll();
  } catch (...) {
    // The error on its way out stands; the table refuses its commit.
    NoteDroppedError("TVODDeleteAllScope::~TVODDeleteAllScope");
  }
}

void TVODDeleteAllScope::Finish() {
  TVODTableManager* Table = FTable;
  FTable = nullptr;
  if (Table != nullptr) Table->EndDeleteAll();
}

bool TVODTableManager::LockConstraintRow(int32_t IndexNumber) {
  if (ExclusivelyLocked() || TransactionLocked()) return true;
  const int32_t Row = IndexNavigator(IndexNumber).RowNumber();
  if (IsRowLocked(Row, true)) return true;
  if (!AcquireRowLock(this, Row, true)) return false;
  FConstraintRowLocks->Add(this, Row, false);
  return true;
}

bool TVODTableManager::ReleaseConstraintRowLocks() {
  if (ExclusivelyLocked() || !FConstraintRowLocks) return true;
  bool Result = true;
  std::vector<int32_t> Rows;
  int32_t Row = 0;
  while (FConstraintRowLocks->FindNext(Row)) Rows.push_back(Row);
  for (int32_t Each : Rows) {
    try {
      if (!ReleaseRowLock(Each)) Result = false;
    } catch (...) {
      Result = false;
    }
  }
  FConstraintRowLocks->RemoveAll();
  return Result;
}

void TVODTableManager::AddTransactionRowLock(int32_t RowNumber) {
  // A batch update gives back every row lock as soon as each flush has
  // written its rows.
  if (InBatchUpdate() || ExclusivelyLocked()) return;
  // A row slot this transaction locked before (a row it deleted, whose
  // place the insert took) keeps the lock it holds.
  if (FTransactionRowLocks->Find(RowNumber) || FRowLocks->Find(RowNumber) || InLockedRowRange(RowNumber)) return;
  // Nobody else reaches the row before the commit: this session holds the
  // table's transaction lock until then, so no other writer can change
  // the table, and readers go by the files, which hold neither the row
  // nor the header counting it before the commit writes them. Another
  // session that still knows an older, deleted row of the same number
  // may lock that number, but its check of the row's version refuses it
  // then and after the commit alike. So the row is only noted, with no
  // lock call, and the note goes with the transaction.
  FInsertedRows.Add(RowNumber);
}

// ====================================================== refresh

int32_t TVODTableManager::CheckRow(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter,
                                   bool SkipRowModifiedCheck, bool ForceRowModifiedCheck) {
  TFinally Unread{[&] { UnlockObject(ltRead); }};
  CheckForChanges(false);
  if (!GotoStoredRow(RowNumber)) return 1;
  TVODRowsetRow& Row = FRowsetNavigator->Row();
  if (Row.Status() == kRowDeleted || Row.Version() != RowVersion) return 1;
  if (!SkipRowModifiedCheck && (ForceRowModifiedCheck || SessionManager().Settings().DetectRowChanges) &&
      Row.UpdateCounter() != RowUpdateCounter)
    return 3;
  return 0;
}

bool TVODTableManager::GotoStoredRow(int32_t RowNumber) {
  bool Found = false;
  for (int32_t Attempt = 0; Attempt < 5; ++Attempt) {
    bool FoundChanges = false;
    Found = RowNumber >= 1 && RowNumber <= FRowsetManager->LastNumber() &&
            FRowsetNavigator->GotoNumber(RowNumber, 0, FoundChanges);
    if (!FoundChanges) break;
  }
  return Found && FRowsetNavigator->Row().Number() == RowNumber;
}

void TVODTableManager::PlaceOnStoredRow(int32_t RowNumber) {
  if (!GotoStoredRow(RowNumber) || FRowsetNavigator->Row().Status() == kRowDeleted) RaiseRowDeletedError();
}

void TVODTableManager::Refresh(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter,
                               bool SkipRowModifiedCheck, bool ForceRowModifiedCheck) {
  const int32_t Result = CheckRow(RowNumber, RowVersion, RowUpdateCounter, SkipRowModifiedCheck, ForceRowModifiedCheck);
  if (Result == 1) RaiseRowDeletedError();
  if (Result == 3) RaiseRowModifiedError();
}

bool TVODTableManager::LockAndRefresh(void* RowOwner, int32_t RowNumber, int32_t RowVersion,
                                      int32_t RowUpdateCounter, bool SkipRowModifiedCheck,
                                      bool ForceRowModifiedCheck, bool KeepTransactionLock) {
  if (RowNumber < 1) RaiseRowDeletedError();
  TVODRowLock* Held = nullptr;
  if (FRowLocks->Find(RowNumber, Held)) {
    if (Held->Owner() != RowOwner) RaiseLockRowError();
    return false;
  }
  if (!AcquireRowLock(RowOwner, RowNumber, KeepTransactionLock)) RaiseLockRowError();
  int32_t Result = 0;
  try {
    Result = CheckRow(RowNumber, RowVersion, RowUpdateCounter, SkipRowModifiedCheck, ForceRowModifiedCheck);
  } catch (...) {
    ReleaseRowLock(RowNumber);
    throw;
  }
  if (Result == 1) {
    ReleaseRowLock(RowNumber);
    RaiseRowDeletedError();
  }
  if (Result == 3) {
    ReleaseRowLock(RowNumber);
    RaiseRowModifiedError();
  }
  if (HeldAgainstOthers()) {
    const TVODRowsetRow& Row = FRowsetNavigator->Row();
    FCheckedRow = {RowNumber, Row.Version(), Row.UpdateCounter(), FRowStamp};
  }
  return !ExclusivelyLocked();
}

// Nobody but this session can write the table: its transaction holds the
// table's transaction lock, which a commit or rollback alone gives up (and
// both move the stamp). A batch, an exclusive use or a table filled by the
// session itself always checks afresh.
bool TVODTableManager::HeldAgainstOthers() {
  if (FInformationTable != 0) return false;
  const TVODLockStates State = LockState();
  if (!State.Contains(lsTransactionLocked) || State.Contains(lsExclusiveLocked)) return false;
  return InTransaction() && !InBatchUpdate() && !FTable->TableLoadMethod();
}

void TVODTableManager::RefreshLockedRow(void* RowOwner, int32_t RowNumber, int32_t RowVersion,
                                        int32_t RowUpdateCounter) {
  // The row was checked when its edit locked it, and neither this session
  // nor anyone else can have written the table since: that check's answer
  // stands, given again from the row as it found it. The table still goes
  // to the row, as the check would have taken it there.
  TVODRowLock* Held = nullptr;
  if (FCheckedRow.Number == RowNumber && FCheckedRow.Stamp == FRowStamp && RowNumber >= 1 && HeldAgainstOthers() &&
      FRowLocks->Find(RowNumber, Held) && Held->Owner() == RowOwner &&
      FRowsetNavigator->Row().Number() == RowNumber) {
    if (FCheckedRow.Version != RowVersion) RaiseRowDeletedError();
    if (SessionManager().Settings().DetectRowChanges && FCheckedRow.UpdateCounter != RowUpdateCounter)
      RaiseRowModifiedError();
    return;
  }
  Refresh(RowNumber, RowVersion, RowUpdateCounter, false, false);
}

void TVODTableManager::CheckLockVisibility(int32_t LockedRowNumber, int32_t RowNumber) {
  if (LockedRowNumber == RowNumber) return;
  ReleaseRowLock(LockedRowNumber);
  RaiseRowNotVisibleError();
}

bool TVODTableManager::CheckConfigurationLoad(bool ManualRefresh) {
  // Only the session's configuration tables carry a row filler outside the
  // Information schema; the session fills them.
  if (!FTable->TableLoadMethod()) return false;
  TVODSchema* Schema = FTable->Schema();
  if (Schema != nullptr && Schema->Name() == u"Information") return false;
  TVODLocalSession& Session = DatabaseManager().Session();
  if (FTable->TableLoaded() && !FTable->NonCatalogTableLoad() && (ManualRefresh || FTable->AlwaysLoadTable()))
    Session.ReadConfigForTable(*this);
  if (FTable->TableLoaded() && !(ManualRefresh && FTable->AlwaysLoadTable())) return false;
  Session.PopulateConfigTable(*this);
  return true;
}

bool TVODTableManager::CheckInformationLoad(bool ManualRefresh) {
  if (FCheckingInformationLoad || FInformationTable == 0) return false;
  if (FInformationTable < 0) {
    TVODSchema* Schema = FTable->Schema();
    // A table not yet placed in a schema is asked again once it is.
    if (Schema == nullptr) return false;
    FInformationTable =
        (Schema->HasStoredName() ? Schema->StoredName() == u"Information" : Schema->Name() == u"Information") ? 1 : 0;
    if (FInformationTable == 0) return false;
  }
  FCheckingInformationLoad = true;
  TFinally Clear{[&] { FCheckingInformationLoad = false; }};
  if (FTable->TableLoaded() && !FTable->NonCatalogTableLoad() && (ManualRefresh || FTable->AlwaysLoadTable()))
    DatabaseManager().ReadCatalogSource();
  if (FTable->TableLoaded() && !(ManualRefresh && FTable->AlwaysLoadTable())) return false;
  DatabaseManager().PopulateInformationTable(*this);
  return true;
}

bool TVODTableManager::CheckForChanges(bool ManualRefresh) {
  if (CheckConfigurationLoad(ManualRefresh)) return true;
  if (CheckInformationLoad(ManualRefresh)) return true;
  if (!LockObject(ltRead)) return false;
  const bool Rows = FRowsetManager->CheckForChanges();
  const bool Index = FIndexFile->CheckForChanges();
  bool Blobs = false;
  if (FTable->Columns().HasBlobColumns()) Blobs = FBlobManager->CheckForChanges();
  SyncIndexManager();
  return Blobs || Rows || Index;
}

// ====================================================== keys

void TVODTableManager::BuildKeyValues(TVODRowValues& Values, int32_t IndexNumber, bool IncludeRowID) {
  TVODIndexKeyValues& Key = GetKeyValues(IndexNumber);
  TVODIndex& Index = IndexOf(*FTable, IndexNumber);
  TVODIndexColumns& Columns = Index.IndexColumns();
  const int32_t N = Columns.Count();
  auto Source = [&](int32_t i) { return Values.Items(Columns.IndexColumn(i)->SourceColumn()->Position()); };
  // The key only points at the row's values: a key already pointing at
  // each of them (the key check of a row and then its insert, each row a
  // cursor posts through the same row values) is the key a rebuild would
  // make, and the values it reads are the row's as they stand now.
  int32_t Same = 0;
  if (Key.Count() == N)
    while (Same < N && Key.Items(Same) == Source(Same)) ++Same;
  if (Same < N) {
    Key.DeleteAll();
    for (int32_t i = 0; i < N; ++i) Key.Add(Source(i));
  }
  const int32_t Type = Index.IndexType();
  Key.SetRowID(IncludeRowID && (Type == 0 || Type == kForeignKeyType || Type == kUniqueType) ? RowIDOf(Values) : 0);
}

std::unique_ptr<TVODWordList> TVODTableManager::BuildRowWordList(TVODRowValues& Values, int32_t IndexNumber) {
  TVODIndex& Index = IndexAt(IndexNumber);
  std::u16string Text = Values.Items(Index.IndexColumns().IndexColumn(0)->SourceColumn()->Position())->AsString();
  if (TVODColumn* FilterColumn = Index.TextFilterTypeColumn()) {
    std::u16string Filtered;
    Index.FilterText(Values.Items(FilterColumn->Position())->AsString(), Text, Filtered);
    Text = Filtered;
  }
  return Index.BuildWordList(Text, false);
}

void TVODTableManager::InsertIndexKey(TVODRowValues& Values, int32_t RowNumber, int32_t IndexNumber) {
  BuildKeyValues(Values, IndexNumber, true);
  IndexNavigator(IndexNumber).Insert(GetKeyValues(IndexNumber), RowNumber);
}

void TVODTableManager::DeleteIndexKey(TVODRowValues& Values, int32_t RowNumber, int32_t IndexNumber) {
  BuildKeyValues(Values, IndexNumber, true);
  IndexNavigator(IndexNumber).Delete(GetKeyValues(IndexNumber), RowNumber);
}

bool TVODTableManager::VerifyIndexKey(TVODRowValues& Values, int32_t RowNumber, int32_t IndexNumber) {
  BuildKeyValues(Values, IndexNumber, true);
  return IndexNavigator(IndexNumber).Verify(GetKeyValues(IndexNumber), RowNumber);
}

namespace {
template <class Each>
void ForWords(TVODWordList& Words, TVODIndexKeyValues& Key, int32_t RowID, Each&& Do) {
  for (const auto& Word : Words.Words()) {
    Key.Items(0)->SetAsString(Word->Value());
    Key.SetRowID(RowID);
    Do();
  }
}
}  // namespace

void TVODTableManager::InsertTextIndexKeys(TVODRowValues& Values, int32_t RowNumber, int32_t IndexNumber) {
  std::unique_ptr<TVODWordList> Words = BuildRowWordList(Values, IndexNumber);
  TVODIndexKeyValues& Key = GetKeyValues(IndexNumber);
  ForWords(*Words, Key, RowIDOf(Values), [&] { IndexNavigator(IndexNumber).Insert(Key, RowNumber); });
}

void TVODTableManager::DeleteTextIndexKeys(TVODRowValues& Values, int32_t RowNumber, int32_t IndexNumber) {
  std::unique_ptr<TVODWordList> Words = BuildRowWordList(Values, IndexNumber);
  TVODIndexKeyValues& Key = GetKeyValues(IndexNumber);
  ForWords(*Words, Key, RowIDOf(Values), [&] { IndexNavigator(IndexNumber).Delete(Key, RowNumber); });
}

bool TVODTableManager::VerifyTextIndexKeys(TVODRowValues& Values, int32_t RowNumber, int32_t IndexNumber) {
  std::unique_ptr<TVODWordList> Words = BuildRowWordList(Values, IndexNumber);
  TVODIndexKeyValues& Key = GetKeyValues(IndexNumber);
  bool All = true;
  ForWords(*Words, Key, RowIDOf(Values), [&] {
    if (!IndexNavigator(IndexNumber).Verify(Key, RowNumber)) All = false;
  });
  return All;
}

void TVODTableManager::UpdateIndexKey(TVODRowValues& Values, int32_t RowNumber, int32_t IndexNumber) {
  if (!IndexColumnsChanged(Values, IndexNumber)) return;
  BuildKeyValues(FRowsetNavigator->RowValues(), IndexNumber, true);
  TVODIndexNavigator& Navigator = IndexNavigator(IndexNumber);
  // A query's one-row result written over changes the one entry of its
  // index in place.
  if (TVODIndexPage* Root = Navigator.TakeSoleEntry(GetKeyValues(IndexNumber))) {
    try {
      BuildKeyValues(Values, IndexNumber, true);
    } catch (...) {
      Navigator.DropSoleRoot(*Root);
      throw;
    }
    Navigator.PutSoleEntry(*Root, GetKeyValues(IndexNumber), RowNumber);
    return;
  }
  Navigator.Delete(GetKeyValues(IndexNumber), FRowsetNavigator->Row().Number());
  InsertIndexKey(Values, RowNumber, IndexNumber);
}

void TVODTableManager::UpdateTextIndexKeys(TVODRowValues& Values, int32_t RowNumber, int32_t IndexNumber) {
  TVODIndex& Index = IndexAt(IndexNumber);
  const int32_t TextPosition = Index.IndexColumns().IndexColumn(0)->SourceColumn()->Position();
  if (!Values.Value(TextPosition)->Modified()) return;
  TVODRowValues& OldValues = FRowsetNavigator->RowValues();
  std::unique_ptr<TVODWordList> Old = BuildRowWordList(OldValues, IndexNumber);
  std::unique_ptr<TVODWordList> New = BuildRowWordList(Values, IndexNumber);
  std::unique_ptr<TVODWordList> Gone = Old->Difference(*New);
  std::unique_ptr<TVODWordList> Came = New->Difference(*Old);
  TVODIndexKeyValues& Key = GetKeyValues(IndexNumber);
  const int32_t OldNumber = FRowsetNavigator->Row().Number();
  ForWords(*Gone, Key, RowIDOf(OldValues), [&] { IndexNavigator(IndexNumber).Delete(Key, OldNumber); });
  ForWords(*Came, Key, RowIDOf(Values), [&] { IndexNavigator(IndexNumber).Insert(Key, RowNumber); });
}

bool TVODTableManager::AllKeyValuesNull(int32_t IndexNumber) {
  TVODIndexKeyValues& Key = GetKeyValues(IndexNumber);
  for (int32_t i = 0; i < Key.Count(); ++i)
    if (!Key.Items(i)->Null()) return false;
  return true;
}

bool TVODTableManager::AnyKeyValueNull(int32_t IndexNumber) {
  TVODIndexKeyValues& Key = GetKeyValues(IndexNumber);
  for (int32_t i = 0; i < Key.Count(); ++i)
    if (Key.Items(i)->Null()) return true;
  return false;
}

bool TVODTableManager::IndexColumnsChanged(TVODRowValues& Values, int32_t IndexNumber) {
  TVODIndexColumns& Columns = IndexOf(*FTable, IndexNumber).IndexColumns();
  TVODRowValues& Old = FRowsetNavigator->RowValues();
  for (int32_t i = 0; i < Columns.Count(); ++i) {
    TVODIndexColumn* Column = Columns.IndexColumn(i);
    const int32_t Position = Column->SourceColumn()->Position();
    TVODRowValue* New = Values.Value(Position);
    if (New->Modified() && New->Compare(*Old.Items(Position), 0, false, Column->Collation()) != 0) return true;
  }
  return false;
}

bool TVODTableManager::RowChanged(TVODRowValues& Values) {
  TVODRowValues& Old = FRowsetNavigator->RowValues();
  for (int32_t i = 0; i < Values.Count(); ++i) {
    TVODRowValue* New = Values.Value(i);
    if (New->Modified() && New->Compare(*Old.Items(i), 0, false, New->Collation()) != 0) return true;
  }
  return false;
}

bool TVODTableManager::KeyMatches(TVODKeyValues& IndexKey, int32_t IndexNumber) {
  return IndexKey.Compare(GetKeyValues(IndexNumber), 0, false) == 0;
}

bool TVODTableManager::KeyExists(TVODKeyValues& KeyValues, int32_t IndexNumber, int32_t ExcludeRowNumber) {
  TVODIndexNavigator& Navigator = IndexNavigator(IndexNumber);
  for (int32_t Attempt = 0; Attempt < 5; ++Attempt) {
    bool FoundChanges = false;
    const int32_t Result = Navigator.Search(KeyValues, 0, false, FoundChanges);
    if (FoundChanges) continue;
    if (Result != 0 || Navigator.EoF()) return false;
    if (ExcludeRowNumber == 0 || Navigator.RowNumber() != ExcludeRowNumber) return true;
    if (!Navigator.Next(FoundChanges)) return false;
    if (FoundChanges) continue;
    return Navigator.Key().Compare(KeyValues, 0, false) == 0;
  }
  return false;
}

void TVODTableManager::ForgetInsertPlaces() {
  for (int32_t i = 0; i < IndexNavigatorCount(); ++i) IndexNavigator(i).ForgetInsertPlace();
}

void TVODTableManager::ReadRowInto(int32_t RowNumber, TVODRowsetRow& Row) {
  bool FoundChanges = false;
  TVODRowsetRow* Stored = nullptr;
  for (int32_t Attempt = 0; Attempt < 5 && Stored == nullptr; ++Attempt)
    Stored = FRowsetManager->GetRow(RowNumber, false, 0, 1, FoundChanges);
  if (Stored == nullptr) RaiseRowDeletedError();
  TFinally Give{[&] { FRowsetManager->PutRow(Stored); }};
  Row.Assign(*Stored);
}

bool TVODTableManager::FirstIndexRow(TVODRowsetRow& Row, int32_t IndexNumber) {
  bool FoundChanges = false;
  TVODIndexNavigator& Navigator = IndexNavigator(IndexNumber);
  if (!Navigator.First(FoundChanges) || Navigator.EoF()) return false;
  ReadRowInto(Navigator.RowNumber(), Row);
  return true;
}

bool TVODTableManager::NextIndexRow(TVODRowsetRow& Row, int32_t IndexNumber) {
  bool FoundChanges = false;
  TVODIndexNavigator& Navigator = IndexNavigator(IndexNumber);
  if (!Navigator.Next(FoundChanges) || Navigator.EoF()) return false;
  ReadRowInto(Navigator.RowNumber(), Row);
  return true;
}

void TVODTableManager::CurrentIndexRow(TVODRowsetRow& Row, int32_t IndexNumber) {
  ReadRowInto(IndexNavigator(IndexNumber).RowNumber(), Row);
}

bool TVODTableManager::SearchIndexRow(TVODRowsetRow& Row, TVODRowValues& Values, bool ReadRow, int32_t IndexNumber) {
  BuildKeyValues(Values, IndexNumber, false);
  bool FoundChanges = false;
  TVODIndexNavigator& Navigator = IndexNavigator(IndexNumber);
  const int32_t Result = Navigator.Search(GetKeyValues(IndexNumber), 0, false, FoundChanges);
  const bool Found = Result == 0 && !Navigator.EoF();
  if (Found && ReadRow) ReadRowInto(Navigator.RowNumber(), Row);
  return Found;
}

void TVODTableManager::GotoRowNumber(int32_t RowNumber) {
  bool FoundChanges = false;
  FRowsetNavigator->GotoNumber(RowNumber, 0, FoundChanges);
}

bool TVODTableManager::GetRowByNumber(int32_t RowNumber, TVODRowsetRow& Row) {
  if (RowNumber < 1 || RowNumber > FRowsetManager->LastNumber()) return false;
  ReadRowInto(RowNumber, Row);
  return true;
}

// ====================================================== index changes

void TVODTableManager::BackupIndexFile() { FIndexFile->CreateBackupCopy(false); }

void TVODTableManager::RestoreIndexBackup() {
  FIndexFile->RestoreBackupCopy(false);
  FIndexFile->DropBackupCopy();
  ResetFileBuffers();
  // An alteration freed the index's navigator; the restored index is
  // usable again at once.
  for (int32_t i = 0; i < FTable->Indexes().Count(); ++i) {
    if (static_cast<size_t>(i) >= FIndexNavigators.size() || !FIndexNavigators[static_cast<size_t>(i)])
      CreateIndexNavigator(i);
    if (static_cast<size_t>(i) >= FKeyValues.size() || !FKeyValues[static_cast<size_t>(i)]) CreateIndexKeyValues(i);
  }
}

bool TVODTableManager::CreateIndex(int32_t IndexNumber, bool CreateEmpty) {
  BackupIndexFile();
  bool Result = false;
  try {
    FIndexManager->SetIndexes([&] {
      std::vector<TVODIndex*> Indexes;
      for (int32_t i = 0; i < FTable->Indexes().Count(); ++i)
        Indexes.push_back(static_cast<TVODIndex*>(FTable->Indexes().Objects(i)));
      return Indexes;
    }());
    CreateIndexNavigator(IndexNumber);
    CreateIndexKeyValues(IndexNumber);
    FIndexManager->CreateIndex(IndexNumber);
    Result = CreateEmpty || BuildIndex(IndexNumber, true, false);
  } catch (...) {
    RestoreIndexBackup();
    throw;
  }
  if (Result)
    MarkFilesModified();
  else
    RestoreIndexBackup();
  return Result;
}

void TVODTableManager::BeginAlterIndex(int32_t IndexNumber) {
  BackupIndexFile();
  try {
    FIndexManager->AlterIndex(IndexNumber);
    FreeIndexKeyValues(IndexNumber);
    FreeIndexNavigator(IndexNumber);
    MarkFilesModified();
  } catch (...) {
    RestoreIndexBackup();
    throw;
  }
}

bool TVODTableManager::EndAlterIndex(int32_t IndexNumber, bool RemoveDuplicateRows) {
  bool Result = false;
  try {
    FreeIndexKeyValues(IndexNumber);
    FreeIndexNavigator(IndexNumber);
    CreateIndexNavigator(IndexNumber);
    CreateIndexKeyValues(IndexNumber);
    FIndexManager->SetIndexNumber(IndexNumber);
    Result = BuildIndex(IndexNumber, false, RemoveDuplicateRows);
  } catch (...) {
    RestoreIndexBackup();
    throw;
  }
  if (Result)
    MarkFilesModified();
  else
    RestoreIndexBackup();
  return Result;
}

void TVODTableManager::CancelAlterIndex(int32_t IndexNumber) {
  (void)IndexNumber;
  RestoreIndexBackup();
}

bool TVODTableManager::DropIndex(int32_t IndexNumber, bool CreateBackup) {
  if (CreateBackup) BackupIndexFile();
  bool Dropped = false;
  try {
    Dropped = FIndexManager->DropIndex(IndexNumber);
  } catch (...) {
    if (CreateBackup) RestoreIndexBackup();
    throw;
  }
  if (!Dropped) {
    if (CreateBackup) RestoreIndexBackup();
    return false;
  }
  RemoveIndexKeyValues(IndexNumber);
  RemoveIndexNavigator(IndexNumber);
  MarkFilesModified();
  return true;
}

bool TVODTableManager::BuildIndex(int32_t IndexNumber, bool WithProgress, bool RemoveDuplicateRows) {
  TVODLocalSession& Session = SessionManager();
  Session.StartProgress();
  TFinally End{[&] { Session.EndProgress(); }};
  TVODRowsetRowValues Values(*FRowsetManager, FTable->Columns(), false);
  const bool Text = IsTextIndex(IndexNumber);
  const int32_t Last = FRowsetManager->LastNumber();
  bool GoOn = true;
  for (int32_t n = 1; n <= Last && GoOn; ++n) {
    TVODBufferHold<TVODRowsetRow> Row(*FRowsetManager,
                                      FRowsetManager->GetRow(n, true, kDirectionForward,
                                                             FRowsetManager->MaxReadAheadBuffers()));
    if (Row->Status() != kRowDeleted) {
      Values.SetRow(Row.get());
      TFinally Unbind{[&] { Values.SetRow(nullptr); }};
      if (Text) {
        InsertTextIndexKeys(Values, n, IndexNumber);
      } else {
        try {
          InsertIndexKey(Values, n, IndexNumber);
        } catch (const EVODException& E) {
          // Only a duplicate removed on request is no failure: any other
          // would leave a row without its key.
          if (!RemoveDuplicateRows || E.ErrorCode() != kDuplicateKeyCode) throw;
          Row->SetStatus(kRowDeleted);
          Row->SetModified(true);
          FRowsetManager->DecRowCount();
          FIndexBuildDeletedRows = true;
        }
      }
    }
    if (WithProgress) GoOn = Session.CheckProgressInterval(static_cast<int32_t>(int64_t{n} * 100 / Last));
  }
  return GoOn;
}

// ====================================================== keys and constraints

TVODTableManager* TVODTableManager::GetTableManager(TVODBaseTable& OtherTable) {
  if (&OtherTable == FTable) return this;
  return static_cast<TVODTableManager*>(DatabaseManager().TableManagers().Get(OtherTable, true));
}

std::u16string TVODTableManager::KeyText(TVODKeyValues& Values) {
  std::u16string Text;
  for (int32_t i = 0; i < Values.Count(); ++i) {
    if (i > 0) Text += u",";
    if (!Values.Items(i)->Null()) Text += Values.Items(i)->AsString();
  }
  return Text;
}

int32_t TVODTableManager::PrimaryKeyIndexNumber() {
  for (int32_t i = 0; i < FTable->Indexes().Count(); ++i)
    if (IndexAt(i).IndexType() == kPrimaryKeyType) return i;
  return -1;
}

void TVODTableManager::CheckConstraints(TVODRowValues& RowValues, int32_t RowNumber, TVODTableOperation Operation,
                                        bool ForeignKeysOnly) {
  try {
    TVODColumns& Columns = FTable->Columns();
    if (Columns.HasRequiredColumns())
      for (int32_t i = 0; i < Columns.RequiredColumns().Count(); ++i) {
        TVODColumn* Column = Columns.RequiredColumns().Column(i);
        if (RowValues.Items(Column->Position())->Null()) RaiseNotNullError(*Column);
      }
    for (int32_t i = 0; i < FTable->Constraints().Count(); ++i)
      CheckConstraint(*FTable->Constraints().Constraint(i), RowValues, RowNumber, Operation, ForeignKeysOnly);
  } catch (...) {
    try {
      UnlockConstraintRows();
    } catch (...) {
      // The violation is on its way and is what the caller must see; a
      // referenced row's lock that will not go is given back with that
      // table's transaction or close.
      NoteDroppedError("TVODTableManager::CheckConstraints");
    }
    throw;
  }
}

void TVODTableManager::CheckConstraint(TVODConstraint& Constraint, TVODRowValues& RowValues, int32_t RowNumber,
                                       TVODTableOperation Operation, bool ForeignKeysOnly) {
  if (Constraint.Hidden()) return;
  const int32_t Type = Constraint.ConstraintType();
  if (Type == kPrimaryKeyType || Type == kUniqueType) {
    if (ForeignKeysOnly) return;
    const int32_t P = Constraint.EnforcingIndex()->Position();
    const bool Changed = Operation == toUpdateRow && IndexColumnsChanged(RowValues, P);
    if (Operation == toInsertRow || Operation == toVerifyRow || Changed) {
      BuildKeyValues(RowValues, P, false);
      bool Check = true;
      if (Type == kPrimaryKeyType) {
        if (AnyKeyValueNull(P)) RaiseConstraintError(Constraint, u"NULL values are not allowed in a primary key");
      } else if (AllKeyValuesNull(P)) {
        Check = false;
      }
      const bool Exists = FPlacingInsert ? Check && IndexNavigator(P).FindBeforeInsert(GetKeyValues(P))
                                         : Check && KeyExists(GetKeyValues(P), P, Operation == toVerifyRow ? RowNumber : 0);
      if (Exists)
        RaiseConstraintError(Constraint, FormatEngineText(u"Duplicate key %s found", {KeyText(GetKeyValues(P))}));
    }
    if (Operation == toDeleteRow || Changed) {
      TVODSourceConstraints* Sources = Constraint.SourceConstraints();
      if (Sources == nullptr || Sources->Count() == 0) return;
      // The key as stored before this change; copied, since the key
      // values of P are rebuilt for the self-reference test below.
      BuildKeyValues(FRowsetNavigator->RowValues(), P, false);
      TVODContainedIndexKeyValues Stored(CharacterSet(), &IndexAt(P));
      Stored.Assign(GetKeyValues(P));
      for (int32_t i = 0; i < Sources->Count(); ++i) {
        TVODSourceConstraint* Source = Sources->SourceConstraint(i);
        TVODBaseTable* SourceTable = Source->SourceTable();
        TVODConstraint* ForeignKey = Source->SourceTableConstraint();
        if (SourceTable == nullptr || ForeignKey == nullptr) continue;
        TVODTableManager* M = GetTableManager(*SourceTable);
        const int32_t F = ForeignKey->EnforcingIndex()->Position();
        bool Fails = false;
        if (M == this) {
          BuildKeyValues(RowValues, F, false);
          if (Operation == toUpdateRow && Stored.Compare(GetKeyValues(F), 0, false) == 0)
            Fails = true;
          else
            Fails = KeyExists(Stored, F, RowNumber);
        } else {
          if (!M->Opened()) RaiseNotOpenError(*SourceTable);
          TFinally Unread{[&] { M->UnlockObject(ltRead); }};
          M->CheckForChanges(false);
          Fails = M->KeyExists(Stored, F, 0);
        }
        if (Fails)
          M->RaiseConstraintError(
              *ForeignKey, FormatEngineText(u"Foreign keys exist which refer to the primary or unique key %s in the %s %s",
                                            {KeyText(Stored), FTable->TypeName(), FTable->Name()}));
      }
    }
    return;
  }
  if (Type == kForeignKeyType) {
    const int32_t P = Constraint.EnforcingIndex()->Position();
    if (!(Operation == toInsertRow || (Operation == toUpdateRow && IndexColumnsChanged(RowValues, P)))) return;
    TVODBaseTable* Target = Constraint.TargetTable();
    if (Target == nullptr) return;
    if (Target->Maintenance() && !ForeignKeysOnly) {
      FTable->SetDelayedConstraintCheck(true);
      return;
    }
    BuildKeyValues(RowValues, P, false);
    if (AnyKeyValueNull(P)) return;
    TVODTableManager* M = GetTableManager(*Target);
    const int32_t T = Constraint.TargetTableConstraint()->EnforcingIndex()->Position();
    auto NotFound = [&] {
      RaiseConstraintError(Constraint,
                           FormatEngineText(u"The foreign key %s does not match any existing primary or unique key in the %s %s",
                                            {KeyText(GetKeyValues(P)), Target->TypeName(), Target->Name()}));
    };
    if (M == this) {
      BuildKeyValues(RowValues, T, false);
      if (GetKeyValues(T).Compare(GetKeyValues(P), 0, false) == 0) return;
      if (!KeyExists(GetKeyValues(P), T, 0)) NotFound();
    } else {
      if (!M->Opened()) RaiseNotOpenError(*Target);
      TFinally Unread{[&] { M->UnlockObject(ltRead); }};
      M->CheckForChanges(false);
      if (!M->KeyExists(GetKeyValues(P), T, 0)) NotFound();
    }
    if (!M->LockConstraintRow(T))
      RaiseConstraintLockError(Constraint,
                               FormatEngineText(u"Cannot lock the matching primary or unique key %s in the %s %s",
                                                {KeyText(GetKeyValues(P)), Target->TypeName(), Target->Name()}));
    return;
  }
  if (Type == kCheckType) {
    if (ForeignKeysOnly || Constraint.CheckExpr() == nullptr) return;
    if (Evaluator().EvaluateCondition(*Constraint.CheckExpr(), *this, RowValues) == 0)
      RaiseConstraintError(Constraint, u"Check expression evaluated to False");
  }
}

void TVODTableManager::UnlockConstraintRows() {
  for (int32_t i = 0; i < FTable->Constraints().Count(); ++i) {
    TVODConstraint* Constraint = FTable->Constraints().Constraint(i);
    if (Constraint->ConstraintType() != kForeignKeyType) continue;
    TVODBaseTable* Target = Constraint->TargetTable();
    if (Target == nullptr) continue;
    TVODTableManager* M = GetTableManager(*Target);
    if (!M->Opened()) continue;
    if (!M->ReleaseConstraintRowLocks())
      RaiseConstraintUnlockError(*Constraint, FormatEngineText(u"Cannot unlock a primary or unique key %s in the %s %s",
                                                               {u"(all)", Target->TypeName(), Target->Name()}));
  }
}

bool TVODTableManager::CheckAllRowConstraints(TVODTableOperation Operation, const std::u16string& ProgressText,
                                              const std::u16string& ErrorTemplate) {
  TVODLocalSession& Session = SessionManager();
  if (Operation != toDeleteRow) Session.AlterStatusMessage(*FTable, ProgressText);
  Session.StartProgress();
  TFinally End{[&] { Session.EndProgress(); }};
  TVODRowsetRowValues Values(*FRowsetManager, FTable->Columns(), false);
  bool GoOn = true;
  const int32_t Last = FRowsetManager->LastNumber();
  for (int32_t n = 1; n <= Last && GoOn; ++n) {
    {
      TVODBufferHold<TVODRowsetRow> Row(
          *FRowsetManager, FRowsetManager->GetRow(n, true, kDirectionForward, FRowsetManager->MaxReadAheadBuffers()));
      if (Row->Status() != kRowDeleted) {
        Values.SetRow(Row.get());
        TFinally Unbind{[&] { Values.SetRow(nullptr); }};
        try {
          CheckConstraints(Values, n, Operation, true);
          UnlockConstraintRows();
        } catch (const EVODException& E) {
          std::u16string Key;
          const int32_t P = PrimaryKeyIndexNumber();
          if (P >= 0) {
            BuildKeyValues(Values, P, false);
            Key = KeyText(GetKeyValues(P));
          } else {
            Key = IntToText(n);
          }
          Session.LogMessage(FormatEngineText(ErrorTemplate, {Key, E.ErrorMsg()}));
          throw;
        }
      }
    }
    GoOn = Session.CheckProgressInterval(static_cast<int32_t>(int64_t{n} * 100 / Last));
  }
  return GoOn;
}

bool TVODTableManager::Empty(bool IgnoreConstraints) {
  ForgetCheckedRow();
  bool Result = TVODVirtualTableManager::Empty(IgnoreConstraints);
  if (!IgnoreConstraints) {
    TFinally Unread{[&] { UnlockObject(ltRead); }};
    Result = CheckAllRowConstraints(toDeleteRow, u"Checking constraints",
                                    u"The empty could not complete due to an error with the row %s (%s)");
    // Emptying orphans any row of another table that refers to this one:
    // refused like the delete of each referenced row would be.
    if (Result) {
      for (int32_t i = 0; i < FTable->Constraints().Count(); ++i) {
        TVODConstraint* Key = FTable->Constraints().Constraint(i);
        if (Key->ConstraintType() != kPrimaryKeyType && Key->ConstraintType() != kUniqueType) continue;
        TVODSourceConstraints* Sources = Key->SourceConstraints();
        if (Sources == nullptr) continue;
        for (int32_t j = 0; j < Sources->Count(); ++j) {
          TVODSourceConstraint* Source = Sources->SourceConstraint(j);
          TVODBaseTable* SourceTable = Source->SourceTable();
          TVODConstraint* ForeignKey = Source->SourceTableConstraint();
          if (SourceTable == nullptr || ForeignKey == nullptr || SourceTable == FTable) continue;
          TVODTableManager* M = GetTableManager(*SourceTable);
          if (!M->Opened()) RaiseNotOpenError(*SourceTable);
          TFinally MUnread{[&] { M->UnlockObject(ltRead); }};
          M->CheckForChanges(false);
          const int32_t F = ForeignKey->EnforcingIndex()->Position();
          TVODIndexNavigator& Navigator = M->IndexNavigator(F);
          bool FoundChanges = false;
          for (bool On = Navigator.First(FoundChanges); On && !Navigator.EoF(); On = Navigator.Next(FoundChanges)) {
            TVODIndexKey& Entry = Navigator.Key();
            if (Entry.AnyNull(Entry.Count())) continue;
            std::u16string Text;
            for (int32_t k = 0; k < Entry.Count(); ++k) Text += (k > 0 ? u"," : u"") + Entry.Items(k)->AsString();
            M->RaiseConstraintError(
                *ForeignKey,
                FormatEngineText(u"Foreign keys exist which refer to the primary or unique key %s in the %s %s",
                                 {Text, FTable->TypeName(), FTable->Name()}));
          }
        }
      }
    }
  }
  if (!Result) return false;
  for (TVODTableFileManager* File : FileSet()) File->Empty();
  if (FIndexManager) FIndexManager->InitializeHeader();
  {
    TTableLock Transaction(*this, ltTransaction);
    TTableLock WriteLock(*this, ltWrite);
    if (!ExclusivelyLocked()) Write(SessionManager().Settings().FlushWrites);
  }
  return true;
}

void TVODTableManager::EmptyIndexFile() {
  if (FIndexManager) FIndexManager->DiscardChanges();
  FIndexFile->Empty();
  if (FIndexManager) FIndexManager->InitializeHeader();
}

std::u16string TVODTableManager::RowErrorName() const {
  return FNameInRowErrors.empty() ? FTable->Name() : FNameInRowErrors;
}

void TVODTableManager::RaiseNotNullError(TVODColumn& Column) {
  if (!Column.ErrorMessage().empty()) throw EVODException(Column.ErrorCode(), Column.ErrorMessage());
  throw EVODException(1004, FormatEngineText(u"The %s %s in the %s %s cannot be NULL",
                                             {Column.TypeName(), Column.Name(), FTable->TypeName(), RowErrorName()}));
}

void TVODTableManager::RaiseNotOpenError(TVODBaseTable& OtherTable) {
  throw EVODException(402, FormatEngineText(u"The %s %s must be open in order to perform this operation (%s)",
                                            {OtherTable.TypeName(), OtherTable.Name(), u"CHECK CONSTRAINT"}));
}

namespace {
std::vector<std::u16string> ConstraintArgs(TVODConstraint& Constraint, TVODBaseTable& Table,
                                           const std::u16string& TableName, const std::u16string& Detail) {
  return {Constraint.ConstraintTypeName(), Constraint.Name(), Table.TypeName(), TableName, Detail};
}
constexpr std::u16string_view kConstraintTemplate = u"The %s %s for the %s %s has been violated (%s)";
}  // namespace

void TVODTableManager::RaiseConstraintError(TVODConstraint& Constraint, const std::u16string& Detail) {
  if (!Constraint.ErrorMessage().empty()) throw EVODException(Constraint.ErrorCode(), Constraint.ErrorMessage());
  throw EVODException(
      1004, FormatEngineText(kConstraintTemplate, ConstraintArgs(Constraint, *FTable, RowErrorName(), Detail)));
}

void TVODTableManager::RaiseConstraintLockError(TVODConstraint& Constraint, const std::u16string& Detail) {
  throw EVODException(
      1005, FormatEngineText(kConstraintTemplate, ConstraintArgs(Constraint, *FTable, RowErrorName(), Detail)));
}

void TVODTableManager::RaiseConstraintUnlockError(TVODConstraint& Constraint, const std::u16string& Detail) {
  throw EVODException(
      1006, FormatEngineText(kConstraintTemplate, ConstraintArgs(Constraint, *FTable, RowErrorName(), Detail)));
}

// ====================================================== registry

std::unique_ptr<TVODSchemaObjectManager> TVODTableManagers::CreateManager(TVODLocalDatabase& OwnerDatabaseManager,
                                                                          TVODPrivilegedSchemaObject& SchemaObject) {
  return std::make_unique<TVODTableManager>(OwnerDatabaseManager, static_cast<TVODBaseTable&>(SchemaObject));
}

void TVODTableManagers::StartTransaction() {
  int32_t Handle = 0;
  TVODSchemaObjectManager* Manager = nullptr;
  while (NextManager(Handle, Manager)) static_cast<TVODTableManager*>(Manager)->StartTransaction(true);
}

void TVODTableManagers::Commit(bool FlushAfterCommit) {
  std::vector<TVODTableManager*> Tables;
  int32_t Handle = 0;
  TVODSchemaObjectManager* Manager = nullptr;
  while (NextManager(Handle, Manager)) {
    auto* Table = static_cast<TVODTableManager*>(Manager);
    if (Table->InCommittableTransaction()) Tables.push_back(Table);
  }
  if (Tables.empty()) return;
  // Write locks in lock-slot order, the order every reader and writer of
  // several tables keeps.
  std::sort(Tables.begin(), Tables.end(), [](TVODTableManager* A, TVODTableManager* B) {
    return A->Table().LockSlot() < B->Table().LockSlot();
  });
  // One write group for the whole transaction: every table's files are
  // journaled before any is written, so a crash leaves all or nothing.
  try {
    // Readers of any of the tables wait until the whole group is written.
    std::vector<std::unique_ptr<TTableLock>> WriteLocks;
    for (TVODTableManager* Table : Tables) WriteLocks.push_back(std::make_unique<TTableLock>(*Table, ltWrite));
    TVODWriteGroup Group(DatabaseManager().Journal(), FlushAfterCommit);
    for (TVODTableManager* Table : Tables) {
      Table->PrepareWrite();
      for (TVODTableFileManager* File : Table->FileSet()) Group.Add(*File);
    }
    Group.Commit();
  } catch (...) {
    for (TVODTableManager* Table : Tables) {
      try {
        Table->Rollback();
      } catch (...) {
        // The commit's own failure is on its way; a table that will not roll
        // back re-reads its headers at its next use, and the journal puts the
        // disk back.
        NoteDroppedError("TVODTableManagers::Commit");
      }
    }
    throw;
  }
  for (TVODTableManager* Table : Tables) Table->FinishCommit();
}

void TVODTableManagers::Rollback() {
  int32_t Handle = 0;
  TVODSchemaObjectManager* Manager = nullptr;
  while (NextManager(Handle, Manager)) static_cast<TVODTableManager*>(Manager)->Rollback();
}
