/*
 * Opens a report's layout in a modal designer form and ties the drawn page, the property sheet,
 * the page tab and the bands tab to one design document. The controls make their edits through the
 * document, whose OnChanged hook runs LayoutChanged to rebuild the page and refill the tabs. While
 * a tab is being refilled refreshing_ is set, and the handlers that test it then do not take the
 * new values for edits by the user. The window settings are read at the end of construction,
 * applied in part when the form is shown, and written when it closes.
 */
#include "platform/report_designer/report_designer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ini/ini_file.h"
#include "platform/lang/message_service.h"
#include "platform/report/layout_file.h"
#include "platform/report_designer/design_page.h"
#include "platform/ui/db_combo_box.h"

namespace {

// The first column shows the translated name and carries the property's key under Qt::UserRole;
// code that needs the key reads it there.
constexpr int kColumnProperty = 0, kColumnValue = 1;
const QString kSection = QStringLiteral("Designer");

// The order is that of the menu. addActions_ is filled in the same order, and ApplyTexts pairs the
// two by index.
const TComponentKind kAddKinds[] = {
    TComponentKind::Label,    TComponentKind::DBText,         TComponentKind::DBMemo, TComponentKind::DBCalc,
    TComponentKind::Variable, TComponentKind::SystemVariable, TComponentKind::Line,   TComponentKind::Shape,
    TComponentKind::Image,    TComponentKind::DBImage,        TComponentKind::DBBarCode,
    TComponentKind::SubReport};

// The names are compared and passed on as they stand, so they are not translated. Custom must stay
// last, because ShowPageSetup falls back to the last entry for a paper it does not know.
const QStringList kPapers{"Letter", "A4", "A5", "LE", "Custom"};

QString WithSlash(QString folder) {
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

// The C locale fixes the decimal sign as a point whatever the user's locale. Values are held to a
// hundredth of a millimetre.
QDoubleSpinBox* MmBox(QWidget* parent, const QString& name, double max = 2000) {
  auto* box = new QDoubleSpinBox(parent);
  box->setObjectName(name);
  box->setDecimals(2);
  box->setRange(0, max);
  box->setLocale(QLocale::c());
  return box;
}

}  // namespace

// Takes XDG_DATA_HOME if it is absolute, otherwise .local/share under the home folder. An unset
// variable reads as empty, which is not absolute, so it takes the same way; with HOME at /home/u
// the base is /home/u/.local/share.
QString DesignerSettingsFile() {
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  // The base directory rules ignore a relative path.
  if (!QDir::isAbsolutePath(base)) {
    QString home = qEnvironmentVariable("HOME");
    if (!QDir::isAbsolutePath(home)) home = QDir::homePath();
    base = WithSlash(home) + QStringLiteral(".local/share");
  }
  return WithSlash(base) + QStringLiteral("Tillmora/RD.ini");
}

// Returns true also when there is nothing to load, with no file name or no such file, and the
// report then keeps the layout it has. Only a layout file error is handled here; other exceptions
// go on to the caller.
bool LoadLayoutForDesign(TReport& report, const TDesignerSetup& setup) {
  if (report.TemplateFileName.isEmpty() || !QFileInfo(report.TemplateFileName).isFile()) return true;
  try {
    report.LoadFromFile();
    return true;
  } catch (const ELayoutFileError& e) {
    // The file is outside input: its fault is told and the built-in layout
    // is designed in its place; the template file name stays, so saving
    // replaces the bad file.
    if (setup.BuiltIn)
      if (auto builtIn = setup.BuiltIn()) report.SetLayout(std::move(builtIn));
    MessageDlgText(QString::fromStdU16String(e.Message()), mtError, {mbOK});
    return false;
  }
}

// Loading comes first, because the form builds its document on the report as it is then. The
// result is not needed: a fault has been told by that time and there is a layout to design either
// way.
int ShowReportDesigner(TReport& report, const TDesignerSetup& setup, QWidget* parent) {
  LoadLayoutForDesign(report, setup);
  std::unique_ptr<TfmReportDesigner> designer;
  {
    // The block ends before exec, so the busy cursor covers the building of the form and not the
    // whole time it is open.
    TBusyCursor busy;
    designer = std::make_unique<TfmReportDesigner>(report, setup, parent);
  }
  return designer->exec();
}

// document_ reads setup_.BuiltIn, so setup_ must be declared before it in the class. The widgets
// are made first, then connected, and only then filled by the settings, texts and layout.
TfmReportDesigner::TfmReportDesigner(TReport& report, TDesignerSetup setup, QWidget* parent)
    : TForm(parent, {}, QStringLiteral("ppDesigner1")), setup_(std::move(setup)), document_(report, setup_.BuiltIn) {
  if (setup_.SettingsFile.isEmpty()) setup_.SettingsFile = DesignerSettingsFile();
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(2, 2, 2, 2);

  tbMain_ = new QToolBar(this);
  tbMain_->setObjectName(QStringLiteral("tbMain"));
  // The object name is also the key under which ApplyTexts finds the caption. Adding the action to
  // the form itself makes its shortcut work anywhere in the window.
  auto action = [&](const char* name, QKeySequence key = {}) {
    auto* a = new QAction(this);
    a->setObjectName(QLatin1String(name));
    if (!key.isEmpty()) a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    return a;
  };
  actSave_ = action("actSave");
  actRevert_ = action("actRevert");
  actUndo_ = action("actUndo", QKeySequence(Qt::CTRL | Qt::Key_Z));
  actRedo_ = action("actRedo", QKeySequence(Qt::CTRL | Qt::Key_Y));
  actPreview_ = action("actPreview", QKeySequence(Qt::CTRL | Qt::Key_P));
  actCopy_ = action("actCopy", QKeySequence(Qt::CTRL | Qt::Key_C));
  actPaste_ = action("actPaste", QKeySequence(Qt::CTRL | Qt::Key_V));
  // Without a shortcut here, the Delete key reaches the page's own key handler and removes
  // components while the page has the focus.
  actDelete_ = action("actDelete");
  actAlignLeft_ = action("actAlignLeft");
  actAlignRight_ = action("actAlignRight");
  actAlignTop_ = action("actAlignTop");
  actAlignBottom_ = action("actAlignBottom");
  actSameWidth_ = action("actSameWidth");
  actSameHeight_ = action("actSameHeight");
  actGrid_ = action("actGrid");
  actGrid_->setCheckable(true);
  actClose_ = action("actClose");
  auto* addMenu = new QMenu(this);
  for (TComponentKind kind : kAddKinds) {
    QAction* a = addMenu->addAction(QString());
    a->setObjectName(QStringLiteral("actAdd") + ComponentKindName(kind));
    addActions_.push_back(a);
    // page_ is made further down; the lambda reads it when the menu item is clicked, by which time
    // it is set.
    Connect(a, &QAction::triggered, [this, kind] { page_->SetPendingKind(kind); });
  }
  mnuAdd_ = new QAction(this);
  mnuAdd_->setObjectName(QStringLiteral("mnuAdd"));
  mnuAdd_->setMenu(addMenu);
  for (QAction* a : {actSave_, actRevert_, actPreview_, actUndo_, actRedo_}) tbMain_->addAction(a);
  tbMain_->addSeparator();
  tbMain_->addAction(mnuAdd_);
  // The action has a menu and no work of its own, so the button opens the menu at once.
  if (auto* b = qobject_cast<QToolButton*>(tbMain_->widgetForAction(mnuAdd_)))
    b->setPopupMode(QToolButton::InstantPopup);
  for (QAction* a : {actCopy_, actPaste_, actDelete_}) tbMain_->addAction(a);
  tbMain_->addSeparator();
  for (QAction* a : {actAlignLeft_, actAlignRight_, actAlignTop_, actAlignBottom_, actSameWidth_, actSameHeight_})
    tbMain_->addAction(a);
  tbMain_->addSeparator();
  tbMain_->addAction(actGrid_);
  tbMain_->addAction(actClose_);
  main->addWidget(tbMain_);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  saPage_ = new QScrollArea(splitter);
  saPage_->setObjectName(QStringLiteral("saPage"));
  page_ = new TDesignPage(document_, saPage_);
  saPage_->setWidget(page_);
  // The page sets its own size in Rebuild; a scroll area that resized it would undo the zoomed
  // size.
  saPage_->setWidgetResizable(false);
  pcPages_ = new QTabWidget(splitter);
  pcPages_->setObjectName(QStringLiteral("pcPages"));
  grProperties_ = new QTableWidget(0, 2, pcPages_);
  grProperties_->setObjectName(QStringLiteral("grProperties"));
  grProperties_->verticalHeader()->hide();
  grProperties_->horizontalHeader()->setStretchLastSection(true);
  grProperties_->setEditTriggers(QAbstractItemView::AllEditTriggers);
  // The tab order of properties, page and bands is relied on: ApplyTexts names the tabs by index
  // and the settings store the index.
  pcPages_->addTab(grProperties_, QString());
  BuildPageTab();
  BuildBandsTab();
  splitter->addWidget(saPage_);
  splitter->addWidget(pcPages_);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);
  main->addWidget(splitter, 1);

