// Client payments against open bills as a user meets them.
//
// BM_SpreadPayment: a total spread over the 2,000 open bills of one
// customer until every line and the payment's totals are there (each line
// checked and derived by the line rules in the in-memory work table).
// BM_SavePayment: a 500-line payment saved through the accounting data
// module (header, three journal rows with the account balances, 500 paid
// items each moving its bill, the customer's balance, in one transaction)
// and deleted again (everything moved back, one transaction);
// BM_PostPayment and BM_DeletePayment time its two halves apart. Beside the
// spread, SQLite selects the same bills and writes the same work lines.
// Beside the save and the deletion, SQLite, holding the company's own
// tables, keys and indexes, writes the rows ours wrote (every row added,
// changed or removed in any company table, found by comparing the tables
// before and after ours; sqlite_mirror.h), each half in one durable
// transaction.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "accounting/accounting_data_module.h"
#include "accounting/payments/payment_rules.h"
#include "bench/bench_company.h"
#include "bench/sqlite_mirror.h"
#include "core/base/app_globals.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/datetime.h"

namespace {

constexpr int kBills = 2000;
constexpr int kSaved = 500;
constexpr double kBill = 10.0;

class YesToTheChart : public TMessageService {
 public:
  TModalResult Show(const TMessageRequest& Request) override {
    if (Request.Key == QStringLiteral("AppendAC")) return mrYes;
    throw std::runtime_error("unexpected message " + Request.Key.toStdString() + ": " + Request.Text.toStdString());
  }
};

std::string BillNo(int I) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "SI%06d", I);
  return Text;
}

struct Books {
  Books() {
    bench_company::EnsureApplication("payment_bench");
    ProgramEdition = QStringLiteral("KRV");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    Dm->ExecSQL(Dm->dbKRV,
                "UPDATE Company SET COCODE = 'SHOP1', VER = '40000', CURCODE = 'HKD', STARTDATE = DATE '2018-01-01', "
                "ENDDATE = DATE '2018-12-31'");
    for (int Month = 1; Month <= 12; ++Month)
      Dm->ExecSQL(Dm->dbKRV, QStringLiteral("INSERT INTO Period (Period, Close) VALUES ('2018%1', FALSE)")
                                 .arg(Month, 2, 10, QLatin1Char('0')));
    YesToTheChart Yes;
    TMessageServiceScope Scope(Yes);
    Dm->CheckAcChart();
    Dm->ExecSQL(Dm->dbKRV, QStringLiteral("INSERT INTO Client (MCode, EName, MTYPE, CURBAL, OPENINGBAL, CurCode) "
                                          "VALUES ('C1', 'Customer', 'C', %1, 0, 'HKD')")
                               .arg(kBills * kBill));
    Dm->dbKRV.StartTransaction();
    for (int I = 0; I < kBills; ++I)
      Dm->ExecSQL(Dm->dbKRV, QStringLiteral("INSERT INTO InvUnpay (BillNo, BillDate, MCode, CurCode, CurRate, "
                                            "ItemTotal, ForItemTotal, OPaid, ForOPaid, Paid, ForPaid, VType, "
                                            "Source, FullPaid, Signal) VALUES ('%1', DATE '2018-02-01', 'C1', "
                                            "'HKD', 1, %2, %2, 0, 0, 0, 0, 'SI', 'SI', FALSE, 1)")
                                 .arg(QString::fromStdString(BillNo(I)))
                                 .arg(kBill));
    Dm->dbKRV.Commit(true);
    Kld = std::make_unique<TdmKLD>(*Dm);
    Kld->taCP.Open();
    Kld->OpenCPItemTable();
    Kld->taInvPaidItem.Open();
    Dm->taUnpayInv.Open();
    // One payment saved and deleted before anything is timed: the tables a
    // save opens at its first use (the journal, the control accounts, the
    // methods, the balances) are then open, as SQLite's statements are
    // prepared before its timing.
    NewPayment(0);
    Kld->SpreadPayment(kkCP, kSaved * kBill);
    Kld->PostPayment(kkCP);
    Kld->DeletePayment(kkCP);
  }
  // A new payment of C1 with the open bills in the picker.
  void NewPayment(int Number) {
    Kld->taCP.Append();
    Kld->taCP.FieldByName("JnlNo")->SetAsString(QStringLiteral("CP%1").arg(Number, 6, 10, QLatin1Char('0')));
    Kld->taCP.FieldByName("JnlDate")->SetAsDateTime(EncodeDate(2018, 2, 10));
    Kld->taCP.FieldByName("MCode")->SetAsString(QStringLiteral("C1"));
    Kld->quUnpayInv.Close();
    Kld->quUnpayInv.ParamByName("MCode")->SetAsString(QStringLiteral("C1"));
    Kld->quUnpayInv.Open();
  }

  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  std::unique_ptr<TdmKLD> Kld;
};

Books& TheBooks() {
  static Books Made;
  return Made;
}

