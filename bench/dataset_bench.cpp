// Browsing a table through the engine's dataset (every row fetched into a
// record buffer, two fields read) beside SQLite stepping a SELECT of the
// same rows.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "engine/components/dataset_test_support.h"

using namespace components_test;

namespace {

constexpr int32_t kRows = 2000;

// One shop with a table of kRows rows, made once for the program.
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
  TestExecution Execution;
  std::unique_ptr<TVODEngine> Engine;
  std::unique_ptr<TVODSession> Session;
  std::unique_ptr<TVODDatabase> Setup;
  sqlite3* Db = nullptr;
};

Shop& TheShop() {
  static Shop S;
  return S;
}

void BM_TableBrowse(benchmark::State& State) {
  TheShop();
  TVODTable T;
  T.SetSessionName("Bench");
  T.SetDatabaseName("Shop");
  T.SetTableName("Items");
  T.Open();
  TField* Name = T.FieldByName("Name");
  TField* Qty = T.FieldByName("Qty");
  for (auto _ : State) {
    int64_t Sum = 0;
    for (T.First(); !T.Eof(); T.Next()) Sum += Qty->AsInteger() + Name->AsString().size();
    benchmark::DoNotOptimize(Sum);
  }
}

void BM_SqliteTableBrowse(benchmark::State& State) {
  sqlite3* Db = TheShop().Db;
  sqlite3_stmt* Select = nullptr;
  sqlite3_prepare_v2(Db, "SELECT Name, Qty FROM Items ORDER BY ItemNo", -1, &Select, nullptr);
  for (auto _ : State) {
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

BENCHMARK(BM_TableBrowse)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_SqliteTableBrowse)->Unit(benchmark::kMillisecond)->Repetitions(3);
