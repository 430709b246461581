/*
 * Shares files among streams through a registry sorted by name. The manager finds or makes a file
 * object under its write lock; the object counts a use and hands out a stream, and the stream's
 * destructor gives that use back through ReleaseFile, which may then destroy the object. Streams
 * on one file share its system position, so each keeps its own and restores it inside the file's
 * section before a transfer. Region locks live in a sorted list in the file object. The path
 * functions at the end work on text alone and touch no file.
 */
#include "engine/foundation/file_manager.h"

#include <algorithm>

#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/like_match.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"

// --- TVODFile ----------------------------------------------------------------

// The lock list starts with the room it always had (16 KB) and doubles
// from there.
TVODFile::TVODFile(TVODFileManager* Owner) : FFileManager(Owner) {
  FLocks.reserve(16384 / sizeof(TVODFileLock));
}

TVODFile::~TVODFile() = default;

// The offset is compared before the subtraction, which is unsigned and would wrap. Comparing with
// the room left avoids a sum that could overflow: in 10 bytes, offset 8 leaves 2, so a count of 3
// is refused, while offset 10 with count 0 passes.
void TVODFile::CheckSlice(size_t BufferSize, int32_t Offset, int32_t Count) {
  // The slice must lie inside the array: a count past its end would move
  // bytes beyond it.
  if (Offset < 0 || Count < 0 || static_cast<size_t>(Offset) > BufferSize ||
      static_cast<size_t>(Count) > BufferSize - static_cast<size_t>(Offset))
    throw Exception(u"Range check error");
}

// Counts the use before making the stream and takes it back if that raises. Close enters
// FFileSection while it is already held here, so the section has to be re-entrant.
std::unique_ptr<TVODFileStream> TVODFile::MakeStream(bool StreamReadOnly) {
  TVODCriticalSectionLock Guard(FFileSection);
  ++FUseCount;
  std::unique_ptr<TVODFileStream> Stream;
  try {
    Stream = FFileManager->CreateFileStream(this);
  } catch (...) {
    // No stream, no use: the count (and, below it, the handle) goes back.
    Close();
    throw;
  }
  Stream->SetExclusive(FExclusive);
  Stream->SetReadOnly(StreamReadOnly);
  return Stream;
}

std::unique_ptr<TVODFileStream> TVODFile::CreateNew() { return MakeStream(false); }

std::unique_ptr<TVODFileStream> TVODFile::Open(bool IsReadOnly) {
  // Any one of the three makes the stream read-only; a caller asking for write access cannot
  // override the file's own marks.
  return MakeStream(FMarkedReadOnly || FReadOnly || IsReadOnly);
}

// Only lowers the count. Dropping or deleting an unused file is ReleaseFile's work, which also
// checks that the count is above zero first.
void TVODFile::Close() {
  TVODCriticalSectionLock Guard(FFileSection);
  --FUseCount;
}

// Changes the key the manager's registry is sorted by, so a registered file must be moved to its
// new place afterwards, as RenameFile does.
void TVODFile::Rename(const std::u16string& NewFileName) {
  TVODCriticalSectionLock Guard(FFileSection);
  FFileName = NewFileName;
}

// Binary search for a lock that begins exactly at Offset. On a miss, Index is where such a lock
// would be inserted: with begins 10, 20 and 30, offset 25 gives 2. An offset inside a range is
// also a miss, so callers that care about overlap must look at the entry before Index.
bool TVODFile::SearchLocks(int64_t Offset, size_t& Index) const {
  size_t Low = 0;
  size_t High = FLocks.size();
  while (Low < High) {
    const size_t Mid = Low + (High - Low) / 2;
    const int64_t Begin = FLocks[Mid].BeginOffset();
    if (Begin == Offset) {
      Index = Mid;
      return true;
    }
    if (Begin < Offset) Low = Mid + 1;
    else High = Mid;
  }
  Index = Low;
  return false;
}

