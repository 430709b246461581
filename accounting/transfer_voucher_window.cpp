/*
 * Runs an entry window over tables that live in two shared data modules, so most of its state is
 * the state of those tables. New or Edit puts the header table taTV into an editing state and
 * switches the controls with SetBtnToEditMode, after which the grid handlers act on the lines in
 * taTVItem. Save settles the line still open, runs CheckBeforePost, obtains a number if one is
 * needed and gives the work to PostTV; Cancel drops the line first and then the header. Both end
 * in SetBtnToBrowseMode, and printing is possible only from there. FormCreate opens and filters
 * the shared tables, and FormClose has to undo that.
 */
#include "accounting/transfer_voucher_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "accounting/chart_of_accounts.h"
#include "accounting/accounting_texts.h"
#include "accounting/entry_header.h"
#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/rtl/exception.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/form_font.h"
#include "platform/ui/lookup_dialog.h"
#include "printing/report_registry.h"

namespace {

// The same function number goes to CheckNew, CheckEdit and CheckDelete, so the three rights are
// looked up under one entry.
constexpr double kVoucherFunction = 10000;
const QString kCounter = QStringLiteral("TVNO");
const QString kNumberType = QStringLiteral("TV");
const QString kPrintDialogName = QStringLiteral("DlgTVVoucher");

// Wraps a string as a UTF-16 variant, the form in which IsPeriodOpen passes its key to FindKey.
Variant Text(const QString& V) { return Variant(V.toStdU16String()); }

// A table this window opens only when closed, and closes again then.
struct TOpened {
  TDataSet* Set;
  bool Opened;
};

}  // namespace

// The function-local static is made on the first call and returned by reference, so a caller
// installs a factory by assigning to the result. It starts empty, and PrintDialog then turns to
// the report registry.
std::function<QDialog*(QWidget* Owner)>& TfmTV::PrintDialogFactory() {
  static std::function<QDialog*(QWidget*)> Factory;
  return Factory;
}

