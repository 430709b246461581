// Saving a vendor invoice of 50 lines in US dollars, dated in the first
// period of the year, through the trade-document data module: the header
// row, the lines, the journal rows with the account balances they move,
// the stock movements with the items' quantities and average costs, the
// open bill, the vendor's balance and the last prices, in one durable
// transaction. Then the same invoice saved again after one line changed,
// and deleted. Beside each, SQLite, holding the company's own tables, keys
// and indexes, writes the rows ours wrote (every row added, changed or
// removed in any company table, found by comparing the tables before and
// after ours; sqlite_mirror.h) in one durable transaction.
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
#include "bench/sqlite_mirror.h"
#include "core/base/app_globals.h"
#include "core/company/create_scripts.h"
#include "core/company/data_module.h"
#include "core/books/ledger_test_support.h"
#include "core/base/settings_file.h"
#include "core/base/shared_routines.h"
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
    using sqlite_mirror::TLite;
    using sqlite_mirror::TSnapshot;
    // Our tables as the last piece of work left them, and as this one does.
    TSnapshot Before, After;
    std::unique_ptr<TLite> Lt;
    if (WithSqlite) {
      Before = sqlite_mirror::Snapshot(Ours.Dm->dbKRV);
      Lt = std::make_unique<TLite>(Ours.Folder.str() + "/trade.sqlite", Before);
    }
    // Times SQLite writing what ours just wrote (nothing without it).
    auto LiteTime = [&] {
      if (!Lt) return Time([] {});
      After = sqlite_mirror::Snapshot(Ours.Dm->dbKRV);
      const TLite::TPlan Plan = Lt->Plan(Before, After);
      const double Took = Time([&] { Lt->Run(Plan); });
      std::swap(Before, After);
      return Took;
    };
    std::vector<double> New, Again, Gone, LiteNew, LiteAgain, LiteGone;
    // The same, in processor time.
    std::vector<double> CNew, CAgain, CGone, CLiteNew, CLiteAgain, CLiteGone;
    auto Cpu = [](std::vector<double>& Into) { CpuTimes = &Into; };
    for (int N = 0; N < Saves; ++N) {
      Ours.Type(N);
      Cpu(CNew);
      New.push_back(Time([&] { Ours.Save(); }));
      Cpu(CLiteNew);
      LiteNew.push_back(LiteTime());

      Ours.ChangeOneLine();
      Cpu(CAgain);
      Again.push_back(Time([&] { Ours.Save(); }));
      Cpu(CLiteAgain);
      LiteAgain.push_back(LiteTime());

      // Every other invoice is deleted, so the company grows as it is used.
      if (N % 2 == 1) {
        Cpu(CGone);
        Gone.push_back(Time([&] { Ours.Delete(); }));
        Cpu(CLiteGone);
        LiteGone.push_back(LiteTime());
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
    TLite& Theirs = *Lt;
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
