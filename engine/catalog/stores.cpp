/*
 * Holds the settings of one store and turns them into SQL text, a stream layout and a lock region.
 * Setters and Assign go through StoreValue or StoreText, which mark the object modified only on a
 * real change. Save and Load carry the same fields in the same order, after the base class part.
 * GetCreateSQL chooses its clauses from the store type and from which fields are filled. The
 * collection at the end makes new stores from its current defaults.
 */
#include "engine/catalog/stores.h"

#include "engine/catalog/lock_layout.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/string_utils.h"

namespace {
std::u16string QuoteName(std::u16string_view Name) { return QuoteText(Name, u'"'); }
// Quote marks inside the text are doubled: a path ending in o'neil is written as o''neil, so it
// cannot end the literal early.
std::u16string QuoteLiteral(std::u16string_view Text) { return QuoteText(Text, u'\''); }
}  // namespace

// The defaults are copied into FDefaults as well as into the fields, so GetCreateSQL can later
// tell whether the signature or encryption password was changed, even if the collection has been
// given other defaults since.
TVODStore::TVODStore(TVODConfig* OwnerConfig, TVODUser* OwnerUser, const TVODStoreDefaults& Defaults)
    : TVODPrivilegedConfigObject(OwnerConfig, OwnerUser, std::make_unique<TVODStorePrivileges>(OwnerConfig)),
      FDefaults(Defaults),
      FAddress(Defaults.Address),
      FPort(Defaults.Port),
      FSignature(Defaults.Signature),
      FEncryptionPassword(Defaults.EncryptionPassword),
      FCompression(Defaults.Compression),
      FTimeout(Defaults.Timeout),
      FPingInterval(Defaults.PingInterval) {}

TVODStore::~TVODStore() = default;

// With Exact false, a value that differs only in letter case counts as equal: the field keeps its
// old spelling and the object is not marked modified. With Exact true, any differing character is
// stored.
void TVODStore::StoreText(std::u16string& Field, std::u16string_view Value, bool Exact) {
  if (Exact ? Field == Value : SameTextIgnoreCase(Field, Value)) return;
  Field = Value;
  SetModified(true);
}

void TVODStore::SetStoreType(int32_t Value) { StoreValue(FStoreType, Value); }
// Exact, because paths that differ only in case can name different folders on some file systems.
void TVODStore::SetPath(std::u16string_view Value) { StoreText(FPath, Value, true); }
void TVODStore::SetInMemory(bool Value) { StoreValue(FInMemory, Value); }
void TVODStore::SetAddress(std::u16string_view Value) { StoreText(FAddress, Value, false); }
void TVODStore::SetHostName(std::u16string_view Value) { StoreText(FHostName, Value, false); }
void TVODStore::SetPort(int32_t Value) { StoreValue(FPort, Value); }
void TVODStore::SetService(std::u16string_view Value) { StoreText(FService, Value, false); }
void TVODStore::SetSignature(std::u16string_view Value) { StoreText(FSignature, Value, true); }
void TVODStore::SetEncrypted(bool Value) { StoreValue(FEncrypted, Value); }
void TVODStore::SetEncryptionPassword(std::u16string_view Value) { StoreText(FEncryptionPassword, Value, true); }
void TVODStore::SetCompression(int32_t Value) { StoreValue(FCompression, Value); }
void TVODStore::SetTimeout(int32_t Value) { StoreValue(FTimeout, Value); }
void TVODStore::SetPing(bool Value) { StoreValue(FPing, Value); }
void TVODStore::SetPingInterval(int32_t Value) { StoreValue(FPingInterval, Value); }
void TVODStore::SetUserName(std::u16string_view Value) { StoreText(FUserName, Value, false); }
void TVODStore::SetPassword(std::u16string_view Value) { StoreText(FPassword, Value, true); }
void TVODStore::SetRemoteStore(std::u16string_view Value) { StoreText(FRemoteStore, Value, false); }
void TVODStore::SetLockSlot(int32_t Value) { StoreValue(FLockSlot, Value); }

int64_t TVODStore::GetMemorySize() const {
  // The size counts UTF-16 units of two bytes each, so a path of 20 units adds 40.
  return TVODPrivilegedConfigObject::GetMemorySize() + 2 * static_cast<int64_t>(FPath.size());
}

