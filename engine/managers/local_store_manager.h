#pragma once

// A store of a local session: a folder of backup, update and other files.
//
// Every file name that reaches the store (from SQL, from a peer, from a
// backup or update operation) passes through StoreFileName, which accepts
// only one plain name inside the store folder: no "." or "..", no "/" or
// "\", nothing absolute, and no symbolic link leading out of the folder.
// Anything else is refused with 1306 before any file is touched.
//
// Writes never destroy the file they replace before the new one is whole:
// a piecewise write and a copy go to a temporary name beside the target,
// are synced, and replace the target only on completion; a cancelled or
// stopped transfer deletes the temporary file and leaves the target alone.
//
// The listing reads the headers of backup and update files through the
// bounded codecs of store_file_headers.h; a file whose header does not
// read is listed as an other file.
//
// Threads: the owning session's.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/managers/base/handle_managers.h"

class TVODFileManager;
class TVODFileStream;
class TVODLocalSessionManager;
class TVODStore;
class TVODStoreFile;

class TVODLocalStoreManager : public TVODStoreManager {
 public:
  // The suffix of a file being written, until it replaces its target.
  static constexpr char16_t kPartExtension[] = u".VODPart";
  static constexpr int32_t kCopyChunkSize = 65536;

  TVODLocalStoreManager(TVODStore* StoreToManage, TVODLocalSessionManager* SessionManagerToUse,
                        TVODFileManager* FileManagerToUse);
  ~TVODLocalStoreManager() override;

  TVODStore* Store() const { return FStore; }
  TVODLocalSessionManager* SessionManager() const { return FSessionManager; }
  TVODFileManager* FileManager() const { return FFileManager; }
  int32_t UseCount() const { return FUseCount; }
  bool Reading() const { return FReading; }
  bool Writing() const { return FWriting; }
  // The file of the piecewise read or write in progress; backup, restore
  // and the update files position in it directly. None when idle.
  TVODFileStream* FileStream() const { return FFileStream.get(); }

  // The store folder, without a trailing separator: the store's path when
  // absolute, else below the configuration folder.
  std::u16string StorePath();
  // The full name of one file of the store; 1306 for anything but one
  // plain name inside the folder. Wildcards pass when AllowMask.
  std::u16string StoreFileName(const std::u16string& FileName, bool AllowMask = false);

  void Open(TVODLockType StoreLockType) override;
  void Close(bool ForceClose) override;
  void RefreshFiles(const std::u16string& FilesToList) override;
  int64_t BeginReadFile(const std::u16string& FileToRead) override;
  int32_t ReadFile(TVODStream& DestStream, int32_t BytesToRead) override;
  void CancelReadFile() override;
  void EndReadFile() override;
  void BeginWriteFile(const std::u16string& FileToWrite) override;
  int32_t WriteFile(TVODStream& SourceStream, int32_t BytesToWrite) override;
  void CancelWriteFile() override;
  void EndWriteFile() override;
  void CopyFile(const std::u16string& FileToCopy, const std::u16string& NewFileName) override;
  void RenameFile(const std::u16string& FileToRename, const std::u16string& NewFileName) override;
  void DeleteFile(const std::u16string& FileToDelete) override;

  // 402, 403 and 401 with the store's type name and name.
  [[noreturn]] virtual void NotOpenError(const std::u16string& Operation);
  [[noreturn]] virtual void ReadOnlyError(const std::u16string& Operation);
  [[noreturn]] virtual void PathNotFoundError(const std::u16string& Path);
  // 1306 "Error with the store ... (Text)".
  [[noreturn]] void StoreError(const std::u16string& Text);

  // DROP STORE: the listed files and the folder go unless KeepContents.
  virtual void Drop(bool KeepContents);
  virtual void Rename(const std::u16string& NewName);
  bool LockStore(TVODLockType StoreLockType);
  void UnlockStore(TVODLockType StoreLockType);

 protected:
  virtual void OpenStorePath();
  // Cancels a piecewise transfer in progress.
  virtual void CloseStoreFile();
  // The one place a finished file takes its final name; the fault tests
  // of the operations that rename (backup, save updates) override it.
  virtual void ReplaceFile(const std::u16string& FromName, const std::u16string& ToName);

 private:
  void CancelTransfer();
  void ReadHeaders(TVODStoreFile& Entry, const std::u16string& FullName);

  TVODLocalSessionManager* FSessionManager;
  TVODStore* FStore;
  int32_t FUseCount = 0;
  bool FClosing = false;
  bool FReading = false;
  bool FWriting = false;
  TVODFileManager* FFileManager;
  std::unique_ptr<TVODFileStream> FFileStream;
  // Of a write in progress: the final name and the name written.
  std::u16string FWriteTarget;
  std::u16string FWritePart;
};
