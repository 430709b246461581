// The table manager's row road beside SQLite on the same schema in the same
// run: 100,000 rows with a primary key and a second index in one batch
// update; 100,000 lookups by key; a full scan summing a DECIMAL; and the
// durable sale (a header, ten lines and ten stock updates over three tables
// in one flushed transaction) with its p50 and p99, against SQLite's
// rollback journal with synchronous FULL. Ratios ours / SQLite's are printed
// at the end.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/table_manager_test_util.h"

using namespace table_test;

namespace {

// Runs matching pairs of benchmarks, one on the table manager and one on SQLite, over identical
// generated rows. TVodRun bundles a temporary folder, the catalog and a database for one engine
// run, and FillVod and FillSqlite load the same data on each side. The lookup and scan benchmarks
// load once outside the timed loop and check their hits or sum afterwards. Bulk times reach main
// through TRatioReporter, while the sale benchmarks time each sale themselves and leave their
// percentiles in a shared map.
constexpr int32_t kRows = 100000;
// Sales per iteration; with the single iteration registered below, this is also the number of
// samples behind each percentile.
constexpr int32_t kSales = 200;

// The shop with one more table: Sale (Id INTEGER primary key, Name
// VARCHAR(20) indexed, Amount DECIMAL).
class TBenchShop : public ShopCatalog {
 public:
  TBenchShop() {
    auto T = NewTable(u"Sale");
    TVODColumn* Id = AddColumn(*T, u"Id", 6);
    TVODColumn* Name = AddColumn(*T, u"Name", 1, 20);
    AddColumn(*T, u"Amount", 9);
    KeyWithIndex(*T, u"SaleKey", kPrimaryKey, {Id});
    AddIndex(*T, u"ByName", 0, {Name});
    Finish(*T, 4);
    // The buffer sizes are set while the table is still held here, before ownership moves to the
    // schema.
    T->SetMaxIndexBufferSize(8 * 1024 * 1024);
    // The rows get the memory SQLite's default page cache has (2 MB).
    T->SetMaxRowBufferSize(2 * 1024 * 1024);
    Sale = AddToSchema(std::move(T));
  }
  // Points to the table the schema owns; valid as long as this catalog lives.
  TVODBaseTable* Sale = nullptr;
};

// Member order matters: destruction runs backwards, so the database goes first, then the catalog
// it uses, then the folder with its files.
struct TVodRun {
  qvs_test::TempFolder Tmp;
  TBenchShop Shop;
  std::unique_ptr<FakeDatabase> Db;
  TVodRun() {
    Db = std::make_unique<FakeDatabase>(Shop.ShopConfig(), U(Tmp.path()));
    // The fault seam's copies of overwritten bytes are test machinery,
    // not the engine's work.
    Db->Files.SetRecordUndo(false);
    InstallShopExpressions(Db->Evaluate);
  }
  TVODTableManager& Sales() { return Db->Open(*Shop.Sale); }
};

// Inserts inside one batch update and flushes after every GetBatchSize rows. A last stretch
// shorter than a batch is left to EndBatchUpdate. Rows are numbered from 1, so the first flush
// comes after a full batch.
void FillVod(TVODTableManager& M) {
  M.BeginBatchUpdate();
  RowBuffer Row(M);
  for (int32_t i = 1; i <= kRows; ++i) {
    Row.Values->Clear();
    Row[u"Id"].SetAsInteger(i);
    // Only 5,000 different names occur, each on 20 rows: rows 1 and 5001 are both N1. The second
    // index is therefore loaded with duplicates, as byname is in FillSqlite.
    Row[u"Name"].SetAsString(u"N" + IntToText(i % 5000));
    Row[u"Amount"].SetAsCurrency(Currency::FromRaw(static_cast<int64_t>(i % 1000) * 10000));
    // Takes the row number, version and update counter of the insert, which are not needed here.
    StoredRow S;
    M.Insert(*Row.Values, S.Number, S.Version, S.UpdateCounter);
    if (i % M.GetBatchSize() == 0) M.FlushBatchUpdate();
  }
  M.EndBatchUpdate();
}

int64_t ExpectedSum() {
  // 100,000 rows are 100 full cycles of 0 to 999, each adding 499,500, so the result is 49,950,000
  // or 499,500,000,000 in ten-thousandths.
  int64_t Sum = 0;
  for (int32_t i = 1; i <= kRows; ++i) Sum += static_cast<int64_t>(i % 1000) * 10000;
  return Sum;
}

void BM_VodBatchInsert(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    // Held by pointer so that the reset below can tear down the database and its folder while the
    // clock is paused.
    auto Run = std::make_unique<TVodRun>();
    TVODTableManager& M = Run->Sales();
    State.ResumeTiming();
    FillVod(M);
    State.PauseTiming();
    if (M.GetRowCount() != kRows) State.SkipWithError("rows missing");
    Run.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * kRows);
}

