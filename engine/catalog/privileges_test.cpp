/*
 * Checks privilege handling on a minimal owned object type instead of a real catalog object, so
 * grants, roles, ownership and visibility can be tested apart from table or schema behaviour. The
 * fixture puts one user and one role into a configuration and parents a collection of test objects
 * to it. Tests add members to that collection, grant or revoke on a member, then ask the same
 * member what the user may do or see. Owner removal, renames and searches go through the
 * collection instead. Stream layout depends on the version held by the configuration, so that
 * version has to be set before an object is loaded or saved.
 */
#include "engine/catalog/privileges.h"

#include <gtest/gtest.h>

#include "engine/catalog/catalog_test_util.h"
#include "engine/catalog/users.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/string_utils.h"

using namespace catalog_test;

namespace {

class TShelf : public TVODPrivilegedConfigObject {
 public:
  using TVODPrivilegedConfigObject::TVODPrivilegedConfigObject;
  std::u16string GetTypeName() const override { return u"shelf"; }
};

class TShelves : public TVODPrivilegedConfigObjects {
 public:
  using TVODPrivilegedConfigObjects::TVODPrivilegedConfigObjects;
  // The expected lookup errors carry this word, as in "The shelf Shelf does not exist".
  std::u16string GetTypeName() const override { return u"shelf"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override { return std::make_unique<TShelf>(Config()); }
  std::unique_ptr<TVODConfigObject> CreateOwnedMember(TVODUser* Owner) override {
    return std::make_unique<TShelf>(Config(), Owner);
  }
  // Names the new member before handing it over. Ownership moves into the collection, so the
  // returned pointer is borrowed. The base Add has to be qualified, because this two-argument Add
  // hides it.
  TShelf* Add(const std::u16string& Name, TVODUser* Owner) {
    auto Member = GetNewObject(Owner);
    Member->SetName(Name);
    return static_cast<TShelf*>(TVODConfigObjects::Add(std::move(Member)));
  }
};

// Config is declared before Shelves because Shelves is built with its address; destruction then
// runs in the reverse order. Bob and Clerks are borrowed pointers to objects owned by the
// configuration's collections.
class PrivilegesTest : public ::testing::Test {
 protected:
  TVODConfig Config{FastSettings()};
  TShelves Shelves{&Config};
  TVODUser* Bob = nullptr;
  TVODRole* Clerks = nullptr;

