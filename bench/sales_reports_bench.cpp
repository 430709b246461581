// The stock monthly sales of a year with 200,000 stock-journal rows of
// sales invoices and returns over 2,000 items, and the tax summary of the
// same year (sales invoices, returns, vendor invoices, purchase returns and
// memos): time to the first preview page and to the PDF. The yardstick is
// SQLite computing the same sums from the same rows (per item the
// quantities, discounts, amounts and profits of both kinds; per kind of
// document its taxes), so the ratio shows what the report costs over the
// arithmetic alone.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <memory>

#include "bench/bench_company.h"
#include "core/base/app_globals.h"
#include "core/company/create_scripts.h"
#include "platform/data/params.h"
#include "platform/report/preview_window.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_lookup_combo.h"
#include "reports/sales_reports.h"
#include "reports/tax_reports.h"
#include "tests/support/test_folder.h"

namespace {

constexpr int kItems = 2000;
constexpr int kRows = 200000;
constexpr int kLinesPerBill = 10;
constexpr int kInvoices = 20000, kReturns = 2000, kVendorInvoices = 5000, kPurchaseReturns = 500, kMemos = 20000;

QString Code(int I) { return QStringLiteral("S%1").arg(I, 5, 10, QLatin1Char('0')); }
TDateTime DayOfYear(int I) { return TDateTime(EncodeDate(2018, 1, 1).Value + I % 365); }

// The row I of the journal: every tenth row a return.
struct Line {
  bool Return;
  double Qty, Price, ItemDisc, Disc1, Disc2, Cost;
};
Line LineOf(int I) {
  return {I % 10 == 9, double(1 + I % 4), double(10 + I % 7), double(I % 3 * 5), double(I % 2 * 5), 0,
          double(4 + I % 5)};
}

struct Shop {
  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  sqlite3* Lite = nullptr;

