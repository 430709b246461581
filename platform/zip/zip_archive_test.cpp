/*
 * Tests the writing, reading and refusing of zip archives on real files in a temporary folder. The
 * fixture lays out three source files and a target folder; a test archives them with
 * WriteZipArchive or builds an odd archive through libzip, may damage its bytes, then runs
 * TZipReader and compares the failure kind and what is left in the folders. FailureOf turns a
 * thrown EZipError into a value, and TRecorder collects the progress events. Faults of the file
 * system are put in through TZipFilesScope, which swaps process-wide operations and so has to end
 * before the next plain step.
 */
#include "platform/zip/zip_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/zip/zip_test_support.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so comparing contents cannot tell a
// missing file from an empty one. For empty.VODBlb it is the Listing check that shows the file
// exists.
std::string ReadFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// The stream is a temporary that ends with the statement, so the bytes are flushed and the file
// closed before the next line reads it. An existing file is cut to nothing first.
void WriteFile(const fs::path& Path, const std::string& Bytes) { std::ofstream(Path, std::ios::binary) << Bytes; }

// The standard fixes the output of mt19937 for a seed, so each run gets the same bytes. They
// hardly deflate, which keeps the stored entry near its full size and leaves room to flip a byte
// deep inside it.
std::string RandomBytes(size_t Size, unsigned Seed) {
  std::mt19937 Random(Seed);
  std::string Bytes(Size, '\0');
  for (char& C : Bytes) C = static_cast<char>(Random());
  return Bytes;
}

std::vector<std::string> Listing(const fs::path& Folder) {
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(Folder)) Names.push_back(E.path().filename().string());
  // Directory iteration has no set order; sorting lets a test compare with a fixed list. Folders
  // and stray temporary files are listed too, so a leftover shows up as an extra name.
  std::sort(Names.begin(), Names.end());
  return Names;
}

// Only EZipError is caught; another exception escapes and fails the test by itself. Work that does
// not throw is recorded as a failure, so the Io returned then cannot make a case that expects Io
// pass.
TZipFailure FailureOf(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const EZipError& E) {
    return E.Kind();
  }
  ADD_FAILURE() << "no failure";
  return TZipFailure::Io;
}

// An archive written entry by entry with libzip itself, so that a test can
// make what our writer never would.
struct TRawEntry {
  TRawEntry(std::string N, std::string D, uint16_t E = ZIP_EM_NONE, std::string P = {}, uint32_t M = 0)
      : Name(std::move(N)), Data(std::move(D)), Encryption(E), Password(std::move(P)), UnixMode(M) {}
  std::string Name;
  std::string Data;
  uint16_t Encryption;
  std::string Password;
  // File type and permission bits as in st_mode, for example S_IFLNK | 0777 for a link.
  uint32_t UnixMode;  // 0: libzip's default attributes
};

// Returns void because the ASSERT macros leave by a plain return. They end this function only, not
// the test that called it.
void WriteRaw(const fs::path& Path, const std::vector<TRawEntry>& Entries) {
  int Error = 0;
  // ZIP_TRUNCATE drops the entries of an archive already at Path, which matters where many cases
  // reuse one path.
  zip_t* Zip = zip_open(Path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &Error);
  ASSERT_NE(Zip, nullptr);
  for (const TRawEntry& E : Entries) {
    // The last argument 0 leaves the buffer with the caller. Libzip reads it only in zip_close, so
    // Entries must stay alive and unchanged until then.
    zip_source_t* Source = zip_source_buffer(Zip, E.Data.data(), E.Data.size(), 0);
    const zip_int64_t Index = zip_file_add(Zip, E.Name.c_str(), Source, 0);
    ASSERT_GE(Index, 0) << zip_strerror(Zip);
    // Stored without deflate, so a flipped byte damages the content itself and ends in a checksum
    // or authentication failure, not in a stream that does not inflate.
    zip_set_file_compression(Zip, Index, ZIP_CM_STORE, 0);
    if (E.Encryption != ZIP_EM_NONE) {
      ASSERT_EQ(zip_file_set_encryption(Zip, Index, E.Encryption, E.Password.c_str()), 0);
    }
    // The upper 16 bits of the external attributes hold the Unix mode: S_IFLNK | 0777 is 0xA1FF
    // and becomes 0xA1FF0000.
    if (E.UnixMode != 0) zip_file_set_external_attributes(Zip, Index, 0, ZIP_OPSYS_UNIX, E.UnixMode << 16);
  }
  ASSERT_EQ(zip_close(Zip), 0);
}

