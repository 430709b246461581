#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/catalog/privileges.h"

class TVODCatalog;
class TVODUser;

// A database of the configuration: where it lives (a folder or memory),
// whether its catalog file is encrypted, the collation new character
// columns get, and its catalog once the managers have read it. Locks,
// transaction marks and transaction lock counts pass on to the catalog's
// default schema, so that locking a database reaches every table.
class TVODDatabaseContainer : public TVODPrivilegedConfigObject {
 public:
  explicit TVODDatabaseContainer(TVODConfig* OwnerConfig, TVODUser* OwnerUser = nullptr);
  ~TVODDatabaseContainer() override;

  const std::u16string& Path() const { return FPath; }
  // Compared exactly: a change of letter case is a change.
  void SetPath(std::u16string_view Value);
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value);
  bool EncryptedCatalog() const { return FEncryptedCatalog; }
  void SetEncryptedCatalog(bool Value);
  int32_t DefaultCollation() const { return FDefaultCollation; }
  void SetDefaultCollation(int32_t Value);
  int32_t Reserved() const { return FReserved; }
  void SetReserved(int32_t Value);
  // Not owned: the database manager attaches it when it reads the catalog.
  TVODCatalog* Catalog() const { return FCatalog; }
  void SetCatalog(TVODCatalog* Value) { FCatalog = Value; }
  bool SessionIsolation() const { return FSessionIsolation; }
  void SetSessionIsolation(bool Value) { FSessionIsolation = Value; }

  [[noreturn]] virtual void RaiseCatalogNotReadError() const;

  std::u16string GetTypeName() const override { return u"database"; }
  std::u16string GetParentName() const override { return {}; }
  std::u16string GetParentTypeName() const override { return {}; }
  // Users, roles, modules and word generators referred to inside the
  // catalog. A rename or removal that cannot reach the catalog fails:
  // leaving grants to a dropped user in a catalog would revive them for
  // the next user of that name.
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) override;
  void RemoveReference(TVODConfigObject* ReferencedObject) override;
  int64_t GetMemorySize() const override;
  int64_t GetMemoryCount() const override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  int64_t GetLockOffset(TVODLockType LockType) const override;
  int64_t GetLockRange(TVODLockType LockType) const override;
  void Lock(TVODLockType LockType) override;
  void Unlock(TVODLockType LockType) override;
  void IncTransactionLockCount() override;
  void DecTransactionLockCount() override;
  void GrantAllPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) override;
  void GrantRestrictedPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) override;
  void StartTransaction() override;
  void EndTransaction() override;

 private:
  // Runs Action on the default schema's tables, views, procedures and
  // functions inside a catalog update; a failure cancels the update and is
  // passed on.
  template <typename Fn>
  void UpdateCatalog(Fn Action);

  std::u16string FPath;
  bool FInMemory = false;
  bool FEncryptedCatalog = false;
  int32_t FDefaultCollation = 0;
  int32_t FReserved = 4096;
  TVODCatalog* FCatalog = nullptr;
  bool FSessionIsolation = false;
};

class TVODDatabaseContainers : public TVODPrivilegedConfigObjects {
 public:
  explicit TVODDatabaseContainers(TVODConfig* OwnerConfig) : TVODPrivilegedConfigObjects(OwnerConfig) {}

  TVODDatabaseContainer* Database(int32_t Index) const { return static_cast<TVODDatabaseContainer*>(Objects(Index)); }

  std::u16string GetTypeName() const override { return u"database"; }
  std::u16string GetParentName() const override { return {}; }
  std::u16string GetParentTypeName() const override { return {}; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  std::unique_ptr<TVODConfigObject> CreateOwnedMember(TVODUser* OwnerUser) override;
  int32_t GetMaxCount() const override { return 4096; }
  std::u16string GetTableName() const override { return u"Databases"; }
};

// The catalog of the configuration's "Configuration" database; null while
// it is not read.
TVODCatalog* ConfigDatabaseCatalog(TVODConfig* Config);
