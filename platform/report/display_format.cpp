#include "platform/report/display_format.h"

#include "platform/data/db_types.h"
#include "platform/data/fields.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/text.h"

QString ReportNumberMask(const QString& mask) {
  QString out;
  out.reserve(mask.size() + 4);
  QChar quote;
  for (QChar c : mask) {
    if (!quote.isNull()) {
      out += c;
      if (c == quote) quote = QChar();
    } else if (c == u'\'' || c == u'"') {
      quote = c;
      out += c;
    } else if (c == u'%') {
      out += QStringLiteral("'%'");
    } else {
      out += c;
    }
  }
  return out;
}

QString FormatReportNumber(const QString& mask, double value) {
  if (mask.isEmpty()) return FromU16(FloatToStr(value));
  return FromU16(FormatFloat(ToU16(ReportNumberMask(mask)), value));
}

bool IsZeroValue(const Variant& value) { return value.IsNumeric() && value.AsDouble() == 0.0; }

QString FormatReportValue(const Variant& value, const QString& mask, bool blankWhenZero, const TField* field) {
  if (value.IsNullOrEmpty()) return QString();
  if (blankWhenZero && IsZeroValue(value)) return QString();
  if (mask.isEmpty()) {
    if (field) return field->DisplayText();
    if (value.IsNumeric()) return FormatReportNumber(QString(), value.AsDouble());
    return FromU16(value.AsString());
  }
  if (value.IsNumeric()) return FormatReportNumber(mask, value.AsDouble());
  if (value.Type() == VarType::Date) return FormatDateTime(mask, value.AsDateTime());
  return FromU16(value.AsString());
}
