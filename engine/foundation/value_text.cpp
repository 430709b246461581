/*
 * Converts database values (integers, doubles, currency, dates, times, intervals, bytes, booleans,
 * character codes) to text and back, both in a fixed SQL form and in forms set by a layout, a
 * decimal character or the C locale. The locale and custom number forms are built on the SQL ones
 * by swapping the point. Readers clear their output first and return false for text of the wrong
 * form, but the integer, double, currency and hex readers can also throw EConvertError. Layouts
 * must be parsed by ParseDateFormat or ParseTimeFormat before the Format and TryFormatted
 * functions can walk them. The only shared state is the pair of atomic decimal separators.
 */
#include "engine/foundation/value_text.h"

#include <atomic>
#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>

#include "engine/foundation/char_sets.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "platform/rtl/exception.h"

namespace {

// Copies char by char without decoding, so it suits ASCII only. Its callers pass digits, signs,
// points and the letter E.
std::u16string Widen(std::string_view S) { return std::u16string(S.begin(), S.end()); }

// Decimal text of a non-negative number, zero-padded to Width digits.
std::u16string Digits(uint64_t Value, int32_t Width) {
  // The largest 64-bit number has 20 digits, so to_chars cannot run out of room here and its error
  // code need not be checked.
  char Buffer[24];
  auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
  std::u16string Text = Widen(std::string_view(Buffer, Result.ptr - Buffer));
  // Width is a minimum. A longer number is never cut, and a Width of 0 means no padding.
  if (static_cast<int32_t>(Text.size()) < Width) Text.insert(0, Width - Text.size(), u'0');
  return Text;
}

// Negates in unsigned arithmetic because the lowest int64_t has no positive counterpart: it yields
// 2^63 here, where a plain minus would overflow.
uint64_t Magnitude(int64_t Value) {
  return Value < 0 ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
}

// Width counts digits and not the sign, so -5 with Width 4 becomes "-0005".
std::u16string Signed(int64_t Value, int32_t Width = 0) {
  std::u16string Text = Digits(Magnitude(Value), Width);
  return Value < 0 ? u"-" + Text : Text;
}

bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

// Empty text counts as not numeric, which is how a lone "-" is refused once its sign has been cut
// off.
bool AllDigits(std::u16string_view Text) {
  if (Text.empty()) return false;
  for (char16_t C : Text)
    if (!IsDigit(C)) return false;
  return true;
}

// ASCII copy of text already checked to hold only ASCII characters.
std::string Narrow(std::u16string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (char16_t C : Text) Out.push_back(static_cast<char>(C));
  return Out;
}

// Changes a to z only and ignores the locale, so format runs compare equal to the upper-case
// literals in the format parsers.
std::u16string AsciiUpper(std::u16string_view Text) {
  std::u16string Out(Text);
  for (char16_t& C : Out)
    if (C >= u'a' && C <= u'z') C = static_cast<char16_t>(C - 32);
  return Out;
}

// Shared exit for text that cannot be converted. Kind is the type name placed in the message.
[[noreturn]] void RaiseNumberError(std::u16string_view Text, const char16_t* Kind) {
  throw EConvertError(u"'" + std::u16string(Text) + u"' is not a valid " + Kind + u" value");
}

// TryTextToInt64 for the parts of composite texts, where an overlong run of
// digits is just text of the wrong form.
bool TryPartToInt64(std::u16string_view Text, int64_t& Value) {
  // TryTextToInt64 reports a wrong form by returning false and a number out of range by throwing.
  // Both become false here, so a caller that must not throw needs a single check.
  try {
    return TryTextToInt64(Text, Value);
  } catch (const EConvertError&) {
    Value = 0;
    return false;
  }
}

// A date or time part: leading zeros dropped, then an integer text that
// fits 32 bits.
bool TryPartToInt32(std::u16string_view Text, int32_t& Value) {
  int64_t V = 0;
  Value = 0;
  if (!TryPartToInt64(StripLeadingZeros(Text), V)) return false;
  // The value was parsed in 64 bits, so it has to be checked before the cast below or a large
  // number would wrap into a plausible one.
  if (V < std::numeric_limits<int32_t>::min() || V > std::numeric_limits<int32_t>::max())
    return false;
  Value = static_cast<int32_t>(V);
  return true;
}

// Refuses a minus sign, which TryPartToInt64 alone would accept. The interval readers take the
// sign off the whole text first, so a second one inside a part is an error.
bool TryDigitsToInt64(std::u16string_view Text, int64_t& Value) {
  return AllDigits(Text) && TryPartToInt64(Text, Value);
}

// Both start as a point and change only in RefreshDecimalSeparators. Each is atomic by itself, but
// the pair is not updated as one unit.
std::atomic<char16_t> GDoubleSeparator{u'.'};
std::atomic<char16_t> GCurrencySeparator{u'.'};

std::u16string ReplaceChar(std::u16string Text, char16_t From, char16_t To) {
  if (From == To) return Text;
  for (char16_t& C : Text)
    if (C == From) C = To;
  return Text;
}

// Used by the layout parsers for every fault in a format string. Unlike bad value text, a bad
// layout is always reported by an exception.
[[noreturn]] void RaiseFormatError(std::u16string_view Format, const char16_t* Reason) {
  throw EVODException(vod_error::FormatString,
                      FormatEngineText(u"Error in the format string %s (%s)",
                                       {std::u16string(Format), std::u16string(Reason)}));
}

}  // namespace

// Accepts an optional "-" followed by digits, with no blanks and no "+". Wrong form returns false,
// while digits that do not fit 64 bits throw EConvertError, so callers that need a plain yes or no
// go through TryPartToInt64.
bool TryTextToInt64(std::u16string_view Text, int64_t& Value) {
  Value = 0;
  size_t Start = !Text.empty() && Text[0] == u'-' ? 1 : 0;
  if (!AllDigits(Text.substr(Start))) return false;
  // Narrowing loses nothing because only a minus sign and ASCII digits can get this far. The sign
  // is kept, as from_chars reads a leading "-" itself and so can reach the lowest int64_t.
  std::string Ascii = Narrow(Text);
  auto Result = std::from_chars(Ascii.data(), Ascii.data() + Ascii.size(), Value);
  if (Result.ec != std::errc()) {
    Value = 0;
    RaiseNumberError(Text, u"integer");
  }
  return true;
}

std::u16string BooleanToText(bool Value) { return Value ? u"TRUE" : u"FALSE"; }

// False as a result means the text is neither word. Value is also false then, so the return value
// must be checked to tell that from a real FALSE.
bool TryTextToBoolean(std::u16string_view Text, bool& Value) {
  Value = false;
  if (SameTextIgnoreCase(Text, u"TRUE")) {
    Value = true;
    return true;
  }
  return SameTextIgnoreCase(Text, u"FALSE");
}

