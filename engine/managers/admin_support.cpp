/*
 * Gives whole-database operations their table lists, opened tables, catalog bytes and stores.
 * Catalog reads run between BeginRead and EndRead, while LoadCatalog replaces the catalog inside
 * an update scope that it has to commit. The bytes SaveCatalog returns are what LoadCatalog takes,
 * and both streams use the session's character set, so the two sessions must agree on it.
 */
#include "engine/managers/admin_support.h"

#include <algorithm>

#include "engine/catalog/catalog.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/foundation/commit_scope.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"
#include "engine/managers/local_store_manager.h"
#include "engine/managers/run_finally.h"
#include "engine/storage/table_manager.h"

// Only a to z are folded, by subtracting 32 (u'a' is 97, u'A' is 65). Accented letters must match
// exactly, and names of different length never match.
bool SameNameIgnoringCase(const std::u16string& A, const std::u16string& B) {
  if (A.size() != B.size()) return false;
  const auto Up = [](char16_t C) { return C >= u'a' && C <= u'z' ? static_cast<char16_t>(C - 32) : C; };
  for (size_t i = 0; i < A.size(); ++i)
    if (Up(A[i]) != Up(B[i])) return false;
  return true;
}

// BeginRead stays outside RunFinally, so a read that failed to start is not ended.
void WithCatalogRead(TVODLocalDatabaseManager& Database, const std::function<void()>& Work) {
  Database.CatalogManager()->BeginRead();
  RunFinally(Work, [&] { Database.CatalogManager()->EndRead(); });
}

std::vector<TVODBaseTable*> ChooseTables(TVODLocalDatabaseManager& Database, const std::vector<std::u16string>& Names) {
  std::vector<TVODBaseTable*> Tables;
  WithCatalogRead(Database, [&] {
    TVODCatalog& Catalog = *Database.Catalog();
    TVODSchema& Schema = *Catalog.DefaultSchema();
    if (Names.empty()) {
      for (int32_t i = 0; i < Schema.Tables().Count(); ++i)
        Tables.push_back(static_cast<TVODBaseTable*>(Schema.Tables().Objects(i)));
    } else {
      for (const std::u16string& Name : Names)
        Tables.push_back(Catalog.FindTable(Schema, Name, Database.SessionManager()->CurrentUser(), true, false));
    }
  });
  // Sorting puts duplicates side by side, which std::unique needs because it drops only
  // neighbours: IDs 7, 3, 7 become 3, 7, 7 and then 3, 7.
  std::sort(Tables.begin(), Tables.end(), [](TVODBaseTable* A, TVODBaseTable* B) { return A->ID() < B->ID(); });
  Tables.erase(std::unique(Tables.begin(), Tables.end()), Tables.end());
  return Tables;
}

void WithTable(TVODLocalDatabaseManager& Database, TVODBaseTable& Table, bool Exclusive,
               const std::function<void(TVODTableManager&)>& Work) {
  // The manager is closed once Work is done, so Work must not keep the reference.
  auto& Manager = static_cast<TVODTableManager&>(*Database.OpenSchemaObject(u"", Table.Name(), Exclusive));
  RunFinally([&] { Work(Manager); }, [&] { Manager.Close(false, true, true); });
}

std::vector<uint8_t> SaveCatalog(TVODLocalDatabaseManager& Database, bool StampVersion) {
  TVODMemoryStream Stream(Database.SessionManager()->CharacterSet());
  WithCatalogRead(Database, [&] {
    // Stamping comes before the save so that the bytes carry the version.
    if (StampVersion) Database.StampCatalogVersion();
    // Saving clears the catalog's unsaved mark, which is not ours to clear.
    const bool Modified = Database.Catalog()->GetModified();
    Database.Catalog()->Save(Stream, false);
    Database.Catalog()->SetModified(Modified);
  });
  // Copies the bytes out, because the stream's memory goes away with the local stream.
  return std::vector<uint8_t>(Stream.Memory(), Stream.Memory() + Stream.Size());
}

void LoadCatalog(TVODLocalDatabaseManager& Database, const std::vector<uint8_t>& Bytes, bool ResetPublishIDs) {
  TVODCatalogManager& Manager = *Database.CatalogManager();
  // Run-time managers describe the tables as they were.
  Database.TableManagers().CloseAllUnused();
  // Leaving the function before Commit, for instance when Load or Validate throws, abandons the
  // whole update.
  TVODUpdateScope Update(Manager);
  TVODMemoryStream Stream(Database.SessionManager()->CharacterSet());
  if (!Bytes.empty()) Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  // Load has to start at the first byte, not where the write ended.
  Stream.SetPosition(0);
  TVODCatalog& Catalog = *Database.Catalog();
  Catalog.Load(Stream);
  if (ResetPublishIDs) {
    for (int32_t i = 0; i < Catalog.Schemas().Count(); ++i) Catalog.Schemas().Schema(i)->Tables().ResetPublishIDs();
  }
  Catalog.Validate();
  Catalog.SetModified(true);
  Update.Commit();
  // Announced after the commit, so a cancelled load is never reported as a change.
  Database.CatalogChanged();
}

TVODLocalStoreManager& OpenLocalStore(TVODLocalSessionManager& Session, const std::u16string& StoreName) {
  TVODStoreManager* Store = Session.OpenStore(StoreName, ltShared, true);
  auto* Local = dynamic_cast<TVODLocalStoreManager*>(Store);
  if (Local == nullptr) {
    // The caller gets no reference when this throws, so the store has to be closed here.
    Session.CloseStore(Store);
    throw EVODException(1306, u"Error with the store " + StoreName + u" (Not a local store)");
  }
  return *Local;
}

// Counterpart of OpenLocalStore; the reference must not be used afterwards.
void CloseLocalStore(TVODLocalSessionManager& Session, TVODLocalStoreManager& Store) {
  TVODStoreManager* Handle = &Store;
  Session.CloseStore(Handle);
}
