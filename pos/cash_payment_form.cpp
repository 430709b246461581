/*
 * Takes payments at the till against sales memos that are not fully paid. A payment is appended to
 * the shared receipt table, a memo is picked from the unpaid list, and tenders are added through
 * the cash and card dialogs until the balance is settled. Saving checks the payment, settles its
 * number and hands the rest to the point-of-sale module, which calls back to register the number.
 * Whether the payment record is being edited decides what nearly every button and key does. While
 * open, the screen also holds module-wide state, such as the ledger flag and the device session,
 * which closing gives back.
 */
#include "pos/cash_payment_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/base/main_form_base.h"
#include "core/base/shared_routines.h"
#include "core/books/free_numbers.h"
#include "core/setup/setup_window_support.h"
#include "platform/ui/guard.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format_float.h"
#include "platform/ui/caption_buddies.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/lookup_dialog.h"
#include "pos/cash_pay_dialog.h"
#include "pos/memo_arithmetic.h"
#include "core/books/memo_fields.h"
#include "pos/shift_defaults.h"
#include "pos/tender_dialogs.h"
#include "pos/tender_keys.h"

using namespace memo_fields;

namespace {

// The program's printer: the receipt print dialog, made for each call.
class TDialogReceiptPrinter : public TReceiptPrinter {
 public:
  // Mode 'V' previews; any other letter prints.
  void PrintReceipt(const QString& JnlNo, char Mode) override {
    TDlgCashPay Dialog;
    Dialog.PrintDocument(JnlNo, Mode == 'V' ? TReportSender::Preview : TReportSender::Print);
  }
  void ShowPrintDialog(const QString& JnlNo) override {
    TDlgCashPay Dialog;
    Dialog.ShowFor(JnlNo);
  }
};

// A borrowed pointer, not deleted here: whoever sets a printer must keep it alive until it is
// replaced. Null means the program's own printer.
TReceiptPrinter* GReceiptPrinter = nullptr;

}  // namespace

// The replacement is looked at on each call, so setting or clearing it takes effect with the next
// receipt. The program's printer is made on the first call and kept.
TReceiptPrinter& ReceiptPrinter() {
  static TDialogReceiptPrinter Program;
  return GReceiptPrinter != nullptr ? *GReceiptPrinter : Program;
}
void SetReceiptPrinter(TReceiptPrinter* Printer) { GReceiptPrinter = Printer; }

// ---- Making the screen

TfmCashPayment::TfmCashPayment(Tdm& Dm, TdmPOS& Pos, QWidget* parent)
    : TForm(parent, QStringLiteral(":/pos/cash_payment_form.lang"), QStringLiteral("fmCashPayment")),
      dsUnpay(&quUnpay),
      FDm(Dm),
      FPos(Pos) {
  TBusyCursor Busy;
  QFont Font = font();
  Tdm::SystemFont(Font);
  setFont(Font);
  if (!FDm.taCurrency.Active()) FDm.taCurrency.Open();
  if (!FDm.taRemark.Active()) FDm.taRemark.Open();
  // Ledger posting as at the till: beside the back-office program, with
  // control accounts set up.
  FPos.UpdateGl = false;
  if (ProgramFilePresent(QStringLiteral("krv"))) {
    if (!FDm.taAcDef.Active()) FDm.taAcDef.Open();
    // Having any record in this table is what switches posting on; an empty one leaves UpdateGl
    // false.
    FDm.taAcDef.First();
    FPos.UpdateGl = !FDm.taAcDef.IsEmpty();
  }
  FPos.UnlinkMemoTables();
  FPos.OpenReceiptTables();
  quUnpay.Name = QStringLiteral("quUnpay");
  quUnpay.SetSessionName(FDm.dbKRV.SessionName());
  quUnpay.SetDatabaseName(FDm.dbKRV.DatabaseName());
  // Created before the query is first opened by ReopenUnpaid, because the memo drop-down shows
  // ForBalance as a column.
  for (const char* Name : {"ForTotalPaid", "ForBalance"})
    quUnpay.CreateField<TFloatField>(QString::fromLatin1(Name), fkCalculated);
  quUnpay.OnCalcFields = [this](TDataSet* D) { quUnpayCalcFields(D); };
  BuildControls();
  // FormClose and the destructor both clear this pointer, so the module does not keep a screen
  // that is gone.
  FPos.TillScreen = this;
  FDefaults = std::make_unique<TfmCMDefault>(FPos);
  // The cash dialog is shared with the sales screen. 'P' marks it as serving payments, and
  // FormClose sets it back to 'S'.
  if (fmCash != nullptr) fmCash->Issuer = QLatin1Char('P');
  TranslateControls();
  ApplyColumns();
  // Column titles are copied as plain text, so a change of language has to set them again.
  siLangRT1.OnChangeLanguage = [this](TsiCustomLang*) { ApplyColumns(); };
}

TfmCashPayment::~TfmCashPayment() {
  // Clears the pointer only if it still names this screen; another one may have taken its place.
  if (FPos.TillScreen == this) FPos.TillScreen = nullptr;
}

