/*
 * Implements the catalog's table objects: their columns, indexes, triggers and constraints, their
 * stored form, and the lists a schema keeps them in. A virtual table owns the first three
 * collections and forwards most operations to them; a base table adds constraints, storage sizes
 * and publishing settings on top. Save and Load are mirror images whose layout depends on the
 * configuration version, and a second, shorter form of Save feeds checksums. Tables reach each
 * other through foreign keys, and lists check each other for duplicates, so several methods carry
 * a flag that stops them from re-entering themselves.
 */
#include "engine/catalog/tables.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "engine/catalog/catalog.h"
#include "engine/catalog/info_tables.h"
#include "engine/catalog/lock_layout.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/users.h"
#include "engine/catalog/views.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"

namespace {

// Integer division drops the remainder after 7 is added, so 13 gives 20 / 8 * 8 = 16, while 16
// stays 16 and 0 stays 0. Value must leave room for the added 7 below the int32_t maximum.
int32_t RoundUpTo8(int32_t Value) { return (Value + 7) / 8 * 8; }

// Clears a re-entry guard however the guarded work ends.
class TReentryGuard {
 public:
  // The constructor does not look at the flag's old value, and the destructor sets it to false
  // rather than restoring it. Callers therefore test the flag and return before they build a
  // guard; a nested guard on the same flag would clear it while the outer work is still running.
  explicit TReentryGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TReentryGuard() { FFlag = false; }
  // A copy would clear the flag when it is destroyed, before the guarded work has ended.
  TReentryGuard(const TReentryGuard&) = delete;
  TReentryGuard& operator=(const TReentryGuard&) = delete;

 private:
  // Refers to the caller's flag, which must outlive the guard.
  bool& FFlag;
};

}  // namespace

// ----- TVODPrivilegedSchemaObject

TVODPrivilegedSchemaObject::TVODPrivilegedSchemaObject(TVODConfig* OwnerConfig, TVODUser* OwnerUser,
                                                       TVODCatalog* OwnerCatalog)
    : TVODPrivilegedCatalogObject(OwnerConfig, OwnerUser, OwnerCatalog) {}

// Compares raw values first, so storing the same version again does not mark the object as
// modified.
void TVODPrivilegedSchemaObject::SetUserVersion(Currency Value) {
  if (Value.Raw() == FUserVersion.Raw()) return;
  FUserVersion = Value;
  SetModified(true);
}

// The direct parent is the collection that holds the object and the schema is that collection's
// parent. The result is null for an object outside a collection, or when the collection belongs to
// something other than a schema.
TVODSchema* TVODPrivilegedSchemaObject::Schema() const {
  return Parent() ? dynamic_cast<TVODSchema*>(Parent()->Parent()) : nullptr;
}

// Gives two decimals, cutting off the rest instead of rounding: a raw value of 12345 becomes 123
// hundredths and reads "1.23".
std::u16string TVODPrivilegedSchemaObject::UserVersionText() const {
  const int64_t Hundredths = FUserVersion.Raw() / 100;
  const int64_t Whole = Hundredths / 100;
  int64_t Fraction = Hundredths % 100;
  std::u16string Sign;
  // The sign comes from the hundredths because the whole part loses it below one: raw -5000 gives
  // -50 hundredths, whole 0 and fraction -50, which must read "-0.50". The remainder of a negative
  // number is negative in C++, so it is turned around here.
  if (Hundredths < 0) {
    Sign = u"-";
    Fraction = -Fraction;
  }
  return Sign + Int64ToText(Whole < 0 ? -Whole : Whole) + u"." + (Fraction < 10 ? u"0" : u"") + Int64ToText(Fraction);
}

void TVODPrivilegedSchemaObject::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODPrivilegedCatalogObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TVODPrivilegedSchemaObject*>(&FromObject))
    FUserVersion = From->FUserVersion;
}

bool TVODPrivilegedSchemaObject::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODPrivilegedCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TVODPrivilegedSchemaObject*>(&ObjectToCompare);
  // An object of another kind has no user version to compare and counts as equal at this level;
  // derived classes decide whether the kind itself matters.
  return Other == nullptr || Other->FUserVersion.Raw() == FUserVersion.Raw();
}

// ----- TVODVirtualTable

TVODVirtualTable::TVODVirtualTable(TVODConfig* OwnerConfig, TVODUser* OwnerUser, TVODCatalog* OwnerCatalog)
    : TVODPrivilegedSchemaObject(OwnerConfig, OwnerUser, OwnerCatalog),
      FColumns(std::make_unique<TVODColumns>(OwnerConfig, OwnerCatalog)),
      FIndexes(std::make_unique<TVODIndexes>(OwnerConfig, OwnerCatalog)),
      FTriggers(std::make_unique<TVODTriggers>(OwnerConfig, OwnerCatalog)) {
  // The parent link lets a member find its way back to this table, and it is the chain that
  // Schema() climbs from the table itself.
  FColumns->SetParent(this);
  FIndexes->SetParent(this);
  FTriggers->SetParent(this);
}

TVODVirtualTable::~TVODVirtualTable() {
  // Triggers and indexes refer to columns: free them first.
  FTriggers.reset();
  FIndexes.reset();
  FColumns.reset();
}

void TVODVirtualTable::SetLockSlot(int32_t Value) {
  if (Value == FLockSlot) return;
  FLockSlot = Value;
  SetModified(true);
}

// The raw pointer is only for setting up the column while the unique_ptr still owns it; Add then
// takes ownership. Run on an empty table, this makes the row ID column number 0, the one
// CreateSystemConstraint builds its key on.
void TVODVirtualTable::CreateSystemColumns() {
  std::unique_ptr<TVODConfigObject> Member = FColumns->GetNewObject();
  auto* Column = static_cast<TVODColumn*>(Member.get());
  Column->SetName(kRowIDColumnName);
  Column->SetDataType(6);
  Column->SetHidden(true);
  FColumns->Add(std::move(Member));
}

// The flag is kept on the table and on each collection, so a new owned collection has to be added
// to this and the similar forwarding methods below. TVODBaseTable does so for its constraints.
void TVODVirtualTable::SetSystemObject(bool Value) {
  TVODPrivilegedSchemaObject::SetSystemObject(Value);
  FColumns->SetSystemObject(Value);
  FIndexes->SetSystemObject(Value);
  FTriggers->SetSystemObject(Value);
}

void TVODVirtualTable::SetTemporary(bool Value) {
  TVODPrivilegedSchemaObject::SetTemporary(Value);
  FColumns->SetTemporary(Value);
  FIndexes->SetTemporary(Value);
  FTriggers->SetTemporary(Value);
}

void TVODVirtualTable::SetTemporaryForSession(bool Value) {
  TVODPrivilegedSchemaObject::SetTemporaryForSession(Value);
  FColumns->SetTemporaryForSession(Value);
  FIndexes->SetTemporaryForSession(Value);
  FTriggers->SetTemporaryForSession(Value);
}

