/*
 * Runs SQL text through the statement parser and checks the token tree it builds or the error it
 * reports. Most tests build a TParsedStatement, which compiles inside its constructor and turns an
 * engine exception into Ok, Code and Message, so a tree is read through Root after Ok has been
 * checked. Tables of cases pair a text with the reason expected from ParseReason, and that reason
 * is compared word for word. The statement array is shared and read by position in two later
 * tests, so its order matters. The last tests cover the masking of passwords and the parser's
 * behaviour on damaged input.
 */
#include "engine/sql/statement_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/sql/statement_test_support.h"

namespace {

// The statements the retail program itself sends to the engine.
const std::u16string kProgramStatements[] = {
    u"CREATE DATABASE \"DefaultDB\" PATH '.\\'DESCRIPTION 'Default Database Files'",
    u"CREATE DATABASE \"DefaultDB\" PATH '.\\'DESCRIPTION 'Multi Company'",
    u"CREATE DATABASE \"DefaultDB\" PATH '.\\' DESCRIPTION 'Exported Data'",
    u"CREATE DATABASE \"MemDB\" In Memory DESCRIPTION 'In Memory Database Files'",
    u"CREATE TABLE \"contact\" (\r\n\"UID\" VARCHAR(20) COLLATE \"UNI\",\r\n\"Name\" VARCHAR(60) COLLATE \"UNI\",\r\n"
    u"\"Address\" CLOB COLLATE \"UNI\",\r\n\"Photo\" BLOB,\r\n\"CreditLimit\" FLOAT,\r\n\"Terms\" INTEGER,\r\n"
    u"\"Signal\" SMALLINT,\r\n\"Active\" BOOLEAN,\r\n\"ModifiedDate\" DATE,\r\n"
    u"CONSTRAINT \"PrimaryKey\" PRIMARY KEY (\"uid\"))\r\n"
    u" VERSION 1\r\n READWRITE\r\n UNENCRYPTED\r\n INDEX PAGE SIZE 8192\r\n BLOB BLOCK SIZE 1024\r\n"
    u" PUBLISH BLOCK SIZE 1024\r\n PUBLISH COMPRESSION 0\r\n MAX ROW BUFFER SIZE 32768\r\n"
    u" MAX INDEX BUFFER SIZE 65536\r\n MAX BLOB BUFFER SIZE 32768\r\n MAX PUBLISH BUFFER SIZE 32768",
    u"CREATE TABLE \"quot\" (\r\n\"SqNo\" FLOAT,\r\n\"BillNo\" VARCHAR(20) COLLATE \"UNI\")\r\n VERSION 1\r\n READWRITE\r\n"
    u" UNENCRYPTED\r\n INDEX PAGE SIZE 8192\r\n BLOB BLOCK SIZE 1024\r\n PUBLISH BLOCK SIZE 1024\r\n"
    u" PUBLISH COMPRESSION 0\r\n MAX ROW BUFFER SIZE 32768\r\n MAX INDEX BUFFER SIZE 65536\r\n"
    u" MAX BLOB BUFFER SIZE 32768\r\n MAX PUBLISH BUFFER SIZE 32768",
    u"ALTER TABLE \"quot\" ADD CONSTRAINT \"PrimaryKey\" PRIMARY KEY (\"SqNo\"),\r\n"
    u" ADD CONSTRAINT \"BillNo\" UNIQUE (\"BillNo\")",
    u"ALTER TABLE \"tv\" ADD CONSTRAINT \"PrimaryKey\" PRIMARY KEY (\"SQNO\")",
    u"CREATE INDEX \"JNLNO\" ON \"tv\" (\"JNLNO\" COLLATE \"UNI\")",
    u" CREATE TABLE \"BillNo\" ( \"BillNo\" VARCHAR(40) COLLATE \"UNI\",  \"SItemNo\" FLOAT,  \"MCODE\" VARCHAR(40) "
    u"COLLATE \"UNI\",  \"Qty\" FLOAT,  CONSTRAINT \"PK_BILLNO\" PRIMARY KEY (\"BillNo\", \"SITEMNO\"))",
    u" Drop TABLE \"BillNo\" ",
    u"REPAIR TABLE MCOM",
    u"SELECT * FROM Databases WHERE Name = 'DefaultDB'",
    u"SELECT a.AcCode, b.Dr FROM Default a, Period b, Class c, Function f WHERE a.AcCode = b.AcCode",
    // The query component hands named parameters (:a) to the engine as "?".
    u"SELECT * FROM Jnl WHERE AcCode IN (SELECT DISTINCT AcCode FROM AcChart) AND JnlDate BETWEEN ? AND ?",
    u"UPDATE Default SET Posted = TRUE WHERE Closed = FALSE",
    u"DELETE FROM Period WHERE Locked = TRUE",
    u"INSERT INTO Class (Code, Name) VALUES ('A', 'Alpha')",
    u"VERIFY TABLE \"Jnl\"",
    u"OPTIMIZE TABLE \"Jnl\"",
};

}  // namespace

