#include "engine/storage/journal.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/catalog/lock_layout.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/scope_guard.h"
#include "engine/foundation/stream.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/lock_manager.h"
#include "engine/storage/table_file.h"
#include "platform/rtl/text.h"

namespace {

constexpr uint32_t kHeaderMagic = 0x31474A56;  // "VJG1"
constexpr uint16_t kVersion = 1;
// Marks the first header of a group: nothing was written to a table file
// under it before its sync returned, so records that do not check behind
// it are a sync cut short, not damage.
constexpr uint32_t kFirstHeader = 0x46474A56;  // "VJGF"
constexpr int64_t kHeaderSize = 40;
constexpr uint8_t kFileRecord = 1;
constexpr uint8_t kBytesRecord = 2;
// Originals are copied in slices of this size, so a large cut needs no
// large buffer; a record holding more is not one of ours.
constexpr int64_t kSliceSize = 1048576;
// A file's list of saved ranges longer than this is not kept for the next
// group: a large batch's room is given back.
constexpr size_t kKeptSavedRanges = 4096;
// Longer names than any table's file name are not ours either.
constexpr size_t kMaxNameUnits = 1024;
const std::vector<std::u16string> kTableExtensions = {u".VODTbl", u".VODIdx", u".VODBlb", u".VODPbl"};

template <class Bytes>
void PutU16(Bytes& Out, uint16_t V) {
  Out.push_back(static_cast<uint8_t>(V));
  Out.push_back(static_cast<uint8_t>(V >> 8));
}
template <class Bytes>
void PutU32(Bytes& Out, uint32_t V) {
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<uint8_t>(V >> (8 * i)));
}
template <class Bytes>
void PutI64(Bytes& Out, int64_t V) {
  for (int i = 0; i < 8; ++i) Out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(V) >> (8 * i)));
}
uint64_t GetLE(const uint8_t* P, int Bytes) {
  uint64_t V = 0;
  for (int i = 0; i < Bytes; ++i) V |= static_cast<uint64_t>(P[i]) << (8 * i);
  return V;
}

class TStreamLock {
 public:
  explicit TStreamLock(TVODFileStream& Stream) : FStream(Stream) { FStream.LockStream(); }
  ~TStreamLock() { FStream.UnlockStream(); }
  TStreamLock(const TStreamLock&) = delete;
  TStreamLock& operator=(const TStreamLock&) = delete;

 private:
  TVODFileStream& FStream;
};

[[noreturn]] void RaiseFileError(const std::u16string& Text) {
  throw EVODException(vod_error::FileManager, FormatEngineText(u"File manager error (%s)", {Text}));
}

// Reads Count bytes at Offset; fewer is a failure.
void ReadAt(TVODFileStream& Stream, int64_t Offset, void* Out, int64_t Count, const std::u16string& Name) {
  TStreamLock Lock(Stream);
  Stream.SetPosition(Offset);
  int64_t Done = 0;
  while (Done < Count) {
    const int32_t Part = static_cast<int32_t>(std::min<int64_t>(Count - Done, kSliceSize));
    const int32_t Got = Stream.Read(static_cast<uint8_t*>(Out) + Done, Part);
    if (Got <= 0) RaiseFileError(u"Cannot read " + Name);
    Done += Got;
  }
}

void WriteAt(TVODFileStream& Stream, int64_t Offset, const void* Data, int64_t Count) {
  TStreamLock Lock(Stream);
  Stream.SetPosition(Offset);
  Stream.Write(Data, static_cast<int32_t>(Count));
}

// The folder a journal lies in, by name: what its groups are tied to.
uint32_t DatabaseTie(const std::u16string& Folder) {
  const std::u16string Name = UpperCase(GetFileBaseName(RemoveTrailingBackslash(Folder)));
  return UpdateCRC32(kCRC32Start, Name.data(), Name.size() * sizeof(char16_t));
}

// The slot of "Session" + digits + ".VODJnl"; 0 for any other name.
int32_t JournalSlot(const std::u16string& Name) {
  static constexpr std::u16string_view Prefix = u"Session";
  static constexpr std::u16string_view Suffix = u".VODJnl";
  if (Name.size() <= Prefix.size() + Suffix.size()) return 0;
  if (!SameTextIgnoreCase(std::u16string_view(Name).substr(0, Prefix.size()), Prefix) ||
      !SameTextIgnoreCase(std::u16string_view(Name).substr(Name.size() - Suffix.size()), Suffix))
    return 0;
  int64_t Slot = 0;
  for (size_t p = Prefix.size(); p < Name.size() - Suffix.size(); ++p) {
    if (Name[p] < u'0' || Name[p] > u'9' || Slot > vod_lock_layout::kMaxSessionSlots) return 0;
    Slot = Slot * 10 + (Name[p] - u'0');
  }
  return vod_lock_layout::ValidLockSlot(static_cast<int32_t>(Slot), vod_lock_layout::kMaxSessionSlots)
             ? static_cast<int32_t>(Slot)
             : 0;
}

// ------------------------------------------------------------ reading groups

// The records of a group, from memory or from a journal file.
class TRecordReader {
 public:
  virtual ~TRecordReader() = default;
  // False when fewer than Count bytes are left.
  virtual bool Read(void* Out, int64_t Count) = 0;
  int64_t Left() const { return FLeft; }

 protected:
  int64_t FLeft = 0;
};

class TMemoryReader : public TRecordReader {
 public:
  TMemoryReader(const uint8_t* Data, int64_t Count) : FData(Data) { FLeft = Count; }
  bool Read(void* Out, int64_t Count) override {
    if (Count > FLeft) return false;
    std::memcpy(Out, FData, static_cast<size_t>(Count));
    FData += Count;
    FLeft -= Count;
    return true;
  }

 private:
  const uint8_t* FData;
};

class TFileReader : public TRecordReader {
 public:
  TFileReader(TVODFileStream& Stream, const std::u16string& Name, int64_t Start, int64_t Count)
      : FStream(Stream), FName(Name), FPosition(Start) {
    FLeft = Count;
  }
  bool Read(void* Out, int64_t Count) override {
    if (Count > FLeft) return false;
    ReadAt(FStream, FPosition, Out, Count, FName);
    FPosition += Count;
    FLeft -= Count;
    return true;
  }

 private:
  TVODFileStream& FStream;
  std::u16string FName;
  int64_t FPosition;
};

struct TFileEntry {
  std::u16string Name;
  int64_t Size = 0;
};

struct TBytesEntry {
  uint16_t File = 0;
  int64_t Offset = 0;
  int64_t Count = 0;
};

