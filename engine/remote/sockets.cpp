/*
 * Carries blocking IPv4 TCP connections, for a client that connects and for a server that serves
 * its connections on pooled threads. The server's accept thread wraps a new descriptor and hands
 * it to an idle thread or a new one; that thread raises the connect event, runs HandleConnection,
 * closes the wrapper and goes back to the pool or retires. Events travel from a wrapper through
 * its hooks to the thread or component that owns it. Transfers and closing share FSocketLock, so
 * Shutdown, which does without it, has to come first to wake a blocked receive.
 */
#include "engine/remote/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/memory_stream.h"
#include "platform/rtl/text.h"

namespace {

std::u16string ErrorText(int ErrorCode) {
  char Buffer[256];
  // The GNU form answers the text, which need not be the buffer.
  const char* Text = strerror_r(ErrorCode, Buffer, sizeof(Buffer));
  return FromUtf8(Text != nullptr ? Text : "");
}

// Ignores case for the letters a to z only: 'a' (97) less 32 is 'A' (65). Other letters, such as
// accented ones, have to match exactly.
bool SameText(const std::u16string& A, const std::u16string& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char16_t X = A[i], Y = B[i];
    if (X >= u'a' && X <= u'z') X = static_cast<char16_t>(X - 32);
    if (Y >= u'a' && Y <= u'z') Y = static_cast<char16_t>(Y - 32);
    if (X != Y) return false;
  }
  return true;
}

std::u16string AddressText(const in_addr& Address) {
  char Buffer[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &Address, Buffer, sizeof(Buffer)) == nullptr) return {};
  return FromUtf8(Buffer);
}

}  // namespace

// Never returns. Code 111 from connect on Linux, for example, reads: Socket error: Connection
// refused (111), on API 'connect'.
void RaiseSocketError(int ErrorCode, const char* API) {
  std::u16string Message = u"Socket error: ";
  Message += ErrorText(ErrorCode);
  Message += u" (";
  Message += FromUtf8(std::to_string(ErrorCode));
  Message += u"), on API '";
  Message += FromUtf8(API);
  Message += u"'";
  throw EVODSocketException(std::move(Message));
}

// --- TVODSocketWrapper -------------------------------------------------------

TVODSocketWrapper::TVODSocketWrapper(int ASocket) {
  // -1 stands for no socket. Any other descriptor is taken as already connected and belongs to
  // this wrapper from here on, so nobody else may close it.
  FSocket.store(ASocket);
  FConnected.store(ASocket != -1);
  ResetAddress();
}

TVODSocketWrapper::~TVODSocketWrapper() {
  // The hooks go first so that the disconnect below raises no event into an owner that may itself
  // be half destroyed.
  OnSocketEvent = nullptr;
  OnErrorEvent = nullptr;
  try {
    TVODSocketWrapper::Disconnect();
  } catch (...) {
    // A destructor cannot raise; the socket is closed by the system with its
    // descriptor.
    NoteDroppedError("TVODSocketWrapper::~TVODSocketWrapper");
  }
}

void TVODSocketWrapper::ResetAddress() {
  FAddr = sockaddr_in{};
  FAddr.sin_family = AF_INET;
}

void TVODSocketWrapper::DoSocketEvent(TVODSocketWrapper& Socket, int32_t Event) {
  if (OnSocketEvent) OnSocketEvent(Socket, Event);
}

void TVODSocketWrapper::DoErrorEvent(TVODSocketWrapper& Socket, int32_t Source, int32_t& ErrorCode) {
  if (OnErrorEvent) OnErrorEvent(Socket, Source, ErrorCode);
}

// The hints restrict the search to IPv4, which is what makes the cast to sockaddr_in valid. Only
// the first address found is used, and it stays in network byte order, as FAddr needs it.
in_addr TVODSocketWrapper::LookupName(const std::u16string& Name) {
  in_addr Result{};
  addrinfo Hints{};
  Hints.ai_family = AF_INET;
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* Found = nullptr;
  if (getaddrinfo(ToUtf8(Name).c_str(), nullptr, &Hints, &Found) == 0 && Found != nullptr) {
    Result = reinterpret_cast<const sockaddr_in*>(Found->ai_addr)->sin_addr;
  }
  if (Found != nullptr) freeaddrinfo(Found);
  return Result;
}

// Answers the port in host byte order, because SetupAddress applies htons to it just as it does to
// a plain port number. 0 means the service was not found.
uint16_t TVODSocketWrapper::LookupService(const std::u16string& Service) {
  uint16_t Result = 0;
  addrinfo Hints{};
  Hints.ai_family = AF_INET;
  Hints.ai_socktype = SOCK_STREAM;
  Hints.ai_protocol = IPPROTO_TCP;
  Hints.ai_flags = AI_PASSIVE;
  addrinfo* Found = nullptr;
  if (getaddrinfo(nullptr, ToUtf8(Service).c_str(), &Hints, &Found) == 0 && Found != nullptr) {
    Result = ntohs(reinterpret_cast<const sockaddr_in*>(Found->ai_addr)->sin_port);
  }
  if (Found != nullptr) freeaddrinfo(Found);
  return Result;
}

