// The purchase reports over a year: 200 vendors, 2,000 stock items, 5,000
// vendor invoices whose 50,000 lines are the year's "VI" stock-journal
// rows, 2,500 "VR" rows, and 2,000 purchase orders of five lines each, one
// line in three still open. The stock/vendor purchase report and the
// outstanding order list by stock: time to the first preview page and to
// the PDF. Beside each, SQLite computes the same figures from the same
// rows (the items, the grouped purchase and return sums with the vendors'
// names, and the nets; the open lines with their orders and the sums per
// item), and our time / SQLite's is printed.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <map>
#include <memory>

#include "bench/bench_company.h"
#include "core/base/app_globals.h"
#include "core/company/create_scripts.h"
#include "platform/data/params.h"
#include "platform/report/preview_window.h"
#include "platform/ui/db_date_edit.h"
#include "reports/po_lists.h"
#include "reports/purchase_reports.h"
#include "tests/support/test_folder.h"

namespace {

// Times two report dialogs against SQLite, with both sides fed by the same generators. Journal and
// Order turn a row index into a row by arithmetic alone, so Books and Lite can load equal data
// without passing anything between them. Each store is a function-local static, built by the first
// benchmark that asks for it, before its timed loop, and kept for the later ones. FirstPreviewPage
// and ToPdf drive a dialog from outside, while the Sqlite functions rebuild its figures with maps
// and running totals. A change to a generator or to the date range has to suit both sides.
constexpr int kVendors = 200;
constexpr int kItems = 2000;
constexpr int kInvoices = 5000;
// Has to stay a multiple of kInvoices, because Journal divides the two to get the lines of one
// invoice: 50000 / 5000 = 10.
constexpr int kLines = 50000;
constexpr int kReturns = 2500;
constexpr int kOrders = 2000;
constexpr int kOrderLines = 5;

// The index wraps, so callers may pass any non-negative number: 203 gives V10003, a vendor that
// was loaded. The large base keeps all codes at one length, so text order is also number order;
// StockCode does the same.
std::string VendorCode(int I) { return "V" + std::to_string(10000 + I % kVendors); }
std::string StockCode(int I) { return "S" + std::to_string(100000 + I % kItems); }
// 2018 has 365 days, so index 364 is 31 December and 365 wraps to 1 January. No row can fall
// outside the year that the dialogs and the SQLite statements ask for.
TDateTime DayOf(int I) { return TDateTime(EncodeDate(2018, 1, 1).Value + I % 365); }
// The same day as text for SQLite, year first, so that BETWEEN on plain strings compares in date
// order.
std::string Day(int I) { return FormatDateTime(QStringLiteral("yyyy-mm-dd"), DayOf(I)).toStdString(); }

// One journal row of the year: purchases first, then returns.
struct JnlRow {
  std::string Bill, Vendor, Stock, Date, Unit;
  // The index to hand to DayOf. Books binds the day from it, while Lite writes the text in Date,
  // and both name the same day.
  int DayNo;
  double Qty, Price, Net;
  const char* Reason;
  // 1 for a purchase and -1 for a return. Qty and Net stay positive in both cases, so a reader of
  // the rows has to subtract the returns itself.
  int Signal;
};
// Row 25, for example, is a line of document 2: bill VI100002, vendor V10014, stock S100325, dated
// 3 January, 8 PCS at 30, net 228.
JnlRow Journal(int I) {
  const bool Return = I >= kLines;
  // Ten consecutive purchase rows share one invoice, while each return row is a document of its
  // own: row 50003 is return 3.
  const int Doc = Return ? I - kLines : I / (kLines / kInvoices);
  JnlRow R;
  R.Bill = (Return ? "VR" : "VI") + std::to_string(100000 + Doc);
  // Must use the same multiplier as the Vi header insert in Books, or an invoice and its journal
  // lines would name different vendors.
  R.Vendor = VendorCode(Doc * 7);
  // 13 shares no factor with 2000, so the purchase rows reach every item, 25 times each. Rows of
  // one item lie 2000 apart, which is 200 invoices, so they also share one vendor and one unit,
  // and the purchases group into 2,000 rows.
  R.Stock = StockCode(I * 13);
  R.Date = Day(Doc);
  R.DayNo = Doc;
  R.Unit = I % 10 == 0 ? "BOX" : "PCS";
  R.Qty = 1 + I % 9;
  R.Price = 5 + I % 40;
  // The factor is the 5 percent that Books stores as ItemDiscRate; the two have to change
  // together.
  R.Net = R.Qty * R.Price * 0.95;
  R.Reason = Return ? "VR" : "VI";
  R.Signal = Return ? -1 : 1;
  return R;
}

struct OrderLine {
  std::string SqNo, Bill, Stock, Date;
  int DayNo;
  double Qty, Shiped;
  bool Completed;
};
OrderLine Order(int I) {
  const int Doc = I / kOrderLines;
  OrderLine L;
  L.SqNo = "P" + std::to_string(100000 + Doc);
  L.Bill = "PO" + std::to_string(100000 + Doc);
  L.Stock = StockCode(I * 17);
  L.Date = Day(Doc);
  L.DayNo = Doc;
  L.Qty = 10 + I % 5;
  // Among five lines in a row at least one index divides by 3, so every order keeps an open line,
  // which agrees with the FALSE that Books writes to each order header.
  L.Completed = I % 3 != 0;
  L.Shiped = L.Completed ? L.Qty : I % 7;
  return L;
}

QString Q(const std::string& S) { return QString::fromStdString(S); }

// The company both dialogs report on. Members are destroyed in reverse order, so Dm goes before
// the profile and the folder it was opened with.
struct Books {
  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;

