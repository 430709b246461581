// The system tables of a session's private "Configuration" database: rows
// computed from the configuration object (and the log) whenever a table is
// used while it is not loaded, never stored anywhere.
//
// What a table shows depends on the effective user (the real user of the
// session; the fillers run as the System user). Secrets are never shown:
// the Password column of "Users" and the password, signature and
// encryption-password columns of "Stores" stay NULL for every reader, and
// "Stores" gives only the restricted CREATE text. "Modules" never loads a
// module library to fill a row: what only the library can tell is NULL
// unless this session has it loaded already.

#include <functional>

#include "engine/catalog/catalog.h"
#include "engine/catalog/catalog_expr.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/config_tables.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/jobs.h"
#include "engine/catalog/migrators.h"
#include "engine/catalog/modules.h"
#include "engine/catalog/privileges.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/stores.h"
#include "engine/catalog/table_load_class.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/text_filters.h"
#include "engine/catalog/type_objects.h"
#include "engine/catalog/users.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/commit_scope.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/base/log_event.h"
#include "engine/managers/base/log_manager.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"
#include "engine/managers/migrator_tables.h"
#include "engine/managers/server_session_tables.h"
#include "engine/managers/store_listing_tables.h"
#include "engine/storage/rowset.h"
#include "engine/storage/table_manager.h"

namespace {

// One row buffer of the table being filled: cleared, set, inserted.
class RowWriter {
 public:
  // One slot and one set of values serve the whole table. The values are bound to the slot here,
  // once, so a filler only has to clear, set and insert for each row. FValues holds a plain
  // pointer to the slot; being declared after FSlot, it is destroyed before it.
  explicit RowWriter(TVODTableManager& Manager)
      : FManager(Manager),
        FSlot(Manager.CreateNewRow()),
        FValues(std::make_unique<TVODRowsetRowValues>(*Manager.GetRowsetManager(), Manager.Table().Columns(), false)) {
    FValues->SetRow(FSlot.get());
  }
  // Must come before the first column of each row is set. The buffer is reused, so a column the
  // filler skips would otherwise show the value of the row before it instead of NULL.
  void Clear() { FValues->Clear(); }
  TVODTableManager& Manager() { return FManager; }
  // The lookup result is dereferenced without a check, so Column has to name a column of the table
  // being filled.
  TVODValue& operator[](const char16_t* Column) {
    return *FValues->Items(FValues->Columns().FindByName(Column, true)->Position());
  }
  // Empty texts stay NULL ("when set").
  void Text(const char16_t* Column, const std::u16string& Value) {
    if (!Value.empty()) (*this)[Column].SetAsString(Value);
  }
  void Insert() {
    // InsertRow wants places for these three numbers; no filler needs them, so they are dropped.
    int32_t Number = 0, Version = 0, Counter = 0;
    FManager.InsertRow(*FValues, Number, Version, Counter, false);
  }

