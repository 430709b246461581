/*
 * Keeps an engine's settings and its registry of session managers, picks file managers and hands
 * out time stamps. Setters refuse a real change while the engine is open, so configuration is done
 * first and Open comes after it. Callers then register session managers, reach them by handle
 * through FindSessionManager or NextSessionManager, and unlock what those calls locked.
 * FEngineSection guards lookups and changes in the registry, while a separate lock guards the time
 * stamp. Closing or destroying the engine removes and deletes the session managers still
 * registered.
 */
#include "engine/managers/base/engine_manager.h"

#include "engine/catalog/databases.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/arith.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/memory_file.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/session_manager.h"
#include "platform/rtl/codepage.h"

namespace {

constexpr char16_t kModifyEngine[] = u"MODIFY ENGINE";

}  // namespace

// --- TVODEngineManagerSettings -----------------------------------------------

TVODEngineManagerSettings::TVODEngineManagerSettings(TVODEngineManager* EngineManager)
    : FEngineManager(EngineManager) {
  // Without an engine manager the temporary path keeps its default, and CheckModify finds nothing
  // that could be open.
  if (FEngineManager != nullptr) FTempTablesPath = FEngineManager->Environment().TempDirectory();
  RecomputeDigests();
}

// The digest depends on the character set as well as the text: an ANSI set hashes the text
// converted to the system ANSI code page, other sets hash the UTF-16 string. A digest is therefore
// stale once either input changes.
void TVODEngineManagerSettings::DigestText(TVODDigest& Digest, const std::u16string& Text) const {
  if (IsAnsi(FCharacterSet))
    Digest.SetAsAnsiString(FromUnicode(Text, SystemAnsiCodePage()));
  else Digest.SetAsString(Text);
}

void TVODEngineManagerSettings::RecomputeDigests() {
  DigestText(FDefaultSignatureDigest, kDefaultEngineSignature);
  DigestText(FSignatureDigest, FSignature);
  DigestText(FEncryptionPasswordDigest, FEncryptionPassword);
  DigestText(FCommsEncryptionPasswordDigest, FCommsEncryptionPassword);
}

void TVODEngineManagerSettings::EngineOpenError(const std::u16string& Operation) {
  throw EVODException(vod_error::MustBeClosed,
                      FormatEngineText(u"The %s %s cannot be open when performing this operation (%s)",
                                       {u"ZodadudAV", u"engine", Operation}));
}

// Throws while the engine is open and otherwise returns quietly. Setters call it before touching a
// field, so a refused change leaves the old value in place.
void TVODEngineManagerSettings::CheckModify(const std::u16string& Operation) {
  if (FEngineManager != nullptr && FEngineManager->Opened()) EngineOpenError(Operation);
}

// Tests the session manager instead of the engine: an open engine does not block a change here, an
// open session manager does. A null session manager permits the change.
void TVODLocalSessionEngineManagerSettings::CheckModify(const std::u16string& Operation) {
  if (FSessionManager != nullptr && FSessionManager->Opened()) EngineOpenError(Operation);
}

namespace {

// The three kinds of equality a writer uses to skip an unchanged value.
template <class T>
bool SameValue(const T& A, const T& B) {
  return A == B;
}
bool SameSecret(const std::u16string& A, const std::u16string& B) { return SameTextExact(A, B); }
// Ignoring case means a change of case alone counts as no change. With "Data" stored, setting
// "DATA" returns early and "Data" stays.
bool SameName(const std::u16string& A, const std::u16string& B) { return SameTextIgnoreCase(A, B); }

}  // namespace

// The equality test comes before CheckModify so that writing back the current value succeeds even
// on an open engine. Swapping the two would make such harmless writes throw.
#define VOD_SETTING_WRITER(Setter, Field, Type, Same) \
  void TVODEngineManagerSettings::Setter(Type Value) { \
    if (Same(Field, Value)) return;                    \
    CheckModify(kModifyEngine);                        \
    Field = Value;                                     \
  }

