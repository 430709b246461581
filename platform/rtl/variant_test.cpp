/*
 * Checks the variant's kinds, conversions, refusals, equality and error descriptions. The two
 * conversion tests are driven by tables: a row pairs a value with one of the wrapper functions and
 * the expected result or message, and a loop runs the rows. The wrappers turn results back into
 * variants, so checking a result relies on Variant's own equality, which has a test of its own
 * further down.
 */
#include "platform/rtl/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace {

// Builds an amount from its count of ten-thousandths: Cur(35000) is 3.5.
Variant Cur(int64_t raw) { return Variant(Currency::FromRaw(raw)); }

TEST(Variant, KindsAndPredicates) {
  EXPECT_EQ(Variant().Type(), VarType::Empty);
  EXPECT_EQ(Variant::Null().Type(), VarType::Null);
  EXPECT_EQ(Variant(int16_t(1)).Type(), VarType::SmallInt);
  // A bare literal 1 is an int, so it picks the int32_t constructor; the other integer widths need
  // an explicit cast.
  EXPECT_EQ(Variant(1).Type(), VarType::Integer);
  EXPECT_EQ(Variant(int64_t(1)).Type(), VarType::Int64);
  EXPECT_EQ(Variant(1.0).Type(), VarType::Double);
  EXPECT_EQ(Cur(1).Type(), VarType::Currency);
  EXPECT_EQ(Variant(TDateTime(1)).Type(), VarType::Date);
  EXPECT_EQ(Variant(true).Type(), VarType::Boolean);
  EXPECT_EQ(Variant(u"x").Type(), VarType::String);
  EXPECT_EQ(Variant(Variant::Bytes{1}).Type(), VarType::Bytes);
  EXPECT_EQ(Variant(Variant::Array{Variant(1)}).Type(), VarType::Array);
  EXPECT_TRUE(Cur(1).IsNumeric());
  EXPECT_FALSE(Variant(true).IsNumeric());
  EXPECT_TRUE(Variant(true).IsOrdinal());
  EXPECT_FALSE(Variant(1.0).IsOrdinal());
}

// One row: convert applied to value must give expected, equal in kind as well as in value. The
// name labels the row in failure output.
struct Conversion {
  const char* name;
  Variant value;
  std::function<Variant(const Variant&)> convert;
  Variant expected;
};

// These wrap each result in a Variant, so that conversions with different result types share one
// signature and fit in one table.
Variant ToInt(const Variant& v) { return Variant(v.AsInteger()); }
Variant ToInt64(const Variant& v) { return Variant(v.AsInt64()); }
Variant ToDouble(const Variant& v) { return Variant(v.AsDouble()); }
Variant ToCurr(const Variant& v) { return Variant(v.AsCurrency()); }
Variant ToDate(const Variant& v) { return Variant(v.AsDateTime()); }
Variant ToBool(const Variant& v) { return Variant(v.AsBoolean()); }
Variant ToStr(const Variant& v) { return Variant(v.AsString()); }
Variant ToBytes(const Variant& v) { return Variant(v.AsBytes()); }