// The loop uses EXPECT rather than ASSERT, so one run reports each statement that fails to parse,
// together with its text and message.
TEST(StatementParser, ProgramStatementsParse) {
  for (const std::u16string& Text : kProgramStatements) {
    TParsedStatement P(Text, StatementOptions() + poAllowRowValues);
    EXPECT_TRUE(P.Ok()) << Utf8(Text) << "\n" << P.Utf8Message();
  }
}

TEST(StatementParser, ProgramTableLayoutSlots) {
  // Index 4 is the CREATE TABLE "contact" statement. A new entry placed before it in the array
  // shifts the index and breaks the expectations below.
  TParsedStatement P(kProgramStatements[4]);
  ASSERT_TRUE(P.Ok()) << P.Utf8Message();
  const TVODExprToken* S = P.Root();
  EXPECT_EQ(S->TokenType, ttDYNSTATEMENT);
  EXPECT_EQ(S->TokenOperator, toCREATE);
  EXPECT_EQ(S->TokenID, object_kind::Table);
  // The count covers clauses that were not written too, because their slots stay present and hold
  // null. It is an ASSERT since the lines below read arguments by slot number.
  ASSERT_EQ(S->NumArguments(), 17);
  EXPECT_EQ(S->Argument(table_def_slot::Table)->Name, u"contact");
  const TVODExprToken* Elements = S->Argument(table_def_slot::Elements);
  // Nine columns from "UID" to "ModifiedDate" plus the primary key make ten elements, which puts
  // the constraint at index 9.
  ASSERT_EQ(Elements->NumArguments(), 10);
  // An element is an entry that wraps its column or constraint as argument 0, hence the two steps
  // to reach the key.
  const TVODExprToken* Key = Elements->Argument(9)->Argument(0);
  EXPECT_EQ(Key->TokenType, ttCONSTRAINT);
  EXPECT_EQ(Key->TokenOperator, toPRIMARYKEY);
  EXPECT_EQ(Key->Name, u"PrimaryKey");
  // The key column keeps the spelling used in the constraint, "uid", although the column itself
  // was declared as "UID".
  EXPECT_EQ(Key->Argument(constraint_slot::Columns)->Argument(0)->Name, u"uid");
  const TVODExprToken* Name = Elements->Argument(1)->Argument(0);
  EXPECT_EQ(Name->Name, u"Name");
  // The collation hangs off the data type, as its argument 1, and not off the column.
  EXPECT_EQ(Name->Argument(column_slot::DataType)->Argument(1)->Name, u"UNI");
  // A clause left out gives a null slot, not a default value, so readers of the tree must test for
  // null.
  EXPECT_EQ(S->Argument(table_def_slot::Description), nullptr);
  EXPECT_EQ(S->Argument(table_def_slot::Version)->TokenConstant, u"1");
  // READWRITE and UNENCRYPTED have no slot of their own here: they are stored as the constant
  // FALSE in ReadOnly and Encrypted.
  EXPECT_EQ(S->Argument(table_def_slot::ReadOnly)->TokenConstant, u"FALSE");
  EXPECT_EQ(S->Argument(table_def_slot::Encrypted)->TokenConstant, u"FALSE");
  EXPECT_EQ(S->Argument(table_def_slot::IndexPageSize)->TokenConstant, u"8192");
  EXPECT_EQ(S->Argument(table_def_slot::PublishBlockSize)->TokenConstant, u"1024");
  EXPECT_EQ(S->Argument(table_def_slot::PublishCompression)->TokenConstant, u"0");
  EXPECT_EQ(S->Argument(table_def_slot::MaxIndexBufferSize)->TokenConstant, u"65536");
  EXPECT_EQ(S->Argument(table_def_slot::Attributes), nullptr);
}

