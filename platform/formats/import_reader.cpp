#include "platform/formats/import_reader.h"

#include <freexl.h>
#include <zip.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/formats/dbase_memo.h"
#include "platform/formats/html_entities.h"
#include "platform/formats/xls_guard.h"
#include "platform/formats/access_file.h"
#include "platform/formats/docx_file.h"
#include "platform/formats/odbc_source.h"
#include "platform/formats/paradox_file.h"
#include "platform/formats/spss_file.h"
#include "platform/formats/worksheet_file.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"

namespace {

const QString kBadFormat = QStringLiteral("strEInvalidFileFormat");

[[noreturn]] void Fail(const QString& key, const QString& message) { throw EImportError(key, message); }

[[noreturn]] void Damaged(const QString& file, const QString& why) {
  Fail(kBadFormat, QStringLiteral("The file \"%1\" cannot be read: %2.").arg(file, why));
}

// The whole file, bounded; the errors the wizard names for a missing, empty
// or oversized file.
QByteArray ReadBounded(const TImportReadOptions& o, const QString& fileName) {
  QFileInfo info(fileName);
  if (fileName.isEmpty() || !info.exists() || !info.isFile())
    Fail(QStringLiteral("strEFileNotExist"), QStringLiteral("The file \"%1\" does not exist.").arg(fileName));
  if (info.size() > o.MaxFileBytes)
    Fail(QStringLiteral("strEOutOfMemory"),
         QStringLiteral("The file \"%1\" is larger than %2 bytes.").arg(fileName).arg(o.MaxFileBytes));
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly))
    Fail(QStringLiteral("strEFileNotExist"),
         QStringLiteral("The file \"%1\" cannot be opened: %2.").arg(fileName, f.errorString()));
  // In pieces up to the bound: one read of the bound's size would reserve
  // that much memory (256 MB by default) for every file, however small. The
  // size is checked again as the file may grow while it is read.
  QByteArray bytes;
  bytes.reserve(info.size());
  char piece[1 << 16];
  qint64 got = 0;
  while ((got = f.read(piece, sizeof piece)) > 0) {
    if (bytes.size() + got > o.MaxFileBytes)
      Fail(QStringLiteral("strEOutOfMemory"),
           QStringLiteral("The file \"%1\" is larger than %2 bytes.").arg(fileName).arg(o.MaxFileBytes));
    bytes.append(piece, got);
  }
  if (got < 0) Damaged(fileName, f.errorString());
  if (bytes.isEmpty()) Fail(QStringLiteral("strEFileIsEmpty"), QStringLiteral("The file \"%1\" is empty.").arg(fileName));
  return bytes;
}
QByteArray ReadBounded(const TImportReadOptions& o) { return ReadBounded(o, o.FileName); }

[[noreturn]] void TooMuch(const TImportReadOptions& o, const QString& what) {
  Fail(QStringLiteral("strEOutOfMemory"), QStringLiteral("The file \"%1\" %2.").arg(o.FileName, what));
}

// The bounds every reader keeps, checked as rows and values are added:
// cells taken against the cell bound, and the records, the columns of a
// record and the characters of a value against theirs.
class TCellBudget {
 public:
  TCellBudget(const TImportReadOptions& o) : o_(o), left_(o.MaxCells) {}
  void Take(int64_t cells) {
    left_ -= cells;
    if (left_ < 0) TooMuch(o_, QStringLiteral("holds more cells than can be imported at once"));
  }
  void Records(int64_t n) const {
    if (n > o_.MaxRecords) TooMuch(o_, QStringLiteral("holds more than %1 records").arg(o_.MaxRecords));
  }
  void Columns(int64_t n) const {
    if (n > o_.MaxColumns) TooMuch(o_, QStringLiteral("holds a record of more than %1 fields").arg(o_.MaxColumns));
  }
  void Value(int64_t chars) const {
    if (chars > o_.MaxValueChars)
      TooMuch(o_, QStringLiteral("holds a value longer than %1 characters").arg(o_.MaxValueChars));
  }

 private:
  const TImportReadOptions& o_;
  int64_t left_;
};

// A grid whose rows are ragged is made square by the wizard (every row as
// wide as the widest): that is rows times columns values, however few the
// file holds. Both are held to the cell bound, and to a multiple of the
// values the file really held, so a file placing one value in its last row
// and another in its last column is refused instead of spread out.
constexpr int64_t kSparseFactor = 64;
constexpr int64_t kSparseFloor = int64_t{1} << 16;

void CheckShape(const TImportReadOptions& o, int64_t rows, int64_t columns, int64_t held) {
  TCellBudget(o).Records(rows);
  TCellBudget(o).Columns(columns);
  const int64_t spread = rows * columns;
  if (spread > o.MaxCells || spread > std::max(kSparseFloor, held * kSparseFactor))
    TooMuch(o, QStringLiteral("spans %1 rows of %2 columns but holds only %3 values").arg(rows).arg(columns).arg(held));
}

void CheckShape(const TImportReadOptions& o, const TImportGrid& grid) {
  int64_t held = 0;
  for (const auto& r : grid.Rows) held += static_cast<int64_t>(r.size());
  CheckShape(o, static_cast<int64_t>(grid.Rows.size()), grid.Columns(), held);
}

Variant TextValue(const QString& s) { return Variant(s.toStdU16String()); }

// ---------------------------------------------------------------------------
// Delimited and fixed-width text.

void ReadDelimited(const QString& text, const TImportReadOptions& o, TImportGrid& grid) {
  TCellBudget budget(o);
  const QChar sep = o.Separator;
  const QChar q = o.Qualifier;
  std::vector<Variant> row;
  QString field;
  bool quoted = false;       // inside a qualified value
  bool wasQuoted = false;    // the current field began with the qualifier
  int line = 1, quoteLine = 0;
  bool rowHasContent = false;
  auto endField = [&] {
    budget.Value(field.size());
    budget.Columns(static_cast<int64_t>(row.size()) + 1);
    row.push_back(TextValue(field));
    field.clear();
    wasQuoted = false;
  };
  auto endRow = [&] {
    endField();
    budget.Take(static_cast<int64_t>(row.size()));
    budget.Records(static_cast<int64_t>(grid.Rows.size()) + 1);
    grid.Rows.push_back(std::move(row));
    row.clear();
    rowHasContent = false;
  };
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == q) {
        if (i + 1 < n && text[i + 1] == q) {
          field += q;
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == u'\n') ++line;
        field += c;
      }
      continue;
    }
    if (!q.isNull() && c == q && field.isEmpty() && !wasQuoted) {
      quoted = wasQuoted = true;
      quoteLine = line;
      rowHasContent = true;
      continue;
    }
    if (!sep.isNull() && c == sep) {
      endField();
      rowHasContent = true;
      continue;
    }
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
      ++line;
      if (rowHasContent || !field.isEmpty()) endRow();
      else row.clear();  // blank lines are no records
      continue;
    }
    field += c;
    rowHasContent = true;
  }
  if (quoted)
    Damaged(o.FileName, QStringLiteral("the quoted value that begins on line %1 has no closing %2").arg(quoteLine).arg(q));
  if (rowHasContent || !field.isEmpty()) endRow();
}

