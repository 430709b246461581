/*
 * Runs the export writers end to end: rows held in memory go through WriteExport into a temporary
 * folder, and what is read back is compared with literals. Text-like formats are compared byte for
 * byte, so one changed separator, line end or padding blank fails a test, while the workbook and
 * the RTF document are searched for chosen parts. One pair of sample rows feeds the format tests,
 * so changing it means reworking the expected texts throughout. The tests of lacking characters,
 * failed writes and cancelling check what remains in the folder as well as the exception.
 */
#include "platform/formats/export_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <csignal>

#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/text.h"
#include "tests/support/test_folder.h"

namespace {

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// A file that cannot be opened yields a marker instead of empty bytes, so a comparison tells a
// missing file from an empty one and shows the marker in its failure message.
QByteArray ReadAll(const QString& name) {
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll();
}

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this helper: the
// calling test is marked failed but runs on.
void WriteAll(const QString& name, const QByteArray& bytes) {
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// CR LF between the lines given.
QByteArray Crlf(std::initializer_list<const char*> lines) {
  QByteArray out;
  // The last line gets its CR LF too: Crlf({"a", "b"}) gives a, CR LF, b, CR LF. Each line is
  // taken as a C string, so a zero byte would end it early.
  for (const char* l : lines) out += QByteArray(l) + "\r\n";
  return out;
}

// Two rows that show the formats' rules: a separator, quotes, a Chinese
// character, zeros, a null date and both Boolean values.
TExportRows TwoRows() {
  // The sizes 10 and 20 set the widths of the two text columns in fixed-width output. The other
  // columns give 0 and are measured from their titles and values.
  std::vector<TExportColumn> cols = {
      {QStringLiteral("Code"), TFieldType::ftString, 10}, {QStringLiteral("Name"), TFieldType::ftString, 20},
      {QStringLiteral("Qty"), TFieldType::ftInteger, 0},  {QStringLiteral("Price"), TFieldType::ftCurrency, 0},
      {QStringLiteral("Date"), TFieldType::ftDate, 0},    {QStringLiteral("Paid"), TFieldType::ftBoolean, 0}};
  // FromRaw counts ten-thousandths, so 125000 is 12.5. The second row puts a zero in both number
  // columns and a null in the date, so one row shows how a format treats each.
  std::vector<std::vector<Variant>> rows = {
      {Variant(u"A1"), Variant(u"Tea; \"Green\""), Variant(int32_t(3)), Variant(Currency::FromRaw(125000)),
       Variant(EncodeDate(2026, 12, 14)), Variant(true)},
      {Variant(u"B2"), Variant(u"\u8336"), Variant(int32_t(0)), Variant(Currency()), Variant::Null(), Variant(false)}};
  return TExportRows(std::move(cols), std::move(rows));
}

// Whatever is not set here keeps its default: titles on, UTF-8, zeros written, no merging and, for
// text, fixed width. Tests change the returned copy before they use it.
TExportOptions Options(TExportFormat format, const QString& file) {
  TExportOptions o;
  o.Format = format;
  o.FileName = file;
  return o;
}

// Cases worth noting: a date-time at midnight is written as the date alone, years are padded to
// four digits (year 12 gives 0012), and blankIfZero empties integer, float and currency zeros but
// neither False nor the text "0". A raw currency of -5 is -0.0005, which must not appear in
// exponent form.
TEST(ExportValue, TextOfEachKind) {
  TDataFormats f;
  struct Case {
    Variant value;
    TFieldType type;
    bool blankIfZero;
    const char16_t* text;
  } cases[] = {
      {Variant::Null(), TFieldType::ftString, false, u""},
      {Variant(true), TFieldType::ftBoolean, false, u"True"},
      {Variant(false), TFieldType::ftBoolean, true, u"False"},
      {Variant(EncodeDate(2026, 3, 5)), TFieldType::ftDate, false, u"05/03/2026"},
      {Variant(EncodeDateTime(2026, 3, 5, 9, 5, 7, 0)), TFieldType::ftDateTime, false, u"05/03/2026 09:05:07"},
      {Variant(EncodeDate(2026, 3, 5)), TFieldType::ftDateTime, false, u"05/03/2026"},
      {Variant(EncodeTime(23, 0, 9, 0)), TFieldType::ftTime, false, u"23:00:09"},
      {Variant(EncodeDate(12, 1, 2)), TFieldType::ftDate, false, u"02/01/0012"},
      {Variant(int32_t(1234567)), TFieldType::ftInteger, false, u"1234567"},
      {Variant(int64_t(-9000000000LL)), TFieldType::ftLargeint, false, u"-9000000000"},
      {Variant(1234.5), TFieldType::ftFloat, false, u"1234.5"},
      {Variant(Currency::FromRaw(-5)), TFieldType::ftCurrency, false, u"-0.0005"},
      {Variant(int32_t(0)), TFieldType::ftInteger, false, u"0"},
      {Variant(int32_t(0)), TFieldType::ftInteger, true, u""},
      {Variant(0.0), TFieldType::ftFloat, true, u""},
      {Variant(Currency()), TFieldType::ftCurrency, true, u""},
      {Variant(u"0"), TFieldType::ftString, true, u"0"},  // text is never a zero
      {Variant(u"\u6e2c\u8a66"), TFieldType::ftString, false, u"\u6e2c\u8a66"},
  };
  // The expected text is added to the message in UTF-8, since the failing case could not otherwise
  // be told from its neighbours in the table.
  for (const Case& c : cases)
    EXPECT_EQ(FormatExportValue(c.value, c.type, f, c.blankIfZero).toStdU16String(), c.text)
        << QString::fromStdU16String(c.text).toStdString();
}

TEST(ExportValue, SlashesBecomeBlanks) {
  EXPECT_EQ(SlashesToSpaces(QStringLiteral("A/R Payment Item")), QStringLiteral("A R Payment Item"));
  EXPECT_EQ(SlashesToSpaces(QStringLiteral("Customer")), QStringLiteral("Customer"));
}

// Golden files derived by hand from the formats' rules.
TEST(ExportFormats, SylkDifAndLdifOfTwoRows) {
  qvs_test::TempFolder dir;
  // The formats differ on the null date: SYLK leaves out the cell (no Y3;X5), DIF writes an empty
  // string, LDIF drops the line, SQL writes NULL and XML keeps an empty element. Escapes differ
  // too: SYLK doubles the semicolon, DIF doubles quotes, XML uses &quot;. LDIF puts the non-ASCII
  // name in base64 after a double colon, so the bytes E8 8C B6 become 6Iy2.
  struct Case {
    TExportFormat format;
    const char* name;
    QByteArray expected;
  } cases[] = {
      {TExportFormat::Sylk, "two.slk",
       Crlf({"ID;P", "C;Y1;X1;K\"Code\"", "C;Y1;X2;K\"Name\"", "C;Y1;X3;K\"Qty\"", "C;Y1;X4;K\"Price\"",
             "C;Y1;X5;K\"Date\"", "C;Y1;X6;K\"Paid\"", "C;Y2;X1;K\"A1\"", "C;Y2;X2;K\"Tea;; \"Green\"\"", "C;Y2;X3;K3",
             "C;Y2;X4;K12.5", "C;Y2;X5;K\"14/12/2026\"", "C;Y2;X6;KTRUE", "C;Y3;X1;K\"B2\"",
             "C;Y3;X2;K\"\xe8\x8c\xb6\"", "C;Y3;X3;K0", "C;Y3;X4;K0", "C;Y3;X6;KFALSE", "E"})},
      {TExportFormat::Dif, "two.dif", Crlf({"TABLE",      "0,1",
                                            "\"Export\"", "VECTORS",
                                            "0,6",        "\"\"",
                                            "TUPLES",     "0,3",
                                            "\"\"",       "DATA",
                                            "0,0",        "\"\"",
                                            "-1,0",       "BOT",
                                            "1,0",        "\"Code\"",
                                            "1,0",        "\"Name\"",
                                            "1,0",        "\"Qty\"",
                                            "1,0",        "\"Price\"",
                                            "1,0",        "\"Date\"",
                                            "1,0",        "\"Paid\"",
                                            "-1,0",       "BOT",
                                            "1,0",        "\"A1\"",
                                            "1,0",        "\"Tea; \"\"Green\"\"\"",
                                            "0,3",        "V",
                                            "0,12.5",     "V",
                                            "1,0",        "\"14/12/2026\"",
                                            "0,1",        "TRUE",
                                            "-1,0",       "BOT",
                                            "1,0",        "\"B2\"",
                                            "1,0",        "\"\xe8\x8c\xb6\"",
                                            "0,0",        "V",
                                            "0,0",        "V",
                                            "1,0",        "\"\"",
                                            "0,0",        "FALSE",
                                            "-1,0",       "EOD"})},
      {TExportFormat::Ldif, "two.ldif",
       "version: 1\n\n"
       "dn: Code=A1\nCode: A1\nName: Tea; \"Green\"\nQty: 3\nPrice: 12.5\nDate: 14/12/2026\nPaid: True\n\n"
       "dn: Code=B2\nCode: B2\nName:: 6Iy2\nQty: 0\nPrice: 0\nPaid: False\n\n"},
      {TExportFormat::Sql, "two.sql",
       Crlf({"INSERT INTO \"Export\" (\"Code\", \"Name\", \"Qty\", \"Price\", \"Date\", \"Paid\") VALUES "
             "('A1', 'Tea; \"Green\"', 3, 12.5, '14/12/2026', True);",
             "INSERT INTO \"Export\" (\"Code\", \"Name\", \"Qty\", \"Price\", \"Date\", \"Paid\") VALUES "
             "('B2', '\xe8\x8c\xb6', 0, 0, NULL, False);",
             "COMMIT;"})},
      {TExportFormat::Xml, "two.xml",
       Crlf({"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<Export>", "  <Row>", "    <Code>A1</Code>",
             "    <Name>Tea; &quot;Green&quot;</Name>", "    <Qty>3</Qty>", "    <Price>12.5</Price>",
             "    <Date>14/12/2026</Date>", "    <Paid>True</Paid>", "  </Row>", "  <Row>", "    <Code>B2</Code>",
             "    <Name>\xe8\x8c\xb6</Name>", "    <Qty>0</Qty>", "    <Price>0</Price>", "    <Date></Date>",
             "    <Paid>False</Paid>", "  </Row>", "</Export>"})},
  };
  for (const Case& c : cases) {
    TExportRows rows = TwoRows();
    QString file = Q(dir / c.name);
    TExportResult r = WriteExport(rows, Options(c.format, file));
    // Two even where titles are written: the DIF file above declares 3 tuples because it counts
    // the title row, the result does not.
    EXPECT_EQ(r.Rows, 2);
    EXPECT_EQ(ReadAll(file), c.expected) << c.name;
  }
}

TEST(ExportFormats, FixedAndDelimitedText) {
  qvs_test::TempFolder dir;
  QString file = Q(dir / "two.txt");
  // The same source serves all three exports below. That works only because a writer goes back to
  // the first row itself; one that read on from the current position would find no rows the second
  // time.
  TExportRows rows = TwoRows();
  // Widths: a text column's size or its widest value; numbers to the right.
  WriteExport(rows, Options(TExportFormat::Text, file));
  // The widths come to 10, 20, 3, 5, 10 and 5. Price is 5 wide for its title, so 12.5 gets one
  // blank before it; Paid is 5 wide for "False", so "True" gets one after it. Width counts
  // characters, not bytes: the Chinese character takes three bytes in UTF-8 but one place, hence
  // 19 blanks to fill 20.
  EXPECT_EQ(ReadAll(file).toStdString(),
            Crlf({"Code      Name                QtyPriceDate      Paid ",
                  "A1        Tea; \"Green\"          3 12.514/12/2026True ",
                  ("B2        \xe8\x8c\xb6" + std::string(19, ' ') + "  0    0          False").c_str()})
                .toStdString());

  TExportOptions o = Options(TExportFormat::Text, file);
  // With a qualifier, text and dates are enclosed and quotes inside them doubled, while numbers
  // and Booleans stay bare. So in the second row the two blanked zeros leave nothing between their
  // commas, but the null date still leaves an empty pair of quotes.
  o.Text.FixedWidth = false;
  o.Text.Separator = u',';
  o.Text.Qualifier = u'"';
  o.BlankIfZero = true;
  o.Titles = false;
  WriteExport(rows, o);
  EXPECT_EQ(ReadAll(file),
            Crlf({"\"A1\",\"Tea; \"\"Green\"\"\",3,12.5,\"14/12/2026\",True", "\"B2\",\"\xe8\x8c\xb6\",,,\"\",False"}));

  // Default options suffice, although their text settings ask for fixed width: the clipboard form
  // uses tabs regardless. Its lines end in a bare line feed, and quotes inside text are neither
  // doubled nor enclosed.
  EXPECT_EQ(ClipboardText(rows, TExportOptions{}),
            QStringLiteral("Code\tName\tQty\tPrice\tDate\tPaid\nA1\tTea; \"Green\"\t3\t12.5\t14/12/2026\tTrue\n"
                           "B2\t\u8336\t0\t0\t\tFalse\n"));
}

TEST(ExportFormats, CodePagesOfTheChineseEditions) {
  qvs_test::TempFolder dir;
  const std::u16string traditional = u"\u767c\u7968\u7de8\u865f";  // Big5 and GBK both hold these
  const std::u16string simplified = u"\u53d1\u7968\u7f16\u53f7";   // GBK only
  for (int cp : {950, 936, 1252, 65001}) {
    for (const std::u16string& text : {traditional, simplified}) {
      TExportRows rows({{QStringLiteral("Name"), TFieldType::ftString, 10}}, {{Variant(text)}});
      TExportOptions o = Options(TExportFormat::Text, Q(dir / "cp.txt"));
      o.CodePage = cp;
      o.Titles = false;
      // Delimited text with neither separator nor qualifier: the file is then just the encoded
      // value and a CR LF, with no padding to allow for.
      o.Text.FixedWidth = false;
      // A failed export keeps an existing target, so the file of the previous pass must go first,
      // or the check for an empty folder would find it.
      QFile::remove(o.FileName);
      std::string expected = cp == 65001 ? ToUtf8(text) : FromUnicode(text, cp);
      // Converting there and back shows whether the page holds the text: a character it lacks does
      // not return as itself. The traditional text fits 950, 936 and UTF-8, the simplified one
      // only 936 and UTF-8, so three of the eight combinations must throw.
      bool fits = ToUnicode(expected, cp) == text;
      if (fits) {
        WriteExport(rows, o);
        EXPECT_EQ(ReadAll(o.FileName), QByteArray::fromStdString(expected + "\r\n")) << cp;
      } else {
        // The character is named, never replaced; no file is left behind.
        try {
          WriteExport(rows, o);
          ADD_FAILURE() << "code page " << cp << " took a character it lacks";
        } catch (const EExportError& e) {
          // The message must lead the user to the value: its row, its column title and, checked
          // next, the number of the code page. Row 1 is the first data row.
          EXPECT_NE(std::string(e.what()).find("row 1, column \"Name\""), std::string::npos) << e.what();
          EXPECT_NE(std::string(e.what()).find(std::to_string(cp)), std::string::npos);
        }
        // Looks at the folder and not just at the target, because a writer works under another
        // name until the file is complete.
        EXPECT_TRUE(QDir(Q(dir.path())).entryList(QDir::Files).isEmpty());
      }
    }
  }
  // Big5 lacks the simplified forms, 1252 all of them: both must have failed.
  EXPECT_NE(ToUnicode(FromUnicode(simplified, 950), 950), simplified);
  // The XML declaration names the page.
  TExportRows rows({{QStringLiteral("Name"), TFieldType::ftString, 10}}, {{Variant(traditional)}});
  TExportOptions o = Options(TExportFormat::Xml, Q(dir / "big5.xml"));
  o.CodePage = 950;
  WriteExport(rows, o);
  // The declaration and the bytes must agree, or an XML reader would decode the text wrongly; so
  // both the name Big5 and the text converted to page 950 are looked for.
  QByteArray xml = ReadAll(o.FileName);
  EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"Big5\"?>")) << xml.constData();
  EXPECT_TRUE(xml.contains(QByteArray::fromStdString(FromUnicode(traditional, 950))));
}

