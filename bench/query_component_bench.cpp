// The query component as the retail program uses it: a prepared lookup
// reopened with a new parameter value for each key, and a filtered SELECT
// browsed to its end; beside SQLite doing the same with a prepared
// statement.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "engine/components/dataset_test_support.h"
#include "engine/components/query.h"

using namespace components_test;

namespace {

constexpr int32_t kRows = 2000;

// One shop with a table of kRows rows, made once for the program, on an
// engine that runs statements.
struct Shop {
  Shop() {
    Engine = std::make_unique<TVODEngine>();
    Engine->Handle()->Settings().SetPasswordIterations(1);
    Engine->Handle()->SetLocalExecution(&Execution);
    Engine->SetConfigPath(QString::fromStdString(Folder.str()));
    Session = LocalSession(nullptr);
    Session->SetSessionName("Bench");
    Session->SetLoginUser("Administrator");
    Session->SetLoginPassword("ZorvaNight");
    Session->Open();
    managers_test::AddDatabase(static_cast<TVODLocalSessionManager&>(*Session->Handle()), u"Shop", u"Shop");
    Setup = std::make_unique<TVODDatabase>(Session.get());
    Setup->SetDatabaseName("Setup");
    Setup->SetDatabase("Shop");
    Setup->Open();
    AddTable(*static_cast<TVODLocalDatabaseManager*>(Setup->Handle()), u"Items",
             {{u"ItemNo", kTypeInteger}, {u"Name", kTypeChar, 20}, {u"Qty", kTypeInteger}},
             {{u"ItemKey", 1, {u"ItemNo"}}});
    TVODTable T;
    T.SetSessionName("Bench");
    T.SetDatabaseName("Shop");
    T.SetTableName("Items");
    T.Open();
    for (int32_t N = 1; N <= kRows; ++N)
      T.AppendRecord({Variant(N), Variant(u"item " + IntToStr(N)), Variant(N % 17)});

    sqlite3_open((Folder.str() + "/bench.sqlite").c_str(), &Db);
    sqlite3_exec(Db, "CREATE TABLE Items (ItemNo INTEGER PRIMARY KEY, Name VARCHAR(20), Qty INTEGER)", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* Insert = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO Items VALUES (?, ?, ?)", -1, &Insert, nullptr);
    for (int32_t N = 1; N <= kRows; ++N) {
      const std::string Name = "item " + std::to_string(N);
      sqlite3_bind_int(Insert, 1, N);
      sqlite3_bind_text(Insert, 2, Name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(Insert, 3, N % 17);
      sqlite3_step(Insert);
      sqlite3_reset(Insert);
    }
    sqlite3_finalize(Insert);
    sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~Shop() {
    sqlite3_close(Db);
    Setup.reset();
    Session.reset();
    Engine.reset();
    FreeDefaultComponents();
  }

  qvs_test::TempFolder Folder;
  TVODEngineExecution Execution;
  std::unique_ptr<TVODEngine> Engine;
  std::unique_ptr<TVODSession> Session;
  std::unique_ptr<TVODDatabase> Setup;
  sqlite3* Db = nullptr;
};

Shop& TheShop() {
  static Shop S;
  return S;
}

std::unique_ptr<TVODQuery> MakeQuery(const QString& SQL) {
  TheShop();
  auto Q = std::make_unique<TVODQuery>();
  Q->SetSessionName("Bench");
  Q->SetDatabaseName("Shop");
  Q->SetSQLText(SQL);
  return Q;
}

// 100 lookups by key per iteration, each a close, a new value and an open.
void BM_QueryLookup(benchmark::State& State) {
  std::unique_ptr<TVODQuery> Q = MakeQuery("SELECT Name, Qty FROM Items WHERE ItemNo = :ItemNo");
  Q->Prepare();
  TParam* Key = Q->ParamByName("ItemNo");
  for (auto _ : State) {
    int64_t Sum = 0;
    for (int32_t N = 1; N <= 100; ++N) {
      Q->Close();
      Key->SetAsInteger(N * 17 % kRows + 1);
      Q->Open();
      Sum += Q->FieldByName("Qty")->AsInteger();
    }
    benchmark::DoNotOptimize(Sum);
  }
}

void BM_SqliteQueryLookup(benchmark::State& State) {
  sqlite3* Db = TheShop().Db;
  sqlite3_stmt* Select = nullptr;
  sqlite3_prepare_v2(Db, "SELECT Name, Qty FROM Items WHERE ItemNo = ?", -1, &Select, nullptr);
  for (auto _ : State) {
    int64_t Sum = 0;
    for (int32_t N = 1; N <= 100; ++N) {
      sqlite3_bind_int(Select, 1, N * 17 % kRows + 1);
      if (sqlite3_step(Select) == SQLITE_ROW) Sum += sqlite3_column_int(Select, 1);
      sqlite3_reset(Select);
    }
    benchmark::DoNotOptimize(Sum);
  }
  sqlite3_finalize(Select);
}

// A copied result of about a sixth of the rows, opened and browsed.
void BM_QueryBrowse(benchmark::State& State) {
  std::unique_ptr<TVODQuery> Q = MakeQuery("SELECT Name, Qty FROM Items WHERE Qty < :Qty ORDER BY Name");
  Q->Prepare();
  Q->ParamByName("Qty")->SetAsInteger(3);
  for (auto _ : State) {
    Q->Close();
    Q->Open();
    int64_t Sum = 0;
    TField* Qty = Q->FieldByName("Qty");
    TField* Name = Q->FieldByName("Name");
    for (Q->First(); !Q->Eof(); Q->Next()) Sum += Qty->AsInteger() + Name->AsString().size();
    benchmark::DoNotOptimize(Sum);
  }
}

void BM_SqliteQueryBrowse(benchmark::State& State) {
  sqlite3* Db = TheShop().Db;
  sqlite3_stmt* Select = nullptr;
  sqlite3_prepare_v2(Db, "SELECT Name, Qty FROM Items WHERE Qty < ? ORDER BY Name", -1, &Select, nullptr);
  for (auto _ : State) {
    sqlite3_bind_int(Select, 1, 3);
    int64_t Sum = 0;
    while (sqlite3_step(Select) == SQLITE_ROW) {
      const auto* Text = reinterpret_cast<const char*>(sqlite3_column_text(Select, 0));
      Sum += sqlite3_column_int(Select, 1) + static_cast<int64_t>(std::char_traits<char>::length(Text));
    }
    sqlite3_reset(Select);
    benchmark::DoNotOptimize(Sum);
  }
  sqlite3_finalize(Select);
}

}  // namespace

BENCHMARK(BM_QueryLookup)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_SqliteQueryLookup)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_QueryBrowse)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_SqliteQueryBrowse)->Unit(benchmark::kMillisecond)->Repetitions(3);
