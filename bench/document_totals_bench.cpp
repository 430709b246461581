// Adding the n-th line of a vendor invoice, for n = 10, 50 and 200: the
// line is saved through the line table's own events, the line rules before
// the post and the re-totalling after it, which walks every line with its
// stock type, then the discounts and taxes.
// Beside it, SQLite inserts the line, reads the invoice's lines with their
// stock types and updates the header's sums. The line is taken out again
// outside the timing, so every iteration adds the same n-th line.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_company.h"
#include "core/base/app_globals.h"
#include "core/company/create_scripts.h"
#include "core/company/data_module.h"
#include "core/base/settings_file.h"
#include "core/base/shared_routines.h"
#include "platform/data/fields.h"
#include "tests/support/test_folder.h"
#include "trade/trade_data_module.h"

namespace {

// Each size gets an invoice holding one line fewer, so the line a benchmark adds is the n-th. The
// Arg values at both registrations must come from this list.
constexpr int kSizes[] = {10, 50, 200};
const char* const kTypes[] = {"P", "S", "M", "W"};

std::string SqNo(int Lines) { return "VI" + std::to_string(Lines); }

// Line I of an invoice: item I % 40, price and quantity from I.
std::string LineValues(const std::string& Sq, int I) {
  const double Price = 1 + I % 7, Qty = 1 + I % 3;
  return "('" + Sq + "', " + std::to_string(I) + ", '" + Sq + "', 'ITEM" + std::to_string(I % 40) + "', " +
         std::to_string(Price) + ", " + std::to_string(Price * 7.8) + ", " + std::to_string(Qty) + ", " +
         std::to_string(RoundMoney(Price * Qty * 7.8)) + ", TRUE)";
}
const char* kLineColumns = "SqNo, ITEMNO, BillNo, STOCKCODE, FORUNITPRICE, UNITPRICE, QTY, NETITEMAMT, TAXABLE";

struct Company {
  // The rows go in through plain SQL before TdmVNT exists, so filling does not run the line
  // table's events and the headers start without sums.
  Company() {
    bench_company::EnsureApplication("document_totals_bench");
    ProgramEdition = QStringLiteral("KRV");
    LanguageCode = QStringLiteral("English");
    UserId = QStringLiteral("ADMIN");
    Dm = bench_company::OpenCompany(Folder, Profile, CreateDbScript());
    // TAXACCUMULATION goes with the SQLite side's second tax, which is charged on the base plus
    // the first tax.
    Dm->ExecSQL(Dm->dbKRV,
                "UPDATE Company SET COCODE = 'SHOP1', VER = '40000', CURCODE = 'HKD', TAXTYPE = 'T', "
                "TAXACCUMULATION = TRUE");
    for (int I = 0; I < 40; ++I)
      Dm->ExecSQL(Dm->dbKRV, QString::fromStdString("INSERT INTO Stock (StockCode, EName, STOCKTYPE) VALUES ('ITEM" +
                                                    std::to_string(I) + "', 'Item', '" + kTypes[I % 4] + "')"));
    for (int N : kSizes) {
      // The exchange rate, the two discounts and the two taxes set here appear again as plain
      // numbers in the SQLite benchmark's sums. Change them together.
      Dm->ExecSQL(Dm->dbKRV,
                  QString::fromStdString(
                      "INSERT INTO vi (SqNo, BillNo, MCODE, CURCODE, CURRATE, TAXABLE, DISCRATE1, DISCRATE2, "
                      "TAXRATE1, TAXRATE2) VALUES ('" +
                      SqNo(N) + "', '" + SqNo(N) + "', 'V1', 'USD', 7.8, TRUE, 10, 5, 5, 8)"));
      for (int I = 1; I < N; ++I)
        Dm->ExecSQL(Dm->dbKRV, QString::fromStdString("INSERT INTO viitem (" + std::string(kLineColumns) + ") VALUES " +
                                                      LineValues(SqNo(N), I)));
    }
    Dm->taStock.Open();
    Vnt = std::make_unique<TdmVNT>(*Dm);
    Vnt->taVi.Open();
    Vnt->taViItem.Open();
  }