// Makes the controls, binds them to the current payment and lays them out. The click and key
// handlers capture this screen, and the controls are its children, so neither outlives the other.
void TfmCashPayment::BuildControls() {
  TDataSource* Cmp = &FPos.dsCMP;
  auto Place = [&](TDBEdit* E, const char* Field, bool ReadOnly) {
    E->SetDataSource(Cmp);
    E->SetDataField(QString::fromLatin1(Field));
    // A read-only field is also taken out of the tab order, so Tab moves only between fields the
    // cashier can fill in.
    if (ReadOnly) {
      E->SetReadOnly(true);
      E->setFocusPolicy(Qt::NoFocus);
    }
    return E;
  };
  auto Edit = [&](const char* Name, const char* Field, bool ReadOnly) {
    return Place(new TDBEdit(this, QString::fromLatin1(Name)), Field, ReadOnly);
  };
  auto Button = [&](const char* Name, std::function<void()> Do) {
    auto* B = new QPushButton(this);
    B->setObjectName(QString::fromLatin1(Name));
    // Clicking a button leaves the keyboard focus where it was, so the cashier carries on in the
    // same field.
    B->setFocusPolicy(Qt::NoFocus);
    Connect(B, &QPushButton::clicked, std::move(Do));
    return B;
  };
  auto Label = [&](const char* Name) {
    auto* L = new QLabel(this);
    L->setObjectName(QString::fromLatin1(Name));
    return L;
  };
  DBEditJnlNo = Edit("DBEditJnlNo", "JnlNo", false);
  // Locked separately instead of through the ReadOnly argument, which would also stop it taking
  // the focus. BitBtnAddClick unlocks it for a new payment.
  DBEditJnlNo->SetReadOnly(true);
  DBEditJnlNo->OnEnter = [this](QWidget*) {
    // Remembers the number on entry, so that NumberFieldExit checks it only if it was changed.
    if (Editing()) OldInvNo = DBEditJnlNo->text();
  };
  DBEditJnlNo->OnExit = [this](QWidget*) { NumberFieldExit(); };
  SpeedButtonSearch = Button("SpeedButtonSearch", [this] {
    if (!Editing()) PaymentLookup();
  });
  SpeedButtonSearch->setText(QStringLiteral("..."));
  // Place answers the base type but returns the very object passed in, which makes the cast back
  // valid.
  DBEditJnlDate = static_cast<TDBDateEdit*>(Place(new TDBDateEdit(this, QStringLiteral("DBEditJnlDate")), "JnlDate", false));
  DBEditCashier = Edit("DBEditCashier", "Cashier", true);
  DBEditShift = Edit("DBEditShift", "Shift", false);
  DBLookupComboBillNo = new TDBLookupCombo(this, QStringLiteral("DBLookupComboBillNo"));
  DBLookupComboBillNo->SetDataSource(Cmp);
  DBLookupComboBillNo->SetDataField(QStringLiteral("BillNo"));
  // The list is empty until ReopenUnpaid opens the query, at the start of a new payment or an
  // edit.
  DBLookupComboBillNo->SetLookupDataSet(&quUnpay);
  DBLookupComboBillNo->SetLookupField(QStringLiteral("BillNo"));
  DBLookupComboBillNo->Style = csDropDownList;
  DBLookupComboBillNo->OnCloseUp = [this](TDataSet*, TDataSet*, bool Modified) {
    // Closing the list without a choice must not fill the memo's figures in again.
    if (Modified) Guarded([&] { MemoCloseUp(); });
  };
  DBEditBillDate = Edit("DBEditBillDate", "BillDate", true);
  DBEditBillCurCode = Edit("DBEditBillCurCode", "BillCurCode", true);
  DBEditBillCurRate = Edit("DBEditBillCurRate", "BillCurRate", true);
  DBEditForItemTotal = Edit("DBEditForItemTotal", "ForItemTotal", true);
  DBEditForDiscAmt = Edit("DBEditForDiscAmt", "ForDiscAmt", true);
  DBEditForPaid = Edit("DBEditForPaid", "ForPaid", true);
  DBEditForCmBalance = Edit("DBEditForCmBalance", "ForCmBalance", true);
  DBLookupComboCurCode = new TDBLookupCombo(this, QStringLiteral("DBLookupComboCurCode"));
  DBLookupComboCurCode->SetDataSource(Cmp);
  DBLookupComboCurCode->SetDataField(QStringLiteral("CurCode"));
  DBLookupComboCurCode->SetLookupDataSet(&FDm.taCurrency);
  DBLookupComboCurCode->SetLookupField(QStringLiteral("CURCODE"));
  DBLookupComboCurCode->SetDisplayColumns(
      {{QStringLiteral("CURCODE"), 4, {}}, {QStringLiteral("CURRATE"), 13, {}}, {QStringLiteral("DESCRIPTION"), 40, {}}});
  DBLookupComboCurCode->Style = csDropDownList;
  DBLookupComboCurCode->OnCloseUp = [this](TDataSet*, TDataSet*, bool Modified) {
    if (Modified) Guarded([&] { CurrencyCloseUp(); });
  };
  DBEditCurRate = Edit("DBEditCurRate", "CurRate", false);
  DBEditForPayAmt = Edit("DBEditForPayAmt", "ForPayAmt", true);
  DBMemoRemark = new TDBMemo(this, QStringLiteral("DBMemoRemark"));
  DBMemoRemark->SetDataSource(Cmp);
  DBMemoRemark->SetDataField(QStringLiteral("Remark"));
  DBMemoRemark->OnExit = [this](QWidget*) {
    if (Editing() && !ImportingData && !InsertingItemLine) FDm.GetMemo(F(FPos.taCMP, "Remark"));
  };
  DBEditRevision = Edit("DBEditRevision", "Revision", true);
  DBEditModifiedDate = Edit("DBEditModifiedDate", "ModifiedDate", true);
  DBEditModifiedBy = Edit("DBEditModifiedBy", "ModifiedBy", true);
  DBNavigator1 = new TDBNavigator(this, QStringLiteral("DBNavigator1"));
  DBNavigator1->SetDataSource(Cmp);
  wwDBGrid1 = new TDBGrid(this, QStringLiteral("wwDBGrid1"));
  wwDBGrid1->SetDataSource(&FPos.dsCmPay);
  wwDBGrid1->SetReadOnly(true);
  wwDBGrid1->OnKeyDown = [this](TDBGrid*, int& Key, Qt::KeyboardModifiers) {
    if (Key == Qt::Key_Delete) {
      // The key is used up even when no row is deleted, so the grid does not act on it as well.
      Key = 0;
      // Removes only the tender the grid stands on; Alt+F12 removes them all.
      if (Editing() && HasTenders()) FPos.taCmPay.Delete();
    }
  };

  BitBtnSaveCash = Button("BitBtnSaveCash", [this] { SaveOrCash(0.005, true); });
  BitBtnPay100 = Button("BitBtnPay100", [this] { PayCash(100); });
  BitBtnPay500 = Button("BitBtnPay500", [this] { PayCash(500); });
  BitBtnPay1000 = Button("BitBtnPay1000", [this] { PayCash(1000); });
  BitBtnVisa = Button("BitBtnVisa", [this] { PayCreditCard('V'); });
  BitBtnMaster = Button("BitBtnMaster", [this] { PayCreditCard('M'); });
  BitBtnAE = Button("BitBtnAE", [this] { PayCreditCard('A'); });
  BitBtnDiners = Button("BitBtnDiners", [this] { PayCreditCard('D'); });
  BitBtnEPS = Button("BitBtnEPS", [this] { PayCreditCard('E'); });
  BitBtnOctopus = Button("BitBtnOctopus", [this] { PayCreditCard('O'); });
  BitBtnCurrency = Button("BitBtnCurrency", [this] {
    if (Editing()) DBLookupComboCurCode->setFocus();
  });
  BitBtnPrint = Button("BitBtnPrint", [this] {
    // With no payment on file the dialog opens on an empty number.
    if (!Editing()) ReceiptPrinter().ShowPrintDialog(FPos.taCMP.IsEmpty() ? QString() : Str(FPos.taCMP, "JnlNo"));
  });
  BitBtnAdd = Button("BitBtnAdd", [this] { BitBtnAddClick(); });
  BitBtnEdit = Button("BitBtnEdit", [this] { BitBtnEditClick(); });
  BitBtnDel = Button("BitBtnDel", [this] { BitBtnDelClick(); });
  BitBtnCancel = Button("BitBtnCancel", [this] { BitBtnCancelClick(); });
  BitBtnSave = Button("BitBtnSave", [this] { BitBtnSaveClick(); });
  BitBtnExit = Button("BitBtnExit", [this] { close(); });

  auto* Header = new QGridLayout;
  int Row = 0;
  // Puts the label in Col and the control beside it. Row is captured by reference, so each step of
  // Row below moves the pairs that follow to the next line.
  auto Pair = [&](const char* LabelName, QWidget* W, int Col, QWidget* Second = nullptr) {
    Header->addWidget(Label(LabelName), Row, Col);
    Header->addWidget(W, Row, Col + 1);
    if (Second != nullptr) Header->addWidget(Second, Row, Col + 2);
  };
  Pair("lbJnlNo", DBEditJnlNo, 0, SpeedButtonSearch);
  Pair("lbRevision", DBEditRevision, 3);
  ++Row;
  Pair("lbJnlDate", DBEditJnlDate, 0);
  Pair("lbModifiedDate", DBEditModifiedDate, 3);
  ++Row;
  Pair("lbCashier", DBEditCashier, 0);
  Pair("lbModifiedBy", DBEditModifiedBy, 3);
  ++Row;
  Pair("lbShift", DBEditShift, 0);
  Header->addWidget(DBNavigator1, Row, 3, 1, 2);
  ++Row;
  Pair("lbBillNo", DBLookupComboBillNo, 0);
  Pair("lbBillDate", DBEditBillDate, 3);
  ++Row;
  Pair("lbBillCurCode", DBEditBillCurCode, 0, DBEditBillCurRate);
  Pair("lbForItemTotal", DBEditForItemTotal, 3);
  ++Row;
  Pair("lbForDiscAmt", DBEditForDiscAmt, 0);
  Pair("lbForPaid", DBEditForPaid, 3);
  ++Row;
  Pair("lbForCmBalance", DBEditForCmBalance, 0);
  ++Row;
  Pair("lbCurCode", DBLookupComboCurCode, 0);
  Pair("lbCurRate", DBEditCurRate, 3);
  ++Row;
  Pair("lbForPayAmt", DBEditForPayAmt, 0);
  ++Row;
  Pair("lbRemark", DBMemoRemark, 0);
  // A refusal names the control by the caption beside it.
  NameControlsByCaptions(*Header);

  auto* Tenders = new QGridLayout;
  int I = 0;
  for (QPushButton* B : {BitBtnSaveCash, BitBtnPay100, BitBtnPay500, BitBtnPay1000, BitBtnVisa, BitBtnMaster,
                         BitBtnAE, BitBtnDiners, BitBtnEPS, BitBtnOctopus, BitBtnCurrency}) {
    // Fills two columns from left to right: the sixth button, index 5, lands in row 2, column 1.
    Tenders->addWidget(B, I / 2, I % 2);
    ++I;
  }
  auto* Middle = new QHBoxLayout;
  Middle->addLayout(Header, 3);
  auto* Right = new QVBoxLayout;
  Right->addWidget(wwDBGrid1, 1);
  Right->addLayout(Tenders);
  Middle->addLayout(Right, 2);
  auto* Bottom = new QHBoxLayout;
  for (QPushButton* B : {BitBtnPrint, BitBtnAdd, BitBtnEdit, BitBtnDel, BitBtnCancel, BitBtnSave, BitBtnExit})
    Bottom->addWidget(B);
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Middle, 1);
  Layout->addLayout(Bottom);
  resize(960, 560);

  // The dialog looks through taCMP itself and has no cursor of its own, so it works on the same
  // records as the screen.
  wwLookupDialogCMP = std::make_unique<TDBLookupDialog>(&FPos.taCMP, this, QStringLiteral("wwLookupDialogCMP"));
  wwLookupDialogCMP->SetLookupField(QStringLiteral("JnlNo"));
}