// The first entry's data begins after its local header.
size_t FirstDataOffset(const std::string& Archive) {
  // Zip numbers are little-endian. The cast to unsigned char keeps a byte of 0x80 or more from
  // being sign-extended over the higher bits.
  auto U16 = [&](size_t At) {
    return static_cast<size_t>(static_cast<unsigned char>(Archive[At])) |
           static_cast<size_t>(static_cast<unsigned char>(Archive[At + 1])) << 8;
  };
  // The fixed part of a local header is 30 bytes, with the name length at 26 and the extra field
  // length at 28. An 8-byte name without an extra field gives 38.
  return 30 + U16(26) + U16(28);
}

struct TRecorder {
  std::vector<std::string> Started;
  std::vector<int> FilePercents;
  std::vector<int> TotalPercents;
  // The callbacks hold this, so the recorder must outlive the call they are passed to and must not
  // be moved meanwhile.
  TZipEvents Events() {
    TZipEvents E;
    E.OnStartFile = [this](const std::string& N) { Started.push_back(N); };
    E.OnFilePercent = [this](int P) { FilePercents.push_back(P); };
    E.OnTotalPercent = [this](int P) { TotalPercents.push_back(P); };
    return E;
  }
};

class ZipArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Source);
    fs::create_directories(Target);
    // The order is deliberately not alphabetical, so an archive that sorted its entries would be
    // noticed. The sizes cover data that does not compress, data that compresses to almost
    // nothing, and no data.
    Files = {{"b.VODTbl", RandomBytes(300 << 10, 1)}, {"a.VODIdx", std::string(1 << 20, '\0')}, {"empty.VODBlb", ""}};
    for (const auto& [Name, Bytes] : Files) WriteFile(Source / Name, Bytes);
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> P;
    for (const auto& F : Files) P.push_back((Source / F.first).string());
    return P;
  }

  // Declared first because the paths below are initialized from it, in order of declaration.
  qvs_test::TempFolder Tmp;
  fs::path Source = Tmp / "source";
  fs::path Target = Tmp / "target";
  fs::path Archive = Tmp / "krv4bak.zip";
  std::vector<std::pair<std::string, std::string>> Files;
};

TEST_F(ZipArchive, WritesAndReadsBackEachEncryptionInFileOrderWithProgress) {
  struct Case {
    const char* Password;
    TZipEncryption Encryption;
    uint16_t Method;
  } const Cases[] = {
      {"TURNIP", TZipEncryption::Aes256, ZIP_EM_AES_256},
      {"TURNIP", TZipEncryption::Traditional, ZIP_EM_TRAD_PKWARE},
      {"", TZipEncryption::Aes256, ZIP_EM_NONE},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(static_cast<int>(C.Method));
    // Clears the last round's files, so that the comparison below cannot pass on them. The archive
    // stays, so the second and third rounds also replace an existing one.
    fs::remove_all(Target);
    fs::create_directories(Target);
    TRecorder Wrote;
    WriteZipArchive(Archive.string(), Paths(), {C.Password, C.Encryption, 6}, Wrote.Events());
    EXPECT_EQ(Wrote.Started, (std::vector<std::string>{"b.VODTbl", "a.VODIdx", "empty.VODBlb"}));
    EXPECT_EQ(Wrote.TotalPercents.back(), 100);
    EXPECT_EQ(Wrote.FilePercents.back(), 100);
    EXPECT_TRUE(std::is_sorted(Wrote.TotalPercents.begin(), Wrote.TotalPercents.end()));
    // A temporary archive left beside the finished one would appear here.
    EXPECT_EQ(Listing(Tmp.path()), (std::vector<std::string>{"krv4bak.zip", "source", "target"}));

    TZipReader Reader(Archive.string());
    ASSERT_EQ(Reader.Entries().size(), 3u);
    for (const TZipEntry& E : Reader.Entries()) {
      EXPECT_EQ(E.EncryptionMethod, C.Method) << E.Name;
      EXPECT_EQ(E.CompressionMethod, ZIP_CM_DEFLATE) << E.Name;
    }
    // The zeros deflate to almost nothing, which the ratio bound allows.
    EXPECT_LT(Reader.Entries()[1].CompressedSize, 4096u);
    Reader.SetPassword(C.Password);
    TRecorder Read;
    Reader.ExtractAll(Target.string(), Read.Events());
    EXPECT_EQ(Read.Started, Wrote.Started);
    EXPECT_EQ(Read.TotalPercents.back(), 100);
    for (const auto& [Name, Bytes] : Files) EXPECT_EQ(ReadFile(Target / Name), Bytes) << Name;
    EXPECT_EQ(Listing(Target), (std::vector<std::string>{"a.VODIdx", "b.VODTbl", "empty.VODBlb"}));
  }
}

