#pragma once

// TVODValue is the engine's one representation of an SQL value: a type
// (data type, sub-type, length, scale, collation), a null flag and the data.
// Expressions, parameters, variables, row columns, keys and the
// client/server layer all read and write values through the same As...
// accessors, compare them with Compare, copy them with Assign, and move
// them through streams (Save / Load) and record buffers (SaveRaw / LoadRaw).
//
// TVODValue holds no data itself: it reaches the data through the raw
// accessors, which read or write the stored form unchanged (no conversion,
// no null test). TVODContainedValue keeps the data in a memory stream of its
// own; TVODReferenceValue lends another value's data; row values (in the
// rows layer) keep it in a row buffer.
//
// Errors: every conversion failure is EVODException 1011 raised through the
// three virtual Raise...Error operations, so each holder names itself
// ("value", "parameter", a column). A writer that fails leaves the value
// marked non-null with its previous data.
//
// A value and its stream belong to one thread at a time: even reading moves
// the stream position.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/data_types.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/stream.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/variant.h"

class TVODValue {
 public:
  explicit TVODValue(int32_t CharacterSetToUse);
  virtual ~TVODValue();
  TVODValue(const TVODValue&) = delete;
  TVODValue& operator=(const TVODValue&) = delete;

  // The holder sets these in this order; each may reset the later ones.
  int32_t CharacterSet() const { return FCharacterSet; }
  int32_t DataType() const { return FDataType; }
  virtual void SetDataType(int32_t Value);
  int32_t SubType() const { return FSubType; }
  virtual void SetSubType(int32_t Value);
  int32_t Length() { return GetLength(); }
  int32_t Size() { return GetSize(); }
  int32_t Scale() const { return FScale; }
  virtual void SetScale(int32_t Value);
  int32_t Collation() const { return FCollation; }
  virtual void SetCollation(int32_t Value);
  // The ANSI code page of the value's text; 0 is the system's.
  int32_t CodePage() const { return FCodePage; }
  int64_t MemorySize() { return GetMemorySize(); }

  bool Null() { return NullFlag(); }
  // Setting NULL clears the data; clearing the flag keeps the data.
  void SetNull(bool Value);
  bool AnyNull() { return FAnyNullIsNullFlag ? NullFlag() : GetAnyNull(); }

  // Readers convert whatever is stored, without looking at the null flag
  // (the data of a NULL value is its type's empty value).
  std::u16string AsString();
  std::string AsAnsiString();
  std::u16string AsUnicodeString();
  TVODBytes AsBytes();
  TVODMemoryStream* AsBlob();
  bool AsBoolean() { return FDataType == kTypeBoolean ? RawBoolean() : ConvertedBoolean(); }
  int16_t AsSmallInt();
  int32_t AsInteger();
  int64_t AsLargeInt();
  Currency AsCurrency();
  double AsDouble();
  int32_t AsDate();
  int32_t AsTime();
  int64_t AsTimeStamp();
  TDateTime AsDateTime();
  int32_t AsYearMonthInterval();
  int64_t AsDayTimeInterval();
  Variant AsVariant();  // NULL gives a null variant
  int32_t GetYearMonthInterval(int32_t YearMonthIntervalType);
  int64_t GetDayTimeInterval(int32_t DayTimeIntervalType);

  // Writers mark the value non-null, then convert to the stored type.
  void SetAsString(std::u16string_view Value) {
    if (FDataType != kTypeChar) return SetStringValue(Value);
    StoreNullFlag(false);
    SetRawString(Value);
  }
  void SetAsAnsiString(std::string_view Value);
  void SetAsUnicodeString(std::u16string_view Value);
  void SetAsBytes(const TVODBytes& Value);
  void SetAsBlob(TVODStream& Value);
  void SetAsBoolean(bool Value);
  void SetAsSmallInt(int16_t Value);
  // Inline where the value's own type takes the number as it is: a row
  // filled column by column for a filter writes these once a row.
  void SetAsInteger(int32_t Value) {
    if (FDataType != kTypeInteger) return SetIntegerValue(Value, 4);
    StoreNullFlag(false);
    StoreRawInteger(Value);
  }
  void SetAsLargeInt(int64_t Value) {
    if (FDataType != kTypeBigInt) return SetIntegerValue(Value, 8);
    StoreNullFlag(false);
    StoreRawLargeInt(Value);
  }
  void SetAsCurrency(Currency Value);
  void SetAsDouble(double Value) {
    if (FDataType != kTypeFloat) return SetDoubleValue(Value);
    StoreNullFlag(false);
    StoreRawDouble(Value);
  }
  void SetAsDate(int32_t Value);
  void SetAsTime(int32_t Value);
  void SetAsTimeStamp(int64_t Value);
  void SetAsDateTime(TDateTime Value);
  void SetAsYearMonthInterval(int32_t Value);
  void SetAsDayTimeInterval(int64_t Value);
  void SetAsVariant(const Variant& Value);  // null and empty variants give NULL
  void SetYearMonthInterval(int32_t Value, int32_t YearMonthIntervalType);
  void SetDayTimeInterval(int64_t Value, int32_t DayTimeIntervalType);

