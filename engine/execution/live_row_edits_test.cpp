// Row edits through the cursor of a live query result: they reach the
// source table, the result shows them, a constrained cursor refuses rows
// outside the query's conditions, and a copied result refuses edits.

#include <gtest/gtest.h>

#include "engine/catalog/views.h"
#include "engine/execution/execution_test_support.h"
#include "engine/execution/query_manager.h"
#include "engine/sql/statement_parser.h"
#include "engine/sql/validater.h"
#include "engine/storage/object_managers.h"
#include "engine/storage/table_manager_test_util.h"

namespace {

std::string U8(const std::u16string& S) { return exec_test::Utf8Text(S); }

// The storage side's database. Views starts out null because the objects form a ring: the factory
// needs the execution database, which needs the sources, which need this database. The fixture
// therefore builds this one first and sets Views last.
class LiveDb : public table_test::FakeDatabase {
 public:
  using table_test::FakeDatabase::FakeDatabase;
  TVODViewQueryFactory* ViewQueryFactory() override { return Views; }
  TVODViewQueryFactory* Views = nullptr;
};

// Joins the two fake databases: a query asks here for its tables by name and gets managers opened
// by the storage side. It holds references only, so the LiveDb and the catalog must outlive it.
class LiveSources : public TVODQueryDatabase {
 public:
  LiveSources(LiveDb& Db, TVODCatalog& Catalog) : FDb(Db), FCatalog(Catalog) {}
  TVODLocalDatabase& LocalDatabase() override { return FDb; }
  TVODCatalog& Catalog() override { return FCatalog; }
  TVODVirtualTableManager& OpenSource(const std::u16string&, const std::u16string&,
                                      const std::u16string& Name) override {
    // The first two arguments are ignored and the name is looked up in the default schema alone.
    // The cast below is unchecked, so the FROM clauses of these tests have to name base tables,
    // not views.
    TVODVirtualTable* T = FCatalog.FindVirtualTable(*FCatalog.DefaultSchema(), Name, nullptr, true, true);
    return FDb.Open(*static_cast<TVODBaseTable*>(T));
  }
  void CloseSource(TVODVirtualTableManager& Manager) override { Manager.Close(false, true, true); }

 private:
  LiveDb& FDb;
  TVODCatalog& FCatalog;
};

// The execution side's database, through which a query manager reaches LiveSources.
class LiveExec : public exec_test::FakeDatabase {
 public:
  explicit LiveExec(TVODQueryDatabase& Q) : exec_test::FakeDatabase(u"Shop"), FQuery(Q) {}
  TVODQueryDatabase* QueryDatabase() override { return &FQuery; }

 private:
  TVODQueryDatabase& FQuery;
};

// Sale: Id INTEGER primary key, Store INTEGER, Amount INTEGER; rows
// (1, 1, 10), (2, 1, 20), (3, 2, 5), (4, 9, 7). Shop: Id primary key, Name.
class LiveRowEditsTest : public table_test::ShopCatalog {
 protected:
  LiveRowEditsTest() : ShopCatalog(false) {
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
    AddColumn(*T, u"Store", 6);
    AddColumn(*T, u"Amount", 6);
    KeyWithIndex(*T, u"SaleKey", kPrimaryKey, {SaleId});
    Finish(*T, 9);
    Sale = AddToSchema(std::move(T));
    // Each step takes a reference to an object built by an earlier one, so this order is fixed.
    // Setting Db->Views closes the ring once the factory exists.
    Db = std::make_unique<LiveDb>(Config, Folder);
    Sources = std::make_unique<LiveSources>(*Db, Catalog);
    Exec = std::make_unique<LiveExec>(*Sources);
    ViewFactory = std::make_unique<TVODLocalViewQueryFactory>(Evaluator, *Exec);
    Db->Views = ViewFactory.get();
    Base.SetDatabaseManager(Exec.get());
    Scope = std::make_unique<TVODContextScope>(Evaluator, Base);
    std::unique_ptr<TVODLocalCursor> C = OpenLocalCursor(Db->Open(*Sale), &Evaluator, u"Fill", false, false, false);
    std::unique_ptr<TVODCursorRow> Row = C->CreateRow(false);
    for (const auto& R : std::vector<std::array<int32_t, 3>>{{1, 1, 10}, {2, 1, 20}, {3, 2, 5}, {4, 9, 7}}) {
      C->InitializeRow(*Row);
      // Row values are counted from 1 in table column order. For {3, 2, 5} this sets Items(1) = 3
      // (Id), Items(2) = 2 (Store) and Items(3) = 5 (Amount).
      for (int32_t i = 0; i < 3; ++i) Row->Values().Items(i + 1)->SetAsInteger(R[static_cast<size_t>(i)]);
      C->Insert(*Row);
    }
    C.reset();
    std::unique_ptr<TVODLocalCursor> H = OpenLocalCursor(Db->Open(*Shop), &Evaluator, u"Fill", false, false, false);
    // A row is shaped by the cursor that made it, so the Sale row is replaced by one with Shop's
    // two columns.
    Row = H->CreateRow(false);
    H->InitializeRow(*Row);
    // The only shop has Id 1. Sales 1 and 2 refer to it, while stores 2 and 9 have no shop, which
    // is what leaves the join test with two rows.
    Row->Values().Items(1)->SetAsInteger(1);
    Row->Values().Items(2)->SetAsString(u"North");
    H->Insert(*Row);
  }
  // The query managers go first, while the sources, the evaluator and the compiled queries they
  // work with still exist. Db goes after Sources, which refers to it. Cursors are locals of the
  // test bodies and are gone by now.
  ~LiveRowEditsTest() override {
    Managers.clear();
    Sources.reset();
    Scope.reset();
    Db.reset();
  }

