// The merge import: 50,000 stock items and 20,000 customers of another
// location's export merged into a company that has none of them, and the
// same folder merged again into the company that now holds them all (every
// row located and found not older). The SQLite yardstick does the same
// per row in one transaction per table: look the key up, insert a missing
// row, update an older one. Exporting the folder is not measured.
//
// Then the documents: 10,000 sales invoices of 5 lines and 20,000 till
// memos of 3 lines merged into a company that lacks them, each saved and
// posted through its data module in a transaction of its own. The SQLite
// yardstick writes per document, in a transaction of its own, what the
// merge stores for it: the number looked up and registered, the header,
// the lines and a stock movement per line, and an invoice's open bill.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <stdexcept>

#include "bench/bench_company.h"
#include "core/base/app_globals.h"
#include "exchange/export_data.h"
#include "exchange/merge/merge_import.h"
#include "platform/lang/message_service.h"
#include "platform/ui/db_date_edit.h"

namespace {

// Measures merging an exported folder into a company, once for master files and once for
// documents, each against hand-written SQLite. Both fixtures work alike: they fill a company,
// export it through the export window, empty the exported tables again and load matching source
// tables into SQLite. Merge then drives the import window without a user and throws unless its log
// ends in success, while LiteMerge does the row work directly. The fixtures are statics that live
// across benchmarks, so the order of registration matters: the repeated merges need the rows left
// by the ones before them, and the documents fixture redirects the global dm to its own company.
constexpr int kStock = 50000;
constexpr int kCustomers = 20000;

// Yes to the export's and the merge's question; anything else fails the run.
class AnswerYes : public TMessageService {
 public:
  TModalResult Show(const TMessageRequest& Request) override {
    // AppendAC, the question about the chart of accounts, is accepted as well as the two questions
    // of the windows.
    if (Request.Key == QLatin1String("ExportData") || Request.Key == QLatin1String("Import") ||
        Request.Key == QLatin1String("AppendAC"))
      return mrYes;
    throw std::runtime_error("unexpected message " + Request.Key.toStdString() + ": " + Request.Text.toStdString());
  }
};

struct Company {
  Company() {
    bench_company::EnsureApplication("merge_import_bench");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    UserId = QStringLiteral("ADMIN");
    ProgramEdition = QStringLiteral("KRV");
    // Every row carries the same ModifiedDate. That is what lets a second merge find each row
    // present and not older, and so leave it alone.
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO Stock (StockCode, EName, OPENINGQTY, SUNITPRICE, ModifiedBy, ModifiedDate) VALUES (:K, :N, 5, "
        u"12.5, 'CLERK', TIMESTAMP '2024-03-20 12:00:00')",
        kStock, [](TVODQuery& Q, int I) {
          Q.ParamByName("K")->SetAsString(QStringLiteral("S%1").arg(I, 6, 10, QLatin1Char('0')));
          Q.ParamByName("N")->SetAsString(QStringLiteral("貨品 %1").arg(I));
        });
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO Client (MCode, EName, MTYPE, OPENINGBAL, ModifiedBy, ModifiedDate) VALUES (:K, :N, 'C', 100, "
        u"'CLERK', TIMESTAMP '2024-03-20 12:00:00')",
        kCustomers, [](TVODQuery& Q, int I) {
          Q.ParamByName("K")->SetAsString(QStringLiteral("C%1").arg(I, 6, 10, QLatin1Char('0')));
          Q.ParamByName("N")->SetAsString(QStringLiteral("客戶 %1").arg(I));
        });
    Source = QString::fromStdString(Folder.str() + "/Export/Shop2");
    {
      // The scope must cover the click below, since click() runs the connected handler before it
      // returns and the export asks its question there.
      AnswerYes Yes;
      TMessageServiceScope Scope(Yes);
      TfmExport Export;
      // From 1900 to the present, a range that takes in the 2024 stamps of the rows above.
      Export.wwDBDTFromDate->SetDate(EncodeDateTime(1900, 1, 1, 0, 0, 0, 0));
      Export.wwDBDTToDate->SetDate(Now());
      Export.edDirectory->setText(Source);
      // The export made by Documents leaves this box untouched, as it needs the bills too.
      Export.cbMasterOnly->setChecked(true);
      Export.BitBtnStart->click();
    }
    // The company that was exported now serves as the target. This may only happen after the
    // export, whose files in Source are the input of every later merge.
    Empty();

    sqlite3_open((Folder.str() + "/merge.sqlite").c_str(), &Lite);
    // The src_ tables play the part of the exported folder, and the other two are the target. The
    // targets have one more column each, OnHandQty and CURBAL, which the merge fills from the
    // opening figure.
    bench_company::ExecLite(
        Lite,
        "CREATE TABLE src_stock (StockCode TEXT PRIMARY KEY, EName TEXT, OPENINGQTY REAL, SUNITPRICE REAL, "
        "ModifiedBy TEXT, ModifiedDate REAL);"
        "CREATE TABLE stock (StockCode TEXT PRIMARY KEY, EName TEXT, OPENINGQTY REAL, OnHandQty REAL, "
        "SUNITPRICE REAL, ModifiedBy TEXT, ModifiedDate REAL);"
        "CREATE TABLE src_client (MCode TEXT PRIMARY KEY, EName TEXT, OPENINGBAL REAL, ModifiedBy TEXT, "
        "ModifiedDate REAL);"
        "CREATE TABLE client (MCode TEXT PRIMARY KEY, EName TEXT, OPENINGBAL REAL, CURBAL REAL, ModifiedBy TEXT, "
        "ModifiedDate REAL);");
    // One transaction for all 70,000 rows; without it every insert would be a commit of its own.
    bench_company::ExecLite(Lite, "BEGIN");
    for (int I = 0; I < kStock; ++I)
      bench_company::ExecLite(Lite, "INSERT INTO src_stock VALUES ('S" + std::to_string(I) + "', 'Item " +
                                        std::to_string(I) + "', 5, 12.5, 'CLERK', 45371.5)");
    for (int I = 0; I < kCustomers; ++I)
      bench_company::ExecLite(Lite, "INSERT INTO src_client VALUES ('C" + std::to_string(I) + "', 'Party " +
                                        std::to_string(I) + "', 100, 'CLERK', 45371.5)");
    bench_company::ExecLite(Lite, "COMMIT");
  }
  ~Company() { sqlite3_close(Lite); }

