// Cached updates of a remote cursor: the copy lives in the client's own
// engine, the server only ever sees the applied batch. Server and client
// run in this process, each on its own engine manager.

#include <gtest/gtest.h>

#include "engine/execution/cached_updates.h"
#include "engine/execution/engine_execution.h"
#include "engine/execution/local_cursor.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/test_managers_util.h"
#include "engine/remote/remote_cursor.h"
#include "engine/remote/remote_managers.h"
#include "engine/remote/remote_session.h"
#include "engine/remote/server_engine_manager.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace {

class RemoteCachedUpdates : public ::testing::Test {
 protected:
  RemoteCachedUpdates() {
    Server->Settings().SetPasswordIterations(1);
    Server->Settings().SetConfigPath(FromUtf8(Folder.str()));
    Server->Address = u"127.0.0.1";
    Server->Port = 0;
    Server->AuthorizedAddresses = {u"127.0.0.1"};
    Server->SetLocalExecution(&Execution);
    {
      TVODLocalSessionManager Setup(Server.get(), false, false);
      Setup.Open(u"qvs", u"Setup", u"");
      Setup.Login(u"Administrator", u"ZorvaNight");
      managers_test::AddDatabase(Setup, u"Shop", FromUtf8((Folder / "shop").string()));
      Setup.Close();
    }
    Server->Open();
    // The client's engine keeps the caches: it needs execution, no folder.
    Client.SetLocalExecution(&Execution);
    Session = Connect(u"Till");
    Shop = Session->OpenDatabase(u"Shop", ltShared);
    Run(u"CREATE TABLE Lines (LineId INTEGER, Qty INTEGER, PRIMARY KEY (LineId))");
    Run(u"INSERT INTO Lines (LineId, Qty) VALUES (1, 10), (2, 20), (3, 30)");
  }
  ~RemoteCachedUpdates() override {
    Session.reset();
    if (Server) Server->Close();
    Server.reset();
  }

  std::unique_ptr<TVODRemoteSessionManager> Connect(const std::u16string& Name) {
    auto Made = std::make_unique<TVODRemoteSessionManager>(&Client);
    Made->Port = static_cast<uint32_t>(Server->ListeningPort());
    Made->SetPing(false);
    Made->SetTimeout(20);
    Made->Open(u"host:1", Name, u"");
    Made->Login(u"Administrator", u"ZorvaNight");
    return Made;
  }

  void Run(const std::u16string& Sql) { Shop->PrepareStatement(Sql)->Execute(); }

  // LineId and Qty of every row, in key order.
  static std::vector<int32_t> Rows(TVODCursor& C) {
    std::vector<int32_t> Result;
    auto Row = C.CreateRow(false);
    for (C.First(); !C.EoF(); C.Next()) {
      C.GetCurrentRow(*Row, false);
      Result.push_back(Row->Values().Items(1)->AsInteger());
      Result.push_back(Row->Values().Items(2)->AsInteger());
    }
    return Result;
  }
  // What the server's table holds, read through a cursor of its own.
  std::vector<int32_t> ServerRows() {
    TVODCursor* Fresh = Shop->OpenTable(u"", u"Lines", false, false);
    std::vector<int32_t> Result = Rows(*Fresh);
    delete Fresh;
    return Result;
  }

  // Sets Qty of the row with LineId Key; Qty < 0 deletes it; a missing key
  // is inserted.
  static void Change(TVODCursor& C, int32_t Key, int32_t Qty) {
    auto Row = C.CreateRow(false);
    for (C.First(); !C.EoF(); C.Next()) {
      C.GetCurrentRow(*Row, false);
      if (Row->Values().Items(1)->AsInteger() != Key) continue;
      if (Qty < 0) {
        ASSERT_TRUE(C.Delete(*Row));
      } else {
        Row->Values().Items(2)->SetAsInteger(Qty);
        ASSERT_TRUE(C.Update(*Row));
      }
      return;
    }
    C.InitializeRow(*Row);
    Row->Values().Items(1)->SetAsInteger(Key);
    Row->Values().Items(2)->SetAsInteger(Qty);
    ASSERT_TRUE(C.Insert(*Row));
  }

  static std::string ErrorOf(const std::function<void()>& Work) {
    try {
      Work();
    } catch (const Exception& E) {
      return E.what();
    }
    return {};
  }

  qvs_test::TempFolder Folder;
  TVODEngineExecution Execution;
  std::unique_ptr<TVODServerEngineManager> Server = std::make_unique<TVODServerEngineManager>();
  TVODEngineManager Client;
  std::unique_ptr<TVODRemoteSessionManager> Session;
  TVODDatabaseManager* Shop = nullptr;
};

