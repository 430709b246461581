/*
 * Holds the definition of table and view columns, and the ordered list that owns them and lays out
 * their row. Setters hand a change to shared type rules that adjust the dependent fields, then
 * mark the column modified. Generate, compute and default expressions belong to their column, and
 * the AddReferenced hooks record which columns and functions they read; dependency checks and
 * renames work from those records, so they compile first. The list keeps row offsets and one
 * sublist per kind of column, which loading, assigning and validating rebuild. Save and Load share
 * one field order that depends on the stored version.
 */
#include "engine/catalog/columns.h"

#include <algorithm>
#include <limits>

#include "engine/catalog/catalog.h"
#include "engine/catalog/config_collections.h"
#include "engine/catalog/constraints.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/info_tables.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/vod_config.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/views.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/sql_scan.h"
#include "engine/foundation/vod_exception.h"
#include "engine/foundation/string_utils.h"

namespace {

bool IsCharacterOrClob(int32_t DataType, int32_t SubType) { return IsText(DataType, SubType); }

// Two missing expressions are equal, and a missing one differs from any present one; only two
// present ones are compared by content.
bool SameExprText(const TVODCompiledExpr* A, const TVODCompiledExpr* B) {
  if (A == nullptr || B == nullptr) return A == B;
  return A->Compare(*B);
}

std::u16string ExprText(const TVODCompiledExpr* Expr) { return Expr ? Expr->Expression() : std::u16string(); }

// Accepts null because a column without expressions has no reference lists. Sorting comes first,
// so that entries with the same ID stand next to each other when duplicates are removed.
void SortUnique(TVODSelectedConfigObjects* List) {
  if (List == nullptr || List->Count() == 0) return;
  List->SortByID();
  List->RemoveDuplicates();
}

}  // namespace

// ----- TVODColumn

TVODColumn::TVODColumn(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog)
    : TVODCatalogObject(OwnerConfig, OwnerCatalog) {}

TVODColumn::~TVODColumn() = default;

// Null for a column that stands outside a list, since a dynamic_cast of a null parent is null.
// Callers have to test for that.
TVODColumns* TVODColumn::Columns() const { return dynamic_cast<TVODColumns*>(Parent()); }

// Also null when the list itself has no table or view as its parent.
TVODVirtualTable* TVODColumn::OwnerTable() const {
  TVODColumns* List = Columns();
  return List ? dynamic_cast<TVODVirtualTable*>(List->Parent()) : nullptr;
}

// The list's character set comes first; a column outside a list falls back to its catalog and
// configuration.
int32_t TVODColumn::GetConfigCharacterSet() const {
  if (TVODColumns* List = Columns()) return List->CatalogCharacterSet();
  return vod_catalog_link::CharacterSet(Catalog(), Config());
}

// The leading :: is needed, as the member of the same name would otherwise hide the free function.
std::u16string TVODColumn::DataTypeName() const { return ::DataTypeName(FDataType, FSubType); }

// The dependent fields go in by reference because a new type can make the old subtype, length,
// size, scale and collation meaningless; they have to change together with the type.
void TVODColumn::SetDataType(int32_t Value) {
  if (Value == FDataType) return;
  ApplyDataType(ConfigCharacterSet(), Value, FDataType, FSubType, FLength, FSize, FScale, FCollation);
  SetModified(true);
}

void TVODColumn::SetSubType(int32_t Value) {
  if (Value == FSubType) return;
  ApplySubType(ConfigCharacterSet(), FDataType, Value, FSubType, FLength, FSize, FScale, FCollation);
  SetModified(true);
}

// The byte size goes along with the length, so that the two cannot drift apart.
void TVODColumn::SetLength(int32_t Value) {
  if (Value == FLength) return;
  ApplyLength(ConfigCharacterSet(), FDataType, FSubType, Value, FLength, FSize, true);
  SetModified(true);
}

void TVODColumn::SetScale(int32_t Value) {
  if (Value == FScale) return;
  ApplyScale(FDataType, FSubType, Value, FScale);
  SetModified(true);
}

// CollationChanged runs after the new value is stored, because the table reads it from this column
// when it updates its constraint indexes.
void TVODColumn::SetCollation(int32_t Value) {
  if (Value == FCollation) return;
  ApplyCollation(FDataType, FSubType, Value, FCollation);
  SetModified(true);
  CollationChanged();
}

// Changes one flag and leaves the others. With a collation of 5, setting bit 3 uses mask 8 and
// gives 13; clearing it again gives back 5.
void TVODColumn::SetCollationBit(int Bit, bool Value) {
  const int32_t Mask = 1 << Bit;
  FCollation = Value ? (FCollation | Mask) : (FCollation & ~Mask);
  SetModified(true);
}

// Constraints belong to base tables, so the cast lets columns of views and free-standing columns
// pass without effect.
void TVODColumn::CollationChanged() {
  if (auto* Table = dynamic_cast<TVODBaseTable*>(OwnerTable())) Table->SyncConstraintIndexCollation(*this);
}

void TVODColumn::SetRequired(bool Value) {
  if (Value == FRequired) return;
  FRequired = Value;
  SetModified(true);
}

void TVODColumn::SetErrorCode(int32_t Value) {
  if (Value == FErrorCode) return;
  FErrorCode = Value;
  SetModified(true);
}

void TVODColumn::SetErrorMessage(std::u16string_view Value) {
  if (Value == FErrorMessage) return;
  FErrorMessage = Value;
  SetModified(true);
}

void TVODColumn::SetIdentity(bool Value) {
  if (Value == FIdentity) return;
  FIdentity = Value;
  SetModified(true);
}

void TVODColumn::SetDefaultIdentity(bool Value) {
  if (Value == FDefaultIdentity) return;
  FDefaultIdentity = Value;
  SetModified(true);
}

void TVODColumn::SetSeedValue(int32_t Value) {
  if (Value == FSeedValue) return;
  FSeedValue = Value;
  SetModified(true);
}

void TVODColumn::SetIncrementValue(int32_t Value) {
  if (Value == FIncrementValue) return;
  FIncrementValue = Value;
  SetModified(true);
}

void TVODColumn::SetBlobCompression(int32_t Value) {
  if (Value == FBlobCompression) return;
  FBlobCompression = Value;
  SetModified(true);
}

