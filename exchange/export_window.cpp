/*
 * Lists a table in a grid, narrows it by code and date ranges, and writes the rows to a file or
 * the clipboard through a three-page wizard. Picking a line of the list loads its SQL into
 * quExport and points the range combos at their lookups; Run rebuilds that query with the ranges;
 * Start hands quExport, or the grid's selected rows, to the wizard along with the window's
 * options. The wizard lays its own choices over those options before it writes. quExport must be
 * open before Start does anything, and its open and close events keep the buttons in step.
 */
#include "exchange/export_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "core/base/program_environment.h"
#include "exchange/exchange_texts.h"
#include "exchange/export_listings.h"
#include "exchange/export_source.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/form_font.h"

namespace {

// A null pointer gives an empty string, so a listing's optional fields can be passed without a
// check.
QString U(const char16_t* s) { return s ? QString::fromStdU16String(s) : QString(); }

// The ending includes its dot, and a format without a file, such as the clipboard, gets an empty
// one. Text is ".txt" whether it is fixed-width or delimited.
const char* Extension(TExportFormat f) {
  switch (f) {
    case TExportFormat::Text: return ".txt";
    case TExportFormat::Xlsx: return ".xlsx";
    case TExportFormat::Rtf: return ".rtf";
    case TExportFormat::Sylk: return ".slk";
    case TExportFormat::Dif: return ".dif";
    case TExportFormat::Sql: return ".sql";
    case TExportFormat::Xml: return ".xml";
    case TExportFormat::Ldif: return ".ldif";
    case TExportFormat::Paradox: return ".db";
    case TExportFormat::Lotus: return ".wk1";
    case TExportFormat::Quattro: return ".wq1";
    case TExportFormat::Spss: return ".sav";
    default: return "";
  }
}

// Numbered texts of the wizard (keys of its owner's table).
enum : int {
  txCaption = 0,
  txChooseFormat = 1,
  // Places 0 to 8 of the formats take the texts 2 to 10, which is why the next text starts at 11;
  // there is no room here for a tenth format.
  txFirstFormat = 2,
  txFileName = 11,
  txCharSet = 12,
  txFixed = 13,
  txSeparator = 14,
  txQualifier = 15,
  txSheet = 16,
  txBack = 17,
  txNext = 18,
  txExecute = 19,
  txCancel = 20,
  txBrowse = 21,
  txReplace = 22,
  txDone = 23,
  txNoFile = 25,
  txChooseFile = 27,
  txReady = 28,
  txTab = 29,
  txSemicolon = 30,
  txComma = 31,
  txSpace = 32,
  txNone = 33,
  txCopied = 34,
  // The four code pages take 35 to 38 in the order of kCodePages; 39 is already another text.
  txFirstCodePage = 35,
  txDoubleQuote = 39,
  txSpecification = 40,
  txSave = 41,
  txLoad = 42,
  // FormatText() maps place 9 to 43 and place 12, the last one now, to 46.
  txMoreFormats = 43,  // the formats from the tenth on
};

// The numbered text of the format offered in place i.
int FormatText(int i) { return i < 9 ? txFirstFormat + i : txMoreFormats + (i - 9); }

// The index is the position in cbCodePage and also what a saved specification stores, so changing
// the order would change the meaning of specifications already saved.
constexpr int kCodePages[] = {65001, 1252, 950, 936};
// Runs parallel to the four separator texts that Translate() puts into cbSeparator; both lists
// have to keep the same order.
constexpr char16_t kSeparators[] = {u'\t', u';', u',', u' '};

}  // namespace

// ---------------------------------------------------------------------------

