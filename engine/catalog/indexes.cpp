/*
 * Holds the indexes of a table: the columns they cover with collation and direction, and the
 * constraint, filter type column and word generator they refer to. References are stored as IDs or
 * names and turned into pointers when first asked for; ResetDependencies drops such pointers so
 * that they are looked up again. The index type decides which fields count: 4 is a text index, 1
 * to 3 belong to a constraint, 0 is a plain index. Validate derives key and page sizes from the
 * columns, and the token searches at the end pick an index that fits an expression.
 */
#include "engine/catalog/indexes.h"

#include "engine/catalog/catalog.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/constraints.h"
#include "engine/catalog/info_tables.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/text_filters.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/char_sets.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/text_words.h"
#include "engine/sql/sql_token.h"

namespace {

// A bit above the collation number, added for columns of text indexes. With collation 1033 the
// stored value is 1033 + 1048576 = 1049609.
constexpr int32_t kIgnoreCaseFlag = 1 << 20;

bool IsCharOrClob(const TVODColumn* Column) {
  return Column != nullptr && IsText(Column->DataType(), Column->SubType());
}

bool IsChar(const TVODColumn* Column) { return Column != nullptr && Column->DataType() == kTypeChar; }

// OriginName wins when it is set; Name is used only in its absence. The index searches compare the
// result with column names.
std::u16string TokenName(const TVODExprToken& Token) { return Token.OriginName.empty() ? Token.Name : Token.OriginName; }

}  // namespace

bool IsResultSetIndexName(std::u16string_view Name) {
  return SameTextIgnoreCase(Name, u"__OrderBy") || SameTextIgnoreCase(Name, u"__Distinct") ||
         SameTextIgnoreCase(Name, u"__GroupBy");
}

// ----- TVODIndexColumn

TVODIndex* TVODIndexColumn::Index() const {
  // The parent is the column list and its parent the index. An index column that is not attached
  // yet has no index, and the callers below must expect null.
  return Parent() ? dynamic_cast<TVODIndex*>(Parent()->Parent()) : nullptr;
}

bool TVODIndexColumn::InTextIndex() const {
  TVODIndex* Owner = Index();
  return Owner != nullptr && Owner->IndexType() == 4;
}

// Climbs from the index to its list and from there to the table's columns. Any missing link gives
// null, so a detached index column cannot resolve its ID.
TVODColumns* TVODIndexColumn::LookupColumns() const {
  TVODIndex* Owner = Index();
  TVODIndexes* List = Owner ? Owner->Indexes() : nullptr;
  return List ? List->Columns() : nullptr;
}

// Resolves the ID once and keeps the pointer. Without a column list nothing is kept, so a later
// call tries again once the index is attached.
TVODColumn* TVODIndexColumn::GetSourceColumn() {
  if (FSourceColumn == nullptr) {
    TVODColumns* Columns = LookupColumns();
    if (Columns != nullptr) FSourceColumn = static_cast<TVODColumn*>(Columns->FindByID(FSourceColumnID, true));
  }
  return FSourceColumn;
}

std::u16string TVODIndexColumn::GetName() const {
  // The const is cast away because the lookup fills the cached pointer.
  auto* Self = const_cast<TVODIndexColumn*>(this);
  if (Self->FSourceColumn == nullptr && Self->LookupColumns() == nullptr) return {};
  TVODColumn* Column = nullptr;
  try {
    Column = Self->GetSourceColumn();
  } catch (...) {
    // A failed lookup counts as an empty name here, so that merely asking for a name does not
    // throw.
    return {};
  }
  return Column ? Column->Name() : std::u16string();
}

void TVODIndexColumn::SetSourceColumn(TVODColumn* Value) {
  // The pointer is replaced even when the ID stays the same, which does not count as a change.
  // Null drops only the pointer: the ID is kept and can be resolved again.
  FSourceColumn = Value;
  if (Value == nullptr || Value->ID() == FSourceColumnID) return;
  FSourceColumnID = Value->ID();
  // A text column hands on its collation. The flag is added only if the index column is already
  // attached to an index of type 4, so attach it and set the type before setting the source
  // column.
  if (IsCharOrClob(Value)) {
    FCollation = Value->Collation();
    if (InTextIndex()) FCollation |= kIgnoreCaseFlag;
  }
  FDefaultCollation = true;
  SetModified(true);
}

// A collation set here is the user's choice: clearing the default mark keeps ResetCollation from
// overwriting it. Setting the value already held changes nothing, the mark included. Columns that
// are not text ignore the call.
void TVODIndexColumn::SetCollation(int32_t Value) {
  if (Value == FCollation || !IsCharOrClob(SourceColumn())) return;
  FCollation = Value;
  FDefaultCollation = false;
  SetModified(true);
}

void TVODIndexColumn::SetDescending(bool Value) {
  if (Value == FDescending) return;
  FDescending = Value;
  SetModified(true);
}

// Follows a change of the source column. If the column is no longer text, the collation falls back
// to 0 and counts as default again. If it is text, only a default collation follows it; an
// explicit one stays.
void TVODIndexColumn::ResetCollation(TVODColumn& ColumnToReset) {
  if (FSourceColumnID != ColumnToReset.ID()) return;
  if (!IsCharOrClob(&ColumnToReset)) {
    FCollation = 0;
    FDefaultCollation = true;
    SetModified(true);
  } else if (FDefaultCollation) {
    FCollation = ColumnToReset.Collation();
    if (InTextIndex()) FCollation |= kIgnoreCaseFlag;
  }
}

