#include "engine/storage/journal.h"

#include <algorithm>
#include <cstring>

#include "engine/catalog/lock_layout.h"
#include "engine/foundation/scope_guard.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/storage/table_file.h"
#include "platform/rtl/text.h"

namespace {

constexpr uint32_t kRecordMagic = 0x4C4E4A56;  // "VJNL"
constexpr uint8_t kFileRecord = 1;
constexpr uint8_t kBytesRecord = 2;
// Originals are copied in slices of this size, so a large cut needs no
// large buffer.
constexpr int64_t kSliceSize = 1048576;

void PutU16(std::vector<uint8_t>& Out, uint16_t V) {
  Out.push_back(static_cast<uint8_t>(V));
  Out.push_back(static_cast<uint8_t>(V >> 8));
}
void PutU32(std::vector<uint8_t>& Out, uint32_t V) {
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<uint8_t>(V >> (8 * i)));
}
void PutI64(std::vector<uint8_t>& Out, int64_t V) {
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

 private:
  TVODFileStream& FStream;
};

std::vector<uint8_t> ReadAll(TVODFileStream& Stream) {
  TStreamLock Lock(Stream);
  const int64_t Size = Stream.GetSize();
  std::vector<uint8_t> Data(static_cast<size_t>(Size));
  Stream.SetPosition(0);
  int64_t Done = 0;
  while (Done < Size) {
    const int32_t Part = static_cast<int32_t>(std::min<int64_t>(Size - Done, kSliceSize));
    const int32_t Got = Stream.Read(Data.data() + Done, Part);
    if (Got <= 0) break;
    Done += Got;
  }
  Data.resize(static_cast<size_t>(Done));
  return Data;
}

struct TParsedFile {
  std::u16string Name;
  int64_t Size = 0;
};
struct TParsedBytes {
  uint16_t File = 0;
  int64_t Offset = 0;
  const uint8_t* Data = nullptr;
  int32_t Count = 0;
};

// The records that check, in order; stops at the first that does not.
void Parse(const std::vector<uint8_t>& J, std::vector<TParsedFile>& Files, std::vector<TParsedBytes>& Bytes) {
  size_t Pos = 0;
  while (Pos + 9 <= J.size()) {
    if (GetLE(&J[Pos], 4) != kRecordMagic) return;
    const uint8_t Type = J[Pos + 4];
    const size_t Body = Pos + 5;
    size_t End = 0;
    if (Type == kFileRecord) {
      if (Body + 2 > J.size()) return;
      const size_t Units = GetLE(&J[Body], 2);
      End = Body + 2 + Units * 2 + 8;
    } else if (Type == kBytesRecord) {
      if (Body + 14 > J.size()) return;
      const int64_t Count = static_cast<int32_t>(GetLE(&J[Body + 10], 4));
      if (Count < 0 || Count > kSliceSize) return;
      End = Body + 14 + static_cast<size_t>(Count);
    } else {
      return;
    }
    if (End + 4 > J.size()) return;
    const uint32_t Crc = UpdateCRC32(kCRC32Start, &J[Pos + 4], End - (Pos + 4));
    if (GetLE(&J[End], 4) != Crc) return;
    if (Type == kFileRecord) {
      const size_t Units = GetLE(&J[Body], 2);
      TParsedFile F;
      for (size_t i = 0; i < Units; ++i) F.Name.push_back(static_cast<char16_t>(GetLE(&J[Body + 2 + i * 2], 2)));
      F.Size = static_cast<int64_t>(GetLE(&J[Body + 2 + Units * 2], 8));
      Files.push_back(std::move(F));
    } else {
      TParsedBytes B;
      B.File = static_cast<uint16_t>(GetLE(&J[Body], 2));
      B.Offset = static_cast<int64_t>(GetLE(&J[Body + 2], 8));
      B.Count = static_cast<int32_t>(GetLE(&J[Body + 10], 4));
      B.Data = &J[Body + 14];
      if (B.File >= Files.size()) return;
      Bytes.push_back(B);
    }
    Pos = End + 4;
  }
}

}  // namespace

