// The data module's engine sessions, which a test may put on a file layer
// of its choosing.

#include "core/company/data_module.h"
#include "engine/catalog/databases.h"
#include "engine/managers/local_session_manager.h"

namespace {

class TDmSessionManager : public TVODLocalSessionManager {
 public:
  TDmSessionManager(TVODEngineManager* Engine, TVODFileManager* Files)
      : TVODLocalSessionManager(Engine, false, true), FFiles(Files) {}
  TVODFileManager& GetFileManagerForDatabase(TVODDatabaseContainer& Database) override {
    // The in-memory work tables keep the engine's own memory files.
    if (!Database.SystemObject() && !Database.InMemory()) return *FFiles;
    return TVODLocalSessionManager::GetFileManagerForDatabase(Database);
  }

 private:
  TVODFileManager* FFiles;
};

}  // namespace

TVODLocalSessionManager* TDmSession::CreateLocalSessionManager(TVODEngineManager* Engine) {
  if (DatabaseFiles == nullptr) return TVODSession::CreateLocalSessionManager(Engine);
  return new TDmSessionManager(Engine, DatabaseFiles);
}
