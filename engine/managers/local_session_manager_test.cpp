/*
 * Drives a local session manager through its public calls and compares the resulting state, files
 * and exact error texts. Most tests share a fixture holding an engine, a temporary folder and one
 * session whose configuration lives in that folder. Users are added by updating the configuration
 * of the open session, so a test opens first, then adds users, then logs in. The last test makes
 * its own engine and compares pairs of sessions whose configurations are kept in memory.
 */
#include "engine/managers/local_session_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/catalog/type_objects.h"
#include "engine/catalog/users.h"
#include "engine/managers/base/function_codes.h"
#include "engine/managers/base/log_event.h"
#include "engine/managers/base/log_manager.h"
#include "engine/managers/test_managers_util.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

// Declaration order matters: the session is built from the engine and the folder's path, so both
// must be initialised before it. Destruction runs backwards, so the engine goes while the folder
// object still exists. Session is a plain pointer that the fixture does not delete.
class LocalSessionTest : public ::testing::Test {
 protected:
  qvs_test::TempFolder Folder;
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TVODLocalSessionManager* Session = NewSession(*Engine, {U16(Folder.str())});

  // Adds a user with a password, optionally disabled.
  void AddUser(const std::u16string& Name, const std::u16string& Password, bool Disabled = false) {
    // The user is built inside the update because it needs the configuration being changed, both
    // as its owner and for its lock slot. Add then takes over ownership.
    UpdateConfig(*Session, [&](TVODConfig& Config) {
      auto User = std::make_unique<TVODUser>(&Config);
      User->SetName(Name);
      User->SetPassword(Password);
      User->SetLockSlot(Config.GetNewUserLockSlot());
      User->SetDisabled(Disabled);
      Config.Users().Add(std::move(User));
    });
  }

  // Every event in the log, oldest first.
  std::vector<TVODLogEvent> Events() {
    // First and Next refill the same Event, so push_back keeps a copy of each before the next is
    // read. The walk ends at the first false, and an empty log gives an empty vector.
    std::vector<TVODLogEvent> Result;
    TVODLogManager& Log = *Session->LogManager();
    Log.BeginRead();
    TVODLogEvent Event(1);
    for (bool More = Log.First(Event); More; More = Log.Next(Event)) Result.push_back(Event);
    Log.EndRead();
    return Result;
  }
};

TEST_F(LocalSessionTest, OpenMakesTheConfigurationFilesAndCloseTakesEverythingDown) {
  Session->Open(u"qvs", u"Till", u"");
  EXPECT_TRUE(Session->Opened());
  for (const char* Name : {"VODConfig.VODCfg", "VODConfig.VODLck", "VODConfig.VODLog"})
    EXPECT_TRUE(std::filesystem::exists(Folder / Name)) << Name;
  TVODConfig* First = Session->Config();
  // Nobody else has this folder open, so the session gets slot 1. The failed-open test relies on
  // the same number.
  EXPECT_EQ(Session->SessionLockSlot(), 1);
  ASSERT_NE(Session->ConfigDatabaseManager(), nullptr);
  EXPECT_TRUE(Session->ConfigDatabaseManager()->Opened());

  Session->Open(u"qvs", u"Other", u"");  // already open: nothing
  // Had the second Open done anything, the name would now be Other.
  EXPECT_EQ(Session->Name(), u"Till");
  // Logs in so that the check after the reopen proves something: Close must also end the log-in.
  Session->Login(u"Administrator", u"ZorvaNight");

  Session->Close();
  EXPECT_FALSE(Session->Opened());
  EXPECT_FALSE(Session->Initialized());
  EXPECT_EQ(Session->Config(), nullptr);
  Session->Close();  // closed: nothing

  // A new open builds new components and nobody is logged in.
  Session->Open(u"qvs", u"Till", u"");
  EXPECT_NE(Session->Config(), nullptr);
  EXPECT_FALSE(Session->LoggedIn());
  (void)First;
  // No database Shop was ever added, yet the error speaks of the log-in, so that check comes
  // before the name is looked up. The refused operation is quoted in brackets.
  EXPECT_EQ(ErrorOf([&] { Session->OpenDatabase(u"Shop", ltShared); }),
            "ZodadudAV Error #500 A user must be logged in in order to perform this operation (OPEN DATABASE Shop)");
}