  // Stores the type's empty value; the null flag is left alone.
  virtual void Clear();
  virtual void Assign(TVODValue& FromValue);
  // -1, 0 or 1 for this value below, equal to or above the other. NULL sorts
  // first. Char and CLOB compare under CompareCollation; a PartialLength
  // above 0 compares only that many leading characters.
  virtual int32_t Compare(TVODValue& ValueToCompare, int32_t PartialLength, bool CaseInsensitive,
                          int32_t CompareCollation);
  // The null flag (one byte, 1 = NULL) and, when not NULL, the data; the
  // type is not written, so the reader must set up the same type first.
  virtual void Save(TVODMemoryStream& Stream);
  virtual void Load(TVODMemoryStream& Stream);
  // Record buffers. Buffer points at the value area of a field (after its
  // null-flag byte). With VCLFormat the layout is the dataset framework's
  // (platform/rtl/record_layout.h); without it, the engine's own. SaveRaw
  // answers whether a value was written (false for NULL or no buffer);
  // LoadRaw with no buffer makes the value NULL. Text and variable bytes
  // never run past a declared length.
  virtual bool SaveRaw(uint8_t* Buffer, bool VCLFormat);
  virtual void LoadRaw(const uint8_t* Buffer, bool VCLFormat);

  // The three value errors (EVODException 1011). ValueText is the offending
  // value as text; NameValue says whether the message names it.
  [[noreturn]] virtual void RaiseTruncationError(const std::u16string& ValueText, bool NameValue);
  [[noreturn]] virtual void RaiseRangeError(const std::u16string& ValueText, bool NameValue);
  [[noreturn]] virtual void RaiseConversionError(const std::u16string& ValueText, bool NameValue);

  // The declared length of a character or byte value (0 where the holder
  // keeps none); record buffers are sized by it.
  virtual int32_t DeclaredLength() { return 0; }

  // Raw accessors: the stored form, unchanged.
  virtual bool GetNull() = 0;
  virtual void SetNullFlag(bool Value) = 0;
  virtual bool GetAnyNull() { return GetNull(); }
  // The value whose storage holds this value's data and null flag: itself,
  // or, for a value that lends another's data, that value (followed to the
  // end). Its raw accessors and null flag are this value's; its type may
  // differ. A filter asks once per operand and row, then reads the data
  // without going through the lending value on every access. Valid until
  // the lending value is bound elsewhere (the next row).
  TVODValue* DataHolder() { return FContained ? this : GetDataHolder(); }
  virtual TVODValue* GetDataHolder() { return this; }
  virtual int32_t GetSize() = 0;
  virtual void SetSize(int32_t Value) = 0;
  virtual int32_t GetLength() = 0;
  virtual void SetLength(int32_t Value) = 0;
  virtual TVODMemoryStream* GetRawStream() = 0;
  virtual std::u16string GetRawString() = 0;
  virtual std::string GetRawAnsiString() = 0;
  virtual std::u16string GetRawUnicodeString() = 0;
  // Pointers into the stored characters or bytes; nullptr and 0 when the
  // value keeps none of that kind (a Unicode value has no ANSI buffer).
  virtual const char* GetRawAnsiBuffer(int32_t& Count) = 0;
  virtual const char16_t* GetRawUnicodeBuffer(int32_t& Count) = 0;
  virtual TVODBytes GetRawBytes() = 0;
  virtual const uint8_t* GetRawBytesBuffer(int32_t& Count) = 0;
  virtual bool GetRawBoolean() = 0;
  virtual int16_t GetRawSmallInt() = 0;
  virtual int32_t GetRawInteger() = 0;
  virtual int64_t GetRawLargeInt() = 0;
  virtual Currency GetRawCurrency() = 0;
  virtual double GetRawDouble() = 0;
  virtual void SetRawString(std::u16string_view Value) = 0;
  virtual void SetRawAnsiString(std::string_view Value) = 0;
  virtual void SetRawUnicodeString(std::u16string_view Value) = 0;
  virtual void SetRawBytes(const uint8_t* Value, int32_t Count) = 0;
  void SetRawBytes(const TVODBytes& Value) {
    SetRawBytes(Value.data(), static_cast<int32_t>(Value.size()));
  }
  // Size bytes from Stream's position; no stream: Size zero bytes.
  virtual void SetRawStream(TVODStream* Stream, int32_t Size) = 0;
  virtual void SetRawBoolean(bool Value) = 0;
  virtual void SetRawSmallInt(int16_t Value) = 0;
  virtual void SetRawInteger(int32_t Value) = 0;
  virtual void SetRawLargeInt(int64_t Value) = 0;
  virtual void SetRawCurrency(Currency Value) = 0;
  virtual void SetRawDouble(double Value) = 0;

