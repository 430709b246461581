#include "engine/foundation/file_sync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <new>
#include <system_error>

#include "engine/foundation/file_manager.h"

namespace {

// Enough to have a sale's files (a handful of tables, each a row and an
// index file) in flight together; more would only queue in the device.
constexpr size_t kMostAtOnce = 8;

// Sleeps while Word still holds Expected (or until a wake or signal: the
// callers look again).
void FutexWait(std::atomic<uint32_t>& Word, uint32_t Expected) {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&Word), FUTEX_WAIT_PRIVATE, Expected, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>& Word, int Count) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&Word), FUTEX_WAKE_PRIVATE, Count, nullptr, nullptr, 0);
}

}  // namespace

struct TVODFileSyncLanes::TJob {
  explicit TJob(const std::vector<TVODFileStream*>& W) : Work(W) {}
  const std::vector<TVODFileStream*>& Work;
  std::atomic<size_t> Next{0};
  std::mutex FirstLock;
  std::exception_ptr First;

  void Lane() {
    for (size_t I = Next++; I < Work.size(); I = Next++) {
      try {
        Work[I]->FlushData();
      } catch (...) {
        std::lock_guard<std::mutex> Guard(FirstLock);
        if (!First) First = std::current_exception();
      }
    }
  }
};

TVODFileSyncLanes::TVODFileSyncLanes() : FOwnerProcess(::getpid()) { new (&FShared) TShared(); }

bool TVODFileSyncLanes::InOwnerProcess() const { return ::getpid() == FOwnerProcess; }

TVODFileSyncLanes::~TVODFileSyncLanes() {
  if (!InOwnerProcess()) {
    // A forked copy never had these threads: joining would wait forever,
    // and the shared state stays as it lies (see TShared).
    for (std::thread& T : FShared.Threads) T.detach();
    return;
  }
  FShared.Stop.store(true, std::memory_order_release);
  FShared.Serial.fetch_add(1, std::memory_order_release);
  FutexWake(FShared.Serial, INT_MAX);
  for (std::thread& T : FShared.Threads) T.join();
  FShared.~TShared();
}

size_t TVODFileSyncLanes::Helpers() {
  std::lock_guard<std::mutex> Guard(FShared.Lock);
  return FShared.Threads.size();
}

void TVODFileSyncLanes::StartHelpers(size_t Wanted) {
  // A helper started now waits for the serial to move on from this one:
  // the job about to be handed over is its first.
  const uint32_t Seen = FShared.Serial.load(std::memory_order_acquire);
  try {
    while (FShared.Threads.size() < Wanted) FShared.Threads.emplace_back([this, Seen] { Serve(Seen); });
  } catch (const std::system_error&) {
    // No thread to be had: the lanes there are (the caller's at least) do
    // the rest.
  }
}

void TVODFileSyncLanes::Serve(uint32_t Seen) {
  TShared& S = FShared;
  for (;;) {
    uint32_t Now;
    while ((Now = S.Serial.load(std::memory_order_acquire)) == Seen) FutexWait(S.Serial, Seen);
    Seen = Now;
    if (S.Stop.load(std::memory_order_acquire)) return;
    S.Job.load(std::memory_order_acquire)->Lane();
    if (S.Busy.fetch_sub(1, std::memory_order_acq_rel) == 1) FutexWake(S.Busy, 1);
  }
}

void TVODFileSyncLanes::FlushDataTogether(const std::vector<TVODFileStream*>& Streams) {
  std::vector<TVODFileStream*> Work;
  for (TVODFileStream* S : Streams)
    if (S != nullptr && std::find(Work.begin(), Work.end(), S) == Work.end()) Work.push_back(S);
  if (Work.size() <= 1) {
    if (!Work.empty()) Work.front()->FlushData();
    return;
  }
  // Every file's transfer is set going from here before any sync waits: the
  // disk then takes them together, and the lanes' syncs mostly wait for
  // what is already under way rather than each starting its own. On a
  // commit of a dozen files the syncs' wait fell by a tenth to a quarter.
  // A failure is raised before any sync has begun.
  for (TVODFileStream* S : Work) S->StartWriteBack();
  TJob Job(Work);
  if (!InOwnerProcess()) {
    Job.Lane();
  } else {
    TShared& S = FShared;
    std::lock_guard<std::mutex> Call(S.CallLock);
    size_t Helpers = 0;
    {
      std::lock_guard<std::mutex> Guard(S.Lock);
      StartHelpers(std::min(Work.size(), kMostAtOnce) - 1);
      Helpers = S.Threads.size();
    }
    S.Busy.store(static_cast<uint32_t>(Helpers), std::memory_order_relaxed);
    S.Job.store(&Job, std::memory_order_relaxed);
    S.Serial.fetch_add(1, std::memory_order_release);
    FutexWake(S.Serial, INT_MAX);
    Job.Lane();
    // Every helper takes part in every job, and it is over only when each
    // is done with it: the job lives on this frame, and a thread still
    // starting or waking when the caller goes on could hold a lock of the
    // allocator's that a process forked then would never see released.
    for (uint32_t Left; (Left = S.Busy.load(std::memory_order_acquire)) != 0;) FutexWait(S.Busy, Left);
    S.Job.store(nullptr, std::memory_order_relaxed);
  }
  if (Job.First) std::rethrow_exception(Job.First);
}
