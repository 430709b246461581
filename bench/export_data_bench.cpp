// The export to another company on a company whose range holds 20,000
// stock items and 10,000 memos with 100,000 lines, beside SQLite copying
// the same rows row by row into a file of its own, one transaction per
// table; then packing the export folder into "upload.zip" (no SQLite
// counterpart: the ratio line leaves it out). Filling is not measured.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_company.h"
#include "bench/company_sqlite_schema.h"
#include "core/base/app_globals.h"
#include "core/company/create_scripts.h"
#include "engine/components/query.h"
#include "exchange/export_data.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/ui/db_date_edit.h"
#include "platform/zip/zip_archive.h"
#include "tests/support/test_folder.h"

namespace {

constexpr int kStock = 20000;
constexpr int kMemos = 10000;
constexpr int kLinesPerMemo = 10;
// 20,000 items, 10,000 memos and 100,000 lines make 130,000 rows, the base of both rows/s figures.
// It holds only while the filled dates lie within the exported range.
constexpr int kRows = kStock + kMemos + kMemos * kLinesPerMemo;

// Yes to "ExportData"; anything else is a failure of the run.
class ExportYes : public TMessageService {
 public:
  // The run has nobody to answer a message, so one that is not expected throws with its key and
  // text.
  TModalResult Show(const TMessageRequest& Request) override {
    if (Request.Key == QLatin1String("ExportData")) return mrYes;
    throw std::runtime_error("unexpected message " + Request.Key.toStdString() + ": " + Request.Text.toStdString());
  }
};

struct Companies {
  Companies() {
    bench_company::EnsureApplication("export_data_bench");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    // The export stamps its date through the preferences' edit right.
    UserId = QStringLiteral("ADMIN");
    // The date lies inside the March range both exports use, so no item is left out.
    Run(u"INSERT INTO Stock (StockCode, EName, SUNITPRICE, ModifiedDate) VALUES (:K, :N, 12.5, "
        u"TIMESTAMP '2024-03-20 12:00:00')",
        kStock, [](TVODQuery& Q, int I) {
          Q.ParamByName("K")->SetAsString(QStringLiteral("S%1").arg(I));
          Q.ParamByName("N")->SetAsString(QStringLiteral("貨品 %1").arg(I));
        });
    Run(u"INSERT INTO CM (SqNo, BillNo, ModifiedDate) VALUES (:S, :S, TIMESTAMP '2024-03-20 12:00:00')", kMemos,
        [](TVODQuery& Q, int I) { Q.ParamByName("S")->SetAsString(QStringLiteral("M%1").arg(I)); });
    Run(u"INSERT INTO CMItem (SqNo, ItemNo, StockCode, Qty, UnitPrice) VALUES (:S, :I, :K, 1, 12.5)",
        kMemos * kLinesPerMemo, [](TVODQuery& Q, int I) {
          Q.ParamByName("S")->SetAsString(QStringLiteral("M%1").arg(I / kLinesPerMemo));
          Q.ParamByName("I")->SetAsFloat(I % kLinesPerMemo);
          // Wraps after 20,000 lines, so each item appears on five of the 100,000.
          Q.ParamByName("K")->SetAsString(QStringLiteral("S%1").arg(I % kStock));
        });

    SqlitePath = Folder.str() + "/shop.sqlite";
    sqlite3_open(SqlitePath.c_str(), &Lite);
    Lite_(SqliteSchema());
    Lite_("BEGIN");
    for (int I = 0; I < kStock; ++I)
      Lite_("INSERT INTO stock (StockCode, EName, SUNITPRICE, ModifiedDate) VALUES ('S" + std::to_string(I) +
            "', 'Item', 12.5, '2024-03-20 12:00:00')");
    for (int I = 0; I < kMemos; ++I) {
      const std::string S = "'M" + std::to_string(I) + "'";
      Lite_("INSERT INTO cm (SqNo, BillNo, ModifiedDate) VALUES (" + S + ", " + S + ", '2024-03-20 12:00:00')");
      for (int L = 0; L < kLinesPerMemo; ++L)
        Lite_("INSERT INTO cmitem (SqNo, ItemNo, StockCode, Qty, UnitPrice) VALUES (" + S + ", " + std::to_string(L) +
              ", 'S" + std::to_string((I * kLinesPerMemo + L) % kStock) + "', 1, 12.5)");
    }
    Lite_("COMMIT");
  }
  ~Companies() { sqlite3_close(Lite); }

  template <class Bind>
  void Run(const char16_t* Sql, int Count, Bind Fill) {
    bench_company::RunPrepared(Dm->dbKRV, Sql, Count, Fill);
  }
  void Lite_(const std::string& Sql) { bench_company::ExecLite(Lite, Sql); }

