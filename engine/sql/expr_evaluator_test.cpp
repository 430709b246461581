/*
 * Feeds SQL expression texts to the evaluator through TEvalHarness and checks the results, mostly
 * as text, with NULL shown as the word NULL. ExpectTexts handles tables of text and result,
 * ErrorCodeOf handles texts that should raise, and tests that need columns of their own add them
 * to the harness row before the text is prepared. Prepare yields a token tree that Evaluate can
 * run repeatedly while column values change under it, which the lifecycle tests rely on. The
 * parameterized tests run under both NULL rules, true meaning the standard one. Each test builds
 * its own harness, so no values carry over.
 */
#include "engine/sql/expr_evaluator.h"

#include <gtest/gtest.h>

#include "engine/foundation/date_time.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/eval_test_cases.h"
#include "engine/sql/eval_test_support.h"

namespace {

using eval_test::ExpectTexts;
using eval_test::TCase;
using eval_test::TEvalHarness;

// Turns the outcome into a number so that a test can compare it: the code of the EVODException
// raised, or 0 when the text evaluates normally. An exception of another type passes through and
// fails the test.
int32_t ErrorCodeOf(TEvalHarness& H, const std::u16string& Text) {
  try {
    H.Run(Text);
  } catch (const EVODException& E) {
    return E.ErrorCode();
  }
  return 0;
}

TEST(EvalArithmetic, EveryNumericType) {
  TEvalHarness H;
  // The remainder takes the sign of the dividend, hence -1 for -7 MOD 2. Decimal quotients are
  // rounded to four places, not cut: 2 / 3 = 0.66666... gives 0.6667. Whole numbers divide to a
  // fraction, 7 / 2 = 3.5.
  ExpectTexts(H, {
                     {u"1 + 2 * 3", u"7"},
                     {u"7 / 2", u"3.5"},
                     {u"-7 MOD 2", u"-1"},
                     {u"9223372036854775806 + 1", u"9223372036854775807"},
                     {u"1.5 + 1", u"2.5"},
                     {u"7.0 / 2", u"3.5"},
                     {u"CAST(0.0001 AS DECIMAL(10,4)) + 1", u"1.0001"},
                     {u"CAST(10 AS DECIMAL(10,4)) / CAST(3 AS DECIMAL(10,4))", u"3.3333"},
                     {u"CAST(2 AS DECIMAL(10,4)) / CAST(3 AS DECIMAL(10,4))", u"0.6667"},
                     {u"CAST(1.5 AS DECIMAL(10,4)) * CAST(2.25 AS DECIMAL(10,4))", u"3.375"},
                     {u"CAST(2.5 AS DECIMAL(10,4)) * 3", u"7.5"},
                     {u"1 / CAST(8 AS DECIMAL(10,4))", u"0.125"},
                     {u"CAST(1.5 AS DECIMAL(10,4)) + 0.25", u"1.75"},
                     {u"- CAST(1.5 AS DECIMAL(10,4))", u"-1.5"},
                 });
}

TEST(EvalArithmetic, DecimalProductUsesWideIntermediate) {
  // 10^8 x 10^5: the product of the ten-thousandth counts is 10^21, beyond
  // 64 bits, while the result fits.
  TEvalHarness H;
  // Raw() counts ten-thousandths, so the expected value is the product 10^13 times 10^4, which is
  // 10^17 and fits in 64 bits.
  EXPECT_EQ(H.Run(u"CAST(100000000 AS DECIMAL(19,4)) * CAST(100000 AS DECIMAL(19,4))")->AsCurrency().Raw(),
            int64_t{10000000000000} * 10000);
}

TEST(EvalArithmetic, LeavingTheRangeRaisesInsteadOfWrapping) {
  TEvalHarness H;
  // Each text just leaves the range of its own type. 65536 * 65536 is 2^32, too large for 32 bits
  // although a BigInt could hold it, so small literals are not widened. The decimal 9 * 10^14 is 9
  // * 10^18 ten-thousandths and still fits; a hundred times that does not.
  for (const char16_t* Text : {u"2147483647 + 1", u"-2147483647 - 2", u"65536 * 65536", u"9223372036854775807 + 1",
                               u"-(-2147483647 - 1)", u"CAST(900000000000000 AS DECIMAL(19,4)) * 100",
                               u"CAST(900000000000000 AS DECIMAL(19,4)) * CAST(100 AS DECIMAL(19,4))"}) {
    EXPECT_EQ(ErrorCodeOf(H, Text), vod_error::Value) << Utf8(Text);
  }
}

// The parameter selects the NULL rule and is handed to the harness: true for the standard rule,
// false for the one where a missing operand counts as its type's empty value.
class EvalNullBehavior : public ::testing::TestWithParam<bool> {};

TEST_P(EvalNullBehavior, DivisionByZeroIsNullEitherWay) {
  TEvalHarness H(GetParam());
  ExpectTexts(H, {{u"7 / 0", u"NULL"},
                  {u"7.0 / 0.0", u"NULL"},
                  {u"7 MOD 0", u"NULL"},
                  {u"CAST(1 AS DECIMAL(10,4)) / CAST(0 AS DECIMAL(10,4))", u"NULL"},
                  {u"INTERVAL '4' DAY / 0", u"NULL"},
                  {u"INTERVAL '4' MONTH / 0", u"NULL"}});
}

TEST_P(EvalNullBehavior, NullOperands) {
  const bool Standard = GetParam();
  TEvalHarness H(Standard);
  // FALSE decides an AND and TRUE decides an OR whatever the other operand is, so those two rows
  // expect the same under both rules. Without the standard rule the inner comparison with 1 is
  // FALSE, which NOT turns into TRUE.
  ExpectTexts(H, {{u"1 + NI", Standard ? u"NULL" : u"1"},
                  {u"NOT (NI = 1)", Standard ? u"NULL" : u"TRUE"},
                  {u"NB AND FALSE", u"FALSE"},
                  {u"NB AND TRUE", Standard ? u"NULL" : u"FALSE"},
                  {u"NB OR TRUE", u"TRUE"},
                  {u"NB OR FALSE", Standard ? u"NULL" : u"FALSE"},
                  {u"(1, NI) = (1, 2)", Standard ? u"NULL" : u"FALSE"}});
}

// The NULL literal has no type: with the standard rule no operator takes
// it; without it, it stands for the empty value of the other operand's type.
TEST_P(EvalNullBehavior, NullLiteralOperands) {
  const bool Standard = GetParam();
  TEvalHarness H(Standard);
  const TCase Cases[] = {{u"1 + NULL", u"1"},          {u"NULL - 2", u"-2"},          {u"3 * NULL", u"0"},
                         {u"NULL = 1", u"FALSE"},      {u"NULL AND TRUE", u"FALSE"},  {u"NULL OR FALSE", u"FALSE"},
                         {u"'A' + NULL", u"A"},        {u"NULL / 2", u"0"}};
  for (const TCase& C : Cases) {
    if (Standard) {
      // Under the standard rule the literal is refused with an SQL text error rather than giving
      // NULL, unlike a NULL column in NullOperands. Under the other rule it acts as zero, so NULL
      // - 2 is 0 - 2 = -2.
      EXPECT_EQ(ErrorCodeOf(H, C.Text), vod_error::SqlText) << Utf8(C.Text);
    } else {
      ExpectTexts(H, {C});
    }
  }
}

TEST(EvalLogic, RightSideOnlyWhenNeeded) {
  // The right sides would raise the range error if they were evaluated.
  TEvalHarness H;
  ExpectTexts(H, {{u"FALSE AND (2147483647 + 1 = 1)", u"FALSE"}, {u"TRUE OR (2147483647 + 1 = 1)", u"TRUE"}});
  // The counterpart to the two cases above: with TRUE on the left the right side is needed and
  // raises, which proves that the others passed because it was skipped.
  EXPECT_EQ(ErrorCodeOf(H, u"TRUE AND (2147483647 + 1 = 1)"), vod_error::Value);
}

TEST(EvalDates, DateTimeAndIntervalArithmetic) {
  TEvalHarness H;
  // Adding months keeps the day where it can and otherwise takes the month's last day, so December
  // 31 plus two months is February 28. A plain number added to an interval counts in months for a
  // month interval and in days for a time interval: 1 hour + 1 is 25 hours.
  ExpectTexts(H, {
                     {u"DATE '2018-12-31' + INTERVAL '2' MONTH", u"2019-02-28"},
                     {u"DATE '2018-01-30' + INTERVAL '3' DAY", u"2018-02-02"},
                     {u"DATE '2018-01-01' + INTERVAL '25' HOUR", u"2018-01-02 01:00"},
                     {u"DATE '2018-03-01' - INTERVAL '1' DAY", u"2018-02-28"},
                     {u"DATE '2018-01-10' - DATE '2018-01-01'", u"9"},
                     {u"TIMESTAMP '2018-01-01 23:30:00' + INTERVAL '1' HOUR", u"2018-01-02 00:30"},
                     {u"TIMESTAMP '2018-03-31 10:00:00' - INTERVAL '1' MONTH", u"2018-02-28 10:00"},
                     {u"INTERVAL '2' MONTH + 1", u"3"},
                     {u"INTERVAL '1' HOUR + 1", u"25"},
                     {u"INTERVAL '3' DAY * 2", u"6"},
                     {u"INTERVAL '7' MONTH MOD 3", u"1"},
                 });
}

TEST(EvalDates, TimePlusIntervalWrapsAroundMidnight) {
  TEvalHarness H;
  // Only the time of day is kept: 22 + 3 = 25 hours gives 01:00, and 01:00 less 90 minutes is half
  // an hour before midnight, 23:30.
  ExpectTexts(H, {{u"TIME '22:00:00' + INTERVAL '3' HOUR", u"01:00"},
                  {u"TIME '01:00:00' - INTERVAL '90' MINUTE", u"23:30"}});
}

TEST(EvalComparison, PartialLengthComparesThePrefix) {
  TEvalHarness H;
  H.Row().Add(u"NAME", {kTypeChar, kSubTypeVariable, 10})->SetAsString(u"ABCDEF");
  TVODExprToken* Root = H.Prepare(u"NAME = 'ABC'");
  EXPECT_FALSE(H.Evaluate()->AsBoolean());
  // Set by hand here on the prepared root, the field NormalizeCondition fills for a constant such
  // as 'ABC*'. The same tree then compares three characters of ABCDEF and changes from FALSE to
  // TRUE without a new Prepare.
  Root->PartialLength = 3;
  EXPECT_TRUE(H.Evaluate()->AsBoolean());
  ExpectTexts(H, {{u"'abc' < 'abd'", u"TRUE"}, {u"DATE '2018-01-02' >= DATE '2018-01-01'", u"TRUE"}, {u"2 <> 2.0", u"FALSE"}});
}

TEST(EvalLifecycle, ResultFollowsEveryRow) {
  // A column that turns NULL must not leave the previous row's sum behind.
  TEvalHarness H;
  TVODContainedValue* Qty = H.Row().Add(u"QTY", {kTypeInteger});
  Qty->SetAsInteger(4);
  H.Prepare(u"QTY + 1");
  EXPECT_EQ(H.Evaluate()->AsInteger(), 5);
  Qty->SetNull(true);
  EXPECT_TRUE(H.Evaluate()->Null());
}

TEST(EvalLifecycle, ConstantsConvertOnceUntilReset) {
  TEvalHarness H;
  TVODExprToken* Root = H.Prepare(u"1 + 2");
  H.Evaluate();
  // Comparing the pointer rather than the number shows that the second evaluation kept the value
  // object of the constant instead of making another.
  TVODValue* First = Root->LeftToken()->Value();
  H.Evaluate();
  EXPECT_EQ(Root->LeftToken()->Value(), First);
  H.Evaluator().Reset(Root);
  EXPECT_EQ(Root->LeftToken()->Value(), nullptr);
  // Reset drops the values but leaves the tree usable, so evaluating again needs no Prepare.
  EXPECT_EQ(H.Evaluate()->AsInteger(), 3);
}

}  // namespace