// The lock slot is not copied, so the target keeps its own lock region. FDefaults stays too: a
// copied signature is later compared with the target's defaults, not the source's.
void TVODStore::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODPrivilegedConfigObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODStore*>(&FromObject);
  // A source of another class hands over only what the base class copied.
  if (From == nullptr) return;
  StoreValue(FStoreType, From->FStoreType);
  StoreText(FPath, From->FPath, true);
  StoreValue(FInMemory, From->FInMemory);
  // Exact here, unlike in SetAddress: a copy must take over the source's spelling, so "CLERK"
  // replaces "Clerk" in the user name below although SetUserName would ignore it.
  StoreText(FAddress, From->FAddress, true);
  StoreText(FHostName, From->FHostName, true);
  StoreValue(FPort, From->FPort);
  StoreText(FService, From->FService, true);
  StoreText(FSignature, From->FSignature, true);
  StoreValue(FEncrypted, From->FEncrypted);
  StoreText(FEncryptionPassword, From->FEncryptionPassword, true);
  StoreValue(FCompression, From->FCompression);
  StoreValue(FTimeout, From->FTimeout);
  StoreValue(FPing, From->FPing);
  StoreValue(FPingInterval, From->FPingInterval);
  StoreText(FUserName, From->FUserName, true);
  StoreText(FPassword, From->FPassword, true);
  StoreText(FRemoteStore, From->FRemoteStore, true);
}

// The values carry no names or tags, so their order and types are the format. A field added or
// moved here needs the same change in Load. CRCOnly matters only to the base class; the store's
// own fields are written either way.
void TVODStore::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODPrivilegedConfigObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FStoreType);
  Stream.WriteString(FPath);
  Stream.WriteBoolean(FInMemory);
  Stream.WriteString(FAddress);
  Stream.WriteString(FHostName);
  Stream.WriteInteger(FPort);
  Stream.WriteString(FService);
  Stream.WriteString(FSignature);
  Stream.WriteBoolean(FEncrypted);
  Stream.WriteString(FEncryptionPassword);
  Stream.WriteInteger(FCompression);
  Stream.WriteInteger(FTimeout);
  Stream.WriteBoolean(FPing);
  Stream.WriteInteger(FPingInterval);
  Stream.WriteString(FUserName);
  Stream.WriteString(FPassword);
  Stream.WriteString(FRemoteStore);
  Stream.WriteInteger(FLockSlot);
}

void TVODStore::Load(TVODMemoryStream& Stream) {
  TVODPrivilegedConfigObject::Load(Stream);
  // Fields are set directly rather than through StoreValue, so reading them does not in itself
  // mark the store modified.
  FStoreType = Stream.ReadInteger();
  Stream.ReadString(FPath);
  FInMemory = Stream.ReadBoolean();
  Stream.ReadString(FAddress);
  Stream.ReadString(FHostName);
  FPort = Stream.ReadInteger();
  Stream.ReadString(FService);
  Stream.ReadString(FSignature);
  FEncrypted = Stream.ReadBoolean();
  Stream.ReadString(FEncryptionPassword);
  FCompression = Stream.ReadInteger();
  FTimeout = Stream.ReadInteger();
  FPing = Stream.ReadBoolean();
  FPingInterval = Stream.ReadInteger();
  Stream.ReadString(FUserName);
  Stream.ReadString(FPassword);
  Stream.ReadString(FRemoteStore);
  FLockSlot = Stream.ReadInteger();
}

