// The engine component's three server events, over a real connection: a
// server started through the engine component (etServer, in a forked
// child) and remote session components in this process calling it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/components/engine.h"
#include "engine/components/forked_server_test_util.h"
#include "engine/components/server_procedure.h"
#include "engine/components/session.h"
#include "platform/data/params.h"
#include "platform/rtl/exception.h"
#include "tests/support/test_folder.h"

using namespace components_test;

namespace {

// What the server's handlers saw, one line per event, for the "Seen"
// procedure to hand back to the client.
struct Seen {
  std::mutex Section;
  QStringList Lines;
  void Add(const QString& Line) {
    std::lock_guard Guard(Section);
    Lines << Line;
  }
  QString Text() {
    std::lock_guard Guard(Section);
    return Lines.join(QLatin1Char('\n'));
  }
};

// The server's host: its handlers only, set on the engine component the
// child starts.
void Host(TVODEngine& Engine) {
  static int Marker = 0;
  auto Record = std::make_shared<Seen>();
  Engine.SetOnServerSessionEvent([Record](TVODEngine* Sender, TVODServerSessionEventType Type,
                                          const TVODServerSession& Session, void*& UserObject) {
    // The server's own log and job sessions are not the test's.
    if (Session.Name != QStringLiteral("Till") || Sender == nullptr) return;
    static const char* const Names[] = {"open", "connect", "login", "logout", "disconnect", "close"};
    // The object the host gives a session at its open comes back with each
    // later event of that session.
    const bool Carried = UserObject == &Marker;
    if (Type == seOpen) UserObject = &Marker;
    QString Line = QString::fromLatin1(Names[Type]);
    if (Type != seOpen) Line += Carried ? QStringLiteral(" kept") : QStringLiteral(" lost");
    if (Type == seConnect) Line += QStringLiteral(" from ") + Session.Address;
    if (Type == seLogin) Line += QStringLiteral(" as ") + Session.UserName;
    Record->Add(Line);
  });
  Engine.SetOnServerSessionLogin([Record](TVODEngine*, const QString& UserName, const QString& UserPassword,
                                          const QString& ProcessName, int32_t, Currency ReleaseNumber,
                                          int32_t BuildNumber, bool& AllowLogin) {
    Record->Add(QStringLiteral("asked for %1 release %2 build %3%4")
                    .arg(UserName)
                    .arg(ReleaseNumber.Raw())
                    .arg(BuildNumber)
                    .arg(ProcessName.isEmpty() || UserPassword.isEmpty() ? QStringLiteral(" incomplete")
                                                                          : QString()));
    if (UserName == QStringLiteral("Clerk")) AllowLogin = false;
  });
  Engine.SetOnServerProcedure([Record](TVODEngine*, TVODServerProcedure& Procedure) {
    if (Procedure.Name() == QStringLiteral("Double")) {
      TParams& P = Procedure.Params();
      P.ParamByName(QStringLiteral("Twice"))->SetAsInteger(P.ParamByName(QStringLiteral("Qty"))->AsInteger() * 2);
      Procedure.SendStatusMessage(QStringLiteral("Doubled"));
    } else if (Procedure.Name() == QStringLiteral("Seen")) {
      Procedure.Params().ParamByName(QStringLiteral("Lines"))->SetAsString(Record->Text());
    }
  });
}

class ServerEvents : public ::testing::Test {
 protected:
  ServerEvents() {
    ForkedServer::Options Options;
    Options.ConfigPath = (Folder / "server").string();
    Options.Configure = Host;
    Server = std::make_unique<ForkedServer>(std::move(Options));
    Engine = std::make_unique<TVODEngine>();
  }
  ~ServerEvents() override {
    Sessions.clear();
    Engine.reset();
    FreeDefaultComponents();
  }

  TVODSession& Client(const QString& Name, const QString& User) {
    auto Made = std::make_unique<TVODSession>();
    Made->SetSessionName(Name);
    Made->SetSessionType(stRemote);
    Made->SetRemotePort(Server->Port());
    Made->SetRemotePing(false);
    Made->SetLoginUser(User);
    Made->SetLoginPassword("ZorvaNight");
    Sessions.push_back(std::move(Made));
    return *Sessions.back();
  }

  // The server's record, asked for by a session of its own.
  QString SeenByServer() {
    TVODSession& Asker = Client("Office", "Administrator");
    Asker.RemoteParams.Clear();
    Asker.RemoteParams.CreateParam(TFieldType::ftWideString, QStringLiteral("Lines"), ptOutput);
    Asker.Open();
    Asker.CallRemoteProcedure(QStringLiteral("Seen"));
    const QString Lines = Asker.RemoteParams.ParamByName(QStringLiteral("Lines"))->AsString();
    Asker.Close();
    return Lines;
  }

  qvs_test::TempFolder Folder;
  std::unique_ptr<ForkedServer> Server;
  std::unique_ptr<TVODEngine> Engine;
  std::vector<std::unique_ptr<TVODSession>> Sessions;
};

TEST_F(ServerEvents, TheComponentsHandlersServeTheServersClients) {
  TVODSession& Till = Client("Till", "Administrator");
  QStringList Status;
  Till.OnStatusMessage = [&](TVODSession*, const QString& Message) { Status << Message; };
  Till.RemoteParams.CreateParam(TFieldType::ftInteger, QStringLiteral("Qty"), ptInput)->SetAsInteger(21);
  Till.RemoteParams.CreateParam(TFieldType::ftInteger, QStringLiteral("Twice"), ptOutput);
  Till.Open();
  Till.CallRemoteProcedure(QStringLiteral("Double"));
  EXPECT_EQ(Till.RemoteParams.ParamByName(QStringLiteral("Twice"))->AsInteger(), 42);
  EXPECT_EQ(Status, QStringList{QStringLiteral("Doubled")});
  Till.Close();

  // The login handler may refuse a user the engine would let in or not.
  TVODSession& Clerk = Client("Clerk till", "Clerk");
  try {
    Clerk.Open();
    ADD_FAILURE() << "logged in";
  } catch (const Exception& E) {
    EXPECT_NE(E.Message().find(u"Login not allowed"), std::u16string::npos) << ToUtf8(E.Message());
  }
  EXPECT_FALSE(Clerk.Connected());

  // The till's session went through its whole life, the host's object
  // with it; its log-out and close may still be on their way.
  const QString Life = QStringLiteral(
      "open\nconnect kept from 127.0.0.1\nlogin kept as Administrator\nlogout kept\ndisconnect kept\nclose kept");
  QString Lines;
  for (int Try = 0; Try < 500; ++Try) {
    Lines = SeenByServer();
    if (Lines.contains(QStringLiteral("close kept"))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  QStringList TillLines;
  for (const QString& Line : Lines.split(QLatin1Char('\n')))
    if (!Line.startsWith(QStringLiteral("asked"))) TillLines << Line;
  EXPECT_EQ(TillLines.join(QLatin1Char('\n')), Life);
  EXPECT_TRUE(Lines.contains(QStringLiteral("asked for Administrator release 22400 build 3\n"))) << Lines.toStdString();
  EXPECT_TRUE(Lines.contains(QStringLiteral("asked for Clerk release 22400 build 3"))) << Lines.toStdString();
}

}  // namespace
