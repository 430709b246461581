#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/storage_test_util.h"
#include "tests/support/child_process.h"

using namespace storage_test;

namespace {

class CacheTest : public StorageFixture {
 protected:
  // Appends Count BLOB blocks whose data byte 0 is their number.
  static void Append(TVODBlobManager& Blobs, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) {
      TVODBufferHold<TVODBlobBlock> Block(Blobs, Blobs.GetNextFreeBlock());
      Block->SetSize(1);
      Block->Data()[0] = static_cast<uint8_t>(Block->Number());
    }
  }
  static void Touch(TVODBlobManager& Blobs, int32_t Number, uint8_t Value) {
    TVODBufferHold<TVODBlobBlock> Block(Blobs, Blobs.GetBlock(Number, false, 1));
    Block->Data()[0] = Value;
    Block->SetModified(true);
  }
};

TEST_F(CacheTest, QueuedBlocksAreWrittenInRunsOfAboutOneMebibyte) {
  Table->SetBlobBlockSize(4096);
  TableFiles T(*Table, Files, Folder);
  T.Blobs.CreateAndOpen();
  Append(T.Blobs, 300);
  T.Blobs.ClearStatistics();
  T.Blobs.WriteHeader(false);
  EXPECT_EQ(T.Blobs.Writes(), 2);  // 257 blocks carry the first run past 1 MiB, then 43
  EXPECT_EQ(T.Blobs.BytesWritten(), 300 * 4096);

  for (int32_t N : {9, 4, 3, 5}) Touch(T.Blobs, N, 0xAB);
  T.Blobs.ClearStatistics();
  T.Blobs.WriteHeader(false);
  EXPECT_EQ(T.Blobs.Writes(), 2);  // 3-5, then 9
  EXPECT_EQ(T.Blobs.BytesWritten(), 4 * 4096);
  const std::vector<uint8_t> B = FileBytes(FilePath(".VODBlb"));
  for (int32_t N : {3, 4, 5, 9}) EXPECT_EQ(B[4096 + (N - 1) * 4096 + 17], 0xAB) << N;
  EXPECT_EQ(B[4096 + 5 * 4096 + 17], 6);
}

TEST_F(CacheTest, ReadAheadNeverOverwritesABlockInUseOrModified) {
  TableFiles T(*Table, Files, Folder);
  T.Blobs.CreateAndOpen();
  Append(T.Blobs, 10);
  T.Blobs.WriteHeader(false);
  T.Blobs.FreeBuffers(false);
  TVODBufferHold<TVODBlobBlock> Held(T.Blobs, T.Blobs.GetBlock(2, false, 1));
  Held->Data()[0] = 0x77;
  Held->SetModified(true);
  Touch(T.Blobs, 4, 0x44);  // modified and given back, not yet written
  T.Blobs.ClearStatistics();
  TVODBufferHold<TVODBlobBlock> First(T.Blobs, T.Blobs.GetBlock(1, true, 10));
  EXPECT_EQ(T.Blobs.Reads(), 1);
  EXPECT_EQ(T.Blobs.BytesRead(), 10 * 512);
  EXPECT_EQ(Held->Data()[0], 0x77);
  EXPECT_EQ(T.Blobs.FindBuffer(4)->BufferStream().Memory()[17], 0x44);
  EXPECT_EQ(T.Blobs.FirstBuffer(), First.get());  // the block asked for is the most recent
  EXPECT_EQ(T.Blobs.FindBuffer(7)->BufferStream().Memory()[17], 7);
}

