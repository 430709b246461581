// SELECT over real tables: copied and live results, joins, grouping, set
// operations, subqueries, ranges and plans.

#include "engine/execution/query_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "engine/catalog/views.h"
#include "engine/execution/execution_test_support.h"
#include "engine/foundation/data_types.h"
#include "engine/sql/statement_parser.h"
#include "engine/sql/validater.h"
#include "engine/storage/object_managers.h"
#include "engine/storage/rowset.h"
#include "engine/storage/table_manager_test_util.h"

namespace {

std::string U8(const std::u16string& S) { return exec_test::Utf8Text(S); }

std::vector<std::string> Lines(const std::u16string& Text) {
  std::vector<std::string> Out;
  size_t Start = 0;
  for (;;) {
    const size_t End = Text.find(u"\r\n", Start);
    Out.push_back(U8(Text.substr(Start, End == std::u16string::npos ? std::u16string::npos : End - Start)));
    if (End == std::u16string::npos) return Out;
    Start = End + 2;
  }
}

bool Has(const std::vector<std::string>& Lines, const std::string& Line) {
  return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}


class FixtureDb : public table_test::FakeDatabase {
 public:
  using table_test::FakeDatabase::FakeDatabase;
  TVODViewQueryFactory* ViewQueryFactory() override { return Views; }
  TVODViewQueryFactory* Views = nullptr;
};

// The sources a query opens, from the storage fixture's database; views
// get managers of their own here.
class FixtureSources : public TVODQueryDatabase {
 public:
  FixtureSources(FixtureDb& Db, TVODCatalog& Catalog) : FDb(Db), FCatalog(Catalog) {}
  ~FixtureSources() override {
    for (auto& V : FViews) V->Close(true, false, true);
  }
  TVODLocalDatabase& LocalDatabase() override { return FDb; }
  TVODCatalog& Catalog() override { return FCatalog; }
  TVODVirtualTableManager& OpenSource(const std::u16string& Database, const std::u16string&,
                                      const std::u16string& Name) override {
    if (!Database.empty()) throw EVODException(402, u"Only the shop is open");
    ++Opened;
    TVODVirtualTable* T = FCatalog.FindVirtualTable(*FCatalog.DefaultSchema(), Name, nullptr, true, true);
    if (auto* View = dynamic_cast<TVODView*>(T)) {
      FViews.push_back(std::make_unique<TVODViewManager>(FDb, *View));
      FViews.back()->Open(false);
      return *FViews.back();
    }
    return FDb.Open(*static_cast<TVODBaseTable*>(T));
  }
  void CloseSource(TVODVirtualTableManager& Manager) override {
    ++Closed;
    Manager.Close(false, true, true);
  }
  int Opened = 0;
  int Closed = 0;

 private:
  FixtureDb& FDb;
  TVODCatalog& FCatalog;
  std::vector<std::unique_ptr<TVODViewManager>> FViews;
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
    auto E = NewTable(u"Entry");
    TVODColumn* EntryId = AddColumn(*E, u"Id", kTypeInteger);
    AddColumn(*E, u"Code", kTypeChar, 8)->SetIgnoreCase(true);
    AddColumn(*E, u"Tag", kTypeChar, 3, kSubTypeFixed);
    AddColumn(*E, u"Money", kTypeDecimal, 12)->SetScale(2);
    AddColumn(*E, u"Qty", kTypeSmallInt);
    AddColumn(*E, u"Big", kTypeBigInt);
    AddColumn(*E, u"Rate", kTypeFloat);
    AddColumn(*E, u"Day", kTypeDate);
    KeyWithIndex(*E, u"EntryKey", kPrimaryKey, {EntryId});
    Finish(*E, 10);
    Entry = AddToSchema(std::move(E));

