// The merge import: 50,000 stock items and 20,000 customers of another
// location's export merged into a company that has none of them, and the
// same folder merged again into the company that now holds them all (every
// row located and found not older). The SQLite yardstick does the same
// per row in one transaction per table: look the key up, insert a missing
// row, update an older one. Exporting the folder is not measured.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <stdexcept>

#include "bench/bench_company.h"
#include "core/app_globals.h"
#include "exchange/export_data.h"
#include "exchange/merge_import.h"
#include "platform/lang/message_service.h"
#include "platform/ui/db_date_edit.h"

namespace {

constexpr int kStock = 50000;
constexpr int kCustomers = 20000;

// Yes to the export's and the merge's question; anything else fails the run.
class AnswerYes : public TMessageService {
 public:
  TModalResult Show(const TMessageRequest& Request) override {
    if (Request.Key == QLatin1String("ExportData") || Request.Key == QLatin1String("Import")) return mrYes;
    throw std::runtime_error("unexpected message " + Request.Key.toStdString() + ": " + Request.Text.toStdString());
  }
};

struct Company {
  Company() {
    bench_company::EnsureApplication("merge_import_bench");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    UserId = QStringLiteral("ADMIN");
    ProgramEdition = QStringLiteral("KRV");
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO Stock (StockCode, EName, OPENINGQTY, SUNITPRICE, ModifiedBy, ModifiedDate) VALUES (:K, :N, 5, "
        u"12.5, 'CLERK', TIMESTAMP '2024-03-20 12:00:00')",
        kStock, [](TVODQuery& Q, int I) {
          Q.ParamByName("K")->SetAsString(QStringLiteral("S%1").arg(I, 6, 10, QLatin1Char('0')));
          Q.ParamByName("N")->SetAsString(QStringLiteral("貨品 %1").arg(I));
        });
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO Client (MCode, EName, MTYPE, OPENINGBAL, ModifiedBy, ModifiedDate) VALUES (:K, :N, 'C', 100, "
        u"'CLERK', TIMESTAMP '2024-03-20 12:00:00')",
        kCustomers, [](TVODQuery& Q, int I) {
          Q.ParamByName("K")->SetAsString(QStringLiteral("C%1").arg(I, 6, 10, QLatin1Char('0')));
          Q.ParamByName("N")->SetAsString(QStringLiteral("客戶 %1").arg(I));
        });
    Source = QString::fromStdString(Folder.str() + "/Export/Shop2");
    {
      AnswerYes Yes;
      TMessageServiceScope Scope(Yes);
      TfmExport Export;
      Export.wwDBDTFromDate->SetDate(EncodeDateTime(1900, 1, 1, 0, 0, 0, 0));
      Export.wwDBDTToDate->SetDate(Now());
      Export.edDirectory->setText(Source);
      Export.cbMasterOnly->setChecked(true);
      Export.BitBtnStart->click();
    }
    Empty();

    sqlite3_open((Folder.str() + "/merge.sqlite").c_str(), &Lite);
    bench_company::ExecLite(
        Lite,
        "CREATE TABLE src_stock (StockCode TEXT PRIMARY KEY, EName TEXT, OPENINGQTY REAL, SUNITPRICE REAL, "
        "ModifiedBy TEXT, ModifiedDate REAL);"
        "CREATE TABLE stock (StockCode TEXT PRIMARY KEY, EName TEXT, OPENINGQTY REAL, OnHandQty REAL, "
        "SUNITPRICE REAL, ModifiedBy TEXT, ModifiedDate REAL);"
        "CREATE TABLE src_client (MCode TEXT PRIMARY KEY, EName TEXT, OPENINGBAL REAL, ModifiedBy TEXT, "
        "ModifiedDate REAL);"
        "CREATE TABLE client (MCode TEXT PRIMARY KEY, EName TEXT, OPENINGBAL REAL, CURBAL REAL, ModifiedBy TEXT, "
        "ModifiedDate REAL);");
    bench_company::ExecLite(Lite, "BEGIN");
    for (int I = 0; I < kStock; ++I)
      bench_company::ExecLite(Lite, "INSERT INTO src_stock VALUES ('S" + std::to_string(I) + "', 'Item " +
                                        std::to_string(I) + "', 5, 12.5, 'CLERK', 45371.5)");
    for (int I = 0; I < kCustomers; ++I)
      bench_company::ExecLite(Lite, "INSERT INTO src_client VALUES ('C" + std::to_string(I) + "', 'Party " +
                                        std::to_string(I) + "', 100, 'CLERK', 45371.5)");
    bench_company::ExecLite(Lite, "COMMIT");
  }
  ~Company() { sqlite3_close(Lite); }

  void Empty() {
    Dm->ExecSQL(Dm->dbKRV, QStringLiteral("DELETE FROM Stock"));
    Dm->ExecSQL(Dm->dbKRV, QStringLiteral("DELETE FROM Client"));
  }

