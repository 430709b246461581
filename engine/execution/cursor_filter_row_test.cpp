// A cursor's row count sees its filter-row handler, the way a dataset's
// record filter expects, and counting does not move the cursor.
#include <gtest/gtest.h>

#include "engine/execution/engine_test_support.h"
#include "engine/execution/local_cursor.h"
#include "engine/managers/admin_test_util.h"

using namespace managers_test;

namespace {

class CursorFilterRowTest : public exec_test::EngineTest {
 protected:
  CursorFilterRowTest() {
    AddKeyedTable(*Shop, u"Keyed", {{u"Code", 6}, {u"Qty", 6}});
    Fill(6);
    Run(u"INSERT INTO Keyed (Code, Qty) SELECT Code, Qty FROM Item");
  }

  std::unique_ptr<TVODLocalCursor> Open(const std::u16string& Table) {
    TVODVirtualTableManager* M = Shop->OpenSchemaObject(u"", Table, false);
    auto C = OpenLocalCursor(*M, &SessionEvaluationOf(*Session).ExprEvaluator(), Table, false, true, false);
    C->SetClosesTable(true);
    return C;
  }

  static int32_t CodeOf(TVODCursor& C, TVODCursorRow& Row) {
    C.GetCurrentRow(Row, false);
    return Row.Values().Items(C.CursorColumns().CursorColumn(0)->SourceColumn()->Position())->AsInteger();
  }
};

TEST_F(CursorFilterRowTest, RowCountCountsWhatTheHandlerAcceptsAndKeepsThePosition) {
  for (const std::u16string Table : {u"Item", u"Keyed"}) {
    SCOPED_TRACE(ToUtf8(Table));
    auto C = Open(Table);
    std::unique_ptr<TVODCursorRow> Filter = C->CreateRow(false);
    std::unique_ptr<TVODCursorRow> Row = C->CreateRow(false);
    const int32_t CodeAt = C->CursorColumns().CursorColumn(0)->SourceColumn()->Position();
    int32_t Asked = 0;
    bool Everything = false;
    int32_t Only = 0;
    C->SetFilterRow(Filter.get());
    C->OnFilterRow = [&](bool& Accept) {
      ++Asked;
      const int32_t Code = Filter->Values().Items(CodeAt)->AsInteger();
      Accept = Only != 0 ? Code == Only : Everything || Code % 2 == 0;
    };
    C->First();
    C->Next();
    ASSERT_EQ(CodeOf(*C, *Row), 4);
    EXPECT_EQ(C->RowCount(), 3);
    EXPECT_EQ(CodeOf(*C, *Row), 4);
    C->Next();
    EXPECT_EQ(CodeOf(*C, *Row), 6);

    // With a filter too, and at the end of the rows.
    C->ActivateFilter(C->CreateFilter(u"Qty > 20", false, false, false));
    C->Last();
    C->Next();
    ASSERT_TRUE(C->EoF());
    EXPECT_EQ(C->RowCount(), 2);
    EXPECT_TRUE(C->EoF());
    EXPECT_EQ(CodeOf(*C, *Row), 6);
    C->Prior();
    EXPECT_EQ(CodeOf(*C, *Row), 4);

    // Stepping asks the handler per row, never per row of the table.
    C->First();
    Asked = 0;
    C->Next();
    EXPECT_LE(Asked, 2);

    // The last row the handler accepts is not the table's last.
    Only = 4;
    C->Last();
    C->Next();
    EXPECT_EQ(C->RowCount(), 1);
    EXPECT_EQ(CodeOf(*C, *Row), 4);
    Only = 0;

    Everything = true;
    EXPECT_EQ(C->RowCount(), 4);
    C->OnFilterRow = nullptr;
    EXPECT_EQ(C->RowCount(), 4);
  }
}

}  // namespace
