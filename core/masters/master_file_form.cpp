/*
 * Builds a two-page window over one table, a searchable read-only grid and a record page, and runs
 * the add, edit, delete, cancel and save steps behind its buttons and F2. A derived constructor
 * places its own controls, sets the key, name and remark pointers and then calls FinishCreate,
 * which fills the grid, opens the table and prepares the search combo. The table's own state tells
 * whether a record is being changed; the button modes are switched separately, so a step that
 * starts or ends an edit has to see to both. A save passes through the control being typed in,
 * CheckInput, CheckDupKey for a new record and BeforeSave before PostRecord writes the row.
 */
#include "core/masters/master_file_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "core/company/data_module.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/lang/text_table.h"
#include "platform/rtl/exception.h"
#include "platform/ui/db_check_box.h"
#include "platform/ui/db_combo_box.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_memo.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/incremental_search.h"

// The pattern's own texts (buttons, search box) under the window's: a
// window's table may give any of them otherwise.
static TTextTable MergedTexts(const QString& Own) {
  // A resource linked in from a static library may not register itself, so it is registered here
  // before Load reads from it. The macro does not work inside a namespace, so this function has to
  // stay at global scope.
  Q_INIT_RESOURCE(master_files);
  TTextTable Merged = TTextTable::Load(QStringLiteral(":/core/master_file_form.lang"));
  const TTextTable Window = TTextTable::Load(Own);
  // A key is replaced in its three languages at once, so a window that gives a text otherwise must
  // give it in each of them.
  for (const QString& Key : Window.Keys())
    Merged.Set(Key, Window.Text(Key, langEnglish), Window.Text(Key, langTraditional),
               Window.Text(Key, langSimplified));
  return Merged;
}