// Sets the columns of the tender grid, the memo drop-down and the payment look-up. It runs once
// after the controls are built and again on each change of language; columns with empty braces are
// given no title here.
void TfmCashPayment::ApplyColumns() {
  const TsiCustomLang& T = siLangRT1;
  auto Title = [&](const char* Key) { return TColumnTitles(T.GetText(QString::fromLatin1(Key))); };
  wwDBGrid1->SetColumns({{QStringLiteral("CardType"), 12, Title("colPaidBy")},
                         {QStringLiteral("CurCode"), 5, Title("colCur")},
                         {QStringLiteral("ForPaidAmt"), 11, Title("colPayment")}});
  DBLookupComboBillNo->SetDisplayColumns({{QStringLiteral("BillNo"), 20, {}},
                                          {QStringLiteral("BillDate"), 10, {}},
                                          {QStringLiteral("BillTime"), 8, {}},
                                          {QStringLiteral("Cashier"), 10, {}},
                                          {QStringLiteral("CurCode"), 4, {}},
                                          {QStringLiteral("CurRate"), 8, {}},
                                          {QStringLiteral("ForItemTotal"), 12, Title("colTotalAmount")},
                                          {QStringLiteral("ForDiscAmt1"), 12, Title("colDiscAmt")},
                                          {QStringLiteral("ForPaid"), 12, Title("colTotalPaid")},
                                          {QStringLiteral("ForBalance"), 12, Title("colBalance")}});
  wwLookupDialogCMP->SetColumns({{QStringLiteral("JnlNo"), 20, Title("colJnlNo")},
                                 {QStringLiteral("JnlDate"), 10, {}},
                                 {QStringLiteral("Cashier"), 10, {}},
                                 {QStringLiteral("BillNo"), 20, {}},
                                 {QStringLiteral("BillDate"), 10, Title("colBillDate")},
                                 {QStringLiteral("BillCurCode"), 4, Title("colBillCurCode")},
                                 {QStringLiteral("BillCurRate"), 8, Title("colBillCurRate")},
                                 {QStringLiteral("ForCmBalance"), 12, Title("colCmBalance")},
                                 {QStringLiteral("CurCode"), 4, {}},
                                 {QStringLiteral("CurRate"), 8, {}},
                                 {QStringLiteral("ForPayAmt"), 12, Title("colPayAmt")}});
  wwLookupDialogCMP->SetSearchField(QStringLiteral("JnlNo"));
}

