// Browsing a table through the engine's dataset (every row fetched into a
// record buffer, two fields read) beside SQLite stepping a SELECT of the
// same rows; and single field writes and reads of a record being edited
// (a money, a text and a whole-number field of a 20-column line, as the
// program's saves write them) beside SQLite binding the same values to a
// prepared INSERT and reading them from a stepped SELECT.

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

    AddTable(*static_cast<TVODLocalDatabaseManager*>(Setup->Handle()), u"Lines", LineColumns(),
             {{u"LineKey", 1, {u"BillNo", u"LineNo"}}});
    TVODTable L;
    L.SetSessionName("Bench");
    L.SetDatabaseName("Shop");
    L.SetTableName("Lines");
    L.Open();
    L.Append();
    L.FieldByName("BillNo")->SetAsString("S0001");
    L.FieldByName("LineNo")->SetAsInteger(1);
    L.FieldByName("ItemNo")->SetAsString("ITEM-1");
    L.Post();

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
    std::string Create = "CREATE TABLE Lines (";
    for (const ColumnSpec& C : LineColumns())
      Create += std::string(Create.back() == '(' ? "" : ", ") + ToUtf8(C.Name) + " " +
                (C.DataType == kTypeChar ? "VARCHAR(40)" : C.DataType == kTypeInteger ? "INTEGER" : "NUMERIC");
    Create += ", PRIMARY KEY (BillNo, LineNo))";
    sqlite3_exec(Db, Create.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(Db,
                 "INSERT INTO Lines (BillNo, LineNo, ItemNo, Amount, Remark, OrderLine) "
                 "VALUES ('S0001', 1, 'ITEM-1', 123.45, 'gift wrapped', 7)",
                 nullptr, nullptr, nullptr);
  }

  // A sales line's shape: texts, whole numbers and money (four places).
  static std::vector<ColumnSpec> LineColumns() {
    return {{u"BillNo", kTypeChar, 12},      {u"LineNo", kTypeInteger},        {u"ItemNo", kTypeChar, 20},
            {u"Descr", kTypeChar, 40},       {u"Unit", kTypeChar, 6},          {u"Qty", kTypeDecimal, 19, 0, 4},
            {u"Price", kTypeDecimal, 19, 0, 4}, {u"Disc", kTypeDecimal, 19, 0, 4}, {u"Cost", kTypeDecimal, 19, 0, 4},
            {u"TaxRate", kTypeDecimal, 19, 0, 4}, {u"Tax", kTypeDecimal, 19, 0, 4}, {u"LocNo", kTypeChar, 6},
            {u"OrderNo", kTypeChar, 12},     {u"BatchNo", kTypeChar, 20},      {u"SerialNo", kTypeChar, 20},
            {u"Weight", kTypeDecimal, 19, 0, 4}, {u"Remark", kTypeChar, 40}, {u"OrderLine", kTypeInteger},
            {u"Amount", kTypeDecimal, 19, 0, 4}, {u"Status", kTypeInteger}};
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

// The line, open and in edit state, as a save's events write it.
struct EditedLine {
  EditedLine() {
    TheShop();
    T.SetSessionName("Bench");
    T.SetDatabaseName("Shop");
    T.SetTableName("Lines");
    T.Open();
    T.Edit();
  }
  ~EditedLine() { T.Cancel(); }
  TVODTable T;
};

constexpr int kFieldsPerIteration = 3;

// Each write looks its field up by name, as the program's code does. Out
// of line so that a profiler can be told to count it alone
// (valgrind --tool=callgrind --toggle-collect='*WriteLineFields*').
[[gnu::noinline]] void WriteLineFields(TVODTable& T, int64_t N, const QString& Remark) {
  T.FieldByName("Amount")->SetAsCurrency(Currency::FromRaw(N * 125));
  T.FieldByName("Remark")->SetAsString(Remark);
  T.FieldByName("OrderLine")->SetAsInteger(static_cast<int32_t>(N & 0xFFFF));
}

void BM_FieldWrite(benchmark::State& State) {
  EditedLine E;
  int64_t N = 0;
  const QString Remark = QStringLiteral("gift wrapped");
  for (auto _ : State) WriteLineFields(E.T, ++N, Remark);
  State.SetItemsProcessed(State.iterations() * kFieldsPerIteration);
}

// SQLite's side binds by position, as a program written for it would: the
// yardstick is the cost of handing one value to the engine.
void BM_SqliteFieldWrite(benchmark::State& State) {
  sqlite3* Db = TheShop().Db;
  sqlite3_stmt* Insert = nullptr;
  sqlite3_prepare_v2(Db, "INSERT INTO Lines (Amount, Remark, OrderLine) VALUES (?, ?, ?)", -1, &Insert, nullptr);
  int64_t N = 0;
  const std::string Remark = "gift wrapped";
  for (auto _ : State) {
    ++N;
    sqlite3_bind_double(Insert, 1, static_cast<double>(N) * 0.0125);
    sqlite3_bind_text(Insert, 2, Remark.c_str(), static_cast<int>(Remark.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(Insert, 3, static_cast<int>(N & 0xFFFF));
  }
  sqlite3_finalize(Insert);
  State.SetItemsProcessed(State.iterations() * kFieldsPerIteration);
}

[[gnu::noinline]] void ReadLineFields(const TVODTable& T) {
  Currency Amount = T.FieldByName("Amount")->AsCurrency();
  QString Remark = T.FieldByName("Remark")->AsString();
  int32_t Line = T.FieldByName("OrderLine")->AsInteger();
  benchmark::DoNotOptimize(Amount);
  benchmark::DoNotOptimize(Remark);
  benchmark::DoNotOptimize(Line);
}

void BM_FieldRead(benchmark::State& State) {
  EditedLine E;
  WriteLineFields(E.T, 98760, QStringLiteral("gift wrapped"));
  for (auto _ : State) ReadLineFields(E.T);
  State.SetItemsProcessed(State.iterations() * kFieldsPerIteration);
}

void BM_SqliteFieldRead(benchmark::State& State) {
  sqlite3* Db = TheShop().Db;
  sqlite3_stmt* Select = nullptr;
  sqlite3_prepare_v2(Db, "SELECT Amount, Remark, OrderLine FROM Lines", -1, &Select, nullptr);
  sqlite3_step(Select);
  for (auto _ : State) {
    double Amount = sqlite3_column_double(Select, 0);
    const auto* Text = sqlite3_column_text(Select, 1);
    QString Remark = QString::fromUtf8(reinterpret_cast<const char*>(Text), sqlite3_column_bytes(Select, 1));
    int Line = sqlite3_column_int(Select, 2);
    benchmark::DoNotOptimize(Amount);
    benchmark::DoNotOptimize(Remark);
    benchmark::DoNotOptimize(Line);
  }
  sqlite3_finalize(Select);
  State.SetItemsProcessed(State.iterations() * kFieldsPerIteration);
}

}  // namespace

BENCHMARK(BM_FieldWrite)->Repetitions(3);
BENCHMARK(BM_SqliteFieldWrite)->Repetitions(3);
BENCHMARK(BM_FieldRead)->Repetitions(3);
BENCHMARK(BM_SqliteFieldRead)->Repetitions(3);
BENCHMARK(BM_TableBrowse)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_SqliteTableBrowse)->Unit(benchmark::kMillisecond)->Repetitions(3);
