/*
 * Grants and releases locks by pairing each object's recorded lock state with byte-range locks on
 * one shared file. Open gets the stream and a slot byte; LockObject and UnlockObject then decide
 * from the object's state whether the file has to be touched, and go through the shared or
 * exclusive helpers to Region, which works out the bytes. Regions taken are noted in FHeldRegions,
 * so that Close can give back what is left before it frees the slot and drops the stream. With no
 * stream, the file steps report success and just the object's state is kept.
 */
#include "engine/managers/base/lock_manager.h"

#include "engine/foundation/arith.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/file_manager.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"

// Both pointers are kept without ownership, so the object and the file manager must outlive their
// use here.
TVODLockManager::TVODLockManager(TVODLockableConfigObject* ConfigObject, TVODFileManager* FileManager)
    : FConfigObject(ConfigObject), FFileManager(FileManager) {}

TVODLockManager::~TVODLockManager() {
  // No virtual calls from here: the slot locked at open is released by
  // hand. Other sessions of the process may keep the file open, so the
  // lock would otherwise outlive us.
  if (FOpened && FFileStream) {
    ReleaseAllRegions();
    if (FLockedSlot > 0) FFileStream->LockRegion(FLockedSlot - 1, 1, false);
  }
  FFileStream.reset();
}

void TVODLockManager::SetFileName(const std::u16string& Value) {
  if (!FOpened) FFileName = Value;
}

void TVODLockManager::SessionSlotsExhausted(int32_t Count) {
  throw EVODException(vod_error::MaxSessions,
                      FormatEngineText(u"The maximum number of concurrent sessions (%s) has been reached",
                                       {IntToText(Count)}));
}

// The answer is worked out afresh at lock and at unlock. If an object's temporary flag changes in
// between, the unlock skips the file and the region stays held until close.
bool TVODLockManager::Bypassed(const TVODLockableConfigObject* Object) const {
  if (FConfigObject->ReadOnly() || FConfigObject->Temporary()) return true;
  return Object != nullptr && (Object->Temporary() || Object->TemporaryForSession());
}

void TVODLockManager::OpenFile() {
  if (FConfigObject->Temporary()) return;
  const std::u16string Name = GetFullFileName();
  if (FFileManager->FileExists(Name, false)) {
    FFileStream = FFileManager->OpenFile(Name, false, false, false);
    if (!FConfigObject->ReadOnly() && FFileStream->MarkedReadOnly()) FConfigObject->SetReadOnly(true);
    return;
  }
  try {
    FFileStream = FFileManager->CreateFile(Name, false, false, false);
  } catch (const Exception&) {
    // Read-only media: the object is used read-only and needs no locks.
    FFileStream.reset();
    FConfigObject->SetReadOnly(true);
  }
}

void TVODLockManager::CloseFile() { FFileStream.reset(); }

void TVODLockManager::Open() {
  if (FOpened) return;
  try {
    OpenFile();
    if (GetSessionLockSlot() != 0) LockSessionSlot(GetSessionLockSlot());
    else AllocateSessionLockSlot();
  } catch (...) {
    // A failed open, such as one that finds no free slot, leaves no stream behind, so Open can
    // simply be called again later.
    CloseFile();
    throw;
  }
  // Set after the slot step, so an open that throws neither counts as open nor moves the serial.
  FOpened = true;
  ++FOpenSerial;
}

void TVODLockManager::Close() {
  if (!FOpened) return;
  // The guard's destructor also runs when a release below throws, so the stream is dropped and the
  // manager counts as closed on that path too.
  struct Closing {
    TVODLockManager& Manager;
    ~Closing() {
      Manager.CloseFile();
      Manager.FOpened = false;
    }
  } Guard{*this};
  // Regions go before the slot. Shared locks sit on bytes chosen by slot number, so a session that
  // got our slot first could find its own shared byte still locked by us.
  ReleaseAllRegions();
  ReleaseSessionLockSlot();
}

