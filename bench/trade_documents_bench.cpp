// Opening and scrolling the vendor invoices as an entry window does, on a
// company of 20,000 invoices with ten lines each and 500 vendors: open the
// header and line tables and stand on the last invoice; then read every
// header once with its balance, its amount after discounts and its vendor's
// name. Beside it, SQLite answers the same with queries: the last invoice
// and its lines, and the headers joined to their vendors with the same
// sums worked out per row.
//
// What a user of the purchase windows waits for, on the same company (with
// 300 stock items and a purchase order of 300 lines besides): the vendor
// invoice window opened (off screen) until it shows the last invoice; the
// Insert key on line 1 of the 300-line order, which renumbers every line;
// and 100 stock items picked at once in the stock dialog, each becoming a
// priced line. SQLite does the same data work beside each: the last
// invoice with its vendor and lines and the first rows of the look-up
// lists; the 300 line numbers stepped one row at a time from the last; and
// 100 items read and their lines inserted. The document work is undone
// after each round outside the timing (the window holds lines until the
// document is saved; SQLite's transaction is rolled back).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_company.h"
#include "core/base/app_globals.h"
#include "core/company/create_scripts.h"
#include "core/company/data_module.h"
#include "core/base/settings_file.h"
#include "platform/data/fields.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/lookup_dialog.h"
#include "purchasing/purchase_window.h"
#include "tests/support/test_folder.h"
#include "trade/trade_data_module.h"

#include <QApplication>
#include <QItemSelectionModel>