TEST(Variant, ConversionsThatWork) {
  const TDateTime leapEvening = EncodeDateTime(2000, 2, 29, 18, 30, 5, 120);
  // Ties show which neighbour wins: 2.5 gives 2 and 3.5 gives 4, both even. For money the same
  // rule works on ten-thousandths: 0.00035 is 3.5 of them and becomes 4, while 1.00005 is 10000.5
  // and becomes 10000. For dates, day 0 is 1899-12-30, and -1.5 reads as noon of the day before,
  // the fraction counting forward within that day.
  const Conversion cases[] = {
      {"empty as integer", Variant(), ToInt, Variant(0)},
      {"empty as text", Variant(), ToStr, Variant(u"")},
      {"empty as boolean", Variant(), ToBool, Variant(false)},
      {"null as text", Variant::Null(), ToStr, Variant(u"")},
      {"smallint as int64", Variant(int16_t(-5)), ToInt64, Variant(int64_t(-5))},
      {"int64 in range as integer", Variant(int64_t(-2147483648LL)), ToInt, Variant(int32_t(-2147483647 - 1))},
      {"double halves to even", Variant(2.5), ToInt, Variant(2)},
      {"double rounds", Variant(-3.7), ToInt, Variant(-4)},
      {"currency halves to even", Cur(35000), ToInt, Variant(4)},
      {"currency as double", Cur(12345), ToDouble, Variant(1.2345)},
      {"boolean as integer", Variant(true), ToInt, Variant(1)},
      {"text as integer", Variant(u" 42 "), ToInt, Variant(42)},
      {"text as double", Variant(u"1e3"), ToDouble, Variant(1000.0)},
      {"text as currency", Variant(u"1.00005"), ToCurr, Cur(10000)},
      {"double as currency", Variant(0.00035), ToCurr, Cur(4)},
      {"integer as currency", Variant(7), ToCurr, Cur(70000)},
      {"text as date", Variant(u"2000-02-29"), ToDate, Variant(EncodeDate(2000, 2, 29))},
      {"text as date and time", Variant(u"2000-02-29 18:30:05.120"), ToDate, Variant(leapEvening)},
      {"date as text", Variant(EncodeDate(1899, 12, 30)), ToStr, Variant(u"1899-12-30")},
      {"date and time as text", Variant(leapEvening), ToStr, Variant(u"2000-02-29 18:30:05.120")},
      {"time before the epoch as text", Variant(TDateTime(-1.5)), ToStr, Variant(u"1899-12-29 12:00:00")},
      {"double as date", Variant(36585.5), ToDate, Variant(TDateTime(36585.5))},
      {"text True any case", Variant(u"tRUE"), ToBool, Variant(true)},
      {"text number as boolean", Variant(u"0"), ToBool, Variant(false)},
      {"double as boolean", Variant(0.5), ToBool, Variant(true)},
      {"boolean as text", Variant(false), ToStr, Variant(u"False")},
      {"double as text", Variant(0.1 + 0.2), ToStr, Variant(u"0.3")},
      {"currency as text", Cur(-1), ToStr, Variant(u"-0.0001")},
      {"text as bytes", Variant(u"A\u5EAB"), ToBytes, Variant(Variant::Bytes{0x41, 0, 0xAB, 0x5E})},
      {"bytes as text", Variant(Variant::Bytes{0x41, 0, 0xAB, 0x5E}), ToStr, Variant(u"A\u5EAB")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Variant got;
    // ASSERT leaves the whole test at the first throw, when got would hold no result to compare;
    // the EXPECT checks let later rows run.
    ASSERT_NO_THROW(got = c.convert(c.value));
    // Equality alone would accept Integer 2 for Double 2.0, so the kind is checked on its own.
    EXPECT_EQ(got.Type(), c.expected.Type());
    EXPECT_EQ(got, c.expected) << ToUtf8(got.DescribeForError());
  }
}

struct Refusal {
  const char* name;
  Variant value;
  std::function<Variant(const Variant&)> convert;
  const char16_t* message;  // the whole message, or nullptr to check only that the value is named
};

TEST(Variant, ConversionsThatRaiseNameTheValue) {
  // Two styles of message appear. Text that fails to parse gets the parser's wording, even for
  // 3000000000, as AsInteger hands text directly to StrToInt. The rest is worded by
  // RaiseCannotConvert and must name the kind asked for: bytes read by ToInt fail inside AsInt64,
  // yet have to report Integer, not Int64.
  const Refusal cases[] = {
      {"null as integer", Variant::Null(), ToInt, u"Could not convert variant of type (Null) into type (Integer)"},
      {"null as double", Variant::Null(), ToDouble, u"Could not convert variant of type (Null) into type (Double)"},
      {"null as currency", Variant::Null(), ToCurr, u"Could not convert variant of type (Null) into type (Currency)"},
      {"null as date", Variant::Null(), ToDate, u"Could not convert variant of type (Null) into type (Date)"},
      {"null as boolean", Variant::Null(), ToBool, u"Could not convert variant of type (Null) into type (Boolean)"},
      {"null as bytes", Variant::Null(), ToBytes, u"Could not convert variant of type (Null) into type (Bytes)"},
      {"text not a number", Variant(u"12x"), ToInt, u"'12x' is not a valid integer value"},
      {"text not integral", Variant(u"1.5"), ToInt, u"'1.5' is not a valid integer value"},
      {"text out of range", Variant(u"3000000000"), ToInt, u"'3000000000' is not a valid integer value"},
      {"text not a float", Variant(u"abc"), ToDouble, u"'abc' is not a valid floating point value"},
      {"text not money", Variant(u"abc"), ToCurr, u"'abc' is not a valid floating point value"},
      {"text not a date", Variant(u"2019-02-30"), ToDate, u"'2019-02-30' is not a valid date and time"},
      {"text not a boolean", Variant(u"yes"), ToBool, u"'yes' is not a valid boolean value"},
      {"int64 beyond integer", Variant(int64_t(3000000000LL)), ToInt,
       u"Could not convert variant '3000000000' of type (Int64) into type (Integer)"},
      {"double beyond int64", Variant(1e30), ToInt64,
       u"Could not convert variant '1E30' of type (Double) into type (Int64)"},
      {"double beyond currency", Variant(1e16), ToCurr,
       u"Could not convert variant '1E16' of type (Double) into type (Currency)"},
      {"date as boolean", Variant(TDateTime(1)), ToBool,
       u"Could not convert variant '1899-12-31' of type (Date) into type (Boolean)"},
      {"boolean as date", Variant(true), ToDate,
       u"Could not convert variant 'True' of type (Boolean) into type (Date)"},
      {"bytes as integer", Variant(Variant::Bytes{0x0A, 0xFF}), ToInt,
       u"Could not convert variant '0A FF' of type (Bytes) into type (Integer)"},
      {"odd bytes as text", Variant(Variant::Bytes{1, 2, 3}), ToStr,
       u"Could not convert variant '01 02 03' of type (Bytes) into type (String)"},
      {"array as text", Variant(Variant::Array{Variant(1), Variant(u"a")}), ToStr,
       u"Could not convert variant '[1, a]' of type (Array) into type (String)"},
      {"double as bytes", Variant(1.5), ToBytes,
       u"Could not convert variant '1.5' of type (Double) into type (Bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Variant got = c.convert(c.value);
      // ADD_FAILURE records the miss without leaving the loop, so the remaining rows still run. An
      // exception of an unrelated type is not caught here and fails the test.
      ADD_FAILURE() << "converted to " << ToUtf8(got.DescribeForError());
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // AsArray does not convert: a single 1 is not taken as an array of one element.
  EXPECT_THROW(Variant(1).AsArray(), EConvertError);
  EXPECT_EQ(Variant(Variant::Array{Variant(1)}).AsArray().size(), 1u);
}

TEST(Variant, EqualityComparesNumbersByValue) {
  EXPECT_EQ(Variant(int16_t(3)), Variant(int64_t(3)));
  EXPECT_EQ(Variant(3), Variant(3.0));
  // Raw 1000 is a tenth, and 1000 / 10000 gives the same double as the literal 0.1.
  EXPECT_EQ(Cur(1000), Variant(0.1));
  EXPECT_EQ(Cur(30000), Variant(3));
  EXPECT_NE(Cur(30001), Variant(3));
  // The integer is 2^53 + 1, which a double cannot hold; comparing the two as doubles would round
  // it to 2^53 and find them equal.
  EXPECT_NE(Variant(int64_t(9007199254740993LL)), Variant(9007199254740992.0));
  EXPECT_EQ(Variant::Null(), Variant::Null());
  EXPECT_EQ(Variant(), Variant());
  EXPECT_NE(Variant::Null(), Variant());
  EXPECT_NE(Variant::Null(), Variant(0));
  EXPECT_NE(Variant(), Variant(0));
  // This pair and the next set a number against a kind that IsNumeric rejects, so values that look
  // alike stay unequal.
  EXPECT_NE(Variant(true), Variant(1));
  EXPECT_NE(Variant(u"1"), Variant(1));
  // Elements compare by the same rules, so Integer 1 matches Double 1.0 inside an array too.
  EXPECT_EQ(Variant(Variant::Array{Variant(1), Variant(u"a")}),
            Variant(Variant::Array{Variant(1.0), Variant(u"a")}));
  EXPECT_EQ(Variant(TDateTime(2)), Variant(TDateTime(2)));
  EXPECT_NE(Variant(TDateTime(2)), Variant(2.0));
}

TEST(Variant, DescribeForErrorAndTypeNames) {
  EXPECT_EQ(Variant::Null().DescribeForError(), u"(Null)");
  EXPECT_EQ(Variant().DescribeForError(), u"(Empty)");
  EXPECT_EQ(Variant(u"x").DescribeForError(), u"x");
  // 1e12 days lie far outside the calendar, so decoding raises and the day count is shown instead.
  EXPECT_EQ(Variant(TDateTime(1e12)).DescribeForError(), u"1000000000000");
  EXPECT_EQ(std::u16string(Variant::TypeName(VarType::Int64)), u"Int64");
}

}  // namespace
