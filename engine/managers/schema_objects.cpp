// Changes to the catalog objects besides tables: views, indexes, triggers,
// functions and procedures. The protocol is the tables' (schema_changes.cpp):
// one catalog update per change, the object's run-time manager locked
// exclusively while it changes, a status message at the start and at the
// end, and on any failure the failure message and a cancelled update.

#include <optional>

#include "engine/catalog/catalog.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/routines.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/triggers.h"
#include "engine/catalog/users.h"
#include "engine/catalog/views.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/commit_scope.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"
#include "engine/managers/schema_status.h"
#include "engine/storage/object_managers.h"
#include "engine/storage/table_alter.h"
#include "engine/storage/table_manager.h"

// Carries out the schema statements on views, routines, indexes and triggers, and the grants on
// catalog objects. Create and alter come as Begin, End and Cancel, because the caller fills in the
// object in between; they share state in the database manager: FPendingObjects owns what is not
// yet in the catalog, FSchemaUpdateRunning says whether the catalog's update is still open, and
// FLockedManager is the manager locked from Begin on. Drop, rename and grant finish in one call
// and use TChange for the update, and TExclusive where a lock is needed. Index changes also write
// the table's files and undo that if the catalog cannot be written. Switching triggers on or off
// touches memory only.
void CheckDependentViews(TVODCatalog& Catalog, TVODVirtualTable& Object, const std::u16string& OperationName);

namespace {

using TFamily = TSchemaStatusFamily;

// Step picks the text: 0 announces the start, a negative value reports the failure, a positive one
// the success. The name is read from the object at the moment of the call, so the object must
// still exist, and after a rename the final message carries the new name. Creating an index ByQty
// ends with "The index ByQty was created successfully".
void Message(TVODLocalSessionManager& Session, const TFamily& Family, const TVODConfigObject& Object, int Step) {
  std::u16string Text;
  if (Step == 0)
    Text = FormatEngineText(u"%s the %s %s...", {Family.Start, Object.GetTypeName(), Object.Name()});
  else if (Step < 0)
    Text = FormatEngineText(u"The %s of the %s %s did not complete", {Family.Noun, Object.GetTypeName(), Object.Name()});
  else
    Text = FormatEngineText(u"The %s %s was %s successfully", {Object.GetTypeName(), Object.Name(), Family.Done});
  Session.StatusMessage(Text, false);
}

// Runs Work and, only if it throws, Undo; the exception of Work then goes on to the caller. The
// callers' lambdas capture by reference, so Undo sees exactly how far the work got. That is why
// the position of each flag or pointer assignment inside a work lambda matters: it decides what
// the undo takes back.
template <typename Body, typename OnFailure>
void OrUndo(Body&& Work, OnFailure&& Undo) {
  try {
    Work();
  } catch (...) {
    try {
      Undo();
    } catch (...) {
      // The work's failure is on its way and is the one the caller must see.
      NoteDroppedError("OrUndo");
    }
    // The inner handler has ended by now, so the bare throw passes on the exception of Work and
    // not one that Undo raised.
    throw;
  }
}

// Takes an object out of the pending list by its address and hands its ownership to the caller;
// null means that the object is not in the list. The End functions turn null into an error, the
// Cancel functions just skip their message. The addresses are compared without reading through
// Object, and the cast is right only if the object was made as a T.
template <typename T>
std::unique_ptr<T> TakePending(std::vector<std::unique_ptr<TVODConfigObject>>& Pending, T* Object) {
  for (auto It = Pending.begin(); It != Pending.end(); ++It) {
    if (It->get() != Object) continue;
    // The object is moved out before its entry is erased, or erase would delete it. The loop
    // returns at once, because the iterator is no longer valid after the erase.
    std::unique_ptr<TVODConfigObject> Found = std::move(*It);
    Pending.erase(It);
    return std::unique_ptr<T>(static_cast<T*>(Found.release()));
  }
  return nullptr;
}

// True for both kinds of temporary object, which have no place in the catalog file. Checks that
// are waived only for the session's own objects ask TemporaryForSession alone.
bool IsTemporary(const TVODConfigObject& Object) { return Object.Temporary() || Object.TemporaryForSession(); }

}  // namespace

// ===================================================== shared protocol

namespace schema_objects {

// One change of an existing object inside one call (drop, rename): the
// update it runs in and its messages; the destructor cancels and reports
// the failure unless End ran.
class TChange {
 public:
  // Does the checks that need no object and opens the catalog's update, so the lookup that follows
  // in each caller runs inside the update.
  TChange(TVODLocalDatabaseManager& Db, std::u16string OperationText)
      : Text(std::move(OperationText)), FDb(Db) {
    FDb.CheckOpen(Text);
    FDb.CheckNotReadOnly(Text);
    // Built only after both checks have passed, which is why the member is an optional: a refused
    // statement has not begun an update that would need cancelling.
    FUpdate.emplace(*FDb.CatalogManager());
  }
  // The failure is reported before the update is cancelled.
  ~TChange() {
    // The body runs before the members are destroyed, so the message goes out while FUpdate is
    // still open; the update is given up when FUpdate goes. Without a call to Start, for example
    // when the object was not found, FFamily is null and no failure is reported, because no start
    // was either.
    if (FDone) return;
    try {
      if (FFamily != nullptr) Message(*FDb.SessionManager(), *FFamily, *FObject, -1);
    } catch (...) {
      // A destructor cannot raise; the status line is all that is lost.
      NoteDroppedError("TChange");
    }
  }
  // For a temporary object: the update ends here and the rest of the change happens in memory. It
  // is called before the object is changed, so the cancel has no change of it to take back.
  void NotInFile() {
    if (FUpdate) FUpdate->Cancel();
  }
  // Family and object are stored before the message is sent. If sending fails, the destructor
  // still knows what to report. From here on the object has to outlive this TChange.
  void Start(const TFamily& Family, TVODConfigObject& Object) {
    FFamily = &Family;
    FObject = &Object;
    Message(*FDb.SessionManager(), Family, Object, 0);
  }
  void End() {
    // The commit comes before FDone. If it throws, FDone is still false and the destructor reports
    // the failure.
    if (FUpdate) FUpdate->Commit();
    // Set before the message: an error while sending the success text must not make the destructor
    // report a committed change as failed.
    FDone = true;
    if (FFamily != nullptr) Message(*FDb.SessionManager(), *FFamily, *FObject, 1);
  }
  // Objects of the system can be changed only by the system user; for anyone else
  // CheckSystemObject decides and raises.
  void CheckSystem(TVODConfigObject& Object) {
    if (!FDb.SessionManager()->IsSystemUser()) Object.CheckSystemObject();
  }
  // Passes the statement text along, so that a refusal can name the statement that was refused.
  void CheckPrivilege(TVODPrivilegedConfigObject& Object, int32_t Privilege) {
    FDb.SessionManager()->CheckConfigPrivilege(Object, Privilege, Text);
  }

  // Declared first, so it is already filled when the constructor body uses it. Callers also read
  // it for their own transaction check.
  std::u16string Text;

 private:
  TVODLocalDatabaseManager& FDb;
  std::optional<TVODUpdateScope<TVODCatalogManager>> FUpdate;
  bool FDone = false;
  const TFamily* FFamily = nullptr;
  // Not owned. The drop functions declare the pointer that receives the removed object before
  // their TChange, so that the object is still alive when the last message reads its name.
  TVODConfigObject* FObject = nullptr;
};

// An exclusive lock on an object's manager for one scope.
class TExclusive {
 public:
  // The lock belongs to the object, so it outlives the manager, which a
  // change may remove while the lock is held.
  explicit TExclusive(TVODSchemaObjectManager& Manager)
      : FLocks(Manager.DatabaseManager().LockManager()), FObject(&Manager.SchemaObject()) {
    // An idle manager that is still open keeps its own hold on the object, so it is closed before
    // the exclusive lock is asked for. One that is in use stays open, and then the lock request
    // decides.
    if (Manager.Opened() && Manager.UseCount() == 0) Manager.Close(true, true, true);
    // The result is kept so that the destructor releases only a lock that was really obtained. If
    // the call throws, the constructor has not finished and no destructor runs.
    FLocked = Manager.LockObject(ltExclusive);
  }
  ~TExclusive() {
    if (!FLocked) return;
    try {
      // Goes by the object and not by its manager. The object therefore has to exist until the end
      // of the scope, even when it has just been taken out of its list; the drops keep it in
      // Removed.
      FLocks.UnlockObject(FObject, ltExclusive);
    } catch (...) {
      // A destructor cannot raise; a lock that will not go is given up with
      // the lock file's close.
      NoteDroppedError("TExclusive");
    }
  }
  // A copy would release the same lock a second time.
  TExclusive(const TExclusive&) = delete;
  TExclusive& operator=(const TExclusive&) = delete;

 private:
  TVODLockManager& FLocks;
  TVODPrivilegedSchemaObject* FObject;
  bool FLocked = false;
};

}  // namespace schema_objects

using schema_objects::TChange;
using schema_objects::TExclusive;

// ===================================================== views

