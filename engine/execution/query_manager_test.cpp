// SELECT over real tables: copied and live results, joins, grouping, set
// operations, subqueries, ranges and plans.

#include "engine/execution/query_manager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/catalog/views.h"
#include "engine/execution/execution_test_support.h"
#include "engine/sql/statement_parser.h"
#include "engine/sql/validater.h"
#include "engine/storage/table_manager_test_util.h"

namespace {

std::string U8(const std::u16string& S) { return exec_test::Utf8Text(S); }

// The sources a query opens, from the storage fixture's database.
class FixtureSources : public TVODQueryDatabase {
 public:
  FixtureSources(table_test::FakeDatabase& Db, TVODCatalog& Catalog) : FDb(Db), FCatalog(Catalog) {}
  TVODLocalDatabase& LocalDatabase() override { return FDb; }
  TVODCatalog& Catalog() override { return FCatalog; }
  TVODVirtualTableManager& OpenSource(const std::u16string&, const std::u16string& Name) override {
    ++Opened;
    return FDb.Open(*FCatalog.FindTable(*FCatalog.DefaultSchema(), Name, nullptr, true, true));
  }
  void CloseSource(TVODVirtualTableManager& Manager) override {
    ++Closed;
    Manager.Close(false, true, true);
  }
  int Opened = 0;
  int Closed = 0;

 private:
  table_test::FakeDatabase& FDb;
  TVODCatalog& FCatalog;
};

class QueryDb : public exec_test::FakeDatabase {
 public:
  explicit QueryDb(TVODQueryDatabase& Q) : exec_test::FakeDatabase(u"Shop"), FQuery(Q) {}
  TVODQueryDatabase* QueryDatabase() override { return &FQuery; }

 private:
  TVODQueryDatabase& FQuery;
};

// Shop: Id INTEGER primary key, Name VARCHAR(20).
// Sale: Id INTEGER primary key, Store INTEGER (index ByStore), Amount INTEGER.
class QueryTest : public table_test::ShopCatalog {
 protected:
  QueryTest() : ShopCatalog(false) {
    Config.SetParser(&Parser);
    Config.SetValidater(&Validater);
    auto S = NewTable(u"Shop");
    TVODColumn* ShopId = AddColumn(*S, u"Id", 6);
    AddColumn(*S, u"Name", 1, 20);
    KeyWithIndex(*S, u"ShopKey", kPrimaryKey, {ShopId});
    Finish(*S, 8);
    Shop = AddToSchema(std::move(S));
    auto T = NewTable(u"Sale");
    TVODColumn* SaleId = AddColumn(*T, u"Id", 6);
    TVODColumn* Store = AddColumn(*T, u"Store", 6);
    AddColumn(*T, u"Amount", 6);
    KeyWithIndex(*T, u"SaleKey", kPrimaryKey, {SaleId});
    AddIndex(*T, u"ByStore", 0, {Store});
    Finish(*T, 9);
    Sale = AddToSchema(std::move(T));

    Db = std::make_unique<table_test::FakeDatabase>(Config, Folder);
    Sources = std::make_unique<FixtureSources>(*Db, Catalog);
    Exec = std::make_unique<QueryDb>(*Sources);
    Base.SetDatabaseManager(Exec.get());
    Scope = std::make_unique<TVODContextScope>(Evaluator, Base);
    Insert(*Shop, {{1, u"North"}, {2, u"South"}, {3, u"East"}});
    InsertSales({{1, 1, 10}, {2, 1, 20}, {3, 2, 5}, {4, 9, 7}});
  }
  ~QueryTest() override {
    Managers.clear();
    Queries.clear();
    Scope.reset();
    Db.reset();
  }

  void Insert(TVODBaseTable& Table, const std::vector<std::pair<int32_t, std::u16string>>& Rows) {
    std::unique_ptr<TVODLocalCursor> C = OpenLocalCursor(Db->Open(Table), &Evaluator, u"Fill", false, false, false);
    std::unique_ptr<TVODCursorRow> Row = C->CreateRow(false);
    for (const auto& [Id, Name] : Rows) {
      C->InitializeRow(*Row);
      Row->Values().Items(1)->SetAsInteger(Id);
      Row->Values().Items(2)->SetAsString(Name);
      C->Insert(*Row);
    }
  }
  void InsertSales(const std::vector<std::array<int32_t, 3>>& Rows) {
    std::unique_ptr<TVODLocalCursor> C = OpenLocalCursor(Db->Open(*Sale), &Evaluator, u"Fill", false, false, false);
    std::unique_ptr<TVODCursorRow> Row = C->CreateRow(false);
    for (const auto& R : Rows) {
      C->InitializeRow(*Row);
      for (int32_t i = 0; i < 3; ++i) Row->Values().Items(i + 1)->SetAsInteger(R[static_cast<size_t>(i)]);
      C->Insert(*Row);
    }
  }

