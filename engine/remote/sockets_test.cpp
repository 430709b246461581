/*
 * Drives the socket wrappers, the threaded server and the two components over real loopback TCP
 * connections, so client and server run in one process. The wrapper tests use a ready-made
 * listener, client and accepted server socket, and check return values, error texts and the state
 * left after a failure. The server tests go through a fixture whose echo threads serve short
 * connections, then compare thread and connection counts. Listeners bind port 0 and the tests read
 * back the port the system chose, so no fixed port is needed. Work on other threads is awaited by
 * polling or joining before results are checked.
 */
#include "engine/remote/sockets.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/foundation/memory_stream.h"
#include "engine/remote/loopback_test_util.h"
#include "platform/rtl/text.h"

namespace {

// Gets the expected text by raising the real error and catching it, so the other tests compare
// against the library's own formatting. The format itself is pinned down only by the first test
// below.
std::u16string SocketErrorText(int Code, const char* API) {
  try {
    RaiseSocketError(Code, API);
  } catch (const EVODSocketException& E) {
    return E.Message();
  }
  // RaiseSocketError is noreturn, so control does not get here; the line only satisfies the return
  // type.
  return {};
}

// A port on 127.0.0.1 that nothing listens on (just released by us).
int32_t ClosedPort() {
  TVODSocketWrapper Probe;
  Probe.Listen(u"", u"127.0.0.1", false, 0, u"");
  // Must be read before Disconnect, while the socket is still bound to the port the system picked.
  const int32_t Port = Probe.LocalPort();
  Probe.Disconnect();
  return Port;
}

// Polls every 2 ms. The condition is tested before the deadline, so one that already holds
// succeeds whatever the limit; false means the time ran out.
template <class Condition>
bool WaitUntil(Condition Done, int Milliseconds = 5000) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > Deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Builds the expected text by hand instead of through SocketErrorText. On Linux, where
// ECONNREFUSED is 111, it reads "Socket error: Connection refused (111), on API 'connect'".
TEST(SocketWrapper, ErrorTextNamesTheSystemTextCodeAndCall) {
  EXPECT_EQ(SocketErrorText(ECONNREFUSED, "connect"),
            u"Socket error: " + FromUtf8(std::strerror(ECONNREFUSED)) + u" (" +
                FromUtf8(std::to_string(ECONNREFUSED)) + u"), on API 'connect'");
}

TEST(SocketWrapper, RefusedConnectReportsThePendingError) {
  TVODClientSocketWrapper Client;
  try {
    // The 5000 ms limit is far longer than a loopback refusal takes, so the message must carry
    // ECONNREFUSED and not ETIMEDOUT.
    Client.Open(u"", u"127.0.0.1", false, 5000, ClosedPort(), u"");
    FAIL() << "connected";
  } catch (const EVODSocketException& E) {
    EXPECT_EQ(E.Message(), SocketErrorText(ECONNREFUSED, "connect"));
  }
  EXPECT_FALSE(Client.Connected());
  EXPECT_EQ(Client.Socket(), -1);
}

TEST(SocketWrapper, ConnectThatNobodyCompletesTimesOut) {
  // A listener that never accepts: once its queue is full further
  // handshakes are left unanswered and the connect must time out.
  TVODSocketWrapper Listener;
  Listener.Listen(u"", u"127.0.0.1", false, 0, u"");
  // Holds every client, connected or failed, until the test ends, so that earlier connections stay
  // open while later ones try to get in.
  std::vector<std::unique_ptr<TVODClientSocketWrapper>> Queued;
  std::u16string Failure;
  // Stops at the first failure, so only one 150 ms time-out is normally waited for. The listener's
  // queue has to fill within these 20 attempts.
  for (int i = 0; i < 20 && Failure.empty(); ++i) {
    auto Client = std::make_unique<TVODClientSocketWrapper>();
    try {
      Client->Open(u"", u"127.0.0.1", false, 150, Listener.LocalPort(), u"");
    } catch (const EVODSocketException& E) {
      Failure = E.Message();
    }
    Queued.push_back(std::move(Client));
  }
  EXPECT_EQ(Failure, SocketErrorText(ETIMEDOUT, "connect"));
}

TEST(SocketWrapper, OpenWithoutAddressAndDoubleOpenAreRefused) {
  TVODClientSocketWrapper Client;
  try {
    Client.Open(u"", u"", false, 1000, 1, u"");
    FAIL();
  } catch (const EVODSocketException& E) {
    EXPECT_EQ(E.Message(), u"No socket address specified");
  }
  // A refused Open leaves the wrapper without a descriptor.
  EXPECT_EQ(Client.Socket(), -1);

  TLoopbackPair Pair;
  try {
    Pair.Client.Open(u"", u"127.0.0.1", false, 1000, Pair.Listener.LocalPort(), u"");
    FAIL();
  } catch (const EVODSocketException& E) {
    EXPECT_EQ(E.Message(), u"Socket already open");
  }
  try {
    Pair.Listener.Listen(u"", u"127.0.0.1", false, 0, u"");
    FAIL();
  } catch (const EVODSocketException& E) {
    EXPECT_EQ(E.Message(), u"Cannot listen on an open socket");
  }
}

TEST(SocketWrapper, StreamsMoveBothWaysAndAPeerCloseReadsAsZero) {
  TLoopbackPair Pair;
  EXPECT_EQ(Pair.Server->RemoteAddress(), u"127.0.0.1");
  EXPECT_EQ(Pair.Server->RemotePort(), Pair.Client.LocalPort());
  EXPECT_EQ(Pair.Client.RemotePort(), Pair.Listener.LocalPort());

  TVODMemoryStream Out(1);
  Out.WriteInteger(0x12345678);
  Out.WriteInteger(-7);
  // SendStream reads from the stream's position, which the two writes left at 8.
  Out.SetPosition(0);
  EXPECT_EQ(Pair.Client.SendStream(Out, 8), 8);
  EXPECT_EQ(Out.Position(), 8);

  ASSERT_TRUE(Pair.Server->WaitForData(5000));
  TVODMemoryStream In(1);
  In.SetSize(8);
  int32_t Got = 0;
  // TCP keeps no message boundaries, so one receive may bring fewer bytes than asked. If the first
  // brings 3, the stream stands at 3 and the next call asks for the remaining 5.
  while (Got < 8) {
    const int32_t N = Pair.Server->ReceiveStream(In, 8 - Got);
    // A 0 or -1 would leave Got short of 8 and the loop running, so it ends the test here.
    ASSERT_GT(N, 0);
    Got += N;
  }
  In.SetPosition(0);
  EXPECT_EQ(In.ReadInteger(), 0x12345678);
  EXPECT_EQ(In.ReadInteger(), -7);

  // All 8 bytes have been taken and the client is still open, so nothing is readable and the wait
  // runs out.
  EXPECT_FALSE(Pair.Server->WaitForData(20));
  Pair.Client.Disconnect();
  EXPECT_EQ(Pair.Client.SendStream(Out, 8), 0);
  // The peer's close counts as readable; the receive that follows tells it apart from data by
  // answering 0.
  ASSERT_TRUE(Pair.Server->WaitForData(5000));
  In.SetPosition(0);
  EXPECT_EQ(Pair.Server->ReceiveStream(In, 8), 0);
}

TEST(SocketWrapper, SendingToAClosedPeerRaisesInsteadOfKillingTheProcess) {
  TLoopbackPair Pair;
  int Events = 0;
  int Source = 0;
  // Leaves the error code as it is, so the failure is still raised after the hook has run.
  Pair.Client.OnErrorEvent = [&](TVODSocketWrapper&, int32_t S, int32_t&) {
    ++Events;
    Source = S;
  };
  Pair.Server->Disconnect();
  TVODMemoryStream Out(1);
  Out.SetSize(65536);
  std::u16string Failure;
  // The first sends after the peer's close can still succeed, because the kernel accepts the bytes
  // before the peer's reset arrives. Hence the repeated tries, ending at the first exception,
  // which is why the hook must have run exactly once.
  for (int i = 0; i < 200 && Failure.empty(); ++i) {
    Out.SetPosition(0);
    try {
      Pair.Client.SendStream(Out, 65536);
    } catch (const EVODSocketException& E) {
      Failure = E.Message();
    }
  }
  EXPECT_NE(Failure.find(u"on API 'send'"), std::u16string::npos) << ToUtf8(Failure);
  EXPECT_EQ(Events, 1);
  EXPECT_EQ(Source, esSend);
  EXPECT_FALSE(Pair.Client.Connected());
}

TEST(SocketWrapper, ErrorHookThatClearsTheCodeTurnsTheFailureIntoMinusOne) {
  TLoopbackPair Pair;
  Pair.Client.OnErrorEvent = [](TVODSocketWrapper&, int32_t, int32_t& Code) { Code = 0; };
  Pair.Server->Disconnect();
  TVODMemoryStream Out(1);
  Out.SetSize(65536);
  int32_t Result = 0;
  // Has to stop at the first negative result: the failure closes the socket, and another send
  // would answer 0 and overwrite the -1.
  for (int i = 0; i < 200 && Result >= 0; ++i) {
    Out.SetPosition(0);
    Result = Pair.Client.SendStream(Out, 65536);
  }
  EXPECT_EQ(Result, -1);
  EXPECT_FALSE(Pair.Client.Connected());
}

TEST(SocketWrapper, ShutdownFromAnotherThreadWakesABlockedReceive) {
  TLoopbackPair Pair;
  // 99 cannot come from a receive of at most 16 bytes, so a final 0 shows that the call really
  // returned.
  std::atomic<int32_t> Result{99};
  std::thread Reader([&] {
    TVODMemoryStream In(1);
    In.SetSize(16);
    Result = Pair.Server->ReceiveStream(In, 16);
  });
  // Gives the reader time to block in the receive before the shutdown.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Pair.Server->Shutdown();
  Reader.join();
  EXPECT_EQ(Result.load(), 0);
}

// A server thread that echoes what it receives until the peer closes.
class TEchoThread : public TVODServerClientThread {
 public:
  using TVODServerClientThread::TVODServerClientThread;
  // Stops and joins the thread while this class is still whole. Once a base destructor runs,
  // virtual calls no longer reach this HandleConnection and its members are gone. Terminate here
  // is the client thread's own version, which also wakes a blocked receive or an idle wait.
  ~TEchoThread() override {
    Terminate();
    WaitFor();
  }
  void HandleConnection() override {
    TVODSocketWrapper& Socket = *ClientSocketWrapper();
    TVODMemoryStream Buffer(1);
    Buffer.SetSize(4096);
    while (!Terminated() && Socket.WaitForData(-1)) {
      Buffer.SetPosition(0);
      const int32_t N = Socket.ReceiveStream(Buffer, 4096);
      // 0 means the peer has closed, and -1 a failure whose code a hook cleared. Either way the
      // connection is over and returning ends its service.
      if (N <= 0) return;
      // The receive moved the position to N. Rewinding and sending just N bytes echoes the new
      // data without the leftovers further up in the buffer.
      Buffer.SetPosition(0);
      Socket.SendStream(Buffer, N);
    }
  }
};

class ServerSocket : public ::testing::Test {
 protected:
  // Installs the hooks before Open, because connections can be accepted as soon as the server
  // listens. The port stays at its default of 0.
  void Start(int32_t CacheSize) {
    Server.SetThreadCacheSize(CacheSize);
    Server.SetAddress(u"127.0.0.1");
    Server.ServerSocketWrapper().OnGetThread = [](TVODServerSocketWrapper&,
                                                  std::unique_ptr<TVODServerClientSocketWrapper>& Wrapper,
                                                  std::unique_ptr<TVODServerClientThread>& Thread) {
      // The true asks for a suspended thread, as OnGetThread requires; the server starts it.
      Thread = std::make_unique<TEchoThread>(true, std::move(Wrapper));
    };
    Server.ServerSocketWrapper().OnClientConnect = [this](TVODServerSocketWrapper&, TVODSocketWrapper&) { ++Connects; };
    Server.ServerSocketWrapper().OnClientDisconnect = [this](TVODServerSocketWrapper&, TVODSocketWrapper&) {
      ++Disconnects;
    };
    Server.Open();
    ASSERT_TRUE(Server.Opened());
  }

