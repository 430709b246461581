/*
 * Exercises the token tree that the SQL parser builds: node attributes, argument slots,
 * comparison, copying, rewriting and queries over the tree. Trees come either from nodes made by
 * hand or from SQL text that is parsed and compiled, and the tests then reach into them by slot
 * position. Parents own their children through unique pointers, while upper, source and target
 * links are plain pointers into the same or another tree. Several tests therefore check that those
 * links still point to the right node after a change.
 */
#include "engine/sql/sql_token.h"

#include <gtest/gtest.h>

#include "engine/foundation/data_types.h"
#include "engine/sql/sql_test_support.h"

namespace {

// The node comes back with its owning pointer, so a test can move it straight into a parent's
// slot.
TVODExprTokenPtr Node(TVODTokenType Type, TVODTokenOperator Op = toNONE, std::u16string Name = {}) {
  auto T = std::make_unique<TVODExprToken>(Type, Op);
  T->Name = std::move(Name);
  return T;
}

// Parses a statement with every option a session allows.
class Tree {
 public:
  // The constructor parses at once, so Root() is ready afterwards. Bare conditions need
  // TestEntry::Expr, because the default entry expects a whole statement.
  explicit Tree(const std::u16string& Text, TestEntry Entry = TestEntry::Statement)
      : FExpr(FParser, StatementOptions() + poAllowRowValues + poAllowAggregates, Entry) {
    FExpr.SetExpression(Text);
    FExpr.Compile();
  }
  TVODExprToken* Root() const { return FExpr.Tokens(); }

 private:
  // Must stay declared before FExpr: members are built in declaration order, and FExpr's
  // constructor takes this parser.
  TVODExprParser FParser;
  TTestExpr FExpr;
};

}  // namespace

TEST(SqlToken, TypeWritersFollowTheTypeRules) {
  TVODExprToken Date(ttCONST, toNONE);
  Date.SetDataType(kTypeDate);
  // A date has no settable length, so the 20 is dropped and the length reads 0.
  Date.SetLength(20);
  EXPECT_EQ(Date.Length(), 0);
  TVODExprToken Dec(ttCONST, toNONE);
  Dec.SetDataType(kTypeDecimal);
  Dec.SetScale(2);
  // The first scale sticks: after 2, setting 6 still reads 2.
  Dec.SetScale(6);
  EXPECT_EQ(Dec.Scale(), 2);
  TVODExprToken Guid(ttCONST, toNONE);
  Guid.SetDataType(kTypeChar);
  // The GUID subtype alone brings the length to 38; AdjustCharType then takes the subtype back to
  // 0.
  Guid.SetSubType(kSubTypeGUID);
  EXPECT_EQ(Guid.Length(), 38);
  Guid.AdjustCharType();
  EXPECT_EQ(Guid.SubType(), 0);
  Guid.SetIgnoreCase(true);
  EXPECT_TRUE(Guid.IgnoreCase());
  // Ignoring case is held as bit 20 of Collation, so clearing the flag must return the whole value
  // to 0.
  EXPECT_EQ(Guid.Collation, 1 << 20);
  Guid.SetIgnoreCase(false);
  EXPECT_EQ(Guid.Collation, 0);
}

TEST(SqlToken, ArgumentSlotsKeepParentsAndHandBackRemovedNodes) {
  TVODExprToken Parent(ttFUNCREF, toCOALESCE);
  for (int I = 0; I < 9; ++I) Parent.AddArgument(Node(ttCONST));
  EXPECT_EQ(Parent.ArgumentCapacity(), 16);
  // A slot may hold null and still counts: nine nodes plus this one make 10, and the former first
  // node moves to slot 1.
  Parent.InsertArgument(0, nullptr);
  EXPECT_EQ(Parent.NumArguments(), 10);
  EXPECT_EQ(Parent.Argument(0), nullptr);
  EXPECT_EQ(Parent.Argument(1)->UpperToken(), &Parent);
  TVODExprTokenPtr Removed = Parent.DeleteArgument(1);
  ASSERT_NE(Removed, nullptr);
  EXPECT_EQ(Parent.NumArguments(), 9);
  Parent.SetNumArguments(2);
  EXPECT_EQ(Parent.ArgumentCapacity(), 16);
  // Slot 5 is past the count of 2 but within the capacity of 16, and reads as null.
  EXPECT_EQ(Parent.Argument(5), nullptr);
}

