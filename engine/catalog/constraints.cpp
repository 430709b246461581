/*
 * Implements the primary key, foreign key, unique and check constraints of a catalog's tables,
 * together with the entries they own: constrained columns, target columns and, on a key, the
 * foreign keys that point at it. References to other objects are kept as IDs, which are what gets
 * saved, copied and renumbered; the pointers beside them are caches filled on first use and
 * dropped by ResetDependencies. The constraint type decides which parts exist, so Load and Assign
 * set the type first, call ApplyTypeParts and then fill the parts. Dependencies are gathered by
 * asking possible referrers to register themselves through AddDependency. The same state is also
 * turned into SQL for creating, altering and dropping, and into the rebuild flags that a table
 * alteration needs.
 */
#include "engine/catalog/constraints.h"

#include "engine/catalog/catalog.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/info_tables.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"

namespace {

// Climbs two levels: an entry's parent is its collection, and the collection's parent is the
// constraint. The result is null for an entry outside a collection, and also when the collection
// belongs to something other than a constraint, so callers test it.
TVODConstraint* OwningConstraint(const TVODConfigObject* Member) {
  return Member->Parent() ? dynamic_cast<TVODConstraint*>(Member->Parent()->Parent()) : nullptr;
}

// Leaves a missing or empty list alone; otherwise puts it in ID order and drops repeats, so an
// object mentioned several times in an expression is held once.
void SortUnique(TVODSelectedConfigObjects* List) {
  if (List == nullptr || List->Count() == 0) return;
  List->SortByID();
  List->RemoveDuplicates();
}

// Two missing lists count as equal, while a missing list never equals an existing one. Compare is
// reached just when both exist.
bool SameLists(const TVODConfigObjects* A, const TVODConfigObjects* B, bool CompareID) {
  if (A == nullptr || B == nullptr) return A == B;
  return A->Compare(*B, CompareID);
}

// A table in maintenance is represented by its working copy among the
// schema's temporary tables.
TVODBaseTable* FindSchemaTable(TVODSchema* Schema, int32_t TableID) {
  if (Schema == nullptr) return nullptr;
  // The result is dereferenced without a test, so this lookup relies on the true argument to raise
  // for an unknown ID. The lookup below passes false and tests for null, because a table may be in
  // maintenance without a copy under its ID; the original is then returned.
  auto* Table = static_cast<TVODBaseTable*>(Schema->Tables().FindByID(TableID, true));
  if (Table->Maintaining()) {
    if (auto* Copy = static_cast<TVODBaseTable*>(Schema->TemporaryTables().FindByID(TableID, false))) return Copy;
  }
  return Table;
}

}  // namespace

// ----- TVODConstraintColumn

TVODConstraint* TVODConstraintColumn::Constraint() const { return OwningConstraint(this); }

// Resolves FColumnID in the owning constraint's table on first use and caches the result. Without
// an owner or table it returns null and caches nothing, so a later call tries again once the entry
// has been attached.
TVODColumn* TVODConstraintColumn::Column() {
  if (FColumn == nullptr) {
    TVODConstraint* Owner = Constraint();
    TVODBaseTable* Table = Owner ? Owner->OwnerTable() : nullptr;
    if (Table != nullptr) FColumn = static_cast<TVODColumn*>(Table->Columns().FindByID(FColumnID, true));
  }
  return FColumn;
}

// Null is stored as ID 0. The pointer is replaced in every case, but the entry is marked modified
// just when the ID differs: setting another object with ID 3 over a stored 3 refreshes the cache
// and leaves the modified state alone.
void TVODConstraintColumn::SetColumn(TVODColumn* Value) {
  FColumn = Value;
  const int32_t NewID = Value ? Value->ID() : 0;
  if (NewID != FColumnID) {
    FColumnID = NewID;
    SetModified(true);
  }
}

// The const_cast is needed because looking up the name may fill the column cache. A failed lookup
// gives an empty name instead of an exception, so naming an entry works even when its column
// cannot be found.
std::u16string TVODConstraintColumn::GetName() const {
  auto* Self = const_cast<TVODConstraintColumn*>(this);
  try {
    TVODColumn* C = Self->Column();
    return C ? C->Name() : std::u16string();
  } catch (...) {
    return {};
  }
}

// FColumnID stays, so the next call to Column() looks the column up again. This must happen before
// a cached column object goes away.
void TVODConstraintColumn::ResetDependencies() {
  TVODCatalogObject::ResetDependencies();
  FColumn = nullptr;
}

// Passes the question up to the constraint, which names its table; a detached entry answers with
// itself.
TVODConfigObject* TVODConstraintColumn::GetDependencyParentObject() {
  TVODConstraint* Owner = Constraint();
  return Owner ? Owner->DependencyParentObject() : this;
}

// The type test comes with the ID test because the number alone does not tell a column from, say,
// an index with the same ID. The dependency is recorded for the owning constraint, not for this
// entry, so a detached entry records nothing.
void TVODConstraintColumn::AddDependency(TVODConfigObject* ReferencedObject) {
  if (dynamic_cast<TVODColumn*>(ReferencedObject) != nullptr && ReferencedObject->ID() == FColumnID)
    if (TVODConstraint* Owner = Constraint()) ReferencedObject->Dependencies().Add(Owner);
}

// Follows a column that is being given a new ID. ReferencedObject must still carry its old ID at
// this point, or the comparison would not match and the stored ID would be left behind.
void TVODConstraintColumn::ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) {
  if (dynamic_cast<TVODColumn*>(ReferencedObject) != nullptr && ReferencedObject->ID() == FColumnID) {
    FColumnID = NewID;
    SetModified(true);
  }
}

// Copies the ID but not the pointer: the copy may sit under a different table, and Column() has to
// resolve the ID through the copy's own owner.
void TVODConstraintColumn::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODCatalogObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TVODConstraintColumn*>(&FromObject)) FColumnID = From->FColumnID;
  FColumn = nullptr;
}

// By ID the stored numbers are enough and no lookup takes place. By name both columns are resolved
// and letter case is ignored, which suits comparing tables whose IDs were assigned independently.
bool TVODConstraintColumn::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  const auto* Other = dynamic_cast<const TVODConstraintColumn*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  return CompareID ? FColumnID == Other->FColumnID : SameTextIgnoreCase(Name(), Other->Name());
}

// The column ID follows the base data, and Load reads in the same order; a change to one has to be
// made in the other.
void TVODConstraintColumn::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FColumnID);
}

void TVODConstraintColumn::Load(TVODMemoryStream& Stream) {
  TVODCatalogObject::Load(Stream);
  FColumnID = Stream.ReadInteger();
  FColumn = nullptr;
}

void TVODConstraintColumn::RaiseBlobColumnError() {
  vod_catalog_link::RaiseMetadata(*this, FormatEngineText(u"The BLOB column %s cannot be used in a constraint", {Name()}));
}

// Column() is resolved here, so an unknown ID can surface as an error as well. A detached entry
// has no column and passes without the type test.
void TVODConstraintColumn::Validate() {
  TVODCatalogObject::Validate();
  TVODColumn* C = Column();
  if (C != nullptr && IsLob(C->DataType())) RaiseBlobColumnError();
}

// The three flags have no effect on a plain column name. The constraint puts the parentheses
// around the whole list.
std::u16string TVODConstraintColumn::GetCreateSQL(bool, bool, bool) { return QuoteIdentifier(Name()); }