// Adds a range unless it touches a listed one. The list is sorted and free of overlaps, so the two
// neighbours of the insertion point are the only candidates. Offset 10 with length 5 ends at 14,
// so a lock beginning at 15 does not clash.
bool TVODFile::ListLock(int64_t Offset, int64_t LockLength) {
  TVODCriticalSectionLock Guard(FFileSection);
  if (LockLength <= 0) return false;
  size_t Index;
  if (SearchLocks(Offset, Index)) return false;
  const int64_t End = Offset + LockLength - 1;
  if (Index > 0 && FLocks[Index - 1].EndOffset() >= Offset) return false;
  if (Index < FLocks.size() && FLocks[Index].BeginOffset() <= End) return false;
  // The list grows by doubling: a long transaction lists a lock for every
  // row it adds, and growing by a fixed step copied the whole list each
  // step, which made a bulk load quadratic in its row count.
  FLocks.insert(FLocks.begin() + static_cast<std::ptrdiff_t>(Index), TVODFileLock(Offset, LockLength));
  return true;
}

// The pointer leads into the vector and goes stale with the next change to the list. No section is
// entered here, so the caller must hold it for as long as the pointer is used.
const TVODFileLock* TVODFile::FindLock(int64_t Offset) const {
  size_t Index;
  return SearchLocks(Offset, Index) ? &FLocks[Index] : nullptr;
}

// Matches on the begin offset alone and removes the whole range; part of a lock cannot be
// released, and an offset inside one finds nothing.
bool TVODFile::ListUnlock(int64_t Offset) {
  TVODCriticalSectionLock Guard(FFileSection);
  size_t Index;
  if (!SearchLocks(Offset, Index)) return false;
  FLocks.erase(FLocks.begin() + static_cast<std::ptrdiff_t>(Index));
  return true;
}

// Sets Index to the first entry of the run. A count of 3 at 100 needs one-byte locks at 100, 101
// and 102; one three-byte lock does not qualify. Comparing Count with the entries left keeps the
// loop inside the list.
bool TVODFile::ListHasRun(int64_t Offset, int64_t Count, size_t& Index) const {
  if (Count <= 0 || !SearchLocks(Offset, Index)) return false;
  // The list is ordered by begin offset and its ranges never overlap, so a
  // run of one-byte locks sits in consecutive entries.
  if (static_cast<uint64_t>(Count) > FLocks.size() - Index) return false;
  for (int64_t k = 0; k < Count; ++k) {
    const TVODFileLock& Each = FLocks[Index + static_cast<size_t>(k)];
    if (Each.BeginOffset() != Offset + k || Each.ByteLength() != 1) return false;
  }
  return true;
}

// Erases the entries in one step, so the tail of the list moves once rather than once per lock.
// Index must come from a successful ListHasRun or ListHasSpread under the same hold of the
// section.
void TVODFile::ListUnlockRun(size_t Index, int64_t Count) {
  const auto First = FLocks.begin() + static_cast<std::ptrdiff_t>(Index);
  FLocks.erase(First, First + static_cast<std::ptrdiff_t>(Count));
}

// All or nothing: when one byte of the run is not locked on its own, no lock is released and the
// result is false.
bool TVODFile::UnlockRun(int64_t Offset, int64_t Count) {
  TVODCriticalSectionLock Guard(FFileSection);
  size_t Index;
  if (!ListHasRun(Offset, Count, Index)) return false;
  ListUnlockRun(Index, Count);
  return true;
}

// Bytes holds ascending distances from Base: 100 with {0, 3, 7} needs one-byte locks at 100, 103
// and 107 in adjacent entries. Another lock at 105 would sit between them and make the answer
// false.
bool TVODFile::ListHasSpread(int64_t Base, std::span<const int32_t> Bytes, size_t& Index) const {
  if (Bytes.empty() || !SearchLocks(Base + Bytes.front(), Index)) return false;
  // Ordered and never overlapping: the span holds nothing else exactly when
  // the bytes sit in consecutive entries.
  if (Bytes.size() > FLocks.size() - Index) return false;
  for (size_t k = 0; k < Bytes.size(); ++k) {
    const TVODFileLock& Each = FLocks[Index + k];
    if (Each.BeginOffset() != Base + Bytes[k] || Each.ByteLength() != 1) return false;
  }
  return true;
}

