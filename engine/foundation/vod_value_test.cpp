/*
 * Checks how SQL values convert, store, stream, copy and compare, with each expectation written
 * out as text or as exact bytes. Most tests build a contained value through MakeValue, write it
 * through one accessor and read it back through another, so a case covers both directions at once.
 * The read and write tables turn a result or a raised error into one short string through Outcome,
 * while tests of message wording take the full text from ValueError. The last tests go through
 * reference values and check that data and null flag land in the target while the type stays with
 * the reference.
 */
#include "engine/foundation/vod_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "engine/foundation/char_sets.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/foundation/values.h"
#include "engine/foundation/vod_exception.h"

namespace {

// Sets the type before its details, because each setter may reset the later ones. The value starts
// NULL and stays so until something is written, which several tests rely on for their NULL
// operand.
std::unique_ptr<TVODContainedValue> MakeValue(int32_t DataType, int32_t SubType = 0, int32_t Length = 0,
                                              int32_t Scale = 0, int32_t CharacterSet = csUnicode) {
  auto V = std::make_unique<TVODContainedValue>(CharacterSet);
  V->SetDataType(DataType);
  V->SetSubType(SubType);
  V->SetLength(Length);
  V->SetScale(Scale);
  return V;
}

// The success answer of the encoder is dropped, so pass real calendar dates only. D(2000, 1, 1)
// gives day number 730120, the number the read table expects for that date.
int32_t D(int32_t Y, int32_t M, int32_t Day) {
  int32_t Date = 0;
  TryEncodeDateValue(Y, M, Day, false, Date);
  return Date;
}

// Runs Action and returns the engine error message, or "" when nothing was
// raised. Any error other than 1011 fails the test.
std::u16string ValueError(const std::function<void()>& Action) {
  // Only engine errors are caught; another exception type leaves this function and fails the test
  // in the framework. The code check is non-fatal, so the message still comes back for the
  // caller's own comparison.
  try {
    Action();
  } catch (const EVODException& E) {
    EXPECT_EQ(E.ErrorCode(), 1011);
    return E.ErrorMsg();
  }
  // Callers that only need to know that something was raised compare the result with the empty
  // string.
  return std::u16string();
}

// Keeps only the low byte of each UTF-16 unit, which is enough for the ASCII texts shown in
// failure output. Don't use it to compare values.
std::string Narrow(const std::u16string& S) { return std::string(S.begin(), S.end()); }

TEST(VODValueTest, RangeErrorNamesTheValueAndItsHolder) {
  auto V = MakeValue(kTypeSmallInt);
  V->SetAsSmallInt(7);
  // Two numbers appear in the message: 7 is what the holder still contains, 100000 is the input
  // that was refused. Mixing up the two sources would still give a plausible message, hence the
  // comparison of the whole text.
  EXPECT_EQ(ValueError([&] { V->SetAsInteger(100000); }),
            u"An error occurred with the value 7 (The value 100000 is out of the range of permissible "
            u"values for the SmallInt type)");
  EXPECT_EQ(V->AsInteger(), 7);  // the failed write left the data

  TVODParamValue P(csUnicode);
  P.SetName(u"Amount");
  P.SetDataType(kTypeSmallInt);
  EXPECT_EQ(ValueError([&] { P.SetAsInteger(100000); }),
            u"An error occurred with the parameter Amount (The value 100000 is out of the range of "
            u"permissible values for the SmallInt type)");

  // Readers name nothing and give the value's own text; the type named is
  // the holder's own.
  auto Text = MakeValue(kTypeChar, 0, 10);
  // The text is valid as a number, but 40000 is above the SmallInt maximum of 32767, so the read
  // fails on range and not on conversion.
  Text->SetAsString(u"40000");
  EXPECT_EQ(ValueError([&] { Text->AsSmallInt(); }),
            u"An error occurred with the value 40000 (The value is out of the range of permissible "
            u"values for the VarChar type)");
  Text->SetAsString(u"abc");
  EXPECT_EQ(ValueError([&] { Text->AsInteger(); }),
            u"An error occurred with the value abc (A conversion error occurred with the value)");
}

// Readers: the value is set up from its text, then read in another form;
// the result is shown as text, or "conv" / "range" for the error raised.
struct ReadCase {
  // Stored goes in through SetAsString, so a row depends on the text parser of DataType as well as
  // on the reader it names.
  int32_t DataType, SubType, Length, Scale;
  const char16_t* Stored;
  const char* Reader;
  const char16_t* Expected;
};

// Each reader's result is turned into text so that one table can hold them all. Intervals are
// shown as plain counts, months or milliseconds, and DateTime as its underlying floating-point
// number.
std::u16string Read(TVODValue& V, const std::string& Reader) {
  if (Reader == "String") return V.AsString();
  if (Reader == "Boolean") return BooleanToText(V.AsBoolean());
  if (Reader == "SmallInt") return Int64ToText(V.AsSmallInt());
  if (Reader == "Integer") return Int64ToText(V.AsInteger());
  if (Reader == "LargeInt") return Int64ToText(V.AsLargeInt());
  if (Reader == "Currency") return CurrencyToSQLText(V.AsCurrency(), 0);
  if (Reader == "Double") return DoubleToSQLText(V.AsDouble());
  if (Reader == "Date") return DateValueToText(V.AsDate());
  if (Reader == "Time") return TimeValueToText(V.AsTime(), true);
  if (Reader == "TimeStamp") return TimeStampValueToText(V.AsTimeStamp(), true);
  if (Reader == "YearMonth") return Int64ToText(V.AsYearMonthInterval());
  if (Reader == "DayTime") return Int64ToText(V.AsDayTimeInterval());
  if (Reader == "DateTime") return DoubleToSQLText(V.AsDateTime().Value);
  // A misspelt reader name in a table row has to fail by itself; otherwise the empty string
  // returned below could pass as a result.
  ADD_FAILURE() << "unknown reader " << Reader;
  return u"";
}

std::u16string Outcome(const std::function<std::u16string()>& Action) {
  try {
    return Action();
  } catch (const EVODException& E) {
    // The kinds of 1011 error are told apart by their wording, so a change to the message texts
    // must be matched here. A message with neither phrase counts as truncation. Other error codes
    // come back as "code" and the number, which no table expects.
    if (E.ErrorCode() != 1011) return u"code " + Int64ToText(E.ErrorCode());
    if (E.ErrorMsg().find(u"out of the range") != std::u16string::npos) return u"range";
    if (E.ErrorMsg().find(u"conversion error") != std::u16string::npos) return u"conv";
    return u"truncation";
  }
}

// Worked interval rows: "2-02" is 2 * 12 + 2 = 26 months, and "1 02:03:04.005" is 86400000 +
// 7200000 + 180000 + 4000 + 5 = 93784005 milliseconds. An Integer 2 read as a day-time interval
// means two days, 172800000. Single-field intervals read as plain numbers (5 hours gives 5), while
// day-to-hour intervals have no single number and raise the conversion error.
TEST(VODValueTest, ReadersConvertOrRaise) {
  // Float to integer cuts towards zero, so -2.9 gives -2, but Float to Currency rounds to four
  // places, so 0.12345 gives 0.1235. Bytes read as an Integer only at exactly four bytes, lowest
  // first: 05000000 is 5, and three bytes raise the conversion error. A Date reads as an Integer,
  // but not as a SmallInt, LargeInt or Double.
  const ReadCase Cases[] = {
      {kTypeChar, 0, 20, 0, u"40000", "SmallInt", u"range"},
      {kTypeChar, 0, 20, 0, u"-32768", "SmallInt", u"-32768"},
      {kTypeChar, 0, 20, 0, u" 5", "SmallInt", u"conv"},
      {kTypeChar, 0, 20, 0, u"+5", "Integer", u"conv"},
      {kTypeChar, 0, 30, 0, u"99999999999999999999", "LargeInt", u"range"},
      {kTypeChar, 0, 20, 0, u"true", "Boolean", u"TRUE"},
      {kTypeChar, 0, 20, 0, u"12.345", "Currency", u"12.345"},
      {kTypeChar, 0, 20, 0, u"1E", "Double", u"conv"},
      {kTypeChar, 0, 20, 0, u"2024-01-05", "Date", u"2024-01-05"},
      {kTypeChar, 0, 20, 0, u"13:05", "Time", u"13:05"},
      {kTypeChar, 0, 20, 0, u"2-02", "YearMonth", u"26"},
      {kTypeChar, 0, 20, 0, u"1 02:03:04.005", "DayTime", u"93784005"},
      {kTypeChar, 0, 20, 0, u"2024-13-05", "Date", u"conv"},
      {kTypeFloat, 0, 0, 0, u"2.9", "Integer", u"2"},
      {kTypeFloat, 0, 0, 0, u"-2.9", "Integer", u"-2"},
      {kTypeFloat, 0, 0, 0, u"1E10", "Integer", u"range"},
      {kTypeFloat, 0, 0, 0, u"1E300", "LargeInt", u"range"},
      {kTypeFloat, 0, 0, 0, u"1E300", "Currency", u"range"},
      {kTypeFloat, 0, 0, 0, u"0.12345", "Currency", u"0.1235"},
      {kTypeFloat, 0, 0, 0, u"0.1", "String", u"0.1"},
      {kTypeInteger, 0, 0, 0, u"-5", "Boolean", u"TRUE"},
      {kTypeInteger, 0, 0, 0, u"14", "YearMonth", u"14"},
      {kTypeInteger, 0, 0, 0, u"2", "DayTime", u"172800000"},
      {kTypeInteger, 0, 0, 0, u"70000", "SmallInt", u"range"},
      {kTypeBigInt, 0, 0, 0, u"9223372036854775807", "Integer", u"range"},
      {kTypeBigInt, 0, 0, 0, u"9223372036854775807", "Currency", u"range"},
      {kTypeDecimal, 0, 0, 4, u"-5.6789", "Integer", u"-5"},
      {kTypeDecimal, 0, 0, 4, u"5.6789", "Double", u"5.6789"},
      {kTypeDate, 0, 0, 0, u"2000-01-01", "Integer", u"730120"},
      {kTypeDate, 0, 0, 0, u"2000-01-01", "LargeInt", u"conv"},
      {kTypeDate, 0, 0, 0, u"2000-01-01", "SmallInt", u"conv"},
      {kTypeDate, 0, 0, 0, u"2000-01-01", "DateTime", u"36526"},
      {kTypeDate, 0, 0, 0, u"2000-01-01", "Double", u"conv"},
      {kTypeTime, 0, 0, 0, u"06:00", "TimeStamp", u"0000-00-00 06:00"},
      {kTypeTimeStamp, 0, 0, 0, u"2024-01-05 13:05", "Time", u"13:05"},
      {kTypeTimeStamp, 0, 0, 0, u"2024-01-05 13:05", "Integer", u"conv"},
      {kTypeLob, 0, 0, 0, u"01AB", "String", u"01AB"},
      {kTypeLob, 0, 0, 0, u"01AB", "Integer", u"conv"},
      {kTypeByte, kSubTypeFixed, 4, 0, u"05000000", "Integer", u"5"},
      {kTypeByte, kSubTypeFixed, 3, 0, u"050000", "Integer", u"conv"},
      {kTypeDayTimeInterval, kIntervalHour, 0, 0, u"5", "Integer", u"5"},
      {kTypeDayTimeInterval, kIntervalDayToHour, 0, 0, u"1 5", "Integer", u"conv"},
      {kTypeYearMonthInterval, kIntervalYear, 0, 0, u"3", "LargeInt", u"3"},
      {kTypeYearMonthInterval, kIntervalYearToMonth, 0, 0, u"-0-05", "String", u"-0-05"},
      {kTypeBoolean, 0, 0, 0, u"TRUE", "Double", u"1"},
  };
  for (const ReadCase& C : Cases) {
    // A new value for each row keeps the data and null flag of one case out of the next.
    auto V = MakeValue(C.DataType, C.SubType, C.Length, C.Scale);
    V->SetAsString(C.Stored);
    EXPECT_EQ(Outcome([&] { return Read(*V, C.Reader); }), C.Expected)
        << "type " << C.DataType << " holding " << Narrow(C.Stored) << " read as " << C.Reader;
  }
  // A value without a type has no text form, and reading it must raise the error instead of
  // returning an empty string.
  auto None = MakeValue(kTypeNone);
  EXPECT_EQ(Outcome([&] { return None->AsString(); }), u"conv");
}

// Writers: the value receives the input through one writer and is shown by
// AsString.
struct WriteCase {
  // There is no length column: the loop declares length 0. Variable text carries its own character
  // count and a contained value does not hold writes to the declared length, so texts such as "-0
  // 2:00:00.000" still come back whole.
  int32_t DataType, SubType, Scale;
  std::function<void(TVODValue&)> Write;
  const char16_t* Expected;
};

// Decimal writes round halves away from zero at the declared scale: 2.5 gives 3 and -2.5 gives -3
// at scale 0. Currency raw units are ten-thousandths, so 12345 is 1.2345, which becomes 1 at scale
// 0 and 1.235 at scale 3. Raw 400000000 is 40000, too large for a SmallInt.
TEST(VODValueTest, WritersConvertOrRaise) {
  // Writing and reading are not mirror images: -5 written into a Boolean gives FALSE, while an
  // Integer -5 read as a Boolean gives TRUE. A timestamp written into a Date loses its time of
  // day, here 5 milliseconds. SetYearMonthInterval takes months, so 30 with the year type stores 2
  // whole years in an Integer. NaN counts as out of range.
  const WriteCase Cases[] = {
      {kTypeDecimal, 0, 0, [](TVODValue& V) { V.SetAsDouble(2.5); }, u"3"},
      {kTypeDecimal, 0, 0, [](TVODValue& V) { V.SetAsDouble(-2.5); }, u"-3"},
      {kTypeDecimal, 0, 0, [](TVODValue& V) { V.SetAsCurrency(Currency::FromRaw(12345)); }, u"1"},
      {kTypeDecimal, 0, 3, [](TVODValue& V) { V.SetAsCurrency(Currency::FromRaw(12345)); }, u"1.235"},
      {kTypeDecimal, 0, 2, [](TVODValue& V) { V.SetAsString(u"1.235"); }, u"1.24"},
      {kTypeDecimal, 0, 4, [](TVODValue& V) { V.SetAsLargeInt(INT64_MAX); }, u"range"},
      {kTypeDecimal, 0, 4, [](TVODValue& V) { V.SetAsDouble(1e300); }, u"range"},
      {kTypeBoolean, 0, 0, [](TVODValue& V) { V.SetAsInteger(-5); }, u"FALSE"},
      {kTypeInteger, 0, 0, [](TVODValue& V) { V.SetAsDouble(1e10); }, u"range"},
      {kTypeInteger, 0, 0, [](TVODValue& V) { V.SetAsLargeInt(int64_t{1} << 40); }, u"range"},
      {kTypeInteger, 0, 0, [](TVODValue& V) { V.SetAsDouble(-2.9); }, u"-2"},
      {kTypeSmallInt, 0, 0, [](TVODValue& V) { V.SetAsDouble(NAN); }, u"range"},
      {kTypeSmallInt, 0, 0, [](TVODValue& V) { V.SetAsCurrency(Currency::FromRaw(400000000)); }, u"range"},
      {kTypeBigInt, 0, 0, [](TVODValue& V) { V.SetAsDouble(1e19); }, u"range"},
      {kTypeDate, 0, 0, [](TVODValue& V) { V.SetAsInteger(-1); }, u"conv"},
      {kTypeDate, 0, 0, [](TVODValue& V) { V.SetAsSmallInt(5); }, u"conv"},
      {kTypeDate, 0, 0, [](TVODValue& V) { V.SetAsTimeStamp(DateValueToTimeStamp(730120) + 5); }, u"2000-01-01"},
      {kTypeChar, 0, 0, [](TVODValue& V) { V.SetAsDouble(0.1); }, u"0.1"},
      {kTypeChar, 0, 0, [](TVODValue& V) { V.SetAsBoolean(true); }, u"TRUE"},
      {kTypeChar, 0, 0, [](TVODValue& V) { V.SetAsDayTimeInterval(-2 * kMSecsPerHour); }, u"-0 2:00:00.000"},
      {kTypeByte, 0, 0, [](TVODValue& V) { V.SetAsString(u"00abFF"); }, u"00ABFF"},
      {kTypeByte, 0, 0, [](TVODValue& V) { V.SetAsString(u"0G"); }, u"conv"},
      {kTypeByte, 0, 0, [](TVODValue& V) { V.SetAsString(u"abc"); }, u"conv"},
      {kTypeByte, 0, 0, [](TVODValue& V) { V.SetAsInteger(5); }, u"conv"},
      {kTypeDayTimeInterval, kIntervalHour, 0, [](TVODValue& V) { V.SetAsInteger(5); }, u"5"},
      {kTypeYearMonthInterval, kIntervalYearToMonth, 0, [](TVODValue& V) { V.SetAsInteger(5); }, u"conv"},
      {kTypeYearMonthInterval, kIntervalYear, 0, [](TVODValue& V) { V.SetAsLargeInt(int64_t{1} << 33); }, u"range"},
      {kTypeInteger, 0, 0, [](TVODValue& V) { V.SetYearMonthInterval(30, kIntervalYear); }, u"2"},
      {kTypeFloat, 0, 0, [](TVODValue& V) { V.SetYearMonthInterval(30, kIntervalYearToMonth); }, u"conv"},
      {kTypeNone, 0, 0, [](TVODValue& V) { V.SetAsInteger(1); }, u"conv"},
  };
  for (const WriteCase& C : Cases) {
    auto V = MakeValue(C.DataType, C.SubType, 0, C.Scale);
    // Write and read-back share one guarded action, so an error from either step becomes the
    // outcome of the row.
    EXPECT_EQ(Outcome([&] {
                C.Write(*V);
                return V->AsString();
              }),
              C.Expected)
        << "type " << C.DataType << " expecting " << Narrow(C.Expected);
  }

  auto Hours = MakeValue(kTypeDayTimeInterval, kIntervalHour);
  Hours->SetAsInteger(5);
  // The hour count is kept in milliseconds: 5 * 3600000 = 18000000.
  EXPECT_EQ(Hours->AsDayTimeInterval(), 18000000);

  // A time written into a timestamp lands on today's local date.
  auto Stamp = MakeValue(kTypeTimeStamp);
  // 3600000 milliseconds after midnight is 01:00.
  Stamp->SetAsTime(3600000);
  EXPECT_EQ(Stamp->AsTimeStamp(), DateValueToTimeStamp(CurrentDateValue(false)) + 3600000);
}

TEST(VODValueTest, BadTextRaisesTheConversionErrorNamingTheText) {
  // Types whose text form has a grammar of its own, so that x?1 is invalid for each. Bytes and the
  // plain LOB belong here because they take text as hexadecimal digits. Character types are
  // absent, since they accept any text.
  const int32_t Types[][2] = {{kTypeBoolean, 0}, {kTypeSmallInt, 0}, {kTypeInteger, 0}, {kTypeBigInt, 0},
                              {kTypeFloat, 0},   {kTypeDecimal, 0},  {kTypeDate, 0},    {kTypeTime, 0},
                              {kTypeTimeStamp, 0}, {kTypeYearMonthInterval, kIntervalYearToMonth},
                              {kTypeDayTimeInterval, kIntervalDayToSecond}, {kTypeByte, 0}, {kTypeLob, 0}};
  for (const auto& T : Types) {
    auto V = MakeValue(T[0], T[1]);
    std::u16string Message = ValueError([&] { V->SetAsString(u"x?1"); });
    // Searches for the inner part only: the text before it contains the value's own empty form,
    // which differs from type to type.
    EXPECT_NE(Message.find(u"A conversion error occurred with the value x?1"), std::u16string::npos)
        << "type " << T[0] << ": " << Narrow(Message);
    EXPECT_FALSE(V->Null());  // marked non-null, previous (empty) data kept
  }
}

TEST(VODValueTest, UnicodeTextIsKeptWhole) {
  const std::u16string Chinese = u"\u9280\u884c\u5b58\u6b3e";
  auto Char = MakeValue(kTypeChar, 0, 10);
  Char->SetAsUnicodeString(Chinese);
  EXPECT_EQ(Char->AsString(), Chinese);
  auto Clob = MakeValue(kTypeLob, kSubTypeCLOB);
  Clob->SetAsUnicodeString(Chinese);
  EXPECT_EQ(Clob->AsUnicodeString(), Chinese);
  // Length counts characters, not bytes; each of the four takes two bytes in a Unicode value.
  EXPECT_EQ(Clob->Length(), 4);
}

TEST(VODValueTest, NullClearsAndSavesAsOneByte) {
  auto V = MakeValue(kTypeInteger);
  V->SetAsInteger(42);
  V->SetNull(true);
  // Readers ignore the null flag, so this shows that setting NULL really replaced 42 with the
  // empty value.
  EXPECT_EQ(V->AsInteger(), 0);
  V->SetNull(false);
  // Clearing the flag does not bring 42 back; the data was already emptied.
  EXPECT_EQ(V->AsInteger(), 0);

  TVODMemoryStream Stream(csUnicode);
  V->SetNull(true);
  V->Save(Stream);
  // Must stop the test on failure, as the next line reads the first byte of the stream.
  ASSERT_EQ(Stream.Size(), 1);
  EXPECT_EQ(Stream.Memory()[0], 1);

  auto Other = MakeValue(kTypeInteger);
  // Starts from a non-empty value so that the load has to set the flag and also wipe the 9.
  Other->SetAsInteger(9);
  // Saving leaves the position at the end, and Load reads from wherever the stream stands.
  Stream.SetPosition(0);
  Other->Load(Stream);
  EXPECT_TRUE(Other->Null());
  EXPECT_EQ(Other->AsInteger(), 0);
}

TEST(VODValueTest, StreamForms) {
  auto Clob = MakeValue(kTypeLob, kSubTypeCLOB);
  Clob->SetAsString(u"hello");
  TVODMemoryStream Out(csUnicode);
  Clob->Save(Out);
  // One null-flag byte, a four-byte size, then five characters of two bytes each.
  EXPECT_EQ(Out.Size(), 1 + 4 + 10);

  auto Text = MakeValue(kTypeChar, 0, 10);
  Text->SetAsString(u"ab");
  // The character set of the stream, not of the value, decides the width of saved text. The same
  // "ab" takes two bytes in one stream and four in the other, so a stream must be read back with
  // the set it was written in.
  TVODMemoryStream Ansi(csAnsi), Wide(csUnicode);
  Text->Save(Ansi);
  Text->Save(Wide);
  EXPECT_EQ(Ansi.Size(), 1 + 4 + 2);
  EXPECT_EQ(Wide.Size(), 1 + 4 + 4);

  // A decimal of scale 2 loaded from 1.2350 holds 1.24; -1.2350, -1.24.
  for (int64_t Raw : {12350, -12350}) {
    // Builds the saved form by hand, a cleared null flag and then the number, to give Load more
    // decimals than Save would write at scale 2.
    TVODMemoryStream S(csUnicode);
    S.WriteBoolean(false);
    S.WriteCurrency(Currency::FromRaw(Raw));
    S.SetPosition(0);
    auto Dec = MakeValue(kTypeDecimal, 0, 0, 2);
    Dec->Load(S);
    EXPECT_EQ(Dec->AsCurrency().Raw(), Raw > 0 ? 12400 : -12400);
  }

  // Values of several types one after another read back in order.
  auto Blob = MakeValue(kTypeLob);
  Blob->SetAsBytes({1, 2, 3});
  auto Stamp = MakeValue(kTypeTimeStamp);
  Stamp->SetAsString(u"2024-01-05 13:05");
  // Nothing marks the border between values. Blob2 must consume exactly its flag, size and three
  // bytes, or Stamp2 would start reading in the wrong place.
  TVODMemoryStream Both(csUnicode);
  Blob->Save(Both);
  Stamp->Save(Both);
  Both.SetPosition(0);
  auto Blob2 = MakeValue(kTypeLob);
  auto Stamp2 = MakeValue(kTypeTimeStamp);
  Blob2->Load(Both);
  Stamp2->Load(Both);
  EXPECT_EQ(Blob2->AsBytes(), (TVODBytes{1, 2, 3}));
  EXPECT_EQ(Stamp2->AsString(), u"2024-01-05 13:05");

  // A damaged BLOB size takes only what the stream holds.
  TVODMemoryStream Damaged(csUnicode);
  Damaged.WriteBoolean(false);
  // Claims 1 << 30 bytes while a single byte follows. Blob2 still holds 1, 2, 3 from above, so the
  // result also shows that a load replaces old data.
  Damaged.WriteInteger(1 << 30);
  Damaged.WriteByte(7);
  Damaged.SetPosition(0);
  Blob2->Load(Damaged);
  EXPECT_EQ(Blob2->AsBytes(), (TVODBytes{7}));
}

TEST(VODValueTest, LengthRulesOfText) {
  // A parameter holds its writes to the declared length, unlike the plain contained values used
  // below.
  TVODParamValue P(csUnicode);
  P.SetDataType(kTypeChar);
  P.SetLength(3);
  // Five characters against a length of three, but the surplus is only spaces: they are dropped
  // without an error. In "abcd" the surplus is significant and the write is refused.
  P.SetAsString(u"abc  ");
  EXPECT_EQ(P.AsString(), u"abc");
  EXPECT_EQ(ValueError([&] { P.SetAsString(u"abcd"); }),
            u"An error occurred with the parameter  (The value abcd would result in truncation)");
  // With the errors off, the same text is cut to the declared length instead of being refused.
  P.SetRaiseTruncationErrors(false);
  P.SetAsString(u"abcd");
  EXPECT_EQ(P.AsString(), u"abc");

  auto Fixed = MakeValue(kTypeChar, kSubTypeFixed, 5);
  // Fixed-length text is brought to exactly its length in both directions: longer input is cut
  // without an error, shorter input is padded with spaces.
  Fixed->SetAsString(u"abcdefg");
  EXPECT_EQ(Fixed->AsString(), u"abcde");
  Fixed->SetAsString(u"ab");
  EXPECT_EQ(Fixed->AsString(), u"ab   ");

  auto Var = MakeValue(kTypeChar);
  Var->SetLength(10);
  // Size is in bytes and exceeds the 20 that ten two-byte characters need, so it can't serve as a
  // character count.
  EXPECT_EQ(Var->Size(), 28);

  // A type change starts from the new type's empty value.
  auto Changing = MakeValue(kTypeInteger);
  Changing->SetAsInteger(5);
  Changing->SetDataType(kTypeChar);
  EXPECT_EQ(Changing->AsString(), u"");
}

TEST(VODValueTest, RecordBuffers) {
  uint8_t Buffer[64];
  auto Flag = MakeValue(kTypeBoolean);
  Flag->SetAsBoolean(true);
  // Fills the buffer with a byte that no check expects, so an untouched buffer can't pass for a
  // written one.
  std::fill(std::begin(Buffer), std::end(Buffer), 0xEE);
  EXPECT_TRUE(Flag->SaveRaw(Buffer, true));
  EXPECT_EQ(Buffer[0], 1);  // the dataset framework's one-byte Boolean
  // Loading treats a non-zero byte as true, not just the 1 that saving writes.
  Buffer[0] = 0x80;
  Flag->LoadRaw(Buffer, true);
  EXPECT_TRUE(Flag->AsBoolean());
  Flag->LoadRaw(nullptr, true);
  EXPECT_TRUE(Flag->Null());
  EXPECT_FALSE(Flag->SaveRaw(Buffer, true));

  // An empty variable byte value still writes its zero count.
  auto Bytes = MakeValue(kTypeByte, 0, 8);
  Bytes->SetAsBytes({});
  Buffer[0] = Buffer[1] = 0xEE;
  // Empty is not NULL: SaveRaw answers true and writes the count, where the NULL Boolean above
  // gave false.
  EXPECT_TRUE(Bytes->SaveRaw(Buffer, false));
  EXPECT_EQ(Buffer[0], 0);
  EXPECT_EQ(Buffer[1], 0);

  // Text stops at the declared length and at the terminator.
  auto Text = MakeValue(kTypeChar, 0, 3);
  // All six characters are stored, since this value does not enforce its length on writing. The
  // cut to three happens in SaveRaw, which protects the field that follows in a record.
  Text->SetAsString(u"abcdef");
  ASSERT_TRUE(Text->SaveRaw(Buffer, true));
  // The count of 4 takes in the terminator, which a plain comparison with the literal would leave
  // out.
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(Buffer), 4), std::u16string(u"abc\0", 4));
  auto Back = MakeValue(kTypeChar, 0, 3);
  Back->LoadRaw(Buffer, true);
  EXPECT_EQ(Back->AsString(), u"abc");

  // Dates travel as the platform date-time in the dataset format and as day
  // numbers in the engine's.
  auto Date = MakeValue(kTypeDate);
  Date->SetAsDate(D(2000, 1, 1));
  ASSERT_TRUE(Date->SaveRaw(Buffer, true));
  double DateTime = 0;
  std::memcpy(&DateTime, Buffer, 8);
  // The platform date-time counts days from 1899-12-30, so this date is 36526 there and 730120 as
  // an engine day number. A load must use the same format flag as the save.
  EXPECT_EQ(DateTime, 36526.0);
  auto Date2 = MakeValue(kTypeDate);
  Date2->LoadRaw(Buffer, true);
  EXPECT_EQ(Date2->AsDate(), D(2000, 1, 1));
  ASSERT_TRUE(Date->SaveRaw(Buffer, false));
  int32_t Day = 0;
  // The engine's form is a four-byte integer; the four bytes after it still belong to the earlier
  // eight-byte save.
  std::memcpy(&Day, Buffer, 4);
  EXPECT_EQ(Day, D(2000, 1, 1));

  auto Dec = MakeValue(kTypeDecimal, 0, 0, 2);
  Dec->SetAsString(u"12.34");
  ASSERT_TRUE(Dec->SaveRaw(Buffer, true));
  int64_t Raw = 0;
  std::memcpy(&Raw, Buffer, 8);
  // Currency units are ten-thousandths whatever the declared scale: 12.34 * 10000 = 123400.
  EXPECT_EQ(Raw, 123400);
}