TEST_F(LocalSessionTest, TheConfigurationDatabaseIsMadeWhenFirstReachedAndOnlyThenDropped) {
  Session->Open(u"qvs", u"Till", u"");
  Session->Login(u"Administrator", u"ZorvaNight");
  // Nothing reached it yet: an open and a log-in do not make it.
  EXPECT_EQ(Session->ConfigDatabaseManagerIfMade(), nullptr);
  TVODDatabaseManager* Opened = Session->OpenDatabase(u"Configuration", ltShared);
  TVODLocalDatabaseManager* Made = Session->ConfigDatabaseManagerIfMade();
  ASSERT_NE(Made, nullptr);
  // Opening the configuration database by name gives the session's own manager for it, not a
  // second one beside it.
  EXPECT_EQ(Opened, Made);
  EXPECT_TRUE(Made->Opened());
  // Made as the open made it: its system tables are there and fill.
  TVODTableManager& Users = TableOf(*Made, u"Users");
  Users.CheckForChanges(false);
  Users.UnlockObject(ltRead);
  // At least one row, because the Administrator who has just logged in is a user of this
  // configuration.
  EXPECT_GE(Users.GetPhysicalRowCount(), 1);
  Session->CloseDatabase(Opened);
  Session->Close();
  EXPECT_EQ(Session->ConfigDatabaseManagerIfMade(), nullptr);

  // Reopened, used by no one, closed: nothing to drop, nothing left open.
  Session->Open(u"qvs", u"Till", u"");
  Session->Login(u"Administrator", u"ZorvaNight");
  Session->Close();
  EXPECT_FALSE(Session->Opened());
  // The next session makes it afresh.
  Session->Open(u"qvs", u"Till", u"");
  // ConfigDatabaseManager() makes the database on demand, while ConfigDatabaseManagerIfMade() only
  // reports it. Nobody is logged in here, so making it this way needs no user.
  ASSERT_NE(Session->ConfigDatabaseManager(), nullptr);
  EXPECT_TRUE(Session->ConfigDatabaseManager()->Opened());
}

TEST_F(LocalSessionTest, AnEmptyConfigurationPathRefusesToOpenAndLeavesTheSessionClosed) {
  // A second session on the same engine, so the fixture's own session and folder stay out of this
  // test.
  TVODLocalSessionManager* Empty = NewSession(*Engine, {u""});
  EXPECT_EQ(ErrorOf([&] { Empty->Open(u"qvs", u"S", u""); }), "ZodadudAV Error #409 The configuration path is empty");
  EXPECT_FALSE(Empty->Opened());
  EXPECT_FALSE(Empty->Initialized());
  // In memory no path is needed.
  Empty->Settings().SetConfigMemory(true);
  Empty->Open(u"qvs", u"S", u"");
  EXPECT_TRUE(Empty->Opened());
}

TEST_F(LocalSessionTest, AFailedOpenClosesWhatItOpenedAndLeavesTheSessionClosed) {
  // The file exists but its 200 letters are no configuration, so the open fails partway instead of
  // making a new file. Only the presence of an error is checked, not its text.
  std::ofstream(Folder / "VODConfig.VODCfg", std::ios::binary) << std::string(200, 'x');
  EXPECT_NE(ErrorOf([&] { Session->Open(u"qvs", u"S", u""); }), "");
  EXPECT_FALSE(Session->Opened());
  EXPECT_FALSE(Session->Initialized());
  // Its slot in the lock file was given back.
  std::filesystem::remove(Folder / "VODConfig.VODCfg");
  // A different session on the same folder must get slot 1 again. If the failed open had kept its
  // slot, this one would be given another number. The bad file has to go first, or this open would
  // fail as well.
  TVODLocalSessionManager* Next = NewSession(*Engine, {U16(Folder.str())});
  Next->Open(u"qvs", u"S", u"");
  EXPECT_EQ(Next->SessionLockSlot(), 1);
}

