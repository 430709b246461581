/*
 * Settles where the program reads and writes and how it starts, from the environment, the settings
 * file and the files beside the program. Folders pass through WithSlash, so names can be appended
 * directly, and the folders it needs are made by MakeFolder, which raises when it cannot. The data
 * folder comes first: the settings file name, the default company folder and the fallback
 * temporary folder are all built on it. Settings are read by choosing section and entry on the
 * shared profile, which stays on that entry afterwards.
 */
#include "core/base/program_environment.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QStandardPaths>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>

#include "core/base/settings_file.h"
#include "core/base/shared_routines.h"
#include "platform/lang/text_table.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "platform/ui/busy_cursor.h"

namespace {

// An empty folder stays empty; a slash added to it would turn "no folder" into the root.
QString WithSlash(QString folder) {
  if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
  return folder;
}

// Creates the folder and its missing parents, private to the user: report
// and import work files land here.
void MakeFolder(const QString& path) {
  // A folder that already exists is left with the permissions it has. A plain file of that name
  // does not count as existing here, so mkpath fails on it and the exception follows.
  QDir dir;
  if (dir.exists(path)) return;
  if (!dir.mkpath(path))
    throw Exception((QStringLiteral("Cannot create the folder ") + path).toStdU16String());
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace

QString ProgramEditionFromFileName(const QString& programPath) {
  QString name = QFileInfo(programPath).fileName().left(20).left(3);
  // Only "a" to "z" are shifted, by 32, whatever the locale: "kRv.exe" is cut to "kRv" and gives
  // "KRV". Digits stay, and a name shorter than three characters is used whole.
  for (QChar& c : name)
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
  return name;
}

QString StartedAs() {
  const QStringList arguments = QCoreApplication::arguments();
  return arguments.isEmpty() ? QString() : arguments.first();
}

QString UserDataFolder() {
  // Unset, empty and relative values all fail the absolute-path test, so the three share the
  // fallback below. HOME gets the same test before Qt's own home folder is asked for.
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  // The base directory rules ignore a relative path.
  if (!QDir::isAbsolutePath(base)) {
    QString home = qEnvironmentVariable("HOME");
    if (!QDir::isAbsolutePath(home)) home = QDir::homePath();
    base = WithSlash(home) + QStringLiteral(".local/share");
  }
  const QString folder = WithSlash(base) + QStringLiteral("qvs");
  MakeFolder(folder);
  if (!QFileInfo(folder).isDir())
    throw Exception((QStringLiteral("Cannot create the folder ") + folder).toStdU16String());
  return WithSlash(folder);
}

QString SettingsFileName(const QString& dataFolder) { return WithSlash(dataFolder) + QStringLiteral("krv4.ini"); }

void AdoptSettingsFromProgramFolder(const QString& programFolder, const QString& dataFolder) {
  const QString old = SettingsFileName(programFolder), now = SettingsFileName(dataFolder);
  // Copies only when there is an old file and no new one. If both folders are the same, the new
  // name exists as soon as the old one does, and nothing happens.
  if (QFileInfo(old).isFile() && !QFileInfo::exists(now) && !QFile::copy(old, now))
    throw Exception((QStringLiteral("Cannot copy the settings file ") + old + QStringLiteral(" to ") + now)
                        .toStdU16String());
}

QString CompanyCatalogFolder(TProInifile& profile, const QString& dataFolder) {
  profile.SetSection(QStringLiteral("COMMON"));
  profile.SetEntry(QStringLiteral("MCOMPATH"));
  const QString chosen = profile.Text();
  // A folder named in the settings is returned without being made or checked; only the default one
  // is created.
  if (!chosen.isEmpty()) return WithSlash(chosen);
  const QString folder = WithSlash(dataFolder) + QStringLiteral("DATA/");
  MakeFolder(folder);
  return folder;
}

int StartLanguage(const QString& storedText) {
  if (storedText.isEmpty()) return SystemLanguageFromLCID();
  // Text that is no number becomes 0, which is no language, and so ends as English like "4" or
  // "200".
  const int number = StrToIntDef(storedText.toStdU16String(), 0);
  return IsValidLanguage(number) ? number : langEnglish;
}

QString ReadTillId(TProInifile& profile) {
  profile.SetSection(QStringLiteral("RETAILING"));
  profile.SetEntry(QStringLiteral("TILLID"));
  const QString id = profile.Text();
  if (!id.isEmpty()) return id;
  // Section and entry are still chosen from the read above, so this writes the same TILLID.
  profile.SetText(QStringLiteral("1"));
  return QStringLiteral("1");
}

QString PrepareTempPath(const QString& dataFolder) {
  QString base;
  try {
    base = TempFolder();
  } catch (const Exception&) {
    // No private temporary folder to be had: the data folder serves.
  }
  const QString path = base.isEmpty() ? WithSlash(dataFolder) + QStringLiteral("Temp/")
                                      : base + QStringLiteral("Qvs4Temp/");
  // Making "SendOut" makes the temporary folder too, as its parent.
  MakeFolder(path + QStringLiteral("SendOut"));
  return path;
}

QString HelpFileFor(const QString& programFolder, int language) {
  // The English file also serves any language number other than the two tested below.
  const char* name = "qvse.hlp";
  if (language == langTraditional) name = "qvst.hlp";
  if (language == langSimplified) name = "qvss.hlp";
  return WithSlash(programFolder) + QString::fromLatin1(name);
}

QString HelpPageFor(const QString& programFolder, int language) {
  QString file = HelpFileFor(programFolder, language);
  // Drops "hlp" but keeps the dot: "/p/qvst.hlp" becomes "/p/qvst." and then "/p/qvst.htm".
  file.chop(3);
  return file + QStringLiteral("htm");
}

bool AnyHelpPageExists(const QString& programFolder) {
  // English is only the starting point: ExistingHelpPage goes on to the other languages, so one
  // page in any of them is enough.
  return !ExistingHelpPage(programFolder, langEnglish).isEmpty();
}

QString ExistingHelpPage(const QString& programFolder, int language) {
  if (QFileInfo::exists(HelpPageFor(programFolder, language))) return HelpPageFor(programFolder, language);
  // Counts from English to Simplified, so the language numbers must stay consecutive. The order
  // decides which page stands in for a missing one.
  for (int other = langEnglish; other <= langSimplified; ++other)
    if (QFileInfo::exists(HelpPageFor(programFolder, other))) return HelpPageFor(programFolder, other);
  return {};
}

void RegisterBusyCursor(const QString& programFolder) {
  for (const char* name : {"wait.ani", "wait2.ani"}) {
    QPixmap picture;
    if (picture.load(WithSlash(programFolder) + QString::fromLatin1(name))) {
      SetBusyCursor(QCursor(picture));
      return;
    }
  }
  SetBusyCursor(QCursor(Qt::WaitCursor));
}

QString ApplicationFolder() { return WithSlash(QCoreApplication::applicationDirPath()); }

QString DocumentsFolder() {
  const QString Documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // Qt may name a documents folder that does not exist, hence the check. Unlike the other folders
  // here, the result gets no closing slash.
  return QDir(Documents).exists() ? Documents : QDir::homePath();
}
