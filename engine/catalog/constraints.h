/*
 * Models the primary key, foreign key, unique and check constraints of a base table, with the
 * columns they cover and the links between a foreign key and the key it targets. The type number
 * decides which owned parts a constraint has: changing it frees the parts of other types and
 * creates its own. The link is kept at both ends, since the foreign key holds its target table,
 * columns and constraint, while the key holds a list of entries naming the foreign keys that use
 * it. Most references to other catalog objects pair a pointer with an ID that starts at zero. The
 * list classes create their entries through CreateMember and hand them back already cast.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/catalog_expr.h"
#include "engine/catalog/catalog_object.h"

// Forward declarations are enough because these types appear here only behind pointers and
// references. Code that calls into them or destroys them needs their full definitions.
class TVODBaseTable;
class TVODColumn;
class TVODConstraint;
class TVODIndex;
class TVODSchema;
class TVODSelectedColumns;

// Constraint types and referential actions as stored.
inline constexpr int32_t kPrimaryKey = 1;
// Zero belongs to no type. It is the initial value of FConstraintType, so a constraint whose type
// was never set matches none of these. The numbers are stored, so renumbering would make saved
// constraints load as another kind: swapping 2 and 3 would turn every saved foreign key into a
// unique key.
inline constexpr int32_t kForeignKey = 2;
inline constexpr int32_t kUniqueKey = 3;
inline constexpr int32_t kCheckConstraint = 4;

// One column covered by a constraint, held as a column pointer with its ID. It keeps no stored
// name and requires none, so GetName has to supply the name by other means.
class TVODConstraintColumn : public TVODCatalogObject {
 public:
  using TVODCatalogObject::TVODCatalogObject;

  TVODColumn* Column();
  void SetColumn(TVODColumn* Value);
  // Reads the bare ID without going through Column(), so it works on a const object and can be
  // called when the column object itself is not wanted.
  int32_t ColumnID() const { return FColumnID; }
  TVODConstraint* Constraint() const;

  std::u16string GetName() const override;
  bool HasStoredName() const override { return false; }
  bool GetNameRequired() const override { return false; }
  std::u16string GetTypeName() const override { return u"constraint column"; }
  void ResetDependencies() override;
  TVODConfigObject* GetDependencyParentObject() override;
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  void Validate() override;
  std::u16string GetCreateSQL(bool, bool, bool) override;
  // Control never comes back from this call, so a caller needs no return or fallback after it. The
  // body must leave by throwing or ending the program.
  [[noreturn]] void RaiseBlobColumnError();

 private:
  TVODColumn* FColumn = nullptr;
  int32_t FColumnID = 0;
};

// One column on the referenced side of a foreign key. It reports the same type name as
// TVODConstraintColumn, so a message built from that name alone does not tell the two sides apart.
// Unlike that class, it overrides neither GetName nor HasStoredName.
class TVODTargetTableColumn : public TVODCatalogObject {
 public:
  using TVODCatalogObject::TVODCatalogObject;

  TVODColumn* TargetColumn();
  void SetTargetColumn(TVODColumn* Value);
  int32_t TargetColumnID() const { return FTargetColumnID; }
  TVODConstraint* Constraint() const;

  bool GetNameRequired() const override { return false; }
  std::u16string GetTypeName() const override { return u"constraint column"; }
  void ResetDependencies() override;
  TVODConfigObject* GetDependencyParentObject() override;
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool, bool, bool) override;

 private:
  TVODColumn* FTargetColumn = nullptr;
  int32_t FTargetColumnID = 0;
};

// One foreign key that references the key constraint owning the list.
class TVODSourceConstraint : public TVODCatalogObject {
 public:
  using TVODCatalogObject::TVODCatalogObject;

  TVODBaseTable* SourceTable();
  void SetSourceTable(TVODBaseTable* Value);
  int32_t SourceTableID() const { return FSourceTableID; }
  // Only the first nonzero ID sticks. With the field at 0, a call with 7 stores 7, and a later
  // call with 9 changes nothing. No modified flag is raised here.
  void SetSourceTableID(int32_t Value) {
    if (FSourceTableID == 0) FSourceTableID = Value;
  }
  TVODConstraint* SourceTableConstraint();
  void SetSourceTableConstraint(TVODConstraint* Value);
  int32_t SourceTableConstraintID() const { return FSourceTableConstraintID; }
  TVODConstraint* KeyConstraint() const;

  bool GetNameRequired() const override { return false; }
  std::u16string GetTypeName() const override { return u"source constraint"; }
  void ResetDependencies() override;
  TVODConfigObject* GetDependencyParentObject() override;
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;

 private:
  // Two references are kept, the table and the foreign key within it, each with its own ID. Code
  // that clears or renumbers one of them has to consider the other as well.
  TVODBaseTable* FSourceTable = nullptr;
  int32_t FSourceTableID = 0;
  TVODConstraint* FSourceTableConstraint = nullptr;
  int32_t FSourceTableConstraintID = 0;
};

class TVODConstraintColumns : public TVODCatalogObjects {
 public:
  using TVODCatalogObjects::TVODCatalogObjects;
  // The cast is unchecked, so the list must hold nothing but TVODConstraintColumn objects.
  // CreateMember has to keep making that type, or the returned pointer is invalid to use. Index is
  // passed on as it is, without a range test here.
  TVODConstraintColumn* ConstraintColumn(int32_t Index) const {
    return static_cast<TVODConstraintColumn*>(Objects(Index));
  }
  std::u16string GetTypeName() const override { return u"constraint column"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  // No two entries ever count as duplicates, whatever they hold, so the list's duplicate test
  // cannot be relied on to catch a column that is listed twice.
  bool IsDuplicate(const TVODConfigObject&, const TVODConfigObject&) const override { return false; }
  // Goes between the entries when the list is written as SQL, so columns A and B come out with a
  // comma and a space between them.
  std::u16string GetCreateSQLSeparator() const override { return u", "; }
  std::u16string GetTableName() const override { return u"ConstraintColumns"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);
};

class TVODTargetTableColumns : public TVODCatalogObjects {
 public:
  using TVODCatalogObjects::TVODCatalogObjects;
  // Relies on the same unchecked cast as the other lists here: each member must be a
  // TVODTargetTableColumn made by this class's CreateMember.
  TVODTargetTableColumn* TargetTableColumn(int32_t Index) const {
    return static_cast<TVODTargetTableColumn*>(Objects(Index));
  }
  std::u16string GetTypeName() const override { return u"constraint column"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  bool IsDuplicate(const TVODConfigObject&, const TVODConfigObject&) const override { return false; }
  std::u16string GetCreateSQLSeparator() const override { return u", "; }
};

class TVODSourceConstraints : public TVODCatalogObjects {
 public:
  using TVODCatalogObjects::TVODCatalogObjects;
  TVODSourceConstraint* SourceConstraint(int32_t Index) const {
    return static_cast<TVODSourceConstraint*>(Objects(Index));
  }
  std::u16string GetTypeName() const override { return u"source constraint"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  // Entries are never treated as duplicates of each other. One key can be referenced by many
  // foreign keys, and each has its own entry.
  bool IsDuplicate(const TVODConfigObject&, const TVODConfigObject&) const override { return false; }
  // Drops entries whose foreign key is gone. That pruning is bookkeeping,
  // not a change of the definition, so the catalog's unsaved-changes flag
  // is left exactly as it was before: earlier real changes stay unsaved
  // and the pruning alone marks nothing.
  void Validate() override;
};

// A primary key, foreign key, unique or check constraint of a base table.
class TVODConstraint : public TVODCatalogObject {
 public:
  TVODConstraint(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog);
  // Declared here and defined elsewhere because a unique_ptr member points to TVODSelectedColumns,
  // which is incomplete in this header. The body must stand where that type is fully defined,
  // since deleting the object needs its destructor.
  ~TVODConstraint() override;

  int32_t ConstraintType() const { return FConstraintType; }
  void SetConstraintType(int32_t Value);
  std::u16string ConstraintTypeName() const;
  // The constraint keeps ownership of the list and the caller only borrows it. The pointer is null
  // while the part does not exist, and one kept across a type change can dangle, because parts of
  // other types are freed. The same holds for the other accessors that return get().
  TVODConstraintColumns* ConstraintColumns() const { return FConstraintColumns.get(); }
  TVODIndex* EnforcingIndex();
  void SetEnforcingIndex(TVODIndex* Value);
  int32_t EnforcingIndexID() const { return FEnforcingIndexID; }
  // Tests the ID and not the pointer, so it can answer true while FEnforcingIndex is still null.
  // Testing it does not call EnforcingIndex().
  bool EnforcingIndexSet() const { return FEnforcingIndexID != 0; }
  TVODBaseTable* TargetTable();
  void SetTargetTable(TVODBaseTable* Value);
  int32_t TargetTableID() const { return FTargetTableID; }
  // Accepts a value only while the ID is still 0. Once it holds 12, a call with 15 leaves it at
  // 12, so this cannot redirect a foreign key to another table.
  void SetTargetTableID(int32_t Value) {
    if (FTargetTableID == 0) FTargetTableID = Value;
  }
  TVODTargetTableColumns* TargetTableColumns() const { return FTargetTableColumns.get(); }
  TVODConstraint* TargetTableConstraint();
  void SetTargetTableConstraint(TVODConstraint* Value);
  int32_t TargetTableConstraintID() const { return FTargetTableConstraintID; }
  TVODSourceConstraints* SourceConstraints() const { return FSourceConstraints.get(); }
  int32_t UpdateAction() const { return FUpdateAction; }
  void SetUpdateAction(int32_t Value);
  int32_t DeleteAction() const { return FDeleteAction; }
  void SetDeleteAction(int32_t Value);
  TVODCheckExpr* CheckExpr() const { return FCheckExpr.get(); }
  TVODSelectedColumns* ReferencedCheckColumns() const { return FReferencedCheckColumns.get(); }
  TVODSelectedFunctions* ReferencedCheckFunctions() const { return FReferencedCheckFunctions.get(); }
  int32_t ErrorCode() const { return FErrorCode; }
  void SetErrorCode(int32_t Value);
  const std::u16string& ErrorMessage() const { return FErrorMessage; }
  void SetErrorMessage(std::u16string_view Value);
  bool Altered() const { return FAltered; }
  // Sets the flag and nothing else: no comparison with the old value and no modified mark.
  void SetAltered(bool Value) { FAltered = Value; }
  const std::u16string& AlterSQL() const { return FAlterSQL; }

  TVODBaseTable* OwnerTable() const;
  TVODSchema* TargetSchema() const;
  bool UsesColumn(int32_t ColumnID) const;

  void CheckConstraintTypeAlter(int32_t NewConstraintType) const;
  void RemoveSourceConstraint(TVODConstraint& Value);
  // Takes the old constraint by non-const reference, so callers cannot pass a const object or a
  // temporary.
  TVODAlterStates GetAlterState(TVODConstraint& OldConstraint);
  std::u16string GetCreateConstraintTypeName() const;
  static std::u16string GetCreateActionName(int32_t Action);
  std::u16string GetDefinitionSQL(bool IncludeDescription);

  // Check-expression hooks.
  void AddReferencedCheckColumn(int32_t Position);
  // Function is the stored function called, null for a built-in one.
  void AddReferencedCheckFunction(TVODConfigObject* Function);
  void SortCheckReferences();
  void ClearCheckReferences();

  void SetHidden(bool Value) override;
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  std::u16string GetTypeName() const override { return u"constraint"; }
  void ResetDependencies() override;
  void CollectDependencies() override;
  TVODConfigObject* GetDependencyParentObject() override;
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
  bool Same(const TVODConfigObject& ObjectToCompare) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  void Validate() override;
  void Compile() override;
  void Decompile() override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  // Returns the text already held in FAlterSQL and builds nothing, so the result is empty until
  // something has filled that field. BuildAlterSQL has no return value, so its result must be read
  // separately.
  std::u16string GetAlterSQL() override { return FAlterSQL; }
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  [[noreturn]] void RaiseInvalidTypeError() const;
  [[noreturn]] void RaiseInvalidActionError() const;
  [[noreturn]] void RaiseTemporaryForeignKeyError() const;

 private:
  // Groups the two types that can be the target of a foreign key. Types 1 and 3 give true, while
  // 2, 4 and the unset 0 give false.
  bool IsKey() const { return FConstraintType == kPrimaryKey || FConstraintType == kUniqueKey; }
  void CreateKeyParts();
  void CreateForeignKeyParts();
  void CreateCheckParts();
  void FreeKeyParts();
  void FreeForeignKeyParts();
  void FreeCheckParts();
  // Frees the parts of other types and creates those of the current one.
  void ApplyTypeParts();
  std::u16string TargetTableName();

  // Selects which of the owned parts below should exist. Assigning it directly leaves the old
  // parts in place until ApplyTypeParts runs.
  int32_t FConstraintType = 0;
  std::unique_ptr<TVODConstraintColumns> FConstraintColumns;
  // A borrowed pointer, like the other raw pointers here: destroying the constraint does not
  // delete the index, table or constraint it refers to.
  TVODIndex* FEnforcingIndex = nullptr;
  int32_t FEnforcingIndexID = 0;
  TVODBaseTable* FTargetTable = nullptr;
  int32_t FTargetTableID = 0;
  std::unique_ptr<TVODTargetTableColumns> FTargetTableColumns;
  // Points from a foreign key to the key it references. FSourceConstraints is the opposite
  // direction, kept on the key, so both ends matter when either constraint is dropped.
  TVODConstraint* FTargetTableConstraint = nullptr;
  int32_t FTargetTableConstraintID = 0;
  std::unique_ptr<TVODSourceConstraints> FSourceConstraints;
  int32_t FUpdateAction = 0;
  int32_t FDeleteAction = 0;
  std::unique_ptr<TVODCheckExpr> FCheckExpr;
  // The columns and functions that the check expression mentions, filled through the
  // check-expression hooks. They describe the expression, so they have to be cleared and collected
  // again when it changes.
  std::unique_ptr<TVODSelectedColumns> FReferencedCheckColumns;
  std::unique_ptr<TVODSelectedFunctions> FReferencedCheckFunctions;
  int32_t FErrorCode = 0;
  std::u16string FErrorMessage;
  bool FAltered = false;
  std::u16string FAlterSQL;
};

class TVODConstraints : public TVODCatalogObjects {
 public:
  using TVODCatalogObjects::TVODCatalogObjects;
  // The cast is unchecked and depends on CreateMember producing TVODConstraint objects only.
  TVODConstraint* Constraint(int32_t Index) const { return static_cast<TVODConstraint*>(Objects(Index)); }
  std::u16string GetTypeName() const override { return u"constraint"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  // Two primary keys are duplicates whatever their names.
  bool IsDuplicate(const TVODConfigObject& FirstObject, const TVODConfigObject& SecondObject) const override;
  // Duplicates need not have equal names here: primary keys named PK_A and PK_B clash although
  // their names differ. Code that reports a clash therefore cannot assume one shared name.
  bool DuplicatesShareName() const override { return false; }
  std::u16string GetTableName() const override { return u"Constraints"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);
};