void TVODVirtualTable::AddDependency(TVODConfigObject* ReferencedObject) {
  TVODPrivilegedSchemaObject::AddDependency(ReferencedObject);
  FColumns->AddDependency(ReferencedObject);
  FIndexes->AddDependency(ReferencedObject);
  FTriggers->AddDependency(ReferencedObject);
}

void TVODVirtualTable::ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) {
  TVODPrivilegedSchemaObject::ChangeReferenceID(ReferencedObject, NewID);
  FColumns->ChangeReferenceID(ReferencedObject, NewID);
  FIndexes->ChangeReferenceID(ReferencedObject, NewID);
  FTriggers->ChangeReferenceID(ReferencedObject, NewID);
}

void TVODVirtualTable::RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) {
  TVODPrivilegedSchemaObject::RenameReference(ReferencedObject, NewName);
  FColumns->RenameReference(ReferencedObject, NewName);
  FIndexes->RenameReference(ReferencedObject, NewName);
  FTriggers->RenameReference(ReferencedObject, NewName);
}

void TVODVirtualTable::RemoveReference(TVODConfigObject* ReferencedObject) {
  TVODPrivilegedSchemaObject::RemoveReference(ReferencedObject);
  FIndexes->RemoveReference(ReferencedObject);
}

int64_t TVODVirtualTable::GetMemorySize() const {
  return TVODPrivilegedSchemaObject::GetMemorySize() + FColumns->MemorySize() + FIndexes->MemorySize() +
         FTriggers->MemorySize();
}

int64_t TVODVirtualTable::GetMemoryCount() const {
  return TVODPrivilegedSchemaObject::GetMemoryCount() + FColumns->MemoryCount() + FIndexes->MemoryCount() +
         FTriggers->MemoryCount();
}

void TVODVirtualTable::Reset() {
  TVODPrivilegedSchemaObject::Reset();
  FColumns->Reset();
  FIndexes->Reset();
  FTriggers->Reset();
}

void TVODVirtualTable::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODPrivilegedSchemaObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODVirtualTable*>(&FromObject);
  // A source of another kind still hands over what the parent class copied; only the collections
  // are left as they are.
  if (From == nullptr) return;
  FColumns->Assign(*From->FColumns, CopyReferences);
  FIndexes->Assign(*From->FIndexes, CopyReferences);
  FTriggers->Assign(*From->FTriggers, CopyReferences);
}

bool TVODVirtualTable::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODPrivilegedSchemaObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TVODVirtualTable*>(&ObjectToCompare);
  // Stricter than the parent class: an object that is not a virtual table is unequal here.
  if (Other == nullptr) return false;
  return FColumns->Compare(*Other->FColumns, CompareID) && FIndexes->Compare(*Other->FIndexes, CompareID) &&
         FTriggers->Compare(*Other->FTriggers, CompareID);
}

// Writes one of two forms. The stored form follows the configuration version and must match
// LoadVirtualParts field by field. The checksum form takes in the user version whatever the
// configuration version, and stops before triggers and lock slot, so a change to either of those
// leaves the checksum alone.
void TVODVirtualTable::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  const int64_t Version = ConfigVersion();
  TVODPrivilegedSchemaObject::Save(Stream, CRCOnly);
  const bool IsBaseTable = dynamic_cast<TVODBaseTable*>(this) != nullptr;
  // Older base tables keep the version after their checksum.
  if (CRCOnly || Version >= kVersion204) Stream.WriteCurrency(UserVersion());
  FColumns->Save(Stream, CRCOnly);
  if (CRCOnly && FMaintenance) {
    // A working copy's checksum must equal the table's: its constraint
    // indexes count only once they belong to a constraint again.
    for (int32_t i = 0; i < FIndexes->Count(); ++i) {
      TVODIndex* Index = FIndexes->IndexObject(i);
      if (Index->SystemObject()) continue;
      // Index types 1 to 3 are the ones that belong to constraints, and an owner ID of 0 means no
      // constraint has claimed the index yet. An index of any other type is written whether or not
      // it has an owner.
      if (Index->IndexType() >= 1 && Index->IndexType() <= 3 && Index->OwnerConstraintID() == 0) continue;
      Index->Save(Stream, true);
    }
  } else {
    FIndexes->Save(Stream, CRCOnly);
  }
  if (CRCOnly) return;
  // Up to kVersion102 a base table stores its triggers after its constraints, so
  // TVODBaseTable::Save writes them instead. Writing them here as well would shift every later
  // field. Other virtual tables have them at this place in all versions.
  if (Version > kVersion102 || !IsBaseTable) FTriggers->Save(Stream, false);
  Stream.WriteInteger(FLockSlot);
}

// Reads exactly what the stored form of Save wrote, in the same order. It stands apart from Load
// so that TVODBaseTable::Load can read this leading part and then carry on with its own fields.
void TVODVirtualTable::LoadVirtualParts(TVODMemoryStream& Stream) {
  const int64_t Version = ConfigVersion();
  TVODPrivilegedSchemaObject::Load(Stream);
  // Below kVersion204 the user version is not at this position; a base table reads it after its
  // checksum.
  if (Version >= kVersion204) SetUserVersionRaw(Stream.ReadCurrency());
  FColumns->Load(Stream);
  FIndexes->Load(Stream);
  const bool IsBaseTable = dynamic_cast<TVODBaseTable*>(this) != nullptr;
  // Must stay the same condition as in Save, or the lock slot below would be read from the wrong
  // position.
  if (Version > kVersion102 || !IsBaseTable) FTriggers->Load(Stream);
  FLockSlot = Stream.ReadInteger();
}

void TVODVirtualTable::Load(TVODMemoryStream& Stream) { LoadVirtualParts(Stream); }

void TVODVirtualTable::Validate() {
  TVODPrivilegedSchemaObject::Validate();
  FColumns->Validate();
  FIndexes->Validate();
  FTriggers->Validate();
}

// Only columns and triggers take part at this level; TVODBaseTable adds its constraints
// afterwards.
void TVODVirtualTable::Compile() {
  FColumns->Compile();
  FTriggers->Compile();
}

void TVODVirtualTable::Decompile() {
  FColumns->Decompile();
  FTriggers->Decompile();
}

// Shared and exclusive locks use one offset and read and write locks another, so the two kinds in
// each pair meet on the same bytes and can conflict. The lock slot selects the table's own place
// in each region, so it must be set before locks are taken.
int64_t TVODVirtualTable::GetLockOffset(TVODLockType LockType) const {
  switch (LockType) {
    case ltShared:
    case ltExclusive:
      return vod_lock_layout::TableSharedOffset(FLockSlot);
    case ltRead:
    case ltWrite:
      return vod_lock_layout::TableReadWriteOffset(FLockSlot);
    case ltTransaction:
      return vod_lock_layout::TableTransactionOffset(FLockSlot);
    default:
      // A lock type that tables do not use gets offset 0, and GetLockRange gives it length 0 to
      // match.
      return 0;
  }
}

// Goes with GetLockOffset: the same lock types must be handled in both, since a lock is the pair
// of offset and length.
int64_t TVODVirtualTable::GetLockRange(TVODLockType LockType) const {
  switch (LockType) {
    case ltShared:
    case ltExclusive:
    case ltRead:
    case ltWrite:
      return vod_lock_layout::kRegionSize;
    case ltTransaction:
      // The transaction lock is a single unit long, unlike the others, which span a whole region.
      return 1;
    default:
      return 0;
  }
}

