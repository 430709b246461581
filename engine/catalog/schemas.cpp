/*
 * Implements the schema as a container that passes its operations on to the lists it owns. Most
 * methods call the base class and then the lists of tables, views, procedures and functions;
 * temporary lists take part only in the memory totals and in setup and teardown. Tables whose
 * registration is still pending are registered first where a method needs the complete list. Locks
 * and transactions go to the tables in FTransactionTables instead, taken after the schema itself
 * and released before it.
 */
#include "engine/catalog/schemas.h"

#include "engine/catalog/catalog.h"
#include "engine/catalog/info_tables.h"

// ----- TVODSchemaObjects

void TVODSchemaObjects::SelectObjects() {
  // Tables() runs a pending registration, so those tables are offered too. Tables come before the
  // views that read them.
  FSchema->Tables().AddToSelection(*this);
  FSchema->Views().AddToSelection(*this);
  FSchema->Functions().AddToSelection(*this);
  FSchema->Procedures().AddToSelection(*this);
}

// Creates an empty object of the sample's kind through the matching list of this schema, with the
// sample's owner. A sample without privileges gives a null owner, and a kind not tested for here
// gives a null result that the caller has to expect.
std::unique_ptr<TVODConfigObject> TVODSchemaObjects::GetNewObjectFor(TVODConfigObject& SampleObject) {
  auto* Privileged = dynamic_cast<TVODPrivilegedConfigObject*>(&SampleObject);
  TVODUser* Owner = Privileged ? Privileged->Owner() : nullptr;
  if (dynamic_cast<TVODBaseTable*>(&SampleObject)) return FSchema->Tables().GetNewObject(Owner);
  if (dynamic_cast<TVODView*>(&SampleObject)) return FSchema->Views().GetNewObject(Owner);
  if (dynamic_cast<TVODProcedure*>(&SampleObject)) return FSchema->Procedures().GetNewObject(Owner);
  if (dynamic_cast<TVODFunction*>(&SampleObject)) return FSchema->Functions().GetNewObject(Owner);
  return nullptr;
}

// ----- TVODSchema

TVODSchema::TVODSchema(TVODConfig* OwnerConfig, TVODUser* OwnerUser, TVODCatalog* OwnerCatalog)
    : TVODPrivilegedCatalogObject(OwnerConfig, OwnerUser, OwnerCatalog),
      FTables(std::make_unique<TVODBaseTables>(OwnerConfig, OwnerCatalog)),
      FTemporaryTables(std::make_unique<TVODTemporaryTables>(OwnerConfig, OwnerCatalog)),
      FViews(std::make_unique<TVODViews>(OwnerConfig, OwnerCatalog)),
      FTemporaryViews(std::make_unique<TVODTemporaryViews>(OwnerConfig, OwnerCatalog)),
      FProcedures(std::make_unique<TVODProcedures>(OwnerConfig, OwnerCatalog)),
      FFunctions(std::make_unique<TVODFunctions>(OwnerConfig, OwnerCatalog)),
      FVirtualTables(std::make_unique<TVODVirtualTables>(OwnerConfig)),
      FRoutines(std::make_unique<TVODRoutines>(OwnerConfig)),
      FBatchTables(std::make_unique<TVODReferencedTables>(OwnerConfig)),
      FTransactionTables(std::make_unique<TVODReferencedTables>(OwnerConfig)),
      FSchemaObjects(std::make_unique<TVODSchemaObjects>(OwnerConfig, this)),
      FSchemaDifference(std::make_unique<TVODSchemaDifference>(OwnerConfig)) {
  // Runs in the body because the lists have to exist before they can be given a parent. A list
  // added to the class needs an entry here as well.
  for (TVODConfigObject* List : std::initializer_list<TVODConfigObject*>{
           FTables.get(), FTemporaryTables.get(), FViews.get(), FTemporaryViews.get(), FProcedures.get(),
           FFunctions.get(), FVirtualTables.get(), FRoutines.get(), FBatchTables.get(), FTransactionTables.get(),
           FSchemaObjects.get(), FSchemaDifference.get()})
    List->SetParent(this);
  // Marks these two lists once, at construction. SetTemporaryForSession of the schema does not
  // touch them, so clearing the flag on the schema leaves them session-temporary.
  FTemporaryTables->SetTemporaryForSession(true);
  FTemporaryViews->SetTemporaryForSession(true);
}

// The order is written out instead of being left to the order of the members. Each reset also
// leaves a null pointer behind, which the tests for null in the refresh methods and in
// ResetDependencies rely on if they are reached during teardown.
TVODSchema::~TVODSchema() {
  // Non-owning lists first; views before the tables they read.
  FSchemaDifference.reset();
  FSchemaObjects.reset();
  FTransactionTables.reset();
  FBatchTables.reset();
  FRoutines.reset();
  FVirtualTables.reset();
  FProcedures.reset();
  FFunctions.reset();
  FTemporaryViews.reset();
  FViews.reset();
  FTemporaryTables.reset();
  FTables.reset();
}