// The expected lists are compared as whole strings, so a verb or object kind added to the grammar,
// or a change in their order, has to be repeated here.
TEST(StatementParser, VerbDispatchErrors) {
  // Shared by the first two cases: empty text reports this list as missing, while an unknown first
  // word reports it as expected.
  const std::u16string Verbs =
      u"SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, GRANT, REVOKE, BACKUP, RESTORE, COMPARE, SET BACKUPS, "
      u"MIGRATE, REPAIR, VERIFY, OPTIMIZE, IMPORT, EXPORT, DISCONNECT, REMOVE, PUBLISH, UNPUBLISH, SAVE, LOAD, "
      u"SET UPDATES, COPY FILE, RENAME FILE, DELETE FILE";
  struct Case {
    std::u16string Text;
    // The object lists differ by verb. RENAME has no TEMPORARY or TEXT INDEX, which CREATE
    // accepts, and adds FILE at the end.
    std::u16string Reason;
  } Cases[] = {
      {u"", u"Missing " + Verbs},
      {u"FROB x", u"Expected " + Verbs + u" but instead found FROB"},
      {u"SET x = 1", u"Expected BACKUPS, FILES, UPDATES but instead found x"},
      {u"DROP TABLE a; DROP TABLE b", u"Expected end of expression but instead found DROP"},
      {u"CREATE WIDGET w",
       u"Expected DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, TEMPORARY, VIEW, INDEX, "
       u"TEXT INDEX, TRIGGER, FUNCTION, PROCEDURE, STORE but instead found WIDGET"},
      {u"RENAME WIDGET a TO b",
       u"Expected DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, VIEW, INDEX, TRIGGER, "
       u"FUNCTION, PROCEDURE, STORE, FILE but instead found WIDGET"},
      {u"DELETE x", u"Expected FROM, FILE but instead found x"},
  };
  for (const Case& C : Cases) {
    TParsedStatement P(C.Text);
    // ASSERT stops the test at the first text that parses, since the code and message checks below
    // mean nothing without an error.
    ASSERT_FALSE(P.Ok()) << Utf8(C.Text);
    EXPECT_EQ(P.Code(), 700);
    // ParseReason cuts out what stands between the first " (" and a closing ")" at the very end of
    // the message; a message without that shape is compared whole.
    EXPECT_EQ(ParseReason(P.Message()), C.Reason) << Utf8(C.Text);
  }
}

// A closing semicolon is accepted by default and becomes compulsory with poRequireLineTerm. The
// second half passes an empty option set, under which a query is refused as a statement.
TEST(StatementParser, StatementTerminatorAndQueryOption) {
  EXPECT_TRUE(TParsedStatement(u"DROP TABLE a;").Ok());
  TParsedStatement Required(u"DROP TABLE a", StatementOptions() + poRequireLineTerm);
  EXPECT_EQ(ParseReason(Required.Message()), u"Missing ;");
  for (const char16_t* Text : {u"SELECT a FROM t", u"TABLE t"}) {
    TParsedStatement P(Text, TVODParseOptions{});
    // The phrase is searched for inside the reason instead of being compared whole, so the test
    // does not depend on the words around it.
    EXPECT_NE(ParseReason(P.Message()).find(u"query expression not allowed"), std::u16string::npos) << P.Utf8Message();
  }
}

