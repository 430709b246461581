/*
 * Serves one client at a time on the server's own thread: Run accepts a connection, receives a
 * frame and passes it to Serve, which logs it, picks the answer and sends it before the next frame
 * is read. The log and the current connection are shared with the test's thread and guarded by
 * FMutex. Handlers and the public settings are read without that lock, so a test sets them before
 * its client connects. Handlers run on the server's thread with the lock free, so they may look at
 * the log or call the client back.
 */
#pragma once

// A scripted database server for client tests: a real loopback listener on
// a thread of its own that reads each request frame, logs it and answers
// with whatever the test's handler for that code writes. Connect, reconnect,
// log-in, log-out and ping have default answers. A handler may also call the
// client back (Callback) and may drop the connection.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/compression.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/managers/base/function_codes.h"
#include "engine/remote/comms.h"
#include "engine/remote/sockets.h"

class TFakeServer {
 public:
  // One request as the handler sees it: deciphered, decompressed and without header or padding.
  struct TLogged {
    int32_t Code = 0;
    std::vector<uint8_t> Body;
  };
  // Writes the reply after its code; answers whether to send it (false for
  // no reply at all).
  using THandler = std::function<bool(TVODCommsMemoryStream& In, TVODCommsRequest& Reply)>;

  int64_t ServerVersion = 22400;
  int32_t SessionHandle = 7;
  std::u16string UniqueID = u"0123456789abcdef0123456789abcdef";
  // Copied to the comms manager when a connection is accepted, so a change takes effect from the
  // next connection on.
  bool Encrypted = false;
  std::map<int32_t, THandler> Handlers;

  TFakeServer() : FSettings(nullptr) {
    FListener.Listen(u"", u"127.0.0.1", true, 0, u"");
    // Started in the constructor's body, when the members that Run uses have been constructed.
    FThread = std::thread([this] { Run(); });
  }
  ~TFakeServer() { Stop(); }

  int32_t Port() { return FListener.LocalPort(); }

  // Wakes the server's thread from Accept or Receive by shutting the sockets down, then waits for
  // it to end. A second call, such as the destructor's after an explicit Stop, returns at once. A
  // handler must not call it, since a thread cannot join itself.
  void Stop() {
    if (FStopping.exchange(true)) return;
    FListener.Shutdown();
    {
      std::lock_guard Guard(FMutex);
      if (FConnection) FConnection->Shutdown();
    }
    // Joined after the lock is released: Run takes FMutex when it ends a connection and could not
    // finish while Stop held it.
    if (FThread.joinable()) FThread.join();
  }

  // Closes the client's connection when the current handler returns.
  void Drop() { FDrop = true; }

  std::vector<TLogged> Log() {
    std::lock_guard Guard(FMutex);
    return FLog;
  }
  std::vector<int32_t> Codes() {
    std::vector<int32_t> Result;
    for (const TLogged& Entry : Log()) Result.push_back(Entry.Code);
    return Result;
  }
  int32_t CountOf(int32_t Code) {
    const std::vector<int32_t> All = Codes();
    return static_cast<int32_t>(std::count(All.begin(), All.end(), Code));
  }
  // Waits up to Seconds for a request with Code to have arrived.
  bool WaitFor(int32_t Code, double Seconds) {
    // The log is searched before the first wait, so a request that came earlier counts and the
    // call returns at once. The lock is given up while waiting, which lets Serve add entries.
    std::unique_lock Guard(FMutex);
    return FChanged.wait_for(Guard, std::chrono::duration<double>(Seconds), [&] {
      return std::any_of(FLog.begin(), FLog.end(), [&](const TLogged& E) { return E.Code == Code; });
    });
  }

