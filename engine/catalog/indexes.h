/*
 * Models the indexes of a table or view as three nested levels: a TVODIndexes collection holds
 * TVODIndex objects, and an index owns one TVODIndexColumns list of TVODIndexColumn members.
 * References to columns, constraints and word generators are held twice, as an integer ID and as a
 * raw pointer beside it. A column lookup goes through virtual GetSourceColumn and GetColumns, so
 * derived collections can supply another column list. Text indexes additionally get their input
 * through two interfaces, one that turns documents into plain text and one that cuts text into
 * words.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/catalog_object.h"

class TVODBaseTable;
class TVODColumn;
class TVODColumns;
class TVODConstraint;
class TVODExprToken;
class TVODIndex;
class TVODWordList;

// What a text index needs of a word generator: the next word of a text.
// The configuration's word generator objects implement it; a generator
// that is a system object stands for the built-in word breaker.
//
// Position counts from 1 and must move past the word returned; an empty
// word ends the text.
class IVODTextIndexWordSource {
 public:
  virtual ~IVODTextIndexWordSource() = default;
  // Position is both input and output, so the caller passes the same variable back until Word
  // comes out empty. With the text "red car", a call at Position 1 gives "red" and leaves Position
  // at 4 or later, the next gives "car", and the one after gives an empty word. An implementation
  // that returns a word without advancing would keep such a loop running forever. Text is a view
  // that owns no characters, so an implementation that needs it after the call must copy it.
  virtual void GetNextTextIndexWord(int32_t Collation, std::u16string_view Text, int32_t& Position,
                                    bool SearchWords, std::u16string& Word) = 0;
};

// Text filters: turn a row's document (of the type named by its filter
// type column) into plain text.
class IVODTextFilterSource {
 public:
  virtual ~IVODTextFilterSource() = default;
  // False when no filter of that type exists.
  virtual bool FilterText(std::u16string_view FilterType, int32_t Collation, std::u16string_view TextToFilter,
                          std::u16string& FilteredText) = 0;
};

class TVODIndexColumn : public TVODCatalogObject {
 public:
  TVODIndexColumn(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog) : TVODCatalogObject(OwnerConfig, OwnerCatalog) {}

  // Resolved on first use from SourceColumnID in the owning table's columns.
  TVODColumn* SourceColumn() { return GetSourceColumn(); }
  // Takes a bare pointer and no ownership; the column belongs elsewhere and must outlive its use
  // here.
  void SetSourceColumn(TVODColumn* Value);
  int32_t SourceColumnID() const { return FSourceColumnID; }
  int32_t Collation() const { return FCollation; }
  void SetCollation(int32_t Value);
  // The flag has no setter of its own: it starts true beside collation 0 and can change only
  // inside this class's own methods.
  bool DefaultCollation() const { return FDefaultCollation; }
  bool Descending() const { return FDescending; }
  void SetDescending(bool Value);
  void ResetCollation(TVODColumn& ColumnToReset);
  TVODIndex* Index() const;

  // SourceColumn() forwards here, so an override changes what callers of either method get.
  // FSourceColumn and FSourceColumnID are protected so that an override can use the same cache.
  virtual TVODColumn* GetSourceColumn();
  std::u16string GetName() const override;
  // An index column keeps no name of its own, which is why both this and GetNameRequired answer
  // false and GetName is overridden.
  bool HasStoredName() const override { return false; }
  bool GetNameRequired() const override { return false; }
  std::u16string GetTypeName() const override { return u"index column"; }
  void ResetDependencies() override;
  TVODConfigObject* GetDependencyParentObject() override;
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  void Validate() override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;

  // Being noreturn, this must leave by throwing; returning normally would be undefined behaviour.
  // Callers can therefore end a branch with it and need no return value after it.
  [[noreturn]] void RaiseBlobColumnError() const;
  [[noreturn]] void RaiseTextColumnError() const;

 protected:
  TVODColumn* FSourceColumn = nullptr;
  int32_t FSourceColumnID = 0;

 private:
  bool InTextIndex() const;
  TVODColumns* LookupColumns() const;

  int32_t FCollation = 0;
  bool FDefaultCollation = true;
  bool FDescending = false;
};

class TVODIndexColumns : public TVODCatalogObjects {
 public:
  TVODIndexColumns(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog) : TVODCatalogObjects(OwnerConfig, OwnerCatalog) {}

  // The cast is unchecked, so the list may hold only TVODIndexColumn objects; CreateMember has to
  // produce that type or a descendant.
  TVODIndexColumn* IndexColumn(int32_t Index) const { return static_cast<TVODIndexColumn*>(Objects(Index)); }
  int32_t KeySize() const { return FKeySize; }
  void SetKeySize(int32_t Value);
  int32_t RequiredPageSize() const { return FRequiredPageSize; }
  void UpdateSizes();

  std::u16string GetTypeName() const override { return u"index column"; }
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  void Load(TVODMemoryStream& Stream) override;
  void Validate() override;
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  // No pair of members counts as a duplicate, so this check does not stop a column from being
  // listed twice.
  bool IsDuplicate(const TVODConfigObject&, const TVODConfigObject&) const override { return false; }
  // Ties the cached sizes to the list: when the base class reports a change in its members,
  // UpdateSizes runs again. A change made inside a member without that notification needs its own
  // call to UpdateSizes.
  void ObjectsChanged() override { UpdateSizes(); }
  // Joins the SQL of neighbouring members, so columns A and B come out as "A, B".
  std::u16string GetCreateSQLSeparator() const override { return u", "; }
  std::u16string GetTableName() const override { return u"IndexColumns"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);

 private:
  int32_t FKeySize = 0;
  int32_t FRequiredPageSize = 0;
};

class TVODIndexes;

// One index of a table or view: plain (0), primary key (1), foreign key
// (2), unique constraint (3) or text (4).
class TVODIndex : public TVODCatalogObject {
 public:
  TVODIndex(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog);
  ~TVODIndex() override;

  int32_t IndexType() const { return FIndexType; }
  void SetIndexType(int32_t Value);
  bool UniqueKeys() const { return FUniqueKeys; }
  // Dereferences the owned list without a null check, so FIndexColumns must be set from
  // construction onward.
  TVODIndexColumns& IndexColumns() { return *FIndexColumns; }
  // The const overload protects the list itself, but IndexColumn still hands out a non-const
  // member, so single columns stay modifiable through it.
  const TVODIndexColumns& IndexColumns() const { return *FIndexColumns; }
  // Not const, like WordGenerator and TextFilterTypeColumn, so const methods such as Compare
  // cannot call it and have to work from the stored fields.
  TVODConstraint* OwnerConstraint();
  void SetOwnerConstraint(TVODConstraint* Value);
  int32_t OwnerConstraintID() const { return FOwnerConstraintID; }
  int32_t TextWordLength() const { return FTextWordLength; }
  void SetTextWordLength(int32_t Value);
  int32_t TextFilterTypeColumnID() const { return FTextFilterTypeColumnID; }
  TVODColumn* TextFilterTypeColumn();
  void SetTextFilterTypeColumn(TVODColumn* Value);
  int32_t WordGeneratorID() const { return FWordGeneratorID; }
  const std::u16string& WordGeneratorName() const { return FWordGeneratorName; }
  // The configuration's word generator object; null for the built-in one.
  TVODConfigObject* WordGenerator();
  void SetWordGenerator(TVODConfigObject* Value);
  bool Altered() const { return FAltered; }
  // Independent of RequiresRebuild: setting either flag leaves the other as it was.
  void SetAltered(bool Value) { FAltered = Value; }
  bool RequiresRebuild() const { return FRequiresRebuild; }
  void SetRequiresRebuild(bool Value) { FRequiresRebuild = Value; }
  bool ResultSetIndex() const;
  const std::u16string& AlterSQL() const { return FAlterSQL; }
  TVODIndexes* Indexes() const;
  bool UsesColumn(int32_t ColumnID) const;

  // Text indexes.
  void FilterText(std::u16string_view FilterType, std::u16string_view TextToFilter, std::u16string& FilteredText);
  // Ownership of the list passes to the caller. TVODWordList is only declared in this header, so
  // code that destroys the result needs its full definition.
  std::unique_ptr<TVODWordList> BuildWordList(std::u16string_view Value, bool SearchWords);
  void ResetCollation(TVODColumn& ColumnToReset);
  TVODAlterStates GetAlterState(TVODIndex& OldIndex);
  std::u16string GetDefinitionSQL(bool IncludeExtras);

  int32_t GetConfigCharacterSet() const override;
  void SetHidden(bool Value) override;
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  std::u16string GetTypeName() const override { return u"index"; }
  void ResetDependencies() override;
  void CollectDependencies() override;
  TVODConfigObject* GetDependencyParentObject() override;
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) override;
  void RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) override;
  void RemoveReference(TVODConfigObject* ReferencedObject) override;
  void AddToSelection(TVODSelectedConfigObjects& Selection) override;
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
  void CheckSystemObject() const override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  // Returns a copy of the stored text and generates nothing, so it is empty until something has
  // filled FAlterSQL.
  std::u16string GetAlterSQL() override { return FAlterSQL; }
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  [[noreturn]] void RaiseMinWordSizeError() const;
  [[noreturn]] void RaiseMaxWordSizeError() const;
  [[noreturn]] void RaiseFilterTypeColumnError() const;

 private:
  TVODBaseTable* OwnerBaseTable() const;
  int32_t FirstColumnCollation() const;
  std::u16string WordGeneratorSQLName();
  std::u16string FilterTypeColumnSQLName();

  int32_t FIndexType = 0;
  bool FUniqueKeys = false;
  std::unique_ptr<TVODIndexColumns> FIndexColumns;
  // Not owned, unlike FIndexColumns, so destroying the index leaves the constraint alone.
  TVODConstraint* FOwnerConstraint = nullptr;
  int32_t FOwnerConstraintID = 0;
  // A new index starts at 30 until SetTextWordLength, Assign or Load replaces it.
  int32_t FTextWordLength = 30;
  int32_t FTextFilterTypeColumnID = 0;
  TVODColumn* FTextFilterTypeColumn = nullptr;
  int32_t FWordGeneratorID = 0;
  std::u16string FWordGeneratorName;
  TVODConfigObject* FWordGenerator = nullptr;
  // Needed because a null FWordGenerator is also a valid answer, the built-in generator; the
  // pointer alone cannot tell that from a lookup not yet done.
  bool FWordGeneratorResolved = false;
  bool FAltered = false;
  bool FRequiresRebuild = false;
  std::u16string FAlterSQL;
};

class TVODIndexes : public TVODCatalogObjects {
 public:
  TVODIndexes(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog) : TVODCatalogObjects(OwnerConfig, OwnerCatalog) {}

  // Unchecked cast, with the same demand on CreateMember as in the column list: members must be
  // TVODIndex objects.
  TVODIndex* IndexObject(int32_t Index) const { return static_cast<TVODIndex*>(Objects(Index)); }
  // The column list the index columns find their source columns in.
  TVODColumns* Columns() const { return GetColumns(); }
  // Virtual so that a derived collection can supply different columns; Columns() follows the
  // override automatically.
  virtual TVODColumns* GetColumns() const;

  int32_t GetIndexNumberForToken(const TVODExprToken& Token);
  int32_t GetTextIndexNumberForToken(const TVODExprToken& Token);
  int32_t GetIndexNumberForType(int32_t IndexType) const;

  std::u16string GetTypeName() const override { return u"index"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  // Caps one collection at 512 indexes, whatever their types.
  int32_t GetMaxCount() const override { return 512; }
  std::u16string GetTableName() const override { return u"Indexes"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);
};

// Names of the hidden indexes of query result tables.
bool IsResultSetIndexName(std::u16string_view Name);
