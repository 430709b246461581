#include "engine/sql/validater.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/sql/statement_test_support.h"
#include "engine/sql/validater_test_support.h"
#include "engine/sql/validater_types.h"

TEST(ValidateTypes, ResultTypesOfOperatorsAndFunctions) {
  Compiled R = Compile(
      u"SELECT SUM(a), SUM(s), LEFT(b, 3), a / a, a + a, d - d, CEILING(2.5), COALESCE(s, c), REPEAT('ab', 3), "
      u"LEFT(b, a), CAST(a AS DECIMAL(10, 4)), QUOTEDSTR(b), REPLACE('a' WITH 'xyz' IN b), REPLACE(b WITH 'x' IN b) "
      u"FROM t GROUP BY a, s, b, d, c");
  ASSERT_TRUE(R.Error.empty()) << Utf8(R.Error);
  struct Want {
    int32_t Type, Sub, Length;
  } Cases[] = {{kTypeBigInt, 0, 0},  {kTypeInteger, 0, 0}, {kTypeChar, 0, 3},          {kTypeFloat, 0, 0},
               {kTypeInteger, 0, 0}, {kTypeDayTimeInterval, kIntervalDay, 0},       {kTypeInteger, 0, 0},
               {kTypeDecimal, 0, 0}, {kTypeChar, 0, 6},   {kTypeChar, 0, 20},         {kTypeDecimal, 0, 0},
               // room for the quotes; for every "a" grown to "xyz"; nothing grows
               {kTypeChar, 0, 42},   {kTypeChar, 0, 60},  {kTypeChar, 0, 20}};
  for (int32_t I = 0; I < static_cast<int32_t>(std::size(Cases)); ++I) {
    EXPECT_EQ(Cases[I].Type, R.Column(I)->DataType()) << I;
    EXPECT_EQ(Cases[I].Sub, R.Column(I)->SubType()) << I;
    if (Cases[I].Length != 0) {
      EXPECT_EQ(Cases[I].Length, R.Column(I)->Length()) << I;
    }
  }
  EXPECT_EQ(2, R.Column(7)->Scale());
  EXPECT_EQ(4, R.Column(10)->Scale());
}

TEST(ValidateTypes, RefusalsCarryTheExactMessage) {
  struct Case {
    std::u16string Text;
    std::u16string Reason;
  } Cases[] = {
      {u"SELECT a + TRUE FROM t",
       u"Expected SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Month, Interval Day, Interval "
       u"Hour, Interval Minute, Interval Second, or Interval MSecond expression but instead found TRUE"},
      {u"SELECT a FROM t WHERE flag AND b", u"Expected Boolean expression but instead found \"b\""},
      {u"SELECT COALESCE(NULL, NULL) FROM t",
       u"Invalid expression NULL found, at least one of the result expressions must be non-NULL"},
      {u"SELECT CAST(a AS DECIMAL(10, 6)) FROM t", u"Invalid expression 6 found, an invalid or unknown data type was specified"},
      {u"SELECT CAST(b AS CHAR(0)) FROM t", u"Invalid expression 0 found, an invalid length was specified"},
      {u"SELECT a FROM t WHERE d = TIMESTAMP '2020-01-01 10:00:00'", u"Expected Date expression but instead found TIMESTAMP '2020-01-01 10:00:00'"},
      {u"SELECT a, SUM(c) FROM t", u"Invalid expression \"a\" found, GROUP BY clause required for any column references"},
      {u"SELECT SUM(c) FROM t ORDER BY a", u"Invalid expression \"a\" found, ORDER BY clause not allowed"},
      {u"SELECT a FROM t GROUP BY SUM(c)",
       u"Invalid expression SUM(\"c\") found, aggregate functions not allowed in the GROUP BY clause"},
      {u"SELECT LEFT(b, 1073741824) FROM t", u"Invalid expression 1073741824 found, an invalid length was specified"},
      {u"SELECT a FROM t, t", u"Invalid expression \"t\" found, duplicate table or table correlation name found"},
      {u"SELECT a FROM t, u t", u"Invalid expression \"u\" AS \"t\" found, duplicate table or table correlation name found"},
      {u"SELECT SUM(MAX(a)) FROM t", u"Invalid expression SUM(MAX(\"a\")) found, nested aggregate functions not allowed"},
      {u"SELECT a, b FROM t UNION SELECT x FROM u", u"Invalid expression \"x\" found, column counts do not match"},
      {u"SELECT memo FROM t UNION SELECT memo FROM t", u"Invalid expression \"memo\" found, BLOB expressions not allowed"},
      {u"SELECT a FROM t WHERE ? = ?", u"Invalid expression ? found, dynamic parameter type cannot be inferred"},
      {u"SELECT a FROM t WHERE a = NULL", u"Expected Boolean, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, "
                                          u"Interval Month, Interval Day, Interval Hour, Interval Minute, Interval "
                                          u"Second, or Interval MSecond expression but instead found NULL"},
      {u"SELECT f(a, b) FROM t", u"Invalid expression \"b\" found, invalid number of parameters specified"},
      {u"SELECT f(b) FROM t", u"Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval "
                              u"Month, Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval "
                              u"MSecond expression but instead found \"b\""},
      {u"SELECT q.a FROM t", u"Expected column name but instead found \"q\".\"a\""},
  };
  for (const Case& C : Cases) {
    Compiled R = Compile(C.Text);
    EXPECT_EQ(Utf8(C.Reason), Utf8(R.Error)) << Utf8(C.Text);
  }
}

