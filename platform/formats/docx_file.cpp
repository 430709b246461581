/*
 * Takes tables out of a Word document. The main XML part is inflated from the zip into memory,
 * then walked once as a token stream; state flags say whether the walk stands in a table, a row, a
 * cell or a text run, and text is gathered into one cell string. When an outer table ends, its
 * rows go to a callback, which either notes the table's name or copies the rows and ends the walk.
 * Tables inside cells are not handed out: their text joins the cell around them.
 */
#include "platform/formats/docx_file.h"

#include <zip.h>

#include <QXmlStreamReader>
#include <memory>

#include "platform/formats/format_support.h"

namespace docx_io {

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

// Elements may nest this deep before the document is taken as crafted.
constexpr int kMaxDepth = 256;
constexpr int kMaxTables = 10000;
constexpr int kMaxColumns = 16384;
constexpr qsizetype kMaxCellText = 1 << 20;

struct TZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// The document part, inflated no further than the bound, whatever the zip
// directory claims.
QByteArray DocumentPart(const TImportReadOptions& o) {
  // The zip source reads from this array without copying or owning it, so it must outlive zip;
  // being declared first, it is destroyed last.
  const QByteArray bytes = ReadFile(o);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
  if (!src) Damaged(o.FileName, QStringLiteral("it is not a Word document"));
  std::unique_ptr<zip_t, TZipDiscard> zip(zip_open_from_source(src, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!zip) {
    // Only a successful open takes over the source; after a failed one it still has to be freed
    // here.
    zip_source_free(src);
    Damaged(o.FileName, QStringLiteral("it is not a Word document"));
  }
  zip_file_t* f = zip_fopen(zip.get(), "word/document.xml", 0);
  if (!f) Damaged(o.FileName, QStringLiteral("it has no document part"));
  QByteArray out;
  char buf[65536];
  zip_int64_t n;
  while ((n = zip_fread(f, buf, sizeof buf)) > 0) {
    if (out.size() + n > o.MaxInflatedBytes) {
      zip_fclose(f);
      TooLarge(o.FileName, QStringLiteral("inflates beyond %1 bytes").arg(o.MaxInflatedBytes));
    }
    out.append(buf, static_cast<qsizetype>(n));
  }
  zip_fclose(f);
  // A negative count is a read error and 0 the normal end, so a part broken half way is not passed
  // on as whole.
  if (n < 0) Damaged(o.FileName, QStringLiteral("its document part is damaged"));
  return out;
}

// Walks the document's tables: Visit is given each top-level table's number
// (from 1) and its rows; it returns false to stop.
template <typename Visit>
void Tables(const QByteArray& xml, const TImportReadOptions& o, Visit&& visit) {
  QXmlStreamReader x(xml);
  // Entities are not for data: none may be expanded.
  x.setEntityExpansionLimit(0);
  int depth = 0;
  int tableDepth = 0;  // tables open, nested ones counted
  int number = 0;
  std::vector<std::vector<Variant>> rows;
  // Points into rows and would dangle when rows grows, so it is set again right after each
  // emplace_back and dropped when rows is cleared.
  std::vector<Variant>* row = nullptr;
  QString cell;
  bool inCell = false, inText = false;
  bool pendingBreak = false;  // a paragraph began after text: a line break before its own
  int span = 1;
  // One budget serves the whole walk: cells of tables that the caller skips count as well.
  TCellBudget budget(o);
  // The break is written only when more text follows: paragraphs "A", an empty one and "B" give A,
  // one line break, B, and a trailing empty paragraph adds nothing.
  auto add = [&](const QString& s) {
    if (!inCell) return;
    if (pendingBreak) {
      pendingBreak = false;
      cell += u'\n';
    }
    if (cell.size() + s.size() > kMaxCellText)
      TooLarge(o.FileName, QStringLiteral("holds a table cell with more text than is imported at once"));
    cell += s;
  };
  while (!x.atEnd()) {
    x.readNext();
    if (x.tokenType() == QXmlStreamReader::DTD) Damaged(o.FileName, QStringLiteral("its document part declares a DTD"));
    if (x.isStartElement()) {
      if (++depth > kMaxDepth) Damaged(o.FileName, QStringLiteral("its elements nest deeper than %1").arg(kMaxDepth));
      const QStringView n = x.name();
      if (n == u"tbl") {
        if (++tableDepth == 1) {
          if (++number > kMaxTables) Damaged(o.FileName, QStringLiteral("it holds too many tables"));
          rows.clear();
          row = nullptr;
        } else if (inCell && !cell.isEmpty()) {
          pendingBreak = true;
        }
      } else if (tableDepth == 1 && n == u"tr") {
        rows.emplace_back();
        row = &rows.back();
      } else if (tableDepth == 1 && n == u"tc" && row) {
        inCell = true;
        cell.clear();
        pendingBreak = false;
        span = 1;
      } else if (inCell && tableDepth == 1 && n == u"gridSpan") {
        // A missing or unreadable value parses as 0 and becomes 1; 20000 becomes 16384.
        span = std::clamp(x.attributes().value(QStringLiteral("w:val")).toInt(), 1, kMaxColumns);
      } else if (inCell && n == u"p") {
        if (!cell.isEmpty()) pendingBreak = true;
      } else if (inCell && n == u"t") {
        inText = true;
      } else if (inCell && n == u"tab") {
        add(QStringLiteral("\t"));
      } else if (inCell && (n == u"br" || n == u"cr")) {
        add(QStringLiteral("\n"));
      }
    } else if (x.isCharacters()) {
      if (inText) add(x.text().toString());
    } else if (x.isEndElement()) {
      --depth;
      const QStringView n = x.name();
      if (n == u"t") {
        inText = false;
      } else if (tableDepth == 1 && n == u"tc" && inCell && row) {
        inCell = false;
        if (static_cast<int64_t>(row->size()) + span > kMaxColumns)
          Damaged(o.FileName, QStringLiteral("a table row is wider than a sheet"));
        budget.Take(span);
        row->push_back(Text(cell));
        // Nulls fill the spanned columns so that later cells keep their place: a span of 3 gives
        // the text and two nulls.
        for (int i = 1; i < span; ++i) row->push_back(Variant::Null());
      } else if (n == u"tbl") {
        if (--tableDepth == 0) {
          // Stopping here leaves the rest of the document unparsed, so an XML error after the
          // wanted table is not reported.
          if (!visit(number, rows)) return;
        }
      }
    }
  }
  if (x.hasError())
    Damaged(
        o.FileName,
        QStringLiteral("its document part is not well-formed: %1 (line %2)").arg(x.errorString()).arg(x.lineNumber()));
}

QStringList DocxTableNames(const TImportReadOptions& o) {
  QStringList names;
  Tables(DocumentPart(o), o, [&](int number, const std::vector<std::vector<Variant>>&) {
    names << QStringLiteral("Table%1").arg(number);
    return true;
  });
  return names;
}

void ReadDocx(const TImportReadOptions& o, TImportGrid& grid) {
  int wanted = 1;
  // The names DocxTableNames gives are taken back here, as is a bare number: "Table3", "table 3"
  // and "3" all mean 3, and an empty name means the first table.
  if (!o.TableName.isEmpty()) {
    QString t = o.TableName.trimmed();
    if (t.startsWith(QStringLiteral("Table"), Qt::CaseInsensitive)) t = t.mid(5);
    bool ok = false;
    wanted = t.trimmed().toInt(&ok);
    if (!ok || wanted < 1) Damaged(o.FileName, QStringLiteral("it has no table named \"%1\"").arg(o.TableName));
  }
  bool found = false;
  Tables(DocumentPart(o), o, [&](int number, const std::vector<std::vector<Variant>>& rows) {
    if (number != wanted) return true;
    // Rows are copied as they stand: they may differ in length, and grid.Names is not set.
    grid.Rows = rows;
    found = true;
    return false;
  });
  if (!found)
    Damaged(o.FileName, o.TableName.isEmpty() ? QStringLiteral("it holds no table")
                                              : QStringLiteral("it has no table named \"%1\"").arg(o.TableName));
}

}  // namespace docx_io

// The entry points, outside the namespace that keeps the helpers' names
// apart from the other readers' in a batched build.
QStringList DocxTableNames(const TImportReadOptions& o) { return docx_io::DocxTableNames(o); }
void ReadDocx(const TImportReadOptions& o, TImportGrid& grid) { docx_io::ReadDocx(o, grid); }
