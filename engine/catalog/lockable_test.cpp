/*
 * Pins the lock defaults, the state bits, the error texts and the stored form of the attributes.
 * The first two tests manage with a null config, whereas the error and storage tests need a real
 * one, because the results depend on its name or version.
 */
#include "engine/catalog/lockable.h"

#include <gtest/gtest.h>

#include "engine/catalog/catalog_test_util.h"

using namespace catalog_test;

TEST(LockableTest, RetriesAndWaits) {
  TVODLockableConfigObject Obj(nullptr);
  struct Case {
    TVODLockType Type;
    int32_t Retries;
    int32_t Wait;
  };
  for (const Case& C : {Case{ltNone, 0, 0}, Case{ltShared, 256, 3}, Case{ltExclusive, 256, 3}, Case{ltRead, 32768, 3},
                        Case{ltWrite, 32768, 3}, Case{ltTransaction, 32768, 3}}) {
    EXPECT_EQ(Obj.GetLockRetries(C.Type), C.Retries) << int(C.Type);
    EXPECT_EQ(Obj.GetLockWaitTime(C.Type), C.Wait) << int(C.Type);
  }
  EXPECT_EQ(Obj.GetLockOffset(ltShared), 0);
  EXPECT_EQ(Obj.GetLockRange(ltShared), 0);
}

TEST(LockableTest, LockStateAndTransactionCount) {
  TVODLockableConfigObject Obj(nullptr);
  Obj.Lock(ltRead);
  // Releasing a type that is not held must leave the read bit alone.
  Obj.Unlock(ltShared);
  EXPECT_TRUE(Obj.LockState().Contains(lsReadLocked));
  EXPECT_FALSE(Obj.LockState().Contains(lsSharedLocked));
  Obj.Lock(ltTransaction);
  // ltRead is 3 and gives bit 2, ltTransaction is 5 and gives bit 4, so the byte is 4 + 16 = 20.
  EXPECT_EQ(Obj.LockState().Bits(), (1u << 2) | (1u << 4));
  Obj.Unlock(ltRead);
  Obj.Unlock(ltTransaction);
  // Must set no bit, or the state would not be empty below.
  Obj.Lock(ltNone);
  EXPECT_TRUE(Obj.LockState().Empty());

  // A decrement at zero has no effect, so two increments and one decrement then end at 1 and not
  // at 0.
  Obj.DecTransactionLockCount();
  EXPECT_EQ(Obj.TransactionLockCount(), 0);
  Obj.IncTransactionLockCount();
  Obj.IncTransactionLockCount();
  Obj.DecTransactionLockCount();
  EXPECT_EQ(Obj.TransactionLockCount(), 1);
}

TEST(LockableTest, LockErrors) {
  TVODConfig Config(FastSettings());
  TVODUser* Admin = Config.AdminUser();
  // Members of the root's collections name the root when it has a name.
  ExpectEngineError([&] { Admin->LockError(ltExclusive); }, 300, u"Cannot lock the user Administrator for exclusive access");
  ExpectEngineError([&] { Admin->UnlockError(ltRead); }, 301, u"Cannot unlock the user Administrator for read access");
  // Once the root has a name, the message switches to the longer text with the root's type and
  // name in it.
  Config.SetName(u"VODConfig");
  ExpectEngineError([&] { Admin->LockError(ltTransaction); }, 300,
                    u"Cannot lock the user Administrator in the configuration VODConfig for transaction access");
}

TEST(LockableTest, AttributesAreStoredFromVersion204) {
  TVODConfig Config(FastSettings());
  TVODRole Role(&Config);
  Role.SetName(u"R");
  Role.SetAttributes(u"x");
  TVODMemoryStream Stream(1);
  Role.Save(Stream, false);
  // The attributes come last in the full form; the CRC form below leaves them out.
  EXPECT_EQ(StreamBytes(Stream), Bytes().I32(0).Str(u"R").Str(u"").Bool(false).Bool(false).Str(u"x").Data());
  TVODMemoryStream Crc(1);
  Role.Save(Crc, true);
  EXPECT_EQ(StreamBytes(Crc), Bytes().Str(u"R").Bool(false).Data());

  TVODMemoryStream Old(1);
  // This stream holds no attributes. The 99 stands where they would be, so reading it back after
  // Load proves that Load stopped in time at a version below 2.04.
  WriteBytes(Old, Bytes().I32(5).Str(u"R").Str(u"").Bool(false).Bool(false).I32(99));
  Config.SetVersion(Currency::FromRaw(20300));
  TVODRole Loaded(&Config);
  Loaded.Load(Old);
  EXPECT_EQ(Loaded.Attributes(), u"");
  EXPECT_EQ(Old.ReadInteger(), 99);

  // Name and attributes both differ from Role in case alone, and the objects must still compare
  // equal.
  TVODRole Other(&Config);
  Other.SetName(u"r");
  Other.SetAttributes(u"X");
  Role.SetAttributes(u"x");
  EXPECT_TRUE(Role.Compare(Other, false)) << "attributes compare ignoring case";
}