std::u16string TVODJournal::JournalFileName(const std::u16string& DatabasePath, int32_t SessionSlot) {
  return AddTrailingBackslash(DatabasePath) + u"Session" + FromUtf8(std::to_string(SessionSlot)) + u".VODJnl";
}

TVODJournal::TVODJournal(TVODFileManager& FileManager, const std::u16string& DatabasePath, int32_t SessionSlot)
    : FFileManager(&FileManager),
      FFileName(JournalFileName(DatabasePath, SessionSlot)),
      FFolder(AddTrailingBackslash(DatabasePath)) {
  // The slot is ours now: whatever an earlier holder left is rolled back
  // before this session writes anything.
  if (FileManager.FileExists(FFileName, false)) {
    RecoverFile(FileManager, FFileName);
    FStream = FileManager.OpenFile(FFileName, false, false, false);
  } else {
    FStream = FileManager.CreateFile(FFileName, false, false, false);
    FileManager.SyncFolder(GetFileDirectory(FFileName));
  }
  FLength = FStream->GetSize();
}

TVODJournal::~TVODJournal() { DetachAll(); }

void TVODJournal::DetachAll() {
  for (TouchedFile& T : FFiles) {
    if (T.File != nullptr) T.File->SetAttachedJournal(nullptr);
    T.File = nullptr;
    T.Stream = nullptr;
  }
}

void TVODJournal::AppendRecord(uint8_t Type, const std::vector<uint8_t>& Payload) {
  std::vector<uint8_t> Record;
  Record.reserve(Payload.size() + 9);
  PutU32(Record, kRecordMagic);
  Record.push_back(Type);
  Record.insert(Record.end(), Payload.begin(), Payload.end());
  PutU32(Record, UpdateCRC32(kCRC32Start, Record.data() + 4, Record.size() - 4));
  if (FBroken)
    throw EVODException(vod_error::FileManager,
                        FormatEngineText(u"File manager error (%s)", {u"Cannot write the journal " + FFileName}));
  FImage.insert(FImage.end(), Record.begin(), Record.end());
  FUnsynced = true;
  FLength += static_cast<int64_t>(Record.size());
}

void TVODJournal::WritePending() {
  const size_t Pending = FImage.size() - FImageWritten;
  if (Pending == 0) return;
  TStreamLock Lock(*FStream);
  FStream->SetPosition(FLength - static_cast<int64_t>(Pending));
  try {
    FStream->Write(FImage.data() + FImageWritten, static_cast<int32_t>(Pending));
  } catch (...) {
    FBroken = true;
    throw;
  }
  FImageWritten = FImage.size();
}

TVODJournal::TouchedFile& TVODJournal::Touch(TVODTableFileManager* File, TVODFileStream& Stream,
                                             const std::u16string& Name, uint16_t& Index) {
  for (size_t i = 0; i < FFiles.size(); ++i) {
    TouchedFile& T = FFiles[i];
    const bool Same = File != nullptr ? (T.File == File || (T.File == nullptr && T.Stream == nullptr && T.Name == Name))
                                      : (T.Stream == &Stream || (T.File == nullptr && T.Stream == nullptr && T.Name == Name));
    if (!Same) continue;
    if (File != nullptr) {
      T.File = File;
      File->SetAttachedJournal(this);
    } else {
      T.Stream = &Stream;
    }
    Index = static_cast<uint16_t>(i);
    return T;
  }
  if (FFiles.size() >= 65535) throw EVODException(vod_error::FileManager, u"File manager error (journal full)");
  TouchedFile T;
  T.Name = Name;
  T.File = File;
  T.Stream = File != nullptr ? nullptr : &Stream;
  T.Size = Stream.GetSize();
  std::vector<uint8_t> Payload;
  PutU16(Payload, static_cast<uint16_t>(Name.size()));
  for (char16_t C : Name) PutU16(Payload, static_cast<uint16_t>(C));
  PutI64(Payload, T.Size);
  // Entered first, so the group's file list matches its records in memory
  // even when the record fails to reach the file.
  FFiles.push_back(std::move(T));
  if (File != nullptr) File->SetAttachedJournal(this);
  Index = static_cast<uint16_t>(FFiles.size() - 1);
  AppendRecord(kFileRecord, Payload);
  return FFiles.back();
}

