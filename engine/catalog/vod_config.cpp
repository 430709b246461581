/*
 * Builds and tears down the root of an engine configuration, and provides the services its objects
 * call back for: IDs, lock slots, administrator checks and event hooks. The constructor makes the
 * collections first, then fills in the built-in users, roles and databases, because those steps
 * add to the collections and use the slot search. Save and Load walk the collections in one fixed
 * order that forms the stream format, with the stored version deciding which sections Load
 * expects. The modified flag is shared: ID allocation and version changes raise it, while
 * construction, Save and Load end by clearing it. The last functions map lock types to regions of
 * the lock file, for the root and for the event log.
 */
#include "engine/catalog/vod_config.h"

#include "engine/catalog/config_collections.h"
#include "engine/catalog/lock_layout.h"
#include "engine/foundation/arith.h"
#include "engine/foundation/vod_exception.h"

TVODConfig::TVODConfig(const TVODConfigSettings& Settings)
    : TVODLockableConfigObject(this), FPasswordIterations(Settings.PasswordIterations) {
  FDataTypes = std::make_unique<TVODDataTypes>(this);
  FCollations = std::make_unique<TVODCollations>(this);
  FAuthorizations = std::make_unique<TVODAuthorizations>(this);
  FUsers = std::make_unique<TVODUsers>(this);
  FRoles = std::make_unique<TVODRoles>(this);
  FModules = std::make_unique<TVODModules>(this);
  FTextFilters = std::make_unique<TVODTextFilters>(this);
  FWordGenerators = std::make_unique<TVODWordGenerators>(this);
  FMigrators = std::make_unique<TVODMigrators>(this);
  FDatabases = std::make_unique<TVODDatabaseContainers>(this);
  FJobs = std::make_unique<TVODJobs>(this);
  FStores = std::make_unique<TVODStores>(this);
  // Parents are set only once all the collections exist, and before any built-in object is added
  // to them.
  TVODConfigObjects* Collections[] = {FDataTypes.get(), FCollations.get(), FAuthorizations.get(), FUsers.get(),
                                      FRoles.get(),     FModules.get(),    FTextFilters.get(),    FWordGenerators.get(),
                                      FMigrators.get(), FDatabases.get(),  FJobs.get(),           FStores.get()};
  for (TVODConfigObjects* Collection : Collections) Collection->SetParent(this);
  StoreID(1);
  // GetNextID counts on from here, so its first answer after this line is 3.
  FLastID = 2;
  CreateBuiltInObjects(Settings);
  // Creating the built-in objects may raise the flag; a freshly made root has to start out
  // unmodified.
  FModified = false;
}

TVODConfig::~TVODConfig() {
  // Stores, jobs and databases refer to users and roles; users' grants
  // refer to roles: free the referring collections first.
  FStores.reset();
  // Each reset() nulls the member pointer before deleting the collection, so code called back
  // during teardown meets null in the functions here that test for it, such as
  // RefreshAuthorizations.
  FJobs.reset();
  FDatabases.reset();
  FRoles.reset();
  FUsers.reset();
  FAuthorizations.reset();
  FMigrators.reset();
  FWordGenerators.reset();
  FTextFilters.reset();
  FModules.reset();
  FCollations.reset();
  FDataTypes.reset();
}

TVODWordGenerator* TVODConfig::DefaultWordGenerator() const {
  if (FWordGenerators == nullptr) return nullptr;
  auto* Found = dynamic_cast<TVODWordGenerator*>(FWordGenerators->FindByName(u"Default", false));
  // The name alone is not enough: a generator called Default without the system flag gives null.
  return (Found != nullptr && Found->SystemObject()) ? Found : nullptr;
}

