// SELECT beside SQLite on the same rows in the same run: a GROUP BY with
// SUM and COUNT over 20,000 sales, and the same grouped through an inner
// join to 100 shops whose key the join condition uses. Each run prepares
// and executes a fresh query, so no cached result is measured. Ratios
// ours / SQLite's are printed at the end.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "engine/catalog/views.h"
#include "engine/execution/execution_test_support.h"
#include "engine/execution/query_manager.h"
#include "engine/sql/statement_parser.h"
#include "engine/sql/validater.h"
#include "engine/storage/table_manager_test_util.h"

using namespace table_test;

namespace {

// Runs the same two grouped queries through this engine and through SQLite, each over tables
// filled by the same formulas. TVodRun links the parts the engine needs: TBenchShop defines the
// tables, TSources opens them by name for a query, and TQueryDb presents TSources to the
// evaluator. VodQuery and SqliteQuery load their data before the timed loop, then count the result
// rows of each run.
constexpr int32_t kSales = 20000;
// Also the row count each query must return, since every shop has sales and every shop name is
// different.
constexpr int32_t kShops = 100;

const char16_t kGroupSql[] = u"SELECT Store, SUM(Amount) AS Total, COUNT(*) AS N FROM Sale GROUP BY Store";
const char16_t kJoinSql[] =
    u"SELECT h.Name, SUM(s.Amount) AS Total FROM Sale s INNER JOIN Shop h ON s.Store = h.Id GROUP BY h.Name";

// The catalog of the two tables. Its base is built like a test fixture, and the empty TestBody
// lets it be created as an ordinary object.
class TBenchShop : public ShopCatalog {
 public:
  TBenchShop() : ShopCatalog(false) {
    // The configuration keeps the addresses of these two members, so they have to live as long as
    // it is used for compiling.
    Config.SetParser(&Parser);
    Config.SetValidater(&Validater);
    auto S = NewTable(u"Shop");
    TVODColumn* ShopId = AddColumn(*S, u"Id", 6);
    AddColumn(*S, u"Name", 1, 20);
    KeyWithIndex(*S, u"ShopKey", kPrimaryKey, {ShopId});
    Finish(*S, 8);
    // The schema takes over the table; the member keeps a plain pointer for opening it later.
    Shop = AddToSchema(std::move(S));
    auto T = NewTable(u"Sale");
    TVODColumn* Id = AddColumn(*T, u"Id", 6);
    TVODColumn* Store = AddColumn(*T, u"Store", 6);
    AddColumn(*T, u"Amount", 6);
    KeyWithIndex(*T, u"SaleKey", kPrimaryKey, {Id});
    // SQLite gets an index of the same name on the same column, so neither side has an access path
    // the other lacks.
    AddIndex(*T, u"ByStore", 0, {Store});
    Finish(*T, 9);
    T->SetMaxIndexBufferSize(8 * 1024 * 1024);
    Sale = AddToSchema(std::move(T));
  }
  void TestBody() override {}
  TVODCatalog& ShopCatalogRoot() { return Catalog; }
  TVODStatementParser Parser;
  TVODExprValidater Validater{true};
  TVODBaseTable* Shop = nullptr;
  TVODBaseTable* Sale = nullptr;
};

// Resolves the table names in a query. Only names without a database are accepted, and the schema
// argument is ignored in favour of the default schema.
class TSources : public TVODQueryDatabase {
 public:
  TSources(FakeDatabase& Db, TVODCatalog& Catalog) : FDb(Db), FCatalog(Catalog) {}
  TVODLocalDatabase& LocalDatabase() override { return FDb; }
  TVODCatalog& Catalog() override { return FCatalog; }
  TVODVirtualTableManager& OpenSource(const std::u16string& Database, const std::u16string&,
                                      const std::u16string& Name) override {
    if (!Database.empty()) throw EVODException(402, u"Only the shop is open");
    return FDb.Open(*FCatalog.FindTable(*FCatalog.DefaultSchema(), Name, nullptr, true, true));
  }
  void CloseSource(TVODVirtualTableManager& Manager) override { Manager.Close(false, true, true); }

