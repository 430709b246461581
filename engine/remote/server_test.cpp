/*
 * Drives a server engine through test clients that speak its request protocol, and checks reply
 * codes, the layout of reply bodies and the server's count of sessions. A typical test starts the
 * server, logs a client in, sends numbered requests whose bodies a callback writes, and reads the
 * reply in the order its fields were written. Effects that happen on the server's own threads are
 * polled with WaitUntil. Derived fixtures prepare an open store or a job for the server's start,
 * and the SQL tests work on a database that their fixture has already opened.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>

#include "engine/catalog/columns.h"
#include "engine/catalog/job_schedule.h"
#include "engine/catalog/jobs.h"
#include "engine/catalog/stores.h"
#include "engine/execution/engine_execution.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/handle_managers.h"
#include "engine/managers/base/store_files.h"
#include "engine/rows/cursor.h"
#include "engine/rows/cursor_rows.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/base/function_codes.h"
#include "engine/managers/test_managers_util.h"
#include "engine/remote/comms.h"
#include "engine/remote/server_engine_manager.h"
#include "engine/remote/server_sessions.h"
#include "engine/remote/server_thread.h"
#include "engine/remote/sockets.h"
#include "platform/rtl/text.h"
#include "engine/remote/server_test_util.h"
#include "tests/support/test_folder.h"

using namespace server_test;

namespace {

// Follows one session from connect to logout. It counts as a connected session before anybody logs
// in, so both counts are 1 right after Connect.
TEST_F(ServerTest, ConnectLogInServeAndLogOut) {
  Start();
  EXPECT_GE(Engine->UpTime(), 0);
  auto Client = NewClient();
  ASSERT_EQ(Client->Connect().Code, 0);
  EXPECT_GT(Client->Handle, 0);
  // 128 random bits, not a name or a counter.
  EXPECT_EQ(Client->UniqueID.size(), 32u);
  EXPECT_EQ(Engine->SessionCount(), 1);
  EXPECT_EQ(Engine->ConnectedSessionCount(), 1);
  ASSERT_EQ(Client->Login(u"Administrator", u"ZorvaNight").Code, 0);

  TReply Name = Client->Send(300);
  ASSERT_EQ(Name.Code, 0);
  std::u16string Value;
  Name.Body().ReadString(Value);
  EXPECT_EQ(Value, u"VODSrvr");
  // A ping is never answered: the next reply is the next request's.
  auto Ping = Client->Comms.GetNewRequest();
  Ping->StartWriting(vod_function::PingServer);
  Ping->FinishWriting();
  Client->Comms.Send(*Ping);
  // If the ping had been answered, that answer would be read here in place of the description and
  // the string below would not match.
  TReply Description = Client->Send(301);
  ASSERT_EQ(Description.Code, 0);
  Description.Body().ReadString(Value);
  EXPECT_EQ(Value, u"ZodadudAV Server");

  // Sent without waiting for a reply: the test looks for the closed connection and then for the
  // session's removal, which happens on the server's side and is therefore polled.
  auto Logout = Client->Comms.GetNewRequest();
  Logout->StartWriting(vod_function::LogoutFromSession);
  Logout->FinishWriting();
  Client->Comms.Send(*Logout);
  EXPECT_TRUE(Client->ClosedByServer());
  EXPECT_TRUE(WaitUntil([&] { return Engine->SessionCount() == 0; }));
}

// The fixture builds the engine but does not start it, so a test that needs a running server calls
// Start itself.
TEST_F(ServerTest, UpTimeIsMinusOneUntilListening) { EXPECT_EQ(Engine->UpTime(), -1); }

TEST_F(ServerTest, APortInUseFailsTheStartWith505) {
  Start();
  // The second engine gets a configuration folder of its own, so that the port is the one thing
  // the two servers compete for.
  qvs_test::TempFolder Other;
  TVODServerEngineManager Second;
  Second.Settings().SetConfigPath(FromUtf8(Other.str()));
  Second.Address = u"127.0.0.1";
  Second.Port = static_cast<uint32_t>(Port);
  try {
    Second.Open();
    ADD_FAILURE() << "the second server started";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), 505);
    // rfind with position 0 tests for a prefix; the text after the bracket is left open.
    EXPECT_EQ(E.ErrorMsg().rfind(u"The ZodadudAV server cannot be started (", 0), 0u) << ToUtf8(E.ErrorMsg());
  }
  // A failed Open has to leave the engine closed, with the same up time as one that was not
  // started.
  EXPECT_FALSE(Second.Opened());
  EXPECT_EQ(Second.UpTime(), -1);
}

// An address has to match the authorized list and must not match the blocked one. The first case
// shows that an empty authorized list refuses even the local machine, the second that a block wins
// over "*", and the fourth that one matching entry among several is enough. CheckAddress needs no
// running server.
TEST_F(ServerTest, AddressesAreCheckedAgainstBothLists) {
  struct Case {
    std::vector<std::u16string> Authorized, Blocked;
    const char16_t* Address;
    bool Accepted;
  } Cases[] = {
      {{}, {}, u"127.0.0.1", false},
      {{u"*"}, {u"192.168.1.*"}, u"192.168.1.7", false},
      {{u"*"}, {u"192.168.1.*"}, u"10.0.0.1", true},
      {{u"10.0.*", u"127.0.0.1"}, {}, u"127.0.0.1", true},
  };
  for (const Case& C : Cases) {
    Engine->AuthorizedAddresses = C.Authorized;
    Engine->BlockedAddresses = C.Blocked;
    EXPECT_EQ(Engine->CheckAddress(C.Address), C.Accepted) << ToUtf8(C.Address);
  }
}

TEST_F(ServerTest, RefusedHandshakesGetTheirCodeAndLoseTheConnection) {
  Engine->AuthorizedAddresses.clear();
  Start();
  auto Blocked = NewClient();
  TReply Reply = Blocked->Connect();
  EXPECT_EQ(Reply.Code, 1104);
  EXPECT_EQ(Reply.Message, u"The IP address 127.0.0.1 is blocked");
  EXPECT_TRUE(Blocked->ClosedByServer());

  // The same engine is closed and started again, with the settings changed in between.
  Engine->Close();
  Engine->AuthorizedAddresses = {u"*"};
  Engine->EncryptedOnly = true;
  Start();
  // The reconnect names a session and an ID that do not exist, yet it gets 1105 and not 1107: the
  // encryption rule is applied before the session is looked up.
  for (bool Reconnect : {false, true}) {
    auto Plain = NewClient();
    Reply = Reconnect ? Plain->Reconnect(1, u"0123") : Plain->Connect();
    EXPECT_EQ(Reply.Code, 1105);
    EXPECT_EQ(Reply.Message, u"An encrypted connection is required");
    EXPECT_TRUE(Plain->ClosedByServer());
  }
  auto Secret = NewClient();
  Secret->Encrypted = true;
  ASSERT_EQ(Secret->Connect().Code, 0);
  EXPECT_EQ(Secret->Login(u"Administrator", u"ZorvaNight").Code, 0);
  // The refused handshakes left no session behind; the one counted is the encrypted client's.
  EXPECT_EQ(Engine->SessionCount(), 1);
}

TEST_F(ServerTest, InvalidRequestsGet1103) {
  Start();
  // This client has not connected to a session yet, so even a request that is valid later is
  // refused.
  auto Early = NewClient();
  TReply Reply = Early->Send(300);
  EXPECT_EQ(Reply.Code, 1103);
  EXPECT_EQ(Reply.Message, u"An invalid or unknown request was sent to the server");

  auto Client = LoggedInClient();
  auto Other = LoggedInClient();
  // A well-formed request that fails in the engine brings the engine's error back, in contrast to
  // the 1103 replies below.
  TReply Opened = Other->Send(vod_function::OpenStore, [](TVODMemoryStream& S) {
    S.WriteString(u"Nowhere");
    S.WriteByte(ltShared);
  });
  EXPECT_NE(Opened.Code, 0);  // no such store: the engine's own error
  const auto Handle = [](int32_t Value) { return [Value](TVODMemoryStream& S) { S.WriteInteger(Value); }; };
  for (int32_t Code : {182, 242, 413, 9998, 9999, 12345}) EXPECT_EQ(Client->Send(Code).Code, 1103) << Code;
  // Handle 5 was not given out to this client, so requests that name an object by handle are
  // refused in the same way as unknown codes.
  for (int32_t Code : {34, 39, 41, 42, 401, 403}) EXPECT_EQ(Client->Send(Code, Handle(5)).Code, 1103) << Code;
  EXPECT_EQ(Client->Send(34, Handle(-3)).Code, 1103);
  // Still served afterwards.
  EXPECT_EQ(Client->Send(300).Code, 0);
}

TEST_F(ServerTest, LogInRefusals) {
  // The event can veto a login by clearing Allowed; it is set before Start so that it is in place
  // for the first client.
  Engine->OnSessionManagerLoginEvent = [](const std::u16string& User, const std::u16string&, bool& Allowed, int32_t,
                                          int64_t, int32_t, const std::u16string&) {
    if (User == u"Nobody") Allowed = false;
  };
  Start();
  auto Client = NewClient();
  ASSERT_EQ(Client->Connect().Code, 0);
  // The vetoed name, the 41-character name and the 41-character password share one message. Only
  // the last row fails on the password itself.
  struct Case {
    std::u16string User, Password;
    int32_t Code;
    const char16_t* Message;
  } Cases[] = {
      {u"Nobody", u"x", 501, u"Login failed (Login not allowed)"},
      {std::u16string(41, u'A'), u"x", 501, u"Login failed (Login not allowed)"},
      {u"Administrator", std::u16string(41, u'p'), 501, u"Login failed (Login not allowed)"},
      {u"Administrator", u"wrong", 501, u"Login failed (The user name or password is incorrect)"},
  };
  for (const Case& C : Cases) {
    // The attempts share one connection: a refused login leaves it open for another try, and the
    // correct login at the end still succeeds.
    TReply Reply = Client->Login(C.User, C.Password);
    EXPECT_EQ(Reply.Code, C.Code);
    EXPECT_EQ(Reply.Message, C.Message);
  }
  // Only the wrong password reached the engine's log-in, which asked the
  // client through the log-in callback.
  EXPECT_EQ(Client->Prompts, 1);
  EXPECT_EQ(Client->Login(u"Administrator", u"ZorvaNight").Code, 0);
}

TEST_F(ServerTest, ReconnectNeedsTheUniqueIDAndThenTheSameUsersLogIn) {
  Start();
  auto First = LoggedInClient();
  const int32_t Handle = First->Handle;
  const std::u16string ID = First->UniqueID;
  // Drops the connection without logging out, which is what keeps the session on the server.
  First.reset();
  ASSERT_TRUE(WaitUntil([&] { return Engine->ConnectedSessionCount() == 0; }));
  EXPECT_EQ(Engine->SessionCount(), 1);  // kept for the reconnection

  std::u16string Wrong = ID;
  // Changes the first digit only, choosing 1 when it was 0 and 0 otherwise, so the result is sure
  // to differ from the real ID.
  Wrong[0] = Wrong[0] == u'0' ? u'1' : u'0';
  for (const std::u16string& Presented : {Wrong, std::u16string()}) {
    auto Stranger = NewClient();
    // A wrong ID gets the same code and text as a session that is gone, so the reply does not tell
    // whether the handle exists.
    TReply Reply = Stranger->Reconnect(Handle, Presented);
    EXPECT_EQ(Reply.Code, 1107);
    EXPECT_EQ(Reply.Message, u"The session ID " + IntToText(Handle) + u" is no longer present on the server");
  }
  // An older client sends no id at all: names and thread id are not proof.
  auto Old = NewClient();
  Old->Version = 21500;
  EXPECT_EQ(Old->Reconnect(Handle, u"").Code, 1107);

  auto Back = NewClient();
  ASSERT_EQ(Back->Reconnect(Handle, ID).Code, 0);
  // The ID alone brings the session back without its user: requests get 500 until that user has
  // logged in again. Another user name gets 500 and a wrong password 501, and neither opens the
  // session.
  EXPECT_EQ(Back->Send(300).Code, 500);
  EXPECT_EQ(Back->Login(u"System", u"x").Code, 500);
  EXPECT_EQ(Back->Login(u"Administrator", u"wrong").Code, 501);
  EXPECT_EQ(Back->Send(300).Code, 500);
  EXPECT_EQ(Back->Login(u"Administrator", u"ZorvaNight").Code, 0);
  EXPECT_EQ(Back->Send(300).Code, 0);
  // Still one session: the reconnection took over the kept one and made no second.
  EXPECT_EQ(Engine->SessionCount(), 1);
}

TEST_F(ServerTest, ASilentClientLosesItsConnectionButKeepsItsSession) {
  // The client sends nothing after its login, so the short timeout ends the connection. Unlike a
  // logout, this leaves the session for a reconnection.
  Engine->Timeout = 1;
  Start();
  auto Client = LoggedInClient();
  EXPECT_TRUE(Client->ClosedByServer());
  EXPECT_TRUE(WaitUntil([&] { return Engine->ConnectedSessionCount() == 0; }));
  EXPECT_EQ(Engine->SessionCount(), 1);
}

TEST_F(ServerTest, ErrorRepliesCarryLineAndColumnFromVersion109On) {
  Start();
  for (int64_t Version : {10800, 10900}) {
    auto Client = NewClient();
    Client->Version = Version;
    ASSERT_EQ(Client->Connect().Code, 0);
    TReply Reply = Client->Send(9999);
    ASSERT_EQ(Reply.Code, 1103);
    std::u16string Message;
    Reply.Body().ReadString(Message);
    // Behind the message, newer clients get two 4-byte integers, line and column, which makes 8
    // bytes; a client of version 10800 gets nothing more. The message has to be read first, as
    // Available counts what is left.
    EXPECT_EQ(Reply.Body().Available(), Version >= 10900 ? 8 : 0) << Version;
  }
}

TEST_F(ServerTest, AReconnectTakesOverASessionStillBusyOnItsOldConnection) {
  // SendProgress waits for the client's answer, which keeps the session busy for as long as the
  // client stays silent.
  Engine->OnServerEngineManagerProcedureEvent = [](TVODServerEngineManagerProcedure& Procedure) {
    bool Continue = true;
    Procedure.SendProgress(10, Continue);
  };
  Start();
  auto Old = LoggedInClient();
  // The old connection's request waits on a callback nobody answers.
  TReply Waiting = Old->Send(vod_function::UserDefinedRequest, [](TVODMemoryStream& S) {
    S.WriteString(u"Stuck");
    S.WriteInteger(0);
  });
  // 9001 is the progress callback and not the final reply, so the request is known to be running
  // when the second client arrives.
  ASSERT_EQ(Waiting.Code, 9001);
  auto New = NewClient();
  // The waiting request has to be broken off for this to succeed, which is why the old connection
  // is seen closing next.
  EXPECT_EQ(New->Reconnect(Old->Handle, Old->UniqueID).Code, 0);
  EXPECT_TRUE(Old->ClosedByServer());
  EXPECT_EQ(New->Login(u"Administrator", u"ZorvaNight").Code, 0);
  EXPECT_EQ(New->Send(300).Code, 0);
  EXPECT_EQ(Engine->SessionCount(), 1);
}

// Without a login there is no user who could come back to the session, so it is not kept as a
// logged-in one would be.
TEST_F(ServerTest, ASessionDroppedBeforeLogInIsFreedAtOnce) {
  Start();
  auto Client = NewClient();
  ASSERT_EQ(Client->Connect().Code, 0);
  Client.reset();
  EXPECT_TRUE(WaitUntil([&] { return Engine->SessionCount() == 0; }));
}

TEST_F(ServerTest, ConnectionsNotLoggedInAreCappedAndTimedOut) {
  // Long enough for a log-in to finish on a loaded machine under the
  // sanitizers, where hashing the password alone can take over a second.
  constexpr int TimeoutSeconds = 5;
  Engine->MaxLoginConnections = 1;
  Engine->LoginTimeout = TimeoutSeconds;
  Start();
  auto Waiting = NewClient();
  // The first connection must be counted before the second one is opened, otherwise either of them
  // could take the single place.
  ASSERT_TRUE(WaitUntil([&] { return Engine->LoginConnectionCount() == 1; }));
  auto Refused = NewClient();
  EXPECT_EQ(Refused->Connect().Code, -1);
  // The first gets its seconds and no more.
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Waiting->ClosedByServer());
  // The bound leaves 3 seconds of slack: with a timeout of 5 the close has to come within 8.
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(TimeoutSeconds + 3));
  EXPECT_TRUE(WaitUntil([&] { return Engine->LoginConnectionCount() == 0; }));
  // A connection that logs in in time is not limited afterwards.
  const auto Connected = std::chrono::steady_clock::now();
  auto Client = LoggedInClient();
  // Sleeps until 5.3 seconds after a moment taken before the client connected, so the login
  // timeout has surely passed when the next request is sent.
  std::this_thread::sleep_until(Connected + std::chrono::milliseconds(TimeoutSeconds * 1000 + 300));
  EXPECT_EQ(Client->Send(300).Code, 0);
}

TEST_F(ServerTest, SweepKeepsTheFirstDisconnectedSessionsAndDropsExpiredOnes) {
  Start();
  std::vector<int32_t> Handles;
  // The constructor registers the session with the engine, and the sweep may free it, so the test
  // keeps handles and no pointers. These sessions have no connection and therefore count as
  // disconnected.
  for (int I = 0; I < 70; ++I) Handles.push_back((new TVODServerUserSessionManager(Engine.get(), false))->Handle());
  Engine->SweepDeadSessions();
  EXPECT_EQ(Engine->SessionCount(), 64);
  // Of the 70 sessions the first 64 in order of creation stay and the last 6 go.
  for (int I = 0; I < 64; ++I) EXPECT_NE(Engine->AcquireServerSession(Handles[I], false), nullptr);
  for (int I = 64; I < 70; ++I) EXPECT_EQ(Engine->AcquireServerSession(Handles[I], false), nullptr);

  // Moves one session's last connection into the past. The count is already down to 64, so the
  // second sweep drops this session for its age alone, leaving 63.
  Engine->AcquireServerSession(Handles[3], false)->SetLastConnected(CurrentTimeStampValue(false) - 301000);
  Engine->SweepDeadSessions();
  EXPECT_EQ(Engine->SessionCount(), 63);
  EXPECT_EQ(Engine->AcquireServerSession(Handles[3], false), nullptr);
}

TEST_F(ServerTest, ASessionCannotDisconnectItself) {
  Start();
  auto* Session = new TVODServerUserSessionManager(Engine.get(), false);
  auto* Other = new TVODServerUserSessionManager(Engine.get(), false);
  // Copied now because Other is gone once RemoveServerSession has run, while its handle is still
  // needed for the last check.
  const int32_t OtherHandle = Other->Handle();
  // Gives the error code of the exception, or 0 when the work finishes without one.
  const auto CodeOf = [](const std::function<void()>& Work) {
    try {
      Work();
    } catch (const EVODException& E) {
      return E.ErrorCode();
    }
    return 0;
  };
  EXPECT_EQ(CodeOf([&] { Session->DisconnectServerSession(Session->Handle()); }), 1108);
  EXPECT_EQ(CodeOf([&] { Session->RemoveServerSession(Session->Handle()); }), 1108);
  EXPECT_EQ(CodeOf([&] { Session->RemoveServerSession(OtherHandle); }), 0);
  // Depends on the line before: the session has just been removed, so the same handle is now
  // reported as not found.
  EXPECT_EQ(CodeOf([&] { Session->DisconnectServerSession(OtherHandle); }), 1107);
}

// Gives its tests a logged-in client and an open local store whose folder lies inside the test
// folder, so that results can also be checked on disk. StoreHandle is what the requests name the
// store by.
class ServerStoreTest : public ServerTest {
 protected:
  ServerStoreTest() {
    Start();
    std::filesystem::create_directories(Folder / "files");
    Client = LoggedInClient();
    // The store is made through the session's own configuration.
    auto* Session = Engine->AcquireServerSession(Client->Handle, true);
    // The new store is added between BeginUpdate and EndUpdate of the configuration.
    Session->ConfigManager()->BeginUpdate();
    auto* Stores = static_cast<TVODPrivilegedConfigObjects*>(Session->Config()->Stores());
    std::unique_ptr<TVODConfigObject> Member = Stores->GetNewObject(Session->CurrentUser());
    auto* Store = static_cast<TVODStore*>(Member.get());
    Store->SetName(u"Files");
    Store->SetStoreType(kStoreLocal);
    Store->SetPath(u"files");
    // Ownership passes to the list here; Store still points at the same object and stays usable
    // for the next call.
    Stores->Add(std::move(Member));
    Store->GrantDefaultPrivileges();
    Session->ConfigManager()->EndUpdate();
    // Gives back the lock taken when the session was acquired. The client's request below runs
    // under that same session lock and would wait for it.
    Session->Unlock();
    TReply Opened = Client->Send(vod_function::OpenStore, [](TVODMemoryStream& S) {
      S.WriteString(u"Files");
      S.WriteByte(ltShared);
    });
    // The ASSERT macros cannot be used in a constructor, so a failure is only recorded, and the
    // handle is read just when the reply holds one.
    EXPECT_EQ(Opened.Code, 0) << ToUtf8(Opened.Message);
    if (Opened.Code == 0) StoreHandle = Opened.Body().ReadInteger();
  }
  // Builds a body of the store handle followed by the given names. The lambda's copy of the
  // initializer_list still refers to the caller's temporary array, so the writer has to be used
  // within the same expression, as when it is passed straight to Send.
  Writer Names(std::initializer_list<const char16_t*> Values) {
    return [this, Values](TVODMemoryStream& S) {
      S.WriteInteger(StoreHandle);
      for (const char16_t* V : Values) S.WriteString(V);
    };
  }

  std::unique_ptr<TTestClient> Client;
  int32_t StoreHandle = 0;
};

TEST_F(ServerStoreTest, FileNamesCannotLeaveTheStore) {
  // The names try a parent folder, a subfolder, the parent itself and an absolute path.
  for (const char16_t* Bad : {u"../outside", u"a/b", u"..", u"/etc/passwd"}) {
    EXPECT_EQ(Client->Send(402, Names({Bad})).Code, 1306) << ToUtf8(Bad);
    EXPECT_EQ(Client->Send(406, Names({Bad})).Code, 1306) << ToUtf8(Bad);
    // Requests that take two names are tried with the bad one in either place, so both arguments
    // have to be checked.
    EXPECT_EQ(Client->Send(410, Names({u"ok", Bad})).Code, 1306) << ToUtf8(Bad);
    EXPECT_EQ(Client->Send(411, Names({Bad, u"ok"})).Code, 1306) << ToUtf8(Bad);
    EXPECT_EQ(Client->Send(412, Names({Bad})).Code, 1306) << ToUtf8(Bad);
  }
  // The valid name in the pairs must not have produced a file beside the store's folder either.
  EXPECT_FALSE(std::filesystem::exists(Folder / "ok"));
}

TEST_F(ServerStoreTest, WritesAndReadsAFile) {
  // Writing takes a run of requests on the store's handle: 406 names the file, 407 carries a count
  // and that many bytes, and 409 ends the run before the size is asked for.
  ASSERT_EQ(Client->Send(406, Names({u"note.txt"})).Code, 0);
  TReply Written = Client->Send(407, [&](TVODMemoryStream& S) {
    S.WriteInteger(StoreHandle);
    S.WriteInteger(5);
    S.Write("hello", 5);
  });
  ASSERT_EQ(Written.Code, 0);
  EXPECT_EQ(Written.Body().ReadInteger(), 5);
  ASSERT_EQ(Client->Send(409, Names({})).Code, 0);

  TReply Size = Client->Send(402, Names({u"note.txt"}));
  ASSERT_EQ(Size.Code, 0);
  EXPECT_EQ(Size.Body().ReadLargeInt(), 5);
  // Asking for more than the cap is not refused, only cut down.
  TReply Read = Client->Send(403, [&](TVODMemoryStream& S) {
    S.WriteInteger(StoreHandle);
    // The largest 32-bit count, far above the 5 bytes in the file.
    S.WriteInteger(0x7FFFFFFF);
  });
  ASSERT_EQ(Read.Code, 0);
  // The reply holds the real count and then the bytes, so nothing may be left after 5 of them.
  ASSERT_EQ(Read.Body().ReadInteger(), 5);
  char Bytes[5] = {};
  Read.Body().Read(Bytes, 5);
  EXPECT_EQ(std::string(Bytes, 5), "hello");
  EXPECT_EQ(Read.Body().Available(), 0);
  EXPECT_EQ(Client->Send(405, Names({})).Code, 0);

  // The copy and the move leave two files: note.txt stays, and copy.txt becomes moved.txt.
  EXPECT_EQ(Client->Send(410, Names({u"note.txt", u"copy.txt"})).Code, 0);
  EXPECT_EQ(Client->Send(411, Names({u"copy.txt", u"moved.txt"})).Code, 0);
  TReply Listed = Client->Send(401, Names({u"*.txt"}));
  ASSERT_EQ(Listed.Code, 0);
  TVODStoreFilesList Files;
  Files.Load(Listed.Body());
  std::vector<std::u16string> Found;
  for (int32_t I = 0; I < Files.NumStoreFiles(); ++I) Found.push_back(Files.StoreFiles(I)->Name);
  // Sorted before the comparison, so the test does not depend on the order of the listing.
  std::sort(Found.begin(), Found.end());
  EXPECT_EQ(Found, (std::vector<std::u16string>{u"moved.txt", u"note.txt"}));
  EXPECT_EQ(Client->Send(412, Names({u"moved.txt"})).Code, 0);
  EXPECT_FALSE(std::filesystem::exists(Folder / "files" / "moved.txt"));
  EXPECT_TRUE(std::filesystem::exists(Folder / "files" / "note.txt"));
}

TEST_F(ServerStoreTest, PayloadCountsBeyondTheFrameAreRefused) {
  ASSERT_EQ(Client->Send(406, Names({u"big.bin"})).Code, 0);
  TReply Reply = Client->Send(407, [&](TVODMemoryStream& S) {
    S.WriteInteger(StoreHandle);
    // Announces 1,073,741,824 bytes while 3 follow. The count has to be checked against what the
    // request really carries before the bytes are read.
    S.WriteInteger(1 << 30);
    S.Write("abc", 3);
  });
  EXPECT_EQ(Reply.Code, 1103);
  // The refusal leaves the store's handle and the connection in working order.
  EXPECT_EQ(Client->Send(408, Names({})).Code, 0);
  EXPECT_EQ(Client->Send(300).Code, 0);
}

}  // namespace

namespace {

// Defines a job named Boot that is due at the server's start, and records the events of the
// session the job runs in. The server is not started here, so the test decides when the job
// becomes due.
class ServerJobTest : public ServerTest {
 protected:
  ServerJobTest() {
    Engine->SetLocalExecution(&Execution);
    // The job is defined before the server starts, as a host would have.
    auto* Setup = new TVODLocalSessionManager(Engine.get(), false, false);
    Setup->Open(u"qvs", u"Setup", u"");
    Setup->Login(u"Administrator", u"ZorvaNight");
    auto* Job = static_cast<TVODJob*>(Setup->BeginCreateObject(TVODLocalSessionManager::ckJob, u"Boot"));
    Job->SetRunType(kJobAtServerStart);
    // The job's dates run from yesterday to tomorrow, so the current day lies inside them even if
    // midnight passes during the test.
    Job->SetStartDate(CurrentDateValue(false) - 1);
    Job->SetEndDate(CurrentDateValue(false) + 1);
    Job->SetRunUser(Setup->CurrentUser());
    Job->Definition().SetExpression(u"CREATE JOB \"Boot\" RUN AS \"Administrator\" AT SERVER START BEGIN END");
    Setup->EndCreateObject(TVODLocalSessionManager::ckJob, Job);
    Setup->Close();
    delete Setup;
    Engine->OnSessionManagerEvent = [this](TVODServerSessionManagerEventType Type, TVODServerSessionManager& S) {
      // The events arrive on the server's threads while the test reads the list, so both sides
      // take EventsSection.
      std::lock_guard Guard(EventsSection);
      // The job's session carries the job's name, which separates its events from those of other
      // sessions.
      if (S.Name() == u"Boot") Events.push_back(Type);
    };
  }
  // The engine's sessions go before the execution they run on.
  ~ServerJobTest() override { Engine.reset(); }
  // Returns a copy made under the lock, so the caller can compare it while further events arrive.
  std::vector<TVODServerSessionManagerEventType> BootEvents() {
    std::lock_guard Guard(EventsSection);
    return Events;
  }

  TVODEngineExecution Execution;
  std::mutex EventsSection;
  std::vector<TVODServerSessionManagerEventType> Events;
};

TEST_F(ServerJobTest, AJobAtServerStartRunsOnce) {
  Start();
  // Waits for the four events and for the running count as well, since the job finishes on a
  // thread of its own.
  ASSERT_TRUE(WaitUntil([&] { return BootEvents().size() == 4u && Engine->RunningJobs() == 0; }));
  EXPECT_EQ(BootEvents(), (std::vector<TVODServerSessionManagerEventType>{meOpen, meLogin, meLogout, meClose}));
  // A further scheduling pass must not start the job again. The short sleep gives a wrongly
  // started run time to show itself in the counts.
  Engine->ScheduleJobs(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Engine->RunningJobs(), 0);
  EXPECT_EQ(BootEvents().size(), 4u);
}

}  // namespace

namespace {


TEST_F(ServerSqlTest, StatementsRunAndTheirHandlesAreTheSessions) {
  EXPECT_EQ(Run(u"CREATE TABLE Item (Code INTEGER, Qty INTEGER)"), 0);
  // Run gives back the number of rows affected, hence 3 for three inserted rows and 0 for the
  // CREATE TABLE above.
  EXPECT_EQ(Run(u"INSERT INTO Item VALUES (1, 10), (2, 20), (3, 30)"), 3);
  const int32_t Statement = Prepare(u"UPDATE Item SET Qty = Qty + 1");
  // Another session cannot use this session's handle.
  auto Other = LoggedInClient();
  const auto HandleOnly = [&](TVODMemoryStream& S) { S.WriteInteger(Statement); };
  // Handles are kept in a map per session, so a number that is valid for the first client is not
  // found in the other client's session.
  EXPECT_EQ(Other->Send(vod_function::FreeStatement, HandleOnly).Code, 1103);
  EXPECT_EQ(Client->Send(vod_function::FreeStatement, HandleOnly).Code, 0);
  // Once freed, the handle is refused both for running the statement and for freeing it a second
  // time.
  EXPECT_EQ(Execute(Statement).Code, 1103);
  EXPECT_EQ(Client->Send(vod_function::FreeStatement, HandleOnly).Code, 1103);
}

TEST_F(ServerSqlTest, CursorRepliesCarryStateAndARowBatch) {
  ASSERT_EQ(Run(u"CREATE TABLE Item (Code INTEGER, Qty INTEGER)"), 0);
  ASSERT_EQ(Run(u"INSERT INTO Item VALUES (1, 10), (2, 20), (3, 30)"), 3);
  TReply Opened = Client->Send(123, [&](TVODMemoryStream& S) {
    S.WriteInteger(Shop);
    S.WriteString(u"");
    S.WriteString(u"Item");
    S.WriteBoolean(false);
    S.WriteBoolean(false);
  });
  ASSERT_EQ(Opened.Code, 0) << ToUtf8(Opened.Message);
  const int32_t Cursor = Opened.Body().ReadInteger();
  ASSERT_GT(Cursor, 0);

  // The checked part of a cursor reply. Size is the length of the row batch in bytes, and Current
  // is the byte offset of the current row's entry in it.
  struct Batch {
    int32_t RowCount = 0;
    bool AtBOF = false, AtEOF = false;
    int32_t Size = 0, Current = -1;
  };
  const auto Move = [&](int32_t Code, int32_t ReadAhead) {
    TReply Reply = Client->Send(Code, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      S.WriteInteger(ReadAhead);
    });
    EXPECT_EQ(Reply.Code, 0) << ToUtf8(Reply.Message);
    Batch B;
    TVODMemoryStream& R = Reply.Body();
    // The fields are read in the order the server writes them; those the test does not need are
    // read and dropped to reach the next one.
    R.ReadInteger();
    R.ReadBoolean();
    R.ReadDouble();
    R.ReadBoolean();
    B.RowCount = R.ReadInteger();
    R.ReadInteger();
    B.AtBOF = R.ReadBoolean();
    B.AtEOF = R.ReadBoolean();
    B.Size = R.ReadInteger();
    // Jumps over the rows themselves, because the offset of the current entry comes after them.
    R.SetPosition(R.Position() + B.Size);
    B.Current = R.ReadInteger();
    return B;
  };
  Batch First = Move(210, 2);
  // The reply gives the row count of the table, 3, although the batch holds only two rows; the end
  // has not been reached, and the first entry at offset 0 is current.
  EXPECT_EQ(First.RowCount, 3);
  EXPECT_FALSE(First.AtEOF);
  EXPECT_EQ(First.Current, 0);
  // The two entries are equally long, so half the batch is one entry.
  const int32_t Entry = First.Size / 2;
  ASSERT_GT(Entry, 4);
  // Last with a read-ahead of 10 sends the three rows, current the last.
  Batch Last = Move(211, 10);
  // Three entries, with the last one current: if an entry took 30 bytes, Size would be 90 and
  // Current 60.
  EXPECT_EQ(Last.Size, 3 * Entry);
  EXPECT_EQ(Last.Current, 2 * Entry);
  // Byte counts beyond what the frame holds are refused before anything
  // is read for them.
  EXPECT_EQ(Client->Send(240, [&](TVODMemoryStream& S) {
                     S.WriteInteger(Cursor);
                     S.WriteInteger(1 << 30);
                   }).Code,
            1103);
  EXPECT_EQ(Client->Send(243, [&](TVODMemoryStream& S) {
                     S.WriteInteger(Cursor);
                     S.WriteBoolean(false);
                     // A negative count has to be refused just like one that is too large.
                     S.WriteInteger(-5);
                   }).Code,
            1103);
  EXPECT_EQ(Client->Send(184, [&](TVODMemoryStream& S) { S.WriteInteger(Cursor); }).Code, 0);
  // Request 184 has released the cursor, so its handle is refused from here on.
  TReply Freed = Client->Send(210, [&](TVODMemoryStream& S) {
    S.WriteInteger(Cursor);
    S.WriteInteger(1);
  });
  EXPECT_EQ(Freed.Code, 1103);
}


TEST_F(ServerSqlTest, RelativeMovesStartFromTheClientsBookmark) {
  ASSERT_EQ(Run(u"CREATE TABLE Item (Code INTEGER, Qty INTEGER, PRIMARY KEY (Code))"), 0);
  ASSERT_EQ(Run(u"INSERT INTO Item VALUES (1, 10), (2, 20), (3, 30), (4, 40)"), 4);
  const int32_t Cursor = OpenTable(u"Item");
  ASSERT_GT(Cursor, 0);
  // The code of the current entry of a reply, and the bookmark block the
  // client would send next.
  struct Position {
    int32_t Code = 0;
    bool AtEOF = false;
    std::unique_ptr<TVODMemoryStream> Sync;
  };
  // Takes the current row out of a cursor reply, reading its Code and building the bookmark block
  // from the same row.
  const auto Read = [&](TReply& Reply) {
    Position P;
    EXPECT_EQ(Reply.Code, 0) << ToUtf8(Reply.Message);
    if (Reply.Code != 0) return P;
    TVODMemoryStream& R = Reply.Body();
    // Skips 22 bytes: an integer, a boolean, a double, a boolean and two integers, which are the
    // fields the previous test reads one by one.
    R.SetPosition(R.Position() + 4 + 1 + 8 + 1 + 4 + 4);
    R.ReadBoolean();
    P.AtEOF = R.ReadBoolean();
    const int32_t Size = R.ReadInteger();
    const int32_t Start = R.Position();
    R.SetPosition(Start + Size);
    const int32_t Current = R.ReadInteger();
    // Goes to the current entry and past the 4 bytes that stand before the row's own data.
    R.SetPosition(Start + Current + 4);
    // A local cursor on the same table supplies a row with the right columns, which can then load
    // the bytes of the reply.
    WithLocalCursor(u"Item", [&](TVODCursor& C) {
      std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
      Row->Load(R);
      auto* Column = static_cast<TVODColumn*>(C.Columns().FindByName(u"Code", true));
      P.Code = Row->Values().Items(Column->Position())->AsInteger();
      P.Sync = std::make_unique<TVODMemoryStream>(1);
      Row->BookmarkValues().Save(*P.Sync);
    });
    return P;
  };
  // Sends a move that starts from the given position: the cursor's handle, the saved bookmark, two
  // flags and a read-ahead of 1.
  const auto Relative = [&](int32_t Code, const Position& From) {
    TReply Reply = Client->Send(Code, [&](TVODMemoryStream& S) {
      S.WriteInteger(Cursor);
      S.Write(From.Sync->Memory(), From.Sync->Size());
      S.WriteBoolean(false);
      S.WriteBoolean(false);
      S.WriteInteger(1);
    });
    return Read(Reply);
  };
  TReply FirstReply = Client->Send(210, [&](TVODMemoryStream& S) {
    S.WriteInteger(Cursor);
    S.WriteInteger(3);
  });
  Position First = Read(FirstReply);
  EXPECT_EQ(First.Code, 1);
  // The server cursor stands on 3 after that batch; the client is on 1.
  Position Second = Relative(212, First);
  // A move counted from the server cursor's own place would have given 4; the answer 2 shows that
  // the bookmark was used.
  EXPECT_EQ(Second.Code, 2);
  Position Back = Relative(213, Second);
  EXPECT_EQ(Back.Code, 1);
  TReply LastReply = Client->Send(211, [&](TVODMemoryStream& S) {
    S.WriteInteger(Cursor);
    S.WriteInteger(10);
  });
  Position Last = Read(LastReply);
  EXPECT_EQ(Last.Code, 4);
  Position After = Relative(212, Last);
  // There is no row after 4, so the move ends at the end of the file.
  EXPECT_TRUE(After.AtEOF);
}


// A user-defined request whose handler talks back: a status message the
// client answers after making a request of its own from inside the
// callback, and progress the client asks to stop.
TEST_F(ServerTest, UserDefinedRequestsCallBackAndReturnOutputParameters) {
  bool Continue = true;
  std::u16string Seen;
  // Runs on the server's side while the client is still waiting for its reply. What it writes to
  // Seen and Continue is read by the test after the final reply.
  Engine->OnServerEngineManagerProcedureEvent = [&](TVODServerEngineManagerProcedure& Procedure) {
    Seen = Procedure.Name() + u":" + Procedure.ParamValues().FindByName(u"In")->AsString();
    Procedure.SendStatusMessage(u"working");
    Procedure.SendProgress(50, Continue);
    // Out reports the client's answer: 2 means that SendProgress had set Continue to false.
    Procedure.ParamValues().FindByName(u"Out")->SetAsInteger(Continue ? 1 : 2);
  };
  std::vector<TVODCommsTrace> Traces;
  std::mutex TracesSection;
  Engine->Tracing = true;
  Engine->OnServerEngineManagerTraceEvent = [&](const TVODCommsTrace& Trace, const TVODServerTraceClient& Client) {
    std::lock_guard Guard(TracesSection);
    if (Client.SessionName == u"sess") Traces.push_back(Trace);
  };
  Start();
  auto Client = LoggedInClient();

  TVODParamValues Params(1);
  const auto Add = [&](const char16_t* Name, int32_t Type) {
    TVODParamValue* P = Params.CreateNew();
    P->SetName(Name);
    P->SetParamType(Type);
    P->SetDataType(6);
    // Both parameters start at 7, so the handler sees "Sum:7", and a 2 in Out can only have come
    // back from the server.
    P->SetAsInteger(7);
  };
  Add(u"In", kParamInput);
  Add(u"Out", kParamOutput);
  TReply Reply = Client->Send(vod_function::UserDefinedRequest, [&](TVODMemoryStream& S) {
    S.WriteString(u"Sum");
    Params.Save(S);
  });
  ASSERT_EQ(Reply.Code, 9002);
  std::u16string Text;
  // The body of a callback is read from just behind the message header.
  Reply.Body().SetPosition(kCommsHeaderSize);
  Reply.Body().ReadString(Text);
  EXPECT_EQ(Text, u"working");
  // Inside the callback the client may ask the server something else.
  TReply Inner = Client->Send(300);
  EXPECT_EQ(Inner.Code, 0);
  // Answering the status message lets the handler go on to SendProgress, whose callback arrives as
  // the reply to this answer.
  Reply = Client->Send(vod_function::GeneralCallbackResponse);
  ASSERT_EQ(Reply.Code, 9001);
  Reply.Body().SetPosition(kCommsHeaderSize);
  EXPECT_EQ(Reply.Body().ReadInteger(), 50);
  // The false is the client's wish to stop; with it the handler finishes and the reply to the
  // original request arrives at last.
  Reply = Client->Send(vod_function::GeneralCallbackResponse, [](TVODMemoryStream& S) { S.WriteBoolean(false); });
  ASSERT_EQ(Reply.Code, 0);
  Params.LoadOutputParams(Reply.Body());
  EXPECT_EQ(Params.FindByName(u"Out")->AsInteger(), 2);
  EXPECT_EQ(Seen, u"Sum:7");
  EXPECT_FALSE(Continue);

  // The server's threads trace their last replies after sending them.
  Engine->Close();
  // Taken only after Close, because a server thread that still has a reply to trace needs the same
  // section.
  std::lock_guard Guard(TracesSection);
  std::vector<int32_t> Codes;
  for (const TVODCommsTrace& T : Traces) Codes.push_back(T.FunctionCode);
  EXPECT_NE(std::find(Codes.begin(), Codes.end(), vod_function::UserDefinedRequest), Codes.end());
  EXPECT_NE(std::find(Codes.begin(), Codes.end(), 300), Codes.end());
}


TEST_F(ServerSqlTest, AScriptIsDebuggedThroughCallbacks) {
  TReply Prepared = Client->Send(360, [&](TVODMemoryStream& S) {
    S.WriteInteger(Shop);
    S.WriteString(
        u"SCRIPT BEGIN DECLARE i INTEGER DEFAULT 0;\n"
        u"SET i = i + 1;\n"
        u"SET i = i + 1;\n"
        u"END");
  });
  ASSERT_EQ(Prepared.Code, 0) << ToUtf8(Prepared.Message);
  const int32_t Script = Prepared.Body().ReadInteger();
  // Writes the script's handle, and a line number as well for codes 365 to 367; other requests get
  // the handle alone, so the line passed for them is ignored.
  const auto OnLine = [&](int32_t Code, int32_t Line) {
    return [=](TVODMemoryStream& S) {
      S.WriteInteger(Script);
      if (Code >= 365 && Code <= 367) S.WriteInteger(Line);
    };
  };
  TReply Set = Client->Send(365, OnLine(365, 3));
  ASSERT_EQ(Set.Code, 0);
  EXPECT_TRUE(Set.Body().ReadBoolean());

  TReply Reply = Client->Send(363, [&](TVODMemoryStream& S) {
    S.WriteInteger(Script);
    for (bool Want : {false, false, false, true, false}) S.WriteBoolean(Want);
    S.WriteInteger(0);  // no parameters
  });
  ASSERT_EQ(Reply.Code, 9004);
  Reply.Body().SetPosition(kCommsHeaderSize);
  EXPECT_EQ(Reply.Body().ReadInteger(), 3);
  EXPECT_EQ(Reply.Body().ReadInteger(), 0);  // no error attached
  // The answer lets the script run on to its end, so the reply is now that of request 363 itself.
  Reply = Client->Send(vod_function::GeneralCallbackResponse);
  ASSERT_EQ(Reply.Code, 0);

  // The script has finished, but its variables can still be listed: one variable, named i.
  TReply Names = Client->Send(373, OnLine(373, 0));
  ASSERT_EQ(Names.Code, 0);
  ASSERT_EQ(Names.Body().ReadInteger(), 1);
  std::u16string Name;
  Names.Body().ReadString(Name);
  EXPECT_EQ(Name, u"i");
  TReply Data = Client->Send(374, [&](TVODMemoryStream& S) {
    S.WriteInteger(Script);
    S.WriteString(u"i");
  });
  ASSERT_EQ(Data.Code, 0);
  std::u16string Text;
  Data.Body().ReadString(Text);
  EXPECT_EQ(Text, u"i");

  // This request, too, calls back before it is answered, here with 9005, so it needs an answer of
  // its own before its reply arrives.
  Reply = Client->Send(371, OnLine(371, 0));
  ASSERT_EQ(Reply.Code, 9005);
  Reply.Body().SetPosition(kCommsHeaderSize);
  EXPECT_FALSE(Reply.Body().ReadBoolean());
  Reply = Client->Send(vod_function::GeneralCallbackResponse);
  EXPECT_EQ(Reply.Code, 0);
  EXPECT_EQ(Client->Send(362, OnLine(362, 0)).Code, 0);
}

// A connection that ends disconnects its session only while the session
// is still bound to it: one a reconnection took over meanwhile stays with
// the new connection (the old one's end came second under load).
TEST_F(ServerTest, AnEndingConnectionLeavesASessionBoundElsewhere) {
  Start();
  auto Client = LoggedInClient();
  ASSERT_EQ(Engine->ConnectedSessionCount(), 1);
  int32_t NotAThread = 0;
  // The address of a local variable stands for some other thread. It is only there to differ from
  // the bound one, so the call has to return false and leave the client connected.
  EXPECT_FALSE(Engine->DisconnectServerSession(Client->Handle, reinterpret_cast<const TVODServerThread*>(&NotAThread)));
  EXPECT_EQ(Engine->ConnectedSessionCount(), 1);
  EXPECT_EQ(Client->Send(300).Code, 0);
  // Without a thread given, the session is disconnected whichever connection it is bound to.
  EXPECT_TRUE(Engine->DisconnectServerSession(Client->Handle));
  EXPECT_TRUE(Client->ClosedByServer());
  // Checked without polling: the session has let go of its thread before DisconnectServerSession
  // returns.
  EXPECT_EQ(Engine->ConnectedSessionCount(), 0);
}

}  // namespace

// ----- what a server says of and to clients of other versions: the lists
// that describe a cursor in the client's own layout, the log events of its
// connection, and the trace of every request.
namespace {

TEST_F(ServerSqlTest, CursorListsComeInTheLayoutOfTheClientsVersion) {
  ASSERT_EQ(Run(u"CREATE TABLE Item (Code INTEGER, Name VARCHAR(20), PRIMARY KEY (Code))"), 0);
  ASSERT_EQ(Run(u"INSERT INTO Item VALUES (1, 'a'), (2, 'b'), (3, 'c')"), 3);
  // Covers a client too old for the cursor column list, one at the first version that has it, one
  // at the server's own layout and one newer than that.
  for (int64_t Version : {10600, 20300, 22400, 30000}) {
    SCOPED_TRACE(Version);
    auto Old = NewClient();
    Old->Version = Version;
    ASSERT_EQ(Old->Connect().Code, 0);
    ASSERT_EQ(Old->Login(u"Administrator", u"ZorvaNight").Code, 0);
    TReply Opened = Old->Send(vod_function::OpenDatabase, [](TVODMemoryStream& S) {
      S.WriteString(u"Shop");
      S.WriteByte(ltShared);
    });
    ASSERT_EQ(Opened.Code, 0);
    const int32_t Database = Opened.Body().ReadInteger();
    TReply Table = Old->Send(123, [&](TVODMemoryStream& S) {
      S.WriteInteger(Database);
      S.WriteString(u"");
      S.WriteString(u"Item");
      S.WriteBoolean(false);
      S.WriteBoolean(false);
    });
    ASSERT_EQ(Table.Code, 0) << ToUtf8(Table.Message);
    // Read back as that client reads: every list in its own layout (a
    // client newer than the server gets the server's).
    const int64_t Layout = std::min<int64_t>(Version, 22400);
    TVODMemoryStream& R = Table.Body();
    EXPECT_GT(R.ReadInteger(), 0);
    EXPECT_FALSE(R.ReadBoolean());  // read-only
    TVODColumns Columns(nullptr, nullptr);
    // The layout has to be set before Load, which reads the stream according to it.
    Columns.SetCatalogVersion(Layout);
    Columns.Load(R);
    ASSERT_EQ(Columns.Count(), 3);  // the row identifier, Code, Name
    EXPECT_EQ(Columns.Column(1)->Name(), u"Code");
    EXPECT_EQ(Columns.Column(2)->Name(), u"Name");
    // A client of version 10600 is not sent this list; reading it anyway would eat into the index
    // list that follows.
    if (Version >= 20300) {
      TVODCursorColumns CursorColumns(nullptr);
      CursorColumns.SetCatalogVersion(Layout);
      CursorColumns.Load(R);
      EXPECT_EQ(CursorColumns.Count(), 2);
    }
    TVODIndexes Indexes(nullptr, nullptr);
    Indexes.SetCatalogVersion(Layout);
    Indexes.Load(R);
    EXPECT_GE(Indexes.Count(), 1);
    // The state block follows the lists exactly.
    R.ReadInteger();
    R.ReadBoolean();
    R.ReadDouble();
    R.ReadBoolean();
    EXPECT_EQ(R.ReadInteger(), 3);  // row count
    EXPECT_EQ(R.ReadInteger(), 3);  // total row count
    // Nothing may be left over: a list written in another layout would shift the fields after it
    // or leave bytes behind.
    EXPECT_EQ(R.Available(), 0);
  }
}

TEST_F(ServerSqlTest, ConnectionEventsInTheLogNameTheClientsVersionAndBuild) {
  {
    // The client lives in a block of its own, so leaving the block drops the connection without a
    // logout.
    auto Old = NewClient();
    Old->Version = 21000;
    Old->Build = 7;
    ASSERT_EQ(Old->Connect().Code, 0);
    ASSERT_EQ(Old->Login(u"Administrator", u"ZorvaNight").Code, 0);
  }
  // The dropped connection's session stays, disconnected.
  ASSERT_TRUE(WaitUntil([&] { return Engine->ConnectedSessionCount() == 1; }));
  // Function, version and build of every event of the dropped session,
  // read on the server's side.
  std::vector<std::u16string> Events;
  // A local session on the same engine reads the log table directly and does not go through the
  // protocol.
  TVODLocalSessionManager Reader(Engine.get(), false, true);
  Reader.Open(u"qvs", u"Reader", u"");
  Reader.Login(u"Administrator", u"ZorvaNight");
  TVODTableManager& Log = managers_test::TableOf(*Reader.ConfigDatabaseManager(), u"LogEvents");
  Log.CheckForChanges(true);
  Log.UnlockObject(ltRead);
  TVODColumns& Columns = Log.Table().Columns();
  const auto Position = [&](const char16_t* Name) { return static_cast<TVODColumn*>(Columns.FindByName(Name, true))->Position(); };
  for (int32_t Number = 1; Number <= Log.GetPhysicalRowCount(); ++Number) {
    managers_test::RowBuffer Buffer(Log);
    // Physical rows are numbered from 1, and those that cannot be read or have a status other than
    // 0 are passed over.
    if (!Log.GetRowByNumber(Number, *Buffer.Slot) || Buffer.Slot->Status() != 0) continue;
    Buffer.Values->SetRow(Buffer.Slot.get());
    const auto Text = [&](const char16_t* Name) { return Buffer.Values->Items(Position(Name))->AsString(); };
    // The fixture's client uses the same session name, so its events are told apart by their
    // session ID and left out.
    if (Text(u"SessionName") != u"sess" || Text(u"SessionID") == IntToText(Client->Handle)) continue;
    Events.push_back(Text(u"Function") + u" " + Text(u"Version") + u" " + Text(u"Build"));
  }
  Reader.Close();
  const auto Has = [&](const std::u16string& Event) {
    return std::find(Events.begin(), Events.end(), Event) != Events.end();
  };
  // The client's raw version 21000 appears as 2.1, followed by its build 7.
  EXPECT_TRUE(Has(u"Connect Session 2.1 7")) << ToUtf8(Events.empty() ? u"" : Events.front());
  EXPECT_TRUE(Has(u"Disconnect Session 2.1 7"));
  // Other events of the session are the engine's own.
  for (const std::u16string& Event : Events) {
    // Events without the client's version have to be login events.
    if (Event.find(u" 2.1 7") == std::u16string::npos) {
      EXPECT_EQ(Event.rfind(u"Login", 0), 0u) << ToUtf8(Event);
    }
  }
  // At least one event must carry the engine's own version and build, which shows that
  // InitLogEvent replaces them for connection events only.
  EXPECT_TRUE(std::any_of(Events.begin(), Events.end(),
                          [](const std::u16string& Event) { return Event.find(u" 2.24 3") != std::u16string::npos; }));
}

TEST_F(ServerSqlTest, EveryRequestIsTracedWithWhatItNames) {
  std::mutex Section;
  std::vector<std::pair<int32_t, std::u16string>> Traced;
  Engine->OnServerEngineManagerTraceEvent = [&](const TVODCommsTrace& Trace, const TVODServerTraceClient& From) {
    std::lock_guard Guard(Section);
    // Keeps the entries with result code -1, one for each request sent, and limits them to the
    // test client's session.
    if (Trace.ResultCode == -1 && From.SessionName == u"sess") Traced.emplace_back(Trace.FunctionCode, Trace.Info);
  };
  Engine->Tracing = true;
  ASSERT_EQ(Client->Send(vod_function::OpenDatabase, [](TVODMemoryStream& S) {
    S.WriteString(u"Shop");
    S.WriteByte(ltShared);
  }).Code, 0);
  ASSERT_EQ(Run(u"CREATE TABLE Item (Code INTEGER, PRIMARY KEY (Code))"), 0);
  const int32_t Cursor = OpenTable(u"Item");
  ASSERT_EQ(Client->Send(210, [&](TVODMemoryStream& S) {
    S.WriteInteger(Cursor);
    S.WriteInteger(10);
  }).Code, 0);
  ASSERT_EQ(Client->Send(184, [&](TVODMemoryStream& S) { S.WriteInteger(Cursor); }).Code, 0);
  ASSERT_EQ(Client->Send(300).Code, 0);
  ASSERT_EQ(Client->Send(vod_function::CloseDatabase, [&](TVODMemoryStream& S) { S.WriteInteger(Shop); }).Code, 0);
  Engine->Tracing = false;
  std::lock_guard Guard(Section);
  // The text names what a request works on: the database or table when opening, the SQL when
  // preparing, the handle for later requests, and nothing for 300. The statement's 1 is the first
  // handle of the session, since numbering starts one above 0.
  const std::vector<std::pair<int32_t, std::u16string>> Expected = {
      {vod_function::OpenDatabase, u"Shop"},
      {vod_function::PrepareStatement, u"CREATE TABLE Item (Code INTEGER, PRIMARY KEY (Code))"},
      {vod_function::ExecuteStatement, u"1"},
      {123, u"Item"},
      {210, IntToText(Cursor)},
      {184, IntToText(Cursor)},
      {300, u""},
      {vod_function::CloseDatabase, IntToText(Shop)},
  };
  // Compares the whole sequence, so a missing, additional or reordered request fails the test.
  EXPECT_EQ(Traced, Expected);
}

}  // namespace
