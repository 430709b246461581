#include "engine/foundation/file_sync.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/foundation/file_manager.h"

namespace {

// Enough to have a sale's files (a handful of tables, each a row and an
// index file) in flight together; more would only queue in the device.
constexpr size_t kMostAtOnce = 8;

}  // namespace

void FlushDataTogether(const std::vector<TVODFileStream*>& Streams) {
  std::vector<TVODFileStream*> Work;
  for (TVODFileStream* S : Streams)
    if (S != nullptr && std::find(Work.begin(), Work.end(), S) == Work.end()) Work.push_back(S);
  if (Work.size() <= 1) {
    if (!Work.empty()) Work.front()->FlushData();
    return;
  }
  std::atomic<size_t> Next{0};
  std::mutex FirstLock;
  std::exception_ptr First;
  auto Lane = [&] {
    for (size_t I = Next++; I < Work.size(); I = Next++) {
      try {
        Work[I]->FlushData();
      } catch (...) {
        std::lock_guard<std::mutex> Guard(FirstLock);
        if (!First) First = std::current_exception();
      }
    }
  };
  const size_t Helpers = std::min(Work.size(), kMostAtOnce) - 1;
  std::vector<std::thread> Threads;
  Threads.reserve(Helpers);
  try {
    for (size_t I = 0; I < Helpers; ++I) Threads.emplace_back(Lane);
  } catch (const std::system_error&) {
    // No thread to be had: the lanes there are (this one at least) do the rest.
  }
  Lane();
  for (std::thread& T : Threads) T.join();
  if (First) std::rethrow_exception(First);
}
