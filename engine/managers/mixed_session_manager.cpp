/*
 * Chooses the manager for a store by its type: a remote store gets a mixed manager tied to this
 * session, and the base class handles the others.
 */
#include "engine/managers/mixed_session_manager.h"

#include "engine/catalog/stores.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/managers/base/handle_managers.h"
#include "engine/managers/mixed_store_manager.h"

std::unique_ptr<TVODStoreManager> TVODMixedSessionManager::CreateStoreManager(TVODStore& Store) {
  if (Store.StoreType() != kStoreRemote) return TVODLocalSessionManager::CreateStoreManager(Store);
  TVODFileManager& Files = EngineManager()->GetFileManagerForStore(Settings().LargeFileSupport());
  return std::make_unique<TVODMixedStoreManager>(&Store, this, &Files);
}