namespace {

// One link of an origin chain: the table or view and the column that an
// origin text names, read in Catalog when the text names no database.
struct TOriginLink {
  // Moves along with the chain: once an origin has named another database, a later origin without
  // a database name is read there and not in the starting catalog.
  TVODCatalog* Catalog = nullptr;
  TVODVirtualTable* Table = nullptr;
  TVODColumn* Column = nullptr;
};

// Resolves one step. An origin such as Item.Code has neither database nor schema, so it is read in
// the default schema of the given catalog. The lookups pass true and their results are used
// unchecked, so a missing name has to end in an error and not in a null link.
TOriginLink FollowOrigin(TVODConfig* Config, TVODCatalog* Catalog, const std::u16string& Origin) {
  std::u16string DatabaseName, SchemaName, TableName, ColumnName;
  SplitQualifiedName(Origin, DatabaseName, SchemaName, TableName, ColumnName);
  TOriginLink Link;
  Link.Catalog = Catalog;
  if (!DatabaseName.empty() || Catalog == nullptr) {
    TVODDatabaseContainers* Databases = Config != nullptr ? ConfigDatabases(*Config) : nullptr;
    if (Databases == nullptr)
      throw EVODException(vod_error::DoesNotExist,
                          FormatEngineText(u"The %s %s does not exist", {u"database", DatabaseName}));
    auto* Container = static_cast<TVODDatabaseContainer*>(Databases->FindByName(DatabaseName, true));
    // A database can be known to the configuration while its catalog has not been read; this gives
    // a clear error before the null catalog would be used.
    if (Container->Catalog() == nullptr) Container->RaiseCatalogNotReadError();
    Link.Catalog = Container->Catalog();
  }
  TVODSchema* Schema = SchemaName.empty()
                           ? Link.Catalog->DefaultSchema()
                           : static_cast<TVODSchema*>(Link.Catalog->Schemas().FindByName(SchemaName, true));
  Link.Table = Link.Catalog->FindVirtualTable(*Schema, TableName, nullptr, true, true);
  Link.Column = static_cast<TVODColumn*>(Link.Table->Columns().FindByName(ColumnName, true));
  return Link;
}

}  // namespace

// Follows the origin down to a base table and notes whether the column found there is part of a
// primary or unique key. Both flags are cleared first, so a column that no longer leads to a key
// does not keep an old answer.
void TVODColumn::SetOriginConstraintInfo(TVODVirtualTable& TableToUse) {
  FOriginUnique = false;
  FOriginKey = false;
  TOriginLink Link{TableToUse.Catalog(), &TableToUse, this};
  while (!Link.Column->Origin().empty()) {
    Link = FollowOrigin(Config(), Link.Catalog, Link.Column->Origin());
    // The test comes after a step, so the starting column's own origin is followed even when its
    // table is a base table, as with the table of a live result. The first base table reached
    // after that ends the walk.
    if (dynamic_cast<TVODBaseTable*>(Link.Table) != nullptr) break;
  }
  auto* Table = dynamic_cast<TVODBaseTable*>(Link.Table);
  // Still null when a view column has no origin, for example one made from an expression; both
  // flags then stay false.
  if (Table == nullptr) return;
  const int32_t ColumnID = Link.Column->ID();
  TVODConstraints& Constraints = Table->Constraints();
  for (int32_t i = 0; i < Constraints.Count(); ++i) {
    auto* Constraint = static_cast<TVODConstraint*>(Constraints.Objects(i));
    const int32_t Type = Constraint->ConstraintType();
    if (Type != kPrimaryKey && Type != kUniqueKey) continue;
    TVODConstraintColumns* Parts = Constraint->ConstraintColumns();
    bool Holds = false;
    for (int32_t k = 0; Parts != nullptr && k < Parts->Count() && !Holds; ++k)
      Holds = static_cast<TVODConstraintColumn*>(Parts->Objects(k))->ColumnID() == ColumnID;
    // Membership is enough: a column in a key of two columns sets the flag too, so the flag does
    // not mean that the column alone is unique.
    if (!Holds) continue;
    (Type == kPrimaryKey ? FOriginKey : FOriginUnique) = true;
    // The first matching key decides, so at most one of the two flags is set.
    return;
  }
}

// Walks like SetOriginConstraintInfo but also stops at a view that cannot be updated, whose rows
// do not map back to single base rows; its own column is then the answer. A column without an
// origin returns itself. The null table in the first link is never read, because the first step
// replaces it.
TVODColumn* TVODColumn::BaseColumn() {
  TOriginLink Link{Catalog(), nullptr, this};
  while (!Link.Column->Origin().empty()) {
    Link = FollowOrigin(Config(), Link.Catalog, Link.Column->Origin());
    if (dynamic_cast<TVODBaseTable*>(Link.Table) != nullptr) break;
    auto* View = dynamic_cast<TVODView*>(Link.Table);
    if (View != nullptr && !View->Updateable()) break;
  }
  return Link.Column;
}

// A difference in case alone is no change: item.code given for a stored Item.Code leaves the text
// and the modified state as they were.
void TVODColumn::SetOrigin(std::u16string_view Value) {
  if (SameTextIgnoreCase(Value, FOrigin) && Value.size() == FOrigin.size()) return;
  FOrigin = Value;
  SetModified(true);
}

// A request for the next alteration and not part of the definition: Save does not write it, so the
// column is not marked modified. Only an identity column accepts it, so the identity must be set
// before this.
void TVODColumn::SetAlterRestartIdentity(bool Value) {
  if (Value == FAlterRestartIdentity) return;
  if (Value && !FIdentity) RaiseRestartIdentityError();
  FAlterRestartIdentity = Value;
}

void TVODColumn::SetHidden(bool Value) {
  if (Value == Hidden()) return;
  TVODCatalogObject::SetHidden(Value);
  SetModified(true);
}

void TVODColumn::SetReadOnly(bool Value) {
  if (Value == ReadOnly()) return;
  TVODCatalogObject::SetReadOnly(Value);
  SetModified(true);
}

// Binds the expression to this column and its catalog before any text is set or compiled.
template <typename TExpr>
std::unique_ptr<TExpr> TVODColumn::NewExpr() {
  auto Expr = std::make_unique<TExpr>(this);
  Expr->SetCatalog(Catalog());
  return Expr;
}

// One pair of lists serves generate and compute expressions alike, as a column is meant to have
// only one of the two. Lists that exist are kept, so repeated calls lose no entries.
void TVODColumn::CreateReferenceLists() {
  if (!FReferencedColumns) {
    FReferencedColumns = std::make_unique<TVODSelectedColumns>(Config());
    FReferencedColumns->SetParent(this);
  }
  if (!FReferencedFunctions) {
    FReferencedFunctions = std::make_unique<TVODSelectedFunctions>(Config());
    FReferencedFunctions->SetParent(this);
  }
}

