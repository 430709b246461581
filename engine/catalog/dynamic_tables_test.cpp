/*
 * Checks that information tables start out empty and get their columns, indexes, key and grants at
 * their first use. Each test fills one table directly through its builder and registers a second
 * one that only knows its load class. It then triggers the second and compares the two. The
 * trigger differs: a visibility question, a search of the schema, or a direct call.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/catalog/config_tables.h"
#include "engine/catalog/privileges.h"
#include "engine/catalog/table_load_class.h"
#include "engine/catalog/table_test_fixture.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/users.h"
#include "engine/catalog/vod_config.h"

namespace {

class DynamicTableTest : public TableFixture {
 protected:
  // An information table as the managers register it: empty, a system
  // object, waiting for its first use.
  std::unique_ptr<TVODBaseTable> Registered(const std::u16string& Name, TVODTableLoadClass LoadClass) {
    auto Table = std::make_unique<TVODBaseTable>(&Config, nullptr, &Catalog);
    Table->SetName(Name);
    Table->SetSystemObject(true);
    Table->SetDynamicCreation(true);
    Table->SetTableLoadClass(std::move(LoadClass));
    return Table;
  }

  // Looks for a grant by number and receiver name. A match given by someone other than the system
  // user still returns true but marks the test as failed.
  bool Granted(TVODBaseTable& Table, int32_t Number, TVODAuthorization* To) {
    for (int32_t i = 0; i < Table.Privileges().Count(); ++i) {
      TVODPrivilege* P = Table.Privileges().Privilege(i);
      if (P->Number() == Number && P->GrantedToName() == To->Name()) {
        EXPECT_EQ(P->GrantedByName(), Config.SystemUser()->Name());
        return true;
      }
    }
    return false;
  }

  // The dynamically built table holds the system key's index first, then
  // exactly what the builder gives a table built directly.
  static void ExpectSameDefinition(TVODBaseTable& Built, TVODBaseTable& Direct) {
    // An ASSERT here leaves only this helper, not the calling test. It has to come before the
    // loop, which indexes both lists by the count of one of them.
    ASSERT_EQ(Built.Columns().Count(), Direct.Columns().Count());
    for (int32_t i = 0; i < Direct.Columns().Count(); ++i) {
      TVODColumn* A = Built.Columns().Column(i);
      TVODColumn* B = Direct.Columns().Column(i);
      EXPECT_EQ(A->Name(), B->Name()) << i;
      EXPECT_EQ(A->DataType(), B->DataType()) << i;
      EXPECT_EQ(A->SubType(), B->SubType()) << i;
      EXPECT_EQ(A->Length(), B->Length()) << i;
      EXPECT_EQ(A->Scale(), B->Scale()) << i;
      EXPECT_EQ(A->Collation(), B->Collation()) << i;
      EXPECT_EQ(A->Hidden(), B->Hidden()) << i;
    }
    // The extra index is the system key's. It stands at position 0, so index i of the direct table
    // is compared with i + 1 of the built one.
    ASSERT_EQ(Built.Indexes().Count(), Direct.Indexes().Count() + 1);
    for (int32_t i = 0; i < Direct.Indexes().Count(); ++i) {
      auto* A = static_cast<TVODIndex*>(Built.Indexes().Objects(i + 1));
      auto* B = static_cast<TVODIndex*>(Direct.Indexes().Objects(i));
      EXPECT_EQ(A->Name(), B->Name());
      EXPECT_EQ(A->IndexType(), B->IndexType());
      ASSERT_EQ(A->IndexColumns().Count(), 1);
      // The builder names an index after its column. The pointer must be the built table's own
      // column; one that leads into another table would fail even with an equal name.
      EXPECT_EQ(A->IndexColumns().IndexColumn(0)->SourceColumn(), Built.Columns().FindByName(B->Name(), true));
    }
    EXPECT_EQ(Built.BlobBlockSize(), Direct.BlobBlockSize());
    EXPECT_EQ(Built.MaxRowBufferSize(), Direct.MaxRowBufferSize());
    EXPECT_EQ(Built.MaxIndexBufferSize(), Direct.MaxIndexBufferSize());
    EXPECT_EQ(Built.MaxBlobBufferSize(), Direct.MaxBlobBufferSize());
  }

  // The system key is a hidden constraint plus a hidden index of the same name on the first
  // column. Each must point to the other, since code may start from either side.
  void ExpectSystemKey(TVODBaseTable& Table) {
    ASSERT_EQ(Table.Constraints().Count(), 1);
    TVODConstraint* Key = Table.Constraints().Constraint(0);
    EXPECT_EQ(Key->Name(), u"__PrimaryKey");
    EXPECT_TRUE(Key->Hidden());
    EXPECT_EQ(Key->ConstraintType(), 1);
    auto* KeyIndex = static_cast<TVODIndex*>(Table.Indexes().Objects(0));
    EXPECT_EQ(KeyIndex->Name(), u"__PrimaryKey");
    EXPECT_TRUE(KeyIndex->Hidden());
    EXPECT_EQ(KeyIndex->IndexType(), 1);
    EXPECT_EQ(KeyIndex->IndexColumns().IndexColumn(0)->SourceColumn(), Table.Columns().Column(0));
    EXPECT_EQ(Key->EnforcingIndex(), KeyIndex);
    EXPECT_EQ(KeyIndex->OwnerConstraint(), Key);
  }
};

TEST_F(DynamicTableTest, ConfigurationTableIsBuiltOnFirstUse) {
  auto Direct = std::make_unique<TVODBaseTable>(&Config, nullptr, &Catalog);
  // This table goes straight through the builder and never through dynamic creation, so it has no
  // system key and serves as the measure.
  BuildConfigTable(u"Users", &Catalog, *Direct);

  std::unique_ptr<TVODBaseTable> Table = Registered(u"Users", TableLoadClassOf<TVODUsers>(&Config));
  EXPECT_EQ(Table->TableLoadClass().TableName(), u"Users");
  // Reading the column list does not build the table, so the untouched state can be examined here.
  EXPECT_EQ(Table->Columns().Count(), 0);
  EXPECT_FALSE(Table->DynamicallyCreated());

  // The first question about the table builds it.
  EXPECT_TRUE(Table->ObjectVisible(Config.SystemUser()));
  EXPECT_TRUE(Table->DynamicallyCreated());
  EXPECT_EQ(Table->Columns().Column(0)->Name(), u"__RowID");
  ExpectSameDefinition(*Table, *Direct);
  ExpectSystemKey(*Table);
  // Validated: the row size is that of the columns.
  EXPECT_GT(Table->RowsetRowSize(), 17);
  // The row size is rounded to a multiple of 8, which an unvalidated table would not be sure to
  // show together with a size above 17.
  EXPECT_EQ(Table->RowsetRowSize() % 8, 0);

  // Default privileges of a system object, and Select for everyone; the
  // table stays read-only for the public role.
  EXPECT_TRUE(Granted(*Table, kPrivilegeSelect, Config.PublicRole()));
  EXPECT_FALSE(Granted(*Table, kPrivilegeInsert, Config.PublicRole()));
  EXPECT_TRUE(Granted(*Table, kPrivilegeDrop, Config.SystemUser()));
  EXPECT_TRUE(Granted(*Table, kPrivilegeSelect, Config.AdminRole()));

  // Built once.
  const int32_t Columns = Table->Columns().Count();
  const int32_t Grants = Table->Privileges().Count();
  // A second run would append to the lists instead of replacing them, so unchanged counts of
  // columns, indexes and grants show that it did nothing.
  Table->CheckDynamicCreation();
  EXPECT_EQ(Table->Columns().Count(), Columns);
  EXPECT_EQ(Table->Indexes().Count(), Direct->Indexes().Count() + 1);
  EXPECT_EQ(Table->Privileges().Count(), Grants);
}

TEST_F(DynamicTableTest, CatalogInformationTableIsBuiltWhenFound) {
  // A catalog collection describes its table itself; the table is built
  // when a search of its schema finds it.
  auto Direct = std::make_unique<TVODBaseTable>(&Config, nullptr, &Catalog);
  TVODTablePrivileges Sample(&Config);
  Sample.BuildTable(&Catalog, *Direct);

  TVODTableLoadClass LoadClass = TableLoadClassOf<TVODTablePrivileges>(&Config);
  EXPECT_EQ(LoadClass.TableName(), u"TablePrivileges");
  // The table goes into the schema still unbuilt; the search by name below is what builds it.
  Schema().Tables().Add(Registered(LoadClass.TableName(), LoadClass));
  auto* Found = static_cast<TVODBaseTable*>(Schema().Tables().FindByName(u"TablePrivileges", nullptr, true));
  ASSERT_NE(Found, nullptr);
  EXPECT_TRUE(Found->DynamicallyCreated());
  ExpectSameDefinition(*Found, *Direct);
  ExpectSystemKey(*Found);
  EXPECT_TRUE(Granted(*Found, kPrivilegeSelect, Config.PublicRole()));
}

TEST_F(DynamicTableTest, CollectionWithAConstructorForTheCatalogBuildsItsTable) {
  auto Direct = std::make_unique<TVODBaseTable>(&Config, nullptr, &Catalog);
  // This collection takes the catalog in its constructor, while TVODTablePrivileges above takes
  // only the configuration. TableLoadClassOf is called alike for both and has to cope with either
  // form.
  TVODBaseTables Sample(&Config, &Catalog);
  Sample.BuildTable(&Catalog, *Direct);

  std::unique_ptr<TVODBaseTable> Table = Registered(u"Tables", TableLoadClassOf<TVODBaseTables>(&Config));
  EXPECT_EQ(Table->TableLoadClass().TableName(), u"Tables");
  // The table stands in no schema here, so no search can trigger it and the test asks for the
  // build itself.
  Table->CheckDynamicCreation();
  ExpectSameDefinition(*Table, *Direct);
  ExpectSystemKey(*Table);
}

}  // namespace