namespace {

// Both sides load the same volumes: 20,000 invoices times 10 lines make 200,000 line rows, sent as
// 400 statements of 500 rows. The checks in the benchmarks compare against these constants, so a
// changed size carries through.
constexpr int kInvoices = 20000;
constexpr int kLinesPerInvoice = 10;
constexpr int kVendors = 500;
constexpr int kRowsPerStatement = 500;
constexpr int kStockItems = 300;
constexpr int kOrderLines = 300;
// Must not exceed kStockItems, since the pick selects rows 0 to 99 of the stock dialog and the
// SQLite side looks up ITEM0 to ITEM99.
constexpr int kPicked = 100;

// Pads with leading zeros, so Number(7, 4) gives 0007. The equal width makes text order agree with
// number order, which finding the last invoice by BillNo depends on. N must not be negative nor
// have more than Width digits, because the count of zeros is an unsigned subtraction.
std::string Number(int N, int Width) {
  std::string Text = std::to_string(N);
  return std::string(static_cast<size_t>(Width) - Text.size(), '0') + Text;
}

// The rows both sides hold, as VALUES lists of kRowsPerStatement rows.
// The windows and the trade module reach their company through the
// program's globals, which keep the first company opened in the process:
// each benchmark's company becomes the program's own before it works, so
// the cases run in any order in one process.
void MakeCurrent(Tdm& Dm, TdmVNT& Vnt, const qvs_test::TempFolder& Folder) {
  // The globals take plain addresses and own nothing, so both modules must outlive every use made
  // through them. The callers pass members of function-local statics or of an object being built
  // as one, which stay until the process ends.
  dm = &Dm;
  dmVNT = &Vnt;
  DataPath = QString::fromStdString(Folder.str() + "/data/Shop1/");
  CompanyTaxType = QStringLiteral("T");
}

// Joins the rows from MakeRow with commas and hands them to Run each time kRowsPerStatement rows
// are gathered, and once more for a shorter rest. A Count of 300 gives one call with 300 rows,
// 20,000 gives 40 calls, and 0 gives none. MakeRow must return one bracketed tuple without a comma
// after it.
template <class Row>
void ForEachBatch(int Count, const Row& MakeRow, const std::function<void(const std::string&)>& Run) {
  std::string Values;
  for (int I = 0; I < Count; ++I) {
    Values += (Values.empty() ? "" : ", ") + MakeRow(I);
    // The second test sends the last, partly filled batch. When Count is an exact multiple of the
    // batch size both tests hold on the same row, so no empty batch follows.
    if ((I + 1) % kRowsPerStatement == 0 || I + 1 == Count) {
      Run(Values);
      Values.clear();
    }
  }
}

// The values follow the column order MCode, EName, TELNO, APCode given at both inserts. Row 7 is
// V0007, Vendor 7, 555-0007, 2100.
std::string VendorRow(int I) {
  return "('V" + Number(I, 4) + "', 'Vendor " + std::to_string(I) + "', '555-" + Number(I, 4) + "', '2100')";
}
// ItemTotal, TaxAmt1, DeliveryCost, SubCharge, DiscAmt1, Deposit (and twins).
std::string InvoiceRow(int I) {
  // Totals run from 1000 to 1096 and repeat every 97 invoices. Invoice 100 gets 1003, vendor
  // V0100, tax 50, delivery 20, surcharge 10, discount 100 and deposit 200, so its balance is 783.
  // ExpectedBalance repeats these amounts and must change with them.
  const std::string Total = std::to_string(1000 + I % 97);
  return "('" + Number(I, 20) + "', 'VI" + Number(I, 6) + "', 'V" + Number(I % kVendors, 4) + "', " + Total + ", " +
         Total + ", 50, 50, 20, 20, 10, 10, 100, 100, 200, 200, 7.8)";
}
std::string LineRow(int I) {
  const int Invoice = I / kLinesPerInvoice;
  return "('" + Number(Invoice, 20) + "', " + std::to_string(I % kLinesPerInvoice + 1) + ", 'VI" + Number(Invoice, 6) +
         "', 'ITEM" + std::to_string(I % 300) + "', 2, 50, 100)";
}
// The purchase price cycles from 10 to 59, so ITEM57 costs 17. Close is FALSE on each row, and the
// SQLite pick skips closed items, so it gets a line for each item it asks for.
std::string StockRow(int I) {
  return "('ITEM" + std::to_string(I) + "', 'Item " + std::to_string(I) + "', 'P', 'PC', " + std::to_string(10 + I % 50) +
         ", 0, 0, 0, 0, FALSE)";
}
// Must list the columns in the order StockRow writes its values; the same list serves both
// databases.
const char* kStockColumns = "StockCode, EName, STOCKTYPE, ESMALLUNIT, SPURPRICE, OPENINGQTY, OnHandQty, POQTY, SOQTY, Close";
// The long purchase order: its header and its lines.
const char* kOrderSqNo = "90000000000000000001";
// The vendor V0001 is the second row VendorRow makes, so the order refers to a vendor that exists
// on both sides.
std::string OrderRow() {
  return std::string("('") + kOrderSqNo + "', 'PO000001', 'V0001', 'HKD', 1, 0, 0)";
}
const char* kOrderColumns = "SqNo, BillNo, MCode, CurCode, CurRate, ItemTotal, ForItemTotal";
// Line numbers start at 1. With 300 lines and 300 items each item appears once, and price and net
// amount agree because the quantity is 1.
std::string OrderLineRow(int I) {
  return std::string("('") + kOrderSqNo + "', " + std::to_string(I + 1) + ", 'PO000001', 'ITEM" +
         std::to_string(I % kStockItems) + "', 1, 10, 10, 10)";
}
const char* kOrderLineColumns = "SqNo, ItemNo, BillNo, StockCode, Qty, UnitPrice, ForUnitPrice, NetItemAmt";

// The sum of the balances every read must come to.
double ExpectedBalance() {
  // Each invoice adds 780 + I % 97, which over 20,000 invoices comes to 16,559,289. All the terms
  // are whole numbers far below the limit of exact doubles, so the benchmarks can compare their
  // sums with != and need no tolerance.
  double Sum = 0;
  for (int I = 0; I < kInvoices; ++I) Sum += 1000 + I % 97 + 50 + 20 + 10 - 100 - 200;
  return Sum;
}

// Sixteen columns in the order InvoiceRow fills them. The second tax and discount columns are not
// listed, so in the SQLite table they stay null, and the query there has to allow for that.
const char* kInvoiceColumns =
    "SqNo, BillNo, MCODE, ITEMTOTAL, FORITEMTOTAL, TAXAMT1, FORTAXAMT1, DELIVERYCOST, FORDELIVERYCOST, SUBCHARGE, "
    "FORSUBCHARGE, DISCAMT1, FORDISCAMT1, DEPOSIT, FORDEPOSIT, CURRATE";
const char* kLineColumns = "SqNo, ITEMNO, BillNo, STOCKCODE, QTY, UNITPRICE, NETITEMAMT";

// ----- the engine through the trade documents' data module

struct Invoices {
  // Builds the company once for the benchmarks that share it. The program's globals are set before
  // the company is opened, then the rows go in under one transaction, and the trade module is made
  // last, on the committed data.
  Invoices() {
    bench_company::EnsureApplication("trade_documents_bench");
    ProgramEdition = QStringLiteral("KRV");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    CompanyTaxType = QStringLiteral("T");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    Dm->ExecSQL(Dm->dbKRV, "UPDATE Company SET COCODE = 'SHOP1', VER = '40000', CURCODE = 'HKD'");
    Dm->dbKRV.StartTransaction();
    // Makes an inserter for one table, to be given to ForEachBatch or called directly with a
    // single row. Table and Columns are captured by value because the returned lambda outlives the
    // call whose parameters they are.
    auto Insert = [&](const char* Table, const char* Columns) {
      return [&, Table, Columns](const std::string& Values) {
        Dm->ExecSQL(Dm->dbKRV, QString::fromStdString(std::string("INSERT INTO ") + Table + " (" + Columns +
                                                      ") VALUES " + Values));
      };
    };
    ForEachBatch(kVendors, VendorRow, Insert("Client", "MCode, EName, TELNO, APCode"));
    ForEachBatch(kInvoices, InvoiceRow, Insert("vi", kInvoiceColumns));
    ForEachBatch(kInvoices * kLinesPerInvoice, LineRow, Insert("viitem", kLineColumns));
    // Vendors, as the purchase windows list them.
    Dm->ExecSQL(Dm->dbKRV, "UPDATE Client SET MTYPE = 'V'");
    ForEachBatch(kStockItems, StockRow, Insert("Stock", kStockColumns));
    // A single row needs no batching, so the inserter is called at once with the one tuple.
    Insert("Po", kOrderColumns)(OrderRow());
    ForEachBatch(kOrderLines, OrderLineRow, Insert("PoItem", kOrderLineColumns));
    Dm->dbKRV.Commit(true);
    Vnt = std::make_unique<TdmVNT>(*Dm);
  }