void TVODJournal::SaveOriginal(TVODTableFileManager& File, int64_t Offset, int64_t Count) {
  if (Count <= 0 || File.FileStream() == nullptr) return;
  uint16_t Index = 0;
  TouchedFile& T = Touch(&File, *File.FileStream(), File.FullFileName(), Index);
  SaveRange(T, Index, *File.FileStream(), Offset, Count);
}

void TVODJournal::SaveOriginal(TVODFileStream& File, int64_t Offset, int64_t Count) {
  if (Count <= 0) return;
  uint16_t Index = 0;
  TouchedFile& T = Touch(nullptr, File, File.FileName(), Index);
  SaveRange(T, Index, File, Offset, Count);
  Sync();
}

void TVODJournal::SaveRange(TouchedFile& Touched, uint16_t Index, TVODFileStream& Stream, int64_t Offset,
                            int64_t Count) {
  TouchedFile* T = &Touched;
  const int64_t End = std::min(Offset + Count, T->Size);
  if (Offset >= End) return;
  int64_t Pos = Offset;
  while (Pos < End) {
    // Skip what this group saved already.
    auto Next = T->Saved.upper_bound(Pos);
    if (Next != T->Saved.begin()) {
      auto Prev = std::prev(Next);
      if (Prev->second > Pos) {
        Pos = Prev->second;
        continue;
      }
    }
    const int64_t GapEnd = std::min(End, Next == T->Saved.end() ? End : Next->first);
    const int64_t Slice = std::min(GapEnd - Pos, kSliceSize);
    std::vector<uint8_t> Payload;
    Payload.reserve(static_cast<size_t>(Slice) + 14);
    PutU16(Payload, Index);
    PutI64(Payload, Pos);
    PutU32(Payload, static_cast<uint32_t>(Slice));
    const size_t DataAt = Payload.size();
    Payload.resize(DataAt + static_cast<size_t>(Slice));
    {
      TStreamLock Lock(Stream);
      Stream.SetPosition(Pos);
      const int32_t Got = Stream.Read(Payload.data() + DataAt, static_cast<int32_t>(Slice));
      if (Got < Slice)
        throw EVODException(vod_error::FileManager,
                            FormatEngineText(u"File manager error (%s)", {u"Cannot read " + T->Name}));
    }
    AppendRecord(kBytesRecord, Payload);
    // Merge the new range into the saved ones.
    int64_t NewStart = Pos;
    int64_t NewEnd = Pos + Slice;
    auto It = T->Saved.lower_bound(NewStart);
    if (It != T->Saved.begin() && std::prev(It)->second == NewStart) {
      --It;
      NewStart = It->first;
    }
    while (It != T->Saved.end() && It->first <= NewEnd) {
      NewEnd = std::max(NewEnd, It->second);
      It = T->Saved.erase(It);
    }
    T->Saved[NewStart] = NewEnd;
    Pos += Slice;
  }
}

void TVODJournal::Sync() {
  WritePending();
  if (FFlushed && FUnsynced) FStream->FlushData();
  FUnsynced = false;
}

void TVODJournal::Invalidate() {
  TStreamLock Lock(*FStream);
  FStream->SetSize(0);
  FLength = 0;
  FBroken = false;
  if (FFlushed) FStream->FlushData();
  FUnsynced = false;
  FImage.clear();
  FImageWritten = 0;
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
    if (FLength > 0) Invalidate();
    return;
  }
  if (FFlushed)
    for (TouchedFile& T : FFiles)
      if (T.File != nullptr) T.File->SyncFile();
  Invalidate();
  DetachAll();
  FFiles.clear();
}

