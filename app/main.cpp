// The program's entry: splash, settings, main window, message loop.

#include <QApplication>
#include <cstdio>
#include <memory>

#include "core/app_globals.h"
#include "core/data_module.h"
#include "core/logon_form.h"
#include "core/main_form.h"
#include "core/mcom_form.h"
#include "core/program_shell.h"
#include "core/splash_form.h"
#include "platform/lang/message_service.h"
#include "platform/ui/guard.h"
#include "platform/ui/message_box_service.h"

namespace {

// Without a display Qt ends the program with an abort and a message about
// platform plugins; say plainly what is missing and how to go on.
bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fputs(
        "qvs is a desktop program and needs a graphical display, but neither DISPLAY nor\n"
        "WAYLAND_DISPLAY is set. Start it from a desktop session, through a remote desktop\n"
        "or \"ssh -X\", or on a virtual display: xvfb-run qvs\n",
        stderr);
    return 1;
  }
  QApplication app(argc, argv);
  TMessageBoxService messageBoxes;
  TMessageServiceScope messages(messageBoxes);

  // The busy cursor is registered before any window exists.
  const QString folder = ApplicationFolder();
  RegisterBusyCursor(folder);

  auto splash = std::make_unique<TSplashForm>();
  splash->show();
  splash->repaint();
  QApplication::processEvents();

  Application().Title = QStringLiteral("Tillmora Retailing System");
  Application().HelpFile = QStringLiteral("qvst.hlp");

  // What the program writes lives in the user's data folder, never beside
  // the program, which may be a build tree or a folder the user cannot
  // write.
  QString dataFolder;
  if (!Guarded([&] { dataFolder = UserDataFolder(); })) return 1;
  Guarded([&] { AdoptSettingsFromProgramFolder(folder, dataFolder); });

  std::unique_ptr<TMainForm> mainForm;
  if (!Guarded([&] { mainForm = std::make_unique<TMainForm>(folder, dataFolder); })) return 1;

  // The main data module: the engine and the company databases, which the
  // company window opens.
  std::unique_ptr<Tdm> dataModule;
  if (!Guarded([&] { dataModule = std::make_unique<Tdm>(Tdm::Options{folder, dataFolder, nullptr}); })) return 1;

  // Company control and log-on live from here to exit; creating the
  // company window opens the company catalog.
  std::unique_ptr<TfmMCOM> companyWindow;
  if (!Guarded([&] { companyWindow = std::make_unique<TfmMCOM>(*dataModule); })) return 1;
  fmMCOM = companyWindow.get();
  std::unique_ptr<TfmLogon> logonWindow;
  if (!Guarded([&] { logonWindow = std::make_unique<TfmLogon>(*dataModule); })) return 1;
  fmLogon = logonWindow.get();
  RegisterCompanyCommands();

  splash->hide();
  splash.reset();

  mainForm->show();
  return app.exec();
}
