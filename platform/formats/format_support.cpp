/*
 * Gives the import readers and export writers their common checks and conversions. On the import
 * side a file is checked, read whole within its size limit and decoded, and refusals made here go
 * through one function that throws EImportError with a message key. On the export side a row loop
 * hands out checked rows and counts them, while text and numbers that cannot be stored throw
 * EExportError. Apart from the cell budget and the row loop, which keep running counts, the
 * functions hold no state.
 */
#include "platform/formats/format_support.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "platform/rtl/codepage.h"

namespace format_support {

// Does not return, so callers need no return or else after it.
void Fail(const QString& key, const QString& message) { throw EImportError(key, message); }

void Damaged(const QString& file, const QString& why) {
  // Both texts are filled in by one call, so a "%2" inside a file name is not taken for a
  // placeholder.
  Fail(QStringLiteral("strEInvalidFileFormat"), QStringLiteral("The file \"%1\" cannot be read: %2.").arg(file, why));
}

void TooLarge(const QString& file, const QString& what) {
  Fail(QStringLiteral("strEOutOfMemory"), QStringLiteral("The file \"%1\" %2.").arg(file, what));
}

// Returns a size from 1 to MaxFileBytes, or throws. A folder counts as a missing file.
int64_t CheckFile(const TImportReadOptions& o) {
  QFileInfo info(o.FileName);
  if (o.FileName.isEmpty() || !info.exists() || !info.isFile())
    Fail(QStringLiteral("strEFileNotExist"), QStringLiteral("The file \"%1\" does not exist.").arg(o.FileName));
  if (info.size() > o.MaxFileBytes) TooLarge(o.FileName, QStringLiteral("is larger than %1 bytes").arg(o.MaxFileBytes));
  if (info.size() == 0)
    Fail(QStringLiteral("strEFileIsEmpty"), QStringLiteral("The file \"%1\" is empty.").arg(o.FileName));
  if (!info.isReadable())
    Fail(QStringLiteral("strEFileNotExist"), QStringLiteral("The file \"%1\" cannot be opened.").arg(o.FileName));
  return info.size();
}

QByteArray ReadFile(const TImportReadOptions& o) {
  const int64_t size = CheckFile(o);
  QFile f(o.FileName);
  if (!f.open(QIODevice::ReadOnly))
    Fail(QStringLiteral("strEFileNotExist"),
         QStringLiteral("The file \"%1\" cannot be opened: %2.").arg(o.FileName, f.errorString()));
  // In pieces up to the bound: the file may grow while it is read.
  QByteArray bytes;
  // The size only saves reallocations; the loop below decides how much is really read.
  bytes.reserve(static_cast<qsizetype>(size));
  char piece[1 << 16];
  qint64 got = 0;
  while ((got = f.read(piece, sizeof piece)) > 0) {
    // Tested before the append, so the collected bytes stay within the limit. A file of exactly
    // MaxFileBytes passes.
    if (bytes.size() + got > o.MaxFileBytes)
      TooLarge(o.FileName, QStringLiteral("is larger than %1 bytes").arg(o.MaxFileBytes));
    bytes.append(piece, got);
  }
  // The loop ends on 0 at the end of the file and on -1 for a failed read; only the second is an
  // error.
  if (got < 0) Damaged(o.FileName, f.errorString());
  // The file may have been emptied after CheckFile saw its size.
  if (bytes.isEmpty())
    Fail(QStringLiteral("strEFileIsEmpty"), QStringLiteral("The file \"%1\" is empty.").arg(o.FileName));
  return bytes;
}

// Uses up part of a total that is not given back. With 100 cells left, taking 60 and then 40
// passes, and one more throws.
void TCellBudget::Take(int64_t cells) {
  left_ -= cells;
  if (left_ < 0) TooLarge(file_, QStringLiteral("holds more cells than can be imported at once"));
}

Variant Number(double value, const QString& file, int64_t row, int64_t column) {
  if (!std::isfinite(value))
    Damaged(file, QStringLiteral("row %1, column %2 holds a number that is not finite").arg(row).arg(column));
  return Variant(value);
}

QString Decode(const QByteArray& bytes, int codePage) {
  bool ascii = true;
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  // Bytes below 0x80 are taken as ASCII without consulting the code page.
  if (ascii) return QString::fromLatin1(bytes);
  return DecodeImportText(bytes, codePage);
}

double DaysFromCivil(int year, int month, int day) {
  // Days since 1970-01-01 of the proleptic Gregorian calendar, shifted to
  // TDateTime's 1899-12-30.
  year -= month <= 2;
  // Rounds down for negative years too: -1 gives era -1, where plain division would give 0.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  // The year is counted from March, so the leap day comes last: March is month 0, and January is
  // month 10 of the year before.
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 2025-03-15 the era is 5, the year in it 25, the day 14 and doe 9145: 730485 + 9145 -
  // 719468 + 25569 = 45731.
  return static_cast<double>(era * 146097 + doe - 719468 + 25569);
}

// ---------------------------------------------------------------------------

TRowLoop::TRowLoop(TExportSource& source, const TExportProgress& progress) : source_(source), progress_(progress) {
  source_.First();
}

bool TRowLoop::Next(std::vector<Variant>& row) {
  // Asked before each read with the rows finished so far. Three rows give 0, 1, 2 and 3, the last
  // before the end is found. A false answer stops the export with EAbort.
  if (progress_ && !progress_(done_)) throw EAbort();
  if (!source_.Next(row)) return false;
  // Lets writers index a row by column number.
  if (row.size() != source_.Columns().size())
    throw EExportError(u"A row has more or fewer values than the export has columns.");
  ++done_;
  return true;
}

// Row 0 stands for the column's title and only changes the message.
QByteArray Encode(const QString& s, int codePage, int64_t row, const QString& column) {
  bool ascii = true;
  for (QChar c : s)
    if (c.unicode() >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return s.toLatin1();
  if (codePage == 65001) return s.toUtf8();
  const std::u16string u = s.toStdU16String();
  const std::string bytes = FromUnicode(u, codePage);
  // A code page may replace a character it lacks, so the bytes are converted back and compared.
  // The first difference is the character to report.
  const std::u16string back = ToUnicode(bytes, codePage);
  if (back != u) {
    size_t i = 0;
    while (i < u.size() && i < back.size() && u[i] == back[i]) ++i;
    char32_t ch = i < u.size() ? u[i] : u'?';
    // A character above U+FFFF takes two units, joined here so that the message shows the whole
    // character.
    if (i + 1 < u.size() && QChar::isHighSurrogate(u[i]) && QChar::isLowSurrogate(u[i + 1]))
      ch = QChar::surrogateToUcs4(u[i], u[i + 1]);
    const QString where = row == 0 ? QStringLiteral("the title of column \"%1\"").arg(column)
                                   : QStringLiteral("row %1, column \"%2\"").arg(row).arg(column);
    throw EExportError(QStringLiteral("The character \"%1\" (U+%2) in %3 has no equivalent in code page %4.")
                           .arg(QString::fromUcs4(&ch, 1))
                           .arg(static_cast<uint>(ch), 4, 16, QLatin1Char('0'))
                           .arg(where)
                           .arg(codePage)
                           .toStdU16String());
  }
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool IsNumberType(TFieldType t) {
  switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftLargeint:
    case TFieldType::ftAutoInc:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD: return true;
    // A type not listed counts as no number, logical values and dates among them.
    default: return false;
  }
}

bool IsDateType(TFieldType t) {
  return t == TFieldType::ftDate || t == TFieldType::ftTime || t == TFieldType::ftDateTime;
}

double ExportNumber(const Variant& v, int64_t row, const QString& column) {
  const double d = v.AsDouble();
  if (!std::isfinite(d))
    throw EExportError(QStringLiteral("Row %1, column \"%2\" holds a number that is not finite.")
                           .arg(row)
                           .arg(column)
                           .toStdU16String());
  return d;
}

}  // namespace format_support
