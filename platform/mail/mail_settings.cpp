/*
 * Turns the program's settings into a TMailSettings: the struct's own Command value doubles as the
 * default given to the reader, while the outbox folder comes from dataFolder alone, with or
 * without a reader.
 */
#include "platform/mail/mail_settings.h"

TMailSettings MailSettingsFrom(const TSettingsReader& read, QString dataFolder) {
  TMailSettings settings;
  if (read) {
    const QString section = QStringLiteral("Mail");
    settings.Command = read(section, QStringLiteral("Command"), settings.Command);
    const QString outbox = read(section, QStringLiteral("Outbox"), QString());
    settings.UseOutbox = outbox.compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0 ||
                         outbox.compare(QStringLiteral("YES"), Qt::CaseInsensitive) == 0 || outbox == QStringLiteral("1");
  }
  if (!dataFolder.endsWith(u'/')) dataFolder += u'/';
  settings.OutboxFolder = dataFolder + QStringLiteral("Outbox/");
  return settings;
}
