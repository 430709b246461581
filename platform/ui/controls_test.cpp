// The shared data-entry controls driven as a user drives them, on the
// fixture window over in-memory datasets.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "platform/data/memory_dataset_test_support.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/ui/controls_fixture_test_support.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/ui_test_support.h"

namespace {

using controls_fixture::TfmFixture;
using namespace ui_test;
using ::testing::Contains;
using ::testing::ElementsAre;

QString Code(int i) { return QString("ST%1").arg(i * 5, 4, 10, QChar('0')); }

class ControlsTest : public ::testing::Test {
 protected:
  ControlsTest() {
    header.FieldDefs().Add("BillNo", TFieldType::ftString, 20);
    header.FieldDefs().Add("BillDate", TFieldType::ftDate);
    header.AddRow({u"VI0001", EncodeDate(2024, 3, 1)});
    header.AddRow({u"VI0002", EncodeDate(2024, 3, 2)});
    auto& l = lines.FieldDefs();
    l.Add("ItemNo", TFieldType::ftInteger);
    l.Add("StockCode", TFieldType::ftString, 30);
    l.Add("EName", TFieldType::ftString, 60);
    l.Add("Qty", TFieldType::ftFloat);
    l.Add("Unit", TFieldType::ftString, 8);
    l.Add("Checked", TFieldType::ftBoolean);
    lines.AddRow({1, u"ST0005", u"Item 1", 1.0, u"PCS", false});
    lines.AddRow({2, u"ST0010", u"Item 2", 2.0, u"BOX", true});
    lines.AddRow({3, u"ST0015", u"Item 3", 3.0, u"PCS", false});
    stock.FieldDefs().Add("StockCode", TFieldType::ftString, 30);
    stock.FieldDefs().Add("EName", TFieldType::ftString, 60);
    stock.FieldDefs().Add("OnHandQty", TFieldType::ftFloat);
    // Names run backwards, so that ordering by name is another order.
    for (int i = 0; i < 200; ++i)
      stock.AddRow({Code(i).toStdU16String(), QString("Item %1").arg(999 - i).toStdU16String(), double(i)});
    stock.AddIndex("PrimaryKey", "StockCode");
    stock.AddIndex("ByName", "EName");
    stock.SetSearchIndexName("PrimaryKey");
    units.FieldDefs().Add("UnitCode", TFieldType::ftString, 8);
    for (const char16_t* u : {u"BOX", u"DOZ", u"PCS"}) units.AddRow({u});
    units.AddIndex("UnitCode", "UnitCode");
    units.SetSearchIndexName("UnitCode");
    for (TMemoryDataSet* ds : {&header, &lines, &stock, &units}) ds->Open();
  }
  ~ControlsTest() override { LangDispatcher().SetActiveLanguage(langEnglish); }

  std::unique_ptr<TfmFixture> Shown() {
    auto f = std::make_unique<TfmFixture>(&header, &lines, &stock, &units);
    f->show();
    f->activateWindow();
    QApplication::processEvents();
    return f;
  }
  // Puts the grid's current cell on a row and column and gives it the focus.
  static void Cell(TfmFixture& f, int row, int column) {
    Focus(f.wwDBGrid1);
    f.wwDBGrid1->setCurrentIndex(f.wwDBGrid1->DataModel()->index(row, column));
  }
  // Lets queued work run. The offscreen platform may leave a closed list
  // as the active window, where a real display gives the activation back;
  // the window is made active again as the user's display would.
  static void Settle(TfmFixture& f) {
    QApplication::processEvents();
    if (QApplication::activeWindow() != &f) {
      f.activateWindow();
      QApplication::setActiveWindow(&f);
      QApplication::processEvents();
    }
  }
  static QString Line(int row, const char* field, TMemoryDataSet& ds) {
    return QString::fromStdU16String(
        ds.Rows()[static_cast<size_t>(row)].values[static_cast<size_t>(ds.FieldDefs().IndexOf(field))].AsString());
  }
  QString StockAt() { return stock.FieldByName("StockCode")->AsString(); }

