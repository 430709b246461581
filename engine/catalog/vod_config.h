#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/catalog/lockable.h"
#include "engine/catalog/password_hash.h"
#include "engine/catalog/type_objects.h"
#include "engine/catalog/users.h"
#include "engine/foundation/data_types.h"
#include "platform/rtl/currency.h"

class EVODException;
class TVODExprParser;
class TVODExprValidater;
class TVODStatementBuilder;
class TVODWordGenerator;

// Engine settings the configuration takes when it is made. The session
// manager copies them from the engine settings.
struct TVODConfigSettings {
  // The built-in Administrator's first password.
  std::u16string AdminPassword = u"ZorvaNight";
  // PBKDF2 rounds for new password hashes (low in tests).
  int32_t PasswordIterations = kDefaultPasswordIterations;
};

// The root of one engine configuration: owns every configuration
// collection, creates the built-in users and roles, hands out object IDs
// and lock slots, and reports its own modification for all its objects.
//
// The root is its own configuration (Config() == this). It does no locking
// itself; the managers guard it with the lock regions it reports.
//
// Databases, jobs, stores, modules, text filters, word generators and
// migrators are held as generic collections until their classes exist;
// an absent collection saves as empty and refuses a stream that holds
// members for it.
class TVODConfig : public TVODLockableConfigObject {
 public:
  using CatalogEvent = std::function<void(TVODConfigObject* Database)>;
  using ObjectEvent = std::function<void(TVODConfigObject* Object)>;
  using ModuleErrorEvent = std::function<void(TVODConfigObject* Module, const EVODException& Error)>;
  using ModuleCallbackEvent =
      // DataSize is in and out: a module reads the answers of some callbacks there.
      std::function<void(TVODConfigObject* Module, int32_t CallbackID, void* Data, int32_t& DataSize)>;
  using CollationNameEvent = std::function<std::u16string(int32_t CollationID)>;

  explicit TVODConfig(const TVODConfigSettings& Settings = {});
  ~TVODConfig() override;

  int32_t LastID() const { return FLastID; }
  Currency Version() const { return FVersion; }
  void SetVersion(Currency Value);
  bool FixModuleLockSlot() const { return FFixModuleLockSlot; }
  void SetFixModuleLockSlot(bool Value) { FFixModuleLockSlot = Value; }
  int32_t CharacterSet() const { return FCharacterSet; }
  void SetCharacterSet(int32_t Value) { FCharacterSet = Value; }
  const std::u16string& Path() const { return FPath; }
  void SetPath(std::u16string_view Value) { FPath = Value; }
  bool CacheModuleDLLs() const { return FCacheModuleDLLs; }
  void SetCacheModuleDLLs(bool Value) { FCacheModuleDLLs = Value; }
  int32_t PasswordIterations() const { return FPasswordIterations; }

  TVODUser* SystemUser() const { return FSystemUser; }
  TVODUser* AdminUser() const { return FAdminUser; }
  TVODRole* AdminRole() const { return FAdminRole; }
  TVODRole* PublicRole() const { return FPublicRole; }

  TVODUsers& Users() { return *FUsers; }
  TVODRoles& Roles() { return *FRoles; }
  TVODDataTypes& DataTypes() { return *FDataTypes; }
  TVODCollations& Collations() { return *FCollations; }
  TVODAuthorizations& Authorizations() { return *FAuthorizations; }
  // Null until their classes are built in.
  TVODConfigObjects* Modules() const { return FModules.get(); }
  TVODConfigObjects* TextFilters() const { return FTextFilters.get(); }
  TVODConfigObjects* WordGenerators() const { return FWordGenerators.get(); }
  TVODConfigObjects* Migrators() const { return FMigrators.get(); }
  TVODConfigObjects* Databases() const { return FDatabases.get(); }
  TVODConfigObjects* Jobs() const { return FJobs.get(); }
  TVODConfigObjects* Stores() const { return FStores.get(); }
  // The built-in "Default" word generator, which text indexes without a
  // generator of their own fall back to. Looked up rather than cached: a
  // reload of the word generators may replace members.
  TVODWordGenerator* DefaultWordGenerator() const;

  // Lent by the session manager; not owned.
  TVODExprParser* Parser() const { return FParser; }
  void SetParser(TVODExprParser* Value) { FParser = Value; }
  TVODExprValidater* Validater() const { return FValidater; }
  void SetValidater(TVODExprValidater* Value) { FValidater = Value; }
  // The builder a session lends: it writes expressions, queries and whole
  // statements.
  TVODStatementBuilder* Builder() const { return FBuilder; }
  void SetBuilder(TVODStatementBuilder* Value) { FBuilder = Value; }

  // ----- event hooks, each optional
  CatalogEvent OnBeginReadCatalog;
  CatalogEvent OnEndReadCatalog;
  CatalogEvent OnBeginUpdateCatalog;
  CatalogEvent OnCancelUpdateCatalog;
  CatalogEvent OnEndUpdateCatalog;
  ObjectEvent OnObjectRemoved;
  ObjectEvent OnModuleLoad;
  ModuleErrorEvent OnModuleLoadError;
  ModuleCallbackEvent OnModuleCallback;
  ObjectEvent OnModuleUnload;
  CollationNameEvent OnGetCollationName;
  CollationNameEvent OnGetInformationCollationName;