TEST(VODValueTest, AssignAcrossTypes) {
  auto Number = MakeValue(kTypeInteger);
  Number->SetAsInteger(5);
  auto Text = MakeValue(kTypeChar, 0, 10);
  Text->Assign(*Number);
  EXPECT_EQ(Text->AsString(), u"5");

  Text->SetAsString(u"12");
  Number->Assign(*Text);
  EXPECT_EQ(Number->AsInteger(), 12);

  // Text into bytes stores the stored characters, replacing what was there.
  auto Bytes = MakeValue(kTypeByte);
  // Longer than the four bytes assigned next, so leftovers would show at the end. Assign copies
  // the two-byte characters as they are, whereas SetAsString(u"AB") on a byte value would parse
  // the text as hexadecimal and store the single byte AB.
  Bytes->SetAsBytes({9, 9, 9, 9, 9, 9});
  Text->SetAsString(u"AB");
  Bytes->Assign(*Text);
  EXPECT_EQ(Bytes->AsBytes(), (TVODBytes{'A', 0, 'B', 0}));

  auto Null = MakeValue(kTypeDecimal, 0, 0, 2);
  // Null has not been written to, so it is still NULL. Number held 12 and must become NULL without
  // a conversion being tried.
  Number->Assign(*Null);
  EXPECT_TRUE(Number->Null());

  auto Dec = MakeValue(kTypeDecimal, 0, 0, 4);
  Dec->SetAsString(u"1.2345");
  // The target's own scale, 1, governs the result: 1.2345 becomes 1.2 and does not keep the four
  // decimals of the source.
  auto Dec0 = MakeValue(kTypeDecimal, 0, 0, 1);
  Dec0->Assign(*Dec);
  EXPECT_EQ(Dec0->AsString(), u"1.2");

  auto Hours = MakeValue(kTypeDayTimeInterval, kIntervalHour);
  Hours->SetAsInteger(3);
  auto Mixed = MakeValue(kTypeDayTimeInterval, kIntervalDayToMinute);
  Mixed->Assign(*Hours);
  EXPECT_EQ(Mixed->AsString(), u"0 3:00");
}

