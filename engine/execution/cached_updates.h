#pragma once

// Cached updates: a cursor's inserts, updates and deletes collected in a
// private copy of its table and applied to the real table as one batch, or
// thrown away.
//
// The copy is a published table in the "__Cursor__Cache" database of a
// private session whose configuration lives in memory, isolated from every
// other session; every change made to it is logged as an update record,
// and applying hands that log to the real table's update loader. Loading
// the copy from the real cursor leaves no record (the log is emptied after
// the load).
//
// A failed apply aborts the real table's batch and keeps the cache and its
// log, so the apply can be retried or cancelled.
//
// Errors: 1307 "Error caching updates for the cursor %s (%s)".
// Threads: the owning session's.

#include <memory>
#include <string>

#include "engine/foundation/memory_stream.h"
#include "engine/managers/local_session_manager.h"

class TVODCursor;
class TVODLocalCursor;
class TVODLocalDatabaseManager;
class TVODLocalExprEvaluator;
class TVODStream;
class TVODTableManager;

// The private session of the cache: configuration in memory, no log.
class TVODCachedUpdatesSessionManager : public TVODLocalSessionManager {
 public:
  explicit TVODCachedUpdatesSessionManager(TVODEngineManager* EngineManagerToUse);

  TVODLocalDatabaseManager* CacheDatabaseManager() const { return FCacheDatabaseManager; }
  void LoginSystemUser();
  void LogoutSystemUser();

 protected:
  void DoOpen() override;
  void DoClose() override;

 private:
  TVODLocalDatabaseManager* FCacheDatabaseManager = nullptr;
  bool FCreatingCacheDatabase = false;
  bool FDroppingCacheDatabase = false;
};

class TVODCachedUpdatesManager {
 public:
  // SessionManagerToUse is the session whose cursors are cached: a local
  // session, or a remote one whose cursors keep their cache on the client.
  TVODCachedUpdatesManager(TVODEngineManager* EngineManagerToUse, TVODSessionManager* SessionManagerToUse);
  ~TVODCachedUpdatesManager();
  TVODCachedUpdatesManager(const TVODCachedUpdatesManager&) = delete;
  TVODCachedUpdatesManager& operator=(const TVODCachedUpdatesManager&) = delete;

  bool Opened() const { return FOpened; }
  TVODCachedUpdatesSessionManager* CacheSession() const { return FCacheSessionManager.get(); }

  void Open();
  void Close();
  // A cursor on a new published copy of the cursor's table; 1307 when the
  // cursor has no primary key of its own columns. A local cursor's copy
  // evaluates with the cursor's evaluator, any other's with the cache
  // session's own.
  // The copy's table is dropped when its cursor closes.
  std::unique_ptr<TVODLocalCursor> StartCachingCursor(TVODCursor& CursorToCache);
  // Fills the copy with the rows the real cursor sees; logs nothing.
  void LoadCursor(TVODCursor& CursorToCache, TVODLocalCursor& CacheCursor);
  // The copy's logged records, uncompressed; WriteSize puts their i32 byte
  // count in front.
  void GetUpdatesForCursor(TVODLocalCursor& CacheCursor, TVODStream& TargetStream, bool WriteSize);
  void DiscardUpdatesForCursor(TVODLocalCursor& CacheCursor);
  // What the cursor's apply does: the logged records go into the real
  // table in one batch; only after success is the log emptied, and not
  // even then with KeepUpdates (the caller's transaction decides).
  void ApplyUpdates(TVODLocalCursor& CacheCursor, TVODTableManager& RealTable, bool IgnoreMissingUpdates,
                    bool KeepUpdates = false);
  // Size bytes of update records from Source into RealTable in one batch
  // (triggers stay on); a failure aborts the batch.
  static void LoadUpdates(TVODStream& Source, int64_t Size, TVODTableManager& RealTable, bool IgnoreMissingUpdates);

  [[noreturn]] virtual void CachingError(TVODCursor& Cursor, const std::u16string& Message);

 private:
  TVODEngineManager* FEngineManager;
  TVODSessionManager* FSessionManager;
  std::unique_ptr<TVODCachedUpdatesSessionManager> FCacheSessionManager;
  bool FOpened = false;
  // A copy's cursor can outlive this manager; it reaches back only while
  // this pointer does.
  std::shared_ptr<TVODCachedUpdatesManager*> FSelf = std::make_shared<TVODCachedUpdatesManager*>(this);
  // The records of an apply pass through this stream, kept from one apply
  // to the next: a document's save applies its lines' records at every
  // save, and a stream of the apply's own grew block by block, each block
  // zero-filled and the records moved at each growth. Room above
  // kKeptApplyBytes is given back after the apply; an apply begun while
  // another is under way (a trigger's) takes a stream of its own.
  static constexpr int32_t kKeptApplyBytes = 256 * 1024;
  std::unique_ptr<TVODMemoryStream> FApplyStream;
  bool FApplying = false;

  void DropCacheTable(const std::u16string& Name);
  void ApplyThrough(TVODMemoryStream& Stream, TVODLocalCursor& CacheCursor, TVODTableManager& RealTable,
                    bool IgnoreMissingUpdates, bool KeepUpdates);
};

// The session's manager, made on first use and kept by the session's
// evaluation; 1000 when the session has no evaluation.
TVODCachedUpdatesManager& SessionCachedUpdatesManager(TVODLocalSessionManager& Session, const std::u16string& CursorName);
