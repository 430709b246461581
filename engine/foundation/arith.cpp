/*
 * Implements the engine's shared low-level helpers: counters, SQL math, rounding, byte arrays, a
 * hash and lock words. The numeric and byte routines keep no state and raise an exception when a
 * checked range is exceeded. Counters and lock words are plain integers owned by the caller; the
 * interlocked and lock routines reach them through std::atomic_ref, so other threads must not
 * touch the same word by ordinary access meanwhile. Both lock kinds share one retry loop, which
 * backs off through RetryDelay and reports failure as false. Each successful begin needs the
 * matching end.
 */
#include "engine/foundation/arith.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "engine/foundation/string_utils.h"
#include "platform/rtl/exception.h"

// For example 13 with a block of 8 gives 1 * 8 + 8 = 16, while 16 stays 16. A block of zero or
// less returns Value, which also keeps the remainder below from dividing by zero.
int32_t RoundUpToMultiple(int32_t Value, int32_t Block) {
  if (Block <= 0) return Value;
  if (Value % Block == 0) return Value;
  return (Value / Block) * Block + Block;
}

// ---------------------------------------------------------- identifiers

int32_t IncrementID(int32_t& ID, int32_t Increment) {
  // Summed in 64 bits so that passing the top can be seen: 2147483646 plus 5 does not fit, so the
  // counter restarts at 5. This is not atomic; a counter shared by threads needs
  // InterlockedNextID.
  const int64_t Next = int64_t{ID} + Increment;
  if (ID == INT32_MAX || Next > INT32_MAX || Next < INT32_MIN)
    ID = Increment;
  else
    ID = static_cast<int32_t>(Next);
  return ID;
}

int32_t InterlockedNextID(int32_t& ID, int32_t StartValue) {
  std::atomic_ref<int32_t> Counter(ID);
  for (;;) {
    int32_t Current = Counter.load();
    const int32_t Next = Current == INT32_MAX ? StartValue : Current + 1;
    // Stores only if no other thread has moved the counter since the load; otherwise the loop
    // starts again from the new value. So two threads never get the same number from one step.
    const bool Stored = Counter.compare_exchange_strong(Current, Next);
    std::this_thread::yield();
    if (Stored) return Next;
  }
}

// ------------------------------------------------------------------ math

long double ArcCosValue(long double X) { return std::acos(X); }
long double ArcSinValue(long double X) { return std::asin(X); }
long double ArcTan2Value(long double Y, long double X) { return std::atan2(Y, X); }
long double TanValue(long double X) { return std::tan(X); }
long double CotValue(long double X) { return 1.0L / std::tan(X); }
long double RadiansToDegrees(long double X) { return X * 57.295779513082320877L; }
long double DegreesToRadians(long double X) { return X * 0.017453292519943295769L; }
long double Log10Value(long double X) { return std::log10(X); }
long double PowerValue(long double X, long double Y) { return std::pow(X, Y); }

namespace {

int64_t ToInt64(long double Value, const char16_t* Function) {
  // 2^63 exactly; anything at or above it (or NaN) has no 64-bit form.
  constexpr long double kLimit = 9223372036854775808.0L;
  // Written as a negated test because every comparison with NaN is false, which sends NaN to the
  // error too. The lower bound is included, since -2^63 does fit.
  if (!(Value >= -kLimit && Value < kLimit))
    throw EConvertError(FormatEngineText(u"The result of %s is out of the range of a 64-bit integer", {Function}));
  return static_cast<int64_t>(Value);
}

}  // namespace

int64_t CeilValue(long double X) { return ToInt64(std::ceil(X), u"CEILING"); }
int64_t FloorValue(long double X) { return ToInt64(std::floor(X), u"FLOOR"); }

// -------------------------------------------------------------- rounding

namespace {
long double PowerOfTen(int32_t N) { return std::pow(10.0L, static_cast<long double>(N)); }
}  // namespace

// Adds half a unit away from zero and cuts the rest: 1.25 to 1 decimal is 12.5 + 0.5 = 13, then
// 1.3, and -2.5 to 0 decimals is -3. A negative N acts like 0.
double RoundDouble(double X, int32_t N) {
  if (X == 0) return 0;
  if (N > 20) N = 20;
  const long double V = X;
  if (N <= 0) return static_cast<double>(V > 0 ? std::trunc(V + 0.5L) : std::trunc(V - 0.5L));
  const long double P = PowerOfTen(N);
  return static_cast<double>((V > 0 ? std::trunc(V * P + 0.5L) : std::trunc(V * P - 0.5L)) / P);
}

double TruncDouble(double X, int32_t N) {
  if (X == 0) return 0;
  if (N > 20) N = 20;
  const long double V = X;
  if (N <= 0) return static_cast<double>(std::trunc(V));
  const long double P = PowerOfTen(N);
  // A small nudge keeps 0.29, stored as 0.28999..., from truncating to 0.28.
  const long double E = std::max(std::fabs(V) * 1E-16L, 1E-16L);
  return static_cast<double>((V > 0 ? std::trunc(P * (V + E)) : std::trunc(P * (V - E))) / P);
}

