/*
 * Keeps the owner and the granted privileges of catalog objects and answers what a user may do
 * with them. Owners, grantees and granters are stored by name; the matching pointers are looked up
 * on first use and dropped when they may no longer fit. EffectivePrivileges walks the grants and
 * caches the resulting bit set for one user, and the methods here that change grants or owner
 * clear that cache. When a user or role is renamed or dropped, the object adjusts its owner name
 * and passes the change on to its grants. The collections add a visibility check on top of the
 * inherited searches.
 */
#include "engine/catalog/privileges.h"

#include "engine/catalog/users.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/string_utils.h"

namespace {

bool IsAuthorization(TVODConfigObject* Object) { return dynamic_cast<TVODAuthorization*>(Object) != nullptr; }

}  // namespace

// ======================================================== TVODPrivilege

void TVODPrivilege::SetNumber(int32_t Value) {
  // Setting the same number again must not mark the configuration as modified.
  if (Value == FNumber) return;
  FNumber = Value;
  SetModified(true);
}

TVODAuthorization* TVODPrivilege::GrantedTo() {
  // A failed lookup leaves the pointer null, so the next call tries again. The cast relies on
  // Authorizations() holding nothing but users and roles.
  if (FGrantedTo == nullptr && Config() != nullptr)
    FGrantedTo = static_cast<TVODAuthorization*>(Config()->Authorizations().FindByName(FGrantedToName, false));
  return FGrantedTo;
}

void TVODPrivilege::SetGrantedTo(TVODAuthorization* Value) {
  FGrantedTo = Value;
  const std::u16string NewName = Value != nullptr ? Value->Name() : std::u16string();
  // The comparison is exact, so a change of letter case alone is stored and counts as a
  // modification, although Compare ignores case. A null Value empties the name.
  if (NewName != FGrantedToName) {
    FGrantedToName = NewName;
    SetModified(true);
  }
}

TVODUser* TVODPrivilege::GrantedBy() {
  if (FGrantedBy == nullptr && Config() != nullptr) {
    FGrantedBy = static_cast<TVODUser*>(Config()->Users().FindByName(FGrantedByName, false));
    // Only the pointer falls back to System; FGrantedByName keeps the unresolved name, and that
    // name is what Save writes.
    if (FGrantedBy == nullptr) FGrantedBy = Config()->SystemUser();
  }
  return FGrantedBy;
}

void TVODPrivilege::SetGrantedBy(TVODUser* Value) {
  FGrantedBy = Value;
  const std::u16string NewName = Value != nullptr ? Value->Name() : std::u16string();
  if (NewName != FGrantedByName) {
    FGrantedByName = NewName;
    SetModified(true);
  }
}

// The direct parent is the TVODPrivileges list, and the list's parent is the object the grant
// applies to.
TVODConfigObject* TVODPrivilege::Holder() const { return Parent() != nullptr ? Parent()->Parent() : nullptr; }

void TVODPrivilege::ResetDependencies() {
  TVODConfigObject::ResetDependencies();
  // The names stay, so GrantedTo and GrantedBy can look the objects up again.
  FGrantedTo = nullptr;
  FGrantedBy = nullptr;
}

void TVODPrivilege::AddDependency(TVODConfigObject* ReferencedObject) {
  if (!IsAuthorization(ReferencedObject)) return;
  // The dependency is recorded for the object holding the grant, not for the grant itself. A grant
  // not yet attached to a holder records none.
  TVODConfigObject* Object = Holder();
  if (Object == nullptr) return;
  const std::u16string Name = ReferencedObject->Name();
  if (SameTextIgnoreCase(FGrantedToName, Name) || SameTextIgnoreCase(FGrantedByName, Name))
    ReferencedObject->Dependencies().Add(Object);
}

void TVODPrivilege::RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) {
  if (!IsAuthorization(ReferencedObject)) return;
  // Matching uses the name the authorization still has, so this must run before the authorization
  // itself takes NewName.
  const std::u16string Name = ReferencedObject->Name();
  if (SameTextIgnoreCase(FGrantedToName, Name)) {
    FGrantedToName = NewName;
    SetModified(true);
  }
  if (SameTextIgnoreCase(FGrantedByName, Name)) {
    FGrantedByName = NewName;
    SetModified(true);
  }
}

