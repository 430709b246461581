// The transaction auditor on a company of 500 accounts (50 headers over 450
// detail accounts) over 12 periods with 200,000 journal rows, and 20,000
// stock items with 1,000,000 stock-journal rows.
//
// BM_Audit runs one audit with every option and reports each step's time
// as a counter (seconds). BM_CalAccountCode and BM_CalStockBal time those
// two steps alone, after their figures were spoilt, beside SQLite
// recomputing the same figures from the same rows by grouped statements.
//
// BM_RebuildTransactions is "Rebuild Transactions" on a company of its own
// (300 sales invoices of 5 lines, 1,000 till memos of 3 lines with a
// tender each, posted once already): the nine rebuild steps, each step's
// time a counter. Its SQLite yardstick re-posts the same documents one
// transaction each: the header's totals from its lines, its stock
// movements and an invoice's journal rows and open bill deleted and
// written again, the stock, the account balance rows and the customer's
// balance moved (the memos go to no ledger: the back office's program
// file is not beside the benchmark).
//
// Filling the tables is not measured. AUDITOR_BENCH_SCALE divides every
// row count (a quick run).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <array>
#include <vector>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_company.h"
#include "bench/company_sqlite_schema.h"
#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/settings_file.h"
#include "platform/rtl/datetime.h"
#include "engine/components/query.h"
#include "exchange/auditor/auditor.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "tests/support/test_folder.h"