void BM_SpreadPayment(benchmark::State& State) {
  Books& B = TheBooks();
  int Number = 0;
  for (auto _ : State) {
    State.PauseTiming();
    B.NewPayment(++Number);
    State.ResumeTiming();
    B.Kld->SpreadPayment(kkCP, kBills * kBill);
    State.PauseTiming();
    if (B.Kld->taCPItem.RecordCount() != kBills) State.SkipWithError("not every bill was paid");
    B.Kld->taCP.Cancel();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_SpreadPayment)->Iterations(3)->Unit(benchmark::kMillisecond);

// A payment saved then deleted per iteration, each half timed or not (the
// three measures below, for either engine); what comes before never is.
template <class Prepare, class Save, class Delete>
void SaveThenDelete(benchmark::State& State, bool TimeSave, bool TimeDelete, Prepare P, Save S, Delete D) {
  for (auto _ : State) {
    bool Running = true;
    auto Time = [&](bool On) {
      if (On != Running) On ? State.ResumeTiming() : State.PauseTiming();
      Running = On;
    };
    Time(false);
    P();
    Time(TimeSave);
    S();
    Time(TimeDelete);
    D();
    Time(true);
  }
}

void OursSaveThenDelete(benchmark::State& State, int Number, bool TimeSave, bool TimeDelete) {
  Books& B = TheBooks();
  SaveThenDelete(
      State, TimeSave, TimeDelete,
      [&] {
        B.NewPayment(++Number);
        B.Kld->SpreadPayment(kkCP, kSaved * kBill);
      },
      [&] { B.Kld->PostPayment(kkCP); }, [&] { B.Kld->DeletePayment(kkCP); });
}

void BM_SavePayment(benchmark::State& State) { OursSaveThenDelete(State, 100, true, true); }
BENCHMARK(BM_SavePayment)->Iterations(5)->Unit(benchmark::kMillisecond);

// The two halves of BM_SavePayment apart: the save alone, then the delete
// alone, each with the other half outside the timing.
void BM_PostPayment(benchmark::State& State) { OursSaveThenDelete(State, 200, true, false); }
BENCHMARK(BM_PostPayment)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_DeletePayment(benchmark::State& State) { OursSaveThenDelete(State, 300, false, true); }
BENCHMARK(BM_DeletePayment)->Iterations(5)->Unit(benchmark::kMillisecond);

// ----- SQLite doing the same work

// The spread: the open bills read, the work lines written.
struct SqliteBooks {
  SqliteBooks() {
    Path = Folder.str() + "/payments.sqlite";
    sqlite3_open(Path.c_str(), &Db);
    Exec(
        "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
        "CREATE TABLE invunpay (BillNo VARCHAR(20) PRIMARY KEY, MCode VARCHAR(20), CurCode VARCHAR(4), "
        "CurRate FLOAT, ItemTotal FLOAT, ForItemTotal FLOAT, Paid FLOAT, ForPaid FLOAT, FullPaid BOOLEAN, "
        "ModifiedDate FLOAT);"
        "CREATE INDEX invunpay_party ON invunpay (MCode, FullPaid);"
        "CREATE TEMP TABLE cpitem (ItemNo FLOAT PRIMARY KEY, BillNo VARCHAR(20), ItemTotal FLOAT, "
        "ForItemTotal FLOAT, CurRate FLOAT, Paid FLOAT, ForPaid FLOAT, Pay FLOAT, ForPay FLOAT, JnlPay FLOAT, "
        "ForJnlPay FLOAT, ExchangeAmt FLOAT);"
        "CREATE TEMP TABLE billno (BillNo VARCHAR(40) PRIMARY KEY, SItemNo FLOAT);"
        "BEGIN;");
    for (int I = 0; I < kBills; ++I)
      Exec("INSERT INTO invunpay VALUES ('" + BillNo(I) + "', 'C1', 'HKD', 1, 10, 10, 0, 0, 0, 0)");
    Exec("COMMIT;");
    Prepare(Open, "SELECT BillNo, ItemTotal, ForItemTotal, CurRate, Paid, ForPaid FROM invunpay "
                  "WHERE MCode = ? AND FullPaid = 0 ORDER BY BillNo");
    Prepare(Line, "INSERT INTO cpitem VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Prepare(Register, "INSERT INTO billno VALUES (?, ?)");
  }
  ~SqliteBooks() {
    for (sqlite3_stmt* S : {Open, Line, Register}) sqlite3_finalize(S);
    sqlite3_close(Db);
  }
  void Exec(const std::string& Sql) { bench_company::ExecLite(Db, Sql); }
  void Prepare(sqlite3_stmt*& S, const char* Sql) {
    if (sqlite3_prepare_v2(Db, Sql, -1, &S, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Db));
  }
  static void Run(sqlite3_stmt* S) {
    if (sqlite3_step(S) != SQLITE_DONE) throw std::runtime_error("sqlite step");
    sqlite3_reset(S);
  }
  static void Text(sqlite3_stmt* S, int I, const std::string& V) {
    sqlite3_bind_text(S, I, V.c_str(), -1, SQLITE_TRANSIENT);
  }
  // The work lines of a total spread over the open bills, each derived by
  // the same rules and registered once.
  void Spread(double Total) {
    Exec("DELETE FROM cpitem; DELETE FROM billno;");
    int64_t Remaining = Currency::FromDouble(Total).Raw();
    Text(Open, 1, "C1");
    int ItemNo = 0;
    while (Remaining > 0 && sqlite3_step(Open) == SQLITE_ROW) {
      TPaymentLine L;
      L.ItemTotal = sqlite3_column_double(Open, 1);
      L.ForItemTotal = sqlite3_column_double(Open, 2);
      L.CurRate = sqlite3_column_double(Open, 3);
      L.Paid = sqlite3_column_double(Open, 4);
      L.ForPaid = sqlite3_column_double(Open, 5);
      const double Due = ProposedLinePayment(L, 1);
      const int64_t DueRaw = Currency::FromDouble(Due).Raw();
      L.ForJnlPay = DueRaw <= Remaining ? Due : Currency::FromRaw(Remaining).ToDouble();
      DerivePaymentLine(L, 1);
      if (CheckPaymentLine(L, false) != TPaymentLineVerdict::Accept) continue;
      const std::string No = reinterpret_cast<const char*>(sqlite3_column_text(Open, 0));
      ++ItemNo;
      sqlite3_bind_double(Line, 1, ItemNo);
      Text(Line, 2, No);
      const double Values[] = {L.ItemTotal, L.ForItemTotal, L.CurRate, L.Paid,     L.ForPaid,
                               L.Pay,       L.ForPay,       L.JnlPay,  L.ForJnlPay, L.ExchangeAmt};
      for (int I = 0; I < 10; ++I) sqlite3_bind_double(Line, 3 + I, Values[I]);
      Run(Line);
      Text(Register, 1, No);
      sqlite3_bind_double(Register, 2, ItemNo);
      Run(Register);
      Remaining -= Currency::FromDouble(L.ForJnlPay).Raw();
    }
    sqlite3_reset(Open);
    // The totals once, from the lines.
    Exec("SELECT sum(ForJnlPay), sum(JnlPay), sum(ExchangeAmt) FROM cpitem");
  }
  qvs_test::TempFolder Folder;
  std::string Path;
  sqlite3* Db = nullptr;
  sqlite3_stmt *Open = nullptr, *Line = nullptr, *Register = nullptr;
};

SqliteBooks& TheSqliteBooks() {
  static SqliteBooks Made;
  return Made;
}

void BM_SqliteSpreadPayment(benchmark::State& State) {
  SqliteBooks& B = TheSqliteBooks();
  for (auto _ : State) B.Spread(kBills * kBill);
}
BENCHMARK(BM_SqliteSpreadPayment)->Iterations(3)->Unit(benchmark::kMillisecond);

// SQLite's side of a save and a deletion: each iteration first runs ours,
// untimed, reading our tables before the save, after it and after the
// deletion; SQLite then writes what each half wrote.
struct MirrorBooks {
  qvs_test::TempFolder Folder;
  sqlite_mirror::TSnapshot Held = sqlite_mirror::Snapshot(TheBooks().Dm->dbKRV);
  sqlite_mirror::TLite Lite{Folder.str() + "/mirror.sqlite", Held};
};

MirrorBooks& TheMirrorBooks() {
  static MirrorBooks Made;
  return Made;
}

void SqliteSaveThenDelete(benchmark::State& State, int Number, bool TimeSave, bool TimeDelete) {
  Books& B = TheBooks();
  MirrorBooks& M = TheMirrorBooks();
  sqlite_mirror::TSnapshot Start, Saved, Gone;
  sqlite_mirror::TLite::TPlan Save, Delete;
  SaveThenDelete(
      State, TimeSave, TimeDelete,
      [&] {
        Start = sqlite_mirror::Snapshot(B.Dm->dbKRV);
        // Whatever ours did since SQLite last followed, untimed.
        M.Lite.Run(M.Lite.Plan(M.Held, Start));
        B.NewPayment(++Number);
        B.Kld->SpreadPayment(kkCP, kSaved * kBill);
        B.Kld->PostPayment(kkCP);
        Saved = sqlite_mirror::Snapshot(B.Dm->dbKRV);
        B.Kld->DeletePayment(kkCP);
        Gone = sqlite_mirror::Snapshot(B.Dm->dbKRV);
        Save = M.Lite.Plan(Start, Saved);
        Delete = M.Lite.Plan(Saved, Gone);
      },
      [&] { M.Lite.Run(Save); },
      [&] {
        M.Lite.Run(Delete);
        M.Held = Gone;
      });
}

void BM_SqliteSavePayment(benchmark::State& State) { SqliteSaveThenDelete(State, 400, true, true); }
BENCHMARK(BM_SqliteSavePayment)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SqlitePostPayment(benchmark::State& State) { SqliteSaveThenDelete(State, 500, true, false); }
BENCHMARK(BM_SqlitePostPayment)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SqliteDeletePayment(benchmark::State& State) { SqliteSaveThenDelete(State, 600, false, true); }
BENCHMARK(BM_SqliteDeletePayment)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
