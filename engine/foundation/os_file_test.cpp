#include "engine/foundation/os_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/foundation/fault_file.h"
#include "engine/foundation/like_match.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "platform/rtl/text.h"
#include "tests/support/child_process.h"
#include "tests/support/test_folder.h"

namespace {

std::u16string U(const std::filesystem::path& Path) { return FromUtf8(Path.string()); }

// The engine message of a file-layer failure, without the number prefix.
template <class Call>
std::u16string FileError(Call&& Do) {
  try {
    Do();
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), 600);
    return E.ErrorMsg();
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

void WriteText(TVODFileStream& Stream, const std::string& Text) {
  ASSERT_EQ(Stream.Write(Text.data(), static_cast<int32_t>(Text.size())), static_cast<int32_t>(Text.size()));
}

std::string ReadAll(TVODFileStream& Stream) {
  std::string Text(static_cast<size_t>(Stream.Size()), '\0');
  Stream.SetPosition(0);
  EXPECT_EQ(Stream.Read(Text.data(), static_cast<int32_t>(Text.size())), static_cast<int32_t>(Text.size()));
  return Text;
}

class OSFileTest : public ::testing::Test {
 protected:
  std::u16string Name(const std::string& Base) { return U(Tmp / Base); }

  qvs_test::TempFolder Tmp;
  TVODOSFileManager Manager{nullptr};
};

TEST_F(OSFileTest, StreamsShareOneFileAndKeepTheirOwnPositions) {
  const std::u16string File = Name("shared.dat");
  { auto Created = Manager.CreateFile(File, false, false, false); WriteText(*Created, "0123456789"); }
  EXPECT_EQ(Manager.NumFiles(), 0);  // dropped with its last stream

  auto A = Manager.OpenFile(File, false, false, false);
  auto B = Manager.OpenFile(File, false, true, false);
  ASSERT_EQ(Manager.NumFiles(), 1);
  EXPECT_EQ(A->FileObject(), B->FileObject());
  EXPECT_EQ(A->FileObject()->UseCount(), 2);
  EXPECT_FALSE(A->ReadOnly());
  EXPECT_TRUE(B->ReadOnly());

  A->SetPosition(2);
  B->SetPosition(7);
  char X = 0, Y = 0;
  ASSERT_EQ(A->Read(&X, 1), 1);
  ASSERT_EQ(B->Read(&Y, 1), 1);
  EXPECT_EQ(X, '2');
  EXPECT_EQ(Y, '7');
  EXPECT_EQ(A->Position(), 3);
  EXPECT_EQ(B->Position(), 8);

  // Size does not move the handle's position under the streams.
  EXPECT_EQ(A->Size(), 10);
  ASSERT_EQ(A->Read(&X, 1), 1);
  EXPECT_EQ(X, '3');

  // A read at the end gives nothing and leaves the position.
  B->SetPosition(10);
  EXPECT_EQ(B->Read(&Y, 1), 0);
  EXPECT_EQ(B->Position(), 10);
  B->SetSize(4);
  EXPECT_EQ(B->Position(), 4);

  A.reset();
  EXPECT_EQ(B->FileObject()->UseCount(), 1);
  EXPECT_EQ(ReadAll(*B), "0123");
}

TEST_F(OSFileTest, RegistryRefusesConflictsWithTheEngineTexts) {
  const std::u16string File = Name("t.dat");
  const std::u16string Other = Name("u.dat");
  auto Held = Manager.CreateFile(File, true, false, false);
  { auto U2 = Manager.CreateFile(Other, false, false, false); }

  EXPECT_EQ(FileError([&] { Manager.OpenFile(File, false, false, false); }),
            u"File manager error (Access denied to the file " + File + u")");
  EXPECT_EQ(FileError([&] { Manager.CreateFile(File, false, false, false); }),
            u"File manager error (Access denied to the file " + File + u")");
  EXPECT_EQ(FileError([&] { Manager.DeleteFile(File); }),
            u"File manager error (Access denied to the file " + File + u")");
  // Renaming onto a registered name names the new file, even from a name
  // that is not registered.
  EXPECT_EQ(FileError([&] { Manager.RenameFile(Other, File); }),
            u"File manager error (Access denied to the file " + File + u")");
  Held.reset();

  auto Shared = Manager.OpenFile(File, false, false, false);
  EXPECT_EQ(FileError([&] { Manager.OpenFile(File, true, false, false); }),
            u"File manager error (Access denied to the file " + File + u")");
  EXPECT_EQ(FileError([&] { Manager.RenameFile(File, Name("v.dat")); }),
            u"File manager error (Access denied to the file " + File + u")");

  const std::u16string Missing = Name("missing.dat");
  EXPECT_EQ(FileError([&] { Manager.OpenFile(Missing, false, false, false); }),
            u"File manager error (Cannot open file " + Missing + u" (OS Error: No such file or directory))");
  EXPECT_EQ(Manager.NumFiles(), 1);  // the failed open left nothing behind
}

TEST_F(OSFileTest, RenameNeverReplacesAndNamesIgnoreCase) {
  { auto A = Manager.CreateFile(Name("Alpha.DAT"), false, false, false); WriteText(*A, "alpha"); }
  { auto B = Manager.CreateFile(Name("beta.dat"), false, false, false); WriteText(*B, "beta"); }

  EXPECT_EQ(FileError([&] { Manager.RenameFile(Name("alpha.dat"), Name("beta.dat")); }),
            u"File manager error (Cannot rename the file " + Name("Alpha.DAT") + u" to " + Name("beta.dat") +
                u" (OS Error: File exists))");
  // A target that differs only in case exists too.
  EXPECT_NE(FileError([&] { Manager.RenameFile(Name("alpha.dat"), Name("BETA.dat")); }), u"");
  {
    auto B = Manager.OpenFile(Name("BETA.DAT"), false, false, false);
    EXPECT_EQ(ReadAll(*B), "beta");
    EXPECT_EQ(B->FileName(), Name("beta.dat"));  // the name found on disk
  }
  // Creating under another case reuses the file on disk.
  { auto A = Manager.CreateFile(Name("ALPHA.dat"), false, false, false); WriteText(*A, "again"); }
  EXPECT_TRUE(std::filesystem::exists(Tmp / "Alpha.DAT"));
  EXPECT_FALSE(std::filesystem::exists(Tmp / "ALPHA.dat"));

  Manager.RenameFile(Name("alpha.dat"), Name("gamma.dat"));
  EXPECT_TRUE(std::filesystem::exists(Tmp / "gamma.dat"));
  Manager.DeleteFile(Name("GAMMA.DAT"));
  EXPECT_FALSE(std::filesystem::exists(Tmp / "gamma.dat"));
  EXPECT_NE(FileError([&] { Manager.DeleteFile(Name("gamma.dat")); }).find(u"Cannot delete the file"),
            std::u16string::npos);
}

TEST_F(OSFileTest, LockListRefusesOverlapsOnOneFile) {
  auto A = Manager.CreateFile(Name("locks.dat"), false, false, false);
  auto B = Manager.OpenFile(Name("locks.dat"), false, false, false);
  const int64_t Base = Manager.MaximumLockedFileSize();
  ASSERT_TRUE(A->LockRegion(Base + 10, 10, true));  // bytes 10..19
  struct Case {
    int64_t Offset, Length;
    bool Granted;
  };
  for (const Case& C : {Case{Base + 10, 1, false}, Case{Base + 19, 1, false}, Case{Base + 5, 5, true},
                        Case{Base + 20, 1, true}, Case{Base + 9, 1, false}, Case{Base + 21, 0, false}}) {
    EXPECT_EQ(B->LockRegion(C.Offset, C.Length, true), C.Granted) << C.Offset - Base << "+" << C.Length;
  }
  EXPECT_FALSE(B->LockRegion(Base + 11, 9, false));  // begins no range
  EXPECT_FALSE(B->LockRegion(Base + 10, 3, false));  // the platform needs the exact range
  EXPECT_TRUE(B->LockRegion(Base + 10, 10, false));  // any stream may release it
  EXPECT_TRUE(A->LockRegion(Base + 12, 2, true));
}

TEST_F(OSFileTest, TwoHandlesInOneProcessConflictAsProcessesDo) {
  TVODOSFileManager Second(nullptr);
  const std::u16string File = Name("two.dat");
  auto A = Manager.CreateFile(File, false, false, false);
  auto B = Second.OpenFile(File, false, false, false);
  EXPECT_TRUE(A->LockRegion(1000, 1, true));
  EXPECT_FALSE(B->LockRegion(1000, 1, true));
  EXPECT_FALSE(B->LockRegion(990, 20, true));
  EXPECT_TRUE(B->LockRegion(1001, 1, true));
  EXPECT_TRUE(A->LockRegion(1000, 1, false));
  EXPECT_TRUE(B->LockRegion(1000, 1, true));

  // Sharing modes between the two handles.
  EXPECT_NE(FileError([&] { Second.OpenFile(Name("excl.dat"), false, false, false); }), u"");
  auto Exclusive = Manager.CreateFile(Name("excl.dat"), true, false, false);
  EXPECT_NE(FileError([&] { Second.OpenFile(Name("excl.dat"), false, false, false); })
                .find(u"Cannot open file"),
            std::u16string::npos);
  Exclusive.reset();
  auto Shared1 = Manager.OpenFile(Name("excl.dat"), false, false, false);
  auto Shared2 = Second.OpenFile(Name("excl.dat"), false, false, false);
  EXPECT_NE(FileError([&] { TVODOSFileManager Third(nullptr); Third.OpenFile(Name("excl.dat"), true, false, false); }),
            u"");
  // Another process holds it open: no delete or rename under its feet.
  EXPECT_NE(FileError([&] { TVODOSFileManager Third(nullptr); Third.DeleteFile(Name("excl.dat")); }), u"");
}

TEST_F(OSFileTest, UnlockRunFreesExactlyAWholeRunOfOneByteLocks) {
  TVODOSFileManager Second(nullptr);
  const std::u16string File = Name("run.dat");
  auto A = Manager.CreateFile(File, false, false, false);
  auto B = Second.OpenFile(File, false, false, false);
  for (int64_t Byte : {1000, 1001, 1002, 1003, 1004, 1006}) ASSERT_TRUE(A->LockRegion(Byte, 1, true));
  ASSERT_TRUE(A->LockRegion(1010, 2, true));
  // A gap, a byte never locked or a wider lock refuse the whole run and
  // release nothing.
  EXPECT_FALSE(A->UnlockRun(1000, 7));
  EXPECT_FALSE(A->UnlockRun(999, 2));
  EXPECT_FALSE(A->UnlockRun(1010, 2));
  EXPECT_FALSE(A->UnlockRun(1001, 0));
  for (int64_t Byte : {1000, 1001, 1004, 1006, 1010}) EXPECT_FALSE(B->LockRegion(Byte, 1, true)) << Byte;

  ASSERT_TRUE(A->UnlockRun(1001, 3));
  EXPECT_FALSE(B->LockRegion(1000, 1, true));
  EXPECT_FALSE(B->LockRegion(1004, 1, true));
  for (int64_t Byte : {1001, 1002, 1003}) EXPECT_TRUE(B->LockRegion(Byte, 1, true)) << Byte;
  // What is left of A's list still answers byte by byte.
  EXPECT_TRUE(A->LockRegion(1000, 1, false));
  EXPECT_TRUE(A->UnlockRun(1004, 1));
  EXPECT_TRUE(B->LockRegion(1000, 1, true));
  EXPECT_TRUE(B->LockRegion(1004, 1, true));
  EXPECT_EQ(A->FileObject()->NumLocks(), 2);
}

// Bytes apart go in one release only while this file object lists nothing
// else between them; another descriptor's locks in the span stay held.
TEST_F(OSFileTest, UnlockSpreadFreesBytesApartAndNothingElseInTheirSpan) {
  TVODOSFileManager Second(nullptr);
  const std::u16string File = Name("spread.dat");
  auto A = Manager.CreateFile(File, false, false, false);
  auto A2 = Manager.OpenFile(File, false, false, false);  // the same file object
  auto B = Second.OpenFile(File, false, false, false);
  const int64_t Base = 5000;
  for (int32_t Byte : {1, 4, 9, 12}) ASSERT_TRUE(A->LockRegion(Base + Byte, 1, true));
  ASSERT_TRUE(B->LockRegion(Base + 5, 1, true));
  ASSERT_TRUE(A2->LockRegion(Base + 10, 1, true));
  ASSERT_TRUE(A->LockRegion(Base + 20, 3, true));
  struct Case {
    std::vector<int32_t> Bytes;
    const char* Why;
  };
  for (const Case& C :
       {Case{{1, 4, 9, 12}, "another lock of the file object lies between"}, Case{{1, 9}, "a byte kept lies between"},
        Case{{1, 4, 8}, "a byte not held"}, Case{{12, 20}, "a wider lock"}, Case{{}, "nothing"}}) {
    EXPECT_FALSE(A->UnlockSpread(Base, C.Bytes)) << C.Why;
  }
  for (int32_t Byte : {1, 4, 9, 10, 12}) EXPECT_FALSE(B->LockRegion(Base + Byte, 1, true)) << Byte;

  const std::vector<int32_t> Apart{1, 4, 9};
  ASSERT_TRUE(A->UnlockSpread(Base, Apart));
  for (int32_t Byte : Apart) EXPECT_TRUE(B->LockRegion(Base + Byte, 1, true)) << Byte;
  // B's own byte inside the span is still B's, and the rest still A's.
  EXPECT_FALSE(A->LockRegion(Base + 5, 1, true));
  for (int32_t Byte : {10, 12, 20}) EXPECT_FALSE(B->LockRegion(Base + Byte, 1, true)) << Byte;
  EXPECT_EQ(A->FileObject()->NumLocks(), 3);
  EXPECT_TRUE(A2->LockRegion(Base + 10, 1, false));
  EXPECT_TRUE(A->UnlockSpread(Base, std::vector<int32_t>{12}));
  EXPECT_TRUE(B->LockRegion(Base + 12, 1, true));
}

using qvs_test::ChildProcess;

// The shared head shows what another handle or process writes without a
// read, and is never offered over a file too short to hold it.
TEST_F(OSFileTest, TheSharedHeadShowsWritesOfOthersAndGoesWhenTheFileIsCut) {
  const std::u16string File = Name("rows.dat");
  { auto Made = Manager.CreateFile(File, false, false, false); WriteText(*Made, "abcdefgh"); }
  auto Mine = Manager.OpenFile(File, false, false, false);
  TVODFile& Object = *Mine->FileObject();
  EXPECT_EQ(Object.SharedHead(9), nullptr);  // past the end
  const uint8_t* Head = Object.SharedHead(8);
  ASSERT_NE(Head, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Head), 8), "abcdefgh");
  {
    // Another handle of this process: its own description, as another
    // process has.
    TVODOSFileManager Other(nullptr);
    auto Theirs = Other.OpenFile(File, false, false, false);
    WriteText(*Theirs, "AB");
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Object.SharedHead(8)), 8), "ABcdefgh");
  ChildProcess Child([&] {
    auto* Own = new TVODOSFileManager(nullptr);
    auto Stream = Own->OpenFile(File, false, false, false);
    Stream->SetPosition(7);
    WriteText(*Stream, "H");
    Stream.release();
    return true;
  });
  ASSERT_TRUE(Child.Ready());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Object.SharedHead(8)), 8), "ABcdefgH");
  Child.Finish();
  // Cut below what was asked for, the view goes; grown again, it returns.
  Mine->SetSize(4);
  EXPECT_EQ(Object.SharedHead(8), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Object.SharedHead(4)), 4), "ABcd");
  Mine->SetPosition(4);
  WriteText(*Mine, "wxyz");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Object.SharedHead(8)), 8), "ABcdwxyz");
}