// Settings generated here have nothing derived from them. A setting that feeds a digest or has a
// lower bound needs a written-out setter like those further down.
VOD_SETTING_WRITER(SetStandardNullBehavior, FStandardNullBehavior, bool, SameValue)
VOD_SETTING_WRITER(SetLargeFileSupport, FLargeFileSupport, bool, SameValue)
VOD_SETTING_WRITER(SetExclusiveFileAccess, FExclusiveFileAccess, bool, SameValue)
VOD_SETTING_WRITER(SetConfigMemory, FConfigMemory, bool, SameValue)
VOD_SETTING_WRITER(SetConfigMemorySessionIsolation, FConfigMemorySessionIsolation, bool, SameValue)
VOD_SETTING_WRITER(SetConfigPath, FConfigPath, const std::u16string&, SameName)
VOD_SETTING_WRITER(SetConfigName, FConfigName, const std::u16string&, SameName)
VOD_SETTING_WRITER(SetConfigExtension, FConfigExtension, const std::u16string&, SameName)
VOD_SETTING_WRITER(SetLockExtension, FLockExtension, const std::u16string&, SameName)
VOD_SETTING_WRITER(SetLogExtension, FLogExtension, const std::u16string&, SameName)
VOD_SETTING_WRITER(SetLogCategories, FLogCategories, int32_t, SameValue)
VOD_SETTING_WRITER(SetCatalogName, FCatalogName, const std::u16string&, SameName)
VOD_SETTING_WRITER(SetCatalogExtension, FCatalogExtension, const std::u16string&, SameName)
VOD_SETTING_WRITER(SetRowExtension, FRowExtension, const std::u16string&, SameName)
VOD_SETTING_WRITER(SetIndexExtension, FIndexExtension, const std::u16string&, SameName)
VOD_SETTING_WRITER(SetBlobExtension, FBlobExtension, const std::u16string&, SameName)
VOD_SETTING_WRITER(SetPublishExtension, FPublishExtension, const std::u16string&, SameName)
VOD_SETTING_WRITER(SetCopyExtension, FCopyExtension, const std::u16string&, SameName)
VOD_SETTING_WRITER(SetBackupExtension, FBackupExtension, const std::u16string&, SameName)
VOD_SETTING_WRITER(SetUpdateExtension, FUpdateExtension, const std::u16string&, SameName)
VOD_SETTING_WRITER(SetTempTablesPath, FTempTablesPath, const std::u16string&, SameName)
VOD_SETTING_WRITER(SetShowPasswords, FShowPasswords, bool, SameValue)
VOD_SETTING_WRITER(SetShowCatalogInfo, FShowCatalogInfo, bool, SameValue)
VOD_SETTING_WRITER(SetCacheModuleDLLs, FCacheModuleDLLs, bool, SameValue)
VOD_SETTING_WRITER(SetAdminPassword, FAdminPassword, const std::u16string&, SameSecret)
VOD_SETTING_WRITER(SetPasswordIterations, FPasswordIterations, int32_t, SameValue)
VOD_SETTING_WRITER(SetMaximumValueLength, FMaximumValueLength, int64_t, SameValue)
VOD_SETTING_WRITER(SetMaximumHeldValuesLength, FMaximumHeldValuesLength, int64_t, SameValue)
VOD_SETTING_WRITER(SetMinimumIndexBufferSize, FMinimumIndexBufferSize, int32_t, SameValue)

#undef VOD_SETTING_WRITER

void TVODEngineManagerSettings::SetCharacterSet(int32_t Value) {
  if (FCharacterSet == Value) return;
  CheckModify(kModifyEngine);
  FCharacterSet = Value;
  // All four digests depend on the character set, so they are rebuilt together, the one for the
  // default signature included.
  RecomputeDigests();
}

void TVODEngineManagerSettings::SetSignature(const std::u16string& Value) {
  if (SameSecret(FSignature, Value)) return;
  CheckModify(kModifyEngine);
  FSignature = Value;
  // Text and digest must change together, because ValidateSignature looks at the digest and not at
  // FSignature.
  DigestText(FSignatureDigest, FSignature);
}

void TVODEngineManagerSettings::SetEncryptionPassword(const std::u16string& Value) {
  if (SameSecret(FEncryptionPassword, Value)) return;
  CheckModify(kModifyEngine);
  FEncryptionPassword = Value;
  DigestText(FEncryptionPasswordDigest, FEncryptionPassword);
}

void TVODEngineManagerSettings::SetCommsEncryptionPassword(const std::u16string& Value) {
  if (SameSecret(FCommsEncryptionPassword, Value)) return;
  CheckModify(kModifyEngine);
  FCommsEncryptionPassword = Value;
  DigestText(FCommsEncryptionPasswordDigest, FCommsEncryptionPassword);
}