TEST(SqlToken, SameTokensIgnoresCaseButNotShape) {
  Tree A(u"x = 'abc' AND Foo(1)", TestEntry::Expr);
  Tree B(u"X = 'ABC' and foo(1)", TestEntry::Expr);
  Tree C(u"x = 'abc' AND Foo(1, 2)", TestEntry::Expr);
  Tree D(u"x = 'abd' AND Foo(1)", TestEntry::Expr);
  EXPECT_TRUE(SameExprTokens(A.Root(), B.Root()));
  EXPECT_FALSE(SameExprTokens(A.Root(), C.Root()));
  EXPECT_FALSE(SameExprTokens(A.Root(), D.Root()));
  EXPECT_FALSE(SameExprTokens(A.Root(), nullptr));
  EXPECT_TRUE(SameExprTokens(nullptr, nullptr));
  // Both calls have one argument, so only the null slot against a real node can tell them apart.
  TVODExprToken WithNull(ttFUNCREF, toUDF);
  WithNull.AddArgument(nullptr);
  TVODExprToken WithNode(ttFUNCREF, toUDF);
  WithNode.AddArgument(Node(ttCONST));
  EXPECT_FALSE(SameExprTokens(&WithNull, &WithNode));
}

TEST(SqlToken, DuplicateRelinksReferencesIntoTheCopy) {
  Tree Q(u"SELECT (SELECT b FROM u) FROM t");
  TVODExprToken* Outer = Q.Root();
  TVODExprToken* OuterTable = Outer->Argument(query_slot::From)->Argument(0);
  TVODExprToken* Inner = Outer->Argument(query_slot::SelectList)->Argument(0)->Argument(0);
  TVODExprToken* InnerTable = Inner->Argument(query_slot::From)->Argument(0);
  TVODExprToken* InnerColumn = Inner->Argument(query_slot::SelectList)->Argument(0)->Argument(0);
  // Bind the inner column to its own table, and add a reference to the outer one.
  InnerColumn->SourceToken = InnerTable;
  TVODExprTokenPtr Outside = Node(ttCOLUMNREF, toNONE, u"a");
  Outside->SourceToken = OuterTable;
  // This replaces the parsed column, so InnerColumn is not used from here on.
  Inner->Argument(query_slot::SelectList)->Argument(0)->SetArgument(0, std::move(Outside));
  Inner->Argument(query_slot::SelectList)->AddArgument(Node(ttSELECTCOLUMN));
  Inner->Argument(query_slot::SelectList)->Argument(1)->AddArgument(Node(ttCOLUMNREF, toNONE, u"b"));
  Inner->Argument(query_slot::SelectList)->Argument(1)->Argument(0)->SourceToken = InnerTable;

  TVODExprTokenPtr Copy = TVODExprToken::Duplicate(Inner);
  ASSERT_NE(Copy, nullptr);
  // The copy keeps the original's parent link, although the parent holds no slot for it.
  EXPECT_EQ(Copy->UpperToken(), Inner->UpperToken());
  const TVODExprToken* CopyTable = Copy->Argument(query_slot::From)->Argument(0);
  EXPECT_NE(CopyTable, InnerTable);
  EXPECT_EQ(Copy->Argument(query_slot::SelectList)->Argument(1)->Argument(0)->SourceToken, CopyTable);
  // The outer table lies outside the copied subtree, so this reference must stay as it was.
  EXPECT_EQ(Copy->Argument(query_slot::SelectList)->Argument(0)->Argument(0)->SourceToken, OuterTable);
  // The original is untouched.
  EXPECT_EQ(Inner->Argument(query_slot::SelectList)->Argument(1)->Argument(0)->SourceToken, InnerTable);
  EXPECT_TRUE(SameExprTokens(Copy.get(), Inner));
}

