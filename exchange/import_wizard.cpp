/*
 * Brings the rows of an outside file into a dataset and puts a window of six pages in front of
 * that work. Data goes one way: the grid read from the file is cut by SelectRows into columns and
 * rows, RunImport turns the values of a row into field values through ConvertImportValue, then
 * finds, edits, appends or deletes the record, inside a transaction when one is supplied. The
 * window keeps no specification object: Spec() builds one from the controls, SetSpec() writes one
 * back, and the ini functions store it under a name. The source read from the file is held in
 * source_, and sourceRead_ tells whether it may be used again, so ReadSource() has to succeed
 * before the mapping, preview or run relies on it.
 */
#include "exchange/import_wizard.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <optional>

#include "exchange/exchange_texts.h"
#include "exchange/import_wizard_builder.h"
#include "exchange/import_wizard_expression.h"
#include "platform/data/dataset.h"
#include "platform/formats/odbc_source.h"
#include "platform/data/fields.h"
#include "platform/lang/message_service.h"
#include "platform/lang/text_table.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/text.h"
#include "platform/ui/busy_cursor.h"
#include "platform/ui/form_font.h"
#include "platform/ui/guard.h"

namespace {

std::u16string U16(const QString& s) { return s.toStdU16String(); }

// Takes in the types of IsIntegerType as well. Converted asks this first and splits off the whole
// numbers inside that branch, so an integer type missing here would end in its final refusal.
bool IsNumberType(TFieldType t) {
  switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftLargeint:
    case TFieldType::ftAutoInc:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD: return true;
    default: return false;
  }
}

bool IsIntegerType(TFieldType t) {
  return t == TFieldType::ftSmallint || t == TFieldType::ftInteger || t == TFieldType::ftWord ||
         t == TFieldType::ftLargeint || t == TFieldType::ftAutoInc;
}

// Text for these types is stored untrimmed and checked for length. A ftGuid field counts as text,
// so its value goes in as written.
bool IsTextType(TFieldType t) {
  return t == TFieldType::ftString || t == TFieldType::ftWideString || t == TFieldType::ftFixedChar ||
         t == TFieldType::ftFixedWideChar || t == TFieldType::ftMemo || t == TFieldType::ftWideMemo ||
         t == TFieldType::ftGuid;
}

// Being noreturn lets Converted end on a call to this without returning a value. The three texts
// go to one arg() call, which fills them in one pass, so a "%2" inside the imported text stays as
// it is.
[[noreturn]] void NoConvert(const QString& text, const TField& field, const char* kind) {
  throw EConvertError(
      U16(QStringLiteral("\"%1\" is not a valid %2 for the field %3.").arg(text, QLatin1String(kind), field.FieldName())));
}

// Pads to two digits: 7 gives "07", 12 stays "12".
QString Two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// A date text by a "dd/mm/yyyy"-style picture: d, m, y runs and literal
// characters between them.
bool DateByPicture(const QString& text, const QString& picture, TDateTime& out) {
  // The picture becomes a regular expression, and order remembers which part each capture holds.
  // "dd/mm/yyyy" gives ^(\d{1,2})/(\d{1,2})/(\d{4})$ with the order d, m, y. The result is false
  // when the text does not match or the parts make no date.
  QString re;
  QList<QChar> order;
  for (qsizetype i = 0; i < picture.size();) {
    const QChar c = picture[i].toLower();
    // Equal characters are taken as one run, whatever their case, so "MM" and "mm" mean the same.
    qsizetype run = 1;
    while (i + run < picture.size() && picture[i + run].toLower() == c) ++run;
    if (c == u'd' || c == u'm' || c == u'y') {
      // Four or more y demand exactly four digits, fewer allow one or two. Days and months take
      // one or two digits however long their run, so "5/3/2024" matches "dd/mm/yyyy".
      re += c == u'y' && run >= 4 ? QStringLiteral("(\\d{4})") : QStringLiteral("(\\d{1,2})");
      order << c;
    } else {
      // Escaped because a separator such as "." would otherwise match any character.
      re += QRegularExpression::escape(picture.mid(i, run));
    }
    i += run;
  }
  const QRegularExpression rx(QStringLiteral("^") + re + QStringLiteral("$"));
  const auto m = rx.match(text);
  // A picture must have exactly three runs of d, m or y. This also turns away an empty picture and
  // keeps the loop below inside order.
  if (!m.hasMatch() || order.size() != 3) return false;
  int d = 0, mo = 0, y = 0;
  for (int k = 0; k < 3; ++k) {
    // A year of one or two digits is placed between 1950 and 2049: 49 gives 2049, 50 gives 2000 +
    // 50 - 100 = 1950, and 99 gives 1999. Four digits are taken as they stand.
    const int v = m.captured(k + 1).toInt();
    if (order[k] == u'd') d = v;
    else if (order[k] == u'm') mo = v;
    else y = m.captured(k + 1).size() <= 2 ? 2000 + v - (v >= 50 ? 100 : 0) : v;
  }
  return TryEncodeDate(y, mo, d, out);
}

// Splits off a time first, then tries the rest as a date by up to three pictures: the custom one,
// the ISO one, and one built from the date order and separator. The first that yields a real date
// wins, so the custom picture decides where a text could be read in two ways. On false, out is
// left alone.
bool ParseDateTime(QString text, const TImportFormats& f, TDateTime& out) {
  text = text.trimmed();
  // The time after the date (a blank between them), or a time alone.
  TDateTime time{0};
  const QString ts = QRegularExpression::escape(f.TimeSeparator.isNull() ? QStringLiteral(":") : QString(f.TimeSeparator));
  // Capture 1 is the date in front, 2 to 4 are hour, minute and second. "05/03/2024 14:30" gives
  // "05/03/2024", 14, 30 and an empty second, which toInt() below turns into 0. Each %1 is
  // replaced by the escaped separator in a single arg() call.
  const QRegularExpression timeRe(QStringLiteral("^(?:(.*\\S)\\s+)?(\\d{1,2})%1(\\d{1,2})(?:%1(\\d{1,2}))?$").arg(ts));
  QString datePart = text;
  if (const auto m = timeRe.match(text); m.hasMatch()) {
    // A text that has the form of a time but not its values is refused outright; no date picture
    // is tried on it.
    if (!TryEncodeTime(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(), 0, time)) return false;
    datePart = m.captured(1).trimmed();
    // A time alone is a complete value: out then holds the time with no day added.
    if (datePart.isEmpty()) {
      out = time;
      return true;
    }
  }
  TDateTime day;
  // An empty custom picture is passed over and the later ones decide.
  bool ok = !f.CustomDateFormat.isEmpty() && DateByPicture(datePart, f.CustomDateFormat, day);
  // The file's own ISO dates (dBase, XML exports of other programs).
  if (!ok) ok = DateByPicture(datePart, QStringLiteral("yyyy-mm-dd"), day);
  if (!ok) {
    QString picture;
    // Without a separator the parts stand directly together: DMY with four-digit years becomes
    // "ddmmyyyy", and "05032024" reads as 5 March 2024.
    const QString sep = f.DateSeparator.isNull() ? QString() : QString(f.DateSeparator);
    // The choice is strict both ways. With FourDigitYear set, "5/3/24" is refused by the picture
    // built here, and without it "5/3/2024" is.
    const QString y = f.FourDigitYear ? QStringLiteral("yyyy") : QStringLiteral("yy");
    switch (f.DateOrder) {
      case TDateOrder::MDY: picture = "mm" + sep + "dd" + sep + y; break;
      case TDateOrder::DMY: picture = "dd" + sep + "mm" + sep + y; break;
      case TDateOrder::YMD: picture = y + sep + "mm" + sep + "dd"; break;
      case TDateOrder::YDM: picture = y + sep + "dd" + sep + "mm"; break;
      case TDateOrder::DYM: picture = "dd" + sep + y + sep + "mm"; break;
      case TDateOrder::MYD: picture = "mm" + sep + y + sep + "dd"; break;
    }
    ok = DateByPicture(datePart, picture, day);
  }
  if (!ok) return false;
  // A day counts as one whole and a time as a fraction of it, so noon adds 0.5. When no time was
  // found, 0 is added.
  out = TDateTime{day.Value + time.Value};
  return true;
}

}  // namespace

