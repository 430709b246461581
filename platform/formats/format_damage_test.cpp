// Damaged files of the formats read through other libraries: every
// truncation and a deterministic run of bit flips of a good file must end
// in the wizard's own error or in a grid, never in a crash, a sanitizer
// report, another exception or a hang.
#include <gtest/gtest.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <random>

#include "platform/formats/access_test_file.h"
#include "platform/formats/export_writer.h"
#include "platform/formats/import_reader.h"
#include "platform/rtl/datetime.h"
#include "tests/support/test_folder.h"

namespace format_damage_test {

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

QByteArray Slurp(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Spill(const QString& name, const QByteArray& bytes) {
  QFile f(name);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A small listing with every kind of value the writers write.
TExportRows Listing() {
  TDateTime day;
  TryEncodeDate(2025, 3, 15, day);
  std::vector<TExportColumn> cols = {
      {QStringLiteral("Code"), TFieldType::ftString, 10},  {QStringLiteral("Name"), TFieldType::ftString, 30},
      {QStringLiteral("Note"), TFieldType::ftMemo, 0},     {QStringLiteral("Amount"), TFieldType::ftFloat, 0},
      {QStringLiteral("Count"), TFieldType::ftInteger, 0}, {QStringLiteral("Active"), TFieldType::ftBoolean, 0},
      {QStringLiteral("Day"), TFieldType::ftDate, 0}};
  std::vector<std::vector<Variant>> rows;
  for (int i = 0; i < 12; ++i)
    rows.push_back({Variant(QStringLiteral("C%1").arg(i).toStdU16String()), Variant(u"Caf\u00e9 Shop"),
                    Variant((i % 3 == 0 ? QString(100 + i * 10, u'm') : QStringLiteral("short")).toStdU16String()),
                    Variant(i * 12.5), Variant(int32_t{i}), Variant(i % 2 == 0), Variant(TDateTime{day.Value + i})});
  return TExportRows(cols, rows);
}

QString Written(const qvs_test::TempFolder& dir, TExportFormat format, const char* name) {
  TExportRows rows = Listing();
  TExportOptions o;
  o.Format = format;
  o.FileName = Q(dir / name);
  o.CodePage = 1252;
  WriteExport(rows, o);
  return o.FileName;
}

// A Word document with two tables, zipped here as Word would.
QString Docx(const qvs_test::TempFolder& dir) {
  const QString name = Q(dir / "tables.docx");
  const QByteArray body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
      "<w:p><w:r><w:t>Price list</w:t></w:r></w:p>"
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Code</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>Name</w:t></w:r></w:p></"
      "w:tc></w:tr>"
      "<w:tr><w:tc><w:p><w:r><w:t>A1</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t xml:space=\"preserve\">Tea "
      "</w:t></w:r>"
      "<w:r><w:t>House</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
      "<w:tbl><w:tr><w:tc><w:tcPr><w:gridSpan "
      "w:val=\"2\"/></w:tcPr><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
      "</w:body></w:document>";
  int error = 0;
  zip_t* z = zip_open(QFile::encodeName(name).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(z, nullptr);
  auto add = [&](const char* part, const QByteArray& bytes) {
    auto* copy = static_cast<char*>(malloc(static_cast<size_t>(bytes.size())));
    memcpy(copy, bytes.constData(), static_cast<size_t>(bytes.size()));
    zip_source_t* s = zip_source_buffer(z, copy, static_cast<zip_uint64_t>(bytes.size()), 1);
    EXPECT_GE(zip_file_add(z, part, s, ZIP_FL_OVERWRITE), 0);
  };
  add("[Content_Types].xml",
      "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>");
  add("word/document.xml", body);
  EXPECT_EQ(zip_close(z), 0);
  return name;
}

// Reads the file; true when it was read, false for the wizard's error.
// Anything else fails the test.
bool ReadOrRefuse(TImportFormat format, const QString& file) {
  TImportReadOptions o;
  o.Format = format;
  o.FileName = file;
  o.CodePage = 1252;
  // Small bounds, so a damaged count is met quickly.
  o.MaxCells = 100000;
  o.MaxInflatedBytes = 1 << 20;
  try {
    ReadImportFile(o);
    return true;
  } catch (const EImportError& e) {
    EXPECT_TRUE(e.Key.startsWith(QStringLiteral("strE"))) << e.Key.toStdString();
    return false;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not the wizard's error: " << e.what();
  }
  return false;
}

struct Damage {
  TImportFormat Format;
  QString Good;  // the undamaged file
  const char* Name;
  // A Paradox table and its memo file: the one not damaged goes beside the
  // damaged one under the same name, and the table is what is read.
  QString Companion{};
};

// Each file is cut at a fixed number of offsets spread over it and flipped
// at a fixed number of seeded random places (one to three bits): the same
// damage on every run. A reader that loops is caught by the test's own
// time limit.
void Batter(const qvs_test::TempFolder& dir, const Damage& d) {
  SCOPED_TRACE(d.Name);
  const QByteArray good = Slurp(d.Good);
  ASSERT_FALSE(good.isEmpty());
  ASSERT_TRUE(ReadOrRefuse(d.Format, d.Companion.endsWith(QStringLiteral(".db")) ? d.Companion : d.Good))
      << "the undamaged file must read";
  const QString suffix = QFileInfo(d.Good).suffix();
  const QString bad = Q(dir / (std::string("bad.") + suffix.toStdString()));
  QString read = bad;
  if (!d.Companion.isEmpty()) {
    const QString beside = Q(dir / (std::string("bad.") + QFileInfo(d.Companion).suffix().toStdString()));
    QFile::remove(beside);
    ASSERT_TRUE(QFile::copy(d.Companion, beside));
    if (suffix == u"mb") read = beside;
  }
  constexpr int kCuts = 120, kFlips = 250;
  for (int i = 0; i < kCuts; ++i) {
    ASSERT_TRUE(Spill(bad, good.left(static_cast<qsizetype>(good.size() * i / kCuts))));
    ReadOrRefuse(d.Format, read);
  }
  std::mt19937 random(20261217);
  std::uniform_int_distribution<qsizetype> where(0, good.size() - 1);
  std::uniform_int_distribution<int> bit(0, 7);
  for (int i = 0; i < kFlips; ++i) {
    QByteArray b = good;
    for (int n = 0; n <= i % 3; ++n) b[where(random)] ^= static_cast<char>(1 << bit(random));
    ASSERT_TRUE(Spill(bad, b));
    ReadOrRefuse(d.Format, read);
  }
}

TEST(FormatDamage, Paradox) {
  qvs_test::TempFolder dir, work;
  const QString table = Written(dir, TExportFormat::Paradox, "table.db");
  const QString memo = Q(dir / "table.mb");
  Batter(work, {TImportFormat::Paradox, table, "Paradox table", memo});
  Batter(work, {TImportFormat::Paradox, memo, "Paradox memo file", table});
}

TEST(FormatDamage, Lotus) {
  qvs_test::TempFolder dir, work;
  Batter(work, {TImportFormat::Lotus, Written(dir, TExportFormat::Lotus, "sheet.wk1"), "Lotus 1-2-3"});
}

TEST(FormatDamage, Quattro) {
  qvs_test::TempFolder dir, work;
  Batter(work, {TImportFormat::Quattro, Written(dir, TExportFormat::Quattro, "sheet.wq1"), "Quattro Pro"});
}

TEST(FormatDamage, Spss) {
  qvs_test::TempFolder dir, work;
  Batter(work, {TImportFormat::Spss, Written(dir, TExportFormat::Spss, "cases.sav"), "SPSS"});
}

TEST(FormatDamage, Access) {
  using namespace access_test;
  qvs_test::TempFolder dir, work;
  Table t{QStringLiteral("Customers"),
          {{QStringLiteral("Code"), Type::Text},
           {QStringLiteral("Amount"), Type::Double},
           {QStringLiteral("Since"), Type::DateTime},
           {QStringLiteral("Active"), Type::Bool},
           {QStringLiteral("Visits"), Type::Long}},
          {}};
  for (int i = 0; i < 20; ++i)
    t.Rows.push_back({QStringLiteral("C%1").arg(i), i * 1.5, 45000.0 + i, i % 2 == 0, int64_t{i}});
  const QString good = Q(dir / "shop.mdb");
  ASSERT_TRUE(Spill(good, Database({t})));
  Batter(work, {TImportFormat::Access, good, "Access"});
}

TEST(FormatDamage, Word) {
  qvs_test::TempFolder dir, work;
  Batter(work, {TImportFormat::Word, Docx(dir), "Word"});
}

}  // namespace format_damage_test
