#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/catalog/catalog_expr.h"
#include "engine/catalog/catalog_object.h"
#include "platform/rtl/currency.h"

class TVODBaseTable;
class TVODColumn;
class TVODSelectedColumns;
class TVODSelectedFunctions;
class TVODSelectedProcedures;
class TVODTrigger;

// The WHEN condition of a trigger: a Boolean expression over the rows its
// trigger's body declares (OldRow, NewRow). The body is compiled first so
// that the condition's row references have rows to point to.
class TVODTriggerExpr : public TVODCatalogExpr {
 public:
  using TVODCatalogExpr::TVODCatalogExpr;
  // This wording follows the trigger's name in compile errors, as in "Odd check constraint
  // expression", and tells a failing condition from a failing body. Tests search for it.
  std::u16string GetTypeName() const override { return OwnerTypeName(u"check constraint expression"); }
  TVODExprTokenPtr ParseTokens() override;
  void ValidateTokens() override;
  void GetSourceTableName(const TVODExprToken* Token, std::u16string& Name) override;
  void ResolveRowColumnRef(TVODExprToken* Token) override;
  bool ReadsTriggerRows() override { return true; }
  void ColumnFound(TVODExprToken* Token) override;
  void AfterCompile() override;
  TVODConfigObject* GetOwnerTable() override;
};

// The body of a trigger: "TRIGGER name" on its first line, then the block.
// Its first two variables are the old and the new row.
class TVODTriggerRoutine : public TVODCatalogRoutine {
 public:
  using TVODCatalogRoutine::TVODCatalogRoutine;
  std::u16string GetTypeName() const override { return OwnerTypeName(u"trigger"); }
  TVODExprTokenPtr ParseTokens() override;
  void GetSourceTableName(const TVODExprToken* Token, std::u16string& Name) override;
  void ResolveRowColumnRef(TVODExprToken* Token) override;
  void ColumnFound(TVODExprToken* Token) override;
  // The condition class has no counterpart to this hook or to ProcedureFound, so the lists of
  // called routines come from the body.
  void FunctionFound(TVODExprToken* Token) override;
  void ProcedureFound(TVODExprToken* Token) override;
  void AfterCompile() override;
  void AfterDecompile() override;
  TVODConfigObject* GetOwnerTable() override;
  // The old-row and new-row declarations of the compiled body; null while
  // it is not compiled.
  TVODExprToken* RowDeclaration(int32_t Which) const;
};

// One column of the list that narrows an update trigger to certain columns. It points to a column
// of the table without owning it.
class TVODTriggerColumn : public TVODCatalogObject {
 public:
  using TVODCatalogObject::TVODCatalogObject;

  TVODColumn* Column();
  void SetColumn(TVODColumn* Value);
  int32_t ColumnID() const { return FColumnID; }

  // An entry is known by the column it refers to, so it is added without a name.
  bool GetNameRequired() const override { return false; }
  std::u16string GetTypeName() const override { return u"trigger column"; }
  void ResetDependencies() override;
  // As the entry is nameless, a dependency error names the trigger that holds it, for example
  // "still referenced by the trigger Watch".
  TVODConfigObject* GetDependencyParentObject() override;
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  void Validate() override {}
  std::u16string GetCreateSQL(bool, bool, bool) override;

 private:
  TVODTrigger* Trigger() const;
  TVODColumn* FColumn = nullptr;
  // Kept beside the pointer so that ColumnID() answers without following FColumn; 0 means no
  // column has been set.
  int32_t FColumnID = 0;
};

class TVODTriggerColumns : public TVODCatalogObjects {
 public:
  using TVODCatalogObjects::TVODCatalogObjects;
  TVODTriggerColumn* TriggerColumn(int32_t Index) const { return static_cast<TVODTriggerColumn*>(Objects(Index)); }
  std::u16string GetTypeName() const override { return u"trigger column"; }
  // Members must be made here as TVODTriggerColumn, because TriggerColumn() casts without a check.
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  // Two entries never count as duplicates, so this list does not refuse a column that is named
  // twice.
  bool IsDuplicate(const TVODConfigObject&, const TVODConfigObject&) const override { return false; }
  // Joins the entries into one list on a single line, such as Qty, Note.
  std::u16string GetCreateSQLSeparator() const override { return u", "; }
  std::u16string GetTableName() const override { return u"TriggerColumns"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);
};