bool TVODFile::UnlockSpread(int64_t Base, std::span<const int32_t> Bytes) {
  TVODCriticalSectionLock Guard(FFileSection);
  size_t Index;
  if (!ListHasSpread(Base, Bytes, Index)) return false;
  ListUnlockRun(Index, static_cast<int64_t>(Bytes.size()));
  return true;
}

bool TVODFile::Lock(int64_t Offset, int64_t LockLength) { return ListLock(Offset, LockLength); }

// Asks ListLock's question without adding the range. The two overlap tests must stay in step, or a
// range reported free could still be refused.
bool TVODFile::ListFree(int64_t Offset, int64_t LockLength) const {
  if (LockLength <= 0) return false;
  size_t Index;
  if (SearchLocks(Offset, Index)) return false;
  const int64_t End = Offset + LockLength - 1;
  if (Index > 0 && FLocks[Index - 1].EndOffset() >= Offset) return false;
  return Index >= FLocks.size() || FLocks[Index].BeginOffset() > End;
}

bool TVODFile::LockFree(int64_t Offset, int64_t LockLength) {
  TVODCriticalSectionLock Guard(FFileSection);
  return Offset >= 0 && ListFree(Offset, LockLength);
}

bool TVODFile::Unlock(int64_t Offset, int64_t /*LockLength*/) { return ListUnlock(Offset); }

// --- TVODFileStream ----------------------------------------------------------

TVODFileStream::TVODFileStream(TVODFile* FileToUse) : FFileObject(FileToUse) {}

// Sections still held through LockStream are left first; otherwise the file would stay blocked for
// its other streams.
TVODFileStream::~TVODFileStream() {
  while (FLockCount > 0) UnlockStream();
  try {
    // ReleaseFile takes its argument by reference and may clear it, so it gets a local copy. The
    // object may be gone once the call returns.
    TVODFile* File = FFileObject;
    File->FileManager()->ReleaseFile(File);
  } catch (...) {
    // A destructor cannot raise: a temporary file that cannot be deleted,
    // or a handle the system fails to close, is left as it is.
    NoteDroppedError("TVODFileStream::~TVODFileStream");
  }
}

int64_t TVODFileStream::GetSize() { return FFileObject->GetFileSize(); }

void TVODFileStream::SetSize(int64_t Value) {
  FFileObject->SetFileSize(Value);
  // Shrinking pulls the position back to the new end: at 100 with a new size of 60 it becomes 60.
  // Growing leaves it alone.
  if (FPosition > Value) FPosition = Value;
}

int64_t TVODFileStream::Seek(int64_t Offset, TVODStreamOrigin Origin) {
  FPosition = FFileObject->Seek(Offset, Origin);
  return FPosition;
}

// Does one read or write at this stream's own position. The section is held from the seek through
// the transfer, so another stream on the file cannot move the shared position in between. A short
// transfer advances the position by what was moved; a failed one leaves it after the seek.
template <class Call>
int32_t TVODFileStream::RunTransfer(Call&& Transfer, bool Writing) {
  TVODFileSectionLock Guard(*FFileObject);
  // Inside LockStream the caller positions the file itself.
  if (FLockCount == 0) FPosition = FFileObject->Seek(FPosition, orBeginning);
  const int32_t Result = Transfer();
  if (Result < 0) {
    TVODFileManager* Manager = FFileObject->FileManager();
    // Taken before the message is built or the manager is called, so later work cannot replace the
    // number that belongs to this failure.
    const int32_t Code = FFileObject->LastError();
    const std::u16string Reason = SystemErrorMessage(Code);
    try {
      // RaiseWriteError does not return, so the read error below is reached only for reads. The
      // handler adds the system's number and rethrows the same exception object.
      if (Writing) Manager->RaiseWriteError(FFileObject->FileName(), Reason);
      Manager->RaiseReadError(FFileObject->FileName(), Reason);
    } catch (EVODException& E) {
      E.SetOSError(Code);
      throw;
    }
  }
  FPosition += Result;
  return Result;
}

