// The procedural statements of routine bodies.

#include <gtest/gtest.h>

#include <string>

#include "engine/sql/statement_test_support.h"

namespace {

// The statements of a procedure body, parsed with the options a stored
// procedure gets (plus the extra ones a case asks for).
class Body {
 public:
  // Extra is added to two options that are always set, so a case can switch options on but not
  // take these two away.
  Body(const std::u16string& Statements, TVODParseOptions Extra = {})
      : FParsed(u"PROCEDURE p BEGIN\r\n" + Statements + u"\r\nEND", Extra + poAllowCursorReturn + poCheckEndRoutine,
                StatementEntry::Procedure) {}
  const TParsedStatement& Parsed() const { return FParsed; }
  // None of these accessors tests for null, so a test has to assert Parsed().Ok() before it uses
  // them.
  const TVODExprToken* Block() const { return FParsed.Root()->Argument(routine_slot::Body); }
  // Counts statements only. Declarations have their own slot, so the first statement after four
  // DECLARE lines is Step(0).
  const TVODExprToken* Step(int32_t I) const { return Block()->Argument(block_slot::Statements)->Argument(I); }
  const TVODExprToken* Declaration(int32_t I) const { return Block()->Argument(block_slot::Declarations)->Argument(I); }

 private:
  TParsedStatement FParsed;
};

}  // namespace

// One body holds all the forms, and the checks reach them by position. A statement added in the
// middle shifts every later Step index, and a new DECLARE shifts the Declaration indexes.
TEST(ProcParser, StatementTrees) {
  Body B(u"DECLARE a, b INTEGER ARRAY [10] DEFAULT 0;\r\n"
         u"DECLARE s1, s2 STATEMENT;\r\n"
         u"DECLARE c CURSOR FOR s1;\r\n"
         u"DECLARE d INSENSITIVE CURSOR WITH RETURN FOR s2;\r\n"
         u"IF a[1] > 0 THEN SET a[1] = 1; ELSEIF a[1] < 0 THEN SET a[1] = 2; ELSE ABORT; END IF;\r\n"
         u"CASE a[1] WHEN 1 THEN ABORT; WHEN 2 THEN ABORT; END CASE;\r\n"
         u"outer: LOOP LEAVE outer; END LOOP outer;\r\n"
         u"REPEAT ITERATE; UNTIL TRUE END REPEAT;\r\n"
         u"WHILE FALSE DO ABORT; END WHILE;\r\n"
         u"FETCH FROM c INTO x, y;\r\n"
         u"FETCH ABSOLUTE 3 FROM c (k) INTO x, y;\r\n"
         u"INSERT INTO c (k, l) VALUES (1, 2);\r\n"
         u"UPDATE c SET k = 5;\r\n"
         u"DELETE FROM c;\r\n"
         u"EXECUTE IMMEDIATE 'DELETE FROM t WHERE a = ?' USING 1, 2;\r\n"
         u"PREPARE s1 FROM 'SELECT 1';\r\n"
         u"OPEN c USING 1;\r\n"
         u"START TRANSACTION ON TABLES 't1', 't2' TIMEOUT 5;\r\n"
         u"COMMIT WORK NO FLUSH;\r\n"
         u"ROLLBACK;\r\n"
         u"CALL q(1, 2);\r\n"
         u"SET LOG MESSAGE TO 'x';\r\n"
         u"RAISE ERROR CODE 10000 MESSAGE 'x';");
  ASSERT_TRUE(B.Parsed().Ok()) << B.Parsed().Utf8Message();
  const TVODExprToken* Vars = B.Declaration(0);
  EXPECT_EQ(Vars->TokenOperator, toDECLARE);
  // ARRAY comes after the type, yet it has to change the type of every name before it, so the
  // second name is the one to check.
  EXPECT_EQ(Vars->Argument(0)->Argument(1)->TokenType, ttARRAY);
  EXPECT_EQ(Vars->Argument(2)->TokenConstant, u"10");
  EXPECT_EQ(B.Declaration(1)->Argument(0)->Argument(1)->TokenType, ttSTATEMENT);
  const TVODExprToken* Cursor = B.Declaration(2)->Argument(0)->Argument(0);
  EXPECT_EQ(Cursor->TokenType, ttCURSOR);
  // A cursor declared with no sensitivity word gets 1, the same code as SENSITIVE.
  EXPECT_EQ(Cursor->TokenID, 1);
  // Null here means that there is no WITH RETURN; the slot is still present, so the statement name
  // stays at index 1.
  EXPECT_EQ(Cursor->Argument(0), nullptr);
  EXPECT_EQ(Cursor->Argument(1)->Name, u"s1");
  const TVODExprToken* Result = B.Declaration(3)->Argument(0)->Argument(0);
  // INSENSITIVE is stored as 2, and WITH RETURN fills argument 0 with a ttSTATEMENT node.
  EXPECT_EQ(Result->TokenID, 2);
  EXPECT_EQ(Result->Argument(0)->TokenType, ttSTATEMENT);

  const TVODExprToken* If = B.Step(0);
  // IF, ELSEIF and ELSE make three entries, the last one a null condition.
  ASSERT_EQ(If->Argument(0)->NumArguments(), 3);
  EXPECT_EQ(If->Argument(0)->Argument(2), nullptr);
  EXPECT_EQ(If->Argument(1)->NumArguments(), 3);
  const TVODExprToken* Case = B.Step(1);
  ASSERT_EQ(Case->Argument(0)->NumArguments(), 2);
  const TVODExprToken* When = Case->Argument(0)->Argument(1);
  EXPECT_EQ(When->TokenOperator, toEQ);
  // The two WHEN comparisons must not share the operand a[1], because each tree node has a single
  // owner.
  EXPECT_NE(When->LeftToken(), Case->Argument(0)->Argument(0)->LeftToken());
  EXPECT_EQ(B.Step(2)->Name, u"outer");
  // Goes from the loop to its body block, on to the statement list of that block, and takes the
  // LEAVE inside.
  EXPECT_EQ(B.Step(2)->Argument(0)->Argument(1)->Argument(0)->Name, u"outer");
  EXPECT_EQ(B.Step(4)->TokenOperator, toWHILE);
  const TVODExprToken* Fetch = B.Step(5);
  // Zero stands for a FETCH with no orientation word, and the null left side below for one with no
  // column list.
  EXPECT_EQ(Fetch->Argument(0)->TokenID, 0);
  ASSERT_EQ(Fetch->Argument(2)->NumArguments(), 2);
  EXPECT_EQ(Fetch->Argument(2)->Argument(0)->LeftToken(), nullptr);
  const TVODExprToken* Absolute = B.Step(6);
  // ABSOLUTE is the fifth word of the orientation table. One column with two targets then leaves
  // the second pair without a column.
  EXPECT_EQ(Absolute->Argument(0)->TokenID, 5);
  EXPECT_EQ(Absolute->Argument(0)->Argument(0)->TokenConstant, u"3");
  EXPECT_NE(Absolute->Argument(2)->Argument(0)->LeftToken(), nullptr);
  EXPECT_EQ(Absolute->Argument(2)->Argument(1)->LeftToken(), nullptr);
  EXPECT_EQ(B.Step(7)->Argument(1)->NumArguments(), 2);
  EXPECT_EQ(B.Step(10)->TokenOperator, toEXECUTEIMMEDIATE);
  EXPECT_EQ(B.Step(10)->Argument(1)->NumArguments(), 2);
  EXPECT_EQ(B.Step(13)->Argument(0)->NumArguments(), 2);
  // A non-null argument records NO FLUSH.
  EXPECT_NE(B.Step(14)->Argument(0), nullptr);
  EXPECT_EQ(B.Step(16)->Argument(0)->TokenType, ttPROCREF);
  EXPECT_EQ(B.Step(17)->TokenOperator, toSETLOGMSG);
}

