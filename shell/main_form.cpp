/*
 * Builds the program's main window and carries out its commands. The menu and the links on the
 * pages are made from one table of entries, and their clicks meet those of the tool bar in
 * RunCommand, which finds the entry by name and hands it to RunEntry. The constructor makes the
 * controls first and then runs FormCreate, which reads the settings, picks the language and
 * installs the commands of the subsystems. A language change comes back through
 * siLangRT1ChangeLanguage, which renews titles, status panels and the help file. Handlers run
 * inside Guarded, so that an exception ends there and does not pass into Qt.
 */
#include "shell/main_form.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/about_box.h"
#include "core/base/app_globals.h"
#include "core/base/command_rights.h"
#include "core/company/data_module.h"
#include "core/base/link_label.h"
#include "core/base/program_environment.h"
#include "platform/rtl/exception.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/form_base.h"
#include "platform/ui/form_font.h"
#include "platform/ui/guard.h"
#include "platform/ui/lookup_dialog.h"
#include "platform/ui/status_bar.h"



namespace {

// The pages of pcMain, in page-index order.
constexpr const char* kPages[] = {"tsSales", "tsPurchase", "tsStock", "tsVoucher",
                                  "tsFiles", "tsTools",    "tsImport"};

struct TGroupButton {
  const char* Name;
  int Page;  // -1: no page (blank buttons, Exit)
  QStyle::StandardPixmap Icon;
};

// The buttons stand in the column in this order. Page is a position in kPages: fcBGIBtnFiles has
// 4, and kPages[4] is "tsFiles". A page moved in one table must be moved in the other as well.
constexpr TGroupButton kGroupButtons[] = {
    {"fcBGIBtnSales", 0, QStyle::SP_DialogApplyButton},
    {"fcBGIBtnPurchase", 1, QStyle::SP_ArrowDown},
    {"fcBGIBtnStock", 2, QStyle::SP_DriveHDIcon},
    // The ledger's page: only the back office shows it (the till's stored
    // window state has no button for it).
    {"fcBGIBtnVoucher", 3, QStyle::SP_FileIcon},
    {"fcBGIBtnFiles", 4, QStyle::SP_FileDialogDetailedView},
    {"fcBGIBtnTools", 5, QStyle::SP_ComputerIcon},
    {"fcBGIBtnImportExport", 6, QStyle::SP_BrowserReload},
    {"fcBGIBtnBlank1", -1, QStyle::SP_CustomBase},
    {"fcBGIBtnBlank2", -1, QStyle::SP_CustomBase},
    {"fcBGIBtnBlank3", -1, QStyle::SP_CustomBase},
    {"fcBGIBtnBlank4", -1, QStyle::SP_CustomBase},
};

// Runs parallel to kPages and is read with the same index in BuildPage; a page added there without
// an icon here would read past the end.
constexpr QStyle::StandardPixmap kPageIcons[] = {
    QStyle::SP_DialogApplyButton, QStyle::SP_ArrowDown,  QStyle::SP_DriveHDIcon, QStyle::SP_FileIcon,
    QStyle::SP_FileDialogDetailedView, QStyle::SP_ComputerIcon, QStyle::SP_BrowserReload};

// Keyboard lock states as the kernel's keyboard LEDs show them; a system
// without readable LEDs shows neither.
bool LedOn(const QString& suffix) {
  const QDir leds(QStringLiteral("/sys/class/leds"));
  // Linux names these entries like "input3::capslock", one for each keyboard, and one lit LED is
  // enough. The brightness file reads "0" when off and ends in a line break, hence the trimming. A
  // file that cannot be opened is passed over.
  for (const QString& name : leds.entryList({QStringLiteral("*::") + suffix}, QDir::Dirs | QDir::System)) {
    QFile f(leds.filePath(name) + QStringLiteral("/brightness"));
    if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed() != "0") return true;
  }
  return false;
}

QFont StatusFont() {
  QFont font;
  // The form font stands in where Arial is not installed.
  font.setFamilies({QStringLiteral("Arial"), QString::fromLatin1(kFormFontFamily)});
  font.setPixelSize(12);
  return font;
}