// ----- TVODTargetTableColumn

TVODConstraint* TVODTargetTableColumn::Constraint() const { return OwningConstraint(this); }

// Works like the lookup for constrained columns, but searches the table the foreign key refers to.
// It therefore depends on the constraint's target table ID being in place; with no target table it
// returns null.
TVODColumn* TVODTargetTableColumn::TargetColumn() {
  if (FTargetColumn == nullptr) {
    TVODConstraint* Owner = Constraint();
    TVODBaseTable* Table = Owner ? Owner->TargetTable() : nullptr;
    if (Table != nullptr) FTargetColumn = static_cast<TVODColumn*>(Table->Columns().FindByID(FTargetColumnID, true));
  }
  return FTargetColumn;
}

// Keeps the same rule as the constrained column: refresh the pointer each time, mark modified just
// for a different ID, and store 0 for null.
void TVODTargetTableColumn::SetTargetColumn(TVODColumn* Value) {
  FTargetColumn = Value;
  const int32_t NewID = Value ? Value->ID() : 0;
  if (NewID != FTargetColumnID) {
    FTargetColumnID = NewID;
    SetModified(true);
  }
}

// Needed when the target table or its columns are replaced, since the cached pointer would still
// lead to the old column object. The ID is kept for the next lookup.
void TVODTargetTableColumn::ResetDependencies() {
  TVODCatalogObject::ResetDependencies();
  FTargetColumn = nullptr;
}

TVODConfigObject* TVODTargetTableColumn::GetDependencyParentObject() {
  TVODConstraint* Owner = Constraint();
  return Owner ? Owner->DependencyParentObject() : this;
}

// Registers the foreign key constraint as a dependent of the referenced column, so the column on
// the far side of the relation knows about it too.
void TVODTargetTableColumn::AddDependency(TVODConfigObject* ReferencedObject) {
  if (dynamic_cast<TVODColumn*>(ReferencedObject) != nullptr && ReferencedObject->ID() == FTargetColumnID)
    if (TVODConstraint* Owner = Constraint()) ReferencedObject->Dependencies().Add(Owner);
}

// Expects to be called while ReferencedObject still has its old ID. The cached pointer is left as
// it is, because the object stays the same and just its number changes.
void TVODTargetTableColumn::ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) {
  if (dynamic_cast<TVODColumn*>(ReferencedObject) != nullptr && ReferencedObject->ID() == FTargetColumnID) {
    FTargetColumnID = NewID;
    SetModified(true);
  }
}

// The cached pointer is cleared last, whatever the source's class, so TargetColumn() goes through
// this entry's own constraint.
void TVODTargetTableColumn::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODCatalogObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TVODTargetTableColumn*>(&FromObject))
    FTargetColumnID = From->FTargetColumnID;
  FTargetColumn = nullptr;
}

// By name both target columns must resolve; if either is null the entries count as different.
// Lookups are not wrapped in a try block here, so an error raised by one reaches the caller.
bool TVODTargetTableColumn::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  const auto* Other = dynamic_cast<const TVODTargetTableColumn*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  if (CompareID) return FTargetColumnID == Other->FTargetColumnID;
  auto* Self = const_cast<TVODTargetTableColumn*>(this);
  auto* That = const_cast<TVODTargetTableColumn*>(Other);
  TVODColumn* Mine = Self->TargetColumn();
  TVODColumn* Theirs = That->TargetColumn();
  return Mine && Theirs && SameTextIgnoreCase(Mine->Name(), Theirs->Name());
}

void TVODTargetTableColumn::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FTargetColumnID);
}

void TVODTargetTableColumn::Load(TVODMemoryStream& Stream) {
  TVODCatalogObject::Load(Stream);
  FTargetColumnID = Stream.ReadInteger();
  FTargetColumn = nullptr;
}

// Quotes an empty name when there is no target column, so the caller still receives text for the
// entry.
std::u16string TVODTargetTableColumn::GetCreateSQL(bool, bool, bool) {
  TVODColumn* C = TargetColumn();
  return QuoteIdentifier(C ? C->Name() : std::u16string());
}

// ----- TVODSourceConstraint

TVODConstraint* TVODSourceConstraint::KeyConstraint() const { return OwningConstraint(this); }

// Finds the table that holds the foreign key pointing at this key. The search starts from the
// key's own table and its schema, so both tables are expected in one schema, and a table in
// maintenance is answered by its working copy when there is one.
TVODBaseTable* TVODSourceConstraint::SourceTable() {
  if (FSourceTable == nullptr) {
    TVODConstraint* Key = KeyConstraint();
    TVODBaseTable* Owner = Key ? Key->OwnerTable() : nullptr;
    if (Owner != nullptr) FSourceTable = FindSchemaTable(Owner->Schema(), FSourceTableID);
  }
  return FSourceTable;
}

// Stores the table half of the reference. The cached constraint is not touched, so the caller sets
// the matching constraint as well when the table changes.
void TVODSourceConstraint::SetSourceTable(TVODBaseTable* Value) {
  FSourceTable = Value;
  const int32_t NewID = Value ? Value->ID() : 0;
  if (NewID != FSourceTableID) {
    FSourceTableID = NewID;
    SetModified(true);
  }
}

// The constraint is searched inside the source table, so the table has to resolve first. A null
// table gives null, and nothing is cached in that case.
TVODConstraint* TVODSourceConstraint::SourceTableConstraint() {
  if (FSourceTableConstraint == nullptr) {
    TVODBaseTable* Table = SourceTable();
    if (Table != nullptr)
      FSourceTableConstraint =
          static_cast<TVODConstraint*>(Table->Constraints().FindByID(FSourceTableConstraintID, true));
  }
  return FSourceTableConstraint;
}

void TVODSourceConstraint::SetSourceTableConstraint(TVODConstraint* Value) {
  FSourceTableConstraint = Value;
  const int32_t NewID = Value ? Value->ID() : 0;
  if (NewID != FSourceTableConstraintID) {
    FSourceTableConstraintID = NewID;
    SetModified(true);
  }
}

// Both pointers are dropped together, since the cached constraint was found inside the cached
// table.
void TVODSourceConstraint::ResetDependencies() {
  TVODCatalogObject::ResetDependencies();
  FSourceTable = nullptr;
  FSourceTableConstraint = nullptr;
}

TVODConfigObject* TVODSourceConstraint::GetDependencyParentObject() {
  TVODConstraint* Key = KeyConstraint();
  return Key ? Key->DependencyParentObject() : this;
}

// Matches just the source table and registers the key, not this entry, as the dependent. The
// stored constraint ID takes no part here, unlike in ChangeReferenceID.
void TVODSourceConstraint::AddDependency(TVODConfigObject* ReferencedObject) {
  if (dynamic_cast<TVODBaseTable*>(ReferencedObject) != nullptr && ReferencedObject->ID() == FSourceTableID)
    if (TVODConstraint* Key = KeyConstraint()) ReferencedObject->Dependencies().Add(Key);
}

// An object is either a table or a constraint, so at most one of the two IDs changes per call. The
// type tests keep a table and a constraint that share a number apart.
void TVODSourceConstraint::ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) {
  if (dynamic_cast<TVODBaseTable*>(ReferencedObject) != nullptr && ReferencedObject->ID() == FSourceTableID) {
    FSourceTableID = NewID;
    SetModified(true);
  } else if (dynamic_cast<TVODConstraint*>(ReferencedObject) != nullptr &&
             ReferencedObject->ID() == FSourceTableConstraintID) {
    FSourceTableConstraintID = NewID;
    SetModified(true);
  }
}