TEST_F(LocalSessionTest, SettingsChangeOnlyWhileClosed) {
  Session->Open(u"qvs", u"S", u"");
  // Only the number is compared, so the wording of this error may change without breaking the
  // test.
  EXPECT_NE(ErrorOf([&] { Session->Settings().SetConfigName(u"Other"); }).find("Error #408"), std::string::npos);
  Session->Close();
  Session->Settings().SetConfigName(u"Other");
  Session->Open(u"qvs", u"S", u"");
  // The name set while closed is used at the next open as the base of the file names: Other gives
  // Other.VODCfg.
  EXPECT_TRUE(std::filesystem::exists(Folder / "Other.VODCfg"));
}

TEST_F(LocalSessionTest, DataTypesAndCollationsAreFilledAtOpen) {
  Session->Open(u"qvs", u"S", u"");
  TVODConfig& Config = *Session->Config();
  // Stops the test on a mismatch, because the rows below index the list up to 33, the last of 34
  // entries.
  ASSERT_EQ(Config.DataTypes().Count(), 34);
  // Index is the position in the list, so the rows pin down the order of the data types as well as
  // their values.
  struct Row {
    int32_t Index;
    const char16_t* Name;
    int32_t Type;
    int32_t SubType;
  };
  // Several types share a type number and differ by subtype: Char and GUID are both type 1 with
  // 130 and 140, and the two intervals of type 14 have 248 and 8.
  for (const Row& R : {Row{0, u"Char", 1, 130}, Row{2, u"GUID", 1, 140}, Row{6, u"CLOB", 3, 150},
                       Row{18, u"Interval Month", 13, 2}, Row{23, u"Interval Day To MSecond", 14, 248},
                       Row{33, u"Interval MSecond", 14, 8}}) {
    TVODDataType* Type = Config.DataTypes().DataType(R.Index);
    EXPECT_EQ(Type->Name(), R.Name);
    EXPECT_EQ(Type->DataType(), R.Type);
    EXPECT_EQ(Type->SubType(), R.SubType);
  }
  // With a single collation the pair loop below would compare nothing and pass without proving
  // anything.
  ASSERT_GT(Config.Collations().Count(), 1);
  EXPECT_EQ(Config.Collations().Collation(0)->Name(), u"UNI");
  EXPECT_EQ(Config.Collations().Collation(0)->Description(), u"Unicode (Binary)");
  EXPECT_EQ(Config.Collations().Collation(0)->ID(), 0);
  // Each collation is compared with the later ones only, so every pair is checked once and none
  // with itself.
  for (int32_t i = 0; i < Config.Collations().Count(); ++i)
    for (int32_t j = i + 1; j < Config.Collations().Count(); ++j)
      EXPECT_NE(Config.Collations().Collation(i)->Name(), Config.Collations().Collation(j)->Name());
}

TEST_F(LocalSessionTest, LoginRefusesWrongOrMissingCredentialsWithOneMessage) {
  Session->Open(u"qvs", u"S", u"");
  AddUser(u"Clerk", u"Secret");
  AddUser(u"Gone", u"Secret", true);
  // One text serves all the cases below, so the answer does not tell whether the name is unknown,
  // the password wrong or the user disabled.
  const std::string Incorrect = "ZodadudAV Error #501 Login failed (The user name or password is incorrect)";
  struct Case {
    const char16_t* Name;
    const char16_t* Password;
  };
  // In order: wrong case in the password, no password, no name, an unknown name, the System user,
  // and a disabled user whose password is right.
  for (const Case& C : {Case{u"Clerk", u"secret"}, Case{u"Clerk", u""}, Case{u"", u"Secret"},
                        Case{u"Nobody", u"Secret"}, Case{u"System", u""}, Case{u"Gone", u"Secret"}}) {
    EXPECT_EQ(ErrorOf([&] { Session->Login(C.Name, C.Password); }), Incorrect) << ToUtf8(C.Name);
    EXPECT_FALSE(Session->LoggedIn());
    // ID 0 stands for nobody logged in, and a refused try must not leave any other ID behind.
    EXPECT_EQ(Session->CurrentUserID(), 0);
  }
  Session->Login(u"clerk", u"Secret  ");  // names ignore case; trailing blanks of passwords do not count
  EXPECT_TRUE(Session->LoggedIn());
  // The name comes back as it was stored, not as it was typed at the log-in.
  EXPECT_EQ(Session->CurrentUserName(), u"Clerk");
}

