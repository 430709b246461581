// Changes to a database's catalog: tables, temporary tables, ALTER TABLE
// with its rebuild, EMPTY TABLE, views, indexes, triggers, functions and
// procedures.
//
// Every change runs inside one catalog update (the catalog's transaction
// lock, so one session at a time changes a catalog). The catalog file is
// rewritten by EndUpdate under its ".Old" copy and the journal, and a
// cancelled update reloads the catalog, which throws away whatever was
// changed in memory. Table files change under backup copies that are put
// back when the change fails, and a drop deletes files only once the
// catalog no longer names the table, so a failed catalog write never
// leaves a table without its rows.

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/lock_layout.h"
#include "engine/catalog/routines.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/triggers.h"
#include "engine/catalog/views.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/commit_scope.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"
#include "engine/managers/schema_status.h"
#include "engine/storage/object_managers.h"
#include "engine/storage/table_alter.h"
#include "engine/storage/table_manager.h"
#include "platform/rtl/text.h"

// The marker of an ALTER TABLE's file swap.
struct TAlterMarker {
  std::u16string Base;      // the table's file base name
  std::u16string CopyBase;  // the working copy's
  uint32_t OldCheckSum = 0;
  uint32_t NewCheckSum = 0;
  TVODTableFileChoice Swapped{false, false, false, false};
};

namespace {

using TFamily = TSchemaStatusFamily;

void StartMessage(TVODLocalSessionManager& Session, const TFamily& Family, const TVODConfigObject& Object) {
  Session.StatusMessage(FormatEngineText(u"%s the %s %s...", {Family.Start, Object.GetTypeName(), Object.Name()}),
                        false);
}

void FailureMessage(TVODLocalSessionManager& Session, const TFamily& Family, const TVODConfigObject& Object) {
  Session.StatusMessage(FormatEngineText(u"The %s of the %s %s did not complete",
                                         {Family.Noun, Object.GetTypeName(), Object.Name()}),
                        false);
}

void SuccessMessage(TVODLocalSessionManager& Session, const TFamily& Family, const TVODConfigObject& Object) {
  Session.StatusMessage(
      FormatEngineText(u"The %s %s was %s successfully", {Object.GetTypeName(), Object.Name(), Family.Done}), false);
}

// Runs Work; on the way out by an exception runs Undo first (whose own
// failure never hides the first one).
template <typename Body, typename OnFailure>
void OrUndo(Body&& Work, OnFailure&& Undo) {
  try {
    Work();
  } catch (...) {
    try {
      Undo();
    } catch (...) {
      // The work's failure is on its way and is the one the caller must see.
      NoteDroppedError("OrUndo");
    }
    throw;
  }
}

// An exclusive lock on an object's run-time manager for one scope, so that
// no other session has the object open while it changes. A manager kept
// open by this session but used by nobody is closed first.
class TExclusiveObject {
 public:
  // The lock belongs to the object, so it outlives the manager, which a
  // change may remove while the lock is held.
  explicit TExclusiveObject(TVODSchemaObjectManager& Manager)
      : FLocks(Manager.DatabaseManager().LockManager()), FObject(&Manager.SchemaObject()) {
    if (Manager.Opened() && Manager.UseCount() == 0) Manager.Close(true, true, true);
    FLocked = Manager.LockObject(ltExclusive);
  }
  ~TExclusiveObject() { Release(); }
  void Release() {
    if (!FLocked) return;
    FLocked = false;
    try {
      FLocks.UnlockObject(FObject, ltExclusive);
    } catch (...) {
      // Also run from the destructor, which cannot raise; a lock that will
      // not go is given up with the lock file's close.
      NoteDroppedError("TExclusiveObject::Release");
    }
  }
  TExclusiveObject(const TExclusiveObject&) = delete;
  TExclusiveObject& operator=(const TExclusiveObject&) = delete;

 private:
  TVODLockManager& FLocks;
  TVODPrivilegedSchemaObject* FObject;
  bool FLocked = false;
};

// A run-time manager opened for one scope and closed on every way out.
class TOpenedObject {
 public:
  TOpenedObject(TVODSchemaObjectManagers& Managers, TVODPrivilegedSchemaObject& Object)
      : FManager(Managers.Open(Object, ltNone)) {}
  ~TOpenedObject() { Close(); }
  void Close() {
    if (FManager == nullptr) return;
    TVODSchemaObjectManager* Manager = std::exchange(FManager, nullptr);
    Manager->Close(true, true, false);
  }
  TVODTableManager& Table() { return static_cast<TVODTableManager&>(*FManager); }
  TOpenedObject(const TOpenedObject&) = delete;
  TOpenedObject& operator=(const TOpenedObject&) = delete;

 private:
  TVODSchemaObjectManager* FManager;
};

// The base name of a new temporary table's files. Names that others can
// guess let a planted file or link stand in for the table, so the name
// carries random bits besides the session's own marks.
std::u16string NewTemporaryFileBase(const std::u16string& DatabaseName) {
  static thread_local std::mt19937_64 Random{std::random_device{}()};
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string Tail;
  uint64_t Bits = Random() ^ (static_cast<uint64_t>(std::random_device{}()) << 32);
  for (int i = 0; i < 16; ++i, Bits >>= 4) Tail += kHex[Bits & 15];
  return u"Tmp" + Tail + DatabaseName;
}

TVODTableFileChoice AllFiles() { return TVODTableFileChoice{}; }


std::string MarkerText(const TAlterMarker& M) {
  auto Flag = [](bool B) { return B ? '1' : '0'; };
  std::string Text = ToUtf8(M.Base) + "\n" + ToUtf8(M.CopyBase) + "\n" + std::to_string(M.OldCheckSum) + "\n" +
                     std::to_string(M.NewCheckSum) + "\n";
  Text += Flag(M.Swapped.Rows);
  Text += Flag(M.Swapped.Indexes);
  Text += Flag(M.Swapped.Blobs);
  Text += Flag(M.Swapped.Updates);
  return Text + "\n";
}

bool ParseMarker(const std::string& Text, TAlterMarker& M) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  for (size_t Pos; (Pos = Text.find('\n', Start)) != std::string::npos; Start = Pos + 1)
    Lines.push_back(Text.substr(Start, Pos - Start));
  if (Lines.size() != 5 || Lines[4].size() != 4 || Lines[0].empty()) return false;
  try {
    M.Base = FromUtf8(Lines[0]);
    M.CopyBase = FromUtf8(Lines[1]);
    M.OldCheckSum = static_cast<uint32_t>(std::stoul(Lines[2]));
    M.NewCheckSum = static_cast<uint32_t>(std::stoul(Lines[3]));
  } catch (...) {
    return false;
  }
  M.Swapped = {Lines[4][0] == '1', Lines[4][1] == '1', Lines[4][2] == '1', Lines[4][3] == '1'};
  return true;
}