// Walks Count records: OnFile for each named file, OnBytes for each range
// of originals (whose Count bytes it must read from the reader, or skip).
// False with Problem set at the first record that is not whole.
template <class FileStep, class BytesStep>
bool WalkRecords(TRecordReader& In, uint32_t Count, FileStep&& OnFile, BytesStep&& OnBytes, std::u16string& Problem) {
  uint32_t Files = 0;
  for (uint32_t r = 0; r < Count; ++r) {
    uint8_t Type = 0;
    if (!In.Read(&Type, 1)) {
      Problem = u"a record is cut short";
      return false;
    }
    if (Type == kFileRecord) {
      uint8_t Head[2];
      if (!In.Read(Head, 2)) {
        Problem = u"a file record is cut short";
        return false;
      }
      const size_t Units = GetLE(Head, 2);
      if (Units == 0 || Units > kMaxNameUnits) {
        Problem = u"a file name has no valid length";
        return false;
      }
      std::vector<uint8_t> Body(Units * 2 + 8);
      if (!In.Read(Body.data(), static_cast<int64_t>(Body.size()))) {
        Problem = u"a file record is cut short";
        return false;
      }
      TFileEntry F;
      for (size_t i = 0; i < Units; ++i) F.Name.push_back(static_cast<char16_t>(GetLE(&Body[i * 2], 2)));
      F.Size = static_cast<int64_t>(GetLE(&Body[Units * 2], 8));
      if (Files == 65535) {
        Problem = u"too many files";
        return false;
      }
      ++Files;
      OnFile(F);
    } else if (Type == kBytesRecord) {
      uint8_t Head[14];
      if (!In.Read(Head, 14)) {
        Problem = u"a record of original bytes is cut short";
        return false;
      }
      TBytesEntry B;
      B.File = static_cast<uint16_t>(GetLE(Head, 2));
      B.Offset = static_cast<int64_t>(GetLE(Head + 2, 8));
      B.Count = static_cast<int64_t>(GetLE(Head + 10, 4));
      if (B.File >= Files) {
        Problem = u"original bytes name no file";
        return false;
      }
      if (B.Count <= 0 || B.Count > kSliceSize || B.Count > In.Left()) {
        Problem = u"a record of original bytes has no valid length";
        return false;
      }
      if (!OnBytes(B, In)) {
        Problem = u"a record of original bytes is cut short";
        return false;
      }
    } else {
      Problem = u"a record of an unknown kind";
      return false;
    }
  }
  if (In.Left() != 0) {
    Problem = u"bytes follow the last record";
    return false;
  }
  return true;
}

// Torn: records missing or failing their check under a group's first
// header; nothing to put back, but kept aside and reported, since the same
// bytes could also be a journal damaged after its tables were written.
enum class TJournalState { Empty, Harmless, Whole, Damaged, Torn };

struct TGroupHeader {
  int64_t Length = 0;
  uint32_t Count = 0;
};

// Checks a journal file's header and that its records are all there and
// check. Whole: Header tells where they are.
TJournalState CheckJournal(TVODFileStream& Stream, const std::u16string& Name, int32_t Slot, uint32_t Tie,
                           TGroupHeader& Header, std::u16string& Problem) {
  const int64_t Size = Stream.GetSize();
  if (Size == 0) return TJournalState::Empty;
  if (Size < kHeaderSize) {
    Problem = u"the journal is cut short";
    return TJournalState::Damaged;
  }
  uint8_t H[kHeaderSize];
  ReadAt(Stream, 0, H, kHeaderSize, Name);
  if (std::all_of(H, H + kHeaderSize, [](uint8_t B) { return B == 0; })) {
    // The first append reached the file and its header did not: the group
    // had not been synced, so no table byte was written after it. Anything
    // else without a header is damage.
    uint8_t First = 0;
    if (Size > kHeaderSize) ReadAt(Stream, kHeaderSize, &First, 1, Name);
    if (First == kFileRecord) return TJournalState::Harmless;
    Problem = u"the journal holds only zeros";
    return TJournalState::Damaged;
  }
  if (GetLE(H, 4) != kHeaderMagic || GetLE(H + 4, 2) != kVersion || GetLE(H + 6, 2) != kHeaderSize ||
      GetLE(H + 36, 4) != UpdateCRC32(kCRC32Start, H, 36)) {
    Problem = u"its header does not check";
    return TJournalState::Damaged;
  }
  if (Slot > 0 && GetLE(H + 8, 4) != static_cast<uint64_t>(Slot)) {
    Problem = u"it was written for another slot";
    return TJournalState::Damaged;
  }
  if (GetLE(H + 12, 4) != Tie) {
    Problem = u"it was written for another database";
    return TJournalState::Damaged;
  }
  // A group's first header goes out with its records in one sync, and the
  // table files are written only once that sync has returned: if the
  // power went first, records that are missing or do not check under it
  // mean the group never began.
  const TJournalState Bad = GetLE(H + 32, 4) == kFirstHeader ? TJournalState::Torn : TJournalState::Damaged;
  const uint64_t Length = GetLE(H + 16, 8);
  if (Length > static_cast<uint64_t>(Size - kHeaderSize)) {
    Problem = u"the journal is cut short";
    return Bad;
  }
  uint32_t Crc = kCRC32Start;
  std::vector<uint8_t> Slice(static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(Length), kSliceSize)));
  for (int64_t Done = 0; Done < static_cast<int64_t>(Length);) {
    const int64_t Part = std::min<int64_t>(static_cast<int64_t>(Length) - Done, kSliceSize);
    ReadAt(Stream, kHeaderSize + Done, Slice.data(), Part, Name);
    Crc = UpdateCRC32(Crc, Slice.data(), static_cast<size_t>(Part));
    Done += Part;
  }
  if (Crc != GetLE(H + 28, 4)) {
    Problem = u"its records do not check";
    return Bad;
  }
  Header.Length = static_cast<int64_t>(Length);
  Header.Count = static_cast<uint32_t>(GetLE(H + 24, 4));
  if (Header.Count == 0 && Header.Length == 0) return TJournalState::Harmless;
  return TJournalState::Whole;
}

bool IsOwnFileName(const std::u16string& Name, const std::vector<std::u16string>& Extensions) {
  if (Name == u"." || Name == u"..") return false;
  for (char16_t C : Name)
    if (C < 0x20 || C == u'/' || C == u'\\' || C == u':' || C == 0x7F) return false;
  for (const std::u16string& Extension : Extensions)
    if (Name.size() > Extension.size() &&
        SameTextIgnoreCase(std::u16string_view(Name).substr(Name.size() - Extension.size()), Extension))
      return true;
  return false;
}

// What a group may do, checked before anything is written: every name a
// table file of the folder's own, every size and range one such a file can
// hold, and no file grown past what it was or what the group holds of it.
bool CheckGroup(TVODFileManager& Files, const std::u16string& Folder, TVODFileStream& Stream,
                const std::u16string& Name, const TGroupHeader& Header, const TVODJournalOptions& Options,
                std::vector<TFileEntry>& Entries, std::u16string& Problem) {
  const std::vector<std::u16string>& Extensions = Options.Extensions.empty() ? kTableExtensions : Options.Extensions;
  const int64_t Limit = std::max(Files.MaximumFileSize(), Files.MaximumLockedFileSize());
  std::vector<int64_t> Ends;
  TFileReader In(Stream, Name, kHeaderSize, Header.Length);
  bool Valid = true;
  std::vector<uint8_t> Skip;
  const bool Walked = WalkRecords(
      In, Header.Count,
      [&](const TFileEntry& F) {
        if (!Valid) return;
        if (!IsOwnFileName(F.Name, Extensions)) {
          Problem = u"it names a file that is not a table file of the database: " + F.Name;
          Valid = false;
        } else if (F.Size < 0 || F.Size > Limit) {
          Problem = u"it gives the file " + F.Name + u" a size no file can have";
          Valid = false;
        }
        Entries.push_back(F);
        Ends.push_back(0);
      },
      [&](const TBytesEntry& B, TRecordReader& R) {
        Skip.resize(static_cast<size_t>(B.Count));
        if (!R.Read(Skip.data(), B.Count)) return false;
        if (!Valid) return true;
        const TFileEntry& F = Entries[B.File];
        if (B.Offset < 0 || B.Offset > F.Size - B.Count) {
          Problem = u"it puts bytes outside the file " + F.Name;
          Valid = false;
        }
        Ends[B.File] = std::max(Ends[B.File], B.Offset + B.Count);
        return true;
      },
      Problem);
  if (!Walked || !Valid) return false;
  for (size_t i = 0; i < Entries.size(); ++i) {
    const std::u16string Path = Folder + Entries[i].Name;
    const int64_t Now = Files.FileExists(Path, false) ? Files.FileSize(Path, false) : 0;
    // A writer only appends past a file's size at first touch, and whatever
    // it cut off is in the group: a larger size is not one it left.
    if (Entries[i].Size > std::max(Now, Ends[i])) {
      Problem = u"it would grow the file " + Entries[i].Name + u" past anything written to it";
      return false;
    }
  }
  return true;
}

