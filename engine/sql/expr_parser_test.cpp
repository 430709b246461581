/*
 * Tests the SQL expression parser by compiling short texts and inspecting the token tree or the
 * error they produce. Accepted texts go through Parsed, which compiles in its constructor and
 * hands out the root node, from which a test walks down through LeftToken, RightToken or Argument.
 * Refused texts go through TryParse, whose outcome is compared with a message rebuilt by SqlError.
 * The two wide tests are tables of cases run in a loop, with the expression text added to each
 * assertion so a failing row can be identified.
 */
#include <gtest/gtest.h>

#include "engine/foundation/data_types.h"
#include "engine/sql/sql_test_support.h"

namespace {

// These options all switch a feature on. poNoUDFs works the other way round, forbidding a feature
// when present, so it is left out here and appears only in the refusal table.
const TVODParseOptions kAll{poAllowAggregates, poAllowParameters, poAllowQueries, poAllowTableQualifier,
                            poAllowRowValues, poAllowContains, poAllowExceptionHandling};

// Parses Text as one expression and keeps the tree.
class Parsed {
 public:
  // Compiling happens here, so a constructed object is ready for Root() with no further call.
  explicit Parsed(const std::u16string& Text, TVODParseOptions Options = kAll) : FExpr(FParser, Options) {
    FExpr.SetExpression(Text);
    FExpr.Compile();
  }
  // The callers use this pointer only while the Parsed object exists: either a named local, or a
  // temporary that lasts to the end of the full EXPECT statement. Don't store the result of
  // Parsed(...).Root() in a variable, because the temporary is gone on the next line.
  TVODExprToken* Root() const { return FExpr.Tokens(); }

 private:
  // Must stay declared before FExpr: members are constructed in declaration order, and FExpr's
  // constructor is given this parser.
  TVODExprParser FParser;
  TTestExpr FExpr;
};

// Rebuilds the full message around a reason, so the refusal table has to spell out only the part
// that differs. Line and Column are counted from 1.
std::u16string SqlError(int Line, int Column, const std::u16string& Reason) {
  return u"An error was found in the expression at line " + IntToStr(Line) + u" and column " + IntToStr(Column) +
         u" (" + Reason + u")";
}

}  // namespace

// Integer literals take the smallest type that holds their digits: 2147483647 is 2^31-1 and stays
// Integer, 2147483648 becomes BigInt, and 9223372036854775808 is 2^63, too big for BigInt, so it
// becomes Float. -2147483648 is expected as BigInt although it would fit 32 bits, because its
// digits without the sign already exceed 2147483647.
TEST(ExprParser, LiteralTyping) {
  struct Case {
    std::u16string Text;
    int32_t Type;
    // For intervals the subtype is a sum of field bits: DAY 128, HOUR 64, MINUTE 32, SECOND 16,
    // MSECOND 8. DAY TO SECOND is thus 128+64+32+16 = 240, and MINUTE TO MSECOND is 32+16+8 = 56.
    int32_t Sub;
    std::u16string Constant;
  } Cases[] = {
      {u"2147483647", kTypeInteger, 0, u"2147483647"},
      {u"2147483648", kTypeBigInt, 0, u"2147483648"},
      {u"9223372036854775808", kTypeFloat, 0, u"9223372036854775808"},
      {u"-2147483648", kTypeBigInt, 0, u"-2147483648"},
      {u"-5", kTypeInteger, 0, u"-5"},
      {u"1.5e3", kTypeFloat, 0, u"1.5e3"},
      {u"'It''s'", kTypeChar, 0, u"It's"},
      {u"#65", kTypeChar, 0, u"A"},
      {u"X'0A1B2'", kTypeByte, 0, u"0A1B2"},
      {u"true", kTypeBoolean, 0, u"true"},
      {u"NULL", 0, 0, u"NULL"},
      {u"DATE '2024-01-31'", kTypeDate, 0, u"2024-01-31"},
      {u"TIME '10:00'", kTypeTime, 0, u"10:00"},
      {u"TIMESTAMP '2024-01-31 10:00'", kTypeTimeStamp, 0, u"2024-01-31 10:00"},
      {u"INTERVAL '1-2' YEAR TO MONTH", kTypeYearMonthInterval, 6, u"1-2"},
      {u"INTERVAL '3' DAY TO SECOND", kTypeDayTimeInterval, 240, u"3"},
      {u"INTERVAL '3' MINUTE TO MSECOND", kTypeDayTimeInterval, 56, u"3"},
      {u"INTERVAL '3' MSECOND", kTypeDayTimeInterval, 8, u"3"},
  };
  for (const Case& C : Cases) {
    Parsed P(C.Text);
    // A failed ASSERT leaves the whole test, so the rows after it don't run; the EXPECT checks
    // below let the loop go on.
    ASSERT_EQ(P.Root()->TokenType, ttCONST) << Utf8(C.Text);
    EXPECT_EQ(P.Root()->DataType(), C.Type) << Utf8(C.Text);
    EXPECT_EQ(P.Root()->SubType(), C.Sub) << Utf8(C.Text);
    EXPECT_EQ(P.Root()->TokenConstant, C.Constant) << Utf8(C.Text);
  }
  EXPECT_EQ(Parsed(u"'abc'").Root()->Length(), 3);
  // Five hex digits give a length of 2 whole bytes, while the constant's text keeps all five
  // digits.
  EXPECT_EQ(Parsed(u"X'0A1B2'").Root()->Length(), 2);
}

