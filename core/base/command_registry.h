#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>

#include <QString>

class TMainForm;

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
  bool Hidden = false;
  bool Alone = false;        // needs the company to itself
  bool MainOwner = false;    // its window is owned by the main window
  int Arg = 0;
};

std::span<const TMenuEntry> MainMenuEntries();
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
  using THandler = std::function<void(TMainForm& form, const TMenuEntry& entry)>;

  void Register(const QString& name, THandler handler) { handlers_[name] = std::move(handler); }
  void Unregister(const QString& name) { handlers_.erase(name); }
  bool Has(const QString& name) const { return handlers_.count(name) != 0; }
  // REQUIRES: a handler is registered for the entry's name.
  void Run(TMainForm& form, const TMenuEntry& entry) const { handlers_.at(entry.Name)(form, entry); }

 private:
  std::map<QString, THandler> handlers_;
};

// The program's one dispatcher.
TCommandDispatcher& CommandDispatcher();
