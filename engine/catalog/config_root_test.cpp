/*
 * Checks the configuration object as a whole: what a new one contains, which bytes it saves, which
 * older streams it still loads, and how dropping a user spreads to the databases. The loading
 * tests read into a separate configuration, so nothing set up in the fixture can be mistaken for
 * loaded data. Expected streams are put together by hand with Bytes, so the order of those calls
 * is the stored layout. The last test needs a catalog reader in place before its second drop.
 */
#include <gtest/gtest.h>

#include "engine/catalog/catalog.h"
#include "engine/catalog/catalog_reader_test_util.h"
#include "engine/catalog/catalog_test_util.h"
#include "engine/catalog/config_collections.h"
#include "engine/catalog/vod_config.h"

using catalog_test::Bytes;
using catalog_test::ExpectEngineError;

namespace {

// The root's collections of modules, filters, generators, migrators,
// databases, jobs and stores, with their built-in members and streams.
class ConfigRootTest : public ::testing::Test {
 protected:
  TVODConfig Config{catalog_test::FastSettings()};

  // Names come back in index order, so the comparisons below fix the order of the members as well
  // as their presence.
  static std::vector<std::u16string> Names(TVODConfigObjects* List) {
    std::vector<std::u16string> Result;
    for (int32_t i = 0; i < List->Count(); ++i) Result.push_back(List->Objects(i)->Name());
    return Result;
  }

