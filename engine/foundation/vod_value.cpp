/*
 * Keeps one typed, nullable value and moves it between other values, saved streams and raw row
 * buffers. The base class holds the type fields and switches on the data type, but reaches the
 * data only through the raw getters and setters, so the storage layout is left to the derived
 * class. The contained class keeps its data in a memory stream: variable text and bytes as a
 * 4-byte count followed by the data, fixed ones at their full declared length, large objects as
 * the whole stream. Null is settled before any data is copied or read, and a null value carries no
 * data. Text or bytes that do not fit end in the Fail methods, which throw.
 */
#include "engine/foundation/vod_value.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/foundation/arith.h"
#include "engine/foundation/char_sets.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/foundation/vod_exception.h"
#include "platform/rtl/exception.h"

namespace {

// Buffer needs no alignment for T, because memcpy copies plain bytes; this matters for counts and
// numbers that sit at odd offsets. The caller must provide sizeof(T) bytes of room.
template <typename T>
void PutLE(uint8_t* Buffer, T Value) {
  std::memcpy(Buffer, &Value, sizeof(T));  // the engine runs on little-endian hosts
}

template <typename T>
T GetLE(const uint8_t* Buffer) {
  T Value;
  std::memcpy(&Value, Buffer, sizeof(T));
  return Value;
}

}  // namespace

// ---------------------------------------------------------------------------
// TVODValue: type fields, null flag, errors, copy, streams and buffers.

TVODValue::TVODValue(int32_t CharacterSetToUse) : FCharacterSet(CharacterSetToUse) {}

TVODValue::~TVODValue() = default;

void TVODValue::SetDataType(int32_t Value) { FDataType = Value; }
void TVODValue::SetSubType(int32_t Value) { FSubType = Value; }
void TVODValue::SetScale(int32_t Value) { FScale = Value; }

// The flags are stripped from a copy, so FCollation keeps them while the code page is looked up
// from the bare locale. Text conversions to and from ANSI use that code page.
void TVODValue::SetCollation(int32_t Value) {
  FCollation = Value;
  int32_t Locale = Value;
  StripCollationFlags(Locale);
  FCodePage = LocaleAnsiCodePage(Locale);
}

// Going to null also wipes the data to the type's empty value, so a later SetNull(false) does not
// bring old content back. Going to non-null only drops the flag; the caller is expected to store
// data next. Asking for the state already held does nothing, not even the wipe.
void TVODValue::SetNull(bool Value) {
  if (Value == NullFlag()) return;
  if (Value) {
    Clear();
    StoreNullFlag(true);
  } else {
    StoreNullFlag(false);
  }
}

int64_t TVODValue::GetMemorySize() { return sizeof(TVODValue); }

std::u16string TVODValue::TruncationText(const std::u16string& ValueText, bool NameValue) const {
  if (NameValue) return FormatEngineText(u"The value %s would result in truncation", {ValueText});
  return u"The value would result in truncation";
}

std::u16string TVODValue::RangeText(const std::u16string& ValueText, bool NameValue) const {
  std::u16string TypeName = DataTypeName(FDataType, FSubType);
  if (NameValue)
    return FormatEngineText(u"The value %s is out of the range of permissible values for the %s type",
                            {ValueText, TypeName});
  return FormatEngineText(u"The value is out of the range of permissible values for the %s type",
                          {TypeName});
}

std::u16string TVODValue::ConversionText(const std::u16string& ValueText, bool NameValue) const {
  if (NameValue) return FormatEngineText(u"A conversion error occurred with the value %s", {ValueText});
  return u"A conversion error occurred with the value";
}

// Each call ends in a throw. The Fail methods use this as their last step, and so do not return to
// their callers.
void TVODValue::RaiseValueError(const std::u16string& Kind, const std::u16string& Name,
                                const std::u16string& Inner) {
  throw EVODException(vod_error::Value,
                      FormatEngineText(u"An error occurred with the %s %s (%s)", {Kind, Name, Inner}));
}

// Gives the text of the value now held, for use in a message. The range check keeps a type code
// outside the known types from reaching AsString.
std::u16string TVODValue::OwnText() {
  if (FDataType < kTypeChar || FDataType > kTypeLast) return std::u16string();
  try {
    return AsString();
  } catch (const Exception&) {
    // Only a message is being built: a value without a text form is named
    // by nothing rather than failing with a different error.
    return std::u16string();
  }
}

// With NameValue set, the outer message names the value still held and the inner one names the
// rejected text. A value holding "ab" that refuses "abcdef" reports: An error occurred with the
// value ab (The value abcdef would result in truncation). Without it, ValueText goes to the outer
// message and the inner one stays general. The range and conversion variants work the same way.
void TVODValue::RaiseTruncationError(const std::u16string& ValueText, bool NameValue) {
  RaiseValueError(u"value", NameValue ? OwnText() : ValueText, TruncationText(ValueText, NameValue));
}

