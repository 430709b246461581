// Evaluation speed of a typical filter condition: two comparisons joined by
// AND, and a LIKE, over a million in-memory rows. The column values are
// bound once (as the execution layer binds them to the current row) and
// refilled for every row, so the figure is the evaluator's own work per row.
// The condition is compiled as a filter is: parsed, then typed by the
// validater.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/sql/eval_test_support.h"

namespace {

constexpr int64_t kRows = 1000000;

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

BENCHMARK(BM_WhereOverMillionRows)->Unit(benchmark::kMillisecond);

}  // namespace
