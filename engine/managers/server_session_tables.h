#pragma once

// The rows of the Configuration tables "ServerSessions",
// "ServerSessionLocks" and "ServerSessionStatistics": one entry per user
// session of the database server this session belongs to, for an
// administrator only. Outside a server no session describes itself as a
// server session, so the tables stay empty. The server's sessions live in a
// layer above this one; they answer through
// TVODLocalSessionManager::GetServerSessionInfo.

#include <cstdint>
#include <string>

class TVODLocalSessionManager;
class TVODTableManager;

// What a server's user session tells about itself.
struct TVODServerSessionInfo {
  int64_t Created = 0;        // time stamps
  int64_t LastConnected = 0;
  bool Connected = false;
  bool Encrypted = false;
  std::u16string Address;
};

enum class TVODServerSessionList { Sessions, Locks, Statistics };

void LoadServerSessionsTable(TVODLocalSessionManager& Session, TVODServerSessionList List, TVODTableManager& Target);
