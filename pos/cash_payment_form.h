#pragma once

// "Sales Memo Payment Entry": payments against memos saved with a balance.
// It works as the till does (the same tender dialogs, keys, drawer, pole
// display and shift defaults); a payment names one memo, takes cash in the
// memo's currency or the local one and cards in the local one, and is
// saved through the data module's whole save, which applies it to the memo
// and posts it. The payment's number is taken before that save, since
// taking it may ask a question.

#include <QPushButton>
#include <memory>

#include "engine/components/query.h"
#include "platform/data/data_source.h"
#include "platform/ui/form_base.h"
#include "pos/pos_data_module.h"

class Tdm;
class TDBDateEdit;
class TDBEdit;
class TDBGrid;
class TDBLookupCombo;
class TDBLookupDialog;
class TDBMemo;
class TDBNavigator;
class TfmCMDefault;

// Where the payment screen sends a receipt to print: the receipt print
// dialog in the program, a recorder in tests.
class TReceiptPrinter {
 public:
  virtual ~TReceiptPrinter() = default;
  // Prints (Mode 'P') or previews ('V') the receipt JnlNo.
  virtual void PrintReceipt(const QString& JnlNo, char Mode) = 0;
  // The print dialog on the current receipt.
  virtual void ShowPrintDialog(const QString& JnlNo) = 0;
};
// The printer the screen uses (never null); nullptr puts the program's
// own back.
TReceiptPrinter& ReceiptPrinter();
void SetReceiptPrinter(TReceiptPrinter* Printer);

class TfmCashPayment : public TForm, public TPosTillScreen {
  Q_OBJECT

 public:
  TfmCashPayment(Tdm& Dm, TdmPOS& Pos, QWidget* parent = nullptr);
  ~TfmCashPayment() override;

  // TPosTillScreen
  bool Showing() const override { return isVisible(); }
  void FocusControl(const QString& Name) override;
  void UpdateUnitPrice() override {}

  QString TempNo, FirstNo, OldInvNo;
  // The memos a payment may pay.
  TVODQuery quUnpay;
  TDataSource dsUnpay;

  TDBEdit *DBEditJnlNo, *DBEditCashier, *DBEditShift, *DBEditBillDate, *DBEditBillCurCode, *DBEditBillCurRate,
      *DBEditForItemTotal, *DBEditForDiscAmt, *DBEditForPaid, *DBEditForCmBalance, *DBEditCurRate,
      *DBEditForPayAmt, *DBEditRevision, *DBEditModifiedDate, *DBEditModifiedBy;
  TDBDateEdit* DBEditJnlDate;
  TDBLookupCombo *DBLookupComboBillNo, *DBLookupComboCurCode;
  TDBMemo* DBMemoRemark;
  TDBGrid* wwDBGrid1;
  TDBNavigator* DBNavigator1;
  QPushButton *SpeedButtonSearch, *BitBtnSaveCash, *BitBtnPay100, *BitBtnPay500, *BitBtnPay1000, *BitBtnVisa,
      *BitBtnMaster, *BitBtnAE, *BitBtnDiners, *BitBtnEPS, *BitBtnOctopus, *BitBtnCurrency;
  QPushButton *BitBtnPrint, *BitBtnAdd, *BitBtnEdit, *BitBtnDel, *BitBtnCancel, *BitBtnSave, *BitBtnExit;
  std::unique_ptr<TDBLookupDialog> wwLookupDialogCMP;

  // What the keys and buttons run (public for the tests that drive the
  // screen as a cashier does).
  bool BitBtnAddClick();
  void BitBtnSaveClick();
  void BitBtnEditClick();
  void BitBtnDelClick();
  bool BitBtnCancelClick();
  void PayCash(double Amount);
  void PayCreditCard(char Card);
  void PrintReceipt(char Mode);
  bool CheckBeforePost();
  // Chooses the memo BillNo from the list, as closing the drop-down on it
  // does; false when it is not listed.
  bool ChooseMemo(const QString& BillNo);
  // Leaving the number field with a typed number reserves it.
  void NumberFieldExit();
  void ReopenUnpaid();

 protected:
  void FormShow() override;
  bool FormCloseQuery() override;
  void FormClose() override;
  bool FormKeyDown(QKeyEvent* key) override;
  bool event(QEvent* event) override;

 private:
  void BuildControls();
  void ApplyColumns();
  void SetBtnToEditMode();
  void SetBtnToBrowseMode();
  bool Editing() const;
  bool HasTenders() const;
  void SaveOrCash(double Tolerance, bool Inclusive);
  void MemoCloseUp();
  void PickCurrency(const QString& Code);
  void CurrencyCloseUp();
  bool CheckCPNo();
  // Inside the save's transaction: registers the number checked before,
  // and steps the counter past Offered when the number came from it.
  void TakeNumberAtSave(const QString& Offered);
  void RestoreSystemNo();
  bool MayChange();
  void DeleteAllTenders();
  void PaymentLookup();
  void quUnpayCalcFields(TDataSet* DataSet);

  Tdm& FDm;
  TdmPOS& FPos;
  std::unique_ptr<TfmCMDefault> FDefaults;
};

// Makes "Sales Memo Payment" (SalesMemoPayment1, F3 of the main window)
// open the payment screen, owned by the main window.
void RegisterMemoPaymentCommand();