namespace {

// From 0001-01-01 to 9999-12-31: the days a date can name.
constexpr double kFirstDay = -693593.0;
// The bound is exclusive, so that the last day is still accepted at any hour: 2958465.99 passes
// and 2958466 does not.
constexpr double kPastLastDay = 2958466.0;

// For a value that was understood but is too large, too small or not finite, where NoConvert is
// for one that could not be read. Both throw EConvertError, so RunImport reports them alike.
[[noreturn]] void DoesNotFit(const QString& text, const TField& field) {
  throw EConvertError(U16(QStringLiteral("\"%1\" does not fit the field %2.").arg(text, field.FieldName())));
}

// The value's range against the field's: a number or a day the field cannot
// hold is refused here, not left to wrap, saturate or slip past a rule
// (an infinite rate is "above 0").
Variant Fitted(const Variant& v, const TField& field) {
  const TFieldType type = field.DataType();
  // A lambda, so that the text is built for a refusal and not for every value that passes.
  auto text = [&] { return QString::fromStdU16String(v.DescribeForError()); };
  // Must stand before the range checks. A NaN compares false with every bound, so the date test
  // below would let it through.
  if (v.Type() == VarType::Double || v.Type() == VarType::Date) {
    if (!std::isfinite(v.AsDouble())) DoesNotFit(text(), field);
  }
  if (IsIntegerType(type) && v.IsNumeric()) {
    const int64_t n = v.AsInt64();
    // The 32-bit limits stand for ftInteger and ftAutoInc; the other three types replace them. For
    // example, 70000 is refused by a ftWord field with its top of 65535 but accepted by a
    // ftInteger field.
    int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    if (type == TFieldType::ftSmallint) lo = -32768, hi = 32767;
    else if (type == TFieldType::ftWord) lo = 0, hi = 65535;
    else if (type == TFieldType::ftLargeint) lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
    if (n < lo || n > hi) DoesNotFit(text(), field);
  }
  // The limit times 10000 is 9.22337203685477e18, just below the 64-bit maximum of about
  // 9.223372036854775807e18. A value that already has the Currency type is not tested again.
  if ((type == TFieldType::ftCurrency || type == TFieldType::ftBCD) && v.IsNumeric() && v.Type() != VarType::Currency) {
    // What ten-thousandths in 64 bits hold.
    if (std::fabs(v.AsDouble()) >= 922337203685477.0) DoesNotFit(text(), field);
  }
  if ((type == TFieldType::ftDate || type == TFieldType::ftTime || type == TFieldType::ftDateTime) &&
      v.Type() == VarType::Date) {
    const double d = v.AsDouble();
    // Covers dates parsed from text as well as those the file brought typed, since both arrive
    // here as a Date.
    if (d < kFirstDay || d >= kPastLastDay) DoesNotFit(text(), field);
  }
  return v;
}

// Works in two halves: values the file already typed are passed on or turned into text, and
// strings are parsed by the field's type with the formats in f. Ranges of the field are left to
// Fitted, so callers go through ConvertImportValue and not straight to this.
Variant Converted(const Variant& value, const TField& field, const TImportFormats& f) {
  const TFieldType type = field.DataType();
  // Nothing in the file becomes Null whatever the field type, before any parsing could complain
  // about it.
  if (value.IsNullOrEmpty()) return Variant::Null();
  if (value.Type() != VarType::String) {
    // Typed values of the file: numbers, dates and Booleans go as they are;
    // text fields take their text. A number that is not one ("nan", "inf")
    // is refused whatever the field.
    if ((value.Type() == VarType::Double || value.Type() == VarType::Date) && !std::isfinite(value.AsDouble()))
      DoesNotFit(QString::fromStdU16String(value.DescribeForError()), field);
    // A day outside the calendar has no text either.
    if (value.Type() == VarType::Date && (value.AsDouble() < kFirstDay || value.AsDouble() >= kPastLastDay))
      DoesNotFit(QString::fromStdU16String(value.DescribeForError()), field);
    // A typed value for a text field is turned into a string and sent through the whole conversion
    // again, so the field's length limit applies to it too. The second call takes the string
    // branch, so it does not come back here.
    if (IsTextType(type)) {
      QString s;
      if (value.Type() == VarType::Date) {
        // A date is written day first, with a fixed "/" and a full year, whatever the date formats
        // say: 5 March 2024 becomes "05/03/2024". Its time of day is not kept.
        const DateParts d = DecodeDate(value.AsDateTime());
        s = Two(d.Day) + u'/' + Two(d.Month) + u'/' + QString::number(d.Year);
      } else {
        s = QString::fromStdU16String(value.AsString());
      }
      return ConvertImportValue(Variant(U16(s)), field, f);
    }
    // Spreadsheets often hold whole numbers as doubles, so 3.0 is accepted as 3 while 3.5 is
    // refused instead of being rounded.
    if (IsIntegerType(type) && value.Type() == VarType::Double) {
      const double d = value.AsDouble();
      if (d != std::floor(d)) NoConvert(QString::fromStdU16String(value.AsString()), field, "whole number");
      // Below 9e15 a double still represents every whole number exactly, as 2^53 is about
      // 9.007e15. The test has to precede the cast, because casting a double beyond the 64-bit
      // range is undefined.
      if (std::fabs(d) > 9e15) DoesNotFit(QString::fromStdU16String(value.AsString()), field);
      return Variant(static_cast<int64_t>(d));
    }
    // The remaining typed values keep their type, even one that differs from the field's. Fitted
    // still checks their range.
    return value;
  }
  const QString text = QString::fromStdU16String(value.AsString());
  if (IsTextType(type)) {
    // Text is compared and stored with its blanks, so a cell of three blanks stays three blanks in
    // a text field, while the other field types below turn it into Null.
    if (text.isEmpty()) return Variant::Null();
    // A Size() of 0 sets no limit, and the two memo types have none either. Length is counted in
    // UTF-16 units, so a character outside the basic plane counts as two. Too long a text is
    // refused, not cut.
    if (field.Size() > 0 && type != TFieldType::ftMemo && type != TFieldType::ftWideMemo && text.size() > field.Size())
      throw EConvertError(U16(QStringLiteral("\"%1\" is longer than the %2 characters of the field %3.")
                                  .arg(text)
                                  .arg(field.Size())
                                  .arg(field.FieldName())));
    return Variant(U16(text));
  }
  const QString t = text.trimmed();
  if (t.isEmpty()) return Variant::Null();
  if (IsNumberType(type)) {
    // Error messages below quote t, the text as the file has it; n is the working copy that gets
    // rewritten.
    QString n = t;
    if (!f.CurrencyString.isEmpty()) n.remove(f.CurrencyString);
    // Thousand separators must go before the decimal separator is turned into a point. With "."
    // and "," in those roles, "1.234,50" becomes "1234,50" and then "1234.50"; in the other order
    // both points would be removed and 123450 would result.
    if (!f.ThousandSeparator.isNull()) n.remove(f.ThousandSeparator);
    if (f.DecimalSeparator != u'.') n.replace(f.DecimalSeparator, u'.');
    // Taking out a currency string can leave a blank at either end, as "$ 12.50" leaves " 12.50".
    // It has to be gone before the brackets are looked for.
    n = n.trimmed();
    // Accounting negatives: "(12.50)".
    if (n.startsWith(u'(') && n.endsWith(u')')) n = u'-' + n.mid(1, n.size() - 2);
    double d = 0;
    if (!TryStrToFloat(U16(n), d)) NoConvert(t, field, "number");
    if (!std::isfinite(d)) DoesNotFit(t, field);
    // Whole numbers are also read through a double, so "1,000.0" gives 1000 with "," as thousand
    // separator. The 9e15 limit therefore holds for text even when the field is a ftLargeint.
    if (IsIntegerType(type)) {
      if (d != std::floor(d)) NoConvert(t, field, "whole number");
      if (std::fabs(d) > 9e15) DoesNotFit(t, field);
      return Variant(static_cast<int64_t>(d));
    }
    return Variant(d);
  }
  if (type == TFieldType::ftBoolean) {
    // Just the two configured texts are understood, in any case of letters. Another word is
    // refused instead of being taken as false.
    if (t.compare(f.TrueText, Qt::CaseInsensitive) == 0) return Variant(true);
    if (t.compare(f.FalseText, Qt::CaseInsensitive) == 0) return Variant(false);
    NoConvert(t, field, "logical value");
  }
  if (type == TFieldType::ftDate || type == TFieldType::ftTime || type == TFieldType::ftDateTime) {
    TDateTime d;
    if (!ParseDateTime(t, f, d)) NoConvert(t, field, "date");
    return Variant(d);
  }
  // Reached by field types that none of the branches above handle: any text that is not blank is
  // refused for them.
  NoConvert(t, field, "value");
}

}  // namespace

// Both steps are needed: "70000" for a ftSmallint field converts well to the number 70000, and it
// is Fitted that then refuses it. Failures leave as EConvertError, which RunImport completes with
// the row and column.
Variant ConvertImportValue(const Variant& value, const TField& field, const TImportFormats& f) {
  return Fitted(Converted(value, field, f), field);
}

// Cuts the raw grid down to named columns and data rows. Row numbers in the specification count
// from 1. When the grid brings its own names, FieldNameRow is ignored and every grid row is data.
TImportSource SelectRows(const TImportGrid& grid, const TImportSpec& spec) {
  TImportSource out;
  const int columns = grid.Columns();
  size_t first = 0;
  if (!grid.Names.isEmpty()) {
    out.Columns = grid.Names;
    first = spec.FirstRow > 1 ? static_cast<size_t>(spec.FirstRow - 1) : 0;
  } else {
    // A names row of 0, or one past the end of the grid, gives the columns the names Field1,
    // Field2 and so on.
    if (spec.FieldNameRow > 0 && static_cast<size_t>(spec.FieldNameRow) <= grid.Rows.size()) {
      const auto& names = grid.Rows[static_cast<size_t>(spec.FieldNameRow - 1)];
      for (int c = 0; c < columns; ++c) {
        QString n = c < static_cast<int>(names.size()) && !names[static_cast<size_t>(c)].IsNullOrEmpty()
                        ? QString::fromStdU16String(names[static_cast<size_t>(c)].AsString()).trimmed()
                        : QString();
        // A blank or repeated heading gets its position as a name, so "Code", "", "Code" becomes
        // "Code", "Field2", "Field3". Columns are later looked up by name and the lookup stops at
        // the first match, so a repeated heading would hide the later column.
        if (n.isEmpty() || out.Columns.contains(n)) n = QStringLiteral("Field%1").arg(c + 1);
        out.Columns << n;
      }
    } else {
      for (int c = 0; c < columns; ++c) out.Columns << QStringLiteral("Field%1").arg(c + 1);
    }
    // Data cannot start on or above the names row: with names in row 3 and a first row of 2,
    // reading begins at row 4, which is index 3.
    const int firstRow = std::max(spec.FirstRow, spec.FieldNameRow + 1);
    first = static_cast<size_t>(std::max(firstRow, 1) - 1);
  }
  size_t last = grid.Rows.size();
  // LastRow is inclusive and counts from 1, which makes it the exclusive end index as it is: rows
  // 2 to 5 are indexes 1 to 4. A value of 0 means up to the end, and a last row before the first
  // gives no rows.
  if (spec.LastRow > 0) last = std::min(last, static_cast<size_t>(spec.LastRow));
  for (size_t r = first; r < last; ++r) {
    std::vector<Variant> row = grid.Rows[r];
    // Short rows are filled with Null and long ones cut, so that RunImport and the preview can
    // index a row by any column number without checking its length.
    row.resize(static_cast<size_t>(out.Columns.size()), Variant::Null());
    out.Rows.push_back(std::move(row));
  }
  return out;
}

