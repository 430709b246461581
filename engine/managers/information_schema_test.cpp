/*
 * Tests the tables of the Information schema, which describe a database's catalog as rows: how
 * they are registered, filled, marked stale, refilled and limited to what the current user may
 * see. The fixture opens a database with two tables, and the tests change its catalog, users or
 * comparison state. They then read an information table back through one helper that opens it,
 * lets it check for changes and turns its rows into maps of text. Order matters throughout: a
 * table once filled keeps its rows until something marks it, so a test makes its change, lets the
 * mark happen and only then reads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/catalog/config_collections.h"
#include "engine/catalog/constraints.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/triggers.h"
#include "engine/catalog/privileges.h"
#include "engine/catalog/users.h"
#include "engine/catalog/views.h"
#include "engine/managers/database_migration.h"
#include "engine/managers/test_managers_util.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

using TRow = std::map<std::u16string, std::u16string>;
// Stands in for a null value in a row map, so that a test can tell null from an empty string. A
// column holding this very text would look the same as a null one.
constexpr char16_t kNull[] = u"<null>";

// Gives each test its own folder, engine and logged-in session, with the database Shop holding
// Items (Code, Qty) and Sales (Number). Expected row counts in the tests start from these two
// tables and three columns, so a change to the setup changes them too.
class InformationSchemaTest : public ::testing::Test {
 protected:
  // The default member initializers below have already run when this body starts, so Session is
  // usable here. The login comes first, and the database has to be added before it can be opened
  // and given tables.
  InformationSchemaTest() {
    OpenAndLogin(*Session);
    AddDatabase(*Session, u"Shop", u"Shop");
    UpdateConfig(*Session, [&](TVODConfig& Config) {
      auto User = std::make_unique<TVODUser>(&Config);
      User->SetName(u"Clerk");
      User->SetPassword(u"pw");
      User->SetLockSlot(Config.GetNewUserLockSlot());
      // Add takes over the user, which leaves the local pointer empty. The role is therefore
      // granted through the pointer that Add returns.
      TVODUser* Added = static_cast<TVODUser*>(Config.Users().Add(std::move(User)));
      Added->GrantRole(Config.SystemUser(), *Config.PublicRole());
    });
    Shop = OpenShop(*Session);
    AddTable(*Shop, u"Items", {u"Code", u"Qty"});
    AddTable(*Shop, u"Sales", {u"Number"});
  }

  // Every row of an information table, as column name -> text.
  static std::vector<TRow> Rows(TVODLocalDatabaseManager& Database, const std::u16string& Table) {
    // Opened anew for each read, by name from the schema Information, so a test that reads twice
    // goes through the change check twice. This is what lets a second call show refilled rows.
    TVODTableManager& Manager =
        static_cast<TVODTableManager&>(*Database.OpenSchemaObject(u"Information", Table, false));
    // The check comes before the row count is taken, because a table that is marked or not yet
    // loaded gets its rows here. The read lock is given back before the loop starts.
    Manager.CheckForChanges(false);
    Manager.UnlockObject(ltRead);
    std::vector<TRow> Result;
    // Row numbers start at 1 and run up to and including the physical count. That count can
    // include rows which cannot be fetched or whose status is not 0; both are skipped, so the
    // result may be shorter than the count.
    for (int32_t Number = 1; Number <= Manager.GetPhysicalRowCount(); ++Number) {
      RowBuffer Row(Manager);
      if (!Manager.GetRowByNumber(Number, *Row.Slot) || Row.Slot->Status() != 0) continue;
      Row.Values->SetRow(Row.Slot.get());
      TRow Values;
      TVODColumns& Columns = Manager.Table().Columns();
      // Starts at 1 to leave out column 0, which is therefore in none of the maps. Asking a map
      // for it with at() would throw.
      for (int32_t i = 1; i < Columns.Count(); ++i) {
        TVODValue& Value = *Row.Values->Items(i);
        // Nulls are replaced before AsString is called. Other values are compared as text, so a
        // test expects \"TRUE\" or \"2048\" and not a boolean or a number.
        Values[Columns.Column(i)->Name()] = Value.Null() ? std::u16string(kNull) : Value.AsString();
      }
      Result.push_back(std::move(Values));
    }
    return Result;
  }

  static std::vector<std::u16string> Column(const std::vector<TRow>& Rows, const std::u16string& Name) {
    std::vector<std::u16string> Result;
    // Keeps the order of the rows, so comparing the result with a list also checks the order. A
    // name that is not a column throws here and does not pass as an empty text.
    for (const TRow& Row : Rows) Result.push_back(Row.at(Name));
    return Result;
  }

  // A view of Items owned by the administrator that everyone may read.
  void AddView(const std::u16string& Name) {
    // The view is created, filled in, added and granted between BeginUpdate and EndUpdate, so it
    // reaches the catalog as one change. Information tables read after this call list it.
    TVODCatalogManager& Manager = *Shop->CatalogManager();
    Manager.BeginUpdate();
    TVODSchema& Schema = *Shop->Catalog()->DefaultSchema();
    std::unique_ptr<TVODConfigObject> Member = Schema.Views().GetNewObject(Session->CurrentUser());
    // A plain pointer is kept because Member is moved into the collection below, while the grants
    // still have to be made on the view after that.
    auto* View = static_cast<TVODView*>(Member.get());
    View->SetName(Name);
    View->Definition().SetExpression(u"SELECT Code FROM Items");
    View->SetLockSlot(Shop->Catalog()->GetNewVirtualTableLockSlot());
    Schema.Views().Add(std::move(Member));
    View->GrantDefaultPrivileges();
    // This extra grant to the public role is what lets the clerk see the view at all in the test
    // of definitions, and it is the one row he finds in ViewPrivileges.
    View->GrantPrivilege(Session->CurrentUser(), Session->Config()->PublicRole(), kPrivilegeSelect);
    Manager.EndUpdate();
  }

  // The order of these members matters: they are created top to bottom and destroyed in reverse.
  // The session needs the engine and the folder's path, and the engine is gone before the folder
  // is.
  qvs_test::TempFolder Folder;
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* Session = NewSession(*Engine, {U16(Folder.str())});
  // Not owned here; the constructor body sets it once the database has been opened.
  TVODLocalDatabaseManager* Shop = nullptr;
};

TEST_F(InformationSchemaTest, TheTwentyFiveTablesAreRegisteredInOrderAsReadOnlySystemTables) {
  const std::vector<std::u16string> Expected = {u"SchemaObjects",       u"SchemaDifference",
                                                u"Dependencies",        u"Tables",
                                                u"TemporaryTables",     u"TablePrivileges",
                                                u"TableColumns",        u"Constraints",
                                                u"ConstraintColumns",   u"Indexes",
                                                u"IndexColumns",        u"Triggers",
                                                u"TriggerColumns",      u"Views",
                                                u"TemporaryViews",      u"ViewPrivileges",
                                                u"ViewColumns",         u"ViewIndexes",
                                                u"ViewIndexColumns",    u"Procedures",
                                                u"ProcedurePrivileges", u"ProcedureParams",
                                                u"Functions",           u"FunctionPrivileges",
                                                u"FunctionParams"};
  TVODBaseTables& Tables = Shop->Catalog()->InformationSchema()->Tables();
  // Stops the test on a wrong count, since the loop below uses the table's position as an index
  // into Expected and would run past its end if there were more tables.
  ASSERT_EQ(Tables.Count(), static_cast<int32_t>(Expected.size()));
  for (int32_t i = 0; i < Tables.Count(); ++i) {
    TVODBaseTable* Table = Tables.Table(i);
    EXPECT_EQ(Table->Name(), Expected[static_cast<size_t>(i)]);
    EXPECT_TRUE(Table->SystemObject() && Table->Temporary() && Table->ReadOnly()) << i;
    EXPECT_FALSE(Table->AlwaysLoadTable() || Table->NonCatalogTableLoad()) << i;
  }
  // Each builds from its collection's description, the selection tables
  // included (their layout is that of any selection, difference or list
  // of dependencies).
  for (const std::u16string& Name : Expected) EXPECT_NO_THROW(Rows(*Shop, Name)) << ToUtf8(Name);
  // Position 2 is Dependencies in the list above. The loop has opened it by now, so its columns
  // are in place to be measured.
  TVODBaseTable* Deps = Tables.Table(2);
  auto Width = [&](const char16_t* Name) {
    return static_cast<TVODColumn*>(Deps->Columns().FindByName(Name, true))->Length();
  };
  EXPECT_EQ(Width(u"DependentType"), 40);
  EXPECT_EQ(Width(u"DependentParentType"), 15);
}

TEST_F(InformationSchemaTest, TablesColumnsAndSchemaObjectsListTheCatalog) {
  const std::vector<TRow> Tables = Rows(*Shop, u"Tables");
  EXPECT_EQ(Column(Tables, u"Name"), (std::vector<std::u16string>{u"Items", u"Sales"}));
  EXPECT_EQ(Tables[0].at(u"IndexPageSize"), u"2048");
  EXPECT_EQ(Tables[0].at(u"Published"), u"FALSE");
  EXPECT_EQ(Tables[0].at(u"PublishID"), kNull);  // only when published
  EXPECT_EQ(Tables[0].at(u"Description"), kNull);
  EXPECT_NE(Tables[0].at(u"CreateSQL").find(u"CREATE TABLE"), std::u16string::npos);

  const std::vector<TRow> Columns = Rows(*Shop, u"TableColumns");
  // Two columns of Items come first, then one of Sales: row 0 is Code, row 1 is Qty and row 2 is
  // Number. Ordinal positions count from 0 within a table, which is why Qty shows 1.
  ASSERT_EQ(Columns.size(), 3u);  // the hidden row identifier is left out
  EXPECT_EQ(Columns[0].at(u"TableName"), u"Items");
  EXPECT_EQ(Columns[1].at(u"Name"), u"Qty");
  EXPECT_EQ(Columns[1].at(u"OrdinalPos"), u"1");
  EXPECT_EQ(Columns[1].at(u"Type"), u"Integer");
  EXPECT_EQ(Columns[1].at(u"Nullable"), u"TRUE");
  EXPECT_EQ(Columns[1].at(u"Collation"), kNull);
  EXPECT_EQ(Columns[1].at(u"Length"), kNull);

  // The system primary key and its index are hidden.
  EXPECT_TRUE(Rows(*Shop, u"Constraints").empty());
  EXPECT_TRUE(Rows(*Shop, u"Indexes").empty());

  // Only searched for a type and a name, not compared as a whole, so further kinds of schema
  // objects may appear here without breaking the test.
  const std::vector<TRow> Objects = Rows(*Shop, u"SchemaObjects");
  std::vector<std::u16string> Types = Column(Objects, u"Type");
  EXPECT_NE(std::find(Types.begin(), Types.end(), u"Table"), Types.end());
  const std::vector<std::u16string> Names = Column(Objects, u"Name");
  EXPECT_NE(std::find(Names.begin(), Names.end(), u"Sales"), Names.end());
}

TEST_F(InformationSchemaTest, ACatalogChangeRefillsTheTablesAtTheirNextRead) {
  // This first read matters: it loads the table, so that the unloaded state seen further down must
  // come from the catalog change.
  EXPECT_EQ(Rows(*Shop, u"Tables").size(), 2u);
  TVODBaseTable* Info =
      static_cast<TVODBaseTable*>(Shop->Catalog()->InformationSchema()->Tables().FindByName(u"Tables", nullptr, true));
  // The catalog manager's write of the change marks every table.
  AddTable(*Shop, u"Stock", {u"Code"});
  // Has to be checked before the next call of Rows, which would fill the table again and hide the
  // mark.
  EXPECT_FALSE(Info->TableLoaded());
  EXPECT_EQ(Column(Rows(*Shop, u"Tables"), u"Name"), (std::vector<std::u16string>{u"Items", u"Sales", u"Stock"}));
}

TEST_F(InformationSchemaTest, DefinitionsOfAViewAreShownOnlyToAdministratorsAndItsOwner) {
  AddView(u"Codes");
  const std::vector<TRow> AsAdmin = Rows(*Shop, u"Views");
  ASSERT_EQ(AsAdmin.size(), 1u);
  EXPECT_EQ(AsAdmin[0].at(u"Definition"), u"SELECT Code FROM Items");
  EXPECT_NE(AsAdmin[0].at(u"CreateSQL"), kNull);
  EXPECT_NE(AsAdmin[0].at(u"DropSQL"), kNull);

  TVODUser* Admin = Session->CurrentUser();
  TVODUser* Clerk = static_cast<TVODUser*>(Session->Config()->Users().FindByName(u"Clerk", true));
  // Saves the administrator on the session's user stack before the clerk takes his place;
  // PopCurrentUser at the end brings him back.
  Session->PushCurrentUser();
  Session->SetCurrentUser(Clerk);
  // Views was already filled for the administrator. Switching users does not itself change the
  // catalog, so the tables are marked by hand to have the next read fill them for the clerk.
  Shop->CatalogChanged();
  const std::vector<TRow> AsClerk = Rows(*Shop, u"Views");
  ASSERT_EQ(AsClerk.size(), 1u);
  EXPECT_EQ(AsClerk[0].at(u"Name"), u"Codes");
  EXPECT_EQ(AsClerk[0].at(u"Definition"), kNull);
  EXPECT_EQ(AsClerk[0].at(u"CreateSQL"), kNull);
  EXPECT_EQ(AsClerk[0].at(u"DropSQL"), kNull);
  // He sees only what was granted to him or his roles: the public Select
  // on the view, never the owner's own grants.
  for (const TRow& Grant : Rows(*Shop, u"ViewPrivileges")) EXPECT_EQ(Grant.at(u"GrantedTo"), u"Public");
  // The loop above passes without checking anything when there are no rows, so this makes sure
  // that the public grant was really listed.
  EXPECT_FALSE(Rows(*Shop, u"ViewPrivileges").empty());
  Session->PopCurrentUser();
  EXPECT_EQ(Session->CurrentUser(), Admin);  // the fill restored the user stack
}

TEST_F(InformationSchemaTest, OnlyTheSessionsOwnTemporaryTablesAreListed) {
  TVODSchema& Schema = *Shop->Catalog()->DefaultSchema();
  EXPECT_TRUE(Rows(*Shop, u"TemporaryTables").empty());
  // Adds a temporary table straight to the schema, without a catalog update around it. The two
  // calls below differ in name and in the result set flag, so that flag alone decides which of
  // them is listed.
  auto AddTemporary = [&](const std::u16string& Name, bool EngineInternal) {
    std::unique_ptr<TVODConfigObject> Member = Schema.TemporaryTables().GetNewObject(Session->CurrentUser());
    auto* Table = static_cast<TVODBaseTable*>(Member.get());
    Table->SetName(Name);
    Table->SetTemporary(true);
    Table->SetTemporaryForSession(true);
    Table->SetResultSet(EngineInternal);
    Table->CreateSystemColumns();
    Schema.TemporaryTables().Add(std::move(Member));
    Table->GrantDefaultPrivileges();
  };
  AddTemporary(u"Work", false);
  // Flagged as a result set, so it must stay out of the list even after the refill: of the two
  // tables added, only Work is expected.
  AddTemporary(u"QueryResult", true);
  // Not refilled until the operation that made it says so.
  EXPECT_TRUE(Rows(*Shop, u"TemporaryTables").empty());
  // Marks this one information table by name. The reads before it still return the empty list from
  // the first fill.
  Shop->InformationTableChanged(u"TemporaryTables");
  EXPECT_EQ(Column(Rows(*Shop, u"TemporaryTables"), u"Name"), (std::vector<std::u16string>{u"Work"}));
}

TEST_F(InformationSchemaTest, AFailedFillLeavesTheTableEmptyNotLoadedAndTheUserRestored) {
  // A table whose rows do not fit its columns: the load method asks for a
  // column the table lacks.
  TVODBaseTable& Broken = Shop->AddInformationTable(
      TVODTableLoadClass(u"Broken",
                         [](TVODCatalog* CatalogToUse, TVODBaseTable& TableToUse) {
                           // Lays the table out with the columns of SchemaObjects, while the load
                           // method registered with it is the one for Tables. The layout itself
                           // builds, so the error arises during the fill.
                           TVODSchemaObjects(CatalogToUse->Config(), CatalogToUse->DefaultSchema())
                               .BuildTable(CatalogToUse, TableToUse);
                         }),
      &TVODLocalDatabaseManager::LoadTables);
  TVODUser* Admin = Session->CurrentUser();
  EXPECT_NE(ErrorOf([&] { Rows(*Shop, u"Broken"); }), "");
  EXPECT_FALSE(Broken.TableLoaded());
  EXPECT_EQ(Session->CurrentUser(), Admin);
  // The stack must be empty as well as the current user right: an entry left behind by the failed
  // fill would be brought back by a later, unrelated pop.
  EXPECT_EQ(Session->NumCurrentUsers(), 0);
  // The next read tries again, and the other tables are untouched.
  EXPECT_NE(ErrorOf([&] { Rows(*Shop, u"Broken"); }), "");
  EXPECT_EQ(Rows(*Shop, u"Tables").size(), 2u);
}

TEST_F(InformationSchemaTest, DependenciesPairAnObjectWithWhatDependsOnIt) {
  AddView(u"Codes");
  TVODView* View = static_cast<TVODView*>(Shop->Catalog()->DefaultSchema()->Views().FindByName(u"Codes", true));
  // Compiled before the tables are marked, so that the next fill of Dependencies finds the view
  // with its reference to Items worked out.
  View->Compile();
  Shop->CatalogChanged();
  bool Found = false;
  for (const TRow& Row : Rows(*Shop, u"Dependencies")) {
    // Name is the object that is used and DependentName the one that uses it: Items is read by the
    // view Codes. Other pairs may be present, so the loop looks for this one only.
    if (Row.at(u"Name") == u"Items" && Row.at(u"DependentName") == u"Codes") {
      Found = true;
      EXPECT_EQ(Row.at(u"Type"), u"Table");
      EXPECT_EQ(Row.at(u"DependentType"), u"View");
    }
  }
  EXPECT_TRUE(Found);
}

TEST_F(InformationSchemaTest, KeysIndexesAndTriggersAreListedWithTheirColumns) {
  TVODCatalogManager& Manager = *Shop->CatalogManager();
  Manager.BeginUpdate();
  TVODBaseTable& Items =
      *static_cast<TVODBaseTable*>(Shop->Catalog()->DefaultSchema()->Tables().FindByName(u"Items", nullptr, true));
  auto* Code = static_cast<TVODColumn*>(Items.Columns().FindByName(u"Code", true));
  auto* Qty = static_cast<TVODColumn*>(Items.Columns().FindByName(u"Qty", true));
  // Index, key and trigger are built alike: a new member comes from its collection, is set up
  // through a plain pointer, gets its column and is then moved in. The plain pointers are used
  // again after the move, for the links below and for the checks at the end.
  std::unique_ptr<TVODConfigObject> IndexMember = Items.Indexes().GetNewObject();
  auto* Index = static_cast<TVODIndex*>(IndexMember.get());
  Index->SetName(u"ByCode");
  Index->SetIndexType(3);
  std::unique_ptr<TVODConfigObject> IndexPart = Index->IndexColumns().GetNewObject();
  static_cast<TVODIndexColumn*>(IndexPart.get())->SetSourceColumn(Code);
  Index->IndexColumns().Add(std::move(IndexPart));
  Items.Indexes().Add(std::move(IndexMember));
  std::unique_ptr<TVODConfigObject> KeyMember = Items.Constraints().GetNewObject();
  auto* Key = static_cast<TVODConstraint*>(KeyMember.get());
  Key->SetName(u"CodeKey");
  // Constraint type 3 and index type 3 are both listed as \"Unique\" below, though each is a code
  // of its own collection.
  Key->SetConstraintType(3);
  std::unique_ptr<TVODConfigObject> KeyPart = Key->ConstraintColumns()->GetNewObject();
  static_cast<TVODConstraintColumn*>(KeyPart.get())->SetColumn(Code);
  Key->ConstraintColumns()->Add(std::move(KeyPart));
  Items.Constraints().Add(std::move(KeyMember));
  // The link is set from both sides, since each listing shows its own end: Constraints gives
  // ByCode as the enforcing index, and Indexes gives CodeKey as the owner.
  Key->SetEnforcingIndex(Index);
  Index->SetOwnerConstraint(Key);
  std::unique_ptr<TVODConfigObject> TriggerMember = Items.Triggers().GetNewObject();
  auto* Trigger = static_cast<TVODTrigger*>(TriggerMember.get());
  Trigger->SetName(u"Stamp");
  Trigger->SetActionTime(1);
  Trigger->SetActionType(2);
  Trigger->Definition().SetExpression(u"TRIGGER \"Stamp\"\r\nBEGIN\r\nEND");
  std::unique_ptr<TVODConfigObject> TriggerPart = Trigger->TriggerColumns().GetNewObject();
  static_cast<TVODTriggerColumn*>(TriggerPart.get())->SetColumn(Qty);
  Trigger->TriggerColumns().Add(std::move(TriggerPart));
  Items.Triggers().Add(std::move(TriggerMember));
  Manager.EndUpdate();

  const std::vector<TRow> Indexes = Rows(*Shop, u"Indexes");
  ASSERT_EQ(Indexes.size(), 1u);
  EXPECT_EQ(Indexes[0].at(u"Type"), u"Unique");
  EXPECT_EQ(Indexes[0].at(u"OwnerConstraint"), u"CodeKey");
  EXPECT_EQ(Indexes[0].at(u"IndexedWordLength"), kNull);
  const std::vector<TRow> IndexColumns = Rows(*Shop, u"IndexColumns");
  ASSERT_EQ(IndexColumns.size(), 1u);
  EXPECT_EQ(IndexColumns[0].at(u"ColumnName"), u"Code");
  EXPECT_EQ(IndexColumns[0].at(u"OrdinalPos"), u"0");
  const std::vector<TRow> Constraints = Rows(*Shop, u"Constraints");
  ASSERT_EQ(Constraints.size(), 1u);
  EXPECT_EQ(Constraints[0].at(u"Type"), u"Unique");
  EXPECT_EQ(Constraints[0].at(u"EnforcingIndex"), u"ByCode");
  EXPECT_EQ(Constraints[0].at(u"UpdateAction"), kNull);  // foreign keys only
  EXPECT_EQ(Column(Rows(*Shop, u"ConstraintColumns"), u"ColumnName"), std::vector<std::u16string>{u"Code"});
  const std::vector<TRow> Triggers = Rows(*Shop, u"Triggers");
  ASSERT_EQ(Triggers.size(), 1u);
  // Compared with the names the trigger itself gives for its codes 1 and 2, so the listing has to
  // agree with the trigger whatever the wording is.
  EXPECT_EQ(Triggers[0].at(u"ActionTime"), Trigger->ActionTimeName());
  EXPECT_EQ(Triggers[0].at(u"ActionType"), Trigger->ActionTypeName());
  EXPECT_EQ(Triggers[0].at(u"Condition"), kNull);
  EXPECT_EQ(Triggers[0].at(u"Enabled"), u"TRUE");
  EXPECT_EQ(Column(Rows(*Shop, u"TriggerColumns"), u"ColumnName"), std::vector<std::u16string>{u"Qty"});
}

TEST_F(InformationSchemaTest, TwoSessionsFillTheirOwnCopies) {
  TestSession* Other = NewSession(*Engine, {U16(Folder.str())});
  OpenAndLogin(*Other, u"Other");
  // Both sessions share the engine and the folder, but each has its own database manager, and with
  // it its own information tables to fill and mark.
  TVODLocalDatabaseManager* OtherShop = OpenShop(*Other);
  // Both keep their information table open after filling it.
  EXPECT_EQ(Rows(*Shop, u"Tables").size(), 2u);
  EXPECT_EQ(Rows(*OtherShop, u"Tables").size(), 2u);
  AddTable(*Shop, u"Stock", {u"Code"});
  EXPECT_EQ(Rows(*Shop, u"Tables").size(), 3u);
  // The other session reads the changed catalog file, which marks its
  // tables too.
  OtherShop->ReadCatalogSource();
  // Without the reading of the catalog just before, nothing in this test would have told the
  // second session of Stock. Its count goes from 2 to 3 only after that.
  EXPECT_EQ(Rows(*OtherShop, u"Tables").size(), 3u);
}

TEST_F(InformationSchemaTest, TheTablesAreRegisteredWhenTheSchemaIsFirstLookedAt) {
  TVODSchema& Information = *Shop->Catalog()->InformationSchema();
  // Opened, tables added, nothing read from Information: still pending,
  // and a catalog change meanwhile has nothing to mark.
  EXPECT_TRUE(Shop->InformationSchemaCreated());
  // Asked of the schema before Tables() is called, because that call is what registers the tables
  // and ends the pending state. Swapping the two would make this check fail.
  EXPECT_TRUE(Information.TablesPending());
  AddTable(*Shop, u"Stock", {u"Code"});
  EXPECT_TRUE(Information.TablesPending());
  TVODBaseTables& Tables = Information.Tables();
  EXPECT_FALSE(Information.TablesPending());
  ASSERT_EQ(Tables.Count(), 25);
  EXPECT_EQ(Tables.Objects(0)->Name(), u"SchemaObjects");
  EXPECT_EQ(Tables.Objects(3)->Name(), u"Tables");
  EXPECT_EQ(Tables.Objects(24)->Name(), u"FunctionParams");
  // Registering does not fill: the tables exist with their names but hold no rows until one is
  // read, as the last line does for Tables.
  for (int32_t i = 0; i < Tables.Count(); ++i) EXPECT_FALSE(Tables.Table(i)->TableLoaded()) << i;
  EXPECT_EQ(Information.VirtualTables().Count(), 25);
  EXPECT_EQ(Rows(*Shop, u"Tables").size(), 3u);
}

TEST_F(InformationSchemaTest, TheCacheDatabaseHasNoInformationTables) {
  TVODDatabaseContainer* Cache = CacheDatabase(*Session->Config());
  ASSERT_NE(Cache, nullptr);
  TVODLocalDatabaseManager* Manager = Session->GetDatabaseManager(*Cache);
  // The schema object itself can still be reached for this database, but its list of tables stays
  // empty, even after the call that registers them elsewhere.
  EXPECT_FALSE(Manager->InformationSchemaCreated());
  EXPECT_EQ(Manager->Catalog()->InformationSchema()->Tables().Count(), 0);
}

}  // namespace

namespace {

// COMPARE DATABASE fills SchemaDifference with the statements that turn
// Shop into the target; comparing with itself empties it again.
TEST_F(InformationSchemaTest, SchemaDifferenceShowsTheStatementsOfTheLastComparison) {
  EXPECT_TRUE(Rows(*Shop, u"SchemaDifference").empty());
  AddDatabase(*Session, u"Target", u"Target");
  TVODLocalDatabaseManager* Target = OpenShop(*Session, u"Target");
  // Given the same columns as in Shop, so that the comparison has nothing to report for Items.
  AddTable(*Target, u"Items", {u"Code", u"Qty"});
  AddTable(*Target, u"Stock", {u"Level"});

  // The order of the arguments sets the direction: the statements change the first database into
  // the second. Stock is therefore created and Sales dropped, and the rows are read from Shop.
  ASSERT_TRUE(CompareDatabase(*Shop, *Target, u";"));
  // Stock is missing in Shop, Sales is not in the target; Items is alike.
  std::map<std::u16string, std::u16string> Alter;
  for (const TRow& Row : Rows(*Shop, u"SchemaDifference")) {
    EXPECT_NE(Row.at(u"Type"), kNull) << ToUtf8(Row.at(u"Name"));
    Alter[Row.at(u"Name")] = Row.at(u"AlterSQL");
  }
  // Uses count because operator[] would add an empty entry for a missing name.
  EXPECT_EQ(Alter.count(u"Items"), 0u);
  ASSERT_EQ(Alter.count(u"Stock"), 1u);
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // statement begins with the text.
  EXPECT_EQ(Alter[u"Stock"].rfind(u"CREATE TABLE \"Stock\"", 0), 0u) << ToUtf8(Alter[u"Stock"]);
  EXPECT_NE(Alter[u"Stock"].find(u"\"Level\" INTEGER"), std::u16string::npos);
  EXPECT_EQ(Alter[u"Sales"], u"DROP TABLE \"Sales\"");

  // The table still holds the rows for Stock and Sales at this point, so an empty result shows
  // that a comparison replaces the earlier rows and does not add to them.
  ASSERT_TRUE(CompareDatabase(*Shop, *Shop, u";"));
  EXPECT_TRUE(Rows(*Shop, u"SchemaDifference").empty());
}

}  // namespace
