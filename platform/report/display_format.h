#pragma once

// How report texts print values. A report mask is a FormatFloat mask, whose
// "%" prints as itself: the layouts show stored percentages ("0.00 %" on a
// rate of 40 prints "40.00 %"), as the fields' own display formats do.

#include <QString>

#include "platform/rtl/variant.h"

class TField;

// The mask with every unquoted "%" quoted (a layout written for a
// formatter that scales by "%" still prints the stored number).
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
