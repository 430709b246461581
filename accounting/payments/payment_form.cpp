/*
 * Runs the window in which a customer's or vendor's payment is entered, changed, deleted, searched
 * and printed; a TPaymentKind record supplies what differs between the two sides. The window edits
 * the header and line tables that the data module dmKLD owns, so its state is shared with that
 * module and must be set up on opening and released on closing. Add or Edit switches the controls
 * to edit mode, choosing a party loads its unpaid bills, and the amounts are then spread over the
 * lines or entered one by one. Save checks the entry and leaves the posting to dmKLD, which calls
 * back for the number.
 */
#include "accounting/payments/payment_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "accounting/accounting_texts.h"
#include "accounting/entry_header.h"
#include "accounting/payments/payment_rules.h"
#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/form_font.h"
#include "platform/ui/lookup_dialog.h"
#include "printing/report_registry.h"

// With AlwaysTestPeriods set, TestsPeriods answers true before it looks at the program edition, so
// customer payments are held to open periods everywhere. TotalExitOnReadOnlyFields lets leaving
// the two read-only total fields run the same handler as leaving the total itself. With an empty
// CPNO counter the first payment saved becomes CP000001 and the next one CP000002.
const TPaymentKind kClientPaymentKind = {
    .Kind = kkCP,
    .FormName = "fmClientPayment",
    .Function = 15000,
    .Counter = "CPNO",
    .FirstNumber = "CP000001",
    .NumberType = "CP",
    .PartyType = "C",
    .PartyControl = "wwDBLCDlgClientCode",
    .PartyNameField = "ClientName",
    .PartyLabel = "LabelCustomer",
    .MissingParty = "InputClient",
    .PrintDialogClass = "TDlgClientPay",
    .PrintDialogName = "DlgClientPay",
    .PrintMenuItem = "PrintReceipt1",
    .SearchDialog = "wwLpDlgCP",
    .AlwaysTestPeriods = true,
    .TotalExitOnReadOnlyFields = true,
};

// Here the period checks depend on the edition, and the read-only total fields get no exit
// handler. The control and dialog names are looked up as object names later, so a change here must
// match the language tables and the registered print dialog class.
const TPaymentKind kVendorPaymentKind = {
    .Kind = kkVP,
    .FormName = "fmVendorPayment",
    .Function = 16000,
    .Counter = "VPNO",
    .FirstNumber = "VP000001",
    .NumberType = "VP",
    .PartyType = "V",
    .PartyControl = "wwDBLCDlgVendorCode",
    .PartyNameField = "VendorName",
    .PartyLabel = "LabelVendor",
    .MissingParty = "InputVendor",
    .PrintDialogClass = "TDlgVendorPay",
    .PrintDialogName = "DlgVendorPay",
    .PrintMenuItem = "PrintAccountPayablePaymentVoucher1",
    .SearchDialog = "wwLpDlgVP",
    .AlwaysTestPeriods = false,
    .TotalExitOnReadOnlyFields = false,
};

namespace {

QString L1(const char* S) { return QString::fromLatin1(S); }
// A record being inserted counts as editing too; code that needs to tell a new payment from a
// changed one asks Inserting() instead.
bool Editing(const TDataSet& D) { return D.State() == dsEdit || D.State() == dsInsert; }

}  // namespace

