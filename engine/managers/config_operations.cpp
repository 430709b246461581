// Configuration objects changed while the engine runs: databases, users,
// roles, jobs, stores, modules, text filters, word generators and
// migrators; grants of roles and privileges; the job switches.
//
// Every change runs inside one update of the configuration file. A change
// that fails cancels the update, which reloads the objects from the file,
// so the file (its update counter included) and the session's objects are
// left as they were. Object pointers must not be used across a cancel:
// the reload may replace them.

#include <functional>

#include "engine/catalog/catalog.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/jobs.h"
#include "engine/catalog/migrators.h"
#include "engine/catalog/modules.h"
#include "engine/catalog/privileges.h"
#include "engine/catalog/stores.h"
#include "engine/catalog/text_filters.h"
#include "engine/catalog/users.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/commit_scope.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/file_manager.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/base/log_event.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_execution.h"
#include "engine/managers/local_session_manager.h"
#include "platform/rtl/text.h"

namespace {

// PrepareJob and ExecuteJob pass these to the log, so that an entry tells which of the two it came
// from.
constexpr int32_t kFunctionPrepareJob = 93;
constexpr int32_t kFunctionExecuteJob = 94;

// The word forms of one operation. Verb opens the start line, Participle goes into the success
// line and Noun into the failure line: "Creating the ...", "... was created successfully", "The
// creation of the ... did not complete".
struct Family {
  const char16_t* Key;
  const char16_t* Verb;
  const char16_t* Noun;
  const char16_t* Participle;
};

// The first row is also what FamilyOf falls back to, so it has to stay a usable one.
constexpr Family kFamilies[] = {
    {u"create", u"Creating", u"creation", u"created"},   {u"alter", u"Altering", u"alteration", u"altered"},
    {u"drop", u"Dropping", u"drop", u"dropped"},         {u"rename", u"Renaming", u"rename", u"renamed"},
    {u"grant", u"Granting", u"grant", u"granted"},       {u"revoke", u"Revoking", u"revoke", u"revoked"},
};

// An exact, case-sensitive search. A key without a row gets the wording of "create" and raises
// nothing, so a new operation needs its row in the table before its status lines read right.
const Family& FamilyOf(const std::u16string& Key) {
  for (const Family& F : kFamilies)
    if (Key == F.Key) return F;
  return kFamilies[0];
}

struct KindInfo {
  const char16_t* Keyword;  // as in the statement text
};

// The kind's value is the index, so the rows must stand in the order of TVODConfigKind, and a new
// kind needs a row at its own place.
const KindInfo& InfoOf(TVODLocalSessionManager::TVODConfigKind Kind) {
  static const KindInfo Infos[] = {{u"USER"},  {u"ROLE"},        {u"JOB"},            {u"STORE"},
                                   {u"MODULE"}, {u"TEXT FILTER"}, {u"WORD GENERATOR"}, {u"MIGRATOR"}};
  return Infos[Kind];
}

// Builds the statement text that is handed to the log-in, administrator and read-only checks.
// "ALTER", ckTextFilter and "Plain" give "ALTER TEXT FILTER Plain".
std::u16string OpText(const std::u16string& Verb, TVODLocalSessionManager::TVODConfigKind Kind,
                      const std::u16string& Name) {
  return Verb + u" " + InfoOf(Kind).Keyword + u" " + Name;
}

// Runs Work; on failure runs Undo (whose own failure is dropped, so the
// first failure is the one reported) and raises again.
template <typename Body, typename Undo>
void OrUndo(Body&& Work, Undo&& Recover) {
  // Calls nest: the innermost Recover runs first, then the exception goes on to the Recover of the
  // scope around it. The callers below rely on this to close catalogs and locks before the
  // configuration update is cancelled.
  try {
    Work();
  } catch (...) {
    try {
      Recover();
    } catch (...) {
      // The work's failure is on its way and is the one the caller must see.
      NoteDroppedError("OrUndo");
    }
    // The inner handler has ended by now, so the bare throw raises the exception of Work and not
    // one that Recover raised.
    throw;
  }
}

}  // namespace

// ----- status lines

void TVODLocalSessionManager::StartStatus(const std::u16string& Key, const TVODConfigObject& Object,
                                          const std::u16string& Detail) {
  // The detail joins the name in one slot of the line: the name "Sales" with the detail "copy"
  // reads "Sales - copy".
  std::u16string Name = Object.Name();
  if (!Detail.empty()) Name += u" - " + Detail;
  StatusMessage(FormatEngineText(u"%s the %s %s...", {FamilyOf(Key).Verb, Object.GetTypeName(), Name}), false);
}

// Reads the object itself, so the object must still be alive. A drop has given it away by then and
// uses LabelStatus with a copied label instead.
void TVODLocalSessionManager::SuccessStatus(const std::u16string& Key, const TVODConfigObject& Object) {
  StatusMessage(FormatEngineText(u"The %s %s was %s successfully",
                                 {Object.GetTypeName(), Object.Name(), FamilyOf(Key).Participle}),
                false);
}

// Must run before the update is cancelled or the pending object is reset, since it still reads the
// object.
void TVODLocalSessionManager::FailureStatus(const std::u16string& Key, const TVODConfigObject& Object) {
  StatusMessage(FormatEngineText(u"The %s of the %s %s did not complete",
                                 {FamilyOf(Key).Noun, Object.GetTypeName(), Object.Name()}),
                false);
}

namespace {

// What the status lines need of an object that a drop frees or a cancel
// reloads.
struct ObjectLabel {
  // Copies of the texts, not references, so a label outlives the object it was taken from.
  std::u16string TypeName;
  std::u16string Name;
};

// Which: 0 the start line, 1 success, 2 failure.
void LabelStatus(TVODLocalSessionManager& Session, const Family& F, const ObjectLabel& L, int32_t Which) {
  // The wording repeats that of StartStatus, SuccessStatus and FailureStatus; a change to one
  // belongs in the other too. A value of Which other than 0 or 1 gives the failure line.
  std::u16string Text;
  if (Which == 0) Text = FormatEngineText(u"%s the %s %s...", {F.Verb, L.TypeName, L.Name});
  else if (Which == 1) Text = FormatEngineText(u"The %s %s was %s successfully", {L.TypeName, L.Name, F.Participle});
  else Text = FormatEngineText(u"The %s of the %s %s did not complete", {F.Noun, L.TypeName, L.Name});
  Session.StatusMessage(Text, false);
}

}  // namespace

// ----- the collections by kind

