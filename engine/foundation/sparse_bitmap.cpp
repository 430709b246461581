/*
 * Implements a set of row numbers as a tree of 256-bit nodes. Each level splits a value into a
 * child number and a position inside that child, until a leaf holds the bit and, if asked, an
 * object pointer. A bit in an inner node marks a child to descend into, so searches skip unmarked
 * subtrees. TVODSparseBitmap wraps the root and keeps the version and content mark that tell
 * whether bits may have changed. TVODSparseBitmapStepper reuses a leaf between calls on the
 * strength of that version, so a change to the tree must raise it.
 */
#include "engine/foundation/sparse_bitmap.h"

#include <atomic>
#include <bit>

namespace {

constexpr int32_t NodeBits = 256;
constexpr size_t GrowStep = 32;

struct ChildPos {
  int32_t Index;
  int64_t Local;
};

// Splits a 1-based value into a child number and a 1-based position in it. With Span 256, 256
// gives child 1, position 256, and 257 gives child 2, position 1. Zero or less is a search start:
// the first child going forward, the last going backward, with position 0 passing the same meaning
// down.
ChildPos ChildOf(int64_t Value, int64_t Span, bool Forward) {
  if (Value <= 0) return {Forward ? 1 : NodeBits, 0};
  // Every span is a power of two: a shift instead of two 64-bit divisions
  // at each level of every search, which a filtered walk makes per row.
  const int Shift = std::countr_zero(static_cast<uint64_t>(Span));
  const int64_t Index = ((Value - 1) >> Shift) + 1;
  return {static_cast<int32_t>(Index), Value - ((Index - 1) << Shift)};
}

// Makes Index valid, rounding the size up to a multiple of 32: index 5 gives 32 slots, index 32
// gives 64. New slots are null pointers.
template <class T>
void GrowTo(std::vector<T>& Array, size_t Index) {
  if (Array.size() > Index) return;
  Array.resize(((Index + GrowStep) / GrowStep) * GrowStep);
}

}  // namespace

TVODSparseBitmapNode::TVODSparseBitmapNode(int32_t Level, TVODSparseBitmapNode* UpperNode, bool Minimal,
                                           bool OwnsObjects)
    : FLevel(Level), FUpperNode(UpperNode), FMinimal(Minimal), FOwnsObjects(OwnsObjects) {
  FBitmap.SetBitCount(NodeBits);
}

TVODSparseBitmapNode::~TVODSparseBitmapNode() {
  if (FOwnsObjects)
    for (TVODSparseBitmapObject* Object : FObjects) delete Object;
}

int64_t TVODSparseBitmapNode::Span() const {
  switch (FLevel) {
    case 0: return 16777216;
    case 1: return 65536;
    case 2: return 256;
    default: return 1;
  }
}

TVODSparseBitmapNode* TVODSparseBitmapNode::Child(int32_t Index) const {
  return static_cast<size_t>(Index) < FNodes.size() ? FNodes[static_cast<size_t>(Index)].get() : nullptr;
}

// Leaves the mark in FBitmap to the caller. An unmarked child is skipped by the searches, and a
// mark without a child would make them follow a null pointer.
TVODSparseBitmapNode& TVODSparseBitmapNode::EnsureChild(int32_t Index) {
  GrowTo(FNodes, static_cast<size_t>(Index));
  auto& Slot = FNodes[static_cast<size_t>(Index)];
  if (!Slot) {
    if (FSpareChild != nullptr)
      Slot = std::move(FSpareChild);
    else
      Slot = std::make_unique<TVODSparseBitmapNode>(FLevel + 1, this, FMinimal, FOwnsObjects);
  }
  return *Slot;
}

void TVODSparseBitmapNode::ReleaseChild(int32_t Index) {
  FBitmap.ClearBit(Index);
  if (TVODSparseBitmapNode* Node = Child(Index)) {
    if (FMinimal) {
      // One emptied child is kept aside for the next one this node needs:
      // a filter emptied and filled again for one row (a prepared look-up
      // run again) made and freed a node at every level each time.
      auto& Slot = FNodes[static_cast<size_t>(Index)];
      if (FSpareChild == nullptr) {
        // EnsureChild hands the spare out as it is, so bits and owned objects still in it must go
        // first. AndBits, for one, releases children that are not empty.
        Node->ClearBits();
        FSpareChild = std::move(Slot);
      } else {
        Slot.reset();
      }
    } else {
      Node->ClearBits();
    }
  }
}

