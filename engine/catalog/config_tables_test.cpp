/*
 * Checks the column and index layouts that BuildConfigTable gives to the tables of the
 * configuration database. The fixture holds one configuration and one catalog, builds fresh tables
 * through the overload that takes a collection or the one that takes a table name, and condenses a
 * layout into a short string that is compared with a literal. One test compares full layouts, one
 * compares counts and buffer sizes and expects an error for an unknown name, and one repeats a
 * build after the character set has changed. No rows are written or read; the tables serve just as
 * definitions.
 */
#include "engine/catalog/config_tables.h"

#include <gtest/gtest.h>

#include "engine/catalog/catalog.h"
#include "engine/catalog/catalog_test_util.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/jobs.h"
#include "engine/catalog/migrators.h"
#include "engine/catalog/modules.h"
#include "engine/catalog/stores.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/text_filters.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/string_utils.h"
#include "platform/rtl/text.h"

using catalog_test::ExpectEngineError;

namespace {

// Catalog receives the address of Config, so Config must stay declared first: members are
// constructed in declaration order and destroyed in reverse, which keeps the configuration alive
// for as long as the catalog.
class ConfigTablesTest : public ::testing::Test {
 protected:
  TVODConfig Config{catalog_test::FastSettings()};
  TVODCatalog Catalog{&Config};

  // Goes through the overload that takes a collection object. The caller owns the table, which is
  // given pointers to the fixture's Config and Catalog and so should not outlive the test.
  std::unique_ptr<TVODBaseTable> Build(const TVODConfigObjects& Collection) {
    auto Table = std::make_unique<TVODBaseTable>(&Config, nullptr, &Catalog);
    BuildConfigTable(Collection, &Catalog, *Table);
    return Table;
  }

  // "Name:type" per column after the row identifier: V varchar (with its
  // length, "ci" when it ignores case), C clob, I integer, L bigint, B
  // Boolean, D decimal, DT date, T time, TS timestamp.
  static std::u16string Shape(TVODBaseTable& Table) {
    std::u16string Result;
    // Column 0 is the row identifier, so the loop starts at 1. A varchar of length 40 named Name
    // that ignores case comes out as "Name:V40ci " with its trailing space, which is why the
    // expected literals end in a space too.
    for (int32_t i = 1; i < Table.Columns().Count(); ++i) {
      TVODColumn* C = Table.Columns().Column(i);
      std::u16string Type;
      switch (C->DataType()) {
        case 1: Type = u"V" + IntToText(C->Length()); break;
        case 3: Type = u"C"; break;
        case 4: Type = u"B"; break;
        case 6: Type = u"I"; break;
        case 7: Type = u"L"; break;
        case 9: Type = u"D" + IntToText(C->Scale()); break;
        case 10: Type = u"DT"; break;
        case 11: Type = u"T"; break;
        case 12: Type = u"TS"; break;
        // No expected literal contains a question mark, so a column of an unlisted type makes the
        // comparison fail with the column's name in view.
        default: Type = u"?";
      }
      if (C->IgnoreCase()) Type += u"ci";
      Result += C->Name() + u":" + Type + u" ";
    }
    return Result;
  }