void TVODEngineManagerSettings::SetMaximumLogFileSize(int32_t Value) {
  if (FMaximumLogFileSize == Value) return;
  CheckModify(kModifyEngine);
  // Smaller values are raised to the minimum rather than rejected, so the stored size can be
  // larger than the one passed in.
  FMaximumLogFileSize = Value < kMinimumLogFileSize ? kMinimumLogFileSize : Value;
}

// Null or self is ignored, even on an open engine. Any other source needs the engine closed,
// whether or not its values differ, and the check runs before the first copy so a refusal changes
// nothing. FEngineManager is left alone, so the target stays tied to its own engine. A new setting
// must be added to this list by hand or it will not be carried over.
void TVODEngineManagerSettings::Assign(const TVODEngineManagerSettings* FromSettings) {
  if (FromSettings == nullptr || FromSettings == this) return;
  CheckModify(kModifyEngine);
  const TVODEngineManagerSettings& F = *FromSettings;
  FCharacterSet = F.FCharacterSet;
  FStandardNullBehavior = F.FStandardNullBehavior;
  FLargeFileSupport = F.FLargeFileSupport;
  FExclusiveFileAccess = F.FExclusiveFileAccess;
  FSignature = F.FSignature;
  // Digests can be copied instead of recomputed because the character set and the texts they were
  // built from are copied too.
  FSignatureDigest.Assign(F.FSignatureDigest);
  FDefaultSignatureDigest.Assign(F.FDefaultSignatureDigest);
  FEncryptionPassword = F.FEncryptionPassword;
  FEncryptionPasswordDigest.Assign(F.FEncryptionPasswordDigest);
  FCommsEncryptionPassword = F.FCommsEncryptionPassword;
  FCommsEncryptionPasswordDigest.Assign(F.FCommsEncryptionPasswordDigest);
  FConfigMemory = F.FConfigMemory;
  FConfigMemorySessionIsolation = F.FConfigMemorySessionIsolation;
  FConfigPath = F.FConfigPath;
  FConfigName = F.FConfigName;
  FConfigExtension = F.FConfigExtension;
  FLockExtension = F.FLockExtension;
  FLogExtension = F.FLogExtension;
  FMaximumLogFileSize = F.FMaximumLogFileSize;
  FLogCategories = F.FLogCategories;
  FCatalogName = F.FCatalogName;
  FCatalogExtension = F.FCatalogExtension;
  FRowExtension = F.FRowExtension;
  FIndexExtension = F.FIndexExtension;
  FBlobExtension = F.FBlobExtension;
  FPublishExtension = F.FPublishExtension;
  FCopyExtension = F.FCopyExtension;
  FBackupExtension = F.FBackupExtension;
  FUpdateExtension = F.FUpdateExtension;
  FTempTablesPath = F.FTempTablesPath;
  FShowPasswords = F.FShowPasswords;
  FShowCatalogInfo = F.FShowCatalogInfo;
  FCacheModuleDLLs = F.FCacheModuleDLLs;
  FAdminPassword = F.FAdminPassword;
  FPasswordIterations = F.FPasswordIterations;
  FMaximumValueLength = F.FMaximumValueLength;
  FMaximumHeldValuesLength = F.FMaximumHeldValuesLength;
  FMinimumIndexBufferSize = F.FMinimumIndexBufferSize;
}

TVODConfigSettings TVODEngineManagerSettings::ConfigSettings() const {
  TVODConfigSettings Result;
  Result.AdminPassword = FAdminPassword;
  Result.PasswordIterations = FPasswordIterations;
  return Result;
}

// The digest passed in must come from text in the form DigestText picks for the current character
// set if it is to match.
bool TVODEngineManagerSettings::ValidateSignature(const TVODDigest& Digest) const {
  return Digest.Compare(FSignatureDigest) || Digest.Compare(FDefaultSignatureDigest);
}

// --- file managers -------------------------------------------------------------

bool TVODEngineOSFileManager::GetExclusiveFileAccess() const {
  // Read from the settings on each call, so no second copy can go out of date. The settings are
  // created after the file managers, so this must not be called while the engine manager's members
  // are still being initialized.
  return FEngineManager->Settings().ExclusiveFileAccess();
}

