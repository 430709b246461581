#pragma once

// The vendor file ("Vendor File", right 22000): the parties of type "V"
// on the master-file pattern, with four record pages, a contact history,
// look-up lists that grow on the fly and the vendor's opening bills.
//
// Nothing is held while the clerk types: the opening bills entered,
// changed or deleted during an edit are cached updates of the data
// module's taOpeningInv, written with the vendor row in one short
// transaction at Save (none of the caller's, when one is open: the caller
// decides) and let go at Cancel, which also gives back the numbers the
// new bills reserved.

#include <QString>

#include "core/masters/master_file_form.h"

class QTabWidget;
class QToolButton;
class TDBComboBox;
class TDBEdit;
class TDBGrid;
class TDBLookupCombo;
class TDBMemo;
class TfmClientOpening;

class TfmVendor : public TfmMasterFile {
  Q_OBJECT

 public:
  explicit TfmVendor(Tdm& Dm, QWidget* parent = nullptr);
  ~TfmVendor() override;

  QTabWidget* pcEdit;
  QWidget* tsContact;
  QWidget* tsSelling;
  QWidget* tsHistory;
  QWidget* tsRemark;
  TDBLookupCombo* wwDBLCCurrency;
  TDBLookupCombo* wwDBLCClass;
  TDBLookupCombo* wwDBLCSalesman;
  TDBLookupCombo* wwDBLCPaymentMethod;
  TDBLookupCombo* wwDBLCDeliveryMethods;
  TDBLookupCombo* wwDBLCCreditStatus;
  TDBLookupCombo* wwDBLCDistrict;
  TDBLookupCombo* wwDBLCAPCode;
  TDBComboBox* wwDBComboBoxPayType;
  TDBComboBox* wwDBComboBoxPriceLevel;
  TDBEdit* DBEditOpeingBalance;
  QToolButton* sbSearch;
  TDBGrid* wwDBGridContact;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

  void DBEditOpeingBalanceDblClick();
  void wwDBLCSalesmanKeyDown(int Key);
  void wwDBLCClassNotInList(const QString& NewValue, bool& Accept);
  void wwDBLCCreditStatusNotInList(const QString& NewValue, bool& Accept);
  void wwDBLCDeliveryMethodsNotInList(const QString& NewValue, bool& Accept);
  void wwDBLCDistrictNotInList(const QString& NewValue, bool& Accept);
  void wwDBLCPaymentMethodNotInList(const QString& NewValue, bool& Accept);
  void tsHistoryShow();
  void BitBtn1Click();
  void BitBtn2Click();

  // The window opened taClient itself (with the vendor filter).
  bool CloseClient() const { return FCloseClient; }

 protected:
  bool CheckInput() override;
  bool CheckDupKey() override;
  void AfterAppend() override;
  void ShowFirstRecordView() override;
  void DeleteRecord() override;
  void PostRecord() override;
  void CancelRecord() override;
  bool FormCloseQuery() override;
  void FormClose() override;
  bool FormKeyDown(QKeyEvent* event) override;

 private:
  bool RefuseOn(const char* Key, QWidget* Control);
  // Adds NewValue to List after the question Key; a row that cannot be
  // saved leaves the typed text in Combo, marked as not taken.
  void AddOnTheFly(TDBLookupCombo* Combo, TDataSet& List, const char* Key, const QString& NewValue, bool& Accept);
  // The cached opening bills are let go; the numbers the new ones reserved
  // are given back and those of kept bills registered again.
  void DropCachedBills();
  void CloseOpeningTables();

  bool FCloseClient = false;
  bool FCloseCo = false;
  bool FCloseMethod = false;
  bool FCloseCur = false;
  bool FCloseStaff = false;
  bool FCloseClass = false;
  bool FCloseShipVia = false;
  bool FCloseCreditStatus = false;
  bool FCloseDistrict = false;
  bool FCloseOpeningInv = false;
  bool FCloseUNo = false;
};

// What the purchase forms' F6 in their vendor look-up calls: the read
// right 22000 ("NoRight" and false without it), the window shown modally,
// and whether taClient then stands on a vendor, whose code the caller
// copies. A client table the caller has open stays open with its filter.
bool ShowVendorFile(Tdm& Dm);

// "&Vendor File" and "Vendor/Stock L&ast Price File".
void RegisterVendorCommands();
