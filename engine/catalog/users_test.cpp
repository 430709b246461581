/*
 * Exercises a configuration's users, roles and role grants through the public calls a manager
 * would make. The fixture gives a test a fresh configuration holding the built-in objects; helpers
 * add named users and roles, rename them and drop them in the order the dependency checks need.
 * The stream tests write objects out and compare the bytes field by field, or hand-build older
 * streams and load them, so they pin the stored format. The last test needs no fixture data and
 * checks the arithmetic of the lock regions.
 */
#include "engine/catalog/users.h"

#include <gtest/gtest.h>

#include "engine/catalog/catalog_reader_test_util.h"
#include "engine/catalog/catalog_test_util.h"
#include "engine/catalog/lock_layout.h"
#include "engine/catalog/password_hash.h"
#include "engine/catalog/vod_config.h"

using namespace catalog_test;

namespace {

// GoogleTest constructs this fixture anew for each test, so users, grants and password changes
// made by one test are not seen by the next.
class UsersTest : public ::testing::Test {
 protected:
  // Declared before Reader on purpose: members are built in declaration order and destroyed in
  // reverse, and Reader receives Config in its constructor.
  TVODConfig Config{FastSettings()};
  // A drop reaches every database's catalog, the built-in ones included.
  TEmptyCatalogReader Reader{Config};

  // The list takes ownership through the moved pointer; the returned one is only borrowed and ends
  // with Drop. The lock slot comes from the configuration, so two added users do not share one. A
  // clashing or malformed name throws out of this call, which the naming test relies on.
  TVODUser* AddUser(const std::u16string& Name, const std::u16string& Password = u"pw") {
    auto User = std::make_unique<TVODUser>(&Config);
    User->SetName(Name);
    User->SetPassword(Password);
    User->SetLockSlot(Config.GetNewUserLockSlot());
    return static_cast<TVODUser*>(Config.Users().Add(std::move(User)));
  }
  // Roles carry neither password nor lock slot, so a name is enough.
  TVODRole* AddRole(const std::u16string& Name) {
    auto Role = std::make_unique<TVODRole>(&Config);
    Role->SetName(Name);
    return static_cast<TVODRole*>(Config.Roles().Add(std::move(Role)));
  }
  // The manager's rename: dependants first, then the name.
  void Rename(TVODConfigObject& Obj, const std::u16string& NewName) {
    // Runs while the object still bears its old name, so grants that record their granter by name
    // can be moved to the new one.
    Obj.AlterDependencies(NewName);
    Obj.SetName(NewName);
  }
  // The manager's drop: clear references, check none is left, free.
  void Drop(TVODConfigObjects& List, TVODConfigObject& Obj) {
    // References that can be given up are cleared first, such as the granter of a grant, which
    // falls back to System. What remains, such as a role still held by a user, makes
    // CheckDependencies throw, and Remove is then not reached.
    Obj.DropDependencies();
    Obj.CheckDependencies(u"dropped");
    List.Remove(&Obj);
  }
};

}  // namespace

TEST_F(UsersTest, NewConfigurationHoldsTheBuiltInObjects) {
  ASSERT_EQ(Config.Users().Count(), 2);
  EXPECT_EQ(Config.Users().User(0), Config.SystemUser());
  EXPECT_EQ(Config.SystemUser()->Name(), u"System");
  EXPECT_EQ(Config.SystemUser()->Description(), u"System User");
  EXPECT_TRUE(Config.SystemUser()->SystemObject());
  EXPECT_EQ(Config.SystemUser()->LockSlot(), 1);
  EXPECT_EQ(Config.AdminUser()->Name(), u"Administrator");
  // System is a system object and Administrator is not. The stream tests depend on this:
  // Administrator is written out with the configuration, System is not.
  EXPECT_FALSE(Config.AdminUser()->SystemObject());
  EXPECT_EQ(Config.AdminUser()->LockSlot(), 2);
  ASSERT_EQ(Config.Roles().Count(), 2);
  EXPECT_EQ(Config.AdminRole()->Name(), u"Administrators");
  EXPECT_EQ(Config.PublicRole()->Description(), u"Public Role");
  EXPECT_TRUE(Config.AdminUser()->HasBeenGrantedRole(*Config.AdminRole()));
  EXPECT_EQ(Config.AdminUser()->UserRoles().UserRole(0)->GrantedByName(), u"System");
  EXPECT_EQ(Config.ID(), 1);
  EXPECT_GT(Config.LastID(), 2);
  // Two users and two roles make four. Users come first, so index 3 is the second role, the public
  // one.
  EXPECT_EQ(Config.Authorizations().Count(), 4);
  EXPECT_EQ(Config.Authorizations().Objects(3), Config.PublicRole());
  EXPECT_TRUE(Config.IsAdministrator(Config.SystemUser()));
  EXPECT_TRUE(Config.IsAdministrator(Config.AdminUser()));
  // Creating the built-in objects must not count as a change, or a new configuration would look
  // unsaved from the start.
  EXPECT_FALSE(Config.Modified());
}

