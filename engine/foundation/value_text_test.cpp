/*
 * Pins down how dates, times, intervals, numbers, bytes and XML text are turned into text and read
 * back. Tables of cases feed one loop per kind of value. The interval loops also parse the text
 * they expect and compare it with the starting value, so both directions have to agree. Failure
 * comes in two forms that callers must tell apart: a false result, or an exception (EConvertError
 * for values, EVODException for layouts). The layout tests first parse a format string into a
 * format object, then use that object for writing and reading.
 */
#include "engine/foundation/value_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/foundation/data_types.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/vod_exception.h"
#include "platform/rtl/exception.h"

namespace {

// Drops the success flag, so a date the encoder refuses would go unnoticed here; callers pass only
// real calendar dates.
int32_t D(int32_t Y, int32_t M, int32_t Day) {
  int32_t Date = 0;
  TryEncodeDateValue(Y, M, Day, false, Date);
  return Date;
}

int32_t T(int32_t H, int32_t M, int32_t S = 0, int32_t MS = 0) {
  int32_t Time = 0;
  TryEncodeTimeValue(H, M, S, MS, Time);
  return Time;
}

TEST(ValueTextTest, DatesAndTimes) {
  // Day numbers start at 1 for 0001-01-01, which leaves 0 free as the result of a failed parse in
  // the table below.
  EXPECT_EQ(DateValueToText(1), u"0001-01-01");
  EXPECT_EQ(DateValueToText(D(987, 3, 9)), u"0987-03-09");
  struct DateCase {
    const char16_t* Text;
    bool Ok;
    int32_t Date;
  };
  // Blanks around the text and one-digit months are accepted. 2023-02-29 fails because 2023 is not
  // a leap year, and a leading minus is not taken as a negative year.
  const DateCase Dates[] = {
      {u"2024-2-29", true, D(2024, 2, 29)}, {u"  2024-01-05  ", true, D(2024, 1, 5)},
      {u"2023-02-29", false, 0},           {u"2024-01", false, 0},
      {u"2024-13-01", false, 0},           {u"20x4-01-01", false, 0},
      {u"-5-01-01", false, 0},             {u"", false, 0},
  };
  for (const DateCase& C : Dates) {
    // Starting from -1 shows that a failed parse writes 0 and does not leave the old content in
    // place.
    int32_t Date = -1;
    EXPECT_EQ(TryTextToDateValue(C.Text, Date), C.Ok);
    EXPECT_EQ(Date, C.Date);
  }

  struct TimeWrite {
    int32_t Time;
    bool TwentyFour;
    const char16_t* Text;
  };
  // Seconds and milliseconds appear only when they are needed: 13:05 stays short, but 40
  // milliseconds force the zero seconds out as well, giving 13:05:00.040. In the twelve-hour form,
  // hour 0 is written as 12 AM and hour 12 as 12 PM.
  const TimeWrite Writes[] = {
      {T(13, 5), true, u"13:05"},           {T(13, 5, 7), true, u"13:05:07"},
      {T(13, 5, 0, 40), true, u"13:05:00.040"}, {T(0, 30), false, u"12:30 AM"},
      {T(12, 0), false, u"12:00 PM"},       {T(23, 15), false, u"11:15 PM"},
  };
  for (const TimeWrite& C : Writes) EXPECT_EQ(TimeValueToText(C.Time, C.TwentyFour), C.Text);

  struct TimeRead {
    const char16_t* Text;
    bool Ok;
    int32_t Time;
  };
  // Empty text is a valid time and gives 0, whereas empty text is refused as a date. The digits
  // after the point count milliseconds and are not a decimal fraction, so .4 means 4 and not 400,
  // and .1000 is out of range.
  const TimeRead Reads[] = {
      {u"12:30 am", true, T(0, 30)}, {u"1:02:03.4 PM", true, T(13, 2, 3, 4)},
      {u"7", true, T(7, 0)},         {u"", true, 0},
      {u"13:05:00.040", true, T(13, 5, 0, 40)},
      {u"24:00", false, 0},          {u"12:30 XM", false, 0},
      {u"12:60", false, 0},          {u"1:2:3.1000", false, 0},
  };
  for (const TimeRead& C : Reads) {
    int32_t Time = -1;
    EXPECT_EQ(TryTextToTimeValue(C.Text, Time), C.Ok);
    EXPECT_EQ(Time, C.Time);
  }

  int64_t Stamp = 0;
  // A date without a time is accepted and gives the same stamp as converting the date itself. A
  // time without a date is refused further down.
  EXPECT_TRUE(TryTextToTimeStampValue(u"2024-01-05", Stamp));
  EXPECT_EQ(Stamp, DateValueToTimeStamp(D(2024, 1, 5)));
  EXPECT_TRUE(TryTextToTimeStampValue(u"2024-01-05 13:05:07", Stamp));
  EXPECT_EQ(TimeStampValueToText(Stamp, true), u"2024-01-05 13:05:07");
  EXPECT_FALSE(TryTextToTimeStampValue(u" 13:05", Stamp));
}

TEST(ValueTextTest, IntervalTextsKeepTheirSign) {
  struct YMCase {
    int32_t Value, Type;
    const char16_t* Text;
  };
  // Values are counted in months: 26 is 2 * 12 + 2, hence 2-02. The sign stands in front of the
  // whole text, so -5 becomes -0-05 and the minus survives although the year part is zero.
  const YMCase YMs[] = {
      {26, kIntervalYearToMonth, u"2-02"}, {-14, kIntervalYearToMonth, u"-1-02"},
      {-5, kIntervalYearToMonth, u"-0-05"}, {26, kIntervalMonth, u"26"},
      {-26, kIntervalMonth, u"-26"},       {24, kIntervalYear, u"2"},
  };
  for (const YMCase& C : YMs) {
    EXPECT_EQ(YearMonthIntervalToText(C.Value, C.Type), C.Text);
    int32_t Back = 0;
    EXPECT_TRUE(TryTextToYearMonthInterval(C.Text, C.Type, Back));
    EXPECT_EQ(Back, C.Value);
  }
  int32_t Months = 0;
  // Refused are empty text, a second minus inside the text, and a year-to-month text that lacks
  // its month part.
  EXPECT_FALSE(TryTextToYearMonthInterval(u"", kIntervalMonth, Months));
  EXPECT_FALSE(TryTextToYearMonthInterval(u"1--2", kIntervalYearToMonth, Months));
  EXPECT_FALSE(TryTextToYearMonthInterval(u"5", kIntervalYearToMonth, Months));

  const int64_t H = kMSecsPerHour, M = kMSecsPerMinute, Day = kMSecsPerDay;
  struct DTCase {
    int64_t Value;
    int32_t Type;
    const char16_t* Text;
  };
  // The leading field carries the sign and whatever exceeds the smaller units, so 90 minutes stay
  // 90 in a minute interval. 4005 milliseconds split into 04.005. The last two rows have day
  // counts of 2147483648 and 6442450944, which fail if days pass through a 32-bit integer on the
  // way.
  const DTCase DTs[] = {
      {-(Day + 2 * H + 3 * M), kIntervalDayToMinute, u"-1 2:03"},
      {-2 * H, kIntervalDayToHour, u"-0 2"},
      {Day + 2 * H + 3 * M + 4005, kIntervalDayToMSecond, u"1 2:03:04.005"},
      {-(3 * M + 4005), kIntervalMinuteToMSecond, u"-3:04.005"},
      {-500, kIntervalSecondToMSecond, u"-0.500"},
      {90 * M, kIntervalMinute, u"90"},
      {2 * H + 5 * M, kIntervalHourToSecond, u"2:05:00"},
      {(int64_t{1} << 31) * Day + H, kIntervalDayToHour, u"2147483648 1"},
      {-(int64_t{3} << 31) * Day, kIntervalDay, u"-6442450944"},
  };
  for (const DTCase& C : DTs) {
    EXPECT_EQ(DayTimeIntervalToText(C.Type, C.Value), C.Text);
    int64_t Back = 0;
    EXPECT_TRUE(TryTextToDayTimeInterval(C.Text, C.Type, Back)) << C.Type;
    EXPECT_EQ(Back, C.Value);
  }
  int64_t MSecs = 0;
  // Inner fields are added up without a range check: 1 day, 25 hours and 99 minutes are accepted
  // as their plain sum.
  EXPECT_TRUE(TryTextToDayTimeInterval(u"1 25:99", kIntervalDayToMinute, MSecs));
  EXPECT_EQ(MSecs, Day + 25 * H + 99 * M);
  // Each field of the type has to be present, a minus may not appear on an inner field, and 40 is
  // refused as an interval type.
  EXPECT_FALSE(TryTextToDayTimeInterval(u"1 2", kIntervalDayToMinute, MSecs));
  EXPECT_FALSE(TryTextToDayTimeInterval(u"1 -2:03", kIntervalDayToMinute, MSecs));
  EXPECT_FALSE(TryTextToDayTimeInterval(u"5", 40, MSecs));
}

TEST(ValueTextTest, Numbers) {
  struct DoubleCase {
    double Value;
    const char16_t* Text;
  };
  // Numbers are rounded to 15 significant digits. 999999999999999 still fits in plain notation,
  // while 1e15 needs a sixteenth digit and switches to an exponent. On the small side -0.00001
  // stays plain and 1.5e-7 does not.
  const DoubleCase Doubles[] = {
      {1e20, u"1E20"},  {1.5e-7, u"1.5E-7"}, {0.1, u"0.1"},    {123456789012345678.0, u"1.23456789012346E17"},
      {-0.00001, u"-0.00001"}, {100, u"100"}, {0, u"0"},        {1.0 / 3, u"0.333333333333333"},
      {999999999999999.0, u"999999999999999"}, {1e15, u"1E15"},
  };
  for (const DoubleCase& C : Doubles) EXPECT_EQ(DoubleToSQLText(C.Value), C.Text);
  EXPECT_EQ(DoubleToSQLText(INFINITY), u"INF");
  EXPECT_EQ(DoubleToSQLText(-INFINITY), u"-INF");
  EXPECT_EQ(DoubleToSQLText(NAN), u"NAN");

  double V = 0;
  EXPECT_TRUE(TryTextToDouble(u"1.5e-7", V));
  EXPECT_DOUBLE_EQ(V, 1.5e-7);
  EXPECT_TRUE(TryTextToDouble(u"-2", V));
  EXPECT_EQ(V, -2);
  // Too small a number is no error: it is read as zero. Too large a number, 1e400 below, raises.
  EXPECT_TRUE(TryTextToDouble(u"1e-400", V));
  EXPECT_EQ(V, 0);
  EXPECT_FALSE(TryTextToDouble(u"", V));
  EXPECT_FALSE(TryTextToDouble(u"+1", V));
  EXPECT_FALSE(TryTextToDouble(u"1,5", V));
  // 1E and a lone minus look like the start of a number but are incomplete, so they raise, whereas
  // +1 and 1,5 simply return false. IsDoubleText answers false for 1E without raising.
  EXPECT_THROW(TryTextToDouble(u"1E", V), EConvertError);
  EXPECT_THROW(TryTextToDouble(u"-", V), EConvertError);
  EXPECT_THROW(TryTextToDouble(u"1e400", V), EConvertError);
  EXPECT_FALSE(IsDoubleText(u"1E"));

  // The raw value counts ten-thousandths, so 125000 is 12.5. The second argument is a minimum
  // number of decimals: it pads 12.5 to 12.50 but does not cut 12.345.
  EXPECT_EQ(CurrencyToSQLText(Currency::FromRaw(125000), 2), u"12.50");
  EXPECT_EQ(CurrencyToSQLText(Currency::FromRaw(125000), 0), u"12.5");
  EXPECT_EQ(CurrencyToSQLText(Currency::FromRaw(123450), 2), u"12.345");
  EXPECT_EQ(CurrencyToSQLText(Currency::FromRaw(-5), 0), u"-0.0005");
  // The lowest raw value has no positive counterpart in 64 bits, so code that negates it first
  // would overflow.
  EXPECT_EQ(CurrencyToSQLText(Currency::FromRaw(INT64_MIN), 0), u"-922337203685477.5808");
  Currency C;
  // A fifth decimal is rounded into the fourth: 1.23456 is 12345.6 ten-thousandths and becomes
  // 12346.
  EXPECT_TRUE(TryTextToCurrency(u"1.23456", C));
  EXPECT_EQ(C.Raw(), 12346);
  EXPECT_TRUE(TryTextToCurrency(u"-0.5", C));
  EXPECT_EQ(C.Raw(), -5000);
  EXPECT_FALSE(TryTextToCurrency(u"1e5", C));
  EXPECT_FALSE(TryTextToCurrency(u".", C));
  EXPECT_THROW(TryTextToCurrency(u"99999999999999999999", C), EConvertError);

  int64_t N = 0;
  EXPECT_TRUE(TryTextToInt64(u"-32768", N));
  EXPECT_EQ(N, -32768);
  EXPECT_FALSE(TryTextToInt64(u" 5", N));
  EXPECT_FALSE(TryTextToInt64(u"+5", N));
  EXPECT_FALSE(TryTextToInt64(u"-", N));
  // Well-formed digits that do not fit in 64 bits raise, while malformed text above returns false.
  EXPECT_THROW(TryTextToInt64(u"99999999999999999999", N), EConvertError);
  // The limit here is the 32-bit range, unlike TryTextToInt64: 2147483648 is already refused.
  EXPECT_TRUE(IsIntegerText(u"2147483647", false));
  EXPECT_FALSE(IsIntegerText(u"2147483648", true));
  EXPECT_FALSE(IsIntegerText(u"-1", false));

  EXPECT_EQ(ByteSizeToText(512), u"512B");
  EXPECT_EQ(ByteSizeToText(1536), u"1.5KB");
  EXPECT_EQ(ByteSizeToText(3 * 1024 * 1024), u"3MB");
  EXPECT_EQ(PadDecimals(u"12", 2, u'.'), u"12.00");
  EXPECT_EQ(CharacterSetName(1), u"Unicode");
}

TEST(ValueTextTest, BytesAndCharacterCodes) {
  EXPECT_EQ(BytesToHexText(TVODBytes{0, 171, 255}), u"00ABFF");
  TVODBytes Bytes;
  EXPECT_TRUE(TryHexTextToBytes(u"00abFF", Bytes));
  EXPECT_EQ(Bytes, (TVODBytes{0, 171, 255}));
  EXPECT_TRUE(TryHexTextToBytes(u"", Bytes));
  EXPECT_TRUE(Bytes.empty());
  // An odd number of digits returns false, as does the minus in the next case, but the letter G
  // raises.
  EXPECT_FALSE(TryHexTextToBytes(u"abc", Bytes));
  EXPECT_FALSE(TryHexTextToBytes(u"0-", Bytes));
  EXPECT_THROW(TryHexTextToBytes(u"0G", Bytes), EConvertError);

  char16_t Ch = 0;
  EXPECT_TRUE(TryCharCodeToChar(u"#65", Ch));
  EXPECT_EQ(Ch, u'A');
  // 65601 is 65536 + 65, so dropping the high bits leaves 65, the code of A.
  EXPECT_TRUE(TryCharCodeToChar(u"#65601", Ch));
  EXPECT_EQ(Ch, u'A');  // the low 16 bits
  EXPECT_FALSE(TryCharCodeToChar(u"65", Ch));
  // The two functions differ: this check takes a code without the # and stops at 65535, while
  // TryCharCodeToChar needs the # and accepts larger codes.
  EXPECT_TRUE(IsCharCodeText(u"65535"));
  EXPECT_FALSE(IsCharCodeText(u"#65536"));
}

TEST(ValueTextTest, Layouts) {
  TVODDateFormat DateFormat;
  try {
    ParseDateFormat(u"yyyy-mm-dd yy", DateFormat);
    FAIL() << "a fourth component must be refused";
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), 1400);
    EXPECT_EQ(E.ErrorMsg(), u"Error in the format string yyyy-mm-dd yy (Too many date components)");
  }
  struct BadLayout {
    const char16_t* Format;
    const char16_t* Reason;
  };
  const BadLayout Bad[] = {{u"yyyy-mm", u"Missing year (y), month (m), or day (d) component"},
                           {u"yyyy-mm-ddd", u"Invalid day (d) component"},
                           {u"y-mm-dd", u"Invalid year (y) component"}};
  // The reason is searched for inside the message, because the full message also quotes the
  // layout. ADD_FAILURE lets the remaining rows run, where FAIL would leave the test.
  for (const BadLayout& B : Bad) {
    try {
      ParseDateFormat(B.Format, DateFormat);
      ADD_FAILURE() << "accepted a bad layout";
    } catch (const EVODException& E) {
      EXPECT_NE(E.ErrorMsg().find(B.Reason), std::u16string::npos);
    }
  }

  ParseDateFormat(u"yyyy-mm-dd hh", DateFormat);  // h is literal text in a date layout
  EXPECT_EQ(DateFormat.FormatString, u"%Y-%M-%D hh");
  EXPECT_EQ(FormatDateValue(D(2024, 1, 5), DateFormat), u"2024-01-05 hh");

  ParseDateFormat(u"yy.m.d", DateFormat);
  int32_t Date = 0;
  int32_t Year = DecodeDateValue(CurrentDateValue(false)).Year;
  // The test expects the two-digit year 24 to mean 2024 and holds that to a clock between 1975 and
  // 2074, that is, 49 years before to 50 years after 2024. Outside that span it stops here.
  ASSERT_TRUE(Year >= 1975 && Year <= 2074);
  EXPECT_TRUE(TryFormattedTextToDate(u"24.1.5", DateFormat, Date));
  EXPECT_EQ(Date, D(2024, 1, 5));
  EXPECT_EQ(FormatDateValue(D(2024, 1, 5), DateFormat), u"24.1.5");

  ParseDateFormat(u"yyyymmdd", DateFormat);
  // Without delimiters the widths of the components decide where the digits are split: 4, 2 and 2.
  EXPECT_FALSE(DateFormat.ContainsDelimiters);
  EXPECT_TRUE(TryFormattedTextToDate(u"20240105", DateFormat, Date));
  EXPECT_EQ(Date, D(2024, 1, 5));
  EXPECT_FALSE(TryFormattedTextToDate(u"20240230", DateFormat, Date));

  TVODTimeFormat TimeFormat;
  // With the n component hours are written on the twelve-hour clock, so 0:30 becomes 12:30 AM and
  // 13:02 becomes 01:02 PM. Reading ignores the case of the AM and PM texts.
  ParseTimeFormat(u"hh:mm:ss.zzz n", u"AM", u"PM", TimeFormat);
  EXPECT_EQ(FormatTimeValue(T(0, 30), TimeFormat), u"12:30:00.000 AM");
  EXPECT_EQ(FormatTimeValue(T(13, 2, 3, 4), TimeFormat), u"01:02:03.004 PM");
  int32_t Time = 0;
  EXPECT_TRUE(TryFormattedTextToTime(u"01:02:03.004 pm", TimeFormat, Time));
  EXPECT_EQ(Time, T(13, 2, 3, 4));
  EXPECT_TRUE(TryFormattedTextToTime(u"12:30:00.000 AM", TimeFormat, Time));
  EXPECT_EQ(Time, T(0, 30));
  EXPECT_FALSE(TryFormattedTextToTime(u"12:30:00.000 XM", TimeFormat, Time));
  EXPECT_THROW(ParseTimeFormat(u"hh", u"AM", u"PM", TimeFormat), EVODException);
  EXPECT_THROW(ParseTimeFormat(u"hh:mm:ss:zz", u"AM", u"PM", TimeFormat), EVODException);

  ParseDateFormat(u"dd/mm/yyyy", DateFormat);
  ParseTimeFormat(u"hh:mm", u"AM", u"PM", TimeFormat);
  int64_t Stamp = 0;
  EXPECT_TRUE(TryFormattedTextToTimeStamp(u"05/01/2024 13:05", DateFormat, TimeFormat, Stamp));
  EXPECT_EQ(FormatTimeStampValue(DateFormat, TimeFormat, Stamp), u"05/01/2024 13:05");
  // Once a time layout is given the time part is required, unlike TryTextToTimeStampValue, which
  // accepts a bare date.
  EXPECT_FALSE(TryFormattedTextToTimeStamp(u"05/01/2024", DateFormat, TimeFormat, Stamp));
}