// The group's buttons keep the width of the widest caption of the active
// language (the column's layout lines them up), so that no caption is cut
// in a larger font or a longer language.
void FitToCaption(QToolButton* b) {
  b->setMinimumSize(170, 34);
  b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QPixmap TitlePicture() {
  QPixmap picture(560, 48);
  picture.fill(Qt::white);
  QPainter p(&picture);
  QFont font = FormFont();
  font.setPixelSize(30);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(0x1f, 0x4e, 0x8c));
  p.drawText(picture.rect().adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
             QStringLiteral("Tillmora"));
  p.setPen(QPen(QColor(0x6f, 0xa8, 0xdc), 3));
  p.drawLine(190, 38, 550, 38);
  return picture;
}

}  // namespace

TMainForm::TMainForm(const QString& programFolder, const QString& dataFolder, QWidget* parent)
    : QMainWindow(parent), TMainFormBase(programFolder, dataFolder) {
  setObjectName(QStringLiteral("MainForm"));
  setFont(FormFont());
  siLangDispatcher1.SetSharedLang(&siLangRT1);
  // Language 1 is active while the window loads; the stored one follows.
  siLangDispatcher1.SetActiveLanguage(langEnglish);

  // The controls must exist before the language handler is installed below, as it writes to the
  // status panels. The switch to English above comes too early to reach it.
  BuildMenu();
  BuildToolBar();
  BuildStatusBar();
  BuildPanelMain();
  siLangRT1.SetOwner(this);
  siLangRT1.OnChangeLanguage = [this](TsiCustomLang*) { siLangRT1ChangeLanguage(); };
  // The chart check of a back-office company after its take-over.
  OnCheckAcChart = [] {
    // Looked at when the check is called and not when the window is made, because dm can still be
    // null or have changed by then.
    if (dm != nullptr) dm->CheckAcChart();
  };

  Guarded([&] { FormCreate(); });

  // 512 is the height meant for the middle of the window. Menu, tool bar and status bar are added
  // on top; their size hints are used since nothing has been laid out yet.
  resize(780, 512 + menuBar()->sizeHint().height() + ToolBar1->sizeHint().height() +
                  fcStatusBar1->sizeHint().height());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  // Key preview: the window sees every key of its controls first.
  qApp->installEventFilter(this);
}

TMainForm::~TMainForm() {
  // The application outlives this window, so the filter comes off before the members it uses are
  // destroyed.
  qApp->removeEventFilter(this);
}