std::u16string MarkerName(TVODLocalDatabaseManager& Db, int32_t Slot) {
  return Db.DatabaseFileName(u"Alter" + IntToText(Slot) + u".VODAlt");
}

// Synced, and its folder entry too, before the first file of the swap moves.
void WriteMarker(TVODLocalDatabaseManager& Db, const TAlterMarker& M) {
  TVODFileManager& Files = *Db.FileManager();
  if (Files.VirtualOnly()) return;
  const std::string Text = MarkerText(M);
  {
    std::unique_ptr<TVODFileStream> File =
        Files.CreateFile(MarkerName(Db, Db.DatabaseLockManager()->SessionLockSlot()), true, false, false);
    File->Write(Text.data(), static_cast<int32_t>(Text.size()));
    File->Flush();
  }
  Files.SyncFolder(Db.GetDatabasePath());
}

void DeleteMarker(TVODLocalDatabaseManager& Db, const std::u16string& Name) {
  TVODFileManager& Files = *Db.FileManager();
  if (Files.VirtualOnly() || !Files.FileExists(Name, false)) return;
  Files.DeleteFile(Name);
  Files.SyncFolder(Db.GetDatabasePath());
}

// Puts back the files of the swapped kinds that were set aside; a kind
// without a backup copy was never moved and stays. The working copy's
// files go.
void RestoreSetAside(TVODLocalDatabaseManager& Db, const TAlterMarker& M, const std::u16string& Folder) {
  TVODFileManager& Files = *Db.FileManager();
  TVODEngineManagerSettings& S = Db.SessionManager()->Settings();
  const std::u16string Path = AddTrailingBackslash(Folder);
  const std::pair<bool, std::u16string> Kinds[] = {{M.Swapped.Rows, S.RowExtension()},
                                                   {M.Swapped.Indexes, S.IndexExtension()},
                                                   {M.Swapped.Blobs, S.BlobExtension()},
                                                   {M.Swapped.Updates, S.PublishExtension()}};
  for (const auto& [Swapped, Extension] : Kinds) {
    const std::u16string Main = Path + M.Base + Extension;
    const std::u16string Backup = Main + S.CopyExtension();
    if (Swapped && Files.FileExists(Backup, false)) {
      if (Files.FileExists(Main, false)) Files.DeleteFile(Main);
      Files.RenameFile(Backup, Main);
    }
    if (!M.CopyBase.empty() && Files.FileExists(Path + M.CopyBase + Extension, false))
      Files.DeleteFile(Path + M.CopyBase + Extension);
  }
  Files.SyncFolder(Folder);
}

}  // namespace

// A foreign key is known to the key it refers to, so that a change of the
// referred rows checks or follows the referring ones. Entries are made once
// the referring table and its constraints have their IDs.
void RegisterSourceConstraints(TVODBaseTable& Table) {
  for (int32_t i = 0; i < Table.Constraints().Count(); ++i) {
    TVODConstraint* C = Table.Constraints().Constraint(i);
    if (C->ConstraintType() != kForeignKey) continue;
    TVODConstraint* Key = C->TargetTableConstraint();
    if (Key == nullptr || Key->SourceConstraints() == nullptr) continue;
    TVODSourceConstraints& Sources = *Key->SourceConstraints();
    bool Known = false;
    for (int32_t j = 0; j < Sources.Count() && !Known; ++j)
      Known = Sources.SourceConstraint(j)->SourceTableConstraintID() == C->ID();
    if (Known) continue;
    std::unique_ptr<TVODConfigObject> Entry = Sources.GetNewObject();
    auto* Source = static_cast<TVODSourceConstraint*>(Entry.get());
    Source->SetSourceTable(&Table);
    Source->SetSourceTableConstraint(C);
    Sources.Add(std::move(Entry));
    if (TVODBaseTable* Target = C->TargetTable()) {
      Target->SetAlteringConstraint(true);
      Target->ResetConstraintTables();
    }
  }
  Table.ResetConstraintTables();
}

// Views whose queries are compiled know what they read; those compiled here
// are decompiled again when the scope ends. A view that no longer compiles
// is left as it is.
class TCompiledViews {
 public:
  explicit TCompiledViews(TVODCatalog& Catalog) {
    TVODViews& Views = Catalog.DefaultSchema()->Views();
    for (int32_t i = 0; i < Views.Count(); ++i) {
      auto* View = static_cast<TVODView*>(Views.Objects(i));
      if (View->Definition().Compiled()) continue;
      try {
        View->Compile();
        FCompiled.push_back(View);
      } catch (...) {
        // A view that does not compile cannot say which tables it reads: it
        // is left as it stands, and reports its own error when it is next
        // used.
        NoteDroppedError("TCompiledViews");
      }
    }
  }
  // The views among them whose queries read Object.
  static std::vector<TVODView*> Readers(TVODCatalog& Catalog, TVODVirtualTable& Object) {
    std::vector<TVODView*> Found;
    TVODViews& Views = Catalog.DefaultSchema()->Views();
    for (int32_t i = 0; i < Views.Count(); ++i) {
      auto* View = static_cast<TVODView*>(Views.Objects(i));
      if (View == &Object || !View->Definition().Compiled()) continue;
      TVODReferencedVirtualTables& Read = View->ReferencedTables();
      for (int32_t j = 0; j < Read.Count(); ++j)
        if (Read.Objects(j) == &Object) {
          Found.push_back(View);
          break;
        }
    }
    return Found;
  }
  ~TCompiledViews() {
    for (TVODView* View : FCompiled) {
      try {
        View->Decompile();
      } catch (...) {
        // A destructor cannot raise; a view left compiled is decompiled with
        // the catalog.
        NoteDroppedError("TCompiledViews");
      }
    }
  }
  TCompiledViews(const TCompiledViews&) = delete;
  TCompiledViews& operator=(const TCompiledViews&) = delete;

