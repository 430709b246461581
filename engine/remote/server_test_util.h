#pragma once

// A database server in the test process and a client that speaks its wire
// format by hand over 127.0.0.1, so the server is tested against the bytes a
// client sends rather than against our own client code.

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
#include "tests/support/test_folder.h"

namespace server_test {

using Writer = std::function<void(TVODMemoryStream&)>;

// What a reply said: its code, and for an error its message.
struct TReply {
  int32_t Code = -1;
  std::u16string Message;
  std::unique_ptr<TVODCommsRequest> Request;
  TVODCommsMemoryStream& Body() { return Request->ReadStream(); }
};

// A reply that does not come in time ends the wait instead of waiting on.
class TTestComms : public TVODCommsManager {
 public:
  using TVODCommsManager::TVODCommsManager;
  bool TimedOut = false;
  void DoTimeout(bool& StayConnected) override {
    TimedOut = true;
    StayConnected = false;
  }
};

// A client speaking the wire format by hand, so the server is tested
// against the bytes a client sends rather than against our client code.
class TTestClient {
 public:
  explicit TTestClient(int32_t Port) : Settings(nullptr), Comms(nullptr, &Compression, &Settings) {
    Socket.Open(u"", u"127.0.0.1", true, 5000, Port, u"");
    Comms.Open(&Socket);
    Comms.Timeout = 10;
  }

  int64_t Version = 22400;
  int32_t Build = 3;
  bool Encrypted = false;
  int32_t Handle = 0;
  std::u16string UniqueID;

  // Sends one frame; answers the reply, or Code -1 when none came.
  TReply Send(int32_t Code, const Writer& Write = {}) {
    if (!Post(Code, Write)) return TReply{};
    return Receive();
  }
  // Sends one frame and waits for nothing (a log-out, a ping); false when
  // the server has already dropped the connection.
  bool Post(int32_t Code, const Writer& Write = {}) {
    auto Request = Comms.GetNewRequest();
    Request->StartWriting(Code);
    if (Write) Write(Request->WriteStream());
    Request->FinishWriting();
    try {
      Comms.Send(*Request);
    } catch (const Exception&) {
      return false;
    }
    Comms.PutRequest(std::move(Request));
    return true;
  }
  TReply Receive() {
    TReply Reply;
    Comms.TimedOut = false;
    try {
      bool Stay = true;
      Comms.Receive(Reply.Request, Stay);
    } catch (const Exception&) {
      Reply.Request.reset();
    }
    if (!Reply.Request) return Reply;
    Reply.Request->StartReading();
    Reply.Code = Reply.Body().Code;
    if (Reply.Code != 0 && Reply.Code != 9000 && Reply.Code < 9000) {
      Reply.Body().ReadString(Reply.Message);
      Reply.Body().SetPosition(kCommsHeaderSize);
    }
    return Reply;
  }
  void WriteIdentity(TVODMemoryStream& S) {
    S.WriteLargeInt(Version);
    S.WriteInteger(Build);
    S.WriteString(u"test client");
    S.WriteBoolean(Encrypted);
    S.WriteString(u"proc");
    S.WriteString(u"sess");
  }
  TReply Connect() {
    Comms.InitializingConnection = true;
    Comms.Encrypted = Encrypted;
    TReply Reply = Send(vod_function::ConnectSession, [&](TVODMemoryStream& S) {
      WriteIdentity(S);
      S.WriteString(u"description");
      S.WriteInteger(77);
      S.WriteBoolean(false);
      S.WriteByte(0);
      S.WriteInteger(15);
      S.WriteInteger(100);
      S.WriteBoolean(false);
      S.WriteBoolean(false);
      S.WriteLongWord(1000);
      S.WriteInteger(3);
    });
    Comms.InitializingConnection = false;
    if (Reply.Code == 0) {
      EXPECT_EQ(Reply.Body().ReadLargeInt(), 22400);
      EXPECT_EQ(Reply.Body().ReadInteger(), 3);
      Handle = Reply.Body().ReadInteger();
      if (Version >= 21600) Reply.Body().ReadString(UniqueID);
    }
    return Reply;
  }
  TReply Reconnect(int32_t SessionHandle, const std::u16string& ID) {
    Comms.InitializingConnection = true;
    Comms.Encrypted = Encrypted;
    TReply Reply = Send(vod_function::ReconnectSession, [&](TVODMemoryStream& S) {
      WriteIdentity(S);
      S.WriteInteger(77);
      S.WriteInteger(SessionHandle);
      if (Version >= 21600) S.WriteString(ID);
    });
    Comms.InitializingConnection = false;
    return Reply;
  }
  // Log-in prompts (9000) are answered "not handled", as by a client
  // without a handler.
  TReply Login(const std::u16string& User, const std::u16string& Password) {
    TReply Reply = Send(vod_function::LoginToSession, [&](TVODMemoryStream& S) {
      S.WriteString(User);
      S.WriteString(Password);
    });
    while (Reply.Code == kLoginCallbackCode) {
      ++Prompts;
      Reply = Send(vod_function::LoginCallbackResponse, [](TVODMemoryStream& S) {
        S.WriteBoolean(false);
        S.WriteString(u"");
        S.WriteString(u"");
        S.WriteBoolean(true);
      });
    }
    return Reply;
  }
  int32_t Prompts = 0;
  // True when the server has ended the connection.
  bool ClosedByServer() {
    Comms.Timeout = 10;
    return Receive().Code == -1 && !Comms.TimedOut;
  }