namespace {

// Two columns of each fixed-width type, filled once; the comparisons below
// read them through the row's references, as a filter does.
void AddPairs(TEvalHarness& H) {
  // Each entry becomes two columns, the name with 1 holding Low and with 2 holding High. Low must
  // be strictly smaller, because the comparisons expect the first column to order before the
  // second.
  struct TPair {
    const char16_t* Name;
    eval_test::TColumnType Type;
    const char16_t* Low;
    const char16_t* High;
  };
  // The BigInt pair lies beyond 32 bits and differs by one, so a narrowed comparison would show.
  // The timestamps cross midnight: the earlier one has the later time of day, so the date must
  // decide.
  const TPair Pairs[] = {
      {u"S", {kTypeSmallInt}, u"-3", u"12"},
      {u"I", {kTypeInteger}, u"-2000000000", u"7"},
      {u"B", {kTypeBigInt}, u"9000000000", u"9000000001"},
      {u"F", {kTypeFloat}, u"-0.5", u"0.25"},
      {u"D", {kTypeDecimal, 0, 0, 4}, u"-1.2345", u"1.2345"},
      {u"DT", {kTypeDate}, u"2018-01-01", u"2018-01-02"},
      {u"TM", {kTypeTime}, u"09:00", u"12:00"},
      {u"TS", {kTypeTimeStamp}, u"2018-01-01 23:59", u"2018-01-02 00:00"},
  };
  for (const TPair& P : Pairs) {
    H.Row().Add(std::u16string(P.Name) + u"1", P.Type)->SetAsString(P.Low);
    H.Row().Add(std::u16string(P.Name) + u"2", P.Type)->SetAsString(P.High);
  }
}

}  // namespace

