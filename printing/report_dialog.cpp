/*
 * Drives the report dialogs: it builds the buttons, popup menu and range boxes, fills in default
 * ranges and carries a request through to the report runner. Preview, print and e-mail all end in
 * PrintReport, which has RunSteps settle the ranges, run the queries, load the layout and output
 * it, then calls AfterRun whether or not that failed. FormShow and FormClose bracket the use of
 * the tables. TDocumentPrintDialog shares the button builder but keeps its own handlers. The free
 * functions merge text tables, bind datasets to the company database and word the printed range.
 */
#include "printing/report_dialog.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/company/data_module.h"
#include "core/base/shared_routines.h"
#include "engine/foundation/scope_guard.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/lang/text_table.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/rtl/text.h"

namespace {

// A run disables the pressed button, and the focus moves on to the next
// control, the first range box, where the keys typed after the run (a menu
// key among them) would land. It goes back to where it was.
void FocusBack(const QPointer<QWidget>& Had) {
  // The QPointer turns null if the widget was destroyed during the run, so a stale pointer is not
  // touched. A widget that is disabled or hidden by now is left alone.
  if (Had && Had->isEnabled() && Had->isVisible()) Had->setFocus(Qt::OtherFocusReason);
}

}  // namespace

// Stands outside the namespaces because Q_INIT_RESOURCE cannot be used inside one.
static void InitReportResources() {
  // A static build may drop the resource's registration; ask for it.
  Q_INIT_RESOURCE(reports);
}

namespace {

// Starts from the texts common to the report dialogs and lays the dialog's own over them, so a key
// found in both ends up with the dialog's wording in all three languages. The resource must be
// registered before the first Load.
TTextTable DialogTexts(const char* TextTable) {
  InitReportResources();
  TTextTable Table = TTextTable::Load(QStringLiteral(":/reports/report_dialog.lang"));
  const TTextTable Own =
      TTextTable::Load(QStringLiteral(":/reports/") + QString::fromLatin1(TextTable) + QStringLiteral(".lang"));
  for (const QString& Key : Own.Keys())
    Table.Set(Key, Own.Text(Key, langEnglish), Own.Text(Key, langTraditional), Own.Text(Key, langSimplified));
  return Table;
}

// An unknown class name throws here, so callers can use the reference without a check. The
// constructor calls this in its initializer list, which means a dialog missing from the index is
// never built.
const TReportIndexEntry& EntryOf(const char* ClassName) {
  const TReportIndexEntry* E = FindReportEntry(QString::fromLatin1(ClassName));
  if (E == nullptr) throw Exception(u"No report dialog " + QString::fromLatin1(ClassName).toStdU16String());
  return *E;
}

// The form's component name: the class name without its leading "T".
QString FormName(const char* ClassName) { return QString::fromLatin1(ClassName + 1); }

// These two bounds stand in for a date box left blank, so a blank side leaves the range open there
// in practice.
TDateTime EmptyFromDate() { return EncodeDate(1900, 1, 1); }
TDateTime EmptyToDate() { return EncodeDate(2999, 1, 1); }

}  // namespace

// Builds the table for one form out of a file shared by several. Plain keys apply to each form,
// while a key written as form name, bar, key applies to that form only. For a form named FormA,
// "FormA|lblFrom" is stored as "lblFrom", and "FormB|lblFrom" is passed over by both loops.
TTextTable FamilyDialogTexts(const QString& OwnTable, const QString& FormName) {
  InitReportResources();
  TTextTable Table = TTextTable::Load(QStringLiteral(":/reports/report_dialog.lang"));
  const TTextTable Own = TTextTable::Load(OwnTable);
  const QString Mine = FormName + u'|';
  const auto Copy = [&](const QString& Key, const QString& As) {
    Table.Set(As, Own.Text(Key, langEnglish), Own.Text(Key, langTraditional), Own.Text(Key, langSimplified));
  };
  for (const QString& Key : Own.Keys())
    if (!Key.contains(u'|')) Copy(Key, Key);
  // This pass must follow the plain keys, since a form's own text replaces the shared text of the
  // same key.
  for (const QString& Key : Own.Keys())
    if (Key.startsWith(Mine)) Copy(Key, Key.mid(Mine.size()));
  return Table;
}