void TfmCashPayment::quUnpayCalcFields(TDataSet* D) {
  SetNum(*D, "ForTotalPaid", Num(*D, "ForPaid"));
  // The balance comes from the memo search's arithmetic instead of a subtraction written again
  // here, so both stay in step.
  SetNum(*D, "ForBalance", CmSearchCalc(FPos.CmSearchValuesOf(*D)).ForBalance);
}

// The query is closed before its text is replaced and then runs afresh, so memos settled since the
// last payment drop out of the list. The text depends on the company's tax type.
void TfmCashPayment::ReopenUnpaid() {
  quUnpay.Close();
  quUnpay.SetSQL(UnpaidMemoSQL(CompanyTaxType));
  quUnpay.Open();
}

// ---- Showing and closing

void TfmCashPayment::FormShow() {
  FPos.taCMSetup.First();
  const QString Mode = FPos.taCMSetup.IsEmpty() ? QString() : Str(FPos.taCMSetup, "POSDisplayMode");
  // A missing set-up record, a blank mode and "0" all turn the customer display off; any other
  // value turns it on.
  FPos.EnableDisplay = !Mode.isEmpty() && Mode != QLatin1String("0");
  FPos.Chinese = FPos.EnableDisplay && Bool(FPos.taCMSetup, "ChinesePOSDisplay");
  // The display and the drawer this till's set-up names, for as long as
  // the screen is open.
  FPos.BeginDeviceSession();
  // The buttons are set before the defaults dialog opens, so the screen behind it is already in
  // browse mode.
  SetBtnToBrowseMode();
  FDefaults->exec();
}

bool TfmCashPayment::FormCloseQuery() {
  // While a payment is being edited, closing asks the same question as Cancel; answering No keeps
  // the screen open.
  if (Editing()) return BitBtnCancelClick();
  return true;
}

void TfmCashPayment::FormClose() {
  TBusyCursor Busy;
  if (fmCash != nullptr) fmCash->Issuer = QLatin1Char('S');
  // The display is written to before the device session ends, as it belongs to that session.
  FPos.ShowDisplay('B');
  FPos.EndDeviceSession();
  FPos.UnlinkReceiptTables();
  // The flag is shared through the module, so the value worked out for this screen must not stay
  // behind.
  FPos.UpdateGl = false;
  FPos.quCash.Close();
  quUnpay.Close();
  FPos.TillScreen = nullptr;
}

void TfmCashPayment::FocusControl(const QString& Name) {
  // A name that matches no control is ignored.
  if (auto* W = findChild<QWidget*>(Name)) W->setFocus();
}

// ---- Modes

bool TfmCashPayment::Editing() const { return memo_fields::Editing(FPos.taCMP); }
// Asks whether the table is open first, so it can be called at any time.
bool TfmCashPayment::HasTenders() const { return FPos.taCmPay.Active() && !FPos.taCmPay.IsEmpty(); }

// Leaves Cancel and Save as the ways out of an edit. The number field is not touched here, because
// only a new payment may change its number.
void TfmCashPayment::SetBtnToEditMode() {
  for (QWidget* W : std::initializer_list<QWidget*>{BitBtnAdd, BitBtnEdit, BitBtnDel, BitBtnExit, BitBtnPrint,
                                                    DBNavigator1, SpeedButtonSearch})
    W->setEnabled(false);
  BitBtnCancel->setEnabled(true);
  BitBtnSave->setEnabled(true);
  DBLookupComboBillNo->setEnabled(true);
  DBEditCurRate->SetReadOnly(false);
  FPos.ShowDisplay('E');
}

// The reverse of SetBtnToEditMode; a control added to one list belongs in the other too. The
// tender buttons are in neither, since their handlers test Editing() themselves.
void TfmCashPayment::SetBtnToBrowseMode() {
  for (QWidget* W : std::initializer_list<QWidget*>{BitBtnAdd, BitBtnEdit, BitBtnDel, BitBtnExit, BitBtnPrint,
                                                    DBNavigator1, SpeedButtonSearch})
    W->setEnabled(true);
  BitBtnCancel->setEnabled(false);
  BitBtnSave->setEnabled(false);
  DBLookupComboBillNo->setEnabled(false);
  DBEditCurRate->SetReadOnly(true);
  DBEditJnlNo->SetReadOnly(true);
  FPos.ShowDisplay('E');
}

// ---- A new payment and its memo

bool TfmCashPayment::BitBtnAddClick() {
  // The same right code that TDlgCashPay passes to its base.
  if (!FDm.CheckNew(11150)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return false;
  }
  FDm.taCompany.First();
  FPos.taCMP.Append();
  // Must come before the focus moves to the memo list, which is disabled in browse mode and could
  // not take it.
  SetBtnToEditMode();
  DBEditJnlNo->SetReadOnly(false);
  ReopenUnpaid();
  DBLookupComboBillNo->setFocus();
  return true;
}

