// The As... readers and writers of TVODValue, assignment between values of
// different types, and Compare. Every reader converts the stored data to
// the requested form; every writer converts the given data to the stored
// type. Failures are the three value errors, raised through the value's own
// Raise...Error so that each holder names itself.

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/foundation/arith.h"
#include "engine/foundation/char_sets.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/foundation/vod_value.h"
#include "platform/rtl/exception.h"

namespace {

// The limits are held as int64_t so that a 64-bit value can be tested against them before it is
// narrowed.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt16Min = std::numeric_limits<int16_t>::min();
constexpr int64_t kInt16Max = std::numeric_limits<int16_t>::max();
// Doubles at or beyond 2^63 do not fit a 64-bit integer.
constexpr double kTwoTo63 = 9223372036854775808.0;
// Currency units per whole unit, for arithmetic in doubles.
constexpr double kCurrencyScale = static_cast<double>(Currency::kScale);

// A LOB counts as text just when its subtype is CLOB; with another subtype it falls to IsByteType.
// For Char, Byte and LOB values exactly one of the two tests is true, and for the remaining types
// both are false.
bool IsTextType(int32_t DataType, int32_t SubType) {
  return DataType == kTypeChar || (DataType == kTypeLob && SubType == kSubTypeCLOB);
}

bool IsByteType(int32_t DataType, int32_t SubType) {
  return DataType == kTypeByte || (DataType == kTypeLob && SubType != kSubTypeCLOB);
}

bool IsIntegerType(int32_t DataType) {
  return DataType == kTypeSmallInt || DataType == kTypeInteger || DataType == kTypeBigInt;
}

// Boolean is left out, so the interval readers and writers that ask this refuse booleans, although
// the integer readers turn them into 1 and 0.
bool IsNumberType(int32_t DataType) {
  return IsIntegerType(DataType) || DataType == kTypeFloat || DataType == kTypeDecimal;
}

// Built on "less than" alone, so a pair that is neither less nor greater gives 0. A NaN also gives
// 0 against any number, which is why the text comparisons below turn away a NaN read from text
// before they call this.
template <typename T>
int32_t Order(T A, T B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}

enum class IntParse { Ok, Bad, Overflow };

// Integer text: malformed text and a run of digits beyond 64 bits are told
// apart, because the first is a conversion error and the second a range
// error.
IntParse ParseInteger(std::u16string_view Text, int64_t& Value) {
  try {
    return TryTextToInt64(Text, Value) ? IntParse::Ok : IntParse::Bad;
  } catch (const EConvertError&) {
    return IntParse::Overflow;
  }
}

// Unlike ParseInteger, this folds a raised error and malformed text into the same false. Its
// callers then report a conversion error for both, or fall back to comparing as text.
bool ParseDouble(std::u16string_view Text, double& Value) {
  try {
    return TryTextToDouble(Text, Value);
  } catch (const EConvertError&) {
    return false;
  }
}

// Milliseconds in one unit of a single-field interval. Callers must test for 0 before using the
// result, since they divide or multiply by it.
int64_t DayTimeUnit(int32_t IntervalType) {
  switch (IntervalType) {
    case kIntervalDay: return kMSecsPerDay;
    case kIntervalHour: return kMSecsPerHour;
    case kIntervalMinute: return kMSecsPerMinute;
    case kIntervalSecond: return kMSecsPerSecond;
    case kIntervalMSecond: return 1;
    default: return 0;  // a combined type has no single unit
  }
}

// Compares an integer with a text value from the integer's side: the text
// as a number when it reads as one, otherwise the integer's text against
// the text under the collation.
int32_t CompareIntegerWithText(int64_t Number, TVODValue& Text, int32_t PartialLength,
                               bool CaseInsensitive, int32_t Collation) {
  // Raw is kept beside the trimmed form because blanks are ignored just for the numeric reading.
  // If the text turns out not to be a number, the collated comparison sees it with its blanks.
  std::u16string Raw = Text.AsString();
  std::u16string Trimmed = TrimBlanks(Raw);
  int64_t Other = 0;
  // Integers are tried before doubles so that large values compare exactly: 9007199254740993
  // against "9007199254740992" gives 1, while as doubles both would be the same number.
  if (ParseInteger(Trimmed, Other) == IntParse::Ok) return Order(Number, Other);
  double OtherDouble = 0;
  // Reached by text such as "5.5" or by digits beyond 64 bits: 5 against "5.5" gives -1. A NaN
  // must not get through, because Order would call it equal to every number.
  if (ParseDouble(Trimmed, OtherDouble) && !std::isnan(OtherDouble))
    return Order(static_cast<double>(Number), OtherDouble);
  // PartialLength and CaseInsensitive matter on this path alone; the numeric readings above
  // compare whole numbers.
  return CompareTextCollated(Collation, Int64ToText(Number), Raw, PartialLength, CaseInsensitive);
}

// Compares a Float or Decimal value with a text value from the number's
// side, by the rule integers follow: the text as a number when it reads as
// one, otherwise the number's text against the text under the collation.
// Both sides call it, so a mixed sort is an ordering.
int32_t CompareFractionWithText(TVODValue& Number, TVODValue& Text, int32_t PartialLength, bool CaseInsensitive,
                                int32_t Collation) {
  std::u16string Raw = Text.AsString();
  double Other = 0;
  if (ParseDouble(TrimBlanks(Raw), Other) && !std::isnan(Other)) {
    if (Number.DataType() == kTypeFloat) return Order(Number.GetRawDouble(), Other);
    // The decimal as the double nearest to it, as the text is: 0.1 against
    // "0.1" is equal, against "0.10001" less.
    return Order(static_cast<double>(Number.GetRawCurrency().Raw()) / kCurrencyScale, Other);
  }
  return CompareTextCollated(Collation, Number.AsString(), Raw, PartialLength, CaseInsensitive);
}

// Copies Size bytes as they lie in memory, so the result is little-endian on a machine that stores
// numbers that way. SetAsBytes and ReadFixedBytes copy back in the same memory order, which keeps
// a round trip exact.
TVODBytes LittleEndian(const void* Data, size_t Size) {
  const uint8_t* Bytes = static_cast<const uint8_t*>(Data);
  return TVODBytes(Bytes, Bytes + Size);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared pieces.

bool TVODValue::FixedBytesOfWidth(int32_t Width) {
  // Gates the shortcut in which a fixed-width byte value carries the memory image of a number. The
  // length must equal the size of the requested type: a 4-byte value answers AsInteger, but
  // AsLargeInt sends it to IntegerForm, which has no case for bytes and raises a conversion error.
  return FDataType == kTypeByte && FSubType == kSubTypeFixed && GetLength() == Width;
}

// Target is cleared over its full width first, so stored data shorter than Width leaves zeros in
// the remaining bytes. Longer data is cut at Width, which keeps the copy inside Target.
void TVODValue::ReadFixedBytes(void* Target, int32_t Width) {
  int32_t Count = 0;
  const uint8_t* Bytes = GetRawBytesBuffer(Count);
  std::memset(Target, 0, static_cast<size_t>(Width));
  if (Count > 0) std::memcpy(Target, Bytes, static_cast<size_t>(Count < Width ? Count : Width));
}

// Counterpart of ReadFixedBytes: it stores a number's memory image, so Source must point to at
// least Width bytes.
void TVODValue::WriteFixedBytes(const void* Source, int32_t Width) {
  SetRawBytes(static_cast<const uint8_t*>(Source), Width);
}

// Reports the stored value's own text, whereas the writers mostly report the text of their input.
// Many readers end with this call in place of a return statement, so it must not return; the same
// holds for ReaderRangeError.
void TVODValue::ReaderConversionError() { FailConversion(OwnText(), false); }

void TVODValue::ReaderRangeError() { FailRange(OwnText(), false); }

// The test has to see the full 64-bit value, before the caller's narrowing cast. 40000 read
// through AsSmallInt exceeds 32767 and raises the range error instead of wrapping to a negative
// number.
int64_t TVODValue::CheckedIntegerRead(int64_t Value, int64_t Low, int64_t High) {
  if (Value < Low || Value > High) ReaderRangeError();
  return Value;
}

// Cuts toward zero before testing, so the limits apply to the whole part: for a 16-bit target
// 32767.9 becomes 32767 and passes, while 32768.0 fails. Reader chooses whose text the error
// carries, the stored value's or that of the number given.
int64_t TVODValue::TruncatedDouble(double Value, double Low, double High, bool Reader) {
  double Whole = std::trunc(Value);
  // NaN fails both tests and is out of every range.
  if (!(Whole >= Low && Whole <= High)) {
    if (Reader) ReaderRangeError();
    FailRange(DoubleToSQLText(Value), true);
  }
  // The range test above is what keeps this cast defined, so Low and High must both lie within
  // int64_t.
  return static_cast<int64_t>(Whole);
}

// Turns the stored months into the unit of the interval's subtype. Division cuts toward zero: 30
// months read as years give 2, and -30 give -2. A year-to-month interval has no single unit and
// raises a conversion error.
int64_t TVODValue::YearMonthUnits() {
  int32_t Value = RawInteger();
  switch (FSubType) {
    case kIntervalMonth: return Value;
    case kIntervalYear: return Value / 12;
    default: ReaderConversionError();
  }
}

// The stored milliseconds are divided by the subtype's unit and the remainder is dropped: an hour
// interval holding 5400000 gives 1. The test for 0 has to come before the division.
int64_t TVODValue::DayTimeUnits() {
  int64_t Unit = DayTimeUnit(FSubType);
  if (Unit == 0) ReaderConversionError();
  return RawLargeInt() / Unit;
}

// Rounds to this value's FScale before storing, so a Decimal written through here keeps no more
// decimals than its scale. An EConvertError from either step comes out as a range error that
// carries the amount before rounding.
void TVODValue::StoreDecimal(Currency Value) {
  try {
    StoreRawCurrency(RoundCurrency(Value, FScale));
  } catch (const EConvertError&) {
    FailRange(CurrencyToSQLText(Value, 0), true);
  }
}

// ---------------------------------------------------------------------------
// Readers.

std::u16string TVODValue::AsString() {
  switch (FDataType) {
    case kTypeChar:
      return GetRawString();
    // Bytes come out as hex digits, as BLOBs do below. SetStringValue expects hex digits for a
    // byte target, so binary data can pass through text.
    case kTypeByte: {
      int32_t Count = 0;
      const uint8_t* Bytes = GetRawBytesBuffer(Count);
      return BytesToHexText(Bytes, Count);
    }
    case kTypeLob:
      if (FSubType == kSubTypeCLOB) return GetRawString();
      return BytesToHexText(GetRawBytes());
    case kTypeBoolean: return BooleanToText(RawBoolean());
    case kTypeSmallInt: return IntToText(RawSmallInt());
    case kTypeInteger: return IntToText(RawInteger());
    case kTypeBigInt: return Int64ToText(RawLargeInt());
    case kTypeFloat: return DoubleToSQLText(RawDouble());
    case kTypeDecimal: return CurrencyToSQLText(RawCurrency(), 0);
    case kTypeDate: return DateValueToText(RawInteger());
    case kTypeTime: return TimeValueToText(RawInteger(), true);
    case kTypeTimeStamp: return TimeStampValueToText(RawLargeInt(), true);
    // The two interval helpers take their arguments in opposite order: the value first here, the
    // subtype first in the day-time case.
    case kTypeYearMonthInterval: return YearMonthIntervalToText(RawInteger(), FSubType);
    case kTypeDayTimeInterval: return DayTimeIntervalToText(FSubType, RawLargeInt());
    default: FailConversion(std::u16string(), false);
  }
}

std::string TVODValue::AsAnsiString() {
  if (IsTextType(FDataType, FSubType)) return GetRawAnsiString();
  return UnicodeToAnsiText(AsString(), 0);
}

std::u16string TVODValue::AsUnicodeString() {
  if (IsTextType(FDataType, FSubType)) return GetRawUnicodeString();
  return AsString();
}

// Text and byte values give their raw stored bytes; the other types give the memory image of their
// storage type, from 1 to 8 bytes long. SetAsBytes reads those images back by the same widths, so
// a type whose width changes must be changed in both.
TVODBytes TVODValue::AsBytes() {
  switch (FDataType) {
    case kTypeChar:
    case kTypeByte:
    case kTypeLob:
      return GetRawBytes();
    case kTypeBoolean: {
      uint8_t B = RawBoolean() ? 1 : 0;
      return LittleEndian(&B, 1);
    }
    case kTypeSmallInt: {
      int16_t V = RawSmallInt();
      return LittleEndian(&V, 2);
    }
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval: {
      int32_t V = RawInteger();
      return LittleEndian(&V, 4);
    }
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval: {
      int64_t V = RawLargeInt();
      return LittleEndian(&V, 8);
    }
    case kTypeFloat: {
      double V = RawDouble();
      return LittleEndian(&V, 8);
    }
    case kTypeDecimal: {
      // The image is the scaled integer, not a floating-point number; SetAsBytes rebuilds the
      // amount from it with Currency::FromRaw.
      int64_t V = RawCurrency().Raw();
      return LittleEndian(&V, 8);
    }
    default:
      ReaderConversionError();
  }
}

// The pointer returned is the one SetAsBlob compares with its argument to notice a value being
// assigned its own stream.
TVODMemoryStream* TVODValue::AsBlob() {
  if (FDataType != kTypeLob) ReaderConversionError();
  return GetRawStream();
}

bool TVODValue::ConvertedBoolean() {
  // Has to come before the switch, which has no case for byte values and would raise a conversion
  // error. Any nonzero byte reads as true.
  if (FixedBytesOfWidth(1)) {
    uint8_t B = 0;
    ReadFixedBytes(&B, 1);
    return B != 0;
  }
  switch (FDataType) {
    case kTypeChar:
    case kTypeLob:
      // A Char value is text whatever its subtype holds, so the subtype test alone would not do. A
      // LOB that is not a CLOB goes on to the error below, which does not return, so control
      // cannot run into the Boolean case.
      if (FSubType == kSubTypeCLOB || FDataType == kTypeChar) {
        bool Value = false;
        if (!TryTextToBoolean(GetRawString(), Value)) ReaderConversionError();
        return Value;
      }
      ReaderConversionError();
    case kTypeBoolean: return RawBoolean();
    case kTypeSmallInt: return RawSmallInt() != 0;
    case kTypeInteger: return RawInteger() != 0;
    case kTypeBigInt: return RawLargeInt() != 0;
    // A NaN reads as true, since it compares unequal to 0.
    case kTypeFloat: return RawDouble() != 0;
    case kTypeDecimal: return RawCurrency().Raw() != 0;
    default: ReaderConversionError();
  }
}

// A fixed value of matching width is taken as a memory image; everything else goes through
// IntegerForm for the conversion and CheckedIntegerRead for the range. AsInteger follows the same
// steps, and AsLargeInt skips the second because its target already spans all 64 bits.
int16_t TVODValue::AsSmallInt() {
  if (FixedBytesOfWidth(2)) {
    int16_t V = 0;
    ReadFixedBytes(&V, 2);
    return V;
  }
  return static_cast<int16_t>(CheckedIntegerRead(IntegerForm(2), kInt16Min, kInt16Max));
}

int32_t TVODValue::AsInteger() {
  if (FixedBytesOfWidth(4)) {
    int32_t V = 0;
    ReadFixedBytes(&V, 4);
    return V;
  }
  return static_cast<int32_t>(CheckedIntegerRead(IntegerForm(4), kInt32Min, kInt32Max));
}

int64_t TVODValue::AsLargeInt() {
  if (FixedBytesOfWidth(8)) {
    int64_t V = 0;
    ReadFixedBytes(&V, 8);
    return V;
  }
  return IntegerForm(8);
}

// The value as an integer for AsSmallInt (Width 2), AsInteger (4) and
// AsLargeInt (8), before the target's range check.
int64_t TVODValue::IntegerForm(int32_t Width) {
  // Width matters just for dates, times and timestamps, which are given out as their raw stored
  // number and only at their storage size. A Date answers AsInteger, but AsSmallInt and AsLargeInt
  // raise a conversion error for it.
  switch (FDataType) {
    case kTypeChar:
    case kTypeLob: {
      if (!IsTextType(FDataType, FSubType)) ReaderConversionError();
      int64_t Value = 0;
      switch (ParseInteger(GetRawString(), Value)) {
        case IntParse::Ok: return Value;
        case IntParse::Overflow: ReaderRangeError();
        default: ReaderConversionError();
      }
    }
    case kTypeBoolean: return RawBoolean() ? 1 : 0;
    case kTypeSmallInt: return RawSmallInt();
    case kTypeInteger: return RawInteger();
    case kTypeBigInt: return RawLargeInt();
    // 9223372036854774784 is 2^63 - 1024, the largest double below 2^63. Writing 2^63 - 1 as a
    // double would round it up to 2^63, which the cast cannot hold. The lower limit, -2^63, is
    // itself a valid int64_t and is allowed.
    case kTypeFloat: return TruncatedDouble(RawDouble(), -kTwoTo63, 9223372036854774784.0, true);
    // Integer division cuts toward zero, so amounts of 1.5 and -1.5 give 1 and -1.
    case kTypeDecimal: return RawCurrency().Raw() / Currency::kScale;
    case kTypeDate:
    case kTypeTime:
      if (Width != 4) ReaderConversionError();
      return RawInteger();
    case kTypeTimeStamp:
      if (Width != 8) ReaderConversionError();
      return RawLargeInt();
    case kTypeYearMonthInterval: return YearMonthUnits();
    case kTypeDayTimeInterval: return DayTimeUnits();
    default: ReaderConversionError();
  }
}

Currency TVODValue::AsCurrency() {
  // The eight bytes are taken as the raw scaled amount. AsLargeInt, AsDouble and AsTimeStamp would
  // read the same bytes as an integer, a double or a timestamp, and nothing tested here tells
  // which writer filled them, so the reader has to match the writer.
  if (FixedBytesOfWidth(8)) {
    int64_t V = 0;
    ReadFixedBytes(&V, 8);
    return Currency::FromRaw(V);
  }
  int64_t Scaled = 0;
  switch (FDataType) {
    case kTypeChar:
    case kTypeLob: {
      if (!IsTextType(FDataType, FSubType)) ReaderConversionError();
      Currency Value;
      bool Ok = false;
      try {
        // An EConvertError is reported as a range error and a plain false as a conversion error,
        // the same split that ParseInteger makes for integers.
        Ok = TryTextToCurrency(GetRawString(), Value);
      } catch (const EConvertError&) {
        ReaderRangeError();
      }
      if (!Ok) ReaderConversionError();
      return Value;
    }
    case kTypeBoolean: return Currency::FromRaw(RawBoolean() ? Currency::kScale : 0);
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
      // A BigInt above INT64_MAX / kScale is a valid integer but has no raw amount in 64 bits, so
      // the product is checked for overflow before it is used.
      if (__builtin_mul_overflow(AsLargeInt(), Currency::kScale, &Scaled)) ReaderRangeError();
      return Currency::FromRaw(Scaled);
    case kTypeFloat: {
      double Value = RawDouble() * kCurrencyScale;
      // Written as a negated "less than" so that a NaN, which fails every such comparison, also
      // ends in the range error. The bound lies below 2^63, so the result of llround fits in 64
      // bits.
      if (!(std::fabs(Value) < kTwoTo63 - 1024.0)) ReaderRangeError();
      return Currency::FromRaw(std::llround(Value));
    }
    case kTypeDecimal: return RawCurrency();
    default: ReaderConversionError();
  }
}

double TVODValue::AsDouble() {
  if (FixedBytesOfWidth(8)) {
    double V = 0;
    ReadFixedBytes(&V, 8);
    return V;
  }
  switch (FDataType) {
    case kTypeChar:
    case kTypeLob: {
      if (!IsTextType(FDataType, FSubType)) ReaderConversionError();
      double Value = 0;
      if (!ParseDouble(GetRawString(), Value)) ReaderConversionError();
      return Value;
    }
    case kTypeBoolean: return RawBoolean() ? 1.0 : 0.0;
    case kTypeSmallInt: return RawSmallInt();
    case kTypeInteger: return RawInteger();
    // A double holds every integer exactly only up to 2^53, so a larger BigInt can come back
    // rounded.
    case kTypeBigInt: return static_cast<double>(RawLargeInt());
    case kTypeFloat: return RawDouble();
    case kTypeDecimal: return static_cast<double>(RawCurrency().Raw()) / kCurrencyScale;
    default: ReaderConversionError();
  }
}

// A date can come from a 4-byte image, text, a Date or a Timestamp, the last giving up its time
// part. A number is refused, even though a Date is itself stored as an integer. AsTime works the
// same way with the time part and refuses a Date.
int32_t TVODValue::AsDate() {
  if (FixedBytesOfWidth(4)) {
    int32_t V = 0;
    ReadFixedBytes(&V, 4);
    return V;
  }
  if (IsTextType(FDataType, FSubType)) {
    int32_t Value = 0;
    if (!TryTextToDateValue(GetRawString(), Value)) ReaderConversionError();
    return Value;
  }
  if (FDataType == kTypeDate) return RawInteger();
  if (FDataType == kTypeTimeStamp) return TimeStampToDateValue(RawLargeInt());
  ReaderConversionError();
}

int32_t TVODValue::AsTime() {
  if (FixedBytesOfWidth(4)) {
    int32_t V = 0;
    ReadFixedBytes(&V, 4);
    return V;
  }
  if (IsTextType(FDataType, FSubType)) {
    int32_t Value = 0;
    if (!TryTextToTimeValue(GetRawString(), Value)) ReaderConversionError();
    return Value;
  }
  if (FDataType == kTypeTime) return RawInteger();
  if (FDataType == kTypeTimeStamp) return TimeStampToTimeValue(RawLargeInt());
  ReaderConversionError();
}

int64_t TVODValue::AsTimeStamp() {
  if (FixedBytesOfWidth(8)) {
    int64_t V = 0;
    ReadFixedBytes(&V, 8);
    return V;
  }
  if (IsTextType(FDataType, FSubType)) {
    int64_t Value = 0;
    if (!TryTextToTimeStampValue(GetRawString(), Value)) ReaderConversionError();
    return Value;
  }
  switch (FDataType) {
    case kTypeDate: return DateValueToTimeStamp(RawInteger());
    case kTypeTime: return TimeValueToTimeStamp(RawInteger());
    case kTypeTimeStamp: return RawLargeInt();
    default: ReaderConversionError();
  }
}

TDateTime TVODValue::AsDateTime() {
  // An EConvertError from the date helpers is swallowed here and replaced by the value's own
  // conversion error. Types without a case leave the switch and reach the same final call, which
  // stands outside the try so that the error it raises cannot be caught again.
  try {
    if (FixedBytesOfWidth(8) || IsTextType(FDataType, FSubType))
      return TimeStampValueToDateTime(AsTimeStamp());
    switch (FDataType) {
      case kTypeDate: return DateValueToDateTime(RawInteger());
      case kTypeTime: return TimeValueToDateTime(RawInteger());
      case kTypeTimeStamp: return TimeStampValueToDateTime(RawLargeInt());
      default: break;
    }
  } catch (const EConvertError&) {
    // A date before 0001-01-01 has no date-time.
  }
  ReaderConversionError();
}

int32_t TVODValue::AsYearMonthInterval() {
  if (FixedBytesOfWidth(4)) {
    int32_t V = 0;
    ReadFixedBytes(&V, 4);
    return V;
  }
  if (IsTextType(FDataType, FSubType)) {
    int32_t Value = 0;
    // The caller names no interval type, so text is parsed in the year-to-month form.
    // GetYearMonthInterval is the reader that takes a type.
    if (!TryTextToYearMonthInterval(GetRawString(), kIntervalYearToMonth, Value))
      ReaderConversionError();
    return Value;
  }
  // A plain number counts as months here, and AsInteger holds it to the 32-bit range. In
  // AsDayTimeInterval a plain number counts as days.
  if (IsNumberType(FDataType)) return AsInteger();
  if (FDataType == kTypeYearMonthInterval) return RawInteger();
  ReaderConversionError();
}

int64_t TVODValue::AsDayTimeInterval() {
  if (FixedBytesOfWidth(8)) {
    int64_t V = 0;
    ReadFixedBytes(&V, 8);
    return V;
  }
  if (IsTextType(FDataType, FSubType)) {
    int64_t Value = 0;
    if (!TryTextToDayTimeInterval(GetRawString(), kIntervalDayToMSecond, Value))
      ReaderConversionError();
    return Value;
  }
  // A number counts as days: 2 gives 172800000 milliseconds. Reading through AsInteger limits it
  // to 32 bits, so the product stays near 1.9e17 at most and needs no overflow check.
  if (IsNumberType(FDataType)) return static_cast<int64_t>(AsInteger()) * kMSecsPerDay;
  if (FDataType == kTypeDayTimeInterval) return RawLargeInt();
  ReaderConversionError();
}

Variant TVODValue::AsVariant() {
  // The other readers here do not look at the null flag themselves, so a caller of those that
  // cares about null has to test it. This one has a null form to return and does so before
  // touching the data.
  if (NullFlag()) return Variant::Null();
  switch (FDataType) {
    case kTypeChar: return Variant(GetRawString());
    case kTypeByte: return Variant(GetRawBytes());
    case kTypeLob:
      if (FSubType == kSubTypeCLOB) return Variant(GetRawString());
      return Variant(GetRawBytes());
    case kTypeBoolean: return Variant(RawBoolean());
    case kTypeSmallInt: return Variant(RawSmallInt());
    case kTypeInteger:
    case kTypeYearMonthInterval: return Variant(RawInteger());
    case kTypeBigInt:
    case kTypeDayTimeInterval: return Variant(RawLargeInt());
    case kTypeFloat: return Variant(RawDouble());
    case kTypeDecimal: return Variant(RawCurrency());
    case kTypeDate:
    case kTypeTime:
    // Dates and times leave as a date-time, so one that has no such form raises AsDateTime's
    // conversion error here as well. Intervals, in the cases above, leave as their bare month or
    // millisecond count.
    case kTypeTimeStamp: return Variant(AsDateTime());
    default: return Variant::Null();
  }
}

int32_t TVODValue::GetYearMonthInterval(int32_t YearMonthIntervalType) {
  if (IsTextType(FDataType, FSubType)) {
    int32_t Value = 0;
    if (!TryTextToYearMonthInterval(GetRawString(), YearMonthIntervalType, Value))
      ReaderConversionError();
    return Value;
  }
  // A 4-byte fixed value is taken to carry a month count, so it shares the path of a stored
  // interval; just the way the months are fetched differs.
  if (FixedBytesOfWidth(4) || FDataType == kTypeYearMonthInterval) {
    int32_t Months = 0;
    if (FDataType == kTypeYearMonthInterval)
      Months = RawInteger();
    else
      ReadFixedBytes(&Months, 4);
    TVODYearMonthIntervalRecord R = DecodeYearMonthInterval(Months, YearMonthIntervalType);
    return EncodeYearMonthInterval(R.Years, R.Months);
  }
  if (IsNumberType(FDataType)) {
    int64_t Number = AsInteger();
    if (YearMonthIntervalType == kIntervalMonth) return static_cast<int32_t>(Number);
    // Number came from a 32-bit read, so multiplying by 12 in 64 bits cannot overflow and the
    // range test sees the true product. 178956970 years give 2147483640 months and pass; one year
    // more gives 2147483652 and raises the range error.
    if (YearMonthIntervalType == kIntervalYear)
      return static_cast<int32_t>(CheckedIntegerRead(Number * 12, kInt32Min, kInt32Max));
  }
  ReaderConversionError();
}

int64_t TVODValue::GetDayTimeInterval(int32_t DayTimeIntervalType) {
  if (IsTextType(FDataType, FSubType)) {
    int64_t Value = 0;
    if (!TryTextToDayTimeInterval(GetRawString(), DayTimeIntervalType, Value))
      ReaderConversionError();
    return Value;
  }
  if (FixedBytesOfWidth(8) || FDataType == kTypeDayTimeInterval) {
    int64_t MSecs = 0;
    if (FDataType == kTypeDayTimeInterval)
      MSecs = RawLargeInt();
    else
      ReadFixedBytes(&MSecs, 8);
    return EncodeDayTimeInterval(DecodeDayTimeInterval(DayTimeIntervalType, MSecs));
  }
  if (IsNumberType(FDataType)) {
    int64_t Unit = DayTimeUnit(DayTimeIntervalType);
    if (Unit != 0) {
      // Days are read through AsInteger and so must fit 32 bits, the same limit that
      // SetDayTimeInterval puts on the days it writes. The smaller units may use all 64 bits,
      // which is why the multiplication below needs its overflow check.
      int64_t Number = DayTimeIntervalType == kIntervalDay ? AsInteger() : AsLargeInt();
      int64_t Result = 0;
      if (__builtin_mul_overflow(Number, Unit, &Result)) ReaderRangeError();
      return Result;
    }
  }
  ReaderConversionError();
}

// ---------------------------------------------------------------------------
// Writers.

void TVODValue::SetStringValue(std::u16string_view Value) {
  // The writers share this order: the null flag is cleared first, then the stored type decides the
  // conversion. The flag is therefore already false when one of the errors below is raised.
  StoreNullFlag(false);
  auto Text = [&] { return std::u16string(Value); };
  switch (FDataType) {
    case kTypeChar:
      SetRawString(Value);
      return;
    case kTypeByte:
    case kTypeLob: {
      if (FSubType == kSubTypeCLOB && FDataType == kTypeLob) {
        SetRawString(Value);
        return;
      }
      TVODBytes Bytes;
      bool Ok = false;
      try {
        // A raised error and a plain false both mean bad hex text. The bytes are gathered in a
        // local array and stored after the check, so a failed conversion never reaches
        // SetRawBytes.
        Ok = TryHexTextToBytes(Value, Bytes);
      } catch (const EConvertError&) {
        Ok = false;
      }
      if (!Ok) FailConversion(Text(), true);
      SetRawBytes(Bytes);
      return;
    }
    case kTypeBoolean: {
      bool B = false;
      if (!TryTextToBoolean(Value, B)) FailConversion(Text(), true);
      StoreRawBoolean(B);
      return;
    }
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt: {
      int64_t N = 0;
      // The text is parsed at 64 bits whatever the target and narrowed afterwards: "40000" is
      // refused by a SmallInt and accepted by an Integer. The Bad case has no break because
      // FailConversion does not return.
      switch (ParseInteger(Value, N)) {
        case IntParse::Bad: FailConversion(Text(), true);
        case IntParse::Overflow: FailRange(OwnText(), false);
        default: break;
      }
      if (FDataType == kTypeSmallInt) {
        if (N < kInt16Min || N > kInt16Max) FailRange(OwnText(), false);
        StoreRawSmallInt(static_cast<int16_t>(N));
      } else if (FDataType == kTypeInteger) {
        if (N < kInt32Min || N > kInt32Max) FailRange(OwnText(), false);
        StoreRawInteger(static_cast<int32_t>(N));
      } else {
        StoreRawLargeInt(N);
      }
      return;
    }
    case kTypeFloat: {
      double D = 0;
      if (!ParseDouble(Value, D)) FailConversion(Text(), true);
      StoreRawDouble(D);
      return;
    }
    case kTypeDecimal: {
      Currency C;
      bool Ok = false;
      try {
        Ok = TryTextToCurrency(Value, C);
      } catch (const EConvertError&) {
        FailRange(OwnText(), false);
      }
      if (!Ok) FailConversion(Text(), true);
      StoreDecimal(C);
      return;
    }
    case kTypeDate:
    case kTypeTime: {
      int32_t V = 0;
      bool Ok = FDataType == kTypeDate ? TryTextToDateValue(Value, V) : TryTextToTimeValue(Value, V);
      if (!Ok) FailConversion(Text(), true);
      StoreRawInteger(V);
      return;
    }
    case kTypeTimeStamp: {
      int64_t V = 0;
      if (!TryTextToTimeStampValue(Value, V)) FailConversion(Text(), true);
      StoreRawLargeInt(V);
      return;
    }
    case kTypeYearMonthInterval: {
      int32_t V = 0;
      // The text must be in the form of this value's own subtype, whereas AsYearMonthInterval
      // parses text as year to month.
      if (!TryTextToYearMonthInterval(Value, FSubType, V)) FailConversion(Text(), true);
      StoreRawInteger(V);
      return;
    }
    case kTypeDayTimeInterval: {
      int64_t V = 0;
      if (!TryTextToDayTimeInterval(Value, FSubType, V)) FailConversion(Text(), true);
      StoreRawLargeInt(V);
      return;
    }
    default:
      FailConversion(Text(), true);
  }
}

void TVODValue::SetAsAnsiString(std::string_view Value) {
  if (IsTextType(FDataType, FSubType)) {
    StoreNullFlag(false);
    SetRawAnsiString(Value);
    return;
  }
  // Targets that are not text need characters to parse, not ANSI bytes, so the input is widened
  // and handed to the string writer.
  SetAsString(AnsiToUnicodeText(Value, 0));
}

void TVODValue::SetAsUnicodeString(std::u16string_view Value) {
  if (IsTextType(FDataType, FSubType)) {
    // Kept as UTF-16 in a Unicode value; an ANSI value converts in its own
    // code page.
    StoreNullFlag(false);
    SetRawUnicodeString(Value);
    return;
  }
  SetAsString(Value);
}

void TVODValue::SetAsBytes(const TVODBytes& Value) {
  StoreNullFlag(false);
  int32_t Width = 0;
  switch (FDataType) {
    case kTypeChar:
    case kTypeByte:
    case kTypeLob:
      SetRawBytes(Value);
      return;
    case kTypeBoolean: Width = 1; break;
    case kTypeSmallInt: Width = 2; break;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval: Width = 4; break;
    default: Width = 8; break;
  }
  // The type limits are tested here because the default case above gives unknown types a Width of
  // 8 too. Input shorter than Width is refused before the memcpy calls could read past its end;
  // longer input is accepted and just its first Width bytes count.
  if (FDataType < kTypeChar || FDataType > kTypeLast || static_cast<int32_t>(Value.size()) < Width)
    FailConversion(BytesToHexText(Value), true);
  switch (Width) {
    case 1: StoreRawBoolean(Value[0] != 0); break;
    case 2: {
      int16_t V;
      std::memcpy(&V, Value.data(), 2);
      StoreRawSmallInt(V);
      break;
    }
    case 4: {
      int32_t V;
      std::memcpy(&V, Value.data(), 4);
      StoreRawInteger(V);
      break;
    }
    default: {
      int64_t V;
      std::memcpy(&V, Value.data(), 8);
      if (FDataType == kTypeFloat) {
        double D;
        std::memcpy(&D, Value.data(), 8);
        StoreRawDouble(D);
      } else if (FDataType == kTypeDecimal) {
        // Stored through StoreDecimal, so an image with more decimals than FScale allows is
        // rounded like any other input.
        StoreDecimal(Currency::FromRaw(V));
      } else {
        StoreRawLargeInt(V);
      }
      break;
    }
  }
}

void TVODValue::SetAsBlob(TVODStream& Value) {
  StoreNullFlag(false);
  if (FDataType != kTypeLob) FailConversion(OwnText(), false);
  if (&Value == GetRawStream()) return;  // already its own data
  // The stream is rewound so that storing begins at its first byte wherever the caller left it;
  // the caller's position is lost. The size is kept in 64 bits until it has been tested, because
  // SetRawStream takes a 32-bit length and a stream above 2147483647 bytes would wrap.
  Value.SetPosition(0);
  int64_t Size = Value.GetSize();
  if (Size > std::numeric_limits<int32_t>::max()) FailRange(Int64ToText(Size), true);
  SetRawStream(&Value, static_cast<int32_t>(Size));
}

void TVODValue::SetAsBoolean(bool Value) {
  StoreNullFlag(false);
  // The input as text, built only for a text target or an error message.
  auto Text = [&] { return BooleanToText(Value); };
  if (FixedBytesOfWidth(1)) {
    uint8_t B = Value ? 1 : 0;
    WriteFixedBytes(&B, 1);
    return;
  }
  switch (FDataType) {
    case kTypeChar: SetRawString(Text()); return;
    case kTypeLob:
      if (FSubType == kSubTypeCLOB) {
        SetRawString(Text());
        return;
      }
      break;
    case kTypeBoolean: StoreRawBoolean(Value); return;
    case kTypeSmallInt: StoreRawSmallInt(Value ? 1 : 0); return;
    case kTypeInteger: StoreRawInteger(Value ? 1 : 0); return;
    case kTypeBigInt: StoreRawLargeInt(Value ? 1 : 0); return;
    case kTypeFloat: StoreRawDouble(Value ? 1.0 : 0.0); return;
    // True is stored as kScale raw units, which is exactly 1. A whole number needs no rounding at
    // any scale, so StoreDecimal is not needed.
    case kTypeDecimal: StoreRawCurrency(Currency::FromRaw(Value ? Currency::kScale : 0)); return;
    default: break;
  }
  // Reached by byte values of other widths, BLOBs, dates, times and intervals, none of which takes
  // a boolean.
  FailConversion(Text(), true);
}

void TVODValue::SetAsSmallInt(int16_t Value) { SetIntegerValue(Value, 2); }


// Width is the byte size of the caller's integer type, as the 2 from SetAsSmallInt shows. It
// decides just whether a byte, date, time or timestamp target accepts the number; the numeric
// targets test the value itself, so a small number fits a SmallInt whatever Width says.
void TVODValue::SetIntegerValue(int64_t Value, int32_t Width) {
  StoreNullFlag(false);
  // The input as text, built only for a text target or an error message.
  auto Text = [&] { return Int64ToText(Value); };
  switch (FDataType) {
    case kTypeChar:
      SetRawString(Text());
      return;
    case kTypeByte:
      if (FixedBytesOfWidth(Width)) {
        WriteFixedBytes(&Value, Width);  // the low bytes, little-endian
        return;
      }
      break;
    case kTypeLob:
      if (FSubType == kSubTypeCLOB) {
        SetRawString(Text());
        return;
      }
      break;
    // Only a positive number stores true; 0 and -1 both store false.
    case kTypeBoolean: StoreRawBoolean(Value > 0); return;
    case kTypeSmallInt:
      if (Value < kInt16Min || Value > kInt16Max) FailRange(Text(), true);
      StoreRawSmallInt(static_cast<int16_t>(Value));
      return;
    case kTypeInteger:
      if (Value < kInt32Min || Value > kInt32Max) FailRange(Text(), true);
      StoreRawInteger(static_cast<int32_t>(Value));
      return;
    case kTypeBigInt: StoreRawLargeInt(Value); return;
    case kTypeFloat: StoreRawDouble(static_cast<double>(Value)); return;
    case kTypeDecimal: {
      int64_t Scaled = 0;
      if (__builtin_mul_overflow(Value, Currency::kScale, &Scaled)) FailRange(Text(), true);
      StoreDecimal(Currency::FromRaw(Scaled));
      return;
    }
    case kTypeDate:
    case kTypeTime:
      // A Date or Time takes the raw stored number, but only from a 4-byte integer and never a
      // negative one. IntegerForm gives these types out at the same width. The timestamp case
      // below applies the rule at width 8.
      if (Width == 4 && Value >= 0) {
        StoreRawInteger(static_cast<int32_t>(Value));
        return;
      }
      break;
    case kTypeTimeStamp:
      if (Width == 8 && Value >= 0) {
        StoreRawLargeInt(Value);
        return;
      }
      break;
    case kTypeYearMonthInterval:
      if (Value < kInt32Min || Value > kInt32Max) FailRange(Text(), true);
      SetYearMonthIntervalUnits(Value);
      return;
    case kTypeDayTimeInterval:
      SetDayTimeIntervalUnits(Value);
      return;
    default:
      break;
  }
  FailConversion(Text(), true);
}

// Inverse of YearMonthUnits: Value counts the subtype's unit and months are stored, so 5 written
// to a year interval stores 60. A combined subtype has no unit and raises a conversion error.
void TVODValue::SetYearMonthIntervalUnits(int64_t Value) {
  auto InputText = [&] { return Int64ToText(Value); };
  int64_t Months = 0;
  switch (FSubType) {
    case kIntervalMonth: Months = Value; break;
    case kIntervalYear:
      if (__builtin_mul_overflow(Value, int64_t{12}, &Months)) FailRange(InputText(), true);
      break;
    default: FailConversion(InputText(), true);
  }
  // Tested after the scaling, because a count that fits 32 bits may not fit as months: 200000000
  // years become 2400000000 months, above 2147483647.
  if (Months < kInt32Min || Months > kInt32Max) FailRange(InputText(), true);
  StoreRawInteger(static_cast<int32_t>(Months));
}

void TVODValue::SetDayTimeIntervalUnits(int64_t Value) {
  auto InputText = [&] { return Int64ToText(Value); };
  int64_t Unit = DayTimeUnit(FSubType);
  // Inverse of DayTimeUnits, so 2 written to a minute interval stores 120000 milliseconds. A unit
  // of 0 must be refused before the multiplication, or every number would be stored as 0.
  if (Unit == 0) FailConversion(InputText(), true);
  int64_t MSecs = 0;
  if (__builtin_mul_overflow(Value, Unit, &MSecs)) FailRange(InputText(), true);
  StoreRawLargeInt(MSecs);
}

void TVODValue::SetAsCurrency(Currency Value) {
  StoreNullFlag(false);
  // The input as text, built only for a text target or an error message.
  auto Text = [&] { return CurrencyToSQLText(Value, 0); };
  int64_t Raw = Value.Raw();
  if (FixedBytesOfWidth(8)) {
    WriteFixedBytes(&Raw, 8);
    return;
  }
  switch (FDataType) {
    case kTypeChar: SetRawString(Text()); return;
    case kTypeLob:
      if (FSubType == kSubTypeCLOB) {
        SetRawString(Text());
        return;
      }
      break;
    // The raw amount is tested before any division, so a fraction such as 0.5 stores true although
    // its whole part is 0.
    case kTypeBoolean: StoreRawBoolean(Raw > 0); return;
    case kTypeSmallInt:
      // The limits apply to the whole part, cut toward zero: 32767.5 is accepted by a SmallInt and
      // stored as 32767.
      if (Raw / Currency::kScale < kInt16Min || Raw / Currency::kScale > kInt16Max) FailRange(Text(), true);
      StoreRawSmallInt(static_cast<int16_t>(Raw / Currency::kScale));
      return;
    case kTypeInteger:
      if (Raw / Currency::kScale < kInt32Min || Raw / Currency::kScale > kInt32Max) FailRange(Text(), true);
      StoreRawInteger(static_cast<int32_t>(Raw / Currency::kScale));
      return;
    // Dividing a 64-bit amount by kScale cannot leave 64 bits, so this target needs no range test.
    case kTypeBigInt: StoreRawLargeInt(Raw / Currency::kScale); return;
    case kTypeFloat: StoreRawDouble(static_cast<double>(Raw) / kCurrencyScale); return;
    case kTypeDecimal: StoreDecimal(Value); return;
    default: break;
  }
  FailConversion(Text(), true);
}

void TVODValue::SetDoubleValue(double Value) {
  StoreNullFlag(false);
  // The input as text, built only for a text target or an error message.
  auto Text = [&] { return DoubleToSQLText(Value); };
  if (FixedBytesOfWidth(8)) {
    WriteFixedBytes(&Value, 8);
    return;
  }
  switch (FDataType) {
    case kTypeChar: SetRawString(Text()); return;
    case kTypeLob:
      if (FSubType == kSubTypeCLOB) {
        SetRawString(Text());
        return;
      }
      break;
    case kTypeBoolean: StoreRawBoolean(Value > 0); return;
    case kTypeSmallInt:
      StoreRawSmallInt(static_cast<int16_t>(TruncatedDouble(Value, kInt16Min, kInt16Max, false)));
      return;
    case kTypeInteger:
      StoreRawInteger(static_cast<int32_t>(TruncatedDouble(Value, kInt32Min, kInt32Max, false)));
      return;
    case kTypeBigInt:
      StoreRawLargeInt(TruncatedDouble(Value, -kTwoTo63, 9223372036854774784.0, false));
      return;
    case kTypeFloat: StoreRawDouble(Value); return;
    case kTypeDecimal: {
      // The number is rounded at FScale while still a double, and llround then removes the small
      // error that the multiplication leaves. The range test has to stand between the two, because
      // llround gives no defined result for a value that does not fit, and a NaN fails the test as
      // well.
      double Scaled = RoundDouble(Value, FScale) * kCurrencyScale;
      if (!(std::fabs(Scaled) < kTwoTo63 - 1024.0)) FailRange(Text(), true);
      StoreRawCurrency(Currency::FromRaw(std::llround(Scaled)));
      return;
    }
    default: break;
  }
  FailConversion(Text(), true);
}

void TVODValue::SetAsDate(int32_t Value) {
  StoreNullFlag(false);
  // The input as text, built only for a text target or an error message.
  auto Text = [&] { return DateValueToText(Value); };
  if (FixedBytesOfWidth(4)) {
    WriteFixedBytes(&Value, 4);
    return;
  }
  if (IsTextType(FDataType, FSubType)) {
    SetRawString(Text());
    return;
  }
  if (FDataType == kTypeDate) {
    StoreRawInteger(Value);
    return;
  }
  if (FDataType == kTypeTimeStamp) {
    StoreRawLargeInt(DateValueToTimeStamp(Value));
    return;
  }
  // Numeric targets end here too: a date is not written out as a number, although SetIntegerValue
  // lets a 4-byte integer into a Date.
  FailConversion(Text(), true);
}

void TVODValue::SetAsTime(int32_t Value) {
  StoreNullFlag(false);
  // The input as text, built only for a text target or an error message.
  auto Text = [&] { return TimeValueToText(Value, true); };
  if (FixedBytesOfWidth(4)) {
    WriteFixedBytes(&Value, 4);
    return;
  }
  if (IsTextType(FDataType, FSubType)) {
    SetRawString(Text());
    return;
  }
  if (FDataType == kTypeTime) {
    StoreRawInteger(Value);
    return;
  }
  if (FDataType == kTypeTimeStamp) {
    // A bare time becomes a timestamp by being added to the start of the current date, so the
    // stored result depends on the day of the call.
    StoreRawLargeInt(DateValueToTimeStamp(CurrentDateValue(false)) + Value);
    return;
  }
  FailConversion(Text(), true);
}

void TVODValue::SetAsTimeStamp(int64_t Value) {
  StoreNullFlag(false);
  // The input as text, built only for a text target or an error message.
  auto Text = [&] { return TimeStampValueToText(Value, true); };
  if (FixedBytesOfWidth(8)) {
    WriteFixedBytes(&Value, 8);
    return;
  }
  if (IsTextType(FDataType, FSubType)) {
    SetRawString(Text());
    return;
  }
  switch (FDataType) {
    // A narrower target keeps just its own half of the timestamp: a Date loses the time part, and
    // a Time loses the date.
    case kTypeDate: StoreRawInteger(TimeStampToDateValue(Value)); return;
    case kTypeTime: StoreRawInteger(TimeStampToTimeValue(Value)); return;
    case kTypeTimeStamp: StoreRawLargeInt(Value); return;
    default: break;
  }
  FailConversion(Text(), true);
}

void TVODValue::SetAsDateTime(TDateTime Value) {
  StoreNullFlag(false);
  int64_t TimeStamp = 0;
  try {
    // Converted before the target type is looked at, so a date-time without a timestamp form fails
    // even for a text target. The error then shows the underlying number, because there is no
    // timestamp to print.
    TimeStamp = DateTimeToTimeStampValue(Value);
  } catch (const EConvertError&) {
    FailConversion(DoubleToSQLText(Value.Value), true);
  }
  // The input as text, built only for a text target or an error message.
  auto Text = [&] { return TimeStampValueToText(TimeStamp, true); };
  if (FixedBytesOfWidth(8)) {
    WriteFixedBytes(&TimeStamp, 8);
    return;
  }
  if (IsTextType(FDataType, FSubType)) {
    SetRawString(Text());
    return;
  }
  switch (FDataType) {
    case kTypeDate: StoreRawInteger(TimeStampToDateValue(TimeStamp)); return;
    case kTypeTime: StoreRawInteger(TimeStampToTimeValue(TimeStamp)); return;
    case kTypeTimeStamp: StoreRawLargeInt(TimeStamp); return;
    default: break;
  }
  FailConversion(Text(), true);
}

void TVODValue::SetAsYearMonthInterval(int32_t Value) {
  StoreNullFlag(false);
  // The input as text, built only for a text target or an error message.
  auto Text = [&] { return YearMonthIntervalToText(Value, kIntervalYearToMonth); };
  if (FixedBytesOfWidth(4)) {
    WriteFixedBytes(&Value, 4);
    return;
  }
  if (IsTextType(FDataType, FSubType)) {
    SetRawString(Text());
    return;
  }
  if (FDataType == kTypeYearMonthInterval) {
    StoreRawInteger(Value);
    return;
  }
  // A numeric target is refused here, since the call does not say whether to store months or
  // years. SetYearMonthInterval names the type and accepts numbers for those two units.
  FailConversion(Text(), true);
}

void TVODValue::SetAsDayTimeInterval(int64_t Value) {
  StoreNullFlag(false);
  // The input as text, built only for a text target or an error message.
  auto Text = [&] { return DayTimeIntervalToText(kIntervalDayToMSecond, Value); };
  if (FixedBytesOfWidth(8)) {
    WriteFixedBytes(&Value, 8);
    return;
  }
  if (IsTextType(FDataType, FSubType)) {
    SetRawString(Text());
    return;
  }
  if (FDataType == kTypeDayTimeInterval) {
    StoreRawLargeInt(Value);
    return;
  }
  // As with year-month intervals, numeric targets are accepted just by the variant that names a
  // type, SetDayTimeInterval.
  FailConversion(Text(), true);
}

void TVODValue::SetAsVariant(const Variant& Value) {
  if (Value.IsNullOrEmpty()) {
    SetNull(true);
    return;
  }
  switch (Value.Type()) {
    case VarType::Bytes:
      // SetAsBytes could also load a number from its memory image, but bytes from a Variant are
      // let through to text and byte targets alone.
      if (IsByteType(FDataType, FSubType) || IsTextType(FDataType, FSubType)) {
        SetAsBytes(Value.AsBytes());
        return;
      }
      StoreNullFlag(false);
      FailConversion(BytesToHexText(Value.AsBytes()), false);
    case VarType::SmallInt: SetAsSmallInt(static_cast<int16_t>(Value.AsInteger())); return;
    case VarType::Integer: SetAsInteger(Value.AsInteger()); return;
    case VarType::Int64: SetAsLargeInt(Value.AsInt64()); return;
    case VarType::Double:
      // For a date, time or timestamp target the double is read as a date-time. SetDoubleValue has
      // no case for these types and would raise a conversion error.
      if (FDataType == kTypeDate || FDataType == kTypeTime || FDataType == kTypeTimeStamp)
        SetAsDateTime(TDateTime(Value.AsDouble()));
      else
        SetAsDouble(Value.AsDouble());
      return;
    case VarType::Currency: SetAsCurrency(Value.AsCurrency()); return;
    case VarType::Date: SetAsDateTime(Value.AsDateTime()); return;
    case VarType::Boolean: SetAsBoolean(Value.AsBoolean()); return;
    case VarType::String:
      // A byte target takes the characters' own bytes here, while SetStringValue would read the
      // same text as hex digits.
      if (IsByteType(FDataType, FSubType))
        SetAsBytes(Value.AsBytes());  // the text's UTF-16 code units
      else
        SetAsString(Value.AsString());
      return;
    default:
      StoreNullFlag(false);
      FailConversion(std::u16string(), false);
  }
}

void TVODValue::SetYearMonthInterval(int32_t Value, int32_t YearMonthIntervalType) {
  StoreNullFlag(false);
  // The input as text, built only for a text target or an error message.
  auto Text = [&] { return YearMonthIntervalToText(Value, YearMonthIntervalType); };
  if (IsTextType(FDataType, FSubType)) {
    SetRawString(Text());
    return;
  }
  // Value is a month count whatever YearMonthIntervalType says, so it is stored as it is, even
  // when this value's own subtype is a different one.
  if (FDataType == kTypeYearMonthInterval) {
    StoreRawInteger(Value);
    return;
  }
  if (IsNumberType(FDataType)) {
    if (YearMonthIntervalType == kIntervalMonth) {
      SetAsInteger(Value);
      return;
    }
    if (YearMonthIntervalType == kIntervalYear) {
      // Months become whole years, cut toward zero: 18 stores 1. GetYearMonthInterval goes the
      // other way and multiplies a number of years by 12.
      SetAsInteger(Value / 12);
      return;
    }
  }
  FailConversion(Text(), true);
}

void TVODValue::SetDayTimeInterval(int64_t Value, int32_t DayTimeIntervalType) {
  StoreNullFlag(false);
  // The input as text, built only for a text target or an error message.
  auto Text = [&] { return DayTimeIntervalToText(DayTimeIntervalType, Value); };
  if (IsTextType(FDataType, FSubType)) {
    SetRawString(Text());
    return;
  }
  if (FDataType == kTypeDayTimeInterval) {
    StoreRawLargeInt(Value);
    return;
  }
  if (IsNumberType(FDataType)) {
    int64_t Unit = DayTimeUnit(DayTimeIntervalType);
    if (Unit == kMSecsPerDay) {
      int64_t Days = Value / Unit;
      // Days are written through the 32-bit writer, so the quotient is tested before the cast:
      // 172800000 milliseconds store 2. The other units go through the 64-bit writer and need no
      // test here.
      if (Days < kInt32Min || Days > kInt32Max) FailRange(Text(), true);
      SetAsInteger(static_cast<int32_t>(Days));
      return;
    }
    if (Unit != 0) {
      SetAsLargeInt(Value / Unit);
      return;
    }
  }
  FailConversion(Text(), true);
}

// ---------------------------------------------------------------------------
// Assignment between types.

void TVODValue::AssignConverted(TVODValue& FromValue) {
  // The source type picks the call and this value's own writer does the conversion, so a pair of
  // types rarely needs code of its own. The source's null flag is not looked at, and the writers
  // clear this value's flag.
  int32_t FromType = FromValue.DataType();
  int32_t FromSub = FromValue.SubType();
  switch (FromType) {
    case kTypeChar:
      // Into bytes the text's stored characters go as they are; the raw
      // text writer of a byte value would store nothing and leave stale data.
      if (IsByteType(FDataType, FSubType))
        SetAsBytes(FromValue.GetRawBytes());
      else
        SetAsString(FromValue.GetRawString());
      return;
    case kTypeByte:
      SetAsBytes(FromValue.AsBytes());
      return;
    case kTypeLob:
      if (FromSub == kSubTypeCLOB) {
        if (IsByteType(FDataType, FSubType))
          SetAsBytes(FromValue.GetRawBytes());
        else
          SetAsString(FromValue.GetRawString());
        return;
      }
      if (FDataType == kTypeChar) {
        // The BLOB's bytes read as characters of this value's set.
        TVODBytes Bytes = FromValue.GetRawBytes();
        std::u16string Text;
        if (FCharacterSet == csAnsi) {
          Text = AnsiToUnicodeText(std::string(Bytes.begin(), Bytes.end()), FCodePage);
        } else {
          // Two bytes make one character, so an odd last byte is dropped: 5 bytes give 2
          // characters. The test for empty text below keeps memcpy from being handed the null
          // pointer an empty vector may return.
          Text.resize(Bytes.size() / 2);
          if (!Text.empty()) std::memcpy(Text.data(), Bytes.data(), Text.size() * 2);
        }
        SetAsString(Text);
        return;
      }
      if (FDataType == kTypeByte) {
        SetAsBytes(FromValue.GetRawBytes());
        return;
      }
      SetNullFlag(false);
      FailConversion(OwnText(), false);
    case kTypeBoolean: SetAsBoolean(FromValue.GetRawBoolean()); return;
    case kTypeSmallInt: SetAsSmallInt(FromValue.GetRawSmallInt()); return;
    case kTypeInteger: SetAsInteger(FromValue.GetRawInteger()); return;
    case kTypeBigInt: SetAsLargeInt(FromValue.GetRawLargeInt()); return;
    case kTypeFloat: SetAsDouble(FromValue.GetRawDouble()); return;
    case kTypeDecimal: SetAsCurrency(FromValue.GetRawCurrency()); return;
    case kTypeDate: SetAsDate(FromValue.GetRawInteger()); return;
    case kTypeTime: SetAsTime(FromValue.GetRawInteger()); return;
    case kTypeTimeStamp: SetAsTimeStamp(FromValue.GetRawLargeInt()); return;
    // The source's subtype goes along because a numeric target needs it to choose between months
    // and years: 24 months from a year interval store 2 in an Integer, from a month interval 24.
    case kTypeYearMonthInterval: SetYearMonthInterval(FromValue.GetRawInteger(), FromSub); return;
    case kTypeDayTimeInterval: SetDayTimeInterval(FromValue.GetRawLargeInt(), FromSub); return;
    default:
      SetNullFlag(false);  // nothing to take: the data stays as it was
      return;
  }
}

// ---------------------------------------------------------------------------
// Comparison.

int32_t TVODValue::Compare(TVODValue& ValueToCompare, int32_t PartialLength, bool CaseInsensitive,
                           int32_t CompareCollation) {
  bool ThisNull = NullFlag();
  bool OtherNull = ValueToCompare.NullFlag();
  // Nulls are settled before any data is read: two nulls are equal, and a null sorts before every
  // other value.
  if (ThisNull || OtherNull) return ThisNull && OtherNull ? 0 : (ThisNull ? -1 : 1);
  if (ValueToCompare.DataType() == FDataType)
    return CompareSameType(ValueToCompare, PartialLength, CaseInsensitive, CompareCollation);
  return CompareConverted(ValueToCompare, PartialLength, CaseInsensitive, CompareCollation);
}

int32_t TVODValue::CompareText(TVODValue& Other, int32_t PartialLength, bool CaseInsensitive,
                               int32_t CompareCollation) {
  // Raw buffers are compared when both sides are text in the same character set, which avoids
  // building strings. Otherwise the two meet as UTF-16 through GetRawString and AsString.
  if (IsTextType(Other.DataType(), Other.SubType()) && Other.CharacterSet() == FCharacterSet) {
    int32_t CountA = 0, CountB = 0;
    if (FCharacterSet == csAnsi) {
      const char* A = GetRawAnsiBuffer(CountA);
      const char* B = Other.GetRawAnsiBuffer(CountB);
      return CompareAnsiBufferCollated(CompareCollation, A, CountA, B, CountB, PartialLength,
                                       CaseInsensitive);
    }
    const char16_t* A = GetRawUnicodeBuffer(CountA);
    const char16_t* B = Other.GetRawUnicodeBuffer(CountB);
    return CompareBufferCollated(CompareCollation, A, CountA, B, CountB, PartialLength, CaseInsensitive);
  }
  return CompareTextCollated(CompareCollation, GetRawString(), Other.AsString(), PartialLength,
                             CaseInsensitive);
}

int32_t TVODValue::CompareSameType(TVODValue& Other, int32_t PartialLength, bool CaseInsensitive,
                                   int32_t CompareCollation) {
  // Compare has already made sure that both sides have the same data type, so Other's raw
  // accessors can be used without a conversion.
  switch (FDataType) {
    case kTypeChar:
      return CompareText(Other, PartialLength, CaseInsensitive, CompareCollation);
    case kTypeLob:
      if (FSubType == kSubTypeCLOB)
        return CompareText(Other, PartialLength, CaseInsensitive, CompareCollation);
      [[fallthrough]];
    case kTypeByte: {
      int32_t CountA = 0, CountB = 0;
      const uint8_t* A = GetRawBytesBuffer(CountA);
      const uint8_t* B = Other.GetRawBytesBuffer(CountB);
      return CompareByteBuffers(A, CountA, B, CountB);
    }
    case kTypeBoolean: return Order<int>(RawBoolean(), Other.RawBoolean());
    case kTypeSmallInt: return Order(RawSmallInt(), Other.RawSmallInt());
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval: return Order(RawInteger(), Other.RawInteger());
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval: return Order(RawLargeInt(), Other.RawLargeInt());
    case kTypeFloat: return Order(RawDouble(), Other.RawDouble());
    case kTypeDecimal: return Order(RawCurrency().Raw(), Other.RawCurrency().Raw());
    default: return 0;
  }
}

int32_t TVODValue::CompareConverted(TVODValue& Other, int32_t PartialLength, bool CaseInsensitive,
                                    int32_t CompareCollation) {
  // This value's type picks the form in which the two are compared, and Other is read in that
  // form; a reader that cannot convert raises its error. Numbers against text are the exception:
  // the two helper functions apply one rule from whichever side the call comes.
  int32_t OtherType = Other.DataType();
  switch (FDataType) {
    case kTypeChar:
    case kTypeLob:
      if (IsTextType(FDataType, FSubType)) {
        // An integer compares the same way from either side.
        if (IsIntegerType(OtherType))
          return -CompareIntegerWithText(Other.AsLargeInt(), *this, PartialLength, CaseInsensitive,
                                         CompareCollation);
        // The helper answers from the number's side, so its result is turned round for this text
        // value: "3" against 5.0 makes the helper return 1, and the answer here is -1.
        if (OtherType == kTypeFloat || OtherType == kTypeDecimal)
          return -CompareFractionWithText(Other, *this, PartialLength, CaseInsensitive, CompareCollation);
        return CompareTextCollated(CompareCollation, GetRawString(), Other.AsString(), PartialLength,
                                   CaseInsensitive);
      }
      [[fallthrough]];
    case kTypeByte: {
      TVODBytes Mine = GetRawBytes();
      TVODBytes Theirs = Other.AsBytes();
      return CompareBytes(Mine, Theirs);
    }
    case kTypeBoolean: return Order<int>(GetRawBoolean(), Other.AsBoolean());
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt: {
      int64_t Mine = AsLargeInt();
      switch (OtherType) {
        case kTypeFloat: return Order(static_cast<double>(Mine), Other.GetRawDouble());
        case kTypeDecimal:
          // A BigInt times kScale can pass 64 bits, so the product is formed in 128 bits.
          // Comparing scaled integers stays exact where doubles could round two different amounts
          // to one.
          return Order(static_cast<__int128>(Mine) * Currency::kScale,
                       static_cast<__int128>(Other.GetRawCurrency().Raw()));
        default:
          if (IsTextType(OtherType, Other.SubType()))
            return CompareIntegerWithText(Mine, Other, PartialLength, CaseInsensitive, CompareCollation);
          // Anything else must read as an integer, or the comparison fails
          // with its conversion error: never a silent "equal".
          return Order(Mine, Other.AsLargeInt());
      }
    }
    case kTypeFloat:
      if (IsTextType(OtherType, Other.SubType()))
        return CompareFractionWithText(*this, Other, PartialLength, CaseInsensitive, CompareCollation);
      return Order(GetRawDouble(), Other.AsDouble());
    case kTypeDecimal:
      if (IsTextType(OtherType, Other.SubType()))
        return CompareFractionWithText(*this, Other, PartialLength, CaseInsensitive, CompareCollation);
      // Both raw values carry the same scale, so they order just as the amounts do.
      return Order(GetRawCurrency().Raw(), Other.AsCurrency().Raw());
    case kTypeDate: return Order(GetRawInteger(), Other.AsDate());
    case kTypeTime: return Order(GetRawInteger(), Other.AsTime());
    case kTypeTimeStamp: return Order(GetRawLargeInt(), Other.AsTimeStamp());
    // Other is read under this value's subtype, so a plain number counts in its unit: a year
    // interval holding 24 months equals the Integer 2, which is read as 24. The day-time case
    // below does the same with milliseconds.
    case kTypeYearMonthInterval: return Order(GetRawInteger(), Other.GetYearMonthInterval(FSubType));
    case kTypeDayTimeInterval: return Order(GetRawLargeInt(), Other.GetDayTimeInterval(FSubType));
    default: return 0;
  }
}