void TVODIndexColumn::ResetDependencies() {
  TVODCatalogObject::ResetDependencies();
  FSourceColumn = nullptr;
}

// The index in turn answers with its table, so an index column reports the table as well.
TVODConfigObject* TVODIndexColumn::GetDependencyParentObject() {
  TVODIndex* Owner = Index();
  return Owner ? Owner->DependencyParentObject() : this;
}

void TVODIndexColumn::AddDependency(TVODConfigObject* ReferencedObject) {
  TVODIndex* Owner = Index();
  // Hidden indexes do not register, so they never keep a column from being dropped.
  if (Owner == nullptr || Owner->Hidden()) return;
  if (dynamic_cast<TVODColumn*>(ReferencedObject) != nullptr && ReferencedObject->ID() == FSourceColumnID)
    ReferencedObject->Dependencies().Add(Owner);
}

// Carries a renumbered column into the stored ID. Without it the next lookup would search for a
// number that no longer belongs to the column.
void TVODIndexColumn::ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) {
  if (dynamic_cast<TVODColumn*>(ReferencedObject) != nullptr && ReferencedObject->ID() == FSourceColumnID) {
    FSourceColumnID = NewID;
    SetModified(true);
  }
}

void TVODIndexColumn::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODCatalogObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODIndexColumn*>(&FromObject);
  if (From == nullptr) return;
  FSourceColumnID = From->FSourceColumnID;
  FCollation = From->FCollation;
  FDefaultCollation = From->FDefaultCollation;
  FDescending = From->FDescending;
}

bool TVODIndexColumn::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  const auto* Other = dynamic_cast<const TVODIndexColumn*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  // IDs are comparable only where both sides number their columns alike. Otherwise the column
  // names decide, ignoring letter case.
  if (CompareID) {
    if (FSourceColumnID != Other->FSourceColumnID) return false;
  } else if (!SameTextIgnoreCase(Name(), Other->Name())) {
    return false;
  }
  return FCollation == Other->FCollation && FDefaultCollation == Other->FDefaultCollation &&
         FDescending == Other->FDescending;
}

void TVODIndexColumn::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODCatalogObject::Save(Stream, CRCOnly);
  // The checksum form writes the column's name in place of its ID, so renumbering the columns does
  // not change it. Neither flag is part of it.
  if (CRCOnly) {
    Stream.WriteString(Name());
    Stream.WriteInteger(FCollation);
    return;
  }
  Stream.WriteInteger(FSourceColumnID);
  Stream.WriteInteger(FCollation);
  Stream.WriteBoolean(FDefaultCollation);
  Stream.WriteBoolean(FDescending);
}

// Reads the fields in the order of the full form in Save. The pointer is dropped because it may
// belong to the ID held before.
void TVODIndexColumn::Load(TVODMemoryStream& Stream) {
  TVODCatalogObject::Load(Stream);
  FSourceColumnID = Stream.ReadInteger();
  FCollation = Stream.ReadInteger();
  FDefaultCollation = Stream.ReadBoolean();
  FDescending = Stream.ReadBoolean();
  FSourceColumn = nullptr;
}

void TVODIndexColumn::RaiseBlobColumnError() const {
  vod_catalog_link::RaiseMetadata(*this, u"BLOB columns cannot be included in a non-text index");
}

void TVODIndexColumn::RaiseTextColumnError() const {
  vod_catalog_link::RaiseMetadata(*this, u"Columns that are not CHAR, VARCHAR, or CLOB columns cannot be included in a text index");
}

// The two kinds of index exclude each other's columns: a text index takes only character and CLOB
// columns, any other index takes no large object at all.
void TVODIndexColumn::Validate() {
  TVODColumn* Column = SourceColumn();
  if (Column == nullptr) return;
  if (InTextIndex()) {
    if (!IsCharOrClob(Column)) RaiseTextColumnError();
  } else if (IsLob(Column->DataType())) {
    RaiseBlobColumnError();
  }
}

std::u16string TVODIndexColumn::GetCreateSQL(bool, bool, bool) {
  TVODColumn* Column = SourceColumn();
  std::u16string Result = QuoteIdentifier(Column ? Column->Name() : std::u16string());
  // Only text columns have a collation to name, and the name comes from the configuration, so
  // without one the clause is left out.
  if (IsCharOrClob(Column) && Config() != nullptr)
    Result += u" COLLATE " + QuoteIdentifier(Config()->GetInformationCollationName(FCollation));
  if (FDescending) Result += u" DESC";
  return Result;
}

// ----- TVODIndexColumns

void TVODIndexColumns::SetKeySize(int32_t Value) {
  if (Value == FKeySize) return;
  FKeySize = Value;
  // Rounds up to a multiple of 8. A key size of 20 gives 20 * 4 + 51 = 131, and (131 + 7) / 8 * 8
  // = 136.
  FRequiredPageSize = ((FKeySize * 4 + 51) + 7) / 8 * 8;
}

