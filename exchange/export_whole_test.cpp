// The export as a new user meets it: opened from the main window on a
// company with history, every listing chosen, narrowed by its ranges and
// written in every format, and each file read back.
#include <gtest/gtest.h>
#include <zip.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QXmlStreamReader>
#include <cmath>

#include "core/base/command_registry.h"
#include "core/company/company_test_support.h"
#include "shell/main_form.h"
#include "core/company/rights_test_support.h"
#include "exchange/export_listings.h"
#include "exchange/export_window.h"
#include "platform/data/fields.h"
#include "platform/formats/import_reader.h"
#include "platform/lang/si_lang_dispatcher.h"
#include "platform/rtl/codepage.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/scripted_responder.h"

namespace {

using Table = QList<QStringList>;  // the first row holds the titles

// A file that cannot be opened gives a marker text instead of empty bytes, so an export that was
// never written shows up as "<missing>" in the failure message and cannot pass for an empty file.
QByteArray ReadAll(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Accepts LF and CRLF line ends. The empty strings left after the last line end are dropped, as
// they would otherwise count as extra rows, while empty lines further up stay in place.
QStringList Lines(const QString& text) {
  QStringList out = text.split(QRegularExpression(QStringLiteral("\r?\n")));
  while (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
  return out;
}

// Tab-separated text, unqualified.
Table ReadTabbed(const QString& text) {
  Table t;
  // split keeps empty parts, so a row with blank cells still has one entry per column. A tab or
  // line break inside a value would shift the cells, as nothing here undoes quoting.
  for (const QString& line : Lines(text)) t << line.split(u'\t');
  return t;
}

// Cells as their column letters place them; missing cells are empty.
Table ReadXlsx(const QString& file) {
  int error = 0;
  zip_t* z = zip_open(file.toUtf8().constData(), ZIP_RDONLY, &error);
  // A one-cell table stands for the failure, so ExpectSame reports a title mismatch that shows
  // what went wrong.
  if (!z) return {{"<not a zip>"}};
  QByteArray sheet;
  // If the sheet is missing from the archive, the XML stays empty, the reader stops with an error
  // and the table has no rows, which ExpectSame rejects at once.
  if (zip_file_t* f = zip_fopen(z, "xl/worksheets/sheet1.xml", 0)) {
    char buf[4096];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) sheet.append(buf, static_cast<qsizetype>(n));
    zip_fclose(f);
  }
  zip_close(z);
  Table t;
  QXmlStreamReader x(sheet);
  // Set by each cell element and used by the value element nested in it, so it has to live outside
  // the loop.
  int column = 0;
  while (!x.atEnd()) {
    x.readNext();
    if (!x.isStartElement()) continue;
    if (x.name() == u"row") {
      t << QStringList();
    } else if (x.name() == u"c") {
      const QString ref = x.attributes().value(QLatin1String("r")).toString();
      column = 0;
      // The letters are a base-26 number with A as 1. For "AB7", A gives 1, B gives 1 * 26 + 2 =
      // 28, the digit ends the loop, and the decrement below makes it the zero-based column 27.
      for (QChar c : ref) {
        if (!c.isLetter()) break;
        column = column * 26 + (c.unicode() - u'A' + 1);
      }
      --column;
    } else if ((x.name() == u"v" || x.name() == u"t") && !t.isEmpty()) {
      const QString value = x.readElementText();
      while (t.last().size() <= column) t.last() << QString();
      // The row was padded up to this column just before, so cells the sheet skips become empty
      // strings and later values keep their own column.
      t.last()[column] = value;
    }
  }
  return t;
}

QString RtfCell(const QByteArray& raw) {
  QString out;
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c != '\\') {
      out += QLatin1Char(c);
      continue;
    }
    const char next = i + 1 < raw.size() ? raw[i + 1] : '\0';
    if (next == '\\' || next == '{' || next == '}') {
      out += QLatin1Char(next);
      ++i;
    } else if (raw.mid(i, 2) == "\\u") {
      qsizetype end = i + 2;
      while (end < raw.size() && (raw[end] == '-' || std::isdigit(static_cast<unsigned char>(raw[end])))) ++end;
      // RTF writes a UTF-16 unit as a signed 16-bit decimal, so units from U+8000 up are negative.
      // U+8336 is 33590 and is written as -31946; the casts through int16_t and char16_t bring it
      // back to 33590.
      out += QChar(static_cast<char16_t>(static_cast<int16_t>(raw.mid(i + 2, end - i - 2).toInt())));
      i = end;  // the stand-in "?"
    } else {
      qsizetype end = i + 1;
      while (end < raw.size() && std::isalpha(static_cast<unsigned char>(raw[end]))) ++end;
      const QByteArray word = raw.mid(i + 1, end - i - 1);
      if (word == "line") out += u'\n';
      if (word == "tab") out += u'\t';
      // A space right after a control word is its delimiter and not text, so it is skipped.
      // Without one, i steps back to the word's last letter so that the loop continues with the
      // character that follows.
      i = end < raw.size() && raw[end] == ' ' ? end : end - 1;
    }
  }
  return out;
}

