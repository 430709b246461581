// Posting journal rows through the main data module: each row moves its
// level-3 account, both accounts above it, their balance rows of the first
// period and the year to date of the eleven later periods. Beside it,
// SQLite does the same row updates (chart row, period row, later periods'
// rows, for the account and its parents) with the journal row's insert.
// Both post balanced pairs, ten rows per transaction; one iteration is one
// transaction, and 200 of them are the 1,000 pairs of a run.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "bench/bench_company.h"
#include "core/base/app_globals.h"
#include "core/company/create_scripts.h"
#include "core/company/data_module.h"
#include "core/setup/default_chart.h"
#include "core/base/settings_file.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace {

// Times the same balanced postings through two stores, so that the figures can be set side by
// side. Each benchmark fetches its fixture from a function-local static, which builds the chart,
// the periods and, for SQLite, the prepared statements once, before the timed loop begins. An
// iteration then opens a transaction, writes five debit and credit pairs under rising document
// numbers and commits. Through the data module the loop only posts rows to taJnl, while on the
// SQLite side Post climbs the chart itself and issues every balance update. Both take their
// accounts from PostingAccounts in the same rotation.
constexpr int kRowsPerTransaction = 10;
// Passed to Iterations() below, so both sides post exactly 200 x 10 = 2,000 rows instead of a
// number the library would choose from the elapsed time.
constexpr int kTransactions = 200;

// The chart question is answered Yes; anything else is a failure.
class YesToTheChart : public TMessageService {
 public:
  TModalResult Show(const TMessageRequest& Request) override {
    if (Request.Key == QStringLiteral("AppendAC")) return mrYes;
    throw std::runtime_error("unexpected message " + Request.Key.toStdString() + ": " + Request.Text.toStdString());
  }
};

// Cuts the full creation script down to eight tables by comparing each statement's Status text.
// The match is exact and case-sensitive, so a table whose status is worded differently would
// silently be left out of the company.
std::u16string LedgerScript() {
  std::vector<TScriptStatement> Kept;
  const std::set<std::u16string> Tables = {u"company", u"users", u"rights", u"period",
                                           u"acchart", u"acbal", u"acdef",  u"jnl"};
  for (const TScriptStatement& S : CreateDbStatements())
    for (const std::u16string& T : Tables)
      if (S.Status == u"Creating table " + T || S.Status == u"Creating index AcCode of acbal") {
        // The index test does not depend on T and already holds for the first table; the break
        // keeps that statement from being added eight times.
        Kept.push_back(S);
        break;
      }
  return ScriptText(Kept);
}

// The level-3 accounts of the default chart: the postings go to these.
std::vector<std::u16string> PostingAccounts() {
  // Keeps the order of the default chart. The list must not be empty, because both benchmarks take
  // an index modulo its size.
  std::vector<std::u16string> Codes;
  for (const TDefaultAccount& A : DefaultChartOfAccounts())
    if (A.ACLevel == u"3") Codes.push_back(A.AcCode);
  return Codes;
}

// Month 1 gives "201801" and month 12 "201812". The two-digit month makes text order equal month
// order, which the "Period > ?" comparison in SqliteBooks relies on.
std::string Period(int Month) {
  char Text[8];
  std::snprintf(Text, sizeof Text, "2018%02d", Month);
  return Text;
}

// ----- the engine through the data module

struct Books {
  Books() {
    bench_company::EnsureApplication("ledger_bench");
    ProgramEdition = QStringLiteral("KRV");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    Dm = bench_company::OpenCompany(Folder, Profile, LedgerScript());
    Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET COCODE = 'SHOP1', VER = '40000', CURCODE = 'HKD'");
    for (int Month = 1; Month <= 12; ++Month)
      Dm->ExecSQL(Dm->dbKRV,
                  QString::fromStdString("INSERT INTO Period (Period, Close) VALUES ('" + Period(Month) + "', FALSE)"));
    YesToTheChart Yes;
    // CheckAcChart asks its question through the message service, so the scope must be in place
    // before that call. Being declared after Yes, it is also destroyed before it.
    TMessageServiceScope Scope(Yes);
    Dm->CheckAcChart();
    // Opened once here, so the timed loop measures appending and posting, not opening the table.
    Dm->taJnl.Open();
  }

  qvs_test::TempFolder Folder;
  TProInifile Profile;
  // Declared last so that it is destroyed first, before the profile and the folder it was opened
  // with.
  std::unique_ptr<Tdm> Dm;
};

Books& TheBooks() {
  static Books Made;
  return Made;
}