void TVODValue::RaiseRangeError(const std::u16string& ValueText, bool NameValue) {
  RaiseValueError(u"value", NameValue ? OwnText() : ValueText, RangeText(ValueText, NameValue));
}

void TVODValue::RaiseConversionError(const std::u16string& ValueText, bool NameValue) {
  RaiseValueError(u"value", NameValue ? OwnText() : ValueText, ConversionText(ValueText, NameValue));
}

// Must not return: SetRawBytes, for one, calls this and would otherwise go straight on to store
// the bytes it has just refused.
void TVODValue::FailTruncation(const std::u16string& ValueText, bool NameValue) {
  RaiseTruncationError(ValueText, NameValue);
  // An override must raise; should one return, the standard error stands in.
  RaiseValueError(u"value", ValueText, TruncationText(ValueText, NameValue));
}

void TVODValue::FailRange(const std::u16string& ValueText, bool NameValue) {
  RaiseRangeError(ValueText, NameValue);
  RaiseValueError(u"value", ValueText, RangeText(ValueText, NameValue));
}

void TVODValue::FailConversion(const std::u16string& ValueText, bool NameValue) {
  RaiseConversionError(ValueText, NameValue);
  RaiseValueError(u"value", ValueText, ConversionText(ValueText, NameValue));
}

// Works through the raw setters so that each storage class writes its own empty form. In the
// contained class fixed text becomes all blanks, fixed bytes all zeros, and variable data gets a
// count of 0. The null pointers are not read, since their count is 0.
void TVODValue::Clear() {
  switch (FDataType) {
    case kTypeChar:
      SetRawString(u"");
      break;
    case kTypeByte:
      SetRawBytes(nullptr, 0);
      break;
    case kTypeLob:
      SetRawStream(nullptr, 0);
      break;
    case kTypeBoolean:
      SetRawBoolean(false);
      break;
    case kTypeSmallInt:
      SetRawSmallInt(0);
      break;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      SetRawInteger(0);
      break;
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval:
      SetRawLargeInt(0);
      break;
    case kTypeFloat:
      SetRawDouble(0);
      break;
    case kTypeDecimal:
      SetRawCurrency(Currency());
      break;
    default:
      break;
  }
}

// Null is copied first, and a null source ends the work there. Between equal types the raw data is
// copied with no text form in between; different types go to AssignConverted. This value keeps its
// own type, scale and declared length.
void TVODValue::Assign(TVODValue& FromValue) {
  SetNull(FromValue.Null());
  if (Null()) return;
  if (FromValue.DataType() != FDataType) {
    AssignConverted(FromValue);
    return;
  }
  switch (FDataType) {
    case kTypeByte:
      SetRawBytes(FromValue.GetRawBytes());
      break;
    case kTypeChar:
      SetRawString(FromValue.GetRawString());
      break;
    case kTypeLob:
      if (FromValue.SubType() == kSubTypeCLOB && FSubType == kSubTypeCLOB &&
          FromValue.CharacterSet() != FCharacterSet) {
        SetRawString(FromValue.GetRawString());  // characters of another width
      } else {
        TVODMemoryStream* Source = FromValue.GetRawStream();
        if (Source == nullptr) {
          SetRawStream(nullptr, 0);
        } else {
          // SetRawStream reads from the source's current position, so the source is rewound first
          // to copy all of it. It is rewound again afterwards, because the copy leaves it at the
          // end.
          Source->SetPosition(0);
          SetRawStream(Source, Source->Size());
          Source->SetPosition(0);
        }
      }
      break;
    case kTypeBoolean:
      SetRawBoolean(FromValue.GetRawBoolean());
      break;
    case kTypeSmallInt:
      SetRawSmallInt(FromValue.GetRawSmallInt());
      break;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
      SetRawInteger(FromValue.GetRawInteger());
      break;
    case kTypeBigInt:
    case kTypeTimeStamp:
      SetRawLargeInt(FromValue.GetRawLargeInt());
      break;
    case kTypeFloat:
      SetRawDouble(FromValue.GetRawDouble());
      break;
    case kTypeDecimal:
      // The source may have been declared with more decimals than this value: 1.2345 assigned to a
      // value of scale 2 is stored as 1.23.
      SetRawCurrency(RoundCurrency(FromValue.GetRawCurrency(), FScale));
      break;
    case kTypeYearMonthInterval:
      // Intervals of the same data type can still differ in subtype, so the setter is given the
      // source's subtype along with the number.
      SetYearMonthInterval(FromValue.GetRawInteger(), FromValue.SubType());
      break;
    case kTypeDayTimeInterval:
      SetDayTimeInterval(FromValue.GetRawLargeInt(), FromValue.SubType());
      break;
    default:
      break;
  }
}

