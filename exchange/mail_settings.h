#pragma once

#include <QString>

#include "platform/mail/mail_hand_off.h"

class TProInifile;

// The program's settings file: the main data module's when it was given
// one, else the main window's; none when neither is there.
TProInifile* ProgramProfile();

// How this program hands mail over, from section "Mail" of the settings
// file: key "Command" (default "xdg-email"; present but empty: no
// command), key "Outbox" (true: always write into the outbox); message
// files go to "Outbox/" in the user's data folder.
TMailSettings ProgramMailSettings();
