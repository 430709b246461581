#pragma once

// The engine's own threading primitives: a re-entrant section, a spinning
// read-write section on one lock word, an auto-reset event, a worker thread,
// a timer that ticks on a thread of its own, and stacks of objects and of
// idle threads. The file managers, the engine and session managers and the
// server build on these and on nothing else from the platform.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/foundation/handles.h"
#include "platform/rtl/exception.h"

// Re-entrant for the thread that holds it, like the platform section the
// engine was designed on: the file layer enters a file's section again from
// inside its own operations.
class TVODCriticalSection {
 public:
  TVODCriticalSection() = default;
  TVODCriticalSection(const TVODCriticalSection&) = delete;
  TVODCriticalSection& operator=(const TVODCriticalSection&) = delete;

  void Enter() { FHandle.lock(); }
  void Leave() { FHandle.unlock(); }

 private:
  std::recursive_mutex FHandle;
};

// Holds a critical section for one scope.
class TVODCriticalSectionLock {
 public:
  explicit TVODCriticalSectionLock(TVODCriticalSection& Section) : FSection(Section) { FSection.Enter(); }
  ~TVODCriticalSectionLock() { FSection.Leave(); }
  TVODCriticalSectionLock(const TVODCriticalSectionLock&) = delete;
  TVODCriticalSectionLock& operator=(const TVODCriticalSectionLock&) = delete;

 private:
  TVODCriticalSection& FSection;
};

// A spin lock over one 32-bit word: 0 free, n > 0 readers inside, -1 one
// writer. No owner and no queue, so it is not re-entrant: a writer that asks
// again for either kind waits forever, and readers can starve a writer.
class TVODReadWriteSection {
 public:
  TVODReadWriteSection() = default;
  TVODReadWriteSection(const TVODReadWriteSection&) = delete;
  TVODReadWriteSection& operator=(const TVODReadWriteSection&) = delete;

  void BeginRead(uint32_t WaitTime = 1);
  void EndRead();
  void BeginWrite(uint32_t WaitTime = 1);
  void EndWrite();

  // The lock word as it stands; for diagnostics and tests.
  int32_t Value() const;

 private:
  int32_t FValue = 0;
};

class TVODReadLock {
 public:
  explicit TVODReadLock(TVODReadWriteSection& Section) : FSection(Section) { FSection.BeginRead(1); }
  ~TVODReadLock() { FSection.EndRead(); }
  TVODReadLock(const TVODReadLock&) = delete;
  TVODReadLock& operator=(const TVODReadLock&) = delete;

 private:
  TVODReadWriteSection& FSection;
};

class TVODWriteLock {
 public:
  explicit TVODWriteLock(TVODReadWriteSection& Section) : FSection(Section) { FSection.BeginWrite(1); }
  ~TVODWriteLock() { FSection.EndWrite(); }
  TVODWriteLock(const TVODWriteLock&) = delete;
  TVODWriteLock& operator=(const TVODWriteLock&) = delete;

 private:
  TVODReadWriteSection& FSection;
};

// Auto-reset, unsignalled at creation. A signal with no waiter stays until
// the next wait consumes it.
class TVODEvent {
 public:
  static constexpr uint32_t Infinite = 0xFFFFFFFFu;

  TVODEvent() = default;
  TVODEvent(const TVODEvent&) = delete;
  TVODEvent& operator=(const TVODEvent&) = delete;

  void Signal();
  void Reset();
  // 1 when signalled within Timeout milliseconds (Infinite: no limit), else 0.
  int32_t WaitFor(uint32_t Timeout);

 private:
  const bool FManualReset = false;
  std::mutex FMutex;
  std::condition_variable FCondition;
  bool FSignalled = false;
};

// Raised for operating-system failures of threads: "Thread error: %s (%s)".
class EVODThreadError : public Exception {
 public:
  explicit EVODThreadError(int ErrorNumber);
};

enum class TVODThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TVODThread;
using TVODThreadNotifyEvent = std::function<void(TVODThread& Sender)>;

// A worker thread. Created suspended, no operating-system thread exists
// until the first Resume. The body polls Terminated. An exception that
// escapes Execute (or the OnTerminate handler) is kept in FatalException:
// nothing escapes a thread.
//
// A class that overrides Execute ends its thread in its own destructor
// (Terminate, WaitFor): by the time this base destructor runs, the body it
// would wait for is already gone.
//
// C++ builds a base before its derived part, so no thread can start inside
// the constructor: a thread created unsuspended starts in AfterConstruction,
// which New calls once the whole object exists.
class TVODThread : public TVODHandleObject {
 public:
  explicit TVODThread(bool CreateSuspended);
  ~TVODThread() override;

  template <class T, class... Args>
  static std::unique_ptr<T> New(Args&&... Arguments) {
    auto Thread = std::make_unique<T>(std::forward<Args>(Arguments)...);
    Thread->AfterConstruction();
    return Thread;
  }
  // Starts a thread that was created unsuspended; nothing otherwise.
  void AfterConstruction();
  TVODThread(const TVODThread&) = delete;
  TVODThread& operator=(const TVODThread&) = delete;

  void Resume();
  void Suspend();
  void Terminate() { FTerminated.store(true); }
  // Waits for the body to end; the exit code, or 0 when never started.
  uint32_t WaitFor();

