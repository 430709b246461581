#pragma once

// How report texts print values. A report mask is a FormatFloat mask in
// which "%" prints as itself: the layouts show stored percentages ("0.00 %"
// on a rate of 40 prints "40.00 %"), while a field's own display format
// keeps FormatFloat's rule that "%" multiplies by 100.

#include <QString>

#include "platform/rtl/variant.h"

class TField;

// The mask with every unquoted "%" quoted, for FormatFloat.
QString ReportNumberMask(const QString& mask);
// A number by a report mask; without a mask the shortest text of the value.
QString FormatReportNumber(const QString& mask, double value);
// A value as a report text prints it: Null and Empty print nothing, a zero
// prints nothing when blankWhenZero, numbers by the report mask, dates by
// the date-format letters. Without a mask the field's display text is used
// when a field is given, else the value's plain text.
QString FormatReportValue(const Variant& value, const QString& mask, bool blankWhenZero, const TField* field = nullptr);
// True for a numeric value equal to zero.
bool IsZeroValue(const Variant& value);
