/*
 * Runs SQL expressions through an evaluation harness and compares the outcome with an expected
 * text, value or error code. ExpectTexts takes pairs of expression and result, in which a NULL
 * result reads as NULL, while Run returns the value for checks that a text cannot express. The
 * columns NS and NB supply typed NULL operands. The final steps of the aggregates use a fixture
 * that appends column references as hidden arguments; a test then sets the row's values and calls
 * Evaluate on the prepared tree. That tree lives on between calls, which the running sum depends
 * on.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/foundation/vod_exception.h"
#include "engine/sql/eval_test_cases.h"
#include "engine/sql/eval_test_support.h"

namespace {

using eval_test::ExpectTexts;
using eval_test::TCase;
using eval_test::TEvalHarness;

TEST(EvalFunctions, Numbers) {
  TEvalHarness H;
  // The rows include the edges of each rule: negative zero for SIGN, halves on both sides of zero
  // for ROUND, and the two ends of the 32-bit range for CEIL and FLOOR, where the result still
  // just fits.
  ExpectTexts(H, {{u"ABS(-3)", u"3"},
                  {u"ABS(-2.5)", u"2.5"},
                  {u"ABS(CAST(-1.25 AS DECIMAL(10,4)))", u"1.25"},
                  {u"SIGN(-3)", u"-1"},
                  {u"SIGN(0.5)", u"1"},
                  {u"SIGN(-0.0)", u"0"},
                  {u"CEILING(2.1)", u"3"},
                  {u"FLOOR(-2.1)", u"-3"},
                  {u"CEIL(2147483646.5)", u"2147483647"},
                  {u"FLOOR(-2147483647.5)", u"-2147483648"},
                  {u"ROUND(2.5)", u"3"},
                  {u"ROUND(-2.5)", u"-3"},
                  {u"ROUND(1.2345 TO 2)", u"1.23"},
                  {u"ROUND(1234 TO 2)", u"1234"},
                  {u"TRUNCATE(-2.7)", u"-2"},
                  {u"ROUND(CAST(2.125 AS DECIMAL(10,4)) TO 2)", u"2.13"},
                  {u"SQRT(16)", u"4"},
                  {u"EXP(0)", u"1"},
                  {u"LOG10(100)", u"2"},
                  {u"POWER(2, 10)", u"1024"},
                  {u"DEGREES(PI)", u"180"},
                  {u"RADIANS(180)", u"3.14159265358979"},
                  {u"SIN(0)", u"0"},
                  {u"COS(0)", u"1"},
                  {u"ATAN(0)", u"0"},
                  {u"ATAN2(0, 1)", u"0"},
                  {u"LN(1)", u"0"},
                  {u"PI", u"3.14159265358979"}});
}

// CEILING and FLOOR are typed Integer; beyond its range the result is the
// range error, never a value wrapped through 32 bits.
TEST(EvalFunctions, CeilAndFloorBeyondTheIntegerRange) {
  TEvalHarness H;
  // The last text is the tightest case: its ceiling is 2147483648, one past the largest Integer.
  for (const char16_t* Text : {u"CEIL(5000000000.5)", u"FLOOR(-5000000000.5)", u"CEILING(2147483647.5)"}) {
    try {
      H.Run(Text);
      // ADD_FAILURE records the failure and lets the loop go on to the remaining texts, where FAIL
      // would leave the test.
      ADD_FAILURE() << "no error for " << Utf8(Text);
    } catch (const EVODException& E) {
      EXPECT_EQ(E.ErrorCode(), vod_error::Value) << Utf8(Text);
    }
  }
}

TEST(EvalFunctions, CotIsTheCotangentAndFailuresAreNull) {
  TEvalHarness H;
  // The tangent of 1 is about 1.557 and its cotangent about 0.642, so mixing up the two functions
  // cannot pass. The tolerance allows for rounding along a different path of computation.
  EXPECT_NEAR(H.Run(u"COT(1)")->AsDouble(), 1.0 / std::tan(1.0), 1e-12);
  EXPECT_NEAR(H.Run(u"TAN(1)")->AsDouble(), std::tan(1.0), 1e-12);
  // Covers each of the six functions that give NULL on failure: arguments outside the domain, a
  // pole, and for EXP an overflow.
  ExpectTexts(H, {{u"COT(0)", u"NULL"}, {u"ACOS(2)", u"NULL"}, {u"ASIN(-2)", u"NULL"}, {u"LN(0)", u"NULL"},
                  {u"LOG10(-1)", u"NULL"}, {u"EXP(100000)", u"NULL"}});
}

TEST(EvalFunctions, Texts) {
  TEvalHarness H;
  // Besides the plain cases, these rows fix the odd counts and positions: negative lengths, a
  // start before or after the text, empty search and trim texts, and a NULL operand.
  ExpectTexts(H, {{u"CONCAT('A' WITH 'B')", u"AB"},
                  {u"LEFT('ABC' FOR 2)", u"AB"},
                  {u"LEFT('ABC' FOR -1)", u""},
                  {u"RIGHT('ABC' FOR 2)", u"BC"},
                  {u"REPEAT('ab' FOR 3)", u"ababab"},
                  {u"SUBSTRING('ABCDEF' FROM 0 FOR 2)", u"AB"},
                  {u"SUBSTRING('ABCDEF' FROM 5)", u"EF"},
                  {u"SUBSTRING('ABC' FROM 2 FOR -1)", u""},
                  {u"SUBSTRING('ABC' FROM 9)", u""},
                  {u"LENGTH('ABC')", u"3"},
                  {u"LENGTH(CAST('ABC' AS CHAR(10)))", u"10"},
                  {u"POS('C' IN 'ABCABC')", u"3"},
                  {u"POS('' IN 'ABC')", u"0"},
                  {u"OCCURS('AA' IN 'AAAA')", u"2"},
                  {u"OCCURS('A' IN NS)", u"0"},
                  {u"REPLACE('a' WITH 'x' IN 'banana')", u"bxnxnx"},
                  {u"UPPER('abc')", u"ABC"},
                  {u"LOWER('ABC')", u"abc"},
                  {u"QUOTEDSTR('It''s')", u"'It''s'"},
                  {u"QUOTEDSTR('a' USING '\"')", u"\"a\""},
                  {u"TRIM(BOTH 'xy' FROM 'xyxyAxy')", u"A"},
                  {u"TRIM(LEADING 'x' FROM 'xxA')", u"A"},
                  {u"TRIM(TRAILING 'x' FROM 'Axx')", u"A"},
                  {u"TRIM(BOTH '' FROM 'xAx')", u"xAx"},
                  {u"RTRIM('A  ')", u"A"},
                  {u"LTRIM('  A')", u"A"},
                  {u"ALLTRIM(' A ')", u"A"},
                  {u"UPPER(NS)", u"NULL"}});
}

TEST(EvalFunctions, LengthOfNullIsZeroUnderBothSettings) {
  // The flag given to the harness switches the standard null behaviour; the length has to be 0
  // either way.
  for (bool Standard : {true, false}) {
    TEvalHarness H(Standard);
    EXPECT_EQ(H.Run(u"LENGTH(NS)")->AsInteger(), 0);
  }
}

TEST(EvalFunctions, EmptyQuoteIsAnError) {
  // The validater refuses the empty text; a tree that reaches the
  // evaluator with one gets the value error instead of a read past its end.
  TEvalHarness H;
  try {
    H.Run(u"QUOTEDSTR('a' USING '')");
    FAIL() << "no error";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), vod_error::SqlText);
  }
  // A valid text is prepared first and its quote constant emptied afterwards, since the empty one
  // is refused during preparation. The two halves therefore expect different codes: SqlText from
  // the preparation, Value from the evaluation.
  TVODExprToken* Root = H.Prepare(u"QUOTEDSTR('a' USING '\"')");
  Root->Argument(1)->TokenConstant.clear();
  try {
    H.Evaluate();
    FAIL() << "no error";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), vod_error::Value);
  }
}

TEST(EvalFunctions, DatesAndIntervals) {
  TEvalHarness H;
  // 22 October 2018 is a Monday, so days of the week count from Monday as 1. 1 January 2021 is a
  // Friday and still belongs to week 53 of the year before. The first of February is day 31 + 1 =
  // 32.
  ExpectTexts(H, {{u"EXTRACT(DAYOFWEEK FROM DATE '2018-10-22')", u"1"},
                  {u"EXTRACT(WEEK FROM DATE '2021-01-01')", u"53"},
                  {u"EXTRACT(DAYOFYEAR FROM DATE '2018-02-01')", u"32"},
                  {u"EXTRACT(YEAR FROM TIMESTAMP '2018-10-22 10:11:12')", u"2018"},
                  {u"EXTRACT(MONTH FROM DATE '2018-10-22')", u"10"},
                  {u"EXTRACT(DAY FROM DATE '2018-10-22')", u"22"},
                  {u"EXTRACT(HOUR FROM TIME '10:11:12')", u"10"},
                  {u"EXTRACT(SECOND FROM TIMESTAMP '2018-10-22 10:11:12')", u"12"},
                  {u"EXTRACT(MINUTE FROM TIME '10:11:12')", u"11"},
                  {u"EXTRACT(MSECOND FROM TIME '10:11:12.345')", u"345"},
                  {u"EXTRACT(HOUR FROM INTERVAL '30' HOUR)", u"30"},
                  {u"EXTRACT(MONTH FROM INTERVAL '1-3' YEAR TO MONTH)", u"3"},
                  {u"EXTRACT(YEAR FROM INTERVAL '1-3' YEAR TO MONTH)", u"1"}});
  // The clock moves between runs, so only the presence of a value can be checked.
  EXPECT_FALSE(H.Run(u"CURRENT_DATE")->Null());
  EXPECT_FALSE(H.Run(u"CURRENT_TIME")->Null());
  EXPECT_FALSE(H.Run(u"CURRENT_TIMESTAMP(UTC)")->Null());
  // 32 hexadecimal digits, 4 hyphens and the 2 enclosing characters make 38.
  EXPECT_EQ(H.Run(u"CURRENT_GUID")->AsString().size(), 38u);
}

TEST(EvalFunctions, ConditionalForms) {
  TEvalHarness H;
  // The last COALESCE argument would raise the range error if evaluated.
  try {
    H.Run(u"COALESCE(NULL, NULL)");
    ADD_FAILURE() << "COALESCE of two NULL literals has no type";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), vod_error::SqlText);
  }
  ExpectTexts(H, {{u"COALESCE(NULL, 2, 2147483647 + 1)", u"2"},
                  {u"COALESCE(NS, NULL)", u"NULL"},
                  {u"CASE WHEN NB THEN 1 ELSE 2 END", u"2"},
                  {u"CASE WHEN 1 = 2 THEN 1 END", u"NULL"},
                  {u"CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' END", u"b"},
                  {u"IF(1 = 1 THEN 'y' ELSE 'n')", u"y"},
                  {u"IF(NB THEN 'y' ELSE 'n')", u"n"},
                  {u"IFNULL(NULL THEN 1 ELSE 2)", u"1"},
                  {u"IFNULL(5 THEN 1 ELSE 2)", u"2"},
                  {u"NULLIF(1, 1)", u"NULL"},
                  {u"NULLIF(1, 2)", u"1"}});
  // The draws are random, so the test checks properties that hold for every one of them: a whole
  // number from 0 to 9.
  for (int I = 0; I < 20; ++I) {
    const double R = H.Run(u"RAND(10)")->AsDouble();
    EXPECT_TRUE(R >= 0 && R < 10 && R == std::floor(R)) << R;
  }
}

// The aggregation of the execution layer fills the hidden SUM, COUNT and
// SUMSQUARE arguments; here they are columns of the test row.
class EvalAggregateFinal : public ::testing::Test {
 protected:
  // Builds the tree that the aggregation would leave behind. The hidden columns are appended after
  // the user's argument, so the first name becomes argument 1, and their order must match the
  // positions that the final step reads.
  TVODExprToken* Prepare(const std::u16string& Text, std::initializer_list<const char16_t*> Hidden, eval_test::TColumnType Type) {
    TVODExprToken* Root = H.Prepare(Text);
    for (const char16_t* Name : Hidden) {
      auto Ref = std::make_unique<TVODExprToken>(ttCOLUMNREF, toNONE);
      Ref->Name = Name;
      // The references are added after the tree was prepared, so their types are set by hand from
      // the row's columns. This has to happen before the move, which leaves Ref empty.
      const eval_test::TColumnType T = H.Row().TypeOf(Name);
      eval_test::SetType(Ref.get(), T.DataType, T.SubType, T.Length, T.Scale);
      Root->AddArgument(std::move(Ref));
    }
    // The result type decides how the final step stores its answer; for RUNSUM it also selects the
    // kind of addition.
    eval_test::SetType(Root, Type.DataType, Type.SubType, Type.Length, Type.Scale);
    return Root;
  }

  TEvalHarness H{true};
};

TEST_F(EvalAggregateFinal, Avg) {
  // The pointers refer to the row's own columns, so setting a value through them changes what the
  // next Evaluate sees without preparing again.
  TVODContainedValue* S = H.Row().Add(u"S", {kTypeInteger});
  TVODContainedValue* N = H.Row().Add(u"N", {kTypeInteger});
  H.Row().Add(u"X", {kTypeInteger});
  Prepare(u"AVG(X)", {u"S", u"N"}, {kTypeInteger});
  S->SetAsInteger(3);
  N->SetAsInteger(2);
  // 3 / 2 is cut to 1, as the operand is an integer.
  EXPECT_EQ(H.Evaluate()->AsInteger(), 1);
  S->SetNull(true);
  N->SetAsInteger(0);
  EXPECT_TRUE(H.Evaluate()->Null());
  // The same empty group, now with the standard null behaviour off: the NULL sum is let through
  // and the count of 0 gives 0.
  H.Evaluator().StandardNullBehavior = false;
  EXPECT_EQ(H.Evaluate()->AsInteger(), 0);
}

TEST_F(EvalAggregateFinal, AvgOfFloats) {
  TVODContainedValue* S = H.Row().Add(u"S", {kTypeFloat});
  H.Row().Add(u"N", {kTypeInteger})->SetAsInteger(2);
  H.Row().Add(u"X", {kTypeFloat});
  Prepare(u"AVG(X)", {u"S", u"N"}, {kTypeFloat});
  S->SetAsDouble(3);
  EXPECT_DOUBLE_EQ(H.Evaluate()->AsDouble(), 1.5);
}

TEST_F(EvalAggregateFinal, StdDev) {
  TVODContainedValue* S = H.Row().Add(u"S", {kTypeInteger});
  TVODContainedValue* Q = H.Row().Add(u"Q", {kTypeInteger});
  TVODContainedValue* N = H.Row().Add(u"N", {kTypeInteger});
  H.Row().Add(u"X", {kTypeInteger});
  Prepare(u"STDDEV(X)", {u"S", u"Q", u"N"}, {kTypeFloat});
  S->SetAsInteger(6);  // 1, 2, 3
  Q->SetAsInteger(14);
  N->SetAsInteger(3);
  // The squared sum over the count is 36 / 3 = 12; 14 - 12 = 2, divided by 2, has the root 1.
  EXPECT_DOUBLE_EQ(H.Evaluate()->AsDouble(), 1.0);
  N->SetAsInteger(1);
  EXPECT_DOUBLE_EQ(H.Evaluate()->AsDouble(), 0.0);
  S->SetAsInteger(50000);  // 50,000 rows of 1: S x S passes 32 bits
  Q->SetAsInteger(50000);
  N->SetAsInteger(50000);
  // 2,500,000,000 / 50,000 equals the sum of squares, so the deviation is 0. A product wrapped to
  // 32 bits would be -1794967296 and give about 1.3.
  EXPECT_DOUBLE_EQ(H.Evaluate()->AsDouble(), 0.0);
}

TEST_F(EvalAggregateFinal, RunSumGrowsUntilReset) {
  TVODContainedValue* S = H.Row().Add(u"S", {kTypeInteger});
  H.Row().Add(u"X", {kTypeInteger});
  TVODExprToken* Root = Prepare(u"RUNSUM(X)", {u"S"}, {kTypeInteger});
  // Running totals of 1, 2 and 3, one evaluation for each.
  int32_t Expected[] = {1, 3, 6};
  for (int32_t I = 0; I < 3; ++I) {
    S->SetAsInteger(I + 1);
    EXPECT_EQ(H.Evaluate()->AsInteger(), Expected[I]);
  }
  // A NULL group leaves the total at 6 and does not turn it into NULL.
  S->SetNull(true);
  EXPECT_EQ(H.Evaluate()->AsInteger(), 6);
  // Reset clears the accumulated value, so the next sum gives 5 and not 11.
  H.Evaluator().Reset(Root);
  S->SetAsInteger(5);
  EXPECT_EQ(H.Evaluate()->AsInteger(), 5);
}

}  // namespace