namespace {

// Gives the collection as its base type, which lets one set of create, alter, drop and rename
// methods serve eight kinds. Callers that need more than the base offers cast by kind.
TVODConfigObjects& CollectionOf(TVODConfig& Config, TVODLocalSessionManager::TVODConfigKind Kind) {
  switch (Kind) {
    case TVODLocalSessionManager::ckUser:
      return Config.Users();
    case TVODLocalSessionManager::ckRole:
      return Config.Roles();
    case TVODLocalSessionManager::ckJob:
      return *Config.Jobs();
    case TVODLocalSessionManager::ckStore:
      return *Config.Stores();
    case TVODLocalSessionManager::ckModule:
      return *Config.Modules();
    case TVODLocalSessionManager::ckTextFilter:
      return *Config.TextFilters();
    case TVODLocalSessionManager::ckWordGenerator:
      return *Config.WordGenerators();
    case TVODLocalSessionManager::ckMigrator:
      return *Config.Migrators();
  }
  // Reached only by a value that is none of the cases above; it gives the function a result on
  // every path.
  return Config.Users();
}

// The object by name; stores only when the current user may see them.
TVODConfigObject* FindObject(TVODLocalSessionManager& Session, TVODLocalSessionManager::TVODConfigKind Kind,
                             const std::u16string& Name) {
  // The cast to a privileged collection is made for stores alone. The final true is what lets
  // callers use the result without a null test; where a missing object is no error, the code
  // passes false and tests the pointer.
  TVODConfigObjects& List = CollectionOf(*Session.Config(), Kind);
  if (Kind == TVODLocalSessionManager::ckStore)
    return static_cast<TVODPrivilegedConfigObjects&>(List).FindByName(Name, Session.CurrentUser(), true);
  return List.FindByName(Name, true);
}

// The same four kinds get a lock slot in BeginCreateObject, and only their objects may be cast to
// TVODLockableConfigObject. BeginAlterObject asks here; DropObject and RenameObject choose in
// their own switch, so a new lockable kind has to be added in each of these places.
bool IsLockable(TVODLocalSessionManager::TVODConfigKind Kind) {
  return Kind == TVODLocalSessionManager::ckUser || Kind == TVODLocalSessionManager::ckJob ||
         Kind == TVODLocalSessionManager::ckStore || Kind == TVODLocalSessionManager::ckModule;
}

// System objects of these kinds can never be dropped or renamed; of the
// others, the System user may.
bool AlwaysSystemChecked(TVODLocalSessionManager::TVODConfigKind Kind) {
  // Users, roles, jobs and stores are the kinds left out, and so the ones the System user may drop
  // or rename even when they are system objects.
  return Kind == TVODLocalSessionManager::ckModule || Kind == TVODLocalSessionManager::ckTextFilter ||
         Kind == TVODLocalSessionManager::ckWordGenerator || Kind == TVODLocalSessionManager::ckMigrator;
}

// The one place that casts the collection to its real type, whose GetNewObject takes the user who
// creates the database.
TVODDatabaseContainers& DatabasesOf(TVODConfig& Config) {
  return *static_cast<TVODDatabaseContainers*>(Config.Databases());
}

// The current user goes into the search, as for stores in FindObject. Callers use the result
// without a null test.
TVODDatabaseContainer* FindDatabase(TVODLocalSessionManager& Session, const std::u16string& Name) {
  return static_cast<TVODDatabaseContainer*>(DatabasesOf(*Session.Config()).FindByName(Name, Session.CurrentUser(), true));
}

}  // namespace

// ----- databases

TVODDatabaseContainer* TVODLocalSessionManager::BeginCreateDatabase(const std::u16string& DatabaseName) {
  // Opens an update that stays open on return: the caller must finish with EndCreateDatabase or
  // CancelCreateDatabase. The text names the operation to the three checks, which run before
  // BeginUpdate so that a refusal leaves no update to cancel.
  const std::u16string Text = FormatEngineText(u"CREATE DATABASE %s", {DatabaseName});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigReadOnly(Text);
  FConfigManager->BeginUpdate();
  TVODDatabaseContainer* Result = nullptr;
  OrUndo(
      [&] {
        // FPendingNewObject owns the new database until EndCreateDatabase adds it; the pointer
        // returned is only borrowed. Kept outside the collection, it can be given up by a reset.
        FPendingNewObject = DatabasesOf(*FConfig).GetNewObject(FCurrentUser);
        Result = static_cast<TVODDatabaseContainer*>(FPendingNewObject.get());
        Result->SetName(DatabaseName);
        StartStatus(u"create", *Result);
      },
      [&] {
        // The caller gets the exception and no pointer, so both the object and the update have to
        // be cleaned up here.
        FPendingNewObject.reset();
        FConfigManager->CancelUpdate();
      });
  return Result;
}

// Takes the pending database into the collection and ends the update that BeginCreateDatabase
// opened. A pointer that is not the pending object is not added; the update is ended all the same.
void TVODLocalSessionManager::EndCreateDatabase(TVODDatabaseContainer* NewDatabase) {
  // A refused add frees the object: the status lines keep its label.
  const ObjectLabel Label{NewDatabase->GetTypeName(), NewDatabase->Name()};
  OrUndo(
      [&] {
        if (FPendingNewObject.get() == NewDatabase) {
          // Add receives the ownership, which leaves FPendingNewObject null, so the default
          // privileges are granted through the pointer that Add returns.
          auto* Added = static_cast<TVODDatabaseContainer*>(DatabasesOf(*FConfig).Add(std::move(FPendingNewObject)));
          Added->GrantDefaultPrivileges();
        }
        FConfigManager->EndUpdate();
        LabelStatus(*this, FamilyOf(u"create"), Label, 1);
      },
      [&] {
        // Uses the label and not NewDatabase: the object may already be gone when the failure came
        // from Add.
        LabelStatus(*this, FamilyOf(u"create"), Label, 2);
        FPendingNewObject.reset();
        FConfigManager->CancelUpdate();
      });
}

// For a caller that gives up between begin and end. The status line comes first, because the reset
// frees the object it reads. With a null pointer the line is left out, but the update is still
// cancelled.
void TVODLocalSessionManager::CancelCreateDatabase(TVODDatabaseContainer* NewDatabase) {
  if (NewDatabase != nullptr) FailureStatus(u"create", *NewDatabase);
  FPendingNewObject.reset();
  FConfigManager->CancelUpdate();
}

// Returns the live object of the configuration, with the update left open for EndAlterDatabase or
// CancelAlterDatabase. The caller describes the change in a separate definition, which
// EndAlterDatabase takes.
TVODDatabaseContainer* TVODLocalSessionManager::BeginAlterDatabase(const std::u16string& DatabaseName) {
  const std::u16string Text = FormatEngineText(u"ALTER DATABASE %s", {DatabaseName});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigReadOnly(Text);
  FConfigManager->BeginUpdate();
  TVODDatabaseContainer* Result = nullptr;
  // Result is still null when the search itself fails; CancelAlterDatabase then writes no failure
  // line and only cancels the update.
  OrUndo(
      [&] {
        Result = FindDatabase(*this, DatabaseName);
        StartStatus(u"alter", *Result);
        // Asked of every user, the System user included, unlike in DropDatabase and
        // RenameDatabase. It comes after the start line, so a refusal shows both a start and a
        // failure line.
        Result->CheckSystemObject();
      },
      [&] { CancelAlterDatabase(Result); });
  return Result;
}