// Picks a memo by number as if it had been chosen in the drop-down. It answers false, changing
// nothing in the payment, when no payment is being edited, the list is closed or the memo is not
// among the unpaid ones.
bool TfmCashPayment::ChooseMemo(const QString& BillNo) {
  if (!Editing() || !quUnpay.Active() ||
      !quUnpay.Locate(QStringLiteral("BillNo"), Variant(BillNo.toStdU16String()), {}))
    return false;
  SetStr(FPos.taCMP, "BillNo", BillNo);
  // Locate has left the query on the memo's row, which is the row MemoCloseUp passes on.
  MemoCloseUp();
  return true;
}

void TfmCashPayment::MemoCloseUp() {
  if (!Editing()) return;
  FPos.ChooseCmpMemo(quUnpay);
  DBLookupComboCurCode->setFocus();
}

// Sets code and rate together. An unknown code leaves both as they were, so the payment never has
// a new code with the old rate.
void TfmCashPayment::PickCurrency(const QString& Code) {
  TVODTable& Cur = FDm.taCurrency;
  if (!Cur.Locate(QStringLiteral("CURCODE"), Variant(Code.toStdU16String()), {})) return;
  SetStr(FPos.taCMP, "CurCode", Code);
  SetNum(FPos.taCMP, "CurRate", Num(Cur, "CURRATE"));
}

void TfmCashPayment::CurrencyCloseUp() {
  if (!Editing()) return;
  TVODTable& Cur = FDm.taCurrency;
  const QString Chosen = Str(FPos.taCMP, "CurCode");
  // The combo has already written the code; only the rate remains to be copied. A rate typed over
  // it lasts until the next choice.
  if (Cur.Locate(QStringLiteral("CURCODE"), Variant(Chosen.toStdU16String()), {}))
    SetNum(FPos.taCMP, "CurRate", Num(Cur, "CURRATE"));
}

// ---- Tenders

namespace {
// Reads the company's currency, opening its table if need be. With no company record it answers an
// empty string.
QString LocalCurrency(Tdm& Dm) {
  TVODTable& Company = Dm.taCompany;
  if (!Company.Active()) Company.Open();
  Company.First();
  return Company.IsEmpty() ? QString() : Str(Company, "CURCODE");
}
}  // namespace

// One command for three situations: start a payment when none is being edited, save it when the
// balance is settled, and otherwise take cash for what is left.
void TfmCashPayment::SaveOrCash(double Tolerance, bool Inclusive) {
  if (!Editing()) {
    BitBtnAddClick();
    return;
  }
  const double Balance = Num(FPos.taCMP, "Balance");
  // The two forms differ only at the limits: a balance exactly at the tolerance is settled for the
  // button but not for F2. A balance of -0.01 is settled for neither.
  const bool Settled = Inclusive ? Balance >= -0.0005 && Balance <= Tolerance : Balance > -0.0005 && Balance < Tolerance;
  if (Settled)
    BitBtnSaveClick();
  else
    PayCash(0);
}

// Amount is the note handed over, such as 500; zero lets the dialog propose a figure.
void TfmCashPayment::PayCash(double Amount) {
  if (!Editing() || fmCash == nullptr) return;
  fmCash->Issuer = QLatin1Char('P');
  TDataSet& Cmp = FPos.taCMP;
  const QString CurCode = Str(Cmp, "CurCode");
  // Cash may be in the memo's currency or the company's own. For a memo in USD at a company
  // keeping HKD, EUR is refused.
  if (CurCode != Str(Cmp, "BillCurCode") && CurCode != LocalCurrency(FDm)) {
    siLangRT1.MessageDlg(QStringLiteral("NotSameCur"), mtWarning, {mbOK});
    DBLookupComboCurCode->setFocus();
    return;
  }
  // After the check above, a currency other than the memo's can only be the local one, so the
  // local balance applies. Otherwise the balance in the memo's currency does.
  const bool Local = CurCode != Str(Cmp, "BillCurCode");
  const char* BalanceField = Local ? "Balance" : "ForBalance";
  fmCash->DBEditTotalAmount->SetDataSource(&FPos.dsCMP);
  fmCash->DBEditTotalAmount->SetDataField(QString::fromLatin1(BalanceField));
  double CashRow = 0;
  bool HasCash = false;
  {
    TDataSet& Rows = FPos.taCmPay;
    // The controls are frozen because the loop moves the table the grid shows. The search stops on
    // the first cash row and leaves the table there.
    TControlsDisabler Frozen(Rows);
    for (Rows.First(); !Rows.Eof(); Rows.Next())
      if (Str(Rows, "CardType") == QLatin1String("CASH")) {
        HasCash = true;
        CashRow = Num(Rows, "ForPaidAmt");
        break;
      }
  }
  // The amount due is in the payment's own currency, whichever it is.
  const double Balance = Num(Cmp, BalanceField);
  // The cash row is added back to show what cash has to cover: with 200 in cash entered and 100
  // still due, the label reads 300.00.
  fmCash->LabelTotalAmt->setText(CurCode + QString::fromStdU16String(FormatFloat(u"#,##0.00", Balance + CashRow)));
  // A given note comes first. Failing that, an earlier cash row is shown as the money handed over:
  // a row of 80 with change of 20 gives 100. With no cash row the whole balance is proposed.
  fmCash->EditPaid->SetValue(Amount != 0 ? Amount : HasCash ? CashRow + Num(Cmp, "ChangeAmt") : Balance);
  fmCash->exec();
  FPos.OpenDrawer();
  if (Num(Cmp, "ChangeAmt") != 0 && fmChange != nullptr) fmChange->exec();
  // A settled payment is saved at once; if a balance is left, the cashier can add another tender.
  if (InBalance(Num(Cmp, "ForBalance"), 0.0005)) BitBtnSaveClick();
}

