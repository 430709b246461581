#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/stream.h"
#include "platform/rtl/currency.h"

// Routines the whole engine shares: minimum and maximum, capacity rounding,
// wrapping identifier counters, the numeric functions behind SQL, rounding of
// floating and fixed-point numbers, byte arrays, hashing and lock words.

inline int32_t IntMin(int32_t A, int32_t B) { return A < B ? A : B; }
inline int32_t IntMax(int32_t A, int32_t B) { return A > B ? A : B; }
inline int64_t Int64Min(int64_t A, int64_t B) { return A < B ? A : B; }
inline int64_t Int64Max(int64_t A, int64_t B) { return A > B ? A : B; }
// Value, or the next multiple of Block above it.
int32_t RoundUpToMultiple(int32_t Value, int32_t Block);

template <typename T>
void FreeAndNilObject(std::unique_ptr<T>& Obj) {
  std::unique_ptr<T> Held = std::move(Obj);
  Held.reset();
}

// Counters run 1 .. 2147483647 and start again at Increment. A step that
// would pass the top starts again too, rather than going negative.
int32_t IncrementID(int32_t& ID, int32_t Increment);
// The same for a counter shared between threads, with StartValue after the top.
int32_t InterlockedNextID(int32_t& ID, int32_t StartValue);

long double ArcCosValue(long double X);
long double ArcSinValue(long double X);
long double ArcTan2Value(long double Y, long double X);
long double TanValue(long double X);
// The cotangent, 1 / tan X.
long double CotValue(long double X);
long double RadiansToDegrees(long double X);
long double DegreesToRadians(long double X);
long double Log10Value(long double X);
long double PowerValue(long double X, long double Y);
// The integer above (below) X as a 64-bit integer; EConvertError when it
// does not fit.
int64_t CeilValue(long double X);
int64_t FloorValue(long double X);

// Rounding to N decimals, halves away from zero; N above 20 counts as 20.
double RoundDouble(double X, int32_t N);
double TruncDouble(double X, int32_t N);
// The same on fixed-point money; N above 3 returns C unchanged. Exact in
// integers over the whole range; a result beyond the range raises
// EConvertError.
Currency RoundCurrency(Currency C, int32_t N);
Currency TruncCurrency(Currency C, int32_t N);

inline int32_t BytesLength(const TVODBytes& A) { return static_cast<int32_t>(A.size()); }
// 1, -1 or 0: first differing unsigned byte, else the longer is larger.
int32_t CompareBytes(const TVODBytes& A, const TVODBytes& B);
int32_t CompareByteBuffers(const void* A, int32_t ALength, const void* B, int32_t BLength);
// Copies into Dest as it is; a range outside Source or Dest raises.
void CopyBytesAt(const TVODBytes& Source, int32_t SourceOffset, TVODBytes& Dest, int32_t Count, int32_t DestOffset);
void ZeroBytes(std::vector<uint8_t>& A, int32_t Index, int32_t Count);
void ZeroWords(std::vector<uint16_t>& A, int32_t Index, int32_t Count);
void ZeroLongWords(std::vector<uint32_t>& A, int32_t Index, int32_t Count);

// MurmurHash2 of the key's 4 little-endian bytes, seed C58F1A7B.
uint32_t HashInteger(int32_t Key);

// Lock words: 0 free, n > 0 shared holders, -1 one exclusive holder. Every
// change but the exclusive release is one atomic compare-and-exchange, so the
// words need no other lock. A word must stay at one address while any thread
// may touch it.
int32_t InterlockedCompareExchangeInt(int32_t& Target, int32_t NewValue, int32_t Comparand);
int32_t InterlockedIncrementCount(int32_t& Count);
int32_t InterlockedDecrementCount(int32_t& Count);
bool TryBeginSharedLock(int32_t& Lock, uint32_t Tries, uint32_t WaitTime);
bool EndSharedLock(int32_t& Lock);
bool TryBeginExclusiveLock(int32_t& Lock, uint32_t Tries, uint32_t WaitTime);
bool EndExclusiveLock(int32_t& Lock);
// Milliseconds to back off: Base at retry 0, then random below
// min(Retry, 2)^2 * Base.
int32_t RetryDelay(uint32_t Retry, uint32_t Base);
