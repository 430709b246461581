#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/catalog_expr.h"
#include "engine/catalog/catalog_object.h"
#include "engine/foundation/data_types.h"

class TVODColumns;
class TVODSelectedColumns;
class TVODExprParser;
class TVODBaseTable;
class TVODVirtualTable;

// Every table, view and result table starts with this hidden column.
inline constexpr char16_t kRowIDColumnName[] = u"__RowID";
inline constexpr int32_t kMaxColumnLength = 1024;
inline constexpr int32_t kMaxColumnCount = 2048;

// One column of a table, view, query result or cursor.
//
// Ownership: the column owns its three expressions and its reference
// lists; the list members are references to columns and functions owned
// elsewhere. The expressions exist only while their flag is set.
class TVODColumn : public TVODCatalogObject {
 public:
  TVODColumn(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog);
  ~TVODColumn() override;

  int32_t RowOffset() const { return FRowOffset; }
  void SetRowOffset(int32_t Value) { FRowOffset = Value; }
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
  bool Required() const { return FRequired; }
  void SetRequired(bool Value);
  int32_t ErrorCode() const { return FErrorCode; }
  void SetErrorCode(int32_t Value);
  const std::u16string& ErrorMessage() const { return FErrorMessage; }
  void SetErrorMessage(std::u16string_view Value);
  bool Generated() const { return FGenerated; }
  void SetGenerated(bool Value);
  TVODGeneratedColumnExpr* GenerateExpr() const { return FGenerateExpr.get(); }
  bool Identity() const { return FIdentity; }
  void SetIdentity(bool Value);
  bool DefaultIdentity() const { return FDefaultIdentity; }
  void SetDefaultIdentity(bool Value);
  int32_t SeedValue() const { return FSeedValue; }
  void SetSeedValue(int32_t Value);
  int32_t IncrementValue() const { return FIncrementValue; }
  void SetIncrementValue(int32_t Value);
  bool Computed() const { return FComputed; }
  void SetComputed(bool Value);
  TVODComputedColumnExpr* ComputeExpr() const { return FComputeExpr.get(); }
  bool Defaulted() const { return FDefaulted; }
  void SetDefaulted(bool Value);
  TVODDefaultColumnExpr* DefaultExpr() const { return FDefaultExpr.get(); }
  int32_t BlobCompression() const { return FBlobCompression; }
  void SetBlobCompression(int32_t Value);
  const std::u16string& Origin() const { return FOrigin; }
  void SetOrigin(std::u16string_view Value);
  bool OriginUnique() const { return FOriginUnique; }
  void SetOriginUnique(bool Value) { FOriginUnique = Value; }
  bool OriginKey() const { return FOriginKey; }
  void SetOriginKey(bool Value) { FOriginKey = Value; }
  int32_t OriginPosition() const { return FOriginPosition; }
  void SetOriginPosition(int32_t Value) { FOriginPosition = Value; }
  // Follows Origin (starting in TableToUse's database) to the base table
  // column it comes from and tells whether that column is in the primary
  // key or a unique constraint. A missing link is the not-found error of
  // its collection.
  void SetOriginConstraintInfo(TVODVirtualTable& TableToUse);
  // The column this one comes from: the walk along Origin stops at a base
  // table or a view that cannot be updated; this column without Origin.
  TVODColumn* BaseColumn();
  int32_t OldPosition() const { return FOldPosition; }
  void SetOldPosition(int32_t Value) { FOldPosition = Value; }
  bool AlterRestartIdentity() const { return FAlterRestartIdentity; }
  void SetAlterRestartIdentity(bool Value);
  int32_t LastValue() const { return FLastValue; }
  void SetLastValue(int32_t Value) { FLastValue = Value; }

  // Reference lists (null while their expression is absent).
  TVODSelectedColumns* ReferencedColumns() const { return FReferencedColumns.get(); }
  TVODSelectedColumns* ReferencingColumns() const { return FReferencingColumns.get(); }
  TVODSelectedColumns& GetReferencingColumns();
  bool HasReferencingColumns() const;
  bool ReferencesFunctions() const { return FReferencesFunctions; }
  TVODSelectedFunctions* ReferencedFunctions() const { return FReferencedFunctions.get(); }
  TVODSelectedColumns* ReferencedDefaultColumns() const { return FReferencedDefaultColumns.get(); }
  TVODSelectedFunctions* ReferencedDefaultFunctions() const { return FReferencedDefaultFunctions.get(); }

