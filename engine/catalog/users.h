#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/catalog/config_objects.h"
#include "engine/catalog/lockable.h"

class TVODRole;
class TVODUser;
class TVODUserRoles;

// A user or a role: the names privileges are granted to. Users and roles
// share one name space, follow the user-name rule ("." allowed after the
// first character) and carry an attributes text.
class TVODAuthorization : public TVODLockableConfigObject {
 public:
  explicit TVODAuthorization(TVODConfig* OwnerConfig) : TVODLockableConfigObject(OwnerConfig) {}

  std::u16string GetTypeName() const override { return u"authorization"; }
  bool GetUseAttributes() const override { return true; }
  bool IsValidIdentifier(std::u16string_view Text) const override;
  // Users, roles, databases, jobs and stores may refer to an authorization.
  void CollectDependencies() override;
  void PropagateRename(const std::u16string& NewName) override;
  void PropagateDrop() override;

 protected:
  std::u16string AttributeClauses() const;
};

// A user that logs in by name and password.
//
// The password is never kept in clear: its writer stores a salted hash
// (see password_hash.h) and Login verifies against it. Trailing blanks of a
// password do not count, and an empty password is refused.
class TVODUser : public TVODAuthorization {
 public:
  explicit TVODUser(TVODConfig* OwnerConfig);
  ~TVODUser() override;

  // The stored hash; never shown or scripted.
  const std::u16string& Password() const { return FPassword; }
  void SetPassword(std::u16string_view Value);
  // Built-in users' default password: the same rules as SetPassword, the
  // hash shared within the process (see BuiltInPasswordHash).
  void SetBuiltInPassword(std::u16string_view Value);
  // Milliseconds timestamp of the last password change, 0 when never set.
  int64_t PasswordChanged() const { return FPasswordChanged; }
  bool Disabled() const { return FDisabled; }
  void SetDisabled(bool Value);
  int32_t LockSlot() const { return FLockSlot; }
  void SetLockSlot(int32_t Value);
  int32_t Reserved() const { return FReserved; }
  void SetReserved(int32_t Value);
  TVODUserRoles& UserRoles() { return *FUserRoles; }
  const TVODUserRoles& UserRoles() const { return *FUserRoles; }

  // False for the System user and a disabled user; otherwise whether the
  // password matches (case-sensitive, trailing blanks ignored).
  bool Login(std::u16string_view LoginPassword) const;
  bool HasBeenGrantedRole(const TVODRole& Role) const;
  void GrantRole(TVODUser* EffectiveUser, TVODRole& RoleToGrant);
  void RevokeRole(const TVODRole& RoleToRevoke);

  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  std::u16string GetTypeName() const override { return u"user"; }
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) override;
  void RemoveReference(TVODConfigObject* ReferencedObject) override;
  int64_t GetMemorySize() const override;
  int64_t GetMemoryCount() const override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  int64_t GetLockOffset(TVODLockType LockType) const override;
  int64_t GetLockRange(TVODLockType LockType) const override;

 private:
  int32_t PasswordIterations() const;

  std::u16string FPassword;
  int64_t FPasswordChanged = 0;
  bool FDisabled = false;
  int32_t FLockSlot = 0;
  int32_t FReserved = 4096;
  std::unique_ptr<TVODUserRoles> FUserRoles;
};

// A named set of privileges granted to users.
class TVODRole : public TVODAuthorization {
 public:
  explicit TVODRole(TVODConfig* OwnerConfig) : TVODAuthorization(OwnerConfig) {}

  std::u16string GetTypeName() const override { return u"role"; }
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
};

// One role granted to one user (the user owns the grant through its
// UserRoles). Follows the role by ID through renames; the granter by name.
class TVODUserRole : public TVODConfigObject {
 public:
  explicit TVODUserRole(TVODConfig* OwnerConfig) : TVODConfigObject(OwnerConfig) {}

  // Resolved on first use; a role that no longer exists is the roles'
  // "does not exist" error.
  TVODRole* Role();
  void SetRole(TVODRole* Value);
  int32_t RoleID() const { return FRoleID; }
  // The granting user; the System user when no user has that name.
  TVODUser* GrantedBy();
  void SetGrantedBy(TVODUser* Value);
  const std::u16string& GrantedByName() const { return FGrantedByName; }

  std::u16string GetName() const override;
  bool HasStoredName() const override { return false; }
  bool GetNameRequired() const override { return false; }
  std::u16string GetTypeName() const override { return u"granted role"; }
  void ResetDependencies() override;
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) override;
  void RemoveReference(TVODConfigObject* ReferencedObject) override;
  int64_t GetMemorySize() const override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

 private:
  TVODRole* ResolveRole() const;
  // The user holding the grant (the parent of the owning collection).
  TVODUser* Grantee() const;

  mutable TVODRole* FRole = nullptr;
  int32_t FRoleID = 0;
  TVODUser* FGrantedBy = nullptr;
  std::u16string FGrantedByName;
};

// The users of a configuration; names are unique among users and roles.
class TVODUsers : public TVODConfigObjects {
 public:
  explicit TVODUsers(TVODConfig* OwnerConfig) : TVODConfigObjects(OwnerConfig) {}

  TVODUser* User(int32_t Index) const { return static_cast<TVODUser*>(Objects(Index)); }
  bool CheckingDuplicates() const { return FCheckingDuplicates; }

  std::u16string GetTypeName() const override { return u"user"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  void CheckDuplicate(const TVODConfigObject& NewObject) override;
  int32_t GetMaxCount() const override { return 4096; }
  void ObjectsChanged() override;
  std::u16string GetTableName() const override { return u"Users"; }

 private:
  bool FCheckingDuplicates = false;
};

class TVODRoles : public TVODConfigObjects {
 public:
  explicit TVODRoles(TVODConfig* OwnerConfig) : TVODConfigObjects(OwnerConfig) {}

  TVODRole* Role(int32_t Index) const { return static_cast<TVODRole*>(Objects(Index)); }
  bool CheckingDuplicates() const { return FCheckingDuplicates; }

  std::u16string GetTypeName() const override { return u"role"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  void CheckDuplicate(const TVODConfigObject& NewObject) override;
  void ObjectsChanged() override;
  std::u16string GetTableName() const override { return u"Roles"; }

 private:
  bool FCheckingDuplicates = false;
};

class TVODUserRoles : public TVODConfigObjects {
 public:
  explicit TVODUserRoles(TVODConfig* OwnerConfig) : TVODConfigObjects(OwnerConfig) {}

  TVODUserRole* UserRole(int32_t Index) const { return static_cast<TVODUserRole*>(Objects(Index)); }

  std::u16string GetTypeName() const override { return u"granted role"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  bool IsDuplicate(const TVODConfigObject& FirstObject, const TVODConfigObject& SecondObject) const override;
  // Role membership decides privileges: every change here must reach the
  // privileged objects' caches at once.
  void ObjectsChanged() override;
  std::u16string GetTableName() const override { return u"UserRoles"; }
};

// Every user, then every role, of a configuration; owned elsewhere and
// never saved.
class TVODAuthorizations : public TVODConfigObjects {
 public:
  explicit TVODAuthorizations(TVODConfig* OwnerConfig) : TVODConfigObjects(OwnerConfig) {}
  bool IsReferenceList() const override { return true; }

  TVODAuthorization* Authorization(int32_t Index) const {
    return static_cast<TVODAuthorization*>(Objects(Index));
  }
  std::u16string GetTypeName() const override { return u"authorization"; }
  std::u16string GetTableName() const override { return u"Authorizations"; }
};
