/*
 * Sizes a set of bits, combines sets a word at a time and searches them by skipping empty words.
 * Bits are numbered from 1 but stored from 0, so the number of the last bit visited is also the
 * zero-based index of the next candidate, and a forward search can be fed its own result until it
 * returns false. A failed search leaves Value as it was. Bulk changes go through one helper that
 * masks the last partial word, which the counting and searching code depends on.
 */
#include "engine/foundation/bitmaps.h"

#include <algorithm>
#include <bit>

// Derives every size from the bit count: 70 bits give 6 edge bits, 96 allocated bits, 3 words and
// a capacity of 8 words. Bits below the new count keep their values, and a negative count empties
// the bitmap.
void TVODBitmap::SetBitCount(int32_t Value) {
  if (Value < 0) Value = 0;
  if (Value == FBitCount) return;
  FBitCount = Value;
  FEdgeBitCount = Value % 32;
  FAllocatedBitCount = (Value + 31) / 32 * 32;
  FWordCount = FAllocatedBitCount / 32;
  FCapacity = (FWordCount + 7) / 8 * 8;
  FBitmap.resize(static_cast<size_t>(FCapacity), 0u);
  // Words past the word count and bits past the bit count must read as 0,
  // or a later growth would bring stale bits back.
  for (int32_t i = FWordCount; i < FCapacity; ++i) FBitmap[i] = 0;
  // Without edge bits the last word is either full or absent, so the test also prevents an index
  // of -1.
  if (FEdgeBitCount != 0) FBitmap[FWordCount - 1] &= EdgeMask();
}

// Six edge bits give 0x3F. Zero needs its own case because the shift formula would give an empty
// mask for a full last word.
uint32_t TVODBitmap::EdgeMask() const {
  return FEdgeBitCount == 0 ? 0xFFFFFFFFu : ((1u << FEdgeBitCount) - 1u);
}

int32_t TVODBitmap::TotalBitsSet() const {
  int32_t Total = 0;
  for (int32_t i = 0; i < FWordCount; ++i) {
    const uint32_t Word = FBitmap[i];
    Total += Word == 0xFFFFFFFFu ? 32 : std::popcount(Word);
  }
  return Total;
}

// Op receives this bitmap's word first and the source word second, or 0 when there is no source.
// The partial last word is handled apart because an operation such as NotBits would turn on the
// unused bits above the edge.
void TVODBitmap::ApplyWords(const TVODBitmap* Source, WordOp Op) {
  const int32_t Whole = FEdgeBitCount == 0 ? FWordCount : FWordCount - 1;
  for (int32_t i = 0; i < Whole; ++i) FBitmap[i] = Op(FBitmap[i], Source ? Source->FBitmap[i] : 0u);
  if (FEdgeBitCount != 0) {
    const int32_t Last = FWordCount - 1;
    const uint32_t Mask = EdgeMask();
    FBitmap[Last] = Op(FBitmap[Last], Source ? Source->FBitmap[Last] : 0u) & Mask;
  }
}

void TVODBitmap::ClearBits() {
  for (int32_t i = 0; i < FWordCount; ++i) FBitmap[i] = 0;
}