// --- TVODEngineManager ---------------------------------------------------------

TVODEngineManager::TVODEngineManager()
    : FEnvironment(std::make_unique<TVODEnvironment>()),
      FMemoryDatabaseFileManager(std::make_unique<TVODMemoryFileManager>(FEnvironment.get())),
      FMemoryFileManager(std::make_unique<TVODMemoryFileManager>(FEnvironment.get())),
      FOSFileManager(std::make_unique<TVODEngineOSFileManager>(FEnvironment.get(), this)),
      FLargeOSFileManager(std::make_unique<TVODEngineLargeOSFileManager>(FEnvironment.get(), this)),
      FTimeStamp(CurrentTimeStampValue(false)) {
  // Built in the body, after the member initializers, because the settings constructor calls back
  // into this object for Environment().
  FSettings = std::make_unique<TVODEngineManagerSettings>(this);
}

// Close returns at once on an engine that is not open, so the separate FreeSessionManagers call is
// what releases managers registered in that state or left behind by a failed close.
TVODEngineManager::~TVODEngineManager() {
  try {
    Close();
  } catch (...) {
    // Close clears Opened whatever DoClose raised; a destructor cannot pass it on.
    NoteDroppedError("TVODEngineManager::~TVODEngineManager");
  }
  // Sessions still registered unregister themselves as they go, so they
  // must go while the registry still exists.
  FreeSessionManagers();
}

void TVODEngineManager::Open() {
  if (FOpened) return;
  try {
    DoOpen();
  } catch (...) {
    // DoClose is called directly because FOpened is still false and Close would do nothing. It
    // must therefore cope with an engine that DoOpen left half open.
    try {
      DoClose();
    } catch (...) {
      // The open failure is the one the caller needs.
      NoteDroppedError("TVODEngineManager::Open");
    }
    throw;
  }
  FOpened = true;
}

void TVODEngineManager::Close() {
  if (!FOpened) return;
  // The guard clears the flag on the way out, whether DoClose returns or throws. Until then the
  // engine still counts as open, so settings stay locked during the close.
  struct Closed {
    bool& Flag;
    ~Closed() { Flag = false; }
  } Guard{FOpened};
  DoClose();
}

void TVODEngineManager::DoClose() { FreeSessionManagers(); }

// The search restarts from handle 0 for each object, since the section is released around the
// delete and the registry may change in between. The loop ends when a pass finds it empty.
void TVODEngineManager::FreeSessionManagers() {
  for (;;) {
    TVODHandleObject* Object = nullptr;
    {
      TVODWriteLock Guard(FEngineSection);
      int32_t Handle = 0;
      if (!FSessionManagers.NextObject(Handle, Object)) return;
      FSessionManagers.RemoveObject(Object, true);
    }
    // Freed outside the section: its destructor asks to unregister, which
    // now finds nothing to do.
    delete Object;
  }
}

TVODFileManager& TVODEngineManager::GetConfigFileManager(bool InMemory, bool LargeFileSupport) {
  if (InMemory) return *FMemoryFileManager;
  return LargeFileSupport ? *FLargeOSFileManager : *FOSFileManager;
}

// InMemory is tested first, so it wins over the two reserved names. Otherwise those names go to
// the general memory file manager whatever LargeFileSupport says: "configuration" with InMemory
// false and LargeFileSupport true yields FMemoryFileManager, not a disk manager.
TVODFileManager& TVODEngineManager::GetFileManagerForDatabase(const std::u16string& DatabaseName, bool InMemory,
                                                              bool LargeFileSupport) {
  if (InMemory) return *FMemoryDatabaseFileManager;
  if (SameTextIgnoreCase(DatabaseName, u"Configuration") || SameTextIgnoreCase(DatabaseName, u"__Cursor__Cache"))
    return *FMemoryFileManager;
  return LargeFileSupport ? *FLargeOSFileManager : *FOSFileManager;
}

TVODFileManager& TVODEngineManager::GetFileManagerForDatabase(const TVODDatabaseContainer& Database,
                                                              bool LargeFileSupport) {
  return GetFileManagerForDatabase(Database.Name(), Database.InMemory(), LargeFileSupport);
}

TVODFileManager& TVODEngineManager::GetFileManagerForStore(bool LargeFileSupport) {
  return LargeFileSupport ? *FLargeOSFileManager : *FOSFileManager;
}

