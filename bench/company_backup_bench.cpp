// Backup and restore of a company holding 1,000,000 stock-journal rows,
// and VERIFY TABLE over all its tables, beside SQLite doing the alike work
// on a file with the same tables and rows: an online backup copy packed
// into the same kind of archive, the archive unpacked and put in place of
// the file, and PRAGMA integrity_check. Each line gives the bytes of the
// data moved per second; the archive's size is a counter.
//
// QVS_BENCH_ROWS sets another row count (a quick look at the figures).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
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
#include "engine/components/query.h"
#include "exchange/backup/company_files.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/text.h"
#include "platform/zip/zip_archive.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;

// A static Shop builds the company and the SQLite file once with matching stock-journal rows, and
// the benchmarks share both along with the archives in the backup folder. Work on the company's
// files runs inside RunWithCompanyOffline, while the SQLite benchmarks open and close their own
// connections. A restore needs an archive, so it first has EnsureArchives write whichever is
// absent. Throughput counts the bytes of the data files, not of the archives. The message service
// below throws on a message, so a dialog stops the run instead of being answered.
class NoQuestions : public TMessageService {
 public:
  TModalResult Show(const TMessageRequest& Request) override {
    throw std::runtime_error("unexpected message " + Request.Key.toStdString() + ": " + Request.Text.toStdString());
  }
};

// Shop reads this once and uses the result for both fills, so the two sides follow the same
// setting.
int64_t RowCount() {
  if (const char* Given = std::getenv("QVS_BENCH_ROWS")) return std::atoll(Given);
  return 1000000;
}

// Sql may hold several statements, as the schema does; sqlite3_exec runs them in turn and stops at
// the first that fails. The exception quotes the first 80 characters of the whole text, not the
// failing statement.
void SqliteRun(sqlite3* Db, const std::string& Sql) {
  char* Error = nullptr;
  if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &Error) != SQLITE_OK)
    throw std::runtime_error("sqlite: " + std::string(Error ? Error : "") + " in " + Sql.substr(0, 80));
}

uint64_t BytesOf(const std::vector<std::string>& Files) {
  uint64_t Total = 0;
  // file_size throws if a file is absent, so a list that no longer matches the folder ends the
  // run.
  for (const std::string& F : Files) Total += fs::file_size(F);
  return Total;
}

// The company and the SQLite file, made once for the program.
struct Shop {
  Shop() {
    bench_company::EnsureApplication("company_backup_bench");
    fs::create_directories(Folder.str() + "/backup");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET COCODE = 'SHOP1', VER = '40000'");

    // The rows: every pair of two counts up to the square root.
    const int64_t Rows = RowCount();
    // Side is the smallest whole number whose square reaches Rows: 1,000 for 1,000,000 rows, 39
    // for 1,500, since 38 squared is only 1,444.
    int64_t Side = 1;
    while (Side * Side < Rows) ++Side;
    Dm->ExecSQL(Dm->dbKRV, "CREATE TABLE Nums (N INTEGER)");
    for (int64_t I = 0; I < Side; ++I) Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Nums VALUES (" + QString::number(I) + ")");
    // Crossing Nums with itself gives Side squared pairs, and a.N * Side + b.N numbers them from 0
    // without repeats, so the WHERE cuts the surplus: with 1,500 rows, 1,521 pairs lose 21. At
    // Side 1,000, row 2,345 is D2, item 345, stock code S345.
    const QString Fill =
        "INSERT INTO stockjnl (SqNo, ItemNo, SItemNo, StockCode, JnlDate, Qty, Signal, CostPrice, UnitPrice) "
        "SELECT 'D' + CAST(a.N AS VARCHAR(10)), b.N, 0, 'S' + CAST(b.N AS VARCHAR(10)), DATE '2024-03-01', b.N, 1, "
        "2.5, 4.25 FROM Nums a, Nums b WHERE a.N * " +
        QString::number(Side) + " + b.N < " + QString::number(Rows);
    Dm->ExecSQL(Dm->dbKRV, Fill);
    // Dropped so that this helper table is neither backed up nor verified with the company.
    Dm->ExecSQL(Dm->dbKRV, "DROP TABLE Nums");
    Password = BackupPassword(*Dm);

    SqlitePath = Folder.str() + "/shop.sqlite";
    sqlite3* Db = nullptr;
    sqlite3_open(SqlitePath.c_str(), &Db);
    SqliteRun(Db, SqliteSchema() + "INSERT INTO company (COCODE, VER) VALUES ('SHOP1', '40000');");
    // Counts i from 0 to Rows - 1 and splits it by Side: i / Side is the a.N of the company's fill
    // and i % Side its b.N, so both sides get the same values.
    SqliteRun(Db, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
                      std::to_string(Rows) +
                      ") INSERT INTO stockjnl (SqNo, ItemNo, SItemNo, StockCode, JnlDate, Qty, Signal, CostPrice, "
                      "UnitPrice) SELECT 'D' || (i / " +
                      std::to_string(Side) + "), i % " + std::to_string(Side) + ", 0, 'S' || (i % " +
                      std::to_string(Side) + "), '2024-03-01', i % " + std::to_string(Side) + ", 1, 2.5, 4.25 FROM n");
    // No connection stays open after this, which lets the restore replace the file and each
    // benchmark open its own.
    sqlite3_close(Db);
  }

