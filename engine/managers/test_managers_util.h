#pragma once

// Engines, sessions and databases for the managers' tests.

#include <functional>
#include <memory>
#include <string>

#include "engine/catalog/catalog.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/data_types.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"
#include "engine/storage/rowset.h"
#include "engine/storage/table_manager.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace managers_test {

// An engine whose new passwords hash with one round, so log-ins are cheap.
inline std::unique_ptr<TVODEngineManager> NewEngine() {
  auto Engine = std::make_unique<TVODEngineManager>();
  Engine->Settings().SetPasswordIterations(1);
  return Engine;
}

struct SessionOptions {
  std::u16string ConfigPath;
  bool ConfigMemory = false;
  bool Isolation = false;
  std::u16string Name = u"Session";
};

// A session whose databases may live in a file layer the test chooses.
class TestSession : public TVODLocalSessionManager {
 public:
  using TVODLocalSessionManager::TVODLocalSessionManager;
  TVODFileManager* DatabaseFiles = nullptr;
  TVODFileManager& GetFileManagerForDatabase(TVODDatabaseContainer& Database) override {
    if (DatabaseFiles != nullptr && !Database.SystemObject()) return *DatabaseFiles;
    return TVODLocalSessionManager::GetFileManagerForDatabase(Database);
  }
};

// Owned by the engine's session registry, which frees it with the engine.
inline TestSession* NewSession(TVODEngineManager& Engine, const SessionOptions& Options) {
  auto* Session = new TestSession(&Engine, false, true);
  Session->Settings().SetConfigPath(Options.ConfigPath);
  Session->Settings().SetConfigMemory(Options.ConfigMemory);
  Session->Settings().SetConfigMemorySessionIsolation(Options.Isolation);
  return Session;
}

inline void OpenAndLogin(TVODLocalSessionManager& Session, const std::u16string& Name = u"Session") {
  Session.Open(u"qvs", Name, u"");
  Session.Login(u"Administrator", u"ZorvaNight");
}

// Runs Change on the configuration inside one update.
inline void UpdateConfig(TVODLocalSessionManager& Session, const std::function<void(TVODConfig&)>& Change) {
  Session.ConfigManager()->BeginUpdate();
  try {
    Change(*Session.Config());
  } catch (...) {
    Session.ConfigManager()->CancelUpdate();
    throw;
  }
  Session.ConfigManager()->EndUpdate();
}

inline void AddDatabase(TVODLocalSessionManager& Session, const std::u16string& Name, const std::u16string& Path,
                        bool InMemory = false, bool Isolation = false) {
  UpdateConfig(Session, [&](TVODConfig& Config) {
    auto* Databases = static_cast<TVODDatabaseContainers*>(Config.Databases());
    std::unique_ptr<TVODConfigObject> Member = Databases->GetNewObject(Session.CurrentUser());
    auto* Database = static_cast<TVODDatabaseContainer*>(Member.get());
    Database->SetName(Name);
    Database->SetPath(Path);
    Database->SetInMemory(InMemory);
    Database->SetSessionIsolation(Isolation);
    Databases->Add(std::move(Member));
    Database->GrantDefaultPrivileges();
  });
}

// Opened by the caller's session, as the component would.
inline TVODLocalDatabaseManager* OpenShop(TVODLocalSessionManager& Session, const std::u16string& Name = u"Shop") {
  return static_cast<TVODLocalDatabaseManager*>(Session.OpenDatabase(Name, ltShared));
}