  // Members are destroyed in reverse order: the trade module first, then the data module it was
  // built on, and the folder last. Keep this order when adding members.
  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  std::unique_ptr<TdmVNT> Vnt;
};

// The first call builds the company, before the caller's timed loop begins, and later calls reuse
// it. MakeCurrent runs on each call because TheBigOrder points the same globals at another
// company.
Invoices& TheInvoices() {
  static Invoices Made;
  MakeCurrent(*Made.Dm, *Made.Vnt, Made.Folder);
  return Made;
}

void BM_OpenVendorInvoices(benchmark::State& State) {
  Invoices& I = TheInvoices();
  for (auto _ : State) {
    // Both tables are opened and closed within the round, so each round pays for a full open. The
    // count of ten for the line table is that of the invoice the header stands on, not of all
    // 200,000 lines.
    I.Vnt->taVi.Open();
    I.Vnt->taViItem.Open();
    I.Vnt->taVi.Last();
    if (I.Vnt->taViItem.RecordCount() != kLinesPerInvoice) State.SkipWithError("the last invoice lost its lines");
    // Reading the name makes the vendor look-up part of the measured work, and DoNotOptimize keeps
    // the unused result from being dropped.
    benchmark::DoNotOptimize(I.Vnt->taVi.FieldByName("VendorName")->AsString());
    I.Vnt->taViItem.Close();
    I.Vnt->taVi.Close();
  }
}
BENCHMARK(BM_OpenVendorInvoices)->Unit(benchmark::kMillisecond);

void BM_ReadVendorInvoiceHeaders(benchmark::State& State) {
  Invoices& I = TheInvoices();
  TVODTable& T = I.Vnt->taVi;
  T.Open();
  // The fields are looked up by name once, before timing; the loop then reads the current record
  // through the same pointers as the table moves.
  TField* Balance = T.FieldByName("Balance");
  TField* After = T.FieldByName("AmtAfterDisc");
  TField* Vendor = T.FieldByName("VendorName");
  for (auto _ : State) {
    double Sum = 0;
    int Named = 0;
    for (T.First(); !T.Eof(); T.Next()) {
      Sum += Balance->AsFloat();
      benchmark::DoNotOptimize(After->AsFloat());
      // Each invoice refers to one of the 500 loaded vendors, so each must yield a name and the
      // count must reach 20,000.
      Named += Vendor->AsString().isEmpty() ? 0 : 1;
    }
    // The check stands inside the timed round on both sides, so the small cost of ExpectedBalance
    // falls on each alike.
    if (Sum != ExpectedBalance() || Named != kInvoices) State.SkipWithError("the headers read wrong");
  }
  T.Close();
  // The library divides this total by the elapsed time because of kIsRate. Five rounds, for
  // instance, give 100,000 headers over the time of five rounds.
  State.counters["headers_per_second"] =
      benchmark::Counter(static_cast<double>(State.iterations() * kInvoices), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadVendorInvoiceHeaders)->Unit(benchmark::kMillisecond);

// ----- SQLite, the same reads as queries

struct SqliteInvoices {
  // Creates the tables and fills them from the same row functions as the other side. The BEGIN
  // that closes the schema text opens the transaction for all the inserts, ended by the COMMIT
  // below. The UNIQUE on BillNo gives SQLite an index in invoice order, and the primary key of
  // viitem one by invoice and line.
  SqliteInvoices() {
    const std::string Path = Folder.str() + "/trade.sqlite";
    sqlite3_open(Path.c_str(), &Db);
    Exec(
        "CREATE TABLE client (MCode VARCHAR(20) PRIMARY KEY, EName VARCHAR(60), TELNO VARCHAR(30), "
        "APCode VARCHAR(20));"
        "CREATE TABLE vi (SqNo VARCHAR(20) PRIMARY KEY, BillNo VARCHAR(20) UNIQUE, MCODE VARCHAR(20), "
        "ITEMTOTAL FLOAT, FORITEMTOTAL FLOAT, TAXAMT1 FLOAT, FORTAXAMT1 FLOAT, TAXAMT2 FLOAT, FORTAXAMT2 FLOAT, "
        "DELIVERYCOST FLOAT, FORDELIVERYCOST FLOAT, SUBCHARGE FLOAT, FORSUBCHARGE FLOAT, DISCAMT1 FLOAT, "
        "FORDISCAMT1 FLOAT, DISCAMT2 FLOAT, FORDISCAMT2 FLOAT, DEPOSIT FLOAT, FORDEPOSIT FLOAT, CURRATE FLOAT);"
        "CREATE TABLE viitem (SqNo VARCHAR(20), ITEMNO FLOAT, BillNo VARCHAR(20), STOCKCODE VARCHAR(30), QTY FLOAT, "
        "UNITPRICE FLOAT, NETITEMAMT FLOAT, PRIMARY KEY (SqNo, ITEMNO));"
        "CREATE TABLE stock (StockCode VARCHAR(30) PRIMARY KEY, EName VARCHAR(60), STOCKTYPE VARCHAR(1), "
        "ESMALLUNIT VARCHAR(8), SPURPRICE FLOAT, OPENINGQTY FLOAT, OnHandQty FLOAT, POQTY FLOAT, SOQTY FLOAT, "
        "Close BOOLEAN);"
        "CREATE TABLE po (SqNo VARCHAR(20) PRIMARY KEY, BillNo VARCHAR(20) UNIQUE, MCode VARCHAR(20), "
        "CurCode VARCHAR(4), CurRate FLOAT, ItemTotal FLOAT, ForItemTotal FLOAT);"
        "CREATE TABLE poitem (SqNo VARCHAR(20), ItemNo FLOAT, BillNo VARCHAR(20), StockCode VARCHAR(30), "
        "Ename VARCHAR(60), Qty FLOAT, Unit VARCHAR(8), UnitPrice FLOAT, ForUnitPrice FLOAT, NetItemAmt FLOAT, "
        "PRIMARY KEY (SqNo, ItemNo));"
        "BEGIN;");
    auto Insert = [&](const char* Table, const char* Columns) {
      return [&, Table, Columns](const std::string& Values) {
        Exec(std::string("INSERT INTO ") + Table + " (" + Columns + ") VALUES " + Values);
      };
    };
    ForEachBatch(kVendors, VendorRow, Insert("client", "MCode, EName, TELNO, APCode"));
    ForEachBatch(kInvoices, InvoiceRow, Insert("vi", kInvoiceColumns));
    ForEachBatch(kInvoices * kLinesPerInvoice, LineRow, Insert("viitem", kLineColumns));
    ForEachBatch(kStockItems, StockRow, Insert("stock", kStockColumns));
    Insert("po", kOrderColumns)(OrderRow());
    ForEachBatch(kOrderLines, OrderLineRow, Insert("poitem", kOrderLineColumns));
    Exec("COMMIT;");
  }
  // The body runs before Folder is destroyed, so the database is closed before its folder goes.
  // sqlite3_close refuses while a prepared statement remains, so whoever calls Prepare has to
  // finalize what it got.
  ~SqliteInvoices() { sqlite3_close(Db); }
  // Takes one statement or several separated by semicolons and stops at the first that fails,
  // throwing with SQLite's message. Rows returned by a query are ignored, as no callback is given.
  void Exec(const std::string& Sql) {
    char* Error = nullptr;
    if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &Error) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + (Error ? Error : ""));
  }
  // The caller owns the statement and must finalize it. Only the first statement in the text is
  // compiled, and a failure throws, so the result needs no null test.
  sqlite3_stmt* Prepare(const char* Sql) {
    sqlite3_stmt* S = nullptr;
    if (sqlite3_prepare_v2(Db, Sql, -1, &S, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Db));
    return S;
  }