void TVODBitmap::SetBits() {
  ApplyWords(nullptr, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
}

void TVODBitmap::NotBits() {
  ApplyWords(nullptr, [](uint32_t A, uint32_t) { return ~A; });
}

void TVODBitmap::AndBits(const TVODBitmap& Source) {
  ApplyWords(&Source, [](uint32_t A, uint32_t B) { return A & B; });
}

void TVODBitmap::OrBits(const TVODBitmap& Source) {
  ApplyWords(&Source, [](uint32_t A, uint32_t B) { return A | B; });
}

void TVODBitmap::XorBits(const TVODBitmap& Source) {
  ApplyWords(&Source, [](uint32_t A, uint32_t B) { return A ^ B; });
}

// Takes over the source's size as well as its bits, unlike the combining operations, which keep
// this bitmap's size.
void TVODBitmap::Assign(const TVODBitmap& Source) {
  FBitmap = Source.FBitmap;
  FWordCount = Source.FWordCount;
  FCapacity = Source.FCapacity;
  FBitCount = Source.FBitCount;
  FAllocatedBitCount = Source.FAllocatedBitCount;
  FEdgeBitCount = Source.FEdgeBitCount;
}

bool TVODBitmap::NextBitSet(int32_t& Value) const {
  int32_t Bit = Value < 0 ? 0 : Value;  // zero-based index of the first candidate
  while (Bit < FBitCount) {
    // The shift drops the bits below the candidate, so the trailing zeros are the distance to the
    // next set bit. With bits 3 and 40 set and Value 3, word 0 has nothing left, Bit moves to 32,
    // seven zeros lead to 39 and Value becomes 40.
    const uint32_t Word = FBitmap[Bit >> 5] >> (Bit & 31);
    if (Word == 0) {
      Bit = (Bit | 31) + 1;  // rest of this word is empty
      continue;
    }
    Bit += std::countr_zero(Word);
    if (Bit >= FBitCount) return false;
    Value = Bit + 1;
    return true;
  }
  return false;
}

bool TVODBitmap::NextBitSetBelow(int32_t& Value, int32_t Limit) const {
  // End is an exclusive zero-based index, so the highest bit number that can be returned equals
  // End.
  const int32_t End = std::min(Limit, FBitCount);
  int32_t Bit = Value < 0 ? 0 : Value;
  while (Bit < End) {
    const uint32_t Word = FBitmap[Bit >> 5] >> (Bit & 31);
    if (Word == 0) {
      Bit = (Bit | 31) + 1;
      continue;
    }
    Bit += std::countr_zero(Word);
    if (Bit >= End) return false;
    Value = Bit + 1;
    return true;
  }
  return false;
}

bool TVODBitmap::NextBitClear(int32_t& Value) const {
  int32_t Bit = Value < 0 ? 0 : Value;
  while (Bit < FBitCount) {
    // Inverting before shifting makes the zeros shifted in at the top count as no match.
    const uint32_t Word = ~FBitmap[Bit >> 5] >> (Bit & 31);
    if (Word == 0) {
      Bit = (Bit | 31) + 1;
      continue;
    }
    Bit += std::countr_zero(Word);
    // Unused bits above the edge are 0 and look clear once inverted, so the search may land on
    // one.
    if (Bit >= FBitCount) return false;
    Value = Bit + 1;
    return true;
  }
  return false;
}

bool TVODBitmap::PriorBitSet(int32_t& Value) const {
  // One is subtracted to go below Value and one to become zero-based. A Value far past the end
  // starts at the last bit, and 0 or 1 gives a negative index and no result.
  int32_t Bit = (Value > FBitCount + 1 ? FBitCount + 1 : Value) - 2;  // zero-based candidate
  while (Bit >= 0) {
    // Moves the candidate to the top bit and drops those above it, so the leading zeros are the
    // distance down.
    const uint32_t Word = FBitmap[Bit >> 5] << (31 - (Bit & 31));
    if (Word == 0) {
      Bit = (Bit & ~31) - 1;
      continue;
    }
    Bit -= std::countl_zero(Word);
    Value = Bit + 1;
    return true;
  }
  return false;
}

bool TVODBitmap::PriorBitClear(int32_t& Value) const {
  int32_t Bit = (Value > FBitCount + 1 ? FBitCount + 1 : Value) - 2;
  while (Bit >= 0) {
    const uint32_t Word = ~FBitmap[Bit >> 5] << (31 - (Bit & 31));
    if (Word == 0) {
      Bit = (Bit & ~31) - 1;
      continue;
    }
    Bit -= std::countl_zero(Word);
    Value = Bit + 1;
    return true;
  }
  return false;
}

bool TVODBitmap::NextBitsSet(int32_t& Value, int32_t& ResultValue, int32_t MaxBits) const {
  bool Counted = false;
  // MaxBits limits the running total, not this call alone: a total already at the limit counts
  // nothing.
  while (ResultValue < MaxBits && Value >= 0 && Value < FBitCount && BitSet(Value + 1)) {
    ++Value;
    ++ResultValue;
    Counted = true;
  }
  return Counted;
}

bool TVODBitmap::PriorBitsSet(int32_t& Value, int32_t& ResultValue, int32_t MaxBits) const {
  bool Counted = false;
  // Value may be BitCount() + 1, which lets a run enter this bitmap from just past its end.
  while (ResultValue < MaxBits && Value > 1 && Value - 1 <= FBitCount && BitSet(Value - 1)) {
    --Value;
    ++ResultValue;
    Counted = true;
  }
  return Counted;
}
