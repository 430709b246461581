/*
 * Provides the engine's waiting and background work: a spin lock, an event, worker threads, a
 * timer and a stack of idle threads. A worker goes from Start through ThreadProc, Execute and the
 * OnTerminate handler to the finished flag, and WaitFor joins it. Ending is cooperative: Terminate
 * sets a flag that the body has to poll. The timer thread combines both, ticking when its event
 * wait times out and leaving when Stop signals the event.
 */
#include "engine/foundation/vod_threads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/foundation/arith.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"

namespace {

// The kernel's own thread number, which setpriority takes, unlike the pthread handle.
uint32_t CurrentThreadID() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

}  // namespace

// --- TVODReadWriteSection ------------------------------------------------

// Every engine caller waits until it gets in: the tries are unbounded.
void TVODReadWriteSection::BeginRead(uint32_t WaitTime) {
  while (!TryBeginSharedLock(FValue, 0xFFFFFFFFu, WaitTime)) {
  }
}

void TVODReadWriteSection::EndRead() { EndSharedLock(FValue); }

void TVODReadWriteSection::BeginWrite(uint32_t WaitTime) {
  while (!TryBeginExclusiveLock(FValue, 0xFFFFFFFFu, WaitTime)) {
  }
}

void TVODReadWriteSection::EndWrite() { EndExclusiveLock(FValue); }

int32_t TVODReadWriteSection::Value() const {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(FValue)).load();
}

// --- TVODEvent -------------------------------------------------------------

void TVODEvent::Signal() {
  {
    // Set under the mutex, or a waiter that has just tested the flag could go to sleep and miss
    // the notification.
    std::lock_guard<std::mutex> Guard(FMutex);
    FSignalled = true;
  }
  FCondition.notify_one();
}

void TVODEvent::Reset() {
  std::lock_guard<std::mutex> Guard(FMutex);
  FSignalled = false;
}

int32_t TVODEvent::WaitFor(uint32_t Timeout) {
  std::unique_lock<std::mutex> Guard(FMutex);
  auto IsSet = [this] { return FSignalled; };
  bool Got;
  if (Timeout == Infinite) {
    FCondition.wait(Guard, IsSet);
    Got = true;
  } else {
    Got = FCondition.wait_for(Guard, std::chrono::milliseconds(Timeout), IsSet);
  }
  if (!Got) return 0;
  // Still under the mutex, so one signal lets one waiter through.
  if (!FManualReset) FSignalled = false;
  return 1;
}

// --- TVODThread ------------------------------------------------------------

namespace {

std::u16string ThreadErrorText(int ErrorNumber) {
  return FormatEngineText(u"Thread error: %s (%s)", {SystemErrorMessage(ErrorNumber), IntToText(ErrorNumber)});
}

// Windows' seven levels as nice values. An unprivileged process can only
// lower its threads; a raise the system refuses leaves the level as it is.
int NiceOf(TVODThreadPriority Priority) {
  switch (Priority) {
    case TVODThreadPriority::tpIdle: return 19;
    case TVODThreadPriority::tpLowest: return 2;
    case TVODThreadPriority::tpLower: return 1;
    case TVODThreadPriority::tpNormal: return 0;
    case TVODThreadPriority::tpHigher: return -1;
    case TVODThreadPriority::tpHighest: return -2;
    case TVODThreadPriority::tpTimeCritical: return -20;
  }
  return 0;
}

}  // namespace

EVODThreadError::EVODThreadError(int ErrorNumber) : Exception(ThreadErrorText(ErrorNumber)) {}

TVODThread::TVODThread(bool CreateSuspended)
    : FCreateSuspended(CreateSuspended), FSuspended(CreateSuspended), FSuspendCount(CreateSuspended ? 1 : 0) {}

void TVODThread::AfterConstruction() {
  if (!FCreateSuspended && !FStarted) Start();
}

TVODThread::~TVODThread() {
  // Destroying a joinable std::thread ends the process, so it is joined or detached first.
  if (FThread.joinable()) {
    if (FThread.get_id() == std::this_thread::get_id()) {
      // Freed by its own body (FreeOnTerminate): nobody will join it.
      FThread.detach();
    } else {
      if (!Finished()) Terminate();
      WaitFor();
    }
  }
}

void TVODThread::Start() {
  try {
    // The id goes out before the body runs; 0 means not yet known, which no real thread id equals.
    FThread = std::thread([this] {
      FStartedID.store(CurrentThreadID());
      FStartedID.notify_all();
      ThreadProc();
    });
  } catch (const std::system_error& E) {
    throw EVODThreadError(E.code().value());
  }
  FThreadHandle = FThread.native_handle();
  // The caller sees the id at once, as it would from the platform.
  FStartedID.wait(0);
  FThreadID = FStartedID.load();
  FStarted = true;
  // A priority chosen before the start was only stored until now.
  ApplyPriority();
}

// A thread terminated before it starts skips Execute but still calls OnTerminate and finishes.
void TVODThread::ThreadProc() {
  if (!Terminated()) {
    try {
      Execute();
    } catch (...) {
      FFatalException = std::current_exception();
    }
  }
  // Copied before the handler runs, so its changes to either come too late.
  const bool FreeThread = FFreeOnTerminate;
  const int32_t Result = FReturnValue;
  try {
    DoTerminate();
  } catch (...) {
    // An exception from the body takes precedence over one from the handler.
    if (!FFatalException) FFatalException = std::current_exception();
  }
  FExitCode = static_cast<uint32_t>(Result);
  FFinished.store(true);
  // Has to be the last step, as no member exists afterwards; the destructor recognises its own
  // thread and detaches.
  if (FreeThread) delete this;
}

