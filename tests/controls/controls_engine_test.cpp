// The shared data-entry controls over engine tables of shop size: the
// fixture window of platform/ui's tests, with a stock table of 100,000
// items behind its look-ups and a grid of its own over the whole table.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/ui/controls_fixture_test_support.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/ui_test_support.h"
#include "tests/controls/shop_controls.h"

namespace {

using controls_fixture::TfmFixture;
using shop_controls::Code;
using shop_controls::kItems;
using namespace ui_test;
using ::testing::Contains;

shop_controls::TShop* TheShop = nullptr;

// The shop is built once for the program, after the application.
class ShopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { TheShop = new shop_controls::TShop(true); }
  void TearDown() override {
    delete TheShop;
    TheShop = nullptr;
  }
};

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
const auto* const kShop = ::testing::AddGlobalTestEnvironment(new ShopEnvironment);

// One part of the run: its own table components and window over the shop.
class Part {
 public:
  Part()
      : header(TheShop->Table("Header")),
        lines(TheShop->Table("Lines")),
        stock(TheShop->Table("Stock")),
        units(TheShop->Table("Unit")) {}
  ~Part() {
    lines->Cancel();
    form.reset();
  }

  TfmFixture& Shown() {
    form = std::make_unique<TfmFixture>(header.get(), lines.get(), stock.get(), units.get());
    form->show();
    form->activateWindow();
    QApplication::processEvents();
    return *form;
  }
  QString StockAt() const { return stock->FieldByName("StockCode")->AsString(); }

  std::unique_ptr<TVODTable> header, lines, stock, units;
  std::unique_ptr<TfmFixture> form;
  TScriptedResponder responder;
};

void AGridOverTheWholeTableOpensGoesToTheLastRowAndFollowsJumps(Part& p) {
  auto& stock = p.stock;
  auto StockAt = [&] { return p.StockAt(); };
  TDataSource source(stock.get());
  TDBGrid grid(nullptr, "wwDBGridBrowse");
  grid.SetColumns(controls_fixture::StockColumns());
  grid.SetDataSource(&source);
  grid.resize(500, 300);
  grid.show();
  QApplication::processEvents();
  TDataSetModel* model = grid.DataModel();
  ASSERT_EQ(model->rowCount(), kItems);
  EXPECT_EQ(grid.currentIndex().row(), 0);
  stock->Last();
  EXPECT_EQ(grid.currentIndex().row(), kItems - 1);
  EXPECT_EQ(model->index(kItems - 1, 0).data().toString(), Code(kItems - 1));
  EXPECT_EQ(model->index(kItems - 2, 1).data().toString(), shop_controls::Name(kItems - 2));
  // A jump into the middle, too far from both ends to count the records
  // between: the record is shown with its neighbours, its place estimated.
  stock->FindNearest({Variant(u"ST400005")});
  EXPECT_EQ(StockAt(), Code(40001));
  const int row = grid.currentIndex().row();
  EXPECT_FALSE(model->ExactRows());
  EXPECT_EQ(model->index(row, 0).data().toString(), Code(40001));
  EXPECT_EQ(model->index(row - 1, 0).data().toString(), Code(40000));
  // The user moves the grid: the dataset follows.
  grid.setCurrentIndex(model->index(row + 2, 0));
  EXPECT_EQ(StockAt(), Code(40003));
  // The first and last rows are the first and last records all the same.
  EXPECT_EQ(model->index(kItems - 1, 0).data().toString(), Code(kItems - 1));
  grid.setCurrentIndex(model->index(0, 0));
  EXPECT_EQ(StockAt(), Code(0));
  EXPECT_TRUE(model->ExactRows());
  // Near an end a jump is placed exactly: the records between are counted.
  stock->FindNearest({Variant(u"ST030000")});
  EXPECT_EQ(grid.currentIndex().row(), 3000);
  EXPECT_TRUE(model->ExactRows());
  // Ordered by name, the same rows stand for other records.
  stock->SetSearchIndexName("ByName");
  EXPECT_EQ(model->index(0, 0).data().toString(), Code(kItems - 1));
}