// Pairs a field with the first column that bears its name or its display name, whatever the case.
// Fields without a match are left out of the result, and one column may serve several fields.
QHash<QString, QString> AutoMapping(const TDataSet& target, const QStringList& columns) {
  QHash<QString, QString> m;
  for (int i = 0; i < target.Fields().Count(); ++i) {
    const TField& f = *target.Fields()[i];
    // RunImport skips fields of other kinds, so proposing a column for them would have no effect.
    if (f.FieldKind() != fkData) continue;
    for (const QString& c : columns)
      if (c.compare(f.FieldName(), Qt::CaseInsensitive) == 0 || c.compare(f.DisplayName(), Qt::CaseInsensitive) == 0) {
        m.insert(f.FieldName(), c);
        break;
      }
  }
  return m;
}

// Settles first where each field's value comes from, then handles the rows one by one: convert
// everything, find the record by its key, write. Unusable mappings and values leave as
// EImportError; a record that cannot be written ends the run with a Failed result and a call to
// OnRowError. Callers have to deal with both ways.
TImportStatistics RunImport(TDataSet& target, const QString& keyField, const TImportSpec& spec,
                            const TImportSource& source, const TImportRunHooks& hooks) {
  TImportStatistics s;
  // The mapped fields and where their values come from: a source column, or
  // an expression over the row (which takes the place of a column).
  struct Pair {
    // The field belongs to the dataset and is just pointed to. Column is -1 when Expression is
    // set, so Expression must be tested before Column is used as an index.
    TField* Field;
    int Column;
    std::unique_ptr<TImportExpression> Expression;
  };
  std::vector<Pair> pairs;
  // Index into pairs, and so into row, of the entry that fills the key field; -1 as long as none
  // does.
  int keyPair = -1;
  auto isKey = [&](const TField* f) { return f->FieldName().compare(keyField, Qt::CaseInsensitive) == 0; };
  // Expressions are built before the transaction begins, so one that throws while being built
  // leaves nothing to undo. A blank expression is ignored and the field's mapping counts.
  for (auto it = spec.Expressions.begin(); it != spec.Expressions.end(); ++it) {
    TField* f = target.FindField(it.key());
    if (!f || f->FieldKind() != fkData || it.value().trimmed().isEmpty()) continue;
    if (isKey(f)) keyPair = static_cast<int>(pairs.size());
    pairs.push_back({f, -1, std::make_unique<TImportExpression>(it.value(), source, spec.Formats, hooks.Lookups)});
  }
  for (auto it = spec.Mapping.begin(); it != spec.Mapping.end(); ++it) {
    TField* f = target.FindField(it.key());
    const int c = static_cast<int>(source.Columns.indexOf(it.value()));
    // A mapping whose field or column does not exist here is dropped without a message, which lets
    // a stored specification be used on a file with fewer columns.
    if (!f || c < 0 || f->FieldKind() != fkData) continue;
    // A field with a real expression must not get a second entry, or the column's value would be
    // written over the computed one.
    if (spec.Expressions.contains(it.key()) && !spec.Expressions.value(it.key()).trimmed().isEmpty()) continue;
    if (isKey(f)) keyPair = static_cast<int>(pairs.size());
    pairs.push_back({f, c, nullptr});
  }
  if (pairs.empty())
    throw EImportError(QStringLiteral("strMappingsNotDefined"), QStringLiteral("No column of the file is mapped onto a field."));
  // Append needs no key, as it looks for no existing record. The other modes would have nothing to
  // match rows by.
  if (keyPair < 0 && spec.Mode != TImportMode::Append)
    throw EImportError(QStringLiteral("strMappingsNotDefined"),
                       QStringLiteral("The key field %1 is not mapped; rows cannot be matched.").arg(keyField));

  // One transaction for the run: the first row that cannot be written ends
  // it, and what was written before goes with it.
  std::unique_ptr<TImportTransaction> transaction = hooks.BeginTransaction ? hooks.BeginTransaction() : nullptr;
  // Ends the transaction by destroying it without a commit. The counts of written rows go back to
  // 0 with it, while TotalCount, TotalSkipped and ErrorCount stay to tell how far the run came.
  auto rollBack = [&] {
    // Without a transaction the rows written so far remain in the table, so their counts must
    // remain too.
    if (!transaction) return;
    transaction.reset();
    s.TotalAdded = s.TotalUpdated = s.TotalDeleted = s.TotalImported = 0;
    // Rows of the dataset may still show what is gone.
    if (target.Active()) target.Refresh();
  };

  s.Result = TImportResult::Success;
  // One buffer serves all rows and runs parallel to pairs. Every slot is overwritten for each row
  // before anything is written from it.
  std::vector<Variant> row(pairs.size());
  for (size_t r = 0; r < source.Rows.size(); ++r) {
    // Asked before each row, so the counts it sees are those of the rows already finished.
    // Answering false undoes the run and returns Cancelled.
    if (hooks.Progress && !hooks.Progress(s)) {
      rollBack();
      s.Result = TImportResult::Cancelled;
      return s;
    }
    // Counted before the values are computed, as expressions receive s: during the first row
    // TotalCount is already 1. The preview imitates this.
    ++s.TotalCount;
    // The row's values, each converted to its field and held to its range.
    for (size_t i = 0; i < pairs.size(); ++i) {
      // All values are converted before the dataset is touched, so a bad value never leaves a
      // record half edited.
      const Pair& p = pairs[i];
      const QString from = p.Expression ? p.Field->FieldName() : source.Columns[p.Column];
      try {
        const Variant v = p.Expression ? p.Expression->Evaluate(source.Rows[r], s)
                                       : source.Rows[r][static_cast<size_t>(p.Column)];
        row[i] = ConvertImportValue(v, *p.Field, spec.Formats);
      } catch (const EConvertError& e) {
        ++s.ErrorCount;
        rollBack();
        // The row number counts within the selected data, not within the file: with data from row
        // 2 on, the file's second row is reported as row 1.
        throw EImportError(QStringLiteral("strEInvalidFileFormat"),
                           QStringLiteral("Row %1, column \"%2\": %3").arg(r + 1).arg(from, QString::fromStdU16String(e.Message())));
      } catch (const EImportError& e) {
        // An expression's failure keeps its own message key, so the user is told the real reason;
        // just the place is added to the text.
        ++s.ErrorCount;
        rollBack();
        throw EImportError(e.Key, QStringLiteral("Row %1, field \"%2\": %3").arg(r + 1).arg(from, QString::fromStdU16String(e.Message())));
      }
    }
    try {
      bool found = false;
      // A row with an empty key is not searched for and counts as not found. It is then skipped by
      // Delete and Update, and added as a new record by the modes that append.
      if (keyPair >= 0 && !row[static_cast<size_t>(keyPair)].IsNullOrEmpty())
        found = target.Locate(pairs[static_cast<size_t>(keyPair)].Field->FieldName(), row[static_cast<size_t>(keyPair)], {});
      // Handled apart because no values are written: a match is deleted and the row is finished.
      if (spec.Mode == TImportMode::Delete) {
        if (!found) {
          ++s.TotalSkipped;
          continue;
        }
        target.Delete();
        ++s.TotalDeleted;
        ++s.TotalImported;
        continue;
      }
      if (found && spec.Mode == TImportMode::Append) {
        // A code already there is added again: the table's own rule says no.
        found = false;
      }
      if (!found && spec.Mode == TImportMode::Update) {
        ++s.TotalSkipped;
        continue;
      }
      // By now found means that the record is to be changed. Locate has made it the current one,
      // so Edit works on it without a further search.
      if (found) target.Edit();
      else target.Append();
      // Every mapped field is set, including the key and including Null values, so an empty cell
      // clears what an existing record held.
      for (size_t i = 0; i < pairs.size(); ++i) pairs[i].Field->SetValue(row[i]);
      target.Post();
      ++(found ? s.TotalUpdated : s.TotalAdded);
      ++s.TotalImported;
    } catch (const Exception& e) {
      // The pending edit has to be dropped first, because the rollback refreshes the dataset and
      // must not meet a half-filled record.
      if (target.State() == dsEdit || target.State() == dsInsert) target.Cancel();
      ++s.ErrorCount;
      s.Result = TImportResult::Failed;
      rollBack();
      // Called after the rollback, so that a message is not raised in the middle of an open
      // transaction. An EAbort stays silent but still makes the run Failed.
      if (!dynamic_cast<const EAbort*>(&e) && hooks.OnRowError) hooks.OnRowError(e);
      return s;
    }
  }
  // The single place where the work becomes permanent. If Commit throws, the transaction object is
  // destroyed on the way out and the exception goes to the caller.
  if (transaction) transaction->Commit();
  return s;
}

// ---------------------------------------------------------------------------
// Specifications.

void SaveImportSpec(const QString& file, const QString& name, const TImportSpec& spec) {
  QSettings ini(file, QSettings::IniFormat);
  // The old group is removed first, or mappings dropped since the last save would live on in the
  // file. The name must not be empty, since QSettings then removes everything in the current
  // group.
  ini.remove(name);
  ini.beginGroup(name);
  const TImportReadOptions& r = spec.Read;
  // Enums are stored as their numbers and cast back by LoadImportSpec, so reordering their values
  // would change the meaning of files already written.
  ini.setValue("Format", static_cast<int>(r.Format));
  // A data source's password is not kept on disk.
  ini.setValue("FileName", r.Format == TImportFormat::Odbc ? OdbcWithoutPassword(r.FileName) : r.FileName);
  ini.setValue("TableName", r.TableName);
  ini.setValue("CodePage", r.CodePage);
  ini.setValue("FixedWidth", r.FixedWidth);
  // Stored as one text: the breaks 5, 12 and 20 become "5,12,20".
  QStringList breaks;
  for (int b : r.Breaks) breaks << QString::number(b);
  ini.setValue("Breaks", breaks.join(u','));
  ini.setValue("Separator", QString(r.Separator));
  ini.setValue("Qualifier", QString(r.Qualifier));
  ini.setValue("SheetName", r.SheetName);
  ini.setValue("FieldNameRow", spec.FieldNameRow);
  ini.setValue("FirstRow", spec.FirstRow);
  ini.setValue("LastRow", spec.LastRow);
  const TImportFormats& f = spec.Formats;
  ini.setValue("DateOrder", static_cast<int>(f.DateOrder));
  ini.setValue("DateSeparator", QString(f.DateSeparator));
  ini.setValue("TimeSeparator", QString(f.TimeSeparator));
  ini.setValue("FourDigitYear", f.FourDigitYear);
  ini.setValue("LeadingZerosInDate", f.LeadingZerosInDate);
  ini.setValue("CustomDateFormat", f.CustomDateFormat);
  ini.setValue("ThousandSeparator", QString(f.ThousandSeparator));
  ini.setValue("DecimalSeparator", QString(f.DecimalSeparator));
  ini.setValue("CurrencyString", f.CurrencyString);
  ini.setValue("TrueText", f.TrueText);
  ini.setValue("FalseText", f.FalseText);
  ini.setValue("Mode", static_cast<int>(spec.Mode));
  // Both mappings are groups inside the specification's own group, with the field names as keys.
  // Each beginGroup needs its endGroup, or later keys would land one level too deep.
  ini.beginGroup("Mapping");
  for (auto it = spec.Mapping.begin(); it != spec.Mapping.end(); ++it) ini.setValue(it.key(), it.value());
  ini.endGroup();
  ini.beginGroup("Expressions");
  for (auto it = spec.Expressions.begin(); it != spec.Expressions.end(); ++it) ini.setValue(it.key(), it.value());
  ini.endGroup();
  ini.endGroup();
  // QSettings may delay writing, so the status says something about the file only after sync().
  ini.sync();
  if (ini.status() != QSettings::NoError)
    throw EImportError(QStringLiteral("strFileCreateError"), QStringLiteral("Cannot write the file \"%1\".").arg(file));
}

