// Script handles: procedural SQL with data changes run on the caller's
// thread, and the debugger that runs a script on a thread of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/execution/engine_test_support.h"
#include "engine/execution/local_script_manager.h"

using namespace exec_test;

namespace {

class ScriptTest : public EngineTest {
 protected:
  std::unique_ptr<TVODLocalScriptManager> PrepareScript(const std::u16string& Text) {
    // The cast down is unchecked, so PrepareScript must hand out a TVODLocalScriptManager; the
    // unique_ptr frees it when the test's scope ends.
    return std::unique_ptr<TVODLocalScriptManager>(static_cast<TVODLocalScriptManager*>(Shop->PrepareScript(Text)));
  }
};

TEST_F(ScriptTest, AScriptRunsItsDataChangesWithItsParameters) {
  // With n = 3 the loop raises i before it inserts, so the rows are (1, 10), (2, 20) and (3, 30).
  // The UPDATE turns 20 into 21 and the DELETE takes row 1 away, which leaves codes 2 and 3 with
  // 21 and 30.
  auto Script = PrepareScript(
      u"SCRIPT (IN n INTEGER) BEGIN DECLARE i INTEGER DEFAULT 0; "
      u"WHILE i < n DO SET i = i + 1; "
      u"EXECUTE IMMEDIATE 'INSERT INTO Item (Code, Qty) VALUES (?, ?)' USING i, i * 10; END WHILE; "
      u"EXECUTE IMMEDIATE 'UPDATE Item SET Qty = Qty + 1 WHERE Code = 2'; "
      u"EXECUTE IMMEDIATE 'DELETE FROM Item WHERE Code = 1'; END");
  ASSERT_EQ(Script->ParamValues().Count(), 1);
  Script->ParamValues().Params(0)->SetAsInteger(3);
  // The script opens no cursor WITH RETURN, so there is no result to hand back.
  EXPECT_EQ(Script->Execute(), nullptr);
  EXPECT_EQ(Column(u"Code"), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Column(u"Qty"), (std::vector<int32_t>{21, 30}));
}

// A failing statement inside a script undoes only itself.
TEST_F(ScriptTest, AFailingStatementOfAScriptLeavesTheEarlierOnes) {
  auto Script = PrepareScript(
      u"SCRIPT BEGIN EXECUTE IMMEDIATE 'INSERT INTO Item (Code, Qty) VALUES (1, 1)'; "
      u"EXECUTE IMMEDIATE 'INSERT INTO Item (Code, Qty) VALUES (2, 2), (3, 3000000000)'; END");
  EXPECT_NE(ErrorOf([&] { Script->Execute(); }), "");
  // The row (2, 2) was acceptable, but it belongs to the same INSERT as the failing 3000000000, so
  // it goes too. Only the row of the first INSERT stays.
  EXPECT_EQ(Column(u"Code"), (std::vector<int32_t>{1}));
}

// The outcome of a script whose one OUT parameter r collects it.
std::u16string Outcome(TVODLocalScriptManager& Script) {
  Script.Execute();
  return Script.ParamValues().Params(0)->AsString();
}

TEST_F(ScriptTest, CursorsFetchMoveAndChangeTheirRows) {
  Fill(5);
  // The fetches land on code 1, then on 4, then two rows back on 2 with quantity 20. FETCH LAST
  // names only 'Qty' and so brings 50, and PRIOR steps from code 5 to 4. The relative offset comes
  // from a variable, which shows that it need not be a literal.
  auto Script = PrepareScript(
      u"SCRIPT (OUT r VARCHAR(200)) BEGIN DECLARE v, q INTEGER; DECLARE back INTEGER DEFAULT -2; "
      u"DECLARE c INSENSITIVE CURSOR FOR s; "
      u"PREPARE s FROM 'SELECT Code, Qty FROM Item ORDER BY Code'; OPEN c; "
      u"FETCH FROM c INTO v; SET r = CAST(v AS VARCHAR(5)); "
      u"FETCH ABSOLUTE 4 FROM c INTO v; SET r = r + ',' + CAST(v AS VARCHAR(5)); "
      u"FETCH RELATIVE back FROM c INTO v, q; SET r = r + ',' + CAST(v AS VARCHAR(5)) + '/' + CAST(q AS VARCHAR(5)); "
      u"FETCH LAST FROM c ('Qty') INTO q; SET r = r + ',' + CAST(q AS VARCHAR(5)); "
      u"FETCH PRIOR FROM c INTO v; SET r = r + ',' + CAST(v AS VARCHAR(5)); "
      u"CLOSE c; END");
  EXPECT_EQ(Outcome(*Script), u"1,4,2/20,50,4");

  // A sensitive cursor changes the table's rows.
  auto Change = PrepareScript(
      u"SCRIPT (OUT r VARCHAR(200)) BEGIN DECLARE c SENSITIVE CURSOR FOR s; "
      u"PREPARE s FROM 'SELECT * FROM Item WHERE Code <= ?'; OPEN c USING 3; "
      u"FETCH FIRST FROM c; UPDATE c SET 'Qty' = 0; FETCH NEXT FROM c; DELETE FROM c; "
      u"INSERT INTO c ('Code', 'Qty') VALUES (9, 90); CLOSE c; SET r = 'done'; END");
  EXPECT_EQ(Outcome(*Change), u"done");
  // The new row may take the deleted row's place.
  EXPECT_EQ(Column(u"Code"), (std::vector<int32_t>{1, 9, 3, 4, 5}));
  // The cursor's first row (code 1) got quantity 0, its second (code 2) was deleted, and 9/90 was
  // inserted although 9 lies outside the cursor's own condition Code <= 3.
  EXPECT_EQ(Column(u"Qty"), (std::vector<int32_t>{0, 90, 30, 40, 50}));
}

TEST_F(ScriptTest, AScriptReturnsItsResultCursor) {
  Fill(3);
  auto Script = PrepareScript(
      u"SCRIPT BEGIN DECLARE c CURSOR WITH RETURN FOR s; "
      u"PREPARE s FROM 'SELECT Code FROM Item WHERE Code > 1'; OPEN c; END");
  // The script leaves c open on purpose: a WITH RETURN cursor still open at the end is what
  // Execute returns. The test reads it while Script is alive and does not delete it.
  TVODCursor* Result = Script->Execute();
  ASSERT_NE(Result, nullptr);
  EXPECT_EQ(Rows(*Result), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Script->GetDebugCursor(), Result);
}

TEST_F(ScriptTest, StatementsArePreparedExecutedAndUnprepared) {
  auto Script = PrepareScript(
      u"SCRIPT (OUT r VARCHAR(200)) BEGIN DECLARE s STATEMENT; "
      u"PREPARE s FROM 'INSERT INTO Item (Code, Qty) VALUES (?, ?)'; "
      u"EXECUTE s USING 1, 10; EXECUTE s USING 2; UNPREPARE s; "
      u"BEGIN EXECUTE s USING 3, 30; EXCEPTION SET r = ERRORMSG(); END; END");
  // The whole script is one line, because its literals are joined without line breaks. 177
  // characters stand before the third EXECUTE, hence column 178; a change to the text before it
  // moves this number.
  EXPECT_EQ(Outcome(*Script),
            u"An error occurred with the statement at line 1 and column 178 (An attempt was made to execute the "
            u"unprepared statement s)");
  // The inner block's handler caught the error, so the script ended normally and both earlier
  // inserts remain.
  EXPECT_EQ(Column(u"Code"), (std::vector<int32_t>{1, 2}));
  // The parameter the second EXECUTE left out was NULL.
  EXPECT_EQ(Column(u"Qty"), (std::vector<int32_t>{10, 0}));

  // The statement is prepared but c is never opened, so the FETCH fails and the handler puts the
  // code and the message in r.
  auto Closed = PrepareScript(
      u"SCRIPT (OUT r VARCHAR(200)) BEGIN DECLARE v INTEGER; DECLARE c CURSOR FOR s; "
      u"PREPARE s FROM 'SELECT Code FROM Item'; "
      u"BEGIN FETCH FROM c INTO v; EXCEPTION SET r = CAST(ERRORCODE() AS VARCHAR(5)) + ' ' + ERRORMSG(); END; END");
  // The 44 characters compared end just after "at "; the position and the reason that follow are
  // left out.
  EXPECT_EQ(Outcome(*Closed).substr(0, 44), u"1000 An error occurred with the cursor c at ");
}

// What the client hears from a debugged script, and a way to wait for it.
class DebugLog {
 public:
  // Both callbacks hold this object's address and replace those of an earlier log on the same
  // session. A debugged run must therefore have completed before its log goes out of scope or
  // another log is made.
  explicit DebugLog(TVODLocalSessionManager& Session) {
    Session.OnDebugNotification = [this](int32_t Line, const Exception* Error, bool Pause) {
      std::lock_guard<std::mutex> Guard(FMutex);
      // The message is copied while the callback runs, so the log keeps no pointer to the
      // exception.
      Stops.push_back({Line, Error != nullptr, Pause, Error != nullptr ? Error->Message() : u""});
      FChanged.notify_all();
    };
    Session.OnDebugCompletion = [this](bool Stopped) {
      std::lock_guard<std::mutex> Guard(FMutex);
      Completed = true;
      CompletedStopped = Stopped;
      FChanged.notify_all();
    };
  }
  struct Stop {
    int32_t Line;
    bool WithError;
    bool Pause;
    std::u16string Message;
  };
  // True once Count stops (or the completion) have been heard.
  bool WaitForStops(size_t Count) {
    std::unique_lock<std::mutex> Lock(FMutex);
    // Only the number of stops satisfies this wait. A completion wakes it but leaves the condition
    // false, so a run that ends with too few stops gives false after 20 seconds. Notifications
    // with Pause false count as well.
    return FChanged.wait_for(Lock, std::chrono::seconds(20), [&] { return Stops.size() >= Count; });
  }
  bool WaitForCompletion() {
    std::unique_lock<std::mutex> Lock(FMutex);
    return FChanged.wait_for(Lock, std::chrono::seconds(20), [&] { return Completed; });
  }
  // At least one stop must have been heard, since back() needs a non-empty vector; the tests call
  // this after a successful WaitForStops. The stop is returned as a copy made under the lock.
  Stop Last() {
    std::lock_guard<std::mutex> Guard(FMutex);
    return Stops.back();
  }
  // The tests read these three members directly only after waiting for the completion; while the
  // script's thread may still report, they use Last.
  std::vector<Stop> Stops;
  bool Completed = false;
  // True after Stop and also after a run ended by an unhandled exception; false when the script
  // reached its END.
  bool CompletedStopped = false;

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
};

// Lines 1 .. 6 of the script below.
const std::u16string kLoop =
    u"SCRIPT BEGIN DECLARE i INTEGER DEFAULT 0;\n"  // 1
    u"DECLARE t INTEGER DEFAULT 0;\n"               // 2
    u"WHILE i < 3 DO\n"                             // 3
    u"SET i = i + 1;\n"                             // 4
    u"SET t = t + i;\n"                             // 5
    u"END WHILE;\n"                                 // 6
    u"END";

TEST_F(ScriptTest, DebuggerOperationsNeedARunningDebugger) {
  auto Script = PrepareScript(u"SCRIPT BEGIN DECLARE i INTEGER; SET i = 1; END");
  const std::string Expected = "ZodadudAV Error #701 Debugger error (Debugger not active)";
  std::vector<std::u16string> Names;
  EXPECT_EQ(ErrorOf([&] { Script->Pause(); }), Expected);
  EXPECT_EQ(ErrorOf([&] { Script->StepOver(); }), Expected);
  EXPECT_EQ(ErrorOf([&] { Script->StepInto(); }), Expected);
  EXPECT_EQ(ErrorOf([&] { Script->Resume(); }), Expected);
  EXPECT_EQ(ErrorOf([&] { Script->Stop(); }), Expected);
  EXPECT_EQ(ErrorOf([&] { Script->GetVariableNames(Names); }), Expected);
  // Unlike the calls above, this one raises nothing without a debugger and answers with the type
  // -1.
  EXPECT_EQ(Script->GetVariableData(u"i").VariableType, -1);
}

TEST_F(ScriptTest, BreakpointsGoOnStatementsAndConditions) {
  auto Script = PrepareScript(kLoop);
  Script->SetBreakpoint(3);
  EXPECT_TRUE(Script->LastBreakpointFound());
  // On the condition of the WHILE, not on a statement of its body.
  EXPECT_TRUE(Script->Script()
                  .Tokens()
                  ->Argument(routine_slot::Body)
                  ->Argument(block_slot::Statements)
                  ->Argument(0)
                  ->Argument(0)
                  ->Breakpoint);
  EXPECT_TRUE(Script->BreakpointSet(3));
  EXPECT_FALSE(Script->BreakpointSet(4));
  Script->SetBreakpoint(6);
  EXPECT_FALSE(Script->LastBreakpointFound());
  Script->RemoveBreakpoint(3);
  EXPECT_TRUE(Script->LastBreakpointFound());
  EXPECT_FALSE(Script->BreakpointSet(3));
}

TEST_F(ScriptTest, TheDebuggerStopsSteppingPausesAndResumes) {
  auto Script = PrepareScript(
      u"SCRIPT BEGIN DECLARE i INTEGER DEFAULT 0;\n"
      u"DECLARE a INTEGER ARRAY[3];\n"
      u"WHILE i < 3 DO\n"
      u"SET i = i + 1;\n"
      u"SET a[1] = i * 2;\n"
      u"END WHILE;\n"
      u"END");
  DebugLog Log(*Session);
  Script->SetBreakpoint(5);
  Script->Debug();
  ASSERT_TRUE(Log.WaitForStops(1));
  // A breakpoint stops before its line runs: i is already 1 here, but a[1] has not been set yet.
  EXPECT_EQ(Log.Last().Line, 5);
  EXPECT_TRUE(Script->Debugging());
  std::vector<std::u16string> Names;
  Script->GetVariableNames(Names);
  EXPECT_EQ(Names, (std::vector<std::u16string>{u"i", u"a"}));
  // The lookup ignores case, while the Name that comes back is spelled as declared.
  TVODVariableData I = Script->GetVariableData(u"I");
  EXPECT_EQ(I.VariableType, 0);
  EXPECT_EQ(I.Name, u"i");
  EXPECT_EQ(I.Value, u"1");
  EXPECT_EQ(I.Line, 1);
  // Stepping stops at the next statement: the WHILE's condition.
  Script->StepOver();
  ASSERT_TRUE(Log.WaitForStops(2));
  EXPECT_EQ(Log.Last().Line, 3);
  TVODVariableData A = Script->GetVariableData(u"a");
  EXPECT_EQ(A.VariableType, 1);
  // The step ran SET a[1] = 1 * 2. The text shows that one element, not the three declared.
  EXPECT_EQ(A.Value, u"[2]");
  // Resuming runs on to the breakpoint again.
  Script->RemoveBreakpoint(5);
  Script->SetBreakpoint(4);
  Script->Resume();
  ASSERT_TRUE(Log.WaitForStops(3));
  EXPECT_EQ(Log.Last().Line, 4);
  Script->RemoveBreakpoint(4);
  Script->Resume();
  ASSERT_TRUE(Log.WaitForCompletion());
  EXPECT_FALSE(Log.CompletedStopped);
  EXPECT_FALSE(Script->Debugging());
  EXPECT_EQ(Log.Stops.size(), 3u);
}

TEST_F(ScriptTest, TheDebuggerShowsCursorsAndStatements) {
  Fill(3);
  auto Script = PrepareScript(
      u"SCRIPT BEGIN DECLARE c INSENSITIVE CURSOR FOR s;\n"
      u"DECLARE u STATEMENT;\n"
      u"PREPARE s FROM 'SELECT Code FROM Item';\n"
      u"OPEN c;\n"
      u"CLOSE c;\n"
      u"END");
  DebugLog Log(*Session);
  Script->SetBreakpoint(4);
  Script->SetBreakpoint(5);
  Script->Debug();
  ASSERT_TRUE(Log.WaitForStops(1));
  std::vector<std::u16string> Names;
  Script->GetVariableNames(Names);
  // The script never declares s; it is listed because the cursor's FOR clause names it, and it
  // comes after c and before the declared u.
  EXPECT_EQ(Names, (std::vector<std::u16string>{u"c", u"s", u"u"}));
  EXPECT_EQ(Script->GetVariableData(u"c").Value, u"Not Open");
  TVODVariableData S = Script->GetVariableData(u"S");
  EXPECT_EQ(S.VariableType, 4);
  EXPECT_EQ(S.Value, u"SELECT Code FROM Item");
  TVODVariableData U = Script->GetVariableData(u"u");
  EXPECT_EQ(U.VariableType, 4);
  EXPECT_EQ(U.Value, u"Not Prepared");
  Script->Resume();
  // This stop is before CLOSE, the one place in the script where the open cursor and its three
  // rows can be seen.
  ASSERT_TRUE(Log.WaitForStops(2));
  TVODVariableData C = Script->GetVariableData(u"c");
  EXPECT_EQ(C.VariableType, 3);
  EXPECT_EQ(C.Count, 3);
  EXPECT_EQ(C.Value.substr(0, 17), u"Sensitive=FALSE, ");
  Script->Resume();
  ASSERT_TRUE(Log.WaitForCompletion());
  EXPECT_FALSE(Log.CompletedStopped);
}

TEST_F(ScriptTest, StoppingAPausedScriptEndsIt) {
  auto Script = PrepareScript(kLoop);
  DebugLog Log(*Session);
  Script->SetBreakpoint(4);
  Script->Debug();
  ASSERT_TRUE(Log.WaitForStops(1));
  Script->Stop();
  // The completion must arrive before Debugging is read and before the second log takes over the
  // session's callbacks.
  EXPECT_TRUE(Log.WaitForCompletion());
  EXPECT_TRUE(Log.CompletedStopped);
  EXPECT_FALSE(Script->Debugging());
  // Pause on a running script stops it at the next statement.
  auto Endless = PrepareScript(u"SCRIPT BEGIN DECLARE i INTEGER DEFAULT 0;\nWHILE TRUE DO\nSET i = i + 1;\nEND WHILE;\nEND");
  DebugLog Second(*Session);
  Endless->Debug();
  // No breakpoint is set and the loop never ends by itself, so the stop awaited next can only come
  // from this Pause. It is called without waiting for the script's thread to get going.
  Endless->Pause();
  ASSERT_TRUE(Second.WaitForStops(1));
  Endless->Stop();
  EXPECT_TRUE(Second.WaitForCompletion());
  EXPECT_TRUE(Second.CompletedStopped);
}

// The debugged run owns the script's tree: a plain run beside it is
// refused, and the paused run goes on as if nothing was asked.
TEST_F(ScriptTest, ExecuteIsRefusedWhileTheScriptIsDebugged) {
  auto Script = PrepareScript(
      u"SCRIPT (OUT r INTEGER) BEGIN DECLARE i INTEGER DEFAULT 0;\n"
      u"SET i = i + 1;\n"
      u"SET r = i;\n"
      u"END");
  DebugLog Log(*Session);
  Script->SetBreakpoint(3);
  Script->Debug();
  ASSERT_TRUE(Log.WaitForStops(1));
  EXPECT_EQ(ErrorOf([&] { Script->Execute(); }), "ZodadudAV Error #701 Debugger error (Debugger active)");
  EXPECT_EQ(Script->GetVariableData(u"i").Value, u"1");
  Script->Resume();
  ASSERT_TRUE(Log.WaitForCompletion());
  EXPECT_FALSE(Log.CompletedStopped);
  // The refused Execute left the paused run's i at 1, and Resume carried that value into r.
  EXPECT_EQ(Script->ParamValues().Params(0)->AsInteger(), 1);
  // Once the debugged run ended, the script runs again.
  Script->RemoveBreakpoint(3);
  // The declaration sets i back to 0 on a new run, so r is 1 again and not 2.
  Script->Execute();
  EXPECT_EQ(Script->ParamValues().Params(0)->AsInteger(), 1);
}

TEST_F(ScriptTest, ExceptionsEndTheRunOrPauseItAsAsked) {
  const std::u16string Text =
      u"SCRIPT BEGIN DECLARE i INTEGER DEFAULT 0;\n"
      u"SET i = 1;\n"
      u"SET i = 3000000000;\n"
      u"END";
  {
    auto Script = PrepareScript(Text);
    DebugLog Log(*Session);
    // WantDebugExceptions is left alone here: the error is reported once without a pause, and the
    // run ends as stopped without a Resume.
    Script->Debug();
    ASSERT_TRUE(Log.WaitForCompletion());
    EXPECT_TRUE(Log.CompletedStopped);
    ASSERT_EQ(Log.Stops.size(), 1u);
    EXPECT_TRUE(Log.Stops[0].WithError);
    EXPECT_FALSE(Log.Stops[0].Pause);
  }
  {
    auto Script = PrepareScript(Text);
    Script->WantDebugExceptions = true;
    DebugLog Log(*Session);
    Script->Debug();
    ASSERT_TRUE(Log.WaitForStops(1));
    EXPECT_EQ(Log.Last().Line, 3);
    EXPECT_TRUE(Log.Last().WithError);
    EXPECT_TRUE(Log.Last().Pause);
    // Resuming does not step over the failed statement; the exception still ends the run, which
    // counts as stopped.
    Script->Resume();
    ASSERT_TRUE(Log.WaitForCompletion());
    EXPECT_TRUE(Log.CompletedStopped);
  }
}

}  // namespace