 private:
  // Not owned: the writer must not outlive the table manager. The load method keeps to this by
  // making a writer for a single fill.
  TVODTableManager& FManager;
  std::unique_ptr<TVODRowsetRow> FSlot;
  std::unique_ptr<TVODRowsetRowValues> FValues;
};

using TFiller = std::function<void(TVODLocalSessionManager& Session, RowWriter& Row)>;

// Names are compared without regard to case, so "CONFIGURATION" is hidden too. FillDatabases and
// FillPrivileges both ask here; if only one did, the grants of a database missing from "Databases"
// would still be listed.
bool IsHiddenDatabase(const TVODConfigObject& Database) {
  return SameTextIgnoreCase(Database.Name(), u"Configuration") ||
         SameTextIgnoreCase(Database.Name(), u"__Cursor__Cache");
}

// Decides row by row what the effective user gets to see. Nothing is cached; each question goes
// back to the session. With no effective user Admin() is false, and the user, role and grant
// checks all answer no.
struct Reader {
  TVODLocalSessionManager& S;
  TVODUser* Effective() { return S.GetEffectiveUser(); }
  bool Admin() { return Effective() != nullptr && S.IsAdministrator(Effective()); }
  TVODConfig& Config() { return *S.Config(); }
  // A user the effective user may see in Users and UserRoles.
  bool UserVisible(TVODUser* User) { return Admin() || User == Effective(); }
  bool RoleVisible(TVODRole* Role) { return Admin() || (Effective() != nullptr && Effective()->HasBeenGrantedRole(*Role)); }
  // The cast is unchecked: only objects that really are TVODPrivilegedConfigObject may be passed.
  // The callers pass databases and stores. For an administrator the object itself is not asked.
  bool ObjectVisible(TVODConfigObject* Object) {
    return Admin() || static_cast<TVODPrivilegedConfigObject*>(Object)->ObjectVisible(Effective());
  }
  // An entry granted to the effective user or to a role granted to it.
  bool GrantVisible(TVODPrivilege* Privilege) {
    // Grants are matched by name, first against the user and then against the roles. For a user
    // Clerk who holds the role Public, an entry for "clerk" passes at the name test and one for
    // "Public" passes through the role. One for another user finds no role of that name, gets null
    // from the lookup and is refused.
    if (Admin()) return true;
    TVODUser* User = Effective();
    if (User == nullptr) return false;
    if (SameTextIgnoreCase(Privilege->GrantedToName(), User->Name())) return true;
    auto* Role = dynamic_cast<TVODRole*>(Config().Roles().FindByName(Privilege->GrantedToName(), false));
    return Role != nullptr && User->HasBeenGrantedRole(*Role);
  }
};

// Restricted picks the form of the CREATE text. Modules and databases ask for it when the reader
// is no administrator, stores ask for it in every case, and the other fillers never do. An empty
// statement leaves its column NULL, because both go through Text.
void SQLColumns(RowWriter& Row, TVODConfigObject& Object, bool Restricted) {
  Row.Text(u"CreateSQL", Object.GetCreateSQL(false, false, Restricted));
  Row.Text(u"DropSQL", Object.GetDropSQL(false, false));
}

// No Reader here: the data types, like the collations, text filters, word generators and migrators
// below, are listed alike for every user.
void FillDataTypes(TVODLocalSessionManager& S, RowWriter& Row) {
  TVODDataTypes& Types = S.Config()->DataTypes();
  for (int32_t i = 0; i < Types.Count(); ++i) {
    auto* Type = static_cast<TVODDataType*>(Types.Objects(i));
    Row.Clear();
    Row[u"Name"].SetAsString(Type->Name());
    Row.Text(u"Description", Type->Description());
    Row[u"BinarySize"].SetAsInteger(Type->BinarySize());
    Row.Insert();
  }
}

void FillCollations(TVODLocalSessionManager& S, RowWriter& Row) {
  TVODCollations& Collations = S.Config()->Collations();
  for (int32_t i = 0; i < Collations.Count(); ++i) {
    TVODConfigObject* Collation = Collations.Objects(i);
    Row.Clear();
    Row[u"Name"].SetAsString(Collation->Name());
    Row.Text(u"Description", Collation->Description());
    Row.Insert();
  }
}

void FillModules(TVODLocalSessionManager& S, RowWriter& Row) {
  Reader R{S};
  TVODConfigObjects& Modules = *S.Config()->Modules();
  for (int32_t i = 0; i < Modules.Count(); ++i) {
    auto* Module = static_cast<TVODModule*>(Modules.Objects(i));
    Row.Clear();
    Row[u"Name"].SetAsString(Module->Name());
    Row.Text(u"Description", Module->Description());
    // Where the library lies on disk is shown to administrators only; the module's row itself is
    // shown to everyone.
    if (R.Admin()) Row.Text(u"FilePath", Module->Path());
    // Name, Description and FilePath are set before the try, so they survive any failure in it.
    // The SQL columns come last inside it: if asking the loaded library throws, CreateSQL and
    // DropSQL stay NULL as well.
    try {
      // Reading a library runs its code: only one this session already
      // loaded is asked.
      if (Module->ModuleLoaded()) {
        Row.Text(u"FileVersion", Module->ModuleVersion());
        Row.Text(u"FileDescription", Module->ModuleDescription());
        Row.Text(u"Type", Module->ModuleTypeName());
        Row.Text(u"CharacterSet", Module->ModuleCharSetName());
      }
      SQLColumns(Row, *Module, !R.Admin());
    } catch (const std::exception&) {
      // The rest of the row stays NULL; the row is still listed.
    }
    Row.Insert();
  }
}

void FillTextFilters(TVODLocalSessionManager& S, RowWriter& Row) {
  TVODConfigObjects& Filters = *S.Config()->TextFilters();
  for (int32_t i = 0; i < Filters.Count(); ++i) {
    auto* Filter = static_cast<TVODTextFilter*>(Filters.Objects(i));
    Row.Clear();
    Row[u"Name"].SetAsString(Filter->Name());
    Row.Text(u"Description", Filter->Description());
    Row.Text(u"Type", Filter->FilterType());
    Row.Text(u"ModuleName", Filter->ModuleName());
    SQLColumns(Row, *Filter, false);
    Row.Insert();
  }
}

// Shared by "WordGenerators" and "Migrators", whose rows have the same columns. The cast is
// unchecked, so TObject has to be the class that List really holds.
template <typename TObject>
void FillModuleObjects(TVODConfigObjects& List, RowWriter& Row) {
  for (int32_t i = 0; i < List.Count(); ++i) {
    auto* Object = static_cast<TObject*>(List.Objects(i));
    Row.Clear();
    Row[u"Name"].SetAsString(Object->Name());
    Row.Text(u"Description", Object->Description());
    // A system object shows no module: its ModuleName stays NULL.
    if (!Object->SystemObject()) Row.Text(u"ModuleName", Object->ModuleName());
    SQLColumns(Row, *Object, false);
    Row.Insert();
  }
}

void FillLogEvents(TVODLocalSessionManager& S, RowWriter& Row) {
  Reader R{S};
  // Leaving early is not an error. The table then counts as loaded, with no rows, so other users
  // find an empty log.
  if (!R.Admin()) return;
  TVODLogManager& Log = *S.LogManager();
  // Held for the whole walk and released when the filler is left, by an exception too. First and
  // Next step through the log under this one read.
  TVODReadScope Read(Log);
  // A single event is filled again by First and each Next, so its values must be copied into the
  // row before the loop moves on.
  TVODLogEvent Event(S.CharacterSet());
  for (bool More = Log.First(Event); More; More = Log.Next(Event)) {
    Row.Clear();
    Row[u"Category"].SetAsString(Event.CategoryName());
    Row[u"Function"].SetAsString(Event.FunctionName());
    // Only error events carry a code here; for the other categories the column stays NULL instead
    // of showing a number that means nothing.
    if (Event.Category == lcError) Row[u"ErrorCode"].SetAsInteger(Event.ErrorCode);
    Row.Text(u"Description", Event.Description);
    Row[u"LogTimeStamp"].SetAsTimeStamp(Event.DateTime);
    Row[u"Version"].SetAsCurrency(Event.Version);
    Row[u"Build"].SetAsInteger(Event.Build);
    Row.Text(u"ProductType", Event.ProductType);
    Row.Text(u"User", Event.UserName);
    Row.Text(u"Process", Event.ProcessName);
    Row[u"ThreadID"].SetAsInteger(Event.ThreadID);
    Row[u"SessionID"].SetAsInteger(Event.SessionID);
    Row.Text(u"SessionName", Event.SessionName);
    Row.Text(u"SessionDescription", Event.SessionDescription);
    Row.Text(u"IPAddress", Event.Address);
    Row[u"Encrypted"].SetAsBoolean(Event.Encrypted);
    Row.Insert();
  }
}

void FillUsers(TVODLocalSessionManager& S, RowWriter& Row) {
  Reader R{S};
  TVODUsers& Users = S.Config()->Users();
  for (int32_t i = 0; i < Users.Count(); ++i) {
    TVODUser* User = Users.User(i);
    // An administrator gets all users, anyone else just the row of the effective user.
    if (!R.UserVisible(User)) continue;
    Row.Clear();
    Row[u"Name"].SetAsString(User->Name());
    // Password: only a salted hash is kept, and it is never shown.
    if (User->PasswordChanged() != 0) Row[u"PasswordLastChanged"].SetAsTimeStamp(User->PasswordChanged());
    Row.Text(u"Description", User->Description());
    Row.Text(u"Attributes", User->Attributes());
    SQLColumns(Row, *User, false);
    Row.Insert();
  }
}

void FillRoles(TVODLocalSessionManager& S, RowWriter& Row) {
  Reader R{S};
  TVODRoles& Roles = S.Config()->Roles();
  for (int32_t i = 0; i < Roles.Count(); ++i) {
    TVODRole* Role = Roles.Role(i);
    if (!R.RoleVisible(Role)) continue;
    Row.Clear();
    Row[u"Name"].SetAsString(Role->Name());
    Row.Text(u"Description", Role->Description());
    Row.Text(u"Attributes", Role->Attributes());
    SQLColumns(Row, *Role, false);
    Row.Insert();
  }
}

// One row for each role granted to each visible user: a user holding two roles gives two rows, a
// user holding none gives no row. Visibility is decided once per user and not again for the single
// grants.
void FillUserRoles(TVODLocalSessionManager& S, RowWriter& Row) {
  Reader R{S};
  TVODUsers& Users = S.Config()->Users();
  for (int32_t i = 0; i < Users.Count(); ++i) {
    TVODUser* User = Users.User(i);
    if (!R.UserVisible(User)) continue;
    TVODUserRoles& Granted = User->UserRoles();
    for (int32_t j = 0; j < Granted.Count(); ++j) {
      TVODUserRole* Grant = Granted.UserRole(j);
      Row.Clear();
      // A grant whose role cannot be had is still listed, with a NULL Name, so GrantedTo and
      // GrantedBy remain readable.
      if (TVODRole* Role = Grant->Role()) Row[u"Name"].SetAsString(Role->Name());
      Row[u"GrantedTo"].SetAsString(User->Name());
      Row.Text(u"GrantedBy", Grant->GrantedByName());
      SQLColumns(Row, *Grant, false);
      Row.Insert();
    }
  }
}

void FillDatabases(TVODLocalSessionManager& S, RowWriter& Row) {
  Reader R{S};
  TVODConfigObjects& Databases = *S.Config()->Databases();
  // Taken from the session's settings once, before the loop, so all rows of one fill treat the
  // catalog columns alike.
  const bool ShowCatalogInfo = S.Settings().ShowCatalogInfo();
  for (int32_t i = 0; i < Databases.Count(); ++i) {
    auto* Database = static_cast<TVODDatabaseContainer*>(Databases.Objects(i));
    if (IsHiddenDatabase(*Database) || !R.ObjectVisible(Database)) continue;
    Row.Clear();
    Row[u"Name"].SetAsString(Database->Name());
    Row.Text(u"Description", Database->Description());
    Row.Text(u"Attributes", Database->Attributes());
    // The path is kept from non-administrators, and a system database shows none even to an
    // administrator.
    if (R.Admin() && !Database->SystemObject()) Row.Text(u"Path", Database->Path());
    Row[u"InMemory"].SetAsBoolean(Database->InMemory());
    Row[u"EncryptedCatalog"].SetAsBoolean(Database->EncryptedCatalog());
    Row.Text(u"DefaultCollation", S.GetCollationName(Database->DefaultCollation()));
    if (ShowCatalogInfo) {
      // Has to be read before GetDatabaseManager below, because afterwards it could no longer be
      // told whether the manager was there already. The answer decides at the end of the block
      // whether the manager may be removed again.
      const bool HadManager = Database->ManagerHandle() != 0;
      TVODLocalDatabaseManager* Manager = S.GetDatabaseManager(*Database);
      // The two columns are set one after the other: if the character set cannot be read both stay
      // NULL, while a failure at the version alone keeps the character set. The catch also lets
      // the clean-up after it run.
      try {
        Row[u"CatalogCharacterSet"].SetAsString(IsAnsi(Manager->GetCatalogCharacterSet()) ? u"ANSI" : u"Unicode");
        Row[u"CatalogVersion"].SetAsCurrency(Currency::FromRaw(Manager->GetCatalogVersion()));
      } catch (const std::exception&) {
        // A database whose catalog cannot be read (a folder not there yet)
        // is still listed.
      }
      // Listing databases should not leave a manager behind for each of them. One that existed
      // before this row is kept even if closed, since others may be using it, and one that is open
      // is kept as well.
      if (!HadManager && !Manager->Opened()) S.RemoveDatabaseManager(*Database);
    }
    SQLColumns(Row, *Database, !R.Admin());
    Row.Insert();
  }
}

// Fills both "DatabasePrivileges" and "StorePrivileges", one row per privilege entry. Objects must
// hold TVODPrivilegedConfigObject items, as the cast is unchecked. Databases switches on the test
// for hidden names; with false, a store that happens to be called "Configuration" is listed like
// any other.
void FillPrivileges(TVODLocalSessionManager& S, RowWriter& Row, TVODConfigObjects& Objects, bool Databases) {
  Reader R{S};
  for (int32_t i = 0; i < Objects.Count(); ++i) {
    auto* Object = static_cast<TVODPrivilegedConfigObject*>(Objects.Objects(i));
    // Two filters apply in turn: first the object has to be visible, then each of its entries on
    // its own. A user who may see a database therefore still does not learn what was granted to
    // others on it.
    if ((Databases && IsHiddenDatabase(*Object)) || !R.ObjectVisible(Object)) continue;
    TVODPrivileges& Privileges = Object->Privileges();
    for (int32_t j = 0; j < Privileges.Count(); ++j) {
      TVODPrivilege* Privilege = Privileges.Privilege(j);
      // Entries that name no grantee are left out for administrators too, since this test comes
      // before the one on visibility.
      if (Privilege->GrantedToName().empty() || !R.GrantVisible(Privilege)) continue;
      Row.Clear();
      Row[u"Name"].SetAsString(Object->Name());
      Row[u"Privilege"].SetAsString(Privilege->Name());
      Row[u"GrantedTo"].SetAsString(Privilege->GrantedToName());
      Row.Text(u"GrantedBy", Privilege->GrantedByName());
      Row.Insert();
    }
  }
}

void FillJobs(TVODLocalSessionManager& S, RowWriter& Row) {
  Reader R{S};
  if (!R.Admin()) return;
  TVODConfigObjects& Jobs = *S.Config()->Jobs();
  for (int32_t i = 0; i < Jobs.Count(); ++i) {
    auto* Job = static_cast<TVODJob*>(Jobs.Objects(i));
    Row.Clear();
    Row[u"Name"].SetAsString(Job->Name());
    Row.Text(u"Description", Job->Description());
    Row.Text(u"Attributes", Job->Attributes());
    Row[u"Version"].SetAsCurrency(Job->UserVersion());
    Row.Text(u"Category", Job->RunCategory());
    Row.Text(u"UserName", Job->RunUserName());
    Row[u"StartDate"].SetAsDate(Job->StartDate());
    Row[u"EndDate"].SetAsDate(Job->EndDate());
    // The run type decides which schedule columns get a value. The others stay NULL from Clear, so
    // a reader can tell "does not apply" from a real zero.
    const int32_t Type = Job->RunType();
    Row.Text(u"Type", JobRunTypeText(Type));
    switch (Type) {
      case kJobDaily:
      case kJobWeekly:
      case kJobHourly:
        Row.Text(u"Days", Job->DayNames());
        break;
      case kJobMonthly:
        // The two columns exclude each other: a day of the month other than 0 is shown by its name
        // and DayNumber stays NULL; with 0 the number is shown and DayOfMonth stays NULL.
        if (Job->DayOfMonth() != 0) Row.Text(u"DayOfMonth", Job->DayOfMonthName());
        else Row[u"DayNumber"].SetAsInteger(Job->DayNumber());
        Row.Text(u"Months", Job->MonthNames());
        break;
      // Counted in whole days, such a job shows its interval alone. The week, hour and minute
      // types below show the days as well.
      case kJobEveryDays:
        Row[u"Interval"].SetAsInteger(Job->Interval());
        break;
      case kJobEveryWeeks:
      case kJobEveryHours:
      case kJobEveryMinutes:
        Row[u"Interval"].SetAsInteger(Job->Interval());
        Row.Text(u"Days", Job->DayNames());
        break;
      // Any other run type leaves Days, DayOfMonth, DayNumber, Months and Interval NULL.
      default:
        break;
    }
    Row[u"StartTime"].SetAsTime(Job->StartTime());
    Row[u"EndTime"].SetAsTime(Job->EndTime());
    Row.Text(u"Definition", Job->Definition().Expression());
    // Zero stands for "has not run" and becomes NULL, not a time stamp.
    if (Job->LastRun() != 0) Row[u"LastRun"].SetAsTimeStamp(Job->LastRun());
    // The session's copy of the switch: ENABLE and DISABLE JOB act on it.
    if (Job->Enabled()) {
      // Asked for enabled jobs only: a disabled job shows NULL here whatever its schedule says,
      // and so does an enabled one whose next run is 0.
      const int64_t Next = Job->NextRun();
      if (Next != 0) Row[u"NextRun"].SetAsTimeStamp(Next);
    }
    Row[u"Enabled"].SetAsBoolean(Job->Enabled());
    SQLColumns(Row, *Job, false);
    Row.Insert();
  }
}

void FillStores(TVODLocalSessionManager& S, RowWriter& Row) {
  Reader R{S};
  TVODConfigObjects& Stores = *S.Config()->Stores();
  for (int32_t i = 0; i < Stores.Count(); ++i) {
    auto* Store = static_cast<TVODStore*>(Stores.Objects(i));
    if (!R.ObjectVisible(Store)) continue;
    Row.Clear();
    Row[u"Name"].SetAsString(Store->Name());
    Row.Text(u"Description", Store->Description());
    Row.Text(u"Attributes", Store->Attributes());
    // Type 2 is the remote kind; any other value is shown as "Local" and takes the path branch
    // below.
    Row[u"Type"].SetAsString(Store->StoreType() == 2 ? u"Remote" : u"Local");
    if (Store->StoreType() != 2) {
      // For a local store only the path is at stake. Without administrator rights, or for a system
      // store, it stays NULL, and the remote columns stay NULL for every local store.
      if (R.Admin() && !Store->SystemObject()) Row.Text(u"Path", Store->Path());
    } else if (R.Admin()) {
      // Password, Signature and EncryptionPassword are secrets: NULL.
      Row.Text(u"Address", Store->Address());
      Row.Text(u"Host", Store->HostName());
      Row[u"Port"].SetAsInteger(Store->Port());
      Row.Text(u"Service", Store->Service());
      Row.Text(u"UserName", Store->UserName());
      Row.Text(u"RemoteStore", Store->RemoteStore());
      Row[u"Encrypted"].SetAsBoolean(Store->Encrypted());
      Row[u"Compression"].SetAsInteger(Store->Compression());
      Row[u"Timeout"].SetAsInteger(Store->Timeout());
      Row[u"Ping"].SetAsBoolean(Store->Ping());
      Row[u"PingInterval"].SetAsInteger(Store->PingInterval());
    }
    // Unlike in "Databases" and "Modules", the restricted text is given to administrators too,
    // because the full one could carry the secrets left out above.
    SQLColumns(Row, *Store, true);
    Row.Insert();
  }
}

}  // namespace

