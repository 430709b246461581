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

QString EditMaskFromDisplayMask(const QString& mask) {
  if (mask.isEmpty() || mask == QLatin1String(" ")) return QString();
  QString edit = mask.left(mask.indexOf(QLatin1Char(';')));
  edit.remove(QLatin1Char(','));
  return edit;
}