// The base classes are given *dm directly because the FDm and FKld members are initialised only
// after every base is built. In the body the order matters as well: controls first, then their
// handlers, then FormCreate, which already switches buttons and grid. The window registers itself
// with the data module last, when all it can be asked for exists.
TfmTV::TfmTV(QWidget* parent)
    : TForm(parent, AccountingTextTable("tv"), QStringLiteral("fmTV")),
      TJnlNumbering(*dm, {kCounter, QStringLiteral("TV000001"), kNumberType, QStringLiteral("JNLNO"),
                          QStringLiteral("SQNO"), /*StepOnlyFromCounter=*/true}),
      FDm(*dm),
      FKld(*dmKLD) {
  setFont(FormFont());
  resize(900, 600);
  auto* Outer = new QVBoxLayout(this);
  TJnlEntryHeader Top(*this, &FKld.dsTV);
  QGridLayout* Head = Top.Grid;
  Top.Label("LabelJnlNo", 0, 0);
  DBEditJnlNo = Top.Edit("DBEditJnlNo", "JNLNO", true);
  BindNumbering(FKld.taTV, DBEditJnlNo);
  Head->addWidget(DBEditJnlNo, 0, 1);
  Top.Label("LabelDate", 0, 2);
  DBDTVoucherDate = new TDBDateEdit(this, QStringLiteral("DBDTVoucherDate"));
  DBDTVoucherDate->SetDataSource(&FKld.dsTV);
  DBDTVoucherDate->SetDataField(QStringLiteral("JNLDATE"));
  Head->addWidget(DBDTVoucherDate, 0, 3);
  Top.Label("LabelPeriod", 0, 4);
  DBEditPeriod = Top.Edit("DBEditPeriod", "ACPERIOD", true);
  Head->addWidget(DBEditPeriod, 0, 5);
  Top.Label("LabelRefNo", 1, 0);
  DBEditRefNo = Top.Edit("DBEditRefNo", "REFNO", false);
  Head->addWidget(DBEditRefNo, 1, 1);
  Top.Label("LabelRemark", 1, 2);
  DBMemo1 = new TDBMemo(this, QStringLiteral("DBMemo1"));
  DBMemo1->SetDataSource(&FKld.dsTV);
  DBMemo1->SetDataField(QStringLiteral("REMARK"));
  DBMemo1->setMaximumHeight(60);
  Head->addWidget(DBMemo1, 1, 3, 2, 3);
  Top.Label("LabelRevision", 2, 0);
  DBEditRevision = Top.Edit("DBEditRevision", "REVISION", true);
  Head->addWidget(DBEditRevision, 2, 1);
  Top.Label("LabelModifiedDate", 3, 0);
  DBEditModifiedDate = Top.Edit("DBEditModifiedDate", "ModifiedDate", true);
  Head->addWidget(DBEditModifiedDate, 3, 1);
  Top.Label("LabelModifiedBy", 3, 2);
  DBEditModifiedBy = Top.Edit("DBEditModifiedBy", "ModifiedBy", true);
  Head->addWidget(DBEditModifiedBy, 3, 3);
  Top.NameByCaptions();
  Outer->addLayout(Head);

  wwDBGrid1 = new TDBGrid(this, QStringLiteral("wwDBGrid1"));
  wwDBGrid1->SetDataSource(&FKld.dsTVItem);
  wwDBGrid1->SetKeyOptions(TGridKeyOptions{gkEnterToNextColumn, gkInsert, gkDelete});
  wwDBLCAccountCode = new TDBLookupCombo(this, QStringLiteral("wwDBLCAccountCode"));
  wwDBLCAccountCode->SetDataSource(&FKld.dsTVItem);
  wwDBLCAccountCode->SetDataField(QStringLiteral("AcCode"));
  wwDBLCAccountCode->SetLookupDataSet(&FDm.taAcChartSearch);
  wwDBLCAccountCode->SetLookupField(QStringLiteral("AcCode"));
  wwDBLCAccountCode->Style = csDropDownList;
  // A code the list does not offer (no such account, or not one a voucher
  // may post to) is refused with the lines' own message, and stays in the
  // cell to be put right.
  wwDBLCAccountCode->OnNotFound = [this](const QString&) {
    FDm.Texts().MessageDlg(QStringLiteral("SelectACCode"), mtWarning, {mbOK});
    return false;
  };
  wwDBLCJobCode = new TDBLookupCombo(this, QStringLiteral("wwDBLCJobCode"));
  wwDBLCJobCode->SetDataSource(&FKld.dsTVItem);
  wwDBLCJobCode->SetDataField(QStringLiteral("JobCode"));
  wwDBLCJobCode->SetLookupDataSet(&FDm.taJob);
  wwDBLCJobCode->SetLookupField(QStringLiteral("MCode"));
  Outer->addWidget(wwDBGrid1, 1);

  auto* Totals = new QHBoxLayout;
  auto* TotalLabel = new QLabel(this);
  TotalLabel->setObjectName(QStringLiteral("LabelTotal"));
  DBEditTotalDr = Top.Edit("DBEditTotalDr", "TOTALDR", true);
  DBEditTotalCr = Top.Edit("DBEditTotalCr", "TOTALCR", true);
  auto* BalanceLabel = new QLabel(this);
  BalanceLabel->setObjectName(QStringLiteral("LabelBalance"));
  DBEditBalance = Top.Edit("DBEditBalance", "Balance", true);
  BalanceLabel->setBuddy(DBEditBalance);
  Totals->addStretch(1);
  for (QWidget* W : std::initializer_list<QWidget*>{TotalLabel, DBEditTotalDr, DBEditTotalCr, BalanceLabel,
                                                     DBEditBalance})
    Totals->addWidget(W);
  Outer->addLayout(Totals);

  // Nothing earlier in this constructor sets PopupMenu1 or the BitBtn members, yet the menu lines
  // below and SetBtnToBrowseMode dereference them, so this call has to stay ahead of both.
  BuildEntryButtons(*this, *Outer, &FKld.dsTV, &TfmTV::PrintVoucher1Click, /*PrintFirst=*/false);
  AddMenuItem(*PopupMenu1, "PrintVoucher1", QKeySequence(Qt::Key_F10), [this] { PrintVoucher1Click(); });
  AddMenuItem(*PopupMenu1, "AddSaveVoucher1", QKeySequence(Qt::Key_F2), [this] { AddSaveVoucher1Click(); });
  AddMenuItem(*PopupMenu1, "CopyfromOtherTransferVoucher1", QKeySequence(Qt::Key_F3),
              [this] { CopyfromOtherTransferVoucher1Click(); });
  // Kept in the menu as they always were, hidden and doing nothing.
  AddMenuItem(*PopupMenu1, "ResaveAllVoucher1", QKeySequence(Qt::CTRL | Qt::Key_F9), [] {}, false);
  AddMenuItem(*PopupMenu1, "ResaveAllVoucherbyRange1", QKeySequence(), [] {}, false);

  // The reference field shares the enter and leave handlers of the number field, so leaving either
  // one runs NumberFieldExit.
  for (TDBEdit* E : {DBEditJnlNo, DBEditRefNo}) {
    E->OnEnter = [this](QWidget*) { DBEditJnlNoEnter(); };
    E->OnExit = [this](QWidget*) { DBEditJnlNoExit(); };
  }
  DBMemo1->OnExit = [this](QWidget*) { DBMemo1Exit(); };
  wwDBGrid1->OnCellChanged = [this](TDBGrid*) { wwDBGrid1CellChanged(); };
  wwDBGrid1->OnFieldChanged = [this](TDBGrid*, TField* F) { wwDBGrid1FieldChanged(F); };
  wwDBGrid1->OnExit = [this](TDBGrid*) { wwDBGrid1Exit(); };
  wwDBGrid1->OnKeyDown = [this](TDBGrid*, int& Key, Qt::KeyboardModifiers Shift) { wwDBGrid1KeyDown(Key, Shift); };
  siLangRT1.OnChangeLanguage = [this](TsiCustomLang*) { siLangRT1ChangeLanguage(); };

  // Needs the grid, the number field and the buttons in place, since it ends by putting them in
  // browse mode.
  FormCreate();
  wwDBGrid1->SetColumnControl(QStringLiteral("AcCode"), wwDBLCAccountCode);
  wwDBGrid1->SetColumnControl(QStringLiteral("JobCode"), wwDBLCJobCode);
  TranslateControls();
  // The columns of the grid and of both combos are set only in this handler, so it is run once by
  // hand for the starting language.
  siLangRT1ChangeLanguage();
  FKld.RegisterEntryForm(kkTV, this);
}

// The data module must not keep a pointer to a window that is gone, so the registration ends
// first. The handlers capture this; the grid is a child widget and is destroyed only after this
// body has run, so a late focus or cell event would otherwise reach a half-destroyed window.
TfmTV::~TfmTV() {
  FKld.UnregisterEntryForm(kkTV, this);
  siLangRT1.OnChangeLanguage = nullptr;
  wwDBGrid1->OnExit = nullptr;
  wwDBGrid1->OnCellChanged = nullptr;
  wwDBGrid1->OnFieldChanged = nullptr;
}