void BM_VodLookup(benchmark::State& State) {
  TVodRun Run;
  TVODTableManager& M = Run.Sales();
  FillVod(M);
  RowBuffer Key(M);
  auto Found = M.CreateNewRow();
  // The index position is looked up once, outside the timed loop.
  const int32_t Ix = Run.Shop.Sale->Indexes().FindByName(u"SaleKey", true)->Position();
  int32_t Hits = 0;
  for (auto _ : State) {
    Hits = 0;
    for (int32_t i = 1; i <= kRows; ++i) {
      // 7919 shares no factor with 100,000, so each key from 1 to 100,000 comes up exactly once,
      // in scattered order: i = 1 gives 7920, i = 2 gives 15839, i = 13 gives 2948. That is why
      // Hits must equal kRows. A row count that is a multiple of 7919 would break this, and the
      // 64-bit product matters beyond about 271,000 rows.
      Key[u"Id"].SetAsInteger(static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % kRows + 1));
      if (M.SearchIndexRow(*Found, *Key.Values, true, Ix)) ++Hits;
    }
  }
  if (Hits != kRows) State.SkipWithError("keys missing");
  State.SetItemsProcessed(State.iterations() * kRows);
}

// Walks the physical row numbers, which start at 1, and adds up the live rows only. One manager
// serves all passes, so later passes can profit from rows already buffered.
void BM_VodScanSum(benchmark::State& State) {
  TVodRun Run;
  TVODTableManager& M = Run.Sales();
  FillVod(M);
  TVODRowsetRowValues Values(*M.GetRowsetManager(), Run.Shop.Sale->Columns(), false);
  const int32_t Amount = Run.Shop.Sale->Columns().FindByName(u"Amount", true)->Position();
  int64_t Sum = 0;
  for (auto _ : State) {
    Sum = 0;
    M.CheckForChanges(false);
    for (int32_t n = 1; n <= M.GetPhysicalRowCount(); ++n) {
      // Every row taken with GetRow goes back through PutRow, whether it was live or not.
      TVODRowsetRow* Row = M.GetRow(n, kDirectionForward);
      if (Row->Status() == kRowLive) {
        Values.SetRow(Row);
        Sum += Values.Items(Amount)->AsCurrency().Raw();
        // Detaches the reader before the row is handed back, so Values never keeps a pointer to a
        // returned row.
        Values.SetRow(nullptr);
      }
      M.PutRow(Row);
    }
    // The read lock is released once per pass, after the last row has been put back.
    M.UnlockObject(ltRead);
  }
  if (Sum != ExpectedSum()) State.SkipWithError("wrong sum");
  State.SetItemsProcessed(State.iterations() * kRows);
}

// Keyed by the plain benchmark name, without the iteration suffix; the pair is p50, then p99, in
// milliseconds.
std::map<std::string, std::pair<double, double>> Percentiles;

// Sorts the caller's samples in place and picks two of them without interpolation. With 200
// samples p50 is index 100 and p99 is index 198, the second slowest sale. There must be at least
// one sample.
void Record(benchmark::State& State, const char* Name, std::vector<double>& Times) {
  std::sort(Times.begin(), Times.end());
  const double P50 = Times[Times.size() / 2];
  const double P99 = Times[std::min(Times.size() - 1, Times.size() * 99 / 100)];
  State.counters["p50_ms"] = P50;
  State.counters["p99_ms"] = P99;
  Percentiles[Name] = {P50, P99};
}

void BM_VodDurableSale(benchmark::State& State) {
  TVodRun Run;
  StockShop(*Run.Db, Run.Shop);
  std::vector<double> Times;
  // Counts on across iterations, so no sale number is used twice.
  int32_t Sale = 0;
  for (auto _ : State) {
    for (int32_t i = 0; i < kSales; ++i) {
      const auto Start = std::chrono::steady_clock::now();
      Sell(*Run.Db, Run.Shop, ++Sale, true);
      Times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count());
    }
  }
  Record(State, "BM_VodDurableSale", Times);
  State.SetItemsProcessed(State.iterations() * kSales);
}

// ---------------------------------------------------------------- SQLite