// Writes a checked group back into the folder's files and syncs them.
void ApplyGroup(TVODFileManager& Files, const std::u16string& Folder, TVODFileStream& Stream,
                const std::u16string& Name, const TGroupHeader& Header, const std::vector<TFileEntry>& Entries) {
  std::vector<std::unique_ptr<TVODFileStream>> Targets(Entries.size());
  auto Target = [&](size_t i) -> TVODFileStream* {
    // Files are only put back, never made: one that is gone stays gone.
    if (!Targets[i] && Files.FileExists(Folder + Entries[i].Name, false))
      Targets[i] = Files.OpenFile(Folder + Entries[i].Name, false, false, false);
    return Targets[i].get();
  };
  // Each file's header goes back last: a reader that finds the header it
  // knows takes the blocks behind it as that header's, so the dead
  // writer's header stays (and sends readers to wait for this recovery)
  // until everything else is back.
  std::vector<uint8_t> Data;
  auto Pass = [&](bool Headers) {
    TFileReader In(Stream, Name, kHeaderSize, Header.Length);
    std::u16string Problem;
    const bool Walked = WalkRecords(
        In, Header.Count, [](const TFileEntry&) {},
        [&](const TBytesEntry& B, TRecordReader& R) {
          Data.resize(static_cast<size_t>(B.Count));
          if (!R.Read(Data.data(), B.Count)) return false;
          if ((B.Offset == 0) == Headers)
            if (TVODFileStream* S = Target(B.File)) WriteAt(*S, B.Offset, Data.data(), B.Count);
          return true;
        },
        Problem);
    if (!Walked) RaiseFileError(u"Cannot read " + Name);
  };
  Pass(false);
  for (size_t i = 0; i < Entries.size(); ++i)
    if (TVODFileStream* S = Target(i)) {
      TStreamLock Lock(*S);
      S->SetSize(Entries[i].Size);
    }
  Pass(true);
  for (size_t i = 0; i < Entries.size(); ++i)
    if (TVODFileStream* S = Target(i)) S->FlushData();
}

// ------------------------------------------------------ journals set aside

// Where the Writing flag of a table file's header lies, and the common
// header rounded up to whole cipher blocks (every file kind's header is at
// least that long).
constexpr int64_t kWritingFlagOffset = 53;
constexpr int64_t kCommonHeaderBlocks = 56;
// No table file's header area is smaller: its blocks start at or past it.
constexpr int64_t kSmallestHeaderArea = 1024;

// Whether a table file's header reads in the clear: the common fields as
// no cipher text keeps them (a character set of 0 or 1, the encrypted byte
// 0, a Writing flag of 0 or 1, a next block number of at least 1).
bool ClearHeader(const uint8_t* H, bool Encrypted) {
  return GetLE(H + 20, 4) <= 1 && H[24] == (Encrypted ? 1 : 0) && H[kWritingFlagOffset] <= 1 &&
         static_cast<int32_t>(GetLE(H + 49, 4)) >= 1;
}

enum class TMarked { Marked, WasMarked, Unreadable };

// Sets the Writing flag in a table file's header, as a write cut short
// leaves it. An enciphered header is one cipher chain from the file's
// start to the header's end, which nothing in it gives; the rest of the
// header area is never written, so the chain ends at the first eight zero
// bytes past the common fields (a cipher block of eight zeros is as good as
// never met), or with a file that holds only its header. Past the smallest
// header area without one, the file is left alone (Unreadable).
TMarked MarkWriting(TVODFileStream& Stream, const std::u16string& Name, const TVODJournalOptions& Options) {
  TStreamLock Lock(Stream);
  const int64_t Size = Stream.GetSize();
  if (Size < kCommonHeaderBlocks) return TMarked::Unreadable;
  std::vector<uint8_t> Head(static_cast<size_t>(std::min(Size, kSmallestHeaderArea)));
  ReadAt(Stream, 0, Head.data(), static_cast<int64_t>(Head.size()), Name);
  if (ClearHeader(Head.data(), false)) {
    if (Head[kWritingFlagOffset] == 1) return TMarked::WasMarked;
    const uint8_t On = 1;
    WriteAt(Stream, kWritingFlagOffset, &On, 1);
    Stream.FlushData();
    return TMarked::Marked;
  }
  if (Options.PasswordDigest == nullptr) return TMarked::Unreadable;
  int64_t End = -1;
  for (int64_t P = kCommonHeaderBlocks; P + 8 <= static_cast<int64_t>(Head.size()); P += 8)
    if (std::all_of(Head.begin() + P, Head.begin() + P + 8, [](uint8_t B) { return B == 0; })) {
      End = P;
      break;
    }
  if (End < 0) {
    if (Size > kSmallestHeaderArea) return TMarked::Unreadable;
    End = Size / 8 * 8;
  }
  TVODMemoryStream Plain(0);
  Plain.SetSize(static_cast<int32_t>(End));
  std::memcpy(Plain.Memory(), Head.data(), static_cast<size_t>(End));
  Plain.InitEncryption(*Options.PasswordDigest);
  Plain.SetPosition(0);
  Plain.Decrypt(static_cast<int32_t>(End));
  if (!ClearHeader(Plain.Memory(), true)) return TMarked::Unreadable;
  if (Plain.Memory()[kWritingFlagOffset] == 1) return TMarked::WasMarked;
  Plain.Memory()[kWritingFlagOffset] = 1;
  Plain.SetPosition(0);
  Plain.Encrypt(static_cast<int32_t>(End));
  // The blocks before the flag's encipher as they were.
  const int64_t From = kWritingFlagOffset / 8 * 8;
  WriteAt(Stream, From, Plain.Memory() + From, End - From);
  Stream.FlushData();
  return TMarked::Marked;
}

