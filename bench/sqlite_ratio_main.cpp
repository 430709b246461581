// The main of every benchmark program that measures the engine beside
// SQLite. A benchmark BM_Name is paired with its yardstick BM_SqliteName;
// after the usual table, each pair prints our time / SQLite's, from the CPU
// times of the same run. Where a side runs several times, its best (lowest)
// time is used: the figure least disturbed by other work on the machine.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/desktop_leak_suppressions.h"

namespace {

constexpr const char* kYardstickPrefix = "BM_Sqlite";

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own console does.
  TRatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& Reports) override {
    ConsoleReporter::ReportRuns(Reports);
    for (const Run& R : Reports) {
      if (R.error_occurred || R.iterations == 0) continue;
      // Single runs, or the "min" statistic of repeated ones.
      const bool Single = R.run_type == Run::RT_Iteration;
      if (!Single && R.aggregate_name != "min") continue;
      const double Seconds = R.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(R.time_unit);
      const std::string Name = R.run_name.str();
      auto It = FBest.find(Name);
      if (It == FBest.end()) {
        FOrder.push_back(Name);
        FBest[Name] = Seconds;
      } else if (Seconds < It->second) {
        It->second = Seconds;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const std::string& Name : FOrder) {
      if (Name.rfind("BM_", 0) != 0 || Name.rfind(kYardstickPrefix, 0) == 0) continue;
      auto Yardstick = FBest.find(kYardstickPrefix + Name.substr(3));
      if (Yardstick == FBest.end() || Yardstick->second <= 0) continue;
      std::printf("%s: our time / SQLite's = %.2f\n", Name.c_str(), FBest[Name] / Yardstick->second);
    }
    std::fflush(stdout);
  }

 private:
  std::vector<std::string> FOrder;
  std::map<std::string, double> FBest;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  return 0;
}
