/*
 * Keeps the users and roles of a configuration, the roles granted to each user, and the hashed
 * passwords that logins are checked against. A user owns its grants through a list whose parent is
 * the user, and each grant stores the role's ID and the granter's name, looking up the pointers
 * when they are needed. Renames and drops start at the user or role, go through the
 * configuration's lists and reach the grants, which rewrite the granter's name. The user and role
 * lists check new names against each other, with a flag that stops the mutual calls.
 */
#include "engine/catalog/users.h"

#include "engine/catalog/lock_layout.h"
#include "engine/catalog/password_hash.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/scope_guard.h"
#include "engine/foundation/string_utils.h"

namespace {

std::u16string WithoutTrailingBlanks(std::u16string_view Text) {
  size_t Length = Text.size();
  while (Length > 0 && Text[Length - 1] == u' ') --Length;
  return std::u16string(Text.substr(0, Length));
}

std::u16string QuoteName(std::u16string_view Name) { return QuoteText(Name, u'"'); }

}  // namespace

// ===================================================== TVODAuthorization

bool TVODAuthorization::IsValidIdentifier(std::u16string_view Text) const { return IsValidUserName(Text); }

namespace {
// The collections whose members may refer to a user or role.
template <typename Fn>
void ForEachReferringCollection(TVODConfig* Config, Fn Action) {
  if (Config == nullptr) return;
  TVODConfigObjects* Lists[] = {&Config->Users(), &Config->Roles(), Config->Databases(), Config->Jobs(),
                                Config->Stores()};
  for (TVODConfigObjects* List : Lists)
    if (List != nullptr) Action(*List);
}
}  // namespace

void TVODAuthorization::CollectDependencies() {
  ForEachReferringCollection(Config(), [this](TVODConfigObjects& List) { List.AddDependency(this); });
}

// Must run while the object still has its old name: the grants find themselves by comparing Name()
// with the granter's name they stored.
void TVODAuthorization::PropagateRename(const std::u16string& NewName) {
  ForEachReferringCollection(Config(), [&](TVODConfigObjects& List) { List.RenameReference(this, NewName); });
}

void TVODAuthorization::PropagateDrop() {
  ForEachReferringCollection(Config(), [this](TVODConfigObjects& List) { List.RemoveReference(this); });
}

// Each clause brings its own leading line break, so callers append the result directly; a text
// that trims to nothing adds no clause.
std::u16string TVODAuthorization::AttributeClauses() const {
  std::u16string Result;
  const std::u16string TrimmedDescription = TrimSQLText(Description());
  if (!TrimmedDescription.empty()) Result += kSQLLineBreak + (u"DESCRIPTION " + QuoteText(TrimmedDescription, u'\''));
  const std::u16string TrimmedAttributes = TrimSQLText(Attributes());
  if (!TrimmedAttributes.empty()) Result += kSQLLineBreak + (u"ATTRIBUTES " + QuoteText(TrimmedAttributes, u'\''));
  return Result;
}

// ============================================================= TVODUser

TVODUser::TVODUser(TVODConfig* OwnerConfig)
    : TVODAuthorization(OwnerConfig), FUserRoles(std::make_unique<TVODUserRoles>(OwnerConfig)) {
  // Grantee climbs from a grant to this list and then to its parent, so without this link a grant
  // could not name its holder as a dependent.
  FUserRoles->SetParent(this);
}

TVODUser::~TVODUser() = default;

int32_t TVODUser::PasswordIterations() const {
  return Config() != nullptr ? Config()->PasswordIterations() : kDefaultPasswordIterations;
}