  std::vector<std::string> CompanyFiles() const {
    std::vector<std::string> Files;
    // Relies on the global DataPath that OpenCompany set. The list is built anew at each call, and
    // encodeName turns the Qt names into the bytes the file system uses.
    for (const QString& F : CompanyBackupFiles(DataPath)) Files.push_back(QFile::encodeName(F).toStdString());
    return Files;
  }

  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  std::string Password;
  std::string SqlitePath;
  std::string Archive() const { return Folder.str() + "/backup/krv4bak.zip"; }
  std::string SqliteArchive() const { return Folder.str() + "/backup/shop.zip"; }
};

Shop& TheShop() {
  static Shop Made;
  return Made;
}

// The restores need the backups' archives, whichever ran first.
void EnsureArchives(Shop& S) {
  // Lets a restore run alone, for instance under a benchmark filter. The SQLite file is packed
  // directly, with no online copy, as no connection is open on it here.
  if (!fs::exists(S.Archive()))
    RunWithCompanyOffline(*S.Dm, [&] { WriteZipArchive(S.Archive(), S.CompanyFiles(), {S.Password}); });
  if (!fs::exists(S.SqliteArchive())) WriteZipArchive(S.SqliteArchive(), {S.SqlitePath}, {S.Password});
}

void BM_BackupCompany(benchmark::State& State) {
  Shop& S = TheShop();
  NoQuestions Service;
  TMessageServiceScope Scope(Service);
  uint64_t Bytes = 0;
  for (auto _ : State) {
    // The file list, the sizes and the packing all happen while the company is offline, and so
    // does the timing of them.
    RunWithCompanyOffline(*S.Dm, [&] {
      const std::vector<std::string> Files = S.CompanyFiles();
      Bytes += BytesOf(Files);
      TZipWriteOptions Options;
      Options.Password = S.Password;
      WriteZipArchive(S.Archive(), Files, Options);
    });
  }
  State.SetBytesProcessed(static_cast<int64_t>(Bytes));
  // Size of the archive left by the last pass, in millions of bytes.
  State.counters["archive_MB"] = static_cast<double>(fs::file_size(S.Archive())) / 1e6;
}
// Rates are worked out from elapsed time, not processor time, so waiting for the disk counts.
BENCHMARK(BM_BackupCompany)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteBackupCompany(benchmark::State& State) {
  Shop& S = TheShop();
  // Has the same file name as SqlitePath, so the restore finds shop.sqlite in the archive whether
  // this benchmark or EnsureArchives wrote it.
  const std::string Copy = S.Folder.str() + "/backup/shop.sqlite";
  uint64_t Bytes = 0;
  for (auto _ : State) {
    sqlite3* From = nullptr;
    sqlite3* To = nullptr;
    sqlite3_open(S.SqlitePath.c_str(), &From);
    sqlite3_open(Copy.c_str(), &To);
    sqlite3_backup* Backup = sqlite3_backup_init(To, "main", From, "main");
    // -1 copies the remaining pages in one call. The backup object must be finished before either
    // connection is closed.
    sqlite3_backup_step(Backup, -1);
    sqlite3_backup_finish(Backup);
    sqlite3_close(To);
    sqlite3_close(From);
    Bytes += fs::file_size(Copy);
    TZipWriteOptions Options;
    Options.Password = S.Password;
    WriteZipArchive(S.SqliteArchive(), {Copy}, Options);
    // Removed after its size is taken, so the next pass copies into a new file.
    fs::remove(Copy);
  }
  State.SetBytesProcessed(static_cast<int64_t>(Bytes));
  State.counters["archive_MB"] = static_cast<double>(fs::file_size(S.SqliteArchive())) / 1e6;
}
BENCHMARK(BM_SqliteBackupCompany)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestoreCompany(benchmark::State& State) {
  Shop& S = TheShop();
  EnsureArchives(S);
  NoQuestions Service;
  TMessageServiceScope Scope(Service);
  uint64_t Bytes = 0;
  for (auto _ : State) {
    RunWithCompanyOffline(*S.Dm,
                          [&] { RestoreCompanyFolder(QString::fromStdString(S.Archive()), DataPath, S.Password); });
    // Measured after the restore, so it counts the files now in the company folder.
    Bytes += BytesOf(S.CompanyFiles());
  }
  State.SetBytesProcessed(static_cast<int64_t>(Bytes));
}
BENCHMARK(BM_RestoreCompany)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteRestoreCompany(benchmark::State& State) {
  Shop& S = TheShop();
  EnsureArchives(S);
  const std::string Staging = S.Folder.str() + "/staging";
  uint64_t Bytes = 0;
  for (auto _ : State) {
    fs::create_directories(Staging);
    TZipReader Reader(S.SqliteArchive());
    Reader.SetPassword(S.Password);
    Reader.ExtractAll(Staging);
    // Replaces the existing file in one step. Staging lies under the same Folder as the target,
    // because a rename cannot cross file systems.
    fs::rename(Staging + "/shop.sqlite", S.SqlitePath);
    fs::remove_all(Staging);
    Bytes += fs::file_size(S.SqlitePath);
  }
  State.SetBytesProcessed(static_cast<int64_t>(Bytes));
}
BENCHMARK(BM_SqliteRestoreCompany)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyCompany(benchmark::State& State) {
  Shop& S = TheShop();
  NoQuestions Service;
  TMessageServiceScope Scope(Service);
  // Data sets of both databases are closed before the tables are verified, outside the timing.
  S.Dm->dbKRV.CloseDataSets();
  S.Dm->dbUNO.CloseDataSets();
  QStringList Tables;
  S.Dm->VODSessionKRV.GetTableNames(S.Dm->dbKRV.DatabaseName(), Tables);
  // Taken once and multiplied by the number of passes at the end, unlike the backup and restore,
  // which add up sizes as they go.
  uint64_t Bytes = BytesOf(S.CompanyFiles());
  int64_t Damaged = 0;
  for (auto _ : State) {
    for (const QString& Table : Tables) {
      TVODQuery Query;
      Query.SetSessionName(S.Dm->dbKRV.SessionName());
      Query.SetDatabaseName(S.Dm->dbKRV.DatabaseName());
      Query.SetSQLText("VERIFY TABLE \"" + Table + "\"");
      Query.ExecSQL();
      // A true result counts as damage here, not as success.
      Damaged += Query.ExecutionResult() ? 1 : 0;
    }
  }
  if (Damaged != 0) State.SkipWithError("VERIFY found errors");
  State.SetBytesProcessed(static_cast<int64_t>(Bytes * State.iterations()));
  State.counters["tables"] = static_cast<double>(Tables.size());
}
BENCHMARK(BM_VerifyCompany)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteVerifyCompany(benchmark::State& State) {
  Shop& S = TheShop();
  for (auto _ : State) {
    sqlite3* Db = nullptr;
    sqlite3_open(S.SqlitePath.c_str(), &Db);
    sqlite3_stmt* Check = nullptr;
    sqlite3_prepare_v2(Db, "PRAGMA integrity_check", -1, &Check, nullptr);
    // A sound database gives a single row reading "ok"; otherwise the rows describe problems, so
    // the first one settles it. The text is read only once a row is there.
    if (sqlite3_step(Check) != SQLITE_ROW ||
        std::string(reinterpret_cast<const char*>(sqlite3_column_text(Check, 0))) != "ok")
      State.SkipWithError("integrity_check found errors");
    sqlite3_finalize(Check);
    sqlite3_close(Db);
  }
  State.SetBytesProcessed(static_cast<int64_t>(fs::file_size(S.SqlitePath) * State.iterations()));
}
BENCHMARK(BM_SqliteVerifyCompany)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
