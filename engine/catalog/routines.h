#pragma once

#include <memory>
#include <string>

#include "engine/catalog/tables.h"

class TVODExprToken;
class TVODModule;
class TVODParamValues;

// A parameter (or the result) of a stored routine.
class TVODRoutineParam : public TVODCatalogObject {
 public:
  using TVODCatalogObject::TVODCatalogObject;

  int32_t ParamType() const { return FParamType; }
  void SetParamType(int32_t Value) { FParamType = Value; }
  int32_t DataType() const { return FDataType; }
  void SetDataType(int32_t Value);
  int32_t SubType() const { return FSubType; }
  void SetSubType(int32_t Value);
  int32_t Length() const { return FLength; }
  void SetLength(int32_t Value);
  int32_t Size() const { return FSize; }
  int32_t Scale() const { return FScale; }
  void SetScale(int32_t Value);
  int32_t Collation() const { return FCollation; }
  void SetCollation(int32_t Value);

  std::u16string GetTypeName() const override { return u"routine parameter"; }
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool, bool, bool) override;

 private:
  int32_t FParamType = 0;
  int32_t FDataType = 0;
  int32_t FSubType = 0;
  int32_t FLength = 0;
  int32_t FSize = 0;
  int32_t FScale = 0;
  int32_t FCollation = 0;
};

class TVODRoutineParams : public TVODCatalogObjects {
 public:
  using TVODCatalogObjects::TVODCatalogObjects;
  TVODRoutineParam* Param(int32_t Index) const { return static_cast<TVODRoutineParam*>(Objects(Index)); }
  std::u16string GetTypeName() const override { return u"routine parameter"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  std::u16string GetCreateSQLSeparator() const override { return u", "; }
};

// What procedures and functions share.
class TVODRoutine : public TVODPrivilegedSchemaObject {
 public:
  TVODRoutine(TVODConfig* OwnerConfig, TVODUser* OwnerUser, TVODCatalog* OwnerCatalog);
  ~TVODRoutine() override;

  int32_t ImplementationType() const { return FImplementationType; }
  void SetImplementationType(int32_t Value);
  int32_t SecurityType() const { return FSecurityType; }
  TVODUserRoutine& Definition();
  const std::u16string& ModuleName() const { return FModuleName; }
  void SetModuleName(std::u16string_view Value);
  TVODRoutineParams& Params() { return *FParams; }
  TVODRoutineParam& ResultParam() { return *FResultParam; }
  int32_t NumInputParams() const;
  int32_t NumOutputParams() const;
  Currency RoutineVersion() const { return FRoutineVersion; }
  int32_t LockSlot() const { return FLockSlot; }
  void SetLockSlot(int32_t Value);
  TVODSelectedFunctions& ReferencedFunctions() { return *FReferencedFunctions; }
  TVODSelectedProcedures& ReferencedProcedures() { return *FReferencedProcedures; }

  // The module of an external routine, resolved by name on first use
  // (error 401 when there is none).
  TVODModule* Module();
  // Takes the module and, when its name differs exactly, its name.
  void SetModule(TVODModule* Value);
  intptr_t ModuleHandle() const { return FModuleHandle; }

  // From the parsed routine (the FUNCTION / PROCEDURE token, or a CREATE /
  // ALTER statement holding one): the parameters, the result and the
  // implementation. BuildModule refuses a module that is not one of
  // external routines.
  void BuildParams(const TVODExprToken& Tokens);
  void BuildResultParam(const TVODExprToken& Tokens);
  void BuildModule(const TVODExprToken& Tokens);

  // An external routine keeps one module handle from its first call until
  // CloseModule or its destruction; while open it holds one module use.
  void OpenModule();
  void CloseModule();
  // Calls the routine of this name in the module; output parameters come
  // back in ParamValues.
  void CallExternalRoutine(TVODParamValues& ParamValues);

  // Compiling the body reports the stored routines it calls; the lists
  // hold each once, sorted by ID, and never the routine itself.
  void FunctionReferenced(const std::u16string& FunctionName);
  void ProcedureReferenced(const std::u16string& ProcedureName);
  void ReferencesCompiled();
  void ReferencesDecompiled();

  // Renames the routine and the name in its CREATE text.
  void Rename(const std::u16string& NewName);
  // The definition from its first BEGIN on (the whole text without one).
  std::u16string BodyFromBegin() const;

