// The functions over a declared cursor and a declared statement, read in
// scripts on a real database.

#include <gtest/gtest.h>

#include <string>

#include "engine/execution/engine_test_support.h"
#include "engine/execution/local_script_manager.h"

using namespace exec_test;

namespace {

// Runs short scripts on a real table and compares the text they leave in their OUT parameter. Each
// test fills Item and hands a script body to Outcome, which wraps, prepares and executes it and
// reads the parameter back, while Flag turns a condition into T or F so that several answers fit
// in one string. Two tests compare answers; the last one checks the error raised when the cursor
// is not open or the statement is not prepared.
class CursorFunctionTest : public EngineTest {
 protected:
  // Runs Body in a script whose OUT parameter r it sets; answers r.
  std::string Outcome(const std::u16string& Body) {
    std::unique_ptr<TVODScriptManager> Script(Shop->PrepareScript(u"SCRIPT (OUT r VARCHAR(200)) BEGIN " + Body +
                                                                   u" END"));
    Script->Execute();
    std::string Text;
    // Each UTF-16 unit is cut to one char, which is enough for the ASCII text these scripts
    // produce.
    for (char16_t C : Script->ParamValues().Params(0)->AsString()) Text.push_back(static_cast<char>(C));
    return Text;
  }
  static std::u16string Flag(const std::u16string& Test) {
    return u"CASE WHEN " + Test + u" THEN 'T' ELSE 'F' END";
  }
};

TEST_F(CursorFunctionTest, CursorFunctionsDescribeTheOpenResult) {
  Fill(3);
  // The cursors differ in sensitivity so that one script shows both answers of SENSITIVE. The
  // ORDER BY on s fixes the row order the FETCH steps rely on.
  const std::u16string Open =
      u"DECLARE c INSENSITIVE CURSOR FOR s; DECLARE d SENSITIVE CURSOR FOR t; DECLARE v INTEGER; "
      u"PREPARE s FROM 'SELECT Code, Qty FROM Item ORDER BY Code'; OPEN c; "
      u"PREPARE t FROM 'SELECT * FROM Item'; OPEN d; ";
  struct Case {
    std::u16string Steps;
    std::string Expected;
  };
  // In the last case, with three rows, row 2 is at neither end (FF), two FETCH NEXT go to row 3
  // and then past it (T), and FETCH FIRST followed by FETCH PRIOR steps before row 1 (T).
  const Case Cases[] = {
      {u"SET r = CAST(COLUMNCOUNT(c) AS VARCHAR(5)) + ',' + CAST(ROWCOUNT(c) AS VARCHAR(5));", "2,3"},
      // Outside the columns the name is empty.
      {u"SET r = COLUMNNAME(c, 0) + '|' + COLUMNNAME(c, 1) + '|' + COLUMNNAME(c, 2) + '|' + COLUMNNAME(c, 3);",
       "|Code|Qty|"},
      {u"SET r = " + Flag(u"SENSITIVE(c)") + u" + " + Flag(u"SENSITIVE(d)") + u";", "FT"},
      // A row inside the result, then past either end.
      {u"FETCH ABSOLUTE 2 FROM c INTO v; SET r = " + Flag(u"BOF(c)") + u" + " + Flag(u"EOF(c)") +
           u"; FETCH NEXT FROM c INTO v; FETCH NEXT FROM c INTO v; SET r = r + " + Flag(u"EOF(c)") +
           u"; FETCH FIRST FROM c INTO v; FETCH PRIOR FROM c INTO v; SET r = r + " + Flag(u"BOF(c)") + u";",
       "FFTT"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Steps.begin(), C.Steps.end()));
    EXPECT_EQ(Outcome(Open + C.Steps), C.Expected);
  }
}

TEST_F(CursorFunctionTest, StatementFunctionsReportTheLastExecution) {
  Fill(3);
  // The codes are 1 to 3, so Code > 1 updates two rows and Code > 2 updates one. The second count
  // replaces the first; a running sum would give 3.
  EXPECT_EQ(Outcome(u"DECLARE s STATEMENT; PREPARE s FROM 'UPDATE Item SET Qty = 0 WHERE Code > ?'; "
                    u"EXECUTE s USING 1; SET r = CAST(ROWSAFFECTED(s) AS VARCHAR(5)); "
                    u"EXECUTE s USING 2; SET r = r + ',' + CAST(ROWSAFFECTED(s) AS VARCHAR(5));"),
            "2,1");
  // STMTRESULT is the statement's own answer: a verify of a clean table
  // finds nothing.
  EXPECT_EQ(Outcome(u"DECLARE s STATEMENT; PREPARE s FROM 'VERIFY TABLE Item'; EXECUTE s; SET r = " +
                    Flag(u"STMTRESULT(s)") + u";"),
            "F");
}

TEST_F(CursorFunctionTest, ClosedCursorAndUnpreparedStatementRaise) {
  Fill(1);
  struct Case {
    std::u16string Body;
    int32_t Code;
    std::string Text;
  };
  // Never opened and opened then closed must raise the same error, and so must never prepared and
  // unprepared again.
  const Case Cases[] = {
      {u"DECLARE c CURSOR FOR s; PREPARE s FROM 'SELECT * FROM Item'; SET r = " + Flag(u"EOF(c)") + u";", 1000,
       "An attempt was made to access a closed cursor"},
      {u"DECLARE c CURSOR FOR s; PREPARE s FROM 'SELECT * FROM Item'; OPEN c; CLOSE c; "
       u"SET r = CAST(ROWCOUNT(c) AS VARCHAR(5));",
       1000, "An attempt was made to access a closed cursor"},
      {u"DECLARE s STATEMENT; SET r = CAST(ROWSAFFECTED(s) AS VARCHAR(5));", 900,
       "An attempt was made to execute the unprepared statement s"},
      {u"DECLARE s STATEMENT; PREPARE s FROM 'DELETE FROM Item'; UNPREPARE s; SET r = " + Flag(u"STMTRESULT(s)") +
           u";",
       900, "An attempt was made to execute the unprepared statement s"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Body.begin(), C.Body.end()));
    try {
      Outcome(C.Body);
      // Reached only when the script raised nothing; without it such a case would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const EVODException& E) {
      EXPECT_EQ(E.ErrorCode(), C.Code);
      const std::u16string& Msg = E.ErrorMsg();
      EXPECT_NE(std::string(Msg.begin(), Msg.end()).find(C.Text), std::string::npos)
          << std::string(Msg.begin(), Msg.end());
    }
  }
}

}  // namespace