// A view of any range shows what another handle or process writes, keeps
// showing it as the file grows past the mapping, and fault-seam files
// offer none (their reads are counted and failed).
TEST_F(OSFileTest, TheSharedViewShowsWritesOfOthersAsTheFileGrows) {
  const std::u16string File = Name("rows.dat");
  const std::string First(3000, 'a');
  {
    auto Made = Manager.CreateFile(File, false, false, false);
    WriteText(*Made, First);
  }
  auto Mine = Manager.OpenFile(File, false, false, false);
  TVODFile& Object = *Mine->FileObject();
  auto Look = [&](int64_t Offset, int64_t Count) {
    const uint8_t* View = Object.SharedView(Offset, Count);
    return View == nullptr ? std::string("(none)") : std::string(reinterpret_cast<const char*>(View), Count);
  };
  EXPECT_EQ(Look(2990, 10), std::string(10, 'a'));
  {
    TVODOSFileManager Other(nullptr);
    auto Theirs = Other.OpenFile(File, false, false, false);
    Theirs->SetPosition(2995);
    WriteText(*Theirs, "XYZ");
    // Past the first mapping.
    Theirs->SetPosition(2500000);
    WriteText(*Theirs, "far");
  }
  EXPECT_EQ(Look(2990, 10), "aaaaaXYZaa");
  EXPECT_EQ(Look(2500000, 3), "far");
  ChildProcess Child([&] {
    auto* Own = new TVODOSFileManager(nullptr);
    auto Stream = Own->OpenFile(File, false, false, false);
    Stream->SetPosition(2500001);
    WriteText(*Stream, "O");
    Stream.release();
    return true;
  });
  ASSERT_TRUE(Child.Ready());
  EXPECT_EQ(Look(2500000, 3), "fOr");
  Child.Finish();
  EXPECT_EQ(Object.SharedView(-1, 3), nullptr);
  EXPECT_EQ(Object.SharedView(0, 0), nullptr);

  TVODFaultFileManager Faults;
  auto Seamed = Faults.OpenFile(File, false, false, false);
  EXPECT_EQ(Seamed->FileObject()->SharedView(0, 3), nullptr);
}