  void SetUp() override {
    Shelves.SetParent(&Config);
    auto User = std::make_unique<TVODUser>(&Config);
    User->SetName(u"Bob");
    User->SetPassword(u"pw");
    Bob = static_cast<TVODUser*>(Config.Users().Add(std::move(User)));
    auto Role = std::make_unique<TVODRole>(&Config);
    Role->SetName(u"Clerks");
    Clerks = static_cast<TVODRole*>(Config.Roles().Add(std::move(Role)));
  }
};

}  // namespace

TEST_F(PrivilegesTest, VisibleWithSelectOrExecuteOnly) {
  TShelf* Shelf = Shelves.Add(u"Shelf", Config.SystemUser());
  EXPECT_FALSE(Shelf->ObjectVisible(Bob));
  Shelf->GrantPrivilege(Config.SystemUser(), Bob, kPrivilegeInsert);
  EXPECT_FALSE(Shelf->ObjectVisible(Bob)) << "Insert alone does not show the object";
  EXPECT_TRUE(Shelf->CheckPrivilege(Bob, kPrivilegeInsert));
  Shelf->GrantPrivilege(Config.SystemUser(), Bob, kPrivilegeExecute);
  EXPECT_TRUE(Shelf->ObjectVisible(Bob));
  // Bob still holds Insert after this, so having some grant left is not enough to keep the object
  // visible.
  Shelf->RevokePrivilege(Bob, kPrivilegeExecute);
  EXPECT_FALSE(Shelf->ObjectVisible(Bob));
  Shelf->GrantPrivilege(Config.SystemUser(), Bob, kPrivilegeSelect);
  EXPECT_TRUE(Shelf->ObjectVisible(Bob));
}

TEST_F(PrivilegesTest, RoleGrantsCountForMembersAndRevokingTheRoleActsAtOnce) {
  TShelf* Shelf = Shelves.Add(u"Shelf", Config.SystemUser());
  Shelf->GrantPrivilege(Config.SystemUser(), Clerks, kPrivilegeSelect);
  // Asking before Bob is a member means the later positive answer also shows that GrantRole takes
  // effect on a question already answered once.
  EXPECT_FALSE(Shelf->CheckPrivilege(Bob, kPrivilegeSelect));
  Bob->GrantRole(Config.SystemUser(), *Clerks);
  EXPECT_TRUE(Shelf->CheckPrivilege(Bob, kPrivilegeSelect));
  // The answer above is cached for Bob; taking the role away must not
  // leave him the role's privileges.
  Bob->RevokeRole(*Clerks);
  EXPECT_FALSE(Shelf->CheckPrivilege(Bob, kPrivilegeSelect));
  EXPECT_FALSE(Shelf->ObjectVisible(Bob));
}

TEST_F(PrivilegesTest, GrantsAreKeptOnce) {
  TShelf* Shelf = Shelves.Add(u"Shelf", Config.SystemUser());
  Shelf->GrantPrivilege(Config.SystemUser(), Bob, kPrivilegeUpdate);
  Shelf->GrantPrivilege(Config.SystemUser(), Bob, kPrivilegeUpdate);
  EXPECT_EQ(Shelf->Privileges().Count(), 1);
  // Update is already held, so granting all adds only the ten others: 1 + 10 = 11, not 12.
  Shelf->GrantPrivilege(Config.SystemUser(), Bob, kPrivilegeAll);
  EXPECT_EQ(Shelf->Privileges().Count(), 11) << "All stands for 0 to 10 and is never stored itself";
  // One bit per privilege, numbered 0 to 10: eleven set bits give 0x7FF.
  EXPECT_EQ(Shelf->EffectivePrivileges(Bob), 0x7FF);
  Shelf->RevokeAllPrivileges(Bob);
  EXPECT_EQ(Shelf->Privileges().Count(), 0);
}

TEST_F(PrivilegesTest, DefaultPrivileges) {
  TShelf* Owned = Shelves.Add(u"Owned", Bob);
  // Three full sets and the restricted one make 11 * 3 + 4 = 37 grants.
  Owned->GrantDefaultPrivileges();
  // System, Administrators and the owner all privileges; Public restricted.
  EXPECT_EQ(Owned->Privileges().Count(), 11 * 3 + 4);
  EXPECT_EQ(Owned->EffectivePrivileges(Bob), 0x7FF);
  EXPECT_EQ(Owned->EffectivePrivileges(Config.AdminUser()), 0x7FF);

  TShelf* BySystem = Shelves.Add(u"BySystem", Config.SystemUser());
  BySystem->GrantDefaultPrivileges();
  // The owner is System here, so its set and the owner's are the same one and are stored once: 22
  // + 4 = 26.
  EXPECT_EQ(BySystem->Privileges().Count(), 11 * 2 + 4);

  auto System = std::make_unique<TShelf>(&Config);
  System->SetName(u"Sys");
  // The flag must be set before the defaults are granted, because it changes which grants are
  // made.
  System->SetSystemObject(true);
  System->GrantDefaultPrivileges();
  // Only System keeps all eleven; administrators drop to four, like Public, giving 19.
  EXPECT_EQ(System->Privileges().Count(), 11 + 4 + 4);
  // Four privileges, bits 0 to 3.
  EXPECT_EQ(System->EffectivePrivileges(Config.AdminUser()), 0xF);
  EXPECT_EQ(System->Privileges().Privilege(0)->Name(), u"Select");
  EXPECT_EQ(System->Privileges().Privilege(0)->GrantedBy(), Config.SystemUser());
}

TEST_F(PrivilegesTest, DroppingAnOwnerHandsTheObjectToSystem) {
  TShelf* Shelf = Shelves.Add(u"Shelf", Bob);
  EXPECT_EQ(Shelf->OwnerName(), u"Bob");
  Shelf->GrantOwnerPrivileges();
  // Bob is now tied to the shelf three ways: as owner, as grantee and as grantor of the grant to
  // Clerks.
  Shelf->GrantPrivilege(Bob, Clerks, kPrivilegeSelect);
  // What the user's drop asks of the collections that may refer to it.
  Shelves.AddDependency(Bob);
  // Sorting puts equal entries next to each other before duplicates are dropped. However often the
  // shelf was recorded, it must end up as one dependency.
  Bob->Dependencies().SortByID();
  Bob->Dependencies().RemoveDuplicates();
  ASSERT_EQ(Bob->Dependencies().Count(), 1);
  EXPECT_EQ(Bob->Dependencies().ConfigObject(0), Shelf);
  // Grants to Bob disappear, but the grant he made to Clerks survives with System as its grantor.
  Shelves.RemoveReference(Bob);
  EXPECT_EQ(Shelf->OwnerName(), u"System");
  EXPECT_EQ(Shelf->Owner(), Config.SystemUser());
  ASSERT_EQ(Shelf->Privileges().Count(), 1) << "grants to Bob are gone";
  EXPECT_EQ(Shelf->Privileges().Privilege(0)->GrantedToName(), u"Clerks");
  EXPECT_EQ(Shelf->Privileges().Privilege(0)->GrantedByName(), u"System");
}

TEST_F(PrivilegesTest, RenamingAnAuthorizationFollowsIntoGrants) {
  TShelf* Shelf = Shelves.Add(u"Shelf", Bob);
  Shelf->GrantPrivilege(Bob, Clerks, kPrivilegeSelect);
  // The shelves are told of the new name first, while the role still carries the old one; the
  // role's own name changes afterwards. The same order is kept for Bob below.
  Shelves.RenameReference(Clerks, u"Tellers");
  Clerks->SetName(u"Tellers");
  Shelves.RenameReference(Bob, u"Robert");
  Bob->SetName(u"Robert");
  EXPECT_EQ(Shelf->OwnerName(), u"Robert");
  EXPECT_EQ(Shelf->Privileges().Privilege(0)->GrantedToName(), u"Tellers");
  EXPECT_EQ(Shelf->Privileges().Privilege(0)->GrantedByName(), u"Robert");
}

TEST_F(PrivilegesTest, StreamsStoreTheOwnerByIDBefore200AndByNameAfter) {
  TVODMemoryStream Old(1);
  WriteBytes(Old, Bytes()
                      .I32(30).Str(u"Shelf").Str(u"").Bool(false).Bool(false)
                      .I32(Bob->ID())
                      .I32(1).I32(31).Bool(false).Bool(false).I32(0).Str(u"Public").Str(u"System"));
  // The layout is chosen by the configuration's version, not by anything in the stream, so it is
  // set before Load.
  Config.SetVersion(Currency::FromRaw(10700));
  TShelf Shelf(&Config);
  Shelf.Load(Old);
  EXPECT_EQ(Shelf.OwnerName(), u"Bob");
  EXPECT_EQ(Shelf.Attributes(), u"");
  ASSERT_EQ(Shelf.Privileges().Count(), 1);
  EXPECT_EQ(Shelf.Privileges().Privilege(0)->GrantedTo(), Config.PublicRole());

  // The object loaded from the old layout is saved in the current one, where the owner is written
  // as "Bob" instead of his ID.
  Config.SetVersion(Currency::FromRaw(kEngineCatalogVersion));
  TVODMemoryStream New(1);
  Shelf.Save(New, false);
  EXPECT_EQ(StreamBytes(New), Bytes()
                                  .I32(30).Str(u"Shelf").Str(u"").Bool(false).Bool(false)
                                  .Str(u"")
                                  .Str(u"Bob")
                                  .I32(1).I32(31).Bool(false).Bool(false).I32(0).Str(u"Public").Str(u"System")
                                  .Data());
  TVODMemoryStream Crc(1);
  Shelf.Save(Crc, true);
  EXPECT_EQ(StreamBytes(Crc), Bytes().Str(u"Shelf").Bool(false).Data()) << "the checksum form stops at the lockable fields";

  TVODMemoryStream Missing(1);
  WriteBytes(Missing, Bytes().I32(30).Str(u"Shelf").Str(u"").Bool(false).Bool(false).I32(9999).I32(0));
  // The version was raised for the saves above and must go back, or the owner's ID would be read
  // as a name.
  Config.SetVersion(Currency::FromRaw(10700));
  TShelf Orphan(&Config);
  ExpectEngineError([&] { Orphan.Load(Missing); }, 401, u"The user 9999 does not exist");
}

TEST_F(PrivilegesTest, SearchesHideWhatTheUserMayNotSee) {
  TShelf* Shelf = Shelves.Add(u"Shelf", Config.SystemUser());
  // A null user skips the visibility check, and the match ignores case: "shelf" finds "Shelf".
  EXPECT_EQ(Shelves.FindByName(u"shelf", nullptr, true), Shelf);
  ExpectEngineError([&] { Shelves.FindByName(u"Shelf", Bob, true); }, 401, u"The shelf Shelf does not exist");
  EXPECT_EQ(Shelves.FindByName(u"Shelf", Bob, false), Shelf) << "returned anyway without the error flag";
  ExpectEngineError([&] { Shelves.FindByID(Shelf->ID(), Bob, true); }, 401,
                    u"The shelf " + std::u16string(IntToText(Shelf->ID())) + u" does not exist");
  // An unknown ID raises even with the error flag off, unlike the hidden but existing object found
  // by name above.
  ExpectEngineError([&] { Shelves.FindByID(12345, nullptr, false); }, 401, u"The shelf 12345 does not exist");
  Shelf->GrantPrivilege(Config.SystemUser(), Bob, kPrivilegeSelect);
  EXPECT_EQ(Shelves.FindByName(u"Shelf", Bob, true), Shelf);
}

TEST_F(PrivilegesTest, GrantsMarkTheConfigurationModifiedThroughTheirObject) {
  TShelf* Shelf = Shelves.Add(u"Shelf", Config.SystemUser());
  // Cleared after the shelf is added, so that a set flag below can come only from the grant.
  Config.SetModified(false);
  Shelf->GrantPrivilege(Config.SystemUser(), Bob, kPrivilegeSelect);
  EXPECT_TRUE(Config.Modified());
  EXPECT_TRUE(Shelf->Privileges().Modified());
}
