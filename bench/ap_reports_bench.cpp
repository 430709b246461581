// The payables reports over a busy year: 5,000 vendors, 100,000 open bills
// with due dates spread over the last five months and 300,000 payables
// journal rows. The vendor aging and the vendor balance of every vendor:
// time to the first preview page and to the PDF. A report has no SQLite
// counterpart: the times are absolute.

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
#include "reports/ap_reports.h"
#include "tests/support/test_folder.h"

namespace {

// Fills one company with generated vendors, bills and journal rows, then times two report dialogs
// against it. All four benchmarks share that company through TheBooks, which builds it on first
// use, before any timed loop. Dialog opens the wanted report window; FirstPreviewPage then
// measures up to the first drawn page, and ToPdf measures preparing the report and writing the
// file.
constexpr int kVendors = 5000;
constexpr int kBills = 100000;
constexpr int kJnlRows = 300000;

struct Books {
  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;

  Books() {
    bench_company::EnsureApplication("ap_reports_bench");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET ENAME = 'Shop One', CURCODE = 'HKD', TAXTYPE = 'C'");
    Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Default (CoCode, PaperSize, ShowPrintDialog) VALUES ('SHOP1', '', FALSE)");
    const auto Text = [](TVODQuery& Q, const char* Name, const QString& V) {
      Q.ParamByName(QString::fromLatin1(Name))->SetAsString(V);
    };
    const auto Num = [](TVODQuery& Q, const char* Name, double V) {
      Q.ParamByName(QString::fromLatin1(Name))->SetAsFloat(V);
    };
    const auto Code = [](int I) { return QStringLiteral("V%1").arg(I, 5, 10, QLatin1Char('0')); };
    bench_company::RunPrepared(Dm->dbKRV,
                               u"INSERT INTO Client (MCode, EName, MTYPE, Close, OPENINGBAL) VALUES (:Code, :Name, "
                               u"'V', FALSE, :Opening)",
                               kVendors, [&](TVODQuery& Q, int I) {
                                 Text(Q, "Code", Code(I));
                                 Text(Q, "Name", QStringLiteral("Vendor %1").arg(I));
                                 // Openings run from 0 to 1200 in steps of 100, so one vendor in
                                 // 13 starts with none.
                                 Num(Q, "Opening", I % 13 * 100);
                               });
    // Due from 150 days back to today; one bill in ten settled.
    const TDateTime Today_ = Today();
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO InvUnpay (BillNo, BillDate, DueDate, MCode, ItemTotal, ForItemTotal, CurCode, CurRate, OPaid, "
        u"ForOPaid, Paid, ForPaid, VType, Source, FullPaid, Signal) VALUES (:BillNo, :Due, :Due, :Code, :Total, "
        u":Total, 'HKD', 1, 0, 0, :Paid, :Paid, 'VI', 'VI', :Full, 1)",
        kBills, [&](TVODQuery& Q, int I) {
          // 5,000 is a multiple of 10, so the settled bills fall on the vendors whose number ends
          // in 0, and all 20 bills of such a vendor are settled.
          const bool Full = I % 10 == 0;
          Text(Q, "BillNo", QStringLiteral("VI%1").arg(I, 7, 10, QLatin1Char('0')));
          Q.ParamByName("Due")->SetAsDate(IncDay(Today_, -(I % 151)));
          Text(Q, "Code", Code(I % kVendors));
          Num(Q, "Total", 100 + I % 900);
          // An open bill has 1 to 49 paid against a total of at least 100, so it always leaves a
          // remainder. Bill 1051 is 145 days old, totals 251 and has 1 paid, leaving 250.
          Num(Q, "Paid", Full ? 100 + I % 900 : I % 50);
          Q.ParamByName("Full")->SetAsBoolean(Full);
        });
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO Jnl (SqNo, ItemNo, JnlNo, JnlDate, AcCode, MCode, Dr, Cr, VType) VALUES (:SqNo, 1, :SqNo, "
        u":Day, '2000', :Code, :Dr, :Cr, 'AP')",
        kJnlRows, [&](TVODQuery& Q, int I) {
          // Two credits follow each debit. Over the 60 rows of a vendor that makes 40 bills and 20
          // payments.
          const bool Bill = I % 3 != 0;
          Text(Q, "SqNo", QStringLiteral("J%1").arg(I, 7, 10, QLatin1Char('0')));
          // The date value counts days, so adding 0 to 364 covers 1 January to 31 December 2018.
          Q.ParamByName("Day")->SetAsDate(TDateTime(EncodeDate(2018, 1, 1).Value + I % 365));
          Text(Q, "Code", Code(I % kVendors));
          Num(Q, "Dr", Bill ? 0 : 50 + I % 400);
          Num(Q, "Cr", Bill ? 100 + I % 900 : 0);
        });
  }
};

Books& TheBooks() {
  static Books Made;
  return Made;
}

template <class D>
std::unique_ptr<D> Dialog() {
  // Called for its effect: Qt needs the application object before the first widget, and the Books
  // constructor sets it up along with the company.
  TheBooks();
  auto Made = std::make_unique<D>();
  Made->show();
  // The cast gives null for the aging dialog, which keeps its own date. The balance is taken at
  // the end of 2018 so that it takes in the whole journal.
  if (auto* Balance = dynamic_cast<TDlgVendorBalance*>(Made.get()))
    Balance->wwDBDTAsDate->SetDate(EncodeDate(2018, 12, 31));
  return Made;
}

template <class D>
void FirstPreviewPage(benchmark::State& State) {
  auto D_ = Dialog<D>();
  for (auto _ : State) {
    QElapsedTimer Clock;
    // The clock covers preparing the report as well as building and drawing the preview.
    Clock.start();
    D_->PrintReport(TReportSender::None);
    TfmReportPreview Preview(D_->ppReport1);
    bool Drawn = false;
    // Set before show so that the first drawing is not missed. Drawn lets only the first drawing
    // of page 0 record a time, since a window may be painted more than once.
    Preview.OnPageDrawn = [&](int Page) {
      if (Page == 0 && !Drawn) {
        Drawn = true;
        State.SetIterationTime(Clock.nsecsElapsed() / 1e9);
        Preview.close();
      }
    };
    Preview.show();
    while (!Drawn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

template <class D>
void ToPdf(benchmark::State& State) {
  // Made outside the loop, so building the data and opening the dialog are not timed.
  auto D_ = Dialog<D>();
  const QString File = QString::fromStdString(TheBooks().Folder.str() + "/payables.pdf");
  for (auto _ : State) {
    D_->PrintReport(TReportSender::None);
    D_->ppReport1.PrintToFile(File, TFileFormat::PDF);
  }
}

void BM_VendorAgingFirstPreviewPage(benchmark::State& S) { FirstPreviewPage<TDlgVendorAging>(S); }
void BM_VendorAgingToPdf(benchmark::State& S) { ToPdf<TDlgVendorAging>(S); }
void BM_VendorBalanceFirstPreviewPage(benchmark::State& S) { FirstPreviewPage<TDlgVendorBalance>(S); }
void BM_VendorBalanceToPdf(benchmark::State& S) { ToPdf<TDlgVendorBalance>(S); }

// With manual time the reported figure is the one passed to SetIterationTime, which leaves out
// closing and destroying the preview.
BENCHMARK(BM_VendorAgingFirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
// Wall-clock time also counts waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_VendorAgingToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_VendorBalanceFirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_VendorBalanceToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform already chosen in the environment. It must be set before
  // the benchmarks run, because Qt reads it when the application object is created.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