// Of the table files a journal about to be set aside names, those its
// writer had begun to change: every record still readable is walked (the
// header's count and length where its fields can be had, else the file's
// bytes), and a file whose common header differs from the original the
// journal kept of it, or that is caught in mid-write, gets the Writing
// flag. Every write of a file rewrites its header first, with a new update
// counter, so a file the group reached has another header; the blocks'
// originals are not compared, as a first sync cut short by a power cut
// may leave stale or torn ones behind a header that reached the disk, and
// no table byte was written then. Damage may have cut the walk short or
// turned a name into one no file has; what is read is used. Answers the
// names, in the folder, of the files that carry the flag now.
std::vector<std::u16string> MarkPartWritten(TVODFileManager& Files, const std::u16string& Folder,
                                            TVODFileStream& Stream, const std::u16string& Name,
                                            const TVODJournalOptions& Options) {
  const int64_t Size = Stream.GetSize();
  if (Size <= kHeaderSize) return {};
  uint8_t H[kHeaderSize];
  ReadAt(Stream, 0, H, kHeaderSize, Name);
  int64_t Length = Size - kHeaderSize;
  uint32_t Count = UINT32_MAX;
  if (GetLE(H, 4) == kHeaderMagic && GetLE(H + 36, 4) == UpdateCRC32(kCRC32Start, H, 36)) {
    // A group shorter than an earlier one leaves that one's records behind
    // its own: a header that checks says where its own end. One that does
    // not is read to the end of the file.
    Length = static_cast<int64_t>(std::min<uint64_t>(GetLE(H + 16, 8), static_cast<uint64_t>(Length)));
    Count = static_cast<uint32_t>(GetLE(H + 24, 4));
  }
  const std::vector<std::u16string>& Extensions = Options.Extensions.empty() ? kTableExtensions : Options.Extensions;
  struct TNamed {
    std::u16string Name;
    std::unique_ptr<TVODFileStream> Stream;
    bool Changed = false;
  };
  std::vector<TNamed> Named;
  std::vector<uint8_t> Original;
  std::vector<uint8_t> Now;
  TFileReader In(Stream, Name, kHeaderSize, Length);
  std::u16string Problem;
  WalkRecords(
      In, Count,
      [&](const TFileEntry& F) {
        TNamed& N = Named.emplace_back();
        N.Name = F.Name;
        // A table file of no bytes counts as absent (a creation undone).
        if (IsOwnFileName(F.Name, Extensions) && Files.FileExists(Folder + F.Name, false) &&
            Files.FileSize(Folder + F.Name, false) > 0)
          N.Stream = Files.OpenFile(Folder + F.Name, false, false, false);
      },
      [&](const TBytesEntry& B, TRecordReader& R) {
        Original.resize(static_cast<size_t>(B.Count));
        if (!R.Read(Original.data(), B.Count)) return false;
        TNamed& N = Named[B.File];
        if (!N.Stream || N.Changed || B.Offset < 0 || B.Offset >= kCommonHeaderBlocks) return true;
        const int64_t Count = std::min(B.Count, kCommonHeaderBlocks - B.Offset);
        TStreamLock Lock(*N.Stream);
        if (N.Stream->GetSize() < B.Offset + Count) {
          N.Changed = true;
          return true;
        }
        Now.resize(static_cast<size_t>(Count));
        ReadAt(*N.Stream, B.Offset, Now.data(), Count, N.Name);
        N.Changed = !std::equal(Now.begin(), Now.end(), Original.begin());
        return true;
      },
      Problem);
  std::vector<std::u16string> Marked;
  for (TNamed& N : Named) {
    if (!N.Stream) continue;
    if (!N.Changed) {
      // One caught in mid-write holds its originals where the walk looked
      // and the flag tells the rest.
      TStreamLock Lock(*N.Stream);
      uint8_t Flag = 0;
      if (N.Stream->GetSize() > kWritingFlagOffset) ReadAt(*N.Stream, kWritingFlagOffset, &Flag, 1, N.Name);
      if (Flag != 1) continue;
    }
    if (std::find(Marked.begin(), Marked.end(), N.Name) != Marked.end()) continue;
    if (MarkWriting(*N.Stream, N.Name, Options) != TMarked::Unreadable) Marked.push_back(N.Name);
  }
  return Marked;
}

// Copies a refused journal beside itself, empties it and reports it; the
// caller raises. Nothing of the group is written. Marked: the table files
// it left part written (MarkPartWritten), named in the report.
std::u16string SetAside(TVODFileManager& Files, TVODFileStream& Stream, const std::u16string& Name,
                        const std::u16string& Problem, const TVODJournalOptions& Options,
                        const std::vector<std::u16string>& Marked = {}) {
  const std::u16string Kept = Name + u".Bad";
  std::u16string Text;
  try {
    if (Files.FileExists(Kept, false)) Files.DeleteFile(Kept);
    std::unique_ptr<TVODFileStream> Copy = Files.CreateFile(Kept, false, false, false);
    const int64_t Size = Stream.GetSize();
    std::vector<uint8_t> Slice(static_cast<size_t>(std::min<int64_t>(Size, kSliceSize)));
    for (int64_t Done = 0; Done < Size;) {
      const int64_t Part = std::min<int64_t>(Size - Done, kSliceSize);
      ReadAt(Stream, Done, Slice.data(), Part, Name);
      WriteAt(*Copy, Done, Slice.data(), Part);
      Done += Part;
    }
    Copy->FlushData();
    Text =
        FormatEngineText(u"The journal %s was not applied (%s); it was kept as %s and emptied", {Name, Problem, Kept});
  } catch (const Exception&) {
    Text = FormatEngineText(u"The journal %s was not applied (%s) and emptied", {Name, Problem});
  }
  if (Marked.empty()) {
    Text += u", and the tables it names may need a verify";
  } else {
    std::u16string List;
    for (const std::u16string& File : Marked) List += (List.empty() ? u"" : u", ") + File;
    Text += FormatEngineText(
        u"; the files %s were left part written and their tables cannot be opened until they "
        u"are repaired (REPAIR TABLE) or restored from a backup",
        {List});
  }
  {
    TStreamLock Lock(Stream);
    Stream.SetSize(0);
    Stream.FlushData();
  }
  if (Options.Report) Options.Report(Text);
  return Text;
}

// Recovers one journal file; the caller holds whatever keeps others out.
// True when a group was put back; a refused one sets Refused.
bool RecoverJournal(TVODFileManager& Files, const std::u16string& Folder, const std::u16string& Name, int32_t Slot,
                    const TVODJournalOptions& Options, std::u16string& Refused) {
  std::unique_ptr<TVODFileStream> Stream = Files.OpenFile(Name, false, false, false);
  TGroupHeader Header;
  std::u16string Problem;
  std::vector<TFileEntry> Entries;
  switch (CheckJournal(*Stream, Name, Slot, DatabaseTie(Folder), Header, Problem)) {
    case TJournalState::Empty:
      return false;
    case TJournalState::Harmless:
      break;
    case TJournalState::Damaged:
      Refused =
          SetAside(Files, *Stream, Name, Problem, Options, MarkPartWritten(Files, Folder, *Stream, Name, Options));
      return false;
    case TJournalState::Torn: {
      // Cut short by a power cut, it changed no file; a file that changed
      // all the same says the journal was damaged after its sync.
      const std::vector<std::u16string> Marked = MarkPartWritten(Files, Folder, *Stream, Name, Options);
      const std::u16string Text = SetAside(Files, *Stream, Name, Problem, Options, Marked);
      if (!Marked.empty()) Refused = Text;
      return false;
    }
    case TJournalState::Whole:
      if (!CheckGroup(Files, Folder, *Stream, Name, Header, Options, Entries, Problem)) {
        Refused =
            SetAside(Files, *Stream, Name, Problem, Options, MarkPartWritten(Files, Folder, *Stream, Name, Options));
        return false;
      }
      ApplyGroup(Files, Folder, *Stream, Name, Header, Entries);
      break;
  }
  TStreamLock Lock(*Stream);
  Stream->SetSize(0);
  Stream->FlushData();
  return !Entries.empty();
}

// The bytes that keep recoverers apart and tell live writers from dead
// ones: through the database's lock manager, or a bare lock file.
class TJournalLocks {
 public:
  virtual ~TJournalLocks() = default;
  virtual bool TryHold(int64_t Offset) = 0;
  // Whether TryHold would succeed now; takes nothing.
  virtual bool Free(int64_t Offset) = 0;
  // False when held already.
  virtual bool Hold(int64_t Offset) = 0;
  virtual void Release(int64_t Offset) = 0;
};