// Relies on the writer's line layout and does not parse RTF in general: a line starting with
// \trowd opens a row, and each cell stands on a line of its own, with or without right alignment.
// A cell line must come after a \trowd line, since it is added to the last row.
Table ReadRtf(const QByteArray& doc) {
  Table t;
  for (const QByteArray& row : doc.split('\n')) {
    const QByteArray line = row.trimmed();
    if (line.startsWith("\\trowd")) t << QStringList();
    for (const char* head : {"\\pard\\intbl\\qr ", "\\pard\\intbl "})
      if (line.startsWith(head) && line.endsWith("\\cell")) {
        // The 5 taken off below is the length of "\cell". For "\pard\intbl Tea\cell", 20
        // characters long with a head of 12, 20 - 12 - 5 = 3 characters remain: "Tea".
        const qsizetype from = qstrlen(head);
        t.last() << RtfCell(line.mid(from, line.size() - from - 5));
        break;
      }
  }
  return t;
}

// Brings the upper-case logical values of SYLK and DIF to the spelling that Differs expects; other
// text passes through unchanged.
QString Logical(const QString& v) {
  if (v == u"TRUE") return QStringLiteral("True");
  if (v == u"FALSE") return QStringLiteral("False");
  return v;
}

// Places each cell by the row and column its record names, so the order of records does not matter
// and gaps read as empty cells. Records that do not match the pattern are skipped and show up
// later as missing values.
Table ReadSylk(const QString& text) {
  Table t;
  for (const QString& line : Lines(text)) {
    if (!line.startsWith(u"C;")) continue;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^C;Y(\\d+);X(\\d+);K(.*)$")).match(line);
    if (!m.hasMatch()) continue;
    // SYLK counts rows and columns from 1, the table from 0.
    const int y = m.captured(1).toInt() - 1, x = m.captured(2).toInt() - 1;
    QString v = m.captured(3);
    // Quotes mark a text, in which a semicolon is written twice because a single one separates
    // fields. Only unquoted values go through Logical, so a text that happens to read TRUE is left
    // as it is.
    if (v.startsWith(u'"')) {
      v = v.mid(1, v.size() - 2);
      v.replace(QStringLiteral(";;"), QStringLiteral(";"));
    } else {
      v = Logical(v);
    }
    while (t.size() <= y) t << QStringList();
    while (t[y].size() <= x) t[y] << QString();
    t[y][x] = v;
  }
  return t;
}

// Reads the data part as pairs of lines, a head with type and number followed by a value line.
// Without a DATA line the table stays empty, and ExpectSame fails on that.
Table ReadDif(const QString& text) {
  const QStringList l = Lines(text);
  Table t;
  qsizetype i = l.indexOf(QStringLiteral("DATA"));
  if (i < 0) return t;
  // The step of 3 passes the DATA line and the two lines that complete its header. The bound asks
  // for a full pair, so a cut-off last line is not read past the end.
  for (i += 3; i + 1 < l.size(); i += 2) {
    const QString head = l[i], value = l[i + 1];
    // The -1,0 pairs are the structure of the data: EOD ends it, and any other value opens a new
    // row that the following pairs fill.
    if (head == u"-1,0") {
      if (value == u"EOD") break;
      t << QStringList();
    } else if (head.startsWith(u"1,")) {
      // Takes off the enclosing quotes, then turns each doubled quote inside into one.
      QString s = value.mid(1, value.size() - 2);
      t.last() << s.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    } else if (value == u"V") {
      // For a plain number the value is in the head after "0,": the pair "0,12.5" and "V" gives
      // "12.5". For other indicators the value line itself is the value.
      t.last() << head.mid(2);
    } else {
      t.last() << Logical(value);
    }
  }
  return t;
}

// Goes by nesting depth alone: depth 2 is a record and depth 3 a field, whatever the elements are
// called. The titles are the field names of the first record, so a document without records gives
// an empty title row.
Table ReadXml(const QByteArray& doc) {
  Table t;
  QXmlStreamReader x(doc);
  int depth = 0;
  QStringList titles;
  while (!x.atEnd()) {
    x.readNext();
    if (x.isStartElement()) {
      ++depth;
      if (depth == 2) {
        t << QStringList();
      } else if (depth == 3) {
        if (t.size() == 1) titles << x.name().toString();
        t.last() << x.readElementText();
        // readElementText has already consumed the field's end tag, so the end branch below will
        // not see it and the depth must be lowered here.
        --depth;
      }
    } else if (x.isEndElement()) {
      --depth;
    }
  }
  // Added last because the loop recognises the first record by the table holding exactly one row.
  t.prepend(titles);
  return t;
}

// Entries in the titles' order; an attribute left out is empty.
Table ReadLdif(const QString& text, const QStringList& titles) {
  // The titles are put in as given, so comparing them proves nothing here. A wrong attribute name
  // is caught through its value, which finds no column and leaves an expected cell empty.
  Table t{titles};
  QStringList lines;
  // Joins folded lines first: a line starting with a space continues the one before, and that one
  // space is not part of the value.
  for (const QString& line : text.split(u'\n')) {
    if (line.startsWith(u' ') && !lines.isEmpty())
      lines.last() += line.mid(1);
    else
      lines << line;
  }
  // Attributes count only between a dn line and the next blank line, which keeps any lines ahead
  // of the first entry out of the table.
  bool inEntry = false;
  for (const QString& line : lines) {
    if (line.isEmpty()) {
      inEntry = false;
      continue;
    }
    if (line.startsWith(u"dn:")) {
      t << QStringList(titles.size(), QString());
      inEntry = true;
      continue;
    }
    if (!inEntry) continue;
    const qsizetype colon = line.indexOf(u':');
    const int at = static_cast<int>(titles.indexOf(line.left(colon)));
    if (at < 0) continue;
    // A second colon marks base64 of UTF-8 bytes, so a value of "6Iy26KGM" after "::" decodes to
    // the two characters U+8336 U+884C. With one colon the plain value starts after the colon and
    // a space.
    t.last()[at] = line.mid(colon + 1, 1) == u":"
                       ? QString::fromUtf8(QByteArray::fromBase64(line.mid(colon + 2).trimmed().toLatin1()))
                       : line.mid(colon + 2);
  }
  return t;
}

