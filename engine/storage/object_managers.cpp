/*
 * Opens and closes views and routines for a local database, and supplies the paths and digests of
 * its lock and catalog files. A view opens in two steps: OpenObject compiles the definition and
 * creates the query, then InitializeObject runs it and finds the manager that rows come from.
 * UninitializeObject and CloseObject undo those steps in reverse order. Routines need only the
 * open and close pair. The lock and catalog managers share one path builder, and the catalog takes
 * its digests from the session.
 */
#include "engine/storage/object_managers.h"

#include "engine/catalog/routines.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/views.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/file_manager.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"

namespace {

// Views and routines are opened as the configuration's system user.
struct TSystemUser {
  TVODLocalSession& Session;
  explicit TSystemUser(TVODLocalSession& S) : Session(S) {
    // The push must come before the switch, so that the pop in the destructor brings back the
    // caller's user, on an exception from the guarded code as well.
    Session.PushCurrentUser();
    Session.SetSystemUserCurrent();
  }
  ~TSystemUser() { Session.PopCurrentUser(); }
};

}  // namespace

// ====================================================== views

TVODViewManager::TVODViewManager(TVODLocalDatabase& OwnerDatabaseManager, TVODView& SchemaObjectToManage)
    : TVODVirtualTableManager(OwnerDatabaseManager, SchemaObjectToManage), FView(&SchemaObjectToManage) {}

TVODViewManager::~TVODViewManager() {
  try {
    // Closing has to happen here, while the query and the view's other members still exist; a base
    // class destructor would run after they are gone.
    if (Opened()) CloseForRemoval();
  } catch (...) {
    // A destructor cannot raise: the view's tables close with the database.
    NoteDroppedError("TVODViewManager::~TVODViewManager");
  }
}

// Raises 402 before InitializeObject, after UninitializeObject, and also when the query gave no
// result manager.
TVODVirtualTableManager& TVODViewManager::Base() {
  if (FBaseTableManager == nullptr)
    throw EVODException(402, FormatEngineText(u"The %s %s must be open in order to perform this operation (%s)",
                                              {FView->TypeName(), FView->Name(), u"VIEW"}));
  return *FBaseTableManager;
}

int32_t TVODViewManager::GetBatchSize() {
  TVODRowsetManager* Rows = Base().GetRowsetManager();
  // Without a rowset manager the underlying manager answers for itself.
  return Rows != nullptr ? Rows->GetMaxBuffers() : Base().GetBatchSize();
}

void TVODViewManager::OpenObject() {
  TSystemUser AsSystem(SessionManager());
  DatabaseManager().CompileObject(*FView);
  TVODViewQueryFactory* Factory = DatabaseManager().ViewQueryFactory();
  // With no factory installed a view cannot run, which is reported with the same 402 as a view
  // that is not open.
  if (Factory == nullptr)
    throw EVODException(402, FormatEngineText(u"The %s %s must be open in order to perform this operation (%s)",
                                              {FView->TypeName(), FView->Name(), u"VIEW"}));
  FQueryManager = Factory->CreateViewQuery(*this, FView->WithCheck());
}

void TVODViewManager::InitializeObject() {
  TSystemUser AsSystem(SessionManager());
  FQueryManager->Initialize();
  FQueryManager->CheckResult();
  // Through views over views down to the table under them.
  TVODVirtualTableManager* Result = FQueryManager->ResultTableManager();
  // For a view A over a view B over a table T, Result starts as B's manager, moves to T's, and
  // stops there because the cast fails. The limit of 64 steps ends the walk even if views refer to
  // each other in a circle.
  for (int32_t Depth = 0; Result != nullptr && Depth < 64; ++Depth) {
    auto* View = dynamic_cast<TVODViewManager*>(Result);
    // A view that has no query yet cannot be followed further, so its own manager becomes the
    // base.
    if (View == nullptr || View->QueryManager() == nullptr) break;
    Result = View->QueryManager()->ResultTableManager();
  }
  FBaseTableManager = Result;
}

void TVODViewManager::UninitializeObject() {
  // Cleared first, so that Base() refuses callers even when closing the result below fails.
  FBaseTableManager = nullptr;
  // The view's query gives back its sources before the definition is
  // reset: its sources still point at the values of the definition's
  // tokens, which the reset frees.
  try {
    if (FQueryManager) FQueryManager->CloseResultTable();
  } catch (...) {
    // The definition's values are freed on the failure path too, before the error goes on to the
    // caller. Temporary views skip the reset on both paths.
    if (!FView->Temporary()) Evaluator().ResetExpr(FView->Definition());
    throw;
  }
  if (!FView->Temporary()) Evaluator().ResetExpr(FView->Definition());
}

void TVODViewManager::CloseObject() {
  FQueryManager.reset();
  DatabaseManager().DecompileObject(*FView);
}

std::unique_ptr<TVODSchemaObjectManager> TVODViewManagers::CreateManager(TVODLocalDatabase& OwnerDatabaseManager,
                                                                         TVODPrivilegedSchemaObject& SchemaObject) {
  // The cast is unchecked: the caller must pass a view.
  return std::make_unique<TVODViewManager>(OwnerDatabaseManager, static_cast<TVODView&>(SchemaObject));
}