TEST(ExprParser, OperatorsAndPrecedence) {
  // Expected grouping is a OR (b AND (NOT (c = (1 + (2 * 3))))). The walk follows the right
  // operand down to NOT, whose single operand sits in LeftToken. The ASSERTs stop the walk at the
  // first wrong level, before a node of another shape is followed further.
  Parsed P(u"a OR b AND NOT c = 1 + 2 * 3");
  const TVODExprToken* Or = P.Root();
  ASSERT_EQ(Or->TokenOperator, toOR);
  const TVODExprToken* And = Or->RightToken();
  ASSERT_EQ(And->TokenOperator, toAND);
  const TVODExprToken* Not = And->RightToken();
  ASSERT_EQ(Not->TokenOperator, toNOT);
  const TVODExprToken* Eq = Not->LeftToken();
  ASSERT_EQ(Eq->TokenOperator, toEQ);
  EXPECT_EQ(Eq->DataType(), kTypeBoolean);
  ASSERT_EQ(Eq->RightToken()->TokenOperator, toADD);
  EXPECT_EQ(Eq->RightToken()->RightToken()->TokenOperator, toMUL);

  struct Case {
    // Two-character operators may be split by a space or, for not-equal, written reversed; both ||
    // and + give toADD.
    std::u16string Text;
    TVODTokenOperator Op;
  } Ops[] = {{u"a < > b", toNE}, {u"a >< b", toNE}, {u"a <= b", toLE}, {u"a > = b", toGE},
             {u"'a' || 'b'", toADD}, {u"'a' + 'b'", toADD}, {u"a MOD 2", toMOD}};
  for (const Case& C : Ops) EXPECT_EQ(Parsed(C.Text).Root()->TokenOperator, C.Op) << Utf8(C.Text);

  Parsed Minus(u"1 - (-2)");
  // The sign is folded into the constant even inside parentheses, and the parentheses survive only
  // as a flag on that node.
  EXPECT_EQ(Minus.Root()->RightToken()->TokenConstant, u"-2");
  EXPECT_TRUE(Minus.Root()->RightToken()->Parentheses);
  Parsed Negate(u"-x");
  EXPECT_EQ(Negate.Root()->TokenOperator, toNEGATE);
  // A sign before a text or date stays an operator rather than changing it.
  EXPECT_EQ(Parsed(u"-'abc'").Root()->TokenOperator, toNEGATE);
}

