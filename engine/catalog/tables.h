#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/catalog_object.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/constraints.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/table_load_class.h"
#include "engine/catalog/triggers.h"
#include "platform/rtl/currency.h"

class TVODSchema;
class TVODBaseTableObjects;
class TVODBaseTableDifference;
class TVODReferencedTables;

inline constexpr char16_t kSystemPrimaryKeyName[] = u"__PrimaryKey";
// A schema holds fewer tables and views than this; the last lock slot of
// the database lock file is the bound.
inline constexpr int32_t kMaxVirtualTables = 4096;

// The base of tables, views and routines: an object of a schema with a
// version number the user sets.
class TVODPrivilegedSchemaObject : public TVODPrivilegedCatalogObject {
 public:
  TVODPrivilegedSchemaObject(TVODConfig* OwnerConfig, TVODUser* OwnerUser, TVODCatalog* OwnerCatalog);
  TVODPrivilegedSchemaObject(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog)
      : TVODPrivilegedSchemaObject(OwnerConfig, nullptr, OwnerCatalog) {}

  Currency UserVersion() const { return FUserVersion; }
  void SetUserVersion(Currency Value);
  TVODSchema* Schema() const;

  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  bool GetUseAttributes() const override { return true; }

 public:
  std::u16string UserVersionSQL() const { return UserVersionText(); }

 protected:
  // Loaded values are stored as they stand, unmarked.
  void SetUserVersionRaw(Currency Value) { FUserVersion = Value; }
  // "VERSION 1.00": the version with a point and two decimals.
  std::u16string UserVersionText() const;

 private:
  Currency FUserVersion = Currency::FromRaw(Currency::kScale);
};

// A table or a view: columns (with the hidden "__RowID" first), indexes,
// triggers and a lock slot.
class TVODVirtualTable : public TVODPrivilegedSchemaObject {
 public:
  TVODVirtualTable(TVODConfig* OwnerConfig, TVODUser* OwnerUser, TVODCatalog* OwnerCatalog);
  ~TVODVirtualTable() override;

  TVODColumns& Columns() { return *FColumns; }
  const TVODColumns& Columns() const { return *FColumns; }
  TVODIndexes& Indexes() { return *FIndexes; }
  TVODTriggers& Triggers() { return *FTriggers; }
  int32_t LockSlot() const { return FLockSlot; }
  void SetLockSlot(int32_t Value);

  bool Maintenance() const { return FMaintenance; }
  void SetMaintenance(bool Value) { FMaintenance = Value; }
  bool TemporaryMaintenance() const { return FTemporaryMaintenance; }
  void SetTemporaryMaintenance(bool Value) { FTemporaryMaintenance = Value; }
  bool Maintaining() const { return FMaintaining; }
  void SetMaintaining(bool Value) { FMaintaining = Value; }
  bool BatchOperation() const { return FBatchOperation; }
  void SetBatchOperation(bool Value) { FBatchOperation = Value; }
  bool Cached() const { return FCached; }
  void SetCached(bool Value) { FCached = Value; }
  // Set by the storage layer while it fills the table's cache.
  bool LoadingCache() const { return FLoadingCache; }
  void SetLoadingCache(bool Value) { FLoadingCache = Value; }

  void CreateSystemColumns();
  virtual void CheckIndexable() {}

  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  bool GetNameValidation() const override { return !FMaintenance; }
  std::u16string GetTypeName() const override { return u"table or view"; }
  void CollectDependencies() override;
  void PropagateRename(const std::u16string& NewName) override;
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) override;
  void RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) override;
  void RemoveReference(TVODConfigObject* ReferencedObject) override;
  int64_t GetMemorySize() const override;
  int64_t GetMemoryCount() const override;
  void Reset() override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  void Validate() override;
  void Compile() override;
  void Decompile() override;
  int64_t GetLockOffset(TVODLockType LockType) const override;
  int64_t GetLockRange(TVODLockType LockType) const override;

 protected:
  // Loads the part of the stream the view and the table share; the base
  // table reads its own fields in between for old catalogs.
  void LoadVirtualParts(TVODMemoryStream& Stream);

 private:
  std::unique_ptr<TVODColumns> FColumns;
  std::unique_ptr<TVODIndexes> FIndexes;
  std::unique_ptr<TVODTriggers> FTriggers;
  int32_t FLockSlot = 0;
  bool FMaintenance = false;
  bool FTemporaryMaintenance = false;
  bool FMaintaining = false;
  bool FBatchOperation = false;
  bool FCached = false;
  bool FLoadingCache = false;
};