TEST(VODValueTest, VariantsInAndOut) {
  auto V = MakeValue(kTypeInteger);
  EXPECT_TRUE(V->AsVariant().IsNull());
  V->SetAsVariant(Variant(int32_t{7}));
  EXPECT_EQ(V->AsVariant().Type(), VarType::Integer);
  EXPECT_EQ(V->AsVariant().AsInteger(), 7);
  V->SetAsVariant(Variant::Null());
  EXPECT_TRUE(V->Null());

  auto Bytes = MakeValue(kTypeByte);
  // Text arriving in a variant is stored as its characters, as in Assign, and not parsed as
  // hexadecimal as in SetAsString.
  Bytes->SetAsVariant(Variant(u"AB"));
  EXPECT_EQ(Bytes->AsBytes(), (TVODBytes{'A', 0, 'B', 0}));

  auto Date = MakeValue(kTypeDate);
  // A floating-point variant is taken as a platform date-time, though SetAsDouble on a Date value
  // raises the conversion error.
  Date->SetAsVariant(Variant(36526.0));
  EXPECT_EQ(Date->AsDate(), D(2000, 1, 1));
  EXPECT_EQ(Date->AsVariant().Type(), VarType::Date);

  EXPECT_NE(ValueError([&] { V->SetAsVariant(Variant(Variant::Bytes{1, 2})); }), u"");
}

