#include "engine/managers/mixed_session_manager.h"

#include "engine/catalog/stores.h"
#include "engine/managers/base/handle_managers.h"

std::unique_ptr<TVODStoreManager> TVODMixedSessionManager::CreateStoreManager(TVODStore& Store) {
  if (Store.StoreType() == kStoreRemote)
    ObjectError(Store, u"Remote stores are not available in this session");
  return TVODLocalSessionManager::CreateStoreManager(Store);
}