// Both halves are copied as IDs and both pointers cleared, so the copy resolves them from the
// schema of its own table.
void TVODSourceConstraint::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODCatalogObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TVODSourceConstraint*>(&FromObject)) {
    FSourceTableID = From->FSourceTableID;
    FSourceTableConstraintID = From->FSourceTableConstraintID;
  }
  FSourceTable = nullptr;
  FSourceTableConstraint = nullptr;
}

// By ID both numbers must agree. By name all four objects have to resolve, and the table name is
// compared along with the constraint name, since equally named constraints can exist on different
// tables.
bool TVODSourceConstraint::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  const auto* Other = dynamic_cast<const TVODSourceConstraint*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  if (CompareID)
    return FSourceTableID == Other->FSourceTableID && FSourceTableConstraintID == Other->FSourceTableConstraintID;
  auto* Self = const_cast<TVODSourceConstraint*>(this);
  auto* That = const_cast<TVODSourceConstraint*>(Other);
  TVODBaseTable* T1 = Self->SourceTable();
  TVODBaseTable* T2 = That->SourceTable();
  TVODConstraint* C1 = Self->SourceTableConstraint();
  TVODConstraint* C2 = That->SourceTableConstraint();
  return T1 && T2 && C1 && C2 && SameTextIgnoreCase(T1->Name(), T2->Name()) &&
         SameTextIgnoreCase(C1->Name(), C2->Name());
}

void TVODSourceConstraint::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FSourceTableID);
  Stream.WriteInteger(FSourceTableConstraintID);
}

// Reads the table ID and then the constraint ID, in the order Save wrote them. Both are integers,
// so a swap would go unnoticed by the stream and mix up the references.
void TVODSourceConstraint::Load(TVODMemoryStream& Stream) {
  TVODCatalogObject::Load(Stream);
  FSourceTableID = Stream.ReadInteger();
  FSourceTableConstraintID = Stream.ReadInteger();
  FSourceTable = nullptr;
  FSourceTableConstraint = nullptr;
}

// ----- collections

std::unique_ptr<TVODConfigObject> TVODConstraintColumns::CreateMember() {
  return std::make_unique<TVODConstraintColumn>(Config(), Catalog());
}

std::unique_ptr<TVODConfigObject> TVODTargetTableColumns::CreateMember() {
  return std::make_unique<TVODTargetTableColumn>(Config(), Catalog());
}

std::unique_ptr<TVODConfigObject> TVODSourceConstraints::CreateMember() {
  return std::make_unique<TVODSourceConstraint>(Config(), Catalog());
}

// Drops the entries that no longer match a real foreign key. An entry survives when its table is
// found, that table has a constraint with the stored ID, and that constraint in turn names this
// key as its target. Without a constraint as parent no entry can pass. A collection for which
// Loaded() is true is left as it stands after the base validation.
void TVODSourceConstraints::Validate() {
  TVODCatalogObjects::Validate();
  if (Loaded()) return;
  TVODConstraint* Key = dynamic_cast<TVODConstraint*>(Parent());
  const bool WasModified = Modified();
  bool Pruned = false;
  // Runs backwards because Delete shifts the later entries down. With entries 0, 1 and 2, deleting
  // 1 moves entry 2 to position 1; it has been checked already, and the loop goes on to 0.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    TVODSourceConstraint* Entry = SourceConstraint(i);
    TVODConstraint* ForeignKey = nullptr;
    TVODBaseTable* Table = nullptr;
    // SourceTable() can raise when the table ID is unknown. Here that is not an error but a sign
    // of a stale entry, so it is treated as having no table and the entry is removed.
    try {
      Table = Entry->SourceTable();
    } catch (const EVODException&) {
      Table = nullptr;
    }
    // Passes false because a missing constraint is an expected outcome at this point and leads to
    // removal instead of an error.
    if (Table != nullptr)
      ForeignKey = static_cast<TVODConstraint*>(Table->Constraints().FindByID(Entry->SourceTableConstraintID(), false));
    if (ForeignKey != nullptr && Key != nullptr && ForeignKey->TargetTableConstraintID() == Key->ID()) continue;
    Delete(i);
    Pruned = true;
  }
  // Writes back the state read before the loop, so the pruning itself does not decide whether the
  // catalog counts as modified.
  if (Pruned && Catalog() != nullptr) Catalog()->SetModified(WasModified);
}

std::unique_ptr<TVODConfigObject> TVODConstraints::CreateMember() {
  return std::make_unique<TVODConstraint>(Config(), Catalog());
}

// Adds one rule to the base test: two primary keys clash whatever their names, which limits a
// table to one.
bool TVODConstraints::IsDuplicate(const TVODConfigObject& FirstObject, const TVODConfigObject& SecondObject) const {
  if (TVODCatalogObjects::IsDuplicate(FirstObject, SecondObject)) return true;
  const auto* A = dynamic_cast<const TVODConstraint*>(&FirstObject);
  const auto* B = dynamic_cast<const TVODConstraint*>(&SecondObject);
  return A && B && A->ConstraintType() == kPrimaryKey && B->ConstraintType() == kPrimaryKey;
}

// Defines the layout of the information table on constraint columns; no rows are added here. The
// three names are indexed, each on its own, while the ordinal position is not.
void TVODConstraintColumns::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  vod_info_tables::TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"TableName", 40);
  B.VarChar(u"ConstraintName", 40);
  B.VarChar(u"ColumnName", 40);
  B.Integer(u"OrdinalPos");
  B.Index(u"TableName");
  B.Index(u"ConstraintName");
  B.Index(u"ColumnName");
}

// Lays out one row per constraint of whatever type, so the target, action and check columns sit
// side by side although a single constraint uses just some of them.
void TVODConstraints::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  vod_info_tables::TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"TableName", 40);
  B.VarChar(u"Name", 40);
  B.Clob(u"Description");
  B.VarChar(u"Type", 15);
  B.VarChar(u"EnforcingIndex", 40);
  B.VarChar(u"TargetTable", 40);
  B.VarChar(u"TargetTableConstraint", 40);
  B.VarChar(u"UpdateAction", 15);
  B.VarChar(u"DeleteAction", 15);
  B.Clob(u"CheckExpr");
  B.Integer(u"ErrorCode");
  B.Clob(u"ErrorMessage");
  B.Clob(u"CreateSQL", true);
  B.Clob(u"DropSQL", true);
  B.Index(u"TableName");
  B.Index(u"Name");
  B.Index(u"Type");
  B.Index(u"TargetTable");
}

// ----- TVODConstraint

TVODConstraint::TVODConstraint(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog)
    : TVODCatalogObject(OwnerConfig, OwnerCatalog) {}

// The order does not matter because the two key helpers split the shared column list by type: for
// a foreign key FreeForeignKeyParts releases it and FreeKeyParts leaves it, and for a key it is
// the other way round.
TVODConstraint::~TVODConstraint() {
  FreeCheckParts();
  FreeForeignKeyParts();
  FreeKeyParts();
}

// The parent is the table's constraint collection and the grandparent the table. Null for a
// constraint that is not attached, so lookups that start from the table have to test for it.
TVODBaseTable* TVODConstraint::OwnerTable() const {
  return Parent() ? dynamic_cast<TVODBaseTable*>(Parent()->Parent()) : nullptr;
}