void TfmCashPayment::PayCreditCard(char Card) {
  if (!Editing() || fmCard == nullptr) return;
  TDataSet& Cmp = FPos.taCMP;
  // Unlike cash, cards are taken in the company's currency only, even when the memo is in another.
  if (Str(Cmp, "CurCode") != LocalCurrency(FDm)) {
    siLangRT1.MessageDlg(QStringLiteral("NotLocalCur"), mtWarning, {mbOK});
    DBLookupComboCurCode->setFocus();
    return;
  }
  const TTenderKind* Kind = TenderKindOf(Card);
  // A letter that stands for no tender does nothing.
  if (Kind == nullptr) return;
  FPos.ShowDisplay('T');
  // Set for as long as the dialog is up and cleared on both ways out, so the next tender does not
  // inherit it.
  FPos.CardType = QString::fromLatin1(Kind->Code);
  const QString Caption = QString::fromLatin1(Kind->Caption);
  fmCard->DBEditTotalAmount->SetDataSource(&FPos.dsCMP);
  fmCard->DBEditTotalAmount->SetDataField(QStringLiteral("Balance"));
  fmCard->LabelPayTaye->setText(Caption);
  fmCard->ACEditPayment->SetValue(Num(Cmp, "Balance"));
  fmCard->InvAmt = Num(Cmp, "Balance");
  fmCard->ClearCard();
  fmCard->EditCardType->setText(Caption);
  if (fmCard->exec() != mrOk) {
    FPos.CardType.clear();
    fmCard->InvAmt = 0;
    return;
  }
  // Takes over text still being typed, before the value is read below.
  fmCard->ACEditPayment->WriteChange();
  const double Payment = fmCard->ACEditPayment->Value();
  // An amount of zero adds no tender row.
  if (Payment != 0) fmCard->AppendTender(FPos, Str(Cmp, "CurCode"), Num(Cmp, "CurRate"), Payment);
  fmCard->ClearCard();
  FPos.CardType.clear();
  fmCard->InvAmt = 0;
  FPos.OpenDrawer();
  if (InBalance(Num(Cmp, "ForBalance"), 0.005)) BitBtnSaveClick();
}

void TfmCashPayment::DeleteAllTenders() {
  if (FDm.Texts().MessageDlg(QStringLiteral("DelPayment"), mtConfirmation, {mbYes, mbNo}) != mrYes) return;
  FDm.DeleteItems(&FPos.taCmPay);
}

// ---- Numbering

void TfmCashPayment::RestoreSystemNo() {
  TVODTable& SystemNo = FDm.taSystemNo;
  // Another till may have moved the counter, so the stored value is read again before it is
  // compared.
  SystemNo.Refresh();
  SystemNo.First();
  if (SystemNo.IsEmpty()) return;
  // The counter holds the next number to offer. It goes back only if this payment's number is the
  // one just before it: with PV000008 in the counter, PV000007 is given back and PV000005 is not.
  const QString Counter = Str(SystemNo, "PVNO");
  const QString No = Str(FPos.taCMP, "JnlNo");
  QString Back;
  if (!No.isEmpty() && Counter == StepDocumentNo(No, 20, u'+'))
    Back = No;
  else if (!FirstNo.isEmpty() && Counter == StepDocumentNo(FirstNo, 20, u'+'))
    // The number this save took first is the one given back, so that the
    // next payment takes it again.
    Back = FirstNo;
  if (Back.isEmpty()) return;
  SystemNo.Edit();
  SetStr(SystemNo, "PVNO", Back);
  SystemNo.Post();
}

// The number field and Save only check a payment's number against the
// register and ask "ReplaceNo"; nothing is registered until the save's own
// transaction (TakeNumberAtSave), so a save that fails or a payment given
// up leaves no number taken and nothing to give back.
bool TfmCashPayment::CheckCPNo() {
  TDataSet& Cmp = FPos.taCMP;
  const QString Typed = Str(Cmp, "JnlNo");
  // Answers the typed number itself when it is free, so the question below comes up only when
  // another one had to be found.
  TempNo = FreeRegisteredNumber(FDm, Typed);
  if (TempNo != Typed &&
      FDm.Texts().MessageDlg(QStringLiteral("ReplaceNo"), mtWarning, {mbYes, mbNo}, {Typed, TempNo}) != mrYes) {
    TempNo.clear();
    // On No the field is emptied and gets the focus back, and false tells the save to stop.
    SetStr(Cmp, "JnlNo", QString());
    OldInvNo.clear();
    DBEditJnlNo->setFocus();
    return false;
  }
  SetStr(Cmp, "JnlNo", TempNo);
  // The accepted number becomes the remembered one, so leaving the field again does not repeat the
  // check.
  OldInvNo = TempNo;
  TempNo.clear();
  return true;
}

// Runs inside the save's transaction, as the callback given to SaveCmp, and therefore asks
// nothing. Offered is the counter's number, or empty when the cashier typed one; in that case the
// counter is left alone. An existing payment keeps the number it has.
void TfmCashPayment::TakeNumberAtSave(const QString& Offered) {
  TDataSet& Cmp = FPos.taCMP;
  if (Cmp.State() != dsInsert) return;
  const QString Checked = Str(Cmp, "JnlNo");
  if (Checked.isEmpty()) return;
  if (!FDm.taUNo.Active()) FDm.taUNo.Open();
  // Another till may have registered the number since it was checked:
  // the next free one is taken without a second question. An insert that
  // meets a registration made between the look-up and itself is refused
  // and looked up again.
  QString Got;
  for (int Try = 0;; ++Try) {
    try {
      Got = FDm.CheckBillNo(Checked, Str(Cmp, "SqNo"), QStringLiteral("SP"));
      break;
    } catch (const EAbort&) {
      // Three attempts in all; the third refusal is passed on and makes the save fail.
      if (Try == 2) throw;
    }
  }
  if (Got != Checked) SetStr(Cmp, "JnlNo", Got);
  if (Offered.isEmpty()) return;
  // The counter steps past the number it offered, unless another till has
  // stepped it already: moving it back would only offer taken numbers.
  TVODTable& SystemNo = FDm.taSystemNo;
  FDm.GoToNumberingRecord();
  SystemNo.Edit();
  try {
    // A blank counter stands for PV000001, the same default BitBtnSaveClick offers. Without it the
    // comparison would fail for the first payment and the counter would never start.
    const QString Holds = Str(SystemNo, "PVNO").isEmpty() ? QStringLiteral("PV000001") : Str(SystemNo, "PVNO");
    if (Holds != Offered) {
      SystemNo.Cancel();
      return;
    }
    // The step is taken from the number offered, not the one finally registered: after offering
    // PV000007 the counter holds PV000008.
    SetStr(SystemNo, "PVNO", StepDocumentNo(Offered, 20, u'+'));
    SystemNo.Post();
  } catch (...) {
    // Releases the counter record if the change could not be posted, then lets the error go on to
    // the save.
    if (SystemNo.State() == dsEdit) SystemNo.Cancel();
    throw;
  }
}

