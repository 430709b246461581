#pragma once

#include <functional>
#include <map>

#include <QMainWindow>
#include <QUrl>

#include "core/base/command_registry.h"
#include "core/base/main_form_base.h"

class QAction;
class QButtonGroup;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolBar;
class QToolButton;
class TDBLookupDialog;
class TDataSet;
class TStatusBar;

// The main window: it lives from start-up to exit, carries the menu, the
// tool bar, the button group with its pages and the status bar, and owns
// the components every other window uses: the shared message texts
// (siLangRT1), the language of all windows (siLangDispatcher1) and the
// settings file (Profile1).
//
// Creating it reads the settings file: the stored language (else the
// system's), the till id (stored as "1" when missing), and prepares the
// temporary folder and the help file.
class TMainForm : public QMainWindow, public TMainFormBase {
  Q_OBJECT

 public:
  // programFolder: where what ships with the program lies (help pages,
  // the back-office marker); dataFolder: where the program writes (the
  // settings file, the default company folder), UserDataFolder() when run.
  TMainForm(const QString& programFolder, const QString& dataFolder, QWidget* parent = nullptr);
  ~TMainForm() override;

  QWidget* Window() override { return this; }

  QToolBar* ToolBar1 = nullptr;
  QToolButton* tbCreate = nullptr;
  QToolButton* tbOpen = nullptr;
  QToolButton* tbEdit = nullptr;
  TStatusBar* fcStatusBar1 = nullptr;
  QWidget* PanelMain = nullptr;
  QLabel* fcImagerTitle = nullptr;
  QWidget* fcBGMain = nullptr;
  QButtonGroup* fcBGMainGroup = nullptr;
  QStackedWidget* pcMain = nullptr;

  // The action or menu of a menu entry, by component name.
  QAction* Action(const QString& name) const;
  QMenu* Menu(const QString& name) const;

  void RunCommand(const QString& name) override;

  // Leaves the program: stores the language when none is stored yet.
  void Exit1Click();
  // The button group's Exit: the same after a Yes to "Exit".
  void fcBGIBtnExitClick();
  void SetDefaultLanguage1Click();

  void RefreshUserPanels() override;
  // Num Lock, Caps Lock and insert / overwrite.
  void RefreshKeyPanels();

  // How the program ends and how a web page is opened (false: there is
  // nothing to show it with); tests put their own here.
  std::function<void()> OnTerminate;
  std::function<bool(const QUrl&)> OnOpenUrl;
  // The maker's site (ending in "/") and the remote-support service.
  QString MakerSite = QStringLiteral("https://www.tillmora.example/");
  QString RemoteSupportSite = QStringLiteral("https://support.tillmora.example");

  // Company control: the company window at activation, taking over the
  // company just opened and logged on to, closing it all at exit
  // (company_takeover.cpp).
  void SetDataPath() override;
  // An open that was refused, failed or whose log-on was cancelled has let
  // the company go: no user, the data-path panel says that no company is
  // open, and the commands that work on a company are off until the next
  // take-over.
  void CompanyClosed() noexcept override;
  void LogOnAgain() override;
  bool CompanyLetGo() const { return companyLetGo_; }

  // The remark look-up (columns "Remark Code", "Description", "Detail
  // Description"), made over the remark table on first use and again
  // after a language switch. True when a remark was picked; the table
  // then stands on it.
  bool LookupRemark(TDataSet* Remarks) override;
  TDBLookupDialog* wwLpDlgRemark = nullptr;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowCompanyControl();
  void EnableCompanyCommands(bool On);
  void DisconnectCompanyAtExit() noexcept;
  void CloseCatalogAtExit() noexcept;
  bool companyControlUp_ = false;
  bool companyLetGo_ = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void FormActivate();
  void siLangRT1ChangeLanguage();
  void BuildMenu();
  void BuildToolBar();
  void BuildStatusBar();
  void BuildPanelMain();
  QWidget* BuildPage(const QString& name, int iconKind);
  void ShowPage(int index);
  void RunEntry(const TMenuEntry& entry);
  void NotAvailable(const TMenuEntry& entry);
  void OpenUrl(const QUrl& url);
  void Terminate();
  QString PlainCaption(const QString& name) const;

  void OpenHelpPage(const TMenuEntry& entry);

  TDataSet* remarkLookupOver_ = nullptr;
  bool remarkLookupStale_ = false;
  std::map<QString, QAction*> actions_;
  std::map<QString, QMenu*> menus_;
  bool overwrite_ = false;
};

// The back-office program beside this one ("krv", the marker of the
// back-office edition) switches on the accounting set-up.
bool BackOfficePresent(const QString& ProgramFolder);