// FHeader and FLines are references to the data module's tables, not copies, so whatever the
// module does to them shows here at once. The controls must all exist before FormCreate runs,
// because it fills the local currency field and switches the buttons to browse mode. The form
// registers itself with the module last, when it is complete, and the destructor takes that back
// first.
TfmPaymentEntry::TfmPaymentEntry(const TPaymentKind& Kind, QWidget* parent)
    : TForm(parent, AccountingTextTable("payment_form"), QString::fromLatin1(Kind.FormName)),
      TJnlNumbering(*dm, {L1(Kind.Counter), L1(Kind.FirstNumber), L1(Kind.NumberType), QStringLiteral("JnlNo"),
                          QStringLiteral("SqNo"), /*StepOnlyFromCounter=*/false,
                          /*TakeAtSave=*/true}),
      FKind(Kind),
      FDm(*dm),
      FKld(*dmKLD),
      FHeader(FKld.Header(Kind.Kind)),
      FLines(FKld.WorkTable(Kind.Kind)) {
  setFont(FormFont());
  resize(980, 640);
  TDataSource* Source = Kind.Kind == kkCP ? &FKld.dsCp : &FKld.dsVP;
  TDataSource* LineSource = &FKld.LineSource(Kind.Kind);
  // The picker offers only parties of this side that have at least one bill not fully paid. A
  // vendor with bills of 300, 500 and 400 stays in the list until the last of the three is
  // settled. The list is as old as the last opening of the query, which is why Add and Edit both
  // reopen it.
  quParty.Name = Kind.Kind == kkCP ? QStringLiteral("quClient") : QStringLiteral("quVendor");
  quParty.SetSessionName(FDm.dbKRV.SessionName());
  quParty.SetDatabaseName(FDm.dbKRV.DatabaseName());
  // The type is one of two fixed letters of the window, never typed.
  quParty.SetSQL({QStringLiteral("Select * "), QStringLiteral("from Client"),
                  QStringLiteral("where MType='%1' and").arg(L1(Kind.PartyType)),
                  QStringLiteral("MCode in (Select Distinct MCode from InvUnpay where FullPaid<>True)"),
                  QStringLiteral("Order by MCode;")});
  dsParty.SetDataSet(&quParty);

  auto* Outer = new QVBoxLayout(this);
  TJnlEntryHeader Top(*this, Source);
  QGridLayout* Head = Top.Grid;
  Top.Label("LabelJnlNo", 0, 0);
  DBEditJnlNo = Top.Edit("DBEditJnlNo", "JnlNo", true);
  BindNumbering(FHeader, DBEditJnlNo);
  Head->addWidget(DBEditJnlNo, 0, 1);
  Top.Label("LabelDate", 0, 2);
  DBEditJnlDate = new TDBDateEdit(this, QStringLiteral("DBEditJnlDate"));
  DBEditJnlDate->SetDataSource(Source);
  DBEditJnlDate->SetDataField(QStringLiteral("JnlDate"));
  Head->addWidget(DBEditJnlDate, 0, 3);
  Top.Label("LabelRefNo", 0, 4);
  DBEditRefNo = Top.Edit("DBEditRefNo", "RefNo", false);
  Head->addWidget(DBEditRefNo, 0, 5);

  Top.Label("LabelParty", 1, 0);
  wwDBLCParty = new TDBLookupCombo(this, L1(Kind.PartyControl));
  wwDBLCParty->SetDataSource(Source);
  wwDBLCParty->SetDataField(QStringLiteral("MCode"));
  wwDBLCParty->SetLookupDataSet(&quParty);
  wwDBLCParty->SetLookupField(QStringLiteral("MCode"));
  wwDBLCParty->UseDialog = true;
  wwDBLCParty->Style = csDropDownList;
  // A code that is no party of this side is refused with the side's own
  // message; the typed code stays to be put right.
  wwDBLCParty->OnNotFound = [this, Unknown = L1(Kind.Kind == kkVP ? "InvaildVendorCode" : "InvaildClientCode")](
                                const QString&) {
    FDm.Texts().MessageDlg(Unknown, mtError, {mbOK});
    return false;
  };
  Head->addWidget(wwDBLCParty, 1, 1);
  DBEditPartyName = Top.Edit("DBEditPartyName", Kind.PartyNameField, true);
  Head->addWidget(DBEditPartyName, 1, 2, 1, 2);
  Top.Label("LabelChequeNo", 1, 4);
  DBEditChequeNo = Top.Edit("DBEditChequeNo", "ChequeNo", false);
  Head->addWidget(DBEditChequeNo, 1, 5);

  Top.Label("LabelCurrency", 2, 0);
  wwDBLCCurrency = new TDBLookupCombo(this, QStringLiteral("wwDBLCCurrency"));
  wwDBLCCurrency->SetDataSource(Source);
  wwDBLCCurrency->SetDataField(QStringLiteral("CurCode"));
  wwDBLCCurrency->SetLookupDataSet(&FDm.taCurrency);
  wwDBLCCurrency->SetLookupField(QStringLiteral("CURCODE"));
  wwDBLCCurrency->Style = csDropDownList;
  Head->addWidget(wwDBLCCurrency, 2, 1);
  Top.Label("LabelCurRate", 2, 2);
  DBEditCurRate = Top.Edit("DBEditCurRate", "CurRate", false);
  Head->addWidget(DBEditCurRate, 2, 3);
  Top.Label("LabelMethod", 2, 4);
  wwDBLCMethods = new TDBLookupCombo(this, QStringLiteral("wwDBLCMethods"));
  wwDBLCMethods->SetDataSource(Source);
  wwDBLCMethods->SetDataField(QStringLiteral("Method"));
  wwDBLCMethods->SetLookupDataSet(&FDm.taMethods);
  wwDBLCMethods->SetLookupField(QStringLiteral("MCODE"));
  Head->addWidget(wwDBLCMethods, 2, 5);

  Top.Label("LabelRemark", 3, 0);
  DBEditRemark = Top.Edit("DBEditRemark", "Remark1", false);
  Head->addWidget(DBEditRemark, 3, 1, 1, 3);
  Top.Label("LabelRevision", 3, 4);
  DBEditRevision = Top.Edit("DBEditRevision", "Revision", true);
  Head->addWidget(DBEditRevision, 3, 5);
  DBEditRemark2 = Top.Edit("DBEditRemark2", "Remark2", false);
  Head->addWidget(DBEditRemark2, 4, 1, 1, 3);
  Top.Label("LabelModifiedDate", 4, 4);
  DBEditModifiedDate = Top.Edit("DBEditModifiedDate", "ModifiedDate", true);
  Head->addWidget(DBEditModifiedDate, 4, 5);
  Top.Label("LabelModifiedBy", 5, 4);
  DBEditModifiedBy = Top.Edit("DBEditModifiedBy", "ModifiedBy", true);
  Head->addWidget(DBEditModifiedBy, 5, 5);
  Top.NameByCaptions();
  Outer->addLayout(Head);

  wwDBGrid1 = new TDBGrid(this, QStringLiteral("wwDBGrid1"));
  wwDBGrid1->SetDataSource(LineSource);
  wwDBGrid1->SetKeyOptions(TGridKeyOptions{gkEnterToNextColumn, gkInsert, gkDelete});
  wwDBLCUnPayInv = new TDBLookupCombo(this, QStringLiteral("wwDBLCUnPayInv"));
  wwDBLCUnPayInv->SetDataSource(LineSource);
  wwDBLCUnPayInv->SetDataField(QStringLiteral("BillNo"));
  wwDBLCUnPayInv->SetLookupDataSet(&FKld.quUnpayInv);
  wwDBLCUnPayInv->SetLookupField(QStringLiteral("BillNo"));
  wwDBLCUnPayInv->Style = csDropDownList;
  Outer->addWidget(wwDBGrid1, 1);

  auto* Totals = new QHBoxLayout;
  auto TotalLabel = [this, Totals](const char* Name) {
    auto* L = new QLabel(this);
    L->setObjectName(L1(Name));
    Totals->addWidget(L);
    return L;
  };
  Totals->addStretch(1);
  QLabel* TotalCaption = TotalLabel("LabelTotalPayment");
  DBEditForTotalPayment = new TDBCalcEdit(this, QStringLiteral("DBEditForTotalPayment"));
  TotalCaption->setBuddy(DBEditForTotalPayment);
  DBEditForTotalPayment->SetDataSource(Source);
  DBEditForTotalPayment->SetDataField(QStringLiteral("ForTotalPaid"));
  Totals->addWidget(DBEditForTotalPayment);
  TotalLabel("LabelLocalCur");
  DBEditLocalCur = new TDBEdit(this, QStringLiteral("DBEditLocalCur"));
  DBEditLocalCur->SetReadOnly(true);
  DBEditLocalCur->setFocusPolicy(Qt::NoFocus);
  Totals->addWidget(DBEditLocalCur);
  QLabel* DiffCaption = TotalLabel("LabelExchangeDiff");
  DBEditTotalExchangeDiff = Top.Edit("DBEditTotalExchangeDiff", "TotalExchangeAmt", true);
  DiffCaption->setBuddy(DBEditTotalExchangeDiff);
  Totals->addWidget(DBEditTotalExchangeDiff);
  Outer->addLayout(Totals);

  BuildEntryButtons(*this, *Outer, Source, &TfmPaymentEntry::PrintReceipt1Click, /*PrintFirst=*/false);
  AddMenuItem(*PopupMenu1, Kind.PrintMenuItem, QKeySequence(Qt::Key_F10), [this] { PrintReceipt1Click(); });

  DBEditJnlNo->OnEnter = [this](QWidget*) { DBEditJnlNoEnter(); };
  DBEditJnlNo->OnExit = [this](QWidget*) { DBEditJnlNoExit(); };
  DBEditCurRate->OnExit = [this](QWidget*) { DBEditCurRateExit(); };
  DBEditForTotalPayment->OnEnter = [this](QWidget*) { DBEditForTotalPaymentEnter(); };
  DBEditForTotalPayment->OnExit = [this](QWidget*) { DBEditForTotalPaymentExit(); };
  // The loop replaces the no-focus policy given to the local currency field above, since a field
  // that can't take focus would never report an exit. The fields stay read-only; they only become
  // stops from which the total is looked at again.
  if (Kind.TotalExitOnReadOnlyFields) {
    for (TDBEdit* E : {DBEditLocalCur, DBEditTotalExchangeDiff}) {
      E->setFocusPolicy(Qt::StrongFocus);
      E->OnExit = [this](QWidget*) { DBEditForTotalPaymentExit(); };
    }
  }
  wwDBLCParty->OnCloseUp = [this](TDataSet*, TDataSet*, bool Modified) { PartyCloseUp(Modified); };
  wwDBLCUnPayInv->OnCloseUp = [this](TDataSet*, TDataSet*, bool Modified) { wwDBLCUnPayInvCloseUp(Modified); };
  wwDBLCCurrency->OnCloseUp = [this](TDataSet*, TDataSet*, bool Modified) { wwDBLCCurrencyCloseUp(Modified); };
  wwDBLCMethods->OnNotInList = [this](TDataSet*, const QString& Value, bool& Accept) {
    wwDBLCMethodsNotInList(Value, Accept);
  };
  wwDBGrid1->OnEnter = [this](TDBGrid*) { wwDBGrid1Enter(); };
  wwDBGrid1->OnCellChanged = [this](TDBGrid*) { wwDBGrid1CellChanged(); };
  wwDBGrid1->OnKeyDown = [this](TDBGrid*, int& Key, Qt::KeyboardModifiers Shift) { wwDBGrid1KeyDown(Key, Shift); };
  siLangRT1.OnChangeLanguage = [this](TsiCustomLang*) { siLangRT1ChangeLanguage(); };

  FormCreate();
  // The bill picker serves as the editor of the BillNo column, so choosing a bill in the grid ends
  // in wwDBLCUnPayInvCloseUp.
  wwDBGrid1->SetColumnControl(QStringLiteral("BillNo"), wwDBLCUnPayInv);
  TranslateControls();
  siLangRT1ChangeLanguage();
  FKld.RegisterEntryForm(Kind.Kind, this);
}

