#pragma once

#include <cstdint>

// Where every lockable object's bytes lie in the configuration and database
// lock files. The lock files hold no data: their bytes are only targets of
// byte-range locks, so these numbers are the whole protocol between
// processes sharing a folder and must never change.
//
// Conventions:
// - s is a session slot (1 .. kMaxSessionSlots), L an object's lock slot
//   among the objects of its kind (1 .. its kind's maximum).
// - A shared or read lock takes the single byte Region + s - 1; an exclusive
//   or write lock takes the whole region; a transaction lock its range.
// - Offsets are 64-bit: the higher regions lie beyond 2^31 - 1 only for slot
//   numbers we refuse, but the arithmetic stays exact either way.
//
// Tables and views stop at lock slot 4095 (every other kind at 4096) so that
// the read/write region of the last table ends exactly where the first
// routine's shared region begins; a slot beyond its kind's maximum is
// refused by whoever hands slots out, with the collection's limit error.
namespace vod_lock_layout {

inline constexpr int64_t kRegionSize = 4096;

// Every lock file: byte s - 1 belongs to session slot s from open to close.
inline constexpr int32_t kMaxSessionSlots = 4096;
inline constexpr int64_t kSessionSlotsOffset = 0;

inline constexpr int64_t SessionSlotOffset(int32_t Slot) { return kSessionSlotsOffset + Slot - 1; }

// Highest lock slot per kind of object.
inline constexpr int32_t kMaxUserLockSlot = 4096;
inline constexpr int32_t kMaxJobLockSlot = 4096;
inline constexpr int32_t kMaxStoreLockSlot = 4096;
inline constexpr int32_t kMaxModuleLockSlot = 4096;
inline constexpr int32_t kMaxTableLockSlot = 4095;  // tables and views
inline constexpr int32_t kMaxRoutineLockSlot = 4096;

inline constexpr bool ValidLockSlot(int32_t Slot, int32_t MaxSlot) { return Slot >= 1 && Slot <= MaxSlot; }

// ----- configuration lock file

inline constexpr int64_t kConfigTransactionOffset = 4096;
inline constexpr int64_t kConfigTransactionRange = 1;
inline constexpr int64_t kConfigReadWriteOffset = 4097;
inline constexpr int64_t kConfigReadWriteRange = kRegionSize;

inline constexpr int64_t kLogTransactionOffset = 8193;
inline constexpr int64_t kLogTransactionRange = 1;
inline constexpr int64_t kLogReadWriteOffset = 8194;
inline constexpr int64_t kLogReadWriteRange = kRegionSize;

inline constexpr int64_t kUserRegionBase = 8194;
inline constexpr int64_t kJobRegionBase = 16785410;
inline constexpr int64_t kStoreRegionBase = 33562626;
inline constexpr int64_t kModuleRegionBase = 50339842;

inline constexpr int64_t UserLockOffset(int32_t Slot) { return Slot * kRegionSize + kUserRegionBase; }
inline constexpr int64_t JobLockOffset(int32_t Slot) { return Slot * kRegionSize + kJobRegionBase; }
inline constexpr int64_t StoreLockOffset(int32_t Slot) { return Slot * kRegionSize + kStoreRegionBase; }
inline constexpr int64_t ModuleLockOffset(int32_t Slot) { return Slot * kRegionSize + kModuleRegionBase; }

// ----- database lock file

inline constexpr int64_t kDatabaseSharedOffset = 4096;
inline constexpr int64_t kDatabaseSharedRange = kRegionSize;
// The database's read/write and transaction ranges cover those of every
// table and view, so locking the database reaches every table at once.
inline constexpr int64_t kDatabaseReadWriteOffset = 16793601;
inline constexpr int64_t kDatabaseReadWriteRange = 16777216;
inline constexpr int64_t kDatabaseTransactionOffset = 16789505;
inline constexpr int64_t kDatabaseTransactionRange = 4096;

inline constexpr int64_t kCatalogTransactionOffset = 8192;
inline constexpr int64_t kCatalogTransactionRange = 1;
inline constexpr int64_t kCatalogReadWriteOffset = 8193;
inline constexpr int64_t kCatalogReadWriteRange = kRegionSize;

inline constexpr int64_t kTableSharedBase = 8193;
inline constexpr int64_t kTableReadWriteBase = 16793601;
inline constexpr int64_t kTableTransactionBase = 16789504;
inline constexpr int64_t kRoutineSharedBase = 33566721;

inline constexpr int64_t TableSharedOffset(int32_t Slot) { return Slot * kRegionSize + kTableSharedBase; }
inline constexpr int64_t TableReadWriteOffset(int32_t Slot) { return Slot * kRegionSize + kTableReadWriteBase; }
inline constexpr int64_t TableTransactionOffset(int32_t Slot) { return kTableTransactionBase + Slot; }
inline constexpr int64_t RoutineSharedOffset(int32_t Slot) { return Slot * kRegionSize + kRoutineSharedBase; }

// ----- rollback journals (every lock file, beyond every object region)
//
// Our own addition to the layout: the stored formats have no journal. A
// session's journal of a kind belongs to a live writer while the session
// holds that kind's owner byte; it takes the byte at its first write group
// (after any group its slot's earlier holder left was put back) and keeps
// it until it closes. A non-empty journal whose owner byte is free was left
// by a writer that is gone. The session slot itself cannot tell this: a new
// session takes a dead writer's slot before it has looked at the journal.
// Dead writers' table journals are put back by whoever holds the recovery
// byte, which every writer passes before it touches a table.
inline constexpr int64_t kJournalOwnersBase = int64_t{1} << 40;
inline constexpr int64_t TableJournalOwnerOffset(int32_t Slot) { return kJournalOwnersBase + Slot - 1; }
inline constexpr int64_t FileJournalOwnerOffset(int32_t Slot) {
  return kJournalOwnersBase + kRegionSize + Slot - 1;
}
inline constexpr int64_t kJournalRecoveryOffset = kJournalOwnersBase + 2 * kRegionSize;

// ----- the layout holds together (checked at compile time)

// Configuration file: fixed objects, then users, jobs, stores, modules.
static_assert(kConfigTransactionOffset >= kMaxSessionSlots);
static_assert(kConfigReadWriteOffset + kConfigReadWriteRange <= kLogTransactionOffset);
static_assert(kLogReadWriteOffset + kLogReadWriteRange <= UserLockOffset(1));
static_assert(UserLockOffset(kMaxUserLockSlot) + kRegionSize <= JobLockOffset(1));
static_assert(JobLockOffset(kMaxJobLockSlot) + kRegionSize <= StoreLockOffset(1));
static_assert(StoreLockOffset(kMaxStoreLockSlot) + kRegionSize <= ModuleLockOffset(1));

// Database file: database, catalog, table shared regions, transaction
// bytes, table read/write regions, routines.
static_assert(kDatabaseSharedOffset >= kMaxSessionSlots);
static_assert(kDatabaseSharedOffset + kDatabaseSharedRange <= kCatalogTransactionOffset);
static_assert(kCatalogReadWriteOffset + kCatalogReadWriteRange <= TableSharedOffset(1));
static_assert(TableSharedOffset(kMaxTableLockSlot) + kRegionSize <= TableTransactionOffset(1));
static_assert(TableTransactionOffset(1) == kDatabaseTransactionOffset);
static_assert(TableTransactionOffset(kMaxTableLockSlot) <
              kDatabaseTransactionOffset + kDatabaseTransactionRange);
static_assert(kDatabaseTransactionOffset + kDatabaseTransactionRange <= kDatabaseReadWriteOffset);
static_assert(TableReadWriteOffset(1) >= kDatabaseReadWriteOffset);
static_assert(TableReadWriteOffset(kMaxTableLockSlot) + kRegionSize <=
              kDatabaseReadWriteOffset + kDatabaseReadWriteRange);
static_assert(kDatabaseReadWriteOffset + kDatabaseReadWriteRange <= RoutineSharedOffset(1));

// Journal bytes: beyond every region of both lock files, below the
// sharing-mode sentinel at 2^62.
static_assert(kJournalOwnersBase > RoutineSharedOffset(kMaxRoutineLockSlot) + kRegionSize);
static_assert(kJournalOwnersBase > ModuleLockOffset(kMaxModuleLockSlot) + kRegionSize);
static_assert(TableJournalOwnerOffset(kMaxSessionSlots) < FileJournalOwnerOffset(1));
static_assert(FileJournalOwnerOffset(kMaxSessionSlots) < kJournalRecoveryOffset);

}  // namespace vod_lock_layout
