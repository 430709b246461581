#include "engine/managers/file_journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "engine/foundation/folder_listing_test_util.h"
#include "engine/foundation/os_file.h"
#include "engine/foundation/stream.h"
#include "engine/managers/base/lock_manager.h"
#include "engine/managers/base/test_objects_util.h"
#include "platform/rtl/exception.h"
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

// The text of what Work raises; empty when it raises nothing.
std::string ErrorOf(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const Exception& E) {
    return ToUtf8(E.Message());
  }
  return {};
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
    for (TVODFileJournal* J : {&A, &B}) J->SetFiles({u"VODConfig.VODCfg"});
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
  void WaitUntilSettled() { foundation_test::WaitUntilSettled(Files, Folder16); }

  foundation_test::CountingFileManager Files;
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

// A reader keeps the folder's list of journals while no name in it changes,
// and still finds a dead writer's rewrite: under a journal the list already
// holds (the writer's earlier group came and went), and under one made
// after the list was taken.
TEST_F(FileJournalTest, ADeadWritersRewriteIsFoundThroughAKeptListOfJournals) {
  for (const bool JournalListed : {true, false}) {
    SCOPED_TRACE(JournalListed ? "journal listed before" : "journal made after the listing");
    if (JournalListed) {
      TornRewrite();
      A.Commit();
      WriteBytes(Data, "original bytes");
    }
    WaitUntilSettled();
    EXPECT_FALSE(B.Pending());
    const int32_t Listed = Files.Listings;
    EXPECT_FALSE(B.Pending());
    EXPECT_EQ(Files.Listings, Listed) << "the folder did not change, yet it was listed again";
    TornRewrite();
    LocksA.Close();  // A dies
    EXPECT_TRUE(B.Pending());
    EXPECT_EQ(Files.Listings, JournalListed ? Listed : Listed + 1);
    EXPECT_TRUE(B.Recover());
    EXPECT_EQ(ReadBytes(Data), "original bytes");
    EXPECT_FALSE(B.Pending());
    // A starts again for the next round, with no journal of its own.
    LocksA.Open();
    A.Rollback();
    std::filesystem::remove(Folder / "VODConfig1.VODJnl");
    ASSERT_EQ(ReadBytes(Data), "original bytes");
  }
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
  Journal.SetFiles({u"VODConfig.VODCfg"});
  // Until the new holder writes a group of its own, the journal counts as
  // hot for everyone: holding the slot says nothing about what is in it.
  EXPECT_TRUE(B.Pending());
  EXPECT_TRUE(Journal.Pending());
  EXPECT_TRUE(Journal.Recover());
  EXPECT_EQ(ReadBytes(Data), "original bytes");
}

// A journal only ever writes into the files its owner names, found by name
// in its own folder (the folder it recorded counts for nothing), within
// sizes such a file can have; anything else is refused whole with error
// 600, nothing written, the journal kept aside.
TEST_F(FileJournalTest, AJournalReachingBeyondItsOwnFileIsRefusedWhole) {
  auto Image = [](const std::u16string& Name, int64_t Size, int64_t Offset, const std::string& Bytes) {
    std::string Payload;
    auto Put = [&](auto Value) { Payload.append(reinterpret_cast<const char*>(&Value), sizeof Value); };
    Put(uint32_t{1});
    Put(static_cast<uint32_t>(Name.size()));
    Payload.append(reinterpret_cast<const char*>(Name.data()), Name.size() * 2);
    Put(Size);
    Put(Offset);
    Put(static_cast<uint32_t>(Bytes.size()));
    Payload += Bytes;
    std::string All = "VFJ1";
    const uint32_t Length = static_cast<uint32_t>(Payload.size());
    All.append(reinterpret_cast<const char*>(&Length), 4);
    All += Payload;
    const uint32_t Crc = UpdateCRC32(0, Payload.data(), Payload.size());
    All.append(reinterpret_cast<const char*>(&Crc), 4);
    return All;
  };
  const std::filesystem::path Other = Folder / "Other.dat";
  const struct {
    const char* What;
    std::string Journal;
    const char* Problem;
  } Cases[] = {
      {"another file", Image(U16((Folder / "Other.dat").string()), 14, 0, "xxxxxxxxxxxxxx"), "not its own"},
      {"a negative size", Image(u"VODConfig.VODCfg", -1, 0, ""), "a size or range no file can have"},
      {"a size of 2^34", Image(u"VODConfig.VODCfg", int64_t{1} << 34, 0, ""), "a size or range no file can have"},
      {"a size no write reached", Image(u"VODConfig.VODCfg", 1000000000, 0, ""), "past anything written"},
      {"bytes past its size", Image(u"VODConfig.VODCfg", 4, 2, "xxxx"), "a size or range no file can have"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    WriteBytes(Other, "other bytes");
    WriteBytes(Data, "original bytes");
    WriteBytes(Folder / "VODConfig5.VODJnl", C.Journal);
    std::vector<std::u16string> Reports;
    B.Report = [&](const std::u16string& Text) { Reports.push_back(Text); };
    ASSERT_TRUE(B.Pending());
    EXPECT_NE(ErrorOf([&] { B.Recover(); }).find(C.Problem), std::string::npos);
    EXPECT_EQ(ReadBytes(Other), "other bytes");
    EXPECT_EQ(ReadBytes(Data), "original bytes");
    EXPECT_EQ(ReadBytes(Folder / "VODConfig5.VODJnl.Bad"), C.Journal);
    EXPECT_EQ(Reports.size(), 1u);
    EXPECT_FALSE(B.Pending());
  }
}

}  // namespace