// Makes and connects what the windows have in common, but does not open the table or set columns
// and captions; FinishCreate does that once the derived controls exist. Settings has been moved
// from by the time the body runs, so the body reads FSettings.
TfmMasterFile::TfmMasterFile(Tdm& Dm, TFileSettings Settings, const QString& TextTable, const QString& Name,
                             QWidget* parent)
    : TForm(parent, {}, Name), FDm(Dm), FSettings(std::move(Settings)) {
  siLangRT1.SetTable(MergedTexts(TextTable));

  auto* Outer = new QVBoxLayout(this);
  pcMain = new QStackedWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  Outer->addWidget(pcMain);

  auto MakeButton = [this](QWidget* Parent, const char* ButtonName, QStyle::StandardPixmap Icon) {
    auto* B = new QPushButton(Parent);
    B->setObjectName(QString::fromLatin1(ButtonName));
    B->setIcon(style()->standardIcon(Icon));
    // An auto-default button in a dialog can be pressed by an Enter typed in another control.
    B->setAutoDefault(false);
    return B;
  };

  // The browse page.
  tsBrowse = new QWidget(pcMain);
  tsBrowse->setObjectName(QStringLiteral("tsBrowse"));
  auto* BrowseLayout = new QVBoxLayout(tsBrowse);
  auto* SearchRow = new QHBoxLayout;
  auto* SearchLabel = new QLabel(tsBrowse);
  SearchLabel->setObjectName(QStringLiteral("LabelSearchWord"));
  wwISSearchWord = new TIncrementalSearch(tsBrowse, QStringLiteral("wwISSearchWord"));
  wwISSearchWord->SetDataSet(FSettings.Table);
  auto* ByLabel = new QLabel(tsBrowse);
  ByLabel->setObjectName(QStringLiteral("LabelSearchBy"));
  wwKCSearchBy = new TSearchKeyCombo(tsBrowse, QStringLiteral("wwKCSearchBy"));
  SearchRow->addWidget(SearchLabel);
  SearchRow->addWidget(wwISSearchWord, 1);
  SearchRow->addWidget(ByLabel);
  SearchRow->addWidget(wwKCSearchBy);
  BrowseLayout->addLayout(SearchRow);
  wwDBGridBrowse = new TDBGrid(tsBrowse, QStringLiteral("wwDBGridBrowse"));
  wwDBGridBrowse->SetDataSource(FSettings.Source);
  // Typing into the grid would go round the right tests and CheckInput, so records are changed on
  // the other page.
  wwDBGridBrowse->SetReadOnly(true);
  wwDBGridBrowse->SetAlternateRowColor(QColor(0xe0, 0xf8, 0xe0));
  wwDBGridBrowse->setSelectionBehavior(QAbstractItemView::SelectRows);
  wwDBGridBrowse->setSelectionMode(QAbstractItemView::SingleSelection);
  wwDBGridBrowse->verticalHeader()->hide();
  BrowseLayout->addWidget(wwDBGridBrowse, 1);
  auto* BrowseButtons = new QHBoxLayout;
  BitBtnAdd = MakeButton(tsBrowse, "BitBtnAdd", QStyle::SP_FileDialogNewFolder);
  BitBtnEdit = MakeButton(tsBrowse, "BitBtnEdit", QStyle::SP_FileDialogDetailedView);
  BitBtnDel = MakeButton(tsBrowse, "BitBtnDel", QStyle::SP_TrashIcon);
  BitBtnClose = MakeButton(tsBrowse, "BitBtnClose", QStyle::SP_DialogCloseButton);
  for (QPushButton* B : {BitBtnAdd, BitBtnEdit, BitBtnDel}) BrowseButtons->addWidget(B);
  BrowseButtons->addStretch(1);
  BrowseButtons->addWidget(BitBtnClose);
  BrowseLayout->addLayout(BrowseButtons);
  pcMain->addWidget(tsBrowse);

  // The record page.
  tsEdit = new QWidget(pcMain);
  tsEdit->setObjectName(QStringLiteral("tsEdit"));
  auto* EditLayout = new QVBoxLayout(tsEdit);
  RecordArea = new QWidget(tsEdit);
  RecordArea->setObjectName(QStringLiteral("RecordArea"));
  EditLayout->addWidget(RecordArea, 1);
  auto* EditButtons = new QHBoxLayout;
  DBNavigator1 = new TDBNavigator(tsEdit, QStringLiteral("DBNavigator1"));
  DBNavigator1->SetDataSource(FSettings.Source);
  // The navigator offers moves and nothing else: an insert, delete or post from it would skip the
  // right tests, the questions and the checks of this class.
  DBNavigator1->SetVisibleButtons(TNavButtonSet{nbFirst, nbPrior, nbNext, nbLast});
  EditButtons->addWidget(DBNavigator1);
  EditButtons->addStretch(1);
  BitBtnNew2 = MakeButton(tsEdit, "BitBtnNew2", QStyle::SP_FileDialogNewFolder);
  BitBtnEdit2 = MakeButton(tsEdit, "BitBtnEdit2", QStyle::SP_FileDialogDetailedView);
  BitBtnDelete2 = MakeButton(tsEdit, "BitBtnDelete2", QStyle::SP_TrashIcon);
  BitBtnCancel = MakeButton(tsEdit, "BitBtnCancel", QStyle::SP_DialogCancelButton);
  BitBtnSave = MakeButton(tsEdit, "BitBtnSave", QStyle::SP_DialogSaveButton);
  BitBtnExit2 = MakeButton(tsEdit, "BitBtnExit2", QStyle::SP_ArrowBack);
  for (QPushButton* B : {BitBtnNew2, BitBtnEdit2, BitBtnDelete2, BitBtnCancel, BitBtnSave, BitBtnExit2})
    EditButtons->addWidget(B);
  EditLayout->addLayout(EditButtons);
  pcMain->addWidget(tsEdit);
  // Esc presses this button, so leaving an edit by the keyboard asks the same question as a click.
  SetCancelButton(BitBtnCancel);

  // New, Edit and Delete each have a button on both pages. The right tests and questions sit in
  // the shared methods, so the pages cannot come to differ.
  for (QPushButton* B : {BitBtnAdd, BitBtnNew2}) Connect(B, &QPushButton::clicked, [this] { AppendRecord(); });
  for (QPushButton* B : {BitBtnEdit, BitBtnEdit2}) Connect(B, &QPushButton::clicked, [this] { EditCurrentRecord(); });
  for (QPushButton* B : {BitBtnDel, BitBtnDelete2})
    Connect(B, &QPushButton::clicked, [this] { DeleteCurrentRecord(); });
  Connect(BitBtnCancel, &QPushButton::clicked, [this] { CancelEdit(); });
  Connect(BitBtnSave, &QPushButton::clicked, [this] { SaveRecord(); });
  Connect(BitBtnExit2, &QPushButton::clicked, [this] { ShowBrowsePage(); });
  Connect(BitBtnClose, &QPushButton::clicked, [this] { close(); });
  // A double click opens the record page for looking; no edit is started here.
  Connect(wwDBGridBrowse, &QAbstractItemView::doubleClicked, [this] { SetBtnToBrowseMode(); });
  resize(760, 520);
}