// ----- TVODBaseTable

TVODBaseTable::TVODBaseTable(TVODConfig* OwnerConfig, TVODUser* OwnerUser, TVODCatalog* OwnerCatalog)
    : TVODVirtualTable(OwnerConfig, OwnerUser, OwnerCatalog),
      FConstraints(std::make_unique<TVODConstraints>(OwnerConfig, OwnerCatalog)) {
  FConstraints->SetParent(this);
  // The character set decides the default page and block sizes, so it is looked up before they are
  // filled in.
  const int32_t CharSet = vod_catalog_link::CharacterSet(OwnerCatalog, OwnerConfig);
  FIndexPageSize = DefaultIndexPageSize(CharSet);
  FBlobBlockSize = DefaultBlobBlockSize(CharSet);
  FPublishBlockSize = DefaultPublishBlockSize(CharSet);
  // No columns have been added yet, so this is only a starting value; Validate works it out again
  // from the real columns.
  FRowsetRowSize = RoundUpTo8(Columns().RowsetRowSize());
}

// Constraints point at columns and at their enforcing indexes. Those live in the base class, whose
// destructor runs after this one, so they are still there while the constraints are freed.
TVODBaseTable::~TVODBaseTable() {
  FTableDifference.reset();
  FTableObjects.reset();
  FConstraintTables.reset();
  FConstraints.reset();
}

// Takes the checksum of the table as it stands now, so it has to be called after the changes it
// should cover. The stored checksum is not part of the checksum form, so the old value does not
// influence the new one.
void TVODBaseTable::SetCheckSum() {
  FCheckSum = CRC32();
  SetModified(true);
}

// Stores a value supplied by the caller instead of working it out from the table's present state.
void TVODBaseTable::AssignCheckSum(uint32_t NewCheckSum) {
  FCheckSum = NewCheckSum;
  SetModified(true);
}

// Each setter first brings the value into its stored form and compares that with the field. A
// request that ends up at the same stored value therefore changes nothing: with an index page size
// of 4096, asking for 4090 rounds to 4096 and the table is not marked as modified.
#define VOD_TABLE_SETTER(Name, Field, Expr)  \
  void TVODBaseTable::Set##Name(int32_t Value) { \
    const int32_t Stored = (Expr);             \
    if (Stored == Field) return;               \
    Field = Stored;                            \
    SetModified(true);                         \
  }

// Page and block sizes are rounded to a multiple of 8, but their minimum is checked only in
// Validate. Buffer sizes are raised to the same minimums Validate demands, so 1000 for the row
// buffer is stored as 4096. Compression and publish type are kept as given.
VOD_TABLE_SETTER(RowsetRowSize, FRowsetRowSize, RoundUpTo8(Value))
VOD_TABLE_SETTER(IndexPageSize, FIndexPageSize, RoundUpTo8(Value))
VOD_TABLE_SETTER(BlobBlockSize, FBlobBlockSize, RoundUpTo8(Value))
VOD_TABLE_SETTER(PublishBlockSize, FPublishBlockSize, RoundUpTo8(Value))
VOD_TABLE_SETTER(MaxRowBufferSize, FMaxRowBufferSize, std::max(Value, 4096))
VOD_TABLE_SETTER(MaxIndexBufferSize, FMaxIndexBufferSize, std::max(Value, 8192))
VOD_TABLE_SETTER(MaxBlobBufferSize, FMaxBlobBufferSize, std::max(Value, 4096))
VOD_TABLE_SETTER(MaxPublishBufferSize, FMaxPublishBufferSize, std::max(Value, 4096))
VOD_TABLE_SETTER(PublishCompression, FPublishCompression, Value)
VOD_TABLE_SETTER(PublishType, FPublishType, Value)
#undef VOD_TABLE_SETTER

void TVODBaseTable::SetEncrypted(bool Value) {
  if (Value == FEncrypted) return;
  FEncrypted = Value;
  SetModified(true);
}

// Publishing gives the table a time stamp and a fresh ID, and ending it clears both. Setting true
// on a table already published returns at once, so its ID and time survive.
void TVODBaseTable::SetIsPublished(bool Value) {
  if (Value == FPublished) return;
  FPublished = Value;
  if (Value) {
    FPublishedOn = CurrentTimeStampValue(false);
    FPublishID = NewGUIDText();
  } else {
    FPublishedOn = 0;
    FPublishID.clear();
  }
  SetModified(true);
}

// Replaces only the ID; the time of publishing stays. An unpublished table keeps its empty ID.
void TVODBaseTable::ResetPublishID() {
  if (!FPublished) return;
  FPublishID = NewGUIDText();
  SetModified(true);
}

// The list is made on first use, so a table whose related tables are never asked for carries no
// list.
TVODReferencedTables& TVODBaseTable::ConstraintTables() {
  if (!FConstraintTables) {
    FConstraintTables = std::make_unique<TVODReferencedTables>(Config());
    FConstraintTables->SetParent(this);
  }
  return *FConstraintTables;
}

// Looks without creating the list; a list that was never built counts as empty.
bool TVODBaseTable::HasConstraintTables() const { return FConstraintTables && FConstraintTables->Count() > 0; }

// Builds the list of tables tied to this one by foreign keys in either direction: the tables whose
// keys point here and the tables this one points to. The result is in ascending lock slot order
// with each table once. While this runs, ResetConstraintTables returns at once, so the list cannot
// be emptied halfway through.
void TVODBaseTable::SetupConstraintTables() {
  if (FSettingUpConstraintTables) return;
  TReentryGuard Guard(FSettingUpConstraintTables);
  FIsTargetOfForeignKey = false;
  TVODReferencedTables& List = ConstraintTables();
  List.Clear();
  for (int32_t i = 0; i < FConstraints->Count(); ++i) {
    TVODConstraint* C = FConstraints->Constraint(i);
    // What the constraint has remembered from earlier lookups is dropped first, so that the tables
    // and keys are looked up afresh below.
    C->ResetDependencies();
    if (C->ConstraintType() == kPrimaryKey || C->ConstraintType() == kUniqueKey) {
      TVODSourceConstraints* Sources = C->SourceConstraints();
      if (Sources == nullptr || Sources->Count() == 0) continue;
      // Set as soon as a key has any source entry, even if the source table itself cannot be found
      // and so does not enter the list.
      FIsTargetOfForeignKey = true;
      for (int32_t j = 0; j < Sources->Count(); ++j) {
        TVODSourceConstraint* Source = Sources->SourceConstraint(j);
        Source->ResetDependencies();
        if (TVODBaseTable* Table = Source->SourceTable()) {
          if (TVODConstraint* ForeignKey = Source->SourceTableConstraint()) ForeignKey->ResetDependencies();
          List.Add(Table);
        }
      }
    } else if (C->ConstraintType() == kForeignKey) {
      // A key that points back at this table puts the table itself in the list.
      if (TVODBaseTable* Target = C->TargetTable()) List.Add(Target);
    }
  }
  // A table joined by several keys was added several times. Sorting brings equal entries next to
  // each other, provided different tables have different slots: slots 2, 1, 2 become 1, 2, 2. The
  // loop then drops the later of two equal neighbours, going backwards so that a deletion does not
  // move entries still to be looked at.
  List.SortByLockSlot();
  for (int32_t i = List.Count() - 1; i > 0; --i)
    if (List.Objects(i) == List.Objects(i - 1)) List.Delete(i);
}

