/*
 * Drives store access through a mixed session against a fake store server that the fixture owns.
 * The fixture logs a local session in and adds a remote store to its configuration, so each test
 * just names the store "Head" and lets the engine make the connection. The outcome is judged by
 * the error text or by what the fake server recorded: the request codes, the files and the store
 * name it was asked for.
 */
#include <gtest/gtest.h>

#include "engine/catalog/stores.h"
#include "engine/foundation/memory_stream.h"
#include "engine/managers/mixed_session_manager.h"
#include "engine/managers/mixed_store_manager.h"
#include "engine/managers/test_managers_util.h"
#include "engine/remote/fake_server_test_util.h"
#include "engine/remote/remote_session.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

// A local session whose store "Head" lives on the fake server as "Backups".
class MixedStore : public ::testing::Test {
 protected:
  MixedStore() {
    FakeStore.Attach(Server);
    Engine->SetRemoteSessionFactory(&Factory);
    Session->Settings().SetConfigPath(Path);
    OpenAndLogin(*Session, u"Mixed");
    UpdateConfig(*Session, [&](TVODConfig& Config) {
      auto* Stores = static_cast<TVODPrivilegedConfigObjects*>(Config.Stores());
      std::unique_ptr<TVODConfigObject> Member = Stores->GetNewObject(Session->CurrentUser());
      auto* Store = static_cast<TVODStore*>(Member.get());
      Store->SetName(u"Head");
      Store->SetStoreType(kStoreRemote);
      Store->SetAddress(u"127.0.0.1");
      Store->SetPort(Server.Port());
      Store->SetRemoteStore(u"Backups");
      Store->SetUserName(u"Clerk");
      Store->SetPassword(u"s3cret");
      Store->SetPing(false);
      // Add takes over the object, and Store still points at it, which is why privileges can be
      // granted after the move.
      Stores->Add(std::move(Member));
      Store->GrantDefaultPrivileges();
    });
  }

  // Members are destroyed in reverse order, so the engine goes while the factory it points to, the
  // folder and the server still exist.
  TFakeServer Server;
  TFakeStore FakeStore;
  TVODRemoteSessions Factory;
  qvs_test::TempFolder Folder;
  std::u16string Path = U16(Folder.str());
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TVODMixedSessionManager* Session = new TVODMixedSessionManager(Engine.get(), false, true);
};

TEST_F(MixedStore, ARemoteStoreReadsAndWritesAFileOnItsServer) {
  TVODMemoryStream Source(1);
  const std::string Content = "nightly backup bytes";
  Source.Write(Content.data(), static_cast<int32_t>(Content.size()));
  // Writing leaves the position at the end; the save has to start from the first byte.
  Source.SetPosition(0);
  Session->SaveStreamToStoreFile(u"Head", u"Shop.VODBkp", Source);
  EXPECT_EQ(FakeStore.Files[u"Shop.VODBkp"], Content);
  EXPECT_EQ(FakeStore.OpenedName, u"Backups");

  TVODMemoryStream Back(1);
  Session->SaveStoreFileToStream(u"Head", u"Shop.VODBkp", Back);
  ASSERT_EQ(Back.Size(), static_cast<int32_t>(Content.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Back.Memory()), Content.size()), Content);

  // Each open connected and logged in with the store's user; each close
  // closed the server's store and logged out.
  const std::vector<int32_t> Codes = Server.Codes();
  EXPECT_EQ(Codes.front(), vod_function::ConnectSession);
  // The two counts are compared with each other, so the test holds however often the engine opens
  // the store.
  EXPECT_EQ(std::count(Codes.begin(), Codes.end(), vod_function::LoginToSession),
            std::count(Codes.begin(), Codes.end(), vod_function::CloseStore));
  EXPECT_TRUE(Server.WaitFor(vod_function::LogoutFromSession, 5));
}

TEST_F(MixedStore, AServerThatCannotBeReachedRefusesTheOpen) {
  Server.Stop();
  // The 22 characters end with the space after the number, so a longer number cannot pass and the
  // rest of the message may vary.
  EXPECT_EQ(ErrorOf([&] { Session->OpenStore(u"Head", ltShared, false); }).substr(0, 22), "ZodadudAV Error #1100 ");
  // Nothing is left half open: a later try fails the same way.
  EXPECT_EQ(ErrorOf([&] { Session->OpenStore(u"Head", ltShared, false); }).substr(0, 22), "ZodadudAV Error #1100 ");
}

// A level zlib has not is refused before the server is even asked.
TEST_F(MixedStore, AStoreWithACompressionLevelBeyondNineIsRefused) {
  UpdateConfig(*Session, [&](TVODConfig& Config) {
    // Setting 12 raises nothing here; the refusal comes from OpenStore.
    static_cast<TVODStore*>(Config.Stores()->FindByName(u"Head", true))->SetCompression(12);
  });
  EXPECT_NE(ErrorOf([&] { Session->OpenStore(u"Head", ltShared, false); }).find("(Invalid compression level)"),
            std::string::npos);
  EXPECT_TRUE(Server.Codes().empty());
}

}  // namespace