  // The result carries names alone, so the two checks inside tie each name to a structure: one
  // column per index, and the index named after that column. They are EXPECT checks, so a mismatch
  // is reported and the loop goes on.
  static std::u16string IndexNames(TVODBaseTable& Table) {
    std::u16string Result;
    for (int32_t i = 0; i < Table.Indexes().Count(); ++i) {
      auto* Index = static_cast<TVODIndex*>(Table.Indexes().Objects(i));
      EXPECT_EQ(Index->IndexColumns().Count(), 1);
      EXPECT_EQ(Index->IndexColumns().IndexColumn(0)->SourceColumn()->Name(), Index->Name());
      Result += Index->Name() + u" ";
    }
    return Result;
  }
};

TEST_F(ConfigTablesTest, TablesOfTheConfigurationObjects) {
  struct Case {
    std::unique_ptr<TVODConfigObjects> Collection;
    std::u16string Shape;
    std::u16string Indexes;
  };
  // Columns and indexes are compared in position order, so two swapped columns fail the test just
  // as a changed length does.
  Case Cases[] = {
      {std::make_unique<TVODModules>(&Config),
       u"Name:V40ci Description:C FilePath:V255ci FileVersion:V15ci FileDescription:C Type:V30ci "
       u"CharacterSet:V30ci CreateSQL:Cci DropSQL:Cci ",
       u"Name "},
      {std::make_unique<TVODTextFilters>(&Config),
       u"Name:V40ci Description:C Type:V15ci ModuleName:V255ci CreateSQL:Cci DropSQL:Cci ", u"Name "},
      {std::make_unique<TVODMigratorParams>(&Config),
       u"Name:V40ci Mode:V15ci Type:V30ci Collation:V40ci Length:I Precision:I Scale:I DefaultValue:V60 "
       u"OrdinalPos:I ",
       u"Name "},
      {std::make_unique<TVODDatabaseContainers>(&Config),
       u"Name:V40ci Description:C Attributes:C Path:V255ci InMemory:B EncryptedCatalog:B DefaultCollation:V40ci "
       u"CatalogCharacterSet:V30ci CatalogVersion:D2 CreateSQL:Cci DropSQL:Cci ",
       u"Name "},
      {std::make_unique<TVODJobs>(&Config),
       u"Name:V40ci Description:C Attributes:C Version:D2 Category:V15ci UserName:V40ci StartDate:DT EndDate:DT "
       u"Type:V15ci Interval:I Days:V60ci DayNumber:I DayOfMonth:V15ci Months:V60ci StartTime:T EndTime:T "
       u"Definition:C LastRun:TS NextRun:TS Enabled:B CreateSQL:Cci DropSQL:Cci ",
       u"Name "},
      {std::make_unique<TVODStores>(&Config),
       u"Name:V40ci Description:C Attributes:C Type:V15ci Path:V255ci Address:V16ci Host:V60ci Port:I "
       u"Service:V60ci UserName:V40ci Password:V60 RemoteStore:V40ci Signature:V60 Encrypted:B "
       u"EncryptionPassword:V60 Compression:I Timeout:I Ping:B PingInterval:I CreateSQL:Cci DropSQL:Cci ",
       u"Name "},
      {std::make_unique<TVODStoreFiles>(&Config), u"Name:V255ci CreatedOn:TS ModifiedOn:TS Size:L ",
       u"Name CreatedOn ModifiedOn "},
      {std::make_unique<TVODSelectedConfigObjects>(&Config),
       u"ParentName:V40ci ParentType:V30ci Name:V40ci Type:V30ci CreateSQL:Cci PostCreateSQL:Cci PreDropSQL:Cci "
       u"DropSQL:Cci ",
       u"ParentName ParentType Name Type "},
      {std::make_unique<TVODConfigObjectsDifference>(&Config),
       u"ParentName:V40ci ParentType:V30ci Name:V40ci Type:V30ci AlterSQL:Cci ", u"ParentName ParentType Name Type "},
      {std::make_unique<TVODDependencies>(&Config),
       u"ParentName:V40ci ParentType:V15ci Name:V40ci Type:V15ci DependentParentName:V40ci DependentParentType:V15ci "
       u"DependentName:V40ci DependentType:V40ci ",
       u"ParentName ParentType Name Type DependentParentName DependentParentType DependentName DependentType "},
      {std::make_unique<TVODServerSessionLocks>(&Config),
       u"SessionID:I SessionName:V40ci DatabaseName:V40ci ObjectName:V40ci ObjectType:V15ci LockType:V15ci "
       u"Number:I ",
       u"SessionID SessionName DatabaseName "},
  };
  for (Case& C : Cases) {
    // Failures in the loop body share the same source positions, so the trace adds the table name
    // to tell the cases apart.
    SCOPED_TRACE(ToUtf8(C.Collection->GetTableName()));
    auto Table = Build(*C.Collection);
    EXPECT_EQ(Table->Columns().Column(0)->Name(), u"__RowID");
    EXPECT_EQ(Shape(*Table), C.Shape);
    EXPECT_EQ(IndexNames(*Table), C.Indexes);
  }
}

TEST_F(ConfigTablesTest, EveryTableOfTheConfigurationDatabaseBuilds) {
  // The tables the session manager makes, in its order, with their
  // column counts (without the row identifier) and index counts.
  struct Case {
    const char16_t* Name;
    int32_t Columns;
    int32_t Indexes;
  };
  const Case Cases[] = {
      {u"DataTypes", 3, 1},       {u"Collations", 2, 1},         {u"Modules", 9, 1},
      {u"TextFilters", 6, 1},     {u"WordGenerators", 5, 1},     {u"Migrators", 5, 1},
      {u"MigratorParams", 9, 1},  {u"MigratorTables", 1, 1},     {u"MigratorViews", 1, 1},
      {u"MigratorFunctions", 1, 1}, {u"MigratorProcedures", 1, 1}, {u"LogEvents", 16, 4},
      {u"Backups", 12, 2},        {u"ServerSessions", 10, 2},    {u"ServerSessionLocks", 7, 3},
      {u"ServerSessionStatistics", 14, 4}, {u"Updates", 10, 2},  {u"Users", 7, 1},
      {u"Roles", 5, 1},           {u"UserRoles", 5, 2},          {u"Databases", 11, 1},
      {u"DatabasePrivileges", 4, 2}, {u"Jobs", 22, 1},           {u"Stores", 21, 1},
      {u"Files", 4, 3},           {u"StorePrivileges", 4, 2},    {u"Authorizations", 5, 1},
  };
  for (const Case& C : Cases) {
    auto Table = std::make_unique<TVODBaseTable>(&Config, nullptr, &Catalog);
    BuildConfigTable(C.Name, &Catalog, *Table);
    // The listed counts leave out the row identifier: DataTypes is listed with 3 columns and must
    // report 4.
    EXPECT_EQ(Table->Columns().Count(), C.Columns + 1) << ToUtf8(C.Name);
    EXPECT_EQ(Table->Indexes().Count(), C.Indexes);
    // This block size belongs to the fixture's default settings; the ANSI test below expects 64
    // instead.
    EXPECT_EQ(Table->BlobBlockSize(), 128);
    EXPECT_EQ(Table->MaxRowBufferSize(), 4096);
    EXPECT_EQ(Table->MaxIndexBufferSize(), 8192);
    EXPECT_EQ(Table->MaxBlobBufferSize(), 4096);
  }
  // A name without a layout must raise error 401 with that name in the message rather than return
  // quietly.
  auto Table = std::make_unique<TVODBaseTable>(&Config, nullptr, &Catalog);
  ExpectEngineError([&] { BuildConfigTable(u"Nothing", &Catalog, *Table); }, 401, u"The table Nothing does not exist");
}

TEST_F(ConfigTablesTest, AnAnsiConfigurationUsesSmallerBlobBlocks) {
  // The change has to come before Build so that the table is laid out under the new character set.
  Config.SetCharacterSet(0);
  auto Table = Build(TVODLogEvents(&Config));
  EXPECT_EQ(Table->BlobBlockSize(), 64);
  // The first three entries take 15, 15 and 12 characters, 42 in all, so a prefix of 51 ends nine
  // letters into the fourth column's name.
  EXPECT_EQ(Shape(*Table).substr(0, 51), u"Category:V15ci Function:V40ci ErrorCode:I Descripti");
}

}  // namespace