int32_t TVODFileStream::Read(TVODBytes& Buffer, int32_t Offset, int32_t Count) {
  return RunTransfer([&] { return FFileObject->Read(Buffer, Offset, Count); }, false);
}

int32_t TVODFileStream::Read(void* Buffer, int32_t Count) {
  return RunTransfer([&] { return FFileObject->Read(Buffer, Count); }, false);
}

int32_t TVODFileStream::Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) {
  return RunTransfer([&] { return FFileObject->Write(Buffer, Offset, Count); }, true);
}

int32_t TVODFileStream::Write(const void* Buffer, int32_t Count) {
  return RunTransfer([&] { return FFileObject->Write(Buffer, Count); }, true);
}

void TVODFileStream::Flush() { FFileObject->Flush(); }

void TVODFileStream::FlushData() { FFileObject->FlushData(); }

void TVODFileStream::StartWriteBack() { FFileObject->StartWriteBack(); }

bool TVODFileStream::LockRegion(int64_t Offset, int64_t LockLength, bool LockIt) {
  return LockIt ? FFileObject->Lock(Offset, LockLength) : FFileObject->Unlock(Offset, LockLength);
}

// Holds the file's section across several calls. While the count is above zero, transfers skip
// their own seek, so the caller must position the stream with Seek first. Calls nest, and each
// needs its own UnlockStream.
void TVODFileStream::LockStream() {
  FFileObject->LockFileSection();
  ++FLockCount;
}

void TVODFileStream::UnlockStream() {
  // A surplus call is ignored, since leaving a section this stream has not entered would be an
  // error.
  if (FLockCount <= 0) return;
  FFileObject->UnlockFileSection();
  --FLockCount;
}

// --- TVODFileManager -----------------------------------------------------------

TVODFileManager::TVODFileManager(TVODEnvironment* EnvironmentToUse) : FEnvironment(EnvironmentToUse) {
  FFiles.reserve(512);
}

TVODFileManager::~TVODFileManager() = default;

std::unique_ptr<TVODFileStream> TVODFileManager::CreateFileStream(TVODFile* FileToUse) {
  return std::make_unique<TVODFileStream>(FileToUse);
}

void TVODFileManager::RaiseError(const std::u16string& ErrorText) {
  throw EVODException(vod_error::FileManager, FormatEngineText(u"File manager error (%s)", {ErrorText}));
}

namespace {

// The virtual RaiseError decides how the error is raised; an override that
// returns must still not let the caller carry on.
[[noreturn]] void RaiseThrough(TVODFileManager& Manager, const std::u16string& Text) {
  Manager.RaiseError(Text);
  throw EVODException(vod_error::FileManager, FormatEngineText(u"File manager error (%s)", {Text}));
}

}  // namespace

void TVODFileManager::RaiseCreateError(const std::u16string& FileName, const std::u16string& ErrorText) {
  RaiseThrough(*this, FormatEngineText(u"Cannot create file %s (OS Error: %s)", {FileName, ErrorText}));
}

void TVODFileManager::RaiseOpenError(const std::u16string& FileName, const std::u16string& ErrorText) {
  RaiseThrough(*this, FormatEngineText(u"Cannot open file %s (OS Error: %s)", {FileName, ErrorText}));
}

void TVODFileManager::RaiseAccessDenied(const std::u16string& FileName) {
  RaiseThrough(*this, FormatEngineText(u"Access denied to the file %s", {FileName}));
}

void TVODFileManager::RaiseFileNotFound(const std::u16string& FileName) {
  RaiseThrough(*this, FormatEngineText(u"File %s not found", {FileName}));
}

void TVODFileManager::RaiseRenameError(const std::u16string& OldName, const std::u16string& NewName,
                                       const std::u16string& ErrorText) {
  RaiseThrough(*this, FormatEngineText(u"Cannot rename the file %s to %s (OS Error: %s)", {OldName, NewName, ErrorText}));
}

