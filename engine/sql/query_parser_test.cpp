#include <gtest/gtest.h>

#include "engine/sql/sql_test_support.h"

namespace {

const TVODParseOptions kView{poAllowQueries, poAllowSchemaQualifier, poAllowTableQualifier};

class ParsedQuery {
 public:
  explicit ParsedQuery(const std::u16string& Text, TVODParseOptions Options = StatementOptions())
      : FExpr(FParser, Options, TestEntry::Statement) {
    FExpr.SetExpression(Text);
    FExpr.Compile();
  }
  TVODExprToken* Root() const { return FExpr.Tokens(); }
  TVODExprToken* Slot(int32_t I) const { return Root()->Argument(I); }
  TVODExprToken* Table(int32_t I) const { return Slot(query_slot::From)->Argument(I); }
  TVODExprToken* Join(int32_t Table, int32_t J) const { return this->Table(Table)->Argument(table_slot::Joins)->Argument(J); }

 private:
  TVODExprParser FParser;
  TTestExpr FExpr;
};

std::u16string StatementError(int Line, int Column, const std::u16string& Reason) {
  return u"An error was found in the expression at line " + IntToStr(Line) + u" and column " + IntToStr(Column) +
         u" (" + Reason + u")";
}

}  // namespace

TEST(QueryParser, QueryWithoutFromHasEmptySlots) {
  ParsedQuery Q(u"SELECT 1");
  ASSERT_EQ(Q.Root()->TokenType, ttQUERY);
  EXPECT_EQ(Q.Root()->NumArguments(), 12);
  EXPECT_EQ(Q.Slot(query_slot::SelectList)->TokenOperator, toALL);
  for (int32_t Slot : {3, 4, 5, 6, 7, 8, 9, 10, 11}) EXPECT_EQ(Q.Slot(Slot), nullptr) << Slot;
  EXPECT_EQ(Q.Slot(query_slot::SetOperation)->TokenOperator, toNONE);
}

TEST(QueryParser, SelectColumnsStarsAndAliases) {
  ParsedQuery Star(u"SELECT * FROM t");
  const TVODExprToken* Column = Star.Slot(query_slot::SelectList)->Argument(0);
  EXPECT_EQ(Column->TokenConstant, u"*");
  EXPECT_EQ(Column->Argument(0)->Name, u"*");
  ParsedQuery Qualified(u"SELECT DISTINCT t.* FROM t");
  EXPECT_EQ(Qualified.Slot(query_slot::SelectList)->TokenOperator, toDISTINCT);
  EXPECT_EQ(Qualified.Slot(query_slot::SelectList)->Argument(0)->Argument(0)->SourceName, u"t");
  ParsedQuery Aliases(u"SELECT a x, b + 1 AS \"Y\" FROM t");
  EXPECT_EQ(Aliases.Slot(query_slot::SelectList)->Argument(0)->CorrelationName, u"x");
  EXPECT_EQ(Aliases.Slot(query_slot::SelectList)->Argument(1)->CorrelationName, u"Y");
  EXPECT_EQ(Aliases.Slot(query_slot::SelectList)->Argument(1)->TokenConstant, u"b + 1 ");
  EXPECT_EQ(ParsedQuery(u"SELECT a FROM t x").Table(0)->CorrelationName, u"x");
  EXPECT_EQ(ParsedQuery(u"SELECT a FROM t WHERE a = 1").Table(0)->CorrelationName, u"");
}

TEST(QueryParser, JoinsHangOnTheirTables) {
  ParsedQuery Chain(u"SELECT a FROM a JOIN b ON x LEFT JOIN c ON y, d");
  ASSERT_EQ(Chain.Slot(query_slot::From)->NumArguments(), 4);
  EXPECT_EQ(Chain.Join(0, 0)->TokenOperator, toINNERJOIN);
  EXPECT_EQ(Chain.Join(0, 0)->TargetToken, Chain.Table(1));
  EXPECT_EQ(Chain.Join(1, 0)->TokenOperator, toLEFTOUTERJOIN);
  EXPECT_EQ(Chain.Join(1, 0)->TargetToken, Chain.Table(2));
  EXPECT_EQ(Chain.Join(0, 1)->TokenOperator, toCROSSJOIN);
  EXPECT_EQ(Chain.Join(0, 1)->TargetToken, Chain.Table(3));
  EXPECT_EQ(Chain.Join(0, 0)->Argument(0)->Name, u"x");

  ParsedQuery Commas(u"SELECT * FROM a, b, c");
  EXPECT_EQ(Commas.Join(0, 0)->TargetToken, Commas.Table(1));
  EXPECT_EQ(Commas.Join(1, 0)->TargetToken, Commas.Table(2));
  EXPECT_EQ(ParsedQuery(u"SELECT * FROM a RIGHT OUTER JOIN b ON x").Join(0, 0)->TokenOperator, toRIGHTOUTERJOIN);
  EXPECT_EQ(ParsedQuery(u"SELECT * FROM a INNER JOIN b ON x").Join(0, 0)->TokenOperator, toINNERJOIN);
}