// The record is erased after a successful unlock; a failed one stays in the map and is tried again
// at close. Callers must have checked that there is a stream.
bool TVODLockManager::ReleaseRegion(int64_t Offset, int64_t Length) {
  if (!FFileStream->LockRegion(Offset, Length, false)) return false;
  FHeldRegions.erase(Offset);
  return true;
}

void TVODLockManager::ReleaseAllRegions() {
  if (FFileStream)
    for (const auto& [Offset, Length] : FHeldRegions) FFileStream->LockRegion(Offset, Length, false);
  FHeldRegions.clear();
}

void TVODLockManager::Drop() {
  if (FConfigObject->Temporary()) return;
  try {
    Close();
    FFileManager->DeleteFile(GetFullFileName());
  } catch (...) {
    // Another session may still hold the file; it goes with the last one.
    NoteDroppedError("TVODLockManager::Drop");
  }
}

// Takes the lowest free slot: with 1 and 2 held and 1 given back, the next session gets 1. Without
// a file the first try succeeds, so the slot is 1 for such sessions.
void TVODLockManager::AllocateSessionLockSlot() {
  const int32_t Count = GetMaxSessionSlots();
  for (int32_t Slot = 1; Slot <= Count; ++Slot) {
    if (LockSessionSlot(Slot)) {
      SetSessionLockSlot(Slot);
      return;
    }
  }
  SessionSlotsExhausted(Count);
}

void TVODLockManager::ReleaseSessionLockSlot() {
  if (GetSessionLockSlot() != 0) UnlockSessionSlot(GetSessionLockSlot());
}

bool TVODLockManager::LockSessionSlot(int32_t Slot) {
  if (!FFileStream) return true;
  // Slots count from 1, leaving 0 to mean none, while bytes count from 0: slot 1 is byte 0 and
  // slot 4096 is byte 4095.
  if (!FFileStream->LockRegion(Slot - 1, 1, true)) return false;
  FLockedSlot = Slot;
  return true;
}

bool TVODLockManager::UnlockSessionSlot(int32_t Slot) {
  if (!FFileStream) return true;
  if (Slot == FLockedSlot) FLockedSlot = 0;
  return FFileStream->LockRegion(Slot - 1, 1, false);
}

bool TVODLockManager::Region(TVODLockableConfigObject* Object, TVODLockType LockType, bool Shared, int64_t& Offset,
                             int64_t& Length) {
  Offset = Object->GetLockOffset(LockType);
  Length = Object->GetLockRange(LockType);
  // An object without a region for this kind of lock has nothing to lock.
  if (Length <= 0) return false;
  // A region at offset 1000 gives slot 3 the single byte 1002. The region must be at least as long
  // as the highest slot number, or a shared byte would fall outside what an exclusive lock covers.
  if (Shared) {
    const int32_t Slot = GetSessionLockSlot();
    Offset += (Slot > 0 ? Slot : 1) - 1;
    Length = 1;
  }
  return true;
}

// With 2 retries there are at most three tries, each failure followed by its delay. The timeout
// counts requested delays, not clock time: at a timeout of 100 and delays of 60, the sum reaches
// 120 after the second try and the attempt ends. A timeout of 0 still allows one try.
bool TVODLockManager::RetryLock(TVODLockableConfigObject* Object, TVODLockType LockType, int32_t LockTimeout,
                                int64_t Offset, int64_t Length) {
  const int32_t Retries = Object->GetLockRetries(LockType);
  const int32_t Wait = Object->GetLockWaitTime(LockType);
  int64_t Slept = 0;
  for (int32_t Try = 0;;) {
    if (FFileStream->LockRegion(Offset, Length, true)) {
      FHeldRegions[Offset] = Length;
      return true;
    }
    if (Retries > 0) {
      const int32_t Delay = RetryDelay(static_cast<uint32_t>(Try), static_cast<uint32_t>(Wait));
      if (Delay > 0) SleepMSecs(static_cast<uint32_t>(Delay));
      Slept += Delay;
    }
    ++Try;
    if (Try > Retries || (LockTimeout != -1 && Slept >= LockTimeout)) return false;
  }
}