// Same-type comparisons take a short way past TVODValue::Compare; it must
// order exactly as Compare does, NULL included, under both NULL rules.
TEST_P(EvalNullBehavior, ComparisonsOfEveryFixedWidthType) {
  const bool Standard = GetParam();
  TEvalHarness H(Standard);
  AddPairs(H);
  for (const char16_t* Name : {u"S", u"I", u"B", u"F", u"D", u"DT", u"TM", u"TS"}) {
    const std::u16string A = std::u16string(Name) + u"1";
    const std::u16string B = std::u16string(Name) + u"2";
    // Comparing a column with itself covers equality, where a wrong strict or inclusive comparison
    // would stay hidden if the values always differed.
    const std::pair<std::u16string, const char16_t*> Cases[] = {
        {A + u" < " + B, u"TRUE"},  {A + u" > " + B, u"FALSE"}, {B + u" >= " + A, u"TRUE"},
        {A + u" = " + A, u"TRUE"},  {A + u" <> " + A, u"FALSE"}, {B + u" <= " + A, u"FALSE"},
    };
    for (const auto& [Text, Expected] : Cases) EXPECT_EQ(Utf8(H.Text(Text)), Utf8(Expected)) << Utf8(Text);
  }
  // Mixed types still convert; NULL orders first without the standard rule.
  ExpectTexts(H, {{u"I2 = F2 + 6.75", u"TRUE"},
                  {u"S2 > D2", u"TRUE"},
                  {u"NI < I1", Standard ? u"NULL" : u"TRUE"},
                  {u"I1 > NI", Standard ? u"NULL" : u"TRUE"},
                  {u"NI = NI", Standard ? u"NULL" : u"TRUE"},
                  {u"NI <> NI", Standard ? u"NULL" : u"FALSE"}});
}

