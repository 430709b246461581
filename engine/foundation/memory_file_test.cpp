/*
 * Runs memory files through the manager and its streams, the way the storage layer would use them.
 * The tests cover growth in blocks, what a gap reads as, files living on after their streams,
 * region and stream locks, and the refusal of bad slices and positions. Each test builds its own
 * manager, so no file carries over from one to the next.
 */
#include "engine/foundation/memory_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"

namespace {

// Returns the message of the engine error that Do raises, after checking its code. Without an
// error the result is "(none)", so a missing throw fails the caller's comparison. Exceptions of
// other types pass through and fail the test.
std::u16string ErrorOf(const std::function<void()>& Do) {
  try {
    Do();
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), 600);
    return E.ErrorMsg();
  }
  return u"(none)";
}

// The cast holds because TVODMemoryFileManager makes only TVODMemoryFile objects.
TVODMemoryFile& FileOf(TVODFileStream& Stream) { return static_cast<TVODMemoryFile&>(*Stream.FileObject()); }

TEST(MemoryFile, GrowsInWholeBlocks) {
  TVODMemoryFileManager Manager(nullptr);
  auto Stream = Manager.CreateFile(u"mem/t.dat", false, false, false);
  const uint8_t One = 1;
  ASSERT_EQ(Stream->Write(&One, 1), 1);
  EXPECT_EQ(FileOf(*Stream).TotalBufferSize(), 16384);
  // 1 byte is already there, so 16383 more fill the first block to its last byte.
  std::vector<uint8_t> Rest(16383, 2);
  ASSERT_EQ(Stream->Write(Rest.data(), static_cast<int32_t>(Rest.size())), 16383);
  EXPECT_EQ(FileOf(*Stream).NumBuffers(), 1);  // ends exactly at 16384
  ASSERT_EQ(Stream->Write(&One, 1), 1);
  EXPECT_EQ(FileOf(*Stream).NumBuffers(), 2);
  EXPECT_EQ(Stream->Size(), 16385);

  // A read across the block boundary takes from both blocks in order.
  uint8_t Got[3] = {};
  // Offsets 16382 and 16383 close block 0 with 2s; offset 16384 is the lone 1 in block 1.
  Stream->SetPosition(16382);
  ASSERT_EQ(Stream->Read(Got, 3), 3);
  EXPECT_EQ(Got[0], 2);
  EXPECT_EQ(Got[1], 2);
  EXPECT_EQ(Got[2], 1);
  // At the end: nothing, position kept; straddling: up to the end.
  EXPECT_EQ(Stream->Read(Got, 3), 0);
  EXPECT_EQ(Stream->Position(), 16385);
  Stream->SetPosition(16384);
  EXPECT_EQ(Stream->Read(Got, 3), 1);
  EXPECT_EQ(Stream->Position(), 16385);
  EXPECT_EQ(Stream->Created(), 0);
  EXPECT_EQ(Stream->Modified(), 0);
}

TEST(MemoryFile, GapsReadAsZeroOrAsTheKeptBytes) {
  TVODMemoryFileManager Manager(nullptr);
  auto Stream = Manager.CreateFile(u"gap.dat", false, false, false);
  const uint8_t Byte = 9;
  Stream->SetPosition(0);
  Stream->Write(std::vector<uint8_t>(100, 7), 0, 100);
  Stream->SetSize(10);  // the blocks and their bytes stay
  Stream->Seek(50, orBeginning);
  // The write at 50 makes the size 51. Bytes 10 to 49 were never rewritten, so they still hold the
  // 7s from before the shrink.
  ASSERT_EQ(Stream->Write(&Byte, 1), 1);
  std::vector<uint8_t> Back(51);
  Stream->SetPosition(0);
  ASSERT_EQ(Stream->Read(Back, 0, 51), 51);
  EXPECT_EQ(Back[20], 7);  // old bytes show through

  Stream->SetSize(0);  // frees every block
  EXPECT_EQ(FileOf(*Stream).TotalBufferSize(), 0);
  Stream->Seek(40000, orBeginning);
  ASSERT_EQ(Stream->Write(&Byte, 1), 1);
  // Filled with 0xFF so that a 0 found later must have come from the file. The write at 40000
  // needs 40001 bytes, which is 3 new zeroed blocks.
  std::vector<uint8_t> Fresh(40001, 0xFF);
  Stream->SetPosition(0);
  ASSERT_EQ(Stream->Read(Fresh, 0, 40001), 40001);
  EXPECT_EQ(Fresh[100], 0);
  EXPECT_EQ(Fresh[40000], 9);
}