void TVODFileManager::RaiseDeleteError(const std::u16string& FileName, const std::u16string& ErrorText) {
  RaiseThrough(*this, FormatEngineText(u"Cannot delete the file %s (OS Error: %s)", {FileName, ErrorText}));
}

void TVODFileManager::RaiseReadError(const std::u16string& FileName, const std::u16string& ErrorText) {
  RaiseThrough(*this, FormatEngineText(u"Cannot read the file %s (OS Error: %s)", {FileName, ErrorText}));
}

void TVODFileManager::RaiseWriteError(const std::u16string& FileName, const std::u16string& ErrorText) {
  RaiseThrough(*this, FormatEngineText(u"Cannot write the file %s (OS Error: %s)", {FileName, ErrorText}));
}

// Binary search over names compared without regard to case. On a miss, IndexPos is the insertion
// point: b among a and c gives 1. The index holds only while the caller keeps FFilesSection and
// the list is unchanged.
bool TVODFileManager::FindFile(std::u16string_view Value, int32_t& IndexPos) const {
  size_t Low = 0;
  size_t High = FFiles.size();
  while (Low < High) {
    const size_t Mid = Low + (High - Low) / 2;
    const int32_t Order = CompareTextIgnoreCase(FFiles[Mid]->FileName(), Value);
    if (Order == 0) {
      IndexPos = static_cast<int32_t>(Mid);
      return true;
    }
    if (Order < 0) Low = Mid + 1;
    else High = Mid;
  }
  IndexPos = static_cast<int32_t>(Low);
  return false;
}

void TVODFileManager::InsertFile(int32_t IndexPos, std::unique_ptr<TVODFile> File) {
  // Room grows in steps of 128: when 512 entries are full, (512 + 1 + 127) / 128 = 5, so 640 are
  // reserved. IndexPos must come from FindFile, or the order its search depends on breaks.
  if (FFiles.size() == FFiles.capacity()) FFiles.reserve(((FFiles.size() + 1 + 127) / 128) * 128);
  FFiles.insert(FFiles.begin() + IndexPos, std::move(File));
}

std::unique_ptr<TVODFileStream> TVODFileManager::CreateFile(const std::u16string& Value, bool IsExclusive,
                                                            bool IsTemporary, bool IsHidden, bool IsNewOnly) {
  const std::u16string Name = ResolveFileName(Value);
  TVODWriteLock Guard(FFilesSection);
  int32_t IndexPos;
  if (FindFile(Name, IndexPos)) {
    TVODFile* File = FFiles[static_cast<size_t>(IndexPos)].get();
    // A registered file can be created anew only while no stream uses it; its object is then kept
    // and takes on the new settings.
    if (File->UseCount() > 0) RaiseAccessDenied(Value);
    File->SetExclusive(IsExclusive);
    File->SetTemporary(IsTemporary);
    File->SetHidden(IsHidden);
    File->SetCreateOnlyNew(IsNewOnly);
    return File->CreateNew();
  }
  std::unique_ptr<TVODFile> File = CreateFileObject();
  File->SetFileName(Name);
  File->SetExclusive(IsExclusive);
  File->SetTemporary(IsTemporary);
  File->SetHidden(IsHidden);
  File->SetCreateOnlyNew(IsNewOnly);
  // The stream comes first, so a creation that raises leaves no entry behind. Moving the owner
  // into the registry does not move the file object, and the stream's pointer to it stays good.
  std::unique_ptr<TVODFileStream> Stream = File->CreateNew();
  InsertFile(IndexPos, std::move(File));
  return Stream;
}

