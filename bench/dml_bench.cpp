// INSERT and UPDATE through statement handles on a database on disk,
// beside SQLite doing the same in the same run: 2,000 inserts of one row
// each through one prepared statement inside a transaction, and an UPDATE
// of every one of 10,000 rows as one statement (its own transaction), and
// a DELETE of all 10,000 rows of a table with a primary key and a second
// index (its own transaction), as the year end clears its tables; and the
// edit of existing rows through the table component as the program updates
// them (1,000 rows of a table with a key and a second index, each found by
// its key, locked and read again by Edit, two figures changed, posted; one
// transaction) beside SQLite's UPDATE of the same row by its key.
// Ratios ours / SQLite's are printed at the end.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "engine/components/dataset_test_support.h"
#include "engine/execution/engine_execution.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"
#include "engine/managers/test_managers_util.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

constexpr int32_t kInserts = 2000;
constexpr int32_t kRows = 10000;

// An engine with the shop database and its table Item (Code, Qty).
class TShop {
 public:
  TShop() {
    Engine->SetLocalExecution(&Execution);
    OpenAndLogin(*Session);
    AddDatabase(*Session, u"Shop", u"Shop");
    Db = OpenShop(*Session);
    AddTable(*Db, u"Item", {u"Code", u"Qty"});
  }
  std::unique_ptr<TVODStatementManager> Prepare(const std::u16string& Text) {
    return std::unique_ptr<TVODStatementManager>(Db->PrepareStatement(Text));
  }
  void Insert(int32_t First, int32_t Count) {
    auto S = Prepare(u"INSERT INTO Item (Code, Qty) VALUES (?, ?)");
    Db->StartTransaction({}, -1);
    for (int32_t I = First; I < First + Count; ++I) {
      S->ParamValues().Params(0)->SetAsInteger(I);
      S->ParamValues().Params(1)->SetAsInteger(I % 7);
      S->Execute();
    }
    Db->Commit(false, false);
  }

  qvs_test::TempFolder Folder;
  TVODEngineExecution Execution;
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* Session = NewSession(*Engine, {U16(Folder.str())});
  TVODLocalDatabaseManager* Db = nullptr;
};

sqlite3* OpenSqlite(const std::string& Path) {
  sqlite3* Db = nullptr;
  sqlite3_open(Path.c_str(), &Db);
  sqlite3_exec(Db, "CREATE TABLE item (code INTEGER, qty INTEGER)", nullptr, nullptr, nullptr);
  return Db;
}

void SqliteInsert(sqlite3* Db, int32_t First, int32_t Count) {
  sqlite3_stmt* S = nullptr;
  sqlite3_prepare_v2(Db, "INSERT INTO item (code, qty) VALUES (?, ?)", -1, &S, nullptr);
  sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
  for (int32_t I = First; I < First + Count; ++I) {
    sqlite3_bind_int(S, 1, I);
    sqlite3_bind_int(S, 2, I % 7);
    sqlite3_step(S);
    sqlite3_reset(S);
  }
  sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(S);
}