  // From inside a handler: sends a callback frame and serves the client's
  // requests until its answer (9998 or 9999) arrives; the answer's body.
  std::unique_ptr<TVODCommsRequest> Callback(int32_t Code, const std::function<void(TVODCommsMemoryStream&)>& Write) {
    std::unique_ptr<TVODCommsRequest> Frame = FComms->GetNewRequest();
    Frame->StartWriting(Code);
    Write(Frame->WriteStream());
    Frame->FinishWriting();
    FComms->Send(*Frame);
    // The client may send ordinary requests while it works on the callback, and those are logged
    // and answered as usual. The final answer goes straight to the handler and does not appear in
    // the log. The result is null when the receive ends without a frame.
    for (;;) {
      std::unique_ptr<TVODCommsRequest> In;
      bool Stay = true;
      FComms->Receive(In, Stay);
      if (!In) return nullptr;
      In->StartReading();
      const int32_t InCode = In->ReadStream().Code;
      if (InCode == vod_function::LoginCallbackResponse || InCode == vod_function::GeneralCallbackResponse)
        return In;
      Serve(*In);
    }
  }

 private:
  void Run() {
    while (!FStopping) {
      const int Socket = FListener.Accept();
      if (Socket < 0 || FStopping) break;
      {
        std::lock_guard Guard(FMutex);
        FConnection = std::make_unique<TVODSocketWrapper>(Socket);
      }
      // A new manager for each connection, so the flags of the previous client do not carry over.
      FComms = std::make_unique<TVODCommsManager>(nullptr, &FCompression, &FSettings);
      FComms->Timeout = 30;
      // Admits large frames from the start, as this server does not follow whether a log-in has
      // succeeded.
      FComms->LoggedIn = true;
      FComms->Encrypted = Encrypted;
      // Keeps frames plain until the connect or reconnect request has been answered; Serve clears
      // it then.
      FComms->InitializingConnection = true;
      FComms->Open(FConnection.get());
      // A client that hangs up or sends a bad frame ends just this connection, and the loop goes
      // back to accepting.
      try {
        while (!FStopping && FConnection->Connected()) {
          std::unique_ptr<TVODCommsRequest> In;
          bool Stay = true;
          FComms->Receive(In, Stay);
          if (!In) break;
          In->StartReading();
          Serve(*In);
          // Resets the flag as it reads it, so one Drop costs one connection.
          if (FDrop.exchange(false)) break;
        }
      } catch (const Exception&) {
      }
      // Comes before the reset below because the manager holds a plain pointer to the connection.
      FComms->Close();
      std::lock_guard Guard(FMutex);
      FConnection.reset();
    }
  }

  void Serve(TVODCommsRequest& In) {
    TVODCommsMemoryStream& Body = In.ReadStream();
    const int32_t Code = Body.Code;
    {
      // Logged before the answer is sent, so a client that has its reply can count on finding the
      // request in the log.
      std::lock_guard Guard(FMutex);
      TLogged Entry;
      Entry.Code = Code;
      Entry.Body.assign(Body.Memory() + Body.Position(), Body.Memory() + Body.Size());
      FLog.push_back(std::move(Entry));
    }
    FChanged.notify_all();
    std::unique_ptr<TVODCommsRequest> Reply = FComms->GetNewRequest();
    // Code 0 stands unless a handler starts the reply again with another code. A log-in or
    // reconnect without a handler is answered by this empty frame.
    Reply->StartWriting(0);
    bool Send = true;
    auto It = Handlers.find(Code);
    // A handler takes the place of the default answer, even for connecting.
    if (It != Handlers.end()) {
      Send = It->second(Body, *Reply);
    } else if (Code == vod_function::ConnectSession || Code == vod_function::ReconnectSession) {
      if (Code == vod_function::ConnectSession) {
        Reply->WriteStream().WriteLargeInt(ServerVersion);
        Reply->WriteStream().WriteInteger(3);
        Reply->WriteStream().WriteInteger(SessionHandle);
        // The unique ID is left out for versions below 21600, so a test can lower ServerVersion to
        // get the shorter reply.
        if (ServerVersion >= 21600) Reply->WriteStream().WriteString(UniqueID);
      }
    } else if (Code == vod_function::LogoutFromSession || Code == vod_function::PingServer) {
      Send = false;
    } else if (Code != vod_function::LoginToSession) {
      Reply->StartWriting(1103);
      Reply->WriteStream().WriteString(u"An invalid or unknown request was sent to the server");
      Reply->WriteStream().WriteInteger(0);
      Reply->WriteStream().WriteInteger(0);
    }
    // After Drop the reply is held back even if the handler returned true, so the client sees the
    // connection close without an answer.
    if (Send && !FDrop) {
      Reply->FinishWriting();
      FComms->Send(*Reply);
    }
    // Cleared after the reply has gone out, because FinishWriting consults it and the connect
    // reply itself must still be plain.
    if (Code == vod_function::ConnectSession || Code == vod_function::ReconnectSession)
      FComms->InitializingConnection = false;
    FComms->PutRequest(std::move(Reply));
  }