TEST(VODValueTest, CompareOrdersNullsFirstAndConverts) {
  auto Null1 = MakeValue(kTypeInteger);
  auto Null2 = MakeValue(kTypeChar);
  auto Five = MakeValue(kTypeInteger);
  Five->SetAsInteger(5);
  // NULL is settled before types are looked at, so an Integer and a Char can be compared here
  // without converting.
  EXPECT_EQ(Null1->Compare(*Null2, 0, false, 0), 0);
  EXPECT_EQ(Null1->Compare(*Five, 0, false, 0), -1);
  EXPECT_EQ(Five->Compare(*Null1, 0, false, 0), 1);

  auto Dec = MakeValue(kTypeDecimal, 0, 0, 4);
  Dec->SetAsString(u"5.0000");
  EXPECT_EQ(Five->Compare(*Dec, 0, false, 0), 0);
  auto Float = MakeValue(kTypeFloat);
  Float->SetAsDouble(5.5);
  EXPECT_EQ(Five->Compare(*Float, 0, false, 0), -1);

  // An integer and a text compare the same way from either side.
  struct TextCase {
    const char16_t* Text;
    int32_t IntegerSide;  // Five compared with the text
  };
  // The text is tried as a number first, with surrounding spaces allowed: "10" and "123" are above
  // 5, although as text both would sort below "5". When the text is no number, as with "abc", the
  // digits of the integer are compared with it as text.
  const TextCase Texts[] = {{u"5", 0}, {u" 5 ", 0}, {u"10", -1}, {u"4.5", 1}, {u"abc", -1}, {u"123", -1}};
  for (const TextCase& C : Texts) {
    auto Text = MakeValue(kTypeChar, 0, 10);
    Text->SetAsString(C.Text);
    EXPECT_EQ(Five->Compare(*Text, 0, false, 0), C.IntegerSide) << Narrow(C.Text);
    EXPECT_EQ(Text->Compare(*Five, 0, false, 0), -C.IntegerSide) << Narrow(C.Text);
  }

  // So do a Float and a Decimal: as numbers when the text reads as one,
  // else the number's text against the text.
  auto Tenth = MakeValue(kTypeDecimal, 0, 0, 4);
  Tenth->SetAsString(u"0.1");
  struct FractionCase {
    TVODValue* Number;
    const char16_t* Text;
    int32_t NumberSide;
  };
  // Float holds 5.5 and Tenth 0.1. The texts 0.10001 and 0.09999 would both round to 0.1000 at
  // four decimals and look equal, so the comparison must not squeeze the text into a Currency.
  const FractionCase Fractions[] = {{Float.get(), u"10", -1},       {Float.get(), u" 5.50 ", 0},
                                    {Float.get(), u"4", 1},         {Float.get(), u"-1e3", 1},
                                    {Float.get(), u"abc", -1},      {Tenth.get(), u"0.1", 0},
                                    {Tenth.get(), u"0.10001", -1},  {Tenth.get(), u"0.09999", 1},
                                    {Tenth.get(), u"10", -1},       {Tenth.get(), u"Z", -1}};
  for (const FractionCase& C : Fractions) {
    auto Text = MakeValue(kTypeChar, 0, 10);
    Text->SetAsString(C.Text);
    EXPECT_EQ(C.Number->Compare(*Text, 0, false, 0), C.NumberSide) << Narrow(C.Text);
    EXPECT_EQ(Text->Compare(*C.Number, 0, false, 0), -C.NumberSide) << Narrow(C.Text);
  }

  // Never "equal" to what cannot be converted.
  auto Date = MakeValue(kTypeDate);
  Date->SetAsDate(D(2000, 1, 1));
  // Pairs with no common form must raise. Returning 0 would make a filter treat them as equal.
  EXPECT_NE(ValueError([&] { Five->Compare(*Date, 0, false, 0); }), u"");
  auto Abc = MakeValue(kTypeChar, 0, 10);
  Abc->SetAsString(u"abc");
  EXPECT_NE(ValueError([&] { Date->Compare(*Abc, 0, false, 0); }), u"");

  auto Short = MakeValue(kTypeByte);
  Short->SetAsBytes({1, 2});
  auto Long = MakeValue(kTypeByte);
  Long->SetAsBytes({1, 2, 0});
  // A value that is a prefix of the other sorts first, even if the extra byte is zero; padding the
  // shorter one would make them equal.
  EXPECT_EQ(Short->Compare(*Long, 0, false, 0), -1);
}

