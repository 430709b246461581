#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/catalog/config_objects.h"
#include "engine/catalog/lockable.h"

class TVODAuthorization;
class TVODUser;

// One privilege granted to a user or role on a privileged object. Grantee
// and granter are kept by name; the objects are resolved on first use.
class TVODPrivilege : public TVODConfigObject {
 public:
  explicit TVODPrivilege(TVODConfig* OwnerConfig) : TVODConfigObject(OwnerConfig) {}

  int32_t Number() const { return FNumber; }
  void SetNumber(int32_t Value);
  // Nil when no user or role has GrantedToName.
  TVODAuthorization* GrantedTo();
  void SetGrantedTo(TVODAuthorization* Value);
  const std::u16string& GrantedToName() const { return FGrantedToName; }
  // The System user when no user has GrantedByName.
  TVODUser* GrantedBy();
  void SetGrantedBy(TVODUser* Value);
  const std::u16string& GrantedByName() const { return FGrantedByName; }

  std::u16string GetName() const override { return GetPrivilegeName(FNumber); }
  bool HasStoredName() const override { return false; }
  bool GetNameRequired() const override { return false; }
  std::u16string GetTypeName() const override { return u"privilege"; }
  void ResetDependencies() override;
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) override;
  void RemoveReference(TVODConfigObject* ReferencedObject) override;
  int64_t GetMemorySize() const override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;

 private:
  friend class TVODPrivilegedConfigObject;
  void StoreGrantedToName(std::u16string Value) { FGrantedToName = std::move(Value); }
  void StoreGrantedByName(std::u16string Value) { FGrantedByName = std::move(Value); }
  // The privileged object that holds this grant.
  TVODConfigObject* Holder() const;

  int32_t FNumber = 0;
  TVODAuthorization* FGrantedTo = nullptr;
  std::u16string FGrantedToName;
  TVODUser* FGrantedBy = nullptr;
  std::u16string FGrantedByName;
};

// The grants of one privileged object (its parent). Its modification is
// the parent's.
class TVODPrivileges : public TVODConfigObjects {
 public:
  explicit TVODPrivileges(TVODConfig* OwnerConfig) : TVODConfigObjects(OwnerConfig) {}

  TVODPrivilege* Privilege(int32_t Index) const { return static_cast<TVODPrivilege*>(Objects(Index)); }

  bool GetModified() const override;
  void SetModified(bool Value) override;
  std::u16string GetTypeName() const override { return u"privilege"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  // Same number, same grantee name (ignoring case).
  bool IsDuplicate(const TVODConfigObject& FirstObject, const TVODConfigObject& SecondObject) const override;
};

class TVODDatabasePrivileges : public TVODPrivileges {
 public:
  using TVODPrivileges::TVODPrivileges;
  std::u16string GetTableName() const override { return u"DatabasePrivileges"; }
};

class TVODStorePrivileges : public TVODPrivileges {
 public:
  using TVODPrivileges::TVODPrivileges;
  std::u16string GetTableName() const override { return u"StorePrivileges"; }
};

enum TVODObjectStateFlag : uint8_t { osInTransaction = 0, osInBatchUpdate = 1, osInRepair = 2, osUpdatingCheckSum = 3 };

class TVODObjectState {
 public:
  bool Contains(TVODObjectStateFlag Flag) const { return (FBits >> Flag) & 1u; }
  void Include(TVODObjectStateFlag Flag) { FBits = static_cast<uint8_t>(FBits | (1u << Flag)); }
  void Exclude(TVODObjectStateFlag Flag) { FBits = static_cast<uint8_t>(FBits & ~(1u << Flag)); }
  bool Empty() const { return FBits == 0; }

 private:
  uint8_t FBits = 0;
};

// An object with an owner and privileges granted on it: databases, stores
// and the privileged catalog objects. It answers which privileges a user
// holds and whether the user may see it at all.
//
// The effective privileges of the last asking user are cached. The cache
// is tied to the configuration's authorization generation, so any change of
// role membership anywhere (a role granted to or revoked from a user, a
// user or role added or dropped) takes effect on the next question.
class TVODPrivilegedConfigObject : public TVODLockableConfigObject {
 public:
  // Without an owner user the System user owns the object.
  explicit TVODPrivilegedConfigObject(TVODConfig* OwnerConfig, TVODUser* OwnerUser = nullptr);
  ~TVODPrivilegedConfigObject() override;

  bool DynamicCreation() const { return FDynamicCreation; }
  void SetDynamicCreation(bool Value) { FDynamicCreation = Value; }
  bool DynamicallyCreated() const { return FDynamicallyCreated; }
  TVODUser* Owner();
  void SetOwner(TVODUser* Value);
  int32_t OwnerID() const { return FOwnerID; }
  const std::u16string& OwnerName() const { return FOwnerName; }
  TVODPrivileges& Privileges() { return *FPrivileges; }
  TVODObjectState ObjectState() const { return FObjectState; }
  int32_t ManagerHandle() const { return FManagerHandle; }
  void SetManagerHandle(int32_t Value) { FManagerHandle = Value; }

