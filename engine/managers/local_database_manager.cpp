/*
 * Runs one database of a local session: it ties the database's catalog, lock file, journals and
 * the run-time managers of its tables, views and routines together. Open takes the lock slot,
 * opens the lock file, replays journals of dead writers and then reads the catalog; a use count
 * lets opens nest, and Close undoes it all in the opposite direction. Tables, cursors, statements
 * and transactions are reached through the catalog and guarded by the lock manager. Transactions
 * depend on one shared list of tables in the default schema, filled at the start, walked by each
 * lock step and cleared at the end.
 */
#include "engine/managers/local_database_manager.h"

#include <algorithm>
#include <cstdlib>

#include "engine/catalog/catalog.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/routines.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/views.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/file_manager.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/managers/base/function_codes.h"
#include "engine/managers/file_journal.h"
#include "engine/managers/local_execution.h"
#include "engine/managers/local_session_manager.h"
#include "engine/rows/cursor.h"
#include "engine/storage/journal.h"
#include "engine/storage/table_manager.h"

namespace {

// Runs the cleanup once, whether the body returns or throws. It is a function and not a guard
// object's destructor because the cleanup steps handed to it may raise, and after a successful
// body that failure has to reach the caller.
template <typename Body, typename After>
void Finally(Body&& Run, After&& Always) {
  try {
    Run();
  } catch (...) {
    try {
      Always();
    } catch (...) {
      // The body's failure is on its way and is the one the caller must see.
      NoteDroppedError("Finally");
    }
    // The inner handler has ended by now, so this rethrows what Run raised, not what Always
    // raised.
    throw;
  }
  // Stands outside the try block: a failure of the cleanup itself goes straight to the caller and
  // does not start the cleanup a second time.
  Always();
}

// Asks the engine anew at each call, so nothing here keeps a pointer to an execution that has
// since been replaced. A null answer becomes error 9999, which lets callers use the reference
// unchecked.
TVODLocalExecution& Execution(TVODLocalSessionManager& Session) {
  TVODLocalExecution* Found = Session.EngineManager()->LocalExecution();
  if (Found == nullptr) throw EVODException(9999, u"No local execution is installed in the engine");
  return *Found;
}

// Stands in for the session's evaluator while no execution is installed:
// tables without expressions work, anything that needs one is refused.
class TMissingEvaluator : public TVODLocalEvaluator {
 public:
  void EvaluateInto(TVODCompiledExpr&, TVODVirtualTableManager&, TVODRowValues&, TVODValue&) override { Refuse(); }
  int32_t EvaluateCondition(TVODCompiledExpr&, TVODVirtualTableManager&, TVODRowValues&) override { Refuse(); }
  bool ExecuteTrigger(TVODTrigger&, TVODVirtualTableManager&, TVODTriggerCall&) override { Refuse(); }

 private:
  // Marked noreturn so that the overrides above, which have int32_t and bool results, need no
  // return statement after the call.
  [[noreturn]] static void Refuse() { throw EVODException(9999, u"No evaluator is installed in the engine"); }
};

}  // namespace

// ===================================================== the database manager

TVODLocalDatabaseManager::TVODLocalDatabaseManager(TVODDatabaseContainer* DatabaseToManage,
                                                   TVODFileManager* FileManagerToUse,
                                                   TVODLocalSessionManager* SessionManagerToUse,
                                                   bool CreateSchemaInformation)
    : FSessionManager(SessionManagerToUse),
      FDatabase(DatabaseToManage),
      FCreateSchemaInformation(CreateSchemaInformation),
      FFileManager(FileManagerToUse) {
  TVODEngineManagerSettings& S = FSessionManager->Settings();
  // The catalog belongs to this manager; the database gets a plain pointer to it through
  // SetCatalog, which the destructor takes back before the catalog goes.
  FCatalog = std::make_unique<TVODCatalog>(FDatabase->Config());
  FCatalog->SetParent(FDatabase);
  FCatalog->SetName(FDatabase->Name());
  FCatalog->SetSystemObject(FDatabase->SystemObject());
  FCatalog->SetTemporary(FDatabase->Temporary());
  FDatabase->SetCatalog(FCatalog.get());
  // The views the catalog makes for derived tables come and go through the
  // database, which drops a view's run-time manager with the view.
  FCatalog->OnAddTemporaryView = [this](TVODVirtualTable* View) { AddTemporaryView(dynamic_cast<TVODView*>(View)); };
  FCatalog->OnRemoveTemporaryView = [this](TVODVirtualTable* View) {
    RemoveTemporaryView(dynamic_cast<TVODView*>(View));
  };
  // Built before the catalog manager, which is handed a pointer to it and therefore has to be
  // destroyed first.
  FLockManager = std::make_unique<TVODDatabaseLockManager>(FDatabase, *this, FFileManager);
  FLockManager->SetFileName(S.CatalogName() + S.LockExtension());
  FCatalogManager = std::make_unique<TVODCatalogManager>(FCatalog.get(), *this, FFileManager, FLockManager.get());
  FCatalogManager->SetFileName(S.CatalogName() + S.CatalogExtension());
  // The extensions are stacked, not swapped: the copy's name is the full catalog file name with
  // the copy extension added. Drop deletes the copy under this same name.
  FCatalogManager->SetBackupCopyFileName(S.CatalogName() + S.CatalogExtension() + S.CopyExtension());
  FCatalogManager->ConfigObjectChanged = [this](TVODLockableConfigObject*) { CatalogChanged(); };
  FCatalogManager->OnSaveConfigObject = [this](TVODLockableConfigObject*) { StampCatalogVersion(); };
  FCatalogManager->Initialize();
  // The three registries take a reference to this manager and are made after the catalog and lock
  // managers, which are already usable when they are constructed.
  FTableManagers = std::make_unique<TVODTableManagers>(*this);
  FViewManagers = std::make_unique<TVODViewManagers>(*this);
  FRoutineManagers = std::make_unique<TVODRoutineManagers>(*this);
  // A session about to read or write a table under a transaction or
  // exclusive lock first puts back what a dead writer left in it: that
  // writer held the lock when it died, so its journal is complete by now,
  // and nobody can have written the table since without passing here.
  FLockManager->AfterLock = [this](TVODLockableConfigObject* Object, TVODLockType Type) {
    // Shared, read and write locks pass without a recovery attempt.
    if (Type != ltTransaction && Type != ltExclusive) return;
    // Of the lockable objects, the database itself and base tables are the ones that lead to
    // recovery; a lock on anything else, such as a view, ends here.
    if (Object != FDatabase && dynamic_cast<TVODBaseTable*>(Object) == nullptr) return;
    RecoverHotJournals();
  };
}