void TVODUser::SetPassword(std::u16string_view Value) {
  // Trailing blanks never counted in a password, so they are not hashed;
  // a password of blanks only is as blank as an empty one.
  const std::u16string Password = WithoutTrailingBlanks(Value);
  if (Password.empty()) RaiseMetadataError(u"The user password cannot be blank");
  // Setting the current password again keeps the old hash and timestamp and leaves the user
  // unmodified; a new salt would otherwise make the same password look changed.
  if (!FPassword.empty() && VerifyPassword(Password, FPassword)) return;
  FPassword = HashPassword(Password, PasswordIterations());
  FPasswordChanged = CurrentTimeStampValue(false);
  SetModified(true);
}

void TVODUser::SetBuiltInPassword(std::u16string_view Value) {
  const std::u16string Password = WithoutTrailingBlanks(Value);
  if (Password.empty()) RaiseMetadataError(u"The user password cannot be blank");
  // No comparison with the stored hash here: each call replaces it, renews the timestamp and marks
  // the user modified.
  FPassword = BuiltInPasswordHash(Password, PasswordIterations());
  FPasswordChanged = CurrentTimeStampValue(false);
  SetModified(true);
}

void TVODUser::SetDisabled(bool Value) {
  if (Value == FDisabled) return;
  FDisabled = Value;
  SetModified(true);
}

void TVODUser::SetLockSlot(int32_t Value) {
  if (Value == FLockSlot) return;
  FLockSlot = Value;
  SetModified(true);
}

void TVODUser::SetReserved(int32_t Value) {
  if (Value == FReserved) return;
  FReserved = Value;
  SetModified(true);
}

bool TVODUser::Login(std::u16string_view LoginPassword) const {
  // The System user is refused before its password is looked at, and a user with no stored hash
  // cannot log in with any password, not even an empty one.
  if (Config() != nullptr && Config()->SystemUser() == this) return false;
  if (FDisabled || FPassword.empty()) return false;
  return VerifyPassword(LoginPassword, FPassword);
}

bool TVODUser::HasBeenGrantedRole(const TVODRole& Role) const {
  for (int32_t i = 0; i < FUserRoles->Count(); ++i) {
    TVODRole* Granted = FUserRoles->UserRole(i)->Role();
    // Compared by name without regard to case, so a role object from another configuration matches
    // too. Role() raises an error when a grant's role ID no longer exists.
    if (Granted != nullptr && SameTextIgnoreCase(Granted->Name(), Role.Name())) return true;
  }
  return false;
}

void TVODUser::GrantRole(TVODUser* EffectiveUser, TVODRole& RoleToGrant) {
  // A role already held keeps its first grant, including the original granter.
  if (HasBeenGrantedRole(RoleToGrant)) return;
  std::unique_ptr<TVODConfigObject> Grant = FUserRoles->GetNewObject();
  auto* UserRole = static_cast<TVODUserRole*>(Grant.get());
  // The role goes in before Add, because IsDuplicate tells grants apart by role ID and a new grant
  // still has ID 0.
  UserRole->SetRole(&RoleToGrant);
  UserRole->SetGrantedBy(EffectiveUser);
  FUserRoles->Add(std::move(Grant));
}

void TVODUser::RevokeRole(const TVODRole& RoleToRevoke) {
  for (int32_t i = 0; i < FUserRoles->Count(); ++i) {
    TVODRole* Granted = FUserRoles->UserRole(i)->Role();
    if (Granted != nullptr && SameTextIgnoreCase(Granted->Name(), RoleToRevoke.Name())) {
      FUserRoles->Delete(i);
      return;
    }
  }
}

void TVODUser::SetSystemObject(bool Value) {
  TVODAuthorization::SetSystemObject(Value);
  FUserRoles->SetSystemObject(Value);
}

void TVODUser::SetTemporary(bool Value) {
  TVODAuthorization::SetTemporary(Value);
  FUserRoles->SetTemporary(Value);
}

void TVODUser::SetTemporaryForSession(bool Value) {
  TVODAuthorization::SetTemporaryForSession(Value);
  FUserRoles->SetTemporaryForSession(Value);
}

void TVODUser::AddDependency(TVODConfigObject* ReferencedObject) { FUserRoles->AddDependency(ReferencedObject); }