  // Compiles Text as a query without a view and builds a manager over its tokens. The wishes are
  // set before Prepare. WantLiveResult is only a wish: a join still gets a copied result, so tests
  // check LiveResult() after Open.
  TVODQueryManager& Prepare(const std::u16string& Text, bool Constrained) {
    auto Q = std::make_unique<TVODCatalogQuery>(nullptr);
    Q->SetCatalog(&Catalog);
    Q->SetExpression(Text);
    Q->Compile();
    auto M = std::make_unique<TVODQueryManager>();
    M->Create(&Evaluator, Q->Tokens());
    M->WantLiveResult = true;
    M->WantConstrained = Constrained;
    M->Prepare();
    // The manager works on the tokens of Q, so the fixture keeps both. The vectors hold pointers,
    // so the reference returned stays valid when a later call makes them grow.
    Queries.push_back(std::move(Q));
    Managers.push_back(std::move(M));
    return *Managers.back();
  }

  // The caller owns the cursor. The manager keeps only a plain pointer to it, and a second
  // execution moves that pointer to the new cursor.
  std::unique_ptr<TVODLocalCursor> Open(TVODQueryManager& M) {
    bool Executed = false;
    std::unique_ptr<TVODLocalCursor> Cursor;
    M.Execute(true, u"Live", false, Executed, Cursor, true, false);
    return Cursor;
  }

  // Every row as "a|b|c" over the cursor's columns, in cursor order.
  static std::vector<std::string> Rows(TVODLocalCursor& C) {
    std::vector<std::string> Out;
    std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
    for (C.First(); !C.EoF(); C.Next()) {
      C.GetCurrentRow(*Row, false);
      if (Row->Status() != 0) continue;  // a deleted row keeps its number
      std::string Line;
      for (int32_t i = 0; i < C.CursorColumns().Count(); ++i) {
        // The value is found by the column's position in the source, not in the select list. For
        // SELECT Id, Amount over Sale, the second result column is read from Items(3).
        TVODValue* V = Row->Values().Items(C.CursorColumns().CursorColumn(i)->SourceColumn()->Position());
        Line += (i > 0 ? "|" : "") + (V->Null() ? std::string("NULL") : U8(V->AsString()));
      }
      Out.push_back(Line);
    }
    return Out;
  }
  // The Sale table as another cursor reads it.
  std::vector<std::string> Table() {
    // This cursor has no query behind it, so it also shows the rows a condition hides. Comparing
    // it with Rows tells a row that left the result from one that left the table.
    std::unique_ptr<TVODLocalCursor> C = OpenLocalCursor(Db->Open(*Sale), &Evaluator, u"Check", true, false, false);
    return Rows(*C);
  }
  // Moves to the row whose Id is Id and reads it for editing.
  static std::unique_ptr<TVODCursorRow> Edit(TVODLocalCursor& C, int32_t Id) {
    std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
    for (C.First(); !C.EoF(); C.Next()) {
      C.GetCurrentRow(*Row, false);
      // Items(1) is the source's first column, so this relies on Id being declared first, as in
      // Sale.
      if (Row->Values().Items(1)->AsInteger() == Id) {
        // The search reads with false; the row found is read once more with true, which begins the
        // edit that Update or Delete completes.
        C.GetCurrentRow(*Row, true);
        return Row;
      }
    }
    // ADD_FAILURE does not end the test, so a row is still returned: the last one read, or a fresh
    // one if the result was empty.
    ADD_FAILURE() << "no row " << Id;
    return Row;
  }
  // Gives 0 when Work throws nothing, so a comparison with an expected code also fails if the edit
  // went through. Exceptions other than EVODException pass on to the test.
  static int32_t ErrorCode(const std::function<void()>& Work) {
    try {
      Work();
    } catch (const EVODException& E) {
      return E.ErrorCode();
    }
    return 0;
  }

