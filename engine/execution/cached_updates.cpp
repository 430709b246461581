#include "engine/execution/cached_updates.h"

#include <unistd.h>

#include <atomic>

#include "engine/catalog/catalog.h"
#include "engine/catalog/config_collections.h"
#include "engine/catalog/constraints.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/vod_config.h"
#include "engine/execution/engine_execution.h"
#include "engine/execution/local_cursor.h"
#include "engine/foundation/commit_scope.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/scope_guard.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_execution.h"
#include "engine/managers/run_finally.h"
#include "engine/storage/table_manager.h"
#include "engine/storage/table_updates.h"

// ===================================================== the private session

TVODCachedUpdatesSessionManager::TVODCachedUpdatesSessionManager(TVODEngineManager* EngineManagerToUse)
    : TVODLocalSessionManager(EngineManagerToUse, false, false) {}

void TVODCachedUpdatesSessionManager::LoginSystemUser() { SetCurrentUser(Config()->SystemUser()); }

void TVODCachedUpdatesSessionManager::LogoutSystemUser() { SetCurrentUser(nullptr); }

void TVODCachedUpdatesSessionManager::DoOpen() {
  TVODLocalSessionManager::DoOpen();
  TVODDatabaseContainer* Cache = CacheDatabase(*Config());
  if (Cache == nullptr) return;
  FlagScope Creating(FCreatingCacheDatabase, true);
  FCacheDatabaseManager = GetDatabaseManager(*Cache);
  FCacheDatabaseManager->Open(ltShared);
}

void TVODCachedUpdatesSessionManager::DoClose() {
  RunFinally(
      [&] {
        if (FCacheDatabaseManager == nullptr) return;
        TVODLocalDatabaseManager* Cache = FCacheDatabaseManager;
        FCacheDatabaseManager = nullptr;
        Cache->Close(true);
        // The cache's tables live in memory and go with the database.
        FlagScope Dropping(FDroppingCacheDatabase, true);
        PushCurrentUser();
        RunFinally([&] {
          SetCurrentUser(Config()->SystemUser());
          Cache->Drop(false);
        }, [&] { PopCurrentUser(); });
      },
      [&] { TVODLocalSessionManager::DoClose(); });
}

// ===================================================== the manager

TVODCachedUpdatesManager::TVODCachedUpdatesManager(TVODEngineManager* EngineManagerToUse,
                                                   TVODSessionManager* SessionManagerToUse)
    : FEngineManager(EngineManagerToUse),
      FSessionManager(SessionManagerToUse),
      FCacheSessionManager(std::make_unique<TVODCachedUpdatesSessionManager>(EngineManagerToUse)) {}

TVODCachedUpdatesManager::~TVODCachedUpdatesManager() {
  try {
    Close();
  } catch (const std::exception& Error) {
    // A remote session has no log of its own here; its cache goes quietly.
    if (auto* Local = dynamic_cast<TVODLocalSessionManager*>(FSessionManager)) Local->LogException(Error, 0);
  } catch (...) {
    // A destructor cannot raise; the private session's files live in memory
    // and go with it.
    NoteDroppedError("TVODCachedUpdatesManager::~TVODCachedUpdatesManager");
  }
}

void TVODCachedUpdatesManager::Open() {
  if (FOpened) return;
  TVODLocalSessionEngineManagerSettings& S = FCacheSessionManager->Settings();
  S.SetCharacterSet(FSessionManager->CharacterSet());
  S.SetConfigMemory(true);
  S.SetConfigMemorySessionIsolation(true);
  S.SetLogCategories(0);
  FCacheSessionManager->Open(FSessionManager->ProcessName(), u"CacheManager", u"Cache Manager Session");
  FCacheSessionManager->LoginSystemUser();
  FOpened = true;
}

void TVODCachedUpdatesManager::Close() {
  if (!FOpened) return;
  FOpened = false;
  FCacheSessionManager->LogoutSystemUser();
  FCacheSessionManager->Close();
}

void TVODCachedUpdatesManager::CachingError(TVODCursor& Cursor, const std::u16string& Message) {
  throw EVODException(vod_error::CacheUpdates,
                      FormatEngineText(u"Error caching updates for the cursor %s (%s)", {Cursor.Name(), Message}));
}

