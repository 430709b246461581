#include "engine/rows/row_values.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <typeinfo>

#include "engine/catalog/columns.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/foundation/vod_assert.h"
#include "engine/foundation/vod_exception.h"

namespace {

// The most a BLOB stream reserves before its reader has read anything.
constexpr int32_t kBlobReserveLimit = 1 << 20;

// Text in the row's form: UTF-16 code units, or the text in the value's
// code page for an ANSI row, where a double-byte page takes two bytes for
// one character and the column's length counts bytes.
TVODBytes ToRowUnits(std::u16string_view Text, int32_t CharacterSet, int32_t CodePage) {
  TVODBytes Result;
  if (IsAnsi(CharacterSet)) {
    const std::string Ansi = UnicodeToAnsiText(Text, CodePage);
    Result.assign(Ansi.begin(), Ansi.end());
  } else {
    Result.resize(Text.size() * 2);
    for (size_t i = 0; i < Text.size(); ++i) {
      Result[2 * i] = static_cast<uint8_t>(Text[i] & 0xFF);
      Result[2 * i + 1] = static_cast<uint8_t>(Text[i] >> 8);
    }
  }
  return Result;
}

std::u16string FromRowUnits(const uint8_t* Units, int32_t Count, int32_t CharacterSet, int32_t CodePage) {
  std::u16string Result;
  if (Units == nullptr || Count <= 0) return Result;
  if (IsAnsi(CharacterSet)) {
    Result = AnsiToUnicodeText(std::string_view(reinterpret_cast<const char*>(Units), static_cast<size_t>(Count)),
                               CodePage);
  } else {
    Result.resize(static_cast<size_t>(Count));
    for (int32_t i = 0; i < Count; ++i)
      Result[static_cast<size_t>(i)] = static_cast<char16_t>(Units[2 * i] | (Units[2 * i + 1] << 8));
  }
  return Result;
}

bool IsClob(const TVODColumn& Column) { return ::IsClob(Column.DataType(), Column.SubType()); }

// The number of leading bytes of Text's ANSI form that hold whole
// characters and fit in Limit bytes: a text cut to its column must not end
// in half of a double-byte character. Only asked for text that is too
// long, so the character-by-character conversion costs nothing on the
// common path.
int32_t WholeAnsiCharacters(std::u16string_view Text, int32_t CodePage, int32_t Limit) {
  int32_t Bytes = 0;
  size_t i = 0;
  while (i < Text.size()) {
    size_t Units = 1;
    if (Text[i] >= 0xD800 && Text[i] <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
        Text[i + 1] <= 0xDFFF)
      Units = 2;
    const int32_t CharBytes = static_cast<int32_t>(UnicodeToAnsiText(Text.substr(i, Units), CodePage).size());
    if (Bytes + CharBytes > Limit) break;
    Bytes += CharBytes;
    i += Units;
  }
  return Bytes;
}

// Whether other columns are computed from the column's value: the
// catalog's HasReferencingColumns, read in line, since every value written
// and every value of each row copied asks it.
inline bool IsReferenced(const TVODColumn& Column) {
  const TVODSelectedColumns* Referencing = Column.ReferencingColumns();
  return Referencing != nullptr && Referencing->Count() > 0;
}

}  // namespace

// ======================================================= TVODRowValue

namespace {

// The word in front of each value, kept at the heap's own alignment so
// that the value behind it has that alignment too.
constexpr size_t kValueWord = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
constexpr uintptr_t kOnHeap = 0;
constexpr uintptr_t kInBlock = 1;

constexpr size_t RoundToWord(size_t Bytes) { return (Bytes + kValueWord - 1) / kValueWord * kValueWord; }

static_assert(alignof(TVODStaticRowValue) <= kValueWord && alignof(TVODComputedRowValue) <= kValueWord);

}  // namespace

void* TVODRowValue::operator new(std::size_t Size) {
  auto* At = static_cast<std::byte*>(::operator new(kValueWord + Size));
  *reinterpret_cast<uintptr_t*>(At) = kOnHeap;
  return At + kValueWord;
}

void* TVODRowValue::operator new(std::size_t, void* Place) noexcept { return Place; }

void TVODRowValue::operator delete(void* Value) noexcept {
  if (Value == nullptr) return;
  std::byte* At = static_cast<std::byte*>(Value) - kValueWord;
  if (*reinterpret_cast<const uintptr_t*>(At) == kOnHeap) ::operator delete(At);
}

void TVODRowValue::operator delete(void*, void*) noexcept {}

TVODRowValue::TVODRowValue(TVODRowValues& Owner, TVODColumn& ColumnToUse)
    : TVODValue(Owner.CharacterSet()), FRowValues(&Owner), FColumn(&ColumnToUse),
      FOriginalCollation(ColumnToUse.Collation()) {
  FDataType = ColumnToUse.DataType();
  FSubType = ColumnToUse.SubType();
  FScale = ColumnToUse.Scale();
  // Through the setter, so that the value also takes the code page of the
  // column's locale: ANSI text is stored in that page.
  SetCollation(ColumnToUse.Collation());
}

void TVODRowValue::SetModified(bool Value) {
  if (FSettingModified) return;
  FSettingModified = true;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } Guard{FSettingModified};
  FLastModified = FModified;
  FModified = Value;
  if (!Value) return;
  if (IsReferenced(*FColumn)) {
    TVODSelectedColumns& Referencing = *FColumn->ReferencingColumns();
    for (int32_t i = 0; i < Referencing.Count(); ++i) {
      const int32_t Position = Referencing.Column(i)->Position();
      if (Position >= 0 && Position < FRowValues->Count()) FRowValues->Value(Position)->SetModified(true);
    }
  }
  FRowValues->MarkModified(*this);
}

void TVODRowValue::RaiseTruncationError(const std::u16string& ValueText, bool NameValue) {
  RaiseValueError(u"column", FColumn->Name(), TruncationText(ValueText, NameValue));
}

void TVODRowValue::RaiseRangeError(const std::u16string& ValueText, bool NameValue) {
  RaiseValueError(u"column", FColumn->Name(), RangeText(ValueText, NameValue));
}

void TVODRowValue::RaiseConversionError(const std::u16string& ValueText, bool NameValue) {
  RaiseValueError(u"column", FColumn->Name(), ConversionText(ValueText, NameValue));
}

void TVODRowValue::RaiseReadOnlyError() {
  RaiseValueError(u"column", FColumn->Name(), u"The assignment target is read-only");
}

void TVODRowValue::CheckReadOnly() {
  if (FColumn->ReadOnly()) RaiseReadOnlyError();
}

void TVODRowValue::Reset() {
  FModified = false;
  UnloadBlobStream();
}

void TVODRowValue::Renew() {
  Reset();
  FModified = false;
  FLastModified = false;
  if (Collation() != FOriginalCollation) ResetCollation();
}

// ======================================================= BLOB stream

TVODStaticRowValueBlobMemoryStream::TVODStaticRowValueBlobMemoryStream(TVODStaticRowValue& Owner,
                                                                       int32_t CharacterSetToUse)
    : TVODMemoryStream(CharacterSetToUse), FRowValue(&Owner) {}