  qvs_test::TempFolder Folder;
  sqlite3* Db = nullptr;
};

// Needs no MakeCurrent, since this side is reached through its own connection and not through the
// program's globals.
SqliteInvoices& TheSqliteInvoices() {
  static SqliteInvoices Made;
  return Made;
}

void BM_SqliteOpenVendorInvoices(benchmark::State& State) {
  SqliteInvoices& I = TheSqliteInvoices();
  for (auto _ : State) {
    // Statements are prepared per iteration, as a table is opened per one.
    sqlite3_stmt* Last = I.Prepare(
        "SELECT vi.*, client.EName FROM vi LEFT JOIN client ON client.MCode = vi.MCODE ORDER BY BillNo DESC LIMIT 1");
    sqlite3_stmt* Lines = I.Prepare("SELECT * FROM viitem WHERE SqNo = ? ORDER BY SqNo, ITEMNO");
    if (sqlite3_step(Last) != SQLITE_ROW) State.SkipWithError("no invoice");
    // Column 0 of vi.* is SqNo, the key that ties the lines to the invoice. The text belongs to
    // the current row of Last, so SQLITE_TRANSIENT makes SQLite take its own copy.
    sqlite3_bind_text(Lines, 1, reinterpret_cast<const char*>(sqlite3_column_text(Last, 0)), -1, SQLITE_TRANSIENT);
    int Count = 0;
    while (sqlite3_step(Lines) == SQLITE_ROW) ++Count;
    if (Count != kLinesPerInvoice) State.SkipWithError("the last invoice lost its lines");
    sqlite3_finalize(Lines);
    sqlite3_finalize(Last);
  }
}
BENCHMARK(BM_SqliteOpenVendorInvoices)->Unit(benchmark::kMillisecond);

