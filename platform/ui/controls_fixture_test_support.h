#pragma once

// A window that stands on the shared data-entry controls as the entry
// windows do: a document header with a navigator and a date; a line grid
// whose stock cell is a look-up combo with its dialog and whose unit cell
// is a look-up combo with a drop-down list that asks before taking a unit
// it does not know; a check-box column; the unbound range controls of a
// report dialog. Every event of the controls is written to Log, so that a
// test sees what a window's handler would have seen.
//
// The datasets are the caller's: in-memory ones in platform/ui's tests,
// engine tables of shop size in tests/controls.
//
// Header fields: BillNo, BillDate. Line fields: ItemNo, StockCode, EName,
// Qty, Unit, Checked (a Boolean). Stock: StockCode, EName, OnHandQty.
// Units: UnitCode.

#include <QFormLayout>
#include <QKeySequence>
#include <QLabel>
#include <QStringList>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/db_spin_edit.h"
#include "platform/ui/form_base.h"
#include "platform/ui/lookup_dialog.h"

namespace controls_fixture {

inline const char* kFixtureTexts =
    "fmFixture.Caption\tVendor Invoice Entry\t進貨單輸入\t进货单输入\n"
    "lbBillDate.Caption\tDate\t日期\t日期\n"
    "lbFrom.Caption\tFrom\t由\t由\n"
    "lbTo.Caption\tTo\t至\t至\n"
    "AddUnit\tDo you want to add \" %s \" into unit of measure file?\t要將 \" %s \" 加入單位檔案嗎?\t"
    "要将 \" %s \" 加入单位档案吗?\n";

inline std::vector<TGridColumn> LineColumns() {
  return {{"StockCode", 20, {"Stock Code", "貨品編號", "货品编号"}},
          {"EName", 30, {"Stock Name/Description", "貨品名稱/描述", "货品名称/描述"}},
          {"Qty", 8, {"Quantity", "數量", "数量"}},
          {"Unit", 5, {"Unit", "單位", "单位"}},
          {"Checked", 6, {"Done", "完成", "完成"}, true}};
}

inline std::vector<TGridColumn> StockColumns() {
  return {{"StockCode", 16, {"Stock Code", "貨品編號", "货品编号"}},
          {"EName", 30, {"Stock Name", "貨品名稱", "货品名称"}},
          {"OnHandQty", 10, {"Stock On Hand", "現存量", "现存量"}}};
}

inline QString KeyName(int key, Qt::KeyboardModifiers shift) {
  return QKeySequence((shift & ~Qt::KeypadModifier).toInt() | key).toString();
}

class TfmFixture : public TForm {
 public:
  TfmFixture(TDataSet* header, TDataSet* lines, TDataSet* stock, TDataSet* units, QWidget* parent = nullptr)
      : TForm(parent, {}, QStringLiteral("fmFixture")), stock_(stock), units_(units) {
    siLangRT1.SetTable(TTextTable::Parse(QString::fromUtf8(kFixtureTexts), "fixture"));
    dsHeader.SetDataSet(header);
    dsHeader.SetAutoEdit(false);
    dsLines.SetDataSet(lines);
    auto* layout = new QFormLayout(this);
    auto label = [this](const char* name) {
      auto* l = new QLabel(this);
      l->setObjectName(QString::fromLatin1(name));
      return l;
    };

    DBNavigator1 = new TDBNavigator(this, QStringLiteral("DBNavigator1"));
    DBNavigator1->SetDataSource(&dsHeader);
    DBEditInvoiceDate = new TDBDateEdit(this, QStringLiteral("DBEditInvoiceDate"));
    DBEditInvoiceDate->SetDataSource(&dsHeader);
    DBEditInvoiceDate->SetDataField(QStringLiteral("BillDate"));

    wwDBGrid1 = new TDBGrid(this, QStringLiteral("wwDBGrid1"));
    wwDBGrid1->SetColumns(LineColumns());
    wwDBGrid1->SetDataSource(&dsLines);
    wwDBGrid1->SetKeyOptions({gkEnterToNextColumn, gkInsert, gkDelete});
    wwDBGrid1->SetAlternateRowColor(QColor(0xE0, 0xF8, 0xE0));
    wwDBGrid1->OnKeyDown = [this](TDBGrid*, int& Key, Qt::KeyboardModifiers Shift) {
      Log << "GridKey " + KeyName(Key, Shift);
      if (Key == ConsumeKey) Key = 0;
    };
    wwDBGrid1->OnEnter = [this](TDBGrid*) { Log << "GridEnter"; };
    wwDBGrid1->OnExit = [this](TDBGrid*) { Log << "GridExit"; };
    wwDBGrid1->OnFieldChanged = [this](TDBGrid*, TField* f) { Log << "FieldChanged " + f->FieldName(); };
    wwDBGrid1->OnTitleClick = [this](TDBGrid*, int column, TField*) { Log << QString("Title %1").arg(column); };

    wwDBLCDlgStock = new TDBLookupCombo(this, QStringLiteral("wwDBLCDlgStock"));
    wwDBLCDlgStock->SetDataSource(&dsLines);
    wwDBLCDlgStock->SetDataField(QStringLiteral("StockCode"));
    wwDBLCDlgStock->SetLookupDataSet(stock);
    wwDBLCDlgStock->SetLookupField(QStringLiteral("StockCode"));
    wwDBLCDlgStock->SetDisplayColumns(StockColumns());
    wwDBLCDlgStock->UseDialog = true;
    wwDBLCDlgStock->DialogCaption = TColumnTitles("Stock Lookup", "貨品查詢", "货品查询");
    wwDBLCDlgStock->OnInitDialog = [this](TDBLookupDialog* d) {
      Log << "InitDialog";
      if (OnDialog) OnDialog(d);
    };
    wwDBLCDlgStock->OnCloseDialog = [this](TDBLookupDialog* d) {
      Log << QString("CloseDialog %1").arg(d->SelectedRows().size());
      Picked = d->SelectedRows();
    };
    wwDBLCDlgStock->OnCloseUp = [this](TDataSet*, TDataSet*, bool modified) {
      Log << QString("StockCloseUp %1").arg(modified);
    };
    wwDBGrid1->SetColumnControl(QStringLiteral("StockCode"), wwDBLCDlgStock);

    wwDBLCUnit = new TDBLookupCombo(this, QStringLiteral("wwDBLCUnit"));
    wwDBLCUnit->SetDataSource(&dsLines);
    wwDBLCUnit->SetDataField(QStringLiteral("Unit"));
    wwDBLCUnit->SetLookupDataSet(units);
    wwDBLCUnit->SetLookupField(QStringLiteral("UnitCode"));
    wwDBLCUnit->Style = csDropDownList;
    wwDBLCUnit->OnNotInList = [this](TDataSet*, const QString& value, bool& accept) {
      Log << "NotInList " + value;
      accept = siLangRT1.MessageDlg(QStringLiteral("AddUnit"), mtInformation, {mbYes, mbNo}, {value}) == mrYes;
    };
    wwDBGrid1->SetColumnControl(QStringLiteral("Unit"), wwDBLCUnit);

    // The ranges of a report dialog: no dataset behind them.
    wwDBLCFrom = RangeCombo("wwDBLCFrom");
    wwDBLCTo = RangeCombo("wwDBLCTo");
    // Picking one code reports that code alone.
    wwDBLCFrom->OnCloseUp = [this](TDataSet*, TDataSet*, bool modified) {
      Log << QString("FromCloseUp %1").arg(modified);
      if (modified) wwDBLCTo->SetValue(wwDBLCFrom->Value());
    };
    wwDBDTFromDate = new TDBDateEdit(this, QStringLiteral("wwDBDTFromDate"));
    wwDBDTFromDate->OnChange = [this](QWidget*) { Log << "FromDateChange"; };
    wwDBSEditFromShift = new TDBSpinEdit(this, QStringLiteral("wwDBSEditFromShift"));
    wwDBSEditFromShift->SetLimits(1, 9);
    wwDBSEditFromShift->SetValue(1);
    EditQuantity = new TDBCalcEdit(this, QStringLiteral("EditQuantity"));
    EditQuantity->SetValue(0);

    layout->addRow(DBNavigator1);
    layout->addRow(label("lbBillDate"), DBEditInvoiceDate);
    layout->addRow(wwDBGrid1);
    layout->addRow(label("lbFrom"), wwDBLCFrom);
    layout->addRow(label("lbTo"), wwDBLCTo);
    layout->addRow(wwDBDTFromDate, wwDBSEditFromShift);
    layout->addRow(EditQuantity);
    TranslateControls();
    resize(640, 520);
  }