// For use only once the column is neither generated nor computed, since both kinds share these
// lists.
void TVODColumn::FreeReferenceLists() {
  FReferencedColumns.reset();
  FReferencedFunctions.reset();
  FReferencesFunctions = false;
}

void TVODColumn::CreateGenerateExpr() {
  if (!FGenerateExpr) FGenerateExpr = NewExpr<TVODGeneratedColumnExpr>();
  CreateReferenceLists();
}

void TVODColumn::CreateComputeExpr() {
  if (!FComputeExpr) FComputeExpr = NewExpr<TVODComputedColumnExpr>();
  CreateReferenceLists();
}

// Generated and computed exclude each other, so turning this on drops a compute expression. The
// value comes from the expression, which is why the column becomes read-only.
void TVODColumn::SetGenerated(bool Value) {
  if (Value == FGenerated) return;
  FGenerated = Value;
  if (Value) {
    if (FComputed) {
      FComputed = false;
      FComputeExpr.reset();
    }
    CreateGenerateExpr();
    SetReadOnly(true);
  } else {
    FGenerateExpr.reset();
    // The lists may go only if no compute expression still uses them.
    if (!FComputed) FreeReferenceLists();
  }
  SetModified(true);
}

// The mirror of SetGenerated: it drops a generate expression, and the shared reference lists
// survive the switch.
void TVODColumn::SetComputed(bool Value) {
  if (Value == FComputed) return;
  FComputed = Value;
  if (Value) {
    if (FGenerated) {
      FGenerated = false;
      FGenerateExpr.reset();
    }
    CreateComputeExpr();
    SetReadOnly(true);
  } else {
    FComputeExpr.reset();
    if (!FGenerated) FreeReferenceLists();
  }
  SetModified(true);
}

// Default references have lists of their own, so clearing or freeing them leaves those of a
// compute expression alone.
void TVODColumn::CreateDefaultExpr() {
  if (!FDefaultExpr) FDefaultExpr = NewExpr<TVODDefaultColumnExpr>();
  if (!FReferencedDefaultColumns) {
    FReferencedDefaultColumns = std::make_unique<TVODSelectedColumns>(Config());
    FReferencedDefaultColumns->SetParent(this);
  }
  if (!FReferencedDefaultFunctions) {
    FReferencedDefaultFunctions = std::make_unique<TVODSelectedFunctions>(Config());
    FReferencedDefaultFunctions->SetParent(this);
  }
}

void TVODColumn::FreeDefaultExpr() {
  FDefaultExpr.reset();
  FReferencedDefaultColumns.reset();
  FReferencedDefaultFunctions.reset();
}

void TVODColumn::SetDefaulted(bool Value) {
  if (Value == FDefaulted) return;
  FDefaulted = Value;
  if (Value)
    CreateDefaultExpr();
  else
    FreeDefaultExpr();
  SetModified(true);
}

// Creates the list on first use. To ask whether there are any referencing columns, use
// HasReferencingColumns, which allocates nothing.
TVODSelectedColumns& TVODColumn::GetReferencingColumns() {
  if (!FReferencingColumns) {
    FReferencingColumns = std::make_unique<TVODSelectedColumns>(Config());
    FReferencingColumns->SetParent(this);
  }
  return *FReferencingColumns;
}

bool TVODColumn::HasReferencingColumns() const { return FReferencingColumns && FReferencingColumns->Count() > 0; }

// ----- expression hooks

void TVODColumn::AddReferencedColumn(int32_t Position) {
  // Position counts within the owning list. A position outside it, or a column without a list, is
  // ignored and raises no error.
  TVODColumns* List = Columns();
  if (List == nullptr || !FReferencedColumns || Position < 0 || Position >= List->Count()) return;
  TVODColumn* Referenced = List->Column(Position);
  // A column that reads itself is left out, so code searching this list has to test for the column
  // itself, as RenameReference does.
  if (Referenced != this) FReferencedColumns->Add(Referenced);
}

void TVODColumn::AddReferencedDefaultColumn(int32_t Position) {
  TVODColumns* List = Columns();
  if (List == nullptr || !FReferencedDefaultColumns || Position < 0 || Position >= List->Count()) return;
  TVODColumn* Referenced = List->Column(Position);
  if (Referenced != this) FReferencedDefaultColumns->Add(Referenced);
}

// A null Function still sets the flag: the expression calls a function, but there is no catalog
// object to depend on. The flag can therefore be true while the list is empty.
void TVODColumn::AddReferencedFunction(TVODConfigObject* Function) {
  FReferencesFunctions = true;
  if (Function != nullptr && FReferencedFunctions) FReferencedFunctions->Add(Function);
}

void TVODColumn::AddReferencedDefaultFunction(TVODConfigObject* Function) {
  if (Function != nullptr && FReferencedDefaultFunctions) FReferencedDefaultFunctions->Add(Function);
}

// An expression such as Price * Price may add the same column twice; afterwards one entry is left.
void TVODColumn::SortReferences() {
  SortUnique(FReferencedColumns.get());
  SortUnique(FReferencedFunctions.get());
}

// Undoes both directions of the link. This column is first taken out of the referencing list of
// each column it reads, which needs the forward list intact, and only then is the forward list
// cleared.
void TVODColumn::ClearReferences() {
  if (FReferencedColumns) {
    for (int32_t i = 0; i < FReferencedColumns->Count(); ++i) {
      TVODColumn* Referenced = FReferencedColumns->Column(i);
      if (!Referenced->FReferencingColumns) continue;
      TVODSelectedColumns& Referencing = *Referenced->FReferencingColumns;
      for (int32_t j = 0; j < Referencing.Count(); ++j)
        if (Referencing.Objects(j)->ID() == ID()) {
          // Leaving the loop right after the deletion also avoids skipping the entry that moves
          // into position j.
          Referencing.Delete(j);
          break;
        }
    }
    FReferencedColumns->Clear();
  }
  FReferencesFunctions = false;
  if (FReferencedFunctions) FReferencedFunctions->Clear();
}

void TVODColumn::SortDefaultReferences() {
  SortUnique(FReferencedDefaultColumns.get());
  SortUnique(FReferencedDefaultFunctions.get());
}

// Default references have no reverse list, so clearing them needs no unlinking as in
// ClearReferences.
void TVODColumn::ClearDefaultReferences() {
  if (FReferencedDefaultColumns) FReferencedDefaultColumns->Clear();
  if (FReferencedDefaultFunctions) FReferencedDefaultFunctions->Clear();
}

// ----- errors

