#include "engine/foundation/sparse_bitmap.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <vector>

namespace {

struct Lock : TVODSparseBitmapObject {
  explicit Lock(int* Freed) : FFreed(Freed) {}
  ~Lock() override { ++*FFreed; }
  int* FFreed;
};

TEST(TVODSparseBitmap, HighestBitMakesOnePathOfNodes) {
  TVODSparseBitmap Bits(true, true);
  Bits.SetBitCount(2147483647);
  Bits.SetBit(2147483647);
  EXPECT_EQ(Bits.RootNode().CountNodes(), 4);
  EXPECT_EQ(Bits.TotalBitsSet(), 1);
  EXPECT_TRUE(Bits.BitSet(2147483647));
  int32_t Value = 0;
  ASSERT_TRUE(Bits.NextBitSet(Value));
  EXPECT_EQ(Value, 2147483647);
  EXPECT_FALSE(Bits.NextBitSet(Value));  // at BitCount
  Value = 0;
  EXPECT_FALSE(Bits.PriorBitSet(Value));
  Value = 2147483647;
  EXPECT_FALSE(Bits.PriorBitSet(Value));

  Bits.ClearBit(2147483647, true);
  EXPECT_EQ(Bits.RootNode().CountNodes(), 1);  // only the root stays
  EXPECT_EQ(Bits.TotalBitsSet(), 0);
}

// A minimal tree emptied and filled again, in the same places or others,
// answers as a new one does: the nodes an emptied tree keeps aside for its
// next bits hold nothing of the bits they held, stored objects included.
TEST(TVODSparseBitmap, RefilledMinimalTreeAnswersAsNew) {
  int Freed = 0;
  TVODSparseBitmap Bits(true, true);
  Bits.SetBitCount(2147483647);
  const std::vector<std::vector<int32_t>> Rounds = {
      {5, 6, 300}, {7}, {16777300, 2147483000, 2147483647}, {5}, {65537, 65538, 9000000}, {}, {300, 301}};
  for (const std::vector<int32_t>& Round : Rounds) {
    Bits.ClearBits();
    for (int32_t Bit : Round) Bits.SetBit(Bit, new Lock(&Freed), true);
    TVODSparseBitmap Fresh(true, false);
    Fresh.SetBitCount(2147483647);
    for (int32_t Bit : Round) Fresh.SetBit(Bit);
    EXPECT_EQ(Bits.RootNode().CountNodes(), Fresh.RootNode().CountNodes());
    EXPECT_EQ(Bits.TotalBitsSet(), static_cast<int32_t>(Round.size()));
    std::vector<int32_t> Seen;
    for (int32_t Value = 0; Bits.NextBitSet(Value);) Seen.push_back(Value);
    EXPECT_EQ(Seen, Round);
    for (int32_t Bit : Round) {
      TVODSparseBitmapObject* Object = nullptr;
      EXPECT_TRUE(Bits.BitSet(Bit, Object));
      EXPECT_NE(Object, nullptr);
    }
  }
  size_t Made = 0;
  for (const auto& Round : Rounds) Made += Round.size();
  Bits.ClearBits();
  EXPECT_EQ(Freed, static_cast<int>(Made));
  EXPECT_EQ(Bits.RootNode().CountNodes(), 1);
}

TEST(TVODSparseBitmap, SearchesCrossLeaves) {
  TVODSparseBitmap Bits(true, false);
  Bits.SetBitCount(100000);
  Bits.SetBit(256);
  Bits.SetBit(257);
  Bits.SetBit(70000);
  int32_t Value = 256;
  ASSERT_TRUE(Bits.NextBitSet(Value));
  EXPECT_EQ(Value, 257);
  ASSERT_TRUE(Bits.NextBitSet(Value));
  EXPECT_EQ(Value, 70000);
  ASSERT_TRUE(Bits.PriorBitSet(Value));
  EXPECT_EQ(Value, 257);
  Value = 255;
  ASSERT_TRUE(Bits.NextBitClear(Value));
  EXPECT_EQ(Value, 258);
  Value = 257;
  ASSERT_TRUE(Bits.PriorBitSet(Value));
  EXPECT_EQ(Value, 256);
}

// A stepper gives NextBitSet's answers from any start, also after the
// bitmap changed under it, and for another bitmap in the same place.
TEST(TVODSparseBitmap, StepperAnswersAsNextBitSet) {
  std::mt19937 Random(7);
  for (int32_t Level : {0, 2, 3}) {
    const int32_t Count = Level == 3 ? 256 : Level == 2 ? 60000 : 70000;  // within the root's span
    auto Bits = std::make_unique<TVODSparseBitmap>(true, false, Level);
    Bits->SetBitCount(Count - 5);
    for (int32_t K = 0; K < Count / 5; ++K) Bits->SetBit(1 + static_cast<int32_t>(Random() % Count));
    Bits->SetBit(Count - 2);  // beyond BitCount: never found
    TVODSparseBitmapStepper Stepper;
    auto Same = [&](int32_t From) {
      int32_t A = From, B = From;
      const bool FoundA = Stepper.NextBitSet(*Bits, A);
      const bool FoundB = Bits->NextBitSet(B);
      EXPECT_EQ(FoundA, FoundB) << "level " << Level << " from " << From;
      if (FoundA && FoundB) {
        EXPECT_EQ(A, B) << "level " << Level << " from " << From;
      }
      return FoundB ? B : -1;
    };
    for (int32_t Bit = 0; Bit >= 0;) Bit = Same(Bit);
    for (int32_t K = 0; K < 2000; ++K) {
      const int32_t From = static_cast<int32_t>(Random() % Count);
      Same(From);
      switch (K % 4) {
        case 0: Bits->ClearBit(Same(From) > 0 ? Same(From) : 1, false); break;
        case 1: Bits->SetBit(From + 1); break;
        default: break;
      }
      Same(From);
    }
    // The leaf the stepper stands in emptied (and freed) under it.
    const int32_t Last = Same(0);
    ASSERT_GT(Last, 0);
    const int32_t First = (Last - 1) / 256 * 256 + 1;
    for (int32_t K = First; K < First + 256; ++K) Bits->ClearBit(K, false);
    Same(Last - 1);
    // Another bitmap where the first was: the leaf kept is not trusted.
    Bits = std::make_unique<TVODSparseBitmap>(true, false, Level);
    Bits->SetBitCount(Count);
    Bits->SetBit(Count / 2);
    Same(0);
    Same(Count / 2 - 1);
  }
}

// Bits set one after another (neighbours mostly, as a filter sets an index
// key's rows) land where they belong, also when clearing, emptying or
// combining the tree came between them, in minimal and kept trees.
TEST(TVODSparseBitmap, BitsSetInARowHoldWhatWasSet) {
  std::mt19937 Random(11);
  for (const bool Minimal : {true, false}) {
    TVODSparseBitmap Bits(Minimal, false);
    TVODSparseBitmap Other(true, false);
    const int32_t Count = 200000;
    Bits.SetBitCount(Count);
    Other.SetBitCount(Count);
    std::set<int32_t> Expected, InOther;
    int32_t Bit = 1;
    for (int32_t K = 0; K < 20000; ++K) {
      Bit = K % 7 == 0 ? 1 + static_cast<int32_t>(Random() % Count) : std::min(Count, Bit + 1);
      Bits.SetBit(Bit);
      Expected.insert(Bit);
      switch (K % 997) {
        case 100:
          for (int32_t C = (Bit - 1) / 256 * 256 + 1; C <= (Bit - 1) / 256 * 256 + 256; ++C) {
            Bits.ClearBit(C, false);
            Expected.erase(C);
          }
          break;
        case 200:
          Bits.ClearBits();
          Expected.clear();
          break;
        case 300:
          for (int32_t C = Bit; C < Bit + 40 && C <= Count; ++C) {
            Other.SetBit(C);
            InOther.insert(C);
          }
          Bits.AndBits(Other);
          for (auto It = Expected.begin(); It != Expected.end();)
            It = InOther.count(*It) ? std::next(It) : Expected.erase(It);
          break;
        default: break;
      }
    }
    std::vector<int32_t> Got;
    for (int32_t Value = 0; Bits.NextBitSet(Value);) Got.push_back(Value);
    EXPECT_EQ(Got, std::vector<int32_t>(Expected.begin(), Expected.end())) << "minimal " << Minimal;
    EXPECT_EQ(Bits.TotalBitsSet(), static_cast<int32_t>(Expected.size()));
  }
}

TEST(TVODSparseBitmap, RunsOfSetBits) {
  TVODSparseBitmap Bits(true, false);
  Bits.SetBitCount(1000);
  for (int32_t K = 11; K <= 20; ++K) Bits.SetBit(K);
  EXPECT_EQ(Bits.NextBitsSet(10, 4), 4);
  EXPECT_EQ(Bits.NextBitsSet(10, 100), 10);
  EXPECT_EQ(Bits.NextBitsSet(30, 4), 1);
  EXPECT_EQ(Bits.PriorBitsSet(21, 100), 10);
  EXPECT_EQ(Bits.NextBitsSet(0, 4), 1);
  // A run crosses into the next leaf only when it fills this one to its end.
  for (int32_t K = 250; K <= 260; ++K) Bits.SetBit(K);
  EXPECT_EQ(Bits.NextBitsSet(249, 100), 11);
  EXPECT_EQ(Bits.PriorBitsSet(261, 100), 11);
  Bits.SetBit(513);
  EXPECT_EQ(Bits.NextBitsSet(20, 100), 1);  // the gap after 20 ends it; 257.. is no continuation
}

TEST(TVODSparseBitmap, CombiningOverBitCount) {
  TVODSparseBitmap A(true, false), B(true, false);
  A.SetBitCount(300);
  B.SetBitCount(300);
  A.NotBits();
  EXPECT_EQ(A.TotalBitsSet(), 300);
  EXPECT_EQ(A.RootNode().CountNodes(), 5);  // root, two inner nodes, two leaves
  B.SetBit(5);
  B.SetBit(299);
  A.AndBits(B);
  EXPECT_EQ(A.TotalBitsSet(), 2);
  B.ClearBits();
  B.SetBit(7);
  A.OrBits(B);
  EXPECT_EQ(A.TotalBitsSet(), 3);
  A.NotBits();
  EXPECT_EQ(A.TotalBitsSet(), 297);
  EXPECT_FALSE(A.BitSet(7));
  A.SetBits();
  EXPECT_EQ(A.TotalBitsSet(), 300);

  TVODSparseBitmap Copy(false, false);
  Copy.Assign(B);
  EXPECT_EQ(Copy.BitCount(), 300);
  EXPECT_EQ(Copy.TotalBitsSet(), 1);
  EXPECT_TRUE(Copy.BitSet(7));
  Copy.ClearBit(7, false);
  EXPECT_EQ(Copy.RootNode().CountNodes(), 4);  // not minimal: emptied nodes stay
}

TEST(TVODSparseBitmap, StoredObjectsBelongToTheTree) {
  int Freed = 0;
  {
    TVODSparseBitmap Locks(true, true);
    Locks.SetBitCount(2147483647);
    auto* First = new Lock(&Freed);
    auto* Second = new Lock(&Freed);
    Locks.SetBit(42, First, false);
    Locks.SetBit(42, Second, false);  // replaced, not freed
    EXPECT_EQ(Freed, 0);
    TVODSparseBitmapObject* Found = nullptr;
    ASSERT_TRUE(Locks.BitSet(42, Found));
    EXPECT_EQ(Found, Second);
    int32_t Value = 0;
    ASSERT_TRUE(Locks.NextBitSet(Value, Found));
    EXPECT_EQ(Found, Second);
    Locks.ClearBit(42, true);
    EXPECT_EQ(Freed, 1);
    delete First;
    Locks.SetBit(43, new Lock(&Freed), true);
  }
  EXPECT_EQ(Freed, 3);  // the last one went with the tree
}

}  // namespace