  TVODEngineManagerSettings Settings;
  TVODCompressionManager Compression;
  TVODClientSocketWrapper Socket;
  TTestComms Comms;
};

template <class Condition>
bool WaitUntil(Condition Done) {
  for (int I = 0; I < 500; ++I) {
    if (Done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Done();
}

class ServerTest : public ::testing::Test {
 protected:
  ServerTest() {
    Engine->Settings().SetPasswordIterations(1);
    Engine->Settings().SetConfigPath(FromUtf8(Folder.str()));
    Engine->Address = u"127.0.0.1";
    Engine->Port = 0;
    Engine->AuthorizedAddresses = {u"127.0.0.1"};
    Engine->DeadSessionInterval = 3600;
  }
  ~ServerTest() override {
    if (Engine) Engine->Close();
  }

  void Start() {
    Engine->Open();
    Port = Engine->ListeningPort();
  }
  std::unique_ptr<TTestClient> NewClient() { return std::make_unique<TTestClient>(Port); }
  std::unique_ptr<TTestClient> LoggedInClient() {
    auto Client = NewClient();
    EXPECT_EQ(Client->Connect().Code, 0);
    EXPECT_EQ(Client->Login(u"Administrator", u"ZorvaNight").Code, 0);
    return Client;
  }

  qvs_test::TempFolder Folder;
  std::unique_ptr<TVODServerEngineManager> Engine = std::make_unique<TVODServerEngineManager>();
  int32_t Port = 0;
};

// A server with statements and cursors: the database "Shop" exists.
class ServerSqlTest : public ServerTest {
 protected:
  ServerSqlTest() {
    Engine->SetLocalExecution(&Execution);
    auto* Setup = new TVODLocalSessionManager(Engine.get(), false, false);
    Setup->Open(u"qvs", u"Setup", u"");
    Setup->Login(u"Administrator", u"ZorvaNight");
    managers_test::AddDatabase(*Setup, u"Shop", FromUtf8((Folder / "shop").string()));
    Setup->Close();
    delete Setup;
    Start();
    Client = LoggedInClient();
    TReply Opened = Client->Send(vod_function::OpenDatabase, [](TVODMemoryStream& S) {
      S.WriteString(u"Shop");
      S.WriteByte(ltShared);
    });
    EXPECT_EQ(Opened.Code, 0) << ToUtf8(Opened.Message);
    if (Opened.Code == 0) Shop = Opened.Body().ReadInteger();
  }
  ~ServerSqlTest() override { Engine.reset(); }

  int32_t Prepare(const std::u16string& Sql) {
    TReply Reply = Client->Send(vod_function::PrepareStatement, [&](TVODMemoryStream& S) {
      S.WriteInteger(Shop);
      S.WriteString(Sql);
    });
    EXPECT_EQ(Reply.Code, 0) << ToUtf8(Reply.Message);
    return Reply.Code == 0 ? Reply.Body().ReadInteger() : 0;
  }
  // Executes with no parameters; answers the reply.
  TReply Execute(int32_t Statement, bool WantProgress = false) {
    return Client->Send(vod_function::ExecuteStatement, [&](TVODMemoryStream& S) {
      S.WriteInteger(Statement);
      S.WriteBoolean(true);
      S.WriteBoolean(false);
      S.WriteBoolean(false);
      S.WriteInteger(0);
      S.WriteBoolean(WantProgress);
      S.WriteBoolean(false);
      S.WriteBoolean(false);
      S.WriteInteger(0);  // no parameters
    });
  }
  int32_t Run(const std::u16string& Sql) {
    TReply Reply = Execute(Prepare(Sql));
    EXPECT_EQ(Reply.Code, 0) << ToUtf8(Reply.Message);
    if (Reply.Code != 0) return -1;
    TVODMemoryStream& B = Reply.Body();
    // No output parameters: nothing precedes the live-result flag.
    B.ReadBoolean();
    std::u16string Plan;
    B.ReadString(Plan);
    return B.ReadInteger();
  }

  int32_t OpenTable(const std::u16string& Table) {
    TReply Opened = Client->Send(123, [&](TVODMemoryStream& S) {
      S.WriteInteger(Shop);
      S.WriteString(u"");
      S.WriteString(Table);
      S.WriteBoolean(false);
      S.WriteBoolean(false);
    });
    EXPECT_EQ(Opened.Code, 0) << ToUtf8(Opened.Message);
    return Opened.Code == 0 ? Opened.Body().ReadInteger() : 0;
  }
  // A cursor of the server session's own, for reading and writing rows in
  // their stream form as a client would.
  template <class Work>
  void WithLocalCursor(const std::u16string& Table, Work Body) {
    auto* Session = Engine->AcquireServerSession(Client->Handle, true);
    auto* Database = static_cast<TVODDatabaseManager*>(Session->DatabaseManagers().FindObject(Shop));
    std::unique_ptr<TVODCursor> Cursor;
    try {
      Cursor.reset(Database->OpenTable(u"", Table, true, false));
      Body(*Cursor);
    } catch (...) {
      Session->Unlock();
      throw;
    }
    Database->Cursors().RemoveObject(Cursor.get());
    Cursor.reset();
    Session->Unlock();
  }

  TVODEngineExecution Execution;
  std::unique_ptr<TTestClient> Client;
  int32_t Shop = 0;
};

}  // namespace server_test
