#pragma once

#include <QString>
#include <functional>

#include "platform/mail/mail_hand_off.h"

// Reads one key of the program's settings file: the key's text, or
// defaultText where the file, the section or the key is missing.
using TSettingsReader = std::function<QString(const QString& section, const QString& key, const QString& defaultText)>;

// How the program hands mail over, from section "Mail" of its settings
// file: key "Command" (default "xdg-email"; present but empty: no
// command), key "Outbox" (true for "TRUE" or "YES" in any case and for
// exactly "1": always write into the outbox); message files go to
// "Outbox/" in dataFolder, the user's data folder. Without a reader the
// defaults hold.
TMailSettings MailSettingsFrom(const TSettingsReader& read, QString dataFolder);