void TVODStaticRowValueBlobMemoryStream::Changed() {
  if (FLoading) return;
  FRowValue->SetModified(true);
  FRowValue->SetNull(false);
}

void TVODStaticRowValueBlobMemoryStream::SetSize(int64_t Value) {
  TVODMemoryStream::SetSize(Value);
  Changed();
}

int32_t TVODStaticRowValueBlobMemoryStream::Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) {
  const int32_t Result = TVODMemoryStream::Write(Buffer, Offset, Count);
  if (!Buffer.empty()) Changed();
  return Result;
}

int32_t TVODStaticRowValueBlobMemoryStream::Write(const void* Buffer, int32_t Count) {
  const int32_t Result = TVODMemoryStream::Write(Buffer, Count);
  if (Buffer != nullptr) Changed();
  return Result;
}

// ======================================================= TVODStaticRowValue

TVODStaticRowValue::TVODStaticRowValue(TVODRowValues& Owner, TVODColumn& ColumnToUse)
    : TVODRowValue(Owner, ColumnToUse) {}

TVODStaticRowValue::~TVODStaticRowValue() = default;

inline TVODMemoryStream* TVODStaticRowValue::Buffer() const { return RowValues().BufferStream(); }

namespace {

// Kept out of the way of Data, which every read and write of a stored value
// goes through and which is inlined into each.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseRowBufferShort(const TVODColumn& Column, int32_t Held, int64_t End) {
  throw EVODException(vod_error::Corrupt,
                      FormatEngineText(u"The %s %s is corrupt (%s)",
                                       {u"column", Column.Name(),
                                        u"the row buffer holds " + IntToText(Held) + u" bytes, the column ends at " +
                                            Int64ToText(End)}));
}

}  // namespace

[[gnu::always_inline]] inline uint8_t* TVODStaticRowValue::Data(int32_t Offset, int32_t Count) {
  TVODMemoryStream* B = Buffer();
  if (B == nullptr) return nullptr;
  VOD_ASSERT(Offset >= 0 && Count >= 0);
  const int64_t Start = int64_t{Column().RowOffset()} + Offset;
  // The buffer holds a row as read from its file: one too short for the
  // column's place is damaged, and a value silently left out would be lost.
  if (Start < 0 || Start + Count > B->Size()) [[unlikely]]
    RaiseRowBufferShort(Column(), B->Size(), Start + Count);
  return B->Memory() + Start;
}

namespace {

// The column's text or bytes fill its whole length, with no count in front.
// Every read of text asks it, so this file's routines ask it in line: the
// member, which other libraries could replace, is never inlined.
inline bool FixedLength(const TVODColumn& Column) {
  return Column.SubType() != kSubTypeVariable && IsString(Column.DataType());
}

}  // namespace

bool TVODStaticRowValue::IsFixed() const { return FixedLength(Column()); }

int32_t TVODStaticRowValue::CharSize() const { return IsAnsi(CharacterSet()) ? 1 : 2; }

template <typename T>
T TVODStaticRowValue::ReadField() {
  T Result{};
  if (const uint8_t* P = Data(1, sizeof(T))) std::memcpy(&Result, P, sizeof(T));
  return Result;
}

template <typename T>
void TVODStaticRowValue::WriteField(T Value) {
  if (uint8_t* P = Data(1, sizeof(T))) std::memcpy(P, &Value, sizeof(T));
  SetModified(true);
}

bool TVODStaticRowValue::GetNull() {
  const uint8_t* P = Data(0, 1);
  return P == nullptr || *P == 0;
}

void TVODStaticRowValue::SetNullFlag(bool Value) {
  if (uint8_t* P = Data(0, 1)) *P = Value ? 0 : 1;
  SetModified(true);
}

// The characters or bytes stored: fixed columns their length, variable
// ones their count (never more than the column holds).
int32_t TVODStaticRowValue::StoredCount() {
  if (FixedLength(Column())) return Column().Length();
  const uint16_t Count = ReadField<uint16_t>();
  return std::min<int32_t>(Count, Column().Length());
}

int32_t TVODStaticRowValue::GetLength() {
  switch (Column().DataType()) {
    case 1:
    case 2:
      return StoredCount();
    case 3: {
      TVODMemoryStream* S = GetBlobStream();
      int32_t Size = S ? S->Size() : 0;
      if (IsClob(Column()) && !IsAnsi(CharacterSet())) Size /= 2;
      return Size;
    }
    default:
      return 0;
  }
}

int32_t TVODStaticRowValue::GetSize() {
  if (IsLob(Column().DataType())) {
    TVODMemoryStream* S = GetBlobStream();
    return S ? S->Size() : 0;
  }
  return Column().Size();
}

TVODMemoryStream* TVODStaticRowValue::GetRawStream() { return GetBlobStream(); }

TVODMemoryStream* TVODStaticRowValue::GetBlobStream() {
  LoadBlobStream();
  return FBlobStream.get();
}

std::u16string TVODStaticRowValue::GetRawString() {
  if (Column().DataType() == kTypeChar) {
    const int32_t Count = StoredCount();
    const int32_t Skip = FixedLength(Column()) ? 1 : 3;
    return FromRowUnits(Data(Skip, Count * CharSize()), Count, CharacterSet(), CodePage());
  }
  if (IsLob(Column().DataType())) {
    TVODMemoryStream* S = GetBlobStream();
    if (S == nullptr) return {};
    const int32_t Count = IsAnsi(CharacterSet()) ? S->Size() : S->Size() / 2;
    return FromRowUnits(S->Memory(), Count, CharacterSet(), CodePage());
  }
  return {};
}

std::string TVODStaticRowValue::GetRawAnsiString() {
  int32_t Count = 0;
  if (IsAnsi(CharacterSet())) {
    const char* P = GetRawAnsiBuffer(Count);
    return P ? std::string(P, static_cast<size_t>(Count)) : std::string();
  }
  return UnicodeToAnsiText(GetRawString(), CodePage());
}

std::u16string TVODStaticRowValue::GetRawUnicodeString() { return GetRawString(); }

const uint8_t* TVODStaticRowValue::UnicodeUnits(int32_t& Count) {
  Count = 0;
  if (Column().DataType() != kTypeChar || IsAnsi(CharacterSet())) return nullptr;
  const int32_t Stored = StoredCount();
  const uint8_t* P = Data(FixedLength(Column()) ? 1 : 3, Stored * 2);
  if (P != nullptr) Count = Stored;
  return P;
}

const char* TVODStaticRowValue::GetRawAnsiBuffer(int32_t& Count) {
  int32_t Bytes = 0;
  const uint8_t* P = GetRawBytesBuffer(Bytes);
  Count = IsAnsi(CharacterSet()) ? Bytes : 0;
  return IsAnsi(CharacterSet()) ? reinterpret_cast<const char*>(P) : nullptr;
}

