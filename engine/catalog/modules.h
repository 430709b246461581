#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/catalog/config_objects.h"
#include "engine/catalog/lockable.h"
#include "engine/foundation/memory_stream.h"

class TVODParamValues;
class TVODStringsList;
class TVODUser;

// Module types and the character-set answers of a module library.
inline constexpr int32_t kModuleExternalRoutines = 100;
inline constexpr int32_t kModuleTextFilter = 200;
inline constexpr int32_t kModuleWordGenerator = 300;
inline constexpr int32_t kModuleMigrator = 400;
// ModuleType of a library that cannot be loaded at all.
inline constexpr int32_t kModuleNotLoadable = 10;

// "External Routines", "Text Filter", "Word Generator", "Migrator"; empty
// for any other code.
std::u16string ModuleTypeText(int32_t ModuleType);
// "ANSI", "Unicode"; empty for any other value.
std::u16string CharacterSetText(int32_t CharacterSet);

// A loaded shared library. Closing is the destructor's: a library never
// outlives the object that opened it.
class TVODModuleLibrary {
 public:
  // Loads the library now (every symbol resolved, nothing exported to
  // other libraries). On failure Handle() is null and Error() tells why.
  explicit TVODModuleLibrary(const std::string& FileName);
  ~TVODModuleLibrary();
  TVODModuleLibrary(const TVODModuleLibrary&) = delete;
  TVODModuleLibrary& operator=(const TVODModuleLibrary&) = delete;

  bool Loaded() const { return FHandle != nullptr; }
  const std::u16string& Error() const { return FError; }
  // The export's address, or null with the loader's message in Error().
  void* Symbol(const char* Name);
  // Unloads now; the loader's message when that failed.
  std::u16string Close();

 private:
  void* FHandle = nullptr;
  std::u16string FError;
};

struct TVODModuleEntryPoints;

// An external module: a library a user registered with CREATE MODULE. It
// loads the library on demand, counts its users, checks its type and
// character set, binds the exports by name and calls them.
//
// Loading a library runs its code, so only administrators create modules
// (the managers check that); listing modules never loads them.
//
// Every answer a library gives is untrusted: lengths it hands back are
// checked before anything is read or allocated, and a failure is always
// reported, whatever the module handle.
class TVODModule : public TVODLockableConfigObject {
 public:
  explicit TVODModule(TVODConfig* OwnerConfig);
  ~TVODModule() override;

  const std::u16string& Path() const { return FPath; }
  void SetPath(std::u16string_view Value);
  // Path when absolute, else the configuration's folder followed by Path.
  std::u16string FullPath() const;
  int32_t LockSlot() const { return FLockSlot; }
  void SetLockSlot(int32_t Value);
  bool ModuleLoaded() const;
  int32_t ModuleInstanceCount() const { return FModuleInstanceCount; }
  bool ModuleSetup() const { return FModuleSetup; }
  const std::u16string& ModuleVersion() const { return FModuleVersion; }
  const std::u16string& ModuleDescription() const { return FModuleDescription; }
  const std::u16string& Text() const { return FText; }

  // Each reader loads the library for the question and releases it.
  int32_t ModuleType();
  std::u16string ModuleTypeName() { return ModuleTypeText(ModuleType()); }
  int32_t ModuleCharSet();
  std::u16string ModuleCharSetName() { return CharacterSetText(ModuleCharSet()); }
  // Loaded and exports "GetVODObjectNames".
  bool ObjectMigratorModule() const;

  // ----- use of the library
  // Takes one use; TypeOfModule 0 only loads.
  void LoadModule(int32_t TypeOfModule);
  void UnloadModule() { ReleaseModuleInstance(false); }
  // Frees the library whatever its use count.
  void ForceUnload() { ReleaseModuleInstance(true); }
  intptr_t OpenModule();
  void CloseModule(intptr_t& ModuleHandle);
  void CheckModuleType(int32_t TypeOfModule);
  void ValidateModule(int32_t TypeOfModule);
  void SetModuleCallbackFunction();