  // Derived properties.
  std::u16string DataTypeName() const;
  // A null-flag byte in front of the value; BLOB and CLOB keep a block
  // number and a size in the row.
  int32_t RowsetSize() const { return IsLob(FDataType) ? 9 : FSize + 1; }
  int32_t IndexSize() const { return FSize + 1; }
  bool IgnoreCase() const { return (FCollation >> 20) & 1; }
  void SetIgnoreCase(bool Value) { SetCollationBit(20, Value); }
  bool IgnoreAccent() const { return (FCollation >> 21) & 1; }
  void SetIgnoreAccent(bool Value) { SetCollationBit(21, Value); }
  bool IgnoreKana() const { return (FCollation >> 22) & 1; }
  void SetIgnoreKana(bool Value) { SetCollationBit(22, Value); }
  bool IgnoreWidth() const { return (FCollation >> 23) & 1; }
  void SetIgnoreWidth(bool Value) { SetCollationBit(23, Value); }
  const std::u16string& AlterSQL() const { return FAlterSQL; }

  TVODColumns* Columns() const;
  // The table or view that owns the column list, if any.
  TVODVirtualTable* OwnerTable() const;

  TVODAlterStates GetAlterState(TVODColumn& OldColumn);
  std::u16string GetDefinitionSQL(bool IncludeDescription);

  // Expression hooks.
  void AddReferencedColumn(int32_t Position);
  void AddReferencedDefaultColumn(int32_t Position);
  // Function is the stored function called, null for a built-in one.
  void AddReferencedFunction(TVODConfigObject* Function);
  void AddReferencedDefaultFunction(TVODConfigObject* Function);
  void SortReferences();
  void ClearReferences();
  void SortDefaultReferences();
  void ClearDefaultReferences();

  // ----- overrides
  int32_t GetConfigCharacterSet() const override;
  void SetHidden(bool Value) override;
  void SetReadOnly(bool Value) override;
  std::u16string GetTypeName() const override { return u"column"; }
  void CollectDependencies() override;
  void PropagateRename(const std::u16string& NewName) override;
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) override;
  void RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) override;
  void BuildAlterSQL(int32_t DifferenceType, TVODConfigObject* OtherObject,
                     const std::u16string& StatementTerminator) override;
  int64_t GetMemorySize() const override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  void Validate() override;
  void Compile() override;
  void Decompile() override;
  void CheckSystemObject() const override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  std::u16string GetAlterSQL() override { return FAlterSQL; }
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  [[noreturn]] void RaiseInvalidDataTypeError() const;
  [[noreturn]] void RaiseMinSizeError() const;
  [[noreturn]] void RaiseMaxSizeError() const;
  // Refuses a stored type, length, size or scale no column can have.
  void CheckStoredShape() const;
  [[noreturn]] void RaiseMinScaleError() const;
  [[noreturn]] void RaiseMaxScaleError() const;
  [[noreturn]] void RaiseIdentityTypeError() const;
  [[noreturn]] void RaiseIdentityDefaultError() const;
  [[noreturn]] void RaiseRestartIdentityError() const;
  [[noreturn]] void RaiseCompressionError() const;
  [[noreturn]] void RaiseIdentityGeneratedError() const;
  [[noreturn]] void RaiseGeneratedDefaultError() const;

 private:
  void SetCollationBit(int Bit, bool Value);
  void CollationChanged();
  void CreateGenerateExpr();
  void CreateComputeExpr();
  void CreateReferenceLists();
  void FreeReferenceLists();
  void CreateDefaultExpr();
  void FreeDefaultExpr();
  template <typename TExpr>
  std::unique_ptr<TExpr> NewExpr();

  int32_t FRowOffset = 0;
  int32_t FDataType = 0;
  int32_t FSubType = 0;
  int32_t FLength = 0;
  int32_t FSize = 0;
  int32_t FScale = 0;
  int32_t FCollation = 0;
  bool FRequired = false;
  int32_t FErrorCode = 0;
  std::u16string FErrorMessage;
  bool FGenerated = false;
  std::unique_ptr<TVODGeneratedColumnExpr> FGenerateExpr;
  bool FIdentity = false;
  bool FDefaultIdentity = false;
  int32_t FSeedValue = 0;
  int32_t FIncrementValue = 1;
  bool FComputed = false;
  std::unique_ptr<TVODComputedColumnExpr> FComputeExpr;
  std::unique_ptr<TVODSelectedColumns> FReferencedColumns;
  std::unique_ptr<TVODSelectedColumns> FReferencingColumns;
  bool FReferencesFunctions = false;
  std::unique_ptr<TVODSelectedFunctions> FReferencedFunctions;
  bool FDefaulted = false;
  std::unique_ptr<TVODDefaultColumnExpr> FDefaultExpr;
  std::unique_ptr<TVODSelectedColumns> FReferencedDefaultColumns;
  std::unique_ptr<TVODSelectedFunctions> FReferencedDefaultFunctions;
  int32_t FBlobCompression = 0;
  std::u16string FOrigin;
  bool FOriginUnique = false;
  bool FOriginKey = false;
  int32_t FOriginPosition = 0;
  int32_t FOldPosition = 0;
  bool FAlterRestartIdentity = false;
  int32_t FLastValue = 0;
  std::u16string FAlterSQL;
};