// One value of the listing, as every file must give it back.
struct Cell {
  TFieldType Type;
  Variant Value;
};
using Rows = std::vector<std::vector<Cell>>;

// ftTime is not included, so a time is compared through its plain AsString text.
bool IsDate(TFieldType t) { return t == TFieldType::ftDate || t == TFieldType::ftDateTime; }
bool IsNumber(TFieldType t) {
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

// "" when the text is the value; else what differs. A workbook holds dates
// as day numbers.
std::string Differs(const Cell& c, QString text, bool blankIfZero, bool serialDates) {
  const Variant& v = c.Value;
  QString want;
  // Null and empty values must read back as empty text; the formats are not asked to tell them
  // apart.
  if (v.IsNull() || v.IsEmpty()) {
    want = QString();
  } else if (c.Type == TFieldType::ftBoolean) {
    want = v.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
  } else if (IsDate(c.Type)) {
    // Only the day is expected, written day/month/year, so a text that also carried a time would
    // differ.
    const DateParts d = DecodeDate(v.AsDateTime());
    want = QDate(d.Year, d.Month, d.Day).toString(QStringLiteral("dd/MM/yyyy"));
    // Day numbers count from 30 December 1899, so 46082 becomes 01/03/2026. The cast drops a time
    // fraction. Empty text is left alone, as it would otherwise turn into day 0 and hide the
    // missing value.
    if (serialDates && !text.isEmpty())
      text = QDate(1899, 12, 30).addDays(static_cast<qint64>(text.toDouble())).toString(QStringLiteral("dd/MM/yyyy"));
  } else if (IsNumber(c.Type)) {
    const double d = v.AsDouble();
    // With blank zeros on, a zero must come back as empty text; a written "0" counts as a
    // difference.
    if (blankIfZero && d == 0) {
      want = QString();
    } else {
      bool ok = false;
      const double got = text.toDouble(&ok);
      // The tolerance is relative, with a floor for values below 1: about 1.2e-6 for 1200.5 and
      // 1e-9 for 0.5. Text that is no number, the empty text included, leaves ok false and is
      // reported.
      if (ok && std::fabs(got - d) <= 1e-9 * std::max(1.0, std::fabs(d))) return {};
      return "number " + std::to_string(d) + " read as \"" + text.toStdString() + "\"";
    }
  } else {
    want = QString::fromStdU16String(v.AsString());
  }
  if (want == text) return {};
  return "\"" + want.toStdString() + "\" read as \"" + text.toStdString() + "\"";
}

// Compares a table read back from one format with the listing's rows, title row first. The ASSERT
// checks leave only this function, so the caller goes on to the next format after a failure.
void ExpectSame(const QStringList& titles, const Rows& rows, const Table& got, bool blankIfZero, const char* format,
                bool serialDates = false) {
  SCOPED_TRACE(format);
  ASSERT_FALSE(got.isEmpty());
  EXPECT_EQ(got[0], titles);
  // The title row is taken off the count. A differing number of rows stops here, which also keeps
  // the row index below within the table.
  ASSERT_EQ(got.size() - 1, static_cast<qsizetype>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const QStringList& line = got[static_cast<qsizetype>(r) + 1];
      // Readers may give shorter lines when trailing cells are blank; a cell beyond the end counts
      // as empty text.
      const QString text = static_cast<qsizetype>(c) < line.size() ? line[static_cast<qsizetype>(c)] : QString();
      const std::string d = Differs(rows[r][c], text, blankIfZero, serialDates && IsDate(rows[r][c].Type));
      EXPECT_EQ(d, "") << "row " << r << ", " << titles.value(static_cast<qsizetype>(c)).toStdString();
    }
}

// Makes an SQL identifier, doubling quotes inside the name: a"b becomes "a""b".
QString Quoted(QString name) { return u'"' + name.replace(u'"', QStringLiteral("\"\"")) + u'"'; }

// The formats the import reads itself, read back through it: dates as
// day/month/year, logical values as True/False. A format that names its
// columns makes the titles fit its names; the listing's titles stand for them.
Table ReadBack(TImportFormat format, const QString& file, const QStringList& titles) {
  TImportReadOptions o;
  o.Format = format;
  o.FileName = file;
  // Matches the GBK choice made in the wizard for Paradox, Lotus and Quattro; the two have to
  // change together or the Chinese names will not read back.
  o.CodePage = 936;
  const TImportGrid g = ReadImportFile(o);
  Table t;
  // When the reader reports no column names, no title row is added, and the first row read from
  // the file must itself hold the titles.
  if (!g.Names.isEmpty()) t << titles;
  for (const auto& r : g.Rows) {
    QStringList line;
    // Each value becomes the text Differs expects for its type. Numbers are written with 17
    // significant digits, enough for a double to survive the way to text and back.
    for (const Variant& v : r) {
      if (v.IsNullOrEmpty()) line << QString();
      else if (v.Type() == VarType::Date) {
        const DateParts d = DecodeDate(v.AsDateTime());
        line << QDate(d.Year, d.Month, d.Day).toString(QStringLiteral("dd/MM/yyyy"));
      } else if (v.Type() == VarType::Boolean) line << (v.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False"));
      else if (v.IsNumeric()) line << QString::number(v.AsDouble(), 'g', 17);
      else line << QString::fromStdU16String(v.AsString());
    }
    t << line;
  }
  return t;
}

QString SqlType(const TField& f) {
  switch (f.DataType()) {
    case TFieldType::ftBoolean: return QStringLiteral("BOOLEAN");
    case TFieldType::ftDate: return QStringLiteral("DATE");
    case TFieldType::ftTime: return QStringLiteral("TIME");
    case TFieldType::ftDateTime: return QStringLiteral("TIMESTAMP");
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic: return QStringLiteral("BLOB");
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo: return QStringLiteral("CLOB");
    default:
      // The length is at least 1, because a text field may report size 0 and VARCHAR(0) is no
      // usable column.
      return IsNumber(f.DataType()) ? QStringLiteral("FLOAT")
                                    : QStringLiteral("VARCHAR(%1)").arg(std::max(f.Size(), 1));
  }
}

// Fills a fresh company with at least two rows for every listing, on either side of the ranges
// used later: the second code and 1 April. That lets the tests demand that a range drops rows and
// still leaves some.
class ExportWhole : public rights_test::Company {
 protected:
  void SetUp() override {
    // The base class comes first, as Dm and F, used by the inserts and the folder below, belong to
    // it.
    rights_test::Company::SetUp();
    // Masters, two of each; names in both Chinese scripts.
    const char* const masters[] = {
        "INSERT INTO AcChart (AcCode, EName, OpeningBal) VALUES ('1100', 'Cash', 12.5)",
        "INSERT INTO AcChart (AcCode, EName, OpeningBal) VALUES ('1200', 'Bank', 0)",
        "INSERT INTO Client (MCode, EName, MType, CurBal, Close) VALUES ('C1', '\xe8\x8c\xb6\xe8\xa1\x8c', 'C', "
        "1200.5, FALSE)",
        "INSERT INTO Client (MCode, EName, MType, CurBal, Close) VALUES ('C2', 'Rice O''Neil', 'C', 0, TRUE)",
        "INSERT INTO Client (MCode, EName, MType, CurBal) VALUES ('V1', '\xe7\xb1\xb3\xe5\x8e\x82', 'V', -7.25)",
        "INSERT INTO Client (MCode, EName, MType, CurBal) VALUES ('V2', 'Mill', 'V', 3)",
        "INSERT INTO Contact (MCode, ContactPerson, ContactDate) VALUES ('C1', 'Ann', DATE '2026-03-01')",
        "INSERT INTO Contact (MCode, ContactPerson, ContactDate) VALUES ('V2', 'Bob', DATE '2026-04-15')",
        "INSERT INTO Stock (StockCode, EName, StockType, OnHandQty, SalesTax) VALUES ('S1', 'Tea', 'P', 3, TRUE)",
        "INSERT INTO Stock (StockCode, EName, StockType, OnHandQty, SalesTax) VALUES ('S2', 'Rice', 'P', 0, FALSE)",
        "INSERT INTO Unit (UnitCode) VALUES ('BOX')",
        "INSERT INTO Unit (UnitCode) VALUES ('PCS')",
        "INSERT INTO Staff (StaffCode, EName, JoinDate) VALUES ('ST1', 'Amy', DATE '2020-02-29')",
        "INSERT INTO Staff (StaffCode, EName) VALUES ('ST2', 'Ben')",
        "INSERT INTO Currency (CurCode, EName, CurRate) VALUES ('HKD', 'HK Dollar', 1)",
        "INSERT INTO Currency (CurCode, EName, CurRate) VALUES ('USD', 'US Dollar', 7.8)",
        "INSERT INTO Methods (MCode, AcCode) VALUES ('CASH', '1100')",
        "INSERT INTO Methods (MCode, AcCode) VALUES ('CHQ', '1200')",
        "INSERT INTO Job (MCode, EName) VALUES ('J1', 'Fitting')",
        "INSERT INTO Job (MCode, EName) VALUES ('J2', 'Repair')",
        "INSERT INTO Tax (TaxCode, EName, TaxRate) VALUES ('T1', 'VAT', 5)",
        "INSERT INTO Tax (TaxCode, EName, TaxRate) VALUES ('T2', 'None', 0)",
        "INSERT INTO Remark (MCode, EName) VALUES ('R1', 'Thanks')",
        "INSERT INTO Remark (MCode, EName) VALUES ('R2', 'Fragile')",
        "INSERT INTO VIP (MCode, EName) VALUES ('M1', 'Mary')",
        "INSERT INTO VIP (MCode, EName) VALUES ('M2', 'Tom')",
    };
    for (const char* s : masters) Exec(s);
    // The code joins the letter and the type, so type C gets AC and BC, type S gets AS and BS, and
    // each of the four types has two classes.
    for (const char* type : {"C", "S", "V", "D"})
      for (const char* code : {"A", "B"})
        Exec(QStringLiteral("INSERT INTO Class (MCode, CType) VALUES ('%1%2', '%2')")
                 .arg(QLatin1String(code), QLatin1String(type)));
    // Two of every transaction, on 1 March and 15 April; the first
    // document has two lines, the second one.
    for (const char* party : {"C", "V"})
      for (int n : {1, 2})
        Exec(QStringLiteral("INSERT INTO LastPrice (MCode, StockCode, UnitPrice, BillNo, BillDate, Qty) VALUES "
                            "('%1%2', 'S%2', %2.5, 'X%2', DATE '%3', %2)")
                 .arg(QLatin1String(party))
                 .arg(n)
                 .arg(Date(n)));
    for (int n : {1, 2}) {
      Exec(QStringLiteral(
               "INSERT INTO TV (SqNo, JnlNo, JnlDate, TotalDr, TotalCr) VALUES ('T%1', 'TV00%1', DATE '%2', %1, %1)")
               .arg(n)
               .arg(Date(n)));
      for (int line : {1, 2})
        Exec(QStringLiteral("INSERT INTO Jnl (SqNo, ItemNo, JnlNo, JnlDate, AcCode, Dr, Cr, Source) VALUES ('T%1', %2, "
                            "'TV00%1', DATE '%3', '%4', %5, %6, 'TV')")
                 .arg(n)
                 .arg(line)
                 .arg(Date(n), line == 1 ? QStringLiteral("1100") : QStringLiteral("1200"))
                 .arg(line == 1 ? n : 0)
                 .arg(line == 1 ? 0 : n));
      for (const char* kind : {"CP", "VP"}) {
        const QString k = QLatin1String(kind);
        // CP entries go to the C parties and VP entries to the V parties, matched by number: CP1
        // to C1, VP2 to V2.
        const QString party = (k == u"CP" ? QStringLiteral("C") : QStringLiteral("V")) + QString::number(n);
        Exec(QStringLiteral("INSERT INTO %1 (SqNo, JnlNo, JnlDate, MCode, TotalPaid) VALUES ('%2', '%2', DATE '%3', "
                            "'%4', %5)")
                 .arg(k, k + QString::number(n), Date(n), party, QString::number(n + 0.75)));
        // The single item pays the whole of its head: n + 0.75 there and "%2.75" here both give
        // 1.75 for the first and 2.75 for the second.
        Exec(QStringLiteral("INSERT INTO InvPaidItem (SqNo, ItemNo, JnlNo, BillNo, Pay, Source) VALUES ('%1%2', 1, "
                            "'%1%2', 'B%2', %2.75, '%1')")
                 .arg(k)
                 .arg(n));
      }
      // Names the head table, its line table and the first letter of the party code. A null Party
      // picks the insert without MCode and Printed.
      struct Document {
        const char *Head, *Lines, *Party;
      };
      for (const Document& d :
           {Document{"SI", "SIItem", "C"}, Document{"SR", "SrItem", "C"}, Document{"VI", "ViItem", "V"},
            Document{"Vr", "VrItem", "V"}, Document{"DN", "DNItem", "C"}, Document{"Quot", "QuotItem", "C"},
            Document{"SO", "SOItem", "C"}, Document{"PO", "PoItem", "V"}, Document{"SA", "SaItem", nullptr}}) {
        const QString head = QLatin1String(d.Head);
        if (d.Party)
          Exec(QStringLiteral("INSERT INTO %1 (SqNo, BillNo, BillDate, MCode, ItemTotal, Printed) VALUES ('%2', "
                              "'%2', DATE '%3', '%4', %5, %6)")
                   .arg(head, head + QString::number(n), Date(n), QLatin1String(d.Party) + QString::number(n),
                        n == 1 ? QStringLiteral("100.5") : QStringLiteral("0"),
                        n == 1 ? QStringLiteral("TRUE") : QStringLiteral("FALSE")));
        else
          Exec(QStringLiteral(
                   "INSERT INTO SA (SqNo, BillNo, BillDate, ItemTotal) VALUES ('SA%1', 'SA%1', DATE '%2', %1)")
                   .arg(n)
                   .arg(Date(n)));
        // Runs twice for n = 1 and once for n = 2. The line number also serves as quantity and as
        // the number of the stock code.
        for (int line = 1; line <= 3 - n; ++line)
          Exec(QStringLiteral("INSERT INTO %1 (SqNo, ItemNo, BillNo, StockCode, Qty, UnitPrice) VALUES ('%2%3', %4, "
                              "'%2%3', 'S%4', %4, 9.95)")
                   .arg(QLatin1String(d.Lines), head)
                   .arg(n)
                   .arg(line));
      }
    }
    Folder = QString::fromStdString((F.Root / "export").string());
    QDir().mkpath(Folder);
  }
  void TearDown() override {
    // The dispatcher is not part of the fixture, so the language is put back to 1 before the next
    // test runs.
    LangDispatcher().SetActiveLanguage(1);
    rights_test::Company::TearDown();
  }
  // The two dates lie on either side of 1 April 2026, the lower bound the test sets, so a date
  // range keeps only the second of each pair.
  static QString Date(int n) { return n == 1 ? QStringLiteral("2026-03-01") : QStringLiteral("2026-04-15"); }
  void Exec(const QString& sql) { Dm->ExecSQL(Dm->dbKRV, sql); }

  // Copies all values together with their field types, so the result stays valid after the dataset
  // is closed or given another query. The active record is left at the end.
  static Rows RowsOf(TDataSet& ds) {
    Rows out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      std::vector<Cell> row;
      for (int i = 0; i < ds.Fields().Count(); ++i)
        row.push_back({ds.Fields()[i]->DataType(), ds.Fields()[i]->AsVariant()});
      out.push_back(std::move(row));
    }
    return out;
  }
  // One joined line per row keeps a failed comparison readable. Nulls appear as empty cells, so
  // null and empty text look alike here.
  static QStringList Texts(const Rows& rows) {
    QStringList out;
    for (const auto& row : rows) {
      QStringList cells;
      for (const Cell& c : row)
        cells << QString::fromStdU16String(c.Value.IsNull() ? std::u16string() : c.Value.AsString());
      out << cells.join(u'|');
    }
    return out;
  }

  QString Folder;
};

// The listing with its code bounds written into the text as quoted literals
// instead of parameters, as a second way to the rows the ranges select.
QString LiteralListing(const TRangedListing& r) {
  // Takes the text by value, since replace changes it in place. Quotes are doubled, so O'Neil
  // becomes 'O''Neil'.
  auto quoted = [](QString s) { return u'\'' + s.replace(u'\'', QStringLiteral("''")) + u'\''; };
  QString sql = r.Sql;
  // Only the code and stock bounds are replaced. The date bounds stay as parameters, which the
  // caller has to bind before opening the query.
  sql.replace(QStringLiteral(":CodeFrom"), quoted(r.CodeFrom)).replace(QStringLiteral(":CodeTo"), quoted(r.CodeTo));
  sql.replace(QStringLiteral(":StockFrom"), quoted(r.StockFrom)).replace(QStringLiteral(":StockTo"), quoted(r.StockTo));
  return sql;
}

// For each listing the expected rows come from a separate query run straight on the database, and
// the window's own dataset is checked against them. Every export is then compared with those
// expected rows, so an error in the window's query cannot confirm itself.
TEST_F(ExportWhole, EveryListingNarrowedAndWrittenInEveryFormatReadsBack) {
  TScriptedResponder responder;
  UserId = QStringLiteral("ADMIN");
  std::filesystem::create_directories(F.Root / "xdg");
  // Must be set before the form is built, so that Qt's per-user data path on Linux points into the
  // test's own folder and not into the home directory of whoever runs it.
  setenv("XDG_DATA_HOME", (F.Root / "xdg").c_str(), 1);
  TMainForm form(QString::fromStdString(F.Program.string()), QString::fromStdString(F.Data.string()));
  RegisterExportWCommand();

  int listed = 0;
  company_test::ModalScript script;
  // Runs while RunCommand below is showing the modal window. The handler captures local variables
  // by reference, so they must outlive that call.
  script.When<TfmExportW>([&](TfmExportW* w) {
    // A failed ASSERT returns from the lambda at once. Closing the window in a destructor covers
    // that way out as well; otherwise the modal window would stay open and the test would hang.
    struct Closer {
      TfmExportW* w;
      ~Closer() { w->close(); }
    } closer{w};
    // Uses the same session and database as the company data, so it sees exactly the rows the
    // fixture inserted.
    TVODQuery literal;
    literal.SetSessionName(Dm->dbKRV.SessionName());
    literal.SetDatabaseName(Dm->dbKRV.DatabaseName());
    for (const TExportListing& l : ExportListings()) {
      SCOPED_TRACE(QString::fromStdU16String(l.Caption).toStdString());
      // The click handler is called directly because setting the current row does not count as a
      // click.
      w->lbTables->setCurrentRow(l.Item);
      w->lbTablesClick();
      if (l.IsHeading()) {
        EXPECT_EQ(w->DBGrid->DataModel()->rowCount(), 0);
        EXPECT_FALSE(w->BitBtnRun->isEnabled());
        EXPECT_FALSE(w->BitBtnStart->isEnabled());
        continue;
      }
      ++listed;
      // Unranged: the grid holds the listing's rows under its titles.
      literal.Close();
      literal.SetSQLText(QString::fromStdU16String(l.Sql));
      literal.Open();
      const Rows all = RowsOf(literal);
      // With fewer than two rows the range further down could not both drop a row and leave one.
      ASSERT_GE(all.size(), 2u) << "the fixture has two of everything";
      EXPECT_EQ(Texts(RowsOf(w->quExport)), Texts(all));
      EXPECT_EQ(w->DBGrid->DataModel()->rowCount(), static_cast<int>(all.size()));
      QStringList titles;
      for (int i = 0; i < w->quExport.Fields().Count(); ++i) {
        titles << w->quExport.Fields()[i]->FieldName();
        EXPECT_EQ(w->DBGrid->DataModel()->headerData(i, Qt::Horizontal).toString(), titles.last());
      }

      // Ranged as a user picks: the second code of the look-up list up to
      // an empty "to", and from 1 April up to an empty "to" date.
      TDataSet* values = w->wwDBLCFrom->LookupDataSet();
      // The look-up list depends on the listing just selected, so it is fetched anew each time,
      // and the second code is read from it instead of being fixed here.
      ASSERT_NE(values, nullptr);
      values->First();
      values->Next();
      const QString from = values->FieldByName(w->wwDBLCFrom->LookupField())->AsString();
      w->wwDBLCFrom->setText(from);
      w->wwDBLCTo->clear();
      // The empty second member mirrors the cleared "to" box, so RangedListing gets the same input
      // as the window.
      TExportRangeInput in{from, {}};
      if (l.DateColumn) {
        w->wwDBDTPFrom->setText(QStringLiteral("01/04/2026"));
        // Setting the text alone does not emit editingFinished, so the signal is sent by hand, as
        // it would be when a user leaves the box.
        emit w->wwDBDTPFrom->editingFinished();
        w->wwDBDTPFrom->SetDate(EncodeDate(2026, 4, 1));
        w->wwDBDTPTo->SetDate(std::nullopt);
        in.FromDate = EncodeDate(2026, 4, 1);
        // The "to" calendar must follow the "from" date, so that no earlier end can be picked.
        EXPECT_EQ(w->wwDBDTPTo->Calendar()->minimumDate(), QDate(2026, 4, 1));
      }
      w->BitBtnRun->click();
      const TRangedListing ranged = RangedListing(l, in);
      literal.Close();
      literal.SetSQLText(LiteralListing(ranged));
      if (l.DateColumn) {
        literal.ParamByName(QStringLiteral("FromDate"))->SetAsDate(ranged.FromDate);
        literal.ParamByName(QStringLiteral("ToDate"))->SetAsDate(ranged.ToDate);
      }
      literal.Open();
      const Rows rows = RowsOf(literal);
      EXPECT_EQ(Texts(RowsOf(w->quExport)), Texts(rows));
      ASSERT_FALSE(rows.empty());
      // Together with the check above, this rules out a range that selects nothing and one that is
      // ignored.
      EXPECT_LT(rows.size(), all.size()) << "the ranges narrow";

      // Every format, zeros blank on every other listing.
      const bool blank = l.Item % 2 == 1;
      w->cbBlankIfZero->setChecked(blank);
      const QString base = QDir(Folder).filePath(QStringLiteral("item%1").arg(l.Item));
      for (int format = 0; format < static_cast<int>(std::size(TfmExportWizard::kFormats)); ++format) {
        const TExportFormat f = TfmExportWizard::kFormats[format];
        // The format's index is the extension, giving names such as item3.0 and item3.1. No two
        // exports share a file, so a failed one cannot be covered by the file of another.
        const QString file = base + QStringLiteral(".%1").arg(format);
        // Earlier messages are removed so that the count checked below belongs to this export
        // alone; the answer is queued before the message can appear.
        responder.Clear();
        responder.Answer(mrOk);
        // Stands in for showing the wizard: it presses the wizard's own buttons and returns its
        // result. The button ids must follow the order of kFormats, since the same index picks
        // both.
        w->RunWizard = [&](TfmExportWizard& wiz) {
          wiz.Formats->button(format)->click();
          wiz.btnNext->click();
          if (f != TExportFormat::Clipboard) wiz.edFileName->setText(file);
          if (f == TExportFormat::Text) {
            wiz.cbFixed->setChecked(false);
            wiz.cbSeparator->setCurrentIndex(0);  // tab
            wiz.cbQualifier->setCurrentIndex(1);  // none
          }
          // The old formats hold no UTF-8: the listings' Chinese names go in GBK.
          if (f == TExportFormat::Paradox || f == TExportFormat::Lotus || f == TExportFormat::Quattro)
            wiz.cbCodePage->setCurrentIndex(3);
          wiz.btnNext->click();
          wiz.btnExecute->click();
          return wiz.result();
        };
        w->BitBtnStart->click();
        ASSERT_EQ(responder.Messages().size(), 1u) << int(f);
        EXPECT_EQ(responder.Messages()[0].Key,
                  f == TExportFormat::Clipboard ? QStringLiteral("34") : QStringLiteral("23"));
        switch (f) {
          case TExportFormat::Text:
            ExpectSame(titles, rows, ReadTabbed(QString::fromUtf8(ReadAll(file))), blank, "text");
            break;
          // The workbook is the only format compared with day numbers for dates.
          case TExportFormat::Xlsx: ExpectSame(titles, rows, ReadXlsx(file), blank, "xlsx", true); break;
          case TExportFormat::Rtf: ExpectSame(titles, rows, ReadRtf(ReadAll(file)), blank, "rtf"); break;
          case TExportFormat::Sylk:
            ExpectSame(titles, rows, ReadSylk(QString::fromUtf8(ReadAll(file))), blank, "sylk");
            break;
          case TExportFormat::Dif:
            ExpectSame(titles, rows, ReadDif(QString::fromUtf8(ReadAll(file))), blank, "dif");
            break;
          case TExportFormat::Xml: ExpectSame(titles, rows, ReadXml(ReadAll(file)), blank, "xml"); break;
          case TExportFormat::Ldif:
            ExpectSame(titles, rows, ReadLdif(QString::fromUtf8(ReadAll(file)), titles), blank, "ldif");
            break;
          case TExportFormat::Clipboard:
            ExpectSame(titles, rows, ReadTabbed(QApplication::clipboard()->text()), blank, "clipboard");
            break;
          case TExportFormat::Paradox: ExpectSame(titles, rows, ReadBack(TImportFormat::Paradox, file, titles), blank, "paradox"); break;
          case TExportFormat::Lotus: ExpectSame(titles, rows, ReadBack(TImportFormat::Lotus, file, titles), blank, "lotus"); break;
          case TExportFormat::Quattro: ExpectSame(titles, rows, ReadBack(TImportFormat::Quattro, file, titles), blank, "quattro"); break;
          case TExportFormat::Spss: ExpectSame(titles, rows, ReadBack(TImportFormat::Spss, file, titles), blank, "spss"); break;
          case TExportFormat::Sql: {
            // Run on the engine into a table of the listing's columns; the
            // dates are day/month/year texts, so their columns hold text.
            QStringList columns;
            // The columns take the dataset's order and names, so SELECT * later returns the cells
            // in the order of the titles.
            for (int i = 0; i < w->quExport.Fields().Count(); ++i) {
              const TField& fd = *w->quExport.Fields()[i];
              columns << Quoted(fd.FieldName()) + u' ' +
                             (IsDate(fd.DataType()) ? QStringLiteral("VARCHAR(19)") : SqlType(fd));
            }
            const QString target = QStringLiteral("Back%1").arg(l.Item);
            Exec(QStringLiteral("CREATE TABLE \"%1\" (%2)").arg(target, columns.join(QStringLiteral(", "))));
            // Every insert in the script must start with the listing's export name; that part is
            // cut off so the statement can be sent to the test's own table instead.
            const QString prefix = QStringLiteral("INSERT INTO ") + Quoted(QString::fromStdU16String(l.ExportName));
            for (const QString& line : Lines(QString::fromUtf8(ReadAll(file)))) {
              if (line == u"COMMIT;") continue;
              // Each line has to be one whole statement, as the lines are run one by one. A value
              // containing a line break would fail here.
              ASSERT_TRUE(line.startsWith(prefix) && line.endsWith(u';')) << line.toStdString();
              // Keeps everything after the table name and drops the closing semicolon, so INSERT
              // INTO "X" ...; is run as INSERT INTO "Back3" ... for item 3.
              Exec(QStringLiteral("INSERT INTO \"%1\"").arg(target) + line.mid(prefix.size()).chopped(1));
            }
            literal.Close();
            literal.SetSQLText(QStringLiteral("SELECT * FROM \"%1\"").arg(target));
            literal.Open();
            Table back{titles};
            for (const auto& row : RowsOf(literal)) {
              QStringList cells;
              // Turns the engine's values into the same texts the file readers give. Dates take
              // the last branch, because their columns were created as text.
              for (const Cell& c : row) {
                if (c.Value.IsNull())
                  cells << QString();
                else if (c.Type == TFieldType::ftBoolean)
                  cells << (c.Value.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False"));
                else if (IsNumber(c.Type))
                  cells << QString::number(c.Value.AsDouble(), 'g', 17);
                else
                  cells << QString::fromStdU16String(c.Value.AsString());
              }
              back << cells;
            }
            literal.Close();
            // Zeros are NULL in the script when blank.
            ExpectSame(titles, rows, back, blank, "sql");
            break;
          }
        }
      }
    }
  });
  // Returns only once the window has closed, so the checks below see the finished run.
  form.RunCommand(QStringLiteral("ExportDatatoOtherFormat1"));
  EXPECT_TRUE(script.Done());
  // Counts the listings that are not headings. An ASSERT that leaves the handler early also makes
  // this fall short, and the number has to change when a listing is added or removed.
  EXPECT_EQ(listed, 43);
}

// Each Chinese script in the code page of its edition, and in UTF-8: the
// texts read back through the same code page are the names.
TEST_F(ExportWhole, ChineseNamesInTheEditionsCodePages) {
  TScriptedResponder responder;
  TfmExportW w;
  w.ExportFolder = Folder;
  // CodePageIndex is the position in the wizard's list and CodePage the number used to decode the
  // file; each pair must name the same encoding, or the names come back garbled.
  struct Case {
    int Item;
    const char* Code;
    int CodePageIndex, CodePage;
    const char16_t* Name;
  } cases[] = {{3, "C1", 2, 950, u"\u8336\u884c"},
               {4, "V1", 3, 936, u"\u7c73\u5382"},
               {3, "C1", 0, 65001, u"\u8336\u884c"},
               {4, "V1", 0, 65001, u"\u7c73\u5382"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.CodePage);
    w.lbTables->setCurrentRow(c.Item);
    w.lbTablesClick();
    // The same code at both ends narrows the listing to a single row, which is why two lines,
    // titles and one record, are expected below.
    w.wwDBLCFrom->setText(QLatin1String(c.Code));
    w.wwDBLCTo->setText(QLatin1String(c.Code));
    w.BitBtnRun->click();
    // Item and code page together make the name unique, so the UTF-8 run does not overwrite or
    // reread the file of the other run.
    const QString file = QDir(Folder).filePath(QStringLiteral("names%1_%2.txt").arg(c.Item).arg(c.CodePage));
    responder.Clear();
    w.RunWizard = [&](TfmExportWizard& wiz) {
      wiz.Formats->button(0)->click();
      wiz.edFileName->setText(file);
      wiz.cbCodePage->setCurrentIndex(c.CodePageIndex);
      wiz.cbFixed->setChecked(false);
      wiz.cbSeparator->setCurrentIndex(0);
      wiz.cbQualifier->setCurrentIndex(1);
      wiz.Execute();
      return wiz.result();
    };
    w.BitBtnStart->click();
    // The same key the file formats report in the test above, here as the only message; anything
    // else stops the test before the file is read.
    ASSERT_EQ(responder.Keys(), QStringList{"23"});
    const QByteArray bytes = ReadAll(file);
    // Decodes the raw bytes with the code page chosen for the export, so the comparison fails if
    // the file was written in another one.
    const Table t = ReadTabbed(QString::fromStdU16String(ToUnicode(bytes.toStdString(), c.CodePage)));
    ASSERT_EQ(t.size(), 2);
    EXPECT_EQ(t[1].value(0), QLatin1String(c.Code));
    // Relies on these listings having the code in the first column and the name in the second.
    EXPECT_EQ(t[1].value(1), QString::fromStdU16String(c.Name));
  }
}

}  // namespace
