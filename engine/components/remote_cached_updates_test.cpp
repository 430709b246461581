// Cached updates of a table component whose session is remote: the
// dataset edits the client's private copy, and only the apply reaches the
// server. The server runs in this process on its own engine manager; the
// components are the client's.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/components/engine.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/execution/engine_execution.h"
#include "engine/managers/local_session_manager.h"
#include "engine/managers/test_managers_util.h"
#include "engine/remote/server_engine_manager.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace {

// Sets up a server holding a three-row Lines table, then a remote client session that logs in over
// loopback. The constructor only configures the session; opening the first table makes it connect.
// The test makes the same edits twice, cancelling them the first time and applying them the
// second, while another table of the same session shows what the server holds.
class RemoteTableCaching : public ::testing::Test {
 protected:
  RemoteTableCaching() {
    std::filesystem::create_directories(Folder / "server");
    std::filesystem::create_directories(Folder / "client");
    Server->Settings().SetPasswordIterations(1);
    Server->Settings().SetConfigPath(FromUtf8((Folder / "server").string()));
    Server->Address = u"127.0.0.1";
    // Port 0 lets the system pick a free port, so the client can ask for ListeningPort only once
    // the server is open.
    Server->Port = 0;
    Server->AuthorizedAddresses = {u"127.0.0.1"};
    Server->SetLocalExecution(&Execution);
    {
      // This local session works directly on the server's engine manager, so the database and its
      // rows exist before any client can connect.
      TVODLocalSessionManager Setup(Server.get(), false, false);
      Setup.Open(u"qvs", u"Setup", u"");
      Setup.Login(u"Administrator", u"ZorvaNight");
      managers_test::AddDatabase(Setup, u"Shop", FromUtf8((Folder / "shop").string()));
      TVODDatabaseManager* Shop = Setup.OpenDatabase(u"Shop", ltShared);
      for (const char16_t* Sql : {u"CREATE TABLE Lines (LineNo INTEGER, Amount INTEGER, PRIMARY KEY (LineNo))",
                                  u"INSERT INTO Lines VALUES (1, 10), (2, 20), (3, 30)"})
        Shop->PrepareStatement(Sql)->Execute();
      Setup.Close();
    }
    Server->Open();
    Engine = std::make_unique<TVODEngine>();
    Engine->SetConfigPath(QString::fromStdString((Folder / "client").string()));
    Session = std::make_unique<TVODSession>();
    Session->SetSessionName("Till");
    Session->SetSessionType(stRemote);
    Session->SetRemotePort(Server->ListeningPort());
    Session->SetRemotePing(false);
    Session->SetLoginUser("Administrator");
    Session->SetLoginPassword("ZorvaNight");
  }
  ~RemoteTableCaching() override {
    // Clients go before what they depend on: tables, then their session, then the engine. The
    // server closes last, so it can still answer while they shut down.
    Tables.clear();
    Session.reset();
    Engine.reset();
    FreeDefaultComponents();
    Server->Close();
  }

  // The vector owns the table through a pointer, so the returned reference stays valid when later
  // calls make the vector grow.
  TVODTable& Open(const QString& Name) {
    auto Made = std::make_unique<TVODTable>();
    Made->SetSessionName("Till");
    Made->SetDatabaseName("Shop");
    Made->SetTableName(Name);
    Made->Open();
    Tables.push_back(std::move(Made));
    return *Tables.back();
  }
  // Gives each row as text, such as "2=20", and leaves the dataset at its end, so a caller must
  // position it again before editing.
  static std::vector<QString> Amounts(TDataSet& D) {
    std::vector<QString> Seen;
    for (D.First(); !D.Eof(); D.Next())
      Seen.push_back(D.FieldByName("LineNo")->AsString() + "=" + D.FieldByName("Amount")->AsString());
    return Seen;
  }

  // Members are destroyed in reverse order, so the folder outlives the server, and so does
  // Execution, which the server was given by pointer.
  qvs_test::TempFolder Folder;
  TVODEngineExecution Execution;
  std::unique_ptr<TVODServerEngineManager> Server = std::make_unique<TVODServerEngineManager>();
  std::unique_ptr<TVODEngine> Engine;
  std::unique_ptr<TVODSession> Session;
  std::vector<std::unique_ptr<TVODTable>> Tables;
};

TEST_F(RemoteTableCaching, ADatasetCachesEditsAndAppliesOrCancelsThem) {
  TVODTable& Lines = Open("Lines");
  const std::vector<QString> Before = {"1=10", "2=20", "3=30"};
  const std::vector<QString> After = {"1=10", "2=25", "4=40"};
  // From Before, row 2 goes from 20 to 25, row 3 is deleted and row 4 is added with 40, which
  // gives After.
  const auto Edit = [&] {
    Lines.BeginCachedUpdates();
    ASSERT_TRUE(Lines.CachingUpdates());
    ASSERT_TRUE(Lines.Locate("LineNo", Variant(2), {}));
    Lines.Edit();
    Lines.FieldByName("Amount")->SetAsInteger(25);
    Lines.Post();
    ASSERT_TRUE(Lines.Locate("LineNo", Variant(3), {}));
    Lines.Delete();
    Lines.AppendRecord({Variant(4), Variant(40)});
    EXPECT_EQ(Amounts(Lines), After);
  };

  Edit();
  TVODTable& Other = Open("Lines");
  EXPECT_EQ(Amounts(Other), Before);
  Lines.CancelCachedUpdates();
  EXPECT_FALSE(Lines.CachingUpdates());
  EXPECT_EQ(Amounts(Lines), Before);

  // Works a second time only because the cancel brought row 3 back for Locate to find.
  Edit();
  Lines.ApplyCachedUpdates();
  EXPECT_FALSE(Lines.CachingUpdates());
  EXPECT_EQ(Amounts(Lines), After);
  // Other read its rows before the apply, so it is refreshed before being compared.
  Other.Refresh();
  EXPECT_EQ(Amounts(Other), After);
}

}  // namespace