  // The same as GetNull / SetNullFlag and the fixed-width raw accessors
  // above, without a virtual call when the value is a TVODContainedValue
  // (whose accessors are final, so both ways always agree). Filters run
  // these several times a row for every operand and result.
  inline bool NullFlag();
  inline void StoreNullFlag(bool Value);
  inline bool RawBoolean();
  inline int16_t RawSmallInt();
  inline int32_t RawInteger();
  inline int64_t RawLargeInt();
  inline Currency RawCurrency();
  inline double RawDouble();
  inline void StoreRawBoolean(bool Value);
  inline void StoreRawSmallInt(int16_t Value);
  inline void StoreRawInteger(int32_t Value);
  inline void StoreRawLargeInt(int64_t Value);
  inline void StoreRawCurrency(Currency Value);
  inline void StoreRawDouble(double Value);

 protected:
  virtual int64_t GetMemorySize();

  // The inner texts of the three errors, and the common raise.
  std::u16string TruncationText(const std::u16string& ValueText, bool NameValue) const;
  std::u16string RangeText(const std::u16string& ValueText, bool NameValue) const;
  std::u16string ConversionText(const std::u16string& ValueText, bool NameValue) const;
  [[noreturn]] static void RaiseValueError(const std::u16string& Kind, const std::u16string& Name,
                                           const std::u16string& Inner);
  // Raise through the virtual operations above; these never return.
  [[noreturn]] void FailTruncation(const std::u16string& ValueText, bool NameValue);
  [[noreturn]] void FailRange(const std::u16string& ValueText, bool NameValue);
  [[noreturn]] void FailConversion(const std::u16string& ValueText, bool NameValue);
  // The value's own text for messages; empty where it has none.
  std::u16string OwnText();

  int32_t FCharacterSet;
  int32_t FDataType = 0;
  int32_t FSubType = 0;
  int32_t FScale = 0;
  int32_t FCollation = 0;
  int32_t FCodePage = 0;
  // Set by TVODContainedValue: the inline accessors above may read its
  // storage directly.
  bool FContained = false;
  // AnyNull is the null flag, read inline: set by TVODContainedValue. A
  // descendant of it that overrides GetAnyNull (a value standing for
  // several values) must clear it in its constructor.
  bool FAnyNullIsNullFlag = false;

 private:
  // Conversions shared by the As... accessors (value_convert.cpp).
  bool FixedBytesOfWidth(int32_t Width);
  void ReadFixedBytes(void* Target, int32_t Width);
  void WriteFixedBytes(const void* Source, int32_t Width);
  [[noreturn]] void ReaderConversionError();
  [[noreturn]] void ReaderRangeError();
  int64_t CheckedIntegerRead(int64_t Value, int64_t Low, int64_t High);
  // Value's whole part when it lies in Low .. High, else the range error
  // (of the value's own text for a reader, naming Value for a writer).
  int64_t TruncatedDouble(double Value, double Low, double High, bool Reader);
  int64_t IntegerForm(int32_t Width);
  int64_t YearMonthUnits();
  int64_t DayTimeUnits();
  void SetIntegerValue(int64_t Value, int32_t Width);
  void SetDoubleValue(double Value);
  void SetStringValue(std::u16string_view Value);
  bool ConvertedBoolean();
  void SetYearMonthIntervalUnits(int64_t Value);
  void SetDayTimeIntervalUnits(int64_t Value);
  void StoreDecimal(Currency Value);
  void AssignConverted(TVODValue& FromValue);
  int32_t CompareSameType(TVODValue& Other, int32_t PartialLength, bool CaseInsensitive,
                          int32_t CompareCollation);
  int32_t CompareConverted(TVODValue& Other, int32_t PartialLength, bool CaseInsensitive,
                           int32_t CompareCollation);
  int32_t CompareText(TVODValue& Other, int32_t PartialLength, bool CaseInsensitive,
                      int32_t CompareCollation);
};