void TheStockLookupSearchesThroughTheIndexAndReturnsThePickedRows(Part& p) {
  auto& stock = p.stock;
  auto StockAt = [&] { return p.StockAt(); };
  TfmFixture& f = p.Shown();
  auto dlg = f.StockDialog();
  dlg->SetMultiSelect(true);
  dlg->show();
  ASSERT_EQ(dlg->SearchBy->count(), 2);
  EXPECT_EQ(dlg->SearchBy->currentText(), "PrimaryKey");
  for (const char* typed : {"S", "ST", "ST0", "ST05"}) dlg->SetSearchText(typed);
  EXPECT_EQ(StockAt(), "ST050000");
  EXPECT_EQ(dlg->Grid->currentIndex().row(), 5000);
  dlg->SetSearchText("ST050005");  // between two codes: the next one
  EXPECT_EQ(StockAt(), "ST050010");
  // By name: the index changes and the search follows it.
  dlg->SetSearchIndex("ByName");
  dlg->SetSearchText("Item 09");
  EXPECT_EQ(stock->FieldByName("EName")->AsString(), "Item 090000");
  const int at = dlg->Grid->currentIndex().row();  // estimated: far from both ends
  QItemSelectionModel* picks = dlg->Grid->selectionModel();
  for (int row : {at + 2, at, kItems - 1})
    picks->select(dlg->Grid->DataModel()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QStringList codes;
  for (const TBookmark& bm : dlg->SelectedRows()) stock->ReadRecord(bm, [&] { codes << StockAt(); });
  EXPECT_EQ(codes, QStringList({Code(kItems - 1 - 90002), Code(kItems - 1 - 90000), Code(0)}));
  stock->SetSearchIndexName("PrimaryKey");
}

void TypingInTheStockCellShowsTheListAndTakesOnlyCodesOfTheTable(Part& p) {
  auto& lines = p.lines;
  auto StockAt = [&] { return p.StockAt(); };
  TfmFixture& f = p.Shown();
  TDBLookupCombo* combo = f.wwDBLCDlgStock;
  // The offscreen platform may leave a closed list as the active window,
  // where a display gives the activation back to the window.
  auto Settle = [&f] {
    QApplication::processEvents();
    if (QApplication::activeWindow() != &f) {
      QApplication::setActiveWindow(&f);
      QApplication::processEvents();
    }
  };
  combo->UseDialog = false;
  combo->Style = csDropDownList;
  Focus(f.wwDBGrid1);
  f.wwDBGrid1->setCurrentIndex(f.wwDBGrid1->DataModel()->index(1, 0));
  Type("ST0123");
  ASSERT_TRUE(combo->ListVisible());
  EXPECT_EQ(StockAt(), "ST012300");
  EXPECT_EQ(combo->ListGrid()->currentIndex().row(), 1230);
  Press(Qt::Key_PageDown);
  EXPECT_EQ(StockAt(), Code(1239));
  Press(Qt::Key_Return);
  Settle();
  EXPECT_EQ(lines->FieldByName("StockCode")->AsString(), Code(1239));
  EXPECT_THAT(f.Log, Contains("StockCloseUp 1"));
  // A text is checked through the index: not a code, it is refused with
  // its message and stays in the cell, the line untouched.
  combo->AutoDropDown = false;
  combo->selectAll();
  Type("ST000005");
  Press(Qt::Key_Return);
  Settle();
  EXPECT_EQ(lines->FieldByName("StockCode")->AsString(), Code(1239));
  EXPECT_EQ(combo->text(), "ST000005");
  EXPECT_EQ(p.responder.Messages().size(), 1u);
  // One that begins codes opens the list on them, to pick from.
  combo->selectAll();
  Type("ST00123");
  Press(Qt::Key_Return);
  ASSERT_TRUE(combo->ListChooses());
  EXPECT_EQ(StockAt(), "ST001230");
  Press(Qt::Key_Escape);
  Settle();
  // A code typed whole is taken as typed.
  combo->selectAll();
  Type("ST999990");
  Press(Qt::Key_Return);
  Settle();
  EXPECT_EQ(lines->FieldByName("StockCode")->AsString(), "ST999990");
  EXPECT_EQ(p.responder.Messages().size(), 1u);
}

// One run, as the shop is built once per program and a program runs each
// test on its own.
TEST(ControlsOverTheEngine, AtShopSize) {
  {
    SCOPED_TRACE("grid");
    Part p;
    AGridOverTheWholeTableOpensGoesToTheLastRowAndFollowsJumps(p);
  }
  {
    SCOPED_TRACE("look-up dialog");
    Part p;
    TheStockLookupSearchesThroughTheIndexAndReturnsThePickedRows(p);
  }
  {
    SCOPED_TRACE("stock cell");
    Part p;
    TypingInTheStockCellShowsTheListAndTakesOnlyCodesOfTheTable(p);
  }
}

}  // namespace