TVODView* TVODLocalDatabaseManager::BeginCreateView(const std::u16string& NewViewName) {
  // The checks come before BeginUpdate, so a refusal leaves no update open. The right to create is
  // asked of the database, since the view does not exist yet. The view returned is not part of the
  // schema: the pending list owns it while the caller fills it in, and EndCreateView or
  // CancelCreateView has to follow.
  const std::u16string Text = FormatEngineText(u"CREATE VIEW %s", {NewViewName});
  CheckOpen(Text);
  CheckNotReadOnly(Text);
  CheckNoTransaction(Text);
  FSessionManager->CheckConfigPrivilege(*FDatabase, kPrivilegeCreate, Text);
  if (!FSessionManager->IsSystemUser()) FDatabase->CheckSystemObject();
  FCatalogManager->BeginUpdate();
  // Set as soon as the update is open. From here on an end or a cancel is owed, and the Cancel
  // function reads this flag to know it.
  FSchemaUpdateRunning = true;
  TVODView* View = nullptr;
  OrUndo(
      [&] {
        std::unique_ptr<TVODConfigObject> Member =
            FCatalog->DefaultSchema()->Views().GetNewObject(FSessionManager->CurrentUser());
        View = static_cast<TVODView*>(Member.get());
        View->SetName(NewViewName);
        View->SetInternalName(NewViewName);
        View->SetLockSlot(FCatalog->GetNewVirtualTableLockSlot());
        // The object itself does not move, only its ownership, so View remains valid for the
        // caller.
        FPendingObjects.push_back(std::move(Member));
        Message(*FSessionManager, kCreation, *View, 0);
      },
      [&] {
        // If the failure came before the push_back, Member has already deleted the view.
        // TakePending only compares addresses, so it simply finds nothing in that case.
        if (View != nullptr) TakePending(FPendingObjects, View);
        FSchemaUpdateRunning = false;
        FCatalogManager->CancelUpdate();
      });
  return View;
}

// Moves the view from the pending list into the schema, gives it its default privileges and writes
// the catalog. A view that is not pending, because it was ended already or begun by another
// database, is refused before anything is changed.
void TVODLocalDatabaseManager::EndCreateView(TVODView* NewView) {
  std::unique_ptr<TVODView> Owned = TakePending(FPendingObjects, NewView);
  if (!Owned) throw EVODException(9999, u"The view to create was not begun by this database");
  // Copied now because Owned is moved away by Add; after a failure there may be no view left to
  // ask for its name.
  const std::u16string Name = Owned->Name();
  OrUndo(
      [&] {
        auto* Added = static_cast<TVODView*>(FCatalog->DefaultSchema()->Views().Add(std::move(Owned)));
        Added->GrantDefaultPrivileges();
        // The privileges are granted before this call, so that they belong to the same update as
        // the view. The flag is cleared only after the call has succeeded.
        FCatalogManager->EndUpdate();
        FSchemaUpdateRunning = false;
        Message(*FSessionManager, kCreation, *Added, 1);
      },
      [&] {
        // The text is put together from words and the saved name, as the object that Message would
        // need may be gone.
        FSessionManager->StatusMessage(
            FormatEngineText(u"The %s of the %s %s did not complete", {u"creation", u"view", Name}), false);
        FSchemaUpdateRunning = false;
        FCatalogManager->CancelUpdate();
      });
}

// Each part looks at its own state: the message needs a pending view, the cancel an open update. A
// second call finds neither and does nothing. The view is deleted when Owned goes out of scope.
void TVODLocalDatabaseManager::CancelCreateView(TVODView* NewView) {
  std::unique_ptr<TVODView> Owned = TakePending(FPendingObjects, NewView);
  if (Owned) Message(*FSessionManager, kCreation, *Owned, -1);
  if (FSchemaUpdateRunning) {
    // Cleared before the cancel, so an exception from CancelUpdate does not leave the flag
    // claiming an update that somebody still has to end.
    FSchemaUpdateRunning = false;
    FCatalogManager->CancelUpdate();
  }
}

// The existing view is handed out itself, not a copy, so the caller's edits change the catalog in
// memory and only cancelling the update takes them back. A failure inside goes through
// CancelAlterView; if the view was not found, View is still null there and no failure is reported
// for it.
TVODView* TVODLocalDatabaseManager::BeginAlterView(const std::u16string& ExistingViewName) {
  const std::u16string Text = FormatEngineText(u"ALTER VIEW %s", {ExistingViewName});
  CheckOpen(Text);
  CheckNotReadOnly(Text);
  CheckNoTransaction(Text);
  FCatalogManager->BeginUpdate();
  FSchemaUpdateRunning = true;
  TVODView* View = nullptr;
  OrUndo(
      [&] {
        View = static_cast<TVODView*>(FCatalog->DefaultSchema()->Views().FindByName(ExistingViewName, true));
        Message(*FSessionManager, kAlteration, *View, 0);
        FSessionManager->CheckConfigPrivilege(*FDatabase, kPrivilegeAlter, Text);
        if (!FSessionManager->IsSystemUser()) View->CheckSystemObject();
        TVODSchemaObjectManager* Manager = FViewManagers->Get(*View, true);
        if (Manager->Opened() && Manager->UseCount() == 0) Manager->Close(true, true, true);
        Manager->LockObject(ltExclusive);
        // Stored only once the lock is held. A failed LockObject leaves the member null, and
        // CancelAlterView then has nothing to unlock.
        FLockedManager = Manager;
      },
      [&] { CancelAlterView(View); });
  return View;
}

void TVODLocalDatabaseManager::EndAlterView(TVODView* ExistingView) {
  OrUndo(
      [&] {
        if (FLockedManager != nullptr) {
          // The member is emptied before the unlock. If the unlock throws, CancelAlterView runs
          // next and must not try the same lock again.
          TVODSchemaObjectManager* Manager = std::exchange(FLockedManager, nullptr);
          Manager->UnlockObject(ltExclusive);
        }
        // The run-time manager was made for the old definition; with it gone, the next use asks
        // for a new one and gets the changed view.
        FViewManagers->Remove(*ExistingView);
        FCatalogManager->EndUpdate();
        FSchemaUpdateRunning = false;
        Message(*FSessionManager, kAlteration, *ExistingView, 1);
      },
      [&] { CancelAlterView(ExistingView); });
}

// Reports first, while the view is still as the caller left it, then gives back the lock and
// finally cancels the update. It serves both as the caller's cancel and as the undo of Begin and
// End, so each step checks whether there is anything to do.
void TVODLocalDatabaseManager::CancelAlterView(TVODView* ExistingView) {
  if (ExistingView != nullptr) Message(*FSessionManager, kAlteration, *ExistingView, -1);
  if (FLockedManager != nullptr) {
    TVODSchemaObjectManager* Manager = std::exchange(FLockedManager, nullptr);
    try {
      Manager->UnlockObject(ltExclusive);
    } catch (...) {
      // A cancel goes on to cancel the catalog's update whatever the lock
      // does; a lock that will not go is given up with the lock file's close.
      NoteDroppedError("TVODLocalDatabaseManager::CancelAlterView");
    }
  }
  if (FSchemaUpdateRunning) {
    FSchemaUpdateRunning = false;
    FCatalogManager->CancelUpdate();
  }
}

void TVODLocalDatabaseManager::DropView(const std::u16string& ViewName) {
  // Declared before Change, so destroyed after it: the view taken out of the schema lives on until
  // the final message has read its name.
  std::unique_ptr<TVODConfigObject> Removed;
  TChange Change(*this, FormatEngineText(u"DROP VIEW %s", {ViewName}));
  TVODSchema& Schema = *FCatalog->DefaultSchema();
  TVODVirtualTable* Found = FCatalog->FindVirtualTable(Schema, ViewName, FSessionManager->CurrentUser(), false, true);
  // The lookup covers tables as well as views. A table with this name gives null in the cast and
  // is reported as a view that was not found.
  auto* View = dynamic_cast<TVODView*>(Found);
  if (View == nullptr) Schema.Views().RaiseNotFoundByNameError(ViewName);
  const bool Temporary = IsTemporary(*View);
  if (Temporary) Change.NotInFile();
  Change.Start(kDrop, *View);
  CheckNoTransaction(Change.Text);
  // A view of the session itself needs no right on the database. The transaction check above
  // applies to it all the same.
  if (!View->TemporaryForSession()) Change.CheckPrivilege(*FDatabase, kPrivilegeDrop);
  Change.CheckSystem(*View);
  View->CheckDependencies(u"dropped");
  if (!Temporary) CheckDependentViews(*FCatalog, *View, u"dropped");
  {
    // The manager is removed while the lock is held, and the view leaves its list after that. The
    // lock is released at the end of the block, before the commit.
    TExclusive Lock(*FViewManagers->Get(*View, true));
    FViewManagers->Remove(*View);
    Removed = Temporary ? Schema.TemporaryViews().Remove(View) : Schema.Views().Remove(View);
  }
  Change.End();
}

void TVODLocalDatabaseManager::AddTemporaryView(TVODView* NewView) {
  // Nothing to open yet; the information tables list it at their next fill.
  (void)NewView;
}

// Deletes one temporary view unless its manager says that it is in use. Null is accepted and does
// nothing.
void TVODLocalDatabaseManager::RemoveTemporaryView(TVODView* ExistingView) {
  if (ExistingView == nullptr) return;
  // A view still in use by a running query stays until that query lets go
  // (or the database closes).
  if (FViewManagers) {
    // The argument false only looks for a manager and does not make one: a view that has not been
    // used gives null here.
    if (TVODSchemaObjectManager* Manager = FViewManagers->Get(*ExistingView, false))
      if (Manager->UseCount() > 0) return;
    FViewManagers->Remove(*ExistingView);
  }
  // Remove hands the view back to the caller; as the result is not kept, the view is deleted here.
  FCatalog->DefaultSchema()->TemporaryViews().Remove(ExistingView);
}

void TVODLocalDatabaseManager::DropAllTemporaryViews() {
  TVODTemporaryViews& Views = FCatalog->DefaultSchema()->TemporaryViews();
  // Counts down because Delete closes the gap: with three views the order is 2, 1, 0, and no
  // deletion shifts a view that is still to come.
  for (int32_t i = Views.Count() - 1; i >= 0; --i) {
    auto* View = static_cast<TVODView*>(Views.Objects(i));
    try {
      TExclusive Lock(*FViewManagers->Get(*View, true));
      FViewManagers->Remove(*View);
    } catch (const std::exception& Error) {
      // A view that cannot be locked is logged and then deleted like the others, so one failure
      // does not stop the loop.
      FSessionManager->LogException(Error, 0);
    }
    Views.Delete(i);
  }
}

