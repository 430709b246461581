#include "engine/managers/base/lock_manager.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/managers/base/test_objects_util.h"
#include "engine/foundation/string_utils.h"
#include "tests/support/test_folder.h"

namespace {

std::u16string U16(const std::string& Text) { return std::u16string(Text.begin(), Text.end()); }

// One session's view of a database lock file: its own lock manager and its
// own copies of the objects, since lock states belong to a session.
struct Session {
  Session(TVODFileManager* Files, const std::u16string& FileName, TVODConfig* Config)
      : Database(Config), Table(Config, 7), Manager(&Database, Files) {
    Manager.SetFileName(FileName);
  }
  TestDatabaseObject Database;
  TestTableObject Table;
  TVODSimpleLockManager Manager;
};

class LockManagerTest : public ::testing::Test {
 protected:
  qvs_test::TempFolder Folder;
  std::u16string LockFile = U16((Folder / "VODDatabase.VODLck").string());
  std::unique_ptr<TVODConfig> Config = MakeTestConfig();
  TVODEnvironment Environment;
  TVODOSFileManager Files{&Environment};
};

TEST_F(LockManagerTest, SessionSlotsAcrossProcesses) {
  Pipe FirstUp, FirstGo, SecondUp, SecondGo;
  const auto Holder = [this](Pipe& Up, Pipe& Go) {
    return [this, &Up, &Go] {
      TVODEnvironment Env;
      TVODOSFileManager ChildFiles(&Env);
      auto ChildConfig = MakeTestConfig();
      Session S(&ChildFiles, LockFile, ChildConfig.get());
      S.Manager.Open();
      Up.Send(static_cast<char>('0' + S.Manager.SessionLockSlot()));
      Go.Receive();
      S.Manager.Close();
      return 0;
    };
  };
  const pid_t First = ForkChild(Holder(FirstUp, FirstGo));
  EXPECT_EQ(FirstUp.Receive(), '1');
  const pid_t Second = ForkChild(Holder(SecondUp, SecondGo));
  EXPECT_EQ(SecondUp.Receive(), '2');
  FirstGo.Send('x');
  EXPECT_EQ(WaitChild(First), 0);
  Session Third(&Files, LockFile, Config.get());
  Third.Manager.Open();
  EXPECT_EQ(Third.Manager.SessionLockSlot(), 1);
  SecondGo.Send('x');
  EXPECT_EQ(WaitChild(Second), 0);
  // A second session of this process conflicts like another process.
  Session Fourth(&Files, LockFile, Config.get());
  Fourth.Manager.Open();
  EXPECT_EQ(Fourth.Manager.SessionLockSlot(), 2);
}

TEST_F(LockManagerTest, ReadersHoldOffAWriterUntilBothLeave) {
  Pipe Up, Go;
  // One reader in another process, one here.
  const pid_t Reader = ForkChild([&] {
    TVODEnvironment Env;
    TVODOSFileManager ChildFiles(&Env);
    auto ChildConfig = MakeTestConfig();
    Session S(&ChildFiles, LockFile, ChildConfig.get());
    S.Manager.Open();
    const bool Locked = S.Manager.LockObject(&S.Table, ltRead, 0);
    Up.Send(Locked ? 'r' : '-');
    Go.Receive();
    S.Manager.UnlockObject(&S.Table, ltRead);
    Up.Send('u');
    Go.Receive();
    return 0;
  });
  ASSERT_EQ(Up.Receive(), 'r');
  Session A(&Files, LockFile, Config.get()), C(&Files, LockFile, Config.get());
  A.Manager.Open();
  C.Manager.Open();
  EXPECT_TRUE(A.Manager.LockObject(&A.Table, ltRead, 0));
  EXPECT_FALSE(A.Manager.LockObject(&A.Table, ltRead, 0));  // held already: nothing to do

  EXPECT_TRUE(C.Manager.LockObject(&C.Table, ltTransaction, 0));
  const auto Started = std::chrono::steady_clock::now();
  try {
    C.Manager.LockObject(&C.Table, ltWrite, 0);
    ADD_FAILURE() << "write lock granted over readers";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), 300);
    EXPECT_EQ(E.ErrorMsg(), u"Cannot lock the table Stock for write access");
  }
  // One try and one short sleep, not the 32769 tries of an unbounded wait.
  EXPECT_LT(std::chrono::steady_clock::now() - Started, std::chrono::seconds(1));
  EXPECT_FALSE(C.Table.LockState().Contains(lsWriteLocked));

  A.Manager.UnlockObject(&A.Table, ltRead);
  EXPECT_THROW(C.Manager.LockObject(&C.Table, ltWrite, 0), EVODException);  // the other process still reads
  Go.Send('x');
  ASSERT_EQ(Up.Receive(), 'u');
  EXPECT_TRUE(C.Manager.LockObject(&C.Table, ltWrite, 0));
  // While written, readers of any session are refused.
  EXPECT_THROW(A.Manager.LockObject(&A.Table, ltRead, 0), EVODException);
  C.Manager.UnlockObject(&C.Table, ltWrite);
  C.Manager.UnlockObject(&C.Table, ltTransaction);
  EXPECT_TRUE(A.Manager.LockObject(&A.Table, ltRead, 0));
  Go.Send('x');
  EXPECT_EQ(WaitChild(Reader), 0);
}

