#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "engine/catalog/lock_layout.h"
#include "engine/foundation/fault_file.h"
#include "engine/storage/storage_test_util.h"

using namespace storage_test;

namespace {

constexpr int32_t kWriterSlot = 7;

uint8_t PatternByte(int32_t Group, int32_t i) { return static_cast<uint8_t>(Group * 31 + i * 7); }
int32_t NotesSize(int32_t Group) { return Group * 131 % 1500 + 1; }
int32_t RecordSize(int32_t Group) { return Group * 57 % 2500 + 1; }

// One write group: a new row (with a BLOB), the first row's Qty set to the
// group number (an overwrite), and a published-update record.
void ApplyGroup(TableFiles& T, int32_t Group) {
  TVODRowsetNavigator Nav(T.Rows);
  {
    NewRow Row(T.Rows);
    Row.Values->Value(0)->SetAsInteger(T.Rows.GetLastRowID());
    Row.Values->Value(1)->SetAsInteger(Group);
    Row.Values->Value(3)->SetAsString(u"R" + FromUtf8(std::to_string(Group)));
    TVODMemoryStream* Blob = Row.Values->Value(4)->BlobStream();
    Blob->SetSize(NotesSize(Group));
    for (int32_t i = 0; i < Blob->Size(); ++i) Blob->Memory()[i] = PatternByte(Group, i);
    Row.Values->Value(4)->SetModified(true);
    int32_t Number = 0, Counter = 0;
    Nav.Insert(T.Rows.GetLastVersion(), *Row.Values, Number, Counter);
  }
  if (Group > 1) {
    bool Changes = false;
    Nav.GotoNumber(1, 1, Changes);
    Nav.RowValues().Value(1)->SetAsInteger(Group);
    int32_t Counter = 0;
    Nav.Update(Nav.RowValues(), 1, Counter);
  }
  TVODMemoryStream Record(1);
  Record.SetSize(RecordSize(Group));
  for (int32_t i = 0; i < Record.Size(); ++i) Record.Memory()[i] = PatternByte(Group, i);
  T.Updates.WriteStream(Record);
  T.Commit();
}

// The number of whole groups the files hold; a part of a group, a lost
// group or any verify finding fails the test.
int32_t CheckedGroups(TableFiles& T) {
  for (TVODTableFileManager* F : std::vector<TVODTableFileManager*>{&T.Rows, &T.Blobs, &T.Updates})
    F->CheckForChanges();
  const int32_t Groups = T.Rows.RowCount();
  EXPECT_EQ(T.Rows.LastNumber(), Groups);
  TVODRowsetNavigator Nav(T.Rows);
  bool Changes = false;
  for (int32_t g = 1; g <= Groups; ++g) {
    EXPECT_TRUE(Nav.GotoNumber(g, 1, Changes));
    EXPECT_EQ(Nav.RowValues().Value(0)->AsInteger(), g);
    EXPECT_EQ(Nav.RowValues().Value(1)->AsInteger(), g == 1 ? Groups : g);
    TVODMemoryStream Blob(1);
    T.Blobs.ReadStream(Nav.Row().Version(), Nav.RowValues().Value(4)->BlobBlockNumber(), Blob);
    EXPECT_EQ(Blob.Size(), NotesSize(g));
    bool Same = Blob.Size() == NotesSize(g);
    for (int32_t i = 0; Same && i < Blob.Size(); ++i) Same = Blob.Memory()[i] == PatternByte(g, i);
    EXPECT_TRUE(Same) << "BLOB of group " << g;
  }
  int32_t Block = 1;
  int32_t Records = 0;
  while (Block <= T.Updates.LastNumber()) {
    TVODMemoryStream Record(1);
    T.Updates.ReadStream(Block, Record);
    ++Records;
    EXPECT_EQ(Record.Size(), RecordSize(Records));
    if (Record.Size() > 0) {
      EXPECT_EQ(Record.Memory()[Record.Size() - 1], PatternByte(Records, Record.Size() - 1));
    }
  }
  EXPECT_EQ(Records, Groups);
  for (TVODTableFileManager* F : std::vector<TVODTableFileManager*>{&T.Rows, &T.Blobs, &T.Updates}) {
    bool Found = false;
    T.Owner.Log.clear();
    F->Verify(Found, false);
    EXPECT_FALSE(Found) << ToUtf8(F->FileName()) << " " << (T.Owner.Log.empty() ? "" : ToUtf8(T.Owner.Log[0]));
  }
  return Groups;
}

std::vector<uint8_t> Snapshot(const std::filesystem::path& Folder) {
  std::vector<uint8_t> All;
  for (const char* Ext : {".VODTbl", ".VODBlb", ".VODPbl"}) {
    std::vector<uint8_t> B = FileBytes(Folder / (std::string("Stock") + Ext));
    All.insert(All.end(), B.begin(), B.end());
    All.push_back(0xEE);
  }
  return All;
}

class JournalTest : public StorageFixture {
 protected:
  // Three committed groups, written through Manager with a journal.
  void Prepare(TVODFileManager& Manager) {
    TableFiles T(*Table, Manager, Folder);
    TVODJournal Journal(Manager, Folder, kWriterSlot);
    T.Owner.JournalInUse = &Journal;
    T.CreateAndOpen();
    for (int32_t g = 1; g <= 3; ++g) ApplyGroup(T, g);
  }
  int32_t GroupsOnDisk() {
    TVODOSFileManager Fresh(nullptr);
    TableFiles T(*Table, Fresh, Folder);
    T.Open();
    return CheckedGroups(T);
  }
};

// Each read, write, size change and sync of a group fails in turn: the
// error is reported, and disk and cache keep the last committed state.
TEST_F(JournalTest, EveryFailingStepOfAGroupLeavesTheLastCommit) {
  TVODFaultFileManager Faults;
  Prepare(Faults);
  std::vector<uint8_t> Committed = Snapshot(Tmp.path());
  for (TVODFaultKind Kind : {TVODFaultKind::fkWrite, TVODFaultKind::fkSync, TVODFaultKind::fkSize,
                             TVODFaultKind::fkRead}) {
    for (int32_t N = 1;; ++N) {
      SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(Kind) << " step " << N);
      bool Failed = false;
      {
        TableFiles T(*Table, Faults, Folder);
        TVODJournal Journal(Faults, Folder, kWriterSlot);
        T.Owner.JournalInUse = &Journal;
        T.Open();
        Faults.FailAt(Kind, N, N % 2 == 0 ? ENOSPC : EIO);
        try {
          ApplyGroup(T, 4);
        } catch (const EVODException& E) {
          Failed = true;
          EXPECT_TRUE(E.ErrorCode() == vod_error::FileManager || E.ErrorCode() == vod_error::Corrupt)
              << ToUtf8(E.ErrorMsg());
        } catch (const Exception& E) {
          Failed = true;  // a failed sync or size change: the platform's text
        }
        Faults.ClearFaults();
        if (Failed) {
          // What the table manager does with a failed statement; a failed
          // write group has dropped its changes already.
          for (TVODTableFileManager* F : std::vector<TVODTableFileManager*>{&T.Rows, &T.Blobs, &T.Updates})
            F->Rollback();
          EXPECT_EQ(Snapshot(Tmp.path()), Committed);
          EXPECT_EQ(CheckedGroups(T), 3);  // the same files, still open
        }
      }
      if (!Failed) {
        // The group went through: every step of it has had its turn.
        EXPECT_GT(N, 1);
        EXPECT_EQ(GroupsOnDisk(), 4);
        std::filesystem::remove_all(Tmp.path());
        std::filesystem::create_directories(Tmp.path());
        Prepare(Faults);
        Committed = Snapshot(Tmp.path());
        break;
      }
      EXPECT_EQ(GroupsOnDisk(), 3);
    }
  }
}

