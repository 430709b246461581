#include "platform/report/display_format.h"

#include <gtest/gtest.h>

#include "platform/report/report_files.h"
#include "platform/rtl/format_float.h"

namespace {

struct MaskCase {
  const char* mask;
  double positive, negative;
  const char *pos, *neg, *zero;
};

// The masks the report layouts use, on a positive, a negative and a zero
// value; "%" prints as itself.
TEST(ReportMasks, MasksOfTheLayouts) {
  const MaskCase cases[] = {
      {"#,0.00;(#,0.00)", 1234.5, -1234.5, "1,234.50", "(1,234.50)", "0.00"},
      {"#,0;-#,0", 12345, -3, "12,345", "-3", "0"},
      {"0.00 %", 40, -2.5, "40.00 %", "-2.50 %", "0.00 %"},
      {"0.## %", 12.5, -7, "12.5 %", "-7 %", "0 %"},
      {"#,0.0000", 1.23456, -1000.00005, "1.2346", "-1,000.0001", "0.0000"},
      {"#,0.0000;(#,0.0000)", 7.5, -7.5, "7.5000", "(7.5000)", "0.0000"},
      {"###,##0.00", 1234567.891, -0.5, "1,234,567.89", "-0.50", "0.00"},
      {"#,0.00;-#,0.00", 12.5, -12.5, "12.50", "-12.50", "0.00"},
  };
  for (const MaskCase& c : cases) {
    QString mask = QString::fromLatin1(c.mask);
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(FormatReportValue(Variant(c.positive), mask, false), QString::fromLatin1(c.pos));
    EXPECT_EQ(FormatReportValue(Variant(c.negative), mask, false), QString::fromLatin1(c.neg));
    EXPECT_EQ(FormatReportValue(Variant(0.0), mask, false), QString::fromLatin1(c.zero));
    // Blank when zero, and an empty field, print nothing.
    EXPECT_EQ(FormatReportValue(Variant(0.0), mask, true), QString());
    EXPECT_EQ(FormatReportValue(Variant(int32_t{0}), mask, true), QString());
    EXPECT_EQ(FormatReportValue(Variant::Null(), mask, false), QString());
    EXPECT_EQ(FormatReportValue(Variant(c.positive), mask, true), QString::fromLatin1(c.pos));
  }
}

TEST(ReportMasks, PercentStaysLiteralInReportsAndInFieldFormats) {
  // A stored rate of 12.5 % prints "12.50 %" in a report, and a field with
  // the percentage format shows it as "12.50%".
  EXPECT_EQ(FormatReportNumber("0.00 %", 12.5), "12.50 %");
  EXPECT_EQ(FormatReportNumber("0.00 %", 40), "40.00 %");
  EXPECT_EQ(QString::fromStdU16String(FormatFloat(u"#,##0.00####%", 12.5)), "12.50%");
  // A "%" already quoted stays as it is.
  EXPECT_EQ(ReportNumberMask("0.00'%'\"%\" %"), "0.00'%'\"%\" '%'");
}

TEST(ReportMasks, SpreadsheetFormats) {
  struct {
    const char *mask, *excel;
    bool blank;
  } cases[] = {
      {"#,0.00;(#,0.00)", "#,0.00;(#,0.00)", false}, {"0.00 %", "0.00 \"%\"", false}, {"#,0;-#,0", "#,0;-#,0;", true},
      {"#,0.00", "#,0.00;-#,0.00;", true},           {"'Qty' 0", "\"Qty\" 0", false}, {"", "", false},
  };
  for (auto c : cases)
    EXPECT_EQ(SpreadsheetNumberFormat(QString::fromLatin1(c.mask), c.blank), QString::fromLatin1(c.excel)) << c.mask;
  // A field's own percentage format keeps its stored number in the
  // spreadsheet too, whose plain "%" would scale it.
  EXPECT_EQ(SpreadsheetNumberFormat("#,##0.00####%", false), "#,##0.00####\"%\"");
}

}  // namespace
