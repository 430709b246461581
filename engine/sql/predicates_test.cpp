/*
 * Runs SQL predicate and CAST expressions through an evaluation harness and checks the results.
 * Tables of expression and expected text go through ExpectTexts; tests that change a row value or
 * edit the token tree call Prepare once and then Evaluate as often as needed. Cases that must fail
 * catch the exception and compare its error code. The harness flag selects how NULL operands
 * behave, and the parameterised suite runs its tests under both settings.
 */
#include <gtest/gtest.h>

#include "engine/foundation/collation.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/eval_test_cases.h"
#include "engine/sql/eval_test_support.h"

namespace {

using eval_test::ExpectTexts;
using eval_test::TCase;
using eval_test::TEvalHarness;

class EvalPredicates : public ::testing::TestWithParam<bool> {};

TEST_P(EvalPredicates, BetweenAndIsNull) {
  const bool Standard = GetParam();
  TEvalHarness H(Standard);
  // With the flag off the NI rows fit a NULL that orders below the numbers: NI is under 1, so NI
  // BETWEEN 1 AND 2 is FALSE, and 2 is above NI, so 2 BETWEEN NI AND 3 is TRUE. With it on, (NULL,
  // 1) is FALSE for both IS NULL and IS NOT NULL, so the two are not opposites for a row.
  ExpectTexts(H, {{u"2 BETWEEN 1 AND 3", u"TRUE"},
                  {u"4 NOT BETWEEN 1 AND 3", u"TRUE"},
                  {u"NI BETWEEN 1 AND 2", Standard ? u"NULL" : u"FALSE"},
                  {u"NI NOT BETWEEN 1 AND 2", Standard ? u"NULL" : u"TRUE"},
                  {u"2 BETWEEN NI AND 3", Standard ? u"NULL" : u"TRUE"},
                  {u"NULL IS NULL", u"TRUE"},
                  {u"1 IS NOT NULL", u"TRUE"},
                  {u"(NULL, 1) IS NULL", Standard ? u"FALSE" : u"TRUE"},
                  {u"(NULL, 1) IS NOT NULL", u"FALSE"},
                  {u"(1, 2) IS NULL", Standard ? u"FALSE" : u"TRUE"},
                  {u"(1, 2) IS NOT NULL", u"TRUE"}});
}

// NULL members never match, under both settings; members that are
// expressions are compared in turn.
TEST_P(EvalPredicates, InAndNotInWithNullMembers) {
  const bool Standard = GetParam();
  TEvalHarness H(Standard);
  // A list holding nothing but NULLs is a case of its own: NOT IN gives FALSE there, while one
  // unmatched ordinary member is enough for TRUE. The flag matters only for a NULL on the left.
  ExpectTexts(H, {{u"2 IN (1, NI, 3)", u"FALSE"},
                  {u"2 NOT IN (1, NI, 3)", u"TRUE"},
                  {u"2 NOT IN (NI, NI)", u"FALSE"},
                  {u"3 IN (1, NI, 3)", u"TRUE"},
                  {u"3 NOT IN (1, NI, 3)", u"FALSE"},
                  {u"NI IN (1, 2)", Standard ? u"NULL" : u"FALSE"}});
}

// A list of constants is sorted once; its NULL literals (which only the
// rule off lets through the validater) never match either.
TEST(EvalIn, NullLiteralMembersOfAConstantList) {
  TEvalHarness H(false);
  // The expected texts equal those for the NI members above, so the sorted search and the member
  // by member comparison have to agree.
  ExpectTexts(H, {{u"2 IN (1, NULL, 3)", u"FALSE"},
                  {u"2 NOT IN (1, NULL, 3)", u"TRUE"},
                  {u"2 NOT IN (NULL, NULL)", u"FALSE"},
                  {u"3 IN (1, NULL, 3)", u"TRUE"},
                  {u"3 NOT IN (1, NULL, 3)", u"FALSE"}});
}

// Bool() supplies false and true, so each TEST_P runs twice; the plain TEST cases pick their own
// setting.
INSTANTIATE_TEST_SUITE_P(EvalBoth, EvalPredicates, ::testing::Bool());

TEST(EvalIn, ConstantListIsSortedOnceAndSearchedUnderTheCollation) {
  TEvalHarness H;
  int32_t CaseInsensitive = 0;
  SetFlag(CaseInsensitive, kCollationIgnoreCaseBit);
  TVODContainedValue* Name = H.Row().Add(u"NAME", {kTypeChar, kSubTypeVariable, 10});
  TVODExprToken* Root = H.Prepare(u"NAME IN ('c', 'a', 'b')");
  // Set on the prepared tree before the first Evaluate. With case ignored, B finds the member b
  // although the list is written out of order.
  Root->Argument(0)->Collation = CaseInsensitive;
  Name->SetAsString(u"B");
  EXPECT_TRUE(H.Evaluate()->AsBoolean());
  TVODValue* List = Root->Value();
  Name->SetAsString(u"D");
  EXPECT_FALSE(H.Evaluate()->AsBoolean());
  // The same pointer after a second evaluation with another NAME shows that the list was kept and
  // not rebuilt for the new row.
  EXPECT_EQ(Root->Value(), List);
}

TEST(EvalIn, MembersThatAreExpressionsAreComparedInTurn) {
  TEvalHarness H;
  H.Row().Add(u"QTY", {kTypeInteger})->SetAsInteger(6);
  // With QTY at 6 the first list is 5 and 6, which matches, and the second is 5 and 7, which does
  // not. An empty list matches nothing.
  ExpectTexts(H, {{u"QTY IN (QTY - 1, QTY * 1)", u"TRUE"}, {u"QTY IN (QTY - 1, QTY + 1)", u"FALSE"}, {u"1 IN ()", u"FALSE"}});
}

TEST(EvalLike, WildcardsAndEscape) {
  TEvalHarness H;
  // The escape character makes the wildcard after it literal, so 'A!%C' matches A%C but no longer
  // ABC.
  ExpectTexts(H, {{u"'ABC' LIKE 'A%'", u"TRUE"},
                  {u"'ABC' LIKE 'A_C'", u"TRUE"},
                  {u"'ABC' NOT LIKE 'A_C'", u"FALSE"},
                  {u"'A%C' LIKE 'A!%C' ESCAPE '!'", u"TRUE"},
                  {u"'ABC' LIKE 'A!%C' ESCAPE '!'", u"FALSE"},
                  {u"NS LIKE 'A%'", u"NULL"},
                  {u"'ABC' LIKE NS", u"NULL"}});
}

TEST(EvalLike, EmptyEscapeIsAnError) {
  TEvalHarness H;
  try {
    H.Run(u"'ABC' LIKE 'A%' ESCAPE ''");
    // FAIL returns from the test, so a Run that raises nothing cannot pass.
    FAIL() << "no error";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), vod_error::Value);
  }
}

