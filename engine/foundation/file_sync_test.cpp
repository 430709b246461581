#include "engine/foundation/file_sync.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/fault_file.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace {

// Files synced together: a failing one is raised only once every other has
// been synced (what the commit point waits on), the rest are durable, and
// the failed one is not. Null and repeated streams are synced once or not
// at all. The lanes' threads serve one call after another.
TEST(FileSync, AFailedSyncIsRaisedAfterTheOthersAreDone) {
  TVODFileSyncLanes Lanes;
  qvs_test::TempFolder Tmp;
  TVODFaultFileManager Files;
  std::vector<std::unique_ptr<TVODFileStream>> Streams;
  std::vector<TVODFileStream*> Given;
  for (int I = 0; I < 12; ++I) {
    Streams.push_back(Files.CreateFile(FromUtf8((Tmp / ("f" + std::to_string(I))).string()), false, false, false));
    Streams.back()->FlushData();
    ASSERT_EQ(Streams.back()->Write("durable?", 8), 8);
    Given.push_back(Streams.back().get());
  }
  Given.push_back(nullptr);
  Given.push_back(Given.front());
  const int32_t Before = Files.Count(TVODFaultKind::fkSync);
  Files.FailAt(TVODFaultKind::fkSync, 5, EIO);
  EXPECT_THROW(Lanes.FlushDataTogether(Given), Exception);
  const size_t Helpers = Lanes.Helpers();
  EXPECT_GT(Helpers, 0u);
  EXPECT_EQ(Files.Count(TVODFaultKind::fkSync) - Before, 12);
  Files.ClearFaults();
  Files.PowerCut();
  int Kept = 0;
  for (int I = 0; I < 12; ++I) Kept += std::filesystem::file_size(Tmp / ("f" + std::to_string(I))) == 8 ? 1 : 0;
  EXPECT_EQ(Kept, 11);

  // Without a fault every file is made durable, by the same threads.
  for (int Round = 1; Round <= 3; ++Round) {
    for (auto& S : Streams) ASSERT_EQ(S->Write("more", 4), 4);
    Lanes.FlushDataTogether(Given);
    Files.PowerCut();
    for (int I = 0; I < 12; ++I)
      EXPECT_EQ(std::filesystem::file_size(Tmp / ("f" + std::to_string(I))), 8u + 4u * Round);
  }
  EXPECT_EQ(Lanes.Helpers(), Helpers);
}

// Every file's write-back is started before the first sync waits; a start
// that fails is raised before any sync has begun, so nothing of the call
// is durable, and the next call starts and syncs every file again.
TEST(FileSync, WriteBackStartsBeforeAnySyncAndItsFailureStopsThemAll) {
  TVODFileSyncLanes Lanes;
  qvs_test::TempFolder Tmp;
  TVODFaultFileManager Files;
  std::vector<std::unique_ptr<TVODFileStream>> Streams;
  std::vector<TVODFileStream*> Given;
  for (int I = 0; I < 6; ++I) {
    Streams.push_back(Files.CreateFile(FromUtf8((Tmp / ("f" + std::to_string(I))).string()), false, false, false));
    Streams.back()->FlushData();
    ASSERT_EQ(Streams.back()->Write("durable?", 8), 8);
    Given.push_back(Streams.back().get());
  }
  Files.FailAt(TVODFaultKind::fkWriteBack, 3, EIO);
  const int32_t Syncs = Files.Count(TVODFaultKind::fkSync);
  EXPECT_THROW(Lanes.FlushDataTogether(Given), Exception);
  EXPECT_EQ(Files.Count(TVODFaultKind::fkSync), Syncs);
  Files.ClearFaults();
  Files.PowerCut();
  for (int I = 0; I < 6; ++I) EXPECT_EQ(std::filesystem::file_size(Tmp / ("f" + std::to_string(I))), 0u);

  std::vector<TVODFaultKind> Order;
  Files.BeforeOperation = [&](TVODFaultKind Kind, const std::u16string&) { Order.push_back(Kind); };
  for (auto& S : Streams) {
    S->SetPosition(0);
    ASSERT_EQ(S->Write("durable!", 8), 8);
  }
  Order.clear();
  Lanes.FlushDataTogether(Given);
  Files.BeforeOperation = nullptr;
  ASSERT_EQ(Order.size(), 12u);
  for (size_t I = 0; I < Order.size(); ++I)
    EXPECT_EQ(Order[I], I < 6 ? TVODFaultKind::fkWriteBack : TVODFaultKind::fkSync) << I;
  Files.PowerCut();
  for (int I = 0; I < 6; ++I) EXPECT_EQ(std::filesystem::file_size(Tmp / ("f" + std::to_string(I))), 8u);
}

