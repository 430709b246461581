// The year end's statements that delete a year's transactions, on a
// company of 100,000 journal rows, 50,000 stock movements, 10,000 documents
// of each kind with two lines each and 5,000 open bills, beside SQLite
// running the same statements on a file with the same tables. Filling the
// tables is not measured.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "accounting/periods/year_end.h"
#include "bench/bench_company.h"
#include "bench/company_sqlite_schema.h"
#include "core/base/app_globals.h"
#include "core/company/create_scripts.h"
#include "core/company/data_module.h"
#include "core/base/settings_file.h"
#include "engine/components/query.h"
#include "tests/support/test_folder.h"

namespace {

// The counts below size every fill, and references between tables are made by arithmetic on them,
// so the patterns in Fills() hold for these values. Changing one changes how many payments, bills
// and numbers meet.
constexpr int kJournalRows = 100000;
constexpr int kStockRows = 50000;
constexpr int kDocuments = 10000;
constexpr int kOpenBills = 5000;
constexpr int kBatch = 500;

// One table's rows: Row(I) gives the I-th row's values.
struct TFill {
  // Built at run time for the line tables ("SI" + "Item"), so it has to own its text, while
  // Columns points at a literal.
  std::string Table;
  const char* Columns;
  int Count;
  std::function<std::string(int)> Row;
};

// Wraps a value as an SQL string literal without escaping, so the text passed in must hold no
// quote of its own.
std::string Q(const std::string& Text) { return "'" + Text + "'"; }
std::string N(int I) { return std::to_string(I); }

std::vector<TFill> Fills() {
  std::vector<TFill> F;
  // Headers and their two lines; one order in ten still waits for goods.
  for (const char* Kind : {"SI", "SR", "Vi", "Vr", "SA", "DN", "CM"}) {
    const std::string K = Kind;
    // The lambda takes K by value because Row is called after this loop, and Kind with it, has
    // gone.
    F.push_back({Kind, "SqNo, BillNo", kDocuments, [K](int I) { return Q(K + N(I)) + ", " + Q(K + N(I)); }});
    F.push_back({K + "Item", "SqNo, ItemNo, BillNo", kDocuments * 2,
                 [K](int I) { return Q(K + N(I / 2)) + ", " + N(I % 2) + ", " + Q(K + N(I / 2)); }});
  }
  for (const char* Kind : {"Po", "So"}) {
    const std::string K = Kind;
    F.push_back({Kind, "SqNo, BillNo", kDocuments, [K](int I) { return Q(K + N(I)) + ", " + Q(K + N(I)); }});
    F.push_back({K == "Po" ? "PoItem" : "SoItem", "SqNo, ItemNo, BillNo, StockCode, Qty, ShipedQty", kDocuments * 2,
                 [K](int I) {
                   const int Doc = I / 2;
                   // The shipped quantity hangs on the document, so both lines of an order agree:
                   // rows 40 and 41 belong to order 20 and have 4 of 10 shipped, rows 42 and 43 to
                   // order 21 with all 10.
                   return Q(K + N(Doc)) + ", " + N(I % 2) + ", " + Q(K + N(Doc)) + ", " + Q("I" + N(I % 500)) +
                          ", 10, " + (Doc % 10 == 0 ? "4" : "10");
                 }});
  }
  for (const char* Kind : {"TV", "CP", "VP", "CMP"})
    F.push_back({Kind, "SqNo, JnlNo", kDocuments, [K = std::string(Kind)](int I) {
                   return Q(K + N(I)) + ", " + Q(K + N(I));
                 }});
  // With 10,000 payments over 5,000 bills each bill is paid from twice: CP7 and CP5007 both name
  // B7.
  F.push_back({"InvPaidItem", "SqNo, ItemNo, JnlNo, BillNo", kDocuments,
               [](int I) { return Q("CP" + N(I)) + ", 1, " + Q("CP" + N(I)) + ", " + Q("B" + N(I % kOpenBills)); }});
  F.push_back({"CMPaid", "SqNo, ItemNo, BillNo", kDocuments,
               [](int I) { return Q("CM" + N(I)) + ", 1, " + Q("CM" + N(I)); }});
  // Half the bills are paid whole.
  F.push_back({"InvUnpay", "BillNo, SqNo, MCode, ItemTotal, ForItemTotal, Paid, ForPaid", kOpenBills, [](int I) {
                 // Even bills have 100 of 100 paid, odd ones 40, which leaves 60 open.
                 const std::string Paid = I % 2 == 0 ? "100" : "40";
                 return Q("B" + N(I)) + ", " + Q("SI" + N(I)) + ", 'C1', 100, 100, " + Paid + ", " + Paid;
               }});
  F.push_back({"UNo", "UNo, SqNo, Type", kOpenBills + kDocuments, [](int I) {
                 // Rows 0 to 4999 register the open bills B0 to B4999, and the rest the sales
                 // memos: row 5000 is CM0, row 14999 is CM9999.
                 const std::string No = I < kOpenBills ? "B" + N(I) : "CM" + N(I - kOpenBills);
                 return Q(No) + ", " + Q(No) + ", 'SI'";
               }});
  F.push_back({"Jnl", "SqNo, ItemNo, JnlNo, AcCode, Dr, Cr", kJournalRows, [](int I) {
                 return Q("S" + N(I / 10)) + ", " + N(I % 10) + ", " + Q("S" + N(I / 10)) + ", " + Q("A" + N(I % 200)) +
                        ", 1, 0";
               }});
  F.push_back({"StockJnl", "SqNo, ItemNo, SItemNo, StockCode, Qty, Signal", kStockRows, [](int I) {
                 return Q("S" + N(I / 10)) + ", " + N(I % 10) + ", 0, " + Q("I" + N(I % 500)) + ", 1, 1";
               }});
  return F;
}

// The rows of a fill as INSERT statements of kBatch rows each.
template <class Run>
void Insert(const TFill& F, Run&& Execute) {
  for (int From = 0; From < F.Count; From += kBatch) {
    std::string Sql = "INSERT INTO " + F.Table + " (" + F.Columns + ") VALUES ";
    // The minimum cuts the last batch short when the count is no multiple of kBatch; a count of
    // zero runs no statement.
    for (int I = From; I < std::min(F.Count, From + kBatch); ++I) Sql += (I == From ? "(" : ", (") + F.Row(I) + ")";
    Execute(Sql);
  }
}

// Holds both databases in one folder. The destructor closes SQLite first, and Dm, declared after
// Folder and Profile, is destroyed before them.
struct Companies {
  Companies() {
    bench_company::EnsureApplication("year_end_bench");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    SqlitePath = Folder.str() + "/shop.sqlite";
    sqlite3_open(SqlitePath.c_str(), &Lite);
    bench_company::ExecLite(Lite, SqliteSchema());
  }
  ~Companies() { sqlite3_close(Lite); }

