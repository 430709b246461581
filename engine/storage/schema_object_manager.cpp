/*
 * Keeps one manager per schema object and runs its open and close by use count, under locks from
 * the database's lock manager. The registry finds a manager through the handle stored on the
 * object, or creates it, then takes the lock and opens it; the manager calls the object's open,
 * initialize and reference steps and their counterparts. A manager whose count falls to zero is
 * uninitialized but stays open while FKeepOpen is set, so a later Open can reuse it. Each counted
 * Open needs a matching Close, unless a forced Close resets the count.
 */
#include "engine/storage/schema_object_manager.h"

#include <vector>

#include "engine/catalog/tables.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/managers/base/lock_manager.h"

namespace {

// Clears a flag when the scope ends, whatever happens.
struct TFlagScope {
  bool& Flag;
  explicit TFlagScope(bool& F) : Flag(F) { Flag = true; }
  ~TFlagScope() { Flag = false; }
};

}  // namespace

TVODSchemaObjectManager::TVODSchemaObjectManager(TVODLocalDatabase& OwnerDatabaseManager,
                                                 TVODPrivilegedSchemaObject& SchemaObjectToManage)
    : FDatabaseManager(&OwnerDatabaseManager), FSchemaObject(&SchemaObjectToManage) {}

TVODSchemaObjectManager::~TVODSchemaObjectManager() = default;

void TVODSchemaObjectManager::CloseForRemoval() {
  FKeepOpen = false;
  Close(true, true, true);
}

// A call on an open but idle manager initializes it again, while one on a manager in use only adds
// to the counts and, if asked, opens the references once more. A nested call made while FOpening
// is set skips all this, so references that lead back here do not recurse without end.
void TVODSchemaObjectManager::Open(bool OpenReferenced) {
  if (!FOpening) {
    TFlagScope Guard(FOpening);
    if (!FOpened) {
      FKeepOpen = CanKeepOpen();
      try {
        OpenObject();
        FOpened = true;
        try {
          InitializeObject();
          FInitialized = true;
        } catch (...) {
          UninitializeObject();
          FInitialized = false;
          throw;
        }
      } catch (...) {
        try {
          CloseObject();
        } catch (...) {
          // The open's own failure is on its way; what will not close stays
          // to the database's close.
          NoteDroppedError("TVODSchemaObjectManager::Open");
        }
        FOpened = false;
        throw;
      }
    } else if (FUseCount == 0) {
      if (!FSchemaObject->ObjectState().Contains(osInTransaction)) {
        ReopenObject();
        // FKeepOpen can only be lowered here: once the object is found exclusively locked, the
        // close that brings the count to zero really closes it.
        FKeepOpen = FKeepOpen && !ExclusivelyLocked();
      }
      // Close clears FInitialized even when it leaves the object open, so an idle manager is
      // initialized anew. If that fails, the object itself stays open.
      if (!FInitialized) {
        try {
          InitializeObject();
          FInitialized = true;
        } catch (...) {
          UninitializeObject();
          FInitialized = false;
          throw;
        }
      }
    }
    if (OpenReferenced) {
      OpenReferencedObjects();
      ++FRefOpenCount;
    }
  }
  // Nested calls count too, but only once OpenObject has succeeded; until then FOpened is false.
  if (FOpened) ++FUseCount;
}

