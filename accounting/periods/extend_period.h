#pragma once

#include "platform/rtl/datetime.h"
#include "platform/ui/form_base.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class TDBDateEdit;
class TDBSpinEdit;

// "Adjust Accounting Period": moves the financial year to a new first day
// and number of periods when no journal row falls outside it, and rebuilds
// the balances from the journal (AdjustAccountingYear): all of it one
// transaction, so a failure leaves the year as it was and the window can
// be used again.
class TfmExtendPeriod : public TForm {
  Q_OBJECT

 public:
  explicit TfmExtendPeriod(QWidget* parent = nullptr);
  ~TfmExtendPeriod() override;

  QLabel* LabelOldPeriod;
  QGroupBox* GroupBox1;  // "New Accounting Period"
  QLabel* Label1;        // "Account Period:"
  TDBSpinEdit* SpinEditTotalPeriod;
  QLabel* Label2;  // "Start Date"
  TDBDateEdit* wwDBDTStartDate;
  QLabel* Label3;  // "End Date"
  TDBDateEdit* wwDBDTEndDate;
  QProgressBar* ProgressBar1;
  QPushButton* BitBtnOk;
  QPushButton* BitBtnClose;

  void wwDBDTStartDateCloseUp();
  void wwDBDTStartDateExit();
  void SpinEditTotalPeriodExit();
  void BitBtnOkClick();

 private:
  TDateTime StartDate() const;
  void ShowEndDate();
  void EnableButtons(bool Enabled);
  bool FRunning = false;
};