  TMemoryDataSet header, lines, stock, units;
  TScriptedResponder responder;
};

// The typing stays in the cell, whatever the list shows; Enter takes a
// code typed whole, opens the look-up on a text that begins codes, and
// refuses any other text with its message, the cell kept in edit.
TEST_F(ControlsTest, TypedCodesStayInTheCellAndAreTakenOnlyAsTyped) {
  auto f = Shown();
  TDBLookupCombo* combo = f->wwDBLCDlgStock;
  combo->UseDialog = false;
  TDBGrid* grid = f->wwDBGrid1;
  Cell(*f, 0, 0);
  Type("ST001");
  ASSERT_EQ(QApplication::focusWidget(), combo);  // the cell's editor is the form's combo
  EXPECT_EQ(combo->text(), "ST001");
  // The list drops down by itself and shows the nearest codes, but only
  // shows: it does not choose.
  ASSERT_TRUE(combo->ListVisible());
  EXPECT_FALSE(combo->ListChooses());
  EXPECT_EQ(StockAt(), "ST0010");
  EXPECT_EQ(combo->ListGrid()->DataModel()->index(2, 1).data().toString(), "Item 997");
  Type("5");
  Press(Qt::Key_Return);
  Settle(*f);
  EXPECT_FALSE(combo->ListVisible());
  EXPECT_EQ(lines.FieldByName("StockCode")->AsString(), "ST0015");
  // What follows a choice follows a code typed whole too.
  EXPECT_THAT(f->Log, Contains("StockCloseUp 1"));
  EXPECT_EQ(grid->currentIndex().column(), 1);
  EXPECT_TRUE(responder.Messages().empty());

  struct Case {
    const char* typed;
    const char* said;  // empty: nothing said
    bool opens;        // the look-up opened on the codes the text begins
    const char* field;
  } cases[] = {
      {"ST0020", "", false, "ST0020"},                            // a code typed whole
      {"ST0012", "\"ST0012\" is not in the list.", false, "ST0010"},  // no such code: kept in edit
      {"ZZZ9", "\"ZZZ9\" is not in the list.", false, "ST0010"},    // past every code: not the last
      {"st0020", "\"st0020\" is not in the list.", false, "ST0010"},  // case-sensitive
      {"ST01", "", true, "ST0010"},                                // begins codes: the look-up opens
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    if (grid->CellInEdit()) Press(Qt::Key_Escape);
    lines.Cancel();
    responder.Clear();
    f->Log.clear();
    Cell(*f, 1, 0);
    Type(c.typed);
    Press(Qt::Key_Return);
    Settle(*f);
    EXPECT_EQ(lines.FieldByName("StockCode")->AsString(), c.field);
    QStringList said;
    for (const auto& m : responder.Messages()) said << m.Text;
    EXPECT_EQ(said, QString(c.said).isEmpty() ? QStringList() : QStringList{c.said});
    EXPECT_EQ(combo->ListChooses(), c.opens);
    if (QString(c.field) != QString(c.typed)) {
      // Nothing replaced: the typed text is still there to put right, and
      // the grid still on its cell.
      EXPECT_EQ(combo->text(), c.typed);
      EXPECT_TRUE(grid->CellInEdit());
      EXPECT_EQ(grid->currentIndex(), grid->DataModel()->index(1, 0));
    }
  }
  // In the look-up opened so, Enter picks the row it stands on.
  Press(Qt::Key_Down);
  Press(Qt::Key_Return);
  Settle(*f);
  EXPECT_EQ(lines.FieldByName("StockCode")->AsString(), "ST0105");
  EXPECT_THAT(f->Log, Contains("StockCloseUp 1"));
  lines.Cancel();

  // Closed unchosen, the typed text stays; Enter then judges it.
  Cell(*f, 1, 0);
  Type("ST02");
  Press(Qt::Key_Return);
  ASSERT_TRUE(combo->ListChooses());
  Press(Qt::Key_Escape);
  EXPECT_FALSE(combo->ListVisible());
  EXPECT_EQ(combo->text(), "ST02");
  responder.Clear();
  Press(Qt::Key_Return);
  Settle(*f);
  EXPECT_EQ(responder.Keys().size(), 1u);
  EXPECT_EQ(lines.FieldByName("StockCode")->AsString(), "ST0010");
  // A click on another row does not leave the refused cell behind.
  responder.Clear();
  grid->setCurrentIndex(grid->DataModel()->index(2, 1));
  Settle(*f);
  EXPECT_EQ(grid->currentIndex(), grid->DataModel()->index(1, 0));
  EXPECT_EQ(lines.FieldByName("ItemNo")->AsInteger(), 2);
  EXPECT_EQ(combo->text(), "ST02");
  // Esc gives the typed text up; the grid may move again.
  Press(Qt::Key_Escape);
  Settle(*f);
  EXPECT_FALSE(grid->CellInEdit());
  grid->setCurrentIndex(grid->DataModel()->index(2, 1));
  EXPECT_EQ(lines.FieldByName("ItemNo")->AsInteger(), 3);
  EXPECT_EQ(Line(1, "StockCode", lines), "ST0010");

  // F4 opens the list to choose from: Enter takes the row it stands on.
  Cell(*f, 0, 0);
  grid->edit(grid->currentIndex());
  Press(Qt::Key_F4);
  ASSERT_TRUE(combo->ListChooses());
  Press(Qt::Key_Down);
  Press(Qt::Key_Return);
  EXPECT_EQ(lines.FieldByName("StockCode")->AsString(), "ST0010");
  lines.Cancel();
}

TEST_F(ControlsTest, ACodeNotInTheListCallsTheEventAndTheAnswerDecides) {
  const struct {
    const char* typed;
    TModalResult answer;  // mrNone: no question expected
    const char* stored;
  } cases[] = {
      {"KG", mrYes, "KG"},     // added by the handler's answer
      {"KG", mrNo, "PCS"},     // refused: the field keeps its unit
      {"DOZ", mrNone, "DOZ"},  // a unit of the list
      {"doz", mrNo, "PCS"},    // case-sensitive: not the same unit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto f = Shown();
    f->wwDBLCUnit->AutoDropDown = false;
    if (c.answer != mrNone) responder.Answer(c.answer);
    Cell(*f, 0, 3);
    Type(c.typed);
    Press(Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(lines.FieldByName("Unit")->AsString(), c.stored);
    EXPECT_EQ(f->Log.contains(QString("NotInList ") + c.typed), c.answer != mrNone);
    EXPECT_EQ(responder.Unscripted(), 0);
    if (c.answer != mrNone) {
      EXPECT_EQ(responder.Messages().back().Text,
                QString("Do you want to add \" %1 \" into unit of measure file?").arg(c.typed));
    }
    lines.Cancel();
    responder.Clear();
  }
  // Without a handler the style decides; an empty text clears unless
  // clearing is not allowed.
  auto f = Shown();
  TDBLookupCombo* unit = f->wwDBLCUnit;
  unit->OnNotInList = nullptr;
  unit->AutoDropDown = false;
  for (auto [style, typed, stored] : {std::tuple{csDropDown, "KG", "KG"}, {csDropDownList, "KG", "PCS"}}) {
    unit->Style = style;
    Cell(*f, 0, 3);
    Type(typed);
    Press(Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(lines.FieldByName("Unit")->AsString(), stored) << typed;
    lines.Cancel();
  }
  for (auto [allow, stored] : {std::pair{true, ""}, {false, "PCS"}}) {
    unit->AllowClearKey = allow;
    Cell(*f, 0, 3);
    f->wwDBGrid1->edit(f->wwDBGrid1->currentIndex());
    unit->selectAll();
    Press(Qt::Key_Backspace);
    Press(Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(lines.FieldByName("Unit")->AsString(), stored) << allow;
    lines.Cancel();
  }
}

TEST_F(ControlsTest, GridKeysReachTheHookBeforeTheGrid) {
  auto f = Shown();
  TDBGrid* grid = f->wwDBGrid1;
  TDataSetModel* model = grid->DataModel();
  Cell(*f, 1, 2);
  // F6 is the window's; the grid itself does nothing with it.
  Press(Qt::Key_F6);
  EXPECT_EQ(f->Log.back(), "GridKey F6");
  EXPECT_EQ(lines.State(), dsBrowse);

  // Insert reaches the hook, then the grid inserts before the current row.
  Press(Qt::Key_Insert);
  EXPECT_EQ(f->Log.back(), "GridKey Ins");
  ASSERT_EQ(lines.State(), dsInsert);
  EXPECT_EQ(model->rowCount(), 4);
  EXPECT_EQ(grid->currentIndex().row(), 1);
  EXPECT_EQ(model->headerData(1, Qt::Vertical).toString(), "*");
  EXPECT_EQ(model->index(2, 0).data().toString(), "ST0010");  // the current row moved down
  // Ctrl+Delete on a new record drops it.
  Press(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(lines.State(), dsBrowse);
  EXPECT_EQ(model->rowCount(), 3);

  // A hook that keeps the key: the grid never sees it.
  f->ConsumeKey = Qt::Key_Insert;
  Press(Qt::Key_Insert);
  EXPECT_EQ(lines.State(), dsBrowse);
  f->ConsumeKey = 0;

  // Keys typed into a cell's editor reach the hook first too.
  Cell(*f, 1, 2);
  Type("7");
  ASSERT_NE(QApplication::focusWidget(), grid);
  Press(Qt::Key_F6);
  EXPECT_EQ(f->Log.back(), "GridKey F6");
  // Ctrl+Delete there ends the edit and deletes the record, unasked.
  Press(Qt::Key_Delete, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(lines.Rows().size(), 2u);
  EXPECT_TRUE(responder.Messages().empty());

  // Read-only, the grid inserts and deletes nothing.
  grid->SetReadOnly(true);
  Focus(grid);
  Press(Qt::Key_Insert);
  Press(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(lines.State(), dsBrowse);
  EXPECT_EQ(lines.Rows().size(), 2u);
}

TEST_F(ControlsTest, EnterMovesToTheNextColumnThenTheNextRowThenANewLine) {
  auto f = Shown();
  TDBGrid* grid = f->wwDBGrid1;
  Cell(*f, 1, 3);
  Press(Qt::Key_Return);
  EXPECT_EQ(grid->currentIndex(), grid->DataModel()->index(1, 4));
  Press(Qt::Key_Return);
  EXPECT_EQ(grid->currentIndex(), grid->DataModel()->index(2, 0));
  EXPECT_EQ(lines.FieldByName("ItemNo")->AsInteger(), 3);
  Cell(*f, 2, 4);
  Press(Qt::Key_Return);  // past the last row: a new line
  EXPECT_EQ(lines.State(), dsInsert);
  EXPECT_EQ(grid->currentIndex(), grid->DataModel()->index(3, 0));
  Press(Qt::Key_Down);  // an untouched new line is not followed by another
  EXPECT_EQ(grid->DataModel()->rowCount(), 4);
  // The value typed into a cell goes into the field with Enter.
  Cell(*f, 3, 2);
  Type("5");
  Press(Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(lines.FieldByName("Qty")->AsFloat(), 5.0);
  EXPECT_THAT(f->Log, Contains("FieldChanged Qty"));
  EXPECT_EQ(grid->currentIndex().column(), 3);
}

TEST_F(ControlsTest, CheckBoxCellsTitlesAndFocusEvents) {
  auto f = Shown();
  TDBGrid* grid = f->wwDBGrid1;
  TDataSetModel* model = grid->DataModel();
  EXPECT_EQ(model->index(1, 4).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(model->index(1, 4).data().toString(), "");
  Cell(*f, 0, 4);
  Press(Qt::Key_Space);
  EXPECT_TRUE(lines.FieldByName("Checked")->AsBoolean());
  EXPECT_EQ(lines.State(), dsEdit);
  // A click on another row's box posts the first and turns the second.
  const QRect box = grid->visualRect(model->index(2, 4));
  QMouseEvent press(QEvent::MouseButtonPress, box.center(), grid->viewport()->mapToGlobal(box.center()), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, box.center(), grid->viewport()->mapToGlobal(box.center()),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(grid->viewport(), &press);
  QApplication::sendEvent(grid->viewport(), &release);
  EXPECT_TRUE(lines.Rows()[0].values[5].AsBoolean());
  EXPECT_TRUE(lines.FieldByName("Checked")->AsBoolean());
  EXPECT_EQ(lines.FieldByName("ItemNo")->AsInteger(), 3);
  lines.Cancel();

  emit grid->horizontalHeader()->sectionClicked(2);
  EXPECT_EQ(f->Log.back(), "Title 2");
  Focus(f->DBEditInvoiceDate);
  f->Log.clear();
  Cell(*f, 0, 2);
  Type("9");  // into the cell's editor: still inside the grid
  Focus(f->DBEditInvoiceDate);
  EXPECT_THAT(f->Log, ElementsAre("GridEnter", "GridKey 9", "FieldChanged Qty", "GridExit"));
}

TEST_F(ControlsTest, LanguageSwitchRetitlesColumnsNavigatorHintsAndTheDialog) {
  auto f = Shown();
  auto dlg = f->StockDialog();
  const struct {
    int key;
    const char* column;
    const char* hint;
    const char* caption;
    const char* searchBy;
  } cases[] = {
      {Qt::Key_B, "貨品編號", "下一筆記錄", "貨品查詢", "搜尋欄位"},
      {Qt::Key_S, "货品编号", "下一条记录", "货品查询", "搜索字段"},
      {Qt::Key_E, "Stock Code", "Next record", "Stock Lookup", "Search by"},
  };
  Focus(f->DBEditInvoiceDate);
  for (const auto& c : cases) {
    SendKey(f->DBEditInvoiceDate, c.key, Qt::ControlModifier);
    EXPECT_EQ(f->wwDBGrid1->DataModel()->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8(c.column));
    EXPECT_EQ(f->DBNavigator1->Button(nbNext)->toolTip(), QString::fromUtf8(c.hint));
    EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8(c.caption));
    EXPECT_EQ(dlg->findChildren<QLabel*>().at(1)->text(), QString::fromUtf8(c.searchBy));
    EXPECT_EQ(dlg->Grid->DataModel()->headerData(2, Qt::Horizontal).toString(),
              controls_fixture::StockColumns()[2].Title.For(LangDispatcher().ActiveLanguage()));
  }
}

TEST_F(ControlsTest, TheDialogSearchesByTheChosenIndexAndReturnsThePickedRowsInOrder) {
  auto f = Shown();
  auto dlg = f->StockDialog();
  ASSERT_EQ(dlg->SearchBy->count(), 2);
  EXPECT_EQ(dlg->SearchBy->currentText(), "PrimaryKey");
  dlg->SetSearchText("ST05");
  EXPECT_EQ(StockAt(), "ST0500");
  dlg->SetSearchIndex("ByName");  // orders the look-up dataset by name
  EXPECT_EQ(stock.SearchIndexName(), "ByName");
  EXPECT_TRUE(dlg->SearchWord->text().isEmpty());
  EXPECT_EQ(dlg->SearchField(), "EName");
  dlg->SetSearchText("Item 90");
  EXPECT_EQ(StockAt(), Code(999 - 900));
  EXPECT_EQ(dlg->LookupValue(), Variant(Code(99).toStdU16String()));

  dlg->SetMultiSelect(true);
  dlg->show();  // the grid reads its rows while the dialog is shown
  QApplication::processEvents();
  QItemSelectionModel* picks = dlg->Grid->selectionModel();
  auto pick = [&](int row) {
    picks->select(dlg->Grid->DataModel()->index(row, 0), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
  };
  pick(5);
  pick(2);
  pick(9);
  pick(2);  // picked twice: not picked
  auto codeOf = [&](const TBookmark& bm) {
    QString code;
    stock.ReadRecord(bm, [&] { code = StockAt(); });
    return code;
  };
  auto picked = [&] {
    QStringList codes;
    for (const TBookmark& bm : dlg->SelectedRows()) codes << codeOf(bm);
    return codes;
  };
  // By name, descending codes: row r holds the code of 199 - r.
  EXPECT_EQ(picked(), QStringList({Code(194), Code(190)}));
  stock.Refresh();  // the grid reads its rows again; the picks stay
  EXPECT_EQ(picked(), QStringList({Code(194), Code(190)}));
  EXPECT_TRUE(picks->isRowSelected(9, QModelIndex()));
  dlg->ClearSelectedRows();
  EXPECT_TRUE(dlg->SelectedRows().empty());
}

TEST_F(ControlsTest, TheStockCellOpensItsDialogOnItsKeyOrOnCodesTheTextBegins) {
  auto f = Shown();
  f->OnDialog = [&](TDBLookupDialog* d) {
    EXPECT_EQ(d->SearchWord->text(), "ST00");  // all that was typed
    EXPECT_EQ(StockAt(), "ST0000");
    d->SetSearchText("ST002");
    EXPECT_EQ(StockAt(), "ST0020");
    // Picked once the dialog is shown: its grid reads rows only then.
    QTimer::singleShot(0, d, [d] {
      for (int row : {6, 8})
        d->Grid->selectionModel()->select(d->Grid->DataModel()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
      d->BtnOK->click();
    });
  };
  f->wwDBLCDlgStock->MultiSelect = true;
  Cell(*f, 2, 0);
  // Typing opens nothing: every key is the cell's.
  Type("ST00");
  EXPECT_THAT(f->Log, ::testing::Not(Contains("InitDialog")));
  EXPECT_EQ(f->wwDBLCDlgStock->text(), "ST00");
  Press(Qt::Key_Return);
  Settle(*f);
  EXPECT_THAT(f->Log, Contains("InitDialog"));
  EXPECT_THAT(f->Log, Contains("CloseDialog 2"));
  ASSERT_EQ(f->Picked.size(), 2u);
  stock.ReadRecord(f->Picked[1], [&] { EXPECT_EQ(StockAt(), "ST0040"); });
  // The combo takes the dialog's current record.
  EXPECT_EQ(lines.FieldByName("StockCode")->AsString(), "ST0020");
  EXPECT_THAT(f->Log, Contains("StockCloseUp 1"));
  // Cancelled, the line keeps its code and the cell what was typed.
  Press(Qt::Key_Escape);
  lines.Cancel();
  f->OnDialog = [](TDBLookupDialog* d) { QTimer::singleShot(0, d, [d] { d->BtnCancel->click(); }); };
  Cell(*f, 2, 0);
  Type("ST00");
  Press(Qt::Key_Return);
  Settle(*f);
  EXPECT_EQ(lines.FieldByName("StockCode")->AsString(), "ST0015");
  EXPECT_EQ(f->wwDBLCDlgStock->text(), "ST00");
  Press(Qt::Key_Escape);
  lines.Cancel();
  // F4 opens it on the cell's code.
  f->OnDialog = [&](TDBLookupDialog* d) {
    EXPECT_EQ(d->SearchWord->text(), "ST0015");
    QTimer::singleShot(0, d, [d] { d->BtnCancel->click(); });
  };
  f->Log.clear();
  Cell(*f, 2, 0);
  f->wwDBGrid1->edit(f->wwDBGrid1->currentIndex());
  Press(Qt::Key_F4);
  Settle(*f);
  EXPECT_THAT(f->Log, Contains("InitDialog"));
  EXPECT_EQ(lines.FieldByName("StockCode")->AsString(), "ST0015");
}

// The dialog's Enter takes only a record the search found or the user
// moved to, never the nearest one past what was typed.
TEST_F(ControlsTest, TheDialogsEnterTakesOnlyWhatTheSearchFound) {
  auto f = Shown();
  auto dlg = f->StockDialog();
  int accepted = 0;
  QObject::connect(dlg.get(), &QDialog::accepted, [&] { ++accepted; });
  dlg->show();
  QApplication::processEvents();
  Focus(dlg->SearchWord);
  Type("ZZZ");
  EXPECT_EQ(StockAt(), Code(199));
  Press(Qt::Key_Return);
  EXPECT_EQ(accepted, 0);
  Press(Qt::Key_Up);  // moved to: a choice
  Press(Qt::Key_Return);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(StockAt(), Code(198));
  dlg->show();
  QApplication::processEvents();
  Focus(dlg->SearchWord);
  dlg->SearchWord->clear();
  Type("ST05");
  Press(Qt::Key_Return);
  EXPECT_EQ(accepted, 2);
  EXPECT_EQ(StockAt(), "ST0500");
}

TEST_F(ControlsTest, UnboundControlsReportTheirValues) {
  auto f = Shown();
  // Date: two-digit years in 1950-2049; empty is no date.
  TDBDateEdit* date = f->wwDBDTFromDate;
  Focus(date);
  Type("49-2-1");
  Focus(f->wwDBLCTo);
  ASSERT_TRUE(date->Date().has_value());
  EXPECT_EQ(*date->Date(), EncodeDate(2049, 2, 1));
  EXPECT_EQ(date->text(), "2049-02-01");
  EXPECT_EQ(f->Log.back(), "FromDateChange");
  Focus(date);
  date->selectAll();
  Type("2020-2-31");  // refused: said, and kept to be put right
  Focus(f->wwDBLCTo);
  EXPECT_EQ(responder.Messages().back().Text, "'2020-2-31' is not a valid date");
  EXPECT_EQ(*date->Date(), EncodeDate(2049, 2, 1));
  date->selectAll();
  Press(Qt::Key_Backspace);
  Focus(f->wwDBLCTo);
  EXPECT_FALSE(date->Date().has_value());
  date->ShowCalendar();
  emit date->Calendar()->clicked(QDate(2024, 2, 29));
  EXPECT_EQ(*date->Date(), EncodeDate(2024, 2, 29));

  // Spin: steps within its limits.
  TDBSpinEdit* shift = f->wwDBSEditFromShift;
  shift->stepBy(5);
  EXPECT_EQ(shift->Value(), 6);
  shift->stepBy(5);
  EXPECT_EQ(shift->Value(), 9);

  // Look-up range: typed bounds are values as typed, in the list or not;
  // a pick in From goes to To as well.
  TDBLookupCombo* from = f->wwDBLCFrom;
  Focus(from);
  Type("ST01");
  ASSERT_TRUE(from->ListVisible());
  Press(Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_FALSE(from->ListVisible());
  EXPECT_EQ(from->Value(), "ST01");
  EXPECT_TRUE(f->wwDBLCTo->Value().isEmpty());
  EXPECT_THAT(f->Log, ::testing::Not(Contains("FromCloseUp 1")));
  Focus(from);
  Press(Qt::Key_F4);
  ASSERT_TRUE(from->ListChooses());
  Press(Qt::Key_Return);
  EXPECT_EQ(from->Value(), Code(20));  // the first code at or after "ST01"
  EXPECT_EQ(f->wwDBLCTo->Value(), Code(20));
  EXPECT_EQ(f->Log.back(), "FromCloseUp 1");
  from->selectAll();
  Type("ZZZ");
  Focus(f->EditQuantity);
  EXPECT_EQ(from->Value(), "ZZZ");
  EXPECT_EQ(f->wwDBLCTo->Value(), Code(20));
  EXPECT_TRUE(responder.Messages().empty() || responder.Messages().back().Text.contains("valid date"));

  // Calculator: the worked-out sum.
  f->EditQuantity->selectAll();
  Type("3*4");
  Focus(date);
  EXPECT_EQ(f->EditQuantity->Value(), 12);
  EXPECT_EQ(f->EditQuantity->text(), "12");
}

TEST_F(ControlsTest, NavigatorButtonsFollowTheDatasetState) {
  auto f = Shown();
  TDBNavigator* nav = f->DBNavigator1;
  auto enabled = [&] {
    QString on;
    for (int b = nbFirst; b <= nbRefresh; ++b) on += nav->Button(static_cast<TNavigateBtn>(b))->isEnabled() ? '1' : '0';
    return on;
  };
  //                     F P N L I D E P C R
  EXPECT_EQ(enabled(), "0011111001");
  nav->Button(nbNext)->click();
  EXPECT_EQ(header.FieldByName("BillNo")->AsString(), "VI0002");
  nav->Button(nbNext)->click();
  EXPECT_EQ(enabled(), "1100111001");
  nav->Button(nbEdit)->click();
  EXPECT_EQ(header.State(), dsEdit);
  EXPECT_EQ(enabled(), "1100100110");  // while editing: no delete, edit or refresh
  nav->Button(nbCancel)->click();
  responder.Answer(mrNo);
  nav->Button(nbDelete)->click();
  EXPECT_EQ(header.Rows().size(), 2u);
  EXPECT_EQ(responder.Messages().back().Text, "Delete this record?");
  header.SetReadOnly(true);
  header.Refresh();
  EXPECT_EQ(enabled(), "1111000001");
  header.Close();
  EXPECT_EQ(enabled(), "0000000000");
  header.Open();
  nav->setEnabled(false);
  EXPECT_EQ(enabled(), "0000000000");
}

TEST_F(ControlsTest, PicturesOfTheControlsInEachLanguage) {
  auto f = Shown();
  QDir().mkpath(QVS_SCREENSHOT_DIR);
  const char* names[] = {"", "english", "traditional", "simplified"};
  f->wwDBLCDlgStock->UseDialog = false;
  for (int lang : {langEnglish, langTraditional, langSimplified}) {
    LangDispatcher().SetActiveLanguage(lang);
    // The grid with the stock cell's list open.
    Cell(*f, 1, 0);
    Type("ST01");
    ASSERT_TRUE(f->wwDBLCDlgStock->ListVisible());
    QApplication::processEvents();
    const QString dir = QStringLiteral(QVS_SCREENSHOT_DIR "/");
    EXPECT_TRUE(f->grab().save(dir + QString("controls_grid_%1.png").arg(names[lang])));
    EXPECT_TRUE(f->wwDBLCDlgStock->List()->grab().save(dir + QString("controls_grid_list_%1.png").arg(names[lang])));
    Press(Qt::Key_Escape);
    lines.Cancel();
    // The look-up dialog with a search.
    auto dlg = f->StockDialog();
    dlg->show();
    dlg->SetSearchText("ST02");
    QApplication::processEvents();
    EXPECT_TRUE(dlg->grab().save(dir + QString("controls_lookup_dialog_%1.png").arg(names[lang])));
    EXPECT_TRUE(f->DBNavigator1->grab().save(dir + QString("controls_navigator_%1.png").arg(names[lang])));
  }
}

}  // namespace
