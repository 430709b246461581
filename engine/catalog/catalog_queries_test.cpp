// Compiled catalog queries as execution uses them: made and dropped all
// the time, so their derived tables must leave the schema as they found
// it, and classified by how their result can be read.

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/catalog/indexes.h"
#include "engine/catalog/table_test_fixture.h"
#include "engine/catalog/views.h"
#include "engine/foundation/data_types.h"
#include "engine/sql/statement_parser.h"
#include "engine/sql/validater.h"
#include "platform/rtl/text.h"

namespace {

// Builds one small schema: the base table Item with a unique and a plain index, the view Codes
// over it, CodesAgain over Codes, and the grouped view Priced. gtest makes a new fixture for each
// test, so a test may add or remove views without touching what another test sees.
class CatalogQueriesTest : public TableFixture {
 protected:
  // The parser and validater are set before the first view is added, because AddView compiles its
  // text at once.
  CatalogQueriesTest() {
    Config.SetParser(&Parser);
    Config.SetValidater(&Validater);
    auto Table = NewTable(u"Item");
    TVODColumn* Code = AddColumn(*Table, u"Code", kTypeInteger);
    TVODColumn* Name = AddColumn(*Table, u"Name", kTypeChar, 30);
    AddColumn(*Table, u"Price", kTypeDecimal);
    // A primary key on Code: its index is the unique one.
    AddIndex(*Table, u"ByCode", 1, {Code});
    AddIndex(*Table, u"ByName", 0, {Name});
    // Ownership moves into the schema; Item keeps a plain pointer so that IndexNumber can look up
    // positions later.
    Item = AddToSchema(std::move(Table));
    AddView(u"Codes", u"SELECT Code, Name FROM Item");
    AddView(u"CodesAgain", u"SELECT Code FROM Codes");
    AddView(u"Priced", u"SELECT Name, SUM(Price) AS Total FROM Item GROUP BY Name");
  }

  // View stays usable after the move: moving a unique_ptr changes its owner, not the object's
  // address. Each view is compiled as it is added, so a view must come after those it reads, as
  // CodesAgain comes after Codes.
  void AddView(const std::u16string& Name, const std::u16string& Text) {
    std::unique_ptr<TVODConfigObject> Member = Schema().Views().GetNewObject();
    auto* View = static_cast<TVODView*>(Member.get());
    View->SetName(Name);
    View->Definition().SetExpression(Text);
    Schema().Views().Add(std::move(Member));
    View->Compile();
  }

  std::unique_ptr<TVODCatalogQuery> Query(const std::u16string& Text) {
    auto Q = std::make_unique<TVODCatalogQuery>(nullptr);
    Q->SetCatalog(&Catalog);
    Q->SetExpression(Text);
    Q->Compile();
    return Q;
  }

  // Gives the position in Item's index list, the same number that ReturnsLiveResult reports. The
  // lookup result is used unchecked, so the name must exist.
  int32_t IndexNumber(const std::u16string& Name) { return Item->Indexes().FindByName(Name, true)->Position(); }