// Writes the null flag and then, for a non-null value, the bare data. No type, character set or
// code page is written, so Load must run on a value already set up the same way, and its cases
// must read exactly what these write.
void TVODValue::Save(TVODMemoryStream& Stream) {
  bool IsNull = GetNull();
  Stream.WriteBoolean(IsNull);
  if (IsNull) return;
  switch (FDataType) {
    case kTypeChar:
      if (FCharacterSet == csAnsi)
        Stream.WriteAnsiString(GetRawAnsiString(), 0, false, FCodePage);
      else
        Stream.WriteUnicodeString(GetRawUnicodeString(), 0, false, FCodePage);
      break;
    case kTypeByte:
      Stream.WriteBytes(GetRawBytes());
      break;
    case kTypeLob: {
      TVODMemoryStream* Raw = GetRawStream();
      int32_t Size = Raw ? Raw->Size() : 0;
      // The size goes first, as Load needs it to know where the object ends. A missing stream is
      // saved as size 0 with nothing after it, the same as an empty object.
      Stream.WriteInteger(Size);
      if (Size > 0) Stream.Write(Raw->Memory(), Size);
      break;
    }
    case kTypeBoolean:
      Stream.WriteBoolean(GetRawBoolean());
      break;
    case kTypeSmallInt:
      Stream.WriteSmallInt(GetRawSmallInt());
      break;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      Stream.WriteInteger(GetRawInteger());
      break;
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval:
      Stream.WriteLargeInt(GetRawLargeInt());
      break;
    case kTypeFloat:
      Stream.WriteDouble(GetRawDouble());
      break;
    case kTypeDecimal:
      Stream.WriteCurrency(GetRawCurrency());
      break;
    default:
      break;
  }
}

// Reverses Save. A set null flag means that no data follows, so the stream already stands at
// whatever was written next.
void TVODValue::Load(TVODMemoryStream& Stream) {
  SetNull(Stream.ReadBoolean());
  if (Null()) return;
  switch (FDataType) {
    case kTypeChar:
      if (FCharacterSet == csAnsi) {
        std::string Text;
        Stream.ReadAnsiString(Text, false, FCodePage);
        SetRawAnsiString(Text);
      } else {
        std::u16string Text;
        Stream.ReadUnicodeString(Text, false, FCodePage);
        SetRawUnicodeString(Text);
      }
      break;
    case kTypeByte: {
      TVODBytes Bytes;
      Stream.ReadBytes(Bytes);
      SetRawBytes(Bytes);
      break;
    }
    case kTypeLob: {
      // A damaged size never asks for more than the stream still holds.
      int32_t Size = Stream.ReadInteger();
      // With 20 bytes left, a stored size of 500 becomes 20 and one of -1 becomes 0. The inner max
      // keeps the upper bound from dropping below the lower one, which std::clamp does not allow.
      Size = std::clamp(Size, 0, std::max(Stream.Available(), 0));
      // The input stream itself is handed over: SetRawStream takes Size bytes from its current
      // position, which is just behind the size field.
      SetRawStream(Size > 0 ? &Stream : nullptr, Size);
      break;
    }
    case kTypeBoolean:
      SetRawBoolean(Stream.ReadBoolean());
      break;
    case kTypeSmallInt:
      SetRawSmallInt(Stream.ReadSmallInt());
      break;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      SetRawInteger(Stream.ReadInteger());
      break;
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval:
      SetRawLargeInt(Stream.ReadLargeInt());
      break;
    case kTypeFloat:
      SetRawDouble(Stream.ReadDouble());
      break;
    case kTypeDecimal: {
      // Saved values were rounded already; only a damaged one can lie so
      // near the type's ends that keeping the declared scale overflows.
      const Currency Stored = Stream.ReadCurrency();
      try {
        SetRawCurrency(RoundCurrency(Stored, FScale));
      } catch (const EConvertError& E) {
        RaiseDamagedStream(u"decimal value", E.Message());
      }
      break;
    }
    default:
      break;
  }
}

