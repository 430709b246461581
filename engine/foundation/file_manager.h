#pragma once

// The engine's file layer. A file manager keeps a registry of the files it
// has in hand, one file object per name, and hands out one stream per
// opener; all streams on one file share its file object, platform handle and
// lock list. Failures become EVODException 600. Operating-system files and
// in-memory files put this layer on disk and on memory; the storage and
// manager layers only ever call CreateFile and OpenFile.
//
// Lock order: the manager's registry section first, then a file's section.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/stream.h"
#include "engine/foundation/vod_threads.h"

class TVODEnvironment;
class TVODStringsList;
class TVODFileManager;
class TVODFileStream;

// One locked byte range of a file's in-process lock list.
class TVODFileLock {
 public:
  TVODFileLock(int64_t BeginOffset, int64_t LockLength)
      : FBeginOffset(BeginOffset), FEndOffset(BeginOffset + LockLength - 1), FByteLength(LockLength) {}

  int64_t BeginOffset() const { return FBeginOffset; }
  int64_t EndOffset() const { return FEndOffset; }
  int64_t ByteLength() const { return FByteLength; }

 private:
  int64_t FBeginOffset;
  int64_t FEndOffset;
  int64_t FByteLength;
};

// One registered file. Every operation runs inside the file's section,
// which is re-entrant for the thread that holds it.
class TVODFile {
 public:
  explicit TVODFile(TVODFileManager* Owner);
  virtual ~TVODFile();
  TVODFile(const TVODFile&) = delete;
  TVODFile& operator=(const TVODFile&) = delete;

  virtual int64_t GetFileSize() = 0;
  virtual void SetFileSize(int64_t Value) = 0;
  virtual int64_t GetFileCreated() = 0;
  virtual int64_t GetFileModified() = 0;

  // A stream on the file made empty; one more use.
  virtual std::unique_ptr<TVODFileStream> CreateNew();
  // A stream on the existing file; one more use.
  virtual std::unique_ptr<TVODFileStream> Open(bool IsReadOnly);
  // One use fewer.
  virtual void Close();
  virtual void Rename(const std::u16string& NewFileName);
  virtual void Delete() {}
  // Makes what was written durable: Flush with the file's metadata,
  // FlushData only with what reading the data back needs (its size too).
  virtual void Flush() {}
  virtual void FlushData() { Flush(); }
  // Sets what was written on its way to the disk and returns without
  // waiting, so that a FlushData after it finds the transfer under way. It
  // makes nothing durable; only a flush does. A file with no disk behind it
  // has nothing to start.
  virtual void StartWriteBack() {}