  Connect(actSave_, &QAction::triggered, [this] { document_.Save(); });
  Connect(actRevert_, &QAction::triggered, [this] { document_.Revert(); });
  Connect(actUndo_, &QAction::triggered, [this] { document_.Undo(); });
  Connect(actRedo_, &QAction::triggered, [this] { document_.Redo(); });
  Connect(actPreview_, &QAction::triggered, [this] { document_.Preview(this); });
  Connect(actCopy_, &QAction::triggered, [this] {
    // Copying with nothing selected keeps what was copied before. clipboard_ belongs to this form
    // and is not the system clipboard.
    if (!document_.Selection().isEmpty()) clipboard_ = document_.CopySelected();
  });
  Connect(actPaste_, &QAction::triggered, [this] {
    if (!clipboard_.isEmpty()) document_.Paste(clipboard_, page_->CurrentBand());
  });
  Connect(actDelete_, &QAction::triggered, [this] { document_.DeleteSelected(); });
  const std::pair<QAction*, TAlignEdge> aligns[] = {
      {actAlignLeft_, TAlignEdge::Left},       {actAlignRight_, TAlignEdge::Right},
      {actAlignTop_, TAlignEdge::Top},         {actAlignBottom_, TAlignEdge::Bottom},
      {actSameWidth_, TAlignEdge::SameWidth}, {actSameHeight_, TAlignEdge::SameHeight}};
  // The init capture gives the lambda its own copy of the structured binding, which not every
  // language level can capture directly.
  for (auto [a, edge] : aligns) Connect(a, &QAction::triggered, [this, edge = edge] { document_.AlignSelected(edge); });
  Connect(actClose_, &QAction::triggered, [this] { close(); });
  Connect(actGrid_, &QAction::toggled, [this](bool on) { page_->SetShowGrid(on); });
  // The signal also comes while the sheet is being filled, hence the test of refreshing_. Rows
  // with a combo or a button have no item in the value column and report through their own
  // signals.
  Connect(grProperties_, &QTableWidget::itemChanged, [this](QTableWidgetItem* item) {
    if (refreshing_ || item->column() != kColumnValue) return;
    SetPropertyFromSheet(grProperties_->item(item->row(), kColumnProperty)->data(Qt::UserRole).toString(),
                         item->text());
  });
  // A new selection changes no layout, so the sheet alone is refreshed; a change of the document
  // refreshes everything.
  page_->OnSelectionChanged = [this] { RefreshProperties(); };
  document_.OnChanged = [this] { LayoutChanged(); };

