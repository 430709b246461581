#include "engine/managers/base/log_manager.h"

#include <algorithm>

#include "engine/catalog/lockable.h"
#include "engine/foundation/char_sets.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/file_manager.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/file_access.h"
#include "engine/managers/base/lock_manager.h"

namespace {

constexpr int32_t kHeaderSize = 4;
constexpr int32_t kReadBufferSize = 32768;

}  // namespace

TVODLogManager::TVODLogManager(TVODLockableConfigObject* Log, TVODLockManager* LockManager,
                               TVODFileManager* FileManager)
    : FLog(Log),
      FLockManager(LockManager),
      FFileManager(FileManager),
      FCharacterSet(Log->GetConfigCharacterSet() == csAnsi ? csAnsi : csUnicode),
      FRecordSize(TVODLogEvent::kRecordChars * CharacterSetCharSize(FCharacterSet)),
      FReadStream(FCharacterSet),
      FWriteStream(FCharacterSet) {}

TVODLogManager::~TVODLogManager() { FFileStream.reset(); }

void TVODLogManager::UpdateError() {
  throw EVODException(vod_error::Update, FormatEngineText(u"There was an error updating the %s %s (%s)",
                                                          {FLog->TypeName(), FLog->Name(), u"The file is read-only"}));
}

void TVODLogManager::OpenFile() {
  const std::u16string Name = GetFullFileName();
  if (FFileManager->FileExists(Name, false)) {
    FFileStream = FFileManager->OpenFile(Name, false, false, false);
    if (!FLog->ReadOnly() && FFileStream->MarkedReadOnly()) FLog->SetReadOnly(true);
    return;
  }
  // Creating empties the file: only under the log's transaction lock, and
  // only when no other session made it meanwhile, or its records are lost.
  const bool Took = FLockManager->LockObject(FLog, ltTransaction, -1);
  try {
    if (FFileManager->FileExists(Name, false)) FFileStream = FFileManager->OpenFile(Name, false, false, false);
    else FFileStream = FFileManager->CreateFile(Name, false, false, false);
  } catch (...) {
    if (Took) FLockManager->UnlockObject(FLog, ltTransaction);
    throw;
  }
  if (Took) FLockManager->UnlockObject(FLog, ltTransaction);
}

void TVODLogManager::CloseFile() { FFileStream.reset(); }

void TVODLogManager::Open() {
  if (FOpened) return;
  OpenFile();
  FOpened = true;
}

void TVODLogManager::Close() {
  if (!FOpened) return;
  FOpened = false;
  CloseFile();
}

void TVODLogManager::Drop() {
  try {
    Close();
    FFileManager->DeleteFile(GetFullFileName());
  } catch (...) {
    // Another session may still have the file open.
    NoteDroppedError("TVODLogManager::Drop");
  }
}

void TVODLogManager::LoadHeader() {
  TVODStreamLock Guard(*FFileStream);
  if (FFileStream->GetSize() < kHeaderSize) return;  // empty: keep the number in memory
  int32_t Number = 0;
  if (ReadAt(*FFileStream, 0, &Number, kHeaderSize) != kHeaderSize) return;
  // A damaged header starts the ring again rather than pointing anywhere.
  FNextEventNumber = Number >= 1 ? Number : 1;
}

void TVODLogManager::SaveHeader(bool Sync) {
  WriteAt(*FFileStream, 0, &FNextEventNumber, kHeaderSize);
  if (Sync) FFileStream->Flush();
}

void TVODLogManager::WriteRecord() {
  TVODStreamLock Guard(*FFileStream);
  const int64_t Needed = int64_t{FNextEventNumber} * FRecordSize + kHeaderSize;
  if (FMaximumFileSize < Needed) {
    // Drop what lies behind the last record that fits; never grow the file
    // to a number a damaged header made up.
    const int64_t Fit = std::min<int64_t>(FNextEventNumber - 1, (FMaximumFileSize - kHeaderSize) / FRecordSize);
    const int64_t Cut = kHeaderSize + std::max<int64_t>(Fit, 0) * FRecordSize;
    if (Cut < FFileStream->GetSize()) FFileStream->SetSize(Cut);
    FNextEventNumber = 1;
  }
  WriteAt(*FFileStream, kHeaderSize + int64_t{FNextEventNumber - 1} * FRecordSize, FWriteStream.Memory(),
          FRecordSize);
  ++FNextEventNumber;
}