// Counts the questions for a file's size that reach the platform.
class SizeCountingManager : public TVODOSFileManager {
 public:
  SizeCountingManager() : TVODOSFileManager(nullptr) {}
  int32_t Asked = 0;
  std::unique_ptr<TVODFile> CreateFileObject() override { return std::make_unique<CountingFile>(this); }

 private:
  class CountingFile : public TVODOSFile {
   public:
    explicit CountingFile(SizeCountingManager* Owner) : TVODOSFile(Owner), FOwner(Owner) {}
    int64_t GetFileSize() override {
      ++FOwner->Asked;
      return TVODOSFile::GetFileSize();
    }

   private:
    SizeCountingManager* FOwner;
  };
};

// The size a file was last found or left at by this process stands while
// its head holds the bytes noted with it; another handle's change of the
// head (another process's commit, with a new counter) is seen, and so is
// a change put back with its size.
TEST_F(OSFileTest, AKnownSizeStandsWhileTheHeadIsAsNoted) {
  const std::u16string File = Name("rows.dat");
  const auto OnDisk = [&] { return static_cast<int64_t>(std::filesystem::file_size(Tmp / "rows.dat")); };
  {
    auto Made = Manager.CreateFile(File, false, false, false);
    WriteText(*Made, "head0001" + std::string(92, 'r'));
  }
  SizeCountingManager Counted;
  auto Mine = Counted.OpenFile(File, false, false, false);
  const auto Known = [&](int32_t ExpectedAsks) {
    Counted.Asked = 0;
    const int64_t Size = Mine->KnownSize(8);
    EXPECT_EQ(Counted.Asked, ExpectedAsks);
    return Size;
  };
  const auto WriteAt = [](TVODFileStream& Stream, int64_t Offset, const std::string& Text) {
    Stream.SetPosition(Offset);
    WriteText(Stream, Text);
  };
  EXPECT_EQ(Known(1), 100);
  EXPECT_EQ(Known(0), 100);
  // Our own writes and cuts, the head's too, keep it known.
  WriteAt(*Mine, 0, "head0002");
  WriteAt(*Mine, 150, "grown");
  EXPECT_EQ(Known(0), 155);
  EXPECT_EQ(Known(0), OnDisk());
  Mine->SetSize(120);
  EXPECT_EQ(Known(0), 120);
  {
    // Another handle changes the head and the size: asked again.
    TVODOSFileManager Other(nullptr);
    auto Theirs = Other.OpenFile(File, false, false, false);
    WriteAt(*Theirs, 0, "head0003");
    WriteAt(*Theirs, 300, "more");
  }
  EXPECT_EQ(Known(1), 304);
  {
    // A change put back with its size: the pair stands as it was.
    TVODOSFileManager Other(nullptr);
    auto Theirs = Other.OpenFile(File, false, false, false);
    WriteAt(*Theirs, 0, "head0004");
    WriteAt(*Theirs, 400, "gone");
    WriteAt(*Theirs, 0, "head0003");
    Theirs->SetSize(304);
  }
  EXPECT_EQ(Known(0), 304);
  {
    // Another handle's change, then a head write of ours: what we wrote
    // over is not what we knew, so the size is asked for.
    TVODOSFileManager Other(nullptr);
    auto Theirs = Other.OpenFile(File, false, false, false);
    WriteAt(*Theirs, 0, "head0005");
    WriteAt(*Theirs, 500, "other");
  }
  WriteAt(*Mine, 0, "head0006");
  EXPECT_EQ(Known(1), 505);
  // A file cut below its head, and another head length, are asked for.
  Mine->SetSize(4);
  EXPECT_EQ(Known(1), 4);
  WriteAt(*Mine, 4, "0007tail");
  EXPECT_EQ(Known(1), 12);
  Counted.Asked = 0;
  EXPECT_EQ(Mine->KnownSize(4), 12);
  EXPECT_EQ(Counted.Asked, 1);
  // Closed and opened again, nothing is known.
  Mine.reset();
  Mine = Counted.OpenFile(File, false, false, false);
  EXPECT_EQ(Known(1), 12);
  // Fault-seam files have no view of their head: always asked.
  TVODFaultFileManager Faults;
  auto Seamed = Faults.OpenFile(File, false, false, false);
  EXPECT_EQ(Seamed->KnownSize(8), 12);
}

