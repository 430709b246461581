/*
 * Hands a message to a mail command or writes it as a MIME file into the outbox folder. The
 * constructor settles the way once; Send checks recipients and attachments and then follows it.
 * RunCommand waits a limited time and counts a program that is still running as success.
 * WriteToOutbox fills a hidden part file, syncs it and renames it, and removes it again when a
 * step throws.
 */
#include "platform/mail/mail_hand_off.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include "platform/mail/mime_message.h"

namespace {

// Covers only the start of the command; the wait for its end is CommandWaitMs.
constexpr int kStartWaitMs = 10000;
// Tries at a free name when another message took the one chosen.
constexpr int kNameTries = 100;

// A later failing call can overwrite errno, so ask for the reason before making another one.
QString Errno() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A name with a slash is taken as a path and not searched for on the PATH. An empty answer means
// that no such program was found.
QString FindProgram(const QString& program) {
  if (program.contains(u'/')) {
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
  }
  return QStandardPaths::findExecutable(program);
}

bool MakeFolder(const QString& folder) {
  if (folder.isEmpty()) return false;
  if (QFileInfo(folder).isDir()) return true;
  return QDir().mkpath(folder) && QFileInfo(folder).isDir();
}

// Renames without replacing: renameat2 where the file system knows the
// flag, else a hard link and the removal of the old name.
bool RenameNoReplace(const QByteArray& from, const QByteArray& to, bool& taken) {
  // Separates a name already in use, where the caller tries the next one, from a failure that
  // another name would not cure.
  taken = false;
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) {
    taken = true;
    return false;
  }
  // These three errors are taken to mean that the call or its flag is not supported here; any
  // other one is a real failure and skips the fallback.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // link refuses an existing target just as the flag does, so the fallback replaces nothing
  // either.
  if (::link(from.constData(), to.constData()) != 0) {
    taken = errno == EEXIST;
    return false;
  }
  ::unlink(from.constData());
  return true;
}

// The fsync of the file does not cover its new name, which is an entry in the folder. Failures are
// ignored, because the message is in place by then.
void SyncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

TMailHandOff::TMailHandOff(TMailSettings settings) : settings_(std::move(settings)) {
  // A command of mailer --account "My Work" gives the program mailer and the fixed arguments
  // --account and My Work.
  QStringList parts = QProcess::splitCommand(settings_.Command.trimmed());
  if (!settings_.UseOutbox && !parts.isEmpty()) {
    const QString found = FindProgram(parts.first());
    if (!found.isEmpty()) {
      program_ = found;
      parts.removeFirst();
      fixedArgs_ = parts;
      way_ = TMailWay::Command;
      return;
    }
  }
  // Also reached when a command is set but not found. If the folder cannot be made, way_ keeps its
  // initial None and Send refuses every message.
  if (MakeFolder(settings_.OutboxFolder)) way_ = TMailWay::Outbox;
}

QString TMailHandOff::ClientName() const {
  switch (way_) {
    case TMailWay::Command: return QFileInfo(program_).fileName();
    case TMailWay::Outbox: return QStringLiteral("Outbox");
    case TMailWay::None: break;
  }
  return {};
}

// One To and one CC address with the subject Hi give --utf8, --cc, the CC address, --subject, Hi
// and then the To address. An address beginning with "-" could be read as an option; the recipient
// check refuses such an address, which is why it has to come first. An empty subject or body adds
// no option.
QStringList TMailHandOff::CommandArguments(const TMailMessage& message) {
  QStringList args{QStringLiteral("--utf8")};
  for (const QString& address : message.Addresses(rkCC)) args << QStringLiteral("--cc") << address;
  for (const QString& address : message.Addresses(rkBCC)) args << QStringLiteral("--bcc") << address;
  const QString subject = SingleLineSubject(message.Subject);
  if (!subject.isEmpty()) args << QStringLiteral("--subject") << subject;
  if (!message.Body.isEmpty()) args << QStringLiteral("--body") << message.Body;
  for (const QString& file : message.Attachments) args << QStringLiteral("--attach") << file;
  args << message.Addresses(rkTo);
  return args;
}

QString TMailHandOff::Send(const TMailMessage& message) const {
  if (way_ == TMailWay::None)
    throw EMailError(QStringLiteral("There is no way to send mail: no mail command is set or found, and the "
                                    "outbox folder %1 cannot be made.")
                         .arg(settings_.OutboxFolder));
  // All checks come before either way is taken, so a refused message starts no program and leaves
  // no file.
  message.CheckRecipients();
  for (const QString& file : message.Attachments) {
    const QFileInfo info(file);
    if (!info.isFile())
      throw EMailError(QStringLiteral("The attachment %1 cannot be found.").arg(file));
    if (!info.isReadable()) throw EMailError(QStringLiteral("The attachment %1 cannot be read.").arg(file));
  }
  if (way_ == TMailWay::Command) {
    RunCommand(message);
    return {};
  }
  return WriteToOutbox(message);
}

