/*
 * Turns the rows of a TExportSource into one of the export formats. WriteExport checks the
 * options, reads the old file when merging, opens a TExportFile, runs the format's writer and
 * commits last, so an exception on the way leaves the target as it was. The writers here step
 * through the source with TRowReader and take a value's text from FormatExportValue; except for
 * XLSX, they send it through TSink, which encodes and buffers. Formats that need column widths or
 * a row count first read the source twice, so it must deliver the same rows again.
 */
#include "platform/formats/export_writer.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <QFileInfo>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>

#include "platform/formats/export_file.h"
#include "platform/formats/paradox_file.h"
#include "platform/formats/spss_file.h"
#include "platform/formats/worksheet_file.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/text.h"

namespace {

std::u16string U16(const QString& s) { return s.toStdU16String(); }

// Goes by the column's declared type, for alignment and quoting. The writers that ask a value's
// IsNumeric instead look at the single value, which may differ from its column.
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
    default: return false;
  }
}

bool IsDateType(TFieldType t) {
  return t == TFieldType::ftDate || t == TFieldType::ftTime || t == TFieldType::ftDateTime;
}

// Covers the numeric variants alone: a False, an empty string or a value of type Date does not
// count as zero and is not blanked by BlankIfZero.
bool IsZero(const Variant& v) {
  switch (v.Type()) {
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency: return v.AsDouble() == 0;
    default: return false;
  }
}

QString Two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QString DatePart(TDateTime dt, const TDataFormats& f) {
  DateParts d = DecodeDate(dt);
  return Two(d.Day) + f.DateSeparator + Two(d.Month) + f.DateSeparator +
         QStringLiteral("%1").arg(d.Year, 4, 10, QLatin1Char('0'));
}

QString TimePart(TDateTime dt, const TDataFormats& f) {
  TimeParts t = DecodeTime(dt);
  return Two(t.Hour) + f.TimeSeparator + Two(t.Minute) + f.TimeSeparator + Two(t.Second);
}

QString WithDecimal(std::u16string text, const TDataFormats& f) {
  QString s = QString::fromStdU16String(text);
  // Replaces the point in text that uses one for decimals: with a comma as the separator, 12.5
  // becomes 12,5.
  if (f.DecimalSeparator != u'.') s.replace(u'.', f.DecimalSeparator);
  return s;
}

// The text of a date-time value by the column's kind; a date-time column
// whose value has no time shows the day alone, as a date would.
QString DateText(TDateTime dt, TFieldType type, const TDataFormats& f) {
  if (type == TFieldType::ftTime) return TimePart(dt, f);
  if (type == TFieldType::ftDate) return DatePart(dt, f);
  if (TimeOf(dt).Value == 0) return DatePart(dt, f);
  return DatePart(dt, f) + u' ' + TimePart(dt, f);
}

// ---------------------------------------------------------------------------
// Bytes out, in the chosen code page, buffered into the export file.

class TSink {
 public:
  // The file may be null: the text then gathers in the buffer, where ClipboardText picks it up.
  // The sink does not own the file, which must outlive it.
  TSink(TExportFile* file, int codePage) : file_(file), codePage_(codePage) {}
  ~TSink() = default;

  void Ascii(std::string_view s) {
    buf_.append(s.data(), static_cast<qsizetype>(s.size()));
    Spill();
  }
  void Bytes(const QByteArray& b) {
    buf_.append(b);
    Spill();
  }
  // Text of a value (row and column name it when the code page lacks a
  // character) or of a title (row 0).
  void Text(const QString& s, int64_t row, const QString& column) {
    buf_.append(Encode(s, row, column));
    Spill();
  }
  // Converts to the code page and back again. A difference means that a character was lost or
  // replaced, and the export stops with the place of the character instead of writing a
  // substitute.
  QByteArray Encode(const QString& s, int64_t row, const QString& column) const {
    bool ascii = std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
    // Pure ASCII is written with the same bytes whatever the code page, which spares these values
    // the conversion both ways.
    if (ascii) return s.toLatin1();
    if (codePage_ == 65001) return s.toUtf8();
    std::u16string u = U16(s);
    std::string bytes = FromUnicode(u, codePage_);
    std::u16string back = ToUnicode(bytes, codePage_);
    if (back != u) {
      // Finds the first UTF-16 unit that did not survive. If "ab€" comes back as "ab?", i stops at
      // 2 and the message names U+20AC. The question mark stands in when the whole text matches
      // but the way back made it longer.
      size_t i = 0;
      while (i < u.size() && i < back.size() && u[i] == back[i]) ++i;
      char32_t ch = i < u.size() ? u[i] : u'?';
      // A character beyond U+FFFF takes two units; they are joined so that the message shows the
      // character and its real number, not half of a pair.
      if (i + 1 < u.size() && QChar::isHighSurrogate(u[i]) && QChar::isLowSurrogate(u[i + 1]))
        ch = QChar::surrogateToUcs4(u[i], u[i + 1]);
      QString where = row == 0 ? QStringLiteral("the title of column \"%1\"").arg(column)
                               : QStringLiteral("row %1, column \"%2\"").arg(row).arg(column);
      throw EExportError(U16(QStringLiteral("The character \"%1\" (U+%2) in %3 has no equivalent in code page %4.")
                                 .arg(QString::fromUcs4(&ch, 1))
                                 .arg(static_cast<uint>(ch), 4, 16, QLatin1Char('0'))
                                 .arg(where)
                                 .arg(codePage_)));
    }
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
  }
  // Must be called once after the last write, or the tail still in the buffer is missing from the
  // file. Without a file it would throw the text away, which is why Spill leaves a sink without a
  // file alone.
  void Flush() {
    if (file_) file_->Write(buf_);
    buf_.resize(0);  // the capacity stays for the next rows
  }
  QByteArray& Buffer() { return buf_; }

