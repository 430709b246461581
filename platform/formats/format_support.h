#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "platform/formats/export_writer.h"
#include "platform/formats/import_reader.h"

// What the readers and writers of the database, worksheet, statistics and
// document formats share: the wizard's errors, the bounds every file from
// outside is held to, and the row loop of an export.
namespace format_support {

// EImportError with the wizard's key.
[[noreturn]] void Fail(const QString& key, const QString& message);
// "strEInvalidFileFormat": the file is damaged or not of its format.
[[noreturn]] void Damaged(const QString& file, const QString& why);
// "strEOutOfMemory": the file holds more than is imported at once.
[[noreturn]] void TooLarge(const QString& file, const QString& what);

// The file must exist, be a file, not be empty and not exceed the size
// bound; its size. For readers whose library opens the file by name.
int64_t CheckFile(const TImportReadOptions& o);
// The whole file, after the same checks.
QByteArray ReadFile(const TImportReadOptions& o);

// Counts cells as rows are added, against the bound.
class TCellBudget {
 public:
  explicit TCellBudget(const TImportReadOptions& o) : left_(o.MaxCells), file_(o.FileName) {}
  void Take(int64_t cells);

 private:
  int64_t left_;
  QString file_;
};

// A number read from a file as a value: one that is not finite (a stored
// NaN or infinity, an error cell) is no value anyone typed, and refuses
// the file naming its row and column (both from 1).
Variant Number(double value, const QString& file, int64_t row, int64_t column);

// Text as a value.
inline Variant Text(const QString& s) { return Variant(s.toStdU16String()); }

// Text bytes of a code page as a value, checked like the other readers'
// text (an undecodable byte refuses the file).
QString Decode(const QByteArray& bytes, int codePage);

// The code page a legacy format's text is written in when the wizard's
// choice is UTF-8, which those formats cannot hold.
inline int LegacyCodePage(int codePage) { return codePage == 65001 ? 1252 : codePage; }

// TDateTime day counts and the calendar dates of other epochs.
double DaysFromCivil(int year, int month, int day);

// ---------------------------------------------------------------------------
// Export.

// Reads the source once through, asking the progress callback between rows
// (false cancels: EAbort).
class TRowLoop {
 public:
  TRowLoop(TExportSource& source, const TExportProgress& progress);
  bool Next(std::vector<Variant>& row);
  int64_t Done() const { return done_; }

 private:
  TExportSource& source_;
  TExportProgress progress_;
  int64_t done_ = 0;
};

// Text in a code page; EExportError naming the row (0: the titles) and
// column when the page lacks a character.
QByteArray Encode(const QString& s, int codePage, int64_t row, const QString& column);

bool IsNumberType(TFieldType t);
bool IsDateType(TFieldType t);

// A number of the export as a double; EExportError for one a format cannot
// hold (not finite).
double ExportNumber(const Variant& v, int64_t row, const QString& column);

}  // namespace format_support
