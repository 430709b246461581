/*
 * Shows the till's shift and working date for confirmation and hands both to the point-of-sale
 * module. The controls are bound to the set-up row, which FormShow opens, creates if needed and
 * fills with proposals. FormCloseQuery stores the row, asks about a date other than today, and
 * only then copies CurShift and WorkingDate into the module. A refusal therefore leaves the
 * module's values as they were.
 */
#include "pos/shift_defaults.h"

#include <QGridLayout>
#include <QKeyEvent>

#include "core/company/data_module.h"
#include "platform/ui/caption_buddies.h"
#include "platform/data/fields.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_spin_edit.h"
#include "core/books/memo_fields.h"
#include "pos/pos_data_module.h"

using namespace memo_fields;

TfmCMDefault::TfmCMDefault(TdmPOS& Pos, QWidget* parent)
    : TForm(parent, QStringLiteral(":/pos/shift_defaults.lang"), QStringLiteral("fmCMDefault")), FPos(Pos) {
  auto Label = [&](const char* Name) {
    auto* L = new QLabel(this);
    L->setObjectName(QString::fromLatin1(Name));
    return L;
  };
  lbShift = Label("lbShift");
  lbDate = Label("lbDate");
  lbCashFloat = Label("lbCashFloat");
  DBSpinEditShift = new TDBSpinEdit(this, QStringLiteral("DBSpinEditShift"));
  DBSpinEditShift->SetLimits(1, 9);
  DBSpinEditShift->SetIncrement(1);
  DBSpinEditShift->setDecimals(0);
  DBSpinEditShift->SetDataSource(&Pos.dsCmSetup);
  DBSpinEditShift->SetDataField(QStringLiteral("CurrentShift"));
  DBDateEditWorkingDate = new TDBDateEdit(this, QStringLiteral("DBDateEditWorkingDate"));
  DBDateEditWorkingDate->SetDataSource(&Pos.dsCmSetup);
  DBDateEditWorkingDate->SetDataField(QStringLiteral("CurrentWorkingDate"));
  DBEditCashFloat = new TDBEdit(this, QStringLiteral("DBEditCashFloat"));
  DBEditCashFloat->SetDataSource(&Pos.dsCmSetup);
  DBEditCashFloat->SetDataField(QStringLiteral("CashFloat"));
  lbCashFloat->setVisible(false);
  DBEditCashFloat->setVisible(false);
  BitBtnToday = new QPushButton(this);
  BitBtnToday->setObjectName(QStringLiteral("BitBtnToday"));
  // The button starts hidden, but F2 reaches the same SetToday.
  BitBtnToday->setVisible(false);
  BitBtnOK = new QPushButton(this);
  BitBtnOK->setObjectName(QStringLiteral("BitBtnOK"));
  BitBtnOK->setDefault(true);
  // Ends the dialog through FormCloseQuery, so the window can stay open after OK.
  Connect(BitBtnOK, &QPushButton::clicked, [this] { done(mrOk); });
  Connect(BitBtnToday, &QPushButton::clicked, [this] { SetToday(); });
  auto* Grid = new QGridLayout(this);
  Grid->addWidget(lbShift, 0, 0);
  Grid->addWidget(DBSpinEditShift, 0, 1);
  Grid->addWidget(lbDate, 1, 0);
  Grid->addWidget(DBDateEditWorkingDate, 1, 1);
  Grid->addWidget(lbCashFloat, 2, 0);
  Grid->addWidget(DBEditCashFloat, 2, 1);
  Grid->addWidget(BitBtnToday, 3, 0);
  Grid->addWidget(BitBtnOK, 3, 1);
  NameControlsByCaptions(*Grid);
  TranslateControls();
}

void TfmCMDefault::SetToday() {
  TDataSet& S = FPos.taCMSetup;
  // Leaves the row in edit state; FormCloseQuery posts it.
  if (!Editing(S)) S.Edit();
  F(S, "CurrentWorkingDate")->SetAsDateTime(Today());
}

void TfmCMDefault::FormShow() {
  QFont Font = font();
  Tdm::SystemFont(Font);
  setFont(Font);
  TDataSet& S = FPos.taCMSetup;
  if (!S.Active()) S.Open();
  S.First();
  if (S.IsEmpty()) {
    // A company without a till set-up gets its default row.
    S.Append();
    S.Post();
  }
  // A stored shift of 0 or NULL is proposed as 1, which also suits the spin box's range of 1 to 9.
  if (Num(S, "CurrentShift") <= 0) {
    if (!Editing(S)) S.Edit();
    SetNum(S, "CurrentShift", 1);
  }
  const bool UseDate = Bool(S, "UseWorkingDate");
  if (UseDate) {
    const TField* Date = F(S, "CurrentWorkingDate");
    // DateOf drops the time, so a stamp from earlier today still counts as today. A missing date
    // or any other day, past or future, is replaced by today before the cashier sees it.
    if (Date->IsNull() || DateOf(Date->AsDateTime()) != Today()) SetToday();
  }
  lbDate->setVisible(UseDate);
  DBDateEditWorkingDate->setVisible(UseDate);
  // The window is shorter when the date row is hidden.
  resize(width(), UseDate ? 151 : 122);
  DBSpinEditShift->setFocus();
}

bool TfmCMDefault::FormKeyDown(QKeyEvent* Key) {
  // A key pressed with a modifier, such as Shift+F2, is not handled here.
  if (Key->modifiers() != Qt::NoModifier) return false;
  if (Key->key() == Qt::Key_F2) {
    SetToday();
    return true;
  }
  if (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) {
    BitBtnOK->click();
    return true;
  }
  return false;
}

bool TfmCMDefault::FormCloseQuery() {
  TDataSet& S = FPos.taCMSetup;
  // What is being typed belongs to the row before it is stored.
  DBSpinEditShift->WriteChange();
  DBDateEditWorkingDate->WriteChange();
  // Posted before the question, so answering No leaves the picked date in the stored row while the
  // cashier corrects it.
  if (Editing(S)) S.Post();
  if (Bool(S, "UseWorkingDate")) {
    const TField* DateField = F(S, "CurrentWorkingDate");
    if (!DateField->IsNull()) {
      const TDateTime Date = DateOf(DateField->AsDateTime());
      const TDateTime Now = Today();
      // If today is the 10th, the 9th asks "EarlyWorkingDate", the 11th asks "DiffWorkingDate" and
      // the 10th asks nothing.
      const char* Question = Now > Date ? "EarlyWorkingDate" : Now != Date ? "DiffWorkingDate" : nullptr;
      if (Question != nullptr &&
          siLangRT1.MessageDlg(QString::fromLatin1(Question), mtWarning, {mbYes, mbNo},
                               {DateField->DisplayText()}) != mrYes) {
        DBDateEditWorkingDate->setFocus();
        return false;
      }
    }
  }
  if (Editing(S)) S.Post();
  if (Num(S, "CurrentShift") >= 1) {
    FPos.CurShift = static_cast<int>(Num(S, "CurrentShift"));
  } else {
    // A shift below 1 is put right in both places, so the module and the stored row agree.
    FPos.CurShift = 1;
    S.Edit();
    SetNum(S, "CurrentShift", 1);
    S.Post();
  }
  // A missing date raises no question above and counts as today, just as when the till keeps no
  // working date.
  if (Bool(S, "UseWorkingDate") && !F(S, "CurrentWorkingDate")->IsNull())
    FPos.WorkingDate = DateOf(F(S, "CurrentWorkingDate")->AsDateTime());
  else
    FPos.WorkingDate = Today();
  return true;
}