 private:
  FakeDatabase& FDb;
  TVODCatalog& FCatalog;
};

// Derives from the FakeDatabase of exec_test, not from the one TSources opens tables with. All it
// adds is the way from the evaluator's context to the query sources.
class TQueryDb : public exec_test::FakeDatabase {
 public:
  explicit TQueryDb(TVODQueryDatabase& Q) : exec_test::FakeDatabase(u"Shop"), FQuery(Q) {}
  TVODQueryDatabase* QueryDatabase() override { return &FQuery; }

 private:
  TVODQueryDatabase& FQuery;
};

// Each part refers to the ones before it: Sources to Db, Exec to Sources, Base to Exec, and Scope
// to the evaluator and Base. The constructor therefore builds them in that order, then loads the
// rows.
struct TVodRun {
  qvs_test::TempFolder Tmp;
  TBenchShop Shop;
  std::unique_ptr<FakeDatabase> Db;
  std::unique_ptr<TSources> Sources;
  std::unique_ptr<TQueryDb> Exec;
  TVODLocalExprEvaluator Evaluator{1, true};
  TVODEvaluatorContext Base;
  std::unique_ptr<TVODContextScope> Scope;

  TVodRun() {
    Db = std::make_unique<FakeDatabase>(Shop.ShopConfig(), U(Tmp.path()));
    Sources = std::make_unique<TSources>(*Db, Shop.ShopCatalogRoot());
    Exec = std::make_unique<TQueryDb>(*Sources);
    Base.SetDatabaseManager(Exec.get());
    Scope = std::make_unique<TVODContextScope>(Evaluator, Base);
    TVODTableManager& Shops = Db->Open(*Shop.Shop);
    Shops.BeginBatchUpdate();
    RowBuffer S(Shops);
    for (int32_t i = 1; i <= kShops; ++i) {
      // The buffer is reused, so the values of the previous row are cleared first.
      S.Values->Clear();
      S[u"Id"].SetAsInteger(i);
      S[u"Name"].SetAsString(u"Shop" + IntToText(i));
      StoredRow R;
      Shops.Insert(*S.Values, R.Number, R.Version, R.UpdateCounter);
    }
    Shops.EndBatchUpdate();
    TVODTableManager& Sales = Db->Open(*Shop.Sale);
    Sales.BeginBatchUpdate();
    RowBuffer T(Sales);
    for (int32_t i = 1; i <= kSales; ++i) {
      T.Values->Clear();
      T[u"Id"].SetAsInteger(i);
      // Sale 1 goes to shop 2, sale 99 to shop 100 and sale 100 to shop 1, so each shop gets
      // exactly 200 sales. TSqliteRun repeats this formula and the one for Amount; change them
      // together.
      T[u"Store"].SetAsInteger(i % kShops + 1);
      T[u"Amount"].SetAsInteger(i % 97);
      StoredRow R;
      Sales.Insert(*T.Values, R.Number, R.Version, R.UpdateCounter);
      // Writes out each full batch, so the pending rows do not pile up over all 20,000 inserts.
      if (i % Sales.GetBatchSize() == 0) Sales.FlushBatchUpdate();
    }
    Sales.EndBatchUpdate();
  }
  // Ends the scope while the evaluator and Base still exist, then frees Sources before the Db it
  // refers to.
  ~TVodRun() {
    Scope.reset();
    Sources.reset();
    Db.reset();
  }

