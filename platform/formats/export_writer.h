#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtl/exception.h"
#include "platform/rtl/record_layout.h"
#include "platform/rtl/variant.h"

// Writers that hand a listing (column titles, column types, rows of values)
// to other programs: delimited or fixed text, XLSX, RTF (a table for word
// processors), SYLK, DIF, an SQL script, XML, LDIF, tab-separated text
// for the clipboard, Paradox tables, Lotus 1-2-3 (.wk1) and Quattro Pro
// (.wq1) worksheets and SPSS data files (.sav).
//
// Every file is written under a name of its own beside its target, synced,
// and renamed over the target only when complete: a failure or a cancel
// leaves the old file, or none, never half of one. Merging into an existing
// file copies the old contents into the new file first, for the same reason.

enum class TExportFormat : uint8_t {
  Text,
  Xlsx,
  Rtf,
  Sylk,
  Dif,
  Sql,
  Xml,
  Ldif,
  Clipboard,
  Paradox,
  Lotus,
  Quattro,
  Spss
};

// The writers' failures: a file that cannot be made or written, a character
// the chosen code page lacks, a file to merge into that is not of the format.
class EExportError : public Exception {
 public:
  explicit EExportError(std::u16string message) : Exception(std::move(message)) {}
};

struct TExportColumn {
  QString Title;
  TFieldType Type = TFieldType::ftString;
  int Size = 0;  // characters of a text column; 0 when unknown
};

// The rows to write. A writer may read them twice (fixed-width text measures
// its columns first), so a source must be able to start over.
class TExportSource {
 public:
  virtual ~TExportSource() = default;
  virtual const std::vector<TExportColumn>& Columns() const = 0;
  virtual void First() = 0;                          // back before the first row
  virtual bool Next(std::vector<Variant>& row) = 0;  // false past the last row
};

// Rows held in memory.
class TExportRows : public TExportSource {
 public:
  TExportRows(std::vector<TExportColumn> columns, std::vector<std::vector<Variant>> rows)
      : columns_(std::move(columns)), rows_(std::move(rows)) {}
  const std::vector<TExportColumn>& Columns() const override { return columns_; }
  void First() override { next_ = 0; }
  bool Next(std::vector<Variant>& row) override;

 private:
  std::vector<TExportColumn> columns_;
  std::vector<std::vector<Variant>> rows_;
  size_t next_ = 0;
};

// How values become text. The defaults are the exchange conventions every
// export uses: 14/12/2026, 09:05:00, no thousands separator, "." decimals,
// "True"/"False".
struct TDataFormats {
  QChar DateSeparator = u'/';
  QChar TimeSeparator = u':';
  QChar DecimalSeparator = u'.';
  QString TrueText = QStringLiteral("True");
  QString FalseText = QStringLiteral("False");
};

struct TTextOptions {
  bool FixedWidth = true;  // columns padded to their widest value, nothing between
  QChar Separator;         // delimited text: between fields (null: none)
  QChar Qualifier;         // delimited text: around text values (null: none)
  QString RecordSeparator = QStringLiteral("\r\n");
};

struct TExportOptions {
  TExportFormat Format = TExportFormat::Text;
  QString FileName;                              // not used for the clipboard
  QString TableName = QStringLiteral("Export");  // SQL table, XML root, DIF title
  QString SheetName = QStringLiteral("Processing");
  int CodePage = 65001;  // text, SYLK, DIF, SQL, XML; Paradox and worksheets (UTF-8: 1252); 1252, 950, 936 or UTF-8
  bool Titles = true;    // a first row of column titles (text, spreadsheet, document, SYLK, DIF)
  bool BlankIfZero = false;
  bool Merge = false;  // append to an existing file: text, SQL, XML and LDIF only
  TTextOptions Text;
  TDataFormats Formats;
};

// Asked between rows; false cancels the export, which then leaves no file.
using TExportProgress = std::function<bool(int64_t rowsDone)>;

struct TExportResult {
  int64_t Rows = 0;  // data rows written (titles not counted)
};

// Whether the format can add rows to a file written before.
bool CanMerge(TExportFormat format);

// Writes the source to options.FileName. EExportError for a file that cannot
// be written (the old file stays as it was), a character the code page lacks
// (named with its row and column), or a merge into a file of another kind.
TExportResult WriteExport(TExportSource& source, const TExportOptions& options, const TExportProgress& progress = {});

// Tab-separated text with a title line, for the clipboard.
QString ClipboardText(TExportSource& source, const TExportOptions& options);

// A value as the export writes it into text; empty for null and, with
// blankIfZero, for a zero number.
QString FormatExportValue(const Variant& value, TFieldType type, const TDataFormats& formats, bool blankIfZero);

// "A/R Payment Item" -> "A R Payment Item": a proposed file name must not
// make folders.
QString SlashesToSpaces(QString name);