// An archive of that name is replaced whole, never updated: after a
// failed write it is still the old one, and nothing else is left behind.
TEST_F(ZipArchive, ANewArchiveReplacesTheOldOneOnlyWhenComplete) {
  // One old entry shares a name with a new file and one does not. If the writer updated in place,
  // other.VODTbl would still be among the names at the end.
  WriteRaw(Archive, {{"other.VODTbl", "another company"}, {"b.VODTbl", "old"}});
  const std::string Old = ReadFile(Archive);

  struct FailingRead : TZipFiles {
    int Left = 3;
    ssize_t Read(int Fd, void* Data, size_t Size) override {
      // The count goes 3, 2, 1, 0, so two reads pass and the third fails. Later reads pass again,
      // as the count is then below zero.
      if (--Left == 0) {
        errno = EIO;
        return -1;
      }
      return TZipFiles::Read(Fd, Data, Size);
    }
  } Faults;
  {
    // The inner block ends the scope before the cancelled and the successful write below, which
    // need the plain operations.
    TZipFilesScope Scope(Faults);
    try {
      WriteZipArchive(Archive.string(), Paths(), {"TURNIP"});
      ADD_FAILURE() << "the write went through";
    } catch (const EZipError& E) {
      EXPECT_EQ(E.Kind(), TZipFailure::Io);
      EXPECT_NE(E.File().find("source/"), std::string::npos) << E.File();
    }
  }
  EXPECT_EQ(ReadFile(Archive), Old);
  EXPECT_EQ(Listing(Tmp.path()), (std::vector<std::string>{"krv4bak.zip", "source", "target"}));

  bool Stop = false;
  TZipEvents Cancel;
  // Turns true when the second file starts, so the work is cancelled after b.VODTbl has already
  // been handled.
  Cancel.OnStartFile = [&](const std::string& Name) { Stop = Name == "a.VODIdx"; };
  Cancel.Cancel = [&] { return Stop; };
  EXPECT_EQ(FailureOf([&] { WriteZipArchive(Archive.string(), Paths(), {"TURNIP"}, Cancel); }), TZipFailure::Cancelled);
  EXPECT_EQ(ReadFile(Archive), Old);

  WriteZipArchive(Archive.string(), Paths(), {"TURNIP"});
  TZipReader Reader(Archive.string());
  std::vector<std::string> Names;
  for (const TZipEntry& E : Reader.Entries()) Names.push_back(E.Name);
  EXPECT_EQ(Names, (std::vector<std::string>{"b.VODTbl", "a.VODIdx", "empty.VODBlb"}));
}

TEST_F(ZipArchive, TheWriterRefusesWhatCannotBeOneEntryEach) {
  fs::create_directories(Source / "sub");
  // Lies in another folder and differs from b.VODTbl in letter case only. Entries are stored
  // without their folder, so the two would collide.
  WriteFile(Source / "sub" / "B.VODTBL", "x");
  EXPECT_EQ(
      FailureOf([&] {
        WriteZipArchive(Archive.string(), {(Source / "b.VODTbl").string(), (Source / "sub/B.VODTBL").string()}, {});
      }),
      TZipFailure::UnsafeEntry);
  EXPECT_EQ(FailureOf([&] { WriteZipArchive(Archive.string(), {(Source / "missing").string()}, {}); }),
            TZipFailure::Io);
  EXPECT_EQ(FailureOf([&] { WriteZipArchive(Archive.string(), {}, {}); }), TZipFailure::Io);
  EXPECT_FALSE(fs::exists(Archive));
}

