/*
 * Writes small files into a temporary folder, reads them through ReadImportFile, and compares
 * either the whole grid as text or the key of the EImportError raised. The bytes come from
 * literals, from the import_test builders, or from WriteExport, whose output must survive the
 * round trip. Cells turns a grid into string lists, Read fills in the options most cases leave at
 * their defaults, and ReadKey reduces a read to its error key. The tests of refused files tighten
 * a bound, change a few bytes of a valid file or pair a small file with a large claimed extent.
 * Each test has its own folder, so they share no state and can run in any order.
 */
#include "platform/formats/import_reader.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <cmath>

#include "platform/formats/export_writer.h"
#include "platform/formats/import_test_files.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "tests/support/test_folder.h"

namespace {

using import_test::DbfField;
using import_test::MakeDbf;
using import_test::WriteFile;

// The path's narrow string is taken as UTF-8, which holds for the plain ASCII file names used
// here.
QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Every value as text, dates as "yyyy-mm-dd", for comparing whole grids.
QList<QStringList> Cells(const TImportGrid& g) {
  // Rows are not padded to Columns(): a short row gives a short list, so a comparison also checks
  // where each row ends.
  QList<QStringList> out;
  for (const auto& r : g.Rows) {
    QStringList row;
    // Null gets a marker of its own, so that an empty text and a missing value do not compare
    // equal: an empty field of a text file shows as "", a blank dBase number as "<null>".
    for (const Variant& v : r) row << (v.IsNull() ? QStringLiteral("<null>") : QString::fromStdU16String(v.AsString()));
    out << row;
  }
  return out;
}

// Separator, qualifier, record tags and bounds keep the defaults of TImportReadOptions; a test
// that needs others fills in the options itself and calls ReadImportFile.
TImportGrid Read(TImportFormat format, const QString& file, int codePage = 65001) {
  TImportReadOptions o;
  o.Format = format;
  o.FileName = file;
  o.CodePage = codePage;
  return ReadImportFile(o);
}

TEST(ImportText, DelimitedRecordsWithQuotesAndLineEnds) {
  qvs_test::TempFolder dir;
  const QString file = Q(dir / "t.csv");
  // In the third case the qualifier keeps the comma inside the first value, and each doubled quote
  // of the second stands for one, giving say "hi". In the fourth a line end between qualifiers
  // belongs to the value and does not end the record.
  struct Case {
    QByteArray bytes;
    QList<QStringList> cells;
  } cases[] = {
      {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}},  // LF and no final line end
      {"\"Lee, Ann\",\"say \"\"hi\"\"\"\r\n", {{"Lee, Ann", "say \"hi\""}}},
      {"\"two\r\nlines\",x\r\n", {{"two\r\nlines", "x"}}},
      {"a,,\r\n\r\n,b\r\n", {{"a", "", ""}, {"", "b"}}},  // empty fields kept, blank lines skipped
      {"\xEF\xBB\xBF\xE8\x8C\xB6,1\r\n", {{"\u8336", "1"}}},  // BOM dropped
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFile(file, c.bytes));
    // The bytes are printed with a mismatch because the cases share one file name and the next one
    // overwrites the file.
    EXPECT_EQ(Cells(Read(TImportFormat::Text, file)), c.cells) << c.bytes.toStdString();
  }
}

TEST(ImportText, FixedColumnsAtTheirBreaks) {
  qvs_test::TempFolder dir;
  const QString file = Q(dir / "f.txt");
  ASSERT_TRUE(WriteFile(file, "C1   Tea     12\r\nC22  Rice     3\r\n"));
  TImportReadOptions o;
  o.FileName = file;
  o.FixedWidth = true;
  // Two breaks make three columns: characters 0 to 4, 5 to 12, and 13 to the end of the line.
  // Padding goes from both sides: "Tea" loses the blanks after it, and the right-aligned "3",
  // which stands at position 14, the blank before it.
  o.Breaks = {5, 13};
  EXPECT_EQ(Cells(ReadImportFile(o)), (QList<QStringList>{{"C1", "Tea", "12"}, {"C22", "Rice", "3"}}));
}

