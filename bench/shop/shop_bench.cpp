// The shop's workload on the engine and on SQLite in one run: load, durable
// sales (over 4 tables, and as posted over 7), look-ups, a bulk load of sale
// lines, a date-range report, a full sum (a new query each run) and opening
// the company, with and without the log-in. Prints each engine's time and
// the ratio engine / SQLite, then both engines' check values, which must be
// equal.
//
//   shop_bench [--scale F] [--seed N] [--sales-only] [--rows-only] [--lookups-only]
//              [--sum-only] [--open-only] [--profile report|sum|open|sale [--repeat N]]
//              [--index-cache BYTES]
//     --scale 0.01 checks values only; --sales-only stops after the sales,
//     for tracing and profiling the commit path alone; --rows-only runs the
//     load and the growing of sale lines alone, for the insert path;
//     --index-cache sets the engine's least index cache per table (0: each
//     table's own size), to measure what it saves and costs;
//     --lookups-only runs the load and the look-ups alone, for the prepared
//     query's path; --sum-only runs the load, the growing of sale lines and
//     the full sum alone (five rounds of best of 3), for the aggregate walk;
//     --open-only runs the load and the open measure alone (checking the
//     count only), for the open's path; --profile runs the engine's report
//     or full sum (after the load and the growing of sale lines) or its open
//     of the company N times (default 50) and stops; --profile sale runs the
//     engine's durable 7-table sale N times after the load. With
//     QVS_PERF_CTL naming a perf control fifo (perf record -D -1
//     --control fifo:PATH), only those runs are recorded (without
//     --profile: the engine's report runs).
//
// The rows of the load, the growing of sale lines and the means of the
// sales and the look-ups end with the ratio of process CPU times as well
// (for the sales and the look-ups, the CPU times of all of them; a sale's
// includes the sync threads'): on a loaded machine the wall clock also
// counts the time spent waiting for a core, and a sale's the time spent
// waiting for a disk others use.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/shop/shop_work.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

using namespace shop;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration D) { return std::chrono::duration<double>(D).count(); }