void ReadFixed(const QString& text, const TImportReadOptions& o, TImportGrid& grid) {
  TCellBudget budget(o);
  std::vector<int> breaks = o.Breaks;
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  breaks.erase(std::remove_if(breaks.begin(), breaks.end(), [](int b) { return b <= 0; }), breaks.end());
  static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
  for (const QString& line : text.split(lineEnd)) {
    if (line.trimmed().isEmpty()) continue;
    std::vector<Variant> row;
    int start = 0;
    budget.Columns(static_cast<int64_t>(breaks.size()) + 1);
    budget.Value(line.size());
    for (size_t b = 0; b <= breaks.size(); ++b) {
      const int end = b < breaks.size() ? breaks[b] : static_cast<int>(line.size());
      row.push_back(TextValue(start < line.size() ? line.mid(start, std::max(0, end - start)).trimmed() : QString()));
      start = end;
    }
    budget.Take(static_cast<int64_t>(row.size()));
    budget.Records(static_cast<int64_t>(grid.Rows.size()) + 1);
    grid.Rows.push_back(std::move(row));
  }
}

// ---------------------------------------------------------------------------
// dBase III/IV tables.

uint32_t Le32(const uchar* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uchar* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The code page a table's language-driver byte names, or 0 when it names
// none this system reads.
int DbaseCodePage(uchar driver) {
  switch (driver) {
    case 0x03:
    case 0x57: return 1252;
    case 0x78: return 950;
    case 0x7A: return 936;
    default: return 0;
  }
}

bool IsFoxProTable(uchar version) { return version == 0xF5 || version == 0xFB || (version >= 0x30 && version <= 0x32); }
bool IsVisualFoxProTable(uchar version) { return version >= 0x30 && version <= 0x32; }

void ReadDbase(const QByteArray& bytes, const TImportReadOptions& o, TImportGrid& grid) {
  const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
  const int64_t size = bytes.size();
  if (size < 33) Damaged(o.FileName, QStringLiteral("it is shorter than a dBase header"));
  const uchar version = p[0];
  const bool fox = IsFoxProTable(version);
  const bool visualFox = IsVisualFoxProTable(version);
  if (!fox && (version & 0x07) != 3 && (version & 0x07) != 4) Damaged(o.FileName, QStringLiteral("it is not a dBase table"));
  const int64_t records = Le32(p + 4);
  const int64_t headerSize = Le16(p + 8);
  const int64_t recordSize = Le16(p + 10);
  if (headerSize < 33 || headerSize > size) Damaged(o.FileName, QStringLiteral("its header is larger than the file"));
  const int codePage = DbaseCodePage(p[29]) ? DbaseCodePage(p[29]) : o.CodePage;

  struct Field {
    QString Name;
    char Type;
    int Offset, Length, Decimals;
    bool Hidden;  // a system column of Visual FoxPro (the null flags)
  };
  std::vector<Field> fields;
  int offset = 1;  // the deleted flag comes first
  for (int64_t at = 32; at + 32 <= headerSize && p[at] != 0x0D; at += 32) {
    Field f;
    const char* name = reinterpret_cast<const char*>(p + at);
    f.Name = QString::fromLatin1(name, static_cast<qsizetype>(strnlen(name, 11))).trimmed();
    f.Type = static_cast<char>(p[at + 11]);
    f.Length = p[at + 16];
    f.Decimals = p[at + 17];
    f.Hidden = visualFox && (p[at + 18] & 0x01) != 0;
    f.Offset = offset;
    offset += f.Length;
    fields.push_back(f);
  }
  if (fields.empty()) Damaged(o.FileName, QStringLiteral("its header lists no fields"));
  if (offset != recordSize)
    Damaged(o.FileName, QStringLiteral("its fields take %1 bytes of a %2-byte record").arg(offset).arg(recordSize));
  // The count in the header is checked against the bytes before a row is
  // made by it; an end-of-file mark after the last record is allowed.
  if (records > (size - headerSize) / recordSize)
    Damaged(o.FileName, QStringLiteral("its header counts %1 records but the file holds %2")
                            .arg(records)
                            .arg((size - headerSize) / recordSize));
  TCellBudget budget(o);
  budget.Records(records);
  budget.Columns(static_cast<int64_t>(fields.size()));
  budget.Take(records * static_cast<int64_t>(fields.size()));
  for (const Field& f : fields)
    if (!f.Hidden) grid.Names << f.Name;

  // The memo file is read once, when the first record names a block in it.
  const TDbaseMemoKind memoKind = fox ? TDbaseMemoKind::FoxPro : TDbaseMemoKind::Dbase;
  std::unique_ptr<TDbaseMemoFile> memoFile;
  auto memo = [&](uint32_t block) -> Variant {
    if (block == 0) return Variant::Null();
    if (!memoFile) {
      const QString name = TDbaseMemoFile::FileBeside(o.FileName, memoKind);
      if (name.isEmpty())
        Fail(QStringLiteral("strEInvalidMemoFile"),
             QStringLiteral("The memo file of \"%1\" is missing.").arg(o.FileName));
      memoFile = std::make_unique<TDbaseMemoFile>(ReadBounded(o, name), memoKind, name);
    }
    TDbaseMemoFile::TMemo m = memoFile->Read(block, o.MaxValueChars);
    if (!m.Text) return Variant::Null();  // pictures and objects are no text to import
    // dBase breaks long lines with a "soft" return (0x8D 0x0A) that is no
    // part of the text.
    if (codePage == 1252) m.Bytes.replace("\x8D\x0A", "");
    while (m.Bytes.endsWith('\0')) m.Bytes.chop(1);
    const QString text = DecodeImportText(m.Bytes, codePage);
    budget.Value(text.size());
    return text.isEmpty() ? Variant::Null() : TextValue(text);
  };

  grid.Rows.reserve(static_cast<size_t>(records));
  for (int64_t r = 0; r < records; ++r) {
    const uchar* rec = p + headerSize + r * recordSize;
    if (rec[0] == '*') continue;  // deleted
    std::vector<Variant> row;
    for (const Field& f : fields) {
      if (f.Hidden) continue;
      const char* raw = reinterpret_cast<const char*>(rec + f.Offset);
      const std::string_view field(raw, static_cast<size_t>(f.Length));
      auto trimmed = [&] {
        QByteArray b(raw, f.Length);
        return b.trimmed();
      };
      auto binary = [&](int width) {
        if (f.Length != width)
          Damaged(o.FileName, QStringLiteral("the field %1 of type %2 is not %3 bytes wide").arg(f.Name).arg(QChar(f.Type)).arg(width));
      };
      switch (f.Type) {
        case 'N':
        case 'F': {
          const QByteArray t = trimmed();
          if (t.isEmpty() || t.startsWith('*')) {
            row.push_back(Variant::Null());
            break;
          }
          // Whatever parses as a number goes on as one, "nan" and "inf"
          // too: the import refuses a value that is not finite, or does
          // not fit its field, as an error of its row.
          bool ok = false;
          const double v = t.toDouble(&ok);
          if (!ok) Damaged(o.FileName, QStringLiteral("record %1, field %2 holds \"%3\", not a number").arg(r + 1).arg(f.Name, QString::fromLatin1(t)));
          row.push_back(Variant(v));
          break;
        }
        case 'D': {
          const QByteArray t = trimmed();
          TDateTime d;
          if (t.isEmpty()) {
            row.push_back(Variant::Null());
          } else if (t.size() == 8 && TryEncodeDate(t.left(4).toInt(), t.mid(4, 2).toInt(), t.mid(6, 2).toInt(), d)) {
            row.push_back(Variant(d));
          } else {
            Damaged(o.FileName, QStringLiteral("record %1, field %2 holds \"%3\", not a date").arg(r + 1).arg(f.Name, QString::fromLatin1(t)));
          }
          break;
        }
        case 'L': {
          const char c = f.Length ? raw[0] : '?';
          if (std::strchr("TtYy", c) && c) row.push_back(Variant(true));
          else if (std::strchr("FfNn", c) && c) row.push_back(Variant(false));
          else row.push_back(Variant::Null());
          break;
        }
        case 'I':
          binary(4);
          row.push_back(Variant(static_cast<int32_t>(Le32(reinterpret_cast<const uchar*>(raw)))));
          break;
        case 'Y': {  // Visual FoxPro currency: ten-thousandths in 8 bytes
          binary(8);
          int64_t units = 0;
          std::memcpy(&units, raw, 8);
          row.push_back(Variant(Currency::FromRaw(units)));
          break;
        }
        case 'T': {  // Visual FoxPro date-time: Julian day and milliseconds
          binary(8);
          const int64_t day = Le32(reinterpret_cast<const uchar*>(raw));
          const int64_t ms = Le32(reinterpret_cast<const uchar*>(raw) + 4);
          if (day == 0) {
            row.push_back(Variant::Null());
            break;
          }
          // Julian day 2415019 is 1899-12-30, day 0 of TDateTime.
          if (day < 1721426 || day > 5373484 || ms >= 86400000)
            Damaged(o.FileName, QStringLiteral("record %1, field %2 holds no date").arg(r + 1).arg(f.Name));
          row.push_back(Variant(TDateTime{static_cast<double>(day - 2415019) + static_cast<double>(ms) / 86400000.0}));
          break;
        }
        case 'B':
          if (visualFox) {  // a double in Visual FoxPro, a binary memo in dBase
            binary(8);
            double v = 0;
            std::memcpy(&v, raw, 8);
            row.push_back(Variant(v));
          } else {
            row.push_back(Variant::Null());
          }
          break;
        case 'M': {
          // The memo's first block: ten digits in dBase and FoxPro 2, a
          // 4-byte number in Visual FoxPro.
          if (f.Length == 4) {
            row.push_back(memo(Le32(reinterpret_cast<const uchar*>(raw))));
            break;
          }
          const QByteArray t = trimmed();
          if (t.isEmpty()) {
            row.push_back(Variant::Null());
            break;
          }
          bool ok = false;
          const uint block = t.toUInt(&ok);
          if (!ok) Damaged(o.FileName, QStringLiteral("record %1, field %2 names no memo block").arg(r + 1).arg(f.Name));
          row.push_back(memo(block));
          break;
        }
        case 'G':
        case 'P':
          // Pictures and OLE objects are no text to import.
          row.push_back(Variant::Null());
          break;
        default: {
          std::string_view t = field;
          while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.remove_suffix(1);
          row.push_back(TextValue(DecodeImportText(QByteArray(t.data(), static_cast<qsizetype>(t.size())), codePage)));
        }
      }
    }
    grid.Rows.push_back(std::move(row));
  }
}

// ---------------------------------------------------------------------------
// XML: records are the elements named by the record or row tag, or the
// children of the root; a record's child elements and attributes are its
// fields.
//
// Read as a flat stream of tokens, never by recursion, so the nesting a file
// may have costs no stack: it is bounded by MaxDepth all the same. Field
// names are kept in a hash, so a record of many fields costs their number,
// not its square.

// The most attributes any start tag of the text has, counted up to limit + 1:
// the XML parser checks a tag's attributes against each other, which takes
// the square of their number before the tag is seen, so a tag with too many
// is refused before the parser meets it. Works on the bytes (ASCII-
// compatible encodings) or on decoded text alike.
template <class Text>
int64_t MostAttributes(const Text& s, int64_t limit) {
  const qsizetype n = s.size();
  auto at = [&](qsizetype i) -> char16_t { return static_cast<char16_t>(static_cast<uchar>(s[i])); };
  auto startsWith = [&](qsizetype i, const char* w) {
    for (qsizetype k = 0; w[k]; ++k)
      if (i + k >= n || at(i + k) != static_cast<char16_t>(w[k])) return false;
    return true;
  };
  auto find = [&](qsizetype from, const char* w) {
    for (qsizetype i = from; i < n; ++i)
      if (startsWith(i, w)) return i;
    return n;
  };
  int64_t most = 0;
  for (qsizetype i = 0; i < n;) {
    if (at(i) != u'<') {
      ++i;
      continue;
    }
    if (startsWith(i, "<!--")) {
      i = find(i + 4, "-->") + 3;
    } else if (startsWith(i, "<![CDATA[")) {
      i = find(i + 9, "]]>") + 3;
    } else if (startsWith(i, "<?")) {
      i = find(i + 2, "?>") + 2;
    } else if (startsWith(i, "<!")) {
      // A document type; its internal subset is inside brackets.
      int bracket = 0;
      for (++i; i < n; ++i) {
        if (at(i) == u'[') ++bracket;
        else if (at(i) == u']') --bracket;
        else if (at(i) == u'>' && bracket <= 0) break;
      }
      ++i;
    } else {
      int64_t count = 0;
      char16_t quote = 0;
      for (++i; i < n; ++i) {
        const char16_t c = at(i);
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == u'"' || c == u'\'') {
          quote = c;
        } else if (c == u'=') {
          if (++count > limit) return count;
        } else if (c == u'>') {
          break;
        }
      }
      most = std::max(most, count);
      ++i;
    }
  }
  return most;
}
// QString's elements are QChar: the code unit itself.
template <>
int64_t MostAttributes<QString>(const QString& s, int64_t limit) {
  const QByteArray ascii = s.toUtf8();
  return MostAttributes(ascii, limit);
}

