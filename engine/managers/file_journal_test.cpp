#include "engine/managers/file_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/foundation/os_file.h"
#include "engine/managers/base/lock_manager.h"
#include "engine/managers/base/test_objects_util.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace {

std::string ReadBytes(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

void WriteBytes(const std::filesystem::path& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

// Two writers of one folder, each with its slot in the lock file.
class FileJournalTest : public ::testing::Test {
 protected:
  FileJournalTest() {
    for (auto* Locks : {&LocksA, &LocksB}) {
      Locks->SetFileName(Folder16 + u"VODConfig.VODLck");
      Locks->Open();
    }
    WriteBytes(Data, "original bytes");
  }

  // A's rewrite of the data file, left unfinished.
  void TornRewrite() {
    auto File = Files.OpenFile(DataName, false, false, false);
    A.Begin();
    A.SaveOriginal(*File, 0, File->GetSize());
    const std::string Garbage = "garbage written half way through";
    File->Seek(0, orBeginning);
    File->Write(Garbage.data(), static_cast<int32_t>(Garbage.size()));
  }

  qvs_test::TempFolder Folder;
  std::u16string Folder16 = FromUtf8(Folder.str()) + u"/";
  std::filesystem::path Data = Folder / "VODConfig.VODCfg";
  std::u16string DataName = Folder16 + u"VODConfig.VODCfg";
  TVODOSFileManager Files{nullptr};
  std::unique_ptr<TVODConfig> Config = MakeTestConfig();
  TestDatabaseObject Object{Config.get()};
  TVODSimpleLockManager LocksA{&Object, &Files};
  TVODSimpleLockManager LocksB{&Object, &Files};
  TVODFileJournal A{&Files, Folder16, u"VODConfig", &LocksA};
  TVODFileJournal B{&Files, Folder16, u"VODConfig", &LocksB};
};

TEST_F(FileJournalTest, AJournalIsNamedAfterItsSlot) {
  EXPECT_EQ(A.JournalFileName(7), Folder16 + u"VODConfig7.VODJnl");
  TornRewrite();
  EXPECT_TRUE(std::filesystem::file_size(Folder / "VODConfig1.VODJnl") > 0);
}

TEST_F(FileJournalTest, ADeadWritersRewriteIsPutBackAndALiveOneIsLeftAlone) {
  TornRewrite();
  EXPECT_FALSE(B.Pending());  // A is alive: its slot byte is held
  LocksA.Close();             // A dies
  EXPECT_TRUE(B.Pending());
  EXPECT_TRUE(B.Recover());
  EXPECT_EQ(ReadBytes(Data), "original bytes");
  EXPECT_EQ(std::filesystem::file_size(Folder / "VODConfig1.VODJnl"), 0u);
  EXPECT_FALSE(B.Pending());
}

TEST_F(FileJournalTest, ATornJournalIsDroppedWithoutTouchingTheFile) {
  TornRewrite();
  LocksA.Close();
  const auto JournalPath = Folder / "VODConfig1.VODJnl";
  std::filesystem::resize_file(JournalPath, std::filesystem::file_size(JournalPath) - 3);
  EXPECT_TRUE(B.Pending());
  EXPECT_FALSE(B.Recover());
  EXPECT_EQ(ReadBytes(Data).substr(0, 7), "garbage");
  EXPECT_FALSE(B.Pending());
}

TEST_F(FileJournalTest, RollbackPutsBackAndCommitKeepsTheGroup) {
  TornRewrite();
  A.Rollback();
  EXPECT_EQ(ReadBytes(Data), "original bytes");
  TornRewrite();
  A.Commit();
  EXPECT_EQ(ReadBytes(Data).substr(0, 7), "garbage");
  LocksA.Close();
  EXPECT_FALSE(B.Pending());
}

TEST_F(FileJournalTest, AJournalLeftInTheOwnSlotIsRecoveredByItsNextOwner) {
  TornRewrite();
  LocksA.Close();
  // The next owner of slot 1 finds the journal before it writes anything.
  TVODSimpleLockManager Next{&Object, &Files};
  Next.SetFileName(Folder16 + u"VODConfig.VODLck");
  Next.Open();
  ASSERT_EQ(Next.SessionLockSlot(), 1);
  TVODFileJournal Journal{&Files, Folder16, u"VODConfig", &Next};
  EXPECT_TRUE(Journal.Pending());
  EXPECT_TRUE(Journal.Recover());
  EXPECT_EQ(ReadBytes(Data), "original bytes");
}

}  // namespace
