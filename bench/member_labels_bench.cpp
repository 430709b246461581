// Bar-code labels of 5,000 stock items, three copies each, on A4 sheets of
// thirty: the label dialog's run (query, layout, skip and copies) and the
// PDF of the 500 sheets. A report has no SQLite counterpart: the time is
// absolute.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "bench/bench_company.h"
#include "core/base/app_globals.h"
#include "core/company/create_scripts.h"
#include "platform/data/params.h"
#include "platform/ui/db_spin_edit.h"
#include "reports/member_labels.h"
#include "tests/support/test_folder.h"

namespace {

// Times the label dialog from its query to the finished PDF, without a printer. A static Shop
// creates and fills the company before the timed loop; the loop then runs PrintReport and writes
// the dialog's ppReport1 to a file. The main function here starts the registered benchmarks.
constexpr int kItems = 5000;

struct Shop {
  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;

  Shop() {
    bench_company::EnsureApplication("member_labels_bench");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Default (CoCode, PaperSize, ShowPrintDialog) VALUES ('SHOP1', '', FALSE)");
    Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Class (MCODE, CTYPE) VALUES ('GEN', 'C')");
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO Stock (StockCode, EName, Close, STOCKTYPE, CLASS, BARCODE) VALUES (:Code, :Name, FALSE, 'P', "
        u"'GEN', :Bar)",
        kItems, [&](TVODQuery& Q, int I) {
          // Number 42 gives the code "S00042" and the bar code "4890000042", so every item has a
          // distinct one of fixed length.
          Q.ParamByName("Code")->SetAsString(QStringLiteral("S%1").arg(I, 5, 10, QLatin1Char('0')));
          Q.ParamByName("Name")->SetAsString(QStringLiteral("Item %1").arg(I));
          Q.ParamByName("Bar")->SetAsString(QStringLiteral("489%1").arg(I, 7, 10, QLatin1Char('0')));
        });
  }
};

void BM_BarCodeLabelsToPdf(benchmark::State& State) {
  // Must come before the dialog: its constructor sets up the application, which Qt requires before
  // any widget is made.
  static Shop Made;
  auto Dialog = std::make_unique<TDlgStockBarCodeLabel>();
  Dialog->show();
  // 5,000 items x 3 copies are 15,000 labels, exactly 500 sheets of thirty.
  Dialog->seCopy->SetValue(3);
  const QString File = QString::fromStdString(Made.Folder.str() + "/labels.pdf");
  for (auto _ : State) {
    Dialog->PrintReport(TReportSender::None);
    Dialog->ppReport1.PrintToFile(File, TFileFormat::PDF);
  }
}

// One run, reported by wall clock, so time spent waiting for the disk counts.
BENCHMARK(BM_BarCodeLabelsToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a platform already set in the environment. Qt reads the variable when the
  // application is created, so this has to come first.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