// A look at a cached block without a borrow answers only a block that a
// borrow and its return would leave as they found it; every other asks for
// the borrow, which loads, appends, refuses or queues it.
TEST_F(CacheTest, PeekAnswersOnlyABlockABorrowWouldLeaveAlone) {
  TableFiles T(*Table, Files, Folder);
  T.Blobs.CreateAndOpen();
  Append(T.Blobs, 6);
  T.Blobs.WriteHeader(false);
  T.Blobs.FreeBuffers(false);
  EXPECT_EQ(T.Blobs.PeekBuffer(0), nullptr);
  EXPECT_EQ(T.Blobs.PeekBuffer(7), nullptr);  // the next block: a borrow appends it
  EXPECT_EQ(T.Blobs.NextNumber(), 7);
  EXPECT_EQ(T.Blobs.PeekBuffer(2), nullptr);  // not cached

  // Read ahead, not yet loaded: the borrow loads it.
  { TVODBufferHold<TVODBlobBlock> First(T.Blobs, T.Blobs.GetBlock(1, true, 6)); }
  ASSERT_NE(T.Blobs.FindBuffer(3), nullptr);
  EXPECT_EQ(T.Blobs.PeekBuffer(3), nullptr);
  { TVODBufferHold<TVODBlobBlock> Three(T.Blobs, T.Blobs.GetBlock(3, false, 1)); }
  const int64_t Hits = T.Blobs.Hits();
  EXPECT_EQ(T.Blobs.PeekBuffer(3), T.Blobs.FindBuffer(3));
  EXPECT_EQ(T.Blobs.Hits(), Hits + 1);

  // Changed and queued: the return has nothing left to do.
  Touch(T.Blobs, 3, 0x33);
  EXPECT_TRUE(T.Blobs.FindBuffer(3)->WriteFlag());
  EXPECT_EQ(T.Blobs.PeekBuffer(3), T.Blobs.FindBuffer(3));

  // Changed and not queued (as a failed flush leaves a block): only the
  // return queues it, so the look leaves it to the borrow.
  TVODTableFileBuffer* Five = T.Blobs.FindBuffer(5);
  { TVODBufferHold<TVODBlobBlock> Load(T.Blobs, T.Blobs.GetBlock(5, false, 1)); }
  Five->SetModified(true);
  EXPECT_EQ(T.Blobs.PeekBuffer(5), nullptr);
  { TVODBufferHold<TVODBlobBlock> Again(T.Blobs, T.Blobs.GetBlock(5, false, 1)); }
  EXPECT_TRUE(Five->WriteFlag());
  EXPECT_EQ(T.Blobs.PeekBuffer(5), Five);
}

TEST_F(CacheTest, WhenFullQueuesEveryModifiedBlockUntilCommit) {
  TableFiles T(*Table, Files, Folder);
  T.Owner.Exclusive = true;
  T.Blobs.CreateAndOpen();
  ASSERT_EQ(T.Blobs.WriteBehavior(), wbWhenFull);
  Append(T.Blobs, 3);
  // A block still in use while the queue is written stays queued and
  // reaches the file at the commit.
  TVODBufferHold<TVODBlobBlock> Held(T.Blobs, T.Blobs.GetBlock(2, false, 1));
  Held->Data()[0] = 0x22;
  Held->SetModified(true);
  T.Blobs.WriteHeader(false);
  Held.Release();
  T.Blobs.Commit(false, false);
  EXPECT_EQ(FileBytes(FilePath(".VODBlb"))[4096 + 512 + 17], 0x22);
}

TEST_F(CacheTest, AMissAfterAnotherProcessWroteFindsChanges) {
  TableFiles T(*Table, Files, Folder);
  T.Blobs.CreateAndOpen();
  Append(T.Blobs, 4);
  T.Blobs.WriteHeader(false);
  T.Blobs.FreeBuffers(false);
  { TVODBufferHold<TVODBlobBlock> One(T.Blobs, T.Blobs.GetBlock(1, false, 1)); }
  {
    qvs_test::ChildProcess Child([&] {
      TVODOSFileManager Own(nullptr);
      TableFiles Other(*Table, Own, Folder);
      Other.Blobs.Open();
      Touch(Other.Blobs, 3, 0x33);
      Other.Blobs.WriteHeader(true);
      return true;
    });
    ASSERT_TRUE(Child.Ready());
  }
  bool Changes = false;
  EXPECT_EQ(T.Blobs.GetBlock(3, false, 1, Changes), nullptr);
  EXPECT_TRUE(Changes);
  EXPECT_EQ(T.Blobs.BufferCount(), 0);
  TVODBufferHold<TVODBlobBlock> Three(T.Blobs, T.Blobs.GetBlock(3, false, 1, Changes));
  EXPECT_FALSE(Changes);
  EXPECT_EQ(Three->Data()[0], 0x33);
}