// The grid is a child widget, which Qt deletes only after this body has run. Its hooks capture
// this form, so they are cleared here; one that fired during the teardown would call into an
// object already partly destroyed.
TfmPaymentEntry::~TfmPaymentEntry() {
  FKld.UnregisterEntryForm(FKind.Kind, this);
  siLangRT1.OnChangeLanguage = nullptr;
  wwDBGrid1->OnEnter = nullptr;
  wwDBGrid1->OnCellChanged = nullptr;
  wwDBGrid1->OnKeyDown = nullptr;
}

void TfmPaymentEntry::FormCreate() {
  for (TDataSet* D : std::initializer_list<TDataSet*>{&FDm.taCompany, &FDm.taSystemNo, &FHeader, &FDm.taMethods,
                                                      &FDm.taCurrency, &FDm.taAcDef})
    if (!D->Active()) D->Open();
  // The client table belongs to the data module and may be open with another window's settings. It
  // is closed, narrowed to this side's party type and opened again; FormClose removes the filter
  // so that the next user of the table sees both customers and vendors.
  TVODTable& Parties = FDm.taClient;
  if (Parties.Active()) Parties.Close();
  Parties.SetIndexFieldNames(QStringLiteral("MCode"));
  Parties.SetFilter(QStringLiteral("MType='%1'").arg(L1(FKind.PartyType)));
  Parties.SetFiltered(true);
  Parties.Open();
  TDataSource* Source = FKind.Kind == kkCP ? &FKld.dsCp : &FKld.dsVP;
  // The payment's journal rows and stored lines follow the header.
  for (TVODTable* Detail : {&FDm.taJnl, &FKld.taInvPaidItem}) {
    // The detail tables are tied to the header by SqNo and not by JnlNo, so a payment whose number
    // is changed keeps its rows. The link is set while the table is closed, and opening it then
    // shows just the rows of the current payment, in ItemNo order.
    if (Detail->Active()) Detail->Close();
    Detail->SetIndexFieldNames(QStringLiteral("SqNo;ItemNo"));
    Detail->SetMasterSource(Source);
    Detail->SetMasterFields(QStringLiteral("SqNo"));
    Detail->Open();
  }
  for (TDataSet* D : std::initializer_list<TDataSet*>{&FDm.taClientSearch, &FDm.taUnpayInv, &FDm.taAcUpdate,
                                                      &FDm.taAcBal, &FDm.taUNo, &FDm.taJob, &FDm.taRemark,
                                                      &FDm.taDefault, &FDm.taPeriod})
    if (!D->Active()) D->Open();
  FKind.Kind == kkCP ? FKld.OpenCPItemTable() : FKld.OpenVPItemTable();
  FKld.LineSource(FKind.Kind).SetDataSet(&FKld.taInvPaidItem);
  FDm.taCompany.First();
  DBEditLocalCur->setText(FDm.taCompany.FieldByName(QStringLiteral("CURCODE"))->AsString());
  QFont F = font();
  Tdm::SystemFont(F);
  setFont(F);
  SetBtnToBrowseMode();
}

