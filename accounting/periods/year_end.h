#pragma once

// Closing a financial year: the year's net profit goes to the retained
// earnings, the parties', items' and balance-sheet accounts' balances
// become the next year's openings, income and expense accounts start from
// nothing, the year's transactions go (open orders and unpaid bills stay as
// openings), and the next twelve months are set up.
//
// The data work is free functions over Tdm, apart from the window. The
// closing itself (RunYearEnd) is one transaction of dbKRV (dbUNO shares
// it), and it includes a first set-up of the new year's periods and
// balance rows: once it has committed, the company is whole in its new
// year even if nobody ever presses OK in the set-up window that follows.
// On any failure nothing has changed and the error goes on to the caller.

#include <QString>
#include <functional>
#include <vector>

#include "platform/rtl/datetime.h"
#include "platform/ui/form_base.h"

class Tdm;
class QLabel;
class QProgressBar;
class QPushButton;
class TDBDateEdit;

struct TYearEndWork {
  // The key of the window's text that says what runs now; empty clears it.
  std::function<void(const QString& Key)> Status;
  // How far the run got, of 100.
  std::function<void(int Position)> Progress;
};

// Whether the year ending on EndDate may be closed: not while anything the
// closing deletes (a journal row, document, till memo or memo payment,
// voucher, payment, paid item or stock movement) is dated after it.
bool CheckLaterTransactions(Tdm& Dm, TDateTime EndDate);

// The three sums of the year's detail balance rows of Period (the year's
// last period); an empty sum counts as 0.
struct TNetProfit {
  double TotalYTDIncome = 0;
  double TotalYTDCOGS = 0;
  double TotalYTDOtherExp = 0;
  double YTDNetProfit() const { return TotalYTDIncome - TotalYTDCOGS - TotalYTDOtherExp; }
};
// Work, when given, hears the progress between the three sums.
TNetProfit CalculateNetProfit(Tdm& Dm, const QString& Period, const TYearEndWork* Work = nullptr);

// The statements that delete the year's transactions (keeping open orders
// and unpaid bills as openings), in their order.
std::vector<QString> YearEndStatements();
// Runs them on the data module's search query, inside the caller's
// transaction.
void DeleteYearTransactions(Tdm& Dm, const TYearEndWork& Work = {});

// The year end itself, after the questions: raises "NotEndDate"'s text when
// something is dated after EndDate (nothing changed). Answers the net
// profit booked.
double RunYearEnd(Tdm& Dm, TDateTime EndDate, const TYearEndWork& Work = {});

// "Year End": the closing date (the company's year end to begin with),
// Start with its own confirmation, and afterwards the set-up window of the
// new year.
class TfmYearEnd : public TForm {
  Q_OBJECT

 public:
  explicit TfmYearEnd(QWidget* parent = nullptr);
  ~TfmYearEnd() override;

  QLabel* Label1;  // "Year End Date"
  TDBDateEdit* wwDBDTEndDate;
  QLabel* LabelStatus;
  QProgressBar* ProgressBar1;
  QPushButton* BitBtnOk;
  QPushButton* BitBtnClose;

  void BitBtnOkClick();

 protected:
  void FormShow() override;

 private:
  void SetStatus(const QString& Key);
  void SetProgress(int Position);
  bool FRunning = false;
};

// Puts the year end behind "YearEnd1": the main window's two questions,
// then the window.
void RegisterYearEndCommand();
