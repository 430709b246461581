#pragma once

// "Sales Memo Entry": the till. A memo is rung up line by line from the
// scanner or the keyboard, tendered in cash or by card, saved and printed,
// and shown to the customer on the pole display; memos are looked up,
// edited while unpaid, voided and un-voided. The screen is only the road
// of a sale: every business rule (defaults, prices, totals, posting,
// numbering, the devices) belongs to the point-of-sale data module, and a
// memo is saved through its whole-save operation.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "platform/ui/form_base.h"
#include "pos/pos_data_module.h"

class Tdm;
class QAction;
class QMenu;
class TDBCalcEdit;
class TDBCheckBox;
class TDBEdit;
class TDBGrid;
class TDBLookupCombo;
class TDBLookupDialog;
class TDBNavigator;
class TfmCMDefault;

// Where the till sends a memo to print. The memo print dialog answers it
// in the program; tests put a recorder in its place.
class TTillPrinter {
 public:
  virtual ~TTillPrinter() = default;
  // Prints (Mode 'P') or previews ('V') the memo of BillNo.
  virtual void PrintMemo(TdmPOS& Pos, const QString& BillNo, char Mode) = 0;
  // The print dialog shown for the current memo, and the layout designer.
  virtual void ShowPrintDialog(TdmPOS& Pos) = 0;
  virtual void DesignLayout(TdmPOS& Pos) = 0;
};
// The printer the till uses (never null); SetTillPrinter(nullptr) puts the
// program's own back.
TTillPrinter& TillPrinter();
void SetTillPrinter(TTillPrinter* Printer);

class TfmCM : public TForm, public TPosTillScreen {
  Q_OBJECT

 public:
  TfmCM(Tdm& Dm, TdmPOS& Pos, QWidget* parent = nullptr);
  ~TfmCM() override;

  // TPosTillScreen
  bool Showing() const override { return isVisible(); }
  void FocusControl(const QString& Name) override;
  void UpdateUnitPrice() override;

  bool MultiSelect = false;
  QString TempNo, FirstNo;

  // Header
  TDBEdit *DBEditBillNo, *DBEditBillDate, *DBEditBillTime, *DBEditShift, *DBEditCurRate, *DBEditCashier,
      *DBEditMCode, *DBEditRevision, *DBEditModifiedDate, *DBEditModifiedBy;
  TDBCheckBox* DBCheckBoxVoid;
  TDBLookupCombo *DBLookupComboCurCode, *DBLookupComboSalesman;
  TDBNavigator* DBNavigator1;
  QPushButton* SpeedButtonSearch;
  // Lines, input line, totals, tenders
  TDBGrid *wwDBGrid1, *wwDBGrid2;
  QLineEdit* EditInput;
  QPushButton* SpeedButtonStock;
  TDBCalcEdit* EditQty;
  TDBEdit *DBEditTotalQty, *DBEditForItemTotal, *DBEditDiscRate1, *DBEditForDiscAmt1, *DBEditForTotalTaxAmt,
      *DBEditForNetAmt, *DBEditForDeposit, *DBEditForBalance, *DBEditRemark1;
  // Tender and command buttons
  QPushButton *BitBtnSaveCash, *BitBtnPay100, *BitBtnPay500, *BitBtnPay1000, *BitBtnUnionPay, *BitBtnEPS,
      *BitBtnVisa, *BitBtnMaster, *BitBtnAE, *BitBtnDiners, *BitBtnOctopus, *BitBtnCardOthers, *BitBtnShowTotal,
      *BitBtnChangeItem, *BitBtnMember, *BitBtnDiscount, *BitBtnQuantity, *BitBtnCurrency, *BitBtnSalesman;
  QPushButton *BitBtnPrint, *BitBtnAdd, *BitBtnEdit, *BitBtnDel, *BitBtnCancel, *BitBtnSave, *BitBtnExit;
  QMenu* PopupMenu1;
  QAction *PrintCashMemo1, *SearchCashMemo1, *ModifySalesMemoFormat1;
  // The three look-ups.
  std::unique_ptr<TDBLookupDialog> wwLookupDialogCM, wwLookupDialogStock, wwLookupDialogVIP;

  // The operations the keys and buttons run (public for the tests that
  // drive the screen as a cashier does).
  bool BitBtnAddClick();
  void BitBtnSaveClick();
  void BitBtnEditClick();
  void BitBtnDelClick();
  bool BitBtnCancelClick();
  void PayCash(double Amount);
  void PayCreditCard(char Card);
  void PrintMemo(char Mode);
  bool LocateStockByCode(const QString& Code);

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
  void EditInputEnter();
  void AddLine(const QString& StockCode, double Qty, bool Accumulate);
  void StockLookup();
  void MemberLookup();
  bool MemoLookup();
  // Ctrl+F3 and "Currency (Ctrl-F3)": the currency drop-down of the memo,
  // a new one when none is open.
  void CurrencyKey();
  void PickCurrency(const QString& Code);
  void CurrencyCloseUp();
  void SaveOrCash();
  bool CheckBeforePost();
  bool IsMemoPaid(const QString& BillNo);
  // The refusals that keep a memo from being edited or voided; false after
  // the message.
  bool MayChange(bool ForEdit);
  void InsertLineKey();
  void DeleteAllTenders();
  void ChangeItem(bool FromButton = false);
  void PostOrCancelLine();
  bool Editing() const;
  bool HasLines() const;
  bool HasTenders() const;
  QWidget* ControlNamed(const QString& Name) const;

  Tdm& FDm;
  TdmPOS& FPos;
  std::unique_ptr<TfmCMDefault> FDefaults;
  // The currency the memo had before the drop-down changed it.
  QString FCurCodeBefore;
  bool FClosing = false;
};

// Makes "Sales Memo Entry" (SalesMemoEntry1, F2 of the main window) open
// the till, owned by the main window.
void RegisterTillCommand();