void TfmCashPayment::NumberFieldExit() {
  if (FPos.taCMP.State() != dsInsert) return;
  // The typed text has to be in the record first, since both the test below and CheckCPNo read it
  // from there.
  DBEditJnlNo->WriteChange();
  const QString Text = Str(FPos.taCMP, "JnlNo");
  // A blank number is allowed: the save draws one from the counter.
  if (!Text.isEmpty() && Text != OldInvNo) CheckCPNo();
}

// ---- Saving

bool TfmCashPayment::CheckBeforePost() {
  // The checks below stop at the first refusal, which shows its message and puts the focus on the
  // field concerned.
  if (!Editing()) return true;
  TDataSet& Cmp = FPos.taCMP;
  if (Str(Cmp, "BillNo").isEmpty()) {
    siLangRT1.MessageDlg(QStringLiteral("NoItemPaid"), mtInformation, {mbOK});
    DBLookupComboBillNo->setFocus();
    return false;
  }
  if (Num(Cmp, "ForPayAmt") == 0) {
    siLangRT1.MessageDlg(QStringLiteral("NoPayment"), mtInformation, {mbOK});
    DBEditForPayAmt->setFocus();
    return false;
  }
  // Compared in cents: the memo's balance is an unrounded difference.
  if (RoundMoney(Num(Cmp, "PayAmt")) > RoundMoney(Num(Cmp, "CMBalance"))) {
    siLangRT1.MessageDlg(QStringLiteral("OverPayment"), mtInformation, {mbOK});
    DBEditForPayAmt->setFocus();
    return false;
  }
  return true;
}

// Saves in a fixed order: post the open tender row, check the payment, settle its number with the
// cashier, then save. Every early return leaves the payment in edit, so it can be corrected and
// saved again.
void TfmCashPayment::BitBtnSaveClick() {
  if (!Editing()) return;
  BitBtnSave->setFocus();
  if (auto* C = dynamic_cast<TDBControl*>(focusWidget())) C->WriteChange();
  // A tender row still in edit is posted first, so that the checks see it.
  if (memo_fields::Editing(FPos.taCmPay)) FPos.taCmPay.Post();
  if (!CheckBeforePost()) return;
  TDataSet& Cmp = FPos.taCMP;
  // Kept so that a failed save can put back exactly what the cashier had, which may be nothing.
  const QString AsLeft = Str(Cmp, "JnlNo");
  // A new payment left without a number is given the counter's, or the
  // next free one after "ReplaceNo": asked here, before the save's
  // transaction, as no question may wait while it holds.
  QString Offered;
  if (Cmp.State() == dsInsert && AsLeft.isEmpty()) {
    try {
      TVODTable& SystemNo = FDm.taSystemNo;
      SystemNo.Refresh();
      SystemNo.First();
      Offered = SystemNo.IsEmpty() ? QString() : Str(SystemNo, "PVNO");
      if (Offered.isEmpty()) Offered = QStringLiteral("PV000001");
      SetStr(Cmp, "JnlNo", Offered);
      // On No, CheckCPNo has already emptied the field, so there is nothing to restore.
      if (!CheckCPNo()) return;
    } catch (const EAbort&) {
      // An abort is a silent stop and shows no message. It is caught before the general exception,
      // which would report it.
      return;
    } catch (const Exception& E) {
      // The text is taken before the number is restored, so that a second error there cannot
      // replace it.
      const QString Failure = ErrorText(E);
      Guarded([&] { SetStr(Cmp, "JnlNo", AsLeft); });
      MessageDlgText(Failure, mtError, {mbOK});
      return;
    }
  }
  if (!FPos.SaveCmp([&] { TakeNumberAtSave(Offered); })) {
    // The rollback took the registration and the counter's step back; the
    // number field shows what the cashier left in it, so that the next try
    // is offered the same number again.
    if (Editing()) Guarded([&] { SetStr(Cmp, "JnlNo", AsLeft); });
    OldInvNo.clear();
    return;
  }
  SetBtnToBrowseMode();
  OldInvNo.clear();
  FirstNo.clear();
  // A till without a set-up record prints; only an explicit DisablePrinting stops the receipt.
  if (FPos.taCMSetup.IsEmpty() || !Bool(FPos.taCMSetup, "DisablePrinting")) PrintReceipt('P');
}

void TfmCashPayment::PrintReceipt(char Mode) {
  if (FPos.taCMP.IsEmpty()) return;
  ReceiptPrinter().PrintReceipt(Str(FPos.taCMP, "JnlNo"), Mode);
}

// ---- Looking up, editing and deleting

void TfmCashPayment::PaymentLookup() {
  // Payments another till took since the screen opened are listed too.
  if (!Editing()) FPos.taCMP.Refresh();
  if (!wwLookupDialogCMP->Execute()) return;
  // Puts the payments back in number order, as Ctrl+F5 does.
  FPos.taCMP.SetIndexFieldNames(QStringLiteral("JnlNo"));
}

// Whether the current payment can be edited or deleted. The accounting period matters only when
// this till posts to the ledger.
bool TfmCashPayment::MayChange() {
  if (FPos.taCMP.IsEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRecord"), mtInformation, {mbOK});
    return false;
  }
  if (FPos.UpdateGl && !FDm.CheckActivePeriod(Str(FPos.taCMP, "AcPeriod"))) {
    FDm.Texts().MessageDlg(QStringLiteral("PeriodLocked"), mtWarning, {mbOK});
    return false;
  }
  return true;
}