void TVODSchemaObjectManager::Close(bool ForceClose, bool CloseReferenced, bool UnlockAfterClose) {
  if (!FOpened) return;
  // The count drops before the FClosing test so that circular references balance. If A opens B and
  // B opens A again, A's count is 2: the caller's Close makes it 1, closing B closes A once more
  // and makes it 0, and that nested call returns at FClosing. The outer call then finds 0 below,
  // which is why references are closed before the count is tested.
  if (FUseCount > 0) --FUseCount;
  if (FClosing) return;
  TFlagScope Guard(FClosing);
  if (CloseReferenced && FRefOpenCount > 0) {
    --FRefOpenCount;
    CloseReferencedObjects();
  }
  if (ForceClose || FUseCount == 0) {
    // Clears the flag even if UninitializeObject throws, so the next Open initializes again.
    struct TUninit {
      bool& F;
      ~TUninit() { F = false; }
    } Uninit{FInitialized};
    UninitializeObject();
  }
  if (ForceClose || (FUseCount == 0 && !FKeepOpen)) {
    // Runs after CloseObject, whether it returns or throws: the lock is held until the close is
    // over, and the manager ends up closed with a count of zero either way.
    struct TFinish {
      TVODSchemaObjectManager& M;
      bool Unlock;
      ~TFinish() {
        if (Unlock) {
          try {
            if (M.ExclusivelyLocked())
              M.UnlockObject(ltExclusive);
            else
              M.UnlockObject(ltShared);
          } catch (...) {
            // Run from a destructor, which cannot raise; a lock that will not
            // go is given back with the lock file's close.
            NoteDroppedError("TVODSchemaObjectManager::Close");
          }
        }
        M.FUseCount = 0;
        M.FOpened = false;
      }
    } Finish{*this, UnlockAfterClose};
    CloseObject();
  }
}

TVODLockStates TVODSchemaObjectManager::LockState() const { return FSchemaObject->LockState(); }

bool TVODSchemaObjectManager::LockObject(TVODLockType LockType) {
  // False tells the registry's Open that there is no lock to give back.
  if (LockType == ltNone) return false;
  // An idle manager kept open can still hold its shared lock, because Close unlocks only when it
  // really closes. With a count above zero that lock is in use and stays.
  if (LockType == ltExclusive && FKeepOpen && FUseCount == 0 && LockState().Contains(lsSharedLocked))
    UnlockObject(ltShared);
  return FDatabaseManager->LockManager().LockObject(FSchemaObject, LockType, -1);
}

void TVODSchemaObjectManager::UnlockObject(TVODLockType LockType) {
  if (LockType == ltNone) return;
  FDatabaseManager->LockManager().UnlockObject(FSchemaObject, LockType);
}

void TVODSchemaObjectManager::CheckObjectPrivilege(int32_t Privilege, const std::u16string& OperationName) {
  SessionManager().CheckPrivilegedObject(*FSchemaObject, Privilege, OperationName);
}

void TVODLocalSession::CheckPrivilegedObject(TVODPrivilegedConfigObject& Object, int32_t Privilege,
                                             const std::u16string& OperationName) {
  CheckConfigPrivilege(Object, Privilege, OperationName);
}

// ============================================================ registry

TVODSchemaObjectManagers::TVODSchemaObjectManagers(TVODLocalDatabase& OwnerDatabaseManager)
    : FDatabaseManager(&OwnerDatabaseManager) {}

TVODSchemaObjectManagers::~TVODSchemaObjectManagers() { FreeManagers(); }

TVODHandleObjects& TVODSchemaObjectManagers::Managers() const {
  // The capacity is a virtual answer, so the container is made on first use.
  if (!FManagers)
    FManagers = std::make_unique<TVODHandleObjects>(
        const_cast<TVODSchemaObjectManagers*>(this)->GetMaximumManagers(), false);
  return *FManagers;
}

TVODSchemaObjectManager* TVODSchemaObjectManagers::Get(TVODPrivilegedSchemaObject& SchemaObject,
                                                       bool CreateIfNotFound) {
  const int32_t Handle = SchemaObject.ManagerHandle();
  // A handle the container does not know counts as no handle, and a new manager may be made.
  if (Handle != 0)
    if (TVODHandleObject* Found = Managers().FindObject(Handle))
      return static_cast<TVODSchemaObjectManager*>(Found);
  if (!CreateIfNotFound) return nullptr;
  std::unique_ptr<TVODSchemaObjectManager> Made = CreateManager(*FDatabaseManager, SchemaObject);
  Managers().AddObject(Made.get());
  SchemaObject.SetManagerHandle(Made->Handle());
  return Made.release();
}