TEST_F(OSFileTest, TwoProcessesShareOpensAndRowLocks) {
  const std::u16string File = Name("company.lck");
  { auto Made = Manager.CreateFile(File, false, false, false); }

  {
    ChildProcess Child([&] {
      // Manager and stream stay open until the process dies.
      auto* Own = new TVODOSFileManager(nullptr);
      auto Stream = Own->OpenFile(File, false, false, false);
      const bool Locked = Stream->LockRegion(5000, 10, true);
      Stream.release();
      return Locked;
    });
    ASSERT_TRUE(Child.Ready());
    auto Mine = Manager.OpenFile(File, false, false, false);  // shared opens coexist
    EXPECT_FALSE(Mine->LockRegion(5000, 10, true));
    EXPECT_FALSE(Mine->LockRegion(5009, 1, true));
    EXPECT_TRUE(Mine->LockRegion(5010, 1, true));
    EXPECT_NE(FileError([&] { TVODOSFileManager Other(nullptr); Other.OpenFile(File, true, false, false); }), u"");
    Child.Finish();  // the holder dies
    EXPECT_TRUE(Mine->LockRegion(5000, 10, true));
  }

  {
    ChildProcess Child([&] {
      auto* Own = new TVODOSFileManager(nullptr);
      Own->OpenFile(File, true, false, false).release();
      return true;
    });
    ASSERT_TRUE(Child.Ready());
    EXPECT_NE(FileError([&] { Manager.OpenFile(File, false, false, false); }).find(u"Cannot open file"),
              std::u16string::npos);
    Child.Finish();
    auto Mine = Manager.OpenFile(File, true, false, false);
    EXPECT_TRUE(Mine->Exclusive());
  }
}