 private:
  std::vector<TVODView*> FCompiled;
};

// The catalog's dependency lists do not hold what a view's query reads
// until the query is compiled: a view that reads Object stops the drop.
void CheckDependentViews(TVODCatalog& Catalog, TVODVirtualTable& Object, const std::u16string& OperationName) {
  TVODViews& Views = Catalog.DefaultSchema()->Views();
  for (int32_t i = 0; i < Views.Count(); ++i) {
    auto* View = static_cast<TVODView*>(Views.Objects(i));
    if (View == &Object) continue;
    const bool WasCompiled = View->Definition().Compiled();
    bool Reads = false;
    try {
      if (!WasCompiled) View->Compile();
      TVODReferencedVirtualTables& Read = View->ReferencedTables();
      for (int32_t j = 0; j < Read.Count() && !Reads; ++j) Reads = Read.Objects(j) == &Object;
      if (!WasCompiled) View->Decompile();
    } catch (...) {
      // A view that no longer compiles reads nothing that can be found.
      Reads = false;
    }
    if (Reads) Object.RaiseDependencyError(*View, OperationName);
  }
}

namespace {

}  // namespace

// ===================================================== shared steps

namespace {

// What every change of an existing object shares: the update it runs in,
// its operation text and the object's family of messages.
struct TChange {
  TVODLocalDatabaseManager& Database;
  TVODCatalogManager& Catalog;
  std::u16string Text;
  std::optional<TVODUpdateScope<TVODCatalogManager>> Update;
  bool Reported = false;
  const TFamily* Family = nullptr;
  TVODConfigObject* Object = nullptr;

  TChange(TVODLocalDatabaseManager& Db, std::u16string OperationText)
      : Database(Db), Catalog(*Db.CatalogManager()), Text(std::move(OperationText)) {}

  void BeginUpdate() { Update.emplace(Catalog); }
  // Objects that the catalog file does not hold change in memory only.
  void NotInFile() {
    if (Update) Update->Cancel();
  }
  void Start(const TFamily& F, TVODConfigObject& O) {
    Family = &F;
    Object = &O;
    StartMessage(*Database.SessionManager(), F, O);
  }
  void End() {
    if (Update) Update->Commit();
    if (Family != nullptr) SuccessMessage(*Database.SessionManager(), *Family, *Object);
    Reported = true;
  }
  // The failure is reported before the update is cancelled.
  ~TChange() {
    if (Reported) return;
    try {
      if (Family != nullptr) FailureMessage(*Database.SessionManager(), *Family, *Object);
    } catch (...) {
      // A destructor cannot raise; the status line is all that is lost.
      NoteDroppedError("TChange");
    }
  }
};

}  // namespace

std::u16string TVODLocalDatabaseManager::GetTemporaryTablesPath() {
  if (FFileManager->VirtualOnly()) return GetDatabasePath();
  std::u16string Path = FSessionManager->Settings().TempTablesPath();
  while (Path.size() > 1 && (Path.back() == u'/' || Path.back() == u'\\')) Path.pop_back();
  if (Path.empty()) return GetDatabasePath();
  if (!FFileManager->PathExists(Path)) FFileManager->CreatePath(Path);
  return Path;
}

void TVODLocalDatabaseManager::ReleaseTableManager(TVODBaseTable& Table) {
  if (!Table.TemporaryForSession() || Table.Maintenance()) {
    FTableManagers->Remove(Table);
    return;
  }
  // The files of a session's temporary table go with its manager.
  if (TVODSchemaObjectManager* Manager = FTableManagers->Get(Table, false))
    if (Manager->Opened()) Manager->Close(true, true, true);
}

void TVODLocalDatabaseManager::LogCatalogChangeFailure(const std::exception& Error, int32_t FunctionCode) {
  FSessionManager->LogException(Error, FunctionCode);
}

// The pending object of a Begin call, taken back for its End or Cancel.
template <typename T>
static std::unique_ptr<T> TakePending(std::vector<std::unique_ptr<TVODConfigObject>>& Pending, T* Object) {
  for (auto It = Pending.begin(); It != Pending.end(); ++It) {
    if (It->get() != Object) continue;
    std::unique_ptr<TVODConfigObject> Found = std::move(*It);
    Pending.erase(It);
    return std::unique_ptr<T>(static_cast<T*>(Found.release()));
  }
  return nullptr;
}

// ===================================================== create table

TVODBaseTable* TVODLocalDatabaseManager::BeginCreateTable(const std::u16string& NewTableName) {
  const std::u16string Text = FormatEngineText(u"CREATE TABLE %s", {NewTableName});
  CheckOpen(Text);
  CheckNotReadOnly(Text);
  CheckNoTransaction(Text);
  FSessionManager->CheckConfigPrivilege(*FDatabase, kPrivilegeCreate, Text);
  if (!FSessionManager->IsSystemUser()) FDatabase->CheckSystemObject();
  FCatalogManager->BeginUpdate();
  TVODBaseTable* Table = nullptr;
  OrUndo(
      [&] {
        TVODSchema& Schema = *FCatalog->DefaultSchema();
        std::unique_ptr<TVODConfigObject> Member = Schema.Tables().GetNewObject(FSessionManager->CurrentUser());
        Table = static_cast<TVODBaseTable*>(Member.get());
        Table->SetName(NewTableName);
        Table->SetInternalName(NewTableName);
        Table->SetLockSlot(FCatalog->GetNewVirtualTableLockSlot());
        FPendingObjects.push_back(std::move(Member));
        FSchemaUpdateRunning = true;
        StartMessage(*FSessionManager, kCreation, *Table);
      },
      [&] {
        if (Table != nullptr) TakePending(FPendingObjects, Table);
        FCatalogManager->CancelUpdate();
      });
  return Table;
}

