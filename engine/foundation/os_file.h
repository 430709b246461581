#pragma once

// The file layer on the operating system's files, and the byte-range locks
// on which the engine's multi-user design rests: sessions and processes
// coordinate by locking bytes of the lock and table files. A lock request
// never waits; callers retry.
//
// On this platform:
// - Byte-range locks are open-file-description locks, so two handles in one
//   process conflict as two processes do. One descriptor would let its own
//   overlapping requests through, so each file also keeps the in-process
//   list and refuses an overlap there first.
// - Sharing modes are locks on a sentinel byte at 2^62, above every row-lock
//   offset: an exclusive open holds it for writing, a shared open for
//   reading. A descriptor open for reading only cannot hold a write lock, so
//   an exclusive read-only open holds the sentinel and the byte after it for
//   reading and checks that nobody else holds the sentinel; shared openers
//   check that nobody holds the byte after it.
// - A byte-range lock on a read-only descriptor is a read lock: it refuses
//   writers elsewhere but not other read-only openers.
// - Locks are advisory: a locked byte stays readable elsewhere. The engine
//   places its lock bytes beyond any data, so nothing relies on that.
// - Rename never replaces an existing file, and a name differing only in
//   case counts as existing.
// - A name is looked up without regard to case when the exact name is
//   absent; the registry keys on the name found on disk.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/foundation/file_manager.h"

// The sentinel byte behind the sharing modes.
inline constexpr int64_t kShareModeLockOffset = int64_t{1} << 62;

class TVODOSFile : public TVODFile {
 public:
  explicit TVODOSFile(TVODFileManager* Owner) : TVODFile(Owner) {}
  ~TVODOSFile() override;

  int64_t GetFileSize() override;
  void SetFileSize(int64_t Value) override;
  int64_t GetFileCreated() override;
  int64_t GetFileModified() override;

  std::unique_ptr<TVODFileStream> CreateNew() override;
  std::unique_ptr<TVODFileStream> Open(bool IsReadOnly) override;
  void Close() override;
  void Rename(const std::u16string& NewFileName) override;
  void Delete() override;
  void Flush() override;
  void FlushData() override;
  void StartWriteBack() override;

  int32_t Read(TVODBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TVODStreamOrigin Origin) override;

  bool Lock(int64_t Offset, int64_t LockLength) override;
  bool Unlock(int64_t Offset, int64_t LockLength) override;
  bool UnlockRun(int64_t Offset, int64_t Count) override;
  bool UnlockSpread(int64_t Base, std::span<const int32_t> Bytes) override;
  bool LockFree(int64_t Offset, int64_t LockLength) override;
  int64_t KnownSize(int32_t HeadCount) override;
  const uint8_t* SharedHead(int32_t Count) override;
  const uint8_t* SharedView(int64_t Offset, int64_t Count) override;

  // The descriptor; -1 while the file is not open.
  int PhysicalHandle() const { return FPhysicalHandle; }

 private:
  // Raises a plain Exception with the system's text on failure.
  void OpenPlatformFile(bool Create);
  int32_t DoRead(void* Buffer, int32_t Count);
  int32_t DoWrite(const void* Buffer, int32_t Count);
  bool ExclusiveAccess() const;
  void UnmapHead();
  void UnmapView();
  // Keeps the known size and head (KnownSize) true across a write of this
  // process's, or forgets them.
  void NoteWrite(int64_t Offset, const void* Buffer, int32_t Count, bool Written);
  void ForgetKnownSize();

  int FPhysicalHandle = -1;
  // The mapped first page of the file and the bytes its user asked for;
  // null while unmapped.
  void* FHead = nullptr;
  size_t FHeadLength = 0;
  int32_t FHeadWanted = 0;
  // The mapping behind SharedView, from the file's start; it reaches past
  // the end of the file, so that a file that grows seldom needs a new one.
  void* FView = nullptr;
  size_t FViewLength = 0;
  // The handle's position: every stream seeks it before a transfer.
  int64_t FFilePosition = 0;
  // The size this process last found or left the file at, with the file's
  // first bytes then (KnownSize); -1 while not known.
  int64_t FKnownSize = -1;
  std::vector<uint8_t> FKnownHead;
};

class TVODOSFileManager : public TVODFileManager {
 public:
  explicit TVODOSFileManager(TVODEnvironment* EnvironmentToUse) : TVODFileManager(EnvironmentToUse) {}

  bool GetVirtualOnly() const override { return false; }
  bool GetCaseInsensitive() const override { return true; }
  std::unique_ptr<TVODFile> CreateFileObject() override { return std::make_unique<TVODOSFile>(this); }

  void GetFileNames(const std::u16string& Mask, bool IncludeExtensions, TVODStringsList& FileNames) override;
  bool FileExists(const std::u16string& Value, bool IsHidden) override;
  int64_t FileCreation(const std::u16string& Value, bool IsHidden) override;
  int64_t FileModification(const std::u16string& Value, bool IsHidden) override;
  int64_t FileSize(const std::u16string& Value, bool IsHidden) override;
  bool PathExists(const std::u16string& Value) override;
  bool CreatePath(const std::u16string& Value) override;
  bool DeletePath(const std::u16string& Value) override;
  void SyncFolder(const std::u16string& Path) override;
  bool GetFolderStamp(const std::u16string& Path, TVODFolderStamp& Stamp) override;

  // The path as it is on disk: each component missing under its exact name
  // is replaced by the entry of its folder that differs only in case. What
  // cannot be found is left as given.
  static std::u16string FindNameOnDisk(const std::u16string& Value);

 protected:
  std::u16string ResolveFileName(const std::u16string& Value) override { return FindNameOnDisk(Value); }

 private:
  // Devices whose file systems stamp folders as GetFolderStamp needs.
  std::mutex FDevicesLock;
  std::map<uint64_t, bool> FLocalDevices;
};