// Takes session and database names from the company connection in dm, so dm must exist before a
// dataset is bound.
void BindToCompany(TVODDBDataSet& DataSet, const char* Name) {
  DataSet.Name = QString::fromLatin1(Name);
  DataSet.SetSessionName(dm->dbKRV.SessionName());
  DataSet.SetDatabaseName(dm->dbKRV.DatabaseName());
}

QString ShortDateText(TDateTime value) { return FormatDateTime(QStringLiteral("yyyy-mm-dd"), value); }

// Words the range for the report. Codes A1 to B9 with both dates left blank give "A1 - B9;
// 1900-01-01 - 2999-01-01". With one kind of range only that part appears, without the semicolon,
// and with neither the text is empty.
QString CodeAndDateRangeText(bool hasCodes, const QString& from, const QString& to, bool hasDates,
                             TDateTime fromDate, TDateTime toDate) {
  QString Codes = hasCodes ? from + QStringLiteral(" - ") + to : QString();
  QString Dates = hasDates ? ShortDateText(fromDate) + QStringLiteral(" - ") + ShortDateText(toDate) : QString();
  if (hasCodes && hasDates) return Codes + QStringLiteral("; ") + Dates;
  return hasCodes ? Codes : Dates;
}

// Static, so that both dialog classes can use it on their own form. It makes the widgets and hands
// back the pointers but connects no clicks; the caller must do that. The form is the parent of the
// buttons and the menu and so deletes them.
TReportDialog::TPrintButtons TReportDialog::AddPrintButtons(TForm& Form, QBoxLayout& Outer) {
  TPrintButtons Made;
  auto* Buttons = new QHBoxLayout;
  const auto Button = [&Form, Buttons](const char* Name) {
    auto* B = new QPushButton(&Form);
    B->setObjectName(QString::fromLatin1(Name));
    // Keeps Enter pressed elsewhere in the dialog from setting off one of these buttons.
    B->setAutoDefault(false);
    Buttons->addWidget(B);
    return B;
  };
  Made.Preview = Button("BitBtnPreview");
  Made.Print = Button("BitBtnPrint");
  Made.Cancel = Button("BitBtnCancel");
  Outer.addLayout(Buttons);
  Form.SetCancelButton(Made.Cancel);

  QMenu* Popup = Made.Popup = new QMenu(&Form);
  Popup->setObjectName(QStringLiteral("PopupMenu1"));
  Made.ModifyFormat = Popup->addAction(QString());
  Made.ModifyFormat->setObjectName(QStringLiteral("ModifyVoucherFormat1"));
  Made.ModifyFormat->setShortcut(QKeySequence(Qt::Key_F8));
  Made.EMail = Popup->addAction(QString());
  Made.EMail->setObjectName(QStringLiteral("SendReportbyEMail1"));
  Made.EMail->setShortcut(QKeySequence(Qt::Key_F12));
  // With this policy Qt emits customContextMenuRequested instead of handling the click itself. The
  // position arrives in form coordinates, while popup needs screen coordinates.
  Form.setContextMenuPolicy(Qt::CustomContextMenu);
  Form.Connect(&Form, &QWidget::customContextMenuRequested,
               [&Form, Popup](const QPoint& At) { Popup->popup(Form.mapToGlobal(At)); });
  return Made;
}

// The code boxes must exist before this is called, because the last line sets a handler on
// wwDBLCFrom.
void TDocumentPrintDialog::AddButtons(QBoxLayout& Outer) {
  const TReportDialog::TPrintButtons Made = TReportDialog::AddPrintButtons(*this, Outer);
  BitBtnPreview = Made.Preview;
  BitBtnPrint = Made.Print;
  BitBtnCancel = Made.Cancel;
  PopupMenu1 = Made.Popup;
  ModifyVoucherFormat1 = Made.ModifyFormat;
  SendReportbyEMail1 = Made.EMail;
  Connect(BitBtnPreview, &QPushButton::clicked, [this] { BitBtnPreviewClick(); });
  Connect(BitBtnPrint, &QPushButton::clicked, [this] { BitBtnPrintClick(); });
  Connect(BitBtnCancel, &QPushButton::clicked, [this] { reject(); });
  Connect(ModifyVoucherFormat1, &QAction::triggered, [this] { ModifyVoucherFormat1Click(); });
  Connect(SendReportbyEMail1, &QAction::triggered, [this] { SendReportbyEMail1Click(); });
  // The Modified flag is dropped here, so closing the list copies the code even when the choice
  // did not change. TReportDialog copies only on a change.
  wwDBLCFrom->OnCloseUp = [this](TDataSet*, TDataSet*, bool) { wwDBLCFromCloseUp(); };
}