const char16_t* TVODStaticRowValue::GetRawUnicodeBuffer(int32_t& Count) {
  int32_t Bytes = 0;
  const uint8_t* P = GetRawBytesBuffer(Bytes);
  if (IsAnsi(CharacterSet()) || P == nullptr) {
    Count = 0;
    return nullptr;
  }
  // Row data is unaligned: hand out an aligned copy of the characters.
  Count = Bytes / 2;
  FUnicodeScratch.resize(static_cast<size_t>(Count));
  if (Count > 0) std::memcpy(FUnicodeScratch.data(), P, static_cast<size_t>(Count) * 2);
  return FUnicodeScratch.data();
}

const uint8_t* TVODStaticRowValue::GetRawBytesBuffer(int32_t& Count) {
  Count = 0;
  switch (Column().DataType()) {
    case 1: {
      const int32_t Bytes = StoredCount() * CharSize();
      const uint8_t* P = Data(FixedLength(Column()) ? 1 : 3, Bytes);
      if (P) Count = Bytes;
      return P;
    }
    case 2: {
      const int32_t Bytes = StoredCount();
      const uint8_t* P = Data(FixedLength(Column()) ? 1 : 3, Bytes);
      if (P) Count = Bytes;
      return P;
    }
    case 3: {
      TVODMemoryStream* S = GetBlobStream();
      if (S == nullptr) return nullptr;
      Count = S->Size();
      return S->Memory();
    }
    default:
      return nullptr;
  }
}

TVODBytes TVODStaticRowValue::GetRawBytes() {
  int32_t Count = 0;
  const uint8_t* P = GetRawBytesBuffer(Count);
  return P ? TVODBytes(P, P + Count) : TVODBytes();
}

bool TVODStaticRowValue::GetRawBoolean() { return ReadField<uint8_t>() != 0; }
int16_t TVODStaticRowValue::GetRawSmallInt() { return ReadField<int16_t>(); }
int32_t TVODStaticRowValue::GetRawInteger() { return ReadField<int32_t>(); }
int64_t TVODStaticRowValue::GetRawLargeInt() { return ReadField<int64_t>(); }
Currency TVODStaticRowValue::GetRawCurrency() { return Currency::FromRaw(ReadField<int64_t>()); }
double TVODStaticRowValue::GetRawDouble() { return ReadField<double>(); }

void TVODStaticRowValue::SetRawBoolean(bool Value) { WriteField<uint8_t>(Value ? 1 : 0); }
void TVODStaticRowValue::SetRawSmallInt(int16_t Value) { WriteField(Value); }
void TVODStaticRowValue::SetRawInteger(int32_t Value) { WriteField(Value); }
void TVODStaticRowValue::SetRawLargeInt(int64_t Value) { WriteField(Value); }
void TVODStaticRowValue::SetRawCurrency(Currency Value) { WriteField<int64_t>(Value.Raw()); }
void TVODStaticRowValue::SetRawDouble(double Value) { WriteField(Value); }

void TVODStaticRowValue::WriteCharacters(const uint8_t* Units, int32_t Count, std::u16string_view ErrorText,
                                         int32_t KeepCount) {
  const int32_t Size = CharSize();
  const int32_t Length = Column().Length();
  const int32_t Keep = KeepCount >= 0 ? std::min(KeepCount, Length) : Length;
  if (FixedLength(Column())) {
    // Exactly Length characters: cut, or padded with blanks.
    uint8_t* P = Data(1, Length * Size);
    if (P != nullptr) {
      const int32_t Copy = std::min(Count, Keep) * Size;
      if (Copy > 0) std::memcpy(P, Units, static_cast<size_t>(Copy));
      for (int32_t i = std::min(Count, Keep); i < Length; ++i) {
        P[i * Size] = ' ';
        if (Size == 2) P[i * Size + 1] = 0;
      }
    }
    SetModified(true);
    return;
  }
  if (Count > Length) {
    // Blanks beyond the length are dropped silently; anything else is a
    // truncation (an error only when the row asks for one).
    int32_t Significant = Count;
    while (Significant > Length) {
      const uint8_t* Unit = Units + (Significant - 1) * Size;
      const bool Blank = Unit[0] == ' ' && (Size == 1 || Unit[1] == 0);
      if (!Blank) break;
      --Significant;
    }
    if (Significant > Length && RowValues().RaiseTruncationErrors())
      RaiseTruncationError(std::u16string(ErrorText), true);
  }
  const int32_t N = std::min(Count, Keep);
  if (uint8_t* P = Data(1, 2 + N * Size)) {
    const uint16_t Stored = static_cast<uint16_t>(N);
    std::memcpy(P, &Stored, 2);
    if (N > 0) std::memcpy(P + 2, Units, static_cast<size_t>(N * Size));
  }
  SetModified(true);
}

void TVODStaticRowValue::Save(TVODMemoryStream& Stream) {
  // Unicode text of a Unicode row goes into a Unicode stream from where it
  // lies, as Load takes it back: every logged change of a published (or
  // cached) table and every row of a cursor stream made a string of each
  // text column first.
  if (Column().DataType() != kTypeChar || DataType() != kTypeChar || IsAnsi(CharacterSet()) ||
      Stream.CharacterSet() != csUnicode) {
    TVODValue::Save(Stream);
    return;
  }
  const bool IsNull = GetNull();
  Stream.WriteBoolean(IsNull);
  if (IsNull) return;
  const int32_t Count = StoredCount();
  Stream.WriteInteger(Count);
  if (Count > 0) Stream.Write(Data(FixedLength(Column()) ? 1 : 3, Count * 2), Count * 2);
}

void TVODStaticRowValue::Load(TVODMemoryStream& Stream) {
  // Unicode text goes from a Unicode stream into a Unicode row where it
  // lies: a string of its own for each text column was an allocation per
  // column of every row loaded (a cursor stream's rows, a cached
  // document's lines at each save). Everything else loads as any value.
  if (Column().DataType() != kTypeChar || DataType() != kTypeChar || IsAnsi(CharacterSet()) ||
      Stream.CharacterSet() != csUnicode) {
    TVODValue::Load(Stream);
    return;
  }
  SetNull(Stream.ReadBoolean());
  if (Null()) return;
  const int64_t Count = Stream.ReadInteger();
  const int64_t Take = std::max<int64_t>(0, std::min<int64_t>(Count * 2, Stream.Available()));
  const auto Units = static_cast<int32_t>(Take / 2);
  const uint8_t* Source = Take > 0 ? Stream.Memory() + Stream.Position() : nullptr;
  if (Units <= Column().Length()) {
    // Nothing is cut, so the text is never named in an error.
    WriteCharacters(Source, Units, {});
  } else {
    std::u16string Text(static_cast<size_t>(Units), u'\0');
    std::memcpy(Text.data(), Source, Text.size() * 2);
    SetRawString(Text);
  }
  Stream.SetPosition(Stream.Position() + Take);
}

