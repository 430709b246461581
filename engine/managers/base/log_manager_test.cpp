/*
 * Checks the log from the bytes of one record up to appends by several processes. The LogEvent
 * tests save and load records directly in a memory stream. The LogManager tests go through
 * LogSession, which ties a log, its lock manager and its log manager to one pair of files; two
 * such objects with the same name act as two sessions on one log. Numbered puts an event's number
 * in ErrorCode and ReadAll returns those numbers in reading order, so a test can compare whole
 * sequences.
 */
#include "engine/managers/base/log_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "engine/foundation/char_sets.h"
#include "engine/managers/base/lock_manager.h"
#include "engine/managers/base/test_objects_util.h"
#include "tests/support/test_folder.h"

namespace {

std::u16string Repeat(char16_t C, size_t N) { return std::u16string(N, C); }

TEST(LogEvent, RecordsKeepTheirSize) {
  for (const int32_t Cs : {csAnsi, csUnicode}) {
    TVODLogEvent E(Cs);
    E.Category = 2;
    E.FunctionCode = 33;
    E.ErrorCode = 401;
    // This text and the others below are longer than their limits, so the record is as full as it
    // can get and an overrun would show in the stream size.
    E.Description = Repeat(u'd', 400);
    E.DateTime = 63800000000123;
    E.Version = Currency::FromRaw(22400);
    E.Build = 3;
    E.ProductType = Repeat(u'p', 40);
    E.UserName = Repeat(u'u', 40);
    E.ProcessName = Repeat(u'n', 40);
    E.ThreadID = 77;
    E.SessionID = 5;
    E.SessionName = Repeat(u's', 40);
    E.SessionDescription = Repeat(u'e', 90);
    E.Address = Repeat(u'a', 40);
    E.Encrypted = true;
    TVODMemoryStream Stream(Cs);
    E.Save(Stream);
    // A second record directly behind the first shows that Load stops on the boundary and not at
    // the end of the stream.
    E.Save(Stream);
    const int32_t RecordSize = Cs == csAnsi ? 512 : 1024;
    ASSERT_EQ(Stream.Size(), 2 * RecordSize) << Cs;
    // The first fields in the layout's order.
    int32_t Head[4];
    std::memcpy(Head, Stream.Memory(), sizeof Head);
    EXPECT_EQ(Head[0], 2);
    EXPECT_EQ(Head[1], 33);
    EXPECT_EQ(Head[2], 401);
    EXPECT_EQ(Head[3], Cs == csAnsi ? 267 : 300);

    TVODLogEvent Back(Cs);
    Stream.SetPosition(0);
    Back.Load(Stream);
    EXPECT_EQ(Stream.Position(), RecordSize);
    EXPECT_EQ(Back.Description, Repeat(u'd', Cs == csAnsi ? 267 : 300));
    EXPECT_EQ(Back.ProductType, Repeat(u'p', 10));
    EXPECT_EQ(Back.UserName, Repeat(u'u', 30));
    EXPECT_EQ(Back.SessionDescription, Repeat(u'e', 60));
    EXPECT_EQ(Back.Address, Repeat(u'a', 16));
    EXPECT_EQ(Back.DateTime, 63800000000123);
    EXPECT_EQ(Back.Version.Raw(), 22400);
    EXPECT_EQ(Back.ThreadID, 77);
    EXPECT_TRUE(Back.Encrypted);
    EXPECT_EQ(Back.CategoryName(), u"Error");
    EXPECT_EQ(Back.FunctionName(), u"Open Database");
  }
}

TEST(LogEvent, DamagedCountsReadAsEmptyTexts) {
  TVODLogEvent E(csUnicode);
  E.Description = u"first";
  E.UserName = u"Administrator";
  TVODMemoryStream Stream(csUnicode);
  E.Save(Stream);
  E.Description = u"second";
  E.Save(Stream);
  // Two bytes for each of these characters come to 2147483648, one more than an int32_t holds, so
  // the test also covers the width of the bounds check.
  const int32_t Huge = 0x40000000;
  std::memcpy(Stream.Memory() + 12, &Huge, 4);  // the first record's description count
  TVODLogEvent Back(csUnicode);
  Stream.SetPosition(0);
  Back.Load(Stream);
  EXPECT_TRUE(Back.Description.empty());
  // The user name's bytes are intact, but its place depends on the description's length, so it
  // cannot be found either.
  EXPECT_TRUE(Back.UserName.empty());
  Back.Load(Stream);  // the next record is still found
  EXPECT_EQ(Back.Description, u"second");
  EXPECT_EQ(Back.UserName, u"Administrator");
}

// Manager is given pointers to Log and Locks, so these are declared before it and outlive it on
// destruction.
struct LogSession {
  LogSession(TVODConfig* Config, TVODFileManager* Files, const std::u16string& Name)
      : Log(Config), Locks(Config, Files), Manager(&Log, &Locks, Files) {
    Locks.SetFileName(Name + u".VODLck");
    Manager.SetFileName(Name + u".VODLog");
    // Room for 255 Unicode records: 4 + 255 x 1024 = 261124 fits, while one more gives 262148.
    Manager.SetMaximumFileSize(262144);
    // The locks must be open first, because opening a log that does not exist yet takes the
    // transaction lock to create it.
    Locks.Open();
    Manager.Open();
  }
  TVODLog Log;
  TVODSimpleLockManager Locks;
  TVODLogManager Manager;
};

TVODLogEvent Numbered(int32_t N) {
  TVODLogEvent E(csUnicode);
  E.ErrorCode = N;
  // The last digit alone keeps each description 7 characters long, the count the raw check below
  // expects.
  E.Description = u"event " + std::u16string(1, static_cast<char16_t>(u'0' + N % 10));
  return E;
}

std::vector<int32_t> ReadAll(TVODLogManager& Manager) {
  std::vector<int32_t> Numbers;
  // BeginRead reloads the header, so First starts from the ring's present position even when
  // another session wrote last.
  Manager.BeginRead();
  TVODLogEvent E(csUnicode);
  for (bool More = Manager.First(E); More; More = Manager.Next(E)) Numbers.push_back(E.ErrorCode);
  Manager.EndRead();
  return Numbers;
}

TEST(LogManager, FirstAppendAndTheRing) {
  auto Config = MakeTestConfig();
  TVODEnvironment Environment;
  TVODMemoryFileManager Files(&Environment);
  LogSession S(Config.get(), &Files, u"VODConfig");
  // With no header the next number stays 1. The first read gets nothing, the reader wraps to
  // record 1, and 1 - 1 = 0 records are left, so First returns false.
  EXPECT_TRUE(ReadAll(S.Manager).empty());

  S.Manager.LogEvent(Numbered(1));
  TVODFileStream& File = *S.Manager.FileStream();
  ASSERT_EQ(File.Size(), 4 + 1024);
  int32_t Raw[5] = {};
  File.Seek(0, orBeginning);
  File.Read(Raw, sizeof Raw);
  EXPECT_EQ(Raw[0], 2);  // next event number
  EXPECT_EQ(Raw[3], 1);  // record 1 at offset 4: category, function, error code
  EXPECT_EQ(Raw[4], 7);  // description count

  for (int32_t N = 2; N <= 255; ++N) S.Manager.LogEvent(Numbered(N));
  EXPECT_EQ(File.Size(), 4 + 255 * 1024);
  S.Manager.LogEvent(Numbered(256));  // 4 + 256 x 1024 passes 262144: back to record 1
  EXPECT_EQ(File.Size(), 4 + 255 * 1024);
  EXPECT_EQ(S.Manager.NextEventNumber(), 2);
  std::vector<int32_t> Expected;
  for (int32_t N = 2; N <= 256; ++N) Expected.push_back(N);
  // Event 256 took the place of event 1. Reading starts at the next slot to be written, 2, and
  // comes to slot 1 last.
  EXPECT_EQ(ReadAll(S.Manager), Expected);

  // Another session sees the ring as it stands and hears of new records.
  LogSession Other(Config.get(), &Files, u"VODConfig");
  // Other has not read the header yet and still holds number 1; its first BeginRead will find 46.
  int32_t Changes = 0;
  Other.Manager.LogEventsChanged = [&](TVODLockableConfigObject*) { ++Changes; };
  for (int32_t N = 257; N <= 300; ++N) S.Manager.LogEvent(Numbered(N));
  const std::vector<int32_t> Later = ReadAll(Other.Manager);
  // One call stands for all 44 new events, since only the header's number is compared with the one
  // known before.
  EXPECT_EQ(Changes, 1);
  ASSERT_EQ(Later.size(), 255u);
  // Slots 46 to 255 still hold events 46 to 255, and slots 1 to 45 hold 256 to 300, so the oldest
  // event left is 46.
  for (size_t I = 0; I < Later.size(); ++I) EXPECT_EQ(Later[I], static_cast<int32_t>(46 + I));
}

// Appends of two processes are serialised by the log's locks: every record
// lands in its own slot and each writer's records keep their order.
TEST(LogManager, TwoProcessesAppend) {
  qvs_test::TempFolder Folder;
  const std::string Base = (Folder / "VODConfig").string();
  const std::u16string Name(Base.begin(), Base.end());
  constexpr int32_t kEach = 60;
  std::vector<pid_t> Writers;
  for (const int32_t First : {1000, 2000})
    Writers.push_back(ForkChild([&, First] {
      // Each child builds its own managers after the fork, so the two writers meet only through
      // the files and their locks.
      auto Config = MakeTestConfig();
      TVODEnvironment Env;
      TVODOSFileManager Files(&Env);
      LogSession S(Config.get(), &Files, Name);
      // The 120 records need 122884 bytes, so the ring does not wrap and none is overwritten.
      S.Manager.SetMaximumFileSize(1048576);
      for (int32_t I = 0; I < kEach; ++I) S.Manager.LogEvent(Numbered(First + I));
      return 0;
    }));
  for (const pid_t Writer : Writers) EXPECT_EQ(WaitChild(Writer), 0);
  auto Config = MakeTestConfig();
  TVODEnvironment Environment;
  TVODOSFileManager Files(&Environment);
  LogSession Reader(Config.get(), &Files, Name);
  const std::vector<int32_t> All = ReadAll(Reader.Manager);
  ASSERT_EQ(All.size(), 2u * kEach);
  // The two writers may interleave in any way; only the order within each one's numbers is
  // checked.
  int32_t Next[2] = {1000, 2000};
  for (const int32_t N : All) {
    const int Writer = N >= 2000 ? 1 : 0;
    EXPECT_EQ(N, Next[Writer]++);
  }
}

TEST(LogManager, ReadOnlyLogRefusesAppendsAndStillReads) {
  qvs_test::TempFolder Folder;
  const std::string Base = (Folder / "VODConfig").string();
  const std::u16string Name(Base.begin(), Base.end());
  auto Config = MakeTestConfig();
  TVODEnvironment Environment;
  TVODOSFileManager Files(&Environment);
  {
    // The inner scope closes the writer's file before its mode is changed.
    LogSession Writer(Config.get(), &Files, Name);
    Writer.Manager.LogEvent(Numbered(1));
  }
  ASSERT_EQ(::chmod((Base + ".VODLog").c_str(), 0444), 0);
  LogSession Reader(Config.get(), &Files, Name);
  // Opening found the file marked read-only and passed that on to the log object, which LogEvent
  // asks before it takes a lock.
  EXPECT_TRUE(Reader.Log.ReadOnly());
  Reader.Log.SetName(u"Events");
  try {
    Reader.Manager.LogEvent(Numbered(2));
    ADD_FAILURE();
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), 101);
    EXPECT_EQ(E.ErrorMsg(), u"There was an error updating the log Events (The file is read-only)");
  }
  EXPECT_EQ(ReadAll(Reader.Manager), std::vector<int32_t>{1});
}

}  // namespace