TEST_F(LocalSessionTest, TheLoginHandlerGetsThreeTriesAndCanAbort) {
  Session->Open(u"qvs", u"S", u"");
  int32_t Asked = 0;
  // The handler reports through its references: Handled says that it supplied a name and password.
  // The unnamed last flag keeps its value here; the next handler clears it to abort.
  Session->OnLogin = [&](bool& Handled, std::u16string& Name, std::u16string& Password, bool&) {
    Handled = true;
    ++Asked;
    Name = u"Administrator";
    Password = u"wrong";
  };
  EXPECT_EQ(ErrorOf([&] { Session->Login(u"Administrator", u"bad"); }),
            "ZodadudAV Error #501 Login failed (The maximum number of login attempts has been exceeded)");
  EXPECT_EQ(Asked, 2);  // the passed credentials were the first try

  Session->OnLogin = [&](bool& Handled, std::u16string&, std::u16string&, bool& Continue) {
    Handled = true;
    Continue = false;
  };
  EXPECT_EQ(ErrorOf([&] { Session->Login(u"", u""); }), "ZodadudAV Error #501 Login failed (Login aborted)");

  Asked = 0;
  Session->OnLogin = [&](bool& Handled, std::u16string& Name, std::u16string& Password, bool&) {
    Handled = true;
    Name = u"Administrator";
    // The count goes up before the comparison, so the first call makes it 1 and answers no, and
    // the second makes it 2 and gives the right password.
    Password = ++Asked == 2 ? u"ZorvaNight" : u"no";
  };
  Session->Login(u"", u"");
  EXPECT_TRUE(Session->LoggedIn());
  // The session stops asking once a try succeeds, although a third was still allowed.
  EXPECT_EQ(Asked, 2);
}

TEST_F(LocalSessionTest, LoginAndLogoutAreLoggedUnderTheUsersName) {
  Session->Open(u"qvs", u"Till 3", u"Front");
  Session->Login(u"Administrator", u"ZorvaNight");
  Session->Logout();
  Session->Logout();  // not logged in: nothing
  (void)ErrorOf([&] { Session->Login(u"Administrator", u"nope"); });
  const std::vector<TVODLogEvent> Log = Events();
  // The log-in, the log-out and the refused log-in. The second Logout must add no event, or the
  // indexes below would be off.
  ASSERT_EQ(Log.size(), 3u);
  EXPECT_EQ(Log[0].FunctionCode, vod_function::LoginToSession);
  EXPECT_EQ(Log[0].Category, 0);
  EXPECT_EQ(Log[0].UserName, u"Administrator");
  EXPECT_EQ(Log[0].SessionName, u"Till 3");
  EXPECT_EQ(Log[0].Build, 3);
  EXPECT_EQ(Log[1].FunctionCode, vod_function::LogoutFromSession);
  EXPECT_EQ(Log[1].UserName, u"Administrator");
  // A refused log-in is recorded as an error, category 2, with the same 501 that the caller gets.
  EXPECT_EQ(Log[2].Category, 2);
  EXPECT_EQ(Log[2].ErrorCode, 501);
}