void TVODColumn::RaiseInvalidDataTypeError() const {
  vod_catalog_link::RaiseMetadata(*this, FormatEngineText(u"The data type %s is invalid", {DataTypeName()}));
}
void TVODColumn::RaiseMinSizeError() const {
  vod_catalog_link::RaiseMetadata(*this, FormatEngineText(u"The size is below the minimum of %s", {u"1"}));
}
void TVODColumn::RaiseMaxSizeError() const {
  vod_catalog_link::RaiseMetadata(*this, FormatEngineText(u"The size is above the maximum of %s", {IntToText(kMaxColumnLength)}));
}
void TVODColumn::RaiseMinScaleError() const {
  vod_catalog_link::RaiseMetadata(*this, FormatEngineText(u"The scale is below the minimum of %s", {u"0"}));
}
// The 4 in the message repeats the limit tested in Validate and CheckStoredShape; the three have
// to change together.
void TVODColumn::RaiseMaxScaleError() const {
  vod_catalog_link::RaiseMetadata(*this, FormatEngineText(u"The scale is above the maximum of %s", {u"4"}));
}
void TVODColumn::RaiseIdentityTypeError() const {
  vod_catalog_link::RaiseMetadata(*this, FormatEngineText(u"The data type %s is invalid for an identity column", {DataTypeName()}));
}
void TVODColumn::RaiseIdentityDefaultError() const {
  vod_catalog_link::RaiseMetadata(*this, u"Default expressions cannot be specified for identity columns");
}
void TVODColumn::RaiseRestartIdentityError() const {
  vod_catalog_link::RaiseMetadata(*this, u"Only identity columns can have their sequence restarted");
}
void TVODColumn::RaiseCompressionError() const {
  vod_catalog_link::RaiseMetadata(*this, FormatEngineText(u"The compression %s is invalid", {IntToText(FBlobCompression)}));
}
void TVODColumn::RaiseIdentityGeneratedError() const {
  vod_catalog_link::RaiseMetadata(*this, u"Identity columns cannot be also generated columns");
}
void TVODColumn::RaiseGeneratedDefaultError() const {
  vod_catalog_link::RaiseMetadata(*this, u"Default expressions cannot be specified for generated columns");
}

// ----- validation, copy, comparison, stored form

void TVODColumn::Validate() {
  // The checks run in order and the first that fails raises, so the later ones can rely on a known
  // data type.
  TVODCatalogObject::Validate();
  if (FDataType == kTypeNone) RaiseInvalidDataTypeError();
  // Length matters only for string types here; other types may keep a length of 0.
  if (IsString(FDataType)) {
    if (FLength <= 0) RaiseMinSizeError();
    if (FLength > kMaxColumnLength) RaiseMaxSizeError();
  }
  if (FDataType == kTypeDecimal) {
    if (FScale < 0) RaiseMinScaleError();
    if (FScale > 4) RaiseMaxScaleError();
  }
  // A level from 0 to 9 is valid for a LOB, and other types must have 0: level 5 passes on a LOB
  // and raises on an integer.
  if (IsLob(FDataType) ? (FBlobCompression < 0 || FBlobCompression > 9) : FBlobCompression != 0)
    RaiseCompressionError();
  // An identity takes its value from a sequence, so it must be an integer and leaves no room for a
  // default or, below, a generate expression.
  if (FIdentity) {
    if (FDataType != kTypeInteger) RaiseIdentityTypeError();
    if (FDefaulted) RaiseIdentityDefaultError();
  }
  if (FGenerated) {
    if (FIdentity) RaiseIdentityGeneratedError();
    if (FDefaulted) RaiseGeneratedDefaultError();
  }
}

// Copies the fields directly and not through the setters, so the expressions and lists are brought
// in line by hand. It relies on the source keeping the rule that a set flag comes with its
// expression and reference lists, since those are dereferenced without a test.
void TVODColumn::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODCatalogObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODColumn*>(&FromObject);
  if (From == nullptr) return;
  FRowOffset = From->FRowOffset;
  FDataType = From->FDataType;
  FSubType = From->FSubType;
  FLength = From->FLength;
  FSize = From->FSize;
  FScale = From->FScale;
  FCollation = From->FCollation;
  FRequired = From->FRequired;
  FErrorCode = From->FErrorCode;
  FErrorMessage = From->FErrorMessage;
  FGenerated = From->FGenerated;
  FComputed = From->FComputed;
  if (FGenerated) {
    CreateGenerateExpr();
    FGenerateExpr->Assign(*From->FGenerateExpr, CopyReferences);
  } else {
    FGenerateExpr.reset();
  }
  if (FComputed) {
    CreateComputeExpr();
    FComputeExpr->Assign(*From->FComputeExpr, CopyReferences);
  } else {
    FComputeExpr.reset();
  }
  // Runs after both expression branches, because they create the lists filled here. If neither
  // flag is set, lists left from this column's earlier state are dropped.
  if (FGenerated || FComputed) {
    FReferencedColumns->Assign(*From->FReferencedColumns, CopyReferences);
    FReferencedFunctions->Assign(*From->FReferencedFunctions, CopyReferences);
    FReferencesFunctions = From->FReferencesFunctions;
  } else {
    FreeReferenceLists();
  }
  FIdentity = From->FIdentity;
  FDefaultIdentity = From->FDefaultIdentity;
  FSeedValue = From->FSeedValue;
  FIncrementValue = From->FIncrementValue;
  // The source is const, so its list is tested with HasReferencingColumns first and not created
  // just to be copied.
  if (From->HasReferencingColumns())
    GetReferencingColumns().Assign(*From->FReferencingColumns, CopyReferences);
  else
    FReferencingColumns.reset();
  FDefaulted = From->FDefaulted;
  if (FDefaulted) {
    CreateDefaultExpr();
    FDefaultExpr->Assign(*From->FDefaultExpr, CopyReferences);
    FReferencedDefaultColumns->Assign(*From->FReferencedDefaultColumns, CopyReferences);
    FReferencedDefaultFunctions->Assign(*From->FReferencedDefaultFunctions, CopyReferences);
  } else {
    FreeDefaultExpr();
  }
  FBlobCompression = From->FBlobCompression;
  FOrigin = From->FOrigin;
  FOriginUnique = From->FOriginUnique;
  FOriginKey = From->FOriginKey;
  // Comes last so that the constraint indexes are matched to the finished column; the collation
  // was written above without its setter.
  CollationChanged();
}