TEST_F(OSFileTest, ReadOnlyFilesOpenForReadingAndRefuseWrites) {
  { auto Made = Manager.CreateFile(Name("ro.dat"), false, false, false); WriteText(*Made, "fixed"); }
  ::chmod((Tmp / "ro.dat").c_str(), 0444);
  auto A = Manager.OpenFile(Name("ro.dat"), false, false, false);
  auto B = Manager.OpenFile(Name("ro.dat"), false, false, false);
  EXPECT_TRUE(A->MarkedReadOnly());
  EXPECT_TRUE(A->FileObject()->ReadOnly());
  EXPECT_TRUE(A->ReadOnly());
  EXPECT_TRUE(B->ReadOnly());
  EXPECT_EQ(ReadAll(*A), "fixed");
  // A failed write is raised, never reported as bytes written.
  EXPECT_NE(FileError([&] { A->Write("x", 1); }).find(u"Cannot write the file"), std::u16string::npos);
  EXPECT_EQ(A->Position(), 5);
  // Locks still work on a descriptor open for reading.
  EXPECT_TRUE(A->LockRegion(100, 1, true));
  EXPECT_FALSE(B->LockRegion(100, 1, true));
}

TEST_F(OSFileTest, ReadOnlyOpenersInTwoProcessesNeverShareALockedByte) {
  const std::u16string File = Name("shared-ro.dat");
  { auto Made = Manager.CreateFile(File, false, false, false); WriteText(*Made, "fixed"); }
  // Opened for reading by the caller's choice, not by the file's mode.
  auto Mine = Manager.OpenFile(File, false, true, false);
  ASSERT_TRUE(Mine->ReadOnly());
  ASSERT_TRUE(Mine->LockRegion(100, 10, true));
  {
    ChildProcess Child([&] {
      auto* ForReading = new TVODOSFileManager(nullptr);
      auto* ForWriting = new TVODOSFileManager(nullptr);
      auto Reader = ForReading->OpenFile(File, false, true, false);
      auto Writer = ForWriting->OpenFile(File, false, false, false);
      // Neither a reader nor a writer gets a byte the parent holds, while
      // the bytes beside them stay free.
      const bool Refused = !Reader->LockRegion(105, 1, true) && !Reader->LockRegion(95, 10, true) &&
                           !Writer->LockRegion(100, 1, true);
      const bool Beside = Reader->LockRegion(110, 5, true);
      Reader.release();
      Writer.release();
      return Refused && Beside;
    });
    ASSERT_TRUE(Child.Ready());
    // The child's read-only lock is as exclusive as the parent's.
    EXPECT_FALSE(Mine->LockRegion(112, 1, true));
    Child.Finish();
    EXPECT_TRUE(Mine->LockRegion(112, 1, true));
  }
  // A refused lock leaves nothing behind: once free, the bytes lock again.
  EXPECT_TRUE(Mine->LockRegion(100, 10, false));
  TVODOSFileManager Other(nullptr);
  auto Theirs = Other.OpenFile(File, false, true, false);
  EXPECT_TRUE(Theirs->LockRegion(100, 10, true));
  EXPECT_FALSE(Mine->LockRegion(100, 1, true));
}