void ReadXml(const QByteArray& bytes, const TImportReadOptions& o, TImportGrid& grid) {
  // Files in a code page say so in their declaration; the text goes to the
  // parser decoded, without the declaration's encoding.
  QString decoded;
  {
    static const QRegularExpression decl(QStringLiteral("^\\s*<\\?xml[^>]*encoding=[\"']([A-Za-z0-9_-]+)[\"']"));
    const auto m = decl.match(QString::fromLatin1(bytes.left(200)));
    const QString enc = m.hasMatch() ? m.captured(1).toLower() : QString();
    int page = 0;
    if (enc == u"windows-1252" || enc == u"cp1252") page = 1252;
    else if (enc == u"big5") page = 950;
    else if (enc == u"gbk" || enc == u"gb2312" || enc == u"cp936") page = 936;
    if (page) decoded = DecodeImportText(bytes, page);
    // UTF-16 is decoded here too, so the attribute count below reads
    // characters, not halves of them.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
      QStringDecoder d(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                       QStringDecoder::Flag::Stateless);
      decoded = d.decode(bytes.mid(2));
      if (d.hasError()) Damaged(o.FileName, QStringLiteral("it is not valid UTF-16"));
    }
    if (!decoded.isNull())
      decoded.replace(QRegularExpression(QStringLiteral("^(\\s*<\\?xml[^>]*?)\\s+encoding=[\"'][^\"']*[\"']")), QStringLiteral("\\1"));
  }
  TCellBudget budget(o);
  if ((decoded.isNull() ? MostAttributes(bytes, o.MaxColumns) : MostAttributes(decoded, o.MaxColumns)) > o.MaxColumns)
    budget.Columns(o.MaxColumns + int64_t{1});

  using TRecord = std::vector<std::pair<int, QString>>;  // column, value
  struct Parsed {
    std::vector<TRecord> Records;
    QStringList Names;
    int64_t Held = 0;
  };
  auto parse = [&](bool childrenOfRoot) {
    Parsed out;
    QHash<QString, int> columnOf;
    QXmlStreamReader x;
    if (!decoded.isNull()) x.addData(decoded);
    else x.addData(bytes);
    // Entities are not for data files: a declared one is refused outright,
    // so no nesting of them can make the text grow.
    x.setEntityExpansionLimit(0);
    int depth = 0, recordDepth = -1, fieldDepth = -1;
    TRecord record;
    QHash<int, size_t> inRecord;  // column -> its place in the record
    QString fieldName, fieldText;
    auto setField = [&](const QString& name, const QString& value) {
      budget.Value(value.size());
      auto it = columnOf.constFind(name);
      int column;
      if (it == columnOf.constEnd()) {
        budget.Columns(static_cast<int64_t>(out.Names.size()) + 1);
        column = static_cast<int>(out.Names.size());
        columnOf.insert(name, column);
        out.Names << name;
      } else {
        column = *it;
      }
      // The last of two same-named fields of a record stands.
      const auto placed = inRecord.constFind(column);
      if (placed != inRecord.constEnd()) {
        record[*placed].second = value;
      } else {
        inRecord.insert(column, record.size());
        record.emplace_back(column, value);
      }
    };
    while (!x.atEnd()) {
      x.readNext();
      if (x.tokenType() == QXmlStreamReader::DTD && !x.entityDeclarations().isEmpty())
        Damaged(o.FileName, QStringLiteral("it declares entities"));
      if (x.isStartElement()) {
        if (++depth > o.MaxDepth)
          Damaged(o.FileName, QStringLiteral("its elements nest deeper than %1 levels (line %2)").arg(o.MaxDepth).arg(x.lineNumber()));
        if (recordDepth < 0) {
          const bool isRecord =
              childrenOfRoot ? depth == 2
                             : (x.name().compare(o.RecordTag, Qt::CaseInsensitive) == 0 ||
                                x.name().compare(o.RowTag, Qt::CaseInsensitive) == 0);
          if (isRecord) {
            recordDepth = depth;
            record.clear();
            inRecord.clear();
            for (const QXmlStreamAttribute& a : x.attributes()) setField(a.name().toString(), a.value().toString());
          }
        } else if (depth == recordDepth + 1) {
          fieldDepth = depth;
          fieldName = x.name().toString();
          fieldText.clear();
        }
      } else if (x.isCharacters()) {
        // A field's text is all the text inside it, of nested elements too.
        if (fieldDepth >= 0) {
          fieldText += x.text();
          budget.Value(fieldText.size());
        }
      } else if (x.isEndElement()) {
        if (depth == fieldDepth) {
          setField(fieldName, fieldText);
          fieldDepth = -1;
        } else if (depth == recordDepth) {
          out.Held += static_cast<int64_t>(record.size());
          out.Records.push_back(std::move(record));
          record = {};
          recordDepth = -1;
          budget.Records(static_cast<int64_t>(out.Records.size()));
          if (static_cast<int64_t>(out.Records.size()) * std::max<qsizetype>(1, out.Names.size()) > o.MaxCells)
            TooMuch(o, QStringLiteral("holds more cells than can be imported at once"));
        }
        --depth;
      }
    }
    if (x.hasError())
      Damaged(o.FileName, QStringLiteral("%1 (line %2, column %3)").arg(x.errorString()).arg(x.lineNumber()).arg(x.columnNumber()));
    return out;
  };
  Parsed p = parse(false);
  if (p.Records.empty()) p = parse(true);
  CheckShape(o, static_cast<int64_t>(p.Records.size()), p.Names.size(), p.Held);
  budget.Take(static_cast<int64_t>(p.Records.size()) * p.Names.size());
  grid.Names = p.Names;
  grid.Rows.reserve(p.Records.size());
  for (const TRecord& rec : p.Records) {
    std::vector<Variant> row(static_cast<size_t>(p.Names.size()), Variant::Null());
    for (const auto& [column, value] : rec) row[static_cast<size_t>(column)] = TextValue(value);
    grid.Rows.push_back(std::move(row));
  }
}

