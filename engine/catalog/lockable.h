#pragma once

#include <cstdint>
#include <string>

#include "engine/catalog/config_object.h"

// Lock types, stored as a byte.
enum TVODLockType : uint8_t { ltNone = 0, ltShared = 1, ltExclusive = 2, ltRead = 3, ltWrite = 4, ltTransaction = 5 };

// Lock states: bits 0-4 of one byte; lock type n maps to state bit n - 1.
enum TVODLockState : uint8_t {
  lsSharedLocked = 0,
  lsExclusiveLocked = 1,
  lsReadLocked = 2,
  lsWriteLocked = 3,
  lsTransactionLocked = 4
};

class TVODLockStates {
 public:
  bool Contains(TVODLockState State) const { return (FBits >> State) & 1u; }
  void Include(TVODLockState State) { FBits = static_cast<uint8_t>(FBits | (1u << State)); }
  void Exclude(TVODLockState State) { FBits = static_cast<uint8_t>(FBits & ~(1u << State)); }
  bool Empty() const { return FBits == 0; }
  uint8_t Bits() const { return FBits; }

 private:
  uint8_t FBits = 0;
};

// "none", "shared", "exclusive", "read", "write", "transaction".
std::u16string LockTypeName(TVODLockType LockType);

// An object that several sessions may use at once, locked through byte
// ranges of a lock file by the lock managers. It locks nothing itself: it
// tells the manager where its bytes lie, how often to retry and how long to
// wait, records what this session holds and counts nested transaction
// locks. The lock state belongs to one session and is never stored.
class TVODLockableConfigObject : public TVODConfigObject {
 public:
  explicit TVODLockableConfigObject(TVODConfig* OwnerConfig) : TVODConfigObject(OwnerConfig) {}

  bool UseAttributes() const { return GetUseAttributes(); }
  const std::u16string& Attributes() const { return FAttributes; }
  void SetAttributes(std::u16string_view Value);
  TVODLockStates LockState() const { return FLockState; }
  int32_t TransactionLockCount() const { return FTransactionLockCount; }

  virtual bool GetUseAttributes() const { return false; }
  // Byte offset and length of the object's lock region for LockType.
  virtual int64_t GetLockOffset(TVODLockType LockType) const;
  virtual int64_t GetLockRange(TVODLockType LockType) const;
  virtual int32_t GetLockRetries(TVODLockType LockType) const;
  // Base wait between tries, in milliseconds.
  virtual int32_t GetLockWaitTime(TVODLockType LockType) const;
  // Called by the lock manager after the file lock succeeded / was released.
  virtual void Lock(TVODLockType LockType);
  virtual void Unlock(TVODLockType LockType);
  [[noreturn]] virtual void LockError(TVODLockType LockType) const;
  [[noreturn]] virtual void UnlockError(TVODLockType LockType) const;
  virtual void IncTransactionLockCount();
  virtual void DecTransactionLockCount();

  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
  int64_t GetMemorySize() const override;

 private:
  std::u16string FAttributes;
  TVODLockStates FLockState;
  int32_t FTransactionLockCount = 0;
};
