#include "platform/formats/dbase_memo.h"

#include <QDir>
#include <QFileInfo>

#include "platform/formats/import_reader.h"

namespace {

uint32_t Le32At(const QByteArray& b, int64_t at) {
  const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t Be32At(const QByteArray& b, int64_t at) {
  const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
uint16_t Le16At(const QByteArray& b, int64_t at) {
  const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint16_t Be16At(const QByteArray& b, int64_t at) {
  const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

const QString kBadMemo = QStringLiteral("strEInvalidMemoFile");

}  // namespace

TDbaseMemoFile::TDbaseMemoFile(QByteArray bytes, TDbaseMemoKind kind, QString name)
    : bytes_(std::move(bytes)), kind_(kind), name_(std::move(name)) {
  // A header shorter than its fields is no memo file of either kind.
  if (bytes_.size() < 512) Damaged(QStringLiteral("it is shorter than its header"));
  if (kind_ == TDbaseMemoKind::FoxPro) {
    // FoxPro allows any block size from 1; 0 is taken as the usual 64.
    const int size = Be16At(bytes_, 6);
    blockSize_ = size == 0 ? 64 : size;
  } else {
    // dBase III leaves the field zero; dBase IV writes its block size there.
    const int size = Le16At(bytes_, 20);
    if (size == 0) blockSize_ = 512;
    else if (size < 64 || size % 64 != 0) Damaged(QStringLiteral("its header gives a block size of %1 bytes").arg(size));
    else blockSize_ = size;
  }
}

QString TDbaseMemoFile::FileBeside(const QString& tableFile, TDbaseMemoKind kind) {
  const QFileInfo table(tableFile);
  const QString wanted = table.completeBaseName() + (kind == TDbaseMemoKind::FoxPro ? QStringLiteral(".fpt")
                                                                                    : QStringLiteral(".dbt"));
  const QDir dir = table.absoluteDir();
  if (QFileInfo(dir.filePath(wanted)).isFile()) return dir.filePath(wanted);
  // Tables copied from other systems often carry their names in capitals.
  for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden))
    if (entry.compare(wanted, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
  return {};
}

void TDbaseMemoFile::Damaged(const QString& why) const {
  throw EImportError(kBadMemo, QStringLiteral("The memo file \"%1\" cannot be read: %2.").arg(name_, why));
}

TDbaseMemoFile::TMemo TDbaseMemoFile::Read(uint32_t block, int64_t maxBytes) const {
  TMemo memo;
  if (block == 0) return memo;
  const int64_t size = bytes_.size();
  // 64-bit arithmetic: a 32-bit block number times the block size cannot
  // wrap round into the file.
  const int64_t start = static_cast<int64_t>(block) * blockSize_;
  if (start >= size) Damaged(QStringLiteral("block %1 lies past its end").arg(block));
  auto tooLong = [&](int64_t length) {
    if (length > maxBytes)
      throw EImportError(QStringLiteral("strEOutOfMemory"), QStringLiteral("The memo in block %1 of \"%2\" is longer than %3 bytes.")
                                                                .arg(block)
                                                                .arg(name_)
                                                                .arg(maxBytes));
  };
  if (kind_ == TDbaseMemoKind::FoxPro) {
    if (start + 8 > size) Damaged(QStringLiteral("block %1 is cut short").arg(block));
    const uint32_t type = Be32At(bytes_, start);
    const int64_t length = Be32At(bytes_, start + 4);
    if (start + 8 + length > size)
      Damaged(QStringLiteral("the memo in block %1 claims %2 bytes past the end").arg(block).arg(length));
    tooLong(length);
    memo.Text = type == 1;
    memo.Bytes = bytes_.mid(start + 8, length);
    return memo;
  }
  // dBase IV marks its blocks; a dBase III block is bare text.
  const auto* at = reinterpret_cast<const uchar*>(bytes_.constData() + start);
  if (start + 8 <= size && at[0] == 0xFF && at[1] == 0xFF && at[2] == 0x08 && at[3] == 0x00) {
    const int64_t length = Le32At(bytes_, start + 4);
    if (length < 8 || start + length > size)
      Damaged(QStringLiteral("the memo in block %1 claims %2 bytes past the end").arg(block).arg(length));
    tooLong(length - 8);
    memo.Bytes = bytes_.mid(start + 8, length - 8);
    return memo;
  }
  // The text ends at the first end-of-file mark; a file that ends first is
  // taken as ending the text, as dBase itself reads it.
  qsizetype end = bytes_.indexOf('\x1A', start);
  if (end < 0) end = size;
  tooLong(end - start);
  memo.Bytes = bytes_.mid(start, end - start);
  return memo;
}