void TVODStaticRowValue::WriteTextToBlob(std::u16string_view Value) {
  LoadBlobStream();
  TVODMemoryStream& S = *FBlobStream;
  const int32_t Saved = S.Position();
  const TVODBytes Units = ToRowUnits(Value, CharacterSet(), CodePage());
  S.SetSize(0);
  S.SetPosition(0);
  if (!Units.empty()) S.Write(Units.data(), static_cast<int32_t>(Units.size()));
  S.SetPosition(std::min(Saved, S.Size()));
  SetBlobSizeImpl(S.Size());
  SetModified(true);
}

void TVODStaticRowValue::SetRawString(std::u16string_view Value) {
  if (IsLob(Column().DataType())) {
    WriteTextToBlob(Value);
    return;
  }
  if (Column().DataType() != kTypeChar) return;
  if (!IsAnsi(CharacterSet())) {
    // UTF-16 little-endian is the row's own form on the engine's hosts: the
    // text goes into the buffer as it is, with no copy on the way.
    WriteCharacters(reinterpret_cast<const uint8_t*>(Value.data()), static_cast<int32_t>(Value.size()), Value);
    return;
  }
  const std::string Ansi = UnicodeToAnsiText(Value, CodePage());
  const int32_t Count = static_cast<int32_t>(Ansi.size());
  int32_t Keep = -1;
  if (Count > Column().Length()) Keep = WholeAnsiCharacters(Value, CodePage(), Column().Length());
  WriteCharacters(reinterpret_cast<const uint8_t*>(Ansi.data()), Count, Value, Keep);
}

// ANSI text is in the value's code page, whatever the row's character set.
void TVODStaticRowValue::SetRawAnsiString(std::string_view Value) { SetRawString(AnsiToUnicodeText(Value, CodePage())); }

void TVODStaticRowValue::SetRawUnicodeString(std::u16string_view Value) { SetRawString(Value); }

void TVODStaticRowValue::SetRawBytes(const uint8_t* Value, int32_t Count) {
  if (Value == nullptr) Count = 0;
  const int32_t Length = Column().Length();
  switch (Column().DataType()) {
    case 1: {
      const int32_t Size = CharSize();
      if (FixedLength(Column())) {
        uint8_t* P = Data(1, Length * Size);
        if (P != nullptr) {
          const int32_t Copy = std::min(Count, Length * Size);
          if (Copy > 0) std::memcpy(P, Value, static_cast<size_t>(Copy));
          std::memset(P + Copy, 0, static_cast<size_t>(Length * Size - Copy));
        }
        SetModified(true);
        return;
      }
      const int32_t Chars = Count / Size;
      if (Chars > Length && RowValues().RaiseTruncationErrors())
        RaiseTruncationError(BytesToHexText(Value, Count), true);
      // With truncation errors off the data is cut to the column: the
      // count and the characters stay inside the column's own bytes.
      const int32_t N = std::min(Chars, Length);
      if (uint8_t* P = Data(1, 2 + N * Size)) {
        const uint16_t Stored = static_cast<uint16_t>(N);
        std::memcpy(P, &Stored, 2);
        if (N > 0) std::memcpy(P + 2, Value, static_cast<size_t>(N * Size));
      }
      SetModified(true);
      return;
    }
    case 2: {
      if (FixedLength(Column())) {
        uint8_t* P = Data(1, Length);
        if (P != nullptr) {
          const int32_t Copy = std::min(Count, Length);
          if (Copy > 0) std::memcpy(P, Value, static_cast<size_t>(Copy));
          std::memset(P + Copy, 0, static_cast<size_t>(Length - Copy));
        }
        SetModified(true);
        return;
      }
      if (Count > Length && RowValues().RaiseTruncationErrors())
        RaiseTruncationError(BytesToHexText(Value, Count), true);
      const int32_t N = std::min(Count, Length);
      if (uint8_t* P = Data(1, 2 + N)) {
        const uint16_t Stored = static_cast<uint16_t>(N);
        std::memcpy(P, &Stored, 2);
        if (N > 0) std::memcpy(P + 2, Value, static_cast<size_t>(N));
      }
      SetModified(true);
      return;
    }
    case 3: {
      LoadBlobStream();
      TVODMemoryStream& S = *FBlobStream;
      const int32_t Saved = S.Position();
      S.SetSize(Count);
      S.SetPosition(0);
      if (Count > 0) S.Write(Value, Count);
      S.SetPosition(std::min(Saved, S.Size()));
      SetBlobSizeImpl(S.Size());
      SetModified(true);
      return;
    }
    default:
      return;
  }
}

void TVODStaticRowValue::SetRawStream(TVODStream* Stream, int32_t Size) {
  if (!IsLob(Column().DataType())) return;
  LoadBlobStream();
  TVODMemoryStream& S = *FBlobStream;
  if (Stream == nullptr) {
    S.SetSize(Size);
    SetBlobSizeImpl(S.Size());
    return;
  }
  if (Size == 0) {
    Stream->SetPosition(0);
    Size = static_cast<int32_t>(Stream->GetSize());
  }
  S.SetSize(Size);
  S.SetPosition(0);
  TVODBytes Bytes(static_cast<size_t>(Size));
  const int32_t Read = Size > 0 ? Stream->Read(Bytes.data(), Size) : 0;
  if (Read > 0) S.Write(Bytes.data(), Read);
  S.SetPosition(0);
  SetBlobSizeImpl(S.Size());
  SetModified(true);
}

void TVODStaticRowValue::Assign(TVODValue& FromValue) {
  // Unicode text goes into the row from where it lies: a string of its own
  // for each text column was an allocation per column of every row copied
  // (a query's result row, a look-up's columns).
  if (DataType() == kTypeChar && FromValue.DataType() == kTypeChar && Column().DataType() == kTypeChar &&
      !IsAnsi(CharacterSet()) && !IsAnsi(FromValue.CharacterSet()) && !FromValue.Null()) {
    int32_t Count = 0;
    if (const char16_t* Units = FromValue.GetRawUnicodeBuffer(Count)) {
      SetNull(false);
      SetRawString(std::u16string_view(Units, static_cast<size_t>(Count)));
      SetModified(true);
      return;
    }
  }
  TVODValue::Assign(FromValue);
  SetModified(true);
}

int32_t TVODStaticRowValue::GetBlobBlockNumber() {
  if (!IsLob(Column().DataType())) return 0;
  int32_t Result = 0;
  if (const uint8_t* P = Data(1, 4)) std::memcpy(&Result, P, 4);
  return Result;
}

void TVODStaticRowValue::SetBlobBlockNumberImpl(int32_t Value) {
  if (!IsLob(Column().DataType())) return;
  if (uint8_t* P = Data(1, 4)) std::memcpy(P, &Value, 4);
}

int32_t TVODStaticRowValue::GetBlobSize() {
  if (!IsLob(Column().DataType())) return 0;
  int32_t Result = 0;
  if (const uint8_t* P = Data(5, 4)) std::memcpy(&Result, P, 4);
  return Result;
}

void TVODStaticRowValue::SetBlobSizeImpl(int32_t Value) {
  if (!IsLob(Column().DataType())) return;
  if (uint8_t* P = Data(5, 4)) std::memcpy(P, &Value, 4);
}