// Compares the definition only: the row offset, the origin and its key flags take no part. The
// flags for each expression are compared before its text, so the texts matter only when both
// columns have one.
bool TVODColumn::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TVODColumn*>(&ObjectToCompare);
  if (Other == nullptr) return true;
  if (FDataType != Other->FDataType || FSubType != Other->FSubType || FLength != Other->FLength ||
      FSize != Other->FSize || FScale != Other->FScale || FCollation != Other->FCollation ||
      FRequired != Other->FRequired || FErrorCode != Other->FErrorCode || FErrorMessage != Other->FErrorMessage)
    return false;
  if (FGenerated != Other->FGenerated) return false;
  if (FGenerated && !SameExprText(FGenerateExpr.get(), Other->FGenerateExpr.get())) return false;
  if (FIdentity != Other->FIdentity || FDefaultIdentity != Other->FDefaultIdentity ||
      FSeedValue != Other->FSeedValue || FIncrementValue != Other->FIncrementValue)
    return false;
  if (FComputed != Other->FComputed) return false;
  if (FComputed && !SameExprText(FComputeExpr.get(), Other->FComputeExpr.get())) return false;
  if (FDefaulted != Other->FDefaulted) return false;
  if (FDefaulted && !SameExprText(FDefaultExpr.get(), Other->FDefaultExpr.get())) return false;
  return FBlobCompression == Other->FBlobCompression;
}

// The checksum form is a short subset of the fields. A new default text or NOT NULL setting, for
// instance, does not change the bytes written in that branch.
void TVODColumn::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODCatalogObject::Save(Stream, CRCOnly);
  if (CRCOnly) {
    Stream.WriteInteger(FDataType);
    Stream.WriteInteger(FSubType);
    Stream.WriteInteger(FLength);
    Stream.WriteInteger(FSize);
    Stream.WriteInteger(FScale);
    Stream.WriteBoolean(FIdentity);
    Stream.WriteBoolean(FComputed);
    Stream.WriteInteger(FBlobCompression);
    return;
  }
  // The list's version decides which fields exist in the stream. Fields carry no tags, so Load
  // must test the same versions in the same order; one field too many or too few would shift
  // everything read after it.
  const int64_t Version = ListVersion();
  Stream.WriteInteger(FDataType);
  Stream.WriteInteger(FSubType);
  Stream.WriteInteger(FLength);
  Stream.WriteInteger(FSize);
  Stream.WriteInteger(FScale);
  Stream.WriteInteger(FCollation);
  Stream.WriteBoolean(FRequired);
  if (Version >= kVersion204) {
    Stream.WriteInteger(FErrorCode);
    Stream.WriteString(FErrorMessage);
  }
  if (Version > kVersion100) {
    Stream.WriteBoolean(FGenerated);
    // The text follows only a true flag, so the reader must look at the flag before it reads a
    // string. The compute and default texts below work the same way.
    if (FGenerated) Stream.WriteString(ExprText(FGenerateExpr.get()));
  }
  Stream.WriteBoolean(FIdentity);
  Stream.WriteBoolean(FDefaultIdentity);
  Stream.WriteInteger(FSeedValue);
  Stream.WriteInteger(FIncrementValue);
  Stream.WriteBoolean(FComputed);
  if (FComputed) Stream.WriteString(ExprText(FComputeExpr.get()));
  Stream.WriteBoolean(FDefaulted);
  if (FDefaulted) Stream.WriteString(ExprText(FDefaultExpr.get()));
  Stream.WriteInteger(FBlobCompression);
  Stream.WriteString(FOrigin);
  if (Version >= 10700) {
    Stream.WriteBoolean(FOriginUnique);
    Stream.WriteBoolean(FOriginKey);
  }
}

void TVODColumn::Load(TVODMemoryStream& Stream) {
  TVODCatalogObject::Load(Stream);
  const int64_t Version = ListVersion();
  FDataType = Stream.ReadInteger();
  FSubType = Stream.ReadInteger();
  FLength = Stream.ReadInteger();
  FSize = Stream.ReadInteger();
  FScale = Stream.ReadInteger();
  FCollation = Stream.ReadInteger();
  // Stops bad values before any expression object is made from the rest of the stream.
  CheckStoredShape();
  FRequired = Stream.ReadBoolean();
  if (Version >= kVersion204) {
    FErrorCode = Stream.ReadInteger();
    Stream.ReadString(FErrorMessage);
  }
  std::u16string Text;
  // Streams of the oldest layout have no such flag; reading one would consume a byte of the next
  // field, so the column counts as not generated.
  FGenerated = Version > kVersion100 ? Stream.ReadBoolean() : false;
  if (FGenerated) {
    Stream.ReadString(Text);
    // The expression must exist before it can take the text. It is only stored here; compiling
    // waits until Compile, when the other columns have been loaded.
    CreateGenerateExpr();
    FGenerateExpr->SetExpression(Text);
  } else {
    FGenerateExpr.reset();
  }
  FIdentity = Stream.ReadBoolean();
  FDefaultIdentity = Stream.ReadBoolean();
  FSeedValue = Stream.ReadInteger();
  FIncrementValue = Stream.ReadInteger();
  FComputed = Stream.ReadBoolean();
  if (FComputed) {
    Stream.ReadString(Text);
    CreateComputeExpr();
    FComputeExpr->SetExpression(Text);
  } else {
    FComputeExpr.reset();
  }
  // Decided only once both flags are known, because either kind of expression needs the lists.
  if (!FGenerated && !FComputed) FreeReferenceLists();
  FDefaulted = Stream.ReadBoolean();
  if (FDefaulted) {
    Stream.ReadString(Text);
    CreateDefaultExpr();
    FDefaultExpr->SetExpression(Text);
  } else {
    FreeDefaultExpr();
  }
  FBlobCompression = Stream.ReadInteger();
  Stream.ReadString(FOrigin);
  if (Version >= 10700) {
    FOriginUnique = Stream.ReadBoolean();
    FOriginKey = Stream.ReadBoolean();
  }
}

void TVODColumn::CheckStoredShape() const {
  // The row layout is summed from these sizes and buffers are made to
  // them, so a damaged stream is stopped here: with the declared limits for
  // type, length and scale, and a size no column of any type can have.
  if (FDataType < kTypeChar || FDataType > kTypeLast) RaiseInvalidDataTypeError();
  // Zero passes here, unlike in Validate, because this check covers every type and not just
  // strings.
  if (FLength < 0) RaiseMinSizeError();
  // The size limit is twice the longest length plus two: if the longest length were 100, a size of
  // 202 would pass and 203 would raise.
  if (FLength > kMaxColumnLength || FSize < 0 || FSize > kMaxColumnLength * 2 + 2) RaiseMaxSizeError();
  if (FScale < 0) RaiseMinScaleError();
  if (FScale > 4) RaiseMaxScaleError();
}

