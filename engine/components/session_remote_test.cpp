/*
 * Tests a remote session component from end to end against a scripted server whose replies are
 * handlers keyed by function code. The fixture prepares the engine and an unopened session, so
 * each test can still replace handlers, attach events or add parameters before it calls Open. The
 * tests then compare what the server received with what the component reports: request codes,
 * traces, clamped tuning, secrets, status messages and procedure parameters. The last one leaves
 * the session closed and expects errors.
 */
#include <gtest/gtest.h>

#include "engine/components/engine.h"
#include "engine/components/session.h"
#include "engine/foundation/values.h"
#include "engine/managers/base/function_codes.h"
#include "engine/remote/fake_server_test_util.h"
#include "engine/remote/remote_session.h"

namespace {

// A remote session component against the scripted server.
class RemoteSessionComponent : public ::testing::Test {
 protected:
  RemoteSessionComponent() {
    // Function 300 is the request behind GetRemoteServerName; this reply is the name the tests
    // expect.
    Server.Handlers[300] = [](TVODCommsMemoryStream&, TVODCommsRequest& Reply) {
      Reply.WriteStream().WriteString(u"Head office");
      return true;
    };
    Engine = std::make_unique<TVODEngine>();
    Session = std::make_unique<TVODSession>();
    Session->SetSessionName("Till");
    Session->SetSessionType(stRemote);
    Session->SetRemotePort(Server.Port());
    // Without pings, the request lists that a test compares exactly hold only what its own calls
    // cause.
    Session->SetRemotePing(false);
    Session->SetLoginUser("Clerk");
    Session->SetLoginPassword("s3cret");
  }
  ~RemoteSessionComponent() override {
    // The session goes before the engine, and the default components last. Server is a member, so
    // it is destroyed after this body and is still there while the session shuts down.
    Session.reset();
    Engine.reset();
    FreeDefaultComponents();
  }