 private:
  void Spill() {
    // Writes out once 65536 bytes have gathered. The test follows the append, so a long value may
    // take the buffer past that size first.
    if (file_ && buf_.size() >= (1 << 16)) Flush();
  }
  TExportFile* file_;
  int codePage_;
  QByteArray buf_;
};

// Reads the source once through, asking the progress callback between rows.
class TRowReader {
 public:
  // Rewinds the source, so readers can follow one another over the same source, as for a measuring
  // pass and then a writing pass. Two readers must not be in use at once, since they share the
  // source's position.
  TRowReader(TExportSource& source, const TExportProgress& progress) : source_(source), progress_(progress) {
    source_.First();
  }
  bool Next(std::vector<Variant>& row) {
    // Asked before each read, the one that finds the end included: a source of three rows reports
    // 0, 1, 2 and 3. An answer of false ends the export with EAbort, and the temporary file is
    // dropped. An empty callback is not asked.
    if (progress_ && !progress_(done_)) throw EAbort();
    if (!source_.Next(row)) return false;
    // The writers index the row by column number without checking again, so a row of another
    // length must not get past here.
    if (row.size() != source_.Columns().size())
      throw EExportError(u"A row has more or fewer values than the export has columns.");
    // Counted before the row is handed over, so Done() is the 1-based number of the row being
    // written. Error messages use it, with 0 kept for the titles.
    ++done_;
    return true;
  }
  int64_t Done() const { return done_; }

 private:
  TExportSource& source_;
  TExportProgress progress_;
  int64_t done_ = 0;
};

QString Cell(const Variant& v, const TExportColumn& c, const TExportOptions& o) {
  return FormatExportValue(v, c.Type, o.Formats, o.BlankIfZero);
}

// ---------------------------------------------------------------------------
// Delimited and fixed-width text (also the clipboard's text).

std::vector<int> MeasureColumns(TExportSource& source, const TExportOptions& o) {
  // Reads the whole source once to find the widest text of each column, in UTF-16 units. The texts
  // come from the same Cell call the writers use, so the widths fit what is written later.
  const auto& cols = source.Columns();
  std::vector<int> width(cols.size(), 0);
  for (size_t i = 0; i < cols.size(); ++i) {
    if (o.Titles) width[i] = static_cast<int>(cols[i].Title.size());
    // A text column is at least as wide as its declared size, even when the data is shorter: size
    // 20, title "Name" and a longest value of 7 give 20.
    if (record_layout::IsText(cols[i].Type)) width[i] = std::max(width[i], cols[i].Size);
  }
  std::vector<Variant> row;
  // This pass has no progress callback, so it cannot be cancelled and does not count towards the
  // rows reported.
  TRowReader reader(source, {});
  while (reader.Next(row))
    for (size_t i = 0; i < cols.size(); ++i)
      width[i] = std::max(width[i], static_cast<int>(Cell(row[i], cols[i], o).size()));
  return width;
}

// The titles parameter decides whether the title line is written, while the measuring goes by
// o.Titles. Rows added to an existing file therefore come without titles but still leave room for
// them in fixed-width columns.
void WriteTextLines(TExportSource& source, const TExportOptions& o, TSink& out, bool titles,
                    const TExportProgress& progress, TExportResult& result) {
  const auto& cols = source.Columns();
  const TTextOptions& t = o.Text;
  std::vector<int> width;
  if (t.FixedWidth) width = MeasureColumns(source, o);
  const QByteArray eol = t.RecordSeparator.toLatin1();
  // Writes one field of a line. Row 0 marks the title line, both for alignment and for the error
  // message when a character cannot be encoded.
  auto field = [&](size_t i, QString s, bool textValue, int64_t row) {
    if (t.FixedWidth) {
      int pad = width[i] - static_cast<int>(s.size());
      if (pad > 0) {
        // Numbers are padded on the left so that their ends line up: 42 in a width of 6 gets four
        // spaces before it. Titles and other values are padded on the right.
        if (IsNumberType(cols[i].Type) && row > 0)
          s.prepend(QString(pad, u' '));
        else
          s.append(QString(pad, u' '));
      }
    } else {
      // Goes before every field but the first. A null separator means that none is written.
      if (i > 0 && !t.Separator.isNull()) out.Text(QString(t.Separator), row, cols[i].Title);
      if (textValue && !t.Qualifier.isNull()) {
        // A qualifier inside the value is doubled before the outer pair is added; in the other
        // order the outer pair would be doubled too. With a double quote, a"b becomes "a""b".
        if (s.contains(t.Qualifier)) s.replace(QString(t.Qualifier), QString(2, t.Qualifier));
        s.prepend(t.Qualifier);
        s.append(t.Qualifier);
      }
    }
    out.Text(s, row, cols[i].Title);
  };
  if (titles) {
    for (size_t i = 0; i < cols.size(); ++i) field(i, cols[i].Title, true, 0);
    out.Bytes(eol);
  }
  std::vector<Variant> row;
  TRowReader reader(source, progress);
  while (reader.Next(row)) {
    // Dates and times count as text here and get the qualifier, as do empty values of such
    // columns; columns of numbers and Booleans go without it.
    for (size_t i = 0; i < cols.size(); ++i)
      field(i, Cell(row[i], cols[i], o), !IsNumberType(cols[i].Type) && cols[i].Type != TFieldType::ftBoolean,
            reader.Done());
    out.Bytes(eol);
  }
  result.Rows = reader.Done();
}