// A foreign key looks for its target in the schema of its own table, so it cannot refer to a table
// in another schema.
TVODSchema* TVODConstraint::TargetSchema() const {
  TVODBaseTable* Table = OwnerTable();
  return Table ? Table->Schema() : nullptr;
}

// Covers the constrained columns and the columns a check expression refers to. Target columns are
// left out because they belong to the referenced table, where the same ID can mean another column.
// The check list is used as it stands; nothing is compiled here.
bool TVODConstraint::UsesColumn(int32_t ColumnID) const {
  if (FConstraintColumns)
    for (int32_t i = 0; i < FConstraintColumns->Count(); ++i)
      if (FConstraintColumns->ConstraintColumn(i)->ColumnID() == ColumnID) return true;
  if (FReferencedCheckColumns && FReferencedCheckColumns->FindByID(ColumnID, false) != nullptr) return true;
  return false;
}

std::u16string TVODConstraint::ConstraintTypeName() const {
  switch (FConstraintType) {
    case kPrimaryKey: return u"primary key constraint";
    case kForeignKey: return u"foreign key constraint";
    case kUniqueKey: return u"unique constraint";
    case kCheckConstraint: return u"check constraint";
    default: return {};
  }
}

// These words become SQL keywords once GetDefinitionSQL has turned them to upper case, so their
// spelling is part of the syntax, unlike the lower-case phrases above. An unknown type gives an
// empty string.
std::u16string TVODConstraint::GetCreateConstraintTypeName() const {
  switch (FConstraintType) {
    case kPrimaryKey: return u"Primary Key";
    case kForeignKey: return u"Foreign Key";
    case kUniqueKey: return u"Unique";
    case kCheckConstraint: return u"Check";
    default: return {};
  }
}

// Names all five action numbers, although Validate accepts just 0 and 4 for a foreign key. Other
// numbers give an empty string.
std::u16string TVODConstraint::GetCreateActionName(int32_t Action) {
  switch (Action) {
    case 0: return u"No Action";
    case 1: return u"Cascade";
    case 2: return u"Set Null";
    case 3: return u"Set Default";
    case 4: return u"Restrict";
    default: return {};
  }
}

// Creates what is missing and keeps what exists, so repeated calls do not lose entries. SetParent
// is essential: without it OwningConstraint finds no constraint and the entries cannot resolve
// their columns.
void TVODConstraint::CreateKeyParts() {
  if (!FConstraintColumns) {
    FConstraintColumns = std::make_unique<TVODConstraintColumns>(Config(), Catalog());
    FConstraintColumns->SetParent(this);
  }
  if (!FSourceConstraints) {
    FSourceConstraints = std::make_unique<TVODSourceConstraints>(Config(), Catalog());
    FSourceConstraints->SetParent(this);
  }
}

// Shares FConstraintColumns with the key types, so a list that is already there is reused together
// with its entries.
void TVODConstraint::CreateForeignKeyParts() {
  if (!FConstraintColumns) {
    FConstraintColumns = std::make_unique<TVODConstraintColumns>(Config(), Catalog());
    FConstraintColumns->SetParent(this);
  }
  if (!FTargetTableColumns) {
    FTargetTableColumns = std::make_unique<TVODTargetTableColumns>(Config(), Catalog());
    FTargetTableColumns->SetParent(this);
  }
}

// The expression holds the condition itself; the two selected lists hold the columns and functions
// it refers to, which the dependency methods and UsesColumn work from.
void TVODConstraint::CreateCheckParts() {
  if (!FCheckExpr) {
    FCheckExpr = std::make_unique<TVODCheckExpr>(this);
    FCheckExpr->SetCatalog(Catalog());
  }
  if (!FReferencedCheckColumns) {
    FReferencedCheckColumns = std::make_unique<TVODSelectedColumns>(Config());
    FReferencedCheckColumns->SetParent(this);
  }
  if (!FReferencedCheckFunctions) {
    FReferencedCheckFunctions = std::make_unique<TVODSelectedFunctions>(Config());
    FReferencedCheckFunctions->SetParent(this);
  }
}

// FConstraintType already holds the new type when this runs. A foreign key needs the column list
// as well, so the list is released for the other types alone.
void TVODConstraint::FreeKeyParts() {
  if (FConstraintType != kForeignKey) FConstraintColumns.reset();
  FSourceConstraints.reset();
}

// Mirror of FreeKeyParts: the shared column list survives when the new type is a key.
void TVODConstraint::FreeForeignKeyParts() {
  if (!IsKey()) FConstraintColumns.reset();
  FTargetTableColumns.reset();
}

void TVODConstraint::FreeCheckParts() {
  FCheckExpr.reset();
  FReferencedCheckColumns.reset();
  FReferencedCheckFunctions.reset();
}

// Brings the parts in line with FConstraintType, which must be set beforehand. When a key becomes
// a foreign key, FreeKeyParts keeps the columns and drops the source constraints, then the target
// column list is created. When it becomes a check constraint, the columns go as well. For an
// unknown type no branch runs and the parts stay as they were.
void TVODConstraint::ApplyTypeParts() {
  if (IsKey()) {
    FreeForeignKeyParts();
    FreeCheckParts();
    CreateKeyParts();
  } else if (FConstraintType == kForeignKey) {
    FreeKeyParts();
    FreeCheckParts();
    CreateForeignKeyParts();
  } else if (FConstraintType == kCheckConstraint) {
    FreeKeyParts();
    FreeForeignKeyParts();
    CreateCheckParts();
  }
}

// Adds the parts of the new type without releasing those of the former one, in contrast to
// ApplyTypeParts. An unchanged type returns early and leaves the modified state alone.
void TVODConstraint::SetConstraintType(int32_t Value) {
  if (Value == FConstraintType) return;
  FConstraintType = Value;
  if (IsKey())
    CreateKeyParts();
  else if (Value == kForeignKey)
    CreateForeignKeyParts();
  else if (Value == kCheckConstraint)
    CreateCheckParts();
  SetModified(true);
}

// ID 0 means that no index is assigned and gives null without a lookup. For other IDs the lookup
// raises if the table has no such index.
TVODIndex* TVODConstraint::EnforcingIndex() {
  if (FEnforcingIndex == nullptr && FEnforcingIndexID != 0) {
    if (TVODBaseTable* Table = OwnerTable())
      FEnforcingIndex = static_cast<TVODIndex*>(Table->Indexes().FindByID(FEnforcingIndexID, true));
  }
  return FEnforcingIndex;
}

void TVODConstraint::SetEnforcingIndex(TVODIndex* Value) {
  FEnforcingIndex = Value;
  const int32_t NewID = Value ? Value->ID() : 0;
  if (NewID != FEnforcingIndexID) {
    FEnforcingIndexID = NewID;
    SetModified(true);
  }
}

// A table that refers to itself is answered directly, so the result is the very object this
// constraint belongs to and not another object found by ID. If the owner is flagged as a
// maintenance copy the schema decides instead. ID 0 means no target.
TVODBaseTable* TVODConstraint::TargetTable() {
  if (FTargetTable == nullptr && FTargetTableID != 0) {
    TVODBaseTable* Owner = OwnerTable();
    if (Owner != nullptr && Owner->ID() == FTargetTableID && !Owner->Maintenance())
      FTargetTable = Owner;
    else
      FTargetTable = FindSchemaTable(TargetSchema(), FTargetTableID);
  }
  return FTargetTable;
}