TEST(ExprParser, Predicates) {
  Parsed Between(u"x NOT BETWEEN 1 AND 5");
  EXPECT_EQ(Between.Root()->TokenType, ttEXTBINARY);
  EXPECT_EQ(Between.Root()->TokenOperator, toNOTBETWEEN);
  // The tested value counts as an argument: x, 1 and 5 make three.
  EXPECT_EQ(Between.Root()->NumArguments(), 3);
  Parsed Like(u"x LIKE 'a%' ESCAPE '\\'");
  EXPECT_EQ(Like.Root()->NumArguments(), 3);
  EXPECT_EQ(Parsed(u"x LIKE 'a%'").Root()->NumArguments(), 2);
  Parsed EmptyIn(u"x IN ()");
  EXPECT_EQ(EmptyIn.Root()->TokenOperator, toIN);
  // An empty list is accepted and leaves only x as argument. With three items the count below is
  // 1+3 = 4, whereas a subquery takes the place of the list as one ttQUERY argument.
  EXPECT_EQ(EmptyIn.Root()->NumArguments(), 1);
  EXPECT_EQ(Parsed(u"x NOT IN (1, 2, 3)").Root()->NumArguments(), 4);
  Parsed IsNot(u"x IS NOT NULL");
  EXPECT_EQ(IsNot.Root()->TokenOperator, toISNOTNULL);
  EXPECT_EQ(IsNot.Root()->Argument(1)->TokenConstant, u"NULL");
  EXPECT_EQ(Parsed(u"x DOES NOT CONTAIN ANY 'a b'").Root()->TokenOperator, toNOTCONTAINSANY);
  EXPECT_EQ(Parsed(u"x CONTAINS 'a'").Root()->TokenOperator, toCONTAINS);
  Parsed Sub(u"x IN (SELECT a FROM t)");
  EXPECT_EQ(Sub.Root()->Argument(1)->TokenType, ttQUERY);
}

TEST(ExprParser, RowValuesAndIntervalSubtraction) {
  Parsed Row(u"(a, b) = (1, 2)");
  EXPECT_EQ(Row.Root()->LeftToken()->TokenType, ttROWVALUE);
  EXPECT_EQ(Row.Root()->LeftToken()->NumArguments(), 2);
  // The parentheses belong to the row value, so its elements are not flagged. In ((1, 2)) the
  // inner pair builds the row and the outer pair sets the flag.
  EXPECT_FALSE(Row.Root()->LeftToken()->Argument(0)->Parentheses);
  Parsed Nested(u"((1, 2))");
  EXPECT_EQ(Nested.Root()->TokenType, ttROWVALUE);
  EXPECT_TRUE(Nested.Root()->Parentheses);
  // The trailing field name turns the parenthesised subtraction into toSUBINTERVAL and supplies
  // the subtype, 128 being the DAY bit.
  Parsed Days(u"(d1 - d2) DAY");
  EXPECT_EQ(Days.Root()->TokenOperator, toSUBINTERVAL);
  EXPECT_EQ(Days.Root()->DataType(), kTypeDayTimeInterval);
  EXPECT_EQ(Days.Root()->SubType(), 128);
}

