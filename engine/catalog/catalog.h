#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/catalog/lockable.h"

class TVODBaseTable;
class TVODSchema;
class TVODSchemas;
class TVODUser;
class TVODVirtualTable;

// The root of one database's catalog: its schemas, the catalog-wide IDs
// and lock slots, and the format version every object inside tests its
// stream conditions against. Its parent is the database entry of the
// configuration that owns it.
//
// The catalog keeps its own unsaved-changes flag: it is written to its own
// file, so a change inside it never marks the configuration.
class TVODCatalog : public TVODLockableConfigObject {
 public:
  using TemporaryViewEvent = std::function<void(TVODVirtualTable* View)>;

  explicit TVODCatalog(TVODConfig* OwnerConfig);
  ~TVODCatalog() override;

  int32_t LastID() const { return FLastID; }
  int64_t Version() const { return FVersion; }
  void SetVersion(int64_t Value);
  TVODSchemas& Schemas() { return *FSchemas; }
  TVODSchema* InformationSchema() const { return FInformationSchema; }
  TVODSchema* DefaultSchema() const { return FDefaultSchema; }
  TVODConfigObject* Database() const { return Parent(); }

  TemporaryViewEvent OnAddTemporaryView;
  TemporaryViewEvent OnRemoveTemporaryView;

  int32_t GetNextID();
  int32_t GetNewVirtualTableLockSlot();
  int32_t GetNewRoutineLockSlot();
  TVODVirtualTable* FindVirtualTable(TVODSchema& Schema, std::u16string_view TableName, TVODUser* EffectiveUser,
                                     bool RaiseException, bool IncludeTemporary);
  TVODBaseTable* FindTable(TVODSchema& Schema, std::u16string_view TableName, TVODUser* EffectiveUser,
                           bool RaiseException, bool IncludeTemporary);

  int64_t GetConfigVersion() const override { return FVersion; }
  bool GetModified() const override { return FModified; }
  void SetModified(bool Value) override { FModified = Value; }
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  bool GetNameRequired() const override { return false; }
  std::u16string GetTypeName() const override { return u"catalog"; }
  int64_t GetMemorySize() const override;
  int64_t GetMemoryCount() const override;
  void Reset() override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  void Validate() override;
  int64_t GetLockOffset(TVODLockType LockType) const override;
  int64_t GetLockRange(TVODLockType LockType) const override;

 private:
  int32_t FLastID = 2;
  int64_t FVersion = kEngineCatalogVersion;
  bool FModified = false;
  std::unique_ptr<TVODSchemas> FSchemas;
  TVODSchema* FInformationSchema = nullptr;
  TVODSchema* FDefaultSchema = nullptr;
};