  // Sets the grid action, the page and the current tab, so it has to come after they are made.
  ReadSettings();
  language_ = LangDispatcher().ActiveLanguage();
  ApplyTexts(language_);
  languageSubscription_ = LangDispatcher().Subscribe([this](int language) {
    // Stored before ApplyTexts, because the refills that it starts read language_ and not its
    // parameter.
    language_ = language;
    ApplyTexts(language);
  });
  LayoutChanged();
}

// The hook holds this form's address; clearing it keeps the document from calling a form that is
// being taken apart.
TfmReportDesigner::~TfmReportDesigner() { document_.OnChanged = nullptr; }

// Nothing typed on this tab reaches the document until the apply button is pressed.
void TfmReportDesigner::BuildPageTab() {
  auto* tab = new QWidget(pcPages_);
  tab->setObjectName(QStringLiteral("tsPage"));
  auto* form = new QFormLayout(tab);
  // The labels are collected so that ApplyTexts can translate each one by its object name.
  auto row = [&](const char* label, QWidget* w) {
    auto* l = new QLabel(tab);
    l->setObjectName(QLatin1String(label));
    pageLabels_.push_back(l);
    form->addRow(l, w);
  };
  cbPaper_ = new QComboBox(tab);
  cbPaper_->setObjectName(QStringLiteral("cbPaper"));
  cbPaper_->addItems(kPapers);
  row("lblPaper", cbPaper_);
  sePaperWidth_ = MmBox(tab, QStringLiteral("sePaperWidth"));
  row("lblPaperWidth", sePaperWidth_);
  sePaperHeight_ = MmBox(tab, QStringLiteral("sePaperHeight"));
  row("lblPaperHeight", sePaperHeight_);
  cbOrientation_ = new QComboBox(tab);
  cbOrientation_->setObjectName(QStringLiteral("cbOrientation"));
  // Two blank entries whose texts come from ApplyTexts. Their positions carry the meaning: 0 is
  // portrait and 1 landscape.
  cbOrientation_->addItems({QString(), QString()});
  row("lblOrientation", cbOrientation_);
  seMarginLeft_ = MmBox(tab, QStringLiteral("seMarginLeft"), 500);
  row("lblMarginLeft", seMarginLeft_);
  seMarginTop_ = MmBox(tab, QStringLiteral("seMarginTop"), 500);
  row("lblMarginTop", seMarginTop_);
  seMarginRight_ = MmBox(tab, QStringLiteral("seMarginRight"), 500);
  row("lblMarginRight", seMarginRight_);
  seMarginBottom_ = MmBox(tab, QStringLiteral("seMarginBottom"), 500);
  row("lblMarginBottom", seMarginBottom_);
  seColumns_ = new QSpinBox(tab);
  seColumns_->setObjectName(QStringLiteral("seColumns"));
  seColumns_->setRange(1, 20);
  row("lblColumns", seColumns_);
  btnApplyPage_ = new QPushButton(tab);
  btnApplyPage_->setObjectName(QStringLiteral("btnApplyPage"));
  form->addRow(btnApplyPage_);
  pcPages_->addTab(tab, QString());
  // The size can be typed for Custom alone.
  Connect(cbPaper_, &QComboBox::currentIndexChanged, [this] {
    const bool custom = cbPaper_->currentText() == QLatin1String("Custom");
    sePaperWidth_->setEnabled(custom);
    sePaperHeight_->setEnabled(custom);
  });
  Connect(btnApplyPage_, &QPushButton::clicked, [this] { ApplyPageSetup(); });
}