// Rebuilds the combined list from scratch, tables first and then views, so repeated calls add no
// duplicates. It reads FTables directly and so does not start a pending registration;
// VirtualTables() does that before handing out the list.
void TVODSchema::RefreshVirtualTables() {
  if (!FVirtualTables) return;
  FVirtualTables->Clear();
  for (int32_t i = 0; i < FTables->Count(); ++i) FVirtualTables->Add(FTables->Objects(i));
  if (FViews)
    for (int32_t i = 0; i < FViews->Count(); ++i) FVirtualTables->Add(FViews->Objects(i));
}

// Same rebuild for routines: functions first, then procedures. The entries belong to FFunctions
// and FProcedures, so this list has to be refreshed after either of them changes.
void TVODSchema::RefreshRoutines() {
  if (!FRoutines) return;
  FRoutines->Clear();
  if (FFunctions)
    for (int32_t i = 0; i < FFunctions->Count(); ++i) FRoutines->Add(FFunctions->Objects(i));
  if (FProcedures)
    for (int32_t i = 0; i < FProcedures->Count(); ++i) FRoutines->Add(FProcedures->Objects(i));
}

// The flag goes to the four lists of lasting objects. The lists that only refer to objects are
// left out, as they own nothing to mark.
void TVODSchema::SetSystemObject(bool Value) {
  TVODPrivilegedCatalogObject::SetSystemObject(Value);
  FTables->SetSystemObject(Value);
  FViews->SetSystemObject(Value);
  FProcedures->SetSystemObject(Value);
  FFunctions->SetSystemObject(Value);
}

void TVODSchema::SetTemporary(bool Value) {
  TVODPrivilegedCatalogObject::SetTemporary(Value);
  FTables->SetTemporary(Value);
  FViews->SetTemporary(Value);
  FProcedures->SetTemporary(Value);
  FFunctions->SetTemporary(Value);
}

void TVODSchema::SetTemporaryForSession(bool Value) {
  TVODPrivilegedCatalogObject::SetTemporaryForSession(Value);
  FTables->SetTemporaryForSession(Value);
  FViews->SetTemporaryForSession(Value);
  FProcedures->SetTemporaryForSession(Value);
  FFunctions->SetTemporaryForSession(Value);
}

// The selection in FSchemaObjects is derived from dependencies, so it is dropped here and has to
// be selected again before use.
void TVODSchema::ResetDependencies() {
  TVODPrivilegedCatalogObject::ResetDependencies();
  if (FSchemaObjects) FSchemaObjects->Clear();
}

int64_t TVODSchema::GetMemorySize() const {
  // Asking for the size can fill the table list: pending tables are registered so that they are
  // part of the total. FVirtualTables, FRoutines and the other non-owning lists are not added,
  // which keeps an object from being counted twice.
  RegisterPendingTables();
  return TVODPrivilegedCatalogObject::GetMemorySize() + FTables->MemorySize() + FTemporaryTables->MemorySize() +
         FViews->MemorySize() + FTemporaryViews->MemorySize() + FProcedures->MemorySize() + FFunctions->MemorySize();
}

int64_t TVODSchema::GetMemoryCount() const {
  RegisterPendingTables();
  return TVODPrivilegedCatalogObject::GetMemoryCount() + FTables->MemoryCount() + FTemporaryTables->MemoryCount() +
         FViews->MemoryCount() + FTemporaryViews->MemoryCount() + FProcedures->MemoryCount() +
         FFunctions->MemoryCount();
}

void TVODSchema::Reset() {
  // Uses up the pending registration before the lists are reset. Otherwise the next call of
  // Tables() would add those tables after the reset.
  RegisterPendingTables();
  TVODPrivilegedCatalogObject::Reset();
  FTables->Reset();
  FViews->Reset();
  FFunctions->Reset();
  FProcedures->Reset();
}

void TVODSchema::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODPrivilegedCatalogObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODSchema*>(&FromObject);
  // The base part has already been copied by now; a source that is not a schema has no lists to
  // give, so the copy ends there.
  if (From == nullptr) return;
  // Both sides are registered. A registration left pending here would later add its tables on top
  // of the assigned ones, and one left pending in From would make its list look empty.
  RegisterPendingTables();
  From->RegisterPendingTables();
  FTables->Assign(*From->FTables, CopyReferences);
  FViews->Assign(*From->FViews, CopyReferences);
  FProcedures->Assign(*From->FProcedures, CopyReferences);
  FFunctions->Assign(*From->FFunctions, CopyReferences);
}