  qvs_test::TempFolder Folder;
  TProInifile Profile;
  std::unique_ptr<Tdm> Dm;
  // Made from *Dm and declared after it, so it is destroyed before the data module it refers to.
  std::unique_ptr<TdmVNT> Vnt;
};

Company& TheCompany() {
  static Company Made;
  return Made;
}

void BM_AddVendorInvoiceLine(benchmark::State& State) {
  const int N = static_cast<int>(State.range(0));
  Company& C = TheCompany();
  TVODTable& H = C.Vnt->taVi;
  TVODTable& L = C.Vnt->taViItem;
  // The header table must stand on the invoice before its lines are added. A size without an
  // invoice ends the run with an error.
  if (!H.Locate("SqNo", Variant(QString::fromStdString(SqNo(N)).toStdU16String()), {}))
    State.SkipWithError("no invoice");
  // The header stays in edit state for the whole loop, so the re-totalling after each post has an
  // open record to write to.
  H.Edit();
  for (auto _ : State) {
    L.Append();
    L.FieldByName("SqNo")->SetAsString(QString::fromStdString(SqNo(N)));
    L.FieldByName("ItemNo")->SetAsFloat(N);
    L.FieldByName("StockCode")->SetAsString(QStringLiteral("ITEM3"));
    L.FieldByName("ForUnitPrice")->SetAsFloat(2);
    // 15.6 is the foreign price of 2 at the rate of 7.8, and with a quantity of 1 it is also the
    // net amount. The SQLite insert uses the same figures.
    L.FieldByName("UnitPrice")->SetAsFloat(15.6);
    L.FieldByName("Qty")->SetAsFloat(1);
    L.FieldByName("NetItemAmt")->SetAsFloat(15.6);
    L.FieldByName("Taxable")->SetAsBoolean(true);
    // The line's own events check it and re-total the header.
    L.Post();
    State.PauseTiming();
    // After the post the counter has to stand one past the new line, so 11 for N = 10. Any other
    // value means the line was missed and the timing would be worthless.
    if (C.Vnt->FItemNo != N + 1) State.SkipWithError("the line was not counted");
    L.Last();
    L.Delete();
    // Put back by hand so that the next iteration starts from the same number as this one.
    C.Vnt->FItemNo = N;
    State.ResumeTiming();
  }
  // Drops the header edits, so the stored header keeps the state it was filled with.
  H.Cancel();
}
BENCHMARK(BM_AddVendorInvoiceLine)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// ----- SQLite: the same line, the same reads, the same header update

struct SqliteCompany {
  SqliteCompany() {
    const std::string Path = Folder.str() + "/totals.sqlite";
    sqlite3_open(Path.c_str(), &Db);
    Exec(
        "CREATE TABLE stock (StockCode VARCHAR(30) PRIMARY KEY, STOCKTYPE VARCHAR(1));"
        "CREATE TABLE vi (SqNo VARCHAR(20) PRIMARY KEY, ITEMTOTAL FLOAT, FORITEMTOTAL FLOAT, TAXABLEAMT FLOAT, "
        "FORTAXABLEAMT FLOAT, PRODUCTAMT FLOAT, FORPRODUCTAMT FLOAT, SERVICEAMT FLOAT, FORSERVICEAMT FLOAT, "
        "MATERIALAMT FLOAT, FORMATERIALAMT FLOAT, WIPAMT FLOAT, FORWIPAMT FLOAT, REMPUR FLOAT, FORREMPUR FLOAT, "
        "FORDISCAMT1 FLOAT, DISCAMT1 FLOAT, FORDISCAMT2 FLOAT, DISCAMT2 FLOAT, FORTAXAMT1 FLOAT, FORTAXAMT2 FLOAT);"
        "CREATE TABLE viitem (SqNo VARCHAR(20), ITEMNO FLOAT, BillNo VARCHAR(20), STOCKCODE VARCHAR(30), "
        "FORUNITPRICE FLOAT, UNITPRICE FLOAT, QTY FLOAT, NETITEMAMT FLOAT, TAXABLE BOOLEAN, "
        "PRIMARY KEY (SqNo, ITEMNO));"
        "BEGIN;");
    for (int I = 0; I < 40; ++I)
      Exec("INSERT INTO stock VALUES ('ITEM" + std::to_string(I) + "', '" + kTypes[I % 4] + "');");
    for (int N : kSizes) {
      // Only the key is filled; the sums stay null until the benchmark's first update.
      Exec("INSERT INTO vi (SqNo) VALUES ('" + SqNo(N) + "');");
      for (int I = 1; I < N; ++I)
        Exec("INSERT INTO viitem (" + std::string(kLineColumns) + ") VALUES " + LineValues(SqNo(N), I) + ";");
    }
    Exec("COMMIT;");
  }
  ~SqliteCompany() { sqlite3_close(Db); }
  void Exec(const std::string& Sql) { bench_company::ExecLite(Db, Sql); }
  // Throws SQLite's message when the SQL does not compile. The caller owns the statement and has
  // to finalize it.
  sqlite3_stmt* Prepare(const char* Sql) {
    sqlite3_stmt* S = nullptr;
    if (sqlite3_prepare_v2(Db, Sql, -1, &S, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Db));
    return S;
  }