TEST(VODValueTest, CompareTextUnderCollations) {
  auto A = MakeValue(kTypeChar, 0, 20);
  auto B = MakeValue(kTypeChar, 0, 20);
  A->SetAsString(u"abc");
  // The trailing spaces do not count, so only the letter case separates this from "abc".
  B->SetAsString(u"ABC  ");
  EXPECT_NE(A->Compare(*B, 0, false, 0), 0);
  EXPECT_EQ(A->Compare(*B, 0, true, 0), 0);
  EXPECT_EQ(A->Compare(*B, 0, false, 1 << 20), 0);  // UNI_CI

  A->SetAsString(u"abX");
  B->SetAsString(u"abY");
  // Only "ab" takes part at length 2; at length 3 the X and Y decide.
  EXPECT_EQ(A->Compare(*B, 2, false, 0), 0);
  EXPECT_EQ(A->Compare(*B, 3, false, 0), -1);

  // ANSI values compare their ANSI buffers.
  auto AnsiA = MakeValue(kTypeChar, 0, 20, 0, csAnsi);
  auto AnsiB = MakeValue(kTypeChar, 0, 20, 0, csAnsi);
  AnsiA->SetAsString(u"abc");
  AnsiB->SetAsString(u"abd");
  EXPECT_EQ(AnsiA->Compare(*AnsiB, 0, false, 0), -1);
  EXPECT_EQ(AnsiA->AsString(), u"abc");

  // A named locale: English (1033) sorts letters alphabetically whatever
  // their case, where plain codes put every capital first.
  A->SetAsString(u"apple");
  B->SetAsString(u"Banana");
  // Plain codes put B (66) before a (97), so "apple" comes out above "Banana".
  EXPECT_EQ(A->Compare(*B, 0, false, 0), 1);
  EXPECT_EQ(A->Compare(*B, 0, false, 1033), -1);
}

