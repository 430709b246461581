/*
 * These tests drive the engine's configuration statements (create, alter, rename, drop, grant,
 * revoke, settings, jobs) through local sessions and check the outcome in the stored file, the
 * session's objects, the status messages and the log. Most use a fixture that gives each test its
 * own folder, engine and administrator session, so sessions opened on that folder share one
 * configuration file. A change is normally a Begin call that hands out an object, edits to that
 * object, and an End call that stores it. Refused or interrupted changes must leave file and
 * objects agreeing, also with injected I/O faults. Two helper classes stand in for the execution
 * layer and the file manager.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/catalog/databases.h"
#include "engine/catalog/jobs.h"
#include "engine/catalog/catalog_expr.h"
#include "engine/catalog/privileges.h"
#include "engine/catalog/stores.h"
#include "engine/catalog/users.h"
#include "engine/foundation/fault_file.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/log_event.h"
#include "engine/managers/base/log_manager.h"
#include "engine/managers/local_execution.h"
#include "engine/managers/test_managers_util.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

// Binary mode keeps the bytes exact, with no newline translation. A file that cannot be opened
// yields an empty string rather than an error, so two reads of a missing file compare equal.
std::string FileBytes(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// The order of the members matters: the initializer of Admin calls Open, which needs Folder and
// Engine to exist already. Destruction runs the other way, so the engine goes before the folder
// its files live in.
class ConfigOperationsTest : public ::testing::Test {
 protected:
  qvs_test::TempFolder Folder;
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  // This runs while the fixture is still being constructed, before Messages exists, so Open must
  // not touch Messages.
  TVODLocalSessionManager* Admin = Open(u"Admin");
  std::vector<std::u16string> Messages;

  // Every session opened here points at the same folder and therefore the same configuration file,
  // which is how one test can watch a change from two sessions.
  TVODLocalSessionManager* Open(const std::u16string& Name) {
    TVODLocalSessionManager* Session = NewSession(*Engine, {U16(Folder.str())});
    OpenAndLogin(*Session, Name);
    return Session;
  }
  // Messages are collected only from this call on. Tests call it after their setup when they index
  // into Messages, so that setup statements do not shift the positions.
  void Record(TVODLocalSessionManager& Session) {
    Session.WantStatusMessages = true;
    Session.OnStatusMessage = [this](const std::u16string& Text) { Messages.push_back(Text); };
  }
  // Takes the whole Begin, edit, End path. The database's path is a subfolder named after it, but
  // this helper does not create that folder itself; tests that want it there beforehand make it
  // first.
  void CreateDatabase(TVODLocalSessionManager& Session, const std::u16string& Name) {
    TVODDatabaseContainer* Database = Session.BeginCreateDatabase(Name);
    Database->SetPath(U16((Folder / ToUtf8(Name)).string()));
    Session.EndCreateDatabase(Database);
  }
  // Goes through Admin because creating a user takes an administrator; the password has to be set
  // before End stores the object.
  void CreateUser(const std::u16string& Name, const std::u16string& Password) {
    TVODUser* User = Admin->BeginCreateUser(Name);
    User->SetPassword(Password);
    Admin->EndCreateUser(User);
  }
  // Counts the session's objects in memory, not the file, so comparing it alongside FileBytes
  // checks both sides.
  int32_t DatabaseCount(TVODLocalSessionManager& Session) { return Session.Config()->Databases()->Count(); }
  std::filesystem::path ConfigFile() { return Folder / "VODConfig.VODCfg"; }
};

TEST_F(ConfigOperationsTest, DatabaseLifecycleReportsItsStatusMessages) {
  Record(*Admin);
  std::filesystem::create_directories(Folder / "Shop2");
  CreateDatabase(*Admin, u"Shop2");

  // The alter uses two objects: the existing one that Begin returns and a separate new definition
  // that carries the edits. End receives both.
  TVODDatabaseContainer* Existing = Admin->BeginAlterDatabase(u"Shop2");
  // GetNewObject returns an owning pointer to a more general type. Releasing it, casting down and
  // wrapping it again keeps exactly one owner throughout.
  auto NewDefinition = std::unique_ptr<TVODDatabaseContainer>(static_cast<TVODDatabaseContainer*>(
      static_cast<TVODDatabaseContainers*>(Admin->Config()->Databases())->GetNewObject(Admin->CurrentUser()).release()));
  // Start from a copy of the stored database, so that whatever is not edited below keeps its
  // value.
  NewDefinition->Assign(*Existing, true);
  NewDefinition->SetTemporary(true);
  NewDefinition->SetDescription(u"Second shop");
  Admin->EndAlterDatabase(Existing, std::move(NewDefinition));

  Admin->RenameDatabase(u"Shop2", u"Shop3");
  // Passing true is for names that must exist, since the result is used at once. With false a
  // missing name gives nullptr, which the check after the drop relies on.
  auto* Renamed = static_cast<TVODDatabaseContainer*>(Admin->Config()->Databases()->FindByName(u"Shop3", true));
  EXPECT_EQ(Renamed->InternalName(), u"Shop3");
  EXPECT_EQ(Renamed->Description(), u"Second shop");
  Admin->DropDatabase(u"Shop3", false);
  EXPECT_EQ(Admin->Config()->Databases()->FindByName(u"Shop3", false), nullptr);

  // The whole list is compared, so an extra or missing message fails too. For the rename, the
  // first message carries the old name, Shop2, and the success message the new one, Shop3.
  const std::vector<std::u16string> Expected = {
      u"Creating the database Shop2...",  u"The database Shop2 was created successfully",
      u"Altering the database Shop2...",  u"The database Shop2 was altered successfully",
      u"Renaming the database Shop2...",  u"The database Shop3 was renamed successfully",
      u"Dropping the database Shop3...",  u"The database Shop3 was dropped successfully",
  };
  EXPECT_EQ(Messages, Expected);
}

TEST_F(ConfigOperationsTest, AFailedStatementLeavesTheFileAndTheObjectsAsTheyWere) {
  CreateDatabase(*Admin, u"Shop2");
  const std::string Before = FileBytes(ConfigFile());
  // Shop2 is already counted here. Adding Shop3 gives Count + 1, the failed statements must not
  // move it, and the final drop brings it back to Count.
  const int32_t Count = DatabaseCount(*Admin);
  Record(*Admin);

  // The name is taken: the add fails at End, which cancels.
  TVODDatabaseContainer* Twin = Admin->BeginCreateDatabase(u"Shop2");
  EXPECT_NE(ErrorOf([&] { Admin->EndCreateDatabase(Twin); }), "");
  EXPECT_EQ(Messages.back(), u"The creation of the database Shop2 did not complete");
  // A rename onto a taken name, a drop of a missing database, a system object.
  CreateDatabase(*Admin, u"Shop3");
  // Taken after Shop3 is stored, so the comparison below covers just the failed rename, drop and
  // alter.
  const std::string WithShop3 = FileBytes(ConfigFile());
  EXPECT_NE(ErrorOf([&] { Admin->RenameDatabase(u"Shop3", u"Shop2"); }), "");
  EXPECT_EQ(Messages.back(), u"The rename of the database Shop3 did not complete");
  EXPECT_NE(ErrorOf([&] { Admin->DropDatabase(u"Nowhere", false); }), "");
  // The system database is refused by Begin itself, so there is no object to pass to End.
  EXPECT_NE(ErrorOf([&] { Admin->BeginAlterDatabase(u"Configuration"); }), "");
  EXPECT_EQ(FileBytes(ConfigFile()), WithShop3);
  EXPECT_EQ(DatabaseCount(*Admin), Count + 1);
  // The session's objects came back from the file, not half changed.
  EXPECT_NE(Admin->Config()->Databases()->FindByName(u"Shop3", false), nullptr);

  // The next change still works from the file's state.
  Admin->DropDatabase(u"Shop3", false);
  EXPECT_EQ(DatabaseCount(*Admin), Count);
  (void)Before;
}

TEST_F(ConfigOperationsTest, ANonAdministratorIsRefusedButMayAlterItself) {
  CreateUser(u"Clerk", u"till");
  // Clerk needs its own user name and password, so the session is opened and logged in step by
  // step instead of through the fixture's Open.
  TVODLocalSessionManager* Clerk = NewSession(*Engine, {U16(Folder.str())});
  Clerk->Open(u"qvs", u"Clerk", u"");
  Clerk->Login(u"Clerk", u"till");

  // The refusal comes at Begin, before anything can be edited, and the text names both the
  // statement and its target.
  EXPECT_EQ(ErrorOf([&] { Clerk->BeginCreateDatabase(u"Shop2"); }),
            "ZodadudAV Error #502 Administrator privileges are required to perform this operation (CREATE DATABASE "
            "Shop2)");
  EXPECT_EQ(ErrorOf([&] { Clerk->BeginAlterUser(u"Administrator"); }),
            "ZodadudAV Error #502 Administrator privileges are required to perform this operation (ALTER USER "
            "Administrator)");
  // The exception for one's own user covers altering only; dropping oneself still needs
  // administrator privileges.
  EXPECT_NE(ErrorOf([&] { Clerk->DropUser(u"Clerk"); }).find("#502"), std::string::npos);

  // The lower-case name finds Clerk, so the match with the logged-in user ignores case.
  TVODUser* Self = Clerk->BeginAlterUser(u"clerk");
  Self->SetPassword(u"newpass");
  Clerk->EndAlterUser(Self);
  Clerk->Logout();
  // The old password must fail now, and that failed attempt must not stop the same session from
  // logging in with the new one.
  EXPECT_NE(ErrorOf([&] { Clerk->Login(u"Clerk", u"till"); }), "");
  Clerk->Login(u"Clerk", u"newpass");
}

TEST_F(ConfigOperationsTest, AUserLoggedInElsewhereCannotBeDroppedOrAltered) {
  CreateUser(u"Clerk", u"till");
  TVODLocalSessionManager* Clerk = NewSession(*Engine, {U16(Folder.str())});
  Clerk->Open(u"qvs", u"Clerk", u"");
  Clerk->Login(u"Clerk", u"till");
  // Taken after Clerk has logged in, so only the refused statements lie between the two reads of
  // the file.
  const std::string Before = FileBytes(ConfigFile());

  EXPECT_NE(ErrorOf([&] { Admin->DropUser(u"Clerk"); }).find("Error #300"), std::string::npos);
  EXPECT_NE(ErrorOf([&] { Admin->BeginAlterUser(u"Clerk"); }).find("Error #300"), std::string::npos);
  // Nor can a session drop the user it is logged in as.
  EXPECT_NE(ErrorOf([&] { Admin->DropUser(u"Administrator"); }).find("Error #300"), std::string::npos);
  EXPECT_EQ(FileBytes(ConfigFile()), Before);
  EXPECT_NE(Admin->Config()->Users().FindByName(u"Clerk", false), nullptr);

  // Logging out is enough to release the user: the session stays open, yet the drop now succeeds.
  Clerk->Logout();

  Admin->DropUser(u"Clerk");
  EXPECT_EQ(Admin->Config()->Users().FindByName(u"Clerk", false), nullptr);
}

TEST_F(ConfigOperationsTest, NewUsersBelongToPublicAndRolesAreGrantedAndRevoked) {
  CreateUser(u"Clerk", u"till");
  auto* User = static_cast<TVODUser*>(Admin->Config()->Users().FindByName(u"Clerk", true));
  EXPECT_TRUE(User->HasBeenGrantedRole(*Admin->Config()->PublicRole()));

  TVODConfigObject* Role = Admin->BeginCreateObject(TVODLocalSessionManager::ckRole, u"Cashiers");
  Admin->EndCreateObject(TVODLocalSessionManager::ckRole, Role);
  Record(*Admin);
  Admin->GrantRole(u"Clerk", u"Cashiers");
  // Renaming after the grant checks that the grant follows the role: Clerk was granted Cashiers
  // and must be found to hold Tills.
  Admin->RenameObject(TVODLocalSessionManager::ckRole, u"Cashiers", u"Tills");
  User = static_cast<TVODUser*>(Admin->Config()->Users().FindByName(u"Clerk", true));
  auto* Tills = static_cast<TVODRole*>(Admin->Config()->Roles().FindByName(u"Tills", true));
  EXPECT_TRUE(User->HasBeenGrantedRole(*Tills));
  Admin->RevokeRole(u"Clerk", u"Tills");
  EXPECT_FALSE(User->HasBeenGrantedRole(*Tills));
  EXPECT_EQ(Messages.front(), u"Granting the role Cashiers on the user Clerk...");
  EXPECT_EQ(Messages[1], u"The role Cashiers was granted successfully on the user Clerk");
  EXPECT_EQ(Messages.back(), u"The role Tills was revoked successfully on the user Clerk");

  // The built-in roles and users stay as they are.
  EXPECT_NE(ErrorOf([&] { Admin->BeginAlterObject(TVODLocalSessionManager::ckRole, u"Public"); }), "");
  EXPECT_NE(ErrorOf([&] { Admin->RevokeRole(u"System", u"Administrators"); }), "");
}

TEST_F(ConfigOperationsTest, GrantOfAllGrantsEveryPrivilegeAndRevokeOfAllRevokesThem) {
  CreateDatabase(*Admin, u"Shop2");
  CreateUser(u"Clerk", u"till");
  // Folds Clerk's privilege entries into one bit mask, one bit per privilege number, so the checks
  // do not depend on the order of the entries. The database is looked up afresh on each call.
  auto Entries = [&] {
    auto* Database = static_cast<TVODDatabaseContainer*>(Admin->Config()->Databases()->FindByName(u"Shop2", true));
    int32_t Bits = 0;
    for (int32_t i = 0; i < Database->Privileges().Count(); ++i) {
      TVODPrivilege* P = Database->Privileges().Privilege(i);
      if (P->GrantedToName() == u"Clerk") IncludeBit(Bits, P->Number());
    }
    return Bits;
  };
  Admin->GrantPrivilege(u"Clerk", u"Shop2", kPrivilegeSelect, 0);
  // A mask of 1 means that the bit for Select is the only one set.
  EXPECT_EQ(Entries(), 1);
  // Select is already held, so this also covers granting all on top of an existing grant.
  Admin->GrantPrivilege(u"Clerk", u"Shop2", kPrivilegeAll, 0);
  // Every privilege a database knows.
  int32_t DatabasePrivileges = 0;
  for (int32_t P : {kPrivilegeSelect, kPrivilegeCreate, kPrivilegeAlter, kPrivilegeDrop, kPrivilegeMaintain,
                    kPrivilegeBackup, kPrivilegeRestore})
    IncludeBit(DatabasePrivileges, P);
  // The grant of all must show up as the seven separate privileges listed above, with no extra bit
  // of its own.
  EXPECT_EQ(Entries(), DatabasePrivileges);
  Admin->RevokePrivilege(u"Clerk", u"Shop2", kPrivilegeAll, 0);
  EXPECT_EQ(Entries(), 0);
  EXPECT_NE(ErrorOf([&] { Admin->GrantPrivilege(u"Nobody", u"Shop2", kPrivilegeSelect, 0); }), "");
}

TEST_F(ConfigOperationsTest, AnotherSessionAndAnotherProcessSeeANewDatabase) {
  // Opened before Shop2 exists, so finding it below proves that an already open session picks up
  // the change.
  TVODLocalSessionManager* Other = Open(u"Other");
  std::filesystem::create_directories(Folder / "Shop2");
  CreateDatabase(*Admin, u"Shop2");
  EXPECT_NE(Other->OpenDatabase(u"Shop2", ltShared), nullptr);

  // A database made by a process that has gone.
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    // The exit code is the child's only report to the parent; it stays 1 unless every step gets
    // through.
    int Code = 1;
    try {
      auto ChildEngine = NewEngine();
      TVODLocalSessionManager* Session = NewSession(*ChildEngine, {U16(Folder.str())});
      OpenAndLogin(*Session, u"Child");
      TVODDatabaseContainer* Database = Session->BeginCreateDatabase(u"Shop9");
      Session->EndCreateDatabase(Database);
      Code = 0;
    } catch (...) {
    }
    // Leaving with _exit skips destructors and the test framework's shutdown. A normal return
    // would run the fixture's teardown in the child, on the folder the parent still uses.
    _exit(Code);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  // The exit status has a meaning only when the child ended normally, so this has to be checked
  // first.
  ASSERT_TRUE(WIFEXITED(Status));
  ASSERT_EQ(WEXITSTATUS(Status), 0);
  // An empty read bracket is enough to bring this session's objects up to date with the file.
  Other->ConfigManager()->BeginRead();
  Other->ConfigManager()->EndRead();
  EXPECT_NE(Other->Config()->Databases()->FindByName(u"Shop9", false), nullptr);
}

TEST_F(ConfigOperationsTest, StoresTakeASlotAndDefaultPrivilegesAndRename) {
  TVODConfigObject* Store = Admin->BeginCreateObject(TVODLocalSessionManager::ckStore, u"Backups");
  Admin->EndCreateObject(TVODLocalSessionManager::ckStore, Store);
  auto* Stores = Admin->Config()->Stores();
  auto* Made = static_cast<TVODStore*>(Stores->FindByName(u"Backups", true));
  // The test sets neither a slot nor privileges, so both must have been filled in by the Begin and
  // End calls.
  EXPECT_GT(Made->LockSlot(), 0);
  EXPECT_GT(Made->Privileges().Count(), 0);
  Admin->RenameStore(u"Backups", u"Archive");
  EXPECT_EQ(Stores->FindByName(u"Archive", true)->InternalName(), u"Archive");
  Admin->DropStore(u"Archive", false);
  EXPECT_EQ(Stores->FindByName(u"Archive", false), nullptr);
}

// Records what the managers hand to execution; fails when asked to.
class JobExecution : public TVODLocalExecution {
 public:
  // Holds the database name, a colon and the text of the last routine that succeeded.
  std::u16string Ran;
  bool Fail = false;
  std::unique_ptr<TVODSessionEvaluation> CreateSessionEvaluation(TVODLocalSessionManager&) override {
    return std::make_unique<TVODSessionEvaluation>();
  }
  // The job test only needs ExecuteRoutine, so the cursor and the prepare calls below just return
  // nullptr.
  std::unique_ptr<TVODCursor> OpenCursor(TVODLocalDatabaseManager&, TVODVirtualTableManager&, const std::u16string&,
                                         bool, bool, bool) override {
    return nullptr;
  }
  std::unique_ptr<TVODStatementManager> PrepareStatement(TVODLocalDatabaseManager&, const std::u16string&, int32_t,
                                                         int32_t) override {
    return nullptr;
  }
  std::unique_ptr<TVODProcedureManager> PrepareProcedure(TVODLocalDatabaseManager&, const std::u16string&) override {
    return nullptr;
  }
  std::unique_ptr<TVODScriptManager> PrepareScript(TVODLocalDatabaseManager&, const std::u16string&) override {
    return nullptr;
  }
  void ExecuteRoutine(TVODLocalDatabaseManager& Database, const std::u16string& Text, TVODParamValues*) override {
    // Throws before Ran is assigned, so a failed run leaves the text of the earlier one in place.
    if (Fail) throw EVODException(1000, u"The job failed");
    Ran = Database.Database()->Name() + u":" + Text;
  }
  void ExportCursor(TVODCursor&, TVODStream&) override {}
  void ImportCursor(TVODCursor&, TVODStream&, int64_t) override {}
};

TEST_F(ConfigOperationsTest, JobsRunThroughExecutionAndNeverRaise) {
  JobExecution Execution;
  // The engine is given the address of a local object that dies before the fixture's engine does,
  // which is why the last line of the test sets it back to nullptr.
  Engine->SetLocalExecution(&Execution);
  const std::u16string Body = u"JOB \"Nightly\"\r\nBEGIN\r\nEND";
  TVODConfigObject* Job = Admin->BeginCreateObject(TVODLocalSessionManager::ckJob, u"Nightly");
  static_cast<TVODJob*>(Job)->Definition().SetExpression(Body);
  Admin->EndCreateObject(TVODLocalSessionManager::ckJob, Job);

  Admin->DisableJob(u"Nightly");
  EXPECT_FALSE(Admin->JobEnabled(u"Nightly"));
  Admin->EnableJobs();
  EXPECT_TRUE(Admin->JobEnabled(u"Nightly"));
  // An unknown job counts as not enabled; asking about it is no error.
  EXPECT_FALSE(Admin->JobEnabled(u"Missing"));

  // Returns nullptr instead of raising, but leaves an error in the log: the first of the two
  // checked below.
  EXPECT_EQ(Admin->PrepareJob(u"Missing"), nullptr);
  TVODJob* Prepared = Admin->PrepareJob(u"Nightly");
  ASSERT_NE(Prepared, nullptr);
  Admin->ExecuteJob(Prepared);
  // The job's text runs against the Configuration database, so the recorded string is that name, a
  // colon and the body.
  EXPECT_EQ(Execution.Ran, u"Configuration:" + Body);
  auto* Stored = static_cast<TVODJob*>(Admin->Config()->Jobs()->FindByName(u"Nightly", true));
  EXPECT_NE(Stored->LastRun(), 0);
  Admin->ResetJob(u"Nightly");
  EXPECT_EQ(Stored->LastRun(), 0);

  Execution.Fail = true;
  // Execution throws error 1000 here. ExecuteJob has to keep it from the caller and log it
  // instead.
  EXPECT_NO_THROW(Admin->ExecuteJob(Admin->PrepareJob(u"Nightly")));
  // Both failures are in the log under their function codes.
  TVODLogManager& Log = *Admin->LogManager();
  Log.BeginRead();
  TVODLogEvent Event(1);
  std::vector<std::pair<int32_t, int32_t>> Errors;
  // First and Next fill the same Event and return false when there is nothing more. Only error
  // entries are kept, as the log may hold other categories.
  for (bool More = Log.First(Event); More; More = Log.Next(Event))
    if (Event.Category == lcError) Errors.emplace_back(Event.FunctionCode, Event.ErrorCode);
  Log.EndRead();
  // An assertion that ends the test here, because the lines below index both elements.
  ASSERT_EQ(Errors.size(), 2u);
  // Code 93 belongs to the failed PrepareJob on Missing, code 94 to the failed ExecuteJob, which
  // also carries the thrown error number 1000.
  EXPECT_EQ(Errors[0].first, 93);
  EXPECT_EQ(Errors[1], std::make_pair(94, 1000));

  Admin->RenameJob(u"Nightly", u"Weekly");
  Admin->DropJob(u"Weekly");
  EXPECT_EQ(Admin->Config()->Jobs()->Count(), 0);
  Engine->SetLocalExecution(nullptr);
}

}  // namespace

namespace {

TEST_F(ConfigOperationsTest, SettingsNameExistingObjectsAndAnEmptyNameClears) {
  TVODConfigObject* Store = Admin->BeginCreateObject(TVODLocalSessionManager::ckStore, u"Archive");
  Admin->EndCreateObject(TVODLocalSessionManager::ckStore, Store);
  Record(*Admin);
  // Set in lower case but read back as Archive: the setting takes the spelling of the store it
  // found, not of the argument.
  Admin->SetBackupsStore(u"archive");
  EXPECT_EQ(Admin->BackupsStore(), u"Archive");
  EXPECT_EQ(Messages.back(), u"The backups store setting was set successfully");
  Admin->SetFilesStore(u"Archive");
  Admin->SetUpdatesStore(u"Archive");
  EXPECT_EQ(Admin->FilesStore(), u"Archive");
  EXPECT_EQ(Admin->UpdatesStore(), u"Archive");

  EXPECT_NE(ErrorOf([&] { Admin->SetBackupsStore(u"Missing"); }), "");
  // The refused name must not have replaced or cleared the earlier value.
  EXPECT_EQ(Admin->BackupsStore(), u"Archive");
  EXPECT_NE(ErrorOf([&] { Admin->SetMigrator(u"Missing"); }), "");
  EXPECT_NE(ErrorOf([&] { Admin->SetInformationCollation(u"Nowhere"); }), "");
  Admin->SetInformationCollation(u"UNI");
  EXPECT_EQ(Messages.back(), u"The information collation setting was set successfully");

  // No look-up at all for an empty name, so no log-in is needed either.
  Admin->Logout();
  Admin->SetBackupsStore(u"");
  Admin->SetMigrator(u"");
  EXPECT_EQ(Admin->BackupsStore(), u"");
}

}  // namespace

namespace {

// A session whose configuration files go through the fault seam.
class FaultySession : public TestSession {
 public:
  using TestSession::TestSession;
  // As a member of the derived class this is destroyed before the base session is, so the session
  // has to be closed while it still exists.
  TVODFaultFileManager Faults;
  TVODFileManager& GetConfigFileManager() override { return Faults; }
};

TEST(ConfigOperationsFaults, AFailedRewriteLeavesTheFileAndTheObjectsAsTheyWere) {
  qvs_test::TempFolder Folder;
  auto Engine = NewEngine();
  // Built directly because the test needs this session type; the configuration path therefore has
  // to be set by hand before opening.
  auto* Session = new FaultySession(Engine.get(), false, true);
  Session->Settings().SetConfigPath(U16(Folder.str()));
  OpenAndLogin(*Session, u"Faulty");
  const auto File = Folder / "VODConfig.VODCfg";
  const std::string Before = FileBytes(File);

  // Each write and each sync of the rewrite in turn fails; the first run
  // that meets no fault is the one that creates the database.
  for (TVODFaultKind Kind : {TVODFaultKind::fkWrite, TVODFaultKind::fkSync}) {
    bool Created = false;
    // N picks which operation of the given kind fails. If the rewrite made three writes, N = 1 to
    // 3 would each hit one and N = 4 would meet no fault. The limit of 40 keeps a rewrite that
    // never succeeds from looping forever.
    for (int32_t N = 1; N < 40 && !Created; ++N) {
      SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(Kind) << " at " << N);
      const std::string Start = FileBytes(File);
      Session->Faults.FailAt(Kind, N, EIO);
      // Begin and End share one lambda, so a fault in either is caught, and an empty string means
      // both went through.
      const std::string Error = ErrorOf([&] {
        TVODDatabaseContainer* Database = Session->BeginCreateDatabase(u"Shop2");
        Session->EndCreateDatabase(Database);
      });
      // Cleared before the checks and the next round, so a fault that was never reached cannot hit
      // a later operation.
      Session->Faults.ClearFaults();
      // The session's objects are always the file's: a change the file
      // lost is gone from memory too. (A sync failing after the commit
      // point reports an error for a change the file keeps.)
      const bool Written = FileBytes(File) != Start;
      EXPECT_EQ(Session->Config()->Databases()->FindByName(u"Shop2", false) != nullptr, Written);
      if (Error.empty()) {
        EXPECT_TRUE(Written);
      }
      // Follows the file, not the error text: a late sync failure reports an error although the
      // database is stored, and trying to create it again would then fail on the taken name.
      Created = Written;
    }
    ASSERT_TRUE(Created);
    // The next round starts without the database.
    Session->DropDatabase(u"Shop2", false);
  }
  // Whatever failed on the way, another session reads a whole file.
  TVODLocalSessionManager* Reader = NewSession(*Engine, {U16(Folder.str())});
  OpenAndLogin(*Reader, u"Reader");
  EXPECT_EQ(Reader->Config()->Databases()->FindByName(u"Shop2", false), nullptr);
  // Only the size is compared, since the file has been rewritten by creates and drops in between
  // and its bytes need not match.
  EXPECT_EQ(FileBytes(File).size(), Before.size());
  // The fault seam goes with the session object: its files close first.
  Session->Close();
}

}  // namespace

namespace {

TEST_F(ConfigOperationsTest, ASessionClosedBetweenBeginAndEndLeavesNothingBehind) {
  TVODDatabaseContainer* Database = Admin->BeginCreateDatabase(u"Shop2");
  Database->SetDescription(u"never stored");
  // Closing takes the place of End, so the pending database must be discarded together with its
  // edits.
  Admin->Close();
  TVODLocalSessionManager* Next = Open(u"Next");
  EXPECT_EQ(Next->Config()->Databases()->FindByName(u"Shop2", false), nullptr);
  // The configuration's transaction lock went with the session.
  CreateDatabase(*Next, u"Shop2");
}

}  // namespace