// The key of a text index is sized by its longest word, whatever its columns: 2 bytes a character
// and 30 characters give 63. Other indexes add up the sizes of their columns, where an unresolved
// column adds nothing. An empty list has key size 0 and still needs a page of 56.
void TVODIndexColumns::UpdateSizes() {
  int32_t Size = 0;
  auto* Owner = dynamic_cast<TVODIndex*>(Parent());
  if (Count() > 0) {
    if (Owner != nullptr && Owner->IndexType() == 4) {
      Size = CharacterSetCharSize(CatalogCharacterSet()) * Owner->TextWordLength() + 3;
    } else {
      for (int32_t i = 0; i < Count(); ++i) {
        TVODColumn* Column = IndexColumn(i)->SourceColumn();
        if (Column != nullptr) Size += Column->IndexSize();
      }
    }
  }
  FKeySize = Size;
  FRequiredPageSize = ((FKeySize * 4 + 51) + 7) / 8 * 8;
}

void TVODIndexColumns::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODCatalogObjects::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TVODIndexColumns*>(&FromObject)) {
    FKeySize = From->FKeySize;
    FRequiredPageSize = From->FRequiredPageSize;
  }
}

void TVODIndexColumns::Load(TVODMemoryStream& Stream) {
  TVODCatalogObjects::Load(Stream);
  UpdateSizes();
}

void TVODIndexColumns::Validate() {
  TVODCatalogObjects::Validate();
  // The columns may have changed since the sizes were last computed, and TVODIndex::Validate
  // compares the page size with this result.
  UpdateSizes();
}

std::unique_ptr<TVODConfigObject> TVODIndexColumns::CreateMember() {
  return std::make_unique<TVODIndexColumn>(Config(), Catalog());
}

void TVODIndexColumns::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  vod_info_tables::TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"TableName", 40);
  B.VarChar(u"IndexName", 40);
  B.VarChar(u"ColumnName", 40);
  B.Boolean(u"Descending");
  B.VarChar(u"Collation", 40);
  B.Integer(u"OrdinalPos");
  B.Index(u"TableName");
  B.Index(u"IndexName");
  B.Index(u"ColumnName");
}

// ----- TVODIndex

TVODIndex::TVODIndex(TVODConfig* OwnerConfig, TVODCatalog* OwnerCatalog)
    : TVODCatalogObject(OwnerConfig, OwnerCatalog),
      FIndexColumns(std::make_unique<TVODIndexColumns>(OwnerConfig, OwnerCatalog)) {
  // The list needs this parent from the start: it is how an index column finds its index, and
  // through it the type and the table.
  FIndexColumns->SetParent(this);
}

TVODIndex::~TVODIndex() = default;

TVODIndexes* TVODIndex::Indexes() const { return dynamic_cast<TVODIndexes*>(Parent()); }

// Null when the index is detached or its list belongs to something other than a base table.
// Callers use that to skip checks that only a base table can answer.
TVODBaseTable* TVODIndex::OwnerBaseTable() const {
  TVODIndexes* List = Indexes();
  return List ? dynamic_cast<TVODBaseTable*>(List->Parent()) : nullptr;
}

int32_t TVODIndex::GetConfigCharacterSet() const {
  if (TVODIndexes* List = Indexes()) return List->CatalogCharacterSet();
  return vod_catalog_link::CharacterSet(Catalog(), Config());
}

// The name alone is not enough: a visible index with such a name does not count.
bool TVODIndex::ResultSetIndex() const { return Hidden() && IsResultSetIndexName(Name()); }

// Compares stored IDs only, so it resolves no column and also works on a detached index.
bool TVODIndex::UsesColumn(int32_t ColumnID) const {
  for (int32_t i = 0; i < FIndexColumns->Count(); ++i)
    if (FIndexColumns->IndexColumn(i)->SourceColumnID() == ColumnID) return true;
  return false;
}

void TVODIndex::SetIndexType(int32_t Value) {
  if (Value == FIndexType) return;
  FIndexType = Value;
  SetModified(true);
}

void TVODIndex::SetTextWordLength(int32_t Value) {
  if (Value == FTextWordLength) return;
  FTextWordLength = Value;
  SetModified(true);
}

// An ID of 0 means that no constraint owns the index. The second argument turns false while the
// table is in maintenance, so the lookup is made under other terms then.
TVODConstraint* TVODIndex::OwnerConstraint() {
  if (FOwnerConstraint == nullptr && FOwnerConstraintID != 0) {
    if (TVODBaseTable* Table = OwnerBaseTable())
      FOwnerConstraint = static_cast<TVODConstraint*>(
          Table->Constraints().FindByID(FOwnerConstraintID, !Table->Maintenance()));
  }
  return FOwnerConstraint;
}

void TVODIndex::SetOwnerConstraint(TVODConstraint* Value) {
  FOwnerConstraint = Value;
  const int32_t NewID = Value ? Value->ID() : 0;
  if (NewID != FOwnerConstraintID) {
    FOwnerConstraintID = NewID;
    SetModified(true);
  }
}

TVODColumn* TVODIndex::TextFilterTypeColumn() {
  if (FTextFilterTypeColumn == nullptr && FTextFilterTypeColumnID != 0) {
    TVODIndexes* List = Indexes();
    TVODColumns* Columns = List ? List->Columns() : nullptr;
    if (Columns != nullptr)
      FTextFilterTypeColumn = static_cast<TVODColumn*>(Columns->FindByID(FTextFilterTypeColumnID, true));
  }
  return FTextFilterTypeColumn;
}

