// The framework's readings of SQL text for a provider: the table a
// statement names and the order its ORDER BY clause gives.

#include "platform/data/provider.h"

#include <gtest/gtest.h>

#include "platform/data/memory_dataset_test_support.h"

namespace {

// An empty expected name stands for a statement with no table or no single one. The cases put FROM
// where it must not count: in a string, in both kinds of comment and in a nested SELECT.
TEST(ProviderSQL, TableNameIsTheOneTableAStatementNames) {
  const std::pair<const char*, const char*> Cases[] = {
      {"SELECT * FROM Items WHERE Qty > 1", "Items"},
      {"select i.Name from Items i order by 1", "Items"},
      {"SELECT * FROM \"My Items\" AS m", "My Items"},
      {"SELECT * FROM Information.Tables", "Information.Tables"},
      {"SELECT (SELECT COUNT(*) FROM Lines) FROM Items", "Items"},
      {"SELECT * FROM Items, Lines", ""},
      {"SELECT * FROM Items i JOIN Lines l ON i.SqNo = l.SqNo", ""},
      {"SELECT * FROM Items LEFT OUTER JOIN Lines ON 1 = 1", ""},
      {"SELECT * FROM (SELECT * FROM Items) x", ""},
      {"SELECT Name FROM Items UNION SELECT Title FROM Masters", ""},
      {"SELECT 'FROM x' AS t -- FROM y\n FROM /* FROM z */ Items", "Items"},
      {"INSERT INTO Items (Name) VALUES ('a')", "Items"},
      {"UPDATE \"Items\" SET Qty = 0", "Items"},
      {"DELETE FROM Items WHERE 1 = 0", "Items"},
      {"CREATE TABLE Items (x INTEGER)", ""},
      {"", ""},
  };
  // The statement is printed on failure, since all cases share this line.
  for (const auto& [SQL, Name] : Cases) EXPECT_EQ(GetTableNameFromSQL(SQL), Name) << SQL;
}

TEST(ProviderSQL, OrderByBecomesAnIndexOverTheDatasetsFields) {
  TMemoryDataSet D;
  // The order of these definitions sets the positions: 2 means SqNo, and 4 lies beyond the last
  // field.
  D.FieldDefs().Add("ItemNo", TFieldType::ftString, 10);
  D.FieldDefs().Add("SqNo", TFieldType::ftInteger);
  D.FieldDefs().Add("Name", TFieldType::ftString, 20);
  D.Open();
  struct Case {
    const char* SQL;
    const char* Fields;  // nullptr: no index
    const char* Desc;
  };
  // The expressions fail at different points: UPPER is looked up as a field and not found, while
  // in "SqNo * 2" the field is found but "*" cannot follow it. An ORDER BY inside parentheses
  // counts for nothing, with or without an outer one.
  const Case Cases[] = {
      {"SELECT * FROM Items ORDER BY Name", "Name", ""},
      {"SELECT * FROM Items i ORDER BY i.name DESC, 2 ASC", "Name;SqNo", "Name"},
      {"SELECT * FROM Items ORDER BY \"ItemNo\" COLLATE ANSI DESCENDING, SqNo;", "ItemNo;SqNo", "ItemNo"},
      {"SELECT * FROM Items WHERE x IN (SELECT y FROM z ORDER BY y) ORDER BY SqNo", "SqNo", ""},
      {"SELECT * FROM Items", nullptr, ""},
      {"SELECT * FROM Items WHERE x IN (SELECT y FROM z ORDER BY y)", nullptr, ""},
      {"SELECT * FROM Items ORDER BY Qty", nullptr, ""},
      {"SELECT * FROM Items ORDER BY SqNo * 2", nullptr, ""},
      {"SELECT * FROM Items ORDER BY UPPER(Name)", nullptr, ""},
      {"SELECT * FROM Items ORDER BY 4", nullptr, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.SQL);
    const std::unique_ptr<TIndexDef> Def = GetIndexForOrderBy(C.SQL, D);
    if (C.Fields == nullptr) {
      EXPECT_EQ(Def, nullptr);
      continue;
    }
    // ASSERT stops the test here, because the next lines dereference Def.
    ASSERT_NE(Def, nullptr);
    EXPECT_EQ(Def->Fields(), C.Fields);
    EXPECT_EQ(Def->DescFields(), C.Desc);
  }
}

}  // namespace
