// The financial year's two long runs on a chart of 500 accounts (six
// levels: 62 headers on levels 1 to 5, 438 detail accounts on level 6) and
// 13 periods: rebuilding every balance row from 200,000 journal rows, and
// the set-up of the year (periods and 7,000 balance rows afresh). Beside
// them SQLite reads the same aggregate of the journal and the balance rows
// and writes the same rows.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "accounting/periods/accounting_periods.h"
#include "bench/bench_company.h"
#include "core/base/app_globals.h"
#include "core/company/create_scripts.h"
#include "core/company/data_module.h"
#include "platform/data/fields.h"
#include "tests/support/test_folder.h"

namespace {

// Builds one generated company twice, through the program's data module and in SQLite, and times a
// balance rebuild and a year set-up on each. Chart, Details and PeriodOf feed both sides, while
// the journal formulas are written out in each constructor and have to be kept equal. Each
// benchmark owns a static fixture, with a journal for the rebuilds and without one for the
// set-ups. A fixture is filled in the order chart, year, journal, and each timed rebuild follows a
// zeroing of the balances with the clock paused.
constexpr int kJournalRows = 200000;
// Counted from January 2018, so the last period is 201901 and the range crosses a year end.
constexpr int kPeriods = 13;

// Up is the code of the header above and is empty on level 1. Opening is 0 on headers, whose
// opening balance comes from the details in the rebuild.
struct TChartRow {
  std::string Code, Up;
  int Level;
  bool Detail;
  double Opening;
};

// Two accounts under each header down to level 5, then the detail
// accounts spread over the level-5 headers.
std::vector<TChartRow> Chart() {
  std::vector<TChartRow> Rows;
  // One empty code acts as the parent of level 1, so the levels hold 2, 4, 8, 16 and 32 headers.
  std::vector<std::string> Above = {""};
  for (int Level = 1; Level <= 5; ++Level) {
    std::vector<std::string> Made;
    for (const std::string& Up : Above)
      for (int I = 0; I < 2; ++I) {
        // The running row count keeps codes unique across levels: H1-0, H1-1, then H2-2.
        const std::string Code = "H" + std::to_string(Level) + "-" + std::to_string(Rows.size());
        Rows.push_back({Code, Up, Level, false, 0});
        Made.push_back(Code);
      }
    // Replaced only here because the loop above still walks Above. After level 5 it holds the 32
    // headers that take the detail accounts.
    Above = Made;
  }
  for (int I = 0; Rows.size() < 500; ++I) {
    char Code[16];
    std::snprintf(Code, sizeof Code, "D%04d", I);
    // Goes round the 32 headers, so D0000 and D0032 share the first one; 22 headers end with 14
    // accounts and 10 with 13. Openings cycle from 0 to 600.
    Rows.push_back({Code, Above[static_cast<size_t>(I) % Above.size()], 6, true, static_cast<double>(I % 7) * 100});
  }
  return Rows;
}

// The pointers lead into Rows, so the caller must keep that vector alive and unchanged while using
// the result.
std::vector<const TChartRow*> Details(const std::vector<TChartRow>& Rows) {
  std::vector<const TChartRow*> Out;
  for (const TChartRow& R : Rows)
    if (R.Detail) Out.push_back(&R);
  return Out;
}

// The fixed width makes text order equal time order, which Rebuild relies on. Index 12 gives year
// 2018 + 1 and month 0 + 1, so 201901.
std::string PeriodOf(int Index) {  // 0 is 201801
  char Text[24];
  std::snprintf(Text, sizeof Text, "%04d%02d", 2018 + Index / 12, Index % 12 + 1);
  return Text;
}

// Statements are picked by their exact status text and keep the order of the full script. A status
// worded differently is not matched and its statement is left out.
std::u16string Script() {
  std::vector<TScriptStatement> Kept;
  const std::set<std::u16string> Tables = {u"company", u"users", u"rights", u"period", u"acchart", u"acbal", u"jnl"};
  for (const TScriptStatement& S : CreateDbStatements())
    for (const std::u16string& T : Tables)
      if (S.Status == u"Creating table " + T || S.Status == u"Creating index AcCode of acbal") {
        Kept.push_back(S);
        // The index test does not depend on T, so without the break that statement would be kept
        // once per table name.
        break;
      }
  return ScriptText(Kept);
}

// A company with the chart, its year and, when asked, the journal.
struct Company {
  explicit Company(bool WithJournal) {
    bench_company::EnsureApplication("accounting_periods_bench");
    ProgramEdition = QStringLiteral("KRV");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    Dm = bench_company::OpenCompany(Folder, Profile, Script());
    Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET COCODE = 'SHOP1', VER = '40000', CURCODE = 'HKD'");
    TVODQuery Insert;
    Insert.SetSessionName(Dm->dbKRV.SessionName());
    Insert.SetDatabaseName(Dm->dbKRV.DatabaseName());
    Dm->dbKRV.StartTransaction();
    // AcCode also fills the name, and OpeningBal also fills CurBal, so the current balance starts
    // at the opening.
    Insert.SetSQLText(
        "INSERT INTO AcChart (AcCode, EName, ACLevel, DetailAc, ULCode, OpeningBal, CurBal) "
        "VALUES (:AcCode, :AcCode, :ACLevel, :DetailAc, :ULCode, :OpeningBal, :OpeningBal)");
    for (const TChartRow& R : Chart()) {
      Insert.ParamByName("AcCode")->SetAsString(QString::fromStdString(R.Code));
      Insert.ParamByName("ACLevel")->SetAsString(QString::number(R.Level));
      Insert.ParamByName("DetailAc")->SetAsBoolean(R.Detail);
      Insert.ParamByName("ULCode")->SetAsString(QString::fromStdString(R.Up));
      Insert.ParamByName("OpeningBal")->SetAsFloat(R.Opening);
      Insert.ExecSQL();
    }
    Dm->dbKRV.Commit(true);
    // Runs once the chart is committed and before any journal row exists, the same order as in
    // SqliteBooks.
    SetUpAccountingYear(*Dm, EncodeDate(2018, 1, 1), kPeriods);
    if (!WithJournal) return;
    const std::vector<TChartRow> Rows = Chart();
    const std::vector<const TChartRow*> Posting = Details(Rows);
    Insert.SetSQLText(
        "INSERT INTO Jnl (SqNo, ItemNo, JnlNo, JnlDate, AcCode, ACPeriod, Dr, Cr) "
        "VALUES (:SqNo, :ItemNo, :SqNo, :JnlDate, :AcCode, :ACPeriod, :Dr, :Cr)");
    Dm->dbKRV.StartTransaction();
    for (int I = 0; I < kJournalRows; ++I) {
      // Rows sharing I / 2 form one voucher, a debit and a credit of 12.5 in the same period. Row
      // 25 is voucher 12, item 2, a credit in 201901; row 26 starts voucher 13 back in 201801.
      const int Period = (I / 2) % kPeriods;
      Insert.ParamByName("SqNo")->SetAsString(QString::number(I / 2));
      Insert.ParamByName("ItemNo")->SetAsFloat(I % 2 + 1);
      Insert.ParamByName("JnlDate")->SetAsDate(EncodeDate(2018 + Period / 12, Period % 12 + 1, 10));
      // 7919 leaves 35 modulo 438, and 35 shares no factor with 438, so 438 consecutive rows touch
      // every detail account once. Each pair of account and period comes up once in 5,694 rows,
      // which gives it 35 or 36 journal rows.
      Insert.ParamByName("AcCode")->SetAsString(QString::fromStdString(Posting[(static_cast<size_t>(I) * 7919) % Posting.size()]->Code));
      Insert.ParamByName("ACPeriod")->SetAsString(QString::fromStdString(PeriodOf(Period)));
      Insert.ParamByName("Dr")->SetAsFloat(I % 2 == 0 ? 12.5 : 0);
      Insert.ParamByName("Cr")->SetAsFloat(I % 2 == 0 ? 0 : 12.5);
      Insert.ExecSQL();
      // Commits in batches of 10,000 rows to bound the transaction. Row 199999 also ends a batch,
      // so the commit after the loop closes an empty transaction.
      if (I % 10000 == 9999) {
        Dm->dbKRV.Commit(true);
        Dm->dbKRV.StartTransaction();
      }
    }
    Dm->dbKRV.Commit(true);
  }