void TVODIndex::SetTextFilterTypeColumn(TVODColumn* Value) {
  FTextFilterTypeColumn = Value;
  const int32_t NewID = Value ? Value->ID() : 0;
  // Setting null marks the index modified even if no column was recorded before.
  if (Value == nullptr || NewID != FTextFilterTypeColumnID) {
    FTextFilterTypeColumnID = NewID;
    SetModified(true);
  }
}

// Needs its own resolved mark, because null is a valid outcome that should not be searched for
// again each time. From version 20300 on the generator is found by name, before that by ID. If
// nothing is recorded or found, the configuration's default stands in, without being recorded
// here.
TVODConfigObject* TVODIndex::WordGenerator() {
  if (!FWordGeneratorResolved) {
    FWordGenerator = nullptr;
    TVODConfigObjects* Generators = Config() ? Config()->WordGenerators() : nullptr;
    if (Generators != nullptr) {
      if (ListVersion() >= 20300) {
        if (!FWordGeneratorName.empty()) FWordGenerator = Generators->FindByName(FWordGeneratorName, false);
      } else if (FWordGeneratorID != 0) {
        FWordGenerator = Generators->FindByID(FWordGeneratorID, false);
      }
    }
    if (FWordGenerator == nullptr && Config() != nullptr) FWordGenerator = Config()->DefaultWordGenerator();
    FWordGeneratorResolved = true;
  }
  return FWordGenerator;
}

void TVODIndex::SetWordGenerator(TVODConfigObject* Value) {
  FWordGenerator = Value;
  // Null leaves the index unresolved, so the next question goes through the lookup again and may
  // return the default generator.
  FWordGeneratorResolved = Value != nullptr;
  if (Value == nullptr) {
    FWordGeneratorName.clear();
    SetModified(true);
    return;
  }
  if (ListVersion() >= 20300) {
    if (!SameTextIgnoreCase(Value->Name(), FWordGeneratorName)) {
      FWordGeneratorName = Value->Name();
      SetModified(true);
    }
  } else if (Value->ID() != FWordGeneratorID) {
    FWordGeneratorID = Value->ID();
    SetModified(true);
  }
}

// The first column's collation stands for the whole index when text is filtered or split into
// words.
int32_t TVODIndex::FirstColumnCollation() const {
  return FIndexColumns->Count() > 0 ? FIndexColumns->IndexColumn(0)->Collation() : 0;
}

void TVODIndex::FilterText(std::u16string_view FilterType, std::u16string_view TextToFilter,
                           std::u16string& FilteredText) {
  auto* Filters = Config() ? dynamic_cast<IVODTextFilterSource*>(Config()->TextFilters()) : nullptr;
  // Without a filter source, or when it returns false, the text is passed on unfiltered.
  if (Filters != nullptr && Filters->FilterText(FilterType, FirstColumnCollation(), TextToFilter, FilteredText)) return;
  FilteredText = TextToFilter;
}

std::unique_ptr<TVODWordList> TVODIndex::BuildWordList(std::u16string_view Value, bool SearchWords) {
  const int32_t Collation = FirstColumnCollation();
  auto Result = std::make_unique<TVODWordList>(Collation);
  // Only a generator that is not a system object is asked for words through its interface. In the
  // other cases, a generator lacking that interface included, the built-in GetNextIndexWord splits
  // the text.
  TVODConfigObject* Generator = WordGenerator();
  auto* Source = (Generator != nullptr && !Generator->SystemObject())
                     ? dynamic_cast<IVODTextIndexWordSource*>(Generator)
                     : nullptr;
  // Every word must move the position on, and a text cannot hold more
  // words than characters: a generator that keeps answering words without
  // advancing (or never answers an empty word) is stopped at that bound.
  const int64_t MaxWords = static_cast<int64_t>(Value.size()) + 1;
  int32_t Position = 1;
  std::u16string Word;
  for (int64_t Taken = 0; Taken < MaxWords; ++Taken) {
    // Remembered to see whether the call moved the position, which both ways of splitting update
    // in place.
    const int32_t Before = Position;
    Word.clear();
    if (Source != nullptr)
      Source->GetNextTextIndexWord(Collation, Value, Position, SearchWords, Word);
    else
      GetNextIndexWord(Collation, Value, Position, SearchWords, Word);
    // An empty word ends the text. A word that comes without progress is still added, then the
    // loop stops, since asking again from the same place could bring the same word.
    if (Word.empty() || Position <= Before) {
      if (!Word.empty()) Result->Add(Word.substr(0, static_cast<size_t>(std::max(FTextWordLength, 0))));
      break;
    }
    // Cuts a word to the indexed length: with 5, "warehouse" becomes "wareh". The lower bound of 0
    // keeps a negative length from turning into a huge unsigned one.
    if (static_cast<int32_t>(Word.size()) > FTextWordLength) Word.resize(static_cast<size_t>(std::max(FTextWordLength, 0)));
    Result->Add(Word);
  }
  return Result;
}

void TVODIndex::ResetCollation(TVODColumn& ColumnToReset) {
  for (int32_t i = 0; i < FIndexColumns->Count(); ++i) FIndexColumns->IndexColumn(i)->ResetCollation(ColumnToReset);
}

void TVODIndex::SetHidden(bool Value) {
  if (Value == Hidden()) return;
  TVODCatalogObject::SetHidden(Value);
  SetModified(true);
}

void TVODIndex::SetSystemObject(bool Value) {
  TVODCatalogObject::SetSystemObject(Value);
  // The column list carries the same mark as its index; the two setters below pass theirs on in
  // the same way.
  FIndexColumns->SetSystemObject(Value);
}