namespace {

// A missing, non-numeric, zero or negative setting gives 1, because atoi yields 0 for text it
// can't read. The constants below call this while the program starts, so the variable has to be
// set before launch.
int Scale() {
  const char* Text = std::getenv("AUDITOR_BENCH_SCALE");
  const int S = Text ? std::atoi(Text) : 1;
  return S > 0 ? S : 1;
}

const int kHeaders = 50;
const int kDetails = 450;
// Integer division rounds down, so a scale of 7 gives 28571 rows here. The header and detail
// counts are not divided: a quick run has fewer rows per account, not fewer accounts.
const int kJournalRows = 200000 / Scale();
const int kItems = 20000 / Scale();
const int kStockRows = 1000000 / Scale();
const int kClients = 200;
const int kBills = 4000 / Scale();

// Stands in for the dialogs while the auditor runs. A benchmark has nobody to answer a question,
// so a message becomes an exception that carries its key and text, instead of a wait that would be
// timed.
class NoQuestions : public TMessageService {
 public:
  TModalResult Show(const TMessageRequest& Request) override {
    throw std::runtime_error("unexpected message " + Request.Key.toStdString() + ": " + Request.Text.toStdString());
  }
};

// Wraps after twelve: 0 gives 201801, 11 gives 201812 and 12 gives 201801 again. The text is six
// digits and a terminator, which fits the eight bytes. Being year then month, periods sort as text
// in time order, and the SQLite statements below rely on that.
std::string Period(int I) {
  char Text[8];
  std::snprintf(Text, sizeof Text, "2018%02d", I % 12 + 1);
  return Text;
}
// Wrapping spreads the details evenly: D0, D50 and so on up to D400 all land under H0, nine
// details to each header.
std::string Header(int I) { return "H" + std::to_string(I % kHeaders); }
std::string Detail(int I) { return "D" + std::to_string(I % kDetails); }

// The same rows held twice, once in the company opened through Dm and once in a SQLite file, so
// both sides recompute equal figures. The constructor fills both; the SqliteCal methods are the
// yardstick for the auditor's two steps. The benchmarks share one instance and change its figures,
// so each one spoils what it is about to recompute.
struct Companies {
  Companies() {
    bench_company::EnsureApplication("auditor_bench");
    ProgramEdition = QStringLiteral("KRV");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    SqlitePath = Folder.str() + "/shop.sqlite";
    sqlite3_open(SqlitePath.c_str(), &Lite);
    Lite_(SqliteSchema());
    // One transaction around the small tables, so SQLite does not commit after each insert. It
    // must be committed before FillSqliteRows, which begins its own: SQLite does not nest BEGIN.
    Lite_("BEGIN");
    Both("INSERT INTO Period (Period, Close) VALUES ('%1', FALSE)", "INSERT INTO period (Period, Close) VALUES ('%1', 0)",
         12, [](int I) { return Period(I); });
    Both("INSERT INTO AcChart (AcCode, ULCode, ACLevel, DetailAc, OpeningBal, CurBal) VALUES ('%1', '', '1', FALSE, "
         "0, 0)",
         "INSERT INTO acchart (AcCode, ULCode, ACLevel, DetailAc, OpeningBal, CurBal) VALUES ('%1', '', '1', 0, 0, 0)",
         kHeaders, [](int I) { return Header(I); });
    // Written out instead of going through Both, which can put in just one value per row, while a
    // detail needs its own code and its header's. Details open at 10 and headers at 0, so a
    // header's figure has to come from its details.
    for (int I = 0; I < kDetails; ++I) {
      const QString Code = QString::fromStdString(Detail(I)), Up = QString::fromStdString(Header(I));
      Dm->ExecSQL(Dm->dbKRV, QStringLiteral("INSERT INTO AcChart (AcCode, ULCode, ACLevel, DetailAc, OpeningBal, "
                                            "CurBal) VALUES ('%1', '%2', '2', TRUE, 10, 10)")
                                 .arg(Code, Up));
      Lite_("INSERT INTO acchart (AcCode, ULCode, ACLevel, DetailAc, OpeningBal, CurBal) VALUES ('" + Detail(I) +
            "', '" + Header(I) + "', '2', 1, 10, 10)");
    }
    Both("INSERT INTO Client (MCode, MTYPE, CURBAL) VALUES ('%1', 'C', 0)",
         "INSERT INTO client (MCode, MTYPE, CURBAL) VALUES ('%1', 'C', 0)", kClients,
         [](int I) { return "C" + std::to_string(I); });
    Lite_("COMMIT");

    // Each bill is 100 with nothing recorded as paid, while the payment rows that follow hold 40
    // against each one. The paid figures in the bills therefore start out behind the payments.
    Run(u"INSERT INTO InvUnpay (BillNo, SqNo, MCode, ItemTotal, ForItemTotal, CurRate, OPaid, ForOPaid, Paid, "
        u"ForPaid, VType, Source, FullPaid, Signal) VALUES (:B, :Q, :M, 100, 100, 1, 0, 0, 0, 0, 'SI', 'SI', FALSE, 1)",
        kBills, [](TVODQuery& Q, int I) {
          Q.ParamByName("B")->SetAsString(QStringLiteral("B%1").arg(I));
          Q.ParamByName("Q")->SetAsString(QStringLiteral("B%1").arg(I));
          Q.ParamByName("M")->SetAsString(QStringLiteral("C%1").arg(I % kClients));
        });
    Run(u"INSERT INTO InvPaidItem (SqNo, ItemNo, BillNo, Pay, ForPay) VALUES (:S, 1, :B, 40, 40)", kBills,
        [](TVODQuery& Q, int I) {
          Q.ParamByName("S")->SetAsString(QStringLiteral("P%1").arg(I));
          Q.ParamByName("B")->SetAsString(QStringLiteral("B%1").arg(I));
        });
    // One voucher header for each pair of journal rows; T5 here owns journal rows 10 and 11 below.
    Run(u"INSERT INTO TV (SQNO, JNLNO) VALUES (:S, :J)", kJournalRows / 2, [](TVODQuery& Q, int I) {
          Q.ParamByName("S")->SetAsString(QStringLiteral("T%1").arg(I));
          Q.ParamByName("J")->SetAsString(QStringLiteral("T%1").arg(I));
        });
    // Balanced pairs: a debit and a credit on two detail accounts.
    Run(u"INSERT INTO Jnl (SqNo, ItemNo, JnlNo, AcCode, ACPeriod, Dr, Cr, Source) VALUES (:S, :I, :J, :A, :P, :D, :C, "
        u"'TV')",
        kJournalRows, [](TVODQuery& Q, int I) {
          // Both rows of a pair halve to the same number, so they share a voucher and, through
          // Period(I / 2), a period. Rows 10 and 11 both belong to T5 in 201806.
          Q.ParamByName("S")->SetAsString(QStringLiteral("T%1").arg(I / 2));
          Q.ParamByName("J")->SetAsString(QStringLiteral("T%1").arg(I / 2));
          Q.ParamByName("I")->SetAsFloat(I % 2);
          // 7 shares no factor with 450, so stepping by it reaches all the detail accounts before
          // repeating, and the two rows of a pair never fall on the same account.
          Q.ParamByName("A")->SetAsString(QString::fromStdString(Detail(I * 7)));
          Q.ParamByName("P")->SetAsString(QString::fromStdString(Period(I / 2)));
          Q.ParamByName("D")->SetAsFloat(I % 2 ? 0 : 1.25 * (I % 13 + 1));
          // The credit steps back to its debit's row number to get the same amount: row 14 debits
          // 1.25 * (14 % 13 + 1) = 2.5, and row 15 credits 1.25 * ((15 - 1) % 13 + 1) = 2.5.
          // Multiples of 1.25 are exact in binary, so the sums don't drift.
          Q.ParamByName("C")->SetAsFloat(I % 2 ? 1.25 * ((I - 1) % 13 + 1) : 0);
        });
    // A register kept by the program: the number check finds nothing to do
    // but must still look at every number.
    Run(u"INSERT INTO UNo (UNo, SqNo, Type) VALUES (:U, :S, 'TV')", kJournalRows / 2, [](TVODQuery& Q, int I) {
      Q.ParamByName("U")->SetAsString(QStringLiteral("T%1").arg(I));
      Q.ParamByName("S")->SetAsString(QStringLiteral("T%1").arg(I));
    });
    Run(u"INSERT INTO UNo (UNo, SqNo, Type) VALUES (:U, :S, 'SI')", kBills, [](TVODQuery& Q, int I) {
      Q.ParamByName("U")->SetAsString(QStringLiteral("B%1").arg(I));
      Q.ParamByName("S")->SetAsString(QStringLiteral("B%1").arg(I));
    });
    // On hand starts at 0 although the opening quantity is 5, so the stored figure disagrees with
    // the movements until a step recomputes it.
    Run(u"INSERT INTO Stock (StockCode, STOCKTYPE, OPENINGQTY, OnHandQty) VALUES (:K, 'P', 5, 0)", kItems,
        [](TVODQuery& Q, int I) { Q.ParamByName("K")->SetAsString(QStringLiteral("I%1").arg(I)); });
    Run(u"INSERT INTO StockJnl (SqNo, ItemNo, SItemNo, StockCode, Qty, Signal) VALUES (:S, :I, 0, :K, 1, :G)",
        kStockRows, [](TVODQuery& Q, int I) {
          Q.ParamByName("S")->SetAsString(QStringLiteral("S%1").arg(I / 10));
          Q.ParamByName("I")->SetAsFloat(I % 10);
          Q.ParamByName("K")->SetAsString(QStringLiteral("I%1").arg(I % kItems));
          // One row in three goes out and the other two come in. At full size item I0 has 50 rows,
          // 17 out and 33 in, so its on-hand quantity should come to 5 + 33 - 17 = 21.
          Q.ParamByName("G")->SetAsInteger(I % 3 ? 1 : -1);
        });
    // Last, because the balance rows it makes are selected from the accounts and periods already
    // in the SQLite file.
    FillSqliteRows();
  }
  ~Companies() { sqlite3_close(Lite); }