void TVODPrivilege::RemoveReference(TVODConfigObject* ReferencedObject) {
  // Grants to the dropped authorization are removed by the object holding
  // them; here only the granter falls back to System.
  if (dynamic_cast<TVODUser*>(ReferencedObject) == nullptr) return;
  // Without a configuration there is no System user, and SetGrantedBy(nullptr) then empties the
  // granter's name.
  if (SameTextIgnoreCase(FGrantedByName, ReferencedObject->Name()))
    SetGrantedBy(Config() != nullptr ? Config()->SystemUser() : nullptr);
}

int64_t TVODPrivilege::GetMemorySize() const {
  // The size difference adds just the fields this class declares, as the base call accounts for
  // its own part. Names count two bytes per UTF-16 unit: lengths 5 and 6 add 22 bytes.
  return TVODConfigObject::GetMemorySize() + static_cast<int64_t>(sizeof(TVODPrivilege) - sizeof(TVODConfigObject)) +
         2 * static_cast<int64_t>(FGrantedToName.size() + FGrantedByName.size());
}

void TVODPrivilege::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODConfigObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODPrivilege*>(&FromObject);
  // An object of another type hands over its base part alone.
  if (From == nullptr) return;
  FNumber = From->FNumber;
  FGrantedToName = From->FGrantedToName;
  FGrantedByName = From->FGrantedByName;
  // The source may belong to another configuration, so its pointers are not taken over; the copied
  // names are resolved again in this one.
  FGrantedTo = nullptr;
  FGrantedBy = nullptr;
}

bool TVODPrivilege::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODConfigObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TVODPrivilege*>(&ObjectToCompare);
  return Other != nullptr && FNumber == Other->FNumber && SameTextIgnoreCase(FGrantedToName, Other->FGrantedToName) &&
         SameTextIgnoreCase(FGrantedByName, Other->FGrantedByName);
}

void TVODPrivilege::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODConfigObject::Save(Stream, CRCOnly);
  // Load reads these three values in the same order; a change here needs the same change there.
  Stream.WriteInteger(FNumber);
  Stream.WriteString(FGrantedToName);
  Stream.WriteString(FGrantedByName);
}

void TVODPrivilege::Load(TVODMemoryStream& Stream) {
  TVODConfigObject::Load(Stream);
  FNumber = Stream.ReadInteger();
  Stream.ReadString(FGrantedToName);
  Stream.ReadString(FGrantedByName);
  FGrantedTo = nullptr;
  FGrantedBy = nullptr;
}

// ======================================================= TVODPrivileges

bool TVODPrivileges::GetModified() const { return Parent() != nullptr ? Parent()->Modified() : false; }

void TVODPrivileges::SetModified(bool) {
  if (Parent() != nullptr) Parent()->SetModified(true);
}

std::unique_ptr<TVODConfigObject> TVODPrivileges::CreateMember() { return std::make_unique<TVODPrivilege>(Config()); }

// The granter is left out, so the same privilege given to the same grantee by two different users
// is a duplicate.
bool TVODPrivileges::IsDuplicate(const TVODConfigObject& FirstObject, const TVODConfigObject& SecondObject) const {
  const auto* First = dynamic_cast<const TVODPrivilege*>(&FirstObject);
  const auto* Second = dynamic_cast<const TVODPrivilege*>(&SecondObject);
  return First != nullptr && Second != nullptr && First->Number() == Second->Number() &&
         SameTextIgnoreCase(First->GrantedToName(), Second->GrantedToName());
}

// =========================================== TVODPrivilegedConfigObject

TVODPrivilegedConfigObject::TVODPrivilegedConfigObject(TVODConfig* OwnerConfig, TVODUser* OwnerUser)
    : TVODPrivilegedConfigObject(OwnerConfig, OwnerUser, std::make_unique<TVODPrivileges>(OwnerConfig)) {}

