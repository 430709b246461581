// Delete Transactions Data on a company of 100,000 journal rows and 50,000
// stock rows, beside SQLite running the same statements on a file with the
// same tables. Filling the tables is not measured.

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
#include "engine/components/query.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace {

// One static Companies object holds two stores: a company opened through the program's data module
// and a SQLite file. Its constructor writes the lasting rows once, the stock items and accounts
// with their opening figures. Each benchmark then adds transactions with the clock stopped and
// times only their removal. On the SQLite side the clearing runs the first statement list, the
// per-account updates and the tail, in that order and in one transaction, and brings balances back
// to the opening figures.
constexpr int kJournalRows = 100000;
constexpr int kStockRows = 50000;
constexpr int kItems = 500;
constexpr int kAccounts = 200;

// No dialog is expected during the clearing, so a message of whatever kind becomes an exception
// carrying its key and text.
class NoQuestions : public TMessageService {
 public:
  TModalResult Show(const TMessageRequest& Request) override {
    throw std::runtime_error("unexpected message " + Request.Key.toStdString() + ": " + Request.Text.toStdString());
  }
};

// What the program runs, as SQLite runs it (the account balances one
// statement per account, as the program does).
const char* const kSqliteStatements[] = {"Delete from SI;",
                                         "Delete from SIItem;",
                                         "Delete from SR;",
                                         "Delete from SRItem;",
                                         "Delete from Vi;",
                                         "Delete from ViItem;",
                                         "Delete from VR;",
                                         "Delete from VRItem;",
                                         "Delete from StockJnl;",
                                         "Delete from SA;",
                                         "Delete from SAItem;",
                                         "Delete from LastPrice;",
                                         "Delete from CP;",
                                         "Delete from InvPaidItem;",
                                         "Delete from DN;",
                                         "Delete from DNItem;",
                                         "Delete from So;",
                                         "Delete from SoItem;",
                                         "Delete from Po;",
                                         "Delete from POItem;",
                                         "Delete from Quot;",
                                         "Delete from QuotItem;",
                                         "Delete from CM;",
                                         "Delete from CMItem;",
                                         "Delete from CMP;",
                                         "Delete from VP;",
                                         "Delete from TV;",
                                         "Delete from CMPaid;",
                                         "Delete from Jnl;",
                                         "Update AcChart set CurBal=OpeningBal;",
                                         "Update AcBal set CurBal=0, YTDBal=0;"};
// Order matters here. Only OB rows survive the first statement, and Paid must be back at OPaid
// before FullPaid is worked out from it. FullPaid is set to 0 and then to 1 where the rest is
// within half a cent: 100 less 99.996 counts as paid, 100 less 99.99 does not. UNo comes after the
// InvUnpay delete because it keeps just the numbers still found there.
const char* const kSqliteTail[] = {
    "Delete from InvUnpay where VType <> 'OB';",
    "Update InvUnpay set Paid=OPaid, ForPaid=ForOPaid where VType='OB';",
    "Update InvUnpay set FullPaid=0 where VType='OB';",
    "Update InvUnpay set FullPaid=1 where VType='OB' and ItemTotal-Paid>-0.005 and ItemTotal-Paid<0.005;",
    "Delete from UNo where UNo not in (Select BillNo from InvUnpay);",
    "Update Client set CurBal=OpeningBal;",
    "Update Stock set OnHandQty=OpeningQty, SOQty=0, POQty=0;"};