class ExclusiveAccessManager : public TVODOSFileManager {
 public:
  ExclusiveAccessManager() : TVODOSFileManager(nullptr) {}
  bool GetExclusiveFileAccess() const override { return true; }
};

TEST_F(OSFileTest, ExclusiveAccessKeepsFilesAndTheirLockLists) {
  ExclusiveAccessManager Engine;
  const std::u16string File = Name("solo.dat");
  {
    auto A = Engine.CreateFile(File, false, false, false);
    auto B = Engine.OpenFile(File, false, false, false);  // shared within the engine
    EXPECT_TRUE(A->LockRegion(10, 1, true));
    EXPECT_FALSE(B->LockRegion(10, 1, true));
    // No other opener gets in while the engine has it open.
    EXPECT_NE(FileError([&] { Manager.OpenFile(File, false, false, false); }), u"");
  }
  // The file object and its lock list outlive the last stream; the handle
  // does not.
  ASSERT_EQ(Engine.NumFiles(), 1);
  EXPECT_EQ(Engine.Files(0)->NumLocks(), 1);
  { auto Other = Manager.OpenFile(File, false, false, false); }
  auto Again = Engine.OpenFile(File, false, false, false);
  EXPECT_FALSE(Again->LockRegion(10, 1, true));
  EXPECT_TRUE(Again->LockRegion(10, 1, false));
}

