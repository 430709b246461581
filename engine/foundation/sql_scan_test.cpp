/*
 * Checks the SQL scanner through its public calls: replacing parameters, cutting a script into
 * statements, reading words and tokens, classifying a statement by its leading words, and building
 * and splitting dotted names. The scanning calls share a one-based Position that the caller owns
 * and passes back in, so repeated calls walk along one text and their order matters.
 */
#include "engine/foundation/sql_scan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PreprocessSQL, ParameterModeReplacesOnlyRealParameters) {
  // Two real parameters stand among three decoys: a colon inside a literal, one in a line comment,
  // and one at the very end with no name after it.
  const std::u16string Text = u"SELECT * FROM t WHERE a = :a AND b = ':c' -- :d\nAND c = :\"my b\" AND d = :";
  std::vector<std::u16string> Names;
  int32_t Position = 1;
  std::u16string Out;
  PreprocessSQL(Text, Position, &Names,
                [](const std::u16string& Name, int32_t Kind, void* Params) {
                  EXPECT_EQ(Kind, 1);
                  // The lambda captures nothing, so the list reaches it through the untyped
                  // pointer; the cast must match the type of &Names.
                  static_cast<std::vector<std::u16string>*>(Params)->push_back(Name);
                },
                false, u';', false, false, Out);
  EXPECT_EQ(Out, u"SELECT * FROM t WHERE a = ? AND b = ':c' -- :d\nAND c = ? AND d = :");
  EXPECT_EQ(Names, (std::vector<std::u16string>{u"a", u"my b"}));
  // One past the last character, as positions start at 1.
  EXPECT_EQ(Position, static_cast<int32_t>(Text.size()) + 1);
}

TEST(PreprocessSQL, StatementModeCutsAtTheTerminator) {
  const std::u16string Script = u"INSERT INTO t VALUES ('x;y', :p, :\"a b\"); DELETE FROM t;";
  int32_t Position = 1;
  std::u16string Statement;
  ConvertScriptSQL(Script, Position, u';', Statement);
  EXPECT_EQ(Statement, u"INSERT INTO t VALUES ('x;y', :p, :\"a b\")");
  ConvertScriptSQL(Script, Position, u';', Statement);
  // Scanning resumes right after the terminator, so the blank that follows it is kept.
  EXPECT_EQ(Statement, u" DELETE FROM t");
  ConvertScriptSQL(Script, Position, u';', Statement);
  EXPECT_EQ(Statement, u"");
}

TEST(PreprocessSQL, WordAndTokenModes) {
  const std::u16string Text = u"  /* note */create-- line\r\nTEXT INDEX";
  int32_t Position = 1;
  std::u16string Word;
  for (const char16_t* Expected : {u"create", u"TEXT", u"INDEX", u""}) {
    GetNextSQLWord(Text, Position, Word);
    EXPECT_EQ(Word, Expected);
  }
  // A quoted name stays one token with its quotes, but loses the line break inside it.
  const std::u16string Routine = u"PROCEDURE \"My\r\nProc\" (";
  Position = 1;
  std::u16string Token;
  for (const char16_t* Expected : {u"PROCEDURE", u"\"MyProc\"", u"(", u""}) {
    ScanRoutineSQL(Routine, Position, Token);
    EXPECT_EQ(Token, Expected);
  }
}

TEST(GetSQLStatementType, LeadingWordsDecide) {
  struct Case {
    std::u16string_view SQL;
    TVODSQLStatementType Kind;
  };
  // A known first word is not enough: EMPTY t and CREATE TEXT ix stay unknown.
  const Case Cases[] = {
      {u"create text index ix on t (c)", stCreateTextIndex},
      {u"CREATE TEXT FILTER f", stCreateTextFilter},
      {u"CREATE TEXT ix", stUnknown},
      {u"RENAME JOB j TO k", stRenameJob},
      {u"RENAME FILE a TO b", stRenameFile},
      {u"DELETE FILE x", stDeleteFile},
      {u"DELETE FROM t", stDelete},
      {u"CREATE TEMPORARY TABLE t (a INT)", stCreateTable},
      {u"-- comment\n/* more */ select 1", stSelect},
      {u"DROP WORD GENERATOR g", stDropWordGenerator},
      {u"ALTER PROCEDURE p", stAlterProcedure},
      {u"DISCONNECT SERVER SESSION 3", stDisconnectServerSession},
      {u"REMOVE SERVER x", stUnknown},
      {u"SET INFORMATION COLLATE", stSetInformationCollate},
      {u"COMPARE DATABASE a", stCompareDatabase},
      {u"SCRIPT", stScript},
      {u"CALL p()", stCall},
      {u"EMPTY TABLE t", stEmptyTable},
      {u"EMPTY t", stUnknown},
      {u"", stUnknown},
  };
  for (const Case& C : Cases) EXPECT_EQ(GetSQLStatementType(C.SQL), C.Kind) << std::string(C.SQL.begin(), C.SQL.end());
  EXPECT_EQ(static_cast<int>(stCompareDatabase), 90);
  EXPECT_EQ(static_cast<int>(stCall), 92);
}

TEST(QualifiedNames, BuildAndSplit) {
  std::u16string Db, Schema, Table, Column;
  SplitQualifiedName(u"db1.sch.tbl.col", Db, Schema, Table, Column);
  EXPECT_EQ(Db + u"|" + Schema + u"|" + Table + u"|" + Column, u"db1|sch|tbl|col");
  // Missing parts are the leftmost ones, and their outputs are emptied: Db and Schema still held
  // db1 and sch.
  SplitQualifiedName(u"tbl.col", Db, Schema, Table, Column);
  EXPECT_EQ(Db + u"|" + Schema + u"|" + Table + u"|" + Column, u"||tbl|col");
  // A default schema is dropped, ignoring case, unless a database precedes it.
  EXPECT_EQ(BuildQualifiedName(u"", u"Default", u"T", u"C", u"default"), u"T.C");
  EXPECT_EQ(BuildQualifiedName(u"D", u"", u"T", u"", u"Default"), u"D.Default.T");
  EXPECT_EQ(BuildQualifiedName(u"", u"S", u"T", u"", u"Default"), u"S.T");
}

}  // namespace
