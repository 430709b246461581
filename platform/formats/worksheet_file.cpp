/*
 * Reads Lotus 1-2-3, Symphony and Quattro Pro sheets through libwps and writes Lotus and Quattro
 * ones record by record with its own code. On reading, libwps drives TSheetCollector, which
 * gathers the filled cells of each sheet and keeps the first fault, as its callbacks have no way
 * to return one; ReadWorksheet throws it after the parse, then lays one sheet out as grid rows. On
 * writing, the source is run twice, first to count the rows for the range record, then to write
 * the cells, with TRecords buffering the output until the closing Flush.
 */
#include "platform/formats/worksheet_file.h"

#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>
#include <libwps/libwps.h>

#include <QtEndian>
#include <cmath>
#include <map>

#include "platform/formats/format_support.h"
#include "platform/rtl/datetime.h"

namespace worksheet_io {

using format_support::CheckFile;
using format_support::Damaged;
using format_support::Decode;
using format_support::Encode;
using format_support::ExportNumber;
using format_support::Fail;
using format_support::IsDateType;
using format_support::IsNumberType;
using format_support::LegacyCodePage;
using format_support::Number;
using format_support::ReadFile;
using format_support::TCellBudget;
using format_support::Text;
using format_support::TooLarge;
using format_support::TRowLoop;

// The most a cell's text may hold before the file is taken as damaged; a
// label of the DOS formats holds 240 bytes, later versions' a few
// thousand.
constexpr qsizetype kMaxCellText = 1 << 16;
// Exclusive upper bounds for the zero-based positions read, not to be confused with kMaxColumns
// and kMaxRows, which limit writing. ReadWorksheet sizes the grid by the last filled row, so the
// row bound also caps how many rows a single far-off cell can make.
constexpr int kMaxColumn = 16384;
constexpr int kMaxRow = 1048576;

// Gives the name under which libwps knows the code page that cell text is decoded with; pages
// without a case of their own are read as CP1252.
const char* Encoding(int codePage) {
  switch (LegacyCodePage(codePage)) {
    case 950: return "CP950";
    case 936: return "CP936";
    default: return "CP1252";
  }
}

// Collects the cells libwps reports. Only the callbacks of sheets, rows,
// cells and their text matter; everything of layout is ignored.
class TSheetCollector : public librevenge::RVNGSpreadsheetInterface {
 public:
  // The map keeps cells sorted by row, then column, whatever order they are reported in;
  // ReadWorksheet relies on that to find the last row.
  struct Sheet {
    QString Name;
    std::map<std::pair<int, int>, Variant> Cells;  // (row, column)
  };

  explicit TSheetCollector(const TImportReadOptions& o) : o_(o), budget_(o) {}
  std::vector<Sheet> Sheets;
  // The first fault met inside a callback; libwps is not unwound through.
  bool Failed = false;
  EImportError Error{QString(), QString()};

