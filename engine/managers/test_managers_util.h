#pragma once

// Engines, sessions and databases for the managers' tests.

#include <functional>
#include <memory>
#include <string>

#include "engine/catalog/databases.h"
#include "engine/catalog/vod_config.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace managers_test {

// An engine whose new passwords hash with one round, so log-ins are cheap.
inline std::unique_ptr<TVODEngineManager> NewEngine() {
  auto Engine = std::make_unique<TVODEngineManager>();
  Engine->Settings().SetPasswordIterations(1);
  return Engine;
}

struct SessionOptions {
  std::u16string ConfigPath;
  bool ConfigMemory = false;
  bool Isolation = false;
  std::u16string Name = u"Session";
};

// Owned by the engine's session registry, which frees it with the engine.
inline TVODLocalSessionManager* NewSession(TVODEngineManager& Engine, const SessionOptions& Options) {
  auto* Session = new TVODLocalSessionManager(&Engine, false, true);
  Session->Settings().SetConfigPath(Options.ConfigPath);
  Session->Settings().SetConfigMemory(Options.ConfigMemory);
  Session->Settings().SetConfigMemorySessionIsolation(Options.Isolation);
  return Session;
}

inline void OpenAndLogin(TVODLocalSessionManager& Session, const std::u16string& Name = u"Session") {
  Session.Open(u"qvs", Name, u"");
  Session.Login(u"Administrator", u"ZorvaNight");
}

// Runs Change on the configuration inside one update.
inline void UpdateConfig(TVODLocalSessionManager& Session, const std::function<void(TVODConfig&)>& Change) {
  Session.ConfigManager()->BeginUpdate();
  try {
    Change(*Session.Config());
  } catch (...) {
    Session.ConfigManager()->CancelUpdate();
    throw;
  }
  Session.ConfigManager()->EndUpdate();
}

inline void AddDatabase(TVODLocalSessionManager& Session, const std::u16string& Name, const std::u16string& Path,
                        bool InMemory = false, bool Isolation = false) {
  UpdateConfig(Session, [&](TVODConfig& Config) {
    auto* Databases = static_cast<TVODDatabaseContainers*>(Config.Databases());
    std::unique_ptr<TVODConfigObject> Member = Databases->GetNewObject(Session.CurrentUser());
    auto* Database = static_cast<TVODDatabaseContainer*>(Member.get());
    Database->SetName(Name);
    Database->SetPath(Path);
    Database->SetInMemory(InMemory);
    Database->SetSessionIsolation(Isolation);
    Databases->Add(std::move(Member));
  });
}

// The full text of what Work raises; empty when it raises nothing.
inline std::string ErrorOf(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const Exception& Error) {
    return ToUtf8(Error.Message());
  }
  return {};
}

}  // namespace managers_test