TVODPrivilegedConfigObject::TVODPrivilegedConfigObject(TVODConfig* OwnerConfig, TVODUser* OwnerUser,
                                                       std::unique_ptr<TVODPrivileges> PrivilegeList)
    : TVODLockableConfigObject(OwnerConfig), FPrivileges(std::move(PrivilegeList)) {
  // The grants reach this object through the list's parent, both for Holder() and for passing on
  // modifications.
  FPrivileges->SetParent(this);
  if (OwnerUser != nullptr) {
    FOwner = OwnerUser;
    FOwnerName = OwnerUser->Name();
  } else {
    // Only the name is set; Owner() finds the pointer on first use. Without a configuration or a
    // System user the name stays empty.
    FOwnerName = SystemUserName();
  }
}

TVODPrivilegedConfigObject::~TVODPrivilegedConfigObject() = default;

std::u16string TVODPrivilegedConfigObject::SystemUserName() const {
  if (Config() != nullptr && Config()->SystemUser() != nullptr) return Config()->SystemUser()->Name();
  return {};
}

uint64_t TVODPrivilegedConfigObject::AuthorizationGeneration() const {
  // Without a configuration the generation is constantly 0, so the cached privileges then depend
  // on the user and the flag alone.
  return Config() != nullptr ? Config()->AuthorizationGeneration() : 0;
}

// Tries the cached pointer, then the name, then the ID. Without a configuration nothing can be
// looked up and the null pointer is returned.
TVODUser* TVODPrivilegedConfigObject::Owner() {
  if (FOwner != nullptr || Config() == nullptr) return FOwner;
  if (!FOwnerName.empty()) {
    FOwner = static_cast<TVODUser*>(Config()->Users().FindByName(FOwnerName, false));
    if (FOwner == nullptr) {
      FOwner = Config()->SystemUser();
      // Unlike a grant's granter, the stored owner name is replaced as well, so a later Save
      // writes the System user's name.
      if (FOwner != nullptr) FOwnerName = FOwner->Name();
    }
  } else {
    // An empty name means that just the ID is known, as after loading an older stream. The search
    // is asked to raise for an unknown ID, because the next line uses the result without a null
    // test.
    FOwner = static_cast<TVODUser*>(Config()->Users().FindByID(FOwnerID, true));
    FOwnerName = FOwner->Name();
  }
  return FOwner;
}

void TVODPrivilegedConfigObject::SetOwner(TVODUser* Value) {
  FOwner = Value;
  if (Value != nullptr && Value->Name() != FOwnerName) FOwnerName = Value->Name();
  // Ownership itself gives no privilege: EffectivePrivileges looks at grants alone. A new owner
  // gets its rights from a call such as GrantOwnerPrivileges.
  FEffectivePrivilegesSet = false;
  SetModified(true);
}

void TVODPrivilegedConfigObject::GrantPrivilege(TVODUser* EffectiveUser, TVODAuthorization* GrantTo,
                                                int32_t PrivilegeToGrant) {
  if (GrantTo == nullptr) return;
  // "All" names the whole set; it is never stored as a grant of its own.
  if (PrivilegeToGrant == kPrivilegeAll) {
    GrantAllPrivileges(EffectiveUser, GrantTo);
    return;
  }
  for (int32_t i = 0; i < FPrivileges->Count(); ++i) {
    TVODPrivilege* Grant = FPrivileges->Privilege(i);
    // Repeating a grant changes nothing, and the first granter stays recorded.
    if (Grant->Number() == PrivilegeToGrant && SameTextIgnoreCase(Grant->GrantedToName(), GrantTo->Name())) return;
  }
  std::unique_ptr<TVODConfigObject> NewGrant = FPrivileges->GetNewObject();
  auto* Grant = static_cast<TVODPrivilege*>(NewGrant.get());
  // The grant is filled in before Add takes ownership of it, so it enters the list with its number
  // and names in place.
  Grant->SetNumber(PrivilegeToGrant);
  Grant->SetGrantedTo(GrantTo);
  Grant->SetGrantedBy(EffectiveUser);
  FPrivileges->Add(std::move(NewGrant));
  FEffectivePrivilegesSet = false;
}

