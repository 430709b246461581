// The till reports over one month of one shop: 20,000 memos with 100,000
// lines and 30,000 tenders on three tills. The daily closing summary and
// the daily sales detail of the whole month: time to the first preview
// page (the preview window draws page 1 once it has it; both reports run
// two passes, so the first pass is part of that time) and to the PDF. A
// report has no SQLite counterpart: the times are absolute.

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
#include "reports/till_reports.h"
#include "tests/support/test_folder.h"

namespace {

constexpr int kMemos = 20000;
constexpr int kLinesPerMemo = 5;

struct Shop {
  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;

  Shop() {
    bench_company::EnsureApplication("till_reports_bench");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    TillId.clear();  // every till
    CompanyTaxType = QStringLiteral("C");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET ENAME = 'Shop One', CURCODE = 'HKD', TAXTYPE = 'C'");
    Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('HKD', 'Hong Kong Dollar', 1)");
    Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Default (CoCode, PaperSize, ShowPrintDialog) VALUES ('SHOP1', '', FALSE)");
    Dm->ExecSQL(Dm->dbKRV, "INSERT INTO cmconfig (StoreCode, TillID, DefaultFormat) VALUES ('S1', '1', 'N')");
    for (int I = 0; I < 200; ++I)
      Dm->ExecSQL(Dm->dbKRV, QStringLiteral("INSERT INTO Stock (StockCode, EName, Close) VALUES ('S%1', 'Item "
                                            "%1', FALSE)")
                                 .arg(I, 4, 10, QLatin1Char('0')));
    const auto Text = [](TVODQuery& Q, const char* Name, const QString& V) {
      Q.ParamByName(QString::fromLatin1(Name))->SetAsString(V);
    };
    // A name used twice is two markers to the engine: each takes the value.
    const auto Num = [](TVODQuery& Q, const char* Name, double V) {
      for (int I = 0; I < Q.Params().Count(); ++I)
        if (Q.Params()[I]->Name() == QLatin1String(Name)) Q.Params()[I]->SetAsFloat(V);
    };
    const auto SqNo = [](int I) { return QStringLiteral("C%1").arg(I, 6, 10, QLatin1Char('0')); };
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO CM (SqNo, BillNo, BillDate, BillTime, TillId, Shift, CurCode, CurRate, Void, Salesman, PaidBy, "
        u"TotalQty, ItemTotal, ForItemTotal, DiscAmt1, ForDiscAmt1, DiscAmt2, ForDiscAmt2, RoundAmt, ForRoundAmt, "
        u"TaxAmt1, TaxAmt2, ForTaxAmt1, ForTaxAmt2, Deposit, ForDeposit, Paid, ForPaid, TotalCost) VALUES (:SqNo, "
        u":BillNo, :BillDate, TIME '12:00:00', :Till, :Shift, 'HKD', 1, :Void, 'S01', 'CASH', 5, :Total, :Total, 0, "
        u"0, 0, 0, 0, 0, 0, 0, 0, 0, :Total, :Total, :Total, :Total, :Cost)",
        kMemos, [&](TVODQuery& Q, int I) {
          Text(Q, "SqNo", SqNo(I));
          Text(Q, "BillNo", QStringLiteral("M%1").arg(I, 6, 10, QLatin1Char('0')));
          Q.ParamByName("BillDate")->SetAsDate(EncodeDate(2018, 3, 1 + I % 31));
          Text(Q, "Till", QString::number(1 + I % 3));
          Num(Q, "Shift", 1 + I % 2);
          Q.ParamByName("Void")->SetAsBoolean(I % 97 == 0);
          Num(Q, "Total", 50 + I % 50);
          Num(Q, "Cost", 30 + I % 30);
        });
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO CMItem (SqNo, ItemNo, BillNo, StockCode, ForUnitPrice, UnitPrice, Qty, Unit, ItemDisc, "
        u"CostPrice, TotalCost, Void) VALUES (:SqNo, :ItemNo, 'B', :Stock, :Price, :Price, 1, 'PCS', :Disc, 5, 5, "
        u"FALSE)",
        kMemos * kLinesPerMemo, [&](TVODQuery& Q, int I) {
          Text(Q, "SqNo", SqNo(I / kLinesPerMemo));
          Num(Q, "ItemNo", 1 + I % kLinesPerMemo);
          Text(Q, "Stock", QStringLiteral("S%1").arg(I % 200, 4, 10, QLatin1Char('0')));
          Num(Q, "Price", 10 + I % 10);
          Num(Q, "Disc", I % 4 == 0 ? 10 : 0);
        });
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO CMPaid (SqNo, ItemNo, BillNo, CardType, CurCode, CurRate, PaidAmt, ForPaidAmt) VALUES (:SqNo, "
        u":ItemNo, 'B', :Card, 'HKD', 1, :Amt, :Amt)",
        kMemos * 3 / 2, [&](TVODQuery& Q, int I) {
          // Every memo a tender, every other memo a second one.
          const int Memo = I < kMemos ? I : (I - kMemos) * 2;
          Text(Q, "SqNo", SqNo(Memo));
          Num(Q, "ItemNo", I < kMemos ? 1 : 2);
          Text(Q, "Card", I < kMemos ? QStringLiteral("CASH") : QStringLiteral("VISA"));
          Num(Q, "Amt", 20 + I % 30);
        });
  }
};

Shop& TheShop() {
  static Shop Made;
  return Made;
}

template <class D>
std::unique_ptr<D> MonthDialog() {
  TheShop();
  auto Dialog = std::make_unique<D>();
  Dialog->show();
  Dialog->wwDBDTFromDate->SetDate(EncodeDate(2018, 3, 1));
  Dialog->wwDBDTToDate->SetDate(EncodeDate(2018, 3, 31));
  return Dialog;
}

template <class D>
void FirstPreviewPage(benchmark::State& State) {
  auto Dialog = MonthDialog<D>();
  for (auto _ : State) {
    QElapsedTimer Clock;
    Clock.start();
    // The dialog's own steps, then the preview window as Preview opens it.
    Dialog->PrintReport(TReportSender::None);
    TfmReportPreview Preview(Dialog->ppReport1);
    bool Drawn = false;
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
  auto Dialog = MonthDialog<D>();
  const QString File = QString::fromStdString(TheShop().Folder.str() + "/month.pdf");
  for (auto _ : State) {
    Dialog->PrintReport(TReportSender::None);
    Dialog->ppReport1.PrintToFile(File, TFileFormat::PDF);
  }
  // Counted with the pages dropped as they end, so that the count adds
  // nothing to the run's peak memory.
  State.counters["pages"] = static_cast<double>(Dialog->ppReport1.Generate({}, true)->PageCount());
}

void BM_DailySummaryFirstPreviewPage(benchmark::State& S) { FirstPreviewPage<TdlgDailySalesRpt>(S); }
void BM_DailySummaryToPdf(benchmark::State& S) { ToPdf<TdlgDailySalesRpt>(S); }
void BM_DailyDetailFirstPreviewPage(benchmark::State& S) { FirstPreviewPage<TdlgDailySalesDetailRpt>(S); }
void BM_DailyDetailToPdf(benchmark::State& S) { ToPdf<TdlgDailySalesDetailRpt>(S); }

BENCHMARK(BM_DailySummaryFirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_DailySummaryToPdf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DailyDetailFirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_DailyDetailToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