// Adds base tables of INTEGER columns to a database's catalog in one
// catalog update, each table with the next lock slot.
inline void AddTable(TVODLocalDatabaseManager& Database, const std::u16string& Name,
                     std::initializer_list<const char16_t*> IntegerColumns) {
  TVODCatalogManager& Manager = *Database.CatalogManager();
  Manager.BeginUpdate();
  try {
    TVODCatalog& Catalog = *Database.Catalog();
    TVODSchema& Schema = *Catalog.DefaultSchema();
    std::unique_ptr<TVODConfigObject> Member = Schema.Tables().GetNewObject(Database.SessionManager()->CurrentUser());
    auto Table = std::unique_ptr<TVODBaseTable>(static_cast<TVODBaseTable*>(Member.release()));
    Table->SetName(Name);
    Table->CreateSystemColumns();
    for (const char16_t* ColumnName : IntegerColumns) {
      std::unique_ptr<TVODConfigObject> Part = Table->Columns().GetNewObject();
      auto* Column = static_cast<TVODColumn*>(Part.get());
      Column->SetName(ColumnName);
      Column->SetDataType(kTypeInteger);
      Table->Columns().Add(std::move(Part));
    }
    Table->Columns().UpdateColumnLists();
    Table->SetRowsetRowSize(Table->Columns().RowsetRowSize());
    Table->SetBlobBlockSize(512);
    Table->SetPublishBlockSize(1024);
    Table->SetIndexPageSize(2048);
    Table->SetMaxIndexBufferSize(16 * 2048);
    Table->SetLockSlot(Catalog.GetNewVirtualTableLockSlot());
    Table->CheckForPrimaryKeyConstraint();
    Table->SetCheckSum();
    auto* Added = static_cast<TVODBaseTable*>(Schema.Tables().Add(std::move(Table)));
    Added->GrantDefaultPrivileges();
  } catch (...) {
    Manager.CancelUpdate();
    throw;
  }
  Manager.EndUpdate();
}

// A table's run-time manager as the database hands it out.
inline TVODTableManager& TableOf(TVODLocalDatabaseManager& Database, const std::u16string& Name) {
  return static_cast<TVODTableManager&>(*Database.OpenSchemaObject(u"", Name, false));
}

// Row values over a private slot of a table.
struct RowBuffer {
  explicit RowBuffer(TVODTableManager& Manager)
      : Slot(Manager.CreateNewRow()),
        Values(std::make_unique<TVODRowsetRowValues>(*Manager.GetRowsetManager(), Manager.Table().Columns(), false)) {
    Values->SetRow(Slot.get());
    Values->Clear();
  }
  TVODValue& operator[](const std::u16string& Column) {
    return *Values->Items(Values->Columns().FindByName(Column, true)->Position());
  }
  std::unique_ptr<TVODRowsetRow> Slot;
  std::unique_ptr<TVODRowsetRowValues> Values;
};

inline void InsertRow(TVODTableManager& Table, std::initializer_list<std::pair<const char16_t*, int32_t>> Values) {
  RowBuffer Row(Table);
  for (const auto& [Column, Value] : Values) Row[Column].SetAsInteger(Value);
  int32_t Number = 0, Version = 0, Counter = 0;
  Table.Insert(*Row.Values, Number, Version, Counter);
}

// Adds Delta to one integer column of every live row.
inline void AddToEveryRow(TVODTableManager& Table, const std::u16string& Column, int32_t Delta) {
  for (int32_t Number = 1; Number <= Table.GetPhysicalRowCount(); ++Number) {
    RowBuffer Row(Table);
    if (!Table.GetRowByNumber(Number, *Row.Slot) || Row.Slot->Status() != 0) continue;
    Row.Values->SetRow(Row.Slot.get());
    Row[Column].SetAsInteger(Row[Column].AsInteger() + Delta);
    int32_t Counter = Row.Slot->UpdateCounter();
    Table.Update(&Table, *Row.Values, Number, Row.Slot->Version(), Counter);
  }
}

// The values of one integer column over the live rows, in row order.
inline std::vector<int32_t> ColumnValues(TVODTableManager& Table, const std::u16string& Column) {
  std::vector<int32_t> Result;
  Table.CheckForChanges(false);
  Table.UnlockObject(ltRead);
  for (int32_t Number = 1; Number <= Table.GetPhysicalRowCount(); ++Number) {
    RowBuffer Row(Table);
    if (!Table.GetRowByNumber(Number, *Row.Slot) || Row.Slot->Status() != 0) continue;
    Row.Values->SetRow(Row.Slot.get());
    Result.push_back(Row[Column].AsInteger());
  }
  return Result;
}

// The full text of what Work raises; empty when it raises nothing.
inline std::string ErrorOf(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const Exception& Error) {
    return ToUtf8(Error.Message());
  }
  return {};
}

}  // namespace managers_test