// Rounds to 15 significant digits, drops trailing zeros, then places the point by the decimal
// exponent. For 1234.5 the digits are "12345" and the exponent is 3, giving "1234.5". The point is
// always ".", and the locale and custom forms replace it afterwards.
std::u16string DoubleToSQLText(double Value) {
  if (std::isnan(Value)) return u"NAN";
  if (std::isinf(Value)) return Value < 0 ? u"-INF" : u"INF";
  // Negative zero also compares equal to 0, so it loses its sign here.
  if (Value == 0) return u"0";
  // 15 significant digits: one before the point and 14 after in the
  // scientific form, which also gives the decimal exponent.
  char Buffer[40];
  // Rounding can raise the exponent, so the exponent is read back from this text instead of being
  // worked out from Value: 9.999999999999999 becomes 1.00000000000000e+01 and prints as "10". The
  // absolute value is used because the sign is added separately.
  auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, std::fabs(Value),
                              std::chars_format::scientific, 14);
  std::string_view Sci(Buffer, Result.ptr - Buffer);
  size_t EPos = Sci.find('e');
  std::string DigitsText;
  // Leaves the bare digits, so the point can be put back at any place.
  for (char C : Sci.substr(0, EPos))
    if (C != '.') DigitsText.push_back(C);
  int Exponent = 0;
  std::string_view ExpText = Sci.substr(EPos + 1);
  // from_chars does not accept a leading "+", but to_chars writes one for exponents of zero or
  // more.
  if (!ExpText.empty() && ExpText[0] == '+') ExpText.remove_prefix(1);
  std::from_chars(ExpText.data(), ExpText.data() + ExpText.size(), Exponent);
  while (DigitsText.size() > 1 && DigitsText.back() == '0') DigitsText.pop_back();

  std::string Out = Value < 0 ? "-" : "";
  // Exponents from -5 to 14 are written in plain form. At 14 all 15 digits stand before the point;
  // from 15 on, zeros would have to stand in for digits that are not known. So 1e14 prints in full
  // and 1e15 as "1E15".
  if (Exponent >= -5 && Exponent < 15) {
    if (Exponent >= 0) {
      size_t IntDigits = static_cast<size_t>(Exponent) + 1;
      // Trailing zeros were dropped above, so a whole number may have fewer digits than places:
      // 1200 has digits "12" and four places, and gets two zeros back.
      if (DigitsText.size() <= IntDigits) {
        Out += DigitsText + std::string(IntDigits - DigitsText.size(), '0');
      } else {
        Out += DigitsText.substr(0, IntDigits) + "." + DigitsText.substr(IntDigits);
      }
    } else {
      // An exponent of -1 puts the first digit right after the point, and each step below adds one
      // zero: 0.00012 has exponent -4 and gets three.
      Out += "0." + std::string(static_cast<size_t>(-Exponent - 1), '0') + DigitsText;
    }
  } else {
    Out += DigitsText.substr(0, 1);
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) inside the
    // standard library on a literal added in front of a string.
    if (DigitsText.size() > 1) Out.append(".").append(DigitsText, 1);
    Out.append("E").append(std::to_string(Exponent));
  }
  return Widen(Out);
}

// Works in two stages. A scan refuses characters that can't belong to a number and returns false;
// from_chars then judges the order, and what it can't use up throws EConvertError. So "abc"
// returns false, but "1E" and a lone "-" throw. A leading "+" returns false, which is why the
// callers that allow it remove it first.
bool TryTextToDouble(std::u16string_view Text, double& Value) {
  Value = 0;
  if (Text.empty()) return false;
  size_t I = Text[0] == u'-' ? 1 : 0;
  // Each flag lets its character through once, and a sign counts only after the exponent letter.
  bool Dot = false, Exp = false, ExpSign = false;
  for (; I < Text.size(); ++I) {
    char16_t C = Text[I];
    if (IsDigit(C)) continue;
    if (C == u'.' && !Dot) {
      Dot = true;
    } else if ((C == u'E' || C == u'e') && !Exp) {
      Exp = true;
    } else if ((C == u'+' || C == u'-') && Exp && !ExpSign) {
      ExpSign = true;
    } else {
      return false;
    }
  }
  // The scan has let through only digits, signs, the point and E, so narrowing is lossless.
  std::string Ascii = Narrow(Text);
  const char* End = Ascii.data() + Ascii.size();
  auto Result = std::from_chars(Ascii.data(), End, Value);
  // from_chars stops at the first character that doesn't fit and reports success for what came
  // before, so the end position must be compared as well.
  if (Result.ptr != End) RaiseNumberError(Text, u"floating point");
  if (Result.ec == std::errc::result_out_of_range) {
    // Too small to hold is zero; too large is no number.
    size_t EPos = Ascii.find_first_of("eE");
    // from_chars gives the same error for both directions, so the sign of the exponent tells them
    // apart: "1E-400" becomes zero and "1E400" throws.
    bool Tiny = EPos != std::string::npos && EPos + 1 < Ascii.size() && Ascii[EPos + 1] == '-';
    if (!Tiny) RaiseNumberError(Text, u"floating point");
    // The sign survives, so "-1E-400" gives negative zero.
    Value = Ascii[0] == '-' ? -0.0 : 0.0;
  } else if (Result.ec != std::errc()) {
    RaiseNumberError(Text, u"floating point");
  }
  return true;
}

// Raw counts ten-thousandths, so the quotient is the whole part and the remainder the four
// decimals. Raw 12500 splits into 1 and "2500" and prints as "1.25". Decimals above 0 is a minimum
// number of places and never cuts digits: 3 with Decimals 2 gives "3.00".
std::u16string CurrencyToSQLText(Currency Value, int32_t Decimals) {
  int64_t Raw = Value.Raw();
  uint64_t Abs = Magnitude(Raw);
  std::u16string Text = Raw < 0 ? u"-" : u"";
  Text += Digits(Abs / Currency::kScale, 0);
  // The padding to four digits matters: a remainder of 5 means 0.0005 and must become "0005"
  // before the trailing zeros go.
  std::u16string Fraction = Digits(Abs % Currency::kScale, 4);
  while (!Fraction.empty() && Fraction.back() == u'0') Fraction.pop_back();
  if (!Fraction.empty()) Text += u"." + Fraction;
  if (Decimals > 0) Text = PadDecimals(Text, Decimals, u'.');
  return Text;
}