TEST(ProcParser, OptionsAndRefusals) {
  // The same text is parsed with and without poConvertDynamic: bare table names become character
  // constants in the first tree and stay column references in the second.
  Body Dynamic(u"START TRANSACTION ON TABLES a, b;", {poConvertDynamic});
  ASSERT_TRUE(Dynamic.Parsed().Ok()) << Dynamic.Parsed().Utf8Message();
  const TVODExprToken* Tables = Dynamic.Step(0)->Argument(0);
  EXPECT_EQ(Tables->Argument(0)->TokenType, ttCONST);
  EXPECT_EQ(Tables->Argument(1)->TokenConstant, u"b");
  Body Plain(u"START TRANSACTION ON TABLES a, b;");
  ASSERT_TRUE(Plain.Parsed().Ok());
  EXPECT_EQ(Plain.Step(0)->Argument(0)->Argument(0)->TokenType, ttCOLUMNREF);

  Body Use(u"USE;", {poAllowDatabaseUse});
  ASSERT_TRUE(Use.Parsed().Ok()) << Use.Parsed().Utf8Message();
  EXPECT_EQ(Use.Step(0)->Argument(0), nullptr);

  // Each case breaks one rule, and the whole reason is compared, including the word at which
  // parsing stopped. LOOP without a label expects an empty name, hence the two spaces in its
  // message. DECLARE is refused once a statement has come before it.
  struct Case {
    std::u16string Statements;
    std::u16string Reason;
  } Cases[] = {
      {u"USE db;", u"Invalid expression USE found, database operations not allowed"},
      {u"RAISE;", u"Invalid expression RAISE found, exception handling statements and functions not allowed"},
      {u"l: LOOP ABORT; END LOOP other;", u"Expected l but instead found other"},
      {u"LOOP ABORT; END LOOP other;", u"Expected  but instead found other"},
      {u"SET a = 1; DECLARE b INTEGER;", u"Invalid expression DECLARE found, declarations not allowed"},
      {u"IF TRUE THEN ABORT; END;", u"Expected IF but instead found ;"},
      {u"x = 1;", u"Expected : but instead found ="},
      {u"l: ABORT;", u"Expected BEGIN, LOOP, REPEAT, WHILE, FOR but instead found ABORT"},
  };
  for (const Case& C : Cases) {
    Body B(C.Statements);
    ASSERT_FALSE(B.Parsed().Ok()) << Utf8(C.Statements);
    EXPECT_EQ(ParseReason(B.Parsed().Message()), C.Reason) << Utf8(C.Statements);
  }
  // Body always adds poAllowCursorReturn, so this refusal needs a statement parsed directly with
  // no options.
  TParsedStatement NoReturn(u"SCRIPT BEGIN DECLARE c CURSOR WITH RETURN FOR s; END", {}, StatementEntry::Script);
  EXPECT_EQ(ParseReason(NoReturn.Message()), u"Invalid expression WITH found, result cursor declarations not allowed");
}
