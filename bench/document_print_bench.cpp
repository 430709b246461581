// Printing vendor invoices through their print dialog: one invoice of 300
// lines to PDF; 500 invoices of 10 lines each to PDF (with the process's
// peak memory as a counter) and to the preview's first page. Beside each,
// SQLite reads the same rows (the headers in number order, each one's
// lines with the item's type and the vendor's name) and works out the same
// line amounts and balances; our time / SQLite's is printed.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <cmath>
#include <memory>
#include <string>

#include "bench/bench_company.h"
#include "core/base/app_globals.h"
#include "core/company/create_scripts.h"
#include "core/base/shared_routines.h"
#include "platform/data/params.h"
#include "platform/report/preview_window.h"
#include "platform/ui/db_lookup_combo.h"
#include "reports/purchase_print.h"
#include "tests/support/test_folder.h"

namespace {

// The generators below wrap their indexes at these sizes, so a caller may pass an index beyond
// them. Both databases are filled from the same constants and generators; a value changed for one
// side alone would make the two sides read different rows.
constexpr int kVendors = 50;
constexpr int kItems = 1000;
constexpr int kBigLines = 300;  // the one long invoice, VI000000
constexpr int kInvoices = 500;  // VI000001 ... VI000500
constexpr int kLinesEach = 10;

// Adding 1000000 and dropping the leading 1 pads the number to six digits: 7 becomes 1000007, then
// "VI000007". The fixed width makes text order equal number order, which the BETWEEN range and
// ORDER BY on BillNo rely on. This holds up to 999999.
std::string BillNo(int I) { return "VI" + std::to_string(1000000 + I).substr(1); }
// The index wraps at kVendors before 1000 is added, so 57 gives "V1007", the same vendor as 7.
std::string VendorCode(int I) { return "V" + std::to_string(1000 + I % kVendors); }
std::string StockCode(int I) { return "S" + std::to_string(100000 + I % kItems); }
double Price(int Invoice, int Line) { return 1.25 + (Invoice * 31 + Line * 7) % 500 / 4.0; }
double Qty(int Invoice, int Line) { return 1 + (Invoice + Line) % 12; }
// A percentage, set on the lines where invoice plus line is a multiple of four. The other lines
// carry 0 and take the branch without a discount in SqliteRead.
double Disc(int Invoice, int Line) { return (Invoice + Line) % 4 == 0 ? 12.5 : 0; }
QString Q(const std::string& S) { return QString::fromStdString(S); }

// Dm is declared last and so destroyed first, while the folder and profile it was opened with
// still exist.
struct Books {
  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;

