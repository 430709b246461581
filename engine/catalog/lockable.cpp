/*
 * Supplies the default lock parameters and the lock bookkeeping of a catalog object, and extends
 * the base object's copy, compare, save and load with one attributes string. Lock and Unlock only
 * flip bits in FLockState; the transaction count is kept apart from them, and neither changes the
 * other. The storage overrides call the base class first, so the attributes follow the base fields
 * in the stream.
 */
#include "engine/catalog/lockable.h"

#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"

std::u16string LockTypeName(TVODLockType LockType) {
  switch (LockType) {
    case ltNone: return u"none";
    case ltShared: return u"shared";
    case ltExclusive: return u"exclusive";
    case ltRead: return u"read";
    case ltWrite: return u"write";
    case ltTransaction: return u"transaction";
  }
  // Reached only for a byte outside the named lock types; the caller then gets an empty string.
  return {};
}

void TVODLockableConfigObject::SetAttributes(std::u16string_view Value) {
  // The test is exact, so going from "x" to "X" marks the object modified although Compare treats
  // the two as equal.
  if (Value == FAttributes) return;
  FAttributes = Value;
  SetModified(true);
}

// Offset and range are both zero here, an empty region, so a subclass with real lock bytes has to
// override them.
int64_t TVODLockableConfigObject::GetLockOffset(TVODLockType) const { return 0; }

int64_t TVODLockableConfigObject::GetLockRange(TVODLockType) const { return 0; }

int32_t TVODLockableConfigObject::GetLockRetries(TVODLockType LockType) const {
  switch (LockType) {
    case ltShared:
    case ltExclusive: return 256;
    case ltRead:
    case ltWrite:
    case ltTransaction: return 32768;
    case ltNone: break;
  }
  return 0;
}

int32_t TVODLockableConfigObject::GetLockWaitTime(TVODLockType LockType) const { return LockType == ltNone ? 0 : 3; }

void TVODLockableConfigObject::Lock(TVODLockType LockType) {
  // Types count from 1 and state bits from 0: ltRead is 3 and sets bit 2, lsReadLocked. ltNone
  // would give -1 and is skipped. A bit is no counter, so one Unlock undoes any number of Lock
  // calls of that type.
  if (LockType != ltNone) FLockState.Include(static_cast<TVODLockState>(LockType - 1));
}

void TVODLockableConfigObject::Unlock(TVODLockType LockType) {
  if (LockType != ltNone) FLockState.Exclude(static_cast<TVODLockState>(LockType - 1));
}

void TVODLockableConfigObject::LockError(TVODLockType LockType) const {
  // The longer text also names the owner, for an object whose owner has a name.
  RaiseObjectError(vod_error::Lock, u"Cannot lock the %s %s for %s access", u"Cannot lock the %s %s in the %s %s for %s access",
                   {TypeName(), Name(), LockTypeName(LockType)}, 2);
}

void TVODLockableConfigObject::UnlockError(TVODLockType LockType) const {
  RaiseObjectError(vod_error::Unlock, u"Cannot unlock the %s %s for %s access",
                   u"Cannot unlock the %s %s in the %s %s for %s access", {TypeName(), Name(), LockTypeName(LockType)},
                   2);
}

void TVODLockableConfigObject::IncTransactionLockCount() { ++FTransactionLockCount; }

void TVODLockableConfigObject::DecTransactionLockCount() {
  // Stops at zero, so an unmatched decrement cannot make the count negative.
  if (FTransactionLockCount > 0) --FTransactionLockCount;
}

void TVODLockableConfigObject::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODConfigObject::Assign(FromObject, CopyReferences);
  // The lock bits and the transaction count are not copied: they describe what is held through the
  // other object.
  if (const auto* From = dynamic_cast<const TVODLockableConfigObject*>(&FromObject)) FAttributes = From->FAttributes;
}

bool TVODLockableConfigObject::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODConfigObject::Compare(ObjectToCompare, CompareID)) return false;
  // An object of another class that passed the base comparison has no attributes to compare and
  // counts as equal.
  if (const auto* Other = dynamic_cast<const TVODLockableConfigObject*>(&ObjectToCompare))
    return SameTextIgnoreCase(FAttributes, Other->FAttributes);
  return true;
}

void TVODLockableConfigObject::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODConfigObject::Save(Stream, CRCOnly);
  // Written under the same condition Load reads it, so a stream saved at an
  // older version reads back.
  if (UseAttributes() && !CRCOnly && ConfigVersion() >= kVersion204) Stream.WriteString(FAttributes);
}

void TVODLockableConfigObject::Load(TVODMemoryStream& Stream) {
  // The lock state stays: a reload keeps the instances this session has
  // locked, and a fresh object starts with none.
  TVODConfigObject::Load(Stream);
  if (UseAttributes() && ConfigVersion() >= kVersion204) Stream.ReadString(FAttributes);
}

int64_t TVODLockableConfigObject::GetMemorySize() const {
  // Each UTF-16 code unit takes two bytes.
  return TVODConfigObject::GetMemorySize() + 2 * static_cast<int64_t>(FAttributes.size());
}
