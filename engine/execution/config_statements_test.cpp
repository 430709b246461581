/*
 * Runs configuration statements from their text and checks what they leave behind in the session's
 * configuration, the log and the files on disk. The fixture opens one engine on a temporary folder
 * with an administrator session; its helper compiles a statement, wraps the chosen session in a
 * database that names it, and executes the tokens through the evaluator. An execution error comes
 * back as text, so a test compares with an empty string for success. Results are then read through
 * the configuration's collections by name, usually looked up afresh after each change. Further
 * sessions on the same engine and folder show what other users may do and see.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/catalog/databases.h"
#include "engine/catalog/jobs.h"
#include "engine/catalog/privileges.h"
#include "engine/catalog/modules.h"
#include "engine/catalog/stores.h"
#include "engine/catalog/text_filters.h"
#include "engine/catalog/users.h"
#include "engine/execution/config_statements.h"
#include "engine/execution/execution_test_support.h"
#include "engine/managers/base/log_event.h"
#include "engine/managers/base/log_manager.h"
#include "engine/managers/test_managers_util.h"
#include "tests/support/test_folder.h"

using namespace exec_test;
using namespace managers_test;

namespace {

// One statement as the statement layer would hand it over.
class StatementExpr : public TVODCompiledExpr {
 public:
  StatementExpr() : FValidater(true) {}
  // Clearing in the destructor's body happens while the parser and validater members still exist;
  // they are destroyed only after it.
  ~StatementExpr() override { Clear(); }
  TVODExprTokenPtr ParseTokens() override {
    // The parser is a member and is pointed at this expression before each parse, so one object
    // can be given another text and compiled again.
    FParser.Initialize(*this);
    return FParser.ParseStatement(TVODParseOptions{});
  }
  void ValidateTokens() override {
    FValidater.Initialize(this);
    FValidater.Validate();
  }

 private:
  TVODStatementParser FParser;
  TVODExprValidater FValidater;
};

// The statement's database as a local session's: it names its session.
class SessionDatabase : public FakeDatabase, public TVODConfigStatementTarget {
 public:
  explicit SessionDatabase(TVODLocalSessionManager& Session) : FakeDatabase(u"Configuration"), FSession(Session) {}
  TVODLocalSessionManager& ConfigSessionManager() override { return FSession; }

 private:
  // Borrowed, not owned: a wrapper is built for a single statement and the session has to outlive
  // it.
  TVODLocalSessionManager& FSession;
};

// Each test gets its own folder, engine and administrator session, so configuration and log
// entries do not carry over from one test to the next.
class ConfigStatementsTest : public ::testing::Test {
 protected:
  // The order of these three members matters. They are initialised from top to bottom, and
  // OpenSession, which fills Session, already uses both Engine and Folder.
  qvs_test::TempFolder Folder;
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TVODLocalSessionManager* Session = OpenSession(u"Admin", u"Administrator", u"ZorvaNight");

  // Adds a session to the fixture's engine, on the same folder, so that it shares the
  // configuration with Session. It is opened first and logged in second. The tests keep the plain
  // pointer and do not delete it.
  TVODLocalSessionManager* OpenSession(const std::u16string& Name, const std::u16string& User,
                                       const std::u16string& Password) {
    TVODLocalSessionManager* S = NewSession(*Engine, {U16(Folder.str())});
    S->Open(u"qvs", Name, u"");
    S->Login(User, Password);
    return S;
  }

  // Runs the statement through the evaluator's dispatch as Runner's
  // session; answers the error text, empty on success.
  std::string Exec(const std::u16string& Text, TVODLocalSessionManager* As = nullptr) {
    TVODLocalSessionManager& Target = As != nullptr ? *As : *Session;
    // This object leads the handlers to the target session. It is declared ahead of the evaluator
    // and the context, so it is still there when they are destroyed.
    SessionDatabase Database(Target);
    TVODLocalExprEvaluator Evaluator(1, true);
    FakeSession Host;
    Evaluator.Session = &Host;
    TVODEvaluatorContext Base;
    Base.SetDatabaseManager(&Database);
    StatementExpr Expr;
    Expr.SetExpression(Text);
    // Compiling stays outside ErrorOf. An exception for a malformed statement therefore reaches
    // the test itself and cannot pass for the execution failure that some tests expect.
    Expr.Compile();
    return ErrorOf([&] {
      // The scope lives inside the lambda, so it is left even when the statement raises, and
      // before ErrorOf hands back the text.
      TVODContextScope Scope(Evaluator, Base);
      Evaluator.Initialize(Expr.Tokens());
      Evaluator.ExecuteStatement(Expr.Tokens());
    });
  }
  // Asks the session at each call and keeps nothing. The tests likewise look an object up by name
  // again after an ALTER instead of relying on a pointer from before it.
  TVODConfig& Config() { return *Session->Config(); }
  // Only joins the name to the folder and creates nothing. Tests that open a database there make
  // the directory first.
  std::u16string Path(const char* Name) { return U16((Folder / Name).string()); }

  // Function codes of the error events in the log, oldest first.
  std::vector<int32_t> ErrorCodes() {
    std::vector<int32_t> Result;
    TVODLogManager& Log = *Session->LogManager();
    // The scan with First and Next has to stay between BeginRead and EndRead.
    Log.BeginRead();
    TVODLogEvent Event(1);
    // First and Next fill Event and answer whether there was one, so an empty log gives an empty
    // result. The scan covers the whole log, which means an expected list must name every failure
    // since the test began, not just the latest.
    for (bool More = Log.First(Event); More; More = Log.Next(Event))
      if (Event.Category == lcError) Result.push_back(Event.FunctionCode);
    Log.EndRead();
    return Result;
  }
};

TEST_F(ConfigStatementsTest, DatabasesAreCreatedAlteredRenamedAndDropped) {
  std::vector<std::u16string> Messages;
  Session->WantStatusMessages = true;
  // The callback is set before the first statement, so that the opening message of CREATE DATABASE
  // is caught as well.
  Session->OnStatusMessage = [&](const std::u16string& Text) { Messages.push_back(Text); };

  EXPECT_EQ(Exec(u"CREATE DATABASE Shop2 PATH '" + Path("Shop2") + u"' DESCRIPTION 'Second' ATTRIBUTES 'a=1'"), "");
  auto* Shop2 = static_cast<TVODDatabaseContainer*>(Config().Databases()->FindByName(u"Shop2", true));
  EXPECT_EQ(Shop2->Path(), Path("Shop2"));
  EXPECT_FALSE(Shop2->InMemory());
  EXPECT_EQ(Shop2->Description(), u"Second");
  EXPECT_EQ(Shop2->Attributes(), u"a=1");
  // Only the first and last messages are compared, which leaves room for others in between. This
  // has to come before the next statement, because the list keeps growing.
  EXPECT_EQ(Messages.front(), u"Creating the database Shop2...");
  EXPECT_EQ(Messages.back(), u"The database Shop2 was created successfully");

  // Without a path the database lives in memory.
  EXPECT_EQ(Exec(u"CREATE DATABASE Scratch IN MEMORY"), "");
  auto* Scratch = static_cast<TVODDatabaseContainer*>(Config().Databases()->FindByName(u"Scratch", true));
  EXPECT_TRUE(Scratch->InMemory());
  EXPECT_EQ(Scratch->Path(), u"");
  EXPECT_EQ(Exec(u"ALTER DATABASE Scratch IN MEMORY DESCRIPTION 'Temp'"), "");
  EXPECT_EQ(Config().Databases()->FindByName(u"Scratch", true)->Description(), u"Temp");

  EXPECT_EQ(Exec(u"ALTER DATABASE Shop2 PATH '" + Path("Shop2") + u"' DESCRIPTION 'Branch'"), "");
  Shop2 = static_cast<TVODDatabaseContainer*>(Config().Databases()->FindByName(u"Shop2", true));
  EXPECT_EQ(Shop2->Description(), u"Branch");
  EXPECT_EQ(Exec(u"RENAME DATABASE Shop2 TO Shop3"), "");
  EXPECT_EQ(Config().Databases()->FindByName(u"Shop3", true)->InternalName(), u"Shop3");
  EXPECT_EQ(Exec(u"DROP DATABASE Shop3"), "");
  EXPECT_EQ(Config().Databases()->FindByName(u"Shop3", false), nullptr);

  // A failure is logged under the statement's code and raised unchanged.
  EXPECT_NE(Exec(u"DROP DATABASE Nowhere"), "");
  // Scratch still exists from above, so this fails on the duplicate name.
  EXPECT_NE(Exec(u"CREATE DATABASE Scratch IN MEMORY"), "");
  // 32 belongs to the failed DROP and 30 to the failed CREATE, in the order they ran. The
  // successful statements before them add no error events.
  EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{32, 30}));
}

TEST_F(ConfigStatementsTest, UsersRolesAndTheirRights) {
  EXPECT_EQ(Exec(u"CREATE USER Clerk PASSWORD 'till' DESCRIPTION 'Front'"), "");
  EXPECT_EQ(Exec(u"CREATE ROLE Cashiers DESCRIPTION 'Tills'"), "");
  EXPECT_EQ(Exec(u"GRANT Cashiers TO Clerk"), "");
  auto* Clerk = static_cast<TVODUser*>(Config().Users().FindByName(u"Clerk", true));
  EXPECT_TRUE(Clerk->HasBeenGrantedRole(*static_cast<TVODRole*>(Config().Roles().FindByName(u"Cashiers", true))));
  EXPECT_EQ(Clerk->Description(), u"Front");

  // A second session with Clerk's rights, while Session stays the administrator's and goes on
  // making the changes.
  TVODLocalSessionManager* AsClerk = OpenSession(u"Till", u"Clerk", u"till");
  // The whole text is compared because it also names the refused statement and its object in
  // parentheses.
  EXPECT_EQ(Exec(u"CREATE DATABASE Shop2 IN MEMORY", AsClerk),
            "ZodadudAV Error #502 Administrator privileges are required to perform this operation (CREATE DATABASE "
            "Shop2)");
  // A user may change its own password.
  EXPECT_EQ(Exec(u"ALTER USER Clerk PASSWORD 'changed'", AsClerk), "");
  AsClerk->Logout();
  // Logging in with the new password is the real check that the change was stored; the empty
  // answer above only says that the statement ran.
  AsClerk->Login(u"Clerk", u"changed");
  AsClerk->Logout();

  EXPECT_EQ(Exec(u"REVOKE Cashiers FROM Clerk"), "");
  EXPECT_EQ(Exec(u"RENAME ROLE Cashiers TO Tills"), "");
  EXPECT_EQ(Exec(u"DROP ROLE Tills"), "");
  EXPECT_EQ(Exec(u"RENAME USER Clerk TO Cashier"), "");
  EXPECT_EQ(Exec(u"DROP USER Cashier"), "");
  EXPECT_EQ(Config().Users().FindByName(u"Cashier", false), nullptr);
}

TEST_F(ConfigStatementsTest, GrantsGoPrivilegeByPrivilegeToEveryGrantee) {
  EXPECT_EQ(Exec(u"CREATE DATABASE Shop2 IN MEMORY"), "");
  for (const char16_t* Name : {u"A", u"B", u"C"})
    EXPECT_EQ(Exec(std::u16string(u"CREATE USER ") + Name + u" PASSWORD 'p'"), "");
  // Lists the privileges in stored order as "Select>A". The filter on the three users keeps
  // entries for other grantees out of the comparison, and the database is looked up at each call
  // so that the list is current.
  auto Grants = [&] {
    auto* Database = static_cast<TVODDatabaseContainer*>(Config().Databases()->FindByName(u"Shop2", true));
    std::vector<std::u16string> Result;
    for (int32_t i = 0; i < Database->Privileges().Count(); ++i) {
      TVODPrivilege* P = Database->Privileges().Privilege(i);
      const std::u16string& To = P->GrantedToName();
      if (To == u"A" || To == u"B" || To == u"C") Result.push_back(P->Name() + u">" + To);
    }
    return Result;
  };
  EXPECT_EQ(Exec(u"GRANT SELECT, BACKUP ON DATABASE Shop2 TO A, B, C"), "");
  // Two privileges for three users make six entries, and the privilege is the outer loop: Select
  // for A, B and C comes before Backup for the same three.
  EXPECT_EQ(Grants(), (std::vector<std::u16string>{u"Select>A", u"Select>B", u"Select>C", u"Backup>A", u"Backup>B",
                                                   u"Backup>C"}));
  EXPECT_EQ(Exec(u"REVOKE ALL PRIVILEGES ON DATABASE Shop2 FROM A, B, C"), "");
  EXPECT_TRUE(Grants().empty());
  EXPECT_EQ(Exec(u"GRANT ALL PRIVILEGES ON DATABASE Shop2 TO A"), "");
  // ALL PRIVILEGES is stored as separate entries, seven for the single grantee A. The list was
  // empty just before, so none of them is left from the earlier GRANT.
  EXPECT_EQ(Grants().size(), 7u);
  EXPECT_NE(Exec(u"GRANT SELECT ON DATABASE Shop2 TO Nobody"), "");
  // A single 80 for the failed GRANT also shows that the REVOKE and the earlier grants logged no
  // error.
  EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{80}));
}

TEST_F(ConfigStatementsTest, StoresGetTheEngineDefaults) {
  // The statement says nothing about signature, encryption, compression, timeout or pinging, so
  // the values checked for these below are the ones filled in for omitted clauses.
  EXPECT_EQ(Exec(u"CREATE STORE Remote AS REMOTE HOST 'shop.example' PORT 12010 USER u PASSWORD 'p' STORE Far"), "");
  auto* Remote = static_cast<TVODStore*>(Config().Stores()->FindByName(u"Remote", true));
  EXPECT_EQ(Remote->StoreType(), 2);
  EXPECT_EQ(Remote->HostName(), u"shop.example");
  EXPECT_EQ(Remote->Port(), 12010);
  // Compared with the session's own settings rather than with literals, since the store takes
  // these two from there.
  EXPECT_EQ(Remote->Signature(), Session->Settings().Signature());
  EXPECT_EQ(Remote->EncryptionPassword(), Session->Settings().EncryptionPassword());
  EXPECT_EQ(Remote->Compression(), 6);
  EXPECT_EQ(Remote->Timeout(), 180);
  EXPECT_FALSE(Remote->Ping());
  EXPECT_EQ(Remote->PingInterval(), 60);
  EXPECT_EQ(Remote->RemoteStore(), u"Far");

  // Replaces HOST and PORT by ADDRESS and SERVICE. The old pair must not linger beside the new
  // one: the host name goes back to empty and the port from 12010 to 0.
  EXPECT_EQ(Exec(u"ALTER STORE Remote AS REMOTE ADDRESS '10.0.0.2' SERVICE 'vod' USER u PASSWORD 'p' STORE Far "
                 u"ENCRYPTED COMPRESSION 9 PING 10"),
            "");
  Remote = static_cast<TVODStore*>(Config().Stores()->FindByName(u"Remote", true));
  EXPECT_EQ(Remote->Address(), u"10.0.0.2");
  EXPECT_EQ(Remote->HostName(), u"");
  EXPECT_EQ(Remote->Port(), 0);
  EXPECT_TRUE(Remote->Encrypted());
  EXPECT_EQ(Remote->Compression(), 9);
  EXPECT_TRUE(Remote->Ping());
  // The interval is not taken as written: PING 10 switches pinging on, but 30 is what the store
  // reports.
  EXPECT_EQ(Remote->PingInterval(), 30);

  EXPECT_EQ(Exec(u"CREATE STORE Local AS LOCAL PATH '" + Path("files") + u"' DESCRIPTION 'Files'"), "");
  auto* Local = static_cast<TVODStore*>(Config().Stores()->FindByName(u"Local", true));
  // Store type 1 stands for a LOCAL store, against 2 for the REMOTE one above.
  EXPECT_EQ(Local->StoreType(), 1);
  EXPECT_EQ(Local->Path(), Path("files"));
  EXPECT_EQ(Exec(u"RENAME STORE Local TO Files"), "");
  EXPECT_EQ(Exec(u"DROP STORE Files KEEP CONTENTS"), "");
  EXPECT_EQ(Config().Stores()->FindByName(u"Files", false), nullptr);
}

TEST_F(ConfigStatementsTest, JobsAreDefinedSwitchedAndReset) {
  EXPECT_EQ(Exec(u"CREATE JOB Nightly RUN AS Administrator FROM DATE '2026-01-01' TO DATE '2026-12-31' "
                 u"WEEKLY ON Mon, Fri BETWEEN TIME '01:00' AND TIME '02:00' CATEGORY 'night' BEGIN END "
                 u"DESCRIPTION 'Clean up'"),
            "");
  auto* Job = static_cast<TVODJob*>(Config().Jobs()->FindByName(u"Nightly", true));
  EXPECT_EQ(Job->RunType(), 2);
  EXPECT_EQ(Job->RunUserName(), u"Administrator");
  EXPECT_EQ(Job->DayNames(), u"Mon, Fri");
  EXPECT_EQ(Job->RunCategory(), u"night");
  EXPECT_EQ(Job->Description(), u"Clean up");
  // The slot's exact number is left open; what counts is that the new job was given one above
  // zero.
  EXPECT_GT(Job->LockSlot(), 0);
  // The stored definition prepares.
  EXPECT_NE(Session->PrepareJob(u"Nightly"), nullptr);

  // ALTER gives the schedule anew. The run type goes from 2 for WEEKLY to 3 for MONTHLY, and DAY
  // 15 is kept as a number while the months stay a list of names.
  EXPECT_EQ(Exec(u"ALTER JOB Nightly RUN AS Administrator FROM DATE '2026-01-01' TO DATE '2026-12-31' "
                 u"MONTHLY ON DAY 15 OF Jan, Jul BETWEEN TIME '01:00' AND TIME '02:00' BEGIN END"),
            "");
  Job = static_cast<TVODJob*>(Config().Jobs()->FindByName(u"Nightly", true));
  EXPECT_EQ(Job->RunType(), 3);
  EXPECT_EQ(Job->DayNumber(), 15);
  EXPECT_EQ(Job->MonthNames(), u"Jan, Jul");

  EXPECT_EQ(Exec(u"DISABLE JOB Nightly"), "");
  // Whether a job is enabled is asked of the session by name, not read from the job object.
  EXPECT_FALSE(Session->JobEnabled(u"Nightly"));
  // Without a name the statement covers the jobs as a whole, so it also undoes the DISABLE given
  // for Nightly alone.
  EXPECT_EQ(Exec(u"ENABLE JOBS"), "");
  EXPECT_TRUE(Session->JobEnabled(u"Nightly"));
  EXPECT_EQ(Exec(u"RESET JOB Nightly"), "");
  EXPECT_EQ(Exec(u"RENAME JOB Nightly TO Weekly"), "");
  // The routine took the new name and still prepares.
  TVODJob* Renamed = Session->PrepareJob(u"Weekly");
  // An assertion that ends the test here, because the next line dereferences the pointer.
  ASSERT_NE(Renamed, nullptr);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the text begins with the quoted new name.
  EXPECT_EQ(Renamed->Definition().Expression().rfind(u"JOB \"Weekly\"", 0), 0u);
  EXPECT_EQ(Exec(u"DROP JOB Weekly"), "");
  EXPECT_EQ(Config().Jobs()->Count(), 0);
  EXPECT_NE(Exec(u"RESET JOB Weekly"), "");
  // RESET of a job that has just been dropped is the test's only failure, logged as 98.
  EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{98}));
}

// Every schedule clause lands in the job fields its kind reads, and only
// in those.
TEST_F(ConfigStatementsTest, EachScheduleKindFillsItsOwnFields) {
  // One schedule clause with the values expected in the job. A field that the clause does not set
  // is expected as 0 or an empty text, which is how a value landing in the wrong field shows up.
  struct Case {
    const char16_t* Schedule;
    int32_t RunType;
    int32_t Interval;
    const char16_t* Days;
    const char16_t* Months;
    int32_t Ordinal, DayOfWeek;  // MONTHLY ON <ordinal> <day>
  };
  // DAILY and EVERY 4 HOURS name no days and get all seven. The string must outlive the table
  // below, which keeps only pointers into it.
  const std::u16string AllDays = u"Mon, Tue, Wed, Thu, Fri, Sat, Sun";
  // In the MONTHLY row, LAST is expected as ordinal 5 and Fri as day 5. WEEKLY and MONTHLY ON DAY
  // are covered by the job test above.
  const Case Cases[] = {
      {u"ONCE", kJobOnce, 0, u"", u"", 0, 0},
      {u"DAILY", kJobDaily, 0, AllDays.c_str(), u"", 0, 0},
      {u"HOURLY ON Sat, Sun", kJobHourly, 0, u"Sat, Sun", u"", 0, 0},
      {u"MONTHLY ON LAST Fri OF Mar, Dec", kJobMonthly, 0, u"", u"Mar, Dec", 5, 5},
      {u"EVERY 3 DAYS", kJobEveryDays, 3, u"", u"", 0, 0},
      {u"EVERY 2 WEEKS ON Tue", kJobEveryWeeks, 2, u"Tue", u"", 0, 0},
      {u"EVERY 4 HOURS", kJobEveryHours, 4, AllDays.c_str(), u"", 0, 0},
      {u"EVERY 15 MINUTES ON Wed", kJobEveryMinutes, 15, u"Wed", u"", 0, 0},
      {u"AT SERVER START", kJobAtServerStart, 0, u"", u"", 0, 0},
  };
  for (const Case& C : Cases) {
    // All rounds share the same checks, so the trace adds the schedule to a failure message to
    // tell which row it came from.
    SCOPED_TRACE(Utf8Text(C.Schedule));
    ASSERT_EQ(Exec(u"CREATE JOB Timed RUN AS Administrator FROM DATE '2026-01-01' TO DATE '2026-12-31' " +
                   std::u16string(C.Schedule) + u" BETWEEN TIME '01:00' AND TIME '02:00' BEGIN END"),
              "");
    auto* Job = static_cast<TVODJob*>(Config().Jobs()->FindByName(u"Timed", true));
    EXPECT_EQ(Job->RunType(), C.RunType);
    EXPECT_EQ(Job->Interval(), C.Interval);
    EXPECT_EQ(Job->DayNames(), C.Days);
    EXPECT_EQ(Job->MonthNames(), C.Months);
    // DayOfMonth holds the ordinal of a clause such as LAST Fri; the 15 of ON DAY 15 is read from
    // DayNumber instead.
    EXPECT_EQ(Job->DayOfMonth(), C.Ordinal);
    EXPECT_EQ(Job->DayOfWeek(), C.DayOfWeek);
    // The job name is used again in the next round, so a failed DROP ends the test instead of
    // making the following CREATE fail as well.
    ASSERT_EQ(Exec(u"DROP JOB Timed"), "");
  }
}

TEST_F(ConfigStatementsTest, ServerSessionStatementsDoNothingInALocalSession) {
  // No session with the number 3 is set up here, and the empty answers show that the statements
  // accept the number without raising an error.
  EXPECT_EQ(Exec(u"DISCONNECT SERVER SESSION 3"), "");
  EXPECT_EQ(Exec(u"REMOVE SERVER SESSION 3"), "");
  EXPECT_EQ(Exec(u"RESET SERVER SESSION STATISTICS 3"), "");
}

TEST_F(ConfigStatementsTest, WithoutALocalSessionTheStatementsAreNotExecutable) {
  // A database that does not derive from TVODConfigStatementTarget, so the handlers' dynamic cast
  // finds no session. Exec would wrap it in one that does, which is why its steps are written out
  // here.
  FakeDatabase Plain(u"Shop");
  TVODLocalExprEvaluator Evaluator(1, true);
  TVODEvaluatorContext Base;
  Base.SetDatabaseManager(&Plain);
  StatementExpr Expr;
  Expr.SetExpression(u"CREATE ROLE Cashiers");
  Expr.Compile();
  TVODContextScope Scope(Evaluator, Base);
  Evaluator.Initialize(Expr.Tokens());
  // Only the execution is expected to fail; compiling and initialising the same statement have
  // already gone through.
  EXPECT_NE(ErrorOf([&] { Evaluator.ExecuteStatement(Expr.Tokens()); }), "");
  // The fixture's own session must not have been used in place of the one that could not be found.
  EXPECT_EQ(Config().Roles().FindByName(u"Cashiers", false), nullptr);
}

}  // namespace

namespace {

// Reads the file in binary mode so that no byte is translated before the comparison. A file that
// cannot be opened gives an empty string, not an error.
std::string Bytes(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

TEST_F(ConfigStatementsTest, AlterDatabaseRewritesTheCatalogOnlyForANewEncryption) {
  std::filesystem::create_directories(Folder / "Shop2");
  const std::u16string Where = u"CREATE DATABASE Shop2 PATH '" + Path("Shop2") + u"'";
  ASSERT_EQ(Exec(Where), "");
  // The first open writes the catalog file.
  TVODDatabaseManager* Shop = Session->OpenDatabase(u"Shop2", ltShared);
  Session->CloseDatabase(Shop);
  std::filesystem::path Catalog;
  // The catalog is found by its extension, so the test does not depend on the rest of the file
  // name. If nothing matches, the path stays empty and the assertion after the loop ends the test.
  for (const auto& Entry : std::filesystem::directory_iterator(Folder / "Shop2"))
    if (Entry.path().extension() == ".VODCat") Catalog = Entry.path();
  ASSERT_FALSE(Catalog.empty());
  const std::string Plain = Bytes(Catalog);

  ASSERT_EQ(Exec(u"ALTER DATABASE Shop2 PATH '" + Path("Shop2") + u"' DESCRIPTION 'Only words'"), "");
  // Equal bytes show that a change of description alone leaves the catalog file as it was.
  EXPECT_EQ(Bytes(Catalog), Plain);
  ASSERT_EQ(Exec(u"ALTER DATABASE Shop2 PATH '" + Path("Shop2") + u"' ENCRYPTED CATALOG"), "");
  EXPECT_NE(Bytes(Catalog), Plain);
  EXPECT_TRUE(static_cast<TVODDatabaseContainer*>(Config().Databases()->FindByName(u"Shop2", true))->EncryptedCatalog());
  // The database opens with its catalog enciphered.
  Shop = Session->OpenDatabase(u"Shop2", ltShared);
  Session->CloseDatabase(Shop);

  // Nobody may have the database open while it changes.
  TVODDatabaseManager* Held = Session->OpenDatabase(u"Shop2", ltShared);
  // A different session tries the change while Session still holds the database open, so the
  // refusal comes from someone else's use of it.
  TVODLocalSessionManager* Other = OpenSession(u"Other", u"Administrator", u"ZorvaNight");
  EXPECT_NE(Exec(u"ALTER DATABASE Shop2 PATH '" + Path("Shop2") + u"' UNENCRYPTED CATALOG", Other), "");
  // Still enciphered: the refused ALTER must not have changed the stored definition either.
  EXPECT_TRUE(static_cast<TVODDatabaseContainer*>(Config().Databases()->FindByName(u"Shop2", true))->EncryptedCatalog());
  Session->CloseDatabase(Held);
}

TEST_F(ConfigStatementsTest, ModulesAreCheckedWhenTheyAreDefined) {
  const std::string Error = Exec(u"CREATE MODULE Filters PATH '" + Path("missing.so") + u"'");
  // 202 is the number of the error itself, while the 20 checked in the log below is the code of
  // the CREATE MODULE statement.
  EXPECT_NE(Error.find("Error #202"), std::string::npos) << Error;
  EXPECT_NE(Error.find("does not exist"), std::string::npos) << Error;
  // The file is checked before the module is added, so the failure leaves no entry behind.
  EXPECT_EQ(Config().Modules()->FindByName(u"Filters", false), nullptr);
  EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{20}));
}

}  // namespace

namespace {

TEST_F(ConfigStatementsTest, AMovedDatabaseTakesItsCatalogToTheNewPlace) {
  std::filesystem::create_directories(Folder / "Old");
  std::filesystem::create_directories(Folder / "New");
  ASSERT_EQ(Exec(u"CREATE DATABASE Shop2 PATH '" + Path("Old") + u"'"), "");
  auto* Shop = static_cast<TVODLocalDatabaseManager*>(Session->OpenDatabase(u"Shop2", ltShared));
  AddTable(*Shop, u"Sales", {u"Amount"});
  // CloseDatabase is given a variable of the base pointer type, as in the other tests. Shop has
  // the derived type and is assigned again further down.
  TVODDatabaseManager* Closing = Shop;
  Session->CloseDatabase(Closing);

  ASSERT_EQ(Exec(u"ALTER DATABASE Shop2 PATH '" + Path("New") + u"' DESCRIPTION 'Moved'"), "");
  // Another session reads the new definition from the file.
  TVODLocalSessionManager* Other = OpenSession(u"Other", u"Administrator", u"ZorvaNight");
  auto* Stored = static_cast<TVODDatabaseContainer*>(Other->Config()->Databases()->FindByName(u"Shop2", true));
  EXPECT_EQ(Stored->Path(), Path("New"));
  EXPECT_EQ(Stored->Description(), u"Moved");
  Shop = static_cast<TVODLocalDatabaseManager*>(Other->OpenDatabase(u"Shop2", ltShared));
  EXPECT_EQ(Shop->GetDatabasePath(), Path("New"));
  // The catalog is looked at only between BeginRead and EndRead.
  Shop->CatalogManager()->BeginRead();
  // Sales was added while the database lived in Old, so finding it through New shows that the
  // catalog moved along with the path.
  EXPECT_NE(Shop->Catalog()->DefaultSchema()->Tables().FindByName(u"Sales", false), nullptr);
  Shop->CatalogManager()->EndRead();

}

}  // namespace

#ifdef VOD_FIXTURE_MODULE_DIR
namespace {

// Builds the path from the directory given by the macro: "filter" becomes libvodfix_filter.so in
// it. Without the macro this part is not compiled at all.
std::u16string Fixture(const char* Name) {
  return U16(std::string(VOD_FIXTURE_MODULE_DIR) + "/libvodfix_" + Name + ".so");
}

TEST_F(ConfigStatementsTest, ModuleClientsNeedAModuleOfTheirKind) {
  // Three modules of different kinds, so that each client below can be tried with a fitting module
  // and two of them with a wrong one.
  ASSERT_EQ(Exec(u"CREATE MODULE Filters PATH '" + Fixture("filter") + u"' DESCRIPTION 'Text filters'"), "");
  ASSERT_EQ(Exec(u"CREATE MODULE Words PATH '" + Fixture("words") + u"'"), "");
  ASSERT_EQ(Exec(u"CREATE MODULE Migrations PATH '" + Fixture("migrator") + u"'"), "");
  EXPECT_EQ(Config().Modules()->FindByName(u"Filters", true)->Description(), u"Text filters");

  EXPECT_EQ(Exec(u"CREATE TEXT FILTER Html TYPE 'html' MODULE Filters DESCRIPTION 'Markup'"), "");
  EXPECT_EQ(Exec(u"CREATE WORD GENERATOR Stems MODULE Words"), "");
  EXPECT_EQ(Exec(u"CREATE MIGRATOR Legacy MODULE Migrations"), "");
  // A module of another kind is refused and nothing is added.
  EXPECT_NE(Exec(u"CREATE WORD GENERATOR Wrong MODULE Filters"), "");
  EXPECT_NE(Exec(u"CREATE MIGRATOR Wrong MODULE Words"), "");
  EXPECT_EQ(Config().WordGenerators()->FindByName(u"Wrong", false), nullptr);
  EXPECT_EQ(Config().Migrators()->FindByName(u"Wrong", false), nullptr);

  // Only the description is given, and the type and module set by CREATE have to survive, as the
  // checks below confirm.
  EXPECT_EQ(Exec(u"ALTER TEXT FILTER Html DESCRIPTION 'Pages'"), "");
  auto* Filter = static_cast<TVODTextFilter*>(Config().TextFilters()->FindByName(u"Html", true));
  EXPECT_EQ(Filter->Description(), u"Pages");
  EXPECT_EQ(Filter->FilterType(), u"html");
  EXPECT_EQ(Filter->ModuleName(), u"Filters");
  EXPECT_EQ(Exec(u"RENAME TEXT FILTER Html TO Markup"), "");
  EXPECT_EQ(Exec(u"RENAME WORD GENERATOR Stems TO Roots"), "");
  EXPECT_EQ(Exec(u"RENAME MIGRATOR Legacy TO Old"), "");
  // A module its clients use stays.
  EXPECT_NE(Exec(u"DROP MODULE Filters"), "");
  EXPECT_EQ(Exec(u"DROP TEXT FILTER Markup"), "");
  // The same DROP that was refused above succeeds once Markup, the only client of Filters, is
  // gone. The refused word generator left nothing that could hold the module.
  EXPECT_EQ(Exec(u"DROP MODULE Filters"), "");
  EXPECT_EQ(Exec(u"DROP WORD GENERATOR Roots"), "");
  EXPECT_EQ(Exec(u"DROP MIGRATOR Old"), "");
  EXPECT_EQ(Exec(u"ALTER MODULE Words PATH '" + Fixture("words") + u"' DESCRIPTION 'Stemming'"), "");
  EXPECT_EQ(Exec(u"RENAME MODULE Words TO Stemming"), "");
  // The description was set by the ALTER under the old name, so reading it here also shows that
  // RENAME keeps it.
  EXPECT_EQ(Config().Modules()->FindByName(u"Stemming", true)->Description(), u"Stemming");
}

}  // namespace
#endif