  // Connects, checks one echo and hangs up; waits until the server has
  // finished with the connection.
  void EchoOnce() {
    TVODClientSocketWrapper Client;
    Client.Open(u"", u"127.0.0.1", true, 5000, Server.ServerSocketWrapper().LocalPort(), u"");
    TVODMemoryStream Out(1);
    Out.WriteInteger(4242);
    Out.SetPosition(0);
    ASSERT_EQ(Client.SendStream(Out, 4), 4);
    ASSERT_TRUE(Client.WaitForData(5000));
    TVODMemoryStream In(1);
    In.SetSize(4);
    ASSERT_EQ(Client.ReceiveStream(In, 4), 4);
    In.SetPosition(0);
    EXPECT_EQ(In.ReadInteger(), 4242);
    Client.Disconnect();
    // The connection count and the busy-thread count are separate, so both are awaited. Without
    // this the next connection could arrive before the thread is idle again, and the server would
    // make another one.
    ASSERT_TRUE(WaitUntil([&] { return Server.ServerSocketWrapper().ActiveConnections() == 0; }));
    ASSERT_TRUE(WaitUntil([&] { return Server.ServerSocketWrapper().ActiveThreads() == 0; }));
  }

  TVODServerSocket Server;
  std::atomic<int> Connects{0};
  std::atomic<int> Disconnects{0};
};

TEST_F(ServerSocket, AnIdleCachedThreadServesTheNextConnection) {
  Start(1);
  EchoOnce();
  EXPECT_EQ(Server.ServerSocketWrapper().IdleThreads(), 1);
  EchoOnce();
  EchoOnce();
  // Three connections in turn share the one cached thread.
  EXPECT_EQ(Server.ServerSocketWrapper().ThreadsCreated(), 1);
  EXPECT_EQ(Connects.load(), 3);
  EXPECT_EQ(Disconnects.load(), 3);
}

TEST_F(ServerSocket, WithoutACacheEveryConnectionGetsAFreshThread) {
  Start(0);
  EchoOnce();
  EchoOnce();
  // With a cache size of 0 no thread is kept for reuse, so two connections need two threads.
  EXPECT_EQ(Server.ServerSocketWrapper().ThreadsCreated(), 2);
  EXPECT_EQ(Server.ServerSocketWrapper().IdleThreads(), 0);
}

TEST_F(ServerSocket, ClosingTheServerEndsBlockedConnectionsAndTheAcceptLoop) {
  Start(4);
  TVODClientSocketWrapper A, B;
  A.Open(u"", u"127.0.0.1", true, 5000, Server.ServerSocketWrapper().LocalPort(), u"");
  B.Open(u"", u"127.0.0.1", true, 5000, Server.ServerSocketWrapper().LocalPort(), u"");
  // Both connections must have their threads before the close. Neither client sends anything, so
  // the echo threads are left waiting for data.
  ASSERT_TRUE(WaitUntil([&] { return Server.ServerSocketWrapper().ActiveThreads() == 2; }));
  const auto Before = std::chrono::steady_clock::now();
  Server.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - Before, std::chrono::seconds(3));
  EXPECT_FALSE(Server.Opened());
  EXPECT_EQ(Server.ServerSocketWrapper().ActiveThreads(), 0);
  EXPECT_EQ(Server.ServerSocketWrapper().ActiveConnections(), 0);
  // The clients see the server hang up.
  ASSERT_TRUE(A.WaitForData(5000));
  TVODMemoryStream In(1);
  In.SetSize(4);
  EXPECT_EQ(A.ReceiveStream(In, 4), 0);
  // And the component opens again on a fresh port.
  Server.SetPort(0);
  // Reopening the same component shows that a close leaves it usable, with the hooks from Start
  // still in place. EchoOnce asks for the port anew.
  Server.Open();
  EchoOnce();
}