void TVODIndex::SetTemporary(bool Value) {
  TVODCatalogObject::SetTemporary(Value);
  FIndexColumns->SetTemporary(Value);
}

void TVODIndex::SetTemporaryForSession(bool Value) {
  TVODCatalogObject::SetTemporaryForSession(Value);
  FIndexColumns->SetTemporaryForSession(Value);
}

// Forgets pointers only. The IDs and the generator name stay, so each reference can be found again
// when it is next needed.
void TVODIndex::ResetDependencies() {
  TVODCatalogObject::ResetDependencies();
  FOwnerConstraint = nullptr;
  FTextFilterTypeColumn = nullptr;
  FWordGenerator = nullptr;
  FWordGeneratorResolved = false;
}

TVODConfigObject* TVODIndex::GetDependencyParentObject() {
  TVODIndexes* List = Indexes();
  // Names the table instead of the list between them, which is no object a user could drop or
  // alter.
  return (List && List->Parent()) ? List->Parent() : this;
}

void TVODIndex::AddDependency(TVODConfigObject* ReferencedObject) {
  // Indexes of types 1 to 3 belong to a constraint and do not register themselves.
  if (FIndexType != 0 && FIndexType != 4) return;
  FIndexColumns->AddDependency(ReferencedObject);
  if (FIndexType != 4) return;
  if (dynamic_cast<TVODColumn*>(ReferencedObject) != nullptr) {
    // 0 stands for no filter type column, so it must not be matched against a column's ID.
    if (FTextFilterTypeColumnID != 0 && ReferencedObject->ID() == FTextFilterTypeColumnID)
      ReferencedObject->Dependencies().Add(this);
  } else if (Config() != nullptr && Config()->WordGenerators() != nullptr &&
             ReferencedObject->Parent() == Config()->WordGenerators() &&
             SameTextIgnoreCase(ReferencedObject->Name(), FWordGeneratorName)) {
    ReferencedObject->Dependencies().Add(this);
  }
}

void TVODIndex::ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) {
  FIndexColumns->ChangeReferenceID(ReferencedObject, NewID);
  if (FIndexType == 4 && dynamic_cast<TVODColumn*>(ReferencedObject) != nullptr &&
      ReferencedObject->ID() == FTextFilterTypeColumnID) {
    FTextFilterTypeColumnID = NewID;
    SetModified(true);
  }
}

// Matches by the object's present name, so it has to run before the object takes its new one.
// Columns are left out because they are referred to by ID.
void TVODIndex::RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) {
  if (FIndexType == 4 && dynamic_cast<TVODColumn*>(ReferencedObject) == nullptr &&
      SameTextIgnoreCase(ReferencedObject->Name(), FWordGeneratorName)) {
    FWordGeneratorName = NewName;
    SetModified(true);
  }
}

void TVODIndex::RemoveReference(TVODConfigObject* ReferencedObject) {
  if (FIndexType == 4 && dynamic_cast<TVODColumn*>(ReferencedObject) == nullptr &&
      SameTextIgnoreCase(ReferencedObject->Name(), FWordGeneratorName)) {
    // With the name gone the next lookup falls back to the default generator, and the next
    // Validate records that one.
    FWordGeneratorName.clear();
    FWordGenerator = nullptr;
    FWordGeneratorResolved = false;
    SetModified(true);
  }
}

void TVODIndex::AddToSelection(TVODSelectedConfigObjects& Selection) {
  // An index owned by a constraint is not selected on its own.
  if (FOwnerConstraintID != 0) return;
  TVODCatalogObject::AddToSelection(Selection);
}

int64_t TVODIndex::GetMemorySize() const {
  return TVODCatalogObject::GetMemorySize() + FIndexColumns->MemorySize() +
         2 * static_cast<int64_t>(FWordGeneratorName.size());
}

int64_t TVODIndex::GetMemoryCount() const { return 1 + FIndexColumns->MemoryCount(); }

void TVODIndex::Reset() {
  TVODCatalogObject::Reset();
  FIndexColumns->Reset();
}

void TVODIndex::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODCatalogObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODIndex*>(&FromObject);
  if (From == nullptr) return;
  FIndexType = From->FIndexType;
  FIndexColumns->Assign(*From->FIndexColumns, CopyReferences);
  FOwnerConstraintID = From->FOwnerConstraintID;
  FTextWordLength = From->FTextWordLength;
  FTextFilterTypeColumnID = From->FTextFilterTypeColumnID;
  FWordGeneratorID = From->FWordGeneratorID;
  FWordGeneratorName = From->FWordGeneratorName;
  // The copied IDs and names may differ from those behind the present pointers, so the pointers
  // are dropped and looked up again from this index's own table.
  ResetDependencies();
}