// These texts begin at FUNCTION, PROCEDURE, SCRIPT, JOB or TRIGGER without CREATE, and the
// StatementEntry value selects the parser method that reads them. The first part checks the tree
// of one function, the second a table of accepted and refused texts.
TEST(StatementParser, RoutineEntryPoints) {
  const TVODParseOptions Function{poCheckEndRoutine};
  TParsedStatement F(u"FUNCTION \"f\" (IN a INTEGER, OUT b VARCHAR(10) DESCRIPTION 'x') RETURNS INTEGER\r\n"
                     u"BEGIN\r\n DECLARE v INTEGER DEFAULT 1;\r\n SET v = a + 1;\r\n RETURN v;\r\nEND",
                     Function, StatementEntry::Function);
  ASSERT_TRUE(F.Ok()) << F.Utf8Message();
  const TVODExprToken* Root = F.Root();
  EXPECT_EQ(Root->TokenType, ttFUNCTION);
  EXPECT_EQ(Root->Name, u"f");
  ASSERT_EQ(Root->NumArguments(), 6);
  EXPECT_EQ(Root->Argument(routine_slot::Params)->Argument(1)->TokenOperator, toOUTPUT);
  // The DESCRIPTION of a parameter sits in argument 1 of that parameter.
  EXPECT_EQ(Root->Argument(routine_slot::Params)->Argument(1)->Argument(1)->TokenConstant, u"x");
  // RETURNS INTEGER gives no name in the text, so the name "Result" comes from the parser.
  EXPECT_EQ(Root->Argument(routine_slot::Result)->Argument(0)->Name, u"Result");
  const TVODExprToken* Body = Root->Argument(routine_slot::Body);
  EXPECT_EQ(Body->TokenOperator, toNAMED);
  EXPECT_EQ(Body->Argument(block_slot::Declarations)->NumArguments(), 1);
  // The body has two statements after its declaration, SET and RETURN, but the closing RETURN goes
  // to a slot of its own, which leaves one here.
  EXPECT_EQ(Body->Argument(block_slot::Statements)->NumArguments(), 1);
  EXPECT_EQ(Body->Argument(block_slot::Return)->TokenOperator, toRETURN);

  // Options decide several outcomes: the same RETRY trigger parses with poAllowRetry and fails
  // without it, and poNoParameters makes the "(" of a job an error. Others depend on position:
  // DECLARE is refused after a statement, and RAISE is accepted in the EXCEPTION part but not in
  // the main body.
  struct Case {
    std::u16string Text;
    TVODParseOptions Options;
    StatementEntry Entry;
    std::u16string Reason;  // empty: parses
  } Cases[] = {
      {u"PROCEDURE p () BEGIN RETURN 1; END", {poCheckEndRoutine}, StatementEntry::Procedure,
       u"Invalid expression RETURN found, RETURN statement not allowed"},
      {u"PROCEDURE p (OUT a INTEGER) BEGIN END", {poCheckEndRoutine}, StatementEntry::Procedure, u""},
      {u"FUNCTION f RETURNS INTEGER BEGIN RETURN 1; END;", {poCheckEndRoutine}, StatementEntry::Function,
       u"Expected end of expression but instead found ;"},
      {u"FUNCTION f RETURNS INTEGER EXTERNAL NAME m", {poCheckEndRoutine}, StatementEntry::Function, u""},
      {u"PROCEDURE p BEGIN DECLARE a INTEGER; SET a = 1; DECLARE b INTEGER; END", {}, StatementEntry::Procedure,
       u"Invalid expression DECLARE found, declarations not allowed"},
      {u"SCRIPT (IN a INTEGER) BEGIN USE db; END", {poAllowDatabaseUse}, StatementEntry::Script, u""},
      {u"JOB j (a INTEGER) BEGIN END", {poNoParameters}, StatementEntry::Job,
       u"Expected BEGIN but instead found ("},
      {u"TRIGGER t BEGIN RETRY; END", {poNoParameters, poAllowRetry}, StatementEntry::Trigger, u""},
      {u"TRIGGER t BEGIN RETRY; END", {poNoParameters}, StatementEntry::Trigger,
       u"Invalid expression RETRY found, exception handling statements and functions not allowed"},
      {u"PROCEDURE p BEGIN l: FOR x; END", {}, StatementEntry::Procedure,
       u"Expected BEGIN, DECLARE, SET, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, COMMIT, "
       u"ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE but instead found FOR"},
      {u"PROCEDURE p BEGIN BEGIN ABORT; END; EXCEPTION RAISE; END", {}, StatementEntry::Procedure, u""},
      {u"PROCEDURE p BEGIN RAISE; END", {}, StatementEntry::Procedure,
       u"Invalid expression RAISE found, exception handling statements and functions not allowed"},
      {u"PROCEDURE p BEGIN ABORT; FINALLY COMMIT; END", {}, StatementEntry::Procedure, u""},
      {u"PROCEDURE p (INOUT a INTEGER) BEGIN END", {}, StatementEntry::Procedure, u""},
  };
  for (const Case& C : Cases) {
    TParsedStatement P(C.Text, C.Options, C.Entry);
    if (C.Reason.empty()) {
      EXPECT_TRUE(P.Ok()) << Utf8(C.Text) << "\n" << P.Utf8Message();
    } else {
      // No separate check of Ok is needed: a text that parsed leaves an empty message, which
      // cannot equal a reason that is not empty.
      EXPECT_EQ(ParseReason(P.Message()), C.Reason) << Utf8(C.Text);
    }
  }
}