// A stored table with its physical settings, constraints and publishing.
class TVODBaseTable : public TVODVirtualTable {
 public:
  TVODBaseTable(TVODConfig* OwnerConfig, TVODUser* OwnerUser, TVODCatalog* OwnerCatalog);
  ~TVODBaseTable() override;

  uint32_t CheckSum() const { return FCheckSum; }
  void SetCheckSum();
  void AssignCheckSum(uint32_t NewCheckSum);
  bool Encrypted() const { return FEncrypted; }
  void SetEncrypted(bool Value);
  int32_t RowsetRowSize() const { return FRowsetRowSize; }
  void SetRowsetRowSize(int32_t Value);
  int32_t IndexPageSize() const { return FIndexPageSize; }
  void SetIndexPageSize(int32_t Value);
  int32_t BlobBlockSize() const { return FBlobBlockSize; }
  void SetBlobBlockSize(int32_t Value);
  int32_t PublishBlockSize() const { return FPublishBlockSize; }
  void SetPublishBlockSize(int32_t Value);
  TVODConstraints& Constraints() { return *FConstraints; }
  int32_t MaxRowBufferSize() const { return FMaxRowBufferSize; }
  void SetMaxRowBufferSize(int32_t Value);
  int32_t MaxIndexBufferSize() const { return FMaxIndexBufferSize; }
  void SetMaxIndexBufferSize(int32_t Value);
  int32_t MaxBlobBufferSize() const { return FMaxBlobBufferSize; }
  void SetMaxBlobBufferSize(int32_t Value);
  int32_t MaxPublishBufferSize() const { return FMaxPublishBufferSize; }
  void SetMaxPublishBufferSize(int32_t Value);
  int32_t PublishCompression() const { return FPublishCompression; }
  void SetPublishCompression(int32_t Value);
  bool IsPublished() const { return FPublished; }
  void SetIsPublished(bool Value);
  int64_t PublishedOn() const { return FPublishedOn; }
  const std::u16string& PublishID() const { return FPublishID; }
  void ResetPublishID();
  int32_t PublishType() const { return FPublishType; }
  void SetPublishType(int32_t Value);
  int64_t BatchTimeStamp() const { return FBatchTimeStamp; }
  void SetBatchTimeStamp(int64_t Value) { FBatchTimeStamp = Value; }
  bool AlteringConstraint() const { return FAlteringConstraint; }
  void SetAlteringConstraint(bool Value) { FAlteringConstraint = Value; }
  bool DelayedConstraintCheck() const { return FDelayedConstraintCheck; }
  void SetDelayedConstraintCheck(bool Value) { FDelayedConstraintCheck = Value; }
  TVODAlterStates AlterState() const { return FAlterState; }
  void SetAlterState(TVODAlterStates Value) { FAlterState = Value; }
  // Run-time state of the storage and execution layers; none of it is
  // saved, copied or compared.
  bool LoadingUpdates() const { return FLoadingUpdates; }
  void SetLoadingUpdates(bool Value) { FLoadingUpdates = Value; }
  // The publish IDs of the updates being loaded into the table: the
  // manifest of the update record being applied or described.
  std::vector<std::u16string>& UpdatePublishIDs() { return FUpdatePublishIDs; }
  const std::vector<std::u16string>& UpdatePublishIDs() const { return FUpdatePublishIDs; }
  // The table holds a query's result.
  bool ResultSet() const { return FResultSet; }
  void SetResultSet(bool Value) { FResultSet = Value; }
  bool SuppressCreateWarning() const { return FSuppressCreateWarning; }
  void SetSuppressCreateWarning(bool Value) { FSuppressCreateWarning = Value; }

  // Information tables: the managers register them empty for dynamic
  // creation, with what describes them and what fills their rows. None of
  // this is saved.
  using TVODTableLoadMethod = std::function<void(TVODBaseTable& TableToLoad)>;
  const TVODTableLoadMethod& TableLoadMethod() const { return FTableLoadMethod; }
  void SetTableLoadMethod(TVODTableLoadMethod Value) { FTableLoadMethod = std::move(Value); }
  const TVODTableLoadClass& TableLoadClass() const { return FTableLoadClass; }
  void SetTableLoadClass(TVODTableLoadClass Value) { FTableLoadClass = std::move(Value); }
  bool TableLoaded() const { return FTableLoaded; }
  void SetTableLoaded(bool Value) { FTableLoaded = Value; }
  bool AlwaysLoadTable() const { return FAlwaysLoadTable; }
  void SetAlwaysLoadTable(bool Value) { FAlwaysLoadTable = Value; }
  bool NonCatalogTableLoad() const { return FNonCatalogTableLoad; }
  void SetNonCatalogTableLoad(bool Value) { FNonCatalogTableLoad = Value; }