  Books() {
    bench_company::EnsureApplication("document_print_bench");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    CompanyTaxType = QStringLiteral("C");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET ENAME = 'Shop One', CURCODE = 'HKD', TAXTYPE = 'C'");
    Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Default (CoCode, PaperSize, ShowPrintDialog) VALUES ('SHOP1', '', FALSE)");
    // A rate of 1 makes local and foreign amounts equal, which is why the rows below store one
    // figure in both columns.
    Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Currency (CURCODE, EName, CURRATE) VALUES ('HKD', 'Hong Kong Dollar', 1)");
    const auto Text = [](TVODQuery& Q_, const char* Name, const QString& V) {
      Q_.ParamByName(QString::fromLatin1(Name))->SetAsString(V);
    };
    const auto Num = [](TVODQuery& Q_, const char* Name, double V) {
      Q_.ParamByName(QString::fromLatin1(Name))->SetAsFloat(V);
    };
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
    // One header more than kInvoices, because number 0 is the long invoice and 1 to 500 are the
    // short ones.
    bench_company::RunPrepared(Dm->dbKRV,
                               u"INSERT INTO Vi (SqNo, BillNo, BILLDATE, MCODE, CURCODE, CURRATE, ITEMTOTAL, "
                               u"FORITEMTOTAL, FORDEPOSIT, DEPOSIT, REMARK) VALUES (:SqNo, :Bill, DATE '2018-03-05', "
                               u":Code, 'HKD', 1, :Total, :ForTotal, 10, 10, 'Bench')",
                               kInvoices + 1, [&](TVODQuery& Q_, int I) {
                                 // The engine binds markers by position: one name each.
                                 Text(Q_, "SqNo", Q(BillNo(I)));
                                 Text(Q_, "Bill", Q(BillNo(I)));
                                 // Steps of seven through 50 vendors reach each of them, since 7
                                 // and 50 share no factor, and neighbouring invoices get different
                                 // vendors.
                                 Text(Q_, "Code", Q(VendorCode(I * 7)));
                                 // The total comes from the invoice number and is not the sum of
                                 // the lines. Invoice 1 has 101, which less the deposit of 10
                                 // leaves a balance of 91.
                                 Num(Q_, "Total", 100 + I % 900);
                                 Num(Q_, "ForTotal", 100 + I % 900);
                               });
    const int Lines = kBigLines + kInvoices * kLinesEach;
    bench_company::RunPrepared(Dm->dbKRV,
                               u"INSERT INTO ViItem (SqNo, ITEMNO, BillNo, STOCKCODE, ENAME, QTY, Unit, UNITPRICE, "
                               u"FORUNITPRICE, ITEMDISC) VALUES (:SqNo, :Item, :Bill, :Stock, 'Line', :Qty, 'PCS', "
                               u":Price, :ForPrice, :Disc)",
                               Lines, [&](TVODQuery& Q_, int I) {
                                 const int Invoice = I < kBigLines ? 0 : 1 + (I - kBigLines) / kLinesEach;
                                 const int Line = I < kBigLines ? I : (I - kBigLines) % kLinesEach;
                                 Text(Q_, "SqNo", Q(BillNo(Invoice)));
                                 Text(Q_, "Bill", Q(BillNo(Invoice)));
                                 // Stored item numbers start at 1, while Qty, Price and Disc take
                                 // the line counted from 0.
                                 Num(Q_, "Item", Line + 1);
                                 Text(Q_, "Stock", Q(StockCode(I * 13)));
                                 Num(Q_, "Qty", Qty(Invoice, Line));
                                 Num(Q_, "Price", Price(Invoice, Line));
                                 Num(Q_, "ForPrice", Price(Invoice, Line));
                                 Num(Q_, "Disc", Disc(Invoice, Line));
                               });
  }
};

// Built on the first call and kept until the process ends, so the benchmarks share one filled
// company.
Books& TheBooks() {
  static Books Made;
  return Made;
}

std::unique_ptr<TDlgVendorInvoice> Dialog(int From, int To) {
  // Called for its effect alone: the application and the open company must exist before the dialog
  // is made.
  TheBooks();
  auto Made = std::make_unique<TDlgVendorInvoice>();
  Made->CBFormat->setCurrentIndex(0);
  Made->wwDBLCFrom->SetValue(Q(BillNo(From)));
  Made->wwDBLCTo->SetValue(Q(BillNo(To)));
  return Made;
}

// The dialog is made and its range set before the loop, so the timing covers preparing the report
// and writing the PDF, not filling the company. Each iteration writes to the same path.
void ToPdf(benchmark::State& State, int From, int To) {
  auto D = Dialog(From, To);
  const QString File = QString::fromStdString(TheBooks().Folder.str() + "/invoices.pdf");
  for (auto _ : State) {
    D->PrintReport(TReportSender::None);
    D->ppReport1.PrintToFile(File, TFileFormat::PDF);
  }
  // The peak belongs to the whole process and never falls, so it also covers filling the company
  // and the benchmarks that ran earlier. Linux reports it in kilobytes, hence the division: 204800
  // becomes 200.
  rusage Use{};
  getrusage(RUSAGE_SELF, &Use);
  State.counters["peak_MB"] = static_cast<double>(Use.ru_maxrss) / 1024.0;
}

// Times itself from before PrintReport until the preview reports its first page drawn, so closing
// and destroying the window stay out of the figure. It must be registered with UseManualTime.
void FirstPreviewPage(benchmark::State& State, int From, int To) {
  auto D = Dialog(From, To);
  for (auto _ : State) {
    QElapsedTimer Clock;
    Clock.start();
    D->PrintReport(TReportSender::None);
    TfmReportPreview Preview(D->ppReport1);
    bool Drawn = false;
    Preview.OnPageDrawn = [&](int Page) {
      // Pages count from 0. Drawn keeps a repaint of the first page from setting the time again,
      // and it also ends the wait below.
      if (Page == 0 && !Drawn) {
        Drawn = true;
        // The library wants seconds: 250,000,000 ns becomes 0.25. The clock is read before close()
        // so that closing is not counted.
        State.SetIterationTime(Clock.nsecsElapsed() / 1e9);
        Preview.close();
      }
    };
    // Showing a window only queues its painting, so events have to be processed until the handler
    // has seen page 0.
    Preview.show();
    while (!Drawn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

// ----- SQLite: the same rows, the same figures

struct Lite {
  qvs_test::TempFolder Folder;
  sqlite3* Db = nullptr;

  Lite() {
    sqlite3_open((Folder.str() + "/invoices.sqlite").c_str(), &Db);
    // The script ends with BEGIN, so the inserts below share one transaction up to the COMMIT;
    // otherwise each would commit by itself. The index on BillNo serves the range and its order,
    // and the key (SqNo, ItemNo) serves one invoice's lines in order.
    Exec(
        "CREATE TABLE client (MCode VARCHAR(20) PRIMARY KEY, EName VARCHAR(60));"
        "CREATE TABLE stock (StockCode VARCHAR(30) PRIMARY KEY, EName VARCHAR(60), StockType VARCHAR(1));"
        "CREATE TABLE vi (SqNo VARCHAR(20) PRIMARY KEY, BillNo VARCHAR(20), BillDate DATE, MCode VARCHAR(20), "
        "CurCode VARCHAR(4), ForItemTotal FLOAT, ForDeposit FLOAT, Remark TEXT);"
        "CREATE INDEX vi_billno ON vi (BillNo);"
        "CREATE TABLE viitem (SqNo VARCHAR(20), ItemNo FLOAT, StockCode VARCHAR(30), Qty FLOAT, ForUnitPrice FLOAT, "
        "ItemDisc FLOAT, PRIMARY KEY (SqNo, ItemNo));"
        "BEGIN;");
    for (int I = 0; I < kVendors; ++I)
      Exec("INSERT INTO client VALUES ('" + VendorCode(I) + "', 'Vendor " + std::to_string(I) + "');");
    for (int I = 0; I < kItems; ++I)
      Exec("INSERT INTO stock VALUES ('" + StockCode(I) + "', 'Item " + std::to_string(I) + "', 'P');");
    for (int I = 0; I <= kInvoices; ++I)
      Exec("INSERT INTO vi VALUES ('" + BillNo(I) + "', '" + BillNo(I) + "', '2018-03-05', '" + VendorCode(I * 7) +
           "', 'HKD', " + std::to_string(100 + I % 900) + ", 10, 'Bench');");
    const int Lines = kBigLines + kInvoices * kLinesEach;
    for (int I = 0; I < Lines; ++I) {
      const int Invoice = I < kBigLines ? 0 : 1 + (I - kBigLines) / kLinesEach;
      const int Line = I < kBigLines ? I : (I - kBigLines) % kLinesEach;
      Exec("INSERT INTO viitem VALUES ('" + BillNo(Invoice) + "', " + std::to_string(Line + 1) + ", '" +
           StockCode(I * 13) + "', " + std::to_string(Qty(Invoice, Line)) + ", " +
           std::to_string(Price(Invoice, Line)) + ", " + std::to_string(Disc(Invoice, Line)) + ");");
    }
    Exec("COMMIT;");
  }
  // Runs before the members are destroyed, so the database is closed while its folder still
  // exists.
  ~Lite() { sqlite3_close(Db); }
  void Exec(const std::string& Sql) { bench_company::ExecLite(Db, Sql); }
};

Lite& TheLite() {
  static Lite Made;
  return Made;
}

// The headers of the range in number order with the vendor's name, each
// one's lines in order with the item's type; the line amounts rounded as
// the dialog rounds them and the balances.
void SqliteRead(benchmark::State& State, int From, int To, bool ManualTime = false) {
  Lite& L = TheLite();
  sqlite3_stmt* Head = nullptr;
  sqlite3_stmt* Lines = nullptr;
  // Both statements are prepared once, outside the timing. BETWEEN includes both ends, so From =
  // To = 0 reads a single header, and the LEFT JOIN keeps an invoice whose vendor is not found.
  sqlite3_prepare_v2(L.Db,
                     "SELECT v.SqNo, v.BillNo, v.BillDate, v.MCode, c.EName, v.CurCode, v.ForItemTotal, "
                     "v.ForDeposit, v.Remark FROM vi v LEFT JOIN client c ON c.MCode = v.MCode WHERE v.BillNo "
                     "BETWEEN ?1 AND ?2 ORDER BY v.BillNo",
                     -1, &Head, nullptr);
  sqlite3_prepare_v2(L.Db,
                     "SELECT i.StockCode, s.EName, s.StockType, i.Qty, i.ForUnitPrice, i.ItemDisc FROM viitem i LEFT "
                     "JOIN stock s ON s.StockCode = i.StockCode WHERE i.SqNo = ?1 ORDER BY i.ItemNo",
                     -1, &Lines, nullptr);
  const std::string A = BillNo(From), B = BillNo(To);
  for (auto _ : State) {
    QElapsedTimer Clock;
    Clock.start();
    double All = 0;
    sqlite3_bind_text(Head, 1, A.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(Head, 2, B.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(Head) == SQLITE_ROW) {
      const double Balance = sqlite3_column_double(Head, 6) - sqlite3_column_double(Head, 7);
      // The key's text belongs to the Head statement, so SQLITE_TRANSIENT has SQLite take its own
      // copy.
      sqlite3_bind_text(Lines, 1, reinterpret_cast<const char*>(sqlite3_column_text(Head, 0)), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(Lines) == SQLITE_ROW) {
        const double Qty_ = sqlite3_column_double(Lines, 3), Price_ = sqlite3_column_double(Lines, 4),
                     Disc_ = sqlite3_column_double(Lines, 5);
        const double Discount = Disc_ != 0 ? RoundMoney(Price_ * Disc_ * Qty_ / 100) : 0.0;
        All += RoundMoney(Qty_ * Price_ - Discount);
      }
      // SQLite refuses to bind to a statement that has been stepped and not reset, so without this
      // the next header could not set its key.
      sqlite3_reset(Lines);
      All += Balance;
    }
    sqlite3_reset(Head);
    // Keeps the compiler from dropping the sums as unused.
    benchmark::DoNotOptimize(All);
    if (ManualTime) State.SetIterationTime(Clock.nsecsElapsed() / 1e9);
  }
  // Statements must be finalized before their connection can close, which happens when the static
  // Lite is destroyed.
  sqlite3_finalize(Head);
  sqlite3_finalize(Lines);
}

void BM_LongInvoiceToPdf(benchmark::State& S) { ToPdf(S, 0, 0); }
void BM_SqliteLongInvoiceToPdf(benchmark::State& S) { SqliteRead(S, 0, 0); }
void BM_InvoicesToPdf(benchmark::State& S) { ToPdf(S, 1, kInvoices); }
void BM_SqliteInvoicesToPdf(benchmark::State& S) { SqliteRead(S, 1, kInvoices); }
void BM_InvoicesFirstPreviewPage(benchmark::State& S) { FirstPreviewPage(S, 1, kInvoices); }
// Reads the whole range of 500 invoices, although the preview's clock stops at the first page. The
// last argument has SqliteRead report its own time, as UseManualTime requires.
void BM_SqliteInvoicesFirstPreviewPage(benchmark::State& S) { SqliteRead(S, 1, kInvoices, true); }

// Each pair runs alike (iterations and clock), so the ratio pairs them by
// name.
BENCHMARK(BM_LongInvoiceToPdf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SqliteLongInvoiceToPdf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_InvoicesToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SqliteInvoicesToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_InvoicesFirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_SqliteInvoicesFirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