// Deletes the object just when the caller asks and the tree owns its objects. Otherwise the
// pointer is forgotten and the object is left to whoever else holds it.
void TVODSparseBitmapNode::DropObject(int32_t Bit, bool Free) {
  if (static_cast<size_t>(Bit) >= FObjects.size()) return;
  TVODSparseBitmapObject*& Slot = FObjects[static_cast<size_t>(Bit)];
  if (Free && FOwnsObjects) delete Slot;
  Slot = nullptr;
}

bool TVODSparseBitmapNode::AnyBit() const {
  int32_t Bit = 0;
  return FBitmap.NextBitSet(Bit);
}

int32_t TVODSparseBitmapNode::CountNodes() const {
  int32_t Count = 1;
  for (const auto& Node : FNodes)
    if (Node) Count += Node->CountNodes();
  return Count;
}

bool TVODSparseBitmapNode::BitSet(int64_t Value, TVODSparseBitmapObject** StoredObject) const {
  if (IsLeaf()) {
    if (Value < 1 || Value > NodeBits || !FBitmap.BitSet(static_cast<int32_t>(Value))) return false;
    if (StoredObject != nullptr)
      *StoredObject = static_cast<size_t>(Value) < FObjects.size() ? FObjects[static_cast<size_t>(Value)] : nullptr;
    return true;
  }
  const ChildPos Pos = ChildOf(Value, Span(), true);
  if (Pos.Index < 1 || Pos.Index > NodeBits || !FBitmap.BitSet(Pos.Index)) return false;
  // Marks and children go together: a marked child is present, which is what allows this call
  // without a null test.
  return Child(Pos.Index)->BitSet(Pos.Local, StoredObject);
}

// Marks the path on the way down and creates the nodes it lacks. HasObject tells storing a null
// object from leaving the slot as it is.
void TVODSparseBitmapNode::SetBit(int64_t Value, TVODSparseBitmapObject* StoredObject, bool HasObject,
                                  bool FreeStoredObject) {
  if (IsLeaf()) {
    const int32_t Bit = static_cast<int32_t>(Value);
    FBitmap.SetBit(Bit);
    if (HasObject) {
      GrowTo(FObjects, static_cast<size_t>(Bit));
      TVODSparseBitmapObject*& Slot = FObjects[static_cast<size_t>(Bit)];
      // Storing the same object again must not delete it.
      if (Slot != StoredObject) {
        if (FreeStoredObject && FOwnsObjects) delete Slot;
        Slot = StoredObject;
      }
    }
    return;
  }
  const ChildPos Pos = ChildOf(Value, Span(), true);
  FBitmap.SetBit(Pos.Index);
  EnsureChild(Pos.Index).SetBit(Pos.Local, StoredObject, HasObject, FreeStoredObject);
}

// Reports emptiness upwards. If 257 is the only bit, its leaf returns true, the level above
// releases child 2, finds itself empty and returns true in turn, up to the root, which stays.
bool TVODSparseBitmapNode::ClearBit(int64_t Value, bool FreeStoredObject) {
  if (IsLeaf()) {
    const int32_t Bit = static_cast<int32_t>(Value);
    DropObject(Bit, FreeStoredObject);
    FBitmap.ClearBit(Bit);
    return !AnyBit();
  }
  const ChildPos Pos = ChildOf(Value, Span(), true);
  if (FBitmap.BitSet(Pos.Index) && Child(Pos.Index)->ClearBit(Pos.Local, FreeStoredObject)) ReleaseChild(Pos.Index);
  return !AnyBit();
}

int64_t TVODSparseBitmapNode::TotalBitsSet() const {
  if (IsLeaf()) return FBitmap.TotalBitsSet();
  int64_t Total = 0;
  for (int32_t Index = 0; FBitmap.NextBitSet(Index);) Total += Child(Index)->TotalBitsSet();
  return Total;
}