  void GrantPrivilege(TVODUser* EffectiveUser, TVODAuthorization* GrantTo, int32_t PrivilegeToGrant);
  virtual void GrantAllPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo);
  virtual void GrantRestrictedPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo);
  void RevokePrivilege(TVODAuthorization* WasGrantedTo, int32_t PrivilegeToRevoke);
  void RevokeAllPrivileges(TVODAuthorization* WasGrantedTo);
  void GrantDefaultPrivileges();
  void GrantOwnerPrivileges();
  // The user's effective privilege set (bit n for privilege n).
  int32_t EffectivePrivileges(TVODUser* EffectiveUser);
  bool CheckPrivilege(TVODUser* EffectiveUser, int32_t PrivilegeToCheck);
  // Visible with Select or Execute.
  bool ObjectVisible(TVODUser* EffectiveUser);
  void CheckDynamicCreation();
  void RemoveOwner(TVODUser* OwnerToRemove);
  void UpdateOwner(TVODUser* OwnerToUpdate, const std::u16string& NewName);
  // Forgets the cached effective privileges.
  void ClearEffectivePrivileges() { FEffectivePrivilegesSet = false; }

  virtual void CreateDynamically() { FDynamicallyCreated = true; }
  virtual void StartTransaction() { FObjectState.Include(osInTransaction); }
  virtual void EndTransaction() { FObjectState.Exclude(osInTransaction); }
  virtual void StartBatchUpdate() { FObjectState.Include(osInBatchUpdate); }
  virtual void EndBatchUpdate() { FObjectState.Exclude(osInBatchUpdate); }
  virtual void StartRepair() { FObjectState.Include(osInRepair); }
  virtual void EndRepair() { FObjectState.Exclude(osInRepair); }
  virtual void StartUpdatingCheckSum() { FObjectState.Include(osUpdatingCheckSum); }
  virtual void EndUpdatingCheckSum() { FObjectState.Exclude(osUpdatingCheckSum); }

  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  std::u16string GetTypeName() const override { return u"privileged object"; }
  bool GetUseAttributes() const override { return true; }
  void ResetDependencies() override;
  void AddDependency(TVODConfigObject* ReferencedObject) override;
  void RenameReference(TVODConfigObject* ReferencedObject, const std::u16string& NewName) override;
  void RemoveReference(TVODConfigObject* ReferencedObject) override;
  int64_t GetMemorySize() const override;
  int64_t GetMemoryCount() const override;
  void Reset() override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  void Validate() override;

 protected:
  // A privileges list of the kind the object's information table uses.
  TVODPrivilegedConfigObject(TVODConfig* OwnerConfig, TVODUser* OwnerUser,
                             std::unique_ptr<TVODPrivileges> PrivilegeList);

 private:
  std::u16string SystemUserName() const;
  uint64_t AuthorizationGeneration() const;

  bool FDynamicCreation = false;
  bool FDynamicallyCreated = false;
  TVODUser* FOwner = nullptr;
  int32_t FOwnerID = 0;
  std::u16string FOwnerName;
  std::unique_ptr<TVODPrivileges> FPrivileges;
  int32_t FEffectiveUserID = 0;
  bool FEffectivePrivilegesSet = false;
  int32_t FEffectivePrivileges = 0;
  uint64_t FEffectiveGeneration = 0;
  TVODObjectState FObjectState;
  int32_t FManagerHandle = 0;
};

// Collections of privileged objects: members may be created for an owner,
// and searches can hide what the asking user may not see.
class TVODPrivilegedConfigObjects : public TVODConfigObjects {
 public:
  explicit TVODPrivilegedConfigObjects(TVODConfig* OwnerConfig) : TVODConfigObjects(OwnerConfig) {}

  virtual std::unique_ptr<TVODConfigObject> CreateOwnedMember(TVODUser* OwnerUser);
  using TVODConfigObjects::GetNewObject;
  std::unique_ptr<TVODConfigObject> GetNewObject(TVODUser* OwnerUser);

  using TVODConfigObjects::FindByID;
  using TVODConfigObjects::FindByInternalName;
  using TVODConfigObjects::FindByName;
  // With an effective user, an object it may not see raises "does not
  // exist" when RaiseException is set, and is returned anyway otherwise.
  // A search by ID always raises for an ID that no member has.
  virtual TVODPrivilegedConfigObject* FindByID(int32_t SearchID, TVODUser* EffectiveUser, bool RaiseException);
  virtual TVODPrivilegedConfigObject* FindByName(std::u16string_view SearchName, TVODUser* EffectiveUser,
                                                 bool RaiseException);
  virtual TVODPrivilegedConfigObject* FindByInternalName(std::u16string_view SearchName, TVODUser* EffectiveUser,
                                                         bool RaiseException);

 private:
  TVODPrivilegedConfigObject* CheckVisible(TVODConfigObject* Found, TVODUser* EffectiveUser, bool RaiseException,
                                           std::u16string_view SearchName, int32_t SearchID);
};