namespace {

// The step in ten-thousandths that N decimals keep: 10^(4 - N), or 10000 for
// N of 0 or less.
int64_t CurrencyStep(int32_t N) {
  int64_t Step = 1;
  for (int32_t i = N <= 0 ? 0 : N; i < 4; ++i) Step *= 10;
  return Step;
}

Currency ScaleBack(int64_t Units, int64_t Step) {
  int64_t Result;
  // Rounding up can pass the top of the type. The largest raw value, 9223372036854775807, rounded
  // to 0 decimals gives 922337203685478 units of 10000, which no longer fits.
  if (__builtin_mul_overflow(Units, Step, &Result))
    throw EConvertError(u"The rounded value is out of the range of the currency type");
  return Currency::FromRaw(Result);
}

}  // namespace

// Whole-integer arithmetic: the same results as scaling through 10^8, without
// the intermediate product that overflows for large amounts.
Currency RoundCurrency(Currency C, int32_t N) {
  const int64_t R = C.Raw();
  if (R == 0 || N > 3) return C;
  const int64_t Step = CurrencyStep(N);
  // Division cuts toward zero, so Rest has the sign of R and at most one of the two tests below
  // applies. 1.2350 to 2 decimals is raw 12350 with step 100: 123 units and rest 50, so 124 units,
  // or 1.24. The negative amount gives -124.
  int64_t Units = R / Step;
  const int64_t Rest = R % Step;
  if (Rest >= Step / 2) ++Units;
  if (Rest <= -(Step / 2)) --Units;
  return ScaleBack(Units, Step);
}

Currency TruncCurrency(Currency C, int32_t N) {
  const int64_t R = C.Raw();
  if (R == 0 || N > 3) return C;
  const int64_t Step = CurrencyStep(N);
  // Cuts toward zero for both signs: raw 12399 with step 100 gives 12300, and -12399 gives -12300.
  // The result is never further from zero than R, so no overflow check is needed.
  return Currency::FromRaw((R / Step) * Step);
}

// ---------------------------------------------------------------- bytes

int32_t CompareByteBuffers(const void* A, int32_t ALength, const void* B, int32_t BLength) {
  if (ALength < 0) ALength = 0;
  if (BLength < 0) BLength = 0;
  const int32_t N = ALength < BLength ? ALength : BLength;
  // With no common bytes memcmp is skipped, so an empty buffer may come with a null pointer. The
  // lengths then decide: {1, 2} sorts before {1, 2, 0}.
  if (N > 0) {
    const int Result = std::memcmp(A, B, static_cast<size_t>(N));
    if (Result != 0) return Result < 0 ? -1 : 1;
  }
  return ALength < BLength ? -1 : (ALength > BLength ? 1 : 0);
}

int32_t CompareBytes(const TVODBytes& A, const TVODBytes& B) {
  return CompareByteBuffers(A.data(), BytesLength(A), B.data(), BytesLength(B));
}

void CopyBytesAt(const TVODBytes& Source, int32_t SourceOffset, TVODBytes& Dest, int32_t Count, int32_t DestOffset) {
  if (Count <= 0 || Dest.empty()) return;
  // The sums are made in 64 bits so that a large offset plus Count cannot wrap and slip past the
  // check. An empty Dest has already returned without an error, even for a positive Count.
  if (SourceOffset < 0 || DestOffset < 0 || int64_t{SourceOffset} + Count > static_cast<int64_t>(Source.size()) ||
      int64_t{DestOffset} + Count > static_cast<int64_t>(Dest.size()))
    throw Exception(FormatEngineText(u"Cannot copy %s bytes outside the byte arrays", {IntToText(Count)}));
  // memmove, because Source and Dest may be the same array with overlapping ranges.
  std::memmove(Dest.data() + DestOffset, Source.data() + SourceOffset, static_cast<size_t>(Count));
}

namespace {
template <typename T>
void ZeroElements(std::vector<T>& A, int32_t Index, int32_t Count) {
  if (Count <= 0 || A.empty()) return;
  if (Index < 0 || int64_t{Index} + Count > static_cast<int64_t>(A.size()))
    throw Exception(FormatEngineText(u"Cannot clear %s elements outside the array", {IntToText(Count)}));
  std::fill(A.begin() + Index, A.begin() + Index + Count, T{0});
}
}  // namespace

void ZeroBytes(std::vector<uint8_t>& A, int32_t Index, int32_t Count) { ZeroElements(A, Index, Count); }
void ZeroWords(std::vector<uint16_t>& A, int32_t Index, int32_t Count) { ZeroElements(A, Index, Count); }
void ZeroLongWords(std::vector<uint32_t>& A, int32_t Index, int32_t Count) { ZeroElements(A, Index, Count); }

// -------------------------------------------------------------- hashing