// A generate expression is compiled only when the column sits in a list that has a table; a column
// still being built on its own is passed over without an error.
void TVODColumn::Compile() {
  if (FGenerated && FGenerateExpr && Columns() != nullptr && Columns()->Parent() != nullptr) FGenerateExpr->Compile();
  if (FComputed && FComputeExpr) FComputeExpr->Compile();
  if (FDefaulted && FDefaultExpr) FDefaultExpr->Compile();
}

// Goes by the expressions present and not by the flags, so nothing stays compiled if the two
// differ for a moment.
void TVODColumn::Decompile() {
  if (FGenerateExpr) FGenerateExpr->Decompile();
  if (FComputeExpr) FComputeExpr->Decompile();
  if (FDefaultExpr) FDefaultExpr->Decompile();
}

// The row ID column belongs to the engine, and its name is protected whatever its case.
void TVODColumn::CheckSystemObject() const {
  if (SameTextIgnoreCase(Name(), kRowIDColumnName)) RaiseSystemObjectError();
}

// ----- dependencies

void TVODColumn::AddDependency(TVODConfigObject* ReferencedObject) {
  // Compiled first so that the reference lists match the current expressions before they are
  // searched.
  Compile();
  if (FGenerated || FComputed) {
    if (FReferencedColumns) FReferencedColumns->AddDependency(ReferencedObject);
    if (FReferencedFunctions) FReferencedFunctions->AddDependency(ReferencedObject);
  }
  if (FDefaulted) {
    if (FReferencedDefaultColumns) FReferencedDefaultColumns->AddDependency(ReferencedObject);
    if (FReferencedDefaultFunctions) FReferencedDefaultFunctions->AddDependency(ReferencedObject);
  }
}

void TVODColumn::ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) {
  Compile();
  if (FReferencedColumns) FReferencedColumns->ChangeReferenceID(ReferencedObject, NewID);
  if (FReferencedFunctions) FReferencedFunctions->ChangeReferenceID(ReferencedObject, NewID);
  if (FReferencedDefaultColumns) FReferencedDefaultColumns->ChangeReferenceID(ReferencedObject, NewID);
  if (FReferencedDefaultFunctions) FReferencedDefaultFunctions->ChangeReferenceID(ReferencedObject, NewID);
}

// Rewrites the expression texts that name the renamed object. Renaming Price to Cost turns Price *
// 2 into Cost * 2. The object must still carry its old name when this is called, because that name
// is what the texts are searched for.
void TVODColumn::RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) {
  Compile();
  // Compares objects and not names, so an object elsewhere that happens to have the same name
  // causes no rewrite.
  auto Holds = [&](TVODSelectedConfigObjects* List) {
    if (List == nullptr) return false;
    for (int32_t i = 0; i < List->Count(); ++i)
      if (List->Objects(i) == ReferencedObject) return true;
    return false;
  };
  const std::u16string OldName = ReferencedObject->Name();
  const bool IsColumn = dynamic_cast<TVODColumn*>(ReferencedObject) != nullptr;
  if (FGenerated || FComputed) {
    // The kind limits the rewrite to column or function symbols, so a function that shares a
    // column's name is left alone. ttNONE means that nothing here refers to the object, and the
    // column stays unmodified.
    TVODTokenType Kind = ttNONE;
    if (IsColumn && (ReferencedObject == this || Holds(FReferencedColumns.get())))
      Kind = ttCOLUMNREF;
    else if (!IsColumn && Holds(FReferencedFunctions.get()))
      Kind = ttFUNCREF;
    if (Kind != ttNONE) {
      if (FComputed) FComputeExpr->RenameSymbols(Kind, OldName, NewName);
      if (FGenerated) FGenerateExpr->RenameSymbols(Kind, OldName, NewName);
      SetModified(true);
    }
  }
  // Handled apart because the default has its own lists: an object may be read by the default and
  // not by the compute expression, or the other way round.
  if (FDefaulted) {
    TVODTokenType Kind = ttNONE;
    if (IsColumn && Holds(FReferencedDefaultColumns.get()))
      Kind = ttCOLUMNREF;
    else if (!IsColumn && Holds(FReferencedDefaultFunctions.get()))
      Kind = ttFUNCREF;
    if (Kind != ttNONE) {
      FDefaultExpr->RenameSymbols(Kind, OldName, NewName);
      SetModified(true);
    }
  }
}

int64_t TVODColumn::GetMemorySize() const {
  // Texts count two bytes per UTF-16 unit: a message of 10 units and an origin of 9 add 38 bytes.
  int64_t Size = TVODCatalogObject::GetMemorySize() + static_cast<int64_t>(sizeof(TVODColumn)) +
                 2 * static_cast<int64_t>(FErrorMessage.size() + FOrigin.size());
  if (FGenerateExpr) Size += FGenerateExpr->MemorySize();
  if (FComputeExpr) Size += FComputeExpr->MemorySize();
  if (FDefaultExpr) Size += FDefaultExpr->MemorySize();
  if (FReferencingColumns) Size += FReferencingColumns->MemorySize();
  return Size;
}

// ----- SQL

std::u16string TVODColumn::GetDefinitionSQL(bool IncludeDescription) {
  // Builds the type and its clauses in a fixed order. The description is optional because
  // BuildAlterSQL appends its own.
  std::u16string Result = DataTypeToSQL(FDataType, FSubType, FLength, FScale);
  if (IsCharacterOrClob(FDataType, FSubType) && Config() != nullptr)
    Result += u" COLLATE " + QuoteIdentifier(Config()->GetInformationCollationName(FCollation));
  if (IsLob(FDataType) && FBlobCompression != 0) Result += u" COMPRESSION " + IntToText(FBlobCompression);
  // Built for every column but used only by the identity branches; a seed of 1 and an increment of
  // 1 give (START WITH 1, INCREMENT BY 1).
  const std::u16string Sequence = u"(START WITH " + IntToText(FSeedValue) + u", INCREMENT BY " +
                                  IntToText(FIncrementValue) + u")";
  // One chain, so a column gets at most one clause saying where its value comes from; the earlier
  // branch wins.
  if (FGenerated)
    Result += u" GENERATED ALWAYS AS " + TrimSQLText(ExprText(FGenerateExpr.get()));
  else if (FIdentity && FDefaultIdentity)
    Result += u" GENERATED BY DEFAULT AS IDENTITY " + Sequence;
  else if (FIdentity)
    Result += u" GENERATED ALWAYS AS IDENTITY " + Sequence;
  else if (FComputed)
    Result += u" COMPUTED ALWAYS AS " + TrimSQLText(ExprText(FComputeExpr.get()));
  else if (FDefaulted)
    Result += u" DEFAULT " + TrimSQLText(ExprText(FDefaultExpr.get()));
  if (FRequired) {
    Result += u" NOT NULL";
    // Code 0 means no custom error, so a message stored with code 0 does not appear in the SQL.
    if (FErrorCode != 0)
      Result += u" ERROR CODE " + IntToText(FErrorCode) + u" MESSAGE " + QuoteSQLText(FErrorMessage);
  }
  if (IncludeDescription && !Description().empty()) Result += u" DESCRIPTION " + QuoteSQLText(Description());
  return Result;
}