// The row hook binds a reference once per statement, not once a row: the
// binding lends the row's value, so later rows are read without it, and
// after Reset the next evaluation binds afresh.
TEST(EvalLifecycle, ReferencesAreBoundOncePerStatement) {
  // Counts the calls of the hook and passes each one on, so the row is still read normally while
  // the test sees how often tokens are bound.
  class TCountingEvaluator : public eval_test::TTestRowEvaluator {
   public:
    using TTestRowEvaluator::TTestRowEvaluator;
    void InitTokenValue(TVODExprToken* Token) override {
      ++Calls;
      TTestRowEvaluator::InitTokenValue(Token);
    }
    int Calls = 0;
  };
  TEvalHarness H;
  TVODContainedValue* Qty = H.Row().Add(u"QTY", {kTypeInteger});
  TVODContainedValue* Code = H.Row().Add(u"CODE", {kTypeChar, kSubTypeVariable, 20});
  TVODExprToken* Root = H.Prepare(u"QTY > 10 AND CODE LIKE 'AB%'");
  TCountingEvaluator E(H.Row(), true);
  struct TRow {
    int32_t Qty;
    const char16_t* Code;  // nullptr: NULL
    const char16_t* Expected;
  };
  // The first row passes QTY > 10, so the LIKE side is needed at once. Later rows turn CODE to
  // NULL and back and make it longer, which would expose a value copied at binding time. TRUE AND
  // NULL gives NULL.
  const TRow Rows[] = {{11, u"ABC", u"TRUE"},       {11, u"XAB", u"FALSE"},   {10, u"ABC", u"FALSE"},
                       {12, u"AB", u"TRUE"},        {12, nullptr, u"NULL"},   {12, u"", u"FALSE"},
                       {99, u"AB and a long tail", u"TRUE"}};
  for (const TRow& R : Rows) {
    Qty->SetAsInteger(R.Qty);
    if (R.Code == nullptr)
      Code->SetNull(true);
    else
      Code->SetAsString(R.Code);
    E.Evaluate(Root);
    EXPECT_EQ(Utf8(Root->Value()->Null() ? std::u16string(u"NULL") : Root->Value()->AsString()), Utf8(R.Expected))
        << R.Qty << " " << (R.Code ? Utf8(R.Code) : "NULL");
  }
  // One call per token; that there are also seven rows is a coincidence.
  EXPECT_EQ(E.Calls, 7);  // AND, >, QTY, 10, LIKE, CODE and the pattern
  E.Reset(Root);
  E.Evaluate(Root);
  // The last row, with QTY 99, is still in place, so the AND needs both sides and all seven tokens
  // bind again: 7 + 7 = 14.
  EXPECT_EQ(E.Calls, 14);
}

