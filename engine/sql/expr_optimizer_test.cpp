#include "engine/sql/expr_optimizer.h"

#include <gtest/gtest.h>

#include "engine/sql/eval_test_support.h"

namespace {

using eval_test::TColumnType;

// Parses a condition into a tree the test owns.
class EvalNormalize : public ::testing::Test {
 protected:
  TVODExprTokenPtr Parse(const std::u16string& Text) {
    Expr.SetExpression(Text);
    Parser.Initialize(Expr);
    return Parser.ParseExpr(eval_test::EvalOptions());
  }

  // Evaluates a normalized condition for a NAME value (null for NULL).
  std::u16string EvaluateFor(TVODExprToken* Root, const char16_t* Name) {
    eval_test::TTestRow Row;
    TVODContainedValue* V = Row.Add(u"Name", {kTypeChar, kSubTypeVariable, 20});
    if (Name != nullptr) V->SetAsString(Name);
    eval_test::TypeTree(Root, [&](const std::u16string& N) { return Row.TypeOf(N); });
    eval_test::TTestRowEvaluator E(Row, true);
    E.Evaluate(Root);
    const std::u16string Result = Root->Value()->Null() ? u"NULL" : Root->Value()->AsString();
    E.Reset(Root);
    return Result;
  }

  TVODExprParser Parser;
  TTestExpr Expr{Parser, eval_test::EvalOptions()};
};

TEST_F(EvalNormalize, TrailingWildcardBecomesPrefixOrIsNotNull) {
  TVODExprTokenPtr T = NormalizeCondition(Parse(u"Name = 'ABC*'"), true, false);
  EXPECT_EQ(T->PartialLength, 3);
  EXPECT_EQ(Utf8(T->RightToken()->TokenConstant), "ABC");
  EXPECT_TRUE(T->LeftToken()->IgnoreCase());

  T = NormalizeCondition(Parse(u"Name = 'ABC**'"), false, false);
  EXPECT_EQ(T->PartialLength, 3);
  EXPECT_FALSE(T->LeftToken()->IgnoreCase());

  T = NormalizeCondition(Parse(u"Name = '*'"), false, false);
  EXPECT_EQ(T->TokenType, ttEXTBINARY);
  EXPECT_EQ(T->TokenOperator, toISNOTNULL);
  EXPECT_EQ(T->Argument(0)->Name, u"Name");
  EXPECT_TRUE(T->Argument(1)->NullConstant());

  for (const char16_t* Kept : {u"Name = 'A*B*'"}) {
    T = NormalizeCondition(Parse(Kept), false, false);
    EXPECT_EQ(T->PartialLength, 0);
    EXPECT_EQ(Utf8(T->RightToken()->TokenConstant), "A*B*");
  }
  T = NormalizeCondition(Parse(u"Name = 'ABC*'"), false, true);
  EXPECT_EQ(T->PartialLength, 0);
  EXPECT_EQ(Utf8(T->RightToken()->TokenConstant), "ABC*");
}

TEST_F(EvalNormalize, ColumnMovesLeftAndNotsDisappear) {
  TVODExprTokenPtr T = NormalizeCondition(Parse(u"1 < Qty"), false, false);
  EXPECT_EQ(T->TokenOperator, toGT);
  EXPECT_EQ(T->LeftToken()->Name, u"Qty");

  T = NormalizeCondition(Parse(u"NOT (Qty > 1 AND Name = 'A')"), false, false);
  EXPECT_EQ(T->TokenOperator, toOR);
  EXPECT_EQ(T->LeftToken()->TokenOperator, toLE);
  EXPECT_EQ(T->RightToken()->TokenOperator, toNE);
  EXPECT_EQ(T->UpperToken(), nullptr);
}

// An inequality with a wildcard stays the negation of the equality.
TEST_F(EvalNormalize, InequalityKeepsItsMeaning) {
  TVODExprTokenPtr T = NormalizeCondition(Parse(u"Name <> 'ABC*'"), false, false);
  EXPECT_EQ(T->TokenOperator, toNE);
  EXPECT_EQ(T->PartialLength, 3);
  EXPECT_EQ(Utf8(EvaluateFor(T.get(), u"ABCD")), "FALSE");
  EXPECT_EQ(Utf8(EvaluateFor(T.get(), u"XYZ")), "TRUE");

  T = NormalizeCondition(Parse(u"Name <> '*'"), false, false);
  EXPECT_EQ(T->TokenOperator, toISNULL);
  EXPECT_EQ(Utf8(EvaluateFor(T.get(), u"A")), "FALSE");
  EXPECT_EQ(Utf8(EvaluateFor(T.get(), nullptr)), "TRUE");

  T = NormalizeCondition(Parse(u"Name = '*'"), false, false);
  EXPECT_EQ(Utf8(EvaluateFor(T.get(), u"A")), "TRUE");
  EXPECT_EQ(Utf8(EvaluateFor(T.get(), nullptr)), "FALSE");
}

TEST_F(EvalNormalize, LinkedColumns) {
  TVODExprTokenPtr T = Parse(u"A = B");
  TVODExprToken Target(ttTABLEREF, toNONE);
  TVODExprToken Other(ttTABLEREF, toNONE);
  T->LeftToken()->SourceToken = &Target;
  T->RightToken()->SourceToken = &Other;
  SetupLinkedColumnRefs(T.get(), &Target);
  EXPECT_EQ(T->LeftToken()->TokenType, ttCOLUMNREF);
  EXPECT_EQ(T->RightToken()->TokenType, ttLINKEDCOLUMNREF);
  SetupLinkedColumnRefs(T.get(), nullptr);
  EXPECT_EQ(T->RightToken()->TokenType, ttCOLUMNREF);
}

// A filter over a table of 1000 rows of 40 bytes with indexes on A and B.
class TFakeFilter : public TVODCompiledExpr {
 public:
  int64_t CostOfB = 500;
  int32_t GetRowSize() override { return 40; }
  int32_t GetRowCount() override { return 1000; }
  void GetRowScanName(std::u16string& Name) override { Name = u"T"; }
  void OptimizeCondition(TVODExprToken* C, bool /*CostOptimization*/) override {
    const TVODExprToken* Column = C->LeftToken();
    if (Column == nullptr || Column->TokenType != ttCOLUMNREF) return;
    C->OptimizeType = 2;
    C->OptimizeName = u"Idx" + Column->Name;
    C->OptimizeCount = 5;
    C->OptimizeCost = Column->Name == u"A" ? 100 : CostOfB;
    if (Column->Name == u"C") {
      C->OptimizeType = 0;
      C->OptimizeName = u"T";
      C->OptimizeHintName = u"C";
    }
  }
};

TEST_F(EvalNormalize, DearerIndexScanBecomesRowScan) {
  TFakeFilter Filter;
  TVODExprTokenPtr T = Parse(u"A = 1 AND B = 2");
  TVODConditionOptimizer(Filter, true).Optimize(T.get());
  const TVODExprToken* B = T->RightToken();
  EXPECT_EQ(B->OptimizeType, 0);
  EXPECT_EQ(B->LastOptimizeType, 2);
  EXPECT_EQ(B->OptimizeCount, 5);
  EXPECT_EQ(B->OptimizeCost, 200);
  EXPECT_EQ(T->OptimizeCount, 5);
  EXPECT_EQ(T->OptimizeCost, 300);
  EXPECT_EQ(T->OptimizeType, 1);

  EXPECT_EQ(Utf8(BuildConditionPlan(T.get(), true, false, -1)),
            "\"A\" = 1\r\n\r\nIndex scan (IdxA): 5 keys, 100B estimated cost\r\n\r\nAND\r\n\r\n\"B\" = 2\r\n\r\n"
            "Row scan with one or more index scans eliminated due to cost (T): 5 rows, 200B estimated cost");

  Filter.CostOfB = 150;
  T = Parse(u"A = 1 AND B = 2");
  TVODConditionOptimizer(Filter, true).Optimize(T.get());
  EXPECT_EQ(T->RightToken()->OptimizeType, 2);
  EXPECT_EQ(T->RightToken()->OptimizeCost, 150);
}

TEST_F(EvalNormalize, BestConditionMovesToTheFront) {
  TFakeFilter Filter;
  TVODExprTokenPtr T = Parse(u"C = 3 AND A = 1");
  TVODConditionOptimizer(Filter, false).Optimize(T.get());
  EXPECT_EQ(T->LeftToken()->LeftToken()->Name, u"A");
}

TEST(EvalPlanLine, TextsOfTheScanKinds) {
  TVODExprTokenPtr T = std::make_unique<TVODExprToken>(ttBINARY, toEQ);
  T->SetLeftToken(std::make_unique<TVODExprToken>(ttCOLUMNREF, toNONE));
  T->SetRightToken(std::make_unique<TVODExprToken>(ttCONST, toNONE));
  T->OptimizeName = u"idx";
  T->OptimizeType = 2;
  T->OptimizeCount = 12;
  T->OptimizeCost = 48 * 1024;
  EXPECT_EQ(Utf8(ConditionPlanLine(*T, true, u" ")), "Index scan (idx): 12 keys, 48KB estimated cost");
  EXPECT_EQ(Utf8(ConditionPlanLine(*T, false, u" ")), "Index scan (idx)");
  T->OptimizeType = 0;
  T->PartialLength = 3;
  T->OptimizeHintName = u"Name";
  EXPECT_EQ(Utf8(ConditionPlanLine(*T, false, u"|")),
            "Partial length match on 3 char(s) Row scan (idx)||Hint: Create index(es) (idx) on column(s) Name for "
            "possible better performance");
  T->OptimizeName.clear();
  EXPECT_EQ(Utf8(ConditionPlanLine(*T, true, u" ")), "");
}

}  // namespace