// Returns true for the two keys it acts on. A key held with any modifier, such as Ctrl+F8, is left
// to others.
bool TDocumentPrintDialog::FormKeyDown(QKeyEvent* Key) {
  if (Key->modifiers() == Qt::NoModifier && Key->key() == Qt::Key_F8) {
    ModifyVoucherFormat1Click();
    return true;
  }
  if (Key->modifiers() == Qt::NoModifier && Key->key() == Qt::Key_F12) {
    SendReportbyEMail1Click();
    return true;
  }
  return false;
}

void TDocumentPrintDialog::wwDBLCFromCloseUp() { wwDBLCTo->SetValue(wwDBLCFrom->Value()); }

void TDocumentPrintDialog::DisableBtn() {
  for (QPushButton* B : {BitBtnPreview, BitBtnPrint, BitBtnCancel}) B->setEnabled(false);
}

void TDocumentPrintDialog::EnableBtn() {
  for (QPushButton* B : {BitBtnPreview, BitBtnPrint, BitBtnCancel}) B->setEnabled(true);
}

void TDocumentPrintDialog::BitBtnPreviewClick() {
  // The focus must be noted before DisableBtn, since disabling the focused button moves it.
  const QPointer<QWidget> Had = focusWidget();
  DisableBtn();
  // The guard runs on leaving the function, also when PrintReport throws, so a failed run does not
  // leave the dialog with dead buttons. The buttons are enabled first because FocusBack skips a
  // disabled widget.
  TVODScopeGuard Again([this, Had] {
    EnableBtn();
    FocusBack(Had);
  });
  PrintReport(TReportSender::Preview);
}

void TDocumentPrintDialog::BitBtnPrintClick() {
  const QPointer<QWidget> Had = focusWidget();
  DisableBtn();
  TVODScopeGuard Again([this, Had] {
    EnableBtn();
    FocusBack(Had);
  });
  PrintReport(TReportSender::Print);
}

void TDocumentPrintDialog::SendReportbyEMail1Click() { PrintReport(TReportSender::EMail); }

// Closes the header table only if CloseTable says so, and clears the flag so that a second call
// does nothing.
void TDocumentPrintDialog::CloseHeaderTable() {
  if (!CloseTable) return;
  HeaderTable().Close();
  CloseTable = false;
}

// Gives the stored format number if it is 0, 1 or 2, and otherwise 0. A field holding " 2 " gives
// 2 after trimming; "3", "x" or an empty field gives 0, as does a defaults table that is closed or
// has no rows.
int TDocumentPrintDialog::DefaultFormatIndex() {
  if (!dm->taDefault.Active() || dm->taDefault.IsEmpty()) return 0;
  bool Ok = false;
  const int N = dm->taDefault.FieldByName(QStringLiteral("DefaultFormat"))->AsString().trimmed().toInt(&Ok);
  return Ok && N >= 0 && N <= 2 ? N : 0;
}