// CREATE TABLE and REPAIR TABLE refuse a name with a qualifier, while IMPORT TABLE takes one.
TEST(StatementParser, SchemaAndDatabaseQualifiers) {
  TParsedStatement Schema(u"CREATE TABLE db.t (a INTEGER)");
  EXPECT_EQ(ParseReason(Schema.Message()), u"Invalid expression . found, schema qualifier not allowed");
  TParsedStatement Repair(u"REPAIR TABLE Information.t");
  EXPECT_EQ(ParseReason(Repair.Message()), u"Invalid expression . found, schema qualifier not allowed");
  TParsedStatement Import(u"IMPORT TABLE Default.t FROM f IN STORE s");
  ASSERT_TRUE(Import.Ok()) << Import.Utf8Message();
  // The part before the dot is kept in SourceName and Name holds the bare table name. Default also
  // serves as an ordinary identifier here.
  EXPECT_EQ(Import.Root()->Argument(0)->SourceName, u"Default");
  EXPECT_EQ(Import.Root()->Argument(0)->Name, u"t");
}

// Passwords and signatures written in SQL must not come back in a parse
// error, also when the writer forgot to quote a secret of two words.
TEST(StatementParser, SecretsNeverReachErrorMessages) {
  // Secret is the piece of the text that must not show up in the error. In "hush puppy" the first
  // word is taken as the password and the parser stops at the second, so "puppy" is what an
  // unmasked message would quote. In the last case even the keyword ENCRYPTION is masked, because
  // it follows an unquoted password and could be its second word.
  struct Case {
    std::u16string Text;
    std::u16string Secret;
  } Cases[] = {
      {u"CREATE USER u PASSWORD hush puppy", u"puppy"},
      {u"ALTER USER u PASSWORD 'hush' 'puppy'", u"puppy"},
      {u"CREATE USER u PASSWORD 1..2", u"1..2"},
      {u"CREATE STORE s AS REMOTE HOST 'h' PORT 1 USER u PASSWORD 'hush' 'puppy' STORE r", u"puppy"},
      {u"CREATE STORE s AS REMOTE HOST 'h' PORT 1 USER u PASSWORD 'p' STORE r SIGNATURE sig puppy", u"puppy"},
      {u"CREATE STORE s AS REMOTE HOST 'h' PORT 1 USER u PASSWORD 'p' STORE r ENCRYPTED WITH PASSWORD e "
       u"ENCRYPTION PASSWORD 'puppy'",
       u"ENCRYPTION"},
  };
  for (const Case& C : Cases) {
    TParsedStatement P(C.Text);
    ASSERT_FALSE(P.Ok()) << Utf8(C.Text);
    // The search covers the whole message, not just the reason, so the secret may not appear in
    // the text around it either.
    EXPECT_EQ(P.Message().find(C.Secret), std::u16string::npos) << P.Utf8Message();
    // The mask has to be there as well; otherwise an error raised for some unrelated cause would
    // pass.
    EXPECT_NE(P.Message().find(u"*****"), std::u16string::npos) << P.Utf8Message();
  }
  // A fault away from the secret, or at a keyword after a quoted one, keeps
  // its token.
  TParsedStatement Far(u"CREATE USER u PASSWORD 'hush' DESCRIPTION 'd' bogus");
  EXPECT_EQ(ParseReason(Far.Message()), u"Expected end of expression but instead found bogus");
  // DESCRIPTON lacks an I, so it does not match the keyword and the parser stops on it. It stands
  // right after a quoted password and is still shown.
  TParsedStatement Keyword(u"CREATE USER u PASSWORD 'hush' DESCRIPTON 'd'");
  EXPECT_EQ(ParseReason(Keyword.Message()), u"Expected end of expression but instead found DESCRIPTON");
}