  void openSheet(const librevenge::RVNGPropertyList& p) override {
    Sheets.emplace_back();
    if (const auto* n = p["librevenge:sheet-name"]) Sheets.back().Name = QString::fromUtf8(n->getStr().cstr());
    inSheet_ = true;
  }
  void closeSheet() override { inSheet_ = false; }
  // Clears what the previous cell left, then takes the typed value at once; text arrives later
  // through the insert callbacks. A position that is absent becomes -1 and fails the range test.
  // Where no typed value can be built, hasValue_ stays false and closeSheetCell falls back on the
  // text.
  void openSheetCell(const librevenge::RVNGPropertyList& p) override {
    if (!inSheet_ || Failed) return;
    inCell_ = true;
    text_.clear();
    paragraphs_ = 0;
    value_ = Variant::Null();
    hasValue_ = false;
    const auto* r = p["librevenge:row"];
    const auto* c = p["librevenge:column"];
    row_ = r ? r->getInt() : -1;
    column_ = c ? c->getInt() : -1;
    if (row_ < 0 || column_ < 0 || row_ >= kMaxRow || column_ >= kMaxColumn) {
      Fault(QStringLiteral("a cell lies outside the sheet"));
      return;
    }
    const auto* type = p["librevenge:value-type"];
    // Copied into a std::string at once, as the pointer from cstr() belongs to a temporary that is
    // gone after this statement.
    const std::string kind = type ? type->getStr().cstr() : "";
    try {
      if (kind == "date" || kind == "time") {
        auto part = [&](const char* key, int def) {
          const auto* v = p[key];
          return v ? v->getInt() : def;
        };
        const bool hasDay = p["librevenge:year"] != nullptr;
        const bool hasTime = p["librevenge:hours"] || p["librevenge:hour"];
        if (!hasDay && !hasTime) return;  // a time without its parts: only its text, if any
        TDateTime day{0}, time{0};
        if (hasDay &&
            !TryEncodeDate(part("librevenge:year", 0), part("librevenge:month", 0), part("librevenge:day", 0), day))
          Fault(QStringLiteral("row %1, column %2 holds no valid date").arg(row_ + 1).arg(column_ + 1));
        // The parts of a time may come under a plural or a singular key; the plural is taken
        // first, and a missing minute or second counts as 0.
        const int hour = p["librevenge:hours"] ? part("librevenge:hours", 0) : part("librevenge:hour", 0);
        const int minute = p["librevenge:minutes"] ? part("librevenge:minutes", 0) : part("librevenge:minute", 0);
        const int second = p["librevenge:seconds"] ? part("librevenge:seconds", 0) : part("librevenge:second", 0);
        if (hasTime && !TryEncodeTime(hour, minute, second, 0, time))
          Fault(QStringLiteral("row %1, column %2 holds no valid time").arg(row_ + 1).arg(column_ + 1));
        // A part that is absent adds 0: day 36526 with 18:00 gives 36526.75, and a time alone
        // stays a fraction below 1.
        value_ = Variant(TDateTime{day.Value + time.Value});
        hasValue_ = true;
      } else if (kind == "bool" || kind == "boolean") {
        const auto* v = p["librevenge:value"];
        value_ = Variant(v && v->getDouble() != 0);
        hasValue_ = true;
      } else if (!kind.empty() && kind != "string" && kind != "text") {
        // Any other typed kind is read as a number. One that brings no value leaves hasValue_
        // false, so the cell's text is used instead.
        if (const auto* v = p["librevenge:value"]) {
          value_ = Number(v->getDouble(), o_.FileName, row_ + 1, column_ + 1);
          hasValue_ = true;
        }
      }
    } catch (const EImportError& e) {
      // An exception must not pass through libwps, so it is kept here and thrown by ReadWorksheet
      // once the parse is over.
      Failed = true;
      Error = e;
    }
  }
  void closeSheetCell() override {
    if (!inCell_ || Failed) return;
    inCell_ = false;
    // A typed value wins over the text shown for it. A cell with neither is null and not stored,
    // so Cells holds filled cells only.
    Variant v = hasValue_ ? value_ : text_.isEmpty() ? Variant::Null() : Text(text_);
    if (v.IsNull()) return;
    auto& cells = Sheets.back().Cells;
    // The first value for a position stays: emplace does nothing where the key exists, and the
    // budget is charged only for a cell really added.
    if (cells.emplace(std::make_pair(row_, column_), std::move(v)).second) Take(1);
  }
  void openParagraph(const librevenge::RVNGPropertyList&) override {
    // The break goes between paragraphs, so the first adds none: three paragraphs give two breaks.
    if (inCell_ && paragraphs_++ > 0) Add(QStringLiteral("\r\n"));
  }
  void insertText(const librevenge::RVNGString& t) override { Add(QString::fromUtf8(t.cstr())); }
  void insertSpace() override { Add(QStringLiteral(" ")); }
  void insertTab() override { Add(QStringLiteral("\t")); }
  void insertLineBreak() override { Add(QStringLiteral("\r\n")); }

