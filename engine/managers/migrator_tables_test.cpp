// The migrator tables of "Configuration" over the fixture migrator module:
// empty until SET MIGRATOR, then what the module reports, its parameters
// as the session holds them, and empty again once the setting is cleared.

#include "engine/managers/migrator_tables.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/catalog/migrators.h"
#include "engine/catalog/module_test_util.h"
#include "engine/catalog/modules.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/values.h"
#include "engine/managers/test_managers_util.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

using Row = std::map<std::u16string, std::u16string>;
// Stands for null in a Row, so that a null value and an empty string do not compare as equal.
constexpr char16_t kNull[] = u"<null>";

// Gives each test a logged-in session whose configuration holds the fixture module and a migrator
// "Foreign" that uses it. No migrator is set yet, so a test can look at the empty state first.
class MigratorTablesTest : public ::testing::Test {
 protected:
  MigratorTablesTest() {
    OpenAndLogin(*Session);
    UpdateConfig(*Session, [&](TVODConfig& Config) {
      std::unique_ptr<TVODConfigObject> M = Config.Modules()->GetNewObject();
      auto* Module = static_cast<TVODModule*>(M.get());
      Module->SetName(u"ForeignModule");
      Module->SetPath(module_test::FixturePath(u"migrator"));
      Config.Modules()->Add(std::move(M));
      std::unique_ptr<TVODConfigObject> G = Config.Migrators()->GetNewObject();
      auto* Migrator = static_cast<TVODMigrator*>(G.get());
      Migrator->SetName(u"Foreign");
      // The module was moved into its list above; the raw pointer taken before that move is what
      // ties the migrator to it.
      Migrator->SetModule(Module);
      Config.Migrators()->Add(std::move(G));
    });
  }

  // Reads a table as text, one map per row keyed by column name. The check for changes comes
  // before the scan, so the rows belong to the present migrator setting.
  std::vector<Row> Rows(const std::u16string& Table) {
    TVODTableManager& Manager = TableOf(*Session->ConfigDatabaseManager(), Table);
    Manager.CheckForChanges(true);
    Manager.UnlockObject(ltRead);
    std::vector<Row> Result;
    // Row numbers start at 1. The physical count can include slots without a current row, so a
    // failed read or a non-zero status is skipped.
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
  // Keeps the table's row order, so a comparison with an expected list checks order too: Customers
  // must come before Orders.
  std::vector<std::u16string> Names(const std::u16string& Table) {
    std::vector<std::u16string> Result;
    for (Row& R : Rows(Table)) Result.push_back(R[u"Name"]);
    return Result;
  }
  TVODMigrator& Migrator() {
    return *static_cast<TVODMigrator*>(Session->Config()->Migrators()->FindByName(u"Foreign", true));
  }

  // The order of these members matters: the session is made from the engine and the folder, and
  // the engine is destroyed before the folder.
  qvs_test::TempFolder Folder;
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TVODLocalSessionManager* Session = NewSession(*Engine, {U16(Folder.str())});
};

TEST_F(MigratorTablesTest, TheNameTablesListWhatTheModuleReportsOnlyWhileAMigratorIsSet) {
  const std::vector<std::pair<const char16_t*, std::vector<std::u16string>>> Tables = {
      {u"MigratorTables", {u"Customers", u"Orders"}},
      {u"MigratorViews", {u"CustView"}},
      {u"MigratorFunctions", {u"Tax"}},
      {u"MigratorProcedures", {u"Purge"}}};
  for (const auto& [Table, Expected] : Tables) EXPECT_TRUE(Rows(Table).empty()) << ToUtf8(Table);
  Session->SetMigrator(u"Foreign");
  for (const auto& [Table, Expected] : Tables) EXPECT_EQ(Names(Table), Expected) << ToUtf8(Table);
  // The module is closed again after each fill.
  EXPECT_EQ(Migrator().ModuleHandle(), 0);
  // An empty name clears the setting. The tables held rows a moment ago, so this also shows that a
  // fill replaces the earlier one.
  Session->SetMigrator(u"");
  for (const auto& [Table, Expected] : Tables) EXPECT_TRUE(Rows(Table).empty()) << ToUtf8(Table);
}

TEST_F(MigratorTablesTest, ParamsShowTheValuesTheMigratorHoldsWithTheirTypeColumns) {
  Session->SetMigrator(u"Foreign");
  // A fresh module instance describes no parameters.
  EXPECT_TRUE(Rows(u"MigratorParams").empty());

  // The values go into the migrator's own list. When the fill opens the module, SetParams passes
  // them on and CallGetParams reads them back, and the expected rows check that round trip.
  TVODParamValues& Held = Migrator().ParamValues();
  TVODParamValue* Folder = Held.CreateNew();
  Folder->SetName(u"Folder");
  Folder->SetParamType(1);
  Folder->SetDataType(kTypeChar);
  Folder->SetLength(30);
  Folder->SetAsString(u"/data/old");
  TVODParamValue* Limit = Held.CreateNew();
  Limit->SetName(u"Limit");
  Limit->SetParamType(3);
  Limit->SetDataType(kTypeDecimal);
  Limit->SetScale(2);
  // Four decimal places are implied in the raw number: 125000 / 10000 = 12.5, the text expected in
  // DefaultValue.
  Limit->SetAsCurrency(Currency::FromRaw(125000));
  // With no mode and no value set, this one covers the "Unknown" mode and a null default.
  TVODParamValue* Empty = Held.CreateNew();
  Empty->SetName(u"Since");
  Empty->SetDataType(kTypeDate);
  Session->SetMigrator(u"Foreign");  // marks the tables for a new fill

  const std::vector<Row> Params = Rows(u"MigratorParams");
  ASSERT_EQ(Params.size(), 3u);
  // One column with its expected text in the three rows, in the order the parameters were created.
  struct Expect {
    const char16_t* Column;
    std::u16string Values[3];
  };
  for (const Expect& E : {Expect{u"Name", {u"Folder", u"Limit", u"Since"}},
                          Expect{u"Mode", {u"In", u"InOut", u"Unknown"}},
                          Expect{u"Collation", {u"UNI", kNull, kNull}},
                          Expect{u"Length", {u"30", kNull, kNull}},
                          Expect{u"Precision", {kNull, u"19", kNull}},
                          Expect{u"Scale", {kNull, u"2", kNull}},
                          Expect{u"DefaultValue", {u"/data/old", u"12.5", kNull}}}) {
    for (size_t i = 0; i < 3; ++i) {
      // Looked up with find, so a column missing from the table fails the test by name and is not
      // mistaken for a null value.
      auto Found = Params[i].find(E.Column);
      ASSERT_NE(Found, Params[i].end()) << ToUtf8(E.Column);
      EXPECT_EQ(Found->second, E.Values[i]) << ToUtf8(E.Column) << " of row " << i;
    }
  }
  // Only the presence of a type name is checked, not its wording.
  EXPECT_NE(Params[0].at(u"Type"), kNull);
  // What the session holds is not replaced by the module's answer.
  EXPECT_EQ(Held.Count(), 3);
  EXPECT_EQ(Migrator().ModuleHandle(), 0);
}

}  // namespace
