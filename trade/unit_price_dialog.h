#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/form_base.h"
#include "trade/line_prices.h"

class TDBEdit;
class TDataSource;

// "Unit Price Information": the last price charged to the client for the
// item of a sales line (the row the price proposal stands on in
// taLastPrice), and the question whether to take it. "Apply Last Price"
// answers mrYes, "Apply Default Price" mrNo; closing the window is a No.
class TfmUnitPrice : public TForm, public TLastPriceDialog {
  Q_OBJECT

 public:
  // LastPrices: the last-price rows' data source; CompanyCurrency gives
  // the company's currency code when the dialog shows.
  TfmUnitPrice(TDataSource& LastPrices, std::function<QString()> CompanyCurrency, QWidget* parent = nullptr);

  TModalResult ShowModal() override;

  QLabel *lbLastPrice, *lbAnd, *lbBillNo;
  TDBEdit *DBEditCurCode, *DBEditForUnitPrice, *DBEditDiscRate, *DBEditUnitPrice, *DBEditBillNo, *DBEditBillDate;
  QLineEdit* EditCompanyCurCode;
  QPushButton *BitBtnLastPrice, *BitBtnDefaultPrice;

 protected:
  void FormShow() override;

 private:
  std::function<QString()> FCompanyCurrency;
};