// Lends the data of one fixed target. It keeps only a reference, so the target must be declared
// first and live longer.
class TestReference : public TVODReferenceValue {
 public:
  TestReference(TVODValue& Target) : TVODReferenceValue(csUnicode), FTarget(Target) {}
  TVODValue* GetReferencedValue() override { return &FTarget; }

 private:
  TVODValue& FTarget;
};

TEST(VODValueTest, ReferenceValueLendsDataNotType) {
  auto Target = MakeValue(kTypeInteger);
  TestReference Ref(*Target);
  Ref.SetDataType(kTypeInteger);
  EXPECT_TRUE(Ref.Null());
  Target->SetAsInteger(12);
  EXPECT_FALSE(Ref.Null());
  EXPECT_EQ(Ref.AsString(), u"12");
  // Changes only the reference's view of the type. Nothing is read while the two types differ,
  // because raw accessors pass the stored form on without converting it.
  Ref.SetDataType(kTypeFloat);
  EXPECT_EQ(Ref.DataType(), kTypeFloat);
  EXPECT_EQ(Target->DataType(), kTypeInteger);
  // The type must match the target again before the write, since the writer picks the stored form
  // from the reference's own type.
  Ref.SetDataType(kTypeInteger);
  Ref.SetAsInteger(99);
  EXPECT_EQ(Target->AsInteger(), 99);
}