// Returns false and leaves the buffer untouched for a null value, so the caller has to record
// nullness elsewhere. The buffer's size is not known here: it must hold the declared length plus a
// terminator for text, or a 2-byte count for variable bytes.
bool TVODValue::SaveRaw(uint8_t* Buffer, bool VCLFormat) {
  if (Buffer == nullptr || GetNull()) return false;
  int32_t Declared = DeclaredLength();
  switch (FDataType) {
    case kTypeChar: {
      if (VCLFormat || FCharacterSet != csAnsi) {
        std::u16string Text = GetRawUnicodeString();
        size_t Count = Text.size();
        // A declared length of 0 means no limit. With 5 declared, "Hello world" is cut to 5 units
        // and the zero unit goes to byte 10, so the field takes 12 bytes.
        if (Declared > 0) Count = std::min<size_t>(Count, static_cast<size_t>(Declared));
        std::memcpy(Buffer, Text.data(), Count * 2);
        PutLE<char16_t>(Buffer + Count * 2, 0);
      } else {
        std::string Text = GetRawAnsiString();
        size_t Count = Text.size();
        if (Declared > 0) Count = std::min<size_t>(Count, static_cast<size_t>(Declared));
        std::memcpy(Buffer, Text.data(), Count);
        Buffer[Count] = 0;
      }
      break;
    }
    case kTypeByte: {
      int32_t Count = 0;
      const uint8_t* Bytes = GetRawBytesBuffer(Count);
      if (FSubType == kSubTypeVariable) {
        // The count is written even for no bytes, so a reused buffer never
        // shows the previous value's length.
        if (Declared > 0) Count = std::min(Count, Declared);
        // The count field has 16 bits. Without this cap, 70000 bytes would be recorded as 4464,
        // while all 70000 were copied.
        Count = std::min(Count, 65535);
        PutLE<uint16_t>(Buffer, static_cast<uint16_t>(Count));
        if (Count > 0) std::memcpy(Buffer + 2, Bytes, static_cast<size_t>(Count));
      } else if (Count > 0) {
        std::memcpy(Buffer, Bytes, static_cast<size_t>(Count));
      }
      break;
    }
    case kTypeBoolean:
      Buffer[0] = GetRawBoolean() ? 1 : 0;
      break;
    case kTypeSmallInt:
      PutLE<int16_t>(Buffer, GetRawSmallInt());
      break;
    case kTypeInteger:
    case kTypeYearMonthInterval:
      PutLE<int32_t>(Buffer, GetRawInteger());
      break;
    case kTypeDate:
      // VCLFormat changes the width as well as the meaning: a date or time then takes 8 bytes as a
      // double instead of 4 as an integer. Reader and writer must therefore pass the same flag.
      if (VCLFormat)
        PutLE<double>(Buffer, TimeStampValueToDateTime(DateValueToTimeStamp(GetRawInteger())).Value);
      else
        PutLE<int32_t>(Buffer, GetRawInteger());
      break;
    case kTypeTime:
      if (VCLFormat)
        PutLE<double>(Buffer, TimeValueToDateTime(GetRawInteger()).Value);
      else
        PutLE<int32_t>(Buffer, GetRawInteger());
      break;
    case kTypeTimeStamp:
      if (VCLFormat)
        PutLE<double>(Buffer, TimeStampValueToDateTime(GetRawLargeInt()).Value);
      else
        PutLE<int64_t>(Buffer, GetRawLargeInt());
      break;
    case kTypeBigInt:
    case kTypeDayTimeInterval:
      PutLE<int64_t>(Buffer, GetRawLargeInt());
      break;
    case kTypeFloat:
      PutLE<double>(Buffer, GetRawDouble());
      break;
    case kTypeDecimal:
      // The underlying 64-bit integer is stored in both formats; LoadRaw rebuilds the amount from
      // it with Currency::FromRaw.
      PutLE<int64_t>(Buffer, GetRawCurrency().Raw());
      break;
    default:
      break;  // large objects travel separately
  }
  return true;
}

// Reads what SaveRaw writes, given the same type, declared length and VCLFormat. A null pointer
// stands for a null value; otherwise the null flag is dropped before the data is stored.
void TVODValue::LoadRaw(const uint8_t* Buffer, bool VCLFormat) {
  if (Buffer == nullptr) {
    SetNull(true);
    return;
  }
  SetNullFlag(false);
  int32_t Declared = DeclaredLength();
  // Text ends at a terminator or at the declared length, whichever comes first, so a text that
  // fills its field needs no terminator. With no declared length only the terminator stops the
  // scan, and the buffer must contain one.
  size_t Limit = Declared > 0 ? static_cast<size_t>(Declared) : SIZE_MAX;
  try {
    switch (FDataType) {
      case kTypeChar:
        if (VCLFormat || FCharacterSet != csAnsi) {
          // Every text field a data set sets comes this way: short texts are
          // handed on from the stack, with no string built unit by unit.
          size_t Length = 0;
          while (Length < Limit && (Buffer[Length * 2] != 0 || Buffer[Length * 2 + 1] != 0)) ++Length;
          // Holds up to 256 units. No terminator is added, since the view passes the length along,
          // so a text of exactly 256 still fits and one of 257 takes the string below.
          char16_t Local[256];
          if (Length <= std::size(Local)) {
            for (size_t I = 0; I < Length; ++I) Local[I] = GetLE<char16_t>(Buffer + I * 2);
            SetRawUnicodeString(std::u16string_view(Local, Length));
          } else {
            std::u16string Text(Length, u'\0');
            for (size_t I = 0; I < Length; ++I) Text[I] = GetLE<char16_t>(Buffer + I * 2);
            SetRawUnicodeString(Text);
          }
        } else {
          std::string Text;
          for (size_t I = 0; I < Limit && Buffer[I] != 0; ++I) Text += static_cast<char>(Buffer[I]);
          SetRawAnsiString(Text);
        }
        break;
      case kTypeByte:
        if (FSubType == kSubTypeVariable) {
          // The stored count is held to the declared length: with 10 declared, a count of 300
          // reads 10 bytes. The data starts behind the 2-byte count.
          size_t Count = std::min<size_t>(GetLE<uint16_t>(Buffer), Limit);
          SetRawBytes(Buffer + 2, static_cast<int32_t>(Count));
        } else {
          // Fixed bytes carry no count, so the declared length alone says how many to read.
          SetRawBytes(Buffer, Declared);
        }
        break;
      case kTypeBoolean:
        SetRawBoolean(Buffer[0] != 0);
        break;
      case kTypeSmallInt:
        SetRawSmallInt(GetLE<int16_t>(Buffer));
        break;
      case kTypeInteger:
      case kTypeYearMonthInterval:
        SetRawInteger(GetLE<int32_t>(Buffer));
        break;
      case kTypeDate:
        SetRawInteger(VCLFormat ? DateTimeToDateValue(TDateTime(GetLE<double>(Buffer)))
                                : GetLE<int32_t>(Buffer));
        break;
      case kTypeTime:
        SetRawInteger(VCLFormat ? DateTimeToTimeValue(TDateTime(GetLE<double>(Buffer)))
                                : GetLE<int32_t>(Buffer));
        break;
      case kTypeTimeStamp:
        SetRawLargeInt(VCLFormat ? DateTimeToTimeStampValue(TDateTime(GetLE<double>(Buffer)))
                                 : GetLE<int64_t>(Buffer));
        break;
      case kTypeBigInt:
      case kTypeDayTimeInterval:
        SetRawLargeInt(GetLE<int64_t>(Buffer));
        break;
      case kTypeFloat:
        SetRawDouble(GetLE<double>(Buffer));
        break;
      case kTypeDecimal:
        SetRawCurrency(RoundCurrency(Currency::FromRaw(GetLE<int64_t>(Buffer)), FScale));
        break;
      default:
        break;
    }
  } catch (const EConvertError&) {
    // Reached when, for instance, rounding a decimal to its scale overflows. The buffer offers no
    // readable text to quote, so the general wording is used. The null flag is already off by now.
    FailConversion(std::u16string(), false);
  }
}