TEST(ExprParser, FunctionForms) {
  Parsed Count(u"COUNT(*)");
  EXPECT_EQ(Count.Root()->TokenOperator, toCOUNT);
  EXPECT_EQ(Count.Root()->Argument(0)->Name, u"*");
  EXPECT_EQ(Parsed(u"COUNT(DISTINCT x)").Root()->TokenID, 1);
  // TokenID carries the modifiers: DISTINCT alone gives 1, and adding ORDERED gives 3. They add no
  // arguments, so the count of 2 below is x plus the separator.
  EXPECT_EQ(Parsed(u"LIST(DISTINCT ORDERED x USING ';')").Root()->TokenID, 3);
  EXPECT_EQ(Parsed(u"LIST(DISTINCT ORDERED x USING ';')").Root()->NumArguments(), 2);
  EXPECT_EQ(Parsed(u"SUBSTRING(x FROM 2 FOR 3)").Root()->NumArguments(), 3);
  EXPECT_EQ(Parsed(u"SUBSTR(x, 2)").Root()->NumArguments(), 2);
  EXPECT_EQ(Parsed(u"POSITION('a' IN x)").Root()->TokenOperator, toPOS);
  EXPECT_EQ(Parsed(u"REPLACE('a' WITH 'b' IN x)").Root()->NumArguments(), 3);
  EXPECT_EQ(Parsed(u"EXTRACT(YEAR FROM d)").Root()->TokenOperator, toEXTRACTYEAR);
  EXPECT_EQ(Parsed(u"EXTRACT(DAYOFWEEK, d)").Root()->TokenOperator, toEXTRACTDAYOFWEEK);
  Parsed Trim(u"LTRIM(x)");
  EXPECT_EQ(Trim.Root()->TokenOperator, toTRIMLEADING);
  // The omitted trim character is filled in as a space, ahead of the trimmed value.
  EXPECT_EQ(Trim.Root()->Argument(0)->TokenConstant, u" ");
  EXPECT_EQ(Parsed(u"TRIM(TRAILING '*' FROM x)").Root()->TokenOperator, toTRIMTRAILING);
  EXPECT_EQ(Parsed(u"PI").Root()->DataType(), kTypeFloat);
  EXPECT_EQ(Parsed(u"PI()").Root()->NumArguments(), 0);
  Parsed Guid(u"CURRENT_GUID");
  EXPECT_EQ(Guid.Root()->SubType(), kSubTypeGUID);
  EXPECT_EQ(Guid.Root()->Length(), 38);
  EXPECT_EQ(Parsed(u"CURRENT_VERSION").Root()->Scale(), 2);
  EXPECT_EQ(Parsed(u"CURRENT_DATE(UTC)").Root()->Argument(0)->TokenConstant, u"UTC");
  EXPECT_EQ(Parsed(u"IF(a > 1 THEN 'x' ELSE 'y')").Root()->TokenOperator, toIIF);
  EXPECT_EQ(Parsed(u"COALESCE(a, b, c)").Root()->NumArguments(), 3);
  EXPECT_EQ(Parsed(u"ROWCOUNT(cur)").Root()->Argument(0)->TokenType, ttCURSORREF);
  EXPECT_EQ(Parsed(u"ROWSAFFECTED(st)").Root()->Argument(0)->TokenType, ttSTATEMENTREF);
  Parsed Udf(u"MyFunc(1, x)");
  EXPECT_EQ(Udf.Root()->TokenOperator, toUDF);
  EXPECT_EQ(Udf.Root()->Name, u"MyFunc");
  // A name that merely begins with a function name must remain a column reference.
  EXPECT_EQ(Parsed(u"COUNTS").Root()->TokenType, ttCOLUMNREF);
  EXPECT_EQ(Parsed(u"EXISTS(SELECT 1 FROM t)").Root()->Argument(0)->TokenType, ttQUERY);
}

TEST(ExprParser, CaseBuildsConditionAndResultLists) {
  // Conditions and results are parallel lists matched by index. The simple form is rewritten so
  // that WHEN 1 becomes x = 1, and the missing ELSE still adds a toDEFAULT condition with a NULL
  // result, giving two entries from one WHEN.
  Parsed Simple(u"CASE x WHEN 1 THEN 'a' END");
  const TVODExprToken* Conditions = Simple.Root()->Argument(0);
  const TVODExprToken* Results = Simple.Root()->Argument(1);
  ASSERT_EQ(Conditions->NumArguments(), 2);
  ASSERT_EQ(Results->NumArguments(), 2);
  EXPECT_EQ(Conditions->Argument(0)->TokenOperator, toEQ);
  EXPECT_EQ(Conditions->Argument(0)->LeftToken()->Name, u"x");
  EXPECT_EQ(Conditions->Argument(1)->TokenOperator, toDEFAULT);
  EXPECT_EQ(Conditions->Argument(1)->TokenConstant, u"TRUE");
  EXPECT_EQ(Results->Argument(0)->TokenConstant, u"a");
  EXPECT_TRUE(Results->Argument(1)->NullConstant());
  Parsed Searched(u"CASE WHEN a > 1 THEN 1 WHEN a > 2 THEN 2 ELSE 3 END");
  EXPECT_EQ(Searched.Root()->Argument(0)->NumArguments(), 3);
  EXPECT_EQ(Searched.Root()->Argument(1)->Argument(2)->TokenConstant, u"3");
}