// Undoes SetupConstraintTables: empties the list if there is one and clears the lookups of the
// constraints and their source entries. The second flag stops a reset that comes back round to
// this table.
void TVODBaseTable::ResetConstraintTables() {
  if (FSettingUpConstraintTables || FResettingConstraintTables) return;
  TReentryGuard Guard(FResettingConstraintTables);
  FIsTargetOfForeignKey = false;
  if (FConstraintTables) FConstraintTables->Clear();
  for (int32_t i = 0; i < FConstraints->Count(); ++i) {
    TVODConstraint* C = FConstraints->Constraint(i);
    C->ResetDependencies();
    if (TVODSourceConstraints* Sources = C->SourceConstraints())
      for (int32_t j = 0; j < Sources->Count(); ++j) Sources->SourceConstraint(j)->ResetDependencies();
  }
}

// Takes this table's foreign keys off the lists kept by the keys they point to, so that those keys
// no longer count this table as a source. Keys whose target table cannot be found are passed over.
void TVODBaseTable::RemoveSourceConstraints() {
  for (int32_t i = 0; i < FConstraints->Count(); ++i) {
    TVODConstraint* C = FConstraints->Constraint(i);
    if (C->ConstraintType() != kForeignKey) continue;
    TVODBaseTable* Target = C->TargetTable();
    if (Target == nullptr) continue;
    // Raised for each target table found, even when the key it should hold is missing.
    Target->SetAlteringConstraint(true);
    if (TVODConstraint* Key = C->TargetTableConstraint()) Key->RemoveSourceConstraint(*C);
  }
}

// Follows foreign keys depth first. With A pointing to B and B to C, asking A about C finds that B
// is not C, asks B, and B answers true.
bool TVODBaseTable::DependsUponTable(TVODBaseTable& TableToCheck) {
  // This table is already on the path being followed, so a ring of keys has come back to it.
  // Answering false ends this branch and leaves the result to the others; without it a ring would
  // recurse without end.
  if (FCheckingDependency) return false;
  TReentryGuard Guard(FCheckingDependency);
  for (int32_t i = 0; i < FConstraints->Count(); ++i) {
    TVODConstraint* C = FConstraints->Constraint(i);
    if (C->ConstraintType() != kForeignKey) continue;
    if (C->TargetTableID() == ID()) return true;
    TVODBaseTable* Target = C->TargetTable();
    if (Target == nullptr) continue;
    if (Target == &TableToCheck || Target == this) return true;
    if (Target->DependsUponTable(TableToCheck)) return true;
  }
  return false;
}

// Makes sure the table has a primary key: an existing one is left alone, and otherwise a hidden
// one is added together with its index.
void TVODBaseTable::CheckForPrimaryKeyConstraint() {
  for (int32_t i = 0; i < FConstraints->Count(); ++i)
    if (FConstraints->Constraint(i)->ConstraintType() == kPrimaryKey) return;
  CreateSystemConstraint(false);
}

// Builds a hidden primary key on column 0, so the table must have at least one column. With
// Altering set only the constraint is made; otherwise a matching hidden index is made too and the
// two are linked.
void TVODBaseTable::CreateSystemConstraint(bool Altering) {
  std::unique_ptr<TVODConfigObject> NewConstraint = FConstraints->GetNewObject();
  auto* Constraint = static_cast<TVODConstraint*>(NewConstraint.get());
  Constraint->SetName(kSystemPrimaryKeyName);
  Constraint->SetConstraintType(kPrimaryKey);
  Constraint->SetHidden(true);
  std::unique_ptr<TVODConfigObject> NewColumn = Constraint->ConstraintColumns()->GetNewObject();
  static_cast<TVODConstraintColumn*>(NewColumn.get())->SetColumn(Columns().Column(0));
  // The column joins the constraint before the constraint joins the table, so the collection
  // receives a finished key.
  Constraint->ConstraintColumns()->Add(std::move(NewColumn));
  FConstraints->Add(std::move(NewConstraint));
  if (Altering) return;
  std::unique_ptr<TVODConfigObject> NewIndex = Indexes().GetNewObject();
  auto* Index = static_cast<TVODIndex*>(NewIndex.get());
  Index->SetName(kSystemPrimaryKeyName);
  // Type 1 lies in the range 1 to 3 that the rest of the code treats as constraint indexes.
  Index->SetIndexType(1);
  Index->SetHidden(true);
  std::unique_ptr<TVODConfigObject> NewIndexColumn = Index->IndexColumns().GetNewObject();
  static_cast<TVODIndexColumn*>(NewIndexColumn.get())->SetSourceColumn(Columns().Column(0));
  Index->IndexColumns().Add(std::move(NewIndexColumn));
  Indexes().Add(std::move(NewIndex));
  // The link goes both ways: the constraint finds its index through this one, as
  // RemoveSystemConstraint does by ID, and the index knows that it is owned. Both raw pointers are
  // still used here after their owners were moved into the collections, which now keep the objects
  // alive.
  Constraint->SetEnforcingIndex(Index);
  Index->SetOwnerConstraint(Constraint);
}

// Returns whether a system key was found and removed. Altering has the same meaning as in
// CreateSystemConstraint: when set, the indexes are left untouched.
bool TVODBaseTable::RemoveSystemConstraint(bool Altering) {
  for (int32_t i = 0; i < FConstraints->Count(); ++i) {
    TVODConstraint* C = FConstraints->Constraint(i);
    // Both tests are needed: a visible constraint that happens to bear the system name is not the
    // one to remove.
    if (!C->Hidden() || !SameTextIgnoreCase(C->Name(), kSystemPrimaryKeyName)) continue;
    if (!Altering) {
      // The ID is read while the constraint still exists, since it is deleted further down.
      const int32_t IndexID = C->EnforcingIndexID();
      for (int32_t j = 0; j < Indexes().Count(); ++j)
        if (Indexes().Objects(j)->ID() == IndexID) {
          Indexes().Delete(j);
          break;
        }
    }
    FConstraints->Delete(i);
    // Leaving at once keeps the loop from going on with an index into a list that has just become
    // shorter.
    return true;
  }
  return false;
}

// Must end by raising an error, as GetConstraintForColumns has no value to return after calling
// it.
void TVODBaseTable::RaiseNoCandidateKeyError(TVODTargetTableColumns& TargetColumns) {
  std::u16string Names;
  for (int32_t i = 0; i < TargetColumns.Count(); ++i) {
    if (i > 0) Names += u",";
    TVODColumn* Column = TargetColumns.TargetTableColumn(i)->TargetColumn();
    // A column that cannot be found adds an empty name but keeps its comma, so the number of
    // columns still shows, as in [ID,].
    Names += Column ? Column->Name() : std::u16string();
  }
  vod_catalog_link::RaiseMetadata(*this, 
      FormatEngineText(u"No candidate keys exist in the %s table for the foreign key columns [%s]", {Name(), Names}));
}