// A store whose type is neither local nor remote gets no place clause: the text goes from the
// header straight to the description and attributes, if there are any.
std::u16string TVODStore::GetCreateSQL(bool, bool, bool Restricted) {
  const std::u16string LineBreak = kSQLLineBreak;
  // Restricted: the clauses the real values choose, with every place and
  // secret written as an empty text.
  auto Text = [Restricted](const std::u16string& Value) { return QuoteLiteral(Restricted ? std::u16string() : Value); };
  auto Ident = [Restricted](const std::u16string& Value) { return QuoteName(Restricted ? std::u16string() : Value); };
  std::u16string Result = u"CREATE STORE " + QuoteName(Name()) + u" AS";
  if (FStoreType == kStoreLocal) {
    Result += LineBreak + u"LOCAL PATH " + Text(FPath);
  } else if (FStoreType == kStoreRemote) {
    // The address wins over the host name. The real address makes the choice even when Restricted,
    // so the clause keyword still shows which of the two is used while its text is empty.
    Result += LineBreak + (!FAddress.empty() ? u"REMOTE ADDRESS " + Text(FAddress) : u"REMOTE HOST " + Text(FHostName));
    // Port 0 means the service name is used instead. Restricted text keeps the keyword and writes
    // PORT 0 for a port such as 12010.
    Result += LineBreak + (FPort != 0 ? u"PORT " + IntToText(Restricted ? 0 : FPort) : u"SERVICE " + Text(FService));
    Result += LineBreak + u"USER " + Ident(FUserName);
    Result += LineBreak + u"PASSWORD " + Text(FPassword);
    Result += LineBreak + u"STORE " + Ident(FRemoteStore);
    // Secrets differ from the defaults by any letter, case included.
    if (!FSignature.empty() && FSignature != FDefaults.Signature) Result += LineBreak + u"SIGNATURE " + Text(FSignature);
    if (FEncrypted) Result += LineBreak + u"ENCRYPTED";
    if (!FEncryptionPassword.empty() && FEncryptionPassword != FDefaults.EncryptionPassword)
      Result += LineBreak + u"ENCRYPTION PASSWORD " + Text(FEncryptionPassword);
    // These three numbers are the initial values in TVODStoreDefaults, not those in FDefaults. A
    // store made with a replaced default, say compression 9, therefore still writes its clause.
    if (FCompression != 6) Result += LineBreak + u"COMPRESSION " + IntToText(FCompression);
    if (FTimeout != 180) Result += LineBreak + u"TIMEOUT " + IntToText(FTimeout);
    if (FPing && FPingInterval != 60) Result += LineBreak + u"PING " + IntToText(FPingInterval);
  }
  // Description and attributes are written in full even when Restricted. A text that is empty
  // after trimming writes no clause.
  const std::u16string Description = TrimSQLText(this->Description());
  if (!Description.empty()) Result += LineBreak + u"DESCRIPTION " + QuoteLiteral(Description);
  const std::u16string Attributes = TrimSQLText(this->Attributes());
  if (!Attributes.empty()) Result += LineBreak + u"ATTRIBUTES " + QuoteLiteral(Attributes);
  return Result;
}

std::u16string TVODStore::GetDropSQL(bool, bool) { return u"DROP STORE " + QuoteName(Name()); }

// Only shared and exclusive locks have a region, found from the lock slot. Other lock types get
// offset 0 here and length 0 from GetLockRange, so the two methods must accept the same types.
int64_t TVODStore::GetLockOffset(TVODLockType LockType) const {
  if (LockType == ltShared || LockType == ltExclusive) return vod_lock_layout::StoreLockOffset(FLockSlot);
  return 0;
}

int64_t TVODStore::GetLockRange(TVODLockType LockType) const {
  if (LockType == ltShared || LockType == ltExclusive) return vod_lock_layout::kRegionSize;
  return 0;
}

void TVODStore::GrantAllPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) {
  for (int32_t Number : {kPrivilegeSelect, kPrivilegeCreate, kPrivilegeAlter, kPrivilegeDrop})
    GrantPrivilege(EffectiveUser, GrantTo, Number);
}

void TVODStore::GrantRestrictedPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) {
  // Select alone: the grantee gets no right to create, alter or drop.
  GrantPrivilege(EffectiveUser, GrantTo, kPrivilegeSelect);
}

std::unique_ptr<TVODConfigObject> TVODStores::CreateMember() {
  // The store copies FDefaults, so a later SetDefaults affects only stores made after it.
  return std::make_unique<TVODStore>(Config(), nullptr, FDefaults);
}

std::unique_ptr<TVODConfigObject> TVODStores::CreateOwnedMember(TVODUser* OwnerUser) {
  return std::make_unique<TVODStore>(Config(), OwnerUser, FDefaults);
}