void TVODLocalSessionManager::EndAlterDatabase(TVODDatabaseContainer* ExistingDatabase,
                                               std::unique_ptr<TVODDatabaseContainer> NewDatabase) {
  // ExistingDatabase stays the same object throughout and takes over the new definition by Assign.
  // What else happens depends on the old place: no database there, only the definition changes;
  // same place and encryption, likewise but under an exclusive open; another place, the catalog is
  // copied there; other encryption, the catalog is written again.
  OrUndo(
      [&] {
        // File manager and database manager are both fetched while ExistingDatabase still has its
        // old definition, so they point at the old place.
        TVODFileManager& Files = GetFileManagerForDatabase(*ExistingDatabase);
        TVODLocalDatabaseManager* Manager = GetDatabaseManager(*ExistingDatabase);
        // A virtual-only file manager counts as having the database without a look at the path.
        const bool Exists = Files.VirtualOnly() || Files.PathExists(Manager->GetDatabasePath());
        if (Exists) {
          // Nobody may have the database open while its definition changes.
          Manager->Open(ltExclusive);
          // From here the exclusive open must be undone on every path, so both the work and its
          // recovery close and remove the manager.
          OrUndo(
              [&] {
                // Case does not count in the path: "/data/Shop" and "/data/shop" are the same
                // place. A switch between memory and disk is a move even when the paths agree.
                const bool SamePlace = NewDatabase->InMemory() == ExistingDatabase->InMemory() &&
                                       SameTextIgnoreCase(NewDatabase->Path(), ExistingDatabase->Path());
                if (SamePlace && NewDatabase->EncryptedCatalog() == ExistingDatabase->EncryptedCatalog()) {
                  // Nothing the catalog file depends on differs, so the catalog is not written
                  // again.
                  ExistingDatabase->Assign(*NewDatabase, true);
                } else if (!SamePlace) {
                  // Moved, or between memory and disk: the catalog is
                  // written at the new place by a manager of the new
                  // definition. The table files stay where they are. The
                  // definition is no longer a scratch copy: its catalog
                  // must be written.
                  NewDatabase->SetTemporary(false);
                  // The manager holds a plain pointer to NewDatabase, which must therefore live
                  // until Moved is gone. The block ends before NewDatabase is reset below.
                  auto Moved = std::make_unique<TVODLocalDatabaseManager>(
                      NewDatabase.get(), &GetFileManagerForDatabase(*NewDatabase), this, true);
                  // The new place is held exclusively as well, beside the old one, for as long as
                  // the catalog is being copied.
                  Moved->Open(ltExclusive);
                  OrUndo(
                      [&] {
                        TVODCatalogManager& Catalog = *Moved->CatalogManager();
                        // The update of the new catalog surrounds the read of the old one. If the
                        // copy fails, the read ends first, then this update is cancelled, then
                        // Moved is closed.
                        Catalog.BeginUpdate();
                        OrUndo(
                            [&] {
                              // The catalog as the file holds it now.
                              Manager->CatalogManager()->BeginRead();
                              OrUndo([&] { Moved->Catalog()->Assign(*Manager->Catalog(), true); },
                                     [&] { Manager->CatalogManager()->EndRead(); });
                              // The end of the read on success; the recovery above covers only a
                              // failed Assign, so the two together end it once.
                              Manager->CatalogManager()->EndRead();
                              // Marked before Initialize and EndUpdate, as in the encryption
                              // branch, since the whole catalog has to reach the new file.
                              Moved->Catalog()->SetModified(true);
                              Catalog.Initialize();
                              Catalog.EndUpdate();
                            },
                            [&] { Catalog.CancelUpdate(); });
                        Moved->Close(true);
                      },
                      [&] { Moved->Close(true); });
                  // Comes only after the new catalog is written and closed. A failure before this
                  // line leaves the existing definition as it was.
                  ExistingDatabase->Assign(*NewDatabase, true);
                } else {
                  // The catalog is written again: encrypted or plain, and
                  // at the database's (new) place.
                  TVODCatalogManager& Catalog = *Manager->CatalogManager();
                  // The update begins while ExistingDatabase still has the old encryption setting;
                  // Assign then switches it, and Initialize and EndUpdate work with the new one.
                  Catalog.BeginUpdate();
                  OrUndo(
                      [&] {
                        ExistingDatabase->Assign(*NewDatabase, true);
                        Manager->Catalog()->SetModified(true);
                        Catalog.Initialize();
                        Catalog.EndUpdate();
                      },
                      [&] { Catalog.CancelUpdate(); });
                }
                // This manager was opened under the old definition, so it is closed and then taken
                // out of the session's managers.
                Manager->Close(true);
                RemoveDatabaseManager(*ExistingDatabase);
              },
              [&] {
                // The same two steps after a failure. The exception then goes on to the outer
                // recovery, which cancels the configuration update and so reloads a definition
                // that Assign may already have changed.
                Manager->Close(true);
                RemoveDatabaseManager(*ExistingDatabase);
              });
        } else {
          // There is no database at the old place, hence nothing to open exclusively and no
          // catalog to write.
          ExistingDatabase->Assign(*NewDatabase, true);
          RemoveDatabaseManager(*ExistingDatabase);
        }
        // The scratch definition has been copied by now, and Moved, which pointed at it, no longer
        // exists.
        NewDatabase.reset();
        FConfigManager->EndUpdate();
        SuccessStatus(u"alter", *ExistingDatabase);
      },
      [&] { CancelAlterDatabase(ExistingDatabase); });
}

// Serves both a caller that gives up and the recovery of the begin and end methods. The failure
// line has to come before CancelUpdate, because the reload may replace the object.
void TVODLocalSessionManager::CancelAlterDatabase(TVODDatabaseContainer* ExistingDatabase) {
  if (ExistingDatabase != nullptr) FailureStatus(u"alter", *ExistingDatabase);
  FConfigManager->CancelUpdate();
}

void TVODLocalSessionManager::DropDatabase(const std::u16string& DatabaseName, bool KeepContents) {
  const std::u16string Text = FormatEngineText(u"DROP DATABASE %s", {DatabaseName});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigReadOnly(Text);
  // The scope takes the place of the explicit begin, end and cancel calls used above: unless
  // Commit is reached, leaving the method cancels the update. It is declared first and so
  // destroyed last, after the recovery below has run.
  TVODUpdateScope Update(*FConfigManager);
  ObjectLabel Label;
  // Set once the start line is out. A failure before that, such as a name that is not found,
  // brings no failure line and never shows an empty label.
  bool Started = false;
  // Takes the ownership from the collection, so the database object lives on until the method
  // returns.
  std::unique_ptr<TVODConfigObject> Removed;
  OrUndo(
      [&] {
        TVODDatabaseContainer* Database = FindDatabase(*this, DatabaseName);
        Label = {Database->GetTypeName(), Database->Name()};
        LabelStatus(*this, FamilyOf(u"drop"), Label, 0);
        Started = true;
        // The System user skips this check and may drop a system database.
        if (!IsSystemUser()) Database->CheckSystemObject();
        TVODLocalDatabaseManager* Manager = GetDatabaseManager(*Database);
        Manager->Drop(KeepContents);
        // Needs the database object, so it comes before the object leaves the collection.
        RemoveDatabaseManager(*Database);
        Removed = DatabasesOf(*FConfig).Remove(Database);
        Update.Commit();
        LabelStatus(*this, FamilyOf(u"drop"), Label, 1);
      },
      [&] {
        if (Started) LabelStatus(*this, FamilyOf(u"drop"), Label, 2);
      });
}