void TVODPrivilegedConfigObject::GrantAllPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) {
  // The loop needs the privilege numbers to be consecutive and kPrivilegeAll to lie outside them;
  // otherwise GrantPrivilege would call back here without end.
  for (int32_t Number = kPrivilegeSelect; Number <= kPrivilegeExecute; ++Number)
    GrantPrivilege(EffectiveUser, GrantTo, Number);
}

// Covers the shorter run up to kPrivilegeDelete, which the public role gets on objects by default
// and the administrator role on system objects.
void TVODPrivilegedConfigObject::GrantRestrictedPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) {
  for (int32_t Number = kPrivilegeSelect; Number <= kPrivilegeDelete; ++Number)
    GrantPrivilege(EffectiveUser, GrantTo, Number);
}

void TVODPrivilegedConfigObject::RevokePrivilege(TVODAuthorization* WasGrantedTo, int32_t PrivilegeToRevoke) {
  if (WasGrantedTo == nullptr) return;
  if (PrivilegeToRevoke == kPrivilegeAll) {
    RevokeAllPrivileges(WasGrantedTo);
    return;
  }
  for (int32_t i = 0; i < FPrivileges->Count(); ++i) {
    TVODPrivilege* Grant = FPrivileges->Privilege(i);
    if (Grant->Number() == PrivilegeToRevoke && SameTextIgnoreCase(Grant->GrantedToName(), WasGrantedTo->Name())) {
      FPrivileges->Delete(i);
      // GrantPrivilege keeps one grant for each number and grantee, so the first match ends the
      // search. Stopping also avoids going on with an index that Delete has shifted.
      break;
    }
  }
  FEffectivePrivilegesSet = false;
}

void TVODPrivilegedConfigObject::RevokeAllPrivileges(TVODAuthorization* WasGrantedTo) {
  // As in GrantAllPrivileges, kPrivilegeAll must lie outside this range, since RevokePrivilege
  // sends it back here.
  for (int32_t Number = kPrivilegeSelect; Number <= kPrivilegeExecute; ++Number)
    RevokePrivilege(WasGrantedTo, Number);
}

void TVODPrivilegedConfigObject::GrantDefaultPrivileges() {
  if (Config() == nullptr) return;
  TVODUser* System = Config()->SystemUser();
  // On a system object System gets everything and the administrator role the restricted set; on
  // others the administrator role and the owner get everything. The public role gets the
  // restricted set in both cases.
  if (SystemObject()) {
    GrantAllPrivileges(System, System);
    GrantRestrictedPrivileges(System, Config()->AdminRole());
  } else {
    // When System is the owner, the owner's grant below covers it.
    if (Owner() != System) GrantAllPrivileges(System, System);
    GrantAllPrivileges(System, Config()->AdminRole());
    GrantAllPrivileges(System, Owner());
  }
  GrantRestrictedPrivileges(System, Config()->PublicRole());
}

void TVODPrivilegedConfigObject::GrantOwnerPrivileges() {
  if (Config() == nullptr) return;
  GrantAllPrivileges(Config()->SystemUser(), Owner());
}