// Opens what the window reads, in a fixed order: the voucher table is open before LinkJournal, and
// the journal is linked before OpenTVItemTable. Tables in the loop that are already open are left
// as they are.
void TfmTV::FormCreate() {
  FDm.taSystemNo.Open();
  TVODTable& Accounts = FDm.taAcChartSearch;
  const bool WasOpen = Accounts.Active();
  // A list found open is closed first, so that reopening it reads the accounts through the new
  // filter.
  if (WasOpen) Accounts.Close();
  // The list offers detail accounts other than the receivable and payable
  // control accounts, which the parties' documents post to.
  Accounts.SetFilter(QStringLiteral("DetailAc=True and Cat <> ") + QStringLiteral("'R'") +
                     QStringLiteral(" and Cat <> ") + QStringLiteral("'P'"));
  Accounts.SetFiltered(true);
  Accounts.Open();
  for (TDataSet* D : std::initializer_list<TDataSet*>{&FDm.taJob, &FDm.taCompany, &FKld.taTV, &FDm.taDefault,
                                                      &FDm.taAcUpdate, &FDm.taAcBal, &FDm.taPeriod, &FDm.taRemark})
    if (!D->Active()) D->Open();
  FKld.LinkJournal();
  if (!FDm.taUNo.Active()) FDm.taUNo.Open();
  FKld.OpenTVItemTable();
  QFont F = font();
  Tdm::SystemFont(F);
  setFont(F);
  SetBtnToBrowseMode();
}

// Starts on the last voucher, but only with an open, non-empty table in browse state, so a pending
// edit is never moved off its record.
void TfmTV::FormShow() {
  if (FKld.taTV.Active() && !FKld.taTV.IsEmpty() && FKld.taTV.State() == dsBrowse) FKld.taTV.Last();
}

// Closing during an edit goes through the Cancel question. Answering No makes BitBtnCancelClick
// abort, which skips the assignment; Left stays false and the close is refused. Only a cancel that
// really ended the editing state lets the window go.
bool TfmTV::FormCloseQuery() {
  if (!Editing()) return true;
  bool Left = false;
  Guarded([&] {
    BitBtnCancelClick();
    Left = !Editing();
  });
  return Left;
}

// The print dialog goes first, looked up without making one. Each table then gets its own Guarded
// call, so that they are closed one by one rather than as a single step.
void TfmTV::FormClose() {
  if (QDialog* Dialog = PrintDialog(false)) delete Dialog;
  for (TDataSet* D : std::initializer_list<TDataSet*>{&FKld.taTV, &FKld.taTVItem, &FKld.taTVSearch})
    Guarded([D] { D->Close(); });
  for (TDataSet* D : std::initializer_list<TDataSet*>{&FDm.taJob, &FDm.taDefault, &FDm.taAcUpdate, &FDm.taAcBal,
                                                      &FDm.taPeriod, &FDm.taRemark, &FDm.taAcChart,
                                                      &FDm.taAcChartBal, &FDm.taAcDef, &FDm.taUNo})
    Guarded([D] { D->Close(); });
  // This table belongs to the shared data module, so the filter set in FormCreate would outlast
  // the window and hide accounts from the next user of the list.
  Guarded([this] {
    FDm.taAcChartSearch.Close();
    FDm.taAcChartSearch.SetFiltered(false);
    FDm.taAcChartSearch.SetFilter(QString());
  });
  // Reverses LinkJournal from FormCreate, and the link is taken off before the journal table is
  // closed.
  Guarded([this] {
    FKld.UnlinkJournal();
    FDm.taJnl.Close();
  });
  Guarded([this] { FKld.CloseTVItemTable(); });
}

// Finds the control by the object name it was built with, for example "DBEditRefNo". A name that
// matches no child is ignored.
void TfmTV::FocusControl(const QString& Name) {
  if (QWidget* W = findChild<QWidget*>(Name)) W->setFocus();
}

// Asks the header table, not FBrowsing, which only follows the button mode. The two differ
// briefly: BitBtnAddClick switches the buttons before the append, while BitBtnEditClick switches
// them after the table is in edit state.
bool TfmTV::Editing() const {
  const TDataSetState S = FKld.taTV.State();
  return S == dsEdit || S == dsInsert;
}

bool TfmTV::Inserting() const { return FKld.taTV.State() == dsInsert; }

// Reads the header record, never a line; line fields are read from taTVItem directly.
QString TfmTV::Field(const char* Name) const { return FKld.taTV.FieldByName(QString::fromLatin1(Name))->AsString(); }

void TfmTV::FocusGrid() {
  wwDBGrid1->setFocus();
  wwDBGrid1->SetSelectedColumn(0);
}

// ---- Modes

void TfmTV::SetBtnToEditMode() {
  // The number field is left alone here. Only BitBtnAddClick opens it for typing, so an existing
  // voucher keeps its number through an edit.
  FBrowsing = false;
  for (QWidget* W : std::initializer_list<QWidget*>{BitBtnAdd, BitBtnEdit, BitBtnDel, BitBtnClose, DBNavigator1})
    W->setEnabled(false);
  BitBtnCancel->setEnabled(true);
  BitBtnSave->setEnabled(true);
  wwDBGrid1->SetReadOnly(false);
  FKld.dsTVItem.SetAutoEdit(true);
}

