// The export writers on a listing of stock-journal size: 100,000 rows of the
// columns a transaction item listing has, written as delimited text and as an
// XLSX workbook. Nothing here is alike in SQLite, so the figures stand alone:
// rows per second and the process's peak memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QTemporaryDir>

#include "platform/formats/export_writer.h"
#include "platform/rtl/datetime.h"

namespace {

constexpr int kRows = 100000;

double PeakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

// Rows made as they are read, as a query hands them over, so the figures
// measure the writer and not a copy of the listing.
class TJournalRows : public TExportSource {
 public:
  TJournalRows() {
    auto col = [&](const char* title, TFieldType t, int size = 0) {
      columns_.push_back({QString::fromLatin1(title), t, size});
    };
    col("Bill_No", TFieldType::ftString, 15);
    col("Bill_Date", TFieldType::ftDate);
    col("Item_No", TFieldType::ftInteger);
    col("Stock_Code", TFieldType::ftString, 15);
    col("Description", TFieldType::ftString, 60);
    col("Location", TFieldType::ftString, 10);
    col("Quantity", TFieldType::ftFloat);
    col("Unit_Price", TFieldType::ftCurrency);
    col("Cost_Price", TFieldType::ftCurrency);
    col("Amount", TFieldType::ftCurrency);
    col("Posted", TFieldType::ftBoolean);
    col("Modified_By", TFieldType::ftString, 10);
    col("Modified_Date", TFieldType::ftDateTime);
  }
  const std::vector<TExportColumn>& Columns() const override { return columns_; }
  void First() override { next_ = 0; }
  bool Next(std::vector<Variant>& row) override {
    if (next_ >= kRows) return false;
    int i = next_++;
    double qty = 1 + i % 17;
    Currency price = Currency::FromRaw(100000 + (i % 997) * 125);
    row = {Variant(u"SI" + QString::number(100000 + i / 5).toStdU16String()),
           Variant(EncodeDate(2026, 1 + i % 12, 1 + i % 28)),
           Variant(int32_t(i % 5 + 1)),
           Variant(u"S" + QString::number(i % 5000).toStdU16String()),
           Variant(u"Stock item number " + QString::number(i % 5000).toStdU16String()),
           Variant(u"MAIN"),
           Variant(qty),
           Variant(price),
           Variant(Currency::FromRaw(price.Raw() * 7 / 10)),
           Variant(price * static_cast<int64_t>(qty)),
           Variant(i % 3 == 0),
           Variant(u"ADMIN"),
           Variant(EncodeDateTime(2026, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0, 0))};
    return true;
  }

 private:
  std::vector<TExportColumn> columns_;
  int next_ = 0;
};

void Write(benchmark::State& state, TExportFormat format, const char* name) {
  QTemporaryDir dir;
  TJournalRows rows;
  TExportOptions o;
  o.Format = format;
  o.FileName = dir.filePath(QString::fromLatin1(name));
  o.Text.FixedWidth = false;
  o.Text.Separator = u',';
  o.Text.Qualifier = u'"';
  int64_t written = 0;
  for (auto _ : state) written += WriteExport(rows, o).Rows;
  state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = PeakMegabytes();
}

void BM_ExportDelimitedText(benchmark::State& state) { Write(state, TExportFormat::Text, "journal.csv"); }
void BM_ExportXlsx(benchmark::State& state) { Write(state, TExportFormat::Xlsx, "journal.xlsx"); }

BENCHMARK(BM_ExportDelimitedText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