// The three options are ignored: a column's definition always includes its description if it has
// one.
std::u16string TVODColumn::GetCreateSQL(bool, bool, bool) {
  return QuoteIdentifier(Name()) + u" " + GetDefinitionSQL(true);
}

std::u16string TVODColumn::GetDropSQL(bool, bool) { return u"DROP COLUMN " + QuoteIdentifier(Name()); }

// Cases 0, 1 and 2 add, alter and drop. The text is cleared first, so an unchanged column or an
// unknown difference type leaves it empty and adds nothing to the statement.
void TVODColumn::BuildAlterSQL(int32_t DifferenceType, TVODConfigObject* OtherObject, const std::u16string&) {
  FAlterSQL.clear();
  switch (DifferenceType) {
    case 0:
      FAlterSQL = u"ADD COLUMN " + GetCreateSQL(false, false, false);
      break;
    case 1: {
      auto* Other = dynamic_cast<TVODColumn*>(OtherObject);
      // IDs are left out of the comparison, as the same column may have different IDs in two
      // catalogs.
      if (Other == nullptr || Compare(*Other, false)) break;
      // This column gives the name to alter and the other one the new definition. The description
      // is written even when empty, so that altering can also remove an old one.
      FAlterSQL = u"ALTER COLUMN " + QuoteIdentifier(Name()) + u" AS " + Other->GetDefinitionSQL(false) +
                  u" DESCRIPTION " + QuoteSQLText(Other->Description());
      break;
    }
    case 2:
      FAlterSQL = GetDropSQL(false, false);
      break;
    default:
      break;
  }
}

// ----- alter state

TVODAlterStates TVODColumn::GetAlterState(TVODColumn& OldColumn) {
  // Works out what must be redone when this column replaces OldColumn. It starts from the plain
  // altered states and adds rebuild states only where stored rows, constraints or indexes are
  // affected.
  TVODAlterStates Result{asColumnsAltered, asColumnAltered};
  const bool BothGenerated = FGenerated && OldColumn.FGenerated;
  // Texts are compared only if both columns are generated; a column that becomes or stops being
  // generated is caught by the flag comparison below.
  const bool GenerateTextDiffers =
      BothGenerated && !SameTextIgnoreCase(ExprText(FGenerateExpr.get()), ExprText(OldColumn.FGenerateExpr.get()));
  const bool ComputeTextDiffers = FComputed && OldColumn.FComputed &&
                                  !SameTextIgnoreCase(ExprText(FComputeExpr.get()), ExprText(OldColumn.FComputeExpr.get()));
  // These changes affect the stored rows: going from length 30 to 40 sets both rebuild states. A
  // changed compute text is not among them, because computed columns take no room in the row.
  if (FDataType != OldColumn.FDataType || FLength != OldColumn.FLength || FSize != OldColumn.FSize ||
      FGenerated != OldColumn.FGenerated || GenerateTextDiffers || FComputed != OldColumn.FComputed)
    Result += {asRebuild, asRebuildRows};
  if (IsLob(FDataType) && FBlobCompression != OldColumn.FBlobCompression) Result += {asRebuild, asRebuildRows};
  // Only a newly required column can be broken by existing rows; dropping the requirement needs no
  // check.
  if (FRequired && !OldColumn.FRequired) Result += {asConstraintsAltered, asCheckConstraintAltered};
  // Wider than the row test above: a new collation or compute text leaves the rows alone but can
  // change key order and the result of a check.
  if (FDataType != OldColumn.FDataType || FLength != OldColumn.FLength || FSize != OldColumn.FSize ||
      FCollation != OldColumn.FCollation || FGenerated != OldColumn.FGenerated || GenerateTextDiffers ||
      FComputed != OldColumn.FComputed || ComputeTextDiffers) {
    // The dependents are looked up in the owning table directly: a key or
    // check that reads the column, and every plain or text index over it.
    if (auto* Table = dynamic_cast<TVODBaseTable*>(OwnerTable())) {
      TVODConstraints& Constraints = Table->Constraints();
      for (int32_t i = 0; i < Constraints.Count(); ++i) {
        TVODConstraint* Constraint = Constraints.Constraint(i);
        if (!Constraint->UsesColumn(ID())) continue;
        Constraint->SetAltered(true);
        // A check constraint has no index, so its rows are only checked again; the other kinds
        // rest on an index that has to be rebuilt.
        if (Constraint->ConstraintType() == 4)
          Result += {asConstraintsAltered, asCheckConstraintAltered};
        else
          Result += {asRebuild, asRebuildIndexes, asConstraintsAltered, asKeyConstraintAltered};
      }
    }
    if (TVODVirtualTable* Table = OwnerTable()) {
      TVODIndexes& Indexes = Table->Indexes();
      for (int32_t i = 0; i < Indexes.Count(); ++i) {
        TVODIndex* Index = Indexes.IndexObject(i);
        if (Index->IndexType() != 0 && Index->IndexType() != 4) continue;
        if (!Index->UsesColumn(ID())) continue;
        Index->SetAltered(true);
        // Lets the index take over the collation of the new column before it is rebuilt.
        Index->ResetCollation(*this);
        Result += {asRebuild, asRebuildIndexes, asIndexesAltered};
      }
    }
  }
  // No column stands at position -1, so a column with a changed generate text is not tied to the
  // old column's stored values.
  FOldPosition = GenerateTextDiffers ? -1 : OldColumn.FOldPosition;
  return Result;
}

// ----- TVODColumns

TVODColumns::TVODColumns(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog)
    : TVODCatalogObjects(OwnerConfig, OwnerCatalog) {}

TVODColumns::~TVODColumns() {
  // Members may still point into the derived lists while they go.
  FBlobColumns.reset();
  FRequiredColumns.reset();
  FGeneratedColumns.reset();
  FIdentityColumns.reset();
  FComputedColumns.reset();
  FDefaultColumns.reset();
}