  // One merge through the window, as a user starts it.
  void Merge() {
    AnswerYes Yes;
    TMessageServiceScope Scope(Yes);
    TfmImport Window;
    Window.RunOpenDialog = [this](QFileDialog& D) {
      D.selectFile(Source + QStringLiteral("/stock.VODTbl"));
      return int(QDialog::Accepted);
    };
    Window.BitBtnStartClick();
    const QListWidget* Log = Window.ListBox1;
    if (Log->count() == 0 || Log->item(Log->count() - 1)->text() != QLatin1String("Data Import was completed!"))
      throw std::runtime_error("the merge did not finish");
  }

  // The same rows by SQLite: locate, then insert a missing row or update
  // an older one.
  void LiteMerge() {
    struct TStep {
      const char* Read;
      const char* Find;
      const char* Insert;
      const char* Update;
    };
    const TStep Steps[] = {
        {"SELECT StockCode, EName, OPENINGQTY, SUNITPRICE, ModifiedBy, ModifiedDate FROM src_stock",
         "SELECT ModifiedDate FROM stock WHERE StockCode = ?1",
         "INSERT INTO stock VALUES (?1, ?2, ?3, ?3, ?4, ?5, ?6)",
         "UPDATE stock SET EName = ?2, SUNITPRICE = ?4, ModifiedBy = ?5, ModifiedDate = ?6 WHERE StockCode = ?1"},
        {"SELECT MCode, EName, OPENINGBAL, ModifiedBy, ModifiedDate FROM src_client",
         "SELECT ModifiedDate FROM client WHERE MCode = ?1", "INSERT INTO client VALUES (?1, ?2, ?3, ?3, ?4, ?5)",
         "UPDATE client SET EName = ?2, ModifiedBy = ?4, ModifiedDate = ?5 WHERE MCode = ?1"}};
    for (const TStep& Step : Steps) {
      bench_company::ExecLite(Lite, "BEGIN");
      sqlite3_stmt *Read = nullptr, *Find = nullptr, *Insert = nullptr, *Update = nullptr;
      sqlite3_prepare_v2(Lite, Step.Read, -1, &Read, nullptr);
      sqlite3_prepare_v2(Lite, Step.Find, -1, &Find, nullptr);
      sqlite3_prepare_v2(Lite, Step.Insert, -1, &Insert, nullptr);
      sqlite3_prepare_v2(Lite, Step.Update, -1, &Update, nullptr);
      const int Columns = sqlite3_column_count(Read);
      while (sqlite3_step(Read) == SQLITE_ROW) {
        sqlite3_bind_value(Find, 1, sqlite3_column_value(Read, 0));
        sqlite3_stmt* Write = nullptr;
        if (sqlite3_step(Find) != SQLITE_ROW)
          Write = Insert;
        else if (sqlite3_column_double(Find, 0) < sqlite3_column_double(Read, Columns - 1))
          Write = Update;
        sqlite3_reset(Find);
        if (Write == nullptr) continue;
        for (int C = 0; C < Columns; ++C) sqlite3_bind_value(Write, C + 1, sqlite3_column_value(Read, C));
        if (sqlite3_step(Write) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Lite));
        sqlite3_reset(Write);
      }
      for (sqlite3_stmt* S : {Read, Find, Insert, Update}) sqlite3_finalize(S);
      bench_company::ExecLite(Lite, "COMMIT");
    }
  }

  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  QString Source;
  sqlite3* Lite = nullptr;
};

Company& Shared() {
  static Company C;
  return C;
}

void Rate(benchmark::State& State) {
  State.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(State.iterations()) *
                                                              (kStock + kCustomers),
                                                          benchmark::Counter::kIsRate);
}

void BM_MergeIntoEmpty(benchmark::State& State) {
  Company& C = Shared();
  for (auto _ : State) {
    State.PauseTiming();
    C.Empty();
    State.ResumeTiming();
    C.Merge();
  }
  Rate(State);
}

void BM_SqliteMergeIntoEmpty(benchmark::State& State) {
  Company& C = Shared();
  for (auto _ : State) {
    State.PauseTiming();
    bench_company::ExecLite(C.Lite, "DELETE FROM stock; DELETE FROM client;");
    State.ResumeTiming();
    C.LiteMerge();
  }
  Rate(State);
}

// Runs after the merge into the empty company: every row is there.
void BM_MergeAgain(benchmark::State& State) {
  Company& C = Shared();
  for (auto _ : State) C.Merge();
  Rate(State);
}

void BM_SqliteMergeAgain(benchmark::State& State) {
  Company& C = Shared();
  for (auto _ : State) C.LiteMerge();
  Rate(State);
}

BENCHMARK(BM_MergeIntoEmpty)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteMergeIntoEmpty)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MergeAgain)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteMergeAgain)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