TEST(ExprParser, CastWithTypeAndFormats) {
  Parsed Cast(u"CAST(d AS VARCHAR(10) DATE FORMAT 'dd.mm.yyyy' TIME FORMAT 'hh:mm' AM LITERAL 'a' PM LITERAL 'p' "
              u"BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')");
  const TVODExprToken* Root = Cast.Root();
  // The argument list has fixed slots addressed through cast_slot. A clause that is left out keeps
  // its place as nullptr, as DecimalChar does here, so test a slot before following it.
  ASSERT_EQ(Root->NumArguments(), 6);
  const TVODExprToken* Type = Root->Argument(cast_slot::Type);
  EXPECT_EQ(Type->TokenType, ttDATATYPE);
  EXPECT_EQ(Type->DataType(), kTypeChar);
  EXPECT_EQ(Type->SubType(), 0);
  EXPECT_EQ(Type->Argument(0)->TokenConstant, u"10");
  EXPECT_EQ(Root->Argument(cast_slot::DateFormat)->TokenConstant, u"dd.mm.yyyy");
  EXPECT_EQ(Root->Argument(cast_slot::TimeFormat)->Argument(1)->TokenConstant, u"p");
  EXPECT_EQ(Root->Argument(cast_slot::DecimalChar), nullptr);
  EXPECT_EQ(Root->Argument(cast_slot::BooleanTexts)->Argument(0)->TokenConstant, u"Y");

  Parsed NoLength(u"CAST(d AS VARCHAR)");
  // A missing length is left null for VARCHAR, but CHAR gets the constant 1.
  EXPECT_EQ(NoLength.Root()->Argument(cast_slot::Type)->Argument(0), nullptr);
  Parsed Fixed(u"CAST(d AS CHAR)");
  EXPECT_EQ(Fixed.Root()->Argument(cast_slot::Type)->Argument(0)->TokenConstant, u"1");
  EXPECT_EQ(Parsed(u"CAST(d, DECIMAL)").Root()->Argument(cast_slot::Type)->NumArguments(), 2);
  // HOUR TO MINUTE uses the same bits as interval literals: 64+32 = 96.
  EXPECT_EQ(Parsed(u"CAST(d AS INTERVAL HOUR TO MINUTE)").Root()->Argument(cast_slot::Type)->SubType(), 96);
  EXPECT_EQ(Parsed(u"CAST(d AS GUID)").Root()->Argument(cast_slot::Type)->Length(), 38);
  EXPECT_EQ(Parsed(u"CAST(d AS CHARACTER LARGE OBJECT)").Root()->Argument(cast_slot::Type)->SubType(), kSubTypeCLOB);
}

TEST(ExprParser, ColumnReferences) {
  Parsed Qualified(u"t.\"My Col\" COLLATE ANSI_CI");
  EXPECT_EQ(Qualified.Root()->SourceName, u"t");
  EXPECT_EQ(Qualified.Root()->Name, u"My Col");
  // The collation sits in slot 1 even when no array index is given; slot 0 is where arr[2] keeps
  // its index clause.
  ASSERT_EQ(Qualified.Root()->NumArguments(), 2);
  EXPECT_EQ(Qualified.Root()->Argument(1)->Argument(0)->Name, u"ANSI_CI");
  EXPECT_EQ(Parsed(u"arr[2]").Root()->Argument(0)->TokenType, ttCLAUSE);
}

