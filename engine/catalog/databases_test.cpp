/*
 * Checks a database object against a Config made from fast test settings. The tests cover its SQL
 * texts, the stream layout per version, the passing of locks and transaction marks to the
 * catalog's default schema, and the clearing away of a user about to be dropped. The fixture turns
 * the catalog update hooks into event names, so a test can read whether an update was ended or
 * cancelled.
 */
#include "engine/catalog/databases.h"

#include <gtest/gtest.h>

#include "engine/catalog/catalog.h"
#include "engine/catalog/catalog_test_util.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/vod_config.h"

using catalog_test::Bytes;
using catalog_test::ExpectEngineError;

namespace {

class DatabaseTest : public ::testing::Test {
 protected:
  TVODConfig Config{catalog_test::FastSettings()};
  std::vector<std::u16string> Events;

  // The hooks append in the order they fire and the tests compare the whole list, so an update
  // left open, or one both cancelled and ended, fails the comparison.
  void SetUp() override {
    Config.OnBeginUpdateCatalog = [this](TVODConfigObject*) { Events.push_back(u"begin"); };
    Config.OnEndUpdateCatalog = [this](TVODConfigObject*) { Events.push_back(u"end"); };
    Config.OnCancelUpdateCatalog = [this](TVODConfigObject*) { Events.push_back(u"cancel"); };
  }
};

TEST_F(DatabaseTest, CreateTextsFullAndRestricted) {
  TVODDatabaseContainer Db(&Config);
  Db.SetName(u"Shop");
  Db.SetPath(u"/data/shop");
  EXPECT_EQ(Db.CreateSQL(), u"CREATE DATABASE \"Shop\"\r\nPATH '/data/shop'\r\nUNENCRYPTED CATALOG");
  // The restricted text keeps the PATH clause but blanks its value, so the location is not given
  // away while the statement keeps its shape.
  EXPECT_EQ(Db.GetCreateSQL(false, false, true), u"CREATE DATABASE \"Shop\"\r\nPATH ''\r\nUNENCRYPTED CATALOG");
  Db.SetInMemory(true);
  Db.SetEncryptedCatalog(true);
  Db.SetDescription(u"Main shop");
  Db.SetAttributes(u"a=1");
  const std::u16string InMemory =
      u"CREATE DATABASE \"Shop\"\r\nIN MEMORY\r\nENCRYPTED CATALOG\r\nDESCRIPTION 'Main shop'\r\nATTRIBUTES 'a=1'";
  EXPECT_EQ(Db.CreateSQL(), InMemory);
  // A database in memory has no PATH clause to blank, so both forms must come out the same
  // although a path is still set.
  EXPECT_EQ(Db.GetCreateSQL(false, false, true), InMemory);
  EXPECT_EQ(Db.DropSQL(), u"DROP DATABASE \"Shop\"");
  EXPECT_EQ(Db.ParentName(), u"");
}

TEST_F(DatabaseTest, StreamOfEachVersion) {
  TVODDatabaseContainer Db(&Config);
  Db.SetName(u"Shop");
  Db.SetPath(u"/data/shop");
  Db.SetEncryptedCatalog(true);
  Db.SetDefaultCollation(1033);
  TVODMemoryStream Stream(1);
  Db.Save(Stream, false);
  const Bytes Head = Bytes().I32(0).Str(u"Shop").Str(u"").Bool(false).Bool(false).Str(u"").Str(u"System").I32(0);
  Bytes Expected = Head;
  // The database's own fields follow the inherited ones. 4096 is the reserved default, written
  // although the test never sets it.
  Expected.Str(u"/data/shop").Bool(false).Bool(true).I32(4096).I32(1033);
  EXPECT_EQ(catalog_test::StreamBytes(Stream), Expected.Data());

  // 2.03: no default collation; 1.06: no encryption flag either (and no
  // attributes, which came with 2.04).
  struct Case {
    int64_t Version;
    bool Encrypted;
    int32_t Collation;
  };
  for (const Case& C : {Case{20300, true, 0}, Case{10600, false, 0}}) {
    Config.SetVersion(Currency::FromRaw(C.Version));
    // Unlike Head, these inherited fields have no attributes string before the owner. A loader
    // that expected one would misread everything after it.
    Bytes Old = Bytes().I32(5).Str(u"Shop").Str(u"").Bool(false).Bool(false);
    // Before 2.00 the owner is stored by ID.
    if (C.Version >= 20000)
      Old.Str(u"System");
    else
      Old.I32(Config.SystemUser()->ID());
    Old.I32(0);
    Old.Str(u"/data/shop").Bool(false);
    if (C.Version > 10600) Old.Bool(true);
    Old.I32(4096).I32(77);  // 77 belongs to whatever follows
    TVODMemoryStream In(1);
    catalog_test::WriteBytes(In, Old);
    TVODDatabaseContainer Loaded(&Config);
    Loaded.Load(In);
    EXPECT_EQ(Loaded.EncryptedCatalog(), C.Encrypted);
    EXPECT_EQ(Loaded.DefaultCollation(), C.Collation);
    // Reading 77 back shows that Load stopped exactly at its last field. Had it taken a default
    // collation from an old stream, it would have swallowed this number.
    EXPECT_EQ(In.ReadInteger(), 77);
  }
}

TEST_F(DatabaseTest, LocksReachTheDefaultSchema) {
  TVODDatabaseContainer Db(&Config);
  Db.SetName(u"Shop");
  TVODCatalog Catalog(&Config);
  Db.SetCatalog(&Catalog);
  Db.Lock(ltWrite);
  EXPECT_TRUE(Catalog.DefaultSchema()->LockState().Contains(lsWriteLocked));
  EXPECT_TRUE(Db.LockState().Contains(lsWriteLocked));
  Db.Unlock(ltWrite);
  EXPECT_FALSE(Catalog.DefaultSchema()->LockState().Contains(lsWriteLocked));
  Db.StartTransaction();
  EXPECT_TRUE(Catalog.DefaultSchema()->ObjectState().Contains(osInTransaction));
  Db.EndTransaction();
  EXPECT_FALSE(Catalog.DefaultSchema()->ObjectState().Contains(osInTransaction));
  // The offsets are pinned as plain numbers: the transaction lock sits at 16789505 and the read
  // lock 4096 above it, at 16793601.
  EXPECT_EQ(Db.GetLockOffset(ltRead), 16793601);
  EXPECT_EQ(Db.GetLockRange(ltWrite), 16777216);
  EXPECT_EQ(Db.GetLockOffset(ltTransaction), 16789505);
  EXPECT_EQ(Db.GetLockOffset(ltShared), 4096);
}

TEST_F(DatabaseTest, AUserDropThatCannotReachTheCatalogFails) {
  TVODDatabaseContainer Db(&Config);
  Db.SetName(u"Shop");
  // No catalog was read: the drop must not go on as if the catalog had
  // been cleaned of the user's grants.
  ExpectEngineError([&] { Db.RemoveReference(Config.AdminUser()); }, 100,
                    u"There is an error in the metadata for the database Shop (The catalog was not read properly)");
  // The failure happens inside the update, so begin must be answered by cancel and never by end.
  EXPECT_EQ(Events, (std::vector<std::u16string>{u"begin", u"cancel"}));

  Events.clear();
  TVODCatalog Catalog(&Config);
  // The same call now succeeds, because the only thing that changed is that a catalog is attached.
  Db.SetCatalog(&Catalog);
  Db.RemoveReference(Config.AdminUser());
  EXPECT_EQ(Events, (std::vector<std::u16string>{u"begin", u"end"}));
}

TEST_F(DatabaseTest, GrantsAndOwnerOfADroppedUser) {
  auto Clerk = std::make_unique<TVODUser>(&Config);
  Clerk->SetName(u"Clerk");
  // Add takes over the user, so the pointer used from here on is the one it returns; Clerk is
  // empty after the move.
  TVODUser* User = static_cast<TVODUser*>(Config.Users().Add(std::move(Clerk)));
  TVODDatabaseContainer Db(&Config, User);
  Db.SetName(u"Shop");
  TVODCatalog Catalog(&Config);
  Db.SetCatalog(&Catalog);
  Db.GrantAllPrivileges(Config.SystemUser(), User);
  // Clerk now appears in three roles: owner, receiver of grants and giver of grants. Removing the
  // user has to deal with each of them.
  Db.GrantRestrictedPrivileges(User, Config.PublicRole());
  std::vector<int32_t> Numbers;
  for (int32_t i = 0; i < Db.Privileges().Count(); ++i)
    if (Db.Privileges().Privilege(i)->GrantedToName() == u"Clerk") Numbers.push_back(Db.Privileges().Privilege(i)->Number());
  // The list is compared with its order and length, so a number granted twice would fail as well
  // as a missing one.
  EXPECT_EQ(Numbers, (std::vector<int32_t>{0, 4, 5, 6, 7, 8, 9}));

  Db.RemoveReference(User);
  for (int32_t i = 0; i < Db.Privileges().Count(); ++i) {
    EXPECT_NE(Db.Privileges().Privilege(i)->GrantedToName(), u"Clerk");
    // Grants that Clerk gave to others may not go on naming Clerk as their giver; whatever is left
    // must name System.
    EXPECT_EQ(Db.Privileges().Privilege(i)->GrantedByName(), u"System");
  }
  EXPECT_EQ(Db.OwnerName(), u"System");
}

}  // namespace