// Gives nullptr for an unknown name, and also for the name of a submenu, since those are kept
// apart in menus_. FormCreate uses the result unchecked and so relies on its two help entries
// being in the menu table.
QAction* TMainForm::Action(const QString& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

QMenu* TMainForm::Menu(const QString& name) const {
  auto it = menus_.find(name);
  return it == menus_.end() ? nullptr : it->second;
}

void TMainForm::FormCreate() {
  // Comes first: the language, the till number and the catalogue folder below are all read through
  // Profile1.
  Profile1.SetFileName(SettingsFileName(dataFolder_));

  // Section and entry together select the value that the next Text() or SetText() works on.
  Profile1.SetSection(QStringLiteral("COMMON"));
  Profile1.SetEntry(QStringLiteral("Language"));
  siLangDispatcher1.SetActiveLanguage(StartLanguage(Profile1.Text()));

  InsertingItemLine = false;
  ImportingData = false;
  // Every working window answers its menu items: each subsystem installs
  // its own commands.
  InstallCommands(*this);

  // Called directly too, so that title, language code and panels are filled even if choosing the
  // stored language brought no change.
  siLangRT1ChangeLanguage();

  // The items disappear only if there is no page in any language; a page missing when the item is
  // used is dealt with in OpenHelpPage.
  const bool help = AnyHelpPageExists(programFolder_);
  Action(QStringLiteral("Contents1"))->setVisible(help);
  Action(QStringLiteral("HowtoUseHelp1"))->setVisible(help);

  TillId = ReadTillId(Profile1);

  // The folders serve reports, exchange and the company list only later;
  // failing to make them must not keep the program from starting.
  Guarded([&] { TempPath = PrepareTempPath(dataFolder_); });
  // Guarded apart from the line above, so that a failure there does not keep this folder from
  // being prepared.
  Guarded([&] { CompanyCatalogFolder(Profile1, dataFolder_); });

  QFont formFont = font();
  Tdm::SystemFont(formFont);
  setFont(formFont);
  fcImagerTitle->setPixmap(TitlePicture());
}

void TMainForm::siLangRT1ChangeLanguage() {
  Application().Title = siLangRT1.GetText(QStringLiteral("Title"));
  setWindowTitle(Application().Title);
  // Kept for the web pages, whose address RunEntry makes from it.
  LanguageCode = siLangRT1.GetText(QStringLiteral("Language"));
  RefreshUserPanels();
  RefreshKeyPanels();
  Application().HelpFile = HelpFileFor(programFolder_, siLangDispatcher1.ActiveLanguage());
  // The look-up's column titles are made with it.
  remarkLookupStale_ = true;
}

// Lets the user pick a remark from the given dataset. The dialog is kept between calls and made
// again only after a language change or for another dataset. One that is still on screen is left
// as it is, since deleting it would take the window away from its own running Execute.
bool TMainForm::LookupRemark(TDataSet* Remarks) {
  if (wwLpDlgRemark != nullptr && !wwLpDlgRemark->isVisible() &&
      (remarkLookupStale_ || remarkLookupOver_ != Remarks)) {
    delete wwLpDlgRemark;
    wwLpDlgRemark = nullptr;
  }
  if (wwLpDlgRemark == nullptr) {
    // Lasts to the end of this block, so the normal cursor is back before the dialog opens.
    TBusyCursor busy;
    wwLpDlgRemark = new TDBLookupDialog(Remarks, this, QStringLiteral("wwLpDlgRemark"));
    wwLpDlgRemark->setWindowTitle(siLangRT1.GetText(QStringLiteral("wwLpDlgRemark.Caption")));
    wwLpDlgRemark->AddColumn(QStringLiteral("MCode"), 20, siLangRT1.GetText(QStringLiteral("RemarkCodeColumn")));
    wwLpDlgRemark->AddColumn(QStringLiteral("EName"), 60, siLangRT1.GetText(QStringLiteral("RemarkDescriptionColumn")));
    wwLpDlgRemark->AddColumn(QStringLiteral("EMemo"), 60, siLangRT1.GetText(QStringLiteral("RemarkDetailColumn")));
    wwLpDlgRemark->SetLookupField(QStringLiteral("MCode"));
    remarkLookupOver_ = Remarks;
    remarkLookupStale_ = false;
  }
  if (!Remarks->Active()) Remarks->Open();
  // Confirming the dialog over an empty table counts as no choice, so a caller told true has a row
  // to read.
  return wwLpDlgRemark->Execute() && !Remarks->IsEmpty();
}

void TMainForm::BuildMenu() {
  setMenuBar(new QMenuBar(this));
  menuBar()->setObjectName(QStringLiteral("MainMenu"));
  for (const TMenuEntry& e : MainMenuEntries()) {
    const QString name = QString::fromLatin1(e.Name);
    const QString parentName = QString::fromLatin1(e.Parent);
    // Looks only among menus made so far, so the table has to list a menu before its entries. A
    // menu without a parent goes on the bar; an action without one is still made and can be run by
    // name.
    QMenu* parentMenu = parentName.isEmpty() ? nullptr : Menu(parentName);
    if (e.IsMenu) {
      QMenu* m = parentMenu ? parentMenu->addMenu(QString()) : menuBar()->addMenu(QString());
      m->setObjectName(name);
      // An entry the edition does not offer is hidden and not left out, so Menu() and Action()
      // still find it.
      m->menuAction()->setVisible(Offered(e, ProgramEdition));
      menus_[name] = m;
      continue;
    }
    auto* a = new QAction(this);
    a->setObjectName(name);
    // An empty text means no shortcut. The pointer itself must not be null, as its first character
    // is read.
    if (*e.Shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(e.Shortcut)));
    a->setVisible(Offered(e, ProgramEdition));
    if (parentMenu) parentMenu->addAction(a);
    // Only the name is captured; the entry is looked up again at the click, the same way as for
    // buttons and links.
    connect(a, &QAction::triggered, this, [this, name] { RunCommand(name); });
    actions_[name] = a;
  }
}