struct Companies {
  Companies() {
    bench_company::EnsureApplication("clear_company_bench");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    // Items I0 to I499, each with an opening and on-hand quantity of 5. The stock rows added later
    // refer to these codes.
    Run(u"INSERT INTO Stock (StockCode, OPENINGQTY, OnHandQty) VALUES (:K, 5, 5)", kItems,
        [](TVODQuery& Q, int I) { Q.ParamByName("K")->SetAsString(QStringLiteral("I%1").arg(I)); });
    Run(u"INSERT INTO AcChart (AcCode, OpeningBal, CurBal) VALUES (:K, 10, 10)", kAccounts,
        [](TVODQuery& Q, int I) { Q.ParamByName("K")->SetAsString(QStringLiteral("A%1").arg(I)); });
    // One balance row per account under period '000000', the period that the per-account update in
    // ClearSqlite treats apart from the others.
    Run(u"INSERT INTO AcBal (AcCode, Period, CurBal, YTDBal) VALUES (:K, '000000', 10, 10)", kAccounts,
        [](TVODQuery& Q, int I) { Q.ParamByName("K")->SetAsString(QStringLiteral("A%1").arg(I)); });

    SqlitePath = Folder.str() + "/shop.sqlite";
    sqlite3_open(SqlitePath.c_str(), &Lite);
    // The tables are created before BEGIN; the item and account rows then share one transaction.
    // They repeat the codes and figures given to the company above.
    Lite_(SqliteSchema());
    Lite_("BEGIN");
    for (int I = 0; I < kItems; ++I)
      Lite_("INSERT INTO stock (StockCode, OPENINGQTY, OnHandQty) VALUES ('I" + std::to_string(I) + "', 5, 5)");
    for (int I = 0; I < kAccounts; ++I) {
      Lite_("INSERT INTO acchart (AcCode, OpeningBal, CurBal) VALUES ('A" + std::to_string(I) + "', 10, 10)");
      Lite_("INSERT INTO acbal (AcCode, Period, CurBal, YTDBal) VALUES ('A" + std::to_string(I) +
            "', '000000', 10, 10)");
    }
    Lite_("COMMIT");
  }
  // FillSqlite and ClearSqlite finalize the statements they prepare, so none is left to keep the
  // connection from closing. This body runs before the members are destroyed, so the file is
  // closed while Folder still exists.
  ~Companies() { sqlite3_close(Lite); }

  template <class Bind>
  void Run(const char16_t* Sql, int Count, Bind Fill) {
    bench_company::RunPrepared(Dm->dbKRV, Sql, Count, Fill);
  }
  void Lite_(const std::string& Sql) { bench_company::ExecLite(Lite, Sql); }

