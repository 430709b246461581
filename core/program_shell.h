#pragma once

#include <QString>

class TProInifile;

// Start-up decisions that need no window: which edition this is, which
// language to start in, the till, the temporary folder, help and cursor.

// The first three characters of the program's file name (without folder,
// cut to 20 characters), letters "a" to "z" as capitals: "qvs" gives "QVS".
QString ProgramEditionFromFileName(const QString& programPath);

// The settings file of a program folder ("krv4.ini" beside the program).
QString SettingsFileName(const QString& programFolder);

// The interface language to start in, from the text stored under
// COMMON/Language: empty means the system locale's language; a number the
// program has no language for (or no number at all) means English.
int StartLanguage(const QString& storedText);

// RETAILING/TILLID; a missing id is stored as "1" at once.
QString ReadTillId(TProInifile& profile);

// The temporary folder: "Qvs4Temp/" in the user's own temporary folder
// (private to the user), else "Temp/" in the program folder; its
// "SendOut" folder is created when missing. Raises Exception when the
// folder cannot be made.
QString PrepareTempPath(const QString& programFolder);

// The help file of a language: "qvse.hlp", "qvst.hlp" or "qvss.hlp".
QString HelpFileFor(const QString& programFolder, int language);
bool AnyHelpFileExists(const QString& programFolder);

// The busy cursor from "wait.ani", else "wait2.ani" in the program folder,
// else the system's wait cursor. A file the platform cannot read counts as
// missing.
void RegisterBusyCursor(const QString& programFolder);

// The program file's folder, ending in "/".
QString ApplicationFolder();
