#include "engine/foundation/file_sync.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <system_error>

#include "engine/foundation/file_manager.h"

namespace {

// Enough to have a sale's files (a handful of tables, each a row and an
// index file) in flight together; more would only queue in the device.
constexpr size_t kMostAtOnce = 8;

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
  {
    std::lock_guard<std::mutex> Guard(FShared.Lock);
    FShared.Stop = true;
  }
  FShared.Wake.notify_all();
  for (std::thread& T : FShared.Threads) T.join();
  FShared.~TShared();
}

size_t TVODFileSyncLanes::Helpers() {
  std::lock_guard<std::mutex> Guard(FShared.Lock);
  return FShared.Threads.size();
}

void TVODFileSyncLanes::StartHelpers(size_t Wanted) {
  try {
    while (FShared.Threads.size() < Wanted) FShared.Threads.emplace_back([this] { Serve(); });
  } catch (const std::system_error&) {
    // No thread to be had: the lanes there are (the caller's at least) do
    // the rest.
  }
}

void TVODFileSyncLanes::Serve() {
  TShared& S = FShared;
  uint64_t Seen = 0;
  std::unique_lock<std::mutex> Guard(S.Lock);
  for (;;) {
    S.Wake.wait(Guard, [&] { return S.Stop || (S.Job != nullptr && S.JobSerial != Seen); });
    if (S.Stop) return;
    Seen = S.JobSerial;
    TJob* Job = S.Job;
    Guard.unlock();
    Job->Lane();
    Guard.lock();
    if (++S.Finished == S.Threads.size()) S.Idle.notify_all();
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
    {
      std::lock_guard<std::mutex> Guard(S.Lock);
      StartHelpers(std::min(Work.size(), kMostAtOnce) - 1);
      S.Job = &Job;
      ++S.JobSerial;
      S.Finished = 0;
    }
    S.Wake.notify_all();
    Job.Lane();
    // Every helper takes part in every job, and it is over only when each
    // is back waiting: the job lives on this frame, and a thread still
    // starting or waking when the caller goes on could hold a lock of the
    // allocator's that a process forked then would never see released.
    std::unique_lock<std::mutex> Guard(S.Lock);
    S.Idle.wait(Guard, [&] { return S.Finished == S.Threads.size(); });
    S.Job = nullptr;
  }
  if (Job.First) std::rethrow_exception(Job.First);
}