  // One transaction spans the whole fill, so the batches are not committed one by one.
  void FillOurs() {
    Dm->dbKRV.StartTransaction();
    for (const TFill& F : Fills())
      Insert(F, [&](const std::string& Sql) { Dm->ExecSQL(Dm->dbKRV, QString::fromStdString(Sql)); });
    Dm->dbKRV.Commit(true);
  }
  void FillSqlite() {
    bench_company::ExecLite(Lite, "BEGIN");
    for (const TFill& F : Fills()) Insert(F, [&](const std::string& Sql) { bench_company::ExecLite(Lite, Sql); });
    bench_company::ExecLite(Lite, "COMMIT");
  }

  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  std::string SqlitePath;
  sqlite3* Lite = nullptr;
};

// Built on the first call and shared by both benchmarks, ahead of their timed loops.
Companies& TheCompanies() {
  static Companies Made;
  return Made;
}

void BM_YearEndStatements(benchmark::State& State) {
  Companies& C = TheCompanies();
  for (auto _ : State) {
    State.PauseTiming();
    C.FillOurs();
    State.ResumeTiming();
    C.Dm->dbKRV.StartTransaction();
    DeleteYearTransactions(*C.Dm);
    C.Dm->dbKRV.Commit(true);
  }
}
// Fixed at one pass, or the library would choose the count itself and repeat the long fill.
BENCHMARK(BM_YearEndStatements)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteYearEndStatements(benchmark::State& State) {
  Companies& C = TheCompanies();
  for (auto _ : State) {
    State.PauseTiming();
    C.FillSqlite();
    State.ResumeTiming();
    bench_company::ExecLite(C.Lite, "BEGIN");
    // Runs the statements in the order given, inside one transaction as on our side.
    for (const QString& Sql : YearEndStatements()) bench_company::ExecLite(C.Lite, Sql.toStdString());
    bench_company::ExecLite(C.Lite, "COMMIT");
  }
}
BENCHMARK(BM_SqliteYearEndStatements)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