void TVODStaticRowValue::LoadBlobStream() {
  if (FBlobStreamLoaded) return;
  // Text, bytes and BLOBs have a stream, made when first loaded: most rows
  // of values are made, read and freed with none of them asked for (every
  // record buffer of a data set, every key buffer of a table, holds a row
  // of values), and a stream each was a third of the making.
  if (!FBlobStream) {
    const int32_t Type = Column().DataType();
    if (Type != kTypeChar && Type != kTypeByte && Type != kTypeLob) return;
    FBlobStream = std::make_unique<TVODStaticRowValueBlobMemoryStream>(*this, RowValues().CharacterSet());
  }
  TVODStaticRowValueBlobMemoryStream& S = *FBlobStream;
  S.SetLoading(true);
  struct TGuard {
    TVODStaticRowValueBlobMemoryStream& S;
    ~TGuard() { S.SetLoading(false); }
  } Guard{S};
  const bool Present = !GetNull();
  if (IsString(Column().DataType())) {
    if (Present) {
      int32_t Count = 0;
      const uint8_t* P = GetRawBytesBuffer(Count);
      S.SetSize(Count);
      S.SetPosition(0);
      if (P != nullptr && Count > 0) S.Write(P, Count);
    } else {
      S.SetSize(0);
    }
  } else {
    const int32_t Block = GetBlobBlockNumber();
    if (Present && Block > 0) {
      // The stored size comes from a row that may be damaged, so it is not
      // trusted with an allocation of its own: the stream starts empty with
      // room for up to 1 MB reserved, and the reader appends what the BLOB
      // really holds.
      const int32_t Stored = GetBlobSize();
      if (Stored < 0)
        RaiseDamagedStream(u"row", FormatEngineText(u"the BLOB size %s is negative", {IntToText(Stored)}));
      S.SetSize(0);
      S.SetCapacity(std::min(Stored, kBlobReserveLimit));
      if (Stored > 0) RowValues().ReadBlobStream(Block, S, Column().BlobCompression() > 0);
    } else {
      S.SetSize(0);
    }
  }
  FBlobStreamLoaded = true;
  RowValues().NoteStreamLoaded();
  S.SetPosition(0);
}

void TVODStaticRowValue::SaveBlobStream(int32_t RowVersion) {
  if (!IsLob(Column().DataType()) || !FBlobStreamLoaded || !Modified()) return;
  int32_t Block = GetBlobBlockNumber();
  int32_t StoredSize = 0;
  RowValues().WriteBlobStream(RowVersion, Block, *FBlobStream, Column().BlobCompression(), StoredSize);
  SetBlobBlockNumberImpl(Block);
  SetBlobSizeImpl(StoredSize);
}

void TVODStaticRowValue::UnloadBlobStream() {
  if (!FBlobStream || !FBlobStreamLoaded || Modified() || Column().ID() <= 0) return;
  FBlobStreamLoaded = false;
  FBlobStream->SetLoading(true);
  FBlobStream->SetSize(0);
  FBlobStream->SetLoading(false);
}

void TVODStaticRowValue::Renew() {
  TVODRowValue::Renew();
  // Reset keeps a stream it may not drop (a modified value's, or a value
  // of a column that is no table's); a new value has none loaded.
  if (!FBlobStream || !FBlobStreamLoaded) return;
  FBlobStreamLoaded = false;
  FBlobStream->SetLoading(true);
  FBlobStream->SetSize(0);
  FBlobStream->SetLoading(false);
}

// ======================================================= computed values

std::u16string TVODComputedRowValueExpr::GetTypeName() const {
  TVODComputedColumnExpr* Source = FRowValue->Column().ComputeExpr();
  return Source ? Source->TypeName() : std::u16string(u"expression");
}

TVODComputedRowValue::TVODComputedRowValue(TVODRowValues& Owner, TVODColumn& ColumnToUse)
    : TVODRowValue(Owner, ColumnToUse),
      FExpr(std::make_unique<TVODComputedRowValueExpr>(*this)),
      FValue(std::make_unique<TVODContainedRowExprValue>(Owner.CharacterSet())) {
  if (TVODComputedColumnExpr* Source = ColumnToUse.ComputeExpr()) FExpr->Assign(*Source, true);
  FValue->SetRaiseTruncationErrors(false);
  FValue->SetDataType(ColumnToUse.DataType());
  FValue->SetSubType(ColumnToUse.SubType());
  FValue->SetLength(ColumnToUse.Length());
  FValue->SetScale(ColumnToUse.Scale());
  FValue->SetCollation(Collation());
}

TVODComputedRowValue::~TVODComputedRowValue() = default;

void TVODComputedRowValue::SetEvaluated(bool Value) {
  if (FEvaluating || FLoading || Value == FEvaluated) return;
  FEvaluating = true;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } Guard{FEvaluating};
  if (Value) {
    RowValues().EvaluateComputedColumns(FExpr->Tokens(), FValue.get());
    FBlobPositioned = false;
  }
  FEvaluated = Value;
}

TVODMemoryStream* TVODComputedRowValue::PositionedStream() {
  TVODMemoryStream* S = Result().GetRawStream();
  if (!FBlobPositioned && S != nullptr) {
    S->SetPosition(0);
    FBlobPositioned = true;
  }
  return S;
}

bool TVODComputedRowValue::GetNull() { return Result().GetNull(); }
int32_t TVODComputedRowValue::GetSize() { return Result().GetSize(); }
int32_t TVODComputedRowValue::GetLength() { return Result().GetLength(); }
TVODMemoryStream* TVODComputedRowValue::GetRawStream() { return PositionedStream(); }
TVODMemoryStream* TVODComputedRowValue::GetBlobStream() { return PositionedStream(); }
std::u16string TVODComputedRowValue::GetRawString() { return Result().GetRawString(); }
std::string TVODComputedRowValue::GetRawAnsiString() { return Result().GetRawAnsiString(); }
std::u16string TVODComputedRowValue::GetRawUnicodeString() { return Result().GetRawUnicodeString(); }
const char* TVODComputedRowValue::GetRawAnsiBuffer(int32_t& Count) { return Result().GetRawAnsiBuffer(Count); }
const char16_t* TVODComputedRowValue::GetRawUnicodeBuffer(int32_t& Count) {
  return Result().GetRawUnicodeBuffer(Count);
}
TVODBytes TVODComputedRowValue::GetRawBytes() { return Result().GetRawBytes(); }
const uint8_t* TVODComputedRowValue::GetRawBytesBuffer(int32_t& Count) { return Result().GetRawBytesBuffer(Count); }
bool TVODComputedRowValue::GetRawBoolean() { return Result().GetRawBoolean(); }
int16_t TVODComputedRowValue::GetRawSmallInt() { return Result().GetRawSmallInt(); }
int32_t TVODComputedRowValue::GetRawInteger() { return Result().GetRawInteger(); }
int64_t TVODComputedRowValue::GetRawLargeInt() { return Result().GetRawLargeInt(); }
Currency TVODComputedRowValue::GetRawCurrency() { return Result().GetRawCurrency(); }
double TVODComputedRowValue::GetRawDouble() { return Result().GetRawDouble(); }