void TVODConfig::CreateBuiltInObjects(const TVODConfigSettings& Settings) {
  CreateDefaultWordGenerator(*this);
  auto System = std::make_unique<TVODUser>(this);
  System->SetName(u"System");
  System->SetDescription(u"System User");
  System->SetSystemObject(true);
  // The slot is taken before Add, while the new user is not yet in the collection the search
  // scans. With no users present this gives slot 1; the Administrator below then finds 1 held and
  // gets 2.
  System->SetLockSlot(GetNewUserLockSlot());
  // Add takes over the object, so the root keeps only a plain pointer to a member that FUsers
  // owns.
  FSystemUser = static_cast<TVODUser*>(FUsers->Add(std::move(System)));

  auto AdminRole = std::make_unique<TVODRole>(this);
  AdminRole->SetName(u"Administrators");
  AdminRole->SetDescription(u"Administrators Role");
  AdminRole->SetSystemObject(true);
  FAdminRole = static_cast<TVODRole*>(FRoles->Add(std::move(AdminRole)));

  auto PublicRole = std::make_unique<TVODRole>(this);
  PublicRole->SetName(u"Public");
  PublicRole->SetDescription(u"Public Role");
  PublicRole->SetSystemObject(true);
  FPublicRole = static_cast<TVODRole*>(FRoles->Add(std::move(PublicRole)));

  // Unlike the System user and both roles, this user is not marked as a system object, and its
  // rights come from the role granted below.
  auto Admin = std::make_unique<TVODUser>(this);
  Admin->SetName(u"Administrator");
  Admin->SetDescription(u"Administrator User");
  Admin->SetBuiltInPassword(Settings.AdminPassword);
  Admin->SetLockSlot(GetNewUserLockSlot());
  FAdminUser = static_cast<TVODUser*>(FUsers->Add(std::move(Admin)));
  // The grant needs the grantor, the role and the user in place, which fixes the order of the
  // steps above.
  FAdminUser->GrantRole(FSystemUser, *FAdminRole);

  CreateBuiltInDatabases(*this);
}

void TVODConfig::SetVersion(Currency Value) {
  // Setting the version already held must not mark the configuration modified.
  if (Value == FVersion) return;
  FVersion = Value;
  FModified = true;
}

// ----- events

void TVODConfig::DoBeginReadCatalog(TVODConfigObject* Database) {
  if (OnBeginReadCatalog) OnBeginReadCatalog(Database);
}
void TVODConfig::DoEndReadCatalog(TVODConfigObject* Database) {
  if (OnEndReadCatalog) OnEndReadCatalog(Database);
}
void TVODConfig::DoBeginUpdateCatalog(TVODConfigObject* Database) {
  if (OnBeginUpdateCatalog) OnBeginUpdateCatalog(Database);
}
void TVODConfig::DoCancelUpdateCatalog(TVODConfigObject* Database) {
  if (OnCancelUpdateCatalog) OnCancelUpdateCatalog(Database);
}
void TVODConfig::DoEndUpdateCatalog(TVODConfigObject* Database) {
  if (OnEndUpdateCatalog) OnEndUpdateCatalog(Database);
}
void TVODConfig::DoObjectRemoved(TVODConfigObject* Object) {
  if (OnObjectRemoved) OnObjectRemoved(Object);
}
void TVODConfig::DoModuleLoad(TVODConfigObject* Module) {
  if (OnModuleLoad) OnModuleLoad(Module);
}
void TVODConfig::DoModuleLoadError(TVODConfigObject* Module, const EVODException& Error) {
  if (OnModuleLoadError) OnModuleLoadError(Module, Error);
}
void TVODConfig::DoModuleCallback(TVODConfigObject* Module, int32_t CallbackID, void* Data, int32_t& DataSize) {
  // With no hook set, DataSize keeps the value the caller passed in.
  if (OnModuleCallback) OnModuleCallback(Module, CallbackID, Data, DataSize);
}
void TVODConfig::DoModuleUnload(TVODConfigObject* Module) {
  if (OnModuleUnload) OnModuleUnload(Module);
}
std::u16string TVODConfig::GetCollationName(int32_t CollationID) const {
  // Without a hook the name comes back empty, not as an error.
  return OnGetCollationName ? OnGetCollationName(CollationID) : std::u16string();
}
std::u16string TVODConfig::GetInformationCollationName(int32_t CollationID) const {
  return OnGetInformationCollationName ? OnGetInformationCollationName(CollationID) : std::u16string();
}

// ----- services

