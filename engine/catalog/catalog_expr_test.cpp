// The SQL text a catalog expression writes back from its tree: the query
// text the plan and the statement log show, through the configuration's
// shared builder or, without one, a builder of the expression's own.

#include <gtest/gtest.h>

#include "engine/catalog/catalog_expr.h"
#include "engine/catalog/table_test_fixture.h"
#include "engine/catalog/views.h"
#include "engine/foundation/data_types.h"
#include "engine/sql/dml_builder.h"
#include "engine/sql/statement_parser.h"
#include "engine/sql/validater.h"

namespace {

std::string Utf8(const std::u16string& Text) { return std::string(Text.begin(), Text.end()); }

class ExprTextTest : public TableFixture {
 protected:
  ExprTextTest() : Validater(true) {
    Config.SetParser(&Parser);
    Config.SetValidater(&Validater);
    auto Table = NewTable(u"Item");
    AddColumn(*Table, u"Code", kTypeInteger);
    AddColumn(*Table, u"Name", kTypeChar, 30);
    AddColumn(*Table, u"Price", kTypeDecimal);
    AddToSchema(std::move(Table));
  }

  template <typename Expr>
  std::unique_ptr<Expr> Compiled(const std::u16string& Text) {
    auto E = std::make_unique<Expr>(nullptr);
    E->SetCatalog(&Catalog);
    E->SetExpression(Text);
    E->Compile();
    return E;
  }

  static std::u16string Text(TVODCompiledExpr& E, const TVODExprToken* Root = nullptr, bool Plan = false) {
    std::u16string Result;
    E.Build(Root, Plan, Result, false, false);
    return Result;
  }

  // The query's one condition, wherever validation placed it: on the
  // table it filters or in the WHERE list.
  static TVODExprToken* Condition(TVODExprToken& Query) {
    TVODExprToken* Table = Query.Argument(query_slot::From)->Argument(0);
    TVODExprToken* OnTable = Table->Argument(table_slot::Conditions);
    if (OnTable != nullptr && OnTable->NumArguments() > 0) return OnTable->Argument(0);
    TVODExprToken* Where = Query.Argument(query_slot::Where);
    return Where != nullptr && Where->NumArguments() > 0 ? Where->Argument(0) : nullptr;
  }

  TVODStatementParser Parser;
  TVODExprValidater Validater;
};

TEST_F(ExprTextTest, QueryTextComesOnOneLineWithOrWithoutALentBuilder) {
  const std::u16string Expected =
      u"SELECT ALL \"Code\" AS \"Code\", \"Name\" AS \"Nm\" FROM \"Item\" WHERE \"Code\" = 1 ORDER BY \"Code\" DESC";
  // The shared builder's own settings must not leak into the text, and
  // nothing may be left in it for the next expression.
  TVODStatementBuilder Shared;
  Shared.IncludeLineBreaks = true;
  Shared.IndentationLevel = 2;
  Config.SetBuilder(&Shared);
  auto Q = Compiled<TVODCatalogQuery>(u"SELECT Code, Name AS Nm FROM Item WHERE Code = 1 ORDER BY Code DESC");
  EXPECT_EQ(Utf8(Text(*Q)), Utf8(Expected));
  EXPECT_TRUE(Shared.ExpressionLiteral().empty());
  EXPECT_FALSE(Shared.IncludeLineBreaks);

  // A part of the tree on its own.
  ASSERT_NE(Condition(*Q->Tokens()), nullptr);
  EXPECT_EQ(Utf8(Text(*Q, Condition(*Q->Tokens()))), "\"Code\" = 1");

  Config.SetBuilder(nullptr);
  EXPECT_EQ(Utf8(Text(*Q)), Utf8(Expected));

  // The text reads back as the same query.
  auto Again = Compiled<TVODCatalogQuery>(Text(*Q));
  TVODExprToken* List = Again->Tokens()->Argument(query_slot::SelectList);
  ASSERT_EQ(List->NumArguments(), 2);
  EXPECT_EQ(List->Argument(1)->CorrelationName, u"Nm");
  EXPECT_EQ(List->Argument(1)->Length(), 30);

  // Nothing compiled, nothing written.
  TVODCatalogQuery Empty(nullptr);
  Empty.SetCatalog(&Catalog);
  EXPECT_EQ(Text(Empty), u"");
}

TEST_F(ExprTextTest, PlanShowsTheScanOfEachConditionAfterIt) {
  TVODStatementBuilder Shared;
  Config.SetBuilder(&Shared);
  auto Q = Compiled<TVODCatalogQuery>(u"SELECT Name FROM Item WHERE Code = 1");
  // What the optimiser leaves on the condition when it reads the rows.
  TVODExprToken* Where = Condition(*Q->Tokens());
  ASSERT_NE(Where, nullptr);
  Where->OptimizeName = u"Item";
  Where->OptimizeType = 0;
  Where->OptimizeCount = 3;
  Where->OptimizeCost = 100;

  EXPECT_EQ(Utf8(Q->GetPlan()), "SELECT ALL \"Name\" AS \"Name\" FROM \"Item\" WHERE \"Code\" = 1\r\n\r\nRow scan (Item)");
  Q->CostOptimization = true;
  EXPECT_EQ(Utf8(Q->GetPlan()),
            "SELECT ALL \"Name\" AS \"Name\" FROM \"Item\" WHERE \"Code\" = 1\r\n\r\nRow scan (Item): 3 rows, 100B "
            "estimated cost");
  EXPECT_TRUE(Shared.ExpressionLiteral().empty());
  // Without the plan the same tree gives the plain text.
  EXPECT_EQ(Utf8(Text(*Q)), "SELECT ALL \"Name\" AS \"Name\" FROM \"Item\" WHERE \"Code\" = 1");
}

TEST_F(ExprTextTest, StatementsAreWrittenWholeWithOrWithoutALentBuilder) {
  TVODStatementBuilder Statements;
  for (TVODStatementBuilder* Lent : {&Statements, static_cast<TVODStatementBuilder*>(nullptr)}) {
    Config.SetBuilder(Lent);
    auto S = Compiled<TVODCatalogStatement>(u"UPDATE Item SET Price = 2 WHERE Code = 1");
    // The statement builder opens a statement with its separator.
    EXPECT_EQ(Utf8(Text(*S)), " UPDATE \"Item\" SET \"Price\" = 2 WHERE \"Code\" = 1");
    if (Lent != nullptr) {
      EXPECT_TRUE(Lent->ExpressionLiteral().empty());
    }
  }
}

}  // namespace