TEST_F(LocalSessionTest, EventsFollowTheLogCategoriesAndRowChangesAreWarnings) {
  // Category n is let through by bit n of the mask: 6 is 2 + 4, so categories 1 and 2 pass and 0
  // is held back.
  Session->Settings().SetLogCategories(6);  // warnings and errors
  OpenAndLogin(*Session);
  Session->LogEvent(0, vod_function::OpenDatabase, u"skipped", 0);
  // Sent as an error but stored as category 1 because of its code 1008. The mask admits both
  // categories, so the event is kept under either.
  Session->LogEvent(2, vod_function::OpenDatabase, u"changed", 1008);
  const std::vector<TVODLogEvent> Log = Events();
  // The log-in's own event has category 0, so the mask drops it together with the skipped one.
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Category, 1);
  EXPECT_EQ(Log[0].Description, u"changed");
}

TEST_F(LocalSessionTest, TheUserStackActsAsSystemButNamesTheRealUser) {
  OpenAndLogin(*Session);
  TVODUser* Admin = Session->CurrentUser();
  Session->PopCurrentUser();  // no push: nothing
  EXPECT_EQ(Session->CurrentUser(), Admin);
  // The effective user is null as long as nothing has been pushed, even though somebody is logged
  // in.
  EXPECT_EQ(Session->GetEffectiveUser(), nullptr);
  Session->PushCurrentUser();
  // The first push has saved Admin, so the current user can now be replaced. The second push saves
  // System on top of it.
  Session->SetCurrentUser(Session->Config()->SystemUser());
  Session->PushCurrentUser();
  EXPECT_TRUE(Session->IsSystemUser());
  EXPECT_EQ(Session->GetEffectiveUser(), Session->Config()->SystemUser());
  // Checks run as System while the name still reads Administrator, so whatever is recorded by name
  // points to the real user.
  EXPECT_EQ(Session->CurrentUserName(), u"Administrator");
  // Two pushes need two pops: the first brings back System, the second Admin.
  Session->PopCurrentUser();
  Session->PopCurrentUser();
  EXPECT_EQ(Session->CurrentUser(), Admin);
  EXPECT_TRUE(Session->IsAdministrator());
  EXPECT_FALSE(Session->IsSystemUser());
}

TEST_F(LocalSessionTest, GuardChecksRaiseTheirTexts) {
  Session->Open(u"qvs", u"S", u"");
  AddUser(u"Clerk", u"Secret");
  Session->Login(u"Clerk", u"Secret");
  EXPECT_EQ(ErrorOf([&] { Session->CheckAdministrator(u"CREATE USER Bob"); }),
            "ZodadudAV Error #502 Administrator privileges are required to perform this operation (CREATE USER Bob)");
  // The entry used here is the Configuration database, which is present without the test adding
  // one. The true asks for it to be found, and the result is cast to the type that the privilege
  // check takes.
  auto* Shop = static_cast<TVODPrivilegedConfigObject*>(Session->Config()->Databases()->FindByName(u"Configuration", true));
  // The operation text is only quoted in the error; the database x that it names is never looked
  // up.
  EXPECT_EQ(ErrorOf([&] { Session->CheckConfigPrivilege(*Shop, 6, u"DROP DATABASE x"); }),
            "ZodadudAV Error #503 The current user does not have the proper privileges to perform this operation "
            "(DROP DATABASE x)");
  // Set last, so that the user could be added and the other checks made while the configuration
  // was still writable.
  Session->Config()->SetReadOnly(true);
  EXPECT_EQ(ErrorOf([&] { Session->CheckConfigReadOnly(u"CREATE USER Bob"); }),
            "ZodadudAV Error #403 The configuration VODConfig is read-only and this operation cannot be performed "
            "(CREATE USER Bob)");
}