// The check boxes and the band height act at once, while the group fields are read when the add or
// change button is pressed.
void TfmReportDesigner::BuildBandsTab() {
  auto* tab = new QWidget(pcPages_);
  tab->setObjectName(QStringLiteral("tsBands"));
  auto* form = new QFormLayout(tab);
  auto label = [&](const char* name) {
    auto* l = new QLabel(tab);
    l->setObjectName(QLatin1String(name));
    bandLabels_.push_back(l);
    return l;
  };
  auto check = [&](const char* name) {
    auto* c = new QCheckBox(tab);
    c->setObjectName(QLatin1String(name));
    return c;
  };
  auto button = [&](const char* name) {
    auto* b = new QPushButton(tab);
    b->setObjectName(QLatin1String(name));
    return b;
  };
  cbSection_ = new QComboBox(tab);
  cbSection_->setObjectName(QStringLiteral("cbSection"));
  form->addRow(label("lblSection"), cbSection_);
  cbTitle_ = check("cbTitle");
  cbSummary_ = check("cbSummary");
  cbColumnHeader_ = check("cbColumnHeader");
  cbColumnFooter_ = check("cbColumnFooter");
  for (QCheckBox* c : {cbTitle_, cbSummary_, cbColumnHeader_, cbColumnFooter_}) form->addRow(c);
  cbBand_ = new QComboBox(tab);
  cbBand_->setObjectName(QStringLiteral("cbBand"));
  form->addRow(label("lblBand"), cbBand_);
  seBandHeight_ = MmBox(tab, QStringLiteral("seBandHeight"), 1000);
  form->addRow(label("lblBandHeight"), seBandHeight_);
  lbGroups_ = new QListWidget(tab);
  lbGroups_->setObjectName(QStringLiteral("lbGroups"));
  form->addRow(label("lblGroups"), lbGroups_);
  edGroupName_ = new QLineEdit(tab);
  edGroupName_->setObjectName(QStringLiteral("edGroupName"));
  form->addRow(label("lblGroupName"), edGroupName_);
  cbBreakField_ = new QComboBox(tab);
  cbBreakField_->setObjectName(QStringLiteral("cbBreakField"));
  // Lets a field name be typed that is not in the list, for instance when the section's pipeline
  // gives no fields.
  cbBreakField_->setEditable(true);
  form->addRow(label("lblBreakField"), cbBreakField_);
  cbKeepTogether_ = check("cbKeepTogether");
  cbNewPage_ = check("cbNewPage");
  cbResetPageNo_ = check("cbResetPageNo");
  for (QCheckBox* c : {cbKeepTogether_, cbNewPage_, cbResetPageNo_}) form->addRow(c);
  auto* buttons = new QHBoxLayout;
  btnAddGroup_ = button("btnAddGroup");
  btnChangeGroup_ = button("btnChangeGroup");
  btnRemoveGroup_ = button("btnRemoveGroup");
  btnGroupUp_ = button("btnGroupUp");
  btnGroupDown_ = button("btnGroupDown");
  for (QPushButton* b : {btnAddGroup_, btnChangeGroup_, btnRemoveGroup_, btnGroupUp_, btnGroupDown_})
    buttons->addWidget(b);
  form->addRow(buttons);
  pcPages_->addTab(tab, QString());

  // activated comes from the user's choice only, so ShowBands can refill this same combo without
  // being called again.
  Connect(cbSection_, &QComboBox::activated, [this] { ShowBands(); });
  const std::pair<QCheckBox*, TBandKind> optional[] = {{cbTitle_, TBandKind::Title},
                                                       {cbSummary_, TBandKind::Summary},
                                                       {cbColumnHeader_, TBandKind::ColumnHeader},
                                                       {cbColumnFooter_, TBandKind::ColumnFooter}};
  // clicked is not sent by setChecked, so ShowBands can tick the boxes to match the layout without
  // adding or removing bands.
  for (auto [box, kind] : optional)
    Connect(box, &QCheckBox::clicked, [this, kind = kind](bool on) {
      if (on)
        document_.AddBand(CurrentSection(), kind);
      else
        document_.RemoveBand(CurrentSection(), kind);
    });
  Connect(cbBand_, &QComboBox::activated, [this] {
    // The item data is an index into the page's strips, in the order ShowBands listed them.
    TBandRef ref = page_->Strips().at(static_cast<size_t>(cbBand_->currentData().toInt())).Band;
    if (TReportBand* b = document_.Band(ref)) {
      refreshing_ = true;
      seBandHeight_->setValue(b->Height);
      refreshing_ = false;
    }
  });
  // editingFinished also comes when the box loses the focus, so the height is compared first and
  // leaving the box untouched makes no edit.
  Connect(seBandHeight_, &QDoubleSpinBox::editingFinished, [this] {
    int strip = cbBand_->currentData().toInt();
    // The index is tested again here, since the strips may have become fewer since the combo was
    // filled.
    if (refreshing_ || strip < 0 || strip >= static_cast<int>(page_->Strips().size())) return;
    TBandRef ref = page_->Strips()[static_cast<size_t>(strip)].Band;
    if (TReportBand* b = document_.Band(ref); b && b->Height != seBandHeight_->value())
      document_.SetBandHeight(ref, seBandHeight_->value());
  });
  Connect(lbGroups_, &QListWidget::currentRowChanged, [this] { ShowGroup(); });
  Connect(btnAddGroup_, &QPushButton::clicked, [this] { document_.AddGroup(CurrentSection(), GroupSetup()); });
  // The list item gives the name the group has now; the fields give the new values, which may
  // include a new name.
  Connect(btnChangeGroup_, &QPushButton::clicked, [this] {
    if (auto* item = lbGroups_->currentItem()) document_.ChangeGroup(CurrentSection(), item->text(), GroupSetup());
  });
  Connect(btnRemoveGroup_, &QPushButton::clicked, [this] {
    if (auto* item = lbGroups_->currentItem()) document_.RemoveGroup(CurrentSection(), item->text());
  });
  // Moves by position: from row 2 to row 1, while row 0 stays at 0. The down button passes the row
  // plus one and leaves the end of the list to the document.
  Connect(btnGroupUp_, &QPushButton::clicked, [this] {
    if (auto* item = lbGroups_->currentItem())
      document_.MoveGroup(CurrentSection(), item->text(), std::max(0, lbGroups_->currentRow() - 1));
  });
  Connect(btnGroupDown_, &QPushButton::clicked, [this] {
    if (auto* item = lbGroups_->currentItem())
      document_.MoveGroup(CurrentSection(), item->text(), lbGroups_->currentRow() + 1);
  });
}