// A routine run before, after or on error of row changes of its table.
class TVODTrigger : public TVODCatalogObject {
 public:
  TVODTrigger(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog);
  // Defined out of line because the reference list classes are only declared in this header, and a
  // unique_ptr cannot delete an incomplete type.
  ~TVODTrigger() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  // Holds one value only: a second save overwrites the first, so calls must not be nested.
  // Restoring without a save enables the trigger, since FSavedEnabled starts as true.
  void SaveEnabled() { FSavedEnabled = FEnabled; }
  void RestoreEnabled() { FEnabled = FSavedEnabled; }
  int32_t ActionTime() const { return FActionTime; }
  // 1 is before, 2 is after and 3 is on error. The timing also decides what the body may do:
  // NewRow can be assigned before an insert but not after it, and RETRY compiles only on error.
  void SetActionTime(int32_t Value);
  int32_t ActionType() const { return FActionType; }
  // 1 is insert, 2 is update and 3 is delete. The kind decides which rows the texts may name, so
  // set it before compiling.
  void SetActionType(int32_t Value);
  std::u16string ActionTimeName() const;
  std::u16string ActionTypeName() const;
  TVODTriggerColumns& TriggerColumns() { return *FTriggerColumns; }
  TVODTriggerExpr& ConditionExpr() { return *FConditionExpr; }
  TVODTriggerRoutine& Definition() { return *FDefinition; }
  Currency RoutineVersion() const { return FRoutineVersion; }
  bool PositionChanged() const { return FPositionChanged; }
  void SetPositionChanged(bool Value) { FPositionChanged = Value; }
  int32_t OldPosition() const { return FOldPosition; }
  void SetOldPosition(int32_t Value) { FOldPosition = Value; }
  // The table that owns the trigger list.
  TVODConfigObject* Table() const;
  // What the compiled texts read: columns through OldRow and NewRow, and
  // the stored functions and procedures the body calls. Sorted by ID
  // without duplicates once compiled; empty while decompiled.
  TVODSelectedColumns& ReferencedOldRowColumns() { return *FReferencedOldRowColumns; }
  TVODSelectedColumns& ReferencedNewRowColumns() { return *FReferencedNewRowColumns; }
  TVODSelectedFunctions& ReferencedFunctions() { return *FReferencedFunctions; }
  TVODSelectedProcedures& ReferencedProcedures() { return *FReferencedProcedures; }
  // Whether the trigger runs for inserted rows only (no old row) or
  // deleted rows only (no new row).
  bool HasOldRow() const { return FActionType != 1; }
  // Both tests work by exclusion. Kind 1 gives a new row only and kind 3 an old row only, while 2,
  // 4, 5 and the initial 0 count as having both.
  bool HasNewRow() const { return FActionType != 3; }
  // References arrive in the order the texts are read. If the body names NewRow.Note and the
  // condition then names NewRow.Qty, sorting by ID puts Qty first when it has the lower ID.
  void SortReferences();
  // Without this, a column that an edited text no longer reads would stay on the list after the
  // next compile and still block its drop.
  void ClearReferences();

  void SetModified(bool Value) override;
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  std::u16string GetTypeName() const override { return u"trigger"; }
  TVODConfigObject* GetDependencyParentObject() override;
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) override;
  // Keeps the texts compilable after a rename. A new name that is no plain identifier gets quotes:
  // with Code renamed to Item Code, OldRow.Code becomes OldRow."Item Code".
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
  // Throws EVODException with the code SqlText when either text is wrong; the message says which
  // one.
  void Compile() override;
  void Decompile() override;
  // The body's first line gives way to a full header: TRIGGER "Before" becomes CREATE TRIGGER
  // "Before" BEFORE INSERT ON "Items", followed by the WHEN line and the block.
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  // Builds nothing itself; the result is empty until FAlterSQL has been filled.
  std::u16string GetAlterSQL() override { return FAlterSQL; }
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  [[noreturn]] void RaiseInvalidActionTimeError() const;
  [[noreturn]] void RaiseInvalidActionTypeError() const;

 private:
  // Header, WHEN condition and body as CREATE and ALTER share them.
  std::u16string HeaderAndBody();
  // Gives the four lists as base pointers so that one loop can treat them alike. They stay owned
  // by the members below.
  std::array<TVODSelectedConfigObjects*, 4> ReferenceLists() const;

  bool FEnabled = true;
  bool FSavedEnabled = true;
  int32_t FActionTime = 0;
  int32_t FActionType = 0;
  std::unique_ptr<TVODTriggerColumns> FTriggerColumns;
  std::unique_ptr<TVODTriggerExpr> FConditionExpr;
  std::unique_ptr<TVODTriggerRoutine> FDefinition;
  std::unique_ptr<TVODSelectedColumns> FReferencedOldRowColumns;
  std::unique_ptr<TVODSelectedColumns> FReferencedNewRowColumns;
  std::unique_ptr<TVODSelectedFunctions> FReferencedFunctions;
  std::unique_ptr<TVODSelectedProcedures> FReferencedProcedures;
  Currency FRoutineVersion;
  bool FPositionChanged = false;
  int32_t FOldPosition = 0;
  std::u16string FAlterSQL;
};

class TVODReferencedTriggers : public TVODSelectedConfigObjects {
 public:
  using TVODSelectedConfigObjects::TVODSelectedConfigObjects;
  TVODTrigger* Trigger(int32_t Index) const { return static_cast<TVODTrigger*>(Objects(Index)); }
  // Sorting triggers into these lists changes nothing in the catalog, so it must not count as a
  // modification.
  void SetModified(bool) override {}
  std::u16string GetTypeName() const override { return u"trigger"; }
};

// The triggers of a table, also sorted into twelve lists by timing and
// kind for the executor.
class TVODTriggers : public TVODCatalogObjects {
 public:
  // Grouped by kind, with before, after and error in that order, so AfterUpdate is 1 * 3 + 1 = 4.
  // The last value, 11, matches the twelve entries of FLists; a new value needs a larger array.
  enum TList : int {
    BeforeInsert, AfterInsert, ErrorInsert, BeforeUpdate, AfterUpdate, ErrorUpdate,
    BeforeDelete, AfterDelete, ErrorDelete, BeforeLoad, AfterLoad, ErrorLoad,
  };

  using TVODCatalogObjects::TVODCatalogObjects;
  ~TVODTriggers() override;
  TVODTrigger* Trigger(int32_t Index) const { return static_cast<TVODTrigger*>(Objects(Index)); }
  TVODReferencedTriggers& List(TList Which);
  void SetupTriggerInformation();

  std::u16string GetTypeName() const override { return u"trigger"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  // Keeps the sorted lists in step with the members, so that they do not go on pointing to a
  // trigger that has left the table.
  void ObjectsChanged() override { SetupTriggerInformation(); }
  std::u16string GetTableName() const override { return u"Triggers"; }
  virtual void BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse);

 private:
  // Destroyed before the base class, so the lists go before the triggers they point to.
  std::array<std::unique_ptr<TVODReferencedTriggers>, 12> FLists;
};