TfmMasterFile::~TfmMasterFile() = default;

// Called last by a derived constructor: the controls must exist to be translated, and FRemarkMemo
// must be set for its exit handler to be attached. IndexCaption is set before the combo gets the
// table, so that the captions are there when it lists the orders.
void TfmMasterFile::FinishCreate(const QString& SearchKey) {
  if (FRemarkMemo != nullptr) FRemarkMemo->OnExit = [this](QWidget*) { DBMemoRemarkExit(); };
  ApplyColumns();
  TranslateControls();
  FormCreate();
  // The orders are named as the window's texts name them ("Index." and the
  // index's name), not by the names the tables give them.
  wwKCSearchBy->IndexCaption = [this](const QString& Index) {
    // A text equal to its key is taken as missing, and the caption is then empty. The order
    // PrimaryKey, for instance, is looked up as Index.PrimaryKey.
    const QString Key = QStringLiteral("Index.") + Index;
    const QString Text = siLangRT1.GetText(Key);
    return Text == Key ? QString() : Text;
  };
  wwKCSearchBy->SetDataSet(FSettings.Table);
  wwKCSearchBy->SetSearchBox(wwISSearchWord);
  if (!SearchKey.isEmpty()) wwKCSearchBy->Choose(SearchKey);
}

// A table found closed is opened and marked, so that FormClose closes it again. One found open
// stays open, and that is how the F6 entry points still have the last record after the window is
// gone. A table already in edit or insert is not refreshed, which keeps the pending change.
void TfmMasterFile::FormCreate() {
  TVODTable& Table = *FSettings.Table;
  if (!Table.Active()) {
    Table.Open();
    FCloseTable = true;
  } else if (Table.State() == dsBrowse) {
    // Rows other sessions wrote since; the record shown stays current.
    Table.Refresh();
  }
  if (FSettings.SystemFont) {
    // SystemFont changes the copy in place; the window and its children take it over with setFont.
    QFont Font = font();
    Tdm::SystemFont(Font);
    setFont(Font);
  }
  ShowBrowsePage();
}

void TfmMasterFile::FormClose() {
  TVODTable& Table = *FSettings.Table;
  // Closing never saves: a pending change is let go, and the table stays on
  // the record shown for whoever opened the window.
  if (Editing()) Table.Cancel();
  if (FCloseTable) Table.Close();
}

void TfmMasterFile::ApplyColumns() { wwDBGridBrowse->SetColumns(FSettings.Columns); }

// Asks the table and not a flag of the window, so an edit begun or ended elsewhere on the same
// table counts too.
bool TfmMasterFile::Editing() const {
  const TDataSetState S = FSettings.Table->State();
  return S == dsEdit || S == dsInsert;
}

bool TfmMasterFile::Inserting() const { return FSettings.Table->State() == dsInsert; }

// Reads the record and not the control: text still being typed shows up here only after the
// control has written it, as SaveRecord makes it do first.
QString TfmMasterFile::Text(const char* Field) const {
  return FSettings.Table->FieldByName(QString::fromLatin1(Field))->AsString();
}