TVODLocalDatabaseManager::~TVODLocalDatabaseManager() {
  try {
    // Forced, so the files close even if several opens are still counted. On a database that is
    // not open it returns at once.
    Close(true);
  } catch (...) {
    // A destructor cannot raise: its files and locks are closed by their
    // owners below whatever happened.
    NoteDroppedError("TVODLocalDatabaseManager::~TVODLocalDatabaseManager");
  }
  // Routines and views may use tables: they go first.
  FRoutineManagers.reset();
  FViewManagers.reset();
  // A table still open closes the tables its keys link it to through this
  // registry: the managers go while the registry still stands.
  if (FTableManagers) FTableManagers->FreeManagers();
  FTableManagers.reset();
  // Journals and catalog manager were given the lock manager's address, so they go before it. The
  // catalog manager also holds a plain pointer to the catalog journal and goes before that one.
  FJournal.reset();
  FCatalogManager.reset();
  FCatalogJournal.reset();
  FLockManager.reset();
  // Clears the database's pointer only while it still names this catalog; a catalog set by
  // somebody else in the meantime is left in place.
  if (FDatabase->Catalog() == FCatalog.get()) FDatabase->SetCatalog(nullptr);
  FCatalog.reset();
}

std::u16string TVODLocalDatabaseManager::DatabaseName() { return FDatabase->Name(); }

TVODLocalSession& TVODLocalDatabaseManager::Session() { return FSessionManager->StorageSession(); }

TVODLocalEvaluator& TVODLocalDatabaseManager::Evaluator() {
  if (TVODSessionEvaluation* Evaluation = FSessionManager->Evaluation())
    if (TVODLocalEvaluator* Found = Evaluation->Evaluator()) return *Found;
  if (!FMissingEvaluator) FMissingEvaluator = std::make_unique<TMissingEvaluator>();
  return *FMissingEvaluator;
}

bool TVODLocalDatabaseManager::SessionIsolation() { return FDatabase->SessionIsolation(); }

// A blank name counts as the default schema and uses this database's files. The Information schema
// reads from the Configuration database's file manager instead. For other names the result is
// null, which the caller has to test.
TVODFileManager* TVODLocalDatabaseManager::GetSchemaFileManager(const std::u16string& SchemaName) {
  if (TrimBlanks(SchemaName).empty() || SameTextIgnoreCase(SchemaName, u"Default")) return FFileManager;
  if (SameTextIgnoreCase(SchemaName, u"Information"))
    return &FSessionManager->EngineManager()->GetFileManagerForDatabase(
        u"Configuration", false, FSessionManager->Settings().LargeFileSupport());
  return nullptr;
}

TVODLockManager& TVODLocalDatabaseManager::LockManager() { return *FLockManager; }

TVODJournal* TVODLocalDatabaseManager::Journal() { return FJournal.get(); }

bool TVODLocalDatabaseManager::RecoverHotJournals() {
  // Recovery needs a journal, real files and an open lock file, since the lock file is what shows
  // whether a journal's owner is still alive. If one is missing, nothing is tried and the answer
  // is false.
  if (!FJournal || FFileManager->VirtualOnly() || FLockManager->FileStream() == nullptr) return false;
  return FJournal->RecoverDeadWriters();
}

// Answers by probing the lock file without taking a lock. Temporary tables, and databases without
// a lock file stream, report no writer.
bool TVODLocalDatabaseManager::WriterHoldsTable(TVODBaseTable& Table) {
  TVODFileStream* Locks = FLockManager->FileStream();
  if (Locks == nullptr || Table.Temporary() || Table.TemporaryForSession()) return false;
  // A lock of this session's on the table keeps every other writer out.
  const TVODLockStates State = Table.LockState();
  if (State.Contains(lsReadLocked) || State.Contains(lsWriteLocked) || State.Contains(lsTransactionLocked) ||
      State.Contains(lsExclusiveLocked))
    return false;
  // A write lock covers the whole read/write region, this session's byte
  // in it too (so does the database's).
  const int64_t Own = Table.GetLockOffset(ltRead) + FLockManager->SessionLockSlot() - 1;
  // This session was found above to hold no lock on the table, so if its own byte is taken,
  // another session's lock covers it.
  return !Locks->RegionFree(Own, 1);
}

void TVODLocalDatabaseManager::ReportRecovery(const std::u16string& Text) {
  try {
    FSessionManager->LogEvent(lcWarning, vod_function::OpenDatabase, Text, vod_error::FileManager);
  } catch (...) {
    // A log that cannot be written does not stop the recovery it reports.
    NoteDroppedError("TVODLocalDatabaseManager::ReportRecovery");
  }
}

TVODTableManagers& TVODLocalDatabaseManager::TableManagers() { return *FTableManagers; }

bool TVODLocalDatabaseManager::EncryptedCatalog() { return FDatabase->EncryptedCatalog(); }

// Gives null when no execution is installed, where Execution() would raise; the caller has to be
// ready for that.
TVODViewQueryFactory* TVODLocalDatabaseManager::ViewQueryFactory() {
  TVODLocalExecution* Found = FSessionManager->EngineManager()->LocalExecution();
  return Found != nullptr ? Found->ViewQueryFactory() : nullptr;
}

void TVODLocalDatabaseManager::StartTableTransactions() { FTableManagers->StartTransaction(); }
void TVODLocalDatabaseManager::CommitTables(bool Flush) { FTableManagers->Commit(Flush); }
void TVODLocalDatabaseManager::RollbackTables() { FTableManagers->Rollback(); }
void TVODLocalDatabaseManager::CloseUnusedTables() { FTableManagers->CloseAllUnused(); }
// Routines and views may hold tables open, so they close first and the tables they used are free
// when their own turn comes.
void TVODLocalDatabaseManager::CloseAllTables() {
  FRoutineManagers->CloseAll();
  FViewManagers->CloseAll();
  FTableManagers->CloseAll();
}