// ---------------------------------------------------------------------------
// HTML: the rows of the first table. A cell's text is what it shows: its
// tags left out, its character references decoded, blanks run together. A
// cell that spans rows or columns stands in every row and column it covers,
// so the cells after it keep their columns. Tables inside a cell are part
// of that cell's text.

// The value of an attribute of a tag's text ("colspan=2", 'rowspan="3"').
QString HtmlAttribute(QStringView tag, QStringView name) {
  const qsizetype n = tag.size();
  for (qsizetype i = 0; i < n;) {
    // An attribute name at a blank.
    while (i < n && !tag[i].isSpace()) ++i;
    while (i < n && tag[i].isSpace()) ++i;
    const qsizetype nameStart = i;
    while (i < n && !tag[i].isSpace() && tag[i] != u'=' && tag[i] != u'>' && tag[i] != u'/') ++i;
    const QStringView found = tag.mid(nameStart, i - nameStart);
    while (i < n && tag[i].isSpace()) ++i;
    QStringView value;
    if (i < n && tag[i] == u'=') {
      ++i;
      while (i < n && tag[i].isSpace()) ++i;
      if (i < n && (tag[i] == u'"' || tag[i] == u'\'')) {
        const QChar q = tag[i];
        const qsizetype from = ++i;
        while (i < n && tag[i] != q) ++i;
        value = tag.mid(from, i - from);
        if (i < n) ++i;
      } else {
        const qsizetype from = i;
        while (i < n && !tag[i].isSpace() && tag[i] != u'>') ++i;
        value = tag.mid(from, i - from);
      }
    }
    if (!found.isEmpty() && found.compare(name, Qt::CaseInsensitive) == 0) return value.toString();
    if (found.isEmpty() && i < n) ++i;
  }
  return {};
}

