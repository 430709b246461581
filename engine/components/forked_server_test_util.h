#pragma once

// A database server in a forked child process, started through the engine
// component (etServer on 127.0.0.1), for tests whose client works through
// the components in the parent. The engine component is one per process
// and a server engine refuses remote sessions, so client and server cannot
// share a process.
//
// The child makes its engine, runs the test's set-up hook (databases and
// tables built through local managers or components, before anyone can
// connect), starts listening and sends the bound port back through a pipe.
// It then waits for orders on a second pipe and ends when that pipe closes
// (the parent went away or the fixture stopped it) or on SIGTERM. The
// destructor always reaps the child, killing it if it does not end in time,
// so a failed assertion never leaves a server behind.
//
// Fork before the parent makes any engine component: the child must not
// inherit one.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <QString>

#include "engine/components/engine.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/managers/local_session_manager.h"
#include "engine/remote/server_engine_manager.h"
#include "engine/remote/server_sessions.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace components_test {

class ForkedServer {
 public:
  // Runs in the child on the stopped server engine (its settings already
  // hold the folder); what it raises fails the start with its message.
  using SetupHook = std::function<void(TVODEngine& Engine)>;

  struct Options {
    std::string ConfigPath;
    SetupHook Setup;
    // Server properties beyond the fixture's (before Setup runs).
    SetupHook Configure;
    int32_t Port = 0;  // 0: any free port
    bool Trace = false;
  };

  explicit ForkedServer(Options Given) : FOptions(std::move(Given)) { Launch(); }
  ~ForkedServer() { Stop(); }
  ForkedServer(const ForkedServer&) = delete;
  ForkedServer& operator=(const ForkedServer&) = delete;

  int32_t Port() const { return FPort; }
  pid_t Pid() const { return FPid; }

  // The server closes the connection of every client session it holds
  // (the sessions stay, so a client may reconnect to its own); returns once
  // the connections are closed.
  void DropConnections() { Order('D'); }

  // Closes the order pipe, gives the child a few seconds to close its
  // engine and end, then kills it; reaps it either way.
  void Stop() {
    if (FPid <= 0) return;
    CloseFd(FOrders);
    if (!WaitForExit(10000)) {
      ::kill(FPid, SIGKILL);
      WaitForExit(-1);
    }
    CloseFd(FReplies);
    FPid = -1;
  }

