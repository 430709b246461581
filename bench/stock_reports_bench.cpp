// The stock reports over a shop's year: 20,000 stock items and 1,000,000
// stock-journal rows, 100,000 of them in one month. The stock balance of
// every item at the month's end and the stock journal report of that
// month: time to the first preview page and to the PDF. A report has no
// SQLite counterpart: the times are absolute.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <memory>

#include "bench/bench_company.h"
#include "core/base/app_globals.h"
#include "core/company/create_scripts.h"
#include "platform/data/params.h"
#include "platform/report/preview_window.h"
#include "platform/ui/db_date_edit.h"
#include "reports/stock_reports.h"
#include "tests/support/test_folder.h"

namespace {

// The sizes divide evenly: every item gets 1,000,000 / 20,000 = 50 journal rows, 5 of them in the
// reported month.
constexpr int kItems = 20000;
constexpr int kRows = 1000000;
constexpr int kMonthRows = 100000;

// The company all benchmarks here share. Dm is declared last and so destroyed first, while the
// folder and the profile it was opened with still exist.
struct Shop {
  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;

  Shop() {
    // Qt needs its application object before any widget is made, so this comes before everything
    // else.
    bench_company::EnsureApplication("stock_reports_bench");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET ENAME = 'Shop One', CURCODE = 'HKD', TAXTYPE = 'C'");
    Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Default (CoCode, PaperSize, ShowPrintDialog, StockCost) VALUES ('SHOP1', "
                           "'', FALSE, 'AVG')");
    const auto Text = [](TVODQuery& Q, const char* Name, const QString& V) {
      Q.ParamByName(QString::fromLatin1(Name))->SetAsString(V);
    };
    const auto Num = [](TVODQuery& Q, const char* Name, double V) {
      Q.ParamByName(QString::fromLatin1(Name))->SetAsFloat(V);
    };
    // Used for the items and for the journal, so that each journal row finds its item. Item 7 is
    // "S00007"; five digits are enough up to 19999, the last one.
    const auto Code = [](int I) { return QStringLiteral("S%1").arg(I, 5, 10, QLatin1Char('0')); };
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO Stock (StockCode, EName, Close, STOCKTYPE, OPENINGQTY, OnHandQty, SAFETYQTY, StandardCost, "
        u"SPURPRICE, AVAGEPURPRICE, ESMALLUNIT) VALUES (:Code, :Name, FALSE, 'P', :Opening, 0, 5, 3, 4, :Avg, 'PCS')",
        kItems, [&](TVODQuery& Q, int I) {
          Text(Q, "Code", Code(I));
          Text(Q, "Name", QStringLiteral("Item %1").arg(I));
          // Opening quantities run from 0 to 49 and average prices from 2 to 8, repeating over the
          // items.
          Num(Q, "Opening", I % 50);
          Num(Q, "Avg", 2 + I % 7);
        });
    // The month's rows first (March 2018), then the rest of the year
    // before it; every item moves in and out.
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO StockJnl (SqNo, ItemNo, SItemNo, BillNo, MCode, Reason, StockCode, JnlDate, UnitPrice, "
        u"CostPrice, Qty, NetAmt, Signal, Unit) VALUES (:SqNo, 1, 0, :SqNo, 'V01', :Reason, :Code, :Day, 10, 4, "
        u":Qty, :Net, :Signal, 'PCS')",
        kRows, [&](TVODQuery& Q, int I) {
          // One row in three moves stock in. As 20,000 is no multiple of 3, this mixes within each
          // item: item 0 has rows 0, 20000 and 40000, whose remainders 0, 2 and 1 give one move in
          // and two out. Reason and Signal both follow this flag and have to agree.
          const bool In = I % 3 == 0;
          Text(Q, "SqNo", QStringLiteral("J%1").arg(I, 7, 10, QLatin1Char('0')));
          Text(Q, "Reason", In ? QStringLiteral("VI") : QStringLiteral("CM"));
          Text(Q, "Code", Code(I % kItems));
          // The first 100,000 rows fall on 1 to 31 March 2018. The others start at 1 March 2017
          // and go at most 364 days on, to 28 February 2018, so none of them slips into the
          // reported month.
          Q.ParamByName("Day")->SetAsDate(I < kMonthRows ? EncodeDate(2018, 3, 1 + I % 31)
                                                         : TDateTime(EncodeDate(2017, 3, 1).Value + I % 365));
          Num(Q, "Qty", 1 + I % 4);
          // The net amount is the fixed unit price of 10 times the quantity: row 6 has quantity 3
          // and net 30.
          Num(Q, "Net", 10 * (1 + I % 4));
          Q.ParamByName("Signal")->SetAsInteger(In ? 1 : -1);
        });
  }
};

// Built on the first call and then kept, so the million rows are inserted once for all benchmarks
// of a run.
Shop& TheShop() {
  static Shop Made;
  return Made;
}

template <class D>
std::unique_ptr<D> MonthDialog() {
  // Called for its effect: the language, the user and the company have to be set up before the
  // dialog is made.
  TheShop();
  auto Dialog = std::make_unique<D>();
  Dialog->show();
  if (Dialog->wwDBDTFromDate != nullptr) {
    Dialog->wwDBDTFromDate->SetDate(EncodeDate(2018, 3, 1));
    Dialog->wwDBDTToDate->SetDate(EncodeDate(2018, 3, 31));
  }
  // The balance is asked for as of one day. The cast lets the same template compile for a dialog
  // without that field; for the journal it gives null.
  if (auto* Balance = dynamic_cast<TDlgStockBalance*>(Dialog.get()))
    Balance->wwDBDTAsDate->SetDate(EncodeDate(2018, 3, 31));
  return Dialog;
}

// Measures from the call of PrintReport until page 0 has been drawn in the preview window. Making
// the shop and the dialog lies before the loop and isn't counted.
template <class D>
void FirstPreviewPage(benchmark::State& State) {
  auto Dialog = MonthDialog<D>();
  for (auto _ : State) {
    QElapsedTimer Clock;
    Clock.start();
    Dialog->PrintReport(TReportSender::None);
    TfmReportPreview Preview(Dialog->ppReport1);
    bool Drawn = false;
    Preview.OnPageDrawn = [&](int Page) {
      // A window may be painted more than once; Drawn lets only the first drawing of page 0 set
      // the time. It is read before the window closes, so closing isn't included.
      if (Page == 0 && !Drawn) {
        Drawn = true;
        State.SetIterationTime(Clock.nsecsElapsed() / 1e9);
        Preview.close();
      }
    };
    // Painting arrives through the event loop, so the events must be processed by hand here until
    // the callback has set Drawn.
    Preview.show();
    while (!Drawn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

// The library's own clock covers the loop: preparing the report and writing the file. Each pass
// writes to the same path.
template <class D>
void ToPdf(benchmark::State& State) {
  auto Dialog = MonthDialog<D>();
  const QString File = QString::fromStdString(TheShop().Folder.str() + "/stock.pdf");
  for (auto _ : State) {
    Dialog->PrintReport(TReportSender::None);
    Dialog->ppReport1.PrintToFile(File, TFileFormat::PDF);
  }
}

void BM_StockBalanceFirstPreviewPage(benchmark::State& S) { FirstPreviewPage<TDlgStockBalance>(S); }
void BM_StockBalanceToPdf(benchmark::State& S) { ToPdf<TDlgStockBalance>(S); }
void BM_StockJournalFirstPreviewPage(benchmark::State& S) { FirstPreviewPage<TDlgStockJnl>(S); }
void BM_StockJournalToPdf(benchmark::State& S) { ToPdf<TDlgStockJnl>(S); }

// Each runs once. The preview benchmarks use manual time, the figure given to SetIterationTime;
// the PDF ones use elapsed time rather than CPU time.
BENCHMARK(BM_StockBalanceFirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_StockBalanceToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_StockJournalFirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_StockJournalToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Lets the windows open without a display. It must come before the application object, which is
  // made only when the first benchmark asks for the shop. The 0 keeps a platform already set in
  // the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
