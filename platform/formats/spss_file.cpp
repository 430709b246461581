/*
 * Reads SPSS cases into an import grid and writes a listing as a system file, both through
 * ReadStat. On reading, ReadStat calls back with the file's counts, then its variables, then the
 * values; the callbacks share one TReadState, which settles the column kinds before values arrive
 * and keeps the first fault until the parse has returned and ReadSpss can throw it. Writing runs
 * the source twice: the first pass measures string widths and counts rows, which the header needs,
 * and the second inserts the values.
 */
#include "platform/formats/spss_file.h"

#include <readstat.h>

#include <QFileInfo>
#include <QSet>
#include <cmath>
#include <memory>

#include "platform/formats/format_support.h"
#include "platform/rtl/datetime.h"

namespace spss_io {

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

// SPSS counts seconds from 14 October 1582, TDateTime days from
// 30 December 1899: 115859 days apart.
constexpr double kEpochDays = 115859.0;
constexpr int kMaxVariables = 32767;
constexpr int kMaxStringBytes = 32767;

// Decides how a column's values are converted. SPSS stores dates and times as plain doubles, which
// only the variable's format tells apart from numbers; Date and DateTime shift by kEpochDays, Time
// has no epoch.
enum class TKind : uint8_t { Text, Number, Date, Time, DateTime };

// Matches prefixes, since a format name carries a width after it, such as DATE11 or TIME8. The
// order matters: DATETIME20 also starts with DATE, so the date-time test must come first. A null
// format, or one not listed such as F8.2, gives Number.
TKind KindOfFormat(const char* format) {
  if (!format) return TKind::Number;
  const QByteArray f = QByteArray(format).toUpper();
  if (f.startsWith("DATETIME") || f.startsWith("YMDHMS") || f.startsWith("MTIME")) return TKind::DateTime;
  if (f.startsWith("DTIME") || f.startsWith("TIME")) return TKind::Time;
  if (f.startsWith("DATE") || f.startsWith("ADATE") || f.startsWith("EDATE") || f.startsWith("SDATE") ||
      f.startsWith("JDATE") || f.startsWith("QYR") || f.startsWith("MOYR") || f.startsWith("WKYR"))
    return TKind::Date;
  return TKind::Number;
}

struct TReadState {
  const TImportReadOptions* Options;
  TImportGrid* Grid;
  std::unique_ptr<TCellBudget> Budget;
  std::vector<TKind> Kinds;
  // Variables accepted so far: both the index OnVariable expects next and the width of a row
  // OnValue adds.
  int Variables = 0;
  bool Failed = false;
  EImportError Error{QString(), QString()};