// The section is told by the entry's data, not its text, so the translated caption of the main
// report cannot be taken for a sub-report's name.
QString TfmReportDesigner::CurrentSection() const { return cbSection_->currentData().toString(); }

TDesignDocument::TGroupSetup TfmReportDesigner::GroupSetup() const {
  TDesignDocument::TGroupSetup s;
  s.Name = edGroupName_->text();
  s.BreakField = cbBreakField_->currentText();
  s.KeepTogether = cbKeepTogether_->isChecked();
  s.NewPage = cbNewPage_->isChecked();
  s.ResetPageNo = cbResetPageNo_->isChecked();
  return s;
}

// The object names serve as text keys, so renaming a control also means renaming its text. May be
// run again at any change of language.
void TfmReportDesigner::ApplyTexts(int language) {
  auto text = [&](const QString& key) { return DesignerText(key, language); };
  setWindowTitle(text(QStringLiteral("ppDesigner1.Caption")));
  for (QAction* a : {actSave_, actRevert_, actUndo_, actRedo_, actPreview_, actCopy_, actPaste_, actDelete_,
                     actAlignLeft_, actAlignRight_, actAlignTop_, actAlignBottom_, actSameWidth_, actSameHeight_,
                     actGrid_, actClose_, mnuAdd_})
    a->setText(text(a->objectName()));
  for (size_t i = 0; i < addActions_.size(); ++i) addActions_[i]->setText(text(ComponentKindName(kAddKinds[i])));
  pcPages_->setTabText(0, text(QStringLiteral("tsProperties")));
  pcPages_->setTabText(1, text(QStringLiteral("tsPage")));
  pcPages_->setTabText(2, text(QStringLiteral("tsBands")));
  grProperties_->setHorizontalHeaderLabels({text(QStringLiteral("colProperty")), text(QStringLiteral("colValue"))});
  for (QLabel* l : pageLabels_) l->setText(text(l->objectName()));
  for (QLabel* l : bandLabels_) l->setText(text(l->objectName()));
  btnApplyPage_->setText(text(btnApplyPage_->objectName()));
  cbOrientation_->setItemText(0, text(QStringLiteral("Portrait")));
  cbOrientation_->setItemText(1, text(QStringLiteral("Landscape")));
  // The type is spelled out because check boxes and push buttons have no common pointer type that
  // the loop could deduce.
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           cbTitle_, cbSummary_, cbColumnHeader_, cbColumnFooter_, cbKeepTogether_, cbNewPage_, cbResetPageNo_,
           btnAddGroup_, btnChangeGroup_, btnRemoveGroup_, btnGroupUp_, btnGroupDown_})
    b->setText(text(b->objectName()));
  // The page needs the new language before LayoutChanged, because the band combo takes its
  // captions from the page's strips.
  page_->SetLanguage(language);
  LayoutChanged();
}

// The page goes first: ShowBands lists its strips and looks bands up by their index, which must
// match the changed layout.
void TfmReportDesigner::LayoutChanged() {
  page_->Rebuild();
  actUndo_->setEnabled(document_.CanUndo());
  actRedo_->setEnabled(document_.CanRedo());
  RefreshProperties();
  ShowPageSetup();
  ShowBands();
}