// The state lives in the database object and not in a flag here, so InTransaction follows
// FDatabase's StartTransaction and EndTransaction and has nothing of its own to keep in step.
bool TVODLocalDatabaseManager::InTransaction() const {
  return FDatabase->ObjectState().Contains(osInTransaction);
}

// The result carries no trailing separator: "/data/sales//" becomes "/data/sales". The size test
// keeps a lone "/" from being trimmed to nothing. Callers that build file names add the separator
// back.
std::u16string TVODLocalDatabaseManager::GetDatabasePath() {
  std::u16string Path = TrimBlanks(FDatabase->Path());
  // A path is absolute if it starts with either slash or contains a drive part such as "c:\".
  // Anything else, the empty path included, is placed under the configuration path.
  const bool Absolute = !Path.empty() && (Path.front() == u'/' || Path.front() == u'\\' ||
                                          Path.find(u":\\") != std::u16string::npos);
  if (!Absolute) Path = AddTrailingBackslash(FSessionManager->Settings().ConfigPath()) + Path;
  while (Path.size() > 1 && (Path.back() == u'/' || Path.back() == u'\\')) Path.pop_back();
  return Path;
}

std::u16string TVODLocalDatabaseManager::DatabaseFileName(const std::u16string& FileName) {
  // The leading :: picks the free function; without it the name would resolve to this member,
  // which does not take these arguments.
  return ::DatabaseFileName(*this, *FFileManager, FileName);
}

// ----- errors and guards

void TVODLocalDatabaseManager::NotOpenError(const std::u16string& Text) {
  throw EVODException(402, FormatEngineText(u"The %s %s must be open in order to perform this operation (%s)",
                                            {FDatabase->GetTypeName(), FDatabase->Name(), Text}));
}

void TVODLocalDatabaseManager::ReadOnlyError(const std::u16string& Text) {
  throw EVODException(403,
                      FormatEngineText(u"The %s %s is read-only and this operation cannot be performed (%s)",
                                       {FDatabase->GetTypeName(), FDatabase->Name(), Text}));
}

void TVODLocalDatabaseManager::PathNotFoundError(const std::u16string& Text) {
  throw EVODException(401, FormatEngineText(u"The path specified for the %s %s does not exist (%s)",
                                            {FDatabase->GetTypeName(), FDatabase->Name(), Text}));
}

// The two transaction guards below put their finished message through here, so both raise the one
// code 404 and differ in text alone.
void TVODLocalDatabaseManager::TransactionError(const std::u16string& Text) {
  throw EVODException(404, FormatEngineText(u"Transaction error: %s", {Text}));
}

void TVODLocalDatabaseManager::ActiveTransactionError(const std::u16string& Text) {
  TransactionError(
      FormatEngineText(u"This operation cannot be performed while the %s %s has an active transaction (%s)",
                       {FDatabase->GetTypeName(), FDatabase->Name(), Text}));
  // Control does not get here. The call keeps the function from having a path that returns, which
  // the Check methods count on.
  std::abort();  // TransactionError never returns
}

void TVODLocalDatabaseManager::NoTransactionError(const std::u16string& Text) {
  TransactionError(
      FormatEngineText(u"This operation cannot be performed without an active transaction on the %s %s (%s)",
                       {FDatabase->GetTypeName(), FDatabase->Name(), Text}));
  std::abort();  // TransactionError never returns
}

// The Check methods return silently when the condition holds and raise otherwise. They are called
// before an operation changes anything, with a text naming the operation for the message.
void TVODLocalDatabaseManager::CheckOpen(const std::u16string& Text) {
  if (!Opened()) NotOpenError(Text);
}

void TVODLocalDatabaseManager::CheckNotReadOnly(const std::u16string& Text) {
  if (FDatabase->ReadOnly()) ReadOnlyError(Text);
}

void TVODLocalDatabaseManager::CheckNoTransaction(const std::u16string& Text) {
  if (InTransaction()) ActiveTransactionError(Text);
}

void TVODLocalDatabaseManager::CheckTransaction(const std::u16string& Text) {
  if (!InTransaction()) NoTransactionError(Text);
}

// Logs a failure under the given function code and lets the same exception go on. Calls nest: a
// Rollback that fails inside Close is logged by Rollback and then again under the close code.
// Exceptions not derived from std::exception pass through unlogged.
void TVODLocalDatabaseManager::LogAndRaise(int32_t FunctionCode, const std::function<void()>& Work) {
  try {
    Work();
  } catch (const std::exception& Error) {
    FSessionManager->LogException(Error, FunctionCode);
    throw;
  }
}

// ----- open and close

bool TVODLocalDatabaseManager::LockDatabase(TVODLockType DatabaseLockType) {
  // No lock was asked for, so none is taken; false tells Open that there is nothing to give back
  // if a later step fails.
  if (DatabaseLockType == ltNone) return false;
  return FLockManager->LockObject(FDatabase, DatabaseLockType, -1);
}

void TVODLocalDatabaseManager::UnlockDatabase(TVODLockType DatabaseLockType) {
  if (DatabaseLockType == ltNone) return;
  FLockManager->UnlockObject(FDatabase, DatabaseLockType);
}

// Used both by a normal close and by an Open that failed halfway, so it copes with journals that
// were never made. Each step runs even if an earlier one raised, and the first failure is raised
// at the end.
void TVODLocalDatabaseManager::CloseFiles() {
  std::exception_ptr First;
  try {
    FCatalogManager->Close();
  } catch (...) {
    First = std::current_exception();
  }
  try {
    // An isolated in-memory database's lock file is this session's alone.
    if (FFileManager->VirtualOnly() && FDatabase->SessionIsolation()) FLockManager->Drop();
    else FLockManager->Close();
  } catch (...) {
    if (!First) First = std::current_exception();
  }
  // The catalog manager has to let go of its plain pointer before the journal behind it is
  // destroyed on the next line.
  FCatalogManager->SetJournal(nullptr);
  FCatalogJournal.reset();
  FJournal.reset();
  TVODEngineManagerSettings& S = FSessionManager->Settings();
  // With a shared in-memory configuration the slot was this database's own and not the session's.
  // Setting it to 0 forgets it, so the next open does not go on using a number it no longer holds.
  if (S.ConfigMemory() && !S.ConfigMemorySessionIsolation()) FLockManager->SetSessionLockSlot(0);
  if (First) std::rethrow_exception(First);
}

