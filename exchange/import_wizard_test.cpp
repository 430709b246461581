/*
 * Checks two steps of an import on their own: turning one source value into what a typed field
 * takes, and cutting a grid into named columns and data rows. The first test runs a table of
 * values through ConvertImportValue, each with a field made for its type and one of two format
 * sets. The second builds a small grid in memory and passes it to SelectRows. Both work on values
 * written in the tests, without an input file.
 */
#include "exchange/import_wizard.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/data/fields.h"
#include "platform/rtl/datetime.h"

namespace {

// Source values into fields of each kind under the window's formats, and
// the values that must not convert.
TEST(ImportValues, ConvertByTheFieldsTypeAndTheFormats) {
  const TImportFormats window;
  // With CustomDateFormat emptied, the date case that uses this set has no custom pattern to match
  // and rests on the separator. The number signs change roles too: "1.234,5" is 1234.5 here, while
  // "1,500.00" is 1500 under window.
  TImportFormats dashes;
  dashes.CustomDateFormat.clear();
  dashes.DateSeparator = u'-';
  dashes.DecimalSeparator = u',';
  dashes.ThousandSeparator = u'.';
  struct Case {
    const char* what;
    TFieldType type;
    // The longest text the field takes; the other kinds pass 0. At size 4 the five characters of
    // "ABCDE" are refused, while the two Chinese characters fit.
    int size;
    Variant source;
    const TImportFormats* formats;
    Variant expected;  // Empty: EConvertError expected
  } cases[] = {
      {"thousands", TFieldType::ftFloat, 0, Variant(u"1,500.00"), &window, Variant(1500.0)},
      {"currency", TFieldType::ftFloat, 0, Variant(u"$12.5"), &window, Variant(12.5)},
      {"negative in brackets", TFieldType::ftFloat, 0, Variant(u"(3.5)"), &window, Variant(-3.5)},
      {"empty number", TFieldType::ftFloat, 0, Variant(u" "), &window, Variant::Null()},
      {"not a number", TFieldType::ftFloat, 0, Variant(u"12a"), &window, Variant()},
      {"decimal comma", TFieldType::ftFloat, 0, Variant(u"1.234,5"), &dashes, Variant(1234.5)},
      {"whole", TFieldType::ftInteger, 0, Variant(u"42"), &window, Variant(int64_t{42})},
      {"fraction into whole", TFieldType::ftInteger, 0, Variant(u"2.5"), &window, Variant()},
      {"typed number into whole", TFieldType::ftInteger, 0, Variant(3.0), &window, Variant(int64_t{3})},
      {"true", TFieldType::ftBoolean, 0, Variant(u"True"), &window, Variant(true)},
      {"false any case", TFieldType::ftBoolean, 0, Variant(u"FALSE"), &window, Variant(false)},
      {"not logical", TFieldType::ftBoolean, 0, Variant(u"yes"), &window, Variant()},
      {"custom date", TFieldType::ftDate, 0, Variant(u"15/03/2025"), &window, Variant(EncodeDate(2025, 3, 15))},
      {"ISO date", TFieldType::ftDate, 0, Variant(u"2025-03-15"), &window, Variant(EncodeDate(2025, 3, 15))},
      {"day order and separator", TFieldType::ftDate, 0, Variant(u"15-03-2025"), &dashes,
       Variant(EncodeDate(2025, 3, 15))},
      {"no such day", TFieldType::ftDate, 0, Variant(u"31/02/2025"), &window, Variant()},
      {"date and time", TFieldType::ftDateTime, 0, Variant(u"15/03/2025 10:30"), &window,
       Variant(EncodeDateTime(2025, 3, 15, 10, 30, 0, 0))},
      {"text", TFieldType::ftString, 4, Variant(u"\u8336\u884c"), &window, Variant(u"\u8336\u884c")},
      {"text too long", TFieldType::ftString, 4, Variant(u"ABCDE"), &window, Variant()},
      {"empty text", TFieldType::ftString, 4, Variant(u""), &window, Variant::Null()},
      {"typed date into text", TFieldType::ftString, 10, Variant(EncodeDate(2026, 3, 5)), &window,
       Variant(u"05/03/2026")},
      // What no field can take, and what does not fit the field's range.
      {"not a number from a file", TFieldType::ftFloat, 0, Variant(std::nan("")), &window, Variant()},
      {"infinite from a file", TFieldType::ftCurrency, 0, Variant(HUGE_VAL), &window, Variant()},
      {"infinite into text", TFieldType::ftString, 20, Variant(-HUGE_VAL), &window, Variant()},
      {"infinite as text", TFieldType::ftFloat, 0, Variant(u"1e400"), &window, Variant()},
      {"largest double", TFieldType::ftFloat, 0, Variant(1e308), &window, Variant(1e308)},
      {"money past its range", TFieldType::ftCurrency, 0, Variant(1e16), &window, Variant()},
      {"money at its edge", TFieldType::ftCurrency, 0, Variant(u"922337203685476"), &window, Variant(922337203685476.0)},
      {"small whole number too large", TFieldType::ftSmallint, 0, Variant(u"40000"), &window, Variant()},
      {"word below 0", TFieldType::ftWord, 0, Variant(-1.0), &window, Variant()},
      {"whole number too large", TFieldType::ftInteger, 0, Variant(u"3000000000"), &window, Variant()},
      {"large whole number", TFieldType::ftLargeint, 0, Variant(u"3000000000"), &window, Variant(int64_t{3000000000})},
      {"day past 9999", TFieldType::ftDate, 0, Variant(TDateTime{3e6}), &window, Variant()},
      {"day past 9999 into text", TFieldType::ftString, 20, Variant(TDateTime{-1e7}), &window, Variant()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<TField> field = CreateFieldForType(c.type, c.size);
    field->SetFieldName(QStringLiteral("F"));
    // An unset Variant stands for a refusal and must stay distinct from Variant::Null(), which is
    // a real result: a single blank into a float field must give Null, while "12a" must throw.
    if (c.expected.IsEmpty()) {
      EXPECT_THROW(ConvertImportValue(c.source, *field, *c.formats), EConvertError);
      continue;
    }
    const Variant got = ConvertImportValue(c.source, *field, *c.formats);
    // Dates are compared by their day number. EXPECT_DOUBLE_EQ allows a few units in the last
    // place, so 10:30 as a fraction of a day need not match bit for bit.
    if (c.expected.Type() == VarType::Date || c.expected.Type() == VarType::Double)
      EXPECT_DOUBLE_EQ(got.AsDouble(), c.expected.AsDouble());
    else
      EXPECT_EQ(got, c.expected);
  }
}

TEST(ImportValues, RowsChosenByNameRowFirstAndLast) {
  TImportGrid grid;
  // Builds a row of text cells, as many as are listed, so that rows of unequal length can be
  // written.
  auto row = [](std::initializer_list<const char16_t*> cells) {
    std::vector<Variant> r;
    for (const char16_t* c : cells) r.emplace_back(c);
    return r;
  };
  grid.Rows = {row({u"report"}), row({u"Code", u"", u"Code"}), row({u"A", u"1", u"x"}), row({u"B", u"2"}),
               row({u"C", u"3"})};
  TImportSpec s;
  // Rows count from 1: "report" in row 1 lies above the names, rows 3 and 4 are taken, and row 5
  // with "C" is past LastRow.
  s.FieldNameRow = 2;
  s.FirstRow = 3;
  s.LastRow = 4;
  const TImportSource src = SelectRows(grid, s);
  // A blank or repeated name becomes the column's number.
  EXPECT_EQ(src.Columns, (QStringList{"Code", "Field2", "Field3"}));
  // ASSERT ends the test on a wrong count, since the next lines index into the second row.
  ASSERT_EQ(src.Rows.size(), 2u);
  EXPECT_EQ(src.Rows[1][0], Variant(u"B"));
  EXPECT_TRUE(src.Rows[1][2].IsNull());  // a short row is filled out
}

}  // namespace