void TfmPaymentEntry::FormShow() {
  // The window opens on the last payment in the header's current order. The cursor is moved only
  // while the table is open, holds a record and is in browse state, so a pending change is not
  // disturbed.
  SetBtnToBrowseMode();
  if (FHeader.Active() && !FHeader.IsEmpty() && FHeader.State() == dsBrowse) FHeader.Last();
}

bool TfmPaymentEntry::FormCloseQuery() {
  // With a payment in hand, closing goes through the Cancel question. If the user says no,
  // BitBtnCancelClick aborts before Left is set, so it stays false and the window remains open
  // with the entry intact.
  if (!Editing()) return true;
  bool Left = false;
  Guarded([&] {
    BitBtnCancelClick();
    Left = !Editing();
  });
  return Left;
}

void TfmPaymentEntry::FormClose() {
  // Passing false only looks for a print dialog made earlier and doesn't create one just to delete
  // it. Each step below has its own guard, so the steps are kept apart from one another. The
  // header, the queries and the shared tables all end up closed, so code that goes on using the
  // module's tables has to open them again, as the tests do after each window.
  if (QWidget* Dialog = PrintDialog(false)) delete Dialog;
  Guarded([this] { FHeader.Close(); });
  Guarded([this] { quParty.Close(); });
  Guarded([this] { FKld.quUnpayInv.Close(); });
  for (TDataSet* D : std::initializer_list<TDataSet*>{&FDm.taAcUpdate, &FDm.taAcBal, &FDm.taJob, &FDm.taRemark,
                                                      &FDm.taAcDef, &FDm.taUNo})
    Guarded([D] { D->Close(); });
  Guarded([this] {
    FDm.taClient.Close();
    FDm.taClient.SetFiltered(false);
    FDm.taClient.SetFilter(QString());
    FDm.taClient.SetIndexFieldNames(QStringLiteral("MCode"));
  });
  Guarded([this] {
    // The journal table is unhooked from the header as well as closed. Left linked, it would show
    // other code only the rows of whichever payment the header stands on.
    FDm.taJnl.Close();
    FDm.taJnl.SetMasterSource(nullptr);
    FDm.taJnl.SetMasterFields(QString());
  });
  Guarded([this] { FKld.taInvPaidItem.Close(); });
  Guarded([this] { FKind.Kind == kkCP ? FKld.CloseCPItemTable() : FKld.CloseVPItemTable(); });
}

void TfmPaymentEntry::FocusControl(const QString& Name) {
  if (QWidget* W = findChild<QWidget*>(Name)) W->setFocus();
}

bool TfmPaymentEntry::Editing() const { return ::Editing(FHeader); }
bool TfmPaymentEntry::Inserting() const { return FHeader.State() == dsInsert; }
QString TfmPaymentEntry::Field(const char* Name) const { return FHeader.FieldByName(L1(Name))->AsString(); }
// A null amount or rate reads as 0. The rate checks rely on this: a rate never filled in fails the
// test for being above 0, just as a typed 0 does.
double TfmPaymentEntry::Number(const char* Name) const {
  const TField* F = FHeader.FieldByName(L1(Name));
  return F->IsNull() ? 0.0 : F->AsFloat();
}

// Customer payments are tested in each edition, vendor payments in every edition but QVS. Under
// QVS the answer comes from PosUpdateGl, and a hook that is not set counts as no; it is tested
// first because calling an empty one would fail.
bool TfmPaymentEntry::TestsPeriods() const {
  return FKind.AlwaysTestPeriods || ProgramEdition != QStringLiteral("QVS") || (FDm.PosUpdateGl && FDm.PosUpdateGl());
}

bool TfmPaymentEntry::PeriodOpen() { return FDm.CheckActivePeriod(Field("AcPeriod")); }

// ---- Modes

void TfmPaymentEntry::SetBtnToEditMode() {
  // FBrowsing gates the search and the amount offered in the grid, so it changes together with the
  // buttons. The number field is left alone here: Add unlocks it afterwards, while Edit keeps it
  // locked because a saved payment keeps its number in this window.
  FBrowsing = false;
  for (QWidget* W : std::initializer_list<QWidget*>{BitBtnAdd, BitBtnEdit, BitBtnDel, BitBtnClose, DBNavigator1})
    W->setEnabled(false);
  BitBtnCancel->setEnabled(true);
  BitBtnSave->setEnabled(true);
  wwDBLCParty->setEnabled(true);
  wwDBGrid1->SetReadOnly(false);
  FKld.LineSource(FKind.Kind).SetAutoEdit(true);
}

void TfmPaymentEntry::SetBtnToBrowseMode() {
  FBrowsing = true;
  for (QWidget* W : std::initializer_list<QWidget*>{BitBtnAdd, BitBtnEdit, BitBtnDel, BitBtnClose, DBNavigator1})
    W->setEnabled(true);
  BitBtnCancel->setEnabled(false);
  BitBtnSave->setEnabled(false);
  wwDBLCParty->setEnabled(false);
  wwDBGrid1->SetReadOnly(true);
  FKld.LineSource(FKind.Kind).SetAutoEdit(false);
  // Add is the one place that unlocks the number, so each return to browsing, after a save or a
  // cancel, locks it again and takes it out of the tab order.
  DBEditJnlNo->SetReadOnly(true);
  DBEditJnlNo->setFocusPolicy(Qt::NoFocus);
}

void TfmPaymentEntry::ReopenParties() {
  quParty.Close();
  quParty.Open();
}

void TfmPaymentEntry::OpenUnpaidInvoices() {
  TVODQuery& Bills = FKld.quUnpayInv;
  // The party code is a parameter that takes effect when the query opens, so the query has to be
  // closed and reopened whenever the party changes. Otherwise the picker would go on offering the
  // previous party's bills.
  Bills.Close();
  Bills.ParamByName(QStringLiteral("MCode"))->SetAsString(Field("MCode"));
  Bills.Open();
}

// ---- New, Edit, Delete, Cancel

