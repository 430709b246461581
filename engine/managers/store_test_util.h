/*
 * Lets a test register a local store in the configuration and open it with a shared lock.
 */
#pragma once

// Stores for the managers' tests.

#include <string>

#include "engine/catalog/stores.h"
#include "engine/managers/local_store_manager.h"
#include "engine/managers/test_managers_util.h"

namespace managers_test {

inline void AddStore(TVODLocalSessionManager& Session, const std::u16string& Name, const std::u16string& Path) {
  UpdateConfig(Session, [&](TVODConfig& Config) {
    auto* Stores = static_cast<TVODPrivilegedConfigObjects*>(Config.Stores());
    std::unique_ptr<TVODConfigObject> Member = Stores->GetNewObject(Session.CurrentUser());
    auto* Store = static_cast<TVODStore*>(Member.get());
    Store->SetName(Name);
    Store->SetStoreType(kStoreLocal);
    Store->SetPath(Path);
    // Add takes over the object, but Store still points to it and is used once more for the
    // grants. Name, type and path are set before the object joins the list.
    Stores->Add(std::move(Member));
    Store->GrantDefaultPrivileges();
  });
}

inline TVODLocalStoreManager* OpenStore(TVODLocalSessionManager& Session, const std::u16string& Name) {
  return static_cast<TVODLocalStoreManager*>(Session.OpenStore(Name, ltShared, false));
}

}  // namespace managers_test
