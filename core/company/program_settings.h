#pragma once

#include <QString>

#include "platform/mail/mail_settings.h"

class TProInifile;

// The program's settings file: the main data module's when it was given
// one, else the main window's; none when neither is there.
TProInifile* ProgramProfile();

// The user's data folder the program runs with: the main data module's,
// else the main window's, else UserDataFolder(). Ends in "/".
QString ProgramDataFolder();

// How this program hands mail over (platform/mail/mail_settings.h), read
// from its settings file.
TMailSettings ProgramMailSettings();