TEST(ExportFormats, MergeAppendsRows) {
  qvs_test::TempFolder dir;
  // Exports the same rows twice to one name with Merge on and returns the contents after each run.
  // The first must be read before the second run replaces the file.
  auto twice = [&](TExportFormat format, const char* name) {
    TExportOptions o = Options(format, Q(dir / name));
    o.Merge = true;
    TExportRows rows = TwoRows();
    WriteExport(rows, o);  // no file yet: written whole
    QByteArray first = ReadAll(o.FileName);
    WriteExport(rows, o);
    return std::make_pair(first, ReadAll(o.FileName));
  };
  {
    auto [first, both] = twice(TExportFormat::Text, "m.txt");
    // The second run adds its rows without the titles.
    QByteArray rowsOnly = first.mid(first.indexOf("\r\n") + 2);
    EXPECT_EQ(both, first + rowsOnly);
  }
  {
    auto [first, both] = twice(TExportFormat::Sql, "m.sql");
    // SQL has no header or closing part to keep single: each run adds its INSERT statements and
    // its own COMMIT, so the merged file is the first one twice over.
    EXPECT_EQ(both, first + first);
  }
  {
    auto [first, both] = twice(TExportFormat::Ldif, "m.ldif");
    // The version line and the blank line after it may stand only at the head of an LDIF file, so
    // the second run adds just the entries.
    EXPECT_EQ(both, first + first.mid(QByteArray("version: 1\n\n").size()));
  }
  {
    auto [first, both] = twice(TExportFormat::Xml, "m.xml");
    // New rows have to go in before the closing root tag, since XML allows one root element. The
    // expected file is therefore everything up to </Export>, the rows once more, then the closing
    // tag.
    qsizetype rowsAt = first.indexOf("  <Row>"), end = first.indexOf("</Export>");
    QByteArray rowsPart = first.mid(rowsAt, end - rowsAt);
    EXPECT_EQ(both, first.left(end) + rowsPart + "</Export>\r\n");
  }
  // A file of another kind is refused and kept.
  QString other = Q(dir / "other.xml");
  // Well-formed XML, but its root is not the Export element the rows would have to go into.
  WriteAll(other, "<Other/>\r\n");
  TExportOptions o = Options(TExportFormat::Xml, other);
  o.Merge = true;
  TExportRows rows = TwoRows();
  EXPECT_THROW(WriteExport(rows, o), EExportError);
  EXPECT_EQ(ReadAll(other), QByteArray("<Other/>\r\n"));
  // Formats that cannot be appended to are written whole.
  EXPECT_FALSE(CanMerge(TExportFormat::Xlsx));
  EXPECT_FALSE(CanMerge(TExportFormat::Rtf));
  QString sylk = Q(dir / "m.slk");
  WriteAll(sylk, "old");
  TExportOptions s = Options(TExportFormat::Sylk, sylk);
  s.Merge = true;
  // Merge is ignored here, not refused: the old contents, which are no SYLK at all, are replaced
  // without an exception.
  WriteExport(rows, s);
  EXPECT_TRUE(ReadAll(sylk).startsWith("ID;P"));
}