TEST_F(UsersTest, AdministratorPasswordIsASettingAndStoredHashed) {
  TVODConfig Default(FastSettings());
  EXPECT_TRUE(Default.AdminUser()->Login(u"ZorvaNight"));
  EXPECT_TRUE(IsPasswordHash(Default.AdminUser()->Password()));
  // Looks for the clear text inside the stored value too, so a prefix or suffix around an unhashed
  // password would also fail.
  EXPECT_EQ(Default.AdminUser()->Password().find(u"ZorvaNight"), std::u16string::npos);

  TVODConfigSettings Settings = FastSettings();
  Settings.AdminPassword = u"Other";
  TVODConfig Custom(Settings);
  EXPECT_TRUE(Custom.AdminUser()->Login(u"Other"));
  EXPECT_FALSE(Custom.AdminUser()->Login(u"ZorvaNight"));
}

// The default password is hashed once per process: a second build takes
// the same hash, while another password or iteration count gets its own.
TEST_F(UsersTest, BuiltInAdministratorHashIsMadeOncePerDefault) {
  TVODConfig First(FastSettings()), Second(FastSettings());
  EXPECT_EQ(First.AdminUser()->Password(), Second.AdminUser()->Password());
  // The change time must be set even when the hash itself is reused from an earlier build.
  EXPECT_NE(First.AdminUser()->PasswordChanged(), 0);

  TVODConfigSettings Other = FastSettings();
  // Trailing blanks do not belong to the password: it is set with two and the login below succeeds
  // without them.
  Other.AdminPassword = u"Other  ";
  TVODConfig ByPassword(Other);
  EXPECT_NE(ByPassword.AdminUser()->Password(), First.AdminUser()->Password());
  EXPECT_TRUE(ByPassword.AdminUser()->Login(u"Other"));
  EXPECT_FALSE(ByPassword.AdminUser()->Login(u"ZorvaNight"));

  TVODConfigSettings MoreRounds = FastSettings();
  // One more iteration with the same password must give another stored value. A cache keyed by the
  // password alone would hand back the first hash and fail the comparison.
  ++MoreRounds.PasswordIterations;
  TVODConfig ByRounds(MoreRounds);
  EXPECT_NE(ByRounds.AdminUser()->Password(), First.AdminUser()->Password());
  EXPECT_TRUE(ByRounds.AdminUser()->Login(u"ZorvaNight"));

  TVODConfigSettings Blank = FastSettings();
  // A password of blanks only counts as no password, and the constructor throws instead of
  // building an administrator without one.
  Blank.AdminPassword = u"  ";
  EXPECT_THROW(TVODConfig{Blank}, EVODException);
}

TEST_F(UsersTest, Login) {
  TVODUser* Bob = AddUser(u"Bob", u"Secret");
  EXPECT_TRUE(Bob->Login(u"Secret"));
  // Trailing blanks typed at login are ignored, while the next check shows that letter case is
  // not.
  EXPECT_TRUE(Bob->Login(u"Secret   "));
  EXPECT_FALSE(Bob->Login(u"secret"));
  EXPECT_FALSE(Bob->Login(u""));
  EXPECT_FALSE(Config.SystemUser()->Login(u""));
  // The password tried next is the right one, so the refusal can come only from the disabled flag.
  Config.AdminUser()->SetDisabled(true);
  EXPECT_FALSE(Config.AdminUser()->Login(u"ZorvaNight"));
}

