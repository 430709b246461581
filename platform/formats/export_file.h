#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class QTemporaryFile;

// The file an export writes: a temporary file beside the target that takes
// the place of the target only at Commit, after it is synced. Dropping the
// object without Commit removes the temporary file and leaves the target as
// it was. EExportError for every failure, naming the target.
class TExportFile {
 public:
  explicit TExportFile(const QString& target);
  ~TExportFile();
  TExportFile(const TExportFile&) = delete;
  TExportFile& operator=(const TExportFile&) = delete;

  // The name of the temporary file, for writers that open files themselves.
  QString TempName() const;
  // Closes the temporary file so another writer can open it by name.
  void CloseForOthers();

  void Write(const char* data, qint64 size);
  void Write(const QByteArray& bytes) { Write(bytes.constData(), bytes.size()); }
  // Syncs the temporary file and renames it over the target.
  void Commit();

  [[noreturn]] void Fail(const QString& why) const;

 private:
  QString target_;
  std::unique_ptr<QTemporaryFile> temp_;
  bool committed_ = false;
};

// The bytes of an existing file to merge into; empty when there is none.
// EExportError when it exists but cannot be read.
QByteArray ReadExistingFile(const QString& target, bool* exists);
