// Transfer vouchers and the chart of accounts as a user meets them.
//
// BM_SaveVoucher: a new 200-line voucher saved through the accounting data
// module (header row, 200 journal rows, each moving its account and the
// accounts above it, in one transaction). BM_ResaveVoucher: the same
// voucher saved again after one line changed (every journal row rewritten
// in place and the balances moved by the differences). Beside each, SQLite
// does the same rows and balance updates, each save in one transaction.
// BM_TypeVoucher: the 200 lines of a new voucher typed, each line's post
// summing the lines again, each voucher saved before the next is typed
// (outside the timing): a work table that walks slower once emptied after
// a save shows here, growing over the run.
//
// BM_OpenChartTree: the chart window's reads on a chart of 2,000 accounts:
// the first level of a type, then one branch expanded down to level 6 (the
// window reads the chart once and opens branches from what it read).
// Beside it, SQLite answers the same with a query per level over an index
// of the up-level code.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "accounting/chart_of_accounts.h"
#include "accounting/accounting_data_module.h"
#include "bench/bench_company.h"
#include "core/base/app_globals.h"
#include "core/setup/default_chart.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/text.h"

namespace {

constexpr int kLines = 200;
constexpr int kChartAccounts = 2000;

class YesToTheChart : public TMessageService {
 public:
  TModalResult Show(const TMessageRequest& Request) override {
    if (Request.Key == QStringLiteral("AppendAC")) return mrYes;
    throw std::runtime_error("unexpected message " + Request.Key.toStdString() + ": " + Request.Text.toStdString());
  }
};

std::string Period(int Month) {
  char Text[8];
  std::snprintf(Text, sizeof Text, "2018%02d", Month);
  return Text;
}

// The detail accounts of the default chart a voucher's lines go to.
std::vector<std::string> LineAccounts() {
  std::vector<std::string> Codes;
  for (const TDefaultAccount& A : DefaultChartOfAccounts())
    if (A.DetailAC && A.Cat != u"R" && A.Cat != u"P") Codes.push_back(ToUtf8(A.AcCode));
  return Codes;
}

// Line I of the voucher: alternately a debit and a credit of the same
// amount, so the voucher balances.
double Amount(int I) { return 10.0 + (I / 2) % 50; }

// The 2,000-account chart: a level-1 header of type "70" and, under it, a
// chain of headers down to level 5 with detail accounts at every level.
struct TChartRow {
  std::string AcCode, ULCode, Level;
  bool Detail;
};
std::vector<TChartRow> BigChart() {
  std::vector<TChartRow> Rows;
  Rows.push_back({"7", "", "1", false});
  std::string Up = "7";
  for (int Level = 2; Level <= 5; ++Level) {
    const std::string Header = "7H" + std::to_string(Level);
    Rows.push_back({Header, Up, std::to_string(Level), false});
    Up = Header;
  }
  int I = 0;
  while (static_cast<int>(Rows.size()) < kChartAccounts) {
    const int Level = 2 + I % 5;
    const std::string Parent = Level == 2 ? "7" : "7H" + std::to_string(Level - 1);
    char Code[16];
    std::snprintf(Code, sizeof Code, "7D%05d", I++);
    Rows.push_back({Code, Parent, std::to_string(Level), true});
  }
  return Rows;
}

// ----- the engine through the data module

struct Books {
  Books() {
    bench_company::EnsureApplication("accounting_bench");
    ProgramEdition = QStringLiteral("KRV");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    Dm->ExecSQL(Dm->dbKRV,
                "UPDATE Company SET COCODE = 'SHOP1', VER = '40000', CURCODE = 'HKD', STARTDATE = DATE '2018-01-01', "
                "ENDDATE = DATE '2018-12-31'");
    for (int Month = 1; Month <= 12; ++Month)
      Dm->ExecSQL(Dm->dbKRV,
                  QString::fromStdString("INSERT INTO Period (Period, Close) VALUES ('" + Period(Month) + "', FALSE)"));
    YesToTheChart Yes;
    TMessageServiceScope Scope(Yes);
    Dm->CheckAcChart();
    for (const TChartRow& R : BigChart())
      Dm->ExecSQL(Dm->dbKRV, QString::fromStdString("INSERT INTO AcChart (AcCode, EName, AcType, Cat, ULCode, ACLevel, "
                                                    "DetailAc, OpeningBal, CurBal) VALUES ('" +
                                                    R.AcCode + "', 'Account " + R.AcCode + "', '70', 'N', '" +
                                                    R.ULCode + "', '" + R.Level + "', " +
                                                    (R.Detail ? "TRUE" : "FALSE") + ", 0, 0)"));
    Kld = std::make_unique<TdmKLD>(*Dm);
    Kld->taTV.Open();
    Kld->OpenTVItemTable();
    Kld->LinkJournal();
  }

  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  std::unique_ptr<TdmKLD> Kld;
};

Books& TheBooks() {
  static Books Made;
  return Made;
}

void NewVoucher(Books& B, int Number, const std::vector<std::string>& Accounts) {
  TVODTable& H = B.Kld->taTV;
  TVODTable& L = B.Kld->taTVItem;
  H.Append();
  H.FieldByName("JNLNO")->SetAsString(QStringLiteral("B%1").arg(Number, 7, 10, QLatin1Char('0')));
  H.FieldByName("JNLDATE")->SetAsDateTime(EncodeDate(2018, 2, 10));
  for (int I = 0; I < kLines; ++I) {
    L.Append();
    L.FieldByName("AcCode")->SetAsString(QString::fromStdString(Accounts[static_cast<size_t>(I) % Accounts.size()]));
    L.FieldByName(I % 2 == 0 ? "Dr" : "Cr")->SetAsFloat(Amount(I));
    L.Post();
  }
}

void BM_SaveVoucher(benchmark::State& State) {
  Books& B = TheBooks();
  const std::vector<std::string> Accounts = LineAccounts();
  static int Number = 0;
  for (auto _ : State) {
    State.PauseTiming();
    NewVoucher(B, ++Number, Accounts);
    State.ResumeTiming();
    B.Kld->PostTV();
  }
}
BENCHMARK(BM_SaveVoucher)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_ResaveVoucher(benchmark::State& State) {
  Books& B = TheBooks();
  const std::vector<std::string> Accounts = LineAccounts();
  NewVoucher(B, 999999, Accounts);
  B.Kld->PostTV();
  int Round = 0;
  for (auto _ : State) {
    State.PauseTiming();
    B.Kld->taTV.Edit();
    TVODTable& L = B.Kld->taTVItem;
    // One line changes: the first debit and the last credit move together.
    L.First();
    L.Edit();
    L.FieldByName("Dr")->SetAsFloat(Amount(0) + (++Round % 2));
    L.Post();
    L.Last();
    L.Edit();
    L.FieldByName("Cr")->SetAsFloat(Amount(kLines - 1) + (Round % 2));
    L.Post();
    State.ResumeTiming();
    B.Kld->PostTV();
  }
}
BENCHMARK(BM_ResaveVoucher)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_TypeVoucher(benchmark::State& State) {
  Books& B = TheBooks();
  const std::vector<std::string> Accounts = LineAccounts();
  static int Number = 500000;
  for (auto _ : State) {
    NewVoucher(B, ++Number, Accounts);
    State.PauseTiming();
    B.Kld->PostTV();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_TypeVoucher)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_OpenChartTree(benchmark::State& State) {
  Books& B = TheBooks();
  for (auto _ : State) {
    size_t Read = 0, Bold = 0;
    TChartTree Tree;
    Tree.Read(B.Dm->dbKRV.SessionName(), B.Dm->dbKRV.DatabaseName());
    for (const TChartTree::TAccount* A : Tree.Roots("70")) Bold += Tree.HasChildren(A->AcCode);
    for (const char* Up : {"7", "7H2", "7H3", "7H4", "7H5"})
      for (const TChartTree::TAccount* A : Tree.Children(Up)) {
        ++Read;
        Bold += Tree.HasChildren(A->AcCode);
      }
    // Every account under "7" is met once on the way down.
    if (Read != kChartAccounts - 1) State.SkipWithError("the branch does not hold the chart under 7");
    benchmark::DoNotOptimize(Bold);
  }
}
BENCHMARK(BM_OpenChartTree)->Iterations(20)->Unit(benchmark::kMillisecond);

// ----- SQLite doing the same rows and balance updates

struct SqliteBooks {
  SqliteBooks() {
    Path = Folder.str() + "/accounting.sqlite";
    sqlite3_open(Path.c_str(), &Db);
    Exec(
        "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
        "CREATE TABLE acchart (AcCode VARCHAR(20) PRIMARY KEY, EName VARCHAR(60), AcType VARCHAR(2), "
        "ULCode VARCHAR(20), ACLevel VARCHAR(3), DetailAc BOOLEAN, OpeningBal FLOAT, CurBal FLOAT);"
        "CREATE INDEX acchart_ul ON acchart (ULCode);"
        "CREATE TABLE acbal (AcCode VARCHAR(20), Period VARCHAR(8), CurBal FLOAT, YTDBal FLOAT, "
        "PRIMARY KEY (AcCode, Period));"
        "CREATE TABLE tv (SQNO VARCHAR(20) PRIMARY KEY, JNLNO VARCHAR(20), JNLDATE DATE, ACPERIOD VARCHAR(8), "
        "TOTALDR FLOAT, TOTALCR FLOAT, REVISION FLOAT);"
        "CREATE TABLE jnl (SqNo VARCHAR(20), ItemNo FLOAT, JnlNo VARCHAR(20), AcCode VARCHAR(20), ACPeriod VARCHAR(8), "
        "Checked BOOLEAN, Dr FLOAT, Cr FLOAT, VType VARCHAR(2), Source VARCHAR(4), PRIMARY KEY (SqNo, ItemNo));"
        "BEGIN;");
    auto AddAccount = [&](const std::string& Code, const std::string& Up, const std::string& Level, bool Detail,
                          const std::string& Type) {
      Exec("INSERT INTO acchart VALUES ('" + Code + "', 'Account', '" + Type + "', '" + Up + "', '" + Level + "', " +
           (Detail ? "1" : "0") + ", 0, 0)");
      for (int Month = 0; Month <= 12; ++Month)
        Exec("INSERT INTO acbal VALUES ('" + Code + "', '" + (Month == 0 ? std::string("000000") : Period(Month)) +
             "', 0, 0)");
    };
    for (const TDefaultAccount& A : DefaultChartOfAccounts())
      AddAccount(ToUtf8(A.AcCode), ToUtf8(A.ULCode), ToUtf8(A.ACLevel), A.DetailAC, ToUtf8(A.ACType));
    for (const TChartRow& R : BigChart()) AddAccount(R.AcCode, R.ULCode, R.Level, R.Detail, "70");
    Exec("COMMIT;");
    Prepare(Header, "INSERT OR REPLACE INTO tv VALUES (?, ?, '2018-02-10', '201802', ?, ?, ?)");
    Prepare(Find, "SELECT Dr, Cr FROM jnl WHERE SqNo = ? AND ItemNo = ?");
    Prepare(Insert, "INSERT INTO jnl VALUES (?, ?, ?, ?, '201802', 0, ?, ?, 'GL', 'TV')");
    Prepare(Update, "UPDATE jnl SET Checked = 0, JnlNo = ?, AcCode = ?, Dr = ?, Cr = ? WHERE SqNo = ? AND ItemNo = ?");
    Prepare(Account, "SELECT ULCode, ACLevel FROM acchart WHERE AcCode = ?");
    Prepare(Chart, "UPDATE acchart SET CurBal = CurBal + ? WHERE AcCode = ?");
    Prepare(Row, "UPDATE acbal SET CurBal = CurBal + ?, YTDBal = YTDBal + ? WHERE AcCode = ? AND Period = ?");
    Prepare(Later, "UPDATE acbal SET YTDBal = YTDBal + ? WHERE AcCode = ? AND Period > ?");
    Prepare(Children, "SELECT * FROM acchart WHERE ULCode = ? ORDER BY AcCode");
    Prepare(Roots, "SELECT AcCode, EName, ACLevel, DetailAc, CurBal FROM acchart WHERE ACLevel = '1' AND AcType = ? "
                   "ORDER BY AcCode");
    Prepare(Parents, "SELECT DISTINCT ULCode FROM acchart");
  }
  ~SqliteBooks() {
    for (sqlite3_stmt* S : {Header, Find, Insert, Update, Account, Chart, Row, Later, Children, Roots, Parents})
      sqlite3_finalize(S);
    sqlite3_close(Db);
  }
  void Exec(const std::string& Sql) { bench_company::ExecLite(Db, Sql); }
  void Prepare(sqlite3_stmt*& S, const char* Sql) {
    if (sqlite3_prepare_v2(Db, Sql, -1, &S, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Db));
  }
  static void Run(sqlite3_stmt* S) {
    if (sqlite3_step(S) != SQLITE_DONE) throw std::runtime_error("sqlite step");
    sqlite3_reset(S);
  }
  static void Text(sqlite3_stmt* S, int I, const std::string& V) {
    sqlite3_bind_text(S, I, V.c_str(), -1, SQLITE_TRANSIENT);
  }
  // Moves an account and every account above it by Amount.
  void Move(const std::string& Code, double Amount) {
    std::string At = Code;
    for (;;) {
      Text(Account, 1, At);
      if (sqlite3_step(Account) != SQLITE_ROW) throw std::runtime_error("no account " + At);
      const std::string Up = reinterpret_cast<const char*>(sqlite3_column_text(Account, 0));
      const std::string Level = reinterpret_cast<const char*>(sqlite3_column_text(Account, 1));
      sqlite3_reset(Account);
      sqlite3_bind_double(Chart, 1, Amount);
      Text(Chart, 2, At);
      Run(Chart);
      sqlite3_bind_double(Row, 1, Amount);
      sqlite3_bind_double(Row, 2, Amount);
      Text(Row, 3, At);
      Text(Row, 4, "201802");
      Run(Row);
      sqlite3_bind_double(Later, 1, Amount);
      Text(Later, 2, At);
      Text(Later, 3, "201802");
      Run(Later);
      if (Level == "1" || Up.empty() || Up == At) break;
      At = Up;
    }
  }
  // Writes or rewrites the voucher's rows as the posting does: each row
  // found is rewritten and moves its account by the difference.
  void Save(const std::string& SqNo, const std::string& JnlNo, const std::vector<std::string>& Accounts,
            const std::vector<double>& Amounts, double Revision) {
    Exec("BEGIN;");
    double Dr = 0, Cr = 0;
    for (int I = 0; I < kLines; ++I) (I % 2 == 0 ? Dr : Cr) += Amounts[static_cast<size_t>(I)];
    Text(Header, 1, SqNo);
    Text(Header, 2, JnlNo);
    sqlite3_bind_double(Header, 3, Dr);
    sqlite3_bind_double(Header, 4, Cr);
    sqlite3_bind_double(Header, 5, Revision);
    Run(Header);
    for (int I = 0; I < kLines; ++I) {
      const std::string& Code = Accounts[static_cast<size_t>(I) % Accounts.size()];
      const double LineDr = I % 2 == 0 ? Amounts[static_cast<size_t>(I)] : 0;
      const double LineCr = I % 2 == 0 ? 0 : Amounts[static_cast<size_t>(I)];
      Text(Find, 1, SqNo);
      sqlite3_bind_double(Find, 2, I + 1);
      double Old = 0;
      const bool Found = sqlite3_step(Find) == SQLITE_ROW;
      if (Found) Old = sqlite3_column_double(Find, 0) - sqlite3_column_double(Find, 1);
      sqlite3_reset(Find);
      sqlite3_stmt* W = Found ? Update : Insert;
      if (Found) {
        Text(W, 1, JnlNo);
        Text(W, 2, Code);
        sqlite3_bind_double(W, 3, LineDr);
        sqlite3_bind_double(W, 4, LineCr);
        Text(W, 5, SqNo);
        sqlite3_bind_double(W, 6, I + 1);
      } else {
        Text(W, 1, SqNo);
        sqlite3_bind_double(W, 2, I + 1);
        Text(W, 3, JnlNo);
        Text(W, 4, Code);
        sqlite3_bind_double(W, 5, LineDr);
        sqlite3_bind_double(W, 6, LineCr);
      }
      Run(W);
      Move(Code, LineDr - LineCr - Old);
    }
    Exec("COMMIT;");
  }

  qvs_test::TempFolder Folder;
  std::string Path;
  sqlite3* Db = nullptr;
  sqlite3_stmt *Header = nullptr, *Find = nullptr, *Insert = nullptr, *Update = nullptr, *Account = nullptr,
               *Chart = nullptr, *Row = nullptr, *Later = nullptr, *Children = nullptr, *Roots = nullptr,
               *Parents = nullptr;
};

SqliteBooks& TheSqliteBooks() {
  static SqliteBooks Made;
  return Made;
}

std::vector<double> Amounts(int Round) {
  std::vector<double> Out;
  for (int I = 0; I < kLines; ++I) Out.push_back(Amount(I));
  Out.front() += Round % 2;
  Out.back() += Round % 2;
  return Out;
}

void BM_SqliteSaveVoucher(benchmark::State& State) {
  SqliteBooks& B = TheSqliteBooks();
  const std::vector<std::string> Accounts = LineAccounts();
  static int Number = 0;
  for (auto _ : State) {
    ++Number;
    B.Save("S" + std::to_string(Number), "B" + std::to_string(Number), Accounts, Amounts(0), 0);
  }
}
BENCHMARK(BM_SqliteSaveVoucher)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_SqliteResaveVoucher(benchmark::State& State) {
  SqliteBooks& B = TheSqliteBooks();
  const std::vector<std::string> Accounts = LineAccounts();
  B.Save("R", "B999999", Accounts, Amounts(0), 0);
  int Round = 0;
  for (auto _ : State) {
    ++Round;
    B.Save("R", "B999999", Accounts, Amounts(Round), Round);
  }
}
BENCHMARK(BM_SqliteResaveVoucher)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_SqliteOpenChartTree(benchmark::State& State) {
  SqliteBooks& B = TheSqliteBooks();
  for (auto _ : State) {
    size_t Read = 0;
    std::set<std::string> Parents;
    while (sqlite3_step(B.Parents) == SQLITE_ROW) {
      const unsigned char* Up = sqlite3_column_text(B.Parents, 0);
      Parents.insert(Up ? reinterpret_cast<const char*>(Up) : "");
    }
    sqlite3_reset(B.Parents);
    SqliteBooks::Text(B.Roots, 1, "70");
    while (sqlite3_step(B.Roots) == SQLITE_ROW) ++Read;
    sqlite3_reset(B.Roots);
    for (const char* Up : {"7", "7H2", "7H3", "7H4", "7H5"}) {
      SqliteBooks::Text(B.Children, 1, Up);
      while (sqlite3_step(B.Children) == SQLITE_ROW) ++Read;
      sqlite3_reset(B.Children);
    }
    benchmark::DoNotOptimize(Read + Parents.size());
  }
}
BENCHMARK(BM_SqliteOpenChartTree)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