// A span attribute as browsers take it: a whole number from 1 up to the
// largest the standard allows, else 1.
int HtmlSpan(QStringView tag, QStringView name, int most) {
  const QString v = HtmlAttribute(tag, name).trimmed();
  qsizetype digits = 0;
  while (digits < v.size() && v[digits].isDigit() && digits < 9) ++digits;
  const int n = v.left(digits).toInt();
  return n < 1 ? 1 : std::min(n, most);
}

QString HtmlCellText(const QString& raw) {
  QString text;
  text.reserve(raw.size());
  bool blank = false;
  for (QChar c : raw) {
    if (c.isSpace()) {
      blank = true;
      continue;
    }
    if (blank && !text.isEmpty()) text += u' ';
    blank = false;
    text += c;
  }
  // References are decoded after the blanks are run together: "&nbsp;"
  // stands for a blank that is kept.
  return DecodeHtmlEntities(text).replace(QChar(0xA0), QChar(u' ')).trimmed();
}

void ReadHtml(const QString& text, const TImportReadOptions& o, TImportGrid& grid) {
  TCellBudget budget(o);
  const qsizetype n = text.size();
  auto isTag = [&](qsizetype i, QStringView name) {
    const qsizetype end = i + name.size();
    return end <= n && QStringView(text).mid(i, name.size()).compare(name, Qt::CaseInsensitive) == 0 &&
           (end == n || !text[end].isLetterOrNumber());
  };
  qsizetype i = 0;
  for (; i < n; ++i)
    if (text[i] == u'<' && isTag(i + 1, u"table")) break;
  if (i >= n) Damaged(o.FileName, QStringLiteral("it holds no table"));

  struct Carried {
    int Rows = 0;  // rows still to cover below
    Variant Value;
  };
  std::vector<Carried> carried;  // by column
  std::vector<Variant> row;
  std::vector<bool> covered;
  bool rowOpen = false, cellOpen = false;
  QString cellRaw;
  int cellColumns = 1, cellRows = 1;
  int depth = 0;
  size_t nextColumn = 0;

  auto startRow = [&] {
    row.clear();
    covered.clear();
    nextColumn = 0;
    rowOpen = true;
    // What cells above reach down into this row.
    for (size_t c = 0; c < carried.size(); ++c) {
      if (carried[c].Rows <= 0) continue;
      if (row.size() <= c) {
        row.resize(c + 1, Variant::Null());
        covered.resize(c + 1, false);
      }
      row[c] = carried[c].Value;
      covered[c] = true;
      --carried[c].Rows;
    }
  };
  auto closeCell = [&] {
    if (!cellOpen) return;
    cellOpen = false;
    if (!rowOpen) startRow();
    budget.Value(cellRaw.size());
    const Variant value = TextValue(HtmlCellText(cellRaw));
    while (nextColumn < covered.size() && covered[nextColumn]) ++nextColumn;
    const size_t end = nextColumn + static_cast<size_t>(cellColumns);
    budget.Columns(static_cast<int64_t>(end));
    if (row.size() < end) {
      row.resize(end, Variant::Null());
      covered.resize(end, false);
    }
    if (cellRows > 1 && carried.size() < end) carried.resize(end);
    for (size_t c = nextColumn; c < end; ++c) {
      row[c] = value;
      covered[c] = true;
      if (cellRows > 1) carried[c] = {cellRows - 1, value};
    }
    nextColumn = end;
  };
  auto closeRow = [&] {
    closeCell();
    if (!rowOpen) return;
    rowOpen = false;
    if (row.empty()) return;
    budget.Take(static_cast<int64_t>(row.size()));
    budget.Records(static_cast<int64_t>(grid.Rows.size()) + 1);
    grid.Rows.push_back(std::move(row));
    row = {};
  };

  while (i < n) {
    if (text[i] != u'<') {
      const qsizetype from = i;
      while (i < n && text[i] != u'<') ++i;
      if (cellOpen) {
        cellRaw += QStringView(text).mid(from, i - from);
        budget.Value(cellRaw.size());
      }
      continue;
    }
    if (QStringView(text).mid(i, 4) == u"<!--") {
      const qsizetype end = text.indexOf(QStringLiteral("-->"), i + 4);
      i = end < 0 ? n : end + 3;
      continue;
    }
    const bool closing = i + 1 < n && text[i + 1] == u'/';
    const qsizetype nameAt = i + (closing ? 2 : 1);
    qsizetype tagEnd = nameAt;
    while (tagEnd < n && text[tagEnd] != u'>') {
      // A quoted attribute value may hold ">".
      if (text[tagEnd] == u'"' || text[tagEnd] == u'\'') {
        const qsizetype q = text.indexOf(text[tagEnd], tagEnd + 1);
        tagEnd = q < 0 ? n : q;
      }
      ++tagEnd;
    }
    const QStringView tag = QStringView(text).mid(nameAt, std::min(tagEnd, n) - nameAt);
    i = std::min(tagEnd + 1, n);
    auto is = [&](QStringView name) { return isTag(nameAt, name); };
    if (!closing && (is(u"script") || is(u"style"))) {
      // Their content is no text of the page.
      const QString close = QStringLiteral("</") + (is(u"script") ? QStringLiteral("script") : QStringLiteral("style"));
      const qsizetype end = text.indexOf(close, i, Qt::CaseInsensitive);
      i = end < 0 ? n : end;
      continue;
    }
    if (is(u"table")) {
      if (!closing) {
        if (++depth > o.MaxDepth) Damaged(o.FileName, QStringLiteral("its tables nest deeper than %1 levels").arg(o.MaxDepth));
        if (depth > 1 && cellOpen) cellRaw += u' ';
        continue;
      }
      if (--depth <= 0) break;
      if (cellOpen) cellRaw += u' ';
      continue;
    }
    if (depth == 1 && is(u"tr")) {
      closeRow();
      if (!closing) startRow();
      continue;
    }
    if (depth == 1 && (is(u"td") || is(u"th"))) {
      closeCell();
      if (closing) continue;
      if (!rowOpen) startRow();
      cellOpen = true;
      cellRaw.clear();
      // The largest spans the standard allows.
      cellColumns = HtmlSpan(tag, u"colspan", 1000);
      cellRows = HtmlSpan(tag, u"rowspan", 65534);
      continue;
    }
    // Any other tag separates words as a blank would (a line break, a
    // paragraph); inline ones between words are blank-free already.
    if (cellOpen && (is(u"br") || is(u"p") || is(u"div") || is(u"li"))) cellRaw += u' ';
  }
  closeRow();
}

