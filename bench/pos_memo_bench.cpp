// The till's memo at shop size: saving a 10-line memo with one cash tender
// and ledger posting on, dated in the first of twelve periods (so every
// balance walk runs through the whole year), on a company of 100,000 stock
// items; the shop's durable 10-line sale measured in the same run; SQLite
// making the same row writes in one transaction each (pos_bench_support.h);
// and adding the n-th line of a memo (n = 10, 50, 200), where the totals
// walk every line after each one.
//
// Both sides must end with the same quantities, balances and rows; a
// difference fails the program (CI runs it at --scale 0.01 for that alone,
// never for the times).

#include <cstring>

#include "bench/pos_bench_support.h"
#include "bench/shop/shop_work.h"

using namespace pos_bench;

int main(int argc, char** argv) {
  double Scale = 1.0;
  uint64_t Seed = 20261215;
  for (int I = 1; I + 1 < argc; I += 2) {
    if (!std::strcmp(argv[I], "--scale")) Scale = std::atof(argv[I + 1]);
    else if (!std::strcmp(argv[I], "--seed")) Seed = std::strtoull(argv[I + 1], nullptr, 10);
  }
  const int Items = std::max(400, static_cast<int>(100000 * Scale));
  const int Memos = std::max(10, static_cast<int>(2000 * Scale));
  // Below a tenth of the sizes the run is a check of the values: fewer
  // memos before the copy and the 10th line only.
  const bool Small = Scale < 0.1;
  std::printf("memo benchmark: scale %g, seed %llu, %d items, %d memos of 10 lines\n", Scale,
              static_cast<unsigned long long>(Seed), Items, Memos);
  int Status = 0;
  try {
    const std::string Root = Folder("pos_memo_bench");
    // A message during the run is a failure, never a window waiting.
    TExpectedAnswers None({});
    TMessageServiceScope Scope(None);
    // The shop's durable 10-line sale, on a shop of as many items; first,
    // since the shop's engine must be gone before the company's starts.
    std::vector<double> ShopSales, LiteShopSales;
    {
      shop::EngineShop Shop(Root + "/shop-config", Root + "/shop", true);
      shop::SqliteShop LiteShop(Root + "/shop.sqlite");
      Shop.LoadItems(Items, Seed);
      LiteShop.LoadItems(Items, Seed);
      shop::SplitMix64 SaleRandom(Seed + 1);
      for (int I = 0; I < Memos; ++I) {
        const shop::Sale S = shop::MakeSale(SaleRandom, Items, static_cast<int32_t>(SaleRandom.Below(365)));
        ShopSales.push_back(Time([&] { Shop.RunSale(S); }));
        LiteShopSales.push_back(Time([&] { LiteShop.RunSale(S); }));
      }
    }
    {
      Company Ours(Items);
      std::mt19937_64 R(Seed);
      // A few memos first, so that every account the memos post to has its
      // balance rows; then both sides start from the same state.
      for (int I = 0; I < (Small ? 5 : 20); ++I) {
        Ours.Ring(MakeMemo(R, Items, 10));
        Ours.Save();
      }
      TSaveYardstick Yardstick(Ours, Root + "/memo.sqlite");

      std::vector<double> Saves;
      std::vector<std::string> Numbers;
      for (int I = 0; I < Memos; ++I) {
        Ours.Ring(MakeMemo(R, Items, 10));
        Saves.push_back(Time([&] { Ours.Save(); }));
        Numbers.push_back(Ours.Pos->taCm.FieldByName("BillNo")->AsString().toStdString());
      }
      const std::vector<double> LiteSaves = Yardstick.Replay(Numbers);

      std::printf("%-40s %15s %15s %8s\n", "measure", "ours", "SQLite", "ratio");
      const Spread Save = SpreadOf(Saves), LiteSave = SpreadOf(LiteSaves);
      const Spread Shop = SpreadOf(ShopSales), LiteShop = SpreadOf(LiteShopSales);
      Row("memo save p50 (10 lines, cash, posted)", Save.P50, LiteSave.P50);
      Row("memo save p99", Save.P99, LiteSave.P99);
      Row("memo save mean", Save.Total / Memos, LiteSave.Total / Memos);
      Row("shop 10-line sale p50 (durable)", Shop.P50, LiteShop.P50);
      Row("shop 10-line sale p99", Shop.P99, LiteShop.P99);
      std::printf("memo save p50 / shop sale p50 (ours): %.2f\n", Shop.P50 > 0 ? Save.P50 / Shop.P50 : 0.0);
      std::printf("rows per memo: %zu journal, %zu stock\n", Yardstick.RowsPerMemo("Jnl"),
                  Yardstick.RowsPerMemo("StockJnl"));
      for (const std::string& Sql : Yardstick.Differences()) {
        std::printf("the two sides differ on: %s\n", Sql.c_str());
        Status = 1;
      }

      // Adding the n-th line; the line is taken out again outside the
      // timing, so every run adds the same n-th line.
      for (int N : {10, 50, 200}) {
        if (Small && N > 10) break;
        std::mt19937_64 LR(Seed + static_cast<uint64_t>(N));
        const MemoLines M = MakeMemo(LR, Items, N);
        TdmPOS& P = *Ours.Pos;
        P.taCm.Append();
        for (int I = 0; I + 1 < N; ++I) Ours.Scan(M.Lines[static_cast<size_t>(I)].first, 1);
        std::vector<double> Adds;
        const int Runs = Small ? 5 : 50;
        for (int Run = 0; Run < Runs; ++Run) {
          Adds.push_back(Time([&] { Ours.Scan(M.Lines.back().first, 1); }));
          if (P.taCMItem.RecordCount() != N || P.FItemNo != N + 1)
            throw std::runtime_error("the n-th line was not added");
          P.taCMItem.Last();
          P.taCMItem.Delete();
        }
        P.taCm.Cancel();
        const Spread A = SpreadOf(Adds);
        char Label[64];
        std::snprintf(Label, sizeof Label, "add line %d p50", N);
        Row(Label, A.P50, 0);
        std::snprintf(Label, sizeof Label, "add line %d p99", N);
        Row(Label, A.P99, 0);
      }
    }
    std::filesystem::remove_all(Root);
  } catch (const std::exception& E) {
    std::printf("failed: %s\n", E.what());
    Status = 1;
  }
  return Status;
}
