/*
 * Checks the SQL builder by parsing SQL text into a token tree, writing the tree back as text and
 * examining the result. Two tables pin the exact text produced for expressions and queries. A
 * third test covers parameter values, and the last parses the built text again and compares the
 * two trees. Every parse goes through one helper object that owns the parser and the compiled
 * expression, so it has to stay alive while its tokens are read.
 */
#include "engine/sql/sql_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/foundation/data_types.h"
#include "engine/foundation/vod_value.h"
#include "engine/sql/sql_test_support.h"

namespace {

const TVODParseOptions kAll = StatementOptions() + poAllowAggregates + poAllowRowValues + poAllowContains +
                              poAllowAllColumns + poAllowExceptionHandling;

class Tree {
 public:
  // The text has to be set before Compile, and Root is read only after both have run.
  Tree(const std::u16string& Text, TestEntry Entry) : FExpr(FParser, kAll, Entry) {
    FExpr.SetExpression(Text);
    FExpr.Compile();
  }
  TVODExprToken* Root() const { return FExpr.Tokens(); }

 private:
  // Declared before FExpr because members are constructed in declaration order and FExpr's
  // constructor is given this parser. Destruction runs the other way, so the parser also outlives
  // the expression.
  TVODExprParser FParser;
  TTestExpr FExpr;
};

// Uses a fresh builder per call, so no ClearExpr is needed between cases. IndentationLevel -1
// leaves each separator as a single blank; the default of 0 would add three more blanks after it.
std::u16string Build(const TVODExprToken* Root, bool Query) {
  TVODExprBuilder B;
  B.IndentationLevel = -1;
  if (Query) {
    B.BuildQuery(Root, true);
  } else {
    B.BuildExpr(Root);
  }
  return B.ExpressionLiteral();
}

}  // namespace

// The built text is a normalised form rather than a copy of the input: names gain double quotes,
// FROM and FOR inside SUBSTRING become commas, and a bare SELECT gains ALL. The comparison is
// exact, so even the two blanks after CASE count.
TEST(SqlBuilder, WritesExpressions) {
  struct Case {
    std::u16string Text;
    std::u16string Built;
  } Cases[] = {
      {u"Name = 'O''Brien'", u"\"Name\" = 'O''Brien'"},
      {u"X'0A1B'", u"X'0A1B'"},
      {u"1 + (2 * 3)", u"1 + (2 * 3)"},
      {u"NOT x", u"NOT \"x\""},
      {u"-x", u"- \"x\""},
      {u"x IN (1, 2, 3)", u"\"x\" IN (1, 2, 3)"},
      {u"x BETWEEN 1 AND 5", u"\"x\" BETWEEN 1 AND 5"},
      {u"x IS NOT NULL", u"\"x\" IS NOT NULL"},
      {u"x DOES NOT CONTAIN ANY 'a b'", u"\"x\" DOES NOT CONTAIN ANY 'a b'"},
      {u"UPPER(x)", u"UPPER(\"x\")"},
      {u"COUNT(DISTINCT x)", u"COUNT(DISTINCT \"x\")"},
      {u"SUBSTRING(x FROM 2 FOR 3)", u"SUBSTRING(\"x\", 2, 3)"},
      {u"EXTRACT(YEAR FROM d)", u"EXTRACT(YEAR, \"d\")"},
      {u"TRIM(BOTH ' ' FROM s)", u"TRIM(BOTH ' ', \"s\")"},
      {u"CAST(x AS VARCHAR(10) DATE FORMAT 'dd.mm.yyyy')", u"CAST(\"x\", VARCHAR(10) DATE FORMAT 'dd.mm.yyyy')"},
      {u"CASE WHEN c THEN r ELSE r2 END", u"CASE  WHEN \"c\" THEN \"r\" ELSE \"r2\" END"},
      {u"DATE '2024-01-31'", u"DATE '2024-01-31'"},
      {u"INTERVAL '1-2' YEAR TO MONTH", u"INTERVAL '1-2' YEAR TO MONTH"},
      {u"INTERVAL '5' HOUR TO MSECOND", u"INTERVAL '5' HOUR TO MSECOND"},
      {u"t.\"My \"\"x\"\" col\"", u"\"t\".\"My \"\"x\"\" col\""},
      {u"COUNT(*)", u"COUNT(*)"},
      {u"(d1 - d2) DAY", u"(\"d1\" - \"d2\") DAY"},
      {u"CURRENT_DATE(UTC)", u"CURRENT_DATE(UTC)"},
      {u"LIST(x, ';')", u"LIST(\"x\", ';')"},
      {u"EXISTS(SELECT 1 FROM t)", u"EXISTS (SELECT ALL 1 FROM \"t\")"},
      {u"? + 1", u"? + 1"},
  };
  for (const Case& C : Cases) {
    Tree T(C.Text, TestEntry::Expr);
    EXPECT_EQ(Utf8(Build(T.Root(), false)), Utf8(C.Built)) << Utf8(C.Text);
  }
}