TfmExportWizard::TfmExportWizard(TForm* owner, TExportSource& source, TExportOptions options, QString folder)
    : TForm(owner, {}, QStringLiteral("SMEWizardDlg")),
      owner_(owner),
      source_(source),
      options_(std::move(options)),
      folder_(std::move(folder)) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFont(FormFont());
  auto* layout = new QVBoxLayout(this);
  Pages = new QStackedWidget(this);
  Pages->setObjectName(QStringLiteral("Pages"));
  layout->addWidget(Pages);
  // Keeps the text's number on the label itself and the label in labels_, so that Translate() can
  // set the text again in another language without knowing what the label is for.
  auto label = [&](QWidget* parent, int n) {
    auto* l = new QLabel(parent);
    l->setProperty("textNo", n);
    labels_ << l;
    return l;
  };

  // The format.
  auto* formatPage = new QWidget(Pages);
  auto* fl = new QVBoxLayout(formatPage);
  fl->addWidget(label(formatPage, txChooseFormat));
  Formats = new QButtonGroup(this);
  // The button's id is the format's place in kFormats. Format() indexes the array with it and
  // specifications save it.
  for (int i = 0; i < static_cast<int>(std::size(kFormats)); ++i) {
    auto* rb = new QRadioButton(formatPage);
    rb->setObjectName(QStringLiteral("rbFormat%1").arg(i));
    Formats->addButton(rb, i);
    formatButtons_ << rb;
    fl->addWidget(rb);
  }
  formatButtons_[0]->setChecked(true);
  fl->addStretch();
  Pages->addWidget(formatPage);

  // The file and its options.
  auto* filePage = new QWidget(Pages);
  auto* g = new QGridLayout(filePage);
  g->addWidget(label(filePage, txChooseFile), 0, 0, 1, 3);
  g->addWidget(label(filePage, txFileName), 1, 0);
  edFileName = new QLineEdit(filePage);
  edFileName->setObjectName(QStringLiteral("edFileName"));
  edFileName->setMinimumWidth(320);
  g->addWidget(edFileName, 1, 1);
  btnBrowse = new QPushButton(filePage);
  btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
  g->addWidget(btnBrowse, 1, 2);
  g->addWidget(label(filePage, txCharSet), 2, 0);
  cbCodePage = new QComboBox(filePage);
  cbCodePage->setObjectName(QStringLiteral("cbCodePage"));
  g->addWidget(cbCodePage, 2, 1);
  cbFixed = new QCheckBox(filePage);
  cbFixed->setObjectName(QStringLiteral("cbFixed"));
  // Checked at the start, so the separator and qualifier boxes stay disabled until the user asks
  // for delimited text.
  cbFixed->setChecked(true);
  g->addWidget(cbFixed, 3, 1);
  g->addWidget(label(filePage, txSeparator), 4, 0);
  cbSeparator = new QComboBox(filePage);
  cbSeparator->setObjectName(QStringLiteral("cbSeparator"));
  g->addWidget(cbSeparator, 4, 1);
  g->addWidget(label(filePage, txQualifier), 5, 0);
  cbQualifier = new QComboBox(filePage);
  cbQualifier->setObjectName(QStringLiteral("cbQualifier"));
  g->addWidget(cbQualifier, 5, 1);
  g->addWidget(label(filePage, txSheet), 6, 0);
  edSheetName = new QLineEdit(options_.SheetName, filePage);
  edSheetName->setObjectName(QStringLiteral("edSheetName"));
  g->addWidget(edSheetName, 6, 1);
  g->addWidget(label(filePage, txSpecification), 7, 0);
  cbSpecification = new QComboBox(filePage);
  cbSpecification->setObjectName(QStringLiteral("cbSpecification"));
  // Editable, because the typed text is the name that Save and Load work with; it need not be in
  // the list yet.
  cbSpecification->setEditable(true);
  g->addWidget(cbSpecification, 7, 1);
  auto* specButtons = new QHBoxLayout;
  btnLoadSpec = new QPushButton(filePage);
  btnLoadSpec->setObjectName(QStringLiteral("btnLoadSpec"));
  btnSaveSpec = new QPushButton(filePage);
  btnSaveSpec->setObjectName(QStringLiteral("btnSaveSpec"));
  specButtons->addWidget(btnLoadSpec);
  specButtons->addWidget(btnSaveSpec);
  g->addLayout(specButtons, 7, 2);
  g->setRowStretch(8, 1);
  Pages->addWidget(filePage);

  // The run.
  auto* runPage = new QWidget(Pages);
  auto* rl = new QVBoxLayout(runPage);
  // Comes from the label helper like the others, so Translate() gives it its text.
  lbSummary = label(runPage, txReady);
  lbSummary->setObjectName(QStringLiteral("lbSummary"));
  rl->addWidget(lbSummary);
  rl->addStretch();
  Pages->addWidget(runPage);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  // The pairs hold the addresses of the member pointers, so the loop both creates the buttons and
  // stores them in the members. The connections further down need them to be set.
  for (auto [b, name] : {std::pair{&btnBack, "btnBack"}, std::pair{&btnNext, "btnNext"},
                         std::pair{&btnExecute, "btnExecute"}, std::pair{&btnCancel, "btnCancel"}}) {
    *b = new QPushButton(this);
    (*b)->setObjectName(QString::fromLatin1(name));
    (*b)->setAutoDefault(false);
    buttons->addWidget(*b);
  }
  layout->addLayout(buttons);
  SetCancelButton(btnCancel);

  Connect(btnBack, &QPushButton::clicked, [this] { Back(); });
  Connect(btnNext, &QPushButton::clicked, [this] { Next(); });
  Connect(btnExecute, &QPushButton::clicked, [this] { Execute(); });
  Connect(btnCancel, &QPushButton::clicked, [this] { reject(); });
  // idClicked comes from a click and not from setChecked(), so code that checks a format button
  // itself has to call FormatChanged() too.
  Connect(Formats, &QButtonGroup::idClicked, [this] { FormatChanged(); });
  Connect(cbFixed, &QCheckBox::toggled, [this] { FormatChanged(); });
  Connect(btnBrowse, &QPushButton::clicked, [this] {
    // An empty name means the dialog was cancelled, and the name already in the field stays.
    QString name = QFileDialog::getSaveFileName(this, Text(txCaption), edFileName->text());
    if (!name.isEmpty()) edFileName->setText(name);
  });
  Connect(btnSaveSpec, &QPushButton::clicked, [this] { SaveSpecification(cbSpecification->currentText()); });
  Connect(btnLoadSpec, &QPushButton::clicked, [this] { LoadSpecification(cbSpecification->currentText()); });
  // Ctrl+E/B/S while the wizard is open switch its texts too.
  siLangRT1.OnChangeLanguage = [this](TsiCustomLang*) { Translate(); };
  // The order matters: Translate() also fills the combo boxes for the first time, FormatChanged()
  // then sets which fields are enabled and proposes a file name, and ShowPage() needs the three
  // pages to have been added.
  Translate();
  FormatChanged();
  ShowPage(0);
}