// Fills a local specification and hands it over at the very end. When the name is unknown the
// result is false and spec keeps what it held.
bool LoadImportSpec(const QString& file, const QString& name, TImportSpec& spec) {
  QSettings ini(file, QSettings::IniFormat);
  if (name.isEmpty() || !ini.childGroups().contains(name)) return false;
  ini.beginGroup(name);
  TImportSpec s;
  // A missing key gives the default, while a key stored empty gives a null character, meaning that
  // no such separator is used.
  auto ch = [&](const char* key, QChar def) {
    const QString v = ini.value(key, QString(def)).toString();
    return v.isEmpty() ? QChar() : v[0];
  };
  // Values out of range (a hand-edited file) fall back to the defaults.
  const int format = ini.value("Format", 0).toInt();
  s.Read.Format = format >= 0 && format <= static_cast<int>(TImportFormat::Spss) ? static_cast<TImportFormat>(format)
                                                                                  : TImportFormat::Text;
  s.Read.FileName = ini.value("FileName").toString();
  s.Read.TableName = ini.value("TableName").toString();
  const int page = ini.value("CodePage", 65001).toInt();
  // Just these four pages are in the wizard's list; with another number the list would have no
  // entry to show.
  s.Read.CodePage = (page == 1252 || page == 950 || page == 936) ? page : 65001;
  s.Read.FixedWidth = ini.value("FixedWidth", false).toBool();
  // Parts that are not numbers become 0 in toInt() and are dropped together with negative and very
  // large ones.
  for (const QString& b : ini.value("Breaks").toString().split(u',', Qt::SkipEmptyParts))
    if (b.toInt() > 0 && b.toInt() < 100000) s.Read.Breaks.push_back(b.toInt());
  s.Read.Separator = ch("Separator", u',');
  s.Read.Qualifier = ch("Qualifier", u'"');
  s.Read.SheetName = ini.value("SheetName").toString();
  // A names row of 0 means that there is none, and a last row of 0 means that there is no limit,
  // so 0 is allowed for both. The first row starts at 1.
  s.FieldNameRow = std::max(0, ini.value("FieldNameRow", 1).toInt());
  s.FirstRow = std::max(1, ini.value("FirstRow", 2).toInt());
  s.LastRow = std::max(0, ini.value("LastRow", 0).toInt());
  const int order = ini.value("DateOrder", 1).toInt();
  s.Formats.DateOrder = order >= 0 && order <= 5 ? static_cast<TDateOrder>(order) : TDateOrder::DMY;
  s.Formats.DateSeparator = ch("DateSeparator", u'/');
  s.Formats.TimeSeparator = ch("TimeSeparator", u':');
  s.Formats.FourDigitYear = ini.value("FourDigitYear", true).toBool();
  s.Formats.LeadingZerosInDate = ini.value("LeadingZerosInDate", true).toBool();
  s.Formats.CustomDateFormat = ini.value("CustomDateFormat", s.Formats.CustomDateFormat).toString();
  s.Formats.ThousandSeparator = ch("ThousandSeparator", u',');
  s.Formats.DecimalSeparator = ch("DecimalSeparator", u'.');
  // Converted exchanges this character for a point in every number and does not test for null, so
  // there has to be one.
  if (s.Formats.DecimalSeparator.isNull()) s.Formats.DecimalSeparator = u'.';
  s.Formats.CurrencyString = ini.value("CurrencyString", s.Formats.CurrencyString).toString();
  s.Formats.TrueText = ini.value("TrueText", s.Formats.TrueText).toString();
  s.Formats.FalseText = ini.value("FalseText", s.Formats.FalseText).toString();
  const int mode = ini.value("Mode", 2).toInt();
  s.Mode = mode >= 0 && mode <= 3 ? static_cast<TImportMode>(mode) : TImportMode::AppendUpdate;
  ini.beginGroup("Mapping");
  // The keys are relative to the open group, which makes them plain field names again.
  for (const QString& k : ini.childKeys()) s.Mapping.insert(k, ini.value(k).toString());
  ini.endGroup();
  ini.beginGroup("Expressions");
  for (const QString& k : ini.childKeys()) s.Expressions.insert(k, ini.value(k).toString());
  ini.endGroup();
  spec = s;
  return true;
}

void DeleteImportSpec(const QString& file, const QString& name) {
  // Removing the name takes the whole group with it, both mappings included. As in SaveImportSpec,
  // the name must not be empty; DeleteSpecification checks that before it calls.
  QSettings ini(file, QSettings::IniFormat);
  ini.remove(name);
  ini.sync();
}

// Each specification is one group at the top level of the file, so the group names are the list.
QStringList ImportSpecNames(const QString& file) { return QSettings(file, QSettings::IniFormat).childGroups(); }

// For these formats FormatChosen expects no names row and takes the first row as data.
bool ImportFormatNamesColumns(TImportFormat f) {
  switch (f) {
    case TImportFormat::Dbase:
    case TImportFormat::Xml:
    case TImportFormat::Paradox:
    case TImportFormat::Access:
    case TImportFormat::Odbc:
    case TImportFormat::Spss: return true;
    default: return false;
  }
}

// Not the same set as above: Word is here but not there, so a table is chosen in the document and
// its first row is still expected to hold the names.
bool ImportFormatHasTables(TImportFormat f) {
  return f == TImportFormat::Access || f == TImportFormat::Odbc || f == TImportFormat::Word;
}

// ---------------------------------------------------------------------------
// The wizard's window.

namespace {

// Runs parallel to the entries of cbCodePage; the list index picks the value.
constexpr int kCodePages[] = {65001, 1252, 950, 936};
// In the order of the delimiter texts that Translate fills in. The comma is at index 2, which is
// the default chosen there.
constexpr char16_t kSeparators[] = {u'\t', u';', u',', u' ', u'|'};
// The last entry is the null character, shown as "none" in the list, for files without quoted
// text.
constexpr char16_t kQualifiers[] = {u'"', u'\'', 0};

// The values are the indexes in the page stack. The order has to agree with the addWidget calls in
// the constructor and with the header and explanation lists in Translate; pgCount is the number of
// pages.
enum Page { pgSource, pgOptions, pgFormats, pgMapping, pgMode, pgRun, pgCount };

}  // namespace

// A key without a text is returned itself, so a missing translation shows up as its key instead of
// an empty label.
QString TfmImportWizard::T(const char* key) const {
  const QString k = QLatin1String(key);
  return texts_.value(k, k);
}