// Follows the order of DropView, with the right to alter in place of the right to drop. The new
// name is checked before the lock is taken, so a name that is in use is refused while nothing has
// changed.
void TVODLocalDatabaseManager::RenameView(const std::u16string& ExistingViewName, const std::u16string& NewViewName) {
  TChange Change(*this, FormatEngineText(u"RENAME VIEW %s TO %s", {ExistingViewName, NewViewName}));
  TVODSchema& Schema = *FCatalog->DefaultSchema();
  TVODVirtualTable* Found =
      FCatalog->FindVirtualTable(Schema, ExistingViewName, FSessionManager->CurrentUser(), false, true);
  auto* View = dynamic_cast<TVODView*>(Found);
  if (View == nullptr) Schema.Views().RaiseNotFoundByNameError(ExistingViewName);
  const bool Temporary = IsTemporary(*View);
  if (Temporary) Change.NotInFile();
  Change.Start(kRename, *View);
  CheckNoTransaction(Change.Text);
  if (!View->TemporaryForSession()) Change.CheckPrivilege(*FDatabase, kPrivilegeAlter);
  Change.CheckSystem(*View);
  // Temporary and permanent views stand in separate lists, and the new name is checked against the
  // list the view belongs to.
  if (Temporary) Schema.TemporaryViews().CheckRename(*View, NewViewName);
  else Schema.Views().CheckRename(*View, NewViewName);
  {
    TExclusive Lock(*FViewManagers->Get(*View, true));
    // Runs while the view still has its old name, by which the objects that refer to it know it;
    // the name is set afterwards.
    View->AlterDependencies(NewViewName);
    View->SetName(NewViewName);
    // A permanent view's internal name follows its name. A session view keeps the internal name it
    // was created with.
    if (!View->TemporaryForSession()) View->SetInternalName(NewViewName);
    // The next use gets a new manager, which is made under the new name.
    FViewManagers->Remove(*View);
  }
  Change.End();
}

// ===================================================== functions and procedures

namespace {

// What CREATE, ALTER, DROP and RENAME of a function or a procedure share.
struct TRoutineKind {
  const char16_t* Word;  // "FUNCTION" or "PROCEDURE"
  // Selects the list in RoutineList; Word serves only for the statement text.
  bool Function;
};
constexpr TRoutineKind kFunctionKind{u"FUNCTION", true};
constexpr TRoutineKind kProcedureKind{u"PROCEDURE", false};

// Both lists have this base class, so the code below can work on a function or a procedure without
// knowing which.
TVODPrivilegedCatalogObjects& RoutineList(TVODSchema& Schema, const TRoutineKind& Kind) {
  if (Kind.Function) return Schema.Functions();
  return Schema.Procedures();
}

}  // namespace

namespace schema_objects {

// Same course as BeginCreateView, for either kind of routine. Pending and Running are the database
// manager's own members, passed in by reference, so what is set here is what the End or Cancel
// call finds later. For a function Total the statement text becomes "CREATE FUNCTION Total".
TVODRoutine* BeginCreateRoutine(TVODLocalDatabaseManager& Db, const TRoutineKind& Kind, const std::u16string& Name,
                                std::vector<std::unique_ptr<TVODConfigObject>>& Pending, bool& Running) {
  TVODLocalSessionManager& Session = *Db.SessionManager();
  const std::u16string Text = FormatEngineText(std::u16string(u"CREATE ") + Kind.Word + u" %s", {Name});
  Db.CheckOpen(Text);
  Db.CheckNotReadOnly(Text);
  Db.CheckNoTransaction(Text);
  Session.CheckConfigPrivilege(*Db.Database(), kPrivilegeCreate, Text);
  // Nothing exists yet that could be a system object, so the question is put to the database that
  // will hold the routine.
  if (!Session.IsSystemUser()) Db.Database()->CheckSystemObject();
  Db.CatalogManager()->BeginUpdate();
  Running = true;
  TVODRoutine* Routine = nullptr;
  OrUndo(
      [&] {
        std::unique_ptr<TVODConfigObject> Member =
            RoutineList(*Db.Catalog()->DefaultSchema(), Kind).GetNewObject(Session.CurrentUser());
        Routine = static_cast<TVODRoutine*>(Member.get());
        Routine->SetName(Name);
        Routine->SetInternalName(Name);
        // The slot is asked of the catalog as a whole and not of one list: functions and
        // procedures draw from the same call.
        Routine->SetLockSlot(Db.Catalog()->GetNewRoutineLockSlot());
        Pending.push_back(std::move(Member));
        Message(Session, kCreation, *Routine, 0);
      },
      [&] {
        if (Routine != nullptr) TakePending(Pending, Routine);
        Running = false;
        Db.CatalogManager()->CancelUpdate();
      });
  return Routine;
}

// Adds the routine to the list of its kind, which has to be the kind it was begun with. A pointer
// that is not pending is refused before the update is touched.
void EndCreateRoutine(TVODLocalDatabaseManager& Db, const TRoutineKind& Kind, TVODRoutine* Routine,
                      std::vector<std::unique_ptr<TVODConfigObject>>& Pending, bool& Running) {
  TVODLocalSessionManager& Session = *Db.SessionManager();
  std::unique_ptr<TVODRoutine> Owned = TakePending(Pending, Routine);
  if (!Owned) throw EVODException(9999, u"The routine to create was not begun by this database");
  // Type name and name are both copied before the move into the list, since the failure text needs
  // them when the object may be gone.
  const std::u16string TypeName = Owned->GetTypeName();
  const std::u16string Name = Owned->Name();
  OrUndo(
      [&] {
        auto* Added =
            static_cast<TVODRoutine*>(RoutineList(*Db.Catalog()->DefaultSchema(), Kind).Add(std::move(Owned)));
        Added->GrantDefaultPrivileges();
        Db.CatalogManager()->EndUpdate();
        Running = false;
        Message(Session, kCreation, *Added, 1);
      },
      [&] {
        Session.StatusMessage(
            FormatEngineText(u"The %s of the %s %s did not complete", {u"creation", TypeName, Name}), false);
        Running = false;
        Db.CatalogManager()->CancelUpdate();
      });
}

// Needs no kind: the routine has not been added to either list, so dropping it from Pending is
// enough. The update is cancelled only if it is still open.
void CancelCreateRoutine(TVODLocalDatabaseManager& Db, TVODRoutine* Routine,
                         std::vector<std::unique_ptr<TVODConfigObject>>& Pending, bool& Running) {
  std::unique_ptr<TVODRoutine> Owned = TakePending(Pending, Routine);
  if (Owned) Message(*Db.SessionManager(), kCreation, *Owned, -1);
  if (Running) {
    Running = false;
    Db.CatalogManager()->CancelUpdate();
  }
}

}  // namespace schema_objects

// The cast fits because kFunctionKind makes the shared code take the object from the Functions
// list. The procedure version below pairs with kProcedureKind in the same way.
TVODFunction* TVODLocalDatabaseManager::BeginCreateFunction(const std::u16string& NewFunctionName) {
  return static_cast<TVODFunction*>(
      schema_objects::BeginCreateRoutine(*this, kFunctionKind, NewFunctionName, FPendingObjects, FSchemaUpdateRunning));
}
void TVODLocalDatabaseManager::EndCreateFunction(TVODFunction* NewFunction) {
  schema_objects::EndCreateRoutine(*this, kFunctionKind, NewFunction, FPendingObjects, FSchemaUpdateRunning);
}
void TVODLocalDatabaseManager::CancelCreateFunction(TVODFunction* NewFunction) {
  schema_objects::CancelCreateRoutine(*this, NewFunction, FPendingObjects, FSchemaUpdateRunning);
}
TVODProcedure* TVODLocalDatabaseManager::BeginCreateProcedure(const std::u16string& NewProcedureName) {
  return static_cast<TVODProcedure*>(schema_objects::BeginCreateRoutine(*this, kProcedureKind, NewProcedureName,
                                                                        FPendingObjects, FSchemaUpdateRunning));
}
void TVODLocalDatabaseManager::EndCreateProcedure(TVODProcedure* NewProcedure) {
  schema_objects::EndCreateRoutine(*this, kProcedureKind, NewProcedure, FPendingObjects, FSchemaUpdateRunning);
}
void TVODLocalDatabaseManager::CancelCreateProcedure(TVODProcedure* NewProcedure) {
  schema_objects::CancelCreateRoutine(*this, NewProcedure, FPendingObjects, FSchemaUpdateRunning);
}

namespace {

// The Begin, End and Cancel of ALTER FUNCTION and ALTER PROCEDURE; the
// routine's manager stays locked exclusively from Begin to End or Cancel.
struct TRoutineAlter {
  // The struct holds references only and is built anew for each call. What has to last from Begin
  // to End, the locked manager and the running flag, is kept in the database manager.
  TVODLocalDatabaseManager& Db;
  TVODRoutineManagers& Managers;
  // A reference to the pointer member, so that storing or clearing it here is seen by the next
  // call; null means that no lock is held.
  TVODSchemaObjectManager*& Locked;
  bool& Running;

  // Opens the update, finds the routine and locks its manager. The caller then edits the routine
  // in the catalog itself. If a step fails, Cancel takes back as much as was done; a routine that
  // was not found is still null there and gets no failure message.
  TVODRoutine* Begin(const TRoutineKind& Kind, const std::u16string& Name) {
    TVODLocalSessionManager& Session = *Db.SessionManager();
    const std::u16string Text = FormatEngineText(std::u16string(u"ALTER ") + Kind.Word + u" %s", {Name});
    Db.CheckOpen(Text);
    Db.CheckNotReadOnly(Text);
    Db.CheckNoTransaction(Text);
    Db.CatalogManager()->BeginUpdate();
    Running = true;
    TVODRoutine* Routine = nullptr;
    OrUndo(
        [&] {
          Routine =
              static_cast<TVODRoutine*>(RoutineList(*Db.Catalog()->DefaultSchema(), Kind).FindByName(Name, true));
          Message(Session, kAlteration, *Routine, 0);
          Session.CheckConfigPrivilege(*Db.Database(), kPrivilegeAlter, Text);
          if (!Session.IsSystemUser()) Routine->CheckSystemObject();
          TVODSchemaObjectManager* Manager = Managers.Get(*Routine, true);
          // An open but idle manager is closed first, for the same reason as in TExclusive: its
          // own hold on the object would stand against the exclusive lock.
          if (Manager->Opened() && Manager->UseCount() == 0) Manager->Close(true, true, true);
          Manager->LockObject(ltExclusive);
          // Assigned only after the lock was granted, so Cancel does not release one that was
          // refused.
          Locked = Manager;
        },
        [&] { Cancel(Routine); });
    return Routine;
  }