  TFakeServer Server;
  std::unique_ptr<TVODEngine> Engine;
  std::unique_ptr<TVODSession> Session;
};

TEST_F(RemoteSessionComponent, ConnectsLogsInAndAsksTheServer) {
  std::vector<int32_t> Traced;
  Session->SetRemoteTrace(true);
  Session->OnRemoteTrace = [&](TVODSession*, const TVODSession::TVODRemoteTrace& Trace) {
    // Keeping only entries with result code -1 leaves one entry per request, so the list can be
    // compared with the requests made.
    if (Trace.ResultCode == -1) Traced.push_back(Trace.FunctionCode);
  };
  Session->Open();
  // ASSERT stops the test here if the handle is of another type; the static_casts further down
  // rely on it.
  ASSERT_NE(dynamic_cast<TVODRemoteSessionManager*>(Session->Handle()), nullptr);
  // Opening sends exactly these two requests, in this order. Code 300 joins the trace only after
  // the server name is asked for.
  EXPECT_EQ(Server.Codes(), (std::vector<int32_t>{vod_function::ConnectSession, vod_function::LoginToSession}));
  EXPECT_EQ(Session->CurrentUser(), QStringLiteral("Clerk"));
  EXPECT_EQ(Session->GetRemoteServerName(), QStringLiteral("Head office"));
  EXPECT_EQ(Traced, (std::vector<int32_t>{vod_function::ConnectSession, vod_function::LoginToSession, 300}));
  EXPECT_EQ(Session->GetRemoteServerVersion(), QStringLiteral("2.24 Build 3"));
  // Tuning reaches the connected session at once; clamped as it is stored.
  Session->SetRemoteTimeout(5);
  EXPECT_EQ(Session->Remote().Timeout, 60);
  // Checks the manager as well as the stored value, which shows that the setter reached the live
  // connection without a reopen.
  EXPECT_EQ(static_cast<TVODRemoteSessionManager*>(Session->Handle())->Timeout(), 60);
  // The property keeps the compression within zlib's levels, so the
  // connection never meets a level it would refuse.
  for (const auto& [Given, Kept] : {std::pair{12, 9}, std::pair{-3, 0}, std::pair{4, 4}}) {
    Session->SetRemoteCompression(Given);
    EXPECT_EQ(Session->Remote().Compression, Kept);
    EXPECT_EQ(static_cast<TVODRemoteSessionManager*>(Session->Handle())->Compression(), Kept);
  }
  // The connection must still answer after the tuning changes above.
  EXPECT_FALSE(Session->GetRemoteServerName().isEmpty());
  Session->Close();
  EXPECT_TRUE(Server.WaitFor(vod_function::LogoutFromSession, 5));
}

TEST_F(RemoteSessionComponent, TheRemoteIDAndSecretsFollowTheConnectionAndTheEngine) {
  // Secrets start as the engine's; a session made after the engine's
  // change takes the new values.
  EXPECT_EQ(Session->Remote().Signature, Engine->Signature());
  EXPECT_EQ(Session->Remote().EncryptionPassword, Engine->EncryptionPassword());
  Engine->SetSignature(QStringLiteral("Tills"));
  Engine->SetEncryptionPassword(QStringLiteral("Counter7"));
  TVODSession Later;
  EXPECT_EQ(Later.Remote().Signature, QStringLiteral("Tills"));
  EXPECT_EQ(Later.Remote().EncryptionPassword, QStringLiteral("Counter7"));
  // The id is 0 before Open, the server's handle while connected, and 0 again after Close.
  EXPECT_EQ(Session->CurrentRemoteID(), 0);
  Session->Open();
  auto* Manager = static_cast<TVODRemoteSessionManager*>(Session->Handle());
  EXPECT_NE(Session->CurrentRemoteID(), 0);
  EXPECT_EQ(Session->CurrentRemoteID(), Manager->ServerHandle());
  // Compared with the session's own values and not the engine's new ones, since this session was
  // made before the engine's secrets changed.
  EXPECT_EQ(Manager->Settings().Signature(), Session->Remote().Signature.toStdU16String());
  EXPECT_EQ(Manager->Settings().CommsEncryptionPassword(), Session->Remote().EncryptionPassword.toStdU16String());
  Session->Close();
  EXPECT_EQ(Session->CurrentRemoteID(), 0);
}

TEST_F(RemoteSessionComponent, ServerMessagesReachTheComponentsEvents) {
  // Replaces the fixture's handler so that the server sends a status message before its reply. The
  // client has to take in the message while it waits for that reply.
  Server.Handlers[300] = [this](TVODCommsMemoryStream&, TVODCommsRequest& Reply) {
    Server.Callback(9002, [](TVODCommsMemoryStream& Out) { Out.WriteString(u"Busy"); });
    Reply.WriteStream().WriteString(u"x");
    return true;
  };
  QStringList Status;
  Session->OnStatusMessage = [&](TVODSession*, const QString& Message) { Status << Message; };
  Session->Open();
  // The returned name does not matter; the call is there to trigger the message, which must have
  // arrived by the time it returns.
  Session->GetRemoteServerName();
  EXPECT_EQ(Status, QStringList{QStringLiteral("Busy")});
}

TEST_F(RemoteSessionComponent, ARemoteProcedureTakesAndGivesBackItsParameters) {
  std::u16string Called;
  Server.Handlers[vod_function::UserDefinedRequest] = [&](TVODCommsMemoryStream& In, TVODCommsRequest& Reply) {
    // The request is read in the order it was written: the procedure's name first, then the
    // parameter values.
    In.ReadString(Called);
    TVODParamValues Values(1);
    Values.Load(In);
    // Doubles the input into the output.
    Values.Params(1)->SetAsInteger(Values.Params(0)->AsInteger() * 2);
    Values.SaveOutputParams(Reply.WriteStream());
    return true;
  };
  Session->RemoteParams.CreateParam(TFieldType::ftInteger, QStringLiteral("Qty"), ptInput)->SetAsInteger(21);
  // Created without a value, so the 42 checked at the end can only have come from the server's
  // reply.
  Session->RemoteParams.CreateParam(TFieldType::ftInteger, QStringLiteral("Twice"), ptOutput);
  Session->Open();
  Session->CallRemoteProcedure(QStringLiteral("Double"));
  EXPECT_EQ(Called, u"Double");
  EXPECT_EQ(Session->RemoteParams.ParamByName(QStringLiteral("Twice"))->AsInteger(), 42);
}

TEST_F(RemoteSessionComponent, RemoteCallsNeedAConnectedRemoteSession) {
  EXPECT_THROW(Session->GetRemoteServerName(), Exception);  // closed
  // The session was never opened, so this error comes from the closed-session check, before the
  // check for a remote session is reached.
  EXPECT_THROW(Session->CallRemoteProcedure(QStringLiteral("Double")), Exception);
}

}  // namespace