// ---------------------------------------------------------------------------
// SYLK: an ID record, one C record per filled cell, and E at the end;
// Booleans are the format's own logical values.

QString SylkText(QString s) {
  // A semicolon separates the fields of a SYLK record, so one inside the text is doubled.
  s.replace(u';', QStringLiteral(";;"));
  // Must come before the two single replacements: a CR LF pair then gives one space, not two. A
  // line break left in the text would end the record early.
  s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  s.replace(u'\r', u' ');
  s.replace(u'\n', u' ');
  return s;
}

void WriteSylk(TExportSource& source, const TExportOptions& o, TSink& out, const TExportProgress& progress,
               TExportResult& result) {
  const auto& cols = source.Columns();
  out.Ascii("ID;P\r\n");
  // The row in the sheet, which counts the title row. The row passed to the cell lambda counts
  // data rows for error messages: with titles on, the first data row is Y2 in the file but row 1
  // in a message.
  int64_t y = 0;
  auto cell = [&](int64_t row, size_t x, const char* kind, const QString& s) {
    out.Ascii("C;Y" + std::to_string(y) + ";X" + std::to_string(x + 1) + ";K");
    if (*kind == 'N') {
      out.Text(s, row, cols[x].Title);
    } else {
      out.Ascii("\"");
      out.Text(SylkText(s), row, cols[x].Title);
      out.Ascii("\"");
    }
    out.Ascii("\r\n");
  };
  if (o.Titles) {
    ++y;
    for (size_t i = 0; i < cols.size(); ++i)
      if (!cols[i].Title.isEmpty()) cell(0, i, "T", cols[i].Title);
  }
  std::vector<Variant> row;
  TRowReader reader(source, progress);
  while (reader.Next(row)) {
    ++y;
    for (size_t i = 0; i < cols.size(); ++i) {
      QString s = Cell(row[i], cols[i], o);
      // An empty value needs no record: each record carries its own Y and X, so the cells after it
      // keep their places.
      if (s.isEmpty()) continue;
      // The configured text of a Boolean only decides whether the cell is empty; what goes out is
      // TRUE or FALSE.
      if (row[i].Type() == VarType::Boolean)
        cell(reader.Done(), i, "N", QString::fromLatin1(row[i].AsBoolean() ? "TRUE" : "FALSE"));
      else
        cell(reader.Done(), i, row[i].IsNumeric() ? "N" : "T", s);
    }
  }
  out.Ascii("E\r\n");
  result.Rows = reader.Done();
}

// ---------------------------------------------------------------------------
// DIF: the TABLE, VECTORS, TUPLES and DATA header items, then per row BOT and
// one two-line item per value, and EOD.

QString DifString(QString s) {
  s.replace(u'"', QStringLiteral("\"\""));
  return u'"' + s + u'"';
}

void WriteDif(TExportSource& source, const TExportOptions& o, TSink& out, const TExportProgress& progress,
              TExportResult& result) {
  const auto& cols = source.Columns();
  // The header states the number of rows before the data begins, so a first pass only counts them.
  // The block ends that reader before the writing pass rewinds the source.
  int64_t rows = 0;
  {
    std::vector<Variant> row;
    TRowReader counter(source, {});
    while (counter.Next(row)) ++rows;
  }
  // The title row is a tuple like the others: three data rows with titles are announced as four.
  if (o.Titles) ++rows;
  out.Ascii("TABLE\r\n0,1\r\n");
  out.Text(DifString(o.TableName), 0, QString());
  out.Ascii("\r\nVECTORS\r\n0," + std::to_string(cols.size()) + "\r\n\"\"\r\nTUPLES\r\n0," + std::to_string(rows) +
            "\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n");
  if (o.Titles) {
    out.Ascii("-1,0\r\nBOT\r\n");
    for (const auto& c : cols) {
      out.Ascii("1,0\r\n");
      out.Text(DifString(c.Title), 0, c.Title);
      out.Ascii("\r\n");
    }
  }
  std::vector<Variant> row;
  TRowReader reader(source, progress);
  while (reader.Next(row)) {
    out.Ascii("-1,0\r\nBOT\r\n");
    for (size_t i = 0; i < cols.size(); ++i) {
      QString s = Cell(row[i], cols[i], o);
      if (!s.isEmpty() && row[i].Type() == VarType::Boolean) {
        out.Ascii(row[i].AsBoolean() ? "0,1\r\nTRUE\r\n" : "0,0\r\nFALSE\r\n");
      } else if (!s.isEmpty() && row[i].IsNumeric()) {
        out.Ascii("0,");
        out.Text(s, reader.Done(), cols[i].Title);
        out.Ascii("\r\nV\r\n");
      } else {
        // Empty values are written too, as an empty string. A DIF value has no column number, so
        // leaving one out would shift the rest of the row to the left.
        out.Ascii("1,0\r\n");
        out.Text(DifString(s), reader.Done(), cols[i].Title);
        out.Ascii("\r\n");
      }
    }
  }
  out.Ascii("-1,0\r\nEOD\r\n");
  result.Rows = reader.Done();
}

// ---------------------------------------------------------------------------
// SQL script: one INSERT per row and COMMIT; at the end. Identifiers in double
// quotes, text in single quotes, each doubled inside.

QString SqlIdentifier(QString s) {
  s.replace(u'"', QStringLiteral("\"\""));
  return u'"' + s + u'"';
}