namespace {

// A clear skipped because nothing changed since the last one must never
// skip one after a change of any kind: each way of setting bits is
// followed by a second clear and must leave the bitmap empty.
TEST(TVODSparseBitmap, ClearAfterAnyChangeEmpties) {
  TVODSparseBitmap Other(false, false);
  Other.SetBitCount(200);
  Other.SetBit(7);
  Other.SetBit(150);
  const std::vector<std::function<void(TVODSparseBitmap&)>> Changes = {
      [](TVODSparseBitmap& B) { B.SetBit(3); },
      [](TVODSparseBitmap& B) { B.SetBits(); },
      [](TVODSparseBitmap& B) { B.NotBits(); },
      [&](TVODSparseBitmap& B) { B.OrBits(Other); },
      [&](TVODSparseBitmap& B) { B.Assign(Other); },
      [](TVODSparseBitmap& B) {
        B.SetBits();
        B.ClearBit(5, false);
      },
  };
  for (size_t I = 0; I < Changes.size(); ++I) {
    TVODSparseBitmap Bits(false, false);
    Bits.SetBitCount(200);
    Bits.ClearBits();  // on a new bitmap: nothing to do
    EXPECT_EQ(Bits.TotalBitsSet(), 0) << I;
    for (int Round = 0; Round < 2; ++Round) {
      Changes[I](Bits);
      EXPECT_GT(Bits.TotalBitsSet(), 0) << I;
      Bits.ClearBits();
      Bits.ClearBits();
      EXPECT_EQ(Bits.TotalBitsSet(), 0) << I << " round " << Round;
      int32_t Value = 0;
      EXPECT_FALSE(Bits.NextBitSet(Value)) << I;
    }
  }
}

}  // namespace