// Fills FAddr for the connect or bind that follows. A name wins over an address; with neither, a
// client (Required) is refused while a listener takes every local interface.
void TVODSocketWrapper::SetupAddress(const std::u16string& Name, const std::u16string& Address, int32_t Port,
                                     const std::u16string& Service, bool Required) {
  ResetAddress();
  if (!Name.empty()) {
    FAddr.sin_addr = LookupName(Name);
  } else if (!Address.empty()) {
    // A text that is no address goes nowhere rather than to this machine.
    if (inet_pton(AF_INET, ToUtf8(Address).c_str(), &FAddr.sin_addr) != 1) FAddr.sin_addr.s_addr = INADDR_NONE;
  } else if (Required) {
    throw EVODSocketException(u"No socket address specified");
  } else {
    FAddr.sin_addr.s_addr = htonl(INADDR_ANY);
  }
  // A service name wins over the port: with Service empty and Port 8080 the address gets 8080, and
  // with a service given Port is not looked at.
  FAddr.sin_port = htons(static_cast<uint16_t>(!Service.empty() ? LookupService(Service) : Port));
}

void TVODSocketWrapper::CreateSocket() {
  // SOCK_CLOEXEC keeps a program started by this process from inheriting the descriptor and
  // holding the connection open.
  const int Handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Handle < 0) throw EVODSocketException(u"Cannot create new socket");
  FSocket.store(Handle);
}

// Small writes then go out at once instead of being gathered. The result is not checked, since a
// refusal changes timing only and not the data.
void TVODSocketWrapper::SetNoDelay() {
  int On = 1;
  ::setsockopt(Socket(), IPPROTO_TCP, TCP_NODELAY, &On, sizeof(On));
}

void TVODSocketWrapper::Open(const std::u16string& Name, const std::u16string& Address, bool NoDelay,
                             int32_t Timeout, int32_t Port, const std::u16string& Service) {
  if (Connected()) throw EVODSocketException(u"Socket already open");
  CreateSocket();
  try {
    SetupAddress(Name, Address, Port, Service, true);
    Connect(Timeout, NoDelay);
  } catch (...) {
    // Closes the socket CreateSocket made, so that after a failure the wrapper is back at -1 and
    // Open may be tried again.
    Disconnect();
    throw;
  }
}

void TVODSocketWrapper::Connect(int32_t Timeout, bool NoDelay) {
  DoSocketEvent(*this, seConnecting);
  const int Handle = Socket();
  // The socket is non-blocking for the connect alone, so that WaitForConnect can apply the
  // time-out. The flag is taken off again below, because send and recv count on blocking and do
  // not handle EAGAIN as a wait.
  const int Flags = ::fcntl(Handle, F_GETFL, 0);
  ::fcntl(Handle, F_SETFL, Flags | O_NONBLOCK);
  if (NoDelay) SetNoDelay();
  const int Result = ::connect(Handle, reinterpret_cast<const sockaddr*>(&FAddr), sizeof(FAddr));
  // Saved at once, since the fcntl that follows may overwrite errno.
  const int ConnectError = errno;
  ::fcntl(Handle, F_SETFL, Flags & ~O_NONBLOCK);
  // A failure known at once (no route, bad address) need not wait out the
  // time-out; anything in progress is settled by the wait.
  if (Result < 0 && ConnectError != EINPROGRESS && ConnectError != EINTR) RaiseSocketError(ConnectError, "connect");
  if (Result < 0) WaitForConnect(Timeout);
  SetConnected(true);
  DoSocketEvent(*this, seConnected);
}

// Timeout is in milliseconds: 5000 waits five seconds, 0 looks once and fails with ETIMEDOUT if
// the connect is still under way, and any negative value waits without limit.
void TVODSocketWrapper::WaitForConnect(int32_t Timeout) {
  pollfd Poll{Socket(), POLLOUT, 0};
  int Result;
  do {
    Result = ::poll(&Poll, 1, Timeout < 0 ? -1 : Timeout);
  } while (Result < 0 && errno == EINTR);
  if (Result == 0) RaiseSocketError(ETIMEDOUT, "connect");
  if (Result < 0) RaiseSocketError(errno, "connect");
  // A writable socket only says that the attempt is over. Whether it succeeded is in SO_ERROR,
  // which is 0 on success and otherwise holds the reason, such as ECONNREFUSED.
  int Pending = 0;
  socklen_t Length = sizeof(Pending);
  if (::getsockopt(Socket(), SOL_SOCKET, SO_ERROR, &Pending, &Length) != 0) RaiseSocketError(errno, "getsockopt");
  if (Pending != 0) RaiseSocketError(Pending, "connect");
}

void TVODSocketWrapper::Listen(const std::u16string& Name, const std::u16string& Address, bool NoDelay, int32_t Port,
                               const std::u16string& Service) {
  if (Connected()) throw EVODSocketException(u"Cannot listen on an open socket");
  CreateSocket();
  try {
    SetupAddress(Name, Address, Port, Service, false);
    // A restarted server must not wait for its old connections to time out.
    int On = 1;
    ::setsockopt(Socket(), SOL_SOCKET, SO_REUSEADDR, &On, sizeof(On));
    if (::bind(Socket(), reinterpret_cast<const sockaddr*>(&FAddr), sizeof(FAddr)) != 0) RaiseSocketError(errno, "bind");
    if (NoDelay) SetNoDelay();
    // Raised before the socket really listens. If listen then fails, the Disconnect in the handler
    // raises seDisconnecting, which lets the owner take the state back.
    DoSocketEvent(*this, seListening);
    // Up to about 5 finished connections may queue here until Accept takes them.
    if (::listen(Socket(), 5) != 0) RaiseSocketError(errno, "listen");
    SetConnected(true);
  } catch (...) {
    Disconnect();
    throw;
  }
}

