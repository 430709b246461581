#include "engine/sql/expr_optimizer.h"

#include <gtest/gtest.h>

#include "engine/sql/eval_test_support.h"

namespace {

using eval_test::TEvalHarness;

// Compiles conditions over a row of NAME (text), QTY, A, B and C (integers)
// and normalizes them through the compiled expression.
class EvalNormalize : public ::testing::Test {
 protected:
  EvalNormalize() {
    H.Row().Add(u"Name", {kTypeChar, kSubTypeVariable, 20});
    for (const char16_t* Name : {u"Qty", u"A", u"B", u"C"}) H.Row().Add(Name, {kTypeInteger});
  }

  TVODExprToken* Normalized(const std::u16string& Text, bool CaseInsensitiveMatch, bool NoPartialMatch) {
    H.Prepare(Text);
    H.Expr().Normalize(CaseInsensitiveMatch, NoPartialMatch);
    return H.Root();
  }

  // Evaluates the current condition for a NAME value (null for NULL).
  std::u16string EvaluateFor(const char16_t* Name) {
    TVODContainedValue* V = H.Row().Find(u"Name");
    V->SetNull(true);
    if (Name != nullptr) V->SetAsString(Name);
    H.Evaluator().Initialize(H.Root());
    TVODValue* Result = H.Evaluate();
    return Result->Null() ? u"NULL" : Result->AsString();
  }

