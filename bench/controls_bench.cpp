// How long the shared data-entry controls take at shop size, over a stock
// table of 100,000 items on files: opening the stock look-up dialog and
// finding an item by typing its first four characters, and opening a grid
// over the table and going to its last row. The goal is under 100 ms for
// each. A window has no counterpart in SQLite, so the times are absolute.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/controls_fixture_test_support.h"
#include "platform/ui/lookup_dialog.h"
#include "platform/ui/ui_test_support.h"
#include "tests/controls/shop_controls.h"

namespace {

shop_controls::TShop& TheShop() {
  static shop_controls::TShop Shop(false);
  return Shop;
}

// Typing "ST05" finds an item near the start of the index order, "ST50"
// one in the middle, which is the farthest from both ends.
void BM_StockLookupOpenAndTypeFourCharacters(benchmark::State& State) {
  const QString Typed = State.range(0) == 0 ? QStringLiteral("ST05") : QStringLiteral("ST50");
  const QString Found = Typed + QStringLiteral("0000");
  auto Stock = TheShop().Table("Stock");
  for (auto _ : State) {
    TDBLookupDialog Dialog(Stock.get(), nullptr, "wwLpDlgStock");
    Dialog.SetColumns(controls_fixture::StockColumns());
    Dialog.SetLookupField("StockCode");
    Dialog.show();
    QApplication::processEvents();
    for (QChar C : Typed) {
      ui_test::SendKey(Dialog.SearchWord, C.unicode(), Qt::NoModifier, QString(C));
      QApplication::processEvents();  // the grid paints the rows it found
    }
    if (Stock->FieldByName("StockCode")->AsString() != Found) State.SkipWithError("the search missed");
    State.PauseTiming();
    Dialog.hide();
    Stock->First();
    State.ResumeTiming();
  }
}

void BM_GridOpenAndGoToTheLastRow(benchmark::State& State) {
  auto Stock = TheShop().Table("Stock");
  for (auto _ : State) {
    TDataSource Source(Stock.get());
    TDBGrid Grid(nullptr, "wwDBGridBrowse");
    Grid.SetColumns(controls_fixture::StockColumns());
    Grid.SetDataSource(&Source);
    Grid.resize(640, 480);
    Grid.show();
    QApplication::processEvents();
    Stock->Last();
    QApplication::processEvents();
    if (Grid.currentIndex().row() != shop_controls::kItems - 1) State.SkipWithError("the grid is not on the last row");
    State.PauseTiming();
    Stock->First();
    State.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_StockLookupOpenAndTypeFourCharacters)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3);
BENCHMARK(BM_GridOpenAndGoToTheLastRow)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("Goal: each under 100 ms (wall time), over %d stock items.\n", shop_controls::kItems);
  TheShop();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