// Stores list positions and not the shown texts, so a specification saved in one language loads in
// another. A blank name or no SpecificationFile does nothing; a name already in the file is
// overwritten. Throws EExportError when the file cannot be written.
void TfmExportWizard::SaveSpecification(const QString& name) {
  if (name.trimmed().isEmpty() || SpecificationFile.isEmpty()) return;
  QSettings ini(SpecificationFile, QSettings::IniFormat);
  ini.beginGroup(name.trimmed());
  ini.setValue(QStringLiteral("Format"), Formats->checkedId());
  ini.setValue(QStringLiteral("FileName"), edFileName->text());
  ini.setValue(QStringLiteral("CodePage"), cbCodePage->currentIndex());
  ini.setValue(QStringLiteral("Fixed"), cbFixed->isChecked());
  ini.setValue(QStringLiteral("Separator"), cbSeparator->currentIndex());
  ini.setValue(QStringLiteral("Qualifier"), cbQualifier->currentIndex());
  ini.setValue(QStringLiteral("SheetName"), edSheetName->text());
  ini.endGroup();
  // Setting values only changes them in memory at first. The sync forces the write here, so that
  // status() can tell of a failure while the user is still waiting for the result.
  ini.sync();
  if (ini.status() != QSettings::NoError)
    throw EExportError(QStringLiteral("Cannot write the file \"%1\".").arg(SpecificationFile).toStdU16String());
  // Saving under a name that is already offered must not add it a second time.
  if (cbSpecification->findText(name.trimmed()) < 0) cbSpecification->addItem(name.trimmed());
}

// Puts a saved specification back into the controls. Returns false, with the controls untouched,
// when there is no file name or no group of that name. A key the group lacks keeps the control's
// present value.
bool TfmExportWizard::LoadSpecification(const QString& name) {
  if (SpecificationFile.isEmpty()) return false;
  QSettings ini(SpecificationFile, QSettings::IniFormat);
  if (!ini.childGroups().contains(name.trimmed())) return false;
  ini.beginGroup(name.trimmed());
  // Values out of range (a hand-edited file) keep the current choice.
  auto index = [&](const char* key, int count, int current) {
    // With four separators a stored 7 fails the test and the present choice is returned, while 0
    // to 3 are taken as they are.
    int v = ini.value(QString::fromLatin1(key), current).toInt();
    return v >= 0 && v < count ? v : current;
  };
  if (QAbstractButton* b =
          Formats->button(index("Format", static_cast<int>(std::size(kFormats)), Formats->checkedId())))
    b->setChecked(true);
  // Needed because setChecked() does not send idClicked. It comes before the saved file name is
  // set, since it may itself put the proposed name into the field.
  FormatChanged();
  edFileName->setText(ini.value(QStringLiteral("FileName"), edFileName->text()).toString());
  cbCodePage->setCurrentIndex(index("CodePage", cbCodePage->count(), cbCodePage->currentIndex()));
  cbFixed->setChecked(ini.value(QStringLiteral("Fixed"), cbFixed->isChecked()).toBool());
  cbSeparator->setCurrentIndex(index("Separator", cbSeparator->count(), cbSeparator->currentIndex()));
  cbQualifier->setCurrentIndex(index("Qualifier", cbQualifier->count(), cbQualifier->currentIndex()));
  edSheetName->setText(ini.value(QStringLiteral("SheetName"), edSheetName->text()).toString());
  // toggled is sent only when the check mark really changes, so the two boxes are set here
  // whichever way it went: enabled for the text format when it is not fixed-width.
  cbSeparator->setEnabled(cbFixed->isEnabled() && !cbFixed->isChecked());
  cbQualifier->setEnabled(cbSeparator->isEnabled());
  return true;
}

// Under a TfmExportW the lookup goes through its numbered texts, which answer empty for a missing
// one. For another owner the number itself is used as the key.
QString TfmExportWizard::Text(int n) const {
  auto* w = qobject_cast<TfmExportW*>(owner_);
  return w ? w->SMEWizardDlgGetLanguageString(n) : owner_->siLangRT1.GetText(QString::number(n));
}