void TfmCashPayment::BitBtnEditClick() {
  if (!FDm.CheckEdit(11150)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  OldInvNo.clear();
  if (!MayChange()) return;
  if (FDm.Texts().MessageDlg(QStringLiteral("EditRecord"), mtConfirmation, {mbYes, mbNo},
                             {Str(FPos.taCMP, "JnlNo")}) != mrYes)
    return;
  ReopenUnpaid();
  // Read again after the question, so that the edit starts from the stored figures and not from
  // what was on screen while it waited.
  FPos.taCMP.Refresh();
  FPos.taCmPay.Refresh();
  FPos.taCMP.Edit();
  OldInvNo = Str(FPos.taCMP, "JnlNo");
  SetBtnToEditMode();
  // A saved payment keeps its number; TakeNumberAtSave likewise leaves it alone.
  DBEditJnlNo->SetReadOnly(true);
}

void TfmCashPayment::BitBtnDelClick() {
  if (!FDm.CheckDelete(11150)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  if (!MayChange()) return;
  FPos.taCMP.Refresh();
  FPos.taCmPay.Refresh();
  // Held in a variable because the record is gone by the time DeleteBillNo needs the number.
  const QString No = Str(FPos.taCMP, "JnlNo");
  if (FDm.Texts().MessageDlg(QStringLiteral("DeleteRecord"), mtConfirmation, {mbYes, mbNo}, {No}) != mrYes) return;
  // The counter and the number go back only once the payment is gone.
  RestoreSystemNo();
  if (!FPos.DeleteCmp()) return;
  FDm.DeleteBillNo(No);
}

// Answers false when the cashier chooses to go on editing, which FormCloseQuery uses to keep the
// window open.
bool TfmCashPayment::BitBtnCancelClick() {
  if (FDm.Texts().MessageDlg(QStringLiteral("AbortRecord"), mtConfirmation, {mbYes, mbNo}) != mrYes) return false;
  // The open tender row is dropped before the payment it belongs to.
  if (memo_fields::Editing(FPos.taCmPay)) FPos.taCmPay.Cancel();
  // A new payment has taken no number yet: nothing goes back.
  if (Editing()) FPos.taCMP.Cancel();
  SetBtnToBrowseMode();
  OldInvNo.clear();
  FirstNo.clear();
  return true;
}

// ---- Keys

bool TfmCashPayment::event(QEvent* Event) {
  // Qt offers a key this way before it looks for shortcuts. Accepting it makes the key arrive as
  // an ordinary key press, so FormKeyDown gets it.
  if (Event->type() == QEvent::ShortcutOverride && IsTenderScreenKey(static_cast<QKeyEvent*>(Event))) {
    Event->accept();
    return true;
  }
  return TForm::event(Event);
}

// Answers true when the key has been used. Several combinations are used up even when they do
// nothing in the current mode, so they go no further.
bool TfmCashPayment::FormKeyDown(QKeyEvent* K) {
  // The keypad flag is masked out, so Alt or Ctrl with a keypad digit works like the digit row.
  const Qt::KeyboardModifiers Mods = K->modifiers() & ~Qt::KeypadModifier;
  const int Key = K->key();
  const bool Plain = Mods == Qt::NoModifier;
  const bool Alt = Mods == Qt::AltModifier;
  const bool Ctrl = Mods == Qt::ControlModifier;
  const bool Edit = Editing();
  QWidget* Focus = focusWidget();
  if (Key == Qt::Key_Escape && Plain) {
    // Escape belongs first to the grid, then to a field that wants it for itself; only after that
    // does it cancel the payment or close the screen.
    if (Focus && wwDBGrid1->isAncestorOf(Focus)) return false;
    if (auto* C = dynamic_cast<TDBControl*>(Focus); C && C->WantsKey(K)) return false;
    if (Edit)
      BitBtnCancelClick();
    else
      close();
    return true;
  }
  if (Alt && Key >= Qt::Key_0 && Key <= Qt::Key_9) {
    // The digit is the index into the tender table, so Alt+3 takes element 3.
    if (Edit) PayCreditCard(kAltDigitTenders[Key - Qt::Key_0]);
    return true;
  }
  if (Ctrl && Key >= Qt::Key_0 && Key <= Qt::Key_9) {
    if (Edit) PickCurrency(QString::fromLatin1(kCtrlDigitCurrencies[Key - Qt::Key_0]));
    return true;
  }
  switch (Key) {
    case Qt::Key_F2:
      // Plain F2 works in both modes, since SaveOrCash starts a new payment when none is being
      // edited.
      if (Plain) SaveOrCash(0.005, false);
      else if (Alt && Edit) FPos.ShowDisplay('T');
      else if (Ctrl && Edit) BitBtnSaveClick();
      else return false;
      return true;
    case Qt::Key_F3:
      if (!Ctrl || !Edit) return false;
      DBLookupComboCurCode->setFocus();
      return true;
    case Qt::Key_F5:
      if (!Ctrl || Edit) return false;
      FPos.taCMP.SetIndexFieldNames(QStringLiteral("JnlNo"));
      return true;
    case Qt::Key_F7:
    case Qt::Key_F8:
    case Qt::Key_F9:
    case Qt::Key_F10:
    case Qt::Key_F11:
      if (Alt) {
        // F7 to F11 give the indexes 0 to 4, so the table of notes needs five entries.
        if (Edit) PayCash(kAltFunctionNotes[Key - Qt::Key_F7]);
        return true;
      }
      // A receipt is printed or previewed only from a payment that is not being edited, so that it
      // shows saved figures.
      if (Key == Qt::Key_F10 && !Edit && (Plain || Ctrl)) {
        PrintReceipt(Plain ? 'P' : 'V');
        return true;
      }
      return false;
    case Qt::Key_F12:
      if (Alt) {
        // Without tenders the key is still used up, but no question is asked.
        if (Edit && HasTenders()) DeleteAllTenders();
        return true;
      }
      if (Ctrl) {
        if (Edit && HasTenders()) wwDBGrid1->setFocus();
        return true;
      }
      return false;
    default:
      return false;
  }
}

void RegisterMemoPaymentCommand() {
  // The dispatcher has checked the read right already.
  CommandDispatcher().Register(QStringLiteral("SalesMemoPayment1"), [](TMainFormBase& Main, const TMenuEntry&) {
    // Both shared modules must exist, as the screen takes them by reference.
    if (dm == nullptr || dmPOS == nullptr) return;
    ShowModalForm<TfmCashPayment>(*dm, *dmPOS, Main.Window());
  });
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallMemoPaymentCommand(TCommandInstaller::kTill, RegisterMemoPaymentCommand);