void WriteSql(TExportSource& source, const TExportOptions& o, TSink& out, const TExportProgress& progress,
              TExportResult& result) {
  const auto& cols = source.Columns();
  QString head = QStringLiteral("INSERT INTO ") + SqlIdentifier(o.TableName) + QStringLiteral(" (");
  for (size_t i = 0; i < cols.size(); ++i) {
    if (i) head += QStringLiteral(", ");
    head += SqlIdentifier(cols[i].Title);
  }
  head += QStringLiteral(") VALUES (");
  // The part of the statement that is the same for every row is encoded once. A table name or
  // title that the code page cannot hold stops the export here, before the first row is read.
  const QByteArray headBytes = out.Encode(head, 0, QString());
  std::vector<Variant> row;
  TRowReader reader(source, progress);
  while (reader.Next(row)) {
    out.Bytes(headBytes);
    for (size_t i = 0; i < cols.size(); ++i) {
      if (i) out.Ascii(", ");
      QString s = Cell(row[i], cols[i], o);
      // A number whose text is empty is a zero blanked by BlankIfZero. It becomes NULL, since
      // nothing between two commas would not be valid SQL.
      if (s.isEmpty() && (row[i].IsNullOrEmpty() || row[i].IsNumeric())) {
        out.Ascii("NULL");
      } else if (row[i].IsNumeric() || row[i].Type() == VarType::Boolean) {
        out.Text(s, reader.Done(), cols[i].Title);
      } else {
        // Doubles the quote that would end the literal: O'Brien becomes 'O''Brien'.
        s.replace(u'\'', QStringLiteral("''"));
        out.Text(u'\'' + s + u'\'', reader.Done(), cols[i].Title);
      }
    }
    out.Ascii(");\r\n");
  }
  out.Ascii("COMMIT;\r\n");
  result.Rows = reader.Done();
}

// ---------------------------------------------------------------------------
// XML: a root named after the table, one Row element per row, one element per
// column named after its title.

