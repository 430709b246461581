/*
 * Drives a real TMainForm through its menu actions, buttons, labels and key events, and checks
 * what it shows, stores and asks. The form reads the settings file, the locale and the edition
 * while it is being built, so a test sets these first and then calls Open(). Message boxes go to a
 * scripted responder, while exits and web pages go to hooks that only count or record, so nothing
 * leaves the test process. Language, user, data path, edition and application font belong to the
 * whole process, and a test that changes them has to put them back for those that follow.
 */
#include "shell/main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include "shell/about_box.h"
#include "core/base/app_globals.h"
#include "core/company/data_module.h"
#include "core/base/link_label.h"
#include "core/base/program_environment.h"
#include "platform/ui/form_font.h"
#include "platform/ui/message_box_service.h"
#include "platform/ui/scripted_responder.h"
#include "platform/ui/status_bar.h"
#include "tests/support/test_folder.h"

namespace {

// Holds the one QApplication that widgets need before they can be created. SetUp runs before the
// first test and TearDown after the last, so the tests share it.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static;
    // locals would be gone once SetUp returns.
    static int argc = 1;
    static char name[] = "qvs_app_tests";
    static char* argv[] = {name, nullptr};
    // An application made elsewhere in the same test program is used as it is. app_ then stays
    // null and TearDown deletes nothing, which leaves that application to its owner.
    if (!QApplication::instance()) app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
// The initialiser runs before main, so the environment is registered by the time the tests start.
// GoogleTest takes ownership of the object, and nothing here may delete it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Sets an environment variable for the life of the object and then restores what was there. Scopes
// on the same variable nest, because the inner one is destroyed first and gives back the outer
// one's value.
class EnvScope {
 public:
  EnvScope(const char* name, const std::string& value) : name_(name) {
    // The old value is copied at once, since the setenv below may invalidate the pointer that
    // getenv returned. had_ tells a variable that was set but empty from one that was not set at
    // all.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~EnvScope() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name has to outlive the scope; string literals do.
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// A program folder with an optional settings file, the user's temporary
// folder inside the test folder, and a locale.
class MainFormTest : public ::testing::Test {
 protected:
  // The variables are set in the initialiser list, before any form exists, so temporary files and
  // user data land inside the test folder. The default argument gives GoogleTest the constructor
  // without arguments that it needs; a test wanting another locale opens an inner EnvScope.
  explicit MainFormTest(const char* locale = "en_US.UTF-8")
      : tmpdir_("TMPDIR", (tmp_ / "sys").string()),
        xdg_("XDG_DATA_HOME", (tmp_ / "xdg").string()),
        locale_("LC_ALL", locale) {
    std::filesystem::create_directories(tmp_ / "prog");
    std::filesystem::create_directories(tmp_ / "sys");
    std::filesystem::create_directories(tmp_ / "data");
  }

  // The interface language belongs to the whole process: put it back for
  // the tests that run after this one.
  void TearDown() override { LangDispatcher().SetActiveLanguage(langEnglish); }

  QString Folder() const { return Q(tmp_ / "prog"); }
  QString DataFolder() const { return Q(tmp_ / "data"); }
  // Replaces the whole file, so anything an earlier start wrote there, such as the till id, is
  // gone. Call it before Open(), because the form reads its settings when it is created. A failed
  // ASSERT here leaves only this helper, and the calling test runs on.
  void WriteSettings(const std::string& text) {
    QFile f(Q(tmp_ / "data" / "krv4.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.c_str());
  }
  // Reads the file again through its own TProInifile, so the result is what was really stored and
  // not what a form holds in memory. A missing file or entry gives an empty string.
  QString StoredLanguage() {
    TProInifile p;
    p.SetFileName(SettingsFileName(DataFolder()));
    p.SetSection("COMMON");
    p.SetEntry("Language");
    return p.Text();
  }
  // Builds the form and swaps the two hooks that would reach outside the test. They are set only
  // after the constructor has run. Both capture the fixture, so the form must not outlive it;
  // tests keep it in a local.
  std::unique_ptr<TMainForm> Open() {
    auto form = std::make_unique<TMainForm>(Folder(), DataFolder());
    form->OnTerminate = [this] { ++terminated_; };
    // Returning true tells the form that the page was shown; false would mean that there is
    // nothing to show it with.
    form->OnOpenUrl = [this](const QUrl& url) {
      opened_.push_back(url);
      return true;
    };
    return form;
  }
  // Sends only the press, straight to the target and synchronously, so the effect can be checked
  // on the next line and no window manager has to give the widget the focus.
  static void Key(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(target, &press);
  }
  // Link labels have no click() to call as buttons do, so a left press and release are sent at a
  // point just inside the widget. The release carries no held buttons, as in a real click.
  static void Click(QWidget* w) {
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
  }
  // Looks a component up by object name and reads its caption in the way its type offers: a menu
  // has a title, the others a text. An unknown name or another type is reported as a failure but
  // returns an empty string, so the test goes on.
  static QString Text(TMainForm& f, const char* name) {
    QObject* o = f.findChild<QObject*>(QString::fromLatin1(name));
    if (auto* m = qobject_cast<QMenu*>(o)) return m->title();
    if (auto* a = qobject_cast<QAction*>(o)) return a->text();
    if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(o)) return l->text();
    ADD_FAILURE() << "no component " << name;
    return {};
  }

  // Members are built in this order and destroyed in reverse. The folder must come first because
  // the variable scopes take their paths from it, and it goes last, after the environment has been
  // restored.
  qvs_test::TempFolder tmp_;
  EnvScope tmpdir_;
  EnvScope xdg_;
  EnvScope locale_;
  // Stands in for the message boxes: a test gives the answer before it triggers the question, then
  // reads the recorded keys and texts.
  TScriptedResponder responder_;
  // Counts over the whole test, not per form: two forms that exit one after the other give 1 and
  // then 2.
  int terminated_ = 0;
  std::vector<QUrl> opened_;
};

// One start of the program: the stored value and the locale going in, and everything that must
// follow from them. An empty stored value writes a "Language=" line with nothing after it, while
// nullptr writes no file.
struct LanguageCase {
  const char* stored;  // nullptr: no settings file at all
  const char* locale;
  int language;
  const char* code;
  const char* title;
  const char* transactions;
  const char* salesButton;
  const char* user;
  const char* help;
};

// A stored language beats the locale, so "1" under zh_TW starts in English. No file and an empty
// entry both fall back to the locale, where Taiwan and Hong Kong give 2, China and Singapore give
// 3. A stored number that is no language, here 7, gives English even under zh_CN and does not fall
// back to the system's.
TEST_F(MainFormTest, StartsInTheStoredLanguageElseTheSystems) {
  const LanguageCase cases[] = {
      {nullptr, "zh_TW.UTF-8", 2, "BIG5", "Tillmora 零售管理系統", "交易(&T)", "銷售管理", "使用者名稱: ", "qvst.hlp"},
      {"", "zh_HK", 2, "BIG5", "Tillmora 零售管理系統", "交易(&T)", "銷售管理", "使用者名稱: ", "qvst.hlp"},
      {nullptr, "zh_CN.UTF-8", 3, "GB", "Tillmora 零售管理系统", "交易(&T)", "销售管理", "用户名称: ", "qvss.hlp"},
      {"", "zh_SG", 3, "GB", "Tillmora 零售管理系统", "交易(&T)", "销售管理", "用户名称: ", "qvss.hlp"},
      {nullptr, "en_GB.UTF-8", 1, "English", "Tillmora Retailing System", "&Transactions", "Sales Control",
       "User Name: ", "qvse.hlp"},
      {"1", "zh_TW", 1, "English", "Tillmora Retailing System", "&Transactions", "Sales Control", "User Name: ",
       "qvse.hlp"},
      {"2", "en_US", 2, "BIG5", "Tillmora 零售管理系統", "交易(&T)", "銷售管理", "使用者名稱: ", "qvst.hlp"},
      {"3", "en_US", 3, "GB", "Tillmora 零售管理系统", "交易(&T)", "销售管理", "用户名称: ", "qvss.hlp"},
      {"7", "zh_CN", 1, "English", "Tillmora Retailing System", "&Transactions", "Sales Control", "User Name: ",
       "qvse.hlp"},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(std::string(c.stored ? c.stored : "(no file)") + " / " + c.locale);
    // The previous case's start has left a settings file behind; without the removal, the "no
    // file" cases would not be what they claim.
    QFile::remove(SettingsFileName(DataFolder()));
    if (c.stored) WriteSettings(std::string("[COMMON]\nLanguage=") + c.stored + "\n");
    // Hides the fixture's own locale for this pass only; the end of the loop body puts it back.
    EnvScope locale("LC_ALL", c.locale);
    // Set before the form is opened, so that the status panels already have a user and a path to
    // show.
    UserId = "CLERK";
    DataPath = "/data/shop1";
    auto form = Open();
    form->show();
    EXPECT_EQ(LangDispatcher().ActiveLanguage(), c.language);
    EXPECT_EQ(LanguageCode, c.code);
    EXPECT_EQ(form->windowTitle(), U(c.title));
    EXPECT_EQ(Application().Title, U(c.title));
    EXPECT_EQ(Text(*form, "Transactions1"), U(c.transactions));
    EXPECT_EQ(Text(*form, "fcBGIBtnSales"), U(c.salesButton));
    EXPECT_EQ(Text(*form, "PanelUserName"), U(c.user) + "CLERK");
    // Only the end is compared, because the words before the path change with the language.
    EXPECT_TRUE(Text(*form, "PanelDataPath").endsWith("/data/shop1"));
    EXPECT_EQ(Application().HelpFile, Folder() + "/" + c.help);
    EXPECT_EQ(TillId, "1");
    // Starting stores nothing about the language.
    EXPECT_EQ(StoredLanguage(), c.stored ? QString::fromLatin1(c.stored) : QString());
  }
  // These globals outlive the form; left set, they would show up in the status panels of later
  // tests.
  UserId.clear();
  DataPath.clear();
}

TEST_F(MainFormTest, StartWritesTillIdAndPreparesTheTempFolder) {
  auto form = Open();
  TProInifile p;
  p.SetFileName(SettingsFileName(DataFolder()));
  p.SetSection("RETAILING");
  p.SetEntry("TILLID");
  EXPECT_EQ(p.Text(), "1");
  EXPECT_TRUE(TempPath.endsWith("/Qvs4Temp/"));
  EXPECT_TRUE(TempPath.startsWith(Q(tmp_ / "sys")));
  // TempPath ends in a slash, as checked above, so the folder name is appended without one.
  EXPECT_TRUE(QDir(TempPath + "SendOut").exists());
  EXPECT_FALSE(InsertingItemLine);
  EXPECT_FALSE(ImportingData);
  // Everything the start writes is in the data folder; the program folder
  // (a build tree, maybe) gets nothing.
  EXPECT_TRUE(QDir(DataFolder() + "/DATA").exists());
  EXPECT_TRUE(QDir(Folder()).isEmpty());
  // A company folder named in the settings is used as it is; no DATA is made.
  std::filesystem::remove_all(tmp_ / "data" / "DATA");
  WriteSettings("[COMMON]\nMCOMPATH=" + (tmp_ / "shops").string() + "\n");
  auto again = Open();
  // The first start had made DATA, which is why it was deleted before this second start; otherwise
  // the leftover would fail the check.
  EXPECT_FALSE(QDir(DataFolder() + "/DATA").exists());
}

// Ctrl+B, Ctrl+S and Ctrl+E choose Traditional Chinese, Simplified Chinese and English. One key
// press must reach the menu, the page labels, the tool tips, the help file name and every other
// open window, whichever window received it.
TEST_F(MainFormTest, CtrlKeysSwitchEveryOpenForm) {
  WriteSettings("[COMMON]\nLanguage=1\n");
  auto form = Open();
  form->show();
  // A second window, built before the first switch, shows that forms already open are translated
  // in place.
  TAboutBox about(form.get());
  about.show();

  Key(form.get(), Qt::Key_B);
  EXPECT_EQ(LanguageCode, "BIG5");
  EXPECT_EQ(Text(*form, "FileMaintenance1"), U("檔案維護(&M)"));
  EXPECT_EQ(Text(*form, "SalesMemoEntry1Label"), U("銷售單輸入 (F2)"));
  EXPECT_EQ(form->findChild<QToolButton*>("tbCreate")->toolTip(), U("建立新的公司資料"));
  EXPECT_EQ(about.windowTitle(), U("關於"));
  EXPECT_EQ(about.Version->text(), U("版本: 4.2.0"));
  EXPECT_EQ(Application().HelpFile, Folder() + "/qvst.hlp");

  Key(form.get(), Qt::Key_S);
  EXPECT_EQ(LanguageCode, "GB");
  EXPECT_EQ(about.windowTitle(), U("关于"));
  // No user is logged on, so the panel holds the caption alone.
  EXPECT_EQ(Text(*form, "PanelUserName"), U("用户名称: "));

  // The about box's own keys switch the main window as well.
  about.activateWindow();
  about.setFocus();
  Key(&about, Qt::Key_E);
  EXPECT_EQ(LanguageCode, "English");
  EXPECT_EQ(Text(*form, "FileMaintenance1"), "File &Maintenance");

  // A plain "b" is no language key.
  Key(form.get(), Qt::Key_B, Qt::NoModifier);
  EXPECT_EQ(LanguageCode, "English");
  // Switching is not storing.
  EXPECT_EQ(StoredLanguage(), "1");
}

// Choosing a language in the menu changes only the running program; the settings file changes only
// after a Yes to the question of the default-language command.
TEST_F(MainFormTest, LanguageMenuSwitchesAndSetDefaultStores) {
  WriteSettings("[COMMON]\nLanguage=1\n");
  auto form = Open();
  form->Action("ChineseBIG51")->trigger();
  EXPECT_EQ(LangDispatcher().ActiveLanguage(), 2);

  responder_.Answer(mrNo);
  form->Action("SetDefaultLanguage1")->trigger();
  EXPECT_EQ(StoredLanguage(), "1");
  responder_.Answer(mrYes);
  form->Action("SetDefaultLanguage1")->trigger();
  EXPECT_EQ(StoredLanguage(), "2");
  // No ends the matter after one question, while Yes brings the question and then a confirmation,
  // which makes three keys for two triggers.
  EXPECT_EQ(responder_.Keys(), QStringList({"SetLanguage", "SetLanguage", "SetLanguageOk"}));
  EXPECT_EQ(responder_.Messages().back().Text, U("繁體中文 現在是預設語言!"));

  form->Action("English1")->trigger();
  EXPECT_EQ(LanguageCode, "English");
}

// Every question is answered with No, so no confirmation follows and the last recorded message is
// the question itself. It also keeps the settings without a language.
TEST_F(MainFormTest, SetDefaultLanguageNamesTheLanguageInItsOwnWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"English1", "Do you want to set English to be default language?"},
      {"ChineseBIG51", "您要將 繁體中文 設為預設語言嗎?"},
      {"ChineseGB1", "您要将 简体中文 设为默认语言吗?"},
  };
  auto form = Open();
  for (const auto& [item, question] : cases) {
    form->Action(item)->trigger();
    responder_.Answer(mrNo);
    form->Action("SetDefaultLanguage1")->trigger();
    EXPECT_EQ(responder_.Messages().back().Text, U(question));
  }
}

// The first form starts without a stored language under a Simplified Chinese locale, so leaving
// stores 3. The second has 1 stored and is switched to 2 before leaving, and the stored 1 stays.
TEST_F(MainFormTest, ExitStoresTheLanguageOnlyWhenNoneIsStored) {
  {
    EnvScope locale("LC_ALL", "zh_CN.UTF-8");
    auto form = Open();
    form->show();
    form->Action("Exit1")->trigger();
    EXPECT_EQ(terminated_, 1);
    // The hook only counts, so the window must have been taken off the screen by the form itself.
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(StoredLanguage(), "3");
  }
  {
    WriteSettings("[COMMON]\nLanguage=1\n");
    auto form = Open();
    form->Action("ChineseBIG51")->trigger();
    form->Action("Exit1")->trigger();
    EXPECT_EQ(terminated_, 2);
    EXPECT_EQ(StoredLanguage(), "1");
  }
  // Leaving through the menu asks nothing; the button in the group does, as the next test shows.
  EXPECT_TRUE(responder_.Messages().empty());
}

// After No nothing may have happened: no exit, the window still up and no language stored. After
// Yes the button does what the menu's Exit does, including storing 1 for English because none was
// stored.
TEST_F(MainFormTest, ExitButtonAsksFirst) {
  auto form = Open();
  form->show();
  auto* exit = form->findChild<QToolButton*>("fcBGIBtnExit");
  responder_.Answer(mrNo);
  exit->click();
  EXPECT_EQ(terminated_, 0);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(StoredLanguage(), "");

  responder_.Answer(mrYes);
  exit->click();
  EXPECT_EQ(terminated_, 1);
  EXPECT_EQ(StoredLanguage(), "1");
  EXPECT_EQ(responder_.Keys(), QStringList({"Exit", "Exit"}));
  EXPECT_EQ(responder_.Messages()[0].Text, "Do you want to exist from Tillmora Retailing System?");
  EXPECT_EQ(responder_.Messages()[0].Type, mtConfirmation);
}

TEST_F(MainFormTest, ButtonGroupShowsItsPage) {
  auto form = Open();
  form->show();
  EXPECT_EQ(form->pcMain->currentWidget()->objectName(), "tsSales");
  EXPECT_TRUE(form->findChild<QToolButton*>("fcBGIBtnSales")->isChecked());
  // Sales comes last because it is the page shown at the start: by then other pages have been up,
  // so its button has to bring it back.
  const std::pair<const char*, const char*> cases[] = {
      {"fcBGIBtnPurchase", "tsPurchase"}, {"fcBGIBtnStock", "tsStock"},     {"fcBGIBtnFiles", "tsFiles"},
      {"fcBGIBtnTools", "tsTools"},       {"fcBGIBtnImportExport", "tsImport"}, {"fcBGIBtnSales", "tsSales"},
  };
  for (const auto& [button, page] : cases) {
    auto* b = form->findChild<QToolButton*>(button);
    b->click();
    EXPECT_EQ(form->pcMain->currentWidget()->objectName(), page) << button;
    EXPECT_TRUE(b->isChecked());
  }
  EXPECT_FALSE(form->findChild<QToolButton*>("fcBGIBtnBlank1")->isEnabled());
}

// A command with no registered handler must answer with a message, whether it is started from the
// menu, a page label or the tool bar. The message names the caption and not the component:
// CustomerPaymentEntry1 appears as "Account Receivable Payment Entry".
TEST_F(MainFormTest, CommandWithoutItsWindowSaysSo) {
  auto form = Open();
  // Commands whose windows are built, taken away to stand for ones that are not.
  CommandDispatcher().Unregister("BankReconciliation1");
  CommandDispatcher().Unregister("CustomerPaymentEntry1");
  form->Action("CustomerPaymentEntry1")->trigger();
  // The label is built only in an edition that offers the command, so this test needs
  // ProgramEdition to be such a one when it starts; otherwise there is no widget to click.
  Click(form->findChild<TLinkLabel*>("BankReconciliation1Label"));
  form->findChild<QToolButton*>("tbOpen")->click();
  // A fatal check, because the lines below index three messages.
  ASSERT_EQ(responder_.Keys(), QStringList({"NotAvailable", "NotAvailable", "NotAvailable"}));
  EXPECT_EQ(responder_.Messages()[0].Text, "\"Account Receivable Payment Entry\" is not available yet.");
  EXPECT_EQ(responder_.Messages()[1].Text, "\"Bank Reconciliation\" is not available yet.");
  EXPECT_EQ(responder_.Messages()[2].Text, "\"Open a Company Data\" is not available yet.");

  responder_.Clear();
  form->Action("ChineseBIG51")->trigger();
  form->Action("BankReconciliation1")->trigger();
  // The caption inside the message follows the language too, not only the sentence around it.
  EXPECT_EQ(responder_.Messages().at(0).Text, U("「銀行對帳」尚未提供。"));
}

// A page has two triggers for a command, the picture button and the link label, and the menu is a
// third. All three must hand the same menu entry to the handler, seen here as the same name and
// function number three times.
TEST_F(MainFormTest, PageTriggersRunTheRegisteredCommand) {
  auto form = Open();
  // The commands check rights first; internal work passes every check.
  Tdm data(Tdm::Options{Folder(), DataFolder(), nullptr});
  data.NoChecking = true;
  QStringList ran;
  CommandDispatcher().Register("VendorFile1", [&](TMainFormBase&, const TMenuEntry& e) {
    ran << QString::fromLatin1(e.Name) + ":" + QString::number(e.FunctionNo);
  });
  form->findChild<QToolButton*>("VendorFile1Btn")->click();
  Click(form->findChild<TLinkLabel*>("VendorFile1Label"));
  form->Action("VendorFile1")->trigger();
  // The handler writes to the local list, so it must be taken out of the process-wide dispatcher
  // before that list goes away.
  CommandDispatcher().Unregister("VendorFile1");
  EXPECT_EQ(ran, QStringList({"VendorFile1:22000", "VendorFile1:22000", "VendorFile1:22000"}));
  // A refused right or a missing handler would have left a message here.
  EXPECT_TRUE(responder_.Messages().empty());
}

// Walks the menu table and checks each entry against the texts and the built form, so a new entry
// is covered without touching the loop. Text columns are 1 for English, 2 for Traditional and 3
// for Simplified Chinese, and both translations must differ from the English caption.
TEST_F(MainFormTest, MenuHasEveryCommandWithCaptionsShortcutsAndVisibility) {
  auto form = Open();
  const TTextTable texts = MainFormTexts();
  for (const TMenuEntry& e : MainMenuEntries()) {
    const QString key = QString::fromLatin1(e.Name) + ".Caption";
    SCOPED_TRACE(key.toStdString());
    ASSERT_TRUE(texts.Contains(key));
    EXPECT_NE(texts.Text(key, 2), texts.Text(key, 1));
    EXPECT_NE(texts.Text(key, 3), texts.Text(key, 1));
    // Submenus and commands are looked up separately. A menu shows or hides through its
    // menuAction, so both kinds end up as an action that can be asked the same thing.
    QAction* a = e.IsMenu ? form->Menu(e.Name)->menuAction() : form->Action(e.Name);
    ASSERT_NE(a, nullptr);
    // The help items follow the help files (below).
    if (e.Kind != TCommandKind::HelpContents && e.Kind != TCommandKind::HelpOnHelp) {
      EXPECT_EQ(a->isVisible(), Offered(e, ProgramEdition));
    }
    // An entry with a page name also has a link label on that page, found under the component name
    // plus "Label", with a caption of its own.
    if (*e.Page) {
      EXPECT_TRUE(texts.Contains(QString::fromLatin1(e.Name) + "Label.Caption"));
      EXPECT_NE(form->findChild<TLinkLabel*>(QString::fromLatin1(e.Name) + "Label"), nullptr);
    }
  }
  EXPECT_EQ(form->Action("SalesMemoEntry1")->shortcut(), QKeySequence(Qt::Key_F2));
  EXPECT_EQ(form->Action("SalesMemoPayment1")->shortcut(), QKeySequence(Qt::Key_F3));
  EXPECT_EQ(form->Action("LoginasOtherUser1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F1));
  EXPECT_EQ(FindMenuEntry("BackupData1")->FunctionNo, 90000);
  EXPECT_TRUE(FindMenuEntry("BackupData1")->Alone);
  EXPECT_EQ(FindMenuEntry("ImportDatafromOtherFormat1")->FunctionNo, 97150);
  EXPECT_EQ(QString(FindMenuEntry("UnitofMeasureFile1")->SysFilesPage), "tsUnit");
  EXPECT_EQ(Text(*form, "ImportDatafromOtherFormat1Label"), "Import Data from Other Fromat File");
  EXPECT_EQ(Text(*form, "CreateCompany1"), "&Create a Company  Data");
  // Without help files the help items stay hidden.
  EXPECT_FALSE(form->Action("Contents1")->isVisible());
  EXPECT_FALSE(form->Action("HowtoUseHelp1")->isVisible());
  EXPECT_FALSE(form->Menu("Edit1")->menuAction()->isVisible());
  // The form was never shown, so isVisible() would be false for any of its widgets. isVisibleTo
  // asks whether the button would appear if the form did.
  EXPECT_FALSE(form->findChild<QToolButton*>("tbEdit")->isVisibleTo(form.get()));
}

// The back office offers the ledger's windows, the control accounts, the
// chart and the two reports that the till's stored window state hides; the
// till keeps that state.
TEST_F(MainFormTest, TheBackOfficeOffersTheCommandsTheTillHides) {
  const char* const kBackOffice[] = {"GeneralLedgerControl1", "TransferVoucherEntry1", "BankReconciliation1",
                                     "CustomerPaymentEntry1",  "ControlAccountsFile1",  "AccountPayableVoucher1",
                                     "StockMonthlySalesReport1", "ChartofAccountFile1"};
  const char* const kPageLabels[] = {"TransferVoucherEntry1Label", "BankReconciliation1Label",
                                     "CustomerPaymentEntry1Label", "ChartofAccountFile1Label"};
  // The edition is a global, so it is kept here and put back after the loop.
  const QString Before = ProgramEdition;
  for (const bool BackOffice : {true, false}) {
    SCOPED_TRACE(BackOffice ? "krv" : "qvs");
    // Has to be set before Open(), since the menu and the pages are built for the edition while
    // the form is created.
    ProgramEdition = BackOffice ? QStringLiteral("KRV") : QStringLiteral("QVS");
    auto form = Open();
    form->show();
    for (const char* Name : kBackOffice) {
      const TMenuEntry* e = FindMenuEntry(Name);
      ASSERT_NE(e, nullptr) << Name;
      QAction* a = e->IsMenu ? form->Menu(Name)->menuAction() : form->Action(Name);
      EXPECT_EQ(a->isVisible(), BackOffice) << Name;
    }
    // On the pages a command that is not offered has no label at all, whereas its menu action
    // exists and is merely hidden.
    for (const char* Label : kPageLabels)
      EXPECT_EQ(form->findChild<TLinkLabel*>(QString::fromLatin1(Label)) != nullptr, BackOffice) << Label;
    // The ledger's page has its button only in the back office.
    auto* Ledger = form->findChild<QToolButton*>("fcBGIBtnVoucher");
    ASSERT_NE(Ledger, nullptr);
    EXPECT_EQ(Ledger->isVisibleTo(form.get()), BackOffice);
    if (BackOffice) {
      Ledger->click();
      EXPECT_EQ(form->pcMain->currentWidget()->objectName(), "tsVoucher");
      EXPECT_EQ(Text(*form, "fcBGIBtnVoucher"), "General Ledger Control");
      EXPECT_EQ(Text(*form, "ChartofAccountFile1"), "&Chart of Account File");
    }
    // What both editions hide stays hidden.
    EXPECT_FALSE(form->Action("PaymentTemsFile1")->isVisible());
    // The chart is behind its own right.
    EXPECT_EQ(FindMenuEntry("ChartofAccountFile1")->FunctionNo, 20000);
  }
  ProgramEdition = Before;
}

TEST_F(MainFormTest, HelpItemsShowAndOpenTheHelpPageWhenOneIsThere) {
  // The file stays empty, because only its presence counts.
  auto touch = [this](const char* name) {
    QFile f(Folder() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  };
  // A WinHelp file alone is nothing this system can open.
  touch("qvse.hlp");
  // The temporary form lives until the end of this statement, so the file added next is seen by a
  // fresh start.
  EXPECT_FALSE(Open()->Action("Contents1")->isVisible());

  touch("qvss.htm");
  // Only the Simplified Chinese page exists while the program runs in English, which is enough for
  // the help items to appear.
  auto form = Open();
  EXPECT_TRUE(form->Action("Contents1")->isVisible());
  EXPECT_TRUE(form->Action("HowtoUseHelp1")->isVisible());
  EXPECT_FALSE(form->Action("SearchforHelpOn1")->isVisible());
  // The page of the language when it is there, else one that is.
  form->Action("Contents1")->trigger();
  // Added while the form is already open: the next command must find it, so the page is chosen at
  // each call and not once at the start.
  touch("qvse.htm");
  form->Action("HowtoUseHelp1")->trigger();
  form->Action("ChineseGB1")->trigger();
  form->Action("Contents1")->trigger();
  const QString page = QUrl::fromLocalFile(Folder() + "/qv").toString();
  // First the only page there is, then the English one as soon as it exists, then the Simplified
  // Chinese one after the switch.
  EXPECT_EQ(opened_, (std::vector<QUrl>{QUrl(page + "ss.htm"), QUrl(page + "se.htm"), QUrl(page + "ss.htm")}));
  EXPECT_TRUE(responder_.Messages().empty());
}

// Each captioned button must be at least as large as its size hint, in all three languages and at
// 12 points, so that no caption is cut off.
TEST_F(MainFormTest, ButtonCaptionsAreWholeInALargerFont) {
  const QFont before = QApplication::font();
  QFont large = before;
  large.setPointSize(12);
  // Comes before Open(), because the form takes its point size from the application font when it
  // is built.
  QApplication::setFont(large);
  auto form = Open();
  form->show();
  for (int language = 1; language <= 3; ++language) {
    LangDispatcher().SetActiveLanguage(language);
    // Lets the posted layout work run, so that the sizes measured below belong to the new
    // captions.
    QApplication::processEvents();
    const char* names[] = {"", "english", "traditional", "simplified"};
    form->grab().save(QStringLiteral(QVS_SCREENSHOT_DIR) + "/main_form_12pt_" + names[language] + ".png");
    for (QToolButton* b : form->fcBGMain->findChildren<QToolButton*>()) {
      // Buttons without a caption have nothing that could be cut off.
      if (b->text().isEmpty()) continue;
      EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString() << " " << language;
      EXPECT_GE(b->height(), b->sizeHint().height()) << b->objectName().toStdString();
    }
  }
  // The buttons line up in one column.
  auto* sales = form->findChild<QToolButton*>("fcBGIBtnSales");
  auto* import = form->findChild<QToolButton*>("fcBGIBtnImportExport");
  EXPECT_EQ(sales->width(), import->width());
  // The application font is shared by the whole process, so later tests need the old one back.
  QApplication::setFont(before);
}

// A family name in the settings is used with the application's own point size, "default" takes the
// system's title font, and an empty entry gives the built-in family. Every case needs a new form,
// because the setting is read at the start.
TEST_F(MainFormTest, FontSettingNamesTheFormFont) {
  WriteSettings("[COMMON]\nFont=Tahoma\n");
  {
    auto form = Open();
    EXPECT_EQ(form->font().families().value(0), "Tahoma");
    EXPECT_EQ(FormFont().families().value(0), "Tahoma");
    EXPECT_EQ(FormFont().pointSizeF(), QApplication::font().pointSizeF());
  }
  WriteSettings("[COMMON]\nFont=default\n");
  {
    auto form = Open();
    EXPECT_EQ(form->font().families().value(0), QFontDatabase::systemFont(QFontDatabase::TitleFont).family());
  }
  WriteSettings("[COMMON]\nFont=\n");
  auto form = Open();
  EXPECT_EQ(form->font().families().value(0), kFormFontFamily);
}

// The shop page carries a letter for the language: sshop.htm in Simplified Chinese, eshop.htm in
// English. The FAQ page opened under Traditional Chinese is plain faq.htm.
TEST_F(MainFormTest, WebCommandsOpenThePageOfTheLanguage) {
  WriteSettings("[COMMON]\nLanguage=3\n");
  auto form = Open();
  form->Action("OnlinePurchase1")->trigger();
  form->Action("English1")->trigger();
  form->Action("OnlinePurchase1")->trigger();
  form->Action("ChineseBIG51")->trigger();
  form->Action("FAQsonWeb1")->trigger();
  form->Action("OnlineRemoteSupportWebsite1")->trigger();
  ASSERT_EQ(opened_.size(), 4u);
  EXPECT_EQ(opened_[0].toString(), form->MakerSite + "sshop.htm");
  EXPECT_EQ(opened_[1].toString(), form->MakerSite + "eshop.htm");
  EXPECT_EQ(opened_[2].toString(), form->MakerSite + "faq.htm");
  EXPECT_TRUE(opened_[3].toString().endsWith("/client/"));
}

// The list and the table are both held to 102 entries and every listed key must be in the table,
// so a missing text and an extra one both fail. Adding a message means extending the list and both
// counts.
TEST_F(MainFormTest, SharedMessagesHaveAllKeysInThreeLanguages) {
  const char* keys[] = {
      "AbortRecord", "AddClass", "AddCreditStatus", "AddDeliveryMethods", "AddDistrict", "AddMethods",
      "AddUnit", "AppendAC", "CantCopy", "CantCreateFolder", "ClearAllData", "ClearAllData2", "ClearAllTransation",
      "ClearAllTransation2", "ConfirmYearEnd", "CreateAcChart", "DataPath", "DeleteRecord", "DelPayment", "DelStockOpening",
      "DelVendorOpening", "DupBillNo", "DupKey", "EDITKEYORRECDELETED", "EDITLOCKED", "EDITRECLOCKFAILED",
      "EditRecord", "Exit", "HaveBal", "HighMinPrice", "InputAmt", "InputClient", "InputCode", "InputCur",
      "InputNo", "InputQty", "InputStock", "InputVendor", "InvaildCardDate", "InvaildCardNo",
      "InvaildCardType", "InvaildClientCode", "InvaildCurRate", "InvaildStockCode", "InvaildVendorCode",
      "KEYORRECDELETED", "KEYVIOL", "Language", "LessSaftyQty", "LOCKED", "LowMaxPrice", "MaxPrice",
      "MemExpired", "MinPrice", "MoreUser", "NewRecordError", "NoData", "NoEdit", "NoItem", "NoPeriod", "NoRecord",
      "NoRecordFound", "NoRight", "NotActive", "NotBal", "NotInPeriod", "NoZero", "NoZero2", "OBPaid",
      "OpeningDeleted", "OverPay", "OverShipedQty", "PeriodLocked", "POSTKEYORRECDELETED", "POSTLOCKED",
      "PrintVoucher", "RecalAccountCode", "RecalClientCode", "RecalInvPayment", "RecalPurPayment",
      "RecalStockCode", "RecalVendorCode", "RECLOCKFAILED", "ReplaceNo", "ResaveDBN", "ResaveDBNNo",
      "ResaveVoucher", "ResaveVoucherNo", "SavedToOutbox", "SaveRecord", "SelectACCode", "SelectBankCode", "SetLanguage",
      "SetLanguageOk", "StockNotActive", "TblCorrupt", "Title", "UpgradeData", "UpgradeProgram", "UsedBy", "User",
      "YearEnd"};
  ASSERT_EQ(std::size(keys), 102u);
  const TTextTable messages = TTextTable::Load(":/core/shared_messages.lang");
  EXPECT_EQ(messages.Count(), 102);
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(messages.Contains(key));
    for (int language = 2; language <= 3; ++language)
      EXPECT_NE(messages.Text(key, language), messages.Text(key, 1));
  }
  // Texts the windows show exactly as they stand.
  EXPECT_EQ(messages.Text("NoRight", 1), "Access Denied! - You have no permissions!");
  EXPECT_EQ(messages.Text("NoRight", 2), U("您未獲授權使用此功能, 請聯絡系統管理員!"));
  EXPECT_EQ(messages.Text("NoData", 3), U("没有资料产生报表!"));
  EXPECT_EQ(messages.Text("DupKey", 1), "Unable to post: Duplicate  code!");
  EXPECT_EQ(messages.Text("User", 1), "User Name: ");
  EXPECT_EQ(messages.Text("RecalInvPayment", 1), "Processing Sales Invoice: %s ");
  EXPECT_EQ(messages.Text("RecalInvPayment", 3), U("正在处理销售发票: %s"));
  // Other windows find the shared texts through their own component.
  auto form = Open();
  TsiCustomLang other;
  EXPECT_EQ(other.GetText("OBPaid"),
            "There is opening invoice which had benn paid by voucher, so you can't delete it!");
}

TEST_F(MainFormTest, WritesAPictureOfTheMainWindowInEachLanguage) {
  const QString dir = QStringLiteral(QVS_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  UserId = "ADMIN";
  DataPath = "/srv/qvs/shop1";
  auto form = Open();
  form->show();
  // Languages count from 1, so the empty first name only fills index 0.
  const char* names[] = {"", "main_form_english.png", "main_form_traditional.png", "main_form_simplified.png"};
  for (int language = 1; language <= 3; ++language) {
    LangDispatcher().SetActiveLanguage(language);
    QApplication::processEvents();
    const QPixmap picture = form->grab();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(dir + "/" + names[language]));
  }
  // The Report Center menu open, in Traditional Chinese.
  LangDispatcher().SetActiveLanguage(2);
  QMenu* reports = form->Menu("AccountPayableReports1");
  // The menu is never popped up, so it has to be given its size before it can be drawn into a
  // picture.
  reports->adjustSize();
  EXPECT_TRUE(reports->grab().save(dir + "/main_form_menu_traditional.png"));
  UserId.clear();
  DataPath.clear();
}

// The Help menu with its items and the default-language question as the
// running program shows them, in each language.
TEST_F(MainFormTest, WritesPicturesOfTheHelpMenuAndTheLanguageQuestion) {
  const QString dir = QStringLiteral(QVS_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  // With a page for each language the help items are visible and appear in the picture.
  for (const char* page : {"qvse.htm", "qvst.htm", "qvss.htm"}) {
    QFile f(Folder() + "/" + page);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  auto form = Open();
  form->show();
  TMessageBoxService boxes;
  // Puts real message boxes in place of the scripted responder for this test, so that the question
  // can be photographed.
  TMessageServiceScope real(boxes);
  const char* names[] = {"", "english", "traditional", "simplified"};
  for (int language = 1; language <= 3; ++language) {
    LangDispatcher().SetActiveLanguage(language);
    QMenu* help = form->Menu("Help1");
    help->adjustSize();
    EXPECT_TRUE(help->grab().save(dir + "/main_form_help_" + names[language] + ".png"));

    // Fresh for each language: if no box appears the text stays empty and the check after the
    // trigger fails.
    QString question;
    // The question blocks inside trigger() in an event loop of its own, so the timer has to be
    // started first. It fires once that loop runs and finds the box as the active modal widget.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      question = box->text();
      box->adjustSize();
      box->grab().save(dir + "/main_form_set_language_" + names[language] + ".png");
      // The box must be closed in any case, or trigger() would never return. No is preferred, and
      // reject() serves when there is no such button.
      for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QMessageBox::NoRole) return b->click();
      box->reject();
    });
    form->Action("SetDefaultLanguage1")->trigger();
    EXPECT_TRUE(question.contains(form->siLangRT1.GetText("LanguageName"))) << question.toStdString();
  }
  // Three questions were closed without a Yes, so no default language may have been stored.
  EXPECT_EQ(StoredLanguage(), "");
}

}  // namespace
