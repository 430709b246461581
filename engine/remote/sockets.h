#pragma once

// The client/server layer's own small socket library over POSIX TCP/IPv4.
//
// A wrapper owns one socket. Only the thread that serves a connection ever
// closes its socket; any other thread that must stop a blocked accept or
// receive calls Shutdown, which wakes the blocked call without freeing the
// descriptor under it (a closed descriptor number can be handed straight
// to another open). Sends never raise SIGPIPE.
//
// Errors are EVODSocketException with "Socket error: %s (%s), on API '%s'",
// where the text and number are strerror / errno; a connect that does not
// complete in time reports ETIMEDOUT.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/foundation/handles.h"
#include "engine/foundation/vod_threads.h"
#include "platform/rtl/exception.h"

class TVODMemoryStream;

class EVODSocketException : public Exception {
 public:
  explicit EVODSocketException(std::u16string Message) : Exception(std::move(Message)) {}
};

// Raises "Socket error: %s (%s), on API '%s'" for an errno value.
[[noreturn]] void RaiseSocketError(int ErrorCode, const char* API);

// Socket events handed to the hooks.
enum TVODSocketEvent : int32_t {
  seConnecting = 0,
  seConnected = 1,
  seDisconnecting = 2,
  seListening = 3,
  seAccepted = 4
};
// Where a send or receive failure came from.
enum TVODSocketErrorSource : int32_t { esSend = 1, esReceive = 2 };

class TVODSocketWrapper;
using TVODSocketEventHook = std::function<void(TVODSocketWrapper& Socket, int32_t Event)>;
// A hook that sets ErrorCode to 0 turns the failure into a -1 result; the
// socket is closed either way.
using TVODSocketErrorHook = std::function<void(TVODSocketWrapper& Socket, int32_t Source, int32_t& ErrorCode)>;

class TVODSocketWrapper : public TVODHandleObject {
 public:
  // -1 makes a wrapper without a socket; anything else is an accepted,
  // connected socket that the wrapper now owns.
  explicit TVODSocketWrapper(int ASocket = -1);
  ~TVODSocketWrapper() override;
  TVODSocketWrapper(const TVODSocketWrapper&) = delete;
  TVODSocketWrapper& operator=(const TVODSocketWrapper&) = delete;

  int Socket() const { return FSocket.load(); }
  bool Connected() const { return FConnected.load(); }
  const sockaddr_in& Addr() const { return FAddr; }
  int32_t LastErrorCode() const { return FLastErrorCode; }
  TVODSocketEventHook OnSocketEvent;
  TVODSocketErrorHook OnErrorEvent;

  virtual void DoSocketEvent(TVODSocketWrapper& Socket, int32_t Event);
  virtual void DoErrorEvent(TVODSocketWrapper& Socket, int32_t Source, int32_t& ErrorCode);
  virtual void Listen(const std::u16string& Name, const std::u16string& Address, bool NoDelay, int32_t Port,
                      const std::u16string& Service);
  // An accepted socket or -1.
  virtual int Accept();
  virtual void Connect(int32_t Timeout, bool NoDelay);
  virtual void Disconnect();

  void Open(const std::u16string& Name, const std::u16string& Address, bool NoDelay, int32_t Timeout, int32_t Port,
            const std::u16string& Service);
  void Close() { Disconnect(); }
  void Lock() { FSocketLock.Enter(); }
  void Unlock() { FSocketLock.Leave(); }
  // Safe from any thread: wakes a blocked accept, receive or wait on this
  // socket, which then sees the connection ended. The owner still closes.
  void Shutdown();

  void WaitForConnect(int32_t Timeout);
  // The first IPv4 address of a host name; 0.0.0.0 when it cannot be found.
  static in_addr LookupName(const std::u16string& Name);
  // The TCP port of a service name in host order; 0 when unknown.
  static uint16_t LookupService(const std::u16string& Service);