void TVODLogManager::LogEvent(const TVODLogEvent& Event) {
  if (FLog->ReadOnly()) UpdateError();
  if (!FUpdating) {
    FLockManager->LockObject(FLog, ltTransaction, -1);
    try {
      LoadHeader();
    } catch (...) {
      FLockManager->UnlockObject(FLog, ltTransaction);
      throw;
    }
    FUpdating = true;
  }
  try {
    TVODLogEvent Record(FCharacterSet);
    Record.Assign(Event);
    FWriteStream.SetSize(0);
    Record.Save(FWriteStream);
    FLockManager->LockObject(FLog, ltWrite, -1);
    try {
      WriteRecord();
      if (LogEventsChanged) LogEventsChanged(FLog);
      // Warnings and errors (categories 1 and 2) are synced; an information
      // entry (category 0: every log-in and log-out writes one) is not worth
      // a sync on the session's open and close: a crash may lose it, and a
      // header left behind by one starts the ring again when read.
      SaveHeader(Event.Category != 0);
    } catch (...) {
      FLockManager->UnlockObject(FLog, ltWrite);
      throw;
    }
    FLockManager->UnlockObject(FLog, ltWrite);
  } catch (...) {
    FUpdating = false;
    FLockManager->UnlockObject(FLog, ltTransaction);
    throw;
  }
  FUpdating = false;
  FLockManager->UnlockObject(FLog, ltTransaction);
}

void TVODLogManager::BeginRead() {
  if (FLockManager->LockObject(FLog, ltRead, -1)) {
    ++FReadLockCounter;
    try {
      CheckForChanges();
    } catch (...) {
      --FReadLockCounter;
      FLockManager->UnlockObject(FLog, ltRead);
      throw;
    }
  } else {
    ++FReadLockCounter;
  }
}

void TVODLogManager::EndRead() {
  if (FReadLockCounter <= 0) return;
  if (FReadLockCounter-- == 1) FLockManager->UnlockObject(FLog, ltRead);
}

bool TVODLogManager::CheckForChanges() {
  const int32_t Known = FNextEventNumber;
  LoadHeader();
  if (FNextEventNumber == Known) return false;
  if (LogEventsChanged) LogEventsChanged(FLog);
  return true;
}

bool TVODLogManager::FillReadBuffer() {
  const int32_t Room = ((kReadBufferSize - FRecordSize) / FRecordSize) * FRecordSize;
  for (;;) {
    int64_t Amount = Room;
    if (FLoopedOnce)
      Amount = std::min<int64_t>(Room, int64_t{FNextEventNumber - FNextEventReadNumber} * FRecordSize);
    if (Amount <= 0) {
      FReadStream.SetSize(0);
      return false;
    }
    FReadStream.SetSize(Amount);
    const int32_t Got = ReadAt(*FFileStream, kHeaderSize + int64_t{FNextEventReadNumber - 1} * FRecordSize,
                               FReadStream.Memory(), static_cast<int32_t>(Amount));
    // Only whole records count: a record cut short is not there.
    const int32_t Records = std::max(Got, 0) / FRecordSize;
    if (Records == 0) {
      if (FLoopedOnce) {
        FReadStream.SetSize(0);
        return false;
      }
      FNextEventReadNumber = 1;
      FLoopedOnce = true;
      continue;
    }
    FReadStream.SetSize(int64_t{Records} * FRecordSize);
    FReadStream.SetPosition(0);
    FNextEventReadNumber += Records;
    return true;
  }
}

bool TVODLogManager::First(TVODLogEvent& Event) {
  TVODStreamLock Guard(*FFileStream);
  FLoopedOnce = false;
  FNextEventReadNumber = FNextEventNumber;
  if (!FillReadBuffer()) return false;
  LoadEvent(Event);
  return true;
}

bool TVODLogManager::Next(TVODLogEvent& Event) {
  TVODStreamLock Guard(*FFileStream);
  if (FReadStream.Available() < FRecordSize && !FillReadBuffer()) return false;
  LoadEvent(Event);
  return true;
}

void TVODLogManager::LoadEvent(TVODLogEvent& Event) {
  // Records are read in the file's own form, whatever the caller's event.
  TVODLogEvent Record(FCharacterSet);
  Record.Load(FReadStream);
  Event.Assign(Record);
}