TEST_F(CacheTest, BadBlockNumbersAndShortReadsAreCorrupt) {
  TableFiles T(*Table, Files, Folder);
  T.Blobs.CreateAndOpen();
  Append(T.Blobs, 2);
  T.Blobs.WriteHeader(false);
  T.Blobs.FreeBuffers(false);
  EXPECT_EQ(EngineError([&] { T.Blobs.GetBlock(0, false, 1); }).ErrorMsg(),
            u"The table Stock is corrupt (Invalid BLOB block number specified for retrieval from cache)");
  // Cut the file under the cache: a read short of what the header promises.
  std::filesystem::resize_file(FilePath(".VODBlb"), 4096 + 512 + 100);
  const EVODException E = EngineError([&] { T.Blobs.GetBlock(1, true, 2); });
  EXPECT_EQ(E.ErrorCode(), vod_error::Corrupt);
  EXPECT_NE(E.ErrorMsg().find(u"Error reading BLOB blocks into cache - Size: 4708 Offset: 4096 Requested: 1024 "
                              u"Actual: 612"),
            std::u16string::npos);
  EXPECT_EQ(T.Blobs.BufferCount(), 0);
}

// A disk whose files may hold the header area and ten blocks.
class SmallDisk : public TVODOSFileManager {
 public:
  SmallDisk() : TVODOSFileManager(nullptr) {}
  int64_t GetMaximumFileSize() const override { return 4096 + 10 * 512; }
};

TEST_F(CacheTest, FullFileRefusesToGrow) {
  SmallDisk Small;
  TableFiles T(*Table, Small, Folder);
  T.Blobs.CreateAndOpen();
  Append(T.Blobs, 10);  // exactly the limit
  EXPECT_EQ(EngineError([&] { Append(T.Blobs, 1); }).ErrorMsg(),
            u"The table Stock is full (" + Folder + u"/Stock.VODBlb)");
  EXPECT_EQ(T.Blobs.LastNumber(), 10);
}

// ------------------------------------------------------------ file operations

class FileOperationsTest : public StorageFixture {};

TEST_F(FileOperationsTest, CreateCopyRestoreRenameAndDrop) {
  TableFiles T(*Table, Files, Folder);
  T.Blobs.CreateAndOpen();
  ASSERT_EQ(T.Owner.Warnings.size(), 1u);
  EXPECT_EQ(T.Owner.Warnings[0],
            u"The table file " + Folder + u"/Stock.VODBlb was not present on disk and was automatically created");
  TVODMemoryStream Value(1);
  Value.SetSize(40);
  int32_t First = 0;
  T.Blobs.WriteStream(1, First, Value);
  T.Blobs.WriteHeader(true);
  const std::vector<uint8_t> Original = FileBytes(FilePath(".VODBlb"));

  // A copy beside the open file, then the file changed and put back.
  T.Blobs.CreateBackupCopy(false);
  EXPECT_EQ(FileBytes(FilePath(".VODBlb.Old")), Original);
  T.Blobs.Empty();
  T.Blobs.WriteHeader(true);
  EXPECT_NE(FileBytes(FilePath(".VODBlb")), Original);
  T.Blobs.RestoreBackupCopy(false);
  EXPECT_EQ(FileBytes(FilePath(".VODBlb")), Original);
  T.Blobs.DropBackupCopy();
  EXPECT_FALSE(std::filesystem::exists(FilePath(".VODBlb.Old")));

  // Closed: the renaming forms.
  T.Blobs.Close();
  T.Blobs.CreateBackupCopy(true);
  EXPECT_FALSE(std::filesystem::exists(FilePath(".VODBlb")));
  T.Blobs.RestoreBackupCopy(true);
  EXPECT_EQ(FileBytes(FilePath(".VODBlb")), Original);
  T.Blobs.Rename(u"Stock2");
  EXPECT_EQ(FileBytes(Tmp.path() / "Stock2.VODBlb"), Original);
  EXPECT_FALSE(std::filesystem::exists(FilePath(".VODBlb")));
  T.Blobs.Drop();  // the table's own name: nothing there any more
  EXPECT_TRUE(std::filesystem::exists(Tmp.path() / "Stock2.VODBlb"));
}

// ------------------------------------------------------------ backup chunks

class BackupTest : public StorageFixture {};