void TVODUser::RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) {
  FUserRoles->RenameReference(ReferencedObject, NewName);
}

void TVODUser::RemoveReference(TVODConfigObject* ReferencedObject) { FUserRoles->RemoveReference(ReferencedObject); }

int64_t TVODUser::GetMemorySize() const {
  return TVODAuthorization::GetMemorySize() + static_cast<int64_t>(sizeof(TVODUser) - sizeof(TVODAuthorization)) +
         2 * static_cast<int64_t>(FPassword.size()) + FUserRoles->MemorySize();
}

int64_t TVODUser::GetMemoryCount() const { return TVODAuthorization::GetMemoryCount() + FUserRoles->MemoryCount(); }

void TVODUser::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODAuthorization::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODUser*>(&FromObject);
  if (From == nullptr) return;
  // FLockSlot is not copied: the target keeps its own slot, and with it its own lock region from
  // GetLockOffset.
  FPassword = From->FPassword;
  FPasswordChanged = From->FPasswordChanged;
  FDisabled = From->FDisabled;
  FReserved = From->FReserved;
  FUserRoles->Assign(*From->FUserRoles, CopyReferences);
}

// Load reads these fields in the same order, so a field added or moved here must change there too,
// behind a version test for older streams.
void TVODUser::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODAuthorization::Save(Stream, CRCOnly);
  Stream.WriteString(FPassword);
  Stream.WriteLargeInt(FPasswordChanged);
  Stream.WriteBoolean(FDisabled);
  Stream.WriteInteger(FLockSlot);
  Stream.WriteInteger(FReserved);
  FUserRoles->Save(Stream, CRCOnly);
}

void TVODUser::Load(TVODMemoryStream& Stream) {
  TVODAuthorization::Load(Stream);
  Stream.ReadString(FPassword);
  // A password an older engine kept in clear is hashed as soon as it is
  // read, so the next write of the configuration stores only the hash.
  if (!FPassword.empty() && !IsPasswordHash(FPassword)) {
    const std::u16string Clear = WithoutTrailingBlanks(FPassword);
    // An old password made of blanks only becomes empty, and Login then refuses the user.
    FPassword = Clear.empty() ? std::u16string() : HashPassword(Clear, PasswordIterations());
  }
  // Streams before kVersion204 hold no timestamp; reading one would consume the bytes of the
  // fields that follow.
  FPasswordChanged = ConfigVersion() >= kVersion204 ? Stream.ReadLargeInt() : 0;
  FDisabled = Stream.ReadBoolean();
  FLockSlot = Stream.ReadInteger();
  FReserved = Stream.ReadInteger();
  FUserRoles->Load(Stream);
}

std::u16string TVODUser::GetCreateSQL(bool, bool, bool) {
  // The password itself is never scripted: a placeholder stands for it.
  return u"CREATE USER " + QuoteName(Name()) + kSQLLineBreak + u"PASSWORD " + QuoteText(u"<Password>", u'\'') +
         AttributeClauses();
}

std::u16string TVODUser::GetDropSQL(bool, bool) { return u"DROP USER " + QuoteName(Name()); }

int64_t TVODUser::GetLockOffset(TVODLockType LockType) const {
  // Shared and exclusive locks use the same region, chosen by the slot, so they can conflict with
  // each other; other lock types get offset 0 and range 0.
  if (LockType == ltShared || LockType == ltExclusive) return vod_lock_layout::UserLockOffset(FLockSlot);
  return 0;
}

int64_t TVODUser::GetLockRange(TVODLockType LockType) const {
  if (LockType == ltShared || LockType == ltExclusive) return vod_lock_layout::kRegionSize;
  return 0;
}

// ============================================================= TVODRole

std::u16string TVODRole::GetCreateSQL(bool, bool, bool) { return u"CREATE ROLE " + QuoteName(Name()) + AttributeClauses(); }