int32_t TVODConfig::GetNextID() {
  const int32_t Result = IncrementID(FLastID, 1);
  // The counter is saved with the configuration. Unless the flag is raised, a reload could bring
  // back the older counter and the same ID would be handed out twice.
  FModified = true;
  return Result;
}

// Only finds a slot and reserves nothing: until a member holding the answer is added, another call
// gives the same one. An absent collection yields 1.
int32_t TVODConfig::LowestFreeLockSlot(TVODConfigObjects* Collection, int32_t MaxSlot,
                                       const std::function<int32_t(TVODConfigObject*)>& SlotOf) const {
  int32_t Candidate = 1;
  if (Collection != nullptr) {
    int32_t i = 0;
    while (i < Collection->Count()) {
      if (SlotOf(Collection->Objects(i)) == Candidate) {
        ++Candidate;
        // A member already passed may hold the new candidate, so the scan starts over. With slots
        // 2, 1, 4: candidate 1 matches the second member, the restart finds 2 on the first, and
        // the next pass finds no 3, so 3 is the answer. The candidate only grows, so a member
        // matches at most once and the loop ends.
        i = 0;
      } else {
        ++i;
      }
    }
    // Beyond the last slot the object's region would run into the next
    // kind's regions of the lock file.
    if (Candidate > MaxSlot) Collection->RaiseMaxCountError();
  }
  return Candidate;
}

int32_t TVODConfig::GetNewUserLockSlot() {
  return LowestFreeLockSlot(FUsers.get(), vod_lock_layout::kMaxUserLockSlot,
                            [](TVODConfigObject* Member) { return static_cast<TVODUser*>(Member)->LockSlot(); });
}

namespace {
// Jobs, stores and modules keep their slot in classes built elsewhere; they
// answer it through the lock offset of their shared type.
int32_t SlotFromOffset(TVODConfigObject* Member, int64_t (*OffsetOf)(int32_t)) {
  auto* Lockable = dynamic_cast<TVODLockableConfigObject*>(Member);
  // Slot searches start at 1, so 0 never blocks a candidate.
  if (Lockable == nullptr) return 0;
  const int64_t Offset = Lockable->GetLockOffset(ltShared);
  // Inverts the layout function, relying on regions of one kind lying kRegionSize apart: an offset
  // three regions past that of slot 0 gives slot 3.
  return static_cast<int32_t>((Offset - OffsetOf(0)) / vod_lock_layout::kRegionSize);
}
}  // namespace

int32_t TVODConfig::GetNewJobLockSlot() {
  return LowestFreeLockSlot(FJobs.get(), vod_lock_layout::kMaxJobLockSlot, [](TVODConfigObject* Member) {
    return SlotFromOffset(Member, vod_lock_layout::JobLockOffset);
  });
}

int32_t TVODConfig::GetNewStoreLockSlot() {
  return LowestFreeLockSlot(FStores.get(), vod_lock_layout::kMaxStoreLockSlot, [](TVODConfigObject* Member) {
    return SlotFromOffset(Member, vod_lock_layout::StoreLockOffset);
  });
}

int32_t TVODConfig::GetNewModuleLockSlot() {
  return LowestFreeLockSlot(FModules.get(), vod_lock_layout::kMaxModuleLockSlot, [](TVODConfigObject* Member) {
    return SlotFromOffset(Member, vod_lock_layout::ModuleLockOffset);
  });
}

bool TVODConfig::IsAdministrator(TVODUser* EffectiveUser) const {
  if (EffectiveUser == nullptr) return false;
  // The System user passes by identity, without needing a grant of the role.
  if (EffectiveUser == FSystemUser) return true;
  return FAdminRole != nullptr && EffectiveUser->HasBeenGrantedRole(*FAdminRole);
}