// ---------------------------------------------------------------------------
// XLSX: the sheet's cells by their references, shared strings, and numbers
// whose style is a date format as dates.

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

class TWorkbookZip {
 public:
  TWorkbookZip(const QByteArray& bytes, const TImportReadOptions& o) : o_(o), bytes_(bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes_.constData(), static_cast<zip_uint64_t>(bytes_.size()), 0, &error);
    if (!src) Damaged(o.FileName, QStringLiteral("it is not a workbook"));
    zip_.reset(zip_open_from_source(src, ZIP_RDONLY, &error));
    if (!zip_) {
      zip_source_free(src);
      Damaged(o.FileName, QStringLiteral("it is not a workbook"));
    }
    zip_error_fini(&error);
  }
  bool Has(const QString& name) const { return zip_name_locate(zip_.get(), name.toUtf8().constData(), 0) >= 0; }
  // A part's bytes; inflating stops at the bound whatever the directory
  // claims.
  QByteArray Part(const QString& name) {
    zip_file_t* f = zip_fopen(zip_.get(), name.toUtf8().constData(), 0);
    if (!f) Damaged(o_.FileName, QStringLiteral("the part %1 is missing").arg(name));
    QByteArray out;
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) {
      inflated_ += n;
      if (inflated_ > o_.MaxInflatedBytes) {
        zip_fclose(f);
        Fail(QStringLiteral("strEOutOfMemory"),
             QStringLiteral("The workbook \"%1\" inflates beyond %2 bytes.").arg(o_.FileName).arg(o_.MaxInflatedBytes));
      }
      out.append(buf, static_cast<qsizetype>(n));
    }
    zip_fclose(f);
    if (n < 0) Damaged(o_.FileName, QStringLiteral("the part %1 is damaged").arg(name));
    return out;
  }

 private:
  const TImportReadOptions& o_;
  QByteArray bytes_;
  std::unique_ptr<zip_t, ZipCloser> zip_;
  int64_t inflated_ = 0;
};

void CheckXml(const QXmlStreamReader& x, const QString& file, const QString& part) {
  if (x.hasError()) Damaged(file, QStringLiteral("the part %1 is not well-formed: %2").arg(part, x.errorString()));
}

bool IsDateFormatCode(const QString& code) {
  QString bare = code;
  bare.remove(QRegularExpression(QStringLiteral("\"[^\"]*\"|\\[[^\\]]*\\]|\\\\.")));
  return bare.contains(QRegularExpression(QStringLiteral("[dDyY]|[mM].*[sS]|[hH]")));
}

int ColumnOf(QStringView ref) {
  int column = 0;
  for (QChar c : ref) {
    if (!c.isLetter()) break;
    column = column * 26 + (c.toUpper().unicode() - u'A' + 1);
    if (column > 16384) return -1;
  }
  return column - 1;
}