// Searches by the stored key, so the answer does not depend on the language; -1 means the sheet
// has no such row.
int TfmReportDesigner::PropertyRow(const QString& key) const {
  for (int r = 0; r < grProperties_->rowCount(); ++r)
    if (grProperties_->item(r, kColumnProperty)->data(Qt::UserRole).toString() == key) return r;
  return -1;
}

// Builds the rows anew for the first selected component; with several selected, the others are not
// shown. An empty selection leaves the sheet empty.
void TfmReportDesigner::RefreshProperties() {
  refreshing_ = true;
  grProperties_->clearContents();
  grProperties_->setRowCount(0);
  std::vector<TReportComponent*> sel = document_.Selected();
  if (!sel.empty()) {
    TReportComponent& c = *sel.front();
    // The handlers below keep the name and not the component, which an edit may have removed by
    // the time they run.
    const QString name = c.Name;
    const auto props = TDesignDocument::PropertiesOf(c);
    grProperties_->setRowCount(static_cast<int>(props.size()));
    for (int r = 0; r < static_cast<int>(props.size()); ++r) {
      const TDesignProperty& p = props[static_cast<size_t>(r)];
      auto* key = new QTableWidgetItem(DesignerText(p.Key, language_));
      key->setData(Qt::UserRole, p.Key);
      // Enabled alone, without the editable flag, so the edit triggers of the table do not open
      // the name column.
      key->setFlags(Qt::ItemIsEnabled);
      grProperties_->setItem(r, kColumnProperty, key);
      const QString value = document_.Property(name, p.Key);
      QStringList choices;
      bool editable = false;
      switch (p.Type) {
        case TPropertyType::Boolean: choices = {QStringLiteral("True"), QStringLiteral("False")}; break;
        case TPropertyType::Choice: choices = p.Choices; break;
        // The blank entry in front lets the user take the value away again; fields, handlers and
        // groups have it too.
        case TPropertyType::Pipeline: choices = QStringList{QString()} + document_.PipelineNames(); break;
        case TPropertyType::Field:
          choices = QStringList{QString()} + document_.FieldNames(document_.EffectivePipeline(c));
          // A single entry is the blank one, which means that no fields are known.
          editable = choices.size() == 1;
          break;
        case TPropertyType::Handler: choices = QStringList{QString()} + document_.VariableHandlerNames(); break;
        case TPropertyType::Group: choices = QStringList{QString()} + document_.GroupNames(name); break;
        default: break;
      }
      if (p.Type == TPropertyType::Picture) {
        auto* button = new QPushButton(value.isEmpty() ? DesignerText(QStringLiteral("btnPicture"), language_) : value);
        button->setObjectName(QStringLiteral("btnPicture"));
        grProperties_->setCellWidget(r, kColumnValue, button);
        Connect(button, &QPushButton::clicked, [this, name] {
          QString file = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                      DesignerText(QStringLiteral("PictureFilter"), language_));
          // The file name is empty when the dialog was cancelled, and the picture then stays as it
          // is.
          if (!file.isEmpty()) document_.LoadPicture(name, file);
        });
      } else if (!choices.isEmpty()) {
        // The shared unbound combo: a fixed list (the owner's pipelines, a
        // pipeline's fields, its handlers), typed text only for a field of
        // a pipeline whose fields are not known yet.
        auto* combo = new TDBComboBox(nullptr, QStringLiteral("cbProperty") + p.Key);
        for (const QString& choice : choices) combo->AddItem(choice);
        combo->setEditable(editable);
        // A value outside the list, such as a field that the pipeline does not name, is added so
        // that the sheet shows what the component really holds.
        if (!choices.contains(value)) combo->AddItem(value);
        combo->setCurrentText(value);
        grProperties_->setCellWidget(r, kColumnValue, combo);
        const QString k = p.Key;
        Connect(combo, &QComboBox::activated, [this, combo, k] { SetPropertyFromSheet(k, combo->currentText()); });
        // Typed text is taken on Enter or when the focus leaves. If activated has already passed
        // on the same text, SetPropertyFromSheet finds it unchanged and makes no second edit.
        if (editable)
          Connect(combo->lineEdit(), &QLineEdit::editingFinished,
                  [this, combo, k] { SetPropertyFromSheet(k, combo->currentText()); });
      } else {
        grProperties_->setItem(r, kColumnValue, new QTableWidgetItem(value));
      }
    }
  }
  refreshing_ = false;
}

// Changes the first selected component, the one the sheet shows. An equal value is dropped, so
// opening and leaving a cell adds nothing to undo.
void TfmReportDesigner::SetPropertyFromSheet(const QString& key, const QString& value) {
  if (refreshing_) return;
  std::vector<TReportComponent*> sel = document_.Selected();
  if (sel.empty()) return;
  const QString name = sel.front()->Name;
  if (document_.Property(name, key) == value) return;
  try {
    document_.SetProperty(name, key, value);
  } catch (...) {
    // The sheet shows the value kept, once the error box was seen.
    QMetaObject::invokeMethod(this, [this] { RefreshProperties(); }, Qt::QueuedConnection);
    // Passed on so that the caller's error handling still runs; the queued refresh waits for the
    // event loop.
    throw;
  }
}