void TVODThread::DoTerminate() {
  if (FOnTerminate) FOnTerminate(*this);
}

void TVODThread::ApplyPriority() {
  if (!FStarted || Finished()) return;
  if (::setpriority(PRIO_PROCESS, FThreadID, NiceOf(FPriority)) != 0) {
    const int Error = errno;
    if (Error == EACCES || Error == EPERM || Error == ESRCH) return;
    throw EVODThreadError(Error);
  }
}

void TVODThread::SetPriority(TVODThreadPriority Value) {
  FPriority = Value;
  ApplyPriority();
}

// A thread created suspended has count 1: the first call takes it to 0 and starts it. At 0 a call
// does nothing.
void TVODThread::Resume() {
  if (FSuspendCount <= 0) return;
  if (--FSuspendCount == 0) {
    if (!FStarted) Start();
    // A started thread was never really stopped (see Suspend).
  }
  FSuspended = false;
}

// Before the start this just raises the count, so the start needs one more Resume.
void TVODThread::Suspend() {
  const bool WasSuspended = FSuspended;
  FSuspended = true;
  ++FSuspendCount;
  if (FStarted) {
    // POSIX has no way to stop one running thread from outside, and the
    // engine never asks for it; refuse rather than pretend.
    --FSuspendCount;
    FSuspended = WasSuspended;
    throw EVODThreadError(ENOTSUP);
  }
}

void TVODThread::SetSuspended(bool Value) {
  if (Value == FSuspended) return;
  if (Value) Suspend();
  else Resume();
}

uint32_t TVODThread::WaitFor() {
  std::lock_guard<std::mutex> Guard(FJoinMutex);
  if (!FStarted) return 0;
  if (!FJoined && FThread.joinable()) {
    // The join also makes the exit code written by the thread visible here.
    FThread.join();
    FJoined = true;
  }
  return FExitCode;
}

// --- Timer -------------------------------------------------------------------

TVODTimerThread::TVODTimerThread(TVODThreadTimer* ATimer, uint32_t IntervalToUse)
    : TVODThread(true), FTimer(ATimer), FInterval(IntervalToUse) {
  SetPriority(TVODThreadPriority::tpLower);
  SetFreeOnTerminate(false);
  // Starting in the constructor works because FEvent and the other members exist by now; a class
  // derived from this one would not be complete yet.
  Resume();
}

TVODTimerThread::~TVODTimerThread() {
  Stop();
  WaitFor();
}

void TVODTimerThread::Execute() {
  while (!Terminated()) {
    // 0 is a timeout, hence a tick. The handler's time adds to the period: interval 1000 with a
    // 300 ms handler ticks about every 1300 ms.
    const int32_t Result = FEvent.WaitFor(FInterval);
    if (Terminated()) break;
    if (Result == 0) {
      if (FTimer->OnTimer()) FTimer->OnTimer()(*FTimer);
    } else {
      Terminate();
    }
  }
}

void TVODTimerThread::Stop() {
  // The flag goes first, so the loop finds it set when the signal wakes it; a signal sent before
  // the wait begins is kept.
  Terminate();
  while (Suspended()) Resume();
  FEvent.Signal();
}

TVODThreadTimer::~TVODThreadTimer() {
  FEnabled = false;
  Restart();
}

// The old thread is joined before a new one starts, so two never tick at once. The wait begins
// afresh: changing 1000 to 500 after 400 ms ticks 500 ms later, not 100.
void TVODThreadTimer::Restart() {
  if (FThread) {
    FThread->Stop();
    FThread->WaitFor();
    FThread.reset();
  }
  if (FInterval != 0 && FEnabled && FOnTimer) FThread = std::make_unique<TVODTimerThread>(this, FInterval);
}

void TVODThreadTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  Restart();
}

void TVODThreadTimer::SetInterval(uint32_t Value) {
  if (Value == FInterval) return;
  FInterval = Value;
  Restart();
}

void TVODThreadTimer::SetOnTimer(TVODTimerNotifyEvent Value) {
  // Stop the old thread before the handler it may be running goes away.
  if (FThread) {
    FThread->Stop();
    FThread->WaitFor();
    FThread.reset();
  }
  FOnTimer = std::move(Value);
  Restart();
}

// --- TVODThreadStack -------------------------------------------------------

TVODThreadStack::~TVODThreadStack() { Clear(); }

void TVODThreadStack::Push(std::unique_ptr<TVODThread> Value) {
  TVODCriticalSectionLock Guard(FSection);
  FStack.Push(std::move(Value));
}

std::unique_ptr<TVODThread> TVODThreadStack::Pop() {
  TVODCriticalSectionLock Guard(FSection);
  return FStack.Pop();
}

void TVODThreadStack::Clear() {
  TVODCriticalSectionLock Guard(FSection);
  while (FStack.Count() > 0) {
    std::unique_ptr<TVODThread> Thread = FStack.Pop();
    if (!Thread) continue;
    // Thread owns the object here, so the body must not delete it as well.
    Thread->SetFreeOnTerminate(false);
    Thread->Terminate();
    Thread->WaitFor();
  }
}

int32_t TVODThreadStack::Count() {
  TVODCriticalSectionLock Guard(FSection);
  return FStack.Count();
}