// Sets the texts again in the active language without losing what the user chose. Runs once from
// the constructor and again at each language change.
void TfmExportWizard::Translate() {
  setWindowTitle(Text(txCaption));
  for (QLabel* l : labels_) l->setText(Text(l->property("textNo").toInt()));
  for (int i = 0; i < formatButtons_.size(); ++i) formatButtons_[i]->setText(Text(FormatText(i)));
  btnBrowse->setText(Text(txBrowse));
  btnSaveSpec->setText(Text(txSave));
  btnLoadSpec->setText(Text(txLoad));
  cbFixed->setText(Text(txFixed));
  btnBack->setText(Text(txBack));
  btnNext->setText(Text(txNext));
  btnExecute->setText(Text(txExecute));
  btnCancel->setText(Text(txCancel));
  // clear() drops the current position, so the caller reads it beforehand and passes it as keep. A
  // box that was still empty reports -1, which becomes the first item.
  auto fill = [](QComboBox* box, const QStringList& items, int keep) {
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(keep < 0 ? 0 : keep);
  };
  QStringList pages;
  for (int i = 0; i < static_cast<int>(std::size(kCodePages)); ++i) pages << Text(txFirstCodePage + i);
  fill(cbCodePage, pages, cbCodePage->currentIndex());
  // The box is empty only on the first call, and then it starts at position 2, the comma. Later
  // calls keep the user's choice.
  fill(cbSeparator, {Text(txTab), Text(txSemicolon), Text(txComma), Text(txSpace)},
       cbSeparator->count() ? cbSeparator->currentIndex() : 2);
  fill(cbQualifier, {Text(txDoubleQuote), Text(txNone)}, cbQualifier->currentIndex());
}

// checkedId() is -1 when no button is checked; that falls back to the first format instead of
// indexing before the array.
TExportFormat TfmExportWizard::Format() const { return kFormats[std::max(0, Formats->checkedId())]; }

// Enables the fields that mean something for the chosen format and keeps the proposed file name in
// step with it. Also runs when the fixed-width box is toggled.
void TfmExportWizard::FormatChanged() {
  const TExportFormat f = Format();
  const bool file = f != TExportFormat::Clipboard;
  edFileName->setEnabled(file);
  btnBrowse->setEnabled(file);
  const bool text = f == TExportFormat::Text;
  cbFixed->setEnabled(text);
  cbSeparator->setEnabled(text && !cbFixed->isChecked());
  cbQualifier->setEnabled(text && !cbFixed->isChecked());
  // For the four formats named here, and for the clipboard, the character set cannot be chosen.
  cbCodePage->setEnabled(file && f != TExportFormat::Xlsx && f != TExportFormat::Rtf && f != TExportFormat::Ldif &&
                         f != TExportFormat::Spss);
  edSheetName->setEnabled(f == TExportFormat::Xlsx);
  // The proposed name follows the format; a "/" in the export's name would
  // make a folder.
  const QString base = SlashesToSpaces(options_.TableName);
  const QString current = edFileName->text();
  const QFileInfo info(current);
  // The clipboard leaves the file name as it is, so it is still there when the user goes back to a
  // file format.
  if (!file) return;
  if (current.isEmpty())
    edFileName->setText(QDir(folder_).filePath(base + QString::fromLatin1(Extension(f))));
  else if (info.completeBaseName() == base)  // still the proposed name: its ending follows the format
    edFileName->setText(QDir(info.path()).filePath(base + QString::fromLatin1(Extension(f))));
}

// Execute is enabled on the last page only, where Next is off; Back is off on the first. With
// three pages, page 1 has both Back and Next and no Execute.
void TfmExportWizard::ShowPage(int page) {
  Pages->setCurrentIndex(page);
  btnBack->setEnabled(page > 0);
  btnNext->setEnabled(page < Pages->count() - 1);
  btnExecute->setEnabled(page == Pages->count() - 1);
}

// Next() and Back() are public and can be called without their buttons, so they clamp the page
// themselves.
void TfmExportWizard::Next() { ShowPage(std::min(Pages->currentIndex() + 1, Pages->count() - 1)); }
void TfmExportWizard::Back() { ShowPage(std::max(Pages->currentIndex() - 1, 0)); }

// Starts from a copy of the window's options, so titles, blanks and the table name pass through
// unchanged, and then sets what the wizard decides.
TExportOptions TfmExportWizard::Options() const {
  TExportOptions o = options_;
  o.Format = Format();
  o.FileName = edFileName->text().trimmed();
  o.CodePage = kCodePages[std::max(0, cbCodePage->currentIndex())];
  o.Text.FixedWidth = cbFixed->isChecked();
  // With fixed width the separator and qualifier keep the values they came with. A null QChar
  // stands for no qualifier.
  if (!o.Text.FixedWidth) {
    o.Text.Separator = QChar(kSeparators[std::max(0, cbSeparator->currentIndex())]);
    o.Text.Qualifier = cbQualifier->currentIndex() == 0 ? QChar(u'"') : QChar();
  }
  // A sheet name left blank falls back to the one the wizard was given.
  o.SheetName = edSheetName->text().trimmed().isEmpty() ? options_.SheetName : edSheetName->text().trimmed();
  // Merging is dropped for a format that cannot do it. Execute() then sees an existing file as one
  // to be replaced and asks first.
  o.Merge = options_.Merge && CanMerge(o.Format);
  return o;
}

