#include "shell/program_start.h"

#include <QApplication>

#include "accounting/accounting_data_module.h"
#include "core/base/app_globals.h"
#include "core/base/command_registry.h"
#include "core/company/data_module.h"
#include "shell/logon_form.h"
#include "shell/main_form.h"
#include "shell/company_control_form.h"
#include "shell/splash_form.h"
#include "pos/pos_data_module.h"
#include "platform/ui/guard.h"
#include "pos/tender_dialogs.h"
#include "trade/trade_data_module.h"
#include "trade/unit_price_dialog.h"

TProgramStart::TProgramStart() = default;

TProgramStart::~TProgramStart() {
  // The company commands reach the windows through the globals, which the
  // windows clear as they go.
  for (const char* Name : {"CreateCompany1", "OpenCompany1", "LoginasOtherUser1"})
    CommandDispatcher().Unregister(QString::fromLatin1(Name));
  TenderDialogs.reset();
  DmPOS.reset();
  LogonWindow.reset();
  CompanyWindow.reset();
  KLD.reset();
  VNT.reset();
  Dm.reset();
  MainForm.reset();
}

bool TProgramStart::Start(const Options& Given) {
  auto Splash = std::make_unique<TSplashForm>(Given.StartedAs);
  Splash->show();
  Splash->repaint();
  QApplication::processEvents();

  Application().Title = QStringLiteral("Tillmora Retailing System");
  Application().HelpFile = QStringLiteral("qvst.hlp");

  if (!Guarded([&] { MainForm = std::make_unique<TMainForm>(Given.ProgramFolder, Given.DataFolder); })) return false;
  // The main data module: the engine and the company databases, which the
  // company window opens.
  if (!Guarded([&] { Dm = std::make_unique<Tdm>(Tdm::Options{Given.ProgramFolder, Given.DataFolder, nullptr}); }))
    return false;
  if (!Guarded([&] {
        VNT = std::make_unique<TdmVNT>(*Dm);
        // The sales lines' last-price question; the data module itself
        // makes no window.
        VNT->SalesUnitPriceDialog = MakeUnitPriceDialog(*VNT);
      }))
    return false;
  if (!Guarded([&] { KLD = std::make_unique<TdmKLD>(*Dm); })) return false;
  // Company control and log-on live from here to exit; creating the
  // company window opens the company catalog.
  if (!Guarded([&] { CompanyWindow = std::make_unique<TfmMCOM>(*Dm); })) return false;
  fmMCOM = CompanyWindow.get();
  if (!Guarded([&] { LogonWindow = std::make_unique<TfmLogon>(*Dm); })) return false;
  fmLogon = LogonWindow.get();
  if (!Guarded([&] { DmPOS = std::make_unique<TdmPOS>(*Dm); })) return false;
  // The till and the memo payment screen share the three tender dialogs.
  if (!Guarded([&] { TenderDialogs = std::make_unique<TTenderDialogs>(); })) return false;
  RegisterCompanyCommands();

  Splash->hide();
  return true;
}
