/*
 * Holds what sessions share: progress runs, calls to the event handlers, store errors and copying
 * files to and from stores. Progress and messages go from the session manager to its TVODProgress,
 * which decides by nesting depth and elapsed time whether to pass them on, and come back through
 * the session's Do methods to the handlers. A stop asked for by the progress handler travels back
 * the same way as a false result. TVODEngineSessionManager adds registration with an engine
 * manager and leaves locking to it.
 */
#include "engine/managers/base/session_manager.h"

#include <algorithm>

#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/managers/base/handle_managers.h"

// --- TVODProgress ------------------------------------------------------------

TVODProgressInfo& TVODProgress::ProgressInfo() {
  // Made on first use and then kept, so later runs clear and reuse the same object.
  if (!FProgressInfo) FProgressInfo = CreateProgressInfo();
  return *FProgressInfo;
}

uint32_t TVODProgress::TotalTime() {
  // Gives 0 while a run is going on and before the first one has finished.
  if (FUseCount > 0 || FEndTicks == 0) return 0;
  return CalcElapsedTime(FStartTicks, FEndTicks);
}

// Runs nest. Only the outermost Start sets the clock, clears the progress and reports; inner ones
// just raise the count, and each needs its own Finish.
void TVODProgress::Start() {
  ++FUseCount;
  if (FUseCount != 1) return;
  FStartTicks = GetTickCount();
  FEndTicks = 0;
  // The interval counts from here, so CheckInterval makes its first report only after a full
  // Interval has passed.
  FStartIntervalTicks = FStartTicks;
  ProgressInfo().Clear();
  DoProgress();
}

bool TVODProgress::CheckInterval() {
  // Inside a nested run, or with none started, the answer is to continue and the handler is not
  // asked. Only work at the outermost level can therefore be stopped.
  if (FUseCount != 1) return true;
  FEndIntervalTicks = GetTickCount();
  if (CalcElapsedTime(FStartIntervalTicks, FEndIntervalTicks) < Interval) return true;
  const bool Continue = DoProgress();
  // The next interval starts at the time taken before the handler ran, so time spent in the
  // handler counts towards it.
  FStartIntervalTicks = FEndIntervalTicks;
  return Continue;
}

// Reports without waiting for the interval, but still only at the outermost level.
bool TVODProgress::UpdateProgress() { return FUseCount == 1 ? DoProgress() : true; }

void TVODProgress::Finish() {
  // A Finish without a Start is ignored, so the count cannot go below zero.
  if (FUseCount <= 0) return;
  --FUseCount;
  if (FUseCount != 0) return;
  FEndTicks = GetTickCount();
  // A tick count of 0 would read as "never finished".
  if (FEndTicks == 0) FEndTicks = 1;
  ProgressInfo().SetDone();
  // The result is not used: the run is over and there is nothing left to stop.
  DoProgress();
}

void TVODProgress::Status(const std::u16string& Message, bool UserStatus) {
  // Outside a run each message passes. Within one run only user messages do, and deeper down none,
  // so an operation called by another does not overwrite the outer one's status.
  if (FUseCount == 0 || (UserStatus && FUseCount == 1)) DoStatusMessage(Message);
}

void TVODProgress::Log(const std::u16string& Message) { DoLogMessage(Message); }

uint32_t TVODSessionProgress::GetTickCount() { return FSessionManager->GetTickCount(); }

uint32_t TVODSessionProgress::CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) {
  return FSessionManager->CalcElapsedTime(StartTicks, EndTicks);
}

// Passes on only the percentage; the handler's wish to continue comes back as the result.
bool TVODSessionProgress::DoProgress() { return FSessionManager->DoProgress(ProgressInfo().PercentDone); }

void TVODSessionProgress::DoStatusMessage(const std::u16string& Message) { FSessionManager->DoStatusMessage(Message); }

void TVODSessionProgress::DoLogMessage(const std::u16string& Message) { FSessionManager->DoLogMessage(Message); }

// --- TVODSessionManager ------------------------------------------------------

TVODSessionManager::TVODSessionManager()
    : FUniqueID(NewGUIDText()), FProgress(std::make_unique<TVODSessionProgress>(this)) {}