// The layout must already belong to its page, since parentWidget gives both the label's parent and
// the place where the control is looked for. The control has to lie directly on that page to be
// found.
QLabel* TfmMasterFile::AddLabel(QGridLayout* Layout, const QString& ControlName, int Row, int Column) {
  auto* L = new QLabel(Layout->parentWidget());
  L->setObjectName(ControlName + QStringLiteral("Label"));
  // The caption names its control, made before it: a value the control
  // refuses is told under the caption the user reads beside it.
  L->setBuddy(Layout->parentWidget()->findChild<QWidget*>(ControlName, Qt::FindDirectChildrenOnly));
  Layout->addWidget(L, Row, Column);
  return L;
}

// Page has either no layout yet or a grid. An existing grid is reused, so several calls can fill
// one page.
void TfmMasterFile::PlaceFields(QWidget* Page, std::initializer_list<TFieldPlace> Places) {
  auto* Layout = qobject_cast<QGridLayout*>(Page->layout());
  if (Layout == nullptr) Layout = new QGridLayout(Page);
  for (const TFieldPlace& P : Places) {
    const QString Name = QString::fromLatin1(P.Name);
    // Made and W point to the same control, once for the data binding and once for the layout.
    TDBControl* Made = nullptr;
    QWidget* W = nullptr;
    switch (P.Kind) {
      case TFieldKind::Edit:
      case TFieldKind::Shown: {
        auto* E = new TDBEdit(Page, Name);
        if (P.Kind == TFieldKind::Shown) E->SetReadOnly(true);
        Made = E;
        W = E;
        break;
      }
      case TFieldKind::Memo: {
        auto* M = new TDBMemo(Page, Name);
        M->setMinimumHeight(60);
        Made = M;
        W = M;
        break;
      }
      case TFieldKind::Date: {
        auto* D = new TDBDateEdit(Page, Name);
        Made = D;
        W = D;
        break;
      }
      case TFieldKind::Check: {
        auto* C = new TDBCheckBox(Page, Name);
        Made = C;
        W = C;
        break;
      }
      case TFieldKind::Combo: {
        auto* C = new TDBComboBox(Page, Name);
        Made = C;
        W = C;
        break;
      }
    }
    Made->SetDataSource(FSettings.Source);
    Made->SetDataField(QString::fromLatin1(P.Field));
    if (P.Kind != TFieldKind::Check) AddLabel(Layout, Name, P.Row, P.Column);
    // Span counts the control's columns without the label's. With Column 0 and Span 3 the label is
    // in column 0 and the control covers columns 1 to 3, so the next label in that row can start
    // at column 4.
    Layout->addWidget(W, P.Row, P.Column + 1, 1, P.Span);
  }
}

// Null and disabled controls are passed over, so callers can hand in FKeyEdit or FNameEdit without
// testing them.
void TfmMasterFile::FocusControl(QWidget* Control) {
  if (Control != nullptr && Control->isEnabled()) Control->setFocus();
}

// The result is false whatever happens, so a check can show its message and fail in one return
// statement. The focus moves after the message call has returned.
bool TfmMasterFile::Refuse(const char* Key, QWidget* Control, const QStringList& Args) {
  siLangRT1.MessageDlg(QString::fromLatin1(Key), mtInformation, {mbOK}, Args);
  FocusControl(Control);
  return false;
}

// AppendRecord opens the key for typing; an edit, a save and a confirmed cancel lock it. Since an
// edited record keeps its code, SaveRecord can leave out the duplicate test for it.
void TfmMasterFile::SetKeyReadOnly(bool ReadOnly) {
  if (FKeyEdit != nullptr) FKeyEdit->SetReadOnly(ReadOnly);
}

// Leaves the table's state alone, so an edit has to be ended first; BitBtnExit2 is disabled while
// one runs.
void TfmMasterFile::ShowBrowsePage() {
  pcMain->setCurrentWidget(tsBrowse);
  FocusControl(wwDBGridBrowse);
}