bool TVODIndex::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TVODIndex*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  if (FIndexType != Other->FIndexType) return false;
  if (!FIndexColumns->Compare(*Other->FIndexColumns, CompareID)) return false;
  // The ID of the owning constraint counts only in a comparison by ID. A comparison by name passes
  // over it, as the numbers may differ between two catalogs.
  if (CompareID && FOwnerConstraintID != Other->FOwnerConstraintID) return false;
  if (FTextWordLength != Other->FTextWordLength) return false;
  if (FTextFilterTypeColumnID != Other->FTextFilterTypeColumnID) return false;
  if (!CompareID && FTextFilterTypeColumnID != 0 && Other->FTextFilterTypeColumnID != 0) {
    auto* Self = const_cast<TVODIndex*>(this);
    auto* That = const_cast<TVODIndex*>(Other);
    TVODColumn* Mine = Self->TextFilterTypeColumn();
    TVODColumn* Theirs = That->TextFilterTypeColumn();
    if (Mine && Theirs && !SameTextIgnoreCase(Mine->Name(), Theirs->Name())) return false;
  }
  if (CompareID && FWordGeneratorID != Other->FWordGeneratorID) return false;
  // Generator names are compared in both modes and without regard to case, while their IDs count
  // only in a comparison by ID.
  return SameTextIgnoreCase(FWordGeneratorName, Other->FWordGeneratorName);
}

void TVODIndex::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FIndexType);
  FIndexColumns->Save(Stream, CRCOnly);
  // The checksum form ends here, with the word length as the only text field. The constraint,
  // filter column and generator do not affect it.
  if (CRCOnly) {
    if (FIndexType == 4) Stream.WriteInteger(FTextWordLength);
    return;
  }
  // This field is present only for types 1 to 3, and those below only for type 4. Load must branch
  // in the same way or it loses its place in the stream.
  if (FIndexType >= 1 && FIndexType <= 3) Stream.WriteInteger(FOwnerConstraintID);
  if (FIndexType == 4) {
    Stream.WriteInteger(FTextWordLength);
    Stream.WriteInteger(FTextFilterTypeColumnID);
    if (ListVersion() >= 20300)
      Stream.WriteString(FWordGeneratorName);
    else
      Stream.WriteInteger(FWordGeneratorID);
  }
}

void TVODIndex::Load(TVODMemoryStream& Stream) {
  TVODCatalogObject::Load(Stream);
  FIndexType = Stream.ReadInteger();
  FIndexColumns->Load(Stream);
  if (FIndexType >= 1 && FIndexType <= 3) FOwnerConstraintID = Stream.ReadInteger();
  if (FIndexType == 4) {
    // A length of 0 passes the checks here and is refused later by Validate, which requires at
    // least 1.
    FTextWordLength = Stream.ReadInteger();
    // Word buffers and key sizes are made from it.
    if (FTextWordLength < 0) RaiseMinWordSizeError();
    if (FTextWordLength > 1024) RaiseMaxWordSizeError();
    FTextFilterTypeColumnID = Stream.ReadInteger();
    if (ListVersion() >= 20300)
      Stream.ReadString(FWordGeneratorName);
    else
      FWordGeneratorID = Stream.ReadInteger();
    // The columns were loaded before the word length was known, so the sizes computed then used
    // the old one and are computed again.
    FIndexColumns->UpdateSizes();
  }
  ResetDependencies();
}

void TVODIndex::RaiseMinWordSizeError() const {
  vod_catalog_link::RaiseMetadata(*this, FormatEngineText(u"The word size is below the minimum of %s", {u"1"}));
}
void TVODIndex::RaiseMaxWordSizeError() const {
  vod_catalog_link::RaiseMetadata(*this, FormatEngineText(u"The word size is above the maximum of %s", {u"1024"}));
}
void TVODIndex::RaiseFilterTypeColumnError() const {
  vod_catalog_link::RaiseMetadata(*this, u"The text filter type column must be a CHAR column");
}

void TVODIndex::Validate() {
  TVODCatalogObject::Validate();
  // Goes first because it refreshes the required page size tested next. A key size of 100 needs
  // 100 * 4 + 51 = 451, rounded up to 456, and a table with smaller index pages is refused.
  FIndexColumns->Validate();
  if (TVODBaseTable* Table = OwnerBaseTable())
    if (Table->IndexPageSize() < FIndexColumns->RequiredPageSize())
      vod_catalog_link::RaiseMetadata(*this, FormatEngineText(u"The index page size is below the required of %s",
                                          {IntToText(FIndexColumns->RequiredPageSize())}));
  // Derived from the type at each validation and not stored, so it holds only once the index has
  // been validated.
  FUniqueKeys = FIndexType == 1;
  if (FIndexType != 4) return;
  if (FTextWordLength <= 0) RaiseMinWordSizeError();
  if (FTextWordLength > 1024) RaiseMaxWordSizeError();
  if (TVODColumn* FilterColumn = TextFilterTypeColumn())
    if (FilterColumn->DataType() != kTypeChar) RaiseFilterTypeColumnError();
  // Tests what is recorded, not what WordGenerator returns, since that already includes the
  // default. Recording the default here keeps the index with this generator even if the
  // configuration later has another default.
  const bool NoneRecorded = ListVersion() >= 20300 ? FWordGeneratorName.empty() : FWordGeneratorID == 0;
  if (NoneRecorded && Config() != nullptr)
    if (TVODConfigObject* Default = Config()->DefaultWordGenerator()) SetWordGenerator(Default);
}

void TVODIndex::CheckSystemObject() const {
  // An index owned by a constraint is guarded like a system object.
  if (FOwnerConstraintID != 0) RaiseSystemObjectError();
}

std::u16string TVODIndex::WordGeneratorSQLName() {
  TVODConfigObject* Generator = WordGenerator();
  // Falls back to the recorded name, so the text still names a generator that the configuration
  // does not have.
  return QuoteIdentifier(Generator ? Generator->Name() : FWordGeneratorName);
}

