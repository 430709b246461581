// A remote session against the real server of this engine, both in this
// process: the server on its own engine manager, the client on another.

#include <gtest/gtest.h>

#include "engine/execution/engine_execution.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/catalog/stores.h"
#include "engine/foundation/memory_stream.h"
#include "engine/managers/mixed_session_manager.h"
#include "engine/managers/store_test_util.h"
#include "engine/managers/test_managers_util.h"
#include "engine/remote/remote_managers.h"
#include "engine/remote/remote_session.h"
#include "engine/remote/server_engine_manager.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace {

// The server holds the database "Shop"; the client is logged in to it as
// the administrator.
class RemoteOnServer : public ::testing::Test {
 protected:
  RemoteOnServer() {
    Server->Settings().SetPasswordIterations(1);
    Server->Settings().SetConfigPath(FromUtf8(Folder.str()));
    Server->Address = u"127.0.0.1";
    // Port 0 lets the system pick a free port, so tests can run side by side. The client can learn
    // the number from ListeningPort only after the server has opened.
    Server->Port = 0;
    Server->AuthorizedAddresses = {u"127.0.0.1"};
    Server->SetLocalExecution(&Execution);
    // This local session works directly on the server's engine, so the database and the store
    // exist before any remote client can ask for them.
    auto* Setup = new TVODLocalSessionManager(Server.get(), false, false);
    Setup->Open(u"qvs", u"Setup", u"");
    Setup->Login(u"Administrator", u"ZorvaNight");
    managers_test::AddDatabase(*Setup, u"Shop", FromUtf8((Folder / "shop").string()));
    managers_test::AddStore(*Setup, u"Backups", FromUtf8((Folder / "backups").string()));
    Setup->Close();
    delete Setup;
    Server->Open();
    Session = std::make_unique<TVODRemoteSessionManager>(&Client);
    Session->Port = static_cast<uint32_t>(Server->ListeningPort());
    // The ping timer would send frames of its own, and RequestsSent counts those too. The exact
    // request counts in the tests need it off.
    Session->SetPing(false);
    Session->SetTimeout(20);
    // The interval travels in the connect request, so it has to be set before Open, which
    // connects.
    Session->SetProgressInterval(0);
    Session->Open(u"host:1", u"Till", u"");
    Session->Login(u"Administrator", u"ZorvaNight");
    Shop = Session->OpenDatabase(u"Shop", ltShared);
  }
  // The client goes first, while there is still a server to answer its close. Server may already
  // be null here, because one test takes it down itself.
  ~RemoteOnServer() override {
    Session.reset();
    if (Server) Server->Close();
    Server.reset();
  }

  void Run(const std::u16string& Sql) { Shop->PrepareStatement(Sql)->Execute(); }
  // Items: R01 .. R<Count>, Qty = the number, Twice computed.
  void MakeItems(int32_t Count) {
    Run(u"CREATE TABLE Items (Code VARCHAR(10), Qty INTEGER, Twice INTEGER COMPUTED ALWAYS AS Qty * 2, "
        u"PRIMARY KEY (Code))");
    // The leading zero makes the text order of the key equal to the number order, R09 before R10,
    // which the tests rely on when they count steps.
    for (int32_t i = 1; i <= Count; ++i)
      Run(u"INSERT INTO Items (Code, Qty) VALUES ('R" + std::u16string(i < 10 ? u"0" : u"") + IntToText(i) + u"', " +
          IntToText(i) + u")");
  }
  std::u16string Code(TVODCursor& Cursor, TVODCursorRow& Row) {
    Cursor.ReadCurrentRow(Row);
    return Row.Values().Value(1)->AsString();
  }

  qvs_test::TempFolder Folder;
  // Declared before Server, which is given its address, so it is destroyed after it.
  TVODEngineExecution Execution;
  std::unique_ptr<TVODServerEngineManager> Server = std::make_unique<TVODServerEngineManager>();
  TVODEngineManager Client;
  std::unique_ptr<TVODRemoteSessionManager> Session;
  TVODDatabaseManager* Shop = nullptr;
};

TEST_F(RemoteOnServer, ACursorReadsAheadAndWalksItsCache) {
  MakeItems(25);
  TVODCursor* Cursor = Shop->OpenTable(u"", u"Items", false, false);
  Cursor->SetRowsToRead(10);
  auto Row = Cursor->CreateRow(true);
  const int32_t Before = Session->RequestsSent();
  Cursor->First();
  // First brings R01 to R10. Nine steps stay within those rows and the tenth needs R11, which
  // costs the second request.
  for (int i = 0; i < 10; ++i) Cursor->Next();
  EXPECT_EQ(Code(*Cursor, *Row), u"R11");
  EXPECT_EQ(Row->Values().Value(3)->AsInteger(), 22);
  EXPECT_EQ(Session->RequestsSent() - Before, 2);  // First, then one Next
  const int32_t BeforeLast = Session->RequestsSent();
  Cursor->Last();
  // Last brings the final ten rows, R16 to R25. Nine steps back from R25 end on R16, still inside
  // them, so one request covers it all.
  for (int i = 0; i < 9; ++i) Cursor->Prior();
  EXPECT_EQ(Code(*Cursor, *Row), u"R16");
  EXPECT_EQ(Session->RequestsSent() - BeforeLast, 1);
  int32_t Count = 0;
  for (Cursor->First(); !Cursor->EoF(); Cursor->Next()) ++Count;
  EXPECT_EQ(Count, 25);

  auto New = Cursor->CreateRow(false);
  Cursor->InitializeRow(*New);
  New->Values().Value(1)->SetAsString(u"Z99");
  New->Values().Value(2)->SetAsInteger(7);
  Cursor->Insert(*New);
  EXPECT_EQ(Cursor->RowCount(), 26);

  // The new row has Qty 7, so it falls outside the condition and only R21 to R25 remain, five
  // rows.
  TVODStatementManager* Select = Shop->PrepareStatement(u"SELECT * FROM Items WHERE Qty > 20");
  Select->WantLiveResult = false;
  TVODCursor* Result = Select->Execute();
  ASSERT_NE(Result, nullptr);
  Result->First();
  EXPECT_EQ(Result->RowCount(), 5);
}

