#pragma once

// The four purchasing and stock entry windows: purchase orders (TfmPo),
// vendor invoices (TfmVi), purchase returns (TfmVr) and stock adjustments
// (TfmSa). They are one window, TfmPurchase, told apart by a row of
// TPurchaseWindowKind: caption, function number, tables, counter, how a
// number is kept unique, the party, the period tests, the edit guard and
// the print dialog.
//
// The window neither totals nor posts: the header and line tables of
// TdmVNT do that in their events, and the header's post saves the
// document, its lines and its postings in one transaction. The window
// drives the header through New, Edit, Save, Cancel and Delete, offers a
// new document its counter's number and asks "ReplaceNo" before that
// transaction, takes the number (registered, the counter stepped) inside
// it, so that a save that fails leaves both as they were; it gives a
// deleted document's number back only after the deletion committed,
// checks the header before it is saved and guards paid invoices and
// received orders.

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/form_base.h"
#include "purchasing/document_copy.h"
#include "purchasing/document_counter.h"
#include "trade/trade_data_module.h"

class QAction;
class QGridLayout;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QWidget;
class TDBControl;
class TDBDateEdit;
class TDBEdit;
class TDBGrid;
class TDBLookupCombo;
class TDBLookupDialog;
class TDBMemo;
class TDBNavigator;
class TfmUnitPrice;
class Tdm;

// What tells one purchasing window from another.
struct TPurchaseWindowKind {
  TTradeKind Kind;
  const char* FormName;         // "fmVi": the component and its text keys
  double FunctionNo;            // rights and help context
  const char* Counter;          // field of SystemNo
  const char* FirstNumber;      // what an empty counter stands for
  const char* NumberType;       // kind in UNo; nullptr: unique among the saved orders
  bool HasParty;                // a vendor on the header
  bool PeriodTests;             // New's dates, Edit, Delete and Save test the period
  enum TGuard { gdNone, gdPaid, gdReceived } Guard;
  const char* PrintDialog;      // component name of the print dialog
  bool UnitPriceDialog;         // owns the vendor unit-price dialog
  bool SaveOnF2WithLines;       // F2 saves as soon as there are lines
  const char* BarCodePreference;  // Default field that stops the stock list dropping down
};

const TPurchaseWindowKind& PurchaseWindowKind(TTradeKind K);

class TfmPurchase : public TForm, public TTradeEntryForm {
  Q_OBJECT

 public:
  TfmPurchase(const TPurchaseWindowKind& Kind, QWidget* parent = nullptr);
  ~TfmPurchase() override;

  const TPurchaseWindowKind& WindowKind() const { return FKind; }
  TVODTable& Header() const;
  TVODTable& Lines() const;

  // The print dialogs by component name; until one is part of the program
  // the print command says it is not available yet. A test may set a
  // maker for a name.
  static std::function<QDialog*(const QString& Name, QWidget* Owner)>& PrintDialogFactory();

  QTabWidget* PageControl1 = nullptr;
  QWidget* tsMain = nullptr;
  QWidget* tsRemark = nullptr;
  TDBEdit* DBEditInvoiceNo = nullptr;
  TDBDateEdit* DBEditInvoiceDate = nullptr;
  TDBLookupCombo* wwDBLCDlgVendorCode = nullptr;
  TDBLookupCombo* wwDBLCCurrency = nullptr;
  TDBEdit* DBEditCurRate = nullptr;
  TDBLookupCombo* wwDBLCMethods = nullptr;
  TDBLookupCombo* wwDBLCShipVia = nullptr;
  TDBDateEdit* wwDBDTDelDate = nullptr;
  TDBEdit* DBEditDiscountRate = nullptr;
  TDBMemo* DBMemo1 = nullptr;
  TDBGrid* wwDBGrid1 = nullptr;
  TDBLookupCombo* wwDBLCDlgStock = nullptr;
  TDBNavigator* DBNavigator1 = nullptr;
  QPushButton* BitBtnPrint = nullptr;
  QPushButton* BitBtnAdd = nullptr;
  QPushButton* BitBtnEdit = nullptr;
  QPushButton* BitBtnDel = nullptr;
  QPushButton* BitBtnCancel = nullptr;
  QPushButton* BitBtnSave = nullptr;
  QPushButton* BitBtnClose = nullptr;
  QMenu* PopupMenu1 = nullptr;