// Builds the raw value digit by digit in integers, so no binary rounding enters. "1.23456" gives
// 10000 + 2345, and the fifth decimal 6 rounds it up to 12346. Wrong form returns false; a value
// out of range throws EConvertError.
bool TryTextToCurrency(std::u16string_view Text, Currency& Value) {
  Value = Currency();
  size_t Start = !Text.empty() && Text[0] == u'-' ? 1 : 0;
  std::u16string_view Body = Text.substr(Start);
  size_t DotPos = Body.find(u'.');
  std::u16string_view IntPart = Body.substr(0, DotPos);
  std::u16string_view FracPart =
      DotPos == std::u16string_view::npos ? std::u16string_view() : Body.substr(DotPos + 1);
  // One side of the point may be missing, so ".5" and "5." both pass, while "", "-" and "." do
  // not. A second point ends up in FracPart and fails the digit check.
  if (IntPart.empty() && FracPart.empty()) return false;
  if ((!IntPart.empty() && !AllDigits(IntPart)) || (!FracPart.empty() && !AllDigits(FracPart)))
    return false;
  // Integer part times 10000 plus four decimals, the fifth rounding half
  // away from zero; all in unsigned arithmetic checked against the range.
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t Units = 0;
  for (char16_t C : IntPart) {
    // Tests the next step before taking it: Units * 10 plus the digit stays within kLimit exactly
    // when Units is not above this quotient.
    if (Units > (kLimit - (C - u'0')) / 10) RaiseNumberError(Text, u"currency");
    Units = Units * 10 + (C - u'0');
  }
  // Makes sure the multiplication below cannot pass kLimit. The decimals and the rounding add at
  // most 10000 more, which uint64_t still holds until the final check.
  if (Units > kLimit / Currency::kScale) RaiseNumberError(Text, u"currency");
  uint64_t Raw = Units * Currency::kScale;
  uint64_t Scale = 1000;
  for (size_t I = 0; I < FracPart.size() && I < 4; ++I, Scale /= 10)
    Raw += static_cast<uint64_t>(FracPart[I] - u'0') * Scale;
  // Only the fifth decimal decides the rounding; later ones are checked to be digits but do not
  // affect the result.
  if (FracPart.size() > 4 && FracPart[4] >= u'5') ++Raw;
  bool Negative = Start == 1;
  // The negative range reaches one further than the positive one, so a raw magnitude of 2^63 is
  // valid only with a minus sign.
  if (Raw > kLimit + (Negative ? 1 : 0)) RaiseNumberError(Text, u"currency");
  // Negated while unsigned, since the magnitude 2^63 has no positive int64_t to negate.
  Value = Currency::FromRaw(Negative ? static_cast<int64_t>(0 - Raw) : static_cast<int64_t>(Raw));
  return true;
}

// Writes year, month and day with hyphens, the form TryTextToDateValue splits. The year is padded
// to four digits, so year 33 prints as "0033".
std::u16string DateValueToText(int32_t Value) {
  TVODDateRecord D = DecodeDateValue(Value);
  return Signed(D.Year, 4) + u"-" + Digits(D.Month, 2) + u"-" + Digits(D.Day, 2);
}

// Needs two hyphens and three parts that are not empty. The parts only have to be 32-bit integers
// here; whether they form a date is left to TryEncodeDateValue, whose answer is returned.
bool TryTextToDateValue(std::u16string_view Text, int32_t& Value) {
  Value = 0;
  std::u16string Rest = TrimBlanks(Text);
  if (Rest.find(u'-') == std::u16string::npos) return false;
  std::u16string YearText = SplitFirst(Rest, u"-");
  if (Rest.find(u'-') == std::u16string::npos) return false;
  std::u16string MonthText = SplitFirst(Rest, u"-");
  int32_t Year = 0, Month = 0, Day = 0;
  if (YearText.empty() || MonthText.empty() || Rest.empty()) return false;
  if (!TryPartToInt32(YearText, Year) || !TryPartToInt32(MonthText, Month) ||
      !TryPartToInt32(Rest, Day))
    return false;
  return TryEncodeDateValue(Year, Month, Day, false, Value);
}

// Leaves out what is zero at the end: "14:05", "14:05:09", "14:05:00.250". In 12-hour form hour 0
// is written as 12 AM and hour 13 as 01 PM.
std::u16string TimeValueToText(int32_t Value, bool TwentyFourHour) {
  TVODTimeRecord T = DecodeTimeValue(Value);
  int32_t Hours = T.Hours;
  if (!TwentyFourHour) {
    Hours %= 12;
    if (Hours == 0) Hours = 12;
  }
  std::u16string Text = Digits(Hours, 2);
  Text.append(u":").append(Digits(T.Minutes, 2));
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) inside the
  // standard library on a literal added in front of a string.
  if (T.Seconds != 0 || T.MSecs != 0) Text.append(u":").append(Digits(T.Seconds, 2));
  if (T.MSecs != 0) Text.append(u".").append(Digits(T.MSecs, 3));
  // Tests the original T.Hours, since Hours has already been folded to the range 1 to 12.
  if (!TwentyFourHour) Text += T.Hours < 12 ? u" AM" : u" PM";
  return Text;
}

// Cuts the text from the left, each split leaving the remainder in Rest. "2:30:15.250 PM" yields
// 2, 30, 15 and 250, and "PM" is left over. That remainder must be AM, PM or nothing.
bool TryTextToTimeValue(std::u16string_view Text, int32_t& Value) {
  Value = 0;
  std::u16string Rest = TrimBlanks(Text);
  std::u16string HourText = SplitFirst(Rest, u":");
  std::u16string MinuteText, SecondText, MSecText;
  // The hour is already off, so another colon means that seconds follow.
  if (Rest.find(u':') == std::u16string::npos) {
    MinuteText = SplitFirst(Rest, u" ");
  } else {
    MinuteText = SplitFirst(Rest, u":");
    if (Rest.find(u'.') != std::u16string::npos) {
      SecondText = SplitFirst(Rest, u".");
      MSecText = SplitFirst(Rest, u" ");
    } else {
      SecondText = SplitFirst(Rest, u" ");
    }
  }
  bool AM = false, PM = false;
  if (!Rest.empty()) {
    if (SameTextIgnoreCase(Rest, u"AM"))
      AM = true;
    else if (SameTextIgnoreCase(Rest, u"PM"))
      PM = true;
    else
      return false;
  }
  int32_t Parts[4] = {0, 0, 0, 0};
  const std::u16string* Texts[4] = {&HourText, &MinuteText, &SecondText, &MSecText};
  // Parts that were not given stay zero, so "14:05" reads as 14:05:00.000.
  for (int I = 0; I < 4; ++I)
    if (!Texts[I]->empty() && !TryPartToInt32(*Texts[I], Parts[I])) return false;
  // Noon and midnight are the exceptions of the 12-hour clock: 12 AM is hour 0, and 12 PM stays 12
  // instead of becoming 24.
  if (AM && Parts[0] == 12) Parts[0] = 0;
  if (PM && Parts[0] != 12) Parts[0] += 12;
  return TryEncodeTimeValue(Parts[0], Parts[1], Parts[2], Parts[3], Value);
}

std::u16string TimeStampValueToText(int64_t Value, bool TwentyFourHour) {
  return DateValueToText(TimeStampToDateValue(Value)) + u" " +
         TimeValueToText(TimeStampToTimeValue(Value), TwentyFourHour);
}

// The first blank separates date and time. A date alone is accepted and means midnight, because
// Time then stays 0.
bool TryTextToTimeStampValue(std::u16string_view Text, int64_t& Value) {
  Value = 0;
  std::u16string Rest = TrimBlanks(Text);
  std::u16string DateText = SplitFirst(Rest, u" ");
  if (DateText.empty()) return false;
  int32_t Date = 0, Time = 0;
  if (!TryTextToDateValue(DateText, Date)) return false;
  if (!Rest.empty() && !TryTextToTimeValue(Rest, Time)) return false;
  Value = DateValueToTimeStamp(Date) + Time;
  return true;
}

// Value is a number of months. With years and months, 17 prints as "1-05" and -17 as "-1-05". An
// unknown interval type gives empty text.
std::u16string YearMonthIntervalToText(int32_t Value, int32_t IntervalType) {
  switch (IntervalType) {
    case kIntervalMonth:
      return Signed(Value);
    case kIntervalYear:
      // Integer division drops the odd months, so 30 months print as "2".
      return Signed(Value / 12);
    case kIntervalYearToMonth: {
      int32_t Years = Value / 12;
      // A Years of 0 has no sign to print, so -5 months would come out like +5. The "-0" keeps
      // them apart.
      std::u16string Text = Value < 0 && Years == 0 ? u"-0" : Signed(Years);
      // The remainder has the sign of Value, and the sign has already been written, so only its
      // magnitude is used.
      return Text + u"-" + Digits(Magnitude(Value % 12), 2);
    }
    default:
      return std::u16string();
  }
}