// Renames the database on disk and in the configuration within one update. The name is checked
// against the collection before anything is touched.
void TVODLocalSessionManager::RenameDatabase(const std::u16string& ExistingDatabaseName,
                                             const std::u16string& NewDatabaseName) {
  const std::u16string Text = FormatEngineText(u"RENAME DATABASE %s TO %s", {ExistingDatabaseName, NewDatabaseName});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigReadOnly(Text);
  TVODUpdateScope Update(*FConfigManager);
  ObjectLabel Label;
  bool Started = false;
  OrUndo(
      [&] {
        TVODDatabaseContainer* Database = FindDatabase(*this, ExistingDatabaseName);
        // The label keeps the old name through the start line and a possible failure line; only
        // after the commit does it change to the new one.
        Label = {Database->GetTypeName(), Database->Name()};
        LabelStatus(*this, FamilyOf(u"rename"), Label, 0);
        Started = true;
        if (!IsSystemUser()) Database->CheckSystemObject();
        // Before the manager's rename, so that a refused name leaves the files as they are.
        DatabasesOf(*FConfig).CheckRename(*Database, NewDatabaseName);
        // The manager renames under the database's exclusive lock, so the
        // database may not be open elsewhere.
        GetDatabaseManager(*Database)->Rename(NewDatabaseName);
        Database->SetName(NewDatabaseName);
        // The internal name follows the visible one. RenameObject does the same for stores and for
        // no other kind.
        Database->SetInternalName(NewDatabaseName);
        Database->SetModified(true);
        Update.Commit();
        Label.Name = NewDatabaseName;
        LabelStatus(*this, FamilyOf(u"rename"), Label, 1);
      },
      [&] {
        if (Started) LabelStatus(*this, FamilyOf(u"rename"), Label, 2);
      });
}

// ----- users, roles, jobs, stores, modules, text filters, word generators,
// migrators

TVODConfigObject* TVODLocalSessionManager::BeginCreateObject(TVODConfigKind Kind, const std::u16string& Name) {
  // The counterpart of BeginCreateDatabase for the other kinds: the update stays open until
  // EndCreateObject or CancelCreateObject, and the result is borrowed from FPendingNewObject.
  const std::u16string Text = OpText(u"CREATE", Kind, Name);
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigReadOnly(Text);
  FConfigManager->BeginUpdate();
  TVODConfigObject* Result = nullptr;
  OrUndo(
      [&] {
        TVODConfigObjects& List = CollectionOf(*FConfig, Kind);
        FPendingNewObject = Kind == ckStore ? static_cast<TVODPrivilegedConfigObjects&>(List).GetNewObject(FCurrentUser)
                                            : List.GetNewObject();
        Result = FPendingNewObject.get();
        Result->SetName(Name);
        // Each lockable kind draws its slot from its own source in the configuration, inside the
        // open update. Roles, text filters, word generators and migrators have no slot and take
        // the default branch.
        switch (Kind) {
          case ckUser:
            static_cast<TVODUser*>(Result)->SetLockSlot(FConfig->GetNewUserLockSlot());
            break;
          case ckJob:
            static_cast<TVODJob*>(Result)->SetLockSlot(FConfig->GetNewJobLockSlot());
            break;
          case ckStore:
            static_cast<TVODStore*>(Result)->SetLockSlot(FConfig->GetNewStoreLockSlot());
            break;
          case ckModule:
            static_cast<TVODModule*>(Result)->SetLockSlot(FConfig->GetNewModuleLockSlot());
            break;
          default:
            break;
        }
        StartStatus(u"create", *Result);
      },
      [&] {
        // Frees the object before the update is cancelled; Result is never returned on this path.
        FPendingNewObject.reset();
        FConfigManager->CancelUpdate();
      });
  return Result;
}

// Kind must be the one given to BeginCreateObject, as it chooses both the collection and the casts
// below. As with databases, an object that is not the pending one is not added, while the update
// still ends.
void TVODLocalSessionManager::EndCreateObject(TVODConfigKind Kind, TVODConfigObject* NewObject) {
  const ObjectLabel Label{NewObject->GetTypeName(), NewObject->Name()};
  OrUndo(
      [&] {
        if (FPendingNewObject.get() == NewObject) {
          // From here on only Added is used: FPendingNewObject has been emptied by the move.
          TVODConfigObject* Added = CollectionOf(*FConfig, Kind).Add(std::move(FPendingNewObject));
          // A store gets its default privileges once it is in the collection, in the same order as
          // a database in EndCreateDatabase.
          if (Kind == ckStore) static_cast<TVODStore*>(Added)->GrantDefaultPrivileges();
          // Every new user belongs to "Public".
          if (Kind == ckUser && FConfig->PublicRole() != nullptr)
            static_cast<TVODUser*>(Added)->GrantRole(FCurrentUser, *FConfig->PublicRole());
        }
        FConfigManager->EndUpdate();
        LabelStatus(*this, FamilyOf(u"create"), Label, 1);
      },
      [&] {
        LabelStatus(*this, FamilyOf(u"create"), Label, 2);
        FPendingNewObject.reset();
        FConfigManager->CancelUpdate();
      });
}

// The kind makes no difference here, since the new object is in no collection yet. The line is
// written before the reset frees the object.
void TVODLocalSessionManager::CancelCreateObject(TVODConfigKind /*Kind*/, TVODConfigObject* NewObject) {
  if (NewObject != nullptr) FailureStatus(u"create", *NewObject);
  FPendingNewObject.reset();
  FConfigManager->CancelUpdate();
}

// Returns the live object for the caller to change directly, unlike the separate definition used
// for databases. The update, and for lockable kinds an exclusive lock, last until EndAlterObject
// or CancelAlterObject.
TVODConfigObject* TVODLocalSessionManager::BeginAlterObject(TVODConfigKind Kind, const std::u16string& Name) {
  const std::u16string Text = OpText(u"ALTER", Kind, Name);
  CheckLoggedIn(Text);
  // A user may alter itself (its password, its description).
  const bool Self = Kind == ckUser && FCurrentUser != nullptr && SameTextIgnoreCase(FCurrentUser->Name(), Name);
  // The names are compared without case, so a user "Ann" who alters "ann" needs no administrator
  // rights. The exemption is for users only: a role of the same name does not qualify.
  if (!Self) CheckAdministrator(Text);
  CheckConfigReadOnly(Text);
  FConfigManager->BeginUpdate();
  TVODConfigObject* Result = nullptr;
  OrUndo(
      [&] {
        Result = FindObject(*this, Kind, Name);
        StartStatus(u"alter", *Result);
        // Only users and roles are checked here, and the System user is checked like everyone
        // else.
        if (Kind == ckUser || Kind == ckRole) Result->CheckSystemObject();
        // In use elsewhere (for a user: logged in anywhere), it cannot change.
        const bool Lock = IsLockable(Kind) && !(Kind == ckUser && Result == FCurrentUser);
        // The current user's own record is altered without the exclusive lock, since that user is
        // logged in through this very session.
        if (Lock) {
          auto* Lockable = static_cast<TVODLockableConfigObject*>(Result);
          // The field is set after the lock is granted. A refused lock thus leaves it null, and
          // CancelAlterObject does not release what was never held.
          FLockManager->LockObject(Lockable, ltExclusive, -1);
          FAlterLockedObject = Lockable;
        }
      },
      [&] { CancelAlterObject(Kind, Result); });
  return Result;
}