  template <class Bind>
  void Run(const char16_t* Sql, int Count, Bind Fill) {
    bench_company::RunPrepared(Dm->dbKRV, Sql, Count, Fill);
  }
  // Runs one insert per code on each side, with the code in place of %1. Theirs must contain %1,
  // since replace throws when find has no match, and just its first %1 is replaced. The code goes
  // into the SQL text unescaped, so it must hold no quote.
  template <class Code>
  void Both(const char* Ours, const char* Theirs, int Count, Code Of) {
    for (int I = 0; I < Count; ++I) {
      const std::string C = Of(I);
      Dm->ExecSQL(Dm->dbKRV, QString::fromLatin1(Ours).arg(QString::fromStdString(C)));
      std::string S = Theirs;
      S.replace(S.find("%1"), 2, C);
      Lite_(S);
    }
  }
  void Lite_(const std::string& Sql) { bench_company::ExecLite(Lite, Sql); }

  // Repeats the row formulas of the constructor. The two sides are comparable only while they
  // agree, so a change to an amount, account, period or sign there has to be made here too. The
  // balance rows at the end come from crossing 500 accounts with 13 periods, 6,500 rows.
  void FillSqliteRows() {
    Lite_("BEGIN");
    sqlite3_stmt* Jnl = nullptr;
    sqlite3_prepare_v2(Lite,
                       "INSERT INTO jnl (SqNo, ItemNo, JnlNo, AcCode, ACPeriod, Dr, Cr, Source) VALUES (?1, ?2, ?1, "
                       "?3, ?4, ?5, ?6, 'TV')",
                       -1, &Jnl, nullptr);
    for (int I = 0; I < kJournalRows; ++I) {
      const std::string S = "T" + std::to_string(I / 2), A = Detail(I * 7), P = Period(I / 2);
      // The strings die at the end of each pass while the binding stays on the statement, so
      // SQLite is told to take its own copy. Parameter 1 fills both SqNo and JnlNo.
      sqlite3_bind_text(Jnl, 1, S.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(Jnl, 2, I % 2);
      sqlite3_bind_text(Jnl, 3, A.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(Jnl, 4, P.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(Jnl, 5, I % 2 ? 0 : 1.25 * (I % 13 + 1));
      sqlite3_bind_double(Jnl, 6, I % 2 ? 1.25 * ((I - 1) % 13 + 1) : 0);
      sqlite3_step(Jnl);
      // A statement that has been stepped must be reset before it accepts new bindings.
      sqlite3_reset(Jnl);
    }
    sqlite3_finalize(Jnl);
    sqlite3_stmt* Item = nullptr;
    sqlite3_prepare_v2(Lite, "INSERT INTO stock (StockCode, STOCKTYPE, OPENINGQTY, OnHandQty) VALUES (?1, 'P', 5, 0)",
                       -1, &Item, nullptr);
    for (int I = 0; I < kItems; ++I) {
      const std::string K = "I" + std::to_string(I);
      sqlite3_bind_text(Item, 1, K.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(Item);
      sqlite3_reset(Item);
    }
    sqlite3_finalize(Item);
    sqlite3_stmt* Stock = nullptr;
    sqlite3_prepare_v2(Lite,
                       "INSERT INTO stockjnl (SqNo, ItemNo, SItemNo, StockCode, Qty, Signal) VALUES (?1, ?2, 0, ?3, 1, "
                       "?4)",
                       -1, &Stock, nullptr);
    for (int I = 0; I < kStockRows; ++I) {
      const std::string S = "S" + std::to_string(I / 10), K = "I" + std::to_string(I % kItems);
      sqlite3_bind_text(Stock, 1, S.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(Stock, 2, I % 10);
      sqlite3_bind_text(Stock, 3, K.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(Stock, 4, I % 3 ? 1 : -1);
      sqlite3_step(Stock);
      sqlite3_reset(Stock);
    }
    sqlite3_finalize(Stock);
    // The balance rows as the audit leaves them: an opening row and one
    // per period for every account.
    Lite_("INSERT INTO acbal (AcCode, Period, ACLevel, DetailAC, ULCode, CurBal, YTDBal, Budget, LastYear) SELECT "
          "a.AcCode, p.Period, a.ACLevel, a.DetailAc, a.ULCode, 0, 0, 0, 0 FROM acchart a, (SELECT '000000' AS Period "
          "UNION SELECT Period FROM period) p");
    Lite_("COMMIT");
  }

  // What the account step derives, as set statements.
  void SqliteCalAccountCode() {
    // The order of the statements matters, as each reads what the one before wrote: opening rows,
    // period movements, running balances, detail accounts, then the header rows and the header
    // accounts. One transaction keeps the commit cost to a single one.
    Lite_("BEGIN");
    // The opening row carries the opening balance in both columns, so the running sum below can
    // start from it like any other period.
    Lite_("UPDATE acbal SET CurBal = (SELECT OpeningBal FROM acchart a WHERE a.AcCode = acbal.AcCode), YTDBal = "
          "(SELECT OpeningBal FROM acchart a WHERE a.AcCode = acbal.AcCode) WHERE Period = '000000'");
    // The opening row is left out here; it has no journal rows and would be set to 0. coalesce
    // does give 0 to a period in which the account had no movement.
    Lite_("UPDATE acbal SET CurBal = coalesce((SELECT sum(Dr - Cr) FROM jnl WHERE jnl.AcCode = acbal.AcCode AND "
          "jnl.ACPeriod = acbal.Period), 0) WHERE Period <> '000000' AND DetailAC = 1");
    // '000000' sorts before the real periods, so the opening balance is part of each sum. An
    // account that opens at 10 and moves by 2.5 in 201801 gets 10 and then 12.5. The statement
    // reads CurBal and writes YTDBal, so the order in which rows are updated makes no difference.
    Lite_("UPDATE acbal SET YTDBal = (SELECT sum(b.CurBal) FROM acbal b WHERE b.AcCode = acbal.AcCode AND b.Period "
          "<= acbal.Period) WHERE DetailAC = 1");
    // The latest period's running balance is the account's current balance; here that is the
    // 201812 row.
    Lite_("UPDATE acchart SET CurBal = (SELECT YTDBal FROM acbal b WHERE b.AcCode = acchart.AcCode ORDER BY Period "
          "DESC LIMIT 1) WHERE DetailAc = 1");
    // A header's row is the sum of the rows directly below it in the same period, opening row
    // included: H0 opens at 9 * 10 = 90. One pass is enough because the chart has two levels; a
    // header under another header would need the lower level summed first.
    Lite_("UPDATE acbal SET CurBal = coalesce((SELECT sum(c.CurBal) FROM acbal c WHERE c.ULCode = acbal.AcCode AND "
          "c.Period = acbal.Period), 0), YTDBal = coalesce((SELECT sum(c.YTDBal) FROM acbal c WHERE c.ULCode = "
          "acbal.AcCode AND c.Period = acbal.Period), 0) WHERE DetailAC = 0");
    // Must follow the header rows above, or the headers would take the figures from before the
    // summing.
    Lite_("UPDATE acchart SET CurBal = (SELECT YTDBal FROM acbal b WHERE b.AcCode = acchart.AcCode ORDER BY Period "
          "DESC LIMIT 1) WHERE DetailAc = 0");
    Lite_("COMMIT");
  }
  void SqliteCalStockBal() {
    Lite_("BEGIN");
    // Three figures in one pass over the items. coalesce gives 0 for an item with no movements or
    // no open order lines, where sum alone would give null. An order line whose Completed is null
    // fails the <> test and is not counted.
    Lite_("UPDATE stock SET OnHandQty = OPENINGQTY + coalesce((SELECT sum(Qty * Signal) FROM stockjnl s WHERE "
          "s.StockCode = stock.StockCode), 0), SOQTY = coalesce((SELECT sum(Qty - ShipedQty) FROM soitem o WHERE "
          "o.StockCode = stock.StockCode AND o.Completed <> 1), 0), POQTY = coalesce((SELECT sum(Qty - ShipedQty) "
          "FROM poitem o WHERE o.StockCode = stock.StockCode AND o.Completed <> 1), 0)");
    Lite_("COMMIT");
  }

  // Members go in reverse order, so the data module is destroyed before the profile and folder it
  // was opened with. The SQLite file is closed earlier still, in the destructor's body, while its
  // folder exists.
  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  std::string SqlitePath;
  sqlite3* Lite = nullptr;
};

Companies& TheCompanies() {
  // The language dispatcher is made first so that it outlives the data
  // module, whose own text table leaves it when the company goes at exit.
  LangDispatcher();
  // Built on the first call and shared from then on. The benchmarks call this before their timing
  // loop, so the fill stays out of the measured time.
  static Companies Made;
  return Made;
}

void BM_Audit(benchmark::State& State) {
  // Called for its effect: the auditor is given no company and works on the program's data module,
  // so the company must be open before the window is made.
  Companies& C = TheCompanies();
  NoQuestions Service;
  // Declared after Service so that it is destroyed first, and the service is never in use once it
  // has gone.
  TMessageServiceScope Scope(Service);
  for (auto _ : State) {
    TfmAuditor W;
    W.cbCheckJnl->setChecked(true);
    QElapsedTimer Clock;
    Clock.start();
    std::vector<std::pair<QString, qint64>> Starts;
    // The auditor reports the start of a step and not its end, so a step lasts until the next one
    // starts. Starts at 0.5 s and 2.0 s with an end at 2.6 s give 1.5 s and 0.6 s. Time before the
    // first step goes into no counter.
    W.OnStep = [&](const QString& Step) { Starts.emplace_back(Step, Clock.nsecsElapsed()); };
    W.BitBtnOkClick();
    // An unnamed entry marks the end, so the last real step has something to be measured against.
    Starts.emplace_back(QString(), Clock.nsecsElapsed());
    // Written as I + 1 < size so that the end entry is never reported as a step. Counters are kept
    // by name, so a name that came twice would show its last time.
    for (size_t I = 0; I + 1 < Starts.size(); ++I)
      State.counters[Starts[I].first.toStdString()] = double(Starts[I + 1].second - Starts[I].second) / 1e9;
  }
  (void)C;
}
// One fixed iteration, since the library would otherwise repeat the audit to gather time, and a
// second pass would find figures the first had already recomputed.
BENCHMARK(BM_Audit)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CalAccountCode(benchmark::State& State) {
  Companies& C = TheCompanies();
  for (auto _ : State) {
    // Spoiling the figures and building the window are kept off the clock.
    State.PauseTiming();
    // The fill above inserts no AcBal rows on this side, so the rows found here can depend on
    // BM_Audit having run earlier in the same process. Running this benchmark alone through a
    // filter may start from a different table.
    C.Dm->ExecSQL(C.Dm->dbKRV, QStringLiteral("UPDATE AcBal SET CurBal = 0, YTDBal = 0"));
    TfmAuditor W;
    State.ResumeTiming();
    W.CalAccountCode();
  }
}
BENCHMARK(BM_CalAccountCode)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteCalAccountCode(benchmark::State& State) {
  Companies& C = TheCompanies();
  for (auto _ : State) {
    State.PauseTiming();
    // This clears the opening rows as well; the first statement of the recomputation restores them
    // from the chart.
    C.Lite_("UPDATE acbal SET CurBal = 0, YTDBal = 0");
    State.ResumeTiming();
    C.SqliteCalAccountCode();
  }
}
BENCHMARK(BM_SqliteCalAccountCode)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CalStockBal(benchmark::State& State) {
  Companies& C = TheCompanies();
  for (auto _ : State) {
    State.PauseTiming();
    // Just the on-hand figure is spoilt, though the SQLite statement also recomputes the two order
    // quantities.
    C.Dm->ExecSQL(C.Dm->dbKRV, QStringLiteral("UPDATE Stock SET OnHandQty = 0"));
    TfmAuditor W;
    State.ResumeTiming();
    W.CalStockBal();
  }
}
BENCHMARK(BM_CalStockBal)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteCalStockBal(benchmark::State& State) {
  Companies& C = TheCompanies();
  for (auto _ : State) {
    State.PauseTiming();
    C.Lite_("UPDATE stock SET OnHandQty = 0");
    State.ResumeTiming();
    C.SqliteCalStockBal();
  }
}
BENCHMARK(BM_SqliteCalStockBal)->Unit(benchmark::kMillisecond)->Iterations(1);

// ----- "Rebuild Transactions"

const int kRebuildInvoices = 300 / Scale();
const int kInvoiceLines = 5;
const int kRebuildMemos = 1000 / Scale();
const int kMemoLines = 3;
// Not divided by the scale, so a quick run still spreads its lines over the same 50 items. At full
// size 4,500 lines give 90 movements to each.
const int kRebuildItems = 50;

QString Numbered(const char* Prefix, int I) { return QStringLiteral("%1%2").arg(QLatin1String(Prefix)).arg(I, 8, 10, QLatin1Char('0')); }

// A company whose documents were entered elsewhere (their rows written
// here by SQL) and posted by a first rebuild; the timed one writes every
// posting again, as an audit after a merge or a repair does. Made after
// the audit's company is done with: the program's data module is then this
// one's.
struct Reposted {
  Reposted() {
    bench_company::EnsureApplication("auditor_bench");
    ProgramEdition = QStringLiteral("KRV");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    // The program's data module is the first one made; the windows work on
    // this company from now on.
    dm = Dm.get();
    bench_company::OpenBooks(*Dm);
    // The average price of 4 is what the SQLite side uses for its cost rows, so the two must be
    // changed together.
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO Stock (StockCode, EName, STOCKTYPE, OPENINGQTY, OnHandQty, AVAGEPURPRICE) VALUES (:K, :K, 'P', "
        u"100000, 100000, 4)",
        kRebuildItems, [](TVODQuery& Q, int I) { Q.ParamByName("K")->SetAsString(Item(I)); });
    // The total of 50 is five lines of one unit at 10. It has to follow kInvoiceLines if that
    // changes.
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO si (SqNo, BillNo, BillDate, AcPeriod, MCode, CurCode, CurRate, ItemTotal, ForItemTotal, "
        u"ProductAmt, ForProductAmt, Status) VALUES (:S, :B, DATE '2024-03-20', '202403', 'C1', 'HKD', 1, 50, 50, 50, "
        u"50, 'P')",
        kRebuildInvoices, [](TVODQuery& Q, int I) {
          Q.ParamByName("S")->SetAsString(Numbered("I", I));
          Q.ParamByName("B")->SetAsString(Numbered("SI", I));
        });
    AddLines(u"siitem", "I", "SI", kRebuildInvoices, kInvoiceLines);
    // Three lines at 10 make 30, paid in full by the single cash tender of 30 written to cmpaid
    // below.
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO cm (SqNo, BillNo, BillDate, AcPeriod, Status, Void, Hold, CurCode, CurRate, ItemTotal, "
        u"ForItemTotal, ProductAmt, ForProductAmt, Paid, ForPaid) VALUES (:S, :B, DATE '2024-03-21', '202403', 'P', "
        u"FALSE, FALSE, 'HKD', 1, 30, 30, 30, 30, 30, 30)",
        kRebuildMemos, [](TVODQuery& Q, int I) {
          Q.ParamByName("S")->SetAsString(Numbered("M", I));
          Q.ParamByName("B")->SetAsString(Numbered("CM", I));
        });
    AddLines(u"cmitem", "M", "CM", kRebuildMemos, kMemoLines);
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO cmpaid (SqNo, ItemNo, BillNo, CardType, CurCode, CurRate, PaidAmt, ForPaidAmt) VALUES (:S, 1, "
        u":B, 'CASH', 'HKD', 1, 30, 30)",
        kRebuildMemos, [](TVODQuery& Q, int I) {
          Q.ParamByName("S")->SetAsString(Numbered("M", I));
          Q.ParamByName("B")->SetAsString(Numbered("CM", I));
        });
    // The first posting of every document.
    RebuildAll(nullptr);
    // The comparison relies on the row count ExecSQL returns for a select: 300 * 5 + 1000 * 3 =
    // 4,500 at full size. It stops the run when nothing, or not everything, was posted, which
    // would otherwise look like a very fast rebuild.
    if (Dm->ExecSQL(Dm->dbKRV, QStringLiteral("SELECT SqNo FROM StockJnl")) !=
        kRebuildInvoices * kInvoiceLines + kRebuildMemos * kMemoLines)
      throw std::runtime_error("the first rebuild did not post every line");
    FillSqlite();
  }
  ~Reposted() { sqlite3_close(Lite); }

  static QString Item(int I) { return QStringLiteral("S%1").arg(I, 3, 10, QLatin1Char('0')); }
  // PerDoc lines of one unit at 10 for each of Count documents.
  void AddLines(const char16_t* Table, const char* SqPrefix, const char* NoPrefix, int Count, int PerDoc) {
    bench_company::RunPrepared(
        Dm->dbKRV,
        (u"INSERT INTO " + std::u16string(Table) +
         u" (SqNo, ItemNo, BillNo, StockCode, Qty, UnitPrice, ForUnitPrice, NetItemAmt) VALUES (:S, :N, :B, :K, 1, 10, "
         u"10, 10)")
            .c_str(),
        Count * PerDoc, [&](TVODQuery& Q, int I) {
          Q.ParamByName("S")->SetAsString(Numbered(SqPrefix, I / PerDoc));
          Q.ParamByName("N")->SetAsInteger(I % PerDoc + 1);
          Q.ParamByName("B")->SetAsString(Numbered(NoPrefix, I / PerDoc));
          Q.ParamByName("K")->SetAsString(Item(I % kRebuildItems));
        });
  }
  void Run(const char16_t* Sql) { Dm->ExecSQL(Dm->dbKRV, QString::fromStdU16String(Sql)); }

  // The nine steps as the audit runs them, each step's time a counter.
  void RebuildAll(benchmark::State* State) {
    NoQuestions Service;
    TMessageServiceScope Scope(Service);
    TfmAuditor W;
    using A = TfmAuditor;
    // The names become the counter names. The fill writes documents for RebuildSi and RebuildCm
    // alone. Adding a step here also means raising the 18 log lines expected below, two for each
    // step.
    const std::pair<const char*, void (A::*)()> Steps[] = {
        {"RebuildSi", &A::RebuildSi}, {"RebuildSr", &A::RebuildSr}, {"RebuildVi", &A::RebuildVi},
        {"RebuildVr", &A::RebuildVr}, {"RebuildSa", &A::RebuildSa}, {"RebuildCp", &A::RebuildCp},
        {"RebuildVp", &A::RebuildVp}, {"RebuildCm", &A::RebuildCm}, {"RebuildCmp", &A::RebuildCmp}};
    for (const auto& [Name, Step] : Steps) {
      QElapsedTimer Clock;
      Clock.start();
      (W.*Step)();
      // State is null for the first posting in the constructor, which has no benchmark to report
      // to.
      if (State) State->counters[Name] = double(Clock.nsecsElapsed()) / 1e9;
    }
    // A record that failed is logged between its step's texts: a rebuild
    // that logged more than each step's start and completion failed.
    if (W.LogLines().size() != 18)
      throw std::runtime_error("the rebuild failed: " + W.LogLines().join(QLatin1Char('\n')).toStdString());
  }

  void FillSqlite() {
    sqlite3_open((Folder.str() + "/rebuild.sqlite").c_str(), &Lite);
    bench_company::ExecLite(Lite, SqliteSchema());
    bench_company::ExecLite(Lite, "BEGIN");
    bench_company::ExecLite(Lite, "INSERT INTO client (MCode, MTYPE, CURBAL) VALUES ('C1', 'C', 0)");
    // Each account gets twelve balance rows for 2024 and, unlike in the audit's company, no
    // opening row. In the select, substr('0' || m, -2) keeps the last two characters: 3 becomes 03
    // and 12 stays 12.
    for (const char* Code : {"AR", "SALES", "COGS", "STOCK", "CASH"}) {
      bench_company::ExecLite(Lite, std::string("INSERT INTO acchart (AcCode, ULCode, ACLevel, DetailAc, OpeningBal, "
                                                "CurBal) VALUES ('") + Code + "', '', '1', 1, 0, 0)");
      bench_company::ExecLite(Lite, std::string("INSERT INTO acbal (AcCode, Period, ACLevel, DetailAC, ULCode, CurBal, "
                                                "YTDBal, Budget, LastYear) SELECT '") + Code +
                                        "', '2024' || substr('0' || m, -2), '1', 1, '', 0, 0, 0, 0 FROM (WITH RECURSIVE "
                                        "n(m) AS (SELECT 1 UNION ALL SELECT m + 1 FROM n WHERE m < 12) SELECT m FROM n)");
    }
    for (int I = 0; I < kRebuildItems; ++I)
      bench_company::ExecLite(Lite, "INSERT INTO stock (StockCode, STOCKTYPE, OPENINGQTY, OnHandQty, AVAGEPURPRICE) "
                                    "VALUES ('" + Item(I).toStdString() + "', 'P', 100000, 100000, 4)");
    auto Documents = [this](const char* Header, const char* Lines, const char* Prefix, const char* No, int Count,
                            int PerDoc, double Total) {
      for (int D = 0; D < Count; ++D) {
        const std::string SqNo = Numbered(Prefix, D).toStdString(), BillNo = Numbered(No, D).toStdString();
        bench_company::ExecLite(Lite, std::string("INSERT INTO ") + Header + " (SqNo, BillNo, MCode, ItemTotal, " +
                                          "ForItemTotal, ProductAmt, ForProductAmt, AcPeriod) VALUES ('" + SqNo + "', '" +
                                          BillNo + "', 'C1', " + std::to_string(Total) + ", " + std::to_string(Total) +
                                          ", 0, 0, '202403')");
        for (int L = 1; L <= PerDoc; ++L)
          bench_company::ExecLite(Lite, std::string("INSERT INTO ") + Lines + " (SqNo, ItemNo, BillNo, StockCode, Qty, " +
                                            "UnitPrice, NetItemAmt) VALUES ('" + SqNo + "', " + std::to_string(L) + ", '" +
                                            BillNo + "', '" + Item((D * PerDoc + L - 1) % kRebuildItems).toStdString() +
                                            "', 1, 10, 10)");
      }
    };
    Documents("si", "siitem", "I", "SI", kRebuildInvoices, kInvoiceLines, 50);
    Documents("cm", "cmitem", "M", "CM", kRebuildMemos, kMemoLines, 30);
    // Has to be committed before LiteRebuild, which begins a transaction for each document.
    bench_company::ExecLite(Lite, "COMMIT");
    LiteRebuild();  // the first posting, as on our side
  }

  // Per document, in a transaction of its own: the totals from the lines,
  // the old postings taken off and deleted, the new ones written and added.
  void LiteRebuild() {
    // A statement that does not compile stops the run at once. Each one prepared here must also be
    // in the list finalized at the end.
    auto Prepare = [this](const char* Sql) {
      sqlite3_stmt* S = nullptr;
      if (sqlite3_prepare_v2(Lite, Sql, -1, &S, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Lite));
      return S;
    };
    // Memos are given an empty MCode here, although their rows hold C1. The loop below tells
    // invoices from memos by that.
    sqlite3_stmt* Heads = Prepare("SELECT SqNo, BillNo, MCode, AcPeriod FROM si UNION ALL SELECT SqNo, BillNo, '', "
                                  "AcPeriod FROM cm");
    // A SqNo belongs to one of the two tables, because the prefixes differ, so the union yields
    // the lines of one document and the statement serves invoices and memos alike.
    sqlite3_stmt* Sum = Prepare("SELECT sum(NetItemAmt), count(*) FROM (SELECT NetItemAmt FROM siitem WHERE SqNo = ?1 "
                                "UNION ALL SELECT NetItemAmt FROM cmitem WHERE SqNo = ?1)");
    sqlite3_stmt* SetSi = Prepare("UPDATE si SET ItemTotal = ?2, ForItemTotal = ?2, ProductAmt = ?2, ForProductAmt = "
                                  "?2 WHERE SqNo = ?1");
    sqlite3_stmt* SetCm = Prepare("UPDATE cm SET ItemTotal = ?2, ForItemTotal = ?2, ProductAmt = ?2, ForProductAmt = "
                                  "?2 WHERE SqNo = ?1");
    sqlite3_stmt* OldJnl = Prepare("SELECT AcCode, ACPeriod, Dr - Cr FROM jnl WHERE SqNo = ?1");
    // Period = ?2 counts as 1 or 0, so CurBal moves in the posted period alone while YTDBal moves
    // there and in the later ones. An amount of 50 in 202403 adds 50 to one CurBal and to the ten
    // YTDBal rows from 202403 to 202412.
    sqlite3_stmt* Move = Prepare("UPDATE acbal SET CurBal = CurBal + ?3 * (Period = ?2), YTDBal = YTDBal + ?3 WHERE "
                                 "AcCode = ?1 AND Period >= ?2");
    sqlite3_stmt* Chart = Prepare("UPDATE acchart SET CurBal = CurBal + ?2 WHERE AcCode = ?1");
    sqlite3_stmt* DropJnl = Prepare("DELETE FROM jnl WHERE SqNo = ?1");
    sqlite3_stmt* Jnl = Prepare("INSERT INTO jnl (SqNo, ItemNo, JnlNo, BillNo, AcCode, ACPeriod, Dr, Cr, Source) "
                                "VALUES (?1, ?2, ?3, ?3, ?4, ?5, ?6, ?7, 'SI')");
    sqlite3_stmt* OldStock = Prepare("SELECT StockCode, Qty * Signal FROM stockjnl WHERE SqNo = ?1");
    sqlite3_stmt* OnHand = Prepare("UPDATE stock SET OnHandQty = OnHandQty - ?2 WHERE StockCode = ?1");
    sqlite3_stmt* DropStock = Prepare("DELETE FROM stockjnl WHERE SqNo = ?1");
    sqlite3_stmt* Lines = Prepare("SELECT ItemNo, StockCode, Qty FROM siitem WHERE SqNo = ?1 UNION ALL SELECT ItemNo, "
                                  "StockCode, Qty FROM cmitem WHERE SqNo = ?1");
    sqlite3_stmt* Stock = Prepare("INSERT INTO stockjnl (SqNo, ItemNo, SItemNo, BillNo, StockCode, Qty, Signal, "
                                  "Reason) VALUES (?1, ?2, 0, ?3, ?4, ?5, -1, 'SI')");
    sqlite3_stmt* OldBill = Prepare("SELECT ItemTotal - Paid FROM invunpay WHERE BillNo = ?1");
    sqlite3_stmt* Bill = Prepare("INSERT OR REPLACE INTO invunpay (BillNo, SqNo, MCode, ItemTotal, ForItemTotal, "
                                 "Paid, ForPaid, Source, Signal) VALUES (?1, ?2, 'C1', ?3, ?3, 0, 0, 'SI', 1)");
    sqlite3_stmt* Party = Prepare("UPDATE client SET CURBAL = CURBAL + ?2 WHERE MCode = ?1");
    // For statements that return no rows; anything but SQLITE_DONE throws. The reset makes the
    // statement ready for the next bindings.
    auto Done = [this](sqlite3_stmt* S) {
      if (sqlite3_step(S) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Lite));
      sqlite3_reset(S);
    };
    // Takes values straight from the row being read. sqlite3_bind_value copies them, so they need
    // to last only until the caller steps its query again.
    auto MoveAccount = [&](sqlite3_value* Code, sqlite3_value* Period, double Amount) {
      sqlite3_bind_value(Move, 1, Code);
      sqlite3_bind_value(Move, 2, Period);
      sqlite3_bind_double(Move, 3, Amount);
      Done(Move);
      sqlite3_bind_value(Chart, 1, Code);
      sqlite3_bind_double(Chart, 2, Amount);
      Done(Chart);
    };
    // The rows read first: the walk writes the tables it reads.
    std::vector<std::array<std::string, 4>> Docs;
    while (sqlite3_step(Heads) == SQLITE_ROW) {
      std::array<std::string, 4> D;
      // A null column would give a null pointer, which std::string can't take. The fill sets these
      // columns in each header.
      for (int C = 0; C < 4; ++C) D[C] = reinterpret_cast<const char*>(sqlite3_column_text(Heads, C));
      Docs.push_back(D);
    }
    sqlite3_reset(Heads);
    for (const auto& [SqNo, BillNo, MCode, Period] : Docs) {
      const bool Invoice = !MCode.empty();
      // A commit for each document, so the yardstick pays that cost per document and not once for
      // the whole run.
      bench_company::ExecLite(Lite, "BEGIN");
      sqlite3_bind_text(Sum, 1, SqNo.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(Sum);
      const double Total = sqlite3_column_double(Sum, 0);
      sqlite3_reset(Sum);
      sqlite3_stmt* Set = Invoice ? SetSi : SetCm;
      sqlite3_bind_text(Set, 1, SqNo.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(Set, 2, Total);
      Done(Set);
      // The journal: the old rows off the balances, then the new ones on.
      sqlite3_bind_text(OldJnl, 1, SqNo.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(OldJnl) == SQLITE_ROW)
        MoveAccount(sqlite3_column_value(OldJnl, 0), sqlite3_column_value(OldJnl, 1), -sqlite3_column_double(OldJnl, 2));
      // The read is ended before the rows it walks over are deleted.
      sqlite3_reset(OldJnl);
      sqlite3_bind_text(DropJnl, 1, SqNo.c_str(), -1, SQLITE_TRANSIENT);
      Done(DropJnl);
      // Memos go to no ledger here: the back office's program file is not
      // beside the benchmark.
      const double Cost = 4.0 * kInvoiceLines;
      // Positive amounts are debits and negative ones credits. An invoice of 50 gives 50, -50, 20
      // and -20, which add up to 0, so the journal stays balanced.
      const std::pair<const char*, double> Rows[] = {{"AR", Total}, {"SALES", -Total}, {"COGS", Cost}, {"STOCK", -Cost}};
      int ItemNo = 0;
      for (const auto& [Code, Amount] : Rows) {
        if (!Invoice) break;
        sqlite3_bind_text(Jnl, 1, SqNo.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(Jnl, 2, ++ItemNo);
        sqlite3_bind_text(Jnl, 3, BillNo.c_str(), -1, SQLITE_TRANSIENT);
        // The codes are string literals that live as long as the program, so SQLite need not copy
        // them.
        sqlite3_bind_text(Jnl, 4, Code, -1, SQLITE_STATIC);
        sqlite3_bind_text(Jnl, 5, Period.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(Jnl, 6, Amount > 0 ? Amount : 0);
        sqlite3_bind_double(Jnl, 7, Amount < 0 ? -Amount : 0);
        Done(Jnl);
        // Bound by hand because MoveAccount takes values read from a query, and these are plain
        // strings.
        sqlite3_bind_text(Move, 1, Code, -1, SQLITE_STATIC);
        sqlite3_bind_text(Move, 2, Period.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(Move, 3, Amount);
        Done(Move);
        sqlite3_bind_text(Chart, 1, Code, -1, SQLITE_STATIC);
        sqlite3_bind_double(Chart, 2, Amount);
        Done(Chart);
      }
      // The stock: the old movements given back, then one per line.
      sqlite3_bind_text(OldStock, 1, SqNo.c_str(), -1, SQLITE_TRANSIENT);
      // The query yields Qty * Signal, -1 for one unit sold, and OnHand subtracts it, so the unit
      // goes back on hand. On the first posting there are no old movements and the loop does
      // nothing.
      while (sqlite3_step(OldStock) == SQLITE_ROW) {
        sqlite3_bind_value(OnHand, 1, sqlite3_column_value(OldStock, 0));
        sqlite3_bind_double(OnHand, 2, sqlite3_column_double(OldStock, 1));
        Done(OnHand);
      }
      sqlite3_reset(OldStock);
      sqlite3_bind_text(DropStock, 1, SqNo.c_str(), -1, SQLITE_TRANSIENT);
      Done(DropStock);
      sqlite3_bind_text(Lines, 1, SqNo.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(Lines) == SQLITE_ROW) {
        sqlite3_bind_text(Stock, 1, SqNo.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_value(Stock, 2, sqlite3_column_value(Lines, 0));
        sqlite3_bind_text(Stock, 3, BillNo.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_value(Stock, 4, sqlite3_column_value(Lines, 1));
        sqlite3_bind_value(Stock, 5, sqlite3_column_value(Lines, 2));
        Done(Stock);
        sqlite3_bind_value(OnHand, 1, sqlite3_column_value(Lines, 1));
        sqlite3_bind_double(OnHand, 2, -sqlite3_column_double(Lines, 2));
        Done(OnHand);
      }
      sqlite3_reset(Lines);
      if (Invoice) {
        // The open bill written again, the customer's balance moved by the
        // difference.
        sqlite3_bind_text(OldBill, 1, BillNo.c_str(), -1, SQLITE_TRANSIENT);
        // With no earlier bill the old balance counts as 0. The first posting of 50 therefore adds
        // 50 to the customer, and a repeat adds 50 - 50 = 0. The old amount has to be read before
        // the bill is replaced.
        const double Was = sqlite3_step(OldBill) == SQLITE_ROW ? sqlite3_column_double(OldBill, 0) : 0;
        sqlite3_reset(OldBill);
        sqlite3_bind_text(Bill, 1, BillNo.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(Bill, 2, SqNo.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(Bill, 3, Total);
        Done(Bill);
        sqlite3_bind_text(Party, 1, MCode.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(Party, 2, Total - Was);
        Done(Party);
      }
      bench_company::ExecLite(Lite, "COMMIT");
    }
    // sqlite3_close refuses to close a connection that still has open statements, so a statement
    // added above must be listed here as well.
    for (sqlite3_stmt* S : {Heads, Sum, SetSi, SetCm, OldJnl, Move, Chart, DropJnl, Jnl, OldStock, OnHand, DropStock,
                            Lines, Stock, OldBill, Bill, Party})
      sqlite3_finalize(S);
  }

  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  sqlite3* Lite = nullptr;
};

Reposted& TheReposted() {
  // The first call also does the fill and the first posting on both sides. The benchmarks make it
  // before their loop, so what they time is a repeat posting that has old rows to remove.
  static Reposted Made;
  return Made;
}

void DocumentRate(benchmark::State& State) {
  // kIsRate makes the library divide by the measured time: 1,300 documents in 2 s show as 650.
  // Call it after the loop, when the iteration count is complete.
  State.counters["documents_per_second"] = benchmark::Counter(
      static_cast<double>(State.iterations()) * (kRebuildInvoices + kRebuildMemos), benchmark::Counter::kIsRate);
}

void BM_RebuildTransactions(benchmark::State& State) {
  Reposted& R = TheReposted();
  for (auto _ : State) R.RebuildAll(&State);
  DocumentRate(State);
}
// Benchmarks run in the order they are registered. Making this company points dm at it, so these
// two must stay below the audit's, or the auditor there would work on the wrong company.
BENCHMARK(BM_RebuildTransactions)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteRebuildTransactions(benchmark::State& State) {
  Reposted& R = TheReposted();
  // The statements are prepared anew on each call, so that cost is part of the measured time.
  for (auto _ : State) R.LiteRebuild();
  DocumentRate(State);
}
BENCHMARK(BM_SqliteRebuildTransactions)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
