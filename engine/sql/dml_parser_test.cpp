// INSERT, UPDATE and DELETE trees and the text written back from them.

#include <gtest/gtest.h>

#include <string>

#include "engine/sql/dml_builder.h"
#include "engine/sql/statement_test_support.h"

namespace {

// Follows the root without a check, so a test must assert Ok() first.
const TVODExprToken* QueryOf(const TParsedStatement& P) { return P.Root()->Argument(0); }

// Parses Text and writes it back on one line. A parse failure is recorded as a test failure and
// gives an empty text, so a loop over cases goes on to the next one.
std::u16string Built(const std::u16string& Text) {
  TParsedStatement P(Text, StatementOptions() + poAllowRowValues);
  EXPECT_TRUE(P.Ok()) << Utf8(Text) << "\n" << P.Utf8Message();
  if (!P.Ok()) return {};
  TVODStatementBuilder B;
  // Level -1 keeps the text on one line; Break then shows as a single space, hence the leading
  // space in the expected texts.
  B.IndentationLevel = -1;
  B.BuildStatement(P.Root());
  return B.ExpressionLiteral();
}

}  // namespace

TEST(DmlParser, Trees) {
  TParsedStatement Rows(u"INSERT INTO t VALUES (1, 2), (3, 4)");
  ASSERT_TRUE(Rows.Ok()) << Rows.Utf8Message();
  EXPECT_EQ(Rows.Root()->TokenOperator, toINSERT);
  // An INSERT has seven slots because its parser does not touch the WHERE slot; UPDATE and DELETE
  // set that slot even to null and have eight.
  ASSERT_EQ(QueryOf(Rows)->NumArguments(), 7);
  // A missing column list is an empty clause, so its argument count can be read without a null
  // check.
  EXPECT_EQ(QueryOf(Rows)->Argument(dml_slot::Columns)->NumArguments(), 0);
  EXPECT_EQ(QueryOf(Rows)->Argument(dml_slot::Values)->NumArguments(), 2);
  EXPECT_EQ(QueryOf(Rows)->Argument(dml_slot::Values)->Argument(0)->TokenType, ttROWVALUE);
  const TVODExprToken* Target = QueryOf(Rows)->Argument(dml_slot::Target)->Argument(0);
  EXPECT_EQ(Target->TokenType, ttTABLEREF);
  ASSERT_EQ(Target->NumArguments(), 3);
  EXPECT_EQ(Target->Argument(0), nullptr);
  EXPECT_EQ(Target->Argument(1)->TokenType, ttCLAUSE);

  TParsedStatement Single(u"INSERT INTO t (a) VALUES (1)");
  ASSERT_TRUE(Single.Ok());
  // One value in parentheses must still be a row value, or later stages would need a second shape
  // for single-column inserts.
  EXPECT_EQ(QueryOf(Single)->Argument(dml_slot::Values)->Argument(0)->TokenType, ttROWVALUE);

  TParsedStatement Plain(u"INSERT INTO t (a, b) SELECT x, y FROM u");
  ASSERT_TRUE(Plain.Ok());
  EXPECT_FALSE(QueryOf(Plain)->Argument(dml_slot::Source)->Parentheses);
  TParsedStatement Paren(u"INSERT INTO t (a, b) (SELECT x, y FROM u)");
  ASSERT_TRUE(Paren.Ok());
  EXPECT_TRUE(QueryOf(Paren)->Argument(dml_slot::Source)->Parentheses);

  TParsedStatement Row(u"UPDATE t SET (a, b) = (1, 2)", StatementOptions() + poAllowRowValues);
  ASSERT_TRUE(Row.Ok()) << Row.Utf8Message();
  ASSERT_EQ(QueryOf(Row)->NumArguments(), 8);
  // The row on each side counts as one target and one value, so the clause has one argument
  // although two columns are set.
  EXPECT_EQ(QueryOf(Row)->Argument(dml_slot::Columns)->NumArguments(), 1);
  EXPECT_EQ(QueryOf(Row)->Argument(dml_slot::Columns)->Argument(0)->TokenType, ttROWVALUE);
  EXPECT_EQ(QueryOf(Row)->Argument(dml_slot::Target)->Argument(0)->CorrelationName, u"");
  TParsedStatement Alias(u"UPDATE t x SET a = 1 WHERE x.b = 2");
  ASSERT_TRUE(Alias.Ok());
  EXPECT_EQ(QueryOf(Alias)->Argument(dml_slot::Target)->Argument(0)->CorrelationName, u"x");
  EXPECT_NE(QueryOf(Alias)->Argument(dml_slot::Where), nullptr);

  TParsedStatement Delete(u"DELETE FROM t");
  ASSERT_TRUE(Delete.Ok());
  ASSERT_EQ(QueryOf(Delete)->NumArguments(), 8);
  // DELETE has no columns, and its slot is null rather than an empty clause.
  EXPECT_EQ(QueryOf(Delete)->Argument(dml_slot::Columns), nullptr);
  EXPECT_EQ(QueryOf(Delete)->Argument(dml_slot::Where), nullptr);

  // Each text breaks off at a different required word or sign, and the reason must name what was
  // expected and what was found.
  struct Case {
    std::u16string Text;
    std::u16string Reason;
  } Cases[] = {
      {u"INSERT INTO t DEFAULT VALUES", u"Expected VALUES, SELECT but instead found DEFAULT"},
      {u"INSERT t VALUES (1)", u"Expected INTO but instead found t"},
      {u"UPDATE t WHERE a = 1", u"Expected SET but instead found WHERE"},
      {u"UPDATE t SET a 1", u"Expected = but instead found 1"},
      {u"INSERT INTO t (a VALUES (1)", u"Expected ) but instead found VALUES"},
  };
  for (const Case& C : Cases) {
    TParsedStatement P(C.Text);
    EXPECT_EQ(ParseReason(P.Message()), C.Reason) << Utf8(C.Text);
  }
}