// The process dies at any write or sync of a group (every later one fails
// too), then the power goes: whatever reached the disk, the recovered files
// hold whole groups and nothing committed is lost.
TEST_F(JournalTest, PowerCutAfterAnyStepLosesNothingCommitted) {
  for (TVODFaultKind Kind : {TVODFaultKind::fkWrite, TVODFaultKind::fkSync}) {
    for (int32_t N = 1;; ++N) {
      SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(Kind) << " step " << N);
      std::filesystem::remove_all(Tmp.path());
      std::filesystem::create_directories(Tmp.path());
      bool Died = false;
      {
        TVODFaultFileManager Faults;
        Prepare(Faults);
        {
          TableFiles T(*Table, Faults, Folder);
          TVODJournal Journal(Faults, Folder, kWriterSlot);
          T.Owner.JournalInUse = &Journal;
          T.Open();
          Faults.FailAt(Kind, N, EIO, true);
          try {
            ApplyGroup(T, 4);
          } catch (const Exception&) {
            Died = true;
          }
          // Nothing the dying process does on its way out may reach the disk.
          Faults.FailAt(TVODFaultKind::fkWrite, 1, EIO, true);
          Faults.FailAt(TVODFaultKind::fkSize, 1, EIO, true);
          Faults.FailAt(TVODFaultKind::fkSync, 1, EIO, true);
        }
        Faults.PowerCut();
      }
      // A new process: the slot is free, so the journal is hot.
      TVODOSFileManager Fresh(nullptr);
      TVODJournal::RecoverFile(Fresh, TVODJournal::JournalFileName(Folder, kWriterSlot));
      const int32_t Groups = GroupsOnDisk();
      if (Died) {
        EXPECT_TRUE(Groups == 3 || Groups == 4) << Groups;
      } else {
        EXPECT_EQ(Groups, 4);
        break;
      }
    }
  }
}