bool TVODLockManager::LockShared(TVODLockableConfigObject* Object, TVODLockType LockType, int32_t LockTimeout) {
  if (Bypassed(Object) || !FFileStream) return true;
  int64_t Offset, Length;
  if (!Region(Object, LockType, true, Offset, Length)) return true;
  return RetryLock(Object, LockType, LockTimeout, Offset, Length);
}

// The byte is computed again rather than looked up, so the session's slot must not change between
// lock and unlock.
bool TVODLockManager::UnlockShared(TVODLockableConfigObject* Object, TVODLockType LockType) {
  if (Bypassed(Object) || !FFileStream) return true;
  int64_t Offset, Length;
  if (!Region(Object, LockType, true, Offset, Length)) return true;
  return ReleaseRegion(Offset, Length);
}

bool TVODLockManager::LockExclusive(TVODLockableConfigObject* Object, TVODLockType LockType, int32_t LockTimeout) {
  if (Bypassed(Object) || !FFileStream) return true;
  int64_t Offset, Length;
  if (!Region(Object, LockType, false, Offset, Length)) return true;
  return RetryLock(Object, LockType, LockTimeout, Offset, Length);
}

bool TVODLockManager::UnlockExclusive(TVODLockableConfigObject* Object, TVODLockType LockType) {
  if (Bypassed(Object) || !FFileStream) return true;
  int64_t Offset, Length;
  if (!Region(Object, LockType, false, Offset, Length)) return true;
  return ReleaseRegion(Offset, Length);
}

// State is a copy taken before anything changes. LockError raises, so the code after it runs just
// when the lock was obtained.
bool TVODLockManager::LockObject(TVODLockableConfigObject* Object, TVODLockType LockType, int32_t LockTimeout) {
  const TVODLockStates State = Object->LockState();
  switch (LockType) {
    case ltNone: return false;
    case ltShared:
      if (State.Contains(lsSharedLocked)) return false;
      if (State.Contains(lsExclusiveLocked) || !LockShared(Object, LockType, LockTimeout)) Object->LockError(LockType);
      break;
    case ltExclusive:
      // There is no upgrade: a session's own shared lock also makes this fail, and must be
      // released first.
      if (State.Contains(lsExclusiveLocked) || State.Contains(lsSharedLocked) ||
          !LockExclusive(Object, LockType, LockTimeout))
        Object->LockError(LockType);
      break;
    case ltRead:
      // A stronger lock already held makes the read lock unnecessary. Nothing is recorded then, so
      // the matching unlock finds no read lock and returns.
      if (Object->ReadOnly() || State.Contains(lsExclusiveLocked) || State.Contains(lsReadLocked) ||
          State.Contains(lsWriteLocked) || State.Contains(lsTransactionLocked))
        return false;
      if (!LockShared(Object, LockType, LockTimeout)) Object->LockError(LockType);
      break;
    case ltWrite:
      // Writes happen only inside the outermost transaction lock.
      if (Object->ReadOnly() || State.Contains(lsExclusiveLocked) || State.Contains(lsWriteLocked) ||
          Object->TransactionLockCount() != 1)
        return false;
      if (!LockExclusive(Object, LockType, LockTimeout)) Object->LockError(LockType);
      break;
    case ltTransaction:
      if (Object->ReadOnly() || State.Contains(lsExclusiveLocked)) return false;
      // Counted before the nesting check, so inner locks raise the count without touching the
      // file: the first call goes from 0 to 1 and locks, the second goes to 2 and returns false.
      Object->IncTransactionLockCount();
      if (State.Contains(lsTransactionLocked)) return false;
      if (!LockExclusive(Object, LockType, LockTimeout)) {
        // Lowered before the raise, so a refused lock leaves the count as it was.
        Object->DecTransactionLockCount();
        Object->LockError(LockType);
      }
      break;
  }
  // Recorded once the file lock is held and before the hook runs, because UnlockObject relies on
  // this state to undo the lock if the hook throws.
  Object->Lock(LockType);
  if (AfterLock) {
    try {
      AfterLock(Object, LockType);
    } catch (...) {
      try {
        UnlockObject(Object, LockType);
      } catch (...) {
        // The hook's failure is on its way; a lock that will not go back is
        // given up with the lock file's close.
        NoteDroppedError("TVODLockManager::LockObject");
      }
      throw;
    }
  }
  return true;
}