void BM_SqliteReadVendorInvoiceHeaders(benchmark::State& State) {
  SqliteInvoices& I = TheSqliteInvoices();
  // The inner query works out the amount after discounts and the outer one takes the deposit off.
  // For a total of 1003 that is 1003 + 50 + 20 + 10 - 100 = 983, then 783. The ifnull calls matter
  // because TAXAMT2 and DISCAMT2 are null in these rows, and one null would make the whole sum
  // null.
  sqlite3_stmt* Read = I.Prepare(
      "SELECT x.After - ifnull(x.DEPOSIT, 0), x.After, x.EName FROM (SELECT vi.DEPOSIT, ifnull(ITEMTOTAL, 0) + "
      "ifnull(TAXAMT1, 0) + ifnull(TAXAMT2, 0) + ifnull(DELIVERYCOST, 0) + ifnull(SUBCHARGE, 0) - "
      "ifnull(DISCAMT1, 0) - ifnull(DISCAMT2, 0) AS After, client.EName FROM vi LEFT JOIN client ON client.MCode = "
      "vi.MCODE ORDER BY vi.BillNo) x");
  for (auto _ : State) {
    double Sum = 0;
    int Named = 0;
    while (sqlite3_step(Read) == SQLITE_ROW) {
      Sum += sqlite3_column_double(Read, 0);
      benchmark::DoNotOptimize(sqlite3_column_double(Read, 1));
      // The LEFT JOIN keeps an invoice whose vendor is missing and gives it a null name, so such a
      // row would show up as a short count and not as a missing balance.
      Named += sqlite3_column_text(Read, 2) != nullptr ? 1 : 0;
    }
    // Rewinds the statement so the next round reads from the first row again. It is prepared once
    // before the loop, as the table on the other side is opened once.
    sqlite3_reset(Read);
    if (Sum != ExpectedBalance() || Named != kInvoices) State.SkipWithError("the headers read wrong");
  }
  sqlite3_finalize(Read);
  State.counters["headers_per_second"] =
      benchmark::Counter(static_cast<double>(State.iterations() * kInvoices), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SqliteReadVendorInvoiceHeaders)->Unit(benchmark::kMillisecond);

// ----- the purchase windows

// Off screen, as a window is shown to a user: shown and painted.
void ShowAndPaint(QWidget& W) {
  // show alone may leave painting to queued events; processEvents handles those waiting, so the
  // first painting falls within the call and within the time measured.
  W.show();
  QApplication::processEvents();
}

void BM_OpenVendorInvoiceWindow(benchmark::State& State) {
  // Called for its effect: it builds the company if needed and makes it current before the window
  // is made. The reference itself is not used further.
  Invoices& I = TheInvoices();
  // Gives VI019999, the highest number loaded, which the window must show without being told to
  // move there.
  const QString Last = QString::fromStdString("VI" + Number(kInvoices - 1, 6));
  for (auto _ : State) {
    // Made anew in each round, so construction is timed along with showing and painting.
    TfmVi Window;
    ShowAndPaint(Window);
    if (Window.Header().FieldByName("BillNo")->AsString() != Last || Window.Lines().RecordCount() != kLinesPerInvoice)
      State.SkipWithError("the window does not show the last invoice");
    Window.close();
  }
  (void)I;
}
BENCHMARK(BM_OpenVendorInvoiceWindow)->Unit(benchmark::kMillisecond);

// A purchase order window on the 300-line order, being edited.
struct OrderWindow {
  OrderWindow() {
    // Must come before the window is made, because the window finds its company through the
    // globals this sets.
    TheInvoices();
    Window = std::make_unique<TfmPo>();
    ShowAndPaint(*Window);
    if (!Window->Header().Locate("BillNo", Variant(u"PO000001"), {})) throw std::runtime_error("no long order");
  }
  ~OrderWindow() {
    // Drops pending edits before the window closes, so the 300-line order stays as loaded for the
    // next benchmark that uses it.
    Undo();
    Window->close();
  }
  // Lines are cancelled before their header, and only a table in edit or insert state is touched,
  // so the call does nothing on the first round or when repeated.
  void Undo() {
    TVODTable& L = Window->Lines();
    TVODTable& H = Window->Header();
    if (L.State() == dsEdit || L.State() == dsInsert) L.Cancel();
    if (H.State() == dsEdit || H.State() == dsInsert) H.Cancel();
  }
  std::unique_ptr<TfmPo> Window;
};

void BM_InsertKeyOnALongOrder(benchmark::State& State) {
  OrderWindow O;
  TVODTable& H = O.Window->Header();
  TVODTable& L = O.Window->Lines();
  for (auto _ : State) {
    State.PauseTiming();
    O.Undo();
    H.Edit();
    L.First();
    State.ResumeTiming();
    int Key = Qt::Key_Insert;
    // The handler is called directly, so the time covers its own work and not the delivery of a
    // key event.
    O.Window->wwDBGrid1KeyDown(Key, Qt::NoModifier);
    State.PauseTiming();
    L.Last();
    if (L.FieldByName("ItemNo")->AsFloat() != kOrderLines + 1) State.SkipWithError("the lines were not renumbered");
    State.ResumeTiming();
  }
}
BENCHMARK(BM_InsertKeyOnALongOrder)->Unit(benchmark::kMillisecond);

void BM_PickHundredStockItems(benchmark::State& State) {
  OrderWindow O;
  TfmPo& W = *O.Window;
  Invoices& I = TheInvoices();
  W.MultiSelect = true;
  // Declared after O, so it is destroyed before the window it was given.
  TDBLookupDialog Dialog(&I.Dm->taStock, &W);
  Dialog.SetMultiSelect(true);
  TVODTable& H = W.Header();
  TVODTable& L = W.Lines();
  for (auto _ : State) {
    State.PauseTiming();
    O.Undo();
    // A new order starts with no lines, which lets the check below expect exactly 100. Vendor,
    // currency and rate are filled in before the pick, as they would be on an order ready for
    // lines.
    H.Append();
    H.FieldByName("MCode")->SetAsString("V0001");
    H.FieldByName("CurCode")->SetAsString("HKD");
    H.FieldByName("CurRate")->SetAsFloat(1);
    ShowAndPaint(Dialog);
    // Select without a clearing flag adds to what is already selected, and Rows widens each cell
    // to its whole row, so the loop builds up a selection of 100 rows.
    for (int Row = 0; Row < kPicked; ++Row)
      Dialog.Grid->selectionModel()->select(Dialog.Grid->DataModel()->index(Row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Dialog.hide();
    // Tested before timing resumes, so that a selection lost on the way is reported as such and
    // not as missing lines later.
    if (Dialog.SelectedRows().size() != static_cast<size_t>(kPicked)) State.SkipWithError("the pick is short");
    State.ResumeTiming();
    // The only timed step: the handler that runs when the dialog closes turns the selected rows
    // into order lines.
    W.wwDBLCDlgStockCloseDialog(&Dialog);
    State.PauseTiming();
    if (L.RecordCount() != kPicked) State.SkipWithError("a picked item made no line");
    State.ResumeTiming();
  }
}
BENCHMARK(BM_PickHundredStockItems)->Unit(benchmark::kMillisecond);

// ----- SQLite, the same data work

void BM_SqliteOpenVendorInvoiceWindow(benchmark::State& State) {
  SqliteInvoices& I = TheSqliteInvoices();
  for (auto _ : State) {
    // The look-up lists opened on their first rows.
    for (const char* List : {"SELECT * FROM client ORDER BY MCode LIMIT 1", "SELECT * FROM stock ORDER BY StockCode LIMIT 1"}) {
      // Each list is read in key order and only its first row fetched, so the primary key index
      // can serve it without reading the whole table.
      sqlite3_stmt* First = I.Prepare(List);
      if (sqlite3_step(First) != SQLITE_ROW) State.SkipWithError("an empty list");
      sqlite3_finalize(First);
    }
    sqlite3_stmt* Last = I.Prepare(
        "SELECT vi.*, client.EName FROM vi LEFT JOIN client ON client.MCode = vi.MCODE ORDER BY BillNo DESC LIMIT 1");
    sqlite3_stmt* Lines = I.Prepare("SELECT * FROM viitem WHERE SqNo = ? ORDER BY SqNo, ITEMNO");
    if (sqlite3_step(Last) != SQLITE_ROW) State.SkipWithError("no invoice");
    // The key is copied out of Last's current row; Lines then fetches the ten lines of that
    // invoice.
    sqlite3_bind_text(Lines, 1, reinterpret_cast<const char*>(sqlite3_column_text(Last, 0)), -1, SQLITE_TRANSIENT);
    int Count = 0;
    while (sqlite3_step(Lines) == SQLITE_ROW) ++Count;
    if (Count != kLinesPerInvoice) State.SkipWithError("the last invoice lost its lines");
    sqlite3_finalize(Lines);
    sqlite3_finalize(Last);
  }
}
BENCHMARK(BM_SqliteOpenVendorInvoiceWindow)->Unit(benchmark::kMillisecond);

void BM_SqliteInsertKeyOnALongOrder(benchmark::State& State) {
  SqliteInvoices& I = TheSqliteInvoices();
  sqlite3_stmt* Step = I.Prepare("UPDATE poitem SET ItemNo = ItemNo + 1 WHERE SqNo = ? AND ItemNo = ?");
  // Bound once for all rounds, since sqlite3_reset keeps the bindings. SQLITE_STATIC fits because
  // the string literal lives as long as the program.
  sqlite3_bind_text(Step, 1, kOrderSqNo, -1, SQLITE_STATIC);
  for (auto _ : State) {
    I.Exec("BEGIN;");
    // From the last line back to the first, one row at a time.
    for (int No = kOrderLines; No >= 1; --No) {
      sqlite3_bind_int(Step, 2, No);
      // An UPDATE that matches no row also ends with SQLITE_DONE, so the change count is needed to
      // notice a missing line.
      if (sqlite3_step(Step) != SQLITE_DONE || sqlite3_changes(I.Db) != 1) State.SkipWithError("a line was missed");
      sqlite3_reset(Step);
    }
    State.PauseTiming();
    I.Exec("ROLLBACK;");
    State.ResumeTiming();
  }
  sqlite3_finalize(Step);
}
BENCHMARK(BM_SqliteInsertKeyOnALongOrder)->Unit(benchmark::kMillisecond);

void BM_SqlitePickHundredStockItems(benchmark::State& State) {
  SqliteInvoices& I = TheSqliteInvoices();
  sqlite3_stmt* Item = I.Prepare("SELECT StockCode, EName, ESMALLUNIT, SPURPRICE, Close FROM stock WHERE StockCode = ?");
  // The lines go under an order number of their own, so they cannot collide with the 300 lines
  // already stored. No header row is written for it.
  sqlite3_stmt* Line = I.Prepare(
      "INSERT INTO poitem (SqNo, ItemNo, BillNo, StockCode, Ename, Qty, Unit, UnitPrice, ForUnitPrice, NetItemAmt) "
      "VALUES ('90000000000000000002', ?, 'PO000002', ?, ?, 1, ?, ?, ?, ?)");
  // Built before timing. The strings are bound with SQLITE_STATIC, so the vector has to stay
  // unchanged while the statements use it.
  std::vector<std::string> Codes;
  for (int N = 0; N < kPicked; ++N) Codes.push_back("ITEM" + std::to_string(N));
  for (auto _ : State) {
    I.Exec("BEGIN;");
    int No = 0;
    for (const std::string& Code : Codes) {
      sqlite3_bind_text(Item, 1, Code.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(Item) != SQLITE_ROW) State.SkipWithError("no such item");
      // Closed items are passed over, and the line number is raised only for items that get a
      // line, so the numbers stay without gaps.
      if (sqlite3_column_int(Item, 4) == 0) {
        const double Price = sqlite3_column_double(Item, 3);
        sqlite3_bind_int(Line, 1, ++No);
        sqlite3_bind_text(Line, 2, reinterpret_cast<const char*>(sqlite3_column_text(Item, 0)), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(Line, 3, reinterpret_cast<const char*>(sqlite3_column_text(Item, 1)), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(Line, 4, reinterpret_cast<const char*>(sqlite3_column_text(Item, 2)), -1, SQLITE_TRANSIENT);
        // With a quantity of 1 and no currency conversion, the unit price, its foreign twin and
        // the net amount are the same figure: 17 for ITEM57.
        sqlite3_bind_double(Line, 5, Price);
        sqlite3_bind_double(Line, 6, Price);
        sqlite3_bind_double(Line, 7, Price);
        if (sqlite3_step(Line) != SQLITE_DONE) State.SkipWithError("a line was not stored");
        sqlite3_reset(Line);
      }
      // Comes after the line is stored, because resetting ends the current row from which the
      // name, unit and price were read. It also readies the statement for the next code.
      sqlite3_reset(Item);
    }
    State.PauseTiming();
    // Removes the 100 lines, so the next round can insert the same order and line numbers again.
    I.Exec("ROLLBACK;");
    State.ResumeTiming();
  }
  sqlite3_finalize(Line);
  sqlite3_finalize(Item);
}
BENCHMARK(BM_SqlitePickHundredStockItems)->Unit(benchmark::kMillisecond);

}  // namespace

// ----- Copying a purchase order of 500 lines into a new vendor invoice
// through the vendor invoice window's copy (every line through the line
// rules as typed, then the totals once), until the invoice holds the lines
// and its totals; the invoice is then dropped unsaved. Beside it, SQLite
// does the same data work: the header row, the lines still to receive
// copied with INSERT ... SELECT, and the totals with one UPDATE, rolled
// back afterwards.

#include <QPushButton>

#include "platform/rtl/datetime.h"
#include "platform/ui/scripted_responder.h"
#include "purchasing/purchase_window.h"

namespace {

// With 3 still to come at 2.5 on each line, the copy must total 500 * 3 * 2.5 = 3750. Each step is
// exact in binary, so the checks compare without a tolerance.
constexpr int kCopiedOrderLines = 500;
constexpr int kOrderItems = 50;
// Each order line: 4 ordered at 2.5, 1 received; 3 still to come.
constexpr double kCopiedTotal = kCopiedOrderLines * 3 * 2.5;

std::string CopiedOrderLineRow(int I) {
  return "('PO-SQ', " + std::to_string(I + 1) + ", 'PO-BIG', 'ITEM" + std::to_string(I % kOrderItems) +
         "', 'Item " + std::to_string(I % kOrderItems) + "', 4, 1, 'PC', 2.5, 2.5, 0, 0, 0, 10, FALSE)";
}
const char* kCopiedOrderLineColumns =
    "SqNo, ItemNo, BillNo, StockCode, Ename, Qty, ShipedQty, Unit, UnitPrice, ForUnitPrice, ItemDisc, ItemDiscAmt, "
    "ForItemDiscAmt, NetItemAmt, Taxable";

struct BigOrder {
  // Builds a separate company with one vendor, twelve open periods, fifty items and one unfinished
  // order, then the window the rounds share. The company's dates and the periods cover 2018, so
  // that the order of 1 March and the invoice of 15 March fall within them.
  BigOrder() {
    bench_company::EnsureApplication("trade_documents_bench");
    ProgramEdition = QStringLiteral("KRV");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    CompanyTaxType = QStringLiteral("T");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    Dm->ExecSQL(Dm->dbKRV,
                "UPDATE Company SET COCODE = 'SHOP1', VER = '40000', CURCODE = 'HKD', STARTDATE = DATE '2018-01-01', "
                "ENDDATE = DATE '2018-12-31'");
    Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Client (MCode, EName, MTYPE, CurCode, CURBAL, CREDITLTD) VALUES "
                           "('V1', 'Acme Supplies', 'V', 'HKD', 0, 0)");
    // One period per calendar month, with the last day worked out by DaysInMonth: month 2 becomes
    // 201802, from 2018-02-01 to 2018-02-28.
    for (int Month = 1; Month <= 12; ++Month) {
      const std::string M = Number(Month, 2);
      const std::string Last = std::to_string(DaysInMonth(2018, Month));
      Dm->ExecSQL(Dm->dbKRV, QString::fromStdString("INSERT INTO Period (Period, StartDate, EndDate, Close) VALUES "
                                                    "('2018" + M + "', DATE '2018-" + M + "-01', DATE '2018-" + M +
                                                    "-" + Last + "', FALSE)"));
    }
    // All fifty rows fit in one statement, so the list is joined here without ForEachBatch. The
    // codes must match those CopiedOrderLineRow produces.
    std::string Items;
    for (int I = 0; I < kOrderItems; ++I)
      Items += std::string(I == 0 ? "" : ", ") + "('ITEM" + std::to_string(I) + "', 'Item " + std::to_string(I) +
               "', 'P', 'PC', 0, 0, 0, 0, 0, FALSE, FALSE)";
    Dm->ExecSQL(Dm->dbKRV, QString::fromStdString("INSERT INTO Stock (StockCode, EName, STOCKTYPE, ESMALLUNIT, "
                                                  "OPENINGQTY, OnHandQty, POQTY, SOQTY, SAFETYQTY, SalesTax, Close) "
                                                  "VALUES " + Items));
    Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Po (SqNo, BillNo, BillDate, MCode, CurCode, CurRate, Completed) VALUES "
                           "('PO-SQ', 'PO-BIG', DATE '2018-03-01', 'V1', 'HKD', 1, FALSE)");
    ForEachBatch(kCopiedOrderLines, CopiedOrderLineRow, [&](const std::string& Values) {
      Dm->ExecSQL(Dm->dbKRV, QString::fromStdString(std::string("INSERT INTO PoItem (") + kCopiedOrderLineColumns +
                                                    ") VALUES " + Values));
    });
    Vnt = std::make_unique<TdmVNT>(*Dm);
    // The window binds to the company current when it is made.
    MakeCurrent(*Dm, *Vnt, Folder);
    Window = std::make_unique<TfmVi>();
  }
  // The window goes before the data module it works on. Dm and the folder follow afterwards, as
  // members declared earlier are destroyed later.
  ~BigOrder() {
    Window.reset();
    Vnt.reset();
  }

  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  std::unique_ptr<TdmVNT> Vnt;
  std::unique_ptr<TfmVi> Window;
};

// Makes this company current on each call, since TheInvoices may have pointed the globals
// elsewhere in between.
BigOrder& TheBigOrder() {
  static BigOrder Made;
  MakeCurrent(*Made.Dm, *Made.Vnt, Made.Folder);
  return Made;
}

void BM_CopyOrderIntoVendorInvoice(benchmark::State& State) {
  TScriptedResponder Responder;
  BigOrder& B = TheBigOrder();
  TfmVi& W = *B.Window;
  // Looked up once, before timing. The result is dereferenced in the loop, so the name must be one
  // the vendor invoice window has a copy command for.
  const TCopyCommand* Command = FindCopyCommand(tkVi, QStringLiteral("PurchaseOrder1"));
  TVODTable& Orders = B.Vnt->taPoSearch;
  for (auto _ : State) {
    try {
      W.BitBtnAddClick();
      W.Header().FieldByName("BillDate")->SetAsDateTime(EncodeDate(2018, 3, 15));
      // Opened only when it is not already active, so a round that finds the table open does not
      // pay for opening it.
      if (!Orders.Active()) Orders.Open();
      if (!Orders.Locate("BillNo", Variant(std::u16string(u"PO-BIG")), {})) State.SkipWithError("no order");
      // Orders has to stand on PO-BIG at this point, as the copy is given the table and not the
      // order's number.
      W.CopyChosen(*Command, Orders);
    } catch (const std::exception& E) {
      // The responder's keys are added to the exception's text, so the report of a failed round
      // shows them too. The break leaves the loop, as the window may be halfway through a copy.
      State.SkipWithError((std::string(E.what()) + " " + Responder.Keys().join(",").toStdString()).c_str());
      break;
    }
    // Both tests are needed: the count shows that no line was dropped, and 3750 that each took the
    // 3 still to come and not the 4 ordered.
    if (W.Lines().RecordCount() != kCopiedOrderLines ||
        W.Header().FieldByName("ForItemTotal")->AsFloat() != kCopiedTotal)
      State.SkipWithError("the invoice did not take the order");
    State.PauseTiming();
    W.Header().Cancel();
    State.ResumeTiming();
  }
  State.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(State.iterations() * kCopiedOrderLines), benchmark::Counter::kIsRate);
}
// The number of rounds is fixed at five, as on the SQLite side, in place of letting the library
// choose it.
BENCHMARK(BM_CopyOrderIntoVendorInvoice)->Iterations(5)->Unit(benchmark::kMillisecond);

struct SqliteBigOrder {
  // Only the order's lines are stored, since the copy reads nothing from an order header. The 500
  // rows make exactly one batch, and vi and viitem start empty.
  SqliteBigOrder() {
    const std::string Path = Folder.str() + "/copy.sqlite";
    sqlite3_open(Path.c_str(), &Db);
    Exec(
        "CREATE TABLE poitem (SqNo VARCHAR(20), ItemNo FLOAT, BillNo VARCHAR(20), StockCode VARCHAR(30), "
        "Ename VARCHAR(60), Qty FLOAT, ShipedQty FLOAT, Unit VARCHAR(8), UnitPrice FLOAT, ForUnitPrice FLOAT, "
        "ItemDisc FLOAT, ItemDiscAmt FLOAT, ForItemDiscAmt FLOAT, NetItemAmt FLOAT, Taxable BOOLEAN, "
        "PRIMARY KEY (SqNo, ItemNo));"
        "CREATE TABLE vi (SqNo VARCHAR(20) PRIMARY KEY, BillNo VARCHAR(20), MCODE VARCHAR(20), PONO VARCHAR(20), "
        "CURCODE VARCHAR(4), CURRATE FLOAT, ITEMTOTAL FLOAT, FORITEMTOTAL FLOAT);"
        "CREATE TABLE viitem (SqNo VARCHAR(20), ITEMNO FLOAT, BillNo VARCHAR(20), PONO VARCHAR(20), POITEMNO FLOAT, "
        "STOCKCODE VARCHAR(30), ENAME VARCHAR(60), QTY FLOAT, Unit VARCHAR(8), UNITPRICE FLOAT, FORUNITPRICE FLOAT, "
        "ITEMDISC FLOAT, ITEMDISCAMT FLOAT, FORITEMDISCAMT FLOAT, NETITEMAMT FLOAT, TAXABLE BOOLEAN, "
        "PRIMARY KEY (SqNo, ITEMNO));");
    ForEachBatch(kCopiedOrderLines, CopiedOrderLineRow, [&](const std::string& Values) {
      Exec(std::string("INSERT INTO poitem (") + kCopiedOrderLineColumns + ") VALUES " + Values);
    });
  }
  ~SqliteBigOrder() { sqlite3_close(Db); }
  void Exec(const std::string& Sql) {
    char* Error = nullptr;
    if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &Error) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + (Error ? Error : ""));
  }

  qvs_test::TempFolder Folder;
  sqlite3* Db = nullptr;
};