  // Members are destroyed in reverse order, so the folder outlasts the data module that works in
  // it.
  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
};

void BM_RebuildAcBal(benchmark::State& State) {
  // Static, so the journal is built once even if the framework calls this function again.
  static Company Books(true);
  int Writes = 0;
  TPeriodWork Work;
  // Counts the calls of the hook over all iterations; the counter below divides them by the number
  // of rebuilds.
  Work.BeforeWrite = [&] { ++Writes; };
  for (auto _ : State) {
    State.PauseTiming();
    // Balances out of step with the journal: every row is written again.
    Books.Dm->ExecSQL(Books.Dm->dbKRV, "UPDATE AcBal SET CurBal = 0, YTDBal = 0");
    State.ResumeTiming();
    RebuildAcBal(*Books.Dm, Work);
  }
  State.counters["rows_written"] = static_cast<double>(Writes) / static_cast<double>(State.iterations());
}
BENCHMARK(BM_RebuildAcBal)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SetUpAccountingYear(benchmark::State& State) {
  static Company Books(false);
  // The constructor has already set this year up, so every timed call meets existing periods and
  // balance rows rather than empty tables.
  for (auto _ : State) SetUpAccountingYear(*Books.Dm, EncodeDate(2018, 1, 1), kPeriods);
}
BENCHMARK(BM_SetUpAccountingYear)->Iterations(3)->Unit(benchmark::kMillisecond);

// ----- SQLite doing the same reads and writes

struct SqliteBooks {
  explicit SqliteBooks(bool WithJournal) {
    Path = Folder.str() + "/periods.sqlite";
    sqlite3_open(Path.c_str(), &Db);
    Exec(
        "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
        "CREATE TABLE acchart (AcCode VARCHAR(20) PRIMARY KEY, ULCode VARCHAR(20), ACLevel VARCHAR(3), "
        "DetailAc BOOLEAN, OpeningBal FLOAT, CurBal FLOAT);"
        "CREATE TABLE acbal (AcCode VARCHAR(20), Period VARCHAR(8), ACLevel VARCHAR(1), DetailAC BOOLEAN, "
        "ULCode VARCHAR(20), CurBal FLOAT, YTDBal FLOAT, Budget FLOAT, LastYear FLOAT, PRIMARY KEY (AcCode, Period));"
        "CREATE TABLE period (Period VARCHAR(8) PRIMARY KEY, StartDate DATE, EndDate DATE, Close BOOLEAN);"
        "CREATE TABLE jnl (SqNo VARCHAR(20), ItemNo FLOAT, AcCode VARCHAR(20), ACPeriod VARCHAR(8), "
        "Dr FLOAT, Cr FLOAT, PRIMARY KEY (SqNo, ItemNo));"
        "BEGIN;");
    for (const TChartRow& R : Chart())
      Exec("INSERT INTO acchart VALUES ('" + R.Code + "', '" + R.Up + "', '" + std::to_string(R.Level) + "', " +
           (R.Detail ? "1" : "0") + ", " + std::to_string(R.Opening) + ", 0)");
    Exec("COMMIT;");
    // SetUp begins its own transaction and SQLite does not nest BEGIN, so the chart has to be
    // committed first.
    SetUp();
    if (!WithJournal) return;
    const std::vector<TChartRow> Rows = Chart();
    const std::vector<const TChartRow*> Posting = Details(Rows);
    sqlite3_stmt* Insert = nullptr;
    Prepare(Insert, "INSERT INTO jnl VALUES (?, ?, ?, ?, ?, ?)");
    Exec("BEGIN;");
    // The same formulas as in Company; changing them on one side only would give the two rebuilds
    // different journals.
    for (int I = 0; I < kJournalRows; ++I) {
      const std::string SqNo = std::to_string(I / 2);
      sqlite3_bind_text(Insert, 1, SqNo.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(Insert, 2, I % 2 + 1);
      sqlite3_bind_text(Insert, 3, Posting[(static_cast<size_t>(I) * 7919) % Posting.size()]->Code.c_str(), -1,
                        SQLITE_TRANSIENT);
      // SQLITE_TRANSIENT makes SQLite copy the text at once, which is needed because this
      // temporary string is gone before Run steps the statement.
      sqlite3_bind_text(Insert, 4, PeriodOf((I / 2) % kPeriods).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(Insert, 5, I % 2 == 0 ? 12.5 : 0);
      sqlite3_bind_double(Insert, 6, I % 2 == 0 ? 0 : 12.5);
      Run(Insert);
    }
    Exec("COMMIT;");
    sqlite3_finalize(Insert);
  }
  // sqlite3_close refuses while a statement is still open, so the methods finalize what they
  // prepare instead of keeping it.
  ~SqliteBooks() { sqlite3_close(Db); }
  void Exec(const std::string& Sql) {
    char* Error = nullptr;
    if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &Error) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + (Error ? Error : ""));
  }
  void Prepare(sqlite3_stmt*& S, const char* Sql) {
    if (sqlite3_prepare_v2(Db, Sql, -1, &S, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Db));
  }
  // Meant for statements that return no rows; a returned row throws just like an error. The reset
  // keeps the old bindings, so callers bind every parameter again for each row.
  static void Run(sqlite3_stmt* S) {
    if (sqlite3_step(S) != SQLITE_DONE) throw std::runtime_error("sqlite step");
    sqlite3_reset(S);
  }
  // Copies the column because SQLite's pointer is good only until the next step or finalize. NULL
  // becomes an empty string.
  static std::string Text(sqlite3_stmt* S, int Column) {
    const unsigned char* T = sqlite3_column_text(S, Column);
    return T == nullptr ? std::string() : reinterpret_cast<const char*>(T);
  }