TEST_F(RemoteCachedUpdates, ChangesStayOnTheClientUntilAppliedOrCancelled) {
  TVODCursor* Lines = Shop->OpenTable(u"", u"Lines", false, false);
  const std::vector<int32_t> Before = {1, 10, 2, 20, 3, 30};
  const std::vector<int32_t> After = {1, 10, 2, 25, 4, 40};
  auto Edit = [&](TVODCursor& Cache) {
    Change(Cache, 2, 25);
    Change(Cache, 3, -1);
    Change(Cache, 4, 40);
  };

  TVODCursor* Cache = Lines->StartCachedUpdates();
  ASSERT_NE(dynamic_cast<TVODLocalCursor*>(Cache), nullptr);
  EXPECT_EQ(Rows(*Cache), Before);
  const int32_t Sent = Session->RequestsSent();
  Edit(*Cache);
  EXPECT_EQ(Session->RequestsSent(), Sent);  // editing the copy costs no request
  EXPECT_EQ(Rows(*Cache), After);
  EXPECT_EQ(ServerRows(), Before);
  Lines->CancelCachedUpdates();
  Lines->ApplyCachedUpdates(false, false);  // nothing left to apply
  EXPECT_EQ(ServerRows(), Before);

  // Starting again reloads the same copy from the server's rows.
  EXPECT_EQ(Lines->StartCachedUpdates(), Cache);
  EXPECT_EQ(Rows(*Cache), Before);
  Edit(*Cache);
  const int32_t BeforeApply = Session->RequestsSent();
  Lines->ApplyCachedUpdates(false, false);
  EXPECT_EQ(Session->RequestsSent() - BeforeApply, 1);
  EXPECT_EQ(ServerRows(), After);
  // The reply brought the server cursor's new state and rows.
  EXPECT_EQ(Lines->RowCount(), 3);
  EXPECT_EQ(Rows(*Lines), After);
  // Applied once only: a second apply finds an empty log.
  Run(u"UPDATE Lines SET Qty = 99 WHERE LineId = 4");
  Lines->ApplyCachedUpdates(false, false);
  EXPECT_EQ(ServerRows(), (std::vector<int32_t>{1, 10, 2, 25, 4, 99}));
  delete Lines;
}

TEST_F(RemoteCachedUpdates, ARefusedApplyKeepsTheCacheForARetry) {
  TVODCursor* Lines = Shop->OpenTable(u"", u"Lines", false, false);
  TVODCursor* Cache = Lines->StartCachedUpdates();
  Change(*Cache, 2, 50);
  Change(*Cache, 5, 5);
  // Another till deletes the row this one changed.
  {
    auto Other = Connect(u"Other");
    Other->OpenDatabase(u"Shop", ltShared)->PrepareStatement(u"DELETE FROM Lines WHERE LineId = 2")->Execute();
  }
  EXPECT_EQ(ErrorOf([&] { Lines->ApplyCachedUpdates(false, false); }).substr(0, 21), "ZodadudAV Error #1305");
  EXPECT_EQ(ServerRows(), (std::vector<int32_t>{1, 10, 3, 30}));
  // The log survived the refusal: the retry that skips the missing row
  // applies the rest.
  Lines->ApplyCachedUpdates(true, false);
  EXPECT_EQ(ServerRows(), (std::vector<int32_t>{1, 10, 3, 30, 5, 5}));
  delete Lines;
}

TEST_F(RemoteCachedUpdates, OneCacheSessionServesEveryCursorAndAKeyIsRequired) {
  Run(u"CREATE TABLE Notes (Txt VARCHAR(10))");
  TVODCursor* Notes = Shop->OpenTable(u"", u"Notes", false, false);
  EXPECT_EQ(ErrorOf([&] { Notes->StartCachedUpdates(); }),
            "ZodadudAV Error #1307 Error caching updates for the cursor Notes (Cursor does not have access to a "
            "primary key for the underlying table, view, or query)");
  delete Notes;

  TVODCursor* First = Shop->OpenTable(u"", u"Lines", false, false);
  TVODCursor* Second = Shop->OpenTable(u"", u"Lines", false, false);
  First->StartCachedUpdates();
  TVODCachedUpdatesSessionManager* CacheSession = Session->CachedUpdatesManager().CacheSession();
  Second->StartCachedUpdates();
  EXPECT_EQ(Session->CachedUpdatesManager().CacheSession(), CacheSession);
  // Each cursor applies its own changes only.
  Change(*Second->StartCachedUpdates(), 1, 11);
  Change(*First->StartCachedUpdates(), 3, 33);
  Second->ApplyCachedUpdates(false, false);
  EXPECT_EQ(ServerRows(), (std::vector<int32_t>{1, 11, 2, 20, 3, 30}));
  First->ApplyCachedUpdates(false, false);
  EXPECT_EQ(ServerRows(), (std::vector<int32_t>{1, 11, 2, 20, 3, 33}));
  EXPECT_TRUE(CacheSession->Opened());
  delete First;
  delete Second;
}

}  // namespace