// The update is ended while the lock is still held, so no other session can lock the object before
// the change is in the file.
void TVODLocalSessionManager::EndAlterObject(TVODConfigKind Kind, TVODConfigObject* Object) {
  OrUndo(
      [&] {
        FConfigManager->EndUpdate();
        if (FAlterLockedObject != nullptr) {
          // The field is cleared before the unlock: should the unlock fail, the recovery finds it
          // null and does not unlock a second time.
          TVODLockableConfigObject* Locked = FAlterLockedObject;
          FAlterLockedObject = nullptr;
          FLockManager->UnlockObject(Locked, ltExclusive);
        }
        SuccessStatus(u"alter", *Object);
      },
      [&] { CancelAlterObject(Kind, Object); });
}

void TVODLocalSessionManager::CancelAlterObject(TVODConfigKind /*Kind*/, TVODConfigObject* Object) {
  // The lock goes before the cancel: a reload may replace the object.
  if (FAlterLockedObject != nullptr) {
    // Cleared first, so that a later cancel cannot release the same lock again.
    TVODLockableConfigObject* Locked = FAlterLockedObject;
    FAlterLockedObject = nullptr;
    try {
      FLockManager->UnlockObject(Locked, ltExclusive);
    } catch (...) {
      // A cancel goes on to reload the objects whatever the lock does; a lock
      // that will not go is given up with the session's close.
      NoteDroppedError("TVODLocalSessionManager::CancelAlterObject");
    }
  }
  // The last use of the object: after CancelUpdate the pointer may no longer be valid.
  if (Object != nullptr) FailureStatus(u"alter", *Object);
  FConfigManager->CancelUpdate();
}

// The six user methods only fix the kind to ckUser. The casts hold because that kind's collection
// is the one of users.
TVODUser* TVODLocalSessionManager::BeginCreateUser(const std::u16string& Name) {
  return static_cast<TVODUser*>(BeginCreateObject(ckUser, Name));
}
void TVODLocalSessionManager::EndCreateUser(TVODUser* NewUser) { EndCreateObject(ckUser, NewUser); }
void TVODLocalSessionManager::CancelCreateUser(TVODUser* NewUser) { CancelCreateObject(ckUser, NewUser); }
TVODUser* TVODLocalSessionManager::BeginAlterUser(const std::u16string& Name) {
  return static_cast<TVODUser*>(BeginAlterObject(ckUser, Name));
}
void TVODLocalSessionManager::EndAlterUser(TVODUser* User) { EndAlterObject(ckUser, User); }
void TVODLocalSessionManager::CancelAlterUser(TVODUser* User) { CancelAlterObject(ckUser, User); }

// Finds, checks, locks and detaches the object, then commits. What is locked and how dependencies
// are treated depends on the kind.
void TVODLocalSessionManager::DropObject(TVODConfigKind Kind, const std::u16string& Name, bool /*KeepContents*/) {
  const std::u16string Text = OpText(u"DROP", Kind, Name);
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigReadOnly(Text);
  TVODUpdateScope Update(*FConfigManager);
  ObjectLabel Label;
  bool Started = false;
  // Null as long as no lock is held; Unlock goes by this and not by the kind.
  TVODLockableConfigObject* Locked = nullptr;
  // Keeps the removed object alive past the commit, because Unlock still needs it afterwards.
  std::unique_ptr<TVODConfigObject> Removed;
  // May be called more than once: the pointer is cleared before the unlock, so the recovery does
  // nothing after the normal path has already released the lock.
  auto Unlock = [&] {
    if (Locked == nullptr) return;
    TVODLockableConfigObject* Held = Locked;
    Locked = nullptr;
    FLockManager->UnlockObject(Held, ltExclusive);
  };
  OrUndo(
      [&] {
        TVODConfigObject* Object = FindObject(*this, Kind, Name);
        // Copied at once, since the last status line comes after the object has left the
        // collection.
        Label = {Object->GetTypeName(), Object->Name()};
        LabelStatus(*this, FamilyOf(u"drop"), Label, 0);
        Started = true;
        // For the first four kinds the System user passes without the check. For modules, text
        // filters, word generators and migrators the check is made for everyone.
        if (AlwaysSystemChecked(Kind) || !IsSystemUser()) Object->CheckSystemObject();
        // Locked is set only when LockObject has returned, so a refused lock is not released
        // later.
        auto LockIt = [&] {
          auto* Lockable = static_cast<TVODLockableConfigObject*>(Object);
          FLockManager->LockObject(Lockable, ltExclusive, -1);
          Locked = Lockable;
        };
        // The session's own log-in lock would let its exclusive lock
        // through and leave the session with a freed user: the current
        // user is in use like one logged in elsewhere.
        if (Kind == ckUser && Object == FCurrentUser) static_cast<TVODUser*>(Object)->LockError(ltExclusive);
        // Users and modules are locked before their dependencies are touched, and what remains
        // after DropDependencies is then checked. Roles go the same way without a lock. Jobs are
        // checked first and locked after. Text filters and migrators are only checked, while word
        // generators drop their dependencies with no check.
        switch (Kind) {
          case ckUser:
          case ckModule:
            LockIt();
            Object->DropDependencies();
            Object->CheckDependencies(u"dropped");
            break;
          case ckRole:
            Object->DropDependencies();
            Object->CheckDependencies(u"dropped");
            break;
          case ckJob:
            Object->CheckDependencies(u"dropped");
            LockIt();
            break;
          case ckTextFilter:
          case ckMigrator:
            Object->CheckDependencies(u"dropped");
            break;
          case ckWordGenerator:
            Object->DropDependencies();
            break;
          case ckStore:
            // The store's folder is its store manager's to remove.
            break;
        }
        Removed = CollectionOf(*FConfig, Kind).Remove(Object);
        Update.Commit();
        // After the commit, so the lock covers the object until its removal is in the file.
        // Removed still owns the object at this point.
        Unlock();
        LabelStatus(*this, FamilyOf(u"drop"), Label, 1);
      },
      [&] {
        // The recovery ends before the update scope does, so the lock is released before the
        // cancel can reload the objects.
        if (Started) LabelStatus(*this, FamilyOf(u"drop"), Label, 2);
        Unlock();
      });
}