QString XmlName(const QString& title) {
  // Characters outside letters, digits, underscore, hyphen and point become underscores, and a
  // name that does not start with a letter or underscore gets one in front: "Unit Price" gives
  // Unit_Price, "2nd" gives _2nd and an empty title gives a single underscore.
  QString s;
  for (QChar c : title) s += (c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.') ? c : QChar(u'_');
  if (s.isEmpty() || !(s[0].isLetter() || s[0] == u'_')) s.prepend(u'_');
  return s;
}

// XML 1.0 has no way to write the control characters other than tab, line
// feed and carriage return, U+FFFE, U+FFFF or half of a surrogate pair, not
// even as a character reference: a reader must refuse the file, this
// system's own import among them. They are left out, so that every export
// reads back; what they stood for in a text field is nothing a reader of
// XML could be given.
QString XmlEscape(const QString& s) {
  QString out;
  out.reserve(s.size());
  const qsizetype n = s.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = s[i];
    const char16_t u = c.unicode();
    // A complete surrogate pair is copied whole and i moves past its second half. The test comes
    // before the filter below, which drops the halves that are left alone.
    if (c.isHighSurrogate() && i + 1 < n && s[i + 1].isLowSurrogate()) {
      out += c;
      out += s[++i];
      continue;
    }
    if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF || (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')) continue;
    switch (u) {
      case u'&': out += QStringLiteral("&amp;"); break;
      case u'<': out += QStringLiteral("&lt;"); break;
      case u'>': out += QStringLiteral("&gt;"); break;
      case u'"': out += QStringLiteral("&quot;"); break;
      // An XML parser turns a bare carriage return into a line feed; as a character reference it
      // is read back as it was.
      case u'\r': out += QStringLiteral("&#13;"); break;
      default: out += c;
    }
  }
  return out;
}

const char* XmlEncodingName(int codePage) {
  switch (codePage) {
    case 1252: return "windows-1252";
    case 950: return "Big5";
    case 936: return "GBK";
    default: return "UTF-8";
  }
}

void WriteXmlRows(TExportSource& source, const TExportOptions& o, TSink& out, const TExportProgress& progress,
                  TExportResult& result) {
  const auto& cols = source.Columns();
  // The tags are built and encoded once for all rows, so a title that does not fit the code page
  // is reported before the first row.
  std::vector<QByteArray> open, close;
  for (const auto& c : cols) {
    QString n = XmlName(c.Title);
    open.push_back(out.Encode(QStringLiteral("    <") + n + u'>', 0, c.Title));
    close.push_back(out.Encode(QStringLiteral("</") + n + QStringLiteral(">\r\n"), 0, c.Title));
  }
  std::vector<Variant> row;
  TRowReader reader(source, progress);
  while (reader.Next(row)) {
    out.Ascii("  <Row>\r\n");
    for (size_t i = 0; i < cols.size(); ++i) {
      out.Bytes(open[i]);
      // Escaping comes before encoding, so the code page check does not see the characters
      // XmlEscape leaves out. An empty value still gets its pair of tags, and each Row holds every
      // column.
      out.Text(XmlEscape(Cell(row[i], cols[i], o)), reader.Done(), cols[i].Title);
      out.Bytes(close[i]);
    }
    out.Ascii("  </Row>\r\n");
  }
  result.Rows = reader.Done();
}

// ---------------------------------------------------------------------------
// LDIF (RFC 2849): one entry per row, named by its first column; values that
// are not safe strings go as base64 of their UTF-8 bytes, which the format
// prescribes whatever code page the other writers use.

bool LdifSafe(const QByteArray& utf8) {
  if (utf8.isEmpty()) return true;
  uchar first = static_cast<uchar>(utf8[0]);
  // At the start of a value these would be misread: a space is skipped as filler, a second colon
  // announces base64 and < announces a URL.
  if (first == ' ' || first == ':' || first == '<') return false;
  if (utf8.endsWith(' ')) return false;
  for (char ch : utf8) {
    uchar c = static_cast<uchar>(ch);
    if (c == 0 || c == '\r' || c == '\n' || c >= 0x80) return false;
  }
  return true;
}

// One colon introduces plain text and two introduce base64: "abc" is written after ": ", while
// "é", the bytes C3 A9, is written as ":: w6k=". An empty value counts as plain.
QByteArray LdifLine(const QByteArray& name, const QString& value) {
  QByteArray utf8 = value.toUtf8();
  if (LdifSafe(utf8)) return name + ": " + utf8 + "\n";
  return name + ":: " + utf8.toBase64() + "\n";
}

// A distinguished name's value escapes the characters RFC 4514 reserves.
QString DnValue(const QString& v) {
  QString out;
  for (qsizetype i = 0; i < v.size(); ++i) {
    QChar c = v[i];
    // The # matters only at the start and a space only at either end; the others are escaped
    // wherever they stand. "Smith, J" becomes "Smith\, J", its inner space untouched.
    bool special = QStringLiteral(",+\"\\<>;=").contains(c) || (i == 0 && (c == u'#' || c == u' ')) ||
                   (i == v.size() - 1 && c == u' ');
    if (special) out += u'\\';
    out += c;
  }
  return out;
}

void WriteLdifEntries(TExportSource& source, const TExportOptions& o, TSink& out, const TExportProgress& progress,
                      TExportResult& result) {
  const auto& cols = source.Columns();
  std::vector<QByteArray> names;
  for (const auto& c : cols) names.push_back(c.Title.toUtf8());
  std::vector<Variant> row;
  TRowReader reader(source, progress);
  while (reader.Next(row)) {
    // An entry takes its name from the first column, so without columns there is nothing to write.
    // The rows are still read and counted.
    if (cols.empty()) continue;
    out.Bytes(LdifLine("dn", cols[0].Title + u'=' + DnValue(Cell(row[0], cols[0], o))));
    // Starts at the first column again: the value that names the entry is also given as an
    // attribute. Empty values are left out.
    for (size_t i = 0; i < cols.size(); ++i) {
      QString s = Cell(row[i], cols[i], o);
      if (!s.isEmpty()) out.Bytes(LdifLine(names[i], s));
    }
    // The blank line ends the entry. A merge relies on it too, when it looks for two line feeds at
    // the end of the old file.
    out.Ascii("\n");
  }
  result.Rows = reader.Done();
}

// ---------------------------------------------------------------------------
// RTF: one table, a row of titles first, ten-point Arial, Unicode text.

QByteArray RtfText(const QString& s) {
  // The result is pure ASCII whatever the text, so the caller sends it through Bytes and the code
  // page check plays no part in RTF.
  QByteArray out;
  for (qsizetype i = 0; i < s.size(); ++i) {
    char16_t c = s[i].unicode();
    if (c == u'\\' || c == u'{' || c == u'}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == u'\n') {
      out += "\\line ";
    } else if (c == u'\r') {
      // The CR of a CR LF pair is dropped and the LF writes the break, so a pair gives one line
      // break; a CR alone gives its own.
      if (i + 1 < s.size() && s[i + 1] == u'\n') continue;
      out += "\\line ";
    } else if (c == u'\t') {
      out += "\\tab ";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += "\\u" + QByteArray::number(static_cast<int16_t>(c)) + "?";
    }
  }
  return out;
}

void WriteRtf(TExportSource& source, const TExportOptions& o, TSink& out, const TExportProgress& progress,
              TExportResult& result) {
  const auto& cols = source.Columns();
  TExportOptions measure = o;
  // The titles count towards the widths even when they are not written. This works on a copy, so
  // the caller's options stay as they are.
  measure.Titles = true;
  std::vector<int> width = MeasureColumns(source, measure);
  QByteArray rowHead = "\\trowd\\trgaph60\\trleft0";
  int edge = 0;
  for (int w : width) {
    // \cellx takes the right edge of a cell measured from the left, not its width, so the widths
    // are summed. Each column counts as 4 to 40 characters: texts of 2 and 50 give 4 * 110 + 120 =
    // 560 and then 560 + 40 * 110 + 120 = 5080, in twips.
    edge += std::clamp(w, 4, 40) * 110 + 120;
    rowHead += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" + QByteArray::number(edge);
  }
  rowHead += "\r\n";
  out.Ascii("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Arial;}}\r\n\\f0\\fs20\r\n");
  auto writeRow = [&](const std::vector<QString>& cells, const std::vector<bool>& right) {
    // RTF keeps no table definition between rows, so each row brings the full set of cell edges
    // again.
    out.Bytes(rowHead);
    for (size_t i = 0; i < cells.size(); ++i) {
      out.Ascii(right[i] ? "\\pard\\intbl\\qr " : "\\pard\\intbl ");
      out.Bytes(RtfText(cells[i]));
      out.Ascii("\\cell\r\n");
    }
    out.Ascii("\\row\r\n");
  };
  if (o.Titles) {
    std::vector<QString> t;
    for (const auto& c : cols) t.push_back(c.Title);
    writeRow(t, std::vector<bool>(cols.size(), false));
  }
  std::vector<bool> right;
  for (const auto& c : cols) right.push_back(IsNumberType(c.Type));
  std::vector<Variant> row;
  std::vector<QString> cells(cols.size());
  TRowReader reader(source, progress);
  while (reader.Next(row)) {
    // The cells vector is reused from row to row; each element is overwritten here, so nothing of
    // the previous row remains.
    for (size_t i = 0; i < cols.size(); ++i) cells[i] = Cell(row[i], cols[i], o);
    writeRow(cells, right);
  }
  out.Ascii("\\pard\\par\r\n}\r\n");
  result.Rows = reader.Done();
}

// ---------------------------------------------------------------------------
// XLSX through libxlsxwriter: numbers and dates as numbers (dates formatted
// as the text writers write them), everything else as text.

// The library does not check its writes into its own temporary files, so a
// full disk can cut a sheet short while the workbook still closes without
// an error. The workbook is read back before it replaces anything: every
// part must be whole XML and the sheet must hold every row.
void VerifyWorkbook(TExportFile& file, int64_t rows) {
  int error = 0;
  zip_t* z = zip_open(QFile::encodeName(file.TempName()).constData(), ZIP_RDONLY, &error);
  if (!z) file.Fail(QStringLiteral("the workbook written cannot be read back"));
  struct Closer {
    zip_t* z;
    // Runs on every way out, also when Fail throws. zip_discard closes the archive without writing
    // to it.
    ~Closer() { zip_discard(z); }
  } closer{z};
  const zip_int64_t entries = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
    QString part = QString::fromUtf8(name ? name : "");
    if (!part.endsWith(QStringLiteral(".xml")) && !part.endsWith(QStringLiteral(".rels"))) continue;
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (!f) file.Fail(QStringLiteral("the part %1 of the workbook cannot be read back").arg(part));
    QXmlStreamReader xml;
    char buf[1 << 16];
    zip_int64_t n;
    int64_t rowElements = 0;
    bool sheet = part.startsWith(QStringLiteral("xl/worksheets/"));
    // Takes in what the parser can read from the data so far and counts the row elements of a
    // sheet. It stops at the end of the document or at an error, which includes running out of
    // data in the middle.
    auto drain = [&] {
      while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && sheet && xml.name() == u"row") ++rowElements;
      }
    };
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) {
      xml.addData(QByteArray(buf, static_cast<qsizetype>(n)));
      drain();
      // Running out of data between two chunks is normal, and the next addData lets the parser go
      // on. Other errors are final, so reading stops.
      if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError) break;
    }
    // Closed before the check below, because Fail throws and the Closer looks after the archive,
    // not this entry.
    zip_fclose(f);
    // With no more data to come, a premature end is now a real error: it means that the part was
    // cut short. This call also gives a part without any bytes its error.
    drain();
    // The sheet has a row element for each row that holds a cell.
    if (n < 0 || xml.hasError() || (sheet && rowElements != rows))
      file.Fail(QStringLiteral("the part %1 of the workbook is incomplete (is the disk full?)").arg(part));
  }
}