class TManagerLocks : public TJournalLocks {
 public:
  explicit TManagerLocks(TVODLockManager& Locks) : FLocks(Locks) {}
  bool TryHold(int64_t Offset) override { return FLocks.TryHoldByte(Offset); }
  bool Free(int64_t Offset) override { return FLocks.ByteFree(Offset); }
  bool Hold(int64_t Offset) override { return FLocks.HoldByte(Offset); }
  void Release(int64_t Offset) override { FLocks.ReleaseByte(Offset); }

 private:
  TVODLockManager& FLocks;
};

class TStreamLocks : public TJournalLocks {
 public:
  explicit TStreamLocks(TVODFileStream& Stream) : FStream(Stream) {}
  bool TryHold(int64_t Offset) override { return FStream.LockRegion(Offset, 1, true); }
  bool Free(int64_t Offset) override { return FStream.RegionFree(Offset, 1); }
  bool Hold(int64_t Offset) override {
    for (int32_t Try = 0; !TryHold(Offset); ++Try) {
      if (Try > 30000) RaiseFileError(u"Cannot lock the journal recovery byte");
      SleepMSecs(1);
    }
    return true;
  }
  void Release(int64_t Offset) override { FStream.LockRegion(Offset, 1, false); }

 private:
  TVODFileStream& FStream;
};

// The journals of the folder that hold anything, by slot, but Skip's
// (that session's own, whose owner byte it holds). Names: the folder's
// journals as last listed, or null to list them now.
std::vector<std::pair<int32_t, std::u16string>> FullJournals(TVODFileManager& Files, const std::u16string& Folder,
                                                             TVODFolderNames* Names, int32_t Skip) {
  std::vector<std::u16string> Listed;
  if (Names == nullptr) {
    TVODStringsList Found;
    Files.GetFileNames(Folder + u"Session*.VODJnl", true, Found);
    for (int32_t i = 0; i < Found.Count(); ++i) Listed.push_back(Found.Strings(i));
  }
  std::vector<std::pair<int32_t, std::u16string>> Found;
  for (const std::u16string& Name : Names != nullptr ? Names->Names() : Listed) {
    const int32_t Slot = JournalSlot(Name);
    if (Slot == 0 || Slot == Skip || Files.FileSize(Folder + Name, false) <= 0) continue;
    Found.emplace_back(Slot, Folder + Name);
  }
  return Found;
}

// Every hot journal of the folder put back under the recovery byte. A live
// journal (owner byte held) is never touched; OwnSlot's is skipped while
// this session holds its owner byte (OwnHeld).
bool RecoverFolder(TVODFileManager& Files, const std::u16string& Folder, TJournalLocks& Locks, int32_t OwnSlot,
                   bool OwnHeld, const TVODJournalOptions& Options, TVODFolderNames* Names) {
  using namespace vod_lock_layout;
  auto Candidates = [&] { return FullJournals(Files, Folder, Names, OwnHeld ? OwnSlot : 0); };
  // Most often every journal is empty or a live writer's: then a look at
  // the bytes settles it without waiting. A recoverer at work holds the
  // recovery byte from before it takes any owner byte until it is done, so
  // one found held after the owner bytes means its journal may not be
  // finished: wait for it below.
  {
    const auto Found = Candidates();
    if (Found.empty()) return false;
    bool Dead = false;
    for (const auto& [Slot, Name] : Found) {
      if (Locks.Free(TableJournalOwnerOffset(Slot))) {
        Dead = true;
        break;
      }
    }
    if (!Dead && Locks.Free(kJournalRecoveryOffset)) return false;
  }
  const bool Took = Locks.Hold(kJournalRecoveryOffset);
  TVODScopeGuard Release([&] {
    if (Took) Locks.Release(kJournalRecoveryOffset);
  });
  bool Recovered = false;
  std::u16string Refused;
  for (const auto& [Slot, Name] : Candidates()) {
    const int64_t Owner = TableJournalOwnerOffset(Slot);
    // A held owner byte is a live writer: its journal is its own business.
    if (!Locks.TryHold(Owner)) continue;
    TVODScopeGuard Let([&] { Locks.Release(Owner); });
    std::u16string Problem;
    Recovered = RecoverJournal(Files, Folder, Name, Slot, Options, Problem) || Recovered;
    if (Refused.empty()) Refused = Problem;
  }
  if (!Refused.empty()) RaiseFileError(Refused);
  return Recovered;
}

}  // namespace

std::u16string TVODJournal::JournalFileName(const std::u16string& DatabasePath, int32_t SessionSlot) {
  return AddTrailingBackslash(DatabasePath) + u"Session" + FromUtf8(std::to_string(SessionSlot)) + u".VODJnl";
}

TVODJournal::TVODJournal(TVODFileManager& FileManager, const std::u16string& DatabasePath, int32_t SessionSlot,
                         TVODJournalOptions Options)
    : FFileManager(&FileManager),
      FFileName(JournalFileName(DatabasePath, SessionSlot)),
      FFolder(AddTrailingBackslash(DatabasePath)),
      FSlot(SessionSlot),
      FOptions(std::move(Options)) {
  if (FileManager.FileExists(FFileName, false)) {
    // Nobody else writes this folder: an earlier holder's group goes back
    // before this session reads anything.
    if (FOptions.Locks == nullptr) RecoverFile(FileManager, FFileName, FOptions);
    FStream = FileManager.OpenFile(FFileName, false, false, false);
  } else {
    FStream = FileManager.CreateFile(FFileName, false, false, false);
    FileManager.SyncFolder(GetFileDirectory(FFileName));
  }
}

TVODJournal::~TVODJournal() {
  DetachAll();
  // A cleared journal is left empty for the slot's next holder, which would
  // otherwise take it for one to look into. No sync: cleared or empty, it
  // reads as nothing to put back. Only a journal this session made its
  // own: an unclaimed one may still hold the group of the slot's dead
  // earlier holder.
  if (!FFileUsed && FStream != nullptr && (FClaimed || FOptions.Locks == nullptr)) {
    try {
      TStreamLock Lock(*FStream);
      if (FStream->GetSize() > 0) FStream->SetSize(0);
    } catch (...) {
      // A destructor cannot raise: a cleared journal left at its size reads
      // as nothing to put back.
      NoteDroppedError("TVODJournal::~TVODJournal");
    }
  }
  // Given back with the lock manager's close otherwise; a journal that goes
  // first lets its slot's next holder start clean.
  if (FClaimed && FOptions.Locks != nullptr && !FFileUsed)
    FOptions.Locks->ReleaseByte(vod_lock_layout::TableJournalOwnerOffset(FSlot));
}

bool TVODJournal::Covers(const TVODTableFileManager& File) const { return Covers(File, File.Path()); }

bool TVODJournal::Covers(const TVODTableFileManager& File, const std::u16string& FilePath) const {
  return &File.TableManager().FileManager() == FFileManager && SameTextIgnoreCase(FilePath, FFolder);
}

void TVODJournal::DetachAll() {
  for (TouchedFile& T : FFiles) {
    if (T.File != nullptr) T.File->SetAttachedJournal(nullptr);
    T.File = nullptr;
  }
}

void TVODJournal::EndFiles() {
  DetachAll();
  for (TouchedFile& T : FFiles) {
    if (T.Saved.capacity() > kKeptSavedRanges) continue;
    T.Saved.clear();
    FSpareSaved.push_back(std::move(T.Saved));
  }
  FFiles.clear();
}

void TVODJournal::CheckWritable() const {
  if (FBroken)
    throw EVODException(vod_error::FileManager,
                        FormatEngineText(u"File manager error (%s)", {u"Cannot write the journal " + FFileName}));
}