// Works in 64 bits and narrows once at the end, so every branch shares the final range check.
bool TryTextToYearMonthInterval(std::u16string_view Text, int32_t IntervalType, int32_t& Value) {
  Value = 0;
  std::u16string Rest = TrimBlanks(Text);
  if (Rest.empty()) return false;
  int64_t Total = 0;
  if (IntervalType == kIntervalMonth || IntervalType == kIntervalYear) {
    if (!TryPartToInt64(Rest, Total)) return false;
    if (IntervalType == kIntervalYear) {
      // Checked before multiplying, since Total may be any 64-bit number here and times 12 could
      // overflow.
      if (Total > std::numeric_limits<int32_t>::max() / 12 ||
          Total < std::numeric_limits<int32_t>::min() / 12)
        return false;
      Total *= 12;
    }
  } else if (IntervalType == kIntervalYearToMonth) {
    // The sign belongs to the whole value, so "-0-05" is minus five months.
    bool Negative = Rest[0] == u'-';
    if (Negative) Rest.erase(0, 1);
    if (Rest.find(u'-') == std::u16string::npos) return false;
    std::u16string YearText = SplitFirst(Rest, u"-");
    int64_t Years = 0, Months = 0;
    if (!TryDigitsToInt64(YearText, Years) || !TryDigitsToInt64(Rest, Months)) return false;
    // Both parts are held to 32 bits so that the sum below can't overflow 64 bits.
    if (Years > std::numeric_limits<int32_t>::max() || Months > std::numeric_limits<int32_t>::max())
      return false;
    Total = Years * 12 + Months;
    // Negating before the range check lets the lowest value through: "-178956970-08" is
    // -2147483648 months, while the same text without the sign is refused.
    if (Negative) Total = -Total;
  } else {
    return false;
  }
  if (Total < std::numeric_limits<int32_t>::min() || Total > std::numeric_limits<int32_t>::max())
    return false;
  Value = static_cast<int32_t>(Total);
  return true;
}

namespace {

// One field of a day-time interval: the type bit that selects it, its length in milliseconds, and
// how it is joined to the field before it.
struct IntervalPart {
  int32_t Bit;
  int64_t Unit;
  char16_t Separator;  // written in front of the part when it follows another
  int32_t Width;       // zero padding when it follows another part
};

// Ordered from the longest unit to the shortest. Both day-time functions walk this table by index,
// and DayTimeIntervalToText fills its own array in the same order, so the rows can't be moved
// alone.
constexpr IntervalPart kDayTimeParts[5] = {{kIntervalDay, kMSecsPerDay, u' ', 0},
                                           {kIntervalHour, kMSecsPerHour, u' ', 0},
                                           {kIntervalMinute, kMSecsPerMinute, u':', 2},
                                           {kIntervalSecond, kMSecsPerSecond, u':', 2},
                                           {kIntervalMSecond, 1, u'.', 3}};

// Hours follow days after a blank but minutes after a colon.
char16_t SeparatorBefore(int Index) { return kDayTimeParts[Index].Separator; }

}  // namespace

// Writes the fields selected by the type's bits, the first one signed and the others as
// magnitudes. One day, two hours, three minutes and four seconds print as "1 2:03:04". An invalid
// type gives empty text.
std::u16string DayTimeIntervalToText(int32_t IntervalType, int64_t Value) {
  if (!IsValidDayTimeIntervalType(IntervalType)) return std::u16string();
  TVODDayTimeIntervalRecord R = DecodeDayTimeInterval(IntervalType, Value);
  int64_t Parts[5] = {R.Days, R.Hours, R.Minutes, R.Seconds, R.MSecs};
  // The record keeps days in 32 bits; a longer interval still prints its
  // real day count rather than a wrapped one.
  if (IntervalType & kDayTimeParts[0].Bit) Parts[0] = Value / kDayTimeParts[0].Unit;
  std::u16string Text;
  bool Leading = true;
  for (int I = 0; I < 5; ++I) {
    if (!(IntervalType & kDayTimeParts[I].Bit)) continue;
    if (Leading) {
      // Only the leading field carries the sign, so when it is zero the minus has to be written by
      // hand: minus 30 minutes as hours to minutes is "-0:30".
      Text = Value < 0 && Parts[I] == 0 ? u"-0" : Signed(Parts[I]);
      Leading = false;
    } else {
      Text += SeparatorBefore(I);
      Text += Digits(Magnitude(Parts[I]), kDayTimeParts[I].Width);
    }
  }
  return Text;
}

// Takes the sign off, splits the text at the separators from the table and adds up the
// milliseconds. Fields are not held to their clock range: "1:90" as hours to minutes gives 150
// minutes.
bool TryTextToDayTimeInterval(std::u16string_view Text, int32_t IntervalType, int64_t& Value) {
  Value = 0;
  if (!IsValidDayTimeIntervalType(IntervalType)) return false;
  std::u16string Rest = TrimBlanks(Text);
  if (Rest.empty()) return false;
  bool Negative = Rest[0] == u'-';
  if (Negative) Rest.erase(0, 1);
  int64_t Total = 0;
  // Looks for the shortest selected field, which takes all of the remaining text. The type check
  // above must have ensured that at least one bit is set, or the index would run below 0.
  int Last = 4;
  while (!(IntervalType & kDayTimeParts[Last].Bit)) --Last;
  for (int I = 0; I < 5; ++I) {
    if (!(IntervalType & kDayTimeParts[I].Bit)) continue;
    std::u16string PartText;
    if (I == Last) {
      PartText = Rest;
      Rest.clear();
    } else {
      // Uses the separator of the next table row, which is right as long as the selected fields
      // lie next to each other in the table.
      char16_t Sep = SeparatorBefore(I + 1);
      size_t Pos = Rest.find(Sep);
      if (Pos == std::u16string::npos) return false;
      PartText = Rest.substr(0, Pos);
      Rest.erase(0, Pos + 1);
    }
    int64_t Part = 0, Scaled = 0;
    if (!TryDigitsToInt64(PartText, Part)) return false;
    // Digits that fit 64 bits may no longer do so in milliseconds, so both the scaling and the sum
    // are checked.
    if (__builtin_mul_overflow(Part, kDayTimeParts[I].Unit, &Scaled) ||
        __builtin_add_overflow(Total, Scaled, &Total))
      return false;
  }
  // Total is built from parts without a sign, so it is never negative and can be negated without
  // overflow.
  Value = Negative ? -Total : Total;
  return true;
}

// Writes two upper-case digits per byte, the high half first, so 0x4F becomes "4F". A Count of
// zero or less gives empty text and Bytes is not read.
std::u16string BytesToHexText(const uint8_t* Bytes, int32_t Count) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string Text;
  Text.reserve(static_cast<size_t>(Count > 0 ? Count : 0) * 2);
  for (int32_t I = 0; I < Count; ++I) {
    Text += kHex[Bytes[I] >> 4];
    Text += kHex[Bytes[I] & 15];
  }
  return Text;
}