TEST_F(OSFileTest, TimeStampsOfOpenFiles) {
  auto Stream = Manager.CreateFile(Name("stamp.dat"), false, false, false);
  WriteText(*Stream, "x");
  // Engine time stamps: milliseconds from day 1 (0001-01-01); any file
  // written now lies well past year 2000.
  const int64_t Year2000 = int64_t{730120} * 86400000;
  EXPECT_GT(Stream->Modified(), Year2000);
  EXPECT_GT(Stream->Created(), Year2000);
  EXPECT_GT(Manager.FileCreation(Name("stamp.dat"), false), Year2000);
}

TEST_F(OSFileTest, TemporaryFilesGoWithTheirLastStream) {
  const std::u16string File = Name("work.tmp");
  auto A = Manager.CreateFile(File, false, true, false);
  auto B = Manager.OpenFile(File, false, false, false);
  WriteText(*A, "scratch");
  A.reset();
  EXPECT_TRUE(Manager.FileExists(File, false));
  B.reset();
  EXPECT_FALSE(Manager.FileExists(File, false));
  EXPECT_EQ(Manager.NumFiles(), 0);
}

class FailingStreamManager : public TVODOSFileManager {
 public:
  FailingStreamManager() : TVODOSFileManager(nullptr) {}
  bool Fail = true;
  std::unique_ptr<TVODFileStream> CreateFileStream(TVODFile* FileToUse) override {
    if (Fail) throw Exception(u"no stream");
    return TVODOSFileManager::CreateFileStream(FileToUse);
  }
};

TEST_F(OSFileTest, AFailedStreamUndoesTheUseOfItsFile) {
  FailingStreamManager Failing;
  const std::u16string File = Name("undo.dat");
  { auto Made = Manager.CreateFile(File, false, false, false); }
  EXPECT_THROW(Failing.OpenFile(File, true, false, false), Exception);
  EXPECT_EQ(Failing.NumFiles(), 0);
  // The handle went too: another exclusive opener gets in.
  auto Again = Manager.OpenFile(File, true, false, false);
  EXPECT_EQ(Again->FileObject()->UseCount(), 1);
}

TEST_F(OSFileTest, FolderQueries) {
  const std::u16string Deep = Name("a/b/c/");
  EXPECT_TRUE(Manager.CreatePath(Deep));
  EXPECT_TRUE(Manager.PathExists(Name("a/b/c")));
  EXPECT_TRUE(Manager.CreatePath(Name("a/b")));
  EXPECT_TRUE(Manager.FileExists(Name("a"), false));
  EXPECT_EQ(Manager.FileSize(Name("a"), false), 0);
  { auto F = Manager.CreateFile(Name("a/One.VODTbl"), false, false, false); WriteText(*F, "123"); }
  { auto F = Manager.CreateFile(Name("a/two.vodtbl"), false, false, false); }
  { auto F = Manager.CreateFile(Name("a/three.idx"), false, false, false); }
  EXPECT_EQ(Manager.FileSize(Name("A/ONE.vodtbl"), false), 3);
  EXPECT_GT(Manager.FileModification(Name("a/One.VODTbl"), false), 0);
  EXPECT_EQ(Manager.FileModification(Name("a/b"), false), 0);

  TVODStringsList Names;
  Manager.GetFileNames(Name("a/*.VODTBL"), false, Names);
  std::vector<std::u16string> Found;
  Names.AssignTo(Found);
  std::sort(Found.begin(), Found.end());
  EXPECT_EQ(Found, (std::vector<std::u16string>{u"One", u"two"}));

  EXPECT_FALSE(Manager.DeletePath(Name("a/b")));  // not empty
  EXPECT_TRUE(Manager.DeletePath(Name("a/b/c/")));
  EXPECT_FALSE(Manager.PathExists(Name("a/b/c")));
}

