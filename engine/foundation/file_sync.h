#pragma once

// Making several files durable at once. A commit has to wait for every file
// it wrote to reach the disk; one sync after another makes it wait for each
// in turn, while syncs in flight together share the device's flushes and
// the file system's log commits.

#include <sys/types.h>

#include <condition_variable>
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
  // may be held and its condition variables waited on by threads that are
  // not there (waking or destroying one would wait for them forever), so it
  // is destroyed only in the owner's process and left as it lies in a copy.
  struct TShared {
    std::mutex CallLock;
    std::mutex Lock;
    std::condition_variable Wake;
    std::condition_variable Idle;
    // REQUIRES: Lock held for the rest.
    std::vector<std::thread> Threads;
    TJob* Job = nullptr;
    uint64_t JobSerial = 0;
    // Helpers done with the job in hand.
    size_t Finished = 0;
    bool Stop = false;
  };
  void Serve();
  // REQUIRES: FShared.Lock held.
  void StartHelpers(size_t Wanted);
  bool InOwnerProcess() const;

  pid_t FOwnerProcess;
  union {
    TShared FShared;
  };
};