  qvs_test::TempFolder Tmp;
  // Built from Tmp's path, so it has to be declared after Tmp.
  std::u16string Folder = table_test::U(Tmp.path());
  TVODStatementParser Parser;
  TVODExprValidater Validater{true};
  TVODBaseTable* Shop = nullptr;
  TVODBaseTable* Sale = nullptr;
  std::unique_ptr<LiveDb> Db;
  std::unique_ptr<LiveSources> Sources;
  std::unique_ptr<LiveExec> Exec;
  std::unique_ptr<TVODLocalViewQueryFactory> ViewFactory;
  TVODLocalExprEvaluator Evaluator{1, true};
  TVODEvaluatorContext Base;
  std::unique_ptr<TVODContextScope> Scope;
  std::vector<std::unique_ptr<TVODCatalogQuery>> Queries;
  std::vector<std::unique_ptr<TVODQueryManager>> Managers;
};

TEST_F(LiveRowEditsTest, UpdateInsertAndDeleteReachTheTableAndTheResultShowsThem) {
  TVODQueryManager& M = Prepare(u"SELECT Id, Amount FROM Sale WHERE Amount > 6", false);
  std::unique_ptr<TVODLocalCursor> Cursor = Open(M);
  ASSERT_TRUE(M.LiveResult());
  // The binding goes both ways; SetQueryManager sets both ends together.
  EXPECT_EQ(Cursor->QueryManager(), &M);
  EXPECT_EQ(M.ResultCursor(), Cursor.get());

  std::unique_ptr<TVODCursorRow> Row = Edit(*Cursor, 2);
  // The query's table reference reads the row the cursor stands on.
  TVODCursorValue* Ref = M.GetCursorValue(0);
  ASSERT_NE(Ref, nullptr);
  ASSERT_NE(Ref->ActiveRow, nullptr);
  // The whole Sale row is handed over, not just the selected items, so Amount is at position 3
  // although it is second in the select list.
  EXPECT_EQ(Ref->ActiveRow->Items(3)->AsInteger(), 20);
  // An expression over the table, evaluated with no row check under way,
  // reads that row: the select item Amount.
  TVODExprToken* Amount = M.Tokens()->Argument(query_slot::SelectList)->Argument(1)->Argument(0);
  auto AmountNow = [&] {
    // Evaluates anew at each call, so the result follows the row the cursor handed over last: 20
    // after Edit for Id 2, later 7 after Edit for Id 4.
    Evaluator.Evaluate(Amount);
    return Amount->Value()->AsInteger();
  };
  EXPECT_EQ(AmountNow(), 20);
  Row->Values().Items(3)->SetAsInteger(25);
  EXPECT_TRUE(Cursor->Update(*Row));
  EXPECT_EQ(Rows(*Cursor), (std::vector<std::string>{"1|10", "2|25", "4|7"}));
  EXPECT_EQ(Table(), (std::vector<std::string>{"1|1|10", "2|1|25", "3|2|5", "4|9|7"}));

  // Unconstrained, a row may leave the result: the table keeps it.
  Row = Edit(*Cursor, 4);
  EXPECT_EQ(AmountNow(), 7);
  // 1 > 6 is false, so row 4 drops out of the result, yet the final table check still finds it as
  // "4|9|1".
  Row->Values().Items(3)->SetAsInteger(1);
  EXPECT_TRUE(Cursor->Update(*Row));
  EXPECT_EQ(Rows(*Cursor), (std::vector<std::string>{"1|10", "2|25"}));

  Cursor->InitializeRow(*Row);
  Row->Values().Items(1)->SetAsInteger(5);
  // Store is not in the select list, but the row has the table's columns, so it can be set and
  // arrives in the table as "5|3|40".
  Row->Values().Items(2)->SetAsInteger(3);
  Row->Values().Items(3)->SetAsInteger(40);
  EXPECT_TRUE(Cursor->Insert(*Row));
  EXPECT_EQ(Rows(*Cursor), (std::vector<std::string>{"1|10", "2|25", "5|40"}));

  Row = Edit(*Cursor, 1);
  EXPECT_TRUE(Cursor->Delete(*Row));
  EXPECT_EQ(Rows(*Cursor), (std::vector<std::string>{"2|25", "5|40"}));
  EXPECT_EQ(Table(), (std::vector<std::string>{"2|1|25", "3|2|5", "4|9|1", "5|3|40"}));
}

TEST_F(LiveRowEditsTest, AConstrainedCursorRefusesRowsOutsideTheConditionAndChangesNothing) {
  TVODQueryManager& M = Prepare(u"SELECT Id, Store, Amount FROM Sale WHERE Amount > 6", true);
  std::unique_ptr<TVODLocalCursor> Cursor = Open(M);
  const std::vector<std::string> Before = Table();

  std::unique_ptr<TVODCursorRow> Row = Edit(*Cursor, 2);
  // 3 > 6 is false, and with the constraint that refuses the update with 1009 instead of letting
  // the row leave the result.
  Row->Values().Items(3)->SetAsInteger(3);
  EXPECT_EQ(ErrorCode([&] { Cursor->Update(*Row); }), 1009);
  // Gives up the refused edit before the same row object is prepared for an insert.
  Cursor->Cancel(*Row);
  Cursor->InitializeRow(*Row);
  Row->Values().Items(1)->SetAsInteger(6);
  // 6 is the boundary: 6 > 6 is false, so the insert is refused, while the 7 used further down is
  // the smallest amount that passes.
  Row->Values().Items(3)->SetAsInteger(6);
  EXPECT_EQ(ErrorCode([&] { Cursor->Insert(*Row); }), 1009);
  EXPECT_EQ(Table(), Before);

  // Inside the condition the same edits go through.
  Row = Edit(*Cursor, 2);
  Row->Values().Items(3)->SetAsInteger(7);
  EXPECT_TRUE(Cursor->Update(*Row));
  EXPECT_EQ(Rows(*Cursor), (std::vector<std::string>{"1|1|10", "2|1|7", "4|9|7"}));
}

// Here the query belongs to a view manager rather than to the fixture. UpdateLiveRow also looks
// through the cursor's view managers for live queries, so a row read through a view has to reach
// that query too.
TEST_F(LiveRowEditsTest, AViewsLiveCursorHandsItsRowToTheViewsQuery) {
  std::unique_ptr<TVODConfigObject> Member = Schema().Views().GetNewObject();
  auto* View = static_cast<TVODView*>(Member.get());
  View->SetName(u"BigSales");
  View->Definition().SetExpression(u"SELECT Id, Store, Amount FROM Sale WHERE Amount > 6");
  // View was taken from Member before the move, so it still points to the object the schema now
  // owns.
  Schema().Views().Add(std::move(Member));
  View->Compile();
  TVODViewManager Live(*Db, *View);
  Live.Open(false);
  auto* Query = dynamic_cast<TVODViewQueryManager*>(Live.QueryManager());
  ASSERT_NE(Query, nullptr);
  {
    std::unique_ptr<TVODLocalCursor> Cursor = Query->OpenViewCursor(u"BigSales", false, true);
    ASSERT_TRUE(Query->LiveResult());
    std::unique_ptr<TVODCursorRow> Row = Edit(*Cursor, 4);
    ASSERT_NE(Query->GetCursorValue(0), nullptr);
    ASSERT_NE(Query->GetCursorValue(0)->ActiveRow, nullptr);
    EXPECT_EQ(Query->GetCursorValue(0)->ActiveRow->Items(3)->AsInteger(), 7);
    Row->Values().Items(3)->SetAsInteger(70);
    EXPECT_TRUE(Cursor->Update(*Row));
    // The next read hands the changed row over.
    Cursor->GetCurrentRow(*Row, false);
    EXPECT_EQ(Query->GetCursorValue(0)->ActiveRow->Items(3)->AsInteger(), 70);
  }
  Live.Close(true, false, true);
  EXPECT_EQ(Table(), (std::vector<std::string>{"1|1|10", "2|1|20", "3|2|5", "4|9|70"}));
}

// Generated columns of a live result are computed as the row is read, so
// the result shows what the expression gives now, and a refresh always
// looks again.
TEST_F(LiveRowEditsTest, GeneratedColumnsOfALiveResultAreComputedOnRead) {
  auto T = NewTable(u"Gen");
  TVODColumn* Key = AddColumn(*T, u"Id", 6);
  AddColumn(*T, u"Qty", 6);
  TVODColumn* Twice = AddColumn(*T, u"Twice", 6);
  Twice->SetGenerated(true);
  Twice->GenerateExpr()->SetExpression(u"Qty * 2");
  KeyWithIndex(*T, u"GenKey", kPrimaryKey, {Key});
  Finish(*T, 10);
  TVODBaseTable* Gen = AddToSchema(std::move(T));
  int32_t Factor = 2;
  // Stands in for evaluating the expression, keyed by its text. Factor is captured by reference,
  // so a test can change what the expression gives without touching any stored row.
  Db->Evaluate.Assigners[u"Qty * 2"] = [&](TVODRowValues& Values, TVODValue& Target) {
    Target.SetAsInteger(Values.Items(2)->AsInteger() * Factor);
  };
  {
    std::unique_ptr<TVODLocalCursor> C = OpenLocalCursor(Db->Open(*Gen), &Evaluator, u"Fill", false, false, false);
    std::unique_ptr<TVODCursorRow> Row = C->CreateRow(false);
    C->InitializeRow(*Row);
    Row->Values().Items(1)->SetAsInteger(1);
    // The insert computes and stores Twice as 21 * 2 = 42.
    Row->Values().Items(2)->SetAsInteger(21);
    C->Insert(*Row);
  }
  TVODQueryManager& M = Prepare(u"SELECT Id, Qty, Twice FROM Gen", false);
  std::unique_ptr<TVODLocalCursor> Cursor = Open(M);
  ASSERT_TRUE(M.LiveResult());
  EXPECT_EQ(Rows(*Cursor), (std::vector<std::string>{"1|21|42"}));
  Factor = 3;
  // No stored row has changed. LiveRowsChanged answers true for a live query over a table with
  // generated columns, because stored data alone cannot show that a computed value is out of date.
  EXPECT_TRUE(Cursor->Refresh());
  // UpdateLiveRow computes the generated columns again for the row read: 21 * 3 = 63.
  EXPECT_EQ(Rows(*Cursor), (std::vector<std::string>{"1|21|63"}));
  // A plain cursor on the table shows the value stored at the insert.
  std::unique_ptr<TVODLocalCursor> Plain = OpenLocalCursor(Db->Open(*Gen), &Evaluator, u"Plain", true, false, false);
  // Without a live query UpdateLiveRow computes nothing, so the 42 from the insert is still shown
  // although the expression would now give 63.
  EXPECT_EQ(Rows(*Plain), (std::vector<std::string>{"1|21|42"}));
}

TEST_F(LiveRowEditsTest, AJoinsCopiedResultRefusesEdits) {
  TVODQueryManager& M = Prepare(u"SELECT Sale.Id, Shop.Name FROM Sale INNER JOIN Shop ON Sale.Store = Shop.Id", false);
  std::unique_ptr<TVODLocalCursor> Cursor = Open(M);
  ASSERT_FALSE(M.LiveResult());
  // Sales 1 and 2 find shop 1; sales 3 and 4 have stores without a shop and drop out of the inner
  // join.
  EXPECT_EQ(Rows(*Cursor).size(), 2u);
  std::unique_ptr<TVODCursorRow> Row = Cursor->CreateRow(false);
  Cursor->First();
  Cursor->GetCurrentRow(*Row, false);
  // The code is 1000, not the 1009 of a broken constraint: the copied result refuses the edit as
  // such, whatever the row holds.
  EXPECT_EQ(ErrorCode([&] { Cursor->Delete(*Row); }), 1000);
  Cursor->InitializeRow(*Row);
  EXPECT_EQ(ErrorCode([&] { Cursor->Insert(*Row); }), 1000);
  EXPECT_EQ(Table().size(), 4u);
}

TEST_F(LiveRowEditsTest, AQueryShowsOneCursorAndNeitherOutlivesTheOthersPointer) {
  TVODQueryManager& M = Prepare(u"SELECT Id FROM Sale", false);
  std::unique_ptr<TVODLocalCursor> First = Open(M);
  std::unique_ptr<TVODLocalCursor> Second;
  bool Executed = false;
  M.Execute(true, u"Again", false, Executed, Second, true, false);
  // Binding the second cursor cleared the first one's pointer to the query, so the first no longer
  // hands its rows over.
  EXPECT_EQ(First->QueryManager(), nullptr);
  EXPECT_EQ(Second->QueryManager(), &M);
  // Destroying the replaced cursor must not clear the manager's pointer, which now belongs to
  // Second. SetQueryManager keeps to this by resetting it only when it points to the cursor
  // itself.
  First.reset();
  EXPECT_EQ(M.ResultCursor(), Second.get());
  // The query released first: the cursor goes on unbound and still reads.
  M.Unprepare();
  EXPECT_EQ(Second->QueryManager(), nullptr);
  EXPECT_EQ(Rows(*Second).size(), 4u);
}

}  // namespace