// The first open does the file work: folder, slot, lock file, journals, catalog. Later ones open
// the catalog manager again, take the requested lock and raise the count. The count goes up as the
// very last step, so a failed open leaves it as it was and needs no matching Close.
void TVODLocalDatabaseManager::Open(TVODLockType DatabaseLockType) {
  if (!FFileManager->VirtualOnly()) {
    const std::u16string Path = GetDatabasePath();
    // A missing folder is created, so opening a new database needs no separate step; the error is
    // raised when it cannot be created. Callers that must not create anything check the path
    // themselves first.
    if (!FFileManager->PathExists(Path) && !FFileManager->CreatePath(Path)) PathNotFoundError(Path);
  }
  if (FUseCount == 0) {
    TVODEngineManagerSettings& S = FSessionManager->Settings();
    // The same slot as in the configuration lock file, so a session is one
    // number everywhere; a configuration shared in memory has no file
    // slots to borrow, so each database hands out its own.
    if (!(S.ConfigMemory() && !S.ConfigMemorySessionIsolation()))
      FLockManager->SetSessionLockSlot(FSessionManager->SessionLockSlot());
    try {
      FLockManager->Open();
      // A read-only database gets no catalog journal, and one in memory has no file to protect.
      if (!FFileManager->VirtualOnly() && !FDatabase->ReadOnly()) {
        FCatalogJournal = std::make_unique<TVODFileJournal>(FFileManager, AddTrailingBackslash(GetDatabasePath()),
                                                            S.CatalogName(), FLockManager.get());
        FCatalogJournal->SetFiles({S.CatalogName() + S.CatalogExtension()});
        FCatalogJournal->Report = [this](const std::u16string& Text) { ReportRecovery(Text); };
        // Set before the catalog manager opens, so the journal is in place for whatever that open
        // does.
        FCatalogManager->SetJournal(FCatalogJournal.get());
      }
      // Whatever a dead writer left half written is put back before the
      // catalog or any table is read: this slot's own journal (left by an
      // earlier holder of the slot) and every other one whose owner byte
      // nobody holds. Memory keeps no journal.
      if (!FFileManager->VirtualOnly() && FLockManager->FileStream() != nullptr) {
        TVODJournalOptions Options;
        Options.Locks = FLockManager.get();
        Options.Extensions = {S.RowExtension(), S.IndexExtension(), S.BlobExtension(), S.PublishExtension()};
        Options.Report = [this](const std::u16string& Text) { ReportRecovery(Text); };
        Options.PasswordDigest = &S.EncryptionPasswordDigest();
        FJournal = std::make_unique<TVODJournal>(*FFileManager, GetDatabasePath(), FLockManager->SessionLockSlot(),
                                                 std::move(Options));
        // Called directly because the AfterLock hook fires on transaction and exclusive locks, and
        // no such lock has been taken yet at this point.
        RecoverHotJournals();
      }
      FCatalogManager->Open();
      // Runs inside the same try block as the catalog's open: if it raises, the files are closed
      // again and the database stays unopened.
      RecoverAlterations();
    } catch (...) {
      try {
        CloseFiles();
      } catch (...) {
        // The open's own failure is on its way; what will not close is closed
        // by the manager's destructor.
        NoteDroppedError("TVODLocalDatabaseManager::Open");
      }
      throw;
    }
  } else {
    FCatalogManager->Open();
  }
  bool Took = false;
  try {
    // Remembered so that the handler below gives back a lock this call took, and not one held from
    // an earlier open.
    Took = LockDatabase(DatabaseLockType);
    if (!Opened()) {
      // The catalog's read-only mark passes to the database and from there, in OpenSchemaObject,
      // to its tables.
      if (!FDatabase->ReadOnly() && FCatalog->ReadOnly()) FDatabase->SetReadOnly(true);
      if (FCreateSchemaInformation && !FInformationSchemaCreated) CreateInformationSchema();
      // Called by its class name to reach the base version; the plain name would call this method
      // again.
      TVODDatabaseManager::Open(DatabaseLockType);
    }
  } catch (...) {
    try {
      if (Took) UnlockDatabase(DatabaseLockType);
    } catch (...) {
      // The open's own failure is on its way; a lock that will not go is
      // given up with the lock file's close.
      NoteDroppedError("TVODLocalDatabaseManager::Open");
    }
    // Zero means this was the first open, so the files opened above are closed again. In a nested
    // open they belong to the opens that came before and have to stay.
    if (FUseCount == 0) {
      try {
        CloseFiles();
      } catch (...) {
        // The open's own failure is on its way; what will not close is closed
        // by the manager's destructor.
        NoteDroppedError("TVODLocalDatabaseManager::Open");
      }
    }
    throw;
  }
  ++FUseCount;
}

// Close is not told which lock Open took, so the kind is read from the database's lock state.
// Exclusive is tested first and at most one lock is released. Without an open lock file there is
// nothing to release.
void TVODLocalDatabaseManager::ReleaseDatabaseLock() {
  if (!FLockManager->Opened()) return;
  if (FDatabase->LockState().Contains(lsExclusiveLocked)) UnlockDatabase(ltExclusive);
  else if (FDatabase->LockState().Contains(lsSharedLocked)) UnlockDatabase(ltShared);
}

// Each call takes one open back; after three opens, two calls of Close(false) bring the count from
// 3 to 1 and close nothing. The last call, or a forced one, does the real work.
void TVODLocalDatabaseManager::Close(bool ForceClose) {
  if (FClosing || !Opened()) return;
  if (FUseCount > 0) --FUseCount;
  // Resetting a handle can lead back here. Such a call may lower the count but must not tear the
  // database down while ResetHandles is still walking its lists.
  if (FResetting || (!ForceClose && FUseCount > 0)) return;
  FClosing = true;
  Finally(
      [&] {
        LogAndRaise(vod_function::CloseDatabase, [&] {
          // Comes first because a rollback needs the tables, their locks and the transaction list,
          // all of which go in the steps below.
          if (InTransaction()) Rollback();
          std::exception_ptr First;
          try {
            // Handles let go of their tables before the temporary objects are dropped and the rest
            // are closed. The first failure is kept, and the base close, lock release and file
            // close still run.
            ResetHandles();
            DropAllTemporaryViews();
            DropAllTemporaryTables();
            CloseAllTables();
          } catch (...) {
            First = std::current_exception();
          }
          TVODDatabaseManager::Close(ForceClose);
          try {
            // Has to precede CloseFiles: once the lock file is closed, ReleaseDatabaseLock returns
            // without doing anything.
            ReleaseDatabaseLock();
          } catch (...) {
            if (!First) First = std::current_exception();
          }
          try {
            CloseFiles();
          } catch (...) {
            if (!First) First = std::current_exception();
          }
          // A forced close can arrive with opens still counted. Left above zero, the count would
          // make the next Open skip the lock file and journals.
          FUseCount = 0;
          if (First) std::rethrow_exception(First);
        });
      },
      [&] { FClosing = false; });
}