void TVODJournal::AppendRecord(const std::vector<uint8_t>& Record) {
  CheckWritable();
  FImage.insert(FImage.end(), Record.begin(), Record.end());
  ++FRecordCount;
  FUnsynced = true;
}

void TVODJournal::Claim() {
  if (FClaimed || FOptions.Locks == nullptr) return;
  FOptions.Locks->HoldByte(vod_lock_layout::TableJournalOwnerOffset(FSlot));
  FClaimed = true;
  // The open put back whatever the slot's earlier holder left; should
  // anything still be there, it goes back now, before this group covers it.
  if (FStream->GetSize() > 0) {
    TVODLockManager& Locks = *FOptions.Locks;
    const bool Took = Locks.HoldByte(vod_lock_layout::kJournalRecoveryOffset);
    TVODScopeGuard Release([&] {
      if (Took) Locks.ReleaseByte(vod_lock_layout::kJournalRecoveryOffset);
    });
    std::u16string Refused;
    RecoverJournal(*FFileManager, FFolder, FFileName, FSlot, FOptions, Refused);
    if (!Refused.empty()) RaiseFileError(Refused);
  }
}

void TVODJournal::WritePending() {
  const size_t Pending = FImage.size() - FImageWritten;
  if (Pending == 0) return;
  Claim();
  const uint32_t Crc = UpdateCRC32(FWrittenCrc, FImage.data() + FImageWritten, Pending);
  std::vector<uint8_t> Header;
  PutU32(Header, kHeaderMagic);
  PutU16(Header, kVersion);
  PutU16(Header, static_cast<uint16_t>(kHeaderSize));
  PutU32(Header, static_cast<uint32_t>(FSlot));
  PutU32(Header, DatabaseTie(FFolder));
  PutI64(Header, static_cast<int64_t>(FImage.size()));
  PutU32(Header, FRecordCount);
  PutU32(Header, Crc);
  PutU32(Header, FImageWritten == 0 ? kFirstHeader : 0);
  PutU32(Header, UpdateCRC32(kCRC32Start, Header.data(), Header.size()));
  FFileUsed = true;
  try {
    // The records first: a header never covers bytes that are not there.
    WriteAt(*FStream, kHeaderSize + static_cast<int64_t>(FImageWritten), FImage.data() + FImageWritten,
            static_cast<int64_t>(Pending));
    WriteAt(*FStream, 0, Header.data(), static_cast<int64_t>(Header.size()));
  } catch (...) {
    FBroken = true;
    throw;
  }
  FImageWritten = FImage.size();
  FWrittenCrc = Crc;
}

TVODJournal::TouchedFile& TVODJournal::Touch(TVODTableFileManager& File, uint16_t& Index, int64_t FileSize,
                                             const std::u16string* FullName) {
  // A file already in the group is found by its manager: putting its name
  // together goes through the database's path each time, and that was a
  // sixth of a sale's processor time when done for every saved range. A
  // detached entry standing before it could match by name first, so the
  // search by manager stops there.
  for (size_t i = 0; i < FFiles.size(); ++i) {
    if (FFiles[i].File == nullptr) break;
    if (FFiles[i].File != &File) continue;
    Index = static_cast<uint16_t>(i);
    return FFiles[i];
  }
  const std::u16string Name = FullName != nullptr ? *FullName : File.FullFileName();
  for (size_t i = 0; i < FFiles.size(); ++i) {
    TouchedFile& T = FFiles[i];
    if (T.File != &File && !(T.File == nullptr && T.Name == Name)) continue;
    T.File = &File;
    File.SetAttachedJournal(this);
    Index = static_cast<uint16_t>(i);
    return T;
  }
  if (FFiles.size() >= 65535) throw EVODException(vod_error::FileManager, u"File manager error (journal full)");
  TouchedFile T;
  if (!FSpareSaved.empty()) {
    T.Saved = std::move(FSpareSaved.back());
    FSpareSaved.pop_back();
  }
  T.Name = Name;
  T.File = &File;
  T.Size = FileSize >= 0 ? FileSize : File.FileStream()->GetSize();
  // The name inside the folder: recovery puts the path together itself.
  const std::u16string Inside = GetFileBaseName(Name);
  std::vector<uint8_t> Record;
  Record.push_back(kFileRecord);
  PutU16(Record, static_cast<uint16_t>(Inside.size()));
  for (char16_t C : Inside) PutU16(Record, static_cast<uint16_t>(C));
  PutI64(Record, T.Size);
  // Entered first, so the group's file list matches its records in memory
  // even when the record fails to reach the file.
  FFiles.push_back(std::move(T));
  File.SetAttachedJournal(this);
  Index = static_cast<uint16_t>(FFiles.size() - 1);
  AppendRecord(Record);
  return FFiles.back();
}

void TVODJournal::SaveOriginal(TVODTableFileManager& File, int64_t Offset, int64_t Count, int64_t FileSize,
                               const uint8_t* Current, const std::u16string* FullName, const uint8_t* Replacement) {
  if (Count <= 0 || File.FileStream() == nullptr) return;
  uint16_t Index = 0;
  TouchedFile& T = Touch(File, Index, FileSize, FullName);
  SaveRange(T, Index, *File.FileStream(), Offset, Count, Current, Replacement);
}

namespace {

// Identical bytes between two changed stretches shorter than this go into
// one record with them: a record of its own costs more than they do.
constexpr int64_t kJoinedSame = 16;

// Eight bytes at P, in whatever alignment.
uint64_t Word(const uint8_t* P) {
  uint64_t W;
  std::memcpy(&W, P, sizeof W);
  return W;
}

// The first place at or after At where the two differ; Count if none.
// Compared a word at a time: byte by byte, comparing cost more than the
// smaller journal saved.
int64_t NextDifference(const uint8_t* A, const uint8_t* B, int64_t At, int64_t Count) {
  static_assert(std::endian::native == std::endian::little);
  for (; At + 32 <= Count; At += 32) {
    if (((Word(A + At) ^ Word(B + At)) | (Word(A + At + 8) ^ Word(B + At + 8)) |
         (Word(A + At + 16) ^ Word(B + At + 16)) | (Word(A + At + 24) ^ Word(B + At + 24))) != 0)
      break;
  }
  for (; At + 8 <= Count; At += 8) {
    const uint64_t X = Word(A + At) ^ Word(B + At);
    if (X != 0) return At + (std::countr_zero(X) >> 3);
  }
  while (At < Count && A[At] == B[At]) ++At;
  return At;
}

// The end of the changed stretch that starts at At (which differs): one
// past its last differing byte before a run of at least kJoinedSame
// identical bytes, or before Count.
int64_t ChangedStretchEnd(const uint8_t* A, const uint8_t* B, int64_t At, int64_t Count) {
  int64_t End = At + 1;
  int64_t Same = 0;
  int64_t P = At + 1;
  for (; P + 8 <= Count; P += 8) {
    const uint64_t X = Word(A + P) ^ Word(B + P);
    if (X == 0) {
      Same += 8;
      if (Same >= kJoinedSame) return End;
    } else {
      // The word's later bytes are its high ones.
      Same = std::countl_zero(X) >> 3;
      End = P + 8 - Same;
    }
  }
  for (; P < Count; ++P) {
    if (A[P] != B[P]) {
      End = P + 1;
      Same = 0;
    } else if (++Same >= kJoinedSame) {
      return End;
    }
  }
  return End;
}

}  // namespace

