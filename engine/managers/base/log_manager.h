#pragma once

// The event log of a configuration folder: a ring of fixed-size records
// behind a 4-byte header holding the number of the record the next event
// will take. When the next record would pass the maximum size, writing
// starts again at record 1 and the file is cut behind the last record that
// fits. Sessions of every process append and read under the log object's
// locks in the configuration lock file: the transaction lock for a whole
// append, the write lock while the file changes, read locks for readers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/foundation/memory_stream.h"
#include "engine/managers/base/log_event.h"

class TVODFileManager;
class TVODFileStream;
class TVODLockManager;
class TVODLockableConfigObject;

class TVODLogManager {
 public:
  TVODLogManager(TVODLockableConfigObject* Log, TVODLockManager* LockManager, TVODFileManager* FileManager);
  virtual ~TVODLogManager();
  TVODLogManager(const TVODLogManager&) = delete;
  TVODLogManager& operator=(const TVODLogManager&) = delete;

  TVODLockableConfigObject* Log() const { return FLog; }
  TVODLockManager* LockManager() const { return FLockManager; }
  TVODFileManager* FileManager() const { return FFileManager; }
  const std::u16string& FileName() const { return FFileName; }
  void SetFileName(const std::u16string& Value) { FFileName = Value; }
  int32_t MaximumFileSize() const { return FMaximumFileSize; }
  void SetMaximumFileSize(int32_t Value) { FMaximumFileSize = Value; }
  bool Opened() const { return FOpened; }
  int32_t CharacterSet() const { return FCharacterSet; }
  int32_t RecordSize() const { return FRecordSize; }
  int32_t NextEventNumber() const { return FNextEventNumber; }
  TVODFileStream* FileStream() const { return FFileStream.get(); }
  std::u16string FullFileName() { return GetFullFileName(); }

  // Called after this manager writes a record and when a read finds that
  // another writer added records.
  std::function<void(TVODLockableConfigObject* Log)> LogEventsChanged;

  void Open();
  void Close();
  // Closes and deletes the file; failures are ignored.
  void Drop();
  // Appends one record; a read-only log refuses with 101.
  void LogEvent(const TVODLogEvent& Event);
  void BeginRead();
  void EndRead();
  // The oldest record, then the following ones; false at the end.
  bool First(TVODLogEvent& Event);
  bool Next(TVODLogEvent& Event);
  bool CheckForChanges();

  virtual std::u16string GetFullFileName() { return FFileName; }
  // 101 "There was an error updating the %s %s (%s)".
  [[noreturn]] virtual void UpdateError();

 protected:
  virtual void OpenFile();
  virtual void CloseFile();

 private:
  void LoadHeader();
  void SaveHeader(bool Sync);
  bool FillReadBuffer();
  void WriteRecord();
  void LoadEvent(TVODLogEvent& Event);

  TVODLockableConfigObject* FLog;
  TVODLockManager* FLockManager;
  TVODFileManager* FFileManager;
  std::u16string FFileName;
  int32_t FMaximumFileSize = 1048576;
  std::unique_ptr<TVODFileStream> FFileStream;
  bool FOpened = false;
  int32_t FCharacterSet;
  int32_t FRecordSize;
  TVODMemoryStream FReadStream;
  TVODMemoryStream FWriteStream;
  int32_t FNextEventNumber = 1;
  int32_t FNextEventReadNumber = 1;
  bool FLoopedOnce = false;
  bool FUpdating = false;
  int32_t FReadLockCounter = 0;
};