// The runner gets BuiltInLayout as a callback rather than a finished layout, so the layout is
// built only when the runner asks for it.
TReportDialog::TReportDialog(const char* className, const char* textTable, QWidget* parent)
    : TForm(parent, {}, FormName(className)),
      ppCompany(QStringLiteral("Company"), &dm->dsCompany),
      Runner(ppReport1, *this, EntryOf(className).RightCode, [this] { return BuiltInLayout(); }),
      entry_(&EntryOf(className)) {
  siLangRT1.SetTable(DialogTexts(textTable));
  setWindowTitle(QString::fromLatin1(entry_->Caption));
  ppCompany.Name = QStringLiteral("ppCompany");
  // The letterhead reads the company row as the data module holds it.
  ppCompany.OpenDataSource = false;
  ppCompany.CurrentRecordOnly = true;
  ppReport1.AddPipeline(&ppCompany);
  // Labels that carry a caption key find their text through this, in the dialog's merged table.
  ppReport1.TextLookup = [this](const QString& Key) { return siLangRT1.GetText(Key); };

  auto* Outer = new QVBoxLayout(this);
  Panel = new QWidget(this);
  Panel->setObjectName(QStringLiteral("Panel1"));
  grid_ = new QGridLayout(Panel);
  Outer->addWidget(Panel);
  const TPrintButtons Made = AddPrintButtons(*this, *Outer);
  BitBtnPreview = Made.Preview;
  BitBtnPrint = Made.Print;
  BitBtnCancel = Made.Cancel;
  PopupMenu1 = Made.Popup;
  ModifyVoucherFormat1 = Made.ModifyFormat;
  SendReportbyEMail1 = Made.EMail;

  Connect(BitBtnPreview, &QPushButton::clicked, [this] { BitBtnPreviewClick(); });
  Connect(BitBtnPrint, &QPushButton::clicked, [this] { BitBtnPrintClick(); });
  Connect(BitBtnCancel, &QPushButton::clicked, [this] { reject(); });
  Connect(ModifyVoucherFormat1, &QAction::triggered, [this] { ModifyVoucherFormat1Click(); });
  Connect(SendReportbyEMail1, &QAction::triggered, [this] { SendReportbyEMail1Click(); });
}

// The report holds a plain pointer to ppCompany, so the pipeline is taken out while both members
// still exist.
TReportDialog::~TReportDialog() { ppReport1.RemovePipeline(&ppCompany); }

// An empty QGridLayout already reports one row, so rowCount alone would leave row 0 unused. With
// nothing added the answer is 0; once row 0 is filled, rowCount is still 1 and the answer is 1.
int TReportDialog::NextPanelRow() const { return grid_->rowCount() == 1 && grid_->count() == 0 ? 0 : grid_->rowCount(); }

QLabel* TReportDialog::AddCaption(const char* Name, int Row, int Column) {
  auto* L = new QLabel(Panel);
  L->setObjectName(QString::fromLatin1(Name));
  grid_->addWidget(L, Row, Column);
  return L;
}

// Makes both boxes together, which is why other methods test only wwDBLCFrom for null before using
// the pair. A dialog that never calls this has no code range.
void TReportDialog::AddCodeRange(TDataSet* LookupTable, const QString& CodeField) {
  const int Row = NextPanelRow();
  wwDBLCFrom = new TDBLookupCombo(Panel, QStringLiteral("wwDBLCFrom"));
  wwDBLCTo = new TDBLookupCombo(Panel, QStringLiteral("wwDBLCTo"));
  for (TDBLookupCombo* C : {wwDBLCFrom, wwDBLCTo}) {
    C->Style = csDropDown;  // a bound need not be a code
    C->SetLookupDataSet(LookupTable);
    C->SetLookupField(CodeField);
  }
  AddCaption("lblFrom", Row, 0);
  grid_->addWidget(wwDBLCFrom, Row, 1);
  AddCaption("lblTo", Row, 2);
  grid_->addWidget(wwDBLCTo, Row, 3);
  wwDBLCFrom->OnCloseUp = [this](TDataSet*, TDataSet*, bool Modified) { wwDBLCFromCloseUp(Modified); };
}

// As with the codes, both date boxes are made together and wwDBDTFromDate alone tells whether
// there is a date range.
void TReportDialog::AddDateRange() {
  const int Row = NextPanelRow();
  wwDBDTFromDate = new TDBDateEdit(Panel, QStringLiteral("wwDBDTFromDate"));
  wwDBDTToDate = new TDBDateEdit(Panel, QStringLiteral("wwDBDTToDate"));
  AddCaption("lblFromDate", Row, 0);
  grid_->addWidget(wwDBDTFromDate, Row, 1);
  AddCaption("lblToDate", Row, 2);
  grid_->addWidget(wwDBDTToDate, Row, 3);
}