// A value that keeps its data in a memory stream of its own: the working
// value of expressions, parameters and variables.
class TVODContainedValue : public TVODValue {
 public:
  explicit TVODContainedValue(int32_t CharacterSetToUse);
  ~TVODContainedValue() override;

  void SetDataType(int32_t Value) override;
  void SetSubType(int32_t Value) override;
  void SetScale(int32_t Value) override;
  void SetCollation(int32_t Value) override;

  // The declared length when writes are held to it, else 0.
  int32_t DefinedLength() const { return FUseDefinedLength ? FLength : 0; }
  int32_t DeclaredLength() override { return FLength; }
  bool RaiseTruncationErrors() const { return FRaiseTruncationErrors; }
  void SetRaiseTruncationErrors(bool Value) { FRaiseTruncationErrors = Value; }
  // Whether writes of variable-length text are held to the declared length.
  virtual bool UseDefinedLength() const { return false; }

  // The null flag and the raw accessors are final: the inline accessors of
  // TVODValue read this storage directly and must mean the same.
  bool GetNull() final { return FNull; }
  void SetNullFlag(bool Value) final { FNull = Value; }
  int32_t GetSize() override;
  void SetSize(int32_t Value) override;
  int32_t GetLength() override;
  void SetLength(int32_t Value) override;
  TVODMemoryStream* GetRawStream() override { return FRawStream.get(); }
  std::u16string GetRawString() override;
  std::string GetRawAnsiString() override;
  std::u16string GetRawUnicodeString() override;
  const char* GetRawAnsiBuffer(int32_t& Count) override;
  const char16_t* GetRawUnicodeBuffer(int32_t& Count) override;
  TVODBytes GetRawBytes() override;
  const uint8_t* GetRawBytesBuffer(int32_t& Count) override;
  bool GetRawBoolean() final { return ReadAt0<uint8_t>() != 0; }
  int16_t GetRawSmallInt() final { return ReadAt0<int16_t>(); }
  int32_t GetRawInteger() final { return ReadAt0<int32_t>(); }
  int64_t GetRawLargeInt() final { return ReadAt0<int64_t>(); }
  Currency GetRawCurrency() final { return Currency::FromRaw(ReadAt0<int64_t>()); }
  double GetRawDouble() final { return ReadAt0<double>(); }
  void SetRawString(std::u16string_view Value) override;
  void SetRawAnsiString(std::string_view Value) override;
  void SetRawUnicodeString(std::u16string_view Value) override;
  using TVODValue::SetRawBytes;
  void SetRawBytes(const uint8_t* Value, int32_t Count) override;
  void SetRawStream(TVODStream* Stream, int32_t Size) override;
  void SetRawBoolean(bool Value) final { WriteAt0<uint8_t>(Value ? 1 : 0); }
  void SetRawSmallInt(int16_t Value) final { WriteAt0<int16_t>(Value); }
  void SetRawInteger(int32_t Value) final { WriteAt0<int32_t>(Value); }
  void SetRawLargeInt(int64_t Value) final { WriteAt0<int64_t>(Value); }
  void SetRawCurrency(Currency Value) final { WriteAt0<int64_t>(Value.Raw()); }
  void SetRawDouble(double Value) final { WriteAt0<double>(Value); }

 protected:
  int64_t GetMemorySize() override;
  // Set by descendants whose UseDefinedLength answers true, from their own
  // constructor (a base constructor cannot ask the descendant).
  void SetUseDefinedLength(bool Value) { FUseDefinedLength = Value; }

