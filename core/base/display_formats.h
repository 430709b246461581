#pragma once

#include <QString>

// The display and edit formats of the program's numeric fields.
//
// Every floating-point or decimal field takes its formats from what it
// holds, whatever window or report shows it: money "#,##0.00", a unit
// price and a quantity the preferences' masks (Tdm::SetUnitPriceMask,
// Tdm::SetQtyMask), a percentage "#,##0.00####%" (the rate as stored: 5 is
// "5.00%"), an exchange rate "#,##0.0000##". What a field holds is told by
// its tag where its owner gave one (1 unit price, 2 percentage, anything
// else money), else by its column's name (NumericRoleOf). The main data
// module applies them to every dataset as it opens (TDataSet's field
// set-up), so a window's own query shows its amounts as the tables do.
enum class NumericFieldKind { Float, Decimal };

struct NumericFieldFormat {
  QString DisplayFormat;
  QString EditFormat;
};

NumericFieldFormat DisplayFormatForTag(NumericFieldKind kind, int tag);
// The money format, for amounts a window shows outside any field (a
// calculator edit of its own, an amount in a label).
inline QString MoneyFormat() { return DisplayFormatForTag(NumericFieldKind::Float, 0).DisplayFormat; }

// What a numeric column holds.
enum class TNumericRole : uint8_t { Money, UnitPrice, Quantity, Percentage, ExchangeRate, Count };

// The role of a column by its name, the same in every table and query:
// a name with "QTY" (or "QUANTITY") is a quantity; one with "CURRATE" an
// exchange rate; one with "PRICE", a unit cost ("STANDARDCOST",
// "UNITCOST", "AVGCOST") a unit price; a rate ending in "RATE" (with a
// step number after it or not), "DISC" of a line ("ITEMDISC") and the
// till's discount limits a percentage; a line number ("ITEMNO") or a
// revision a count; anything else money. Case aside.
TNumericRole NumericRoleOf(const QString& FieldName);

// The role a tag given by a field's owner stands for: 2 a percentage, 1
// the unit-price style of four to six decimals (as an exchange rate
// shows), anything else money.
TNumericRole RoleOfTag(int Tag);

// The formats of a role: quantities and unit prices take the preferences'
// masks given; an exchange rate shows as a tag-1 field, a count as a whole
// number.
NumericFieldFormat FormatOfRole(TNumericRole Role, NumericFieldKind Kind, const NumericFieldFormat& QtyMasks,
                                const NumericFieldFormat& UnitPriceMasks);

// The edit mask of a display mask: the part before the first ";" with every
// "," removed ("#,##0.00;(#,##0.00)" gives "###0.00"); an empty mask or a
// single blank gives empty text.
QString EditMaskFromDisplayMask(const QString& mask);
