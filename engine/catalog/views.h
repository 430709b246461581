#pragma once

#include <memory>
#include <string>

#include "engine/catalog/tables.h"

class TVODView;

// A catalog expression that holds one query.
class TVODCatalogQuery : public TVODCatalogExpr {
 public:
  using TVODCatalogExpr::TVODCatalogExpr;
  std::u16string GetTypeName() const override { return u"query"; }
  TVODExprTokenPtr ParseTokens() override;
};

class TVODViewDefinition : public TVODCatalogQuery {
 public:
  using TVODCatalogQuery::TVODCatalogQuery;
  // A temporary view's tree belongs to the query that made it.
  ~TVODViewDefinition() override;
  std::u16string GetTypeName() const override { return OwnerTypeName(u"view"); }
  // A temporary view uses the tokens of the query that made it.
  bool GetOwnsTokens() const override;
  void TableFound(TVODExprToken* Token) override;
  void FunctionFound(TVODExprToken* Token) override;
  void AfterCompile() override;
  void AfterDecompile() override;

 private:
  TVODView* View() const;
};

// A named query of a schema. Its columns and indexes come from compiling
// the query (with the SQL validation work); here the object keeps, saves
// and scripts them.
class TVODView : public TVODVirtualTable {
 public:
  TVODView(TVODConfig* OwnerConfig, TVODUser* OwnerUser, TVODCatalog* OwnerCatalog);
  ~TVODView() override;

  TVODViewDefinition& Definition() { return *FDefinition; }
  bool WithCheck() const { return FWithCheck; }
  void SetWithCheck(bool Value);
  bool Updateable() const { return FUpdateable; }
  void SetUpdateable(bool Value);
  TVODReferencedVirtualTables& ReferencedTables() { return *FReferencedTables; }
  TVODSelectedFunctions& ReferencedFunctions() { return *FReferencedFunctions; }

  void CheckIndexable() override;
  // Records what the compiled query reads (not for temporary views).
  void TableFound(TVODExprToken& Token);
  void FunctionFound(TVODExprToken& Token);
  // Derives the columns and Updateable from the compiled query; keeps the
  // present structure when the query still gives it.
  void DefinitionCompiled();
  void DefinitionDecompiled();
  // Copies the view's visible indexes onto a table that holds its rows.
  void CreateResultTableIndexes(TVODBaseTable& ResultTable);
  [[noreturn]] void RaiseUpdateableIndexError() const;

  std::u16string GetTypeName() const override { return TemporaryForSession() ? u"derived table" : u"view"; }
  // What the query reads: a table, view or function it names has the view
  // among its dependencies.
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void BuildAlterSQL(int32_t DifferenceType, TVODConfigObject* OtherObject,
                     const std::u16string& StatementTerminator) override;
  int64_t GetMemorySize() const override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  void Compile() override;
  void Decompile() override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  std::u16string GetAlterSQL() override { return FAlterSQL; }
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  void GrantAllPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) override;
  void GrantRestrictedPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) override;

 private:
  std::u16string Body() const;
  bool StructureMatches(const TVODExprToken& Query, bool Live);

  std::unique_ptr<TVODViewDefinition> FDefinition;
  bool FWithCheck = false;
  bool FUpdateable = false;
  std::unique_ptr<TVODReferencedVirtualTables> FReferencedTables;
  std::unique_ptr<TVODSelectedFunctions> FReferencedFunctions;
  std::u16string FAlterSQL;
};

class TVODViews : public TVODPrivilegedCatalogObjects {
 public:
  using TVODPrivilegedCatalogObjects::TVODPrivilegedCatalogObjects;
  TVODView* View(int32_t Index) const { return static_cast<TVODView*>(Objects(Index)); }
  std::u16string GetTypeName() const override { return u"view"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  std::unique_ptr<TVODConfigObject> CreateOwnedMember(TVODUser* OwnerUser) override;
  void CheckDuplicate(const TVODConfigObject& NewObject) override;
  void ObjectsChanged() override;
  std::u16string GetTableName() const override { return u"Views"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);

 private:
  bool FCheckingDuplicate = false;
};

class TVODTemporaryViews : public TVODPrivilegedCatalogObjects {
 public:
  using TVODPrivilegedCatalogObjects::TVODPrivilegedCatalogObjects;
  TVODView* View(int32_t Index) const { return static_cast<TVODView*>(Objects(Index)); }
  void SetModified(bool) override {}
  std::u16string GetTypeName() const override { return u"derived table"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  std::unique_ptr<TVODConfigObject> CreateOwnedMember(TVODUser* OwnerUser) override;
  void CheckDuplicate(const TVODConfigObject& NewObject) override;
  std::u16string GetTableName() const override { return u"TemporaryViews"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);

 private:
  bool FCheckingDuplicate = false;
};

// Information tables of views' columns, indexes, index columns and grants.
class TVODViewColumns : public TVODColumns {
 public:
  using TVODColumns::TVODColumns;
  std::u16string GetTableName() const override { return u"ViewColumns"; }
  void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) override;
};

class TVODViewIndexes : public TVODIndexes {
 public:
  using TVODIndexes::TVODIndexes;
  std::u16string GetTableName() const override { return u"ViewIndexes"; }
  void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) override;
};

class TVODViewIndexColumns : public TVODIndexes {
 public:
  using TVODIndexes::TVODIndexes;
  std::u16string GetTableName() const override { return u"ViewIndexColumns"; }
  void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) override;
};

class TVODViewPrivileges : public TVODPrivileges {
 public:
  using TVODPrivileges::TVODPrivileges;
  std::u16string GetTableName() const override { return u"ViewPrivileges"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);
};