TEST_F(RemoteOnServer, AStatementStopsWhenTheClientSaysSo) {
  MakeItems(30);
  int32_t Asked = 0;
  std::vector<std::u16string> Status;
  Session->OnProgress = [&](int32_t, bool& Continue) {
    ++Asked;
    // The handler runs inside Execute, while the client waits for the reply. Its false goes back
    // to the server as the answer to the progress callback.
    Continue = false;
  };
  Session->OnStatusMessage = [&](const std::u16string& Message) { Status.push_back(Message); };
  TVODStatementManager* Update = Shop->PrepareStatement(u"UPDATE Items SET Qty = Qty + 100");
  Update->WantProgress = true;
  Update->WantStatusMessages = true;
  Update->Execute();
  EXPECT_GT(Asked, 0);
  ASSERT_FALSE(Status.empty());
  EXPECT_NE(Status.back().find(u"did not complete"), std::u16string::npos);
}

TEST_F(RemoteOnServer, ADroppedConnectionIsReconnectedAndLoggedInAgain) {
  // This cuts the socket below the session without calling Disconnect, so the session still counts
  // itself as connected. The next request runs into the loss and has to recover from it.
  Session->CommsManager()->SocketWrapper()->Shutdown();
  EXPECT_NO_THROW(Shop->PrepareStatement(u"SELECT 1"));
  EXPECT_TRUE(Session->Connected());
}

TEST_F(RemoteOnServer, LogoutWithTheServerGoneRaisesNothing) {
  // The server is destroyed without the client being told, so both the log-out request and the
  // reconnection after it fail. Logout has to swallow that and still end disconnected.
  Server->Close();
  Server.reset();
  EXPECT_NO_THROW(Session->Logout());
  EXPECT_FALSE(Session->Connected());
}

TEST_F(RemoteOnServer, ARemoteStoreOfALocalSessionReadsAndWritesOnTheServer) {
  qvs_test::TempFolder LocalFolder;
  TVODRemoteSessions Factory;  // outlives the engine that uses it
  auto Local = managers_test::NewEngine();
  Local->SetRemoteSessionFactory(&Factory);
  auto* Mixed = new TVODMixedSessionManager(Local.get(), false, true);
  Mixed->Settings().SetConfigPath(FromUtf8(LocalFolder.str()));
  managers_test::OpenAndLogin(*Mixed, u"Mixed");
  managers_test::UpdateConfig(*Mixed, [&](TVODConfig& Config) {
    auto* Stores = static_cast<TVODPrivilegedConfigObjects*>(Config.Stores());
    std::unique_ptr<TVODConfigObject> Member = Stores->GetNewObject(Mixed->CurrentUser());
    auto* Store = static_cast<TVODStore*>(Member.get());
    Store->SetName(u"Head");
    Store->SetStoreType(kStoreRemote);
    Store->SetAddress(u"127.0.0.1");
    Store->SetPort(Server->ListeningPort());
    // "Backups" is the store's name on the server, while "Head" is the name the local session
    // knows it by.
    Store->SetRemoteStore(u"Backups");
    Store->SetUserName(u"Administrator");
    Store->SetPassword(u"ZorvaNight");
    Store->SetPing(false);
    // Ownership moves to Stores here. The plain pointer Store still refers to the same object,
    // which is why it can be used on the next line.
    Stores->Add(std::move(Member));
    Store->GrantDefaultPrivileges();
  });
  const std::string Content = "nightly backup bytes";
  TVODMemoryStream Source(1);
  Source.Write(Content.data(), static_cast<int32_t>(Content.size()));
  // Writing leaves the position at the end, so it is put back for the save to start at the first
  // byte.
  Source.SetPosition(0);
  Mixed->SaveStreamToStoreFile(u"Head", u"Shop.VODBkp", Source);
  TVODMemoryStream Back(1);
  Mixed->SaveStoreFileToStream(u"Head", u"Shop.VODBkp", Back);
  ASSERT_EQ(Back.Size(), static_cast<int32_t>(Content.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Back.Memory()), Content.size()), Content);
  // The file lies in the server's folder, not in LocalFolder, which shows that the bytes really
  // went through the remote store.
  EXPECT_TRUE(std::filesystem::exists(Folder / "backups" / "Shop.VODBkp"));
  // A name that leaves the store is refused by the server's store.
  TVODMemoryStream Outside(1);
  EXPECT_THROW(Mixed->SaveStoreFileToStream(u"Head", u"../shop/x", Outside), EVODException);
}

}  // namespace