void TMainForm::BuildToolBar() {
  ToolBar1 = addToolBar(QString());
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setIconSize(QSize(32, 32));
  auto make = [this](const char* name, QStyle::StandardPixmap icon, const char* command) {
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(45, 40);
    b->setIconSize(QSize(32, 32));
    b->setIcon(style()->standardIcon(icon));
    ToolBar1->addWidget(b);
    // tbEdit passes no command, so its click is connected to nothing.
    if (command) {
      const QString c = QString::fromLatin1(command);
      connect(b, &QToolButton::clicked, this, [this, c] { RunCommand(c); });
    }
    return b;
  };
  tbCreate = make("tbCreate", QStyle::SP_FileDialogNewFolder, "CreateCompany1");
  tbOpen = make("tbOpen", QStyle::SP_DialogOpenButton, "OpenCompany1");
  tbEdit = make("tbEdit", QStyle::SP_FileDialogContentsView, nullptr);
  // A tool bar hides a widget through its action, not the widget itself.
  for (QAction* a : ToolBar1->actions())
    if (ToolBar1->widgetForAction(a) == tbEdit) a->setVisible(false);
}

void TMainForm::BuildStatusBar() {
  fcStatusBar1 = new TStatusBar(this, QStringLiteral("fcStatusBar1"));
  setStatusBar(fcStatusBar1);
  fcStatusBar1->setSizeGripEnabled(false);
  // These names are the keys under which RefreshUserPanels and RefreshKeyPanels find the panels
  // again; a name changed here must be changed there.
  const std::pair<const char*, int> panels[] = {{"PanelUserName", 180}, {"PanelDataPath", 320},
                                                {"PanelNum", 50},       {"PanelCaps", 50},
                                                {"PanelOverWrite", 50}};
  for (const auto& [name, width] : panels) {
    QLabel* panel = fcStatusBar1->AddPanel(QString::fromLatin1(name), width);
    panel->setFont(StatusFont());
  }
}

void TMainForm::BuildPanelMain() {
  PanelMain = new QWidget(this);
  PanelMain->setObjectName(QStringLiteral("PanelMain"));
  // A child widget does not paint its own background unless told to, and the white set below would
  // have no effect.
  PanelMain->setAutoFillBackground(true);
  QPalette white = PanelMain->palette();
  white.setColor(QPalette::Window, Qt::white);
  PanelMain->setPalette(white);
  setCentralWidget(PanelMain);

  auto* outer = new QVBoxLayout(PanelMain);
  fcImagerTitle = new QLabel(PanelMain);
  fcImagerTitle->setObjectName(QStringLiteral("fcImagerTitle"));
  fcImagerTitle->setPixmap(TitlePicture());
  outer->addWidget(fcImagerTitle);

  auto* body = new QHBoxLayout();
  outer->addLayout(body, 1);

  fcBGMain = new QWidget(PanelMain);
  fcBGMain->setObjectName(QStringLiteral("fcBGMain"));
  auto* column = new QVBoxLayout(fcBGMain);
  column->setSpacing(2);
  column->setContentsMargins(0, 0, 0, 0);
  fcBGMainGroup = new QButtonGroup(this);
  // Keeps one button of the group pressed at a time, so it marks the page on show. Exit is left
  // out of the group further down and therefore does not release that button.
  fcBGMainGroup->setExclusive(true);
  for (const TGroupButton& g : kGroupButtons) {
    auto* b = new QToolButton(fcBGMain);
    b->setObjectName(QString::fromLatin1(g.Name));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FitToCaption(b);
    b->setIconSize(QSize(24, 24));
    b->setCheckable(true);
    // Page 3 is the ledger's; its button is made in every edition and hidden in this one.
    if (g.Page == 3) b->setVisible(ProgramEdition != u"QVS");
    if (g.Page >= 0) {
      b->setIcon(style()->standardIcon(g.Icon));
      const int page = g.Page;
      connect(b, &QToolButton::clicked, this, [this, page] { Guarded([&] { ShowPage(page); }); });
    } else {
      // Blank buttons only fill their place in the column: no icon, no handler and no way to press
      // them.
      b->setEnabled(false);
    }
    fcBGMainGroup->addButton(b);
    column->addWidget(b);
  }
  auto* exit = new QToolButton(fcBGMain);
  exit->setObjectName(QStringLiteral("fcBGIBtnExit"));
  exit->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  FitToCaption(exit);
  exit->setIconSize(QSize(24, 24));
  exit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  connect(exit, &QToolButton::clicked, this, [this] { Guarded([&] { fcBGIBtnExitClick(); }); });
  column->addWidget(exit);
  column->addStretch(1);
  body->addWidget(fcBGMain);

  pcMain = new QStackedWidget(PanelMain);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  // Adding the pages in table order makes the index in the stack equal to TGroupButton::Page,
  // which ShowPage relies on.
  for (int i = 0; i < static_cast<int>(std::size(kPages)); ++i)
    pcMain->addWidget(BuildPage(QString::fromLatin1(kPages[i]), i));
  body->addWidget(pcMain, 1);
}