// ----- registration

namespace {

// What sets one system table apart from the next. LoadClass gives the table its name, Filler
// writes its rows, and the two flags are handed to the table unchanged. In the list below "Jobs"
// is the one entry with AlwaysLoad but without NonCatalog.
struct TableSpec {
  TVODTableLoadClass LoadClass;
  bool AlwaysLoad;
  bool NonCatalog;
  TFiller Filler;
};

// The order of the entries is the order in which the tables are added to the schema, so a new
// entry in the middle shifts those after it. The load class and the filler of an entry must belong
// together: the filler addresses columns by name and would not find them in another table.
std::vector<TableSpec> ConfigTableSpecs(TVODConfig* Config) {
  return {
      {TableLoadClassOf<TVODDataTypes>(Config), false, false, FillDataTypes},
      {TableLoadClassOf<TVODCollations>(Config), false, false, FillCollations},
      {TableLoadClassOf<TVODModules>(Config), false, false, FillModules},
      {TableLoadClassOf<TVODTextFilters>(Config), false, false, FillTextFilters},
      {TableLoadClassOf<TVODWordGenerators>(Config), false, false,
       [](TVODLocalSessionManager& S, RowWriter& Row) {
         // The template needs the class of the list items named, and takes the list itself, so a
         // lambda fits it to the TFiller signature.
         FillModuleObjects<TVODWordGenerator>(*S.Config()->WordGenerators(), Row);
       }},
      {TableLoadClassOf<TVODMigrators>(Config), false, false,
       [](TVODLocalSessionManager& S, RowWriter& Row) {
         FillModuleObjects<TVODMigrator>(*S.Config()->Migrators(), Row);
       }},
      {TableLoadClassOf<TVODMigratorParams>(Config), false, false,
       [](TVODLocalSessionManager& S, RowWriter& Row) { LoadMigratorParamsTable(S, Row.Manager()); }},
      {TableLoadClassOf<TVODMigratorTables>(Config), false, false,
       [](TVODLocalSessionManager& S, RowWriter& Row) {
         // One loader serves the four tables of migrator names, and the enumerator tells it which
         // names to list. It is given the table manager, not the row buffer. The enumerator has to
         // agree with the load class of the same entry.
         LoadMigratorNamesTable(S, TVODMigratorList::Tables, Row.Manager());
       }},
      {TableLoadClassOf<TVODMigratorViews>(Config), false, false,
       [](TVODLocalSessionManager& S, RowWriter& Row) {
         LoadMigratorNamesTable(S, TVODMigratorList::Views, Row.Manager());
       }},
      {TableLoadClassOf<TVODMigratorFunctions>(Config), false, false,
       [](TVODLocalSessionManager& S, RowWriter& Row) {
         LoadMigratorNamesTable(S, TVODMigratorList::Functions, Row.Manager());
       }},
      {TableLoadClassOf<TVODMigratorProcedures>(Config), false, false,
       [](TVODLocalSessionManager& S, RowWriter& Row) {
         LoadMigratorNamesTable(S, TVODMigratorList::Procedures, Row.Manager());
       }},
      {TableLoadClassOf<TVODLogEvents>(Config), false, false, FillLogEvents},
      {TableLoadClassOf<TVODBackups>(Config), true, true,
       [](TVODLocalSessionManager& S, RowWriter& Row) { LoadBackupsTable(S, S.BackupsStore(), Row.Manager()); }},
      {TableLoadClassOf<TVODServerSessions>(Config), true, true,
       [](TVODLocalSessionManager& S, RowWriter& Row) {
         // The same pattern for the three server tables: one loader, with the enumerator choosing
         // sessions, locks or statistics.
         LoadServerSessionsTable(S, TVODServerSessionList::Sessions, Row.Manager());
       }},
      {TableLoadClassOf<TVODServerSessionLocks>(Config), true, true,
       [](TVODLocalSessionManager& S, RowWriter& Row) {
         LoadServerSessionsTable(S, TVODServerSessionList::Locks, Row.Manager());
       }},
      {TableLoadClassOf<TVODServerStatistics>(Config), true, true,
       [](TVODLocalSessionManager& S, RowWriter& Row) {
         LoadServerSessionsTable(S, TVODServerSessionList::Statistics, Row.Manager());
       }},
      {TableLoadClassOf<TVODUpdates>(Config), true, true,
       [](TVODLocalSessionManager& S, RowWriter& Row) { LoadUpdatesTable(S, S.UpdatesStore(), Row.Manager()); }},
      {TableLoadClassOf<TVODUsers>(Config), false, false, FillUsers},
      {TableLoadClassOf<TVODRoles>(Config), false, false, FillRoles},
      {TableLoadClassOf<TVODUserRoles>(Config), false, false, FillUserRoles},
      {TableLoadClassOf<TVODDatabaseContainers>(Config), false, false, FillDatabases},
      {TableLoadClassOf<TVODDatabasePrivileges>(Config), false, false,
       [](TVODLocalSessionManager& S, RowWriter& Row) { FillPrivileges(S, Row, *S.Config()->Databases(), true); }},
      {TableLoadClassOf<TVODJobs>(Config), true, false, FillJobs},
      {TableLoadClassOf<TVODStores>(Config), false, false, FillStores},
      {TableLoadClassOf<TVODStoreFiles>(Config), true, true,
       [](TVODLocalSessionManager& S, RowWriter& Row) { LoadFilesTable(S, S.FilesStore(), Row.Manager()); }},
      {TableLoadClassOf<TVODStorePrivileges>(Config), false, false,
       [](TVODLocalSessionManager& S, RowWriter& Row) { FillPrivileges(S, Row, *S.Config()->Stores(), false); }},
  };
}

}  // namespace

