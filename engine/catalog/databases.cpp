/*
 * Implements a configured database: its settings, their stored form and SQL text, its lock
 * positions and its privileges. Work on references, locks and transactions is passed on to the
 * default schema of the database's catalog. Reference work opens a read or update session through
 * the owning configuration and needs a catalog with a default schema, raising an error without
 * one. Lock and transaction calls simply skip the schema when it is absent. They enter the
 * container first and the schema second, and leave in the opposite order.
 */
#include "engine/catalog/databases.h"

#include <cstdlib>

#include "engine/catalog/catalog.h"
#include "engine/catalog/lock_layout.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/commit_scope.h"
#include "engine/foundation/string_utils.h"

namespace {
// Double quotes are for identifiers. Text values such as paths and descriptions are quoted with
// single quotes in GetCreateSQL.
std::u16string QuoteName(std::u16string_view Name) { return QuoteText(Name, u'"'); }
}  // namespace

TVODDatabaseContainer::TVODDatabaseContainer(TVODConfig* OwnerConfig, TVODUser* OwnerUser)
    : TVODPrivilegedConfigObject(OwnerConfig, OwnerUser, std::make_unique<TVODDatabasePrivileges>(OwnerConfig)) {}

TVODDatabaseContainer::~TVODDatabaseContainer() = default;

// An equal value returns early, so setting the same path again does not mark the database as
// modified. The comparison is exact, and a change of letter case alone counts as a change. The
// setters below follow the same pattern.
void TVODDatabaseContainer::SetPath(std::u16string_view Value) {
  if (FPath == Value) return;
  FPath = Value;
  SetModified(true);
}
void TVODDatabaseContainer::SetInMemory(bool Value) {
  if (FInMemory == Value) return;
  FInMemory = Value;
  SetModified(true);
}
void TVODDatabaseContainer::SetEncryptedCatalog(bool Value) {
  if (FEncryptedCatalog == Value) return;
  FEncryptedCatalog = Value;
  SetModified(true);
}
void TVODDatabaseContainer::SetDefaultCollation(int32_t Value) {
  if (FDefaultCollation == Value) return;
  FDefaultCollation = Value;
  SetModified(true);
}
void TVODDatabaseContainer::SetReserved(int32_t Value) {
  if (FReserved == Value) return;
  FReserved = Value;
  SetModified(true);
}

void TVODDatabaseContainer::RaiseCatalogNotReadError() const {
  RaiseMetadataError(u"The catalog was not read properly");
  std::abort();  // the error routines above never return
}

// ----- references inside the catalog

namespace {
// Casts the four lists to their common base so that one callable can serve them all. A new kind of
// schema object that can hold references must be added here, or dependency, rename and remove
// calls will miss it.
template <typename Fn>
void ForEachSchemaList(TVODSchema& Schema, Fn Action) {
  Action(static_cast<TVODConfigObjects&>(Schema.Tables()));
  Action(static_cast<TVODConfigObjects&>(Schema.Views()));
  Action(static_cast<TVODConfigObjects&>(Schema.Procedures()));
  Action(static_cast<TVODConfigObjects&>(Schema.Functions()));
}
}  // namespace

// Collects dependencies from the catalog inside a read session. The guard is created after the
// begin call, so a begin that throws is not followed by an end, while an error in the work below
// still closes the session. Without an owning configuration no session calls are made.
void TVODDatabaseContainer::AddDependency(TVODConfigObject* ReferencedObject) {
  TVODPrivilegedConfigObject::AddDependency(ReferencedObject);
  TVODConfig* Owner = Config();
  if (Owner != nullptr) Owner->DoBeginReadCatalog(this);
  TVODCommitScope Read([&] {
    if (Owner != nullptr) Owner->DoEndReadCatalog(this);
  });
  // Checked inside the session and under the guard, so raising the error also ends the read.
  if (FCatalog == nullptr || FCatalog->DefaultSchema() == nullptr) RaiseCatalogNotReadError();
  ForEachSchemaList(*FCatalog->DefaultSchema(),
                    [ReferencedObject](TVODConfigObjects& List) { List.AddDependency(ReferencedObject); });
  // Disarms the guard before the normal end. Otherwise an end that throws would be called a second
  // time while the error unwinds.
  Read.Commit();
  if (Owner != nullptr) Owner->DoEndReadCatalog(this);
}

// Runs Action on each list inside an update session. It differs from the read path in how it
// fails: an error during the work cancels the session and does not end it.
template <typename Fn>
void TVODDatabaseContainer::UpdateCatalog(Fn Action) {
  TVODConfig* Owner = Config();
  if (Owner != nullptr) Owner->DoBeginUpdateCatalog(this);
  TVODCommitScope Update([&] {
    if (Owner != nullptr) Owner->DoCancelUpdateCatalog(this);
  });
  if (FCatalog == nullptr || FCatalog->DefaultSchema() == nullptr) RaiseCatalogNotReadError();
  ForEachSchemaList(*FCatalog->DefaultSchema(), Action);
  // The session's end step closes what its begin opened whether or not the
  // end succeeds, so a failed end must not be cancelled on top of it.
  Update.Commit();
  if (Owner != nullptr) Owner->DoEndUpdateCatalog(this);
}

