// The index file on disk: its header bytes, a commit and a reopen, and
// another process's change found at a page fetch.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "engine/catalog/lock_layout.h"

#include "engine/catalog/indexes.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_navigator.h"
#include "engine/storage/journal.h"
#include "engine/storage/storage_test_util.h"
#include "tests/support/child_process.h"

using namespace storage_test;

namespace {

class IndexFileTest : public StorageFixture {
 protected:
  IndexFileTest() {
    ByQty = AddIndex(*Table, u"ByQty", 0, {static_cast<TVODColumn*>(Table->Columns().FindByName(u"Qty", true))});
    Table->SetIndexPageSize(2048);
    Table->SetMaxIndexBufferSize(8 * 2048);
    for (int32_t i = 0; i < Table->Indexes().Count(); ++i)
      Indexes.push_back(static_cast<TVODIndex*>(Table->Indexes().Objects(i)));
    QtyNumber = static_cast<int32_t>(std::find(Indexes.begin(), Indexes.end(), ByQty) - Indexes.begin());
  }

  // One process's view: owner, index file and manager.
  struct Session {
    Session(IndexFileTest& T, TVODFileManager& FileManager)
        : Owner(*T.Table, FileManager, T.Folder), File(Owner) {
      Owner.Files = {&File};
      Options.CharacterSet = csUnicode;
      Options.TableName = u"Stock";
    }
    void Create(std::vector<TVODIndex*> Indexes) {
      File.CreateAndOpen();
      Manager = std::make_unique<TVODIndexManager>(File, std::move(Indexes), Options);
      Manager->InitializeHeader();
    }
    void Open(std::vector<TVODIndex*> Indexes) {
      File.Open();
      Manager = std::make_unique<TVODIndexManager>(File, std::move(Indexes), Options);
      Manager->LoadHeader();
    }
    void Commit() {
      TVODWriteGroup Group(nullptr, true);
      Group.Add(File);
      Group.Commit();
    }
    TestOwner Owner;
    TVODIndexFile File;
    TVODIndexManagerOptions Options;
    std::unique_ptr<TVODIndexManager> Manager;
  };

  void Insert(TVODIndexManager& Manager, int32_t From, int32_t To) {
    TVODIndexNavigator Nav(Manager, QtyNumber);
    TVODContainedIndexKeyValues Values(csUnicode, ByQty);
    for (int32_t Row = From; Row <= To; ++Row) {
      Values.Items(0)->SetAsInteger(Row % 97);
      Values.SetRowID(Row);
      Nav.Insert(Values, Row);
    }
  }
  static int32_t Walk(TVODIndexManager& Manager, int32_t Ix) {
    TVODIndexNavigator Nav(Manager, Ix);
    bool Changes = false;
    int32_t Count = 0;
    for (bool On = Nav.First(Changes); On; On = Nav.Next(Changes)) ++Count;
    return Count;
  }