// Takes the options once at the start and works from that copy. The wizard closes only after a
// finished export; a missing file name or a "No" to replacing returns early and leaves it open for
// another try.
void TfmExportWizard::Execute() {
  const TExportOptions o = Options();
  TBusyCursor busy;
  if (o.Format == TExportFormat::Clipboard) {
    QString text = ClipboardText(source_, o);
    QApplication::clipboard()->setText(text);
    // The rows are counted by the line feeds in the text, less one for the titles: four line feeds
    // with titles are three rows. The max keeps an empty text at 0 instead of -1.
    rowsWritten_ = std::max<qsizetype>(0, text.count(u'\n') - (o.Titles ? 1 : 0));
    owner_->siLangRT1.MessageDlg(QString::number(txCopied), mtInformation, {mbOK}, {QString::number(rowsWritten_)});
    accept();
    return;
  }
  if (o.FileName.isEmpty()) {
    owner_->siLangRT1.MessageDlg(QString::number(txNoFile), mtWarning, {mbOK});
    return;
  }
  // The question is asked only when a file is there and will not be merged into; any answer but
  // Yes leaves the file alone.
  if (QFileInfo::exists(o.FileName) && !o.Merge &&
      owner_->siLangRT1.MessageDlg(QString::number(txReplace), mtConfirmation, {mbYes, mbNo}, {o.FileName}) != mrYes)
    return;
  // The proposed folder may not exist yet. The result is not looked at, because a folder that
  // could not be made shows up as the error of the write that follows.
  QDir().mkpath(QFileInfo(o.FileName).absolutePath());
  // An exception from the write passes over the message and accept(), so the wizard is not closed
  // as if it had succeeded.
  rowsWritten_ = WriteExport(source_, o).Rows;
  owner_->siLangRT1.MessageDlg(QString::number(txDone), mtInformation, {mbOK},
                               {QString::number(rowsWritten_), o.FileName});
  accept();
}

// ---------------------------------------------------------------------------