// Besides the buttons this locks the number field again and takes it out of the focus order,
// undoing what BitBtnAddClick did. The read-only grid and the switched-off auto-edit go together:
// both must change with the mode, or typing in the grid could start an edit while browsing.
void TfmTV::SetBtnToBrowseMode() {
  FBrowsing = true;
  for (QWidget* W : std::initializer_list<QWidget*>{BitBtnAdd, BitBtnEdit, BitBtnDel, BitBtnClose, DBNavigator1})
    W->setEnabled(true);
  BitBtnCancel->setEnabled(false);
  BitBtnSave->setEnabled(false);
  wwDBGrid1->SetReadOnly(true);
  FKld.dsTVItem.SetAutoEdit(false);
  DBEditJnlNo->SetReadOnly(true);
  DBEditJnlNo->setFocusPolicy(Qt::NoFocus);
}

// Looks up the period of the current voucher in the period table. A period that is not found
// counts as closed, while one whose Close flag is null counts as open. It also answers false while
// InsertingItemLine is set, and it leaves the table indexed on Period.
bool TfmTV::IsPeriodOpen() {
  if (InsertingItemLine) return false;
  TVODTable& Periods = FDm.taPeriod;
  if (!Periods.Active()) Periods.Open();
  Periods.SetIndexFieldNames(QStringLiteral("Period"));
  if (!Periods.FindKey({Text(Field("ACPERIOD"))})) return false;
  const TField* Closed = Periods.FieldByName(QStringLiteral("Close"));
  return Closed->IsNull() || !Closed->AsBoolean();
}

// ---- New, Edit, Delete, Cancel

