#include "engine/foundation/dropped_errors.h"

#include <atomic>
#include <exception>
#include <mutex>

namespace {

struct TDropped {
  std::atomic<int64_t> Count{0};
  std::mutex Lock;
  std::string Last;
};

TDropped& Dropped() {
  static TDropped Instance;
  return Instance;
}

}  // namespace

void NoteDroppedError(const char* Where) noexcept {
  TDropped& D = Dropped();
  D.Count.fetch_add(1, std::memory_order_relaxed);
  try {
    std::string Text = "an error of unknown kind";
    if (std::exception_ptr Current = std::current_exception()) {
      try {
        std::rethrow_exception(Current);
      } catch (const std::exception& E) {
        Text = E.what();
      } catch (...) {
        // Not a standard exception: its kind is all there is to say.
      }
    }
    std::lock_guard<std::mutex> Guard(D.Lock);
    D.Last = std::string(Where != nullptr ? Where : "") + ": " + Text;
  } catch (...) {
    // No room left to copy the text: the error is still counted.
  }
}

int64_t DroppedErrorCount() noexcept { return Dropped().Count.load(std::memory_order_relaxed); }

std::string LastDroppedError() {
  TDropped& D = Dropped();
  std::lock_guard<std::mutex> Guard(D.Lock);
  return D.Last;
}
