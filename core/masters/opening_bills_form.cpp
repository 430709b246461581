/*
 * Shows a party's opening bills in an editable grid over the data module's taOpeningInv, with
 * buttons to add, delete and close. The constructor binds the grid and its cell editors to one
 * data source, so they all work on the same current row. SetReadOnly switches the grid, its keys
 * and the buttons together. The add button only starts a row; a row still being entered or edited
 * when the window closes is posted or dropped by FormCloseQuery, which can keep the window open.
 */
#include "core/masters/opening_bills_form.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/company/data_module.h"
#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "platform/data/fields.h"
#include "platform/rtl/exception.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"

// Q_INIT_RESOURCE declares a function of its own and so cannot be used inside a namespace; this
// wrapper has to stay at global scope.
static void InitVendorTexts() { Q_INIT_RESOURCE(vendor_files); }

// The comma expression registers the resources while the base's arguments are being evaluated. A
// call in the constructor body would come too late, as TForm has already been given the path to
// the texts by then.
TfmClientOpening::TfmClientOpening(Tdm& Dm, QWidget* parent)
    : TForm(parent, (InitVendorTexts(), QStringLiteral(":/core/client_opening_form.lang")),
            QStringLiteral("fmClientOpening")),
      FDm(Dm) {
  dsOpening.Name = QStringLiteral("dsOpening");
  dsOpening.SetDataSet(&Dm.taOpeningInv);

  auto* Outer = new QVBoxLayout(this);
  wwDBGrid1 = new TDBGrid(this, QStringLiteral("wwDBGrid1"));
  wwDBGrid1->SetDataSource(&dsOpening);
  wwDBGrid1->verticalHeader()->hide();
  wwDBGrid1->SetColumns({{QStringLiteral("BILLNO"), 15, {"Invoice No.", "發票編號", "发票编号"}},
                         {QStringLiteral("BILLDATE"), 10, {"Date", "日期", "日期"}},
                         {QStringLiteral("DueDate"), 10, {"Due Date", "到期日", "到期日"}},
                         {QStringLiteral("CurCode"), 6, {"Cur.", "貨幣", "货币"}},
                         {QStringLiteral("CurRate"), 7, {"Rate", "匯率", "汇率"}},
                         {QStringLiteral("Salesman"), 10, {"Salesman", "營業員", "营业员"}},
                         {QStringLiteral("FORITEMTOTAL"), 13, {"Invoice Amount", "發票金額", "发票金额"}},
                         {QStringLiteral("FOROPAID"), 10, {"Paid", "已付", "已付"}},
                         {QStringLiteral("BALANCE"), 10, {"Balance", "結餘", "结余"}}});
  Outer->addWidget(wwDBGrid1, 1);

  // The cells' own editors: dates with their calendar, the currency and
  // the employee looked up in their lists. Each is bound to its column's
  // field, where what is typed or picked in it goes.
  for (const char* Field : {"BILLDATE", "DueDate"}) {
    auto* Date = new TDBDateEdit(this, QString::fromLatin1(Field) + QStringLiteral("Edit"));
    Date->SetDataSource(&dsOpening);
    Date->SetDataField(QString::fromLatin1(Field));
    // A child widget in no layout would otherwise appear with the window, lying loose over its
    // corner.
    Date->hide();
    wwDBGrid1->SetColumnControl(QString::fromLatin1(Field), Date);
  }
  wwDBLCCurrency = new TDBLookupCombo(this, QStringLiteral("wwDBLCCurrency"));
  wwDBLCCurrency->SetDataSource(&dsOpening);
  wwDBLCCurrency->SetDataField(QStringLiteral("CurCode"));
  // Two bindings meet here: the data source and field above are the bill's and receive the code,
  // while this table and its CURCODE supply the list. The salesman editor below is set up the same
  // way, from StaffCode.
  wwDBLCCurrency->SetLookupDataSet(&Dm.taCurrency);
  wwDBLCCurrency->SetLookupField(QStringLiteral("CURCODE"));
  wwDBLCCurrency->hide();
  wwDBGrid1->SetColumnControl(QStringLiteral("CurCode"), wwDBLCCurrency);
  wwDBLCSalesman = new TDBLookupCombo(this, QStringLiteral("wwDBLCSalesman"));
  wwDBLCSalesman->SetDataSource(&dsOpening);
  wwDBLCSalesman->SetDataField(QStringLiteral("Salesman"));
  wwDBLCSalesman->SetLookupDataSet(&Dm.taStaff);
  wwDBLCSalesman->SetLookupField(QStringLiteral("StaffCode"));
  wwDBLCSalesman->hide();
  wwDBGrid1->SetColumnControl(QStringLiteral("Salesman"), wwDBLCSalesman);

  auto* Buttons = new QHBoxLayout;
  auto Make = [this](const char* Name, QStyle::StandardPixmap Icon) {
    auto* B = new QPushButton(this);
    B->setObjectName(QString::fromLatin1(Name));
    B->setIcon(style()->standardIcon(Icon));
    // In a Qt dialog Enter can press an auto-default button, and the grid uses Enter to step to
    // the next column.
    B->setAutoDefault(false);
    return B;
  };
  BitBtnAdd = Make("BitBtnAdd", QStyle::SP_FileDialogNewFolder);
  BitBtnDel = Make("BitBtnDel", QStyle::SP_TrashIcon);
  BitBtnClose = Make("BitBtnClose", QStyle::SP_DialogCloseButton);
  Buttons->addWidget(BitBtnAdd);
  Buttons->addWidget(BitBtnDel);
  Buttons->addStretch(1);
  Buttons->addWidget(BitBtnClose);
  Outer->addLayout(Buttons);
  Connect(BitBtnAdd, &QPushButton::clicked, [this] { BitBtnAddClick(); });
  Connect(BitBtnDel, &QPushButton::clicked, [this] { BitBtnDelClick(); });
  Connect(BitBtnClose, &QPushButton::clicked, [this] { BitBtnCloseClick(); });

  QFont Font = font();
  // font() returns a copy, so the change takes effect only through setFont.
  Tdm::SystemFont(Font);
  setFont(Font);
  // FReadOnly is already false, but this call also gives the grid its key options. It needs the
  // grid and both buttons to exist.
  SetReadOnly(false);
  TranslateControls();
  resize(860, 360);
}

