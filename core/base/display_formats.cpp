/*
 * Chooses the display and edit masks of numeric fields. A field's role comes either from its
 * column name or from its numeric tag, and FormatOfRole turns that role into a pair of masks.
 * Percentages, rates and money go through the tag table, while quantity and unit price use masks
 * the caller supplies.
 */
#include "core/base/display_formats.h"

NumericFieldFormat DisplayFormatForTag(NumericFieldKind kind, int tag) {
  switch (tag) {
    case 1:
      return {QStringLiteral("#,##0.0000##"), QStringLiteral("#0.0000##")};
    case 2:
      return {QStringLiteral("#,##0.00####%"), QStringLiteral("#0.00####")};
    default:
      // Money: a decimal field holds exact cents, a float may carry more.
      return {QStringLiteral("#,##0.00"),
              kind == NumericFieldKind::Decimal ? QStringLiteral("#0.00") : QStringLiteral("#0.00####")};
  }
}

namespace {

// Trailing digits are dropped first: "TAXRATE2" is cut to "TAXRATE" and matches.
bool EndsWithRate(const QString& Upper) {
  // "DISCRATE", "TAXRATE2", "SALESCOMRATE": a step number may follow.
  qsizetype End = Upper.size();
  while (End > 0 && Upper[End - 1].isDigit()) --End;
  return Upper.left(End).endsWith(QLatin1String("RATE"));
}

}  // namespace

// The first match wins, ignoring case, so the order matters: CURRATE also ends in RATE and would
// become a percentage if tested later.
TNumericRole NumericRoleOf(const QString& FieldName) {
  const QString Upper = FieldName.toUpper();
  if (Upper.contains(QLatin1String("QTY")) || Upper.contains(QLatin1String("QUANTITY"))) return TNumericRole::Quantity;
  if (Upper.contains(QLatin1String("CURRATE"))) return TNumericRole::ExchangeRate;
  if (Upper.contains(QLatin1String("PRICE")) || Upper == QLatin1String("STANDARDCOST") ||
      Upper.endsWith(QLatin1String("UNITCOST")) || Upper == QLatin1String("AVGCOST"))
    return TNumericRole::UnitPrice;
  if (EndsWithRate(Upper) || Upper == QLatin1String("ITEMDISC") || Upper == QLatin1String("MAXLINEDISCOUNT") ||
      Upper == QLatin1String("MAXTOTALDISCOUNT"))
    return TNumericRole::Percentage;
  if (Upper.endsWith(QLatin1String("ITEMNO")) || Upper == QLatin1String("LINENO") || Upper == QLatin1String("REVISION"))
    return TNumericRole::Count;
  // Unrecognised names fall through to money, so a new rate or count column must match a test
  // above.
  return TNumericRole::Money;
}

TNumericRole RoleOfTag(int Tag) {
  switch (Tag) {
    case 1: return TNumericRole::ExchangeRate;
    case 2: return TNumericRole::Percentage;
    default: return TNumericRole::Money;
  }
}

// Kind only affects money here; the tags passed must agree with RoleOfTag.
NumericFieldFormat FormatOfRole(TNumericRole Role, NumericFieldKind Kind, const NumericFieldFormat& QtyMasks,
                                const NumericFieldFormat& UnitPriceMasks) {
  switch (Role) {
    case TNumericRole::Quantity: return QtyMasks;
    case TNumericRole::UnitPrice: return UnitPriceMasks;
    case TNumericRole::Percentage: return DisplayFormatForTag(Kind, 2);
    case TNumericRole::ExchangeRate: return DisplayFormatForTag(Kind, 1);
    case TNumericRole::Count: return {QStringLiteral("0"), QStringLiteral("0")};
    default: return DisplayFormatForTag(Kind, 0);
  }
}

QString EditMaskFromDisplayMask(const QString& mask) {
  if (mask.isEmpty() || mask == QLatin1String(" ")) return QString();
  // Keeps the first section only; without a semicolon indexOf gives -1 and left returns the whole
  // mask. "#,##0.00;(#,##0.00)" becomes "#,##0.00", then "###0.00" once the comma goes.
  QString edit = mask.left(mask.indexOf(QLatin1Char(';')));
  edit.remove(QLatin1Char(','));
  return edit;
}
