// Writers making sales are killed at random moments; every few kills a
// fresh process opens the company and checks that every reported sale is
// whole, no sale is partial, stock matches the lines, the bill counter
// matches the highest bill and VERIFY finds nothing.
//
//   shop_crash_loop [--kills N] [--seed S]

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/shop/shop_processes.h"

using namespace shop_test;

int main(int argc, char** argv) {
  const int Kills = ArgOr(argc, argv, "--kills", 50);
  const uint64_t Seed = static_cast<uint64_t>(ArgOr(argc, argv, "--seed", static_cast<int>(::time(nullptr) % 100000)));
  constexpr int32_t kItems = 200;
  std::printf("crash loop: %d kills, seed %llu\n", Kills, static_cast<unsigned long long>(Seed));
  std::fflush(stdout);
  const std::string Root = NewFolder("shop_crash");
  int Status = 0;
  try {
    MakeCompany(Root, kItems, Seed);
    shop::SplitMix64 Delays(Seed);
    int64_t Highest = 0;
    const auto Start = std::chrono::steady_clock::now();
    for (int K = 1; K <= Kills; ++K) {
      Child Writer([&](int Out) {
        shop::EngineShop Engine(Root + "/config", Root + "/company", false, "Till");
        shop::SplitMix64 Random(Seed * 7919 + static_cast<uint64_t>(K));
        for (;;) {
          const int32_t Bill =
              Engine.RunSale(shop::MakeSale(Random, kItems, static_cast<int32_t>(Random.Below(365))));
          WriteText(Out, std::to_string(Bill) + "\n");
        }
        return 0;
      });
      // The open alone takes a good part of the range, so kills also land
      // while a writer recovers the journal its predecessor left.
      std::this_thread::sleep_for(std::chrono::microseconds(Delays.Below(800000)));
      Writer.Kill();
      const std::string Reported = Writer.ReadAll();
      for (size_t At = 0; At < Reported.size();) {
        const size_t End = Reported.find('\n', At);
        if (End == std::string::npos) break;
        Highest = std::max<int64_t>(Highest, std::stoll(Reported.substr(At, End - At)));
        At = End + 1;
      }
      if (K % 5 == 0 || K == Kills) {
        const std::string Verdict = CheckCompany(Root, Highest);
        if (!Verdict.empty()) {
          std::printf("after kill %d (highest reported bill %lld): %s\n", K, static_cast<long long>(Highest),
                      Verdict.c_str());
          Status = 1;
          break;
        }
      }
    }
    std::printf("%d kills, highest reported bill %lld, %.1f s\n", Kills, static_cast<long long>(Highest),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
  } catch (const std::exception& E) {
    std::printf("error: %s\n", E.what());
    Status = 1;
  }
  if (Status == 0) std::filesystem::remove_all(Root);
  else std::printf("the company is kept in %s\n", Root.c_str());
  return Status;
}