// A process out of descriptors: every accept fails with EMFILE.
class TExhaustedServer : public TVODServerSocketWrapper {
 public:
  // Atomic because the accept thread counts while the test thread reads.
  std::atomic<int> Calls{0};

 protected:
  // Replaces only the accept call; the listening socket is real. The errno is set on the calling
  // thread, where the accept loop looks for it.
  int AcceptConnection(int) override {
    ++Calls;
    errno = EMFILE;
    return -1;
  }
};

TEST(ServerAccept, OutOfDescriptorsTheAcceptLoopRestsInsteadOfSpinning) {
  TExhaustedServer Server;
  Server.AcceptBackOff = 100;
  Server.Listen(u"", u"127.0.0.1", false, 0, u"");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // About five rests in half a second; a spinning loop makes thousands.
  EXPECT_GE(Server.Calls.load(), 2);
  EXPECT_LE(Server.Calls.load(), 20);
  // A rest does not hold up the server's shut-down.
  Server.AcceptBackOff = 60000;
  // Longer than the 100 ms rest that may be under way, so the loop has picked up the 60-second one
  // by now. Finishing within 5 seconds then means that Disconnect woke it.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const auto Before = std::chrono::steady_clock::now();
  // Called while the object is still a TExhaustedServer, so the accept thread ends before the
  // override and Calls go away.
  Server.Disconnect();
  EXPECT_LT(std::chrono::steady_clock::now() - Before, std::chrono::seconds(5));
}