// Makes a sublist the first time it is needed, so a table without, say, LOB columns carries no
// list for them.
TVODSelectedColumns& TVODColumns::Derived(std::unique_ptr<TVODSelectedColumns>& List) {
  if (!List) {
    List = std::make_unique<TVODSelectedColumns>(Config());
    List->SetParent(this);
  }
  return *List;
}

std::unique_ptr<TVODConfigObject> TVODColumns::CreateMember() {
  return std::make_unique<TVODColumn>(Config(), Catalog());
}

// A derived table made for a query reports its internal name here, and all other parents use the
// inherited rule.
std::u16string TVODColumns::GetParentName() const {
  if (Parent() != nullptr && Parent()->TemporaryForSession() && Parent()->TypeName() == u"derived table")
    return Parent()->InternalName();
  return TVODCatalogObjects::GetParentName();
}

// Rebuilds offsets, row size and sublists in one pass over the columns. Run it again after any
// change of type, size, order or kind, as the setters of a column do not do so.
void TVODColumns::UpdateColumnLists() {
  FRowsetRowSize = kRowHeaderSize;
  // Only lists that already exist are emptied; the accessors below create the missing ones when a
  // column needs them.
  for (auto* List : {&FBlobColumns, &FRequiredColumns, &FGeneratedColumns, &FIdentityColumns, &FComputedColumns,
                     &FDefaultColumns})
    if (*List) (*List)->Clear();
  for (int32_t i = 0; i < Count(); ++i) {
    TVODColumn* C = Column(i);
    // The offset is the sum of the stored columns before this one. With sizes 4, computed and 8
    // after a header of H, the offsets are H, H+4 and H+4, and the row size is H+12; a computed
    // column takes no space.
    C->SetRowOffset(FRowsetRowSize);
    if (IsLob(C->DataType())) BlobColumns().Add(C);
    if (C->Required()) RequiredColumns().Add(C);
    if (C->Generated()) GeneratedColumns().Add(C);
    if (C->Identity()) IdentityColumns().Add(C);
    if (C->Computed()) ComputedColumns().Add(C);
    if (C->Defaulted()) DefaultColumns().Add(C);
    if (!C->Computed()) FRowsetRowSize += C->RowsetSize();
    // Each column adds at most a few kilobytes, so only a list far beyond
    // any table could pass the 32-bit row size; it is refused, never wrapped.
    if (FRowsetRowSize > std::numeric_limits<int32_t>::max() / 2)
      RaiseMetadataError(u"The row size is above the maximum");
  }
}

// Turns the forward references around: if Total is computed from Price and Qty, both get Total in
// their referencing list. The forward lists must be filled first, which is why Compile calls this
// after compiling the members.
void TVODColumns::BuildReferencingColumns() {
  for (int32_t i = 0; i < Count(); ++i) {
    TVODColumn* C = Column(i);
    for (int32_t j = 0; j < Count(); ++j) {
      TVODColumn* G = Column(j);
      if (G == C || !(G->Generated() || G->Computed()) || G->ReferencedColumns() == nullptr) continue;
      if (G->ReferencedColumns()->FindByID(C->ID(), false) != nullptr) C->GetReferencingColumns().Add(G);
    }
    // Entries from an earlier run are not cleared, so compiling twice would add Total twice;
    // removing duplicates leaves one. The test comes first so that no empty lists are created.
    if (C->HasReferencingColumns()) {
      C->ReferencingColumns()->SortByID();
      C->ReferencingColumns()->RemoveDuplicates();
    }
  }
}

int64_t TVODColumns::GetMemorySize() const {
  int64_t Size = TVODCatalogObjects::GetMemorySize();
  for (const auto* List : {&FBlobColumns, &FRequiredColumns, &FGeneratedColumns, &FIdentityColumns,
                           &FComputedColumns, &FDefaultColumns})
    if (*List) Size += (*List)->MemorySize();
  return Size;
}

// The sublists are rebuilt and not copied, so they hold this list's own columns and not those of
// the source.
void TVODColumns::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODCatalogObjects::Assign(FromObject, CopyReferences);
  UpdateColumnLists();
}

void TVODColumns::Load(TVODMemoryStream& Stream) {
  TVODCatalogObjects::Load(Stream);
  UpdateColumnLists();
}

// Edits made through the setters do not reach the offsets and sublists, so validating brings them
// up to date.
void TVODColumns::Validate() {
  TVODCatalogObjects::Validate();
  UpdateColumnLists();
}

void TVODColumns::Compile() {
  TVODCatalogObjects::Compile();
  BuildReferencingColumns();
}

// Lays out the information table that describes columns, with indexes on the table and column
// names; no rows are written here.
void TVODColumns::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  vod_info_tables::TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"TableName", 40);
  B.VarChar(u"Name", 40);
  B.Clob(u"Description");
  B.VarChar(u"Type", 30);
  B.VarChar(u"Collation", 40);
  B.Integer(u"Length");
  B.Integer(u"Precision");
  B.Integer(u"Scale");
  B.Integer(u"BlobCompression");
  B.Boolean(u"Nullable");
  B.Integer(u"ErrorCode");
  B.Clob(u"ErrorMessage");
  B.Boolean(u"Generated");
  B.VarChar(u"GeneratedWhen", 15);
  B.Clob(u"GenerateExpr");
  B.Boolean(u"Identity");
  B.Integer(u"IdentitySeed");
  B.Integer(u"IdentityIncrement");
  B.Boolean(u"Computed");
  B.Clob(u"ComputeExpr");
  B.Clob(u"DefaultExpr");
  B.Integer(u"OrdinalPos");
  B.Clob(u"CreateSQL", true);
  B.Clob(u"DropSQL", true);
  B.Index(u"TableName");
  B.Index(u"Name");
}

// Every referrer in the catalog is asked, and each decides from its own reference lists whether it
// depends on this column.
void TVODColumn::CollectDependencies() {
  vod_catalog_link::ForEachReferrer(Catalog(), nullptr, false,
                                    [this](TVODConfigObject* Referrer) { Referrer->AddDependency(this); });
}

// Must run while the column still has its old name, since RenameReference takes the name to
// replace from the column itself.
void TVODColumn::PropagateRename(const std::u16string& NewName) {
  vod_catalog_link::ForEachReferrer(Catalog(), nullptr, false,
                                    [&](TVODConfigObject* Referrer) { Referrer->RenameReference(this, NewName); });
}