  // Transfers at the file's own position; the count moved, or -1 when the
  // platform failed. Streams check the result.
  virtual int32_t Read(TVODBytes& Buffer, int32_t Offset, int32_t Count) = 0;
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  virtual int32_t Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TVODStreamOrigin Origin) = 0;

  // Never waits: true when the range was locked (unlocked), false when not.
  // The base keeps an in-process list; a range that overlaps a listed one
  // is refused, whoever asks. Unlock needs the exact begin offset.
  virtual bool Lock(int64_t Offset, int64_t LockLength);
  virtual bool Unlock(int64_t Offset, int64_t LockLength);
  // Releases Count one-byte locks at Offset, Offset + 1, ... in one go: a
  // commit gives back thousands of row locks, and one call per byte is most
  // of what it costs. False, with nothing released, unless every byte of
  // the run is listed as a one-byte lock.
  virtual bool UnlockRun(int64_t Offset, int64_t Count);
  // Releases the one-byte locks at Base + Each of Bytes (ascending) in one
  // go, where they stand apart: a commit's rows of one table are scattered
  // over it, and one call per row was most of its system calls. It holds
  // only while this file object lists nothing else from the first byte to
  // the last (another session's lock of this process, a range, a byte kept
  // past the commit), as the platform's release covers the whole span.
  // False, with nothing released, otherwise.
  virtual bool UnlockSpread(int64_t Base, std::span<const int32_t> Bytes);
  // Whether Lock would take the range now, taking nothing: one question to
  // the platform where taking and giving back were two. Never true for a
  // range this process holds through this file object.
  virtual bool LockFree(int64_t Offset, int64_t LockLength);

  // The file's first Count bytes as the platform keeps them, shared with
  // every writer, so a reader can see whether they changed without a
  // transfer; null where the file has no such view (the caller reads
  // instead). The bytes may be read only inside the file's section and
  // while the file is open; a writer may be changing them meanwhile.
  virtual const uint8_t* SharedHead(int32_t Count) {
    (void)Count;
    return nullptr;
  }
  // Bytes Offset .. Offset + Count of the file as the platform keeps them,
  // the same way; null where the file has no such view. The caller vouches
  // that the file holds every one of them now and that nobody cuts it
  // meanwhile (it asked the size under a lock that keeps every other writer
  // out): a look past the end of the file would stop the process.
  virtual const uint8_t* SharedView(int64_t Offset, int64_t Count) {
    (void)Offset;
    (void)Count;
    return nullptr;
  }

  // The file's size, as GetFileSize gives it, without asking the platform
  // where this process can vouch for it: the size it last found or left
  // the file at, kept with the file's first HeadCount bytes as they stood
  // then, holds while those bytes stay the same. REQUIRES: the caller
  // keeps every other writer of the file out now, and did whenever this
  // process wrote it through this object; and the file is one whose every
  // change, by anyone, gives those bytes a value they never had before (a
  // header with a counter), while putting a change back puts back the size
  // with them (a table file under its journal). The base asks the
  // platform.
  virtual int64_t KnownSize(int32_t HeadCount) {
    (void)HeadCount;
    return GetFileSize();
  }

  void LockFileSection() { FFileSection.Enter(); }
  void UnlockFileSection() { FFileSection.Leave(); }

  TVODFileManager* FileManager() const { return FFileManager; }
  const std::u16string& FileName() const { return FFileName; }
  void SetFileName(std::u16string Value) { FFileName = std::move(Value); }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool Value) { FHidden = Value; }
  // Created only as a new file, never through an existing name or link,
  // as a temporary file is, but kept after its last close.
  bool CreateOnlyNew() const { return FCreateOnlyNew; }
  void SetCreateOnlyNew(bool Value) { FCreateOnlyNew = Value; }
  // Temporary files and those created only as new: no existing name or
  // link is ever taken for them.
  bool Private() const { return FTemporary || FCreateOnlyNew; }
  int32_t UseCount() const { return FUseCount; }
  int32_t NumLocks() const { return static_cast<int32_t>(FLocks.size()); }
  const std::vector<TVODFileLock>& FileLocks() const { return FLocks; }
  // The platform error number behind the last failed transfer.
  int32_t LastError() const { return FLastError; }
  int64_t FileSize() { return GetFileSize(); }
  int64_t FileCreated() { return GetFileCreated(); }
  int64_t FileModified() { return GetFileModified(); }

 protected:
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  void SetMarkedReadOnly(bool Value) { FMarkedReadOnly = Value; }
  void SetLastError(int32_t Value) { FLastError = Value; }
  // Raises the range error for a buffer slice that lies outside the array.
  static void CheckSlice(size_t BufferSize, int32_t Offset, int32_t Count);
  // The in-process list, for descendants that add the platform's locks.
  bool ListLock(int64_t Offset, int64_t LockLength);
  bool ListUnlock(int64_t Offset);
  // Whether the in-process list leaves the range free.
  bool ListFree(int64_t Offset, int64_t LockLength) const;
  // Whether Count one-byte locks at Offset, Offset + 1, ... are listed, and
  // their removal.
  bool ListHasRun(int64_t Offset, int64_t Count, size_t& Index) const;
  void ListUnlockRun(size_t Index, int64_t Count);
  // Whether the one-byte locks at Base + Each of Bytes are listed, and
  // nothing else between them; then ListUnlockRun(Index, Bytes.size())
  // takes them off.
  bool ListHasSpread(int64_t Base, std::span<const int32_t> Bytes, size_t& Index) const;
  const TVODFileLock* FindLock(int64_t Offset) const;

 private:
  std::unique_ptr<TVODFileStream> MakeStream(bool StreamReadOnly);
  // Bisection by begin offset: true with the entry, or the first entry
  // beginning after Offset.
  bool SearchLocks(int64_t Offset, size_t& Index) const;

  TVODFileManager* FFileManager;
  TVODCriticalSection FFileSection;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FHidden = false;
  bool FCreateOnlyNew = false;
  std::u16string FFileName;
  int32_t FUseCount = 0;
  int32_t FLastError = 0;
  // Held by value: a lock taken in the middle of a long list (a
  // transaction's rows locked out of their order) shifts the entries after
  // it as one block move, where owned pointers were moved one by one.
  std::vector<TVODFileLock> FLocks;
};

// Holds a file's section for one scope.
class TVODFileSectionLock {
 public:
  explicit TVODFileSectionLock(TVODFile& File) : FFile(File) { FFile.LockFileSection(); }
  ~TVODFileSectionLock() { FFile.UnlockFileSection(); }
  TVODFileSectionLock(const TVODFileSectionLock&) = delete;
  TVODFileSectionLock& operator=(const TVODFileSectionLock&) = delete;

 private:
  TVODFile& FFile;
};

// One opener's view of a file: its own position over the shared file.
// Freeing the stream is the only way to close it. A failed read or write
// raises error 600: no failure comes back looking like a count.
class TVODFileStream : public TVODStream {
 public:
  explicit TVODFileStream(TVODFile* FileToUse);
  ~TVODFileStream() override;