TEST(QueryParser, FullJoinIsRefusedNotReadAsAnAlias) {
  for (const std::u16string Text : {u"SELECT * FROM t FULL JOIN u ON c", u"SELECT * FROM t FULL OUTER JOIN u ON c",
                                    u"SELECT * FROM t a FULL OUTER JOIN u ON c"}) {
    const ParseOutcome Out = TryParse(Text, StatementOptions(), TestEntry::Statement);
    ASSERT_FALSE(Out.Ok) << Utf8(Text);
    EXPECT_NE(Out.Message.find(u"(Invalid expression FULL found, FULL OUTER JOINs not supported)"), std::u16string::npos)
        << Utf8(Out.Message);
  }
  // FULL stays a valid alias where no join follows.
  EXPECT_EQ(ParsedQuery(u"SELECT * FROM t FULL WHERE a = 1").Table(0)->CorrelationName, u"FULL");
}

TEST(QueryParser, TableNamesAndDerivedTables) {
  ParsedQuery Db(u"SELECT * FROM db.t");
  EXPECT_EQ(Db.Table(0)->DatabaseName, u"db");
  EXPECT_EQ(Db.Table(0)->SourceName, u"");
  ParsedQuery Schema(u"SELECT * FROM Information.Tables");
  EXPECT_EQ(Schema.Table(0)->SourceName, u"Information");
  ParsedQuery Three(u"SELECT * FROM db.Default.t");
  EXPECT_EQ(Three.Table(0)->DatabaseName, u"db");
  EXPECT_EQ(Three.Table(0)->SourceName, u"Default");
  ParsedQuery Derived(u"SELECT * FROM (SELECT a FROM t ORDER BY a) d");
  const TVODExprToken* D = Derived.Table(0);
  EXPECT_EQ(D->TokenOperator, toDERIVED);
  EXPECT_EQ(D->Name, u"d");
  EXPECT_TRUE(D->Parentheses);
  EXPECT_EQ(D->Argument(0)->TokenConstant, u"SELECT a FROM t ORDER BY a");
  EXPECT_NE(D->Argument(0)->Argument(query_slot::OrderBy), nullptr);
}

TEST(QueryParser, ClausesSetOperationsAndOptions) {
  ParsedQuery Q(u"SELECT a, COUNT(*) FROM t WHERE b > ? GROUP BY a COLLATE UNI HAVING COUNT(*) > 1 "
                u"UNION ALL SELECT b, 1 FROM u ORDER BY 1 DESC, a RANGE 1 TO 10 NOJOINOPTIMIZE JOINOPTIMIZECOSTS");
  EXPECT_EQ(Q.Slot(query_slot::Where)->Argument(0)->TokenOperator, toGT);
  const TVODExprToken* Group = Q.Slot(query_slot::GroupBy)->Argument(0);
  EXPECT_EQ(Group->TokenType, ttSELECTCOLUMNREF);
  EXPECT_EQ(Group->Argument(1)->TokenOperator, toCOLLATE);
  EXPECT_EQ(Q.Slot(query_slot::Having)->TokenOperator, toGT);
  const TVODExprToken* Member = Q.Slot(query_slot::NextQuery);
  EXPECT_EQ(Member->Argument(query_slot::SetOperation)->TokenOperator, toUNIONALL);
  EXPECT_EQ(Member->Argument(query_slot::OrderBy), nullptr);
  EXPECT_EQ(Q.Slot(query_slot::OrderBy)->Argument(0)->Argument(2)->TokenOperator, toDESC);
  EXPECT_EQ(Q.Slot(query_slot::OrderBy)->Argument(1)->Argument(2), nullptr);
  ASSERT_EQ(Q.Root()->NumArguments(), 15);
  EXPECT_EQ(Q.Slot(query_slot::Options)->TokenOperator, toRANGE);
  EXPECT_EQ(Q.Slot(query_slot::Options + 1)->TokenOperator, toNOJOINOPTIMIZE);
  EXPECT_EQ(Q.Slot(query_slot::Options + 2)->TokenOperator, toJOINOPTIMIZECOSTS);

  ParsedQuery Chain(u"SELECT a FROM t UNION SELECT b FROM u EXCEPT SELECT c FROM v");
  EXPECT_EQ(Chain.Slot(query_slot::NextQuery)->Argument(query_slot::SetOperation)->TokenOperator, toUNION);
  EXPECT_EQ(Chain.Slot(query_slot::NextQuery)
                ->Argument(query_slot::NextQuery)
                ->Argument(query_slot::SetOperation)
                ->TokenOperator,
            toEXCEPT);

  ParsedQuery Table(u"TABLE t");
  EXPECT_EQ(Table.Slot(query_slot::SelectList)->Argument(0)->TokenConstant, u"");
  EXPECT_EQ(Table.Slot(query_slot::SelectList)->Argument(0)->Argument(0)->Name, u"*");
  EXPECT_EQ(Table.Table(0)->Name, u"t");
  EXPECT_EQ(Table.Root()->NumArguments(), 12);
}

