#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "platform/rtl/exception.h"
#include "platform/rtl/variant.h"

// Readers of files other programs write, for the import: delimited or
// fixed-width text, dBase tables, HTML tables, XLSX and legacy XLS
// workbooks, XML, Paradox tables, Lotus 1-2-3 and Quattro Pro worksheets,
// Access databases, the tables of Word documents, ODBC data sources and
// SPSS data files; a dBase table's memo fields from its memo file
// (dbase_memo.h).
//
// Every file is outside input. A reader checks each count it finds in the
// file against the bytes that are really there before it sizes anything by
// it, bounds what it inflates or expands, and on any damage raises
// EImportError; it never returns part of a damaged file.

// Saved specifications keep the number: new formats go at the end.
enum class TImportFormat : uint8_t {
  Text,
  Dbase,
  Html,
  Xlsx,
  Xls,
  Xml,
  Paradox,
  Lotus,
  Quattro,
  Access,
  Word,
  Odbc,
  Spss
};

// A file that cannot be read. Key names the import wizard's text for the
// kind of failure ("strEFileNotExist", "strEFileIsEmpty",
// "strEInvalidFileFormat", "strEOutOfMemory", ...); the message says what
// and where in English.
class EImportError : public Exception {
 public:
  EImportError(QString key, const QString& message)
      : Exception(message.toStdU16String()), Key(std::move(key)) {}
  QString Key;
};

struct TImportReadOptions {
  TImportFormat Format = TImportFormat::Text;
  QString FileName;
  // Text and HTML; dBase files that do not name their own code page.
  // 65001 (UTF-8), 1252, 950 or 936.
  int CodePage = 65001;
  // Text: fixed columns starting at Breaks (character positions after the
  // first column, ascending), or fields between Separator with values
  // optionally inside Qualifier (null: none; a doubled qualifier inside
  // stands for one).
  bool FixedWidth = false;
  std::vector<int> Breaks;
  QChar Separator = u',';
  QChar Qualifier = u'"';
  // Workbooks: the sheet to read; empty for the first.
  QString SheetName;
  // XML: the elements that are records (either name, any case); where none
  // is found the children of the document's root are taken as records.
  QString RecordTag = QStringLiteral("RECORD");
  QString RowTag = QStringLiteral("ROW");
  // Access, ODBC and Word: the table to read (empty: the first). ODBC:
  // FileName names the data source or holds its connection string.
  QString TableName;
  // Bounds every reader keeps: the file's size (a dBase table's memo file
  // too), what a workbook's parts may inflate to, the cells of the whole
  // result, the records (rows), the columns (fields) of a record, the
  // characters of one value and how deeply elements may nest (XML, HTML
  // tables). A file past a bound is refused with "strEOutOfMemory"
  // (nesting: "strEInvalidFileFormat"). The columns are bounded because a
  // start tag with tens of thousands of attributes costs the XML parser
  // time by their square before a single one is seen, and no target of the
  // import has more than a few dozen fields to map.
  int64_t MaxFileBytes = int64_t{256} << 20;
  int64_t MaxInflatedBytes = int64_t{256} << 20;
  int64_t MaxCells = int64_t{20} << 20;
  int64_t MaxRecords = int64_t{1} << 20;
  int MaxColumns = 4096;
  int64_t MaxValueChars = int64_t{1} << 20;
  int MaxDepth = 256;
};

// What a file holds: rows of values, text where the file holds text, typed
// (numbers, dates as TDateTime, Booleans) where the format types them.
// Names: the columns' own names where the format has them (dBase fields,
// XML elements); grids (text, HTML, workbooks) leave it empty and give
// their title row as a row. A row may be shorter than Columns(): the cells
// after its end are empty. The rows times the columns stay within the cell
// bound and within what the cells really held (a sheet that places one
// value at its last row and column is refused, not spread out).
struct TImportGrid {
  QStringList Names;
  std::vector<std::vector<Variant>> Rows;
  int Columns() const;
};

TImportGrid ReadImportFile(const TImportReadOptions& options);

// The formats this build reads, with the file-name patterns of each.
QString ImportFileFilter(TImportFormat format);

// The tables a source of several offers (Access, ODBC, Word), for the
// choice of one; empty for the other formats.
QStringList ImportTableNames(const TImportReadOptions& options);

// Text bytes in a code page; EImportError ("strEInvalidFileFormat") naming
// the offset of the first byte that is not valid there. A UTF-8 byte-order
// mark is dropped.
QString DecodeImportText(const QByteArray& bytes, int codePage);