// Fills the boxes from the layout, which also discards values typed but not yet applied.
void TfmReportDesigner::ShowPageSetup() {
  const TPageSetup& p = document_.Layout().Page;
  refreshing_ = true;
  int paper = static_cast<int>(kPapers.indexOf(p.PaperName));
  // An unknown paper name gives -1 and is shown as the last entry, Custom.
  cbPaper_->setCurrentIndex(paper < 0 ? kPapers.size() - 1 : paper);
  sePaperWidth_->setValue(p.PaperWidth);
  sePaperHeight_->setValue(p.PaperHeight);
  // Set here as well, because the combo sends no signal when the index stays the same.
  sePaperWidth_->setEnabled(cbPaper_->currentText() == QLatin1String("Custom"));
  sePaperHeight_->setEnabled(cbPaper_->currentText() == QLatin1String("Custom"));
  cbOrientation_->setCurrentIndex(p.Orientation == TOrientation::Landscape ? 1 : 0);
  seMarginLeft_->setValue(p.MarginLeft);
  seMarginTop_->setValue(p.MarginTop);
  seMarginRight_->setValue(p.MarginRight);
  seMarginBottom_->setValue(p.MarginBottom);
  seColumns_->setValue(p.Columns);
  refreshing_ = false;
}

// Gathers all boxes into one change, so the document takes or refuses the page setup as a whole
// call.
void TfmReportDesigner::ApplyPageSetup() {
  TDesignDocument::TPageChange c;
  c.Paper = cbPaper_->currentText();
  c.Width = sePaperWidth_->value();
  c.Height = sePaperHeight_->value();
  c.Orientation = cbOrientation_->currentIndex() == 1 ? TOrientation::Landscape : TOrientation::Portrait;
  c.MarginLeft = seMarginLeft_->value();
  c.MarginTop = seMarginTop_->value();
  c.MarginRight = seMarginRight_->value();
  c.MarginBottom = seMarginBottom_->value();
  c.Columns = seColumns_->value();
  try {
    document_.SetPage(c);
  } catch (...) {
    // The boxes go back to the values in the document before the error is passed on.
    ShowPageSetup();
    throw;
  }
}

// Refills the tab after a change while keeping the user's place: the section, band, group and
// typed break field are read before their lists are cleared, and looked for again afterwards.
void TfmReportDesigner::ShowBands() {
  refreshing_ = true;
  const QString section = CurrentSection();
  cbSection_->clear();
  cbSection_->addItem(DesignerText(QStringLiteral("MainReport"), language_), QString());
  for (TReportComponent* c : document_.Layout().AllComponents())
    if (c->Kind() == TComponentKind::SubReport) cbSection_->addItem(c->Name, c->Name);
  // A sub-report that is gone gives -1, and the main report at entry 0 takes its place.
  int at = cbSection_->findData(section);
  cbSection_->setCurrentIndex(at < 0 ? 0 : at);
  // May be null, so each use below tests it; the boxes are then clear and the group list empty.
  TReportSection* s = document_.Section(CurrentSection());
  cbTitle_->setChecked(s && s->Band(TBandKind::Title));
  cbSummary_->setChecked(s && s->Band(TBandKind::Summary));
  cbColumnHeader_->setChecked(s && s->Band(TBandKind::ColumnHeader));
  cbColumnFooter_->setChecked(s && s->Band(TBandKind::ColumnFooter));
  const int band = cbBand_->currentIndex();
  cbBand_->clear();
  for (size_t i = 0; i < page_->Strips().size(); ++i)
    cbBand_->addItem(page_->Strips()[i].Caption, static_cast<int>(i));
  // The band is kept by position, not by identity: with index 5 and four strips left, the last
  // one, 3, is chosen.
  cbBand_->setCurrentIndex(std::clamp(band, 0, cbBand_->count() - 1));
  if (cbBand_->count() > 0)
    if (TReportBand* b = document_.Band(page_->Strips()[static_cast<size_t>(cbBand_->currentIndex())].Band))
      seBandHeight_->setValue(b->Height);
  const QString group = lbGroups_->currentItem() ? lbGroups_->currentItem()->text() : QString();
  lbGroups_->clear();
  if (s)
    for (const auto& g : s->Groups()) lbGroups_->addItem(g->Name);
  // Looked up by name, so a moved group stays selected; after a removal or a new name no group is
  // current.
  auto found = lbGroups_->findItems(group, Qt::MatchExactly);
  if (!found.isEmpty()) lbGroups_->setCurrentItem(found.front());
  const QString text = cbBreakField_->currentText();
  cbBreakField_->clear();
  if (s) cbBreakField_->addItems(document_.FieldNames(s->DataPipeline));
  cbBreakField_->setCurrentText(text);
  refreshing_ = false;
  // Must follow the reset of refreshing_, as ShowGroup returns at once while it is set.
  ShowGroup();
}