void WriteXlsx(TExportSource& source, const TExportOptions& o, TExportFile& file, const TExportProgress& progress,
               TExportResult& result) {
  const auto& cols = source.Columns();
  // The library opens the file itself by name, so the handle held here is given up first; Commit
  // opens the file again to sync it.
  file.CloseForOthers();
  QByteArray path = QFile::encodeName(file.TempName());
  // The library's own temporary files go into the target's folder as well. Both byte arrays are
  // declared before the Closer and so outlive it, keeping their pointers valid while it closes the
  // workbook.
  QByteArray tmpdir = QFile::encodeName(QFileInfo(file.TempName()).absolutePath());
  lxw_workbook_options wo{};
  // In this mode a row is finished once a later one is begun, so cells must be written from top to
  // bottom, as the loops below do.
  wo.constant_memory = LXW_TRUE;  // rows go to disk as they are written
  wo.tmpdir = tmpdir.data();
  lxw_workbook* wb = workbook_new_opt(path.constData(), &wo);
  if (!wb) file.Fail(QStringLiteral("the workbook cannot be created"));
  struct Closer {
    // Holds a reference to wb, not a copy, so that setting wb to null after the regular close
    // disarms it. When an exception comes first, it closes the workbook and frees its memory.
    lxw_workbook*& wb;
    ~Closer() {
      if (wb) workbook_close(wb);
    }
  } closer{wb};
  // Excel allows 31 characters for a sheet name, so a longer one is cut. An empty name is passed
  // as null, and the library then picks its default.
  QByteArray sheet = o.SheetName.left(31).toUtf8();
  lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.isEmpty() ? nullptr : sheet.constData());
  if (!ws) file.Fail(QStringLiteral("the sheet name \"%1\" is not allowed").arg(o.SheetName));
  auto numFormat = [&](const char* f) {
    lxw_format* fmt = workbook_add_format(wb);
    format_set_num_format(fmt, f);
    return fmt;
  };
  lxw_format* dateFmt = numFormat("dd/mm/yyyy");
  lxw_format* timeFmt = numFormat("hh:mm:ss");
  lxw_format* dateTimeFmt = numFormat("dd/mm/yyyy hh:mm:ss");
  auto check = [&](lxw_error e) {
    if (e != LXW_NO_ERROR) file.Fail(QString::fromUtf8(lxw_strerror(e)));
  };
  lxw_row_t y = 0;
  int64_t filledRows = 0;  // rows with a cell, which the sheet keeps
  bool filled = false;
  if (o.Titles) {
    for (size_t i = 0; i < cols.size(); ++i) {
      if (cols[i].Title.isEmpty()) continue;
      check(worksheet_write_string(ws, y, static_cast<lxw_col_t>(i), cols[i].Title.toUtf8().constData(), nullptr));
      filled = true;
    }
    // The flag adds 1 when the row got at least one cell and 0 otherwise.
    filledRows += filled;
    ++y;
  }
  std::vector<Variant> row;
  TRowReader reader(source, progress);
  while (reader.Next(row)) {
    filled = false;
    for (size_t i = 0; i < cols.size(); ++i) {
      const Variant& v = row[i];
      lxw_col_t x = static_cast<lxw_col_t>(i);
      // A blank is left out instead of being written as empty text, so a row of nothing but blanks
      // has no cell at all.
      if (v.IsNullOrEmpty() || (o.BlankIfZero && IsZero(v))) continue;
      if (v.IsNumeric() && !IsDateType(cols[i].Type)) {
        check(worksheet_write_number(ws, y, x, v.AsDouble(), nullptr));
      } else if (v.Type() == VarType::Date || IsDateType(cols[i].Type)) {
        double d = v.AsDateTime().Value;
        // The cell's number goes out unchanged; the format alone makes it show as a date or time.
        // These formats are fixed, so the separators in o.Formats do not apply here. A date-time
        // without a time shows the day alone, as in DateText.
        lxw_format* f = cols[i].Type == TFieldType::ftTime   ? timeFmt
                        : cols[i].Type == TFieldType::ftDate ? dateFmt
                        : TimeOf(v.AsDateTime()).Value == 0  ? dateFmt
                                                             : dateTimeFmt;
        check(worksheet_write_number(ws, y, x, d, f));
      } else {
        // What is left is text, Booleans in their configured wording and bytes in hexadecimal.
        QString s = Cell(v, cols[i], o);
        if (s.isEmpty()) continue;
        check(worksheet_write_string(ws, y, x, s.toUtf8().constData(), nullptr));
      }
      filled = true;
    }
    filledRows += filled;
    // Moves on for a row without cells too, so that the gap stays in the sheet, while filledRows
    // does not count it. Of three rows with the second all null, y advances by three but the sheet
    // has two row elements.
    ++y;
  }
  result.Rows = reader.Done();
  lxw_error e = workbook_close(wb);
  // workbook_close has freed the workbook, whatever it returned. The pointer must be cleared
  // before check, which may throw, or the Closer would close it a second time.
  wb = nullptr;
  check(e);
  // Possible only after the close, which writes the archive, and needed before the caller's Commit
  // puts it in place of the target.
  VerifyWorkbook(file, filledRows);
}