  TEvalHarness H;
};

TEST_F(EvalNormalize, TrailingWildcardBecomesPrefixOrIsNotNull) {
  TVODExprToken* T = Normalized(u"Name = 'ABC*'", true, false);
  EXPECT_EQ(T->PartialLength, 3);
  EXPECT_EQ(Utf8(T->RightToken()->TokenConstant), "ABC");
  EXPECT_TRUE(T->LeftToken()->IgnoreCase());
  EXPECT_EQ(Utf8(EvaluateFor(u"abcd")), "TRUE");
  EXPECT_EQ(Utf8(EvaluateFor(u"ABX")), "FALSE");

  T = Normalized(u"Name = 'ABC**'", false, false);
  EXPECT_EQ(T->PartialLength, 3);
  EXPECT_FALSE(T->LeftToken()->IgnoreCase());

  T = Normalized(u"Name = '*'", false, false);
  EXPECT_EQ(T->TokenType, ttEXTBINARY);
  EXPECT_EQ(T->TokenOperator, toISNOTNULL);
  EXPECT_EQ(T->Argument(0)->Name, u"Name");
  EXPECT_TRUE(T->Argument(1)->NullConstant());
  EXPECT_EQ(Utf8(EvaluateFor(u"A")), "TRUE");
  EXPECT_EQ(Utf8(EvaluateFor(nullptr)), "FALSE");

  // A wildcard before the trailing one, NoPartialMatch, or a partial length
  // already set keep the comparison as written.
  T = Normalized(u"Name = 'A*B*'", false, false);
  EXPECT_EQ(T->PartialLength, 0);
  EXPECT_EQ(Utf8(T->RightToken()->TokenConstant), "A*B*");
  T = Normalized(u"Name = 'ABC*'", false, true);
  EXPECT_EQ(T->PartialLength, 0);
  EXPECT_EQ(Utf8(T->RightToken()->TokenConstant), "ABC*");
  H.Prepare(u"Name = 'ABC*'");
  H.Root()->PartialLength = 2;
  H.Expr().Normalize(false, false);
  EXPECT_EQ(H.Root()->PartialLength, 2);
  EXPECT_EQ(Utf8(H.Root()->RightToken()->TokenConstant), "ABC*");
}

TEST_F(EvalNormalize, ColumnMovesLeftAndNotsDisappear) {
  TVODExprToken* T = Normalized(u"1 < Qty", false, false);
  EXPECT_EQ(T->TokenOperator, toGT);
  EXPECT_EQ(T->LeftToken()->Name, u"Qty");

  T = Normalized(u"NOT (Qty > 1 AND Name = 'A')", false, false);
  EXPECT_EQ(T->TokenOperator, toOR);
  EXPECT_EQ(T->LeftToken()->TokenOperator, toLE);
  EXPECT_EQ(T->RightToken()->TokenOperator, toNE);
  EXPECT_EQ(T->UpperToken(), nullptr);
  EXPECT_EQ(Utf8(EvaluateFor(u"B")), "TRUE");
}

// An inequality with a wildcard stays the negation of the equality.
TEST_F(EvalNormalize, InequalityKeepsItsMeaning) {
  TVODExprToken* T = Normalized(u"Name <> 'ABC*'", false, false);
  EXPECT_EQ(T->TokenOperator, toNE);
  EXPECT_EQ(T->PartialLength, 3);
  EXPECT_EQ(Utf8(EvaluateFor(u"ABCD")), "FALSE");
  EXPECT_EQ(Utf8(EvaluateFor(u"XYZ")), "TRUE");

  T = Normalized(u"Name <> '*'", false, false);
  EXPECT_EQ(T->TokenOperator, toISNULL);
  EXPECT_EQ(Utf8(EvaluateFor(u"A")), "FALSE");
  EXPECT_EQ(Utf8(EvaluateFor(nullptr)), "TRUE");
}

// An expression that shares another's tree (a query filter that does not
// copy it) rewrites that tree in place; a NOT at the top, which would
// replace the owner's root, is removed from a copy of its own.
class TSharedExpr : public TVODCompiledExpr {
 public:
  ~TSharedExpr() override { Clear(); }
  bool GetOwnsTokens() const override { return false; }
};

TEST_F(EvalNormalize, SharedTreeIsRewrittenInPlaceOrCopied) {
  TVODExprToken* Owned = H.Prepare(u"Qty > 1 AND NOT (Name = 'A')");
  TSharedExpr Shared;
  Shared.SetTokens(Owned);
  Shared.Normalize(false, false);
  EXPECT_EQ(Shared.Tokens(), Owned);
  EXPECT_EQ(Owned->RightToken()->TokenOperator, toNE);

  Owned = H.Prepare(u"NOT (Qty > 1)");
  Shared.SetTokens(Owned);
  Shared.Normalize(false, false);
  EXPECT_EQ(H.Root(), Owned);
  EXPECT_EQ(Owned->TokenOperator, toNOT);
  ASSERT_NE(Shared.Tokens(), nullptr);
  EXPECT_EQ(Shared.Tokens()->TokenOperator, toLE);
  Shared.SetTokens(nullptr);
}

TEST_F(EvalNormalize, NothingHappensWhenNotCompiled) {
  TSharedExpr Bare;
  Bare.Normalize(true, false);
  Bare.SetupLinkedColumns(nullptr);
  Bare.Optimize();
  EXPECT_FALSE(Bare.Compiled());
  EXPECT_EQ(Bare.Tokens(), nullptr);
}

TEST_F(EvalNormalize, LinkedColumns) {
  TVODExprToken* T = H.Prepare(u"A = B");
  TVODExprToken Target(ttTABLEREF, toNONE);
  TVODExprToken Other(ttTABLEREF, toNONE);
  T->LeftToken()->SourceToken = &Target;
  T->RightToken()->SourceToken = &Other;
  H.Expr().SetupLinkedColumns(&Target);
  EXPECT_EQ(T->LeftToken()->TokenType, ttCOLUMNREF);
  EXPECT_EQ(T->RightToken()->TokenType, ttLINKEDCOLUMNREF);
  H.Expr().SetupLinkedColumns(nullptr);
  EXPECT_EQ(T->RightToken()->TokenType, ttCOLUMNREF);
  T->LeftToken()->SourceToken = nullptr;
  T->RightToken()->SourceToken = nullptr;
}

// A filter over a table T of 1000 rows of 40 bytes with indexes on A and B;
// C has none (a hint), QTY is read row by row.
class TFakeFilter : public eval_test::TEvalExpr {
 public:
  using TEvalExpr::TEvalExpr;
  int64_t CostOfB = 500;
  int32_t GetRowSize() override { return 40; }
  int32_t GetRowCount() override { return 1000; }
  void GetRowScanName(std::u16string& Name) override { Name = u"T"; }
  void OptimizeCondition(TVODExprToken* C, bool CostOptimization) override {
    TVODCompiledExpr::OptimizeCondition(C, CostOptimization);
    const TVODExprToken* Column = C->TokenType == ttEXTBINARY ? C->Argument(0) : C->LeftToken();
    if (Column == nullptr || Column->TokenType != ttCOLUMNREF) return;
    if (Column->Name == u"A" || Column->Name == u"B") {
      C->OptimizeType = 2;
      C->OptimizeName = u"Idx" + Column->Name;
      C->OptimizeCount = 5;
      C->OptimizeCost = Column->Name == u"A" ? 100 : CostOfB;
      return;
    }
    C->OptimizeName = u"T";
    C->OptimizeCount = 1000;
    C->OptimizeCost = 40000;
    if (Column->Name == u"C") C->OptimizeHintName = u"C";
  }
};

class EvalOptimize : public EvalNormalize {
 protected:
  EvalOptimize() : Filter(Parser, Validater, H.Row()) {}

  TVODExprToken* Optimized(const std::u16string& Text, bool CostOptimization) {
    Filter.CostOptimization = CostOptimization;
    Filter.SetExpression(Text);
    Filter.Compile();
    Filter.Optimize();
    return Filter.Tokens();
  }