// A computed value takes data only while it is being loaded.
void TVODComputedRowValue::SetNullFlag(bool Value) {
  if (FLoading) FValue->SetNullFlag(Value);
}
void TVODComputedRowValue::SetSize(int32_t Value) {
  if (FLoading) FValue->SetSize(Value);
}
void TVODComputedRowValue::SetLength(int32_t Value) {
  if (FLoading) FValue->SetLength(Value);
}
void TVODComputedRowValue::SetRawString(std::u16string_view Value) {
  if (FLoading) FValue->SetRawString(Value);
}
void TVODComputedRowValue::SetRawAnsiString(std::string_view Value) {
  if (FLoading) FValue->SetRawAnsiString(Value);
}
void TVODComputedRowValue::SetRawUnicodeString(std::u16string_view Value) {
  if (FLoading) FValue->SetRawUnicodeString(Value);
}
void TVODComputedRowValue::SetRawBytes(const uint8_t* Value, int32_t Count) {
  if (FLoading) FValue->SetRawBytes(Value, Count);
}
void TVODComputedRowValue::SetRawStream(TVODStream* Stream, int32_t Size) {
  if (FLoading) FValue->SetRawStream(Stream, Size);
}
void TVODComputedRowValue::SetRawBoolean(bool Value) {
  if (FLoading) FValue->SetRawBoolean(Value);
}
void TVODComputedRowValue::SetRawSmallInt(int16_t Value) {
  if (FLoading) FValue->SetRawSmallInt(Value);
}
void TVODComputedRowValue::SetRawInteger(int32_t Value) {
  if (FLoading) FValue->SetRawInteger(Value);
}
void TVODComputedRowValue::SetRawLargeInt(int64_t Value) {
  if (FLoading) FValue->SetRawLargeInt(Value);
}
void TVODComputedRowValue::SetRawCurrency(Currency Value) {
  if (FLoading) FValue->SetRawCurrency(Value);
}
void TVODComputedRowValue::SetRawDouble(double Value) {
  if (FLoading) FValue->SetRawDouble(Value);
}

void TVODComputedRowValue::Save(TVODMemoryStream& Stream) { TVODValue::Save(Stream); }

void TVODComputedRowValue::Load(TVODMemoryStream& Stream) {
  FLoading = true;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } Guard{FLoading};
  FValue->Load(Stream);
  FEvaluated = true;
}

void TVODComputedRowValue::SetModified(bool Value) {
  SetEvaluated(false);
  TVODRowValue::SetModified(Value);
}

void TVODComputedRowValue::Reset() {
  SetEvaluated(false);
  TVODRowValue::Reset();
}

// ======================================================= TVODRowValues

TVODRowValues::TVODRowValues(int32_t CharacterSetToUse, TVODColumns& ColumnsToUse, bool CreateComputed)
    : TVODValues(CharacterSetToUse), FColumns(&ColumnsToUse), FCreateComputedColumns(CreateComputed) {}

// The values go before their block: the list's own clean-up would run
// after the block is given back.
TVODRowValues::~TVODRowValues() { FreeValues(); }

void TVODRowValues::TBlockFree::operator()(std::byte* Block) const noexcept { ::operator delete(Block); }

TVODValue* TVODRowValues::CreateValue(int32_t Index) {
  TVODColumn& Column = *FColumns->Column(Index);
  if (Column.Computed() && FCreateComputedColumns) return new TVODComputedRowValue(*this, Column);
  return new TVODStaticRowValue(*this, Column);
}

void TVODRowValues::CreateValues() {
  const int32_t N = FColumns->Count();
  SetCapacity(N);
  if (FValueBlock != nullptr || Count() != 0) {
    // Made once, by the constructor; any later call makes values alone.
    for (int32_t i = Count(); i < N; ++i) Add(CreateValue(i));
    return;
  }
  auto Computed = [&](int32_t i) { return FColumns->Column(i)->Computed() && FCreateComputedColumns; };
  size_t Bytes = 0;
  for (int32_t i = 0; i < N; ++i)
    Bytes += kValueWord + RoundToWord(Computed(i) ? sizeof(TVODComputedRowValue) : sizeof(TVODStaticRowValue));
  if (Bytes == 0) return;
  FValueBlock.reset(static_cast<std::byte*>(::operator new(Bytes)));
  std::byte* At = FValueBlock.get();
  for (int32_t i = 0; i < N; ++i) {
    *reinterpret_cast<uintptr_t*>(At) = kInBlock;
    void* Place = At + kValueWord;
    TVODColumn& Column = *FColumns->Column(i);
    // Each value joins the list as it is made: a constructor that throws
    // leaves the ones before it to the destructor.
    if (Computed(i)) {
      Add(new (Place) TVODComputedRowValue(*this, Column));
      At += kValueWord + RoundToWord(sizeof(TVODComputedRowValue));
    } else {
      Add(new (Place) TVODStaticRowValue(*this, Column));
      At += kValueWord + RoundToWord(sizeof(TVODStaticRowValue));
    }
  }
}

void TVODRowValues::SetBufferStream(TVODMemoryStream* Value) {
  if (Value == FBufferStream) return;
  FBufferStream = Value;
  Reset();
}

void TVODRowValues::SetModified(bool Value) {
  // Clearing a row of stored values that no value has marked since the
  // last full clear changes no flag: each value's modified flag is clear
  // (a value marks its row), and so is the flag it had before, which the
  // full clear set from it. Every row a cursor reads is cleared so; for a
  // row of forty columns the walk cost more than copying the row.
  if (!Value && !FModified && !FMayHaveLastModified && StoredOnly()) return;
  const bool WasMarked = FModified;
  // A stored value's SetModified(false), written out (a computed value's
  // also forgets its result): a row clears every value of each row it
  // inserts or posts.
  const bool Stored = StoredOnly();
  auto Clear = [Stored](TVODRowValue& V) {
    if (!Stored) {
      V.SetModified(false);
      return;
    }
    if (V.FSettingModified) return;
    V.FLastModified = V.FModified;
    V.FModified = false;
  };
  if (!Value && FFlaggedValid && Stored) {
    // Only the listed values can change; a value that keeps no flag leaves
    // the list.
    uint8_t Kept = 0;
    for (uint8_t i = 0; i < FFlaggedCount; ++i) {
      TVODRowValue* V = FFlagged[i];
      Clear(*V);
      if (V->LastModified())
        FFlagged[Kept++] = V;
      else
        V->FListed = false;
    }
    FFlaggedCount = Kept;
  } else if (Value) {
    const int32_t N = Count();
    // More values than the list holds: the list could not stay valid, so it
    // is given up at once and the next clear visits them all, instead of
    // listing each value marked here on the way to that.
    const bool Unlisted = Stored && N > kFlaggedSlots;
    if (Unlisted) ListChanged();
    for (int32_t i = 0; i < N; ++i) {
      TVODRowValue* V = this->Value(i);
      // A stored value that no other column reads, marked in place: every
      // value of a copied row is marked so.
      if (!Stored || IsReferenced(*V->FColumn)) {
        V->SetModified(true);
        continue;
      }
      if (V->FSettingModified) continue;
      V->FLastModified = V->FModified;
      V->FModified = true;
      if (!Unlisted) MarkModified(*V);
    }
  } else {
    // Every value, listed afresh as the clear leaves it.
    VisitAndRelist(Clear);
  }
  FModified = Value;
  // After a clear each value's previous flag is its flag before the clear,
  // set only where the row was marked.
  FMayHaveLastModified = Value || WasMarked;
}