    Db = std::make_unique<FixtureDb>(Config, Folder);
    Sources = std::make_unique<FixtureSources>(*Db, Catalog);
    Exec = std::make_unique<QueryDb>(*Sources);
    ViewFactory = std::make_unique<TVODLocalViewQueryFactory>(Evaluator, *Exec);
    Db->Views = ViewFactory.get();
    Base.SetDatabaseManager(Exec.get());
    Scope = std::make_unique<TVODContextScope>(Evaluator, Base);
    Insert(*Shop, {{1, u"North"}, {2, u"South"}, {3, u"East"}});
    InsertSales({{1, 1, 10}, {2, 1, 20}, {3, 2, 5}, {4, 9, 7}});
  }
  ~QueryTest() override {
    Managers.clear();
    Queries.clear();
    Sources.reset();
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

  // Rows of Entry, one text per column ("NULL" for NULL; Day a day number).
  void InsertEntries(const std::vector<std::array<const char16_t*, 8>>& Rows) {
    std::unique_ptr<TVODLocalCursor> C = OpenLocalCursor(Db->Open(*Entry), &Evaluator, u"Fill", false, false, false);
    std::unique_ptr<TVODCursorRow> Row = C->CreateRow(false);
    for (const auto& R : Rows) {
      C->InitializeRow(*Row);
      for (int32_t i = 0; i < 8; ++i) {
        const std::u16string Text = R[static_cast<size_t>(i)];
        TVODValue* V = Row->Values().Items(i + 1);
        if (Text == u"NULL")
          V->SetNull(true);
        else if (i == 7)
          V->SetAsDate(static_cast<int32_t>(StrToInt(Text)));
        else
          V->SetAsString(Text);
      }
      C->Insert(*Row);
    }
  }

  void AddView(const std::u16string& Name, const std::u16string& Text) {
    std::unique_ptr<TVODConfigObject> Member = Schema().Views().GetNewObject();
    auto* View = static_cast<TVODView*>(Member.get());
    View->SetName(Name);
    View->Definition().SetExpression(Text);
    Schema().Views().Add(std::move(Member));
    View->Compile();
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

  // The result table's rows as stored: each row's status and its bytes
  // after the row header, by row number.
  static std::vector<std::string> StoredRows(TVODQueryManager& M) {
    std::vector<std::string> Out;
    auto* T = dynamic_cast<TVODTableManager*>(M.ResultTableManager());
    if (T == nullptr) return Out;
    std::unique_ptr<TVODRowsetRow> Row = T->CreateNewRow();
    for (int32_t n = 1; n <= T->GetPhysicalRowCount(); ++n) {
      if (!T->GetRowByNumber(n, *Row)) {
        Out.push_back("missing");
        continue;
      }
      TVODMemoryStream& B = Row->BufferStream();
      Out.push_back(std::to_string(Row->Status()) + ":" +
                    std::string(reinterpret_cast<const char*>(B.Memory()) + kRowBufferHeaderSize,
                                static_cast<size_t>(B.Size() - kRowBufferHeaderSize)));
    }
    return Out;
  }

  // Sets one integer column of the sale Id through a cursor of its own.
  void SetSale(int32_t Id, int32_t Position, int32_t Value) {
    std::unique_ptr<TVODLocalCursor> C = OpenLocalCursor(Db->Open(*Sale), &Evaluator, u"Fix", false, false, false);
    std::unique_ptr<TVODCursorRow> Row = C->CreateRow(false);
    for (C->First(); !C->EoF(); C->Next()) {
      C->GetCurrentRow(*Row, false);
      if (Row->Values().Items(1)->AsInteger() != Id) continue;
      C->GetCurrentRow(*Row, true);
      Row->Values().Items(Position)->SetAsInteger(Value);
      C->Update(*Row);
    }
  }

  qvs_test::TempFolder Tmp;
  std::u16string Folder = table_test::U(Tmp.path());
  TVODStatementParser Parser;
  TVODExprValidater Validater{true};
  TVODBaseTable* Shop = nullptr;
  TVODBaseTable* Sale = nullptr;
  TVODBaseTable* Entry = nullptr;
  std::unique_ptr<FixtureDb> Db;
  std::unique_ptr<TVODLocalViewQueryFactory> ViewFactory;
  std::unique_ptr<FixtureSources> Sources;
  std::unique_ptr<QueryDb> Exec;
  TVODLocalExprEvaluator Evaluator{1, true};
  TVODEvaluatorContext Base;
  std::unique_ptr<TVODContextScope> Scope;
  std::vector<std::unique_ptr<TVODCatalogQuery>> Queries;
  std::vector<std::unique_ptr<TVODQueryManager>> Managers;
};

// Groups are met out of order (the walk goes by sale Id); whether they
// are all held in memory, spill into the result table after the first, or
// never use memory, the result is the same.
TEST_F(QueryTest, GroupingGivesTheSameRowsHeldInMemoryOrInTheTable) {
  InsertSales({{5, 2, 1}, {6, 9, 3}, {7, 1, 4}, {8, 2, 5}});
  struct Case {
    const char16_t* Sql;
    std::vector<std::string> Rows;
  };
  const Case Cases[] = {
      {u"SELECT Store, SUM(Amount) AS T, COUNT(*) AS N, COUNT(DISTINCT Amount) AS D, MAX(Id) AS M FROM Sale "
       u"GROUP BY Store",
       {"1|34|3|3|7", "2|11|3|2|8", "9|10|2|2|6"}},
      {u"SELECT Store, AVG(Amount) AS A FROM Sale GROUP BY Store HAVING COUNT(*) > 2 ORDER BY A DESC",
       {"1|11", "2|3"}},  // the average of an INTEGER column is an INTEGER
      {u"SELECT Amount - Amount AS Z, COUNT(*) AS N, Store + 0 AS S FROM Sale GROUP BY Z", {"0|8|2"}},
  };
  for (size_t Held : {size_t{65536}, size_t{1}, size_t{0}}) {
    for (const Case& C : Cases) {
      TVODQueryManager& M = Prepare(C.Sql);
      M.GroupsHeldInMemory = Held;
      EXPECT_EQ(Run(M), C.Rows) << U8(C.Sql) << " holding " << Held;
    }
  }
}

// Groups found by their key's bytes with COUNT and SUM kept as running
// values answer as the general evaluation does, row for row: NULL keys and
// aggregates, COUNT(*) against COUNT(column), exact money, a text key
// under a case-blind collation (the group shows its last row's spelling),
// the other aggregates beside them, HAVING, ORDER BY, an outer join's
// NULL rows, no input, and a sum leaving its type.
TEST_F(QueryTest, GroupingFromRowBuffersAnswersAsTheGeneralPath) {
  InsertEntries({{u"1", u"ab", u"x", u"10.25", u"1", u"5000000000", u"0.1", u"100"},
                 {u"2", u"AB", u"x", u"0.10", u"2", u"NULL", u"0.2", u"100"},
                 {u"3", u"NULL", u"y", u"NULL", u"NULL", u"7", u"NULL", u"101"},
                 {u"4", u"ab", u"x", u"99999.99", u"3", u"-5000000000", u"1e300", u"NULL"},
                 {u"5", u"NULL", u"y", u"-0.05", u"4", u"1", u"-1e300", u"101"},
                 {u"6", u"cd", u"NULL", u"0.01", u"NULL", u"2", u"0.3", u"102"},
                 {u"7", u"AB", u"x", u"1.11", u"32767", u"3", u"0.4", u"100"},
                 {u"8", u"ab", u"x", u"0.07", u"32767", u"4", u"0.5", u"NULL"}});
  const char16_t* const Queries[] = {
      u"SELECT Code, COUNT(*) AS N, COUNT(Money) AS C, SUM(Money) AS M, SUM(Qty) AS Q, SUM(Big) AS B, "
      u"SUM(Rate) AS R, MIN(Tag) AS T, MAX(Code) AS X FROM Entry GROUP BY Code",
      u"SELECT Tag, Day, COUNT(*) AS N, SUM(Money) AS M, COUNT(Qty) AS Q FROM Entry GROUP BY Tag, Day "
      u"ORDER BY N DESC, Tag",
      u"SELECT Day, SUM(Rate) AS R, AVG(Money) AS A, SUM(Id) AS I FROM Entry GROUP BY Day HAVING COUNT(*) > 1",
      u"SELECT Code, COUNT(Code) AS C, COUNT(DISTINCT Tag) AS D, SUM(DISTINCT Qty) AS Q FROM Entry GROUP BY Code",
      u"SELECT Tag, Code, SUM(Id) AS S, Tag AS Again FROM Entry GROUP BY Tag, Code",
      u"SELECT Code, SUM(Qty) AS Q FROM Entry WHERE Id > 100 GROUP BY Code",
      u"SELECT Name, SUM(Amount) AS T, COUNT(*) AS N, COUNT(Name) AS C FROM Sale LEFT OUTER JOIN Shop "
      u"ON Shop.Id = Sale.Store GROUP BY Name",
  };
  auto Answer = [&](const char16_t* Sql, bool Fast, size_t Held) {
    TVODQueryManager& M = Prepare(Sql);
    M.GroupFromRowBuffers = Fast;
    M.GroupsHeldInMemory = Held;
    try {
      return Run(M);
    } catch (const EVODException& E) {
      return std::vector<std::string>{"error: " + U8(E.Message())};
    }
  };
  for (const char16_t* Sql : Queries) {
    const std::vector<std::string> General = Answer(Sql, false, 65536);
    EXPECT_EQ(General, Answer(Sql, false, 0)) << U8(Sql);
    EXPECT_EQ(Answer(Sql, true, 65536), General) << U8(Sql);
    EXPECT_EQ(Answer(Sql, true, 1), General) << U8(Sql);
  }
  // Known answers, so that both paths are not wrong alike.
  EXPECT_EQ(Answer(Queries[0], true, 65536),
            (std::vector<std::string>{"NULL|2|1|-0.05|4|8|-1E300|y  |NULL", "ab|5|5|100011.52|65540|7|1E300|x  |ab",
                                      "cd|1|1|0.01|NULL|2|0.3|NULL|cd"}));
  EXPECT_EQ(Answer(Queries[5], true, 65536), std::vector<std::string>{});

  // A sum that leaves its type fails on both paths alike, also when later
  // rows would bring it back.
  InsertEntries({{u"9", u"ef", u"z", u"NULL", u"NULL", u"9000000000000000000", u"NULL", u"NULL"},
                 {u"10", u"EF", u"z", u"NULL", u"NULL", u"9000000000000000000", u"NULL", u"NULL"},
                 {u"11", u"ef", u"z", u"NULL", u"NULL", u"-9000000000000000000", u"NULL", u"NULL"}});
  const char16_t* Overflow = u"SELECT Tag, SUM(Big) AS B, COUNT(*) AS N FROM Entry GROUP BY Tag";
  const std::vector<std::string> General = Answer(Overflow, false, 65536);
  ASSERT_EQ(General.size(), 1u);
  EXPECT_EQ(General[0].rfind("error: ", 0), 0u) << General[0];
  EXPECT_EQ(Answer(Overflow, true, 65536), General);
}

// The aggregates of a one-row answer kept as running values from the row
// buffers answer as the general evaluation does: products of integer
// columns of every width and of two tables, NULL factors, NULL sums, no
// input, an outer join's NULL rows, items that are not aggregates beside
// them, and a product or sum leaving its type.
TEST_F(QueryTest, OneRowAggregatesFromRowBuffersAnswerAsTheGeneralPath) {
  InsertEntries({{u"1", u"ab", u"x", u"10.25", u"1", u"5000000000", u"0.1", u"100"},
                 {u"2", u"AB", u"x", u"0.10", u"2", u"NULL", u"0.2", u"100"},
                 {u"3", u"NULL", u"y", u"NULL", u"NULL", u"7", u"NULL", u"101"},
                 {u"4", u"ab", u"x", u"99999.99", u"-3", u"-5000000000", u"1e300", u"NULL"},
                 {u"5", u"NULL", u"y", u"-0.05", u"32767", u"1", u"-1e300", u"101"},
                 {u"6", u"cd", u"NULL", u"0.01", u"32767", u"2", u"0.3", u"102"}});
  auto Answer = [&](const char16_t* Sql, bool Fast) {
    TVODQueryManager& M = Prepare(Sql);
    M.GroupFromRowBuffers = Fast;
    try {
      return Run(M);
    } catch (const EVODException& E) {
      return std::vector<std::string>{"error: " + U8(E.Message())};
    }
  };
  struct Case {
    const char16_t* Sql;
    std::vector<std::string> Rows;
  };
  const Case Cases[] = {
      {u"SELECT COUNT(*) AS N, SUM(Qty * Id) AS A, SUM(Id * Qty) AS B, SUM(Qty * Qty) AS C, SUM(Money) AS M, "
       u"COUNT(Qty) AS Q FROM Entry",
       {"6|360430|360430|2147352592|100010.3|5"}},
      {u"SELECT SUM(Big * Qty) AS A, SUM(Id * Big) AS B, MAX(Code) AS X FROM Entry",
       {"20000098301|-14999999962|cd"}},
      {u"SELECT SUM(Qty * Id) AS A, COUNT(*) AS N FROM Entry WHERE Id > 100", {"NULL|0"}},
      {u"SELECT SUM(Qty * Id) AS A FROM Entry WHERE Qty IS NULL", {"NULL"}},
      {u"SELECT SUM(Qty * Id) AS A, 1 + 1 AS Two FROM Entry WHERE Id < 3", {"5|2"}},
      {u"SELECT COUNT(*) AS N, SUM(s.Amount * h.Id) AS T FROM Sale s INNER JOIN Shop h ON s.Store = h.Id",
       {"3|40"}},
      {u"SELECT COUNT(*) AS N, SUM(s.Amount * h.Id) AS T, COUNT(h.Id) AS H FROM Sale s LEFT OUTER JOIN Shop h "
       u"ON s.Store = h.Id",
       {"4|40|3"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(U8(C.Sql));
    const std::vector<std::string> General = Answer(C.Sql, false);
    EXPECT_EQ(Answer(C.Sql, true), General);
    EXPECT_EQ(General, C.Rows);
  }
  // A 32-bit product past its range (32767 * 100000) and a 64-bit one fail
  // on both paths alike, also where earlier rows were added fast.
  InsertEntries({{u"100000", u"ef", u"z", u"NULL", u"32767", u"5000000000", u"NULL", u"NULL"}});
  for (const char16_t* Sql : {u"SELECT SUM(Qty * Id) AS A FROM Entry", u"SELECT SUM(Big * Big) AS A FROM Entry"}) {
    SCOPED_TRACE(U8(Sql));
    const std::vector<std::string> General = Answer(Sql, false);
    ASSERT_EQ(General.size(), 1u);
    EXPECT_EQ(General[0].rfind("error: ", 0), 0u) << General[0];
    EXPECT_EQ(Answer(Sql, true), General);
  }
}

// A sum over a table its row cache cannot hold (read past the cache) counts
// what the session's open transaction holds (rows it deleted, changed and
// added) and, after the rollback, the rows as committed.
TEST_F(QueryTest, AWalkPastTheRowCacheSeesTheOpenTransaction) {
  TVODQueryManager& M = Prepare(u"SELECT COUNT(*) AS N, SUM(Amount) AS T FROM Sale");
  const std::vector<std::string> Before = Run(M);
  ASSERT_EQ(Before.size(), 1u);
  const int64_t N = std::stoll(Before[0]), T = std::stoll(Before[0].substr(Before[0].find('|') + 1));
  auto Answer = [](int64_t Count, int64_t Sum) {
    return std::vector<std::string>{std::to_string(Count) + "|" + std::to_string(Sum)};
  };
  std::vector<std::array<int32_t, 3>> Rows;
  for (int32_t i = 1; i <= 3000; ++i) Rows.push_back({10000 + i, i % 7, i});
  InsertSales(Rows);
  ASSERT_EQ(Run(M), Answer(N + 3000, T + 4501500));
  TVODTableManager& Table = Db->Open(*Sale);
  ASSERT_GT(Table.GetRowsetManager()->LastNumber(), Table.GetRowsetManager()->BufferBucketCount());
  Db->StartTransaction({&Table});
  {
    std::unique_ptr<TVODLocalCursor> C = OpenLocalCursor(Table, &Evaluator, u"Fix", false, false, false);
    std::unique_ptr<TVODCursorRow> Row = C->CreateRow(false);
    for (C->First(); !C->EoF(); C->Next()) {
      C->GetCurrentRow(*Row, false);
      if (Row->Values().Items(1)->AsInteger() <= 10000 || Row->Values().Items(3)->AsInteger() % 1000 != 0) continue;
      C->GetCurrentRow(*Row, true);
      C->Delete(*Row);
    }
  }
  SetSale(11500, 3, 100000);  // was 1500
  InsertSales({{20001, 1, 7}});
  EXPECT_EQ(Run(M), Answer(N + 2998, T + 4594007));
  Db->EndTransaction(false);
  EXPECT_EQ(Run(M), Answer(N + 3000, T + 4501500));
}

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
      {u"SELECT Store, AVG(Amount) AS A FROM Sale GROUP BY Store ORDER BY Store", {"1|15", "2|5", "9|7"}},
      {u"SELECT Store FROM Sale GROUP BY Store HAVING COUNT(*) > 1", {"1"}},
      {u"SELECT COUNT(DISTINCT Store) AS N, MIN(Amount) AS Least FROM Sale", {"3|5"}},
      {u"SELECT COUNT(*) AS N, SUM(Amount) AS S FROM Sale WHERE Amount > 100", {"0|NULL"}},
      {u"SELECT COUNT(*) AS N, MAX(Amount) AS M FROM Sale", {"4|20"}},
      {u"SELECT 1 + 1 AS Two", {"2"}},
      {u"SELECT s.Id, h.Name FROM Sale s INNER JOIN Shop h ON s.Store = h.Id ORDER BY s.Id",
       {"1|North", "2|North", "3|South"}},
      {u"SELECT s.Id, h.Name FROM Sale s LEFT OUTER JOIN Shop h ON s.Store = h.Id ORDER BY s.Id",
       {"1|North", "2|North", "3|South", "4|NULL"}},
      {u"SELECT h.Name, s.Id FROM Sale s RIGHT OUTER JOIN Shop h ON s.Store = h.Id ORDER BY h.Name, s.Id",
       {"East|NULL", "North|1", "North|2", "South|3"}},
      {u"SELECT x.Name, s.Id FROM Sale s INNER JOIN Shop h ON s.Store = h.Id RIGHT OUTER JOIN Shop x ON h.Id = x.Id "
       u"ORDER BY x.Name, s.Id",
       {"East|NULL", "North|1", "North|2", "South|3"}},
      {u"SELECT s.Id, h.Name FROM Sale s INNER JOIN Shop h ON s.Store = h.Id WHERE h.Name = 'North' AND s.Amount > 10",
       {"2|North"}},
      {u"SELECT s.Id, h.Name FROM Sale s, Shop h WHERE s.Store = h.Id ORDER BY s.Id",
       {"1|North", "2|North", "3|South"}},
      {u"SELECT COUNT(*) AS N FROM Sale s, Shop h", {"12"}},
      {u"SELECT Id FROM Sale WHERE Store IN (SELECT Id FROM Shop) ORDER BY Id", {"1", "2", "3"}},
      {u"SELECT Name FROM Shop h WHERE EXISTS (SELECT Id FROM Sale s WHERE s.Store = h.Id) ORDER BY Name",
       {"North", "South"}},
      {u"SELECT Id, (SELECT Name FROM Shop WHERE Shop.Id = Sale.Store) AS N FROM Sale ORDER BY Id",
       {"1|North", "2|North", "3|South", "4|NULL"}},
      // A merged result keeps the left query's order: its rows, then the
      // right query's new ones.
      {u"SELECT Store FROM Sale UNION ALL SELECT Id FROM Shop", {"1", "1", "2", "9", "1", "2", "3"}},
      {u"SELECT Store FROM Sale UNION SELECT Id FROM Shop", {"1", "2", "9", "3"}},
      {u"SELECT Id FROM Shop EXCEPT SELECT Store FROM Sale", {"3"}},
      {u"SELECT Store FROM Sale INTERSECT SELECT Id FROM Shop", {"1", "2"}},
      {u"SELECT Id FROM Sale WHERE Store NOT IN (SELECT Id FROM Shop)", {"4"}},
      {u"SELECT d.Store FROM (SELECT Store FROM Sale WHERE Amount > 6) d ORDER BY d.Store", {"1", "1", "9"}},
      {u"SELECT d.Store, d.T FROM (SELECT Store, SUM(Amount) AS T FROM Sale GROUP BY Store) d WHERE d.T > 6 "
       u"ORDER BY d.Store",
       {"1|30", "9|7"}},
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

// Plain columns go into the result row as the bytes their source row
// holds; what is stored and shown is what evaluating and assigning each
// item stores: NULLs, fixed and variable text, every number type, the NULL
// row of an outer join, items beside expressions.
TEST_F(QueryTest, ColumnsCopiedAsBytesStoreWhatAssignStores) {
  InsertEntries({{u"1", u"ab", u"x", u"10.25", u"1", u"5000000000", u"0.1", u"100"},
                 {u"2", u"AB", u"x", u"0.10", u"2", u"NULL", u"0.2", u"100"},
                 {u"3", u"NULL", u"y", u"NULL", u"NULL", u"7", u"NULL", u"101"},
                 {u"4", u"abcdefgh", u"NULL", u"99999.99", u"3", u"-5000000000", u"1e300", u"NULL"},
                 {u"5", u"", u"", u"-0.05", u"4", u"1", u"-1e300", u"101"}});
  const char16_t* const Queries[] = {
      u"SELECT * FROM Entry ORDER BY Id",
      u"SELECT Id, Code, Tag, Money, Qty, Big, Rate, Day FROM Entry WHERE Id > 1",
      u"SELECT DISTINCT Code, Tag FROM Entry",
      u"SELECT Code AS A, Code || 'z' AS B, Tag, Id + 1 AS C, Day FROM Entry ORDER BY Id",
      u"SELECT s.Id, h.Name, h.Id AS H FROM Sale s LEFT OUTER JOIN Shop h ON s.Store = h.Id ORDER BY s.Id",
  };
  auto Answer = [&](const char16_t* Sql, bool Bytes) {
    TVODQueryManager& M = Prepare(Sql);
    M.CopyColumnBytes = Bytes;
    std::vector<std::string> Shown = Run(M);
    std::vector<std::string> Stored = StoredRows(M);
    Shown.insert(Shown.end(), Stored.begin(), Stored.end());
    return Shown;
  };
  for (const char16_t* Sql : Queries) EXPECT_EQ(Answer(Sql, true), Answer(Sql, false)) << U8(Sql);
  // Day numbers count from 0001-01-01 as day 1.
  EXPECT_EQ(Select(Queries[1]),
            (std::vector<std::string>{"2|AB|x  |0.1|2|NULL|0.2|0001-04-10", "3|NULL|y  |NULL|NULL|7|NULL|0001-04-11",
                                      "4|abcdefgh|NULL|99999.99|3|-5000000000|1E300|NULL",
                                      "5||   |-0.05|4|1|-1E300|0001-04-11"}));
}

// A run again that finds one row where the last run found one writes it
// over the old one; the result table then holds what a new query's holds,
// row by row and byte by byte, whatever the runs before found.
TEST_F(QueryTest, ARunAgainOfOneRowWritesItOverTheLastRunsRow) {
  const std::u16string Sql = u"SELECT Id, Store, Amount FROM Sale WHERE Store = 2";
  TVODQueryManager& M = Prepare(Sql);
  auto Check = [&](const std::vector<std::string>& Expected) {
    EXPECT_EQ(Run(M), Expected);
    TVODQueryManager& Fresh = Prepare(Sql);
    EXPECT_EQ(Run(Fresh), Expected);
    EXPECT_EQ(StoredRows(M), StoredRows(Fresh));
    // A cursor over the result reads the new row, also by its key.
    bool Executed = false;
    std::unique_ptr<TVODLocalCursor> Cursor;
    M.Execute(true, u"Result", false, Executed, Cursor, true, false);
    EXPECT_EQ(Cursor->RowCount(), static_cast<int32_t>(Expected.size()));
    M.KeepSpareCursor(std::move(Cursor));
  };
  Check({"3|2|5"});
  // Another row, another key.
  SetSale(3, 2, 7);
  InsertSales({{5, 2, 50}});
  Check({"5|2|50"});
  // The same row changed.
  SetSale(5, 3, 51);
  Check({"5|2|51"});
  // No row: the old one goes.
  SetSale(5, 2, 8);
  Check({});
  InsertSales({{6, 2, 1}, {7, 2, 2}});
  Check({"6|2|1", "7|2|2"});
  SetSale(7, 2, 9);
  Check({"6|2|1"});
  SetSale(6, 2, 3);
  SetSale(1, 2, 2);
  Check({"1|2|10"});
  // One row and then a second: the first over the old row, the second
  // added.
  SetSale(2, 2, 2);
  Check({"1|2|10", "2|2|20"});

  // A run that fails on its one row leaves none behind, as an emptied
  // result does.
  TVODQueryManager& Big = Prepare(u"SELECT Id, 200000000 * Amount AS Big FROM Sale WHERE Store = 3");
  SetSale(6, 3, 1);
  EXPECT_EQ(Run(Big), std::vector<std::string>{"6|200000000"});
  SetSale(6, 3, 20);
  bool Executed = false;
  std::unique_ptr<TVODLocalCursor> Cursor;
  EXPECT_THROW(Big.Execute(true, u"Result", false, Executed, Cursor, true, false), EVODException);
  ASSERT_NE(Big.ResultTableManager(), nullptr);
  EXPECT_EQ(Big.ResultTableManager()->GetRowCount(), 0);
  SetSale(6, 3, 2);
  EXPECT_EQ(Run(Big), std::vector<std::string>{"6|400000000"});
}

// A look-up its index answers whole reads the rows of its filter, not the
// cursor's: the same rows in the same order as the cursor's walk (which a
// plan asks for), deleted rows left out, and a stopped run stopped.
TEST_F(QueryTest, AnIndexLookUpWalksTheRowsItsFilterFound) {
  InsertSales({{5, 2, 50}, {6, 2, 60}, {7, 3, 70}});
  const std::u16string Sqls[] = {u"SELECT Id, Amount FROM Sale WHERE Store = 2",
                                 u"SELECT Id, Amount FROM Sale WHERE Store = 2 ORDER BY Amount DESC",
                                 u"SELECT DISTINCT Store FROM Sale WHERE Id = 6",
                                 u"SELECT Id FROM Sale WHERE Store = 2 OR Store = 3"};
  // The same rows stored in the same order (their identifiers say it).
  auto Both = [&](const std::u16string& Sql) {
    TVODQueryManager& Walking = Prepare(Sql, false, true);
    TVODQueryManager& Direct = Prepare(Sql);
    const std::vector<std::string> Walked = Run(Walking);
    EXPECT_EQ(Run(Direct), Walked) << U8(Sql);
    EXPECT_EQ(StoredRows(Direct), StoredRows(Walking)) << U8(Sql);
    return Walked;
  };
  for (const std::u16string& Sql : Sqls) Both(Sql);
  EXPECT_EQ(Both(Sqls[0]), (std::vector<std::string>{"3|5", "5|50", "6|60"}));
  TVODQueryManager& M = Prepare(Sqls[0]);
  EXPECT_EQ(Run(M), (std::vector<std::string>{"3|5", "5|50", "6|60"}));
  {
    std::unique_ptr<TVODLocalCursor> C = OpenLocalCursor(Db->Open(*Sale), &Evaluator, u"Fix", false, false, false);
    std::unique_ptr<TVODCursorRow> Row = C->CreateRow(false);
    for (C->First(); !C->EoF(); C->Next()) {
      C->GetCurrentRow(*Row, false);
      if (Row->Values().Items(1)->AsInteger() != 5) continue;
      C->GetCurrentRow(*Row, true);
      C->Delete(*Row);
      break;
    }
  }
  EXPECT_EQ(Run(M), (std::vector<std::string>{"3|5", "6|60"}));
  EXPECT_EQ(Both(Sqls[0]), (std::vector<std::string>{"3|5", "6|60"}));

  Db->SessionFake.StopAtPercent = 50;
  SetSale(6, 3, 61);
  bool Executed = false;
  std::unique_ptr<TVODLocalCursor> Cursor;
  EXPECT_FALSE(M.Execute(true, u"Result", true, Executed, Cursor, true, false));
  Cursor.reset();
  Db->SessionFake.StopAtPercent = 1000;
  EXPECT_EQ(Run(M), (std::vector<std::string>{"3|5", "6|61"}));
}

TEST_F(QueryTest, DistinctBeyondTheKeysColumnsComparesWholeRows) {
  // 128 copies of Store make the whole distinct key; Amount lies beyond it.
  std::u16string Sql = u"SELECT DISTINCT ";
  for (int i = 1; i <= 128; ++i) Sql += u"Store AS S" + IntToText(i) + u", ";
  Sql += u"Amount FROM Sale";
  InsertSales({{5, 1, 10}});
  TVODQueryManager& M = Prepare(Sql);
  std::vector<std::string> Tail;
  for (const std::string& Row : Run(M)) Tail.push_back(Row.substr(Row.rfind('|') - 1));
  std::sort(Tail.begin(), Tail.end());
  EXPECT_EQ(Tail, (std::vector<std::string>{"1|10", "1|20", "2|5", "9|7"}));
}

// Rows met again in a distinct result are known without the index; what
// was met is forgotten when the result is built again, so a new row of a
// changed source still comes in, and a merge that takes rows out is exact.
TEST_F(QueryTest, DistinctRowsMetAgainAreDroppedAndNewOnesKeptOnEveryRun) {
  InsertSales({{5, 1, 10}, {6, 2, 5}, {7, 1, 10}});
  TVODQueryManager& M = Prepare(u"SELECT DISTINCT Store, Amount FROM Sale ORDER BY Store, Amount");
  const std::vector<std::string> First = {"1|10", "1|20", "2|5", "9|7"};
  EXPECT_EQ(Run(M), First);
  InsertSales({{8, 3, 1}, {9, 3, 1}});
  EXPECT_EQ(Run(M), (std::vector<std::string>{"1|10", "1|20", "2|5", "3|1", "9|7"}));
  EXPECT_EQ(Select(u"SELECT DISTINCT Store FROM Sale EXCEPT SELECT Id FROM Shop"), (std::vector<std::string>{"9"}));
  EXPECT_EQ(Select(u"SELECT DISTINCT Store FROM Sale UNION SELECT Id FROM Shop"),
            (std::vector<std::string>{"1", "2", "9", "3"}));
}

// An IN over a subquery is tested row by row; the plan says the subquery
// ran once and each row was looked up in its result.
TEST_F(QueryTest, InSubqueryPlanSaysItRanOnce) {
  InsertSales({{5, 1, 10}, {6, 1, 10}});
  TVODQueryManager& M =
      Prepare(u"SELECT Id FROM Sale WHERE Store IN (SELECT DISTINCT Id FROM Shop WHERE Id < 3) ORDER BY Id", false, true);
  EXPECT_EQ(Run(M), (std::vector<std::string>{"1", "2", "3", "5", "6"}));
  const std::vector<std::string> L = Lines(M.ExecutionPlan());
  EXPECT_TRUE(Has(L, "IN subquery: run once, each row looked up in its result")) << U8(M.ExecutionPlan());
}

TEST_F(QueryTest, ScalarSubqueryOfTwoRowsFailsWhileSetsTakeMany) {
  try {
    Select(u"SELECT Id, (SELECT Id FROM Shop WHERE Id < 3) AS Two FROM Sale");
    ADD_FAILURE() << "no error";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), 1011);
    EXPECT_NE(U8(E.Message()).find("A scalar query can only return a single value"), std::string::npos) << E.what();
  }
  EXPECT_EQ(Select(u"SELECT Id FROM Shop WHERE EXISTS (SELECT Id FROM Sale) AND Id IN (SELECT Store FROM Sale) "
                   u"ORDER BY Id"),
            (std::vector<std::string>{"1", "2"}));
}

TEST_F(QueryTest, RangeStopsThePlainScanAndShowsItsWindow) {
  InsertSales({{5, 1, 1}, {6, 1, 1}, {7, 1, 1}, {8, 1, 1}, {9, 1, 1}, {10, 1, 1}, {11, 1, 1}, {12, 1, 1}});
  TVODQueryManager& M = Prepare(u"SELECT Id FROM Sale RANGE 5 TO 10");
  EXPECT_EQ(Run(M), (std::vector<std::string>{"5", "6", "7", "8", "9", "10"}));
  EXPECT_EQ(M.ResultTableManager()->GetRowCount(), 10);
  EXPECT_EQ(M.AffectedRowCount(), 6);
  EXPECT_EQ(Select(u"SELECT Id FROM Sale ORDER BY Id DESC RANGE 11"), (std::vector<std::string>{"2", "1"}));
  // A live result shows its window of the table.
  TVODQueryManager& Live = Prepare(u"SELECT Id, Store FROM Sale RANGE 3 TO 4", true);
  std::unique_ptr<TVODLocalCursor> Cursor;
  bool Executed = false;
  Live.Execute(true, u"Live", false, Executed, Cursor, false, false);
  EXPECT_TRUE(Live.LiveResult());
  EXPECT_EQ(Rows(*Cursor), (std::vector<std::string>{"3|2", "4|9"}));
}

TEST_F(QueryTest, ViewsRunTheirQueryLiveOrCopied) {
  AddView(u"BigSales", u"SELECT Id, Store, Amount FROM Sale WHERE Amount > 6");
  AddView(u"StoreTotals", u"SELECT Store, SUM(Amount) AS Total FROM Sale GROUP BY Store");
  EXPECT_EQ(Select(u"SELECT Id FROM BigSales ORDER BY Id"), (std::vector<std::string>{"1", "2", "4"}));
  EXPECT_EQ(Select(u"SELECT Store, Total FROM StoreTotals WHERE Total > 6 ORDER BY Store"),
            (std::vector<std::string>{"1|30", "9|7"}));

  TVODViewManager Live(*Db, *static_cast<TVODView*>(Schema().Views().FindByName(u"BigSales", true)));
  Live.Open(false);
  auto* Query = dynamic_cast<TVODViewQueryManager*>(Live.QueryManager());
  ASSERT_NE(Query, nullptr);
  std::unique_ptr<TVODLocalCursor> Cursor = Query->OpenViewCursor(u"BigSales", false, true);
  EXPECT_TRUE(Query->LiveResult());
  EXPECT_EQ(Rows(*Cursor), (std::vector<std::string>{"1|1|10", "2|1|20", "4|9|7"}));
  Cursor.reset();
  Live.Close(true, false, true);
}

TEST_F(QueryTest, ALargerRangeContinuesTheScanUnderTheCachedNotice) {
  TVODQueryManager& M = Prepare(u"SELECT Id FROM Sale RANGE 1 TO 2", false, true);
  EXPECT_EQ(Run(M), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(M.ResultTableManager()->GetRowCount(), 2);
  M.SetRange(2, 4);
  bool Executed = false;
  EXPECT_EQ(Run(M, &Executed), (std::vector<std::string>{"2", "3", "4"}));
  EXPECT_TRUE(Executed);
  const std::vector<std::string> L = Lines(M.ExecutionPlan());
  ASSERT_GT(L.size(), 5u);
  EXPECT_EQ(L[0], std::string(80, '='));
  EXPECT_EQ(L[1].rfind("Cached Execution Plan:  The query result set was cached from the last execution", 0), 0u);
  // The old plan follows, once, and the continued run's footer ends it.
  EXPECT_EQ(std::count(L.begin(), L.end(), "SQL Query (Executed by ZodadudAV 2.24 Build 3)"), 1);
  EXPECT_EQ(L[L.size() - 3].rfind("3 row(s) returned in ", 0), 0u);
}

TEST_F(QueryTest, AStoppedRunReportsTheAbortAndRunsAgainNextTime) {
  Db->SessionFake.StopAtPercent = 50;
  TVODQueryManager& M = Prepare(u"SELECT Id FROM Sale ORDER BY Id", false, true);
  bool Executed = false;
  std::unique_ptr<TVODLocalCursor> Cursor;
  EXPECT_FALSE(M.Execute(true, u"Result", true, Executed, Cursor, true, false));
  const std::vector<std::string> L = Lines(M.ExecutionPlan());
  EXPECT_EQ(L[L.size() - 3].rfind("The execution was aborted, 1 row(s) returned in ", 0), 0u) << L[L.size() - 3];
  Cursor.reset();
  Db->SessionFake.StopAtPercent = 1000;
  EXPECT_EQ(Run(M, &Executed), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_TRUE(Executed);
}

TEST_F(QueryTest, ResultTablesStayInMemoryUnderUnguessableNames) {
  TVODQueryManager& A = Prepare(u"SELECT Id FROM Sale ORDER BY Id");
  TVODQueryManager& B = Prepare(u"SELECT Id FROM Sale ORDER BY Id");
  Run(A);
  Run(B);
  const std::u16string NameA = A.ResultTableManager()->SchemaObject().Name();
  const std::u16string NameB = B.ResultTableManager()->SchemaObject().Name();
  EXPECT_NE(NameA, NameB);
  EXPECT_GE(NameA.size(), 8u + 32u);
  for (const auto& Entry : std::filesystem::directory_iterator(Tmp.path()))
    EXPECT_EQ(Entry.path().filename().string().find("__Result"), std::string::npos) << Entry.path();
}

TEST_F(QueryTest, CountMinAndMaxOfOneTableAreAnsweredWithoutAScan) {
  TVODQueryManager& M = Prepare(u"SELECT COUNT(*) AS N FROM Sale WHERE Store = 1", false, true);
  EXPECT_EQ(Run(M), (std::vector<std::string>{"2"}));
  EXPECT_TRUE(Has(Lines(M.ExecutionPlan()), "Total rows visited: 0"));
  EXPECT_EQ(Select(u"SELECT COUNT(*) AS N FROM Sale WHERE Store = 5"), (std::vector<std::string>{"0"}));
  // MIN and MAX of an indexed column read the ends of its index.
  TVODQueryManager& Max = Prepare(u"SELECT MAX(Store) AS M FROM Sale", false, true);
  EXPECT_EQ(Run(Max), (std::vector<std::string>{"9"}));
  EXPECT_TRUE(Has(Lines(Max.ExecutionPlan()), "Total rows visited: 0"));
  EXPECT_EQ(Select(u"SELECT MIN(Store) AS M FROM Sale"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Select(u"SELECT MIN(Name) AS M FROM Shop WHERE Id > 5"), (std::vector<std::string>{"NULL"}));

  // Under the table's conditions the index end that qualifies answers,
  // whether an index or a row test serves the condition.
  const struct {
    const char16_t* Text;
    const char* Value;
  } Conditioned[] = {
      {u"SELECT MAX(Store) AS M FROM Sale WHERE Amount < 8", "9"},
      {u"SELECT MIN(Store) AS M FROM Sale WHERE Amount < 8", "2"},
      {u"SELECT MAX(Id) AS M FROM Sale WHERE Store = 1", "2"},
      {u"SELECT MIN(Id) AS M FROM Sale WHERE Store > 1 AND Amount > 5", "4"},
      {u"SELECT MIN(Store) AS M FROM Sale WHERE Amount > 100", "NULL"},
      {u"SELECT MAX(Id) AS M FROM Sale WHERE Store IN (SELECT Id FROM Shop)", "3"},
  };
  for (const auto& C : Conditioned) {
    SCOPED_TRACE(U8(C.Text));
    TVODQueryManager& Q = Prepare(C.Text, false, true);
    EXPECT_EQ(Run(Q), (std::vector<std::string>{C.Value}));
    EXPECT_TRUE(Has(Lines(Q.ExecutionPlan()), "Total rows visited: 0"));
  }
}

// A set subquery that reads nothing of the outer row runs once in a run of
// the outer query, however many rows test it, copied or live; the next run
// sees its table's changes. One that reads the outer row runs for each.
TEST_F(QueryTest, AnUncorrelatedSetSubqueryRunsOncePerRun) {
  InsertSales({{5, 1, 10}, {6, 2, 10}, {7, 3, 10}, {8, 2, 1}});
  auto Subquery = [](TVODQueryManager& M) -> TVODQueryManager& {
    TVODExprToken* Found = nullptr;
    std::function<void(TVODExprToken*)> Look = [&](TVODExprToken* T) {
      if (T == nullptr || Found != nullptr) return;
      if (T != M.Tokens() && T->TokenType == ttQUERY) {
        Found = T;
        return;
      }
      Look(T->LeftToken());
      Look(T->RightToken());
      for (int32_t i = 0; i < T->NumArguments(); ++i) Look(T->Argument(i));
    };
    Look(M.Tokens());
    return static_cast<TVODQueryManagerValue*>(Found->Value())->QueryManager();
  };
  for (const bool Live : {false, true}) {
    SCOPED_TRACE(Live ? "live" : "copied");
    TVODQueryManager& M = Prepare(u"SELECT Id FROM Sale WHERE Store IN (SELECT Id FROM Shop WHERE Id <> 2)", Live);
    std::vector<std::string> Got = Run(M);
    std::sort(Got.begin(), Got.end());
    EXPECT_EQ(Got, (std::vector<std::string>{"1", "2", "5", "7"}));
    EXPECT_EQ(Subquery(M).ExecutionCount(), 1);
  }
  TVODQueryManager& Again = Prepare(u"SELECT Id FROM Sale WHERE Store NOT IN (SELECT Id FROM Shop) ORDER BY Id");
  EXPECT_EQ(Run(Again), (std::vector<std::string>{"4"}));
  Insert(*Shop, {{9, u"West"}});
  EXPECT_EQ(Run(Again), (std::vector<std::string>{}));
  EXPECT_EQ(Subquery(Again).ExecutionCount(), 1);

  TVODQueryManager& Each =
      Prepare(u"SELECT Id FROM Sale s WHERE Store - 1 IN (SELECT Id FROM Shop h WHERE h.Id < s.Store) ORDER BY Id");
  EXPECT_EQ(Run(Each), (std::vector<std::string>{"3", "6", "7", "8"}));
  EXPECT_GT(Subquery(Each).ExecutionCount(), 1);
}

// A join's look-up remembers the rows it found for each key through one
// walk: a key met again gives the same rows, the target's own conditions
// applied, and a later run sees rows added since.
TEST_F(QueryTest, AJoinLookUpMetAgainGivesTheSameRows) {
  InsertSales({{5, 2, 10}, {6, 1, 3}});
  const std::u16string Sql =
      u"SELECT a.Id, b.Id FROM Sale a INNER JOIN Sale b ON b.Store = a.Store WHERE b.Amount > 6 "
      u"ORDER BY a.Id, b.Id";
  TVODQueryManager& M = Prepare(Sql, false, true);
  const std::vector<std::string> First = {"1|1", "1|2", "2|1", "2|2", "3|5", "4|4", "5|5", "6|1", "6|2"};
  EXPECT_EQ(Run(M), First);
  const std::vector<std::string> Plan = Lines(M.ExecutionPlan());
  EXPECT_TRUE(std::any_of(Plan.begin(), Plan.end(), [](const std::string& L) {
    return L.rfind("Index scan (Sale.ByStore)", 0) == 0;
  })) << U8(M.ExecutionPlan());
  InsertSales({{7, 1, 50}, {8, 9, 1}});
  EXPECT_EQ(Run(M), (std::vector<std::string>{"1|1", "1|2", "1|7", "2|1", "2|2", "2|7", "3|5", "4|4", "5|5", "6|1",
                                              "6|2", "6|7", "7|1", "7|2", "7|7", "8|4"}));
  std::vector<std::string> Outer =
      Select(u"SELECT a.Id, b.Id FROM Sale a LEFT OUTER JOIN Sale b ON b.Store = a.Store AND b.Amount > 15");
  std::sort(Outer.begin(), Outer.end());
  EXPECT_EQ(Outer, (std::vector<std::string>{"1|2", "1|7", "2|2", "2|7", "3|NULL", "4|NULL", "5|NULL", "6|2", "6|7",
                                             "7|2", "7|7", "8|NULL"}));
}

// A join's look-up by equality reads its rows from the index search; the
// join filter's bitmap, built and walked, must give the same rows in the
// same order: one key's rows over several leaves, NULL keys, keys of other
// types, keys missing, the table's own filters, and the inner table
// changed between two runs of the same query.
TEST_F(QueryTest, AKeyLookUpFromTheIndexFindsWhatTheJoinFilterFound) {
  std::vector<std::array<int32_t, 3>> Many;
  // Store 2's rows run over several 2 KB leaves of ByStore.
  for (int32_t Id = 10; Id < 700; ++Id) Many.push_back({Id, Id % 3 == 0 ? 2 : Id % 7, Id % 11});
  InsertSales(Many);
  {
    std::unique_ptr<TVODLocalCursor> C = OpenLocalCursor(Db->Open(*Sale), &Evaluator, u"Fill", false, false, false);
    std::unique_ptr<TVODCursorRow> Row = C->CreateRow(false);
    for (int32_t Id : {700, 701}) {
      C->InitializeRow(*Row);
      Row->Values().Items(1)->SetAsInteger(Id);
      Row->Values().Items(2)->SetNull(true);
      Row->Values().Items(3)->SetAsInteger(1);
      C->Insert(*Row);
    }
  }
  InsertEntries({{u"1", u"a", u"x", u"1.00", u"2", u"3", u"1.0", u"1"},
                 {u"2", u"b", u"x", u"2.00", u"NULL", u"NULL", u"NULL", u"2"},
                 {u"3", u"c", u"x", u"3.00", u"9", u"-1", u"2.5", u"3"},
                 {u"4", u"d", u"x", u"4.00", u"1", u"2", u"3.0", u"4"}});
  const std::u16string Sqls[] = {
      u"SELECT h.Id, s.Id FROM Shop h INNER JOIN Sale s ON s.Store = h.Id NOJOINOPTIMIZE",
      u"SELECT h.Id, s.Id, s.Amount FROM Shop h, Sale s WHERE s.Store = h.Id AND s.Amount > 5 AND h.Name <> 'East' "
      u"NOJOINOPTIMIZE",
      u"SELECT a.Id, b.Id FROM Sale a INNER JOIN Sale b ON b.Store = a.Store WHERE a.Id < 12 OR a.Id > 698",
      u"SELECT s.Id, h.Name FROM Sale s LEFT OUTER JOIN Shop h ON h.Id = s.Store",
      u"SELECT h.Id, s.Id FROM Shop h LEFT OUTER JOIN Sale s ON s.Store = h.Id + 1 NOJOINOPTIMIZE",
      u"SELECT e.Id, h.Name FROM Entry e INNER JOIN Shop h ON h.Id = e.Qty NOJOINOPTIMIZE",
      u"SELECT e.Id, h.Name FROM Entry e LEFT OUTER JOIN Shop h ON h.Id = e.Big",
      u"SELECT e.Id, h.Name FROM Entry e INNER JOIN Shop h ON h.Id = e.Rate NOJOINOPTIMIZE",
      u"SELECT h.Name, COUNT(*), SUM(s.Amount) FROM Shop h INNER JOIN Sale s ON s.Store = h.Id GROUP BY h.Name "
      u"NOJOINOPTIMIZE",
  };
  auto Compare = [&](TVODQueryManager& Fast, const std::u16string& Sql, const char* When) {
    TVODQueryManager& Slow = Prepare(Sql);
    Slow.KeyLookUpsFromIndex = false;
    const std::vector<std::string> Expected = Run(Slow);
    EXPECT_EQ(Run(Fast), Expected) << U8(Sql) << " " << When;
    EXPECT_EQ(StoredRows(Fast), StoredRows(Slow)) << U8(Sql) << " " << When;
    return Expected;
  };
  std::vector<TVODQueryManager*> Kept;
  for (const std::u16string& Sql : Sqls) {
    Kept.push_back(&Prepare(Sql));
    Compare(*Kept.back(), Sql, "first run");
  }
  // Spot checks that the comparison is not of two empty answers.
  EXPECT_EQ(Compare(Prepare(Sqls[5]), Sqls[5], "types"), (std::vector<std::string>{"1|South", "4|North"}));
  EXPECT_EQ(Compare(Prepare(Sqls[6]), Sqls[6], "types"),
            (std::vector<std::string>{"1|East", "2|NULL", "3|NULL", "4|South"}));
  EXPECT_EQ(Compare(Prepare(Sqls[8]), Sqls[8], "grouped").size(), 3u);

  // The inner table changed between two runs of the same queries: a row
  // moved to another key, one deleted, one added.
  SetSale(12, 2, 1);
  SetSale(701, 2, 3);
  {
    std::unique_ptr<TVODLocalCursor> C = OpenLocalCursor(Db->Open(*Sale), &Evaluator, u"Fix", false, false, false);
    std::unique_ptr<TVODCursorRow> Row = C->CreateRow(false);
    for (C->First(); !C->EoF(); C->Next()) {
      C->GetCurrentRow(*Row, false);
      if (Row->Values().Items(1)->AsInteger() != 15) continue;
      C->GetCurrentRow(*Row, true);
      C->Delete(*Row);
      break;
    }
  }
  InsertSales({{800, 2, 9}, {801, 3, 9}});
  for (size_t i = 0; i < Kept.size(); ++i) Compare(*Kept[i], Sqls[i], "run again");
}

TEST_F(QueryTest, AChangeInASubquerysTableRunsTheOuterQueryAgain) {
  TVODQueryManager& M = Prepare(u"SELECT Id FROM Sale WHERE Store IN (SELECT Id FROM Shop) ORDER BY Id");
  EXPECT_EQ(Run(M), (std::vector<std::string>{"1", "2", "3"}));
  bool Executed = true;
  Run(M, &Executed);
  EXPECT_FALSE(Executed);
  Insert(*Shop, {{9, u"West"}});
  EXPECT_EQ(Run(M, &Executed), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_TRUE(Executed);
}

TEST_F(QueryTest, SelectIntoTakesTheFirstRowAndNoRowChangesNothing) {
  // The INTO list of a routine's SELECT: two integer variables.
  auto Run = [&](const std::u16string& Text, TVODExprToken*& A, TVODExprToken*& B) {
    auto Q = std::make_unique<TVODCatalogQuery>(nullptr);
    Q->SetCatalog(&Catalog);
    Q->SetExpression(Text);
    Q->Compile();
    auto Into = std::make_unique<TVODExprToken>(ttCLAUSE, toNONE);
    for (int i = 0; i < 2; ++i) {
      auto V = std::make_unique<TVODExprToken>(ttVARIABLE, toNONE);
      V->SetDataType(kTypeInteger);
      Into->AddArgument(std::move(V));
    }
    A = Into->Argument(0);
    B = Into->Argument(1);
    Evaluator.InitTokenValue(A);
    Evaluator.InitTokenValue(B);
    A->Value()->SetAsInteger(-1);
    B->Value()->SetAsInteger(-1);
    (void)Q->Tokens()->SetArgument(query_slot::Into, std::move(Into));
    TVODQueryManager M;
    M.Create(&Evaluator, Q->Tokens());
    M.Prepare();
    bool Executed = false;
    std::unique_ptr<TVODLocalCursor> Cursor;
    M.Execute(true, u"Into", false, Executed, Cursor, true, false);
    EXPECT_EQ(Cursor, nullptr);
    const std::pair<int32_t, int32_t> Got{A->Value()->AsInteger(), B->Value()->AsInteger()};
    M.Unprepare();
    Queries.push_back(std::move(Q));
    return Got;
  };
  TVODExprToken* A = nullptr;
  TVODExprToken* B = nullptr;
  EXPECT_EQ(Run(u"SELECT Id, Amount FROM Sale WHERE Amount > 6 ORDER BY Amount DESC", A, B), std::make_pair(2, 20));
  EXPECT_EQ(Run(u"SELECT Id, Amount FROM Sale WHERE Id > 100", A, B), std::make_pair(-1, -1));
}

TEST_F(QueryTest, AFailingRowFailsTheRunAndTheNextRunStartsOver) {
  TVODQueryManager& M = Prepare(u"SELECT Id, 200000000 * Amount AS Big FROM Sale ORDER BY Id");
  bool Executed = false;
  std::unique_ptr<TVODLocalCursor> Cursor;
  EXPECT_THROW(M.Execute(true, u"Result", false, Executed, Cursor, true, false), EVODException);
  EXPECT_EQ(Cursor, nullptr);
  // The sources were given back: another cursor changes the failing row.
  {
    std::unique_ptr<TVODLocalCursor> C = OpenLocalCursor(Db->Open(*Sale), &Evaluator, u"Fix", false, false, false);
    std::unique_ptr<TVODCursorRow> Row = C->CreateRow(false);
    for (C->First(); !C->EoF(); C->Next()) {
      C->GetCurrentRow(*Row, false);
      if (Row->Values().Items(3)->AsInteger() == 20) {
        C->GetCurrentRow(*Row, true);
        Row->Values().Items(3)->SetAsInteger(1);
        C->Update(*Row);
      }
    }
  }
  EXPECT_EQ(Run(M), (std::vector<std::string>{"1|2000000000", "2|200000000", "3|1000000000", "4|1400000000"}));
  // A run that fails after a good one leaves no row of either behind: the
  // emptying goes with the copy's batch and outlasts its rollback.
  InsertSales({{5, 3, 20}});
  EXPECT_THROW(M.Execute(true, u"Result", false, Executed, Cursor, true, false), EVODException);
  ASSERT_NE(M.ResultTableManager(), nullptr);
  EXPECT_EQ(M.ResultTableManager()->GetRowCount(), 0);
}

TEST_F(QueryTest, AnUnchangedResultIsKeptAndAChangedSourceRunsAgain) {
  TVODQueryManager& M = Prepare(u"SELECT Id FROM Sale WHERE Amount > 6 ORDER BY Id", false, true);
  bool Executed = false;
  EXPECT_EQ(Run(M, &Executed), (std::vector<std::string>{"1", "2", "4"}));
  EXPECT_TRUE(Executed);
  const std::u16string Plan = M.ExecutionPlan();
  EXPECT_EQ(Run(M, &Executed), (std::vector<std::string>{"1", "2", "4"}));
  EXPECT_FALSE(Executed);
  EXPECT_EQ(M.ExecutionPlan(), Plan);
  InsertSales({{5, 2, 50}});
  EXPECT_EQ(Run(M, &Executed), (std::vector<std::string>{"1", "2", "4", "5"}));
  EXPECT_TRUE(Executed);

  // A cursor on the copy that is refreshed by hand sees the source's rows.
  std::unique_ptr<TVODLocalCursor> Cursor;
  M.Execute(true, u"Result", false, Executed, Cursor, true, false);
  InsertSales({{6, 2, 60}});
  EXPECT_TRUE(Cursor->Refresh());
  EXPECT_EQ(Rows(*Cursor), (std::vector<std::string>{"1", "2", "4", "5", "6"}));
  Cursor.reset();

  // Without a table there is nothing to watch: every run computes.
  TVODQueryManager& Two = Prepare(u"SELECT 1 + 1 AS Two");
  Run(Two);
  EXPECT_EQ(Run(Two, &Executed), (std::vector<std::string>{"2"}));
  EXPECT_TRUE(Executed);
}

// A cursor given back is handed out again by the next run, over the rows
// that run computed; one its holder changed is never handed out again.
TEST_F(QueryTest, AGivenBackCursorServesTheNextRunOnlyAsItWasMade) {
  TVODQueryManager& M = Prepare(u"SELECT Id, Amount FROM Sale WHERE Amount > 6 ORDER BY Amount DESC");
  bool Executed = false;
  auto Next = [&](std::unique_ptr<TVODLocalCursor>& Cursor) {
    M.Execute(true, u"Result", false, Executed, Cursor, true, false);
    return Rows(*Cursor);
  };
  std::unique_ptr<TVODLocalCursor> Cursor;
  EXPECT_EQ(Next(Cursor), (std::vector<std::string>{"2|20", "1|10", "4|7"}));
  TVODLocalCursor* const First = Cursor.get();

  // Given back at its end; the sources change and the query runs again.
  M.KeepSpareCursor(std::move(Cursor));
  InsertSales({{5, 2, 50}});
  EXPECT_EQ(Next(Cursor), (std::vector<std::string>{"5|50", "2|20", "1|10", "4|7"}));
  EXPECT_TRUE(Executed);
  EXPECT_EQ(Cursor.get(), First);
  // Unchanged sources: the kept result and the same cursor.
  M.KeepSpareCursor(std::move(Cursor));
  EXPECT_EQ(Next(Cursor), (std::vector<std::string>{"5|50", "2|20", "1|10", "4|7"}));
  EXPECT_FALSE(Executed);
  EXPECT_EQ(Cursor.get(), First);

  // A filter, another index or a filter-row handler: the next run makes a
  // fresh cursor showing every row in the result's order.
  const std::vector<std::string> All{"5|50", "2|20", "1|10", "4|7"};
  Cursor->ActivateFilter(Cursor->CreateFilter(u"Amount < 15", false, false, false));
  EXPECT_EQ(Rows(*Cursor), (std::vector<std::string>{"1|10", "4|7"}));
  M.KeepSpareCursor(std::move(Cursor));
  EXPECT_EQ(Next(Cursor), All);
  Cursor->SetActiveIndex(0);
  M.KeepSpareCursor(std::move(Cursor));
  EXPECT_EQ(Next(Cursor), All);
  Cursor->OnFilterRow = [](bool& Accept) { Accept = false; };
  M.KeepSpareCursor(std::move(Cursor));
  EXPECT_EQ(Next(Cursor), All);

  // A result that empties and fills again under a kept cursor.
  {
    std::unique_ptr<TVODLocalCursor> C = OpenLocalCursor(Db->Open(*Sale), &Evaluator, u"Fix", false, false, false);
    std::unique_ptr<TVODCursorRow> Row = C->CreateRow(false);
    for (C->First(); !C->EoF(); C->Next()) {
      C->GetCurrentRow(*Row, true);
      Row->Values().Items(3)->SetAsInteger(1);
      C->Update(*Row);
    }
  }
  M.KeepSpareCursor(std::move(Cursor));
  EXPECT_EQ(Next(Cursor), std::vector<std::string>{});
  M.KeepSpareCursor(std::move(Cursor));
  InsertSales({{6, 1, 60}, {7, 1, 8}});
  EXPECT_EQ(Next(Cursor), (std::vector<std::string>{"6|60", "7|8"}));
  // The kept cursor goes with the result.
  M.KeepSpareCursor(std::move(Cursor));
  M.Unprepare();
}

TEST_F(QueryTest, LiveResultIsTheFilteredTableAndRefusesRowsOutsideIt) {
  TVODQueryManager& M = Prepare(u"SELECT Id, Store, Amount FROM Sale WHERE Amount > 6", true);
  M.WantConstrained = true;
  bool Executed = false;
  std::unique_ptr<TVODLocalCursor> Cursor;
  M.Execute(true, u"Live", false, Executed, Cursor, true, false);
  ASSERT_TRUE(M.LiveResult());
  EXPECT_EQ(Rows(*Cursor), (std::vector<std::string>{"1|1|10", "2|1|20", "4|9|7"}));
  std::unique_ptr<TVODCursorRow> Row = Cursor->CreateRow(false);
  Cursor->InitializeRow(*Row);
  Row->Values().Items(1)->SetAsInteger(20);
  Row->Values().Items(2)->SetAsInteger(1);
  Row->Values().Items(3)->SetAsInteger(1);
  EXPECT_THROW(Cursor->Insert(*Row), EVODException);
  Row->Values().Items(3)->SetAsInteger(100);
  Cursor->Insert(*Row);
  EXPECT_EQ(Rows(*Cursor).size(), 4u);
  Cursor.reset();

  // Only the selected columns show.
  TVODQueryManager& One = Prepare(u"SELECT Amount AS Money FROM Sale WHERE Amount > 6", true);
  M.Execute(true, u"Live", false, Executed, Cursor, true, false);
  One.Execute(true, u"Live", false, Executed, Cursor, true, false);
  ASSERT_TRUE(One.LiveResult());
  ASSERT_EQ(Cursor->CursorColumns().Count(), 1);
  EXPECT_EQ(Cursor->CursorColumns().CursorColumn(0)->Name(), u"Money");
  EXPECT_EQ(Rows(*Cursor), (std::vector<std::string>{"10", "20", "7", "100"}));
  Cursor.reset();

  // DISTINCT on the primary key alone is the table itself; on another
  // column it is copied.
  TVODQueryManager& Keys = Prepare(u"SELECT DISTINCT Id FROM Shop", true);
  EXPECT_EQ(Run(Keys), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(Keys.LiveResult());
  TVODQueryManager& Stores = Prepare(u"SELECT DISTINCT Store FROM Sale", true);
  EXPECT_EQ(Run(Stores).size(), 3u);
  EXPECT_FALSE(Stores.LiveResult());

  // An ORDER BY no index serves, or a grouped query, is copied.
  EXPECT_FALSE(Prepare(u"SELECT Id, Store, Amount FROM Sale ORDER BY Amount", true).LiveResult());
  TVODQueryManager& Copied = Prepare(u"SELECT Id, Store, Amount FROM Sale ORDER BY Amount", true);
  Run(Copied);
  EXPECT_FALSE(Copied.LiveResult());
}

}  // namespace
namespace {

TEST_F(QueryTest, PlanOfAFilteredQueryLineForLine) {
  TVODQueryManager& M = Prepare(u"SELECT Id FROM Sale WHERE Amount > 6", false, true);
  Run(M);
  const std::string Rule80(80, '=');
  std::vector<std::string> L = Lines(M.ExecutionPlan());
  // The footer's time is the run's own.
  ASSERT_GE(L.size(), 4u);
  const std::string Footer = L[L.size() - 3];
  EXPECT_EQ(Footer.rfind("3 row(s) returned in ", 0), 0u) << Footer;
  EXPECT_EQ(Footer.substr(Footer.size() - 5), " secs");
  L.erase(L.end() - 3);
  const std::vector<std::string> Expected = {
      Rule80,
      "SQL Query (Executed by ZodadudAV 2.24 Build 3)",
      "",
      "Note: The SQL  shown here is generated by ZodadudAV and may not be exactly the",
      "same as the SQL that was originally entered.  However, none of the differences",
      "alter the execution results in any way.",
      Rule80,
      "",
      "SELECT ALL",
      "\"Id\" AS \"Id\"",
      "FROM \"Sale\"",
      "WHERE \"Amount\" > 6",
      "",
      "Source Tables",
      "-------------",
      "",
      "Sale: 4 rows",
      "",
      "Result Set",
      "----------",
      "",
      "The result set was insensitive and read-only",
      "The result set consisted of zero or more rows",
      "",
      "Filtering",
      "---------",
      "",
      "The following filter condition was applied to the Sale table:",
      "",
      "\"Amount\" > 6",
      "",
      "Row scan (Sale)",
      "",
      "Hint: Create index(es) (Sale) on column(s) Amount for possible better",
      "performance",
      "",
      "",
      "Result set I/O statistics",
      "-------------------------",
      "",
      "Total rows visited: 3",
      "",
      "Row buffer manager",
      "",
      "Max buffer size: 1MB Buffer size: 128B",
      "",
      "Hits: 3   Misses: 0   Hit ratio: 1",
      "",
      "Reads: 0   read: 0B",
      "",
      "Writes: 0   written: 0B",
      "",
      "Index buffer manager",
      "",
      "Max buffer size: 2MB Buffer size: 8KB",
      "",
      "Hits: 3   Misses: 0   Hit ratio: 1",
      "",
      "Reads: 0   read: 0B",
      "",
      "Writes: 0   written: 0B",
      "",
      Rule80,
      Rule80,
      "",
  };
  // The buffer counters are the storage layer's: their lines are compared
  // up to the first figure.
  auto Shape = [](std::vector<std::string> Plan) {
    auto Io = std::find(Plan.begin(), Plan.end(), "Total rows visited: 3");
    for (auto It = Io == Plan.end() ? Io : Io + 1; It != Plan.end(); ++It)
      *It = It->substr(0, It->find_first_of("0123456789"));
    return Plan;
  };
  EXPECT_EQ(Shape(L), Shape(Expected));

  // Without FROM there is no source heading.
  TVODQueryManager& NoTable = Prepare(u"SELECT 1 AS One", false, true);
  Run(NoTable);
  EXPECT_FALSE(Has(Lines(NoTable.ExecutionPlan()), "Source Tables"));
}

TEST_F(QueryTest, JoinsAreReorderedUnlessTheQuerySaysNot) {
  // Sale has 4 rows, Shop 3: the smaller table drives an inner join.
  const std::vector<std::string> Expected = {"1|North", "2|North", "3|South"};
  TVODQueryManager& M = Prepare(u"SELECT s.Id, h.Name FROM Sale s INNER JOIN Shop h ON s.Store = h.Id ORDER BY s.Id",
                                false, true);
  EXPECT_EQ(Run(M), Expected);
  std::vector<std::string> L = Lines(M.ExecutionPlan());
  EXPECT_TRUE(Has(L, "The optimizer successfully re-ordered the joins into this more optimal order:"));
  EXPECT_TRUE(Has(L, "The driver table was the Shop (h) table"));
  EXPECT_TRUE(Has(L, "The following join condition was applied to the Sale (s) table:"));

  TVODQueryManager& Kept = Prepare(
      u"SELECT s.Id, h.Name FROM Sale s INNER JOIN Shop h ON s.Store = h.Id ORDER BY s.Id NOJOINOPTIMIZE", false, true);
  EXPECT_EQ(Run(Kept), Expected);
  L = Lines(Kept.ExecutionPlan());
  // Longer than 80: broken at the last blank before.
  EXPECT_TRUE(Has(L, "The NOJOINOPTIMIZE clause was used and the optimizer left the joins in their"));
  EXPECT_TRUE(Has(L, "declared order"));
  EXPECT_FALSE(Has(L, "The driver table was the Shop (h) table"));

  // An outer join keeps its order, whatever the sizes.
  TVODQueryManager& Outer = Prepare(
      u"SELECT s.Id, h.Name FROM Sale s LEFT OUTER JOIN Shop h ON s.Store = h.Id ORDER BY s.Id", false, true);
  EXPECT_EQ(Run(Outer).size(), 4u);
  EXPECT_TRUE(Has(Lines(Outer.ExecutionPlan()), "The joins were already in the most optimal order"));
}

// The smaller table drives only where the join stays served by an index;
// with JOINOPTIMIZECOSTS the estimates weigh in and the plan shows them.
TEST_F(QueryTest, JoinOrderKeepsTheIndexCoverageAndWeighsCostsWhenAsked) {
  InsertSales({{5, 3, 2}});
  TVODQueryManager& Unindexed = Prepare(
      u"SELECT s.Id, h.Name FROM Sale s INNER JOIN Shop h ON s.Amount = h.Id ORDER BY s.Id", false, true);
  EXPECT_EQ(Run(Unindexed), (std::vector<std::string>{"5|South"}));
  std::vector<std::string> L = Lines(Unindexed.ExecutionPlan());
  EXPECT_TRUE(Has(L, "The joins were already in the most optimal order"));
  EXPECT_TRUE(Has(L, "The driver table was the Sale (s) table"));
  EXPECT_FALSE(Has(L, "The driver table was the Shop (h) table"));

  TVODQueryManager& Costed = Prepare(
      u"SELECT s.Id, h.Name FROM Sale s INNER JOIN Shop h ON s.Store = h.Id ORDER BY s.Id JOINOPTIMIZECOSTS", false,
      true);
  EXPECT_EQ(Run(Costed), (std::vector<std::string>{"1|North", "2|North", "3|South", "5|East"}));
  L = Lines(Costed.ExecutionPlan());
  EXPECT_TRUE(Has(L, "JOINOPTIMIZECOSTS"));
  EXPECT_TRUE(Has(L, "The optimizer successfully re-ordered the joins into this more optimal order:"));
  auto Join = std::find(L.begin(), L.end(), "The following join condition was applied to the Sale (s) table:");
  ASSERT_NE(Join, L.end());
  ASSERT_LT(Join + 4, L.end());
  EXPECT_EQ(*(Join + 2), "\"s\".\"Store\" = \"h\".\"Id\"");
  EXPECT_EQ((Join + 4)->rfind("Index scan (Sale.ByStore): ", 0), 0u) << *(Join + 4);
  EXPECT_NE((Join + 4)->find(" estimated cost"), std::string::npos) << *(Join + 4);
}

TEST_F(QueryTest, UnionPlanHoldsTheRightQueryBetweenRulers) {
  TVODQueryManager& U = Prepare(u"SELECT Id FROM Sale UNION SELECT Id FROM Shop", false, true);
  Run(U);
  const std::vector<std::string> L = Lines(U.ExecutionPlan());
  const std::string Dashes(80, '-');
  auto At = std::find(L.begin(), L.end(), "Merged Query Plan");
  ASSERT_NE(At, L.end());
  EXPECT_EQ(*(At - 1), Dashes);
  EXPECT_EQ(*(At + 1), Dashes);
  // The right query's plan has no header of its own.
  EXPECT_EQ(std::count(L.begin(), L.end(), "SQL Query (Executed by ZodadudAV 2.24 Build 3)"), 1);
  EXPECT_TRUE(std::find(At, L.end(), "Shop: 3 rows") != L.end());
}

}  // namespace