  TVODEngineManagerSettings FSettings;
  TVODCompressionManager FCompression;
  TVODSocketWrapper FListener;
  std::unique_ptr<TVODSocketWrapper> FConnection;
  std::unique_ptr<TVODCommsManager> FComms;
  std::thread FThread;
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FDrop{false};
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<TLogged> FLog;
};

// Writes an error reply in place of a handler's reply.
inline void FakeErrorReply(TVODCommsRequest& Reply, int32_t Code, const std::u16string& Message, int32_t Line = 0,
                           int32_t Column = 0, bool WithPosition = true) {
  // Starts the frame afresh, so whatever the handler had already written is discarded.
  Reply.StartWriting(Code);
  Reply.WriteStream().WriteString(Message);
  if (!WithPosition) return;
  Reply.WriteStream().WriteInteger(Line);
  Reply.WriteStream().WriteInteger(Column);
}

// A store on the fake server: its files in memory, served by the store
// requests (38, 39, 402 to 409).
struct TFakeStore {
  std::map<std::u16string, std::string> Files;
  // Set by request 406 and used by each 407 that follows, since those carry data but no file name.
  std::u16string Writing;
  std::u16string Reading;
  // Offset of the next byte to hand out; opening a file for reading puts it back to 0.
  size_t ReadAt = 0;
  std::vector<int32_t> Asked;  // bytes wanted by each read
  std::u16string OpenedName;

  // The handlers keep a pointer to this store, so it has to outlive their use by the server.
  void Attach(TFakeServer& Server) {
    Server.Handlers[vod_function::OpenStore] = [this](TVODCommsMemoryStream& In, TVODCommsRequest& Reply) {
      In.ReadString(OpenedName);
      Reply.WriteStream().WriteInteger(51);
      return true;
    };
    Server.Handlers[406] = [this](TVODCommsMemoryStream& In, TVODCommsRequest&) {
      // Read just to move past it to the name; the handle is not checked.
      In.ReadInteger();
      In.ReadString(Writing);
      // Creates the file or empties an existing one, so writing starts from nothing.
      Files[Writing].clear();
      return true;
    };
    Server.Handlers[407] = [this](TVODCommsMemoryStream& In, TVODCommsRequest& Reply) {
      In.ReadInteger();
      const int32_t Count = In.ReadInteger();
      Files[Writing].append(reinterpret_cast<const char*>(In.Memory() + In.Position()), static_cast<size_t>(Count));
      Reply.WriteStream().WriteInteger(Count);
      return true;
    };
    Server.Handlers[402] = [this](TVODCommsMemoryStream& In, TVODCommsRequest& Reply) {
      In.ReadInteger();
      In.ReadString(Reading);
      ReadAt = 0;
      Reply.WriteStream().WriteLargeInt(static_cast<int64_t>(Files[Reading].size()));
      return true;
    };
    Server.Handlers[403] = [this](TVODCommsMemoryStream& In, TVODCommsRequest& Reply) {
      In.ReadInteger();
      const int32_t Wanted = In.ReadInteger();
      Asked.push_back(Wanted);
      const std::string& Data = Files[Reading];
      // Gives what was asked for or what is left, whichever is less. A 10-byte file read 4 bytes
      // at a time yields 4, 4, 2 and then 0, which marks the end.
      const int32_t Count =
          static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(Wanted), Data.size() - ReadAt));
      Reply.WriteStream().WriteInteger(Count);
      Reply.WriteStream().Write(Data.data() + ReadAt, Count);
      ReadAt += static_cast<size_t>(Count);
      return true;
    };
    // These requests succeed with an empty reply and change nothing in the store.
    for (int32_t Code : {404, 405, 408, 409, static_cast<int>(vod_function::CloseStore)})
      Server.Handlers[Code] = [](TVODCommsMemoryStream&, TVODCommsRequest&) { return true; };
  }
};