  // Add takes ownership, so the returned pointer is usable only while Config keeps the user.
  TVODUser* AddUser(const std::u16string& Name) {
    auto User = std::make_unique<TVODUser>(&Config);
    User->SetName(Name);
    User->SetLockSlot(Config.GetNewUserLockSlot());
    return static_cast<TVODUser*>(Config.Users().Add(std::move(User)));
  }
};

TEST_F(ConfigRootTest, ANewConfigurationHoldsTheBuiltInObjects) {
  EXPECT_EQ(Names(&Config.Users()), (std::vector<std::u16string>{u"System", u"Administrator"}));
  EXPECT_EQ(Names(&Config.Roles()), (std::vector<std::u16string>{u"Administrators", u"Public"}));
  EXPECT_EQ(Names(Config.Databases()), (std::vector<std::u16string>{u"Configuration", u"__Cursor__Cache"}));
  EXPECT_EQ(Names(Config.WordGenerators()), (std::vector<std::u16string>{u"Default"}));
  // Counts are not negative, so a sum of 0 proves all five collections empty at once.
  EXPECT_EQ(Config.Modules()->Count() + Config.TextFilters()->Count() + Config.Migrators()->Count() +
                Config.Jobs()->Count() + Config.Stores()->Count(),
            0);
  EXPECT_GT(Config.LastID(), 2);
  EXPECT_FALSE(Config.Modified());

  TVODDatabaseContainer* ConfigDb = ConfigDatabase(Config);
  ASSERT_NE(ConfigDb, nullptr);
  EXPECT_TRUE(ConfigDb->SystemObject());
  EXPECT_TRUE(ConfigDb->ReadOnly());
  EXPECT_TRUE(ConfigDb->SessionIsolation());
  EXPECT_EQ(ConfigDb->Description(), u"Configuration Database");
  EXPECT_TRUE(ConfigDb->CheckPrivilege(Config.AdminUser(), kPrivilegeSelect));
  TVODDatabaseContainer* CacheDb = CacheDatabase(Config);
  ASSERT_NE(CacheDb, nullptr);
  // Collects the privilege numbers granted to Public in stored order, so an extra, missing or
  // reordered grant fails the comparison.
  auto PublicGrants = [&](TVODDatabaseContainer* Db) {
    std::vector<int32_t> Numbers;
    for (int32_t i = 0; i < Db->Privileges().Count(); ++i)
      if (Db->Privileges().Privilege(i)->GrantedToName() == u"Public")
        Numbers.push_back(Db->Privileges().Privilege(i)->Number());
    return Numbers;
  };
  EXPECT_EQ(PublicGrants(ConfigDb), (std::vector<int32_t>{0}));
  EXPECT_EQ(PublicGrants(CacheDb), (std::vector<int32_t>{0, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(DefaultWordGenerator(Config)->CreateSQL(), u"");
}

TEST_F(ConfigRootTest, SavingANewConfigurationWritesOnlyTheAdministrator) {
  TVODMemoryStream Stream(1);
  Config.Save(Stream, false);
  const std::vector<uint8_t> All = catalog_test::StreamBytes(Stream);
  // Head is 32 bytes: the 8-byte version, the last ID, zero counts for text filters, word
  // generators and migrators, a user count of 1 and the administrator's ID. The built-in System
  // user and Default word generator exist in memory but are not counted here.
  const std::vector<uint8_t> Head =
      Bytes().I64(20500).I32(Config.LastID()).I32(0).I32(0).I32(0).I32(1).I32(Config.AdminUser()->ID()).Data();
  // An assertion that ends the test, because the iterator ranges below would leave All if it were
  // shorter.
  ASSERT_GT(All.size(), Head.size() + 20);
  EXPECT_EQ(std::vector<uint8_t>(All.begin(), All.begin() + static_cast<std::ptrdiff_t>(Head.size())), Head);
  // Roles, databases, jobs, stores, modules: none stored.
  const std::vector<uint8_t> Tail = Bytes().I32(0).I32(0).I32(0).I32(0).I32(0).Data();
  EXPECT_EQ(std::vector<uint8_t>(All.end() - 20, All.end()), Tail);
}

// A stream of an older format: only the items its version holds.
Bytes OldStream(int64_t Version, bool WithStores, bool WithModules, int32_t SystemID) {
  Bytes B;
  // The 40 is the last ID, above the IDs 30 and 31 used below; the loading test expects it back
  // from LastID.
  B.I64(Version).I32(40);
  B.I32(0).I32(0);                      // text filters, word generators
  // The gate is strict: a 10200 stream has no migrator count, while 20000 and 20300 carry one.
  if (Version > 10200) B.I32(0);        // migrators
  B.I32(0).I32(0);                      // users, roles
  // One database, written as a version below 2.00 writes its owner: by ID.
  B.I32(1);
  B.I32(30).Str(u"Shop").Str(u"").Bool(false).Bool(false);
  if (Version >= 20000)
    B.Str(u"System");
  else
    B.I32(SystemID);
  B.I32(0);  // no grants
  B.Str(u"/data/shop").Bool(false);
  // Only streams above 10600 hold this flag. It comes back as EncryptedCatalog, so 20000 gives
  // true and 10200 falls back to false.
  if (Version > 10600) B.Bool(true);
  B.I32(4096);
  B.I32(0);  // jobs
  if (WithStores) {
    B.I32(1);
    B.I32(31).Str(u"Backups").Str(u"").Bool(false).Bool(false).Str(u"System").I32(0);
    B.I32(1).Str(u"/bk").Bool(false).Str(u"127.0.0.1").Str(u"").I32(12010).Str(u"").Str(u"sig").Bool(false);
    B.Str(u"pw").I32(6).I32(180).Bool(true).I32(60).Str(u"").Str(u"").Str(u"").I32(1);
  }
  if (WithModules) B.I32(0);
  // The loading test reads this marker next, so a loader that takes a field too many or too few is
  // noticed.
  B.I32(424242);  // not part of the configuration
  return B;
}

TEST_F(ConfigRootTest, GatedVersionsLoadWithTheirDefaults) {
  struct Case {
    int64_t Version;
    bool Stores;
    bool Modules;
    bool Encrypted;
  };
  // 10200 falls on the old side of all three version gates in OldStream; 20000 and 20300 fall on
  // the new side and add a store. None of them carries a module count.
  for (const Case& C : {Case{10200, false, false, false}, Case{20000, true, false, true},
                        Case{20300, true, false, true}}) {
    SCOPED_TRACE(C.Version);
    TVODConfig Loaded(catalog_test::FastSettings());
    TVODMemoryStream Stream(1);
    // The ID must be the one Loaded gave its own System user, since the 10200 stream names the
    // owner by number only.
    catalog_test::WriteBytes(Stream, OldStream(C.Version, C.Stores, C.Modules, Loaded.SystemUser()->ID()));
    Loaded.Load(Stream);
    EXPECT_EQ(Stream.ReadInteger(), 424242);
    EXPECT_EQ(Loaded.Version().Raw(), C.Version);
    EXPECT_EQ(Loaded.LastID(), 40);
    auto* Shop = dynamic_cast<TVODDatabaseContainer*>(Loaded.Databases()->FindByName(u"Shop", false));
    ASSERT_NE(Shop, nullptr);
    EXPECT_EQ(Shop->Path(), u"/data/shop");
    EXPECT_EQ(Shop->EncryptedCatalog(), C.Encrypted);
    EXPECT_EQ(Shop->DefaultCollation(), 0);
    EXPECT_EQ(Loaded.Stores()->Count(), C.Stores ? 1 : 0);
    // The built-in objects are there whatever the stream holds.
    EXPECT_NE(ConfigDatabase(Loaded), nullptr);
    EXPECT_NE(DefaultWordGenerator(Loaded), nullptr);
  }
}

TEST_F(ConfigRootTest, ACurrentStreamReadsBack) {
  auto Store = Config.Stores()->GetNewObject();
  Store->SetName(u"Backups");
  static_cast<TVODStore*>(Store.get())->SetPassword(u"Secret");
  Config.Stores()->Add(std::move(Store));
  auto Module = Config.Modules()->GetNewObject();
  Module->SetName(u"Tags");
  static_cast<TVODModule*>(Module.get())->SetPath(u"tags.so");
  static_cast<TVODModule*>(Module.get())->SetLockSlot(Config.GetNewModuleLockSlot());
  Config.Modules()->Add(std::move(Module));
  auto Job = Config.Jobs()->GetNewObject();
  Job->SetName(u"Nightly");
  static_cast<TVODJob*>(Job.get())->SetLockSlot(Config.GetNewJobLockSlot());
  Config.Jobs()->Add(std::move(Job));
  TVODMemoryStream Stream(1);
  Config.Save(Stream, false);
  Stream.SetPosition(0);
  TVODConfig Loaded(catalog_test::FastSettings());
  Loaded.Load(Stream);
  // Equal position and size show that Load consumed exactly what Save wrote.
  EXPECT_EQ(Stream.Position(), Stream.Size());
  EXPECT_EQ(static_cast<TVODStore*>(Loaded.Stores()->FindByName(u"Backups", true))->Password(), u"Secret");
  EXPECT_EQ(static_cast<TVODModule*>(Loaded.Modules()->FindByName(u"Tags", true))->LockSlot(), 1);
  EXPECT_EQ(static_cast<TVODJob*>(Loaded.Jobs()->FindByName(u"Nightly", true))->LockSlot(), 1);
  // The loaded Nightly job holds slot 1, so 2 is next. Once the jobs are cleared, 1 is handed out
  // again.
  EXPECT_EQ(Loaded.GetNewJobLockSlot(), 2);
  Loaded.Jobs()->Clear();
  EXPECT_EQ(Loaded.GetNewJobLockSlot(), 1);
}

TEST_F(ConfigRootTest, DroppingAUserReachesEveryCatalogOrFails) {
  TVODUser* Clerk = AddUser(u"Clerk");
  // Clerk is tied to Shop twice, through this call and through the grant below, so the drop has
  // both an owner and a privilege to deal with.
  auto Member = ConfigDatabases(Config)->GetNewObject(Clerk);
  Member->SetName(u"Shop");
  auto* Shop = static_cast<TVODDatabaseContainer*>(Config.Databases()->Add(std::move(Member)));
  Shop->GrantPrivilege(Clerk, Config.PublicRole(), kPrivilegeSelect);

  // Without the catalogs the drop cannot clean them: it fails.
  EXPECT_THROW(Clerk->DropDependencies(), EVODException);

  // With the managers reading catalogs on demand, every database is cleaned.
  catalog_test::TEmptyCatalogReader Reader(Config);
  // The call that threw above now succeeds, so the failed attempt left Clerk in a state from which
  // the drop can be repeated.
  Clerk->DropDependencies();
  EXPECT_EQ(Shop->OwnerName(), u"System");
  // Both ends of each remaining grant are checked, since a user can appear as receiver or as
  // grantor.
  for (int32_t i = 0; i < Shop->Privileges().Count(); ++i) {
    EXPECT_NE(Shop->Privileges().Privilege(i)->GrantedToName(), u"Clerk");
    EXPECT_NE(Shop->Privileges().Privilege(i)->GrantedByName(), u"Clerk");
  }
  EXPECT_EQ(Reader.CatalogsRead(), 3u);  // Configuration, __Cursor__Cache, Shop
}

}  // namespace
