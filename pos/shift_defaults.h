#pragma once

// "Sales Memo Default Value": the cashier confirms the till's shift and,
// when the till keeps a business date of its own, the working date. Both
// are stored in the till set-up and copied into the point-of-sale data
// module, from which new memos and memo payments take them. The till and
// the memo payment screen show it each time they are shown.

#include <QLabel>
#include <QPushButton>

#include "platform/ui/form_base.h"

class TdmPOS;
class TDBSpinEdit;
class TDBDateEdit;
class TDBEdit;

class TfmCMDefault : public TForm {
  Q_OBJECT

 public:
  explicit TfmCMDefault(TdmPOS& Pos, QWidget* parent = nullptr);

  QLabel *lbShift, *lbDate, *lbCashFloat;
  TDBSpinEdit* DBSpinEditShift;
  TDBDateEdit* DBDateEditWorkingDate;
  TDBEdit* DBEditCashFloat;
  QPushButton *BitBtnToday, *BitBtnOK;

 protected:
  void FormShow() override;
  bool FormCloseQuery() override;
  bool FormKeyDown(QKeyEvent* key) override;

 private:
  void SetToday();
  TdmPOS& FPos;
};