// Collects the privileges granted to the user directly and through roles. Grants of number 0 to
// the user and number 2 to one of its roles give bits 0 and 2, that is 5. A null user holds
// nothing.
int32_t TVODPrivilegedConfigObject::EffectivePrivileges(TVODUser* EffectiveUser) {
  if (EffectiveUser == nullptr) return 0;
  const uint64_t Generation = AuthorizationGeneration();
  // One result is kept, for the last user asked about. Another user, a new generation or a cleared
  // flag leads to a fresh walk.
  if (FEffectivePrivilegesSet && FEffectiveUserID == EffectiveUser->ID() && FEffectiveGeneration == Generation)
    return FEffectivePrivileges;
  int32_t Set = 0;
  for (int32_t i = 0; i < FPrivileges->Count(); ++i) {
    TVODPrivilege* Grant = FPrivileges->Privilege(i);
    TVODAuthorization* Grantee = Grant->GrantedTo();
    // Numbers above 30 would touch the sign bit of the set or lie outside it. A grant whose
    // grantee cannot be found gives nothing.
    if (Grantee == nullptr || Grant->Number() < 0 || Grant->Number() > 30) continue;
    bool Counts = false;
    // Users are matched by ID rather than by pointer, so two objects standing for the same user
    // count as equal.
    if (auto* User = dynamic_cast<TVODUser*>(Grantee))
      Counts = User->ID() == EffectiveUser->ID();
    else if (auto* Role = dynamic_cast<TVODRole*>(Grantee))
      Counts = EffectiveUser->HasBeenGrantedRole(*Role);
    if (Counts) IncludeBit(Set, Grant->Number());
  }
  FEffectiveUserID = EffectiveUser->ID();
  FEffectivePrivileges = Set;
  FEffectiveGeneration = Generation;
  FEffectivePrivilegesSet = true;
  return Set;
}

bool TVODPrivilegedConfigObject::CheckPrivilege(TVODUser* EffectiveUser, int32_t PrivilegeToCheck) {
  // The same range as in EffectivePrivileges, which keeps the bit test within the set.
  if (PrivilegeToCheck < 0 || PrivilegeToCheck > 30) return false;
  return IsBitSet(EffectivePrivileges(EffectiveUser), PrivilegeToCheck);
}

bool TVODPrivilegedConfigObject::ObjectVisible(TVODUser* EffectiveUser) {
  // Creation comes first, so that grants added by an override of CreateDynamically count in the
  // set read next.
  CheckDynamicCreation();
  const int32_t Set = EffectivePrivileges(EffectiveUser);
  return IsBitSet(Set, kPrivilegeSelect) || IsBitSet(Set, kPrivilegeExecute);
}

void TVODPrivilegedConfigObject::CheckDynamicCreation() {
  // CreateDynamically has to set FDynamicallyCreated, as the base version does; an override that
  // leaves it unset would run again on each check.
  if (FDynamicCreation && !FDynamicallyCreated) CreateDynamically();
}

// Hands the object to System but leaves the grants as they are; RemoveReference is the one that
// also deletes the former owner's grants.
void TVODPrivilegedConfigObject::RemoveOwner(TVODUser* OwnerToRemove) {
  if (OwnerToRemove == nullptr || !SameTextIgnoreCase(FOwnerName, OwnerToRemove->Name())) return;
  FOwner = Config() != nullptr ? Config()->SystemUser() : nullptr;
  FOwnerName = SystemUserName();
  FEffectivePrivilegesSet = false;
  SetModified(true);
}

void TVODPrivilegedConfigObject::UpdateOwner(TVODUser* OwnerToUpdate, const std::u16string& NewName) {
  if (OwnerToUpdate == nullptr || !SameTextIgnoreCase(FOwnerName, OwnerToUpdate->Name())) return;
  FOwnerName = NewName;
  // Drops the owner pointer, so the next Owner() searches for NewName. If that happens before the
  // user itself has been renamed, the search fails and ownership passes to System.
  ResetDependencies();
  SetModified(true);
}

void TVODPrivilegedConfigObject::SetSystemObject(bool Value) {
  TVODLockableConfigObject::SetSystemObject(Value);
  // The grant list is kept in step with its object; the two setters below do the same for the
  // temporary flags.
  FPrivileges->SetSystemObject(Value);
}

void TVODPrivilegedConfigObject::SetTemporary(bool Value) {
  TVODLockableConfigObject::SetTemporary(Value);
  FPrivileges->SetTemporary(Value);
}

void TVODPrivilegedConfigObject::SetTemporaryForSession(bool Value) {
  TVODLockableConfigObject::SetTemporaryForSession(Value);
  FPrivileges->SetTemporaryForSession(Value);
}

void TVODPrivilegedConfigObject::ResetDependencies() {
  TVODLockableConfigObject::ResetDependencies();
  FEffectivePrivilegesSet = false;
  // FOwnerName stays and lets Owner() find the user again.
  FOwner = nullptr;
}