void TVODJournal::Rollback() {
  if (FFiles.empty() && FImage.empty()) {
    if (FLength > 0) Invalidate();
    return;
  }
  const std::vector<uint8_t> Data = FImage;
  std::vector<TParsedFile> Files;
  std::vector<TParsedBytes> Bytes;
  Parse(Data, Files, Bytes);
  // Files still open here are written through their own streams (an
  // exclusive open refuses a second one); the rest are opened by name.
  std::vector<TVODFileStream*> Streams(Files.size(), nullptr);
  std::vector<std::unique_ptr<TVODFileStream>> Opened(Files.size());
  auto StreamFor = [&](size_t i) -> TVODFileStream* {
    if (Streams[i] != nullptr) return Streams[i];
    for (TouchedFile& T : FFiles) {
      if (T.Name != Files[i].Name) continue;
      if (T.File != nullptr && T.File->FileStream() != nullptr) return Streams[i] = T.File->FileStream();
      if (T.Stream != nullptr) return Streams[i] = T.Stream;
    }
    if (!FFileManager->FileExists(Files[i].Name, false)) return nullptr;
    Opened[i] = FFileManager->OpenFile(Files[i].Name, false, false, false);
    return Streams[i] = Opened[i].get();
  };
  for (const TParsedBytes& B : Bytes) {
    TVODFileStream* S = StreamFor(B.File);
    if (S == nullptr) continue;
    TStreamLock Lock(*S);
    S->SetPosition(B.Offset);
    S->Write(B.Data, B.Count);
  }
  for (size_t i = 0; i < Files.size(); ++i) {
    TVODFileStream* S = StreamFor(i);
    if (S == nullptr) continue;
    TStreamLock Lock(*S);
    S->SetSize(Files[i].Size);
    S->FlushData();
  }
  Invalidate();
  DetachAll();
  FFiles.clear();
}

void TVODJournal::Apply(TVODFileManager& FileManager, const std::vector<uint8_t>& Journal) {
  std::vector<TParsedFile> Files;
  std::vector<TParsedBytes> Bytes;
  Parse(Journal, Files, Bytes);
  std::vector<std::unique_ptr<TVODFileStream>> Streams(Files.size());
  auto StreamFor = [&](size_t i) -> TVODFileStream* {
    if (!Streams[i] && FileManager.FileExists(Files[i].Name, false))
      Streams[i] = FileManager.OpenFile(Files[i].Name, false, false, false);
    return Streams[i].get();
  };
  for (const TParsedBytes& B : Bytes) {
    TVODFileStream* S = StreamFor(B.File);
    if (S == nullptr) continue;
    TStreamLock Lock(*S);
    S->SetPosition(B.Offset);
    S->Write(B.Data, B.Count);
  }
  for (size_t i = 0; i < Files.size(); ++i) {
    TVODFileStream* S = StreamFor(i);
    if (S == nullptr) continue;
    TStreamLock Lock(*S);
    S->SetSize(Files[i].Size);
    S->FlushData();
  }
}

bool TVODJournal::RecoverFile(TVODFileManager& FileManager, const std::u16string& JournalFile) {
  std::unique_ptr<TVODFileStream> Stream = FileManager.OpenFile(JournalFile, false, false, false);
  const std::vector<uint8_t> Data = ReadAll(*Stream);
  if (Data.empty()) return false;
  Apply(FileManager, Data);
  TStreamLock Lock(*Stream);
  Stream->SetSize(0);
  Stream->FlushData();
  return true;
}