namespace {

using TSavedRanges = std::vector<std::pair<int64_t, int64_t>>;

// The first saved range that starts after Pos.
TSavedRanges::iterator SavedAfter(TSavedRanges& Saved, int64_t Pos) {
  return std::upper_bound(Saved.begin(), Saved.end(), Pos,
                          [](int64_t P, const std::pair<int64_t, int64_t>& R) { return P < R.first; });
}

}  // namespace

void TVODJournal::MarkSaved(TouchedFile& T, int64_t Start, int64_t End) {
  // Stretches of one range come in rising order: the newest usually joins
  // or follows the last one saved.
  if (T.Saved.empty() || T.Saved.back().first <= Start) {
    if (!T.Saved.empty() && T.Saved.back().second >= Start) {
      T.Saved.back().second = std::max(T.Saved.back().second, End);
    } else {
      T.Saved.emplace_back(Start, End);
    }
    return;
  }
  auto It = std::lower_bound(T.Saved.begin(), T.Saved.end(), Start,
                             [](const std::pair<int64_t, int64_t>& R, int64_t P) { return R.first < P; });
  if (It != T.Saved.begin() && std::prev(It)->second >= Start) {
    --It;
    Start = It->first;
  }
  auto Last = It;
  while (Last != T.Saved.end() && Last->first <= End) {
    End = std::max(End, Last->second);
    ++Last;
  }
  It = T.Saved.erase(It, Last);
  T.Saved.insert(It, {Start, End});
}

void TVODJournal::AppendOriginal(TouchedFile& T, uint16_t Index, int64_t Pos, const uint8_t* Data, int64_t Count) {
  CheckWritable();
  uint8_t Head[15];
  Head[0] = kBytesRecord;
  for (int i = 0; i < 2; ++i) Head[1 + i] = static_cast<uint8_t>(Index >> (8 * i));
  for (int i = 0; i < 8; ++i) Head[3 + i] = static_cast<uint8_t>(static_cast<uint64_t>(Pos) >> (8 * i));
  for (int i = 0; i < 4; ++i) Head[11 + i] = static_cast<uint8_t>(static_cast<uint32_t>(Count) >> (8 * i));
  const size_t At = FImage.size();
  FImage.resize(At + sizeof Head + static_cast<size_t>(Count));
  std::memcpy(FImage.data() + At, Head, sizeof Head);
  std::memcpy(FImage.data() + At + sizeof Head, Data, static_cast<size_t>(Count));
  ++FRecordCount;
  FUnsynced = true;
  MarkSaved(T, Pos, Pos + Count);
}

void TVODJournal::SaveChanged(TouchedFile& T, uint16_t Index, TVODFileStream& Stream, int64_t Offset, int64_t End,
                              const uint8_t* Current, const uint8_t* Replacement) {
  // Only what the write changes: a commit that moves two figures in each
  // of five hundred rows journaled every byte of them, and its sync waited
  // on all of it. What stays the same holds its original on the file
  // until a later write of this group saves it. The originals are read a
  // slice at a time, the stretches already saved skipped in memory: a read
  // for each gap between them cost more than the journal saved.
  for (int64_t Base = Offset; Base < End; Base += kSliceSize) {
    const int64_t SliceEnd = std::min(End, Base + kSliceSize);
    auto Covering = SavedAfter(T.Saved, Base);
    if (Covering != T.Saved.begin() && std::prev(Covering)->second >= SliceEnd) continue;
    const uint8_t* Original = nullptr;
    if (Current != nullptr) {
      Original = Current + (Base - Offset);
    } else if (const uint8_t* View = Stream.FileObject()->SharedView(Base, SliceEnd - Base)) {
      // Below the file's size at its first touch, as for a whole save:
      // compared where the view shows it, with no copy.
      Original = View;
    } else {
      FCompare.resize(static_cast<size_t>(SliceEnd - Base));
      ReadAt(Stream, Base, FCompare.data(), SliceEnd - Base, T.Name);
      Original = FCompare.data();
    }
    const uint8_t* Written = Replacement + (Base - Offset);
    int64_t Pos = Base;
    while (Pos < SliceEnd) {
      auto Next = SavedAfter(T.Saved, Pos);
      if (Next != T.Saved.begin()) {
        auto Prev = std::prev(Next);
        if (Prev->second > Pos) {
          Pos = Prev->second;
          continue;
        }
      }
      const int64_t GapEnd = std::min(SliceEnd, Next == T.Saved.end() ? SliceEnd : Next->first);
      const int64_t From = Pos - Base;
      const int64_t To = GapEnd - Base;
      for (int64_t At = NextDifference(Original, Written, From, To); At < To;) {
        const int64_t StretchEnd = ChangedStretchEnd(Original, Written, At, To);
        AppendOriginal(T, Index, Base + At, Original + At, StretchEnd - At);
        At = NextDifference(Original, Written, StretchEnd, To);
      }
      Pos = GapEnd;
    }
  }
}

void TVODJournal::SaveRange(TouchedFile& Touched, uint16_t Index, TVODFileStream& Stream, int64_t Offset, int64_t Count,
                            const uint8_t* Current, const uint8_t* Replacement) {
  TouchedFile* T = &Touched;
  const int64_t End = std::min(Offset + Count, T->Size);
  if (Offset >= End) return;
  if (Replacement != nullptr) {
    SaveChanged(*T, Index, Stream, Offset, End, Current, Replacement);
    return;
  }
  int64_t Pos = Offset;
  while (Pos < End) {
    // Skip what this group saved already.
    auto Next = SavedAfter(T->Saved, Pos);
    if (Next != T->Saved.begin()) {
      auto Prev = std::prev(Next);
      if (Prev->second > Pos) {
        Pos = Prev->second;
        continue;
      }
    }
    const int64_t GapEnd = std::min(End, Next == T->Saved.end() ? End : Next->first);
    const int64_t Slice = std::min(GapEnd - Pos, kSliceSize);
    // Read straight into the image: a record of its own cost an allocation
    // and a copy of up to a megabyte per slice, most of a large commit.
    CheckWritable();
    const size_t RecordAt = FImage.size();
    FImage.push_back(kBytesRecord);
    PutU16(FImage, Index);
    PutI64(FImage, Pos);
    PutU32(FImage, static_cast<uint32_t>(Slice));
    const size_t DataAt = FImage.size();
    try {
      FImage.resize(DataAt + static_cast<size_t>(Slice));
      if (Current != nullptr) {
        std::memcpy(FImage.data() + DataAt, Current + (Pos - Offset), static_cast<size_t>(Slice));
      } else {
        TStreamLock Lock(Stream);
        // What is asked lies below the file's size at its first touch in
        // the group, taken under the write lock that keeps every other
        // writer out, and whatever this group cut from the file was saved
        // before the cut: the file holds every byte of it, and its shared
        // view shows them without a read.
        if (const uint8_t* View = Stream.FileObject()->SharedView(Pos, Slice)) {
          std::memcpy(FImage.data() + DataAt, View, static_cast<size_t>(Slice));
        } else {
          Stream.SetPosition(Pos);
          const int32_t Got = Stream.Read(FImage.data() + DataAt, static_cast<int32_t>(Slice));
          if (Got < Slice)
            throw EVODException(vod_error::FileManager,
                                FormatEngineText(u"File manager error (%s)", {u"Cannot read " + T->Name}));
        }
      }
    } catch (...) {
      FImage.resize(RecordAt);
      throw;
    }
    ++FRecordCount;
    FUnsynced = true;
    MarkSaved(*T, Pos, Pos + Slice);
    Pos += Slice;
  }
}

