// SET MIGRATOR ... USING: the session keeps the values given with the
// migrator and gives them to the migrator's module parameters by name.

#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"
#include "engine/managers/local_session_manager.h"

void TVODLocalSessionManager::SetMigrator(const std::u16string& MigratorName,
                                          std::unique_ptr<TVODParamValues> Params) {
  // The name is checked (and the status reported) first: a refused name
  // leaves the migrator and its values as they were.
  SetMigrator(MigratorName);
  FMigratorParams = MigratorName.empty() ? nullptr : std::shared_ptr<TVODParamValues>(std::move(Params));
}

void TVODLocalSessionManager::AssignMigratorParams(TVODParamValues& ModuleParams) const {
  if (FMigratorParams == nullptr) return;
  for (int32_t i = 0; i < ModuleParams.Count(); ++i) {
    TVODParamValue* Target = ModuleParams.Params(i);
    for (int32_t j = 0; j < FMigratorParams->Count(); ++j) {
      TVODParamValue* Given = FMigratorParams->Params(j);
      if (!SameTextIgnoreCase(Given->Name(), Target->Name())) continue;
      Target->Assign(*Given);
      break;
    }
  }
}