// ---------------------------------------------------------------------------
// TVODContainedValue: the data in a memory stream of its own, at position 0.

TVODContainedValue::TVODContainedValue(int32_t CharacterSetToUse)
    : TVODValue(CharacterSetToUse), FRawStream(std::make_unique<TVODMemoryStream>(CharacterSetToUse)) {
  FContained = true;
  FAnyNullIsNullFlag = true;
}

TVODContainedValue::~TVODContainedValue() = default;


// These are the types whose stream begins with a 4-byte count.
bool TVODContainedValue::IsVariableCharOrByte() const {
  return (FDataType == kTypeChar || FDataType == kTypeByte) && FSubType == kSubTypeVariable;
}

void TVODContainedValue::ResetStorage() {
  // The old type's bytes mean nothing in the new type: start from the new
  // type's empty value rather than reinterpret them.
  int32_t Size = 0;
  switch (FDataType) {
    case kTypeChar:
      // The first 4 of the 8 extra bytes hold the count. For 10 Unicode characters this gives 28
      // bytes, where WriteText needs at most 4 + 20 = 24, so filling the declared length causes no
      // resize.
      Size = FLength * CharSize() + (FSubType == kSubTypeVariable ? 8 : 0);
      break;
    case kTypeByte:
      Size = FLength + (FSubType == kSubTypeVariable ? 8 : 0);
      break;
    case kTypeLob:
      Size = 0;
      break;
    default:
      Size = DataTypeSize(FCharacterSet, FDataType, 0);
      break;
  }
  FRawStream->SetSize(Size);
  FRawStream->SetPosition(0);
  FRawStream->Clear(Size);
  FRawStream->SetPosition(0);
  // A plain wipe is not enough: fixed text counts as empty when it is all blanks, so the typed
  // Clear has to run after the stream has its new size.
  Clear();
}

// Setting the type already held keeps the data; a real change discards it. FLength has to be
// stored before ResetStorage, which works out the stream size from it. The local Size only serves
// the ApplyDataType call. SetSubType follows the same order.
void TVODContainedValue::SetDataType(int32_t Value) {
  if (Value == FDataType) return;
  int32_t Length = FLength, Size = GetSize();
  ApplyDataType(FCharacterSet, Value, FDataType, FSubType, Length, Size, FScale, FCollation);
  FLength = Length;
  ResetStorage();
}

void TVODContainedValue::SetSubType(int32_t Value) {
  if (Value == FSubType) return;
  int32_t Length = FLength, Size = GetSize();
  ApplySubType(FCharacterSet, FDataType, Value, FSubType, Length, Size, FScale, FCollation);
  FLength = Length;
  ResetStorage();
}

// Only the scale changes here. The stored amount is not rounded again until Assign, Load or
// LoadRaw next writes one.
void TVODContainedValue::SetScale(int32_t Value) {
  if (Value == FScale) return;
  ApplyScale(FDataType, FSubType, Value, FScale);
}