sqlite3* OpenSqlite(const std::string& Folder) {
  sqlite3* Db = nullptr;
  sqlite3_open((Folder + "/shop.db").c_str(), &Db);
  // DELETE selects the rollback journal, whose file is removed at each commit, and FULL has SQLite
  // sync to disk at the critical points.
  sqlite3_exec(Db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  return Db;
}

void FillSqlite(sqlite3* Db) {
  // The index exists before the rows arrive, so SQLite maintains it on every insert. The INTEGER
  // PRIMARY KEY is the table's own rowid, so the key needs no separate index.
  sqlite3_exec(Db,
               "CREATE TABLE sale (id INTEGER PRIMARY KEY, name VARCHAR(20), amount DECIMAL(19,4));"
               "CREATE INDEX byname ON sale(name)",
               nullptr, nullptr, nullptr);
  sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* Insert = nullptr;
  sqlite3_prepare_v2(Db, "INSERT INTO sale VALUES (?, ?, ?)", -1, &Insert, nullptr);
  for (int32_t i = 1; i <= kRows; ++i) {
    const std::string Name = "N" + std::to_string(i % 5000);
    sqlite3_bind_int(Insert, 1, i);
    // Name dies at the end of each pass, so SQLite is told to make its own copy.
    sqlite3_bind_text(Insert, 2, Name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(Insert, 3, static_cast<int64_t>(i % 1000) * 10000);
    sqlite3_step(Insert);
    sqlite3_reset(Insert);
  }
  sqlite3_finalize(Insert);
  sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_SqliteBatchInsert(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    auto Folder = std::make_unique<qvs_test::TempFolder>();
    sqlite3* Db = OpenSqlite(Folder->path().string());
    State.ResumeTiming();
    FillSqlite(Db);
    State.PauseTiming();
    // Closed before the folder with its file is removed, and both happen while the clock is
    // paused.
    sqlite3_close(Db);
    Folder.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * kRows);
}

void BM_SqliteLookup(benchmark::State& State) {
  qvs_test::TempFolder Folder;
  sqlite3* Db = OpenSqlite(Folder.path().string());
  FillSqlite(Db);
  sqlite3_stmt* Select = nullptr;
  // Prepared once for all lookups, so parsing the SQL is outside the measured time.
  sqlite3_prepare_v2(Db, "SELECT id, name, amount FROM sale WHERE id = ?", -1, &Select, nullptr);
  int32_t Hits = 0;
  for (auto _ : State) {
    Hits = 0;
    for (int32_t i = 1; i <= kRows; ++i) {
      // The same key sequence as in BM_VodLookup, so both sides search in the same order.
      sqlite3_bind_int(Select, 1, static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % kRows + 1));
      if (sqlite3_step(Select) == SQLITE_ROW) ++Hits;
      sqlite3_reset(Select);
    }
  }
  sqlite3_finalize(Select);
  sqlite3_close(Db);
  if (Hits != kRows) State.SkipWithError("keys missing");
  State.SetItemsProcessed(State.iterations() * kRows);
}

void BM_SqliteScanSum(benchmark::State& State) {
  qvs_test::TempFolder Folder;
  sqlite3* Db = OpenSqlite(Folder.path().string());
  FillSqlite(Db);
  sqlite3_stmt* Sum = nullptr;
  sqlite3_prepare_v2(Db, "SELECT SUM(amount) FROM sale", -1, &Sum, nullptr);
  int64_t Total = 0;
  for (auto _ : State) {
    sqlite3_step(Sum);
    Total = sqlite3_column_int64(Sum, 0);
    // Without the reset the next step would not start the query afresh. The total is read before
    // it, while the result row is still current.
    sqlite3_reset(Sum);
  }
  sqlite3_finalize(Sum);
  sqlite3_close(Db);
  if (Total != ExpectedSum()) State.SkipWithError("wrong sum");
  State.SetItemsProcessed(State.iterations() * kRows);
}

void BM_SqliteDurableSale(benchmark::State& State) {
  qvs_test::TempFolder Folder;
  sqlite3* Db = OpenSqlite(Folder.path().string());
  sqlite3_exec(Db,
               "CREATE TABLE item (code VARCHAR(10) PRIMARY KEY, name VARCHAR(30), qty INTEGER);"
               "CREATE TABLE line (item VARCHAR(10) REFERENCES item(code), amount INTEGER);"
               "CREATE INDEX lineitem ON line(item);"
               "CREATE TABLE header (id INTEGER PRIMARY KEY, boss INTEGER);"
               "PRAGMA foreign_keys=ON",
               nullptr, nullptr, nullptr);
  // Stocks the items I0, I1 and so on with quantity 0, before any timing starts. Line inserts need
  // them to exist because of the foreign key.
  for (int32_t i = 0; i < kSaleItems; ++i) {
    const std::string Sql = "INSERT INTO item VALUES ('I" + std::to_string(i) + "', 'Item " + std::to_string(i) + "', 0)";
    sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_stmt *Header = nullptr, *Line = nullptr, *Stock = nullptr;
  sqlite3_prepare_v2(Db, "INSERT INTO header VALUES (?, NULL)", -1, &Header, nullptr);
  sqlite3_prepare_v2(Db, "INSERT INTO line VALUES (?, ?)", -1, &Line, nullptr);
  sqlite3_prepare_v2(Db, "UPDATE item SET qty = qty + 1 WHERE code = ?", -1, &Stock, nullptr);
  std::vector<double> Times;
  // Becomes the header's primary key, so it must keep rising over all iterations.
  int32_t Sale = 0;
  for (auto _ : State) {
    for (int32_t s = 0; s < kSales; ++s) {
      const auto Start = std::chrono::steady_clock::now();
      ++Sale;
      // One explicit transaction holds the header and, for each item, a line and a stock update:
      // 21 statements for ten items. Without it each statement would commit, and sync, on its own.
      sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
      sqlite3_bind_int(Header, 1, Sale);
      sqlite3_step(Header);
      sqlite3_reset(Header);
      for (int32_t i = 0; i < kSaleItems; ++i) {
        const std::string Code = "I" + std::to_string(i);
        sqlite3_bind_text(Line, 1, Code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(Line, 2, Sale);
        sqlite3_step(Line);
        sqlite3_reset(Line);
        sqlite3_bind_text(Stock, 1, Code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(Stock);
        sqlite3_reset(Stock);
      }
      sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
      // The clock stops after COMMIT returns, so the syncs belong to the sale's time.
      Times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count());
    }
  }
  // Statements are finalized before the close, as sqlite3_close refuses a connection that still
  // has any.
  sqlite3_finalize(Header);
  sqlite3_finalize(Line);
  sqlite3_finalize(Stock);
  sqlite3_close(Db);
  Record(State, "BM_SqliteDurableSale", Times);
  State.SetItemsProcessed(State.iterations() * kSales);
}

BENCHMARK(BM_VodBatchInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteBatchInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VodLookup)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteLookup)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VodScanSum)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SqliteScanSum)->Unit(benchmark::kMillisecond)->Iterations(5);
// One iteration is enough, since the percentiles come from the 200 sales inside it and not from
// the reporter's time.
BENCHMARK(BM_VodDurableSale)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteDurableSale)->Unit(benchmark::kMillisecond)->Iterations(1);

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Errored runs are left out, which later suppresses their ratio; the base class still prints
  // every run.
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs)
      if (!R.error_occurred) Times[R.benchmark_name()] = R.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(Runs);
  }
  std::map<std::string, double> Times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  // Matches by prefix because the recorded names carry an iteration suffix. The return type is
  // spelled out since the two returns would otherwise deduce double and int.
  auto Find = [&](const std::string& Prefix) -> double {
    for (const auto& [Key, Value] : Reporter.Times)
      if (Key.rfind(Prefix, 0) == 0) return Value;
    return 0;
  };
  // Prints nothing if either side has no time, as when a filter selected only one of the pair.
  auto Ratio = [&](const char* Ours, const char* Theirs, const char* What) {
    const double A = Find(Ours), B = Find(Theirs);
    if (A > 0 && B > 0) std::printf("%-52s ours / SQLite = %.2f\n", What, A / B);
  };
  std::printf("\n");
  Ratio("BM_VodBatchInsert", "BM_SqliteBatchInsert", "100,000 rows, two indexes, one batch update");
  Ratio("BM_VodLookup", "BM_SqliteLookup", "100,000 lookups by key");
  Ratio("BM_VodScanSum", "BM_SqliteScanSum", "full scan summing a DECIMAL");
  // Indexing the map adds a pair of zeros for a benchmark that did not run, and the test below
  // then skips the lines. Testing p50 is enough for both divisions, because p99 comes from the
  // same sorted samples and is never smaller.
  const auto Ours = Percentiles["BM_VodDurableSale"];
  const auto Theirs = Percentiles["BM_SqliteDurableSale"];
  if (Ours.first > 0 && Theirs.first > 0) {
    std::printf("%-52s ours / SQLite = %.2f (p50 %.2f ms / %.2f ms)\n", "durable sale p50", Ours.first / Theirs.first,
                Ours.first, Theirs.first);
    std::printf("%-52s ours / SQLite = %.2f (p99 %.2f ms / %.2f ms)\n", "durable sale p99",
                Ours.second / Theirs.second, Ours.second, Theirs.second);
  }
  benchmark::Shutdown();
  return 0;
}
