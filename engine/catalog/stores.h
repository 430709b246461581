#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/catalog/privileges.h"

class TVODUser;

// Values a new store starts with. The signature and the encryption
// password are built-in secrets: the engine settings may replace them, and
// a store compares against the values it was made with.
struct TVODStoreDefaults {
  std::u16string Address = u"127.0.0.1";
  int32_t Port = 12010;
  std::u16string Signature = u"VODEngine2025";
  std::u16string EncryptionPassword = u"quortanvile";
  int32_t Compression = 6;
  int32_t Timeout = 180;
  int32_t PingInterval = 60;
};

inline constexpr int32_t kStoreLocal = 1;
inline constexpr int32_t kStoreRemote = 2;

// A named place for backup, update and other files: a local folder (or a
// store held in memory) or a store on a remote database server.
//
// Passwords and the signature must be used again to connect, so they are
// kept as given; nothing shown to a user carries them: the information
// table and every restricted statement write empty texts in their place.
// The unrestricted CREATE STORE text is for executing and scripting only.
class TVODStore : public TVODPrivilegedConfigObject {
 public:
  explicit TVODStore(TVODConfig* OwnerConfig, TVODUser* OwnerUser = nullptr,
                     const TVODStoreDefaults& Defaults = TVODStoreDefaults());
  ~TVODStore() override;

  int32_t StoreType() const { return FStoreType; }
  void SetStoreType(int32_t Value);
  const std::u16string& Path() const { return FPath; }
  void SetPath(std::u16string_view Value);
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value);
  bool SessionIsolation() const { return FSessionIsolation; }
  void SetSessionIsolation(bool Value) { FSessionIsolation = Value; }
  const std::u16string& Address() const { return FAddress; }
  void SetAddress(std::u16string_view Value);
  const std::u16string& HostName() const { return FHostName; }
  void SetHostName(std::u16string_view Value);
  int32_t Port() const { return FPort; }
  void SetPort(int32_t Value);
  const std::u16string& Service() const { return FService; }
  void SetService(std::u16string_view Value);
  const std::u16string& Signature() const { return FSignature; }
  // Secrets compare exactly: a change of letter case is a change.
  void SetSignature(std::u16string_view Value);
  bool Encrypted() const { return FEncrypted; }
  void SetEncrypted(bool Value);
  const std::u16string& EncryptionPassword() const { return FEncryptionPassword; }
  void SetEncryptionPassword(std::u16string_view Value);
  int32_t Compression() const { return FCompression; }
  void SetCompression(int32_t Value);
  int32_t Timeout() const { return FTimeout; }
  void SetTimeout(int32_t Value);
  bool Ping() const { return FPing; }
  void SetPing(bool Value);
  int32_t PingInterval() const { return FPingInterval; }
  void SetPingInterval(int32_t Value);
  const std::u16string& UserName() const { return FUserName; }
  void SetUserName(std::u16string_view Value);
  const std::u16string& Password() const { return FPassword; }
  void SetPassword(std::u16string_view Value);
  const std::u16string& RemoteStore() const { return FRemoteStore; }
  void SetRemoteStore(std::u16string_view Value);
  int32_t LockSlot() const { return FLockSlot; }
  void SetLockSlot(int32_t Value);
  const TVODStoreDefaults& Defaults() const { return FDefaults; }

  std::u16string GetTypeName() const override { return u"store"; }
  int64_t GetMemorySize() const override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  int64_t GetLockOffset(TVODLockType LockType) const override;
  int64_t GetLockRange(TVODLockType LockType) const override;
  void GrantAllPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) override;
  void GrantRestrictedPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) override;

 private:
  void StoreText(std::u16string& Field, std::u16string_view Value, bool Exact);
  template <typename T>
  void StoreValue(T& Field, T Value) {
    if (Field == Value) return;
    Field = Value;
    SetModified(true);
  }

  TVODStoreDefaults FDefaults;
  int32_t FStoreType = 0;
  std::u16string FPath;
  bool FInMemory = false;
  bool FSessionIsolation = false;
  std::u16string FAddress;
  std::u16string FHostName;
  int32_t FPort;
  std::u16string FService;
  std::u16string FSignature;
  bool FEncrypted = false;
  std::u16string FEncryptionPassword;
  int32_t FCompression;
  int32_t FTimeout;
  bool FPing = true;
  int32_t FPingInterval;
  std::u16string FUserName;
  std::u16string FPassword;
  std::u16string FRemoteStore;
  int32_t FLockSlot = 0;
};

class TVODStores : public TVODPrivilegedConfigObjects {
 public:
  explicit TVODStores(TVODConfig* OwnerConfig) : TVODPrivilegedConfigObjects(OwnerConfig) {}

  TVODStore* Store(int32_t Index) const { return static_cast<TVODStore*>(Objects(Index)); }
  // What new stores start with; the session manager sets it from the
  // engine settings.
  const TVODStoreDefaults& Defaults() const { return FDefaults; }
  void SetDefaults(const TVODStoreDefaults& Value) { FDefaults = Value; }

  std::u16string GetTypeName() const override { return u"store"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;
  std::unique_ptr<TVODConfigObject> CreateOwnedMember(TVODUser* OwnerUser) override;
  int32_t GetMaxCount() const override { return 4096; }
  std::u16string GetTableName() const override { return u"Stores"; }

 private:
  TVODStoreDefaults FDefaults;
};

// Names only the "Files" information table of the current files store.
class TVODStoreFiles : public TVODPrivilegedConfigObjects {
 public:
  using TVODPrivilegedConfigObjects::TVODPrivilegedConfigObjects;
  std::u16string GetTableName() const override { return u"Files"; }
};