TVODSessionManager::~TVODSessionManager() {
  // What may hold cursors goes first, as a database manager closes.
  FScriptManagers.FreeObjects();
  FProcedureManagers.FreeObjects();
  FStatementManagers.FreeObjects();
  FCursors.FreeObjects();
  FStoreManagers.FreeObjects();
  FDatabaseManagers.FreeObjects();
}

// Moves the handlers aside so that work done meanwhile raises no events. Each call needs its
// ResumeEvents before the next: a second one in between would save the emptied handlers over the
// real ones.
void TVODSessionManager::SuspendEvents() {
  FSaved = {OnLogin, OnProgress, OnStatusMessage, OnLogMessage, OnDebugNotification, OnDebugCompletion};
  OnLogin = nullptr;
  OnProgress = nullptr;
  OnStatusMessage = nullptr;
  OnLogMessage = nullptr;
  OnDebugNotification = nullptr;
  OnDebugCompletion = nullptr;
}

// Puts back the saved handlers, replacing any that were assigned while events were suspended.
void TVODSessionManager::ResumeEvents() {
  OnLogin = FSaved.Login;
  OnProgress = FSaved.Progress;
  OnStatusMessage = FSaved.StatusMessage;
  OnLogMessage = FSaved.LogMessage;
  OnDebugNotification = FSaved.DebugNotification;
  OnDebugCompletion = FSaved.DebugCompletion;
}

// Without a handler the result is false and the name, password and Continue stay as the caller set
// them.
bool TVODSessionManager::DoLogin(std::u16string& UserName, std::u16string& Password, bool& Continue) {
  bool Handled = false;
  if (OnLogin) OnLogin(Handled, UserName, Password, Continue);
  return Handled;
}

bool TVODSessionManager::DoProgress(int32_t PercentDone) {
  bool Continue = true;
  if (OnProgress) OnProgress(PercentDone, Continue);
  return Continue;
}

void TVODSessionManager::DoStatusMessage(const std::u16string& Message) {
  if (OnStatusMessage) OnStatusMessage(Message);
}

void TVODSessionManager::DoLogMessage(const std::u16string& Message) {
  if (OnLogMessage) OnLogMessage(Message);
}

void TVODSessionManager::StoreError(const std::u16string& StoreName, const std::u16string& Message) {
  throw EVODException(vod_error::Updates, FormatEngineText(u"Error with the %s %s (%s)", {u"store", StoreName, Message}));
}

namespace {

// StoreError is virtual; an override that returns must still not let the
// caller carry on.
[[noreturn]] void RaiseStoreError(TVODSessionManager& Session, const std::u16string& StoreName,
                                  const std::u16string& Message) {
  Session.StoreError(StoreName, Message);
  throw EVODException(vod_error::Updates, FormatEngineText(u"Error with the %s %s (%s)", {u"store", StoreName, Message}));
}

}  // namespace

// The file message becomes the reason inside the store message: store Main and file a.txt give
// "Error with the store Main (Error reading from the file a.txt)".
void TVODSessionManager::StoreFileReadError(const std::u16string& StoreName, const std::u16string& FileName) {
  RaiseStoreError(*this, StoreName, FormatEngineText(u"Error reading from the file %s", {FileName}));
}

void TVODSessionManager::StoreFileWriteError(const std::u16string& StoreName, const std::u16string& FileName) {
  RaiseStoreError(*this, StoreName, FormatEngineText(u"Error writing to the file %s", {FileName}));
}

void TVODSessionManager::StreamReadError(const std::u16string& StoreName, const std::u16string& FileName) {
  RaiseStoreError(*this, StoreName, FormatEngineText(u"Error reading the file %s from the input stream", {FileName}));
}

void TVODSessionManager::StreamWriteError(const std::u16string& StoreName, const std::u16string& FileName) {
  RaiseStoreError(*this, StoreName, FormatEngineText(u"Error writing the file %s to the output stream", {FileName}));
}