void TVODLocalSessionManager::RenameObject(TVODConfigKind Kind, const std::u16string& ExistingName,
                                           const std::u16string& NewName) {
  // A role "Clerk" renamed to "Seller" gives "RENAME ROLE Clerk TO Seller".
  const std::u16string Text = OpText(u"RENAME", Kind, ExistingName) + u" TO " + NewName;
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigReadOnly(Text);
  TVODUpdateScope Update(*FConfigManager);
  ObjectLabel Label;
  bool Started = false;
  TVODLockableConfigObject* Locked = nullptr;
  // The same pattern as in DropObject: safe to call with no lock held, and again after a release.
  auto Unlock = [&] {
    if (Locked == nullptr) return;
    TVODLockableConfigObject* Held = Locked;
    Locked = nullptr;
    FLockManager->UnlockObject(Held, ltExclusive);
  };
  OrUndo(
      [&] {
        TVODConfigObject* Object = FindObject(*this, Kind, ExistingName);
        Label = {Object->GetTypeName(), Object->Name()};
        LabelStatus(*this, FamilyOf(u"rename"), Label, 0);
        Started = true;
        if (AlwaysSystemChecked(Kind) || !IsSystemUser()) Object->CheckSystemObject();
        // Checked before any lock is taken or dependency altered, so a refused name has nothing to
        // undo.
        CollectionOf(*FConfig, Kind).CheckRename(*Object, NewName);
        auto LockIt = [&] {
          // The current user holds its own shared log-in lock; renaming
          // itself needs no more than that.
          if (Kind == ckUser && Object == FCurrentUser) return;
          auto* Lockable = static_cast<TVODLockableConfigObject*>(Object);
          FLockManager->LockObject(Lockable, ltExclusive, -1);
          Locked = Lockable;
        };
        // AlterDependencies is given the new name while the object still bears the old one, so it
        // must come before SetName. Text filters and migrators take the default branch and change
        // nothing beyond their own name.
        switch (Kind) {
          case ckUser:
          case ckModule:
            LockIt();
            Object->AlterDependencies(NewName);
            break;
          case ckRole:
          case ckWordGenerator:
            Object->AlterDependencies(NewName);
            break;
          case ckJob:
            LockIt();
            // A job's definition is renamed along with the job, so that the two stay the same.
            static_cast<TVODJob*>(Object)->Definition().Rename(NewName);
            break;
          case ckStore:
            // A store has an internal name beside its visible one, and the two change together,
            // without a lock.
            Object->SetInternalName(NewName);
            break;
          default:
            break;
        }
        Object->SetName(NewName);
        // Set for each kind, after the last change and before the commit.
        Object->SetModified(true);
        Update.Commit();
        Unlock();
        // The success line reports the new name; a failure before this point still reports the old
        // one.
        Label.Name = NewName;
        LabelStatus(*this, FamilyOf(u"rename"), Label, 1);
      },
      [&] {
        if (Started) LabelStatus(*this, FamilyOf(u"rename"), Label, 2);
        Unlock();
      });
}

// ----- grants

namespace {

void GrantStatus(TVODLocalSessionManager& Session, const Family& F, const ObjectLabel& First,
                 const ObjectLabel& Second, int32_t Which) {
  // First is what is granted and Second what it is granted on. For the privilege P and the store
  // Main the start line reads "Granting the privilege P on the store Main...". Which counts as in
  // LabelStatus.
  std::u16string Text;
  if (Which == 0)
    Text = FormatEngineText(u"%s the %s %s on the %s %s...", {F.Verb, First.TypeName, First.Name, Second.TypeName,
                                                               Second.Name});
  else if (Which == 1)
    Text = FormatEngineText(u"The %s %s was %s successfully on the %s %s",
                            {First.TypeName, First.Name, F.Participle, Second.TypeName, Second.Name});
  else
    Text = FormatEngineText(u"The %s of the %s %s on the %s %s did not complete",
                            {F.Noun, First.TypeName, First.Name, Second.TypeName, Second.Name});
  Session.StatusMessage(Text, false);
}

}  // namespace

// Both names are looked up inside the update, so the objects found belong to the configuration
// that is then changed.
void TVODLocalSessionManager::GrantRole(const std::u16string& UserName, const std::u16string& RoleName) {
  const std::u16string Text = FormatEngineText(u"GRANT %s TO %s", {RoleName, UserName});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigReadOnly(Text);
  TVODUpdateScope Update(*FConfigManager);
  ObjectLabel First, Second;
  bool Started = false;
  OrUndo(
      [&] {
        auto* User = static_cast<TVODUser*>(FConfig->Users().FindByName(UserName, true));
        // Comes before the start line, so a refusal here, or a role that is not found, raises
        // without a status line.
        if (!IsSystemUser()) User->CheckSystemObject();
        auto* Role = static_cast<TVODRole*>(FConfig->Roles().FindByName(RoleName, true));
        // In the status lines the role is the thing granted and the user the one it is granted on,
        // the reverse of the parameter order.
        First = {Role->GetTypeName(), Role->Name()};
        Second = {User->GetTypeName(), User->Name()};
        GrantStatus(*this, FamilyOf(u"grant"), First, Second, 0);
        Started = true;
        // The current user is handed over with the grant; RevokeRole has no such argument.
        User->GrantRole(FCurrentUser, *Role);
        Update.Commit();
        GrantStatus(*this, FamilyOf(u"grant"), First, Second, 1);
      },
      [&] {
        if (Started) GrantStatus(*this, FamilyOf(u"grant"), First, Second, 2);
      });
}

// Runs the steps of GrantRole in the same order, so a change to the checks of one belongs in the
// other.
void TVODLocalSessionManager::RevokeRole(const std::u16string& UserName, const std::u16string& RoleName) {
  const std::u16string Text = FormatEngineText(u"REVOKE %s FROM %s", {RoleName, UserName});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigReadOnly(Text);
  TVODUpdateScope Update(*FConfigManager);
  ObjectLabel First, Second;
  bool Started = false;
  OrUndo(
      [&] {
        auto* User = static_cast<TVODUser*>(FConfig->Users().FindByName(UserName, true));
        if (!IsSystemUser()) User->CheckSystemObject();
        auto* Role = static_cast<TVODRole*>(FConfig->Roles().FindByName(RoleName, true));
        First = {Role->GetTypeName(), Role->Name()};
        Second = {User->GetTypeName(), User->Name()};
        GrantStatus(*this, FamilyOf(u"revoke"), First, Second, 0);
        Started = true;
        User->RevokeRole(*Role);
        Update.Commit();
        GrantStatus(*this, FamilyOf(u"revoke"), First, Second, 1);
      },
      [&] {
        if (Started) GrantStatus(*this, FamilyOf(u"revoke"), First, Second, 2);
      });
}

namespace {

// Grants and revokes for databases and stores alike. It is a free function and reaches the session
// only through its public methods, which is why the update scope takes the manager from
// ConfigManager().
void ChangePrivilege(TVODLocalSessionManager& Session, bool Grant, const std::u16string& AuthorizationName,
                     const std::u16string& ObjectName, int32_t Privilege, int32_t ObjectType) {
  const std::u16string PrivilegeName = GetPrivilegeName(Privilege);
  const std::u16string Text =
      FormatEngineText(Grant ? u"GRANT %s ON %s TO %s" : u"REVOKE %s ON %s FROM %s",
                       {PrivilegeName, ObjectName, AuthorizationName});
  Session.CheckLoggedIn(Text);
  Session.CheckAdministrator(Text);
  Session.CheckConfigReadOnly(Text);
  TVODConfig& Config = *Session.Config();
  TVODUpdateScope Update(*Session.ConfigManager());
  // Chosen once for the three status lines, so that they cannot mix the wording of a grant and a
  // revoke.
  const Family& F = FamilyOf(Grant ? u"grant" : u"revoke");
  ObjectLabel First{u"privilege", PrivilegeName}, Second;
  bool Started = false;
  OrUndo(
      [&] {
        auto* Grantee = static_cast<TVODAuthorization*>(Config.Authorizations().FindByName(AuthorizationName, true));
        // The type 1 means stores; any other value is looked up among the databases. Both
        // collections are privileged ones, so the cast below holds for either.
        TVODConfigObjects* List = ObjectType == 1 ? Config.Stores() : Config.Databases();
        auto* Object = static_cast<TVODPrivilegedConfigObjects*>(List)->FindByName(ObjectName, Session.CurrentUser(),
                                                                                    true);
        Second = {Object->GetTypeName(), Object->Name()};
        GrantStatus(Session, F, First, Second, 0);
        Started = true;
        // Unlike in GrantRole, this comes after the start line, so a refusal also writes the
        // failure line.
        if (!Session.IsSystemUser()) Object->CheckSystemObject();
        // "All" is no single privilege to the object and goes through methods of its own. A grant
        // takes the current user along in both forms, a revoke only the grantee.
        if (Privilege == kPrivilegeAll) {
          if (Grant)
            Object->GrantAllPrivileges(Session.CurrentUser(), Grantee);
          else
            Object->RevokeAllPrivileges(Grantee);
        } else if (Grant) {
          Object->GrantPrivilege(Session.CurrentUser(), Grantee, Privilege);
        } else {
          Object->RevokePrivilege(Grantee, Privilege);
        }
        Update.Commit();
        GrantStatus(Session, F, First, Second, 1);
      },
      [&] {
        if (Started) GrantStatus(Session, F, First, Second, 2);
      });
}

}  // namespace