void BM_PostJournalRows(benchmark::State& State) {
  Books& B = TheBooks();
  const std::vector<std::u16string> Accounts = PostingAccounts();
  TVODTable& J = B.Dm->taJnl;
  // Static because the books outlive a call of this function: numbers must go on rising, or a
  // later call would repeat the keys of rows already posted.
  static int Document = 0;
  for (auto _ : State) {
    B.Dm->dbKRV.StartTransaction();
    for (int Pair = 0; Pair < kRowsPerTransaction / 2; ++Pair) {
      // Both rows of a pair share this 20-digit number; ItemNo 1 and 2 tell them apart.
      const QString SqNo = QString::number(++Document).rightJustified(20, u'0');
      for (int Side = 0; Side < 2; ++Side) {
        J.Append();
        J.FieldByName("SqNo")->SetAsString(SqNo);
        J.FieldByName("ItemNo")->SetAsFloat(Side + 1);
        // Document 1 debits Accounts[1] and credits Accounts[2], document 2 debits Accounts[2] and
        // credits Accounts[3], and so on round the list.
        J.FieldByName("AcCode")->SetAsString(
            QString::fromStdU16String(Accounts[static_cast<size_t>(Document + Side) % Accounts.size()]));
        J.FieldByName("ACPeriod")->SetAsString("201801");
        J.FieldByName(Side == 0 ? "Dr" : "Cr")->SetAsFloat(12.5);
        J.Post();
      }
    }
    B.Dm->dbKRV.Commit(true);
  }
  // kIsRate divides the rows by the time and kInvert turns the result over: 2,000 rows in 4
  // seconds are 500 per second, shown as 0.002 seconds per row.
  State.counters["seconds_per_row"] = benchmark::Counter(static_cast<double>(State.iterations() * kRowsPerTransaction),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PostJournalRows)->Iterations(kTransactions)->Unit(benchmark::kMillisecond);

// ----- SQLite doing the same row updates

struct SqliteBooks {
  SqliteBooks() {
    Path = Folder.str() + "/ledger.sqlite";
    sqlite3_open(Path.c_str(), &Db);
    Exec(
        "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
        "CREATE TABLE acchart (AcCode VARCHAR(20) PRIMARY KEY, ULCode VARCHAR(20), ACLevel VARCHAR(3), "
        "DetailAc BOOLEAN, OpeningBal FLOAT, CurBal FLOAT);"
        "CREATE TABLE acbal (AcCode VARCHAR(20), Period VARCHAR(8), ACLevel VARCHAR(1), DetailAC BOOLEAN, "
        "ULCode VARCHAR(20), CurBal FLOAT, YTDBal FLOAT, Budget FLOAT, LastYear FLOAT, PRIMARY KEY (AcCode, Period));"
        "CREATE INDEX acbal_AcCode ON acbal (AcCode);"
        "CREATE TABLE jnl (SqNo VARCHAR(20), ItemNo FLOAT, AcCode VARCHAR(20), ACPeriod VARCHAR(8), Checked BOOLEAN, "
        "Dr FLOAT, Cr FLOAT, PRIMARY KEY (SqNo, ItemNo));"
        "BEGIN;");
    for (const TDefaultAccount& A : DefaultChartOfAccounts()) {
      const std::string Code = ToUtf8(A.AcCode);
      Exec("INSERT INTO acchart VALUES ('" + Code + "', '" + ToUtf8(A.ULCode) + "', '" + ToUtf8(A.ACLevel) + "', " +
           (A.DetailAC ? "1" : "0") + ", 0, 0)");
      // Month 0 becomes the row "000000", which makes thirteen rows per account. It sorts before
      // "201801", so the update of later periods does not reach it.
      for (int Month = 0; Month <= 12; ++Month)
        Exec("INSERT INTO acbal VALUES ('" + Code + "', '" + (Month == 0 ? std::string("000000") : Period(Month)) +
             "', '" + ToUtf8(A.ACLevel) + "', 1, '" + ToUtf8(A.ULCode) + "', 0, 0, 0, 0)");
    }
    Exec("COMMIT;");
    // Statements are compiled only now, since preparing one fails while its table does not exist.
    Prepare(Insert, "INSERT INTO jnl VALUES (?, ?, ?, ?, 0, ?, ?)");
    Prepare(Account, "SELECT ULCode, ACLevel FROM acchart WHERE AcCode = ?");
    Prepare(Chart, "UPDATE acchart SET CurBal = CurBal + ? WHERE AcCode = ?");
    Prepare(Row, "UPDATE acbal SET CurBal = CurBal + ?, YTDBal = YTDBal + ? WHERE AcCode = ? AND Period = ?");
    // For "201801" this matches "201802" to "201812", eleven rows per account.
    Prepare(Later, "UPDATE acbal SET YTDBal = YTDBal + ? WHERE AcCode = ? AND Period > ?");
  }
  ~SqliteBooks() {
    // Statements go before the connection, as sqlite3_close refuses to close while any is left.
    // Finalizing a null pointer does nothing.
    for (sqlite3_stmt* S : {Insert, Account, Chart, Row, Later}) sqlite3_finalize(S);
    sqlite3_close(Db);
  }
  void Exec(const std::string& Sql) {
    char* Error = nullptr;
    if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &Error) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + (Error ? Error : ""));
  }
  void Prepare(sqlite3_stmt*& S, const char* Sql) {
    if (sqlite3_prepare_v2(Db, Sql, -1, &S, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Db));
  }
  // For statements that return no rows: anything but SQLITE_DONE throws. The reset lets the
  // statement be bound and run again.
  static void Run(sqlite3_stmt* S) {
    if (sqlite3_step(S) != SQLITE_DONE) throw std::runtime_error("sqlite step");
    sqlite3_reset(S);
  }
  // One journal row and the balances it moves, up the chart.
  void Post(const std::string& SqNo, int ItemNo, const std::string& Code, double Dr, double Cr) {
    // SQLITE_TRANSIENT makes SQLite copy the text, as these strings may change or end before the
    // next binding; the literal period lasts for the whole program and needs no copy.
    sqlite3_bind_text(Insert, 1, SqNo.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(Insert, 2, ItemNo);
    sqlite3_bind_text(Insert, 3, Code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(Insert, 4, "201801", -1, SQLITE_STATIC);
    sqlite3_bind_double(Insert, 5, Dr);
    sqlite3_bind_double(Insert, 6, Cr);
    Run(Insert);
    // A debit of 12.5 gives 12.5 and a credit of 12.5 gives -12.5, so a pair cancels out in any
    // parent both accounts share.
    const double Amount = Dr - Cr;
    std::string At = Code;
    // Each pass updates one account and moves to its parent. For a level-3 account with two above
    // it, that is 3 chart rows, 3 period rows and 33 later rows.
    for (;;) {
      sqlite3_bind_text(Account, 1, At.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(Account) != SQLITE_ROW) throw std::runtime_error("no account " + At);
      // Copied into strings before the reset, which invalidates the pointers SQLite returned.
      const std::string Up = reinterpret_cast<const char*>(sqlite3_column_text(Account, 0));
      const std::string Level = reinterpret_cast<const char*>(sqlite3_column_text(Account, 1));
      sqlite3_reset(Account);
      sqlite3_bind_double(Chart, 1, Amount);
      sqlite3_bind_text(Chart, 2, At.c_str(), -1, SQLITE_TRANSIENT);
      Run(Chart);
      sqlite3_bind_double(Row, 1, Amount);
      sqlite3_bind_double(Row, 2, Amount);
      sqlite3_bind_text(Row, 3, At.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(Row, 4, "201801", -1, SQLITE_STATIC);
      Run(Row);
      sqlite3_bind_double(Later, 1, Amount);
      sqlite3_bind_text(Later, 2, At.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(Later, 3, "201801", -1, SQLITE_STATIC);
      Run(Later);
      // Tested after the updates, so the top account is moved too. An account that names itself as
      // parent would otherwise loop for ever.
      if (Level == "1" || Up.empty() || Up == At) break;
      At = Up;
    }
  }

  qvs_test::TempFolder Folder;
  std::string Path;
  sqlite3* Db = nullptr;
  sqlite3_stmt* Insert = nullptr;
  sqlite3_stmt* Account = nullptr;
  sqlite3_stmt* Chart = nullptr;
  sqlite3_stmt* Row = nullptr;
  sqlite3_stmt* Later = nullptr;
};

SqliteBooks& TheSqliteBooks() {
  static SqliteBooks Made;
  return Made;
}

void BM_SqlitePostJournalRows(benchmark::State& State) {
  SqliteBooks& B = TheSqliteBooks();
  std::vector<std::string> Accounts;
  for (const std::u16string& Code : PostingAccounts()) Accounts.push_back(ToUtf8(Code));
  static int Document = 0;
  for (auto _ : State) {
    B.Exec("BEGIN;");
    for (int Pair = 0; Pair < kRowsPerTransaction / 2; ++Pair) {
      std::string SqNo = std::to_string(++Document);
      // "1" gets nineteen zeros in front, the same 20-character key the other benchmark writes.
      SqNo.insert(0, 20 - SqNo.size(), '0');
      B.Post(SqNo, 1, Accounts[static_cast<size_t>(Document) % Accounts.size()], 12.5, 0);
      B.Post(SqNo, 2, Accounts[static_cast<size_t>(Document + 1) % Accounts.size()], 0, 12.5);
    }
    B.Exec("COMMIT;");
  }
  State.counters["seconds_per_row"] = benchmark::Counter(static_cast<double>(State.iterations() * kRowsPerTransaction),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SqlitePostJournalRows)->Iterations(kTransactions)->Unit(benchmark::kMillisecond);

}  // namespace