// Only records the names and marks the session open; Close clears the mark and leaves the names.
void TVODSessionManager::Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
                              const std::u16string& SessionDescription) {
  FProcessName = SessionProcessName;
  FName = SessionName;
  FDescription = SessionDescription;
  FOpened = true;
}

void TVODSessionManager::Close() { FOpened = false; }

void TVODSessionManager::CloseDatabase(TVODDatabaseManager*& DatabaseManager) {
  if (DatabaseManager != nullptr) DatabaseManager->Close(false);
}

// A null pointer is accepted, and the caller's pointer is left as it was after the close.
void TVODSessionManager::CloseStore(TVODStoreManager*& StoreManager) {
  if (StoreManager != nullptr) StoreManager->Close(false);
}

void TVODSessionManager::StartProgress() { FProgress->Start(); }

bool TVODSessionManager::CheckProgressInterval(int32_t PercentDone) {
  // The percentage is stored even when no report follows. Nested runs share this one value, so an
  // inner operation overwrites the outer one's until that sets it again.
  FProgress->ProgressInfo().PercentDone = PercentDone;
  return FProgress->CheckInterval();
}

bool TVODSessionManager::CheckProgressInterval() { return FProgress->CheckInterval(); }

bool TVODSessionManager::SetProgress(int32_t PercentDone) {
  FProgress->ProgressInfo().PercentDone = PercentDone;
  return FProgress->UpdateProgress();
}

void TVODSessionManager::EndProgress() { FProgress->Finish(); }

void TVODSessionManager::StatusMessage(const std::u16string& Message, bool UserStatus) {
  FProgress->Status(Message, UserStatus);
}

void TVODSessionManager::LogMessage(const std::u16string& Message) { FProgress->Log(Message); }

void TVODSessionManager::DebugNotification(int32_t LineNumber, const Exception* ExceptionObject,
                                           bool PauseOnException) {
  // The handler may use this session while it runs, and events raised by that must not reach the
  // handlers again. OnDebugNotification is empty by now, hence the call through FSaved.
  SuspendEvents();
  try {
    if (FSaved.DebugNotification) FSaved.DebugNotification(LineNumber, ExceptionObject, PauseOnException);
  } catch (...) {
    // Without this an exception from the handler would leave the session with no handlers at all.
    ResumeEvents();
    throw;
  }
  ResumeEvents();
}

void TVODSessionManager::DebugCompletion(bool Stopped) {
  if (OnDebugCompletion) OnDebugCompletion(Stopped);
}

void TVODSessionManager::SaveStoreFileToStream(const std::u16string& StoreName, const std::u16string& FileName,
                                               TVODStream& DestStream) {
  CopyStoreFile(StoreName, FileName, DestStream, true);
}

void TVODSessionManager::SaveStreamToStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                                               TVODStream& SourceStream) {
  CopyStoreFile(StoreName, FileName, SourceStream, false);
}