  // Gives back the lock, drops the manager made for the old definition and writes the catalog, in
  // this order. Running is cleared after EndUpdate has returned, so when the write fails Cancel
  // still finds the update open and cancels it.
  void End(TVODRoutine* Routine) {
    OrUndo(
        [&] {
          Unlock();
          Managers.Remove(*Routine);
          Db.CatalogManager()->EndUpdate();
          Running = false;
          Message(*Db.SessionManager(), kAlteration, *Routine, 1);
        },
        [&] { Cancel(Routine); });
  }

  // Also the undo of Begin and End, so it must cope with any state they leave: no routine, no
  // lock, or an update that has already ended.
  void Cancel(TVODRoutine* Routine) {
    if (Routine != nullptr) Message(*Db.SessionManager(), kAlteration, *Routine, -1);
    try {
      Unlock();
    } catch (...) {
      // A cancel goes on to cancel the catalog's update whatever the lock
      // does; a lock that will not go is given up with the lock file's close.
      NoteDroppedError("TRoutineAlter::Cancel");
    }
    if (Running) {
      Running = false;
      Db.CatalogManager()->CancelUpdate();
    }
  }

  void Unlock() {
    if (Locked == nullptr) return;
    // Emptied before the call that may throw, so that a second Unlock from Cancel returns at once.
    TVODSchemaObjectManager* Manager = std::exchange(Locked, nullptr);
    Manager->UnlockObject(ltExclusive);
  }
};

void DropRoutine(TVODLocalDatabaseManager& Db, TVODRoutineManagers& Managers, const TRoutineKind& Kind,
                 const std::u16string& Name) {
  // As in DropView: declared ahead of Change so that the removed routine outlives the last message
  // about it.
  std::unique_ptr<TVODConfigObject> Removed;
  TChange Change(Db, FormatEngineText(std::u16string(u"DROP ") + Kind.Word + u" %s", {Name}));
  TVODSchema& Schema = *Db.Catalog()->DefaultSchema();
  auto* Routine = static_cast<TVODRoutine*>(RoutineList(Schema, Kind).FindByName(Name, false));
  // A routine that the user may not see gets the same error as one that does not exist, so the
  // answer does not give its existence away.
  if (Routine == nullptr || !Routine->ObjectVisible(Db.SessionManager()->CurrentUser()))
    RoutineList(Schema, Kind).RaiseNotFoundByNameError(Name);
  Change.Start(kDrop, *Routine);
  Db.CheckNoTransaction(Change.Text);
  Change.CheckPrivilege(*Db.Database(), kPrivilegeDrop);
  Change.CheckSystem(*Routine);
  // Runs after the rights were checked and before anything is locked or removed; a routine that
  // others depend on raises here.
  Routine->CheckDependencies(u"dropped");
  {
    TExclusive Lock(*Managers.Get(*Routine, true));
    Managers.Remove(*Routine);
    Removed = RoutineList(Schema, Kind).Remove(Routine);
  }
  Change.End();
}

// Visibility, rights and the new name are checked first; from the lock on, the steps change the
// routine.
void RenameRoutine(TVODLocalDatabaseManager& Db, TVODRoutineManagers& Managers, const TRoutineKind& Kind,
                   const std::u16string& Name, const std::u16string& NewName) {
  TChange Change(Db, FormatEngineText(std::u16string(u"RENAME ") + Kind.Word + u" %s TO %s", {Name, NewName}));
  TVODSchema& Schema = *Db.Catalog()->DefaultSchema();
  auto* Routine = static_cast<TVODRoutine*>(RoutineList(Schema, Kind).FindByName(Name, false));
  if (Routine == nullptr || !Routine->ObjectVisible(Db.SessionManager()->CurrentUser()))
    RoutineList(Schema, Kind).RaiseNotFoundByNameError(Name);
  Change.Start(kRename, *Routine);
  Db.CheckNoTransaction(Change.Text);
  Change.CheckPrivilege(*Db.Database(), kPrivilegeAlter);
  Change.CheckSystem(*Routine);
  RoutineList(Schema, Kind).CheckRename(*Routine, NewName);
  {
    TExclusive Lock(*Managers.Get(*Routine, true));
    // Objects that refer to the routine are changed while it still has its old name. Both of its
    // names are set after that, and the manager goes last, so that the next one is made under the
    // new name.
    Routine->AlterDependencies(NewName);
    Routine->SetName(NewName);
    Routine->SetInternalName(NewName);
    Managers.Remove(*Routine);
  }
  Change.End();
}

}  // namespace

TVODFunction* TVODLocalDatabaseManager::BeginAlterFunction(const std::u16string& ExistingFunctionName) {
  TRoutineAlter Alter{*this, *FRoutineManagers, FLockedManager, FSchemaUpdateRunning};
  return static_cast<TVODFunction*>(Alter.Begin(kFunctionKind, ExistingFunctionName));
}
void TVODLocalDatabaseManager::EndAlterFunction(TVODFunction* ExistingFunction) {
  // A temporary is enough, as the struct has no state of its own; it picks up what Begin stored in
  // the two members.
  TRoutineAlter{*this, *FRoutineManagers, FLockedManager, FSchemaUpdateRunning}.End(ExistingFunction);
}
void TVODLocalDatabaseManager::CancelAlterFunction(TVODFunction* ExistingFunction) {
  TRoutineAlter{*this, *FRoutineManagers, FLockedManager, FSchemaUpdateRunning}.Cancel(ExistingFunction);
}
TVODProcedure* TVODLocalDatabaseManager::BeginAlterProcedure(const std::u16string& ExistingProcedureName) {
  TRoutineAlter Alter{*this, *FRoutineManagers, FLockedManager, FSchemaUpdateRunning};
  return static_cast<TVODProcedure*>(Alter.Begin(kProcedureKind, ExistingProcedureName));
}
void TVODLocalDatabaseManager::EndAlterProcedure(TVODProcedure* ExistingProcedure) {
  TRoutineAlter{*this, *FRoutineManagers, FLockedManager, FSchemaUpdateRunning}.End(ExistingProcedure);
}
void TVODLocalDatabaseManager::CancelAlterProcedure(TVODProcedure* ExistingProcedure) {
  TRoutineAlter{*this, *FRoutineManagers, FLockedManager, FSchemaUpdateRunning}.Cancel(ExistingProcedure);
}
void TVODLocalDatabaseManager::DropFunction(const std::u16string& FunctionName) {
  DropRoutine(*this, *FRoutineManagers, kFunctionKind, FunctionName);
}
void TVODLocalDatabaseManager::DropProcedure(const std::u16string& ProcedureName) {
  DropRoutine(*this, *FRoutineManagers, kProcedureKind, ProcedureName);
}
void TVODLocalDatabaseManager::RenameFunction(const std::u16string& ExistingFunctionName,
                                              const std::u16string& NewFunctionName) {
  RenameRoutine(*this, *FRoutineManagers, kFunctionKind, ExistingFunctionName, NewFunctionName);
}
void TVODLocalDatabaseManager::RenameProcedure(const std::u16string& ExistingProcedureName,
                                               const std::u16string& NewProcedureName) {
  RenameRoutine(*this, *FRoutineManagers, kProcedureKind, ExistingProcedureName, NewProcedureName);
}

// ===================================================== indexes

namespace {

// Null for a view or any other kind of virtual table. The index functions take that as the sign
// that there are no table files to change.
TVODBaseTable* AsBaseTable(TVODVirtualTable* Table) { return dynamic_cast<TVODBaseTable*>(Table); }

}  // namespace

// Finds the table, checks the rights and prepares an index that is not yet in the table's list.
// The table is handed back through ExistingTable, since End needs it too. No lock is taken here:
// the table stays usable until EndCreateIndex locks it to build the index.
TVODIndex* TVODLocalDatabaseManager::BeginCreateIndex(const std::u16string& TableName,
                                                      TVODVirtualTable*& ExistingTable,
                                                      const std::u16string& NewIndexName) {
  const std::u16string Text = FormatEngineText(u"CREATE INDEX %s ON %s", {NewIndexName, TableName});
  CheckOpen(Text);
  CheckNotReadOnly(Text);
  FCatalogManager->BeginUpdate();
  FSchemaUpdateRunning = true;
  TVODIndex* Index = nullptr;
  // Cleared before anything can fail in the lookup, so the caller does not go on with an old
  // pointer.
  ExistingTable = nullptr;
  OrUndo(
      [&] {
        ExistingTable = FCatalog->FindVirtualTable(*FCatalog->DefaultSchema(), TableName,
                                                   FSessionManager->CurrentUser(), true, true);
        // A temporary table is not part of the catalog file, so the update is given up at once.
        // The cleared flag tells EndCreateIndex that there is no catalog to write.
        if (IsTemporary(*ExistingTable)) {
          FSchemaUpdateRunning = false;
          FCatalogManager->CancelUpdate();
        }
        ExistingTable->CheckIndexable();
        if (!FSessionManager->IsSystemUser()) ExistingTable->CheckSystemObject();
        // The session's own tables may get an index inside a transaction and need no right for it;
        // for other tables both checks apply.
        if (!ExistingTable->TemporaryForSession()) {
          CheckNoTransaction(Text);
          FSessionManager->CheckConfigPrivilege(*ExistingTable, kPrivilegeCreate, Text);
        }
        std::unique_ptr<TVODConfigObject> Member = ExistingTable->Indexes().GetNewObject();
        Index = static_cast<TVODIndex*>(Member.get());
        Index->SetName(NewIndexName);
        FPendingObjects.push_back(std::move(Member));
        Message(*FSessionManager, kCreation, *Index, 0);
      },
      [&] {
        if (Index != nullptr) TakePending(FPendingObjects, Index);
        if (FSchemaUpdateRunning) {
          FSchemaUpdateRunning = false;
          FCatalogManager->CancelUpdate();
        }
      });
  return Index;
}