// Builds the system tables in the session's configuration database without filling them: each gets
// a load method that runs later, on use. Without a manager for that database nothing is done.
void TVODLocalSessionManager::CreateConfigTables() {
  TVODLocalDatabaseManager* Manager = FConfigDatabaseManager;
  if (Manager == nullptr) return;
  TVODConfigObject* Database = Manager->Database();
  const bool WasReadOnly = Database->ReadOnly();
  // While this is set, PopulateConfigTable and ReadConfigForTable return at once, so touching a
  // half-made table cannot start a load. It must be cleared on both ways out.
  FCreatingConfigDatabase = true;
  PushCurrentUser();
  try {
    SetCurrentUser(FConfig->SystemUser());
    // The database has to accept new tables for the moment. The value saved above is put back
    // after success and after failure alike.
    Database->SetReadOnly(false);
    TVODCatalogManager& CatalogManager = *Manager->CatalogManager();
    // One update for all of them: the session's own configuration catalog
    // is rewritten whole at each commit, and a commit per table wrote it
    // (and its digest) a couple of dozen times at every session open. A
    // failure leaves none of them, and fails the open as it did.
    TVODUpdateScope Update(CatalogManager);
    for (TableSpec& Spec : ConfigTableSpecs(FConfig.get())) {
      {
        TVODCatalog& Catalog = *Manager->Catalog();
        TVODSchema& Schema = *Catalog.DefaultSchema();
        // Member owns the new table until Add takes it over; Table is just a typed view of the
        // same object. All properties are set before Add, so the schema never holds a table
        // without its load method.
        std::unique_ptr<TVODConfigObject> Member = Schema.Tables().GetNewObject(FCurrentUser);
        auto* Table = static_cast<TVODBaseTable*>(Member.get());
        Table->SetName(Spec.LoadClass.TableName());
        Table->SetInternalName(Spec.LoadClass.TableName());
        Table->SetDynamicCreation(true);
        Table->SetSystemObject(true);
        Table->SetReadOnly(true);
        Table->SetLockSlot(Catalog.GetNewVirtualTableLockSlot());
        // Spec belongs to a list that is gone when this loop ends, while the load method lives as
        // long as the table. The filler is therefore copied and captured by value. The session is
        // captured as a plain pointer, so the method must not run after the session is gone.
        TFiller Filler = Spec.Filler;
        Table->SetTableLoadMethod([this, Filler](TVODBaseTable&) {
          // The target is looked up when the load runs, not now. It is set only while
          // PopulateConfigTable is at work and reset to null after it, so the load method must not
          // be called from anywhere else.
          RowWriter Row(*FConfigTableTarget);
          Filler(*this, Row);
        });
        Table->SetTableLoadClass(Spec.LoadClass);
        Table->SetAlwaysLoadTable(Spec.AlwaysLoad);
        Table->SetNonCatalogTableLoad(Spec.NonCatalog);
        Schema.Tables().Add(std::move(Member));
      }
    }
    Update.Commit();
  } catch (...) {
    // The update scope lives inside the try block, so it has already ended when this runs, with
    // the database still writable and System still the current user. Only then are the three
    // changes taken back, as on the normal way out.
    Database->SetReadOnly(WasReadOnly);
    PopCurrentUser();
    FCreatingConfigDatabase = false;
    throw;
  }
  Database->SetReadOnly(WasReadOnly);
  PopCurrentUser();
  FCreatingConfigDatabase = false;
}

