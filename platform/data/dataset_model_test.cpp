#include "platform/data/dataset_model.h"

#include <gtest/gtest.h>

#include "platform/data/data_source.h"
#include "platform/data/memory_dataset_test_support.h"

namespace {

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.FieldDefs().Add("Code", TFieldType::ftString, 10);
    ds.FieldDefs().Add("Price", TFieldType::ftFloat);
    ds.AddRow({Variant(u"A1"), Variant(1234.5)});
    ds.AddRow({Variant(u"B2"), Variant(2.0)});
  }
  QString Cell(const TDataSetModel& m, int r, int c, int role = Qt::DisplayRole) {
    return m.data(m.index(r, c), role).toString();
  }
  TMemoryDataSet ds;
  TDataSource src{&ds};
};

TEST_F(ModelTest, ShowsRecordsWithoutMovingTheDataset) {
  TDataSetModel model(&src);
  EXPECT_EQ(model.rowCount(), 0);
  int scrolls = 0;
  ds.AfterScroll = [&](TDataSet*) { ++scrolls; };
  ds.Open();
  ds.FieldByName("Price")->SetDisplayFormat("#,##0.00");
  ds.FieldByName("Price")->SetDisplayLabel("Unit Price");
  ds.Refresh();
  scrolls = 0;
  ds.Next();
  EXPECT_EQ(scrolls, 1);
  ASSERT_EQ(model.rowCount(), 2);
  ASSERT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Unit Price");
  EXPECT_EQ(Cell(model, 0, 1), "1,234.50");
  EXPECT_EQ(Cell(model, 0, 1, Qt::EditRole), "1234.5");
  EXPECT_EQ(model.CurrentRow(), 1);
  EXPECT_EQ(ds.FieldByName("Code")->AsString(), "B2");  // reading rows did not move it
  EXPECT_EQ(scrolls, 1);
  ds.Close();
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ModelTest, EditingACellEditsTheRecordAndReportsErrors) {
  ds.Open();
  TDataSetModel model(&src);
  QString failure;
  QObject::connect(&model, &TDataSetModel::editFailed, [&](const QString& m) { failure = m; });
  ASSERT_TRUE(model.flags(model.index(1, 0)) & Qt::ItemIsEditable);
  EXPECT_TRUE(model.setData(model.index(1, 1), "3.25"));
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_EQ(ds.FieldByName("Code")->AsString(), "B2");
  EXPECT_EQ(Cell(model, 1, 1), "3.25");  // the live edit shows
  ds.Post();
  EXPECT_DOUBLE_EQ(ds.Rows()[1].values[1].AsDouble(), 3.25);

  EXPECT_FALSE(model.setData(model.index(0, 1), "abc"));
  EXPECT_EQ(failure, "'abc' is not a valid floating point value for field 'Price'");

  ds.Append();
  ds.FieldByName("Code")->SetAsString("C3");
  ds.Post();
  EXPECT_EQ(model.rowCount(), 3);
  ds.Cancel();
  src.SetAutoEdit(false);
  EXPECT_FALSE(model.setData(model.index(0, 0), "X"));
  ds.FieldByName("Code")->SetReadOnly(true);
  EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
}

TEST_F(ModelTest, ChosenColumnsRowBookmarksAndMovesOfTheDataset) {
  ds.Open();
  TDataSetModel model(&src);
  model.SetColumns({{"Price", 12, "Cost"}, {"Code", 0, {}}, {"Missing", 0, {}}});
  ASSERT_EQ(model.columnCount(), 3);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Cost");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Code");
  EXPECT_EQ(Cell(model, 1, 1), "B2");
  EXPECT_EQ(Cell(model, 1, 2), "");  // a field the dataset lacks shows empty
  EXPECT_FALSE(model.flags(model.index(1, 2)) & Qt::ItemIsEditable);
  EXPECT_EQ(model.Columns()[0].Width, 12);

  int moves = 0;
  QObject::connect(&model, &TDataSetModel::activeRecordChanged, [&] { ++moves; });
  ds.Next();
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(model.CurrentRow(), 1);
  ds.GotoBookmark(model.BookmarkAt(0));
  EXPECT_EQ(ds.FieldByName("Code")->AsString(), "A1");
  EXPECT_TRUE(model.BookmarkAt(7).empty());

  // A record being inserted is the last row until it is posted.
  ds.Append();
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.CurrentRow(), 2);
  EXPECT_TRUE(model.BookmarkAt(2).empty());
  EXPECT_TRUE(model.setData(model.index(2, 1), "C3"));
  EXPECT_EQ(Cell(model, 2, 1), "C3");
  ds.Cancel();
  EXPECT_EQ(model.rowCount(), 2);

  model.SetReadOnly(true);
  EXPECT_FALSE(model.setData(model.index(0, 1), "X"));
  EXPECT_EQ(ds.State(), dsBrowse);
}

}  // namespace