TEST_F(BackupTest, ChunksEndInZeroAndRestoreWhole) {
  TableFiles T(*Table, Files, Folder);
  T.Blobs.CreateAndOpen();
  TVODMemoryStream Value(1);
  Value.SetSize(150000);
  for (int32_t i = 0; i < Value.Size(); ++i) Value.Memory()[i] = static_cast<uint8_t>(i % 251);
  int32_t First = 0;
  T.Blobs.WriteStream(1, First, Value);
  T.Blobs.WriteHeader(false);
  const std::vector<uint8_t> Original = FileBytes(FilePath(".VODBlb"));

  for (int32_t Level : {0, 6}) {
    TVODMemoryStream Backup(1);
    int64_t Current = 0;
    ASSERT_TRUE(T.Blobs.Backup(Backup, static_cast<int64_t>(Original.size()), Current, Level, false));
    EXPECT_EQ(Current, static_cast<int64_t>(Original.size()));
    // Raw: lengths 65,536, 65,536, then the rest; always the 0 end mark.
    const std::vector<uint8_t> B(Backup.Memory(), Backup.Memory() + Backup.Size());
    EXPECT_EQ(I32At(B, B.size() - 4), 0);
    if (Level == 0) {
      EXPECT_EQ(I32At(B, 0), 65536);
      EXPECT_EQ(I32At(B, 4 + 65536), 65536);
      EXPECT_EQ(B.size(), Original.size() + 4 * 4);
    } else {
      EXPECT_LT(B.size(), Original.size());
    }
    std::filesystem::resize_file(FilePath(".VODBlb"), 10);
    Backup.SetPosition(0);
    Current = 0;
    ASSERT_TRUE(T.Blobs.Restore(Backup, static_cast<int64_t>(Original.size()), Current, Level));
    EXPECT_EQ(FileBytes(FilePath(".VODBlb")), Original) << Level;
  }

  TVODMemoryStream Empty(1);
  int64_t Current = 0;
  ASSERT_TRUE(T.Blobs.Backup(Empty, 1, Current, 0, true));
  EXPECT_EQ(Empty.Size(), 4);
  EXPECT_EQ(Empty.Memory()[0], 0);
  Empty.SetPosition(0);
  ASSERT_TRUE(T.Blobs.Restore(Empty, 1, Current, 0));
  EXPECT_EQ(std::filesystem::file_size(FilePath(".VODBlb")), 0u);
}

TEST_F(BackupTest, DamagedChunkLengthsAreRefusedBeforeAnyAllocation) {
  TableFiles T(*Table, Files, Folder);
  T.Blobs.CreateAndOpen();
  const std::u16string Read = u"Error restoring the table Stock (Error reading the file " + Folder +
                              u"/Stock.VODBlb from the backup)";
  struct Case {
    int32_t Level;
    std::vector<int32_t> Lengths;
  };
  const Case Cases[] = {
      {0, {-5}},          // negative
      {0, {65537}},       // larger than a raw chunk
      {6, {1 << 30}},     // beyond zlib's bound for 64 KiB
      {0, {100}},         // longer than what follows
  };
  for (const Case& C : Cases) {
    TVODMemoryStream Source(1);
    for (int32_t L : C.Lengths) Source.WriteInteger(L);
    Source.SetPosition(0);
    int64_t Current = 0;
    const EVODException E = EngineError([&] { T.Blobs.Restore(Source, 100, Current, C.Level); });
    EXPECT_EQ(E.ErrorCode(), vod_error::Restore);
    EXPECT_EQ(E.ErrorMsg(), Read);
  }
  // A chunk that inflates past 64 KiB.
  TVODMemoryStream Plain(1);
  Plain.SetSize(70000);
  std::memset(Plain.Memory(), 'z', 70000);
  TVODMemoryStream Packed(1);
  T.Owner.Compression.Compress(Plain.Memory(), 70000, Packed);
  TVODMemoryStream Source(1);
  Source.WriteInteger(Packed.Size());
  Source.Write(Packed.Memory(), Packed.Size());
  Source.WriteInteger(0);
  Source.SetPosition(0);
  int64_t Current = 0;
  EXPECT_EQ(EngineError([&] { T.Blobs.Restore(Source, 100, Current, 6); }).ErrorMsg(), Read);
}

}  // namespace
