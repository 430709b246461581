#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/catalog/config_objects.h"
#include "engine/catalog/text_filters.h"

class TVODParamValues;
class TVODStringsList;

// CREATE MIGRATOR: a module of type 400 that describes a foreign database
// as SQL statements. The migrator keeps the module by name, one module
// handle while open, and the parameter list the module describes.
class TVODMigrator : public TVODConfigObject {
 public:
  explicit TVODMigrator(TVODConfig* OwnerConfig);
  ~TVODMigrator() override;

  const std::u16string& ModuleName() const { return FClient.ModuleName(); }
  TVODModule* Module() { return FClient.Module(); }
  void SetModule(TVODModule* Value) { FClient.SetModule(Value); }
  intptr_t ModuleHandle() const { return FClient.ModuleHandle(); }
  TVODParamValues& ParamValues() { return *FParamValues; }

  void OpenModule() { FClient.OpenModule(); }
  void CloseModule() { FClient.CloseModule(); }
  // Whether the module lists its objects as Name=Type entries.
  bool ObjectMigrator();

  void GetParams();
  void SetParams();
  void GetObjectNames(TVODStringsList& ObjectNames);
  void GetCreateObjectStatement(const std::u16string& ObjectName, const std::u16string& ObjectType, bool PostCreate,
                                std::u16string& CreateObjectStatement);
  void GetTableNames(TVODStringsList& TableNames);
  void GetViewNames(TVODStringsList& ViewNames);
  void GetFunctionNames(TVODStringsList& FunctionNames);
  void GetProcedureNames(TVODStringsList& ProcedureNames);
  void GetIndexNames(const std::u16string& TableName, TVODStringsList& IndexNames);
  void GetTriggerNames(const std::u16string& TableName, TVODStringsList& TriggerNames);
  void GetCreateTableStatement(const std::u16string& TableName, std::u16string& Statement);
  void GetCreateViewStatement(const std::u16string& ViewName, std::u16string& Statement);
  void GetCreateFunctionStatement(const std::u16string& FunctionName, std::u16string& Statement);
  void GetCreateProcedureStatement(const std::u16string& ProcedureName, std::u16string& Statement);
  void GetCreateIndexStatement(const std::u16string& TableName, const std::u16string& IndexName,
                               std::u16string& Statement);
  void GetCreateTriggerStatement(const std::u16string& TableName, const std::u16string& TriggerName,
                                 std::u16string& Statement);
  void GetRowsToInsert(const std::u16string& TableName, int32_t& RowsToInsert);
  void GetInsertStatement(const std::u16string& TableName, std::u16string& InsertStatement);

  std::u16string GetTypeName() const override { return u"migrator"; }
  void ResetDependencies() override;
  void AddDependency(TVODConfigObject* ReferencedObject) override { FClient.AddDependency(ReferencedObject); }
  void RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) override {
    FClient.RenameReference(ReferencedObject, NewName);
  }
  int64_t GetMemorySize() const override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

 private:
  TVODModuleClient FClient;
  std::unique_ptr<TVODParamValues> FParamValues;
};

// The order of calls of MIGRATE DATABASE: the contract a migrator module
// serves. The database manager supplies what executes a statement in the
// target database and the progress check; the migrator's module is closed
// again whatever happens.
class TVODMigration {
 public:
  // Runs one statement in the target database.
  std::function<void(const std::u16string& Statement)> ExecuteStatement;
  // Before each INSERT: false stops copying that table's rows.
  std::function<bool(const std::u16string& TableName, int32_t RowNumber, int32_t RowsToInsert)> Progress;
  // Called after GetParams with the module's parameter list, so the
  // statement's values can be assigned by name before SetParams.
  std::function<void(TVODParamValues& Params)> AssignParams;

  void Migrate(TVODMigrator& Migrator, bool MigrateData);

 private:
  void CopyRows(TVODMigrator& Migrator, const std::u16string& TableName);
  void CreateIndexesAndTriggers(TVODMigrator& Migrator, const std::u16string& TableName);
  void Execute(const std::u16string& Statement);
};

class TVODMigrators : public TVODConfigObjects {
 public:
  explicit TVODMigrators(TVODConfig* OwnerConfig) : TVODConfigObjects(OwnerConfig) {}

  TVODMigrator* Migrator(int32_t Index) const { return static_cast<TVODMigrator*>(Objects(Index)); }

  std::u16string GetTypeName() const override { return u"migrator"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  std::u16string GetTableName() const override { return u"Migrators"; }
};

// Name only the information tables of a migrator's parameters and of the
// foreign database's tables, views, functions and procedures.
class TVODMigratorParams : public TVODConfigObjects {
 public:
  using TVODConfigObjects::TVODConfigObjects;
  std::u16string GetTableName() const override { return u"MigratorParams"; }
};
class TVODMigratorTables : public TVODConfigObjects {
 public:
  using TVODConfigObjects::TVODConfigObjects;
  std::u16string GetTableName() const override { return u"MigratorTables"; }
};
class TVODMigratorViews : public TVODConfigObjects {
 public:
  using TVODConfigObjects::TVODConfigObjects;
  std::u16string GetTableName() const override { return u"MigratorViews"; }
};
class TVODMigratorFunctions : public TVODConfigObjects {
 public:
  using TVODConfigObjects::TVODConfigObjects;
  std::u16string GetTableName() const override { return u"MigratorFunctions"; }
};
class TVODMigratorProcedures : public TVODConfigObjects {
 public:
  using TVODConfigObjects::TVODConfigObjects;
  std::u16string GetTableName() const override { return u"MigratorProcedures"; }
};
