/*
 * Exercises the block chains behind BLOB values and the published updates log on real files in a
 * fixture's folder. Values go in through WriteStream, and WriteHeader brings the pending blocks to
 * disk. Raw bytes are then checked at computed offsets, or the value is read back after a reopen.
 * Block N starts at the header area's size plus (N - 1) times the block size: 4096 and 512 for
 * BLOBs here, 16384 and 1024 for the log. Damage is tested by patching the file directly, which is
 * seen only once the cached buffers are dropped.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/storage_test_util.h"

using namespace storage_test;

namespace {

class BlobFileTest : public StorageFixture {
 protected:
  // Bytes step by 7 modulo 256. As 7 is odd, the pattern repeats only after 256 bytes, so a block
  // put at the wrong place in a chain shows up as a mismatch.
  static std::unique_ptr<TVODMemoryStream> Pattern(int32_t Size, uint8_t Seed) {
    auto S = std::make_unique<TVODMemoryStream>(1);
    S->SetSize(Size);
    for (int32_t i = 0; i < Size; ++i) S->Memory()[i] = static_cast<uint8_t>(Seed + i * 7);
    return S;
  }
};

TEST_F(BlobFileTest, ChainsAtBlockSize512) {
  TableFiles T(*Table, Files, Folder);
  T.Blobs.CreateAndOpen();
  EXPECT_EQ(std::filesystem::file_size(FilePath(".VODBlb")), 56u);
  struct Case {
    // Both sides of each block limit: 998 = 495 + 503 just fills two blocks and 999 needs a third.
    // An empty value still takes a first block, which carries its version.
    int32_t Size;
    int32_t Blocks;
  };
  // 495 = 512 - 17 fill a first block; a continuation block holds 503.
  const Case Cases[] = {{495, 1}, {496, 2}, {998, 2}, {999, 3}, {0, 1}};
  std::vector<int32_t> Firsts;
  int32_t Version = 10;
  for (const Case& C : Cases) {
    const int32_t Before = T.Blobs.LastNumber();
    auto Value = Pattern(C.Size, static_cast<uint8_t>(C.Size));
    int32_t First = 0;
    T.Blobs.WriteStream(++Version, First, *Value);
    // A block number of 0 asks for a new chain, and new blocks are appended, so the five chains
    // start at 1, 2, 4, 6 and 9.
    EXPECT_EQ(First, Before + 1) << C.Size;
    EXPECT_EQ(T.Blobs.LastNumber() - Before, C.Blocks) << C.Size;
    Firsts.push_back(First);
  }
  T.Blobs.WriteHeader(false);
  const std::vector<uint8_t> B = FileBytes(FilePath(".VODBlb"));
  // The 496-byte value: first block 2 points at block 3, which holds 1 byte.
  const size_t Two = 4096 + 512, Three = 4096 + 2 * 512;
  EXPECT_EQ(I32At(B, Two), 3);
  EXPECT_EQ(B[Two + 4], 1);
  EXPECT_EQ(I32At(B, Two + 5), 12);   // version
  EXPECT_EQ(I32At(B, Two + 9), 496);  // total
  EXPECT_EQ(I32At(B, Two + 13), 495);
  EXPECT_EQ(I32At(B, Three), 0);
  EXPECT_EQ(B[Three + 4], 0);
  EXPECT_EQ(I32At(B, Three + 5), 1);
  // The last byte of the value, index 495: 240 + 3465 = 3705, which is 121 modulo 256. It follows
  // the 9-byte continuation header.
  EXPECT_EQ(B[Three + 9], static_cast<uint8_t>(static_cast<uint8_t>(496) + 495 * 7));

  T.Blobs.Close();
  T.Blobs.Open();
  // Versions must run through 11 to 15 again in writing order, or ReadStream would report the rows
  // as deleted.
  Version = 10;
  for (size_t i = 0; i < std::size(Cases); ++i) {
    TVODMemoryStream Back(1);
    T.Blobs.ReadStream(++Version, Firsts[i], Back);
    auto Want = Pattern(Cases[i].Size, static_cast<uint8_t>(Cases[i].Size));
    ASSERT_EQ(Back.Size(), Want->Size());
    if (Want->Size() > 0) {
      EXPECT_EQ(std::memcmp(Back.Memory(), Want->Memory(), static_cast<size_t>(Want->Size())), 0);
    }
  }
}

TEST_F(BlobFileTest, RewritingReusesTheChainAndShorterValuesLeaveItLinked) {
  TableFiles T(*Table, Files, Folder);
  T.Blobs.CreateAndOpen();
  auto Long = Pattern(1600, 1);  // four blocks: 495 + 503 + 503 + 99
  int32_t First = 0;
  T.Blobs.WriteStream(5, First, *Long);
  ASSERT_EQ(T.Blobs.LastNumber(), 4);
  auto ShortValue = Pattern(600, 9);
  TVODMemoryStream& Short = *ShortValue;
  // 600 = 495 + 105 needs two blocks. Blocks 3 and 4 stay linked behind them, so the last number
  // remains 4.
  T.Blobs.WriteStream(6, First, Short);
  EXPECT_EQ(T.Blobs.LastNumber(), 4);
  TVODMemoryStream Empty(1);
  T.Blobs.WriteStream(7, First, Empty);
  TVODMemoryStream Back(1);
  T.Blobs.ReadStream(7, First, Back);
  EXPECT_EQ(Back.Size(), 0);
  T.Blobs.WriteStream(8, First, Short);
  T.Blobs.ReadStream(8, First, Back);
  EXPECT_EQ(Back.Size(), 600);
  // The rewrite stamped version 8 on the first block, so a reader still holding version 7 finds
  // its row gone.
  EXPECT_EQ(EngineError([&] { T.Blobs.ReadStream(7, First, Back); }).ErrorMsg(),
            u"The row has been deleted since last cached for the table Stock");
  // A number past the four existing blocks gives the same error as a stale version, not a
  // corruption.
  EXPECT_EQ(EngineError([&] { T.Blobs.ReadStream(8, 99, Back); }).ErrorCode(), vod_error::RowDeleted);
  // A chain may only start at a first block.
  EXPECT_EQ(EngineError([&] { T.Blobs.ReadStream(0, 2, Back); }).ErrorMsg(),
            u"The table Stock is corrupt (Invalid BLOB block type found)");
  int32_t Middle = 2;
  EXPECT_EQ(EngineError([&] { T.Blobs.WriteStream(8, Middle, Short); }).ErrorMsg(),
            u"The table Stock is corrupt (Invalid BLOB block type found)");
  // Surplus blocks of the shortened chain are no finding.
  T.Blobs.WriteHeader(false);
  bool Found = false;
  EXPECT_TRUE(T.Blobs.Verify(Found, false));
  EXPECT_FALSE(Found);
}

TEST_F(BlobFileTest, DamagedSizesAreCorruptNotOverReads) {
  TableFiles T(*Table, Files, Folder);
  T.Blobs.CreateAndOpen();
  auto Value = Pattern(700, 3);
  int32_t First = 0;
  T.Blobs.WriteStream(1, First, *Value);
  T.Blobs.WriteHeader(false);
  struct Case {
    size_t Offset;
    int32_t Value;
    std::u16string Reason;
    bool VerifyFinds;
  };
  // Offset 9 of block 1 holds the total size and offset 13 the block's own size. ReadStream
  // refuses all three values; VerifyFinds states whether Verify reports the case too.
  const Case Cases[] = {
      {4096 + 9, -1, u"Invalid total size (-1) for start BLOB block 1", false},
      {4096 + 9, 2000000000, u"Invalid total size (2000000000) for start BLOB block 1", true},
      {4096 + 13, 9999, u"Invalid BLOB block 1 size (9999) for start BLOB block 1", true},
  };
  for (const Case& C : Cases) {
    const std::vector<uint8_t> Good = FileBytes(FilePath(".VODBlb"));
    {
      // Opening for both in and out keeps the rest of the file, so only four bytes change. The
      // scope closes the stream, and so flushes it, before the read below.
      std::fstream F(FilePath(".VODBlb"), std::ios::in | std::ios::out | std::ios::binary);
      F.seekp(static_cast<std::streamoff>(C.Offset));
      F.write(reinterpret_cast<const char*>(&C.Value), 4);
    }
    // Without this the read could be served from the cached good block and miss the patch.
    T.Blobs.FreeBuffers(false);
    TVODMemoryStream Back(1);
    EXPECT_EQ(EngineError([&] { T.Blobs.ReadStream(1, First, Back); }).ErrorMsg(),
              u"The table Stock is corrupt (" + C.Reason + u")");
    bool Found = false;
    T.Owner.Log.clear();
    T.Blobs.Verify(Found, false);
    EXPECT_EQ(Found, C.VerifyFinds) << C.Value;
    std::ofstream(FilePath(".VODBlb"), std::ios::binary).write(reinterpret_cast<const char*>(Good.data()), Good.size());
    T.Blobs.FreeBuffers(false);
  }
}

// ------------------------------------------------------- published updates

class PublishedUpdatesTest : public StorageFixture {};

TEST_F(PublishedUpdatesTest, RecordsFollowEachOtherInBlockOrder) {
  {
    TableFiles T(*Table, Files, Folder);
    T.Updates.CreateAndOpen();
    EXPECT_EQ(std::filesystem::file_size(FilePath(".VODPbl")), 56u);
    T.Updates.SetLastTimeStamp(0x123456789ALL);
    // A first block here has a 13-byte header, without a version, and holds 1024 - 13 = 1011
    // bytes. So 1011 fills one block and 1012 spills one byte into a second.
    for (int32_t Size : {1011, 1012, 5}) {
      TVODMemoryStream Record(1);
      Record.SetSize(Size);
      for (int32_t i = 0; i < Size; ++i) Record.Memory()[i] = static_cast<uint8_t>(Size + i);
      T.Updates.WriteStream(Record);
    }
    EXPECT_EQ(T.Updates.LastNumber(), 4);  // 1 + 2 + 1 blocks
    T.Updates.WriteHeader(false);
    const std::vector<uint8_t> B = FileBytes(FilePath(".VODPbl"));
    ASSERT_EQ(B.size(), 16384u + 4 * 1024);
    EXPECT_EQ(B[54], 0x9A);  // two bytes of the time stamp reach the file
    EXPECT_EQ(B[55], 0x78);
    const size_t Second = 16384 + 1024;
    EXPECT_EQ(I32At(B, Second), 3);
    EXPECT_EQ(B[Second + 4], 1);
    EXPECT_EQ(I32At(B, Second + 5), 1012);
    EXPECT_EQ(I32At(B, Second + 9), 1011);
    EXPECT_EQ(B[Second + 1024 + 4], 0);
    EXPECT_EQ(I32At(B, Second + 1024 + 5), 1);
  }
  TableFiles T(*Table, Files, Folder);
  T.Updates.Open();
  EXPECT_EQ(T.Updates.LastTimeStamp(), 0);
  int32_t Block = 1;
  std::vector<int32_t> Starts;
  std::vector<int32_t> Sizes;
  while (Block <= T.Updates.LastNumber()) {
    Starts.push_back(Block);
    TVODMemoryStream Record(1);
    // ReadStream moves Block on to the start of the next record: 1, 2, 4, then 5, which ends the
    // loop.
    T.Updates.ReadStream(Block, Record);
    Sizes.push_back(Record.Size());
    // Byte i was written as Size + i, so the last one is 2 * Size - 1.
    EXPECT_EQ(Record.Memory()[Record.Size() - 1], static_cast<uint8_t>(2 * Record.Size() - 1));
  }
  EXPECT_EQ(Starts, (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(Sizes, (std::vector<int32_t>{1011, 1012, 5}));
  EXPECT_EQ(Block, T.Updates.NextNumber());
  TVODMemoryStream Record(1);
  // Block is now 5, past the last block, and 3 is the continuation of the record starting at 2.
  // Neither may start a record.
  for (int32_t Bad : {Block, 3}) {
    int32_t At = Bad;
    EXPECT_EQ(EngineError([&] { T.Updates.ReadStream(At, Record); }).ErrorMsg(),
              u"The table Stock is corrupt (Invalid published updates log block type found)");
  }
}

TEST_F(PublishedUpdatesTest, EncryptedHeaderIsSevenWholeUnits) {
  // Set before the file is created, so that header and blocks are written and read under the same
  // setting. The 56 header bytes make seven units of 8.
  Table->SetEncrypted(true);
  TableFiles T(*Table, Files, Folder);
  T.Updates.CreateAndOpen();
  TVODMemoryStream Record(1);
  Record.SetSize(20);
  T.Updates.WriteStream(Record);
  T.Updates.WriteHeader(false);
  T.Updates.Close();
  EXPECT_EQ(std::filesystem::file_size(FilePath(".VODPbl")), 16384u + 1024u);
  T.Updates.Open();
  int32_t Block = 1;
  T.Updates.ReadStream(Block, Record);
  EXPECT_EQ(Record.Size(), 20);
  bool Found = false;
  EXPECT_TRUE(T.Updates.Verify(Found, false));
  EXPECT_FALSE(Found);
  Table->SetEncrypted(false);
}

}  // namespace
