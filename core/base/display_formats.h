#pragma once

#include <QString>

// The display and edit formats that every numeric field of the program
// takes from its tag: 1 a unit price, 2 a percentage, anything else money.
enum class NumericFieldKind { Float, Decimal };

struct NumericFieldFormat {
  QString DisplayFormat;
  QString EditFormat;
};

NumericFieldFormat DisplayFormatForTag(NumericFieldKind kind, int tag);

// The edit mask of a display mask: the part before the first ";" with every
// "," removed ("#,##0.00;(#,##0.00)" gives "###0.00"); an empty mask or a
// single blank gives empty text.
QString EditMaskFromDisplayMask(const QString& mask);