void TVODLocalDatabaseManager::EndCreateTable(TVODBaseTable* NewTable) {
  std::unique_ptr<TVODBaseTable> Owned = TakePending(FPendingObjects, NewTable);
  const std::u16string TypeName = Owned ? Owned->GetTypeName() : std::u16string(u"table");
  const std::u16string Name = Owned ? Owned->Name() : std::u16string();
  TVODBaseTable* Added = nullptr;
  OrUndo(
      [&] {
        if (!Owned) throw EVODException(9999, u"The table to create was not begun by this database");
        TVODSchema& Schema = *FCatalog->DefaultSchema();
        Added = static_cast<TVODBaseTable*>(Schema.Tables().Add(std::move(Owned)));
        Added->GrantDefaultPrivileges();
        Added->SetCheckSum();
        RegisterSourceConstraints(*Added);
        // Files of an earlier table of the same name are kept aside, never
        // taken over: the new table starts empty.
        {
          auto* Manager = static_cast<TVODTableManager*>(FTableManagers->Get(*Added, true));
          Manager->CreateBackupCopy(true, AllFiles());
          Manager->Drop();
          FTableManagers->Remove(*Added);
        }
        FCatalogManager->EndUpdate();
        FSchemaUpdateRunning = false;
        SuccessMessage(*FSessionManager, kCreation, *Added);
        FLastCreatedTable = Added;
      },
      [&] {
        FSessionManager->StatusMessage(
            FormatEngineText(u"The %s of the %s %s did not complete", {kCreation.Noun, TypeName, Name}), false);
        if (Added != nullptr) {
          FTableManagers->Remove(*Added);
          FCatalog->DefaultSchema()->Tables().Remove(Added);
        }
        FSchemaUpdateRunning = false;
        FCatalogManager->CancelUpdate();
        FLastCreatedTable = nullptr;
      });
}

void TVODLocalDatabaseManager::CancelCreateTable(TVODBaseTable* NewTable) {
  std::unique_ptr<TVODBaseTable> Owned = TakePending(FPendingObjects, NewTable);
  if (Owned) FailureMessage(*FSessionManager, kCreation, *Owned);
  Owned.reset();
  FLastCreatedTable = nullptr;
  if (FSchemaUpdateRunning) {
    FSchemaUpdateRunning = false;
    FCatalogManager->CancelUpdate();
  }
}

// ===================================================== temporary tables

TVODBaseTable* TVODLocalDatabaseManager::BeginCreateTemporaryTable(const std::u16string& TableName,
                                                                   bool SessionScope) {
  const std::u16string Text = FormatEngineText(u"CREATE TEMPORARY TABLE %s", {TableName});
  if (SessionScope) {
    CheckOpen(Text);
    CheckNotReadOnly(Text);
    if (!FSessionManager->IsSystemUser()) FDatabase->CheckSystemObject();
  }
  TVODTemporaryTables& List = FCatalog->DefaultSchema()->TemporaryTables();
  std::unique_ptr<TVODConfigObject> Member = List.GetNewObject(FSessionManager->CurrentUser());
  auto* Table = static_cast<TVODBaseTable*>(Member.get());
  if (SessionScope) Table->SetTemporaryForSession(true);
  else Table->SetTemporary(true);
  std::u16string Internal = NewTemporaryFileBase(FDatabase->Name());
  Internal = List.GetUniqueInternalName(Internal);
  Table->SetInternalName(Internal);
  if (TableName.empty()) Table->SetName(Internal);
  else Table->SetName(SessionScope ? TableName : List.GetUniqueName(TableName));
  Table->SetLockSlot(FCatalog->GetNewVirtualTableLockSlot());
  FPendingObjects.push_back(std::move(Member));
  if (SessionScope) StartMessage(*FSessionManager, kCreation, *Table);
  return Table;
}

void TVODLocalDatabaseManager::EndCreateTemporaryTable(TVODBaseTable* NewTable) {
  std::unique_ptr<TVODBaseTable> Owned = TakePending(FPendingObjects, NewTable);
  if (!Owned) throw EVODException(9999, u"The table to create was not begun by this database");
  const bool SessionScope = Owned->TemporaryForSession();
  const std::u16string Internal = Owned->InternalName();
  const std::u16string TypeName = Owned->GetTypeName();
  const std::u16string Name = Owned->Name();
  OrUndo(
      [&] {
        auto* Added =
            static_cast<TVODBaseTable*>(FCatalog->DefaultSchema()->TemporaryTables().Add(std::move(Owned)));
        // Adding may give the table a new internal name; the random one stays.
        Added->SetInternalName(Internal);
        Added->GrantDefaultPrivileges();
        Added->SetCheckSum();
        if (SessionScope) SuccessMessage(*FSessionManager, kCreation, *Added);
      },
      [&] {
        if (SessionScope)
          FSessionManager->StatusMessage(
              FormatEngineText(u"The %s of the %s %s did not complete", {kCreation.Noun, TypeName, Name}), false);
      });
}

void TVODLocalDatabaseManager::CancelCreateTemporaryTable(TVODBaseTable* NewTable) {
  std::unique_ptr<TVODBaseTable> Owned = TakePending(FPendingObjects, NewTable);
  if (Owned && Owned->TemporaryForSession()) FailureMessage(*FSessionManager, kCreation, *Owned);
}

void TVODLocalDatabaseManager::RemoveTemporaryTable(TVODBaseTable* ExistingTable) {
  if (ExistingTable == nullptr) return;
  FTableManagers->Remove(*ExistingTable);
  FCatalog->DefaultSchema()->TemporaryTables().Remove(ExistingTable);
}