TfmClientOpening::~TfmClientOpening() = default;

void TfmClientOpening::SetReadOnly(bool ReadOnly) {
  FReadOnly = ReadOnly;
  wwDBGrid1->SetReadOnly(ReadOnly);
  if (ReadOnly)
    wwDBGrid1->SetKeyOptions({});
  else
    wwDBGrid1->SetKeyOptions(TGridKeyOptions{gkEnterToNextColumn, gkInsert, gkDelete});
  BitBtnAdd->setEnabled(!ReadOnly);
  BitBtnDel->setEnabled(!ReadOnly);
}

void TfmClientOpening::BitBtnAddClick() {
  // The handler is public and can be called without the button, so disabling the button alone does
  // not cover it.
  if (FReadOnly) return;
  FDm.taOpeningInv.Append();
  wwDBGrid1->setFocus();
}

void TfmClientOpening::BitBtnDelClick() {
  TVODTable& Bills = FDm.taOpeningInv;
  if (FReadOnly || Bills.IsEmpty()) return;
  // A new row not yet posted has nothing stored to delete, so it is cancelled without asking. This
  // has to come before the question, which names a stored bill by its number.
  if (Bills.State() == dsInsert) {
    Bills.Cancel();
    return;
  }
  if (FDm.Texts().MessageDlg(QStringLiteral("DeleteRecord"), mtConfirmation, {mbYes, mbNo},
                             {Bills.FieldByName(QStringLiteral("BillNo"))->AsString()}) == mrYes)
    Bills.Delete();
}

// Returns whether the window may close. With no edit or insert pending it closes at once;
// otherwise the pending row is settled first.
bool TfmClientOpening::FormCloseQuery() {
  TVODTable& Bills = FDm.taOpeningInv;
  if (Bills.State() != dsEdit && Bills.State() != dsInsert) return true;
  // Without a bill number the row is given up, not posted: a new row disappears, an edited one
  // goes back to its stored values.
  if (Bills.FieldByName(QStringLiteral("BillNo"))->AsString().isEmpty()) {
    Bills.Cancel();
    return true;
  }
  // A row the rules refuse keeps the window open on it; the rules have
  // said why.
  try {
    Bills.Post();
  } catch (const EAbort&) {
    return false;
  }
  return true;
}
