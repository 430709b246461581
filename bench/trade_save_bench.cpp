// Saving a vendor invoice of 50 lines in US dollars, dated in the first
// period of the year, through the trade-document data module: the header
// row, the lines, the journal rows with the account balances they move,
// the stock movements with the items' quantities and average costs, the
// open bill, the vendor's balance and the last prices, in one durable
// transaction. Then the same invoice saved again after one line changed,
// and deleted. Beside each, SQLite writes the same rows (as many journal
// rows as ours wrote; the balance rows of as many accounts as ours moved,
// the journal's accounts and their up-level accounts, through the rest of
// the year, with each account's current balance) in one durable
// transaction.
//
// Both sides must end with the same stock and the same row counts; a
// difference fails the program.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_company.h"
#include "core/app_globals.h"
#include "core/create_scripts.h"
#include "core/data_module.h"
#include "core/ledger_test_support.h"
#include "core/pro_inifile.h"
#include "core/pstatus.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "tests/support/test_folder.h"
#include "trade/trade_data_module.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kItems = 1000;
constexpr int kLines = 50;

double CpuNow() {
  timespec T{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

// The processor time of each timed piece of work, beside its wall time:
// on a loaded machine the waits for the disk swamp the wall time of both
// engines, and the processor time shows what the work itself costs.
std::vector<double>* CpuTimes = nullptr;

// Kept out of line so that a profile can collect the timed work alone.
[[gnu::noinline]] double Time(const std::function<void()>& Work) {
  const double Cpu = CpuNow();
  const auto Start = Clock::now();
  Work();
  if (CpuTimes != nullptr) CpuTimes->push_back(CpuNow() - Cpu);
  return std::chrono::duration<double>(Clock::now() - Start).count();
}

struct Spread {
  double P50 = 0, P99 = 0;
};
Spread SpreadOf(std::vector<double> Times) {
  Spread S;
  if (Times.empty()) return S;
  std::sort(Times.begin(), Times.end());
  S.P50 = Times[Times.size() / 2];
  S.P99 = Times[std::min(Times.size() - 1, Times.size() * 99 / 100)];
  return S;
}

void Row(const char* Measure, double Ours, double Theirs) {
  std::printf("%-40s %12.3f ms %12.3f ms %8.2f\n", Measure, Ours * 1e3, Theirs * 1e3, Theirs > 0 ? Ours / Theirs : 0);
  std::fflush(stdout);
}

// A message during the run is a failure, never a window waiting; the
// chart check's question is the one answered.
class TAnswers : public TMessageService {
 public:
  TModalResult Show(const TMessageRequest& Request) override {
    if (Request.Key == QLatin1String("AppendAC")) return mrYes;
    throw std::runtime_error("unexpected message " + Request.Key.toStdString() + ": " + Request.Text.toStdString());
  }
};

QString ItemCode(int I) { return QStringLiteral("I%1").arg(I, 5, 10, QLatin1Char('0')); }
// Line L of invoice N: its item, quantity and dollar price.
int ItemOf(int N, int L) { return (N * 7 + L * 13) % kItems; }
double QtyOf(int N, int L) { return 1 + (N + L) % 4; }
double PriceOf(int L) { return 2 + L % 9 + 0.25 * (L % 3); }

double Scalar(Tdm& Dm, const QString& Sql) {
  TVODQuery Q;
  Q.SetSessionName(Dm.dbKRV.SessionName());
  Q.SetDatabaseName(Dm.dbKRV.DatabaseName());
  Q.SetSQLText(Sql);
  Q.Open();
  const double V = Q.Fields()[0]->IsNull() ? 0.0 : Q.Fields()[0]->AsFloat();
  Q.Close();
  return V;
}

// ----- ours, through the trade documents' data module

struct Company {
  Company() {
    bench_company::EnsureApplication("trade_save_bench");
    ProgramEdition = QStringLiteral("KRV");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    InsertingItemLine = ImportingData = CopyingDocument = false;
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    Dm->ExecSQL(Dm->dbKRV,
                "UPDATE Company SET COCODE = 'SHOP1', VER = '40000', CURCODE = 'HKD', STARTDATE = DATE '2018-01-01', "
                "ENDDATE = DATE '2018-12-31'");
    ledger_test::AddPeriodsOf2018(*Dm);
    Dm->CheckAcChart();
    Dm->ExecSQL(Dm->dbKRV, "INSERT INTO Currency (CURCODE, CURRATE) VALUES ('USD', 7.8)");
    Dm->ExecSQL(Dm->dbKRV,
                "INSERT INTO Client (MCode, EName, MTYPE, CurCode, CURBAL, CREDITLTD) VALUES "
                "('V1', 'Acme Supplies', 'V', 'USD', 0, 0)");
    bench_company::RunPrepared(
        Dm->dbKRV,
        u"INSERT INTO Stock (StockCode, STOCKTYPE, EName, ESMALLUNIT, SPURPRICE, AVAGEPURPRICE, OPENINGQTY, "
        u"OnHandQty, POQTY, SOQTY, SalesTax, Close) VALUES (:C, 'P', :N, 'PCS', :P, :P, 100, 100, 0, 0, TRUE, FALSE)",
        kItems, [](TVODQuery& Q, int I) {
          Q.ParamByName("C")->SetAsString(ItemCode(I));
          Q.ParamByName("N")->SetAsString(QStringLiteral("Item %1").arg(I));
          Q.ParamByName("P")->SetAsFloat(10 + I % 17);
        });
    Vnt = std::make_unique<TdmVNT>(*Dm);
    Dm->OpenBillNoTable();
    Vnt->OpenItemTable();
    // What the vendor invoice's entry window holds open while it is up: the
    // journals linked to the header, through which the saves post and the
    // deletion walks, and the tables its look-ups and postings read.
    for (TVODTable* Detail : {&Dm->taStockJnl, &Dm->taJnl}) {
      if (Detail->Active()) Detail->Close();
      Detail->SetMasterSource(&Vnt->dsVi);
      Detail->SetMasterFields(QStringLiteral("SqNo"));
      Detail->Open();
    }
    for (TDataSet* D : std::initializer_list<TDataSet*>{
             &Dm->taStock, &Dm->taStockSearch, &Dm->taUnit, &Dm->taCompany, &Dm->taSystemNo, &Dm->taCurrency,
             &Dm->taStaff, &Dm->taRemark, &Dm->taJob, &Dm->taMethods, &Dm->taShipVia, &Dm->taTax, &Dm->taAcChart,
             &Dm->taAcBal, &Dm->taUNo, &Dm->taPeriod, &Dm->taClientSearch, &Dm->taUnpayInv, &Dm->taPoItem})
      if (!D->Active()) D->Open();
    Vnt->taVi.Open();
    Vnt->taViItem.Open();
  }
  ~Company() {
    Vnt.reset();
    Dm.reset();
  }

  // A new invoice typed as the entry window types it, not yet saved.
  void Type(int N) {
    TVODTable& H = Vnt->taVi;
    H.Append();
    H.FieldByName("BillNo")->SetAsString(QStringLiteral("VI%1").arg(N, 6, 10, QLatin1Char('0')));
    H.FieldByName("MCode")->SetAsString(QStringLiteral("V1"));
    H.FieldByName("BillDate")->SetAsDateTime(EncodeDate(2018, 1, 15));
    H.FieldByName("CurCode")->SetAsString(QStringLiteral("USD"));
    H.FieldByName("CurRate")->SetAsFloat(7.8);
    TVODTable& L = Vnt->taViItem;
    for (int I = 0; I < kLines; ++I) {
      L.Append();
      L.FieldByName("StockCode")->SetAsString(ItemCode(ItemOf(N, I)));
      L.FieldByName("Qty")->SetAsFloat(QtyOf(N, I));
      L.FieldByName("ForUnitPrice")->SetAsFloat(PriceOf(I));
      L.Post();
    }
  }
  void Save() { Vnt->taVi.Post(); }
  // The saved invoice's first line takes one more and it is saved again.
  void ChangeOneLine() {
    Vnt->taVi.Edit();
    TVODTable& L = Vnt->taViItem;
    L.First();
    L.Edit();
    L.FieldByName("Qty")->SetAsFloat(L.FieldByName("Qty")->AsFloat() + 1);
    L.Post();
  }
  void Delete() { Vnt->taVi.Delete(); }

  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  std::unique_ptr<TdmVNT> Vnt;
};

// ----- SQLite, the same rows in one durable transaction per save

// What a save's journal wrote on our side: its rows, and the accounts whose
// balances they moved (each row's account and its up-level accounts).
struct TJournalShape {
  int Rows = 0;
  int Accounts = 0;
};

class Lite {
 public:
  explicit Lite(const std::string& Path) {
    std::remove(Path.c_str());
    if (sqlite3_open(Path.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite open");
    Exec("PRAGMA synchronous = FULL");
    Exec(
        "CREATE TABLE stock (StockCode TEXT PRIMARY KEY, OnHandQty REAL, AvgCost REAL, LastCost REAL);"
        "CREATE TABLE client (MCode TEXT PRIMARY KEY, CurBal REAL);"
        "CREATE TABLE acbal (AcCode TEXT, Period TEXT, Dr REAL, Cr REAL, Bal REAL, PRIMARY KEY (AcCode, Period));"
        "CREATE TABLE acchart (AcCode TEXT PRIMARY KEY, CurBal REAL);"
        "CREATE TABLE vi (SqNo TEXT PRIMARY KEY, BillNo TEXT UNIQUE, MCode TEXT, BillDate TEXT, CurCode TEXT, "
        "CurRate REAL, ItemTotal REAL, ForItemTotal REAL, ProductAmt REAL, TaxAmt1 REAL, Balance REAL, Revision "
        "REAL, ModifiedBy TEXT, ModifiedDate TEXT);"
        "CREATE TABLE viitem (SqNo TEXT, ItemNo REAL, BillNo TEXT, StockCode TEXT, EName TEXT, Unit TEXT, Qty REAL, "
        "UnitPrice REAL, ForUnitPrice REAL, NetItemAmt REAL, Taxable INTEGER, PRIMARY KEY (SqNo, ItemNo));"
        "CREATE TABLE jnl (SqNo TEXT, ItemNo REAL, JnlNo TEXT, JnlDate TEXT, AcCode TEXT, MCode TEXT, ACPeriod TEXT, "
        "Dr REAL, Cr REAL, VType TEXT, PRIMARY KEY (SqNo, ItemNo));"
        "CREATE TABLE stockjnl (SqNo TEXT, ItemNo REAL, SItemNo REAL, BillNo TEXT, StockCode TEXT, Qty REAL, "
        "UnitPrice REAL, NetAmt REAL, Signal INTEGER, Reason TEXT, MCode TEXT, PRIMARY KEY (SqNo, ItemNo, SItemNo));"
        "CREATE TABLE invunpay (BillNo TEXT PRIMARY KEY, SqNo TEXT, MCode TEXT, ItemTotal REAL, Paid REAL, "
        "Signal INTEGER);"
        "CREATE TABLE lastprice (MCode TEXT, StockCode TEXT, BillNo TEXT, UnitPrice REAL, ForUnitPrice REAL, "
        "PRIMARY KEY (MCode, StockCode));"
        "CREATE TABLE systemno (Id INTEGER PRIMARY KEY, SqNo INTEGER);"
        "INSERT INTO systemno VALUES (1, 0);"
        "INSERT INTO client VALUES ('V1', 0);");
    Exec("BEGIN");
    sqlite3_stmt* S = Prepare("INSERT INTO stock VALUES (?, 100, ?, ?)");
    for (int I = 0; I < kItems; ++I) {
      Text(S, 1, ItemCode(I).toStdString());
      sqlite3_bind_double(S, 2, 10 + I % 17);
      sqlite3_bind_double(S, 3, 10 + I % 17);
      Step(S);
    }
    sqlite3_finalize(S);
    Exec("COMMIT");
  }
  ~Lite() { sqlite3_close(FDb); }
  Lite(const Lite&) = delete;
  Lite& operator=(const Lite&) = delete;

  void Exec(const std::string& Sql) {
    char* Error = nullptr;
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &Error) != SQLITE_OK)
      throw std::runtime_error("sqlite: " + std::string(Error ? Error : "") + " in " + Sql.substr(0, 80));
  }
  sqlite3_stmt* Prepare(const char* Sql) {
    sqlite3_stmt* S = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql, -1, &S, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(FDb));
    return S;
  }
  static void Text(sqlite3_stmt* S, int At, const std::string& V) {
    sqlite3_bind_text(S, At, V.c_str(), -1, SQLITE_TRANSIENT);
  }
  void Step(sqlite3_stmt* S) {
    if (sqlite3_step(S) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
    sqlite3_reset(S);
  }
  double Scalar(const char* Sql) {
    sqlite3_stmt* S = Prepare(Sql);
    double V = sqlite3_step(S) == SQLITE_ROW ? sqlite3_column_double(S, 0) : 0;
    sqlite3_finalize(S);
    return V;
  }

  // A save of invoice N: Qty of each line as given (Delta: the change on
  // stock against what was stored), the journal as ours wrote it; Existing
  // when the invoice is stored already.
  void Save(int N, const std::vector<double>& Qty, const std::vector<double>& Delta, const TJournalShape& JournalRows,
            bool Existing) {
    const std::string SqNo = std::to_string(100000 + N), BillNo = "VI" + std::to_string(N);
    Exec("BEGIN");
    if (!Existing) Exec("UPDATE systemno SET SqNo = SqNo + 1 WHERE Id = 1");
    double Total = 0;
    for (int I = 0; I < kLines; ++I) Total += Qty[static_cast<size_t>(I)] * PriceOf(I) * 7.8;
    {
      sqlite3_stmt* S = Prepare(
          "INSERT OR REPLACE INTO vi VALUES (?, ?, 'V1', '2018-01-15', 'USD', 7.8, ?, ?, ?, 0, ?, ?, 'ADMIN', "
          "datetime('now'))");
      Text(S, 1, SqNo);
      Text(S, 2, BillNo);
      for (int At : {3, 5, 6}) sqlite3_bind_double(S, At, Total);
      sqlite3_bind_double(S, 4, Total / 7.8);
      sqlite3_bind_double(S, 7, Existing ? 1 : 0);
      Step(S);
      sqlite3_finalize(S);
    }
    sqlite3_stmt* Line = Prepare("INSERT OR REPLACE INTO viitem VALUES (?, ?, ?, ?, 'Item', 'PCS', ?, ?, ?, ?, 1)");
    sqlite3_stmt* Move = Prepare("INSERT OR REPLACE INTO stockjnl VALUES (?, ?, 0, ?, ?, ?, ?, ?, 1, 'VI', 'V1')");
    sqlite3_stmt* Item = Prepare(
        "UPDATE stock SET AvgCost = (AvgCost * OnHandQty + ?) / (OnHandQty + ?), OnHandQty = OnHandQty + ?, "
        "LastCost = ? WHERE StockCode = ?");
    sqlite3_stmt* Price = Prepare("INSERT OR REPLACE INTO lastprice VALUES ('V1', ?, ?, ?, ?)");
    for (int I = 0; I < kLines; ++I) {
      const size_t At = static_cast<size_t>(I);
      const std::string Code = ItemCode(ItemOf(N, I)).toStdString();
      const double Amount = Qty[At] * PriceOf(I) * 7.8;
      if (Existing && Delta[At] == 0) continue;  // an unchanged line is not written again
      Text(Line, 1, SqNo);
      sqlite3_bind_double(Line, 2, I + 1);
      Text(Line, 3, BillNo);
      Text(Line, 4, Code);
      sqlite3_bind_double(Line, 5, Qty[At]);
      sqlite3_bind_double(Line, 6, PriceOf(I) * 7.8);
      sqlite3_bind_double(Line, 7, PriceOf(I));
      sqlite3_bind_double(Line, 8, Amount);
      Step(Line);
      Text(Move, 1, SqNo);
      sqlite3_bind_double(Move, 2, I + 1);
      Text(Move, 3, BillNo);
      Text(Move, 4, Code);
      sqlite3_bind_double(Move, 5, Qty[At]);
      sqlite3_bind_double(Move, 6, PriceOf(I) * 7.8);
      sqlite3_bind_double(Move, 7, Amount);
      Step(Move);
      sqlite3_bind_double(Item, 1, Delta[At] * PriceOf(I) * 7.8);
      sqlite3_bind_double(Item, 2, Delta[At]);
      sqlite3_bind_double(Item, 3, Delta[At]);
      sqlite3_bind_double(Item, 4, PriceOf(I) * 7.8);
      Text(Item, 5, Code);
      Step(Item);
      Text(Price, 1, Code);
      Text(Price, 2, BillNo);
      sqlite3_bind_double(Price, 3, PriceOf(I) * 7.8);
      sqlite3_bind_double(Price, 4, PriceOf(I));
      Step(Price);
    }
    for (sqlite3_stmt* S : {Line, Move, Item, Price}) sqlite3_finalize(S);
    Journal(SqNo, BillNo, JournalRows, Total);
    {
      sqlite3_stmt* S = Prepare("INSERT OR REPLACE INTO invunpay VALUES (?, ?, 'V1', ?, 0, -1)");
      Text(S, 1, BillNo);
      Text(S, 2, SqNo);
      sqlite3_bind_double(S, 3, Total);
      Step(S);
      sqlite3_finalize(S);
    }
    {
      sqlite3_stmt* S = Prepare("UPDATE client SET CurBal = CurBal + ? WHERE MCode = 'V1'");
      sqlite3_bind_double(S, 1, Total);
      Step(S);
      sqlite3_finalize(S);
    }
    Exec("COMMIT");
  }
  // The deletion: every row of the invoice out, its moves taken back.
  void Delete(int N, const std::vector<double>& Qty, const TJournalShape& JournalRows) {
    const std::string SqNo = std::to_string(100000 + N), BillNo = "VI" + std::to_string(N);
    Exec("BEGIN");
    Journal(SqNo, BillNo, JournalRows, 0);
    sqlite3_stmt* Item = Prepare("UPDATE stock SET OnHandQty = OnHandQty - ? WHERE StockCode = ?");
    double Total = 0;
    for (int I = 0; I < kLines; ++I) {
      sqlite3_bind_double(Item, 1, Qty[static_cast<size_t>(I)]);
      Text(Item, 2, ItemCode(ItemOf(N, I)).toStdString());
      Step(Item);
      Total += Qty[static_cast<size_t>(I)] * PriceOf(I) * 7.8;
    }
    sqlite3_finalize(Item);
    for (const char* Sql :
         {"DELETE FROM viitem WHERE SqNo = ?", "DELETE FROM stockjnl WHERE SqNo = ?", "DELETE FROM jnl WHERE SqNo = ?",
          "DELETE FROM invunpay WHERE SqNo = ?", "DELETE FROM vi WHERE SqNo = ?"}) {
      sqlite3_stmt* S = Prepare(Sql);
      Text(S, 1, SqNo);
      Step(S);
      sqlite3_finalize(S);
    }
    sqlite3_stmt* S = Prepare("UPDATE client SET CurBal = CurBal - ? WHERE MCode = 'V1'");
    sqlite3_bind_double(S, 1, Total);
    Step(S);
    sqlite3_finalize(S);
    Exec("COMMIT");
  }

 private:
  // The journal rows, and the balance rows of every account they reach
  // (each row's account and its up-level accounts) from the rows' period to
  // the end of the year, with each account's current balance (Amount 0:
  // taken back).
  void Journal(const std::string& SqNo, const std::string& BillNo, const TJournalShape& Shape, double Amount) {
    const int Rows = Shape.Rows;
    sqlite3_stmt* Row =
        Prepare("INSERT OR REPLACE INTO jnl VALUES (?, ?, ?, '2018-01-15', ?, 'V1', '201801', ?, ?, 'VI')");
    sqlite3_stmt* Balance = Prepare(
        "INSERT INTO acbal VALUES (?, ?, ?, ?, ?) ON CONFLICT (AcCode, Period) DO UPDATE SET Dr = Dr + excluded.Dr, "
        "Cr = Cr + excluded.Cr, Bal = Bal + excluded.Bal");
    sqlite3_stmt* Chart = Prepare(
        "INSERT INTO acchart VALUES (?, ?) ON CONFLICT (AcCode) DO UPDATE SET CurBal = CurBal + excluded.CurBal");
    const double Share = Amount / std::max(1, Rows - 1);
    for (int I = 1; I <= Rows; ++I) {
      if (Amount == 0) break;
      const bool Debit = I > 1;
      Text(Row, 1, SqNo);
      sqlite3_bind_double(Row, 2, I);
      Text(Row, 3, BillNo);
      Text(Row, 4, "AC" + std::to_string(I));
      sqlite3_bind_double(Row, 5, Debit ? Share : 0);
      sqlite3_bind_double(Row, 6, Debit ? 0 : Amount);
      Step(Row);
    }
    for (int I = 1; I <= std::max(Rows, Shape.Accounts); ++I) {
      const std::string Ac = "AC" + std::to_string(I);
      const bool Debit = I > 1;
      for (int Month = 1; Month <= 12; ++Month) {
        Text(Balance, 1, Ac);
        Text(Balance, 2, "2018" + std::string(Month < 10 ? "0" : "") + std::to_string(Month));
        sqlite3_bind_double(Balance, 3, Debit ? Share : 0);
        sqlite3_bind_double(Balance, 4, Debit ? 0 : Amount);
        sqlite3_bind_double(Balance, 5, Debit ? Share : -Amount);
        Step(Balance);
      }
      Text(Chart, 1, Ac);
      sqlite3_bind_double(Chart, 2, Debit ? Share : -Amount);
      Step(Chart);
    }
    sqlite3_finalize(Chart);
    sqlite3_finalize(Row);
    sqlite3_finalize(Balance);
  }

  sqlite3* FDb = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  int Saves = 30;
  // "--ours-only" leaves SQLite's side out, for a profile of ours alone.
  bool WithSqlite = true;
  for (int I = 1; I < argc; ++I) {
    if (!std::strcmp(argv[I], "--saves") && I + 1 < argc) Saves = std::max(2, std::atoi(argv[++I]));
    if (!std::strcmp(argv[I], "--ours-only")) WithSqlite = false;
  }
  std::printf("trade save benchmark: %d vendor invoices of %d lines, each saved, changed and saved again, deleted\n",
              Saves, kLines);
  int Status = 0;
  try {
    TAnswers Answers;
    TMessageServiceScope Scope(Answers);
    Company Ours;
    std::unique_ptr<Lite> Lt;
    if (WithSqlite) Lt = std::make_unique<Lite>(Ours.Folder.str() + "/trade.sqlite");
    // Runs SQLite's side of a measure, or times nothing without it.
    auto LiteTime = [&](const std::function<void(Lite&)>& Work) {
      return Time([&] {
        if (Lt) Work(*Lt);
      });
    };
    std::vector<double> New, Again, Gone, LiteNew, LiteAgain, LiteGone;
    // The same, in processor time.
    std::vector<double> CNew, CAgain, CGone, CLiteNew, CLiteAgain, CLiteGone;
    auto Cpu = [](std::vector<double>& Into) { CpuTimes = &Into; };
    int Accounts = 0;
    for (int N = 0; N < Saves; ++N) {
      Ours.Type(N);
      Cpu(CNew);
      New.push_back(Time([&] { Ours.Save(); }));
      Cpu(CLiteNew);
      const QString SqNo = Ours.Vnt->taVi.FieldByName("SqNo")->AsString();
      TJournalShape Journal;
      Journal.Rows =
          static_cast<int>(Scalar(*Ours.Dm, QStringLiteral("SELECT COUNT(*) FROM Jnl WHERE SqNo = '%1'").arg(SqNo)));
      // Every invoice moves the same accounts: counted once, after the
      // first save of the fresh company, as those with a balance.
      if (Accounts == 0)
        Accounts = static_cast<int>(
            Scalar(*Ours.Dm, QStringLiteral("SELECT COUNT(DISTINCT AcCode) FROM AcBal WHERE CurBal <> 0")));
      Journal.Accounts = Accounts;
      std::vector<double> Qty, Delta;
      for (int I = 0; I < kLines; ++I) {
        Qty.push_back(QtyOf(N, I));
        Delta.push_back(QtyOf(N, I));
      }
      LiteNew.push_back(LiteTime([&](Lite& L) { L.Save(N, Qty, Delta, Journal, false); }));

      Ours.ChangeOneLine();
      Cpu(CAgain);
      Again.push_back(Time([&] { Ours.Save(); }));
      Cpu(CLiteAgain);
      Qty[0] += 1;
      std::fill(Delta.begin(), Delta.end(), 0);
      Delta[0] = 1;
      LiteAgain.push_back(LiteTime([&](Lite& L) { L.Save(N, Qty, Delta, Journal, true); }));

      // Every other invoice is deleted, so the company grows as it is used.
      if (N % 2 == 1) {
        Cpu(CGone);
        Gone.push_back(Time([&] { Ours.Delete(); }));
        Cpu(CLiteGone);
        LiteGone.push_back(LiteTime([&](Lite& L) { L.Delete(N, Qty, Journal); }));
      }
    }
    std::printf("%-40s %15s %15s %8s\n", "measure", "ours", "SQLite", "ratio");
    const Spread A = SpreadOf(New), B = SpreadOf(LiteNew), C = SpreadOf(Again), D = SpreadOf(LiteAgain),
                 E = SpreadOf(Gone), F = SpreadOf(LiteGone);
    Row("new 50-line invoice save p50", A.P50, B.P50);
    Row("new 50-line invoice save p99", A.P99, B.P99);
    Row("save again, one line changed p50", C.P50, D.P50);
    Row("save again, one line changed p99", C.P99, D.P99);
    Row("delete p50", E.P50, F.P50);
    Row("delete p99", E.P99, F.P99);
    Row("new save, processor time p50", SpreadOf(CNew).P50, SpreadOf(CLiteNew).P50);
    Row("save again, processor time p50", SpreadOf(CAgain).P50, SpreadOf(CLiteAgain).P50);
    Row("delete, processor time p50", SpreadOf(CGone).P50, SpreadOf(CLiteGone).P50);
    CpuTimes = nullptr;
    if (!Lt) return Status;
    Lite& Theirs = *Lt;
    const double OurStock = Scalar(*Ours.Dm, QStringLiteral("SELECT SUM(OnHandQty) FROM Stock"));
    const double LiteStock = Theirs.Scalar("SELECT SUM(OnHandQty) FROM stock");
    const double OurMoves = Scalar(*Ours.Dm, QStringLiteral("SELECT COUNT(*) FROM StockJnl"));
    const double LiteMoves = Theirs.Scalar("SELECT COUNT(*) FROM stockjnl");
    if (OurStock != LiteStock || OurMoves != LiteMoves) {
      std::printf("the two sides differ: stock %g and %g, movements %g and %g\n", OurStock, LiteStock, OurMoves,
                  LiteMoves);
      Status = 1;
    }
  } catch (const Exception& E) {
    std::printf("failed: %s\n", QString::fromStdU16String(E.Message()).toStdString().c_str());
    Status = 1;
  } catch (const std::exception& E) {
    std::printf("failed: %s\n", E.what());
    Status = 1;
  }
  return Status;
}