void TVODContainedValue::SetCollation(int32_t Value) {
  if (Value == FCollation) return;
  ApplyCollation(FDataType, FSubType, Value, FCollation);
}

int32_t TVODContainedValue::GetSize() { return FRawStream->Size(); }

void TVODContainedValue::SetSize(int32_t Value) { FRawStream->SetSize(Value); }

// Variable text and bytes report the count now held, fixed ones the declared length. A CLOB is
// measured in characters: 12 bytes of Unicode give 6. Types without a length give 0.
int32_t TVODContainedValue::GetLength() {
  switch (FDataType) {
    case kTypeChar:
    case kTypeByte:
      if (FSubType == kSubTypeVariable) {
        int32_t Count = 0;
        if (FDataType == kTypeChar)
          TextSpan(Count);
        else
          GetRawBytesBuffer(Count);
        return Count;
      }
      return FLength;
    case kTypeLob:
      return FSubType == kSubTypeCLOB ? FRawStream->Size() / CharSize() : FRawStream->Size();
    default:
      return 0;
  }
}

void TVODContainedValue::SetLength(int32_t Value) {
  int32_t Length = FLength, Size = GetSize();
  switch (FDataType) {
    case kTypeChar:
    case kTypeByte: {
      bool Variable = FSubType == kSubTypeVariable;
      // Fixed data is copied out before the stream is resized and is then written back to fit.
      // Variable data stays where it is behind its count, so it needs no copy.
      TVODBytes Old = Variable ? TVODBytes() : GetRawBytes();
      ApplyLength(FCharacterSet, FDataType, FSubType, Value, Length, Size, false);
      FLength = Length;
      if (Variable) {
        // Room for the declared length; text already held stays whole.
        const int64_t Room = int64_t{Size} + 4;
        // The stream only grows here. Declaring a shorter length neither shrinks it nor cuts the
        // text already in it. The sum is 64 bits wide so that a Size near the 32-bit limit does
        // not overflow.
        if (Room > FRawStream->Size()) FRawStream->SetSize(Room);
      } else {
        FRawStream->SetSize(Size);
        if (FDataType == kTypeChar) {
          // Fixed text keeps its characters and is padded with blanks.
          int32_t Count = static_cast<int32_t>(Old.size()) / CharSize();
          WriteText(Old.data(), Count);  // fixed text is cut, never refused
        } else {
          // Fixed bytes are cut or filled with zeros, where fixed text gets blanks: 2 bytes
          // stretched to length 4 end in two zeros.
          SetRawBytes(Old);
        }
      }
      break;
    }
    case kTypeLob:
      ApplyLength(FCharacterSet, FDataType, FSubType, Value, Length, Size, false);
      FLength = Length;
      FRawStream->SetSize(Size);
      break;
    default:
      FLength = 0;
      break;
  }
}

// TextSpan counts characters, not bytes, hence the doubling in the copy. ANSI text is widened
// through the value's code page.
std::u16string TVODContainedValue::GetRawUnicodeString() {
  int32_t Count = 0;
  const uint8_t* Units = TextSpan(Count);
  if (Count == 0) return std::u16string();
  if (FCharacterSet == csAnsi)
    return AnsiToUnicodeText(std::string_view(reinterpret_cast<const char*>(Units), Count), FCodePage);
  std::u16string Text(static_cast<size_t>(Count), u'\0');
  std::memcpy(Text.data(), Units, static_cast<size_t>(Count) * 2);
  return Text;
}

std::u16string TVODContainedValue::GetRawString() { return GetRawUnicodeString(); }

std::string TVODContainedValue::GetRawAnsiString() {
  int32_t Count = 0;
  const uint8_t* Units = TextSpan(Count);
  if (Count == 0) return std::string();
  if (FCharacterSet == csAnsi) return std::string(reinterpret_cast<const char*>(Units), Count);
  return UnicodeToAnsiText(GetRawUnicodeString(), FCodePage);
}

// Does no conversion. Null with a count of 0 tells the caller that the text is kept as Unicode and
// that GetRawAnsiString has to be used instead. GetRawUnicodeBuffer mirrors this.
const char* TVODContainedValue::GetRawAnsiBuffer(int32_t& Count) {
  if (FCharacterSet != csAnsi) {
    Count = 0;
    return nullptr;
  }
  return reinterpret_cast<const char*>(TextSpan(Count));
}

const char16_t* TVODContainedValue::GetRawUnicodeBuffer(int32_t& Count) {
  if (FCharacterSet == csAnsi) {
    Count = 0;
    return nullptr;
  }
  return reinterpret_cast<const char16_t*>(TextSpan(Count));
}