std::u16string BytesToHexText(const TVODBytes& Bytes) {
  return BytesToHexText(Bytes.data(), static_cast<int32_t>(Bytes.size()));
}

// Has three outcomes. An odd length or a character outside AlphaNumericChars returns false, a pair
// with a character from that set that is no hex digit throws EConvertError, and anything else
// fills Bytes. Empty text succeeds with no bytes.
bool TryHexTextToBytes(std::u16string_view Text, TVODBytes& Bytes) {
  Bytes.clear();
  if (Text.size() % 2 != 0) return false;
  for (char16_t C : Text)
    if (!AlphaNumericChars().CharInSet(C)) return false;
  auto Nibble = [&](char16_t C) -> int {
    if (C >= u'0' && C <= u'9') return C - u'0';
    if (C >= u'A' && C <= u'F') return C - u'A' + 10;
    if (C >= u'a' && C <= u'f') return C - u'a' + 10;
    return -1;
  };
  // Collected apart from the output, so Bytes stays empty if a later pair throws.
  TVODBytes Out;
  Out.reserve(Text.size() / 2);
  for (size_t I = 0; I < Text.size(); I += 2) {
    int High = Nibble(Text[I]), Low = Nibble(Text[I + 1]);
    if (High < 0 || Low < 0) RaiseNumberError(Text.substr(I, 2), u"integer");
    Out.push_back(static_cast<uint8_t>(High * 16 + Low));
  }
  Bytes = std::move(Out);
  return true;
}

// Tests for a 32-bit integer. The parse is done in 64 bits and then narrowed, and longer runs of
// digits give false instead of an exception.
bool IsIntegerText(std::u16string_view Text, bool AllowNegative) {
  int64_t V = 0;
  if (!TryPartToInt64(Text, V)) return false;
  if (V < std::numeric_limits<int32_t>::min() || V > std::numeric_limits<int32_t>::max())
    return false;
  return AllowNegative || V >= 0;
}

bool IsInt64Text(std::u16string_view Text) {
  int64_t V = 0;
  return TryPartToInt64(Text, V);
}

// Expects the point as decimal separator whatever the locale is. Text that TryTextToDouble would
// throw on is simply not a number here.
bool IsDoubleText(std::u16string_view Text) {
  double V = 0;
  try {
    return TryTextToDouble(Text, V);
  } catch (const EConvertError&) {
    return false;
  }
}

bool IsDateText(std::u16string_view Text) {
  int32_t V = 0;
  return TryTextToDateValue(Text, V);
}

bool IsTimeText(std::u16string_view Text) {
  int32_t V = 0;
  return TryTextToTimeValue(Text, V);
}

bool IsTimeStampText(std::u16string_view Text) {
  int64_t V = 0;
  return TryTextToTimeStampValue(Text, V);
}

bool IsYearMonthIntervalText(std::u16string_view Text, int32_t IntervalType) {
  int32_t V = 0;
  return TryTextToYearMonthInterval(Text, IntervalType, V);
}

bool IsDayTimeIntervalText(std::u16string_view Text, int32_t IntervalType) {
  int64_t V = 0;
  return TryTextToDayTimeInterval(Text, IntervalType, V);
}

// Reads "#65" as "A". Only the low 16 bits of the code are kept, so "#65601" is also "A".
// IsCharCodeText is the check that holds the code to 0 through 65535.
bool TryCharCodeToChar(std::u16string_view Text, char16_t& Ch) {
  Ch = 0;
  int64_t Code = 0;
  if (Text.empty() || Text[0] != u'#' || !TryPartToInt64(Text.substr(1), Code)) return false;
  Ch = static_cast<char16_t>(static_cast<uint64_t>(Code) & 0xFFFF);
  return true;
}

bool IsCharCodeText(std::u16string_view Text) {
  // The "#" is optional here, unlike in TryCharCodeToChar. Text is a view passed by value, so the
  // caller's text is not changed.
  if (!Text.empty() && Text[0] == u'#') Text.remove_prefix(1);
  int64_t Code = 0;
  return TryPartToInt64(Text, Code) && Code >= 0 && Code <= 65535;
}

// Called at the start of each locale conversion, so a change of the C locale takes effect with the
// next call.
void RefreshDecimalSeparators() {
  // The engine never sets the C locale itself; the program's toolkit may
  // have taken the user's, and the locale forms follow it.
  const std::lconv* Conv = std::localeconv();
  char16_t Double = u'.', Money = u'.';
  if (Conv) {
    // Goes through unsigned char so that a byte above 127 doesn't turn into a negative number and
    // then a wrong UTF-16 unit.
    if (Conv->decimal_point && Conv->decimal_point[0]) Double = static_cast<unsigned char>(Conv->decimal_point[0]);
    // Set after Double is known, so a locale without a monetary separator, such as the "C" locale,
    // uses the numeric one for money too.
    Money = Double;
    if (Conv->mon_decimal_point && Conv->mon_decimal_point[0])
      Money = static_cast<unsigned char>(Conv->mon_decimal_point[0]);
  }
  GDoubleSeparator.store(Double);
  GCurrencySeparator.store(Money);
}

// Returns what the last refresh stored, or a point if there has been none. The locale functions
// below therefore refresh before they ask.
char16_t DoubleDecimalSeparator() { return GDoubleSeparator.load(); }
char16_t CurrencyDecimalSeparator() { return GCurrencySeparator.load(); }

// Replacing the character is enough, since the SQL form has at most one point and no grouping
// marks.
std::u16string DoubleToText(double Value) {
  RefreshDecimalSeparators();
  return ReplaceChar(DoubleToSQLText(Value), u'.', DoubleDecimalSeparator());
}

std::u16string CurrencyToText(Currency Value) {
  RefreshDecimalSeparators();
  return ReplaceChar(CurrencyToSQLText(Value, 0), u'.', CurrencyDecimalSeparator());
}

// Turns the locale's separator into a point and leaves existing points alone, so with a comma
// locale both "1,5" and "1.5" are read. Blanks around the text and a leading "+" are allowed.
// Every failure throws EConvertError.
double TextToDouble(std::u16string_view Text) {
  RefreshDecimalSeparators();
  std::u16string Plain = ReplaceChar(TrimBlanks(Text), DoubleDecimalSeparator(), u'.');
  if (!Plain.empty() && Plain[0] == u'+') Plain.erase(0, 1);
  double Value = 0;
  if (!TryTextToDouble(Plain, Value)) RaiseNumberError(Text, u"floating point");
  return Value;
}

// The counterpart of TextToDouble with the monetary separator. Failures throw EConvertError here
// as well.
Currency TextToCurrency(std::u16string_view Text) {
  RefreshDecimalSeparators();
  std::u16string Plain = ReplaceChar(TrimBlanks(Text), CurrencyDecimalSeparator(), u'.');
  if (!Plain.empty() && Plain[0] == u'+') Plain.erase(0, 1);
  Currency Value;
  if (!TryTextToCurrency(Plain, Value)) RaiseNumberError(Text, u"currency");
  return Value;
}