// Finds the first set bit after Value, which is unchanged on failure. With bits 5 and 700, a
// search from 5 at level 2 finds nothing more in child 1, moves to child 3 and gets 188 there: 188
// + 256 * 2 = 700.
bool TVODSparseBitmapNode::NextBitSet(int64_t& Value, TVODSparseBitmapObject** StoredObject) const {
  if (IsLeaf()) {
    int32_t Bit = static_cast<int32_t>(Value);
    if (!FBitmap.NextBitSet(Bit)) return false;
    Value = Bit;
    if (StoredObject != nullptr)
      *StoredObject = static_cast<size_t>(Bit) < FObjects.size() ? FObjects[static_cast<size_t>(Bit)] : nullptr;
    return true;
  }
  const int64_t S = Span();
  ChildPos Pos = ChildOf(Value, S, true);
  int32_t Index = Pos.Index;
  int64_t Local = Pos.Local;
  if (!FBitmap.BitSet(Index) && !FBitmap.NextBitSet(Index)) return false;
  // A later child was picked, so the position taken from Value does not apply to it.
  if (Index != Pos.Index) Local = 0;
  for (;;) {
    int64_t Found = Local;
    if (Child(Index)->NextBitSet(Found, StoredObject)) {
      Value = Found + S * (Index - 1);
      return true;
    }
    if (!FBitmap.NextBitSet(Index)) return false;
    Local = 0;
  }
}

bool TVODSparseBitmapNode::NextBitClear(int64_t& Value) const {
  if (IsLeaf()) {
    int32_t Bit = static_cast<int32_t>(Value);
    if (!FBitmap.NextBitClear(Bit)) return false;
    Value = Bit;
    return true;
  }
  const int64_t S = Span();
  ChildPos Pos = ChildOf(Value, S, true);
  int32_t Index = Pos.Index;
  int64_t Local = Pos.Local;
  if (Local >= S) {  // Value is the child's last bit: the next one is in the following child
    ++Index;
    Local = 0;
  }
  for (; Index <= NodeBits; ++Index, Local = 0) {
    if (!FBitmap.BitSet(Index)) {
      // An unmarked child is clear throughout, so the bit right after Local is the answer. From
      // 256 at level 2, the step above gives child 2 and position 0, hence 0 + 1 + 256 = 257.
      Value = Local + 1 + S * (Index - 1);
      return true;
    }
    int64_t Found = Local;
    if (Child(Index)->NextBitClear(Found)) {
      Value = Found + S * (Index - 1);
      return true;
    }
  }
  return false;
}

// Mirrors NextBitSet. Position 0 stands for after the last bit, so an earlier child is searched
// from its end; a leaf turns it into 257.
bool TVODSparseBitmapNode::PriorBitSet(int64_t& Value, TVODSparseBitmapObject** StoredObject) const {
  if (IsLeaf()) {
    int32_t Bit = Value <= 0 ? NodeBits + 1 : static_cast<int32_t>(Value);
    if (!FBitmap.PriorBitSet(Bit)) return false;
    Value = Bit;
    if (StoredObject != nullptr)
      *StoredObject = static_cast<size_t>(Bit) < FObjects.size() ? FObjects[static_cast<size_t>(Bit)] : nullptr;
    return true;
  }
  const int64_t S = Span();
  const ChildPos Pos = ChildOf(Value, S, false);
  int32_t Index = Pos.Index;
  int64_t Local = Pos.Local;
  if (!FBitmap.BitSet(Index)) {
    if (!FBitmap.PriorBitSet(Index)) return false;
    Local = 0;
  }
  for (;;) {
    int64_t Found = Local;
    if (Child(Index)->PriorBitSet(Found, StoredObject)) {
      Value = Found + S * (Index - 1);
      return true;
    }
    if (!FBitmap.PriorBitSet(Index)) return false;
    Local = 0;
  }
}

// A run goes on into the next child only when it reached the child's last
// bit: a clear bit inside a child ends it.
bool TVODSparseBitmapNode::NextBitsSet(int64_t& Value, int32_t& ResultValue, int32_t MaxBits) const {
  if (IsLeaf()) {
    int32_t Bit = static_cast<int32_t>(Value);
    const bool Counted = FBitmap.NextBitsSet(Bit, ResultValue, MaxBits);
    Value = Bit;
    return Counted;
  }
  const int64_t S = Span();
  ChildPos Pos = ChildOf(Value, S, true);
  int32_t Index = Pos.Index;
  int64_t Local = Pos.Local;
  if (Local >= S) {
    ++Index;
    Local = 0;
  }
  bool Counted = false;
  // ResultValue is carried through the children, so MaxBits limits the whole run. With 251 to 260
  // set and Value 250, child 1 reaches 256, its last bit, and child 2 goes on to its bit 4: Value
  // becomes 260 and ten bits are counted.
  while (Index <= NodeBits && FBitmap.BitSet(Index) && ResultValue < MaxBits) {
    int64_t Reached = Local;
    if (!Child(Index)->NextBitsSet(Reached, ResultValue, MaxBits)) break;
    Counted = true;
    Value = Reached + S * (Index - 1);
    if (Reached < S) break;
    ++Index;
    Local = 0;
  }
  return Counted;
}