namespace {

// The primary key of the cursor's own columns: an index of type 1 that is
// not the hidden row identifier alone.
bool HasUsablePrimaryKey(TVODCursor& Cursor) {
  TVODIndexes& Indexes = Cursor.Indexes();
  for (int32_t i = 0; i < Indexes.Count(); ++i) {
    auto* Index = static_cast<TVODIndex*>(Indexes.Objects(i));
    if (Index->IndexType() != 1) continue;
    if (Index->IndexColumns().Count() >= 2) return true;
    if (Index->IndexColumns().Count() == 1) {
      TVODColumn* Column = Index->IndexColumns().IndexColumn(0)->SourceColumn();
      if (Column != nullptr && Column->Position() != 0) return true;
    }
  }
  return false;
}

std::u16string CacheTableName(const std::u16string& CursorName) {
  static std::atomic<uint32_t> Counter{0};
  return CursorName + u"_" + Int64ToText(Counter.fetch_add(1) + 1);
}

// The base table a local cursor reads, or none (a remote cursor, a query).
TVODTableManager* RealTableOf(TVODCursor& Cursor) {
  auto* Local = dynamic_cast<TVODLocalCursor*>(&Cursor);
  return Local != nullptr ? dynamic_cast<TVODTableManager*>(&Local->TableManager()) : nullptr;
}

// The copy enforces the keys of the table it copies, so that a duplicate
// posted into the cache is refused as a key violation there, as it would
// be on the table; without them the copy's unique index met the duplicate
// and reported the copy corrupt. Each primary or unique index of the copy
// gets a constraint of its kind, named and worded as the table's own where
// the cursor reads a base table. Foreign keys and checks are left to the
// apply: they read other tables, which the copy cannot see.
void AddKeyConstraints(TVODBaseTable& Copy, TVODTableManager* Real) {
  for (int32_t i = 0; i < Copy.Indexes().Count(); ++i) {
    auto* Index = static_cast<TVODIndex*>(Copy.Indexes().Objects(i));
    const int32_t Type = Index->IndexType();
    if ((Type != kPrimaryKey && Type != kUniqueKey) || Index->Hidden()) continue;
    TVODConstraint* Source = nullptr;
    if (Real != nullptr)
      if (auto* RealIndex = static_cast<TVODIndex*>(Real->Table().Indexes().FindByName(Index->Name(), false)))
        Source = RealIndex->OwnerConstraint();
    std::unique_ptr<TVODConfigObject> Member = Copy.Constraints().GetNewObject();
    auto* Key = static_cast<TVODConstraint*>(Member.get());
    Key->SetName(Source != nullptr ? Source->Name() : Index->Name());
    Key->SetConstraintType(Type);
    if (Source != nullptr) {
      Key->SetErrorCode(Source->ErrorCode());
      Key->SetErrorMessage(Source->ErrorMessage());
    }
    for (int32_t c = 0; c < Index->IndexColumns().Count(); ++c) {
      std::unique_ptr<TVODConfigObject> Part = Key->ConstraintColumns()->GetNewObject();
      static_cast<TVODConstraintColumn*>(Part.get())->SetColumn(Index->IndexColumns().IndexColumn(c)->SourceColumn());
      Key->ConstraintColumns()->Add(std::move(Part));
    }
    Key = static_cast<TVODConstraint*>(Copy.Constraints().Add(std::move(Member)));
    Key->SetEnforcingIndex(Index);
  }
}

TVODTableManager& CacheTableOf(TVODLocalCursor& CacheCursor) {
  return static_cast<TVODTableManager&>(CacheCursor.TableManager());
}

}  // namespace