// Picks the largest unit that leaves at least 1, up to TB, and shows at most two decimals. 1536
// bytes are 150 hundredths of a KB and print as "1.5KB", with the separator of the locale.
std::u16string ByteSizeToText(int64_t Size) {
  static const char16_t* const kUnits[] = {u"KB", u"MB", u"GB", u"TB"};
  if (Size < 1024 && Size > -1024) return IntToText(static_cast<int32_t>(Size)) + u"B";
  // 128 bits are needed because a large Size times 100 does not fit in 64.
  __int128 Divisor = 1024;
  int Unit = 0;
  while (Unit < 3 && (Size >= Divisor * 1024 || Size <= -Divisor * 1024)) {
    Divisor *= 1024;
    ++Unit;
  }
  // Hundredths, half away from zero.
  __int128 Scaled = static_cast<__int128>(Size) * 100;
  // Half the divisor is added away from zero before the division, which itself cuts toward zero.
  // For 1536 this is (153600 + 512) / 1024 = 150.
  __int128 Hundredths = (Scaled + (Scaled < 0 ? -Divisor / 2 : Divisor / 2)) / Divisor;
  // Currency counts ten-thousandths, so hundredths are multiplied by 100. Its text form also drops
  // trailing zeros.
  return CurrencyToText(Currency::FromRaw(static_cast<int64_t>(Hundredths * 100))) + kUnits[Unit];
}

std::u16string CharacterSetName(int32_t CharacterSet) {
  switch (CharacterSet) {
    case csAnsi: return u"ANSI";
    case csUnicode: return u"Unicode";
    default: return u"Unknown";
  }
}

// Adds zeros until Count decimals are present and never removes any. Text without a separator gets
// one even when Count is 0, so CurrencyToSQLText calls this only for a positive number of
// decimals.
std::u16string PadDecimals(std::u16string_view Text, int32_t Count, char16_t Separator) {
  std::u16string Out(Text);
  size_t Pos = Out.rfind(Separator);
  if (Pos == std::u16string::npos) {
    Out += Separator;
    Pos = Out.size() - 1;
  }
  int32_t Have = static_cast<int32_t>(Out.size() - Pos - 1);
  if (Have < Count) Out.append(static_cast<size_t>(Count - Have), u'0');
  return Out;
}

namespace {

// Walks a layout into runs of one repeated format letter; any other
// character is kept as literal text.
template <size_t N>
void ParseLayout(std::u16string_view Format, const TVODCharSet& Letters, const char16_t* TooMany,
                 std::u16string (&Components)[N], std::u16string& FormatString,
                 bool& ContainsDelimiters, size_t& Count) {
  // Clears everything first, so a format object can be parsed into again without keeping old
  // components.
  for (auto& C : Components) C.clear();
  FormatString.clear();
  ContainsDelimiters = false;
  Count = 0;
  std::u16string Run;
  // Ends the current run: its upper-case form goes into Components and a marker of "%" and its
  // letter into FormatString. "yyyy-mm-dd" gives the components YYYY, MM and DD and the string
  // "%Y-%M-%D".
  auto Close = [&]() {
    if (Run.empty()) return;
    // Checked before storing, so a layout with more runs than slots raises an error instead of
    // writing past the array.
    if (Count == N) RaiseFormatError(Format, TooMany);
    std::u16string Upper = AsciiUpper(Run);
    Components[Count++] = Upper;
    FormatString += u'%';
    FormatString += Upper[0];
    Run.clear();
  };
  for (char16_t C : Format) {
    if (Letters.CharInSet(C)) {
      // Compared before upper-casing, so a change of case ends a run just as a change of letter
      // does.
      if (!Run.empty() && Run.back() != C) Close();
      Run += C;
    } else {
      Close();
      FormatString += C;
      // Decides later how digits are read: with a delimiter a number ends by itself, without one
      // the run length has to limit it.
      ContainsDelimiters = true;
    }
  }
  // The last run has no character after it to close it.
  Close();
}

bool IsOneOf(const std::u16string& Run, std::initializer_list<const char16_t*> Valid) {
  for (const char16_t* V : Valid)
    if (Run == V) return true;
  return false;
}

// The component whose marker stands at Pos of a layout's format string,
// or -1 for literal text.
int MarkerAt(const std::u16string& FormatString, size_t Pos, size_t& Next, size_t Count,
             std::u16string_view MarkerLetters) {
  // Markers refer to components by order only, so each hit hands out the next index and advances
  // Next. Callers therefore walk from left to right, ask once per position, and step over the
  // marker's letter themselves.
  if (FormatString[Pos] != u'%' || Pos + 1 >= FormatString.size() || Next >= Count) return -1;
  if (MarkerLetters.find(FormatString[Pos + 1]) == std::u16string_view::npos) return -1;
  return static_cast<int>(Next++);
}

// ParseLayout fills the slots from the front, so the first empty one marks the end.
size_t ComponentCount(const std::u16string* Components, size_t N) {
  size_t Count = 0;
  while (Count < N && !Components[Count].empty()) ++Count;
  return Count;
}

// Takes the digits at Pos: at most MaxDigits of them (0: no limit).
bool TakeDigits(std::u16string_view Text, size_t& Pos, size_t MaxDigits, int32_t& Value,
                size_t& Taken) {
  // Pos moves past the digits taken even when they don't fit 32 bits and the result is false. A
  // sign is not a digit and so ends the number.
  size_t Start = Pos;
  while (Pos < Text.size() && IsDigit(Text[Pos]) && (MaxDigits == 0 || Pos - Start < MaxDigits))
    ++Pos;
  Taken = Pos - Start;
  if (Taken == 0) return false;
  return TryPartToInt32(Text.substr(Start, Taken), Value);
}

// Places a two-digit year in the 100 years that begin 50 years before the current one. If the
// current year is 2030, Start is 1980: 80 becomes 1980, and 79 first becomes 1979 and then moves
// to 2079.
int32_t WindowedYear(int32_t TwoDigits) {
  int32_t Start = CurrentYearValue() - 50;
  int32_t Year = Start - ((Start % 100) + 100) % 100 + TwoDigits;
  if (Year < Start) Year += 100;
  return Year;
}

}  // namespace

// Splits the layout into runs and then checks the length of each. Three runs are required; a
// fourth is already refused by ParseLayout.
void ParseDateFormat(std::u16string_view Format, TVODDateFormat& DateFormat) {
  size_t Count = 0;
  ParseLayout(Format, DateFormatChars(), u"Too many date components", DateFormat.Components,
              DateFormat.FormatString, DateFormat.ContainsDelimiters, Count);
  if (Count < 3) RaiseFormatError(Format, u"Missing year (y), month (m), or day (d) component");
  // With three runs present no component is empty, so looking at the first letter is valid.
  for (const std::u16string& Run : DateFormat.Components) {
    switch (Run[0]) {
      case u'D':
        if (!IsOneOf(Run, {u"D", u"DD"})) RaiseFormatError(Format, u"Invalid day (d) component");
        break;
      case u'M':
        if (!IsOneOf(Run, {u"M", u"MM"})) RaiseFormatError(Format, u"Invalid month (m) component");
        break;
      default:
        if (Run.size() < 2 || Run.size() > 4) RaiseFormatError(Format, u"Invalid year (y) component");
        break;
    }
  }
}

