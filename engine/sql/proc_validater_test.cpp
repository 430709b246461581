#include <gtest/gtest.h>

#include <string>

#include "engine/sql/validater_test_support.h"

namespace {

struct Case {
  std::u16string Text;
  std::u16string Reason;  // empty: passes; else the whole reason
};

void ExpectRoutines(std::initializer_list<Case> Cases) {
  for (bool StandardNulls : {true, false}) {
    for (const Case& C : Cases) {
      Compiled R = Compile(C.Text, StandardNulls, false);
      EXPECT_EQ(Utf8(C.Reason), Utf8(R.Error)) << Utf8(C.Text) << (StandardNulls ? "" : " (non-standard NULLs)");
    }
  }
}

std::u16string Invalid(const std::u16string& What, const std::u16string& Reason) {
  return u"Invalid expression " + What + u" found, " + Reason;
}

}  // namespace

TEST(ValidateProc, LabelsFindTheirLoopOrBlock) {
  ExpectRoutines({
      {u"CREATE PROCEDURE p () BEGIN LEAVE; END", u""},
      {u"CREATE PROCEDURE p () BEGIN ITERATE; END",
       Invalid(u"\"\"", u"ITERATE not allowed in non-looping statement block")},
      {u"CREATE PROCEDURE p () BEGIN DECLARE i INTEGER; WHILE i < 3 DO SET i = i + 1; ITERATE; END WHILE; END", u""},
      {u"CREATE PROCEDURE p () BEGIN outer: WHILE TRUE DO LEAVE outer; END WHILE; END", u""},
      {u"CREATE PROCEDURE p () BEGIN WHILE TRUE DO LEAVE nowhere; END WHILE; END",
       Invalid(u"\"nowhere\"", u"the referenced label does not exist")},
  });
}