// Goes from users to used: scripts, then procedures and statements, then cursors. The flag stops a
// second walk from starting inside the first and tells Close to hold back.
void TVODLocalDatabaseManager::ResetHandles() {
  if (FResetting) return;
  FResetting = true;
  Finally(
      [&] {
        int32_t Handle = 0;
        TVODHandleObject* Object = nullptr;
        // NextObject moves Handle forward as it goes, so Handle is set back to 0 before each
        // further list is walked.
        while (ScriptManagers().NextObject(Handle, Object)) {
          auto* Script = static_cast<TVODScriptManager*>(Object);
          try {
            Script->Stop();
          } catch (...) {
            // Stopping is for a script the debugger runs: any other refuses
            // (701, the debugger not active), and is freed below all the
            // same.
            NoteDroppedError("TVODLocalDatabaseManager::ResetHandles");
          }
        }
        // Scripts are freed here, while procedures, statements and cursors are only reset and
        // remain in their lists.
        ScriptManagers().FreeObjects();
        Handle = 0;
        while (ProcedureManagers().NextObject(Handle, Object)) static_cast<TVODPreparedManager*>(Object)->Reset();
        Handle = 0;
        while (StatementManagers().NextObject(Handle, Object)) static_cast<TVODPreparedManager*>(Object)->Reset();
        // Cursors last: each lets go of its row locks and of its table
        // before the tables close. One failure stops none of the others.
        std::exception_ptr First;
        Handle = 0;
        while (Cursors().NextObject(Handle, Object)) {
          try {
            static_cast<TVODCursor*>(Object)->Reset();
          } catch (...) {
            if (!First) First = std::current_exception();
          }
        }
        if (First) std::rethrow_exception(First);
      },
      [&] { FResetting = false; });
}

void TVODLocalDatabaseManager::CatalogChanged() {
  // Information schema: every table is filled again at its next read.
  if (FInformationSchemaCreated) InformationTableChanged(u"");
}

// Called through the catalog manager's OnSaveConfigObject hook, so a saved catalog carries the
// engine's current version; GetCatalogVersion reads that number back.
void TVODLocalDatabaseManager::StampCatalogVersion() {
  FCatalog->SetVersion(TVODEngineManager::kCatalogVersion);
}

// Works on an open or closed database and does not raise: a missing folder and any failure along
// the way both give 0. A closed database is opened without a lock and closed again.
int64_t TVODLocalDatabaseManager::GetCatalogVersion() {
  try {
    if (Opened()) {
      // An open catalog can be changed by other sessions, so the version is read between BeginRead
      // and EndRead.
      FCatalogManager->BeginRead();
      int64_t Version = 0;
      Finally([&] { Version = FCatalog->Version(); }, [&] { FCatalogManager->EndRead(); });
      return Version;
    }
    // Tested before Open, which would otherwise create the missing folder just to answer a
    // question.
    if (!FFileManager->VirtualOnly() && !FFileManager->PathExists(GetDatabasePath())) return 0;
    Open(ltNone);
    int64_t Version = 0;
    Finally([&] { Version = FCatalog->Version(); }, [&] { Close(false); });
    return Version;
  } catch (...) {
    return 0;
  }
}

int32_t TVODLocalDatabaseManager::GetCatalogCharacterSet() {
  try {
    // As in GetCatalogVersion, the folder is tested first because Open would create it; the answer
    // is then 0.
    if (!Opened() && !FFileManager->VirtualOnly() && !FFileManager->PathExists(GetDatabasePath())) return 0;
    const bool WasOpen = Opened();
    if (!WasOpen) Open(ltNone);
    int32_t CharacterSet = 0;
    Finally([&] { CharacterSet = FCatalog->GetConfigCharacterSet(); },
            [&] {
              // Closes only what this call opened, so a caller's own open keeps its place in the
              // use count.
              if (!WasOpen) Close(false);
            });
    return CharacterSet;
  } catch (...) {
    return 0;
  }
}

// A blank name means the default schema, which lets callers pass on an unqualified table name as
// it is.
TVODSchema* TVODLocalDatabaseManager::FindSchema(const std::u16string& SchemaName) {
  if (TrimBlanks(SchemaName).empty()) return FCatalog->DefaultSchema();
  return static_cast<TVODSchema*>(FCatalog->Schemas().FindByName(SchemaName, true));
}

// ----- tables and prepared objects

TVODVirtualTableManager* TVODLocalDatabaseManager::OpenSchemaObject(const std::u16string& SchemaName,
                                                                     const std::u16string& TableName,
                                                                     bool Exclusive) {
  TVODVirtualTableManager* Manager = nullptr;
  // The catalog stays under its read lock from the lookup until the object is open, so the object
  // found cannot be changed or dropped by another session in between.
  FCatalogManager->BeginRead();
  Finally(
      [&] {
        TVODSchema* Schema = FindSchema(SchemaName);
        TVODVirtualTable* Object =
            FCatalog->FindVirtualTable(*Schema, TableName, FSessionManager->CurrentUser(), true, true);
        const TVODLockType Lock = Exclusive ? ltExclusive : ltShared;
        if (auto* Table = dynamic_cast<TVODBaseTable*>(Object)) {
          // A table in a read-only database is marked read-only before its manager opens it.
          if (!Table->ReadOnly() && FDatabase->ReadOnly()) Table->SetReadOnly(true);
          Manager = static_cast<TVODVirtualTableManager*>(FTableManagers->Open(*Table, Lock));
        } else if (auto* View = dynamic_cast<TVODView*>(Object)) {
          Manager = static_cast<TVODVirtualTableManager*>(FViewManagers->Open(*View, Lock));
        }
      },
      [&] { FCatalogManager->EndRead(); });
  // The object was neither a base table nor a view. OpenCursor turns this null into an error.
  if (Manager == nullptr) return nullptr;
  try {
    // The read lock the check takes is the caller's to release: here.
    Finally([&] { Manager->CheckForChanges(false); }, [&] { Manager->UnlockObject(ltRead); });
  } catch (...) {
    // The open succeeded but the check did not, so the caller gets no manager and could not close
    // it; it is closed here.
    Manager->Close(false, true, true);
    throw;
  }
  return Manager;
}

