#pragma once

// The manager of one configuration or catalog file: the whole object tree
// saved as one encrypted body behind a 56-byte header. It loads the object
// when another session changed the file (the header's update counter
// moved), rewrites it after an update, keeps the previous file as a copy
// beside it, and takes the object's locks that let sessions of every
// process share the file: readers the read lock, an updater the
// transaction lock for the whole update and the write lock while it writes.
//
// With a rollback journal a rewrite is one write group: the original file
// goes to the journal before the first byte changes, so a rewrite torn by a
// crash or a failed write is put back whole; whoever opens the file,
// reloads it or begins an update first has the journal recover what a dead
// writer left.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/foundation/digest.h"
#include "engine/foundation/memory_stream.h"
#include "engine/managers/base/config_file_header.h"

class TVODFileManager;
class TVODFileStream;
class TVODLockManager;
class TVODLockableConfigObject;
class TVODRollbackJournal;

class TVODConfigObjectManager {
 public:
  using ObjectEvent = std::function<void(TVODLockableConfigObject* Object)>;

  TVODConfigObjectManager(TVODLockableConfigObject* ConfigObjectToManage, TVODFileManager* FileManagerToUse,
                          TVODLockManager* LockManagerToUse);
  virtual ~TVODConfigObjectManager();
  TVODConfigObjectManager(const TVODConfigObjectManager&) = delete;
  TVODConfigObjectManager& operator=(const TVODConfigObjectManager&) = delete;

  TVODLockableConfigObject* ConfigObject() const { return FConfigObject; }
  TVODLockManager* LockManager() const { return FLockManager; }
  TVODFileManager* FileManager() const { return FFileManager; }
  const std::u16string& FileName() const { return FFileName; }
  void SetFileName(const std::u16string& Value) { FFileName = Value; }
  const std::u16string& BackupCopyFileName() const { return FBackupCopyFileName; }
  void SetBackupCopyFileName(const std::u16string& Value) { FBackupCopyFileName = Value; }
  std::u16string FullFileName() { return GetFullFileName(); }
  std::u16string FullBackupCopyFileName() { return GetFullBackupCopyFileName(); }
  // Not owned; none keeps the rewrite in place (files in memory).
  TVODRollbackJournal* Journal() const { return FJournal; }
  void SetJournal(TVODRollbackJournal* Value) { FJournal = Value; }
  bool Opened() const { return FOpened; }
  bool Updating() const { return FUpdating; }
  uint32_t UpdateCounter() const { return FUpdateCounter; }
  uint32_t ConfigObjectSize() const { return FConfigObjectSize; }
  uint32_t CompressionLevel() const { return FCompressionLevel; }
  TVODFileStream* FileStream() const { return FFileStream.get(); }

  // After every load and every save.
  ObjectEvent ConfigObjectChanged;
  // Before the object is loaded from / saved into its stream.
  ObjectEvent OnLoadConfigObject;
  ObjectEvent OnSaveConfigObject;

  // Takes the digests, character set and encryption the file is written
  // with; again after any of the four answers changed.
  void Initialize();
  void Open();
  void Close();
  void BeginRead();
  void EndRead();
  void BeginUpdate();
  void EndUpdate();
  void CancelUpdate();
  void CreateBackupCopy();
  void RestoreBackupCopy();
  void DropBackupCopy();
  // Keeps a copy, closes and deletes the file; failures are ignored.
  void Drop();

  // Whether the object was reloaded.
  virtual bool CheckForChanges();
  virtual std::u16string GetFullFileName() { return FFileName; }
  virtual std::u16string GetFullBackupCopyFileName() { return FBackupCopyFileName; }
  // 100 "There is an error in the metadata for the %s %s (%s)".
  [[noreturn]] virtual void MetadataError(const std::u16string& Text);
  // 101 "There was an error updating the %s %s (%s)" with "The file is read-only".
  [[noreturn]] virtual void UpdateError();
  virtual const TVODDigest& GetSignatureDigest() = 0;
  virtual bool ValidateSignature(const TVODDigest& DigestToValidate) = 0;
  virtual bool GetEncrypted() = 0;
  virtual const TVODDigest& GetPasswordDigest() = 0;

 protected:
  virtual void OpenFile();
  virtual void CloseFile();

 private:
  void ReadHeader();
  // Reads and checks the header as the file holds it now (raising as
  // ReadHeader does), leaving what the manager knows as it was.
  void LoadHeader(TVODConfigFileHeader& Header);
  // Takes a header LoadHeader read as the file's current one.
  void TakeHeader(const TVODConfigFileHeader& Header);
  // The header names the counter and body size last found, and the file
  // was found to hold that body then.
  bool NamesKnownBody(const TVODConfigFileHeader& Header) const;
  // Takes a new read lock and keeps it when the header names what this
  // session last found (taking the header as ReadHeader does); false, with
  // no lock taken, otherwise. REQUIRES: no lock on the object held.
  bool ReadLockedUnchanged();
  void WriteHeader();
  void ReadConfigObject();
  void WriteConfigObject();
  // Creates the file whole under a temporary name, then moves it in place,
  // so a crash never leaves a file without a valid header.
  void CreateNewFile();
  void Rewrite();
  // Journal recovery. The first form takes the transaction and write locks
  // itself (REQUIRES: no lock on the object held); the second only the
  // write lock (REQUIRES: the outermost transaction lock held).
  void RecoverJournal();
  // No read, write, transaction or exclusive lock of this session's on the
  // object: a read then first puts back what a dead writer left.
  bool HoldsNoLock() const;
  // A read, write, transaction or exclusive lock of ours on an object this
  // session may write: nobody else writes the file meanwhile.
  bool WritersKeptOut() const;
  void RecoverJournalLocked();
  bool InMemory() const;

  TVODLockableConfigObject* FConfigObject;
  TVODLockManager* FLockManager;
  TVODFileManager* FFileManager;
  TVODRollbackJournal* FJournal = nullptr;
  std::u16string FFileName;
  std::unique_ptr<TVODFileStream> FFileStream;
  std::u16string FBackupCopyFileName;
  TVODMemoryStream FHeaderStream;
  uint32_t FConfigObjectSize = 0;
  TVODMemoryStream FConfigObjectStream;
  TVODDigest FSignatureDigest;
  int32_t FCharacterSet;
  bool FEncrypted = false;
  TVODDigest FPasswordDigest;
  bool FInitialized = false;
  bool FOpened = false;
  int32_t FReadLockCounter = 0;
  uint32_t FUpdateCounter = 0;
  uint32_t FCompressionLevel = 0;
  bool FUpdating = false;
  // The file was found to hold the body FConfigObjectSize names, under
  // FUpdateCounter.
  bool FSizeChecked = false;
};
