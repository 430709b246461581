// The table published updates travel through: its columns, their types and
// its keys are what the publishing side reads and writes by name.

#include <gtest/gtest.h>

#include "engine/catalog/table_test_fixture.h"
#include "engine/foundation/data_types.h"

namespace {

using UpdatesTableTest = TableFixture;

TEST_F(UpdatesTableTest, HasTheSystemKeyThenTheUpdateColumnsAndTheirIndexes) {
  TVODBaseTable Updates(&Config, nullptr, &Catalog);
  Updates.SetName(u"Updates");
  Catalog.BuildUpdatesTable(Updates);

  struct Expected {
    std::u16string Name;
    int32_t DataType;
    int32_t SubType;
    int32_t Length;
    bool IgnoreCase;
  };
  const Expected Columns[] = {
      {u"TableName", kTypeChar, kSubTypeVariable, 40, true},
      {u"UpdateType", kTypeChar, kSubTypeVariable, 15, true},
      {u"UpdateTimeStamp", kTypeTimeStamp, 0, 0, false},
      {u"Manifest", kTypeLob, kSubTypeCLOB, 0, true},
      {u"KeyData", kTypeLob, kSubTypeCLOB, 0, true},
      {u"RowData", kTypeLob, kSubTypeCLOB, 0, true},
  };
  ASSERT_EQ(Updates.Columns().Count(), 7);
  TVODColumn* RowID = Updates.Columns().Column(0);
  EXPECT_EQ(RowID->Name(), u"__RowID");
  EXPECT_TRUE(RowID->Hidden());
  for (int32_t i = 0; i < 6; ++i) {
    const Expected& E = Columns[i];
    TVODColumn* C = Updates.Columns().Column(i + 1);
    SCOPED_TRACE(std::string(E.Name.begin(), E.Name.end()));
    EXPECT_EQ(C->Name(), E.Name);
    EXPECT_EQ(C->DataType(), E.DataType);
    EXPECT_EQ(C->SubType(), E.SubType);
    if (E.Length > 0) {
      EXPECT_EQ(C->Length(), E.Length);
    }
    EXPECT_EQ(C->IgnoreCase(), E.IgnoreCase);
    EXPECT_FALSE(C->Hidden());
  }

  // The system primary key on the row identifier.
  ASSERT_EQ(Updates.Constraints().Count(), 1);
  TVODConstraint* Key = Updates.Constraints().Constraint(0);
  EXPECT_EQ(Key->Name(), u"__PrimaryKey");
  EXPECT_EQ(Key->ConstraintType(), kPrimaryKey);
  ASSERT_EQ(Key->ConstraintColumns()->Count(), 1);
  EXPECT_EQ(Key->ConstraintColumns()->ConstraintColumn(0)->ColumnID(), RowID->ID());

  // The key's unique index, then one plain index per searched column, each
  // named after its column.
  ASSERT_EQ(Updates.Indexes().Count(), 4);
  TVODIndex* KeyIndex = Updates.Indexes().IndexObject(0);
  EXPECT_EQ(KeyIndex->Name(), u"__PrimaryKey");
  EXPECT_EQ(KeyIndex->IndexType(), 1);
  EXPECT_EQ(KeyIndex->IndexColumns().IndexColumn(0)->SourceColumn(), RowID);
  const std::u16string Indexed[] = {u"TableName", u"UpdateType", u"UpdateTimeStamp"};
  for (int32_t i = 0; i < 3; ++i) {
    TVODIndex* Index = Updates.Indexes().IndexObject(i + 1);
    EXPECT_EQ(Index->Name(), Indexed[i]);
    EXPECT_EQ(Index->IndexType(), 0);
    ASSERT_EQ(Index->IndexColumns().Count(), 1);
    TVODIndexColumn* Part = Index->IndexColumns().IndexColumn(0);
    EXPECT_EQ(Part->SourceColumn()->Name(), Indexed[i]);
    EXPECT_FALSE(Part->Descending());
    // A case-insensitive column is found case-insensitively through its index.
    EXPECT_EQ(Part->Collation(), Part->SourceColumn()->Collation());
  }
  EXPECT_GT(Updates.RowsetRowSize(), 0);
}

}  // namespace