TEST(ValidateTypes, NullConstantUnderBothNullBehaviours) {
  EXPECT_FALSE(Compile(u"SELECT a FROM t WHERE a = NULL", true).Error.empty());
  EXPECT_TRUE(Compile(u"SELECT a FROM t WHERE a IS NULL", true).Error.empty());
  Compiled R = Compile(u"SELECT a FROM t WHERE a = NULL", false);
  ASSERT_TRUE(R.Error.empty()) << Utf8(R.Error);
  // The NULL constant is left untyped after the check.
  TVODExprToken* Cond = R.Root()->Argument(query_slot::From)->Argument(0)->Argument(table_slot::Conditions)->Argument(0);
  ASSERT_NE(Cond, nullptr);
  EXPECT_EQ(0, Cond->RightToken()->DataType());
}

TEST(ValidateTypes, DynamicParametersTakeTypesFromWhereTheyStand) {
  Compiled R = Compile(u"SELECT a FROM t WHERE LEFT(?, 2) = b AND a = ? AND b LIKE ?");
  ASSERT_TRUE(R.Error.empty()) << Utf8(R.Error);
  TVODExprToken* Params = R.Root()->Argument(query_slot::Params);
  ASSERT_EQ(3, Params->NumArguments());
  // In text order, named in validation order.
  EXPECT_EQ(kTypeChar, Params->Argument(0)->DataType());
  EXPECT_EQ(kTypeInteger, Params->Argument(1)->DataType());
  EXPECT_EQ(kTypeChar, Params->Argument(2)->DataType());
  EXPECT_EQ(u"Parameter1", Params->Argument(0)->Name);
}