// While it lives, files cannot grow beyond the limit: writes fail as on a
// full disk.
class FileSizeLimit {
 public:
  // The limit holds for the whole process, so keep the object's scope tight around the export
  // under test. By default SIGXFSZ ends the process; it is ignored before the limit drops, so that
  // an oversized write returns an error the writer can report.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit l = old_;
    // Only the soft limit is lowered. An unprivileged process cannot raise a hard limit again, so
    // the destructor could not undo a change to that one.
    l.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  // Undone in reverse order: the limit is lifted while the signal is still ignored, so at no
  // moment can a write meet the low limit with the default action in force.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
};

TEST(ExportFormats, FailureLeavesTheOldFileOrNone) {
  qvs_test::TempFolder dir;
  // Large enough to pass the limits below: a fixed-width line takes 30 + 1 characters and a CR LF,
  // 33 bytes, so 5000 rows make about 165,000 bytes against a limit of 4096.
  std::vector<std::vector<Variant>> many(5000, {Variant(u"a fairly long text value"), Variant(int32_t(7))});
  TExportRows big({{QStringLiteral("T"), TFieldType::ftString, 30}, {QStringLiteral("N"), TFieldType::ftInteger, 0}},
                  many);
  // A folder that is not there.
  EXPECT_THROW(WriteExport(big, Options(TExportFormat::Text, Q(dir / "none" / "x.txt"))), EExportError);
  for (TExportFormat f : {TExportFormat::Text, TExportFormat::Xlsx, TExportFormat::Xml}) {
    QString target = Q(dir / "full.out");
    // Written before the limit is set, and again for each format, so that each one has an old file
    // to preserve.
    WriteAll(target, "old contents");
    {
      // The workbook's limit lets its compressed file fit while the
      // library's own temporary files of the sheet do not.
      FileSizeLimit limit(f == TExportFormat::Xlsx ? 100000 : 4096);
      EXPECT_THROW(WriteExport(big, Options(f, target)), EExportError) << int(f);
    }
    EXPECT_EQ(ReadAll(target), QByteArray("old contents"));
    // The target must be the only file listed: an unfinished file left beside it would show up as
    // a second name.
    EXPECT_EQ(QDir(Q(dir.path())).entryList(QDir::Files), QStringList{QStringLiteral("full.out")});
  }
  // A cancel between rows is silent and leaves no file.
  QString target = Q(dir / "cancelled.txt");
  // The callback first answers false when 100 or more rows are reported, well before the 5000th. A
  // cancel arrives as EAbort and not as EExportError, so callers can tell it from a failure.
  EXPECT_THROW(WriteExport(big, Options(TExportFormat::Text, target), [](int64_t done) { return done < 100; }), EAbort);
  EXPECT_FALSE(QFile::exists(target));
}