// Each literal becomes one line of the SQL text, in the order given.
void TReportDialog::SetUpQuery(TVODQuery& Query, const char* Name, std::initializer_list<const char*> Lines) {
  BindToCompany(Query, Name);
  QStringList Sql;
  for (const char* L : Lines) Sql << QString::fromLatin1(L);
  Query.SetSQL(Sql);
}

void TReportDialog::SetUpTable(TVODTable& Table, const char* Name, const char* TableName, const char* Index,
                              TDataSource* Master, const char* MasterFields) {
  BindToCompany(Table, Name);
  Table.SetTableName(QString::fromLatin1(TableName));
  Table.SetIndexFieldNames(QString::fromLatin1(Index));
  Table.SetMasterSource(Master);
  Table.SetMasterFields(QString::fromLatin1(MasterFields));
}

// Chooses the first of the entry's layout bases; value(0) gives an empty default rather than
// failing when the list has none.
TLayoutChoice TReportDialog::LayoutChoice() const { return TLayoutChoice{LayoutBasesOf(*entry_).value(0), true}; }

// Offers the widest code range, from the first to the last record in the lookup table's current
// order, and the current month for dates. An empty table leaves both codes blank. The lookup table
// is opened if need be and is left standing on its last record.
void TReportDialog::SetDefaults() {
  if (wwDBLCFrom != nullptr) {
    TDataSet* T = wwDBLCFrom->LookupDataSet();
    if (!T->Active()) T->Open();
    const QString Field = wwDBLCFrom->LookupField();
    T->First();
    wwDBLCFrom->SetValue(T->IsEmpty() ? QString() : T->FieldByName(Field)->AsString());
    T->Last();
    wwDBLCTo->SetValue(T->IsEmpty() ? QString() : T->FieldByName(Field)->AsString());
  }
  if (wwDBDTFromDate != nullptr) {
    wwDBDTFromDate->SetDate(StartOfCurrentMonth());
    wwDBDTToDate->SetDate(EndOfCurrentMonth());
  }
}

void TReportDialog::FormShow() {
  BitBtnPreview->setFocus();
  SetDefaults();
  // Remembers whether this dialog opened the shared defaults table, so that FormClose does not
  // close it under someone who had it open already. It is open before OpenTables runs.
  if (!dm->taDefault.Active()) {
    dm->taDefault.Open();
    openedDefault_ = true;
  }
  OpenTables();
}

// Undoes FormShow in reverse order: the dialog's own tables first, then the defaults table if it
// was opened here.
void TReportDialog::FormClose() {
  CloseTables();
  if (openedDefault_) {
    dm->taDefault.Close();
    openedDefault_ = false;
  }
}

bool TReportDialog::FormKeyDown(QKeyEvent* Key) {
  if (Key->modifiers() != Qt::NoModifier) return false;
  if (Key->key() == Qt::Key_F8) {
    ModifyVoucherFormat1Click();
    return true;
  }
  // F12 works only while the e-mail action is enabled and still has a shortcut, so disabling the
  // action or clearing its shortcut also turns off the key. F8 has no such condition.
  if (Key->key() == Qt::Key_F12 && SendReportbyEMail1->isEnabled() && !SendReportbyEMail1->shortcut().isEmpty()) {
    SendReportbyEMail1Click();
    return true;
  }
  return false;
}

// A list closed without a change leaves an upper code the user has already set.
void TReportDialog::wwDBLCFromCloseUp(bool Modified) {
  if (Modified) wwDBLCTo->SetValue(wwDBLCFrom->Value());
}

// Turns what is in the boxes into an ordered, closed range that the queries can use. It reads the
// boxes' text, since a bound may be typed and need not match a record. The boxes themselves are
// not changed.
void TReportDialog::CompleteRanges() {
  if (wwDBLCFrom != nullptr) {
    PrintFrom = wwDBLCFrom->text();
    PrintTo = wwDBLCTo->text();
    // A blank upper code becomes a high bound of the entry's length. A blank lower code stays
    // empty, which already sorts before any other text.
    if (PrintTo.isEmpty()) PrintTo = OpenUpperBound(entry_->OpenBoundLength);
    // By character code, whatever the locale.
    if (PrintFrom.toStdU16String() > PrintTo.toStdU16String()) {
      // Bounds typed the wrong way round are exchanged: B20 to A10 becomes A10 to B20. As the
      // order is by character code, capitals come before small letters, so a1 to B1 becomes B1 to
      // a1.
      const QString Lower = wwDBLCTo->text();
      PrintTo = wwDBLCFrom->text();
      PrintFrom = Lower;
    }
  }
  if (wwDBDTFromDate != nullptr) {
    // Blank dates are filled in before the comparison, so the swap works on two real dates.
    FromDate = wwDBDTFromDate->Date().value_or(EmptyFromDate());
    ToDate = wwDBDTToDate->Date().value_or(EmptyToDate());
    if (FromDate > ToDate) std::swap(FromDate, ToDate);
  }
}