void TVODConstraint::RaiseTemporaryForeignKeyError() const {
  vod_catalog_link::RaiseMetadata(*this, u"Foreign keys cannot be established between temporary tables and non-temporary tables");
}

// Refuses a foreign key between a session table and a permanent one. The exception is a
// maintenance copy, which is a session table standing in for a permanent one: a permanent owner
// with a session target raises if the target's Maintenance() is false and is accepted if it is
// true. The test precedes the assignments, so after an error the former target is still in place.
// Null clears the target.
void TVODConstraint::SetTargetTable(TVODBaseTable* Value) {
  TVODBaseTable* Owner = OwnerTable();
  if (Value != nullptr && Owner != nullptr && Owner->TemporaryForSession() != Value->TemporaryForSession()) {
    const bool TargetIsMaintenanceCopy = Value->TemporaryForSession() && Value->Maintenance();
    const bool OwnerIsMaintenanceCopy = Owner->TemporaryForSession() && Owner->Maintenance();
    if (!TargetIsMaintenanceCopy && !OwnerIsMaintenanceCopy) RaiseTemporaryForeignKeyError();
  }
  FTargetTable = Value;
  const int32_t NewID = Value ? Value->ID() : 0;
  if (NewID != FTargetTableID) {
    FTargetTableID = NewID;
    SetModified(true);
  }
}

// Depends on TargetTable(), so the target table ID has to be set before the constraint can
// resolve.
TVODConstraint* TVODConstraint::TargetTableConstraint() {
  if (FTargetTableConstraint == nullptr && FTargetTableConstraintID != 0) {
    if (TVODBaseTable* Table = TargetTable())
      FTargetTableConstraint =
          static_cast<TVODConstraint*>(Table->Constraints().FindByID(FTargetTableConstraintID, true));
  }
  return FTargetTableConstraint;
}

void TVODConstraint::SetTargetTableConstraint(TVODConstraint* Value) {
  FTargetTableConstraint = Value;
  const int32_t NewID = Value ? Value->ID() : 0;
  if (NewID != FTargetTableConstraintID) {
    FTargetTableConstraintID = NewID;
    SetModified(true);
  }
}

// Stores the number without checking it; an unsupported action is reported later by Validate.
void TVODConstraint::SetUpdateAction(int32_t Value) {
  if (Value == FUpdateAction) return;
  FUpdateAction = Value;
  SetModified(true);
}

void TVODConstraint::SetDeleteAction(int32_t Value) {
  if (Value == FDeleteAction) return;
  FDeleteAction = Value;
  SetModified(true);
}

void TVODConstraint::SetErrorCode(int32_t Value) {
  if (Value == FErrorCode) return;
  FErrorCode = Value;
  SetModified(true);
}

// The comparison is exact, so a change of letter case alone is stored and marks the constraint as
// modified.
void TVODConstraint::SetErrorMessage(std::u16string_view Value) {
  if (Value == FErrorMessage) return;
  FErrorMessage = Value;
  SetModified(true);
}

void TVODConstraint::CheckConstraintTypeAlter(int32_t NewConstraintType) const {
  if (NewConstraintType != FConstraintType) vod_catalog_link::RaiseMetadata(*this, u"You cannot alter the constraint type");
}

// Called on a key when a foreign key that points at it goes away. Returns right after the deletion
// because the count and positions have changed by then. If the list exists but has no match, an
// error is raised; without a list the call does nothing.
void TVODConstraint::RemoveSourceConstraint(TVODConstraint& Value) {
  if (FSourceConstraints) {
    for (int32_t i = 0; i < FSourceConstraints->Count(); ++i) {
      TVODSourceConstraint* Entry = FSourceConstraints->SourceConstraint(i);
      if (Entry->SourceTableConstraintID() == Value.ID()) {
        FSourceConstraints->Delete(i);
        return;
      }
    }
    FSourceConstraints->RaiseNotFoundByIDError(Value.ID());
  }
}

// Takes a position in the table, not a column ID. With four columns, positions 0 to 3 are
// accepted, while -1 and 4 are ignored without an error.
void TVODConstraint::AddReferencedCheckColumn(int32_t Position) {
  TVODBaseTable* Table = OwnerTable();
  if (Table == nullptr || !FReferencedCheckColumns || Position < 0 || Position >= Table->Columns().Count()) return;
  FReferencedCheckColumns->Add(Table->Columns().Column(Position));
}

void TVODConstraint::AddReferencedCheckFunction(TVODConfigObject* Function) {
  if (Function != nullptr && FReferencedCheckFunctions) FReferencedCheckFunctions->Add(Function);
}

// Meant to run after the references have been added, since adding does not look for repeats here.
void TVODConstraint::SortCheckReferences() {
  SortUnique(FReferencedCheckColumns.get());
  SortUnique(FReferencedCheckFunctions.get());
}

// Empties the lists but keeps the objects, so new references can be added afterwards without
// calling CreateCheckParts again.
void TVODConstraint::ClearCheckReferences() {
  if (FReferencedCheckColumns) FReferencedCheckColumns->Clear();
  if (FReferencedCheckFunctions) FReferencedCheckFunctions->Clear();
}

// Marks the constraint modified just on a real change, which is why the current value is tested
// before the base method stores the new one.
void TVODConstraint::SetHidden(bool Value) {
  if (Value == Hidden()) return;
  TVODCatalogObject::SetHidden(Value);
  SetModified(true);
}

// Hands the flag on to the owned lists that exist for the current type. The two check reference
// lists are not included: the columns in them are the table's own objects, not parts of this
// constraint.
void TVODConstraint::SetSystemObject(bool Value) {
  TVODCatalogObject::SetSystemObject(Value);
  if (FConstraintColumns) FConstraintColumns->SetSystemObject(Value);
  if (FSourceConstraints) FSourceConstraints->SetSystemObject(Value);
  if (FTargetTableColumns) FTargetTableColumns->SetSystemObject(Value);
}

void TVODConstraint::SetTemporary(bool Value) {
  TVODCatalogObject::SetTemporary(Value);
  if (FConstraintColumns) FConstraintColumns->SetTemporary(Value);
  if (FSourceConstraints) FSourceConstraints->SetTemporary(Value);
  if (FTargetTableColumns) FTargetTableColumns->SetTemporary(Value);
}

void TVODConstraint::SetTemporaryForSession(bool Value) {
  TVODCatalogObject::SetTemporaryForSession(Value);
  if (FConstraintColumns) FConstraintColumns->SetTemporaryForSession(Value);
  if (FSourceConstraints) FSourceConstraints->SetTemporaryForSession(Value);
  if (FTargetTableColumns) FTargetTableColumns->SetTemporaryForSession(Value);
}

// Clears the caches but not the IDs, so the accessors search again. Load and Assign end with this
// call, because pointers resolved from the former IDs would otherwise stay in use.
void TVODConstraint::ResetDependencies() {
  TVODCatalogObject::ResetDependencies();
  FEnforcingIndex = nullptr;
  FTargetTable = nullptr;
  FTargetTableConstraint = nullptr;
}

// The table stands for its constraints in dependency questions; a detached constraint stands for
// itself.
TVODConfigObject* TVODConstraint::GetDependencyParentObject() {
  return (Parent() && Parent()->Parent()) ? Parent()->Parent() : this;
}

