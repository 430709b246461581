// Bank reconciliation as a user meets it, on a bank account with 50,000
// journal lines in the month (and as many of another account beside them).
//
// BM_OpenBankRec: the window's data opened on the account and the month:
// the bank accounts, the journal filtered to the account and range, the
// walk that totals it, and the two balance sums. BM_InvertTicks: every
// tick of the range turned round, line by line in one transaction.
// Beside each, SQLite reads the same lines by the same index and sums, and
// rewrites each line's tick in one transaction.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "accounting/bank_reconciliation.h"
#include "bench/bench_company.h"
#include "bench/company_sqlite_schema.h"
#include "core/base/app_globals.h"
#include "core/company/create_scripts.h"
#include "core/company/data_module.h"
#include "core/base/settings_file.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/datetime.h"
#include "tests/support/test_folder.h"

namespace {

// Both sides are loaded through the same Fill, so they hold the same journal lines apart from how
// a date is written. Each store is a static object built at first use, before the timed loop
// starts: Company drives the program's data module, while Lite keeps a SQLite connection with its
// statements already prepared. The opening benchmarks read the month and check the line count. The
// inverting ones write to the shared store, so the ticks they leave are what a later run reads.
constexpr int kLines = 50000;
// Fill does not shorten its last batch, so this must divide kLines: 50,000 / 500 gives 100 INSERT
// statements per account. A batch of 600 would run on to 50,400 rows and fail the line counts.
constexpr int kBatch = 500;
constexpr const char* kBank = "1020-10";

// Answers the one question expected while the company is set up and throws on another, so an
// unforeseen dialog ends the run instead of getting a made-up answer.
class YesToTheChart : public TMessageService {
 public:
  TModalResult Show(const TMessageRequest& Request) override {
    if (Request.Key == QStringLiteral("AppendAC")) return mrYes;
    throw std::runtime_error("unexpected message " + Request.Key.toStdString());
  }
};

// Line I of either account, spread over March 2018.
std::string Row(const char* AcCode, int I) {
  char Text[200];
  std::snprintf(Text, sizeof Text, "('%s%06d', 1, 'J%06d', DATE '2018-03-%02d', '%s', '201803', %s, %d, %d)",
                std::string(AcCode) == kBank ? "B" : "O", I, I, 1 + I % 31, AcCode,
                I % 3 == 0 ? "TRUE" : "FALSE", I % 2 == 0 ? 10 + I % 90 : 0, I % 2 == 0 ? 0 : 5 + I % 70);
  return Text;
}

template <class Run>
void Fill(Run&& Execute) {
  for (const char* AcCode : {kBank, "1060"})
    for (int From = 0; From < kLines; From += kBatch) {
      std::string Sql = "INSERT INTO jnl (SqNo, ItemNo, JnlNo, JnlDate, AcCode, ACPeriod, Checked, Dr, Cr) VALUES ";
      for (int I = From; I < From + kBatch; ++I) Sql += (I == From ? "" : ", ") + Row(AcCode, I);
      Execute(Sql);
    }
}

struct Company {
  Company() {
    bench_company::EnsureApplication("bank_rec_bench");
    ProgramEdition = QStringLiteral("KRV");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    Dm->ExecSQL(Dm->dbKRV,
                "UPDATE Company SET COCODE = 'SHOP1', CURCODE = 'HKD', STARTDATE = DATE '2018-01-01', "
                "ENDDATE = DATE '2018-12-31'");
    YesToTheChart Yes;
    // The scope must be in place before CheckAcChart, which may ask about the chart.
    TMessageServiceScope Scope(Yes);
    Dm->CheckAcChart();
    // One transaction spans the 200 INSERT statements, so there is a single commit.
    Dm->dbKRV.StartTransaction();
    Fill([&](const std::string& Sql) { Dm->ExecSQL(Dm->dbKRV, QString::fromStdString(Sql)); });
    Dm->dbKRV.Commit(true);
  }

