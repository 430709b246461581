/*
 * Checks the arithmetic helpers against fixed results, then the lock word with one thread and with
 * several. The lock word is a plain int32_t: 0 is free, a positive value counts the shared holders
 * and -1 marks one exclusive holder. The threaded test mixes shared and exclusive sections over
 * one unguarded counter, so a lost exclusion shows up either as an overlap flag or as a wrong
 * total.
 */
#include "engine/foundation/arith.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/rtl/exception.h"

namespace {

TEST(ArithTest, IdentifierCountersWrapToTheIncrement) {
  // One step is left below the int32 maximum. The second step has no room, so the counter restarts
  // at the increment, 1, and skips 0 and the negative numbers.
  int32_t ID = 2147483646;
  EXPECT_EQ(IncrementID(ID, 1), 2147483647);
  EXPECT_EQ(IncrementID(ID, 1), 1);
  ID = 2147483640;
  EXPECT_EQ(IncrementID(ID, 10), 10);  // would pass the top
  int32_t Shared = 2147483647;
  EXPECT_EQ(InterlockedNextID(Shared, 1), 1);
  EXPECT_EQ(InterlockedNextID(Shared, 1), 2);
  EXPECT_EQ(RoundUpToMultiple(9, 8), 16);
  EXPECT_EQ(RoundUpToMultiple(16, 8), 16);
}

TEST(ArithTest, RoundingAndTruncation) {
  // Halves go away from zero on both sides: 2.5 to 3 and -2.5 to -3.
  EXPECT_EQ(RoundDouble(2.5, 0), 3);
  EXPECT_EQ(RoundDouble(-2.5, 0), -3);
  // Asking for more decimals than a double can hold must give the value back unchanged.
  EXPECT_DOUBLE_EQ(RoundDouble(2.345, 25), 2.345);
  EXPECT_DOUBLE_EQ(RoundDouble(1.005, 2), 1.0);  // 1.005 is stored below the half
  EXPECT_DOUBLE_EQ(RoundDouble(-1.25, 1), -1.3);
  // 0.29 * 100 is 28.999999999999996 in a double, so cutting the bare product would give 0.28.
  EXPECT_DOUBLE_EQ(TruncDouble(0.29, 2), 0.29);
  EXPECT_EQ(TruncDouble(-1.999, 0), -1);
  EXPECT_DOUBLE_EQ(TruncDouble(-1.999, 2), -1.99);

  struct Case {
    // Raw counts ten-thousandths: 12350 is 1.2350, which at two decimals rounds to 1.24 (12400)
    // and truncates to 1.23 (12300).
    int64_t Raw;
    int32_t N;
    int64_t Rounded, Truncated;
  };
  const Case Cases[] = {
      {12350, 2, 12400, 12300},   {12399, 2, 12400, 12300},   {12345, 4, 12345, 12345},
      {-12350, 2, -12400, -12300}, {15000, 0, 20000, 10000},   {-15000, -1, -20000, -10000},
      {12345, 3, 12350, 12340},   {0, 2, 0, 0},
      // Large amounts no longer overflow an intermediate product.
      {9223372036854775749, 2, 9223372036854775700, 9223372036854775700},
      {-9223372036854775750, 2, -9223372036854775800, -9223372036854775700},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(RoundCurrency(Currency::FromRaw(C.Raw), C.N).Raw(), C.Rounded) << C.Raw << " " << C.N;
    EXPECT_EQ(TruncCurrency(Currency::FromRaw(C.Raw), C.N).Raw(), C.Truncated) << C.Raw << " " << C.N;
  }
  // The largest amount, 922337203685477.5807, would round up to a whole number that no longer fits
  // in 64 bits.
  EXPECT_THROW(RoundCurrency(Currency::FromRaw(INT64_MAX), 0), EConvertError);
}

TEST(ArithTest, NumericFunctions) {
  EXPECT_EQ(CeilValue(1.2L), 2);
  EXPECT_EQ(FloorValue(-1.2L), -2);
  // The result has to be wider than 32 bits to hold 5000000000.
  EXPECT_EQ(CeilValue(5e9L), 5000000000LL);
  EXPECT_EQ(FloorValue(-5e9L - 0.5L), -5000000001LL);
  EXPECT_THROW(CeilValue(1e30L), EConvertError);
  EXPECT_THROW(FloorValue(NAN), EConvertError);
  EXPECT_NEAR(static_cast<double>(CotValue(0.5L)), 1.0 / std::tan(0.5), 1e-12);
  EXPECT_NEAR(static_cast<double>(RadiansToDegrees(DegreesToRadians(30))), 30.0, 1e-12);
}

TEST(ArithTest, BytesAndHash) {
  // A prefix sorts before the longer array; otherwise the first differing byte decides, whatever
  // the lengths, and bytes compare unsigned, so 0xFF is above 0x01.
  EXPECT_EQ(CompareBytes({1, 2}, {1, 2, 3}), -1);
  EXPECT_EQ(CompareBytes({2}, {1, 0xFF}), 1);
  EXPECT_EQ(CompareBytes({0xFF}, {0x01}), 1);
  EXPECT_EQ(CompareBytes({}, {}), 0);
  TVODBytes Dest(4, 9);
  // Two bytes from source index 1 land at destination index 1. The failing call below asks for
  // three bytes at index 2 of a four-byte array, which would end at 5.
  CopyBytesAt({1, 2, 3}, 1, Dest, 2, 1);
  EXPECT_EQ(Dest, (TVODBytes{9, 2, 3, 9}));
  EXPECT_THROW(CopyBytesAt({1, 2, 3}, 0, Dest, 3, 2), Exception);
  std::vector<uint16_t> Words(3, 5);
  ZeroWords(Words, 1, 2);
  EXPECT_EQ(Words, (std::vector<uint16_t>{5, 0, 0}));
  // MurmurHash2 spreads neighbouring keys; the value is fixed by its definition.
  EXPECT_NE(HashInteger(1), HashInteger(2));
  EXPECT_EQ(HashInteger(7), HashInteger(7));
}

TEST(ArithTest, RetryDelayRange) {
  EXPECT_EQ(RetryDelay(0, 5), 5);
  // Ranges are checked over many calls instead of exact values.
  for (int i = 0; i < 100; ++i) {
    const int32_t First = RetryDelay(1, 4);
    EXPECT_GE(First, 0);
    EXPECT_LT(First, 4);
    const int32_t Later = RetryDelay(7, 1);
    EXPECT_GE(Later, 0);
    EXPECT_LE(Later, 3);
  }
}

TEST(LockWordTest, SharedAndExclusiveRules) {
  int32_t Lock = 0;
  EXPECT_TRUE(TryBeginSharedLock(Lock, 1, 0));
  EXPECT_TRUE(TryBeginSharedLock(Lock, 1, 0));
  EXPECT_EQ(Lock, 2);
  // Two shared holders keep an exclusive request out, and ending an exclusive lock that is not
  // held returns false without touching the count.
  EXPECT_FALSE(TryBeginExclusiveLock(Lock, 3, 0));
  EXPECT_FALSE(EndExclusiveLock(Lock));
  EXPECT_EQ(Lock, 2);
  EXPECT_TRUE(EndSharedLock(Lock));
  EXPECT_TRUE(EndSharedLock(Lock));
  // A release with no holder left is refused; counting down to -1 would read as an exclusive lock.
  EXPECT_FALSE(EndSharedLock(Lock));
  EXPECT_TRUE(TryBeginExclusiveLock(Lock, 1, 0));
  EXPECT_EQ(Lock, -1);
  EXPECT_FALSE(TryBeginSharedLock(Lock, 2, 0));
  EXPECT_TRUE(EndExclusiveLock(Lock));
  EXPECT_EQ(Lock, 0);
  // The result is the value found before the call. Comparing with 1 finds 0 and stores nothing;
  // comparing with 0 matches and stores 5, yet both calls return 0.
  EXPECT_EQ(InterlockedCompareExchangeInt(Lock, 5, 1), 0);
  EXPECT_EQ(InterlockedCompareExchangeInt(Lock, 5, 0), 0);
  EXPECT_EQ(Lock, 5);
}

TEST(LockWordTest, ExclusiveLockKeepsThreadsApart) {
  int32_t Lock = 0;
  // Number of threads inside a shared section; an exclusive holder must see 0 here.
  int32_t Readers = 0;
  int64_t Counter = 0;  // guarded by Lock alone
  std::atomic<bool> Overlap{false};
  constexpr int kThreads = 6, kRounds = 2000;
  std::vector<std::thread> Threads;
  for (int t = 0; t < kThreads; ++t) {
    Threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Adding t staggers the threads, so shared and exclusive requests meet in the same round.
        if ((i + t) % 3 == 0) {
          // One call gives up after a limited number of tries, so the loop repeats it until the
          // lock is taken.
          while (!TryBeginSharedLock(Lock, 100, 1)) {
          }
          InterlockedIncrementCount(Readers);
          if (std::atomic_ref<int32_t>(Lock).load() < 1) Overlap = true;
          // Readers goes down before the lock is released; in the other order a writer could enter
          // and still see this reader.
          InterlockedDecrementCount(Readers);
          EndSharedLock(Lock);
        } else {
          while (!TryBeginExclusiveLock(Lock, 100, 1)) {
          }
          if (std::atomic_ref<int32_t>(Readers).load() != 0) Overlap = true;
          // A plain increment, so two writers inside together could lose one and leave the total
          // short.
          ++Counter;
          EndExclusiveLock(Lock);
        }
      }
    });
  }
  for (auto& T : Threads) T.join();
  EXPECT_FALSE(Overlap);
  // Counts the rounds that took the exclusive branch: 8000 of the 12000.
  int64_t Expected = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kRounds; ++i) Expected += (i + t) % 3 != 0;
  EXPECT_EQ(Counter, Expected);
  EXPECT_EQ(Lock, 0);

  // Four threads of 1000 steps must reach exactly 4000; a lost step would leave less.
  int32_t ID = 0;
  std::vector<std::thread> Counters;
  for (int t = 0; t < 4; ++t)
    Counters.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) InterlockedNextID(ID, 1);
    });
  for (auto& T : Counters) T.join();
  EXPECT_EQ(ID, 4000);
}

}  // namespace