TEST(QueryParser, Refusals) {
  struct Case {
    std::u16string Text;
    TVODParseOptions Options;
    int Line;
    int Column;
    std::u16string Reason;
  } Cases[] = {
      // ORDER after a select item reads as its alias, so BY is what is refused.
      {u"SELECT 1 ORDER BY 1", StatementOptions(), 1, 16, u"Expected end of expression but instead found BY"},
      {u"SELECT ? FROM t", StatementOptions(), 1, 8, u"Invalid expression ? found, dynamic parameter references not allowed"},
      {u"SELECT (SELECT ? FROM u) FROM t", StatementOptions(), 1, 16,
       u"Invalid expression ? found, dynamic parameter references not allowed"},
      {u"SELECT a FROM (SELECT a FROM t)", StatementOptions(), 1, 31, u"Missing table or query correlation name"},
      {u"SELECT a FROM (a)", StatementOptions(), 1, 16, u"Expected SELECT but instead found a"},
      {u"SELECT a INTO x FROM t", kView, 1, 10, u"Invalid expression INTO found, INTO clause not allowed"},
      {u"SELECT a FROM s.t", {poAllowQueries}, 1, 16, u"Invalid expression . found, schema qualifier not allowed"},
      {u"SELECT a FROM x.s.t", kView, 1, 18, u"Invalid expression . found, database qualifier not allowed"},
      {u"SELECT a FROM t GROUP a", StatementOptions(), 1, 23, u"Expected BY but instead found a"},
      {u"SELECT a FROM t JOIN u", StatementOptions(), 1, 22, u"Missing ON"},
      {u"SELECT * AS x FROM t", StatementOptions(), 1, 13, u"Invalid expression x found, columns wildcard (*) not allowed"},
      {u"SELECT a FROM t HAVING COUNT(DISTINCT *) > 1", StatementOptions(), 1, 39,
       u"Invalid expression * found, columns wildcard (*) not allowed"},
      {u"SELECT a FROM t ORDER BY ?", StatementOptions(), 1, 26,
       u"Invalid expression ? found, dynamic parameter references not allowed"},
      {u"DELETE FROM t", StatementOptions(), 1, 1,
       u"Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, GRANT, REVOKE, BACKUP, RESTORE, COMPARE, SET "
       u"BACKUPS, MIGRATE, REPAIR, VERIFY, OPTIMIZE, IMPORT, EXPORT, DISCONNECT, REMOVE, PUBLISH, UNPUBLISH, SAVE, "
       u"LOAD, SET UPDATES, COPY FILE, RENAME FILE, DELETE FILE but instead found DELETE"},
      {u"SELECT a FROM t", {}, 1, 1, u"Invalid expression SELECT found, query expression not allowed"},
      {u"SELECT a FROM t RANGE 1", StatementOptions() + poNoRange, 1, 17, u"Invalid expression RANGE found, RANGE clause not allowed"},
  };
  for (const Case& C : Cases) {
    const ParseOutcome Out = TryParse(C.Text, C.Options, TestEntry::Statement);
    ASSERT_FALSE(Out.Ok) << Utf8(C.Text);
    EXPECT_EQ(Utf8(Out.Message), Utf8(StatementError(C.Line, C.Column, C.Reason))) << Utf8(C.Text);
  }
  EXPECT_TRUE(TryParse(u"SELECT (SELECT x FROM u WHERE y = ?) FROM t;", StatementOptions(), TestEntry::Statement).Ok);
  EXPECT_TRUE(TryParse(u"SELECT COUNT(DISTINCT *) FROM t", StatementOptions(), TestEntry::Statement).Ok);
  EXPECT_TRUE(TryParse(u"SELECT a FROM t ORDER BY (SELECT MAX(b) FROM u), t.a", kView, TestEntry::Query).Ok);
}