  // Constraint tables: what a change of this table must also lock.
  TVODReferencedTables& ConstraintTables();
  bool HasConstraintTables() const;
  bool IsTargetOfForeignKey() const { return FIsTargetOfForeignKey; }
  void SetupConstraintTables();
  void ResetConstraintTables();
  void RemoveSourceConstraints();
  bool DependsUponTable(TVODBaseTable& TableToCheck);

  void CheckForPrimaryKeyConstraint();
  void CreateSystemConstraint(bool Altering);
  bool RemoveSystemConstraint(bool Altering);
  TVODConstraint& GetConstraintForColumns(TVODTargetTableColumns& TargetColumns);
  void FitIndexPageSize(TVODIndex& Index);
  void SyncConstraintIndexCollation(TVODColumn& Column);
  void DecompileDependentViews();

  // Scripting (table_script.cpp).
  TVODBaseTableObjects& TableObjects();
  TVODBaseTableDifference& TableDifference();
  TVODAlterStates GetAlterState(TVODBaseTable& OldTable);

  [[noreturn]] void RaiseNoCandidateKeyError(TVODTargetTableColumns& TargetColumns);
  [[noreturn]] void RaiseInvalidCompressionError();

  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  std::u16string GetTypeName() const override { return u"table"; }
  void ResetDependencies() override;
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) override;
  void RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) override;
  void BuildAlterSQL(int32_t DifferenceType, TVODConfigObject* OtherObject,
                     const std::u16string& StatementTerminator) override;
  int64_t GetMemorySize() const override;
  int64_t GetMemoryCount() const override;
  void Reset() override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  void Validate() override;
  void Compile() override;
  void Decompile() override;
  bool DependencyExists(TVODConfigObject* SourceObject, bool OrderedOnly) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  std::u16string GetPostCreateSQL() override;
  std::u16string GetAlterSQL() override { return FAlterSQL; }
  std::u16string GetPreDropSQL() override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  // Builds an information table on first use from its load class.
  void CreateDynamically() override;
  void GrantAllPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) override;
  void GrantRestrictedPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) override;

 private:
  // The schema's maintenance copy of this table while it is maintained.
  TVODBaseTable* MaintenanceCopy() const;

  uint32_t FCheckSum = 0;
  bool FEncrypted = false;
  int32_t FRowsetRowSize = 0;
  int32_t FIndexPageSize;
  int32_t FBlobBlockSize;
  int32_t FPublishBlockSize;
  std::unique_ptr<TVODConstraints> FConstraints;
  std::unique_ptr<TVODReferencedTables> FConstraintTables;
  bool FIsTargetOfForeignKey = false;
  int32_t FMaxRowBufferSize = 32768;
  int32_t FMaxIndexBufferSize = 65536;
  int32_t FMaxBlobBufferSize = 32768;
  int32_t FMaxPublishBufferSize = 32768;
  int32_t FPublishCompression = 0;
  bool FPublished = false;
  int64_t FPublishedOn = 0;
  std::u16string FPublishID;
  int32_t FPublishType = 0;
  int64_t FBatchTimeStamp = 0;
  bool FDelayedConstraintCheck = false;
  bool FAlteringConstraint = false;
  TVODAlterStates FAlterState;
  bool FLoadingUpdates = false;
  std::vector<std::u16string> FUpdatePublishIDs;
  bool FResultSet = false;
  bool FSuppressCreateWarning = false;
  std::unique_ptr<TVODBaseTableObjects> FTableObjects;
  std::unique_ptr<TVODBaseTableDifference> FTableDifference;
  std::u16string FAlterSQL;
  bool FSettingUpConstraintTables = false;
  bool FResettingConstraintTables = false;
  bool FCheckingDependency = false;
  TVODTableLoadMethod FTableLoadMethod;
  TVODTableLoadClass FTableLoadClass;
  bool FTableLoaded = false;
  bool FAlwaysLoadTable = false;
  bool FNonCatalogTableLoad = false;
  bool FCreatingDynamically = false;
};

