// Writers making sales are killed at random moments; every few kills a
// fresh process opens the company and checks that every reported sale is
// whole, no sale is partial, stock matches the lines, the bill counter
// matches the highest bill and VERIFY finds nothing.
//
// With --survivors N, N more tills sell on the same company all along and
// are never killed: a killed till's journal must then be put back before a
// survivor writes over it, never after (tills sharing a company folder).
// They stop at each check, so the checker sees the company at rest, and
// start again after it.
//
//   shop_crash_loop [--kills N] [--seed S] [--survivors N]

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "tests/shop/shop_processes.h"

using namespace shop_test;

namespace {

// The highest bill number in a child's report.
int64_t HighestIn(const std::string& Reported) {
  int64_t Highest = 0;
  for (size_t At = 0; At < Reported.size();) {
    const size_t End = Reported.find('\n', At);
    if (End == std::string::npos) break;
    const std::string Line = Reported.substr(At, End - At);
    if (Line != "open") Highest = std::max<int64_t>(Highest, std::stoll(Line));
    At = End + 1;
  }
  return Highest;
}

// How long a writer's open and one sale take, from the writers seen so
// far; until one is seen, more than either takes under the sanitizers.
class TTiming {
 public:
  void Open(std::chrono::steady_clock::duration Took) { Add(FOpen, FOpens, Took); }
  void Sales(std::chrono::steady_clock::duration Took, int Count) {
    for (int I = 0; I < Count; ++I) Add(FSale, FSales, Took / Count);
  }
  uint64_t OpenMicros() const { return FOpens ? FOpen : 400000; }
  uint64_t SaleMicros() const { return FSales ? FSale : 100000; }

 private:
  // A running mean, so that one slow moment of a loaded machine does not
  // set the window alone.
  static void Add(uint64_t& Mean, int& Seen, std::chrono::steady_clock::duration Took) {
    const uint64_t Micros =
        std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::microseconds>(Took).count());
    ++Seen;
    Mean = Mean + (static_cast<int64_t>(Micros) - static_cast<int64_t>(Mean)) / Seen;
  }
  uint64_t FOpen = 0, FSale = 0;
  int FOpens = 0, FSales = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int Kills = ArgOr(argc, argv, "--kills", 50);
  const uint64_t Seed = static_cast<uint64_t>(ArgOr(argc, argv, "--seed", static_cast<int>(::time(nullptr) % 100000)));
  const int Survivors = ArgOr(argc, argv, "--survivors", 0);
  constexpr int32_t kItems = 200;
  std::printf("crash loop: %d kills, %d survivors, seed %llu\n", Kills, Survivors,
              static_cast<unsigned long long>(Seed));
  std::fflush(stdout);
  const std::string Root = NewFolder("shop_crash");
  const std::string StopFile = Root + "/stop";
  int Status = 0;
  try {
    MakeCompany(Root, kItems, Seed);
    shop::SplitMix64 Delays(Seed);
    int64_t Highest = 0;
    int Round = 0;
    TTiming Timing;
    std::vector<std::unique_ptr<Child>> Tills;
    auto StartSurvivors = [&] {
      ++Round;
      for (int T = 0; T < Survivors; ++T)
        Tills.push_back(std::make_unique<Child>([&, T](int Out) {
          shop::EngineShop Engine(Root + "/config", Root + "/company", false, "Survivor");
          shop::SplitMix64 Random(Seed * 104729 + static_cast<uint64_t>(Round * 16 + T));
          while (!std::filesystem::exists(StopFile))
            WriteText(Out, std::to_string(Engine.RunSale(shop::MakeSale(Random, kItems,
                                                                         static_cast<int32_t>(Random.Below(365))))) +
                               "\n");
          return 0;
        }));
    };
    // Each ends after the sale in hand; a till that failed is a failure.
    auto StopSurvivors = [&] {
      std::ofstream(StopFile).put('x');
      for (auto& Till : Tills) {
        Highest = std::max(Highest, HighestIn(Till->ReadAll()));
        if (Till->Wait() != 0) throw std::runtime_error("a surviving till failed");
      }
      Tills.clear();
      std::filesystem::remove(StopFile);
    };
    StartSurvivors();
    const auto Start = std::chrono::steady_clock::now();
    for (int K = 1; K <= Kills; ++K) {
      Child Writer([&](int Out) {
        shop::EngineShop Engine(Root + "/config", Root + "/company", false, "Till");
        WriteText(Out, "open\n");
        shop::SplitMix64 Random(Seed * 7919 + static_cast<uint64_t>(K));
        for (;;) {
          const int32_t Bill =
              Engine.RunSale(shop::MakeSale(Random, kItems, static_cast<int32_t>(Random.Below(365))));
          WriteText(Out, std::to_string(Bill) + "\n");
        }
        return 0;
      });
      // One kill in four lands while the writer opens the folder (and
      // recovers the journal its predecessor left); the others once it is
      // selling, at a random moment of its sales. The moments are drawn
      // within the time an open and a sale have taken so far: a longer
      // wait would only let the writer sell on, unkilled.
      if (Delays.Below(4) == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(Delays.Below(Timing.OpenMicros())));
      } else {
        // Open, and up to two sales reported: the kill then comes at a
        // random moment of the next sale or the one after.
        const auto Forked = std::chrono::steady_clock::now();
        Writer.WaitForLines(1);
        const auto Opened = std::chrono::steady_clock::now();
        Timing.Open(Opened - Forked);
        if (const int Sales = static_cast<int>(Delays.Below(3))) {
          Writer.WaitForLines(1 + Sales);
          Timing.Sales(std::chrono::steady_clock::now() - Opened, Sales);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(Delays.Below(2 * Timing.SaleMicros())));
      }
      Writer.Kill();
      Highest = std::max(Highest, HighestIn(Writer.ReadAll()));
      if (K % 5 == 0 || K == Kills) {
        StopSurvivors();
        const std::string Verdict = CheckCompany(Root, Highest);
        if (!Verdict.empty()) {
          std::printf("after kill %d (highest reported bill %lld): %s\n", K, static_cast<long long>(Highest),
                      Verdict.c_str());
          Status = 1;
          break;
        }
        // A long run by hand says how far it got: each check was clean.
        if (K % 100 == 0 && K < Kills) {
          std::printf("%d kills checked, %.1f s\n", K,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
          std::fflush(stdout);
        }
        if (K < Kills) StartSurvivors();
      }
    }
    std::printf("%d kills, highest reported bill %lld, %.1f s (an open %.0f ms, a sale %.0f ms)\n", Kills,
                static_cast<long long>(Highest),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count(),
                static_cast<double>(Timing.OpenMicros()) / 1000, static_cast<double>(Timing.SaleMicros()) / 1000);
  } catch (const std::exception& E) {
    std::printf("error: %s\n", E.what());
    Status = 1;
  }
  if (Status == 0) std::filesystem::remove_all(Root);
  else std::printf("the company is kept in %s\n", Root.c_str());
  return Status;
}
