#pragma once

// The sessions a database server keeps. Each is a local session in every
// respect; a user session also remembers the connection (thread) it is
// bound to, so a dropped connection leaves it for a reconnection while
// system and job sessions serve the server itself.
//
// Locking: every operation here runs under the engine manager's session
// lock of the session, taken by whoever found it (the server thread, the
// sweep, the engine manager's own operations).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/managers/mixed_session_manager.h"

class TVODServerEngineManager;
class TVODServerThread;

// What binds a session to its connection's thread. The thread clears it
// when its connection ends, whatever became of the session, so a session
// never reaches a thread that has moved on or gone.
struct TVODServerConnectionLink {
  std::mutex Section;
  TVODServerThread* Thread = nullptr;  // under Section
};

class TVODServerSessionManager : public TVODMixedSessionManager {
 public:
  TVODServerSessionManager(TVODServerEngineManager* EngineManagerToUse, bool AcquireLock);

  TVODServerEngineManager* ServerEngineManager() const { return FServerEngineManager; }
  int64_t Created() const { return FCreated; }
  void* UserObject = nullptr;

 private:
  TVODServerEngineManager* FServerEngineManager;
  int64_t FCreated;
};

// The session of one client.
class TVODServerUserSessionManager : public TVODServerSessionManager {
 public:
  TVODServerUserSessionManager(TVODServerEngineManager* EngineManagerToUse, bool AcquireLock);
  ~TVODServerUserSessionManager() override;

  // Null while no connection is bound.
  TVODServerThread* Thread() const;
  bool Connected() const { return Thread() != nullptr; }
  int64_t LastConnected() const { return FLastConnected; }
  const std::u16string& Address() const { return FAddress; }
  int64_t Version() const { return FVersion; }
  int32_t Build() const { return FBuild; }
  bool Encrypted() const { return FEncrypted; }
  int32_t ClientThreadID() const { return FClientThreadID; }
  // Set back by the dead-session sweep's tests: how long ago the session
  // was last connected is all the sweep looks at.
  void SetLastConnected(int64_t Value) { FLastConnected = Value; }

  [[noreturn]] virtual void SessionNotFoundError(int32_t SessionID);
  [[noreturn]] virtual void CurrentSessionError(int32_t SessionID);
  virtual void Connect(TVODServerThread& NewThread);
  virtual void Disconnect();

  void Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
            const std::u16string& SessionDescription) override;
  void Close() override;
  void Login(const std::u16string& UserName, const std::u16string& Password) override;
  void Logout() override;
  void CancelProgress() override;
  int32_t GetThreadID() override { return FClientThreadID; }
  bool IsUserSession() override { return true; }
  void InitLogEvent() override;
  void DisconnectServerSession(int32_t SessionID) override;
  void RemoveServerSession(int32_t SessionID) override;
  bool GetServerSessionInfo(TVODServerSessionInfo& Info) override;

  // The handles a client names cursors, statements, procedures and
  // scripts by: one numbering over all of the session's databases (each
  // database numbers its own objects from 1). An entry is answered only
  // while its object is still held where it was found, so a handle of a
  // freed object, of another session or never given out is refused.
  enum TVODClientHandleKind : int32_t { hkCursor, hkStatement, hkProcedure, hkScript };
  int32_t AddClientHandle(TVODClientHandleKind Kind, TVODDatabaseManager& Database, TVODHandleObject& Object,
                          int32_t OwnerHandle = 0);
  TVODHandleObject* FindClientHandle(int32_t Handle, TVODClientHandleKind Kind,
                                     TVODDatabaseManager** Database = nullptr);
  void RemoveClientHandle(int32_t Handle);
  // A prepared object's latest result cursor, which the object owns.
  void SetClientResult(int32_t OwnerHandle, TVODHandleObject* Result);

 private:
  struct ClientHandle {
    TVODClientHandleKind Kind;
    int32_t DatabaseHandle;
    TVODDatabaseManager* Database;
    int32_t LocalHandle;
    TVODHandleObject* Object;
    // A result cursor: the statement, procedure or script that owns it.
    int32_t OwnerHandle;
    TVODHandleObject* LastResult;
  };
  std::map<int32_t, ClientHandle> FClientHandles;
  int32_t FLastClientHandle = 0;
  // Read by other threads (session counts, a reconnect cancelling this
  // session's request): the pointer itself is guarded.
  std::shared_ptr<TVODServerConnectionLink> CurrentLink() const;
  void SetLink(std::shared_ptr<TVODServerConnectionLink> Value);
  mutable std::mutex FLinkSection;
  std::shared_ptr<TVODServerConnectionLink> FLink;  // under FLinkSection
  int64_t FLastConnected;
  std::u16string FAddress;
  int64_t FVersion = 0;
  int32_t FBuild = 0;
  bool FEncrypted = false;
  int32_t FClientThreadID = 0;
};

// A session the server runs on its own behalf; not listed in session walks.
class TVODServerSystemSessionManager : public TVODServerSessionManager {
 public:
  using TVODServerSessionManager::TVODServerSessionManager;

  void LoginSystemUser();
  void LogoutSystemUser();
  void LoginJobUser(const std::u16string& UserName);
  void LogoutJobUser();
  [[noreturn]] virtual void SessionNotFoundError(int32_t SessionID);
  void DisconnectServerSession(int32_t SessionID) override;
  void RemoveServerSession(int32_t SessionID) override;
};

class TVODServerJobSessionManager : public TVODServerSystemSessionManager {
 public:
  using TVODServerSystemSessionManager::TVODServerSystemSessionManager;
  void Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
            const std::u16string& SessionDescription) override;
  void Close() override;
};