void TVODLocalDatabaseManager::DropAllTemporaryTables() {
  TVODTemporaryTables& List = FCatalog->DefaultSchema()->TemporaryTables();
  for (int32_t i = List.Count() - 1; i >= 0; --i) {
    auto* Table = List.Table(i);
    try {
      auto* Manager = static_cast<TVODTableManager*>(FTableManagers->Get(*Table, true));
      {
        TExclusiveObject Lock(*Manager);
        if (Manager->Opened()) Manager->Close(true, true, false);
        Manager->Drop();
        Manager->DropBackupCopy();
      }
      FTableManagers->Remove(*Table);
    } catch (const std::exception& Error) {
      FSessionManager->LogException(Error, 0);
    }
    List.Delete(i);
  }
}

// ===================================================== drop, rename, empty

void TVODLocalDatabaseManager::DropTable(const std::u16string& TableName) {
  // Outlives the change, whose failure message names the table.
  std::unique_ptr<TVODConfigObject> Removed;
  TChange Change(*this, FormatEngineText(u"DROP TABLE %s", {TableName}));
  CheckOpen(Change.Text);
  CheckNotReadOnly(Change.Text);
  Change.BeginUpdate();
  TVODSchema& Schema = *FCatalog->DefaultSchema();
  TVODBaseTable* Table = FCatalog->FindTable(Schema, TableName, FSessionManager->CurrentUser(), true, true);
  const bool Temporary = Table->Temporary() || Table->TemporaryForSession();
  if (Temporary) Change.NotInFile();
  Change.Start(kDrop, *Table);
  if (!Table->TemporaryForSession()) {
    CheckNoTransaction(Change.Text);
    FSessionManager->CheckConfigPrivilege(*FDatabase, kPrivilegeDrop, Change.Text);
  }
  if (!FSessionManager->IsSystemUser()) Table->CheckSystemObject();
  Table->CheckDependencies(u"dropped");
  if (!Temporary) CheckDependentViews(*FCatalog, *Table, u"dropped");
  auto* Manager = static_cast<TVODTableManager*>(FTableManagers->Get(*Table, true));
  {
    TExclusiveObject Lock(*Manager);
    Table->RemoveSourceConstraints();
    FTableManagers->Remove(*Table);
    Removed = Temporary ? Schema.TemporaryTables().Remove(Table) : Schema.Tables().Remove(Table);
    if (!Removed)
      throw EVODException(9999, FormatEngineText(u"The %s %s is not in its list", {Table->GetTypeName(), TableName}));
    if (FLastCreatedTable == Table) FLastCreatedTable = nullptr;
    // The catalog is written before the files go: a failed write reloads
    // the table from the file and its rows are still there.
    Change.End();
    TVODTableManager Files(*this, *static_cast<TVODBaseTable*>(Removed.get()));
    Files.Drop();
    if (Table->TemporaryForSession()) Files.DropBackupCopy();
  }
}

void TVODLocalDatabaseManager::RenameTable(const std::u16string& ExistingTableName,
                                           const std::u16string& NewTableName) {
  TChange Change(*this, FormatEngineText(u"RENAME TABLE %s TO %s", {ExistingTableName, NewTableName}));
  CheckOpen(Change.Text);
  CheckNotReadOnly(Change.Text);
  Change.BeginUpdate();
  TVODSchema& Schema = *FCatalog->DefaultSchema();
  TVODBaseTable* Table = FCatalog->FindTable(Schema, ExistingTableName, FSessionManager->CurrentUser(), true, true);
  const bool Temporary = Table->Temporary() || Table->TemporaryForSession();
  if (Temporary) Change.NotInFile();
  Change.Start(kRename, *Table);
  if (!Table->TemporaryForSession()) {
    CheckNoTransaction(Change.Text);
    FSessionManager->CheckConfigPrivilege(*FDatabase, kPrivilegeAlter, Change.Text);
  }
  if (!FSessionManager->IsSystemUser()) Table->CheckSystemObject();
  if (Temporary) Schema.TemporaryTables().CheckRename(*Table, NewTableName);
  else Schema.Tables().CheckRename(*Table, NewTableName);
  auto* Manager = static_cast<TVODTableManager*>(FTableManagers->Get(*Table, true));
  TExclusiveObject Lock(*Manager);
  if (Manager->Opened()) Manager->Close(true, true, false);
  const std::u16string OldBase = Table->InternalName().empty() ? Table->Name() : Table->InternalName();
  bool FilesRenamed = false;
  OrUndo(
      [&] {
        if (!Temporary) {
          Manager->Rename(NewTableName, AllFiles());
          FilesRenamed = true;
        }
        {
          // The views that read the table take its new name in their queries.
          TCompiledViews Compiled(*FCatalog);
          const std::vector<TVODView*> Readers = TCompiledViews::Readers(*FCatalog, *Table);
          Table->AlterDependencies(NewTableName);
          for (TVODView* View : Readers) {
            View->Definition().RenameSymbols(ttTABLEREF, Table->Name(), NewTableName);
            View->SetModified(true);
          }
        }
        Table->SetName(NewTableName);
        if (!Temporary) Table->SetInternalName(NewTableName);
        ReleaseTableManager(*Table);
        Change.End();
      },
      [&] {
        if (!FilesRenamed) return;
        // The catalog was not written: the files take their old names back.
        TVODBaseTable& Renamed = *Table;
        Renamed.SetInternalName(NewTableName);
        TVODTableManager Files(*this, Renamed);
        Files.Rename(OldBase, AllFiles());
      });
}

bool TVODLocalDatabaseManager::EmptyTable(const std::u16string& ExistingTableName, bool IgnoreConstraints) {
  const std::u16string Text = FormatEngineText(u"EMPTY TABLE %s", {ExistingTableName});
  CheckOpen(Text);
  CheckNotReadOnly(Text);
  TVODBaseTable* Table = nullptr;
  FCatalogManager->BeginRead();
  OrUndo(
      [&] {
        Table = FCatalog->FindTable(*FCatalog->DefaultSchema(), ExistingTableName, FSessionManager->CurrentUser(),
                                    true, true);
      },
      [&] { FCatalogManager->EndRead(); });
  FCatalogManager->EndRead();
  StartMessage(*FSessionManager, kEmpty, *Table);
  bool Done = false;
  OrUndo(
      [&] {
        if (!Table->TemporaryForSession()) {
          CheckNoTransaction(Text);
          if (IgnoreConstraints) FSessionManager->CheckAdministrator(Text);
          else FSessionManager->CheckConfigPrivilege(*Table, kPrivilegeDelete, Text);
        }
        if (!FSessionManager->IsSystemUser()) Table->CheckSystemObject();
        TVODSchemaObjectManager* Manager = FTableManagers->Open(*Table, ltShared);
        OrUndo([&] { Done = static_cast<TVODTableManager*>(Manager)->Empty(IgnoreConstraints); },
               [&] { Manager->Close(false, true, true); });
        Manager->Close(false, true, true);
      },
      [&] { FailureMessage(*FSessionManager, kEmpty, *Table); });
  if (Done) SuccessMessage(*FSessionManager, kEmpty, *Table);
  else FailureMessage(*FSessionManager, kEmpty, *Table);
  return Done;
}