TEST(CustomSocket, SettingsCannotChangeWhileOpen) {
  TVODServerSocket Server;
  Server.SetAddress(u"127.0.0.1");
  Server.Open();
  const int32_t Port = Server.Port();
  // Setting a value that is already in force is accepted even while open; only a real change is
  // refused.
  EXPECT_NO_THROW(Server.SetPort(Port));
  EXPECT_NO_THROW(Server.SetHost(u""));
  for (auto Change : std::vector<std::function<void()>>{
           [&] { Server.SetPort(Port + 1); }, [&] { Server.SetAddress(u"10.0.0.1"); },
           [&] { Server.SetConnectTimeout(1); }, [&] { Server.SetService(u"http"); }}) {
    try {
      Change();
      FAIL() << "changed";
    } catch (const EVODSocketException& E) {
      EXPECT_EQ(E.Message(), u"Cannot perform this operation when the socket is open");
    }
  }
  Server.Close();
  EXPECT_NO_THROW(Server.SetPort(Port + 1));
}

TEST(CustomSocket, ClientComponentRaisesItsEvents) {
  TVODServerSocket Server;
  Server.SetAddress(u"127.0.0.1");
  Server.Open();
  TVODClientSocket Client;
  std::vector<int> Seen;
  // The numbers match seConnecting, seConnected and seDisconnecting, and their order in Seen is
  // what the test checks.
  Client.OnConnecting = [&](TVODSocketWrapper&) { Seen.push_back(0); };
  Client.OnConnect = [&](TVODSocketWrapper&) { Seen.push_back(1); };
  Client.OnDisconnect = [&](TVODSocketWrapper&) { Seen.push_back(2); };
  // A host name is looked up and wins over the address text.
  Client.SetHost(u"localhost");
  // This address is reserved for documentation, so a successful Open shows that the host name was
  // used.
  Client.SetAddress(u"192.0.2.1");
  Client.SetPort(Server.ServerSocketWrapper().LocalPort());
  Client.Open();
  EXPECT_TRUE(Client.Opened());
  EXPECT_TRUE(Client.ClientSocketWrapper().Connected());
  Client.Close();
  EXPECT_FALSE(Client.Opened());
  EXPECT_EQ(Seen, (std::vector<int>{0, 1, 2}));
  // s_addr is in network byte order, hence the htonl.
  EXPECT_EQ(TVODSocketWrapper::LookupName(u"localhost").s_addr, htonl(INADDR_LOOPBACK));
}

}  // namespace