TEST(ValidateQuery, CorrelationAndInSubqueryOrder) {
  Compiled R = Compile(u"SELECT a FROM t WHERE EXISTS (SELECT x FROM u WHERE x = a) AND a IN (SELECT x FROM u)");
  ASSERT_TRUE(R.Error.empty()) << Utf8(R.Error);
  std::vector<TVODExprToken*> Subqueries;
  auto Walk = [&](auto& Self, TVODExprToken* T) -> void {
    if (T == nullptr) return;
    if (T->TokenType == ttQUERY && T != R.Root()) Subqueries.push_back(T);
    Self(Self, T->LeftToken());
    Self(Self, T->RightToken());
    for (int32_t I = 0; I < T->NumArguments(); ++I) Self(Self, T->Argument(I));
  };
  Walk(Walk, R.Root());
  ASSERT_EQ(2u, Subqueries.size());
  int Correlated = 0;
  for (TVODExprToken* Q : Subqueries) {
    if (Q->TokenOperator == toCORRELATED) ++Correlated;
    if (Q->UpperToken()->TokenOperator == toIN) {
      EXPECT_EQ(toUNCORRELATED, Q->TokenOperator);
      ASSERT_NE(Q->Argument(query_slot::OrderBy), nullptr);
    }
  }
  EXPECT_EQ(1, Correlated);
}

TEST(ValidateQuery, RightJoinTurnsAroundAndConditionsArePlaced) {
  Compiled R = Compile(u"SELECT a FROM t RIGHT OUTER JOIN u ON t.a = u.x");
  ASSERT_TRUE(R.Error.empty()) << Utf8(R.Error);
  TVODExprToken* From = R.Root()->Argument(query_slot::From);
  TVODExprToken* U = nullptr;
  for (int32_t I = 0; I < From->NumArguments(); ++I) {
    if (From->Argument(I)->Name == u"u") U = From->Argument(I);
  }
  ASSERT_NE(U, nullptr);
  ASSERT_EQ(1, U->Argument(table_slot::Joins)->NumArguments());
  EXPECT_EQ(toLEFTOUTERJOIN, U->Argument(table_slot::Joins)->Argument(0)->TokenOperator);

  Compiled W = Compile(u"SELECT a FROM t, u WHERE t.a = 5 AND u.x = 6 AND t.a = u.x");
  ASSERT_TRUE(W.Error.empty()) << Utf8(W.Error);
  TVODExprToken* F = W.Root()->Argument(query_slot::From);
  EXPECT_EQ(1, F->Argument(0)->Argument(table_slot::Conditions)->NumArguments());
  EXPECT_EQ(1, F->Argument(1)->Argument(table_slot::Conditions)->NumArguments());
  ASSERT_NE(W.Root()->Argument(query_slot::Where), nullptr);
  EXPECT_EQ(1, W.Root()->Argument(query_slot::Where)->NumArguments());
}

TEST(ValidateQuery, ColumnNamesAndHiddenColumns) {
  Compiled R = Compile(u"SELECT a + 1, a + 2, COUNT(*), SUM(c), AVG(c) FROM t GROUP BY b");
  ASSERT_TRUE(R.Error.empty()) << Utf8(R.Error);
  const char16_t* Names[] = {u"Expression", u"Expression1", u"COUNT of ALL", u"SUM of c", u"AVG of c"};
  for (int32_t I = 0; I < 5; ++I) EXPECT_EQ(Names[I], R.Column(I)->CorrelationName);
  int32_t Hidden = 0;
  TVODExprToken* List = R.Root()->Argument(query_slot::SelectList);
  for (int32_t I = 0; I < List->NumArguments(); ++I) Hidden += List->Argument(I)->Hidden ? 1 : 0;
  // b for GROUP BY, the SUM already there is reused, COUNT of c for AVG.
  EXPECT_EQ(2, Hidden);
  EXPECT_EQ(ttSELECTCOLUMNREF, R.Root()->Argument(query_slot::GroupBy)->Argument(0)->TokenType);
}

TEST(ValidateQuery, ViewOverViewGivesItsResultColumns) {
  Catalog().Views[u"v1"] = u"SELECT a, b AS name, SUM(c) FROM t GROUP BY a, b";
  Catalog().Views[u"v2"] = u"SELECT name, a FROM v1";
  Compiled R = Compile(u"SELECT * FROM v2");
  ASSERT_TRUE(R.Error.empty()) << Utf8(R.Error);
  ASSERT_EQ(2, R.Root()->Argument(query_slot::SelectList)->NumArguments());
  EXPECT_EQ(u"name", R.Column(0)->CorrelationName);
  EXPECT_EQ(kTypeChar, R.Column(0)->DataType());
  EXPECT_EQ(20, R.Column(0)->Length());
  EXPECT_EQ(kTypeInteger, R.Column(1)->DataType());
}