std::u16string TVODIndex::FilterTypeColumnSQLName() {
  TVODColumn* Column = TextFilterTypeColumn();
  return QuoteIdentifier(Column ? Column->Name() : std::u16string());
}

// Gives the part shared by CREATE and ALTER. BuildAlterSQL asks for it without extras, because it
// adds only the clauses that differ. Types 1 to 3 get no keyword here.
std::u16string TVODIndex::GetDefinitionSQL(bool IncludeExtras) {
  std::u16string Result;
  if (FIndexType == 0)
    Result = u"INDEX";
  else if (FIndexType == 4)
    Result = u"TEXT INDEX";
  TVODIndexes* List = Indexes();
  const std::u16string TableName = (List && List->Parent()) ? List->Parent()->Name() : std::u16string();
  Result += u" " + QuoteIdentifier(Name()) + u" ON " + QuoteIdentifier(TableName) + u" (" +
            FIndexColumns->GetCreateSQL(false, false, false) + u")";
  if (IncludeExtras) {
    if (!Description().empty()) Result += std::u16string(kSQLLineBreak) + u"DESCRIPTION " + QuoteSQLText(Description());
    if (FIndexType == 4) {
      Result += std::u16string(kSQLLineBreak) + u"INDEXED WORD LENGTH " + IntToText(FTextWordLength);
      if (FTextFilterTypeColumnID != 0)
        Result += std::u16string(kSQLLineBreak) + u"FILTER TYPE COLUMN " + FilterTypeColumnSQLName();
      Result += std::u16string(kSQLLineBreak) + u"WORD GENERATOR " + WordGeneratorSQLName();
    }
  }
  return Result;
}

std::u16string TVODIndex::GetCreateSQL(bool, bool, bool) {
  // An index owned by a constraint has no statement of its own.
  if (FIndexType >= 1 && FIndexType <= 3) return {};
  return u"CREATE " + GetDefinitionSQL(true);
}

std::u16string TVODIndex::GetDropSQL(bool, bool) {
  TVODIndexes* List = Indexes();
  const std::u16string TableName = (List && List->Parent()) ? List->Parent()->Name() : std::u16string();
  return u"DROP INDEX " + QuoteIdentifier(Name()) + u" FROM " + QuoteIdentifier(TableName);
}

// A difference type of 0 writes the creation and 2 the removal of this index. Type 1 turns this
// index into OtherObject, so names and values come from the other side. The text stays empty when
// there is nothing to change.
void TVODIndex::BuildAlterSQL(int32_t DifferenceType, TVODConfigObject* OtherObject, const std::u16string&) {
  FAlterSQL.clear();
  if (DifferenceType == 0) {
    FAlterSQL = GetCreateSQL(false, false, false);
  } else if (DifferenceType == 2) {
    FAlterSQL = GetDropSQL(false, false);
  } else if (DifferenceType == 1) {
    auto* Other = dynamic_cast<TVODIndex*>(OtherObject);
    if (Other == nullptr || Compare(*Other, false)) return;
    const std::u16string Break = kSQLLineBreak;
    // The statement restates the whole column list of the new definition, even if only a clause
    // after it differs.
    FAlterSQL = u"ALTER " + Other->GetDefinitionSQL(false);
    if (Description() != Other->Description())
      FAlterSQL += Break + u"DESCRIPTION " + QuoteSQLText(Other->Description());
    if (Other->FIndexType == 4) {
      if (FTextWordLength != Other->FTextWordLength)
        FAlterSQL += Break + u"INDEXED WORD LENGTH " + IntToText(Other->FTextWordLength);
      if (FTextFilterTypeColumnID != Other->FTextFilterTypeColumnID)
        FAlterSQL += Break + u"FILTER TYPE COLUMN " + Other->FilterTypeColumnSQLName();
      if (FWordGeneratorID != Other->FWordGeneratorID ||
          !SameTextIgnoreCase(FWordGeneratorName, Other->FWordGeneratorName))
        FAlterSQL += Break + u"WORD GENERATOR " + Other->WordGeneratorSQLName();
    }
  }
}

// Called on the new definition with the old one as argument. Every alteration sets asIndexAltered.
// asRebuildIndex is added only for changes that affect the stored keys: the columns, or for a text
// index the word length, filter column or generator. A new description alone causes no rebuild.
TVODAlterStates TVODIndex::GetAlterState(TVODIndex& OldIndex) {
  FAltered = true;
  TVODAlterStates Result{asIndexAltered};
  if (!FIndexColumns->Compare(*OldIndex.FIndexColumns, true)) Result.Include(asRebuildIndex);
  if (FIndexType == 4 &&
      (FTextWordLength != OldIndex.FTextWordLength || FTextFilterTypeColumnID != OldIndex.FTextFilterTypeColumnID ||
       FWordGeneratorID != OldIndex.FWordGeneratorID ||
       !SameTextIgnoreCase(FWordGeneratorName, OldIndex.FWordGeneratorName)))
    Result.Include(asRebuildIndex);
  return Result;
}

// ----- TVODIndexes

TVODColumns* TVODIndexes::GetColumns() const {
  // Asks for any virtual table, a wider test than the base table that OwnerBaseTable looks for.
  auto* Table = dynamic_cast<TVODVirtualTable*>(Parent());
  return Table ? &Table->Columns() : nullptr;
}