  // The transactions that Delete Transactions Data empties.
  void FillOurs() {
    // Ten lines share each SqNo, numbered 0 to 9, and the accounts take turns. Row 12,345 becomes
    // S1234, item 5, account A145. Each of the 200 accounts gets 500 lines of Dr 1.
    Run(u"INSERT INTO Jnl (SqNo, ItemNo, JnlNo, AcCode, Dr, Cr) VALUES (:S, :I, :J, :A, 1, 0)", kJournalRows,
        [](TVODQuery& Q, int I) {
          Q.ParamByName("S")->SetAsString(QStringLiteral("S%1").arg(I / 10));
          Q.ParamByName("I")->SetAsFloat(I % 10);
          Q.ParamByName("J")->SetAsString(QStringLiteral("S%1").arg(I / 10));
          Q.ParamByName("A")->SetAsString(QStringLiteral("A%1").arg(I % kAccounts));
        });
    // Same numbering with the items in turn: row 12,345 is S1234, item 5, stock code I345, and
    // each of the 500 items gets 100 rows.
    Run(u"INSERT INTO StockJnl (SqNo, ItemNo, SItemNo, StockCode, Qty, Signal) VALUES (:S, :I, 0, :K, 1, 1)",
        kStockRows, [](TVODQuery& Q, int I) {
          Q.ParamByName("S")->SetAsString(QStringLiteral("S%1").arg(I / 10));
          Q.ParamByName("I")->SetAsFloat(I % 10);
          Q.ParamByName("K")->SetAsString(QStringLiteral("I%1").arg(I % kItems));
        });
  }
  void FillSqlite() {
    // One transaction holds both fills, so there is a single commit rather than one per row.
    Lite_("BEGIN");
    sqlite3_stmt* Jnl = nullptr;
    // ?1 stands twice, so one bound text serves both SqNo and JnlNo, as S and J receive the same
    // value in FillOurs.
    sqlite3_prepare_v2(Lite, "INSERT INTO jnl (SqNo, ItemNo, JnlNo, AcCode, Dr, Cr) VALUES (?1, ?2, ?1, ?3, 1, 0)", -1,
                       &Jnl, nullptr);
    for (int I = 0; I < kJournalRows; ++I) {
      const std::string S = "S" + std::to_string(I / 10), A = "A" + std::to_string(I % kAccounts);
      // SQLITE_TRANSIENT has SQLite copy the text. S and A end with each pass, whereas a binding
      // lasts until it is replaced.
      sqlite3_bind_text(Jnl, 1, S.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(Jnl, 2, I % 10);
      sqlite3_bind_text(Jnl, 3, A.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(Jnl);
      // A statement must be reset before it takes new values; its old bindings stay until
      // overwritten.
      sqlite3_reset(Jnl);
    }
    sqlite3_finalize(Jnl);
    sqlite3_stmt* Stock = nullptr;
    sqlite3_prepare_v2(Lite,
                       "INSERT INTO stockjnl (SqNo, ItemNo, SItemNo, StockCode, Qty, Signal) VALUES (?1, ?2, 0, ?3, 1, "
                       "1)",
                       -1, &Stock, nullptr);
    for (int I = 0; I < kStockRows; ++I) {
      const std::string S = "S" + std::to_string(I / 10), K = "I" + std::to_string(I % kItems);
      sqlite3_bind_text(Stock, 1, S.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(Stock, 2, I % 10);
      sqlite3_bind_text(Stock, 3, K.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(Stock);
      sqlite3_reset(Stock);
    }
    sqlite3_finalize(Stock);
    Lite_("COMMIT");
  }
  void ClearSqlite() {
    Lite_("BEGIN");
    // This list ends by zeroing AcBal, so it has to run before the loop below, which writes the
    // opening figures back. The other way round they would be wiped.
    for (const char* Sql : kSqliteStatements) Lite_(Sql);
    sqlite3_stmt* Account = nullptr;
    sqlite3_prepare_v2(Lite,
                       "Update AcBal set CurBal=(CASE WHEN Period='000000' THEN ?1 ELSE 0 END), YTDBal=?1 where "
                       "AcCode=?2",
                       -1, &Account, nullptr);
    for (int I = 0; I < kAccounts; ++I) {
      const std::string A = "A" + std::to_string(I);
      // The opening balance is bound as the constant 10 and not read from acchart, so it must
      // match the OpeningBal that the constructor inserts.
      sqlite3_bind_double(Account, 1, 10);
      sqlite3_bind_text(Account, 2, A.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(Account);
      sqlite3_reset(Account);
    }
    sqlite3_finalize(Account);
    for (const char* Sql : kSqliteTail) Lite_(Sql);
    Lite_("COMMIT");
  }

  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  std::string SqlitePath;
  sqlite3* Lite = nullptr;
};

Companies& TheCompanies() {
  static Companies Made;
  return Made;
}

void BM_DeleteTransactions(benchmark::State& State) {
  // Taken before the loop, so if this is the first use, building both stores stays out of the
  // timing.
  Companies& C = TheCompanies();
  NoQuestions Service;
  // Must stay alive across the loop, as DeleteTransaction runs under this service.
  TMessageServiceScope Scope(Service);
  for (auto _ : State) {
    State.PauseTiming();
    // The clearing empties what it measures, so each pass needs its rows put in again first.
    C.FillOurs();
    State.ResumeTiming();
    if (!C.Dm->DeleteTransaction()) State.SkipWithError("the clearing failed");
  }
}
// Fixed at one pass; otherwise the library would choose the count itself and repeat the long
// untimed fill.
BENCHMARK(BM_DeleteTransactions)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteDeleteTransactions(benchmark::State& State) {
  Companies& C = TheCompanies();
  for (auto _ : State) {
    State.PauseTiming();
    C.FillSqlite();
    State.ResumeTiming();
    // BEGIN, COMMIT and the preparing of the account statement are inside the measured time.
    C.ClearSqlite();
  }
}
BENCHMARK(BM_SqliteDeleteTransactions)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