QWidget* TMainForm::BuildPage(const QString& name, int index) {
  auto* page = new QWidget(pcMain);
  page->setObjectName(name);
  auto* layout = new QHBoxLayout(page);
  auto* picture = new QLabel(page);
  picture->setObjectName(name + QStringLiteral("Picture"));
  picture->setPixmap(style()->standardIcon(kPageIcons[index]).pixmap(64, 64));
  picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  picture->setFixedWidth(80);
  layout->addWidget(picture);

  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(4);
  layout->addLayout(grid, 1);
  int row = 0;
  for (const TMenuEntry& e : MainMenuEntries()) {
    // Skipped entries do not advance row, so an entry the edition lacks leaves no gap in the grid.
    if (e.IsMenu || name != QLatin1String(e.Page) || !Offered(e, ProgramEdition)) continue;
    const QString command = QString::fromLatin1(e.Name);
    // Long pages run in two columns so that every command stays in sight.
    const int column = row >= 8 ? 2 : 0;
    const int line = row >= 8 ? row - 8 : row;
    auto* button = new QToolButton(page);
    button->setObjectName(command + QStringLiteral("Btn"));
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    button->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    auto* label = new TLinkLabel(page, command + QStringLiteral("Label"));
    connect(button, &QToolButton::clicked, this, [this, command] { RunCommand(command); });
    connect(label, &TLinkLabel::Clicked, this, [this, command] { RunCommand(command); });
    grid->addWidget(button, line, column);
    grid->addWidget(label, line, column + 1);
    ++row;
  }
  // The row below the last command takes the spare height and keeps the commands at the top. With
  // 5 commands that is row 5; with 12 it is row 8, as the first column is full.
  grid->setRowStretch(std::min(row, 8), 1);
  // The spare width goes to the two label columns; the second stays empty on short pages.
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  return page;
}

void TMainForm::ShowPage(int index) { pcMain->setCurrentIndex(index); }

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  Guarded([&] { FormShow(); });
}

void TMainForm::FormShow() {
  ShowPage(0);
  // ShowPage changes only the stack, so the button is pressed separately. It is found by its name
  // in kGroupButtons and used unchecked.
  findChild<QToolButton*>(QStringLiteral("fcBGIBtnSales"))->setChecked(true);
  RefreshUserPanels();
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Qt sends this event when the window loses the focus as well as when it gains it; only the gain
  // is of interest.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) Guarded([&] { FormActivate(); });
}

void TMainForm::FormActivate() {
  // User, company and lock keys may all have changed while another window was in front, so
  // everything that shows them is renewed.
  ShowCompanyControl();
  PanelMain->show();
  RefreshUserPanels();
  RefreshKeyPanels();
}

void TMainForm::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  Guarded([&] { RefreshKeyPanels(); });
}

void TMainForm::RefreshUserPanels() {
  fcStatusBar1->SetPanelText(QStringLiteral("PanelUserName"), siLangRT1.GetText(QStringLiteral("User")) + UserId);
  // DataPath keeps the folder an open was tried on; it is not open.
  fcStatusBar1->SetPanelText(QStringLiteral("PanelDataPath"),
                             siLangRT1.GetText(QStringLiteral("DataPath")) +
                                 (companyLetGo_ ? siLangRT1.GetText(QStringLiteral("NoCompanyOpen")) : DataPath));
}

