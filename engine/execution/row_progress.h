#pragma once

// The progress check of a loop over rows. The session's check reads the
// clock, and at every row of a long scan that was a twentieth of the scan.
// The first kRowsPerCheck rows of a loop are each checked, so a short run
// stops as soon as it did; after them the check is made once per
// kRowsPerCheck rows, which take far less than the progress interval. A
// handler that answers stop is heard at the next check.
//
// Session is anything with CheckProgressInterval(PercentDone) -> Continue.

#include <cstdint>

template <class TSession>
class TVODRowProgress {
 public:
  static constexpr int64_t kRowsPerCheck = 256;

  TVODRowProgress() = default;
  explicit TVODRowProgress(TSession& Session) : FSession(&Session) {}
  // Begins again, with no rows counted, for Session.
  void Start(TSession& Session) {
    FSession = &Session;
    FRows = 0;
  }
  // One row done. False when the session's progress handler said stop;
  // Percent (a callable giving the percentage done) is asked only when the
  // session is told.
  template <class TPercent>
  bool Row(TPercent&& Percent) {
    ++FRows;
    if (FRows > kRowsPerCheck && FRows % kRowsPerCheck != 0) return true;
    return FSession->CheckProgressInterval(Percent());
  }
  // Rows counted since Start.
  int64_t Rows() const { return FRows; }

 private:
  TSession* FSession = nullptr;
  int64_t FRows = 0;
};