// ===================================================== alter table

TVODBaseTable* TVODLocalDatabaseManager::BeginAlterTable(const std::u16string& ExistingTableName) {
  const std::u16string Text = FormatEngineText(u"ALTER TABLE %s", {ExistingTableName});
  CheckOpen(Text);
  CheckNotReadOnly(Text);
  FCatalogManager->BeginUpdate();
  FSchemaUpdateRunning = true;
  TVODBaseTable* Table = nullptr;
  OrUndo(
      [&] {
        Table = FCatalog->FindTable(*FCatalog->DefaultSchema(), ExistingTableName, FSessionManager->CurrentUser(),
                                    true, true);
        if (!Table->TemporaryForSession()) CheckNoTransaction(Text);
        StartMessage(*FSessionManager, kAlteration, *Table);
        FSessionManager->CheckConfigPrivilege(*FDatabase, kPrivilegeAlter, Text);
        if (!FSessionManager->IsSystemUser()) Table->CheckSystemObject();
      },
      [&] { CancelAlterTable(Table, nullptr); });
  return Table;
}

TVODBaseTable* TVODLocalDatabaseManager::CreateMaintenanceTable(TVODBaseTable& ExistingTable) {
  TVODTemporaryTables& List = FCatalog->DefaultSchema()->TemporaryTables();
  std::unique_ptr<TVODConfigObject> Member = List.GetNewObject(FSessionManager->CurrentUser());
  auto* Copy = static_cast<TVODBaseTable*>(Member.get());
  Copy->SetMaintenance(true);
  Copy->Assign(ExistingTable, true);
  Copy->SetMaintenance(true);
  Copy->SetTemporaryMaintenance(ExistingTable.TemporaryForSession());
  Copy->SetTemporaryForSession(true);
  Copy->AssignCheckSum(ExistingTable.CheckSum());
  Copy->SetAlterState(TVODAlterStates{});
  for (int32_t i = 0; i < Copy->Columns().Count(); ++i) {
    TVODColumn* Column = Copy->Columns().Column(i);
    Column->SetOldPosition(i);
    Column->SetAlterRestartIdentity(false);
  }
  // The copy's files lie beside the table's, so they can take the table's
  // names by a rename, under a name nobody can foresee.
  const std::u16string Internal = List.GetUniqueInternalName(NewTemporaryFileBase(FDatabase->Name()));
  auto* Added = static_cast<TVODBaseTable*>(List.Add(std::move(Member)));
  Added->SetID(ExistingTable.ID());
  Added->SetInternalName(Internal);
  ExistingTable.SetMaintaining(true);
  return Added;
}

void TVODLocalDatabaseManager::CancelAlterTable(TVODBaseTable* ExistingTable, TVODBaseTable* NewTable) {
  if (ExistingTable != nullptr) {
    FailureMessage(*FSessionManager, kAlteration, *ExistingTable);
    ExistingTable->SetMaintaining(false);
  }
  if (NewTable != nullptr) {
    try {
      FTableManagers->Remove(*NewTable);
    } catch (...) {
      // A cancel goes on to drop the working copy from the catalog; a manager
      // that will not go is freed with the database.
      NoteDroppedError("TVODLocalDatabaseManager::CancelAlterTable");
    }
    FCatalog->DefaultSchema()->TemporaryTables().Remove(NewTable);
  }
  if (FSchemaUpdateRunning) {
    FSchemaUpdateRunning = false;
    FCatalogManager->CancelUpdate();
  }
}