double CpuSeconds() {
  timespec T{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

// The CPU seconds of the last two timed pieces of work: Row prints their ratio.
double LastCpu = 0, EarlierCpu = 0;

double Time(const std::function<void()>& Work) {
  const auto Start = Clock::now();
  const double CpuStart = CpuSeconds();
  Work();
  EarlierCpu = LastCpu;
  LastCpu = CpuSeconds() - CpuStart;
  return Seconds(Clock::now() - Start);
}

// The least of Runs wall times; as one timed piece of work for Row's CPU
// times, with the least of their CPU times.
double Best(int Runs, const std::function<void()>& Work) {
  const double Before = LastCpu;
  double Least = 1e300, LeastCpu = 1e300;
  for (int I = 0; I < Runs; ++I) {
    Least = std::min(Least, Time(Work));
    LeastCpu = std::min(LeastCpu, LastCpu);
  }
  EarlierCpu = Before;
  LastCpu = LeastCpu;
  return Least;
}

struct Spread {
  double Mean = 0, P50 = 0, P99 = 0;
};

Spread SpreadOf(std::vector<double> Times) {
  Spread S;
  if (Times.empty()) return S;
  std::sort(Times.begin(), Times.end());
  for (double T : Times) S.Mean += T;
  S.Mean /= static_cast<double>(Times.size());
  S.P50 = Times[Times.size() / 2];
  S.P99 = Times[std::min(Times.size() - 1, Times.size() * 99 / 100)];
  return S;
}

void Row(const char* Measure, double Ours, double Theirs) {
  std::printf("%-34s %12.3f ms %12.3f ms %8.2f\n", Measure, Ours * 1e3, Theirs * 1e3,
              Theirs > 0 ? Ours / Theirs : 0.0);
}

// A row of two single timed runs, ours first: with the CPU times and ratio.
void TimedRow(const char* Measure, double Ours, double Theirs) {
  const double OurCpu = EarlierCpu, TheirCpu = LastCpu;
  std::printf("%-34s %12.3f ms %12.3f ms %8.2f   cpu %9.1f / %9.1f ms %6.2f\n", Measure, Ours * 1e3, Theirs * 1e3,
              Theirs > 0 ? Ours / Theirs : 0.0, OurCpu * 1e3, TheirCpu * 1e3, TheirCpu > 0 ? OurCpu / TheirCpu : 0.0);
}

std::string Folder() {
  const char* Base = std::getenv("QVS_TEST_TMP");
  std::filesystem::path Root = Base && *Base ? Base : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(Root);
  std::string Pattern = (Root / "shop_bench.XXXXXX").string();
  if (!::mkdtemp(Pattern.data())) throw std::runtime_error("mkdtemp");
  return Pattern;
}

// Starts or stops a perf recording through its control fifo, if one is named.
void PerfControl(const char* Command) {
  const char* Fifo = std::getenv("QVS_PERF_CTL");
  if (Fifo == nullptr || *Fifo == 0) return;
  std::ofstream Out(Fifo);
  Out << Command << "\n";
}

// The engine's side of one measure run again and again, for a profiler.
// Work may name a part of its time not to count (the open's log-in).
void Profile(int Repeat, const std::function<void(double& Excluded)>& Work) {
  PerfControl("enable");
  std::vector<double> Wall, Cpu;
  for (int I = 0; I < Repeat; ++I) {
    double Excluded = 0;
    Wall.push_back(Time([&] { Work(Excluded); }) - Excluded);
    Cpu.push_back(LastCpu);
  }
  PerfControl("disable");
  std::sort(Wall.begin(), Wall.end());
  std::sort(Cpu.begin(), Cpu.end());
  std::printf("%d runs: wall best %.3f ms, median %.3f ms; cpu best %.3f ms, median %.3f ms\n", Repeat, Wall[0] * 1e3,
              Wall[Wall.size() / 2] * 1e3, Cpu[0] * 1e3, Cpu[Cpu.size() / 2] * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  double Scale = 1.0;
  uint64_t Seed = 20261214;
  bool SalesOnly = false, RowsOnly = false, LookupsOnly = false, OpenOnly = false, SumOnly = false;
  std::string ProfileOf;
  int Repeat = 50;
  int32_t IndexCache = -1;
  for (int I = 1; I < argc; ++I) {
    if (!std::strcmp(argv[I], "--sales-only"))
      SalesOnly = true;
    else if (!std::strcmp(argv[I], "--rows-only"))
      RowsOnly = true;
    else if (!std::strcmp(argv[I], "--lookups-only"))
      LookupsOnly = true;
    else if (!std::strcmp(argv[I], "--open-only"))
      OpenOnly = true;
    else if (!std::strcmp(argv[I], "--sum-only"))
      SumOnly = true;
    else if (I + 1 >= argc)
      break;
    else if (!std::strcmp(argv[I], "--scale"))
      Scale = std::atof(argv[++I]);
    else if (!std::strcmp(argv[I], "--seed"))
      Seed = std::strtoull(argv[++I], nullptr, 10);
    else if (!std::strcmp(argv[I], "--profile"))
      ProfileOf = argv[++I];
    else if (!std::strcmp(argv[I], "--repeat"))
      Repeat = std::max(1, std::atoi(argv[++I]));
    else if (!std::strcmp(argv[I], "--index-cache"))
      IndexCache = std::max(0, std::atoi(argv[++I]));
  }
  const Sizes N = ScaledSizes(Scale);
  const std::string Root = Folder();
  // Removed once both engines have closed their files, however main ends.
  struct RemoveAtEnd {
    std::string Path;
    ~RemoveAtEnd() {
      std::error_code Ignored;
      std::filesystem::remove_all(Path, Ignored);
    }
  } Remove{Root};
  std::printf("shop benchmark: scale %g, seed %llu, %d items, %d sales, %d look-ups, %d sale lines\n", Scale,
              static_cast<unsigned long long>(Seed), N.Items, N.Sales, N.Lookups, N.Lines);
  std::printf("%-34s %15s %15s %8s\n", "measure", "engine", "SQLite", "ratio");
  int Status = 0;
  try {
    CheckValues Ours, Theirs;
    // The workload before the open; true: the run ends with it.
    const bool Ended = [&] {
      EngineShop Engine(Root + "/config", Root + "/company", true, EngineShopOptions{"Shop", false, IndexCache});
      SqliteShop Lite(Root + "/shop.sqlite");

      {
        const double Ours = Time([&] { Engine.LoadItems(N.Items, Seed); });
        TimedRow("load items (one transaction)", Ours, Time([&] { Lite.LoadItems(N.Items, Seed); }));
      }
      if (ProfileOf == "report" || ProfileOf == "sum") {
        Engine.GrowLines(N.Lines, Seed + 3, N.Items);
        if (ProfileOf == "sum")
          Profile(Repeat, [&](double&) { Engine.FullSum(); });
        else
          Profile(Repeat, [&](double&) { Engine.Report(); });
        return true;
      }
      if (SumOnly) {
        Engine.GrowLines(N.Lines, Seed + 3, N.Items);
        Lite.GrowLines(N.Lines, Seed + 3, N.Items);
        // Rounds of each engine's best of 3 in turn: on a loaded machine the
        // median of the rounds' ratios is the figure to read.
        // The ratio of the CPU times (each the least of its 3) is printed as
        // well: it leaves out the time spent waiting for a core.
        std::vector<double> Ratios, CpuRatios;
        for (int Round = 0; Round < 5; ++Round) {
          const double OurTime = Best(3, [&] { Ours.FullSum = Engine.FullSum(); });
          const double OurCpu = LastCpu;
          const double TheirTime = Best(3, [&] { Theirs.FullSum = Lite.FullSum(); });
          const double TheirCpu = LastCpu;
          Row("full sum (best of 3)", OurTime, TheirTime);
          Ratios.push_back(OurTime / TheirTime);
          CpuRatios.push_back(TheirCpu > 0 ? OurCpu / TheirCpu : 0.0);
        }
        std::sort(Ratios.begin(), Ratios.end());
        std::sort(CpuRatios.begin(), CpuRatios.end());
        std::printf("full sum ratio: min %.2f, median %.2f, max %.2f\n", Ratios.front(), Ratios[Ratios.size() / 2],
                    Ratios.back());
        std::printf("full sum cpu ratio: min %.2f, median %.2f, max %.2f\n", CpuRatios.front(),
                    CpuRatios[CpuRatios.size() / 2], CpuRatios.back());
        if (Ours.FullSum != Theirs.FullSum) throw std::runtime_error("the engines' full sums differ");
        return true;
      }
      if (ProfileOf == "sale") {
        SplitMix64 SaleRandom(Seed + 4);
        Profile(Repeat, [&](double&) {
          const Sale S = MakeSale(SaleRandom, N.Items, static_cast<int32_t>(SaleRandom.Below(365)));
          Engine.RunSale(S, true);
        });
        return true;
      }
      if (RowsOnly) {
        const double Ours = Time([&] { Engine.GrowLines(N.Lines, Seed + 3, N.Items); });
        TimedRow("grow sale lines (one transaction)", Ours, Time([&] { Lite.GrowLines(N.Lines, Seed + 3, N.Items); }));
        return true;
      }
      if (OpenOnly) return false;

      // The bare sale (header, lines, stock, number: 4 tables), then the
      // sale as the shop posts it (with the stock journal, the open bill and
      // the ledger: 7 tables), each engine's sale right after the other's.
      for (const bool Posted : {false, true}) {
        if (LookupsOnly) break;
        std::vector<double> OurSales, TheirSales;
        // The process CPU time of all sales of each engine (the sync
        // helpers' threads included), for the mean row.
        double OurCpu = 0, TheirCpu = 0;
        SplitMix64 SaleRandom(Seed + (Posted ? 4 : 1));
        for (int32_t I = 0; I < N.Sales; ++I) {
          const Sale S = MakeSale(SaleRandom, N.Items, static_cast<int32_t>(SaleRandom.Below(365)));
          OurSales.push_back(Time([&] { Engine.RunSale(S, Posted); }));
          OurCpu += LastCpu;
          TheirSales.push_back(Time([&] { Lite.RunSale(S, Posted); }));
          TheirCpu += LastCpu;
        }
        const Spread OurSale = SpreadOf(OurSales), TheirSale = SpreadOf(TheirSales);
        Row(Posted ? "sale p50 (durable, 7 tables)" : "sale p50 (durable, 4 tables)", OurSale.P50, TheirSale.P50);
        Row(Posted ? "sale p99 (durable, 7 tables)" : "sale p99 (durable, 4 tables)", OurSale.P99, TheirSale.P99);
        EarlierCpu = OurCpu / N.Sales, LastCpu = TheirCpu / N.Sales;
        TimedRow(Posted ? "sale mean (durable, 7 tables)" : "sale mean (durable, 4 tables)", OurSale.Mean,
                 TheirSale.Mean);
      }
      if (SalesOnly) return true;

      std::vector<int32_t> Keys;
      SplitMix64 KeyRandom(Seed + 2);
      for (int32_t I = 0; I < N.Lookups; ++I) Keys.push_back(1 + static_cast<int32_t>(KeyRandom.Below(N.Items)));
      std::vector<double> ByKey, ByQuery, Lite1;
      int64_t SumKey = 0, SumQuery = 0;
      // The CPU seconds of all look-ups of each kind, for the mean rows.
      double KeyCpu = 0, QueryCpu = 0, LiteCpu = 0;
      for (int32_t K : Keys) {
        ByKey.push_back(Time([&] { SumKey += Engine.LookupByKey(K); }));
        KeyCpu += LastCpu;
        ByQuery.push_back(Time([&] { SumQuery += Engine.LookupByQuery(K); }));
        QueryCpu += LastCpu;
        Lite1.push_back(Time([&] { Theirs.LookupSum += Lite.LookupByKey(K); }));
        LiteCpu += LastCpu;
      }
      if (SumKey != SumQuery) throw std::runtime_error("the table and the query read different items");
      Ours.LookupSum = SumKey;
      const Spread K = SpreadOf(ByKey), Q = SpreadOf(ByQuery), L = SpreadOf(Lite1);
      EarlierCpu = KeyCpu, LastCpu = LiteCpu;
      TimedRow("look-up by key (table) mean", K.Mean, L.Mean);
      Row("look-up by key (table) p99", K.P99, L.P99);
      EarlierCpu = QueryCpu, LastCpu = LiteCpu;
      TimedRow("look-up by query mean", Q.Mean, L.Mean);
      Row("look-up by query p99", Q.P99, L.P99);
      if (LookupsOnly) return true;

      {
        const double Ours = Time([&] { Engine.GrowLines(N.Lines, Seed + 3, N.Items); });
        TimedRow("grow sale lines (one transaction)", Ours, Time([&] { Lite.GrowLines(N.Lines, Seed + 3, N.Items); }));
      }

      std::pair<int64_t, int64_t> OurReport, TheirReport;
      {
        PerfControl("enable");
        const double Ours = Best(3, [&] { OurReport = Engine.Report(); });
        PerfControl("disable");
        TimedRow("quarter report (best of 3)", Ours, Best(3, [&] { TheirReport = Lite.Report(); }));
      }
      Row("full sum (best of 3)", Best(3, [&] { Ours.FullSum = Engine.FullSum(); }),
          Best(3, [&] { Theirs.FullSum = Lite.FullSum(); }));
      std::tie(Ours.ReportGroups, Ours.ReportSum) = OurReport;
      std::tie(Theirs.ReportGroups, Theirs.ReportSum) = TheirReport;
      const CheckValues A = Engine.Counts(), B = Lite.Counts();
      for (auto [Into, From] : {std::pair{&Ours, &A}, std::pair{&Theirs, &B}}) {
        Into->Items = From->Items, Into->Sales = From->Sales, Into->Lines = From->Lines;
        Into->OnHandTotal = From->OnHandTotal, Into->Moves = From->Moves, Into->OpenBills = From->OpenBills;
        Into->LedgerDebit = From->LedgerDebit;
      }
      return false;
    }();
    if (Ended) return Status;
    // The log-in's password hash is slow on purpose; the open is also
    // measured without it: each open less the hash's own time in that
    // open, which the engine counts, so only the hash is left out.
    auto OpenWithoutHash = [&](int64_t& Count, double& Wall, double& Cpu) {
      double WallBefore = 0, CpuBefore = 0, WallAfter = 0, CpuAfter = 0;
      EngineShop::LoginHashSeconds(WallBefore, CpuBefore);
      Wall = Time([&] { Count = EngineShop::OpenAndCount(Root + "/config", Root + "/company"); });
      Cpu = LastCpu;
      EngineShop::LoginHashSeconds(WallAfter, CpuAfter);
      return std::pair{WallAfter - WallBefore, CpuAfter - CpuBefore};
    };
    if (ProfileOf == "open") {
      // The wall times are without the log-in's hash, the CPU times with it.
      Profile(Repeat, [&](double& Login) {
        double WallBefore = 0, CpuBefore = 0, WallAfter = 0, CpuAfter = 0;
        EngineShop::LoginHashSeconds(WallBefore, CpuBefore);
        EngineShop::OpenAndCount(Root + "/config", Root + "/company");
        EngineShop::LoginHashSeconds(WallAfter, CpuAfter);
        Login = WallAfter - WallBefore;
      });
      return Status;
    }
    int64_t OurCount = 0, TheirCount = 0;
    double OurBest = 1e300, OurCpu = 1e300, OurWithoutLogin = 1e300, OurCpuWithoutLogin = 1e300;
    // An open takes about a millisecond: a burst of other work on the
    // machine can cover a few in a row, so each engine keeps its best of many.
    constexpr int kOpenRuns = 25;
    for (int I = 0; I < kOpenRuns; ++I) {
      double Wall = 0, Cpu = 0;
      const auto [HashWall, HashCpu] = OpenWithoutHash(OurCount, Wall, Cpu);
      OurBest = std::min(OurBest, Wall);
      OurCpu = std::min(OurCpu, Cpu);
      OurWithoutLogin = std::min(OurWithoutLogin, Wall - HashWall);
      OurCpuWithoutLogin = std::min(OurCpuWithoutLogin, Cpu - HashCpu);
    }
    const double TheirOpen = Best(kOpenRuns, [&] { TheirCount = SqliteShop::OpenAndCount(Root + "/shop.sqlite"); });
    EarlierCpu = OurCpu;
    TimedRow("open company and count (best of 25)", OurBest, TheirOpen);
    EarlierCpu = OurCpuWithoutLogin;
    TimedRow("  the same without the log-in", OurWithoutLogin, TheirOpen);
    std::printf("engine: %s, count %lld\n", Describe(Ours).c_str(), static_cast<long long>(OurCount));
    std::printf("SQLite: %s, count %lld\n", Describe(Theirs).c_str(), static_cast<long long>(TheirCount));
    if ((!OpenOnly && !(Ours == Theirs)) || OurCount != TheirCount) {
      std::printf("the check values differ\n");
      Status = 1;
    }
  } catch (const Exception& E) {
    std::printf("error: %s\n", ToUtf8(E.Message()).c_str());
    Status = 1;
  } catch (const std::exception& E) {
    std::printf("error: %s\n", E.what());
    Status = 1;
  }
  return Status;
}