void TMainForm::RefreshKeyPanels() {
  auto set = [this](const char* panel, const QString& text) {
    QLabel* label = fcStatusBar1->Panel(QString::fromLatin1(panel));
    // Setting a label's text makes it repaint, and paintEvent comes through here; writing only
    // real changes keeps one repaint from causing the next.
    if (label->text() != text) label->setText(text);
  };
  set("PanelNum", LedOn(QStringLiteral("numlock")) ? siLangRT1.GetText(QStringLiteral("PanelNum")) : QString());
  set("PanelCaps", LedOn(QStringLiteral("capslock")) ? siLangRT1.GetText(QStringLiteral("PanelCaps")) : QString());
  set("PanelOverWrite", siLangRT1.GetText(overwrite_ ? QStringLiteral("PanelOverWrite")
                                                     : QStringLiteral("PanelInsert")));
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // The filter sits on the whole application and sees every event of every window, so anything but
  // keys is let through at once.
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
    return QMainWindow::eventFilter(watched, event);
  // Qt also delivers keys to window objects that are not widgets; the cast gives null for those.
  auto* w = qobject_cast<QWidget*>(watched);
  // Keys of other windows are theirs: every form switches language itself.
  if (!w || w->window() != this) return QMainWindow::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  bool used = false;
  Guarded([&] {
    if (event->type() == QEvent::KeyRelease) {
      // The LEDs are read on release, when the press has already been handled.
      if (key->key() == Qt::Key_NumLock || key->key() == Qt::Key_CapsLock) RefreshKeyPanels();
      return;
    }
    // A key travels up from the focused control: look at it only once.
    QWidget* focus = QApplication::focusWidget();
    // With the focus on a control of this window, only the event sent to that control counts;
    // otherwise only the one sent to the window itself. Without this test one press of Insert
    // could switch the mode twice, ending where it began.
    if (focus && focus->window() == this ? w != focus : w != this) return;
    // Keys of the number pad carry an extra modifier; with it removed, Insert there works like the
    // other one. The comparisons below are exact, so Ctrl+Shift+E does not switch the language.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier) {
      int language = 0;
      if (key->key() == Qt::Key_E) language = langEnglish;
      if (key->key() == Qt::Key_B) language = langTraditional;
      if (key->key() == Qt::Key_S) language = langSimplified;
      if (language) {
        siLangDispatcher1.SetActiveLanguage(language);
        // A used key is swallowed and does not reach the control.
        used = true;
      }
    } else if (mods == Qt::NoModifier && key->key() == Qt::Key_F1) {
      RunCommand(QStringLiteral("Contents1"));
      used = true;
    } else if (mods == Qt::NoModifier && key->key() == Qt::Key_Insert) {
      // Not marked as used, so the control with the focus still receives Insert.
      overwrite_ = !overwrite_;
      RefreshKeyPanels();
    }
  });
  return used || QMainWindow::eventFilter(watched, event);
}

void TMainForm::RunCommand(const QString& name) {
  Guarded([&] {
    const TMenuEntry* entry = FindMenuEntry(name);
    // Names come from the menu table or from the tool bar's texts; a misspelt one is reported at
    // the click by way of Guarded.
    if (!entry) throw Exception((QStringLiteral("No such command: ") + name).toStdU16String());
    RunEntry(*entry);
  });
}

void TMainForm::RunEntry(const TMenuEntry& e) {
  const QString name = QString::fromLatin1(e.Name);
  // Its triggers are off while no company is open; a shortcut or a caller
  // that still reaches it finds nothing to work on.
  if (companyLetGo_ && NeedsCompany(e)) return;
  // Installed commands take precedence over the kinds below, so a subsystem can take over an entry
  // without any change here.
  if (CommandDispatcher().Has(name)) {
    // Rights and the single-user test come before any window is made.
    RunCheckedCommand(*this, e);
    return;
  }
  // A window not built yet stays behind its right all the same: a user
  // without it hears "NoRight", as he will once the window exists.
  if (e.FunctionNo != 0 && dm != nullptr && !dm->CheckRead(e.FunctionNo)) {
    siLangRT1.MessageDlg(QStringLiteral("NoRight"), mtWarning, {mbOK});
    return;
  }
  switch (e.Kind) {
    case TCommandKind::Language:
      siLangDispatcher1.SetActiveLanguage(e.Arg);
      break;
    case TCommandKind::SetDefaultLanguage:
      SetDefaultLanguage1Click();
      break;
    case TCommandKind::HelpContents:
    case TCommandKind::HelpOnHelp:
      // One page per language says what the program does and how to begin;
      // it serves as the contents and as the help on help.
      OpenHelpPage(e);
      break;
    case TCommandKind::WebPage:
      // Arg means something else for each kind: here it is a position in WebPages(), for Language
      // it is the language number.
      OpenUrl(QUrl(MakerSite + WebPageFor(WebPages()[static_cast<size_t>(e.Arg)], LanguageCode)));
      break;
    case TCommandKind::RemoteSupport:
      OpenUrl(QUrl(RemoteSupportSite + QStringLiteral("/client/")));
      break;
    case TCommandKind::About:
      ShowModalForm<TAboutBox>(this);
      break;
    case TCommandKind::Exit:
      Exit1Click();
      break;
    case TCommandKind::Nothing:
      break;
    default:
      // A kind that has no installed command and no case above ends in a message instead of doing
      // nothing.
      NotAvailable(e);
      break;
  }
}