  // Window state (Save and Cancel clear OldInvNo and FirstNo).
  bool MultiSelect = false;
  QString ClientIndex;
  QString TempNo;
  QString OldInvNo;
  QString FirstNo;
  // The number the document held in the register when its edit began
  // (empty for a new one).
  QString FSavedNo;

  // TTradeEntryForm
  bool Showing() const override { return isVisible(); }
  void FocusControl(const QString& Name, int Column = -1) override;
  // Re-prices every line with a document-currency price at the header's
  // new rate, then totals once; a rate that is not positive changes
  // nothing.
  void UpdateUnitPrice() override;

  void BitBtnAddClick();
  void BitBtnEditClick();
  void BitBtnDelClick();
  void BitBtnCancelClick();
  void BitBtnSaveClick();
  void BitBtnCloseClick();
  void PrintInvoice1Click();
  void AddSaveQuotation1Click();
  void siLangRT1ChangeLanguage();
  void DBEditInvoiceNoEnter();
  void DBEditInvoiceNoExit();
  void DBEditCurRateExit();
  // The delivery date follows an empty one from the bill date and is
  // never earlier than it ("EarlyDelDate").
  void DBEditInvoiceDateExit();
  void wwDBDTDelDateExit();
  // A remark typed as "." and a remark code becomes that remark's text.
  void DBMemo1Exit();
  // Lines need a currency and a rate first ("InputCur"); a document
  // without lines gets its first, empty one to type into.
  void wwDBGrid1Enter();
  void SetVendorCurRate();
  // True when goods were received against the current order.
  bool CheckOrderShiped();

  // ---- The line grid and the look-ups (purchase_lines.cpp)
  TDBLookupCombo* wwDBLCUnit = nullptr;
  // Insert makes room for a line before the current one; F6 opens the
  // stock file and takes its item into the line while editing.
  void wwDBGrid1KeyDown(int& Key, Qt::KeyboardModifiers Shift);
  void PickStock();
  // The stock look-up's dialog closed: with multi-selection on, one line
  // per picked item that is not closed.
  void wwDBLCDlgStockCloseDialog(TDBLookupDialog* Dialog);
  // F6 on a header look-up: its master-file window; the record it stands
  // on when closed is written back while editing.
  bool HeaderLookupKey(QObject* Control, int Key);
  void wwDBLCCurrencyCloseUp(bool Modified);
  void wwDBLCDlgVendorCodeEnter();
  void wwDBLCDlgVendorCodeExit();
  void wwDBLCUnitNotInList(const QString& NewValue, bool& Accept);
  void wwDBLCMethodNotInList(const QString& NewValue, bool& Accept);
  void wwDBLCShipViaNotInList(const QString& NewValue, bool& Accept);
  // F5: the search dialog over the header table, while browsing.
  void DBEditInvoiceNoDblClick();
  // Every look-up dialog of the window as it opens: the stock look-up's
  // typed text is cleared.
  void wwLDlgPoInitDialog(TDBLookupDialog* Dialog);

  // ---- Copying another document into this one (document_copy.cpp)
  // The copy commands of the pop-up menu, each one row of the copy table
  // run by CopyDocument; a command the window's kind has not does nothing.
  void PurchaseOrder1Click();
  void SalesOrder1Click();
  void VendorInvoice1Click();
  void PurchaseReturnInvoice1Click();
  void CopyfromotherStockAdjustmentNote1Click();
  // The hidden quotation copy does nothing.
  void CopyfromOtherQuotation1Click() {}
  void CopyDocument(const TCopyCommand& Command);
  // The copy itself, once the source document was chosen (the current
  // record of Source) and the question answered: the header fields, the
  // lines, then the totals, these also when the copy fails part way.
  void CopyChosen(const TCopyCommand& Command, TDataSet& Source);

  bool Editing() const;
  bool Inserting() const;
  // The period tests run: not in the point-of-sale edition without ledger
  // posting, and never for purchase orders.
  bool PeriodTestsApply() const;

 protected:
  void FormShow() override;
  bool FormCloseQuery() override;
  void FormClose() override;
  bool FormKeyDown(QKeyEvent* event) override;

