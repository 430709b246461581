#pragma once

// A set of positive 32-bit numbers (row numbers, in practice) that costs
// memory only where bits are set: a tree of nodes of 256 bits each, four
// levels deep. Filters combine their row sets with it, and the row locks of
// a table keep one object (the lock record) with each set bit.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/bitmaps.h"

// What a sparse bitmap can keep with a bit. A tree that owns its objects
// frees them when their bit is cleared with freeing asked, or with the tree.
class TVODSparseBitmapObject {
 public:
  virtual ~TVODSparseBitmapObject() = default;
};

// One node of the tree; never used outside it. Values are local to the node
// (1 .. 256 × span); forward searches start from 0, backward searches treat
// 0 as "after the last bit".
class TVODSparseBitmapNode {
 public:
  TVODSparseBitmapNode(int32_t Level, TVODSparseBitmapNode* UpperNode, bool Minimal, bool OwnsObjects);
  ~TVODSparseBitmapNode();
  TVODSparseBitmapNode(const TVODSparseBitmapNode&) = delete;
  TVODSparseBitmapNode& operator=(const TVODSparseBitmapNode&) = delete;

  bool BitSet(int64_t Value, TVODSparseBitmapObject** StoredObject) const;
  void SetBit(int64_t Value, TVODSparseBitmapObject* StoredObject, bool HasObject, bool FreeStoredObject);
  // True when the node holds no bit any more.
  bool ClearBit(int64_t Value, bool FreeStoredObject);
  int64_t TotalBitsSet() const;
  bool NextBitSet(int64_t& Value, TVODSparseBitmapObject** StoredObject) const;
  bool NextBitClear(int64_t& Value) const;
  bool PriorBitSet(int64_t& Value, TVODSparseBitmapObject** StoredObject) const;
  // Value moves to the last bit counted.
  bool NextBitsSet(int64_t& Value, int32_t& ResultValue, int32_t MaxBits) const;
  bool PriorBitsSet(int64_t& Value, int32_t& ResultValue, int32_t MaxBits) const;
  // Count: the bits of this node that take part. True when a bit is left.
  bool AndBits(const TVODSparseBitmapNode* Source, int64_t Count);
  bool OrBits(const TVODSparseBitmapNode& Source, int64_t Count);
  bool NotBits(int64_t Count);
  void SetBits(int64_t Count);
  void ClearBits();
  void Assign(const TVODSparseBitmapNode& Source);

  // The leaf that holds Value's bit, none when no bit of that leaf is set.
  const TVODSparseBitmapNode* LeafOf(int64_t Value) const;

  int32_t Level() const { return FLevel; }
  bool IsLeaf() const { return FLevel >= 3; }
  int32_t NumNodes() const { return static_cast<int32_t>(FNodes.size()); }
  // This node and every node below it.
  int32_t CountNodes() const;

 private:
  // The bits one child spans: 16777216, 65536, 256 for levels 0, 1, 2.
  int64_t Span() const;
  TVODSparseBitmapNode* Child(int32_t Index) const;
  TVODSparseBitmapNode& EnsureChild(int32_t Index);
  // Frees the emptied child, or keeps it cleared when the tree is not
  // minimal; clears its mark.
  void ReleaseChild(int32_t Index);
  void DropObject(int32_t Bit, bool Free);
  bool AnyBit() const;

  int32_t FLevel;
  TVODBitmap FBitmap;
  TVODSparseBitmapNode* FUpperNode;
  bool FMinimal;
  bool FOwnsObjects;
  std::vector<std::unique_ptr<TVODSparseBitmapNode>> FNodes;  // by child number, 0 unused
  // Minimal trees: an emptied child, cleared, that the next new child of
  // this node becomes (see ReleaseChild); counted nowhere.
  std::unique_ptr<TVODSparseBitmapNode> FSpareChild;
  std::vector<TVODSparseBitmapObject*> FObjects;              // leaves: by bit number, 0 unused
};

class TVODSparseBitmap {
 public:
  TVODSparseBitmap(bool Minimal, bool OwnsObjects, int32_t InitialLevel = 0);
  ~TVODSparseBitmap() = default;
  TVODSparseBitmap(const TVODSparseBitmap&) = delete;
  TVODSparseBitmap& operator=(const TVODSparseBitmap&) = delete;