bool TVODRowValues::ScanStoredOnly() {
  FStoredOnly = true;
  for (int32_t i = 0; i < Count() && FStoredOnly; ++i) FStoredOnly = typeid(*Items(i)) == typeid(TVODStaticRowValue);
  FScannedCount = Count();
  return FStoredOnly;
}

void TVODRowValues::Clear() {
  if (FBufferStream != nullptr && FBufferStream->Size() > 0)
    std::memset(FBufferStream->Memory(), 0, static_cast<size_t>(FBufferStream->Size()));
  Reset();
}

// A value marks its row whenever it becomes modified, so an unmarked row
// holds no modified value; a stored value's Reset then has nothing to do
// unless its BLOB stream was loaded (Reset's answer in line). Computed
// values (their result is evaluated again after a reset) always take the
// long way.
void TVODRowValues::ResetValues() {
  if (!FStreamLoaded && StoredOnly()) {
    // With no BLOB stream loaded a stored value's Reset only clears its
    // modified flag, which only a listed value can have set: a key row
    // marked in one or two of its columns at every find by key visited
    // them all. The values keep their place in the list (a listed value
    // may hold neither flag).
    if (FFlaggedValid) {
      for (uint8_t i = 0; i < FFlaggedCount; ++i) FFlagged[i]->FModified = false;
      FModified = false;
      return;
    }
    // Every value, listed afresh as the reset leaves it: set where its
    // previous flag is.
    VisitAndRelist([](TVODRowValue& V) { V.Reset(); });
    FModified = false;
    return;
  }
  for (int32_t i = 0; i < Count(); ++i) Value(i)->Reset();
  FModified = false;
}

void TVODRowValues::Renew() {
  for (int32_t i = 0; i < Count(); ++i) Value(i)->Renew();
  FModified = false;
  FMayHaveLastModified = true;
  FStreamLoaded = false;
}

void TVODRowValues::Add(TVODValue* Value) {
  FScannedCount = -1;
  ListChanged();
  TVODValues::Add(Value);
}

void TVODRowValues::Insert(int32_t InsertPos, TVODValue* Value) {
  FScannedCount = -1;
  ListChanged();
  TVODValues::Insert(InsertPos, Value);
}

void TVODRowValues::Delete(int32_t DeletePos) {
  FScannedCount = -1;
  ListChanged();
  TVODValues::Delete(DeletePos);
}

void TVODRowValues::DeleteAll() {
  FScannedCount = -1;
  ListChanged();
  TVODValues::DeleteAll();
}

void TVODRowValues::Assign(TVODValues& FromValues) {
  auto* From = dynamic_cast<TVODRowValues*>(&FromValues);
  if (From == nullptr) {
    TVODValues::Assign(FromValues);
    return;
  }
  AssignRow(*From);
}

void TVODRowValues::AssignUnmarked(TVODRowValues& From) {
  // Reset visits the listed values only while no BLOB stream is loaded,
  // and the clear after it only while the list holds every marked value.
  if (FStreamLoaded || !FFlaggedValid || !StoredOnly()) {
    AssignRow(From);
    SetModified(false);
    return;
  }
  // Reset clears the modified flags of a marked row; the clear then takes
  // each value's previous flag from its flag, unless the row holds no mark
  // and no previous flag, when both leave everything as it is.
  const bool WasMarked = FModified;
  if (WasMarked || FMayHaveLastModified) {
    uint8_t Kept = 0;
    for (uint8_t i = 0; i < FFlaggedCount; ++i) {
      TVODRowValue* V = FFlagged[i];
      if (WasMarked) V->FModified = false;
      if (!V->FSettingModified) {
        V->FLastModified = V->FModified;
        V->FModified = false;
      }
      if (V->FLastModified)
        FFlagged[Kept++] = V;
      else
        V->FListed = false;
    }
    FFlaggedCount = Kept;
    FModified = false;
    FMayHaveLastModified = false;
  }
  CopyBuffer(From);
}

void TVODRowValues::AssignRow(TVODRowValues& From) {
  Reset();
  CopyBuffer(From);
}

void TVODRowValues::CopyBuffer(TVODRowValues& From) {
  if (FBufferStream == nullptr || From.FBufferStream == nullptr) return;
  const int32_t Bytes = std::min(FBufferStream->Size(), From.FBufferStream->Size()) - kRowBufferHeaderSize;
  if (Bytes > 0)
    std::memcpy(FBufferStream->Memory() + kRowBufferHeaderSize, From.FBufferStream->Memory() + kRowBufferHeaderSize,
                static_cast<size_t>(Bytes));
}

namespace {

int32_t CompareValuePair(TVODValue& Mine, TVODValue& Theirs, int32_t PartialLength, bool CaseInsensitive) {
  const bool Text = IsText(Mine.DataType(), Mine.SubType());
  if (Text) return Mine.Compare(Theirs, PartialLength, CaseInsensitive, Mine.Collation());
  return Mine.Compare(Theirs, 0, false, 0);
}

}  // namespace

int32_t TVODRowValues::Compare(TVODValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive) {
  const int32_t N = std::min(Count(), ValuesToCompare.Count());
  for (int32_t i = 0; i < N; ++i) {
    if (FColumns->Column(i)->Hidden()) continue;
    const int32_t Partial = i == ValuesToCompare.Count() - 1 ? PartialLength : 0;
    const int32_t Result = CompareValuePair(*Value(i), *ValuesToCompare.Items(i), Partial, CaseInsensitive);
    if (Result != 0) return Result;
  }
  return 0;
}

int32_t TVODRowValues::Compare(TVODValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive,
                               TVODColumns& ColumnsToCompare) {
  const int32_t N = std::min(ColumnsToCompare.Count(), ValuesToCompare.Count());
  for (int32_t i = 0; i < N; ++i) {
    const int32_t Position = ColumnsToCompare.Column(i)->Position();
    if (Position < 0 || Position >= Count()) continue;
    const int32_t Partial = i == N - 1 ? PartialLength : 0;
    const int32_t Result = CompareValuePair(*Value(Position), *ValuesToCompare.Items(i), Partial, CaseInsensitive);
    if (Result != 0) return Result;
  }
  return 0;
}