bool TVODSchema::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODPrivilegedCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TVODSchema*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  // Without this, two schemas with the same tables would differ just because one of them had not
  // been looked at yet. The lists are then compared in turn, stopping at the first difference.
  RegisterPendingTables();
  Other->RegisterPendingTables();
  return FTables->Compare(*Other->FTables, CompareID) && FViews->Compare(*Other->FViews, CompareID) &&
         FProcedures->Compare(*Other->FProcedures, CompareID) && FFunctions->Compare(*Other->FFunctions, CompareID);
}

// The order is base, tables, views, procedures, functions, and Load reads in the same order. A
// change to one method needs the same change in the other, or the lists are read from the wrong
// place in the stream.
void TVODSchema::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODPrivilegedCatalogObject::Save(Stream, CRCOnly);
  FTables->Save(Stream, CRCOnly);
  FViews->Save(Stream, CRCOnly);
  FProcedures->Save(Stream, CRCOnly);
  FFunctions->Save(Stream, CRCOnly);
}

void TVODSchema::Load(TVODMemoryStream& Stream) {
  TVODPrivilegedCatalogObject::Load(Stream);
  FTables->Load(Stream);
  FViews->Load(Stream);
  FProcedures->Load(Stream);
  FFunctions->Load(Stream);
}

void TVODSchema::Validate() {
  TVODPrivilegedCatalogObject::Validate();
  FTables->Validate();
  FViews->Validate();
  FProcedures->Validate();
  FFunctions->Validate();
}

void TVODSchema::Decompile() {
  TVODPrivilegedCatalogObject::Decompile();
  // Pending tables are left pending: none is compiled (a catalog being
  // freed decompiles too).
  FTables->Decompile();
  FViews->Decompile();
  FProcedures->Decompile();
  FFunctions->Decompile();
}

// The schema is locked first, then the transaction tables, and only for write and transaction
// locks; other lock types stop at the schema.
void TVODSchema::Lock(TVODLockType LockType) {
  TVODPrivilegedCatalogObject::Lock(LockType);
  if (LockType != ltWrite && LockType != ltTransaction) return;
  for (int32_t i = 0; i < FTransactionTables->Count(); ++i) FTransactionTables->Table(i)->Lock(LockType);
}

// Reverses Lock: tables first, schema last. The test on the lock type has to match the one in
// Lock, and FTransactionTables must hold the same tables for both calls, or a table is unlocked
// without a lock or keeps one.
void TVODSchema::Unlock(TVODLockType LockType) {
  if (LockType == ltWrite || LockType == ltTransaction)
    for (int32_t i = 0; i < FTransactionTables->Count(); ++i) FTransactionTables->Table(i)->Unlock(LockType);
  TVODPrivilegedCatalogObject::Unlock(LockType);
}

void TVODSchema::IncTransactionLockCount() {
  TVODPrivilegedCatalogObject::IncTransactionLockCount();
  for (int32_t i = 0; i < FTransactionTables->Count(); ++i) FTransactionTables->Table(i)->IncTransactionLockCount();
}

// The tables are counted down before the schema, the mirror image of IncTransactionLockCount.
void TVODSchema::DecTransactionLockCount() {
  for (int32_t i = 0; i < FTransactionTables->Count(); ++i) FTransactionTables->Table(i)->DecTransactionLockCount();
  TVODPrivilegedCatalogObject::DecTransactionLockCount();
}

void TVODSchema::StartTransaction() {
  TVODPrivilegedCatalogObject::StartTransaction();
  for (int32_t i = 0; i < FTransactionTables->Count(); ++i) FTransactionTables->Table(i)->StartTransaction();
}

// The tables end their transaction while the schema's own is still open, as StartTransaction
// opened the schema's first.
void TVODSchema::EndTransaction() {
  for (int32_t i = 0; i < FTransactionTables->Count(); ++i) FTransactionTables->Table(i)->EndTransaction();
  TVODPrivilegedCatalogObject::EndTransaction();
}

// ----- TVODSchemas

std::unique_ptr<TVODConfigObject> TVODSchemas::CreateMember() {
  // A schema made this way has no owner; CreateOwnedMember is the variant that passes one on.
  return std::make_unique<TVODSchema>(Config(), nullptr, Catalog());
}

std::unique_ptr<TVODConfigObject> TVODSchemas::CreateOwnedMember(TVODUser* OwnerUser) {
  return std::make_unique<TVODSchema>(Config(), OwnerUser, Catalog());
}

void TVODSchemas::BuildTable(TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
  vod_info_tables::TInfoTableBuilder B(CatalogToUse, TableToUse);
  B.VarChar(u"Name", 40);
  B.Clob(u"Description");
  // The index refers to its column by text, so renaming the Name column means changing both calls.
  B.Index(u"Name");
}