// Finds the primary or unique key a foreign key can point to. The columns must agree in number,
// order, ID and data type, so a key on (A, B) does not serve target columns (B, A). The first
// match in list order is taken, and without one an error is raised.
TVODConstraint& TVODBaseTable::GetConstraintForColumns(TVODTargetTableColumns& TargetColumns) {
  for (int32_t i = 0; i < FConstraints->Count(); ++i) {
    TVODConstraint* C = FConstraints->Constraint(i);
    if (C->ConstraintType() != kPrimaryKey && C->ConstraintType() != kUniqueKey) continue;
    TVODConstraintColumns* Columns = C->ConstraintColumns();
    if (Columns->Count() != TargetColumns.Count()) continue;
    bool Matches = true;
    for (int32_t j = 0; j < Columns->Count() && Matches; ++j) {
      TVODColumn* Mine = Columns->ConstraintColumn(j)->Column();
      TVODColumn* Target = TargetColumns.TargetTableColumn(j)->TargetColumn();
      // A column that cannot be found on either side counts as a mismatch, which also protects the
      // accesses that follow in this condition.
      Matches = Mine != nullptr && Target != nullptr && Mine->ID() == Target->ID() &&
                Mine->DataType() == Target->DataType();
    }
    if (Matches) return *C;
  }
  RaiseNoCandidateKeyError(TargetColumns);
}

// Raises the index page size so that a page can take the index's columns. The need is rounded up
// to whole multiples of the default: with a default of 4096, a need of 5000 gives 9095 / 4096 *
// 4096 = 8192. A larger size already set for another index is kept.
void TVODBaseTable::FitIndexPageSize(TVODIndex& Index) {
  const int32_t Default = DefaultIndexPageSize(ConfigCharacterSet());
  const int32_t Required = Index.IndexColumns().RequiredPageSize();
  // A default of 0 would divide by zero, so the bare requirement is used then.
  const int32_t Rounded = Default > 0 ? (Required + Default - 1) / Default * Default : Required;
  FIndexPageSize = std::max(FIndexPageSize, Rounded);
}

// Carries a column's collation over to the constraint indexes that contain it. Indexes of other
// types keep the collation they were given. Call it after the column's collation has changed, as
// it copies the present one.
void TVODBaseTable::SyncConstraintIndexCollation(TVODColumn& Column) {
  for (int32_t i = 0; i < Indexes().Count(); ++i) {
    TVODIndex* Index = Indexes().IndexObject(i);
    if (Index->IndexType() < 1 || Index->IndexType() > 3) continue;
    for (int32_t j = 0; j < Index->IndexColumns().Count(); ++j) {
      TVODIndexColumn* IC = Index->IndexColumns().IndexColumn(j);
      if (IC->SourceColumnID() == Column.ID()) IC->SetCollation(Column.Collation());
    }
  }
}

void TVODBaseTable::DecompileDependentViews() {
  // The list of dependants is brought up to date first, since the loop below sees only what is in
  // it.
  UpdateDependencies();
  if (!HasDependencies()) return;
  for (int32_t i = 0; i < Dependencies().Count(); ++i)
    if (auto* View = dynamic_cast<TVODView*>(Dependencies().Objects(i))) View->Decompile();
}

void TVODBaseTable::RaiseInvalidCompressionError() {
  vod_catalog_link::RaiseMetadata(*this, FormatEngineText(u"The compression %s is invalid", {IntToText(FPublishCompression)}));
}

// The working copy sits among the schema's temporary tables under the same ID as the table it
// stands for. A table outside a schema has none.
TVODBaseTable* TVODBaseTable::MaintenanceCopy() const {
  TVODSchema* Owner = Schema();
  if (Owner == nullptr) return nullptr;
  return static_cast<TVODBaseTable*>(Owner->TemporaryTables().FindByID(ID(), true));
}

void TVODBaseTable::SetSystemObject(bool Value) {
  TVODVirtualTable::SetSystemObject(Value);
  FConstraints->SetSystemObject(Value);
}

void TVODBaseTable::SetTemporary(bool Value) {
  TVODVirtualTable::SetTemporary(Value);
  FConstraints->SetTemporary(Value);
}

void TVODBaseTable::SetTemporaryForSession(bool Value) {
  TVODVirtualTable::SetTemporaryForSession(Value);
  FConstraints->SetTemporaryForSession(Value);
}

// Also ends any alteration or maintenance in progress, so it must not be called while that state
// is still needed.
void TVODBaseTable::ResetDependencies() {
  TVODVirtualTable::ResetDependencies();
  SetMaintaining(false);
  FDelayedConstraintCheck = false;
  FAlteringConstraint = false;
  FAlterState = {};
  if (FTableObjects) FTableObjects->Clear();
}

void TVODBaseTable::AddDependency(TVODConfigObject* ReferencedObject) {
  // During maintenance the dependency goes only to the parts of the working copy, and this table's
  // own lists stay unchanged. The copy must therefore exist whenever Maintaining() is true, here
  // and in the two methods below.
  if (Maintaining()) {
    TVODBaseTable* Copy = MaintenanceCopy();
    Copy->Columns().AddDependency(ReferencedObject);
    Copy->Indexes().AddDependency(ReferencedObject);
    Copy->Constraints().AddDependency(ReferencedObject);
    Copy->Triggers().AddDependency(ReferencedObject);
    return;
  }
  TVODVirtualTable::AddDependency(ReferencedObject);
  FConstraints->AddDependency(ReferencedObject);
}

void TVODBaseTable::ChangeReferenceID(TVODConfigObject* ReferencedObject, int32_t NewID) {
  TVODVirtualTable::ChangeReferenceID(ReferencedObject, NewID);
  FConstraints->ChangeReferenceID(ReferencedObject, NewID);
  // Unlike AddDependency, this changes both the table and its working copy, so that the two agree
  // on the ID whichever of them is kept.
  if (Maintaining()) {
    TVODBaseTable* Copy = MaintenanceCopy();
    Copy->Columns().ChangeReferenceID(ReferencedObject, NewID);
    Copy->Indexes().ChangeReferenceID(ReferencedObject, NewID);
    Copy->Constraints().ChangeReferenceID(ReferencedObject, NewID);
    Copy->Triggers().ChangeReferenceID(ReferencedObject, NewID);
  }
}

void TVODBaseTable::RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) {
  TVODVirtualTable::RenameReference(ReferencedObject, NewName);
  FConstraints->RenameReference(ReferencedObject, NewName);
  // As with a changed ID, the new name has to reach the working copy as well as the table.
  if (Maintaining()) {
    TVODBaseTable* Copy = MaintenanceCopy();
    Copy->Columns().RenameReference(ReferencedObject, NewName);
    Copy->Indexes().RenameReference(ReferencedObject, NewName);
    Copy->Constraints().RenameReference(ReferencedObject, NewName);
    Copy->Triggers().RenameReference(ReferencedObject, NewName);
  }
}