int TVODSocketWrapper::Accept() {
  const int Handle = Socket();
  if (Handle < 0) return -1;
  const int Result = ::accept4(Handle, nullptr, nullptr, SOCK_CLOEXEC);
  return Result < 0 ? -1 : Result;
}

// Ends traffic both ways without closing the descriptor, and so without FSocketLock, which a
// blocked receive holds. FHandleMutex keeps Disconnect from closing the descriptor in between; its
// number could otherwise be in use for another socket by the time shutdown runs.
void TVODSocketWrapper::Shutdown() {
  std::lock_guard<std::mutex> Guard(FHandleMutex);
  const int Handle = FSocket.load();
  if (Handle >= 0) ::shutdown(Handle, SHUT_RDWR);
}

void TVODSocketWrapper::Disconnect() {
  // Wakes a receive another thread may be blocked in while holding the lock.
  Shutdown();
  TVODCriticalSectionLock Guard(FSocketLock);
  // A second call ends here and raises no second event. FSocketLock has to be re-entrant, because
  // HandleTransferError gets here while SendStream or ReceiveStream already holds it.
  if (FSocket.load() < 0) return;
  // Raised while the descriptor is still open, so a handler can still ask for the addresses of the
  // connection.
  DoSocketEvent(*this, seDisconnecting);
  {
    std::lock_guard<std::mutex> HandleGuard(FHandleMutex);
    // The descriptor is released even when close reports an error, so
    // there is nothing a caller could do about one.
    ::close(FSocket.load());
    FSocket.store(-1);
  }
  ResetAddress();
  SetConnected(false);
}

// Runs after a failed send or recv and always closes the connection. The error hook may set
// ErrorCode to 0 to suppress the exception, and the transfer then answers -1; FLastErrorCode keeps
// the system's code either way.
int32_t TVODSocketWrapper::HandleTransferError(int32_t Source, const char* API) {
  // This has to be the first statement, as any call before it could change errno.
  int32_t ErrorCode = errno;
  FLastErrorCode = ErrorCode;
  DoErrorEvent(*this, Source, ErrorCode);
  Disconnect();
  if (ErrorCode != 0) RaiseSocketError(ErrorCode, API);
  return -1;
}

// Sends from the stream's position and moves it by what was really sent, which may be less than
// asked. With 1000 bytes available and Count 4000, 1000 are offered; if the system takes 600, the
// answer is 600 and the caller has to call again for the other 400.
int32_t TVODSocketWrapper::SendStream(TVODMemoryStream& Stream, int32_t Count) {
  TVODCriticalSectionLock Guard(FSocketLock);
  if (!Connected() || Socket() < 0) return 0;
  Count = std::clamp(Count, 0, Stream.Available());
  ssize_t Sent;
  do {
    // MSG_NOSIGNAL turns a write to a connection the peer has closed into an EPIPE error; without
    // it SIGPIPE would by default end the whole process.
    Sent = ::send(Socket(), Stream.Memory() + Stream.Position(), static_cast<size_t>(Count), MSG_NOSIGNAL);
  } while (Sent < 0 && errno == EINTR);
  if (Sent < 0) return HandleTransferError(esSend, "send");
  Stream.SetPosition(Stream.Position() + Sent);
  return static_cast<int32_t>(Sent);
}

// Writes at the stream's position, so the stream must already have room: Count is cut to what is
// available and nothing grows. 0 means that the peer closed, that there is no connection, or that
// no room was left. FSocketLock is held for as long as recv blocks, and only Shutdown gets past
// it.
int32_t TVODSocketWrapper::ReceiveStream(TVODMemoryStream& Stream, int32_t Count) {
  TVODCriticalSectionLock Guard(FSocketLock);
  if (!Connected() || Socket() < 0) return 0;
  Count = std::clamp(Count, 0, Stream.Available());
  ssize_t Received;
  do {
    Received = ::recv(Socket(), Stream.Memory() + Stream.Position(), static_cast<size_t>(Count), 0);
  } while (Received < 0 && errno == EINTR);
  if (Received < 0) return HandleTransferError(esReceive, "recv");
  Stream.SetPosition(Stream.Position() + Received);
  return static_cast<int32_t>(Received);
}

// Takes no FSocketLock, so a wait here does not hold up a send from another thread. Timeout is in
// milliseconds, and a negative one waits without limit.
bool TVODSocketWrapper::WaitForData(int32_t Timeout) {
  const int Handle = Socket();
  if (Handle < 0) return false;
  pollfd Poll{Handle, POLLIN, 0};
  int Result;
  do {
    Result = ::poll(&Poll, 1, Timeout < 0 ? -1 : Timeout);
  } while (Result < 0 && errno == EINTR);
  // A hang-up or error is "readable": the receive that follows reports it.
  return Result > 0;
}