  TVODQueryManager& Prepare(const std::u16string& Text, bool Live = false, bool Plan = false) {
    auto Q = std::make_unique<TVODCatalogQuery>(nullptr);
    Q->SetCatalog(&Catalog);
    Q->SetExpression(Text);
    Q->Compile();
    auto M = std::make_unique<TVODQueryManager>();
    M->Create(&Evaluator, Q->Tokens());
    M->WantLiveResult = Live;
    M->WantExecutionPlan = Plan;
    M->Prepare();
    Queries.push_back(std::move(Q));
    Managers.push_back(std::move(M));
    return *Managers.back();
  }

  // The visible columns of every row, "a|b", in cursor order.
  static std::vector<std::string> Rows(TVODLocalCursor& C) {
    std::vector<std::string> Out;
    std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
    for (C.First(); !C.EoF(); C.Next()) {
      C.GetCurrentRow(*Row, false);
      std::string Line;
      for (int32_t i = 0; i < C.CursorColumns().Count(); ++i) {
        TVODValue* V = Row->Values().Items(C.CursorColumns().CursorColumn(i)->SourceColumn()->Position());
        if (i > 0) Line += "|";
        Line += V->Null() ? "NULL" : U8(V->AsString());
      }
      Out.push_back(Line);
    }
    return Out;
  }

  std::vector<std::string> Run(TVODQueryManager& M, bool* Executed = nullptr) {
    bool Ran = false;
    std::unique_ptr<TVODLocalCursor> Cursor;
    M.Execute(true, u"Result", false, Ran, Cursor, true, false);
    if (Executed != nullptr) *Executed = Ran;
    return Cursor != nullptr ? Rows(*Cursor) : std::vector<std::string>{};
  }
  std::vector<std::string> Select(const std::u16string& Text) { return Run(Prepare(Text)); }

  qvs_test::TempFolder Tmp;
  std::u16string Folder = table_test::U(Tmp.path());
  TVODStatementParser Parser;
  TVODExprValidater Validater{true};
  TVODBaseTable* Shop = nullptr;
  TVODBaseTable* Sale = nullptr;
  std::unique_ptr<table_test::FakeDatabase> Db;
  std::unique_ptr<FixtureSources> Sources;
  std::unique_ptr<QueryDb> Exec;
  TVODLocalExprEvaluator Evaluator{1, true};
  TVODEvaluatorContext Base;
  std::unique_ptr<TVODContextScope> Scope;
  std::vector<std::unique_ptr<TVODCatalogQuery>> Queries;
  std::vector<std::unique_ptr<TVODQueryManager>> Managers;
};

TEST_F(QueryTest, CopiedResultsGiveTheRowsOfEachShape) {
  struct Case {
    const char16_t* Sql;
    std::vector<std::string> Rows;
  };
  const Case Cases[] = {
      {u"SELECT Id, Amount FROM Sale WHERE Amount > 6 ORDER BY Amount DESC", {"2|20", "1|10", "4|7"}},
      {u"SELECT Store, SUM(Amount) AS T, COUNT(*) AS N FROM Sale GROUP BY Store HAVING SUM(Amount) > 6 ORDER BY Store",
       {"1|30|2", "9|7|1"}},
      {u"SELECT DISTINCT Store FROM Sale ORDER BY Store", {"1", "2", "9"}},
      {u"SELECT COUNT(*) AS N, SUM(Amount) AS S FROM Sale WHERE Amount > 100", {"0|NULL"}},
      {u"SELECT COUNT(*) AS N, MAX(Amount) AS M FROM Sale", {"4|20"}},
      {u"SELECT 1 + 1 AS Two", {"2"}},
      {u"SELECT s.Id, h.Name FROM Sale s INNER JOIN Shop h ON s.Store = h.Id ORDER BY s.Id",
       {"1|North", "2|North", "3|South"}},
      {u"SELECT s.Id, h.Name FROM Sale s LEFT OUTER JOIN Shop h ON s.Store = h.Id ORDER BY s.Id",
       {"1|North", "2|North", "3|South", "4|NULL"}},
      {u"SELECT h.Name, s.Id FROM Sale s RIGHT OUTER JOIN Shop h ON s.Store = h.Id ORDER BY h.Name, s.Id",
       {"East|NULL", "North|1", "North|2", "South|3"}},
      {u"SELECT s.Id, h.Name FROM Sale s INNER JOIN Shop h ON s.Store = h.Id WHERE h.Name = 'North' AND s.Amount > 10",
       {"2|North"}},
      {u"SELECT Id FROM Sale WHERE Store IN (SELECT Id FROM Shop) ORDER BY Id", {"1", "2", "3"}},
      {u"SELECT Name FROM Shop h WHERE EXISTS (SELECT Id FROM Sale s WHERE s.Store = h.Id) ORDER BY Name",
       {"North", "South"}},
      {u"SELECT Id, (SELECT Name FROM Shop WHERE Shop.Id = Sale.Store) AS N FROM Sale ORDER BY Id",
       {"1|North", "2|North", "3|South", "4|NULL"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(U8(C.Sql));
    try {
      EXPECT_EQ(Select(C.Sql), C.Rows);
    } catch (const std::exception& E) {
      ADD_FAILURE() << E.what();
    }
  }
}

}  // namespace