// The whole days from a date to today compare with whole numbers, and a
// missing date gives a missing distance that meets no condition, in either
// NULL rule.
TEST_P(EvalNullBehavior, DaysFromAMissingDateMeetNoCondition) {
  TEvalHarness H(GetParam());
  H.Row().Add(u"ND", {kTypeDate})->SetNull(true);
  TVODContainedValue* Due = H.Row().Add(u"DUE", {kTypeDate});
  for (int Age : {-5, 0, 1, 30, 31, 90, 91}) {
    // Dates count in whole days, so CURRENT_DATE - DUE equals Age. A negative Age is a date still
    // to come, and 30, 31, 90 and 91 sit on either side of the limits tested.
    Due->SetAsDate(CurrentDateValue(false) - Age);
    SCOPED_TRACE(Age);
    EXPECT_EQ(H.Text(u"CURRENT_DATE - DUE <= 0"), Age <= 0 ? u"TRUE" : u"FALSE");
    EXPECT_EQ(H.Text(u"CURRENT_DATE - DUE <= 30 AND CURRENT_DATE - DUE > 0"), Age > 0 && Age <= 30 ? u"TRUE" : u"FALSE");
    EXPECT_EQ(H.Text(u"CURRENT_DATE - DUE > 90"), Age > 90 ? u"TRUE" : u"FALSE");
  }
  // Unlike 1 plus a NULL number, which gives 1 without the standard rule, a difference with a
  // missing date stays NULL under both rules, whichever operand is missing.
  EXPECT_EQ(H.Text(u"(CURRENT_DATE - ND) IS NULL"), u"TRUE");
  EXPECT_EQ(H.Text(u"(ND - CURRENT_DATE) IS NULL"), u"TRUE");
  for (const char16_t* Condition : {u"CURRENT_DATE - ND <= 0", u"CURRENT_DATE - ND > 90", u"CURRENT_DATE - ND = 0",
                                    u"CURRENT_DATE - ND > 0 AND CURRENT_DATE - ND <= 30"})
    EXPECT_NE(H.Text(Condition), u"TRUE") << Utf8(Condition);
}

// Runs each TEST_P above twice, once with false and once with true.
INSTANTIATE_TEST_SUITE_P(EvalBoth, EvalNullBehavior, ::testing::Bool());