TEST_F(UsersTest, PasswordWriter) {
  TVODUser* Bob = AddUser(u"Bob", u"Secret  ");
  EXPECT_NE(Bob->PasswordChanged(), 0);
  // Copied by value, so that the later SetPassword calls cannot change what the comparisons use.
  const std::u16string Hash = Bob->Password();
  // The user was created with two trailing blanks, so this is the same password after trimming.
  // The stored hash has to stay as it was, not be computed afresh.
  Bob->SetPassword(u"Secret");
  EXPECT_EQ(Bob->Password(), Hash) << "an equal password changes nothing";
  Bob->SetPassword(u"Other");
  EXPECT_NE(Bob->Password(), Hash);
  EXPECT_TRUE(Bob->Login(u"Other"));
  // Both the zero-length and the blanks-only text must give the same error, and the check after
  // the loop proves that refusal happens before the stored hash is touched.
  for (const char16_t* Blank : {u"", u"   "})
    ExpectEngineError([&] { Bob->SetPassword(Blank); }, 100,
                      u"There is an error in the metadata for the user Bob (The user password cannot be blank)");
  EXPECT_TRUE(Bob->Login(u"Other")) << "a refused password keeps the old one";
}

TEST_F(UsersTest, GeneratedSQL) {
  TVODUser* Bob = AddUser(u"Bob");
  // The script carries a placeholder, neither the password nor its hash, so a generated script has
  // to be completed before it can recreate the user.
  EXPECT_EQ(Bob->CreateSQL(), u"CREATE USER \"Bob\"\r\nPASSWORD '<Password>'");
  // Covers two treatments at once: the quote is doubled in the SQL literal and the trailing line
  // break and blanks are cut off.
  Bob->SetDescription(u"It's Bob\r\n  ");
  Bob->SetAttributes(u"a=1");
  EXPECT_EQ(Bob->CreateSQL(), u"CREATE USER \"Bob\"\r\nPASSWORD '<Password>'\r\nDESCRIPTION 'It''s Bob'\r\nATTRIBUTES 'a=1'");
  EXPECT_EQ(Bob->DropSQL(), u"DROP USER \"Bob\"");

  TVODRole* Clerks = AddRole(u"Clerks");
  EXPECT_EQ(Clerks->CreateSQL(), u"CREATE ROLE \"Clerks\"");
  Clerks->SetDescription(u"Till staff");
  EXPECT_EQ(Clerks->CreateSQL(), u"CREATE ROLE \"Clerks\"\r\nDESCRIPTION 'Till staff'");
  EXPECT_EQ(Clerks->DropSQL(), u"DROP ROLE \"Clerks\"");

  // The first argument is the granter, not the receiver. The grant is stored with Bob, named after
  // the role, and remembers who gave it.
  Bob->GrantRole(Config.AdminUser(), *Clerks);
  TVODUserRole* Grant = Bob->UserRoles().UserRole(0);
  EXPECT_EQ(Grant->CreateSQL(), u"GRANT \"Clerks\" TO \"Bob\"");
  EXPECT_EQ(Grant->DropSQL(), u"REVOKE \"Clerks\" FROM \"Bob\"");
  EXPECT_EQ(Grant->Name(), u"Clerks");
  EXPECT_EQ(Grant->GrantedBy(), Config.AdminUser());
}

TEST_F(UsersTest, NamesAreSharedByUsersAndRoles) {
  AddUser(u"Bob");
  AddRole(u"Clerks");
  // The clash is found across both lists and without regard to case. The message names the
  // existing object with its own type and spelling, not the one being added.
  ExpectEngineError([&] { AddRole(u"BOB"); }, 400, u"The user Bob already exists");
  ExpectEngineError([&] { AddUser(u"clerks"); }, 400, u"The role Clerks already exists");
  ExpectEngineError([&] { AddUser(u"bob"); }, 400, u"The user Bob already exists");
  EXPECT_NO_THROW(AddUser(u"j.smith")) << "a dot is allowed after the first character";
  ExpectEngineError([&] { AddUser(u".smith"); }, 406, u"Invalid user identifier '.smith'");
  ExpectEngineError([&] { AddRole(u"a/b"); }, 406, u"Invalid role identifier 'a/b'");
  // Four built-in objects plus Bob, Clerks and j.smith give 7; the five refused additions must
  // leave nothing behind.
  EXPECT_EQ(Config.Authorizations().Count(), 7);
}

