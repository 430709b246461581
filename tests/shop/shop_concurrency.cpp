// Several processes make sales on one company at once: every bill number
// is given exactly once, every sale is whole and stock matches the lines.
//
//   shop_concurrency [--processes N] [--sales N] [--seed S]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "tests/shop/shop_processes.h"

using namespace shop_test;

int main(int argc, char** argv) {
  const int Processes = ArgOr(argc, argv, "--processes", 4);
  const int Sales = ArgOr(argc, argv, "--sales", 500);
  const uint64_t Seed = static_cast<uint64_t>(ArgOr(argc, argv, "--seed", 4242));
  constexpr int32_t kItems = 200;
  std::printf("concurrency: %d processes x %d sales, seed %llu\n", Processes, Sales,
              static_cast<unsigned long long>(Seed));
  std::fflush(stdout);
  const std::string Root = NewFolder("shop_concurrency");
  int Status = 0;
  try {
    MakeCompany(Root, kItems, Seed);
    const auto Start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<Child>> Tills;
    for (int P = 0; P < Processes; ++P)
      Tills.push_back(std::make_unique<Child>([&, P](int Out) {
        shop::EngineShop Engine(Root + "/config", Root + "/company", false, "Till");
        shop::SplitMix64 Random(Seed * 31 + static_cast<uint64_t>(P));
        for (int I = 0; I < Sales; ++I)
          WriteText(Out, std::to_string(Engine.RunSale(
                             shop::MakeSale(Random, kItems, static_cast<int32_t>(Random.Below(365))))) +
                             "\n");
        return 0;
      }));
    std::multiset<int64_t> Bills;
    for (auto& Till : Tills) {
      const std::string Reported = Till->ReadAll();
      if (Till->Wait() != 0) throw std::runtime_error("a till failed");
      for (size_t At = 0; At < Reported.size();) {
        const size_t End = Reported.find('\n', At);
        Bills.insert(std::stoll(Reported.substr(At, End - At)));
        At = End + 1;
      }
    }
    const int64_t Total = static_cast<int64_t>(Processes) * Sales;
    std::set<int64_t> Distinct(Bills.begin(), Bills.end());
    if (static_cast<int64_t>(Bills.size()) != Total || static_cast<int64_t>(Distinct.size()) != Total ||
        *Distinct.begin() != 1 || *Distinct.rbegin() != Total)
      throw std::runtime_error("bill numbers are not 1 to " + std::to_string(Total) + " once each");
    const std::string Verdict = CheckCompany(Root, Total, Total);
    if (!Verdict.empty()) throw std::runtime_error(Verdict);
    std::printf("%lld sales in %.1f s\n", static_cast<long long>(Total),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
  } catch (const std::exception& E) {
    std::printf("error: %s\n", E.what());
    Status = 1;
  }
  if (Status == 0) std::filesystem::remove_all(Root);
  else std::printf("the company is kept in %s\n", Root.c_str());
  return Status;
}
