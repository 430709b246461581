#include "platform/formats/import_reader.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QDir>
#include <QFile>

#include "platform/formats/export_writer.h"
#include "platform/formats/import_test_files.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "tests/support/test_folder.h"

namespace {

using import_test::DbfField;
using import_test::MakeDbf;
using import_test::WriteFile;

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Every value as text, dates as "yyyy-mm-dd", for comparing whole grids.
QList<QStringList> Cells(const TImportGrid& g) {
  QList<QStringList> out;
  for (const auto& r : g.Rows) {
    QStringList row;
    for (const Variant& v : r) row << (v.IsNull() ? QStringLiteral("<null>") : QString::fromStdU16String(v.AsString()));
    out << row;
  }
  return out;
}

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
  o.Breaks = {5, 13};
  EXPECT_EQ(Cells(ReadImportFile(o)), (QList<QStringList>{{"C1", "Tea", "12"}, {"C22", "Rice", "3"}}));
}

// What the export writes in each code page comes back as the same rows.
TEST(ImportText, ExportReadBackInEachCodePage) {
  qvs_test::TempFolder dir;
  std::vector<TExportColumn> cols = {{QStringLiteral("Code"), TFieldType::ftString, 10},
                                     {QStringLiteral("Name"), TFieldType::ftString, 20},
                                     {QStringLiteral("Qty"), TFieldType::ftInteger, 0}};
  struct Case {
    int codePage;
    const char16_t* name;
  } cases[] = {{65001, u"\u8336\u884c, \"Ltd\""}, {950, u"\u8336\u884c"}, {936, u"\u7c73\u5382"}, {1252, u"Caf\u00e9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    TExportRows rows(cols, {{Variant(u"A1"), Variant(c.name), Variant(int32_t(5))}});
    TExportOptions o;
    o.FileName = Q(dir / "e.txt");
    o.CodePage = c.codePage;
    o.Text.FixedWidth = false;
    o.Text.Separator = u',';
    o.Text.Qualifier = u'"';
    WriteExport(rows, o);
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
  TExportRows rows(cols, {{Variant(u"A1"), Variant(u"\u8336 & <tea>"), Variant(12.5), Variant(EncodeDate(2026, 3, 5))},
                          {Variant(u"B2"), Variant(u"Rice"), Variant(0.0), Variant::Null()}});
  {
    TExportOptions o;
    o.Format = TExportFormat::Xml;
    o.FileName = Q(dir / "e.xml");
    o.CodePage = 950;
    WriteExport(rows, o);
    const TImportGrid g = Read(TImportFormat::Xml, o.FileName);
    EXPECT_EQ(g.Names, (QStringList{"Code", "Name", "Price", "Since"}));
    EXPECT_EQ(Cells(g), (QList<QStringList>{{"A1", "\u8336 & <tea>", "12.5", "05/03/2026"}, {"B2", "Rice", "0", ""}}));
  }
  {
    TExportOptions o;
    o.Format = TExportFormat::Xlsx;
    o.FileName = Q(dir / "e.xlsx");
    WriteExport(rows, o);
    const TImportGrid g = Read(TImportFormat::Xlsx, o.FileName);
    ASSERT_EQ(g.Rows.size(), 3u);
    EXPECT_EQ(Cells(g)[0], (QStringList{"Code", "Name", "Price", "Since"}));
    EXPECT_EQ(Cells(g)[1].mid(0, 3), (QStringList{"A1", "\u8336 & <tea>", "12.5"}));
    // The date cell is a number in a date style: it comes back as a date.
    ASSERT_EQ(g.Rows[1][3].Type(), VarType::Date);
    EXPECT_EQ(g.Rows[1][3].AsDateTime().Value, EncodeDate(2026, 3, 5).Value);
  }
}

TEST(ImportXmlAndSheets, RecordTagsAndHtmlTables) {
  qvs_test::TempFolder dir;
  const QString xml = Q(dir / "r.xml");
  ASSERT_TRUE(WriteFile(xml, "<?xml version=\"1.0\"?><RECORDS><RECORD><MCODE>M1</MCODE><ENAME>Ann</ENAME></RECORD>"
                             "<ROW MCODE=\"M2\"><ENAME>Bob</ENAME></ROW></RECORDS>"));
  const TImportGrid g = Read(TImportFormat::Xml, xml);
  EXPECT_EQ(g.Names, (QStringList{"MCODE", "ENAME"}));
  EXPECT_EQ(Cells(g), (QList<QStringList>{{"M1", "Ann"}, {"M2", "Bob"}}));

  const QString html = Q(dir / "t.html");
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
  ASSERT_TRUE(WriteFile(file, MakeDbf({{"STOCKCODE", 'C', 10}, {"ENAME", 'C', 20}, {"PRICE", 'N', 10, 2},
                                       {"SINCE", 'D', 8}, {"CLOSE", 'L', 1}},
                                      {{"S1", QByteArray::fromStdString(big5), "12.50", "20260305", "T"},
                                       {"S2", "Rice", "", "", "?"}},
                                      0x78)));
  // The table names Big5 itself: the chosen page does not matter.
  const TImportGrid g = Read(TImportFormat::Dbase, file, 65001);
  EXPECT_EQ(g.Names, (QStringList{"STOCKCODE", "ENAME", "PRICE", "SINCE", "CLOSE"}));
  EXPECT_EQ(Cells(g), (QList<QStringList>{{"S1", "\u8336\u884c", "12.5", "2026-03-05", "True"},
                                          {"S2", "Rice", "<null>", "<null>", "<null>"}}));
}

TEST(ImportXmlAndSheets, LegacyWorkbookThroughFreexl) {
  qvs_test::TempFolder dir;
  const QString file = Q(dir / "m.xls");
  using import_test::XlsDate;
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
  ASSERT_TRUE(f.resize(1024));
  f.close();
  EXPECT_THROW(Read(TImportFormat::Xls, file), EImportError);
}

// Damaged and crafted files: each a clear error of the wizard's kind, and
// nothing sized by what the file claims.
TEST(ImportHostileFiles, EachAClearError) {
  qvs_test::TempFolder dir;
  const QByteArray dbf = MakeDbf({{"CODE", 'C', 4}, {"QTY", 'N', 5}}, {{"A", "1"}, {"B", "2"}});
  QByteArray moreRecords = dbf;
  moreRecords[4] = '\xFF';
  moreRecords[5] = '\xFF';
  moreRecords[6] = '\xFF';
  moreRecords[7] = '\x7F';  // two thousand million records claimed
  QByteArray widerField = dbf;
  widerField[32 + 16] = '\xF0';  // the first field claims 240 bytes of a 10-byte record
  QByteArray longHeader = dbf;
  longHeader[8] = '\xFF';
  longHeader[9] = '\xFF';
  const QByteArray laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><r><ROW><X>&c;</X></ROW></r>";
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
    try {
      Read(c.format, file, c.codePage);
      ADD_FAILURE() << "read";
    } catch (const EImportError& e) {
      EXPECT_EQ(e.Key, QLatin1String(c.key)) << e.what();
    }
  }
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
  for (; text.size() < 200000; ++rows) text += "row" + QByteArray::number(rows) + ",x\r\n";
  const QString file = Q(dir / "long.txt");
  ASSERT_TRUE(WriteFile(file, text));
  TImportReadOptions o;
  o.Format = TImportFormat::Text;
  o.FileName = file;
  o.CodePage = 65001;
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
  sheet += QByteArray(8 << 20, 'a');
  sheet += "</t></is></c></row></sheetData></worksheet>";
  zip_source_t* s = zip_source_buffer(z, sheet.constData(), static_cast<zip_uint64_t>(sheet.size()), 0);
  ASSERT_GE(zip_file_add(z, "xl/worksheets/sheet1.xml", s, ZIP_FL_OVERWRITE), 0);
  ASSERT_EQ(zip_close(z), 0);
  TImportReadOptions o;
  o.Format = TImportFormat::Xlsx;
  o.FileName = file;
  o.MaxInflatedBytes = 1 << 20;
  try {
    ReadImportFile(o);
    ADD_FAILURE() << "read";
  } catch (const EImportError& e) {
    EXPECT_EQ(e.Key, QStringLiteral("strEOutOfMemory"));
  }
}

}  // namespace