TfmExportW::TfmExportW(QWidget* parent)
    : TForm(parent, ExchangeTextTable("export_w"), QStringLiteral("fmExportW")) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFont(FormFont());  // the system font of the company's settings
  // Only the path is set here; the folder is made by the wizard when it writes the first file.
  ExportFolder = QDir(UserDataFolder()).filePath(QStringLiteral("Export"));
  SpecificationFile = QDir(UserDataFolder()).filePath(QStringLiteral("export_specifications.ini"));
  // The three queries have to work in the company's own session and database before a listing can
  // be opened.
  for (TVODQuery* q : {&quExport, &quSearch, &quClientSearch}) {
    q->SetSessionName(dm->dbKRV.SessionName());
    q->SetDatabaseName(dm->dbKRV.DatabaseName());
  }
  dsExport.SetDataSet(&quExport);
  dsSearch.SetDataSet(&quSearch);
  dsClientSearch.SetDataSet(&quClientSearch);
  // With these two events a query that opens or closes updates Run and Start by itself, and the
  // methods that reopen quExport need not do it.
  quExport.AfterOpen = [this](TDataSet*) { ButtonState(); };
  quExport.AfterClose = [this](TDataSet*) { ButtonState(); };

  auto* layout = new QHBoxLayout(this);
  lbTables = new QListWidget(this);
  lbTables->setObjectName(QStringLiteral("lbTables"));
  lbTables->setMinimumWidth(230);
  // The row number is the listing's index in ExportListings(). Chosen() and the "ItemN" texts rely
  // on it, so the list must not be sorted or filtered.
  for (const TExportListing& l : ExportListings()) lbTables->addItem(U(l.Caption));
  layout->addWidget(lbTables);

  auto* right = new QVBoxLayout;
  layout->addLayout(right, 1);
  gbCondition = new QGroupBox(this);
  gbCondition->setObjectName(QStringLiteral("gbCondition"));
  auto* cg = new QGridLayout(gbCondition);
  auto mkLabel = [&](QLabel*& l, const char* name) {
    l = new QLabel(gbCondition);
    l->setObjectName(QString::fromLatin1(name));
  };
  auto mkCombo = [&](TDBLookupCombo*& c, const char* name) {
    c = new TDBLookupCombo(gbCondition, QString::fromLatin1(name));
    c->Style = csDropDown;  // a bound need not be a code
    c->setMinimumWidth(160);
  };
  mkLabel(LabelCodeRange, "LabelCodeRange");
  mkCombo(wwDBLCFrom, "wwDBLCFrom");
  mkLabel(LabelCodeTo, "LabelCodeTo");
  mkCombo(wwDBLCTo, "wwDBLCTo");
  mkLabel(LabelCodeRange2, "LabelCodeRange2");
  mkCombo(wwDBLCFrom2, "wwDBLCFrom2");
  mkLabel(LabelCodeTo2, "LabelCodeTo2");
  mkCombo(wwDBLCTo2, "wwDBLCTo2");
  mkLabel(LabelDateRange, "LabelDateRange");
  wwDBDTPFrom = new TDBDateEdit(gbCondition, QStringLiteral("wwDBDTPFrom"));
  mkLabel(LabelDateTo, "LabelDateTo");
  wwDBDTPTo = new TDBDateEdit(gbCondition, QStringLiteral("wwDBDTPTo"));
  for (TDBDateEdit* d : {wwDBDTPFrom, wwDBDTPTo}) d->DisplayFormat = QStringLiteral("dd/mm/yyyy");
  // The "to" calendar offers no day before the "from" date.
  wwDBDTPFrom->OnCloseUp = [this](QWidget*, bool) { BoundToDate(); };
  BitBtnRun = new QPushButton(gbCondition);
  BitBtnRun->setObjectName(QStringLiteral("BitBtnRun"));
  cg->addWidget(LabelCodeRange, 0, 0);
  cg->addWidget(wwDBLCFrom, 0, 1);
  cg->addWidget(LabelCodeTo, 0, 2);
  cg->addWidget(wwDBLCTo, 0, 3);
  cg->addWidget(LabelCodeRange2, 1, 0);
  cg->addWidget(wwDBLCFrom2, 1, 1);
  cg->addWidget(LabelCodeTo2, 1, 2);
  cg->addWidget(wwDBLCTo2, 1, 3);
  cg->addWidget(LabelDateRange, 2, 0);
  cg->addWidget(wwDBDTPFrom, 2, 1);
  cg->addWidget(LabelDateTo, 2, 2);
  cg->addWidget(wwDBDTPTo, 2, 3);
  cg->addWidget(BitBtnRun, 2, 4);
  right->addWidget(gbCondition);

  LabelSelectHint = new QLabel(this);
  LabelSelectHint->setObjectName(QStringLiteral("LabelSelectHint"));
  right->addWidget(LabelSelectHint);
  DBGrid = new TDBGrid(this, QStringLiteral("DBGrid"));
  DBGrid->SetDataSource(&dsExport);
  DBGrid->SetReadOnly(true);
  // The selection is what the "from grid" option exports.
  DBGrid->SetMultiSelect(true);
  DBGrid->setMinimumSize(560, 260);
  right->addWidget(DBGrid, 1);

  gbOption = new QGroupBox(this);
  gbOption->setObjectName(QStringLiteral("gbOption"));
  auto* og = new QGridLayout(gbOption);
  // A radio button in spite of its name: it shares the group box with rbExportFromGrid, and Qt
  // lets only one of the two be checked.
  cbExportFromDataset = new QRadioButton(gbOption);
  cbExportFromDataset->setObjectName(QStringLiteral("cbExportFromDataset"));
  cbExportFromDataset->setChecked(true);
  rbExportFromGrid = new QRadioButton(gbOption);
  rbExportFromGrid->setObjectName(QStringLiteral("rbExportFromGrid"));
  cbBlankIfZero = new QCheckBox(gbOption);
  cbBlankIfZero->setObjectName(QStringLiteral("cbBlankIfZero"));
  cbMerge = new QCheckBox(gbOption);
  cbMerge->setObjectName(QStringLiteral("cbMerge"));
  cbTitle = new QCheckBox(gbOption);
  cbTitle->setObjectName(QStringLiteral("cbTitle"));
  cbTitle->setChecked(true);
  og->addWidget(cbExportFromDataset, 0, 0);
  og->addWidget(rbExportFromGrid, 1, 0);
  og->addWidget(cbBlankIfZero, 0, 1);
  og->addWidget(cbMerge, 1, 1);
  og->addWidget(cbTitle, 0, 2);
  right->addWidget(gbOption);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  BitBtnStart = new QPushButton(this);
  BitBtnStart->setObjectName(QStringLiteral("BitBtnStart"));
  BitBtnClose = new QPushButton(this);
  BitBtnClose->setObjectName(QStringLiteral("BitBtnClose"));
  // Keeps Enter in one of the range fields from pressing a button.
  for (QPushButton* b : {BitBtnRun, BitBtnStart, BitBtnClose}) b->setAutoDefault(false);
  buttons->addWidget(BitBtnStart);
  buttons->addWidget(BitBtnClose);
  right->addLayout(buttons);

  // itemClicked also comes for the line that is already current, so a click there lists the table
  // afresh; currentRowChanged would stay silent.
  Connect(lbTables, &QListWidget::itemClicked, [this] { lbTablesClick(); });
  Connect(lbTables, &QListWidget::currentRowChanged, [this] {
    // Keys move through the list as clicks do; a click lists once, through
    // itemClicked.
    if (lbTables->hasFocus() && QApplication::mouseButtons() == Qt::NoButton) lbTablesClick();
  });
  // Covers a typed date; OnCloseUp above covers one picked from the calendar.
  Connect(wwDBDTPFrom, &QLineEdit::editingFinished, [this] { BoundToDate(); });
  Connect(BitBtnRun, &QPushButton::clicked, [this] { BitBtnRunClick(); });
  Connect(BitBtnStart, &QPushButton::clicked, [this] { BitBtnStartClick(); });
  Connect(BitBtnClose, &QPushButton::clicked, [this] { close(); });
  siLangRT1.OnChangeLanguage = [this](TsiCustomLang*) { TranslateList(); };
  TranslateControls();
  TranslateList();
  ButtonState();
  ResetRanges();
}

