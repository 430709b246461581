#pragma once

#include <QLabel>
#include <QPushButton>

#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "platform/ui/form_base.h"

class TDBGrid;
class TDBComboBox;
class TDBCheckBox;
class TDBLookupCombo;

// "Tax File": the tax codes, and below them the company's tax settings,
// which the window writes through a company table of its own (so they
// reach CompanyTaxType when the main data module's company table is next
// opened).
class TfmTax : public TForm {
  Q_OBJECT

 public:
  explicit TfmTax(QWidget* parent = nullptr);
  ~TfmTax() override;

  TVODTable taCompany;  // Company on dbKRV, index COCODE
  TDataSource dsCompany;
  TDBGrid* DBGrid1;
  TDBComboBox* wwDBCBCountry;
  TDBCheckBox *DBCheckBoxBeforeDisc, *DBCheckBoxAccumulation;
  TDBLookupCombo *wwDBLCTax1, *wwDBLCTax2;
  QLabel *TaxName1, *TaxName2;
  QPushButton* BitBtnClose;
  bool CloseTable = false;

  // A country was picked (or the list closed): both tax flags go off.
  void wwDBCBCountryCloseUp();
  void taCompanyBeforeEdit(TDataSet* DataSet);
  void BitBtnCloseClick() { close(); }
  // The descriptions of the two default tax codes.
  void ShowTaxNames();

 protected:
  void FormClose() override;
};

void RegisterTaxCommand();