TEST(SqlToken, RemoveNotsNegatesWhatTheNotCovers) {
  Tree A(u"NOT (a = 1 AND b IS NULL)", TestEntry::Expr);
  TVODExprTokenPtr Root = TVODExprToken::Duplicate(A.Root());
  // RemoveNots takes the tree over and may return a different root, so the result has to be
  // assigned back.
  Root = TVODExprToken::RemoveNots(std::move(Root));
  Tree Expected(u"a <> 1 OR b IS NOT NULL", TestEntry::Expr);
  Root->Parentheses = false;
  EXPECT_TRUE(SameExprTokens(Root.get(), Expected.Root()));
  EXPECT_EQ(Root->LeftToken()->UpperToken(), Root.get());

  // Two negations cancel out, so the comparison stays toGT and does not become toLE.
  Tree B(u"NOT (NOT a > 1)", TestEntry::Expr);
  TVODExprTokenPtr Root2 = TVODExprToken::RemoveNots(TVODExprToken::Duplicate(B.Root()));
  EXPECT_EQ(Root2->TokenOperator, toGT);
}

TEST(SqlToken, MirrorAndTreeQueries) {
  Tree A(u"a > 5", TestEntry::Expr);
  TVODExprTokenPtr C = TVODExprToken::Duplicate(A.Root());
  // Swaps the operands and turns the operator with them: a > 5 becomes 5 < a.
  C->Mirror();
  EXPECT_EQ(C->TokenOperator, toLT);
  EXPECT_EQ(C->LeftToken()->TokenConstant, u"5");
  EXPECT_TRUE(C->ContainsColumnRef());
  Tree Agg(u"SELECT 1 + SUM(x) FROM t");
  // The path runs from the select list to its first column node, and from there to the expression
  // inside it.
  const TVODExprToken* Column = Agg.Root()->Argument(query_slot::SelectList)->Argument(0)->Argument(0);
  EXPECT_TRUE(ExprContainsAggregate(Column));
  EXPECT_FALSE(ExprContainsSubquery(Column));
  Tree NoFrom(u"SELECT 1");
  EXPECT_TRUE(JoinsCanBeReordered(NoFrom.Root()));
  EXPECT_FALSE(NoFrom.Root()->HasMultipleSourceTables());
  Tree Opt(u"SELECT a FROM t, u WHERE a = 1 NOJOINOPTIMIZE");
  EXPECT_TRUE(Opt.Root()->HasMultipleSourceTables());
  EXPECT_TRUE(Opt.Root()->HasQueryConditions());
  EXPECT_TRUE(Opt.Root()->HasNoJoinOptimize());
  EXPECT_FALSE(Opt.Root()->HasJoinOptimizeCosts());
  EXPECT_EQ(Opt.Root()->Argument(query_slot::Where)->Argument(0)->GetQueryToken(), Opt.Root());
}

TEST(SqlToken, ReverseJoinTurnsAnInnerJoinAround) {
  Tree Q(u"SELECT * FROM a JOIN b ON a.x > b.y");
  TVODExprToken* Query = Q.Root();
  TVODExprToken* A = Query->Argument(query_slot::From)->Argument(0);
  TVODExprToken* B = Query->Argument(query_slot::From)->Argument(1);
  ASSERT_TRUE(ReverseJoin(Query, toINNERJOIN, B, false));
  EXPECT_EQ(Query->Argument(query_slot::From)->Argument(0), B);
  const TVODExprToken* Join = B->Argument(table_slot::Joins)->Argument(0);
  ASSERT_NE(Join, nullptr);
  EXPECT_EQ(Join->TargetToken, A);
  // With b now first, a.x > b.y has to read b.y < a.x to keep its meaning.
  EXPECT_EQ(Join->Argument(0)->TokenOperator, toLT);
  EXPECT_EQ(A->Argument(table_slot::Joins)->NumArguments(), 0);
  // Looks up the table whose join targets A, which is B after the reversal.
  EXPECT_EQ(FindJoiningTable(Query, toINNERJOIN, A), B);
}
