#pragma once

#include <QString>
#include <memory>

class TMainForm;
class Tdm;
class TfmLogon;
class TfmMCOM;
class TdmPOS;
class TdmVNT;
class TdmKLD;
class TTenderDialogs;

// The program's start-up, as main() runs it and as the tests drive it: the
// splash window (which decides the edition from the name the program was
// started by), then the main window, the main data module, the trade
// documents' and the till's data modules, the company
// window (which opens the company catalog) and the log-on window, in that
// order, each living until the program ends.
class TProgramStart {
 public:
  struct Options {
    // The name the program was started by: "qvs" or "krv" (StartedAs()).
    QString StartedAs;
    // What ships with the program (scripts, help pages, the other edition's
    // name); ends in "/".
    QString ProgramFolder;
    // Where the program writes (UserDataFolder()).
    QString DataFolder;
  };

  TProgramStart();
  TProgramStart(const TProgramStart&) = delete;
  TProgramStart& operator=(const TProgramStart&) = delete;
  // Lets go of everything in the reverse order of its making.
  ~TProgramStart();

  // Makes the windows and the data module; a failure is shown and answers
  // false, and the program cannot go on. The main window is not shown yet.
  bool Start(const Options& Given);

  std::unique_ptr<TMainForm> MainForm;
  std::unique_ptr<Tdm> Dm;
  // The trade documents' data module, made right after the main one.
  std::unique_ptr<TdmVNT> VNT;
  // The accounting data module (dmKLD), made after the trade documents'.
  std::unique_ptr<TdmKLD> KLD;
  std::unique_ptr<TfmMCOM> CompanyWindow;
  std::unique_ptr<TfmLogon> LogonWindow;
  // The point-of-sale data module (dmPOS), made after the log-on window.
  std::unique_ptr<TdmPOS> DmPOS;
  // The cash, change and card dialogs, made after dmPOS.
  std::unique_ptr<TTenderDialogs> TenderDialogs;
};