  int64_t GetPosition() override { return FPosition; }
  void SetPosition(int64_t Value) override { Seek(Value, orBeginning); }
  int64_t GetSize() override;
  void SetSize(int64_t Value) override;
  int64_t Seek(int64_t Offset, TVODStreamOrigin Origin) override;
  int32_t Read(TVODBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;

  int64_t Position() const { return FPosition; }
  int64_t Size() { return GetSize(); }
  void Flush();
  void FlushData();
  void StartWriteBack();
  bool LockRegion(int64_t Offset, int64_t LockLength, bool LockIt);
  bool UnlockRun(int64_t Offset, int64_t Count) { return FFileObject->UnlockRun(Offset, Count); }
  bool UnlockSpread(int64_t Base, std::span<const int32_t> Bytes) { return FFileObject->UnlockSpread(Base, Bytes); }
  bool RegionFree(int64_t Offset, int64_t LockLength) { return FFileObject->LockFree(Offset, LockLength); }
  // GetSize, known without asking the platform where TVODFile::KnownSize
  // can vouch for it (see there for what the caller vouches for).
  int64_t KnownSize(int32_t HeadCount) { return FFileObject->KnownSize(HeadCount); }
  // Keeps the file to this thread across a run of positioned transfers;
  // inside the run the file's position is the stream's.
  void LockStream();
  void UnlockStream();

  TVODFile* FileObject() const { return FFileObject; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  int32_t LockCount() const { return FLockCount; }
  const std::u16string& FileName() const { return FFileObject->FileName(); }
  bool MarkedReadOnly() const { return FFileObject->MarkedReadOnly(); }
  bool Temporary() const { return FFileObject->Temporary(); }
  bool Hidden() const { return FFileObject->Hidden(); }
  int64_t Created() const { return FFileObject->FileCreated(); }
  int64_t Modified() const { return FFileObject->FileModified(); }

 private:
  template <class Call>
  int32_t RunTransfer(Call&& Transfer, bool Writing);

  TVODFile* FFileObject;
  bool FExclusive = false;
  bool FReadOnly = false;
  int64_t FPosition = 0;
  int32_t FLockCount = 0;
};

// What a folder's own entry tells of when its names last changed: two
// equal stamps mean no file was made, removed or renamed in between,
// provided the first was Settled, that is older than anything the file
// system could stamp a later change with (its clock's and its timestamps'
// granularity, with room to spare).
struct TVODFolderStamp {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t ModifiedNs = 0;
  int64_t ChangedNs = 0;
  bool Settled = false;
  bool Same(const TVODFolderStamp& Other) const {
    return Device == Other.Device && Inode == Other.Inode && ModifiedNs == Other.ModifiedNs &&
           ChangedNs == Other.ChangedNs;
  }
};

class TVODFileManager {
 public:
  explicit TVODFileManager(TVODEnvironment* EnvironmentToUse);
  virtual ~TVODFileManager();
  TVODFileManager(const TVODFileManager&) = delete;
  TVODFileManager& operator=(const TVODFileManager&) = delete;

  virtual bool GetExclusiveFileAccess() const { return false; }
  // A file exists only while it is registered.
  virtual bool GetVirtualOnly() const { return true; }
  virtual bool GetCaseInsensitive() const { return true; }
  // Row-lock bytes sit at this offset plus the row number, above any data.
  virtual int64_t GetMaximumLockedFileSize() const { return 2000000000; }
  virtual int64_t GetMaximumFileSize() const { return 2000000000; }

  virtual std::unique_ptr<TVODFile> CreateFileObject() = 0;
  virtual std::unique_ptr<TVODFileStream> CreateFileStream(TVODFile* FileToUse);

  [[noreturn]] virtual void RaiseError(const std::u16string& ErrorText);
  [[noreturn]] virtual void RaiseCreateError(const std::u16string& FileName, const std::u16string& ErrorText);
  [[noreturn]] virtual void RaiseOpenError(const std::u16string& FileName, const std::u16string& ErrorText);
  [[noreturn]] virtual void RaiseAccessDenied(const std::u16string& FileName);
  [[noreturn]] virtual void RaiseFileNotFound(const std::u16string& FileName);
  [[noreturn]] virtual void RaiseRenameError(const std::u16string& OldName, const std::u16string& NewName,
                                             const std::u16string& ErrorText);
  [[noreturn]] virtual void RaiseDeleteError(const std::u16string& FileName, const std::u16string& ErrorText);
  // Read and write failures of a stream (not in the original template set:
  // they used to come back as a count of -1).
  [[noreturn]] virtual void RaiseReadError(const std::u16string& FileName, const std::u16string& ErrorText);
  [[noreturn]] virtual void RaiseWriteError(const std::u16string& FileName, const std::u16string& ErrorText);

  virtual void GetFileNames(const std::u16string& Mask, bool IncludeExtensions, TVODStringsList& FileNames);
  virtual bool FileExists(const std::u16string& Value, bool IsHidden);
  virtual int64_t FileCreation(const std::u16string& Value, bool IsHidden);
  virtual int64_t FileModification(const std::u16string& Value, bool IsHidden);
  virtual int64_t FileSize(const std::u16string& Value, bool IsHidden);
  virtual bool PathExists(const std::u16string& Value);
  virtual bool CreatePath(const std::u16string& Value);
  virtual bool DeletePath(const std::u16string& Value);
  // Makes the creation, renaming and deletion of the folder's entries
  // durable; nothing to do where files live in memory.
  virtual void SyncFolder(const std::u16string& Path) { (void)Path; }
  // The folder's stamp; false where there is none to trust (files in
  // memory, file systems whose stamps are not known to move with every
  // change of a folder's names): the folder is then listed every time.
  virtual bool GetFolderStamp(const std::u16string& Path, TVODFolderStamp& Stamp) {
    (void)Path;
    (void)Stamp;
    return false;
  }

  // REQUIRES: the registry section held.
  bool FindFile(std::u16string_view Value, int32_t& IndexPos) const;
  // IsNewOnly: the file must not exist yet (see TVODFile::CreateOnlyNew).
  std::unique_ptr<TVODFileStream> CreateFile(const std::u16string& Value, bool IsExclusive, bool IsTemporary,
                                             bool IsHidden, bool IsNewOnly = false);
  std::unique_ptr<TVODFileStream> OpenFile(const std::u16string& Value, bool IsExclusive, bool IsReadOnly,
                                           bool IsHidden);
  void RenameFile(const std::u16string& Value, const std::u16string& NewFileName);
  void DeleteFile(const std::u16string& Value);
  // Only the stream's destructor calls this.
  void ReleaseFile(TVODFile*& FileObject);

  bool ExclusiveFileAccess() const { return GetExclusiveFileAccess(); }
  bool VirtualOnly() const { return GetVirtualOnly(); }
  bool CaseInsensitive() const { return GetCaseInsensitive(); }
  int64_t MaximumLockedFileSize() const { return GetMaximumLockedFileSize(); }
  int64_t MaximumFileSize() const { return GetMaximumFileSize(); }
  int32_t NumFiles() const { return static_cast<int32_t>(FFiles.size()); }
  TVODFile* Files(int32_t Index) const { return FFiles[static_cast<size_t>(Index)].get(); }
  TVODEnvironment* Environment() const { return FEnvironment; }

 protected:
  // The name the file has on disk when the exact name is absent and another
  // differs only in case; the base keeps names as given.
  virtual std::u16string ResolveFileName(const std::u16string& Value) { return Value; }
  TVODReadWriteSection& FilesSection() { return FFilesSection; }

 private:
  void InsertFile(int32_t IndexPos, std::unique_ptr<TVODFile> File);

  TVODEnvironment* FEnvironment;
  std::vector<std::unique_ptr<TVODFile>> FFiles;
  TVODReadWriteSection FFilesSection;
};

// The names a mask matches in its folder, listed again only when the
// folder's stamp says its names may have changed since the last listing.
// The files themselves can change behind an unchanged list: callers look
// at each one as before. Listing a folder of a hundred files for the
// journals of dead writers was most of what starting a transaction asked
// of the system. Not thread-safe: one session's thread.
class TVODFolderNames {
 public:
  // Mask: a folder ending with a separator, then a name pattern.
  TVODFolderNames(TVODFileManager& Files, std::u16string Mask);
  // The names found (with extensions, without the folder).
  const std::vector<std::u16string>& Names();

 private:
  TVODFileManager* FFiles;
  std::u16string FMask;
  std::u16string FFolder;
  std::vector<std::u16string> FNames;
  TVODFolderStamp FStamp;
  bool FKnown = false;
};

// Path helpers. Paths use "/"; extensions are passed and returned with
// their leading "." and are looked for in the last path component only.
bool IsRelativePath(std::u16string_view Path);
std::u16string GetFileDirectory(std::u16string_view Name);
std::u16string GetFileBaseName(std::u16string_view Name);
std::u16string GetFileExtension(std::u16string_view Name);
std::u16string RemoveFileExtension(std::u16string_view Name, std::u16string_view Extension);
std::u16string ReplaceFileExtension(std::u16string_view Name, std::u16string_view NewExtension);
std::u16string ChangeFileExtension(std::u16string_view Name, std::u16string_view OldExtension,
                                   std::u16string_view NewExtension);
std::u16string AddTrailingBackslash(std::u16string_view Path);
std::u16string RemoveTrailingBackslash(std::u16string_view Path);