// Readers that skip the lending values must see what the lending values
// would show, and writes through them land in the holder.
TEST(VODValueTest, ReferenceChainsLeadToTheHolder) {
  auto Target = MakeValue(kTypeFloat);
  TestReference Inner(*Target);
  // The cast selects the constructor that takes a target. Passing Inner as it is would choose the
  // copy constructor, which is deleted along with that of the base class.
  TestReference Outer(static_cast<TVODValue&>(Inner));
  Outer.SetDataType(kTypeFloat);
  // Inner has no data type set and does not need one: the search passes through it to the value
  // that has the storage.
  EXPECT_EQ(Outer.DataHolder(), Target.get());
  EXPECT_EQ(Target->DataHolder(), Target.get());
  EXPECT_TRUE(Outer.AnyNull());
  Outer.SetAsDouble(2.5);
  EXPECT_FALSE(Target->Null());
  EXPECT_EQ(Target->AsDouble(), 2.5);
  // Reading raw from the holder is correct here because holder and reference are both Float;
  // RawDouble itself converts nothing.
  EXPECT_EQ(Outer.DataHolder()->RawDouble(), 2.5);
  Outer.SetNull(true);
  EXPECT_TRUE(Target->Null());
  EXPECT_EQ(Target->AsDouble(), 0.0);
}

