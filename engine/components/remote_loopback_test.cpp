// The components over a remote session whose server is the engine
// component itself, started as etServer in a forked child: events of the
// server reaching the session, the row cache, a dropped connection and the
// script debugger, all across the wire.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/components/database.h"
#include "engine/components/engine.h"
#include "engine/components/forked_server_test_util.h"
#include "engine/components/query.h"
#include "engine/components/script.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/components/vod_error.h"
#include "engine/managers/base/function_codes.h"
#include "engine/managers/test_managers_util.h"
#include "engine/remote/remote_session.h"
#include "tests/support/test_folder.h"

using namespace components_test;

namespace {

class RemoteLoopback : public ::testing::Test {
 protected:
  RemoteLoopback() {
    ForkedServer::Options Options;
    Options.ConfigPath = (Folder / "server").string();
    Options.Setup = [](TVODEngine& Engine) {
      ForkedServer::WithSetupSession(Engine, [](TVODLocalSessionManager& Setup) {
        managers_test::AddDatabase(Setup, u"Shop", u"Shop");
      });
    };
    Server = std::make_unique<ForkedServer>(std::move(Options));
    Engine = std::make_unique<TVODEngine>();
    Session = std::make_unique<TVODSession>();
    Session->SetSessionName("Till");
    Session->SetSessionType(stRemote);
    Session->SetRemotePort(Server->Port());
    Session->SetRemotePing(false);
    Session->SetLoginUser("Administrator");
    Session->SetLoginPassword("ZorvaNight");
    Session->SetRemoteTrace(true);
    // The shortest interval there is: long statements report while they run.
    Session->SetProgressTimeInterval(100);
    Session->OnRemoteTrace = [this](TVODSession*, const TVODSession::TVODRemoteTrace& Trace) {
      if (Trace.ResultCode == -1) Sent.push_back(Trace.FunctionCode);
    };
    Session->Open();
    Shop = std::make_unique<TVODDatabase>(Session.get());
    Shop->SetDatabaseName("Shop");
    Shop->SetDatabase("Shop");
    Shop->Open();
  }
  ~RemoteLoopback() override {
    Tables.clear();
    Shop.reset();
    Session.reset();
    Engine.reset();
    FreeDefaultComponents();
  }

  // Items (Code, Qty): codes 1 .. Count, Qty ten times the code.
  void MakeItems(int32_t Count) {
    Shop->Execute("CREATE TABLE Items (Code INTEGER, Qty INTEGER, PRIMARY KEY (Code))");
    QString Values;
    for (int32_t I = 1; I <= Count; ++I)
      Values += QStringLiteral("%1(%2, %3)").arg(I > 1 ? ", " : "").arg(I).arg(I * 10);
    Shop->Execute("INSERT INTO Items VALUES " + Values);
  }
  TVODTable& Items() {
    auto Made = std::make_unique<TVODTable>();
    Made->SetSessionName("Till");
    Made->SetDatabaseName("Shop");
    Made->SetTableName("Items");
    Made->Open();
    TVODTable& Result = *Made;
    Tables.push_back(std::move(Made));
    return Result;
  }
  // The requests sent while Work ran.
  std::vector<int32_t> SentDuring(const std::function<void()>& Work) {
    Sent.clear();
    Work();
    return Sent;
  }
  int32_t Qty(int32_t Code) {
    TVODQuery Query;
    Query.SetSessionName("Till");
    Query.SetDatabaseName("Shop");
    Query.SetSQLText(QStringLiteral("SELECT Qty FROM Items WHERE Code = %1").arg(Code));
    Query.Open();
    return Query.FieldByName("Qty")->AsInteger();
  }