void BM_Insert(benchmark::State& State) {
  TShop Shop;
  int32_t Next = 0;
  for (auto _ : State) {
    Shop.Insert(Next, kInserts);
    Next += kInserts;
  }
}
BENCHMARK(BM_Insert)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SqliteInsert(benchmark::State& State) {
  qvs_test::TempFolder Folder;
  sqlite3* Db = OpenSqlite(Folder.str() + "/shop.db");
  int32_t Next = 0;
  for (auto _ : State) {
    SqliteInsert(Db, Next, kInserts);
    Next += kInserts;
  }
  sqlite3_close(Db);
}
BENCHMARK(BM_SqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_UpdateAll(benchmark::State& State) {
  TShop Shop;
  Shop.Insert(0, kRows);
  auto Update = Shop.Prepare(u"UPDATE Item SET Qty = Qty + 1");
  for (auto _ : State) Update->Execute();
}
BENCHMARK(BM_UpdateAll)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SqliteUpdateAll(benchmark::State& State) {
  qvs_test::TempFolder Folder;
  sqlite3* Db = OpenSqlite(Folder.str() + "/shop.db");
  SqliteInsert(Db, 0, kRows);
  for (auto _ : State) sqlite3_exec(Db, "UPDATE item SET qty = qty + 1", nullptr, nullptr, nullptr);
  sqlite3_close(Db);
}
BENCHMARK(BM_SqliteUpdateAll)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DeleteAll(benchmark::State& State) {
  TShop Shop;
  Shop.Prepare(u"CREATE INDEX ByCode ON Item (Code)")->Execute();
  Shop.Prepare(u"CREATE INDEX ByQty ON Item (Qty)")->Execute();
  auto Delete = Shop.Prepare(u"DELETE FROM Item");
  for (auto _ : State) {
    State.PauseTiming();
    Shop.Insert(0, kRows);
    State.ResumeTiming();
    Delete->Execute();
  }
}
BENCHMARK(BM_DeleteAll)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SqliteDeleteAll(benchmark::State& State) {
  qvs_test::TempFolder Folder;
  sqlite3* Db = OpenSqlite(Folder.str() + "/shop.db");
  sqlite3_exec(Db, "CREATE INDEX bycode ON item (code)", nullptr, nullptr, nullptr);
  sqlite3_exec(Db, "CREATE INDEX byqty ON item (qty)", nullptr, nullptr, nullptr);
  for (auto _ : State) {
    State.PauseTiming();
    SqliteInsert(Db, 0, kRows);
    State.ResumeTiming();
    sqlite3_exec(Db, "DELETE FROM item", nullptr, nullptr, nullptr);
  }
  sqlite3_close(Db);
}
BENCHMARK(BM_SqliteDeleteAll)->Unit(benchmark::kMillisecond)->Iterations(5);

// ----- editing rows through the table component

constexpr int32_t kEditedRows = 1000;

// Bills (BillNo, MCode, Total, Paid, ForPaid) keyed by BillNo, with a
// second index on MCode, as the open bills a payment moves.
struct TBillShop {
  TBillShop() {
    using namespace components_test;
    Engine = std::make_unique<TVODEngine>();
    Engine->Handle()->Settings().SetPasswordIterations(1);
    Engine->Handle()->SetLocalExecution(&Execution);
    Engine->SetConfigPath(QString::fromStdString(Folder.str()));
    Session = LocalSession(nullptr);
    Session->SetSessionName("Bills");
    Session->SetLoginUser("Administrator");
    Session->SetLoginPassword("ZorvaNight");
    Session->Open();
    managers_test::AddDatabase(static_cast<TVODLocalSessionManager&>(*Session->Handle()), u"Shop", u"Shop");
    Db = std::make_unique<TVODDatabase>(Session.get());
    Db->SetDatabaseName("BillBooks");
    Db->SetDatabase("Shop");
    Db->Open();
    AddTable(*static_cast<TVODLocalDatabaseManager*>(Db->Handle()), u"Bills",
             {{u"BillNo", kTypeChar, 10},
              {u"MCode", kTypeChar, 10},
              {u"Total", kTypeFloat},
              {u"Paid", kTypeFloat},
              {u"ForPaid", kTypeFloat}},
             {{u"BillKey", 1, {u"BillNo"}}, {u"ByParty", 0, {u"MCode"}}});
    Bills = std::make_unique<TVODTable>();
    Bills->SetSessionName("Bills");
    Bills->SetDatabaseName("BillBooks");
    Bills->SetTableName("Bills");
    Bills->Open();
    Db->StartTransaction();
    for (int32_t N = 0; N < kEditedRows; ++N)
      Bills->AppendRecord({Variant(Name(N)), Variant(u"C" + IntToStr(N % 10)), Variant(10.0), Variant(0.0),
                           Variant(0.0)});
    Db->Commit(true);
    Bills->SetIndexName("BillKey");
    Paid = Bills->FieldByName("Paid");
    ForPaid = Bills->FieldByName("ForPaid");
  }
  ~TBillShop() {
    Bills.reset();
    Db.reset();
    Session.reset();
    Engine.reset();
    FreeDefaultComponents();
  }
  static std::u16string Name(int32_t N) { return u"SI" + IntToStr(100000 + N); }

  qvs_test::TempFolder Folder;
  components_test::TestExecution Execution;
  std::unique_ptr<TVODEngine> Engine;
  std::unique_ptr<TVODSession> Session;
  std::unique_ptr<TVODDatabase> Db;
  std::unique_ptr<TVODTable> Bills;
  TField* Paid = nullptr;
  TField* ForPaid = nullptr;
};

// The bills are visited in a scattered order, as the lines of a document
// name them, so that no visit is the row after the one before.
int32_t Visit(int32_t I) { return static_cast<int32_t>((static_cast<int64_t>(I) * 389) % kEditedRows); }

void BM_EditRows(benchmark::State& State) {
  TBillShop Shop;
  TVODTable& Bills = *Shop.Bills;
  for (auto _ : State) {
    Shop.Db->StartTransaction();
    for (int32_t I = 0; I < kEditedRows; ++I) {
      if (!Bills.FindKey({Variant(TBillShop::Name(Visit(I)))})) State.SkipWithError("bill missing");
      Bills.Edit();
      Shop.Paid->SetAsFloat(Shop.Paid->AsFloat() + 1.5);
      Shop.ForPaid->SetAsFloat(Shop.ForPaid->AsFloat() + 1.5);
      Bills.Post();
    }
    Shop.Db->Commit(true);
  }
}
BENCHMARK(BM_EditRows)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

void BM_SqliteEditRows(benchmark::State& State) {
  qvs_test::TempFolder Folder;
  sqlite3* Db = nullptr;
  sqlite3_open((Folder.str() + "/bills.db").c_str(), &Db);
  sqlite3_exec(Db,
               "CREATE TABLE bills (billno VARCHAR(10) PRIMARY KEY, mcode VARCHAR(10), total FLOAT, paid FLOAT, "
               "forpaid FLOAT);"
               "CREATE INDEX byparty ON bills (mcode); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* Insert = nullptr;
  sqlite3_prepare_v2(Db, "INSERT INTO bills VALUES (?, ?, 10, 0, 0)", -1, &Insert, nullptr);
  auto Name = [](int32_t N) { return "SI" + std::to_string(100000 + N); };
  for (int32_t N = 0; N < kEditedRows; ++N) {
    sqlite3_bind_text(Insert, 1, Name(N).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(Insert, 2, ("C" + std::to_string(N % 10)).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(Insert);
    sqlite3_reset(Insert);
  }
  sqlite3_finalize(Insert);
  sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* Update = nullptr;
  sqlite3_prepare_v2(Db, "UPDATE bills SET paid = paid + 1.5, forpaid = forpaid + 1.5 WHERE billno = ?", -1,
                     &Update, nullptr);
  for (auto _ : State) {
    sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
    for (int32_t I = 0; I < kEditedRows; ++I) {
      sqlite3_bind_text(Update, 1, Name(Visit(I)).c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(Update) != SQLITE_DONE || sqlite3_changes(Db) != 1) State.SkipWithError("bill missing");
      sqlite3_reset(Update);
    }
    sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(Update);
  sqlite3_close(Db);
}
BENCHMARK(BM_SqliteEditRows)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

}  // namespace