TEST_F(UsersTest, GrantAndRevokeRoles) {
  TVODUser* Bob = AddUser(u"Bob");
  TVODRole* Clerks = AddRole(u"Clerks");
  Bob->GrantRole(Config.SystemUser(), *Clerks);
  // A second grant of the same role is silently ignored, so the count stays at 1.
  Bob->GrantRole(Config.SystemUser(), *Clerks);
  EXPECT_EQ(Bob->UserRoles().Count(), 1);
  // Revoking a role the user does not hold is no error and leaves the other grants alone.
  Bob->RevokeRole(*Config.AdminRole());
  EXPECT_EQ(Bob->UserRoles().Count(), 1);
  Bob->RevokeRole(*Clerks);
  EXPECT_EQ(Bob->UserRoles().Count(), 0);

  // Administrator rights come from holding the role, not from being the built-in user, so taking
  // the role away ends them.
  Config.AdminUser()->RevokeRole(*Config.AdminRole());
  EXPECT_FALSE(Config.IsAdministrator(Config.AdminUser()));
}

TEST_F(UsersTest, RenamingAndDroppingTheGranter) {
  TVODUser* Boss = AddUser(u"Boss");
  TVODUser* Bob = AddUser(u"Bob");
  TVODRole* Clerks = AddRole(u"Clerks");
  Bob->GrantRole(Boss, *Clerks);
  Rename(*Boss, u"Chief");
  EXPECT_EQ(Bob->UserRoles().UserRole(0)->GrantedByName(), u"Chief");
  // Unlike a granted role, a granter can be dropped: the grant survives and passes to System.
  Drop(Config.Users(), *Boss);
  EXPECT_EQ(Bob->UserRoles().UserRole(0)->GrantedByName(), u"System");
  // With false as second argument a missing name gives a null pointer.
  EXPECT_EQ(Config.Users().FindByName(u"Chief", false), nullptr);
}

TEST_F(UsersTest, AGrantedRoleCannotBeDropped) {
  TVODUser* Bob = AddUser(u"Bob");
  TVODRole* Clerks = AddRole(u"Clerks");
  Bob->GrantRole(Config.SystemUser(), *Clerks);
  // The user's grant is a reference that DropDependencies does not clear, so CheckDependencies
  // raises the error and the role stays in the list.
  ExpectEngineError([&] { Drop(Config.Roles(), *Clerks); }, 201,
                    u"The role Clerks cannot be dropped because it is still referenced by the user Bob");
}

TEST_F(UsersTest, UserLockRegionsAndSlots) {
  TVODUser* Four = AddUser(u"Four");
  // Moves the user to slot 4 and leaves slot 3 free. The next new slot must be 3, the gap after
  // the built-in slots 1 and 2, not 5.
  Four->SetLockSlot(4);
  EXPECT_EQ(Config.GetNewUserLockSlot(), 3);
  // A user's region starts at slot * 4096 + 8194: slot 1 gives 12290, and slot 4 below gives
  // 24578.
  EXPECT_EQ(Config.SystemUser()->GetLockOffset(ltShared), 12290);
  EXPECT_EQ(Config.SystemUser()->GetLockRange(ltExclusive), 4096);
  EXPECT_EQ(Four->GetLockOffset(ltExclusive), 4 * 4096 + 8194);
  // Users have no region for read or transaction locks, and both offset and range report that as
  // 0.
  EXPECT_EQ(Four->GetLockOffset(ltRead), 0);
  EXPECT_EQ(Four->GetLockRange(ltTransaction), 0);
}

