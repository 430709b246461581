#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/bitmaps.h"

// An object that callers address by number. Handle 0: in no container.
class TVODHandleObject {
 public:
  TVODHandleObject() = default;
  virtual ~TVODHandleObject() = default;
  int32_t Handle() const { return FHandle; }
  void SetHandle(int32_t Value) { FHandle = Value; }

 private:
  int32_t FHandle = 0;
};

// A fixed-size table of objects addressed by handles 1 .. MaximumSize; a new
// object gets the lowest free handle. The container owns what it holds:
// FreeObjects and destruction free the objects, RemoveObject and ClearObject
// hand them back without freeing.
//
// Not thread-safe by itself: owners guard adding, removing and walking with
// their own section. The per-handle lock words live in an array allocated
// once for the maximum size, so LockObject and UnlockObject may run while
// other threads read the container without ever meeting a reallocation.
class TVODHandleObjects {
 public:
  TVODHandleObjects(int32_t MaximumSize, bool ObjectsAreLockable);
  virtual ~TVODHandleObjects();
  TVODHandleObjects(const TVODHandleObjects&) = delete;
  TVODHandleObjects& operator=(const TVODHandleObjects&) = delete;

  int32_t MaximumSize() const { return FHandles.BitCount(); }
  int32_t NumObjects() const { return FNumObjects; }
  void SetNumObjects(int32_t Value);

  // Takes ownership of Value under the lowest free handle. A full container
  // raises "Handle objects container capacity (%s) exceeded" and leaves
  // Value with the caller. With AcquireLock on a lockable container the new
  // handle's lock is taken at once or "Cannot lock new handle object (%s)"
  // is raised (the object stays in the container).
  void AddObject(TVODHandleObject* Value, bool AcquireLock = false);
  // Gives Value back to the caller; false when its handle was not in use.
  bool RemoveObject(TVODHandleObject* Value, bool ReleaseLock = false);
  // Frees the handle without freeing Value or touching Value->Handle(), so
  // SetObject can put it back under the same handle.
  void ClearObject(TVODHandleObject* Value);
  void SetObject(TVODHandleObject* Value);

  bool ObjectExists(int32_t Handle) const;
  TVODHandleObject* FindObject(int32_t Handle) const;
  // The next used handle after Handle (start with 0) and its object.
  bool NextObject(int32_t& Handle, TVODHandleObject*& HandleObject) const;

  bool LockObject(const TVODHandleObject* Value, uint32_t WaitCount, uint32_t WaitTime);
  bool UnlockObject(const TVODHandleObject* Value);

  void FreeObjects();

 private:
  bool ValidHandle(int32_t Handle) const { return Handle >= 1 && Handle <= FHandles.BitCount(); }
  void Store(int32_t Handle, TVODHandleObject* Value);

  TVODBitmap FHandles;
  bool FLockableObjects;
  bool FFreeing = false;
  std::vector<TVODHandleObject*> FObjects;
  std::unique_ptr<int32_t[]> FObjectLocks;
  int32_t FNumObjects = 0;
  int32_t FObjectExpandCount;
  int32_t FObjectCapacity = 0;
};