bool TVODJournal::HotJournal(TVODFileManager& FileManager, const std::u16string& Folder, const std::u16string& Name,
                             TVODFileStream& LockFile, bool Recover, bool& Recovered) {
  // "Session" + digits + ".VODJnl", nothing else.
  const size_t Dot = Name.find(u'.');
  if (Dot == std::u16string::npos || Dot <= 7) return false;
  int64_t Slot = 0;
  for (size_t p = 7; p < Dot; ++p) {
    if (Name[p] < u'0' || Name[p] > u'9' || Slot > vod_lock_layout::kMaxSessionSlots) return false;
    Slot = Slot * 10 + (Name[p] - u'0');
  }
  if (!vod_lock_layout::ValidLockSlot(static_cast<int32_t>(Slot), vod_lock_layout::kMaxSessionSlots)) return false;
  if (FileManager.FileSize(Folder + Name, false) == 0) return false;
  const int64_t Offset = vod_lock_layout::SessionSlotOffset(static_cast<int32_t>(Slot));
  // A held slot byte means a live writer: its journal is not ours to touch.
  if (!LockFile.LockRegion(Offset, 1, true)) return false;
  struct TRelease {
    TVODFileStream& Lock;
    int64_t Offset;
    ~TRelease() { Lock.LockRegion(Offset, 1, false); }
  } Release{LockFile, Offset};
  if (Recover) Recovered = RecoverFile(FileManager, Folder + Name) || Recovered;
  return true;
}

bool TVODJournal::RecoverHotJournals(TVODFileManager& FileManager, const std::u16string& DatabasePath,
                                     TVODFileStream& LockFile) {
  TVODStringsList Names;
  const std::u16string Folder = AddTrailingBackslash(DatabasePath);
  FileManager.GetFileNames(Folder + u"Session*.VODJnl", true, Names);
  bool Recovered = false;
  for (int32_t i = 0; i < Names.Count(); ++i) HotJournal(FileManager, Folder, Names.Strings(i), LockFile, true, Recovered);
  return Recovered;
}

bool TVODJournal::Pending() {
  if (FLockFile == nullptr) return false;
  TVODStringsList Names;
  FFileManager->GetFileNames(FFolder + u"Session*.VODJnl", true, Names);
  bool Unused = false;
  for (int32_t i = 0; i < Names.Count(); ++i) {
    if (FFolder + Names.Strings(i) == FFileName) continue;
    if (HotJournal(*FFileManager, FFolder, Names.Strings(i), *FLockFile, false, Unused)) return true;
  }
  return false;
}

bool TVODJournal::Recover() {
  return FLockFile != nullptr && RecoverHotJournals(*FFileManager, FFolder, *FLockFile);
}

// ============================================================= write group

TVODWriteGroup::TVODWriteGroup(TVODJournal* Journal, bool Flushed) : FJournal(Journal), FFlushed(Flushed) {}

void TVODWriteGroup::Add(TVODTableFileManager& File) {
  if (std::find(FFiles.begin(), FFiles.end(), &File) == FFiles.end()) FFiles.push_back(&File);
}

void TVODWriteGroup::Commit() {
  if (FJournal == nullptr) {
    for (TVODTableFileManager* File : FFiles) File->Commit(FFlushed, false);
    return;
  }
  FJournal->SetFlushed(FFlushed);
  const bool Outer = FJournal->InGroup();
  FJournal->SetInGroup(true);
  TVODScopeGuard EndGroup([&] { FJournal->SetInGroup(Outer); });
  try {
    for (TVODTableFileManager* File : FFiles) File->JournalChanges(*FJournal);
    FJournal->Sync();
    for (TVODTableFileManager* File : FFiles) File->Commit(false, false);
    FJournal->Commit();
  } catch (...) {
    // Put the disk back to the last commit point, then drop what the caches
    // hold of the failed group. Should the disk refuse even that, the journal
    // stays hot and the next open recovers it.
    try {
      FJournal->Rollback();
    } catch (...) {
    }
    for (TVODTableFileManager* File : FFiles) {
      try {
        // Blocks written before the failure are clean in the cache but no
        // longer on disk: nothing cached survives.
        File->FreeBuffers(false);
        if (File->IsOpen()) File->DiscardChanges();
      } catch (...) {
      }
    }
    throw;
  }
}