std::u16string TVODSocketWrapper::LocalAddress() {
  TVODCriticalSectionLock Guard(FSocketLock);
  if (Socket() < 0) return {};
  sockaddr_in Local{};
  socklen_t Length = sizeof(Local);
  if (::getsockname(Socket(), reinterpret_cast<sockaddr*>(&Local), &Length) != 0) return {};
  return AddressText(Local.sin_addr);
}

std::u16string TVODSocketWrapper::LocalHost() {
  char Buffer[257] = {};
  // The buffer is one byte longer than the length passed and starts zeroed, so a name cut off at
  // 256 still ends in a terminator.
  if (::gethostname(Buffer, 256) != 0) return {};
  return FromUtf8(Buffer);
}

// Asks the system rather than FAddr, so after listening on port 0 this answers the port the system
// picked. -1 means there is no socket or the query failed.
int32_t TVODSocketWrapper::LocalPort() {
  TVODCriticalSectionLock Guard(FSocketLock);
  if (Socket() < 0) return -1;
  sockaddr_in Local{};
  socklen_t Length = sizeof(Local);
  if (::getsockname(Socket(), reinterpret_cast<sockaddr*>(&Local), &Length) != 0) return -1;
  return ntohs(Local.sin_port);
}

std::u16string TVODSocketWrapper::RemoteAddress() {
  TVODCriticalSectionLock Guard(FSocketLock);
  if (Socket() < 0 || !Connected()) return {};
  sockaddr_in Peer{};
  socklen_t Length = sizeof(Peer);
  if (::getpeername(Socket(), reinterpret_cast<sockaddr*>(&Peer), &Length) != 0) RaiseSocketError(errno, "getpeername");
  return AddressText(Peer.sin_addr);
}

std::u16string TVODSocketWrapper::RemoteHost() {
  TVODCriticalSectionLock Guard(FSocketLock);
  if (Socket() < 0 || !Connected()) return {};
  sockaddr_in Peer{};
  socklen_t Length = sizeof(Peer);
  if (::getpeername(Socket(), reinterpret_cast<sockaddr*>(&Peer), &Length) != 0) RaiseSocketError(errno, "getpeername");
  char Host[NI_MAXHOST] = {};
  // NI_NAMEREQD makes a peer without a host name give an empty text instead of its address in
  // digits.
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&Peer), Length, Host, sizeof(Host), nullptr, 0, NI_NAMEREQD) != 0)
    return {};
  return FromUtf8(Host);
}

// Answers 0 without a connection, where LocalPort answers -1.
int32_t TVODSocketWrapper::RemotePort() {
  TVODCriticalSectionLock Guard(FSocketLock);
  if (Socket() < 0 || !Connected()) return 0;
  sockaddr_in Peer{};
  socklen_t Length = sizeof(Peer);
  if (::getpeername(Socket(), reinterpret_cast<sockaddr*>(&Peer), &Length) != 0) RaiseSocketError(errno, "getpeername");
  return ntohs(Peer.sin_port);
}

// --- server side ---------------------------------------------------------------

TVODServerClientSocketWrapper::TVODServerClientSocketWrapper(int ASocket, TVODServerSocketWrapper* AServerSocketWrapper)
    : TVODSocketWrapper(ASocket), FServerSocketWrapper(AServerSocketWrapper) {
  // Counts wrappers that exist, and the destructor takes the count back, so the server wrapper has
  // to outlive every client wrapper that points to it.
  if (FServerSocketWrapper != nullptr) FServerSocketWrapper->FNumConnections.fetch_add(1);
  // No hook can be attached before this runs, so the connect event is
  // raised by the thread that takes the wrapper (DoSocketEvent there).
}

TVODServerClientSocketWrapper::~TVODServerClientSocketWrapper() {
  OnSocketEvent = nullptr;
  OnErrorEvent = nullptr;
  try {
    // The base destructor disconnects again, finds the socket already at -1 and does nothing.
    Disconnect();
  } catch (...) {
    // A destructor cannot raise; the socket is closed by the system with its
    // descriptor.
    NoteDroppedError("TVODServerClientSocketWrapper::~TVODServerClientSocketWrapper");
  }
  if (FServerSocketWrapper != nullptr) FServerSocketWrapper->FNumConnections.fetch_sub(1);
}

TVODServerAcceptThread::TVODServerAcceptThread(bool CreateSuspended, TVODServerSocketWrapper* ASocketWrapper)
    : TVODThread(CreateSuspended), FServerSocketWrapper(ASocketWrapper) {}

TVODServerAcceptThread::~TVODServerAcceptThread() {
  TVODThread::Terminate();
  // Execute looks at Terminated only between two accepts. The listening socket must therefore be
  // shut down first, as the server's Disconnect does, or this would wait for the next connection.
  WaitFor();
}

void TVODServerAcceptThread::Execute() {
  while (!Terminated()) FServerSocketWrapper->Accept();
}

TVODServerClientThread::TVODServerClientThread(bool CreateSuspended,
                                               std::unique_ptr<TVODServerClientSocketWrapper> ASocketWrapper)
    : TVODThread(CreateSuspended), FClientSocketWrapper(std::move(ASocketWrapper)) {
  if (FClientSocketWrapper) FServerSocketWrapper = FClientSocketWrapper->ServerSocketWrapper();
  // The hooks capture this thread, which is sound because it owns the wrapper and outlives it.
  Route();
}