void TVODLocalDatabaseManager::EndAlterTable(TVODBaseTable* ExistingTable, TVODBaseTable* NewTable) {
  TVODBaseTable& Existing = *ExistingTable;
  TVODBaseTable& Copy = *NewTable;
  auto LogStep = [&](const char16_t* When) {
    FSessionManager->LogMessage(FormatEngineText(u"Alteration of the %s %s %s at %s",
                                                 {Existing.GetTypeName(), Existing.Name(), When,
                                                  TimeStampValueToText(CurrentTimeStampValue(false), true)}));
  };
  bool Completed = true;
  bool FilesSetAside = false;
  bool FilesStamped = false;
  const uint32_t OldCheckSum = Existing.CheckSum();
  // Writes a structure check sum into every file of the table.
  auto StampCheckSum = [this](TVODBaseTable& Table, uint32_t Sum) {
    Table.StartUpdatingCheckSum();
    TVODSchemaObjectManager* Opened = nullptr;
    // The caller holds the table's exclusive lock.
    OrUndo([&] { Opened = FTableManagers->Open(Table, ltNone); }, [&] { Table.EndUpdatingCheckSum(); });
    OrUndo(
        [&] {
          SetTableCheckSum(static_cast<TVODTableManager&>(*Opened), Sum);
          static_cast<TVODTableManager&>(*Opened).Write(true);
        },
        [&] {
          Table.EndUpdatingCheckSum();
          Opened->Close(true, true, true);
          ReleaseTableManager(Table);
        });
    Table.EndUpdatingCheckSum();
    Opened->Close(true, true, true);
    ReleaseTableManager(Table);
  };
  TVODTableFileChoice Rebuilt{false, false, false, false};
  TAlterMarker Marker;
  bool MarkerWritten = false;
  auto Step = [this](int32_t N) {
    if (OnAlterStep) OnAlterStep(N);
  };
  auto* Manager = static_cast<TVODTableManager*>(FTableManagers->Get(Existing, true));
  try {
    Copy.Validate();
    LogStep(u"started");
    struct TEnded {
      std::function<void()> Log;
      ~TEnded() {
        try {
          Log();
        } catch (...) {
          // A destructor cannot raise; the log line is all that is lost.
          NoteDroppedError("TEnded");
        }
      }
    } Ended{[&] { LogStep(u"ended"); }};
    TExclusiveObject Lock(*Manager);
    const TVODAlterStates State = Copy.AlterState();
    const bool CheckChanged = State.Contains(asConstraintsAltered) &&
                              (State.Contains(asCheckConstraintAdded) || State.Contains(asCheckConstraintAltered)) &&
                              !State.Contains(asCheckConstraintDropped);
    const bool KeyChanged = State.Contains(asConstraintsAltered) &&
                            (State.Contains(asKeyConstraintAdded) || State.Contains(asKeyConstraintAltered) ||
                             State.Contains(asKeyConstraintDropped));
    if (State.Contains(asRebuild)) {
      {
        TOpenedObject Old(*FTableManagers, Existing);
        auto* NewManager = static_cast<TVODTableManager*>(FTableManagers->Get(Copy, true));
        TExclusiveObject NewLock(*NewManager);
        TOpenedObject New(*FTableManagers, Copy);
        TVODTableManager& From = Old.Table();
        TVODTableManager& To = New.Table();
        if (State.Contains(asRebuildAll)) {
          Completed = AlterTable(From, To);
        } else {
          if (State.Contains(asRebuildRows)) {
            Completed = AlterRows(From, To);
          } else {
            if (CheckChanged) Completed = AlterCheckConstraints(From, Copy);
            if (Completed && State.Contains(asIdentityColumnsAltered)) Completed = AlterIdentityColumns(From, Copy);
          }
          if (Completed && State.Contains(asRebuildIndexes)) {
            if (State.Contains(asRebuildAllIndexes) || State.Contains(asIndexesAltered) ||
                State.Contains(asIndexesDropped))
              Completed = AlterIndexes(From, To);
            if (Completed && KeyChanged) Completed = AlterConstraints(From, To);
          }
          if (Completed && State.Contains(asRebuildUpdates)) Completed = AlterPublishedUpdates(From, To);
        }
        if (Completed) To.Write(true);
        New.Close();
        Old.Close();
      }
      auto* NewManager = static_cast<TVODTableManager*>(FTableManagers->Get(Copy, true));
      if (Completed) {
        const bool All = State.Contains(asRebuildAll);
        Rebuilt.Rows = All || State.Contains(asRebuildRows);
        Rebuilt.Blobs = Rebuilt.Rows;
        Rebuilt.Indexes = All || State.Contains(asRebuildIndexes);
        Rebuilt.Updates = All || State.Contains(asRebuildUpdates);
        const std::u16string Base = Existing.InternalName().empty() ? Existing.Name() : Existing.InternalName();
        Copy.SetCheckSum();
        Marker = TAlterMarker{Base, Copy.InternalName(), OldCheckSum, Copy.CheckSum(), Rebuilt};
        // Backup copies left by an earlier change would be taken for this
        // one's should it stop half way.
        Manager->DropBackupCopy();
        // A session's own temporary table ends with the session: nothing
        // to recover after a crash.
        if (!Existing.TemporaryForSession()) {
          WriteMarker(*this, Marker);
          MarkerWritten = true;
        }
        FilesSetAside = true;
        Manager->CreateBackupCopy(true, Rebuilt);
        Step(1);
        NewManager->Rename(Base, Rebuilt);
        Step(2);
        NewManager->Drop();
      } else {
        NewManager->Drop();
      }
    } else if (State.Contains(asColumnsAltered) || State.Contains(asIdentityColumnsAltered) ||
               (State.Contains(asConstraintsAltered) &&
                (State.Contains(asCheckConstraintAdded) || State.Contains(asCheckConstraintAltered) ||
                 State.Contains(asCheckConstraintDropped)))) {
      TOpenedObject Old(*FTableManagers, Existing);
      if (CheckChanged) Completed = AlterCheckConstraints(Old.Table(), Copy);
      if (Completed && State.Contains(asIdentityColumnsAltered)) Completed = AlterIdentityColumns(Old.Table(), Copy);
      if (Completed) Old.Table().Write(true);
    }
    if (!Completed) {
      CancelAlterTable(ExistingTable, NewTable);
      return;
    }
    // The table object takes the new definition; its place in the list,
    // its name and its files' base name stay.
    Copy.SetCheckSum();
    const uint32_t NewCheckSum = Copy.CheckSum();
    const std::u16string Name = Existing.Name();
    const std::u16string Internal = Existing.InternalName();
    const int32_t ID = Existing.ID();
    const int32_t Position = Existing.Position();
    ReleaseTableManager(Existing);
    FTableManagers->Remove(Copy);
    Existing.Decompile();
    Existing.Assign(Copy, true);
    Existing.SetName(Name);
    Existing.SetInternalName(Internal);
    Existing.SetID(ID);
    Existing.SetPosition(Position);
    Existing.SetMaintenance(false);
    Existing.SetMaintaining(false);
    const bool SessionTable = Copy.TemporaryMaintenance();
    Existing.SetTemporaryForSession(SessionTable);
    Existing.SetAlterState(TVODAlterStates{});
    Existing.AssignCheckSum(NewCheckSum);
    FCatalog->DefaultSchema()->TemporaryTables().Remove(NewTable);
    NewTable = nullptr;
    Existing.Compile();
    Existing.Validate();
    RegisterSourceConstraints(Existing);
    Existing.DecompileDependentViews();
    // The files take the new check sum before the catalog names it, both
    // under the catalog update, so no other session sees one without the
    // other; should the catalog write fail, the old sum goes back in.
    if (!MarkerWritten && !SessionTable) {
      Marker = TAlterMarker{Internal.empty() ? Name : Internal, u"", OldCheckSum, NewCheckSum, Rebuilt};
      WriteMarker(*this, Marker);
      MarkerWritten = true;
    }
    FilesStamped = true;
    StampCheckSum(Existing, NewCheckSum);
    Step(3);
    FCatalogManager->EndUpdate();
    FSchemaUpdateRunning = false;
    Step(4);
    // Committed: the marker and the old files are no longer needed.
    try {
      DeleteMarker(*this, MarkerName(*this, FLockManager->SessionLockSlot()));
      static_cast<TVODTableManager*>(FTableManagers->Get(Existing, true))->DropBackupCopy();
      ReleaseTableManager(Existing);
    } catch (const std::exception& Error) {
      FSessionManager->LogException(Error, 0);
    }
    FilesSetAside = false;
    SuccessMessage(*FSessionManager, kAlteration, Existing);
  } catch (...) {
    // The catalog goes back to the file first, so the table object has its
    // old definition again when its files are put back.
    try {
      CancelAlterTable(ExistingTable, NewTable);
    } catch (...) {
      // The alteration's own failure is on its way; the files are put back
      // below whatever the cancel does.
      NoteDroppedError("TVODLocalDatabaseManager::EndAlterTable");
    }
    bool Restored = true;
    if (FilesSetAside) {
      try {
        ReleaseTableManager(Existing);
        RestoreSetAside(*this, Marker,
                        Existing.TemporaryForSession() ? GetTemporaryTablesPath() : GetDatabasePath());
      } catch (...) {
        Restored = false;
      }
    }
    if (FilesStamped) {
      try {
        StampCheckSum(Existing, OldCheckSum);
      } catch (...) {
        Restored = false;
      }
    }
    // What could not be put back now is put back at the next open.
    if (MarkerWritten && Restored) {
      try {
        DeleteMarker(*this, MarkerName(*this, FLockManager->SessionLockSlot()));
      } catch (...) {
        // The alteration's own failure is on its way; a marker left behind is
        // settled by the next open.
        NoteDroppedError("TVODLocalDatabaseManager::EndAlterTable");
      }
    }
    throw;
  }
}