 private:
  int32_t CharSize() const { return IsAnsi(FCharacterSet) ? 1 : 2; }  // ANSI: one byte a character
  bool IsVariableCharOrByte() const;
  // Where the stored characters are and how many there are. Inline: LIKE
  // and the text comparisons read a text through it once a row.
  const uint8_t* TextSpan(int32_t& Count) {
    Count = 0;
    const int32_t CS = CharSize();
    const int32_t Size = FRawStream->Size();
    const uint8_t* Memory = FRawStream->Memory();
    if (FDataType == kTypeChar) {
      if (FSubType == kSubTypeVariable) {
        if (Size < 4) return nullptr;
        int32_t Stored;
        std::memcpy(&Stored, Memory, 4);
        const int32_t Room = (Size - 4) / CS;
        Count = Stored < 0 ? 0 : (Stored > Room ? Room : Stored);
        return Memory + 4;
      }
      Count = FLength < Size / CS ? FLength : Size / CS;
      return Memory;
    }
    if (FDataType == kTypeLob && FSubType == kSubTypeCLOB) {
      Count = Size / CS;
      return Memory;
    }
    return nullptr;
  }
  // Writes characters already in the stored form (CharSize bytes each).
  // False, with nothing written, when significant characters run past a
  // declared length that refuses them; the caller names the text in the
  // truncation error, so no text is built on the way to a good write.
  bool WriteText(const uint8_t* Units, int32_t Count);
  // After a change of type: the stream sized for the new type and holding
  // its empty value.
  void ResetStorage();
  // Fixed-width data at position 0, little-endian like the stream (the
  // engine runs on little-endian hosts); a stream too short reads as 0.
  template <typename T>
  T ReadAt0() {
    T Value{};
    if (FRawStream->Size() >= static_cast<int32_t>(sizeof(T))) std::memcpy(&Value, FRawStream->Memory(), sizeof(T));
    return Value;
  }
  template <typename T>
  void WriteAt0(T Value) {
    if (FRawStream->Size() < static_cast<int32_t>(sizeof(T))) FRawStream->SetSize(sizeof(T));
    std::memcpy(FRawStream->Memory(), &Value, sizeof(T));
  }

  bool FNull = true;
  bool FUseDefinedLength = false;
  int32_t FLength = 0;
  bool FRaiseTruncationErrors = true;
  std::unique_ptr<TVODMemoryStream> FRawStream;
};

inline bool TVODValue::NullFlag() {
  return FContained ? static_cast<TVODContainedValue*>(this)->TVODContainedValue::GetNull() : GetNull();
}
inline void TVODValue::StoreNullFlag(bool Value) {
  if (FContained)
    static_cast<TVODContainedValue*>(this)->TVODContainedValue::SetNullFlag(Value);
  else
    SetNullFlag(Value);
}
inline bool TVODValue::RawBoolean() {
  return FContained ? static_cast<TVODContainedValue*>(this)->TVODContainedValue::GetRawBoolean() : GetRawBoolean();
}
inline int16_t TVODValue::RawSmallInt() {
  return FContained ? static_cast<TVODContainedValue*>(this)->TVODContainedValue::GetRawSmallInt() : GetRawSmallInt();
}
inline int32_t TVODValue::RawInteger() {
  return FContained ? static_cast<TVODContainedValue*>(this)->TVODContainedValue::GetRawInteger() : GetRawInteger();
}
inline int64_t TVODValue::RawLargeInt() {
  return FContained ? static_cast<TVODContainedValue*>(this)->TVODContainedValue::GetRawLargeInt() : GetRawLargeInt();
}
inline Currency TVODValue::RawCurrency() {
  return FContained ? static_cast<TVODContainedValue*>(this)->TVODContainedValue::GetRawCurrency() : GetRawCurrency();
}
inline double TVODValue::RawDouble() {
  return FContained ? static_cast<TVODContainedValue*>(this)->TVODContainedValue::GetRawDouble() : GetRawDouble();
}
inline void TVODValue::StoreRawBoolean(bool Value) {
  if (FContained)
    static_cast<TVODContainedValue*>(this)->TVODContainedValue::SetRawBoolean(Value);
  else
    SetRawBoolean(Value);
}
inline void TVODValue::StoreRawSmallInt(int16_t Value) {
  if (FContained)
    static_cast<TVODContainedValue*>(this)->TVODContainedValue::SetRawSmallInt(Value);
  else
    SetRawSmallInt(Value);
}
inline void TVODValue::StoreRawInteger(int32_t Value) {
  if (FContained)
    static_cast<TVODContainedValue*>(this)->TVODContainedValue::SetRawInteger(Value);
  else
    SetRawInteger(Value);
}
inline void TVODValue::StoreRawLargeInt(int64_t Value) {
  if (FContained)
    static_cast<TVODContainedValue*>(this)->TVODContainedValue::SetRawLargeInt(Value);
  else
    SetRawLargeInt(Value);
}
inline void TVODValue::StoreRawCurrency(Currency Value) {
  if (FContained)
    static_cast<TVODContainedValue*>(this)->TVODContainedValue::SetRawCurrency(Value);
  else
    SetRawCurrency(Value);
}
inline void TVODValue::StoreRawDouble(double Value) {
  if (FContained)
    static_cast<TVODContainedValue*>(this)->TVODContainedValue::SetRawDouble(Value);
  else
    SetRawDouble(Value);
}