// A subclass with its own HandleConnection has to end the thread before its own part is destroyed,
// because this wait comes only after that. The pool joins its threads before it frees them.
TVODServerClientThread::~TVODServerClientThread() {
  Terminate();
  WaitFor();
}

void TVODServerClientThread::Route() {
  if (!FClientSocketWrapper) return;
  FClientSocketWrapper->OnSocketEvent = [this](TVODSocketWrapper&, int32_t Event) { DoSocketEvent(Event); };
  FClientSocketWrapper->OnErrorEvent = [this](TVODSocketWrapper&, int32_t Source, int32_t& ErrorCode) {
    DoErrorEvent(Source, ErrorCode);
  };
}

void TVODServerClientThread::SetClientSocketWrapper(std::unique_ptr<TVODServerClientSocketWrapper> Value) {
  try {
    {
      std::lock_guard<std::mutex> Guard(FWrapperMutex);
      // Under the lock because Terminate may be reading the wrapper from another thread.
      FClientSocketWrapper = std::move(Value);
      if (FClientSocketWrapper) FServerSocketWrapper = FClientSocketWrapper->ServerSocketWrapper();
      Route();
    }
    // A thread that has not run yet picks the wrapper up on its first pass without waiting; one
    // parked in the cache needs the signal.
    if (!FNewThread) FEvent.Signal();
  } catch (...) {
    // Called from the accepting thread, which has no one to report to; a
    // connection not handed on is closed with its wrapper.
    NoteDroppedError("TVODServerClientThread::SetClientSocketWrapper");
  }
}

// The flag is set first so that whatever wakes the thread finds it. The shutdown then ends a
// blocked receive, and the signal ends the wait of a thread idle in the cache.
void TVODServerClientThread::Terminate() {
  TVODThread::Terminate();
  {
    std::lock_guard<std::mutex> Guard(FWrapperMutex);
    if (FClientSocketWrapper) FClientSocketWrapper->Shutdown();
  }
  FEvent.Signal();
}

void TVODServerClientThread::DoSocketEvent(int32_t Event) {
  if (FServerSocketWrapper == nullptr || !FClientSocketWrapper) return;
  if (Event == seConnected) FServerSocketWrapper->DoClientConnect(*FClientSocketWrapper);
  if (Event == seDisconnecting) FServerSocketWrapper->DoClientDisconnect(*FClientSocketWrapper);
}

void TVODServerClientThread::DoErrorEvent(int32_t Source, int32_t& ErrorCode) {
  if (FServerSocketWrapper != nullptr && FClientSocketWrapper)
    FServerSocketWrapper->DoClientError(*FClientSocketWrapper, Source, ErrorCode);
}

// One pass of the loop serves one connection. The server's thread start and end events enclose all
// the passes, and the end event is raised even when the start event fails.
void TVODServerClientThread::Execute() {
  TVODServerSocketWrapper* Server = FServerSocketWrapper;
  if (Server == nullptr) return;
  try {
    Server->DoThreadStart(*this);
    while (!Terminated()) {
      // The first connection came with the constructor, so the first pass must not wait for a
      // signal that nobody sends.
      if (FNewThread)
        FNewThread = false;
      else
        FEvent.WaitFor(TVODEvent::Infinite);
      if (Terminated()) break;
      Server->RegisterBusy(this);
      try {
        // Raised here by hand: the wrapper was connected before its hooks were attached, so no
        // event has told the server yet.
        if (FClientSocketWrapper && FClientSocketWrapper->Connected()) DoSocketEvent(seConnected);
        HandleConnection();
      } catch (...) {
        // A connection's thread has no one to report to: any failure ends the
        // connection, which is closed below.
        NoteDroppedError("TVODServerClientThread::Execute");
      }
      // Closed while still this thread's, so the disconnect event reaches
      // the server; then dropped, so ActiveConnections counts only live
      // connections while this thread waits in the cache.
      try {
        if (FClientSocketWrapper) FClientSocketWrapper->Disconnect();
      } catch (...) {
        // The connection is dropped below whatever its close answers.
        NoteDroppedError("TVODServerClientThread::Execute");
      }
      std::unique_ptr<TVODServerClientSocketWrapper> Finished;
      {
        std::lock_guard<std::mutex> Guard(FWrapperMutex);
        // The wrapper is taken out under the lock, so Terminate finds either a whole wrapper or
        // none, and is destroyed outside it.
        Finished = std::move(FClientSocketWrapper);
      }
      Finished.reset();
      // This has to come after the old wrapper is gone: once ReleaseBusy puts the thread in the
      // cache, the accept thread may give it a new one at any moment, and the move above would
      // then drop that one.
      if (!Server->ReleaseBusy(this)) TVODThread::Terminate();
    }
  } catch (...) {
    // A thread's failure has no one to report to; the thread ends.
    NoteDroppedError("TVODServerClientThread::Execute");
  }
  try {
    Server->DoThreadEnd(*this);
  } catch (...) {
    // A thread's failure has no one to report to; the thread ends.
    NoteDroppedError("TVODServerClientThread::Execute");
  }
}

TVODServerSocketWrapper::TVODServerSocketWrapper() : TVODSocketWrapper(-1) {}

