/*
 * Exercises the handle container and the bitmap type it is built on. The container tests count
 * live objects to show who owns them, and follow handles through running out, reuse, clearing,
 * locking and removal during destruction. The bitmap tests set a few chosen bits and check counts,
 * searches and resizing at the edges.
 */
#include "engine/foundation/handles.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/rtl/exception.h"

namespace {

// Live rises and falls with each instance, so a test can tell an object that was freed from one
// merely handed back.
struct Counted : TVODHandleObject {
  explicit Counted(int& Live) : Live(Live) { ++Live; }
  ~Counted() override { --Live; }
  int& Live;
};

TEST(HandleObjectsTest, HandsOutEveryHandleThenRaises) {
  int Live = 0;
  TVODHandleObjects Container(4098, true);
  for (int32_t i = 1; i <= 4098; ++i) {
    auto* Object = new Counted(Live);
    Container.AddObject(Object);
    ASSERT_EQ(Object->Handle(), i);
  }
  // Held by a unique_ptr because the failed add leaves ownership here. Extra is also the one
  // object still counted after FreeObjects has deleted the other 4098.
  auto Extra = std::make_unique<Counted>(Live);
  try {
    Container.AddObject(Extra.get());
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), u"Handle objects container capacity (4098) exceeded");
  }
  EXPECT_EQ(Extra->Handle(), 0);
  EXPECT_EQ(Container.FindObject(0), nullptr);
  EXPECT_EQ(Container.FindObject(4099), nullptr);
  Container.FreeObjects();
  EXPECT_EQ(Live, 1);
}

TEST(HandleObjectsTest, FreedHandlesAreReusedLowestFirst) {
  int Live = 0;
  auto Container = std::make_unique<TVODHandleObjects>(256, false);
  Counted* Objects[5];
  for (auto*& Object : Objects) Container->AddObject(Object = new Counted(Live));
  // Removing the third object frees handle 3. The second attempt finds Handle() at 0 and answers
  // false, and the next add gets 3 rather than 6.
  EXPECT_TRUE(Container->RemoveObject(Objects[2]));
  EXPECT_EQ(Objects[2]->Handle(), 0);
  EXPECT_FALSE(Container->RemoveObject(Objects[2]));
  EXPECT_FALSE(Container->ObjectExists(3));
  auto* Again = new Counted(Live);
  Container->AddObject(Again);
  EXPECT_EQ(Again->Handle(), 3);
  // RemoveObject gave this one back, so the container will not free it and the final count of 0
  // depends on this delete.
  delete Objects[2];

  Container->ClearObject(Objects[0]);
  EXPECT_EQ(Objects[0]->Handle(), 1);
  EXPECT_EQ(Container->FindObject(1), nullptr);
  Container->SetObject(Objects[0]);
  EXPECT_EQ(Container->FindObject(1), Objects[0]);

  int32_t Handle = 0;
  TVODHandleObject* Found = nullptr;
  int Walked = 0;
  while (Container->NextObject(Handle, Found)) {
    ++Walked;
    EXPECT_EQ(Found->Handle(), Handle);
  }
  // Handles 1 to 5 are all in use again: 3 by Again, and 1 by the object that was cleared and put
  // back.
  EXPECT_EQ(Walked, 5);
  Container.reset();  // frees what it holds
  EXPECT_EQ(Live, 0);
}

TEST(HandleObjectsTest, PerHandleLocks) {
  int Live = 0;
  TVODHandleObjects Container(16, true);
  auto* A = new Counted(Live);
  Container.AddObject(A, true);
  // The lock taken by AddObject is not reentrant: even the same thread is refused until
  // UnlockObject, and a second unlock answers false.
  EXPECT_FALSE(Container.LockObject(A, 1, 0));
  EXPECT_TRUE(Container.UnlockObject(A));
  EXPECT_FALSE(Container.UnlockObject(A));
  EXPECT_TRUE(Container.LockObject(A, 1, 0));
  EXPECT_TRUE(Container.RemoveObject(A, true));
  Container.AddObject(A, true);  // the released lock can be taken again
  EXPECT_EQ(A->Handle(), 1);

  TVODHandleObjects Plain(16, false);
  auto* B = new Counted(Live);
  // Asking for a lock here is ignored instead of raising, since the container has no lock words.
  Plain.AddObject(B, true);
  EXPECT_FALSE(Plain.LockObject(B, 1, 0));
}

// An object that leaves its container as it dies, as cursors do.
struct SelfRemoving : TVODHandleObject {
  explicit SelfRemoving(TVODHandleObjects& Owner) : Owner(Owner) {}
  ~SelfRemoving() override { Removed = Owner.RemoveObject(this, true); }
  TVODHandleObjects& Owner;
  // Static, as the object is gone when the test looks. It starts true, so reading false proves
  // that the destructor ran and its RemoveObject found the handle already free.
  static inline bool Removed = true;
};