// ====================================================== routines

TVODRoutineManager::TVODRoutineManager(TVODLocalDatabase& OwnerDatabaseManager, TVODRoutine& SchemaObjectToManage)
    : TVODSchemaObjectManager(OwnerDatabaseManager, SchemaObjectToManage), FRoutine(&SchemaObjectToManage) {}

void TVODRoutineManager::OpenObject() {
  TSystemUser AsSystem(SessionManager());
  // Type 0 runs from its compiled definition, whose values are prepared here; type 1 also opens a
  // module. Other types need nothing at open.
  switch (FRoutine->ImplementationType()) {
    case 0:
      DatabaseManager().CompileObject(*FRoutine);
      Evaluator().InitializeExpr(FRoutine->Definition());
      break;
    case 1:
      DatabaseManager().CompileObject(*FRoutine);
      FRoutine->OpenModule();
      break;
    default:
      break;
  }
}

void TVODRoutineManager::CloseObject() {
  try {
    Evaluator().ResetExpr(FRoutine->Definition());
    if (FRoutine->ImplementationType() == 0)
      DatabaseManager().DecompileObject(*FRoutine);
    else if (FRoutine->ImplementationType() == 1)
      FRoutine->CloseModule();
  } catch (const std::exception& E) {
    // A failed close is logged and goes no further, so the caller carries on as after a normal
    // one.
    SessionManager().LogException(E, 0);
  }
}

std::unique_ptr<TVODSchemaObjectManager> TVODRoutineManagers::CreateManager(TVODLocalDatabase& OwnerDatabaseManager,
                                                                            TVODPrivilegedSchemaObject& SchemaObject) {
  return std::make_unique<TVODRoutineManager>(OwnerDatabaseManager, static_cast<TVODRoutine&>(SchemaObject));
}

// ====================================================== lock and catalog files

std::u16string DatabaseFileName(TVODLocalDatabase& Database, TVODFileManager& Files, const std::u16string& FileName) {
  // Virtual files have no folder, so the path is made of names. With isolation, process "app",
  // handle 3, session "S1" and database "Sales" give the parts app, 3, S1, Sales and then the file
  // name. Without isolation only Sales leads, so sessions using the same database name arrive at
  // the same path.
  if (Files.VirtualOnly()) {
    TVODLocalSession& Session = Database.Session();
    if (Database.SessionIsolation())
      return AddTrailingBackslash(Session.ProcessName()) + AddTrailingBackslash(IntToText(Session.SessionHandle())) +
             AddTrailingBackslash(Session.SessionName()) + AddTrailingBackslash(Database.DatabaseName()) + FileName;
    return AddTrailingBackslash(Database.DatabaseName()) + FileName;
  }
  return AddTrailingBackslash(Database.GetDatabasePath()) + FileName;
}

TVODDatabaseLockManager::TVODDatabaseLockManager(TVODLockableConfigObject* ConfigObjectToManage,
                                                 TVODLocalDatabase& DatabaseManagerToUse,
                                                 TVODFileManager* FileManagerToUse)
    : TVODLockManager(ConfigObjectToManage, FileManagerToUse), FDatabaseManager(&DatabaseManagerToUse) {}

std::u16string TVODDatabaseLockManager::GetFullFileName() {
  return DatabaseFileName(*FDatabaseManager, *FileManager(), FileName());
}

TVODCatalogManager::TVODCatalogManager(TVODLockableConfigObject* ConfigObjectToManage,
                                       TVODLocalDatabase& DatabaseManagerToUse, TVODFileManager* FileManagerToUse,
                                       TVODLockManager* LockManagerToUse)
    : TVODConfigObjectManager(ConfigObjectToManage, FileManagerToUse, LockManagerToUse),
      FDatabaseManager(&DatabaseManagerToUse),
      FFiles(FileManagerToUse) {}

std::u16string TVODCatalogManager::GetFullFileName() { return DatabaseFileName(*FDatabaseManager, *FFiles, FileName()); }

// Unlike GetFullFileName, this uses the database folder even when the files are virtual only.
std::u16string TVODCatalogManager::GetFullBackupCopyFileName() {
  return AddTrailingBackslash(FDatabaseManager->GetDatabasePath()) + BackupCopyFileName();
}

const TVODDigest& TVODCatalogManager::GetSignatureDigest() { return FDatabaseManager->Session().SignatureDigest(); }

bool TVODCatalogManager::ValidateSignature(const TVODDigest& DigestToValidate) {
  // The session decides, so one that overrides the check may accept digests other than its own.
  return FDatabaseManager->Session().ValidateSignature(DigestToValidate);
}

bool TVODCatalogManager::GetEncrypted() { return FDatabaseManager->EncryptedCatalog(); }

const TVODDigest& TVODCatalogManager::GetPasswordDigest() {
  return FDatabaseManager->Session().EncryptionPasswordDigest();
}
