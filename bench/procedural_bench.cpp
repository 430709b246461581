// Speed of procedural code: a script that sums 1 .. 100000 in a WHILE loop,
// two assignments a round, run by the local evaluator. SQLite has no
// procedural language; its recursive query producing the same running sum
// row by row is the nearest yardstick.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "engine/execution/execution_test_support.h"

namespace {

constexpr int64_t kRounds = 100000;
constexpr int64_t kExpected = kRounds * (kRounds + 1) / 2;

void BM_ScriptWhileLoop(benchmark::State& State) {
  exec_test::Runner R;
  TVODExprToken* Routine = R.Compile(
      u"SCRIPT (OUT r BIGINT) BEGIN DECLARE i INTEGER DEFAULT 0; DECLARE t BIGINT DEFAULT 0; "
      u"WHILE i < 100000 DO SET i = i + 1; SET t = t + i; END WHILE; SET r = t; END");
  for (auto _ : State) {
    R.Run(Routine);
    if (R.Param(0)->AsLargeInt() != kExpected) State.SkipWithError("wrong sum");
  }
  State.SetItemsProcessed(State.iterations() * kRounds);
}

BENCHMARK(BM_ScriptWhileLoop)->Unit(benchmark::kMillisecond);

void BM_SqliteRecursiveSum(benchmark::State& State) {
  sqlite3* Db = nullptr;
  sqlite3_open(":memory:", &Db);
  sqlite3_stmt* Sum = nullptr;
  sqlite3_prepare_v2(Db,
                     "WITH RECURSIVE c(i, t) AS (SELECT 0, 0 UNION ALL SELECT i + 1, t + i + 1 FROM c "
                     "WHERE i < 100000) SELECT max(t) FROM c",
                     -1, &Sum, nullptr);
  for (auto _ : State) {
    sqlite3_step(Sum);
    if (sqlite3_column_int64(Sum, 0) != kExpected) State.SkipWithError("wrong sum");
    sqlite3_reset(Sum);
  }
  sqlite3_finalize(Sum);
  sqlite3_close(Db);
  State.SetItemsProcessed(State.iterations() * kRounds);
}

BENCHMARK(BM_SqliteRecursiveSum)->Unit(benchmark::kMillisecond);

}  // namespace