// The closing tag of an XML export's root, where merged rows go.
qsizetype XmlRootEnd(const QByteArray& old, const QByteArray& closeTag) {
  // Takes the last closing tag and accepts only white space after it. Another root name, or
  // content after the tag, gives -1, and the caller refuses to merge.
  qsizetype at = old.lastIndexOf(closeTag);
  if (at < 0) return -1;
  for (qsizetype i = at + closeTag.size(); i < old.size(); ++i)
    if (!QChar::isSpace(static_cast<uchar>(old[i]))) return -1;
  return at;
}

}  // namespace

bool TExportRows::Next(std::vector<Variant>& row) {
  if (next_ >= rows_.size()) return false;
  row = rows_[next_++];
  return true;
}

// These formats can grow by adding to the end, or in XML just before the root's closing tag.
// Others do not allow that: DIF states its row count in the header and SYLK closes with an E
// record. For them WriteExport ignores the Merge option and replaces the file.
bool CanMerge(TExportFormat format) {
  switch (format) {
    case TExportFormat::Text:
    case TExportFormat::Sql:
    case TExportFormat::Xml:
    case TExportFormat::Ldif: return true;
    default: return false;
  }
}

// The value's own type decides. The column's type matters only for dates: it picks day, time or
// both, and makes a Double in a date column read as a date. Null and Empty give an empty text.
QString FormatExportValue(const Variant& v, TFieldType type, const TDataFormats& f, bool blankIfZero) {
  switch (v.Type()) {
    case VarType::Empty:
    case VarType::Null: return {};
    case VarType::Boolean: return v.AsBoolean() ? f.TrueText : f.FalseText;
    case VarType::Date: return DateText(v.AsDateTime(), type, f);
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64:
      if (blankIfZero && IsZero(v)) return {};
      return QString::number(static_cast<qlonglong>(v.AsInt64()));
    case VarType::Double:
      // Tested before the date case, so with blankIfZero a Double of zero in a date or time column
      // is blank as well.
      if (blankIfZero && IsZero(v)) return {};
      if (IsDateType(type)) return DateText(TDateTime(v.AsDouble()), type, f);
      return WithDecimal(FloatToStr(v.AsDouble()), f);
    case VarType::Currency:
      if (blankIfZero && IsZero(v)) return {};
      return WithDecimal(v.AsCurrency().ToString(), f);
    case VarType::Bytes: {
      // Two lower-case hexadecimal digits per byte: the bytes 0A and FF give "0aff".
      Variant::Bytes b = v.AsBytes();
      return QString::fromLatin1(
          QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())).toHex());
    }
    default: return QString::fromStdU16String(v.AsString());
  }
}

QString SlashesToSpaces(QString name) {
  name.replace(u'/', u' ');
  return name;
}