// Adds the index to the table, builds it in the index file and then writes the catalog. The files
// come first: if the catalog cannot be written, the index file goes back to its backup and the
// table to its old check sum, so the two still agree. For something that is not a base table, only
// the catalog changes.
void TVODLocalDatabaseManager::EndCreateIndex(TVODVirtualTable* ExistingTable, TVODIndex* NewIndex) {
  std::unique_ptr<TVODIndex> Owned = TakePending(FPendingObjects, NewIndex);
  if (!Owned) throw EVODException(9999, u"The index to create was not begun by this database");
  const std::u16string Name = Owned->Name();
  TVODIndex* Added = nullptr;
  OrUndo(
      [&] {
        TVODBaseTable* Table = AsBaseTable(ExistingTable);
        if (Table == nullptr) {
          Added = static_cast<TVODIndex*>(ExistingTable->Indexes().Add(std::move(Owned)));
          // On a temporary table the update was already cancelled in Begin, and adding the index
          // to the list is all there is to do.
          if (FSchemaUpdateRunning) {
            FCatalogManager->EndUpdate();
            FSchemaUpdateRunning = false;
          }
          Message(*FSessionManager, kCreation, *Added, 1);
          return;
        }
        TVODSchemaObjectManager* Registered = FTableManagers->Get(*Table, true);
        // Held to the end of the work lambda, so opening, building, writing and closing all happen
        // under the exclusive lock.
        TExclusive Lock(*Registered);
        // The files are opened while the catalog still lists the indexes
        // they hold: a closed table's index file header is read with the
        // size its index count gives.
        auto* Manager = static_cast<TVODTableManager*>(FTableManagers->Open(*Table, ltNone));
        // A refused index (a name the table has, too many indexes) gives
        // the use of the table back: left open, its manager would keep the
        // shared lock of the next reader and no one could drop the table.
        OrUndo([&] { Added = static_cast<TVODIndex*>(ExistingTable->Indexes().Add(std::move(Owned))); },
               [&] {
                 Manager->Close(true, true, false);
                 ReleaseTableManager(*Table);
               });
        // Kept for the way back. SetCheckSum below replaces the value in the table, and the file
        // needs the old one again if the catalog write fails.
        const uint32_t OldCheckSum = Table->CheckSum();
        bool Built = false;
        OrUndo(
            [&] {
              Built = Manager->CreateIndex(Added->Position(), false);
              // Leaves only the inner lambda. The table is closed in the normal way below, and the
              // missing build becomes an exception after that, which makes the outer undo cancel
              // the update.
              if (!Built) return;
              // The check sum is worked out with the new index in the list and then put into the
              // open table, so that table file and catalog carry the same value.
              Table->SetCheckSum();
              SetTableCheckSum(*Manager, Table->CheckSum());
              Manager->Write(true);
              if (FSchemaUpdateRunning) {
                // Cleared before EndUpdate, unlike in the branch without files: if EndUpdate
                // throws, the undo here restores the files and the outer undo does not cancel the
                // update once more.
                FSchemaUpdateRunning = false;
                OrUndo([&] { FCatalogManager->EndUpdate(); },
                       [&] {
                         // The catalog keeps the old index list: so must the file.
                         Manager->RestoreIndexBackup();
                         SetTableCheckSum(*Manager, OldCheckSum);
                         Manager->Write(true);
                       });
              }
              // Only now, with the catalog written, is the copy of the old index file no longer
              // needed; RestoreIndexBackup above depends on it.
              Manager->IndexFile()->DropBackupCopy();
            },
            [&] { Manager->Close(true, true, false); });
        // Close ends this use of the table and ReleaseTableManager gives up the manager, so the
        // next use starts from the new index list. Both come before the exception for an index
        // that was not built.
        Manager->Close(true, true, false);
        ReleaseTableManager(*Table);
        if (!Built) throw EVODException(9999, FormatEngineText(u"The %s %s was not built", {u"index", Name}));
        Message(*FSessionManager, kCreation, *Added, 1);
      },
      [&] {
        FSessionManager->StatusMessage(
            FormatEngineText(u"The %s of the %s %s did not complete", {u"creation", u"index", Name}), false);
        // With no update open there is no cancel that could take the index out of the list again.
        // That matters for temporary tables, whose list is changed in memory only.
        if (Added != nullptr && !FSchemaUpdateRunning) {
          // Not in the file: the index leaves the table by hand.
          if (IsTemporary(*ExistingTable)) ExistingTable->Indexes().Remove(Added);
        }
        if (FSchemaUpdateRunning) {
          FSchemaUpdateRunning = false;
          FCatalogManager->CancelUpdate();
        }
      });
}

void TVODLocalDatabaseManager::CancelCreateIndex(TVODVirtualTable* ExistingTable, TVODIndex* NewIndex) {
  (void)ExistingTable;
  // BeginCreateIndex took no lock and opened no file, so the pending index and the open update are
  // all there is to give back.
  std::unique_ptr<TVODIndex> Owned = TakePending(FPendingObjects, NewIndex);
  if (Owned) Message(*FSessionManager, kCreation, *Owned, -1);
  if (FSchemaUpdateRunning) {
    FSchemaUpdateRunning = false;
    FCatalogManager->CancelUpdate();
  }
}

// Unlike the creation of an index, this locks and opens the table right away and keeps it so until
// End or Cancel. The lookup accepts base tables only, because an alteration has to rebuild
// something in an index file.
TVODIndex* TVODLocalDatabaseManager::BeginAlterIndex(const std::u16string& TableName,
                                                     TVODVirtualTable*& ExistingTable,
                                                     const std::u16string& ExistingIndexName) {
  const std::u16string Text = FormatEngineText(u"ALTER INDEX %s ON %s", {ExistingIndexName, TableName});
  CheckOpen(Text);
  CheckNotReadOnly(Text);
  FCatalogManager->BeginUpdate();
  FSchemaUpdateRunning = true;
  ExistingTable = nullptr;
  TVODIndex* Index = nullptr;
  // Tells the undo whether the start was announced. Without it, an index that was not found would
  // be reported as a failed alteration, and through a null pointer.
  bool Started = false;
  OrUndo(
      [&] {
        TVODBaseTable* Table = FCatalog->FindTable(*FCatalog->DefaultSchema(), TableName,
                                                   FSessionManager->CurrentUser(), true, true);
        ExistingTable = Table;
        // As in BeginCreateIndex: no catalog write is due for a temporary table, so its update
        // ends here and the flag says so.
        if (IsTemporary(*Table)) {
          FSchemaUpdateRunning = false;
          FCatalogManager->CancelUpdate();
        }
        Index = static_cast<TVODIndex*>(Table->Indexes().FindByName(ExistingIndexName, true));
        Message(*FSessionManager, kAlteration, *Index, 0);
        Started = true;
        if (!Table->TemporaryForSession()) {
          CheckNoTransaction(Text);
          FSessionManager->CheckConfigPrivilege(*Table, kPrivilegeAlter, Text);
        }
        if (!FSessionManager->IsSystemUser()) Index->CheckSystemObject();
        // The table stays locked and open until End or Cancel.
        TVODSchemaObjectManager* Registered = FTableManagers->Get(*Table, true);
        if (Registered->Opened() && Registered->UseCount() == 0) Registered->Close(true, true, true);
        Registered->LockObject(ltExclusive);
        // Set right after the lock, so that a failure in opening the table or in starting the
        // alteration finds the lock and releases it.
        FLockedManager = Registered;
        auto* Manager = static_cast<TVODTableManager*>(FTableManagers->Open(*Table, ltNone));
        // The inner undo closes the table before the outer one releases the lock, so that the
        // table is not left open without it.
        OrUndo([&] { Manager->BeginAlterIndex(Index->Position()); }, [&] { Manager->Close(true, true, false); });
      },
      [&] {
        if (Started) Message(*FSessionManager, kAlteration, *Index, -1);
        if (FLockedManager != nullptr) {
          TVODSchemaObjectManager* Manager = std::exchange(FLockedManager, nullptr);
          Manager->UnlockObject(ltExclusive);
        }
        if (FSchemaUpdateRunning) {
          FSchemaUpdateRunning = false;
          FCatalogManager->CancelUpdate();
        }
      });
  return Index;
}

// Rebuilds the index as the caller has changed it, then writes table and catalog in the same order
// as EndCreateIndex. The table is not opened again: the manager locked in Begin is still open. An
// exception goes through CancelAlterIndex and on to the caller, while an index that was not built
// cancels and returns without one.
void TVODLocalDatabaseManager::EndAlterIndex(TVODVirtualTable* ExistingTable, TVODIndex* ExistingIndex) {
  auto* Table = static_cast<TVODBaseTable*>(ExistingTable);
  auto* Manager = static_cast<TVODTableManager*>(FLockedManager);
  bool Built = false;
  try {
    // Thrown inside the try block, so the cancel also runs for an End without a Begin; with no
    // locked manager it skips the file steps.
    if (Manager == nullptr) throw EVODException(9999, u"The index to alter was not begun by this database");
    const uint32_t OldCheckSum = Table->CheckSum();
    Built = Manager->EndAlterIndex(ExistingIndex->Position(), false);
    if (Built) {
      Table->SetCheckSum();
      SetTableCheckSum(*Manager, Table->CheckSum());
      Manager->Write(true);
      if (FSchemaUpdateRunning) {
        // The flag stays set until EndUpdate has succeeded. On a failure this undo puts the files
        // back, and CancelAlterIndex then finds the update still open and cancels it.
        OrUndo([&] { FCatalogManager->EndUpdate(); },
               [&] {
                 Manager->RestoreIndexBackup();
                 SetTableCheckSum(*Manager, OldCheckSum);
                 Manager->Write(true);
               });
        FSchemaUpdateRunning = false;
      }
      Manager->IndexFile()->DropBackupCopy();
    }
  } catch (...) {
    CancelAlterIndex(ExistingTable, ExistingIndex);
    throw;
  }
  if (!Built) {
    CancelAlterIndex(ExistingTable, ExistingIndex);
    return;
  }
  // From here on the lock is released by hand, so the member is cleared first; a later change must
  // not find this manager in it.
  FLockedManager = nullptr;
  // Closing comes before unlocking, so the table is out of use when others may take it. The
  // manager itself is given up last.
  Manager->Close(true, true, false);
  Manager->UnlockObject(ltExclusive);
  ReleaseTableManager(*Table);
  Message(*FSessionManager, kAlteration, *ExistingIndex, 1);
}

