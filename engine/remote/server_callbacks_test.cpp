// Requests a client makes while the server waits for its answer to a
// callback (a log-in prompt, a statement's progress, the script
// debugger's notifications): they run inside the request that called
// back, so none of them may free what that request still uses.

#include <gtest/gtest.h>

#include "engine/remote/server_test_util.h"

using namespace server_test;

namespace {

class ServerCallbackTest : public ServerSqlTest {
 protected:
  // The server ended the session of Gone and still serves everyone else.
  void ExpectEndedAndServing(TTestClient& Gone, int32_t SessionsLeft) {
    EXPECT_TRUE(Gone.ClosedByServer());
    EXPECT_TRUE(WaitUntil([&] { return Engine->SessionCount() == SessionsLeft; })) << Engine->SessionCount();
    auto Next = LoggedInClient();
    EXPECT_EQ(Next->Send(300).Code, 0);
  }
};

TEST_F(ServerCallbackTest, ALogOutAnsweringTheLogInPromptEndsTheSessionAfterTheLogIn) {
  auto Stranger = NewClient();
  ASSERT_EQ(Stranger->Connect().Code, 0);
  // No password: the engine's log-in asks the client.
  TReply Prompt = Stranger->Send(vod_function::LoginToSession, [](TVODMemoryStream& S) {
    S.WriteString(u"Administrator");
    S.WriteString(u"");
  });
  ASSERT_EQ(Prompt.Code, kLoginCallbackCode);
  ASSERT_TRUE(Stranger->Post(vod_function::LogoutFromSession));
  ExpectEndedAndServing(*Stranger, 1);
}

TEST_F(ServerCallbackTest, ALogOutAnsweringAStatementsProgressEndsTheSessionAfterTheStatement) {
  ASSERT_EQ(Run(u"CREATE TABLE Item (Code INTEGER, Qty INTEGER)"), 0);
  ASSERT_EQ(Run(u"INSERT INTO Item VALUES (1, 10), (2, 20), (3, 30)"), 3);
  TReply Progress = Execute(Prepare(u"UPDATE Item SET Qty = Qty + 1"), true);
  ASSERT_EQ(Progress.Code, 9001);
  ASSERT_TRUE(Client->Post(vod_function::LogoutFromSession));
  ExpectEndedAndServing(*Client, 0);
}

// What a client may ask from inside a statement's progress callback: the
// statement, its database and the log-in it runs under stay as they are
// until the statement is over; anything else is served as usual.
TEST_F(ServerCallbackTest, RequestsInsideAStatementsCallbackLeaveTheStatementAlone) {
  ASSERT_EQ(Run(u"CREATE TABLE Item (Code INTEGER, Qty INTEGER)"), 0);
  ASSERT_EQ(Run(u"INSERT INTO Item VALUES (1, 10), (2, 20), (3, 30)"), 3);
  const int32_t Spare = Prepare(u"SELECT COUNT(*) FROM Item");
  struct Case {
    const char* Name;
    int32_t Code;
    std::function<void(TVODMemoryStream&, int32_t Statement)> Write;
    int32_t Expected;
  } Cases[] = {
      {"free the running statement", vod_function::FreeStatement,
       [](TVODMemoryStream& S, int32_t Statement) { S.WriteInteger(Statement); }, 1103},
      {"close its database", vod_function::CloseDatabase,
       [this](TVODMemoryStream& S, int32_t) { S.WriteInteger(Shop); }, 1103},
      {"run it again", vod_function::ExecuteStatement,
       [](TVODMemoryStream& S, int32_t Statement) {
         S.WriteInteger(Statement);
         for (int i = 0; i < 3; ++i) S.WriteBoolean(false);
         S.WriteInteger(0);
         for (int i = 0; i < 3; ++i) S.WriteBoolean(false);
         S.WriteInteger(0);
       },
       1103},
      {"log in again", vod_function::LoginToSession,
       [](TVODMemoryStream& S, int32_t) {
         S.WriteString(u"Administrator");
         S.WriteString(u"ZorvaNight");
       },
       1103},
      {"start a transaction", 40,
       [this](TVODMemoryStream& S, int32_t) {
         S.WriteInteger(Shop);
         S.WriteInteger(0);
         S.WriteInteger(-1);
       },
       1103},
      {"roll it back", 42, [this](TVODMemoryStream& S, int32_t) { S.WriteInteger(Shop); }, 1103},
      {"commit it", 41,
       [this](TVODMemoryStream& S, int32_t) {
         S.WriteInteger(Shop);
         S.WriteBoolean(true);
         S.WriteBoolean(false);
       },
       1103},
      {"free another statement", vod_function::FreeStatement,
       [Spare](TVODMemoryStream& S, int32_t) { S.WriteInteger(Spare); }, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const int32_t Statement = Prepare(u"UPDATE Item SET Qty = Qty + 1");
    TReply Progress = Execute(Statement, true);
    ASSERT_EQ(Progress.Code, 9001);
    TReply Inner = Client->Send(C.Code, [&](TVODMemoryStream& S) { C.Write(S, Statement); });
    EXPECT_EQ(Inner.Code, C.Expected) << ToUtf8(Inner.Message);
    // Every further progress report goes on; the statement completes.
    TReply Reply;
    do {
      Reply = Client->Send(vod_function::GeneralCallbackResponse, [](TVODMemoryStream& S) { S.WriteBoolean(true); });
    } while (Reply.Code == 9001);
    EXPECT_EQ(Reply.Code, 0) << ToUtf8(Reply.Message);
    EXPECT_EQ(Client->Send(vod_function::FreeStatement, [&](TVODMemoryStream& S) { S.WriteInteger(Statement); }).Code,
              0);
  }
  // Each run of the statement changed every row once, whatever came in
  // between.
  const int32_t Runs = static_cast<int32_t>(std::size(Cases));
  EXPECT_EQ(Run(u"UPDATE Item SET Qty = Qty WHERE Qty IN (" + IntToText(10 + Runs) + u", " + IntToText(20 + Runs) +
                u", " + IntToText(30 + Runs) + u")"),
            3);
}

// A log-out that fails half way (here the host's handler of the log-out
// event raises) still ends the session, and only once.
TEST_F(ServerTest, AFailingLogOutStillEndsTheSession) {
  Engine->OnSessionManagerEvent = [](TVODServerSessionManagerEventType Type, TVODServerSessionManager&) {
    if (Type == meLogout) throw EVODException(9999, u"refused by the host");
  };
  Start();
  auto Client = LoggedInClient();
  ASSERT_TRUE(Client->Post(vod_function::LogoutFromSession));
  EXPECT_TRUE(Client->ClosedByServer());
  EXPECT_TRUE(WaitUntil([&] { return Engine->SessionCount() == 0; }));
  Engine->OnSessionManagerEvent = nullptr;
  EXPECT_EQ(LoggedInClient()->Send(300).Code, 0);
}

// The script debugger: a log-out answering a notification, and one while
// the script waits paused at a breakpoint between requests.
TEST_F(ServerCallbackTest, ALogOutWhileAScriptIsDebuggedEndsTheSession) {
  for (bool InsideTheNotification : {true, false}) {
    SCOPED_TRACE(InsideTheNotification);
    if (!Client) {
      Client = LoggedInClient();
      TReply Opened = Client->Send(vod_function::OpenDatabase, [](TVODMemoryStream& S) {
        S.WriteString(u"Shop");
        S.WriteByte(ltShared);
      });
      ASSERT_EQ(Opened.Code, 0);
      Shop = Opened.Body().ReadInteger();
    }
    TReply Prepared = Client->Send(360, [&](TVODMemoryStream& S) {
      S.WriteInteger(Shop);
      S.WriteString(u"SCRIPT BEGIN DECLARE i INTEGER DEFAULT 0;\nSET i = i + 1;\nSET i = i + 1;\nEND");
    });
    ASSERT_EQ(Prepared.Code, 0) << ToUtf8(Prepared.Message);
    const int32_t Script = Prepared.Body().ReadInteger();
    ASSERT_EQ(Client->Send(365, [&](TVODMemoryStream& S) {
                S.WriteInteger(Script);
                S.WriteInteger(3);
              }).Code,
              0);
    TReply Notified = Client->Send(363, [&](TVODMemoryStream& S) {
      S.WriteInteger(Script);
      for (bool Want : {false, false, false, true, false}) S.WriteBoolean(Want);
      S.WriteInteger(0);
    });
    ASSERT_EQ(Notified.Code, 9004);
    if (!InsideTheNotification) {
      ASSERT_EQ(Client->Send(vod_function::GeneralCallbackResponse).Code, 0);
    }
    ASSERT_TRUE(Client->Post(vod_function::LogoutFromSession));
    EXPECT_TRUE(Client->ClosedByServer());
    EXPECT_TRUE(WaitUntil([&] { return Engine->SessionCount() == 0; })) << Engine->SessionCount();
    Client.reset();
  }
  auto Next = LoggedInClient();
  EXPECT_EQ(Next->Send(300).Code, 0);
}

// A user-defined request made from inside another one's callback has a
// request context of its own: the outer handler still finds its own name
// and parameters when the callback returns.
TEST_F(ServerTest, AUserDefinedRequestInsideAnothersCallbackKeepsBothContexts) {
  std::vector<std::u16string> Seen;
  Engine->OnServerEngineManagerProcedureEvent = [&](TVODServerEngineManagerProcedure& Procedure) {
    if (Procedure.Name() == u"Outer") Procedure.SendStatusMessage(u"busy");
    TVODParamValue* Out = Procedure.ParamValues().FindByName(u"Out");
    Seen.push_back(Procedure.Name() + (Out != nullptr ? u":out" : u":none"));
    if (Out != nullptr) Out->SetAsInteger(Procedure.Name() == u"Outer" ? 1 : 2);
  };
  Start();
  auto Client = LoggedInClient();
  TVODParamValues Params(1);
  TVODParamValue* P = Params.CreateNew();
  P->SetName(u"Out");
  P->SetParamType(kParamOutput);
  P->SetDataType(6);
  const auto Call = [&](const char16_t* Name) {
    return [&Params, Name](TVODMemoryStream& S) {
      S.WriteString(Name);
      Params.Save(S);
    };
  };
  TReply Status = Client->Send(vod_function::UserDefinedRequest, Call(u"Outer"));
  ASSERT_EQ(Status.Code, 9002);
  TReply Inner = Client->Send(vod_function::UserDefinedRequest, Call(u"Inner"));
  ASSERT_EQ(Inner.Code, 0);
  Params.LoadOutputParams(Inner.Body());
  EXPECT_EQ(Params.FindByName(u"Out")->AsInteger(), 2);
  TReply Outer = Client->Send(vod_function::GeneralCallbackResponse);
  ASSERT_EQ(Outer.Code, 0);
  Params.LoadOutputParams(Outer.Body());
  EXPECT_EQ(Params.FindByName(u"Out")->AsInteger(), 1);
  EXPECT_EQ(Seen, (std::vector<std::u16string>{u"Inner:out", u"Outer:out"}));
}

}  // namespace