void TfmTV::BitBtnAddClick() {
  if (!FDm.CheckNew(kVoucherFunction)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  // Inherited numbering state left from the voucher before must not be taken for that of the new
  // one.
  OldJnlNo.clear();
  TempNo.clear();
  // The mode changes before the append, so handlers that test FBrowsing already see editing. An
  // append that throws puts the buttons back before the error travels on.
  SetBtnToEditMode();
  try {
    FKld.taTV.Append();
  } catch (...) {
    SetBtnToBrowseMode();
    throw;
  }
  DBEditJnlNo->SetReadOnly(false);
  DBEditJnlNo->setFocusPolicy(Qt::StrongFocus);
  // Today, held inside the company's accounting year.
  FDm.taCompany.Refresh();
  FDm.taCompany.First();
  TDateTime Day = Today();
  const TField* Start = FDm.taCompany.FieldByName(QStringLiteral("STARTDATE"));
  const TField* End = FDm.taCompany.FieldByName(QStringLiteral("ENDDATE"));
  // With a year ending on 31 March and today being 10 April, Day becomes 31 March; a day before
  // the start is moved up to the start. A bound that is null is not applied.
  if (!Start->IsNull() && Day < Start->AsDateTime()) Day = Start->AsDateTime();
  if (!End->IsNull() && Day > End->AsDateTime()) Day = End->AsDateTime();
  FKld.taTV.FieldByName(QStringLiteral("JNLDATE"))->SetAsDateTime(Day);
  DBDTVoucherDate->setFocus();
}

// The right, the record, the period and the confirmation are settled in that order before any
// table changes state, so each refusal leaves the window browsing. With no record the method
// aborts instead of returning, which also stops whoever called it.
void TfmTV::BitBtnEditClick() {
  if (!FDm.CheckEdit(kVoucherFunction)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  if (FKld.taTV.IsEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRecord"), mtInformation, {mbOK});
    Abort();
  }
  if (!IsPeriodOpen()) {
    FDm.Texts().MessageDlg(QStringLiteral("PeriodLocked"), mtWarning, {mbOK});
    return;
  }
  if (FDm.Texts().MessageDlg(QStringLiteral("EditRecord"), mtConfirmation, {mbYes, mbNo}, {Field("JNLNO")}) != mrYes)
    return;
  // Both refreshes come before Edit, so that editing starts from the stored rows and header and
  // not from an older fetch. OldJnlNo then keeps the number the voucher had when editing began;
  // Save and Cancel clear it.
  FDm.taJnl.Refresh();
  FKld.taTV.Refresh();
  FKld.taTV.Edit();
  OldJnlNo = Field("JNLNO");
  DBEditJnlNo->SetReadOnly(true);
  SetBtnToEditMode();
}

void TfmTV::BitBtnDelClick() {
  if (!FDm.CheckDelete(kVoucherFunction)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  if (FKld.taTV.IsEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRecord"), mtInformation, {mbOK});
    return;
  }
  if (!IsPeriodOpen()) {
    FDm.Texts().MessageDlg(QStringLiteral("PeriodLocked"), mtWarning, {mbOK});
    return;
  }
  // Read before the deletion, because afterwards the header table no longer stands on this
  // voucher. If DeleteTV throws, the two calls that release the number are skipped.
  const QString Number = Field("JNLNO");
  if (FDm.Texts().MessageDlg(QStringLiteral("DeleteRecord"), mtConfirmation, {mbYes, mbNo}, {Number}) != mrYes)
    return;
  FKld.DeleteTV();
  // Only a deletion that committed gives its number back.
  RestoreSystemNo(Number);
  FDm.DeleteBillNo(Number);
}

void TfmTV::BitBtnCancelClick() {
  // Answering No aborts, so nothing is undone and callers such as FormCloseQuery stop here too.
  if (FDm.Texts().MessageDlg(QStringLiteral("AbortRecord"), mtConfirmation, {mbYes, mbNo}) != mrYes) Abort();
  if (Inserting()) {
    // A new voucher gives its number back while the header field still holds it; after the
    // header's Cancel it could no longer be read. An edited voucher keeps its number, so this
    // applies to inserts only.
    const QString Number = Field("JNLNO");
    RestoreSystemNo(Number);
    FDm.DeleteBillNo(Number);
  }
  TVODTable& Lines = FKld.taTVItem;
  // The open line is dropped before its header, so no line is left in an editing state once the
  // header has returned to browse.
  if (Lines.State() == dsEdit || Lines.State() == dsInsert) Lines.Cancel();
  FKld.taTV.Cancel();
  OldJnlNo.clear();
  FirstNo.clear();
  SetBtnToBrowseMode();
}

void TfmTV::BitBtnCloseClick() { close(); }

// ---- Save

bool TfmTV::CheckBeforePost() {
  // Each refusal shows its message and puts the focus where it can be cured: the grid for missing
  // lines or a difference, the date for the period. The checks only report; BitBtnSaveClick aborts
  // on false.
  if (!Editing()) return true;
  if (FKld.taTVItem.IsEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoItem"), mtInformation, {mbOK});
    FocusGrid();
    return false;
  }
  if (Field("ACPERIOD").isEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoPeriod"), mtInformation, {mbOK});
    DBDTVoucherDate->setFocus();
    return false;
  }
  // The date's own period must be open and inside the year, whatever the
  // date's change let stand.
  const QString Refusal = FKld.DateRefusal(kkTV);
  if (!Refusal.isEmpty()) {
    FDm.Texts().MessageDlg(Refusal, mtWarning, {mbOK});
    DBDTVoucherDate->setFocus();
    return false;
  }
  // Worked out from the totals as they stand: the calculated field is only
  // as fresh as the header's last fetch.
  const auto Total = [this](const char* Name) {
    const TField* F = FKld.taTV.FieldByName(QString::fromLatin1(Name));
    return F->IsNull() ? 0.0 : F->AsFloat();
  };
  const double Balance = RoundMoney(Total("TOTALDR") - Total("TOTALCR"));
  // Debits of 150 against credits of 120 leave 30 and are refused, while a floating-point residue
  // inside the band passes. Writing the test as a negated range also refuses a value that is not a
  // number, since every comparison with it is false.
  if (!(Balance > -0.00005 && Balance < 0.00005)) {
    FDm.Texts().MessageDlg(QStringLiteral("NotBal"), mtInformation, {mbOK});
    FocusGrid();
    return false;
  }
  return true;
}

void TfmTV::BitBtnSaveClick() {
  BitBtnSave->setFocus();
  // A control that still holds a change hands it to its field.
  if (QWidget* W = focusWidget(); W != nullptr && W != BitBtnSave)
    if (auto* C = dynamic_cast<TDBControl*>(W)) C->WriteChange();
  // The open line is settled before CheckBeforePost, so the checks see the lines as they will be
  // saved. A line without an account code is discarded; any other is posted, and an error in
  // posting stops the save here.
  TVODTable& Lines = FKld.taTVItem;
  if (Lines.State() == dsEdit || Lines.State() == dsInsert) {
    if (Lines.FieldByName(QStringLiteral("AcCode"))->AsString().isEmpty())
      Lines.Cancel();
    else
      Lines.Post();
  }
  if (!CheckBeforePost()) Abort();
  const QString Typed = Field("JNLNO");
  // Stays empty for an edited voucher or a typed number, and PostTV is then given an empty
  // function. Otherwise NumberForSave runs, with any question it asks, before PostTV is called.
  // The lambda copies N because the local is gone by the time PostTV can use it.
  std::function<void()> Number;
  if (Inserting() && Typed.isEmpty()) {
    const TSaveNumber N = NumberForSave();
    Number = [this, N] { TakeNumberForSave(N); };
  }
  try {
    FKld.PostTV(Number);
  } catch (...) {
    // The voucher stays on screen as before Save; the counter's step and
    // the number's registration went with the rollback.
    ForgetSaveNumber(Typed);
    // Passed on so that nothing below runs: the window stays in edit mode and no printing is
    // offered.
    throw;
  }
  OldJnlNo.clear();
  FirstNo.clear();
  SetBtnToBrowseMode();
  // Printing follows the post because both print methods return at once while the header is being
  // edited. A null or false DirectPrint ends here. Otherwise a true AskPrinting asks first and
  // opens the dialog, and a null or false one prints without a question.
  if (!FDm.taDefault.Active()) FDm.taDefault.Open();
  FDm.taDefault.First();
  const TField* Direct = FDm.taDefault.FieldByName(QStringLiteral("DirectPrint"));
  if (Direct->IsNull() || !Direct->AsBoolean()) return;
  const TField* Ask = FDm.taDefault.FieldByName(QStringLiteral("AskPrinting"));
  if (!Ask->IsNull() && Ask->AsBoolean()) {
    if (siLangRT1.MessageDlg(QStringLiteral("PrintVoucher"), mtConfirmation, {mbYes, mbNo}, {Field("JNLNO")}) ==
        mrYes)
      PrintVoucher1Click();
  } else {
    DirectPrint();
  }
}

// One key carries a voucher through: while browsing it starts a new one, with lines present it
// saves, and without lines it leads to the grid.
void TfmTV::AddSaveVoucher1Click() {
  if (!Editing()) {
    BitBtnAddClick();
  } else if (!FKld.taTVItem.IsEmpty()) {
    BitBtnSaveClick();
  } else {
    FocusGrid();
  }
}

// ---- Numbers

void TfmTV::DBEditJnlNoEnter() { NumberFieldEnter(); }

void TfmTV::DBEditJnlNoExit() { NumberFieldExit(); }

// ---- Lines

void TfmTV::wwDBGrid1CellChanged() {
  // Offers the amount that would balance the voucher when the cursor reaches an amount cell of a
  // new line. With totals of 150 debit and 100 credit the balance is 50, and entering Cr fills in
  // 50; with 80 and 100 it is -20, and entering Dr fills in 20. The opposite side of the line must
  // be null or zero, so that one line does not carry both.
  TVODTable& Lines = FKld.taTVItem;
  // The grid must be showing the work table, not the stored journal rows, and the line must be
  // new; an existing line keeps its amounts when the cursor passes through.
  if (FBrowsing || FKld.dsTVItem.DataSet() != &Lines || Lines.State() != dsInsert) return;
  if (Lines.FieldByName(QStringLiteral("AcCode"))->AsString().isEmpty()) return;
  const TField* Dr = FKld.taTV.FieldByName(QStringLiteral("TOTALDR"));
  const TField* Cr = FKld.taTV.FieldByName(QStringLiteral("TOTALCR"));
  const double Balance =
      RoundMoney((Dr->IsNull() ? 0.0 : Dr->AsFloat()) - (Cr->IsNull() ? 0.0 : Cr->AsFloat()));
  if (Balance == 0) return;
  TField* Column = wwDBGrid1->SelectedField();
  if (Column == nullptr) return;
  const auto Zero = [&](const char* Name) {
    const TField* F = Lines.FieldByName(QString::fromLatin1(Name));
    return F->IsNull() || F->AsFloat() == 0;
  };
  if (Balance > 0 && Column->FieldName().compare(QStringLiteral("Cr"), Qt::CaseInsensitive) == 0 && Zero("Dr"))
    Column->SetAsFloat(Balance);
  else if (Balance < 0 && Column->FieldName().compare(QStringLiteral("Dr"), Qt::CaseInsensitive) == 0 && Zero("Cr"))
    Column->SetAsFloat(-Balance);
}

void TfmTV::wwDBGrid1FieldChanged(TField* Changed) {
  if (FBrowsing || Changed == nullptr) return;
  const QString Name = Changed->FieldName();
  // Only the two remark columns are passed on, and a remark that was just emptied is left empty.
  if ((Name.compare(QStringLiteral("Remark1"), Qt::CaseInsensitive) == 0 ||
       Name.compare(QStringLiteral("Remark2"), Qt::CaseInsensitive) == 0) &&
      !Changed->AsString().isEmpty())
    FDm.GetRemark(Changed);
}

void TfmTV::DBMemo1Exit() {
  if (Editing()) FDm.GetMemo(FKld.taTV.FieldByName(QStringLiteral("REMARK")));
}

// Leaving the grid settles the open line: cancelled without an account code, posted otherwise.
// BitBtnSaveClick repeats the rule for a line that is still open when it runs.
void TfmTV::wwDBGrid1Exit() {
  if (!Editing()) return;
  TVODTable& Lines = FKld.taTVItem;
  if (Lines.State() != dsEdit && Lines.State() != dsInsert) return;
  if (Lines.FieldByName(QStringLiteral("AcCode"))->AsString().isEmpty())
    Lines.Cancel();
  else
    Lines.Post();
}

void TfmTV::wwDBGrid1KeyDown(int& Key, Qt::KeyboardModifiers Shift) {
  if (Key == Qt::Key_F6) {
    // A zeroed key counts as used up, so the grid does not act on F6 as well.
    Key = 0;
    PickAccount();
    return;
  }
  const Qt::KeyboardModifiers All = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
  // Room is made only when the voucher already has lines. Key is left unchanged here, so that the
  // grid's own gkInsert handling still gets it.
  if (Key == Qt::Key_Insert && (Shift & All) != All && Editing() && !FKld.taTVItem.IsEmpty())
    FKld.OpenLineGap(kkTV);
}

void TfmTV::PickAccount() {
  std::unique_ptr<TfmAcChart> Chart;
  {
    // The enclosing block ends before exec(), so the busy cursor covers only the making of the
    // window and not the time the user spends in it.
    TBusyCursor Busy;
    Chart = std::make_unique<TfmAcChart>(this);
  }
  Chart->exec();
  // The chart may be opened while browsing too, but its account is used only during an edit and
  // only if it is a detail account.
  if (Editing() && Chart->PickedDetail()) {
    TVODTable& Lines = FKld.taTVItem;
    // Without an open line, an empty voucher gets its first one; otherwise the current line goes
    // into edit state and its account code is replaced. A field can be set only in one of these
    // states.
    if (Lines.State() != dsEdit && Lines.State() != dsInsert) {
      if (Lines.IsEmpty())
        Lines.Append();
      else
        Lines.Edit();
    }
    Lines.FieldByName(QStringLiteral("AcCode"))->SetAsString(Chart->PickedAcCode());
    // Counted from 0, column 2 is Dr in the order set by siLangRT1ChangeLanguage, so entry goes on
    // at the amount.
    wwDBGrid1->SetSelectedColumn(2);
    wwDBGrid1->viewport()->update();
  }
}

// ---- Copy and search

void TfmTV::CopyfromOtherTransferVoucher1Click() {
  // Copies into the voucher being edited, so one must be open. The source is picked in taTVSearch,
  // a second table, which leaves the header table on its own record. Reference and remark are
  // overwritten, but the copied lines are added after those already entered.
  if (!Editing()) {
    siLangRT1.MessageDlg(QStringLiteral("CantCopy"), mtError, {mbOK});
    return;
  }
  TVODTable& Search = FKld.taTVSearch;
  if (Search.Active())
    Search.Refresh();
  else
    Search.Open();
  TDBLookupDialog Dialog(&Search, this, QStringLiteral("wwLpDlgGl"));
  wwLpDlgGl = &Dialog;
  // Dialog is a local object, so the member pointing at it has to be cleared on every way out,
  // whether by return or by exception.
  struct Back {
    TDBLookupDialog*& D;
    ~Back() { D = nullptr; }
  } Reset{wwLpDlgGl};
  Dialog.SetColumns({{QStringLiteral("JNLNO"), 12, siLangRT1.GetText(QStringLiteral("ColVoucherNo"))},
                     {QStringLiteral("JNLDATE"), 10, siLangRT1.GetText(QStringLiteral("ColDate"))},
                     {QStringLiteral("REFNO"), 12, siLangRT1.GetText(QStringLiteral("ColRefNo"))},
                     {QStringLiteral("ACPERIOD"), 8, siLangRT1.GetText(QStringLiteral("ColPeriod"))},
                     {QStringLiteral("TOTALDR"), 12, siLangRT1.GetText(QStringLiteral("ColTotalDr"))},
                     {QStringLiteral("TOTALCR"), 12, siLangRT1.GetText(QStringLiteral("ColTotalCr"))}});
  Dialog.SetLookupField(QStringLiteral("JNLNO"));
  if (!Dialog.Execute()) return;
  const QString Chosen = Search.FieldByName(QStringLiteral("JNLNO"))->AsString();
  if (siLangRT1.MessageDlg(QStringLiteral("CopyVoucher"), mtInformation, {mbYes, mbNo}, {Chosen}) != mrYes) return;
  // Held to the end of the method, so code that reads CopyingDocument sees it through all the line
  // posts and the final count.
  FlagScope Copying(CopyingDocument, true);
  FKld.taTV.FieldByName(QStringLiteral("REFNO"))->SetAsString(Search.FieldByName(QStringLiteral("REFNO"))->AsString());
  FKld.taTV.FieldByName(QStringLiteral("REMARK"))->SetAsString(Search.FieldByName(QStringLiteral("REMARK"))->AsString());
  Tdm::TQueryLoan Query(FDm, FDm.quSearch2);
  Query->Close();
  // The voucher's number goes in as a parameter, never into the text.
  Query->SetSQLText(QStringLiteral("Select * from Jnl where SqNo = :SqNo Order by SqNo, ItemNo;"));
  Query->ParamByName(QStringLiteral("SqNo"))->SetAsString(Search.FieldByName(QStringLiteral("SQNO"))->AsString());
  Query->Open();
  // Declared after the loan, so it is destroyed first and the borrowed query is closed before it
  // goes back. Errors are swallowed because an exception leaving a destructor would end the
  // program.
  struct CloseQuery {
    TVODQuery& Q;
    ~CloseQuery() {
      try {
        Q.Close();
      } catch (...) {
      }
    }
  } Closing{*Query};
  TVODTable& Lines = FKld.taTVItem;
  if (Lines.State() == dsEdit || Lines.State() == dsInsert) {
    if (Lines.FieldByName(QStringLiteral("AcCode"))->AsString().isEmpty())
      Lines.Cancel();
    else
      Lines.Post();
  }
  for (Query->First(); !Query->Eof(); Query->Next()) {
    Lines.Append();
    for (const char* Name : {"AcCode", "JobCode", "Remark1", "Remark2", "Dr", "Cr"})
      Lines.FieldByName(QString::fromLatin1(Name))->SetAsVariant(Query->FieldByName(QString::fromLatin1(Name))->AsVariant());
    // The field list above leaves ChequeNo out, and it is cleared here, so the copy does not carry
    // the cheque number of the source.
    Lines.FieldByName(QStringLiteral("ChequeNo"))->Clear();
    // A line whose posting aborts is dropped and the copying goes on with the next. Any other
    // exception leaves the method.
    try {
      Lines.Post();
    } catch (const EAbort&) {
      Lines.Cancel();
    }
  }
  // Counted once after the loop, when the refused lines are already gone.
  FKld.CountTVItemTotal();
}

void TfmTV::sbSearchClick() {
  // The dialog works on the header table itself, unlike the one for copying, so choosing a row
  // moves the window to that voucher. That must not happen during an edit.
  if (!FBrowsing) return;
  TDBLookupDialog Dialog(&FKld.taTV, this, QStringLiteral("wwLpDlgGl"));
  wwLpDlgGl = &Dialog;
  struct Back {
    TDBLookupDialog*& D;
    ~Back() { D = nullptr; }
  } Reset{wwLpDlgGl};
  Dialog.SetColumns({{QStringLiteral("JNLNO"), 12, siLangRT1.GetText(QStringLiteral("ColVoucherNo"))},
                     {QStringLiteral("JNLDATE"), 10, siLangRT1.GetText(QStringLiteral("ColDate"))},
                     {QStringLiteral("REFNO"), 12, siLangRT1.GetText(QStringLiteral("ColRefNo"))},
                     {QStringLiteral("ACPERIOD"), 8, siLangRT1.GetText(QStringLiteral("ColPeriod"))},
                     {QStringLiteral("TOTALDR"), 12, siLangRT1.GetText(QStringLiteral("ColTotalDr"))},
                     {QStringLiteral("TOTALCR"), 12, siLangRT1.GetText(QStringLiteral("ColTotalCr"))}});
  Dialog.SetLookupField(QStringLiteral("JNLNO"));
  if (Dialog.Execute()) FKld.taTV.SetIndexFieldNames(QStringLiteral("JNLNO"));
}

// ---- Print

QDialog* TfmTV::PrintDialog(bool Create) {
  // The dialog is made once and afterwards found again by its object name among the window's
  // direct children. An installed factory goes before the registry, and null means that neither
  // could supply a dialog.
  if (auto* Found = findChild<QDialog*>(kPrintDialogName, Qt::FindDirectChildrenOnly)) return Found;
  if (!Create) return nullptr;
  const TReportDialogMaker* Maker = FindReportDialogMaker(QStringLiteral("TdlgTVVoucher"));
  if (!PrintDialogFactory() && (Maker == nullptr || !*Maker)) return nullptr;
  TBusyCursor Busy;
  QDialog* Made = nullptr;
  if (PrintDialogFactory()) {
    Made = PrintDialogFactory()(this);
  } else if (std::unique_ptr<TForm> Form = (*Maker)()) {
    // The flags are passed along because setParent with only a parent clears them and would embed
    // the dialog in this window. From here on the window owns it as its parent, so the unique_ptr
    // must let go.
    Form->setParent(this, Form->windowFlags());
    Made = Form.release();
  }
  if (Made != nullptr) Made->setObjectName(kPrintDialogName);
  return Made;
}

void TfmTV::PrintVoucher1Click() {
  if (Editing()) return;
  QDialog* Dialog = PrintDialog(true);
  // The caption of the menu item fills the message; its '&' only marks the shortcut letter and is
  // taken out.
  if (Dialog == nullptr) {
    // No voucher print dialog is registered.
    FDm.Texts().MessageDlg(QStringLiteral("NotAvailable"), mtInformation, {mbOK},
                           {siLangRT1.GetText(QStringLiteral("PrintVoucher1.Caption")).remove(u'&')});
    return;
  }
  Dialog->exec();
}

void TfmTV::DirectPrint() {
  if (Editing()) return;
  QDialog* Dialog = PrintDialog(true);
  if (Dialog == nullptr) {
    FDm.Texts().MessageDlg(QStringLiteral("NotAvailable"), mtInformation, {mbOK},
                           {siLangRT1.GetText(QStringLiteral("PrintVoucher1.Caption")).remove(u'&')});
    return;
  }
  // Both ends of the range get the current number, so a voucher TV000012 prints from TV000012 to
  // TV000012. A combo that the dialog does not have is passed over.
  for (const char* Name : {"wwDBLCFrom", "wwDBLCTo"})
    if (auto* Range = Dialog->findChild<TDBLookupCombo*>(QString::fromLatin1(Name))) Range->SetValue(Field("JNLNO"));
  // Called by name through the meta-object system, so the dialog's Print must be a slot or
  // Q_INVOKABLE and take no arguments. The dialog itself is not shown from here.
  QMetaObject::invokeMethod(Dialog, "Print");
}

// ---- Keys and language

bool TfmTV::FormKeyDown(QKeyEvent* Event) {
  // Focus on a cell editor inside the grid counts as well, since isAncestorOf follows the chain of
  // parents. Returning true reports the key as taken.
  if (Event->key() == Qt::Key_F6 && wwDBGrid1->isAncestorOf(focusWidget())) {
    PickAccount();
    return true;
  }
  return false;
}

void TfmTV::siLangRT1ChangeLanguage() {
  const auto T = [this](const char* Key) { return siLangRT1.GetText(QString::fromLatin1(Key)); };
  // The order of these columns matters elsewhere: FocusGrid selects column 0 and PickAccount
  // column 2, so a column put in before Dr would send the account picker to the wrong cell.
  wwDBGrid1->SetColumns({{QStringLiteral("AcCode"), 12, T("ColAcCode")},
                         {QStringLiteral("EName"), 24, T("ColDescription")},
                         {QStringLiteral("Dr"), 11, T("ColDebit")},
                         {QStringLiteral("Cr"), 11, T("ColCredit")},
                         {QStringLiteral("ChequeNo"), 10, T("ColChequeNo")},
                         {QStringLiteral("JobCode"), 8, T("ColJobCode")},
                         {QStringLiteral("Remark1"), 16, T("ColRemark1")},
                         {QStringLiteral("Remark2"), 16, T("ColRemark2")}});
  wwDBLCAccountCode->SetDisplayColumns({{QStringLiteral("AcCode"), 12, T("ColAcCode")},
                                        {QStringLiteral("EName"), 24, T("ColAcName")},
                                        {QStringLiteral("CurBal"), 12, T("ColCurBal")},
                                        {QStringLiteral("AcLevel"), 4, T("ColLevel")},
                                        {QStringLiteral("ULCode"), 10, T("ColULCode")}});
  wwDBLCJobCode->SetDisplayColumns({{QStringLiteral("MCode"), 10, T("ColJobCode")},
                                    {QStringLiteral("EName"), 24, T("ColJobName")}});
}

// The lambda ignores both arguments and shows the window modally. The static installer below is
// handed this function while static objects are being initialised, so nothing here may rely on a
// window existing yet.
void RegisterAccountingVoucherCommands() {
  CommandDispatcher().Register(QStringLiteral("TransferVoucherEntry1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmTV>(); });
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallAccountingVoucherCommands(TCommandInstaller::kVouchers, RegisterAccountingVoucherCommands);
