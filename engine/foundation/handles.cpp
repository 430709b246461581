/*
 * Keeps owned objects in a table addressed by number. A bitmap tells which handles are in use, a
 * parallel vector holds the object of each, and a lockable container adds one lock word per
 * handle. Adding fills a slot, sets its bit and writes the handle into the object; removing undoes
 * this. Lookups ask the bitmap first, so bit and slot must change together.
 */
#include "engine/foundation/handles.h"

#include "engine/foundation/arith.h"
#include "engine/foundation/string_utils.h"
#include "platform/rtl/exception.h"

// The slot vector grows in steps of a sixteenth of the maximum: 4098 gives 256, while 8 would give
// 0 and is raised to 1. A negative maximum makes a table with no valid handle. The lock array has
// one extra word because handles start at 1.
TVODHandleObjects::TVODHandleObjects(int32_t MaximumSize, bool ObjectsAreLockable)
    : FLockableObjects(ObjectsAreLockable), FObjectExpandCount(MaximumSize / 16 > 0 ? MaximumSize / 16 : 1) {
  FHandles.SetBitCount(MaximumSize < 0 ? 0 : MaximumSize);
  // Every lock word exists from the start, so a lock taken by one thread
  // never sits in memory that another thread's AddObject moves.
  if (FLockableObjects) FObjectLocks = std::make_unique<int32_t[]>(static_cast<size_t>(FHandles.BitCount()) + 1);
}

TVODHandleObjects::~TVODHandleObjects() { FreeObjects(); }

// Only grows: FNumObjects does not fall when objects leave. With a step of 16, asking for 17 slots
// reserves 32, and the new slots start null.
void TVODHandleObjects::SetNumObjects(int32_t Value) {
  if (Value <= FNumObjects) return;
  if (Value > FObjectCapacity) {
    FObjectCapacity = RoundUpToMultiple(Value, FObjectExpandCount);
    FObjects.reserve(static_cast<size_t>(FObjectCapacity));
  }
  FObjects.resize(static_cast<size_t>(Value), nullptr);
  FNumObjects = Value;
}

void TVODHandleObjects::Store(int32_t Handle, TVODHandleObject* Value) {
  if (Handle >= FNumObjects) SetNumObjects(Handle + 1);
  FObjects[static_cast<size_t>(Handle)] = Value;
}

void TVODHandleObjects::AddObject(TVODHandleObject* Value, bool AcquireLock) {
  int32_t Handle = 0;
  if (!FHandles.NextBitClear(Handle))
    throw Exception(FormatEngineText(u"Handle objects container capacity (%s) exceeded", {IntToText(MaximumSize())}));
  if (Handle < FNumObjects) {
    TVODHandleObject* Stale = FObjects[static_cast<size_t>(Handle)];
    FObjects[static_cast<size_t>(Handle)] = nullptr;
    if (Stale != Value) delete Stale;
  }
  // The slot comes before the bit: if growing the vector throws, the handle is still free and
  // Value still belongs to the caller.
  Store(Handle, Value);
  FHandles.SetBit(Handle);
  Value->SetHandle(Handle);
  if (AcquireLock && FLockableObjects && !TryBeginExclusiveLock(FObjectLocks[static_cast<size_t>(Handle)], 1, 0))
    throw Exception(FormatEngineText(u"Cannot lock new handle object (%s)", {IntToText(Handle)}));
}

bool TVODHandleObjects::RemoveObject(TVODHandleObject* Value, bool ReleaseLock) {
  const int32_t Handle = Value->Handle();
  if (Handle == 0) return false;
  bool WasUsed = false;
  if (ValidHandle(Handle) && FHandles.BitSet(Handle)) {
    WasUsed = true;
    FHandles.ClearBit(Handle);
    if (Handle < FNumObjects) FObjects[static_cast<size_t>(Handle)] = nullptr;
    if (ReleaseLock && FLockableObjects && !FFreeing) EndExclusiveLock(FObjectLocks[static_cast<size_t>(Handle)]);
  }
  // Done even when the bit was already clear, as after ClearObject, so Value stops naming a handle
  // that another object may get.
  Value->SetHandle(0);
  return WasUsed;
}

// The lock word is left alone, so a lock held on the handle outlasts ClearObject and SetObject.
// Put the object back before the next AddObject, which may hand out the freed handle.
void TVODHandleObjects::ClearObject(TVODHandleObject* Value) {
  const int32_t Handle = Value->Handle();
  if (!ValidHandle(Handle)) return;
  FHandles.ClearBit(Handle);
  if (Handle < FNumObjects) FObjects[static_cast<size_t>(Handle)] = nullptr;
}

void TVODHandleObjects::SetObject(TVODHandleObject* Value) {
  const int32_t Handle = Value->Handle();
  if (!ValidHandle(Handle)) return;
  FHandles.SetBit(Handle);
  Store(Handle, Value);
}

bool TVODHandleObjects::ObjectExists(int32_t Handle) const { return ValidHandle(Handle) && FHandles.BitSet(Handle); }

TVODHandleObject* TVODHandleObjects::FindObject(int32_t Handle) const {
  if (!ObjectExists(Handle) || Handle >= FNumObjects) return nullptr;
  return FObjects[static_cast<size_t>(Handle)];
}

// The search begins after Handle, so the object just returned may be removed before the next call.
// At the end Handle keeps its last value and only HandleObject turns null.
bool TVODHandleObjects::NextObject(int32_t& Handle, TVODHandleObject*& HandleObject) const {
  int32_t Next = Handle < 0 ? 0 : Handle;
  // A handle's bit is set only with its object stored, so none lies at or
  // past FNumObjects: the walk stops there, not at the container's maximum.
  if (FHandles.NextBitSetBelow(Next, FNumObjects)) {
    Handle = Next;
    HandleObject = Next < FNumObjects ? FObjects[static_cast<size_t>(Next)] : nullptr;
    return true;
  }
  HandleObject = nullptr;
  return false;
}

bool TVODHandleObjects::LockObject(const TVODHandleObject* Value, uint32_t WaitCount, uint32_t WaitTime) {
  // A container without lockable objects has no lock array, so this test must come before the
  // indexing.
  if (!FLockableObjects || Value == nullptr || !ValidHandle(Value->Handle())) return false;
  return TryBeginExclusiveLock(FObjectLocks[static_cast<size_t>(Value->Handle())], WaitCount, WaitTime);
}

bool TVODHandleObjects::UnlockObject(const TVODHandleObject* Value) {
  if (!FLockableObjects || Value == nullptr) return false;
  const int32_t Handle = Value->Handle();
  if (!ValidHandle(Handle) || Handle >= FNumObjects) return false;
  return EndExclusiveLock(FObjectLocks[static_cast<size_t>(Handle)]);
}

void TVODHandleObjects::FreeObjects() {
  struct Freeing {
    bool& Flag;
    ~Freeing() { Flag = false; }
  } Guard{FFreeing};
  FFreeing = true;
  int32_t Handle = 0;
  while (FHandles.NextBitSetBelow(Handle, FNumObjects)) {
    TVODHandleObject* Object = Handle < FNumObjects ? FObjects[static_cast<size_t>(Handle)] : nullptr;
    FHandles.ClearBit(Handle);
    if (Handle < FNumObjects) FObjects[static_cast<size_t>(Handle)] = nullptr;
    // The object may call RemoveObject on this container as it goes; its
    // handle is free already, so that answers false and releases nothing.
    delete Object;
  }
}