TEST_F(UsersTest, UserStreamAtTheCurrentVersion) {
  TVODUser* Bob = AddUser(u"Bob");
  Bob->SetDescription(u"d");
  Bob->SetAttributes(u"at");
  Bob->SetDisabled(true);
  // One grant is enough to pin the nested layout: a count, then the fields of the grant with the
  // role stored by ID and the granter by name.
  Bob->GrantRole(Config.SystemUser(), *Config.PublicRole());
  TVODUserRole* Grant = Bob->UserRoles().UserRole(0);
  TVODMemoryStream Stream(1);
  Bob->Save(Stream, false);
  const Bytes Expected = Bytes()
                             .I32(Bob->ID()).Str(u"Bob").Str(u"d").Bool(false).Bool(false)
                             .Str(u"at")
                             .Str(Bob->Password()).I64(Bob->PasswordChanged()).Bool(true)
                             .I32(Bob->LockSlot()).I32(4096)
                             .I32(1).I32(Grant->ID()).Bool(false).Bool(false)
                             .I32(Config.PublicRole()->ID()).Str(u"System");
  EXPECT_EQ(StreamBytes(Stream), Expected.Data());

  TVODMemoryStream Crc(1);
  // The checksum form leaves out the user's ID, description and attributes and the grant's own ID,
  // so changes to those do not alter the checksum. The role's ID stays in.
  Bob->Save(Crc, true);
  const Bytes ExpectedCrc = Bytes()
                                .Str(u"Bob").Bool(false)
                                .Str(Bob->Password()).I64(Bob->PasswordChanged()).Bool(true)
                                .I32(Bob->LockSlot()).I32(4096)
                                .I32(1).Bool(false).I32(Config.PublicRole()->ID()).Str(u"System");
  EXPECT_EQ(StreamBytes(Crc), ExpectedCrc.Data());
}

TEST_F(UsersTest, ConfigurationOfVersion203LoadsUsersWithoutNewerFields) {
  TVODMemoryStream Stream(1);
  // Laid out by hand without the attributes and the password change time, and with eight
  // collection counts instead of nine. The password is in clear text with trailing blanks, to
  // check hashing and trimming on load.
  WriteBytes(Stream, Bytes()
                         .I64(20300).I32(50)
                         .I32(0).I32(0).I32(0)  // text filters, word generators, migrators
                         .I32(1)                // users
                         .I32(20).Str(u"Bob").Str(u"desc").Bool(false).Bool(false)
                         .Str(u"secret  ").Bool(false).I32(3).I32(4096)
                         .I32(1).I32(21).Bool(false).Bool(false).I32(Config.AdminRole()->ID()).Str(u"System")
                         .I32(0).I32(0).I32(0).I32(0));  // roles, databases, jobs, stores
  Config.Load(Stream);
  // Ending exactly at the end shows that no field was read too many or too few for this version.
  EXPECT_EQ(Stream.Position(), Stream.Size());
  EXPECT_EQ(Config.LastID(), 50);
  ASSERT_EQ(Config.Users().Count(), 2) << "System stays, Administrator is not in the stream";
  // Loading replaces the users other than System, so AdminUser can be null afterwards and callers
  // have to allow for it.
  EXPECT_EQ(Config.AdminUser(), nullptr);
  TVODUser* Bob = Config.Users().User(1);
  EXPECT_EQ(Bob->Name(), u"Bob");
  EXPECT_EQ(Bob->Attributes(), u"");
  // The older layout has no change time, and hashing the clear password during the load must not
  // invent one.
  EXPECT_EQ(Bob->PasswordChanged(), 0);
  EXPECT_EQ(Bob->LockSlot(), 3);
  EXPECT_TRUE(IsPasswordHash(Bob->Password())) << "a clear password is hashed on reading";
  EXPECT_TRUE(Bob->Login(u"secret"));
  EXPECT_TRUE(Config.IsAdministrator(Bob));
  EXPECT_FALSE(Config.Modified());
  // System, Bob and the two built-in roles: the stream lists no roles, yet the built-in ones
  // remain.
  EXPECT_EQ(Config.Authorizations().Count(), 4);

  // Written again at the engine's version, the newer fields are there.
  Config.SetVersion(Currency::FromRaw(kEngineCatalogVersion));
  // The version had to be raised before this, since a load leaves the configuration at the version
  // of its stream.
  Bob->SetAttributes(u"kept");
  TVODMemoryStream Again(1);
  Config.Save(Again, false);
  // Writing leaves the position at the end, so the stream is rewound before it is read.
  Again.SetPosition(0);
  TVODConfig Other(FastSettings());
  Other.Load(Again);
  TVODUser* Reloaded = static_cast<TVODUser*>(Other.Users().FindByName(u"Bob", true));
  EXPECT_EQ(Reloaded->Attributes(), u"kept");
  // A value that is already a hash must come back unchanged; hashing it again would lock the user
  // out.
  EXPECT_EQ(Reloaded->Password(), Bob->Password());
}