TEST(ValidateStatement, InsertCountsAndTypesParameters) {
  Compiled Bad = Compile(u"INSERT INTO u (x, y) VALUES (1)", true, false);
  EXPECT_EQ("Invalid expression (1) found, the number of INSERT values does not match the number of columns",
            Utf8(Bad.Error));
  Compiled Ok = Compile(u"INSERT INTO u (x, y) VALUES (?, ?)", true, false);
  ASSERT_TRUE(Ok.Error.empty()) << Utf8(Ok.Error);
  TVODExprToken* Params = Ok.Root()->Argument(0)->Argument(query_slot::Params);
  ASSERT_EQ(2, Params->NumArguments());
  EXPECT_EQ(toINPUTOUTPUT, Params->Argument(0)->TokenOperator);
  EXPECT_EQ(kTypeInteger, Params->Argument(0)->DataType());
  EXPECT_EQ(kTypeChar, Params->Argument(1)->DataType());
}

TEST(ValidateProc, DeclarationsAndAssignmentTargets) {
  struct Case {
    std::u16string Text;
    std::u16string Reason;
  } Cases[] = {
      {u"CREATE PROCEDURE p (IN n INTEGER, IN n INTEGER) BEGIN END",
       u"duplicate variable declaration n found"},
      {u"CREATE PROCEDURE p (IN n INTEGER) BEGIN DECLARE n INTEGER; END", u"duplicate variable declaration n found"},
      {u"CREATE PROCEDURE p (IN n INTEGER) BEGIN SET n = 1; END", u"a value cannot be assigned to an INPUT parameter"},
      {u"CREATE PROCEDURE p (OUT n INTEGER) BEGIN SET n = 1; END", u""},
      {u"CREATE PROCEDURE p () BEGIN DECLARE v INTEGER; SET v = 'x'; END", u"Expected"},
      {u"CREATE PROCEDURE p () BEGIN SET w = 1; END", u"Expected array variable name, array variable element name, or variable name"},
  };
  for (const Case& C : Cases) {
    Compiled R = Compile(C.Text, true, false);
    if (C.Reason.empty()) {
      EXPECT_TRUE(R.Error.empty()) << Utf8(C.Text) << " " << Utf8(R.Error);
    } else {
      EXPECT_NE(std::u16string::npos, R.Error.find(C.Reason)) << Utf8(C.Text) << " " << Utf8(R.Error);
    }
  }
}

TEST(ValidateRename, RewritesWrittenNamesWithQuotesAndQualifiers) {
  TVODExprValidater V(true);
  FakeExpr E(Catalog(), V, StatementEntry::Statement, true);
  E.SetExpression(u"SELECT \"a\", t.a, c + a FROM t WHERE a > 1 ORDER BY a");
  E.Compile();
  Catalog().Tables[u"T"].push_back({u"LONGNAME", kTypeInteger, 0, 0, 0});
  RenameSymbolsInText(E, ttCOLUMNREF, u"a", u"LONGNAME");
  EXPECT_EQ(u"SELECT \"LONGNAME\", t.LONGNAME, c + LONGNAME FROM t WHERE LONGNAME > 1 ORDER BY LONGNAME",
            E.Expression());

  Catalog().Tables[u"Stock Items"] = Catalog().Tables[u"U"];
  FakeExpr T(Catalog(), V, StatementEntry::Statement, true);
  T.SetExpression(u"SELECT u.x FROM u WHERE u.y = 'u'");
  T.Compile();
  RenameSymbolsInText(T, ttTABLEREF, u"u", u"Stock Items");
  EXPECT_EQ(u"SELECT \"Stock Items\".x FROM \"Stock Items\" WHERE \"Stock Items\".y = 'u'", T.Expression());
}