void TVODConfig::RefreshAuthorizations() {
  // Counted before the early return, so cached privileges are dropped even when the list cannot be
  // rebuilt because a collection is absent.
  AuthorizationsChanged();
  if (!FAuthorizations || !FUsers || !FRoles) return;
  // The Administrator is an ordinary user: once dropped (or missing from a
  // reloaded stream) the root no longer points at it.
  bool AdminPresent = false;
  for (int32_t i = 0; i < FUsers->Count(); ++i)
    if (FUsers->Objects(i) == FAdminUser) AdminPresent = true;
  if (!AdminPresent) FAdminUser = nullptr;
  // The list is rebuilt from nothing, so dropped users and roles disappear from it and none
  // appears twice.
  FAuthorizations->Clear();
  for (int32_t i = 0; i < FUsers->Count(); ++i) FAuthorizations->Add(FUsers->Objects(i));
  for (int32_t i = 0; i < FRoles->Count(); ++i) FAuthorizations->Add(FRoles->Objects(i));
}

// ----- object behaviour

int64_t TVODConfig::GetMemorySize() const {
  // The base figure already covers the base part of the object, so only the bytes this class adds
  // are counted, plus two bytes per path character: a path of 10 adds 20.
  int64_t Size = TVODLockableConfigObject::GetMemorySize() +
                 static_cast<int64_t>(sizeof(TVODConfig) - sizeof(TVODLockableConfigObject)) +
                 2 * static_cast<int64_t>(FPath.size());
  const TVODConfigObjects* Collections[] = {FUsers.get(),       FRoles.get(),          FDataTypes.get(),
                                            FCollations.get(),  FModules.get(),        FTextFilters.get(),
                                            FWordGenerators.get(), FMigrators.get(),   FAuthorizations.get(),
                                            FDatabases.get(),   FJobs.get(),           FStores.get()};
  for (const TVODConfigObjects* Collection : Collections)
    if (Collection != nullptr) Size += Collection->MemorySize();
  return Size;
}

int64_t TVODConfig::GetMemoryCount() const {
  int64_t Count = TVODLockableConfigObject::GetMemoryCount();
  const TVODConfigObjects* Collections[] = {FUsers.get(),       FRoles.get(),          FDataTypes.get(),
                                            FCollations.get(),  FModules.get(),        FTextFilters.get(),
                                            FWordGenerators.get(), FMigrators.get(),   FAuthorizations.get(),
                                            FDatabases.get(),   FJobs.get(),           FStores.get()};
  for (const TVODConfigObjects* Collection : Collections)
    if (Collection != nullptr) Count += Collection->MemoryCount();
  return Count;
}

void TVODConfig::Reset() {
  TVODLockableConfigObject::Reset();
  // Data types, collations, migrators and authorizations are left out of the reset.
  TVODConfigObjects* Collections[] = {FTextFilters.get(), FWordGenerators.get(), FUsers.get(), FRoles.get(),
                                      FDatabases.get(),   FJobs.get(),           FStores.get(), FModules.get()};
  for (TVODConfigObjects* Collection : Collections)
    if (Collection != nullptr) Collection->Reset();
}

void TVODConfig::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  // Only the root's own figures: two roots never share collections.
  TVODLockableConfigObject::Assign(FromObject, CopyReferences);
  // A source of another type contributes only what the base class copies.
  if (const auto* From = dynamic_cast<const TVODConfig*>(&FromObject)) {
    FVersion = From->FVersion;
    FLastID = From->FLastID;
  }
}

void TVODConfig::Validate() {
  TVODLockableConfigObject::Validate();
  TVODConfigObjects* Collections[] = {FUsers.get(), FRoles.get(),  FDatabases.get(),
                                      FJobs.get(),  FStores.get(), FModules.get()};
  for (TVODConfigObjects* Collection : Collections)
    if (Collection != nullptr) Collection->Validate();
}

void TVODConfig::SaveCollection(TVODConfigObjects* Collection, TVODMemoryStream& Stream, bool CRCOnly) {
  if (Collection != nullptr)
    Collection->Save(Stream, CRCOnly);
  else
    Stream.WriteInteger(0);
}

void TVODConfig::LoadCollection(TVODConfigObjects* Collection, TVODMemoryStream& Stream) {
  if (Collection != nullptr) {
    Collection->Load(Stream);
    return;
  }
  // The count must be read even here, or the next section would start at the wrong place. Members
  // cannot be skipped without a class to read them, so a positive count is refused.
  if (Stream.ReadInteger() > 0)
    RaiseMetadataError(u"The configuration holds objects of a kind this engine cannot load");
}