// Seconds, milliseconds and the AM/PM marker are optional, so two runs are enough. The AM and PM
// texts are stored with the layout for later writing and reading.
void ParseTimeFormat(std::u16string_view Format, std::u16string_view AMText, std::u16string_view PMText,
                     TVODTimeFormat& TimeFormat) {
  size_t Count = 0;
  ParseLayout(Format, TimeFormatChars(), u"Too many time components", TimeFormat.Components,
              TimeFormat.FormatString, TimeFormat.ContainsDelimiters, Count);
  TimeFormat.AM = std::u16string(AMText);
  TimeFormat.PM = std::u16string(PMText);
  if (Count < 2) RaiseFormatError(Format, u"Missing hour (h) or minute (m) component");
  // Stops at Count, as unused slots are empty and would fall into the default case and raise an
  // error.
  for (size_t I = 0; I < Count; ++I) {
    const std::u16string& Run = TimeFormat.Components[I];
    switch (Run[0]) {
      case u'H':
        if (!IsOneOf(Run, {u"H", u"HH"})) RaiseFormatError(Format, u"Invalid hour (h) component");
        break;
      case u'M':
        if (!IsOneOf(Run, {u"M", u"MM"})) RaiseFormatError(Format, u"Invalid minute (m) component");
        break;
      case u'S':
        if (!IsOneOf(Run, {u"S", u"SS"})) RaiseFormatError(Format, u"Invalid second (s) component");
        break;
      case u'Z':
        if (!IsOneOf(Run, {u"Z", u"ZZZ"}))
          RaiseFormatError(Format, u"Invalid millisecond (z) component");
        break;
      default:
        if (Run != u"N") RaiseFormatError(Format, u"Invalid 12-hour (a) component");
        break;
    }
  }
}

// Walks the layout string, copying literal text and replacing each marker with its part of the
// date. One-letter runs are written without padding, so 5 March is "3/5" under M/D and "03/05"
// under MM/DD.
std::u16string FormatDateValue(int32_t Date, const TVODDateFormat& DateFormat) {
  TVODDateRecord D = DecodeDateValue(Date);
  size_t Count = ComponentCount(DateFormat.Components, 3);
  const std::u16string& Layout = DateFormat.FormatString;
  std::u16string Out;
  size_t Next = 0;
  for (size_t I = 0; I < Layout.size(); ++I) {
    int C = MarkerAt(Layout, I, Next, Count, u"YMD");
    if (C < 0) {
      Out += Layout[I];
      continue;
    }
    // Steps over the marker's letter; the loop itself moves past the "%".
    ++I;
    const std::u16string& Run = DateFormat.Components[C];
    switch (Run[0]) {
      case u'Y':
        // Only YY shortens the year. The three-letter and four-letter runs both write the full
        // year without padding.
        Out += Run == u"YY" ? Digits(D.Year % 100, 2) : Signed(D.Year);
        break;
      case u'M':
        Out += Digits(D.Month, Run.size() == 2 ? 2 : 0);
        break;
      default:
        Out += Digits(D.Day, Run.size() == 2 ? 2 : 0);
        break;
    }
  }
  return Out;
}

std::u16string FormatTimeValue(int32_t Time, const TVODTimeFormat& TimeFormat) {
  TVODTimeRecord T = DecodeTimeValue(Time);
  size_t Count = ComponentCount(TimeFormat.Components, 5);
  // Found out before anything is written, because the designator usually comes after the hours it
  // affects.
  bool TwelveHour = false;
  for (size_t I = 0; I < Count; ++I)
    if (TimeFormat.Components[I] == u"N") TwelveHour = true;
  // Taken from the 24-hour value, before Hours is folded to 1 to 12.
  bool PM = T.Hours >= 12;
  int32_t Hours = T.Hours;
  if (TwelveHour) {
    Hours %= 12;
    if (Hours == 0) Hours = 12;
  }
  const std::u16string& Layout = TimeFormat.FormatString;
  std::u16string Out;
  size_t Next = 0;
  for (size_t I = 0; I < Layout.size(); ++I) {
    int C = MarkerAt(Layout, I, Next, Count, u"HMSZN");
    if (C < 0) {
      Out += Layout[I];
      continue;
    }
    ++I;
    const std::u16string& Run = TimeFormat.Components[C];
    switch (Run[0]) {
      case u'H': Out += Digits(Hours, Run.size() == 2 ? 2 : 0); break;
      case u'M': Out += Digits(T.Minutes, Run.size() == 2 ? 2 : 0); break;
      case u'S': Out += Digits(T.Seconds, Run.size() == 2 ? 2 : 0); break;
      case u'Z': Out += Digits(T.MSecs, Run.size() == 3 ? 3 : 0); break;
      default: Out += PM ? TimeFormat.PM : TimeFormat.AM; break;
    }
  }
  return Out;
}

// Joins both parts with one blank, the mark at which TryFormattedTextToTimeStamp splits them
// again.
std::u16string FormatTimeStampValue(const TVODDateFormat& DateFormat, const TVODTimeFormat& TimeFormat,
                                    int64_t TimeStamp) {
  return FormatDateValue(TimeStampToDateValue(TimeStamp), DateFormat) + u" " +
         FormatTimeValue(TimeStampToTimeValue(TimeStamp), TimeFormat);
}

// Walks layout and text side by side. Literal characters must match exactly, and markers take
// digits. If the text ends early, the parts not reached stay 0 and TryEncodeDateValue decides on
// the result.
bool TryFormattedTextToDate(std::u16string_view Text, const TVODDateFormat& DateFormat, int32_t& Date) {
  Date = 0;
  size_t Count = ComponentCount(DateFormat.Components, 3);
  const std::u16string& Layout = DateFormat.FormatString;
  int32_t Year = 0, Month = 0, Day = 0;
  size_t Next = 0, Pos = 0;
  for (size_t I = 0; I < Layout.size() && Pos < Text.size(); ++I) {
    int C = MarkerAt(Layout, I, Next, Count, u"YMD");
    if (C < 0) {
      if (Layout[I] != Text[Pos]) return false;
      ++Pos;
      continue;
    }
    ++I;
    const std::u16string& Run = DateFormat.Components[C];
    int32_t Value = 0;
    size_t Taken = 0;
    // In a layout such as YYYYMMDD the run length is the only border between numbers, so
    // "20240105" splits into 4, 2 and 2 digits. With delimiters any number of digits is taken, and
    // "1/5/2024" fits MM/DD/YYYY.
    if (!TakeDigits(Text, Pos, DateFormat.ContainsDelimiters ? 0 : Run.size(), Value, Taken))
      return false;
    switch (Run[0]) {
      // A longer year typed into a YY field is taken as written: "24" is placed in the window,
      // "2024" stays 2024.
      case u'Y': Year = Run == u"YY" && Taken <= 2 ? WindowedYear(Value) : Value; break;
      case u'M': Month = Value; break;
      default: Day = Value; break;
    }
  }
  return TryEncodeDateValue(Year, Month, Day, false, Date);
}

