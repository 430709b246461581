#include "engine/foundation/stream.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/foundation/memory_stream.h"

TVODStream::~TVODStream() = default;

namespace {

uint32_t TableCRC32(uint32_t Crc, const uint8_t* Bytes, size_t Count) {
  // zlib's crc32 inverts on the way in and out; the engine's checksum does
  // neither, so undo both.
  uLong Value = ~Crc & 0xFFFFFFFFu;
  while (Count > 0) {
    const uInt Chunk = static_cast<uInt>(std::min<size_t>(Count, 1u << 30));
    Value = crc32(Value, Bytes, Chunk);
    Bytes += Chunk;
    Count -= Chunk;
  }
  return ~static_cast<uint32_t>(Value);
}

#if defined(__x86_64__)
// A commit checks every original it journals, a hundred kilobytes and more
// for a sale, and the table-driven sum took about a byte per cycle: an
// eighth of the sale's processor time. Carry-less multiplication folds
// sixteen bytes at a time. The remainder of the sum is kept in the low
// 32 bits of the first block (the bit order is reflected throughout), each
// step multiplies a 128-bit remainder by x^(distance to the block it joins)
// mod P, and the last 128 bits are brought down to 32 by two more folds and
// a Barrett reduction. Constants are those powers of x for P = 0x104C11DB7,
// bit-reflected and shifted by one, as the reflected product needs.
constexpr uint64_t kFold4Low = 0x154442BD4;   // x^(4*128+32) mod P
constexpr uint64_t kFold4High = 0x1C6E41596;  // x^(4*128-32) mod P
constexpr uint64_t kFold1Low = 0x1751997D0;   // x^(128+32) mod P
constexpr uint64_t kFold1High = 0x0CCAA009E;  // x^(128-32) mod P
constexpr uint64_t kFold64 = 0x163CD6124;     // x^64 mod P
constexpr uint64_t kPoly = 0x1DB710641;       // P, reflected
constexpr uint64_t kBarrett = 0x1F7011641;    // floor(x^64 / P), reflected

__attribute__((target("pclmul,sse4.1"))) __m128i Fold(__m128i Value, __m128i Keys, __m128i Next) {
  const __m128i Low = _mm_clmulepi64_si128(Value, Keys, 0x00);
  const __m128i High = _mm_clmulepi64_si128(Value, Keys, 0x11);
  return _mm_xor_si128(_mm_xor_si128(Low, High), Next);
}

// REQUIRES: Count >= 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldedCRC32(uint32_t Crc, const uint8_t* Bytes, size_t Count) {
  auto Load = [](const uint8_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); };
  __m128i X0 = _mm_xor_si128(Load(Bytes), _mm_cvtsi32_si128(static_cast<int>(Crc)));
  __m128i X1 = Load(Bytes + 16);
  __m128i X2 = Load(Bytes + 32);
  __m128i X3 = Load(Bytes + 48);
  Bytes += 64;
  Count -= 64;
  const __m128i Four = _mm_set_epi64x(static_cast<long long>(kFold4High), static_cast<long long>(kFold4Low));
  while (Count >= 64) {
    X0 = Fold(X0, Four, Load(Bytes));
    X1 = Fold(X1, Four, Load(Bytes + 16));
    X2 = Fold(X2, Four, Load(Bytes + 32));
    X3 = Fold(X3, Four, Load(Bytes + 48));
    Bytes += 64;
    Count -= 64;
  }
  const __m128i One = _mm_set_epi64x(static_cast<long long>(kFold1High), static_cast<long long>(kFold1Low));
  __m128i X = Fold(X0, One, X1);
  X = Fold(X, One, X2);
  X = Fold(X, One, X3);
  while (Count >= 16) {
    X = Fold(X, One, Load(Bytes));
    Bytes += 16;
    Count -= 16;
  }
  const __m128i Mask32 = _mm_set_epi32(0, 0, 0, -1);
  // 128 bits to 64.
  X = _mm_xor_si128(_mm_clmulepi64_si128(X, One, 0x10), _mm_srli_si128(X, 8));
  // 64 bits to 32.
  X = _mm_xor_si128(
      _mm_srli_si128(X, 4),
      _mm_clmulepi64_si128(_mm_and_si128(X, Mask32), _mm_set_epi64x(0, static_cast<long long>(kFold64)), 0x00));
  // Barrett reduction: the quotient's estimate, then the remainder.
  const __m128i Reduce = _mm_set_epi64x(static_cast<long long>(kBarrett), static_cast<long long>(kPoly));
  __m128i Q = _mm_clmulepi64_si128(_mm_and_si128(X, Mask32), Reduce, 0x10);
  Q = _mm_clmulepi64_si128(_mm_and_si128(Q, Mask32), Reduce, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(X, Q), 1));
}