// The permanent tables of a schema.
class TVODBaseTables : public TVODPrivilegedCatalogObjects {
 public:
  using TVODPrivilegedCatalogObjects::TVODPrivilegedCatalogObjects;
  TVODBaseTable* Table(int32_t Index) const { return static_cast<TVODBaseTable*>(Objects(Index)); }
  void ResetPublishIDs();

  std::u16string GetTypeName() const override { return u"table"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  std::unique_ptr<TVODConfigObject> CreateOwnedMember(TVODUser* OwnerUser) override;
  // Names are unique among every table and view of the schema, and a
  // schema refuses the table that would fill its last lock slot.
  void CheckDuplicate(const TVODConfigObject& NewObject) override;
  void ObjectsChanged() override;
  std::u16string GetTableName() const override { return u"Tables"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);

 private:
  bool FCheckingDuplicate = false;
};

class TVODTemporaryTables : public TVODPrivilegedCatalogObjects {
 public:
  using TVODPrivilegedCatalogObjects::TVODPrivilegedCatalogObjects;
  TVODBaseTable* Table(int32_t Index) const { return static_cast<TVODBaseTable*>(Objects(Index)); }

  void SetModified(bool) override {}
  std::u16string GetTypeName() const override { return u"temporary table"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  std::unique_ptr<TVODConfigObject> CreateOwnedMember(TVODUser* OwnerUser) override;
  void CheckDuplicate(const TVODConfigObject& NewObject) override;
  // True while a check of this list runs (it checks the views and the
  // temporary views at its end).
  bool CheckingDuplicate() const { return FCheckingDuplicate; }
  std::u16string GetTableName() const override { return u"TemporaryTables"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);

 private:
  bool FCheckingDuplicate = false;
};

// The permanent tables followed by the permanent views of a schema. Not
// owning.
class TVODVirtualTables : public TVODSelectedConfigObjects {
 public:
  using TVODSelectedConfigObjects::TVODSelectedConfigObjects;
  TVODVirtualTable* VirtualTable(int32_t Index) const { return static_cast<TVODVirtualTable*>(Objects(Index)); }
  std::u16string GetTypeName() const override { return u"table or view"; }
  int32_t GetMaxCount() const override { return kMaxVirtualTables; }
};

// Tables owned elsewhere: a table's constraint tables, a schema's batch and
// transaction tables. Marks nothing modified.
class TVODReferencedTables : public TVODSelectedConfigObjects {
 public:
  using TVODSelectedConfigObjects::TVODSelectedConfigObjects;
  TVODBaseTable* Table(int32_t Index) const { return static_cast<TVODBaseTable*>(Objects(Index)); }
  void SetModified(bool) override {}
  std::u16string GetTypeName() const override { return u"referenced table"; }
  void SortByLockSlot();
  // By batch time stamp; among equal stamps a table comes after the
  // tables it depends on through foreign keys. A table's reference to
  // itself and cycles do not order anything, so the ordering stays a
  // strict weak one.
  void SortByTimeStamp();
};

class TVODReferencedVirtualTables : public TVODSelectedConfigObjects {
 public:
  using TVODSelectedConfigObjects::TVODSelectedConfigObjects;
  TVODVirtualTable* VirtualTable(int32_t Index) const { return static_cast<TVODVirtualTable*>(Objects(Index)); }
};

// The visible parts of one table, for ALTER scripts.
class TVODBaseTableObjects : public TVODSelectedConfigObjects {
 public:
  TVODBaseTableObjects(TVODConfig* OwnerConfig, TVODBaseTable* OwnerTable)
      : TVODSelectedConfigObjects(OwnerConfig), FTable(OwnerTable) {}
  TVODBaseTable* Table() const { return FTable; }
  void SelectObjects() override;
  std::unique_ptr<TVODConfigObject> GetNewObjectFor(TVODConfigObject& SampleObject) override;

 private:
  TVODBaseTable* FTable;
};

class TVODBaseTableDifference : public TVODConfigObjectsDifference {
 public:
  using TVODConfigObjectsDifference::TVODConfigObjectsDifference;
};

class TVODTablePrivileges : public TVODPrivileges {
 public:
  using TVODPrivileges::TVODPrivileges;
  std::u16string GetTableName() const override { return u"TablePrivileges"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);
};