// Takes back an alteration at any stage. The steps have handlers of their own, so trouble with the
// index file does not keep the table locked, and trouble with the lock does not keep the update
// open.
void TVODLocalDatabaseManager::CancelAlterIndex(TVODVirtualTable* ExistingTable, TVODIndex* ExistingIndex) {
  if (ExistingIndex != nullptr) Message(*FSessionManager, kAlteration, *ExistingIndex, -1);
  // The member is emptied in the condition itself. When it is null already, the whole block is
  // skipped and only the update is looked at.
  if (auto* Manager = static_cast<TVODTableManager*>(std::exchange(FLockedManager, nullptr))) {
    try {
      // The index file goes back to its copy from before the alteration.
      if (Manager->Opened() && ExistingIndex != nullptr) Manager->CancelAlterIndex(ExistingIndex->Position());
    } catch (...) {
      // A cancel goes on whatever the index file does; an index left
      // unfinished is reported by VERIFY and rebuilt by REPAIR.
      NoteDroppedError("TVODLocalDatabaseManager::CancelAlterIndex");
    }
    try {
      if (Manager->Opened()) Manager->Close(true, true, false);
      Manager->UnlockObject(ltExclusive);
    } catch (...) {
      // A cancel goes on to cancel the catalog's update; what will not close
      // or unlock goes with the database's close.
      NoteDroppedError("TVODLocalDatabaseManager::CancelAlterIndex");
    }
    if (auto* Table = dynamic_cast<TVODBaseTable*>(ExistingTable)) ReleaseTableManager(*Table);
  }
  if (FSchemaUpdateRunning) {
    FSchemaUpdateRunning = false;
    FCatalogManager->CancelUpdate();
  }
}

void TVODLocalDatabaseManager::DropIndex(const std::u16string& TableName, const std::u16string& IndexName) {
  // Declared first and destroyed last. At the end of the function the table is closed, then the
  // lock is released, then Change goes, and only then the removed index.
  std::unique_ptr<TVODConfigObject> Removed;
  TChange Change(*this, FormatEngineText(u"DROP INDEX %s FROM %s", {IndexName, TableName}));
  TVODVirtualTable* Table =
      FCatalog->FindVirtualTable(*FCatalog->DefaultSchema(), TableName, FSessionManager->CurrentUser(), true, true);
  if (IsTemporary(*Table)) Change.NotInFile();
  auto* Index = static_cast<TVODIndex*>(Table->Indexes().FindByName(IndexName, true));
  Change.Start(kDrop, *Index);
  // Dropping an index of the session's own table is allowed in a transaction and without a special
  // right, in line with creating one.
  if (!Table->TemporaryForSession()) {
    CheckNoTransaction(Change.Text);
    Change.CheckPrivilege(*Table, kPrivilegeDrop);
  }
  Change.CheckSystem(*Index);
  Index->CheckDependencies(u"dropped");
  TVODBaseTable* Base = AsBaseTable(Table);
  // Without table files the index only has to leave the list before the change is committed.
  if (Base == nullptr) {
    Removed = Table->Indexes().Remove(Index);
    Change.End();
    return;
  }
  TExclusive Lock(*FTableManagers->Get(*Base, true));
  auto* Manager = static_cast<TVODTableManager*>(FTableManagers->Open(*Base, ltNone));
  // Closes the table on every way out. It is declared after Lock and therefore destroyed before
  // it, so the table is closed while the exclusive lock is still held.
  struct TClose {
    TVODTableManager* M;
    ~TClose() {
      try {
        M->Close(true, true, false);
      } catch (...) {
        // A destructor cannot raise; a table that will not close goes with
        // the database's close.
        NoteDroppedError("TClose");
      }
    }
  } Closing{Manager};
  const uint32_t OldCheckSum = Base->CheckSum();
  // Returning without End is enough to give up: the destructor of Change reports that the drop did
  // not complete and its update is not committed. The position is used here, before the index
  // leaves the list on the next line.
  if (!Manager->DropIndex(Index->Position(), true)) return;
  Removed = Table->Indexes().Remove(Index);
  // Worked out again without the index and written to the table before the catalog, as when an
  // index is created.
  Base->SetCheckSum();
  SetTableCheckSum(*Manager, Base->CheckSum());
  Manager->Write(true);
  // End commits the catalog. If that fails, the index file comes back from its backup and the
  // table gets its old check sum, matching the catalog that still lists the index.
  OrUndo([&] { Change.End(); },
         [&] {
           Manager->RestoreIndexBackup();
           SetTableCheckSum(*Manager, OldCheckSum);
           Manager->Write(true);
         });
  Manager->IndexFile()->DropBackupCopy();
}

// Changes the name in the catalog and, for a base table, the check sum in the table's file. The
// index pages are not touched, so there is no backup to restore: the way back is only the old
// check sum.
void TVODLocalDatabaseManager::RenameIndex(const std::u16string& TableName, const std::u16string& ExistingIndexName,
                                           const std::u16string& NewIndexName) {
  TChange Change(*this,
                 FormatEngineText(u"RENAME INDEX %s ON %s TO %s", {ExistingIndexName, TableName, NewIndexName}));
  TVODVirtualTable* Table =
      FCatalog->FindVirtualTable(*FCatalog->DefaultSchema(), TableName, FSessionManager->CurrentUser(), true, true);
  if (IsTemporary(*Table)) Change.NotInFile();
  auto* Index = static_cast<TVODIndex*>(Table->Indexes().FindByName(ExistingIndexName, true));
  Change.Start(kRename, *Index);
  if (!Table->TemporaryForSession()) {
    CheckNoTransaction(Change.Text);
    Change.CheckPrivilege(*Table, kPrivilegeAlter);
  }
  Change.CheckSystem(*Index);
  // Run before the name is set, so a taken name is refused while the index still has its old one.
  Table->Indexes().CheckRename(*Index, NewIndexName);
  Index->SetName(NewIndexName);
  if (TVODBaseTable* Base = AsBaseTable(Table)) {
    TExclusive Lock(*FTableManagers->Get(*Base, true));
    // Read before SetCheckSum replaces it; the new value is worked out with the new name already
    // in place.
    const uint32_t OldCheckSum = Base->CheckSum();
    auto* Manager = static_cast<TVODTableManager*>(FTableManagers->Open(*Base, ltNone));
    OrUndo(
        [&] {
          Base->SetCheckSum();
          SetTableCheckSum(*Manager, Base->CheckSum());
          Manager->Write(true);
          // Two undos are nested here: the inner one puts the old check sum back when the commit
          // fails, the outer one closes the table after any failure, so the old value is written
          // while the table is still open.
          OrUndo([&] { Change.End(); },
                 [&] {
                   SetTableCheckSum(*Manager, OldCheckSum);
                   Manager->Write(true);
                 });
        },
        [&] { Manager->Close(true, true, false); });
    Manager->Close(true, true, false);
    // The lock is still held here. TExclusive can release it without the manager, because it goes
    // by the table object.
    ReleaseTableManager(*Base);
    return;
  }
  Change.End();
}

// ===================================================== triggers

namespace {

// Triggers belong to tables and views, whose managers are kept in two separate collections. The
// argument true makes a manager when there is none yet; for any other kind of object the result is
// null and the callers go on without a lock.
TVODSchemaObjectManager* TriggerTableManager(TVODLocalDatabaseManager& Db, TVODVirtualTable& Table) {
  if (auto* Base = dynamic_cast<TVODBaseTable*>(&Table)) return Db.TableManagers().Get(*Base, true);
  if (auto* View = dynamic_cast<TVODView*>(&Table)) return Db.ViewManagers().Get(*View, true);
  return nullptr;
}

}  // namespace

// Prepares a trigger that the pending list owns and locks its table or view until End or Cancel.
// The transaction check comes first and covers temporary tables too, unlike the one for indexes.
TVODTrigger* TVODLocalDatabaseManager::BeginCreateTrigger(const std::u16string& TableName,
                                                          TVODVirtualTable*& ExistingTable,
                                                          const std::u16string& NewTriggerName) {
  const std::u16string Text = FormatEngineText(u"CREATE TRIGGER %s ON %s", {NewTriggerName, TableName});
  CheckOpen(Text);
  CheckNotReadOnly(Text);
  CheckNoTransaction(Text);
  FCatalogManager->BeginUpdate();
  FSchemaUpdateRunning = true;
  TVODTrigger* Trigger = nullptr;
  ExistingTable = nullptr;
  OrUndo(
      [&] {
        ExistingTable = FCatalog->FindVirtualTable(*FCatalog->DefaultSchema(), TableName,
                                                   FSessionManager->CurrentUser(), true, true);
        // On a temporary table the trigger lives in memory only. The update is dropped here, and
        // the cleared flag keeps End from writing the catalog.
        if (IsTemporary(*ExistingTable)) {
          FSchemaUpdateRunning = false;
          FCatalogManager->CancelUpdate();
        }
        FSessionManager->CheckConfigPrivilege(*ExistingTable, kPrivilegeCreate, Text);
        if (!FSessionManager->IsSystemUser()) ExistingTable->CheckSystemObject();
        std::unique_ptr<TVODConfigObject> Member = ExistingTable->Triggers().GetNewObject();
        Trigger = static_cast<TVODTrigger*>(Member.get());
        Trigger->SetName(NewTriggerName);
        FPendingObjects.push_back(std::move(Member));
        Message(*FSessionManager, kCreation, *Trigger, 0);
        // The lock is the last step that can fail, and the member is set after it. That is why the
        // undo below has no lock to release.
        if (TVODSchemaObjectManager* Manager = TriggerTableManager(*this, *ExistingTable)) {
          if (Manager->Opened() && Manager->UseCount() == 0) Manager->Close(true, true, true);
          Manager->LockObject(ltExclusive);
          FLockedManager = Manager;
        }
      },
      [&] {
        if (Trigger != nullptr) TakePending(FPendingObjects, Trigger);
        if (FSchemaUpdateRunning) {
          FSchemaUpdateRunning = false;
          FCatalogManager->CancelUpdate();
        }
      });
  return Trigger;
}