// A value whose type is its own but whose data and null flag are another
// value's (a routine parameter, a variable, a column of a row). The
// referenced value must outlive it.
class TVODReferenceValue : public TVODValue {
 public:
  explicit TVODReferenceValue(int32_t CharacterSetToUse) : TVODValue(CharacterSetToUse) {}

  virtual TVODValue* GetReferencedValue() = 0;

  int32_t DeclaredLength() override { return Ref().DeclaredLength(); }
  bool GetNull() override { return Ref().NullFlag(); }
  void SetNullFlag(bool Value) override { Ref().StoreNullFlag(Value); }
  bool GetAnyNull() override { return Ref().AnyNull(); }
  TVODValue* GetDataHolder() override { return Ref().DataHolder(); }
  int32_t GetSize() override { return Ref().GetSize(); }
  void SetSize(int32_t Value) override { Ref().SetSize(Value); }
  int32_t GetLength() override { return Ref().GetLength(); }
  void SetLength(int32_t Value) override { Ref().SetLength(Value); }
  TVODMemoryStream* GetRawStream() override { return Ref().GetRawStream(); }
  std::u16string GetRawString() override { return Ref().GetRawString(); }
  std::string GetRawAnsiString() override { return Ref().GetRawAnsiString(); }
  std::u16string GetRawUnicodeString() override { return Ref().GetRawUnicodeString(); }
  const char* GetRawAnsiBuffer(int32_t& Count) override { return Ref().GetRawAnsiBuffer(Count); }
  const char16_t* GetRawUnicodeBuffer(int32_t& Count) override {
    return Ref().GetRawUnicodeBuffer(Count);
  }
  TVODBytes GetRawBytes() override { return Ref().GetRawBytes(); }
  const uint8_t* GetRawBytesBuffer(int32_t& Count) override { return Ref().GetRawBytesBuffer(Count); }
  bool GetRawBoolean() override { return Ref().RawBoolean(); }
  int16_t GetRawSmallInt() override { return Ref().RawSmallInt(); }
  int32_t GetRawInteger() override { return Ref().RawInteger(); }
  int64_t GetRawLargeInt() override { return Ref().RawLargeInt(); }
  Currency GetRawCurrency() override { return Ref().RawCurrency(); }
  double GetRawDouble() override { return Ref().RawDouble(); }
  void SetRawString(std::u16string_view Value) override { Ref().SetRawString(Value); }
  void SetRawAnsiString(std::string_view Value) override { Ref().SetRawAnsiString(Value); }
  void SetRawUnicodeString(std::u16string_view Value) override { Ref().SetRawUnicodeString(Value); }
  using TVODValue::SetRawBytes;
  void SetRawBytes(const uint8_t* Value, int32_t Count) override { Ref().SetRawBytes(Value, Count); }
  void SetRawStream(TVODStream* Stream, int32_t Size) override { Ref().SetRawStream(Stream, Size); }
  void SetRawBoolean(bool Value) override { Ref().StoreRawBoolean(Value); }
  void SetRawSmallInt(int16_t Value) override { Ref().StoreRawSmallInt(Value); }
  void SetRawInteger(int32_t Value) override { Ref().StoreRawInteger(Value); }
  void SetRawLargeInt(int64_t Value) override { Ref().StoreRawLargeInt(Value); }
  void SetRawCurrency(Currency Value) override { Ref().StoreRawCurrency(Value); }
  void SetRawDouble(double Value) override { Ref().StoreRawDouble(Value); }

 private:
  TVODValue& Ref() { return *GetReferencedValue(); }
};