  void SetModified(bool Value) override;
  std::u16string GetTypeName() const override { return u"routine"; }
  void ResetDependencies() override;
  void CollectDependencies() override;
  void PropagateRename(const std::u16string& NewName) override;
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) override;
  void BuildAlterSQL(int32_t DifferenceType, TVODConfigObject* OtherObject,
                     const std::u16string& StatementTerminator) override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  void Compile() override;
  void Decompile() override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  std::u16string GetAlterSQL() override { return FAlterSQL; }
  int64_t GetLockOffset(TVODLockType LockType) const override;
  int64_t GetLockRange(TVODLockType LockType) const override;
  void GrantAllPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) override;
  void GrantRestrictedPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) override;

 protected:
  virtual std::unique_ptr<TVODUserRoutine> CreateDefinition() = 0;

 private:
  std::u16string HeaderAndBody();
  bool DefinitionCompiled() const;
  // Compiles the body when it has a text, so that its reference lists
  // answer dependency and rename requests.
  void CompileForReferences();

  int32_t FImplementationType = 0;
  int32_t FSecurityType = 0;
  std::unique_ptr<TVODUserRoutine> FDefinition;
  std::u16string FModuleName;
  TVODModule* FModule = nullptr;
  intptr_t FModuleHandle = 0;
  std::unique_ptr<TVODRoutineParams> FParams;
  std::unique_ptr<TVODRoutineParam> FResultParam;
  Currency FRoutineVersion;
  int32_t FLockSlot = 0;
  std::unique_ptr<TVODSelectedFunctions> FReferencedFunctions;
  std::unique_ptr<TVODSelectedProcedures> FReferencedProcedures;
  std::u16string FAlterSQL;
};

class TVODProcedure : public TVODRoutine {
 public:
  using TVODRoutine::TVODRoutine;
  std::u16string GetTypeName() const override { return u"procedure"; }
  std::u16string GetDropSQL(bool, bool) override { return u"DROP PROCEDURE " + QuoteIdentifier(Name()); }

 protected:
  std::unique_ptr<TVODUserRoutine> CreateDefinition() override;
};

class TVODFunction : public TVODRoutine {
 public:
  TVODFunction(TVODConfig* OwnerConfig, TVODUser* OwnerUser, TVODCatalog* OwnerCatalog);
  std::u16string GetTypeName() const override { return u"function"; }
  std::u16string GetDropSQL(bool, bool) override { return u"DROP FUNCTION " + QuoteIdentifier(Name()); }

 protected:
  std::unique_ptr<TVODUserRoutine> CreateDefinition() override;
};

class TVODProcedures : public TVODPrivilegedCatalogObjects {
 public:
  using TVODPrivilegedCatalogObjects::TVODPrivilegedCatalogObjects;
  TVODProcedure* Procedure(int32_t Index) const { return static_cast<TVODProcedure*>(Objects(Index)); }
  std::u16string GetTypeName() const override { return u"procedure"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  std::unique_ptr<TVODConfigObject> CreateOwnedMember(TVODUser* OwnerUser) override;
  void CheckDuplicate(const TVODConfigObject& NewObject) override;
  void ObjectsChanged() override;
  std::u16string GetTableName() const override { return u"Procedures"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);

 private:
  bool FCheckingDuplicate = false;
};

class TVODFunctions : public TVODPrivilegedCatalogObjects {
 public:
  using TVODPrivilegedCatalogObjects::TVODPrivilegedCatalogObjects;
  TVODFunction* Function(int32_t Index) const { return static_cast<TVODFunction*>(Objects(Index)); }
  std::u16string GetTypeName() const override { return u"function"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  std::unique_ptr<TVODConfigObject> CreateOwnedMember(TVODUser* OwnerUser) override;
  void CheckDuplicate(const TVODConfigObject& NewObject) override;
  void ObjectsChanged() override;
  std::u16string GetTableName() const override { return u"Functions"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);

 private:
  bool FCheckingDuplicate = false;
};

// Functions followed by procedures; not owning.
class TVODRoutines : public TVODSelectedConfigObjects {
 public:
  using TVODSelectedConfigObjects::TVODSelectedConfigObjects;
  TVODRoutine* Routine(int32_t Index) const { return static_cast<TVODRoutine*>(Objects(Index)); }
  std::u16string GetTypeName() const override { return u"routine"; }
  int32_t GetMaxCount() const override { return 4096; }
};

// Information tables of routine parameters and grants.
class TVODProcedureParams : public TVODRoutineParams {
 public:
  using TVODRoutineParams::TVODRoutineParams;
  std::u16string GetTableName() const override { return u"ProcedureParams"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);
};

class TVODFunctionParams : public TVODRoutineParams {
 public:
  using TVODRoutineParams::TVODRoutineParams;
  std::u16string GetTableName() const override { return u"FunctionParams"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);
};

class TVODProcedurePrivileges : public TVODPrivileges {
 public:
  using TVODPrivileges::TVODPrivileges;
  std::u16string GetTableName() const override { return u"ProcedurePrivileges"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);
};

class TVODFunctionPrivileges : public TVODPrivileges {
 public:
  using TVODPrivileges::TVODPrivileges;
  std::u16string GetTableName() const override { return u"FunctionPrivileges"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);
};
