#pragma once

// "Vendor/Stock Last Price File": the vendors one by one (the data
// module's client table) and, for the one shown, its last-price rows in a
// table of the window's own, a detail of the client table on MCode.
// Changing a row needs the rights of function 28020; a second row for the
// same vendor and item is refused ("DupKey").

#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "platform/ui/form_base.h"

class QPushButton;
class QToolButton;
class TDBEdit;
class TDBGrid;
class TDBLookupCombo;
class TDBNavigator;
class Tdm;

class TfmVStockPrice : public TForm {
  Q_OBJECT

 public:
  explicit TfmVStockPrice(Tdm& Dm, QWidget* parent = nullptr);
  ~TfmVStockPrice() override;

  TVODTable taLastPrice;
  TDataSource dsLastPrice;
  TDBEdit* DBEditVendorCode;
  QToolButton* sbVendor;
  TDBEdit* DBEditVendorName;
  TDBNavigator* DBNavigator1;
  TDBGrid* wwDBGrid1;
  TDBLookupCombo* wwDBLCStock;
  TDBLookupCombo* wwDBLCCurrency;
  QPushButton* BitBtnNew;
  QPushButton* BitBtnEdit;
  QPushButton* BitBtnDelete;
  QPushButton* BitBtnCancel;
  QPushButton* BitBtnSave;
  QPushButton* BitBtnExit;

  void BitBtnNewClick();
  void BitBtnEditClick();
  void BitBtnDeleteClick();
  void BitBtnCancelClick();
  void BitBtnSaveClick();
  // Chooses the vendor in the client table's look-up dialog.
  void sbVendorClick();

  void SetBtnToBrowseMode();
  void SetBtnToEditMode();

  // The window opened the client table itself (with the vendor filter).
  bool CloseClient() const { return FCloseClient; }

 protected:
  void FormClose() override;

 private:
  void taLastPriceNewRecord(TDataSet* D);
  void taLastPriceBeforePost(TDataSet* D);
  void Refuse(const char* Key);
  void CheckRight(bool Allowed);
  QString CompanyCurrency() const;

  Tdm& FDm;
  bool FCloseClient = false;
  bool FCloseStock = false;
  bool FCloseCo = false;
  bool FCloseCur = false;
  bool FCloseDefault = false;
};
