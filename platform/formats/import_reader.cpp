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

#include "platform/formats/access_file.h"
#include "platform/formats/docx_file.h"
#include "platform/formats/odbc_source.h"
#include "platform/formats/paradox_file.h"
#include "platform/formats/spss_file.h"
#include "platform/formats/worksheet_file.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"

namespace {

const QString kBadFormat = QStringLiteral("strEInvalidFileFormat");

[[noreturn]] void Fail(const QString& key, const QString& message) { throw EImportError(key, message); }

[[noreturn]] void Damaged(const QString& file, const QString& why) {
  Fail(kBadFormat, QStringLiteral("The file \"%1\" cannot be read: %2.").arg(file, why));
}

// The whole file, bounded; the errors the wizard names for a missing, empty
// or oversized file.
QByteArray ReadBounded(const TImportReadOptions& o) {
  QFileInfo info(o.FileName);
  if (o.FileName.isEmpty() || !info.exists() || !info.isFile())
    Fail(QStringLiteral("strEFileNotExist"), QStringLiteral("The file \"%1\" does not exist.").arg(o.FileName));
  if (info.size() > o.MaxFileBytes)
    Fail(QStringLiteral("strEOutOfMemory"),
         QStringLiteral("The file \"%1\" is larger than %2 bytes.").arg(o.FileName).arg(o.MaxFileBytes));
  QFile f(o.FileName);
  if (!f.open(QIODevice::ReadOnly))
    Fail(QStringLiteral("strEFileNotExist"),
         QStringLiteral("The file \"%1\" cannot be opened: %2.").arg(o.FileName, f.errorString()));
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
           QStringLiteral("The file \"%1\" is larger than %2 bytes.").arg(o.FileName).arg(o.MaxFileBytes));
    bytes.append(piece, got);
  }
  if (got < 0) Damaged(o.FileName, f.errorString());
  if (bytes.isEmpty()) Fail(QStringLiteral("strEFileIsEmpty"), QStringLiteral("The file \"%1\" is empty.").arg(o.FileName));
  return bytes;
}

// Counts cells as rows are added, against the bound.
class TCellBudget {
 public:
  TCellBudget(const TImportReadOptions& o) : left_(o.MaxCells), file_(o.FileName) {}
  void Take(int64_t cells) {
    left_ -= cells;
    if (left_ < 0)
      Fail(QStringLiteral("strEOutOfMemory"), QStringLiteral("The file \"%1\" holds more cells than can be imported at once.").arg(file_));
  }