std::u16string TVODRole::GetDropSQL(bool, bool) { return u"DROP ROLE " + QuoteName(Name()); }

// ========================================================= TVODUserRole

TVODRole* TVODUserRole::ResolveRole() const {
  // The pointer is only a cache, mutable so that the const GetName can fill it; the role ID is
  // what counts, and a missing role raises an error.
  if (FRole == nullptr && Config() != nullptr)
    FRole = static_cast<TVODRole*>(Config()->Roles().FindByID(FRoleID, true));
  return FRole;
}

TVODRole* TVODUserRole::Role() { return ResolveRole(); }

void TVODUserRole::SetRole(TVODRole* Value) {
  FRole = Value;
  const int32_t NewID = Value != nullptr ? Value->ID() : 0;
  if (NewID != FRoleID) {
    FRoleID = NewID;
    SetModified(true);
  }
}

TVODUser* TVODUserRole::GrantedBy() {
  if (FGrantedBy == nullptr && Config() != nullptr) {
    FGrantedBy = static_cast<TVODUser*>(Config()->Users().FindByName(FGrantedByName, false));
    // The fallback fills the cache only: FGrantedByName keeps the unknown name, which is what Save
    // writes.
    if (FGrantedBy == nullptr) FGrantedBy = Config()->SystemUser();
  }
  return FGrantedBy;
}

void TVODUserRole::SetGrantedBy(TVODUser* Value) {
  FGrantedBy = Value;
  const std::u16string NewName = Value != nullptr ? Value->Name() : std::u16string();
  if (NewName != FGrantedByName) {
    FGrantedByName = NewName;
    SetModified(true);
  }
}

TVODUser* TVODUserRole::Grantee() const {
  // Climbs from the grant to its list and on to the user; a grant outside a user's list has no
  // grantee and gives null.
  TVODConfigObject* List = Parent();
  return List != nullptr ? dynamic_cast<TVODUser*>(List->Parent()) : nullptr;
}

std::u16string TVODUserRole::GetName() const {
  TVODRole* Granted = ResolveRole();
  return Granted != nullptr ? Granted->Name() : std::u16string();
}

void TVODUserRole::ResetDependencies() {
  TVODConfigObject::ResetDependencies();
  // Only the pointers are dropped; the ID and the granter's name remain and find the objects again
  // on next use.
  FRole = nullptr;
  FGrantedBy = nullptr;
}

void TVODUserRole::AddDependency(TVODConfigObject* ReferencedObject) {
  TVODUser* Holder = Grantee();
  if (Holder == nullptr) return;
  // The type is tested together with the ID or name, since an ID or name alone could match another
  // kind of object.
  const bool IsTheRole = dynamic_cast<TVODRole*>(ReferencedObject) != nullptr && ReferencedObject->ID() == FRoleID;
  const bool IsTheGranter = dynamic_cast<TVODUser*>(ReferencedObject) != nullptr &&
                            SameTextIgnoreCase(ReferencedObject->Name(), FGrantedByName);
  if (IsTheRole || IsTheGranter) ReferencedObject->Dependencies().Add(Holder);
}

void TVODUserRole::RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) {
  // Roles are followed by ID, so only a renamed user changes anything here.
  if (dynamic_cast<TVODUser*>(ReferencedObject) == nullptr) return;
  if (!SameTextIgnoreCase(ReferencedObject->Name(), FGrantedByName)) return;
  FGrantedByName = NewName;
  SetModified(true);
}

void TVODUserRole::RemoveReference(TVODConfigObject* ReferencedObject) {
  if (dynamic_cast<TVODUser*>(ReferencedObject) == nullptr) return;
  if (!SameTextIgnoreCase(ReferencedObject->Name(), FGrantedByName)) return;
  // The grant outlives its granter and passes to the System user; without a configuration the
  // granter's name becomes empty.
  SetGrantedBy(Config() != nullptr ? Config()->SystemUser() : nullptr);
}

