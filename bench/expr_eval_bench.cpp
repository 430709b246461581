// Evaluation speed of a typical filter condition: two comparisons joined by
// AND, and a LIKE, over a million in-memory rows. The column values are
// bound once (as the execution layer binds them to the current row) and
// refilled for every row, so the figure is the evaluator's own work per row.
// The condition is compiled as a filter is: parsed, then typed by the
// validater.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/eval_test_support.h"

namespace {

constexpr int64_t kRows = 1000000;

// Each side runs ten times and the ratio printed at the end compares their
// best times: on a shared machine one run of either can be slowed by other
// work, and the best time is the one nearest the code's own cost.
void Repeated(benchmark::internal::Benchmark* B) {
  B->Unit(benchmark::kMillisecond)
      ->Repetitions(10)
      ->DisplayAggregatesOnly(true)
      ->ComputeStatistics("min", [](const std::vector<double>& V) { return *std::min_element(V.begin(), V.end()); });
}

struct TRowData {
  int32_t Qty;
  double Price;
  std::u16string Code;
};

std::vector<TRowData> MakeRows() {
  std::vector<TRowData> Rows;
  Rows.reserve(kRows);
  for (int64_t I = 0; I < kRows; ++I) {
    const int32_t N = static_cast<int32_t>(I);
    Rows.push_back({N % 100, (N % 1000) / 10.0, (N % 7 == 0 ? u"AB" : u"XY") + std::u16string(1, u'0' + N % 10)});
  }
  return Rows;
}

void BM_WhereOverMillionRows(benchmark::State& State) {
  static const std::vector<TRowData> Rows = MakeRows();
  eval_test::TEvalHarness Harness(true);
  TVODContainedValue* Qty = Harness.Row().Add(u"QTY", {kTypeInteger});
  TVODContainedValue* Price = Harness.Row().Add(u"PRICE", {kTypeFloat});
  TVODContainedValue* Code = Harness.Row().Add(u"CODE", {kTypeChar, kSubTypeVariable, 10});
  Harness.Prepare(u"QTY > 10 AND PRICE <= 50.5 AND CODE LIKE 'AB%'");
  int64_t Matches = 0;
  for (auto _ : State) {
    for (const TRowData& R : Rows) {
      Qty->SetAsInteger(R.Qty);
      Price->SetAsDouble(R.Price);
      Code->SetAsString(R.Code);
      TVODValue* Result = Harness.Evaluate();
      if (!Result->Null() && Result->AsBoolean()) ++Matches;
    }
  }
  State.SetItemsProcessed(State.iterations() * kRows);
  // A fast wrong answer is no result: the count must match the condition
  // computed directly.
  int64_t Expected = 0;
  for (const TRowData& R : Rows) {
    if (R.Qty > 10 && R.Price <= 50.5 && R.Code.rfind(u"AB", 0) == 0) ++Expected;
  }
  if (Matches != Expected * static_cast<int64_t>(State.iterations())) State.SkipWithError("wrong number of matching rows");
}

BENCHMARK(BM_WhereOverMillionRows)->Apply(Repeated);

// The same rows and condition in SQLite, as a yardstick: an in-memory table
// scanned by a counting query. Its figure includes SQLite's own row reading,
// so it is an upper bound for the evaluator's share of a filtered scan.
void BM_SqliteWhereOverMillionRows(benchmark::State& State) {
  static const std::vector<TRowData> Rows = MakeRows();
  sqlite3* Db = nullptr;
  sqlite3_open(":memory:", &Db);
  sqlite3_exec(Db, "CREATE TABLE t (qty INTEGER, price REAL, code TEXT)", nullptr, nullptr, nullptr);
  sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* Insert = nullptr;
  sqlite3_prepare_v2(Db, "INSERT INTO t VALUES (?, ?, ?)", -1, &Insert, nullptr);
  for (const TRowData& R : Rows) {
    sqlite3_bind_int(Insert, 1, R.Qty);
    sqlite3_bind_double(Insert, 2, R.Price);
    sqlite3_bind_text16(Insert, 3, R.Code.data(), static_cast<int>(R.Code.size() * 2), SQLITE_TRANSIENT);
    sqlite3_step(Insert);
    sqlite3_reset(Insert);
  }
  sqlite3_finalize(Insert);
  sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
  // LIKE in SQLite ignores ASCII case; GLOB keeps it, as the engine's LIKE
  // does under a case-sensitive collation.
  sqlite3_stmt* Count = nullptr;
  sqlite3_prepare_v2(Db, "SELECT count(*) FROM t WHERE qty > 10 AND price <= 50.5 AND code GLOB 'AB*'", -1, &Count,
                     nullptr);
  int64_t Matches = 0;
  for (auto _ : State) {
    sqlite3_step(Count);
    Matches += sqlite3_column_int64(Count, 0);
    sqlite3_reset(Count);
  }
  sqlite3_finalize(Count);
  sqlite3_close(Db);
  State.SetItemsProcessed(State.iterations() * kRows);
  int64_t Expected = 0;
  for (const TRowData& R : Rows) {
    if (R.Qty > 10 && R.Price <= 50.5 && R.Code.rfind(u"AB", 0) == 0) ++Expected;
  }
  if (Matches != Expected * static_cast<int64_t>(State.iterations())) State.SkipWithError("wrong number of matching rows");
}

BENCHMARK(BM_SqliteWhereOverMillionRows)->Apply(Repeated);

}  // namespace