// Copies in chunks between a store's file and a stream, in the direction FromStore gives. The
// nested try blocks undo in reverse order what was started: the file transfer, then the progress
// run, then the open store. A stop by the progress handler is not an error: the method returns
// normally after reporting that the copy did not complete.
void TVODSessionManager::CopyStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                                       TVODStream& Stream, bool FromStore) {
  constexpr int32_t kChunkSize = 65536;
  // Opened outside the try blocks: if this fails there is no store to close and no copy to report
  // on.
  TVODStoreManager* Store = OpenStore(StoreName, ltShared, false);
  const auto Incomplete = [&] {
    StatusMessage(FormatEngineText(u"The %s of the file %s in the %s %s did not complete",
                                   {u"copy", FileName, u"store", StoreName}),
                  false);
  };
  try {
    StatusMessage(FormatEngineText(u"%s the file %s in the %s %s...", {u"Copying", FileName, u"store", StoreName}),
                  false);
    StartProgress();
    bool Continue = true;
    try {
      TVODMemoryStream Buffer(CharacterSet());
      Buffer.SetSize(kChunkSize);
      Buffer.SetSize(0);
      int64_t Total;
      if (FromStore) {
        Total = Store->BeginReadFile(FileName);
      } else {
        // An upload takes the stream from its current position to its end, not from its start.
        Total = Stream.GetSize() - Stream.GetPosition();
        Store->BeginWriteFile(FileName);
      }
      int64_t Done = 0;
      // Starts only after the Begin call has succeeded, so a transfer that never began is not
      // cancelled.
      try {
        // An empty file skips the loop, which also keeps the percentage below from dividing by
        // zero, and goes straight to the End call.
        while (Continue && Done < Total) {
          // For 150000 bytes the chunks are 65536, 65536 and 18928, reported as 43, 87 and 100
          // percent.
          const int32_t Chunk = static_cast<int32_t>(std::min<int64_t>(kChunkSize, Total - Done));
          Buffer.SetSize(0);
          int32_t Got;
          if (FromStore) {
            Got = Store->ReadFile(Buffer, Chunk);
          } else {
            Buffer.SetSize(Chunk);
            Got = Stream.Read(Buffer.Memory(), Chunk);
            Buffer.SetSize(Got < 0 ? 0 : Got);
          }
          // Total has not been reached here, so getting nothing is a failure and not the end of
          // the file; going on would repeat the loop without progress.
          if (Got <= 0) StreamReadError(StoreName, FileName);
          Done += Got;
          // Asked before the chunk is written, so after a stop this chunk still goes out and then
          // the loop ends.
          Continue = CheckProgressInterval(static_cast<int32_t>(Done * 100 / Total));
          // WriteFile is handed the buffer itself and not a pointer to its bytes, so the position
          // goes back to the start of the chunk.
          Buffer.SetPosition(0);
          const int32_t Put = FromStore ? Stream.Write(Buffer.Memory(), Got) : Store->WriteFile(Buffer, Got);
          if (Put != Got) StreamWriteError(StoreName, FileName);
        }
      } catch (...) {
        try {
          if (FromStore) Store->CancelReadFile();
          else Store->CancelWriteFile();
        } catch (...) {
          // The copy's own failure is the one to report.
          NoteDroppedError("TVODSessionManager::CopyStoreFile");
        }
        throw;
      }
      // A stopped download ends like a complete one; the part already written stays in the
      // destination stream.
      if (FromStore) Store->EndReadFile();
      else if (Continue) Store->EndWriteFile();
      // A stopped upload must not replace the store's file with a part.
      else Store->CancelWriteFile();
    } catch (...) {
      EndProgress();
      throw;
    }
    // The run has to end before the closing message: inside it a message that is not a user status
    // would be held back.
    EndProgress();
    if (Continue)
      StatusMessage(FormatEngineText(u"The file %s in the %s %s was %s successfully",
                                     {FileName, u"store", StoreName, u"copied"}),
                    false);
    else
      Incomplete();
  } catch (...) {
    // Reached with the progress run already ended, so this message passes under the same
    // conditions as the one for a stopped copy.
    Incomplete();
    CloseStore(Store);
    throw;
  }
  CloseStore(Store);
}

// --- TVODEngineSessionManager -----------------------------------------------

TVODEngineSessionManager::TVODEngineSessionManager(TVODEngineManager* EngineManager, bool AcquireLock)
    : FEngineManager(EngineManager) {
  FEngineManager->AddSessionManager(this, AcquireLock);
}

TVODEngineSessionManager::~TVODEngineSessionManager() {
  // Unregisters the session unless FEngineManager is null; ReleaseLockOnFree is read at this
  // point, so it can be set at any time before destruction.
  if (FEngineManager != nullptr) FEngineManager->RemoveSessionManager(this, ReleaseLockOnFree);
}

// Lock, TryLock and Unlock pass this session to the engine manager and keep no lock state here.
// They use FEngineManager without a null check, so it must still be set.
void TVODEngineSessionManager::Lock(uint32_t WaitCount, uint32_t WaitTime) {
  FEngineManager->LockSessionManager(this, WaitCount, WaitTime);
}

bool TVODEngineSessionManager::TryLock(uint32_t WaitCount, uint32_t WaitTime) {
  return FEngineManager->TryLockSessionManager(this, WaitCount, WaitTime);
}

void TVODEngineSessionManager::Unlock() { FEngineManager->UnlockSessionManager(this); }