// Registers this constraint with ReferencedObject if it refers to it, then lets the owned lists do
// the same for their entries. Compile comes first because a check constraint's references come
// from its expression; for the other types it does nothing.
void TVODConstraint::AddDependency(TVODConfigObject* ReferencedObject) {
  Compile();
  if (IsKey()) {
    if (dynamic_cast<TVODIndex*>(ReferencedObject) != nullptr && ReferencedObject->ID() == FEnforcingIndexID)
      ReferencedObject->Dependencies().Add(this);
    if (FConstraintColumns) FConstraintColumns->AddDependency(ReferencedObject);
    if (FSourceConstraints) FSourceConstraints->AddDependency(ReferencedObject);
  } else if (FConstraintType == kForeignKey) {
    const int32_t RefID = ReferencedObject->ID();
    if ((dynamic_cast<TVODIndex*>(ReferencedObject) != nullptr && RefID == FEnforcingIndexID) ||
        (dynamic_cast<TVODBaseTable*>(ReferencedObject) != nullptr && RefID == FTargetTableID) ||
        (dynamic_cast<TVODConstraint*>(ReferencedObject) != nullptr && RefID == FTargetTableConstraintID))
      ReferencedObject->Dependencies().Add(this);
    if (FConstraintColumns) FConstraintColumns->AddDependency(ReferencedObject);
    if (FTargetTableColumns) FTargetTableColumns->AddDependency(ReferencedObject);
  } else if (FConstraintType == kCheckConstraint) {
    if (FReferencedCheckColumns) FReferencedCheckColumns->AddDependency(ReferencedObject);
    if (FReferencedCheckFunctions) FReferencedCheckFunctions->AddDependency(ReferencedObject);
  }
}

// Follows the same references as AddDependency and replaces the old ID with NewID. It has to run
// while ReferencedObject still has its old ID. The owned lists are visited even after a match
// here, since they compare against their own IDs.
void TVODConstraint::ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) {
  Compile();
  const int32_t RefID = ReferencedObject->ID();
  if (IsKey()) {
    if (dynamic_cast<TVODIndex*>(ReferencedObject) != nullptr && RefID == FEnforcingIndexID) {
      FEnforcingIndexID = NewID;
      SetModified(true);
    }
    if (FConstraintColumns) FConstraintColumns->ChangeReferenceID(ReferencedObject, NewID);
    if (FSourceConstraints) FSourceConstraints->ChangeReferenceID(ReferencedObject, NewID);
  } else if (FConstraintType == kForeignKey) {
    if (dynamic_cast<TVODIndex*>(ReferencedObject) != nullptr && RefID == FEnforcingIndexID) {
      FEnforcingIndexID = NewID;
      SetModified(true);
    } else if (dynamic_cast<TVODBaseTable*>(ReferencedObject) != nullptr && RefID == FTargetTableID) {
      FTargetTableID = NewID;
      SetModified(true);
    } else if (dynamic_cast<TVODConstraint*>(ReferencedObject) != nullptr && RefID == FTargetTableConstraintID) {
      FTargetTableConstraintID = NewID;
      SetModified(true);
    }
    if (FConstraintColumns) FConstraintColumns->ChangeReferenceID(ReferencedObject, NewID);
    if (FTargetTableColumns) FTargetTableColumns->ChangeReferenceID(ReferencedObject, NewID);
  } else if (FConstraintType == kCheckConstraint) {
    if (FReferencedCheckColumns) FReferencedCheckColumns->ChangeReferenceID(ReferencedObject, NewID);
    if (FReferencedCheckFunctions) FReferencedCheckFunctions->ChangeReferenceID(ReferencedObject, NewID);
  }
}

// Matters for check constraints alone, because their expression holds names as text while the
// other types refer by ID. It must be called before the object takes its new name: Name() supplies
// the old name to search for.
void TVODConstraint::RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) {
  if (FConstraintType != kCheckConstraint || !FCheckExpr) return;
  Compile();
  const bool IsColumn = dynamic_cast<TVODColumn*>(ReferencedObject) != nullptr;
  TVODSelectedConfigObjects* List =
      IsColumn ? static_cast<TVODSelectedConfigObjects*>(FReferencedCheckColumns.get()) : FReferencedCheckFunctions.get();
  bool Holds = false;
  // Matches by object identity, so an object that merely has the same name or ID as a referenced
  // one does not trigger the rename.
  if (List)
    for (int32_t i = 0; i < List->Count() && !Holds; ++i) Holds = List->Objects(i) == ReferencedObject;
  if (!Holds) return;
  // The token kind limits the replacement, so renaming a column leaves a function of the same name
  // in the expression alone.
  FCheckExpr->RenameSymbols(IsColumn ? ttCOLUMNREF : ttFUNCREF, ReferencedObject->Name(), NewName);
  SetModified(true);
}

// The message is UTF-16, so each code unit counts two bytes: a message of 10 units adds 20. The
// check reference lists are not added.
int64_t TVODConstraint::GetMemorySize() const {
  int64_t Size = TVODCatalogObject::GetMemorySize() + 2 * static_cast<int64_t>(FErrorMessage.size());
  if (FConstraintColumns) Size += FConstraintColumns->MemorySize();
  if (FSourceConstraints) Size += FSourceConstraints->MemorySize();
  if (FTargetTableColumns) Size += FTargetTableColumns->MemorySize();
  if (FCheckExpr) Size += FCheckExpr->MemorySize();
  return Size;
}

// Starts at one for the constraint itself; lists report their own totals, and the check expression
// counts as one.
int64_t TVODConstraint::GetMemoryCount() const {
  int64_t Count = 1;
  if (FConstraintColumns) Count += FConstraintColumns->MemoryCount();
  if (FSourceConstraints) Count += FSourceConstraints->MemoryCount();
  if (FTargetTableColumns) Count += FTargetTableColumns->MemoryCount();
  if (FCheckExpr) Count += 1;
  return Count;
}

void TVODConstraint::Reset() {
  TVODCatalogObject::Reset();
  if (FConstraintColumns) FConstraintColumns->Reset();
  if (FSourceConstraints) FSourceConstraints->Reset();
  if (FTargetTableColumns) FTargetTableColumns->Reset();
}

// The type is copied before the parts because ApplyTypeParts uses it to create the lists filled
// below. The source's parts are dereferenced without a test, so it must have the parts that belong
// to its type. An object of another class contributes just its base data.
void TVODConstraint::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODCatalogObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODConstraint*>(&FromObject);
  if (From == nullptr) return;
  FConstraintType = From->FConstraintType;
  ApplyTypeParts();
  if (IsKey()) {
    FConstraintColumns->Assign(*From->FConstraintColumns, CopyReferences);
    FEnforcingIndexID = From->FEnforcingIndexID;
    FSourceConstraints->Assign(*From->FSourceConstraints, CopyReferences);
  } else if (FConstraintType == kForeignKey) {
    FConstraintColumns->Assign(*From->FConstraintColumns, CopyReferences);
    FEnforcingIndexID = From->FEnforcingIndexID;
    FTargetTableID = From->FTargetTableID;
    FTargetTableColumns->Assign(*From->FTargetTableColumns, CopyReferences);
    FTargetTableConstraintID = From->FTargetTableConstraintID;
    FUpdateAction = From->FUpdateAction;
    FDeleteAction = From->FDeleteAction;
  } else if (FConstraintType == kCheckConstraint) {
    // Copies the expression but not the lists of what it refers to, which hold objects belonging
    // to the source's surroundings.
    FCheckExpr->Assign(*From->FCheckExpr, CopyReferences);
  }
  FErrorCode = From->FErrorCode;
  FErrorMessage = From->FErrorMessage;
  ResetDependencies();
}