// What the export writes in each code page comes back as the same rows.
TEST(ImportText, ExportReadBackInEachCodePage) {
  qvs_test::TempFolder dir;
  std::vector<TExportColumn> cols = {{QStringLiteral("Code"), TFieldType::ftString, 10},
                                     {QStringLiteral("Name"), TFieldType::ftString, 20},
                                     {QStringLiteral("Qty"), TFieldType::ftInteger, 0}};
  // The UTF-8 name holds the separator and the qualifier as well, so the export has to quote it
  // and double its quotes for the row to come back in three fields. The other names have only
  // characters their own code page can hold.
  struct Case {
    int codePage;
    const char16_t* name;
  } cases[] = {{65001, u"\u8336\u884c, \"Ltd\""}, {950, u"\u8336\u884c"}, {936, u"\u7c73\u5382"}, {1252, u"Caf\u00e9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    // One string, one non-ASCII string and one integer; the integer comes back as the text "5",
    // since a text file has no types.
    TExportRows rows(cols, {{Variant(u"A1"), Variant(c.name), Variant(int32_t(5))}});
    TExportOptions o;
    o.FileName = Q(dir / "e.txt");
    o.CodePage = c.codePage;
    o.Text.FixedWidth = false;
    o.Text.Separator = u',';
    o.Text.Qualifier = u'"';
    WriteExport(rows, o);
    // The reader must be given the page the file was written in. The export's title row comes back
    // as the first row, because a text grid leaves Names empty.
    EXPECT_EQ(Cells(Read(TImportFormat::Text, o.FileName, c.codePage)),
              (QList<QStringList>{{"Code", "Name", "Qty"}, {"A1", QString::fromStdU16String(c.name), "5"}}));
  }
}

TEST(ImportXmlAndSheets, ExportReadBack) {
  qvs_test::TempFolder dir;
  std::vector<TExportColumn> cols = {{QStringLiteral("Code"), TFieldType::ftString, 10},
                                     {QStringLiteral("Name"), TFieldType::ftString, 20},
                                     {QStringLiteral("Price"), TFieldType::ftFloat, 0},
                                     {QStringLiteral("Since"), TFieldType::ftDate, 0}};
  // The name has characters that XML must escape, and the last cell is null, to show what each
  // format makes of a missing date.
  TExportRows rows(cols, {{Variant(u"A1"), Variant(u"\u8336 & <tea>"), Variant(12.5), Variant(EncodeDate(2026, 3, 5))},
                          {Variant(u"B2"), Variant(u"Rice"), Variant(0.0), Variant::Null()}});
  {
    TExportOptions o;
    o.Format = TExportFormat::Xml;
    o.FileName = Q(dir / "e.xml");
    // The page is set for the export only; the Read below stays at its default 65001, so the
    // Chinese text must come back without the reader being told.
    o.CodePage = 950;
    WriteExport(rows, o);
    const TImportGrid g = Read(TImportFormat::Xml, o.FileName);
    EXPECT_EQ(g.Names, (QStringList{"Code", "Name", "Price", "Since"}));
    // XML gives text: the date arrives as written, day first, and the null date as an empty
    // string, where a typed format would give a date or null.
    EXPECT_EQ(Cells(g), (QList<QStringList>{{"A1", "\u8336 & <tea>", "12.5", "05/03/2026"}, {"B2", "Rice", "0", ""}}));
  }
  {
    TExportOptions o;
    o.Format = TExportFormat::Xlsx;
    o.FileName = Q(dir / "e.xlsx");
    WriteExport(rows, o);
    const TImportGrid g = Read(TImportFormat::Xlsx, o.FileName);
    // The title row counts here, one title and two records, whereas the XML grid above carries the
    // titles in Names. The check comes before the indexing below, which would otherwise run past
    // the end.
    ASSERT_EQ(g.Rows.size(), 3u);
    EXPECT_EQ(Cells(g)[0], (QStringList{"Code", "Name", "Price", "Since"}));
    // The date is left out of the text comparison and checked below by its type and value.
    EXPECT_EQ(Cells(g)[1].mid(0, 3), (QStringList{"A1", "\u8336 & <tea>", "12.5"}));
    // The date cell is a number in a date style: it comes back as a date.
    ASSERT_EQ(g.Rows[1][3].Type(), VarType::Date);
    EXPECT_EQ(g.Rows[1][3].AsDateTime().Value, EncodeDate(2026, 3, 5).Value);
  }
}

TEST(ImportXmlAndSheets, RecordTagsAndHtmlTables) {
  qvs_test::TempFolder dir;
  const QString xml = Q(dir / "r.xml");
  // One record is named RECORD and holds child elements, the other ROW and gives MCODE as an
  // attribute. Both forms must fill the same columns, with names in the order they first appear.
  ASSERT_TRUE(WriteFile(xml, "<?xml version=\"1.0\"?><RECORDS><RECORD><MCODE>M1</MCODE><ENAME>Ann</ENAME></RECORD>"
                             "<ROW MCODE=\"M2\"><ENAME>Bob</ENAME></ROW></RECORDS>"));
  const TImportGrid g = Read(TImportFormat::Xml, xml);
  EXPECT_EQ(g.Names, (QStringList{"MCODE", "ENAME"}));
  EXPECT_EQ(Cells(g), (QList<QStringList>{{"M1", "Ann"}, {"M2", "Bob"}}));

  const QString html = Q(dir / "t.html");
  // Tag names in either case are accepted, a new td ends one left open (C2), and markup inside a
  // cell is dropped. The paragraph before the table is no part of the grid, and the no-break space
  // after "Tom & Co" is trimmed like other blanks.
  ASSERT_TRUE(WriteFile(html, "<html><body><p>x</p><table border=1><tr><th>Code</th><th>Name</th></tr>\n"
                              "<TR><td>C1</td><td><b>Tom &amp; Co</b>&nbsp;</td></TR><tr><td>C2<td>&#x8336;</tr>"
                              "</table></body></html>"));
  EXPECT_EQ(Cells(Read(TImportFormat::Html, html)),
            (QList<QStringList>{{"Code", "Name"}, {"C1", "Tom & Co"}, {"C2", "\u8336"}}));
}

TEST(ImportDbase, TypedFieldsInTheTablesCodePage) {
  qvs_test::TempFolder dir;
  const QString file = Q(dir / "s.dbf");
  const std::string big5 = FromUnicode(u"\u8336\u884c", 950);
  // The second record leaves the number and the date blank and has "?" for the logical field,
  // dBase's sign for a value not yet set.
  ASSERT_TRUE(WriteFile(file, MakeDbf({{"STOCKCODE", 'C', 10}, {"ENAME", 'C', 20}, {"PRICE", 'N', 10, 2},
                                       {"SINCE", 'D', 8}, {"CLOSE", 'L', 1}},
                                      {{"S1", QByteArray::fromStdString(big5), "12.50", "20260305", "T"},
                                       {"S2", "Rice", "", "", "?"}},
                                      0x78)));
  // The table names Big5 itself: the chosen page does not matter.
  const TImportGrid g = Read(TImportFormat::Dbase, file, 65001);
  EXPECT_EQ(g.Names, (QStringList{"STOCKCODE", "ENAME", "PRICE", "SINCE", "CLOSE"}));
  // Values are typed by their field: "12.50" becomes the number 12.5, the eight digits a date and
  // "T" a Boolean. The blank number and date and the "?" are null, not zero or False.
  EXPECT_EQ(Cells(g), (QList<QStringList>{{"S1", "\u8336\u884c", "12.5", "2026-03-05", "True"},
                                          {"S2", "Rice", "<null>", "<null>", "<null>"}}));
}

TEST(ImportXmlAndSheets, LegacyWorkbookThroughFreexl) {
  qvs_test::TempFolder dir;
  const QString file = Q(dir / "m.xls");
  using import_test::XlsDate;
  // XlsDate marks the number as a date for the workbook builder; a bare double such as 5.5 stays a
  // number. The expected grid shows both, the date as "2026-03-05".
  ASSERT_TRUE(WriteFile(file, import_test::MakeXls({{QStringLiteral("Code"), QStringLiteral("Name"), QStringLiteral("Since"),
                                                     QStringLiteral("Disc")},
                                                    {QStringLiteral("M1"), QString::fromUtf8("\xE6\x9C\x83\xE5\x93\xA1"),
                                                     XlsDate{EncodeDate(2026, 3, 5).Value}, 5.5}})));
  const TImportGrid g = Read(TImportFormat::Xls, file);
  EXPECT_EQ(Cells(g), (QList<QStringList>{{"Code", "Name", "Since", "Disc"},
                                          {"M1", QString::fromUtf8("\xE6\x9C\x83\xE5\x93\xA1"), "2026-03-05", "5.5"}}));
  // Cut short, the same file is refused.
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // The beginning of the file stays intact, so it still looks like a workbook and the refusal has
  // to come from the part that is gone.
  ASSERT_TRUE(f.resize(1024));
  f.close();
  EXPECT_THROW(Read(TImportFormat::Xls, file), EImportError);
}

// Damaged and crafted files: each a clear error of the wizard's kind, and
// nothing sized by what the file claims.
TEST(ImportHostileFiles, EachAClearError) {
  qvs_test::TempFolder dir;
  // A record takes 10 bytes: the deletion flag, 4 for CODE and 5 for QTY. The damaged tables below
  // are copies of this one, each with a single claim changed or its end cut off.
  const QByteArray dbf = MakeDbf({{"CODE", 'C', 4}, {"QTY", 'N', 5}}, {{"A", "1"}, {"B", "2"}});
  QByteArray moreRecords = dbf;
  // Bytes 4 to 7 of the header hold the record count, low byte first: FF FF FF 7F is
  // 2,147,483,647, against two records in the file.
  moreRecords[4] = '\xFF';
  moreRecords[5] = '\xFF';
  moreRecords[6] = '\xFF';
  moreRecords[7] = '\x7F';  // two thousand million records claimed
  QByteArray widerField = dbf;
  // Field descriptors follow the 32-byte header, and a descriptor keeps the field's length at its
  // offset 16.
  widerField[32 + 16] = '\xF0';  // the first field claims 240 bytes of a 10-byte record
  QByteArray longHeader = dbf;
  // Bytes 8 and 9 are the header's length, now 65,535, which puts the first record far beyond the
  // end of the file.
  longHeader[8] = '\xFF';
  longHeader[9] = '\xFF';
  // The entities expand to 8 x 8 x 10 = 640 characters, far within the value bound, so the
  // expected format error does not depend on the size of the expansion.
  const QByteArray laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><r><ROW><X>&c;</X></ROW></r>";
  // Each case names the key it must raise, since the wizard picks its text by it: an empty file
  // has its own, apart from a damaged one. Cutting 8 bytes off the table leaves its last 10-byte
  // record incomplete. The two workbook cases begin with the right signature and go on with bytes
  // that are none.
  struct Case {
    const char* what;
    TImportFormat format;
    QByteArray bytes;
    int codePage;
    const char* key;
  } cases[] = {
      {"unterminated quote", TImportFormat::Text, "a,\"b\r\nc,d\r\n", 65001, "strEInvalidFileFormat"},
      {"bad UTF-8", TImportFormat::Text, "a,\xC3(\r\n", 65001, "strEInvalidFileFormat"},
      {"bad Big5", TImportFormat::Text, "a,\x81\x20\r\n", 950, "strEInvalidFileFormat"},
      {"empty", TImportFormat::Text, "", 65001, "strEFileIsEmpty"},
      {"truncated dBase", TImportFormat::Dbase, dbf.left(dbf.size() - 8), 65001, "strEInvalidFileFormat"},
      {"dBase counting more records", TImportFormat::Dbase, moreRecords, 65001, "strEInvalidFileFormat"},
      {"dBase field wider than its record", TImportFormat::Dbase, widerField, 65001, "strEInvalidFileFormat"},
      {"dBase header past the end", TImportFormat::Dbase, longHeader, 65001, "strEInvalidFileFormat"},
      {"dBase header only", TImportFormat::Dbase, dbf.left(20), 65001, "strEInvalidFileFormat"},
      {"nested entities", TImportFormat::Xml, laughs, 65001, "strEInvalidFileFormat"},
      {"unclosed XML", TImportFormat::Xml, "<r><ROW><X>1</X>", 65001, "strEInvalidFileFormat"},
      {"not a workbook", TImportFormat::Xlsx, "PK\x03\x04garbage", 65001, "strEInvalidFileFormat"},
      {"not a legacy workbook", TImportFormat::Xls, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, 'x'),
       65001, "strEInvalidFileFormat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString file = Q(dir / "bad.bin");
    ASSERT_TRUE(WriteFile(file, c.bytes));
    // Only EImportError is caught; an exception of another type would leave the loop and fail the
    // test, as would a read that succeeds.
    try {
      Read(c.format, file, c.codePage);
      ADD_FAILURE() << "read";
    } catch (const EImportError& e) {
      EXPECT_EQ(e.Key, QLatin1String(c.key)) << e.what();
    }
  }
  // A missing file has a key of its own, so the user is not told that the format is wrong.
  try {
    Read(TImportFormat::Text, Q(dir / "none.txt"));
    ADD_FAILURE() << "read a missing file";
  } catch (const EImportError& e) {
    EXPECT_EQ(e.Key, QStringLiteral("strEFileNotExist"));
  }
}

// A file read in several pieces comes in whole up to the size bound, and a
// byte past the bound is refused.
TEST(ImportHostileFiles, SizeBoundAcrossPieces) {
  qvs_test::TempFolder dir;
  QByteArray text;
  int rows = 0;
  // The row number is part of each value, so a piece lost or repeated while reading would show in
  // the row count or in the last row.
  for (; text.size() < 200000; ++rows) text += "row" + QByteArray::number(rows) + ",x\r\n";
  const QString file = Q(dir / "long.txt");
  ASSERT_TRUE(WriteFile(file, text));
  TImportReadOptions o;
  o.Format = TImportFormat::Text;
  o.FileName = file;
  o.CodePage = 65001;
  // The bound is inclusive: a file of exactly this many bytes reads, and the same file with the
  // bound one lower is refused further down.
  o.MaxFileBytes = text.size();
  const TImportGrid all = ReadImportFile(o);
  ASSERT_EQ(all.Rows.size(), static_cast<size_t>(rows));
  EXPECT_EQ(Cells(all).back(), QStringList({QStringLiteral("row%1").arg(rows - 1), QStringLiteral("x")}));
  o.MaxFileBytes = text.size() - 1;
  try {
    ReadImportFile(o);
    ADD_FAILURE() << "read past the bound";
  } catch (const EImportError& e) {
    EXPECT_EQ(e.Key, QStringLiteral("strEOutOfMemory"));
  }
}

// A sheet that inflates far beyond its compressed size stops at the bound.
TEST(ImportHostileFiles, WorkbookInflatingBeyondTheBound) {
  qvs_test::TempFolder dir;
  const QString file = Q(dir / "bomb.xlsx");
  int error = 0;
  zip_t* z = zip_open(file.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  QByteArray sheet = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>";
  // Eight MiB of one letter deflate to a few KiB, so the size of the file on disk says nothing
  // about what the sheet needs in memory.
  sheet += QByteArray(8 << 20, 'a');
  sheet += "</t></is></c></row></sheetData></worksheet>";
  // The buffer is not copied: libzip reads it when zip_close writes the archive, so sheet must
  // stay alive and unchanged until then. The last argument 0 leaves its memory to the QByteArray.
  zip_source_t* s = zip_source_buffer(z, sheet.constData(), static_cast<zip_uint64_t>(sheet.size()), 0);
  ASSERT_GE(zip_file_add(z, "xl/worksheets/sheet1.xml", s, ZIP_FL_OVERWRITE), 0);
  // Nothing is in the file before the close succeeds, so it has to come before the read.
  ASSERT_EQ(zip_close(z), 0);
  TImportReadOptions o;
  o.Format = TImportFormat::Xlsx;
  o.FileName = file;
  // One MiB, an eighth of what the sheet inflates to.
  o.MaxInflatedBytes = 1 << 20;
  try {
    ReadImportFile(o);
    ADD_FAILURE() << "read";
  } catch (const EImportError& e) {
    EXPECT_EQ(e.Key, QStringLiteral("strEOutOfMemory"));
  }
}


// Gives the key of the error, or "read" when the file was read, a word that is no key and so
// cannot be taken for one. The message is set only on an error; after a successful read the
// caller's string keeps what it held. Exceptions of other types pass through.
QString ReadKey(TImportReadOptions o, QString* message = nullptr) {
  try {
    ReadImportFile(o);
  } catch (const EImportError& e) {
    if (message) *message = QString::fromStdU16String(e.Message());
    return e.Key;
  }
  return QStringLiteral("read");
}

// A 600-byte workbook that places one value in its first cell and one in
// its last (row 1,048,576, column XFD) must not be spread out to the sheet's
// full size; a sparse sheet of a sensible size reads with its empty rows.
TEST(ImportXmlAndSheets, WorkbookDimensionsHeldToWhatItHolds) {
  qvs_test::TempFolder dir;
  TImportReadOptions o;
  o.Format = TImportFormat::Xlsx;
  o.FileName = Q(dir / "w.xlsx");
  // Spread out, the sheet would be 1,048,576 x 16,384 cells, about 17 thousand million, for two
  // values.
  const QByteArray corner = import_test::MakeXlsx(
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>", {},
      "A1:XFD1048576");
  ASSERT_LT(corner.size(), 1000);
  ASSERT_TRUE(WriteFile(o.FileName, corner));
  EXPECT_EQ(ReadKey(o), QStringLiteral("strEOutOfMemory"));
  // The last row alone, or the last column alone, are refused the same way.
  ASSERT_TRUE(WriteFile(o.FileName, import_test::MakeXlsx("<row r=\"1048576\"><c r=\"A1048576\"><v>2</v></c></row>")));
  EXPECT_EQ(ReadKey(o), QStringLiteral("strEOutOfMemory"));
  // Column XFD is the 16,384th, past the default bound of 4,096 columns.
  ASSERT_TRUE(WriteFile(o.FileName, import_test::MakeXlsx("<row r=\"1\"><c r=\"XFD1\"><v>2</v></c></row>")));
  EXPECT_EQ(ReadKey(o), QStringLiteral("strEOutOfMemory"));
  // Rows of a cell each, in the first and third column, up to row 1000.
  QByteArray rows;
  // Rows 1, 4, 7 and so on to 1000 make 334 rows of two cells: 668 values in a grid of 1000 x 3.
  // That is sparse, but near enough to what the sheet holds to be accepted.
  for (int r = 1; r <= 1000; r += 3)
    rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\"><v>" +
            QByteArray::number(r) + "</v></c><c r=\"C" + QByteArray::number(r) + "\" t=\"s\"><v>0</v></c></row>";
  // The dimension again claims the full sheet, but the result must follow the cells: 1000 rows and
  // 3 columns.
  ASSERT_TRUE(WriteFile(o.FileName, import_test::MakeXlsx(rows, {QStringLiteral("x")}, "A1:XFD1048576")));
  const TImportGrid g = ReadImportFile(o);
  ASSERT_EQ(g.Rows.size(), 1000u);
  EXPECT_EQ(g.Columns(), 3);
  // A gap between two cells of a row is filled with null, here column B; the shared string number
  // 0 in column C is resolved to "x".
  EXPECT_EQ(Cells(g)[999], (QStringList{"1000", "<null>", "x"}));
  // Row 2 is not in the sheet and comes as an empty row, not as three nulls, so code that walks a
  // grid must check each row's length.
  EXPECT_TRUE(g.Rows[1].empty());
  // Cells that are numbers the fields cannot take still come as numbers:
  // the import refuses them row by row.
  ASSERT_TRUE(WriteFile(o.FileName, import_test::MakeXlsx("<row r=\"1\"><c><v>nan</v></c><c><v>inf</v></c><c><v>1e308</v></c></row>")));
  // The cells name no position and are taken in order, one column after the other.
  const TImportGrid odd = ReadImportFile(o);
  ASSERT_EQ(odd.Rows.size(), 1u);
  EXPECT_TRUE(std::isnan(odd.Rows[0][0].AsDouble()));
  EXPECT_TRUE(std::isinf(odd.Rows[0][1].AsDouble()));
}

// Every reader keeps the same bounds: records, fields of a record, the
// length of a value and the nesting of elements.
TEST(ImportHostileFiles, EveryReaderKeepsTheBounds) {
  qvs_test::TempFolder dir;
  // The inputs here hold 20 records or fields, 100 characters or 40 levels, each past the small
  // bounds set in the loop below (10, 50 and 30) and far below the defaults.
  QByteArray wideXml = "<r><ROW>";
  for (int i = 0; i < 20; ++i) wideXml += "<F" + QByteArray::number(i) + ">x</F" + QByteArray::number(i) + ">";
  wideXml += "</ROW></r>";
  QByteArray wideAttributes = "<r><ROW";
  for (int i = 0; i < 20; ++i) wideAttributes += " A" + QByteArray::number(i) + "=\"x\"";
  wideAttributes += "/></r>";
  QByteArray manyRows, manyRecords = "<r>", manyHtml = "<table>";
  for (int i = 0; i < 20; ++i) {
    manyRows += "x,y\r\n";
    manyRecords += "<ROW><A>1</A></ROW>";
    manyHtml += "<tr><td>1</td></tr>";
  }
  manyRecords += "</r>";
  const QByteArray longValue(100, 'v');
  QByteArray deep = "<r>";
  for (int i = 0; i < 40; ++i) deep += "<e>";
  for (int i = 0; i < 40; ++i) deep += "</e>";
  deep += "</r>";
  QByteArray deepTables;
  for (int i = 0; i < 40; ++i) deepTables += "<table><tr><td>";
  // Bounds on size give "strEOutOfMemory", nesting gives "strEInvalidFileFormat". Two cases count
  // more than they hold: colspan=900 makes 900 columns of one cell, and a lone row numbered 20
  // stands past a bound of 10 records. Twenty separators make 21 fields.
  struct Case {
    const char* what;
    TImportFormat format;
    QByteArray bytes;
    const char* key;
  } cases[] = {
      {"text: records", TImportFormat::Text, manyRows, "strEOutOfMemory"},
      {"text: fields", TImportFormat::Text, QByteArray(20, ',') + "\r\n", "strEOutOfMemory"},
      {"text: value", TImportFormat::Text, longValue + "\r\n", "strEOutOfMemory"},
      {"dBase: records", TImportFormat::Dbase, MakeDbf({{"A", 'C', 1}}, std::vector<std::vector<QByteArray>>(20, {"x"})),
       "strEOutOfMemory"},
      {"XML: fields", TImportFormat::Xml, wideXml, "strEOutOfMemory"},
      {"XML: attributes", TImportFormat::Xml, wideAttributes, "strEOutOfMemory"},
      {"XML: records", TImportFormat::Xml, manyRecords, "strEOutOfMemory"},
      {"XML: value", TImportFormat::Xml, "<r><ROW><A>" + longValue + "</A></ROW></r>", "strEOutOfMemory"},
      {"XML: nesting", TImportFormat::Xml, deep, "strEInvalidFileFormat"},
      {"HTML: records", TImportFormat::Html, manyHtml, "strEOutOfMemory"},
      {"HTML: value", TImportFormat::Html, "<table><tr><td>" + longValue + "</td></tr></table>", "strEOutOfMemory"},
      {"HTML: spans", TImportFormat::Html, "<table><tr><td colspan=900>x</td></tr></table>", "strEOutOfMemory"},
      {"HTML: nesting", TImportFormat::Html, deepTables, "strEInvalidFileFormat"},
      {"workbook: value", TImportFormat::Xlsx,
       import_test::MakeXlsx("<row><c t=\"inlineStr\"><is><t>" + longValue + "</t></is></c></row>"), "strEOutOfMemory"},
      {"workbook: records", TImportFormat::Xlsx, import_test::MakeXlsx("<row r=\"20\"><c><v>1</v></c></row>"),
       "strEOutOfMemory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The options are built anew for each case, with the same bounds whatever the format, so a
    // reader that ignores one of them fails its own case.
    TImportReadOptions o;
    o.Format = c.format;
    o.FileName = Q(dir / "b.bin");
    o.MaxRecords = 10;
    o.MaxColumns = 10;
    o.MaxValueChars = 50;
    o.MaxDepth = 30;
    ASSERT_TRUE(WriteFile(o.FileName, c.bytes));
    EXPECT_EQ(ReadKey(o), QLatin1String(c.key));
  }
}

// A text whose first line has a thousand fields and the rest one each
// would be squared out to two million values: refused. With as many rows
// of full width the same shape is what the file holds, and reads.
TEST(ImportHostileFiles, RaggedTextHeldToWhatItHolds) {
  qvs_test::TempFolder dir;
  TImportReadOptions o;
  o.FileName = Q(dir / "r.csv");
  // 999 separators make 1000 fields. Squared out, 2001 rows of 1000 are 2,001,000 cells for about
  // 3,000 values held; record, column and cell bounds would all allow that, so the refusal comes
  // from the comparison with what the file holds.
  QByteArray text = QByteArray(999, ',') + "\r\n";
  for (int i = 0; i < 2000; ++i) text += "x\r\n";
  ASSERT_TRUE(WriteFile(o.FileName, text));
  EXPECT_EQ(ReadKey(o), QStringLiteral("strEOutOfMemory"));
  // Here each of the 2001 lines has 100 fields, and the 200,100 cells are all in the file, most of
  // them empty. A line of separators alone is a record of empty fields, not a blank line to skip.
  text = QByteArray(99, ',') + "\r\n";
  for (int i = 0; i < 2000; ++i) text += QByteArray(99, ',') + "x\r\n";
  ASSERT_TRUE(WriteFile(o.FileName, text));
  EXPECT_EQ(ReadImportFile(o).Rows.size(), 2001u);
}

// 60,000 nested elements end the read with the wizard's error, not the
// program; a record of many fields, as elements or attributes, costs their
// number, not its square (the column bound refuses the absurd ones first).
TEST(ImportHostileFiles, XmlNestingAndWideRecords) {
  qvs_test::TempFolder dir;
  TImportReadOptions o;
  o.Format = TImportFormat::Xml;
  o.FileName = Q(dir / "x.xml");
  // The nesting is inside a field of a record, so the depth must be checked while a value's text
  // is gathered as well.
  QByteArray deep = "<r><ROW><A>";
  for (int i = 0; i < 60000; ++i) deep += "<e>";
  deep += "x";
  for (int i = 0; i < 60000; ++i) deep += "</e>";
  deep += "</A></ROW></r>";
  ASSERT_TRUE(WriteFile(o.FileName, deep));
  QString message;
  EXPECT_EQ(ReadKey(o, &message), QStringLiteral("strEInvalidFileFormat"));
  // 256 is the default MaxDepth; changing that default or the wording of the message breaks this
  // check.
  EXPECT_TRUE(message.contains(QStringLiteral("nest deeper than 256"))) << message.toStdString();
  // Within the bound a nested field's text is all the text inside it.
  ASSERT_TRUE(WriteFile(o.FileName, "<r><ROW><A>a<b>b<c>c</c></b></A></ROW></r>"));
  // Only the direct child A is a field; b and c inside it add their text in document order and
  // make no columns of their own.
  EXPECT_EQ(Cells(ReadImportFile(o)), (QList<QStringList>{{"abc"}}));

  for (const bool attributes : {false, true}) {
    SCOPED_TRACE(attributes ? "attributes" : "elements");
    // Builds one record of the given number of fields, then a second with F7 alone, given as an
    // attribute in both runs. Its value must land in the column the first record opened, which
    // shows that fields are matched by name and not by position.
    auto record = [&](int fields) {
      QByteArray x = "<r><ROW";
      if (attributes)
        for (int i = 0; i < fields; ++i) x += " F" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
      x += ">";
      if (!attributes)
        for (int i = 0; i < fields; ++i)
          x += "<F" + QByteArray::number(i) + ">" + QByteArray::number(i) + "</F" + QByteArray::number(i) + ">";
      return x + "</ROW><ROW F7=\"7\"/></r>";
    };
    // The first call goes past the default 4,096 columns, the second with 4,000 stays just within
    // them and must be read in full.
    ASSERT_TRUE(WriteFile(o.FileName, record(50000)));
    EXPECT_EQ(ReadKey(o, &message), QStringLiteral("strEOutOfMemory"));
    EXPECT_TRUE(message.contains(QStringLiteral("more than 4096 fields"))) << message.toStdString();
    ASSERT_TRUE(WriteFile(o.FileName, record(4000)));
    const TImportGrid g = ReadImportFile(o);
    ASSERT_EQ(g.Names.size(), 4000);
    EXPECT_EQ(g.Names[3999], QStringLiteral("F3999"));
    ASSERT_EQ(g.Rows.size(), 2u);
    // The value is compared as a text Variant: XML values are not turned into numbers even when
    // they look like them.
    EXPECT_EQ(g.Rows[0][3999], Variant(u"3999"));
    // A field the record does not have is null, not an empty text.
    EXPECT_TRUE(g.Rows[1][0].IsNull());
    EXPECT_EQ(g.Rows[1][7], Variant(u"7"));
  }
}

TEST(ImportXmlAndSheets, HtmlReferencesAndSpans) {
  qvs_test::TempFolder dir;
  const QString html = Q(dir / "t.html");
  // A no-break space inside a value becomes a plain one, and number 150 gives the en dash it
  // stands for in Windows-1252, not a control character. References that cannot be resolved stay
  // as written: the unknown name, "&amp" without its semicolon and the malformed number; number 0
  // gives U+FFFD. A br counts as white space, a comment is dropped together with the cell tag
  // inside it, and the second table is not read.
  ASSERT_TRUE(WriteFile(html,
                        "<table>"
                        "<tr><th>Name</th><th>Sign</th><th>Note</th></tr>"
                        "<tr><td>Caf&eacute;&nbsp;Ren&eacute;e</td><td>&euro;&mdash;&copy;&#8482;&#150;</td>"
                        "<td>&#x4E2D;&#20013;&amp;&lt;&gt;&quot;&apos;&Omega;&hearts;</td></tr>"
                        "<tr><td rowspan=\"2\">Group</td><td colspan='2'>wide</td></tr>"
                        "<tr><td>b</td><td>c</td></tr>"
                        "<tr><td>&bogus; &amp &#xZZ; &#0; <br>two<!-- <td>no</td> --> lines</td>"
                        "<td ROWSPAN=3>r</td><td>z</td></tr>"
                        "<tr><td>1</td><td>2</td></tr>"
                        "</table><table><tr><td>second table</td></tr></table>"));
  // A spanned cell is repeated in each place it covers: "wide" fills two columns, and "Group"
  // returns in the next row, whose own cells move to the right. "r" asks for three rows where two
  // are left, so it fills both and adds none; the last row's cells 1 and 2 settle around it.
  EXPECT_EQ(Cells(Read(TImportFormat::Html, html)),
            (QList<QStringList>{{"Name", "Sign", "Note"},
                                {QString::fromUtf8("Caf\u00e9 Ren\u00e9e"), QString::fromUtf8("\u20ac\u2014\u00a9\u2122\u2013"),
                                 QString::fromUtf8("\u4e2d\u4e2d&<>\"'\u03a9\u2665")},
                                {"Group", "wide", "wide"},
                                {"Group", "b", "c"},
                                {QString::fromUtf8("&bogus; &amp &#xZZ; \ufffd two lines"), "r", "z"},
                                {"1", "r", "2"}}));
}

// dBase III and IV memo files (.dbt) and FoxPro's (.fpt): each memo field's
// text from its block, in the table's code page; damage is the wizard's
// memo-file error.
TEST(ImportDbase, MemoFieldsFromTheirMemoFile) {
  qvs_test::TempFolder dir;
  // 1,505 bytes, more than one block in each of the three formats below, so reading this memo has
  // to go on across block ends; the line end inside it must be kept.
  const QByteArray longText = QByteArray(1500, 'm') + "\r\nend";
  const std::vector<QByteArray> memos = {"short note", longText, "Caf\xE9"};
  struct Case {
    const char* what;
    unsigned char version;
    const char* suffix;
    import_test::MemoFile memo;
  } cases[] = {
      {"dBase III", 0x83, "DBT", import_test::MakeDbt3(memos)},
      {"dBase IV", 0x8B, "dbt", import_test::MakeDbt4(memos, 1024)},
      {"FoxPro", 0xF5, "fpt", import_test::MakeFpt(memos, 64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString table = Q(dir / "items.dbf");
    // The folder is emptied for each format, or the memo file of the case before, under another
    // suffix, would still lie beside the table.
    QDir(Q(dir.path())).removeRecursively();
    QDir().mkpath(Q(dir.path()));
    // A memo field does not hold the text but the number of the block where it begins, written in
    // digits; the builder reports these numbers in Blocks.
    auto block = [&](size_t i) { return QByteArray::number(c.memo.Blocks[i]); };
    ASSERT_TRUE(WriteFile(table, MakeDbf({{"CODE", 'C', 4}, {"NOTE", 'M', 10}},
                                         {{"A", block(0)}, {"B", ""}, {"C", block(1)}, {"D", block(2)}}, 0x03, c.version)));
    // Found whatever the case of its name.
    const QString memoFile = Q(dir / ("items." + std::string(c.suffix)));
    ASSERT_TRUE(WriteFile(memoFile, c.memo.Bytes));
    const TImportGrid g = Read(TImportFormat::Dbase, table, 1252);
    EXPECT_EQ(g.Names, (QStringList{"CODE", "NOTE"}));
    // The empty block number of record B means no memo and gives null, not an error.
    EXPECT_EQ(Cells(g), (QList<QStringList>{{"A", "short note"},
                                            {"B", "<null>"},
                                            {"C", QString::fromLatin1(longText)},
                                            {"D", QString::fromUtf8("Caf\u00e9")}}));

    TImportReadOptions o;
    o.Format = TImportFormat::Dbase;
    o.FileName = table;
    o.CodePage = 1252;
    o.MaxValueChars = 1000;  // the second memo is longer
    EXPECT_EQ(ReadKey(o), QStringLiteral("strEOutOfMemory"));
    // Back to the default, so that the refusals below come from the memo file and not from the
    // length of the value.
    o.MaxValueChars = int64_t{1} << 20;
    // A block past the end of the memo file.
    ASSERT_TRUE(WriteFile(table, MakeDbf({{"CODE", 'C', 4}, {"NOTE", 'M', 10}}, {{"A", "9999"}}, 0x03, c.version)));
    EXPECT_EQ(ReadKey(o), QStringLiteral("strEInvalidMemoFile"));
    // A memo that claims more bytes than there are (cut short).
    ASSERT_TRUE(WriteFile(table, MakeDbf({{"CODE", 'C', 4}, {"NOTE", 'M', 10}}, {{"C", block(1)}}, 0x03, c.version)));
    // The file ends 100 bytes past the start of the long memo's block. Block numbers count from
    // the file's start in units of the block size: 64 and 1024 as given to the builders above, 512
    // for dBase III.
    ASSERT_TRUE(WriteFile(memoFile, c.memo.Bytes.left(static_cast<qsizetype>(c.memo.Blocks[1]) *
                                                          (c.version == 0xF5 ? 64 : c.version == 0x8B ? 1024 : 512) + 100)));
    // A dBase III memo stores no length and runs to its end mark, so there is no claim to hold
    // against the file and the table still reads. The other two store the length, which now
    // exceeds the bytes left.
    EXPECT_EQ(ReadKey(o), c.version == 0x83 ? QStringLiteral("read") : QStringLiteral("strEInvalidMemoFile"));
    // No memo file at all.
    QFile::remove(memoFile);
    // The table still points to a block, so a memo file that is gone is an error and does not turn
    // the field into null.
    EXPECT_EQ(ReadKey(o), QStringLiteral("strEInvalidMemoFile"));
  }
}

// What the XML export writes reads back, whatever control character or
// broken surrogate a text holds: XML cannot carry them, so they are left
// out, and the rest of the text comes back whole.
TEST(ImportXmlAndSheets, XmlExportOfEveryControlCharacterReadsBack) {
  qvs_test::TempFolder dir;
  std::vector<std::vector<Variant>> rows;
  QStringList expected;
  std::vector<char16_t> odd;
  // The 32 control characters, and after them a few at the edges of what XML admits: two that it
  // allows, the two halves of a surrogate pair alone, and two noncharacters.
  for (char16_t c = 0; c < 0x20; ++c) odd.push_back(c);
  for (char16_t c : {u'\x7F', u'\x85', char16_t(0xD800), char16_t(0xDFFF), char16_t(0xFFFE), char16_t(0xFFFF)}) odd.push_back(c);
  for (char16_t c : odd) {
    // The text is put together by appending because the first character is zero, which would end a
    // literal; the letters around it show whether anything but the odd character was lost.
    std::u16string text = u"a";
    text += c;
    text += u"b";
    rows.push_back({Variant(text)});
    // The characters XML 1.0 can carry. A carriage return comes back only if the export writes it
    // as a reference, since a parser turns a bare one into a line feed.
    const bool kept = c == u'\t' || c == u'\n' || c == u'\r' || c == 0x7F || c == 0x85;
    expected << (kept ? QString::fromStdU16String(text) : QStringLiteral("ab"));
  }
  // A surrogate pair is one character and stays.
  rows.push_back({Variant(u"x\U0001F600y")});
  expected << QString::fromStdU16String(u"x\U0001F600y");
  TExportRows source({{QStringLiteral("Text"), TFieldType::ftString, 10}}, rows);
  TExportOptions o;
  o.Format = TExportFormat::Xml;
  o.FileName = Q(dir / "c.xml");
  WriteExport(source, o);
  QStringList got;
  for (const auto& r : Read(TImportFormat::Xml, o.FileName).Rows) got << QString::fromStdU16String(r[0].AsString());
  // Comparing the lists also catches a record that was dropped or added, since expected was filled
  // in step with rows.
  EXPECT_EQ(got, expected);
}

// A legacy workbook whose sheet claims far more cells than its file could
// hold is refused before the library would allocate them all.
TEST(ImportHostileFiles, LegacyWorkbookClaimingAHugeSheet) {
  qvs_test::TempFolder dir;
  QByteArray x = import_test::MakeXls({{QStringLiteral("a"), 1.0}});
  // Looks for the record that states the sheet's dimensions, by its type and length. The explicit
  // 4 is needed because the pattern contains zero bytes, the first one included, and would
  // otherwise be cut off at once.
  const qsizetype at = x.indexOf(QByteArray("\x00\x02\x0e\x00", 4));
  ASSERT_GT(at, 0);
  // The numbers are stored low byte first: 00 00 01 reads as 65,536 rows and 00 01 as 256 columns.
  // Their product, 16,777,216 cells, is still below the default MaxCells of 20,971,520, so the
  // refusal has to come from measuring the claim against the size of the file.
  x[at + 4 + 4] = '\x00';
  x[at + 4 + 5] = '\x00';
  x[at + 4 + 6] = '\x01';  // 65,536 rows
  x[at + 4 + 10] = '\x00';
  x[at + 4 + 11] = '\x01';  // of 256 columns
  TImportReadOptions o;
  o.Format = TImportFormat::Xls;
  o.FileName = Q(dir / "h.xls");
  ASSERT_TRUE(WriteFile(o.FileName, x));
  EXPECT_EQ(ReadKey(o), QStringLiteral("strEOutOfMemory"));
  // The same workbook with its true size reads, through the same check.
  ASSERT_TRUE(WriteFile(o.FileName, import_test::MakeXls({{QStringLiteral("a"), 1.0}})));
  // The number 1.0 shows as "1" in the text comparison.
  EXPECT_EQ(Cells(ReadImportFile(o)), (QList<QStringList>{{"a", "1"}}));
}

}  // namespace
