#pragma once

#include <QString>

class TProInifile;

// Start-up decisions that need no window: which edition this is, which
// language to start in, the till, the temporary folder, help and cursor.

// The first three characters of the program's file name (without folder,
// cut to 20 characters), letters "a" to "z" as capitals: "qvs" gives "QVS".
QString ProgramEditionFromFileName(const QString& programPath);

// The name the program was started by: its first argument as given, not
// the file the system resolved, so that "krv", a link to the same program
// as "qvs", starts the back-office edition.
QString StartedAs();

// Where the program keeps what it writes: the settings file, the default
// company folder "DATA", the sample companies and, when the system gives
// no private temporary folder, its temporary files. What ships with the
// program (creating scripts, help pages, pictures) stays in the program
// folder, which may be a build tree that "make clean" removes or a system
// folder the user cannot write.
//
// The user's data folder of the XDG base directories: $XDG_DATA_HOME/qvs,
// or ~/.local/share/qvs when that is unset or not an absolute path; made
// with its missing parents, private to the user, when missing. Ends in
// "/". Raises Exception when it cannot be made.
QString UserDataFolder();

// The settings file "krv4.ini" in a folder (the user's data folder).
QString SettingsFileName(const QString& dataFolder);

// A settings file left beside the program by an older start is taken over
// into the data folder once, when the data folder has none yet.
void AdoptSettingsFromProgramFolder(const QString& programFolder, const QString& dataFolder);

// The folder of the company catalog: COMMON/MCOMPATH when the settings
// name one, else "DATA/" in the data folder, which is made when missing.
// Ends in "/".
QString CompanyCatalogFolder(TProInifile& profile, const QString& dataFolder);

// The interface language to start in, from the text stored under
// COMMON/Language: empty means the system locale's language; a number the
// program has no language for (or no number at all) means English.
int StartLanguage(const QString& storedText);

// RETAILING/TILLID; a missing id is stored as "1" at once.
QString ReadTillId(TProInifile& profile);

// The temporary folder: "Qvs4Temp/" in the user's own temporary folder
// (private to the user), else "Temp/" in the data folder; its "SendOut"
// folder is created when missing. Raises Exception when the folder cannot
// be made.
QString PrepareTempPath(const QString& dataFolder);

// The help file of a language: "qvse.hlp", "qvst.hlp" or "qvss.hlp".
QString HelpFileFor(const QString& programFolder, int language);
// Help is an HTML page beside the program in place of each help file:
// "qvse.htm", "qvst.htm" or "qvss.htm".
QString HelpPageFor(const QString& programFolder, int language);
bool AnyHelpPageExists(const QString& programFolder);
// The page of the language when it is there, else the first page of the
// three that is; empty when there is none.
QString ExistingHelpPage(const QString& programFolder, int language);

// The busy cursor from "wait.ani", else "wait2.ani" in the program folder,
// else the system's wait cursor. A file the platform cannot read counts as
// missing.
void RegisterBusyCursor(const QString& programFolder);

// The program file's folder, ending in "/".
QString ApplicationFolder();

// The user's documents folder, or the home folder where there is none:
// where the windows propose to put what they write.
QString DocumentsFolder();
