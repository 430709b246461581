// The formats this program both writes and reads: what the export writes
// comes back from the import's reader value for value, and what they cannot
// hold is refused with a message, never written half.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/formats/export_writer.h"
#include "platform/formats/import_reader.h"
#include "platform/rtl/datetime.h"
#include "tests/support/test_folder.h"

namespace format_round_trip_test {

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

TDateTime Day(int y, int m, int d) {
  TDateTime t;
  EXPECT_TRUE(TryEncodeDate(y, m, d, t));
  return t;
}

// A listing like a master file's: codes, Chinese and accented names, a memo
// over two lines, amounts, a whole number, a logical value, a day, a time
// stamp, and empty values.
std::vector<TExportColumn> Columns() {
  return {{QStringLiteral("MCode"), TFieldType::ftString, 20},
          {QStringLiteral("EName"), TFieldType::ftString, 60},
          {QStringLiteral("REMARK"), TFieldType::ftMemo, 0},
          {QStringLiteral("CURBAL"), TFieldType::ftFloat, 0},
          {QStringLiteral("Terms"), TFieldType::ftInteger, 0},
          {QStringLiteral("Close"), TFieldType::ftBoolean, 0},
          {QStringLiteral("CREATEDATE"), TFieldType::ftDate, 0},
          {QStringLiteral("ModifiedDate"), TFieldType::ftDateTime, 0}};
}

std::vector<std::vector<Variant>> Rows() {
  return {
      {Variant(u"C001"), Variant(u"Caf\u00e9 Ltd"), Variant(u"Line one\r\nLine two"), Variant(1200.5),
       Variant(int32_t{30}), Variant(true), Variant(Day(2025, 3, 15)),
       Variant(TDateTime{Day(2025, 3, 16).Value + 0.5})},
      {Variant(u"C002"), Variant(u"Lee, Ann & Co"), Variant::Null(), Variant(-7.25), Variant(int32_t{0}),
       Variant(false), Variant::Null(), Variant(Day(2024, 12, 1))},
      {Variant(u"C003"), Variant::Null(), Variant(u"x"), Variant::Null(), Variant::Null(), Variant::Null(),
       Variant(Day(1999, 1, 2)), Variant::Null()},
  };
}

// A value as comparable text: numbers by value, dates as dd/mm/yyyy [hh:nn:ss],
// logical values as True/False, null as <null>.
QString Show(const Variant& v) {
  if (v.IsNullOrEmpty()) return QStringLiteral("<null>");
  if (v.Type() == VarType::Date) {
    const DateParts d = DecodeDate(v.AsDateTime());
    QString s = QStringLiteral("%1/%2/%3")
                    .arg(d.Day, 2, 10, QLatin1Char('0'))
                    .arg(d.Month, 2, 10, QLatin1Char('0'))
                    .arg(d.Year);
    const TimeParts t = DecodeTime(v.AsDateTime());
    if (t.Hour || t.Minute || t.Second)
      s += QStringLiteral(" %1:%2:%3")
               .arg(t.Hour, 2, 10, QLatin1Char('0'))
               .arg(t.Minute, 2, 10, QLatin1Char('0'))
               .arg(t.Second, 2, 10, QLatin1Char('0'));
    return s;
  }
  if (v.Type() == VarType::Boolean) return v.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
  if (v.IsNumeric()) return QString::number(v.AsDouble(), 'g', 15);
  return QString::fromStdU16String(v.AsString());
}

QList<QStringList> Expected(bool logicalAsText) {
  QList<QStringList> out;
  for (const auto& r : Rows()) {
    QStringList row;
    for (const Variant& v : r) row << Show(v);
    out << row;
  }
  (void)logicalAsText;
  return out;
}

QList<QStringList> Shown(const std::vector<std::vector<Variant>>& rows, size_t from, size_t columns) {
  QList<QStringList> out;
  for (size_t r = from; r < rows.size(); ++r) {
    QStringList row;
    for (size_t c = 0; c < columns; ++c) row << (c < rows[r].size() ? Show(rows[r][c]) : QStringLiteral("<null>"));
    out << row;
  }
  return out;
}

struct Case {
  TExportFormat Write;
  TImportFormat Read;
  const char* File;
  bool Named;  // the reader gives column names (else a title row)
};

const Case kCases[] = {
    {TExportFormat::Paradox, TImportFormat::Paradox, "customer.db", true},
    {TExportFormat::Lotus, TImportFormat::Lotus, "customer.wk1", false},
    {TExportFormat::Quattro, TImportFormat::Quattro, "customer.wq1", false},
    {TExportFormat::Spss, TImportFormat::Spss, "customer.sav", true},
};

TEST(FormatRoundTrip, WhatIsWrittenReadsBackTheSame) {
  qvs_test::TempFolder dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.File);
    TExportRows rows(Columns(), Rows());
    TExportOptions o;
    o.Format = c.Write;
    o.FileName = Q(dir / c.File);
    o.CodePage = 1252;
    EXPECT_EQ(WriteExport(rows, o).Rows, 3);
    TImportReadOptions r;
    r.Format = c.Read;
    r.FileName = o.FileName;
    r.CodePage = 1252;
    const TImportGrid g = ReadImportFile(r);
    QStringList titles;
    for (const auto& col : Columns()) titles << col.Title;
    if (c.Named) {
      EXPECT_EQ(g.Names, titles);
      EXPECT_EQ(Shown(g.Rows, 0, titles.size()), Expected(false));
    } else {
      ASSERT_FALSE(g.Rows.empty());
      QStringList head;
      for (const Variant& v : g.Rows[0]) head << Show(v);
      EXPECT_EQ(head, titles);
      // Logical values and time stamps are labels in a worksheet: the
      // text the import converts back.
      QList<QStringList> want = Expected(false);
      want[0][5] = QStringLiteral("True");
      want[1][5] = QStringLiteral("False");
      want[0][7] = QStringLiteral("16/03/2025 12:00:00");
      EXPECT_EQ(Shown(g.Rows, 1, titles.size()), want);
    }
  }
}