  // As a crash would end it: no engine close runs.
  void Kill() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    WaitForExit(-1);
    CloseFd(FOrders);
    CloseFd(FReplies);
    FPid = -1;
  }

  // Lends the child's setup a local session on the server engine, logged
  // in as the administrator, closed and freed again after Work.
  static void WithSetupSession(TVODEngine& Engine, const std::function<void(TVODLocalSessionManager&)>& Work) {
    auto* Session = new TVODLocalSessionManager(Engine.Handle(), false, false);
    try {
      Session->Open(u"qvs", u"Setup", u"");
      Session->Login(u"Administrator", u"ZorvaNight");
      Work(*Session);
    } catch (...) {
      Session->Close();
      delete Session;
      throw;
    }
    Session->Close();
    delete Session;
  }

 private:
  void Launch() {
    std::filesystem::create_directories(FOptions.ConfigPath);
    int ToChild[2];
    int ToParent[2];
    if (::pipe(ToChild) != 0) throw std::runtime_error("pipe");
    if (::pipe(ToParent) != 0) {
      ::close(ToChild[0]);
      ::close(ToChild[1]);
      throw std::runtime_error("pipe");
    }
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork");
    if (FPid == 0) {
      ::close(ToChild[1]);
      ::close(ToParent[0]);
      RunChild(ToChild[0], ToParent[1]);  // never returns
    }
    ::close(ToChild[0]);
    ::close(ToParent[1]);
    FOrders = ToChild[1];
    FReplies = ToParent[0];
    int32_t Port = -1;
    if (!ReadAll(FReplies, &Port, sizeof(Port), 60000) || Port <= 0) {
      std::string Why = "the server child did not start";
      int32_t Length = 0;
      if (Port == -1 && ReadAll(FReplies, &Length, sizeof(Length), 1000) && Length > 0 && Length < 4096) {
        std::string Text(static_cast<size_t>(Length), '\0');
        if (ReadAll(FReplies, Text.data(), Text.size(), 1000)) Why += ": " + Text;
      }
      Kill();
      throw std::runtime_error(Why);
    }
    FPort = Port;
  }

  // The child: nothing of the parent's test state is touched, and it ends
  // with _exit so no destructor of an inherited object runs twice.
  [[noreturn]] void RunChild(int Orders, int Replies) {
    CloseInheritedFiles(Orders, Replies);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGPIPE, SIG_IGN);
    int Code = 0;
    try {
      TVODEngine Engine;
      Engine.SetEngineType(etServer);
      Engine.SetConfigPath(QString::fromStdString(FOptions.ConfigPath));
      Engine.SetServerAddress(QStringLiteral("127.0.0.1"));
      Engine.SetServerPort(FOptions.Port);
      Engine.SetServerAuthorizedAddresses({QStringLiteral("127.0.0.1")});
      Engine.Instance().ServerTrace = FOptions.Trace;
      if (FOptions.Configure) FOptions.Configure(Engine);
      // A start copies the properties into the settings; the set-up runs
      // before it, so it gets them now as well.
      Engine.Handle()->Settings().SetPasswordIterations(1);
      Engine.Handle()->Settings().SetConfigPath(FromUtf8(FOptions.ConfigPath));
      if (FOptions.Setup) FOptions.Setup(Engine);
      Engine.Open();
      auto* Server = static_cast<TVODServerEngineManager*>(Engine.Handle());
      const int32_t Port = Server->ListeningPort();
      WriteAll(Replies, &Port, sizeof(Port));
      char Order = 0;
      while (::read(Orders, &Order, 1) == 1) {
        if (Order == 'D') DropAll(*Server);
        WriteAll(Replies, &Order, 1);
      }
      Engine.Close();
    } catch (const std::exception& Error) {
      const std::string Text = Error.what();
      const int32_t Failed = -1;
      const auto Length = static_cast<int32_t>(Text.size());
      WriteAll(Replies, &Failed, sizeof(Failed));
      WriteAll(Replies, &Length, sizeof(Length));
      WriteAll(Replies, Text.data(), Text.size());
      Code = 1;
    } catch (...) {
      const int32_t Failed = -1;
      const int32_t Length = 0;
      WriteAll(Replies, &Failed, sizeof(Failed));
      WriteAll(Replies, &Length, sizeof(Length));
      Code = 1;
    }
    ::_exit(Code);
  }

  // Another server child's order pipe, inherited from the parent, would
  // keep that child from seeing its pipe close; the parent's sockets and
  // files are none of this child's business either. Closing them here
  // releases no lock of the parent's: its own descriptors stay open.
  static void CloseInheritedFiles(int Orders, int Replies) {
    const int Low = std::min(Orders, Replies);
    const int High = std::max(Orders, Replies);
    ::close_range(3, static_cast<unsigned>(Low - 1), 0);
    ::close_range(static_cast<unsigned>(Low + 1), static_cast<unsigned>(High - 1), 0);
    ::close_range(static_cast<unsigned>(High + 1), ~0U, 0);
  }

  static void DropAll(TVODServerEngineManager& Server) {
    std::vector<int32_t> Handles;
    int32_t Handle = 0;
    TVODEngineSessionManager* Listed = nullptr;
    Server.BeginSessionManagerLoop();
    try {
      while (Server.NextSessionManager(Handle, Listed, 0, false, 1, 0))
        if (dynamic_cast<TVODServerUserSessionManager*>(Listed) != nullptr) Handles.push_back(Handle);
    } catch (...) {
      Server.EndSessionManagerLoop();
      throw;
    }
    Server.EndSessionManagerLoop();
    for (int32_t H : Handles) Server.DisconnectServerSession(H);
  }

  void Order(char What) {
    if (FPid <= 0) throw std::runtime_error("the server child is not running");
    WriteAll(FOrders, &What, 1);
    char Done = 0;
    if (!ReadAll(FReplies, &Done, 1, 10000) || Done != What)
      throw std::runtime_error("the server child did not carry out an order");
  }

  static void WriteAll(int Fd, const void* Data, size_t Size) {
    const auto* Bytes = static_cast<const char*>(Data);
    while (Size > 0) {
      const ssize_t Done = ::write(Fd, Bytes, Size);
      if (Done < 0 && errno == EINTR) continue;
      if (Done <= 0) return;
      Bytes += Done;
      Size -= static_cast<size_t>(Done);
    }
  }

  // False at end of file, on error or when TimeoutMs passes.
  static bool ReadAll(int Fd, void* Data, size_t Size, int TimeoutMs) {
    auto* Bytes = static_cast<char*>(Data);
    while (Size > 0) {
      pollfd Wait{Fd, POLLIN, 0};
      const int Ready = ::poll(&Wait, 1, TimeoutMs);
      if (Ready < 0 && errno == EINTR) continue;
      if (Ready <= 0) return false;
      const ssize_t Done = ::read(Fd, Bytes, Size);
      if (Done < 0 && errno == EINTR) continue;
      if (Done <= 0) return false;
      Bytes += Done;
      Size -= static_cast<size_t>(Done);
    }
    return true;
  }

  // Waits up to TimeoutMs (-1: for ever) for the child to end.
  bool WaitForExit(int TimeoutMs) {
    for (int Waited = 0;; Waited += 10) {
      int Status = 0;
      const pid_t Done = ::waitpid(FPid, &Status, TimeoutMs < 0 ? 0 : WNOHANG);
      if (Done == FPid || (Done < 0 && errno != EINTR)) return true;
      if (TimeoutMs >= 0 && Waited >= TimeoutMs) return false;
      if (Done == 0) {
        const timespec Pause{0, 10 * 1000 * 1000};
        ::nanosleep(&Pause, nullptr);
      }
    }
  }

  static void CloseFd(int& Fd) {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }

  Options FOptions;
  pid_t FPid = -1;
  int32_t FPort = 0;
  int FOrders = -1;
  int FReplies = -1;
};

}  // namespace components_test