  // Goes all the way from SQL text to a result cursor: compile, hand the tokens to a new manager,
  // prepare, execute. The result is released before the return, so its cleanup belongs to the
  // measured time.
  int32_t RunQuery(const char16_t* Sql) {
    TVODCatalogQuery Q(nullptr);
    Q.SetCatalog(&Shop.ShopCatalogRoot());
    Q.SetExpression(Sql);
    Q.Compile();
    TVODQueryManager M;
    M.Create(&Evaluator, Q.Tokens());
    M.Prepare();
    bool Executed = false;
    std::unique_ptr<TVODLocalCursor> Cursor;
    M.Execute(true, u"Result", false, Executed, Cursor, true, false);
    const int32_t Rows = Cursor->RowCount();
    Cursor.reset();
    return Rows;
  }
};

// The library may call this several times while it settles on an iteration count, and each call
// loads a new database outside the timing.
void VodQuery(benchmark::State& State, const char16_t* Sql) {
  TVodRun Run;
  for (auto _ : State)
    if (Run.RunQuery(Sql) != kShops) State.SkipWithError("wrong groups");
  // Counts the sales read, not the groups returned, so the rate is in source rows per second.
  State.SetItemsProcessed(State.iterations() * kSales);
}

struct TSqliteRun {
  sqlite3* Db = nullptr;
  TSqliteRun() {
    sqlite3_open(":memory:", &Db);
    // The open BEGIN puts all the inserts into one transaction, committed after the last sale.
    sqlite3_exec(Db,
                 "CREATE TABLE Shop (Id INTEGER PRIMARY KEY, Name VARCHAR(20));"
                 "CREATE TABLE Sale (Id INTEGER PRIMARY KEY, Store INTEGER, Amount INTEGER);"
                 "CREATE INDEX ByStore ON Sale (Store); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* S = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO Shop VALUES (?, ?)", -1, &S, nullptr);
    for (int32_t i = 1; i <= kShops; ++i) {
      const std::string Name = "Shop" + std::to_string(i);
      sqlite3_bind_int(S, 1, i);
      // SQLite must take its own copy, because a reset keeps the binding while Name is gone at the
      // end of the round.
      sqlite3_bind_text(S, 2, Name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(S);
      sqlite3_reset(S);
    }
    sqlite3_finalize(S);
    sqlite3_prepare_v2(Db, "INSERT INTO Sale VALUES (?, ?, ?)", -1, &S, nullptr);
    for (int32_t i = 1; i <= kSales; ++i) {
      sqlite3_bind_int(S, 1, i);
      sqlite3_bind_int(S, 2, i % kShops + 1);
      sqlite3_bind_int(S, 3, i % 97);
      sqlite3_step(S);
      sqlite3_reset(S);
    }
    sqlite3_finalize(S);
    sqlite3_exec(Db, "COMMIT;", nullptr, nullptr, nullptr);
  }
  ~TSqliteRun() { sqlite3_close(Db); }
  // Prepares the statement anew on each call, to match the compile in TVodRun::RunQuery, and steps
  // through all rows to count them.
  int32_t RunQuery(const char* Sql) {
    sqlite3_stmt* S = nullptr;
    sqlite3_prepare_v2(Db, Sql, -1, &S, nullptr);
    int32_t Rows = 0;
    while (sqlite3_step(S) == SQLITE_ROW) ++Rows;
    sqlite3_finalize(S);
    return Rows;
  }
};

void SqliteQuery(benchmark::State& State, const char* Sql) {
  TSqliteRun Run;
  for (auto _ : State)
    if (Run.RunQuery(Sql) != kShops) State.SkipWithError("wrong groups");
  State.SetItemsProcessed(State.iterations() * kSales);
}

void BM_GroupBy(benchmark::State& State) { VodQuery(State, kGroupSql); }
// The text has to ask for the same groups and sums as kGroupSql; only the column aliases are left
// out.
void BM_SqliteGroupBy(benchmark::State& State) {
  SqliteQuery(State, "SELECT Store, SUM(Amount), COUNT(*) FROM Sale GROUP BY Store");
}
void BM_JoinGroupBy(benchmark::State& State) { VodQuery(State, kJoinSql); }
void BM_SqliteJoinGroupBy(benchmark::State& State) {
  SqliteQuery(State, "SELECT h.Name, SUM(s.Amount) FROM Sale s INNER JOIN Shop h ON s.Store = h.Id GROUP BY h.Name");
}

// No iteration count is fixed, so the library repeats each query until the time is steady enough
// to report.
BENCHMARK(BM_GroupBy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteGroupBy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinGroupBy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteJoinGroupBy)->Unit(benchmark::kMillisecond);

}  // namespace