TVODServerSocketWrapper::~TVODServerSocketWrapper() {
  try {
    // Unlike in the base destructor the hooks are still in place here, so the disconnect and
    // thread end events of the last connections are delivered.
    TVODServerSocketWrapper::Disconnect();
  } catch (...) {
    // A destructor cannot raise; the socket is closed by the system with its
    // descriptor.
    NoteDroppedError("TVODServerSocketWrapper::~TVODServerSocketWrapper");
  }
  OnSocketEvent = nullptr;
  OnErrorEvent = nullptr;
}

int32_t TVODServerSocketWrapper::ActiveThreads() {
  TVODReadLock Guard(FThreadsSection);
  return static_cast<int32_t>(FThreads.size());
}

int32_t TVODServerSocketWrapper::IdleThreads() {
  std::lock_guard<std::mutex> Guard(FPoolMutex);
  return static_cast<int32_t>(FIdle.size());
}

void TVODServerSocketWrapper::Listen(const std::u16string& Name, const std::u16string& Address, bool NoDelay,
                                     int32_t Port, const std::u16string& Service) {
  TVODSocketWrapper::Listen(Name, Address, NoDelay, Port, Service);
  if (Connected()) {
    // Cleared before the accept thread starts, since Accept turns back at once while it is set.
    FDisconnecting.store(false);
    FDataServerAcceptThread = TVODThread::New<TVODServerAcceptThread>(false, this);
  }
}

int TVODServerSocketWrapper::Accept() {
  // Retired threads are freed here, on the way to the next accept, because a thread cannot join
  // itself. After the last connection they wait for the next one or for Disconnect.
  ReapRetired();
  if (FDisconnecting.load()) return -1;
  const int Handle = Socket();
  if (Handle < 0) return -1;
  const int Accepted = AcceptConnection(Handle);
  if (Accepted < 0) {
    const int Error = errno;
    // Out of descriptors or memory, or the socket shut down: rest instead
    // of spinning; Disconnect ends the rest at once. A connection that gave
    // up while queued is no reason to wait.
    if (Error != EINTR && Error != ECONNABORTED && Error != EAGAIN && Error != EPROTO && !FDisconnecting.load())
      FBackOffEvent.WaitFor(static_cast<uint32_t>(std::max(AcceptBackOff.load(), 1)));
    return -1;
  }
  // Until a wrapper holds it, the socket is closed here on every way out.
  bool Wrapped = false;
  // Closing twice would be as bad as not closing, as the number may by then belong to another
  // thread's socket. Once Wrapped is true, only the wrapper closes it.
  try {
    std::unique_ptr<TVODServerClientSocketWrapper> Wrapper = CreateClientSocketWrapper(Accepted);
    Wrapped = Wrapper != nullptr;
    if (!Wrapped) {
      ::close(Accepted);
      return -1;
    }
    // Runs on the accept thread, before any client thread has the connection, so a slow handler
    // delays the connections behind it.
    DoSocketEvent(*Wrapper, seAccepted);
    GetThread(std::move(Wrapper));
  } catch (...) {
    if (!Wrapped) ::close(Accepted);
    return -1;
  }
  // Tells success only: the thread that took the wrapper may already have closed this descriptor.
  return Accepted;
}

int TVODServerSocketWrapper::AcceptConnection(int ListenSocket) {
  return ::accept4(ListenSocket, nullptr, nullptr, SOCK_CLOEXEC);
}

// A wrapper supplied by the hook must take over ASocket, because Accept stops closing it as soon
// as it gets a wrapper back.
std::unique_ptr<TVODServerClientSocketWrapper> TVODServerSocketWrapper::CreateClientSocketWrapper(int ASocket) {
  std::unique_ptr<TVODServerClientSocketWrapper> Wrapper;
  try {
    if (OnGetSocketWrapper) OnGetSocketWrapper(*this, ASocket, Wrapper);
  } catch (...) {
    // A wrapper already made owns the socket and serves as well as any; with
    // none, the caller still owns the socket and closes it.
    if (!Wrapper) throw;
  }
  if (!Wrapper) Wrapper = std::make_unique<TVODServerClientSocketWrapper>(ASocket, this);
  return Wrapper;
}

void TVODServerSocketWrapper::GetThread(std::unique_ptr<TVODServerClientSocketWrapper> Wrapper) {
  TVODServerClientThread* Idle = nullptr;
  {
    std::lock_guard<std::mutex> Guard(FPoolMutex);
    if (!FIdle.empty()) {
      // Takes the thread that became idle last. Once it is off the list no other connection can be
      // given to it.
      Idle = FIdle.back();
      FIdle.pop_back();
    }
  }
  if (Idle != nullptr) {
    Idle->SetClientSocketWrapper(std::move(Wrapper));
    return;
  }
  std::unique_ptr<TVODServerClientThread> Thread;
  // The hook may move the wrapper into the thread it makes. If it makes no thread it has to leave
  // the wrapper alone, because CreateThread passes it on.
  if (OnGetThread) OnGetThread(*this, Wrapper, Thread);
  if (Thread) {
    AddThread(std::move(Thread));
    return;
  }
  CreateThread(std::move(Wrapper));
}

void TVODServerSocketWrapper::CreateThread(std::unique_ptr<TVODServerClientSocketWrapper> Wrapper) {
  // Created suspended, so that it cannot run before AddThread has stored it.
  AddThread(std::make_unique<TVODServerClientThread>(true, std::move(Wrapper)));
}