  // Nothing else of a document matters here.
  void setDocumentMetaData(const librevenge::RVNGPropertyList&) override {}
  void startDocument(const librevenge::RVNGPropertyList&) override {}
  void endDocument() override {}
  void definePageStyle(const librevenge::RVNGPropertyList&) override {}
  void defineEmbeddedFont(const librevenge::RVNGPropertyList&) override {}
  void openPageSpan(const librevenge::RVNGPropertyList&) override {}
  void closePageSpan() override {}
  // Headers, footers, charts, footnotes, comments, frames, text boxes and tables raise aside_
  // while open, and Add drops text as long as it is above zero. Without this a comment attached to
  // a cell would run into the cell's own text. It is a count, not a flag, because these parts can
  // nest.
  void openHeader(const librevenge::RVNGPropertyList&) override { ++aside_; }
  void closeHeader() override { --aside_; }
  void openFooter(const librevenge::RVNGPropertyList&) override { ++aside_; }
  void closeFooter() override { --aside_; }
  void defineSheetNumberingStyle(const librevenge::RVNGPropertyList&) override {}
  void openSheetRow(const librevenge::RVNGPropertyList&) override {}
  void closeSheetRow() override {}
  void defineChartStyle(const librevenge::RVNGPropertyList&) override {}
  void openChart(const librevenge::RVNGPropertyList&) override { ++aside_; }
  void closeChart() override { --aside_; }
  void openChartTextObject(const librevenge::RVNGPropertyList&) override {}
  void closeChartTextObject() override {}
  void openChartPlotArea(const librevenge::RVNGPropertyList&) override {}
  void closeChartPlotArea() override {}
  void insertChartAxis(const librevenge::RVNGPropertyList&) override {}
  void openChartSerie(const librevenge::RVNGPropertyList&) override {}
  void closeChartSerie() override {}
  void defineParagraphStyle(const librevenge::RVNGPropertyList&) override {}
  void closeParagraph() override {}
  void defineCharacterStyle(const librevenge::RVNGPropertyList&) override {}
  void openSpan(const librevenge::RVNGPropertyList&) override {}
  void closeSpan() override {}
  void openLink(const librevenge::RVNGPropertyList&) override {}
  void closeLink() override {}
  void defineSectionStyle(const librevenge::RVNGPropertyList&) override {}
  void openSection(const librevenge::RVNGPropertyList&) override {}
  void closeSection() override {}
  void insertField(const librevenge::RVNGPropertyList&) override {}
  void openOrderedListLevel(const librevenge::RVNGPropertyList&) override {}
  void openUnorderedListLevel(const librevenge::RVNGPropertyList&) override {}
  void closeOrderedListLevel() override {}
  void closeUnorderedListLevel() override {}
  void openListElement(const librevenge::RVNGPropertyList&) override {}
  void closeListElement() override {}
  void openFootnote(const librevenge::RVNGPropertyList&) override { ++aside_; }
  void closeFootnote() override { --aside_; }
  void openComment(const librevenge::RVNGPropertyList&) override { ++aside_; }
  void closeComment() override { --aside_; }
  void openFrame(const librevenge::RVNGPropertyList&) override { ++aside_; }
  void closeFrame() override { --aside_; }
  void insertBinaryObject(const librevenge::RVNGPropertyList&) override {}
  void openTextBox(const librevenge::RVNGPropertyList&) override { ++aside_; }
  void closeTextBox() override { --aside_; }
  void openTable(const librevenge::RVNGPropertyList&) override { ++aside_; }
  void openTableRow(const librevenge::RVNGPropertyList&) override {}
  void closeTableRow() override {}
  void openTableCell(const librevenge::RVNGPropertyList&) override {}
  void closeTableCell() override {}
  void insertCoveredTableCell(const librevenge::RVNGPropertyList&) override {}
  void closeTable() override { --aside_; }
  void openGroup(const librevenge::RVNGPropertyList&) override {}
  void closeGroup() override {}
  void defineGraphicStyle(const librevenge::RVNGPropertyList&) override {}
  void drawRectangle(const librevenge::RVNGPropertyList&) override {}
  void drawEllipse(const librevenge::RVNGPropertyList&) override {}
  void drawPolygon(const librevenge::RVNGPropertyList&) override {}
  void drawPolyline(const librevenge::RVNGPropertyList&) override {}
  void drawPath(const librevenge::RVNGPropertyList&) override {}
  void drawConnector(const librevenge::RVNGPropertyList&) override {}
  void insertEquation(const librevenge::RVNGPropertyList&) override {}

