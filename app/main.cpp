// The program's entry: splash, settings, main window, message loop.

#include <QApplication>
#include <cstdio>

#include "shell/main_form.h"
#include "core/base/program_environment.h"
#include "shell/program_start.h"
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

  // What the program writes lives in the user's data folder, never beside
  // the program, which may be a build tree or a folder the user cannot
  // write.
  QString dataFolder;
  if (!Guarded([&] { dataFolder = UserDataFolder(); })) return 1;
  Guarded([&] { AdoptSettingsFromProgramFolder(folder, dataFolder); });

  // The name it was started by, "qvs" or "krv", decides the edition.
  TProgramStart program;
  if (!program.Start(TProgramStart::Options{StartedAs(), folder, dataFolder})) return 1;
  program.MainForm->show();
  return app.exec();
}
