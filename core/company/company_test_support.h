#pragma once

// What the tests of the company and log-on windows share: a Qt
// application, folders with small creating scripts (only the tables these
// windows touch, so that a company is made in a moment), and a driver for
// modal windows.

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/base/settings_file.h"
#include "core/company/create_scripts.h"
#include "core/company/data_module.h"
#include "core/company/user_password.h"
#include "engine/components/engine.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace company_test {

inline void EnsureApplication() {
  static int argc = 1;
  static char name[] = "qvs_app_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

inline QString Q(const std::filesystem::path& Path) { return QString::fromStdString(Path.string()) + u'/'; }

// The statements of a creating script that make the named tables.
inline std::u16string ScriptOf(const std::vector<TScriptStatement>& All, const std::set<std::u16string>& Tables) {
  std::vector<TScriptStatement> Kept;
  for (const TScriptStatement& S : All)
    for (const std::u16string& T : Tables)
      if (S.Status == u"Creating table " + T) Kept.push_back(S);
  return ScriptText(Kept);
}

// A program folder with the small scripts, a data folder with the
// settings file and a temporary folder. Passwords hash with one round.
struct Folders {
  qvs_test::TempFolder Root;
  std::filesystem::path Program = Root / "program";
  std::filesystem::path Data = Root / "data";
  std::filesystem::path Temp = Root / "temp";
  TProInifile Profile;

  // FullCatalog: the catalog with its function list and template chart,
  // which the users window needs.
  explicit Folders(bool FullCatalog = false) {
    EnsureApplication();
    std::filesystem::create_directories(Program);
    std::filesystem::create_directories(Data);
    std::filesystem::create_directories(Temp);
    std::ofstream(Program / "createdb.sql", std::ios::binary)
        << ToUtf8(ScriptOf(CreateDbStatements(), {u"company", u"users", u"rights", u"period", u"default"}));
    std::ofstream(Program / "mcom.sql", std::ios::binary)
        << ToUtf8(FullCatalog ? McomScript() : ScriptOf(McomStatements(), {u"mcom"}));
    Profile.SetFileName(QString::fromStdString((Data / "krv4.ini").string()));
    TempPath = Q(Temp);
    SetUserPasswordIterations(1);
  }
  ~Folders() {
    DataPath.clear();
    UserId.clear();
    LanguageCode.clear();
  }
  // Profile: the settings file, or none to take the main window's.
  Tdm::Options Options(bool OwnProfile = true) {
    return Tdm::Options{Q(Program), Q(Data), OwnProfile ? &Profile : nullptr};
  }
  void SetSetting(const char* Section, const char* Key, const QString& Value) {
    Profile.SetSection(QString::fromLatin1(Section));
    Profile.SetEntry(QString::fromLatin1(Key));
    Profile.SetText(Value);
  }
};

// A sample company shipped beside the program, as the build leaves one in
// "DATA/<Name>/" of the program folder: here a company of the folder's
// creating script, named CompanyName (unnamed when empty, so that opening
// it runs the first-run windows). DataPath is left as it was.
inline void MakeShippedSample(Folders& F, const char* Name, const QString& CompanyName = {}) {
  const QString Was = DataPath;
  DataPath = Q(F.Program / "DATA" / Name);
  {
    Tdm Maker(F.Options());
    Maker.ConnectMCOM();
    if (!Maker.ConnectDatabase()) throw std::runtime_error("the shipped sample was not made");
    if (!CompanyName.isEmpty())
      Maker.ExecSQL(Maker.dbKRV, QStringLiteral("UPDATE Company SET ENAME = ") + TVODEngine::QuotedSQLStr(CompanyName));
    Maker.dbKRV.Close();
    Maker.dbUNO.Close();
    Maker.dbMCOM.Close();
    Maker.VODEngine1.Close();
  }
  DataPath = Was;
}

// Steps that act on modal windows as they come up: each waits until the
// active modal window passes its test, then acts. The script moves to the
// next step and arms the next look before acting, since acting may open
// the next modal window and wait in it (a timer does not fire again while
// its own slot runs, so every look is a timer of its own).
class ModalScript {
 public:
  using Test = std::function<bool(QWidget*)>;
  using Act = std::function<void(QWidget*)>;

  ~ModalScript() { *Alive = false; }
  ModalScript& Then(Test When, Act Do) {
    Steps.push_back({std::move(When), std::move(Do)});
    if (Steps.size() == 1) Arm();
    return *this;
  }
  template <class W>
  ModalScript& When(std::function<void(W*)> Do) {
    return Then([](QWidget* M) { return qobject_cast<W*>(M) != nullptr; },
                [Do](QWidget* M) { Do(qobject_cast<W*>(M)); });
  }
  bool Done() const { return Next == Steps.size(); }

 private:
  void Arm() {
    std::shared_ptr<bool> Living = Alive;
    QTimer::singleShot(10, [this, Living] {
      if (*Living) Poll();
    });
  }
  void Poll() {
    if (Done()) return;
    Arm();
    QWidget* Modal = QApplication::activeModalWidget();
    if (Modal == nullptr || !Modal->isVisible() || !Steps[Next].first(Modal)) return;
    const Act Do = Steps[Next].second;
    ++Next;
    Do(Modal);
  }

  std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
  std::vector<std::pair<Test, Act>> Steps;
  size_t Next = 0;
};

// Types a text into a control key by key, as a person would.
inline void Type(QWidget* Target, const QString& Text) {
  for (const QChar C : Text) {
    const int Key = C.isLetter() ? C.toUpper().unicode() : C.unicode();
    QKeyEvent Press(QEvent::KeyPress, Key, Qt::NoModifier, QString(C));
    QApplication::sendEvent(Target, &Press);
    QKeyEvent Release(QEvent::KeyRelease, Key, Qt::NoModifier, QString(C));
    QApplication::sendEvent(Target, &Release);
  }
}

inline void Key(QWidget* Target, int Key, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
  QKeyEvent Press(QEvent::KeyPress, Key, Mods);
  QApplication::sendEvent(Target, &Press);
}

// The first-run windows of a new company (company information, currency,
// numbers, preferences) stood in for by commands that only note their
// turn, for tests whose subject lies elsewhere. Made after the main window,
// which registers the real ones; gone, the commands have no handler.
class FirstRunStandIns {
 public:
  static constexpr const char* kNames[] = {"CompanyInformation1", "CurrencyFile1", "SystemNumber1", "SystemSetup1"};
  FirstRunStandIns() {
    for (const char* Name : kNames)
      CommandDispatcher().Register(QString::fromLatin1(Name), [this](TMainFormBase&, const TMenuEntry& E) {
        Ran.push_back(QString::fromLatin1(E.Name));
      });
  }
  ~FirstRunStandIns() {
    for (const char* Name : kNames) CommandDispatcher().Unregister(QString::fromLatin1(Name));
  }
  FirstRunStandIns(const FirstRunStandIns&) = delete;
  FirstRunStandIns& operator=(const FirstRunStandIns&) = delete;
  std::vector<QString> Ran;
};

inline QString ScreenshotDir() {
  const QString Dir = QStringLiteral(QVS_SCREENSHOT_DIR);
  QDir().mkpath(Dir);
  return Dir;
}

// Saves a window with its caption drawn above it: off screen a window has
// no title bar of its own to show.
inline void SaveWindowPicture(QWidget* W, const QString& File) {
  const QPixmap Body = W->grab();
  const int Bar = W->fontMetrics().height() + 10;
  QPixmap Shot(Body.width(), Body.height() + Bar);
  Shot.fill(QColor(0xdd, 0xe4, 0xee));
  QPainter Paint(&Shot);
  Paint.setFont(W->font());
  Paint.drawText(QRect(8, 0, Body.width() - 16, Bar), Qt::AlignVCenter | Qt::AlignLeft, W->windowTitle());
  Paint.drawPixmap(0, Bar, Body);
  Paint.end();
  Shot.save(File);
}

// A picture of the next progress window ("fmProStatus") after Arm: when it
// first names a step, else when it closes.
class ProgressPicture : public QObject {
 public:
  ProgressPicture() { qApp->installEventFilter(this); }
  ~ProgressPicture() override { qApp->removeEventFilter(this); }
  void Arm(QString File) {
    FFile = std::move(File);
    FTaken = false;
  }
  bool Taken() const { return FTaken; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    auto* W = qobject_cast<QWidget*>(Watched);
    if (FTaken || FFile.isEmpty() || W == nullptr || W->objectName() != QLatin1String("fmProStatus")) return false;
    if ((Event->type() == QEvent::WindowTitleChange && !W->windowTitle().isEmpty()) || Event->type() == QEvent::Hide) {
      SaveWindowPicture(W, FFile);
      FTaken = true;
    }
    return false;
  }

 private:
  QString FFile;
  bool FTaken = false;
};

}  // namespace company_test