std::unique_ptr<TVODLocalCursor> TVODCachedUpdatesManager::StartCachingCursor(TVODCursor& CursorToCache) {
  if (!HasUsablePrimaryKey(CursorToCache))
    CachingError(CursorToCache, u"Cursor does not have access to a primary key for the underlying table, view, or query");
  Open();
  TVODLocalDatabaseManager& Cache = *FCacheSessionManager->CacheDatabaseManager();
  const std::u16string Name = CacheTableName(CursorToCache.Name());
  TVODCatalogManager& CatalogManager = *Cache.CatalogManager();
  TVODUpdateScope Update(CatalogManager);
  TVODCatalog& Catalog = *Cache.Catalog();
  TVODSchema& Schema = *Catalog.DefaultSchema();
  std::unique_ptr<TVODConfigObject> Member = Schema.Tables().GetNewObject(FCacheSessionManager->CurrentUser());
  auto Table = std::unique_ptr<TVODBaseTable>(static_cast<TVODBaseTable*>(Member.release()));
  Table->SetName(Name);
  Table->Columns().Assign(CursorToCache.Columns(), true);
  Table->Indexes().Assign(CursorToCache.Indexes(), true);
  TVODTableManager* Real = RealTableOf(CursorToCache);
  AddKeyConstraints(*Table, Real);
  Table->Columns().UpdateColumnLists();
  Table->SetRowsetRowSize(Table->Columns().RowsetRowSize());
  Table->SetBlobBlockSize(512);
  Table->SetPublishBlockSize(1024);
  Table->SetIndexPageSize(4096);
  Table->SetMaxIndexBufferSize(16 * 4096);
  Table->SetLockSlot(Catalog.GetNewVirtualTableLockSlot());
  Table->SetCached(true);
  Table->SetIsPublished(true);
  Table->SetCheckSum();
  auto* Added = static_cast<TVODBaseTable*>(Schema.Tables().Add(std::move(Table)));
  Added->GrantDefaultPrivileges();
  Update.Commit();
  TVODVirtualTableManager* Manager = nullptr;
  try {
    Manager = Cache.OpenSchemaObject(u"", Name, true);
    static_cast<TVODTableManager*>(Manager)->SetNameInRowErrors(Real != nullptr ? Real->Table().Name()
                                                                                : CursorToCache.Name());
    auto* Local = dynamic_cast<TVODLocalCursor*>(&CursorToCache);
    TVODLocalExprEvaluator* Evaluator =
        Local != nullptr ? Local->Evaluator() : &SessionEvaluationOf(*FCacheSessionManager).ExprEvaluator();
    std::unique_ptr<TVODLocalCursor> CacheCursor = OpenLocalCursor(*Manager, Evaluator, Name, false, true, true);
    // The copy's table goes with its cursor: a session caching one
    // document after another would otherwise fill the cache's schema.
    CacheCursor->SetClosesTable(true);
    CacheCursor->SetAfterTableClosed([Self = std::weak_ptr<TVODCachedUpdatesManager*>(FSelf), Name] {
      if (std::shared_ptr<TVODCachedUpdatesManager*> Alive = Self.lock()) (*Alive)->DropCacheTable(Name);
    });
    CacheCursor->SetActiveIndex(CursorToCache.ActiveIndex());
    return CacheCursor;
  } catch (...) {
    try {
      if (Manager != nullptr) Manager->Close(false, true, true);
      DropCacheTable(Name);
    } catch (...) {
      // The start's own failure is on its way; a copy that will not go is
      // dropped with the private session.
      NoteDroppedError("TVODCachedUpdatesManager::StartCachingCursor");
    }
    throw;
  }
}

void TVODCachedUpdatesManager::DropCacheTable(const std::u16string& Name) {
  // A closed cache has already dropped its database and every table in it.
  if (!FOpened || FCacheSessionManager->CacheDatabaseManager() == nullptr) return;
  FCacheSessionManager->CacheDatabaseManager()->DropTable(Name);
}

void TVODCachedUpdatesManager::LoadCursor(TVODCursor& CursorToCache, TVODLocalCursor& CacheCursor) {
  TVODBaseTable& Table = CacheTableOf(CacheCursor).Table();
  TVODMemoryStream Stream(CursorToCache.CharacterSet());
  Table.SetLoadingCache(true);
  RunFinally(
      [&] {
        CacheCursor.Empty(false);
        CursorToCache.SaveToStream(Stream, false);
        Stream.SetPosition(0);
        CacheCursor.LoadFromStream(Stream, Stream.Size());
        // The copy starts from here: the load itself is no change.
        TVODTableUpdates(CacheTableOf(CacheCursor)).EmptyUpdates();
      },
      [&] { Table.SetLoadingCache(false); });
}