  // The stock look-up dialog of a till or a document window.
  std::unique_ptr<TDBLookupDialog> StockDialog() {
    auto d = std::make_unique<TDBLookupDialog>(stock_, this, QStringLiteral("wwLpDlgStock"));
    d->SetColumns(StockColumns());
    d->SetLookupField(QStringLiteral("StockCode"));
    d->SetCaption(TColumnTitles("Stock Lookup", "貨品查詢", "货品查询"));
    return d;
  }

  TDataSource dsHeader, dsLines;
  TDBNavigator* DBNavigator1;
  TDBDateEdit* DBEditInvoiceDate;
  TDBGrid* wwDBGrid1;
  TDBLookupCombo* wwDBLCDlgStock;
  TDBLookupCombo* wwDBLCUnit;
  TDBLookupCombo* wwDBLCFrom;
  TDBLookupCombo* wwDBLCTo;
  TDBDateEdit* wwDBDTFromDate;
  TDBSpinEdit* wwDBSEditFromShift;
  TDBCalcEdit* EditQuantity;

  QStringList Log;
  int ConsumeKey = 0;  // a key the grid's handler keeps from the grid
  std::vector<TBookmark> Picked;
  std::function<void(TDBLookupDialog*)> OnDialog;

 private:
  TDBLookupCombo* RangeCombo(const char* name) {
    auto* c = new TDBLookupCombo(this, QString::fromLatin1(name));
    c->Style = csDropDown;  // a bound need not be a code
    c->SetLookupDataSet(stock_);
    c->SetLookupField(QStringLiteral("StockCode"));
    c->SetDisplayColumns(StockColumns());
    return c;
  }

  TDataSet* stock_;
  TDataSet* units_;
};

}  // namespace controls_fixture