namespace {

std::vector<int32_t> BitsOf(const TVODSparseBitmap& B) {
  std::vector<int32_t> Found;
  for (int32_t Value = 0; B.NextBitSet(Value);) Found.push_back(Value);
  return Found;
}

// A copy is skipped only while both sides hold what the last copy left:
// after any change to the source, to a bitmap copied from it or to the
// target, copying again (straight and through a middle bitmap, as a ranged
// cursor's rebuild does) must give exactly the source's bits.
TEST(TVODSparseBitmap, AssignAfterAnyChangeCopiesAgain) {
  using TChange = std::function<void(TVODSparseBitmap&, const TVODSparseBitmap&)>;
  const std::vector<TChange> Changes = {
      [](TVODSparseBitmap& B, const TVODSparseBitmap&) { B.SetBit(600); },
      [](TVODSparseBitmap& B, const TVODSparseBitmap&) { B.SetBit(7); },  // already set: no change
      [](TVODSparseBitmap& B, const TVODSparseBitmap&) { B.ClearBit(7, false); },
      [](TVODSparseBitmap& B, const TVODSparseBitmap&) { B.ClearBit(8, false); },  // already clear
      [](TVODSparseBitmap& B, const TVODSparseBitmap&) { B.SetBits(); },
      [](TVODSparseBitmap& B, const TVODSparseBitmap&) { B.NotBits(); },
      [](TVODSparseBitmap& B, const TVODSparseBitmap&) { B.ClearBits(); },
      [](TVODSparseBitmap& B, const TVODSparseBitmap& O) { B.AndBits(O); },
      [](TVODSparseBitmap& B, const TVODSparseBitmap& O) { B.OrBits(O); },
      [](TVODSparseBitmap& B, const TVODSparseBitmap& O) { B.Assign(O); },
      [](TVODSparseBitmap& B, const TVODSparseBitmap&) { B.SetBitCount(900); },
  };
  for (size_t I = 0; I < Changes.size(); ++I) {
    for (int Side = 0; Side < 3; ++Side) {
      TVODSparseBitmap Source(true, false), Middle(true, false), Target(true, false), Other(false, false);
      for (TVODSparseBitmap* B : {&Source, &Other}) B->SetBitCount(700);
      Source.SetBit(7);
      Source.SetBit(300);
      Other.SetBit(300);
      Other.SetBit(650);
      auto Copy = [&] {
        Middle.Assign(Source);
        Target.Assign(Source);
        Target.Assign(Middle);
      };
      Copy();
      ASSERT_EQ(BitsOf(Target), BitsOf(Source)) << I;
      TVODSparseBitmap& Changed = Side == 0 ? Source : Side == 1 ? Middle : Target;
      Changes[I](Changed, Other);
      Copy();
      EXPECT_EQ(BitsOf(Target), BitsOf(Source)) << I << " side " << Side;
      EXPECT_EQ(BitsOf(Middle), BitsOf(Source)) << I << " side " << Side;
      EXPECT_EQ(Target.BitCount(), Source.BitCount()) << I << " side " << Side;
      EXPECT_EQ(Target.TotalBitsSet(), Source.TotalBitsSet()) << I << " side " << Side;
    }
  }
}

}  // namespace