TEST(ValidateProc, CursorsStatementsAndFetch) {
  const std::u16string Head =
      u"CREATE PROCEDURE p () BEGIN DECLARE x INTEGER; DECLARE y VARCHAR(10); DECLARE c CURSOR FOR s; "
      u"DECLARE s2 STATEMENT; ";
  ExpectRoutines({
      {Head + u"PREPARE s FROM 'SELECT a FROM t'; OPEN c; FETCH FIRST FROM c ('a', 'b') INTO x, y; "
              u"FETCH ABSOLUTE 2 FROM c INTO x; INSERT INTO c ('a') VALUES (1); UPDATE c SET 'a' = 2; "
              u"EXECUTE IMMEDIATE 'DELETE FROM t'; CLOSE c; END",
       u""},
      {Head + u"FETCH FROM c ('a', 'b') INTO x; END",
       Invalid(u"'b'", u"the number of FETCH target variables does not match the number of columns")},
      {Head + u"FETCH ABSOLUTE 'x' FROM c INTO x; END",
       u"Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
      {Head + u"FETCH FROM c (1) INTO x; END",
       u"Expected Char, GUID, VarChar, CLOB, or BLOB expression but instead found 1"},
      {Head + u"INSERT INTO c ('a', 'b') VALUES (1); END",
       Invalid(u"'b'", u"the number of INSERT values does not match the number of columns")},
      {Head + u"PREPARE s FROM 5; END", u"Expected Char, GUID, VarChar, CLOB, or BLOB expression but instead found 5"},
      {Head + u"PREPARE q FROM 'x'; END", Invalid(u"q", u"the referenced statement does not exist")},
      {Head + u"OPEN d; END", Invalid(u"d", u"the referenced cursor does not exist")},
      {Head + u"EXECUTE IMMEDIATE 1; END", u"Expected Char, GUID, VarChar, CLOB, or BLOB expression but instead found 1"},
      {Head + u"START TRANSACTION ON TABLES 't', 5; END",
       u"Expected Char, GUID, VarChar, CLOB, or BLOB expression but instead found 5"},
      {Head + u"DECLARE c CURSOR FOR s3; END", Invalid(u"c", u"duplicate cursor declaration c found")},
      {u"CREATE PROCEDURE p () BEGIN DECLARE c CURSOR FOR s; DECLARE s STATEMENT; END",
       Invalid(u"\"s\"", u"duplicate statement declaration s found")},
  });
}

TEST(ValidateProc, ResultCursorIsRecordedOnTheRoutine) {
  Compiled R = Compile(
      u"CREATE PROCEDURE p () BEGIN DECLARE c CURSOR WITH RETURN FOR s; PREPARE s FROM 'SELECT a FROM t'; "
      u"OPEN c; END",
      true, false);
  ASSERT_TRUE(R.Error.empty()) << Utf8(R.Error);
  TVODExprToken* Routine = R.Root()->Argument(0);
  ASSERT_NE(Routine->Argument(3), nullptr);
  EXPECT_EQ(ttSTATEMENTREF, Routine->Argument(3)->TokenType);
  EXPECT_EQ(u"s", Routine->Argument(3)->SourceToken->Name);

  ExpectRoutines({
      {u"CREATE PROCEDURE p () BEGIN DECLARE c CURSOR WITH RETURN FOR s; DECLARE d CURSOR WITH RETURN FOR s2; END",
       Invalid(u"d", u"duplicate result cursor declaration d found")},
      {u"CREATE PROCEDURE p () BEGIN DECLARE c CURSOR WITH RETURN FOR s; BEGIN DECLARE d CURSOR WITH RETURN FOR s2; "
       u"END; END",
       Invalid(u"d", u"duplicate result cursor declaration d found")},
  });
}

TEST(ValidateProc, ArraysAndCalls) {
  ExpectRoutines({
      {u"CREATE PROCEDURE p () BEGIN DECLARE a INTEGER ARRAY[10]; DECLARE b INTEGER ARRAY[5]; SET a = b; "
       u"SET a[1] = 3; END",
       u""},
      {u"CREATE PROCEDURE p () BEGIN DECLARE a INTEGER ARRAY[10]; DECLARE b INTEGER ARRAY[5]; SET b = a; END",
       Invalid(u"a", u"maximum array cardinality exceeded")},
      {u"CREATE PROCEDURE p () BEGIN DECLARE a INTEGER ARRAY[10]; DECLARE v INTEGER; SET a = v; END",
       Invalid(u"a", u"invalid array assignment")},
      {u"CREATE PROCEDURE p () BEGIN DECLARE v VARCHAR(10); CALL p2(1, v); END", u""},
      {u"CREATE PROCEDURE p () BEGIN CALL p2(1, 'x', 3); END", Invalid(u"3", u"invalid number of parameters specified")},
      {u"CREATE PROCEDURE p () BEGIN CALL p2('one', 'x'); END",
       u"Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Month, Interval Day, Interval "
       u"Hour, Interval Minute, Interval Second, or Interval MSecond expression but instead found 'one'"},
      // A recursive call checks against the routine's own parameters.
      {u"CREATE PROCEDURE p (IN n INTEGER) BEGIN CALL p(n - 1); END", u""},
      {u"CREATE PROCEDURE p (IN n INTEGER) BEGIN CALL p(n, n); END",
       Invalid(u"n", u"invalid number of parameters specified")},
      {u"CREATE FUNCTION f2 (IN n INTEGER) RETURNS INTEGER BEGIN RETURN 'x'; END",
       u"Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Month, Interval Day, Interval "
       u"Hour, Interval Minute, Interval Second, or Interval MSecond expression but instead found 'x'"},
  });
}

TEST(ValidateProc, TriggerRowColumnsByTriggerKind) {
  ExpectRoutines({
      {u"CREATE TRIGGER tr BEFORE UPDATE ON t BEGIN SET NewRow.a = 1; END", u""},
      {u"CREATE TRIGGER tr ERROR INSERT ON t BEGIN SET NewRow.a = 1; END", u""},
      {u"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SET NewRow.a = 1; END",
       Invalid(u"\"NewRow\".\"a\"", u"a value cannot be assigned to this column reference")},
      {u"CREATE TRIGGER tr BEFORE UPDATE ON t BEGIN SET OldRow.a = 1; END",
       Invalid(u"\"OldRow\".\"a\"", u"a value cannot be assigned to this column reference")},
      {u"CREATE TRIGGER tr BEFORE LOAD UPDATE ON t BEGIN SET OldRow.a = 1; END", u""},
      {u"CREATE TRIGGER tr BEFORE UPDATE ON t WHEN NewRow.a > 1 BEGIN END", u""},
      {u"CREATE TRIGGER tr BEFORE UPDATE ON t WHEN 'x' BEGIN END",
       u"Expected Boolean, SmallInt, Integer, or BigInt expression but instead found 'x'"},
  });
}

// Every qualified-database read begun while validating is ended by Unlock.
TEST(ValidateProc, UnlockEndsEveryRead) {
  for (const char16_t* Text :
       {u"SELECT a FROM t, (SELECT x FROM u) d WHERE a IN (SELECT x FROM u)", u"SELECT f(a) FROM t"}) {
    Compiled R = Compile(Text);
    ASSERT_TRUE(R.Error.empty()) << Utf8(R.Error);
    ASSERT_GT(R.Expr->Begun, 0);
    R.Validater->Initialize(R.Expr.get());
    R.Validater->Unlock();
    EXPECT_EQ(R.Expr->Begun, R.Expr->Unlocked) << Utf8(Text);
  }
  Compiled Call = Compile(u"CREATE PROCEDURE p () BEGIN CALL p2(1, 'x'); END", true, false);
  ASSERT_TRUE(Call.Error.empty()) << Utf8(Call.Error);
  Call.Validater->Initialize(Call.Expr.get());
  Call.Validater->Unlock();
  EXPECT_EQ(1, Call.Expr->Begun);
  EXPECT_EQ(1, Call.Expr->Unlocked);
}