void TVODRowValues::Save(TVODMemoryStream& Stream, bool StreamModified) {
  if (FBufferStream != nullptr && FBufferStream->Size() > kRowBufferHeaderSize)
    Stream.Write(FBufferStream->Memory() + kRowBufferHeaderSize, FBufferStream->Size() - kRowBufferHeaderSize);
  if (StreamModified)
    for (int32_t i = 0; i < Count(); ++i) Stream.WriteBoolean(Value(i)->Modified());
}

void TVODRowValues::Load(TVODMemoryStream& Stream, bool StreamModified) {
  Reset();
  if (FBufferStream != nullptr && FBufferStream->Size() > kRowBufferHeaderSize) {
    const int32_t Bytes = std::min(FBufferStream->Size() - kRowBufferHeaderSize, Stream.Available());
    if (Bytes > 0) Stream.Read(FBufferStream->Memory() + kRowBufferHeaderSize, Bytes);
  }
  if (!StreamModified) return;
  for (int32_t i = 0; i < Count(); ++i) {
    const bool Flag = Stream.ReadBoolean();
    TVODColumn* Column = FColumns->Column(i);
    if (Column->Computed() || Column->Generated()) continue;
    Value(i)->SetModified(Flag);
  }
}

void TVODRowValues::LoadBlobStreams() {
  if (!FColumns->HasBlobColumns()) return;
  TVODSelectedColumns& Blobs = FColumns->BlobColumns();
  for (int32_t i = 0; i < Blobs.Count(); ++i) Value(Blobs.Column(i)->Position())->LoadBlobStream();
}

void TVODRowValues::SaveBlobStreams(int32_t RowVersion) {
  if (!FColumns->HasBlobColumns()) return;
  TVODSelectedColumns& Blobs = FColumns->BlobColumns();
  for (int32_t i = 0; i < Blobs.Count(); ++i) Value(Blobs.Column(i)->Position())->SaveBlobStream(RowVersion);
}

void TVODRowValues::UnloadBlobStreams() {
  for (int32_t i = 0; i < Count(); ++i) Value(i)->UnloadBlobStream();
}

void TVODRowValues::SetBlobBlockNumbers(TVODRowValues& NewValues) {
  if (!FColumns->HasBlobColumns()) return;
  TVODSelectedColumns& Blobs = FColumns->BlobColumns();
  for (int32_t i = 0; i < Blobs.Count(); ++i) {
    const int32_t Position = Blobs.Column(i)->Position();
    Value(Position)->SetBlobBlockNumber(NewValues.Value(Position)->BlobBlockNumber());
  }
}

void TVODRowValues::ClearBlobBlockNumbers() {
  if (!FColumns->HasBlobColumns()) return;
  TVODSelectedColumns& Blobs = FColumns->BlobColumns();
  for (int32_t i = 0; i < Blobs.Count(); ++i) Value(Blobs.Column(i)->Position())->SetBlobBlockNumber(0);
}

// ======================================================= row locks

TVODRowLocks::TVODRowLocks(TVODRowLockNodes* Spare) : FSpare(Spare) {}

TVODRowLocks::~TVODRowLocks() = default;

// Row numbers start at 1; anything below is no row and is never kept.
void TVODRowLocks::Add(void* LockOwner, int32_t RowNumber, bool KeepTrans) {
  if (RowNumber < 1) return;
  if (FSpare == nullptr || FSpare->Empty()) {
    FLocks.try_emplace(RowNumber, LockOwner, KeepTrans);
    return;
  }
  const auto At = FLocks.lower_bound(RowNumber);
  if (At != FLocks.end() && At->first == RowNumber) return;
  TVODRowLockMap::node_type Node = FSpare->Take();
  Node.key() = RowNumber;
  Node.mapped() = TVODRowLock(LockOwner, KeepTrans);
  FLocks.insert(At, std::move(Node));
}

void TVODRowLocks::AddRowLock(int32_t RowNumber, const TVODRowLock* RowLockToAdd) {
  if (RowNumber < 1 || RowLockToAdd == nullptr) return;
  FLocks.insert_or_assign(RowNumber, *RowLockToAdd);
}

TVODRowLock* TVODRowLocks::MoveTo(int32_t RowNumber, TVODRowLocks& Target) {
  if (&Target == this) {
    const auto At = FLocks.find(RowNumber);
    return At == FLocks.end() ? nullptr : &At->second;
  }
  // Rows are mostly locked, and so parked, in ascending order: a row past
  // either end of the set is answered without a search, and one past the
  // end of Target goes there without one.
  if (FLocks.empty() || RowNumber > FLocks.rbegin()->first || RowNumber < FLocks.begin()->first) return nullptr;
  auto Node = FLocks.extract(RowNumber);
  if (Node.empty()) return nullptr;
  if (Target.FLocks.empty() || Target.FLocks.rbegin()->first < RowNumber)
    return &Target.FLocks.insert(Target.FLocks.end(), std::move(Node))->second;
  auto Placed = Target.FLocks.insert(std::move(Node));
  // Target held the row already: the moved lock takes its place.
  if (!Placed.inserted) Placed.position->second = Placed.node.mapped();
  return &Placed.position->second;
}

bool TVODRowLocks::Find(int32_t RowNumber) const { return FLocks.count(RowNumber) != 0; }

bool TVODRowLocks::Find(int32_t RowNumber, TVODRowLock*& RowLock) const {
  const auto At = FLocks.find(RowNumber);
  RowLock = At == FLocks.end() ? nullptr : const_cast<TVODRowLock*>(&At->second);
  return At != FLocks.end();
}

bool TVODRowLocks::FindNext(int32_t& RowNumber) const {
  const auto At = FLocks.upper_bound(RowNumber);
  if (At == FLocks.end()) return false;
  RowNumber = At->first;
  return true;
}

bool TVODRowLocks::FindNext(int32_t& RowNumber, TVODRowLock*& RowLock) const {
  const auto At = FLocks.upper_bound(RowNumber);
  if (At == FLocks.end()) {
    RowLock = nullptr;
    return false;
  }
  RowNumber = At->first;
  RowLock = const_cast<TVODRowLock*>(&At->second);
  return true;
}

void TVODRowLocks::AppendRows(std::vector<int32_t>& Rows) const {
  Rows.reserve(Rows.size() + FLocks.size());
  for (const auto& Each : FLocks) Rows.push_back(Each.first);
}

void TVODRowLocks::Delete(int32_t RowNumber) { Remove(RowNumber); }

void TVODRowLocks::Remove(int32_t RowNumber) {
  if (FSpare == nullptr || !FSpare->Wants()) {
    FLocks.erase(RowNumber);
    return;
  }
  TVODRowLockMap::node_type Node = FLocks.extract(RowNumber);
  if (!Node.empty()) FSpare->Keep(std::move(Node));
}

void TVODRowLocks::RemoveFrom(int32_t RowNumber) { FLocks.erase(FLocks.lower_bound(RowNumber), FLocks.end()); }

void TVODRowLocks::RemoveAll() {
  if (FSpare != nullptr)
    while (!FLocks.empty() && FSpare->Wants()) FSpare->Keep(FLocks.extract(FLocks.begin()));
  FLocks.clear();
}