void ReadXlsx(const QByteArray& bytes, const TImportReadOptions& o, TImportGrid& grid) {
  TWorkbookZip z(bytes, o);
  // The sheet: by name from the workbook and its relations, else the first.
  QString sheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
  if (z.Has(QStringLiteral("xl/workbook.xml")) && z.Has(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
    QString rid;
    QXmlStreamReader w(z.Part(QStringLiteral("xl/workbook.xml")));
    while (!w.atEnd()) {
      w.readNext();
      if (w.isStartElement() && w.name() == u"sheet") {
        const QString name = w.attributes().value(QStringLiteral("name")).toString();
        QString id;
        for (const auto& a : w.attributes())
          if (a.name() == u"id") id = a.value().toString();
        if (rid.isEmpty() && (o.SheetName.isEmpty() || name.compare(o.SheetName, Qt::CaseInsensitive) == 0)) rid = id;
      }
    }
    CheckXml(w, o.FileName, QStringLiteral("xl/workbook.xml"));
    if (rid.isEmpty() && !o.SheetName.isEmpty())
      Damaged(o.FileName, QStringLiteral("it has no sheet named \"%1\"").arg(o.SheetName));
    QXmlStreamReader r(z.Part(QStringLiteral("xl/_rels/workbook.xml.rels")));
    while (!r.atEnd()) {
      r.readNext();
      if (r.isStartElement() && r.name() == u"Relationship" && r.attributes().value(QStringLiteral("Id")) == rid) {
        QString target = r.attributes().value(QStringLiteral("Target")).toString();
        if (target.startsWith(u'/')) target = target.mid(1);
        else target = QStringLiteral("xl/") + target;
        // A part name from the file stays inside the archive's own folders.
        if (!target.contains(QStringLiteral(".."))) sheetPart = target;
      }
    }
    CheckXml(r, o.FileName, QStringLiteral("xl/_rels/workbook.xml.rels"));
  }
  if (!z.Has(sheetPart)) Damaged(o.FileName, QStringLiteral("it has no worksheet"));

  QStringList shared;
  if (z.Has(QStringLiteral("xl/sharedStrings.xml"))) {
    QXmlStreamReader s(z.Part(QStringLiteral("xl/sharedStrings.xml")));
    QString current;
    bool inSi = false;
    while (!s.atEnd()) {
      s.readNext();
      if (s.isStartElement() && s.name() == u"si") {
        inSi = true;
        current.clear();
      } else if (s.isStartElement() && s.name() == u"t" && inSi) {
        current += s.readElementText();
        TCellBudget(o).Value(current.size());
      } else if (s.isStartElement() && (s.name() == u"rPh")) {
        s.skipCurrentElement();  // phonetic runs are not the text
      } else if (s.isEndElement() && s.name() == u"si") {
        shared << current;
        inSi = false;
      }
    }
    CheckXml(s, o.FileName, QStringLiteral("xl/sharedStrings.xml"));
  }

  // Which cell styles show dates.
  std::vector<bool> dateStyle;
  if (z.Has(QStringLiteral("xl/styles.xml"))) {
    QHash<int, bool> customDate;
    QXmlStreamReader s(z.Part(QStringLiteral("xl/styles.xml")));
    bool inXfs = false;
    while (!s.atEnd()) {
      s.readNext();
      if (s.isStartElement() && s.name() == u"numFmt") {
        customDate.insert(s.attributes().value(QStringLiteral("numFmtId")).toInt(),
                          IsDateFormatCode(s.attributes().value(QStringLiteral("formatCode")).toString()));
      } else if (s.isStartElement() && s.name() == u"cellXfs") {
        inXfs = true;
      } else if (s.isEndElement() && s.name() == u"cellXfs") {
        inXfs = false;
      } else if (inXfs && s.isStartElement() && s.name() == u"xf") {
        const int id = s.attributes().value(QStringLiteral("numFmtId")).toInt();
        const bool builtIn = (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
        dateStyle.push_back(builtIn || customDate.value(id, false));
      }
    }
    CheckXml(s, o.FileName, QStringLiteral("xl/styles.xml"));
  }

  // The cells are gathered as they come, each with its place; the grid is
  // made only after its rows and columns are held to what the sheet really
  // holds, so a sheet that claims its last row and column is never spread
  // out to that size.
  struct TSheetCell {
    int Row, Column;
    Variant Value;
  };
  std::vector<TSheetCell> cells;
  TCellBudget budget(o);
  QXmlStreamReader x(z.Part(sheetPart));
  int rowNo = 0;  // 1-based number of the current row; 0 before the first
  bool inRow = false;
  int nextColumn = 0;
  int rows = 0, columns = 0;
  while (!x.atEnd()) {
    x.readNext();
    if (x.isEndElement() && x.name() == u"row") inRow = false;
    if (!x.isStartElement()) continue;
    if (x.name() == u"row") {
      const int r = x.attributes().value(QStringLiteral("r")).toInt();
      const int target = r > 0 ? r : rowNo + 1;
      if (target <= rowNo || target > 1048576) Damaged(o.FileName, QStringLiteral("its rows are out of order"));
      rowNo = target;
      inRow = true;
      nextColumn = 0;
    } else if (x.name() == u"c" && inRow) {
      const auto attrs = x.attributes();
      const QString type = attrs.value(QStringLiteral("t")).toString();
      const int style = attrs.value(QStringLiteral("s")).toInt();
      const int column = attrs.hasAttribute(QStringLiteral("r")) ? ColumnOf(attrs.value(QStringLiteral("r"))) : nextColumn;
      if (column < 0) Damaged(o.FileName, QStringLiteral("a cell reference is out of range"));
      nextColumn = column + 1;
      QString value;
      bool has = false;
      while (!x.atEnd()) {
        x.readNext();
        if (x.isEndElement() && x.name() == u"c") break;
        if (x.isStartElement() && (x.name() == u"v" || x.name() == u"t")) {
          value += x.readElementText(QXmlStreamReader::IncludeChildElements);
          budget.Value(value.size());
          has = true;
        }
      }
      if (!has) continue;
      Variant v;
      if (type == u"s") {
        bool ok = false;
        const int i = value.toInt(&ok);
        if (!ok || i < 0 || i >= shared.size()) Damaged(o.FileName, QStringLiteral("a cell names a missing shared string"));
        v = TextValue(shared[i]);
      } else if (type == u"inlineStr" || type == u"str" || type == u"e") {
        v = TextValue(value);
      } else if (type == u"b") {
        v = Variant(value.trimmed() == u"1");
      } else {
        // Whatever parses as a number goes on as one ("nan", "inf" and
        // numbers past every field's range too): the import refuses a
        // value that is not finite, or does not fit its field, as an error
        // of its row.
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok) Damaged(o.FileName, QStringLiteral("a number cell holds \"%1\"").arg(value));
        if (style >= 0 && static_cast<size_t>(style) < dateStyle.size() && dateStyle[static_cast<size_t>(style)])
          v = Variant(TDateTime{d});
        else
          v = Variant(d);
      }
      budget.Take(1);
      rows = std::max(rows, rowNo);
      columns = std::max(columns, column + 1);
      cells.push_back({rowNo - 1, column, std::move(v)});
    }
  }
  CheckXml(x, o.FileName, sheetPart);
  CheckShape(o, rows, columns, static_cast<int64_t>(cells.size()));
  // Rows without a value before the last that has one stay, so the row
  // numbers of the wizard's choices (names row, first row) are the sheet's.
  grid.Rows.resize(static_cast<size_t>(rows));
  for (TSheetCell& c : cells) {
    auto& row = grid.Rows[static_cast<size_t>(c.Row)];
    if (row.size() <= static_cast<size_t>(c.Column)) row.resize(static_cast<size_t>(c.Column) + 1, Variant::Null());
    row[static_cast<size_t>(c.Column)] = std::move(c.Value);
  }
}

// ---------------------------------------------------------------------------
// Legacy XLS through libfreexl.

struct XlsCloser {
  void operator()(const void* h) const {
    if (h) freexl_close(h);
  }
};

void ReadXls(const TImportReadOptions& o, TImportGrid& grid) {
  // Read whole first: the size bound applies before the library sees it,
  // and so does the check of the sheets' claimed sizes, by which the
  // library allocates.
  const QByteArray bytes = ReadBounded(o);
  CheckLegacyWorkbook(bytes, o);
  const void* raw = nullptr;
  const int rc = freexl_open(QFile::encodeName(o.FileName).constData(), &raw);
  std::unique_ptr<const void, XlsCloser> h(raw);
  if (rc == FREEXL_INSUFFICIENT_MEMORY) Fail(QStringLiteral("strEOutOfMemory"), QStringLiteral("The workbook \"%1\" is too large.").arg(o.FileName));
  if (rc == FREEXL_BIFF_INVALID_SST || rc == FREEXL_BIFF_ILLEGAL_SST_INDEX)
    Fail(QStringLiteral("strEXLSInvalidSST"), QStringLiteral("The workbook \"%1\" has a damaged string table.").arg(o.FileName));
  if (rc != FREEXL_OK) Damaged(o.FileName, QStringLiteral("it is not a legacy Excel workbook (code %1)").arg(rc));
  unsigned int info = 0;
  if (freexl_get_info(raw, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
    Fail(QStringLiteral("strEProtectedFile"), QStringLiteral("The workbook \"%1\" is protected by a password.").arg(o.FileName));
  unsigned int sheets = 0;
  if (freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
    Damaged(o.FileName, QStringLiteral("it has no worksheet"));
  unsigned short chosen = 0;
  if (!o.SheetName.isEmpty()) {
    bool found = false;
    for (unsigned short i = 0; i < sheets && i < 65535; ++i) {
      const char* name = nullptr;
      if (freexl_get_worksheet_name(raw, i, &name) == FREEXL_OK && name &&
          QString::fromUtf8(name).compare(o.SheetName, Qt::CaseInsensitive) == 0) {
        chosen = i;
        found = true;
        break;
      }
    }
    if (!found) Damaged(o.FileName, QStringLiteral("it has no sheet named \"%1\"").arg(o.SheetName));
  }
  if (freexl_select_active_worksheet(raw, chosen) != FREEXL_OK) Damaged(o.FileName, QStringLiteral("its worksheet cannot be read"));
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (freexl_worksheet_dimensions(raw, &rows, &columns) != FREEXL_OK) Damaged(o.FileName, QStringLiteral("its worksheet cannot be read"));
  // The dimensions come from the file: they are held to the cell bound and
  // to what bytes of that size can hold before a row is made by them.
  const int64_t cells = static_cast<int64_t>(rows) * columns;
  if (cells > o.MaxCells || cells > static_cast<int64_t>(bytes.size()) * 4 || rows > o.MaxRecords || columns > o.MaxColumns)
    Damaged(o.FileName, QStringLiteral("its worksheet claims %1 rows of %2 columns").arg(rows).arg(columns));
  TCellBudget budget(o);
  for (unsigned int r = 0; r < rows; ++r) {
    std::vector<Variant> row;
    row.reserve(columns);
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue cell;
      const int crc = freexl_get_cell_value(raw, r, c, &cell);
      if (crc != FREEXL_OK) Damaged(o.FileName, QStringLiteral("the cell in row %1, column %2 cannot be read").arg(r + 1).arg(c + 1));
      switch (cell.type) {
        case FREEXL_CELL_INT: row.push_back(Variant(static_cast<int32_t>(cell.value.int_value))); break;
        case FREEXL_CELL_DOUBLE: row.push_back(Variant(cell.value.double_value)); break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT: {
          const QString text = QString::fromUtf8(cell.value.text_value);
          budget.Value(text.size());
          row.push_back(TextValue(text));
          break;
        }
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME: {
          const QString t = QString::fromUtf8(cell.value.text_value);
          static const QRegularExpression re(
              QStringLiteral("^(?:(\\d{4})-(\\d{2})-(\\d{2}))?\\s*(?:(\\d{2}):(\\d{2}):(\\d{2}))?$"));
          const auto m = re.match(t);
          TDateTime d{0}, tm{0};
          bool ok = m.hasMatch();
          if (ok && m.capturedLength(1)) ok = TryEncodeDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), d);
          if (ok && m.capturedLength(4)) ok = TryEncodeTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), 0, tm);
          if (!ok) Damaged(o.FileName, QStringLiteral("the cell in row %1, column %2 holds \"%3\", not a date").arg(r + 1).arg(c + 1).arg(t));
          row.push_back(Variant(TDateTime{d.Value + tm.Value}));
          break;
        }
        default: row.push_back(Variant::Null());
      }
    }
    grid.Rows.push_back(std::move(row));
  }
}

}  // namespace