int64_t TVODBaseTable::GetMemorySize() const {
  // Text is UTF-16, so each unit of the ID takes two bytes.
  int64_t Size = TVODVirtualTable::GetMemorySize() + FConstraints->MemorySize() + 2 * static_cast<int64_t>(FPublishID.size());
  if (FConstraintTables) Size += FConstraintTables->MemorySize();
  return Size;
}

int64_t TVODBaseTable::GetMemoryCount() const { return TVODVirtualTable::GetMemoryCount() + FConstraints->MemoryCount(); }

void TVODBaseTable::Reset() {
  TVODVirtualTable::Reset();
  FConstraints->Reset();
}

// Copies the fields directly instead of through the setters. The publish time and ID thus come
// over unchanged, where SetIsPublished would have made new ones. The checksum is not copied, nor
// is the list of constraint tables.
void TVODBaseTable::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODVirtualTable::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODBaseTable*>(&FromObject);
  if (From == nullptr) return;
  FEncrypted = From->FEncrypted;
  FRowsetRowSize = From->FRowsetRowSize;
  FIndexPageSize = From->FIndexPageSize;
  FBlobBlockSize = From->FBlobBlockSize;
  FPublishBlockSize = From->FPublishBlockSize;
  // The parent class has copied the columns and indexes by now, which the constraints refer to.
  FConstraints->Assign(*From->FConstraints, CopyReferences);
  FMaxRowBufferSize = From->FMaxRowBufferSize;
  FMaxIndexBufferSize = From->FMaxIndexBufferSize;
  FMaxBlobBufferSize = From->FMaxBlobBufferSize;
  FMaxPublishBufferSize = From->FMaxPublishBufferSize;
  FPublishCompression = From->FPublishCompression;
  FPublished = From->FPublished;
  FPublishedOn = From->FPublishedOn;
  FPublishID = From->FPublishID;
  FPublishType = From->FPublishType;
}

bool TVODBaseTable::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODVirtualTable::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TVODBaseTable*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  return FCheckSum == Other->FCheckSum && FEncrypted == Other->FEncrypted &&
         FRowsetRowSize == Other->FRowsetRowSize && FIndexPageSize == Other->FIndexPageSize &&
         FBlobBlockSize == Other->FBlobBlockSize && FPublishBlockSize == Other->FPublishBlockSize &&
         FConstraints->Compare(*Other->FConstraints, CompareID) && FMaxRowBufferSize == Other->FMaxRowBufferSize &&
         FMaxIndexBufferSize == Other->FMaxIndexBufferSize && FMaxBlobBufferSize == Other->FMaxBlobBufferSize;
}

// The checksum form adds only the settings below, so constraints, buffer sizes, and the publish
// ID, time and type do not affect the checksum. The stored form adds everything, laid out by
// version, and Load must be changed along with it.
void TVODBaseTable::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODVirtualTable::Save(Stream, CRCOnly);
  if (CRCOnly) {
    Stream.WriteBoolean(FEncrypted);
    Stream.WriteInteger(FRowsetRowSize);
    Stream.WriteInteger(FIndexPageSize);
    Stream.WriteInteger(FBlobBlockSize);
    Stream.WriteInteger(FPublishBlockSize);
    Stream.WriteInteger(FPublishCompression);
    Stream.WriteBoolean(FPublished);
    return;
  }
  // Older stored versions are written as they were read, so that a
  // catalog of any version round-trips.
  const int64_t Version = ConfigVersion();
  Stream.WriteLongWord(FCheckSum);
  // The counterpart of the test in TVODVirtualTable::Save: the user version is stored once, before
  // the columns from kVersion204 on and here in older versions.
  if (Version < kVersion204) Stream.WriteCurrency(UserVersion());
  Stream.WriteBoolean(FEncrypted);
  Stream.WriteInteger(FRowsetRowSize);
  Stream.WriteInteger(FIndexPageSize);
  Stream.WriteInteger(FBlobBlockSize);
  if (Version >= kVersion200) Stream.WriteInteger(FPublishBlockSize);
  FConstraints->Save(Stream, false);
  // The place of the triggers up to kVersion102, where the parent class has skipped them.
  if (Version <= kVersion102) Triggers().Save(Stream, false);
  // Strictly above: a configuration at exactly 10400 has no buffer sizes in its stream.
  if (Version > 10400) {
    Stream.WriteInteger(FMaxRowBufferSize);
    Stream.WriteInteger(FMaxIndexBufferSize);
    Stream.WriteInteger(FMaxBlobBufferSize);
  }
  if (Version >= kVersion200) {
    Stream.WriteInteger(FMaxPublishBufferSize);
    Stream.WriteInteger(FPublishCompression);
    Stream.WriteBoolean(FPublished);
    Stream.WriteLargeInt(FPublishedOn);
    Stream.WriteString(FPublishID);
  }
  if (Version >= kVersion204) Stream.WriteInteger(FPublishType);
}

// Reads the stored form in the order Save writes it. Fields that a version does not hold are not
// touched and keep their present values, so a new object keeps its defaults for them.
void TVODBaseTable::Load(TVODMemoryStream& Stream) {
  const int64_t Version = ConfigVersion();
  LoadVirtualParts(Stream);
  FCheckSum = Stream.ReadLongWord();
  if (Version < kVersion204) SetUserVersionRaw(Stream.ReadCurrency());
  FEncrypted = Stream.ReadBoolean();
  FRowsetRowSize = Stream.ReadInteger();
  FIndexPageSize = Stream.ReadInteger();
  FBlobBlockSize = Stream.ReadInteger();
  if (Version >= kVersion200) FPublishBlockSize = Stream.ReadInteger();
  FConstraints->Load(Stream);
  if (Version <= kVersion102) Triggers().Load(Stream);
  if (Version > 10400) {
    FMaxRowBufferSize = Stream.ReadInteger();
    FMaxIndexBufferSize = Stream.ReadInteger();
    FMaxBlobBufferSize = Stream.ReadInteger();
  }
  if (Version >= kVersion200) {
    FMaxPublishBufferSize = Stream.ReadInteger();
    FPublishCompression = Stream.ReadInteger();
    FPublished = Stream.ReadBoolean();
    FPublishedOn = Stream.ReadLargeInt();
    Stream.ReadString(FPublishID);
  }
  if (Version >= kVersion204) FPublishType = Stream.ReadInteger();
  // Storage sizes rows, pages and blocks from these: a damaged stream is
  // refused here rather than handed on as a negative or vast size.
  constexpr int32_t Limit = std::numeric_limits<int32_t>::max() / 2;
  // Zero passes here, as minimums are left to Validate. Half the int32_t range as upper limit
  // leaves room for later rounding, such as the 7 that RoundUpTo8 adds.
  for (int32_t Size : {FRowsetRowSize, FIndexPageSize, FBlobBlockSize, FPublishBlockSize})
    if (Size < 0 || Size > Limit)
      RaiseMetadataError(FormatEngineText(u"The stored size %s is invalid", {IntToText(Size)}));
}