  void Empty() {
    Dm->ExecSQL(Dm->dbKRV, QStringLiteral("DELETE FROM Stock"));
    Dm->ExecSQL(Dm->dbKRV, QStringLiteral("DELETE FROM Client"));
  }

  // One merge through the window, as a user starts it.
  void Merge() {
    AnswerYes Yes;
    TMessageServiceScope Scope(Yes);
    TfmImport Window;
    // Stands in for the file dialog: it selects a file in the exported folder and reports
    // acceptance, as if a user had chosen it. It must be set before the start button's handler
    // runs.
    Window.RunOpenDialog = [this](QFileDialog& D) {
      D.selectFile(Source + QStringLiteral("/stock.VODTbl"));
      return int(QDialog::Accepted);
    };
    Window.BitBtnStartClick();
    const QListWidget* Log = Window.ListBox1;
    // The outcome is read from the last line of the log, so a merge that stopped early is not
    // timed as a fast one. The count is tested first because an empty log has no last item.
    if (Log->count() == 0 || Log->item(Log->count() - 1)->text() != QLatin1String("Data Import was completed!"))
      throw std::runtime_error("the merge did not finish");
  }

  // The same rows by SQLite: locate, then insert a missing row or update
  // an older one.
  void LiteMerge() {
    // The SQL for one table. Parameter ?n is column n of Read in all the other statements, so Read
    // must give the key first and ModifiedDate last.
    struct TStep {
      const char* Read;
      const char* Find;
      const char* Insert;
      const char* Update;
    };
    // Insert uses ?3 twice: an opening quantity of 5 is stored as OPENINGQTY and as OnHandQty.
    // Update leaves ?3 out, so a merge does not disturb the quantities or balances of a row
    // already there.
    const TStep Steps[] = {
        {"SELECT StockCode, EName, OPENINGQTY, SUNITPRICE, ModifiedBy, ModifiedDate FROM src_stock",
         "SELECT ModifiedDate FROM stock WHERE StockCode = ?1",
         "INSERT INTO stock VALUES (?1, ?2, ?3, ?3, ?4, ?5, ?6)",
         "UPDATE stock SET EName = ?2, SUNITPRICE = ?4, ModifiedBy = ?5, ModifiedDate = ?6 WHERE StockCode = ?1"},
        {"SELECT MCode, EName, OPENINGBAL, ModifiedBy, ModifiedDate FROM src_client",
         "SELECT ModifiedDate FROM client WHERE MCode = ?1", "INSERT INTO client VALUES (?1, ?2, ?3, ?3, ?4, ?5)",
         "UPDATE client SET EName = ?2, ModifiedBy = ?4, ModifiedDate = ?5 WHERE MCode = ?1"}};
    for (const TStep& Step : Steps) {
      bench_company::ExecLite(Lite, "BEGIN");
      sqlite3_stmt *Read = nullptr, *Find = nullptr, *Insert = nullptr, *Update = nullptr;
      sqlite3_prepare_v2(Lite, Step.Read, -1, &Read, nullptr);
      sqlite3_prepare_v2(Lite, Step.Find, -1, &Find, nullptr);
      sqlite3_prepare_v2(Lite, Step.Insert, -1, &Insert, nullptr);
      sqlite3_prepare_v2(Lite, Step.Update, -1, &Update, nullptr);
      // 6 for stock and 5 for clients; the last one is the date compared below.
      const int Columns = sqlite3_column_count(Read);
      while (sqlite3_step(Read) == SQLITE_ROW) {
        sqlite3_bind_value(Find, 1, sqlite3_column_value(Read, 0));
        sqlite3_stmt* Write = nullptr;
        // A missing row is inserted, an older one updated, and any other left alone. On a second
        // merge the test is 45371.5 < 45371.5, which is false, so nothing is written.
        if (sqlite3_step(Find) != SQLITE_ROW)
          Write = Insert;
        else if (sqlite3_column_double(Find, 0) < sqlite3_column_double(Read, Columns - 1))
          Write = Update;
        // Only after the date has been read, and before the next binding, which SQLite rejects on
        // a statement that has not been reset.
        sqlite3_reset(Find);
        if (Write == nullptr) continue;
        // The reader is still on its row, so the values pass over with their types and no text
        // conversion. Binding ?3 to Update is valid although its SQL does not use it, because its
        // highest parameter number is larger.
        for (int C = 0; C < Columns; ++C) sqlite3_bind_value(Write, C + 1, sqlite3_column_value(Read, C));
        if (sqlite3_step(Write) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Lite));
        sqlite3_reset(Write);
      }
      for (sqlite3_stmt* S : {Read, Find, Insert, Update}) sqlite3_finalize(S);
      bench_company::ExecLite(Lite, "COMMIT");
    }
  }