 private:
  void FormCreate();
  void BuildLineControls();
  // Adds a typed value to a look-up file; false when the file refused it
  // (the error was shown and the unfinished row dropped).
  bool AddToFile(TVODTable& File, const char* KeyField, const QString& Value);
  // The stock and vendor look-ups' columns in the active language.
  void ApplyLookupColumns();
  void BuildHeader();
  void BuildBottom();
  void BuildButtons();
  void StartEdit();
  void SetBtnToEditMode();
  void SetBtnToBrowseMode();
  bool CheckBeforePost();
  // Checks the number field against the numbers in use and asks
  // "ReplaceNo" for a taken one (No empties the field and aborts);
  // registers nothing.
  void CheckInvoiceNo();
  // The first number from No on that no other document holds.
  QString FreeNumber(const QString& No);
  // The header's and every line's number.
  void SetDocumentNumber(const QString& No);
  // Inside the save's transaction: registers the number (the next free
  // one when another program took it meanwhile) and steps the counter.
  void TakeNumberAtSave();
  bool PaidByPayment();
  bool RateRefused();
  void DirectPrint();
  QDialog* PrintDialog(bool Create);
  void FocusGrid(int Column = 0);
  // Appends the first line of a document being entered that has none.
  void OpenFirstLine();
  void PostLine();
  void BuildCopyCommands();
  void CopyMenuItem(const QString& Item);
  void CopyHeader(const TCopyCommand& Command, TDataSet& Source);
  void CopyLines(const TCopyCommand& Command, TDataSet& Source);
  QString Field(const char* Name) const;
  void SetField(const char* Name, const QString& Value);

  const TPurchaseWindowKind& FKind;
  Tdm& FDm;
  TdmVNT& FVnt;
  TDocumentCounter FCounter;
  std::unique_ptr<TfmUnitPrice> FUnitPrice;
  TLastPriceDialog* FPreviousDialog = nullptr;
  // The vendor invoice's order copy offers only open orders from its first
  // use until the window closes.
  std::unique_ptr<TFilterScope> FOpenOrdersOnly;
  // Tables this window opened, closed again when it closes.
  std::vector<TDataSet*> FOpened;
  // Controls of the header that only editing makes writable.
  std::vector<TDBControl*> FHeaderControls;
  QGridLayout* FBottom = nullptr;
  bool FBrowsing = true;
  bool FBuilt = false;
};

class TfmPo : public TfmPurchase {
  Q_OBJECT
 public:
  explicit TfmPo(QWidget* parent = nullptr);

  // ---- Closing an order by hand and reopening it (po_completion.cpp)
  QMenu* ChangePurchaseOrderStatus1 = nullptr;
  QAction* Complete1 = nullptr;
  QAction* Uncomplete1 = nullptr;
  // Offers "Completed" for an order with something still to receive,
  // "Uncompleted" for one closed by hand, neither while editing.
  void PopupMenu1Popup();
  // Read right of function 11950 ("NoRight"), then SetComplete or
  // SetUnComplete; nothing while the order is being edited.
  void Complete1Click();
  void Uncomplete1Click();
  // Each is one transaction: the lines, the items' quantities on order
  // and the header change together or not at all; a failure leaves the
  // order and its items as stored before.
  void SetComplete();
  void SetUnComplete();
};
class TfmVi : public TfmPurchase {
  Q_OBJECT
 public:
  explicit TfmVi(QWidget* parent = nullptr) : TfmPurchase(PurchaseWindowKind(tkVi), parent) {}
};
class TfmVr : public TfmPurchase {
  Q_OBJECT
 public:
  explicit TfmVr(QWidget* parent = nullptr) : TfmPurchase(PurchaseWindowKind(tkVr), parent) {}
};
class TfmSa : public TfmPurchase {
  Q_OBJECT
 public:
  explicit TfmSa(QWidget* parent = nullptr) : TfmPurchase(PurchaseWindowKind(tkSa), parent) {}
};

// Registers "PurchaseOrderEntry1", "VendorInvoiceEntry1",
// "PurchaseReturnEntry1" and "StockAjustment1" with the main window's
// dispatcher (which checks the read right first).
void RegisterPurchaseEntryCommands();