void TMailHandOff::RunCommand(const TMailMessage& message) const {
  const QString name = QFileInfo(program_).fileName();
  auto job = std::make_unique<QProcess>();
  job->setProgram(program_);
  job->setArguments(fixedArgs_ + CommandArguments(message));
  // With the null device as input the command cannot wait for something typed. Standard error is
  // not redirected, because its text is needed for the failure message below.
  job->setStandardInputFile(QProcess::nullDevice());
  job->setStandardOutputFile(QProcess::nullDevice());
  job->start();
  if (!job->waitForStarted(kStartWaitMs))
    throw EMailError(QStringLiteral("The mail command %1 cannot be started: %2").arg(name, job->errorString()));
  // waitForFinished also answers false for a process that has already ended, so the state is asked
  // too; otherwise a quick failure would pass for a program still running.
  if (!job->waitForFinished(settings_.CommandWaitMs) && job->state() != QProcess::NotRunning) {
    // Still running: the mail program has the message and its window
    // open. It is left to run; the object goes when it ends.
    QProcess* running = job.release();
    // QProcess kills its program when it is destroyed, so the unique_ptr had to give the object up
    // first. From here deleteLater frees it after the program has ended.
    QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
    if (QCoreApplication::instance() != nullptr) running->setParent(QCoreApplication::instance());
    return;
  }
  if (job->exitStatus() != QProcess::NormalExit || job->exitCode() != 0) {
    QString said = QString::fromLocal8Bit(job->readAllStandardError()).trimmed();
    // Keeps the last 500 characters, the end of what the command reported.
    if (said.size() > 500) said = said.right(500);
    QString why = job->exitStatus() != QProcess::NormalExit
                      ? QStringLiteral("it stopped abnormally")
                      : QStringLiteral("it ended with code %1").arg(job->exitCode());
    // With exit code 3 and "no display" on standard error the reason reads "it ended with code 3:
    // no display".
    if (!said.isEmpty()) why += QStringLiteral(": ") + said;
    throw EMailError(QStringLiteral("The mail command %1 did not take the message; %2").arg(name, why));
  }
}

QString TMailHandOff::WriteToOutbox(const TMailMessage& message) const {
  const QString folder = settings_.OutboxFolder;
  // Checked again for each message, since the folder may have gone after the constructor saw it.
  if (!MakeFolder(folder))
    throw EMailError(QStringLiteral("The outbox folder %1 cannot be made.").arg(folder));
  const QDir dir(folder);
  const QDateTime now = QDateTime::currentDateTime();
  // The random part tells messages of the same second apart. It is padded to eight hex digits:
  // 48879 becomes "0000beef".
  const QString base = now.toString(QStringLiteral("yyyyMMdd-HHmmss-")) +
                       QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, u'0');
  // Hidden, so that nobody takes the part-written file for a message.
  const QString partName = dir.filePath(u'.' + base + QStringLiteral(".eml.part"));
  QFile part(partName);
  // NewOnly fails on an existing file instead of emptying it. The open stays outside the try
  // block, because the handler there would delete a file of that name that this call did not make.
  if (!part.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    throw EMailError(QStringLiteral("The message file cannot be made in %1: %2").arg(folder, part.errorString()));
  try {
    WriteMimeMessage(message, part, now, MimeBoundary());
    // The order counts: flush passes Qt's buffer to the system, and fsync writes to disk only what
    // the system already has.
    if (!part.flush() || ::fsync(part.handle()) != 0)
      throw EMailError(QStringLiteral("The message file cannot be written in %1: %2").arg(folder, part.errorString()));
    part.close();
    // close returns nothing, so a failure while closing shows only in the error state.
    if (part.error() != QFileDevice::NoError)
      throw EMailError(QStringLiteral("The message file cannot be written in %1: %2").arg(folder, part.errorString()));
    const QByteArray from = QFile::encodeName(partName);
    // The first try uses the plain name, the later ones add "-1" up to "-99". Only a taken name
    // leads to another try.
    for (int n = 0; n < kNameTries; ++n) {
      const QString target =
          dir.filePath(base + (n == 0 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".eml"));
      bool taken = false;
      if (RenameNoReplace(from, QFile::encodeName(target), taken)) {
        SyncFolder(folder);
        return target;
      }
      if (!taken)
        throw EMailError(QStringLiteral("The message file cannot be put in place in %1: %2").arg(folder, Errno()));
    }
    throw EMailError(QStringLiteral("The message file cannot be put in place in %1: no free name.").arg(folder));
  } catch (...) {
    // Runs for any exception, also one from WriteMimeMessage, and passes it on unchanged once the
    // part file is removed.
    part.close();
    QFile::remove(partName);
    throw;
  }
}