  std::thread::native_handle_type ThreadHandle() const { return FThreadHandle; }
  uint32_t ThreadID() const { return FThreadID; }
  TVODThreadPriority Priority() const { return FPriority; }
  void SetPriority(TVODThreadPriority Value);
  bool Suspended() const { return FSuspended; }
  void SetSuspended(bool Value);
  bool Terminated() const { return FTerminated.load(); }
  bool FreeOnTerminate() const { return FFreeOnTerminate; }
  void SetFreeOnTerminate(bool Value) { FFreeOnTerminate = Value; }
  bool Started() const { return FStarted; }
  bool Finished() const { return FFinished.load(); }
  int32_t ReturnValue() const { return FReturnValue; }
  void SetReturnValue(int32_t Value) { FReturnValue = Value; }
  const TVODThreadNotifyEvent& OnTerminate() const { return FOnTerminate; }
  void SetOnTerminate(TVODThreadNotifyEvent Value) { FOnTerminate = std::move(Value); }
  // What the body let escape, if anything; empty otherwise.
  std::exception_ptr FatalException() const { return FFatalException; }

 protected:
  virtual void DoTerminate();
  virtual void Execute() = 0;

 private:
  void Start();
  void ApplyPriority();
  void ThreadProc();

  std::thread FThread;
  std::thread::native_handle_type FThreadHandle{};
  uint32_t FThreadID = 0;
  std::atomic<uint32_t> FStartedID{0};
  TVODThreadPriority FPriority = TVODThreadPriority::tpNormal;
  bool FCreateSuspended;
  bool FSuspended;
  int32_t FSuspendCount;
  std::atomic<bool> FTerminated{false};
  bool FFreeOnTerminate = false;
  bool FStarted = false;
  std::atomic<bool> FFinished{false};
  int32_t FReturnValue = 0;
  TVODThreadNotifyEvent FOnTerminate;
  std::exception_ptr FFatalException;

  // Joining is once-only on this platform; WaitFor may be called again.
  std::mutex FJoinMutex;
  bool FJoined = false;
  uint32_t FExitCode = 0;
};

class TVODThreadTimer;
using TVODTimerNotifyEvent = std::function<void(TVODThreadTimer& Sender)>;

// The thread behind an enabled timer: waits Interval, ticks, waits again.
class TVODTimerThread : public TVODThread {
 public:
  TVODTimerThread(TVODThreadTimer* ATimer, uint32_t IntervalToUse);
  ~TVODTimerThread() override;

  // Ends the thread at once instead of after the running wait.
  void Stop();

  TVODThreadTimer* Timer() const { return FTimer; }
  uint32_t Interval() const { return FInterval; }

 protected:
  void Execute() override;

 private:
  TVODEvent FEvent;
  TVODThreadTimer* FTimer;  // the owner
  uint32_t FInterval;
};

// Fires OnTimer every Interval milliseconds on a thread of its own while it
// is enabled, has a non-zero interval and a handler.
class TVODThreadTimer {
 public:
  TVODThreadTimer() = default;
  ~TVODThreadTimer();
  TVODThreadTimer(const TVODThreadTimer&) = delete;
  TVODThreadTimer& operator=(const TVODThreadTimer&) = delete;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t Value);
  const TVODTimerNotifyEvent& OnTimer() const { return FOnTimer; }
  void SetOnTimer(TVODTimerNotifyEvent Value);
  bool Running() const { return FThread != nullptr; }

 private:
  void Restart();

  uint32_t FInterval = 1000;
  std::unique_ptr<TVODTimerThread> FThread;
  TVODTimerNotifyEvent FOnTimer;
  bool FEnabled = false;
};

// A plain stack that owns what it holds; not thread-safe on its own. An
// empty reference is pushed and popped like any other.
template <class T>
class TVODObjectStack {
 public:
  TVODObjectStack() = default;
  virtual ~TVODObjectStack() {
    // Top first, as they would have been popped.
    while (FCount > 0) FObjects[--FCount].reset();
  }
  TVODObjectStack(const TVODObjectStack&) = delete;
  TVODObjectStack& operator=(const TVODObjectStack&) = delete;

  void Push(std::unique_ptr<T> Value) {
    if (FCount + 1 > Capacity()) {
      const int32_t Step = GetExpandCount();
      FObjects.resize(((FCount + 1 + Step - 1) / Step) * Step);
    }
    FObjects[FCount++] = std::move(Value);
  }
  std::unique_ptr<T> Pop() {
    if (FCount == 0) return nullptr;
    return std::move(FObjects[--FCount]);
  }
  T* Peek() const { return FCount == 0 ? nullptr : FObjects[FCount - 1].get(); }
  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return static_cast<int32_t>(FObjects.size()); }

 protected:
  virtual int32_t GetExpandCount() const { return 128; }

 private:
  int32_t FCount = 0;
  std::vector<std::unique_ptr<T>> FObjects;
};

// Idle threads kept for reuse, shared between threads.
class TVODThreadStack {
 public:
  TVODThreadStack() = default;
  ~TVODThreadStack();

  void Push(std::unique_ptr<TVODThread> Value);
  std::unique_ptr<TVODThread> Pop();
  // Ends every thread on the stack and frees it.
  void Clear();
  int32_t Count();

 private:
  TVODCriticalSection FSection;
  TVODObjectStack<TVODThread> FStack;
};