// Writers build the input's text only for a text target or a message; each
// failure must still name the input as given.
TEST(VODValueTest, FailedWritesNameTheirInput) {
  struct TCase {
    int32_t DataType, SubType;
    std::function<void(TVODValue&)> Write;
    const char16_t* Expected;
  };
  // The interval rows must name the number as passed in, not the scaled one: 1 << 40 years and 1
  // << 62 hours stop fitting once turned into months and milliseconds. A Date input is named as a
  // date, and day number 1 reads 0001-01-01.
  const TCase Cases[] = {
      {kTypeInteger, 0, [](TVODValue& V) { V.SetAsDouble(1e10); },
       u"The value 10000000000 is out of the range of permissible values for the Integer type"},
      {kTypeSmallInt, 0, [](TVODValue& V) { V.SetAsLargeInt(70000); },
       u"The value 70000 is out of the range of permissible values for the SmallInt type"},
      {kTypeDate, 0, [](TVODValue& V) { V.SetAsDouble(2.5); }, u"A conversion error occurred with the value 2.5"},
      {kTypeBoolean, 0, [](TVODValue& V) { V.SetAsDate(1); }, u"A conversion error occurred with the value 0001-01-01"},
      {kTypeYearMonthInterval, kIntervalYear, [](TVODValue& V) { V.SetAsLargeInt(int64_t{1} << 40); },
       u"The value 1099511627776 is out of the range of permissible values"},
      {kTypeDayTimeInterval, kIntervalHour, [](TVODValue& V) { V.SetAsLargeInt(int64_t{1} << 62); },
       u"The value 4611686018427387904 is out of the range of permissible values"},
  };
  for (const TCase& C : Cases) {
    auto V = MakeValue(C.DataType, C.SubType);
    const std::u16string Message = ValueError([&] { C.Write(*V); });
    EXPECT_NE(Message.find(C.Expected), std::u16string::npos) << Narrow(Message);
  }
  // A declared length refuses longer text in either character set.
  for (int32_t CharacterSet : {csAnsi, csUnicode}) {
    // Uses each writer on each character set, so the refused text is named correctly whether or
    // not it had to be converted for storage first.
    TVODParamValue P(CharacterSet);
    P.SetDataType(kTypeChar);
    P.SetLength(3);
    EXPECT_EQ(ValueError([&] { P.SetAsString(u"abcd"); }),
              u"An error occurred with the parameter  (The value abcd would result in truncation)");
    EXPECT_EQ(ValueError([&] { P.SetAsAnsiString("wxyz"); }),
              u"An error occurred with the parameter  (The value wxyz would result in truncation)");
    // Both refused writes left the earlier data, here the empty text, in place.
    EXPECT_EQ(P.AsString(), u"");
  }
}

}  // namespace
