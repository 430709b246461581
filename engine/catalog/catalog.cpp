/*
 * Sets up a database's catalog with its two schemas, hands out IDs and lock slots, finds tables by
 * name, and saves, loads and compares the whole. FSchemas owns the schemas; FInformationSchema and
 * FDefaultSchema only point into it. Most overrides run the base class first and then pass the
 * call on to the schemas, so the catalog adds little more than its version and last ID. Save and
 * Load must keep the same order: version, last ID, schemas.
 */
#include "engine/catalog/catalog.h"

#include <vector>

#include "engine/catalog/lock_layout.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/arith.h"

TVODCatalog::TVODCatalog(TVODConfig* OwnerConfig) : TVODLockableConfigObject(OwnerConfig) {
  StoreID(1);
  FSchemas = std::make_unique<TVODSchemas>(OwnerConfig, this);
  FSchemas->SetParent(this);
  auto MakeSchema = [&](const char16_t* Name, const char16_t* Description, bool System) {
    std::unique_ptr<TVODConfigObject> Member = FSchemas->GetNewObject();
    Member->SetName(Name);
    Member->SetDescription(Description);
    if (System) Member->SetSystemObject(true);
    // Add takes over the new schema; the pointer returned is borrowed and lives no longer than the
    // entry in FSchemas.
    return static_cast<TVODSchema*>(FSchemas->Add(std::move(Member)));
  };
  FInformationSchema = MakeSchema(u"Information", u"Information Schema", true);
  FDefaultSchema = MakeSchema(u"Default", u"Default Schema", false);
  // Whatever the set-up above has marked, a newly built catalog starts without unsaved changes.
  FModified = false;
}

TVODCatalog::~TVODCatalog() {
  // Compiled expressions are taken down while the schemas are all still there, because releasing
  // one can look up a schema and its temporary views.
  if (FSchemas) FSchemas->Decompile();
  FSchemas.reset();
}

void TVODCatalog::SetVersion(int64_t Value) {
  if (Value == FVersion) return;
  FVersion = Value;
  FModified = true;
}

int32_t TVODCatalog::GetNextID() {
  // The counter is part of the saved stream, so handing out an ID counts as an unsaved change. The
  // value returned is the counter after the step, the same one LastID() reports from then on.
  IncrementID(FLastID, 1);
  FModified = true;
  return FLastID;
}

namespace {

// The lowest slot from 1 up that no object holds: with Count objects it is
// at most Count + 1, so one pass marks the slots taken below that. (It was
// found by starting the list over at every slot taken, quadratic in the
// objects: a session open gives its two dozen Configuration tables slots.)
int32_t LowestFreeSlot(const std::function<int32_t(int32_t)>& SlotAt, int32_t Count) {
  std::vector<bool> Taken(static_cast<size_t>(Count) + 2, false);
  for (int32_t i = 0; i < Count; ++i) {
    const int32_t Slot = SlotAt(i);
    // Slots of zero or less, or beyond Count + 1, cannot be the answer and are left out; a slot
    // held twice just marks the same entry again.
    if (Slot >= 1 && Slot <= Count + 1) Taken[static_cast<size_t>(Slot)] = true;
  }
  // Needs no bounds check: Count objects can mark at most Count of the Count + 1 entries. Slots 1,
  // 2 and 5 give Count 3, the 5 is ignored and 3 is returned; slots 1, 2 and 3 give 4.
  int32_t Candidate = 1;
  while (Taken[static_cast<size_t>(Candidate)]) ++Candidate;
  return Candidate;
}

}  // namespace

// Tables, views and the temporary ones of both share one numbering, so all four lists must be
// gathered. The slot is not reserved: until an object in one of these lists holds it, a second
// call returns the same number.
int32_t TVODCatalog::GetNewVirtualTableLockSlot() {
  TVODSchema& S = *FDefaultSchema;
  std::vector<int32_t> Slots;
  for (int32_t i = 0; i < S.Tables().Count(); ++i) Slots.push_back(S.Tables().Table(i)->LockSlot());
  for (int32_t i = 0; i < S.TemporaryTables().Count(); ++i) Slots.push_back(S.TemporaryTables().Table(i)->LockSlot());
  for (int32_t i = 0; i < S.Views().Count(); ++i) Slots.push_back(S.Views().View(i)->LockSlot());
  for (int32_t i = 0; i < S.TemporaryViews().Count(); ++i) Slots.push_back(S.TemporaryViews().View(i)->LockSlot());
  return LowestFreeSlot([&](int32_t i) { return Slots[static_cast<size_t>(i)]; }, static_cast<int32_t>(Slots.size()));
}

// Routines are numbered apart from tables and views, so a routine and a table may hold the same
// slot number.
int32_t TVODCatalog::GetNewRoutineLockSlot() {
  TVODRoutines& R = FDefaultSchema->Routines();
  return LowestFreeSlot([&](int32_t i) { return R.Routine(i)->LockSlot(); }, R.Count());
}