void TfmReportDesigner::ShowGroup() {
  if (refreshing_) return;
  TReportSection* s = document_.Section(CurrentSection());
  TReportGroup* g = s && lbGroups_->currentItem() ? s->FindGroup(lbGroups_->currentItem()->text()) : nullptr;
  // With no group selected the fields are left alone, so what was typed for a new group is not
  // lost.
  if (!g) return;
  edGroupName_->setText(g->Name);
  cbBreakField_->setCurrentText(g->BreakField);
  cbKeepTogether_->setChecked(g->KeepTogether);
  cbNewPage_->setChecked(g->NewPage);
  cbResetPageNo_->setChecked(g->ResetPageNo);
}

bool TfmReportDesigner::FormKeyDown(QKeyEvent* key) {
  // Ctrl+S is every form's switch to Simplified Chinese, so saving has
  // the button alone; F9 previews as the preview button does.
  if (key->key() == Qt::Key_F9 && key->modifiers() == Qt::NoModifier) {
    document_.Preview(this);
    return true;
  }
  return false;
}

// Reads what WriteSettings stores, so the keys and the words for the values must agree in both. A
// missing entry gets the default given here.
void TfmReportDesigner::ReadSettings() {
  IniFile ini(setup_.SettingsFile.toStdString());
  auto read = [&](const char* key, const QString& def) {
    return QString::fromStdU16String(
        ini.ReadString(kSection.toStdU16String(), QString::fromLatin1(key).toStdU16String(), def.toStdU16String()));
  };
  // Anything but Normal, a missing entry included, opens the window maximised.
  const bool maximised = read("State", QStringLiteral("Maximized")) != QLatin1String("Normal");
  bool ok = false;
  // ok tells whether Left is a number, which it is not when missing. A missing width or height
  // becomes 0 and fails the size test below.
  const int l = read("Left", {}).toInt(&ok), t = read("Top", {}).toInt(), w = read("Width", {}).toInt(),
            h = read("Height", {}).toInt();
  // A stored size of 100 or less either way is not used, and the form keeps its own.
  if (ok && w > 100 && h > 100) setGeometry(l, t, w, h);
  normalGeometry_ = maximised ? std::optional<QRect>() : std::optional<QRect>(QRect(l, t, w, h));
  // Kept for FormShow, which applies the maximised state.
  startMaximised_ = maximised;
  actGrid_->setChecked(read("Grid", QStringLiteral("True")) != QLatin1String("False"));
  // Needed besides setChecked, which sends no signal when nothing changes: the action starts
  // unchecked while the page starts with its grid on, so a stored False would otherwise leave the
  // grid drawn.
  page_->SetShowGrid(actGrid_->isChecked());
  const int tab = read("PropertyPage", QStringLiteral("0")).toInt();
  // The stored index is tested against the tabs there are; one out of range leaves the current
  // tab.
  if (tab >= 0 && tab < pcPages_->count()) pcPages_->setCurrentIndex(tab);
}

void TfmReportDesigner::WriteSettings() {
  IniFile ini(setup_.SettingsFile.toStdString());
  // The folder may not exist on a first run and is made before any value is written.
  QDir().mkpath(QFileInfo(setup_.SettingsFile).absolutePath());
  auto write = [&](const char* key, const QString& value) {
    ini.WriteString(kSection.toStdU16String(), QString::fromLatin1(key).toStdU16String(), value.toStdU16String());
  };
  // For a maximised window the restored size is stored, so a later return to normal does not get
  // the size of the full screen.
  const QRect g = isMaximized() ? normalGeometry() : geometry();
  write("State", isMaximized() ? QStringLiteral("Maximized") : QStringLiteral("Normal"));
  write("Left", QString::number(g.left()));
  write("Top", QString::number(g.top()));
  write("Width", QString::number(g.width()));
  write("Height", QString::number(g.height()));
  write("Grid", page_->ShowGrid() ? QStringLiteral("True") : QStringLiteral("False"));
  write("PropertyPage", QString::number(pcPages_->currentIndex()));
}

void TfmReportDesigner::FormShow() {
  if (startMaximised_) {
    // Added to the present state, so other window flags are kept.
    setWindowState(windowState() | Qt::WindowMaximized);
  } else if (!normalGeometry_ || normalGeometry_->width() <= 100) {
    // Centred on the screen at its own size.
    if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  }
  // The arrow keys then work on the page without a click first.
  page_->setFocus();
}

// True lets the form close. Unsaved changes are asked about: yes closes after a successful save,
// no drops them, and cancel or any other answer keeps the form open.
bool TfmReportDesigner::FormCloseQuery() {
  if (!document_.Modified()) return true;
  switch (MessageService().Show({QStringLiteral("SaveChanges"), DesignerText(QStringLiteral("SaveChanges"), language_),
                                 mtConfirmation, {mbYes, mbNo, mbCancel}, 0, language_})) {
    case mrYes:
      try {
        document_.Save();
      } catch (...) {
        // Not saved: the window stays open with the changes.
        HandleException();
        return false;
      }
      return true;
    case mrNo: return true;
    default: return false;
  }
}

// The window settings are stored whether the layout changes were saved or dropped.
void TfmReportDesigner::FormClose() { WriteSettings(); }