TVODRoutineManager* TVODLocalDatabaseManager::OpenRoutine(const std::u16string& SchemaName,
                                                         const std::u16string& RoutineName) {
  TVODRoutineManager* Manager = nullptr;
  FCatalogManager->BeginRead();
  Finally(
      [&] {
        TVODRoutines& Routines = FindSchema(SchemaName)->Routines();
        auto* Routine = static_cast<TVODRoutine*>(Routines.FindByName(RoutineName, false));
        // A routine the user may not see raises the same not-found error as one that does not
        // exist, so the message does not reveal it.
        if (Routine == nullptr || !Routine->ObjectVisible(FSessionManager->CurrentUser()))
          Routines.RaiseNotFoundByNameError(RoutineName);
        Manager = static_cast<TVODRoutineManager*>(FRoutineManagers->Open(*Routine, ltShared));
      },
      [&] { FCatalogManager->EndRead(); });
  return Manager;
}

TVODCursor* TVODLocalDatabaseManager::OpenTable(const std::u16string& SchemaName, const std::u16string& TableName,
                                                bool OpenReadOnly, bool OpenExclusive) {
  // Differs from OpenQueryTable in the fourth argument, which marks a table cursor, and in passing
  // on the caller's wish for exclusive use.
  return OpenCursor(SchemaName, TableName, OpenReadOnly, true, OpenExclusive);
}

TVODCursor* TVODLocalDatabaseManager::OpenQueryTable(const std::u16string& SchemaName,
                                                     const std::u16string& TableName, bool OpenReadOnly) {
  return OpenCursor(SchemaName, TableName, OpenReadOnly, false, false);
}

TVODCursor* TVODLocalDatabaseManager::OpenCursor(const std::u16string& SchemaName, const std::u16string& TableName,
                                                 bool OpenReadOnly, bool TableCursor, bool OpenExclusive) {
  TVODCursor* Cursor = nullptr;
  LogAndRaise(123, [&] {
    CheckOpen(FormatEngineText(u"OPEN TABLE %s", {TableName}));
    // From here on the opened table is this method's to close, until the cursor takes that duty
    // over; hence the handler that closes the manager if making the cursor fails.
    TVODVirtualTableManager* Manager = OpenSchemaObject(SchemaName, TableName, OpenExclusive);
    if (Manager == nullptr)
      throw EVODException(9999, FormatEngineText(u"The object %s cannot be opened as a table", {TableName}));
    try {
      std::unique_ptr<TVODCursor> Made =
          Execution(*FSessionManager).OpenCursor(*this, *Manager, TableName, OpenReadOnly, TableCursor, OpenExclusive);
      // The database frees what is still open when it closes; the cursor
      // closes the table it was handed when it is reset.
      Made->SetClosesTable(true);
      // The list gets the pointer while Made still owns the cursor. If adding raises, Made frees
      // it; ownership is given up only on the next line.
      Cursors().AddObject(Made.get());
      Cursor = Made.release();
    } catch (...) {
      Manager->Close(false, true, true);
      throw;
    }
  });
  return Cursor;
}

TVODStatementManager* TVODLocalDatabaseManager::PrepareStatement(const std::u16string& StatementToPrepare) {
  return PrepareStatement(StatementToPrepare, 0, 0);
}

TVODStatementManager* TVODLocalDatabaseManager::PrepareStatement(const std::u16string& StatementToPrepare,
                                                                 int32_t StartLine, int32_t StartColumn) {
  TVODStatementManager* Result = nullptr;
  LogAndRaise(vod_function::PrepareStatement, [&] {
    CheckOpen(FormatEngineText(u"PREPARE STATEMENT %s", {StatementToPrepare}));
    // If preparing raises, Result is not assigned and the exception leaves through LogAndRaise, so
    // a caller does not receive a half-made statement.
    Result = Execution(*FSessionManager).PrepareStatement(*this, StatementToPrepare, StartLine, StartColumn).release();
  });
  return Result;
}

TVODProcedureManager* TVODLocalDatabaseManager::PrepareProcedure(const std::u16string& ProcedureToPrepare) {
  TVODProcedureManager* Result = nullptr;
  LogAndRaise(vod_function::PrepareProcedure, [&] {
    CheckOpen(FormatEngineText(u"PREPARE PROCEDURE %s", {ProcedureToPrepare}));
    Result = Execution(*FSessionManager).PrepareProcedure(*this, ProcedureToPrepare).release();
  });
  return Result;
}

TVODScriptManager* TVODLocalDatabaseManager::PrepareScript(const std::u16string& ScriptToPrepare) {
  TVODScriptManager* Result = nullptr;
  LogAndRaise(vod_function::PrepareScript, [&] {
    CheckOpen(FormatEngineText(u"PREPARE SCRIPT %s", {ScriptToPrepare}));
    Result = Execution(*FSessionManager).PrepareScript(*this, ScriptToPrepare).release();
  });
  return Result;
}

// ----- transactions

void TVODLocalDatabaseManager::SetTransactionTables(const std::vector<std::u16string>& TableNames) {
  // Lists tables of the default schema; an empty name list means all of them. The list stays in
  // the schema until ClearTransactionTables, and the lock and unlock steps read it from there.
  TVODSchema& Schema = *FCatalog->DefaultSchema();
  TVODReferencedTables& List = Schema.TransactionTables();
  List.Clear();
  std::vector<TVODBaseTable*> Tables;
  if (TableNames.empty()) {
    for (int32_t i = 0; i < Schema.Tables().Count(); ++i)
      Tables.push_back(static_cast<TVODBaseTable*>(Schema.Tables().Objects(i)));
  } else {
    for (const std::u16string& Name : TableNames)
      Tables.push_back(FCatalog->FindTable(Schema, Name, FSessionManager->CurrentUser(), true, false));
  }
  // Every session takes its table locks in slot order, so two sessions that name the same tables
  // in different orders cannot end up waiting for each other.
  std::sort(Tables.begin(), Tables.end(),
            [](TVODBaseTable* A, TVODBaseTable* B) { return A->LockSlot() < B->LockSlot(); });
  // The sort puts a table named twice next to itself, which is what unique needs. Names with slots
  // 5, 2, 5 become 2, 5, 5 and then 2, 5, so no table is locked twice.
  Tables.erase(std::unique(Tables.begin(), Tables.end()), Tables.end());
  for (TVODBaseTable* Table : Tables) List.Add(static_cast<TVODConfigObject*>(Table));
}