// Each member of a set operation delivers the chain's sort keys itself.
TEST(ValidateQuery, SetOperationMembersMatchTheOwnersOrderBy) {
  Compiled R = Compile(u"SELECT a, b FROM t UNION SELECT x, y FROM u ORDER BY b");
  EXPECT_EQ("Expected column name but instead found \"b\"", Utf8(R.Error));

  Compiled Named = Compile(u"SELECT a AS k FROM t UNION ALL SELECT x AS k FROM u ORDER BY k");
  ASSERT_TRUE(Named.Error.empty()) << Utf8(Named.Error);
  TVODExprToken* Member = Named.Root()->Argument(query_slot::NextQuery);
  ASSERT_NE(Member, nullptr);
  EXPECT_EQ(1, Member->Argument(query_slot::SelectList)->NumArguments());
  EXPECT_EQ(nullptr, Member->Argument(query_slot::OrderBy));

  // A key that is no select column becomes a hidden column of every member.
  Catalog().Tables[u"U2"] = Catalog().Tables[u"U"];
  Compiled Hidden = Compile(u"SELECT x FROM u UNION SELECT x FROM u2 ORDER BY y");
  ASSERT_TRUE(Hidden.Error.empty()) << Utf8(Hidden.Error);
  TVODExprToken* Second = Hidden.Root()->Argument(query_slot::NextQuery);
  ASSERT_EQ(2, Second->Argument(query_slot::SelectList)->NumArguments());
  EXPECT_TRUE(Second->Argument(query_slot::SelectList)->Argument(1)->Hidden);
  EXPECT_EQ(2, Hidden.Root()->Argument(query_slot::SelectList)->NumArguments());
  EXPECT_EQ(1, VisibleColumnCount(Second));
}

TEST(ValidateTypes, CastExtractAndContains) {
  struct Case {
    std::u16string Text;
    std::u16string Reason;
  } Cases[] = {
      {u"SELECT CAST(NULL AS INTEGER), CAST(b AS DATE), CAST(d AS TIMESTAMP), CAST(a AS INTERVAL DAY) FROM t", u""},
      {u"SELECT a FROM t WHERE CAST(? AS DATE) = d", u""},
      {u"SELECT CAST(d AS TIME) FROM t", u"Expected Char, VarChar, Byte, VarByte, Time, or Timestamp expression but "
                                         u"instead found \"d\""},
      {u"SELECT CAST(flag AS DATE) FROM t", u"Expected Char, VarChar, Byte, VarByte, Date, or Timestamp expression "
                                            u"but instead found \"flag\""},
      {u"SELECT EXTRACT(YEAR FROM d), EXTRACT(DAY FROM d) FROM t", u""},
      {u"SELECT EXTRACT(HOUR FROM d) FROM t", u"Expected Time, Timestamp, Interval Day To Hour, Interval Day To "
                                              u"Minute, Interval Day To Second, Interval Day To MSecond, Interval "
                                              u"Hour, Interval Hour To Minute, Interval Hour To Second, or Interval "
                                              u"Hour To MSecond expression but instead found \"d\""},
      {u"SELECT a FROM t WHERE b CONTAINS 'shoe'", u""},
      {u"SELECT a FROM t WHERE memo CONTAINS 'shoe'",
       u"Invalid expression \"memo\" found, CONTAINS or DOES NOT CONTAIN can only be used with a text-indexed column "
       u"with a matching collation"},
  };
  for (bool StandardNulls : {true, false}) {
    for (const Case& C : Cases) {
      Compiled R = Compile(C.Text, StandardNulls);
      EXPECT_EQ(Utf8(C.Reason), Utf8(R.Error)) << Utf8(C.Text);
    }
  }
}