int TImportGrid::Columns() const {
  size_t n = static_cast<size_t>(Names.size());
  for (const auto& r : Rows) n = std::max(n, r.size());
  return static_cast<int>(n);
}

QString DecodeImportText(const QByteArray& bytes, int codePage) {
  QByteArray b = bytes;
  if (codePage == 65001 || b.startsWith("\xEF\xBB\xBF")) {
    if (b.startsWith("\xEF\xBB\xBF")) b.remove(0, 3);
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = d.decode(b);
    if (d.hasError()) {
      // Where: the first byte that does not start or continue a sequence.
      qsizetype at = 0;
      for (qsizetype step = 1; at < b.size(); at += step) {
        const uchar c = static_cast<uchar>(b[at]);
        step = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (step == 0 || at + step > b.size()) break;
        QStringDecoder one(QStringDecoder::Utf8);
        (void)one.decode(b.mid(at, step));
        if (one.hasError()) break;
      }
      Fail(kBadFormat, QStringLiteral("The text is not valid UTF-8 at byte %1.").arg(at));
    }
    return s;
  }
  if (!IsCodePageSupported(codePage))
    Fail(kBadFormat, QStringLiteral("The code page %1 is not one this system reads.").arg(codePage));
  const std::string_view raw(b.constData(), static_cast<size_t>(b.size()));
  const std::u16string text = ToUnicode(raw, codePage);
  // Undecodable bytes come back as U+FFFD, which none of the pages holds.
  const size_t bad = text.find(u'\uFFFD');
  if (bad != std::u16string::npos) {
    // Where: the bytes of what decoded well before it.
    const std::string before = FromUnicode(std::u16string_view(text).substr(0, bad), codePage);
    Fail(kBadFormat, QStringLiteral("The text holds a byte that is not valid in code page %1 at byte %2.")
                         .arg(codePage)
                         .arg(before.size()));
  }
  return QString::fromStdU16String(text);
}

TImportGrid ReadImportFile(const TImportReadOptions& o) {
  TImportGrid grid;
  switch (o.Format) {
    case TImportFormat::Text: {
      const QString text = DecodeImportText(ReadBounded(o), o.CodePage);
      if (o.FixedWidth) ReadFixed(text, o, grid);
      else ReadDelimited(text, o, grid);
      break;
    }
    case TImportFormat::Html: ReadHtml(DecodeImportText(ReadBounded(o), o.CodePage), o, grid); break;
    case TImportFormat::Dbase: ReadDbase(ReadBounded(o), o, grid); break;
    case TImportFormat::Xml: ReadXml(ReadBounded(o), o, grid); break;
    case TImportFormat::Xlsx: ReadXlsx(ReadBounded(o), o, grid); break;
    case TImportFormat::Xls: ReadXls(o, grid); break;
    case TImportFormat::Paradox: ReadParadox(o, grid); break;
    case TImportFormat::Lotus:
    case TImportFormat::Quattro: ReadWorksheet(o, grid); break;
    case TImportFormat::Access: ReadAccess(o, grid); break;
    case TImportFormat::Word: ReadDocx(o, grid); break;
    case TImportFormat::Odbc: ReadOdbc(o, grid); break;
    case TImportFormat::Spss: ReadSpss(o, grid); break;
  }
  CheckShape(o, grid);
  return grid;
}

QString ImportFileFilter(TImportFormat format) {
  switch (format) {
    case TImportFormat::Text: return QStringLiteral("*.txt *.csv *.tab *.asc");
    case TImportFormat::Dbase: return QStringLiteral("*.dbf");
    case TImportFormat::Html: return QStringLiteral("*.htm *.html");
    case TImportFormat::Xlsx: return QStringLiteral("*.xlsx");
    case TImportFormat::Xls: return QStringLiteral("*.xls");
    case TImportFormat::Xml: return QStringLiteral("*.xml");
    case TImportFormat::Paradox: return QStringLiteral("*.db");
    case TImportFormat::Lotus: return QStringLiteral("*.wk1 *.wks *.wk3 *.wk4 *.123");
    case TImportFormat::Quattro: return QStringLiteral("*.wq1 *.wq2 *.wb1 *.wb2 *.wb3 *.qpw");
    case TImportFormat::Access: return QStringLiteral("*.mdb *.accdb");
    case TImportFormat::Word: return QStringLiteral("*.docx");
    case TImportFormat::Odbc: return QString();
    case TImportFormat::Spss: return QStringLiteral("*.sav *.zsav *.por");
  }
  return QStringLiteral("*");
}