 private:
  int64_t left_;
  QString file_;
};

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
    row.push_back(TextValue(field));
    field.clear();
    wasQuoted = false;
  };
  auto endRow = [&] {
    endField();
    budget.Take(static_cast<int64_t>(row.size()));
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
    for (size_t b = 0; b <= breaks.size(); ++b) {
      const int end = b < breaks.size() ? breaks[b] : static_cast<int>(line.size());
      row.push_back(TextValue(start < line.size() ? line.mid(start, std::max(0, end - start)).trimmed() : QString()));
      start = end;
    }
    budget.Take(static_cast<int64_t>(row.size()));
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

void ReadDbase(const QByteArray& bytes, const TImportReadOptions& o, TImportGrid& grid) {
  const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
  const int64_t size = bytes.size();
  if (size < 33) Damaged(o.FileName, QStringLiteral("it is shorter than a dBase header"));
  const uchar version = p[0] & 0x07;
  if (version != 3 && version != 4) Damaged(o.FileName, QStringLiteral("it is not a dBase table"));
  const int64_t records = Le32(p + 4);
  const int64_t headerSize = Le16(p + 8);
  const int64_t recordSize = Le16(p + 10);
  if (headerSize < 33 || headerSize > size) Damaged(o.FileName, QStringLiteral("its header is larger than the file"));
  const int codePage = DbaseCodePage(p[29]) ? DbaseCodePage(p[29]) : o.CodePage;

  struct Field {
    QString Name;
    char Type;
    int Offset, Length, Decimals;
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
  budget.Take(records * static_cast<int64_t>(fields.size()));
  for (const Field& f : fields) grid.Names << f.Name;
  grid.Rows.reserve(static_cast<size_t>(records));
  for (int64_t r = 0; r < records; ++r) {
    const uchar* rec = p + headerSize + r * recordSize;
    if (rec[0] == '*') continue;  // deleted
    std::vector<Variant> row;
    for (const Field& f : fields) {
      const char* raw = reinterpret_cast<const char*>(rec + f.Offset);
      const std::string_view field(raw, static_cast<size_t>(f.Length));
      auto trimmed = [&] {
        QByteArray b(raw, f.Length);
        return b.trimmed();
      };
      switch (f.Type) {
        case 'N':
        case 'F': {
          const QByteArray t = trimmed();
          if (t.isEmpty() || t.startsWith('*')) {
            row.push_back(Variant::Null());
            break;
          }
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
          if (f.Length != 4) Damaged(o.FileName, QStringLiteral("the integer field %1 is not 4 bytes wide").arg(f.Name));
          row.push_back(Variant(static_cast<int32_t>(Le32(reinterpret_cast<const uchar*>(raw)))));
          break;
        case 'M':
        case 'B':
        case 'G':
          // Memo blocks live in a file of their own, which is not read.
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

void ReadXml(const QByteArray& bytes, const TImportReadOptions& o, TImportGrid& grid) {
  // Qt reads UTF-8 and UTF-16 itself; the code pages of the export are
  // decoded here and handed over as text.
  QString decoded;
  {
    static const QRegularExpression decl(QStringLiteral("^\\s*<\\?xml[^>]*encoding=[\"']([A-Za-z0-9_-]+)[\"']"));
    const auto m = decl.match(QString::fromLatin1(bytes.left(200)));
    const QString enc = m.hasMatch() ? m.captured(1).toLower() : QString();
    int page = 0;
    if (enc == u"windows-1252" || enc == u"cp1252") page = 1252;
    else if (enc == u"big5") page = 950;
    else if (enc == u"gbk" || enc == u"gb2312" || enc == u"cp936") page = 936;
    if (page) {
      decoded = DecodeImportText(bytes, page);
      decoded.replace(QRegularExpression(QStringLiteral("^(\\s*<\\?xml[^>]*?)\\s+encoding=[\"'][^\"']*[\"']")), QStringLiteral("\\1"));
    }
  }
  struct Parsed {
    QList<QHash<QString, QString>> Records;
    QStringList Names;
  };
  auto parse = [&](bool childrenOfRoot) {
    Parsed out;
    QXmlStreamReader x;
    if (!decoded.isNull()) x.addData(decoded);
    else x.addData(bytes);
    // Entities are not for data files: a declared one is refused outright,
    // so no nesting of them can make the text grow.
    x.setEntityExpansionLimit(0);
    int depth = 0, recordDepth = -1;
    QHash<QString, QString> record;
    auto addName = [&](const QString& n) {
      if (!out.Names.contains(n)) out.Names << n;
    };
    while (!x.atEnd()) {
      x.readNext();
      if (x.tokenType() == QXmlStreamReader::DTD && !x.entityDeclarations().isEmpty())
        Damaged(o.FileName, QStringLiteral("it declares entities"));
      if (x.isStartElement()) {
        ++depth;
        const QString name = x.name().toString();
        const bool isRecord =
            recordDepth < 0 && (childrenOfRoot ? depth == 2
                                               : (name.compare(o.RecordTag, Qt::CaseInsensitive) == 0 ||
                                                  name.compare(o.RowTag, Qt::CaseInsensitive) == 0));
        if (isRecord) {
          recordDepth = depth;
          record.clear();
          for (const QXmlStreamAttribute& a : x.attributes()) {
            record.insert(a.name().toString(), a.value().toString());
            addName(a.name().toString());
          }
        } else if (recordDepth >= 0 && depth == recordDepth + 1) {
          const QString value = x.readElementText(QXmlStreamReader::IncludeChildElements);
          --depth;
          if (x.hasError()) break;
          record.insert(name, value);
          addName(name);
        }
      } else if (x.isEndElement()) {
        if (depth == recordDepth) {
          out.Records << record;
          recordDepth = -1;
          if (out.Records.size() * std::max<qsizetype>(1, out.Names.size()) > o.MaxCells)
            Fail(QStringLiteral("strEOutOfMemory"), QStringLiteral("The file \"%1\" holds more cells than can be imported at once.").arg(o.FileName));
        }
        --depth;
      }
    }
    if (x.hasError())
      Damaged(o.FileName, QStringLiteral("%1 (line %2, column %3)").arg(x.errorString()).arg(x.lineNumber()).arg(x.columnNumber()));
    return out;
  };
  Parsed p = parse(false);
  if (p.Records.isEmpty()) p = parse(true);
  TCellBudget budget(o);
  budget.Take(static_cast<int64_t>(p.Records.size()) * p.Names.size());
  grid.Names = p.Names;
  for (const auto& rec : p.Records) {
    std::vector<Variant> row;
    for (const QString& n : p.Names) {
      auto it = rec.find(n);
      row.push_back(it == rec.end() ? Variant::Null() : TextValue(*it));
    }
    grid.Rows.push_back(std::move(row));
  }
}

// ---------------------------------------------------------------------------
// HTML: the rows of the first table; a cell's text without its tags.

QString HtmlText(QString s) {
  static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  static const QRegularExpression numeric(QStringLiteral("&#(x?)([0-9A-Fa-f]{1,6});"));
  s.replace(tags, QString());
  s.replace(spaces, QStringLiteral(" "));
  QString out;
  qsizetype last = 0;
  auto it = numeric.globalMatch(s);
  while (it.hasNext()) {
    const auto m = it.next();
    out += s.mid(last, m.capturedStart() - last);
    bool ok = false;
    const uint code = m.captured(2).toUInt(&ok, m.captured(1).isEmpty() ? 10 : 16);
    if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
      const char32_t c = code;
      out += QString::fromUcs4(&c, 1);
    }
    last = m.capturedEnd();
  }
  out += s.mid(last);
  out.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
  out.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  out.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  out.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  out.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
  out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  return out.trimmed();
}

void ReadHtml(const QString& text, const TImportReadOptions& o, TImportGrid& grid) {
  TCellBudget budget(o);
  const qsizetype tableStart = text.indexOf(QStringLiteral("<table"), 0, Qt::CaseInsensitive);
  if (tableStart < 0) Damaged(o.FileName, QStringLiteral("it holds no table"));
  qsizetype tableEnd = text.indexOf(QStringLiteral("</table"), tableStart, Qt::CaseInsensitive);
  if (tableEnd < 0) tableEnd = text.size();
  const QString table = text.mid(tableStart, tableEnd - tableStart);
  static const QRegularExpression rowRe(QStringLiteral("<tr[\\s>].*?(?=<tr[\\s>]|$)"),
                                        QRegularExpression::CaseInsensitiveOption |
                                            QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression cellRe(QStringLiteral("<t[dh](?:\\s[^>]*)?>(.*?)(?=<t[dh][\\s>]|</tr|$)"),
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
  auto rows = rowRe.globalMatch(table);
  while (rows.hasNext()) {
    const QString tr = rows.next().captured(0);
    std::vector<Variant> row;
    auto cells = cellRe.globalMatch(tr);
    while (cells.hasNext()) {
      QString inner = cells.next().captured(1);
      inner.remove(QRegularExpression(QStringLiteral("</t[dh]>.*$"), QRegularExpression::CaseInsensitiveOption |
                                                                          QRegularExpression::DotMatchesEverythingOption));
      row.push_back(TextValue(HtmlText(inner)));
    }
    if (row.empty()) continue;
    budget.Take(static_cast<int64_t>(row.size()));
    grid.Rows.push_back(std::move(row));
  }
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

  TCellBudget budget(o);
  QXmlStreamReader x(z.Part(sheetPart));
  std::vector<Variant>* row = nullptr;
  int rowNo = 0;
  while (!x.atEnd()) {
    x.readNext();
    if (!x.isStartElement()) continue;
    if (x.name() == u"row") {
      const int r = x.attributes().value(QStringLiteral("r")).toInt();
      const int target = r > 0 ? r : rowNo + 1;
      if (target <= rowNo || target > 1048576) Damaged(o.FileName, QStringLiteral("its rows are out of order"));
      while (rowNo < target) {
        grid.Rows.emplace_back();
        ++rowNo;
      }
      row = &grid.Rows.back();
    } else if (x.name() == u"c" && row) {
      const auto attrs = x.attributes();
      const QString type = attrs.value(QStringLiteral("t")).toString();
      const int style = attrs.value(QStringLiteral("s")).toInt();
      int column = attrs.hasAttribute(QStringLiteral("r")) ? ColumnOf(attrs.value(QStringLiteral("r")))
                                                            : static_cast<int>(row->size());
      if (column < 0) Damaged(o.FileName, QStringLiteral("a cell reference is out of range"));
      QString value;
      bool has = false;
      while (!x.atEnd()) {
        x.readNext();
        if (x.isEndElement() && x.name() == u"c") break;
        if (x.isStartElement() && (x.name() == u"v" || x.name() == u"t")) {
          value += x.readElementText(QXmlStreamReader::IncludeChildElements);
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
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok) Damaged(o.FileName, QStringLiteral("a number cell holds \"%1\"").arg(value));
        if (style >= 0 && static_cast<size_t>(style) < dateStyle.size() && dateStyle[static_cast<size_t>(style)])
          v = Variant(TDateTime{d});
        else
          v = Variant(d);
      }
      if (static_cast<size_t>(column) >= row->size()) {
        budget.Take(column + 1 - static_cast<int64_t>(row->size()));
        row->resize(static_cast<size_t>(column) + 1, Variant::Null());
      }
      (*row)[static_cast<size_t>(column)] = std::move(v);
    }
  }
  CheckXml(x, o.FileName, sheetPart);
}

// ---------------------------------------------------------------------------
// Legacy XLS through libfreexl.

struct XlsCloser {
  void operator()(const void* h) const {
    if (h) freexl_close(h);
  }
};

void ReadXls(const TImportReadOptions& o, TImportGrid& grid) {
  // Read whole first: the size bound applies before the library sees it.
  const QByteArray bytes = ReadBounded(o);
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
  if (cells > o.MaxCells || cells > static_cast<int64_t>(bytes.size()) * 4)
    Damaged(o.FileName, QStringLiteral("its worksheet claims %1 rows of %2 columns").arg(rows).arg(columns));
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
        case FREEXL_CELL_SST_TEXT: row.push_back(TextValue(QString::fromUtf8(cell.value.text_value))); break;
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
