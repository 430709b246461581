#pragma once

// What a session holds and how its table buffers fared: the lists behind a
// server's "ServerSessionLocks" and "ServerSessionStatistics" tables, built
// by TVODLocalSessionManager::GetLocks and GetStatistics.

#include <cstdint>
#include <string>

#include "platform/rtl/currency.h"

// Lock types of a lock entry: the object lock types 1 to 5, then row locks.
inline constexpr int32_t kLockEntryRow = 6;

struct TVODLock {
  std::u16string DatabaseName;
  std::u16string ObjectName;
  // The object's type name, each word capitalized ("Table", "Database").
  std::u16string ObjectType;
  int32_t LockType = 0;  // 1 shared ... 5 transaction, 6 row
  int32_t RowNumber = 0;  // row locks only
};

// "Shared", "Exclusive", "Read", "Write", "Transaction" or "Row".
std::u16string LockEntryTypeName(int32_t LockType);

// One buffer manager of an open table (rows, indexes, BLOBs, published
// updates).
struct TVODStatistics {
  std::u16string DatabaseName;
  std::u16string TableName;
  std::u16string BufferManagerName;
  int64_t MaxBufferSize = 0;      // buffers allowed times buffer size
  int64_t CurrentBufferSize = 0;  // buffers in use times buffer size
  int64_t Hits = 0;
  int64_t Misses = 0;
  Currency HitRatio;  // hits / (hits + misses), 2 decimals; 0 with no access
  int64_t Reads = 0;
  int64_t BytesRead = 0;
  int64_t Writes = 0;
  int64_t BytesWritten = 0;
};