TEST(SqlBuilder, ParametersShowTheirValuesOnlyWhenAsked) {
  Tree T(u"? + ? + ? + ?", TestEntry::Expr);
  std::vector<TVODExprToken*> Params;
  // A lambda cannot name itself, so it receives itself as Self to recurse. Visiting left before
  // right collects the markers in the order they stand in the text, which the indexes below depend
  // on. Only left and right children are followed.
  auto Collect = [&](auto& Self, TVODExprToken* Token) -> void {
    if (Token == nullptr) return;
    Self(Self, Token->LeftToken());
    Self(Self, Token->RightToken());
    if (Token->TokenType == ttDYNPARAMREF) Params.push_back(Token);
  };
  Collect(Collect, T.Root());
  // ASSERT stops the test here, since the indexing below would run past the vector if fewer
  // markers were found.
  ASSERT_EQ(Params.size(), 4u);
  auto Value = [](int32_t Type) {
    auto V = std::make_unique<TVODContainedValue>(1);
    V->SetDataType(Type);
    return V;
  };
  auto Number = Value(kTypeInteger);
  Number->SetAsInteger(5);
  auto Text = Value(kTypeChar);
  Text->SetAsString(u"O'Brien");
  // SetValue is handed the pointers by move, so Number and Text must not be used after these
  // lines.
  Params[0]->SetValue(std::move(Number));
  Params[1]->SetValue(std::move(Text));
  Params[2]->SetValue(Value(kTypeInteger));  // no value yet: NULL
  // The fourth has no value at all and stays a marker.
  TVODExprBuilder B;
  B.IndentationLevel = -1;
  B.BuildExpr(T.Root());
  // Values are already attached at this point, yet all four stay markers because
  // IncludeParameterValues is still false.
  EXPECT_EQ(Utf8(B.ExpressionLiteral()), "? + ? + ? + ?");
  // BuildExpr appends, so without this the second result would follow directly after the first.
  B.ClearExpr();
  B.IncludeParameterValues = true;
  B.BuildExpr(T.Root());
  EXPECT_EQ(Utf8(B.ExpressionLiteral()), "5 + 'O''Brien' + NULL + ?");
}

TEST(SqlBuilder, WritesQueries) {
  Tree T(u"SELECT A, B X FROM T JOIN U ON T.ID = U.ID WHERE A > 1 ORDER BY A DESC", TestEntry::Statement);
  // The alias gains AS and the plain JOIN is written as INNER JOIN.
  EXPECT_EQ(Utf8(Build(T.Root(), true)),
            "SELECT ALL \"A\", \"B\" AS \"X\" FROM \"T\" INNER JOIN \"U\" ON \"T\".\"ID\" = \"U\".\"ID\" "
            "WHERE \"A\" > 1 ORDER BY \"A\" DESC");
  Tree Lines(u"SELECT a FROM t WHERE a > 1", TestEntry::Statement);
  TVODExprBuilder B;
  B.IncludeLineBreaks = true;
  // Level 0 means 0 + 1 units of three blanks, so each CR LF in the expected text is followed by
  // exactly three.
  B.IndentationLevel = 0;
  B.BuildQuery(Lines.Root(), false);
  EXPECT_EQ(Utf8(B.ExpressionLiteral()), "SELECT ALL\r\n   \"a\"\r\n   FROM \"t\"\r\n   WHERE \"a\" > 1");
  B.ClearExpr();
  EXPECT_EQ(B.ExpressionLiteral(), u"");
}