TEST_F(LocalSessionTest, ModuleCallbackHandsOverPathsAndReadsAtMostTheGivenBytes) {
  Session->Settings().SetTempTablesPath(u"/tmp/qvs-temp");
  Session->Open(u"qvs", u"S", u"");
  // Through the configuration's event, as a module reaches it: the answers
  // travel back in the size.
  auto Call = [&](int32_t Kind, void* Data, int32_t& Size) { Session->Config()->DoModuleCallback(nullptr, Kind, Data, Size); };
  // Kind 1 answers with the configuration path and kind 2 with the path for temporary tables.
  for (const auto& [Kind, Path] : {std::pair{1, U16(Folder.str())}, std::pair{2, std::u16string(u"/tmp/qvs-temp")}}) {
    int32_t Size = 0;
    Call(Kind, nullptr, Size);
    // A null buffer asks for the size alone. It is in bytes, two for each character and no
    // terminator: /tmp/qvs-temp has 13 characters, so 26.
    EXPECT_EQ(Size, static_cast<int32_t>(Path.size() * 2));
    std::u16string Buffer(Path.size(), u'#');
    // One character short. It is a separate variable because the callback takes the size by
    // reference, and the full Size is still needed for the last call.
    int32_t Small = Size - 2;
    Call(Kind, Buffer.data(), Small);  // too small: nothing copied
    EXPECT_EQ(Buffer, std::u16string(Path.size(), u'#'));
    Call(Kind, Buffer.data(), Size);
    EXPECT_EQ(Buffer, Path);
  }

  std::vector<int32_t> Percents;
  bool GoOn = true;
  Session->WantProgress = true;
  Session->OnProgress = [&](int32_t Percent, bool& Continue) {
    Percents.push_back(Percent);
    Continue = GoOn;
  };
  Session->StartProgress();
  Percents.clear();  // the start reports 0
  // Starts at a value that is neither answer, so a callback that wrote nothing would be noticed.
  int32_t Answer = -1;
  // The percentage travels in the pointer itself and is never followed as an address. The answer
  // comes back in the size: 1 to go on, 0 to stop.
  Call(3, reinterpret_cast<void*>(intptr_t{40}), Answer);
  EXPECT_EQ(Answer, 1);
  GoOn = false;
  Call(3, reinterpret_cast<void*>(intptr_t{60}), Answer);
  EXPECT_EQ(Answer, 0);
  EXPECT_EQ(Percents, (std::vector<int32_t>{40, 60}));
  Session->EndProgress();

  std::u16string Said;
  Session->WantStatusMessages = true;
  Session->OnStatusMessage = [&](const std::u16string& Text) { Said = Text; };
  // Without a terminator, only the byte count can end the text. The c and d behind it would show
  // up in Said if more were read.
  const char16_t Unterminated[4] = {u'a', u'b', u'c', u'd'};
  int32_t Bytes = 4;  // two characters
  Session->ModuleCallback(4, const_cast<char16_t*>(Unterminated), Bytes);
  EXPECT_EQ(Said, u"ab");
}

// ----- configurations kept in memory

TEST(LocalSessionMemoryTest, IsolatedConfigurationsShareNothingAndSharedOnesShareAll) {
  // The engine is outside the loop, so both rounds run on the same one and differ only in the
  // isolation setting.
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  auto AddClerk = [](TVODLocalSessionManager& S) {
    UpdateConfig(S, [](TVODConfig& Config) {
      auto User = std::make_unique<TVODUser>(&Config);
      User->SetName(u"Clerk");
      User->SetPassword(u"pw");
      User->SetLockSlot(Config.GetNewUserLockSlot());
      Config.Users().Add(std::move(User));
    });
  };
  for (bool Isolation : {true, false}) {
    TVODLocalSessionManager* A = NewSession(*Engine, {u"", true, Isolation});
    TVODLocalSessionManager* B = NewSession(*Engine, {u"", true, Isolation});
    OpenAndLogin(*A, u"A");
    OpenAndLogin(*B, u"B");
    AddClerk(*A);
    B->ConfigManager()->BeginRead();
    // Asked not to insist, the look-up gives null for a missing user, which is the expected result
    // in the isolated round.
    const bool Seen = B->Config()->Users().FindByName(u"Clerk", false) != nullptr;
    B->ConfigManager()->EndRead();
    // With isolation B must not see the user that A added, and without it B must.
    EXPECT_EQ(Seen, !Isolation);
    A->Close();
    B->Close();
    // Each round removes its own sessions, so the shared round does not start with those of the
    // isolated one still on the engine.
    delete A;
    delete B;
  }
}

}  // namespace