  // Dm is declared last and so destroyed first, while the Profile it was given by address and the
  // folder still exist.
  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
};

Company& TheCompany() {
  static Company Made;
  return Made;
}

void BM_OpenBankRec(benchmark::State& State) {
  Company& C = TheCompany();
  for (auto _ : State) {
    // A new object each pass, so its construction and the opening of the accounts are part of the
    // measured time.
    TBankRecData Rec(*C.Dm);
    Rec.OpenAccounts();
    Rec.ApplyFilter(kBank, EncodeDate(2018, 3, 1), EncodeDate(2018, 3, 31));
    benchmark::DoNotOptimize(Rec.BankBalance());
    // The other account has 50,000 lines on the same dates, so a filter that ignored the account
    // would count 100,000 here.
    if (Rec.taJnl.RecordCount() != kLines) State.SkipWithError("wrong line count");
  }
}
BENCHMARK(BM_OpenBankRec)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_InvertTicks(benchmark::State& State) {
  Company& C = TheCompany();
  // Opened and filtered once, outside the timing; the passes then turn the same lines again and
  // again.
  TBankRecData Rec(*C.Dm);
  Rec.OpenAccounts();
  Rec.ApplyFilter(kBank, EncodeDate(2018, 3, 1), EncodeDate(2018, 3, 31));
  for (auto _ : State) {
    Rec.InvertChecks();
    benchmark::DoNotOptimize(Rec.TempAmt);
  }
}
BENCHMARK(BM_InvertTicks)->Iterations(4)->Unit(benchmark::kMillisecond);

// ----- SQLite on the same tables and index

struct Lite {
  Lite() {
    Path = Folder.str() + "/bankrec.sqlite";
    sqlite3_open(Path.c_str(), &Db);
    bench_company::ExecLite(Db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
    bench_company::ExecLite(Db, SqliteSchema());
    bench_company::ExecLite(Db, "BEGIN");
    // SQLite keeps dates as text in the same order.
    Fill([&](std::string Sql) {
      // Turns DATE '2018-03-01' into '2018-03-01': five characters go, the opening quote stays,
      // and the search resumes from there. The lambda takes Sql by value, so it edits its own
      // copy.
      for (size_t At = Sql.find("DATE '"); At != std::string::npos; At = Sql.find("DATE '", At)) Sql.erase(At, 5);
      bench_company::ExecLite(Db, Sql);
    });
    bench_company::ExecLite(Db, "INSERT INTO acchart (AcCode, EName, CAT, DetailAc, OpeningBal) VALUES "
                                "('1020-10', 'Bank', 'B', 1, 500)");
    bench_company::ExecLite(Db, "COMMIT");
    // Prepared once here, so the timed loops bind and step without parsing SQL.
    Prepare(Accounts, "SELECT * FROM acchart WHERE CAT = 'B' AND DetailAc = 1");
    Prepare(Lines, "SELECT rowid, Dr, Cr, Checked FROM jnl WHERE AcCode = ? AND JnlDate >= ? AND JnlDate <= ? "
                   "ORDER BY AcCode, JnlDate, JnlNo");
    Prepare(Before, "SELECT sum(Dr - Cr) FROM jnl WHERE AcCode = ? AND JnlDate < ?");
    Prepare(UpTo, "SELECT sum(Dr - Cr) FROM jnl WHERE AcCode = ? AND JnlDate <= ?");
    Prepare(Flip, "UPDATE jnl SET Checked = NOT coalesce(Checked, 0) WHERE rowid = ?");
  }
  ~Lite() {
    // Statements go before the connection, since sqlite3_close refuses to close while one is still
    // open. Finalizing a null pointer does nothing.
    for (sqlite3_stmt* S : {Accounts, Lines, Before, UpTo, Flip}) sqlite3_finalize(S);
    sqlite3_close(Db);
  }
  void Prepare(sqlite3_stmt*& S, const char* Sql) {
    if (sqlite3_prepare_v2(Db, Sql, -1, &S, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Db));
  }
  void BindRange(sqlite3_stmt* S) {
    // SQLITE_STATIC makes no copy; these literals last as long as the program.
    sqlite3_bind_text(S, 1, kBank, -1, SQLITE_STATIC);
    sqlite3_bind_text(S, 2, "2018-03-01", -1, SQLITE_STATIC);
    sqlite3_bind_text(S, 3, "2018-03-31", -1, SQLITE_STATIC);
  }
  double Sum(sqlite3_stmt* S, const char* Date) {
    sqlite3_bind_text(S, 1, kBank, -1, SQLITE_STATIC);
    sqlite3_bind_text(S, 2, Date, -1, SQLITE_STATIC);
    // With no matching line, sum still returns one row holding NULL, which reads as 0. That is the
    // case for Before, as no line is dated earlier than March.
    const double V = sqlite3_step(S) == SQLITE_ROW ? sqlite3_column_double(S, 0) : 0;
    // Without the reset, the next bind on this statement would be refused.
    sqlite3_reset(S);
    return V;
  }

  qvs_test::TempFolder Folder;
  std::string Path;
  sqlite3* Db = nullptr;
  sqlite3_stmt *Accounts = nullptr, *Lines = nullptr, *Before = nullptr, *UpTo = nullptr, *Flip = nullptr;
};

Lite& TheLite() {
  static Lite Made;
  return Made;
}

void BM_SqliteOpenBankRec(benchmark::State& State) {
  Lite& L = TheLite();
  for (auto _ : State) {
    while (sqlite3_step(L.Accounts) == SQLITE_ROW) {
    }
    sqlite3_reset(L.Accounts);
    L.BindRange(L.Lines);
    double Cur = 0, Unpresented = 0;
    int Count = 0;
    while (sqlite3_step(L.Lines) == SQLITE_ROW) {
      const double B = sqlite3_column_double(L.Lines, 1) - sqlite3_column_double(L.Lines, 2);
      Cur += B;
      if (sqlite3_column_int(L.Lines, 3) == 0) Unpresented += B;
      ++Count;
    }
    sqlite3_reset(L.Lines);
    const double Net = L.Sum(L.UpTo, "2018-03-31") + L.Sum(L.Before, "2018-03-01");
    benchmark::DoNotOptimize(Cur + Unpresented + Net);
    if (Count != kLines) State.SkipWithError("wrong line count");
  }
}
BENCHMARK(BM_SqliteOpenBankRec)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SqliteInvertTicks(benchmark::State& State) {
  Lite& L = TheLite();
  for (auto _ : State) {
    bench_company::ExecLite(L.Db, "BEGIN");
    L.BindRange(L.Lines);
    // The rowids are gathered and the SELECT reset before the first UPDATE, so no row is changed
    // under a running read.
    std::vector<sqlite3_int64> Rows;
    while (sqlite3_step(L.Lines) == SQLITE_ROW) Rows.push_back(sqlite3_column_int64(L.Lines, 0));
    sqlite3_reset(L.Lines);
    for (sqlite3_int64 Id : Rows) {
      sqlite3_bind_int64(L.Flip, 1, Id);
      if (sqlite3_step(L.Flip) != SQLITE_DONE) throw std::runtime_error("sqlite step");
      sqlite3_reset(L.Flip);
    }
    bench_company::ExecLite(L.Db, "COMMIT");
  }
}
// An even count of passes leaves each tick as it was found: 0 becomes 1, then 0 again.
BENCHMARK(BM_SqliteInvertTicks)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