void TVODLocalSessionManager::GrantPrivilege(const std::u16string& AuthorizationName,
                                             const std::u16string& ObjectName, int32_t PrivilegeToGrant,
                                             int32_t ObjectType) {
  ChangePrivilege(*this, true, AuthorizationName, ObjectName, PrivilegeToGrant, ObjectType);
}

void TVODLocalSessionManager::RevokePrivilege(const std::u16string& AuthorizationName,
                                              const std::u16string& ObjectName, int32_t PrivilegeToRevoke,
                                              int32_t ObjectType) {
  ChangePrivilege(*this, false, AuthorizationName, ObjectName, PrivilegeToRevoke, ObjectType);
}

// ----- jobs

namespace {

// Runs Work between BeginRead and EndRead of the configuration.
template <typename Fn>
void UnderRead(TVODLocalSessionManager& Session, Fn&& Work) {
  // Ends the read once on either path: in the recovery when Work fails, else in the last line. A
  // failure of EndRead after a failed Work is dropped, so the first error is kept. A return inside
  // Work leaves only the lambda, so the read still ends.
  Session.ConfigManager()->BeginRead();
  OrUndo([&] { Work(); }, [&] { Session.ConfigManager()->EndRead(); });
  Session.ConfigManager()->EndRead();
}

// Sets the switch on the session's object. The callers hold only a read and open no update, so
// nothing here writes the switch to the configuration file.
void SwitchJob(TVODLocalSessionManager& Session, TVODJob& Job, bool Enable) {
  if (!Session.IsSystemUser()) Job.CheckSystemObject();
  Job.SetEnabled(Enable);
  Session.StatusMessage(FormatEngineText(u"The %s %s was %s successfully",
                                         {Job.GetTypeName(), Job.Name(), Enable ? u"enabled" : u"disabled"}),
                        false);
}

// A null JobName stands for all jobs and also decides the statement text. There is no read-only
// check, as no update of the file is made.
void SwitchJobs(TVODLocalSessionManager& Session, const std::u16string* JobName, bool Enable) {
  const std::u16string Text = JobName != nullptr
                                  ? FormatEngineText(Enable ? u"ENABLE JOB %s" : u"DISABLE JOB %s", {*JobName})
                                  : std::u16string(Enable ? u"ENABLE JOBS" : u"DISABLE JOBS");
  Session.CheckLoggedIn(Text);
  Session.CheckAdministrator(Text);
  UnderRead(Session, [&] {
    TVODConfigObjects& Jobs = *Session.Config()->Jobs();
    if (JobName != nullptr) {
      SwitchJob(Session, *static_cast<TVODJob*>(Jobs.FindByName(*JobName, true)), Enable);
      return;
    }
    // Goes by index and writes one status line for each job. An error ends the loop at that job.
    for (int32_t i = 0; i < Jobs.Count(); ++i) SwitchJob(Session, *static_cast<TVODJob*>(Jobs.Objects(i)), Enable);
  });
}

}  // namespace

void TVODLocalSessionManager::EnableJob(const std::u16string& JobName) { SwitchJobs(*this, &JobName, true); }
void TVODLocalSessionManager::DisableJob(const std::u16string& JobName) { SwitchJobs(*this, &JobName, false); }
void TVODLocalSessionManager::EnableJobs() { SwitchJobs(*this, nullptr, true); }
void TVODLocalSessionManager::DisableJobs() { SwitchJobs(*this, nullptr, false); }

// A job that does not exist counts as not enabled: the search passes false and the pointer is
// tested. No log-in check is made and no status line is written.
bool TVODLocalSessionManager::JobEnabled(const std::u16string& JobName) {
  bool Result = false;
  UnderRead(*this, [&] {
    if (auto* Job = static_cast<TVODJob*>(FConfig->Jobs()->FindByName(JobName, false))) Result = Job->Enabled();
  });
  return Result;
}

// Sets the time of the last run back to 0. The exclusive lock is the one ExecuteJob holds during a
// run, so a reset and a run of the same job keep each other out.
void TVODLocalSessionManager::ResetJob(const std::u16string& JobName) {
  const std::u16string Text = FormatEngineText(u"RESET JOB %s", {JobName});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigReadOnly(Text);
  TVODUpdateScope Update(*FConfigManager);
  TVODLockableConfigObject* Locked = nullptr;
  auto Unlock = [&] {
    if (Locked == nullptr) return;
    TVODLockableConfigObject* Held = Locked;
    Locked = nullptr;
    FLockManager->UnlockObject(Held, ltExclusive);
  };
  OrUndo(
      [&] {
        auto* Job = static_cast<TVODJob*>(FConfig->Jobs()->FindByName(JobName, true));
        if (!IsSystemUser()) Job->CheckSystemObject();
        FLockManager->LockObject(Job, ltExclusive, -1);
        Locked = Job;
        Job->SetLastRun(0);
        // Copied before the commit, so that the status line after it does not need the job object.
        const ObjectLabel Label{Job->GetTypeName(), Job->Name()};
        Unlock();
        Update.Commit();
        StatusMessage(FormatEngineText(u"The %s %s was %s successfully", {Label.TypeName, Label.Name, u"reset"}),
                      false);
      },
      [&] { Unlock(); });
}

// Errors derived from std::exception do not reach the caller: they are logged and the result is
// null. ExecuteJob accepts that null, so the two can be called one after the other without a test.
TVODJob* TVODLocalSessionManager::PrepareJob(const std::u16string& JobName) {
  TVODJob* Result = nullptr;
  try {
    CheckLoggedIn(FormatEngineText(u"PREPARE JOB %s", {JobName}));
    // A job's routine compiles against the catalog of "Configuration".
    ConfigDatabaseManager();
    UnderRead(*this, [&] {
      auto* Job = static_cast<TVODJob*>(FConfig->Jobs()->FindByName(JobName, true));
      // Compiling checks the routine's text; a job that does not compile
      // is never run.
      Job->Compile();
      // Set after Compile, so a job whose routine does not compile is never handed out.
      Result = Job;
    });
  } catch (const std::exception& Error) {
    LogException(Error, kFunctionPrepareJob);
    return nullptr;
  }
  return Result;
}