std::unique_ptr<TVODFileStream> TVODFileManager::OpenFile(const std::u16string& Value, bool IsExclusive,
                                                          bool IsReadOnly, bool IsHidden) {
  const std::u16string Name = ResolveFileName(Value);
  TVODWriteLock Guard(FFilesSection);
  int32_t IndexPos;
  if (FindFile(Name, IndexPos)) {
    TVODFile* File = FFiles[static_cast<size_t>(IndexPos)].get();
    // The first user decides how the file is shared. Later ones are refused if either side wants
    // it exclusive, and otherwise join with the settings already in force.
    if (File->UseCount() <= 0) {
      File->SetExclusive(IsExclusive);
      File->SetHidden(IsHidden);
    } else if (File->Exclusive() || IsExclusive) {
      RaiseAccessDenied(Value);
    }
    return File->Open(IsReadOnly);
  }
  // With virtual files only, the registry is all there is, so an unknown name has nothing behind
  // it to open.
  if (VirtualOnly()) RaiseFileNotFound(Value);
  std::unique_ptr<TVODFile> File = CreateFileObject();
  File->SetFileName(Name);
  File->SetExclusive(IsExclusive);
  File->SetHidden(IsHidden);
  std::unique_ptr<TVODFileStream> Stream = File->Open(IsReadOnly);
  InsertFile(IndexPos, std::move(File));
  return Stream;
}

void TVODFileManager::RenameFile(const std::u16string& Value, const std::u16string& NewFileName) {
  const std::u16string Name = ResolveFileName(Value);
  TVODWriteLock Guard(FFilesSection);
  int32_t NewIndex;
  if (FindFile(NewFileName, NewIndex)) RaiseAccessDenied(NewFileName);
  int32_t IndexPos;
  if (FindFile(Name, IndexPos)) {
    TVODFile* File = FFiles[static_cast<size_t>(IndexPos)].get();
    if (File->UseCount() != 0) RaiseAccessDenied(Value);
    File->Rename(NewFileName);
    std::unique_ptr<TVODFile> Moved = std::move(FFiles[static_cast<size_t>(IndexPos)]);
    FFiles.erase(FFiles.begin() + IndexPos);
    // Searched again because the erase shifts positions: renaming a to d among a, c, e first gave
    // 2, but with a gone the right place is 1.
    FindFile(Moved->FileName(), NewIndex);
    InsertFile(NewIndex, std::move(Moved));
    return;
  }
  if (VirtualOnly()) RaiseFileNotFound(Value);
  // A file nobody has registered needs an object only to carry out the rename; it is dropped
  // afterwards and does not enter the registry.
  std::unique_ptr<TVODFile> Transient = CreateFileObject();
  Transient->SetFileName(Name);
  Transient->Rename(NewFileName);
}

void TVODFileManager::DeleteFile(const std::u16string& Value) {
  const std::u16string Name = ResolveFileName(Value);
  TVODWriteLock Guard(FFilesSection);
  int32_t IndexPos;
  if (FindFile(Name, IndexPos)) {
    TVODFile* File = FFiles[static_cast<size_t>(IndexPos)].get();
    if (File->UseCount() != 0) RaiseAccessDenied(Value);
    // Deleted before its entry is erased, so a delete that raises leaves the file registered.
    File->Delete();
    FFiles.erase(FFiles.begin() + IndexPos);
    return;
  }
  if (VirtualOnly()) RaiseFileNotFound(Value);
  std::unique_ptr<TVODFile> Transient = CreateFileObject();
  Transient->SetFileName(Name);
  Transient->Delete();
}

// Gives back one use and, after the last, may delete the file or drop its entry. Dropping it
// destroys the object and sets FileObject to null, which tells the caller that its pointer is no
// longer usable.
void TVODFileManager::ReleaseFile(TVODFile*& FileObject) {
  TVODWriteLock Guard(FFilesSection);
  int32_t IndexPos;
  if (FileObject == nullptr || !FindFile(FileObject->FileName(), IndexPos)) return;
  TVODFile* File = FFiles[static_cast<size_t>(IndexPos)].get();
  // The name may by now belong to a different object, so identity is checked too; a use is not
  // taken from the wrong file.
  if (File != FileObject || File->UseCount() <= 0) return;
  File->Close();
  if (File->UseCount() != 0) return;
  if (File->Temporary()) {
    // Out of the registry first, so a failed delete leaves no stale entry.
    std::unique_ptr<TVODFile> Owned = std::move(FFiles[static_cast<size_t>(IndexPos)]);
    FFiles.erase(FFiles.begin() + IndexPos);
    FileObject = nullptr;
    Owned->Delete();
    return;
  }
  // Files of a virtual-only manager, or of one with exclusive access, stay registered with no
  // users, so a later create or open finds the same object.
  if (!VirtualOnly() && !ExclusiveFileAccess()) {
    FFiles.erase(FFiles.begin() + IndexPos);
    FileObject = nullptr;
  }
}

