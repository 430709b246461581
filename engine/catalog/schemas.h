/*
 * Declares the schema, which owns a database's lists of tables, views and routines, along with the
 * collection of schemas and two helper lists for rebuilding and comparing them. Callers reach the
 * lists through accessors that return references. Those that lead to tables first run
 * RegisterPendingTables, so a registration handed over with SetPendingTables takes effect on first
 * use. FVirtualTables and FRoutines repeat entries of the owning lists and are filled by the two
 * Refresh methods.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/catalog/routines.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/views.h"

class TVODSchema;

// A schema's objects in dependency order, for scripts that rebuild it.
class TVODSchemaObjects : public TVODSelectedConfigObjects {
 public:
  // Called while the schema is still being constructed, so the pointer is only stored here and not
  // used.
  TVODSchemaObjects(TVODConfig* OwnerConfig, TVODSchema* OwnerSchema)
      : TVODSelectedConfigObjects(OwnerConfig), FSchema(OwnerSchema) {}
  TVODSchema* Schema() const { return FSchema; }
  std::u16string GetTableName() const override { return u"SchemaObjects"; }
  void SelectObjects() override;
  std::unique_ptr<TVODConfigObject> GetNewObjectFor(TVODConfigObject& SampleObject) override;

 private:
  // Not owned: the schema owns this object and frees it in its destructor.
  TVODSchema* FSchema;
};

class TVODSchemaDifference : public TVODConfigObjectsDifference {
 public:
  using TVODConfigObjectsDifference::TVODConfigObjectsDifference;
  std::u16string GetTableName() const override { return u"SchemaDifference"; }
};

// The container of a database's tables, views and routines.
class TVODSchema : public TVODPrivilegedCatalogObject {
 public:
  TVODSchema(TVODConfig* OwnerConfig, TVODUser* OwnerUser, TVODCatalog* OwnerCatalog);
  ~TVODSchema() override;

  // Tables a database registers only when something first looks at this
  // schema's tables (its information schema: most opens never do). Runs
  // once, before any list of tables is handed out; the lists stay empty
  // until then.
  void SetPendingTables(std::function<void()> Register) { FPendingTables = std::move(Register); }
  // Lets a caller ask without setting off the registration, as Tables() would. It is already false
  // while the registration runs.
  bool TablesPending() const { return static_cast<bool>(FPendingTables); }

  TVODBaseTables& Tables() {
    RegisterPendingTables();
    return *FTables;
  }
  TVODTemporaryTables& TemporaryTables() { return *FTemporaryTables; }
  // Looking at views, procedures or functions leaves pending tables pending, so these accessors
  // cost nothing extra.
  TVODViews& Views() { return *FViews; }
  TVODTemporaryViews& TemporaryViews() { return *FTemporaryViews; }
  TVODProcedures& Procedures() { return *FProcedures; }
  TVODFunctions& Functions() { return *FFunctions; }
  // Registers pending tables but does not rebuild the list; RefreshVirtualTables does that.
  TVODVirtualTables& VirtualTables() {
    RegisterPendingTables();
    return *FVirtualTables;
  }
  TVODRoutines& Routines() { return *FRoutines; }
  TVODReferencedTables& BatchTables() { return *FBatchTables; }
  // Tables placed here follow the schema's write and transaction locks, lock counts and
  // transactions. BatchTables are not touched by those methods.
  TVODReferencedTables& TransactionTables() { return *FTransactionTables; }
  TVODSchemaObjects& SchemaObjects() {
    RegisterPendingTables();
    return *FSchemaObjects;
  }
  TVODSchemaDifference& SchemaDifference() { return *FSchemaDifference; }

  void RefreshVirtualTables();
  void RefreshRoutines();

  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  std::u16string GetTypeName() const override { return u"schema"; }
  void ResetDependencies() override;
  int64_t GetMemorySize() const override;
  int64_t GetMemoryCount() const override;
  void Reset() override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  void Validate() override;
  void Decompile() override;
  void Lock(TVODLockType LockType) override;
  void Unlock(TVODLockType LockType) override;
  void IncTransactionLockCount() override;
  void DecTransactionLockCount() override;
  void StartTransaction() override;
  void EndTransaction() override;

 private:
  // Const so that Compare and the memory totals can call it, which is why FPendingTables is
  // mutable. A nested call returns at once: Tables() starts Register, Register calls Tables()
  // again, and that call finds nothing pending. For the same reason a registration that throws is
  // not tried again.
  void RegisterPendingTables() const {
    if (!FPendingTables) return;
    // Cleared first: the registration adds through Tables().
    std::function<void()> Register = std::move(FPendingTables);
    // A moved-from std::function has an unspecified state, so null is assigned to make the test
    // above and TablesPending() reliable. The local Register keeps the callable alive while it
    // runs.
    FPendingTables = nullptr;
    Register();
  }

  mutable std::function<void()> FPendingTables;
  std::unique_ptr<TVODBaseTables> FTables;
  std::unique_ptr<TVODTemporaryTables> FTemporaryTables;
  std::unique_ptr<TVODViews> FViews;
  std::unique_ptr<TVODTemporaryViews> FTemporaryViews;
  std::unique_ptr<TVODProcedures> FProcedures;
  std::unique_ptr<TVODFunctions> FFunctions;
  // From here on the lists refer to objects that the lists above own, so they have to be freed
  // before those.
  std::unique_ptr<TVODVirtualTables> FVirtualTables;
  std::unique_ptr<TVODRoutines> FRoutines;
  std::unique_ptr<TVODReferencedTables> FBatchTables;
  std::unique_ptr<TVODReferencedTables> FTransactionTables;
  std::unique_ptr<TVODSchemaObjects> FSchemaObjects;
  std::unique_ptr<TVODSchemaDifference> FSchemaDifference;
};

class TVODSchemas : public TVODPrivilegedCatalogObjects {
 public:
  using TVODPrivilegedCatalogObjects::TVODPrivilegedCatalogObjects;
  // The unchecked cast holds because CreateMember and CreateOwnedMember make nothing but
  // TVODSchema objects.
  TVODSchema* Schema(int32_t Index) const { return static_cast<TVODSchema*>(Objects(Index)); }
  std::u16string GetTypeName() const override { return u"schema"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  std::unique_ptr<TVODConfigObject> CreateOwnedMember(TVODUser* OwnerUser) override;
  std::u16string GetTableName() const override { return u"Schema"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);
};