void TMainForm::OpenHelpPage(const TMenuEntry& e) {
  const QString page = ExistingHelpPage(programFolder_, siLangDispatcher1.ActiveLanguage());
  if (page.isEmpty()) NotAvailable(e);
  else OpenUrl(QUrl::fromLocalFile(page));
}

void TMainForm::NotAvailable(const TMenuEntry& e) {
  siLangRT1.MessageDlg(QStringLiteral("NotAvailable"), mtInformation, {mbOK},
                       {PlainCaption(QString::fromLatin1(e.Name))});
}

// Turns a caption into plain text for messages: "&Open..." becomes "Open". An unknown name gives
// an empty text.
QString TMainForm::PlainCaption(const QString& name) const {
  QString text;
  if (QAction* a = Action(name)) text = a->text();
  else if (QMenu* m = Menu(name)) text = m->title();
  QString plain;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Skips the mark and takes the character after it, so "A && B" gives "A & B". A single mark at
    // the very end is kept.
    if (text[i] == u'&' && i + 1 < text.size()) ++i;  // "&&" stands for one "&"
    plain += text[i];
  }
  // Chinese captions keep their access key in brackets: "銷售單輸入(&S)".
  static const QRegularExpression accessKey(QStringLiteral("\\([A-Z]\\)"));
  // Runs after the marks are gone, when "(&S)" has become "(S)", and before the dots are tested,
  // as the brackets may stand behind them.
  plain.remove(accessKey);
  if (plain.endsWith(QStringLiteral("..."))) plain.chop(3);
  return plain.trimmed();
}

void TMainForm::OpenUrl(const QUrl& url) {
  bool opened = false;
  {
    // The inner block ends the busy cursor before a message can be shown.
    TBusyCursor busy;
    // OnOpenUrl, if set, takes the place of the desktop, and its answer decides whether the
    // message appears.
    opened = OnOpenUrl ? OnOpenUrl(url) : QDesktopServices::openUrl(url);
  }
  // A desktop without a program for web pages says so only on the
  // console; the user gets the page's place to open it himself.
  if (!opened)
    siLangRT1.MessageDlg(QStringLiteral("NoBrowser"), mtInformation, {mbOK},
                         {url.isLocalFile() ? url.toLocalFile() : url.toString()});
}

void TMainForm::Terminate() {
  // With OnTerminate set, quitting is left entirely to it.
  if (OnTerminate) OnTerminate();
  else QCoreApplication::quit();
}

void TMainForm::Exit1Click() {
  DisconnectCompanyAtExit();
  Profile1.SetSection(QStringLiteral("COMMON"));
  Profile1.SetEntry(QStringLiteral("Language"));
  // Stores the language only if none is stored yet: a user who switches to Chinese in the first
  // session finds it at the next start, while a later switch does not replace a stored choice.
  // Section and entry are selected anew because Profile1 is shared.
  if (Profile1.Text().isEmpty()) Profile1.SetText(QString::number(siLangDispatcher1.ActiveLanguage()));
  CloseCatalogAtExit();
  Terminate();
  close();
}

void TMainForm::fcBGIBtnExitClick() {
  // The question belongs to this button; the Exit kind in RunEntry goes straight to Exit1Click.
  if (siLangRT1.MessageDlg(QStringLiteral("Exit"), mtConfirmation, {mbYes, mbNo}) == mrYes) Exit1Click();
}

void TMainForm::SetDefaultLanguage1Click() {
  // Number and name are both taken before the question, so a language switch made while it is open
  // does not change what gets stored.
  const int language = siLangDispatcher1.ActiveLanguage();
  // The language by its own name, as the question is asked in it.
  const QString name = siLangRT1.GetText(QStringLiteral("LanguageName"));
  if (siLangRT1.MessageDlg(QStringLiteral("SetLanguage"), mtInformation, {mbYes, mbNo}, {name}) != mrYes)
    return;
  // The same entry that FormCreate reads at the next start; the language now active is not
  // touched.
  Profile1.SetSection(QStringLiteral("COMMON"));
  Profile1.SetEntry(QStringLiteral("Language"));
  Profile1.SetText(QString::number(language));
  siLangRT1.MessageDlg(QStringLiteral("SetLanguageOk"), mtInformation, {mbOK}, {name});
}
