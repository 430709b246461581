#pragma once

// "Account Receivable Payment Entry" and "Account Payable Payment Entry":
// money received from a customer or paid to a vendor against the party's
// open bills. Browsing shows a payment's stored paid items; New and Edit
// switch the grid to the accounting data module's work table, whose line
// rules derive each line and whose save posts the payment (TdmKLD).
//
// The two windows are one window told apart by a table of differences
// (TPaymentKind): the header table, the party's type and texts, the number
// counter, the right, the print dialog and the edition's period rules.
//
// The window spreads a typed total over the open bills in number order,
// offers each picked bill its outstanding amount, offers a new payment the
// counter's number and asks "ReplaceNo" before the save's transaction,
// registers the number and steps the counter inside it (a save that fails
// leaves both as they were)
// and prints through the receipt or voucher dialog, found by its
// component name in the report index (nothing happens while that dialog is
// not part of the program).

#include <QString>

#include "accounting/journal_numbering.h"
#include "accounting/accounting_data_module.h"
#include "platform/ui/form_base.h"

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class TDBCalcEdit;
class TDBDateEdit;
class TDBEdit;
class TDBGrid;
class TDBLookupCombo;
class TDBNavigator;
class Tdm;

// What the client and vendor payment windows do differently.
struct TPaymentKind {
  TKldKind Kind;
  const char* FormName;
  double Function;          // the right's function number
  const char* Counter;      // the SystemNo field
  const char* FirstNumber;  // the number of an empty counter
  const char* NumberType;   // the UNo type
  const char* PartyType;    // Client.MType
  const char* PartyControl;
  const char* PartyNameField;
  const char* PartyLabel;    // text key
  const char* MissingParty;  // message key
  const char* PrintDialogClass;
  const char* PrintDialogName;
  const char* PrintMenuItem;
  const char* SearchDialog;
  // Period tests in every edition; otherwise only in the back-office one
  // or while the till posts to the ledger.
  bool AlwaysTestPeriods;
  // The total field's exit also runs when the two read-only fields after it
  // (local currency, exchange difference) are left; they then take the focus.
  bool TotalExitOnReadOnlyFields;
};

extern const TPaymentKind kClientPaymentKind;
extern const TPaymentKind kVendorPaymentKind;

class TfmPaymentEntry : public TForm, public TKldEntryForm, public TJnlNumbering {
  Q_OBJECT

 public:
  TfmPaymentEntry(const TPaymentKind& Kind, QWidget* parent);
  ~TfmPaymentEntry() override;

  const TPaymentKind& Kind() const { return FKind; }

  TDBEdit* DBEditJnlNo;
  TDBDateEdit* DBEditJnlDate;
  TDBLookupCombo* wwDBLCCurrency;
  TDBEdit* DBEditCurRate;
  TDBEdit* DBEditRefNo;
  TDBLookupCombo* wwDBLCParty;  // wwDBLCDlgClientCode / wwDBLCDlgVendorCode
  TDBEdit* DBEditPartyName;
  TDBEdit* DBEditChequeNo;
  TDBLookupCombo* wwDBLCMethods;
  TDBEdit* DBEditRemark;
  TDBEdit* DBEditRemark2;
  TDBCalcEdit* DBEditForTotalPayment;
  TDBEdit* DBEditLocalCur;  // the company's currency, read-only
  TDBEdit* DBEditTotalExchangeDiff;
  TDBEdit* DBEditRevision;
  TDBEdit* DBEditModifiedDate;
  TDBEdit* DBEditModifiedBy;
  TDBGrid* wwDBGrid1;
  TDBLookupCombo* wwDBLCUnPayInv;
  TDBNavigator* DBNavigator1;
  QPushButton* BitBtnAdd;
  QPushButton* BitBtnEdit;
  QPushButton* BitBtnDel;
  QPushButton* BitBtnCancel;
  QPushButton* BitBtnSave;
  QPushButton* BitBtnPrint;
  QPushButton* BitBtnClose;
  QToolButton* sbSearch;
  QMenu* PopupMenu1;
  // The parties with open bills.
  TVODQuery quParty;  // quClient / quVendor

  double OldPaidAmt = 0;

  // TKldEntryForm
  bool Showing() const override { return isVisible(); }
  void FocusControl(const QString& Name) override;

  void BitBtnAddClick();
  void BitBtnEditClick();
  void BitBtnDelClick();
  void BitBtnCancelClick();
  void BitBtnSaveClick();
  void BitBtnCloseClick();
  void PrintReceipt1Click();
  void sbSearchClick();
  void PartyCloseUp(bool Modified);
  void wwDBLCUnPayInvCloseUp(bool Modified);
  void wwDBLCCurrencyCloseUp(bool Modified);
  void wwDBLCMethodsNotInList(const QString& NewValue, bool& Accept);
  void wwDBGrid1Enter();
  void wwDBGrid1CellChanged();
  void wwDBGrid1KeyDown(int& Key, Qt::KeyboardModifiers Shift);
  void DBEditJnlNoEnter();
  void DBEditJnlNoExit();
  void DBEditCurRateExit();
  void DBEditForTotalPaymentEnter();
  void DBEditForTotalPaymentExit();
  void siLangRT1ChangeLanguage();

  bool Editing() const;
  bool Inserting() const;

 protected:
  bool FormCloseQuery() override;
  void FormClose() override;
  bool FormKeyDown(QKeyEvent* event) override;
  void FormShow() override;

 private:
  void FormCreate();
  bool TestsPeriods() const;
  void OpenUnpaidInvoices();
  void ReopenParties();
  bool CheckBeforePost();
  void SetBtnToEditMode();
  void SetBtnToBrowseMode();
  void DirectPrint();
  QWidget* PrintDialog(bool Create);
  QString Field(const char* Name) const;
  double Number(const char* Name) const;
  bool PeriodOpen();

  const TPaymentKind& FKind;
  Tdm& FDm;
  TdmKLD& FKld;
  TVODTable& FHeader;
  TVODTable& FLines;
  TDataSource dsParty;
  bool FBrowsing = true;
};

class TfmClientPayment : public TfmPaymentEntry {
  Q_OBJECT
 public:
  explicit TfmClientPayment(QWidget* parent = nullptr) : TfmPaymentEntry(kClientPaymentKind, parent) {}
};

class TfmVendorPayment : public TfmPaymentEntry {
  Q_OBJECT
 public:
  explicit TfmVendorPayment(QWidget* parent = nullptr) : TfmPaymentEntry(kVendorPaymentKind, parent) {}
};

// Registers "CustomerPaymentEntry1" and "VendorInvoicePaymentEntry1" with
// the main window's dispatcher.
void RegisterPaymentCommands();