TVODVirtualTable* TVODCatalog::FindVirtualTable(TVODSchema& Schema, std::u16string_view TableName,
                                                TVODUser* EffectiveUser, bool RaiseException, bool IncludeTemporary) {
  // Temporary objects are searched first and so hide a stored table or view of the same name. They
  // are returned without the visibility test made below.
  if (IncludeTemporary) {
    if (auto* Found = Schema.TemporaryTables().TVODConfigObjects::FindByName(TableName, false))
      return static_cast<TVODVirtualTable*>(Found);
    if (auto* Found = Schema.TemporaryViews().TVODConfigObjects::FindByName(TableName, false))
      return static_cast<TVODVirtualTable*>(Found);
  }
  TVODVirtualTables& List = Schema.VirtualTables();
  TVODVirtualTable* Found = static_cast<TVODVirtualTable*>(List.FindByName(TableName, false));
  // An object the user may not see is treated as missing, and raises the same error as a name that
  // does not exist. Without a user the test is skipped.
  if (Found != nullptr && EffectiveUser != nullptr && !Found->ObjectVisible(EffectiveUser)) Found = nullptr;
  if (Found == nullptr && RaiseException) List.RaiseNotFoundByNameError(TableName);
  return Found;
}

TVODBaseTable* TVODCatalog::FindTable(TVODSchema& Schema, std::u16string_view TableName, TVODUser* EffectiveUser,
                                      bool RaiseException, bool IncludeTemporary) {
  if (IncludeTemporary)
    if (auto* Found = Schema.TemporaryTables().TVODConfigObjects::FindByName(TableName, false))
      return static_cast<TVODBaseTable*>(Found);
  return static_cast<TVODBaseTable*>(Schema.Tables().FindByName(TableName, EffectiveUser, RaiseException));
}

void TVODCatalog::SetTemporary(bool Value) {
  TVODLockableConfigObject::SetTemporary(Value);
  // The pointer is null until the constructor has made the schema. The information schema is not
  // touched.
  if (FDefaultSchema) FDefaultSchema->SetTemporary(Value);
}

void TVODCatalog::SetTemporaryForSession(bool Value) {
  TVODLockableConfigObject::SetTemporaryForSession(Value);
  if (FDefaultSchema) FDefaultSchema->SetTemporaryForSession(Value);
}

int64_t TVODCatalog::GetMemorySize() const { return TVODLockableConfigObject::GetMemorySize() + FSchemas->MemorySize(); }

int64_t TVODCatalog::GetMemoryCount() const {
  return TVODLockableConfigObject::GetMemoryCount() + FSchemas->MemoryCount();
}

void TVODCatalog::Reset() {
  TVODLockableConfigObject::Reset();
  if (FDefaultSchema) FDefaultSchema->Reset();
}

void TVODCatalog::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODLockableConfigObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODCatalog*>(&FromObject);
  // An object of another kind gives only what the base class copies.
  if (From == nullptr) return;
  FVersion = From->FVersion;
  FLastID = From->FLastID;
  FSchemas->Assign(*From->FSchemas, CopyReferences);
}

bool TVODCatalog::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODLockableConfigObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TVODCatalog*>(&ObjectToCompare);
  // FLastID takes no part here: two catalogs that have merely handed out a different number of IDs
  // can still be equal.
  return Other != nullptr && FVersion == Other->FVersion && FSchemas->Compare(*Other->FSchemas, CompareID);
}

void TVODCatalog::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  // The version is held as the raw integer of a Currency, and Load takes it back with Raw().
  Stream.WriteCurrency(Currency::FromRaw(FVersion));
  Stream.WriteInteger(FLastID);
  FSchemas->Save(Stream, CRCOnly);
  FModified = false;
}

void TVODCatalog::Load(TVODMemoryStream& Stream) {
  // The version must be in place before the schemas are read, since GetConfigVersion returns it
  // and the objects inside decide by it what their stream holds.
  FVersion = Stream.ReadCurrency().Raw();
  CheckVersion(FVersion);
  FLastID = Stream.ReadInteger();
  // The default schema is reloaded into the object that holds its ID; a
  // stream without that ID (a damaged one) frees it, so it is looked up
  // again rather than kept as a pointer to what may be gone.
  const int32_t DefaultID = FDefaultSchema != nullptr ? FDefaultSchema->ID() : 0;
  // Cleared before the load, so that a fault halfway leaves a null pointer, which several methods
  // here test for, and not one to a freed schema.
  FDefaultSchema = nullptr;
  FSchemas->Load(Stream);
  for (int32_t i = 0; i < FSchemas->Count(); ++i)
    if (FSchemas->Objects(i)->ID() == DefaultID) FDefaultSchema = static_cast<TVODSchema*>(FSchemas->Objects(i));
  if (FDefaultSchema == nullptr) RaiseMetadataError(u"The catalog holds no default schema");
  FModified = false;
}

void TVODCatalog::Validate() {
  TVODLockableConfigObject::Validate();
  FSchemas->Validate();
}

// Read and write locks cover the same bytes, so they meet each other; transaction locks have a
// place of their own. GetLockRange must treat the same lock types alike, since offset and range
// describe one region together.
int64_t TVODCatalog::GetLockOffset(TVODLockType LockType) const {
  switch (LockType) {
    case ltRead:
    case ltWrite:
      return vod_lock_layout::kCatalogReadWriteOffset;
    case ltTransaction:
      return vod_lock_layout::kCatalogTransactionOffset;
    default:
      return 0;
  }
}

int64_t TVODCatalog::GetLockRange(TVODLockType LockType) const {
  switch (LockType) {
    case ltRead:
    case ltWrite:
      return vod_lock_layout::kCatalogReadWriteRange;
    case ltTransaction:
      return vod_lock_layout::kCatalogTransactionRange;
    default:
      return 0;
  }
}