// Runs in three stages: the routine under an exclusive lock, the release of the lock, then a short
// update that records the time. Failures are logged and not raised, as in PrepareJob.
void TVODLocalSessionManager::ExecuteJob(TVODJob* Job) {
  if (Job == nullptr) return;
  try {
    // A copy, because the job object may be replaced when the update below begins, while the name
    // is still needed to find it again.
    const std::u16string JobName = Job->Name();
    CheckLoggedIn(FormatEngineText(u"EXECUTE JOB %s", {JobName}));
    // Held for the whole run, so the same job cannot run in two sessions at once.
    FLockManager->LockObject(Job, ltExclusive, -1);
    OrUndo(
        [&] {
          LogEvent(lcInformation, kFunctionExecuteJob,
                   FormatEngineText(u"Job: %s Description: %s", {JobName, Job->Description()}), 0);
          // Either pointer may be null in a session that has no means to run routines; that ends
          // in an error that is logged further down.
          TVODLocalExecution* Execution = EngineManager()->LocalExecution();
          TVODLocalDatabaseManager* ConfigDatabase = ConfigDatabaseManager();
          if (Execution == nullptr || ConfigDatabase == nullptr)
            ObjectError(*Job, u"Jobs cannot run in this session");
          // Runs before the configuration update is opened, so a long routine does not keep the
          // update open.
          Execution->ExecuteRoutine(*ConfigDatabase, Job->Definition().Expression(), nullptr);
        },
        [&] { FLockManager->UnlockObject(Job, ltExclusive); });
    // Released before BeginUpdate, while the Job pointer is still the object that was locked.
    FLockManager->UnlockObject(Job, ltExclusive);
    // The update may reload the configuration: the job is found again.
    FConfigManager->BeginUpdate();
    OrUndo(
        [&] {
          // The job may have been dropped since the unlock, so a missing one is no error and the
          // update ends without a change. A routine that failed never gets here, so its time of
          // last run stays as it was.
          if (auto* Current = static_cast<TVODJob*>(FConfig->Jobs()->FindByName(JobName, false)))
            Current->SetLastRun(CurrentTimeStampValue(false));
          FConfigManager->EndUpdate();
        },
        [&] { FConfigManager->CancelUpdate(); });
  } catch (const std::exception& Error) {
    LogException(Error, kFunctionExecuteJob);
  }
}

// ----- the session's settings

namespace {

// Puts the setting's name into the usual success wording: "backups store" gives "The backups store
// setting was set successfully".
void SettingStatus(TVODLocalSessionManager& Session, const std::u16string& Setting) {
  Session.StatusMessage(FormatEngineText(u"The %s %s was %s successfully", {Setting, u"setting", u"set"}), false);
}

}  // namespace

// An empty name clears the setting. Otherwise the store is looked up with the current user, and
// the name is kept as the store itself spells it. The field is assigned only after the read, so a
// failed search leaves the old setting in place.
void TVODLocalSessionManager::SetBackupsStore(const std::u16string& StoreName) {
  std::u16string Name;
  UnderRead(*this, [&] {
    if (!StoreName.empty())
      Name = static_cast<TVODPrivilegedConfigObjects*>(FConfig->Stores())->FindByName(StoreName, FCurrentUser, true)->Name();
  });
  FBackupsStore = Name;
  // The rows of this table were read for the former store and have to be loaded again for the new
  // one.
  MarkConfigTablesNotLoaded(u"Backups");
  SettingStatus(*this, u"backups store");
}

// Follows SetBackupsStore step by step, with its own field and the "Files" table.
void TVODLocalSessionManager::SetFilesStore(const std::u16string& StoreName) {
  std::u16string Name;
  UnderRead(*this, [&] {
    if (!StoreName.empty())
      Name = static_cast<TVODPrivilegedConfigObjects*>(FConfig->Stores())->FindByName(StoreName, FCurrentUser, true)->Name();
  });
  FFilesStore = Name;
  MarkConfigTablesNotLoaded(u"Files");
  SettingStatus(*this, u"files store");
}

// As for the other two stores, with the "Updates" table.
void TVODLocalSessionManager::SetUpdatesStore(const std::u16string& StoreName) {
  std::u16string Name;
  UnderRead(*this, [&] {
    if (!StoreName.empty())
      Name = static_cast<TVODPrivilegedConfigObjects*>(FConfig->Stores())->FindByName(StoreName, FCurrentUser, true)->Name();
  });
  FUpdatesStore = Name;
  MarkConfigTablesNotLoaded(u"Updates");
  SettingStatus(*this, u"updates store");
}

// Works like the store settings, but the search takes no user. Five tables depend on the chosen
// migrator, and each has to be marked.
void TVODLocalSessionManager::SetMigrator(const std::u16string& MigratorName) {
  std::u16string Name;
  UnderRead(*this, [&] {
    if (!MigratorName.empty()) Name = FConfig->Migrators()->FindByName(MigratorName, true)->Name();
  });
  FMigrator = Name;
  for (const char16_t* Table :
       {u"MigratorParams", u"MigratorTables", u"MigratorViews", u"MigratorFunctions", u"MigratorProcedures"})
    MarkConfigTablesNotLoaded(Table);
  SettingStatus(*this, u"migrator");
}

// An empty name, "ANSI" and "UNI" are not looked up and keep the ID 0; any other name must be a
// collation of the configuration, or the old setting stays.
void TVODLocalSessionManager::SetInformationCollation(const std::u16string& CollationName) {
  int32_t ID = 0;
  UnderRead(*this, [&] {
    if (CollationName.empty() || SameTextIgnoreCase(CollationName, u"ANSI") ||
        SameTextIgnoreCase(CollationName, u"UNI"))
      return;
    ID = static_cast<TVODCollation*>(FConfig->Collations().FindByName(CollationName, true))->ID();
  });
  // Kept as the caller wrote it, unlike the store names. GetInformationCollationName therefore
  // compares it without case.
  FInformationCollation = CollationName;
  FInformationCollationID = ID;
  // After both fields are set, so that catalogs built again from here on see the new collation.
  DatabaseCatalogsChanged();
  SettingStatus(*this, u"information collation");
}

// Names the collation of a column as the information tables show it. With no collation chosen, the
// column's own is named.
std::u16string TVODLocalSessionManager::GetInformationCollationName(int32_t ID) {
  if (FInformationCollation.empty()) return GetCollationName(ID);
  // The chosen collation keeps the column's insensitivity flags.
  constexpr int32_t kInsensitivityFlags = 0x00F00000;
  // Takes the chosen ID and adds bits 20 to 23 of the column's. A chosen 0x0409 and a column's
  // 0x00100411 give 0x00100409; the column's lower bits are dropped.
  const int32_t Collation = FInformationCollationID | (ID & kInsensitivityFlags);
  // "ANSI" and "UNI" both have the ID 0, so only the character set tells them apart. For a named
  // collation the session's own character set is used.
  int32_t CharacterSet = GetCharacterSet();
  if (SameTextIgnoreCase(FInformationCollation, u"ANSI")) CharacterSet = kCharacterSetAnsi;
  else if (SameTextIgnoreCase(FInformationCollation, u"UNI")) CharacterSet = kCharacterSetUnicode;
  return EngineManager()->Environment().GetCollationName(Collation, CharacterSet);
}

// The session's settings decide whether the configuration is kept in memory and whether large
// files are supported; the engine manager supplies the file manager for that pair.
TVODFileManager& TVODLocalSessionManager::GetConfigFileManager() {
  return EngineManager()->GetConfigFileManager(FSettings->ConfigMemory(), FSettings->LargeFileSupport());
}