  // The rows of a range query copied into the attached file, field by
  // field by position, in one transaction.
  void CopySqlite(const std::string& Table, const std::string& Select) {
    Lite_("BEGIN");
    sqlite3_stmt* Read = nullptr;
    sqlite3_prepare_v2(Lite, Select.c_str(), -1, &Read, nullptr);
    // The insert gets one marker for each column of the query, so three columns give "VALUES (?,
    // ?, ?)". The target table must have the same columns in the same order.
    const int Columns = sqlite3_column_count(Read);
    std::string Insert = "INSERT INTO out." + Table + " VALUES (";
    for (int I = 0; I < Columns; ++I) Insert += I ? ", ?" : "?";
    Insert += ")";
    sqlite3_stmt* Write = nullptr;
    if (sqlite3_prepare_v2(Lite, Insert.c_str(), -1, &Write, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(Lite));
    while (sqlite3_step(Read) == SQLITE_ROW) {
      // Columns count from 0 and parameters from 1. Binding the value itself keeps its SQLite
      // type, with no conversion to text.
      for (int I = 0; I < Columns; ++I) sqlite3_bind_value(Write, I + 1, sqlite3_column_value(Read, I));
      sqlite3_step(Write);
      sqlite3_reset(Write);
    }
    // Both statements are finished before the commit, so neither still holds the attached file
    // when the caller detaches it.
    sqlite3_finalize(Write);
    sqlite3_finalize(Read);
    Lite_("COMMIT");
  }

  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  std::string SqlitePath;
  sqlite3* Lite = nullptr;
  // Shared by both export benchmarks to give each run a fresh folder or file name. BM_ExportData
  // is registered first and so takes 1, the number BM_PackExportFolder looks for.
  int Runs = 0;
};

Companies& TheCompanies() {
  static Companies Made;
  return Made;
}

void BM_ExportData(benchmark::State& State) {
  Companies& C = TheCompanies();
  ExportYes Service;
  // ExportYes has to be in place before the click, because the export asks its question from
  // there.
  TMessageServiceScope Scope(Service);
  for (auto _ : State) {
    State.PauseTiming();
    const QString Folder = QString::fromStdString(C.Folder.str()) + QStringLiteral("/export%1").arg(++C.Runs);
    TfmExport Window;
    Window.wwDBDTFromDate->SetDate(EncodeDate(2024, 3, 1));
    Window.wwDBDTToDate->SetDate(EncodeDate(2024, 3, 31));
    Window.edDirectory->setText(Folder);
    State.ResumeTiming();
    // The timing covers the click alone; making the window and setting its fields are paused. The
    // check that follows expects the export to have finished when click() returns.
    Window.BitBtnStart->click();
    State.PauseTiming();
    if (!QFile::exists(Folder + QStringLiteral("/cmitem.VODTbl"))) State.SkipWithError("the export failed");
    State.ResumeTiming();
  }
  // kIsRate divides the total by the elapsed time, so the rows are first multiplied by the
  // iterations.
  State.counters["rows/s"] = benchmark::Counter(double(kRows) * double(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExportData)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteExportData(benchmark::State& State) {
  Companies& C = TheCompanies();
  for (auto _ : State) {
    State.PauseTiming();
    // A new name each time, so ATTACH starts an empty file and the CREATE TABLE statements do not
    // meet tables from an earlier run.
    const std::string Out = C.Folder.str() + "/out" + std::to_string(++C.Runs) + ".sqlite";
    State.ResumeTiming();
    C.Lite_("ATTACH DATABASE '" + Out + "' AS out");
    // WHERE 0 selects nothing, so each table is created with the source's columns in the source's
    // order but no rows, which the insert by position depends on.
    for (const char* Table : {"stock", "cm", "cmitem"})
      C.Lite_(std::string("CREATE TABLE out.") + Table + " AS SELECT * FROM main." + Table + " WHERE 0");
    // Dates are compared as text. '2024-03-31 12:00:00' sorts after '2024-03-31', so the upper
    // bound is the next day, which keeps the whole of 31 March in the range.
    const std::string Range = " where ModifiedDate between '2024-03-01' and '2024-04-01'";
    C.CopySqlite("stock", "Select * from main.stock" + Range);
    C.CopySqlite("cm", "Select * from main.cm" + Range);
    // The lines are filled without a date of their own, so they are chosen through their memo's.
    C.CopySqlite("cmitem", "Select * from main.cmitem where SqNo in (Select SqNo from main.cm" + Range + ")");
    C.Lite_("DETACH DATABASE out");
  }
  State.counters["rows/s"] = benchmark::Counter(double(kRows) * double(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SqliteExportData)->Unit(benchmark::kMillisecond)->Iterations(1);

// Packing the folder of the first export as "Export and Send out" does.
void BM_PackExportFolder(benchmark::State& State) {
  Companies& C = TheCompanies();
  // Needs BM_ExportData to have run first in the same process. If it was filtered out, the folder
  // yields no files and the benchmark reports an error.
  const QDir Folder(QString::fromStdString(C.Folder.str()) + QStringLiteral("/export1"));
  std::vector<std::string> Files;
  for (const char* Extension : {"*.VODBlb", "*.VODTbl", "*.VODIdx", "*.VODPbl", "*.VODUpd", "*.VODCat", "*.VODCfg",
                                "*.VODLog"})
    for (const QString& Name : Folder.entryList({QString::fromLatin1(Extension)}, QDir::Files))
      Files.push_back(QFile::encodeName(Folder.filePath(Name)).toStdString());
  if (Files.empty()) State.SkipWithError("no export to pack");
  TZipWriteOptions Options;
  // The archive goes into the folder being packed, but the file list is fixed before the loop and
  // has no *.zip pattern, so the archive never packs itself.
  for (auto _ : State) WriteZipArchive(QFile::encodeName(Folder.filePath("upload.zip")).toStdString(), Files, Options);
}
BENCHMARK(BM_PackExportFolder)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