// Chinese text in the Chinese code pages, through Paradox.
TEST(FormatRoundTrip, ChineseTextInItsCodePage) {
  qvs_test::TempFolder dir;
  for (int page : {950, 936}) {
    SCOPED_TRACE(page);
    const std::u16string name = page == 950 ? u"\u8336\u884c" : u"\u7c73\u5382";
    TExportRows rows({{QStringLiteral("EName"), TFieldType::ftString, 20}}, {{Variant(name)}});
    TExportOptions o;
    o.Format = TExportFormat::Paradox;
    o.FileName = Q(dir / "zh.db");
    o.CodePage = page;
    WriteExport(rows, o);
    TImportReadOptions r;
    r.Format = TImportFormat::Paradox;
    r.FileName = o.FileName;
    const TImportGrid g = ReadImportFile(r);
    ASSERT_EQ(g.Rows.size(), 1u);
    EXPECT_EQ(g.Rows[0][0].AsString(), name);
  }
}

// Memos of every size go to the memo file (small ones share a block, a
// large one takes blocks of its own), and BLOB values with them.
TEST(FormatRoundTrip, ParadoxMemosAndBlobsOfEverySize) {
  qvs_test::TempFolder dir;
  std::vector<std::vector<Variant>> rows;
  const Variant::Bytes picture = [] {
    Variant::Bytes b(9000);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
    return b;
  }();
  for (int n : {0, 1, 39, 40, 41, 300, 5000, 70000})
    rows.push_back({Variant(QString(n, u'm').toStdU16String()), n == 5000 ? Variant(picture) : Variant::Null()});
  TExportRows source(
      {{QStringLiteral("Note"), TFieldType::ftMemo, 0}, {QStringLiteral("Photo"), TFieldType::ftBlob, 0}}, rows);
  TExportOptions o;
  o.Format = TExportFormat::Paradox;
  o.FileName = Q(dir / "notes.db");
  WriteExport(source, o);
  EXPECT_TRUE(QFileInfo::exists(Q(dir / "notes.mb")));
  TImportReadOptions r;
  r.Format = TImportFormat::Paradox;
  r.FileName = o.FileName;
  const TImportGrid g = ReadImportFile(r);
  ASSERT_EQ(g.Rows.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    // An empty memo is no memo.
    EXPECT_EQ(Show(g.Rows[i][0]), i == 0 ? QStringLiteral("<null>") : Show(rows[i][0]));
    if (rows[i][1].IsNull())
      EXPECT_TRUE(g.Rows[i][1].IsNull());
    else
      EXPECT_EQ(g.Rows[i][1].AsBytes(), picture);
  }
  // Without its memo file the table's long memos cannot be read.
  QFile::remove(Q(dir / "notes.mb"));
  try {
    ReadImportFile(r);
    ADD_FAILURE() << "read";
  } catch (const EImportError& e) {
    EXPECT_EQ(e.Key, QStringLiteral("strEInvalidMemoFile"));
  }
}

// What a format cannot hold refuses the export, and the old file stays.
TEST(FormatRoundTrip, WhatDoesNotFitIsRefusedAndTheOldFileStays) {
  qvs_test::TempFolder dir;
  const QString file = Q(dir / "old.wk1");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
  }
  struct Refusal {
    TExportFormat Format;
    std::vector<TExportColumn> Cols;
    std::vector<std::vector<Variant>> Rows;
  };
  std::vector<Refusal> refusals = {
      // A Quattro label longer than its count byte holds.
      {TExportFormat::Quattro,
       {{QStringLiteral("T"), TFieldType::ftString, 0}},
       {{Variant(std::u16string(256, u'a'))}}},
      // 8192 rows and a title row.
      {TExportFormat::Quattro,
       {{QStringLiteral("N"), TFieldType::ftFloat, 0}},
       std::vector<std::vector<Variant>>(8192, {Variant(1.0)})},
      // A character Windows-1252 lacks.
      {TExportFormat::Lotus, {{QStringLiteral("T"), TFieldType::ftString, 0}}, {{Variant(u"\u8336")}}},
      // A number that is not finite.
      {TExportFormat::Spss, {{QStringLiteral("N"), TFieldType::ftFloat, 0}}, {{Variant(std::nan(""))}}},
      {TExportFormat::Paradox, {{QStringLiteral("N"), TFieldType::ftFloat, 0}}, {{Variant(HUGE_VAL)}}},
  };
  for (auto& r : refusals) {
    SCOPED_TRACE(static_cast<int>(r.Format));
    TExportRows rows(r.Cols, r.Rows);
    TExportOptions o;
    o.Format = r.Format;
    o.FileName = file;
    o.CodePage = 1252;
    EXPECT_THROW(WriteExport(rows, o), EExportError);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
    EXPECT_EQ(QDir(Q(dir.path())).entryList(QDir::Files), QStringList{QStringLiteral("old.wk1")});
  }
}

}  // namespace format_round_trip_test