void TVODConfig::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  // The root writes none of the base fields: its name is the file's.
  Stream.WriteCurrency(FVersion);
  Stream.WriteInteger(FLastID);
  // Load reads the sections in this same order; a change to one needs the matching change in the
  // other. Data types, collations and authorizations are not written.
  SaveCollection(FTextFilters.get(), Stream, CRCOnly);
  SaveCollection(FWordGenerators.get(), Stream, CRCOnly);
  SaveCollection(FMigrators.get(), Stream, CRCOnly);
  SaveCollection(FUsers.get(), Stream, CRCOnly);
  SaveCollection(FRoles.get(), Stream, CRCOnly);
  SaveCollection(FDatabases.get(), Stream, CRCOnly);
  SaveCollection(FJobs.get(), Stream, CRCOnly);
  SaveCollection(FStores.get(), Stream, CRCOnly);
  SaveCollection(FModules.get(), Stream, CRCOnly);
  FModified = false;
}

void TVODConfig::Load(TVODMemoryStream& Stream) {
  const Currency StoredVersion = Stream.ReadCurrency();
  // Check before storing: a refused stream leaves the root as it was.
  CheckVersion(StoredVersion.Raw());
  // Stored before the collections load, so objects asking GetConfigVersion meanwhile get the
  // version of the stream.
  FVersion = StoredVersion;
  FLastID = Stream.ReadInteger();
  const int64_t Version = FVersion.Raw();
  LoadCollection(FTextFilters.get(), Stream);
  LoadCollection(FWordGenerators.get(), Stream);
  // A stream at kVersion102 or below has no migrators section. Reading one would consume the start
  // of the users, so it is skipped and the collection keeps what it held. Stores and modules below
  // are gated in the same way.
  if (Version > kVersion102) LoadCollection(FMigrators.get(), Stream);
  LoadCollection(FUsers.get(), Stream);
  LoadCollection(FRoles.get(), Stream);
  LoadCollection(FDatabases.get(), Stream);
  LoadCollection(FJobs.get(), Stream);
  if (Version >= kVersion200) LoadCollection(FStores.get(), Stream);
  if (Version >= kVersion204) LoadCollection(FModules.get(), Stream);
  // Loading members may raise the flag through the root, so it is cleared last.
  FModified = false;
}

int64_t TVODConfig::GetLockOffset(TVODLockType LockType) const {
  switch (LockType) {
    // Readers and writers name the same region so that they contend with each other; transactions
    // use their own.
    case ltRead:
    case ltWrite: return vod_lock_layout::kConfigReadWriteOffset;
    case ltTransaction: return vod_lock_layout::kConfigTransactionOffset;
    default: return 0;
  }
}

// Has to cover the same lock types as GetLockOffset, since the two together describe one region.
// Other types give range 0.
int64_t TVODConfig::GetLockRange(TVODLockType LockType) const {
  switch (LockType) {
    case ltRead:
    case ltWrite: return vod_lock_layout::kConfigReadWriteRange;
    case ltTransaction: return vod_lock_layout::kConfigTransactionRange;
    default: return 0;
  }
}

// Follows the root's scheme with the log's own constants: one region for reading and writing,
// another for transactions, and 0 for other types.
int64_t TVODLog::GetLockOffset(TVODLockType LockType) const {
  switch (LockType) {
    case ltRead:
    case ltWrite: return vod_lock_layout::kLogReadWriteOffset;
    case ltTransaction: return vod_lock_layout::kLogTransactionOffset;
    default: return 0;
  }
}

// Pairs with the log's GetLockOffset, so a lock type added to one needs a case in the other.
int64_t TVODLog::GetLockRange(TVODLockType LockType) const {
  switch (LockType) {
    case ltRead:
    case ltWrite: return vod_lock_layout::kLogReadWriteRange;
    case ltTransaction: return vod_lock_layout::kLogTransactionRange;
    default: return 0;
  }
}
