// Statements and queries compiled through the catalog's own expressions:
// names bind to real tables and views, stars expand, result tables get
// their columns, and faults name the place in the text.

#include <gtest/gtest.h>

#include "engine/catalog/columns.h"
#include "engine/catalog/table_test_fixture.h"
#include "engine/catalog/views.h"
#include "engine/foundation/data_types.h"
#include "engine/sql/statement_parser.h"
#include "engine/sql/validater.h"

namespace {

// Runs each test once for either value of the validater's boolean setting, so binding must not
// depend on it. The constructor prepares one table, Item, that most queries read.
class BindingTest : public TableFixture, public ::testing::WithParamInterface<bool> {
 protected:
  BindingTest() : Validater(GetParam()) {
    Config.SetParser(&Parser);
    Config.SetValidater(&Validater);
    auto Table = NewTable(u"Item");
    AddColumn(*Table, u"Code", kTypeInteger);
    AddColumn(*Table, u"Name", kTypeChar, 30);
    AddColumn(*Table, u"Price", kTypeDecimal);
    TVODColumn* Secret = AddColumn(*Table, u"Secret", kTypeInteger);
    // A hidden column, so that star expansion has something to leave out.
    Secret->SetHidden(true);
    Item = AddToSchema(std::move(Table));
  }

  // The view is named and given its text before it joins the schema, and compiled only afterwards.
  // The schema owns it; the returned pointer is borrowed.
  TVODView* AddView(const std::u16string& Name, const std::u16string& Text) {
    std::unique_ptr<TVODConfigObject> Member = Schema().Views().GetNewObject();
    auto* View = static_cast<TVODView*>(Member.get());
    View->SetName(Name);
    View->Definition().SetExpression(Text);
    Schema().Views().Add(std::move(Member));
    View->Compile();
    return View;
  }

  // Compiles a query that belongs to the caller alone. Its token tree lives only as long as the
  // returned object.
  std::unique_ptr<TVODCatalogQuery> Query(const std::u16string& Text) {
    auto Q = std::make_unique<TVODCatalogQuery>(nullptr);
    Q->SetCatalog(&Catalog);
    Q->SetExpression(Text);
    Q->Compile();
    return Q;
  }

  // Gives the select item, which carries the output name and type. The expression itself, such as
  // the column reference, is its argument 0.
  static TVODExprToken* Item_(TVODCatalogQuery& Q, int32_t I) {
    return Q.Tokens()->Argument(query_slot::SelectList)->Argument(I);
  }

