// Damaged copies of files every reader reads well: cut short at many
// lengths, single bits flipped, runs of bytes set to 0x00 or 0xFF (where
// counts and sizes live). Each copy must read or be refused with the
// wizard's own error (EImportError); any other exception fails the test,
// and a crash or a sanitizer report ends the program. The changes come from
// a fixed seed, so every run reads the same copies, and their number is
// fixed, so the run takes the same few seconds.
//
// A reader joins by adding a row to Fixtures(): its format, a small file it
// reads, and any files it opens beside that one.

#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <random>

#include "platform/formats/export_writer.h"
#include "platform/formats/import_reader.h"
#include "platform/formats/import_test_files.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "tests/support/test_folder.h"

namespace {

using import_test::DbfField;
using import_test::MakeDbf;
using import_test::WriteFile;

struct TFuzzFile {
  QString Suffix;  // beside the main file: "items" + Suffix
  QByteArray Bytes;
};

struct TFuzzFixture {
  const char* Name;
  TImportFormat Format;
  QString MainSuffix;                       // ".csv", ".dbf", ...
  std::function<QByteArray()> Main;         // the file the reader is given
  std::function<std::vector<TFuzzFile>()> Beside = [] { return std::vector<TFuzzFile>{}; };
  std::function<void(TImportReadOptions&)> Options = [](TImportReadOptions&) {};
};

QByteArray Exported(TExportFormat format, int codePage) {
  qvs_test::TempFolder dir;
  std::vector<TExportColumn> cols = {{QStringLiteral("Code"), TFieldType::ftString, 10},
                                     {QStringLiteral("Name"), TFieldType::ftString, 20},
                                     {QStringLiteral("Price"), TFieldType::ftFloat, 0},
                                     {QStringLiteral("Since"), TFieldType::ftDate, 0}};
  TExportRows rows(cols, {{Variant(u"A1"), Variant(u"\u8336 & <tea>"), Variant(12.5), Variant(EncodeDate(2026, 3, 5))},
                          {Variant(u"B2"), Variant(u"Rice \"long\""), Variant(0.0), Variant::Null()},
                          {Variant(u"C3"), Variant(u"Salt"), Variant(-3.25), Variant(EncodeDate(1999, 12, 31))}});
  TExportOptions o;
  o.Format = format;
  o.FileName = QString::fromStdString((dir / "e.out").string());
  o.CodePage = codePage;
  o.Text.FixedWidth = false;
  o.Text.Separator = u',';
  o.Text.Qualifier = u'"';
  WriteExport(rows, o);
  QFile f(o.FileName);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const std::vector<TFuzzFixture>& Fixtures() {
  static const std::vector<TFuzzFixture> fixtures = {
      {"delimited text", TImportFormat::Text, QStringLiteral(".csv"), [] { return Exported(TExportFormat::Text, 65001); }},
      {"Big5 text", TImportFormat::Text, QStringLiteral(".txt"), [] { return Exported(TExportFormat::Text, 950); },
       [] { return std::vector<TFuzzFile>{}; }, [](TImportReadOptions& o) { o.CodePage = 950; }},
      {"fixed text", TImportFormat::Text, QStringLiteral(".txt"),
       [] { return QByteArray("C1   Tea     12\r\nC22  Rice     3\r\n"); }, [] { return std::vector<TFuzzFile>{}; },
       [](TImportReadOptions& o) {
         o.FixedWidth = true;
         o.Breaks = {5, 13};
       }},
      {"dBase table", TImportFormat::Dbase, QStringLiteral(".dbf"),
       [] {
         return MakeDbf({{"CODE", 'C', 6}, {"PRICE", 'N', 8, 2}, {"SINCE", 'D', 8}, {"OK", 'L', 1}},
                        {{"A1", "12.50", "20260305", "T"}, {"B2", "", "", "F"}, {"C3", "-3", "19991231", "?"}});
       }},
      {"dBase III table with memos", TImportFormat::Dbase, QStringLiteral(".dbf"),
       [] {
         return MakeDbf({{"CODE", 'C', 4}, {"NOTE", 'M', 10}}, {{"A", "1"}, {"B", ""}, {"C", "2"}}, 0x03, 0x83);
       },
       [] { return std::vector<TFuzzFile>{{QStringLiteral(".dbt"), import_test::MakeDbt3({"first", "second note"}).Bytes}}; }},
      {"dBase IV table with memos", TImportFormat::Dbase, QStringLiteral(".dbf"),
       [] {
         return MakeDbf({{"CODE", 'C', 4}, {"NOTE", 'M', 10}}, {{"A", "1"}, {"B", "2"}}, 0x03, 0x8B);
       },
       [] { return std::vector<TFuzzFile>{{QStringLiteral(".dbt"), import_test::MakeDbt4({"first", "second"}, 512).Bytes}}; }},
      {"FoxPro table with memos", TImportFormat::Dbase, QStringLiteral(".dbf"),
       [] {
         const import_test::MemoFile m = import_test::MakeFpt({"first", "second"}, 64);
         return MakeDbf({{"CODE", 'C', 4}, {"NOTE", 'M', 10}},
                        {{"A", QByteArray::number(m.Blocks[0])}, {"B", QByteArray::number(m.Blocks[1])}}, 0x03, 0xF5);
       },
       [] { return std::vector<TFuzzFile>{{QStringLiteral(".fpt"), import_test::MakeFpt({"first", "second"}, 64).Bytes}}; }},
      {"HTML table", TImportFormat::Html, QStringLiteral(".html"),
       [] {
         return QByteArray(
             "<html><body><table border=1><tr><th>Code</th><th colspan=\"2\">Name</th></tr>"
             "<tr><td rowspan=2>C1</td><td>Caf&eacute; &amp; Co</td><td>&#x8336;&euro;</td></tr>"
             "<tr><td><b>x</b><br>y</td><td>&#20013;</td></tr></table></body></html>");
       }},
      {"XML export", TImportFormat::Xml, QStringLiteral(".xml"), [] { return Exported(TExportFormat::Xml, 65001); }},
      {"XML in Big5", TImportFormat::Xml, QStringLiteral(".xml"), [] { return Exported(TExportFormat::Xml, 950); }},
      {"XML records", TImportFormat::Xml, QStringLiteral(".xml"),
       [] {
         return QByteArray(
             "<?xml version=\"1.0\"?><RECORDS><RECORD><MCODE>M1</MCODE><ENAME>Ann<b>e</b></ENAME></RECORD>"
             "<ROW MCODE=\"M2\" X='1'><ENAME><![CDATA[Bob & <Co>]]></ENAME></ROW><!-- note --></RECORDS>");
       }},
      {"workbook (stored)", TImportFormat::Xlsx, QStringLiteral(".xlsx"),
       [] {
         return import_test::MakeXlsx(
             "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
             "<row r=\"2\"><c r=\"A2\"><v>12.5</v></c><c r=\"B2\" s=\"1\"><v>46000</v></c>"
             "<c r=\"C2\" t=\"inlineStr\"><is><t>x</t></is></c><c r=\"D2\" t=\"b\"><v>1</v></c></row>",
             {QStringLiteral("Code"), QStringLiteral("Since")}, "A1:D2");
       }},
      {"workbook (export)", TImportFormat::Xlsx, QStringLiteral(".xlsx"), [] { return Exported(TExportFormat::Xlsx, 65001); }},
      {"legacy workbook", TImportFormat::Xls, QStringLiteral(".xls"),
       [] {
         return import_test::MakeXls({{QStringLiteral("Code"), QStringLiteral("Since"), QStringLiteral("Disc")},
                                      {QStringLiteral("M1"), import_test::XlsDate{EncodeDate(2026, 3, 5).Value}, 5.5}});
       }},
  };
  return fixtures;
}

// What every read is held to here: small bounds, so a damaged count that
// slips through costs little.
TImportReadOptions FuzzOptions(const TFuzzFixture& f, const QString& file) {
  TImportReadOptions o;
  o.Format = f.Format;
  o.FileName = file;
  o.MaxFileBytes = 1 << 20;
  o.MaxInflatedBytes = 4 << 20;
  o.MaxCells = 200000;
  o.MaxRecords = 10000;
  o.MaxValueChars = 100000;
  f.Options(o);
  return o;
}

// Reads the file; a failure other than the wizard's error is recorded.
void ReadExpectingOnlyImportErrors(const TImportReadOptions& o, const std::string& what) {
  try {
    const TImportGrid g = ReadImportFile(o);
    // A read that succeeds must stay inside its bounds.
    EXPECT_LE(static_cast<int64_t>(g.Rows.size()) * std::max(1, g.Columns()), o.MaxCells) << what;
  } catch (const EImportError& e) {
    EXPECT_FALSE(e.Key.isEmpty()) << what;
  } catch (const std::exception& e) {
    ADD_FAILURE() << what << ": " << e.what();
  } catch (...) {
    ADD_FAILURE() << what << ": an exception of no known kind";
  }
}

// The damaged copies of bytes, from the fixed seed.
std::vector<std::pair<std::string, QByteArray>> Mutations(const QByteArray& bytes, uint32_t seed) {
  std::vector<std::pair<std::string, QByteArray>> out;
  const qsizetype n = bytes.size();
  // Cut short: every length near the start and the end, and spread between.
  const qsizetype step = std::max<qsizetype>(1, n / 48);
  for (qsizetype len = 0; len < n; len += (len < 64 || len > n - 64) ? 1 : step)
    out.push_back({"cut at " + std::to_string(len), bytes.left(len)});
  std::mt19937 random(seed);
  auto at = [&] { return static_cast<qsizetype>(random() % static_cast<uint32_t>(std::max<qsizetype>(1, n))); };
  for (int i = 0; i < 160 && n > 0; ++i) {
    QByteArray b = bytes;
    const qsizetype p = at();
    const int bit = static_cast<int>(random() % 8);
    b[p] = static_cast<char>(b[p] ^ (1 << bit));
    out.push_back({"bit " + std::to_string(bit) + " of byte " + std::to_string(p), b});
  }
  for (int i = 0; i < 60 && n > 0; ++i) {
    QByteArray b = bytes;
    const qsizetype p = at();
    const char fill = (i % 2) ? '\xFF' : '\0';
    for (qsizetype k = p; k < std::min(n, p + 4); ++k) b[k] = fill;
    out.push_back({std::string(i % 2 ? "0xFF" : "0x00") + " over 4 bytes at " + std::to_string(p), b});
  }
  return out;
}

TEST(ImportFuzz, DamagedCopiesGiveOnlyTheWizardsErrors) {
  uint32_t seed = 20260305;
  for (const TFuzzFixture& f : Fixtures()) {
    SCOPED_TRACE(f.Name);
    qvs_test::TempFolder dir;
    const QString main = QString::fromStdString((dir / "items").string()) + f.MainSuffix;
    const QByteArray original = f.Main();
    ASSERT_FALSE(original.isEmpty());
    const std::vector<TFuzzFile> beside = f.Beside();
    auto writeBeside = [&](size_t damaged, const QByteArray& bytes) {
      for (size_t i = 0; i < beside.size(); ++i)
        ASSERT_TRUE(WriteFile(QString::fromStdString((dir / "items").string()) + beside[i].Suffix,
                              i == damaged ? bytes : beside[i].Bytes));
    };
    writeBeside(beside.size(), {});
    ASSERT_TRUE(WriteFile(main, original));
    const TImportReadOptions o = FuzzOptions(f, main);
    // The fixture itself reads.
    try {
      const TImportGrid g = ReadImportFile(o);
      EXPECT_FALSE(g.Rows.empty());
    } catch (const EImportError& e) {
      FAIL() << "the fixture does not read: " << e.what();
    }
    for (const auto& [what, bytes] : Mutations(original, seed++)) {
      ASSERT_TRUE(WriteFile(main, bytes));
      ReadExpectingOnlyImportErrors(o, what);
    }
    ASSERT_TRUE(WriteFile(main, original));
    for (size_t i = 0; i < beside.size(); ++i) {
      for (const auto& [what, bytes] : Mutations(beside[i].Bytes, seed++)) {
        writeBeside(i, bytes);
        ReadExpectingOnlyImportErrors(o, beside[i].Suffix.toStdString() + ": " + what);
      }
      writeBeside(beside.size(), {});
    }
  }
}

}  // namespace
