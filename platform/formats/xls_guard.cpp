#include "platform/formats/xls_guard.h"

#include <vector>

#include "platform/formats/import_reader.h"

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kLastRegularSector = 0xFFFFFFFA;

[[noreturn]] void CompoundDamaged(const QString& file, const QString& why) {
  throw EImportError(QStringLiteral("strEInvalidFileFormat"),
                     QStringLiteral("The file \"%1\" cannot be read: %2.").arg(file, why));
}

// The compound file (the container of every legacy Office document): a
// header, a table of sector chains (FAT), a directory of named streams,
// and a mini stream of 64-byte sectors for the small ones. Every number
// read is checked against the file before it is followed or used as a size.
class TCompoundFile {
 public:
  TCompoundFile(const QByteArray& bytes, const QString& file) : b_(bytes), file_(file) {
    if (b_.size() < 512) CompoundDamaged(file_, QStringLiteral("it is shorter than a compound file header"));
    const int major = U16(26);
    const int shift = U16(30);
    if ((major != 3 && major != 4) || (shift != 9 && shift != 12) || U16(28) != 0xFFFE)
      CompoundDamaged(file_, QStringLiteral("its compound file header is damaged"));
    major_ = major;
    sectorSize_ = int64_t{1} << shift;
    miniSize_ = int64_t{1} << U16(32);
    if (miniSize_ != 64) CompoundDamaged(file_, QStringLiteral("its mini sectors are not 64 bytes"));
    cutoff_ = U32(56);
    sectors_ = (b_.size() + sectorSize_ - 1) / sectorSize_ - 1;  // the header takes the first
    if (sectors_ <= 0) CompoundDamaged(file_, QStringLiteral("it holds no sectors"));

    // The FAT: its first 109 sectors are named in the header, the rest in
    // a chain of DIFAT sectors.
    const int64_t fatSectors = U32(44);
    if (fatSectors > sectors_) CompoundDamaged(file_, QStringLiteral("its header claims %1 FAT sectors").arg(fatSectors));
    std::vector<uint32_t> fatList;
    for (int i = 0; i < 109 && static_cast<int64_t>(fatList.size()) < fatSectors; ++i) fatList.push_back(U32(76 + 4 * i));
    uint32_t difat = U32(68);
    int64_t steps = 0;
    const int64_t perDifat = sectorSize_ / 4 - 1;
    while (static_cast<int64_t>(fatList.size()) < fatSectors) {
      if (difat > kLastRegularSector || ++steps > sectors_) CompoundDamaged(file_, QStringLiteral("its DIFAT chain is broken"));
      const int64_t at = SectorOffset(difat);
      for (int64_t i = 0; i < perDifat && static_cast<int64_t>(fatList.size()) < fatSectors; ++i)
        fatList.push_back(U32(at + 4 * i));
      difat = U32(at + 4 * perDifat);
    }
    fat_.reserve(static_cast<size_t>(fatSectors * (sectorSize_ / 4)));
    for (uint32_t s : fatList) {
      const int64_t at = SectorOffset(s);
      for (int64_t i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(U32(at + 4 * i));
    }
    directory_ = Chain(U32(48), -1, false);
  }

  // A stream by name (compared without regard to case); null when absent.
  QByteArray Stream(std::initializer_list<const char16_t*> names) {
    for (qsizetype at = 0; at + 128 <= directory_.size(); at += 128) {
      const auto* e = reinterpret_cast<const uchar*>(directory_.constData() + at);
      const int nameBytes = e[64] | (e[65] << 8);
      if (e[66] != 2 || nameBytes < 2 || nameBytes > 64) continue;
      QString name;
      for (int i = 0; i + 2 < nameBytes; i += 2) name += QChar(static_cast<char16_t>(e[i] | (e[i + 1] << 8)));
      bool wanted = false;
      for (const char16_t* n : names) wanted = wanted || name.compare(QString::fromUtf16(n), Qt::CaseInsensitive) == 0;
      if (!wanted) continue;
      const uint32_t start = Le32(e + 116);
      int64_t size = Le32(e + 120);
      // Version 3 files may leave garbage in the high half of the size.
      if (major_ == 4 && Le32(e + 124) != 0) CompoundDamaged(file_, QStringLiteral("the stream \"%1\" claims more than 4 GB").arg(name));
      if (size > b_.size()) CompoundDamaged(file_, QStringLiteral("the stream \"%1\" claims %2 bytes").arg(name).arg(size));
      if (size < cutoff_) return MiniStream(start, size);
      return Chain(start, size, false);
    }
    return {};
  }

 private:
  static uint32_t Le32(const uchar* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  uint32_t U32(int64_t at) const {
    if (at < 0 || at + 4 > b_.size()) CompoundDamaged(file_, QStringLiteral("a sector lies past its end"));
    return Le32(reinterpret_cast<const uchar*>(b_.constData() + at));
  }
  int U16(int64_t at) const {
    const auto* p = reinterpret_cast<const uchar*>(b_.constData() + at);
    return p[0] | (p[1] << 8);
  }
  int64_t SectorOffset(uint32_t sector) const {
    if (sector > kLastRegularSector || static_cast<int64_t>(sector) >= sectors_)
      CompoundDamaged(file_, QStringLiteral("a chain names sector %1 of %2").arg(sector).arg(sectors_));
    return (static_cast<int64_t>(sector) + 1) * sectorSize_;
  }
  // The bytes of a chain of regular sectors (size -1: the whole chain).
  // A chain longer than the file has sectors loops.
  QByteArray Chain(uint32_t start, int64_t size, bool) const {
    QByteArray out;
    uint32_t s = start;
    int64_t steps = 0;
    while (s != kEndOfChain && (size < 0 || out.size() < size)) {
      if (++steps > sectors_) CompoundDamaged(file_, QStringLiteral("a sector chain loops"));
      const int64_t at = SectorOffset(s);
      out.append(b_.constData() + at, static_cast<qsizetype>(std::min<int64_t>(sectorSize_, b_.size() - at)));
      if (s >= fat_.size()) CompoundDamaged(file_, QStringLiteral("a chain leaves its FAT"));
      s = fat_[s];
    }
    if (size >= 0) {
      if (out.size() < size) CompoundDamaged(file_, QStringLiteral("a stream is shorter than its directory says"));
      out.truncate(static_cast<qsizetype>(size));
    }
    return out;
  }
  QByteArray MiniStream(uint32_t start, int64_t size) {
    if (!miniRead_) {
      miniRead_ = true;
      // The root entry holds the mini stream; the mini FAT has a chain of
      // its own.
      if (directory_.size() < 128) CompoundDamaged(file_, QStringLiteral("its directory is empty"));
      const auto* root = reinterpret_cast<const uchar*>(directory_.constData());
      const int64_t rootSize = Le32(root + 120);
      if (rootSize > b_.size()) CompoundDamaged(file_, QStringLiteral("its mini stream claims %1 bytes").arg(rootSize));
      miniStream_ = Chain(Le32(root + 116), rootSize, false);
      const QByteArray table = Chain(U32(60), -1, false);
      for (qsizetype at = 0; at + 4 <= table.size(); at += 4)
        miniFat_.push_back(Le32(reinterpret_cast<const uchar*>(table.constData() + at)));
    }
    QByteArray out;
    uint32_t s = start;
    int64_t steps = 0;
    const int64_t count = miniStream_.size() / miniSize_;
    while (s != kEndOfChain && out.size() < size) {
      if (++steps > count || static_cast<int64_t>(s) >= count || s >= miniFat_.size())
        CompoundDamaged(file_, QStringLiteral("a mini sector chain is broken"));
      out.append(miniStream_.constData() + static_cast<int64_t>(s) * miniSize_, static_cast<qsizetype>(miniSize_));
      s = miniFat_[s];
    }
    if (out.size() < size) CompoundDamaged(file_, QStringLiteral("a stream is shorter than its directory says"));
    out.truncate(static_cast<qsizetype>(size));
    return out;
  }

  const QByteArray& b_;
  QString file_;
  int major_ = 3;
  int64_t sectorSize_ = 512;
  int64_t miniSize_ = 64;
  int64_t cutoff_ = 4096;
  int64_t sectors_ = 0;
  std::vector<uint32_t> fat_;
  QByteArray directory_;
  bool miniRead_ = false;
  QByteArray miniStream_;
  std::vector<uint32_t> miniFat_;
};

bool IsCompoundFile(const QByteArray& bytes) { return bytes.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)); }

}  // namespace