  // One send / receive call of up to Count bytes at the stream's position,
  // which moves by what was moved. 0 when not connected; a receive also
  // answers 0 when the peer has closed its side.
  int32_t SendStream(TVODMemoryStream& Stream, int32_t Count);
  int32_t ReceiveStream(TVODMemoryStream& Stream, int32_t Count);
  // True when data (or the peer's close) can be read within Timeout ms.
  bool WaitForData(int32_t Timeout);

  std::u16string LocalAddress();
  static std::u16string LocalHost();
  int32_t LocalPort();
  std::u16string RemoteHost();
  std::u16string RemoteAddress();
  int32_t RemotePort();

 protected:
  // The socket set up before Open and Listen; Required is Open's.
  void SetupAddress(const std::u16string& Name, const std::u16string& Address, int32_t Port,
                    const std::u16string& Service, bool Required);
  void CreateSocket();
  void SetNoDelay();
  void SetConnected(bool Value) { FConnected.store(Value); }
  // Records a failed send or receive, closes the socket and raises unless
  // the error hook cleared the code.
  int32_t HandleTransferError(int32_t Source, const char* API);
  TVODCriticalSection& SocketLock() { return FSocketLock; }
  void ResetAddress();

 private:
  std::atomic<int> FSocket{-1};
  std::atomic<bool> FConnected{false};
  sockaddr_in FAddr{};
  TVODCriticalSection FSocketLock;
  // Guards the descriptor's number between close and a concurrent Shutdown.
  std::mutex FHandleMutex;
  int32_t FLastErrorCode = 0;
};

class TVODClientSocketWrapper : public TVODSocketWrapper {
 public:
  using TVODSocketWrapper::TVODSocketWrapper;
};

class TVODServerSocketWrapper;

class TVODServerClientSocketWrapper : public TVODSocketWrapper {
 public:
  TVODServerClientSocketWrapper(int ASocket, TVODServerSocketWrapper* AServerSocketWrapper);
  ~TVODServerClientSocketWrapper() override;
  TVODServerSocketWrapper* ServerSocketWrapper() const { return FServerSocketWrapper; }

 private:
  TVODServerSocketWrapper* FServerSocketWrapper;
};

class TVODServerClientThread;

// Accepts until terminated; shut down through the listening socket.
class TVODServerAcceptThread : public TVODThread {
 public:
  TVODServerAcceptThread(bool CreateSuspended, TVODServerSocketWrapper* ASocketWrapper);
  ~TVODServerAcceptThread() override;
  TVODServerSocketWrapper* ServerSocketWrapper() const { return FServerSocketWrapper; }

 protected:
  void Execute() override;

 private:
  TVODServerSocketWrapper* FServerSocketWrapper;
};

// Serves one connection after another: new with its first, then idle in
// the server's cache between connections.
class TVODServerClientThread : public TVODThread {
 public:
  TVODServerClientThread(bool CreateSuspended, std::unique_ptr<TVODServerClientSocketWrapper> ASocketWrapper);
  ~TVODServerClientThread() override;

  TVODServerClientSocketWrapper* ClientSocketWrapper() const { return FClientSocketWrapper.get(); }
  TVODServerSocketWrapper* ServerSocketWrapper() const { return FServerSocketWrapper; }
  bool NewThread() const { return FNewThread; }
  // Frees the previous connection's wrapper, takes this one and, for an
  // idle thread, wakes it.
  void SetClientSocketWrapper(std::unique_ptr<TVODServerClientSocketWrapper> Value);
  // Hides the base's: also wakes a blocked receive and an idle wait.
  void Terminate();

  virtual void HandleConnection() {}
  virtual void DoSocketEvent(int32_t Event);
  virtual void DoErrorEvent(int32_t Source, int32_t& ErrorCode);

 protected:
  void Execute() override;

 private:
  void Route();

  std::unique_ptr<TVODServerClientSocketWrapper> FClientSocketWrapper;
  TVODServerSocketWrapper* FServerSocketWrapper = nullptr;
  TVODEvent FEvent;
  bool FNewThread = true;
  std::mutex FWrapperMutex;
};

