/*
 * Gives an export an all-or-nothing file: the bytes go to a temporary file in the target's folder,
 * and Commit syncs it, sets its rights and renames it over the target. Until that rename a failure
 * leaves the target untouched, since the destructor removes the temporary file unless committed_
 * is set. A writer either pushes bytes through Write or closes the file, fills it by name and lets
 * Commit reopen it.
 */
#include "platform/formats/export_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/formats/export_writer.h"

namespace {

std::u16string U16(const QString& s) { return s.toStdU16String(); }

// Makes the rename durable: the folder's entry is synced as well.
void SyncFolder(const QString& folder) {
  int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rename has already happened by now, so a folder that cannot be opened is not reported as a
  // failed export.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

TExportFile::TExportFile(const QString& target) : target_(target) {
  QFileInfo info(target);
  if (target.isEmpty() || info.fileName().isEmpty()) Fail(QStringLiteral("no file name is given"));
  if (info.isDir()) Fail(QStringLiteral("it is a folder"));
  // The same folder means the same file system, which rename needs; the X's become a unique
  // suffix.
  temp_ = std::make_unique<QTemporaryFile>(info.absolutePath() + QLatin1Char('/') + info.fileName() +
                                           QStringLiteral(".XXXXXX"));
  if (!temp_->open()) Fail(temp_->errorString());
}

TExportFile::~TExportFile() {
  if (!committed_ && temp_) temp_->remove();
}

QString TExportFile::TempName() const { return temp_->fileName(); }

void TExportFile::CloseForOthers() { temp_->close(); }

void TExportFile::Write(const char* data, qint64 size) {
  // One write may take fewer bytes than asked, so the rest is offered again.
  while (size > 0) {
    qint64 n = temp_->write(data, size);
    if (n <= 0) Fail(temp_->errorString());
    data += n;
    size -= n;
  }
}

void TExportFile::Commit() {
  // After CloseForOthers the file is closed; fsync needs an open handle.
  if (!temp_->isOpen() && !temp_->open()) Fail(temp_->errorString());
  // flush hands Qt's buffer to the system and fsync takes it to the disk. Both come before the
  // rename, so the target's name does not pass to unsynced contents.
  if (!temp_->flush()) Fail(temp_->errorString());
  if (::fsync(temp_->handle()) != 0) Fail(QString::fromLocal8Bit(std::strerror(errno)));
  // The temporary file is private to its owner; the export is an ordinary
  // file, with the rights of the file it replaces where there is one.
  QFileInfo old(target_);
  QFile::Permissions rights = old.exists() ? QFile::permissions(target_)
                                           : (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                              QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
  temp_->setPermissions(rights);
  const QByteArray from = QFile::encodeName(temp_->fileName());
  const QByteArray to = QFile::encodeName(target_);
  temp_->close();
  if (std::rename(from.constData(), to.constData()) != 0) Fail(QString::fromLocal8Bit(std::strerror(errno)));
  committed_ = true;
  temp_->setAutoRemove(false);
  SyncFolder(QFileInfo(target_).absolutePath());
}

void TExportFile::Fail(const QString& why) const {
  throw EExportError(U16(QStringLiteral("Cannot write the file \"%1\": %2").arg(target_, why)));
}

QByteArray ReadExistingFile(const QString& target, bool* exists) {
  QFile f(target);
  *exists = f.exists();
  if (!*exists) return {};
  if (!f.open(QIODevice::ReadOnly))
    throw EExportError(U16(QStringLiteral("Cannot read the file \"%1\": %2").arg(target, f.errorString())));
  QByteArray bytes = f.readAll();
  // readAll has no error result of its own; without this check a partial read would pass for the
  // whole file.
  if (f.error() != QFile::NoError)
    throw EExportError(U16(QStringLiteral("Cannot read the file \"%1\": %2").arg(target, f.errorString())));
  return bytes;
}