// Every text here, parsed, built and parsed again, gives the same tree.
TEST(SqlBuilder, BuiltTextParsesBackToTheSameTree) {
  const std::u16string Expressions[] = {
      u"a + b * (c - 1) / 2 MOD 3",
      u"NOT (a = 1 OR b <> 2) AND c >= 3",
      u"\"we\"\"ird\" = 'it''s' || #13",
      u"x NOT LIKE 'a%' ESCAPE '!' AND y NOT IN (1, 2) AND z IS NULL",
      u"(a, b) = (1, 2)",
      u"COUNT(*) + COUNT(DISTINCT x) + SUM(y) + LIST(DISTINCT ORDERED s USING ',')",
      u"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END",
      u"CASE WHEN a > 1 THEN 1 ELSE 2 END",
      u"CAST(x AS CHAR(5) COLLATE UNI) || CAST(y AS DECIMAL(19, 2)) || CAST(z AS INTERVAL DAY TO HOUR)",
      u"CAST(t AS TIME TIME FORMAT 'hh:mm' AM LITERAL 'a' PM LITERAL 'p' BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')",
      u"IF(a THEN b ELSE c) + IFNULL(a THEN 0 ELSE 1) + NULLIF(a, b) + COALESCE(a, b, c)",
      u"SUBSTRING(x, 1, 2) || LEFT(x FOR 2) || REPLACE('a' WITH 'b' IN x) || POSITION('a' IN x)",
      u"EXTRACT(MONTH FROM d) + ROUND(x TO 2) + TRUNCATE(x) + POWER(2 TO 3) + RAND(10) + PI",
      u"LTRIM(a) || RTRIM(b) || ALLTRIM(c) || TRIM(LEADING 'x' FROM d)",
      u"CURRENT_DATE + CURRENT_TIMESTAMP(UTC) + CURRENT_GUID + CURRENT_VERSION",
      u"(d1 - d2) DAY TO HOUR > INTERVAL '1' DAY",
      u"MyUdf(1, 'a') = -5 AND -x < 2.5e3 AND X'00FF' = b",
      u"x IN (SELECT a FROM t WHERE b = ?) AND EXISTS(SELECT 1 FROM u)",
      u"a CONTAINS 'x' OR a CONTAINS ANY 'y z' OR a DOES NOT CONTAIN 'w'",
      u"arr[1 + 2] COLLATE ANSI_CI = 'A'",
      u"ROWCOUNT(c) + COLUMNNAME(c, 1) + ROWSAFFECTED(s) + ERRORCODE",
  };
  for (const std::u16string& Text : Expressions) {
    Tree First(Text, TestEntry::Expr);
    // The built text may differ from the source, as with CAST's AS turning into a comma, so the
    // trees are compared instead of the strings.
    const std::u16string Built = Build(First.Root(), false);
    Tree Second(Built, TestEntry::Expr);
    EXPECT_TRUE(SameExprTokens(First.Root(), Second.Root())) << Utf8(Text) << "\n -> " << Utf8(Built);
  }
  const std::u16string Queries[] = {
      u"SELECT * FROM t",
      u"SELECT DISTINCT t.*, a AS \"Long \"\"Name\"\"\" FROM db.t x",
      u"SELECT a FROM a JOIN b ON a.x = b.x LEFT OUTER JOIN c ON b.y = c.y, d RIGHT JOIN e ON d.z = e.z",
      u"SELECT a FROM a, b, c WHERE a.x = b.x",
      u"SELECT a, COUNT(*) FROM t GROUP BY a HAVING COUNT(*) > 1 ORDER BY 2 DESC, a",
      u"SELECT a FROM t UNION ALL SELECT b FROM u EXCEPT (SELECT c FROM v) ORDER BY 1",
      u"SELECT x.a FROM (SELECT a FROM t ORDER BY a) AS x WHERE x.a IN (1, 2)",
      u"SELECT a FROM Information.Tables RANGE 1 TO ? NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
      u"SELECT (SELECT MAX(b) FROM u WHERE u.k = t.k) m FROM t",
      u"SELECT a INTO ?, b FROM t",
  };
  for (const std::u16string& Text : Queries) {
    Tree First(Text, TestEntry::Statement);
    const std::u16string Built = Build(First.Root(), true);
    // Parsed with the same entry point and options as the first tree, so a mismatch comes from the
    // text and not from the parse settings.
    Tree Second(Built, TestEntry::Statement);
    EXPECT_TRUE(SameExprTokens(First.Root(), Second.Root())) << Utf8(Text) << "\n -> " << Utf8(Built);
  }
}