void TVODLocalDatabaseManager::ClearTransactionTables() { FCatalog->DefaultSchema()->TransactionTables().Clear(); }

// Comparing counts is enough because SetTransactionTables leaves no duplicates: four distinct
// tables listed out of four is the whole schema. An empty schema gives 0 == 0 and counts as whole
// too.
bool TVODLocalDatabaseManager::WholeDatabaseListed() {
  TVODSchema& Schema = *FCatalog->DefaultSchema();
  return Schema.TransactionTables().Count() == Schema.Tables().Count();
}

// Takes all the locks or none. With the whole schema listed, a single lock on the database
// replaces one per table.
void TVODLocalDatabaseManager::LockTransactionTables(TVODLockType LockType, int32_t LockTimeout) {
  if (WholeDatabaseListed()) {
    FLockManager->LockObject(FDatabase, LockType, LockTimeout);
    return;
  }
  TVODReferencedTables& List = FCatalog->DefaultSchema()->TransactionTables();
  int32_t Locked = 0;
  try {
    // Locked lives outside the loop because it is also the number of locks held. If the third
    // table fails it is 2, and the handler releases tables 1 and 0.
    for (; Locked < List.Count(); ++Locked) FLockManager->LockObject(List.Table(Locked), LockType, LockTimeout);
  } catch (...) {
    for (int32_t i = Locked - 1; i >= 0; --i) {
      try {
        FLockManager->UnlockObject(List.Table(i), LockType);
      } catch (...) {
        // The lock's own failure is on its way; a lock that will not go is
        // given up with the lock file's close.
        NoteDroppedError("TVODLocalDatabaseManager::LockTransactionTables");
      }
    }
    throw;
  }
}

void TVODLocalDatabaseManager::UnlockTransactionTables(TVODLockType UnlockType) {
  TVODSchema& Schema = *FCatalog->DefaultSchema();
  // The schema's lock state tells whether the transaction lock was taken on the whole database, so
  // the release follows the lock actually held and does not depend on counting tables again.
  if (Schema.LockState().Contains(lsTransactionLocked)) {
    FLockManager->UnlockObject(FDatabase, UnlockType);
    return;
  }
  TVODReferencedTables& List = Schema.TransactionTables();
  // Releases in the reverse of the order in which the locks were taken.
  for (int32_t i = List.Count() - 1; i >= 0; --i) FLockManager->UnlockObject(List.Table(i), UnlockType);
}

void TVODLocalDatabaseManager::StartTransaction(const std::vector<std::u16string>& TableNames,
                                                int32_t LockTimeout) {
  // Steps build on each other: list the tables, lock them, mark the database, then start the
  // tables. A failure undoes the steps already done, last one first, and raises.
  LogAndRaise(vod_function::StartTransaction, [&] {
    const std::u16string Text = FormatEngineText(u"START TRANSACTION ON %s", {FDatabase->Name()});
    CheckOpen(Text);
    CheckNoTransaction(Text);
    // The two checks stay outside this block. If a transaction is already active, its table list
    // is still needed and must not be cleared by the handler below.
    try {
      FCatalogManager->BeginRead();
      // The catalog's read lock covers just the name lookup and is gone before the table locks are
      // waited for, so a long wait does not hold up sessions that change the catalog.
      Finally([&] { SetTransactionTables(TableNames); }, [&] { FCatalogManager->EndRead(); });
      LockTransactionTables(ltTransaction, LockTimeout);
      try {
        FDatabase->StartTransaction();
        StartTableTransactions();
      } catch (...) {
        try {
          // Takes the transaction mark off before the locks go, in the same order as Commit and
          // Rollback.
          FDatabase->EndTransaction();
          UnlockTransactionTables(ltTransaction);
        } catch (...) {
          // The start's own failure is on its way; a lock that will not go is
          // given up with the lock file's close.
          NoteDroppedError("TVODLocalDatabaseManager::StartTransaction");
        }
        throw;
      }
    } catch (...) {
      ClearTransactionTables();
      throw;
    }
  });
}

// The transaction lock is held since the start; a write lock is added just for the writing and
// keeps readers out meanwhile. If writing fails, the write lock goes but the transaction stays
// active, so the caller can still roll back.
void TVODLocalDatabaseManager::Commit(bool FlushAfterCommit, bool KeepTransactionLocks) {
  LogAndRaise(vod_function::CommitTransaction, [&] {
    CheckTransaction(FormatEngineText(u"COMMIT ON %s", {FDatabase->Name()}));
    LockTransactionTables(ltWrite, -1);
    const bool Flush = FlushAfterCommit || FSessionManager->FlushWrites;
    // A failed write group is rolled back by the table journal before it
    // raises: the files keep the last commit and the transaction stays.
    Finally([&] { CommitTables(Flush); }, [&] { UnlockTransactionTables(ltWrite); });
    // The transaction goes on: the database stays marked, and the locks and the table list are
    // kept for the next Commit or Rollback.
    if (KeepTransactionLocks) return;
    FDatabase->EndTransaction();
    Finally(
        [&] {
          // Needs the table list, which is why the list is cleared in the cleanup step, after the
          // locks are released or have failed to be.
          UnlockTransactionTables(ltTransaction);
          CloseUnusedTables();
        },
        [&] { ClearTransactionTables(); });
  });
}

