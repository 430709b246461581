#pragma once

// Making several files durable at once. A commit has to wait for every file
// it wrote to reach the disk; one sync after another makes it wait for each
// in turn, while syncs in flight together share the device's flushes and
// the file system's log commits.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class TVODFileStream;

// Helper threads kept from one commit to the next. Starting and ending
// threads at every commit cost a sale as much processor time as all its
// statements together (mostly their stacks being mapped and unmapped), so a
// writer keeps its lanes until it goes: threads are started the first time
// they are needed and wait, idle, in between.
//
// A process forked from the owner has none of its threads: there the lanes
// do the work on the calling thread alone and are let go without a join.
class TVODFileSyncLanes {
 public:
  TVODFileSyncLanes();
  ~TVODFileSyncLanes();
  TVODFileSyncLanes(const TVODFileSyncLanes&) = delete;
  TVODFileSyncLanes& operator=(const TVODFileSyncLanes&) = delete;

  // FlushData on every stream, several at a time; returns once all are
  // done. Each stream's write-back is started first, on the caller's
  // thread, before any sync; a failure to start one is raised at once,
  // before any sync has begun. The first failure of a sync is raised again
  // after the others have finished, so a caller never goes on while a sync
  // is still running. A null or repeated entry is skipped. Nothing here may
  // hold a stream's section that a sync needs. One caller at a time is
  // served; others wait.
  void FlushDataTogether(const std::vector<TVODFileStream*>& Streams);

  // Threads started so far (for tests).
  size_t Helpers();

 private:
  struct TJob;
  // What the threads share. A forked copy must not touch it: its mutexes
  // may be held and its words waited on by threads that are not there, so
  // it is destroyed only in the owner's process and left as it lies in a
  // copy. A job's hand-over and its end go through two futex words and no
  // mutex: the helpers woken together fought over one lock as they woke and
  // again as they finished, eighty system calls and as many switches a
  // commit where a dozen do.
  struct TShared {
    std::mutex CallLock;
    // REQUIRES: held for Threads.
    std::mutex Lock;
    std::vector<std::thread> Threads;
    // Moves on at each job and at the stop; helpers sleep on it.
    std::atomic<uint32_t> Serial{0};
    // Helpers still on the job in hand; the caller sleeps on it.
    std::atomic<uint32_t> Busy{0};
    std::atomic<TJob*> Job{nullptr};
    std::atomic<bool> Stop{false};
  };
  // Seen: the serial when the helper was started; it serves the jobs after.
  void Serve(uint32_t Seen);
  // REQUIRES: FShared.Lock held.
  void StartHelpers(size_t Wanted);
  bool InOwnerProcess() const;

  pid_t FOwnerProcess;
  union {
    TShared FShared;
  };
};
