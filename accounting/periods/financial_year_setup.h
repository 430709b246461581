#pragma once

#include "platform/rtl/datetime.h"
#include "platform/ui/form_base.h"

class QLabel;
class QProgressBar;
class QPushButton;
class TDBDateEdit;
class TDBEdit;
class TDBSpinEdit;

// "Accounting Period": the first set-up of a company's financial year (its
// first day and number of monthly periods), then the periods and the
// balance rows (SetUpAccountingYear) and the chart check. It cannot be
// left without a year: closing it runs the same set-up as OK, and only a
// start that is not the first of a month, or a failed set-up, keeps it
// open.
//
// The company row is not held in edit while the window is open: the dates
// live in the controls and go into the company row inside the set-up's
// transaction, so a failed set-up leaves the old dates.
class TfmACStart : public TForm {
  Q_OBJECT

 public:
  explicit TfmACStart(QWidget* parent = nullptr);
  ~TfmACStart() override;

  QLabel* Label1;  // "Account Period:"
  TDBSpinEdit* SpinEditTotalPeriod;
  QLabel* Label2;  // "Start Date"
  TDBDateEdit* wwDBDTStartDate;
  QLabel* Label3;  // "End Date"
  TDBEdit* DBEditEndDate;
  QProgressBar* ProgressBar1;
  QPushButton* BitBtnOk;

  void wwDBDTStartDateCloseUp();
  void wwDBDTStartDateExit();
  void SpinEditTotalPeriodExit();
  // The set-up; true when the year was made.
  bool BitBtnOkClick();
  // The start and end the window holds.
  TDateTime StartDate() const;
  TDateTime EndDate() const { return FEndDate; }
  bool Done() const { return FDone; }

 protected:
  bool FormCloseQuery() override;

 private:
  void ShowEndDate();
  TDateTime FEndDate{};
  bool FDone = false;
  bool FRunning = false;
};

class TMainFormBase;
// Puts the set-up behind the main window's OnAccountingPeriodStart and the
// period list and its adjustment behind "AccountPeriod1".
void RegisterAccountingPeriodCommands(TMainFormBase& Form);