using TVODGetSocketWrapperEvent = std::function<void(TVODServerSocketWrapper& Server, int Socket,
                                                     std::unique_ptr<TVODServerClientSocketWrapper>& Wrapper)>;
// The handler makes an unstarted (suspended) thread for the wrapper, or none.
using TVODGetThreadEvent = std::function<void(TVODServerSocketWrapper& Server,
                                              std::unique_ptr<TVODServerClientSocketWrapper>& Wrapper,
                                              std::unique_ptr<TVODServerClientThread>& Thread)>;
using TVODServerThreadEvent = std::function<void(TVODServerSocketWrapper& Server, TVODServerClientThread& Thread)>;
using TVODServerClientEvent = std::function<void(TVODServerSocketWrapper& Server, TVODSocketWrapper& Wrapper)>;
using TVODServerClientErrorEvent =
    std::function<void(TVODServerSocketWrapper& Server, TVODSocketWrapper& Wrapper, int32_t Source, int32_t& ErrorCode)>;

// A listening socket with its accept thread and the cache of client
// threads. The server owns every client thread it made: a thread that ends
// because the cache is full is joined and freed by the server (at its next
// accept or when it stops), never by itself, so no thread outlives it.
class TVODServerSocketWrapper : public TVODSocketWrapper {
 public:
  TVODServerSocketWrapper();
  ~TVODServerSocketWrapper() override;

  int32_t ThreadCacheSize = 64;
  // How long the accept loop rests when the process is out of descriptors.
  std::atomic<int32_t> AcceptBackOff{100};
  TVODGetSocketWrapperEvent OnGetSocketWrapper;
  TVODGetThreadEvent OnGetThread;
  TVODServerThreadEvent OnThreadStart;
  TVODServerThreadEvent OnThreadEnd;
  TVODServerClientEvent OnClientConnect;
  TVODServerClientEvent OnClientDisconnect;
  TVODServerClientErrorEvent OnClientError;

  int32_t ActiveConnections() const { return FNumConnections.load(); }
  int32_t ActiveThreads();
  int32_t IdleThreads();
  bool Disconnecting() const { return FDisconnecting.load(); }
  // How many client threads have been made; for tests and statistics.
  int32_t ThreadsCreated() const { return FThreadsCreated.load(); }

  void Listen(const std::u16string& Name, const std::u16string& Address, bool NoDelay, int32_t Port,
              const std::u16string& Service) override;
  int Accept() override;
  void Disconnect() override;

  virtual void CreateThread(std::unique_ptr<TVODServerClientSocketWrapper> Wrapper);
  virtual void DoThreadEnd(TVODServerClientThread& Thread);
  virtual void DoThreadStart(TVODServerClientThread& Thread);
  virtual std::unique_ptr<TVODServerClientSocketWrapper> CreateClientSocketWrapper(int ASocket);
  virtual void GetThread(std::unique_ptr<TVODServerClientSocketWrapper> Wrapper);
  virtual void DoClientConnect(TVODSocketWrapper& Wrapper);
  virtual void DoClientDisconnect(TVODSocketWrapper& Wrapper);
  virtual void DoClientError(TVODSocketWrapper& Wrapper, int32_t Source, int32_t& ErrorCode);

 protected:
  // The accept call itself (errno set on failure); a seam for tests that
  // need the process out of descriptors.
  virtual int AcceptConnection(int ListenSocket);

 private:
  friend class TVODServerClientSocketWrapper;
  friend class TVODServerClientThread;

  void AddThread(std::unique_ptr<TVODServerClientThread> Thread);
  void RegisterBusy(TVODServerClientThread* Thread);
  // Answers whether the thread stays in the cache.
  bool ReleaseBusy(TVODServerClientThread* Thread);
  // Joins and frees the threads that ended because the cache was full.
  void ReapRetired();
  void StopAllThreads();

