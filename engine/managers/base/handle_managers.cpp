/*
 * Supplies the base behaviour of the handle objects: open flags, the release of dependent objects
 * before the cursors they may hold, and parameters built on demand.
 */
#include "engine/managers/base/handle_managers.h"

#include "engine/foundation/values.h"
#include "engine/rows/cursor.h"

TVODDatabaseManager::TVODDatabaseManager() = default;

TVODDatabaseManager::~TVODDatabaseManager() {
  // Same order as Close: whatever still holds a cursor goes before it.
  FScriptManagers.FreeObjects();
  FProcedureManagers.FreeObjects();
  FStatementManagers.FreeObjects();
  FCursors.FreeObjects();
}

void TVODDatabaseManager::Open(TVODLockType /*DatabaseLockType*/) { FOpened = true; }

void TVODDatabaseManager::Close(bool /*ForceClose*/) {
  FOpened = false;
  FScriptManagers.FreeObjects();
  FProcedureManagers.FreeObjects();
  FStatementManagers.FreeObjects();
  FCursors.FreeObjects();
}

void TVODStoreManager::Open(TVODLockType /*StoreLockType*/) { FOpened = true; }

void TVODStoreManager::Close(bool /*ForceClose*/) { FOpened = false; }

TVODPreparedManager::~TVODPreparedManager() = default;

// Later calls return the same object. CreateParamValues must not return null, since its result is
// dereferenced at once.
TVODParamValues& TVODPreparedManager::ParamValues() {
  if (!FParamValues) FParamValues = CreateParamValues();
  return *FParamValues;
}