TEST(ExprParser, RefusalsCarryMessageLineAndColumn) {
  struct Case {
    std::u16string Text;
    // An empty set {} shows that a feature is refused unless its option is given.
    TVODParseOptions Options;
    int Line;
    int Column;
    std::u16string Reason;
  } Cases[] = {
      {u"", kAll, 1, 1, u"Missing expression"},
      {u"-- nothing", kAll, 1, 10, u"Missing expression"},
      {u"a b ", kAll, 1, 3, u"Expected end of expression but instead found b"},
      {u"1 +\n  )", kAll, 2, 3, u"Expected expression but instead found )"},
      {u"a = b = c", kAll, 1, 7, u"Expected end of expression but instead found ="},
      {u"NOT NOT x", kAll, 1, 9, u"Expected end of expression but instead found x"},
      {u"- -2", kAll, 1, 3, u"Expected expression but instead found -"},
      {u"x /* open", kAll, 1, 9, u"Missing /"},
      {u"\"a\nb\"", kAll, 1, 3, u"Missing \""},
      {u"x NOT y", kAll, 1, 7, u"Expected BETWEEN, LIKE, IN but instead found y"},
      {u"x IS 1", kAll, 1, 6, u"Expected NULL, NOT but instead found 1"},
      {u"EXTRACT(QUARTER FROM d)", kAll, 1, 9,
       u"Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, MSECOND but instead found QUARTER"},
      {u"SUM(*)", kAll, 1, 5, u"Invalid expression * found, columns wildcard (*) not allowed"},
      {u"COUNT(x)", {}, 1, 1, u"Invalid expression COUNT found, aggregate functions not allowed"},
      {u"?", {}, 1, 1, u"Invalid expression ? found, dynamic parameter references not allowed"},
      {u"(a, b)", {}, 1, 3, u"Invalid expression , found, row values not allowed"},
      {u"x CONTAINS 'a'", {}, 1, 3, u"Invalid expression CONTAINS found, CONTAINS and DOES NOT CONTAIN operators not allowed"},
      {u"t.x", {}, 1, 2, u"Invalid expression . found, table qualifier not allowed"},
      {u"f(1)", {poNoUDFs}, 1, 1, u"Invalid expression f found, user-defined function references not allowed"},
      {u"(SELECT 1)", {}, 1, 2, u"Invalid expression SELECT found, query expression not allowed"},
      {u"ERRORCODE", {}, 1, 1, u"Invalid expression ERRORCODE found, exception handling statements and functions not allowed"},
      {u"DATE 5", kAll, 1, 6, u"Expected date constant but instead found 5"},
      {u"1..2", kAll, 1, 1, u"Expected numeric constant but instead found 1..2"},
      {u"#70000", kAll, 1, 1, u"Expected character constant but instead found #70000"},
      {u"INTERVAL '1' YEAR TO DAY", kAll, 1, 22, u"Expected MONTH but instead found DAY"},
      {u"CAST(x AS WIBBLE)", kAll, 1, 11, u"Expected data type but instead found WIBBLE"},
      {u"\u4e2d", kAll, 1, 1, u"Expected expression but instead found \u4e2d"},
  };
  for (const Case& C : Cases) {
    const ParseOutcome Out = TryParse(C.Text, C.Options);
    ASSERT_FALSE(Out.Ok) << Utf8(C.Text);
    EXPECT_EQ(Out.Code, 700) << Utf8(C.Text);
    // Both sides are converted to UTF-8 so that a mismatch prints as readable text.
    EXPECT_EQ(Utf8(Out.Message), Utf8(SqlError(C.Line, C.Column, C.Reason))) << Utf8(C.Text);
    EXPECT_EQ(Out.Line, C.Line) << Utf8(C.Text);
    EXPECT_EQ(Out.Column, C.Column) << Utf8(C.Text);
  }
}

TEST(ExprParser, NodesKnowTheirLine) {
  Parsed P(u"a -- note\n+ b");
  EXPECT_EQ(P.Root()->TokenOperator, toADD);
  EXPECT_EQ(P.Root()->RightToken()->Line, 2);
  EXPECT_EQ(P.Root()->RightToken()->Col, 3);
  EXPECT_EQ(P.Root()->RightToken()->UpperToken(), P.Root());
}