// Returns strictly increasing values even if the clock stalls or steps back. With FTimeStamp at
// 1000, a clock of 1000 gives 1001, a later reading of 990 gives 1002, and 1500 gives 1500.
int64_t TVODEngineManager::GetNextTimeStamp() {
  TVODCriticalSectionLock Guard(FTimeStampSection);
  const int64_t Now = CurrentTimeStampValue(false);
  if (Now > FTimeStamp) FTimeStamp = Now;
  else ++FTimeStamp;
  return FTimeStamp;
}

void TVODEngineManager::SetTimeStamp(int64_t Value) {
  TVODCriticalSectionLock Guard(FTimeStampSection);
  // The stamp only moves forward; accepting a lower value would let GetNextTimeStamp repeat stamps
  // already handed out.
  if (Value > FTimeStamp) FTimeStamp = Value;
}

int64_t TVODEngineManager::TimeStamp() {
  TVODCriticalSectionLock Guard(FTimeStampSection);
  return FTimeStamp;
}

void TVODEngineManager::SessionManagerLockError(int32_t Handle) {
  throw EVODException(vod_error::SessionManagerLock,
                      FormatEngineText(u"Cannot lock the session manager (ID: %s)", {IntToText(Handle)}));
}

bool TVODEngineManager::SessionManagerExists(int32_t Handle) {
  TVODReadLock Guard(FEngineSection);
  return FSessionManagers.ObjectExists(Handle);
}

// Counts whatever is registered, including entries NextSessionManager passes over because they are
// not user sessions.
int32_t TVODEngineManager::NumSessionManagers() {
  TVODReadLock Guard(FEngineSection);
  int32_t Count = 0;
  int32_t Handle = 0;
  TVODHandleObject* Object = nullptr;
  while (FSessionManagers.NextObject(Handle, Object)) ++Count;
  return Count;
}

// A unique ID, when given, decides alone. Otherwise a process name brings in the session name and
// thread ID, and all three must agree. With neither given, any candidate matches.
bool TVODEngineManager::IdentityMatches(TVODEngineSessionManager* Candidate, const FindOptions& Options) {
  if (!Options.UniqueID.empty()) {
    // A secret a client proves it holds: compared without an early exit,
    // so the time taken tells nothing about how much of it was right.
    const std::u16string& Own = Candidate->UniqueID();
    // Starts at 1 when the lengths differ, and later steps can only add bits, so a longer input
    // with a correct prefix still fails. For "AB" against "AC" the last step gives 0x42 ^ 0x43 =
    // 1, so the result is false.
    char16_t Difference = static_cast<char16_t>(Own.size() != Options.UniqueID.size());
    for (size_t I = 0; I < Own.size(); ++I)
      Difference |= static_cast<char16_t>(Own[I] ^ (I < Options.UniqueID.size() ? Options.UniqueID[I] : u'\0'));
    return Difference == 0;
  }
  if (!Options.ProcessName.empty())
    return SameTextIgnoreCase(Candidate->ProcessName(), Options.ProcessName) &&
           SameTextIgnoreCase(Candidate->Name(), Options.SessionName) &&
           Candidate->GetThreadID() == Options.ThreadID;
  return true;
}

// Returns false for an unknown handle or a failed identity check, and throws when the manager
// stays busy. With WaitCount 3 it makes three attempts, sleeping after each, then throws; 0 and 1
// both give one attempt. Without DoLock it neither locks nor checks identity.
bool TVODEngineManager::FindSessionManager(int32_t Handle, TVODEngineSessionManager*& SessionManager,
                                           const FindOptions& Options) {
  SessionManager = nullptr;
  uint32_t Retry = 0;
  for (;;) {
    bool Locked = false;
    {
      TVODReadLock Guard(FEngineSection);
      auto* Found = dynamic_cast<TVODEngineSessionManager*>(FSessionManagers.FindObject(Handle));
      if (Found == nullptr) return false;
      if (!Options.DoLock) {
        SessionManager = Found;
        return true;
      }
      // One attempt with no wait, because the read lock is held here and waiting would hold up
      // threads that add or remove managers.
      Locked = FSessionManagers.LockObject(Found, 1, 0);
      if (Locked) {
        if (!IdentityMatches(Found, Options)) {
          // The lock was taken before the check, so it has to be given back on a mismatch.
          FSessionManagers.UnlockObject(Found);
          return false;
        }
        SessionManager = Found;
        return true;
      }
      // Identity is checked here as well, so a caller that names the wrong session cannot cancel
      // its work.
      if (Options.CancelWhenBusy && IdentityMatches(Found, Options)) Found->CancelProgress();
    }
    // Sleeping outside the section lets the registry change, which is why the next pass looks the
    // handle up again instead of reusing the pointer.
    SleepMSecs(static_cast<uint32_t>(RetryDelay(Retry, Options.WaitTime)));
    ++Retry;
    if (Retry >= Options.WaitCount) SessionManagerLockError(Handle);
  }
}