bool TVODLockManager::TryHoldByte(int64_t Offset) {
  if (!FFileStream) return true;
  if (FHeldRegions.count(Offset) != 0 || !FFileStream->LockRegion(Offset, 1, true)) return false;
  FHeldRegions[Offset] = 1;
  return true;
}

bool TVODLockManager::HoldByte(int64_t Offset) {
  // Checked up front because TryHoldByte also answers false for a byte we hold ourselves, which
  // would send the loop waiting on its own lock.
  if (FHeldRegions.count(Offset) != 0) return false;
  const int32_t Retries = FConfigObject->GetLockRetries(ltWrite);
  const int32_t Wait = FConfigObject->GetLockWaitTime(ltWrite);
  for (int32_t Try = 0;; ++Try) {
    if (TryHoldByte(Offset)) return true;
    // LockError ends the loop by raising. With 2 retries that is three tries and two sleeps, as
    // the check comes before the delay.
    if (Try >= Retries) FConfigObject->LockError(ltWrite);
    SleepMSecs(static_cast<uint32_t>(RetryDelay(static_cast<uint32_t>(Try), static_cast<uint32_t>(Wait))));
  }
}

bool TVODLockManager::ByteFree(int64_t Offset) {
  if (!FFileStream) return true;
  return FHeldRegions.count(Offset) == 0 && FFileStream->RegionFree(Offset, 1);
}

void TVODLockManager::ReleaseByte(int64_t Offset) {
  if (!FFileStream || FHeldRegions.count(Offset) == 0) return;
  ReleaseRegion(Offset, 1);
}

// Releasing a lock that is not recorded does nothing, so callers may pair an unlock with a
// LockObject that returned false. Transaction locks differ: their nested calls are counted and
// each needs its unlock.
void TVODLockManager::UnlockObject(TVODLockableConfigObject* Object, TVODLockType UnlockType) {
  const TVODLockStates State = Object->LockState();
  switch (UnlockType) {
    case ltNone: return;
    case ltShared:
      if (!State.Contains(lsSharedLocked)) return;
      if (!UnlockShared(Object, UnlockType)) Object->UnlockError(UnlockType);
      break;
    case ltExclusive:
      if (!State.Contains(lsExclusiveLocked)) return;
      if (!UnlockExclusive(Object, UnlockType)) Object->UnlockError(UnlockType);
      break;
    case ltRead:
      if (Object->ReadOnly() || State.Contains(lsExclusiveLocked) || !State.Contains(lsReadLocked)) return;
      if (!UnlockShared(Object, UnlockType)) Object->UnlockError(UnlockType);
      break;
    case ltWrite:
      if (Object->ReadOnly() || State.Contains(lsExclusiveLocked) || !State.Contains(lsWriteLocked)) return;
      if (!UnlockExclusive(Object, UnlockType)) Object->UnlockError(UnlockType);
      break;
    case ltTransaction:
      if (Object->ReadOnly() || State.Contains(lsExclusiveLocked)) return;
      // At count 2 the file and the state stay as they are and the count drops to 1; the next
      // unlock gives the region back.
      if (State.Contains(lsTransactionLocked) && Object->TransactionLockCount() == 1) {
        if (!UnlockExclusive(Object, UnlockType)) {
          // UnlockError raises and skips the decrement below, so the count is lowered here first.
          Object->DecTransactionLockCount();
          Object->UnlockError(UnlockType);
        }
        Object->Unlock(UnlockType);
      }
      Object->DecTransactionLockCount();
      // Returns instead of breaking, since the shared Unlock at the end would clear the
      // transaction state while an outer lock still stands.
      return;
  }
  Object->Unlock(UnlockType);
}