QString ClipboardText(TExportSource& source, const TExportOptions& options) {
  // The caller's choice of titles, formats and zero handling is kept; the layout is forced to
  // tab-separated lines without a qualifier.
  TExportOptions o = options;
  o.Text.FixedWidth = false;
  o.Text.Separator = u'\t';
  o.Text.Qualifier = QChar();
  o.Text.RecordSeparator = QStringLiteral("\n");
  o.CodePage = 65001;
  // Without a file the sink does not spill, so the whole text stays in its buffer. Flush must not
  // be called here, as it would empty it.
  TSink sink(nullptr, 65001);
  TExportResult r;
  WriteTextLines(source, o, sink, o.Titles, {}, r);
  return QString::fromUtf8(sink.Buffer());
}

TExportResult WriteExport(TExportSource& source, const TExportOptions& o, const TExportProgress& progress) {
  if (o.Format == TExportFormat::Clipboard) throw EExportError(u"The clipboard takes its text through ClipboardText.");
  // Tested before the temporary file is created, so a wrong code page touches nothing on the disk.
  if (o.CodePage != 65001 && !IsCodePageSupported(o.CodePage))
    throw EExportError(U16(QStringLiteral("Code page %1 is not supported.").arg(o.CodePage)));
  const bool merge = o.Merge && CanMerge(o.Format);
  // Stays false when nothing is merged, even if the target is there. The branches below then write
  // titles and headers as for a new file.
  bool exists = false;
  QByteArray old;
  // Merging does not append in place: the old contents are read whole, written to the temporary
  // file ahead of the new rows, and the result replaces the target.
  if (merge) old = ReadExistingFile(o.FileName, &exists);

  TExportFile file(o.FileName);
  TExportResult result;
  if (o.Format == TExportFormat::Xlsx) {
    WriteXlsx(source, o, file, progress, result);
    file.Commit();
    return result;
  }
  // The formats whose writers go to the file themselves.
  switch (o.Format) {
    case TExportFormat::Paradox: WriteParadox(source, o, file, progress, result); break;
    case TExportFormat::Lotus: WriteWorksheet(TWorksheetKind::Lotus, source, o, file, progress, result); break;
    case TExportFormat::Quattro: WriteWorksheet(TWorksheetKind::Quattro, source, o, file, progress, result); break;
    case TExportFormat::Spss: WriteSpss(source, o, file, progress, result); break;
    default: break;
  }
  // These writers have filled the file by the time they return, so it is committed without going
  // through the sink.
  switch (o.Format) {
    case TExportFormat::Paradox:
    case TExportFormat::Lotus:
    case TExportFormat::Quattro:
    case TExportFormat::Spss: file.Commit(); return result;
    default: break;
  }
  TSink out(&file, o.Format == TExportFormat::Ldif ? 65001 : o.CodePage);
  switch (o.Format) {
    case TExportFormat::Text:
      // The old bytes are copied as they are, without conversion; only the new rows are encoded in
      // o.CodePage.
      out.Bytes(old);
      // Ends an unfinished last line, or the first new row would be joined to it. A plain line
      // feed is accepted as an end, whatever the record separator.
      if (exists && !old.isEmpty() && !old.endsWith(o.Text.RecordSeparator.toLatin1()) && !old.endsWith('\n'))
        out.Bytes(o.Text.RecordSeparator.toLatin1());
      // An existing file that is empty gets no titles either, since only its existence is asked
      // here.
      WriteTextLines(source, o, out, o.Titles && !exists, progress, result);
      break;
    case TExportFormat::Sql:
      out.Bytes(old);
      if (exists && !old.isEmpty() && !old.endsWith('\n')) out.Ascii("\r\n");
      WriteSql(source, o, out, progress, result);
      break;
    case TExportFormat::Ldif:
      if (exists && !old.isEmpty()) {
        out.Bytes(old);
        // Entries are separated by a blank line: an old file that ends with one line feed gets one
        // more, and one that ends in the middle of a line gets two.
        if (!old.endsWith("\n\n")) out.Ascii(old.endsWith('\n') ? "\n" : "\n\n");
      } else {
        out.Ascii("version: 1\n\n");
      }
      WriteLdifEntries(source, o, out, progress, result);
      break;
    case TExportFormat::Xml: {
      const QString root = XmlName(o.TableName);
      // Built from the table name in the same way as the opening tag, so a file exported under a
      // name that gives another tag is not accepted for merging.
      const QByteArray closeTag = out.Encode(QStringLiteral("</") + root + u'>', 0, QString());
      if (exists && !old.isEmpty()) {
        qsizetype end = XmlRootEnd(old, closeTag);
        if (end < 0)
          throw EExportError(U16(QStringLiteral("The file \"%1\" is not an XML export of \"%2\"; nothing was merged.")
                                     .arg(o.FileName, o.TableName)));
        // Keeps everything before the closing tag, the XML declaration included. The new rows
        // follow, and the tag is written again after them, so the file still has one root.
        out.Bytes(old.left(end));
      } else {
        out.Ascii(std::string("<?xml version=\"1.0\" encoding=\"") + XmlEncodingName(o.CodePage) + "\"?>\r\n");
        out.Bytes(out.Encode(u'<' + root + QStringLiteral(">\r\n"), 0, QString()));
      }
      WriteXmlRows(source, o, out, progress, result);
      out.Bytes(closeTag);
      out.Ascii("\r\n");
      break;
    }
    case TExportFormat::Sylk: WriteSylk(source, o, out, progress, result); break;
    case TExportFormat::Dif: WriteDif(source, o, out, progress, result); break;
    case TExportFormat::Rtf: WriteRtf(source, o, out, progress, result); break;
    default: break;
  }
  // Sends what is left in the buffer, which for a small export is the whole text. It must come
  // before Commit, which syncs only what the file has been given.
  out.Flush();
  file.Commit();
  return result;
}