  Shop() {
    bench_company::EnsureApplication("sales_reports_bench");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    CompanyTaxType = QStringLiteral("C");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET ENAME = 'Shop One', CURCODE = 'HKD', TAXTYPE = 'C'");
    Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Default (CoCode, PaperSize, ShowPrintDialog) VALUES ('SHOP1', '', FALSE)");
    sqlite3_open((Folder.str() + "/sales.sqlite").c_str(), &Lite);
    bench_company::ExecLite(Lite,
                            "CREATE TABLE stockjnl (StockCode TEXT, JnlDate TEXT, Reason TEXT, BillNo TEXT, "
                            "UnitPrice REAL, Qty REAL, CostPrice REAL, ItemDiscRate REAL, TotalDiscRate1 REAL, "
                            "TotalDiscRate2 REAL);"
                            "CREATE INDEX stockjnl_code ON stockjnl (StockCode, JnlDate);"
                            "CREATE TABLE doc (Kind TEXT, BillNo TEXT, BillDate TEXT, MCode TEXT, TaxAmt1 REAL, "
                            "TaxAmt2 REAL, Void INTEGER);"
                            "CREATE INDEX doc_date ON doc (Kind, BillDate);"
                            "BEGIN;");
    const auto Text = [](TVODQuery& Q, const char* Name, const QString& V) {
      Q.ParamByName(QString::fromLatin1(Name))->SetAsString(V);
    };
    const auto Num = [](TVODQuery& Q, const char* Name, double V) {
      Q.ParamByName(QString::fromLatin1(Name))->SetAsFloat(V);
    };
    bench_company::RunPrepared(Dm->dbKRV,
                               u"INSERT INTO Stock (StockCode, EName, Close, STOCKTYPE, ESMALLUNIT) VALUES (:Code, "
                               u":Name, FALSE, 'P', 'PCS')",
                               kItems, [&](TVODQuery& Q, int I) {
                                 Text(Q, "Code", Code(I));
                                 Text(Q, "Name", QStringLiteral("Item %1").arg(I));
                               });
    bench_company::RunPrepared(Dm->dbKRV,
                               u"INSERT INTO Staff (StaffCode, EName, Close) VALUES (:Code, :Name, FALSE)", 20,
                               [&](TVODQuery& Q, int I) {
                                 Text(Q, "Code", QStringLiteral("ST%1").arg(I, 2, 10, QLatin1Char('0')));
                                 Text(Q, "Name", QStringLiteral("Staff %1").arg(I));
                               });
    bench_company::RunPrepared(Dm->dbKRV,
                               u"INSERT INTO Client (MCode, EName, MTYPE, Close, EAdd) VALUES (:Code, :Name, :Type, "
                               u"FALSE, 'Street')",
                               500, [&](TVODQuery& Q, int I) {
                                 Text(Q, "Code", QStringLiteral("P%1").arg(I, 4, 10, QLatin1Char('0')));
                                 Text(Q, "Name", QStringLiteral("Party %1").arg(I));
                                 Text(Q, "Type", I % 2 == 0 ? QStringLiteral("C") : QStringLiteral("V"));
                               });
    sqlite3_stmt* Row = nullptr;
    sqlite3_prepare_v2(Lite, "INSERT INTO stockjnl VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &Row, nullptr);
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO StockJnl (SqNo, ItemNo, SItemNo, BillNo, MCode, Reason, StockCode, JnlDate, UnitPrice, "
        u"CostPrice, Qty, NetAmt, Signal, ItemDiscRate, TotalDiscRate1, TotalDiscRate2, Unit) VALUES (:SqNo, :ItemNo, "
        u"0, :BillNo, 'P0000', :Reason, :Code, :Day, :Price, :Cost, :Qty, :Net, :Signal, :ItemDisc, :Disc1, :Disc2, "
        u"'PCS')",
        kRows, [&](TVODQuery& Q, int I) {
          const Line L = LineOf(I);
          const int Bill = I / kLinesPerBill;
          const QString BillNo = QStringLiteral("B%1").arg(Bill, 6, 10, QLatin1Char('0'));
          const QString Reason = L.Return ? QStringLiteral("SR") : QStringLiteral("SI");
          Text(Q, "SqNo", BillNo);
          Num(Q, "ItemNo", I % kLinesPerBill);
          Text(Q, "BillNo", BillNo);
          Text(Q, "Reason", Reason);
          Text(Q, "Code", Code(I % kItems));
          Q.ParamByName("Day")->SetAsDate(DayOfYear(Bill));
          Num(Q, "Price", L.Price);
          Num(Q, "Cost", L.Cost);
          Num(Q, "Qty", L.Qty);
          Num(Q, "Net", L.Qty * L.Price);
          Q.ParamByName("Signal")->SetAsInteger(L.Return ? 1 : -1);
          Num(Q, "ItemDisc", L.ItemDisc);
          Num(Q, "Disc1", L.Disc1);
          Num(Q, "Disc2", L.Disc2);
          const std::string Day = DateText(DayOfYear(Bill));
          sqlite3_bind_text(Row, 1, Code(I % kItems).toStdString().c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_text(Row, 2, Day.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_text(Row, 3, Reason.toStdString().c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_text(Row, 4, BillNo.toStdString().c_str(), -1, SQLITE_TRANSIENT);
          const double Values[] = {L.Price, L.Qty, L.Cost, L.ItemDisc, L.Disc1, L.Disc2};
          for (int V = 0; V < 6; ++V) sqlite3_bind_double(Row, 5 + V, Values[V]);
          sqlite3_step(Row);
          sqlite3_reset(Row);
        });
    sqlite3_finalize(Row);
    bench_company::RunPrepared(Dm->dbKRV,
                               u"INSERT INTO InvUnpay (BillNo, MCode, Salesman, VType, Source, Signal) VALUES "
                               u"(:BillNo, 'P0000', :Salesman, 'SI', 'SI', 1)",
                               kRows / kLinesPerBill, [&](TVODQuery& Q, int I) {
                                 Text(Q, "BillNo", QStringLiteral("B%1").arg(I, 6, 10, QLatin1Char('0')));
                                 Text(Q, "Salesman", QStringLiteral("ST%1").arg(I % 20, 2, 10, QLatin1Char('0')));
                               });
    sqlite3_stmt* Doc = nullptr;
    sqlite3_prepare_v2(Lite, "INSERT INTO doc VALUES (?, ?, ?, ?, ?, ?, 0)", -1, &Doc, nullptr);
    const auto Documents = [&](const char* Table, int Count) {
      const QString Kind = QString::fromLatin1(Table);
      const std::u16string Sql = (QStringLiteral("INSERT INTO %1 (SqNo, BillNo, BILLDATE, MCODE, CURCODE, CURRATE, "
                                                 "TaxableAmt, TaxRate1, TAXAMT1, TaxRate2, TAXAMT2) VALUES (:No, "
                                                 ":No, :Day, :Party, 'HKD', 1, :Taxable, 5, :Tax1, 1, :Tax2)")
                                      .arg(Kind))
                                     .toStdU16String();
      bench_company::RunPrepared(Dm->dbKRV, Sql.c_str(), Count, [&](TVODQuery& Q, int I) {
        const QString No = Kind + QStringLiteral("%1").arg(I, 6, 10, QLatin1Char('0'));
        const QString Party = QStringLiteral("P%1").arg(I % 500, 4, 10, QLatin1Char('0'));
        const double Taxable = 100 + I % 50, Tax1 = Taxable * 0.05, Tax2 = Taxable * 0.01;
        Text(Q, "No", No);
        Q.ParamByName("Day")->SetAsDate(DayOfYear(I));
        Text(Q, "Party", Party);
        Num(Q, "Taxable", Taxable);
        Num(Q, "Tax1", Tax1);
        Num(Q, "Tax2", Tax2);
        LiteDoc(Doc, Kind, No, DayOfYear(I), Party, Tax1, Tax2);
      });
    };
    Documents("Si", kInvoices);
    Documents("Sr", kReturns);
    Documents("Vi", kVendorInvoices);
    Documents("Vr", kPurchaseReturns);
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO CM (SqNo, BillNo, BillDate, TillId, Salesman, CurCode, CurRate, Void, Hold, TaxableAmt, "
        u"TaxRate1, TaxAmt1, TaxAmt2, ItemTotal) VALUES (:No, :No, :Day, '1', 'ST01', 'HKD', 1, FALSE, FALSE, "
        u":Taxable, 5, :Tax1, 0, :Taxable)",
        kMemos, [&](TVODQuery& Q, int I) {
          const QString No = QStringLiteral("M%1").arg(I, 6, 10, QLatin1Char('0'));
          const double Taxable = 50 + I % 30, Tax1 = Taxable * 0.05;
          Text(Q, "No", No);
          Q.ParamByName("Day")->SetAsDate(DayOfYear(I));
          Num(Q, "Taxable", Taxable);
          Num(Q, "Tax1", Tax1);
          LiteDoc(Doc, QStringLiteral("CM"), No, DayOfYear(I), QString(), Tax1, 0);
        });
    sqlite3_finalize(Doc);
    bench_company::ExecLite(Lite, "COMMIT;");
  }

  ~Shop() { sqlite3_close(Lite); }

  static std::string DateText(TDateTime Day) {
    const DateParts P = DecodeDate(Day);
    return QStringLiteral("%1-%2-%3")
        .arg(P.Year, 4, 10, QLatin1Char('0'))
        .arg(P.Month, 2, 10, QLatin1Char('0'))
        .arg(P.Day, 2, 10, QLatin1Char('0'))
        .toStdString();
  }

  static void LiteDoc(sqlite3_stmt* Doc, const QString& Kind, const QString& No, TDateTime Day, const QString& Party,
                      double Tax1, double Tax2) {
    const std::string Texts[] = {Kind.toStdString(), No.toStdString(), DateText(Day), Party.toStdString()};
    for (int T = 0; T < 4; ++T) sqlite3_bind_text(Doc, T + 1, Texts[T].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(Doc, 5, Tax1);
    sqlite3_bind_double(Doc, 6, Tax2);
    sqlite3_step(Doc);
    sqlite3_reset(Doc);
  }
};

Shop& TheShop() {
  static Shop Made;
  return Made;
}

template <class D>
std::unique_ptr<D> YearDialog() {
  TheShop();
  auto Dialog = std::make_unique<D>();
  Dialog->show();
  Dialog->wwDBDTFromDate->SetDate(EncodeDate(2018, 1, 1));
  Dialog->wwDBDTToDate->SetDate(EncodeDate(2018, 12, 31));
  return Dialog;
}

template <class D>
void FirstPreviewPage(benchmark::State& State) {
  auto Dialog = YearDialog<D>();
  for (auto _ : State) {
    QElapsedTimer Clock;
    Clock.start();
    Dialog->PrintReport(TReportSender::None);
    TfmReportPreview Preview(Dialog->ppReport1);
    bool Drawn = false;
    Preview.OnPageDrawn = [&](int Page) {
      if (Page == 0 && !Drawn) {
        Drawn = true;
        State.SetIterationTime(Clock.nsecsElapsed() / 1e9);
        Preview.close();
      }
    };
    Preview.show();
    while (!Drawn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

template <class D>
void ToPdf(benchmark::State& State) {
  auto Dialog = YearDialog<D>();
  const QString File = QString::fromStdString(TheShop().Folder.str() + "/sales.pdf");
  for (auto _ : State) {
    Dialog->PrintReport(TReportSender::None);
    Dialog->ppReport1.PrintToFile(File, TFileFormat::PDF);
  }
}

// The sums the report prints, on SQLite: per item and kind the quantity,
// discount, amount and profit of the year, read row by row.
void SqliteMonthlySales(benchmark::State& State) {
  sqlite3* Lite = TheShop().Lite;
  const char* Sql =
      "SELECT StockCode, Reason, Sum(Qty), Sum(UnitPrice*Qty*(1-(1-ItemDiscRate/100.0)*(1-TotalDiscRate1/100.0)*"
      "(1-TotalDiscRate2/100.0))), Sum(UnitPrice*Qty*(1-ItemDiscRate/100.0)*(1-TotalDiscRate1/100.0)*"
      "(1-TotalDiscRate2/100.0)), Sum(UnitPrice*Qty*(1-ItemDiscRate/100.0)*(1-TotalDiscRate1/100.0)*"
      "(1-TotalDiscRate2/100.0) - CostPrice*Qty) FROM stockjnl WHERE JnlDate BETWEEN '2018-01-01' AND '2018-12-31' "
      "AND Reason IN ('SI', 'SR') GROUP BY StockCode, Reason ORDER BY StockCode, Reason";
  for (auto _ : State) {
    sqlite3_stmt* S = nullptr;
    sqlite3_prepare_v2(Lite, Sql, -1, &S, nullptr);
    double Check = 0;
    while (sqlite3_step(S) == SQLITE_ROW) Check += sqlite3_column_double(S, 4);
    sqlite3_finalize(S);
    benchmark::DoNotOptimize(Check);
  }
}

void SqliteTaxSummary(benchmark::State& State) {
  sqlite3* Lite = TheShop().Lite;
  const char* Sql =
      "SELECT Kind, Sum(TaxAmt1 + TaxAmt2) FROM doc WHERE BillDate BETWEEN '2018-01-01' AND '2018-12-31' AND Void = 0 "
      "GROUP BY Kind";
  for (auto _ : State) {
    sqlite3_stmt* S = nullptr;
    sqlite3_prepare_v2(Lite, Sql, -1, &S, nullptr);
    double Check = 0;
    while (sqlite3_step(S) == SQLITE_ROW) Check += sqlite3_column_double(S, 1);
    sqlite3_finalize(S);
    benchmark::DoNotOptimize(Check);
  }
}

void BM_StockMonthlySalesFirstPreviewPage(benchmark::State& S) { FirstPreviewPage<TDlgStockMonthlySales>(S); }
void BM_StockMonthlySalesToPdf(benchmark::State& S) { ToPdf<TDlgStockMonthlySales>(S); }
void BM_TaxSummaryFirstPreviewPage(benchmark::State& S) { FirstPreviewPage<TDlgTaxSummary>(S); }
void BM_TaxSummaryToPdf(benchmark::State& S) { ToPdf<TDlgTaxSummary>(S); }
void BM_SqliteStockMonthlySalesFirstPreviewPage(benchmark::State& S) { SqliteMonthlySales(S); }
void BM_SqliteStockMonthlySalesToPdf(benchmark::State& S) { SqliteMonthlySales(S); }
void BM_SqliteTaxSummaryFirstPreviewPage(benchmark::State& S) { SqliteTaxSummary(S); }
void BM_SqliteTaxSummaryToPdf(benchmark::State& S) { SqliteTaxSummary(S); }

BENCHMARK(BM_StockMonthlySalesFirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_SqliteStockMonthlySalesFirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StockMonthlySalesToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SqliteStockMonthlySalesToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TaxSummaryFirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_SqliteTaxSummaryFirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TaxSummaryToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SqliteTaxSummaryToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