TEST(HandleObjectsTest, ObjectsMayRemoveThemselvesWhileFreed) {
  TVODHandleObjects Container(8, true);
  Container.AddObject(new SelfRemoving(Container), true);
  Container.FreeObjects();
  EXPECT_FALSE(SelfRemoving::Removed);
  EXPECT_FALSE(Container.ObjectExists(1));
}

TEST(BitmapTest, EdgeWordsStayClean) {
  TVODBitmap Bits;
  Bits.SetBitCount(40);
  // 40 bits fill one word of 32 and 8 bits of a second. The unused 24 must stay out of the totals,
  // also after NotBits flips everything.
  EXPECT_EQ(Bits.WordCount(), 2);
  EXPECT_EQ(Bits.EdgeBitCount(), 8);
  Bits.SetBits();
  EXPECT_EQ(Bits.TotalBitsSet(), 40);
  int32_t Value = 0;
  EXPECT_FALSE(Bits.NextBitClear(Value));
  Bits.NotBits();
  EXPECT_EQ(Bits.TotalBitsSet(), 0);
  Bits.SetBit(40);
  Bits.SetBitCount(39);
  Bits.SetBitCount(40);
  EXPECT_FALSE(Bits.BitSet(40));  // a shrink clears what falls outside

  TVODBitmap Other;
  Other.SetBitCount(40);
  Other.SetBit(3);
  Other.SetBit(35);
  Bits.SetBit(3);
  // Bits holds 3 and Other holds 3 and 35, so the union has two bits; XorBits with the same pair
  // then leaves none.
  Bits.OrBits(Other);
  EXPECT_EQ(Bits.TotalBitsSet(), 2);
  Bits.XorBits(Other);
  EXPECT_EQ(Bits.TotalBitsSet(), 0);
  Bits.Assign(Other);
  Bits.AndBits(Other);
  EXPECT_EQ(Bits.TotalBitsSet(), 2);
}

TEST(BitmapTest, Searches) {
  TVODBitmap Bits;
  Bits.SetBitCount(100);
  for (int32_t n : {5, 6, 7, 70}) Bits.SetBit(n);
  int32_t Value = 0;
  ASSERT_TRUE(Bits.NextBitSet(Value));
  EXPECT_EQ(Value, 5);
  // Searches leave out the starting position: from 7 the next set bit is 70, not 7 itself.
  Value = 7;
  ASSERT_TRUE(Bits.NextBitSet(Value));
  EXPECT_EQ(Value, 70);
  Value = 100;
  EXPECT_FALSE(Bits.NextBitSet(Value));
  Value = 70;
  ASSERT_TRUE(Bits.PriorBitSet(Value));
  EXPECT_EQ(Value, 7);
  Value = 1;
  EXPECT_FALSE(Bits.PriorBitSet(Value));
  Value = 7;
  ASSERT_TRUE(Bits.PriorBitClear(Value));
  EXPECT_EQ(Value, 4);
  Value = 4;
  ASSERT_TRUE(Bits.NextBitClear(Value));
  EXPECT_EQ(Value, 8);

  Value = 4;
  int32_t Counted = 0;
  EXPECT_TRUE(Bits.NextBitsSet(Value, Counted, 2));
  EXPECT_EQ(Counted, 2);
  EXPECT_EQ(Value, 6);
  Value = 8;
  Counted = 0;
  // Ten are asked for but the run 7, 6, 5 has three: the call still succeeds, with the count found
  // and Value on the last bit.
  EXPECT_TRUE(Bits.PriorBitsSet(Value, Counted, 10));
  EXPECT_EQ(Counted, 3);
  EXPECT_EQ(Value, 5);
  Value = 8;
  // Fails although 70 is set further on: the run has to begin right after Value, and 9 is clear.
  EXPECT_FALSE(Bits.NextBitsSet(Value, Counted, 10));

  // Bounded: the same answers below the limit, none at or past it.
  Value = 0;
  // The limit itself still counts: 5 finds bit 5 and 70 finds bit 70, while 69 hides it. A limit
  // beyond the 100 bits is allowed.
  ASSERT_TRUE(Bits.NextBitSetBelow(Value, 5));
  EXPECT_EQ(Value, 5);
  Value = 7;
  EXPECT_FALSE(Bits.NextBitSetBelow(Value, 69));
  Value = 7;
  ASSERT_TRUE(Bits.NextBitSetBelow(Value, 70));
  EXPECT_EQ(Value, 70);
  Value = 7;
  ASSERT_TRUE(Bits.NextBitSetBelow(Value, 1000));
  EXPECT_EQ(Value, 70);
}

}  // namespace
