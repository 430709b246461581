// The transaction auditor on a company of 500 accounts (50 headers over 450
// detail accounts) over 12 periods with 200,000 journal rows, and 20,000
// stock items with 1,000,000 stock-journal rows.
//
// BM_Audit runs one audit with every option and reports each step's time
// as a counter (seconds). BM_CalAccountCode and BM_CalStockBal time those
// two steps alone, after their figures were spoilt, beside SQLite
// recomputing the same figures from the same rows by grouped statements.
// Filling the tables is not measured. AUDITOR_BENCH_SCALE divides every
// row count (a quick run).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_company.h"
#include "bench/company_sqlite_schema.h"
#include "core/app_globals.h"
#include "core/data_module.h"
#include "core/pro_inifile.h"
#include "engine/components/query.h"
#include "exchange/auditor.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "tests/support/test_folder.h"

namespace {

int Scale() {
  const char* Text = std::getenv("AUDITOR_BENCH_SCALE");
  const int S = Text ? std::atoi(Text) : 1;
  return S > 0 ? S : 1;
}

const int kHeaders = 50;
const int kDetails = 450;
const int kJournalRows = 200000 / Scale();
const int kItems = 20000 / Scale();
const int kStockRows = 1000000 / Scale();
const int kClients = 200;
const int kBills = 4000 / Scale();

class NoQuestions : public TMessageService {
 public:
  TModalResult Show(const TMessageRequest& Request) override {
    throw std::runtime_error("unexpected message " + Request.Key.toStdString() + ": " + Request.Text.toStdString());
  }
};

std::string Period(int I) {
  char Text[8];
  std::snprintf(Text, sizeof Text, "2018%02d", I % 12 + 1);
  return Text;
}
std::string Header(int I) { return "H" + std::to_string(I % kHeaders); }
std::string Detail(int I) { return "D" + std::to_string(I % kDetails); }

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
    Lite_("BEGIN");
    Both("INSERT INTO Period (Period, Close) VALUES ('%1', FALSE)", "INSERT INTO period (Period, Close) VALUES ('%1', 0)",
         12, [](int I) { return Period(I); });
    Both("INSERT INTO AcChart (AcCode, ULCode, ACLevel, DetailAc, OpeningBal, CurBal) VALUES ('%1', '', '1', FALSE, "
         "0, 0)",
         "INSERT INTO acchart (AcCode, ULCode, ACLevel, DetailAc, OpeningBal, CurBal) VALUES ('%1', '', '1', 0, 0, 0)",
         kHeaders, [](int I) { return Header(I); });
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
    Run(u"INSERT INTO TV (SQNO, JNLNO) VALUES (:S, :J)", kJournalRows / 2, [](TVODQuery& Q, int I) {
          Q.ParamByName("S")->SetAsString(QStringLiteral("T%1").arg(I));
          Q.ParamByName("J")->SetAsString(QStringLiteral("T%1").arg(I));
        });
    // Balanced pairs: a debit and a credit on two detail accounts.
    Run(u"INSERT INTO Jnl (SqNo, ItemNo, JnlNo, AcCode, ACPeriod, Dr, Cr, Source) VALUES (:S, :I, :J, :A, :P, :D, :C, "
        u"'TV')",
        kJournalRows, [](TVODQuery& Q, int I) {
          Q.ParamByName("S")->SetAsString(QStringLiteral("T%1").arg(I / 2));
          Q.ParamByName("J")->SetAsString(QStringLiteral("T%1").arg(I / 2));
          Q.ParamByName("I")->SetAsFloat(I % 2);
          Q.ParamByName("A")->SetAsString(QString::fromStdString(Detail(I * 7)));
          Q.ParamByName("P")->SetAsString(QString::fromStdString(Period(I / 2)));
          Q.ParamByName("D")->SetAsFloat(I % 2 ? 0 : 1.25 * (I % 13 + 1));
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
    Run(u"INSERT INTO Stock (StockCode, STOCKTYPE, OPENINGQTY, OnHandQty) VALUES (:K, 'P', 5, 0)", kItems,
        [](TVODQuery& Q, int I) { Q.ParamByName("K")->SetAsString(QStringLiteral("I%1").arg(I)); });
    Run(u"INSERT INTO StockJnl (SqNo, ItemNo, SItemNo, StockCode, Qty, Signal) VALUES (:S, :I, 0, :K, 1, :G)",
        kStockRows, [](TVODQuery& Q, int I) {
          Q.ParamByName("S")->SetAsString(QStringLiteral("S%1").arg(I / 10));
          Q.ParamByName("I")->SetAsFloat(I % 10);
          Q.ParamByName("K")->SetAsString(QStringLiteral("I%1").arg(I % kItems));
          Q.ParamByName("G")->SetAsInteger(I % 3 ? 1 : -1);
        });
    FillSqliteRows();
  }
  ~Companies() { sqlite3_close(Lite); }

  template <class Bind>
  void Run(const char16_t* Sql, int Count, Bind Fill) {
    bench_company::RunPrepared(Dm->dbKRV, Sql, Count, Fill);
  }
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

  void FillSqliteRows() {
    Lite_("BEGIN");
    sqlite3_stmt* Jnl = nullptr;
    sqlite3_prepare_v2(Lite,
                       "INSERT INTO jnl (SqNo, ItemNo, JnlNo, AcCode, ACPeriod, Dr, Cr, Source) VALUES (?1, ?2, ?1, "
                       "?3, ?4, ?5, ?6, 'TV')",
                       -1, &Jnl, nullptr);
    for (int I = 0; I < kJournalRows; ++I) {
      const std::string S = "T" + std::to_string(I / 2), A = Detail(I * 7), P = Period(I / 2);
      sqlite3_bind_text(Jnl, 1, S.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(Jnl, 2, I % 2);
      sqlite3_bind_text(Jnl, 3, A.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(Jnl, 4, P.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(Jnl, 5, I % 2 ? 0 : 1.25 * (I % 13 + 1));
      sqlite3_bind_double(Jnl, 6, I % 2 ? 1.25 * ((I - 1) % 13 + 1) : 0);
      sqlite3_step(Jnl);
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
    Lite_("BEGIN");
    Lite_("UPDATE acbal SET CurBal = (SELECT OpeningBal FROM acchart a WHERE a.AcCode = acbal.AcCode), YTDBal = "
          "(SELECT OpeningBal FROM acchart a WHERE a.AcCode = acbal.AcCode) WHERE Period = '000000'");
    Lite_("UPDATE acbal SET CurBal = coalesce((SELECT sum(Dr - Cr) FROM jnl WHERE jnl.AcCode = acbal.AcCode AND "
          "jnl.ACPeriod = acbal.Period), 0) WHERE Period <> '000000' AND DetailAC = 1");
    Lite_("UPDATE acbal SET YTDBal = (SELECT sum(b.CurBal) FROM acbal b WHERE b.AcCode = acbal.AcCode AND b.Period "
          "<= acbal.Period) WHERE DetailAC = 1");
    Lite_("UPDATE acchart SET CurBal = (SELECT YTDBal FROM acbal b WHERE b.AcCode = acchart.AcCode ORDER BY Period "
          "DESC LIMIT 1) WHERE DetailAc = 1");
    Lite_("UPDATE acbal SET CurBal = coalesce((SELECT sum(c.CurBal) FROM acbal c WHERE c.ULCode = acbal.AcCode AND "
          "c.Period = acbal.Period), 0), YTDBal = coalesce((SELECT sum(c.YTDBal) FROM acbal c WHERE c.ULCode = "
          "acbal.AcCode AND c.Period = acbal.Period), 0) WHERE DetailAC = 0");
    Lite_("UPDATE acchart SET CurBal = (SELECT YTDBal FROM acbal b WHERE b.AcCode = acchart.AcCode ORDER BY Period "
          "DESC LIMIT 1) WHERE DetailAc = 0");
    Lite_("COMMIT");
  }
  void SqliteCalStockBal() {
    Lite_("BEGIN");
    Lite_("UPDATE stock SET OnHandQty = OPENINGQTY + coalesce((SELECT sum(Qty * Signal) FROM stockjnl s WHERE "
          "s.StockCode = stock.StockCode), 0), SOQTY = coalesce((SELECT sum(Qty - ShipedQty) FROM soitem o WHERE "
          "o.StockCode = stock.StockCode AND o.Completed <> 1), 0), POQTY = coalesce((SELECT sum(Qty - ShipedQty) "
          "FROM poitem o WHERE o.StockCode = stock.StockCode AND o.Completed <> 1), 0)");
    Lite_("COMMIT");
  }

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
  static Companies Made;
  return Made;
}

void BM_Audit(benchmark::State& State) {
  Companies& C = TheCompanies();
  NoQuestions Service;
  TMessageServiceScope Scope(Service);
  for (auto _ : State) {
    TfmAuditor W;
    W.cbCheckJnl->setChecked(true);
    QElapsedTimer Clock;
    Clock.start();
    std::vector<std::pair<QString, qint64>> Starts;
    W.OnStep = [&](const QString& Step) { Starts.emplace_back(Step, Clock.nsecsElapsed()); };
    W.BitBtnOkClick();
    Starts.emplace_back(QString(), Clock.nsecsElapsed());
    for (size_t I = 0; I + 1 < Starts.size(); ++I)
      State.counters[Starts[I].first.toStdString()] = double(Starts[I + 1].second - Starts[I].second) / 1e9;
  }
  (void)C;
}
BENCHMARK(BM_Audit)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CalAccountCode(benchmark::State& State) {
  Companies& C = TheCompanies();
  for (auto _ : State) {
    State.PauseTiming();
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

}  // namespace
