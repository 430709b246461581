/*
 * Gives typed access to the configuration's collections, and creates, finds and closes objects in
 * them. The root's lists are reached through a dynamic_cast, so a missing list or one of another
 * class comes out as null, and the functions here test for that before using it. The creation
 * functions name an object before adding it, and the finders later look for the same literal
 * names, so the two must be changed together.
 */
#include "engine/catalog/config_collections.h"

#include "engine/catalog/vod_config.h"

TVODModules* ConfigModules(TVODConfig& Config) { return dynamic_cast<TVODModules*>(Config.Modules()); }
TVODTextFilters* ConfigTextFilters(TVODConfig& Config) { return dynamic_cast<TVODTextFilters*>(Config.TextFilters()); }
TVODWordGenerators* ConfigWordGenerators(TVODConfig& Config) {
  return dynamic_cast<TVODWordGenerators*>(Config.WordGenerators());
}
TVODMigrators* ConfigMigrators(TVODConfig& Config) { return dynamic_cast<TVODMigrators*>(Config.Migrators()); }
TVODDatabaseContainers* ConfigDatabases(TVODConfig& Config) {
  return dynamic_cast<TVODDatabaseContainers*>(Config.Databases());
}
TVODJobs* ConfigJobs(TVODConfig& Config) { return dynamic_cast<TVODJobs*>(Config.Jobs()); }
TVODStores* ConfigStores(TVODConfig& Config) { return dynamic_cast<TVODStores*>(Config.Stores()); }

TVODWordGenerator* CreateDefaultWordGenerator(TVODConfig& Config) {
  TVODWordGenerators* Generators = ConfigWordGenerators(Config);
  if (Generators == nullptr) return nullptr;
  std::unique_ptr<TVODConfigObject> Generator = Generators->GetNewObject();
  Generator->SetName(u"Default");
  Generator->SetDescription(u"Default Word Generator");
  // From here on the base SetModified ignores changes to this object, as it does for every system
  // object.
  Generator->SetSystemObject(true);
  // The cast holds because the object came from this same list's GetNewObject. The list owns it
  // from now on.
  return static_cast<TVODWordGenerator*>(Generators->Add(std::move(Generator)));
}

void CreateBuiltInDatabases(TVODConfig& Config) {
  TVODDatabaseContainers* Databases = ConfigDatabases(Config);
  if (Databases == nullptr) return;
  TVODUser* System = Config.SystemUser();
  // Takes a database through the steps both built-in ones share and returns the pointer the list
  // owns, for the settings that differ.
  auto Make = [&](const char16_t* Name, const char16_t* Description) {
    std::unique_ptr<TVODConfigObject> Member = Databases->GetNewObject(System);
    Member->SetName(Name);
    Member->SetDescription(Description);
    Member->SetSystemObject(true);
    // Member is empty after the move, so the remaining settings go through the pointer that Add
    // returns.
    auto* Database = static_cast<TVODDatabaseContainer*>(Databases->Add(std::move(Member)));
    Database->SetSessionIsolation(true);
    Database->GrantDefaultPrivileges();
    return Database;
  };
  TVODDatabaseContainer* ConfigDb = Make(u"Configuration", u"Configuration Database");
  ConfigDb->SetReadOnly(true);
  ConfigDb->GrantPrivilege(System, Config.PublicRole(), kPrivilegeSelect);
  TVODDatabaseContainer* CacheDb = Make(u"__Cursor__Cache", u"Cached Cursors Database");
  CacheDb->GrantAllPrivileges(System, Config.PublicRole());
}

namespace {
// A missing list, an unknown name and a member of another class all give null.
template <typename T>
T* Find(TVODConfigObjects* List, const char16_t* Name) {
  return List != nullptr ? dynamic_cast<T*>(List->FindByName(Name, false)) : nullptr;
}
}  // namespace

TVODWordGenerator* DefaultWordGenerator(TVODConfig& Config) {
  return Find<TVODWordGenerator>(Config.WordGenerators(), u"Default");
}
TVODDatabaseContainer* ConfigDatabase(TVODConfig& Config) {
  return Find<TVODDatabaseContainer>(Config.Databases(), u"Configuration");
}
TVODDatabaseContainer* CacheDatabase(TVODConfig& Config) {
  return Find<TVODDatabaseContainer>(Config.Databases(), u"__Cursor__Cache");
}

// The order matters: handles opened from a library must be closed while it is still loaded, so the
// libraries go last. A null collection skips only its own step.
void CloseConfigModules(TVODConfig& Config) {
  if (TVODTextFilters* Filters = ConfigTextFilters(Config)) Filters->CloseModules();
  if (TVODWordGenerators* Generators = ConfigWordGenerators(Config)) Generators->CloseModules();
  if (TVODModules* Modules = ConfigModules(Config)) Modules->UnloadAllModules();
}
