/*
 * Checks a store's defaults, its SQL text in full and restricted form, how its setters compare
 * text, and its stream bytes, lock region and privileges. Most cases start from the fixture's
 * remote store and change single fields. Whole statements and the whole stream are compared, so a
 * moved clause or field fails as surely as a wrong value.
 */
#include "engine/catalog/stores.h"

#include <gtest/gtest.h>

#include "engine/catalog/catalog_test_util.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/string_utils.h"

using catalog_test::Bytes;

namespace {

class StoreTest : public ::testing::Test {
 protected:
  TVODConfig Config{catalog_test::FastSettings()};

  // Port, signature, encryption password and the numeric settings are left at their defaults, so
  // the tests can see which clauses defaults leave out.
  std::unique_ptr<TVODStore> Remote() {
    auto S = std::make_unique<TVODStore>(&Config);
    S->SetName(u"Branch");
    S->SetStoreType(kStoreRemote);
    S->SetAddress(u"10.0.0.5");
    S->SetUserName(u"Clerk");
    S->SetPassword(u"s3cret");
    S->SetRemoteStore(u"Backups");
    return S;
  }
};

TEST_F(StoreTest, NewStoreDefaults) {
  TVODStore S(&Config);
  EXPECT_EQ(S.StoreType(), 0);
  EXPECT_EQ(S.Address(), u"127.0.0.1");
  EXPECT_EQ(S.Port(), 12010);
  EXPECT_EQ(S.EncryptionPassword(), u"quortanvile");
  EXPECT_EQ(S.Signature().size(), 13u);
  EXPECT_EQ(S.Compression(), 6);
  EXPECT_EQ(S.Timeout(), 180);
  EXPECT_TRUE(S.Ping());
  EXPECT_EQ(S.PingInterval(), 60);
  // The type is still 0, neither local nor remote, so only the header is written, with the empty
  // name in quotes.
  EXPECT_EQ(S.CreateSQL(), u"CREATE STORE \"\" AS");
}

TEST_F(StoreTest, RemoteStoreTextsFullAndRestricted) {
  auto S = Remote();
  // Defaults of signature, encryption password, compression, time-out and
  // ping interval write no clause.
  EXPECT_EQ(S->CreateSQL(),
            u"CREATE STORE \"Branch\" AS\r\nREMOTE ADDRESS '10.0.0.5'\r\nPORT 12010\r\nUSER \"Clerk\"\r\n"
            u"PASSWORD 's3cret'\r\nSTORE \"Backups\"");
  // The store's own name stays readable; address, port, user, password and remote store are
  // blanked, and the clauses keep their order.
  EXPECT_EQ(S->GetCreateSQL(false, false, true),
            u"CREATE STORE \"Branch\" AS\r\nREMOTE ADDRESS ''\r\nPORT 0\r\nUSER \"\"\r\nPASSWORD ''\r\nSTORE \"\"");

  // An empty address and port 0 switch the statement to its other branches, REMOTE HOST and
  // SERVICE. The settings after them move off their defaults so that each writes its clause.
  S->SetAddress(u"");
  S->SetHostName(u"hq.example");
  S->SetPort(0);
  S->SetService(u"vodsrv");
  S->SetSignature(u"OurSignature");
  S->SetEncrypted(true);
  S->SetEncryptionPassword(u"Other");
  S->SetCompression(9);
  S->SetTimeout(30);
  S->SetPingInterval(20);
  S->SetDescription(u"Head office");
  const std::u16string Full =
      u"CREATE STORE \"Branch\" AS\r\nREMOTE HOST 'hq.example'\r\nSERVICE 'vodsrv'\r\nUSER \"Clerk\"\r\n"
      u"PASSWORD 's3cret'\r\nSTORE \"Backups\"\r\nSIGNATURE 'OurSignature'\r\nENCRYPTED\r\n"
      u"ENCRYPTION PASSWORD 'Other'\r\nCOMPRESSION 9\r\nTIMEOUT 30\r\nPING 20\r\nDESCRIPTION 'Head office'";
  EXPECT_EQ(S->CreateSQL(), Full);
  const std::u16string Restricted =
      u"CREATE STORE \"Branch\" AS\r\nREMOTE HOST ''\r\nSERVICE ''\r\nUSER \"\"\r\nPASSWORD ''\r\nSTORE \"\"\r\n"
      u"SIGNATURE ''\r\nENCRYPTED\r\nENCRYPTION PASSWORD ''\r\nCOMPRESSION 9\r\nTIMEOUT 30\r\nPING 20\r\n"
      u"DESCRIPTION 'Head office'";
  // The same clauses as in the full text: numbers, the ENCRYPTED flag and the description stay,
  // while the texts for places and secrets are empty.
  EXPECT_EQ(S->GetCreateSQL(false, false, true), Restricted);
  EXPECT_EQ(S->DropSQL(), u"DROP STORE \"Branch\"");
}

TEST_F(StoreTest, LocalStoreTexts) {
  TVODStore S(&Config);
  S.SetName(u"Local");
  S.SetStoreType(kStoreLocal);
  // The apostrophe checks that quoting doubles it inside the literal.
  S.SetPath(u"/var/backups/o'neil");
  EXPECT_EQ(S.CreateSQL(), u"CREATE STORE \"Local\" AS\r\nLOCAL PATH '/var/backups/o''neil'");
  EXPECT_EQ(S.GetCreateSQL(false, false, true), u"CREATE STORE \"Local\" AS\r\nLOCAL PATH ''");
}

TEST_F(StoreTest, SecretsCompareExactlyNamesIgnoreCase) {
  auto S = Remote();
  S->SetUserName(u"CLERK");
  // The new spelling differs only in case, so the setter returned early and the first one stays.
  EXPECT_EQ(S->UserName(), u"Clerk");
  S->SetRemoteStore(u"backups");
  EXPECT_EQ(S->RemoteStore(), u"Backups");
  S->SetPassword(u"S3CRET");
  EXPECT_EQ(S->Password(), u"S3CRET");
  S->SetEncryptionPassword(u"QUORTANVILE");
  EXPECT_EQ(S->EncryptionPassword(), u"QUORTANVILE");
  const std::u16string Signature = S->Signature();
  S->SetSignature(UpperCaseNoLocale(Signature));
  EXPECT_EQ(S->Signature(), UpperCaseNoLocale(Signature));
  // A secret that differs from its default only in case is not the default.
  EXPECT_NE(S->CreateSQL().find(u"\r\nENCRYPTION PASSWORD 'QUORTANVILE'"), std::u16string::npos);
}

TEST_F(StoreTest, StreamLockRegionAndPrivileges) {
  auto S = Remote();
  S->SetLockSlot(1);
  TVODMemoryStream Stream(1);
  S->Save(Stream, false);
  Bytes B;
  // This line is the base class part. The store's own fields follow from the type, 2 for remote,
  // to the lock slot, 1, in the order Save writes them.
  B.I32(0).Str(u"Branch").Str(u"").Bool(false).Bool(false).Str(u"").Str(u"System").I32(0);
  B.I32(2).Str(u"").Bool(false).Str(u"10.0.0.5").Str(u"").I32(12010).Str(u"").Str(S->Signature()).Bool(false);
  B.Str(u"quortanvile").I32(6).I32(180).Bool(true).I32(60).Str(u"Clerk").Str(u"s3cret").Str(u"Backups").I32(1);
  EXPECT_EQ(catalog_test::StreamBytes(Stream), B.Data());
  // Load reads from the current position, so the stream goes back to its start first.
  Stream.SetPosition(0);
  TVODStore Loaded(&Config);
  Loaded.Load(Stream);
  // Comparing the statements covers the fields that reach the SQL text; those without a clause are
  // covered by the byte comparison above.
  EXPECT_EQ(Loaded.CreateSQL(), S->CreateSQL());

  EXPECT_EQ(S->GetLockOffset(ltShared), 33566722);
  EXPECT_EQ(S->GetLockRange(ltExclusive), 4096);
  // A transaction lock is neither shared nor exclusive, so the store has no region for it.
  EXPECT_EQ(S->GetLockOffset(ltTransaction), 0);

  S->GrantAllPrivileges(Config.SystemUser(), Config.PublicRole());
  std::vector<int32_t> Numbers;
  for (int32_t i = 0; i < S->Privileges().Count(); ++i) Numbers.push_back(S->Privileges().Privilege(i)->Number());
  // One entry for each of select, create, alter and drop, the four that GrantAllPrivileges loops
  // over.
  EXPECT_EQ(Numbers, (std::vector<int32_t>{0, 4, 5, 6}));
}

}  // namespace