  // The highest bit number in use, set by the owner.
  int32_t BitCount() const { return FBitCount; }
  void SetBitCount(int32_t Value) { FBitCount = Value; }
  // Changes with every change that may alter a bit (not with BitCount):
  // a bitmap whose version is what it was holds the same bits.
  uint64_t Version() const { return FVersion; }
  // Never the same for two bitmaps of one process.
  uint64_t Identity() const { return FIdentity; }

  bool BitSet(int32_t Value) const;
  // StoredObject is left alone when the bit is clear.
  bool BitSet(int32_t Value, TVODSparseBitmapObject*& StoredObject) const;
  void SetBit(int32_t Value);
  void SetBit(int32_t Value, TVODSparseBitmapObject* StoredObject, bool FreeStoredObject);
  void ClearBit(int32_t Value, bool FreeStoredObject);
  int32_t TotalBitsSet() const;
  // Start from 0; only below BitCount (above 0 for the prior searches).
  bool NextBitSet(int32_t& Value) const;
  bool NextBitSet(int32_t& Value, TVODSparseBitmapObject*& StoredObject) const;
  bool NextBitClear(int32_t& Value) const;
  bool PriorBitSet(int32_t& Value) const;
  bool PriorBitSet(int32_t& Value, TVODSparseBitmapObject*& StoredObject) const;
  // The length of the run of set bits right after (before) Value, at most
  // MaxBits; 1 when there is none or Value lies outside 1 .. BitCount.
  int32_t NextBitsSet(int32_t Value, int32_t MaxBits) const;
  int32_t PriorBitsSet(int32_t Value, int32_t MaxBits) const;
  void AndBits(const TVODSparseBitmap& Source);
  void OrBits(const TVODSparseBitmap& Source);
  void NotBits();
  void SetBits();
  void ClearBits();
  // Copies BitCount and the bits. Stored objects are not copied: only
  // bitmaps without objects are assigned. Bits already the same as
  // Source's (this was assigned from Source, or both from one bitmap, and
  // neither changed since) are not copied again.
  // REQUIRES: Source is not changed by another thread meanwhile (its
  // content mark is given here).
  void Assign(const TVODSparseBitmap& Source);

  const TVODSparseBitmapNode& RootNode() const { return *FRootNode; }

 private:
  friend class TVODSparseBitmapStepper;
  int32_t FBitCount = 0;
  std::unique_ptr<TVODSparseBitmapNode> FRootNode;
  // Which bitmap this is (never given twice in a process) and how often
  // its bits changed: a stepper trusts the leaf it kept only while both
  // are what they were.
  uint64_t FIdentity;
  uint64_t FVersion = 0;
  // The version the last ClearBits left: while it still stands the bitmap
  // is empty, and clearing it again (a filter deactivated once more at
  // every row change) costs nothing. A new bitmap is empty at version 0.
  uint64_t FClearedVersion = 0;
  // The leaf the last SetBit went into, the bit before its first, and the
  // version that SetBit left.
  TVODSparseBitmapNode* FSetLeaf = nullptr;
  int64_t FSetBase = 0;
  uint64_t FSetVersion = 0;
  // Marks the bits as they stood when they were last copied to or from
  // another bitmap; two bitmaps with the same mark hold the same bits.
  // Every change that may alter a bit clears it (0: no mark). A ranged
  // cursor rebuilds its filter bitmap after each of its row changes by
  // copying its range's bits through the bounding range into the cursor's
  // bitmap, most often unchanged: a tree copy each time was a fiftieth of
  // a trade save's work.
  mutable uint64_t FContent = 0;
};

// Steps forward through a bitmap's set bits as NextBitSet does, searching
// the leaf of the last bit found first: a filtered walk asks for the next
// bit at every row, and descending the four levels from the root each
// time was a tenth of the walk. Any change to the bitmap sends the next
// step to the root again.
// REQUIRES: the bitmap is not changed by another thread during a step.
class TVODSparseBitmapStepper {
 public:
  bool NextBitSet(const TVODSparseBitmap& Bits, int32_t& Value);

 private:
  const TVODSparseBitmap* FBits = nullptr;
  uint64_t FIdentity = 0;
  uint64_t FVersion = 0;
  const TVODSparseBitmapNode* FLeaf = nullptr;
  int64_t FBase = 0;  // the bit before the leaf's first
};