  TVODIndex* ByQty = nullptr;
  std::vector<TVODIndex*> Indexes;
  int32_t QtyNumber = 0;
};

TEST_F(IndexFileTest, CommittedTreeReadsBackFromDisk) {
  {
    Session S(*this, Files);
    S.Create(Indexes);
    Insert(*S.Manager, 1, 3000);
    S.Commit();
    S.File.Close();
  }
  const std::vector<uint8_t> Bytes = FileBytes(FilePath(".VODIdx"));
  const size_t Header = 54 + 20 * static_cast<size_t>(QtyNumber);
  const int32_t Root = I32At(Bytes, Header);
  EXPECT_GT(Root, 0);
  EXPECT_EQ(I32At(Bytes, Header + 16), 3000);  // ExternalKeys
  // Page N at the header area's end + (N - 1) × page size; a root with
  // children has type 0 at byte 4.
  EXPECT_EQ(Bytes.at(8192 + static_cast<size_t>(Root - 1) * 2048 + 4), kPageRoot);

  Session S(*this, Files);
  S.Open(Indexes);
  EXPECT_EQ(Walk(*S.Manager, QtyNumber), 3000);
  bool Found = false;
  std::vector<std::u16string> Errors;
  S.Manager->OnVerifyError = [&](const std::u16string& M, bool, TVODIndex*) { Errors.push_back(M); };
  EXPECT_TRUE(S.Manager->VerifyContents(Found, false));
  EXPECT_FALSE(Found);
  EXPECT_TRUE(Errors.empty());

  // The file's own verify runs the index passes and logs in the table's words.
  S.Manager->OnVerifyError = nullptr;
  S.Manager->MutableHeader(QtyNumber).ExternalKeys = 2999;
  Found = false;
  EXPECT_TRUE(S.File.Verify(Found, true));
  EXPECT_TRUE(Found);
  ASSERT_FALSE(S.Owner.Log.empty());
  EXPECT_NE(S.Owner.Log.back().find(u"index ByQty"), std::u16string::npos);
  EXPECT_NE(S.Owner.Log.back().find(u"(Invalid external index page key count (2999)) - Fixed"),
            std::u16string::npos)
      << ToUtf8(S.Owner.Log.back());
  S.Commit();
  S.File.Close();
  Session Again(*this, Files);
  Again.Open(Indexes);
  Again.Manager->SetIndexNumber(QtyNumber);
  EXPECT_EQ(Again.Manager->ExternalKeys(), 3000);
}

TEST_F(IndexFileTest, AnotherProcessesCommitIsFoundAtTheNextFetch) {
  Session S(*this, Files);
  S.Create(Indexes);
  Insert(*S.Manager, 1, 3000);
  S.Commit();
  EXPECT_EQ(Walk(*S.Manager, QtyNumber), 3000);
  auto OtherInserts = [&](int32_t From, int32_t To) {
    qvs_test::ChildProcess Child([&] {
      TVODOSFileManager Own(nullptr);
      Session Other(*this, Own);
      Other.Open(Indexes);
      Insert(*Other.Manager, From, To);
      Other.Commit();
      return true;
    });
    ASSERT_TRUE(Child.Ready());
  };
  // More leaves than the cache holds: a walk misses, and the miss finds
  // the other process's commit.
  S.File.FreeBuffers(false);
  OtherInserts(3001, 3300);
  TVODIndexNavigator Nav(*S.Manager, QtyNumber);
  bool Changes = false;
  for (bool On = Nav.First(Changes); On && !Changes; On = Nav.Next(Changes)) {
  }
  EXPECT_TRUE(Changes);
  EXPECT_EQ(Walk(*S.Manager, QtyNumber), 3300);
  // As the table manager does when it takes its locks.
  OtherInserts(3301, 3400);
  EXPECT_TRUE(S.Owner.CheckForChanges());
  EXPECT_EQ(Walk(*S.Manager, QtyNumber), 3400);
  S.Manager->SetIndexNumber(QtyNumber);
  EXPECT_EQ(S.Manager->ExternalKeys(), 3400);
}

// The manager keeps its own copy of each page it reads, so the block cache
// holds only pages written back: a page the manager let go before the
// commit comes back from there with this session's changes, and a page
// changed again after the block cache dropped it is written whole from the
// manager's copy.
TEST_F(IndexFileTest, PagesAreHeldOnceAndWrittenPagesReadBack) {
  // An encrypted file's pages are deciphered on the way around the cache.
  for (const bool Encrypted : {false, true}) {
    SCOPED_TRACE(Encrypted ? "encrypted" : "plain");
    Table->SetEncrypted(Encrypted);
    Session S(*this, Files);
    S.Create(Indexes);
    Insert(*S.Manager, 1, 3000);
    EXPECT_EQ(Walk(*S.Manager, QtyNumber), 3000);
    S.Commit();
    S.File.FreeBuffers(false);
    EXPECT_EQ(Walk(*S.Manager, QtyNumber), 3000);
    EXPECT_EQ(S.File.BufferCount(), 0);
    EXPECT_LE(S.Manager->CachedPages(), 8);
    Insert(*S.Manager, 3001, 3500);
    EXPECT_EQ(Walk(*S.Manager, QtyNumber), 3500);
    S.Commit();
    S.File.Close();

    Session Again(*this, Files);
    Again.Open(Indexes);
    EXPECT_EQ(Walk(*Again.Manager, QtyNumber), 3500);
    bool Found = false;
    EXPECT_TRUE(Again.File.Verify(Found, false));
    EXPECT_FALSE(Found);
    Again.File.Close();
    std::filesystem::remove(FilePath(".VODIdx"));
  }
  Table->SetEncrypted(false);
}

TEST_F(IndexFileTest, EmptyLeavesNoKeysAndTheIndexFillsAgain) {
  Session S(*this, Files);
  S.Create(Indexes);
  Insert(*S.Manager, 1, 2000);
  S.Commit();
  S.File.Empty();
  S.Commit();
  EXPECT_EQ(Walk(*S.Manager, QtyNumber), 0);
  S.Manager->SetIndexNumber(QtyNumber);
  EXPECT_EQ(S.Manager->RootNumber(), 0);
  Insert(*S.Manager, 1, 300);
  S.Commit();
  S.File.Close();

  Session Again(*this, Files);
  Again.Open(Indexes);
  EXPECT_EQ(Walk(*Again.Manager, QtyNumber), 300);
  bool Found = false;
  EXPECT_TRUE(Again.File.Verify(Found, false));
  EXPECT_FALSE(Found);
}

// A writer process that inserts groups of 50 keys, each committed through
// its journal, is killed at random again and again; after each kill the
// dead writer's journal is rolled back and the index holds whole groups
// only, at least those reported, and verifies clean. QVS_KILL_LOOPS sets
// the number of kills (hundreds by hand).
TEST_F(IndexFileTest, KilledWritersLeaveWholeGroups) {
  constexpr int32_t kSlot = 5;
  constexpr int32_t kGroup = 50;
  const char* Env = std::getenv("QVS_KILL_LOOPS");
  const int Kills = Env != nullptr ? std::max(1, std::atoi(Env)) : 12;
  {
    Session S(*this, Files);
    S.Create(Indexes);
    S.Commit();
    S.File.Close();
  }
  auto Lock = Files.CreateFile(Folder + u"/Database.lck", false, false, false);
  std::mt19937 Random(20261214);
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
      if (!ChildLock->LockRegion(vod_lock_layout::SessionSlotOffset(kSlot), 1, true)) ::_exit(3);
      Session W(*this, Own);
      TVODJournal Journal(Own, Folder, kSlot);
      W.Owner.JournalInUse = &Journal;
      W.Open(Indexes);
      W.Manager->SetIndexNumber(QtyNumber);
      for (int32_t g = W.Manager->ExternalKeys() / kGroup + 1;; ++g) {
        Insert(*W.Manager, (g - 1) * kGroup + 1, g * kGroup);
        TVODWriteGroup Group(&Journal, true);
        Group.Add(W.File);
        Group.Commit();
        (void)!::write(Pipe[1], &g, sizeof g);
      }
    }
    ::close(Pipe[1]);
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

    Session R(*this, Files);
    R.Owner.LockFile = Lock.get();
    TVODJournal::RecoverHotJournals(Files, Folder, *Lock);
    R.Open(Indexes);
    R.Manager->SetIndexNumber(QtyNumber);
    const int32_t Keys = R.Manager->ExternalKeys();
    EXPECT_EQ(Keys % kGroup, 0) << "after kill " << Kill;
    EXPECT_GE(Keys / kGroup, Reported) << "after kill " << Kill;
    EXPECT_EQ(Walk(*R.Manager, QtyNumber), Keys);
    bool Found = false;
    std::vector<std::u16string> Errors;
    R.Manager->OnVerifyError = [&](const std::u16string& M, bool, TVODIndex*) { Errors.push_back(M); };
    R.Manager->VerifyContents(Found, false);
    EXPECT_TRUE(Errors.empty()) << "after kill " << Kill << ": "
                                << (Errors.empty() ? std::string() : ToUtf8(Errors[0]));
    R.File.Close();
    ASSERT_FALSE(HasFailure());
  }
  EXPECT_GT(Reported, 0);
}

}  // namespace