  TVODStatementParser Parser;
  TVODExprValidater Validater{true};
  TVODBaseTable* Item = nullptr;
};

TEST_F(CatalogQueriesTest, DroppingQueriesLeavesTheSchemaAsItWas) {
  // The texts cover a single derived table, one nested in another over a view, one inside an IN
  // subquery, and two joined in one FROM.
  const char16_t* Texts[] = {
      u"SELECT d.Code FROM (SELECT Code, Name FROM Item WHERE Price > 1) d",
      u"SELECT x.Code FROM (SELECT y.Code FROM (SELECT Code FROM Codes) y) x",
      u"SELECT Code FROM CodesAgain WHERE Code IN (SELECT Code FROM (SELECT Code FROM Item) s)",
      u"SELECT a.Code, b.Total FROM (SELECT Code, Name FROM Codes) a, (SELECT Name, Total FROM Priced) b "
      u"WHERE a.Name = b.Name",
  };
  // Execution makes and drops statements all the time; a long run by hand:
  // VOD_QUERY_LOOPS=100000.
  const char* Env = std::getenv("VOD_QUERY_LOOPS");
  // With the default of 2000 each text runs 500 times. Text that is not a number gives 0 from
  // atoi, and then the loop is skipped.
  const int Loops = Env != nullptr ? std::atoi(Env) : 2000;
  TVODTemporaryViews& Temporary = Schema().TemporaryViews();
  for (int i = 0; i < Loops; ++i) {
    auto Q = Query(Texts[i % 4]);
    // Checked while Q is alive; without it the final count of zero would also pass if no derived
    // table had ever been registered.
    ASSERT_GT(Temporary.Count(), 0);
    if (i % 3 == 0) Q->Decompile();  // a decompile releases them the same way
  }
  EXPECT_EQ(Temporary.Count(), 0);
  // A derived table inside a view's own query goes with the view.
  AddView(u"Nested", u"SELECT d.Code FROM (SELECT Code FROM Item) d");
  EXPECT_EQ(Temporary.Count(), 1);
  // Remove hands the view to the test, and the reset then destroys it; only after that must its
  // derived table be gone.
  std::unique_ptr<TVODConfigObject> Nested = Schema().Views().Remove(Schema().Views().FindByName(u"Nested", true));
  Nested.reset();
  EXPECT_EQ(Temporary.Count(), 0);
}

TEST_F(CatalogQueriesTest, QueriesAreClassifiedByHowTheirResultCanBeRead) {
  // Live index: -2 for "not live", else the index name that serves it;
  // an empty name means any index (the first unique one).
  struct Case {
    const char16_t* Text;
    bool Live;
    // Null for cases that are not live, so it may be read only after Live has been tested.
    const char16_t* LiveIndex;
    bool Function;
    const char16_t* BaseTable;  // following views
  };
  // Neighbouring cases differ in one respect. ORDER BY Name has ByName to follow while ORDER BY
  // Price has no index. DISTINCT needs a unique index, so Code is live and Name is not, although
  // Name is indexed. MAX(Name) counts as a function result and MAX(Price) does not, again for want
  // of an index.
  const Case Cases[] = {
      {u"SELECT Code, Name FROM Item", true, u"", false, u"Item"},
      {u"SELECT Code FROM Item ORDER BY Name", true, u"ByName", false, u"Item"},
      {u"SELECT Code FROM Item ORDER BY Price", false, nullptr, false, u"Item"},
      {u"SELECT DISTINCT Code FROM Item", true, u"ByCode", false, u"Item"},
      {u"SELECT DISTINCT Name FROM Item", false, nullptr, false, u"Item"},
      {u"SELECT COUNT(*) FROM Item", false, nullptr, true, u"Item"},
      {u"SELECT MAX(Name) FROM Item", false, nullptr, true, u"Item"},
      {u"SELECT MAX(Price) FROM Item", false, nullptr, false, u"Item"},
      {u"SELECT Name, COUNT(*) FROM Item GROUP BY Name", false, nullptr, false, u"Item"},
      {u"SELECT i.Code FROM Item i, Item j", false, nullptr, false, u"Item"},
      {u"SELECT Code FROM Item WHERE Code IN (SELECT Code FROM Item)", true, u"", false, u"Item"},
      {u"SELECT Code FROM Item WHERE Code IN (SELECT Code + 1 FROM Item)", false, nullptr, false, u"Item"},
      {u"SELECT Code FROM Item UNION SELECT Code FROM Item", false, nullptr, false, u"Item"},
      {u"SELECT i.Code FROM Item i WHERE EXISTS (SELECT 1 FROM Item j WHERE j.Code = i.Code)", false, nullptr, false,
       u"Item"},
      {u"SELECT COUNT(*) FROM Item i WHERE EXISTS (SELECT 1 FROM Item j WHERE j.Code = i.Code)", false, nullptr,
       false, u"Item"},
      {u"SELECT Code FROM CodesAgain", true, u"", false, u"Item"},
      // A view that cannot be updated is read as it stands.
      {u"SELECT Name FROM Priced", true, u"", false, u"Priced"},
      {u"SELECT 1 + 1", false, nullptr, false, nullptr},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(ToUtf8(C.Text));
    auto Q = Query(C.Text);
    TVODExprToken& Root = *Q->Tokens();
    TVODVirtualTable* Base = Catalog.FindQueryBaseTable(Root, true);
    if (C.BaseTable == nullptr) {
      EXPECT_EQ(Base, nullptr);
    } else {
      // An ASSERT rather than an EXPECT, because Base is dereferenced next.
      ASSERT_NE(Base, nullptr);
      EXPECT_EQ(Base->Name(), C.BaseTable);
    }
    // No index has position -2, so a live case whose call leaves the variable untouched fails the
    // checks below.
    int32_t LiveIndex = -2;
    EXPECT_EQ(Catalog.ReturnsLiveResult(Root, LiveIndex), C.Live);
    if (C.Live && C.LiveIndex[0] != 0) {
      EXPECT_EQ(LiveIndex, IndexNumber(C.LiveIndex));
    } else if (C.Live) {
      EXPECT_GE(LiveIndex, 0);
    }
    EXPECT_EQ(Catalog.ReturnsFunctionResult(Root), C.Function);
  }
  // Without following views a query over a view reads the view.
  auto OverView = Query(u"SELECT Code FROM CodesAgain");
  EXPECT_EQ(Catalog.FindQueryBaseTable(*OverView->Tokens(), false)->Name(), u"CodesAgain");
}

// Three selected items give four result columns, because the row ID column comes first and shifts
// the others by one.
TEST_F(CatalogQueriesTest, LiveResultTableTakesItsColumnsFromTheBaseTable) {
  auto Q = Query(u"SELECT Code AS Number, Name, Price * 2 AS Twice FROM Item");
  TVODBaseTable Result(&Config, nullptr, &Catalog);
  Result.SetName(u"Result");
  Catalog.BuildLiveResultTable(*Q->Tokens(), Result);
  ASSERT_EQ(Result.Columns().Count(), 4);
  EXPECT_EQ(Result.Columns().Column(0)->Name(), u"__RowID");
  TVODColumn* Number = Result.Columns().Column(1);
  EXPECT_EQ(Number->Name(), u"Number");
  // The alias renames the result column only; the origin still names the column that was read.
  EXPECT_EQ(Number->Origin(), u"Item.Code");
  EXPECT_EQ(Result.Columns().Column(2)->Origin(), u"Item.Name");
  EXPECT_EQ(Result.Columns().Column(2)->Length(), 30);
  TVODColumn* Twice = Result.Columns().Column(3);
  EXPECT_EQ(Twice->Name(), u"Twice");
  // An expression has no single source column, so its origin is empty, while its type still
  // follows from the decimal Price.
  EXPECT_EQ(Twice->Origin(), u"");
  EXPECT_EQ(Twice->DataType(), kTypeDecimal);
}

}  // namespace

namespace {

// Item and Codes are each read by a view, so both must refuse the drop.
TEST_F(CatalogQueriesTest, TheTablesAndViewsAQueryReadsCannotBeDroppedUnderIt) {
  for (const char16_t* Name : {u"Item", u"Codes"}) {
    TVODConfigObject* Read = Schema().VirtualTables().FindByName(Name, true);
    Read->ResetDependencies();
    try {
      Read->CheckDependencies(u"dropped");
      // Reached only when CheckDependencies returns without throwing.
      ADD_FAILURE() << "no dependency error for " << ToUtf8(Name);
    } catch (const EVODException& E) {
      EXPECT_NE(E.ErrorMsg().find(u"view"), std::u16string::npos) << ToUtf8(E.ErrorMsg());
    }
  }
  // The last view of the chain has nothing over it.
  TVODConfigObject* Top = Schema().VirtualTables().FindByName(u"CodesAgain", true);
  Top->ResetDependencies();
  EXPECT_NO_THROW(Top->CheckDependencies(u"dropped"));
}

}  // namespace