std::unique_ptr<TVODConfigObject> TVODIndexes::CreateMember() {
  return std::make_unique<TVODIndex>(Config(), Catalog());
}

// Returns the first match in list order, or -1 if there is none.
int32_t TVODIndexes::GetIndexNumberForType(int32_t IndexType) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (IndexObject(i)->IndexType() == IndexType) return i;
  return -1;
}

int32_t TVODIndexes::GetIndexNumberForToken(const TVODExprToken& Token) {
  int32_t Best = -1;
  int32_t BestSize = 0;
  auto Consider = [&](int32_t i) {
    const int32_t Size = IndexObject(i)->IndexColumns().KeySize();
    // The smallest key wins, and on a tie the earlier index stays. With key sizes 24, 8 and 8 the
    // second one is chosen.
    if (Best == -1 || Size < BestSize) {
      Best = i;
      BestSize = Size;
    }
  };
  for (int32_t i = 0; i < Count(); ++i) {
    TVODIndex* Index = IndexObject(i);
    if (Index->IndexType() == 4) continue;
    TVODIndexColumns& Columns = Index->IndexColumns();
    if (Token.TokenType == ttROWVALUE) {
      const int32_t N = Token.NumArguments();
      // The row value must match the leading columns of the index in order. An index on A, B, C
      // serves (A, B) but not (B, A), and an index with fewer columns than the row value is passed
      // over.
      if (Columns.Count() < N || N == 0) continue;
      bool Matches = true;
      for (int32_t e = 0; e < N && Matches; ++e) {
        const TVODExprToken* Element = Token.Argument(e);
        TVODIndexColumn* IC = Columns.IndexColumn(e);
        TVODColumn* Source = IC->SourceColumn();
        if (Element == nullptr || Source == nullptr) {
          Matches = false;
          break;
        }
        // Collation matters only for CHAR columns here; for others a difference is ignored.
        if (IC->Collation() != Element->Collation && IsChar(Source)) Matches = false;
        // The matched columns must all run in the direction of the first one. An index with A
        // ascending and B descending does not serve (A, B).
        if (IC->Descending() != Columns.IndexColumn(0)->Descending()) Matches = false;
        if (!SameTextIgnoreCase(Source->Name(), TokenName(*Element))) Matches = false;
      }
      if (Matches) Consider(i);
    } else {
      if (Columns.Count() == 0) continue;
      TVODIndexColumn* IC = Columns.IndexColumn(0);
      TVODColumn* Source = IC->SourceColumn();
      if (Source == nullptr) continue;
      // A single column needs to match only the first column of the index; further columns do no
      // harm beyond making the key larger.
      if ((IC->Collation() == Token.Collation || !IsChar(Source)) &&
          SameTextIgnoreCase(Source->Name(), TokenName(Token)))
        Consider(i);
    }
  }
  return Best;
}

// Takes the first text index that fits, without comparing key sizes as the search above does.
// Returns -1 when none fits.
int32_t TVODIndexes::GetTextIndexNumberForToken(const TVODExprToken& Token) {
  auto ColumnMatches = [](TVODIndexColumn* IC, const TVODExprToken& T) {
    int32_t Collation = IC->Collation();
    // A default collation carries the added flag while the expression may have the plain one. The
    // flag is then removed for a second try: 1049609 becomes 1033 and matches. A collation set
    // explicitly has to match as it is.
    if (Collation != T.Collation && IC->DefaultCollation()) Collation &= ~kIgnoreCaseFlag;
    TVODColumn* Source = IC->SourceColumn();
    return Source != nullptr && Collation == T.Collation && SameTextIgnoreCase(Source->Name(), TokenName(T));
  };
  for (int32_t i = 0; i < Count(); ++i) {
    TVODIndex* Index = IndexObject(i);
    if (Index->IndexType() != 4) continue;
    TVODIndexColumns& Columns = Index->IndexColumns();
    if (Token.TokenType == ttROWVALUE) {
      const int32_t N = Token.NumArguments();
      if (N == 0 || Columns.Count() < N) continue;
      bool Matches = true;
      for (int32_t e = 0; e < N && Matches; ++e)
        Matches = Token.Argument(e) != nullptr && ColumnMatches(Columns.IndexColumn(e), *Token.Argument(e));
      if (Matches) return i;
    } else if (Columns.Count() > 0 && ColumnMatches(Columns.IndexColumn(0), Token)) {
      return i;
    }
  }
  return -1;
}

void TVODIndexes::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  vod_info_tables::TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"TableName", 40);
  B.VarChar(u"Name", 40);
  B.Clob(u"Description");
  B.VarChar(u"Type", 15);
  B.VarChar(u"OwnerConstraint", 40);
  B.Integer(u"IndexedWordLength");
  B.VarChar(u"FilterTypeColumn", 40);
  B.VarChar(u"WordGenerator", 40);
  B.Clob(u"CreateSQL", true);
  B.Clob(u"DropSQL", true);
  B.Index(u"TableName");
  B.Index(u"Name");
  B.Index(u"Type");
}

// Offers this index to the referrers of the catalog and lets each one decide. An AddDependency
// must therefore add itself only when it really refers to the object passed in.
void TVODIndex::CollectDependencies() {
  vod_catalog_link::ForEachReferrer(Catalog(), nullptr, false,
                                    [this](TVODConfigObject* Referrer) { Referrer->AddDependency(this); });
}