class TVODSelectedColumns : public TVODSelectedConfigObjects {
 public:
  using TVODSelectedConfigObjects::TVODSelectedConfigObjects;
  TVODColumn* Column(int32_t Index) const { return static_cast<TVODColumn*>(Objects(Index)); }
  std::u16string GetTypeName() const override { return u"column"; }
};

// The column list of a table or view (and the base of cursor and result
// column lists). It lays the columns out in the row buffer: the 17-byte
// row header first, then each stored column at its RowOffset.
class TVODColumns : public TVODCatalogObjects {
 public:
  TVODColumns(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog);
  ~TVODColumns() override;

  TVODColumn* Column(int32_t Index) const { return static_cast<TVODColumn*>(Objects(Index)); }
  int32_t RowsetRowSize() const { return FRowsetRowSize; }

  TVODSelectedColumns& BlobColumns() { return Derived(FBlobColumns); }
  TVODSelectedColumns& RequiredColumns() { return Derived(FRequiredColumns); }
  TVODSelectedColumns& GeneratedColumns() { return Derived(FGeneratedColumns); }
  TVODSelectedColumns& IdentityColumns() { return Derived(FIdentityColumns); }
  TVODSelectedColumns& ComputedColumns() { return Derived(FComputedColumns); }
  TVODSelectedColumns& DefaultColumns() { return Derived(FDefaultColumns); }
  bool HasBlobColumns() const { return FBlobColumns && FBlobColumns->Count() > 0; }
  bool HasRequiredColumns() const { return FRequiredColumns && FRequiredColumns->Count() > 0; }
  bool HasGeneratedColumns() const { return FGeneratedColumns && FGeneratedColumns->Count() > 0; }
  bool HasIdentityColumns() const { return FIdentityColumns && FIdentityColumns->Count() > 0; }
  bool HasComputedColumns() const { return FComputedColumns && FComputedColumns->Count() > 0; }
  bool HasDefaultColumns() const { return FDefaultColumns && FDefaultColumns->Count() > 0; }

  // Lent by the owner of a list that belongs to no catalog.
  TVODExprParser* Parser() const { return FParser; }
  void SetParser(TVODExprParser* Value) { FParser = Value; }

  void UpdateColumnLists();
  void BuildReferencingColumns();
  // Describes the "TableColumns" information table on TableToUse.
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);

  std::u16string GetTypeName() const override { return u"column"; }
  std::u16string GetParentName() const override;
  int64_t GetMemorySize() const override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  void Load(TVODMemoryStream& Stream) override;
  void Validate() override;
  void Compile() override;
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  // Offsets follow every change of membership, so that the list is laid
  // out whatever way a column joined it.
  void ObjectsChanged() override { UpdateColumnLists(); }
  int32_t GetMaxCount() const override { return kMaxColumnCount; }
  std::u16string GetTableName() const override { return u"TableColumns"; }

 private:
  TVODSelectedColumns& Derived(std::unique_ptr<TVODSelectedColumns>& List);

  std::unique_ptr<TVODSelectedColumns> FBlobColumns;
  std::unique_ptr<TVODSelectedColumns> FRequiredColumns;
  std::unique_ptr<TVODSelectedColumns> FGeneratedColumns;
  std::unique_ptr<TVODSelectedColumns> FIdentityColumns;
  std::unique_ptr<TVODSelectedColumns> FComputedColumns;
  std::unique_ptr<TVODSelectedColumns> FDefaultColumns;
  int32_t FRowsetRowSize = kRowHeaderSize;
  TVODExprParser* FParser = nullptr;
};