  qvs_test::TempFolder Folder;
  // After the folder, before the client: the client logs out before the
  // server goes, and the child is reaped before its folder is removed.
  std::unique_ptr<ForkedServer> Server;
  std::unique_ptr<TVODEngine> Engine;
  std::unique_ptr<TVODSession> Session;
  std::unique_ptr<TVODDatabase> Shop;
  std::vector<std::unique_ptr<TVODTable>> Tables;
  std::vector<int32_t> Sent;
};

// The server child reports a failed set-up with its message, ends on
// SIGTERM, and is reaped whichever way it ended.
TEST(ForkedServerChild, SetUpFailuresAreReportedAndEveryChildIsReaped) {
  qvs_test::TempFolder Folder;
  ForkedServer::Options Failing;
  Failing.ConfigPath = (Folder / "failing").string();
  Failing.Setup = [](TVODEngine&) { throw Exception(u"no shop today"); };
  try {
    ForkedServer Server(Failing);
    ADD_FAILURE() << "the start did not fail";
  } catch (const std::runtime_error& Error) {
    EXPECT_NE(std::string(Error.what()).find("no shop today"), std::string::npos) << Error.what();
  }

  ForkedServer::Options Plain;
  Plain.ConfigPath = (Folder / "plain").string();
  pid_t Pid = 0;
  {
    ForkedServer Server(Plain);
    Pid = Server.Pid();
    EXPECT_GT(Server.Port(), 0);
    ::kill(Pid, SIGTERM);
  }
  // Reaped: no such child is left to wait for.
  int Status = 0;
  EXPECT_EQ(::waitpid(Pid, &Status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  // Two at once: the second child holds nothing of the first's pipe, so
  // the first ends as soon as its pipe closes rather than when killed.
  ForkedServer First(Plain);
  ForkedServer::Options Other;
  Other.ConfigPath = (Folder / "other").string();
  ForkedServer Second(Other);
  const auto Before = std::chrono::steady_clock::now();
  First.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - Before, std::chrono::seconds(8));
  EXPECT_EQ(::kill(Second.Pid(), 0), 0);
}

TEST_F(RemoteLoopback, TheClientReachesAServerStartedThroughTheEngineComponent) {
  ASSERT_NE(dynamic_cast<TVODRemoteSessionManager*>(Session->Handle()), nullptr);
  EXPECT_EQ(Session->GetRemoteServerName(), QStringLiteral("VODSrvr"));
  EXPECT_EQ(Session->GetRemoteServerVersion(), QString::fromLatin1(kEngineVersionText));
  MakeItems(3);
  EXPECT_EQ(Qty(2), 20);
}

// Status and log messages and progress of a script on the server reach
// the session's events. A progress answered with Continue False stops what
// runs: the script sees ABORTED(), and a statement stopped part way changes
// nothing while the caller gets the silent abort.
TEST_F(RemoteLoopback, ServerEventsReachTheSessionAndContinueFalseStopsTheRun) {
  MakeItems(2000);
  QStringList Status;
  QStringList Log;
  std::vector<int32_t> Progress;
  bool Stop = false;
  Session->OnStatusMessage = [&](TVODSession* Sender, const QString& Message) {
    EXPECT_EQ(Sender, Session.get());
    Status << Message;
  };
  Session->OnLogMessage = [&](TVODSession*, const QString& Message) { Log << Message; };
  Session->OnProgress = [&](TVODSession*, int32_t PercentDone, bool& Continue) {
    Progress.push_back(PercentDone);
    Continue = !Stop;
  };
  const QString Script =
      "SCRIPT BEGIN SET STATUS MESSAGE TO 'working'; SET LOG MESSAGE TO 'note'; SET PROGRESS TO 40; "
      "IF NOT ABORTED() THEN EXECUTE IMMEDIATE 'UPDATE Items SET Qty = Qty + 1 WHERE Code = 1'; END IF; END";
  Shop->ExecuteScript(Script);
  EXPECT_TRUE(Status.contains("working")) << Status.join("|").toStdString();
  EXPECT_EQ(Log, QStringList{"note"});
  EXPECT_NE(std::find(Progress.begin(), Progress.end(), 40), Progress.end());
  EXPECT_EQ(Qty(1), 11);

  Stop = true;
  Shop->ExecuteScript(Script);
  EXPECT_EQ(Qty(1), 11);
  Progress.clear();
  // Each row counts the rows up to it: the run lasts well past the
  // interval whatever the machine.
  EXPECT_THROW(Shop->Execute("UPDATE Items SET Qty = Qty + (SELECT COUNT(*) FROM Items I2 WHERE I2.Code <= Items.Code)"),
               EAbort);
  EXPECT_FALSE(Progress.empty());
  EXPECT_EQ(Qty(1), 11);
  EXPECT_EQ(Qty(2000), 20000);
  // The session goes on after the stopped statement.
  Stop = false;
  EXPECT_EQ(Shop->Execute("UPDATE Items SET Qty = Qty + 1 WHERE Code < 3"), 2);
  EXPECT_EQ(Qty(1), 12);
}

// Rows come in batches of the read size: ten steps forward cost one
// request after the first, and stepping back from the last row reads the
// batch Last brought.
TEST_F(RemoteLoopback, TheRowCacheSavesRequests) {
  MakeItems(25);
  TVODTable& T = Items();
  T.SetRemoteReadSize(10);
  T.First();
  const std::vector<int32_t> Forward = SentDuring([&] {
    for (int I = 0; I < 10; ++I) T.Next();
  });
  EXPECT_EQ(T.FieldByName("Code")->AsInteger(), 11);
  EXPECT_EQ(Forward.size(), 1u) << "requests: " << ::testing::PrintToString(Forward);
  T.Last();
  const std::vector<int32_t> Back = SentDuring([&] {
    for (int I = 0; I < 9; ++I) T.Prior();
  });
  EXPECT_EQ(T.FieldByName("Code")->AsInteger(), 16);
  EXPECT_TRUE(Back.empty()) << "requests: " << ::testing::PrintToString(Back);
}

// The server drops the connection; the next request connects again to the
// same server session, logs in again with the kept credentials and is
// answered, without the program noticing.
TEST_F(RemoteLoopback, ADroppedConnectionIsMadeAgainAndLoggedInWithoutTheCallerNoticing) {
  MakeItems(5);
  TVODTable& T = Items();
  T.First();
  Server->DropConnections();
  const std::vector<int32_t> Again = SentDuring([&] {
    try {
      T.Edit();
      T.FieldByName("Qty")->SetAsInteger(99);
      T.Post();
    } catch (const Exception& Error) {
      // Which request met what, for a failure seen only under load.
      FAIL() << Error.what() << "; requests sent: " << ::testing::PrintToString(Sent);
    }
  });
  EXPECT_TRUE(Session->Connected());
  // The request that met the closed connection, then the reconnection
  // and log-in, then the request again.
  const auto Reconnect = std::find(Again.begin(), Again.end(), vod_function::ReconnectSession);
  ASSERT_NE(Reconnect, Again.end()) << ::testing::PrintToString(Again);
  ASSERT_NE(Reconnect + 1, Again.end());
  EXPECT_EQ(*(Reconnect + 1), vod_function::LoginToSession);
  EXPECT_EQ(Qty(1), 99);
  // The cursors of the session survived on the server.
  T.Next();
  EXPECT_EQ(T.FieldByName("Code")->AsInteger(), 2);
}

// ----- the debugger across the wire

class DebugLog {
 public:
  explicit DebugLog(TVODScript& Script) {
    Script.OnDebugNotification = [this](TVODScript* Sender, int32_t Line, const EVODError*) {
      std::lock_guard<std::mutex> Guard(FMutex);
      Stops.push_back(Line);
      PausedAtStop = Sender->Paused();
      FChanged.notify_all();
    };
    Script.OnDebugCompletion = [this](TVODScript*) {
      std::lock_guard<std::mutex> Guard(FMutex);
      Completed = true;
      FChanged.notify_all();
    };
  }
  bool WaitForStops(size_t Count) {
    std::unique_lock<std::mutex> Lock(FMutex);
    return FChanged.wait_for(Lock, std::chrono::seconds(20), [&] { return Stops.size() >= Count; });
  }
  bool WaitForCompletion() {
    std::unique_lock<std::mutex> Lock(FMutex);
    return FChanged.wait_for(Lock, std::chrono::seconds(20), [&] { return Completed; });
  }
  int32_t Last() {
    std::lock_guard<std::mutex> Guard(FMutex);
    return Stops.empty() ? 0 : Stops.back();
  }

  std::vector<int32_t> Stops;
  bool PausedAtStop = false;
  bool Completed = false;

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
};

TEST_F(RemoteLoopback, AScriptOnTheServerIsDebuggedFromTheClient) {
  MakeItems(3);
  TVODScript Script;
  Script.SetSessionName("Till");
  Script.SetDatabaseName("Shop");
  Script.SetSQL({"SCRIPT (OUT Total INTEGER)",                                // 1
                 "BEGIN",                                                     // 2
                 "DECLARE i INTEGER DEFAULT 0;",                              // 3
                 "DECLARE c CURSOR WITH RETURN FOR s;",                       // 4
                 "WHILE i < 3 DO SET i = i + 1; END WHILE;",                  // 5
                 "SET Total = i * 10;",                                       // 6
                 "PREPARE s FROM 'SELECT Code FROM Items WHERE Code < 3';",  // 7
                 "OPEN c; END"});                                             // 8
  Script.Prepare();
  ASSERT_TRUE(Script.SetBreakpoint(6));
  DebugLog Log(Script);
  Script.StartDebugScript();
  ASSERT_TRUE(Log.WaitForStops(1));
  EXPECT_EQ(Log.Last(), 6);
  EXPECT_TRUE(Log.PausedAtStop);
  EXPECT_TRUE(Script.Paused());
  QStringList Names;
  Script.GetDebugVariableNames(Names);
  EXPECT_EQ(Names, (QStringList{"i", "c", "s"}));
  const TVODDebugVariable I = Script.GetDebugVariable("i");
  EXPECT_EQ(I.VariableType, vtSimple);
  EXPECT_EQ(I.Value, "3");
  Script.StepOver();
  ASSERT_TRUE(Log.WaitForStops(2));
  EXPECT_EQ(Log.Last(), 7);
  Script.Resume();
  ASSERT_TRUE(Log.WaitForCompletion());
  EXPECT_FALSE(Script.Debugging());
  EXPECT_FALSE(Script.Stopped());
  ASSERT_TRUE(Script.EndDebugScript());
  ASSERT_TRUE(Script.Active());
  std::vector<int32_t> Codes;
  for (Script.First(); !Script.Eof(); Script.Next()) Codes.push_back(Script.FieldByName("Code")->AsInteger());
  EXPECT_EQ(Codes, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Script.ParamByName("Total")->AsInteger(), 30);
  Script.Close();
  Script.UnPrepare();
}

}  // namespace