// Renames the container's own references first, then those in the catalog. The base call happens
// before the update session opens, so it is not part of that session.
void TVODDatabaseContainer::RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) {
  TVODPrivilegedConfigObject::RenameReference(ReferencedObject, NewName);
  UpdateCatalog([&](TVODConfigObjects& List) { List.RenameReference(ReferencedObject, NewName); });
}

void TVODDatabaseContainer::RemoveReference(TVODConfigObject* ReferencedObject) {
  TVODPrivilegedConfigObject::RemoveReference(ReferencedObject);
  UpdateCatalog([&](TVODConfigObjects& List) { List.RemoveReference(ReferencedObject); });
}

// ----- object behaviour

int64_t TVODDatabaseContainer::GetMemorySize() const {
  // Counts two bytes for each UTF-16 unit of the path, so a path of 10 units adds 20 bytes.
  int64_t Size = TVODPrivilegedConfigObject::GetMemorySize() + 2 * static_cast<int64_t>(FPath.size());
  if (FCatalog != nullptr) Size += FCatalog->MemorySize();
  return Size;
}

int64_t TVODDatabaseContainer::GetMemoryCount() const {
  int64_t Count = TVODPrivilegedConfigObject::GetMemoryCount();
  if (FCatalog != nullptr) Count += FCatalog->MemoryCount();
  return Count;
}

// Copies the settings but not the catalog. A source of another type gives a null cast, and then
// only the base part is copied. Using the setters means that these five fields raise the modified
// flag only where the values differ.
void TVODDatabaseContainer::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODPrivilegedConfigObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODDatabaseContainer*>(&FromObject);
  if (From == nullptr) return;
  SetPath(From->FPath);
  SetInMemory(From->FInMemory);
  SetEncryptedCatalog(From->FEncryptedCatalog);
  SetReserved(From->FReserved);
  SetDefaultCollation(From->FDefaultCollation);
}

// The order of these writes is the stored format and must match the reads in Load. CRCOnly reaches
// the base call only, so these five values are written in both modes and a change to one of them
// also changes the checksummed data.
void TVODDatabaseContainer::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODPrivilegedConfigObject::Save(Stream, CRCOnly);
  Stream.WriteString(FPath);
  Stream.WriteBoolean(FInMemory);
  Stream.WriteBoolean(FEncryptedCatalog);
  Stream.WriteInteger(FReserved);
  Stream.WriteInteger(FDefaultCollation);
}

// Assigns the fields directly and not through the setters, so reading these values does not mark
// the database as modified.
void TVODDatabaseContainer::Load(TVODMemoryStream& Stream) {
  TVODPrivilegedConfigObject::Load(Stream);
  Stream.ReadString(FPath);
  FInMemory = Stream.ReadBoolean();
  // Version 10600 and earlier have no such flag in the stream. It must be left unread there,
  // because reading it would shift every later field. Version 10601 reads it, while 10600 gets
  // false.
  FEncryptedCatalog = ConfigVersion() > 10600 ? Stream.ReadBoolean() : false;
  FReserved = Stream.ReadInteger();
  // Streams older than kVersion204 end without a collation, so the default becomes 0 and nothing
  // is read.
  FDefaultCollation = ConfigVersion() >= kVersion204 ? Stream.ReadInteger() : 0;
}

// Restricted keeps the PATH clause but puts an empty string in place of the real path. It has no
// effect on an in-memory database, which has no path clause.
std::u16string TVODDatabaseContainer::GetCreateSQL(bool, bool, bool Restricted) {
  std::u16string Result = u"CREATE DATABASE " + QuoteName(Name()) + kSQLLineBreak;
  if (FInMemory)
    Result += u"IN MEMORY";
  else
    Result += u"PATH " + QuoteText(Restricted ? std::u16string() : FPath, u'\'');
  Result += kSQLLineBreak;
  Result += FEncryptedCatalog ? u"ENCRYPTED CATALOG" : u"UNENCRYPTED CATALOG";
  // Tested after trimming, so a description that trims to nothing produces no clause. Attributes
  // are handled the same way.
  const std::u16string Description = TrimSQLText(this->Description());
  if (!Description.empty()) Result += kSQLLineBreak + (u"DESCRIPTION " + QuoteText(Description, u'\''));
  const std::u16string Attributes = TrimSQLText(this->Attributes());
  if (!Attributes.empty()) Result += kSQLLineBreak + (u"ATTRIBUTES " + QuoteText(Attributes, u'\''));
  return Result;
}