// Returns a pointer into the stream's own memory, so a later write that resizes the stream can
// leave it dangling; GetRawBytes makes a copy. Count is in bytes even for text, which is why the
// character count is multiplied.
const uint8_t* TVODContainedValue::GetRawBytesBuffer(int32_t& Count) {
  Count = 0;
  int32_t Size = FRawStream->Size();
  const uint8_t* Memory = FRawStream->Memory();
  switch (FDataType) {
    case kTypeChar: {
      const uint8_t* Units = TextSpan(Count);
      Count *= CharSize();
      return Units;
    }
    case kTypeByte:
      if (FSubType == kSubTypeVariable) {
        if (Size < 4) return nullptr;
        // The count never reaches past the stream: with 12 bytes held, a stored count of 50 is
        // read as 8. A stream too short for the count field gives null and 0.
        Count = std::clamp(GetLE<int32_t>(Memory), 0, Size - 4);
        return Memory + 4;
      }
      Count = std::min(FLength, Size);
      return Memory;
    default:
      Count = Size;
      return Memory;
  }
}

TVODBytes TVODContainedValue::GetRawBytes() {
  int32_t Count = 0;
  const uint8_t* Bytes = GetRawBytesBuffer(Count);
  if (Count <= 0) return TVODBytes();
  return TVODBytes(Bytes, Bytes + Count);
}


// Takes Count characters already in the storage character set. Returns false only for variable
// text that is too long, and then before anything is written, so the old value survives for the
// error message.
bool TVODContainedValue::WriteText(const uint8_t* Units, int32_t Count) {
  int32_t CS = CharSize();
  if (FDataType == kTypeChar && FSubType != kSubTypeVariable) {
    int32_t Bytes = FLength * CS;
    if (FRawStream->Size() != Bytes) FRawStream->SetSize(Bytes);
    uint8_t* Memory = FRawStream->Memory();
    int32_t Copy = std::min(Count, FLength);
    if (Copy > 0) std::memcpy(Memory, Units, static_cast<size_t>(Copy) * CS);
    // Pads with blanks to the declared length: "abc" in 5 characters becomes "abc" and two blanks.
    // In Unicode the blank is the byte 0x20 followed by 0, low byte first.
    for (int32_t I = Copy; I < FLength; ++I) {
      Memory[I * CS] = 0x20;
      if (CS == 2) Memory[I * CS + 1] = 0;
    }
    return true;
  }
  if (FDataType == kTypeChar) {
    int32_t Write = Count;
    if (FUseDefinedLength && FLength != 0) {
      int32_t Significant = Count;
      auto IsBlank = [&](int32_t I) {
        return Units[I * CS] == 0x20 && (CS == 1 || Units[I * CS + 1] == 0);
      };
      while (Significant > 0 && IsBlank(Significant - 1)) --Significant;
      // Trailing blanks may be lost without an error. With length 3, "abc" plus two blanks passes
      // and is stored as "abc", while "abcd" is refused, or cut to "abc" when truncation errors
      // are off.
      if (FRaiseTruncationErrors && Significant > FLength) return false;
      Write = std::min(Count, FLength);
    }
    int32_t Needed = 4 + Write * CS;
    // The stream is not shrunk for a shorter text. Old bytes may remain behind it, and the count
    // tells readers where the text ends.
    if (FRawStream->Size() < Needed) FRawStream->SetSize(Needed);
    // Fetched after the resize, which may have moved the memory.
    uint8_t* Memory = FRawStream->Memory();
    PutLE<int32_t>(Memory, Write);
    if (Write > 0) std::memcpy(Memory + 4, Units, static_cast<size_t>(Write) * CS);
    return true;
  }
  if (FDataType == kTypeLob && FSubType == kSubTypeCLOB) {
    int32_t Position = FRawStream->Position();
    FRawStream->SetSize(Count * CS);
    if (Count > 0) std::memcpy(FRawStream->Memory(), Units, static_cast<size_t>(Count) * CS);
    FRawStream->SetPosition(Position);
  }
  // Other types keep no text: a raw text write stores nothing in them.
  return true;
}

// Converts first and measures afterwards, so for ANSI storage the declared length counts bytes in
// the code page: a character that takes two bytes uses up two. The error still quotes the original
// Unicode text.
void TVODContainedValue::SetRawUnicodeString(std::u16string_view Value) {
  bool Written;
  if (FCharacterSet == csAnsi) {
    std::string Ansi = UnicodeToAnsiText(Value, FCodePage);
    Written = WriteText(reinterpret_cast<const uint8_t*>(Ansi.data()), static_cast<int32_t>(Ansi.size()));
  } else {
    Written = WriteText(reinterpret_cast<const uint8_t*>(Value.data()), static_cast<int32_t>(Value.size()));
  }
  if (!Written) FailTruncation(std::u16string(Value), true);
}

