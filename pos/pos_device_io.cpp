/*
 * Turns the RETAILING settings into working devices: a port code becomes a device path to open, a
 * code page is settled for the pole display, and raw drawer bytes are piped to a print command.
 * Every setting goes through one helper that treats blank text as not set, and the callers then
 * supply their own defaults. Bad codes, bad queue names and failed print commands end in an
 * Exception.
 */
#include "pos/pos_device_io.h"

#include <QProcess>

#include "core/base/settings_file.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace {

// Moves the shared profile to this section and key and leaves it there, so later users of the
// profile must select their own entry first.
QString ReadRetailing(TProInifile& profile, const QString& key) {
  profile.SetSection(QStringLiteral("RETAILING"));
  profile.SetEntry(key);
  profile.SetDefaultText(QString());
  return profile.Text().trimmed();
}

}  // namespace

QString SerialDevicePath(TProInifile& profile, const QString& portCode) {
  static const char* const kKeys[] = {"COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2"};
  static const char* const kDefaults[] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2",
                                          "/dev/ttyS3", "/dev/lp0",   "/dev/lp1"};
  const QString code = portCode.trimmed();
  // The length is tested first, so code[0] is not read from an empty string. "", "7" and "12" all
  // raise the exception.
  if (code.size() != 1 || code[0] < QLatin1Char('1') || code[0] > QLatin1Char('6')) {
    throw Exception(u"There is no device port " + code.toStdU16String());
  }
  // Code "4" gives index 3, so COM4 and /dev/ttyS3; "5" gives 4, so LPT1 and /dev/lp0. Both tables
  // must keep this order and length.
  const int index = code[0].unicode() - u'1';
  const QString path = ReadRetailing(profile, QString::fromLatin1(kKeys[index]));
  return path.isEmpty() ? QString::fromLatin1(kDefaults[index]) : path;
}

int PoleDisplayCodePage(TProInifile& profile, int language) {
  const QString text = ReadRetailing(profile, QStringLiteral("PoleDisplayCodePage"));
  // Text that is not a number becomes 0 and falls through to the language: "abc" with language 3
  // gives 936.
  const int page = StrToIntDef(text.toStdU16String(), 0);
  if (page > 0 && IsCodePageSupported(page)) return page;
  if (language == 2) return 950;
  if (language == 3) return 936;
  return 1252;
}

void SerialDevicePort::Open(const QString& portCode) {
  // The path is worked out before the port is touched, so a bad code raises with port_ as it was.
  port_.Open(SerialDevicePath(profile_, portCode).toStdString());
}

namespace {

// The names a print queue may take: no blanks, separators or quotes, and
// no leading "-" that the command would read as an option.
bool IsQueueName(const QString& name) {
  if (name.isEmpty() || name.size() > 127 || name.startsWith(u'-')) return false;
  for (QChar c : name) {
    if (c.unicode() <= 32 || c.unicode() == 127 || QStringLiteral("/\\'\"#").contains(c)) return false;
  }
  return true;
}

}  // namespace

void RawPrintQueue::SendRaw(std::string_view bytes) {
  const QString queue = ReadRetailing(profile_, QStringLiteral("DrawerQueue"));
  QString commandText = ReadRetailing(profile_, QStringLiteral("RawPrintCommand"));
  if (commandText.isEmpty()) commandText = QStringLiteral("lp -s -o raw");
  const QString where = queue.isEmpty() ? QStringLiteral("the default print queue")
                                        : QStringLiteral("print queue \"") + queue + u'"';
  // Always throws, so the checks below need no return after it.
  auto fail = [&](const QString& why) {
    throw Exception((QStringLiteral("The cash drawer cannot be opened through ") + where + QStringLiteral(": ") + why)
                        .toStdU16String());
  };
  if (!queue.isEmpty() && !IsQueueName(queue)) fail(QStringLiteral("that is not the name of a print queue."));

  QStringList arguments = QProcess::splitCommand(commandText);
  if (arguments.isEmpty()) fail(QStringLiteral("no print command is set."));
  const QString program = arguments.takeFirst();
  // With queue "Drawer" the default command becomes lp with the arguments -s, -o, raw, -d, Drawer.
  // Without a queue the command picks its own.
  if (!queue.isEmpty()) arguments << QStringLiteral("-d") << queue;

  QProcess job;
  job.setProgram(program);
  job.setArguments(arguments);
  job.start();
  if (!job.waitForStarted(10000))
    fail(QStringLiteral("the print command \"") + program + QStringLiteral("\" cannot be started (") + job.errorString() +
         QStringLiteral("); is the printing system installed?"));
  job.write(bytes.data(), static_cast<qint64>(bytes.size()));
  // Signals the end of input; a command that reads to the end would otherwise wait until the
  // time-out below.
  job.closeWriteChannel();
  if (!job.waitForFinished(30000)) {
    job.kill();
    // Gives the killed process a moment to end before the exception destroys the QProcess.
    job.waitForFinished(1000);
    fail(QStringLiteral("the print command did not finish."));
  }
  if (job.exitStatus() != QProcess::NormalExit || job.exitCode() != 0) {
    QString said = QString::fromLocal8Bit(job.readAllStandardError()).trimmed();
    if (said.isEmpty()) said = QStringLiteral("the print command failed with code ") + QString::number(job.exitCode());
    fail(said);
  }
}
