/*
 * Compiles small scripts and functions and checks how blocks, loops, handlers and procedural
 * statements behave when run. Most tests build a Runner, compile a routine and run it, then read
 * the outcome from its first parameter, its result or the exception it threw. Host callbacks on
 * the Runner's base record notifications, messages and progress, and in two tests steer the run.
 * Several tests also check that the value stack is empty afterwards, which holds only when every
 * declaration was taken back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/execution/execution_test_support.h"

using namespace exec_test;

namespace {

struct ScriptCase {
  const char* What;
  std::u16string Body;
  std::u16string Outcome;
};

// Each script gets a Runner of its own, so no value or flag carries over between cases. An engine
// error is not caught here but reaches the caller.
std::u16string RunForOutcome(const std::u16string& Body) {
  Runner R;
  TVODExprToken* Routine = R.Compile(Script(Body));
  R.Run(Routine);
  // Declared values must be gone even though blocks were left by jumps or handled errors.
  EXPECT_EQ(0, R.Evaluator.ValueStackCount());
  return R.Param(0)->AsString();
}

// The scripts collect their outcome in a string, so numbers are cast before they are joined with
// +.
std::u16string Text(const std::u16string& Expr) { return u"CAST(" + Expr + u" AS VARCHAR(40))"; }

}  // namespace

// The outcome string shows the path taken as well as the value: "afe" means the body, then
// FINALLY, then the outer handler, and the word "lost" would show that a skipped statement ran.
TEST(Procedural, ScriptsAndTheirOutcomes) {
  // WHILE adds 1 to 5 and gives 15; leaving out the 2 by ITERATE gives 13. In the nested loops j
  // climbs to 3 by ITERATE inner, so n is 3 when i is 1. Then j goes back to 0 and ITERATE o
  // starts the second round, where j reaches 3 again, n becomes 6 and LEAVE o ends both loops:
  // 2,3,6.
  const std::vector<ScriptCase> Cases = {
      {"declarations with defaults",
       u"DECLARE a INTEGER DEFAULT 5; DECLARE b, c VARCHAR(10) DEFAULT 'x'; DECLARE n INTEGER; "
       u"SET r = " + Text(u"a") + u" + b + c + COALESCE(" + Text(u"n") + u", '-');",
       u"5xx-"},
      {"IF takes the first true branch",
       u"DECLARE i INTEGER DEFAULT 2; IF i = 1 THEN SET r = 'one'; ELSEIF i = 2 THEN SET r = 'two'; "
       u"ELSEIF i > 1 THEN SET r = 'late'; ELSE SET r = 'other'; END IF;",
       u"two"},
      {"IF falls to ELSE",
       u"DECLARE i INTEGER DEFAULT 9; IF i = 1 THEN SET r = 'one'; ELSE SET r = 'other'; END IF;", u"other"},
      {"CASE on a value",
       u"DECLARE i INTEGER DEFAULT 3; CASE i WHEN 1 THEN SET r = 'a'; WHEN 3 THEN SET r = 'c'; ELSE SET r = 'z'; "
       u"END CASE;",
       u"c"},
      {"WHILE",
       u"DECLARE i INTEGER DEFAULT 0; DECLARE t INTEGER DEFAULT 0; WHILE i < 5 DO SET i = i + 1; SET t = t + i; "
       u"END WHILE; SET r = " + Text(u"t") + u";",
       u"15"},
      {"REPEAT runs once before its test",
       u"DECLARE i INTEGER DEFAULT 10; REPEAT SET i = i + 1; UNTIL i > 3 END REPEAT; SET r = " + Text(u"i") + u";",
       u"11"},
      {"LOOP ends by LEAVE of its label",
       u"DECLARE i INTEGER DEFAULT 0; l: LOOP SET i = i + 1; IF i = 4 THEN LEAVE l; END IF; END LOOP; "
       u"SET r = " + Text(u"i") + u";",
       u"4"},
      {"ITERATE in WHILE asks the condition again",
       u"DECLARE i INTEGER DEFAULT 0; DECLARE t INTEGER DEFAULT 0; w: WHILE i < 5 DO SET i = i + 1; "
       u"IF i = 2 THEN ITERATE w; END IF; SET t = t + i; END WHILE; SET r = " + Text(u"t") + u";",
       u"13"},
      {"a WHILE that always iterates still ends",
       u"DECLARE i INTEGER DEFAULT 0; WHILE i < 3 DO SET i = i + 1; ITERATE; END WHILE; SET r = " + Text(u"i") +
           u";",
       u"3"},
      {"a REPEAT that always iterates still ends",
       u"DECLARE i INTEGER DEFAULT 0; REPEAT SET i = i + 1; ITERATE; UNTIL i >= 3 END REPEAT; SET r = " +
           Text(u"i") + u";",
       u"3"},
      {"ITERATE and LEAVE of an outer loop",
       u"DECLARE i INTEGER DEFAULT 0; DECLARE j INTEGER DEFAULT 0; DECLARE n INTEGER DEFAULT 0; "
       u"o: LOOP SET i = i + 1; inner: LOOP SET j = j + 1; SET n = n + 1; IF j < 3 THEN ITERATE inner; END IF; "
       u"IF i = 2 THEN LEAVE o; END IF; SET j = 0; ITERATE o; END LOOP; END LOOP; "
       u"SET r = " + Text(u"i") + u" + ',' + " + Text(u"j") + u" + ',' + " + Text(u"n") + u";",
       u"2,3,6"},
      {"LEAVE of the block's own label",
       u"b: BEGIN SET r = 'in'; LEAVE b; SET r = 'after'; END; SET r = r + '+';", u"in+"},
      {"FINALLY after a normal end",
       u"BEGIN SET r = 'a'; FINALLY SET r = r + 'f'; END;", u"af"},
      {"FINALLY before an exception",
       u"BEGIN BEGIN SET r = 'a'; RAISE ERROR CODE 10000 MESSAGE 'x'; SET r = 'lost'; FINALLY SET r = r + 'f'; "
       u"END; EXCEPTION SET r = r + 'e'; END;",
       u"afe"},
      {"FINALLY keeps a LEAVE of an outer label",
       u"o: BEGIN BEGIN SET r = 'a'; LEAVE o; FINALLY SET r = r + 'f'; END; SET r = 'lost'; END;", u"af"},
      {"ERRORCODE and ERRORMSG in the handler",
       u"BEGIN RAISE ERROR CODE 10001 MESSAGE 'boom'; EXCEPTION SET r = " + Text(u"ERRORCODE()") +
           u" + ':' + ERRORMSG(); END;",
       u"10001:boom"},
      {"an engine error is handled with its code",
       u"DECLARE a INTEGER ARRAY[2]; BEGIN SET a[3] = 1; EXCEPTION SET r = " + Text(u"ERRORCODE()") + u"; END;",
       u"1011"},
      {"a bare RAISE passes the handled error on",
       u"BEGIN BEGIN RAISE ERROR CODE 10002 MESSAGE 'm'; EXCEPTION SET r = 'inner'; RAISE; END; "
       u"EXCEPTION SET r = r + " + Text(u"ERRORCODE()") + u" + ERRORMSG(); END;",
       u"inner10002m"},
      {"an inner handler gives the outer error back",
       u"BEGIN RAISE ERROR CODE 10004 MESSAGE 'o'; EXCEPTION BEGIN RAISE ERROR CODE 10005 MESSAGE 'i'; "
       u"EXCEPTION SET r = " + Text(u"ERRORCODE()") + u"; END; SET r = r + ',' + " + Text(u"ERRORCODE()") +
           u"; END;",
       u"10005,10004"},
      {"ABORT and ABORTED()",
       u"IF ABORTED() THEN SET r = 'early'; END IF; ABORT; IF ABORTED() THEN SET r = 'yes'; END IF;", u"yes"},
      {"CARDINALITY grows with the highest element used",
       u"DECLARE a INTEGER ARRAY[10]; SET r = " + Text(u"CARDINALITY(a)") + u"; SET a[7] = 1; SET r = r + ',' + " +
           Text(u"CARDINALITY(a)") + u";",
       u"0,7"},
      {"a scalar default fills the whole array",
       u"DECLARE a INTEGER ARRAY[3] DEFAULT 4; SET r = " + Text(u"a[1] + a[2] + a[3]") + u" + ',' + " +
           Text(u"CARDINALITY(a)") + u";",
       u"12,3"},
      {"an array copies another array",
       u"DECLARE a INTEGER ARRAY[3]; DECLARE b INTEGER ARRAY[5]; SET a[2] = 8; SET b[5] = 1; SET b = a; "
       u"SET r = " + Text(u"CARDINALITY(b)") + u" + ',' + " + Text(u"b[2]") + u";",
       u"2,8"},
      {"a huge declared size costs nothing until used",
       u"DECLARE a INTEGER ARRAY[2000000000]; SET a[5] = 3; SET r = " + Text(u"CARDINALITY(a)") + u";", u"5"},
  };
  for (const ScriptCase& C : Cases) {
    // Names the case in the failure output, since all cases share one assertion.
    SCOPED_TRACE(C.What);
    try {
      EXPECT_EQ(Utf8Text(C.Outcome), Utf8Text(RunForOutcome(C.Body)));
    } catch (const EVODException& E) {
      // An unexpected error is recorded as a failure of its case, and the loop goes on with the
      // remaining ones.
      ADD_FAILURE() << Utf8Text(E.ErrorMsg());
    }
  }
}

// Checks the full message, so the name of the variable or array and the offending value must both
// appear in it.
TEST(Procedural, ValueErrorsUseTheirTexts) {
  struct ErrorCase {
    std::u16string Body;
    std::u16string Message;
  };
  // An array of 10 takes the indexes 1 to 10, so 0 and 11 lie just outside, one tried by writing
  // and the other by reading. 70000 fits an INTEGER but is above the SMALLINT limit of 32767.
  const std::vector<ErrorCase> Cases = {
      {u"DECLARE a INTEGER ARRAY[10]; SET a[0] = 1;",
       u"An error occurred with the array a (The value 0 is out of the range of permissible index values)"},
      {u"DECLARE a INTEGER ARRAY[10]; SET r = " + Text(u"a[11]") + u";",
       u"An error occurred with the array a (The value 11 is out of the range of permissible index values)"},
      {u"DECLARE v VARCHAR(3); SET v = 'abcdef';",
       u"An error occurred with the variable v (The value abcdef would result in truncation)"},
      {u"DECLARE s SMALLINT; DECLARE i INTEGER DEFAULT 70000; SET s = i;",
       u"An error occurred with the variable s (The value 70000 is out of the range of permissible values for "
       u"the SmallInt type)"},
  };
  for (const ErrorCase& C : Cases) {
    Runner R;
    TVODExprToken* Routine = R.Compile(Script(C.Body));
    try {
      R.Run(Routine);
      // Reached only when the run did not throw, which would otherwise pass unnoticed.
      ADD_FAILURE() << "no error: " << Utf8Text(C.Body);
    } catch (const EVODException& E) {
      EXPECT_EQ(1011, E.ErrorCode());
      EXPECT_EQ(Utf8Text(C.Message), Utf8Text(E.ErrorMsg()));
    }
    // The failing routines had already declared their variables; the unwinding must have popped
    // them.
    EXPECT_EQ(0, R.Evaluator.ValueStackCount());
  }
}

// The message is an expression evaluated when the RAISE takes effect. No clause handles the error,
// so it reaches the host with its own code.
TEST(Procedural, RaiseWithCodeAndMessageLeavesTheRoutine) {
  Runner R;
  TVODExprToken* Routine =
      R.Compile(Script(u"SET r = 'a'; RAISE ERROR CODE 10000 MESSAGE 'Stock is ' + 'short'; SET r = 'b';"));
  try {
    R.Run(Routine);
    ADD_FAILURE() << "no error";
  } catch (const EVODException& E) {
    EXPECT_EQ(10000, E.ErrorCode());
    EXPECT_EQ("Stock is short", Utf8Text(E.ErrorMsg()));
    EXPECT_EQ("Stock is short", std::string(E.what()));
  }
  // The assignment before the RAISE stays visible after the failure, and the one after it never
  // ran.
  EXPECT_EQ("a", Utf8Text(R.Param(0)->AsString()));
}

// One script drives the three host callbacks and ends in RETRY, so the order of the recorded
// entries is the order of the statements.
TEST(Procedural, RetryAbortAndHostCallbacks) {
  Runner R;
  std::vector<std::u16string> Seen;
  R.Base.OnStatusMessage = [&](const std::u16string& M, bool User) {
    Seen.push_back(u"status:" + M + (User ? u"!" : u""));
  };
  R.Base.OnLogMessage = [&](const std::u16string& M) { Seen.push_back(u"log:" + M); };
  // Asks to go on below 50 percent: the call with 10 leaves ABORTED() false and the call with 50
  // makes it true.
  R.Base.OnProgress = [&](int32_t Percent, bool& Continue) {
    Seen.push_back(u"progress:" + IntToText(Percent));
    Continue = Percent < 50;
  };
  TVODExprToken* Routine = R.Compile(Script(
      u"SET STATUS MESSAGE TO 'working'; SET LOG MESSAGE TO 'note'; SET PROGRESS TO 10; "
      u"IF ABORTED() THEN SET r = 'early'; END IF; SET PROGRESS TO 50; IF ABORTED() THEN SET r = 'stopped'; END IF; "
      u"RAISE ERROR CODE 10007 MESSAGE 'again'; EXCEPTION RETRY;"));
  bool Retry = false;
  bool Aborted = false;
  // The callback receives the evaluator context of the run, from which the two flags are copied
  // for the checks below.
  R.Run(Routine, [&](TVODEvaluatorContext& C) {
    Retry = C.RetryAfterException;
    Aborted = C.Aborted;
  });
  // The EXCEPTION clause handled error 10007, so Run returns normally and the wish to retry is
  // seen only in the flag.
  EXPECT_TRUE(Retry);
  EXPECT_TRUE(Aborted);
  EXPECT_EQ("stopped", Utf8Text(R.Param(0)->AsString()));
  std::u16string All;
  for (const std::u16string& S : Seen) All += S + u";";
  // Each entry appears once: RETRY did not run the body a second time. The exclamation mark shows
  // that the status message came with its flag set.
  EXPECT_EQ("status:working!;log:note;progress:10;progress:50;", Utf8Text(All));
}

TEST(Procedural, FunctionResultAndReturnClauses) {
  {
    Runner R;
    // The RETURN expression reads the local x, so it has to be evaluated before the block's
    // variables are taken back.
    TVODExprToken* F = R.Compile(u"FUNCTION f () RETURNS INTEGER BEGIN DECLARE x INTEGER; SET x = 1; RETURN x + 1; END");
    R.Run(F);
    EXPECT_EQ(2, R.Result()->AsInteger());
  }
  {
    // LEAVE of an outer label skips the inner block's RETURN clause.
    Runner R;
    // LEAVE o travels out of block i and ends at block o. The function body then goes on to its
    // own RETURN, which gives 1 + 10 = 11.
    TVODExprToken* F = R.Compile(
        u"FUNCTION f () RETURNS INTEGER BEGIN DECLARE x INTEGER DEFAULT 0; o: BEGIN SET x = 1; "
        u"i: BEGIN LEAVE o; RETURN 7; END; END; RETURN x + 10; END");
    R.Run(F);
    EXPECT_EQ(11, R.Result()->AsInteger());
  }
}

// A stop must end the endless WHILE, and no later statement may take effect.
TEST(Procedural, DebuggerStopEndsEveryEnclosingStatement) {
  Runner R;
  int Steps = 0;
  R.Base.OnNotification = [&](TVODExprToken*, const std::exception* E) {
    // Only announcements are counted, not failure reports. The state is set during the sixth
    // announcement, before that statement runs.
    if (E == nullptr && ++Steps == 6) R.Evaluator.Context()->EvaluationState = esStop;
  };
  // DECLARE and the WHILE itself are not announced, only its condition. The FINALLY clause is
  // still entered after the stop, but its SET is announced and not run, so no 'f' is added.
  TVODExprToken* Routine = R.Compile(Script(
      u"DECLARE i INTEGER DEFAULT 0; SET r = ''; WHILE TRUE DO SET i = i + 1; SET r = r + 'x'; END WHILE; "
      u"FINALLY SET r = r + 'f';"));
  R.Run(Routine);
  // Steps: SET r, condition, SET i, SET r, condition, SET i (stopped).
  EXPECT_EQ("x", Utf8Text(R.Param(0)->AsString()));
}

TEST(Procedural, AFailingStepIsReportedBeforeItPropagates) {
  Runner R;
  std::vector<std::string> Seen;
  R.Base.OnNotification = [&](TVODExprToken* Token, const std::exception* E) {
    // Records only the calls that carry an error, as line and operator of the token.
    if (E != nullptr) Seen.push_back(std::to_string(Token->Line) + ":" + std::to_string(Token->TokenOperator));
  };
  TVODExprToken* Routine = R.Compile(Script(u"DECLARE a INTEGER ARRAY[2];\nSET a[1] = 1;\nSET a[5] = 2;"));
  EXPECT_THROW(R.Run(Routine), EVODException);
  // One entry is enough here because the statement stands directly in the routine's block, and
  // blocks send no notices of their own.
  ASSERT_EQ(1u, Seen.size());
  EXPECT_EQ("3:" + std::to_string(toSET), Seen[0]);
}

// Covers the input values, the values copied back, the freeing of the statement and the wrapping
// of errors.
TEST(Procedural, ExecuteImmediateRunsTextWithItsParameters) {
  // The text is a joined expression on purpose, so its place has to be found at the first operand.
  // n goes in as a parameter, and m shows what comes back.
  const std::u16string Body =
      u"DECLARE n INTEGER DEFAULT 3; DECLARE m VARCHAR(10); "
      u"EXECUTE IMMEDIATE 'UPDATE Stock SET Qty = ' + '?' USING n, m; SET r = m;";
  {
    Runner R;
    R.Run(R.Compile(Script(Body)));
    // The store logs the text as prepared, with the question mark still in it, and the value 3
    // beside it.
    EXPECT_EQ("UPDATE Stock SET Qty = ? with 3;", Utf8Text(R.Store.Log));
    // m was declared without a value, so "done" can only have come from copying the parameters out
    // after the run.
    EXPECT_EQ("done", Utf8Text(R.Param(0)->AsString()));
    EXPECT_EQ(0, R.Store.LiveStatements);
  }
  // A failure is placed at the text and keeps an engine error's number;
  // any other failure becomes a statement error; the statement is freed.
  const std::pair<int32_t, int32_t> Failures[] = {{1004, 1004}, {-1, 900}};
  // The inner text is kept in parentheses behind the place of the statement, for both kinds of
  // failure.
  const char* Inner[] = {"(Constraint failed)", "(disk gone)"};
  for (int I = 0; I < 2; ++I) {
    Runner R;
    // 1004 makes the store fail with an engine error of that number; -1 stands for a failure
    // without one and comes out as 900.
    R.Store.FailWith = Failures[I].first;
    TVODExprToken* Routine = R.Compile(Script(Body));
    try {
      R.Run(Routine);
      ADD_FAILURE() << "no error";
    } catch (const EVODException& E) {
      EXPECT_EQ(Failures[I].second, E.ErrorCode());
      EXPECT_EQ("An error occurred with the statement at line 1 and column 105 " + std::string(Inner[I]),
                Utf8Text(E.ErrorMsg()));
    }
    // The failure happens after the statement was made, so the count falls to 0 only if unwinding
    // freed it.
    EXPECT_EQ(0, R.Store.LiveStatements);
  }
}

TEST(Procedural, RoutineRunsNestToABoundedDepth) {
  Runner R;
  // A small limit keeps the test short and makes the number in the message predictable.
  R.Evaluator.MaxRoutineDepth = 8;
  TVODExprToken* Routine = R.Compile(Script(u"DECLARE d INTEGER DEFAULT 1; SET PROGRESS TO 1;"));
  int Runs = 0;
  // Every SET PROGRESS runs the same routine again, like a trigger that
  // fires itself: without a bound this never ends.
  R.Base.OnProgress = [&](int32_t, bool&) {
    // Counted before the nested call: the eighth run still reaches this line, and its attempt to
    // start a ninth is refused. That is why Runs ends at 8.
    ++Runs;
    R.Evaluator.ExecuteRoutine(Routine);
  };
  try {
    R.Run(Routine);
    ADD_FAILURE() << "no error";
  } catch (const EVODException& E) {
    EXPECT_EQ(901, E.ErrorCode());
    EXPECT_NE(std::u16string::npos, E.ErrorMsg().find(u"nested more than 8 levels deep")) << Utf8Text(E.ErrorMsg());
  }
  EXPECT_EQ(8, Runs);
  // Each of the eight runs had pushed its own d, and the error passing through them has to pop all
  // of them.
  EXPECT_EQ(0, R.Evaluator.ValueStackCount());
}

// Checks both ends of a handler's life: the outer error comes back after an inner handler, and
// nothing is left once the last one is done.
TEST(Procedural, TheHandledErrorLivesAsLongAsItsHandler) {
  {
    // After the inner handler, a bare RAISE passes on the outer error.
    Runner R;
    // Error 10005 is handled inside the handler for 10004. The RAISE after the inner block must
    // throw 10004 again, with its own message.
    TVODExprToken* Routine = R.Compile(Script(
        u"BEGIN RAISE ERROR CODE 10004 MESSAGE 'outer'; EXCEPTION BEGIN RAISE ERROR CODE 10005 MESSAGE 'inner'; "
        u"EXCEPTION SET r = 'i'; END; RAISE; END;"));
    try {
      R.Run(Routine);
      ADD_FAILURE() << "no error";
    } catch (const EVODException& E) {
      EXPECT_EQ(10004, E.ErrorCode());
      EXPECT_EQ("outer", Utf8Text(E.ErrorMsg()));
    }
  }
  {
    Runner R;
    TVODExprToken* Routine =
        R.Compile(Script(u"BEGIN RAISE ERROR CODE 10003 MESSAGE 'm'; EXCEPTION SET r = 'h'; END; SET r = r + '.';"));
    bool Cleared = false;
    // Looks at the context after the run: a handled error left behind would give a later bare
    // RAISE something to throw.
    R.Run(Routine, [&](TVODEvaluatorContext& C) { Cleared = C.CurException == nullptr; });
    EXPECT_TRUE(Cleared);
    EXPECT_EQ("h.", Utf8Text(R.Param(0)->AsString()));
  }
}

TEST(Procedural, StatementsWithoutAnExecutorRaiseNamingThem) {
  // The action has to throw error 900 and name the statement; returning normally counts as a
  // failure.
  auto Expect = [](auto&& Action, const std::u16string& Named) {
    try {
      Action();
      ADD_FAILURE() << "no error";
    } catch (const EVODException& E) {
      EXPECT_EQ(900, E.ErrorCode());
      EXPECT_NE(std::u16string::npos, E.ErrorMsg().find(Named)) << Utf8Text(E.ErrorMsg());
    }
  };
  {
    Runner R;
    // The cursor is declared for the name s, which is never prepared, so OPEN has no statement to
    // run and the error names s.
    TVODExprToken* Routine = R.Compile(Script(u"DECLARE x INTEGER; DECLARE c CURSOR FOR s; OPEN c;"));
    Expect([&] { R.Run(Routine); }, u"statement s");
    EXPECT_EQ(0, R.Evaluator.ValueStackCount());
  }
  // The tokens below are built by hand and passed straight to ExecuteControl, without compiling a
  // script around them.
  TVODLocalExprEvaluator Evaluator(1, true);
  TVODExprToken Create(ttDYNSTATEMENT, toCREATE);
  // Object kinds count from 1, so this selects the first kind, which the message names as
  // DATABASE.
  Create.TokenID = 1;
  Expect([&] { Evaluator.ExecuteControl(&Create); }, u"CREATE DATABASE statement");
  TVODExprToken Grant(ttDYNSTATEMENT, toGRANT);
  Expect([&] { Evaluator.ExecuteControl(&Grant); }, u"GRANT statement");
  // DECLARE belongs to a block and has no handler in the control table. Dispatching it must raise,
  // not call through a null pointer.
  TVODExprToken Declare(ttCONTROL, toDECLARE);
  Expect([&] { Evaluator.ExecuteControl(&Declare); }, u"DECLARE statement");
}
