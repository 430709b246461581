#pragma once

// The run-time manager of one schema object (table, view, routine) of an
// open database, and the registry that finds, opens and closes them.
//
// A manager counts the uses of its object; the first open really opens it
// (files, compiled expressions), the last close closes it unless the
// manager is kept open (KeepTablesOpen), in which case it keeps its files
// and its shared table lock and is only uninitialized. Open and Close guard
// against nesting (a trigger that opens the table it runs on).
//
// Ownership: the registry owns its managers; a schema object remembers its
// manager's handle (ManagerHandle), 0 for none. Every manager belongs to one
// database of one session and runs on that session's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/lockable.h"
#include "engine/foundation/handles.h"
#include "engine/storage/manager_services.h"

class TVODPrivilegedSchemaObject;

class TVODSchemaObjectManager : public TVODHandleObject {
 public:
  TVODSchemaObjectManager(TVODLocalDatabase& OwnerDatabaseManager, TVODPrivilegedSchemaObject& SchemaObjectToManage);
  ~TVODSchemaObjectManager() override;
  TVODSchemaObjectManager(const TVODSchemaObjectManager&) = delete;
  TVODSchemaObjectManager& operator=(const TVODSchemaObjectManager&) = delete;

  TVODLocalDatabase& DatabaseManager() const { return *FDatabaseManager; }
  TVODLocalSession& SessionManager() const { return FDatabaseManager->Session(); }
  TVODLocalEvaluator& Evaluator() const { return FDatabaseManager->Evaluator(); }
  TVODPrivilegedSchemaObject& SchemaObject() const { return *FSchemaObject; }
  bool Initialized() const { return FInitialized; }
  bool Opened() const { return FOpened; }
  bool Opening() const { return FOpening; }
  bool Closing() const { return FClosing; }
  int32_t UseCount() const { return FUseCount; }
  bool KeepOpen() const { return FKeepOpen; }
  void SetKeepOpen(bool Value) { FKeepOpen = Value; }

  virtual bool CanKeepOpen() { return false; }
  virtual void OpenObject() {}
  virtual void ReopenObject() {}
  virtual void OpenReferencedObjects() {}
  virtual void InitializeObject() {}
  virtual void UninitializeObject() {}
  virtual void CloseReferencedObjects() {}
  virtual void CloseObject() {}
  virtual void CloseForRemoval();

  void Open(bool OpenReferenced);
  void Close(bool ForceClose, bool CloseReferenced, bool UnlockAfterClose);

  // True when a new lock was taken. An exclusive lock asked while this
  // kept-open manager still holds its shared lock drops that first, so the
  // session does not wait on itself.
  bool LockObject(TVODLockType LockType);
  void UnlockObject(TVODLockType LockType);
  TVODLockStates LockState() const;
  bool ExclusivelyLocked() const { return LockState().Contains(lsExclusiveLocked); }

  // 503 unless the current user holds the privilege (0 Select .. 10 Execute).
  void CheckObjectPrivilege(int32_t Privilege, const std::u16string& OperationName);

  void SaveKeepOpen() { FLastKeepOpen = FKeepOpen; }
  void RestoreKeepOpen() { FKeepOpen = FLastKeepOpen; }

 private:
  TVODLocalDatabase* FDatabaseManager;
  TVODPrivilegedSchemaObject* FSchemaObject;
  bool FInitialized = false;
  bool FOpened = false;
  bool FOpening = false;
  bool FClosing = false;
  int32_t FUseCount = 0;
  int32_t FRefOpenCount = 0;
  bool FKeepOpen = false;
  bool FLastKeepOpen = false;
};

class TVODSchemaObjectManagers {
 public:
  explicit TVODSchemaObjectManagers(TVODLocalDatabase& OwnerDatabaseManager);
  virtual ~TVODSchemaObjectManagers();
  TVODSchemaObjectManagers(const TVODSchemaObjectManagers&) = delete;
  TVODSchemaObjectManagers& operator=(const TVODSchemaObjectManagers&) = delete;

  virtual std::unique_ptr<TVODSchemaObjectManager> CreateManager(TVODLocalDatabase& OwnerDatabaseManager,
                                                                 TVODPrivilegedSchemaObject& SchemaObject) = 0;
  virtual int32_t GetMaximumManagers() { return 4096; }

  TVODLocalDatabase& DatabaseManager() const { return *FDatabaseManager; }
  int32_t Count() const { return Managers().NumObjects(); }

  // The object's manager; a new, closed and unlocked one when asked to create.
  TVODSchemaObjectManager* Get(TVODPrivilegedSchemaObject& SchemaObject, bool CreateIfNotFound);
  // Locks and opens; a manager that nobody uses is removed again on failure.
  TVODSchemaObjectManager* Open(TVODPrivilegedSchemaObject& SchemaObject, TVODLockType LockType);
  void Remove(TVODPrivilegedSchemaObject& SchemaObject);
  void CloseAllUnused();
  void CloseAll();
  void RemoveAllUnused();
  void FreeManagers();
  bool NextManager(int32_t& Handle, TVODSchemaObjectManager*& Manager) const;

 private:
  TVODHandleObjects& Managers() const;

  TVODLocalDatabase* FDatabaseManager;
  mutable std::unique_ptr<TVODHandleObjects> FManagers;
};