  qvs_test::TempFolder Folder;
  sqlite3* Db = nullptr;
};

void BM_SqliteAddVendorInvoiceLine(benchmark::State& State) {
  const int N = static_cast<int>(State.range(0));
  // Built on the first call, before the loop, and shared by the three sizes.
  static SqliteCompany C;
  const std::string Sq = SqNo(N);
  // ?1 appears twice, so one bound text fills both SqNo and BillNo.
  sqlite3_stmt* Insert = C.Prepare(
      "INSERT INTO viitem (SqNo, ITEMNO, BillNo, STOCKCODE, FORUNITPRICE, UNITPRICE, QTY, NETITEMAMT, TAXABLE) "
      "VALUES (?1, ?2, ?1, 'ITEM3', 2, 15.6, 1, 15.6, 1)");
  sqlite3_stmt* Read = C.Prepare(
      "SELECT viitem.ITEMNO, NETITEMAMT, FORUNITPRICE * QTY, TAXABLE, viitem.STOCKCODE, stock.STOCKTYPE FROM viitem "
      "LEFT JOIN stock ON stock.StockCode = viitem.STOCKCODE WHERE SqNo = ?1 ORDER BY SqNo, ITEMNO");
  sqlite3_stmt* Update = C.Prepare(
      "UPDATE vi SET ITEMTOTAL = ?2, FORITEMTOTAL = ?3, TAXABLEAMT = ?4, FORTAXABLEAMT = ?5, PRODUCTAMT = ?6, "
      "FORPRODUCTAMT = ?7, SERVICEAMT = ?8, FORSERVICEAMT = ?9, MATERIALAMT = ?10, FORMATERIALAMT = ?11, "
      "WIPAMT = ?12, FORWIPAMT = ?13, REMPUR = ?14, FORREMPUR = ?15, FORDISCAMT1 = ?16, DISCAMT1 = ?17, "
      "FORDISCAMT2 = ?18, DISCAMT2 = ?19, FORTAXAMT1 = ?20, FORTAXAMT2 = ?21 WHERE SqNo = ?1");
  sqlite3_stmt* Remove = C.Prepare("DELETE FROM viitem WHERE SqNo = ?1 AND ITEMNO = ?2");
  // Bindings survive a reset, so the key is bound once here. SQLITE_STATIC means SQLite keeps the
  // pointer without copying, so Sq has to live until the statements are finalized.
  for (sqlite3_stmt* S : {Insert, Read, Update, Remove}) sqlite3_bind_text(S, 1, Sq.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_int(Insert, 2, N);
  sqlite3_bind_int(Remove, 2, N);
  for (auto _ : State) {
    // No transaction is open, so the insert and the header update each commit by themselves inside
    // the timing.
    sqlite3_step(Insert);
    sqlite3_reset(Insert);
    double Local = 0, For = 0, Taxable = 0, ForTaxable = 0, Type[5] = {}, ForType[5] = {};
    int Last = 0;
    while (sqlite3_step(Read) == SQLITE_ROW) {
      Last = sqlite3_column_int(Read, 0);
      const double Net = sqlite3_column_double(Read, 1), Amount = RoundMoney(sqlite3_column_double(Read, 2));
      Local += Net;
      For += Amount;
      if (sqlite3_column_int(Read, 3)) {
        Taxable += Net;
        ForTaxable += Amount;
      }
      const unsigned char* T = sqlite3_column_text(Read, 5);
      // Picks the bucket for the type sums: 4 for a line without a stock code, 1, 2 and 3 for
      // types S, M and W, and 0 for the rest, including a code not found in stock. The timed ITEM3
      // line lands in 3.
      const int K = sqlite3_column_text(Read, 4) == nullptr ? 4
                    : T && *T == 'S'                        ? 1
                    : T && *T == 'M'                        ? 2
                    : T && *T == 'W'                        ? 3
                                                            : 0;
      Type[K] += Net;
      ForType[K] += Amount;
    }
    sqlite3_reset(Read);
    // The second discount applies to what the first leaves: 200 gives 20, then 5 percent of 180
    // gives 9.
    const double Disc1 = RoundMoney(For * 10 / 100), Disc2 = RoundMoney((For - Disc1) * 5 / 100);
    // Both discounts come off the taxable sum before tax. 200 gives a base of 171 and a first tax
    // of 8.55, and the second tax is then 8 percent of 179.55.
    const double Base = RoundMoney(0.9 * RoundMoney(ForTaxable) * 0.95), Tax1 = RoundMoney(Base * 5 / 100);
    // The order has to match ?2 to ?21 in the update. The foreign sums are stored as they are,
    // because each amount was rounded before it was added.
    const double Values[] = {RoundMoney(Local),
                             For,
                             RoundMoney(Taxable),
                             RoundMoney(ForTaxable),
                             RoundMoney(Type[0]),
                             ForType[0],
                             RoundMoney(Type[1]),
                             ForType[1],
                             RoundMoney(Type[2]),
                             ForType[2],
                             RoundMoney(Type[3]),
                             ForType[3],
                             RoundMoney(Type[4]),
                             ForType[4],
                             Disc1,
                             RoundMoney(Disc1 * 7.8),
                             Disc2,
                             RoundMoney(Disc2 * 7.8),
                             Tax1,
                             RoundMoney((Base + Tax1) * 8 / 100)};
    // Parameter 1 holds the key, so value 0 goes to ?2.
    for (int I = 0; I < 20; ++I) sqlite3_bind_double(Update, I + 2, Values[I]);
    sqlite3_step(Update);
    sqlite3_reset(Update);
    State.PauseTiming();
    // Lines are read in item order, so the last number seen must be the new line's.
    if (Last != N) State.SkipWithError("the line was not counted");
    // Without the delete, the next insert would break the primary key on SqNo and ITEMNO.
    sqlite3_step(Remove);
    sqlite3_reset(Remove);
    State.ResumeTiming();
  }
  for (sqlite3_stmt* S : {Insert, Read, Update, Remove}) sqlite3_finalize(S);
}
BENCHMARK(BM_SqliteAddVendorInvoiceLine)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