// The mode is that of the record page, which is shown here with its moves and New, Edit and Delete
// enabled. Going back to the grid is ShowBrowsePage. The table's state is the caller's business.
void TfmMasterFile::SetBtnToBrowseMode() {
  if (pcMain->currentWidget() != tsEdit) pcMain->setCurrentWidget(tsEdit);
  for (QWidget* W : std::initializer_list<QWidget*>{BitBtnNew2, BitBtnEdit2, BitBtnDelete2, BitBtnExit2, DBNavigator1})
    W->setEnabled(true);
  BitBtnCancel->setEnabled(false);
  BitBtnSave->setEnabled(false);
  ShowFirstRecordView();
}

// The navigator and BitBtnExit2 go off together with New, Edit and Delete, because moving to
// another row or leaving the page during an edit would pass by the save checks and the cancel
// question.
void TfmMasterFile::SetBtnToEditMode() {
  if (pcMain->currentWidget() != tsEdit) pcMain->setCurrentWidget(tsEdit);
  for (QWidget* W : std::initializer_list<QWidget*>{BitBtnNew2, BitBtnEdit2, BitBtnDelete2, BitBtnExit2, DBNavigator1})
    W->setEnabled(false);
  BitBtnCancel->setEnabled(true);
  BitBtnSave->setEnabled(true);
  ShowFirstRecordView();
}