  Books() {
    bench_company::EnsureApplication("purchase_reports_bench");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET ENAME = 'Shop One', CURCODE = 'HKD', TAXTYPE = 'C'");
    Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Default (CoCode, PaperSize, ShowPrintDialog) VALUES ('SHOP1', '', FALSE)");
    // Small binders for the insert callbacks below, each of which fills the parameters of row I.
    const auto Text = [](TVODQuery& Q_, const char* Name, const QString& V) {
      Q_.ParamByName(QString::fromLatin1(Name))->SetAsString(V);
    };
    const auto Num = [](TVODQuery& Q_, const char* Name, double V) {
      Q_.ParamByName(QString::fromLatin1(Name))->SetAsFloat(V);
    };
    const auto Date = [](TVODQuery& Q_, const char* Name, int DayNo) {
      Q_.ParamByName(QString::fromLatin1(Name))->SetAsDate(DayOf(DayNo));
    };
    // Codes come from the same functions the generators use, so each MCode and StockCode in the
    // later tables finds its master row.
    bench_company::RunPrepared(Dm->dbKRV,
                               u"INSERT INTO Client (MCode, EName, MTYPE, Close) VALUES (:Code, :Name, 'V', FALSE)",
                               kVendors, [&](TVODQuery& Q_, int I) {
                                 Text(Q_, "Code", Q(VendorCode(I)));
                                 Text(Q_, "Name", QStringLiteral("Vendor %1").arg(I));
                               });
    bench_company::RunPrepared(Dm->dbKRV,
                               u"INSERT INTO Stock (StockCode, EName, Close, STOCKTYPE) VALUES (:Code, :Name, FALSE, "
                               u"'P')",
                               kItems, [&](TVODQuery& Q_, int I) {
                                 Text(Q_, "Code", Q(StockCode(I)));
                                 Text(Q_, "Name", QStringLiteral("Item %1").arg(I));
                               });
    // One Bill value fills both SqNo and BillNo, and it is spelled as Journal spells it for
    // purchases, with the same day index and vendor.
    bench_company::RunPrepared(Dm->dbKRV,
                               u"INSERT INTO Vi (SqNo, BillNo, BILLDATE, MCODE, CURCODE, CURRATE, ITEMTOTAL, "
                               u"FORITEMTOTAL) VALUES (:Bill, :Bill, :Day, :Code, 'HKD', 1, :Total, :Total)",
                               kInvoices, [&](TVODQuery& Q_, int I) {
                                 Text(Q_, "Bill", Q("VI" + std::to_string(100000 + I)));
                                 Date(Q_, "Day", I);
                                 Text(Q_, "Code", Q(VendorCode(I * 7)));
                                 Num(Q_, "Total", 100 + I % 900);
                               });
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO StockJnl (SqNo, ItemNo, SItemNo, BillNo, MCode, Reason, StockCode, JnlDate, UnitPrice, Qty, "
        u"Unit, ItemDiscRate, TotalDiscRate1, TotalDiscRate2, NetAmt, Signal) VALUES (:Bill, :Item, 0, :Bill, :Code, "
        u":Reason, :Stock, :Day, :Price, :Qty, :Unit, 5, 0, 0, :Net, :Signal)",
        kLines + kReturns, [&](TVODQuery& Q_, int I) {
          const JnlRow R = Journal(I);
          Text(Q_, "Bill", Q(R.Bill));
          // The item number is the index over the whole journal, not a line number within the
          // bill. It is unique by itself, and Lite stores the same value.
          Num(Q_, "Item", I);
          Text(Q_, "Code", Q(R.Vendor));
          Text(Q_, "Reason", QString::fromLatin1(R.Reason));
          Text(Q_, "Stock", Q(R.Stock));
          Date(Q_, "Day", R.DayNo);
          Num(Q_, "Price", R.Price);
          Num(Q_, "Qty", R.Qty);
          Text(Q_, "Unit", Q(R.Unit));
          Num(Q_, "Net", R.Net);
          Q_.ParamByName("Signal")->SetAsInteger(R.Signal);
        });
    bench_company::RunPrepared(Dm->dbKRV,
                               u"INSERT INTO Po (SqNo, BillNo, BillDate, MCode, CurCode, CurRate, Staff, Completed) "
                               u"VALUES (:SqNo, :Bill, :Day, :Code, 'HKD', 1, 'S01', FALSE)",
                               kOrders, [&](TVODQuery& Q_, int I) {
                                 // The order's first line supplies the number, the bill and the
                                 // day that all five lines share.
                                 const OrderLine L = Order(I * kOrderLines);
                                 Text(Q_, "SqNo", Q(L.SqNo));
                                 Text(Q_, "Bill", Q(L.Bill));
                                 Date(Q_, "Day", L.DayNo);
                                 Text(Q_, "Code", Q(VendorCode(I * 3)));
                               });
    bench_company::RunPrepared(Dm->dbKRV,
                               u"INSERT INTO PoItem (SqNo, ItemNo, BillNo, StockCode, Qty, Unit, ShipedQty, "
                               u"Completed) VALUES (:SqNo, :Item, :Bill, :Stock, :Qty, 'PCS', :Shiped, :Done)",
                               kOrders * kOrderLines, [&](TVODQuery& Q_, int I) {
                                 const OrderLine L = Order(I);
                                 Text(Q_, "SqNo", Q(L.SqNo));
                                 // Lines are numbered 1 to 5 within their order.
                                 Num(Q_, "Item", I % kOrderLines + 1);
                                 Text(Q_, "Bill", Q(L.Bill));
                                 Text(Q_, "Stock", Q(L.Stock));
                                 Num(Q_, "Qty", L.Qty);
                                 Num(Q_, "Shiped", L.Shiped);
                                 Q_.ParamByName("Done")->SetAsBoolean(L.Completed);
                               });
  }
};

// Built on the first call and kept until the program ends, so loading happens once for all four
// dialog benchmarks.
Books& TheBooks() {
  static Books Made;
  return Made;
}

// The books come first because they set up the application, which must exist before a widget is
// made, and the company the dialog reports on. The dates span the whole generated year, the same
// range as in the SQLite statements.
template <class D>
std::unique_ptr<D> Dialog() {
  TheBooks();
  auto Made = std::make_unique<D>();
  Made->show();
  Made->wwDBDTFromDate->SetDate(EncodeDate(2018, 1, 1));
  Made->wwDBDTToDate->SetDate(EncodeDate(2018, 12, 31));
  return Made;
}

// Measures from the start of PrintReport until page 0 is drawn in a real preview window. The time
// is reported by hand, so creating the dialog and closing the window stay out of it.
template <class D>
void FirstPreviewPage(benchmark::State& State) {
  auto D_ = Dialog<D>();
  for (auto _ : State) {
    QElapsedTimer Clock;
    Clock.start();
    D_->PrintReport(TReportSender::None);
    TfmReportPreview Preview(D_->ppReport1);
    bool Drawn = false;
    Preview.OnPageDrawn = [&](int Page) {
      // A window may paint the same page more than once; the flag lets only the first painting
      // report a time and close the preview.
      if (Page == 0 && !Drawn) {
        Drawn = true;
        State.SetIterationTime(Clock.nsecsElapsed() / 1e9);
        Preview.close();
      }
    };
    // Showing the window only queues the painting, so the loop after it runs the event queue until
    // the callback has set Drawn. A report that never draws page 0 would keep it waiting for ever.
    Preview.show();
    while (!Drawn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

// Each round computes the report anew and writes it over the same file, so both steps are in the
// measured time.
template <class D>
void ToPdf(benchmark::State& State) {
  auto D_ = Dialog<D>();
  const QString File = QString::fromStdString(TheBooks().Folder.str() + "/purchases.pdf");
  for (auto _ : State) {
    D_->PrintReport(TReportSender::None);
    D_->ppReport1.PrintToFile(File, TFileFormat::PDF);
  }
}

// ----- SQLite: the same rows, the same figures

struct Lite {
  qvs_test::TempFolder Folder;
  // Opened by the constructor and closed by the destructor, which runs before the Folder member
  // holding the file is destroyed.
  sqlite3* Db = nullptr;

  Lite() {
    sqlite3_open((Folder.str() + "/purchases.sqlite").c_str(), &Db);
    // The script ends with BEGIN, so all the inserts below form one transaction, ended by the
    // COMMIT at the end of the constructor. Without it each INSERT would commit by itself and
    // loading would take far longer.
    Exec(
        "CREATE TABLE client (MCode VARCHAR(20) PRIMARY KEY, EName VARCHAR(60), MTYPE VARCHAR(1));"
        "CREATE TABLE stock (StockCode VARCHAR(30) PRIMARY KEY, EName VARCHAR(60));"
        "CREATE TABLE stockjnl (SqNo VARCHAR(20), ItemNo FLOAT, BillNo VARCHAR(20), MCode VARCHAR(20), Reason "
        "VARCHAR(20), StockCode VARCHAR(30), JnlDate DATE, UnitPrice FLOAT, Qty FLOAT, Unit VARCHAR(8), NetAmt FLOAT, "
        "Signal INT, PRIMARY KEY (SqNo, ItemNo));"
        "CREATE INDEX stockjnl_stock ON stockjnl (StockCode, JnlDate);"
        "CREATE TABLE po (SqNo VARCHAR(20) PRIMARY KEY, BillNo VARCHAR(20), BillDate DATE, MCode VARCHAR(20), Staff "
        "VARCHAR(20));"
        "CREATE TABLE poitem (SqNo VARCHAR(20), ItemNo FLOAT, BillNo VARCHAR(20), StockCode VARCHAR(30), Qty FLOAT, "
        "Unit VARCHAR(8), ShipedQty FLOAT, Completed BOOLEAN, PRIMARY KEY (SqNo, ItemNo));"
        "BEGIN;");
    for (int I = 0; I < kVendors; ++I)
      Exec("INSERT INTO client VALUES ('" + VendorCode(I) + "', 'Vendor " + std::to_string(I) + "', 'V');");
    for (int I = 0; I < kItems; ++I)
      Exec("INSERT INTO stock VALUES ('" + StockCode(I) + "', 'Item " + std::to_string(I) + "');");
    for (int I = 0; I < kLines + kReturns; ++I) {
      const JnlRow R = Journal(I);
      // Values are pasted in as text, which works because no generated string holds a quote.
      // to_string writes six decimals, and Net never needs more than two, so no digits are lost.
      Exec("INSERT INTO stockjnl VALUES ('" + R.Bill + "', " + std::to_string(I) + ", '" + R.Bill + "', '" + R.Vendor +
           "', '" + R.Reason + "', '" + R.Stock + "', '" + R.Date + "', " + std::to_string(R.Price) + ", " +
           std::to_string(R.Qty) + ", '" + R.Unit + "', " + std::to_string(R.Net) + ", " + std::to_string(R.Signal) +
           ");");
    }
    for (int I = 0; I < kOrders; ++I) {
      // Same index, and the same vendor multiplier of 3, as the Po insert in Books.
      const OrderLine L = Order(I * kOrderLines);
      Exec("INSERT INTO po VALUES ('" + L.SqNo + "', '" + L.Bill + "', '" + L.Date + "', '" + VendorCode(I * 3) +
           "', 'S01');");
    }
    for (int I = 0; I < kOrders * kOrderLines; ++I) {
      const OrderLine L = Order(I);
      // Completed is stored as 1 or 0, which the outstanding query relies on when it tests for <>
      // 1.
      Exec("INSERT INTO poitem VALUES ('" + L.SqNo + "', " + std::to_string(I % kOrderLines + 1) + ", '" + L.Bill +
           "', '" + L.Stock + "', " + std::to_string(L.Qty) + ", 'PCS', " + std::to_string(L.Shiped) + ", " +
           (L.Completed ? "1" : "0") + ");");
    }
    Exec("COMMIT;");
  }
  ~Lite() { sqlite3_close(Db); }
  void Exec(const std::string& Sql) { bench_company::ExecLite(Db, Sql); }
  // Every row of a statement, its columns handed to Row.
  template <class F>
  void Rows(const char* Sql, F Row) {
    sqlite3_stmt* S = nullptr;
    sqlite3_prepare_v2(Db, Sql, -1, &S, nullptr);
    while (sqlite3_step(S) == SQLITE_ROW) Row(S);
    sqlite3_finalize(S);
  }
};

// Like TheBooks, filled once on first use; both SQLite functions call it before their timed loop.
Lite& TheLite() {
  static Lite Made;
  return Made;
}

// The stock/vendor report's figures: the items with movements, the grouped
// purchase and return rows with the vendor's name, each item's net and the
// report's totals.
void SqliteStockVendor(benchmark::State& State) {
  Lite& L = TheLite();
  for (auto _ : State) {
    // Declared inside the loop so that each round starts from empty sums.
    std::map<std::string, double> NetQty, NetAmt;
    double Totals[4] = {};
    // Enters every item that moved with a net of zero, before any amounts are added.
    L.Rows(
        "SELECT * FROM stock WHERE StockCode IN (SELECT DISTINCT StockCode FROM stockjnl WHERE JnlDate BETWEEN "
        "'2018-01-01' AND '2018-12-31' AND (Reason = 'VI' OR Reason = 'VR')) ORDER BY StockCode",
        [&](sqlite3_stmt* S) { NetQty[reinterpret_cast<const char*>(sqlite3_column_text(S, 0))] = 0; });
    // Round 0 reads the purchases and round 1 the returns; the two statements differ only in the
    // Reason.
    for (int K = 0; K < 2; ++K) {
      const char* Sql = K == 0 ? "SELECT j.StockCode, j.MCode, c.EName, j.Unit, Sum(j.Qty), Sum(j.NetAmt) FROM "
                                 "stockjnl j LEFT JOIN client c ON c.MCode = j.MCode WHERE j.JnlDate BETWEEN "
                                 "'2018-01-01' AND '2018-12-31' AND j.Reason = 'VI' GROUP BY j.StockCode, j.MCode, "
                                 "j.Unit ORDER BY j.StockCode"
                               : "SELECT j.StockCode, j.MCode, c.EName, j.Unit, Sum(j.Qty), Sum(j.NetAmt) FROM "
                                 "stockjnl j LEFT JOIN client c ON c.MCode = j.MCode WHERE j.JnlDate BETWEEN "
                                 "'2018-01-01' AND '2018-12-31' AND j.Reason = 'VR' GROUP BY j.StockCode, j.MCode, "
                                 "j.Unit ORDER BY j.StockCode";
      L.Rows(Sql, [&](sqlite3_stmt* S) {
        // Copied into a string, since SQLite's pointer is valid only until the next step.
        const std::string Code = reinterpret_cast<const char*>(sqlite3_column_text(S, 0));
        const double Sign = K == 0 ? 1 : -1;
        NetQty[Code] += Sign * sqlite3_column_double(S, 4);
        NetAmt[Code] += Sign * sqlite3_column_double(S, 5);
        // Slots 0 and 1 hold the purchased quantity and amount, slots 2 and 3 the returned ones,
        // all unsigned; only the nets per item carry the sign.
        Totals[K * 2] += sqlite3_column_double(S, 4);
        Totals[K * 2 + 1] += sqlite3_column_double(S, 5);
      });
    }
    // The combined figure has no meaning. It uses all four totals, so the compiler cannot drop the
    // work that led to them.
    benchmark::DoNotOptimize(Totals[0] - Totals[2] + Totals[1] - Totals[3]);
    benchmark::DoNotOptimize(NetAmt.size());
  }
}

// The outstanding list by stock: the open lines with their orders, the
// sums per item and in all.
void SqliteOutstandingByStock(benchmark::State& State) {
  Lite& L = TheLite();
  for (auto _ : State) {
    std::map<std::string, double> Open;
    double Total[3] = {};
    L.Rows(
        "SELECT i.StockCode, i.BillNo, p.BillDate, p.MCode, p.Staff, i.Qty, i.ShipedQty, i.Qty - i.ShipedQty FROM "
        "poitem i LEFT JOIN po p ON p.SqNo = i.SqNo WHERE i.Completed <> 1 AND i.SqNo IN (SELECT SqNo FROM po WHERE "
        "BillDate BETWEEN '2018-01-01' AND '2018-12-31') ORDER BY i.StockCode, i.BillNo",
        [&](sqlite3_stmt* S) {
          Open[reinterpret_cast<const char*>(sqlite3_column_text(S, 0))] += sqlite3_column_double(S, 7);
          for (int C = 0; C < 3; ++C) Total[C] += sqlite3_column_double(S, 5 + C);
        });
    benchmark::DoNotOptimize(Total[2]);
  }
}

void BM_StockVendorFirstPreviewPage(benchmark::State& S) { FirstPreviewPage<TDlgStockVendorMPurchase>(S); }
void BM_StockVendorToPdf(benchmark::State& S) { ToPdf<TDlgStockVendorMPurchase>(S); }
void BM_OutstandingByStockFirstPreviewPage(benchmark::State& S) { FirstPreviewPage<TDlgOPOListByStock>(S); }
void BM_OutstandingByStockToPdf(benchmark::State& S) { ToPdf<TDlgOPOListByStock>(S); }
// SQLite draws no pages and writes no PDF, so both of its names for a report run the same
// function. Each dialog benchmark thus has a partner whose name differs only by the added Sqlite.
void BM_SqliteStockVendorFirstPreviewPage(benchmark::State& S) { SqliteStockVendor(S); }
void BM_SqliteStockVendorToPdf(benchmark::State& S) { SqliteStockVendor(S); }
void BM_SqliteOutstandingByStockFirstPreviewPage(benchmark::State& S) { SqliteOutstandingByStock(S); }
void BM_SqliteOutstandingByStockToPdf(benchmark::State& S) { SqliteOutstandingByStock(S); }

// Manual time is required here, because FirstPreviewPage reports its own time through
// SetIterationTime.
BENCHMARK(BM_StockVendorFirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
// Wall-clock time is used, so waiting on the disk counts as well as processor time.
BENCHMARK(BM_StockVendorToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_OutstandingByStockFirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_OutstandingByStockToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
// Three rounds are averaged here, against a single one for the dialogs.
BENCHMARK(BM_SqliteStockVendorFirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteStockVendorToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteOutstandingByStockFirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteOutstandingByStockToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