TEST(EvalCast, FormatsAndPlainConversions) {
  TEvalHarness H;
  ExpectTexts(H, {{u"CAST(1.5 AS VARCHAR(10) DECIMAL CHAR ',')", u"1,5"},
                  {u"CAST('31.12.2018' AS DATE DATE FORMAT 'dd.mm.yyyy')", u"2018-12-31"},
                  {u"CAST(TRUE AS VARCHAR(5) BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')", u"Y"},
                  {u"CAST('N' AS BOOLEAN BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')", u"FALSE"},
                  {u"CAST('ABCDEF' AS VARCHAR(3))", u"ABC"},
                  {u"CAST('12' AS INTEGER) + 1", u"13"},
                  {u"CAST(NULL AS INTEGER)", u"NULL"}});
}

TEST(EvalCast, UnreadableFormattedTextIsAConversionError) {
  // The second row's text does not read: the result is an error, never the
  // first row's date.
  TEvalHarness H;
  TVODContainedValue* S = H.Row().Add(u"S", {kTypeChar, kSubTypeVariable, 20});
  H.Prepare(u"CAST(S AS DATE DATE FORMAT 'dd.mm.yyyy')");
  S->SetAsString(u"31.12.2018");
  // This evaluation has to succeed first, so that the tree has produced a date that the second one
  // could wrongly repeat.
  EXPECT_EQ(Utf8(H.Evaluate()->AsString()), "2018-12-31");
  S->SetAsString(u"not a date");
  try {
    H.Evaluate();
    FAIL() << "no error";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), vod_error::Value);
  }
}

TEST(EvalCast, EmptyDecimalCharacterIsAnError) {
  // The validater refuses the empty text; a tree that reaches the
  // evaluator with one gets the value error instead of a read past its end.
  TEvalHarness H;
  try {
    H.Run(u"CAST(1.5 AS VARCHAR(10) DECIMAL CHAR '')");
    FAIL() << "no error";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), vod_error::SqlText);
  }
  TVODExprToken* Root = H.Prepare(u"CAST(1.5 AS VARCHAR(10) DECIMAL CHAR ',')");
  // Cleared only after Prepare has accepted the comma, so the empty text gets past validation and
  // the evaluator itself has to refuse it.
  Root->Argument(cast_slot::DecimalChar)->TokenConstant.clear();
  try {
    H.Evaluate();
    FAIL() << "no error";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), vod_error::Value);
  }
}

}  // namespace
