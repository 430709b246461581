/*
 * Checks how a numeric column gets its formats, as plain text in and text out with no dataset
 * opened. One test goes from a tag to its formats, the next from a column name to its role and
 * from a role to its formats, the last from a display mask to its edit mask. The first two walk
 * tables of cases and print the tag or name of a failing row.
 */
#include "core/base/display_formats.h"

#include <gtest/gtest.h>

#include "platform/rtl/format_float.h"

namespace {

// The kind changes only the edit format of money here: a Float shows up to six decimals
// ("#0.00####"), a Decimal two ("#0.00"). Tag 7 stands for a tag with no meaning of its own and
// lands on money.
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

// Several names sit close to another rule and pin down which one wins: CURRATE ends in RATE yet is
// an exchange rate, DiscRate2 stays a percentage despite its step number, and ItemDiscAmt is money
// although ItemDisc is a percentage.
TEST(DisplayFormats, WhatAColumnHoldsByItsName) {
  struct Case {
    const char* name;
    TNumericRole role;
  } cases[] = {
      {"Qty", TNumericRole::Quantity},          {"OnHandQty", TNumericRole::Quantity},
      {"TotalQuantity", TNumericRole::Quantity}, {"CURRATE", TNumericRole::ExchangeRate},
      {"ForUnitPrice", TNumericRole::UnitPrice}, {"StandardCost", TNumericRole::UnitPrice},
      {"AvgCost", TNumericRole::UnitPrice},      {"TaxRate", TNumericRole::Percentage},
      {"DiscRate2", TNumericRole::Percentage},   {"SalesComRate", TNumericRole::Percentage},
      {"ItemDisc", TNumericRole::Percentage},    {"MaxLineDiscount", TNumericRole::Percentage},
      {"ItemNo", TNumericRole::Count},           {"SOITEMNO", TNumericRole::Count},
      {"Revision", TNumericRole::Count},         {"OpenBal", TNumericRole::Money},
      {"ItemDiscAmt", TNumericRole::Money},
  };
  for (const Case& c : cases) EXPECT_EQ(NumericRoleOf(QString::fromLatin1(c.name)), c.role) << c.name;
  // The preferences' masks reach quantities and unit prices; the others
  // take the formats of their tags.
  const NumericFieldFormat Qty{QStringLiteral("#,0.0"), QStringLiteral("#0.0")};
  // The two masks differ in their decimals, one against three, so that a mix-up of the two
  // arguments shows.
  const NumericFieldFormat Price{QStringLiteral("#,0.000"), QStringLiteral("#0.000")};
  EXPECT_EQ(FormatOfRole(TNumericRole::Quantity, NumericFieldKind::Float, Qty, Price).DisplayFormat, "#,0.0");
  EXPECT_EQ(FormatOfRole(TNumericRole::UnitPrice, NumericFieldKind::Float, Qty, Price).EditFormat, "#0.000");
  EXPECT_EQ(FormatOfRole(TNumericRole::Percentage, NumericFieldKind::Float, Qty, Price).DisplayFormat,
            "#,##0.00####%");
  EXPECT_EQ(FormatOfRole(TNumericRole::Money, NumericFieldKind::Decimal, Qty, Price).EditFormat, "#0.00");
}

TEST(EditMaskFromDisplayMask, CutsAtTheSectionAndDropsGrouping) {
  EXPECT_EQ(EditMaskFromDisplayMask(QStringLiteral("#,##0.00;(#,##0.00)")), QStringLiteral("###0.00"));
  EXPECT_EQ(EditMaskFromDisplayMask(QStringLiteral("#,0.00;-#,0.00")), QStringLiteral("#0.00"));
  EXPECT_EQ(EditMaskFromDisplayMask(QStringLiteral("#,0")), QStringLiteral("#0"));
  EXPECT_EQ(EditMaskFromDisplayMask(QString()), QString());
  EXPECT_EQ(EditMaskFromDisplayMask(QStringLiteral(" ")), QString());
}

}  // namespace