TEST(MemoryFile, ContentsOutliveTheirStreams) {
  TVODMemoryFileManager Manager(nullptr);
  { auto S = Manager.CreateFile(u"Keep.dat", false, false, false); S->Write("abc", 3); }
  // Names are matched without regard to case, here and in the OpenFile call below.
  EXPECT_TRUE(Manager.FileExists(u"keep.DAT", false));
  EXPECT_EQ(Manager.FileSize(u"keep.dat", false), 3);
  {
    auto S = Manager.OpenFile(u"KEEP.DAT", false, false, false);
    char Text[3] = {};
    ASSERT_EQ(S->Read(Text, 3), 3);
    EXPECT_EQ(std::string(Text, 3), "abc");
  }
  { auto T = Manager.CreateFile(u"gone.tmp", false, true, false); }
  // Passing true as the third argument made this file go away together with its stream.
  EXPECT_FALSE(Manager.FileExists(u"gone.tmp", false));

  EXPECT_EQ(ErrorOf([&] { Manager.OpenFile(u"none.dat", false, false, false); }),
            u"File manager error (File none.dat not found)");
  EXPECT_EQ(ErrorOf([&] { Manager.DeleteFile(u"none.dat"); }), u"File manager error (File none.dat not found)");
  EXPECT_EQ(ErrorOf([&] { Manager.RenameFile(u"none.dat", u"x.dat"); }),
            u"File manager error (File none.dat not found)");

  Manager.RenameFile(u"keep.dat", u"moved.dat");
  EXPECT_FALSE(Manager.FileExists(u"keep.dat", false));
  EXPECT_EQ(Manager.FileSize(u"moved.dat", false), 3);
  TVODStringsList Names;
  Manager.GetFileNames(u"*.DAT", false, Names);
  EXPECT_EQ(Names.Count(), 1);
  // The mask matches whatever the case, and the name comes back without its extension.
  EXPECT_EQ(Names.Strings(0), u"moved");
  Manager.DeleteFile(u"moved.dat");
  EXPECT_EQ(Manager.NumFiles(), 0);
  EXPECT_TRUE(Manager.CreatePath(u"/any/where"));
  EXPECT_TRUE(Manager.PathExists(u"/any/where"));
  EXPECT_TRUE(Manager.DeletePath(u"/any/where"));
}

TEST(MemoryFile, LocksUseTheInProcessListAndStreamsTheirOwnPositions) {
  TVODMemoryFileManager Manager(nullptr);
  auto A = Manager.CreateFile(u"l.dat", false, false, false);
  auto B = Manager.OpenFile(u"l.dat", false, false, false);
  // Covers offsets 10 to 14, so B is refused 14 but gets 15.
  EXPECT_TRUE(A->LockRegion(10, 5, true));
  EXPECT_FALSE(B->LockRegion(14, 1, true));
  EXPECT_TRUE(B->LockRegion(15, 1, true));
  EXPECT_TRUE(B->LockRegion(10, 99, false));  // the begin offset is what counts here

  A->Write("hello", 5);
  // B starts at its own position 0 and overwrites A's first two letters, leaving "HEllo"; that is
  // why offset 4 reads 'o' below.
  B->Write("HE", 2);
  EXPECT_EQ(A->Position(), 5);
  EXPECT_EQ(B->Position(), 2);
  // Within LockStream the caller positions the file itself.
  B->UnlockStream();  // without a LockStream: nothing
  B->LockStream();
  B->SetPosition(4);
  char C = 0;
  ASSERT_EQ(B->Read(&C, 1), 1);
  EXPECT_EQ(C, 'o');
  B->UnlockStream();
  EXPECT_EQ(B->LockCount(), 0);
}

TEST(MemoryFile, ByteArrayTransfersCheckTheirSlice) {
  TVODMemoryFileManager Manager(nullptr);
  auto S = Manager.CreateFile(u"r.dat", false, false, false);
  TVODBytes Small(4);
  // Offset 2 plus count 3 is 5, one more than the 4 bytes in the buffer.
  EXPECT_THROW(S->Write(Small, 2, 3), Exception);
  EXPECT_THROW(S->Read(Small, 5, 1), Exception);
  EXPECT_THROW(S->Write(Small, 0, -1), Exception);
  // The refused writes must not have extended the file.
  EXPECT_EQ(S->Size(), 0);
  // A position pulled below 0 is a failed write, not a wild one.
  S->Seek(-10, orBeginning);
  // The -1 from DoWrite surfaces as an engine error; find() returning 0 compares only the start of
  // the message.
  EXPECT_EQ(ErrorOf([&] { S->Write(Small, 0, 4); }).find(u"File manager error (Cannot write the file r.dat"), 0u);
}

}  // namespace