  TVODStatementParser Parser;
  TVODExprValidater Validater;
  TVODBaseTable* Item = nullptr;
};

TEST_P(BindingTest, ColumnsResolveWithTheirTypesAndStarsSkipHiddenColumns) {
  auto Q = Query(u"SELECT i.*, LEFT(Name, 3) AS Short FROM Item i");
  TVODExprToken* List = Q->Tokens()->Argument(query_slot::SelectList);
  // Three visible columns from the star plus Short; Secret is skipped.
  ASSERT_EQ(List->NumArguments(), 4);
  EXPECT_EQ(Item_(*Q, 0)->CorrelationName, u"Code");
  EXPECT_EQ(Item_(*Q, 0)->DataType(), kTypeInteger);
  EXPECT_EQ(Item_(*Q, 0)->Argument(0)->SourceName, u"i");
  EXPECT_EQ(Item_(*Q, 0)->Argument(0)->Position, 1);
  EXPECT_EQ(Item_(*Q, 1)->DataType(), kTypeChar);
  EXPECT_EQ(Item_(*Q, 1)->Length(), 30);
  EXPECT_EQ(Item_(*Q, 2)->DataType(), kTypeDecimal);
  EXPECT_EQ(Item_(*Q, 3)->CorrelationName, u"Short");
  // The length comes from the argument of LEFT, not from the 30 characters of Name.
  EXPECT_EQ(Item_(*Q, 3)->Length(), 3);
}

TEST_P(BindingTest, UnknownNamesGiveTheCatalogsMessageAtTheirPlace) {
  struct Case {
    std::u16string Text;
    std::u16string Fragment;
  };
  // One unknown table, one unknown column and one unknown function, each raised by a different
  // lookup.
  for (const Case& C : {Case{u"SELECT Code FROM Missing", u"Missing does not exist"},
                        Case{u"SELECT Colour FROM Item", u"Colour does not exist"},
                        Case{u"SELECT Code FROM Item WHERE Nope(Code) = 1", u"Nope does not exist"}}) {
    try {
      Query(C.Text);
      ADD_FAILURE() << "no error";
    } catch (const EVODException& E) {
      // The lookup's own error must reach the caller as a query error that gives the place and
      // still contains the original message.
      EXPECT_EQ(E.ErrorCode(), 700);
      EXPECT_NE(E.ErrorMsg().find(u"An error was found in the query at line 1 and column"), std::u16string::npos);
      EXPECT_NE(E.ErrorMsg().find(C.Fragment), std::u16string::npos) << std::string(E.what());
    }
  }
}

TEST_P(BindingTest, ViewOverViewBindsAndGivesItsResultColumns) {
  TVODView* V1 = AddView(u"Priced", u"SELECT Code, Price * 2 AS Twice FROM Item");
  // The row ID column comes first, so two select items make three columns and select item n sits
  // at index n.
  ASSERT_EQ(V1->Columns().Count(), 3);
  EXPECT_EQ(V1->Columns().Column(0)->Name(), u"__RowID");
  EXPECT_EQ(V1->Columns().Column(2)->Name(), u"Twice");
  EXPECT_EQ(V1->Columns().Column(2)->DataType(), kTypeDecimal);
  ASSERT_EQ(V1->ReferencedTables().Count(), 1);
  EXPECT_EQ(V1->ReferencedTables().Objects(0), Item);

  // Twice exists only as an expression inside Priced, so its decimal type has to be taken from the
  // first view's result column.
  TVODView* V2 = AddView(u"Top", u"SELECT Twice AS Amount, Code FROM Priced WHERE Code > 1");
  ASSERT_EQ(V2->Columns().Count(), 3);
  EXPECT_EQ(V2->Columns().Column(1)->Name(), u"Amount");
  EXPECT_EQ(V2->Columns().Column(1)->DataType(), kTypeDecimal);
  EXPECT_EQ(V2->Columns().Column(2)->DataType(), kTypeInteger);
  // The entry is the view named in the text, not the table beneath it.
  EXPECT_EQ(V2->ReferencedTables().Objects(0), V1);

  // The star leaves out the row ID column, so the first item is Amount.
  auto Q = Query(u"SELECT * FROM Top");
  EXPECT_EQ(Item_(*Q, 0)->CorrelationName, u"Amount");
  EXPECT_EQ(Item_(*Q, 0)->DataType(), kTypeDecimal);
}

TEST_P(BindingTest, RecompilingAnUnchangedViewKeepsItsColumnsAndTheCatalogClean) {
  TVODView* V = AddView(u"Names", u"SELECT DISTINCT Name FROM Item");
  TVODColumn* First = V->Columns().Column(1);
  // Adding the view may have changed the catalog; clearing the flag isolates the recompilation.
  Catalog.SetModified(false);
  V->Decompile();
  V->Compile();
  // Compares addresses: the column object itself must survive, since others may hold pointers to
  // it.
  EXPECT_EQ(V->Columns().Column(1), First);
  EXPECT_FALSE(Catalog.Modified());
}

TEST_P(BindingTest, ResultTablesGetDistinctAndOrderIndexes) {
  auto Q = Query(u"SELECT Name, Code FROM Item ORDER BY Code DESC");
  TVODBaseTable Result(&Config, nullptr, &Catalog);
  Result.SetName(u"Result");
  Catalog.BuildResultTable(*Q->Tokens(), Result, false, true);
  ASSERT_EQ(Result.Columns().Count(), 3);
  EXPECT_EQ(Result.Columns().Column(1)->Origin(), u"Item.Name");
  // The query has no DISTINCT, so the ordering index is the only one.
  ASSERT_EQ(Result.Indexes().Count(), 1);
  TVODIndex* Order = Result.Indexes().IndexObject(0);
  EXPECT_EQ(Order->Name(), u"__OrderBy");
  ASSERT_EQ(Order->IndexColumns().Count(), 1);
  EXPECT_EQ(Order->IndexColumns().IndexColumn(0)->SourceColumn()->Name(), u"Code");
  EXPECT_TRUE(Order->IndexColumns().IndexColumn(0)->Descending());

  // UNION ALL keeps duplicate rows, so an index enforcing distinct rows would be wrong here.
  auto U = Query(u"SELECT Name FROM Item UNION ALL SELECT Name FROM Item");
  TVODBaseTable Merged(&Config, nullptr, &Catalog);
  Merged.SetName(u"Merged");
  Catalog.BuildResultTable(*U->Tokens(), Merged, false, false);
  for (int32_t i = 0; i < Merged.Indexes().Count(); ++i)
    EXPECT_NE(Merged.Indexes().IndexObject(i)->Name(), u"__Distinct");
}

TEST_P(BindingTest, RenamingATableRewritesDependentViewText) {
  // Quoted because the new name contains a space; the unquoted Code must stay as it is.
  TVODView* V = AddView(u"Codes", u"SELECT \"Item\".Code FROM \"Item\"");
  Item->SetName(u"Stock Item");
  V->Definition().RenameSymbols(ttTABLEREF, u"Item", u"Stock Item");
  // The qualifier names the table too, so it follows the new name.
  EXPECT_EQ(V->Definition().Expression(), u"SELECT \"Stock Item\".Code FROM \"Stock Item\"");
}

TEST_P(BindingTest, FunctionParametersComeFromTheDefaultSchema) {
  // An unknown function gives null, not an exception.
  EXPECT_EQ(Catalog.GetFunctionParamToken(u"NoSuch", 0), nullptr);
  // The temporary query lives until the whole call has finished, so the table token taken from its
  // FROM list stays valid. The column token has no name and therefore matches no column.
  EXPECT_FALSE(Catalog.ColumnExists(*Query(u"SELECT Code FROM Item")->Tokens()->Argument(query_slot::From)->Argument(0),
                                    TVODExprToken(ttCOLUMNREF, toNONE), nullptr));
}

INSTANTIATE_TEST_SUITE_P(NullBehaviours, BindingTest, ::testing::Values(true, false));

}  // namespace