// The mask is matched against the full registered name, but only the last component is returned:
// /db/a.tbl gives a.tbl, or a without extensions. Names are added to the list without clearing it.
void TVODFileManager::GetFileNames(const std::u16string& Mask, bool IncludeExtensions, TVODStringsList& FileNames) {
  TVODReadLock Guard(FFilesSection);
  for (const auto& File : FFiles) {
    if (!MatchWildcards(File->FileName(), Mask, 0, !CaseInsensitive())) continue;
    const std::u16string Base = GetFileBaseName(File->FileName());
    FileNames.Add(IncludeExtensions ? Base : RemoveFileExtension(Base, u""));
  }
}

// --- TVODFolderNames -------------------------------------------------------------

TVODFolderNames::TVODFolderNames(TVODFileManager& Files, std::u16string Mask)
    : FFiles(&Files), FMask(std::move(Mask)), FFolder(GetFileDirectory(FMask)) {}

const std::vector<std::u16string>& TVODFolderNames::Names() {
  // The stamp is taken before the folder is read: a name made while it is
  // being read moves the stamp, and the next call lists again.
  TVODFolderStamp Stamp;
  const bool Stamped = FFiles->GetFolderStamp(FFolder, Stamp);
  if (FKnown && Stamped && Stamp.Same(FStamp)) return FNames;
  // Cleared before listing, so a listing that raises midway is not taken for a good one on the
  // next call.
  FKnown = false;
  TVODStringsList Found;
  FFiles->GetFileNames(FMask, true, Found);
  FNames.clear();
  for (int32_t i = 0; i < Found.Count(); ++i) FNames.push_back(Found.Strings(i));
  // A stamp that is not settled could come again with a change made in
  // the same tick of the file system's clock: such a listing is used once.
  FStamp = Stamp;
  FKnown = Stamped && Stamp.Settled;
  return FNames;
}

bool TVODFileManager::FileExists(const std::u16string& Value, bool /*IsHidden*/) {
  TVODReadLock Guard(FFilesSection);
  int32_t IndexPos;
  return FindFile(Value, IndexPos);
}

int64_t TVODFileManager::FileCreation(const std::u16string& Value, bool /*IsHidden*/) {
  TVODReadLock Guard(FFilesSection);
  int32_t IndexPos;
  return FindFile(Value, IndexPos) ? FFiles[static_cast<size_t>(IndexPos)]->FileCreated() : 0;
}

int64_t TVODFileManager::FileModification(const std::u16string& Value, bool /*IsHidden*/) {
  TVODReadLock Guard(FFilesSection);
  int32_t IndexPos;
  return FindFile(Value, IndexPos) ? FFiles[static_cast<size_t>(IndexPos)]->FileModified() : 0;
}

// An unregistered name and an empty file both give 0; FileExists tells them apart.
int64_t TVODFileManager::FileSize(const std::u16string& Value, bool /*IsHidden*/) {
  TVODReadLock Guard(FFilesSection);
  int32_t IndexPos;
  return FindFile(Value, IndexPos) ? FFiles[static_cast<size_t>(IndexPos)]->FileSize() : 0;
}

// The registry knows files by name and has no folders of its own, so these base versions report
// success without doing anything.
bool TVODFileManager::PathExists(const std::u16string& /*Value*/) { return true; }
bool TVODFileManager::CreatePath(const std::u16string& /*Value*/) { return true; }
bool TVODFileManager::DeletePath(const std::u16string& /*Value*/) { return true; }

// --- Path helpers ----------------------------------------------------------------