void TVODServerSocketWrapper::AddThread(std::unique_ptr<TVODServerClientThread> Thread) {
  TVODServerClientThread* Started = Thread.get();
  {
    std::lock_guard<std::mutex> Guard(FPoolMutex);
    // Stored before it starts, because ReapRetired and StopAllThreads find a thread to join only
    // in this list.
    FAllThreads.push_back(std::move(Thread));
  }
  // Counted before it runs: a short connection can be served and ended
  // before this thread is scheduled again.
  FThreadsCreated.fetch_add(1);
  try {
    Started->Resume();
  } catch (...) {
    FThreadsCreated.fetch_sub(1);
    // No thread to serve it: the connection is dropped now rather than
    // held open by a thread that never runs.
    std::unique_ptr<TVODServerClientThread> Unstarted;
    {
      std::lock_guard<std::mutex> Guard(FPoolMutex);
      auto Found = std::find_if(FAllThreads.begin(), FAllThreads.end(),
                                [Started](const auto& Owned) { return Owned.get() == Started; });
      // Unstarted frees the thread, and with it the connection, after the lock is released.
      if (Found != FAllThreads.end()) {
        Unstarted = std::move(*Found);
        FAllThreads.erase(Found);
      }
    }
    throw;
  }
}

void TVODServerSocketWrapper::RegisterBusy(TVODServerClientThread* Thread) {
  TVODWriteLock Guard(FThreadsSection);
  FThreads.push_back(Thread);
}

// Answers true when the thread is kept for another connection and false when it has to end. With a
// ThreadCacheSize of 10, a thread that finds 9 idle is kept and one that finds 10 is retired.
bool TVODServerSocketWrapper::ReleaseBusy(TVODServerClientThread* Thread) {
  TVODWriteLock Guard(FThreadsSection);
  FThreads.erase(std::remove(FThreads.begin(), FThreads.end(), Thread), FThreads.end());
  // FPoolMutex is taken inside FThreadsSection. Code that needs both has to keep this order, or
  // two threads could block each other.
  std::lock_guard<std::mutex> PoolGuard(FPoolMutex);
  if (!FDisconnecting.load() && static_cast<int32_t>(FIdle.size()) < ThreadCacheSize) {
    FIdle.push_back(Thread);
    return true;
  }
  FRetired.push_back(Thread);
  return false;
}

// Moves the retired threads out of the pool under the lock, joins them without it and frees them
// when Done goes out of scope.
void TVODServerSocketWrapper::ReapRetired() {
  std::vector<std::unique_ptr<TVODServerClientThread>> Done;
  {
    std::lock_guard<std::mutex> Guard(FPoolMutex);
    for (TVODServerClientThread* Thread : FRetired) {
      auto Found = std::find_if(FAllThreads.begin(), FAllThreads.end(),
                                [Thread](const auto& Owned) { return Owned.get() == Thread; });
      if (Found != FAllThreads.end()) {
        Done.push_back(std::move(*Found));
        FAllThreads.erase(Found);
      }
    }
    FRetired.clear();
  }
  // Joined outside the pool's lock: a retiring thread may still be in its
  // DoThreadEnd.
  for (auto& Thread : Done) Thread->WaitFor();
}

// The accept thread has to be gone by now: a thread it added after the list is taken would not be
// stopped here.
void TVODServerSocketWrapper::StopAllThreads() {
  std::vector<std::unique_ptr<TVODServerClientThread>> All;
  {
    std::lock_guard<std::mutex> Guard(FPoolMutex);
    All = std::move(FAllThreads);
    FAllThreads.clear();
    FIdle.clear();
    FRetired.clear();
  }
  // Busy threads first lose their connection (a blocked receive ends),
  // idle ones wake from their wait; then every one is joined and freed.
  for (auto& Thread : All) Thread->Terminate();
  for (auto& Thread : All) Thread->WaitFor();
  All.clear();
}

// Waits for the accept thread and every client thread to end, so it must not be called from one of
// them, which includes the hooks that run on those threads.
void TVODServerSocketWrapper::Disconnect() {
  // Set before anything is woken, so that the accept that fails because of the shutdown does not
  // go into its rest and finishing threads retire instead of going idle.
  FDisconnecting.store(true);
  if (FDataServerAcceptThread) {
    FDataServerAcceptThread->Terminate();
    FBackOffEvent.Signal();
    // Wakes the blocked accept; the socket is closed once it has returned.
    Shutdown();
    FDataServerAcceptThread->WaitFor();
    FDataServerAcceptThread.reset();
  }
  // The listening socket closes only after the accept thread is joined, so its number cannot be
  // reused under a running accept. The client threads follow, as no new ones can appear now.
  TVODSocketWrapper::Disconnect();
  StopAllThreads();
  FDisconnecting.store(false);
}

void TVODServerSocketWrapper::DoThreadEnd(TVODServerClientThread& Thread) {
  if (OnThreadEnd) OnThreadEnd(*this, Thread);
}

void TVODServerSocketWrapper::DoThreadStart(TVODServerClientThread& Thread) {
  if (OnThreadStart) OnThreadStart(*this, Thread);
}

void TVODServerSocketWrapper::DoClientConnect(TVODSocketWrapper& Wrapper) {
  if (OnClientConnect) OnClientConnect(*this, Wrapper);
}