  qvs_test::TempFolder Folder;
  TProInifile Profile;
  // Destroyed before the profile and the folder, which are declared above it.
  std::unique_ptr<Tdm> Dm;
  QString Source;
  sqlite3* Lite = nullptr;
};

Company& Shared() {
  // Made by whichever master-file benchmark runs first, before its timed loop, and then shared by
  // all four.
  static Company C;
  return C;
}

void Rate(benchmark::State& State) {
  // Each iteration handles 50,000 + 20,000 = 70,000 rows, so a merge of 7 seconds shows as 10,000
  // rows per second. Rows found and skipped count the same as rows written.
  State.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(State.iterations()) *
                                                              (kStock + kCustomers),
                                                          benchmark::Counter::kIsRate);
}

void BM_MergeIntoEmpty(benchmark::State& State) {
  Company& C = Shared();
  for (auto _ : State) {
    // Emptying the tables is preparation, so the clock stands still for it.
    State.PauseTiming();
    C.Empty();
    State.ResumeTiming();
    C.Merge();
  }
  Rate(State);
}

void BM_SqliteMergeIntoEmpty(benchmark::State& State) {
  Company& C = Shared();
  for (auto _ : State) {
    State.PauseTiming();
    bench_company::ExecLite(C.Lite, "DELETE FROM stock; DELETE FROM client;");
    State.ResumeTiming();
    C.LiteMerge();
  }
  Rate(State);
}

// Runs after the merge into the empty company: every row is there.
void BM_MergeAgain(benchmark::State& State) {
  Company& C = Shared();
  for (auto _ : State) C.Merge();
  Rate(State);
}