void TVODContainedValue::SetRawString(std::u16string_view Value) {
  // The common case in full here: Unicode text of no declared length kept,
  // as a filter's text columns are written once a row.
  if (FCharacterSet != csAnsi && FDataType == kTypeChar && FSubType == kSubTypeVariable &&
      !(FUseDefinedLength && FLength != 0)) {
    const int32_t Count = static_cast<int32_t>(Value.size());
    // 3 characters need 4 + 6 = 10 bytes. The layout has to match the variable text branch of
    // WriteText, since TextSpan reads both.
    const int32_t Needed = 4 + Count * 2;
    if (FRawStream->Size() < Needed) FRawStream->SetSize(Needed);
    uint8_t* Memory = FRawStream->Memory();
    PutLE<int32_t>(Memory, Count);
    if (Count <= 8) {
      // Short texts: a call to the library's copy costs more than the copy.
      for (int32_t I = 0; I < Count; ++I) PutLE<char16_t>(Memory + 4 + 2 * I, Value[static_cast<size_t>(I)]);
    } else {
      std::memcpy(Memory + 4, Value.data(), static_cast<size_t>(Count) * 2);
    }
    return;
  }
  // The qualified name calls this class's own version, even where a derived class overrides it.
  TVODContainedValue::SetRawUnicodeString(Value);
}

// ANSI storage takes the bytes as they are; otherwise they are widened by the code page and follow
// the Unicode path, with its own length check.
void TVODContainedValue::SetRawAnsiString(std::string_view Value) {
  if (FCharacterSet == csAnsi) {
    if (!WriteText(reinterpret_cast<const uint8_t*>(Value.data()), static_cast<int32_t>(Value.size())))
      FailTruncation(AnsiToUnicodeText(Value, FCodePage), true);
  } else {
    SetRawUnicodeString(AnsiToUnicodeText(Value, FCodePage));
  }
}

void TVODContainedValue::SetRawBytes(const uint8_t* Value, int32_t Count) {
  if (Count < 0) Count = 0;
  // Writes exactly Bytes bytes: a longer input is cut, a shorter one is filled with zeros.
  auto PutFixed = [&](int32_t Bytes) {
    if (FRawStream->Size() != Bytes) FRawStream->SetSize(Bytes);
    uint8_t* Memory = FRawStream->Memory();
    int32_t Copy = std::min(Count, Bytes);
    if (Copy > 0) std::memcpy(Memory, Value, static_cast<size_t>(Copy));
    if (Bytes > Copy) std::memset(Memory + Copy, 0, static_cast<size_t>(Bytes - Copy));
  };
  // The count field is passed apart from the byte count because text counts characters: 6 bytes of
  // Unicode text store a 3, and the stream needs 10 bytes.
  auto PutCounted = [&](int32_t CountField) {
    int32_t Needed = 4 + Count;
    if (FRawStream->Size() < Needed) FRawStream->SetSize(Needed);
    uint8_t* Memory = FRawStream->Memory();
    PutLE<int32_t>(Memory, CountField);
    if (Count > 0) std::memcpy(Memory + 4, Value, static_cast<size_t>(Count));
  };
  switch (FDataType) {
    case kTypeChar:
      if (FSubType == kSubTypeVariable) {
        int32_t Chars = Count / CharSize();
        if (FRaiseTruncationErrors && FLength != 0 && Chars > FLength)
          FailTruncation(BytesToHexText(Value, Count), true);
        PutCounted(Chars);
      } else {
        PutFixed(FLength * CharSize());
      }
      break;
    case kTypeByte:
      if (FSubType == kSubTypeVariable) {
        // A declared length of 0 means unlimited. If the check does not fire, all Count bytes are
        // stored, and SaveRaw applies the declared length on the way out.
        if (FUseDefinedLength && FRaiseTruncationErrors && FLength != 0 && Count > FLength)
          FailTruncation(BytesToHexText(Value, Count), true);
        PutCounted(Count);
      } else {
        PutFixed(FLength);
      }
      break;
    case kTypeLob: {
      // The data is written through the memory pointer, so the position a reader had reached is
      // put back as it was.
      int32_t Position = FRawStream->Position();
      FRawStream->SetSize(Count);
      if (Count > 0) std::memcpy(FRawStream->Memory(), Value, static_cast<size_t>(Count));
      FRawStream->SetPosition(Position);
      break;
    }
    default:
      break;
  }
}

// Takes Size bytes from the stream's current position and stores them from position 0. A negative
// size counts as 0, and a null stream leaves just the cleared bytes. Stream must not be FRawStream
// itself, which is resized and cleared before anything is read.
void TVODContainedValue::SetRawStream(TVODStream* Stream, int32_t Size) {
  if (Size < 0) Size = 0;
  FRawStream->SetSize(Size);
  FRawStream->SetPosition(0);
  FRawStream->Clear(Size);
  FRawStream->SetPosition(0);
  if (Stream != nullptr && Size > 0) FRawStream->LoadFromStream(*Stream, Size);
}


// Counts the stream's capacity, not its size, so room kept after a long text was replaced by a
// short one is included.
int64_t TVODContainedValue::GetMemorySize() {
  return sizeof(TVODContainedValue) + FRawStream->Capacity();
}
