/*
 * Fills a table with one row per session, lock or buffer manager, read from the sessions of a
 * server engine. LoadServerSessionsTable turns away callers that may not see them, walks the
 * engine's session managers and holds a foreign session's lock while it is read. FillRows then
 * turns that session into rows, calling GetLocks or GetStatistics on it for two of the three
 * lists. One TNewRow serves the whole load, so each row starts with Clear, sets its columns and
 * ends with Insert.
 */
#include "engine/managers/server_session_tables.h"

#include <memory>

#include "engine/catalog/columns.h"
#include "engine/catalog/tables.h"
#include "engine/foundation/values.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/managers/local_session_manager.h"
#include "engine/managers/run_finally.h"
#include "engine/managers/session_locks.h"
#include "engine/storage/rowset.h"
#include "engine/storage/table_manager.h"

namespace {

// Wraps one row slot of the target table and the values bound to it. The slot is reused for every
// insert, so a column not set after Clear must not be assumed to hold the previous row's value.
class TNewRow {
 public:
  // The members are initialized in the order they are declared: the target first, since the slot
  // and the values are both made from it.
  explicit TNewRow(TVODTableManager& Target)
      : FTarget(Target),
        FSlot(Target.CreateNewRow()),
        FValues(*Target.GetRowsetManager(), Target.Table().Columns(), false) {
    FValues.SetRow(FSlot.get());
  }
  void Clear() { FValues.Clear(); }
  // The name must be a column of the target table, because the found column's position is used at
  // once to pick the value.
  TVODValue& operator[](const char16_t* Column) {
    return *FValues.Items(static_cast<TVODColumn*>(FTarget.Table().Columns().FindByName(Column, true))->Position());
  }
  // Empty texts stay NULL.
  void Text(const char16_t* Column, const std::u16string& Value) {
    if (!Value.empty()) (*this)[Column].SetAsString(Value);
  }
  void Insert() {
    // Insert needs these three variables, but nothing here reads them after the call.
    int32_t Number = 0, Version = 0, Counter = 0;
    FTarget.Insert(FValues, Number, Version, Counter);
  }

 private:
  TVODTableManager& FTarget;
  std::unique_ptr<TVODRowsetRow> FSlot;
  TVODRowsetRowValues FValues;
};

// Another session is read only under its own lock, which its connection
// holds while it serves a request: a session busy for longer than this is
// left out rather than holding up the reader.
constexpr uint32_t kLockWaitCount = 50;
constexpr uint32_t kLockWaitTime = 10;

// The caller must hold the server session's lock or be running in that session, because the names,
// locks and statistics are read live from it.
void FillRows(TVODLocalSessionManager& Server, const TVODServerSessionInfo& Info, TVODServerSessionList List,
              TNewRow& Row) {
  const int32_t ID = Server.Handle();
  switch (List) {
    case TVODServerSessionList::Sessions:
      Row.Clear();
      Row[u"ID"].SetAsInteger(ID);
      Row.Text(u"Name", Server.Name());
      Row.Text(u"Description", Server.Description());
      // A zero time stamp means there is none, so the column is left as Clear set it.
      if (Info.Created != 0) Row[u"Created"].SetAsTimeStamp(Info.Created);
      if (Info.LastConnected != 0) Row[u"LastConnected"].SetAsTimeStamp(Info.LastConnected);
      Row[u"Connected"].SetAsBoolean(Info.Connected);
      Row[u"Encrypted"].SetAsBoolean(Info.Encrypted);
      Row.Text(u"IPAddress", Info.Address);
      if (Server.GetLoggedIn()) Row.Text(u"User", Server.GetCurrentUserName());
      Row.Text(u"Process", Server.ProcessName());
      Row.Insert();
      break;
    case TVODServerSessionList::Locks:
      for (const TVODLock& Lock : Server.GetLocks()) {
        Row.Clear();
        Row[u"SessionID"].SetAsInteger(ID);
        Row.Text(u"SessionName", Server.Name());
        Row.Text(u"DatabaseName", Lock.DatabaseName);
        Row.Text(u"ObjectName", Lock.ObjectName);
        Row.Text(u"ObjectType", Lock.ObjectType);
        Row.Text(u"LockType", LockEntryTypeName(Lock.LockType));
        // Only row entries carry a row number; GetLocks puts 0 in the others, which is not written
        // out.
        if (Lock.LockType == kLockEntryRow) Row[u"Number"].SetAsInteger(Lock.RowNumber);
        Row.Insert();
      }
      break;
    case TVODServerSessionList::Statistics:
      for (const TVODStatistics& Stats : Server.GetStatistics()) {
        Row.Clear();
        Row[u"SessionID"].SetAsInteger(ID);
        Row.Text(u"SessionName", Server.Name());
        Row.Text(u"DatabaseName", Stats.DatabaseName);
        Row.Text(u"TableName", Stats.TableName);
        Row.Text(u"BufferMgr", Stats.BufferManagerName);
        Row[u"MaxBufferSize"].SetAsInteger(static_cast<int32_t>(Stats.MaxBufferSize));
        Row[u"CurrentBufferSize"].SetAsInteger(static_cast<int32_t>(Stats.CurrentBufferSize));
        Row[u"Hits"].SetAsLargeInt(Stats.Hits);
        Row[u"Misses"].SetAsLargeInt(Stats.Misses);
        Row[u"HitRatio"].SetAsCurrency(Stats.HitRatio);
        Row[u"Reads"].SetAsLargeInt(Stats.Reads);
        Row[u"BytesRead"].SetAsLargeInt(Stats.BytesRead);
        Row[u"Writes"].SetAsLargeInt(Stats.Writes);
        Row[u"BytesWritten"].SetAsLargeInt(Stats.BytesWritten);
        Row.Insert();
      }
      break;
  }
}

}  // namespace

void LoadServerSessionsTable(TVODLocalSessionManager& Session, TVODServerSessionList List, TVODTableManager& Target) {
  TVODEngineManager& Engine = *Session.EngineManager();
  if (!Engine.IsServerEngine()) return;
  TVODUser* Effective = Session.GetEffectiveUser();
  // These checks come before the row is made, so a caller who is refused leaves the table as it
  // was.
  if (Effective == nullptr || !Session.IsAdministrator(Effective)) return;
  TNewRow Row(Target);
  Engine.BeginSessionManagerLoop();
  RunFinally(
      [&] {
        int32_t Handle = 0;
        TVODEngineSessionManager* Candidate = nullptr;
        while (Engine.NextSessionManager(Handle, Candidate, 0, false, 1, 0)) {
          auto* Other = dynamic_cast<TVODLocalSessionManager*>(Candidate);
          if (Other == nullptr) continue;
          // The reading session is locked already by whoever runs it.
          const bool Own = Other == &Session;
          // A session whose lock is not obtained is skipped before the inner RunFinally, so Unlock
          // is reached only for a lock that was taken.
          if (!Own && !Engine.TryLockSessionManager(Candidate, kLockWaitCount, kLockWaitTime)) continue;
          RunFinally(
              [&] {
                // Made anew for each session, so no field carries over from the one before. When
                // GetServerSessionInfo returns false, the session adds no rows but is still
                // unlocked.
                TVODServerSessionInfo Info;
                if (Other->GetServerSessionInfo(Info)) FillRows(*Other, Info, List, Row);
              },
              [&] {
                if (!Own) Engine.UnlockSessionManager(Candidate);
              });
        }
      },
      [&] { Engine.EndSessionManagerLoop(); });
}
