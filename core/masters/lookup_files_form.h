#pragma once

#include <QPushButton>
#include <QTabWidget>

#include "platform/data/fields.h"
#include "platform/ui/form_base.h"

class TDataSet;
class TDBGrid;
class TDBEdit;
class TDBLookupCombo;
class TVODTable;

// "System Files": the eight lookup lists, one page each, edited in place
// in grids. The currency page also sets the company's local currency,
// which rescales every rate to it. The rules of the rows are the main data
// module's table events, so rows added elsewhere obey them too.
class TfmSysFiles : public TForm {
  Q_OBJECT

 public:
  explicit TfmSysFiles(QWidget* parent = nullptr);
  ~TfmSysFiles() override;

  QTabWidget* PageControl1;
  QWidget *tsCurrency, *tsMethods, *tsClass, *tsRemark, *tsCreditStatus, *tsShipVia, *tsDistrict, *tsUnit;
  TDBGrid *DBGridCurrency, *DBGridMethods, *DBGridClass, *DBGridRemark, *DBGridCreditStatus, *DBGridShipVia,
      *DBGridDistrict, *DBGridUnit;
  TDBLookupCombo* wwDBLCLocalCurrency;
  TDBLookupCombo* wwDBLCACCode;
  TDBEdit* DBEditCurName;
  QPushButton *BitBtnAdd, *BitBtnDel, *BitBtnClose;

  bool CloseClass = false, CloseCo = false, CloseCur = false, CloseMethods = false, CloseShipVia = false,
       CloseUnit = false, CloseDetailAc = false, CloseRemark = false;
  QString TempCurCode;

  // Brings the page of that name to the front.
  void ShowPage(const QString& Name);
  // The table of the page in front.
  TVODTable* FrontTable() const;
  TDBGrid* FrontGrid() const;

  void BitBtnAddClick();
  void BitBtnDelClick();
  void BitBtnCloseClick() { close(); }
  void tsMethodsShow();
  void wwDBLCLocalCurrencyEnter();
  void wwDBLCLocalCurrencyCloseUp(bool Modified);

 protected:
  bool FormCloseQuery() override;
  void FormClose() override;

 private:
  void CreateFirstCurrency();
  void RestoreRateRule();

  // The rate field's own rule, kept while the window adds the local
  // currency's and put back when it goes.
  TField* FRateField = nullptr;
  TField::TFieldNotifyEvent FOldRateValidate;
};

void RegisterSysFilesCommands();