void TVODPrivilegedConfigObject::AddDependency(TVODConfigObject* ReferencedObject) {
  if (!IsAuthorization(ReferencedObject)) return;
  // An owned object depends on its owner even if the owner holds no grant on it.
  if (SameTextIgnoreCase(FOwnerName, ReferencedObject->Name())) ReferencedObject->Dependencies().Add(this);
  FPrivileges->AddDependency(ReferencedObject);
}

void TVODPrivilegedConfigObject::RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) {
  if (!IsAuthorization(ReferencedObject)) return;
  if (SameTextIgnoreCase(FOwnerName, ReferencedObject->Name())) {
    // The owner pointer can stay, because the user object is the same under its new name.
    FOwnerName = NewName;
    SetModified(true);
  }
  FPrivileges->RenameReference(ReferencedObject, NewName);
  FEffectivePrivilegesSet = false;
}

void TVODPrivilegedConfigObject::RemoveReference(TVODConfigObject* ReferencedObject) {
  if (!IsAuthorization(ReferencedObject)) return;
  const std::u16string Name = ReferencedObject->Name();
  if (SameTextIgnoreCase(FOwnerName, Name)) {
    FOwnerName = SystemUserName();
    // Owner() then looks System up by the name just stored, and the dropped user is no longer
    // pointed to.
    FOwner = nullptr;
    SetModified(true);
  }
  // Runs backwards because Delete moves later grants down: after deleting index 1 of three, index
  // 0 is still the next one to look at.
  for (int32_t i = FPrivileges->Count() - 1; i >= 0; --i) {
    TVODPrivilege* Grant = FPrivileges->Privilege(i);
    // Grants made to the dropped authorization disappear; grants it made to others remain and get
    // System as granter.
    if (SameTextIgnoreCase(Grant->GrantedToName(), Name))
      FPrivileges->Delete(i);
    else
      Grant->RemoveReference(ReferencedObject);
  }
  FEffectivePrivilegesSet = false;
}

int64_t TVODPrivilegedConfigObject::GetMemorySize() const {
  // The grant list is a separate allocation, so its size is added to that of the object's own
  // fields and the owner's name.
  return TVODLockableConfigObject::GetMemorySize() +
         static_cast<int64_t>(sizeof(TVODPrivilegedConfigObject) - sizeof(TVODLockableConfigObject)) +
         2 * static_cast<int64_t>(FOwnerName.size()) + FPrivileges->MemorySize();
}

int64_t TVODPrivilegedConfigObject::GetMemoryCount() const {
  return TVODLockableConfigObject::GetMemoryCount() + FPrivileges->MemoryCount();
}

void TVODPrivilegedConfigObject::Reset() {
  TVODLockableConfigObject::Reset();
  FPrivileges->Reset();
}

void TVODPrivilegedConfigObject::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODLockableConfigObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODPrivilegedConfigObject*>(&FromObject);
  if (From == nullptr) return;
  FOwnerName = From->FOwnerName;
  // The owner is resolved again by name, in this object's own configuration rather than the
  // source's.
  FOwner = nullptr;
  FPrivileges->Assign(*From->FPrivileges, CopyReferences);
  FEffectivePrivilegesSet = false;
}

void TVODPrivilegedConfigObject::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODLockableConfigObject::Save(Stream, CRCOnly);
  // Owner and grants stay out of the checksum, so changing them does not alter it.
  if (CRCOnly) return;
  if (ConfigVersion() >= kVersion200) {
    if (FOwnerName.empty() && Owner() != nullptr) FOwnerName = Owner()->Name();
    Stream.WriteString(FOwnerName);
  } else {
    TVODUser* Resolved = Owner();
    // Formats before kVersion200 store the owner's ID. FOwnerID, the last one loaded, is written
    // when no owner can be resolved.
    Stream.WriteInteger(Resolved != nullptr ? Resolved->ID() : FOwnerID);
  }
  FPrivileges->Save(Stream, CRCOnly);
}

