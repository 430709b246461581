#include "core/base/display_formats.h"

#include <gtest/gtest.h>

#include "platform/rtl/format_float.h"

namespace {

TEST(DisplayFormats, ByKindAndTag) {
  struct Case {
    NumericFieldKind kind;
    int tag;
    const char* display;
    const char* edit;
  } cases[] = {
      {NumericFieldKind::Float, 1, "#,##0.0000##", "#0.0000##"},
      {NumericFieldKind::Float, 2, "#,##0.00####%", "#0.00####"},
      {NumericFieldKind::Float, 0, "#,##0.00", "#0.00####"},
      {NumericFieldKind::Decimal, 1, "#,##0.0000##", "#0.0000##"},
      {NumericFieldKind::Decimal, 2, "#,##0.00####%", "#0.00####"},
      {NumericFieldKind::Decimal, 7, "#,##0.00", "#0.00"},
  };
  for (const Case& c : cases) {
    NumericFieldFormat f = DisplayFormatForTag(c.kind, c.tag);
    EXPECT_EQ(f.DisplayFormat, QString::fromLatin1(c.display)) << c.tag;
    EXPECT_EQ(f.EditFormat, QString::fromLatin1(c.edit)) << c.tag;
  }
  // A percentage field shows the rate as stored: 12.5 is 12.50 per cent.
  EXPECT_EQ(FormatFloat(DisplayFormatForTag(NumericFieldKind::Float, 2).DisplayFormat.toStdU16String(), 12.5),
            u"12.50%");
}

TEST(EditMaskFromDisplayMask, CutsAtTheSectionAndDropsGrouping) {
  EXPECT_EQ(EditMaskFromDisplayMask(QStringLiteral("#,##0.00;(#,##0.00)")), QStringLiteral("###0.00"));
  EXPECT_EQ(EditMaskFromDisplayMask(QStringLiteral("#,0.00;-#,0.00")), QStringLiteral("#0.00"));
  EXPECT_EQ(EditMaskFromDisplayMask(QStringLiteral("#,0")), QStringLiteral("#0"));
  EXPECT_EQ(EditMaskFromDisplayMask(QString()), QString());
  EXPECT_EQ(EditMaskFromDisplayMask(QStringLiteral(" ")), QString());
}

}  // namespace