  TVODExprParser Parser;
  TVODExprValidater Validater{true};
  TFakeFilter Filter;
};

TEST_F(EvalOptimize, DearerIndexScanBecomesRowScan) {
  TVODExprToken* T = Optimized(u"A = 1 AND B = 2", true);
  const TVODExprToken* B = T->RightToken();
  EXPECT_EQ(B->OptimizeType, 0);
  EXPECT_EQ(B->LastOptimizeType, 2);
  EXPECT_EQ(B->OptimizeCount, 5);
  EXPECT_EQ(B->OptimizeCost, 200);
  EXPECT_EQ(T->OptimizeCount, 5);
  EXPECT_EQ(T->OptimizeCost, 300);
  EXPECT_EQ(T->OptimizeType, 1);
  EXPECT_EQ(Utf8(Filter.Plan()),
            "\"A\" = 1\r\n\r\nIndex scan (IdxA): 5 keys, 100B estimated cost\r\n\r\nAND\r\n\r\n\"B\" = 2\r\n\r\n"
            "Row scan with one or more index scans eliminated due to cost (T): 5 rows, 200B estimated cost");

  Filter.CostOfB = 150;
  Filter.Decompile();
  T = Optimized(u"A = 1 AND B = 2", true);
  EXPECT_EQ(T->RightToken()->OptimizeType, 2);
  EXPECT_EQ(T->RightToken()->OptimizeCost, 150);
}

TEST_F(EvalOptimize, BestConditionMovesToTheFront) {
  TVODExprToken* T = Optimized(u"C = 3 AND A = 1", false);
  EXPECT_EQ(T->LeftToken()->LeftToken()->Name, u"A");
  // Without costs the plan names the scans only; the row scan of C carries
  // the hint for a missing index.
  EXPECT_EQ(Utf8(Filter.Plan()),
            "\"A\" = 1\r\n\r\nIndex scan (IdxA)\r\n\r\nAND\r\n\r\n\"C\" = 3\r\n\r\nRow scan (T)\r\n\r\n"
            "Hint: Create index(es) (T) on column(s) C for possible better performance");
}

TEST_F(EvalOptimize, SidesOnOneScanShareOnePlanLine) {
  // Both sides read the rows: the OR is written whole, then its one line
  // with the cost of both sides.
  Optimized(u"QTY > 1 OR (C BETWEEN 1 AND 2)", true);
  EXPECT_EQ(Utf8(Filter.Plan()),
            "\"QTY\" > 1 OR (\"C\" BETWEEN 1 AND 2)\r\n\r\nRow scan (T): 1000 rows, 78.13KB estimated cost\r\n\r\n"
            "Hint: Create index(es) (T) on column(s) C for possible better performance");
  // A condition on an indexed column: its text, two breaks, its line.
  Optimized(u"A IN (1, 2)", true);
  EXPECT_EQ(Utf8(Filter.Plan()), "\"A\" IN (1, 2)\r\n\r\nIndex scan (IdxA): 5 keys, 100B estimated cost");
}

TEST(EvalPlanLine, TextsOfTheScanKinds) {
  TVODExprTokenPtr T = std::make_unique<TVODExprToken>(ttBINARY, toEQ);
  T->SetLeftToken(std::make_unique<TVODExprToken>(ttCOLUMNREF, toNONE));
  T->SetRightToken(std::make_unique<TVODExprToken>(ttCONST, toNONE));
  T->LeftToken()->Name = u"Name";
  T->RightToken()->SetDataType(kTypeInteger);
  T->RightToken()->TokenConstant = u"1";
  T->OptimizeName = u"idx";
  T->OptimizeType = 2;
  T->OptimizeCount = 12;
  T->OptimizeCost = 48 * 1024;
  EXPECT_EQ(Utf8(ConditionPlanLine(*T, true, u" ")), "Index scan (idx): 12 keys, 48KB estimated cost");
  EXPECT_EQ(Utf8(ConditionPlanLine(*T, false, u" ")), "Index scan (idx)");

  // The builder indents its breaks; the hint follows the same separators.
  TVODExprBuilder Builder;
  Builder.IncludePlan = true;
  Builder.IncludePlanCosts = true;
  Builder.IndentationLevel = 0;
  T->OptimizeType = 0;
  T->PartialLength = 3;
  T->OptimizeHintName = u"Name";
  Builder.BuildExpr(T.get());
  EXPECT_EQ(Utf8(Builder.ExpressionLiteral()),
            "\"Name\" = 1\r\n   \r\n   Partial length match on 3 char(s) Row scan (idx): 12 rows, 48KB estimated cost"
            "\r\n   \r\n   Hint: Create index(es) (idx) on column(s) Name for possible better performance");
  EXPECT_FALSE(Builder.IncludeLineBreaks);

  // Without a scan name there is no plan line at all.
  T->OptimizeName.clear();
  EXPECT_EQ(Utf8(ConditionPlanLine(*T, true, u" ")), "");
  Builder.ClearExpr();
  Builder.BuildExpr(T.get());
  EXPECT_EQ(Utf8(Builder.ExpressionLiteral()), "\"Name\" = 1");
}

}  // namespace