QByteArray LegacyWorkbookStream(const QByteArray& bytes, const QString& fileName) {
  // Workbooks before Excel 5 are a bare record stream, not a compound file.
  if (!IsCompoundFile(bytes)) return bytes;
  TCompoundFile cf(bytes, fileName);
  QByteArray stream = cf.Stream({u"Workbook", u"Book"});
  if (stream.isNull()) CompoundDamaged(fileName, QStringLiteral("it holds no workbook stream"));
  return stream;
}

void CheckLegacyWorkbook(const QByteArray& bytes, const TImportReadOptions& o) {
  const QByteArray stream = LegacyWorkbookStream(bytes, o.FileName);
  const auto* p = reinterpret_cast<const uchar*>(stream.constData());
  const int64_t size = stream.size();
  auto u16 = [&](int64_t at) { return static_cast<int64_t>(p[at] | (p[at + 1] << 8)); };
  auto u32 = [&](int64_t at) { return u16(at) | (u16(at + 2) << 16); };
  for (int64_t at = 0; at + 4 <= size;) {
    const int64_t type = u16(at);
    const int64_t length = u16(at + 2);
    // A record cut short ends the scan; the library reports the damage.
    if (at + 4 + length > size) break;
    const int64_t d = at + 4;
    int64_t rows = -1, columns = -1;
    if (type == 0x0200 && length >= 14) {  // DIMENSION, Excel 97 and later
      rows = u32(d + 4);
      columns = u16(d + 10);
    } else if ((type == 0x0200 || type == 0x0000) && length >= 8) {  // DIMENSION before Excel 97
      rows = u16(d + 2);
      columns = u16(d + 6);
    }
    if (rows >= 0) {
      // Held to the bounds, and to four cells a byte of the file: what the
      // library would allocate for the sheet before reading a single cell.
      const int64_t cells = rows * columns;
      if (rows > o.MaxRecords || columns > o.MaxColumns || cells > o.MaxCells ||
          cells > static_cast<int64_t>(bytes.size()) * 4)
        throw EImportError(QStringLiteral("strEOutOfMemory"),
                           QStringLiteral("The workbook \"%1\" claims a sheet of %2 rows of %3 columns in %4 bytes.")
                               .arg(o.FileName)
                               .arg(rows)
                               .arg(columns)
                               .arg(bytes.size()));
    }
    at = d + length;
  }
}