// Has two modes. By ID it asks whether the stored references are identical; by name it asks
// whether two definitions mean the same, so index and target constraint IDs are left out. Source
// constraints take part in neither mode, since they describe other tables' foreign keys.
bool TVODConstraint::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TVODConstraint*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  // Letter case in the message is ignored, so "Bad value" and "BAD VALUE" do not count as a
  // difference.
  if (FConstraintType != Other->FConstraintType || FErrorCode != Other->FErrorCode ||
      !SameTextIgnoreCase(FErrorMessage, Other->FErrorMessage) || FErrorMessage.size() != Other->FErrorMessage.size())
    return false;
  if (IsKey()) {
    if (!SameLists(FConstraintColumns.get(), Other->FConstraintColumns.get(), CompareID)) return false;
    return !CompareID || FEnforcingIndexID == Other->FEnforcingIndexID;
  }
  if (FConstraintType == kForeignKey) {
    if (!SameLists(FConstraintColumns.get(), Other->FConstraintColumns.get(), CompareID)) return false;
    if (CompareID) {
      if (FEnforcingIndexID != Other->FEnforcingIndexID || FTargetTableID != Other->FTargetTableID) return false;
    } else {
      // TargetTableName() may fill the table cache and is therefore not const, hence the casts. A
      // target that cannot be found gives an empty name instead of an exception.
      auto* Self = const_cast<TVODConstraint*>(this);
      auto* That = const_cast<TVODConstraint*>(Other);
      if (!SameTextIgnoreCase(Self->TargetTableName(), That->TargetTableName())) return false;
    }
    if (!SameLists(FTargetTableColumns.get(), Other->FTargetTableColumns.get(), CompareID)) return false;
    if (CompareID && FTargetTableConstraintID != Other->FTargetTableConstraintID) return false;
    return FUpdateAction == Other->FUpdateAction && FDeleteAction == Other->FDeleteAction;
  }
  if (FConstraintType == kCheckConstraint) {
    // With at least one expression missing, comparing the pointers is true just when both are
    // null.
    if (!FCheckExpr || !Other->FCheckExpr) return FCheckExpr == Other->FCheckExpr;
    return FCheckExpr->Compare(*Other->FCheckExpr);
  }
  return true;
}

// A table has one primary key, so two primary keys correspond even under different names. A
// renamed key can then be treated as a change, which is what the rename branch in BuildAlterSQL
// handles. Other types must agree in type and pass the base test.
bool TVODConstraint::Same(const TVODConfigObject& ObjectToCompare) const {
  const auto* Other = dynamic_cast<const TVODConstraint*>(&ObjectToCompare);
  if (Other == nullptr || Other->FConstraintType != FConstraintType) return false;
  if (FConstraintType == kPrimaryKey) return true;
  return TVODCatalogObject::Same(ObjectToCompare);
}

// The type goes out first because Load needs it to know which parts follow. The key and foreign
// key branches write the column list and index ID alike and then diverge, so a stream can be read
// back just with the right type.
void TVODConstraint::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FConstraintType);
  if (IsKey()) {
    FConstraintColumns->Save(Stream, CRCOnly);
    Stream.WriteInteger(FEnforcingIndexID);
    FSourceConstraints->Save(Stream, CRCOnly);
  } else if (FConstraintType == kForeignKey) {
    FConstraintColumns->Save(Stream, CRCOnly);
    Stream.WriteInteger(FEnforcingIndexID);
    Stream.WriteInteger(FTargetTableID);
    FTargetTableColumns->Save(Stream, CRCOnly);
    Stream.WriteInteger(FTargetTableConstraintID);
    Stream.WriteInteger(FUpdateAction);
    Stream.WriteInteger(FDeleteAction);
  } else if (FConstraintType == kCheckConstraint) {
    // Stores the expression as text; its referenced columns and functions are not written and have
    // to be found again by compiling.
    Stream.WriteString(FCheckExpr ? FCheckExpr->Expression() : std::u16string());
  }
  // Older formats have no error fields. Load applies the same version test; if the two differed,
  // everything after this point would be read from the wrong place.
  if (ConfigVersion() >= kVersion204) {
    Stream.WriteInteger(FErrorCode);
    Stream.WriteString(FErrorMessage);
  }
}

void TVODConstraint::Load(TVODMemoryStream& Stream) {
  TVODCatalogObject::Load(Stream);
  FConstraintType = Stream.ReadInteger();
  // Must run between reading the type and reading the parts, since the lists loaded below are
  // dereferenced without a test.
  ApplyTypeParts();
  if (IsKey()) {
    FConstraintColumns->Load(Stream);
    FEnforcingIndexID = Stream.ReadInteger();
    FSourceConstraints->Load(Stream);
  } else if (FConstraintType == kForeignKey) {
    FConstraintColumns->Load(Stream);
    FEnforcingIndexID = Stream.ReadInteger();
    FTargetTableID = Stream.ReadInteger();
    FTargetTableColumns->Load(Stream);
    FTargetTableConstraintID = Stream.ReadInteger();
    FUpdateAction = Stream.ReadInteger();
    FDeleteAction = Stream.ReadInteger();
  } else if (FConstraintType == kCheckConstraint) {
    std::u16string Text;
    Stream.ReadString(Text);
    FCheckExpr->SetExpression(Text);
  }
  if (ConfigVersion() >= kVersion204) {
    FErrorCode = Stream.ReadInteger();
    Stream.ReadString(FErrorMessage);
  }
  ResetDependencies();
}

void TVODConstraint::RaiseInvalidTypeError() const { vod_catalog_link::RaiseMetadata(*this, u"The constraint type is invalid"); }

void TVODConstraint::RaiseInvalidActionError() const {
  vod_catalog_link::RaiseMetadata(*this, u"The constraint update or delete action is invalid or not supported");
}

// The range test relies on the four type constants being consecutive, with the primary key lowest
// and the check constraint highest. Just a key's source list is validated from here, which may
// also prune it.
void TVODConstraint::Validate() {
  TVODCatalogObject::Validate();
  if (FConstraintType < kPrimaryKey || FConstraintType > kCheckConstraint) RaiseInvalidTypeError();
  if (IsKey()) FSourceConstraints->Validate();
  if (FConstraintType == kForeignKey) {
    // Action 0 is No Action and 4 is Restrict. An action of 1, Cascade, can be set, saved and
    // named but is rejected here.
    if (FUpdateAction != 0 && FUpdateAction != 4) RaiseInvalidActionError();
    if (FDeleteAction != 0 && FDeleteAction != 4) RaiseInvalidActionError();
  }
}

// Does nothing for types without an expression, so AddDependency and ChangeReferenceID can call it
// without looking at the type first.
void TVODConstraint::Compile() {
  if (FConstraintType == kCheckConstraint && FCheckExpr) FCheckExpr->Compile();
}

void TVODConstraint::Decompile() {
  if (FConstraintType == kCheckConstraint && FCheckExpr) FCheckExpr->Decompile();
}