TEST_F(LockManagerTest, LockRulesPerType) {
  Session A(&Files, LockFile, Config.get()), B(&Files, LockFile, Config.get());
  A.Manager.Open();
  B.Manager.Open();

  // Nested transaction locks: one file lock, released by the last unlock.
  EXPECT_TRUE(A.Manager.LockObject(&A.Table, ltTransaction, 0));
  EXPECT_FALSE(A.Manager.LockObject(&A.Table, ltTransaction, 0));
  EXPECT_EQ(A.Table.TransactionLockCount(), 2);
  EXPECT_FALSE(A.Manager.LockObject(&A.Table, ltWrite, 0));  // only in the outermost transaction
  EXPECT_THROW(B.Manager.LockObject(&B.Table, ltTransaction, 0), EVODException);
  EXPECT_EQ(B.Table.TransactionLockCount(), 0);  // a failed lock leaves the count
  A.Manager.UnlockObject(&A.Table, ltTransaction);
  EXPECT_THROW(B.Manager.LockObject(&B.Table, ltTransaction, 0), EVODException);
  A.Manager.UnlockObject(&A.Table, ltTransaction);
  EXPECT_EQ(A.Table.TransactionLockCount(), 0);
  EXPECT_TRUE(B.Manager.LockObject(&B.Table, ltTransaction, 0));
  B.Manager.UnlockObject(&B.Table, ltTransaction);

  // Shared locks take different bytes; exclusive needs the whole region.
  EXPECT_TRUE(A.Manager.LockObject(&A.Table, ltShared, 0));
  EXPECT_TRUE(B.Manager.LockObject(&B.Table, ltShared, 0));
  EXPECT_THROW(A.Manager.LockObject(&A.Table, ltExclusive, 0), EVODException);  // own shared lock
  B.Manager.UnlockObject(&B.Table, ltShared);
  A.Manager.UnlockObject(&A.Table, ltShared);
  EXPECT_TRUE(A.Manager.LockObject(&A.Table, ltExclusive, 0));
  EXPECT_THROW(B.Manager.LockObject(&B.Table, ltShared, 0), EVODException);
  // Under an exclusive lock the read, write and transaction locks are moot.
  EXPECT_FALSE(A.Manager.LockObject(&A.Table, ltRead, 0));
  EXPECT_FALSE(A.Manager.LockObject(&A.Table, ltTransaction, 0));
  A.Manager.UnlockObject(&A.Table, ltExclusive);
  EXPECT_TRUE(A.Table.LockState().Empty());
  EXPECT_TRUE(B.Manager.LockObject(&B.Table, ltShared, 0));

  // A temporary object never touches the file.
  A.Table.SetTemporary(true);
  EXPECT_TRUE(A.Manager.LockObject(&A.Table, ltExclusive, 0));
  A.Manager.UnlockObject(&A.Table, ltExclusive);
}

TEST_F(LockManagerTest, ClosingGivesBackWhatTheSessionHeld) {
  Session A(&Files, LockFile, Config.get()), B(&Files, LockFile, Config.get());
  A.Manager.Open();
  B.Manager.Open();
  A.Manager.LockObject(&A.Table, ltExclusive, 0);
  A.Manager.LockObject(&A.Database, ltShared, 0);
  A.Manager.Close();
  // The file stays open in this process for B, yet A's locks are gone.
  EXPECT_TRUE(B.Manager.LockObject(&B.Table, ltExclusive, 0));
  EXPECT_TRUE(B.Manager.LockObject(&B.Database, ltExclusive, 0));
}

TEST_F(LockManagerTest, SlotsRunOut) {
  class TwoSlots : public TVODSimpleLockManager {
   public:
    using TVODSimpleLockManager::TVODSimpleLockManager;
    int32_t GetMaxSessionSlots() override { return 2; }
  };
  TestDatabaseObject D1(Config.get()), D2(Config.get()), D3(Config.get());
  TwoSlots M1(&D1, &Files), M2(&D2, &Files), M3(&D3, &Files);
  for (TwoSlots* M : {&M1, &M2, &M3}) M->SetFileName(LockFile);
  M1.Open();
  M2.Open();
  try {
    M3.Open();
    ADD_FAILURE();
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), 504);
    EXPECT_EQ(E.ErrorMsg(), u"The maximum number of concurrent sessions (2) has been reached");
  }
  EXPECT_FALSE(M3.Opened());
  EXPECT_EQ(M3.FileStream(), nullptr);
  M1.Close();
  M3.Open();
  EXPECT_EQ(M3.SessionLockSlot(), 1);
}

TEST(LockManager, UncreatableFileMakesTheObjectReadOnly) {
  auto Config = MakeTestConfig();
  TVODEnvironment Environment;
  RefusingFileManager Files(&Environment);
  Session A(&Files, u"VODDatabase.VODLck", Config.get()), B(&Files, u"VODDatabase.VODLck", Config.get());
  A.Manager.Open();
  B.Manager.Open();
  EXPECT_TRUE(A.Database.ReadOnly());
  EXPECT_TRUE(A.Manager.LockObject(&A.Table, ltExclusive, 0));
  EXPECT_TRUE(B.Manager.LockObject(&B.Table, ltExclusive, 0));
  TestTableObject Other(Config.get(), 8);
  EXPECT_TRUE(A.Manager.LockObject(&Other, ltTransaction, 0));
  EXPECT_TRUE(A.Manager.LockObject(&Other, ltWrite, 0));
  A.Manager.Drop();  // nothing to delete: no failure
}

}  // namespace