// Qt deletes the child widgets in the base destructor, after this class's queries and data sources
// are gone. Without letting go here, the grid and the combos would still point at destroyed
// members.
TfmExportW::~TfmExportW() {
  DBGrid->SetDataSource(nullptr);
  for (TDBLookupCombo* c : {wwDBLCFrom, wwDBLCTo, wwDBLCFrom2, wwDBLCTo2}) c->SetLookupDataSet(nullptr);
}

// GetText() answering with the key itself is taken to mean there is no such text, and the line is
// then left blank instead of showing "Item5". The range label depends on the chosen listing, so it
// is set again here as well.
void TfmExportW::TranslateList() {
  for (int i = 0; i < lbTables->count(); ++i) {
    QString text = siLangRT1.GetText(QStringLiteral("Item%1").arg(i));
    lbTables->item(i)->setText(text == QStringLiteral("Item%1").arg(i) ? QString() : text);
  }
  const TExportListing* l = Chosen();
  LabelCodeRange->setText(siLangRT1.GetText(l && !l->IsHeading() ? U(l->LabelKey) : QStringLiteral("CodeRange")));
  LabelCodeRange2->setText(siLangRT1.GetText(QStringLiteral("StockCode")));
}

// Null when no line is current. The pointer goes into the data behind ExportListings(), so that
// function has to return a view of lasting storage and not a container of its own.
const TExportListing* TfmExportW::Chosen() const {
  int row = lbTables->currentRow();
  auto all = ExportListings();
  return row >= 0 && row < static_cast<int>(all.size()) ? &all[static_cast<size_t>(row)] : nullptr;
}

void TfmExportW::FormShow() {
  BitBtnStart->setEnabled(false);
  BitBtnRun->setEnabled(false);
  ResetRanges();
}

// Closing quExport also turns Run and Start off through AfterClose.
void TfmExportW::FormClose() {
  for (TVODQuery* q : {&quExport, &quSearch, &quClientSearch}) q->Close();
}

// Brings the condition box to its state without a listing. lbTablesClick() starts from here and
// then enables only the ranges its listing has.
void TfmExportW::ResetRanges() {
  for (QWidget* w :
       std::initializer_list<QWidget*>{wwDBLCFrom, wwDBLCTo, wwDBLCFrom2, wwDBLCTo2, wwDBDTPFrom, wwDBDTPTo})
    w->setEnabled(false);
  for (TDBLookupCombo* c : {wwDBLCFrom, wwDBLCTo}) c->SetDisplayColumns({});
  LabelCodeRange2->setVisible(false);
  LabelCodeRange->setText(siLangRT1.GetText(QStringLiteral("CodeRange")));
}

void TfmExportW::BoundToDate() {
  QCalendarWidget* to = wwDBDTPTo->Calendar();
  // The calendar's own minimum is remembered once, before the first bound is set. Read later it
  // would give the last bound, and the calendar could never be widened again.
  if (!toFloor_.isValid()) toFloor_ = to->minimumDate();
  // The text, not the stored date: a typed date is stored only after the
  // edit has told that its editing finished.
  TDateTime from;
  bool has = false;
  try {
    has = ReadDate(wwDBDTPFrom->text(), wwDBDTPFrom->DisplayFormat, from);
  } catch (const EConvertError&) {
    has = false;  // a bad date is reported when the edit stores it
  }
  // An empty or unreadable "from" date lifts the bound.
  if (!has) {
    to->setMinimumDate(toFloor_);
    return;
  }
  const DateParts d = DecodeDate(from);
  to->setMinimumDate(QDate(d.Year, d.Month, d.Day));
}

// An open but empty result keeps Run, so that the user can widen the range, and turns off Start,
// as there is nothing to export.
void TfmExportW::ButtonState() {
  const bool open = quExport.Active();
  BitBtnRun->setEnabled(open);
  BitBtnStart->setEnabled(open && !quExport.IsEmpty());
}

