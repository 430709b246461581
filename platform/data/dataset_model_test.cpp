#include "platform/data/dataset_model.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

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

// A large dataset that counts the records it reads, and counts its records
// without reading them, as an engine table does.
class CountingDataSet : public TMemoryDataSet {
 public:
  int Reads = 0;

 protected:
  TGetResult GetRecord(uint8_t* buffer, TGetMode mode, bool check) override {
    ++Reads;
    return TMemoryDataSet::GetRecord(buffer, mode, check);
  }
  int GetRecordCount() const override { return static_cast<int>(Rows().size()); }
};

QString Key(int i) { return QString("R%1").arg(i, 4, 10, QChar('0')); }

class ModelWindowTest : public ::testing::Test {
 protected:
  ModelWindowTest() {
    static int argc = 1;
    static char name[] = "plat_data_tests";
    static char* argv[] = {name, nullptr};
    // Corrections of the window wait for the event loop.
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    ds.FieldDefs().Add("Code", TFieldType::ftString, 10);
    for (int i = 0; i < kRows; ++i) ds.AddRow({Key(i).toStdU16String()});
    ds.AddIndex("Code", "Code");
    ds.SetSearchIndexName("Code");
    ds.Open();
    model.SetReadLimits(100, 16, 100000);
    model.SetDataSource(&src);
  }
  QString At(int row) { return model.data(model.index(row, 0)).toString(); }

  static constexpr int kRows = 5000;
  CountingDataSet ds;
  TDataSource src{&ds};
  TDataSetModel model;
};

TEST_F(ModelWindowTest, ALargeDatasetIsReadOnlyWhereTheViewLooks) {
  ASSERT_EQ(model.rowCount(), kRows);
  ds.Reads = 0;
  EXPECT_EQ(At(3), Key(3));
  EXPECT_EQ(At(40), Key(40));  // next to what was read: read on from there
  EXPECT_LT(ds.Reads, 100);
  // The last row, from the end.
  ds.Reads = 0;
  ds.Last();
  EXPECT_EQ(model.CurrentRow(), kRows - 1);
  EXPECT_EQ(At(kRows - 2), Key(kRows - 2));
  EXPECT_LT(ds.Reads, 100);
  // A jump into the middle is placed exactly by counting its way to an end.
  ds.FindNearestText("R2500");
  EXPECT_EQ(model.CurrentRow(), 2500);
  EXPECT_TRUE(model.ExactRows());
  EXPECT_EQ(At(2520), Key(2520));
  // A view asking for a far row is answered from the nearer known place.
  ds.Reads = 0;
  EXPECT_EQ(At(1200), Key(1200));
  EXPECT_LT(ds.Reads, 1400);
  // Moves within what was read need no reading at all.
  ds.FindNearestText("R1201");
  ds.Reads = 0;
  ds.Next();
  EXPECT_EQ(model.CurrentRow(), 1202);
  EXPECT_LE(ds.Reads, 2);  // the dataset's own fetch
}

TEST_F(ModelWindowTest, BeyondTheWalkAPlaceIsEstimatedAndPutRightAtAnEnd) {
  ds.FindNearestText("R2500");
  EXPECT_EQ(model.CurrentRow(), 2500);
  model.SetReadLimits(100, 16, 0);
  int remapped = 0;
  QObject::connect(&model, &TDataSetModel::rowsRemapped, [&] { ++remapped; });
  // Far from every known place: shown where the active record was.
  ds.FindNearestText("R4960");
  EXPECT_FALSE(model.ExactRows());
  EXPECT_EQ(model.CurrentRow(), 2500);
  EXPECT_EQ(At(2500), "R4960");
  EXPECT_EQ(At(2501), "R4961");
  // Reading on meets the end: now the places are known.
  EXPECT_EQ(At(2535), "");
  QCoreApplication::processEvents();
  EXPECT_TRUE(model.ExactRows());
  EXPECT_EQ(model.CurrentRow(), 4960);
  EXPECT_EQ(At(4999), Key(4999));
  EXPECT_GE(remapped, 1);
  // The first and last rows are read from their end, estimated or not.
  ds.FindNearestText("R3000");
  ds.FindNearestText("R1000");
  EXPECT_FALSE(model.ExactRows());
  EXPECT_EQ(At(0), Key(0));
  EXPECT_TRUE(model.ExactRows());
}

TEST_F(ModelWindowTest, ARecordBeingInsertedShowsAtItsPlaceAndStaysCurrentWhenPosted) {
  ds.FindNearestText("R3000");
  ds.Insert();
  ASSERT_EQ(model.rowCount(), kRows + 1);
  EXPECT_EQ(model.CurrentRow(), 3000);
  EXPECT_EQ(model.headerData(3000, Qt::Vertical).toString(), "*");
  EXPECT_EQ(At(2999), Key(2999));
  EXPECT_EQ(At(3001), Key(3000));
  EXPECT_TRUE(model.BookmarkAt(3000).empty());
  EXPECT_TRUE(model.setData(model.index(3000, 0), "R2999x"));
  ds.Post();
  EXPECT_EQ(ds.FieldByName("Code")->AsString(), "R2999x");
  EXPECT_EQ(model.rowCount(), kRows + 1);
  EXPECT_EQ(model.CurrentRow(), 3000);
  EXPECT_EQ(At(3000), "R2999x");
  EXPECT_EQ(model.headerData(3000, Qt::Vertical).toString(), QString(QChar(0x25B6)));
  ds.Append();
  EXPECT_EQ(model.CurrentRow(), kRows + 1);
  ds.Cancel();
  EXPECT_EQ(model.rowCount(), kRows + 1);
  EXPECT_EQ(ds.FieldByName("Code")->AsString(), "R2999x");
}

}  // namespace