TEST_F(OSFileTest, AFolderListingFindsWhatTheMaskMatches) {
  // Names near a mask's plain start: other case, shorter, longer, other
  // letters, and units beyond ASCII (which may match a letter without
  // regard to case, so they are always compared whole).
  const std::u16string Files[] = {u"Session1.VODJnl", u"session2.vodjnl", u"SESSION3.VODJNL", u"Sess",
                                  u"Session",         u"Sessions.VODJnl", u"xSession1.VODJnl", u"S\u00e9ssion4.VODJnl",
                                  u"\u017Fession5.VODJnl", u"Session6.VODJnl.Bad", u"VODDatabase1.VODJnl",
                                  u"vODdATABASE2.vodJNL", u"Alter1.VODAlt", u"Se.ssion7.VODJnl"};
  ASSERT_TRUE(Manager.CreatePath(Name("j/")));
  for (const std::u16string& File : Files) Manager.CreateFile(Name("j/") + File, false, false, false);
  for (const std::u16string Mask : {u"Session*.VODJnl", u"VODDatabase*.VODJnl", u"*.VODJnl", u"Alter*.VODAlt",
                                    u"Session", u"SESSION1.vodjnl", u"Se.*", u"\u017Fession*"}) {
    std::vector<std::u16string> Expected;
    for (const std::u16string& File : Files)
      if (MatchWildcards(File, Mask, 0, false)) Expected.push_back(File);
    TVODStringsList Names;
    Manager.GetFileNames(Name("j/") + Mask, true, Names);
    std::vector<std::u16string> Found;
    Names.AssignTo(Found);
    std::sort(Found.begin(), Found.end());
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Found, Expected) << ToUtf8(Mask);
    EXPECT_FALSE(Found.empty()) << ToUtf8(Mask);
    // The folder named in another case is found as on disk.
    TVODStringsList OtherCase;
    Manager.GetFileNames(Name("J/") + Mask, true, OtherCase);
    std::vector<std::u16string> Again;
    OtherCase.AssignTo(Again);
    std::sort(Again.begin(), Again.end());
    EXPECT_EQ(Again, Expected) << ToUtf8(Mask);
  }
  TVODStringsList None;
  Manager.GetFileNames(Name("nowhere/") + u"*.VODJnl", true, None);
  EXPECT_EQ(None.Count(), 0);
}

TEST(PathHelpers, ExtensionsLookOnlyAtTheLastComponent) {
  EXPECT_EQ(GetFileExtension(u"/data/shop.v2/table"), u"");
  EXPECT_EQ(GetFileExtension(u"/data/table.VODTbl"), u".VODTbl");
  EXPECT_EQ(RemoveFileExtension(u"/data/shop.v2/table", u""), u"/data/shop.v2/table");
  EXPECT_EQ(RemoveFileExtension(u"/data/t.VODTbl", u".vodtbl"), u"/data/t");
  EXPECT_EQ(RemoveFileExtension(u"/data/t.VODTbl", u".idx"), u"/data/t.VODTbl");
  EXPECT_EQ(ReplaceFileExtension(u"/d.x/t", u".new"), u"/d.x/t");
  EXPECT_EQ(ChangeFileExtension(u" t.VODTbl ", u".vodtbl", u".bak"), u"t.bak");
  EXPECT_EQ(ChangeFileExtension(u"t.VODTbl", u"", u".bak"), u"t.VODTbl.bak");
  EXPECT_EQ(AddTrailingBackslash(u""), u"");
  EXPECT_EQ(AddTrailingBackslash(u"/data"), u"/data/");
  EXPECT_EQ(AddTrailingBackslash(u"/data/"), u"/data/");
  EXPECT_EQ(AddTrailingBackslash(u" /data\r\n"), u"/data/");
  EXPECT_EQ(AddTrailingBackslash(u"/da ta"), u"/da ta/");
  EXPECT_EQ(RemoveTrailingBackslash(u"/data/"), u"/data");
  EXPECT_EQ(GetFileDirectory(u"/data/t.x"), u"/data");
  EXPECT_EQ(GetFileBaseName(u"/data/t.x"), u"t.x");
  EXPECT_EQ(GetFileBaseName(u"t.x"), u"t.x");
  EXPECT_FALSE(IsRelativePath(u"/data"));
  EXPECT_TRUE(IsRelativePath(u"data/x"));
}

}  // namespace
