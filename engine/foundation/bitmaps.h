#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A fixed-length set of bits numbered from 1, kept 32 to a word. Handle
// containers, character sets and sparse-bitmap nodes are built on it.
// Single-bit operations do not check their range: callers stay within
// 1 .. BitCount(). Bits of the last word beyond BitCount() are always 0, so
// whole-word counting and searching never see stale bits.
class TVODBitmap {
 public:
  TVODBitmap() = default;

  int32_t BitCount() const { return FBitCount; }
  void SetBitCount(int32_t Value);

  bool BitSet(int32_t Bit) const {
    return (FBitmap[(Bit - 1) >> 5] >> ((Bit - 1) & 31)) & 1u;
  }
  void SetBit(int32_t Bit) { FBitmap[(Bit - 1) >> 5] |= 1u << ((Bit - 1) & 31); }
  void ClearBit(int32_t Bit) { FBitmap[(Bit - 1) >> 5] &= ~(1u << ((Bit - 1) & 31)); }

  int32_t TotalBitsSet() const;
  void ClearBits();
  void SetBits();
  void NotBits();
  // Source must have at least as many bits as this bitmap.
  void AndBits(const TVODBitmap& Source);
  void OrBits(const TVODBitmap& Source);
  void XorBits(const TVODBitmap& Source);
  void Assign(const TVODBitmap& Source);

  // The lowest set (clear) bit above Value and not above BitCount(); Value
  // becomes it. Start from 0.
  bool NextBitSet(int32_t& Value) const;
  bool NextBitClear(int32_t& Value) const;
  // NextBitSet among the bits below Limit only (zero-based): a caller that
  // knows where its set bits end need not read the words beyond.
  bool NextBitSetBelow(int32_t& Value, int32_t Limit) const;
  // The highest set (clear) bit below Value.
  bool PriorBitSet(int32_t& Value) const;
  bool PriorBitClear(int32_t& Value) const;
  // Walk the unbroken run of set bits right after (before) Value, adding one
  // to ResultValue per bit until MaxBits is reached. ResultValue is not reset
  // so callers can sum runs over several bitmaps.
  bool NextBitsSet(int32_t& Value, int32_t& ResultValue, int32_t MaxBits) const;
  bool PriorBitsSet(int32_t& Value, int32_t& ResultValue, int32_t MaxBits) const;

  int32_t WordCount() const { return FWordCount; }
  int32_t Capacity() const { return FCapacity; }
  int32_t EdgeBitCount() const { return FEdgeBitCount; }
  int32_t AllocatedBitCount() const { return FAllocatedBitCount; }
  const uint32_t* Words() const { return FBitmap.data(); }

 private:
  using WordOp = uint32_t (*)(uint32_t, uint32_t);
  void ApplyWords(const TVODBitmap* Source, WordOp Op);
  uint32_t EdgeMask() const;

  std::vector<uint32_t> FBitmap;
  int32_t FWordCount = 0;
  int32_t FCapacity = 0;
  int32_t FBitCount = 0;
  int32_t FAllocatedBitCount = 0;
  int32_t FEdgeBitCount = 0;
};