// Turns a failed lookup into an empty name, so comparing constraints or writing their SQL does not
// stop at a target table that cannot be found.
std::u16string TVODConstraint::TargetTableName() {
  try {
    TVODBaseTable* Table = TargetTable();
    return Table ? Table->Name() : std::u16string();
  } catch (const EVODException&) {
    return {};
  }
}

// Builds what follows the constraint's name, shared by the create and alter statements. With both
// actions 0, a foreign key ends its second line with ON UPDATE NO ACTION ON DELETE NO ACTION. The
// error message appears just with a nonzero error code, and the description can be left out
// because BuildAlterSQL adds its own clause for it.
std::u16string TVODConstraint::GetDefinitionSQL(bool IncludeDescription) {
  const std::u16string Break = kSQLLineBreak;
  std::u16string Result = UpperCaseNoLocale(GetCreateConstraintTypeName());
  if (FConstraintType != kCheckConstraint && FConstraintColumns)
    Result += u" (" + FConstraintColumns->GetCreateSQL(false, false, false) + u")";
  if (FConstraintType == kForeignKey) {
    Result += u" REFERENCES " + QuoteIdentifier(TargetTableName()) + u" (" +
              FTargetTableColumns->GetCreateSQL(false, false, false) + u")" + Break + u"   ON UPDATE " +
              UpperCaseNoLocale(GetCreateActionName(FUpdateAction)) + u" ON DELETE " +
              UpperCaseNoLocale(GetCreateActionName(FDeleteAction));
  }
  if (FConstraintType == kCheckConstraint) Result += u" " + (FCheckExpr ? FCheckExpr->Expression() : std::u16string());
  if (FErrorCode != 0)
    Result += Break + u"ERROR CODE " + IntToText(FErrorCode) + u" MESSAGE " + QuoteSQLText(FErrorMessage);
  if (IncludeDescription && !Description().empty()) Result += Break + u"DESCRIPTION " + QuoteSQLText(Description());
  return Result;
}

// Foreign keys depend on another table, so they can be held back and added once all tables exist.
// In a create pass without dependent objects a foreign key gives an empty string; in the pass for
// dependent objects alone it gives ADD CONSTRAINT, and the other types give nothing. With
// IncludeDependentObjects set, all types are written inline.
std::u16string TVODConstraint::GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool) {
  if (DependentObjectsOnly) {
    if (FConstraintType != kForeignKey) return {};
    return u"ADD CONSTRAINT " + QuoteIdentifier(Name()) + u" " + GetDefinitionSQL(true);
  }
  if (FConstraintType == kForeignKey && !IncludeDependentObjects) return {};
  return u"CONSTRAINT " + QuoteIdentifier(Name()) + u" " + GetDefinitionSQL(true);
}

// Uses the same split as GetCreateSQL, so foreign keys can be dropped in a pass of their own
// before the keys they point at.
std::u16string TVODConstraint::GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) {
  if (DependentObjectsOnly) {
    if (FConstraintType != kForeignKey) return {};
  } else if (FConstraintType == kForeignKey && !IncludeDependentObjects) {
    return {};
  }
  return u"DROP CONSTRAINT " + QuoteIdentifier(Name());
}

// Treats this object as the present state and OtherObject as the wanted one. Difference 0 adds
// this constraint, 2 drops it and 1 alters it. FAlterSQL is cleared first and stays empty if the
// two are equal by name or OtherObject is not a constraint.
void TVODConstraint::BuildAlterSQL(int32_t DifferenceType, TVODConfigObject* OtherObject, const std::u16string&) {
  FAlterSQL.clear();
  if (DifferenceType == 0) {
    // Passes true for dependent objects, because otherwise a foreign key would give an empty
    // string after ADD.
    FAlterSQL = u"ADD " + GetCreateSQL(true, false, false);
    return;
  }
  if (DifferenceType == 2) {
    FAlterSQL = GetDropSQL(true, false);
    return;
  }
  auto* Other = dynamic_cast<TVODConstraint*>(OtherObject);
  if (DifferenceType != 1 || Other == nullptr || Compare(*Other, false)) return;
  const std::u16string Break = kSQLLineBreak;
  std::u16string DescriptionClause;
  // Compared with the wanted description even when that is empty, so removing a description
  // produces a clause with empty text.
  if (Description() != Other->Description())
    DescriptionClause = Break + u"DESCRIPTION " + QuoteSQLText(Other->Description());
  // The rename comes first, and the ALTER after the comma therefore uses the new name. Other types
  // get no rename and are altered under their present name.
  if (FConstraintType == kPrimaryKey && !SameTextIgnoreCase(Name(), Other->Name()))
    FAlterSQL = u"RENAME CONSTRAINT " + QuoteIdentifier(Name()) + u" TO " + QuoteIdentifier(Other->Name()) + u"," +
                Break + u"ALTER CONSTRAINT " + QuoteIdentifier(Other->Name()) + u" AS " +
                Other->GetDefinitionSQL(false) + DescriptionClause;
  else
    FAlterSQL = u"ALTER CONSTRAINT " + QuoteIdentifier(Name()) + u" AS " + Other->GetDefinitionSQL(false) +
                DescriptionClause;
}

// Tells a table alteration how much work this constraint causes, by comparing it with its former
// state by ID. Changed key columns call for rebuilding rows and indexes. A foreign key with the
// same columns but a new target or action reports a key constraint change without a rebuild, and a
// changed check expression reports a check constraint change. Each result includes
// asConstraintsAltered, even when nothing differs.
TVODAlterStates TVODConstraint::GetAlterState(TVODConstraint& OldConstraint) {
  FAltered = true;
  const TVODAlterStates KeyRebuild{asRebuild, asRebuildIndexes, asConstraintsAltered, asKeyConstraintAltered};
  if (IsKey())
    return SameLists(FConstraintColumns.get(), OldConstraint.FConstraintColumns.get(), true)
               ? TVODAlterStates{asConstraintsAltered}
               : KeyRebuild;
  if (FConstraintType == kForeignKey) {
    // The foreign key's own columns are tested before its target, because a change in them needs
    // the same rebuild as a key.
    if (!SameLists(FConstraintColumns.get(), OldConstraint.FConstraintColumns.get(), true)) return KeyRebuild;
    if (FTargetTableID == OldConstraint.FTargetTableID &&
        SameLists(FTargetTableColumns.get(), OldConstraint.FTargetTableColumns.get(), true) &&
        FTargetTableConstraintID == OldConstraint.FTargetTableConstraintID &&
        FUpdateAction == OldConstraint.FUpdateAction && FDeleteAction == OldConstraint.FDeleteAction)
      return {asConstraintsAltered};
    return {asConstraintsAltered, asKeyConstraintAltered};
  }
  if (FConstraintType == kCheckConstraint) {
    if (FCheckExpr && OldConstraint.FCheckExpr && FCheckExpr->Compare(*OldConstraint.FCheckExpr))
      return {asConstraintsAltered};
    return {asConstraintsAltered, asCheckConstraintAltered};
  }
  return {asConstraintsAltered};
}

// Works in reverse: each referrer is handed this constraint and decides in its own AddDependency
// whether it refers to it. A foreign key whose target constraint ID matches, for example, adds
// itself to this key's dependencies.
void TVODConstraint::CollectDependencies() {
  vod_catalog_link::ForEachReferrer(Catalog(), nullptr, false,
                                    [this](TVODConfigObject* Referrer) { Referrer->AddDependency(this); });
}