std::u16string TVODDatabaseContainer::GetDropSQL(bool, bool) { return u"DROP DATABASE " + QuoteName(Name()); }

// Shared and exclusive locks use the same offset so that they meet on the same bytes and can
// conflict. Read and write locks share another one. Any other type gets 0.
int64_t TVODDatabaseContainer::GetLockOffset(TVODLockType LockType) const {
  switch (LockType) {
    case ltShared:
    case ltExclusive: return vod_lock_layout::kDatabaseSharedOffset;
    case ltRead:
    case ltWrite: return vod_lock_layout::kDatabaseReadWriteOffset;
    case ltTransaction: return vod_lock_layout::kDatabaseTransactionOffset;
    default: return 0;
  }
}

// The cases must stay grouped as in GetLockOffset, since an offset and a range are only meaningful
// as a pair.
int64_t TVODDatabaseContainer::GetLockRange(TVODLockType LockType) const {
  switch (LockType) {
    case ltShared:
    case ltExclusive: return vod_lock_layout::kDatabaseSharedRange;
    case ltRead:
    case ltWrite: return vod_lock_layout::kDatabaseReadWriteRange;
    case ltTransaction: return vod_lock_layout::kDatabaseTransactionRange;
    default: return 0;
  }
}

namespace {
// Gives null when either the catalog or its default schema is missing, which lets the callers
// below skip the schema with one test.
TVODSchema* SchemaOf(TVODCatalog* Catalog) { return Catalog != nullptr ? Catalog->DefaultSchema() : nullptr; }
}  // namespace

// The container is locked before the schema. If the container's lock throws, the schema is never
// touched.
void TVODDatabaseContainer::Lock(TVODLockType LockType) {
  TVODPrivilegedConfigObject::Lock(LockType);
  if (TVODSchema* Schema = SchemaOf(FCatalog)) Schema->Lock(LockType);
}

// Releases in reverse order, so the container's lock still covers the schema while the schema is
// being unlocked.
void TVODDatabaseContainer::Unlock(TVODLockType LockType) {
  if (TVODSchema* Schema = SchemaOf(FCatalog)) Schema->Unlock(LockType);
  TVODPrivilegedConfigObject::Unlock(LockType);
}

void TVODDatabaseContainer::IncTransactionLockCount() {
  TVODPrivilegedConfigObject::IncTransactionLockCount();
  if (TVODSchema* Schema = SchemaOf(FCatalog)) Schema->IncTransactionLockCount();
}

void TVODDatabaseContainer::DecTransactionLockCount() {
  if (TVODSchema* Schema = SchemaOf(FCatalog)) Schema->DecTransactionLockCount();
  TVODPrivilegedConfigObject::DecTransactionLockCount();
}

void TVODDatabaseContainer::StartTransaction() {
  TVODPrivilegedConfigObject::StartTransaction();
  if (TVODSchema* Schema = SchemaOf(FCatalog)) Schema->StartTransaction();
}

// The schema ends its transaction before the container does, mirroring StartTransaction.
void TVODDatabaseContainer::EndTransaction() {
  if (TVODSchema* Schema = SchemaOf(FCatalog)) Schema->EndTransaction();
  TVODPrivilegedConfigObject::EndTransaction();
}

// Grants the listed privileges one by one, so a newly added database privilege must be put in this
// list to be included.
void TVODDatabaseContainer::GrantAllPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) {
  for (int32_t Number : {kPrivilegeSelect, kPrivilegeCreate, kPrivilegeAlter, kPrivilegeDrop, kPrivilegeMaintain,
                         kPrivilegeBackup, kPrivilegeRestore})
    GrantPrivilege(EffectiveUser, GrantTo, Number);
}

void TVODDatabaseContainer::GrantRestrictedPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) {
  GrantPrivilege(EffectiveUser, GrantTo, kPrivilegeSelect);
}

// ============================================================ collection

std::unique_ptr<TVODConfigObject> TVODDatabaseContainers::CreateMember() {
  return std::make_unique<TVODDatabaseContainer>(Config());
}

std::unique_ptr<TVODConfigObject> TVODDatabaseContainers::CreateOwnedMember(TVODUser* OwnerUser) {
  // Builds the same type as CreateMember but passes on the owning user, which CreateMember leaves
  // at its default.
  return std::make_unique<TVODDatabaseContainer>(Config(), OwnerUser);
}

// Finds the catalog of the database named Configuration. The result is null without a
// configuration, a database list or a matching entry, and can also be null when the entry has no
// catalog, so callers must test it.
TVODCatalog* ConfigDatabaseCatalog(TVODConfig* Config) {
  if (Config == nullptr || Config->Databases() == nullptr) return nullptr;
  auto* Database = dynamic_cast<TVODDatabaseContainer*>(Config->Databases()->FindByName(u"Configuration", false));
  return Database != nullptr ? Database->Catalog() : nullptr;
}