void BM_SqliteMergeAgain(benchmark::State& State) {
  // Expects the tables as BM_SqliteMergeIntoEmpty left them. Each look-up then finds its row and
  // ends without a write; on empty tables this would measure inserts instead.
  Company& C = Shared();
  for (auto _ : State) C.LiteMerge();
  Rate(State);
}

// Together 50,000 invoice lines and 60,000 memo lines. The totals in the headers below are written
// out by hand for these line counts, so they must change together.
constexpr int kInvoices = 10000;
constexpr int kInvoiceLines = 5;
constexpr int kMemos = 20000;
constexpr int kMemoLines = 3;

struct Documents {
  Documents() {
    bench_company::EnsureApplication("merge_import_bench");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    // The program's data module is the first one made (the master files'
    // company when those benchmarks ran first); the merge window works on
    // this company from now on.
    dm = Dm.get();
    UserId = QStringLiteral("ADMIN");
    // The till's edition runs the memo steps; without the back office's
    // program file the memos go to no ledger.
    ProgramEdition = QStringLiteral("QVS");
    bench_company::OpenBooks(*Dm);
    // The one parameter :K fills both the code and the name.
    bench_company::RunPrepared(Dm->dbKRV, u"INSERT INTO Stock (StockCode, EName, STOCKTYPE) VALUES (:K, :K, 'P')",
                               50, [](TVODQuery& Q, int I) { Q.ParamByName("K")->SetAsString(Code(I)); });
    const char16_t* Stamp = u"TIMESTAMP '2024-03-20 12:00:00'";
    // The total of 50 is five lines of 1 x 10, matching the rows inserted into siitem next.
    bench_company::RunPrepared(
        Dm->dbKRV,
        (u"INSERT INTO si (SqNo, BillNo, BillDate, MCode, CurCode, CurRate, ItemTotal, ForItemTotal, Status, "
         u"ModifiedBy, ModifiedDate) VALUES (:S, :B, DATE '2024-03-20', 'C1', 'HKD', 1, 50, 50, 'P', 'CLERK', " +
         std::u16string(Stamp) + u")")
            .c_str(),
        kInvoices, [](TVODQuery& Q, int I) {
          Q.ParamByName("S")->SetAsString(QStringLiteral("I%1").arg(I, 8, 10, QLatin1Char('0')));
          Q.ParamByName("B")->SetAsString(QStringLiteral("SI%1").arg(I, 8, 10, QLatin1Char('0')));
        });
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO siitem (SqNo, ItemNo, BillNo, StockCode, Qty, UnitPrice, ForUnitPrice, NetItemAmt) VALUES "
        u"(:S, :N, :B, :K, 1, 10, 10, 10)",
        kInvoices * kInvoiceLines, [](TVODQuery& Q, int I) {
          const int Doc = I / kInvoiceLines;
          Q.ParamByName("S")->SetAsString(QStringLiteral("I%1").arg(Doc, 8, 10, QLatin1Char('0')));
          Q.ParamByName("N")->SetAsInteger(I % kInvoiceLines + 1);
          Q.ParamByName("B")->SetAsString(QStringLiteral("SI%1").arg(Doc, 8, 10, QLatin1Char('0')));
          // The remainder keeps the code within the fifty stock items, however many lines there
          // are.
          Q.ParamByName("K")->SetAsString(Code(I % 50));
        });
    // The total of 30 is three lines of 1 x 10. Void and Hold are both false in every memo.
    bench_company::RunPrepared(
        Dm->dbKRV,
        (u"INSERT INTO cm (SqNo, BillNo, BillDate, Status, Void, Hold, CurCode, CurRate, ItemTotal, ForItemTotal, "
         u"ModifiedBy, ModifiedDate) VALUES (:S, :B, DATE '2024-03-21', 'P', FALSE, FALSE, 'HKD', 1, 30, 30, 'CLERK', " +
         std::u16string(Stamp) + u")")
            .c_str(),
        kMemos, [](TVODQuery& Q, int I) {
          Q.ParamByName("S")->SetAsString(QStringLiteral("M%1").arg(I, 8, 10, QLatin1Char('0')));
          Q.ParamByName("B")->SetAsString(QStringLiteral("CM%1").arg(I, 8, 10, QLatin1Char('0')));
        });
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO cmitem (SqNo, ItemNo, BillNo, StockCode, Qty, UnitPrice, ForUnitPrice, NetItemAmt, Void) "
        u"VALUES (:S, :N, :B, :K, 1, 10, 10, 10, FALSE)",
        kMemos * kMemoLines, [](TVODQuery& Q, int I) {
          const int Doc = I / kMemoLines;
          Q.ParamByName("S")->SetAsString(QStringLiteral("M%1").arg(Doc, 8, 10, QLatin1Char('0')));
          Q.ParamByName("N")->SetAsInteger(I % kMemoLines + 1);
          Q.ParamByName("B")->SetAsString(QStringLiteral("CM%1").arg(Doc, 8, 10, QLatin1Char('0')));
          Q.ParamByName("K")->SetAsString(Code(I % 50));
        });
    Source = QString::fromStdString(Folder.str() + "/Export/Shop2");
    {
      AnswerYes Yes;
      TMessageServiceScope Scope(Yes);
      TfmExport Export;
      Export.wwDBDTFromDate->SetDate(EncodeDateTime(1900, 1, 1, 0, 0, 0, 0));
      Export.wwDBDTToDate->SetDate(Now());
      Export.edDirectory->setText(Source);
      Export.BitBtnStart->click();
    }
    Empty();

    sqlite3_open((Folder.str() + "/documents.sqlite").c_str(), &Lite);
    // Invoices and memos share one header and one line table, told apart by Kind. UNIQUE on BillNo
    // gives head an index, which the look-up by number in LiteMerge uses.
    bench_company::ExecLite(
        Lite,
        "CREATE TABLE src_head (SqNo TEXT PRIMARY KEY, BillNo TEXT, Kind TEXT, BillDate REAL, Total REAL, "
        "ModifiedDate REAL);"
        "CREATE TABLE src_line (SqNo TEXT, ItemNo INTEGER, BillNo TEXT, StockCode TEXT, Qty REAL, Price REAL, "
        "PRIMARY KEY (SqNo, ItemNo));"
        "CREATE TABLE head (SqNo TEXT PRIMARY KEY, BillNo TEXT UNIQUE, Kind TEXT, BillDate REAL, Total REAL, "
        "ModifiedDate REAL);"
        "CREATE TABLE line (SqNo TEXT, ItemNo INTEGER, BillNo TEXT, StockCode TEXT, Qty REAL, Price REAL, "
        "PRIMARY KEY (SqNo, ItemNo));"
        "CREATE TABLE stockjnl (SqNo TEXT, ItemNo INTEGER, StockCode TEXT, Qty REAL, PRIMARY KEY (SqNo, ItemNo));"
        "CREATE TABLE invunpay (BillNo TEXT PRIMARY KEY, SqNo TEXT, ItemTotal REAL, Paid REAL);"
        "CREATE TABLE uno (UNo TEXT PRIMARY KEY, SqNo TEXT, Type TEXT);");
    bench_company::ExecLite(Lite, "BEGIN");
    // Document 0 is I0 with number SI0 as an invoice, and M0 with number CM0 as a memo. The
    // prefixes keep the two kinds from colliding on the primary key they share.
    auto Fill = [this](const char* Kind, const char* Prefix, int Count, int Lines) {
      for (int D = 0; D < Count; ++D) {
        const std::string SqNo = std::string(Prefix) + std::to_string(D);
        const std::string No = std::string(Kind) + std::to_string(D);
        bench_company::ExecLite(Lite, "INSERT INTO src_head VALUES ('" + SqNo + "', '" + No + "', '" + Kind +
                                          "', 45371, 50, 45371.5)");
        for (int L = 1; L <= Lines; ++L)
          bench_company::ExecLite(Lite, "INSERT INTO src_line VALUES ('" + SqNo + "', " + std::to_string(L) + ", '" +
                                            No + "', 'S" + std::to_string(L) + "', 1, 10)");
      }
    };
    Fill("SI", "I", kInvoices, kInvoiceLines);
    Fill("CM", "M", kMemos, kMemoLines);
    bench_company::ExecLite(Lite, "COMMIT");
  }
  ~Documents() { sqlite3_close(Lite); }

  // Pads to three digits, so 7 gives "S007". Stock items and document lines both take their codes
  // from here and therefore match.
  static QString Code(int I) { return QStringLiteral("S%1").arg(I, 3, 10, QLatin1Char('0')); }
  void Run(const char16_t* Sql) { Dm->ExecSQL(Dm->dbKRV, QString::fromStdU16String(Sql)); }

  // The company without the documents and what they posted.
  void Empty() {
    // Clears the documents and the rows their posting made. Stock stays, because the lines to be
    // merged again refer to its items.
    for (const char16_t* T : {u"si", u"siitem", u"cm", u"cmitem", u"cmpaid", u"StockJnl", u"Jnl", u"InvUnpay", u"UNo"})
      Run((u"DELETE FROM " + std::u16string(T)).c_str());
  }

  void Merge() {
    AnswerYes Yes;
    TMessageServiceScope Scope(Yes);
    TfmImport Window;
    Window.RunOpenDialog = [this](QFileDialog& D) {
      D.selectFile(Source + QStringLiteral("/company.VODTbl"));
      return int(QDialog::Accepted);
    };
    Window.BitBtnStartClick();
    const QListWidget* Log = Window.ListBox1;
    if (Log->count() == 0 || Log->item(Log->count() - 1)->text() != QLatin1String("Data Import was completed!"))
      throw std::runtime_error("the merge did not finish");
    // Beyond the log's last line, the stored headers must number 20,000 memos and 10,000 invoices.
    // Both queries run inside Merge and so count in the measured time.
    if (Dm->ExecSQL(Dm->dbKRV, QStringLiteral("SELECT SqNo FROM cm")) != kMemos ||
        Dm->ExecSQL(Dm->dbKRV, QStringLiteral("SELECT SqNo FROM si")) != kInvoices)
      throw std::runtime_error("the merge left documents out");
  }

  void LiteMerge() {
    sqlite3_stmt *Read = nullptr, *Lines = nullptr, *Find = nullptr, *Taken = nullptr, *Register = nullptr,
                 *Head = nullptr, *Line = nullptr, *Move = nullptr, *Bill = nullptr;
    // The column order is relied on below: Head binds all six by position, and the other
    // statements pick them by index.
    sqlite3_prepare_v2(Lite, "SELECT SqNo, BillNo, Kind, BillDate, Total, ModifiedDate FROM src_head", -1, &Read,
                       nullptr);
    sqlite3_prepare_v2(Lite, "SELECT ItemNo, BillNo, StockCode, Qty, Price FROM src_line WHERE SqNo = ?1", -1, &Lines,
                       nullptr);
    sqlite3_prepare_v2(Lite, "SELECT ModifiedDate FROM head WHERE BillNo = ?1", -1, &Find, nullptr);
    sqlite3_prepare_v2(Lite, "SELECT 1 FROM uno WHERE UNo = ?1", -1, &Taken, nullptr);
    sqlite3_prepare_v2(Lite, "INSERT INTO uno VALUES (?1, ?2, ?3)", -1, &Register, nullptr);
    sqlite3_prepare_v2(Lite, "INSERT INTO head VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &Head, nullptr);
    sqlite3_prepare_v2(Lite, "INSERT INTO line VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &Line, nullptr);
    sqlite3_prepare_v2(Lite, "INSERT INTO stockjnl VALUES (?1, ?2, ?3, ?4)", -1, &Move, nullptr);
    sqlite3_prepare_v2(Lite, "INSERT INTO invunpay VALUES (?1, ?2, ?3, 0)", -1, &Bill, nullptr);
    // Runs a statement that returns no rows and resets it, ready for the next document or line.
    auto Step = [this](sqlite3_stmt* S) {
      if (sqlite3_step(S) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Lite));
      sqlite3_reset(S);
    };
    while (sqlite3_step(Read) == SQLITE_ROW) {
      // Belongs to the reader's current row, so it may be used only until Read is stepped again.
      sqlite3_value* No = sqlite3_column_value(Read, 1);
      // One transaction per document, unlike the master files with one per table. SQLite allows
      // the commit while Read is still partway through its rows.
      bench_company::ExecLite(Lite, "BEGIN");
      sqlite3_bind_value(Find, 1, No);
      const bool Found = sqlite3_step(Find) == SQLITE_ROW;
      sqlite3_reset(Find);
      sqlite3_bind_value(Taken, 1, No);
      const bool Held = sqlite3_step(Taken) == SQLITE_ROW;
      sqlite3_reset(Taken);
      // A document is written only if its number is neither in head nor in uno. There is no update
      // here: one that exists already is passed over.
      if (!Found && !Held) {
        // The table uno wants number, SqNo and kind, while the reader has SqNo first. The index
        // therefore runs 1, 0, 2, and document I0 is registered as SI0, I0, SI.
        for (int C = 0; C < 3; ++C) sqlite3_bind_value(Register, C + 1, sqlite3_column_value(Read, C == 0 ? 1 : C == 1 ? 0 : 2));
        Step(Register);
        for (int C = 0; C < 6; ++C) sqlite3_bind_value(Head, C + 1, sqlite3_column_value(Read, C));
        Step(Head);
        // Restricts the line query to this document's SqNo.
        sqlite3_bind_value(Lines, 1, sqlite3_column_value(Read, 0));
        while (sqlite3_step(Lines) == SQLITE_ROW) {
          sqlite3_bind_value(Line, 1, sqlite3_column_value(Read, 0));
          // SqNo takes ?1, so the five line columns move up by two: column 0, ItemNo, goes to ?2
          // and column 4, Price, to ?6.
          for (int C = 0; C < 5; ++C) sqlite3_bind_value(Line, C + 2, sqlite3_column_value(Lines, C));
          Step(Line);
          // The movement takes SqNo, ItemNo, StockCode and Qty, leaving out the bill number and
          // the price.
          sqlite3_bind_value(Move, 1, sqlite3_column_value(Read, 0));
          sqlite3_bind_value(Move, 2, sqlite3_column_value(Lines, 0));
          sqlite3_bind_value(Move, 3, sqlite3_column_value(Lines, 2));
          sqlite3_bind_value(Move, 4, sqlite3_column_value(Lines, 3));
          Step(Move);
        }
        // Needed even though all lines have been read: without it, binding the next document's
        // SqNo would be refused.
        sqlite3_reset(Lines);
        // Only invoices leave an open bill, with Paid fixed at 0 in the SQL. Memos end with their
        // stock movements.
        if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(Read, 2))) == "SI") {
          sqlite3_bind_value(Bill, 1, No);
          sqlite3_bind_value(Bill, 2, sqlite3_column_value(Read, 0));
          sqlite3_bind_value(Bill, 3, sqlite3_column_value(Read, 4));
          Step(Bill);
        }
      }
      // Outside the test above, so the transaction is closed for a skipped document too.
      bench_company::ExecLite(Lite, "COMMIT");
    }
    for (sqlite3_stmt* S : {Read, Lines, Find, Taken, Register, Head, Line, Move, Bill}) sqlite3_finalize(S);
  }

  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  QString Source;
  sqlite3* Lite = nullptr;
};