void TVODLocalDatabaseManager::Rollback() {
  LogAndRaise(vod_function::RollbackTransaction, [&] {
    CheckTransaction(FormatEngineText(u"ROLLBACK ON %s", {FDatabase->Name()}));
    // Unlike Commit, this ends the transaction even if undoing the tables raises: mark, locks and
    // list all go, and the failure is then passed on.
    Finally([&] { RollbackTables(); },
            [&] {
              FDatabase->EndTransaction();
              Finally(
                  [&] {
                    UnlockTransactionTables(ltTransaction);
                    CloseUnusedTables();
                  },
                  [&] { ClearTransactionTables(); });
            });
  });
}

// ----- drop and rename

void TVODLocalDatabaseManager::Drop(bool KeepContents) {
  if (KeepContents) return;
  // A database in memory has no folder to look for and counts as existing.
  const bool Exists = FFileManager->VirtualOnly() || FFileManager->PathExists(GetDatabasePath());
  bool Locked = false;
  TVODEngineManagerSettings& S = FSessionManager->Settings();
  Finally(
      [&] {
        if (Exists) {
          // Only the lock file and catalog are opened, not the whole database: enough to lock out
          // other sessions and learn which tables have files.
          if (!Opened()) {
            FLockManager->SetSessionLockSlot(FSessionManager->SessionLockSlot());
            FLockManager->Open();
            FCatalogManager->Open();
          }
          Locked = LockDatabase(ltExclusive);
        }
        const std::u16string Extensions[] = {S.RowExtension(), S.IndexExtension(), S.BlobExtension(),
                                             S.PublishExtension()};
        // Every file name of the folder starts alike: built once, not per
        // file (a session's close drops its Configuration database's two
        // dozen tables here, four names each).
        const std::u16string Folder = DatabaseFileName(std::u16string());
        TVODSchema& Schema = *FCatalog->DefaultSchema();
        // Walks backwards because Delete(i) shortens the list; going forwards would skip the entry
        // that moves into the freed place.
        for (int32_t i = Schema.Tables().Count() - 1; i >= 0; --i) {
          TVODConfigObject* Table = Schema.Tables().Objects(i);
          const std::u16string Stem = Folder + Table->Name();
          for (const std::u16string& Extension : Extensions) {
            const std::u16string Name = Stem + Extension;
            try {
              if (FFileManager->FileExists(Name, false)) FFileManager->DeleteFile(Name);
            } catch (...) {
              // Files that cannot go stay behind; the folder then stays too.
              NoteDroppedError("TVODLocalDatabaseManager::Drop");
            }
          }
          // The run-time manager refers to the table object, so it goes before the list deletes
          // that object.
          FTableManagers->Remove(*static_cast<TVODBaseTable*>(Table));
          Schema.Tables().Delete(i);
        }
        // Shared by views, procedures and functions, with the same rule as for tables: the manager
        // goes first, then the object, from the back of the list. Procedures and functions share
        // one set of managers.
        auto DropAll = [&](TVODConfigObjects& List, TVODSchemaObjectManagers& Managers) {
          for (int32_t i = List.Count() - 1; i >= 0; --i) {
            if (auto* Object = dynamic_cast<TVODPrivilegedSchemaObject*>(List.Objects(i))) Managers.Remove(*Object);
            List.Delete(i);
          }
        };
        DropAll(Schema.Views(), *FViewManagers);
        DropAll(Schema.Procedures(), *FRoutineManagers);
        DropAll(Schema.Functions(), *FRoutineManagers);
      },
      [&] {
        // The lock has to be released while the lock file still exists, three lines before it is
        // dropped.
        if (Locked) UnlockDatabase(ltExclusive);
        // Read before the lock file goes, since the journal names below are built from the slot.
        const int32_t Slot = FLockManager->SessionLockSlot();
        FCatalogManager->Drop();
        FLockManager->Drop();
        FCatalogManager->SetJournal(nullptr);
        FCatalogJournal.reset();
        FJournal.reset();
        // The copy kept beside the catalog and this session's idle journals
        // go too; anything else in the folder keeps the folder.
        auto DeleteIf = [&](const std::u16string& Name, bool OnlyEmpty) {
          try {
            // With OnlyEmpty set, a journal that still holds bytes is left where it is; the
            // catalog copy is deleted whatever its size.
            if (FFileManager->FileExists(Name, false) && (!OnlyEmpty || FFileManager->FileSize(Name, false) == 0))
              FFileManager->DeleteFile(Name);
          } catch (...) {
            // The database is dropped; a copy or idle journal that will not
            // go only keeps its folder, which a new database of the name
            // takes over.
            NoteDroppedError("TVODLocalDatabaseManager::Drop");
          }
        };
        DeleteIf(DatabaseFileName(FCatalogManager->BackupCopyFileName()), false);
        // Slot 0 means no slot was held, so there is no journal to look for. Slot 3 gives the
        // catalog name followed by "3.VODJnl", and "Session3.VODJnl".
        if (Slot != 0) {
          DeleteIf(DatabaseFileName(S.CatalogName() + IntToText(Slot) + u".VODJnl"), true);
          DeleteIf(DatabaseFileName(u"Session" + IntToText(Slot) + u".VODJnl"), true);
        }
        if (!FFileManager->VirtualOnly()) FFileManager->DeletePath(GetDatabasePath());
      });
}

void TVODLocalDatabaseManager::Rename(const std::u16string& NewName) {
  const bool Exists = FFileManager->VirtualOnly() || FFileManager->PathExists(GetDatabasePath());
  // With no folder there is nobody to lock out, so changing the name on the object is all there is
  // to do.
  if (!Exists) {
    FDatabase->SetName(NewName);
    return;
  }
  // Asks the lock manager and not Opened(), because its files are what this method opens and has
  // to close again.
  const bool WasOpen = FLockManager->Opened();
  bool Locked = false;
  Finally(
      [&] {
        if (!WasOpen) {
          FLockManager->SetSessionLockSlot(FSessionManager->SessionLockSlot());
          FLockManager->Open();
          FCatalogManager->Open();
        }
        // The name changes under an exclusive lock, so no other session is using the database at
        // that moment. If the lock is refused, the name stays as it was.
        Locked = LockDatabase(ltExclusive);
        FDatabase->SetName(NewName);
      },
      [&] {
        if (Locked) UnlockDatabase(ltExclusive);
        // Files that were open before the call stay open. Otherwise the catalog closes before the
        // lock file, since its manager works through the lock manager.
        if (!WasOpen) {
          FCatalogManager->Close();
          FLockManager->Close();
        }
      });
}