int64_t TVODUserRole::GetMemorySize() const {
  return TVODConfigObject::GetMemorySize() + static_cast<int64_t>(sizeof(TVODUserRole) - sizeof(TVODConfigObject)) +
         2 * static_cast<int64_t>(FGrantedByName.size());
}

void TVODUserRole::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODConfigObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODUserRole*>(&FromObject);
  if (From == nullptr) return;
  FRoleID = From->FRoleID;
  FGrantedByName = From->FGrantedByName;
  // The source's pointers may belong to another configuration, so they are looked up afresh in
  // this one.
  FRole = nullptr;
  FGrantedBy = nullptr;
}

void TVODUserRole::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODConfigObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FRoleID);
  Stream.WriteString(FGrantedByName);
}

void TVODUserRole::Load(TVODMemoryStream& Stream) {
  TVODConfigObject::Load(Stream);
  FRoleID = Stream.ReadInteger();
  Stream.ReadString(FGrantedByName);
  FRole = nullptr;
  FGrantedBy = nullptr;
}

std::u16string TVODUserRole::GetCreateSQL(bool, bool, bool) {
  return u"GRANT " + QuoteName(Name()) + u" TO " + QuoteName(ParentName());
}

std::u16string TVODUserRole::GetDropSQL(bool, bool) {
  return u"REVOKE " + QuoteName(Name()) + u" FROM " + QuoteName(ParentName());
}

// =========================================================== collections

std::unique_ptr<TVODConfigObject> TVODUsers::CreateMember() { return std::make_unique<TVODUser>(Config()); }

void TVODUsers::CheckDuplicate(const TVODConfigObject& NewObject) {
  TVODConfigObjects::CheckDuplicate(NewObject);
  // Only the configuration's own user list checks the roles too; any other list of users checks
  // itself alone. The flag ends the mutual calls: users call roles, and roles return on seeing
  // CheckingDuplicates.
  if (Config() == nullptr || FCheckingDuplicates || &Config()->Users() != this) return;
  FlagScope Checking(FCheckingDuplicates, true);
  Config()->Roles().CheckDuplicate(NewObject);
}

void TVODUsers::ObjectsChanged() {
  if (Config() != nullptr && &Config()->Users() == this) Config()->RefreshAuthorizations();
}

std::unique_ptr<TVODConfigObject> TVODRoles::CreateMember() { return std::make_unique<TVODRole>(Config()); }

void TVODRoles::CheckDuplicate(const TVODConfigObject& NewObject) {
  TVODConfigObjects::CheckDuplicate(NewObject);
  if (Config() == nullptr || FCheckingDuplicates || &Config()->Roles() != this) return;
  // Set when the users started the check; their own names were compared before the call, so going
  // back would only repeat it.
  if (Config()->Users().CheckingDuplicates()) return;
  FlagScope Checking(FCheckingDuplicates, true);
  Config()->Users().CheckDuplicate(NewObject);
}

void TVODRoles::ObjectsChanged() {
  if (Config() != nullptr && &Config()->Roles() == this) Config()->RefreshAuthorizations();
}

std::unique_ptr<TVODConfigObject> TVODUserRoles::CreateMember() { return std::make_unique<TVODUserRole>(Config()); }

bool TVODUserRoles::IsDuplicate(const TVODConfigObject& FirstObject, const TVODConfigObject& SecondObject) const {
  const auto* First = dynamic_cast<const TVODUserRole*>(&FirstObject);
  const auto* Second = dynamic_cast<const TVODUserRole*>(&SecondObject);
  // Two grants of one role are duplicates whoever granted them, so a user holds each role once.
  return First != nullptr && Second != nullptr && First->RoleID() == Second->RoleID();
}

void TVODUserRoles::ObjectsChanged() {
  // Each user has its own list, so there is no test for one main list as in TVODUsers and
  // TVODRoles.
  if (Config() != nullptr) Config()->AuthorizationsChanged();
}