void BM_SqliteCopyOrderIntoVendorInvoice(benchmark::State& State) {
  static SqliteBigOrder B;
  for (auto _ : State) {
    // Each line takes 4 - 1 = 3 pieces for round(3 * 2.5, 2) = 7.5, and 500 of them sum to 3750.
    // ROW_NUMBER numbers the new lines from 1 without gaps even if received lines are left out,
    // while the order's own line number is kept in POITEMNO. The inserts name no columns, so their
    // values must follow the order in CREATE TABLE.
    B.Exec(
        "BEGIN;"
        "INSERT INTO vi VALUES ('VI-SQ', '', 'V1', 'PO-BIG', 'HKD', 1, 0, 0);"
        "INSERT INTO viitem SELECT 'VI-SQ', ROW_NUMBER() OVER (ORDER BY SqNo, ItemNo), '', BillNo, ItemNo, StockCode, "
        "Ename, Qty - ShipedQty, Unit, UnitPrice, ForUnitPrice, ItemDisc, ItemDiscAmt, ForItemDiscAmt, "
        "round((Qty - ShipedQty) * ForUnitPrice, 2), Taxable FROM poitem WHERE SqNo = 'PO-SQ' AND Qty - ShipedQty > 0 "
        "ORDER BY SqNo, ItemNo;"
        "UPDATE vi SET FORITEMTOTAL = (SELECT SUM(NETITEMAMT) FROM viitem WHERE SqNo = 'VI-SQ'), "
        "ITEMTOTAL = (SELECT SUM(NETITEMAMT) FROM viitem WHERE SqNo = 'VI-SQ') * CURRATE WHERE SqNo = 'VI-SQ';");
    // Timing stops with the transaction still open, so no commit is measured. The check reads over
    // the same connection and therefore sees the uncommitted rows.
    State.PauseTiming();
    // Starts at 0, so a missing invoice row fails the comparison below just as a wrong total does.
    double Total = 0;
    sqlite3_stmt* Check = nullptr;
    sqlite3_prepare_v2(B.Db, "SELECT FORITEMTOTAL FROM vi WHERE SqNo = 'VI-SQ'", -1, &Check, nullptr);
    if (sqlite3_step(Check) == SQLITE_ROW) Total = sqlite3_column_double(Check, 0);
    sqlite3_finalize(Check);
    if (Total != kCopiedTotal) State.SkipWithError("the invoice did not take the order");
    // Empties vi and viitem again; otherwise the next round would break the primary key with the
    // same VI-SQ.
    B.Exec("ROLLBACK;");
    State.ResumeTiming();
  }
}
BENCHMARK(BM_SqliteCopyOrderIntoVendorInvoice)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