TEST_F(UsersTest, ConfigurationStreamOfANewConfiguration) {
  TVODUser* Admin = Config.AdminUser();
  TVODUserRole* Grant = Admin->UserRoles().UserRole(0);
  TVODMemoryStream Stream(1);
  Config.Save(Stream, false);
  // One user is written although two exist, since System is left out, and the role count is 0
  // because the built-in roles are left out too. Counting the users, nine collections follow the
  // last ID.
  const Bytes Expected = Bytes()
                             .I64(20500).I32(Config.LastID())
                             .I32(0).I32(0).I32(0)
                             .I32(1)
                             .I32(Admin->ID()).Str(u"Administrator").Str(u"Administrator User").Bool(false).Bool(false)
                             .Str(u"")
                             .Str(Admin->Password()).I64(Admin->PasswordChanged()).Bool(false).I32(2).I32(4096)
                             .I32(1).I32(Grant->ID()).Bool(false).Bool(false).I32(Config.AdminRole()->ID())
                             .Str(u"System")
                             .I32(0).I32(0).I32(0).I32(0).I32(0);
  EXPECT_EQ(StreamBytes(Stream), Expected.Data());
}

TEST_F(UsersTest, StreamsOfOlderVersionsHoldFewerCollections) {
  struct Case {
    int64_t Version;
    int32_t Collections;  // counts after LastID
  };
  // The versions sit at steps of the format, and each step adds one collection, from six up to
  // nine.
  for (const Case& C : {Case{10200, 6}, Case{10300, 7}, Case{20000, 8}, Case{20400, 9}}) {
    TVODConfig Fresh(FastSettings());
    Bytes B;
    B.I64(C.Version).I32(9);
    for (int32_t i = 0; i < C.Collections; ++i) B.I32(0);
    B.I32(77);  // whatever follows the configuration
    TVODMemoryStream Stream(1);
    WriteBytes(Stream, B);
    Fresh.Load(Stream);
    // The marker catches a wrong count both ways. For version 10300 with seven counts, reading six
    // would return a 0 here, and reading eight would swallow the 77 as a count.
    EXPECT_EQ(Stream.ReadInteger(), 77) << "version " << C.Version;
    EXPECT_EQ(Fresh.Version().Raw(), C.Version);
  }
}

TEST_F(UsersTest, NewerConfigurationIsRefused) {
  TVODMemoryStream Stream(1);
  // One raw unit above the engine's 20500, the smallest step that has to be refused.
  WriteBytes(Stream, Bytes().I64(20501).I32(9));
  ExpectEngineError([&] { Config.Load(Stream); }, 100,
                    u"There is an error in the metadata for the configuration  (The object has been updated by a newer "
                    u"version of the engine)");
  // The refusal must not leave the stream's version behind in the configuration.
  EXPECT_EQ(Config.Version().Raw(), kEngineCatalogVersion);
}

TEST(LockLayoutTest, RegionsOfTheLockFiles) {
  using namespace vod_lock_layout;
  TVODConfig Config(FastSettings());
  // The read and write region covers 4097 to 8192, next to the single transaction byte at 4096.
  EXPECT_EQ(Config.GetLockOffset(ltRead), 4097);
  EXPECT_EQ(Config.GetLockRange(ltWrite), 4096);
  EXPECT_EQ(Config.GetLockOffset(ltTransaction), 4096);
  EXPECT_EQ(Config.GetLockRange(ltTransaction), 1);
  EXPECT_EQ(Config.GetLockOffset(ltShared), 0);
  TVODLog Log(&Config);
  EXPECT_EQ(Log.GetLockOffset(ltWrite), 8194);
  // The first offset after the configuration's region, 4097 + 4096 = 8193, followed by the log's
  // own region at 8194.
  EXPECT_EQ(Log.GetLockOffset(ltTransaction), 8193);
  EXPECT_EQ(TableReadWriteOffset(1), 4096 + 16793601);
  EXPECT_EQ(TableSharedOffset(1), 12289);
  EXPECT_EQ(TableTransactionOffset(1), 16789505);
  // The region of the last table slot ends exactly where the first routine's begins, so a change
  // to the number of table slots shifts the routine offsets with it.
  EXPECT_EQ(TableReadWriteOffset(kMaxTableLockSlot) + kRegionSize, RoutineSharedOffset(1));
  EXPECT_EQ(JobLockOffset(1), 4096 + 16785410);
  EXPECT_EQ(ModuleLockOffset(1), 4096 + 50339842);
}