void TfmPaymentEntry::BitBtnAddClick() {
  if (!FDm.CheckNew(FKind.Function)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  FDm.taCompany.Refresh();
  FDm.taCompany.First();
  TempNo.clear();
  OldJnlNo.clear();
  SetBtnToEditMode();
  // Edit mode is set before the record is appended. If the append fails, the buttons go back to
  // browse mode before the error travels on, or Save and Cancel would stay enabled with no payment
  // to act on.
  try {
    FHeader.Append();
  } catch (...) {
    SetBtnToBrowseMode();
    throw;
  }
  DBEditJnlNo->SetReadOnly(false);
  DBEditJnlNo->setFocusPolicy(Qt::StrongFocus);
  ReopenParties();
  TDateTime Day = Today();
  if (TestsPeriods()) {
    // Held inside the company's accounting year.
    const TField* Start = FDm.taCompany.FieldByName(QStringLiteral("STARTDATE"));
    const TField* End = FDm.taCompany.FieldByName(QStringLiteral("ENDDATE"));
    // A missing start or end date leaves that side open. With a year from 2018-04-01 to
    // 2019-03-31, a payment added on 2019-04-02 is proposed for 2019-03-31, and one added on
    // 2018-03-20 for 2018-04-01. This is only the proposal; the date is checked again by
    // DateRefusal at the save.
    if (!Start->IsNull() && Day < Start->AsDateTime()) Day = Start->AsDateTime();
    if (!End->IsNull() && Day > End->AsDateTime()) Day = End->AsDateTime();
  }
  FHeader.FieldByName(QStringLiteral("JnlDate"))->SetAsDateTime(Day);
  wwDBLCParty->setFocus();
}

void TfmPaymentEntry::BitBtnEditClick() {
  if (!FDm.CheckEdit(FKind.Function)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  if (FHeader.IsEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRecord"), mtInformation, {mbOK});
    Abort();
  }
  if (TestsPeriods() && !PeriodOpen()) {
    FDm.Texts().MessageDlg(QStringLiteral("PeriodLocked"), mtWarning, {mbOK});
    return;
  }
  if (FDm.Texts().MessageDlg(QStringLiteral("EditRecord"), mtConfirmation, {mbYes, mbNo}, {Field("JnlNo")}) != mrYes)
    return;
  // The header and its lines are read again before editing begins, so the user changes what is
  // stored now and not what was on screen when the payment was first shown, which another user may
  // have altered since.
  FHeader.Refresh();
  FKld.taInvPaidItem.Refresh();
  FHeader.Edit();
  ReopenParties();
  // Bills this payment has already settled are not in the list. After 1,000 is paid on bills of
  // 300, 500 and 400, editing that payment offers only the third bill, with 200 still owing.
  OpenUnpaidInvoices();
  OldJnlNo = Field("JnlNo");
  DBEditJnlNo->SetReadOnly(true);
  SetBtnToEditMode();
}

void TfmPaymentEntry::BitBtnDelClick() {
  if (!FDm.CheckDelete(FKind.Function)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  if (TestsPeriods() && !PeriodOpen()) {
    FDm.Texts().MessageDlg(QStringLiteral("PeriodLocked"), mtWarning, {mbOK});
    return;
  }
  if (FHeader.IsEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRecord"), mtInformation, {mbOK});
    return;
  }
  // The number is read before the deletion because afterwards the header stands on another record
  // or on none. If DeletePayment throws, DeleteBillNo is not reached and the number stays
  // registered to the payment that still exists.
  const QString Number = Field("JnlNo");
  if (FDm.Texts().MessageDlg(QStringLiteral("DeleteRecord"), mtConfirmation, {mbYes, mbNo}, {Number}) != mrYes)
    return;
  FKld.DeletePayment(FKind.Kind);
  // Only a deletion that committed frees its number; the counter stays.
  FDm.DeleteBillNo(Number);
}

// Answering no raises Abort instead of returning, so nothing below runs and the entry stays as it
// is; FormCloseQuery depends on this. An open line is cancelled before the header it belongs to.
void TfmPaymentEntry::BitBtnCancelClick() {
  if (FDm.Texts().MessageDlg(QStringLiteral("AbortRecord"), mtConfirmation, {mbYes, mbNo}) != mrYes) Abort();
  // Nothing was taken before the save: the number shown may be one another
  // program holds by now.
  if (::Editing(FLines)) FLines.Cancel();
  if (Editing()) FHeader.Cancel();
  OldJnlNo.clear();
  FirstNo.clear();
  SetBtnToBrowseMode();
}

void TfmPaymentEntry::BitBtnCloseClick() { close(); }

// ---- Save

bool TfmPaymentEntry::CheckBeforePost() {
  // The checks stop at the first refusal and put the focus on the control to be corrected. The
  // caller turns false into Abort, so nothing has been posted when one fails. The lines are
  // counted after BitBtnSaveClick has posted or dropped the one being typed, so a payment whose
  // only line has no bill is refused here as empty.
  if (Field("MCode").isEmpty()) {
    FDm.Texts().MessageDlg(L1(FKind.MissingParty), mtInformation, {mbOK});
    wwDBLCParty->setFocus();
    return false;
  }
  if (FLines.IsEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoItem"), mtInformation, {mbOK});
    wwDBGrid1->setFocus();
    return false;
  }
  // Written as a negated comparison so that zero, a negative rate and a value that is not a number
  // are all refused.
  if (!(Number("CurRate") > 0)) {
    FDm.Texts().MessageDlg(QStringLiteral("InvaildCurRate"), mtWarning, {mbOK});
    DBEditCurRate->setFocus();
    return false;
  }
  const QString Refusal = FKld.DateRefusal(FKind.Kind);
  if (!Refusal.isEmpty()) {
    FDm.Texts().MessageDlg(Refusal, mtWarning, {mbOK});
    DBEditJnlDate->setFocus();
    return false;
  }
  return true;
}

void TfmPaymentEntry::BitBtnSaveClick() {
  if (!Editing()) return;
  BitBtnSave->setFocus();
  // A control that still holds a change hands it to its field (and the
  // total field spreads its amount).
  if (QWidget* W = focusWidget(); W != nullptr && W != BitBtnSave)
    if (auto* C = dynamic_cast<TDBControl*>(W)) C->WriteChange();
  // A line still being typed is settled before the checks. Without a bill number it is only the
  // blank row the grid opened, and is dropped; with one it is posted, so that it counts in the
  // payment being saved.
  if (::Editing(FLines)) {
    if (FLines.FieldByName(QStringLiteral("BillNo"))->AsString().isEmpty())
      FLines.Cancel();
    else
      FLines.Post();
  }
  if (!CheckBeforePost()) Abort();
  // Both values are kept outside the try block because a failed save needs them: the number as the
  // user left it, empty if none was typed, and the one offered from the counter, if any.
  // GiveBackAfterFailedSave uses them to undo the numbering.
  const QString Typed = Field("JnlNo");
  QString Registered;
  try {
    // The counter's number is offered and checked here, the question
    // asked; the save takes it inside its transaction.
    if (Inserting() && Typed.isEmpty()) Registered = TakeCounterNumber();
    FKld.NumberAtSave = [this](TKldKind) { TakeNumberAtSave(); };
    // The callback captures this window but is stored in the shared module, so it may last only as
    // long as this one save. Clearing it in a destructor covers the normal end and a thrown error
    // alike; otherwise a later posting could call a window that is gone.
    struct TUnhook {
      TdmKLD& Kld;
      ~TUnhook() { Kld.NumberAtSave = nullptr; }
    } Unhook{FKld};
    FKld.PostPayment(FKind.Kind);
  } catch (...) {
    // The payment stays on screen as before Save.
    GiveBackAfterFailedSave(Typed, Registered);
    throw;
  }
  OldJnlNo.clear();
  FirstNo.clear();
  SetBtnToBrowseMode();
  if (!FDm.taDefault.Active()) FDm.taDefault.Open();
  FDm.taDefault.First();
  const TField* Direct = FDm.taDefault.FieldByName(QStringLiteral("DirectPrint"));
  // Printing follows only a save that succeeded. A null DirectPrint means no printing, while a
  // null or false AskPrinting means printing at once. With both true the user is asked, and a yes
  // opens the print dialog instead of printing directly.
  if (Direct->IsNull() || !Direct->AsBoolean()) return;
  const TField* Ask = FDm.taDefault.FieldByName(QStringLiteral("AskPrinting"));
  if (!Ask->IsNull() && Ask->AsBoolean()) {
    if (siLangRT1.MessageDlg(FKind.Kind == kkCP ? QStringLiteral("PrintReceipt") : QStringLiteral("PrintVoucher"),
                             mtConfirmation, {mbYes, mbNo}, {Field("JnlNo")}) == mrYes)
      PrintReceipt1Click();
  } else {
    DirectPrint();
  }
}

// ---- Numbers

void TfmPaymentEntry::DBEditJnlNoEnter() { NumberFieldEnter(); }

void TfmPaymentEntry::DBEditJnlNoExit() { NumberFieldExit(); }

// ---- Party, bills and lines

void TfmPaymentEntry::PartyCloseUp(bool Modified) {
  // The lines on screen pay the former party's bills, so they can't stay under a new one. An open
  // line is cancelled first, then the first line is deleted until none is left, and only then are
  // the new party's bills loaded. Closing the list without a change keeps the lines.
  if (!Editing() || !Modified) return;
  if (::Editing(FLines)) FLines.Cancel();
  while (!FLines.IsEmpty()) {
    FLines.First();
    FLines.Delete();
  }
  OpenUnpaidInvoices();
  // The name is looked up when the code changes, which tells only the
  // code's own controls: the name field shows it again now.
  DBEditPartyName->RevertChange();
}

void TfmPaymentEntry::wwDBGrid1Enter() {
  // Lines can't be entered before the party is known, since the bills to choose from depend on it.
  // The focus goes back to the party field and Abort ends the move into the grid.
  if (!Editing() || !Field("MCode").isEmpty()) return;
  FDm.Texts().MessageDlg(L1(FKind.MissingParty), mtInformation, {mbOK});
  wwDBLCParty->setFocus();
  Abort();
}

void TfmPaymentEntry::wwDBLCUnPayInvCloseUp(bool Modified) {
  if (!Editing() || !Modified || !::Editing(FLines)) return;
  TVODQuery& Bill = FKld.quUnpayInv;
  // The amounts are zeroed before the bill is copied in, so that a payment entered for a bill
  // chosen earlier on the same line doesn't carry over to the new one. The copied values come from
  // the row on which the unpaid bills query stands, and a null amount is stored as 0.
  for (const char* N : {"Pay", "ForPay", "JnlPay", "ForJnlPay", "PaidDiscRate", "PaidDiscAmt", "ExchangeAmt"})
    FLines.FieldByName(L1(N))->SetAsFloat(0);
  for (const char* N : {"BillNo", "CurCode", "Salesman", "MCode"})
    FLines.FieldByName(L1(N))->SetAsString(Bill.FieldByName(L1(N))->AsString());
  for (const char* N : {"ItemTotal", "ForItemTotal", "CurRate", "Paid", "ForPaid"}) {
    const TField* F = Bill.FieldByName(L1(N));
    FLines.FieldByName(L1(N))->SetAsFloat(F->IsNull() ? 0.0 : F->AsFloat());
  }
  wwDBGrid1->setFocus();
  // Columns count from 0, so 7 is ForJnlPay, the last of the eight set in siLangRT1ChangeLanguage;
  // a change to that order must be made here too. The field has just been set to 0, which is what
  // lets wwDBGrid1CellChanged offer an amount there.
  wwDBGrid1->SetSelectedColumn(7);
}

void TfmPaymentEntry::wwDBGrid1CellChanged() {
  // An amount is offered only when the payment column of a line in edit is reached, the line has a
  // bill and nothing has been entered yet. An amount other than 0 is never overwritten. In the
  // tests a line for a bill of 400 whose payment is set back to 0 is offered 400 at rate 1.
  if (FBrowsing || !::Editing(FLines)) return;
  TField* Column = wwDBGrid1->SelectedField();
  if (Column == nullptr || Column->FieldName().compare(QStringLiteral("ForJnlPay"), Qt::CaseInsensitive) != 0) return;
  if (FLines.FieldByName(QStringLiteral("BillNo"))->AsString().isEmpty()) return;
  const TField* Pay = FLines.FieldByName(QStringLiteral("ForJnlPay"));
  if (!Pay->IsNull() && Pay->AsFloat() != 0) return;
  const double Rate = Number("CurRate");
  // Nothing is offered at a rate the save refuses.
  if (!(Rate > 0)) return;
  TPaymentLine Bill;
  const auto Num = [this](const char* N) {
    const TField* F = FLines.FieldByName(L1(N));
    return F->IsNull() ? 0.0 : F->AsFloat();
  };
  Bill.ItemTotal = Num("ItemTotal");
  Bill.ForItemTotal = Num("ForItemTotal");
  Bill.Paid = Num("Paid");
  Bill.ForPaid = Num("ForPaid");
  // ProposedLinePayment is told whether the bill and the payment share a currency, and gets both
  // sets of amounts, because a bill in another currency has to be worked out through the payment's
  // rate.
  Bill.SameCurrency = FLines.FieldByName(QStringLiteral("CurCode"))->AsString() == Field("CurCode");
  FLines.FieldByName(QStringLiteral("ForJnlPay"))->SetAsFloat(ProposedLinePayment(Bill, Rate));
}

void TfmPaymentEntry::wwDBGrid1KeyDown(int& Key, Qt::KeyboardModifiers Shift) {
  // Insert with none, one or two of the modifiers opens a gap; only all three held together leave
  // it alone. An empty payment needs no gap. Key itself is not changed, so it is still there for
  // the grid's own handling.
  const Qt::KeyboardModifiers All = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
  if (Key == Qt::Key_Insert && (Shift & All) != All && Editing() && !FLines.IsEmpty())
    FKld.OpenLineGap(FKind.Kind);
}

void TfmPaymentEntry::wwDBLCCurrencyCloseUp(bool Modified) {
  // The rate comes from the record on which the currency table stands after the choice. It is
  // taken over only when the currency really changed, so a rate typed for this payment, such as
  // 7.75 against a bill's 7.8, survives opening and closing the list. A currency without a rate
  // gives 0, which the save refuses.
  if (!Editing() || !Modified) return;
  const TField* Rate = FDm.taCurrency.FieldByName(QStringLiteral("CURRATE"));
  FHeader.FieldByName(QStringLiteral("CurRate"))->SetAsFloat(Rate->IsNull() ? 0.0 : Rate->AsFloat());
}

void TfmPaymentEntry::DBEditCurRateExit() {
  if (!Editing() || Number("CurRate") > 0) return;
  FDm.Texts().MessageDlg(QStringLiteral("InvaildCurRate"), mtWarning, {mbOK});
  DBEditCurRate->setFocus();
  Abort();
}

void TfmPaymentEntry::wwDBLCMethodsNotInList(const QString& NewValue, bool& Accept) {
  // The answer is no until the new method is stored, so declining the question or a failed post
  // leaves the typed value unaccepted. After a failure the shared table is also taken out of
  // insert state, or the half-made record would stay pending for whoever uses the table next.
  Accept = false;
  if (FDm.Texts().MessageDlg(QStringLiteral("AddMethods"), mtInformation, {mbYes, mbNo}, {NewValue}) != mrYes) return;
  TVODTable& Methods = FDm.taMethods;
  Methods.Append();
  Methods.FieldByName(QStringLiteral("MCODE"))->SetAsString(NewValue);
  try {
    Methods.Post();
  } catch (...) {
    if (::Editing(Methods)) Methods.Cancel();
    throw;
  }
  Accept = true;
}

void TfmPaymentEntry::DBEditForTotalPaymentEnter() {
  if (Editing()) OldPaidAmt = Number("TotalPaid");
}

void TfmPaymentEntry::DBEditForTotalPaymentExit() {
  if (!Editing()) return;
  if (Number("TotalPaid") != 0 && FLines.IsEmpty() && Field("MCode").isEmpty()) {
    FDm.Texts().MessageDlg(L1(FKind.MissingParty), mtInformation, {mbOK});
    wwDBLCParty->setFocus();
    Abort();
  }
  if (Number("ForTotalPaid") == OldPaidAmt) return;
  // An open line is posted first so that the spreading works on settled lines. The bills are
  // loaded if the query is still closed and a party is known. In the tests 1,000 spread over bills
  // of 300, 500 and 400 gives lines of 300, 500 and 200: each bill is filled in number order and
  // the last takes the rest.
  if (::Editing(FLines)) FLines.Post();
  if (!FKld.quUnpayInv.Active() && !Field("MCode").isEmpty()) OpenUnpaidInvoices();
  FKld.SpreadPayment(FKind.Kind, Number("ForTotalPaid"));
  OldPaidAmt = Number("TotalPaid");
}

// ---- Search and print

void TfmPaymentEntry::sbSearchClick() {
  // The dialog is handed the window's own header table, so searching is refused while a payment is
  // being entered or changed. The table is put in JnlNo order because that is the field looked up.
  if (!FBrowsing) return;
  FHeader.SetIndexFieldNames(QStringLiteral("JnlNo"));
  TDBLookupDialog Dialog(&FHeader, this, L1(FKind.SearchDialog));
  const auto T = [this](const char* Key) { return siLangRT1.GetText(L1(Key)); };
  Dialog.SetColumns({{QStringLiteral("JnlNo"), 12, T("ColJournalNo")},
                     {QStringLiteral("JnlDate"), 10, T("ColDate")},
                     {QStringLiteral("RefNo"), 12, T(FKind.Kind == kkCP ? "ColRefNo" : "ColVendorRefNo")},
                     {QStringLiteral("MCode"), 10, T(FKind.Kind == kkCP ? "ColCustomerCode" : "ColVendorCode")},
                     {L1(FKind.PartyNameField), 24, T(FKind.Kind == kkCP ? "ColCustomerName" : "ColVendorName")},
                     {QStringLiteral("CurCode"), 5, T("ColCur")},
                     {QStringLiteral("CurRate"), 8, T("ColRate")},
                     {QStringLiteral("ForTotalPaid"), 12, T("ColTotalPayment")}});
  Dialog.SetLookupField(QStringLiteral("JnlNo"));
  if (Dialog.Execute()) FHeader.SetIndexFieldNames(QStringLiteral("JnlNo"));
}

QWidget* TfmPaymentEntry::PrintDialog(bool Create) {
  const QString Name = L1(FKind.PrintDialogName);
  // The dialog is made once and then found again by its name among the form's direct children. A
  // missing registration or a maker that returns nothing gives null, which the callers treat as
  // nothing to print.
  if (auto* Found = findChild<QWidget*>(Name, Qt::FindDirectChildrenOnly)) return Found;
  if (!Create) return nullptr;
  const TReportDialogMaker* Maker = FindReportDialogMaker(L1(FKind.PrintDialogClass));
  if (Maker == nullptr || !*Maker) return nullptr;
  TBusyCursor Busy;
  std::unique_ptr<TForm> Made = (*Maker)();
  if (!Made) return nullptr;
  // Giving the dialog a parent hands its ownership to this form, which is why the unique pointer
  // can let go of it below. The window flags are passed along because setParent without them
  // clears them, and the dialog would be embedded in the form instead of being a window of its
  // own.
  Made->setParent(this, Made->windowFlags());
  Made->setObjectName(Name);
  return Made.release();
}

void TfmPaymentEntry::PrintReceipt1Click() {
  if (Editing()) return;
  // Without a registered receipt or voucher dialog the command does nothing.
  if (auto* Dialog = qobject_cast<QDialog*>(PrintDialog(true))) Dialog->exec();
}

void TfmPaymentEntry::DirectPrint() {
  if (Editing()) return;
  auto* Dialog = qobject_cast<QDialog*>(PrintDialog(true));
  if (Dialog == nullptr) return;
  // Both ends of the range get the same number, so just the payment on screen is printed. Print is
  // then called by name through Qt's meta-object system, so it has to be a slot or an invokable
  // method of the dialog; renaming it would not show up when compiling.
  for (const char* Name : {"wwDBLCFrom", "wwDBLCTo"})
    if (auto* Range = Dialog->findChild<TDBLookupCombo*>(L1(Name))) Range->SetValue(Field("JnlNo"));
  QMetaObject::invokeMethod(Dialog, "Print");
}

// ---- Keys and language

bool TfmPaymentEntry::FormKeyDown(QKeyEvent* Event) {
  // F2 saves only while a payment is in hand. Otherwise false is returned and the key is left for
  // others to handle.
  if (Event->key() == Qt::Key_F2 && Editing()) {
    BitBtnSaveClick();
    return true;
  }
  return false;
}

void TfmPaymentEntry::siLangRT1ChangeLanguage() {
  // The constructor calls this once after the general translation, and it runs again on each
  // language change. It covers the texts that depend on the kind of payment, which the shared text
  // table can't tell apart by control name, and rebuilds the column lists because their titles are
  // part of them.
  const auto T = [this](const char* Key) { return siLangRT1.GetText(L1(Key)); };
  if (auto* Party = findChild<QLabel*>(QStringLiteral("LabelParty"))) Party->setText(T(FKind.PartyLabel));
  DBEditPartyName->setAccessibleName(T(FKind.Kind == kkCP ? "ColCustomerName" : "ColVendorName"));
  if (auto* Print = findChild<QAction*>(L1(FKind.PrintMenuItem))) Print->setText(T(FKind.PrintMenuItem));
  wwDBGrid1->SetColumns({{QStringLiteral("BillNo"), 12, T("ColInvoiceNo")},
                         {QStringLiteral("CurCode"), 5, T("ColCur")},
                         {QStringLiteral("CurRate"), 8, T("ColRate")},
                         {QStringLiteral("ForItemTotal"), 12, T("ColInvoiceAmt")},
                         {QStringLiteral("ForPaid"), 12, T("ColPaid")},
                         {QStringLiteral("ForPay"), 12, T("ColInvoicePayment")},
                         {QStringLiteral("ExchangeAmt"), 10, T("ColExchDiff")},
                         {QStringLiteral("ForJnlPay"), 12, T("ColPayment")}});
  wwDBLCUnPayInv->SetDisplayColumns({{QStringLiteral("BillNo"), 12, T("ColInvoiceNo")},
                                     {QStringLiteral("BillDate"), 10, T("ColDate")},
                                     {QStringLiteral("DueDate"), 10, T("ColDueDate")},
                                     {QStringLiteral("RefNo"), 10, T("ColRefNo")},
                                     {QStringLiteral("CurCode"), 5, T("ColCurrency")},
                                     {QStringLiteral("CurRate"), 8, T("ColRate")},
                                     {QStringLiteral("ForItemTotal"), 12, T("ColTotalAmount")},
                                     {QStringLiteral("ForPaid"), 12, T("ColPaid")},
                                     {QStringLiteral("ForBalance"), 12, T("ColBalance")}});
  wwDBLCParty->SetDisplayColumns(
      {{QStringLiteral("MCode"), 10, T(FKind.Kind == kkCP ? "ColCustomerCode" : "ColVendorCode")},
       {QStringLiteral("EName"), 24, T(FKind.Kind == kkCP ? "ColCustomerName" : "ColVendorName")},
       {QStringLiteral("MAINCONTACT"), 14, T("ColContact")},
       {QStringLiteral("TELNO"), 12, T("ColTelephone")}});
  wwDBLCCurrency->SetDisplayColumns({{QStringLiteral("CURCODE"), 6, T("ColCur")},
                                     {QStringLiteral("CURRATE"), 8, T("ColRate")},
                                     {QStringLiteral("EName"), 20, T("ColDescription")}});
  wwDBLCMethods->SetDisplayColumns({{QStringLiteral("MCODE"), 16, T("ColDescription")},
                                    {QStringLiteral("ACCode"), 10, T("ColAccountCode")}});
}

// The names are those of the main window's menu items, by which the dispatcher finds the command,
// so they have to change together with the menu. Each command opens its window modally.
void RegisterPaymentCommands() {
  CommandDispatcher().Register(QStringLiteral("CustomerPaymentEntry1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmClientPayment>(); });
  CommandDispatcher().Register(QStringLiteral("VendorInvoicePaymentEntry1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmVendorPayment>(); });
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallPaymentCommands(TCommandInstaller::kPayments, RegisterPaymentCommands);
