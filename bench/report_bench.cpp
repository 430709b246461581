// The band report engine on a large report: the stock price list (a group
// per stock class, page header and footer, a summary) over 10,000 items,
// rendered to PDF, and the same report's first page in the preview window.
// Nothing here is alike in SQLite, so the figures stand alone: the time, the
// pages made and the process's peak memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/data/data_source.h"
#include "platform/data/memory_dataset_test_support.h"
#include "platform/report/preview_window.h"
#include "platform/report/report.h"
#include "platform/report/report_files.h"

namespace {

constexpr int kItems = 10000;
constexpr int kClasses = 50;

Variant S(const QString& s) { return Variant(s.toStdU16String()); }

double PeakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

// The price list as the stock price dialog lays it out.
struct PriceList {
  TMemoryDataSet stock;
  TDataSource ds{&stock};
  TReportPipeline pipeline{QStringLiteral("Stock"), &ds};
  TReport report;

  PriceList() {
    stock.FieldDefs().Add("StockCode", TFieldType::ftString, 15);
    stock.FieldDefs().Add("EName", TFieldType::ftString, 60);
    stock.FieldDefs().Add("Class", TFieldType::ftString, 10);
    for (const char* f : {"SUNITPRICE", "DUNITPRICE", "RUNITPRICE", "PUNITPRICE"})
      stock.FieldDefs().Add(f, TFieldType::ftFloat);
    for (int i = 0; i < kItems; ++i) {
      int cls = i / (kItems / kClasses);
      double price = 10 + (i % 97) * 1.25;
      stock.AddRow({S(QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0'))),
                    S(QStringLiteral("Stock item number %1").arg(i)),
                    S(QStringLiteral("C%1").arg(cls, 3, 10, QLatin1Char('0'))), Variant(price), Variant(price * 0.9),
                    Variant(price * 1.1), Variant(price * 0.8)});
    }
    report.AddPipeline(&pipeline);
    report.Page().SetPaper(QStringLiteral("Letter"));
    report.Settings().DocumentName = QStringLiteral("Stock List Price Report");
    report.Settings().Pdf = {QStringLiteral("Stock List Price Report"), QStringLiteral("ADMIN"),
                             QStringLiteral("Stock List Price Report"), QStringLiteral("Tillmora Retailing System")};
    TReportSection& body = report.Body();
    body.DataPipeline = QStringLiteral("Stock");
    auto label = [](TReportBand& b, const QString& caption, double left, double top, double width, bool bold = false) {
      auto* l = b.Add<TReportLabel>({});
      l->Caption = caption;
      l->Left = left;
      l->Top = top;
      l->Width = width;
      l->Height = 4.5;
      l->Font.Bold = bold;
    };
    auto text = [](TReportBand& b, const QString& field, double left, double width, const QString& mask = {}) {
      auto* t = b.Add<TReportDBText>({});
      t->DataField = field;
      t->Left = left;
      t->Width = width;
      t->Height = 4.5;
      t->DisplayFormat = mask;
      if (!mask.isEmpty()) t->Alignment = TTextAlign::Right;
    };
    TReportBand& header = body.AddBand(TBandKind::PageHeader);
    header.Height = 30;
    label(header, QStringLiteral("Sample Trading Company"), 0, 0, 120, true);
    label(header, QStringLiteral("Stock List Price Report"), 0, 6, 120, true);
    label(header, QStringLiteral("Print Range:"), 0, 12, 25);
    auto* range = header.Add<TReportLabel>(QStringLiteral("ppLabelPrintRange"));
    range->Caption = QStringLiteral("S000000 - zzzzzzzzzzzzzzz");
    range->Left = 26;
    range->Top = 12;
    range->Width = 100;
    range->Height = 4.5;
    const char* heads[] = {"Stock Code",      "Stock Name",   "Standard Price",
                           "Wholesale Price", "Retail Price", "Promotion Price"};
    const double lefts[] = {0, 28, 90, 117, 144, 171};
    for (int i = 0; i < 6; ++i) label(header, QLatin1String(heads[i]), lefts[i], 22, 26, true);
    TReportGroup& cls = body.AddGroup(QStringLiteral("Class"), QStringLiteral("Class"));
    cls.Header().Height = 6;
    label(cls.Header(), QStringLiteral("Class:"), 0, 1, 15, true);
    text(cls.Header(), QStringLiteral("Class"), 16, 30);
    TReportBand& detail = body.AddBand(TBandKind::Detail);
    detail.Height = 5;
    text(detail, QStringLiteral("StockCode"), 0, 27);
    text(detail, QStringLiteral("EName"), 28, 60);
    const char* prices[] = {"SUNITPRICE", "DUNITPRICE", "RUNITPRICE", "PUNITPRICE"};
    for (int i = 0; i < 4; ++i)
      text(detail, QLatin1String(prices[i]), lefts[i + 2], 26, QStringLiteral("#,0.00;(#,0.00)"));
    TReportBand& footer = body.AddBand(TBandKind::PageFooter);
    footer.Height = 6;
    label(footer, QStringLiteral("Printed at:"), 0, 1, 20);
    auto* at = footer.Add<TReportSystemVariable>({});
    at->VarType = vtPrintDateTime;
    at->Left = 21;
    at->Top = 1;
    at->Width = 40;
    at->Height = 4.5;
    label(footer, QStringLiteral("Page:"), 160, 1, 12);
    auto* page = footer.Add<TReportSystemVariable>({});
    page->VarType = vtPageNo;
    page->Left = 173;
    page->Top = 1;
    page->Width = 20;
    page->Height = 4.5;
    TReportBand& summary = body.AddBand(TBandKind::Summary);
    summary.Height = 8;
    label(summary, QStringLiteral("Items:"), 0, 2, 20, true);
    auto* count = summary.Add<TReportDBCalc>({});
    count->CalcType = dcCount;
    count->Left = 21;
    count->Top = 2;
    count->Width = 30;
    count->Height = 4.5;
    count->DisplayFormat = QStringLiteral("#,0");
  }
};

PriceList& List() {
  static PriceList list;
  return list;
}

void BM_PriceListToPdf(benchmark::State& state) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("prices.pdf"));
  int pages = 0;
  for (auto _ : state) {
    auto model = List().report.Generate();
    pages = model->PageCount();
    WriteReportFile(*model, List().report.Settings(), file, TFileFormat::PDF);
  }
  state.counters["pages"] = pages;
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_PriceListToPdf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PriceListFirstPreviewPage(benchmark::State& state) {
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    TfmReportPreview preview(List().report);
    bool drawn = false;
    preview.OnPageDrawn = [&](int page) {
      if (page == 0 && !drawn) {
        drawn = true;
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        preview.close();  // the rest of the report is not needed
      }
    };
    preview.show();
    while (!drawn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_PriceListFirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