TVODSchemaObjectManager* TVODSchemaObjectManagers::Open(TVODPrivilegedSchemaObject& SchemaObject,
                                                        TVODLockType LockType) {
  TVODSchemaObjectManager* Manager = Get(SchemaObject, true);
  try {
    // Met again during its own open, through a reference: it is only counted, without another
    // lock.
    if (Manager->Opening()) {
      Manager->Open(true);
    } else {
      const bool Locked = Manager->LockObject(LockType);
      try {
        Manager->Open(true);
      } catch (...) {
        // If the open failed early, FOpened is false and Close would return before its unlock, so
        // the lock is released here.
        if (Locked) Manager->UnlockObject(LockType);
        throw;
      }
    }
  } catch (...) {
    if (Manager->UseCount() == 0) Remove(SchemaObject);
    throw;
  }
  return Manager;
}

void TVODSchemaObjectManagers::Remove(TVODPrivilegedSchemaObject& SchemaObject) {
  const int32_t Handle = SchemaObject.ManagerHandle();
  if (Handle == 0) return;
  SchemaObject.SetManagerHandle(0);
  TVODHandleObject* Found = Managers().FindObject(Handle);
  if (Found == nullptr) return;
  // Owns the manager from here on, so it is deleted even if the close throws.
  std::unique_ptr<TVODSchemaObjectManager> Manager(static_cast<TVODSchemaObjectManager*>(Found));
  Managers().RemoveObject(Found);
  Manager->CloseForRemoval();
}

void TVODSchemaObjectManagers::CloseAllUnused() {
  int32_t Handle = 0;
  TVODSchemaObjectManager* Manager = nullptr;
  // The close is not forced: a manager with FKeepOpen set is uninitialized but stays open.
  while (NextManager(Handle, Manager))
    if (Manager->UseCount() == 0) Manager->Close(false, true, true);
}

void TVODSchemaObjectManagers::CloseAll() {
  int32_t Handle = 0;
  TVODSchemaObjectManager* Manager = nullptr;
  while (NextManager(Handle, Manager)) {
    Manager->SetKeepOpen(false);
    // Drops one use only; a manager with a count of 2 goes to 1 and stays open.
    Manager->Close(false, true, true);
  }
}

void TVODSchemaObjectManagers::RemoveAllUnused() {
  // Collected first, so that the container does not change while it is walked. Unused here means
  // not opened; an idle manager kept open is left alone.
  std::vector<TVODSchemaObjectManager*> Unused;
  int32_t Handle = 0;
  TVODSchemaObjectManager* Manager = nullptr;
  while (NextManager(Handle, Manager))
    if (!Manager->Opened()) Unused.push_back(Manager);
  for (TVODSchemaObjectManager* Each : Unused) {
    Each->SchemaObject().SetManagerHandle(0);
    std::unique_ptr<TVODSchemaObjectManager> Owned(Each);
    Managers().RemoveObject(Each);
    Owned->CloseForRemoval();
  }
}

void TVODSchemaObjectManagers::FreeManagers() {
  // Without this test, Managers() would create the container during destruction, when a virtual
  // call no longer reaches the derived class.
  if (!FManagers) return;
  std::vector<TVODSchemaObjectManager*> All;
  int32_t Handle = 0;
  TVODSchemaObjectManager* Manager = nullptr;
  while (NextManager(Handle, Manager)) All.push_back(Manager);
  for (TVODSchemaObjectManager* Each : All) {
    Managers().RemoveObject(Each);
    Each->SchemaObject().SetManagerHandle(0);
    delete Each;
  }
}

bool TVODSchemaObjectManagers::NextManager(int32_t& Handle, TVODSchemaObjectManager*& Manager) const {
  TVODHandleObject* Object = nullptr;
  if (!Managers().NextObject(Handle, Object)) return false;
  Manager = static_cast<TVODSchemaObjectManager*>(Object);
  return true;
}