TEST_F(ZipArchive, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
  const std::string Pattern(1000, 'k');
  const auto Flipped = [&](std::vector<TRawEntry> Entries, size_t Past) {
    // The entries and the offset are captured by copy, because the parameters are gone by the time
    // a case calls Make.
    return [Entries, Past, this] {
      WriteRaw(Archive, Entries);
      std::string Bytes = ReadFile(Archive);
      // At 100 the flip is past the 18 bytes of salt and password check that open an AES-256 entry
      // and the 12-byte header of a traditional one. The password is still accepted and the data
      // fails its check.
      Bytes[FirstDataOffset(Bytes) + Past] ^= 0x5a;
      WriteFile(Archive, Bytes);
    };
  };
  struct Case {
    const char* What;
    std::function<void()> Make;
    TZipFailure Expected;
    TZipReadLimits Limits = {};
  };
  // clang-format off
  const Case Cases[] = {
      {"parent", [&] { WriteRaw(Archive, {{"a.VODTbl", "a"}, {"../x", "x"}}); }, TZipFailure::UnsafeEntry},
      {"absolute", [&] { WriteRaw(Archive, {{"/tmp/x", "x"}}); }, TZipFailure::UnsafeEntry},
      {"folder part", [&] { WriteRaw(Archive, {{"sub/x.VODTbl", "x"}}); }, TZipFailure::UnsafeEntry},
      {"back slash", [&] { WriteRaw(Archive, {{"..\\x", "x"}}); }, TZipFailure::UnsafeEntry},
      {"folder", [&] { WriteRaw(Archive, {{"sub/", ""}}); }, TZipFailure::UnsafeEntry},
      {"link", [&] { WriteRaw(Archive, {{"a.VODTbl", "/etc/passwd", ZIP_EM_NONE, "", S_IFLNK | 0777}}); },
       TZipFailure::UnsafeEntry},
      {"twice", [&] { WriteRaw(Archive, {{"a.VODTbl", "1"}, {"A.vodtbl", "2"}}); }, TZipFailure::UnsafeEntry},
      {"wrong password", [&] { WriteRaw(Archive, {{"a.VODTbl", Pattern, ZIP_EM_AES_256, "OTHER"}}); },
       TZipFailure::WrongPassword},
      {"wrong traditional password", [&] { WriteRaw(Archive, {{"a.VODTbl", Pattern, ZIP_EM_TRAD_PKWARE, "OTHER"}}); },
       TZipFailure::WrongPassword},
      {"bad crc", Flipped({{"a.VODTbl", Pattern}}, 100), TZipFailure::BadCrc},
      {"bad aes code", Flipped({{"a.VODTbl", Pattern, ZIP_EM_AES_256, "TURNIP"}}, 100), TZipFailure::BadCrc},
      {"bad traditional crc", Flipped({{"a.VODTbl", Pattern, ZIP_EM_TRAD_PKWARE, "TURNIP"}}, 100),
       TZipFailure::BadCrc},
      {"truncated",
       [&] {
         WriteRaw(Archive, {{"a.VODTbl", Pattern}, {"b.VODTbl", Pattern}});
         const std::string Bytes = ReadFile(Archive);
         // The end record takes 22 bytes when there is no archive comment, so cutting 30 removes
         // it and the last 8 bytes of the directory.
         WriteFile(Archive, Bytes.substr(0, Bytes.size() - 30));
       },
       TZipFailure::Damaged},
      {"no zip", [&] { WriteFile(Archive, "just some text\n"); }, TZipFailure::Damaged},
      {"10 GB declared", [&] { WriteFile(Archive, zip_test::LyingArchive("big.VODTbl", uint64_t{10} << 30)); },
       TZipFailure::TooLarge},
      {"too many entries", [&] { WriteRaw(Archive, {{"a", "1"}, {"b", "2"}, {"c", "3"}}); }, TZipFailure::TooLarge,
       TZipReadLimits{.MaxEntries = 2}},
      {"no room", [&] { WriteRaw(Archive, {{"a", "1"}}); }, TZipFailure::NoSpace,
       TZipReadLimits{.ReserveBytes = uint64_t{1} << 62}},
      {"missing", [&] { fs::remove(Archive); }, TZipFailure::NotFound},
  };
  // clang-format on
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    C.Make();
    // The reader is made inside the call because a missing or damaged archive already throws from
    // the constructor, while the other refusals come from ExtractAll.
    const TZipFailure Got = FailureOf([&] {
      TZipReader Reader(Archive.string());
      Reader.SetPassword("TURNIP");
      Reader.ExtractAll(Target.string(), {}, C.Limits);
    });
    EXPECT_EQ(static_cast<int>(Got), static_cast<int>(C.Expected));
    // Target is not cleared between cases, so a file left by one case would fail the following
    // ones as well.
    EXPECT_TRUE(Listing(Target).empty());
    // This is where "../x" would land when joined to Target.
    EXPECT_FALSE(fs::exists(Tmp / "x"));
  }
}