// ===================================================== recovery of a stopped swap

void TVODLocalDatabaseManager::RecoverAlterations() {
  if (FFileManager->VirtualOnly() || FLockManager->FileStream() == nullptr) return;
  TVODStringsList Names;
  const std::u16string Folder = AddTrailingBackslash(GetDatabasePath());
  FFileManager->GetFileNames(Folder + u"Alter*.VODAlt", true, Names);
  for (int32_t i = 0; i < Names.Count(); ++i) {
    const std::u16string Name = Names.Strings(i);
    const size_t Dot = Name.find(u'.');
    int32_t Slot = 0;
    bool Digits = Dot != std::u16string::npos && Dot > 5;
    for (size_t p = 5; Digits && p < Dot; ++p) {
      Digits = Name[p] >= u'0' && Name[p] <= u'9' && Slot <= vod_lock_layout::kMaxSessionSlots;
      if (Digits) Slot = Slot * 10 + (Name[p] - u'0');
    }
    if (!Digits || !vod_lock_layout::ValidLockSlot(Slot, vod_lock_layout::kMaxSessionSlots)) continue;
    // A held slot byte means a live writer, still at its change; this
    // session's own slot is free for it to recover.
    const int64_t Offset = vod_lock_layout::SessionSlotOffset(Slot);
    const bool Own = Slot == FLockManager->SessionLockSlot();
    if (!Own && !FLockManager->FileStream()->LockRegion(Offset, 1, true)) continue;
    struct TRelease {
      TVODFileStream* Lock;
      int64_t Offset;
      ~TRelease() {
        if (Lock != nullptr) Lock->LockRegion(Offset, 1, false);
      }
    } Release{Own ? nullptr : FLockManager->FileStream(), Offset};
    std::string Text;
    {
      std::unique_ptr<TVODFileStream> File = FFileManager->OpenFile(Folder + Name, false, true, false);
      Text.resize(static_cast<size_t>(std::min<int64_t>(File->GetSize(), 65536)));
      if (!Text.empty()) File->Read(Text.data(), static_cast<int32_t>(Text.size()));
    }
    TAlterMarker Marker;
    TVODBaseTable* Table = nullptr;
    if (ParseMarker(Text, Marker)) {
      TVODBaseTables& Tables = FCatalog->DefaultSchema()->Tables();
      for (int32_t t = 0; t < Tables.Count() && Table == nullptr; ++t) {
        TVODBaseTable* Candidate = Tables.Table(t);
        const std::u16string Base = Candidate->InternalName().empty() ? Candidate->Name() : Candidate->InternalName();
        if (SameTextIgnoreCase(Base, Marker.Base)) Table = Candidate;
      }
    }
    try {
      FinishAlteration(Table, Marker);
      DeleteMarker(*this, Folder + Name);
    } catch (const std::exception& Error) {
      // The marker stays for the next open; the database opens all the same.
      FSessionManager->LogException(Error, 0);
    }
  }
}

void TVODLocalDatabaseManager::FinishAlteration(TVODBaseTable* Table, const TAlterMarker& Marker) {
  {
    if (Table != nullptr && Table->CheckSum() != Marker.NewCheckSum) {
      // The catalog still names the old structure: so must the files.
      RestoreSetAside(*this, Marker, GetDatabasePath());
      Table->StartUpdatingCheckSum();
      struct TEnd {
        TVODBaseTable* T;
        ~TEnd() { T->EndUpdatingCheckSum(); }
      } End{Table};
      auto* Files = static_cast<TVODTableManager*>(FTableManagers->Open(*Table, ltExclusive));
      OrUndo(
          [&] {
            SetTableCheckSum(*Files, Table->CheckSum());
            Files->Write(true);
          },
          [&] { Files->Close(true, true, true); });
      Files->Close(true, true, true);
      ReleaseTableManager(*Table);
    } else if (Table != nullptr && !Marker.CopyBase.empty()) {
      // Committed before the writer stopped: only its leftovers go.
      TAlterMarker Leftovers = Marker;
      Leftovers.Swapped = {false, false, false, false};
      RestoreSetAside(*this, Leftovers, GetDatabasePath());
    }
  }
}