// Holds the read side until EndSessionManagerLoop, which keeps AddSessionManager and
// RemoveSessionManager waiting. Each call needs its matching end, on error paths too.
void TVODEngineManager::BeginSessionManagerLoop() { FEngineSection.BeginRead(1); }

void TVODEngineManager::EndSessionManagerLoop() { FEngineSection.EndRead(); }

// Handle is the cursor: start at 0 and pass it back unchanged to go on. At the end the result is
// false and SessionManager is null.
bool TVODEngineManager::NextSessionManager(int32_t& Handle, TVODEngineSessionManager*& SessionManager,
                                           int32_t OwnHandle, bool DoLock, uint32_t WaitCount, uint32_t WaitTime) {
  SessionManager = nullptr;
  uint32_t Retry = 0;
  for (;;) {
    TVODHandleObject* Object = nullptr;
    // The search works on a copy so that a busy manager is not skipped. If handle 3 is busy while
    // Handle is 0, Handle stays 0 and the next pass finds 3 again, or its successor if 3 has been
    // removed.
    int32_t Next = Handle;
    bool Busy = false;
    {
      TVODReadLock Guard(FEngineSection);
      if (!FSessionManagers.NextObject(Next, Object)) return false;
      auto* Candidate = dynamic_cast<TVODEngineSessionManager*>(Object);
      if (Candidate == nullptr || !Candidate->IsUserSession()) {
        Handle = Next;
        continue;
      }
      // The caller's own manager is returned without taking a lock, so there is none from this
      // call to release.
      if (!DoLock || Next == OwnHandle || FSessionManagers.LockObject(Candidate, 1, 0)) {
        Handle = Next;
        SessionManager = Candidate;
        return true;
      }
      Busy = true;
    }
    if (Busy) {
      SleepMSecs(static_cast<uint32_t>(RetryDelay(Retry, WaitTime)));
      ++Retry;
      if (Retry >= WaitCount) SessionManagerLockError(Next);
    }
  }
}

void TVODEngineManager::AddSessionManager(TVODEngineSessionManager* SessionManager, bool AcquireLock) {
  TVODWriteLock Guard(FEngineSection);
  FSessionManagers.AddObject(SessionManager, AcquireLock);
}

void TVODEngineManager::RemoveSessionManager(TVODEngineSessionManager* SessionManager, bool ReleaseLock) {
  TVODWriteLock Guard(FEngineSection);
  FSessionManagers.RemoveObject(SessionManager, ReleaseLock);
}

void TVODEngineManager::LockSessionManager(TVODEngineSessionManager* SessionManager, uint32_t WaitCount,
                                           uint32_t WaitTime) {
  if (!TryLockSessionManager(SessionManager, WaitCount, WaitTime)) SessionManagerLockError(SessionManager->Handle());
}

// FEngineSection is not taken, so a long wait does not hold up the registry, but the caller must
// make sure the object stays registered throughout.
bool TVODEngineManager::TryLockSessionManager(TVODEngineSessionManager* SessionManager, uint32_t WaitCount,
                                              uint32_t WaitTime) {
  // The wait happens inside the lock word's own retry loop; the registry
  // only guarantees the word does not move meanwhile.
  return FSessionManagers.LockObject(SessionManager, WaitCount, WaitTime);
}

// Balances one successful lock from LockSessionManager, TryLockSessionManager, FindSessionManager
// or NextSessionManager.
void TVODEngineManager::UnlockSessionManager(TVODEngineSessionManager* SessionManager) {
  FSessionManagers.UnlockObject(SessionManager);
}
