#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>

#include <QString>

class TMainFormBase;

// What a main-window command does once its trigger fires.
enum class TCommandKind : uint8_t {
  Window,              // opens its working window (modal, released after)
  LookupFile,          // the lookup-file window on one of its pages
  CreateCompany,       // company control in mode "I"
  OpenCompany,         // company control
  Logon,               // log-on window
  Language,            // Arg: the language number
  SetDefaultLanguage,
  HelpContents,
  HelpSearch,
  HelpOnHelp,
  WebPage,             // Arg: row of the web page table
  RemoteSupport,
  About,
  Exit,
  Nothing,             // kept in the menu, does nothing
};

// One entry of the main menu, in menu order: a menu (IsMenu) or a command.
// Name is the component name, which is also the objectName of its action
// or menu and the key of its caption in the main window's text table.
struct TMenuEntry {
  const char* Name;
  const char* Parent;        // "" for the menu bar
  bool IsMenu = false;
  TCommandKind Kind = TCommandKind::Nothing;
  int FunctionNo = 0;        // the read right checked first; 0: none
  const char* Page = "";     // the main-window page with its label and button
  const char* Opens = "";    // class of the window it opens
  const char* SysFilesPage = "";  // page of the lookup-file window
  const char* Shortcut = "";
  bool Hidden = false;       // the stored window state hides it
  bool BackOffice = false;   // hidden, but offered by the back-office edition
  bool Alone = false;        // needs the company to itself
  bool MainOwner = false;    // its window is owned by the main window
  int Arg = 0;
};

std::span<const TMenuEntry> MainMenuEntries();
// Whether the edition (ProgramEdition: "QVS" the point-of-sale edition,
// anything else the back office) offers the entry in its menu and on its
// page. The till keeps the stored window state; the back office also offers
// the ledger windows, control accounts, the chart of accounts and the two
// reports that state hides, each behind its right like any command.
bool Offered(const TMenuEntry& entry, const QString& edition);
// Whether the command works on the open company (its windows, the log-on
// as another user), as against the company, language, help and exit
// commands, which need none.
bool NeedsCompany(const TMenuEntry& entry);
// nullptr for a name that is no entry.
const TMenuEntry* FindMenuEntry(const QString& name);

// The maker's pages of the Help menu's web commands, by language code.
struct TWebPage {
  const char* Command;
  const char* English;
  const char* Big5;
  const char* Gb;
};
std::span<const TWebPage> WebPages();
// The page of a web command for a LanguageCode ("BIG5", "GB", else English).
QString WebPageFor(const TWebPage& page, const QString& languageCode);

// Runs the commands of the main window. A working window joins by
// registering its command's handler; until then the command tells the user
// it is not available yet, so every menu item does something visible.
class TCommandDispatcher {
 public:
  using THandler = std::function<void(TMainFormBase& form, const TMenuEntry& entry)>;

  void Register(const QString& name, THandler handler) { handlers_[name] = std::move(handler); }
  void Unregister(const QString& name) { handlers_.erase(name); }
  bool Has(const QString& name) const { return handlers_.count(name) != 0; }
  // REQUIRES: a handler is registered for the entry's name.
  void Run(TMainFormBase& form, const TMenuEntry& entry) const { handlers_.at(entry.Name)(form, entry); }

 private:
  std::map<QString, THandler> handlers_;
};

// The program's one dispatcher.
TCommandDispatcher& CommandDispatcher();

// How the working windows reach the main window: each subsystem's file that
// makes a window also declares, at namespace scope, an installer that
// registers the window's commands:
//
//   static const TCommandInstaller kInstall(TCommandInstaller::kPurchasing, RegisterPurchaseEntryCommands);
//
// The main window runs every installer when it is made, so it names no
// window and includes no window's header. Installers run by their rank,
// then in the order they were declared within a rank, so that where two
// register one command the later rank wins as it always has.
class TCommandInstaller {
 public:
  using TInstall = std::function<void(TMainFormBase& form)>;
  // The ranks, in the order the installers run.
  enum TRank : int {
    kUsers = 10,
    kExchange = 20,
    kExport = 30,
    kCompanySetup = 40,
    kMaintenance = 50,
    kMasterFiles = 60,
    kVendors = 70,
    kAccountingPeriods = 80,
    kVouchers = 90,
    kPurchasing = 100,
    kPayments = 110,
    kYearEnd = 120,
    kBank = 130,
    kReports = 140,
    kTill = 150,
  };
  TCommandInstaller(int rank, TInstall install);
  TCommandInstaller(int rank, void (*install)());
};

// Runs every installer of the program, in rank order.
void InstallCommands(TMainFormBase& form);