  std::atomic<int32_t> FNumConnections{0};
  std::atomic<int32_t> FThreadsCreated{0};
  std::atomic<bool> FDisconnecting{false};
  TVODReadWriteSection FThreadsSection;
  std::vector<TVODServerClientThread*> FThreads;  // busy, under FThreadsSection
  std::mutex FPoolMutex;
  std::vector<std::unique_ptr<TVODServerClientThread>> FAllThreads;  // under FPoolMutex
  std::vector<TVODServerClientThread*> FIdle;                        // under FPoolMutex
  std::vector<TVODServerClientThread*> FRetired;                     // under FPoolMutex
  std::unique_ptr<TVODServerAcceptThread> FDataServerAcceptThread;
  TVODEvent FBackOffEvent;
};

using TVODSocketNotifyEvent = std::function<void(TVODSocketWrapper& Socket)>;
using TVODSocketErrorEvent = std::function<void(TVODSocketWrapper& Socket, int32_t Source, int32_t& ErrorCode)>;

// What the remote session and the server configure: address, port and
// time-out, which cannot change while the socket is open.
class TVODCustomSocket {
 public:
  TVODCustomSocket() = default;
  virtual ~TVODCustomSocket() = default;
  TVODCustomSocket(const TVODCustomSocket&) = delete;
  TVODCustomSocket& operator=(const TVODCustomSocket&) = delete;

  bool Opened() const { return FOpened; }
  void SetOpened(bool Value);
  void Open() { SetOpened(true); }
  void Close() { SetOpened(false); }
  int32_t Port() const { return FPort; }
  void SetPort(int32_t Value);
  const std::u16string& Address() const { return FAddress; }
  void SetAddress(const std::u16string& Value);
  const std::u16string& Host() const { return FHost; }
  void SetHost(const std::u16string& Value);
  const std::u16string& Service() const { return FService; }
  void SetService(const std::u16string& Value);
  int32_t ConnectTimeout() const { return FConnectTimeout; }
  void SetConnectTimeout(int32_t Value);

  TVODSocketNotifyEvent OnConnect;
  TVODSocketNotifyEvent OnConnecting;
  TVODSocketNotifyEvent OnDisconnect;
  TVODSocketNotifyEvent OnListen;
  TVODSocketNotifyEvent OnAccept;
  TVODSocketErrorEvent OnError;

 protected:
  virtual void SetOpenedState(bool Value) = 0;
  virtual void DoSocketEvent(TVODSocketWrapper& Socket, int32_t Event);
  virtual void DoError(TVODSocketWrapper& Socket, int32_t Source, int32_t& ErrorCode);
  void RouteHooks(TVODSocketWrapper& Wrapper);
  void CheckClosed() const;

  bool FOpened = false;

 private:
  int32_t FPort = 0;
  std::u16string FAddress;
  std::u16string FHost;
  std::u16string FService;
  int32_t FConnectTimeout = 15000;
};

class TVODClientSocket : public TVODCustomSocket {
 public:
  TVODClientSocket();
  ~TVODClientSocket() override;
  TVODClientSocketWrapper& ClientSocketWrapper() { return *FClientSocketWrapper; }

 protected:
  void SetOpenedState(bool Value) override;

 private:
  std::unique_ptr<TVODClientSocketWrapper> FClientSocketWrapper;
};

class TVODServerSocket : public TVODCustomSocket {
 public:
  TVODServerSocket();
  ~TVODServerSocket() override;
  TVODServerSocketWrapper& ServerSocketWrapper() { return *FServerSocketWrapper; }
  int32_t ThreadCacheSize() const { return FServerSocketWrapper->ThreadCacheSize; }
  void SetThreadCacheSize(int32_t Value) { FServerSocketWrapper->ThreadCacheSize = Value; }

 protected:
  void SetOpenedState(bool Value) override;

 private:
  std::unique_ptr<TVODServerSocketWrapper> FServerSocketWrapper;
};