// Fills one system table anew: switches to the System user, points the load method at this table,
// empties it and runs the filler in one batch. Tables without a load method are left alone.
void TVODLocalSessionManager::PopulateConfigTable(TVODTableManager& TableManager) {
  // A filler may itself touch a configuration table and come back here. The nested call returns
  // without loading, which keeps FConfigTableTarget pointing at the table being filled.
  if (FCreatingConfigDatabase || FPopulatingConfigDatabase) return;
  TVODBaseTable& Table = TableManager.Table();
  if (!Table.TableLoadMethod()) return;
  FPopulatingConfigDatabase = true;
  PushCurrentUser();
  // Shared by both ways out, so that the target, the user and the flag are always reset together.
  // If the flag stayed set, no system table of this session would load again.
  auto Done = [&] {
    FConfigTableTarget = nullptr;
    PopCurrentUser();
    FPopulatingConfigDatabase = false;
  };
  try {
    SetCurrentUser(FConfig->SystemUser());
    FConfigTableTarget = &TableManager;
    TableManager.BeginBatchUpdate();
    try {
      // The old rows go first, or a second load would list everything twice. This happens inside
      // the batch, so a filler that throws ends in AbortBatchUpdate and not in a half-filled table
      // that counts as complete.
      TableManager.Empty(true);
      Table.TableLoadMethod()(Table);
      TableManager.EndBatchUpdate();
    } catch (...) {
      TableManager.AbortBatchUpdate();
      throw;
    }
    // Reached only once the batch has ended well. After a failure the table does not become marked
    // as loaded, and the exception goes on to the caller.
    Table.SetTableLoaded(true);
  } catch (...) {
    Done();
    throw;
  }
  Done();
}

