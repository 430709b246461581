#pragma once

#include <QString>
#include <functional>

#include "core/base/settings_file.h"
#include "platform/lang/si_custom_lang.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/lang/text_table.h"

class QWidget;
class TDataSet;

// What the windows and data modules may ask of the main window: the texts
// every window shares (siLangRT1: the main window's captions and the shared
// messages), the language of all windows (siLangDispatcher1), the settings
// file (Profile1), the program's two folders, and the few things only the
// main window does. The main window of shell/ is the one implementation;
// nothing below the shell includes it, so a window never knows which
// windows sit above it.
class TMainFormBase {
 public:
  // programFolder: where what ships with the program lies (help pages,
  // the back-office marker); dataFolder: where the program writes (the
  // settings file, the default company folder). MainForm names the new
  // object from here on, so that other windows can read the settings file
  // while the main window is still being built.
  TMainFormBase(const QString& programFolder, const QString& dataFolder);
  TMainFormBase(const TMainFormBase&) = delete;
  TMainFormBase& operator=(const TMainFormBase&) = delete;
  virtual ~TMainFormBase();

  const QString& ProgramFolder() const { return programFolder_; }
  const QString& DataFolder() const { return dataFolder_; }

  TsiCustomLang siLangRT1;
  TsiLangDispatcher& siLangDispatcher1;
  TProInifile Profile1;

  // The window itself, to centre or own another window.
  virtual QWidget* Window() = 0;

  // Runs the command of a menu entry (menu item, page label or button,
  // tool bar); every error is shown and the program goes on.
  virtual void RunCommand(const QString& name) = 0;
  // The first-run commands the company take-over runs in turn.
  void CompanyInformation1Click() { RunCommand(QStringLiteral("CompanyInformation1")); }
  void CurrencyFile1Click() { RunCommand(QStringLiteral("CurrencyFile1")); }
  void SystemNumber1Click() { RunCommand(QStringLiteral("SystemNumber1")); }
  void SystemSetup1Click() { RunCommand(QStringLiteral("SystemSetup1")); }

  // The user and data-path panels in the active language.
  virtual void RefreshUserPanels() = 0;

  // The remark look-up (columns "Remark Code", "Description", "Detail
  // Description"). True when a remark was picked; the table then stands on
  // it.
  virtual bool LookupRemark(TDataSet* Remarks) = 0;

  // Company control: takes over the company just opened and logged on to;
  // an open that was refused, failed or whose log-on was cancelled lets
  // the company go.
  virtual void SetDataPath() = 0;
  virtual void CompanyClosed() noexcept = 0;
  // After the company's data were replaced under it (a restore): its
  // version is checked and the user logs on to it again, or picks another
  // company.
  virtual void LogOnAgain() = 0;

  // After a take-over with the back-office program beside this one: the
  // accounting-period set-up (only while the company's start or end date is
  // empty) and the chart check, which their subsystem puts here.
  std::function<void()> OnAccountingPeriodStart;
  std::function<void()> OnCheckAcChart;

 protected:
  QString programFolder_;
  QString dataFolder_;
};

// The program's main window while it exists.
extern TMainFormBase* MainForm;

// Loads the main window's text table: its captions and the shared messages.
TTextTable MainFormTexts();