// Switches the window to the chosen listing. The old queries are closed and the combos detached
// first, so nothing still looks into a data set while its SQL changes. A heading, or no choice,
// stops after that with everything closed and disabled.
void TfmExportW::lbTablesClick() {
  for (TVODQuery* q : {&quExport, &quClientSearch, &quSearch}) q->Close();
  ExportName.clear();
  for (TDBLookupCombo* c : {wwDBLCFrom, wwDBLCTo, wwDBLCFrom2, wwDBLCTo2}) {
    c->SetLookupDataSet(nullptr);
    c->SetLookupField({});
    c->SetDisplayColumns({});
  }
  ResetRanges();
  quExport.ClearSQL();
  const TExportListing* l = Chosen();
  if (!l || l->IsHeading()) return;

  quExport.SetSQLText(U(l->Sql));
  ExportName = U(l->ExportName);
  LabelCodeRange->setText(siLangRT1.GetText(U(l->LabelKey)));
  for (TDBLookupCombo* c : {wwDBLCFrom, wwDBLCTo}) c->setEnabled(true);
  const bool second = l->RangeColumn2 != nullptr;
  for (TDBLookupCombo* c : {wwDBLCFrom2, wwDBLCTo2}) c->setEnabled(second);
  LabelCodeRange2->setVisible(second);
  for (TDBDateEdit* d : {wwDBDTPFrom, wwDBDTPTo}) d->setEnabled(l->DateColumn != nullptr);

  // The combo shows the same column it looks up, so what is picked is the code that goes into the
  // range.
  auto point = [](TDBLookupCombo* c, TDataSet* ds, const QString& column) {
    c->SetLookupDataSet(ds);
    c->SetLookupField(column);
    c->SetDisplayFields({column});
  };
  // A listing without a lookup query of its own offers the codes from its own rows.
  TDataSet* first = &quExport;
  if (l->LookupSql) {
    // Two ranges need two lookup sets open at once. The first then uses quClientSearch and leaves
    // quSearch to the second; with one range quSearch serves it.
    TVODQuery& q = second ? quClientSearch : quSearch;
    q.SetSQLText(U(l->LookupSql));
    q.Open();
    first = &q;
  }
  for (TDBLookupCombo* c : {wwDBLCFrom, wwDBLCTo}) point(c, first, U(l->LookupColumn));
  if (second) {
    quSearch.SetSQLText(U(l->LookupSql2));
    quSearch.Open();
    for (TDBLookupCombo* c : {wwDBLCFrom2, wwDBLCTo2}) point(c, &quSearch, U(l->LookupColumn2));
  }
  // The selection belongs to the rows of the previous listing.
  DBGrid->ClearSelectedRows();
  quExport.Open();
}

// Builds the query from the listing and the fields each time, not from the last range, so clearing
// the fields and running again brings back the full listing.
void TfmExportW::BitBtnRunClick() {
  const TExportListing* l = Chosen();
  if (!l || l->IsHeading()) return;
  TExportRangeInput in;
  in.From = wwDBLCFrom->text();
  in.To = wwDBLCTo->text();
  if (l->RangeColumn2) {
    in.From2 = wwDBLCFrom2->text();
    in.To2 = wwDBLCTo2->text();
  }
  if (l->DateColumn) {
    in.FromDate = wwDBDTPFrom->Date();
    in.ToDate = wwDBDTPTo->Date();
    // The pickers show the dates the wrong way round no longer.
    if (in.FromDate && in.ToDate && in.FromDate->Value > in.ToDate->Value) {
      // Only the pickers are exchanged; the input keeps the dates in the order they were entered.
      wwDBDTPFrom->SetDate(in.ToDate);
      wwDBDTPTo->SetDate(in.FromDate);
    }
    // Dates set from code are not edits by the user, so the bound is brought up to date here.
    BoundToDate();
  }
  DBGrid->ClearSelectedRows();
  ApplyRangedListing(quExport, *l, RangedListing(*l, in));
  quExport.Open();
}

QString TfmExportW::SMEWizardDlgGetLanguageString(int n) const {
  if (n < 0 || n > 250) return {};
  const QString key = QString::number(n);
  const QString text = siLangRT1.GetText(key);
  return text == key ? QString() : text;
}

// Puts the source and options together and runs the wizard. Only a closed query is refused here;
// an empty one is held back by the button alone.
void TfmExportW::BitBtnStartClick() {
  if (!quExport.Active()) return;
  // Declared before the wizard, which keeps a reference to it, so the source is destroyed after
  // the wizard.
  std::unique_ptr<TDataSetExportSource> source =
      rbExportFromGrid->isChecked() ? std::make_unique<TDataSetExportSource>(quExport, DBGrid->SelectedRows())
                                    : std::make_unique<TDataSetExportSource>(quExport);
  TExportOptions o;
  o.BlankIfZero = cbBlankIfZero->isChecked();
  o.Titles = cbTitle->isChecked();
  o.Merge = cbMerge->isChecked();
  o.TableName = ExportName.isEmpty() ? QStringLiteral("Export") : ExportName;
  TfmExportWizard wizard(this, *source, o, ExportFolder);
  wizard.SpecificationFile = SpecificationFile;
  if (!SpecificationFile.isEmpty()) {
    QSettings ini(SpecificationFile, QSettings::IniFormat);
    wizard.cbSpecification->addItems(ini.childGroups());
    // Adding the names makes the first one current; the field is emptied so that no saved
    // specification looks chosen.
    wizard.cbSpecification->setCurrentText({});
  }
  // A RunWizard that is set takes the place of exec(), and its answer is not used.
  if (RunWizard)
    RunWizard(wizard);
  else
    wizard.exec();
}

// The name is the key under which the command dispatcher finds the action; choosing it opens the
// window modally.
void RegisterExportWCommand() {
  CommandDispatcher().Register(QStringLiteral("ExportDatatoOtherFormat1"),
                               [](TMainFormBase&, const TMenuEntry&) { ShowModalForm<TfmExportW>(); });
}

// The main window finds this file's commands through its installer.
static const TCommandInstaller kInstallExportWCommand(TCommandInstaller::kExport, RegisterExportWCommand);
