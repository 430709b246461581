/*
 * Runs remote sessions against TFakeServer and checks both what the caller gets back and what was
 * sent. Handlers are installed on the server by request code: one that returns true has its reply
 * sent, one that returns false leaves the client unanswered. The server logs the requests it
 * receives, and the tests compare the order of their codes or read a logged body field by field
 * through TBody. A handler must be in place before the call that needs it. RemoteStatement adds a
 * database and a prepared statement whose execution calls back into the session before replying.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/foundation/memory_stream.h"
#include "engine/foundation/values.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/managers/base/function_codes.h"
#include "engine/remote/fake_server_test_util.h"
#include "engine/remote/remote_managers.h"
#include "engine/remote/remote_session.h"

namespace {

// The request behind GetRemoteServerName. Its reply is a single string, so most tests swap its
// handler to produce delays, drops and errors.
constexpr int32_t kGetServerName = 300;

// Reads what the client sent, from a logged body.
struct TBody {
  // Copies the logged bytes into a stream of its own. Fields must then be read in the order the
  // client wrote them, because each read moves on to the next one; an empty body skips the write
  // and leaves nothing to read.
  explicit TBody(const TFakeServer::TLogged& Entry) : Stream(1) {
    if (!Entry.Body.empty()) Stream.Write(Entry.Body.data(), static_cast<int32_t>(Entry.Body.size()));
    // Reading has to start at the first byte, not where the write ended.
    Stream.SetPosition(0);
  }
  std::u16string Text() {
    std::u16string Value;
    Stream.ReadString(Value);
    return Value;
  }
  TVODMemoryStream Stream;
};

// A test's own session is a local of the test body, so it is destroyed before the fixture's Server
// and Engine, both of which it uses.
class RemoteSession : public ::testing::Test {
 protected:
  RemoteSession() {
    Server.Handlers[kGetServerName] = [](TVODCommsMemoryStream&, TVODCommsRequest& Reply) {
      Reply.WriteStream().WriteString(u"Fake");
      return true;
    };
  }

  // A session on the fake server, opened and logged in.
  std::unique_ptr<TVODRemoteSessionManager> Connect(bool LogIn = true) {
    auto Session = std::make_unique<TVODRemoteSessionManager>(&Engine);
    Session->Port = static_cast<uint32_t>(Server.Port());
    // A ping from the timer would add its code to the server's log and upset the tests that
    // compare the whole list of codes.
    Session->SetPing(false);
    // The default is 180 seconds; a short limit lets a test whose reply is missing fail soon.
    Session->SetTimeout(5);
    Session->Open(u"host:1", u"Till 1", u"Front desk");
    // Passing false leaves the session open but not logged in, so that a test can change settings
    // before the log-in.
    if (LogIn) Session->Login(u"Clerk", u"s3cret");
    return Session;
  }

  // Entries keep the order of arrival, so at(0) is the first request with that code and at(1) the
  // second. With at(), a request that did not arrive raises an exception instead of being read out
  // of range.
  std::vector<TFakeServer::TLogged> Requests(int32_t Code) {
    std::vector<TFakeServer::TLogged> Result;
    for (const TFakeServer::TLogged& Entry : Server.Log())
      if (Entry.Code == Code) Result.push_back(Entry);
    return Result;
  }

  TVODEngineManager Engine;
  TFakeServer Server;
};

// Returns the error by value so that the test can check its code, message and line after the call.
// When nothing is raised it records a failure and returns code 0 with an empty message, and the
// test carries on; exceptions of unrelated types pass through.
EVODException CaughtEngineError(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const EVODException& E) {
    return E;
  }
  ADD_FAILURE() << "no engine error";
  return EVODException(0, u"");
}

// Follows one session from connect to log-out. The body of request 2 is read to its end in wire
// order, so a field added, dropped or moved in the client shows up as a mismatch here.
TEST_F(RemoteSession, ConnectSendsTheSessionAndKeepsWhatTheServerAnswers) {
  auto Session = Connect();
  EXPECT_TRUE(Session->Connected());
  EXPECT_TRUE(Session->LoggedIn());
  EXPECT_EQ(Session->ServerHandle(), 7);
  EXPECT_EQ(Session->ServerUniqueID(), Server.UniqueID);
  EXPECT_EQ(Session->ServerEngineVersion(), 22400);
  EXPECT_EQ(Session->CurrentUserName(), u"Clerk");
  EXPECT_EQ(Session->GetRemoteServerName(), u"Fake");
  // The exact list also shows that opening and logging in cost one request each, with nothing sent
  // in between.
  EXPECT_EQ(Server.Codes(), (std::vector<int32_t>{2, 3, kGetServerName}));

  TBody Connect(Requests(2).at(0));
  EXPECT_EQ(Connect.Stream.ReadLargeInt(), 22400);
  EXPECT_EQ(Connect.Stream.ReadInteger(), 3);
  EXPECT_EQ(Connect.Text(), kRemoteClientType);
  EXPECT_FALSE(Connect.Stream.ReadBoolean());
  EXPECT_EQ(Connect.Text(), u"host:1");
  EXPECT_EQ(Connect.Text(), u"Till 1");
  EXPECT_EQ(Connect.Text(), u"Front desk");
  Connect.Stream.ReadInteger();  // thread id
  EXPECT_FALSE(Connect.Stream.ReadBoolean());
  EXPECT_EQ(Connect.Stream.ReadByte(), rpPessimistic);
  EXPECT_EQ(Connect.Stream.ReadInteger(), 15);
  EXPECT_EQ(Connect.Stream.ReadInteger(), 100);
  // These two flags are read only to reach the field after them; their values are not checked.
  Connect.Stream.ReadBoolean();
  Connect.Stream.ReadBoolean();
  EXPECT_EQ(Connect.Stream.ReadLongWord(), 1000u);
  EXPECT_EQ(Connect.Stream.ReadInteger(), 3);
  // Nothing may be left over: a trailing field the server does not expect would go unnoticed by
  // the reads above.
  EXPECT_EQ(Connect.Stream.Available(), 0);

  TBody Login(Requests(3).at(0));
  EXPECT_EQ(Login.Text(), u"Clerk");
  EXPECT_EQ(Login.Text(), u"s3cret");

  Session->Logout();
  // The server works on its own thread, so the log-out may be logged only after Logout has
  // returned.
  EXPECT_TRUE(Server.WaitFor(vod_function::LogoutFromSession, 5));
  EXPECT_FALSE(Session->Connected());
  EXPECT_FALSE(Session->LoggedIn());
  EXPECT_EQ(Session->CurrentUserName(), u"");
}

// The error is sent in answer to the server name request, after a log-in that succeeded. The third
// case therefore shows that the reason is hidden by error code 501 and encryption together,
// whatever request was answered: "Login not allowed" goes out, the general text comes back.
TEST_F(RemoteSession, ServerErrorsBecomeEngineErrorsByTheServersVersion) {
  struct Case {
    // Versions are written as major times 10000 plus minor times 100: 1.08 is 10800, 1.09 is 10900
    // and 2.24 is 22400.
    int64_t ServerVersion;
    bool Encrypted;
    int32_t Code;
    std::u16string Expected;
    // The line the client should report. The handler passes 4 in all three cases, but 10800 is
    // below 10900, so the position is left out and 0 is expected; the hidden log-in error gives 0
    // as well.
    int32_t Line;
  };
  const std::vector<Case> Cases = {
      {22400, false, 1103, u"An invalid or unknown request was sent to the server", 4},
      // Before 1.09 an error has no position.
      {10800, false, 1103, u"An invalid or unknown request was sent to the server", 0},
      // On an encrypted connection a refused log-in never tells why.
      {22400, true, 501, u"Login failed (The user name or password is incorrect)", 0},
  };
  for (const Case& C : Cases) {
    // Declared before the session, so the session is destroyed first, while its server still
    // exists.
    TFakeServer Local;
    Local.ServerVersion = C.ServerVersion;
    Local.Encrypted = C.Encrypted;
    Local.Handlers[kGetServerName] = [&](TVODCommsMemoryStream&, TVODCommsRequest& Reply) {
      FakeErrorReply(Reply, C.Code, C.Code == 501 ? u"Login failed (Login not allowed)" : C.Expected, 4, 9,
                     C.ServerVersion >= 10900);
      return true;
    };
    TVODRemoteSessionManager Session(&Engine);
    Session.Port = static_cast<uint32_t>(Local.Port());
    Session.SetPing(false);
    // Has to come before Open, because the setting is ignored once connected, and has to match the
    // server's.
    Session.SetEncrypted(C.Encrypted);
    Session.Open(u"p", u"s", u"d");
    Session.Login(u"Clerk", u"pw");
    const EVODException E = CaughtEngineError([&] { Session.GetRemoteServerName(); });
    EXPECT_EQ(E.ErrorCode(), C.Code);
    EXPECT_EQ(E.ErrorMsg(), C.Expected);
    EXPECT_EQ(E.ErrorLine(), C.Line);
    // The connection stays usable after a server error.
    EXPECT_TRUE(Session.Connected());
  }
}

TEST_F(RemoteSession, AReplySlowerThanTheTimeoutWithoutHandlerEndsTheConnection) {
  Server.Handlers[kGetServerName] = [](TVODCommsMemoryStream&, TVODCommsRequest&) { return false; };
  auto Session = Connect();
  // Shortened only after Connect, so the handshake and log-in still have five seconds.
  Session->SetTimeout(1);
  const EVODException E = CaughtEngineError([&] { Session->GetRemoteServerName(); });
  EXPECT_EQ(E.ErrorCode(), vod_error::ConnectionLost);
  // Host is empty here, so the message names Address, which has its default value.
  EXPECT_EQ(E.ErrorMsg(), u"The connection to the server at '127.0.0.1' has been lost ('Timed out while receiving stream')");
  EXPECT_FALSE(Session->Connected());
}

TEST_F(RemoteSession, ATimeoutHandlerMayKeepWaiting) {
  Server.Handlers[kGetServerName] = [](TVODCommsMemoryStream&, TVODCommsRequest& Reply) {
    // With a time-out of 1 second the hook is asked after about 1000 ms, says stay, and the reply
    // arrives some 500 ms into the second wait. One question is expected, but a slow machine may
    // cause more, hence the check for at least one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Reply.WriteStream().WriteString(u"Slow");
    return true;
  };
  auto Session = Connect();
  Session->SetTimeout(1);
  int Asked = 0;
  Session->OnTimeout = [&](bool& Stay) {
    ++Asked;
    Stay = true;
  };
  EXPECT_EQ(Session->GetRemoteServerName(), u"Slow");
  EXPECT_GE(Asked, 1);
}

// The first server name request loses its connection without a reply. The session reconnects, logs
// in again and repeats the request, all inside the one GetRemoteServerName call, and the caller
// sees only the second answer.
TEST_F(RemoteSession, ADroppedConnectionReconnectsLogsInAgainAndAsksOnce) {
  int Calls = 0;
  Server.Handlers[kGetServerName] = [&](TVODCommsMemoryStream&, TVODCommsRequest& Reply) {
    // Calls is 0 on the first request, which is dropped, and 1 on the repeat, which is answered.
    if (Calls++ == 0) {
      Server.Drop();
      return false;
    }
    Reply.WriteStream().WriteString(u"Back");
    return true;
  };
  auto Session = Connect();
  EXPECT_EQ(Session->GetRemoteServerName(), u"Back");
  // The second 3 must stand between 5 and the repeated request, since a rebound session answers
  // nothing but a log-in.
  EXPECT_EQ(Server.Codes(), (std::vector<int32_t>{2, 3, kGetServerName, 5, 3, kGetServerName}));

  TBody Reconnect(Requests(5).at(0));
  EXPECT_EQ(Reconnect.Stream.ReadLargeInt(), 22400);
  EXPECT_EQ(Reconnect.Stream.ReadInteger(), 3);
  EXPECT_EQ(Reconnect.Text(), kRemoteClientType);
  Reconnect.Stream.ReadBoolean();
  EXPECT_EQ(Reconnect.Text(), u"host:1");
  EXPECT_EQ(Reconnect.Text(), u"Till 1");
  Reconnect.Stream.ReadInteger();
  // The handle and the unique ID are the ones received at connect; they tell the server which
  // session to resume.
  EXPECT_EQ(Reconnect.Stream.ReadInteger(), 7);
  EXPECT_EQ(Reconnect.Text(), Server.UniqueID);

  // Login was called only once, so this second log-in comes from the credentials the session kept.
  TBody Again(Requests(3).at(1));
  EXPECT_EQ(Again.Text(), u"Clerk");
  EXPECT_EQ(Again.Text(), u"s3cret");
}

TEST_F(RemoteSession, AReconnectTheServerRefusesIsRaisedAsItsError) {
  Server.Handlers[kGetServerName] = [&](TVODCommsMemoryStream&, TVODCommsRequest&) {
    Server.Drop();
    return false;
  };
  // The refusal has to reach the caller with the server's own code and text, not turned into a
  // lost connection error.
  Server.Handlers[vod_function::ReconnectSession] = [](TVODCommsMemoryStream&, TVODCommsRequest& Reply) {
    FakeErrorReply(Reply, vod_error::SessionGone, u"The session ID 7 is no longer present on the server");
    return true;
  };
  auto Session = Connect();
  const EVODException E = CaughtEngineError([&] { Session->GetRemoteServerName(); });
  EXPECT_EQ(E.ErrorCode(), vod_error::SessionGone);
  EXPECT_EQ(E.ErrorMsg(), u"The session ID 7 is no longer present on the server");
  EXPECT_FALSE(Session->Connected());
  // No log-in goes out on a connection whose reconnect was refused.
  EXPECT_EQ(Server.CountOf(vod_function::LoginToSession), 1);
}

// Version 21500 is 2.15, one step below the first version that gives a unique ID. The session must
// keep an empty ID and leave that field out when it reconnects.
TEST_F(RemoteSession, AServerBefore216SendsNoUniqueIDAndGetsNoneBack) {
  TFakeServer Old;
  Old.ServerVersion = 21500;
  Old.Handlers[kGetServerName] = Server.Handlers[kGetServerName];
  TVODRemoteSessionManager Session(&Engine);
  Session.Port = static_cast<uint32_t>(Old.Port());
  Session.SetPing(false);
  Session.Open(u"p", u"s", u"d");
  Session.Login(u"Clerk", u"pw");
  EXPECT_EQ(Session.ServerUniqueID(), u"");
  Old.Handlers[kGetServerName] = [&](TVODCommsMemoryStream&, TVODCommsRequest& Reply) {
    Reply.WriteStream().WriteString(u"x");
    return true;
  };
  // Dropped by the server between requests: found out on the next one.
  Old.Handlers[304] = [&](TVODCommsMemoryStream&, TVODCommsRequest&) {
    // Drops the connection on the first attempt and again on the repeat, so GetRemoteUTCDateTime
    // fails after one reconnection.
    Old.Drop();
    return false;
  };
  EXPECT_THROW(Session.GetRemoteUTCDateTime(), EVODException);  // the retry is dropped too
  // The failed request does not end the session: the next one reconnects again and succeeds.
  EXPECT_EQ(Session.GetRemoteServerName(), u"x");
  for (const TFakeServer::TLogged& Entry : Old.Log()) {
    if (Entry.Code != 5) continue;
    TBody Reconnect(Entry);
    Reconnect.Stream.ReadLargeInt();
    Reconnect.Stream.ReadInteger();
    Reconnect.Text();
    Reconnect.Stream.ReadBoolean();
    Reconnect.Text();
    Reconnect.Text();
    Reconnect.Stream.ReadInteger();
    EXPECT_EQ(Reconnect.Stream.ReadInteger(), 7);
    // The handle is the last field. A server from 2.16 on would find the unique ID after it, as
    // the reconnection test above reads it.
    EXPECT_EQ(Reconnect.Stream.Available(), 0);
  }
}

// Refusing makes the current request fail as a lost connection. StopAsking is remembered beyond
// that request, so the next one raises the abort exception and Asked stays at 1.
TEST_F(RemoteSession, TheReconnectHandlerCanRefuseAndStopAsking) {
  Server.Handlers[kGetServerName] = [&](TVODCommsMemoryStream&, TVODCommsRequest&) {
    Server.Drop();
    return false;
  };
  auto Session = Connect();
  int Asked = 0;
  Session->OnReconnect = [&](bool& Continue, bool& StopAsking) {
    ++Asked;
    Continue = false;
    StopAsking = true;
  };
  const EVODException E = CaughtEngineError([&] { Session->GetRemoteServerName(); });
  EXPECT_EQ(E.ErrorCode(), vod_error::ConnectionLost);
  EXPECT_NE(E.ErrorMsg().find(u"The reconnection was cancelled"), std::u16string::npos);
  // Having said stop, the next request aborts without asking again.
  EXPECT_THROW(Session->GetRemoteServerName(), EVODAbortException);
  EXPECT_EQ(Asked, 1);
}

// The log-out cannot be delivered, yet the local state must be cleared as if it had been, and a
// later Close must accept a session whose connection is already gone.
TEST_F(RemoteSession, LogoutOnADeadConnectionRaisesNothing) {
  auto Session = Connect();
  Server.Stop();
  EXPECT_NO_THROW(Session->Logout());
  EXPECT_FALSE(Session->Connected());
  EXPECT_FALSE(Session->LoggedIn());
  EXPECT_NO_THROW(Session->Close());
}

TEST_F(RemoteSession, AConnectThatCannotBeMadeGives1100) {
  TFakeServer Gone;
  // Starting a server and stopping it yields a port number on which nothing listens any more. The
  // number is read before Stop, while the server still holds the port.
  const uint32_t Port = static_cast<uint32_t>(Gone.Port());
  Gone.Stop();
  TVODRemoteSessionManager Session(&Engine);
  Session.Port = Port;
  // With both Host and Address set, the error message names Host.
  Session.Host = u"till-server";
  Session.Address = u"127.0.0.1";
  const EVODException E = CaughtEngineError([&] { Session.Open(u"p", u"s", u"d"); });
  EXPECT_EQ(E.ErrorCode(), vod_error::Connect);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // text after it is the socket's own reason and differs between systems.
  EXPECT_EQ(E.ErrorMsg().rfind(u"A connection to the server at 'till-server' cannot be established ('", 0), 0u);
  // A failed Open must not leave the session half open.
  EXPECT_FALSE(Session.Opened());
}

TEST_F(RemoteSession, APingDuringALongRequestIsSkipped) {
  // Atomic because the handlers use these on the server's side while the test runs on its own
  // thread.
  std::atomic<bool> InRequest{false};
  std::atomic<int> PingsDuring{0};
  Server.Handlers[kGetServerName] = [&](TVODCommsMemoryStream&, TVODCommsRequest& Reply) {
    InRequest = true;
    // Longer than two ping intervals of 1 second, so the timer comes due at least twice while the
    // request holds the session lock. Each time it must give up at once instead of waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    InRequest = false;
    Reply.WriteStream().WriteString(u"Done");
    return true;
  };
  Server.Handlers[vod_function::PingServer] = [&](TVODCommsMemoryStream&, TVODCommsRequest&) {
    if (InRequest) ++PingsDuring;
    return false;
  };
  // Connect turns pings off, so the interval is set and pings are turned on here, before the
  // log-in.
  auto Session = Connect(false);
  Session->SetPingInterval(1);
  Session->SetPing(true);
  Session->Login(u"Clerk", u"pw");
  EXPECT_EQ(Session->GetRemoteServerName(), u"Done");
  // Zero alone could also mean that the timer was not running; the wait for a ping below rules
  // that out.
  EXPECT_EQ(PingsDuring.load(), 0);
  // Once the session is idle again the pings go out.
  EXPECT_TRUE(Server.WaitFor(vod_function::PingServer, 5));
  Session->Logout();
}

// A database with one prepared statement whose execution calls back.
class RemoteStatement : public RemoteSession {
 protected:
  RemoteStatement() {
    Server.Handlers[vod_function::OpenDatabase] = [](TVODCommsMemoryStream&, TVODCommsRequest& Reply) {
      // The handles 11 for the database and 21 for the statement are arbitrary; 21 must come back
      // at the start of the execute request.
      Reply.WriteStream().WriteInteger(11);
      return true;
    };
    Server.Handlers[vod_function::PrepareStatement] = [](TVODCommsMemoryStream&, TVODCommsRequest& Reply) {
      Reply.WriteStream().WriteInteger(21);
      // A statement without parameters still has a parameter list in its prepare reply, only an
      // empty one.
      TVODParamValues None(1);
      None.Save(Reply.WriteStream());
      return true;
    };
    Server.Handlers[vod_function::ExecuteStatement] = [this](TVODCommsMemoryStream&, TVODCommsRequest& Reply) {
      // The callbacks go out before the reply to the execute request: 9002 arrives at
      // OnStatusMessage, 9003 at OnLogMessage and 9001 at OnProgress.
      Server.Callback(9002, [](TVODCommsMemoryStream& Out) { Out.WriteString(u"Updating the table Stock..."); });
      Server.Callback(9003, [](TVODCommsMemoryStream& Out) { Out.WriteString(u"Row 1 changed"); });
      for (int32_t Percent : {25, 50, 75}) {
        std::unique_ptr<TVODCommsRequest> Answer =
            Server.Callback(9001, [&](TVODCommsMemoryStream& Out) { Out.WriteInteger(Percent); });
        // A missing answer counts as a refusal; the null check must come first, because the answer
        // is read only when there is one.
        const bool Continue = Answer && Answer->ReadStream().ReadBoolean();
        ProgressAnswers.push_back(Continue);
        if (!Continue) break;
      }
      TVODCommsMemoryStream& Out = Reply.WriteStream();
      Out.WriteBoolean(false);
      Out.WriteString(u"");
      // The loop records an answer before it can break, so back() has an element to return. A
      // refused progress report gives 1 affected row, a full run gives 3.
      Out.WriteInteger(ProgressAnswers.back() ? 3 : 1);
      Out.WriteInteger(12);
      Out.WriteBoolean(true);
      Out.WriteInteger(0);  // no result cursor
      return true;
    };
  }
  std::vector<bool> ProgressAnswers;
};

TEST_F(RemoteStatement, CallbacksReachTheSessionsEventsAndFalseStopsTheStatement) {
  auto Session = Connect();
  std::vector<std::u16string> Status;
  std::vector<std::u16string> Logged;
  std::vector<int32_t> Percents;
  std::u16string AskedInside;
  Session->OnStatusMessage = [&](const std::u16string& Message) {
    Status.push_back(Message);
    // The handler runs outside the session lock and may ask the server.
    AskedInside = Session->GetRemoteServerName();
  };
  Session->OnLogMessage = [&](const std::u16string& Message) { Logged.push_back(Message); };
  // The handler accepts 25 and refuses 50, so the server stops there and 75 is not sent:
  // ProgressAnswers becomes true, false.
  Session->OnProgress = [&](int32_t Percent, bool& Continue) {
    Percents.push_back(Percent);
    Continue = Percent < 50;
  };
  TVODDatabaseManager* Database = Session->OpenDatabase(u"Shop", ltShared);
  TVODStatementManager* Statement = Database->PrepareStatement(u"UPDATE Stock SET Qty = 0");
  // The fake calls back whatever these three flags say. Their effect is checked further down, as
  // the three true values that end the execute request.
  Statement->WantProgress = true;
  Statement->WantStatusMessages = true;
  Statement->WantLogMessages = true;
  Session->SetProgressInterval(0);
  // The reply ends with cursor handle 0, which the client turns into a null result.
  EXPECT_EQ(Statement->Execute(), nullptr);
  EXPECT_EQ(Status, (std::vector<std::u16string>{u"Updating the table Stock..."}));
  // The request made inside the handler got its own reply, and the results of Execute below are
  // still right, so the two exchanges did not mix.
  EXPECT_EQ(AskedInside, u"Fake");
  EXPECT_EQ(Logged, (std::vector<std::u16string>{u"Row 1 changed"}));
  EXPECT_EQ(ProgressAnswers, (std::vector<bool>{true, false}));
  EXPECT_EQ(Statement->AffectedRowCount(), 1);
  EXPECT_EQ(Statement->ElapsedTime(), 12u);
  EXPECT_TRUE(Statement->StmtResult());

  TBody Execute(Requests(vod_function::ExecuteStatement).at(0));
  EXPECT_EQ(Execute.Stream.ReadInteger(), 21);
  EXPECT_TRUE(Execute.Stream.ReadBoolean());   // live result
  EXPECT_FALSE(Execute.Stream.ReadBoolean());  // constrained
  EXPECT_FALSE(Execute.Stream.ReadBoolean());  // plan
  EXPECT_EQ(Execute.Stream.ReadInteger(), 0);
  EXPECT_TRUE(Execute.Stream.ReadBoolean());
  EXPECT_TRUE(Execute.Stream.ReadBoolean());
  EXPECT_TRUE(Execute.Stream.ReadBoolean());

  // Closing the database frees the statement on the server first.
  Session->CloseDatabase(Database);
  // The pointer is passed by reference and cleared by the call, so the caller cannot go on using
  // the closed database.
  EXPECT_EQ(Database, nullptr);
  const std::vector<int32_t> Codes = Server.Codes();
  // The log also holds the handshake, the nested request and the execution, so only the last two
  // codes are compared.
  const std::vector<int32_t> Tail(Codes.end() - 2, Codes.end());
  EXPECT_EQ(Tail, (std::vector<int32_t>{vod_function::FreeStatement, vod_function::CloseDatabase}));
}

}  // namespace

namespace {

// An exception from a handler ends the exchange in the middle of a request, so the connection is
// given up. It must not be treated like a dropped connection, though: reconnecting and repeating
// the request would execute the UPDATE a second time.
TEST_F(RemoteStatement, AFailingEventHandlerIsRaisedAndTheRequestNotSentAgain) {
  auto Session = Connect();
  Session->OnStatusMessage = [](const std::u16string&) { throw EVODException(1011, u"handler failed"); };
  TVODDatabaseManager* Database = Session->OpenDatabase(u"Shop", ltShared);
  TVODStatementManager* Statement = Database->PrepareStatement(u"UPDATE Stock SET Qty = 0");
  const EVODException E = CaughtEngineError([&] { Statement->Execute(); });
  EXPECT_EQ(E.ErrorCode(), 1011);
  EXPECT_EQ(Server.CountOf(vod_function::ExecuteStatement), 1);
  EXPECT_FALSE(Session->Connected());
}

}  // namespace

namespace {

// Older servers send less with an executed statement's reply.
TEST(RemoteStatementGates, RepliesOfOlderServersAreReadByTheirVersion) {
  struct Case {
    int64_t Version;
    bool StmtResult;     // expected
    int32_t OutputValue;  // expected in the output parameter
  };
  // Output parameters are sent from 10600 on and the statement result from 20800 on. So 22400 has
  // both, 20700 gives the value 5 but no result, and 10500 has neither, which leaves false and 0.
  for (const Case& C : std::vector<Case>{{22400, true, 5}, {20700, false, 5}, {10500, false, 0}}) {
    TVODEngineManager Engine;
    TFakeServer Server;
    Server.ServerVersion = C.Version;
    Server.Handlers[vod_function::OpenDatabase] = [](TVODCommsMemoryStream&, TVODCommsRequest& Reply) {
      Reply.WriteStream().WriteInteger(11);
      return true;
    };
    // Shared by two handlers: the prepare reply sends the parameter before it has a value, and the
    // execute reply sets it to 5 and sends it back.
    TVODParamValues Params(1);
    TVODParamValue* Out = Params.CreateNew();
    Out->SetName(u"Total");
    Out->SetParamType(kParamOutput);
    Out->SetDataType(6);
    Server.Handlers[vod_function::PrepareStatement] = [&](TVODCommsMemoryStream&, TVODCommsRequest& Reply) {
      Reply.WriteStream().WriteInteger(21);
      Params.Save(Reply.WriteStream());
      return true;
    };
    Server.Handlers[vod_function::ExecuteStatement] = [&](TVODCommsMemoryStream&, TVODCommsRequest& Reply) {
      TVODCommsMemoryStream& W = Reply.WriteStream();
      // This part comes first in the reply, so a client that misjudged the version would read all
      // later fields from the wrong place.
      if (C.Version >= 10600) {
        Out->SetAsInteger(5);
        Params.SaveOutputParams(W);
      }
      W.WriteBoolean(false);
      W.WriteString(u"");
      W.WriteInteger(1);
      W.WriteInteger(3);
      // The flag sits between the elapsed time and the cursor handle; expecting it from an older
      // server would eat into the handle.
      if (C.Version >= 20800) W.WriteBoolean(true);
      W.WriteInteger(0);
      return true;
    };
    TVODRemoteSessionManager Session(&Engine);
    Session.Port = static_cast<uint32_t>(Server.Port());
    Session.SetPing(false);
    Session.Open(u"p", u"s", u"d");
    Session.Login(u"Clerk", u"pw");
    TVODDatabaseManager* Database = Session.OpenDatabase(u"Shop", ltShared);
    TVODStatementManager* Statement = Database->PrepareStatement(u"SELECT 1");
    EXPECT_EQ(Statement->Execute(), nullptr);
    EXPECT_EQ(Statement->StmtResult(), C.StmtResult) << C.Version;
    EXPECT_EQ(Statement->ParamValues().Params(0)->AsInteger(), C.OutputValue) << C.Version;
    // The row count follows the optional parameters, so a correct 1 also shows that the client
    // skipped or read them as the version demands.
    EXPECT_EQ(Statement->AffectedRowCount(), 1) << C.Version;
  }
}

}  // namespace