// Counts downwards: a run goes on into the child before when it reached bit 1 of this one. Value
// ends on the lowest bit counted.
bool TVODSparseBitmapNode::PriorBitsSet(int64_t& Value, int32_t& ResultValue, int32_t MaxBits) const {
  if (IsLeaf()) {
    int32_t Bit = Value <= 0 ? NodeBits + 1 : static_cast<int32_t>(Value);
    const bool Counted = FBitmap.PriorBitsSet(Bit, ResultValue, MaxBits);
    Value = Bit;
    return Counted;
  }
  const int64_t S = Span();
  ChildPos Pos = ChildOf(Value, S, false);
  int32_t Index = Pos.Index;
  int64_t Local = Pos.Local;
  if (Local == 1) {  // Value is the child's first bit: the run lies in the child before
    --Index;
    Local = 0;
  }
  bool Counted = false;
  while (Index >= 1 && FBitmap.BitSet(Index) && ResultValue < MaxBits) {
    int64_t Reached = Local;
    if (!Child(Index)->PriorBitsSet(Reached, ResultValue, MaxBits)) break;
    Counted = true;
    Value = Reached + S * (Index - 1);
    if (Reached > 1) break;
    --Index;
    Local = 0;
  }
  return Counted;
}

// Keeps the bits that Source has too. A child that Source does not mark is released whole, without
// a visit to its bits, and removed bits free their objects in an owning tree.
bool TVODSparseBitmapNode::AndBits(const TVODSparseBitmapNode* Source, int64_t Count) {
  if (IsLeaf()) {
    for (int32_t Bit = 0; FBitmap.NextBitSet(Bit) && Bit <= Count;) {
      if (Source != nullptr && Source->FBitmap.BitSet(Bit)) continue;
      DropObject(Bit, true);
      FBitmap.ClearBit(Bit);
    }
    return AnyBit();
  }
  const int64_t S = Span();
  // Count falls in child Last: with Span 256, a Count of 300 gives child 2 with 44 bits, while the
  // children before it take part in full.
  const ChildPos Last = ChildOf(Count, S, true);
  for (int32_t Index = 0; FBitmap.NextBitSet(Index) && Index <= Last.Index;) {
    const TVODSparseBitmapNode* Other =
        Source != nullptr && Source->FBitmap.BitSet(Index) ? Source->Child(Index) : nullptr;
    const int64_t Bits = Index == Last.Index ? Last.Local : S;
    if (Other == nullptr || !Child(Index)->AndBits(Other, Bits)) ReleaseChild(Index);
  }
  int32_t Index = 0;
  return FBitmap.NextBitSet(Index) && Index <= Last.Index;
}

// Adds Source's bits but not its objects. Children are matched by number, so both nodes must be of
// the same level.
bool TVODSparseBitmapNode::OrBits(const TVODSparseBitmapNode& Source, int64_t Count) {
  if (IsLeaf()) {
    for (int32_t Bit = 0; Source.FBitmap.NextBitSet(Bit) && Bit <= Count;) FBitmap.SetBit(Bit);
    return AnyBit();
  }
  const int64_t S = Span();
  const ChildPos Last = ChildOf(Count, S, true);
  for (int32_t Index = 0; Source.FBitmap.NextBitSet(Index) && Index <= Last.Index;) {
    const int64_t Bits = Index == Last.Index ? Last.Local : S;
    // The child is made before it is known whether Source has a bit within Bits; if it is still
    // empty afterwards, it is released again.
    if (EnsureChild(Index).OrBits(*Source.Child(Index), Bits)) FBitmap.SetBit(Index);
    else ReleaseChild(Index);
  }
  return AnyBit();
}