 private:
  // Keeps the first fault only and returns normally, so a caller inside a callback has to stop by
  // itself; the cell callbacks and Add test Failed and do nothing from then on.
  void Fault(const QString& why) {
    if (Failed) return;
    Failed = true;
    Error = EImportError(QStringLiteral("strEInvalidFileFormat"),
                         QStringLiteral("The file \"%1\" cannot be read: %2.").arg(o_.FileName, why));
  }
  void Take(int64_t cells) {
    try {
      budget_.Take(cells);
    } catch (const EImportError& e) {
      if (!Failed) {
        Failed = true;
        Error = e;
      }
    }
  }
  // The one way into text_. It ignores text outside a cell, in an aside or after a fault, and
  // tests the length before appending, so text_ never grows past kMaxCellText.
  void Add(const QString& s) {
    if (!inCell_ || aside_ > 0 || Failed) return;
    if (text_.size() + s.size() > kMaxCellText) {
      Fault(QStringLiteral("row %1, column %2 holds more text than a cell can").arg(row_ + 1).arg(column_ + 1));
      return;
    }
    text_ += s;
  }

  const TImportReadOptions& o_;
  TCellBudget budget_;
  bool inSheet_ = false, inCell_ = false, hasValue_ = false;
  int aside_ = 0;
  int row_ = 0, column_ = 0, paragraphs_ = 0;
  QString text_;
  Variant value_;
};

// ---------------------------------------------------------------------------
// Writing: a beginning-of-file record naming the version, the sheet's
// range, one record per filled cell, the end-of-file record.

constexpr int kMaxColumns = 256;
// Includes the title line: with o.Titles set, 8191 rows of the listing fit.
constexpr int kMaxRows = 8192;
// A Lotus label ends with a zero and may fill its record; a Quattro label
// is counted by one byte. (1-2-3 release 2 itself typed at most 240
// characters into a cell, but reads longer labels.)
constexpr int kMaxLotusLabel = 65000;
constexpr int kMaxQuattroLabel = 255;

class TRecords {
 public:
  explicit TRecords(TExportFile& file) : file_(file) {}
  // Appends the operation code, the length and the data, both numbers as 16 bits with the low byte
  // first. Data must stay within 65535 bytes or the length would wrap; the longest written here, a
  // Lotus label, takes 5 + 1 + 65000 + 1 = 65007.
  void Record(uint16_t op, const QByteArray& data) {
    char head[4];
    qToLittleEndian<uint16_t>(op, head);
    qToLittleEndian<uint16_t>(static_cast<uint16_t>(data.size()), head + 2);
    buf_.append(head, 4);
    buf_.append(data);
    if (buf_.size() >= (1 << 16)) Flush();
  }
  // Has to be called once more after the last record, as Record writes out only when 65536 bytes
  // have gathered.
  void Flush() {
    file_.Write(buf_);
    buf_.resize(0);
  }