void TVODJournal::Sync() {
  WritePending();
  if (FFlushed && FUnsynced) FStream->FlushData();
  FUnsynced = false;
}

void TVODJournal::Invalidate() {
  ++FGroupSerial;
  if (FFileUsed) {
    // The header is cleared where it stands rather than the file cut: a
    // write inside the file's allocated size needs no log commit of the
    // file system, so this sync and the next group's are plain data
    // flushes. A cleared header over a file record reads as a group that
    // never came; the stale records behind it are never covered again,
    // since the next group writes its own over them before its header.
    TStreamLock Lock(*FStream);
    // A header that reached the file says how long the file is.
    if (FImageWritten > 0 || FStream->GetSize() >= kHeaderSize) {
      static constexpr uint8_t Cleared[kHeaderSize] = {};
      WriteAt(*FStream, 0, Cleared, kHeaderSize);
    } else {
      FStream->SetSize(0);
    }
    if (FFlushed) FStream->FlushData();
  }
  FFileUsed = false;
  FBroken = false;
  FUnsynced = false;
  FImage.clear();
  FImageWritten = 0;
  FRecordCount = 0;
  FWrittenCrc = kCRC32Start;
}

void TVODJournal::Detach(TVODTableFileManager& File) {
  for (TouchedFile& T : FFiles) {
    if (T.File != &File) continue;
    if (FFlushed) File.SyncFile();
    T.File = nullptr;
  }
  File.SetAttachedJournal(nullptr);
}

void TVODJournal::Commit() {
  if (FFiles.empty()) {
    if (FFileUsed) Invalidate();
    return;
  }
  if (FFlushed) {
    // In flight together: the commit waits for the slowest file rather
    // than for the sum of them, and all are done before the commit point.
    std::vector<TVODFileStream*> Streams;
    for (TouchedFile& T : FFiles)
      if (T.File != nullptr) Streams.push_back(T.File->FileStream());
    FSyncLanes.FlushDataTogether(Streams);
  }
  Invalidate();
  EndFiles();
}

void TVODJournal::Rollback() {
  ++FGroupSerial;
  if (FFiles.empty() && FImage.empty()) {
    if (FFileUsed) Invalidate();
    return;
  }
  // Files still open are written through their own streams (an exclusive
  // open refuses a second one); the rest are opened by name.
  std::vector<std::unique_ptr<TVODFileStream>> Opened(FFiles.size());
  auto StreamFor = [&](size_t i) -> TVODFileStream* {
    TouchedFile& T = FFiles[i];
    if (T.File != nullptr && T.File->FileStream() != nullptr) return T.File->FileStream();
    if (!Opened[i] && FFileManager->FileExists(T.Name, false))
      Opened[i] = FFileManager->OpenFile(T.Name, false, false, false);
    return Opened[i].get();
  };
  TMemoryReader In(FImage.data(), static_cast<int64_t>(FImage.size()));
  std::u16string Problem;
  WalkRecords(
      In, FRecordCount, [](const TFileEntry&) {},
      [&](const TBytesEntry& B, TRecordReader& R) {
        std::vector<uint8_t> Data(static_cast<size_t>(B.Count));
        if (!R.Read(Data.data(), B.Count)) return false;
        if (B.File < FFiles.size())
          if (TVODFileStream* S = StreamFor(B.File)) WriteAt(*S, B.Offset, Data.data(), B.Count);
        return true;
      },
      Problem);
  for (size_t i = 0; i < FFiles.size(); ++i) {
    TVODFileStream* S = StreamFor(i);
    if (S == nullptr) continue;
    TStreamLock Lock(*S);
    S->SetSize(FFiles[i].Size);
    S->FlushData();
  }
  Invalidate();
  EndFiles();
}

bool TVODJournal::RecoverDeadWriters() {
  if (FOptions.Locks == nullptr || FOptions.Locks->FileStream() == nullptr) return false;
  TManagerLocks Locks(*FOptions.Locks);
  if (!FJournalNames) FJournalNames = std::make_unique<TVODFolderNames>(*FFileManager, FFolder + u"Session*.VODJnl");
  return RecoverFolder(*FFileManager, FFolder, Locks, FSlot, FClaimed, FOptions, FJournalNames.get());
}

bool TVODJournal::RecoverFile(TVODFileManager& FileManager, const std::u16string& JournalFile,
                              const TVODJournalOptions& Options) {
  std::u16string Refused;
  const bool Recovered = RecoverJournal(FileManager, AddTrailingBackslash(GetFileDirectory(JournalFile)), JournalFile,
                                        JournalSlot(GetFileBaseName(JournalFile)), Options, Refused);
  if (!Refused.empty()) RaiseFileError(Refused);
  return Recovered;
}

bool TVODJournal::RecoverHotJournals(TVODFileManager& FileManager, const std::u16string& DatabasePath,
                                     TVODFileStream& LockFile, const TVODJournalOptions& Options) {
  TStreamLocks Locks(LockFile);
  return RecoverFolder(FileManager, AddTrailingBackslash(DatabasePath), Locks, 0, false, Options, nullptr);
}

// ============================================================= write group

TVODWriteGroup::TVODWriteGroup(TVODJournal* Journal, bool Flushed) : FJournal(Journal), FFlushed(Flushed) {}

void TVODWriteGroup::Add(TVODTableFileManager& File) {
  const std::span<TVODTableFileManager* const> Held = Files();
  if (std::find(Held.begin(), Held.end(), &File) != Held.end()) return;
  if (FMore.empty() && FInlineCount < kInlineFiles) {
    FInline[FInlineCount++] = &File;
    return;
  }
  if (FMore.empty()) FMore.assign(FInline.begin(), FInline.begin() + static_cast<std::ptrdiff_t>(FInlineCount));
  FMore.push_back(&File);
}

void TVODWriteGroup::Commit() {
  if (FJournal == nullptr) {
    for (TVODTableFileManager* File : Files()) File->Commit(FFlushed, false);
    return;
  }
  FJournal->SetFlushed(FFlushed);
  const bool Outer = FJournal->InGroup();
  FJournal->SetInGroup(true);
  TVODScopeGuard EndGroup([&] { FJournal->SetInGroup(Outer); });
  try {
    // Every file's name and header go first, its blocks after: of a
    // journal damaged after the files were written (cut short, say), what
    // is left then still names every file the group reached.
    if (Files().size() > 1)
      for (TVODTableFileManager* File : Files()) File->JournalHeader(*FJournal);
    for (TVODTableFileManager* File : Files()) File->JournalChanges(*FJournal);
    FJournal->Sync();
    for (TVODTableFileManager* File : Files()) File->Commit(false, false);
    FJournal->Commit();
  } catch (...) {
    // Put the disk back to the last commit point, then drop what the caches
    // hold of the failed group. Should the disk refuse even that, the journal
    // stays hot and the next open recovers it.
    try {
      FJournal->Rollback();
    } catch (...) {
      // The group's own failure is on its way; the journal stays hot for the
      // next recovery.
      NoteDroppedError("TVODWriteGroup::Commit");
    }
    for (TVODTableFileManager* File : Files()) {
      try {
        // Blocks written before the failure are clean in the cache but no
        // longer on disk: nothing cached survives.
        File->FreeBuffers(false);
        if (File->IsOpen()) File->DiscardChanges();
      } catch (...) {
        // The group's own failure is on its way; a file that cannot drop its
        // cache re-reads its header at its next use.
        NoteDroppedError("TVODWriteGroup::Commit");
      }
    }
    throw;
  }
}