// Creates all six pages at once, connects the controls, and leaves captions to Translate at the
// end. The order matters in the second half: the buttons must exist before they are connected, and
// the lists are filled by Translate.
TfmImportWizard::TfmImportWizard(QWidget* parent, TDataSet& target, QString keyField, QHash<QString, QString> texts)
    : TForm(parent, {}, QStringLiteral("SMIWizardDlg1")),
      target_(target),
      keyField_(std::move(keyField)),
      texts_(std::move(texts)) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFont(FormFont());
  auto* layout = new QVBoxLayout(this);
  auto* header = new QLabel(this);
  header->setObjectName(QStringLiteral("lbHeader"));
  QFont bold = header->font();
  bold.setBold(true);
  header->setFont(bold);
  layout->addWidget(header);
  auto* explain = new QLabel(this);
  explain->setObjectName(QStringLiteral("lbExplain"));
  explain->setWordWrap(true);
  layout->addWidget(explain);
  Pages = new QStackedWidget(this);
  Pages->setObjectName(QStringLiteral("Pages"));
  layout->addWidget(Pages, 1);
  // The label stores its key, not its text. Translate goes through labels_ and looks the text up,
  // so the language can change while the window is open.
  auto label = [&](QWidget* parent, const char* key) {
    auto* l = new QLabel(parent);
    l->setProperty("textKey", QString::fromLatin1(key));
    labels_ << l;
    return l;
  };
  // Returns a plain QWidget pointer, which is why the callers cast back to the type they have just
  // created.
  auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };

  // Source: the format, the file, the specifications.
  auto* source = new QWidget(Pages);
  auto* sl = new QGridLayout(source);
  sl->addWidget(label(source, "strTableType"), 0, 0, 1, 3);
  Formats = new QButtonGroup(this);
  for (int i = 0; i < static_cast<int>(std::size(kImportFormats)); ++i) {
    auto* rb = new QRadioButton(source);
    rb->setObjectName(QStringLiteral("rbFormat%1").arg(i));
    // The button's id is its index in kImportFormats. Spec(), FormatChosen() and the file dialog
    // turn the checked id back into a format through that list.
    Formats->addButton(rb, i);
    sl->addWidget(rb, 1 + i, 0, 1, 3);
  }
  Formats->button(0)->setChecked(true);
  // First grid row below the format buttons; the other rows are counted from it.
  const int after = 1 + static_cast<int>(std::size(kImportFormats));
  sl->addWidget(label(source, "strFileName"), after, 0);
  edFileName = static_cast<QLineEdit*>(named(new QLineEdit(source), "edFileName"));
  edFileName->setMinimumWidth(320);
  sl->addWidget(edFileName, after, 1);
  btnBrowse = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("..."), source), "btnBrowse"));
  sl->addWidget(btnBrowse, after, 2);
  sl->addWidget(label(source, "strSpecs"), after + 1, 0);
  cbSpecs = static_cast<QComboBox*>(named(new QComboBox(source), "cbSpecs"));
  // Editable, because saving takes the name of a new specification from what is typed here.
  cbSpecs->setEditable(true);
  sl->addWidget(cbSpecs, after + 1, 1);
  auto* specButtons = new QHBoxLayout;
  btnLoadSpec = static_cast<QPushButton*>(named(new QPushButton(source), "btnLoadSpec"));
  btnSaveSpec = static_cast<QPushButton*>(named(new QPushButton(source), "btnSaveSpec"));
  btnDeleteSpec = static_cast<QPushButton*>(named(new QPushButton(source), "btnDeleteSpec"));
  for (QPushButton* b : {btnLoadSpec, btnSaveSpec, btnDeleteSpec}) specButtons->addWidget(b);
  sl->addLayout(specButtons, after + 2, 1);
  sl->setRowStretch(after + 3, 1);
  Pages->addWidget(source);

  // Options of text and sheets.
  auto* options = new QWidget(Pages);
  auto* ol = new QGridLayout(options);
  int row = 0;
  // Captures row by reference, so the counter moves on with each call. It serves two pages and is
  // set back to 0 before the second.
  auto addRow = [&](QGridLayout* g, QWidget* page, const char* key, QWidget* w) {
    g->addWidget(label(page, key), row, 0);
    g->addWidget(w, row, 1);
    ++row;
  };
  cbCodePage = static_cast<QComboBox*>(named(new QComboBox(options), "cbCodePage"));
  cbCodePage->addItems({QStringLiteral("UTF-8"), QStringLiteral("Western (1252)"),
                        QStringLiteral("Traditional Chinese Big5 (950)"), QStringLiteral("Simplified Chinese GBK (936)")});
  addRow(ol, options, "strSMIFileOrigin", cbCodePage);
  cbFixed = static_cast<QCheckBox*>(named(new QCheckBox(options), "cbFixed"));
  addRow(ol, options, "strSeparatorType", cbFixed);
  edBreaks = static_cast<QLineEdit*>(named(new QLineEdit(options), "edBreaks"));
  addRow(ol, options, "strLblStep5B", edBreaks);
  cbSeparator = static_cast<QComboBox*>(named(new QComboBox(options), "cbSeparator"));
  addRow(ol, options, "strField", cbSeparator);
  cbQualifier = static_cast<QComboBox*>(named(new QComboBox(options), "cbQualifier"));
  addRow(ol, options, "strTextQualifier", cbQualifier);
  auto spin = [&](const char* name, int min, int value) {
    auto* s = static_cast<QSpinBox*>(named(new QSpinBox(options), name));
    s->setRange(min, 1000000);
    s->setValue(value);
    return s;
  };
  // The lower limit of 0 stands for a file without a names row.
  seFieldNameRow = spin("seFieldNameRow", 0, 1);
  addRow(ol, options, "strFieldNameRow", seFieldNameRow);
  seFirstRow = spin("seFirstRow", 1, 2);
  addRow(ol, options, "strFirstRow", seFirstRow);
  // 0 reads to the end of the file.
  seLastRow = spin("seLastRow", 0, 0);
  addRow(ol, options, "strLastRow", seLastRow);
  edSheetName = static_cast<QLineEdit*>(named(new QLineEdit(options), "edSheetName"));
  addRow(ol, options, "strSheetName", edSheetName);
  cbTableName = static_cast<QComboBox*>(named(new QComboBox(options), "cbTableName"));
  cbTableName->setEditable(true);
  addRow(ol, options, "strTableName", cbTableName);
  ol->setRowStretch(row, 1);
  Pages->addWidget(options);

  // Value formats: the window's fixed settings as defaults.
  auto* formats = new QWidget(Pages);
  auto* fg = new QGridLayout(formats);
  row = 0;
  cbDateOrder = static_cast<QComboBox*>(named(new QComboBox(formats), "cbDateOrder"));
  addRow(fg, formats, "strDateOrder", cbDateOrder);
  auto edit = [&](const char* name, const QString& value, const char* key) {
    auto* e = static_cast<QLineEdit*>(named(new QLineEdit(value, formats), name));
    addRow(fg, formats, key, e);
    return e;
  };
  // Defaults come from a fresh TImportFormats, the same source from which LoadImportSpec takes
  // several of its own.
  const TImportFormats defaults;
  edDateSeparator = edit("edDateSeparator", defaults.DateSeparator, "strDateDelimiter");
  edTimeSeparator = edit("edTimeSeparator", defaults.TimeSeparator, "strTimeDelimiter");
  cbFourDigitYear = static_cast<QCheckBox*>(named(new QCheckBox(formats), "cbFourDigitYear"));
  cbFourDigitYear->setChecked(true);
  // These boxes carry their own caption and bypass addRow, so the shared counter has to be
  // advanced by hand.
  fg->addWidget(cbFourDigitYear, row++, 1);
  cbLeadingZeros = static_cast<QCheckBox*>(named(new QCheckBox(formats), "cbLeadingZeros"));
  cbLeadingZeros->setChecked(true);
  fg->addWidget(cbLeadingZeros, row++, 1);
  edCustomDate = edit("edCustomDate", defaults.CustomDateFormat, "strCustom");
  edDecimal = edit("edDecimal", defaults.DecimalSeparator, "strDecimalSymbol");
  edThousand = edit("edThousand", defaults.ThousandSeparator, "strThousandSymbol");
  edCurrency = edit("edCurrency", defaults.CurrencyString, "strCurrencyString");
  edTrue = edit("edTrue", defaults.TrueText, "strTrue");
  edFalse = edit("edFalse", defaults.FalseText, "strFalse");
  fg->setRowStretch(row, 1);
  Pages->addWidget(formats);

  // Mapping.
  auto* mapping = new QWidget(Pages);
  auto* ml = new QVBoxLayout(mapping);
  tbMapping = static_cast<QTableWidget*>(named(new QTableWidget(mapping), "tbMapping"));
  // Column 0 names the field, 1 holds a list of source columns, and 2 shows the expression.
  tbMapping->setColumnCount(3);
  tbMapping->horizontalHeader()->setStretchLastSection(true);
  tbMapping->verticalHeader()->setVisible(false);
  tbMapping->setSelectionBehavior(QAbstractItemView::SelectRows);
  tbMapping->setSelectionMode(QAbstractItemView::SingleSelection);
  tbMapping->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tbMapping->setMinimumSize(560, 260);
  ml->addWidget(tbMapping, 1);
  auto* mappingButtons = new QHBoxLayout;
  btnAutoMap = static_cast<QPushButton*>(named(new QPushButton(mapping), "btnAutoMap"));
  mappingButtons->addWidget(btnAutoMap);
  btnExpression = static_cast<QPushButton*>(named(new QPushButton(mapping), "btnExpression"));
  mappingButtons->addWidget(btnExpression);
  mappingButtons->addStretch();
  ml->addLayout(mappingButtons);
  Pages->addWidget(mapping);

  // Mode.
  auto* mode = new QWidget(Pages);
  auto* dl = new QVBoxLayout(mode);
  dl->addWidget(label(mode, "strModeCaption"));
  Modes = new QButtonGroup(this);
  // The ids are cast straight to TImportMode in Spec(), so button order and enum order must agree.
  // Three modes can be chosen here.
  for (int i = 0; i < 3; ++i) {
    auto* rb = new QRadioButton(mode);
    rb->setObjectName(QStringLiteral("rbMode%1").arg(i + 1));
    rb->setProperty("textKey", QStringLiteral("strMode%1").arg(i + 1));
    Modes->addButton(rb, i);
    keyedButtons_ << rb;
    dl->addWidget(rb);
  }
  Modes->button(static_cast<int>(TImportMode::AppendUpdate))->setChecked(true);
  dl->addStretch();
  Pages->addWidget(mode);

  // Preview and run.
  auto* run = new QWidget(Pages);
  auto* rl = new QVBoxLayout(run);
  tbPreview = static_cast<QTableWidget*>(named(new QTableWidget(run), "tbPreview"));
  tbPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tbPreview->setMinimumSize(480, 200);
  rl->addWidget(tbPreview, 1);
  lbStatus = static_cast<QLabel*>(named(new QLabel(run), "lbStatus"));
  rl->addWidget(lbStatus);
  Pages->addWidget(run);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  // Goes through the addresses of the members to create the buttons. Default behaviour is switched
  // off, so that Enter in an edit field does not press one of them.
  for (auto [b, name] : {std::pair{&btnBack, "btnBack"}, std::pair{&btnNext, "btnNext"},
                         std::pair{&btnExecute, "btnExecute"}, std::pair{&btnCancel, "btnCancel"}}) {
    *b = new QPushButton(this);
    (*b)->setObjectName(QString::fromLatin1(name));
    (*b)->setAutoDefault(false);
    buttons->addWidget(*b);
  }
  layout->addLayout(buttons);
  SetCancelButton(btnCancel);

  Connect(btnBack, &QPushButton::clicked, [this] { Back(); });
  Connect(btnNext, &QPushButton::clicked, [this] { Next(); });
  Connect(btnExecute, &QPushButton::clicked, [this] { Execute(); });
  Connect(btnCancel, &QPushButton::clicked, [this] { reject(); });
  Connect(btnBrowse, &QPushButton::clicked, [this] {
    // checkedId() is -1 when nothing is checked; the first format then stands in.
    const TImportFormat f = kImportFormats[std::max(0, Formats->checkedId())];
    // Only the formats this program reads are offered.
    const QString filter = Formats->checkedButton()->text() + QStringLiteral(" (") + ImportFileFilter(f) +
                           QStringLiteral(");;") + T("strAllFiles") + QStringLiteral(" (*)");
    const QString name = QFileDialog::getOpenFileName(this, T("strSMIWizardCaption"), edFileName->text(), filter);
    if (!name.isEmpty()) edFileName->setText(name);
  });
  Connect(btnSaveSpec, &QPushButton::clicked, [this] { SaveSpecification(cbSpecs->currentText()); });
  Connect(btnLoadSpec, &QPushButton::clicked, [this] { LoadSpecification(cbSpecs->currentText()); });
  Connect(btnDeleteSpec, &QPushButton::clicked, [this] { DeleteSpecification(cbSpecs->currentText()); });
  // Proposes the mapping afresh and so replaces columns chosen by hand. Expressions are read from
  // the table and put back, and they keep precedence over a proposed column.
  Connect(btnAutoMap, &QPushButton::clicked, [this] { FillMapping(AutoMapping(target_, source_.Columns), Expressions()); });
  Connect(btnExpression, &QPushButton::clicked, [this] { EditExpression(); });
  // Column 1 holds the list of source columns, so a double click there is not meant for the
  // expression.
  Connect(tbMapping, &QTableWidget::cellDoubleClicked, [this](int row, int column) {
    if (column != 1) {
      tbMapping->setCurrentCell(row, column);
      EditExpression();
    }
  });
  Connect(cbFixed, &QCheckBox::toggled, [this](bool fixed) {
    edBreaks->setEnabled(fixed);
    cbSeparator->setEnabled(!fixed);
  });
  // idClicked comes from the user's click and not from setChecked(), so SetSpec has to call
  // FormatChosen() itself.
  Connect(Formats, &QButtonGroup::idClicked, [this] {
    sourceRead_ = false;
    FormatChosen();
  });
  // Another file name makes the rows held in source_ stale; the next ReadSource() reads again.
  Connect(edFileName, &QLineEdit::textChanged, [this] { sourceRead_ = false; });
  Connect(cbTableName, &QComboBox::currentTextChanged, [this] { sourceRead_ = false; });
  // The toggled signal has not fired yet, so the starting state of the dependent controls is set
  // here.
  edBreaks->setEnabled(false);
  cbTableName->setEnabled(false);
  Translate();
  ShowPage(pgSource);
}

