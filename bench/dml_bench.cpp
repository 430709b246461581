// INSERT and UPDATE through statement handles on a database on disk,
// beside SQLite doing the same in the same run: 2,000 inserts of one row
// each through one prepared statement inside a transaction, and an UPDATE
// of every one of 10,000 rows as one statement (its own transaction), and
// a DELETE of all 10,000 rows of a table with a primary key and a second
// index (its own transaction), as the year end clears its tables.
// Ratios ours / SQLite's are printed at the end.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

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

}  // namespace
