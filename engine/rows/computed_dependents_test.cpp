// A computed column of a catalog table is recomputed when a column its
// expression reads changes: the catalog learns the reading columns by
// compiling the expression, and a row value passes its change on.

#include <gtest/gtest.h>

#include <memory>

#include "engine/catalog/table_test_fixture.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/memory_stream.h"
#include "engine/rows/row_values.h"
#include "engine/sql/statement_parser.h"
#include "engine/sql/validater.h"

namespace {

// Values of a row in memory; the computed column is Qty * Price.
class LineValues : public TVODRowValues {
 public:
  explicit LineValues(TVODColumns& Columns) : TVODRowValues(1, Columns, true) { CreateValues(); }
  void ReadBlobStream(int32_t, TVODMemoryStream&, bool) override {}
  void WriteBlobStream(int32_t, int32_t&, TVODMemoryStream&, int32_t, int32_t&) override {}
  void EvaluateComputedColumns(TVODExprToken*, TVODValue* ResultValue) override {
    ResultValue->SetAsInteger(Value(1)->AsInteger() * Value(2)->AsInteger());
  }
};

class ComputedDependentsTest : public TableFixture {
 protected:
  TVODStatementParser Parser;
  TVODExprValidater Validater{true};
};

TEST_F(ComputedDependentsTest, ChangingAReadColumnMarksTheComputedColumn) {
  Config.SetParser(&Parser);
  Config.SetValidater(&Validater);
  auto Table = NewTable(u"Lines");
  AddColumn(*Table, u"Qty", kTypeInteger);
  AddColumn(*Table, u"Price", kTypeInteger);
  AddColumn(*Table, u"Spare", kTypeInteger);
  TVODColumn* Total = AddColumn(*Table, u"Total", kTypeInteger);
  Total->SetComputed(true);
  Total->ComputeExpr()->SetExpression(u"Qty * Price");
  TVODBaseTable* Lines = AddToSchema(std::move(Table));
  Lines->Compile();

  TVODMemoryStream Buffer(1);
  Buffer.SetSize(Lines->Columns().RowsetRowSize());
  LineValues Values(Lines->Columns());
  Values.SetBufferStream(&Buffer);
  Values.Clear();
  Values.Value(1)->SetAsInteger(3);
  Values.Value(2)->SetAsInteger(4);
  EXPECT_EQ(Values.Value(4)->AsInteger(), 12);

  Values.SetModified(false);
  Values.Value(3)->SetAsInteger(9);  // read by nothing
  EXPECT_FALSE(Values.Value(4)->Modified());
  EXPECT_EQ(Values.Value(4)->AsInteger(), 12);

  Values.Value(2)->SetAsInteger(5);
  EXPECT_TRUE(Values.Value(4)->Modified());
  EXPECT_EQ(Values.Value(4)->AsInteger(), 15);
}

}  // namespace