namespace {

// Does nothing when no lock is held. The member is cleared before the unlock, so a handler that
// calls this again after an exception does not repeat it.
void ReleaseLocked(TVODSchemaObjectManager*& Locked) {
  if (Locked == nullptr) return;
  TVODSchemaObjectManager* Manager = std::exchange(Locked, nullptr);
  Manager->UnlockObject(ltExclusive);
}

}  // namespace

// Puts the trigger into the table's list, gives back the lock from Begin, lets go of the idle
// manager and writes the catalog. On a temporary table the flag is already false and the last step
// is skipped.
void TVODLocalDatabaseManager::EndCreateTrigger(TVODVirtualTable* ExistingTable, TVODTrigger* NewTrigger) {
  std::unique_ptr<TVODTrigger> Owned = TakePending(FPendingObjects, NewTrigger);
  if (!Owned) throw EVODException(9999, u"The trigger to create was not begun by this database");
  const std::u16string Name = Owned->Name();
  OrUndo(
      [&] {
        auto* Added = static_cast<TVODTrigger*>(ExistingTable->Triggers().Add(std::move(Owned)));
        ReleaseLocked(FLockedManager);
        if (TVODSchemaObjectManager* Manager = TriggerTableManager(*this, *ExistingTable))
          if (Manager->UseCount() == 0) {
            // A manager kept from before would go on with the old list of triggers. One that is in
            // use is left alone; an idle one is given up, and the next use gets a new one.
            if (auto* Base = dynamic_cast<TVODBaseTable*>(ExistingTable)) ReleaseTableManager(*Base);
            else if (auto* View = dynamic_cast<TVODView*>(ExistingTable)) FViewManagers->Remove(*View);
          }
        if (FSchemaUpdateRunning) {
          FCatalogManager->EndUpdate();
          // Cleared only after EndUpdate has returned, so that the undo cancels the update when
          // the catalog could not be written.
          FSchemaUpdateRunning = false;
        }
        Message(*FSessionManager, kCreation, *Added, 1);
      },
      [&] {
        FSessionManager->StatusMessage(
            FormatEngineText(u"The %s of the %s %s did not complete", {u"creation", u"trigger", Name}), false);
        try {
          ReleaseLocked(FLockedManager);
        } catch (...) {
          // The creation's own failure is on its way; a lock that will not go
          // is given up with the lock file's close.
          NoteDroppedError("TVODLocalDatabaseManager::EndCreateTrigger");
        }
        if (FSchemaUpdateRunning) {
          FSchemaUpdateRunning = false;
          FCatalogManager->CancelUpdate();
        }
      });
}

void TVODLocalDatabaseManager::CancelCreateTrigger(TVODVirtualTable* ExistingTable, TVODTrigger* NewTrigger) {
  (void)ExistingTable;
  std::unique_ptr<TVODTrigger> Owned = TakePending(FPendingObjects, NewTrigger);
  // A trigger that was already added or cancelled is no longer pending, and then no message is
  // sent; lock and update are looked at in any case.
  if (Owned) Message(*FSessionManager, kCreation, *Owned, -1);
  try {
    ReleaseLocked(FLockedManager);
  } catch (...) {
    // A cancel goes on to cancel the catalog's update whatever the lock does;
    // a lock that will not go is given up with the lock file's close.
    NoteDroppedError("TVODLocalDatabaseManager::CancelCreateTrigger");
  }
  if (FSchemaUpdateRunning) {
    FSchemaUpdateRunning = false;
    FCatalogManager->CancelUpdate();
  }
}

// Hands out the trigger itself for editing, with its table or view locked. On a failure
// CancelAlterTrigger gets whatever has been found so far: without a trigger it sends no message,
// without a lock or an update it skips that step.
TVODTrigger* TVODLocalDatabaseManager::BeginAlterTrigger(const std::u16string& TableName,
                                                         TVODVirtualTable*& ExistingTable,
                                                         const std::u16string& ExistingTriggerName) {
  const std::u16string Text = FormatEngineText(u"ALTER TRIGGER %s ON %s", {ExistingTriggerName, TableName});
  CheckOpen(Text);
  CheckNotReadOnly(Text);
  CheckNoTransaction(Text);
  FCatalogManager->BeginUpdate();
  FSchemaUpdateRunning = true;
  TVODTrigger* Trigger = nullptr;
  ExistingTable = nullptr;
  OrUndo(
      [&] {
        ExistingTable = FCatalog->FindVirtualTable(*FCatalog->DefaultSchema(), TableName,
                                                   FSessionManager->CurrentUser(), true, true);
        if (IsTemporary(*ExistingTable)) {
          FSchemaUpdateRunning = false;
          FCatalogManager->CancelUpdate();
        }
        // The name is looked up in the triggers of this one table, and an unknown name raises
        // before the start is announced.
        Trigger = static_cast<TVODTrigger*>(ExistingTable->Triggers().FindByName(ExistingTriggerName, true));
        Message(*FSessionManager, kAlteration, *Trigger, 0);
        FSessionManager->CheckConfigPrivilege(*ExistingTable, kPrivilegeAlter, Text);
        if (!FSessionManager->IsSystemUser()) Trigger->CheckSystemObject();
        if (TVODSchemaObjectManager* Manager = TriggerTableManager(*this, *ExistingTable)) {
          if (Manager->Opened() && Manager->UseCount() == 0) Manager->Close(true, true, true);
          Manager->LockObject(ltExclusive);
          FLockedManager = Manager;
        }
      },
      [&] { CancelAlterTrigger(ExistingTable, Trigger); });
  return Trigger;
}

void TVODLocalDatabaseManager::EndAlterTrigger(TVODVirtualTable* ExistingTable, TVODTrigger* ExistingTrigger) {
  OrUndo(
      [&] {
        ReleaseLocked(FLockedManager);
        // The trigger was edited in place, without an Add or Remove on the list, so what the list
        // derives from its triggers has to be set up again by hand.
        ExistingTable->Triggers().SetupTriggerInformation();
        // The manager of a table or a view is given up, so that the next use sees the altered
        // trigger and not what was prepared from the old one.
        if (auto* Base = dynamic_cast<TVODBaseTable*>(ExistingTable)) ReleaseTableManager(*Base);
        else if (auto* View = dynamic_cast<TVODView*>(ExistingTable)) FViewManagers->Remove(*View);
        if (FSchemaUpdateRunning) {
          FCatalogManager->EndUpdate();
          FSchemaUpdateRunning = false;
        }
        Message(*FSessionManager, kAlteration, *ExistingTrigger, 1);
      },
      [&] { CancelAlterTrigger(ExistingTable, ExistingTrigger); });
}

void TVODLocalDatabaseManager::CancelAlterTrigger(TVODVirtualTable* ExistingTable, TVODTrigger* ExistingTrigger) {
  (void)ExistingTable;
  // The trigger may be null when Begin failed before finding it. The lock and the update are then
  // still given back below.
  if (ExistingTrigger != nullptr) Message(*FSessionManager, kAlteration, *ExistingTrigger, -1);
  try {
    ReleaseLocked(FLockedManager);
  } catch (...) {
    // A cancel goes on to cancel the catalog's update whatever the lock does;
    // a lock that will not go is given up with the lock file's close.
    NoteDroppedError("TVODLocalDatabaseManager::CancelAlterTrigger");
  }
  if (FSchemaUpdateRunning) {
    FSchemaUpdateRunning = false;
    FCatalogManager->CancelUpdate();
  }
}

void TVODLocalDatabaseManager::DropTrigger(const std::u16string& TableName, const std::u16string& TriggerName) {
  std::unique_ptr<TVODConfigObject> Removed;
  TChange Change(*this, FormatEngineText(u"DROP TRIGGER %s FROM %s", {TriggerName, TableName}));
  // Checked before Start, so a refusal inside a transaction raises its error without a start or a
  // failure message.
  CheckNoTransaction(Change.Text);
  TVODVirtualTable* Table =
      FCatalog->FindVirtualTable(*FCatalog->DefaultSchema(), TableName, FSessionManager->CurrentUser(), true, true);
  if (IsTemporary(*Table)) Change.NotInFile();
  auto* Trigger = static_cast<TVODTrigger*>(Table->Triggers().FindByName(TriggerName, true));
  Change.Start(kDrop, *Trigger);
  Change.CheckPrivilege(*Table, kPrivilegeDrop);
  Change.CheckSystem(*Trigger);
  Trigger->CheckDependencies(u"dropped");
  // Both branches do the same removal; the difference is the exclusive lock, which can be taken
  // only where there is a manager.
  if (TVODSchemaObjectManager* Manager = TriggerTableManager(*this, *Table)) {
    TExclusive Lock(*Manager);
    Removed = Table->Triggers().Remove(Trigger);
  } else {
    Removed = Table->Triggers().Remove(Trigger);
  }
  // Comes after the lock has been released at the end of its block, and lets the next use of the
  // table start without the trigger.
  if (auto* Base = dynamic_cast<TVODBaseTable*>(Table)) ReleaseTableManager(*Base);
  Change.End();
}