namespace {

// The helpers split and join at this character, including the two whose names speak of a
// backslash.
constexpr char16_t PathDelimiter = u'/';

// The last "." of the last path component, or npos.
size_t ExtensionDot(std::u16string_view Name) {
  const size_t Dot = Name.rfind(u'.');
  if (Dot == std::u16string_view::npos) return Dot;
  const size_t Slash = Name.rfind(PathDelimiter);
  // A dot before the last slash belongs to a folder: /data.v1/table has no extension.
  if (Slash != std::u16string_view::npos && Slash > Dot) return std::u16string_view::npos;
  return Dot;
}

}  // namespace

bool IsRelativePath(std::u16string_view Path) { return Path.empty() || Path.front() != PathDelimiter; }

// Cuts at the last slash and leaves the slash out: /a/b.x gives /a, and /b.x gives an empty text.
// A name without a slash comes back whole.
std::u16string GetFileDirectory(std::u16string_view Name) {
  const size_t Slash = Name.rfind(PathDelimiter);
  return std::u16string(Slash == std::u16string_view::npos ? Name : Name.substr(0, Slash));
}

std::u16string GetFileBaseName(std::u16string_view Name) {
  const size_t Slash = Name.rfind(PathDelimiter);
  return std::u16string(Slash == std::u16string_view::npos ? Name : Name.substr(Slash + 1));
}

std::u16string GetFileExtension(std::u16string_view Name) {
  const size_t Dot = ExtensionDot(Name);
  return Dot == std::u16string_view::npos ? std::u16string() : std::u16string(Name.substr(Dot));
}

// An empty Extension removes whatever is there, but only the last part: a.tar.gz becomes a.tar. A
// given one is removed only when it matches, case ignored, and must include its dot.
std::u16string RemoveFileExtension(std::u16string_view Name, std::u16string_view Extension) {
  const size_t Dot = ExtensionDot(Name);
  if (Dot == std::u16string_view::npos) return std::u16string(Name);
  if (Extension.empty() || SameTextIgnoreCase(Name.substr(Dot), Extension)) return std::u16string(Name.substr(0, Dot));
  return std::u16string(Name);
}

std::u16string ReplaceFileExtension(std::u16string_view Name, std::u16string_view NewExtension) {
  const size_t Dot = ExtensionDot(Name);
  // Without an extension there is nothing to replace, and the new one is not appended.
  if (Dot == std::u16string_view::npos) return std::u16string(Name);
  return std::u16string(Name.substr(0, Dot)) + std::u16string(NewExtension);
}

std::u16string ChangeFileExtension(std::u16string_view Name, std::u16string_view OldExtension,
                                   std::u16string_view NewExtension) {
  const std::u16string Trimmed = TrimBlanks(Name);
  if (!OldExtension.empty() && SameTextIgnoreCase(OldExtension, GetFileExtension(Name)))
    return ReplaceFileExtension(Trimmed, NewExtension);
  return Trimmed + std::u16string(NewExtension);
}

std::u16string AddTrailingBackslash(std::u16string_view Path) {
  // A table's folder is asked for each file at every commit, and its path
  // nearly always has nothing to trim: then no trimmed copy is made first.
  const auto Blank = [](char16_t C) { return C == u' ' || C == u'\r' || C == u'\n'; };
  // This shortcut must give the same result as the path below, so Blank has to cover the
  // characters TrimBlanks strips.
  if (!Path.empty() && !Blank(Path.front()) && !Blank(Path.back())) {
    std::u16string Result;
    Result.reserve(Path.size() + 1);
    Result.assign(Path);
    if (Result.back() != PathDelimiter) Result.push_back(PathDelimiter);
    return Result;
  }
  std::u16string Result = TrimBlanks(Path);
  // An empty path stays empty; adding a slash would turn it into the root folder.
  if (!Result.empty() && Result.back() != PathDelimiter) Result.push_back(PathDelimiter);
  return Result;
}

std::u16string RemoveTrailingBackslash(std::u16string_view Path) {
  std::u16string Result = TrimBlanks(Path);
  // Takes off one slash at most, so the root folder "/" becomes an empty text.
  if (!Result.empty() && Result.back() == PathDelimiter) Result.pop_back();
  return Result;
}
