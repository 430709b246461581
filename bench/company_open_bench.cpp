// Opening an existing company the way the program does (the company
// session connects, the configuration is asked for "DefaultDB" and
// "MemDB", both database components connect and the data version is read)
// beside SQLite opening a file with the same tables and reading the same
// version field.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_company.h"
#include "bench/company_sqlite_schema.h"
#include "core/base/app_globals.h"
#include "core/company/create_scripts.h"
#include "core/company/data_module.h"
#include "core/base/settings_file.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace {

// Any question during a measured open is a failure of the set-up.
class NoQuestions : public TMessageService {
 public:
  TModalResult Show(const TMessageRequest& Request) override {
    throw std::runtime_error("unexpected message " + Request.Key.toStdString() + ": " + Request.Text.toStdString());
  }
};

// One catalog and one company made by the program's own routines, and the
// SQLite file beside them; made once for the program.
struct Companies {
  Companies() {
    bench_company::EnsureApplication("company_open_bench");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET COCODE = 'SHOP1', VER = '40000'");

    SqlitePath = Folder.str() + "/shop.sqlite";
    sqlite3* Db = nullptr;
    sqlite3_open(SqlitePath.c_str(), &Db);
    const std::string Schema = SqliteSchema() + "INSERT INTO company (COCODE, VER) VALUES ('SHOP1', '40000');";
    char* Error = nullptr;
    if (sqlite3_exec(Db, Schema.c_str(), nullptr, nullptr, &Error) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite schema: ") + (Error ? Error : ""));
    sqlite3_close(Db);
  }

  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  std::string SqlitePath;
};

Companies& TheCompanies() {
  static Companies Made;
  return Made;
}

void BM_OpenCompany(benchmark::State& State) {
  Companies& C = TheCompanies();
  NoQuestions Service;
  TMessageServiceScope Scope(Service);
  for (auto _ : State) {
    if (!C.Dm->ConnectDatabase()) State.SkipWithError("the company did not open");
  }
}
BENCHMARK(BM_OpenCompany)->Unit(benchmark::kMillisecond);

void BM_SqliteOpenCompany(benchmark::State& State) {
  Companies& C = TheCompanies();
  for (auto _ : State) {
    sqlite3* Db = nullptr;
    sqlite3_open_v2(C.SqlitePath.c_str(), &Db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* Ver = nullptr;
    sqlite3_prepare_v2(Db, "SELECT VER FROM company ORDER BY COCODE LIMIT 1", -1, &Ver, nullptr);
    if (sqlite3_step(Ver) != SQLITE_ROW) State.SkipWithError("no version");
    benchmark::DoNotOptimize(sqlite3_column_text(Ver, 0));
    sqlite3_finalize(Ver);
    sqlite3_close(Db);
  }
}
BENCHMARK(BM_SqliteOpenCompany)->Unit(benchmark::kMillisecond);

}  // namespace