// Checks the parts first and then the table's own sizes, raising an error at the first rule
// broken. It also changes the table: the row size is worked out anew.
void TVODBaseTable::Validate() {
  TVODVirtualTable::Validate();
  FConstraints->Validate();
  if (!Maintaining() && !Maintenance()) {
    for (int32_t i = 0; i < FConstraints->Count(); ++i) {
      TVODConstraint* C = FConstraints->Constraint(i);
      if (C->ConstraintType() != kForeignKey) continue;
      C->SetTargetTableID(ID());
      if (C->TargetTableID() != ID()) continue;
      // A key of this very table: its source entries take this table's ID.
      for (int32_t j = 0; j < FConstraints->Count(); ++j)
        if (TVODSourceConstraints* Sources = FConstraints->Constraint(j)->SourceConstraints())
          for (int32_t k = 0; k < Sources->Count(); ++k) Sources->SourceConstraint(k)->SetSourceTableID(ID());
    }
  }
  // The row size follows from the columns, so a value that was set or loaded earlier is replaced
  // here. Columns must be complete before this runs.
  FRowsetRowSize = RoundUpTo8(Columns().RowsetRowSize());
  const int32_t CharSet = ConfigCharacterSet();
  // The minimum is tested before the multiple of 8, so a size that breaks both rules is reported
  // as too small. The setters already round, but loading, copying and FitIndexPageSize store sizes
  // without that step.
  auto Check = [&](int32_t Value, int32_t Minimum, const char16_t* BelowText, const char16_t* MultipleText) {
    if (Value < Minimum) vod_catalog_link::RaiseMetadata(*this, FormatEngineText(BelowText, {IntToText(Minimum)}));
    if (Value % 8 != 0) vod_catalog_link::RaiseMetadata(*this, FormatEngineText(MultipleText, {u"8"}));
  };
  Check(FIndexPageSize, MinIndexPageSize(CharSet), u"The index page size is below the minimum of %s",
        u"The index page size must be a multiple of %s");
  Check(FBlobBlockSize, MinBlobBlockSize(CharSet), u"The BLOB block size is below the minimum of %s",
        u"The BLOB block size must be a multiple of %s");
  Check(FPublishBlockSize, MinPublishBlockSize(CharSet),
        u"The published updates log block size is below the minimum of %s",
        u"The published updates log block size must be a multiple of %s");
  auto Minimum = [&](int32_t Value, int32_t Min, const char16_t* Text) {
    if (Value < Min) vod_catalog_link::RaiseMetadata(*this, FormatEngineText(Text, {IntToText(Min)}));
  };
  Minimum(FMaxRowBufferSize, 4096, u"The row buffer size is below the minimum of %s");
  Minimum(FMaxIndexBufferSize, 8192, u"The index buffer size is below the minimum of %s");
  Minimum(FMaxBlobBufferSize, 4096, u"The BLOB buffer size is below the minimum of %s");
  Minimum(FMaxPublishBufferSize, 4096, u"The published updates log buffer size is below the minimum of %s");
  // Compression levels run from 0 to 9; the setter accepts any number, so this is where others are
  // refused.
  if (FPublishCompression < 0 || FPublishCompression > 9) RaiseInvalidCompressionError();
}

void TVODBaseTable::Compile() {
  TVODVirtualTable::Compile();
  FConstraints->Compile();
}

void TVODBaseTable::Decompile() {
  TVODVirtualTable::Decompile();
  FConstraints->Decompile();
}

// Asks the table itself, then its columns, triggers and constraints, and stops at the first that
// depends on the object. Indexes are not asked.
bool TVODBaseTable::DependencyExists(TVODConfigObject* SourceObject, bool OrderedOnly) {
  if (TVODConfigObject::DependencyExists(SourceObject, OrderedOnly)) return true;
  for (int32_t i = 0; i < Columns().Count(); ++i)
    if (Columns().Objects(i)->DependencyExists(SourceObject, OrderedOnly)) return true;
  for (int32_t i = 0; i < Triggers().Count(); ++i)
    if (Triggers().Objects(i)->DependencyExists(SourceObject, OrderedOnly)) return true;
  for (int32_t i = 0; i < FConstraints->Count(); ++i)
    if (FConstraints->Objects(i)->DependencyExists(SourceObject, OrderedOnly)) return true;
  return false;
}

void TVODBaseTable::GrantAllPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) {
  // Counts through the privilege numbers, so they must stay consecutive, with select first and
  // drop last.
  for (int32_t P = kPrivilegeSelect; P <= kPrivilegeDrop; ++P) GrantPrivilege(EffectiveUser, GrantTo, P);
}

void TVODBaseTable::CreateDynamically() {
  // Building asks collections and privileges that may look at the table's
  // visibility again; that question must not start a second build.
  if (FCreatingDynamically) return;
  TReentryGuard Guard(FCreatingDynamically);
  // Columns come first because the system key added next is built on column 0.
  if (Columns().Count() == 0) CreateSystemColumns();
  CheckForPrimaryKeyConstraint();
  GrantDefaultPrivileges();
  if (TVODConfig* OwnerConfig = Config())
    GrantPrivilege(OwnerConfig->SystemUser(), OwnerConfig->PublicRole(), kPrivilegeSelect);
  // A table registered without a load class keeps only its system parts.
  FTableLoadClass.BuildTable(Catalog(), *this);
  // Comes after the load class has had its turn, so that the row size and the checks cover the
  // columns it added.
  Validate();
  TVODVirtualTable::CreateDynamically();
}

// Everyone may be given the right to read, but rows of a system table may not be changed through
// this grant, so it stops after select there.
void TVODBaseTable::GrantRestrictedPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) {
  GrantPrivilege(EffectiveUser, GrantTo, kPrivilegeSelect);
  if (SystemObject()) return;
  GrantPrivilege(EffectiveUser, GrantTo, kPrivilegeInsert);
  GrantPrivilege(EffectiveUser, GrantTo, kPrivilegeUpdate);
  GrantPrivilege(EffectiveUser, GrantTo, kPrivilegeDelete);
}

// ----- collections

std::unique_ptr<TVODConfigObject> TVODBaseTables::CreateMember() {
  return std::make_unique<TVODBaseTable>(Config(), nullptr, Catalog());
}

std::unique_ptr<TVODConfigObject> TVODBaseTables::CreateOwnedMember(TVODUser* OwnerUser) {
  return std::make_unique<TVODBaseTable>(Config(), OwnerUser, Catalog());
}

void TVODBaseTables::ResetPublishIDs() {
  for (int32_t i = 0; i < Count(); ++i) Table(i)->ResetPublishID();
}