// Only the catalog entry changes. The lock covers just the moment in which the name is set, and
// the commit follows after it.
void TVODLocalDatabaseManager::RenameTrigger(const std::u16string& TableName, const std::u16string& ExistingTriggerName,
                                             const std::u16string& NewTriggerName) {
  TChange Change(*this,
                 FormatEngineText(u"RENAME TRIGGER %s ON %s TO %s", {ExistingTriggerName, TableName, NewTriggerName}));
  CheckNoTransaction(Change.Text);
  TVODVirtualTable* Table =
      FCatalog->FindVirtualTable(*FCatalog->DefaultSchema(), TableName, FSessionManager->CurrentUser(), true, true);
  if (IsTemporary(*Table)) Change.NotInFile();
  auto* Trigger = static_cast<TVODTrigger*>(Table->Triggers().FindByName(ExistingTriggerName, true));
  Change.Start(kRename, *Trigger);
  Change.CheckPrivilege(*Table, kPrivilegeAlter);
  Change.CheckSystem(*Trigger);
  // Compared within the triggers of this table and before the lock, so a refused name leaves
  // everything as it was.
  Table->Triggers().CheckRename(*Trigger, NewTriggerName);
  if (TVODSchemaObjectManager* Manager = TriggerTableManager(*this, *Table)) {
    TExclusive Lock(*Manager);
    Trigger->SetName(NewTriggerName);
  } else {
    Trigger->SetName(NewTriggerName);
  }
  Change.End();
}

namespace {

// ENABLE and DISABLE change only this session's catalog in memory.
void SwitchTriggers(TVODLocalDatabaseManager& Db, const std::u16string& Text, const std::u16string& TableName,
                    const std::u16string* TriggerName, bool Enable) {
  // Opens a read and no update, so nothing is written and other sessions go on with their own
  // setting. A database that is open for reading only is not refused here.
  Db.CheckOpen(Text);
  TVODLocalSessionManager& Session = *Db.SessionManager();
  Db.CatalogManager()->BeginRead();
  // The triggers are collected first and switched together once every check has passed; a missing
  // right or an unknown name leaves them all as they were.
  std::vector<TVODTrigger*> Switched;
  OrUndo(
      [&] {
        TVODCatalog& Catalog = *Db.Catalog();
        TVODVirtualTable* Table =
            Catalog.FindVirtualTable(*Catalog.DefaultSchema(), TableName, Session.CurrentUser(), true, true);
        TVODTrigger* One = nullptr;
        // Null stands for the form without a trigger name, which takes in each trigger of the
        // table. A name that is given has to exist.
        if (TriggerName != nullptr) One = static_cast<TVODTrigger*>(Table->Triggers().FindByName(*TriggerName, true));
        Session.CheckConfigPrivilege(*Table, kPrivilegeAlter, Text);
        // With a name the trigger itself is checked, without one the table. The cast gives both
        // branches of the condition a common type.
        if (!Session.IsSystemUser()) (One != nullptr ? static_cast<TVODConfigObject*>(One) : Table)->CheckSystemObject();
        if (One != nullptr) {
          Switched.push_back(One);
        } else {
          for (int32_t i = 0; i < Table->Triggers().Count(); ++i) Switched.push_back(Table->Triggers().Trigger(i));
        }
        for (TVODTrigger* Trigger : Switched) Trigger->SetEnabled(Enable);
      },
      [&] { Db.CatalogManager()->EndRead(); });
  Db.CatalogManager()->EndRead();
  // The messages go out after the read has ended, one for each trigger. A table without triggers
  // therefore gives none.
  for (TVODTrigger* Trigger : Switched)
    Session.StatusMessage(FormatEngineText(u"The %s %s was %s successfully",
                                           {Trigger->GetTypeName(), Trigger->Name(),
                                            Enable ? u"enabled" : u"disabled"}),
                          false);
}

}  // namespace

void TVODLocalDatabaseManager::EnableTrigger(const std::u16string& TableName, const std::u16string& TriggerName) {
  SwitchTriggers(*this, FormatEngineText(u"ENABLE TRIGGER %s ON %s", {TriggerName, TableName}), TableName,
                 &TriggerName, true);
}
void TVODLocalDatabaseManager::DisableTrigger(const std::u16string& TableName, const std::u16string& TriggerName) {
  SwitchTriggers(*this, FormatEngineText(u"DISABLE TRIGGER %s ON %s", {TriggerName, TableName}), TableName,
                 &TriggerName, false);
}
void TVODLocalDatabaseManager::EnableTriggers(const std::u16string& TableName) {
  SwitchTriggers(*this, FormatEngineText(u"ENABLE TRIGGERS ON %s", {TableName}), TableName, nullptr, true);
}
void TVODLocalDatabaseManager::DisableTriggers(const std::u16string& TableName) {
  SwitchTriggers(*this, FormatEngineText(u"DISABLE TRIGGERS ON %s", {TableName}), TableName, nullptr, false);
}

// ===================================================== grant and revoke

namespace {

// Changes one privilege of a user or role on one catalog object, for administrators only. GRANT
// and REVOKE differ in the words and in a single call. For the privilege All on Items and the user
// Clerk the statement text is "GRANT All ON Items TO Clerk" or "REVOKE All ON Items FROM Clerk".
void ChangePrivilege(TVODLocalDatabaseManager& Db, bool Grant, const std::u16string& AuthorizationName,
                     const std::u16string& ObjectName, TVODLocalDatabaseManager::TVODPrivilegedCatalogObjectType Type,
                     int32_t Privilege) {
  TVODLocalSessionManager& Session = *Db.SessionManager();
  const std::u16string PrivilegeName = GetPrivilegeName(Privilege);
  const std::u16string Text = FormatEngineText(Grant ? u"GRANT %s ON %s TO %s" : u"REVOKE %s ON %s FROM %s",
                                               {PrivilegeName, ObjectName, AuthorizationName});
  Db.CheckOpen(Text);
  Session.CheckAdministrator(Text);
  Db.CheckNotReadOnly(Text);
  TVODConfigObjectManager& Config = *Session.ConfigManager();
  // Keeps the configuration open for reading until the function ends, because Grantee points into
  // it while the catalog is being changed.
  TVODReadScope Read(Config);
  // Start is not called on it, so it runs the update without any message; the texts for privileges
  // have another shape and are sent below.
  TChange Change(Db, Text);
  TVODConfig& Cfg = *Session.Config();
  // Users are tried first, so a user comes before a role of the same name. Only the second lookup
  // raises, so a name that is neither ends there.
  TVODConfigObject* Grantee = Cfg.Users().FindByName(AuthorizationName, false);
  if (Grantee == nullptr) Grantee = Cfg.Roles().FindByName(AuthorizationName, true);
  TVODSchema& Schema = *Db.Catalog()->DefaultSchema();
  TVODPrivilegedCatalogObjects* List = nullptr;
  // The object type decides which list the name is looked up in, so a view named in a statement
  // about tables is not found.
  switch (Type) {
    case TVODLocalDatabaseManager::otTable:
      List = &Schema.Tables();
      break;
    case TVODLocalDatabaseManager::otView:
      List = &Schema.Views();
      break;
    case TVODLocalDatabaseManager::otProcedure:
      List = &Schema.Procedures();
      break;
    case TVODLocalDatabaseManager::otFunction:
      List = &Schema.Functions();
      break;
  }
  auto* Object = static_cast<TVODPrivilegedConfigObject*>(List->FindByName(ObjectName, true));
  // Fills the five places that the start and the failure text have in common. The start of a grant
  // reads "Granting the privilege All on the table Items...".
  auto Say = [&](const char16_t* Template, const char16_t* Word) {
    Session.StatusMessage(FormatEngineText(Template, {Word, u"privilege", PrivilegeName, Object->GetTypeName(),
                                                      Object->Name()}),
                          false);
  };
  Say(u"%s the %s %s on the %s %s...", Grant ? u"Granting" : u"Revoking");
  try {
    if (!Session.IsSystemUser()) Object->CheckSystemObject();
    auto* To = static_cast<TVODAuthorization*>(Grantee);
    if (Grant) Object->GrantPrivilege(Session.CurrentUser(), To, Privilege);
    else Object->RevokePrivilege(To, Privilege);
    // Inside the try block, so a catalog that could not be written is reported as a failed grant
    // or revoke too.
    Change.End();
  } catch (...) {
    try {
      Say(u"The %s of the %s %s on the %s %s did not complete", Grant ? u"grant" : u"revoke");
    } catch (...) {
      // The grant's own failure is on its way; the status line is all that is
      // lost.
      NoteDroppedError("ChangePrivilege");
    }
    throw;
  }
  // Does not use Say, because here the verb comes after the privilege's name and not at the front.
  // It stands outside the try block: an error while sending it is not reported as a failed grant.
  Session.StatusMessage(FormatEngineText(u"The %s %s was %s successfully on the %s %s",
                                         {u"privilege", PrivilegeName, Grant ? u"granted" : u"revoked",
                                          Object->GetTypeName(), Object->Name()}),
                        false);
}

}  // namespace

void TVODLocalDatabaseManager::GrantPrivilege(const std::u16string& AuthorizationName,
                                              const std::u16string& ObjectName,
                                              TVODPrivilegedCatalogObjectType ObjectType, int32_t PrivilegeToGrant) {
  ChangePrivilege(*this, true, AuthorizationName, ObjectName, ObjectType, PrivilegeToGrant);
}

void TVODLocalDatabaseManager::RevokePrivilege(const std::u16string& AuthorizationName,
                                               const std::u16string& ObjectName,
                                               TVODPrivilegedCatalogObjectType ObjectType, int32_t PrivilegeToRevoke) {
  ChangePrivilege(*this, false, AuthorizationName, ObjectName, ObjectType, PrivilegeToRevoke);
}