// Goes to the source a table is computed from: the log for "LogEvents", the configuration for all
// others. Nothing is read between the two calls; the read is begun and ended only for what that
// does to the manager. During creation or a fill it does nothing.
void TVODLocalSessionManager::ReadConfigForTable(TVODTableManager& TableManager) {
  if (FCreatingConfigDatabase || FPopulatingConfigDatabase) return;
  if (TableManager.Table().Name() == u"LogEvents") {
    FLogManager->BeginRead();
    FLogManager->EndRead();
    return;
  }
  FConfigManager->BeginRead();
  FConfigManager->EndRead();
}

// Clears the loaded mark of one table, or of all when the name is empty. No rows are removed here;
// the next fill empties the table first. The name must match exactly, case included: "jobs" would
// mark nothing.
void TVODLocalSessionManager::MarkConfigTablesNotLoaded(const std::u16string& TableName) {
  if (FConfigDatabaseManager == nullptr || FConfigDatabaseManager->Catalog() == nullptr) return;
  TVODSchema* Schema = FConfigDatabaseManager->Catalog()->DefaultSchema();
  if (Schema == nullptr) return;
  for (int32_t i = 0; i < Schema->Tables().Count(); ++i) {
    auto* Table = static_cast<TVODBaseTable*>(Schema->Tables().Objects(i));
    // A table without a load method has nothing to refill it, so its mark is left as it is.
    if (!Table->TableLoadMethod()) continue;
    if (TableName.empty() || Table->Name() == TableName) Table->SetTableLoaded(false);
  }
}

// FillJobs shows the session's own copy of the enabled switch, so rows loaded before a change of
// it are out of date. Only "Jobs" is marked; the other tables keep their rows.
void TVODLocalSessionManager::ResetJobsTable() { MarkConfigTablesNotLoaded(u"Jobs"); }