// Returns the unpacked bytes of one entry of a zip archive, which is what an XLSX file is.
// Failures come back as marker texts, so the contains checks fail on them and a printed sheet
// shows the cause.
QByteArray ZipEntry(const QString& file, const char* name) {
  int error = 0;
  zip_t* z = zip_open(file.toUtf8().constData(), ZIP_RDONLY, &error);
  if (!z) return "<not a zip>";
  QByteArray out;
  if (zip_file_t* f = zip_fopen(z, name, 0)) {
    char buf[4096];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<qsizetype>(n));
    // The entry is closed before the archive it belongs to.
    zip_fclose(f);
  } else {
    out = "<no entry>";
  }
  zip_close(z);
  return out;
}

TEST(ExportFormats, WorkbookAndDocument) {
  qvs_test::TempFolder dir;
  TExportRows rows = TwoRows();
  QString xlsx = Q(dir / "two.xlsx");
  TExportOptions o = Options(TExportFormat::Xlsx, xlsx);
  o.BlankIfZero = true;
  WriteExport(rows, o);
  EXPECT_TRUE(ZipEntry(xlsx, "xl/workbook.xml").contains("name=\"Processing\""));
  // Row 1 holds the titles, so the data is in rows 2 and 3: C2 is the quantity 3, C3 the blanked
  // zero and E3 the null date. The value 46370 is 14/12/2026 as a day number: 1 January 2026 is
  // 46023, and 14 December comes 347 days later.
  QByteArray sheet = ZipEntry(xlsx, "xl/worksheets/sheet1.xml");
  // Titles and text as text, numbers and dates as numbers, zeros and nulls
  // left out.
  for (const char* part : {"<t>Code</t>", "<t>Tea; \"Green\"</t>", "<t>\xe8\x8c\xb6</t>", "<t>True</t>", "<t>False</t>",
                           "<c r=\"C2\"", "<v>3</v>", "<v>12.5</v>", "<v>46370</v>"})
    EXPECT_TRUE(sheet.contains(part)) << part << "\n" << sheet.constData();
  EXPECT_FALSE(sheet.contains("r=\"C3\"")) << sheet.constData();
  EXPECT_FALSE(sheet.contains("r=\"E3\""));
  // The date cell holds a bare number, so only this number format makes a spreadsheet show it as a
  // date.
  EXPECT_TRUE(ZipEntry(xlsx, "xl/styles.xml").contains("formatCode=\"dd/mm/yyyy\""));

  QString rtf = Q(dir / "two.rtf");
  WriteExport(rows, Options(TExportFormat::Rtf, rtf));
  QByteArray doc = ReadAll(rtf);
  EXPECT_TRUE(doc.startsWith("{\\rtf1"));
  EXPECT_TRUE(doc.trimmed().endsWith("}"));
  EXPECT_EQ(doc.count("\\row"), 3);  // titles and two rows
  // RTF writes a character beyond ASCII as a signed 16-bit number: U+8336 is 33590, less 65536
  // gives -31946. The question mark after it is what a reader without Unicode shows instead.
  // Numbers are set to the right with \qr, while text and dates carry no alignment.
  for (const char* part : {"\\intbl Code\\cell", "\\intbl Tea; \"Green\"\\cell", "\\u-31946?\\cell", "\\qr 12.5\\cell",
                           "\\intbl 14/12/2026\\cell"})
    EXPECT_TRUE(doc.contains(part)) << part;
}

}  // namespace