// A hot journal is one whose slot byte nobody holds; a held one is left
// alone, so a live writer's group is never rolled back under it.
TEST_F(JournalTest, OnlyJournalsOfDeadWritersAreRecovered) {
  Prepare(Files);
  const std::vector<uint8_t> Committed = Snapshot(Tmp.path());
  auto Lock = Files.CreateFile(Folder + u"/Database.lck", false, false, false);
  {
    TableFiles T(*Table, Files, Folder);
    TVODJournal Journal(Files, Folder, kWriterSlot);
    T.Owner.JournalInUse = &Journal;
    T.Open();
    ApplyGroup(T, 4);
    // Half of a fifth group: journaled and written, not committed.
    ApplyGroup(T, 5);  // commits
    TVODRowsetNavigator Nav(T.Rows);
    bool Changes = false;
    Nav.GotoNumber(1, 1, Changes);
    Nav.RowValues().Value(1)->SetAsInteger(99);
    int32_t Counter = 0;
    Nav.Update(Nav.RowValues(), 1, Counter);
    T.Rows.WriteHeader(false);  // journaled, then written; no commit point
    EXPECT_GT(std::filesystem::file_size(Tmp.path() / "Session7.VODJnl"), 0u);

    // The writer lives: its slot byte is held through another descriptor.
    TVODOSFileManager Other(nullptr);
    auto Holder = Other.OpenFile(Folder + u"/Database.lck", false, false, false);
    ASSERT_TRUE(Holder->LockRegion(vod_lock_layout::SessionSlotOffset(kWriterSlot), 1, true));
    EXPECT_FALSE(TVODJournal::RecoverHotJournals(Files, Folder, *Lock));
    Holder.reset();
    // It died: the next reader rolls the half group back.
    EXPECT_TRUE(TVODJournal::RecoverHotJournals(Files, Folder, *Lock));
    EXPECT_EQ(std::filesystem::file_size(Tmp.path() / "Session7.VODJnl"), 0u);
    T.Owner.JournalInUse = nullptr;
  }
  EXPECT_EQ(GroupsOnDisk(), 5);
  EXPECT_NE(Snapshot(Tmp.path()), Committed);
}

// Under an exclusive lock a full cache writes blocks in the middle of a
// group; they are journaled like the rest, so a failing commit still puts
// the last committed state back.
TEST_F(JournalTest, BlocksWrittenForRoomInsideAGroupRollBackToo) {
  TVODFaultFileManager Faults;
  Prepare(Faults);
  const std::vector<uint8_t> Committed = Snapshot(Tmp.path());
  {
    TableFiles T(*Table, Faults, Folder);
    TVODJournal Journal(Faults, Folder, kWriterSlot);
    T.Owner.JournalInUse = &Journal;
    T.Owner.Exclusive = true;
    T.Open();
    ASSERT_EQ(T.Rows.WriteBehavior(), wbWhenFull);
    const int64_t Before = T.Rows.Writes();
    TVODRowsetNavigator Nav(T.Rows);
    for (int32_t i = 0; i < 1000; ++i) {
      NewRow Row(T.Rows);
      Row.Values->Value(0)->SetAsInteger(T.Rows.GetLastRowID());
      int32_t Number = 0, Counter = 0;
      Nav.Insert(T.Rows.GetLastVersion(), *Row.Values, Number, Counter);
    }
    EXPECT_GT(T.Rows.Writes(), Before);  // room was made by writing
    EXPECT_NE(Snapshot(Tmp.path()), Committed);
    Faults.FailAt(TVODFaultKind::fkSync, 2, EIO);  // the first file sync of the commit
    EXPECT_THROW(T.Commit(), Exception);
    Faults.ClearFaults();
    EXPECT_EQ(Snapshot(Tmp.path()), Committed);
  }
  EXPECT_EQ(GroupsOnDisk(), 3);
}