// The compiled expression's error hook (which a session may log) sees the
// message already masked.
TEST(StatementParser, ErrorHookSeesSecretsMasked) {
  // Keeps a copy of each message at the moment the hook receives it, which the final exception
  // alone could not show.
  class Recording : public TStatementTestExpr {
   public:
    using TStatementTestExpr::TStatementTestExpr;
    void RaiseError(const std::u16string& Message, int32_t Line, int32_t Column) override {
      Seen.push_back(Message);
      // Handing the call on to the base keeps the normal error path, on which the EXPECT_THROW
      // below relies.
      TStatementTestExpr::RaiseError(Message, Line, Column);
    }
    std::vector<std::u16string> Seen;
  };
  // The parser is declared before the expression because the expression holds a reference to it
  // and must not outlive it.
  TVODStatementParser Parser;
  Recording Expr(Parser, StatementOptions(), StatementEntry::Statement);
  Expr.SetExpression(u"CREATE USER u PASSWORD hush puppy");
  EXPECT_THROW(Expr.Compile(), EVODException);
  // Without this check the loop below would pass over an empty list and prove nothing about the
  // hook.
  ASSERT_FALSE(Expr.Seen.empty());
  for (const std::u16string& M : Expr.Seen) {
    EXPECT_EQ(M.find(u"puppy"), std::u16string::npos) << Utf8(M);
  }
}