void TVODPrivilegedConfigObject::Load(TVODMemoryStream& Stream) {
  TVODLockableConfigObject::Load(Stream);
  FOwner = nullptr;
  // Must mirror the version test in Save, or the grants that follow would be read from the wrong
  // position.
  if (ConfigVersion() >= kVersion200) {
    Stream.ReadString(FOwnerName);
  } else {
    FOwnerID = Stream.ReadInteger();
    FOwnerName.clear();
    // Called for its effect: it turns the ID into FOwnerName, which the reference methods compare.
    // The users must therefore be loaded before the objects they own.
    Owner();
  }
  FPrivileges->Load(Stream);
  FEffectivePrivilegesSet = false;
}

void TVODPrivilegedConfigObject::Validate() {
  TVODLockableConfigObject::Validate();
  FPrivileges->Validate();
}

// ========================================== TVODPrivilegedConfigObjects

std::unique_ptr<TVODConfigObject> TVODPrivilegedConfigObjects::CreateOwnedMember(TVODUser* OwnerUser) {
  (void)OwnerUser;
  // By default members take no owner; a collection whose members need one overrides this method,
  // and GetNewObject then uses the override.
  return CreateMember();
}

std::unique_ptr<TVODConfigObject> TVODPrivilegedConfigObjects::GetNewObject(TVODUser* OwnerUser) {
  std::unique_ptr<TVODConfigObject> Member = CreateOwnedMember(OwnerUser);
  if (!Member) return nullptr;
  // The member takes its parent and flags from the collection but is not added to it; the caller
  // owns it until then.
  Member->SetParent(this);
  Member->SetSystemObject(SystemObject());
  Member->SetTemporary(Temporary());
  Member->SetTemporaryForSession(TemporaryForSession());
  return Member;
}

TVODPrivilegedConfigObject* TVODPrivilegedConfigObjects::CheckVisible(TVODConfigObject* Found, TVODUser* EffectiveUser,
                                                                      bool RaiseException,
                                                                      std::u16string_view SearchName,
                                                                      int32_t SearchID) {
  // A failed search and a member of another type both end as null.
  auto* Object = dynamic_cast<TVODPrivilegedConfigObject*>(Found);
  if (Object == nullptr) return nullptr;
  Object->CheckDynamicCreation();
  // A hidden object raises the same errors as a missing one, so the caller is not told that it
  // exists. Without an effective user no visibility is checked.
  if (EffectiveUser != nullptr && RaiseException && !Object->ObjectVisible(EffectiveUser)) {
    // FindByID passes an empty name, which selects the error that reports the ID.
    if (SearchName.empty())
      RaiseNotFoundByIDError(SearchID);
    else
      RaiseNotFoundByNameError(SearchName);
  }
  return Object;
}

TVODPrivilegedConfigObject* TVODPrivilegedConfigObjects::FindByID(int32_t SearchID, TVODUser* EffectiveUser,
                                                                  bool RaiseException) {
  // The 0 or true given to the base is separate from RaiseException, which here decides just
  // whether a hidden object raises.
  return CheckVisible(TVODConfigObjects::FindByID(SearchID, true), EffectiveUser, RaiseException, {}, SearchID);
}

TVODPrivilegedConfigObject* TVODPrivilegedConfigObjects::FindByName(std::u16string_view SearchName,
                                                                    TVODUser* EffectiveUser, bool RaiseException) {
  // A missing name raises in the base search and a hidden object in CheckVisible, both under the
  // same RaiseException.
  return CheckVisible(TVODConfigObjects::FindByName(SearchName, RaiseException), EffectiveUser, RaiseException,
                      SearchName, 0);
}

TVODPrivilegedConfigObject* TVODPrivilegedConfigObjects::FindByInternalName(std::u16string_view SearchName,
                                                                            TVODUser* EffectiveUser,
                                                                            bool RaiseException) {
  // The error for a hidden object is given the internal name, since that is what the caller
  // searched for.
  return CheckVisible(TVODConfigObjects::FindByInternalName(SearchName, RaiseException), EffectiveUser,
                      RaiseException, SearchName, 0);
}
