#pragma once

// Sessions of several processes share a configuration folder and its
// databases through lock files: files without data whose bytes are only
// targets of byte-range locks. Every session holds one byte, its slot, from
// open to close; every lockable object owns a region in which a shared (or
// read) lock takes the session's own byte and an exclusive (or write) lock
// the whole region. Where the regions lie is the objects' business
// (GetLockOffset / GetLockRange, after engine/catalog/lock_layout.h); this
// class hands out slots, runs the retry loops and keeps each object's
// record of what this session holds.
//
// Not thread-safe: the engine calls it under the session's own
// serialisation. Two sessions of one process conflict as two processes do.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/catalog/lockable.h"

class TVODFileManager;
class TVODFileStream;

class TVODLockManager {
 public:
  TVODLockManager(TVODLockableConfigObject* ConfigObject, TVODFileManager* FileManager);
  virtual ~TVODLockManager();
  TVODLockManager(const TVODLockManager&) = delete;
  TVODLockManager& operator=(const TVODLockManager&) = delete;

  static constexpr int32_t kMaxSessionSlots = 4096;

  TVODLockableConfigObject* ConfigObject() const { return FConfigObject; }
  TVODFileManager* FileManager() const { return FFileManager; }
  const std::u16string& FileName() const { return FFileName; }
  // Ignored while open: the open file keeps its name.
  void SetFileName(const std::u16string& Value);
  bool Opened() const { return FOpened; }
  TVODFileStream* FileStream() const { return FFileStream.get(); }
  int32_t SessionLockSlot() { return GetSessionLockSlot(); }
  std::u16string FullFileName() { return GetFullFileName(); }

  void Open();
  void Close();
  // Closes and deletes the lock file (not for a temporary object); never fails.
  void Drop();
  // True when a lock was newly taken and recorded in the object's state,
  // false when nothing had to be done; a lock that cannot be had raises the
  // object's LockError (300). LockTimeout is milliseconds of accumulated
  // waiting, -1 for none (the retry count alone ends the attempt).
  bool LockObject(TVODLockableConfigObject* ObjectToLock, TVODLockType LockType, int32_t LockTimeout = -1);
  // A release that fails raises the object's UnlockError (301).
  void UnlockObject(TVODLockableConfigObject* ObjectToUnlock, TVODLockType UnlockType);
  // Runs after a lock was newly taken, with it held (the database's journal
  // recovery). A failure gives the lock back and is raised.
  std::function<void(TVODLockableConfigObject* Object, TVODLockType LockType)> AfterLock;

  // Single bytes the session holds for itself beyond every object region
  // (the journals' owner and recovery bytes, lock_layout.h), recorded like
  // an object's region so that Close gives them back. Without a lock file
  // there is nobody to keep out: they count as held.
  // False when another session holds the byte (or this one already does).
  bool TryHoldByte(int64_t Offset);
  // Waits for the byte as a write lock waits; a byte that cannot be had
  // raises the manager's object's lock error (300). False when this session
  // held it already.
  bool HoldByte(int64_t Offset);
  void ReleaseByte(int64_t Offset);
  // Whether TryHoldByte would take the byte now, taking nothing: a look at
  // another session's byte is one question to the platform, not a lock and
  // its release. False while this session holds it; true without a file.
  bool ByteFree(int64_t Offset);
  // Counts the opens of this manager: what a session knows of bytes only it
  // can write under its slot holds only while the count stays the same.
  uint64_t OpenSerial() const { return FOpenSerial; }

  virtual std::u16string GetFullFileName() { return FFileName; }
  virtual int32_t GetSessionLockSlot() = 0;
  virtual void SetSessionLockSlot(int32_t Slot) = 0;
  // 504 "The maximum number of concurrent sessions (%s) has been reached".
  [[noreturn]] virtual void SessionSlotsExhausted(int32_t Count);
  virtual int32_t GetMaxSessionSlots() { return kMaxSessionSlots; }

 protected:
  virtual void OpenFile();
  virtual void CloseFile();
  virtual void AllocateSessionLockSlot();
  virtual void ReleaseSessionLockSlot();
  virtual bool LockSessionSlot(int32_t Slot);
  virtual bool UnlockSessionSlot(int32_t Slot);
  virtual bool LockShared(TVODLockableConfigObject* Object, TVODLockType LockType, int32_t LockTimeout);
  virtual bool UnlockShared(TVODLockableConfigObject* Object, TVODLockType LockType);
  virtual bool LockExclusive(TVODLockableConfigObject* Object, TVODLockType LockType, int32_t LockTimeout);
  virtual bool UnlockExclusive(TVODLockableConfigObject* Object, TVODLockType LockType);

  // Locks of these never touch the file: the manager's own object is
  // read-only or temporary, or the object itself is temporary.
  bool Bypassed(const TVODLockableConfigObject* Object) const;

 private:
  bool RetryLock(TVODLockableConfigObject* Object, TVODLockType LockType, int32_t LockTimeout, int64_t Offset,
                 int64_t Length);
  bool Region(TVODLockableConfigObject* Object, TVODLockType LockType, bool Shared, int64_t& Offset,
              int64_t& Length);
  bool ReleaseRegion(int64_t Offset, int64_t Length);
  void ReleaseAllRegions();

  TVODLockableConfigObject* FConfigObject;
  TVODFileManager* FFileManager;
  std::u16string FFileName = u"vod.lock";
  std::unique_ptr<TVODFileStream> FFileStream;
  bool FOpened = false;
  uint64_t FOpenSerial = 0;
  // The slot byte this manager holds in the file, whatever the subclass
  // records as the session's slot.
  int32_t FLockedSlot = 0;
  // Object regions this manager holds, by offset. One file object serves
  // every session of the process, so a session that closes with locks
  // still held must give them back itself: closing its stream would not.
  std::map<int64_t, int64_t> FHeldRegions;
};

// A lock manager that keeps its own slot number; the configuration and
// database lock managers of the later layers keep theirs where they like.
class TVODSimpleLockManager : public TVODLockManager {
 public:
  using TVODLockManager::TVODLockManager;
  int32_t GetSessionLockSlot() override { return FSlot; }
  void SetSessionLockSlot(int32_t Slot) override { FSlot = Slot; }

 private:
  int32_t FSlot = 0;
};