TEST(DmlBuilder, WritesStatementsBack) {
  // The written form is normalised: names are quoted, an alias gains AS, and a plain SELECT gains
  // ALL.
  struct Case {
    std::u16string Text;
    std::u16string Built;
  } Cases[] = {
      {u"DELETE FROM t", u" DELETE FROM \"t\""},
      {u"DELETE FROM t x WHERE x.a = 'O''Brien'", u" DELETE FROM \"t\" AS \"x\" WHERE \"x\".\"a\" = 'O''Brien'"},
      {u"UPDATE t SET a = 1, b = ? WHERE c > 2", u" UPDATE \"t\" SET \"a\" = 1, \"b\" = ? WHERE \"c\" > 2"},
      {u"INSERT INTO t (a, b) VALUES (1, 'x'), (2, NULL)",
       u" INSERT INTO \"t\" (\"a\", \"b\") VALUES (1, 'x'), (2, NULL)"},
      {u"INSERT INTO t (a) SELECT x FROM u", u" INSERT INTO \"t\" (\"a\") SELECT ALL \"x\" FROM \"u\""},
  };
  for (const Case& C : Cases) EXPECT_EQ(Built(C.Text), C.Built) << Utf8(C.Text);

  // What is written reads back as the same statement.
  for (const Case& C : Cases) {
    // The source text itself cannot be the yardstick, as it lacks the quotes. Writing, parsing and
    // writing again must give the same text.
    const std::u16string Text = Built(C.Text);
    EXPECT_EQ(Built(Text), Text) << Utf8(Text);
  }

  TParsedStatement P(u"UPDATE t SET a = 1, b = 2 WHERE c = 3");
  TVODStatementBuilder B;
  // With line breaks on and level 0, each clause starts on a new line after three spaces, and so
  // does every assignment after the first.
  B.IncludeLineBreaks = true;
  B.IndentationLevel = 0;
  B.BuildStatement(P.Root());
  EXPECT_EQ(B.ExpressionLiteral(), u"\r\n   UPDATE \"t\"\r\n   SET \"a\" = 1,\r\n   \"b\" = 2\r\n   WHERE \"c\" = 3");
  // The builder is reused, so the UPDATE text must be cleared first; a DROP statement then appends
  // nothing and the text stays empty.
  B.ClearExpr();
  TParsedStatement Drop(u"DROP TABLE t");
  B.BuildStatement(Drop.Root());
  EXPECT_EQ(B.ExpressionLiteral(), u"");
}