  // The periods and every account's opening and period rows afresh.
  void SetUp() {
    Exec("BEGIN; DELETE FROM period; DELETE FROM acbal;");
    for (int P = 0; P < kPeriods; ++P)
      Exec("INSERT INTO period VALUES ('" + PeriodOf(P) + "', NULL, NULL, 0)");
    sqlite3_stmt* Row = nullptr;
    Prepare(Row, "INSERT INTO acbal VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0)");
    for (const TChartRow& R : Chart())
      for (int P = -1; P < kPeriods; ++P) {
        // Index -1 stands for the opening row, whose key 000000 sorts before every real period.
        const std::string Period = P < 0 ? std::string("000000") : PeriodOf(P);
        const std::string Level = std::to_string(R.Level);
        sqlite3_bind_text(Row, 1, R.Code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(Row, 2, Period.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(Row, 3, Level.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(Row, 4, R.Detail ? 1 : 0);
        sqlite3_bind_text(Row, 5, R.Up.c_str(), -1, SQLITE_TRANSIENT);
        // Nothing is posted yet, so the opening is the year-to-date figure in all 14 rows but the
        // movement only of the first. D0003 gets 300 and 300 in 000000, then 0 and 300 in each
        // period.
        sqlite3_bind_double(Row, 6, P < 0 ? R.Opening : 0);
        sqlite3_bind_double(Row, 7, R.Opening);
        Run(Row);
      }
    sqlite3_finalize(Row);
    Exec("COMMIT;");
  }

  // The journal's sums, the balance rows read, running totals and header
  // sums, and every changed row written back by its key.
  void Rebuild() {
    std::map<std::pair<std::string, std::string>, double> Moved;
    sqlite3_stmt* Q = nullptr;
    // Grouping in SQL brings the journal down to one net debit per account and period, 5,694 sums
    // in place of 200,000 rows.
    Prepare(Q, "SELECT AcCode, ACPeriod, sum(Dr-Cr) FROM jnl GROUP BY AcCode, ACPeriod");
    while (sqlite3_step(Q) == SQLITE_ROW) Moved[{Text(Q, 0), Text(Q, 1)}] = sqlite3_column_double(Q, 2);
    sqlite3_finalize(Q);
    struct Bal {
      std::string Up;
      double Cur, Ytd;
      bool Changed = false;
    };
    std::map<std::string, std::map<std::string, Bal>> Rows;
    Prepare(Q, "SELECT AcCode, Period, ULCode, CurBal, YTDBal FROM acbal");
    while (sqlite3_step(Q) == SQLITE_ROW)
      Rows[Text(Q, 0)][Text(Q, 1)] = {Text(Q, 2), sqlite3_column_double(Q, 3), sqlite3_column_double(Q, 4)};
    sqlite3_finalize(Q);
    const std::vector<TChartRow> Accounts = Chart();
    for (const TChartRow& A : Accounts) {
      if (!A.Detail) continue;
      double Running = 0;
      // The map yields 000000 first and then the periods in time order, which the running total
      // needs. An opening of 200 and two sums of 437.5 give year-to-date balances of 200, 637.5
      // and 1075.
      for (auto& [Period, B] : Rows[A.Code]) {
        double Cur = A.Opening;
        if (Period != "000000") {
          auto It = Moved.find({A.Code, Period});
          Cur = It == Moved.end() ? 0 : It->second;
        }
        Running += Cur;
        // Exact comparison works because the amounts are multiples of 12.5, which a double holds
        // without rounding.
        if (B.Cur != Cur || B.Ytd != Running) B = {B.Up, Cur, Running, true};
      }
    }
    // Collects the rows directly under each header, by period. The pointers stay good because
    // std::map does not move its elements and later changes assign to them in place.
    std::map<std::pair<std::string, std::string>, std::vector<Bal*>> Below;
    for (auto& [Code, Periods] : Rows)
      for (auto& [Period, B] : Periods) Below[{B.Up, Period}].push_back(&B);
    // Deepest headers first: level 5 sums the details, then level 4 sums the finished level 5. The
    // other direction would add up balances not yet rebuilt.
    for (int Level = 5; Level >= 1; --Level)
      for (const TChartRow& A : Accounts) {
        if (A.Detail || A.Level != Level) continue;
        for (auto& [Period, B] : Rows[A.Code]) {
          double Cur = 0, Ytd = 0;
          for (const Bal* Sub : Below[{A.Code, Period}]) {
            Cur += Sub->Cur;
            Ytd += Sub->Ytd;
          }
          if (B.Cur != Cur || B.Ytd != Ytd) B = {B.Up, Cur, Ytd, true};
        }
      }
    sqlite3_stmt* Update = nullptr;
    Prepare(Update, "UPDATE acbal SET CurBal = ?, YTDBal = ? WHERE AcCode = ? AND Period = ?");
    Exec("BEGIN;");
    for (const auto& [Code, Periods] : Rows)
      for (const auto& [Period, B] : Periods) {
        // Rows that already match cost no write, such as the opening row of D0000, which is 0 even
        // after the zeroing.
        if (!B.Changed) continue;
        sqlite3_bind_double(Update, 1, B.Cur);
        sqlite3_bind_double(Update, 2, B.Ytd);
        sqlite3_bind_text(Update, 3, Code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(Update, 4, Period.c_str(), -1, SQLITE_TRANSIENT);
        Run(Update);
        ++Written;
      }
    Exec("COMMIT;");
    sqlite3_finalize(Update);
  }

  qvs_test::TempFolder Folder;
  std::string Path;
  sqlite3* Db = nullptr;
  long Written = 0;
};

void BM_SqliteRebuildAcBal(benchmark::State& State) {
  static SqliteBooks Books(true);
  // The fixture is static and Rebuild only adds to Written, so the count is cleared for each run.
  Books.Written = 0;
  for (auto _ : State) {
    State.PauseTiming();
    Books.Exec("UPDATE acbal SET CurBal = 0, YTDBal = 0");
    State.ResumeTiming();
    Books.Rebuild();
  }
  State.counters["rows_written"] = static_cast<double>(Books.Written) / static_cast<double>(State.iterations());
}
BENCHMARK(BM_SqliteRebuildAcBal)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SqliteSetUpAccountingYear(benchmark::State& State) {
  static SqliteBooks Books(false);
  for (auto _ : State) Books.SetUp();
}
BENCHMARK(BM_SqliteSetUpAccountingYear)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