  // Faults inside a callback are kept and the parse is aborted; nothing is
  // thrown through ReadStat's C frames.
  int Fault(const EImportError& e) {
    if (!Failed) {
      Failed = true;
      Error = e;
    }
    // The abort makes ReadStat return an error code of its own, so ReadSpss has to look at Failed
    // before that code.
    return READSTAT_HANDLER_ABORT;
  }
  int Damage(const QString& why) {
    return Fault(EImportError(QStringLiteral("strEInvalidFileFormat"),
                              QStringLiteral("The file \"%1\" cannot be read: %2.").arg(Options->FileName, why)));
  }
};

int OnMetadata(readstat_metadata_t* m, void* ctx) {
  auto* s = static_cast<TReadState*>(ctx);
  const int64_t vars = readstat_get_var_count(m);
  const int64_t rows = readstat_get_row_count(m);
  if (vars < 0 || vars > kMaxVariables) return s->Damage(QStringLiteral("it claims %1 variables").arg(vars));
  try {
    // A row count not known in advance comes as -1 and is passed over here. The minimum of one
    // makes rows count even without variables: 1000 rows of 0 variables take 1000.
    if (rows > 0) s->Budget->Take(rows * std::max<int64_t>(vars, 1));
  } catch (const EImportError& e) {
    return s->Fault(e);
  }
  return READSTAT_HANDLER_OK;
}

// Adds one name and one kind per variable. The index must equal the count so far, which keeps a
// variable's position the same in Names, in Kinds and in a row.
int OnVariable(int index, readstat_variable_t* v, const char*, void* ctx) {
  auto* s = static_cast<TReadState*>(ctx);
  if (index < 0 || index >= kMaxVariables || index != s->Variables)
    return s->Damage(QStringLiteral("its variables are out of order"));
  ++s->Variables;
  const char* name = readstat_variable_get_name(v);
  s->Grid->Names << (name && *name ? QString::fromUtf8(name) : QStringLiteral("Field%1").arg(index + 1));
  s->Kinds.push_back(readstat_variable_get_type_class(v) == READSTAT_TYPE_CLASS_STRING
                         ? TKind::Text
                         : KindOfFormat(readstat_variable_get_format(v)));
  return READSTAT_HANDLER_OK;
}

// A row is made when its first value comes and is filled with nulls, so a missing value needs no
// more than an early return.
int OnValue(int row, readstat_variable_t* v, readstat_value_t value, void* ctx) {
  auto* s = static_cast<TReadState*>(ctx);
  const int column = readstat_variable_get_index(v);
  if (row < 0 || column < 0 || column >= s->Variables)
    return s->Damage(QStringLiteral("a value lies outside the cases"));
  auto& rows = s->Grid->Rows;
  if (static_cast<size_t>(row) >= rows.size()) {
    // Only the row right after the last may be new: with 3 rows held, row 3 is added and row 5
    // refused, as it would leave a gap.
    if (static_cast<size_t>(row) != rows.size()) return s->Damage(QStringLiteral("its cases are out of order"));
    try {
      s->Budget->Take(s->Variables);
    } catch (const EImportError& e) {
      return s->Fault(e);
    }
    rows.emplace_back(static_cast<size_t>(s->Variables), Variant::Null());
  }
  Variant& out = rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
  if (readstat_value_is_system_missing(value) || readstat_value_is_defined_missing(value, v))
    return READSTAT_HANDLER_OK;
  const TKind kind = s->Kinds[static_cast<size_t>(column)];
  try {
    if (readstat_value_type_class(value) == READSTAT_TYPE_CLASS_STRING) {
      const char* t = readstat_string_value(value);
      if (t) {
        // Stops one byte past the limit of 131068, enough to tell an overlong string without
        // scanning all of it. The factor of four leaves room for text that grew when it was turned
        // into UTF-8.
        const size_t n = strnlen(t, kMaxStringBytes * 4 + 1);
        if (n > kMaxStringBytes * 4)
          return s->Damage(QStringLiteral("case %1 holds a string longer than SPSS allows").arg(row + 1));
        // SPSS has no empty string apart from a blank one: blank is empty.
        if (n > 0) out = Text(QString::fromUtf8(t, static_cast<qsizetype>(n)));
      }
      return READSTAT_HANDLER_OK;
    }
    double d = 0;
    switch (readstat_value_type(value)) {
      case READSTAT_TYPE_INT8: d = readstat_int8_value(value); break;
      case READSTAT_TYPE_INT16: d = readstat_int16_value(value); break;
      case READSTAT_TYPE_INT32: d = readstat_int32_value(value); break;
      case READSTAT_TYPE_FLOAT: d = readstat_float_value(value); break;
      default: d = readstat_double_value(value);
    }
    out = Number(d, s->Options->FileName, row + 1, column + 1);
    if (kind == TKind::Date || kind == TKind::DateTime || kind == TKind::Time) {
      // Seconds become days: 13166064000 / 86400 is 152385, less 115859 gives 36526, which is 1
      // January 2000. A time has no epoch to take off, so 45000 becomes about 0.5208, or 12:30.
      const double days = d / 86400.0 - (kind == TKind::Time ? 0.0 : kEpochDays);
      // A date SPSS itself would show: from 1582 to the year 9999.
      if (days < -115859.0 || days > 2958465.0)
        return s->Damage(QStringLiteral("case %1 holds a date out of range").arg(row + 1));
      out = Variant(TDateTime{days});
    }
  } catch (const EImportError& e) {
    return s->Fault(e);
  }
  return READSTAT_HANDLER_OK;
}

// ---------------------------------------------------------------------------
// Writing.

ssize_t OnWrite(const void* data, size_t len, void* ctx) {
  auto* file = static_cast<TExportFile*>(ctx);
  // ReadStat's C frames lie between this callback and WriteSpss, so an exception of whatever type
  // has to end here and become a return code.
  try {
    file->Write(static_cast<const char*>(data), static_cast<qint64>(len));
  } catch (...) {
    return -1;  // ReadStat gives up; the error is met again at Commit
  }
  return static_cast<ssize_t>(len);
}

// Replaces what is not allowed, mends the first character, drops trailing dots and underscores,
// cuts to size, then makes the name unique. The title "2nd sale %" becomes 2nd_sale__, then
// V2nd_sale__, then V2nd_sale. The caller must pass the same set for all columns of a file, or
// duplicates go unnoticed.
QByteArray VariableName(const QString& title, QSet<QString>& used) {
  // A letter (or @, #, $) first, then letters, digits and . _ $ # @; 64
  // bytes at most; unique without regard to case.
  QString n;
  for (QChar c : title) n += (c.isLetterOrNumber() || QStringLiteral("._$#@").contains(c)) ? c : QChar(u'_');
  if (n.isEmpty() || !(n[0].isLetter() || n[0] == u'@' || n[0] == u'#' || n[0] == u'$')) n.prepend(u'V');
  while (n.endsWith(u'.') || n.endsWith(u'_')) n.chop(1);
  if (n.isEmpty()) n = QStringLiteral("V");
  auto fit = [](QString s) {
    while (s.toUtf8().size() > 64) s.chop(1);
    return s;
  };
  QString unique = fit(n);
  // Cutting to 60 characters first makes room for the suffix. After a column Sales, the title
  // SALES is already taken in upper case and becomes SALES2, and the next one SALES3.
  for (int i = 2; used.contains(unique.toUpper()); ++i) unique = fit(n.left(60)) + QString::number(i);
  used.insert(unique.toUpper());
  return unique.toUtf8();
}

void ReadSpss(const TImportReadOptions& o, TImportGrid& grid) {
  CheckFile(o);
  TReadState state{&o, &grid, std::make_unique<TCellBudget>(o), {}, 0, false, EImportError(QString(), QString())};
  std::unique_ptr<readstat_parser_t, void (*)(readstat_parser_t*)> parser(readstat_parser_init(), readstat_parser_free);
  if (!parser)
    Fail(QStringLiteral("strEOutOfMemory"), QStringLiteral("No memory is left to read \"%1\".").arg(o.FileName));
  readstat_set_metadata_handler(parser.get(), OnMetadata);
  readstat_set_variable_handler(parser.get(), OnVariable);
  readstat_set_value_handler(parser.get(), OnValue);
  const QByteArray path = QFile::encodeName(o.FileName);
  const bool portable = QFileInfo(o.FileName).suffix().compare(QStringLiteral("por"), Qt::CaseInsensitive) == 0;
  readstat_error_t rc = portable ? readstat_parse_por(parser.get(), path.constData(), &state)
                                 : readstat_parse_sav(parser.get(), path.constData(), &state);
  // A file named otherwise may still be the other kind.
  if (rc != READSTAT_OK && !state.Failed && grid.Names.isEmpty() && grid.Rows.empty()) {
    // The other parser may run only while nothing was collected, as its names and rows would be
    // appended to those already there.
    rc = portable ? readstat_parse_sav(parser.get(), path.constData(), &state)
                  : readstat_parse_por(parser.get(), path.constData(), &state);
  }
  // Comes before rc, which after a fault in a callback would say only that the parse was aborted.
  if (state.Failed) throw state.Error;
  if (rc == READSTAT_ERROR_MALLOC) TooLarge(o.FileName, QStringLiteral("needs more memory than is left"));
  if (rc != READSTAT_OK) Damaged(o.FileName, QString::fromUtf8(readstat_error_message(rc)));
  for (auto& row : grid.Rows) row.resize(static_cast<size_t>(grid.Names.size()), Variant::Null());
}

// Relies on both runs of the source giving the same rows: the widths and the row count found by
// the first go into the header before the second inserts a value.
void WriteSpss(TExportSource& source, const TExportOptions& o, TExportFile& file, const TExportProgress& progress,
               TExportResult& result) {
  const auto& cols = source.Columns();
  if (cols.empty() || static_cast<int>(cols.size()) > kMaxVariables)
    throw EExportError(QStringLiteral("An SPSS file holds 1 to %1 variables; the listing has %2.")
                           .arg(kMaxVariables)
                           .arg(cols.size())
                           .toStdU16String());
  // Numbers and dates keep their kind; the rest is text, as wide as its
  // longest value in UTF-8, measured first. The cases are counted too, as
  // the header names their number.
  std::vector<TKind> kinds(cols.size());
  // Starts at 1, so a text column that is blank throughout still gets a string variable with a
  // width.
  std::vector<int> widths(cols.size(), 1);
  for (size_t i = 0; i < cols.size(); ++i) {
    const TFieldType t = cols[i].Type;
    kinds[i] = t == TFieldType::ftDate       ? TKind::Date
               : t == TFieldType::ftTime     ? TKind::Time
               : t == TFieldType::ftDateTime ? TKind::DateTime
               : IsNumberType(t)             ? TKind::Number
                                             : TKind::Text;
  }
  int64_t rows = 0;
  {
    std::vector<Variant> row;
    TRowLoop measure(source, {});
    while (measure.Next(row)) {
      ++rows;
      for (size_t i = 0; i < cols.size(); ++i) {
        if (kinds[i] != TKind::Text) continue;
        const int n =
            static_cast<int>(FormatExportValue(row[i], cols[i].Type, o.Formats, o.BlankIfZero).toUtf8().size());
        if (n > kMaxStringBytes)
          throw EExportError(QStringLiteral("Row %1, column \"%2\" is longer than the %3 bytes an SPSS string holds.")
                                 .arg(measure.Done())
                                 .arg(cols[i].Title)
                                 .arg(kMaxStringBytes)
                                 .toStdU16String());
        widths[i] = std::max(widths[i], n);
      }
    }
  }
  // Keeps the cast to long in the begin call lossless where long has 32 bits, as on Windows.
  if (rows > INT32_MAX) throw EExportError(u"An SPSS file holds fewer cases than the listing has rows.");
  std::unique_ptr<readstat_writer_t, void (*)(readstat_writer_t*)> writer(readstat_writer_init(), readstat_writer_free);
  if (!writer) file.Fail(QStringLiteral("no memory is left"));
  auto check = [&](readstat_error_t rc, const QString& what) {
    if (rc != READSTAT_OK) file.Fail(what + QStringLiteral(": ") + QString::fromUtf8(readstat_error_message(rc)));
  };
  check(readstat_set_data_writer(writer.get(), OnWrite), QStringLiteral("the file cannot be started"));
  std::vector<readstat_variable_t*> vars;
  QSet<QString> used;
  for (size_t i = 0; i < cols.size(); ++i) {
    const QByteArray name = VariableName(cols[i].Title, used);
    readstat_variable_t* v = kinds[i] == TKind::Text
                                 ? readstat_add_variable(writer.get(), name.constData(), READSTAT_TYPE_STRING,
                                                         static_cast<size_t>(widths[i]))
                                 : readstat_add_variable(writer.get(), name.constData(), READSTAT_TYPE_DOUBLE, 0);
    if (!v) file.Fail(QStringLiteral("the variable \"%1\" cannot be made").arg(cols[i].Title));
    const QByteArray label = cols[i].Title.toUtf8();
    if (label != name) readstat_variable_set_label(v, label.constData());
    // KindOfFormat goes by these formats when the file is read again; without them the columns
    // would come back as plain numbers. The widths fit dd-mmm-yyyy, hh:mm:ss, and both with a
    // space between: 11 + 1 + 8 = 20.
    switch (kinds[i]) {
      case TKind::Date: readstat_variable_set_format(v, "DATE11"); break;
      case TKind::Time: readstat_variable_set_format(v, "TIME8"); break;
      case TKind::DateTime: readstat_variable_set_format(v, "DATETIME20"); break;
      default: break;
    }
    vars.push_back(v);
  }
  check(readstat_begin_writing_sav(writer.get(), &file, static_cast<long>(rows)),
        QStringLiteral("the file cannot be started"));
  // Validation goes by the format the writer was bound to in the call above, so it cannot come
  // earlier.
  for (size_t i = 0; i < cols.size(); ++i)
    check(readstat_validate_variable(writer.get(), vars[i]),
          QStringLiteral("the variable \"%1\" is not valid").arg(cols[i].Title));
  std::vector<Variant> row;
  TRowLoop loop(source, progress);
  int64_t written = 0;
  while (loop.Next(row)) {
    // Tested before the row is begun, so no more rows are written than the header names; too few
    // are caught after the loop.
    if (++written > rows) throw EExportError(u"The listing changed while it was written.");
    check(readstat_begin_row(writer.get()), QStringLiteral("row %1 cannot be written").arg(loop.Done()));
    for (size_t i = 0; i < cols.size(); ++i) {
      const Variant& v = row[i];
      const bool blank = v.IsNullOrEmpty() || (o.BlankIfZero && v.IsNumeric() && v.AsDouble() == 0);
      readstat_error_t rc = READSTAT_OK;
      switch (kinds[i]) {
        case TKind::Text: {
          const QByteArray s = FormatExportValue(v, cols[i].Type, o.Formats, o.BlankIfZero).toUtf8();
          rc = blank ? readstat_insert_missing_value(writer.get(), vars[i])
                     : readstat_insert_string_value(writer.get(), vars[i], s.constData());
          break;
        }
        case TKind::Number:
          rc = blank ? readstat_insert_missing_value(writer.get(), vars[i])
                     : readstat_insert_double_value(writer.get(), vars[i], ExportNumber(v, loop.Done(), cols[i].Title));
          break;
        default: {
          if (blank) {
            rc = readstat_insert_missing_value(writer.get(), vars[i]);
            break;
          }
          double days = v.AsDateTime().Value;
          if (kinds[i] == TKind::Time)
            days = TimeOf(v.AsDateTime()).Value;
          else
            days += kEpochDays;
          // Rounded to whole milliseconds, since a time of day is seldom an exact binary fraction
          // of a day: 0.1 days has to come out as 8640 seconds, not a hair beside it.
          rc = readstat_insert_double_value(writer.get(), vars[i], std::round(days * 86400.0 * 1000.0) / 1000.0);
        }
      }
      check(rc, QStringLiteral("row %1, column \"%2\" cannot be written").arg(loop.Done()).arg(cols[i].Title));
    }
    check(readstat_end_row(writer.get()), QStringLiteral("row %1 cannot be written").arg(loop.Done()));
  }
  if (written != rows) throw EExportError(u"The listing changed while it was written.");
  check(readstat_end_writing(writer.get()), QStringLiteral("the file cannot be finished"));
  result.Rows = loop.Done();
}

}  // namespace spss_io

// The entry points, outside the namespace that keeps the helpers' names
// apart from the other readers' in a batched build.
void ReadSpss(const TImportReadOptions& o, TImportGrid& grid) { spss_io::ReadSpss(o, grid); }
void WriteSpss(TExportSource& source, const TExportOptions& o, TExportFile& file, const TExportProgress& progress,
               TExportResult& result) {
  spss_io::WriteSpss(source, o, file, progress, result);
}