// Follows the same walk as TryFormattedTextToDate, with parts that default to 0 and a designator
// that may stand anywhere in the layout. The hour is corrected only after the loop for that
// reason.
bool TryFormattedTextToTime(std::u16string_view Text, const TVODTimeFormat& TimeFormat, int32_t& Time) {
  Time = 0;
  size_t Count = ComponentCount(TimeFormat.Components, 5);
  const std::u16string& Layout = TimeFormat.FormatString;
  int32_t Parts[4] = {0, 0, 0, 0};
  bool AM = false, PM = false;
  size_t Next = 0, Pos = 0;
  for (size_t I = 0; I < Layout.size() && Pos < Text.size(); ++I) {
    int C = MarkerAt(Layout, I, Next, Count, u"HMSZN");
    if (C < 0) {
      if (Layout[I] != Text[Pos]) return false;
      ++Pos;
      continue;
    }
    ++I;
    const std::u16string& Run = TimeFormat.Components[C];
    if (Run == u"N") {
      // Takes the whole run of designator characters and compares it with the texts stored in the
      // format, ignoring case.
      size_t Start = Pos;
      while (Pos < Text.size() && AmPmChars().CharInSet(Text[Pos])) ++Pos;
      std::u16string_view Designator = Text.substr(Start, Pos - Start);
      if (SameTextIgnoreCase(Designator, TimeFormat.AM))
        AM = true;
      else if (SameTextIgnoreCase(Designator, TimeFormat.PM))
        PM = true;
      else
        return false;
      continue;
    }
    int32_t Value = 0;
    size_t Taken = 0;
    if (!TakeDigits(Text, Pos, TimeFormat.ContainsDelimiters ? 0 : Run.size(), Value, Taken))
      return false;
    int Index = Run[0] == u'H' ? 0 : Run[0] == u'M' ? 1 : Run[0] == u'S' ? 2 : 3;
    Parts[Index] = Value;
  }
  if (AM && Parts[0] == 12) Parts[0] = 0;
  // Hours of 12 and above are left alone, so 12 PM is noon and 14 PM stays 14.
  if (PM && Parts[0] < 12) Parts[0] += 12;
  return TryEncodeTimeValue(Parts[0], Parts[1], Parts[2], Parts[3], Time);
}

bool TryFormattedTextToTimeStamp(std::u16string_view Text, const TVODDateFormat& DateFormat,
                                 const TVODTimeFormat& TimeFormat, int64_t& TimeStamp) {
  TimeStamp = 0;
  // The first blank ends the date, so the date layout must not contain one. Unlike
  // TryTextToTimeStampValue, a text without a blank is refused.
  size_t Blank = Text.find(u' ');
  if (Blank == std::u16string_view::npos) return false;
  int32_t Date = 0, Time = 0;
  if (!TryFormattedTextToDate(Text.substr(0, Blank), DateFormat, Date) ||
      !TryFormattedTextToTime(Text.substr(Blank + 1), TimeFormat, Time))
    return false;
  TimeStamp = DateValueToTimeStamp(Date) + Time;
  return true;
}

// Uses the character given by the caller and neither reads nor refreshes the locale separators.
std::u16string FormatDouble(char16_t DecimalChar, double Value) {
  return ReplaceChar(DoubleToSQLText(Value), u'.', DecimalChar);
}

// Reads what FormatDouble writes, the words for the special values included, and never lets
// EConvertError out: text out of range returns false.
bool TryFormattedTextToDouble(std::u16string_view Text, char16_t DecimalChar, double& Value) {
  Value = 0;
  std::u16string Plain = ReplaceChar(TrimBlanks(Text), DecimalChar, u'.');
  // The words have to be tested first, since TryTextToDouble refuses their letters.
  if (SameTextIgnoreCase(Plain, u"NAN")) {
    Value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (SameTextIgnoreCase(Plain, u"INF") || SameTextIgnoreCase(Plain, u"+INF")) {
    Value = std::numeric_limits<double>::infinity();
    return true;
  }
  if (SameTextIgnoreCase(Plain, u"-INF")) {
    Value = -std::numeric_limits<double>::infinity();
    return true;
  }
  if (!Plain.empty() && Plain[0] == u'+') Plain.erase(0, 1);
  try {
    return TryTextToDouble(Plain, Value);
  } catch (const EConvertError&) {
    Value = 0;
    return false;
  }
}

std::u16string FormatCurrency(char16_t DecimalChar, Currency Value) {
  return ReplaceChar(CurrencyToSQLText(Value, 0), u'.', DecimalChar);
}

bool TryFormattedTextToCurrency(std::u16string_view Text, char16_t DecimalChar, Currency& Value) {
  Value = Currency();
  std::u16string Plain = ReplaceChar(TrimBlanks(Text), DecimalChar, u'.');
  if (!Plain.empty() && Plain[0] == u'+') Plain.erase(0, 1);
  try {
    if (TryTextToCurrency(Plain, Value)) return true;
  } catch (const EConvertError&) {
  }
  // Reached both for text of the wrong form and after a swallowed exception, so Value is zero on
  // each failure.
  Value = Currency();
  return false;
}

std::u16string FormatBoolean(bool Value, std::u16string_view TrueText, std::u16string_view FalseText) {
  return std::u16string(Value ? TrueText : FalseText);
}

// The true text is tried first, so it wins if both texts are the same.
bool TryFormattedTextToBoolean(std::u16string_view Text, std::u16string_view TrueText,
                               std::u16string_view FalseText, bool& Value) {
  Value = false;
  if (SameTextIgnoreCase(Text, TrueText)) {
    Value = true;
    return true;
  }
  return SameTextIgnoreCase(Text, FalseText);
}

// Replaces the five characters that have predefined XML entities and passes all others through,
// control characters included.
std::u16string XMLEscapeText(std::u16string_view Text) {
  std::u16string Out;
  Out.reserve(Text.size());
  for (char16_t C : Text) {
    switch (C) {
      case u'"': Out += u"&quot;"; break;
      case u'&': Out += u"&amp;"; break;
      case u'\'': Out += u"&apos;"; break;
      case u'<': Out += u"&lt;"; break;
      case u'>': Out += u"&gt;"; break;
      default: Out += C; break;
    }
  }
  return Out;
}

// Decodes the five named entities in a single pass, so "&amp;lt;" becomes "&lt;" and is not
// decoded again. Numeric references such as "&#65;" stay as they are.
std::u16string XMLUnescapeText(std::u16string_view Text) {
  struct Entity {
    std::u16string_view Name;
    char16_t Ch;
  };
  static constexpr Entity kEntities[] = {
      {u"amp", u'&'}, {u"apos", u'\''}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}};
  std::u16string Out;
  Out.reserve(Text.size());
  size_t I = 0;
  while (I < Text.size()) {
    if (Text[I] != u'&') {
      Out += Text[I++];
      continue;
    }
    bool Matched = false;
    // No name is the beginning of another, so the order of the table does not affect the match.
    for (const Entity& E : kEntities) {
      // An "&" at the very end is fine: substr accepts a start equal to the size and returns an
      // empty view, which matches no name.
      if (Text.substr(I + 1, E.Name.size()) == E.Name) {
        Out += E.Ch;
        I += 1 + E.Name.size() + 1;  // the name and the ";" after it
        Matched = true;
        break;
      }
    }
    if (Matched) continue;
    // Not an entity: the "&" and the character after it stay as they are.
    Out += Text.substr(I, 2);
    // May step one past the end when the "&" was the last character; the loop condition covers
    // that.
    I += 2;
  }
  return Out;
}
