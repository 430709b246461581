/*
 * Opens real sessions on a temporary folder and reads the system tables back through their table
 * managers, as text. Each test changes the configuration through one session and compares what
 * that session or another one then sees. The fixture logs an administrator in for every test, and
 * further sessions are opened where a second reader is needed. Whether a read asks for a manual
 * refresh matters: tables already loaded in one session need not show at once what another has
 * changed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "engine/catalog/columns.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/jobs.h"
#include "engine/catalog/modules.h"
#include "engine/catalog/catalog_expr.h"
#include "engine/catalog/stores.h"
#include "engine/catalog/users.h"
#include "engine/managers/test_managers_util.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

using Row = std::map<std::u16string, std::u16string>;
// Stands for NULL in the text maps, so that a NULL column and an empty text remain distinct in the
// comparisons.
constexpr char16_t kNull[] = u"<null>";

class ConfigTablesTest : public ::testing::Test {
 protected:
  // The order of these three members matters: Admin is initialised by calling Open, which already
  // uses both the engine and the folder. On the way out the engine goes first, while its folder
  // still exists.
  qvs_test::TempFolder Folder;
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TVODLocalSessionManager* Admin = Open(u"Admin", u"Administrator", u"ZorvaNight");

  TVODLocalSessionManager* Open(const std::u16string& Name, const std::u16string& User,
                                const std::u16string& Password) {
    TVODLocalSessionManager* Session = NewSession(*Engine, {U16(Folder.str())});
    Session->Open(u"qvs", Name, u"");
    Session->Login(User, Password);
    return Session;
  }

  // Every live row of a system table as the session reads it, each column
  // as text; NULL as kNull.
  std::vector<Row> Rows(TVODLocalSessionManager& Session, const std::u16string& Table, bool ManualRefresh = false) {
    TVODTableManager& Manager = TableOf(*Session.ConfigDatabaseManager(), Table);
    // The read lock is given back right after the check, before the rows are fetched.
    // ManualRefresh is passed on for tests that need a change made in another session.
    Manager.CheckForChanges(ManualRefresh);
    Manager.UnlockObject(ltRead);
    std::vector<Row> Result;
    // Row numbers start at 1 and run up to the physical count, which may be larger than the number
    // of rows returned: a number that yields no row, or one with a status other than 0, is passed
    // over.
    for (int32_t Number = 1; Number <= Manager.GetPhysicalRowCount(); ++Number) {
      RowBuffer Buffer(Manager);
      if (!Manager.GetRowByNumber(Number, *Buffer.Slot) || Buffer.Slot->Status() != 0) continue;
      Buffer.Values->SetRow(Buffer.Slot.get());
      Row Values;
      TVODColumns& Columns = Manager.Table().Columns();
      for (int32_t i = 0; i < Columns.Count(); ++i) {
        TVODValue* V = Buffer.Values->Items(i);
        Values[Columns.Objects(i)->Name()] = V->Null() ? std::u16string(kNull) : V->AsString();
      }
      Result.push_back(std::move(Values));
    }
    return Result;
  }
  std::vector<std::u16string> Column(TVODLocalSessionManager& Session, const std::u16string& Table,
                                     const std::u16string& Name) {
    std::vector<std::u16string> Result;
    // Indexing the map with a column that does not exist gives an empty text, not kNull, so a
    // misspelt name shows up as a failed comparison.
    for (Row& R : Rows(Session, Table)) Result.push_back(R[Name]);
    return Result;
  }
  // The password has to be set between the two calls, since EndCreateUser finishes the new user.
  void CreateUser(const std::u16string& Name, const std::u16string& Password) {
    TVODUser* User = Admin->BeginCreateUser(Name);
    User->SetPassword(Password);
    Admin->EndCreateUser(User);
  }
};

TEST_F(ConfigTablesTest, TheTwentySixTablesAreRegisteredInOrder) {
  TVODSchema& Schema = *Admin->ConfigDatabaseManager()->Catalog()->DefaultSchema();
  const std::vector<std::u16string> Expected = {
      u"DataTypes",         u"Collations",       u"Modules",        u"TextFilters",       u"WordGenerators",
      u"Migrators",         u"MigratorParams",   u"MigratorTables", u"MigratorViews",     u"MigratorFunctions",
      u"MigratorProcedures", u"LogEvents",       u"Backups",        u"ServerSessions",    u"ServerSessionLocks",
      u"ServerSessionStatistics", u"Updates",    u"Users",          u"Roles",             u"UserRoles",
      u"Databases",         u"DatabasePrivileges", u"Jobs",         u"Stores",            u"Files",
      u"StorePrivileges"};
  // Compared as a whole list, so a table that is missing, added or moved fails the test.
  std::vector<std::u16string> Names;
  for (int32_t i = 0; i < Schema.Tables().Count(); ++i) Names.push_back(Schema.Tables().Objects(i)->Name());
  EXPECT_EQ(Names, Expected);
  // "Jobs" is checked because its two flags differ, which would reveal them being swapped on the
  // way from the list to the table.
  auto* Jobs = static_cast<TVODBaseTable*>(Schema.Tables().FindByName(u"Jobs", true));
  EXPECT_TRUE(Jobs->AlwaysLoadTable());
  EXPECT_FALSE(Jobs->NonCatalogTableLoad());
  EXPECT_TRUE(Jobs->SystemObject());
  // The columns are the list class's.
  EXPECT_EQ(Rows(*Admin, u"DataTypes").size(), 34u);
  EXPECT_EQ(Rows(*Admin, u"DataTypes").front()[u"Name"], u"Char");
}

TEST_F(ConfigTablesTest, ANonAdministratorSeesOnlyHimselfHisRolesAndNoJobsOrEvents) {
  CreateUser(u"Clerk", u"till");
  TVODLocalSessionManager* Clerk = Open(u"Till", u"Clerk", u"till");

  EXPECT_EQ(Column(*Admin, u"Users", u"Name"), (std::vector<std::u16string>{u"System", u"Administrator", u"Clerk"}));
  EXPECT_EQ(Column(*Clerk, u"Users", u"Name"), (std::vector<std::u16string>{u"Clerk"}));
  // The test grants Clerk nothing, so "Public" is a role a new user has from the start. The next
  // line finds it again as his single role grant.
  EXPECT_EQ(Column(*Clerk, u"Roles", u"Name"), (std::vector<std::u16string>{u"Public"}));
  EXPECT_EQ(Column(*Clerk, u"UserRoles", u"GrantedTo"), (std::vector<std::u16string>{u"Clerk"}));
  EXPECT_TRUE(Rows(*Clerk, u"Jobs").empty());
  EXPECT_TRUE(Rows(*Clerk, u"LogEvents").empty());
  EXPECT_FALSE(Rows(*Admin, u"LogEvents").empty());
  // Paths are an administrator's to see.
  AddDatabase(*Admin, u"Shop2", U16((Folder / "Shop2").string()));
  // Until this grant Clerk has no privilege of his own on the database; below it appears as the
  // entry granted to "Clerk".
  Admin->GrantPrivilege(u"Clerk", u"Shop2", kPrivilegeSelect, 0);
  // The database and the grant were made in the administrator's session, so Clerk's session is
  // asked for a manual refresh.
  std::vector<Row> Seen = Rows(*Clerk, u"Databases", true);
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_EQ(Seen[0][u"Path"], kNull);
  // His own grants and those of his roles; the administrator sees more.
  EXPECT_EQ(Column(*Clerk, u"DatabasePrivileges", u"GrantedTo"), (std::vector<std::u16string>{u"Public", u"Clerk"}));
  // Clerk saw exactly two entries, so anything above 2 proves that grants to others were held back
  // from him.
  EXPECT_GT(Rows(*Admin, u"DatabasePrivileges", true).size(), 2u);
  EXPECT_NE(Rows(*Admin, u"Databases", true)[0][u"Path"], kNull);
  // Only salted hashes are kept, and they are shown to nobody.
  for (Row& R : Rows(*Admin, u"Users")) EXPECT_EQ(R[u"Password"], kNull) << ToUtf8(R[u"Name"]);
}

TEST_F(ConfigTablesTest, DatabasesHideTheSystemDatabasesAndTheCatalogInfoOnRequest) {
  // The folder is made beforehand because the filler leaves the catalog columns NULL when the
  // catalog cannot be read, and this test expects a character set.
  std::filesystem::create_directories(Folder / "Shop2");
  AddDatabase(*Admin, u"Shop2", U16((Folder / "Shop2").string()));
  std::vector<Row> Databases = Rows(*Admin, u"Databases");
  // One row, although the session also has its "Configuration" database: that one must be hidden
  // even from an administrator.
  ASSERT_EQ(Databases.size(), 1u);
  EXPECT_EQ(Databases[0][u"Name"], u"Shop2");
  EXPECT_EQ(Databases[0][u"Path"], U16((Folder / "Shop2").string()));
  EXPECT_EQ(Databases[0][u"CatalogCharacterSet"], u"Unicode");
  EXPECT_NE(Databases[0][u"CreateSQL"], kNull);

  TVODLocalSessionManager* Quiet = NewSession(*Engine, {U16(Folder.str())});
  // Set before the session opens, so its first load of "Databases" already follows it. The row
  // must still be there, with just the two catalog columns NULL.
  Quiet->Settings().SetShowCatalogInfo(false);
  OpenAndLogin(*Quiet, u"Quiet");
  Databases = Rows(*Quiet, u"Databases");
  ASSERT_EQ(Databases.size(), 1u);
  EXPECT_EQ(Databases[0][u"CatalogCharacterSet"], kNull);
  EXPECT_EQ(Databases[0][u"CatalogVersion"], kNull);
}

TEST_F(ConfigTablesTest, StoreSecretsAreNullForAnAdministratorToo) {
  TVODStore* Store = static_cast<TVODStore*>(Admin->BeginCreateObject(TVODLocalSessionManager::ckStore, u"Remote"));
  // Type 2 sends the filler down the remote branch, the one that shows connection settings and so
  // the place where a secret could slip in.
  Store->SetStoreType(2);
  Store->SetHostName(u"shop.example");
  Store->SetUserName(u"u");
  Store->SetPassword(u"secret-password");
  Store->SetSignature(u"secret-signature");
  Store->SetEncryptionPassword(u"secret-key");
  Admin->EndCreateObject(TVODLocalSessionManager::ckStore, Store);
  std::vector<Row> Stores = Rows(*Admin, u"Stores");
  ASSERT_EQ(Stores.size(), 1u);
  Row& R = Stores[0];
  EXPECT_EQ(R[u"Type"], u"Remote");
  EXPECT_EQ(R[u"Host"], u"shop.example");
  for (const char16_t* Secret : {u"Password", u"Signature", u"EncryptionPassword"}) EXPECT_EQ(R[Secret], kNull);
  // Sweeps every column, the CREATE text included. It works because all three secret values
  // contain the word "secret"; a new one must contain it too, and no harmless setting may.
  for (auto& [Name, Value] : R) EXPECT_EQ(Value.find(u"secret"), std::u16string::npos) << ToUtf8(Name);
}

TEST_F(ConfigTablesTest, ChangesShowAtTheNextReadAndServerTablesStayEmpty) {
  TVODLocalSessionManager* Other = Open(u"Other", u"Administrator", u"ZorvaNight");
  // This read also loads the table in the second session, as empty. The later read therefore has
  // to replace rows that were already loaded, not just load them for the first time.
  EXPECT_TRUE(Rows(*Other, u"Databases").empty());
  AddDatabase(*Admin, u"Shop2", U16((Folder / "Shop2").string()));
  // A manual refresh reads the configuration again.
  EXPECT_EQ(Rows(*Other, u"Databases", true).size(), 1u);

  // Jobs are refilled on a refresh once marked, as ENABLE and DISABLE do.
  TVODConfigObject* Job = Admin->BeginCreateObject(TVODLocalSessionManager::ckJob, u"Nightly");
  static_cast<TVODJob*>(Job)->Definition().SetExpression(u"JOB \"Nightly\"\r\nBEGIN\r\nEND");
  Admin->EndCreateObject(TVODLocalSessionManager::ckJob, Job);
  // Read once before the change, so that the table is loaded with "TRUE" and the second read
  // proves a refill.
  EXPECT_EQ(Column(*Admin, u"Jobs", u"Enabled"), (std::vector<std::u16string>{u"TRUE"}));
  Admin->DisableJob(u"Nightly");
  // Marks the table by hand, after which an ordinary read without manual refresh has to show
  // "FALSE".
  Admin->ResetJobsTable();
  EXPECT_EQ(Column(*Admin, u"Jobs", u"Enabled"), (std::vector<std::u16string>{u"FALSE"}));

  // Nothing was set up for these tables: no store was named for backups, updates or files, and no
  // migrator was chosen. Each must load without an error and give no rows.
  for (const char16_t* Table : {u"ServerSessions", u"ServerSessionLocks", u"ServerSessionStatistics", u"Backups",
                                u"Updates", u"Files", u"MigratorTables"})
    EXPECT_TRUE(Rows(*Admin, Table, true).empty()) << ToUtf8(Table);
}

}  // namespace

namespace {

// The store tables list the store a SET statement named, read again on
// each refresh; no store set lists nothing.
TEST_F(ConfigTablesTest, FilesListTheStoreTheSessionNamed) {
  const std::filesystem::path Shelf = Folder.path() / "Shelf";
  std::filesystem::create_directories(Shelf);
  TVODStore* Store = static_cast<TVODStore*>(Admin->BeginCreateObject(TVODLocalSessionManager::ckStore, u"Shelf"));
  Store->SetPath(U16(Shelf.string()));
  Admin->EndCreateObject(TVODLocalSessionManager::ckStore, Store);
  { std::ofstream(Shelf / "a.txt") << "a"; }
  EXPECT_TRUE(Rows(*Admin, u"Files", true).empty());
  Admin->SetFilesStore(u"Shelf");
  // No manual refresh here, although "Files" was read as empty just before: naming the store has
  // to be enough for the next read.
  EXPECT_EQ(Column(*Admin, u"Files", u"Name"), (std::vector<std::u16string>{u"a.txt"}));
  { std::ofstream(Shelf / "b.txt") << "b"; }
  // The second file was written to the folder directly, without the session taking part, so only
  // listing the store again can find it.
  EXPECT_EQ(Rows(*Admin, u"Files", true).size(), 2u);
  // Backups are listed from a store setting of their own, so naming one for files must not fill
  // this table.
  EXPECT_TRUE(Rows(*Admin, u"Backups", true).empty());
}

TEST_F(ConfigTablesTest, ReadingModulesRunsNoModuleCode) {
  // Not a library: any attempt to load it would fail and be logged.
  std::ofstream(Folder / "filters.so") << "not a library";
  TVODConfigObject* Module = Admin->BeginCreateObject(TVODLocalSessionManager::ckModule, u"Filters");
  static_cast<TVODModule*>(Module)->SetPath(U16((Folder / "filters.so").string()));
  Admin->EndCreateObject(TVODLocalSessionManager::ckModule, Module);

  std::vector<Row> Modules = Rows(*Admin, u"Modules");
  ASSERT_EQ(Modules.size(), 1u);
  EXPECT_EQ(Modules[0][u"Name"], u"Filters");
  // The path comes from the configuration object, so an administrator sees it without the library
  // being touched.
  EXPECT_EQ(Modules[0][u"FilePath"], U16((Folder / "filters.so").string()));
  for (const char16_t* Column : {u"FileVersion", u"FileDescription", u"Type", u"CharacterSet"})
    EXPECT_EQ(Modules[0][Column], kNull) << ToUtf8(Column);
  // The SQL columns are filled last inside the filler's try block, so a value here shows that
  // nothing before them threw and was swallowed.
  EXPECT_NE(Modules[0][u"CreateSQL"], kNull);
  // Checked after the read: filling the row must not have loaded the module as a side effect.
  EXPECT_FALSE(static_cast<TVODModule*>(Admin->Config()->Modules()->FindByName(u"Filters", true))->ModuleLoaded());
  // A load that was tried and failed would show up here as an event of category "Error", even
  // though the filler itself hides exceptions. The log is read as administrator, since other users
  // would get no rows and the loop would prove nothing.
  for (Row& Event : Rows(*Admin, u"LogEvents")) EXPECT_NE(Event[u"Category"], u"Error") << ToUtf8(Event[u"Description"]);
}

}  // namespace
