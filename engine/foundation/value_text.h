#pragma once

// How engine values are written as text and read back.
//
// The SQL text forms are one fixed form per type, independent of the
// locale: "." as the decimal separator, dates year-month-day, times 24-hour.
// Values use them for AsString, generated SQL and messages use them, and
// the parser checks literals against them. Each reader is a Try function
// that answers false for text of the wrong form; text that has the form but
// still is no number (an overlong run of digits, "1E", a hexadecimal pair
// with a letter beyond F) raises EConvertError instead, as the platform's
// number parsing did.
//
// The formatted forms serve text import and export: user layouts such as
// "yyyy-mm-dd" or "hh:mm:ss.zzz", a chosen decimal character and chosen
// true / false texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/stream.h"
#include "platform/rtl/currency.h"

// Integers: an optional "-" and decimal digits only (no blanks, no "+");
// written by IntToText / Int64ToText.
bool TryTextToInt64(std::u16string_view Text, int64_t& Value);

std::u16string BooleanToText(bool Value);
bool TryTextToBoolean(std::u16string_view Text, bool& Value);

// 15 significant digits; fixed notation from 0.00001 up to 15 integer
// digits, else mantissa "E" exponent (1E20, 1.5E-7); "INF", "-INF", "NAN".
std::u16string DoubleToSQLText(double Value);
bool TryTextToDouble(std::u16string_view Text, double& Value);

// Up to four decimals without trailing zeros, padded (never cut) to
// Decimals places when Decimals is above 0.
std::u16string CurrencyToSQLText(Currency Value, int32_t Decimals);
bool TryTextToCurrency(std::u16string_view Text, Currency& Value);

std::u16string DateValueToText(int32_t Value);
bool TryTextToDateValue(std::u16string_view Text, int32_t& Value);
std::u16string TimeValueToText(int32_t Value, bool TwentyFourHour);
bool TryTextToTimeValue(std::u16string_view Text, int32_t& Value);
std::u16string TimeStampValueToText(int64_t Value, bool TwentyFourHour);
bool TryTextToTimeStampValue(std::u16string_view Text, int64_t& Value);

// Interval texts carry their sign on the leading part, and write "-0" when
// a negative value's leading part is 0, so every text reads back to the
// value it was written from.
std::u16string YearMonthIntervalToText(int32_t Value, int32_t IntervalType);
bool TryTextToYearMonthInterval(std::u16string_view Text, int32_t IntervalType, int32_t& Value);
std::u16string DayTimeIntervalToText(int32_t IntervalType, int64_t Value);
bool TryTextToDayTimeInterval(std::u16string_view Text, int32_t IntervalType, int64_t& Value);

// Two upper-case hexadecimal digits a byte, no prefix or separators.
std::u16string BytesToHexText(const TVODBytes& Bytes);
std::u16string BytesToHexText(const uint8_t* Bytes, int32_t Count);
bool TryHexTextToBytes(std::u16string_view Text, TVODBytes& Bytes);

// Predicates of the parser and validator: true exactly when the reader
// succeeds (a reader that would raise answers false here).
bool IsIntegerText(std::u16string_view Text, bool AllowNegative);
bool IsInt64Text(std::u16string_view Text);
bool IsDoubleText(std::u16string_view Text);
bool IsDateText(std::u16string_view Text);
bool IsTimeText(std::u16string_view Text);
bool IsTimeStampText(std::u16string_view Text);
bool IsYearMonthIntervalText(std::u16string_view Text, int32_t IntervalType);
bool IsDayTimeIntervalText(std::u16string_view Text, int32_t IntervalType);

// "#" and a decimal code (#65); the character is the code's low 16 bits.
bool TryCharCodeToChar(std::u16string_view Text, char16_t& Ch);
// With or without "#", a code in 0-65535.
bool IsCharCodeText(std::u16string_view Text);

// The locale's decimal separators, one for doubles and one for currency,
// reloaded before every conversion that uses them.
void RefreshDecimalSeparators();
char16_t DoubleDecimalSeparator();
char16_t CurrencyDecimalSeparator();
// The general forms with the locale's separator; the readers raise
// EConvertError on bad text.
std::u16string DoubleToText(double Value);
std::u16string CurrencyToText(Currency Value);
double TextToDouble(std::u16string_view Text);
Currency TextToCurrency(std::u16string_view Text);

// 512B, 1.5KB, ... TB (locale currency form, no blank before the unit).
std::u16string ByteSizeToText(int64_t Size);
std::u16string CharacterSetName(int32_t CharacterSet);
// Appends zeros so that Count digits follow the last Separator (adding the
// Separator when there is none).
std::u16string PadDecimals(std::u16string_view Text, int32_t Count, char16_t Separator);

// A parsed date layout: the components in text order, upper-cased ("YYYY",
// "MM", "D"), and the layout with each one replaced by "%" and its letter.
struct TVODDateFormat {
  std::u16string Components[3];
  std::u16string FormatString;
  bool ContainsDelimiters = false;
};

// A parsed time layout; "N" is the AM / PM designator.
struct TVODTimeFormat {
  std::u16string Components[5];
  std::u16string FormatString;
  std::u16string AM;
  std::u16string PM;
  bool ContainsDelimiters = false;
};

// Raise EVODException 1400 "Error in the format string %s (%s)" for a bad
// layout.
void ParseDateFormat(std::u16string_view Format, TVODDateFormat& DateFormat);
void ParseTimeFormat(std::u16string_view Format, std::u16string_view AMText, std::u16string_view PMText,
                     TVODTimeFormat& TimeFormat);

std::u16string FormatDateValue(int32_t Date, const TVODDateFormat& DateFormat);
std::u16string FormatTimeValue(int32_t Time, const TVODTimeFormat& TimeFormat);
std::u16string FormatTimeStampValue(const TVODDateFormat& DateFormat, const TVODTimeFormat& TimeFormat,
                                    int64_t TimeStamp);
bool TryFormattedTextToDate(std::u16string_view Text, const TVODDateFormat& DateFormat, int32_t& Date);
bool TryFormattedTextToTime(std::u16string_view Text, const TVODTimeFormat& TimeFormat, int32_t& Time);
bool TryFormattedTextToTimeStamp(std::u16string_view Text, const TVODDateFormat& DateFormat,
                                 const TVODTimeFormat& TimeFormat, int64_t& TimeStamp);

std::u16string FormatDouble(char16_t DecimalChar, double Value);
bool TryFormattedTextToDouble(std::u16string_view Text, char16_t DecimalChar, double& Value);
std::u16string FormatCurrency(char16_t DecimalChar, Currency Value);
bool TryFormattedTextToCurrency(std::u16string_view Text, char16_t DecimalChar, Currency& Value);
std::u16string FormatBoolean(bool Value, std::u16string_view TrueText, std::u16string_view FalseText);
bool TryFormattedTextToBoolean(std::u16string_view Text, std::u16string_view TrueText,
                               std::u16string_view FalseText, bool& Value);

std::u16string XMLEscapeText(std::u16string_view Text);
std::u16string XMLUnescapeText(std::u16string_view Text);