// Flips bits 1 to Count and leaves later ones alone. Missing children must be created, since their
// clear bits become set; a full child ends up empty and is released.
bool TVODSparseBitmapNode::NotBits(int64_t Count) {
  if (IsLeaf()) {
    for (int32_t Bit = 1; Bit <= Count && Bit <= NodeBits; ++Bit) {
      if (FBitmap.BitSet(Bit)) {
        DropObject(Bit, true);
        FBitmap.ClearBit(Bit);
      } else {
        FBitmap.SetBit(Bit);
      }
    }
    return AnyBit();
  }
  const int64_t S = Span();
  const ChildPos Last = ChildOf(Count, S, true);
  for (int32_t Index = 1; Index <= Last.Index; ++Index) {
    const int64_t Bits = Index == Last.Index ? Last.Local : S;
    if (EnsureChild(Index).NotBits(Bits)) FBitmap.SetBit(Index);
    else ReleaseChild(Index);
  }
  int32_t Index = 0;
  return FBitmap.NextBitSet(Index);
}

void TVODSparseBitmapNode::SetBits(int64_t Count) {
  if (IsLeaf()) {
    for (int32_t Bit = 1; Bit <= Count && Bit <= NodeBits; ++Bit) FBitmap.SetBit(Bit);
    return;
  }
  const int64_t S = Span();
  const ChildPos Last = ChildOf(Count, S, true);
  for (int32_t Index = 1; Index <= Last.Index; ++Index) {
    EnsureChild(Index).SetBits(Index == Last.Index ? Last.Local : S);
    FBitmap.SetBit(Index);
  }
}

// A leaf goes through its object slots and not its set bits, so no stored object is left behind.
// Inner nodes release their marked children.
void TVODSparseBitmapNode::ClearBits() {
  if (IsLeaf()) {
    for (size_t Bit = 0; Bit < FObjects.size(); ++Bit) DropObject(static_cast<int32_t>(Bit), true);
    FBitmap.ClearBits();
    return;
  }
  for (int32_t Index = 0; FBitmap.NextBitSet(Index);) ReleaseChild(Index);
}

void TVODSparseBitmapNode::Assign(const TVODSparseBitmapNode& Source) {
  FLevel = Source.FLevel;
  FBitmap.Assign(Source.FBitmap);
  if (IsLeaf()) {
    // Shared references would be freed twice by an owning tree; only a tree
    // that does not own its objects takes them over.
    for (size_t Bit = 0; Bit < FObjects.size(); ++Bit) DropObject(static_cast<int32_t>(Bit), true);
    FObjects.clear();
    if (!FOwnsObjects) FObjects = Source.FObjects;
    return;
  }
  if (FNodes.size() > Source.FNodes.size()) FNodes.resize(Source.FNodes.size());
  for (size_t Index = 1; Index < Source.FNodes.size(); ++Index) {
    const TVODSparseBitmapNode* Other = Source.FNodes[Index].get();
    // Children that Source keeps unmarked are copied as well; the marks copied above decide which
    // ones count.
    if (Other != nullptr) EnsureChild(static_cast<int32_t>(Index)).Assign(*Other);
    else if (Index < FNodes.size()) FNodes[Index].reset();
  }
}

// --- TVODSparseBitmap ------------------------------------------------------------

const TVODSparseBitmapNode* TVODSparseBitmapNode::LeafOf(int64_t Value) const {
  const TVODSparseBitmapNode* Node = this;
  while (Node != nullptr && !Node->IsLeaf()) {
    const ChildPos Pos = ChildOf(Value, Node->Span(), true);
    if (Pos.Index < 1 || Pos.Index > NodeBits || !Node->FBitmap.BitSet(Pos.Index)) return nullptr;
    Node = Node->Child(Pos.Index);
    Value = Pos.Local;
  }
  return Node;
}