Documents& SharedDocuments() {
  static Documents D;
  return D;
}

void DocumentRate(benchmark::State& State) {
  // 30,000 documents per iteration, so 15 seconds show as 2,000 per second. Lines are not counted.
  State.counters["documents_per_second"] = benchmark::Counter(
      static_cast<double>(State.iterations()) * (kInvoices + kMemos), benchmark::Counter::kIsRate);
}

void BM_MergeDocuments(benchmark::State& State) {
  Documents& D = SharedDocuments();
  for (auto _ : State) {
    State.PauseTiming();
    D.Empty();
    State.ResumeTiming();
    D.Merge();
  }
  DocumentRate(State);
}

void BM_SqliteMergeDocuments(benchmark::State& State) {
  Documents& D = SharedDocuments();
  for (auto _ : State) {
    State.PauseTiming();
    // Clearing uno matters as much as clearing head: with the numbers still registered, LiteMerge
    // would skip every document and measure only look-ups.
    bench_company::ExecLite(D.Lite,
                            "DELETE FROM head; DELETE FROM line; DELETE FROM stockjnl; DELETE FROM invunpay; "
                            "DELETE FROM uno;");
    State.ResumeTiming();
    D.LiteMerge();
  }
  DocumentRate(State);
}

// Benchmarks run in the order they are registered here. Each repeated merge must follow its first
// merge, and the document benchmarks come last because their fixture changes dm. One iteration
// each keeps the first merges to a single pass over empty tables.
BENCHMARK(BM_MergeIntoEmpty)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteMergeIntoEmpty)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MergeAgain)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteMergeAgain)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MergeDocuments)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteMergeDocuments)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