TEST(ValueTextTest, ChosenFormsAndXML) {
  EXPECT_EQ(FormatDouble(u',', 12.5), u"12,5");
  double V = 0;
  EXPECT_TRUE(TryFormattedTextToDouble(u" 12,5 ", u',', V));
  EXPECT_EQ(V, 12.5);
  EXPECT_TRUE(TryFormattedTextToDouble(u"-inf", u',', V));
  EXPECT_TRUE(std::isinf(V) && V < 0);
  // The formatted reader returns false for 1E, where TryTextToDouble raises.
  EXPECT_FALSE(TryFormattedTextToDouble(u"1E", u'.', V));
  Currency C;
  EXPECT_TRUE(TryFormattedTextToCurrency(u"3,25", u',', C));
  EXPECT_EQ(C.Raw(), 32500);
  EXPECT_FALSE(TryFormattedTextToCurrency(u"x", u',', C));
  // The failed read resets the result to 0; it held 32500 before.
  EXPECT_EQ(C.Raw(), 0);
  bool B = false;
  EXPECT_TRUE(TryFormattedTextToBoolean(u"ja", u"JA", u"NEIN", B));
  EXPECT_TRUE(B);
  EXPECT_FALSE(TryFormattedTextToBoolean(u"vielleicht", u"JA", u"NEIN", B));
  EXPECT_EQ(FormatBoolean(false, u"Y", u"N"), u"N");

  std::u16string Escaped = XMLEscapeText(u"<>&'\"");
  EXPECT_EQ(Escaped, u"&lt;&gt;&amp;&apos;&quot;");
  // Unescaping has to undo the escaping exactly, including the ampersand that the escapes
  // themselves begin with.
  EXPECT_EQ(XMLUnescapeText(Escaped), u"<>&'\"");
  EXPECT_EQ(XMLUnescapeText(u"a&&lt;b"), u"a&&lt;b");  // the character after a stray & is not an entity start
  EXPECT_EQ(XMLUnescapeText(u"a&"), u"a&");
}

}  // namespace