  // ----- calls of the entry points
  void CallRoutine(intptr_t ModuleHandle, const std::u16string& RoutineName, TVODParamValues& ParamValues);
  void CallTextFilter(intptr_t ModuleHandle, int32_t Collation, const std::u16string& FilterType,
                      const std::u16string& TextToFilter);
  void CallWordGenerator(intptr_t ModuleHandle, int32_t Collation, const std::u16string& Text, int32_t& Position,
                         std::u16string& Word, bool SearchWords);
  void CallGetParams(intptr_t ModuleHandle, TVODParamValues& ParamValues);
  void CallSetParams(intptr_t ModuleHandle, TVODParamValues& ParamValues);
  void CallGetObjectNames(intptr_t ModuleHandle, TVODStringsList& Names);
  void CallGetTableNames(intptr_t ModuleHandle, TVODStringsList& Names);
  void CallGetViewNames(intptr_t ModuleHandle, TVODStringsList& Names);
  void CallGetFunctionNames(intptr_t ModuleHandle, TVODStringsList& Names);
  void CallGetProcedureNames(intptr_t ModuleHandle, TVODStringsList& Names);
  void CallGetIndexNames(intptr_t ModuleHandle, const std::u16string& TableName, TVODStringsList& Names);
  void CallGetTriggerNames(intptr_t ModuleHandle, const std::u16string& TableName, TVODStringsList& Names);
  void CallGetCreateObjectStatement(intptr_t ModuleHandle, const std::u16string& ObjectName,
                                    const std::u16string& ObjectType, bool PostCreate, std::u16string& Statement);
  void CallGetCreateTableStatement(intptr_t ModuleHandle, const std::u16string& Name, std::u16string& Statement);
  void CallGetCreateViewStatement(intptr_t ModuleHandle, const std::u16string& Name, std::u16string& Statement);
  void CallGetCreateFunctionStatement(intptr_t ModuleHandle, const std::u16string& Name, std::u16string& Statement);
  void CallGetCreateProcedureStatement(intptr_t ModuleHandle, const std::u16string& Name,
                                       std::u16string& Statement);
  void CallGetCreateIndexStatement(intptr_t ModuleHandle, const std::u16string& TableName,
                                   const std::u16string& Name, std::u16string& Statement);
  void CallGetCreateTriggerStatement(intptr_t ModuleHandle, const std::u16string& TableName,
                                     const std::u16string& Name, std::u16string& Statement);
  void CallGetRowsToInsert(intptr_t ModuleHandle, const std::u16string& TableName, int32_t& RowsToInsert);
  void CallGetInsertStatement(intptr_t ModuleHandle, const std::u16string& TableName, std::u16string& Statement);

  // ----- errors (code 202)
  [[noreturn]] virtual void RaiseModuleError(const std::u16string& Detail) const;
  [[noreturn]] virtual void RaiseModuleLoadError(const std::u16string& OSError) const;
  [[noreturn]] virtual void RaiseModuleCallError(const std::u16string& CallName, const std::u16string& OSError) const;
  [[noreturn]] virtual void RaiseModuleExecutionError(const std::u16string& Message) const;
  [[noreturn]] virtual void RaiseModuleUnloadError(const std::u16string& Message) const;

  // ----- overrides
  std::u16string GetTypeName() const override { return u"module"; }
  void AssignID() override {}
  bool GetUseAttributes() const override { return false; }
  int64_t GetLockOffset(TVODLockType LockType) const override;
  int64_t GetLockRange(TVODLockType LockType) const override;
  int64_t GetMemorySize() const override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  void CollectDependencies() override;
  void PropagateRename(const std::u16string& NewName) override;
  void PropagateDrop() override;

 private:
  friend struct TVODModuleCaller;

  void AcquireModuleInstance();
  void ReleaseModuleInstance(bool Force);
  void BindCommonEntryPoints();
  void BindEntryPoints(int32_t TypeOfModule);
  bool UnicodeForm() const;
  [[noreturn]] void RaiseMissingEntry(const char* Name) const;
  // The module's own message for a failed call. A failure on handle 0 is
  // reported too (never taken for success): with the message the library
  // gives for handle 0, else naming the call.
  [[noreturn]] void RaiseCallFailed(intptr_t ModuleHandle, const char* CallName) const;
  // A length a library handed back, refused unless 0 <= Length <= Limit.
  int32_t CheckedLength(int32_t Length, int32_t Limit, const char* CallName) const;
  static uint8_t ModuleCallback(intptr_t Instance, int32_t CallbackID, intptr_t Data, int32_t* DataSize);

  int32_t FLockSlot = 0;
  std::u16string FPath;
  std::unique_ptr<TVODModuleLibrary> FLibrary;
  int32_t FModuleInstanceCount = 0;
  bool FModuleSetup = false;
  std::u16string FModuleVersion;
  std::u16string FModuleDescription;
  std::unique_ptr<TVODModuleEntryPoints> FEntries;
  std::unique_ptr<TVODMemoryStream> FParamsStream;
  std::u16string FText;
};

class TVODModules : public TVODConfigObjects {
 public:
  explicit TVODModules(TVODConfig* OwnerConfig) : TVODConfigObjects(OwnerConfig) {}

  TVODModule* Module(int32_t Index) const { return static_cast<TVODModule*>(Objects(Index)); }
  TVODModule* FindModule(std::u16string_view Name) const {
    return static_cast<TVODModule*>(FindByName(Name, true));
  }
  // Frees every library whatever its use count.
  void UnloadAllModules();

  std::u16string GetTypeName() const override { return u"module"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  int32_t GetMaxCount() const override { return 1024; }
  std::u16string GetTableName() const override { return u"Modules"; }
};

// One row of the "Modules" information table. Listing modules never
// loads a library (that would run its code for anyone who lists them):
// what only the loaded library can tell (version, description, type,
// character set) is filled only for a module that is loaded already, and
// stays empty (NULL) otherwise. Only administrators see the path and the
// full CREATE text.
struct TVODModuleInfoRow {
  std::u16string Name;
  std::u16string Description;
  std::u16string FilePath;
  std::u16string FileVersion;
  std::u16string FileDescription;
  std::u16string Type;
  std::u16string CharacterSet;
  std::u16string CreateSQL;
  std::u16string DropSQL;
};
TVODModuleInfoRow ModuleInfoRow(TVODModule& Module, bool Administrator);

// Loading a library runs its code: creating or loading a module on a
// user's behalf requires an administrator (error 502 otherwise).
void CheckModuleAdministrator(TVODConfig& Config, TVODUser* EffectiveUser, const std::u16string& Operation);