  void DoBeginReadCatalog(TVODConfigObject* Database);
  void DoEndReadCatalog(TVODConfigObject* Database);
  void DoBeginUpdateCatalog(TVODConfigObject* Database);
  void DoCancelUpdateCatalog(TVODConfigObject* Database);
  void DoEndUpdateCatalog(TVODConfigObject* Database);
  void DoObjectRemoved(TVODConfigObject* Object);
  void DoModuleLoad(TVODConfigObject* Module);
  void DoModuleLoadError(TVODConfigObject* Module, const EVODException& Error);
  void DoModuleCallback(TVODConfigObject* Module, int32_t CallbackID, void* Data, int32_t& DataSize);
  void DoModuleUnload(TVODConfigObject* Module);
  std::u16string GetCollationName(int32_t CollationID) const;
  std::u16string GetInformationCollationName(int32_t CollationID) const;

  // ----- services for the objects
  // LastID + 1 (1 again after 2147483647); marks the configuration modified.
  int32_t GetNextID();
  // The lowest slot from 1 no member holds; beyond the kind's lock-file
  // limit the collection's maximum-count error.
  int32_t GetNewUserLockSlot();
  int32_t GetNewJobLockSlot();
  int32_t GetNewStoreLockSlot();
  int32_t GetNewModuleLockSlot();
  // The System user, or a user granted the Administrators role.
  bool IsAdministrator(TVODUser* EffectiveUser) const;
  // Every user, then every role, in collection order.
  void RefreshAuthorizations();
  // Counts every change of users, roles or role membership; privileged
  // objects drop cached effective privileges when it moves.
  uint64_t AuthorizationGeneration() const { return FAuthorizationGeneration; }
  void AuthorizationsChanged() { ++FAuthorizationGeneration; }

  // ----- overrides
  int32_t GetConfigCharacterSet() const override { return FCharacterSet; }
  int64_t GetConfigVersion() const override { return FVersion.Raw(); }
  bool GetModified() const override { return FModified; }
  void SetModified(bool Value) override { FModified = Value; }
  bool GetNameRequired() const override { return false; }
  bool GetNameValidation() const override { return false; }
  std::u16string GetTypeName() const override { return u"configuration"; }
  int64_t GetMemorySize() const override;
  int64_t GetMemoryCount() const override;
  void Reset() override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  void Validate() override;
  int64_t GetLockOffset(TVODLockType LockType) const override;
  int64_t GetLockRange(TVODLockType LockType) const override;

 private:
  void CreateBuiltInObjects(const TVODConfigSettings& Settings);
  // Slot search shared by the four GetNew...LockSlot operations.
  int32_t LowestFreeLockSlot(TVODConfigObjects* Collection, int32_t MaxSlot,
                             const std::function<int32_t(TVODConfigObject*)>& SlotOf) const;
  void SaveCollection(TVODConfigObjects* Collection, TVODMemoryStream& Stream, bool CRCOnly);
  void LoadCollection(TVODConfigObjects* Collection, TVODMemoryStream& Stream);

  int32_t FLastID = 0;
  Currency FVersion = Currency::FromRaw(kEngineCatalogVersion);
  bool FFixModuleLockSlot = false;
  int32_t FCharacterSet = kCharacterSetUnicode;
  std::u16string FPath;
  bool FCacheModuleDLLs = false;
  bool FModified = false;
  int32_t FPasswordIterations;
  uint64_t FAuthorizationGeneration = 0;

  TVODUser* FSystemUser = nullptr;
  TVODUser* FAdminUser = nullptr;
  TVODRole* FAdminRole = nullptr;
  TVODRole* FPublicRole = nullptr;

  TVODExprParser* FParser = nullptr;
  TVODExprValidater* FValidater = nullptr;
  TVODStatementBuilder* FBuilder = nullptr;

  std::unique_ptr<TVODDataTypes> FDataTypes;
  std::unique_ptr<TVODCollations> FCollations;
  std::unique_ptr<TVODConfigObjects> FModules;
  std::unique_ptr<TVODConfigObjects> FTextFilters;
  std::unique_ptr<TVODConfigObjects> FWordGenerators;
  std::unique_ptr<TVODConfigObjects> FMigrators;
  std::unique_ptr<TVODAuthorizations> FAuthorizations;
  std::unique_ptr<TVODUsers> FUsers;
  std::unique_ptr<TVODRoles> FRoles;
  std::unique_ptr<TVODConfigObjects> FDatabases;
  std::unique_ptr<TVODConfigObjects> FJobs;
  std::unique_ptr<TVODConfigObjects> FStores;
};

// The event log's lock regions in the configuration lock file.
class TVODLog : public TVODLockableConfigObject {
 public:
  explicit TVODLog(TVODConfig* OwnerConfig) : TVODLockableConfigObject(OwnerConfig) {}
  std::u16string GetTypeName() const override { return u"log"; }
  int64_t GetLockOffset(TVODLockType LockType) const override;
  int64_t GetLockRange(TVODLockType LockType) const override;
};
