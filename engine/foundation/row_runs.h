#pragma once

// Sets of row numbers kept as runs of consecutive rows: first row and
// count, in ascending order, no two runs touching. A transaction's rows
// come mostly one after another, so a million of them are a handful of
// runs, and adding the next one costs no allocation.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

using TVODRowRun = std::pair<int32_t, int32_t>;

// Whether Row lies in one of Runs (first row and count, ascending).
inline bool RowInRuns(const std::vector<TVODRowRun>& Runs, int32_t Row) {
  auto After = std::upper_bound(Runs.begin(), Runs.end(), Row,
                                [](int32_t Each, const TVODRowRun& Run) { return Each < Run.first; });
  if (After == Runs.begin()) return false;
  return static_cast<int64_t>(Row) - (After - 1)->first < (After - 1)->second;
}

class TVODRowRuns {
 public:
  using TRun = TVODRowRun;

  // Adds one row, joining it to the runs it touches.
  void Add(int32_t Row) {
    if (FRuns.empty() || Row > End(FRuns.back())) {
      FRuns.emplace_back(Row, 1);
      return;
    }
    if (Row == End(FRuns.back())) {
      ++FRuns.back().second;
      return;
    }
    auto After = FirstAfter(Row);
    if (After != FRuns.begin() && Row < End(*(After - 1))) return;
    const bool JoinsBefore = After != FRuns.begin() && End(*(After - 1)) == Row;
    const bool JoinsAfter = After != FRuns.end() && After->first == Row + 1;
    if (JoinsBefore && JoinsAfter) {
      (After - 1)->second += 1 + After->second;
      FRuns.erase(After);
    } else if (JoinsBefore) {
      ++(After - 1)->second;
    } else if (JoinsAfter) {
      --After->first;
      ++After->second;
    } else {
      FRuns.insert(After, TRun(Row, 1));
    }
  }

  bool Contains(int32_t Row) const { return RowInRuns(FRuns, Row); }

  bool Empty() const { return FRuns.empty(); }
  void Clear() { FRuns.clear(); }
  const std::vector<TRun>& Runs() const { return FRuns; }

 private:
  static int64_t End(const TRun& Run) { return static_cast<int64_t>(Run.first) + Run.second; }
  // The first run beginning after Row.
  std::vector<TRun>::iterator FirstAfter(int32_t Row) {
    return std::upper_bound(FRuns.begin(), FRuns.end(), Row,
                            [](int32_t Each, const TRun& Run) { return Each < Run.first; });
  }

  std::vector<TRun> FRuns;
};
