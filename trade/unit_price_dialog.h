#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/form_base.h"
#include "trade/line_prices.h"

class TDBEdit;
class TDataSource;

// The component names and the text table of one unit-price dialog: the
// sales and the vendor dialogs are the same window under other names.
struct TUnitPriceDialogNames {
  const char* Form;
  const char* TextTable;  // resource path
  const char* CurCode;
  const char* ForPrice;
  const char* DiscRate;
  const char* LocalCurrency;
  const char* LocalPrice;
  const char* BillNo;
  const char* BillDate;
  const char* LastPriceButton;
  const char* DefaultPriceButton;
};
// The sales dialog's names.
const TUnitPriceDialogNames& SalesUnitPriceNames();

// "Unit Price Information": the last price charged to the client for the
// item of a sales line, or paid to the vendor for the item of a purchase
// line (the row the price proposal stands on in taLastPrice), and the
// question whether to take it. "Apply Last Price" answers mrYes, "Apply
// Default Price" mrNo; closing the window is a No.
class TfmUnitPrice : public TForm, public TLastPriceDialog {
  Q_OBJECT

 public:
  // LastPrices: the last-price rows' data source; CompanyCurrency gives
  // the company's currency code when the dialog shows.
  TfmUnitPrice(TDataSource& LastPrices, std::function<QString()> CompanyCurrency, QWidget* parent = nullptr,
               const TUnitPriceDialogNames& Names = SalesUnitPriceNames());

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