void TfmMasterFile::AppendRecord() {
  if (!FDm.CheckNew(FSettings.Right)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  TVODTable& Table = *FSettings.Table;
  // The new record is entered in key order. That changes the order behind the search combo, so the
  // combo is given the table again.
  if (Table.IndexFieldNames() != FSettings.KeyField) {
    Table.SetIndexFieldNames(FSettings.KeyField);
    wwKCSearchBy->SetDataSet(&Table);
  }
  Table.Append();
  SetBtnToEditMode();
  SetKeyReadOnly(false);
  // Runs when the row exists and the page is in edit mode, so an override can fill fields. The
  // focus is set after it and so ends on the key.
  AfterAppend();
  FocusControl(FKeyEdit);
}

void TfmMasterFile::EditCurrentRecord() {
  if (!FDm.CheckEdit(FSettings.Right)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  TVODTable& Table = *FSettings.Table;
  if (Table.IsEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRecord"), mtInformation, {mbOK});
    return;
  }
  // Nothing has changed up to this question, so any answer but Yes can simply return.
  if (FDm.Texts().MessageDlg(QStringLiteral("EditRecord"), mtConfirmation, {mbYes, mbNo},
                             {Text(FSettings.KeyField.toLatin1().constData())}) != mrYes)
    return;
  Table.Edit();
  SetBtnToEditMode();
  SetKeyReadOnly(true);
  FocusControl(FNameEdit);
}

void TfmMasterFile::DeleteCurrentRecord() {
  // Every file needs the delete right to delete, jobs and members too.
  if (!FDm.CheckDelete(FSettings.Right)) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  if (FSettings.Table->IsEmpty()) {
    FDm.Texts().MessageDlg(QStringLiteral("NoRecord"), mtInformation, {mbOK});
    return;
  }
  DeleteRecord();
}

void TfmMasterFile::DeleteRecord() {
  if (FDm.Texts().MessageDlg(QStringLiteral("DeleteRecord"), mtConfirmation, {mbYes, mbNo},
                             {Text(FSettings.KeyField.toLatin1().constData())}) == mrYes)
    FSettings.Table->Delete();
}

// Any answer but Yes leaves the record, the buttons and the key as they were. After Yes the record
// is let go first, because the buttons are then set for a table that is no longer being edited.
void TfmMasterFile::CancelEdit() {
  if (FDm.Texts().MessageDlg(QStringLiteral("AbortRecord"), mtConfirmation, {mbYes, mbNo}) != mrYes) {
    FocusControl(FNameEdit);
    return;
  }
  CancelRecord();
  SetBtnToBrowseMode();
  SetKeyReadOnly(true);
  FocusControl(FNameEdit);
}

// Returns at the first step that fails with the record still pending, so the user can go on
// typing. An exception from PostRecord also leaves before the mode changes, and Save and Cancel
// stay enabled.
void TfmMasterFile::SaveRecord() {
  // What is being typed goes into its field first; a value the field
  // refuses stays in its control and stops the save.
  if (auto* Typing = dynamic_cast<TDBControl*>(focusWidget()); Typing != nullptr && !Typing->WriteChange()) return;
  // Taking the focus off the control lets an exit handler such as DBMemoRemarkExit change the
  // record before it is checked.
  BitBtnSave->setFocus();
  TVODTable& Table = *FSettings.Table;
  if (!Editing()) return;
  Table.UpdateRecord();
  if (!CheckInput()) return;
  if (Inserting() && !CheckDupKey()) return;
  BeforeSave();
  PostRecord();
  SetBtnToBrowseMode();
  SetKeyReadOnly(true);
}

void TfmMasterFile::PostRecord() { FSettings.Table->Post(); }

void TfmMasterFile::CancelRecord() {
  if (Editing()) FSettings.Table->Cancel();
}

// Append, the field and Post run inside one try, so a refusal at any of the three steps ends in
// the same Cancel.
bool TfmMasterFile::AddToLookupList(TDataSet& List, const char* CodeField, const QString& Value) {
  try {
    List.Append();
    List.FieldByName(QString::fromLatin1(CodeField))->SetAsString(Value);
    List.Post();
    return true;
  } catch (const Exception& E) {
    // Cancel comes before the message, so the unfinished row is gone while the box is waiting. An
    // EAbort stays silent because its message has been shown already.
    List.Cancel();
    if (dynamic_cast<const EAbort*>(&E) == nullptr)
      MessageDlgText(QString::fromStdU16String(E.Message()), mtError, {mbOK});
    return false;
  }
}

// Runs DupKeySql for the code in the record; any row found means the code is taken. A window with
// an empty DupKeySql has to override this.
bool TfmMasterFile::CheckDupKey() {
  // The temporary byte array lives to the end of the full expression, so the pointer stays valid
  // while Text runs.
  const QString Code = Text(FSettings.KeyField.toLatin1().constData());
  bool Used = false;
  {
    // quSearch is shared and only borrowed. The inner block ends the loan before the message box
    // opens.
    Tdm::TQueryLoan Query(FDm, FDm.quSearch);
    Query->Close();
    Query->SetSQLText(FSettings.DupKeySql);
    // The code is bound as a parameter, so a quote in it, as in O'K, is an ordinary character.
    Query->ParamByName(QStringLiteral("Code"))->SetAsString(Code);
    Query->Open();
    Used = !Query->IsEmpty();
  }
  if (!Used) return true;
  FDm.Texts().MessageDlg(QStringLiteral("UsedBy"), mtInformation, {mbOK}, {Code});
  FocusControl(FKeyEdit);
  return false;
}

// Leaving the memo while a record is only being looked at must not change it, hence the Editing
// test.
void TfmMasterFile::DBMemoRemarkExit() {
  if (Editing() && FRemarkMemo != nullptr && FRemarkMemo->Field() != nullptr) FDm.GetMemo(FRemarkMemo->Field());
}

bool TfmMasterFile::FormKeyDown(QKeyEvent* event) {
  // Keypad Enter arrives with KeypadModifier set and has to count as a plain key. With Shift, Ctrl
  // or Alt held the key is left to others.
  const Qt::KeyboardModifiers Mods = event->modifiers() & ~Qt::KeypadModifier;
  if (Mods != Qt::NoModifier) return false;
  if (event->key() == Qt::Key_F2) {
    // Qt does not support exceptions that pass through its event handling, so the operation runs
    // inside Guarded. F2 counts as handled whatever comes of it.
    Guarded([this] {
      if (Editing())
        SaveRecord();
      else
        AppendRecord();
    });
    return true;
  }
  // Enter is taken only with the focus in the grid; in other controls it keeps its usual meaning.
  if (FEnterOpensRecord && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      focusWidget() == wwDBGridBrowse) {
    Guarded([this] { SetBtnToBrowseMode(); });
    return true;
  }
  return false;
}