void TVODServerSocketWrapper::DoClientDisconnect(TVODSocketWrapper& Wrapper) {
  if (OnClientDisconnect) OnClientDisconnect(*this, Wrapper);
}

void TVODServerSocketWrapper::DoClientError(TVODSocketWrapper& Wrapper, int32_t Source, int32_t& ErrorCode) {
  if (OnClientError) OnClientError(*this, Wrapper, Source, ErrorCode);
}

// --- components ---------------------------------------------------------------

void TVODCustomSocket::CheckClosed() const {
  if (FOpened) throw EVODSocketException(u"Cannot perform this operation when the socket is open");
}

void TVODCustomSocket::SetOpened(bool Value) {
  if (Value == FOpened) return;
  // If opening raises, the assignment below is skipped. The wrapper's events also set FOpened on
  // the way, so a handler already sees the new state.
  SetOpenedState(Value);
  FOpened = Value;
}

void TVODCustomSocket::SetPort(int32_t Value) {
  if (Value == FPort) return;
  CheckClosed();
  FPort = Value;
}

void TVODCustomSocket::SetAddress(const std::u16string& Value) {
  // A value that differs only in case counts as unchanged: it is accepted even while open, and the
  // old spelling stays. The same holds for the host and the service.
  if (SameText(Value, FAddress)) return;
  CheckClosed();
  FAddress = Value;
}

void TVODCustomSocket::SetHost(const std::u16string& Value) {
  if (SameText(Value, FHost)) return;
  CheckClosed();
  FHost = Value;
}

void TVODCustomSocket::SetService(const std::u16string& Value) {
  if (SameText(Value, FService)) return;
  CheckClosed();
  FService = Value;
}

void TVODCustomSocket::SetConnectTimeout(int32_t Value) {
  if (Value == FConnectTimeout) return;
  CheckClosed();
  FConnectTimeout = Value;
}

void TVODCustomSocket::DoSocketEvent(TVODSocketWrapper& Socket, int32_t Event) {
  // Only the low seven bits choose the case, so an event of 0x81 is handled like 0x01.
  switch (Event & 0x7F) {
    case seConnecting:
      if (OnConnecting) OnConnecting(Socket);
      break;
    case seConnected:
      FOpened = true;
      if (OnConnect) OnConnect(Socket);
      break;
    case seDisconnecting:
      // Keeps FOpened right when the connection ends by itself, for example after a failed
      // transfer, and not through SetOpened.
      FOpened = false;
      if (OnDisconnect) OnDisconnect(Socket);
      break;
    case seListening:
      FOpened = true;
      if (OnListen) OnListen(Socket);
      break;
    case seAccepted:
      if (OnAccept) OnAccept(Socket);
      break;
    default:
      break;
  }
}

// ErrorCode goes on by reference, so a handler that sets it to 0 keeps the failed transfer from
// raising.
void TVODCustomSocket::DoError(TVODSocketWrapper& Socket, int32_t Source, int32_t& ErrorCode) {
  if (OnError) OnError(Socket, Source, ErrorCode);
}

void TVODCustomSocket::RouteHooks(TVODSocketWrapper& Wrapper) {
  Wrapper.OnSocketEvent = [this](TVODSocketWrapper& Socket, int32_t Event) { DoSocketEvent(Socket, Event); };
  Wrapper.OnErrorEvent = [this](TVODSocketWrapper& Socket, int32_t Source, int32_t& ErrorCode) {
    DoError(Socket, Source, ErrorCode);
  };
}

TVODClientSocket::TVODClientSocket() : FClientSocketWrapper(std::make_unique<TVODClientSocketWrapper>(-1)) {
  RouteHooks(*FClientSocketWrapper);
}

TVODClientSocket::~TVODClientSocket() {
  // The wrapper is destroyed after this and disconnects then. With the hooks gone, destroying an
  // open client raises no OnDisconnect.
  FClientSocketWrapper->OnSocketEvent = nullptr;
  FClientSocketWrapper->OnErrorEvent = nullptr;
}

void TVODClientSocket::SetOpenedState(bool Value) {
  if (Value)
    FClientSocketWrapper->Open(Host(), Address(), false, ConnectTimeout(), Port(), Service());
  else
    FClientSocketWrapper->Disconnect();
}

TVODServerSocket::TVODServerSocket() : FServerSocketWrapper(std::make_unique<TVODServerSocketWrapper>()) {
  RouteHooks(*FServerSocketWrapper);
  FServerSocketWrapper->ThreadCacheSize = 10;
}

// Closes with the hooks still attached, so destroying an open server does raise OnDisconnect,
// unlike the client socket.
TVODServerSocket::~TVODServerSocket() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot raise; the socket is closed by the system with its
    // descriptor.
    NoteDroppedError("TVODServerSocket::~TVODServerSocket");
  }
  FServerSocketWrapper->OnSocketEvent = nullptr;
  FServerSocketWrapper->OnErrorEvent = nullptr;
}

void TVODServerSocket::SetOpenedState(bool Value) {
  // Returns once the accept thread is started; connections are then served in the background.
  // Closing returns only when all the server's threads have ended.
  if (Value)
    FServerSocketWrapper->Listen(Host(), Address(), false, Port(), Service());
  else
    FServerSocketWrapper->Disconnect();
}