uint32_t HashInteger(int32_t Key) {
  constexpr uint32_t M = 0x5BD1E995u;
  constexpr uint32_t Seed = 0xC58F1A7Bu;
  // The key length, 4, is mixed into the seed. A key is exactly one 4-byte block, so there is one
  // mixing round and no tail. Every step can be undone because M is odd, so different keys never
  // share a full 32-bit hash.
  uint32_t H = Seed ^ 4u;
  uint32_t K = static_cast<uint32_t>(Key);
  K *= M;
  K ^= K >> 24;
  K *= M;
  H *= M;
  H ^= K;
  H ^= H >> 13;
  H *= M;
  H ^= H >> 15;
  return H;
}

// ----------------------------------------------------------- lock words

int32_t InterlockedCompareExchangeInt(int32_t& Target, int32_t NewValue, int32_t Comparand) {
  // On failure this call puts the value found into Comparand; on success Comparand already equals
  // it. A caller knows the swap took place when the result equals the comparand it passed.
  std::atomic_ref<int32_t>(Target).compare_exchange_strong(Comparand, NewValue);
  return Comparand;  // the value found, whether or not it was replaced
}

// fetch_add returns the old count, so the step is added again to give this caller's own new count.
// Reading the word afterwards could show another thread's change.
int32_t InterlockedIncrementCount(int32_t& Count) { return std::atomic_ref<int32_t>(Count).fetch_add(1) + 1; }
int32_t InterlockedDecrementCount(int32_t& Count) { return std::atomic_ref<int32_t>(Count).fetch_sub(1) - 1; }

// With Base 10, retry 0 gives 10, retry 1 gives 0 to 9, and retry 2 or later gives 0 to 39.
int32_t RetryDelay(uint32_t Retry, uint32_t Base) {
  if (Retry == 0) return static_cast<int32_t>(Base);
  const uint64_t Factor = Retry < 2 ? Retry : 2;
  const uint64_t Limit = Factor * Factor * Base;
  // Without this return, Limit - 1 would wrap to the largest 64-bit number.
  if (Limit == 0) return 0;
  // One generator per thread needs no lock, and mixing the thread id into the seed keeps threads
  // that start together from backing off in step.
  static thread_local std::minstd_rand Generator(static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^
      std::hash<std::thread::id>{}(std::this_thread::get_id())));
  return static_cast<int32_t>(std::uniform_int_distribution<uint64_t>(0, Limit - 1)(Generator));
}

namespace {

void SleepFor(int32_t Milliseconds) {
  if (Milliseconds <= 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

// Enter says whether the word found lets the caller in, and Next gives the word to store. Tries
// counts refusals only; with 0 tries the word is not even read.
template <typename CanEnter, typename NextValue>
bool TryBeginLock(int32_t& Lock, uint32_t Tries, uint32_t WaitTime, CanEnter Enter, NextValue Next) {
  std::atomic_ref<int32_t> Word(Lock);
  uint32_t Count = 0;
  while (Count < Tries) {
    int32_t Current = Word.load();
    if (Enter(Current)) {
      if (Word.compare_exchange_strong(Current, Next(Current))) return true;
      continue;  // a lost race is not a try
    }
    // The first two refusals are retried at once. With 5 tries and a WaitTime of 10, the loop
    // sleeps after refusals 3, 4 and 5, asking for 0 to 39 milliseconds each time.
    if (Count >= 2) SleepFor(RetryDelay(Count, WaitTime));
    ++Count;
  }
  return false;
}

}  // namespace

// Enters whenever there is no exclusive holder, so new readers can join while an exclusive caller
// is still waiting for the count to reach 0.
bool TryBeginSharedLock(int32_t& Lock, uint32_t Tries, uint32_t WaitTime) {
  return TryBeginLock(
      Lock, Tries, WaitTime, [](int32_t V) { return V >= 0; }, [](int32_t V) { return V + 1; });
}

// Needs a word of exactly 0. A caller that still holds a shared lock is refused by its own count
// and must release it first.
bool TryBeginExclusiveLock(int32_t& Lock, uint32_t Tries, uint32_t WaitTime) {
  return TryBeginLock(
      Lock, Tries, WaitTime, [](int32_t V) { return V == 0; }, [](int32_t) { return -1; });
}

bool EndSharedLock(int32_t& Lock) {
  std::atomic_ref<int32_t> Word(Lock);
  int32_t Current = Word.load();
  while (Current > 0) {
    // A failed exchange reloads Current, and the loop tests it again, so the count never drops
    // below 0. The weak form may fail without cause, which the loop absorbs.
    if (Word.compare_exchange_weak(Current, Current - 1)) return true;
  }
  return false;
}

bool EndExclusiveLock(int32_t& Lock) {
  std::atomic_ref<int32_t> Word(Lock);
  // Returns false on a free or shared word and leaves it unchanged. The word does not record who
  // holds it, so only the thread that took the lock may call this.
  if (Word.load() != -1) return false;
  // No other thread writes a word that holds -1, so a plain store will do.
  Word.store(0);
  return true;
}