// Random and truncated statements end in a tree or an engine error, never a
// crash, another exception or a hang. The seed is fixed so a failure repeats.
TEST(StatementParser, FuzzedStatementsNeverCrash) {
  // The seeds spread over many clauses of the grammar, so that cuts and edits land in different
  // parsing methods. The first two come from the shared array by index: the "contact" table and
  // the ALTER TABLE with two constraints.
  const std::vector<std::u16string> Seeds = {
      kProgramStatements[4],
      kProgramStatements[6],
      u"CREATE TABLE t (a INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 1, INCREMENT BY 2) NOT NULL ERROR CODE 1 "
      u"MESSAGE 'm' PRIMARY KEY, b VARCHAR(10) DEFAULT X'0A' REFERENCES u (x) ON UPDATE SET NULL ON DELETE CASCADE, "
      u"LIKE v INCLUDING IDENTITY EXCLUDING TRIGGERS, CHECK (a > 0) DESCRIPTION 'c') MAX BLOB BUFFER SIZE 1",
      u"ALTER TABLE t ALTER COLUMN a SET 5, RENAME CONSTRAINT c TO d, DROP b, ADD c INTEGER AT 1 VERSION 2",
      u"CREATE TRIGGER tr ERROR UPDATE ON t WHEN ERRORCODE() = 1 BEGIN RETRY; END DESCRIPTION 'x'",
      u"CREATE PROCEDURE p (IN a INTEGER) BEGIN DECLARE c CURSOR WITH RETURN FOR s; PREPARE s FROM 'SELECT 1'; "
      u"OPEN c; l: LOOP FETCH NEXT FROM c (x) INTO v; IF v > 1 THEN LEAVE l; ELSEIF v = 0 THEN ITERATE l; END IF; "
      u"END LOOP l; CASE v WHEN 1 THEN SET v = 2; ELSE ABORT; END CASE; END",
      u"CREATE JOB j RUN AS u FROM DATE '2024-01-01' TO DATE '2025-01-01' MONTHLY ON LAST Fri OF Jan, Jul "
      u"BETWEEN TIME '00:00' AND TIME '23:59' CATEGORY 'c' BEGIN USE db; END",
      u"BACKUP DATABASE d AS b TO STORE s TABLES a, b DESCRIPTION 'x' COMPRESSION 6 INCLUDE CATALOG",
      u"IMPORT TABLE t FROM f IN STORE s (a, b) FORMAT DELIMITED ENCODING ANSI DELIMITER CHAR ',' TIME FORMAT "
      u"'hh' AM LITERAL 'a' PM LITERAL 'p' USE HEADERS MAX ROWS -1",
      u"GRANT SELECT, INSERT ON TABLE t TO u, r",
      u"CREATE STORE s AS REMOTE ADDRESS '1.2.3.4' SERVICE 'x' USER u PASSWORD 'p' STORE r ENCRYPTED TIMEOUT 5",
      u"UPDATE t x SET (a, b) = (1, 2), c = ? WHERE x.d IN (SELECT e FROM u)",
      u"INSERT INTO t (a, b) (SELECT x, y FROM u)",
  };
  // Brackets, lone quotes, an unclosed X' and block keywords are pieces that upset nesting or
  // leave a literal open.
  const std::u16string Pieces[] = {u"(", u")", u",", u";", u"'", u"\"", u"BEGIN", u"END", u"IF", u"THEN",
                                   u"LOOP", u"CREATE", u"TABLE", u"ON", u"SET", u"=", u"NOT", u"NULL",
                                   u"MAX", u"PUBLISH", u"a", u"1", u"\r\n", u":", u"DECLARE", u"X'"};
  // The standard fixes the number sequence of mt19937, and plain remainders are used instead of
  // library distributions, whose results may differ between implementations.
  std::mt19937 Random(7130529);
  std::vector<std::u16string> Inputs;
  for (const std::u16string& Seed : Seeds) {
    // Takes prefixes of length 0, 3, 6 and so on. A seed of 11 characters gives lengths 0, 3, 6
    // and 9; the full text is included when its length is a multiple of three.
    for (size_t Cut = 0; Cut <= Seed.size(); Cut += 3) Inputs.push_back(Seed.substr(0, Cut));
  }
  for (int I = 0; I < 1500; ++I) {
    std::u16string Text = Seeds[Random() % Seeds.size()];
    const int Edits = 1 + static_cast<int>(Random() % 4);
    // Makes one to four edits. An erase can empty the text, and the loop must then stop, because
    // the remainder by a size of zero is undefined.
    for (int J = 0; J < Edits && !Text.empty(); ++J) {
      const size_t At = Random() % Text.size();
      switch (Random() % 3) {
        // Up to six characters are removed; erase stops at the end of the string when fewer
        // remain.
        case 0: Text.erase(At, 1 + Random() % 6); break;
        case 1: Text.insert(At, u" " + Pieces[Random() % std::size(Pieces)] + u" "); break;
        // Puts in a code unit from 0 to 299, which covers the null character, control characters
        // and some letters beyond 255.
        default: Text[At] = static_cast<char16_t>(Random() % 300); break;
      }
    }
    Inputs.push_back(Text);
  }
  const TVODParseOptions Options = StatementOptions() + poAllowRowValues;
  for (const std::u16string& Text : Inputs) {
    bool Clean = true;
    // TParsedStatement handles EVODException itself, so whatever reaches the catch block is an
    // exception of another kind. Ok is not looked at, as both outcomes are acceptable.
    try {
      TParsedStatement Statement(Text, Options);
      TParsedStatement Procedure(Text, TVODParseOptions{poCheckEndRoutine}, StatementEntry::Procedure);
    } catch (...) {
      Clean = false;
    }
    EXPECT_TRUE(Clean) << Utf8(Text);
  }
}
