#pragma once

// The session the dataset components open: a local session whose only
// difference is how it opens remote stores. A remote store is served by a
// mixed store manager that forwards every file operation to the store on
// its server through a remote session (made by the engine manager's remote
// session factory; without one, opening it is refused with 1306).

#include <memory>

#include "engine/managers/base/handle_managers.h"
#include "engine/managers/local_session_manager.h"

class TVODMixedSessionManager : public TVODLocalSessionManager {
 public:
  using TVODLocalSessionManager::TVODLocalSessionManager;
  std::unique_ptr<TVODStoreManager> CreateStoreManager(TVODStore& Store) override;
};