QString TReportDialog::RangeText() const {
  return CodeAndDateRangeText(wwDBLCFrom != nullptr, PrintFrom, PrintTo, wwDBDTFromDate != nullptr, FromDate, ToDate);
}

void TReportDialog::LoadFormat() { Runner.LoadFormat(LayoutChoice()); }

void TReportDialog::DisableBtn() {
  for (QPushButton* B : {BitBtnPreview, BitBtnPrint, BitBtnCancel}) B->setEnabled(false);
}

void TReportDialog::EnableBtn() {
  for (QPushButton* B : {BitBtnPreview, BitBtnPrint, BitBtnCancel}) B->setEnabled(true);
}

// Makes sure AfterRun is called once, after success or failure. When the run itself succeeded, an
// error from AfterRun does reach the caller.
void TReportDialog::PrintReport(TReportSender Sender) {
  try {
    RunSteps(Sender);
  } catch (...) {
    // The run's own failure is the one to report; a failing clean-up
    // after it must not replace it.
    try {
      AfterRun();
    } catch (...) {
    }
    throw;
  }
  AfterRun();
}

// The order matters: the ranges feed the queries, the queries decide whether there is anything to
// print, and the label can be filled only once the layout holding it is loaded.
void TReportDialog::RunSteps(TReportSender Sender) {
  CompleteRanges();
  RunQueries();
  // With no data the user gets a message and no layout is loaded. This return is not an error, so
  // PrintReport still goes on to AfterRun, but AfterOutput is skipped.
  if (StopsWhenEmpty() && MainQueryEmpty()) {
    siLangRT1.MessageDlg(QStringLiteral("NoData"), mtInformation, {mbOK});
    CloseQueries();
    return;
  }
  LoadFormat();
  AfterLoadFormat();
  rangeText_ = RangeText();
  // A layout file without the label prints no range, and that is no error.
  if (auto* Label = ppReport1.Find<TReportLabel>(RangeLabelName())) {
    Label->Caption = rangeText_;
    // A label with a key takes its text from the text table, so the key is cleared to let the
    // range text stand.
    Label->CaptionKey.clear();
  }
  // Read after the layout is loaded, this is the setting used unless the dialog follows the user's
  // preference.
  bool ShowDialog = ppReport1.Settings().ShowPrintDialog;
  // Read afresh at each print: the preference may have been changed in
  // another window, or by another user, since this dialog opened.
  if (AppliesShowPrintDialog()) ShowDialog = ShowPrintDialogPreference();
  Runner.Output(Sender, ShowDialog);
  AfterOutput(Sender);
}

void TReportDialog::BitBtnPreviewClick() {
  const QPointer<QWidget> Had = focusWidget();
  DisableBtn();
  // Brings the buttons and then the focus back however the run ends, including when PrintReport
  // throws.
  TVODScopeGuard Again([this, Had] {
    EnableBtn();
    FocusBack(Had);
  });
  PrintReport(TReportSender::Preview);
}

void TReportDialog::BitBtnPrintClick() {
  const QPointer<QWidget> Had = focusWidget();
  DisableBtn();
  TVODScopeGuard Again([this, Had] {
    EnableBtn();
    FocusBack(Had);
  });
  PrintReport(TReportSender::Print);
}

// Opens the format for the same layout choice that LoadFormat uses, so what is modified is what
// gets printed.
void TReportDialog::ModifyVoucherFormat1Click() { Runner.ModifyFormat(LayoutChoice()); }

void TReportDialog::SendReportbyEMail1Click() { PrintReport(TReportSender::EMail); }