// Damage found in what our own writer made: an AES entry deflated, whose
// stream ends before its authentication code; a cut in the data.
TEST_F(ZipArchive, DamageInDeflatedEntriesIsFound) {
  struct Case {
    const char* What;
    TZipEncryption Encryption;
    // Takes the archive's bytes and returns a damaged copy. Three bytes from the end lies within
    // the 10-byte AES authentication code; 300 is well inside the encrypted data; 20 is 8 bytes
    // past the traditional header, in the deflate stream.
    std::function<std::string(const std::string&)> Damage;
    TZipFailure Expected;
  } const Cases[] = {
      {"aes code", TZipEncryption::Aes256,
       [](const std::string& A) { return zip_test::FlippedFromEnd(A, "b.VODTbl", 3); }, TZipFailure::BadCrc},
      {"aes data", TZipEncryption::Aes256, [](const std::string& A) { return zip_test::Flipped(A, "b.VODTbl", 300); },
       TZipFailure::BadCrc},
      {"traditional data", TZipEncryption::Traditional,
       [](const std::string& A) { return zip_test::Flipped(A, "a.VODIdx", 20); }, TZipFailure::Damaged},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    WriteZipArchive(Archive.string(), Paths(), {"TURNIP", C.Encryption});
    WriteFile(Archive, C.Damage(ReadFile(Archive)));
    EXPECT_EQ(static_cast<int>(FailureOf([&] {
                TZipReader Reader(Archive.string());
                Reader.SetPassword("TURNIP");
                Reader.ExtractAll(Target.string());
              })),
              static_cast<int>(C.Expected));
    // Damage in b.VODTbl, the first entry, leaves the folder empty; damage in a.VODIdx, the
    // second, leaves the finished b.VODTbl.
    EXPECT_TRUE(Listing(Target).empty() || Listing(Target) == std::vector<std::string>{"b.VODTbl"});
  }
}

// A write the file system refuses stops the extraction with the entry it
// was writing removed; what came before it stays.
TEST_F(ZipArchive, ARefusedWriteStopsWithoutAHalfFile) {
  WriteZipArchive(Archive.string(), Paths(), {"TURNIP"});
  // The first file takes two writes of the extraction's buffer.
  struct FailingWrite : TZipFiles {
    // Counts across files: 3 to 2 and 2 to 1 let b.VODTbl through, and 1 to 0 refuses the first
    // write of a.VODIdx.
    int Left = 3;
    ssize_t Write(int Fd, const void* Data, size_t Size) override {
      if (--Left == 0) {
        errno = ENOSPC;
        return -1;
      }
      return TZipFiles::Write(Fd, Data, Size);
    }
  } Faults;
  // Declared after Faults and so destroyed before it, which puts the previous operations back
  // while Faults still exists.
  TZipFilesScope Scope(Faults);
  TZipReader Reader(Archive.string());
  Reader.SetPassword("TURNIP");
  try {
    Reader.ExtractAll(Target.string());
    ADD_FAILURE() << "the extraction went through";
  } catch (const EZipError& E) {
    // ENOSPC is told apart from other write errors, which are Io.
    EXPECT_EQ(E.Kind(), TZipFailure::NoSpace);
    EXPECT_EQ(E.File(), "a.VODIdx");
  }
  // The missing empty.VODBlb shows that the extraction did not go on to the next entry.
  EXPECT_EQ(Listing(Target), std::vector<std::string>{"b.VODTbl"});
}

TEST(ZipNames, OnlyPlainFileNamesPass) {
  // Dots are refused only when they are the whole name, so "..a" and "a.." pass.
  for (const char* Good : {"VODConfig.VODCfg", "a", "stock jnl.VODTbl", "..a", "a.."})
    EXPECT_TRUE(IsPlainFileName(Good)) << Good;
  // The back slash and the colon are refused although a Unix file system allows them in a name.
  for (const char* Bad : {"", ".", "..", "../a", "a/b", "/a", "a\\b", "C:a", "a\nb"})
    EXPECT_FALSE(IsPlainFileName(Bad)) << Bad;
}

}  // namespace