// Puts the row settings back to what suits the format, overwriting numbers typed before. SetSpec
// therefore calls it before it sets its own rows.
void TfmImportWizard::FormatChosen() {
  const TImportFormat f = kImportFormats[std::max(0, Formats->checkedId())];
  // A database's records start at the first; a sheet's names are in its
  // first row and its data below.
  const bool named = ImportFormatNamesColumns(f);
  seFieldNameRow->setValue(named ? 0 : 1);
  seFirstRow->setValue(named ? 1 : 2);
  cbTableName->setEnabled(ImportFormatHasTables(f));
  if (!ImportFormatHasTables(f)) cbTableName->clear();
  // A data source is named, not browsed for.
  btnBrowse->setEnabled(f != TImportFormat::Odbc);
}

// Fills the table list for formats that have tables. True also means that there was nothing to
// list; false means that the error has been shown and the page should not be left.
bool TfmImportWizard::ListTables() {
  const TImportSpec s = Spec();
  if (!ImportFormatHasTables(s.Read.Format)) return true;
  QStringList names;
  try {
    TBusyCursor busy;
    names = ImportTableNames(s.Read);
  } catch (const EImportError& e) {
    ShowFileError(e);
    return false;
  }
  // Clearing the list also clears its text, so the current name is remembered. A name missing from
  // the list is kept as typed text, and with no name the first table is chosen.
  const QString keep = cbTableName->currentText();
  cbTableName->clear();
  cbTableName->addItems(names);
  const int at = static_cast<int>(names.indexOf(keep));
  if (!keep.isEmpty() && at < 0) cbTableName->setEditText(keep);
  else cbTableName->setCurrentIndex(std::max(0, at));
  return true;
}

// Sets every caption again from the current texts. ShowPage calls it on each change of page, so it
// must be repeatable and must not disturb what the user has chosen.
void TfmImportWizard::Translate() {
  setWindowTitle(T("strSMIWizardCaption"));
  for (QLabel* l : labels_) l->setText(texts_.value(l->property("textKey").toString(), l->property("textKey").toString()));
  for (QAbstractButton* b : keyedButtons_)
    b->setText(texts_.value(b->property("textKey").toString(), b->property("textKey").toString()));
  // This list and the suffixes below run parallel to kImportFormats, so a new format needs an
  // entry in the same place in all three.
  const char* formatNames[] = {"strText1",          "strWMIW_Databases",    "strWMIW_Web",          "strWMIW_Spreadsheets",
                               "strWMIW_Spreadsheets", "strLblStep3XML",      "strWMIW_Databases",    "strWMIW_Spreadsheets",
                               "strWMIW_Spreadsheets", "strWMIW_Databases",   "strWMIW_Documents",    "strWMIW_Databases",
                               "strWMIW_Other"};
  const char* suffix[] = {"",         " (dBase)",  " (HTML)",    " (XLSX)",          " (XLS)",
                          "",         " (Paradox)", " (Lotus 1-2-3)", " (Quattro Pro)", " (Access)",
                          " (Word)",  " (ODBC)",    " (SPSS)"};
  for (int i = 0; i < static_cast<int>(std::size(kImportFormats)); ++i)
    Formats->button(i)->setText(T(formatNames[i]) + QLatin1String(suffix[i]));
  // Replaces the caption the loop has just set for index 5, so this number must follow if the
  // formats are reordered.
  Formats->button(5)->setText(QStringLiteral("XML"));
  btnLoadSpec->setText(T("strLoad"));
  btnSaveSpec->setText(T("strSave"));
  btnDeleteSpec->setText(T("strDelete"));
  cbFixed->setText(T("strFixed"));
  cbFourDigitYear->setText(T("strFourDigitYears"));
  cbLeadingZeros->setText(T("strLeadingZerosInDate"));
  btnAutoMap->setText(T("strDetectAutoMap"));
  btnExpression->setText(T("strExpressionBuilder"));
  btnBack->setText(T("strBtnBack"));
  btnNext->setText(T("strBtnNext"));
  btnExecute->setText(T("strExecute"));
  btnCancel->setText(T("strBtnCancel"));
  // Keeps the chosen index while the texts change. The default counts on the first call, when the
  // box is still empty.
  auto refill = [](QComboBox* box, const QStringList& items, int def) {
    const int keep = box->count() ? box->currentIndex() : def;
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(keep);
  };
  // The order of the entries must match kSeparators, and the one below kQualifiers, as Spec() uses
  // the index alone.
  refill(cbSeparator, {T("strDelimiter1"), T("strDelimiter2"), T("strDelimiter3"), T("strDelimiter4"), T("strDelimiter5")},
         2);
  refill(cbQualifier, {QStringLiteral("\""), QStringLiteral("'"), T("strNone")}, 0);
  // Entry order equals the numeric order of TDateOrder, since Spec() casts the index.
  refill(cbDateOrder, {T("strMDY"), T("strDMY"), T("strYMD"), T("strYDM"), T("strDYM"), T("strMYD")},
         static_cast<int>(TDateOrder::DMY));
  tbMapping->setHorizontalHeaderLabels({T("strDestination"), T("strSource"), T("strExpressionBuilder")});
  auto* header = findChild<QLabel*>(QStringLiteral("lbHeader"));
  auto* explain = findChild<QLabel*>(QStringLiteral("lbExplain"));
  const int p = Pages->currentIndex();
  static const char* headers[] = {"strStepHeader1", "strStepHeader2", "strStepHeader4", "strStepHeader6",
                                  "strStepHeader7", "strStepHeader8"};
  static const char* explains[] = {"strLblStep1", "strLblStep2", "strLblStep4", "strLblStep6", "strLblStep7",
                                   "strLblStep8"};
  if (p >= 0 && p < pgCount) {
    header->setText(T(headers[p]));
    explain->setText(p == pgOptions && cbFixed->isChecked() ? T("strLblStep5B") : T(explains[p]));
  }
}

int TfmImportWizard::Page() const { return Pages->currentIndex(); }

// Moves the stack first, because Translate picks header and explanation by the current page.
// Executing is enabled on the last page alone, after the preview has been passed to.
void TfmImportWizard::ShowPage(int page) {
  Pages->setCurrentIndex(page);
  btnBack->setEnabled(page > 0);
  btnNext->setEnabled(page < pgCount - 1);
  btnExecute->setEnabled(page == pgCount - 1);
  Translate();
}

// Reads the whole specification from the controls on each call, so it reflects what is shown at
// that moment. SetSpec is its counterpart: a new setting needs a line in both, and in the two ini
// functions to be stored.
TImportSpec TfmImportWizard::Spec() const {
  TImportSpec s;
  s.Read.Format = kImportFormats[std::max(0, Formats->checkedId())];
  s.Read.FileName = edFileName->text().trimmed();
  s.Read.CodePage = kCodePages[std::max(0, cbCodePage->currentIndex())];
  s.Read.FixedWidth = cbFixed->isChecked();
  // Commas, semicolons and blanks all separate, so "5; 12,20" gives 5, 12 and 20. Anything that is
  // not a positive number is dropped.
  for (const QString& b : edBreaks->text().split(QRegularExpression(QStringLiteral("[,; ]+")), Qt::SkipEmptyParts))
    if (b.toInt() > 0) s.Read.Breaks.push_back(b.toInt());
  s.Read.Separator = QChar(kSeparators[std::max(0, cbSeparator->currentIndex())]);
  s.Read.Qualifier = QChar(kQualifiers[std::max(0, cbQualifier->currentIndex())]);
  s.Read.SheetName = edSheetName->text().trimmed();
  s.Read.TableName = cbTableName->currentText().trimmed();
  s.FieldNameRow = seFieldNameRow->value();
  s.FirstRow = seFirstRow->value();
  s.LastRow = seLastRow->value();
  // Separators are single characters, so just the first one typed counts. An empty field gives a
  // null character, which means that there is none.
  auto first = [](const QLineEdit* e) { return e->text().isEmpty() ? QChar() : e->text()[0]; };
  s.Formats.DateOrder = static_cast<TDateOrder>(std::max(0, cbDateOrder->currentIndex()));
  s.Formats.DateSeparator = first(edDateSeparator);
  s.Formats.TimeSeparator = first(edTimeSeparator);
  s.Formats.FourDigitYear = cbFourDigitYear->isChecked();
  s.Formats.LeadingZerosInDate = cbLeadingZeros->isChecked();
  s.Formats.CustomDateFormat = edCustomDate->text().trimmed();
  // An emptied field falls back to the point, because number parsing needs a decimal separator.
  s.Formats.DecimalSeparator = first(edDecimal).isNull() ? QChar(u'.') : first(edDecimal);
  s.Formats.ThousandSeparator = first(edThousand);
  s.Formats.CurrencyString = edCurrency->text();
  s.Formats.TrueText = edTrue->text();
  s.Formats.FalseText = edFalse->text();
  s.Mapping = Mapping();
  s.Expressions = Expressions();
  s.Mode = static_cast<TImportMode>(std::max(0, Modes->checkedId()));
  return s;
}