bool CanFold() {
  static const bool Supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return Supported;
}
#endif

}  // namespace

uint32_t UpdateCRC32(uint32_t Crc, const void* Buffer, size_t Count) {
  const auto* Bytes = static_cast<const uint8_t*>(Buffer);
#if defined(__x86_64__)
  // Short runs (headers, records' heads) stay with the table.
  if (Count >= 256 && CanFold()) {
    const size_t Whole = Count & ~static_cast<size_t>(15);
    Crc = FoldedCRC32(Crc, Bytes, Whole);
    Bytes += Whole;
    Count -= Whole;
  }
#endif
  return Count == 0 ? Crc : TableCRC32(Crc, Bytes, Count);
}

uint32_t TVODStream::CalculateCRC32(int32_t Count) {
  constexpr int32_t kChunk = 65536;
  const int64_t SavedPosition = GetPosition();
  uint32_t Crc = kCRC32Start;
  try {
    int64_t Remaining = Count == 0 ? GetSize() : Count;
    SetPosition(0);
    TVODMemoryStream Scratch(csAnsi);
    Scratch.SetShrinkAllowed(false);
    Scratch.SetCapacity(kChunk);
    while (Remaining > 0) {
      const auto Want = static_cast<int32_t>(std::min<int64_t>(Remaining, kChunk));
      Scratch.SetSize(Want);
      const int32_t Got = Read(Scratch.Memory(), Want);
      if (Got <= 0) break;
      Crc = UpdateCRC32(Crc, Scratch.Memory(), static_cast<size_t>(Got));
      Remaining -= Got;
    }
  } catch (...) {
    SetPosition(SavedPosition);
    throw;
  }
  SetPosition(SavedPosition);
  return Crc;
}

int32_t TVODStream::ReadInteger(int32_t& Value) {
  uint8_t Bytes[4];
  const int32_t Got = Read(Bytes, 4);
  Value = Got == 4 ? static_cast<int32_t>(Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16 | static_cast<uint32_t>(Bytes[3]) << 24)
                   : 0;
  return Got;
}

int32_t TVODStream::ReadLongWord(uint32_t& Value) {
  uint8_t Bytes[4];
  const int32_t Got = Read(Bytes, 4);
  Value = Got == 4 ? (Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16 | static_cast<uint32_t>(Bytes[3]) << 24) : 0;
  return Got;
}

int32_t TVODStream::WriteInteger(int32_t Value) { return WriteLongWord(static_cast<uint32_t>(Value)); }

int32_t TVODStream::WriteLongWord(uint32_t Value) {
  const uint8_t Bytes[4] = {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8),
                            static_cast<uint8_t>(Value >> 16), static_cast<uint8_t>(Value >> 24)};
  return Write(Bytes, 4);
}

int64_t TVODStream::CopyFrom(TVODStream& Stream, int64_t Count) {
  if (Count == 0) {
    Stream.SetPosition(0);
    Count = Stream.GetSize();
  }
  if (Count <= 0) return 0;
  const auto ChunkSize = static_cast<int32_t>(std::min<int64_t>(Count, 65536));
  std::vector<uint8_t> Chunk(static_cast<size_t>(ChunkSize));
  int64_t Written = 0;
  int64_t Owed = Count;
  while (Owed > 0) {
    const auto Want = static_cast<int32_t>(std::min<int64_t>(Owed, ChunkSize));
    const int32_t Got = Stream.Read(Chunk.data(), Want);
    if (Got <= 0) break;
    Written += Write(Chunk.data(), Got);
    Owed -= Got;
  }
  return Written;
}
