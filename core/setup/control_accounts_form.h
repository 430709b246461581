#pragma once

#include <QPushButton>
#include <QTabWidget>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/ui/form_base.h"

class QLabel;
class TDBLookupCombo;

// "Control Accounts", the "Control Accounts File" of File Maintenance: the
// default ledger accounts of the postings, the one row of acdef, each picked
// from the chart's detail accounts. The receivable look-up lists only
// receivable accounts, the payable one only payable ones, every other look-up
// the rest. A code the chart does not hold is refused at saving, with the
// code named.
class TfmControlAC : public TForm {
  Q_OBJECT

 public:
  explicit TfmControlAC(QWidget* parent = nullptr);
  ~TfmControlAC() override;

  QTabWidget* PageControl1;
  QWidget *tsSales, *tsPurchase, *tsStock, *tsOther;
  QPushButton* BitBtn1;
  TDataSource dsAcDef;
  TDataSource dsAcChartSearch;
  bool CloseTable = false;

  // The look-up of a field, by the field's name.
  TDBLookupCombo* LookupOf(const QString& Field) const;
  // The shown account fields.
  const std::vector<TDBLookupCombo*>& Lookups() const { return FLookups; }

  void BitBtn1Click() { close(); }
  void wwDBLCAREnter();
  void wwDBLCARExit();
  void wwDBLCApEnter();
  void wwDBLCApExit();

 protected:
  bool FormCloseQuery() override;
  void FormClose() override;

 private:
  void SetChartFilter(const QString& Filter);
  // True when every shown account is in the chart; else says which is not.
  bool AccountsExist();
  void NameStockBoxes();
  std::vector<TDBLookupCombo*> FLookups;
  struct TStockName {
    TDBLookupCombo* Box;
    QLabel *Row, *Column;
  };
  std::vector<TStockName> FStockNames;
};

// The filter of the other look-ups: detail accounts neither receivable
// nor payable.
QString OtherDetailAccountsFilter();

void RegisterControlAcCommand();