namespace {

// Starts at 1 because 0 means no mark in FContent. Relaxed order is enough, as the atomic add
// alone makes each number unique. Identities and content marks share this counter.
uint64_t NewBitmapIdentity() {
  static std::atomic<uint64_t> Last{0};
  return Last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

TVODSparseBitmap::TVODSparseBitmap(bool Minimal, bool OwnsObjects, int32_t InitialLevel)
    : FRootNode(std::make_unique<TVODSparseBitmapNode>(InitialLevel, nullptr, Minimal, OwnsObjects)),
      FIdentity(NewBitmapIdentity()) {}

bool TVODSparseBitmap::BitSet(int32_t Value) const { return FRootNode->BitSet(Value, nullptr); }

bool TVODSparseBitmap::BitSet(int32_t Value, TVODSparseBitmapObject*& StoredObject) const {
  return FRootNode->BitSet(Value, &StoredObject);
}

void TVODSparseBitmap::SetBit(int32_t Value) {
  if (Value < 1) return;
  // A filter sets the rows of an index key in a row, often neighbours:
  // the leaf the last bit went into takes the next one without a descent
  // while nothing else changed the tree (a set bit never clears the marks
  // above a leaf, anything else may).
  const bool SameLeaf =
      FSetLeaf != nullptr && FSetVersion == FVersion && Value > FSetBase && Value <= FSetBase + NodeBits;
  // A bit already set keeps the content mark: a filter validates each row
  // it changes, most of them rows it already holds.
  if (FContent != 0 && !FRootNode->BitSet(Value, nullptr)) FContent = 0;
  // SameLeaf had to be worked out before this line, since raising the version makes the kept leaf
  // look outdated.
  ++FVersion;
  if (SameLeaf) {
    FSetLeaf->SetBit(Value - FSetBase, nullptr, false, false);
  } else {
    FRootNode->SetBit(Value, nullptr, false, false);
    // The base is a multiple of 256: for 700 it is 699 / 256 * 256 = 512, and that leaf holds 513
    // to 768.
    FSetBase = ((static_cast<int64_t>(Value) - 1) / NodeBits) * NodeBits;
    FSetLeaf = const_cast<TVODSparseBitmapNode*>(FRootNode->LeafOf(Value));
  }
  // Other changes raise FVersion and leave FSetVersion behind, which sends the next SetBit through
  // the root instead of to a leaf that may be gone.
  FSetVersion = FVersion;
}

void TVODSparseBitmap::SetBit(int32_t Value, TVODSparseBitmapObject* StoredObject, bool FreeStoredObject) {
  if (Value < 1) return;
  FContent = 0;
  ++FVersion;
  FRootNode->SetBit(Value, StoredObject, true, FreeStoredObject);
}

void TVODSparseBitmap::ClearBit(int32_t Value, bool FreeStoredObject) {
  if (Value < 1) return;
  // Clearing a bit that is clear keeps the mark (a row another filter took
  // or a new row out of the range).
  if (FContent != 0 && FRootNode->BitSet(Value, nullptr)) FContent = 0;
  ++FVersion;
  FRootNode->ClearBit(Value, FreeStoredObject);
}

int32_t TVODSparseBitmap::TotalBitsSet() const { return static_cast<int32_t>(FRootNode->TotalBitsSet()); }

bool TVODSparseBitmap::NextBitSet(int32_t& Value) const {
  TVODSparseBitmapObject* Ignored = nullptr;
  return NextBitSet(Value, Ignored);
}

bool TVODSparseBitmap::NextBitSet(int32_t& Value, TVODSparseBitmapObject*& StoredObject) const {
  // SetBit does not check the bit count, so bits above it may exist; both the start and the result
  // are held against it. On failure the arguments keep their values.
  if (Value >= FBitCount) return false;
  int64_t Found = Value;
  TVODSparseBitmapObject* Object = nullptr;
  if (!FRootNode->NextBitSet(Found, &Object) || Found > FBitCount) return false;
  Value = static_cast<int32_t>(Found);
  StoredObject = Object;
  return true;
}

bool TVODSparseBitmap::NextBitClear(int32_t& Value) const {
  if (Value >= FBitCount) return false;
  int64_t Found = Value;
  if (!FRootNode->NextBitClear(Found) || Found > FBitCount) return false;
  Value = static_cast<int32_t>(Found);
  return true;
}

bool TVODSparseBitmap::PriorBitSet(int32_t& Value) const {
  TVODSparseBitmapObject* Ignored = nullptr;
  return PriorBitSet(Value, Ignored);
}

bool TVODSparseBitmap::PriorBitSet(int32_t& Value, TVODSparseBitmapObject*& StoredObject) const {
  // The nodes read 0 as after the last bit, so without this test a backward walk going on from 0
  // would start again at the top.
  if (Value <= 0) return false;
  int64_t Found = Value;
  TVODSparseBitmapObject* Object = nullptr;
  if (!FRootNode->PriorBitSet(Found, &Object)) return false;
  Value = static_cast<int32_t>(Found);
  StoredObject = Object;
  return true;
}

int32_t TVODSparseBitmap::NextBitsSet(int32_t Value, int32_t MaxBits) const {
  if (Value < 1 || Value > FBitCount) return 1;
  int64_t At = Value;
  int32_t Count = 0;
  FRootNode->NextBitsSet(At, Count, MaxBits);
  // The answer is 1 for an empty run too, so it does not show whether the next bit is set.
  return Count > 0 ? Count : 1;
}

int32_t TVODSparseBitmap::PriorBitsSet(int32_t Value, int32_t MaxBits) const {
  if (Value < 1 || Value > FBitCount) return 1;
  int64_t At = Value;
  int32_t Count = 0;
  FRootNode->PriorBitsSet(At, Count, MaxBits);
  return Count > 0 ? Count : 1;
}

void TVODSparseBitmap::AndBits(const TVODSparseBitmap& Source) {
  FContent = 0;
  ++FVersion;
  // This bitmap's bit count sets the range; Source's is not looked at.
  FRootNode->AndBits(Source.FRootNode.get(), FBitCount);
}

void TVODSparseBitmap::OrBits(const TVODSparseBitmap& Source) {
  FContent = 0;
  ++FVersion;
  FRootNode->OrBits(*Source.FRootNode, FBitCount);
}

void TVODSparseBitmap::NotBits() {
  FContent = 0;
  ++FVersion;
  FRootNode->NotBits(FBitCount);
}

void TVODSparseBitmap::SetBits() {
  FContent = 0;
  ++FVersion;
  FRootNode->SetBits(FBitCount);
}

void TVODSparseBitmap::ClearBits() {
  if (FVersion == FClearedVersion) return;
  FContent = 0;
  ++FVersion;
  FRootNode->ClearBits();
  // Taken after the raise, so the shortcut holds until the next change.
  FClearedVersion = FVersion;
}

void TVODSparseBitmap::Assign(const TVODSparseBitmap& Source) {
  if (&Source == this) return;
  // Copied before the shortcut below, as the bit counts may differ while the bits are the same:
  // the content mark does not cover them.
  FBitCount = Source.FBitCount;
  if (FContent != 0 && FContent == Source.FContent) return;
  // The copy may free nodes, so steppers and the kept leaf must see a new version.
  ++FVersion;
  FRootNode->Assign(*Source.FRootNode);
  // Source gets a mark although it is const, and both then carry the same one, so copying again is
  // skipped until one of them changes.
  if (Source.FContent == 0) Source.FContent = NewBitmapIdentity();
  FContent = Source.FContent;
}

// --- TVODSparseBitmapStepper -----------------------------------------------------

bool TVODSparseBitmapStepper::NextBitSet(const TVODSparseBitmap& Bits, int32_t& Value) {
  if (Value >= Bits.FBitCount) return false;
  // The identity catches another bitmap built at the same address, the version catches changed or
  // freed nodes, so FLeaf must not be followed until both match. The upper bound leaves out the
  // leaf's last bit, after which it has nothing to find.
  if (FLeaf != nullptr && FBits == &Bits && FIdentity == Bits.FIdentity && FVersion == Bits.FVersion &&
      Value >= FBase && Value < FBase + NodeBits) {
    int64_t Local = Value - FBase;
    // The next bit after Value is this leaf's when the leaf has one.
    if (FLeaf->NextBitSet(Local, nullptr)) {
      const int64_t Found = FBase + Local;
      // Bits further on are higher still, so asking the root would not help.
      if (Found > Bits.FBitCount) return false;
      Value = static_cast<int32_t>(Found);
      return true;
    }
  }
  // Also reached when the kept leaf has no further bit. A failed search leaves Value and the kept
  // leaf as they were.
  int32_t Found = Value;
  if (!Bits.NextBitSet(Found)) return false;
  Value = Found;
  FBits = &Bits;
  FIdentity = Bits.FIdentity;
  FVersion = Bits.FVersion;
  FBase = ((static_cast<int64_t>(Found) - 1) / NodeBits) * NodeBits;
  FLeaf = Bits.FRootNode->LeafOf(Found);
  return true;
}