// Makes sure a new object clashes with nothing in this list or the schema's other table and view
// lists. It also applies the size limit: with a limit of 10, six tables and three views refuse
// another, since 6 + 3 + 1 reaches it, while six and two accept one.
void TVODBaseTables::CheckDuplicate(const TVODConfigObject& NewObject) {
  // Called back by the other lists' checks while this one checks the same
  // object: this list was looked through already.
  if (FCheckingDuplicate) return;
  TVODPrivilegedCatalogObjects::CheckDuplicate(NewObject);
  TVODSchema* Owner = dynamic_cast<TVODSchema*>(Parent());
  // A list outside a schema has no neighbours to ask, so its own check is enough.
  if (Owner == nullptr) return;
  TReentryGuard Guard(FCheckingDuplicate);
  // Refused before it joins: a schema keeps fewer tables and views than
  // its last lock slot, so a full schema never holds an extra table.
  if (Owner->Tables().Count() + Owner->Views().Count() + 1 >= kMaxVirtualTables)
    Owner->VirtualTables().RaiseMaxCountError();
  TVODTemporaryTables& Temporary = Owner->TemporaryTables();
  // That check goes on to the views and the temporary views, except for a
  // maintenance table or when it is itself under way: only then are they
  // still to look through.
  const auto* Table = dynamic_cast<const TVODVirtualTable*>(&NewObject);
  // Worked out before the call to the temporary tables and matches the cases in which their check
  // returns early or stops at its own list.
  const bool ViewsLeft = (Table != nullptr && Table->Maintenance()) || Temporary.CheckingDuplicate() ||
                         dynamic_cast<TVODSchema*>(Temporary.Parent()) == nullptr;
  Temporary.CheckDuplicate(NewObject);
  if (!ViewsLeft) return;
  Owner->Views().CheckDuplicate(NewObject);
  Owner->TemporaryViews().CheckDuplicate(NewObject);
}

void TVODBaseTables::ObjectsChanged() {
  // The schema's view of its tables and views must follow each change to this list.
  if (auto* Owner = dynamic_cast<TVODSchema*>(Parent())) Owner->RefreshVirtualTables();
}

std::unique_ptr<TVODConfigObject> TVODTemporaryTables::CreateMember() {
  return std::make_unique<TVODBaseTable>(Config(), nullptr, Catalog());
}

std::unique_ptr<TVODConfigObject> TVODTemporaryTables::CreateOwnedMember(TVODUser* OwnerUser) {
  return std::make_unique<TVODBaseTable>(Config(), OwnerUser, Catalog());
}

void TVODTemporaryTables::CheckDuplicate(const TVODConfigObject& NewObject) {
  // A working copy bears the ID of the table it stands for, so checking it against the other lists
  // would refuse every copy.
  if (const auto* Table = dynamic_cast<const TVODVirtualTable*>(&NewObject); Table && Table->Maintenance()) return;
  // Called back while this list checks the same object: looked through.
  if (FCheckingDuplicate) return;
  TVODPrivilegedCatalogObjects::CheckDuplicate(NewObject);
  TVODSchema* Owner = dynamic_cast<TVODSchema*>(Parent());
  if (Owner == nullptr) return;
  // Set only after the list's own check, and it makes the call that comes back from
  // Tables().CheckDuplicate return at once instead of going round forever.
  TReentryGuard Guard(FCheckingDuplicate);
  Owner->Tables().CheckDuplicate(NewObject);
  Owner->Views().CheckDuplicate(NewObject);
  Owner->TemporaryViews().CheckDuplicate(NewObject);
}

// Compares instead of subtracting, so slots far apart cannot overflow. Equal slots count as equal.
void TVODReferencedTables::SortByLockSlot() {
  Sort([](TVODConfigObject* A, TVODConfigObject* B) {
    const int32_t SA = static_cast<TVODBaseTable*>(A)->LockSlot();
    const int32_t SB = static_cast<TVODBaseTable*>(B)->LockSlot();
    return SA < SB ? -1 : (SA > SB ? 1 : 0);
  });
}

namespace {

// Whether a foreign key of From targets To (a table's keys on itself do
// not count).
bool DirectlyTargets(TVODBaseTable& From, TVODBaseTable& To) {
  if (&From == &To) return false;
  for (int32_t i = 0; i < From.Constraints().Count(); ++i) {
    TVODConstraint* C = From.Constraints().Constraint(i);
    // IDs are compared as well as addresses, so a table and its working copy, two objects with one
    // ID, do not count as targeting each other.
    if (C->ConstraintType() == kForeignKey && C->TargetTableID() == To.ID() && To.ID() != From.ID()) return true;
  }
  return false;
}

}  // namespace

// Orders tables by batch time stamp and, within one time stamp, places a referenced table before
// those that refer to it.
void TVODReferencedTables::SortByTimeStamp() {
  // Each table gets a depth: 0 for a table that refers to no other table
  // of the list, else one more than the deepest table it depends on.
  // Self-references are ignored and a cycle gives its members one depth,
  // so (time stamp, depth) is a strict weak ordering whatever the keys.
  std::map<TVODConfigObject*, int32_t> Depth;
  const int32_t N = Count();
  for (int32_t i = 0; i < N; ++i) Depth[Objects(i)] = 0;
  // Each round passes depths one step further along the keys. With A pointing to B and B to C,
  // visited in that order, round one gives A and B depth 1, round two lifts A to 2, and round
  // three changes nothing. The limit of N rounds ends the loop when a cycle would keep raising
  // depths.
  for (int32_t Round = 0; Round < N; ++Round) {
    bool Changed = false;
    for (int32_t i = 0; i < N; ++i) {
      auto* A = static_cast<TVODBaseTable*>(Objects(i));
      for (int32_t j = 0; j < N; ++j) {
        auto* B = static_cast<TVODBaseTable*>(Objects(j));
        if (A == B) continue;
        if (!DirectlyTargets(*A, *B)) continue;
        if (Depth[A] < Depth[B] + 1) {
          Depth[A] = Depth[B] + 1;
          Changed = true;
        }
      }
    }
    if (!Changed) break;
  }
  Sort([&Depth](TVODConfigObject* A, TVODConfigObject* B) {
    const int64_t TA = static_cast<TVODBaseTable*>(A)->BatchTimeStamp();
    const int64_t TB = static_cast<TVODBaseTable*>(B)->BatchTimeStamp();
    // The time stamp outranks the keys: depth only decides between tables of the same batch time
    // stamp, where C, B, A is the order for the chain above.
    if (TA != TB) return TA < TB ? -1 : 1;
    const int32_t DA = Depth[A];
    const int32_t DB = Depth[B];
    return DA < DB ? -1 : (DA > DB ? 1 : 0);
  });
}

// A table's own parts referring to the table (a self-referencing key) do
// not keep it from being dropped or renamed.
void TVODVirtualTable::CollectDependencies() {
  // Each referrer records the dependency through its own AddDependency, so a table under
  // maintenance passes it to its working copy.
  vod_catalog_link::ForEachReferrer(Catalog(), this, false,
                                    [this](TVODConfigObject* Referrer) { Referrer->AddDependency(this); });
}

void TVODVirtualTable::PropagateRename(const std::u16string& NewName) {
  // Each object visited replaces the name in its own parts; a base table passes it on to its
  // columns, indexes, triggers and constraints, and to its working copy during maintenance.
  vod_catalog_link::ForEachReferrer(Catalog(), nullptr, false,
                                    [&](TVODConfigObject* Referrer) { Referrer->RenameReference(this, NewName); });
}
