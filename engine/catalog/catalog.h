#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/catalog/lockable.h"
#include "engine/sql/sql_token.h"

class TVODBaseTable;
class TVODColumn;
class TVODColumns;
class TVODExprToken;
class TVODIndex;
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

  // --- Binding of SQL references (the catalog expressions' hooks) ---
  // The schema a token's source name names; the default schema without one.
  TVODSchema* FindTokenSchema(const TVODExprToken& Token, bool RaiseException);
  TVODVirtualTable* FindReferencedTable(const TVODExprToken& Token, TVODUser* EffectiveUser, bool IncludeTemporary,
                                        const std::u16string& DefaultTableName,
                                        const std::u16string& DefaultSchemaName, TVODVirtualTable* CurrentTable);
  // Binds a reference token of the given kind and copies the type of what
  // it names onto it; a missing object raises its collection's error.
  void BindReference(TVODExprToken& Token, TVODTokenType TokenType, const std::u16string& DefaultTableName,
                     const std::u16string& DefaultSchemaName, TVODVirtualTable* CurrentTable,
                     TVODUser* EffectiveUser);
  // The stored column behind a column of an updateable view (through views
  // over views); the column itself otherwise.
  TVODColumn* FindBaseColumn(TVODVirtualTable& Table, TVODColumn& Column);
  void ReleaseDerivedTable(const TVODExprToken& Token, TVODUser* EffectiveUser);
  bool ColumnExists(const TVODExprToken& TableToken, const TVODExprToken& ColumnToken, TVODUser* EffectiveUser);
  bool ColumnHasTextIndex(TVODExprToken& Token, TVODUser* EffectiveUser, const std::u16string& DefaultTableName,
                          const std::u16string& DefaultSchemaName, TVODVirtualTable* CurrentTable);
  TVODExprTokenPtr GetFunctionParamToken(const std::u16string& FunctionName, int32_t ParamIndex);
  TVODExprTokenPtr GetProcedureParamToken(const std::u16string& ProcedureName, int32_t ParamIndex);
  // Inserts one select item per visible column of Table at Position.
  void ExpandSelectAll(TVODVirtualTable& Table, const TVODExprToken& SelectAllItem, int32_t& Position,
                       TVODExprToken& SelectList, TVODExprToken& TableToken);
  void ExpandTableColumns(TVODVirtualTable& Table, TVODExprToken& TableToken, TVODExprToken& TargetToken);
  void DoAddTemporaryView(TVODVirtualTable* View);
  void DoRemoveTemporaryView(TVODVirtualTable* View);

  // --- How a query behaves ---
  bool ReturnsLiveResult(TVODExprToken& QueryToken, int32_t& LiveIndex);
  static bool ReturnsNoTableResult(const TVODExprToken& QueryToken);
  static bool ReturnsParamsResult(const TVODExprToken& QueryToken);
  static bool ReturnsGroupedResult(const TVODExprToken& QueryToken);
  static bool ReturnsOrderedResult(const TVODExprToken& QueryToken);
  static bool ReturnsDistinctResult(const TVODExprToken& QueryToken);
  static bool ReturnsMergedResult(const TVODExprToken& QueryToken);
  static bool ReturnsMergedInputResult(const TVODExprToken& QueryToken);
  static bool ReturnsSingleRowResult(const TVODExprToken& QueryToken);
  bool ReturnsFunctionResult(TVODExprToken& QueryToken);
  static bool ReturnsRangedResult(const TVODExprToken& QueryToken);
  TVODVirtualTable* FindQueryBaseTable(const TVODExprToken& QueryToken, bool FollowViews);
  bool IndexMatchesTokens(const TVODExprToken& QueryToken, TVODColumns& BaseTableColumns,
                          const TVODExprToken& Items, TVODIndex& Index);
  void SetViewColumnOrigins(TVODVirtualTable& View, int32_t& Count);

  // --- Result tables ---
  void BuildResultTable(const TVODExprToken& QueryToken, TVODVirtualTable& TableToUse, bool IncludePrimaryKey,
                        bool IncludeColumnOrigins);
  void BuildResultIndex(TVODColumns& ColumnsToUse, TVODIndex& IndexToUse, const TVODExprToken* TokensToUse,
                        int32_t MaxColumns);
  void BuildDefaultResultIndex(const TVODExprToken& QueryToken, TVODColumns& ColumnsToUse, TVODIndex& IndexToUse);
  void BuildLiveResultTable(TVODExprToken& QueryToken, TVODVirtualTable& TableToUse);
  // Describes the table published updates are read and written through:
  // the system column and primary key, the table name, update kind and
  // time stamp (each with its own index), the manifest, key and row data.
  void BuildUpdatesTable(TVODBaseTable& TableToUse);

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