 private:
  TExportFile& file_;
  QByteArray buf_;
};

QByteArray U16(uint16_t v) {
  char b[2];
  qToLittleEndian<uint16_t>(v, b);
  return QByteArray(b, 2);
}

// The five bytes that open a cell record's data: format, then column and row, both zero-based with
// the low byte first. Column 2 of row 5 with format 0xFF gives FF 02 00 05 00.
QByteArray CellHead(uint8_t format, int column, int row) {
  return QByteArray(1, static_cast<char>(format)) + U16(static_cast<uint16_t>(column)) +
         U16(static_cast<uint16_t>(row));
}

// Identifies the format before parsing, so that a protected file or one of another program gets a
// message of its own. It does not set grid.Names, and a chosen sheet without cells leaves the grid
// as it was.
void ReadWorksheet(const TImportReadOptions& o, TImportGrid& grid) {
  const QByteArray bytes = ReadFile(o);
  librevenge::RVNGStringStream input(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                     static_cast<unsigned int>(bytes.size()));
  libwps::WPSKind kind = libwps::WPS_TEXT;
  libwps::WPSCreator creator = libwps::WPS_MSWORKS;
  bool needEncoding = false;
  const libwps::WPSConfidence confidence =
      libwps::WPSDocument::isFileFormatSupported(&input, kind, creator, needEncoding);
  if (confidence == libwps::WPS_CONFIDENCE_SUPPORTED_ENCRYPTION)
    Fail(QStringLiteral("strEProtectedFile"),
         QStringLiteral("The worksheet \"%1\" is protected by a password.").arg(o.FileName));
  if (confidence != libwps::WPS_CONFIDENCE_EXCELLENT || kind != libwps::WPS_SPREADSHEET ||
      (creator != libwps::WPS_LOTUS && creator != libwps::WPS_QUATTRO_PRO && creator != libwps::WPS_SYMPHONY))
    Damaged(o.FileName, QStringLiteral("it is not a Lotus 1-2-3 or Quattro Pro worksheet"));
  TSheetCollector sheets(o);
  const libwps::WPSResult result = libwps::WPSDocument::parse(&input, &sheets, "", Encoding(o.CodePage));
  // Comes before the result is looked at: the callbacks return nothing, so libwps does not learn
  // of a fault and may still report success.
  if (sheets.Failed) throw sheets.Error;
  if (result == libwps::WPS_ENCRYPTION_ERROR)
    Fail(QStringLiteral("strEProtectedFile"),
         QStringLiteral("The worksheet \"%1\" is protected by a password.").arg(o.FileName));
  if (result != libwps::WPS_OK) Damaged(o.FileName, QStringLiteral("its records are damaged"));
  if (sheets.Sheets.empty()) Damaged(o.FileName, QStringLiteral("it has no sheet"));
  const TSheetCollector::Sheet* chosen = &sheets.Sheets.front();
  if (!o.SheetName.isEmpty()) {
    chosen = nullptr;
    for (const auto& s : sheets.Sheets)
      if (s.Name.compare(o.SheetName, Qt::CaseInsensitive) == 0) {
        chosen = &s;
        break;
      }
    if (!chosen) Damaged(o.FileName, QStringLiteral("it has no sheet named \"%1\"").arg(o.SheetName));
  }
  // Rows from the first to the last that holds a cell; the columns each
  // row needs.
  if (chosen->Cells.empty()) return;
  // Keys sort by row first, so the last one holds the highest row. Cells at (0,1) and (4,0) give
  // five rows of widths 2, 0, 0, 0 and 1: rows in between stay empty, and none is padded to a
  // common width.
  const int last = chosen->Cells.rbegin()->first.first;
  grid.Rows.resize(static_cast<size_t>(last) + 1);
  for (const auto& [at, value] : chosen->Cells) {
    auto& row = grid.Rows[static_cast<size_t>(at.first)];
    if (static_cast<size_t>(at.second) >= row.size()) row.resize(static_cast<size_t>(at.second) + 1, Variant::Null());
    row[static_cast<size_t>(at.second)] = value;
  }
}

// Needs a source that gives the same rows in both runs, as the range record goes out before the
// cells. The column and row limits are tested before the first record; the length of a label only
// when its turn comes, so that failure can strike midway.
void WriteWorksheet(TWorksheetKind kind, TExportSource& source, const TExportOptions& o, TExportFile& file,
                    const TExportProgress& progress, TExportResult& result) {
  const auto& cols = source.Columns();
  const int codePage = LegacyCodePage(o.CodePage);
  if (static_cast<int>(cols.size()) > kMaxColumns)
    throw EExportError(QStringLiteral("A worksheet holds %1 columns at most; the listing has %2.")
                           .arg(kMaxColumns)
                           .arg(cols.size())
                           .toStdU16String());
  // The range record comes first and names the last row: the rows are
  // counted before anything is written.
  int64_t rows = 0;
  {
    std::vector<Variant> row;
    TRowLoop counter(source, {});
    while (counter.Next(row)) ++rows;
  }
  const int64_t sheetRows = rows + (o.Titles ? 1 : 0);
  if (sheetRows > kMaxRows)
    throw EExportError(QStringLiteral("A worksheet holds %1 rows at most; the listing needs %2.")
                           .arg(kMaxRows)
                           .arg(sheetRows)
                           .toStdU16String());
  TRecords out(file);
  out.Record(0x0000, U16(kind == TWorksheetKind::Lotus ? 0x0406 : 0x5120));
  // First column, first row, last column, last row, zero-based and inclusive. Three columns with a
  // title line and 10 rows give 0, 0, 2, 10. The tests for empty keep the minus one from wrapping
  // below zero.
  out.Record(0x0006, U16(0) + U16(0) + U16(static_cast<uint16_t>(cols.empty() ? 0 : cols.size() - 1)) +
                         U16(static_cast<uint16_t>(sheetRows > 0 ? sheetRows - 1 : 0)));
  auto label = [&](int column, int row, const QString& text, int64_t sourceRow) {
    const QByteArray bytes = Encode(text, codePage, sourceRow, cols[static_cast<size_t>(column)].Title);
    const int most = kind == TWorksheetKind::Lotus ? kMaxLotusLabel : kMaxQuattroLabel;
    if (bytes.size() > most)
      throw EExportError(
          (sourceRow == 0
               ? QStringLiteral("The title of column \"%2\" is longer than the %3 bytes a worksheet label holds.")
               : QStringLiteral("Row %1, column \"%2\" is longer than the %3 bytes a worksheet label holds."))
              .arg(sourceRow)
              .arg(cols[static_cast<size_t>(column)].Title)
              .arg(most)
              .toStdU16String());
    // Quattro's label is a counted string after its alignment mark, Lotus's
    // one ended by a zero.
    QByteArray data = CellHead(0xFF, column, row) + '\'';
    // For the text AB, the bytes after the cell head are 27 41 42 00 in a Lotus file and 27 02 41
    // 42 00 in a Quattro one. The count is a single byte, so the length test above must come
    // before this cast.
    if (kind == TWorksheetKind::Quattro) data += static_cast<char>(bytes.size());
    out.Record(0x000F, data + bytes + '\0');
  };
  int y = 0;
  if (o.Titles) {
    for (size_t i = 0; i < cols.size(); ++i)
      if (!cols[i].Title.isEmpty()) label(static_cast<int>(i), 0, cols[i].Title, 0);
    ++y;
  }
  std::vector<Variant> row;
  TRowLoop loop(source, progress);
  while (loop.Next(row)) {
    for (size_t i = 0; i < cols.size(); ++i) {
      const Variant& v = row[i];
      const int x = static_cast<int>(i);
      // Formatted even where a number is stored, since an empty result is what marks a cell as
      // blank. A blank cell gets no record at all.
      const QString text = FormatExportValue(v, cols[i].Type, o.Formats, o.BlankIfZero);
      if (text.isEmpty()) continue;
      // A number in a date column counts as a date too. Only a whole day outside time columns is
      // then stored as a number; 36526.75, which has a time of day, goes to the label branch as
      // formatted text.
      const bool date = v.Type() == VarType::Date || (IsDateType(cols[i].Type) && v.IsNumeric());
      if (date && cols[i].Type != TFieldType::ftTime && TimeOf(v.AsDateTime()).Value == 0) {
        // A day alone is a number shown as a date (the international long
        // form); the serial numbers are TDateTime's from March 1900 on.
        QByteArray data = CellHead(0xF9, x, y);
        const double d = v.AsDateTime().Value;
        char b[8];
        qToLittleEndian<double>(d, b);
        out.Record(0x000E, data + QByteArray(b, 8));
      } else if (v.IsNumeric() && !date && v.Type() != VarType::Boolean) {
        // Stores the value as a double; its formatted text served only for the blank test. Logical
        // values are kept out by the condition above and become labels.
        QByteArray data = CellHead(0xFF, x, y);
        char b[8];
        qToLittleEndian<double>(ExportNumber(v, loop.Done(), cols[i].Title), b);
        out.Record(0x000E, data + QByteArray(b, 8));
      } else {
        // Text, logical values and times of day as the text exports write
        // them: the formats' date forms cannot hold a time.
        label(x, y, text, loop.Done());
      }
    }
    ++y;
  }
  // The end record goes through the same buffer, so Flush has to follow it or the tail of the
  // sheet would be lost.
  out.Record(0x0001, QByteArray());
  out.Flush();
  result.Rows = loop.Done();
}

}  // namespace worksheet_io

// The entry points, outside the namespace that keeps the helpers' names
// apart from the other readers' in a batched build.
void ReadWorksheet(const TImportReadOptions& o, TImportGrid& grid) { worksheet_io::ReadWorksheet(o, grid); }
void WriteWorksheet(TWorksheetKind kind, TExportSource& source, const TExportOptions& o, TExportFile& file,
                    const TExportProgress& progress, TExportResult& result) {
  worksheet_io::WriteWorksheet(kind, source, o, file, progress, result);
}
