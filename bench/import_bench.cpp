// The import from other formats: 20,000 customers read from a delimited
// text file into an empty company through the import window's customer
// table (its new-record defaults and completion before each post), and the
// same file again as an update of every row. Each row is posted on its own,
// as the window starts no transaction around a run; the SQLite yardstick
// inserts, then updates, the same values one autocommitted statement at a
// time.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QFile>

#include "bench/bench_company.h"
#include "bench/company_sqlite_schema.h"
#include "exchange/import_window.h"
#include "platform/formats/import_reader.h"
#include "platform/lang/message_service.h"

namespace {

constexpr int kCustomers = 20000;

// Any message is a failure of the run being timed.
class NoMessages : public TMessageService {
 public:
  TModalResult Show(const TMessageRequest& Request) override {
    throw std::runtime_error("unexpected message " + Request.Key.toStdString() + ": " + Request.Text.toStdString());
  }
};

struct Company {
  Company() {
    bench_company::EnsureApplication("import_bench");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    UserId = QStringLiteral("ADMIN");
    File = QString::fromStdString(Folder.str() + "/customers.csv");
    QFile F(File);
    if (!F.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the customer file");
    F.write("MCode,EName,EAdd,TELNO,CREDITLTD,CREATEDATE,ISSUESTATEMENT\r\n");
    for (int I = 0; I < kCustomers; ++I)
      F.write(QStringLiteral("C%1,\"客戶 %1, Ltd\",\"%2 Queen's Road\",2%3,%4,%5/%6/2025,%7\r\n")
                  .arg(I, 6, 10, QLatin1Char('0'))
                  .arg(I % 500)
                  .arg(I % 10000000, 7, 10, QLatin1Char('0'))
                  .arg((I % 50) * 1000)
                  .arg(1 + I % 28, 2, 10, QLatin1Char('0'))
                  .arg(1 + I % 12, 2, 10, QLatin1Char('0'))
                  .arg(I % 2 ? QStringLiteral("True") : QStringLiteral("False"))
                  .toUtf8());
    F.close();
    Window = std::make_unique<TfmImportw>();

    sqlite3_open((Folder.str() + "/shop.sqlite").c_str(), &Lite);
    bench_company::ExecLite(Lite, SqliteSchema());
  }
  ~Company() {
    Window.reset();
    sqlite3_close(Lite);
  }

  // Reads the file and writes it through the window's table, as a run does.
  TImportStatistics Import() {
    TImportSpec Spec;
    Spec.Read.FileName = File;
    const TImportSource Source = SelectRows(ReadImportFile(Spec.Read), Spec);
    Window->taClient.Open();
    Spec.Mapping = AutoMapping(Window->taClient, Source.Columns);
    TImportStatistics S = RunImport(Window->taClient, QStringLiteral("MCode"), Spec, Source);
    Window->taClient.Close();
    if (S.Result != TImportResult::Success) throw std::runtime_error("the import failed");
    return S;
  }

  // The same values into SQLite, one statement a row: an insert, or an
  // update by code.
  void Lite_(bool Update) {
    TImportReadOptions O;
    O.FileName = File;
    const TImportGrid Grid = ReadImportFile(O);
    sqlite3_stmt* S = nullptr;
    const char* Sql = Update ? "UPDATE client SET EName = ?2, EAdd = ?3, TELNO = ?4, CREDITLTD = ?5, CREATEDATE = ?6, "
                               "ISSUESTATEMENT = ?7 WHERE MCode = ?1"
                             : "INSERT INTO client (MCode, EName, EAdd, TELNO, CREDITLTD, CREATEDATE, ISSUESTATEMENT, "
                               "Close, PAYTYPE, MTYPE, PriceLevel, Terms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, '1', "
                               "'C', 'S', 0)";
    if (sqlite3_prepare_v2(Lite, Sql, -1, &S, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Lite));
    for (size_t R = 1; R < Grid.Rows.size(); ++R) {
      for (int C = 0; C < 7; ++C) {
        const std::string V = ToUtf8(Grid.Rows[R][static_cast<size_t>(C)].AsString());
        sqlite3_bind_text(S, C + 1, V.c_str(), static_cast<int>(V.size()), SQLITE_TRANSIENT);
      }
      if (sqlite3_step(S) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Lite));
      sqlite3_reset(S);
    }
    sqlite3_finalize(S);
  }

  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  std::unique_ptr<TfmImportw> Window;
  QString File;
  sqlite3* Lite = nullptr;
};

Company& Shared() {
  static Company C;
  return C;
}

void BM_ImportCustomers(benchmark::State& State) {
  Company& C = Shared();
  NoMessages Quiet;
  TMessageServiceScope Scope(Quiet);
  int64_t Rows = 0;
  for (auto _ : State) {
    State.PauseTiming();
    C.Dm->ExecSQL(C.Dm->dbKRV, QStringLiteral("DELETE FROM Client"));
    State.ResumeTiming();
    Rows += C.Import().TotalAdded;
  }
  State.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(Rows), benchmark::Counter::kIsRate);
}

void BM_SqliteImportCustomers(benchmark::State& State) {
  Company& C = Shared();
  for (auto _ : State) {
    State.PauseTiming();
    bench_company::ExecLite(C.Lite, "DELETE FROM client");
    State.ResumeTiming();
    C.Lite_(false);
  }
}

void BM_UpdateCustomers(benchmark::State& State) {
  Company& C = Shared();
  NoMessages Quiet;
  TMessageServiceScope Scope(Quiet);
  int64_t Rows = 0;
  for (auto _ : State) Rows += C.Import().TotalUpdated;
  State.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(Rows), benchmark::Counter::kIsRate);
}

void BM_SqliteUpdateCustomers(benchmark::State& State) {
  Company& C = Shared();
  for (auto _ : State) C.Lite_(true);
}

BENCHMARK(BM_ImportCustomers)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteImportCustomers)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UpdateCustomers)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteUpdateCustomers)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