// Writes a specification into the controls. Each list is searched for the stored value, and where
// nothing matches the control keeps its present choice.
void TfmImportWizard::SetSpec(const TImportSpec& s) {
  for (int i = 0; i < static_cast<int>(std::size(kImportFormats)); ++i)
    if (kImportFormats[i] == s.Read.Format) Formats->button(i)->setChecked(true);
  FormatChosen();  // the controls of the format; the rows are set below
  // Has to follow FormatChosen, which empties this box for formats without tables.
  cbTableName->setEditText(s.Read.TableName);
  edFileName->setText(s.Read.FileName);
  for (int i = 0; i < static_cast<int>(std::size(kCodePages)); ++i)
    if (kCodePages[i] == s.Read.CodePage) cbCodePage->setCurrentIndex(i);
  cbFixed->setChecked(s.Read.FixedWidth);
  QStringList breaks;
  for (int b : s.Read.Breaks) breaks << QString::number(b);
  edBreaks->setText(breaks.join(u','));
  for (int i = 0; i < static_cast<int>(std::size(kSeparators)); ++i)
    if (QChar(kSeparators[i]) == s.Read.Separator) cbSeparator->setCurrentIndex(i);
  for (int i = 0; i < static_cast<int>(std::size(kQualifiers)); ++i)
    if (QChar(kQualifiers[i]) == s.Read.Qualifier) cbQualifier->setCurrentIndex(i);
  edSheetName->setText(s.Read.SheetName);
  seFieldNameRow->setValue(s.FieldNameRow);
  seFirstRow->setValue(s.FirstRow);
  seLastRow->setValue(s.LastRow);
  cbDateOrder->setCurrentIndex(static_cast<int>(s.Formats.DateOrder));
  edDateSeparator->setText(s.Formats.DateSeparator.isNull() ? QString() : QString(s.Formats.DateSeparator));
  edTimeSeparator->setText(s.Formats.TimeSeparator.isNull() ? QString() : QString(s.Formats.TimeSeparator));
  cbFourDigitYear->setChecked(s.Formats.FourDigitYear);
  cbLeadingZeros->setChecked(s.Formats.LeadingZerosInDate);
  edCustomDate->setText(s.Formats.CustomDateFormat);
  edDecimal->setText(QString(s.Formats.DecimalSeparator));
  edThousand->setText(s.Formats.ThousandSeparator.isNull() ? QString() : QString(s.Formats.ThousandSeparator));
  edCurrency->setText(s.Formats.CurrencyString);
  edTrue->setText(s.Formats.TrueText);
  edFalse->setText(s.Formats.FalseText);
  // A mode that has no button leaves the present choice standing.
  if (QAbstractButton* b = Modes->button(static_cast<int>(s.Mode))) b->setChecked(true);
  // Separators, rows or code page may have changed without the file name changing, so the rows
  // read before are given up in any case.
  sourceRead_ = false;
  // Comes last and works before the file is read: FillMapping adds column names that source_ does
  // not know.
  FillMapping(s.Mapping, s.Expressions);
}

void TfmImportWizard::ShowFileError(const EImportError& e) {
  TMessageRequest r;
  r.Key = e.Key;
  // The key's text says what went wrong; the message adds where, unless it
  // only repeats that text (then once is enough).
  const QString said = T(e.Key.toLatin1().constData());
  const QString detail = QString::fromStdU16String(e.Message()).trimmed();
  // Loaded once and kept. The detail may be the built-in English text of the key while the window
  // speaks another language, so it is compared with that as well.
  static const TTextTable Own = TTextTable::Load(ExchangeTextTable("import_w"));
  const bool repeats =
      detail.isEmpty() || detail == said.trimmed() || detail == Own.Text(e.Key, langEnglish).trimmed();
  r.Text = repeats ? said : said + QStringLiteral("\n") + detail;
  r.Type = mtError;
  r.Buttons = {mbOK};
  r.Language = siLangRT1.ActiveLanguage();
  MessageService().Show(r);
}

// Reads the file at most once until something sets sourceRead_ back. A failure is shown here,
// leaves an empty source and is not remembered, so the next call tries again.
bool TfmImportWizard::ReadSource() {
  if (sourceRead_) return true;
  const TImportSpec s = Spec();
  try {
    TBusyCursor busy;
    source_ = SelectRows(ReadImportFile(s.Read), s);
  } catch (const EImportError& e) {
    source_ = {};
    ShowFileError(e);
    return false;
  }
  sourceRead_ = true;
  return true;
}

void TfmImportWizard::FillMapping(const QHash<QString, QString>& mapping, const QHash<QString, QString>& expressions) {
  QStringList fields;
  // The same kind of field that RunImport accepts, so every row of the table can take effect.
  for (int i = 0; i < target_.Fields().Count(); ++i)
    if (target_.Fields()[i]->FieldKind() == fkData) fields << target_.Fields()[i]->FieldName();
  tbMapping->setRowCount(static_cast<int>(fields.size()));
  for (int r = 0; r < fields.size(); ++r) {
    const TField* f = target_.FieldByName(fields[r]);
    auto* item = new QTableWidgetItem(f->DisplayName());
    // The cell shows the display name, so the real field name is stored beside it. Mapping() and
    // Expressions() read it from here.
    item->setData(Qt::UserRole, fields[r]);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    tbMapping->setItem(r, 0, item);
    const QString expression = expressions.value(fields[r]);
    auto* expressionItem = new QTableWidgetItem(expression);
    expressionItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    tbMapping->setItem(r, 2, expressionItem);
    // The box is reused when the table is filled again, which keeps its connection single.
    auto* box = qobject_cast<QComboBox*>(tbMapping->cellWidget(r, 1));
    if (!box) {
      box = new QComboBox(tbMapping);
      tbMapping->setCellWidget(r, 1, box);
      // A column chosen for the field takes the place of its expression.
      Connect(box, &QComboBox::activated, [this, box](int index) {
        for (int row = 0; row < tbMapping->rowCount(); ++row)
          if (tbMapping->cellWidget(row, 1) == box && index > 0 && tbMapping->item(row, 2))
            tbMapping->item(row, 2)->setText(QString());
      });
    }
    box->clear();
    // The empty entry stands for "no column" and shifts the others by one, hence the + 1 when the
    // chosen column is selected.
    box->addItem(QString());
    // A field with an expression shows no column, so the table never offers two sources for one
    // field.
    const QString chosen = expression.isEmpty() ? mapping.value(fields[r]) : QString();
    QStringList columns = source_.Columns;
    // A loaded specification may name a column the file is not yet read for.
    if (!chosen.isEmpty() && !columns.contains(chosen)) columns << chosen;
    box->addItems(columns);
    box->setCurrentIndex(chosen.isEmpty() ? 0 : static_cast<int>(columns.indexOf(chosen)) + 1);
  }
}

// Field name to column name, for the rows where a column is chosen. Fields left empty are absent,
// so an import does not touch them.
QHash<QString, QString> TfmImportWizard::Mapping() const {
  QHash<QString, QString> m;
  for (int r = 0; r < tbMapping->rowCount(); ++r) {
    auto* box = qobject_cast<QComboBox*>(tbMapping->cellWidget(r, 1));
    if (box && !box->currentText().isEmpty()) m.insert(tbMapping->item(r, 0)->data(Qt::UserRole).toString(), box->currentText());
  }
  return m;
}

// Field name to trimmed expression; a cell of blanks counts as no expression.
QHash<QString, QString> TfmImportWizard::Expressions() const {
  QHash<QString, QString> m;
  for (int r = 0; r < tbMapping->rowCount(); ++r) {
    const QTableWidgetItem* e = tbMapping->item(r, 2);
    if (e && !e->text().trimmed().isEmpty()) m.insert(tbMapping->item(r, 0)->data(Qt::UserRole).toString(), e->text().trimmed());
  }
  return m;
}

void TfmImportWizard::EditExpression() {
  const int row = tbMapping->currentRow();
  // The builder works with the columns of the file, so the file has to be readable. ReadSource has
  // already shown the reason if it is not.
  if (row < 0 || !tbMapping->item(row, 0) || !ReadSource()) return;
  QTableWidgetItem* expression = tbMapping->item(row, 2);
  const TImportSpec s = Spec();
  TfmExpressionBuilder builder(this, texts_, source_, s.Formats, Lookups, tbMapping->item(row, 0)->text(),
                               expression ? expression->text() : QString());
  // RunBuilder, when set, takes the place of the modal dialog and must return a dialog result.
  const int result = RunBuilder ? RunBuilder(builder) : builder.exec();
  if (result != QDialog::Accepted) return;
  if (!expression) {
    expression = new QTableWidgetItem;
    expression->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    tbMapping->setItem(row, 2, expression);
  }
  // An accepted empty text clears the expression and leaves the chosen column as it is.
  expression->setText(builder.Expression());
  // The expression takes the place of a source column.
  if (!builder.Expression().isEmpty())
    if (auto* box = qobject_cast<QComboBox*>(tbMapping->cellWidget(row, 1))) box->setCurrentIndex(0);
}