void TVODCachedUpdatesManager::GetUpdatesForCursor(TVODLocalCursor& CacheCursor, TVODStream& TargetStream,
                                                   bool WriteSize) {
  TVODTableUpdates(CacheTableOf(CacheCursor)).SaveUpdatesToStream(TargetStream, WriteSize);
}

void TVODCachedUpdatesManager::DiscardUpdatesForCursor(TVODLocalCursor& CacheCursor) {
  TVODTableUpdates(CacheTableOf(CacheCursor)).EmptyUpdates();
}

void TVODCachedUpdatesManager::ApplyUpdates(TVODLocalCursor& CacheCursor, TVODTableManager& RealTable,
                                            bool IgnoreMissingUpdates, bool KeepUpdates) {
  const int32_t CharacterSet = CacheCursor.CharacterSet();
  if (FApplying) {
    TVODMemoryStream Own(CharacterSet);
    Own.SetBlockSize(4096);
    ApplyThrough(Own, CacheCursor, RealTable, IgnoreMissingUpdates, KeepUpdates);
    return;
  }
  if (FApplyStream == nullptr || FApplyStream->CharacterSet() != CharacterSet) {
    FApplyStream = std::make_unique<TVODMemoryStream>(CharacterSet);
    // Grown by the records as they come: a first block of 64 KB, zero-filled
    // by the first record, cost a one-line apply more than its record.
    FApplyStream->SetBlockSize(4096);
  }
  struct TRelease {
    TVODCachedUpdatesManager& M;
    ~TRelease() {
      M.FApplying = false;
      if (M.FApplyStream != nullptr && M.FApplyStream->Capacity() > kKeptApplyBytes) M.FApplyStream.reset();
    }
  } Release{*this};
  FApplying = true;
  ApplyThrough(*FApplyStream, CacheCursor, RealTable, IgnoreMissingUpdates, KeepUpdates);
}

void TVODCachedUpdatesManager::ApplyThrough(TVODMemoryStream& Stream, TVODLocalCursor& CacheCursor,
                                            TVODTableManager& RealTable, bool IgnoreMissingUpdates, bool KeepUpdates) {
  // The records are written over the last apply's from the start, and the
  // size then cut to them: a size of 0 would give the room back.
  Stream.SetPosition(0);
  GetUpdatesForCursor(CacheCursor, Stream, false);
  Stream.SetSize(Stream.GetPosition());
  Stream.SetPosition(0);
  LoadUpdates(Stream, Stream.Size(), RealTable, IgnoreMissingUpdates);
  if (!KeepUpdates) DiscardUpdatesForCursor(CacheCursor);
}

void TVODCachedUpdatesManager::LoadUpdates(TVODStream& Source, int64_t Size, TVODTableManager& RealTable,
                                           bool IgnoreMissingUpdates) {
  RealTable.BeginBatchUpdate();
  try {
    TVODTableUpdates Loader(RealTable);
    Loader.PassRowErrors = true;
    Loader.BeginLoadUpdates(false);
    RunFinally([&] { Loader.LoadUpdatesFromStream(Source, Size, IgnoreMissingUpdates); },
               [&] { Loader.EndLoadUpdates(false); });
  } catch (...) {
    try {
      RealTable.AbortBatchUpdate();
    } catch (...) {
      // The apply's own failure is on its way; a batch that will not abort is
      // rolled back with the table's close.
      NoteDroppedError("TVODCachedUpdatesManager::LoadUpdates");
    }
    throw;
  }
  RealTable.EndBatchUpdate();
}

TVODCachedUpdatesManager& SessionCachedUpdatesManager(TVODLocalSessionManager& Session, const std::u16string& CursorName) {
  TVODSessionEvaluation* Evaluation = Session.Evaluation();
  if (Evaluation == nullptr)
    throw EVODException(vod_error::Cursor,
                        FormatEngineText(u"An error occurred with the cursor %s (%s)",
                                         {CursorName, u"Cached updates are not available in this session"}));
  if (Evaluation->CachedUpdates == nullptr)
    Evaluation->CachedUpdates = std::make_shared<TVODCachedUpdatesManager>(Session.EngineManager(), &Session);
  return *static_cast<TVODCachedUpdatesManager*>(Evaluation->CachedUpdates.get());
}