// Catalog and configuration files go through the same journal as plain
// streams: a rewrite is rolled back, and one left by a dead writer is
// pending until recovered.
TEST_F(JournalTest, PlainFileRewritesRollBackAndRecover) {
  const std::u16string Catalog = Folder + u"/Company.VODCat";
  auto Write = [](TVODFileStream& F, const std::string& Text) {
    F.SetSize(0);
    F.SetPosition(0);
    F.Write(Text.data(), static_cast<int32_t>(Text.size()));
    F.FlushData();
  };
  auto Text = [&] {
    const std::vector<uint8_t> B = FileBytes(Tmp.path() / "Company.VODCat");
    return std::string(B.begin(), B.end());
  };
  auto File = Files.CreateFile(Catalog, false, false, false);
  Write(*File, "catalog, first version");
  auto Lock = Files.CreateFile(Folder + u"/Database.lck", false, false, false);
  TVODOSFileManager Mine(nullptr);
  auto MyLock = Mine.OpenFile(Folder + u"/Database.lck", false, false, false);
  ASSERT_TRUE(MyLock->LockRegion(vod_lock_layout::SessionSlotOffset(kWriterSlot), 1, true));
  {
    TVODJournal Journal(Files, Folder, kWriterSlot);
    Journal.SetLockFile(Lock.get());
    Journal.Begin();
    Journal.SaveOriginal(*File, 0, File->GetSize());
    Write(*File, "second");
    Journal.Rollback();
    EXPECT_EQ(Text(), "catalog, first version");

    Journal.Begin();
    Journal.SaveOriginal(*File, 0, File->GetSize());
    Write(*File, "a torn rewrite, never committed");
    EXPECT_FALSE(Journal.Pending());  // its writer lives
  }
  MyLock.reset();  // the writer is gone
  TVODOSFileManager Reader(nullptr);
  auto ReaderLock = Reader.OpenFile(Folder + u"/Database.lck", false, false, false);
  TVODJournal Other(Reader, Folder, kWriterSlot + 1);
  Other.SetLockFile(ReaderLock.get());
  File.reset();
  EXPECT_TRUE(Other.Pending());
  EXPECT_TRUE(Other.Recover());
  EXPECT_FALSE(Other.Pending());
  EXPECT_EQ(Text(), "catalog, first version");
}

// A writer process of flushed groups is killed at random, again and again;
// a reader process keeps the files open across the kills and checks after
// each one that every group the writer reported is whole and nothing is
// partly there. QVS_KILL_LOOPS sets the number of kills (300+ by hand).
TEST_F(JournalTest, KilledWritersLeaveWholeGroups) {
  const char* Env = std::getenv("QVS_KILL_LOOPS");
  const int Kills = Env != nullptr ? std::max(1, std::atoi(Env)) : 30;
  {
    TableFiles T(*Table, Files, Folder);
    T.CreateAndOpen();
  }
  auto Lock = Files.CreateFile(Folder + u"/Database.lck", false, false, false);
  TableFiles Reader(*Table, Files, Folder);
  Reader.Owner.LockFile = Lock.get();
  Reader.Open();
  std::mt19937 Random(20261213);
  int32_t Reported = 0;
  for (int Kill = 0; Kill < Kills; ++Kill) {
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      ::close(Pipe[0]);
      TVODOSFileManager Own(nullptr);
      auto ChildLock = Own.OpenFile(Folder + u"/Database.lck", false, false, false);
      if (!ChildLock->LockRegion(vod_lock_layout::SessionSlotOffset(kWriterSlot), 1, true)) ::_exit(3);
      TableFiles W(*Table, Own, Folder);
      TVODJournal Journal(Own, Folder, kWriterSlot);
      W.Owner.JournalInUse = &Journal;
      W.Open();
      for (int32_t g = W.Rows.RowCount() + 1;; ++g) {
        ApplyGroup(W, g);
        (void)!::write(Pipe[1], &g, sizeof g);
      }
    }
    ::close(Pipe[1]);
    // Let it commit a few groups, then kill it somewhere inside the next.
    const int Wanted = static_cast<int>(Random() % 4);
    int32_t Got = 0;
    for (int i = 0; i < Wanted && ::read(Pipe[0], &Got, sizeof Got) == sizeof Got; ++i) Reported = Got;
    ::usleep(Random() % 3000);
    ::kill(Child, SIGKILL);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    while (::read(Pipe[0], &Got, sizeof Got) == sizeof Got) Reported = Got;
    ::close(Pipe[0]);
    ASSERT_TRUE(WIFSIGNALED(Status)) << "the writer stopped on its own: " << WEXITSTATUS(Status);

    const int32_t Groups = CheckedGroups(Reader);
    ASSERT_FALSE(HasFailure()) << "after kill " << Kill;
    EXPECT_GE(Groups, Reported);
    EXPECT_LE(Groups, Reported + 1);
    Reported = Groups;
  }
  EXPECT_GT(Reported, 0);
}

}  // namespace