namespace {

// A value as the preview shows it; one that has no text (a day past the
// calendar) shows as "?", and is refused when the run comes to it.
QString PreviewText(const Variant& v) {
  if (v.IsNullOrEmpty()) return QString();
  try {
    return QString::fromStdU16String(v.AsString());
  } catch (const EConvertError&) {
    return QStringLiteral("?");
  }
}

}  // namespace

// Shows what the mapping delivers before conversion to the fields, so a value that looks right
// here may still be refused by ConvertImportValue during the run.
void TfmImportWizard::FillPreview() {
  const TImportSpec s = Spec();
  QStringList fields;
  for (auto it = s.Mapping.begin(); it != s.Mapping.end(); ++it) fields << it.key();
  // A field present in both maps must give one preview column.
  for (auto it = s.Expressions.begin(); it != s.Expressions.end(); ++it)
    if (!fields.contains(it.key())) fields << it.key();
  // Hash order is arbitrary; sorting gives the same column order each time.
  fields.sort();
  tbPreview->clear();
  tbPreview->setColumnCount(static_cast<int>(fields.size()));
  QStringList titles;
  for (const QString& f : fields) titles << target_.FieldByName(f)->DisplayName();
  tbPreview->setHorizontalHeaderLabels(titles);
  // Fifty rows are enough to judge the mapping and keep the page quick on large files.
  const int rows = static_cast<int>(std::min<size_t>(source_.Rows.size(), 50));
  tbPreview->setRowCount(rows);
  for (int c = 0; c < fields.size(); ++c) {
    // An expression shows what it computes for each row, or why it cannot.
    std::unique_ptr<TImportExpression> expression;
    QString failed;
    if (s.Expressions.contains(fields[c])) {
      try {
        // Built once per column and evaluated for each row. If building fails, the reason is
        // repeated in every cell of the column.
        expression = std::make_unique<TImportExpression>(s.Expressions.value(fields[c]), source_, s.Formats, Lookups);
      } catch (const EImportError& e) {
        failed = T(e.Key.toLatin1().constData());
      }
    }
    // -1 when the mapped column is not in the file; the cells then stay empty.
    const int col = static_cast<int>(source_.Columns.indexOf(s.Mapping.value(fields[c])));
    for (int r = 0; r < rows; ++r) {
      QString text = failed;
      if (expression) {
        try {
          TImportStatistics counts;
          // Gives the expression the same row number RunImport would. The other counts stay as a
          // fresh TImportStatistics has them, since nothing has been written.
          counts.TotalCount = r + 1;
          text = PreviewText(expression->Evaluate(source_.Rows[static_cast<size_t>(r)], counts));
        } catch (const EImportError& e) {
          text = T(e.Key.toLatin1().constData());
        }
      } else if (failed.isEmpty() && col >= 0) {
        text = PreviewText(source_.Rows[static_cast<size_t>(r)][static_cast<size_t>(col)]);
      }
      tbPreview->setItem(r, c, new QTableWidgetItem(text));
    }
  }
  lbStatus->clear();
}

// Does the work a page needs done before it may be left, and stays on the page if that fails:
// listing tables after the source page, reading the file before the mapping, filling the preview
// before the last page.
void TfmImportWizard::Next() {
  const int p = Pages->currentIndex();
  if (p == pgSource && !ListTables()) return;
  if (p == pgFormats) {
    // Taken before ReadSource, which sets the flag. It tells a fresh read from a return to this
    // page with the rows still held.
    const bool wasRead = sourceRead_;
    if (!ReadSource()) return;
    // Matching names are mapped at once; a mapping made before stays, and
    // so do the expressions.
    QHash<QString, QString> m = wasRead ? Mapping() : QHash<QString, QString>();
    if (!wasRead) {
      const QHash<QString, QString> kept = Mapping();
      m = AutoMapping(target_, source_.Columns);
      // Columns chosen earlier win over the proposal as long as the new file still has them. If
      // Code was mapped to "Nr" and "Nr" is gone, the automatic match for Code counts instead.
      for (auto it = kept.begin(); it != kept.end(); ++it)
        if (source_.Columns.contains(it.value())) m.insert(it.key(), it.value());
    }
    FillMapping(m, Expressions());
  }
  if (p == pgMode) FillPreview();
  ShowPage(std::min(p + 1, pgCount - 1));
}

void TfmImportWizard::Back() { ShowPage(std::max(Pages->currentIndex() - 1, 0)); }

void TfmImportWizard::ShowStatus() {
  lbStatus->setText(QStringLiteral("%1 %2   %3 %4   %5 %6   %7 %8")
                        .arg(T("strProcessed"))
                        .arg(stats_.TotalCount)
                        .arg(T("strAdded"))
                        .arg(stats_.TotalAdded)
                        .arg(T("strUpdated"))
                        .arg(stats_.TotalUpdated)
                        .arg(T("strErrors"))
                        .arg(stats_.ErrorCount));
}

namespace {

// The messages of a run, while its transaction is held: a box that only
// tells (the rules' refusals, a row's error) waits until the transaction
// has ended, so no one reads it with the tables held; a question still goes
// to the user at once, as the run needs its answer.
class THeldMessages : public TMessageService {
 public:
  // Takes hold of the service that is active at this moment, so the object must be created before
  // it is installed itself, or it would forward to itself.
  THeldMessages() : outer_(MessageService()) {}
  TModalResult Show(const TMessageRequest& request) override {
    // Just the single OK button qualifies, as its answer is known beforehand. The caller gets mrOk
    // at once and goes on.
    if (request.Buttons == TMsgDlgButtons{mbOK}) {
      held_.push_back(request);
      return mrOk;
    }
    return outer_.Show(request);
  }
  // Shows the messages in the order they came, through the outer service, so they are not caught
  // again.
  void Replay() {
    for (const TMessageRequest& r : held_) outer_.Show(r);
    held_.clear();
  }

 private:
  TMessageService& outer_;
  std::vector<TMessageRequest> held_;
};

}  // namespace

// Runs the import and closes the window whatever the outcome; stats_ tells the caller what
// happened. Errors are collected during the run and shown after it, when the transaction has
// ended.
void TfmImportWizard::Execute() {
  if (!ReadSource()) {
    // The caller reads stats_ after the window closes, so a file that cannot be read must show up
    // there as a failure too.
    stats_ = {};
    stats_.Result = TImportResult::Failed;
    stats_.ErrorCount = 1;
    done(QDialog::Rejected);
    return;
  }
  const TImportSpec s = Spec();
  TImportRunHooks hooks;
  // Runs while the messages are held, so this box also appears after the run.
  hooks.OnRowError = [this](const Exception& e) {
    MessageDlgText(ErrorText(e), mtError, {mbOK});
  };
  hooks.Progress = [this](const TImportStatistics& now) {
    // Updating at every 200th row keeps the display from slowing the run. The answer is true each
    // time, so a run started here is not cancelled through this hook.
    if (now.TotalCount % 200 == 0) {
      stats_ = now;
      ShowStatus();
    }
    return true;
  };
  hooks.BeginTransaction = BeginTransaction;
  hooks.Lookups = Lookups;
  btnExecute->setEnabled(false);
  lbStatus->setText(T("strImporting"));
  // Kept outside the block, because showing an error inside it would put the message among the
  // held ones.
  std::optional<EImportError> fileError;
  std::optional<QString> otherError;
  THeldMessages held;
  {
    // Lasts to the end of the block. Afterwards the usual service is back, which the messages
    // below rely on.
    TMessageServiceScope holding(held);
    try {
      TBusyCursor busy;
      stats_ = RunImport(target_, keyField_, s, source_, hooks);
    } catch (const EImportError& e) {
      fileError = e;
    } catch (const EAbort&) {
      // An abort counts as a failure but has nothing to say, so it is kept as an empty text, which
      // is not shown below. It must be caught before the general Exception.
      otherError = QString();
    } catch (const Exception& e) {
      // A commit that failed: the run has been rolled back. A full disk or
      // a damaged table is told in the program's words.
      otherError = ErrorText(e);
    }
  }
  held.Replay();
  if (fileError || otherError) {
    // stats_ may still hold the counts of the last progress report, which were true of a run that
    // has since been undone.
    stats_ = {};
    stats_.Result = TImportResult::Failed;
    stats_.ErrorCount = 1;
  }
  if (fileError) ShowFileError(*fileError);
  if (otherError && !otherError->isEmpty()) MessageDlgText(*otherError, mtError, {mbOK});
  ShowStatus();
  done(stats_.Result == TImportResult::Success ? QDialog::Accepted : QDialog::Rejected);
}

void TfmImportWizard::SaveSpecification(const QString& name) {
  const QString n = name.trimmed();
  if (n.isEmpty() || SpecificationFile.isEmpty()) return;
  // A file that cannot be written leaves here as an exception, before the name is added to the
  // list.
  SaveImportSpec(SpecificationFile, n, Spec());
  if (cbSpecs->findText(n) < 0) cbSpecs->addItem(n);
}

bool TfmImportWizard::LoadSpecification(const QString& name) {
  TImportSpec s;
  // False when there is no specification file or the name is not in it; the controls are then left
  // unchanged.
  if (SpecificationFile.isEmpty() || !LoadImportSpec(SpecificationFile, name.trimmed(), s)) return false;
  SetSpec(s);
  return true;
}

void TfmImportWizard::DeleteSpecification(const QString& name) {
  const QString n = name.trimmed();
  if (n.isEmpty() || SpecificationFile.isEmpty()) return;
  TMessageRequest r;
  r.Key = QStringLiteral("strDeleteSpecPrompt");
  r.Text = T("strDeleteSpecPrompt").replace(QStringLiteral("%s"), n);
  r.Type = mtConfirmation;
  r.Buttons = {mbYes, mbNo};
  r.Language = siLangRT1.ActiveLanguage();
  // The question goes through the message service, and any answer other than Yes keeps the
  // specification.
  if (MessageService().Show(r) != mrYes) return;
  DeleteImportSpec(SpecificationFile, n);
  const int i = cbSpecs->findText(n);
  if (i >= 0) cbSpecs->removeItem(i);
}