// A process forked from the lanes' owner has none of their threads: it
// syncs on its own thread and lets the lanes go without waiting on them.
TEST(FileSync, AForkedProcessSyncsWithoutTheOwnersThreads) {
  qvs_test::TempFolder Tmp;
  TVODFaultFileManager Files;
  std::vector<std::unique_ptr<TVODFileStream>> Streams;
  std::vector<TVODFileStream*> Given;
  for (int I = 0; I < 4; ++I) {
    Streams.push_back(Files.CreateFile(FromUtf8((Tmp / ("f" + std::to_string(I))).string()), false, false, false));
    Given.push_back(Streams.back().get());
  }
  auto Lanes = std::make_unique<TVODFileSyncLanes>();
  Lanes->FlushDataTogether(Given);
  ASSERT_GT(Lanes->Helpers(), 0u);
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    ::alarm(20);  // a wait on a thread that is not there ends here
    const int32_t Before = Files.Count(TVODFaultKind::fkSync);
    Lanes->FlushDataTogether(Given);
    const bool AllSynced = Files.Count(TVODFaultKind::fkSync) - Before == 4;
    Lanes.reset();
    ::_exit(AllSynced ? 0 : 1);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  Lanes->FlushDataTogether(Given);
}

}  // namespace

namespace {

// The seam's folder entries: a rename is durable only once its folder is
// synced. A power cut takes back the renames made since, the latest first,
// whatever then holds the old name giving way.
TEST(FileSync, APowerCutTakesBackRenamesTheirFolderDidNotSync) {
  qvs_test::TempFolder Tmp;
  TVODFaultFileManager Files;
  const std::u16string Folder = FromUtf8(Tmp.str());
  const auto Name = [&](const char* N) { return FromUtf8((Tmp / N).string()); };
  for (const char* N : {"a", "b"}) {
    auto S = Files.CreateFile(Name(N), false, false, false);
    ASSERT_EQ(S->Write(N, 1), 1);
    S->FlushData();
  }
  Files.SyncFolder(Folder);
  Files.RenameFile(Name("a"), Name("a.old"));
  Files.RenameFile(Name("b"), Name("a"));
  EXPECT_EQ(Files.UnsyncedRenames(), 2);
  Files.PowerCut();
  EXPECT_TRUE(std::filesystem::exists(Tmp / "a") && std::filesystem::exists(Tmp / "b"));
  EXPECT_FALSE(std::filesystem::exists(Tmp / "a.old"));
  EXPECT_EQ(std::filesystem::file_size(Tmp / "a"), 1u);

  Files.RenameFile(Name("a"), Name("a.old"));
  Files.RenameFile(Name("b"), Name("a"));
  const int32_t Syncs = Files.FolderSyncs();
  Files.SyncFolder(Folder + u"/");
  EXPECT_EQ(Files.FolderSyncs(), Syncs + 1);
  EXPECT_EQ(Files.UnsyncedRenames(), 0);
  Files.PowerCut();
  EXPECT_TRUE(std::filesystem::exists(Tmp / "a.old") && std::filesystem::exists(Tmp / "a"));
  EXPECT_FALSE(std::filesystem::exists(Tmp / "b"));
}

}  // namespace
