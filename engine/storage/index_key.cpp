/*
 * Lays out index entries as bytes and reads, writes, compares and walks them in place in a page
 * buffer. A layout derived from the index gives each column a slot that starts with a presence
 * byte. A page key's value objects hold no data of their own: they find their slot through the
 * owning key's current offset, so the key needs a page and a position before they are touched, and
 * moving it changes what they refer to. A search captures the sought values once in a probe, then
 * halves a key range, comparing simple slots in line and sending the rest through the general
 * value comparison.
 */
#include "engine/storage/index_key.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <typeinfo>

#include "engine/catalog/columns.h"
#include "engine/catalog/indexes.h"
#include "engine/foundation/arith.h"
#include "engine/foundation/char_sets.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/sparse_bitmap.h"
#include "engine/storage/index_page.h"

namespace {

// Slots follow each other without padding, so a number may start at an odd address. Copying its
// bytes avoids the misaligned access that a cast pointer would make.
template <typename T>
T Get(const uint8_t* P) {
  T Value;
  std::memcpy(&Value, P, sizeof(T));
  return Value;
}

template <typename T>
void Put(uint8_t* P, T Value) {
  std::memcpy(P, &Value, sizeof(T));
}

}  // namespace

// ======================================================= TVODIndexKeyLayout

TVODIndexKeyLayout TVODIndexKeyLayout::Build(TVODIndex& Index, int32_t CharacterSet) {
  TVODIndexKeyLayout Layout;
  // Decided first because a text index is never treated as having unique keys, and because its
  // layout is made up below instead of being read from source columns.
  Layout.TextIndex = Index.IndexType() == kTextIndexType;
  // The primary key index (type 1) has unique keys whether or not the
  // catalog object was validated yet.
  Layout.UniqueKeys = (Index.UniqueKeys() || Index.IndexType() == 1) && !Layout.TextIndex;
  TVODIndexColumns& IndexColumns = Index.IndexColumns();
  if (Layout.TextIndex) {
    // A text index has a single variable-length character slot for the word, whatever the number
    // of index columns. Only collation and direction come from the first index column, if there is
    // one.
    Column C;
    C.DataType = kTypeChar;
    C.SubType = kSubTypeVariable;
    C.Length = Index.TextWordLength();
    // The 2 extra bytes hold the character count ahead of the text. With 2-byte characters and a
    // word length of 30 the size is 62, and KeySize below becomes 63 with the presence byte.
    C.Size = CharacterSetCharSize(CharacterSet) * C.Length + 2;
    if (IndexColumns.Count() > 0) {
      C.Collation = IndexColumns.IndexColumn(0)->Collation();
      C.Descending = IndexColumns.IndexColumn(0)->Descending();
    }
    Layout.Columns.push_back(C);
    Layout.KeySize = C.Size + 1;
    return Layout;
  }
  int32_t Offset = 0;
  for (int32_t i = 0; i < IndexColumns.Count(); ++i) {
    TVODIndexColumn* IC = IndexColumns.IndexColumn(i);
    TVODColumn* Source = IC->SourceColumn();
    // An index column without a source column gets no slot, so positions in the layout can be
    // lower than positions in the index's column list.
    if (Source == nullptr) continue;
    Column C;
    C.Source = Source;
    C.DataType = Source->DataType();
    C.SubType = Source->SubType();
    C.Scale = Source->Scale();
    C.Collation = IC->Collation();
    C.Descending = IC->Descending();
    // The offset is that of the presence byte; the data starts one byte later. Slots lie end to
    // end, so index sizes of 5 and 9 give offsets 0 and 5 and a KeySize of 14.
    C.Offset = Offset;
    C.Length = Source->Length();
    C.Size = Source->Size();
    Offset += Source->IndexSize();
    Layout.Columns.push_back(C);
  }
  Layout.KeySize = Offset;
  return Layout;
}

// ======================================================= TVODIndexKeyValues

TVODIndexKeyValues::TVODIndexKeyValues(int32_t CharacterSetToUse, TVODIndex* Index)
    : TVODKeyValues(CharacterSetToUse), FOwnerIndex(Index) {
  // Without an index the layout is left as constructed, and the collation and direction lookups
  // below then answer from its column list alone.
  if (Index != nullptr) FLayout = TVODIndexKeyLayout::Build(*Index, CharacterSetToUse);
}

void TVODIndexKeyValues::Clear() {
  // Only the values within the current count are set to null. Those behind a partial key's count
  // keep their content and show it again if the count is raised.
  for (int32_t i = 0; i < FCount; ++i) Items(i)->SetNull(true);
  FRowID = 0;
}

// A position past the layout's columns gets collation 0. Only the upper bound is tested, so Index
// must not be negative.
int32_t TVODIndexKeyValues::GetColumnCollation(int32_t Index) {
  return Index < static_cast<int32_t>(FLayout.Columns.size()) ? FLayout.Columns[static_cast<size_t>(Index)].Collation
                                                              : 0;
}

bool TVODIndexKeyValues::GetColumnDescending(int32_t Index) {
  return Index < static_cast<int32_t>(FLayout.Columns.size()) &&
         FLayout.Columns[static_cast<size_t>(Index)].Descending;
}

// ============================================== TVODContainedIndexKeyValues

TVODContainedIndexKeyValues::TVODContainedIndexKeyValues(int32_t CharacterSetToUse, TVODIndex* Index)
    : TVODIndexKeyValues(CharacterSetToUse, Index) {
  // The base constructor has already built the layout, which the loop relies on. The values are
  // allocated here and belong to this object.
  FOwnsValues = true;
  for (const TVODIndexKeyLayout::Column& C : FLayout.Columns) {
    auto* Value = new TVODContainedIndexKeyValue(CharacterSetToUse);
    Value->SetDataType(C.DataType);
    Value->SetSubType(C.SubType);
    // Only character and byte columns take a declared length; the other types have their width
    // fixed by the type.
    if (C.DataType == kTypeChar || C.DataType == kTypeByte) Value->SetLength(C.Length);
    Value->SetScale(C.Scale);
    Value->SetCollation(C.Collation);
    Value->SetRaiseTruncationErrors(false);
    Add(Value);
  }
}

TVODContainedIndexKeyValues::~TVODContainedIndexKeyValues() {
  // Every owned value is freed, also those beyond a partial key's count.
  SetCount(ColumnCount());
}

// Makes a partial key, or a full one again, without freeing or creating values. With a
// ColumnCount() of 3, a request for 5 gives 3 and one for -1 gives 0.
void TVODContainedIndexKeyValues::SetValueCount(int32_t Value) {
  SetCount(std::clamp(Value, 0, ColumnCount()));
}

void TVODContainedIndexKeyValues::Assign(TVODValues& FromValues) {
  if (&FromValues == this) return;
  // The count follows the source, so assigning two values to a three-column key leaves a two-value
  // partial key. Source values beyond this key's columns are not read.
  SetValueCount(FromValues.Count());
  for (int32_t i = 0; i < FCount; ++i) Items(i)->Assign(*FromValues.Items(i));
  // Only key values carry a row ID. After an assignment from any other kind of values the previous
  // row ID stays in place.
  if (auto* Key = dynamic_cast<TVODKeyValues*>(&FromValues)) SetRowID(Key->RowID());
}

// ======================================================== TVODIndexKeyValue

TVODIndexKeyValue::TVODIndexKeyValue(TVODIndexKey& Owner, const TVODIndexKeyLayout::Column& Column,
                                     int32_t Position)
    : TVODValue(Owner.CharacterSet()), FIndexKey(&Owner), FColumn(&Column), FKeyPosition(Position) {
  SetDataType(Column.DataType);
  SetSubType(Column.SubType);
  SetScale(Column.Scale);
  SetCollation(Column.Collation);
}

// Numbers and dates are never fixed in this sense, although their width is constant: the test is
// about slots that hold units without a count in front.
bool TVODIndexKeyValue::IsFixed() const {
  return FColumn->SubType != kSubTypeVariable && (FDataType == kTypeChar || FDataType == kTypeByte);
}

// Worked out anew on each call from the owner's page and offset. A pointer obtained here must not
// be kept across a move of the key.
uint8_t* TVODIndexKeyValue::Data() { return FIndexKey->EntryData() + FColumn->Offset + 1; }

template <typename T>
T TVODIndexKeyValue::Read() {
  return Get<T>(Data());
}

template <typename T>
void TVODIndexKeyValue::Write(T Value) {
  Put<T>(Data(), Value);
}

// The byte ahead of the data is 0 for null and nonzero for a value, so an entry filled with zeros
// reads as null in each column.
bool TVODIndexKeyValue::GetNull() { return Data()[-1] == 0; }

void TVODIndexKeyValue::Assign(TVODValue& FromValue) {
  // When both sides store the same units, they can be copied without converting. For 2-byte
  // characters the code page plays no part; for 1-byte characters it has to match as well.
  const bool SameText = FDataType == kTypeChar && FromValue.DataType() == kTypeChar &&
                        FromValue.CharacterSet() == FCharacterSet &&
                        (CharSize() == 2 || FromValue.CodePage() == FCodePage);
  if (!SameText || FromValue.Null()) {
    TVODValue::Assign(FromValue);
    return;
  }
  // WriteUnits leaves the presence byte alone, so it is set here. Without it, text copied over a
  // null slot would still read as null.
  SetNullFlag(false);
  int32_t Count = 0;
  const void* Units = CharSize() == 2 ? static_cast<const void*>(FromValue.GetRawUnicodeBuffer(Count))
                                      : static_cast<const void*>(FromValue.GetRawAnsiBuffer(Count));
  if (Units == nullptr) {
    // The holder keeps no buffer of its characters: the general way.
    TVODValue::Assign(FromValue);
    return;
  }
  WriteUnits(static_cast<const uint8_t*>(Units), Count);
}

// Marking a slot null leaves its data bytes as they were; readers have to look at the presence
// byte before they trust the data.
void TVODIndexKeyValue::SetNullFlag(bool Value) { Data()[-1] = Value ? 0 : 1; }

// Finds the stored units of a character or byte slot without copying. The count is in characters
// or bytes by type, the pointer leads into the page and may be odd, and other types give a null
// pointer and a count of 0.
const uint8_t* TVODIndexKeyValue::Span(int32_t& Count) {
  const uint8_t* P = Data();
  const int32_t Length = FColumn->Length;
  if (FDataType == kTypeChar) {
    if (IsFixed()) {
      // Text written short into a key is zero-padded while the same text in
      // a row is blank-padded: reading up to the first NUL makes both the
      // same value, so one value never sorts as two keys.
      int32_t N = 0;
      if (CharSize() == 1) {
        const void* Nul = std::memchr(P, 0, static_cast<size_t>(Length));
        N = Nul ? static_cast<int32_t>(static_cast<const uint8_t*>(Nul) - P) : Length;
      } else {
        while (N < Length && (P[2 * N] | P[2 * N + 1]) != 0) ++N;
      }
      Count = N;
      return P;
    }
    // The stored count is limited to the column's length, which keeps the read inside the slot
    // whatever the two count bytes hold.
    Count = std::min<int32_t>(Get<uint16_t>(P), Length);
    return P + 2;
  }
  if (FDataType == kTypeByte) {
    // In a fixed byte slot zeros can be data, so there is no search for an end: the full declared
    // length is reported, including the zeros that padded a short value.
    if (IsFixed()) {
      Count = Length;
      return P;
    }
    Count = std::min<int32_t>(Get<uint16_t>(P), Length);
    return P + 2;
  }
  Count = 0;
  return nullptr;
}

int32_t TVODIndexKeyValue::GetLength() {
  if (FDataType != kTypeChar && FDataType != kTypeByte) return 0;
  // For a fixed slot this is the declared length, not the number of units Span finds. The text AB
  // in a fixed slot of 5 characters gives 5 here and 2 there.
  if (IsFixed()) return FColumn->Length;
  return std::min<int32_t>(Get<uint16_t>(Data()), FColumn->Length);
}

std::u16string TVODIndexKeyValue::GetRawString() {
  if (FDataType != kTypeChar) return {};
  int32_t Count = 0;
  const uint8_t* P = Span(Count);
  if (CharSize() == 1) return AnsiToUnicodeText(std::string_view(reinterpret_cast<const char*>(P), Count), FCodePage);
  std::u16string Result(static_cast<size_t>(Count), u'\0');
  // Copied as bytes because the slot's address may not be aligned for 16-bit characters.
  if (Count > 0) std::memcpy(Result.data(), P, static_cast<size_t>(Count) * 2);
  return Result;
}

std::string TVODIndexKeyValue::GetRawAnsiString() {
  if (FDataType != kTypeChar) return {};
  if (CharSize() == 1) {
    int32_t Count = 0;
    const uint8_t* P = Span(Count);
    return std::string(reinterpret_cast<const char*>(P), static_cast<size_t>(Count));
  }
  return UnicodeToAnsiText(GetRawString(), FCodePage);
}

// The characters are handed out where they lie in the page, with no terminator promised: a full
// fixed slot is followed directly by the next slot. Callers must go by Count.
const char* TVODIndexKeyValue::GetRawAnsiBuffer(int32_t& Count) {
  if (FDataType != kTypeChar || CharSize() != 1) {
    Count = 0;
    return nullptr;
  }
  return reinterpret_cast<const char*>(Span(Count));
}

const char16_t* TVODIndexKeyValue::GetRawUnicodeBuffer(int32_t& Count) {
  if (FDataType != kTypeChar || CharSize() != 2) {
    Count = 0;
    return nullptr;
  }
  const uint8_t* P = Span(Count);
  // Entries sit at odd offsets as often as not; only a misaligned slot
  // costs a copy.
  if ((reinterpret_cast<uintptr_t>(P) & 1) == 0) return reinterpret_cast<const char16_t*>(P);
  // The scratch buffer belongs to this value and is overwritten by its next misaligned read, so a
  // result must be used up before asking again.
  FUnicodeScratch.resize(static_cast<size_t>(Count));
  if (Count > 0) std::memcpy(FUnicodeScratch.data(), P, static_cast<size_t>(Count) * 2);
  return FUnicodeScratch.data();
}

// Gives the count in bytes, not characters, and never copies to align. TVODProbeValues relies on
// both when it halves the count and takes the units from where they stand.
const uint8_t* TVODIndexKeyValue::GetRawBytesBuffer(int32_t& Count) {
  const uint8_t* P = Span(Count);
  if (FDataType == kTypeChar) Count *= CharSize();
  return P;
}

TVODBytes TVODIndexKeyValue::GetRawBytes() {
  int32_t Count = 0;
  const uint8_t* P = GetRawBytesBuffer(Count);
  return P ? TVODBytes(P, P + Count) : TVODBytes();
}

// These readers take as many bytes as the requested type has and check neither the column's type
// nor the presence byte. The caller must ask for the slot's own type and test for null first.
bool TVODIndexKeyValue::GetRawBoolean() { return Read<uint8_t>() != 0; }
int16_t TVODIndexKeyValue::GetRawSmallInt() { return Read<int16_t>(); }
int32_t TVODIndexKeyValue::GetRawInteger() { return Read<int32_t>(); }
int64_t TVODIndexKeyValue::GetRawLargeInt() { return Read<int64_t>(); }
Currency TVODIndexKeyValue::GetRawCurrency() { return Currency::FromRaw(Read<int64_t>()); }
double TVODIndexKeyValue::GetRawDouble() { return Read<double>(); }

// The writers put down only the data bytes. The presence byte is set apart through SetNullFlag,
// and the type must match the slot, since a wider one would run into the next column.
void TVODIndexKeyValue::SetRawBoolean(bool Value) { Write<uint8_t>(Value ? 1 : 0); }
void TVODIndexKeyValue::SetRawSmallInt(int16_t Value) { Write(Value); }
void TVODIndexKeyValue::SetRawInteger(int32_t Value) { Write(Value); }
void TVODIndexKeyValue::SetRawLargeInt(int64_t Value) { Write(Value); }
// A decimal key holds the column's scale, whatever scale the value had.
void TVODIndexKeyValue::SetRawCurrency(Currency Value) { Write<int64_t>(RoundCurrency(Value, FScale).Raw()); }
void TVODIndexKeyValue::SetRawDouble(double Value) { Write(Value); }

// Stores text or bytes that are already in the slot's encoding. Count is in units, and whatever
// exceeds the column's length is cut without an error.
void TVODIndexKeyValue::WriteUnits(const uint8_t* Units, int32_t Count) {
  const int32_t Unit = FDataType == kTypeChar ? CharSize() : 1;
  const int32_t Length = FColumn->Length;
  const int32_t N = std::clamp(Count, 0, Length);
  uint8_t* P = Data();
  if (IsFixed()) {
    if (N > 0) std::memcpy(P, Units, static_cast<size_t>(N * Unit));
    // The rest of a fixed slot is zeroed so that no tail of an older value is read back. For 3
    // characters of 2 bytes in a slot of 5, 6 bytes are copied and 4 cleared.
    std::memset(P + N * Unit, 0, static_cast<size_t>((Length - N) * Unit));
    return;
  }
  // A variable slot starts with its unit count in 2 bytes. Bytes behind the new text may still be
  // those of a longer earlier value; readers stop at the count.
  Put<uint16_t>(P, static_cast<uint16_t>(N));
  if (N > 0) std::memcpy(P + 2, Units, static_cast<size_t>(N * Unit));
}

void TVODIndexKeyValue::SetRawString(std::u16string_view Value) {
  if (FDataType != kTypeChar) return;
  if (CharSize() == 1) {
    // Converted before it is measured, because the slot's length counts characters of its own code
    // page.
    std::string Ansi = UnicodeToAnsiText(Value, FCodePage);
    WriteUnits(reinterpret_cast<const uint8_t*>(Ansi.data()), static_cast<int32_t>(Ansi.size()));
    return;
  }
  WriteUnits(reinterpret_cast<const uint8_t*>(Value.data()), static_cast<int32_t>(Value.size()));
}

void TVODIndexKeyValue::SetRawAnsiString(std::string_view Value) {
  if (FDataType != kTypeChar) return;
  if (CharSize() == 1) {
    WriteUnits(reinterpret_cast<const uint8_t*>(Value.data()), static_cast<int32_t>(Value.size()));
    return;
  }
  SetRawString(AnsiToUnicodeText(Value, FCodePage));
}

void TVODIndexKeyValue::SetRawBytes(const uint8_t* Value, int32_t Count) {
  // A null pointer is taken as an empty value, so WriteUnits never copies from it.
  if (Value == nullptr) Count = 0;
  if (FDataType == kTypeChar) {
    // The byte count becomes whole characters and a leftover byte is dropped: 7 bytes at 2 bytes a
    // character store 3 characters.
    WriteUnits(Value, Count / CharSize());
    return;
  }
  if (FDataType == kTypeByte) WriteUnits(Value, Count);
}

// ============================================================= TVODIndexKey

TVODIndexKey::TVODIndexKey(int32_t CharacterSetToUse, TVODIndex* Index)
    : TVODKeyValues(CharacterSetToUse), FOwnerIndex(Index) {
  FOwnsValues = true;
  if (Index != nullptr) FLayout = TVODIndexKeyLayout::Build(*Index, CharacterSetToUse);
  CreateValues();
}

TVODIndexKey::TVODIndexKey(int32_t CharacterSetToUse, const TVODIndexKeyLayout& Layout, TVODIndex* Index)
    : TVODKeyValues(CharacterSetToUse), FOwnerIndex(Index), FLayout(Layout) {
  FOwnsValues = true;
  CreateValues();
}

void TVODIndexKey::CreateValues() {
  // Each value keeps a pointer to its layout column and to this key. The column vector must
  // therefore not be resized or replaced once the values exist.
  for (size_t i = 0; i < FLayout.Columns.size(); ++i)
    Add(new TVODIndexKeyValue(*this, FLayout.Columns[i], static_cast<int32_t>(i)));
  // Runs parallel to the layout's columns: entry i condenses what a comparison needs to know of
  // column i, so that searching does not work it out again for each entry.
  FSlotKinds.resize(FLayout.Columns.size());
  for (size_t i = 0; i < FLayout.Columns.size(); ++i) {
    const TVODIndexKeyLayout::Column& C = FLayout.Columns[i];
    TSlotKind& K = FSlotKinds[i];
    K.DataType = C.DataType;
    switch (C.DataType) {
      case kTypeChar:
        // Text in an ANSI character set gets no in-line kind and is compared through the value
        // objects. TVODProbeValues::Read likewise never marks such text as ready.
        if (!IsAnsi(FCharacterSet)) K.Kind = TSlotKind::Text;
        break;
      case kTypeBoolean: K.Kind = TSlotKind::Boolean; break;
      case kTypeSmallInt: K.Kind = TSlotKind::Int16; break;
      case kTypeInteger:
      case kTypeDate:
      case kTypeTime:
      case kTypeYearMonthInterval: K.Kind = TSlotKind::Int32; break;
      case kTypeBigInt:
      case kTypeTimeStamp:
      case kTypeDayTimeInterval:
      case kTypeDecimal: K.Kind = TSlotKind::Int64; break;
      case kTypeFloat: K.Kind = TSlotKind::Float; break;
      default: break;
    }
    // Unlike IsFixed this does not test the data type, as the in-line comparison looks at it for
    // Text slots only.
    K.Fixed = C.SubType != kSubTypeVariable;
    // Without a locale CompareBufferCollated compares plainly, case-blind
    // when the collation says so.
    K.Plain = (C.Collation & ~kCollationFlagsMask) == 0;
    K.IgnoreCase = IsFlagSet(C.Collation, kCollationIgnoreCaseBit);
    // Text under a locale stays out, because its comparison needs the collator and aligned
    // characters; CompareColumn deals with it.
    K.Quick = K.Kind != TSlotKind::General && (K.Kind != TSlotKind::Text || K.Plain);
  }
}

uint8_t* TVODIndexKey::EntryData() { return FIndexPage->Buffer() + FPageOffset; }

// Recomputes both page offsets from the key and row index. Direct changes to either index need
// this call, except in Next and Prior, which move the offsets along themselves.
void TVODIndexKey::Reposition() {
  FPageOffset = FIndexPage->KeyOffset(FKeyIndex);
  if (FLayout.UniqueKeys) {
    // Offset 0 stands for no separate row entry; RowID and Clear test for it.
    FRowIDPageOffset = 0;
    return;
  }
  // A key index beyond the end is cut to the key count, so that a position behind the last key
  // still asks the page for a row index within its range.
  const int32_t K = std::min(FKeyIndex, FIndexPage->KeyCount());
  FRowIDPageOffset = FIndexPage->RowOffset(FIndexPage->FirstRowIndex(K) + FRowIndex);
}

// With unique keys the number directly follows the key's bytes in the entry. Otherwise it sits in
// the row entry, 4 bytes in, behind the row ID.
int32_t TVODIndexKey::Number() {
  if (FLayout.UniqueKeys) return Get<int32_t>(EntryData() + FLayout.KeySize);
  return Get<int32_t>(FIndexPage->Buffer() + FRowIDPageOffset + 4);
}

void TVODIndexKey::SetNumber(int32_t Value) {
  if (FLayout.UniqueKeys)
    Put<int32_t>(EntryData() + FLayout.KeySize, Value);
  else
    Put<int32_t>(FIndexPage->Buffer() + FRowIDPageOffset + 4, Value);
}

int32_t TVODIndexKey::RowCount() {
  if (FLayout.UniqueKeys) return 1;
  // Where keys can repeat, one entry stands for all rows with that key, and the 2 bytes after the
  // key's bytes count them.
  return Get<uint16_t>(EntryData() + FLayout.KeySize);
}

void TVODIndexKey::SetRowCount(int32_t Value) {
  if (FLayout.UniqueKeys) return;
  // The field has 16 bits, so the count must stay between 0 and 65535.
  Put<uint16_t>(EntryData() + FLayout.KeySize, static_cast<uint16_t>(Value));
}

void TVODIndexKey::IncRowCount(int32_t By) { SetRowCount(static_cast<uint16_t>(RowCount() + By)); }

void TVODIndexKey::DecRowCount(int32_t By) { SetRowCount(static_cast<uint16_t>(RowCount() - By)); }

// ------------------------------------------------------- TVODProbeValues

namespace {

template <typename T>
int32_t Order(T A, T B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}

// Characters stored in a text slot (Slot at its presence byte): a fixed
// slot up to its first NUL (see TVODIndexKeyValue::Span), a variable one
// its count.
[[gnu::always_inline]] inline const uint8_t* TextUnits(const uint8_t* Slot, bool Fixed, int32_t Length,
                                                       int32_t& Count) {
  // Slot points at the presence byte, unlike the pointer from TVODIndexKeyValue::Data, so the data
  // is one further on.
  const uint8_t* P = Slot + 1;
  if (!Fixed) {
    Count = std::min<int32_t>(Get<uint16_t>(P), Length);
    return P + 2;
  }
  int32_t N = 0;
  // Four characters are tested at a time. This needs the first character in the lowest bits of the
  // word, which holds on little-endian machines; others use the plain loop alone.
  if constexpr (std::endian::native == std::endian::little) {
    for (; N + 4 <= Length; N += 4) {
      // For the units A, B, NUL, C the NUL is unit 2 and its flag is bit 47. The 47 zero bits
      // below it divided by 16 give 2, so the count is N + 2.
      const uint64_t Units = Get<uint64_t>(P + 2 * N);
      // The lowest flagged unit is the first NUL: a borrow only runs upwards.
      const uint64_t Zero = (Units - 0x0001000100010001ull) & ~Units & 0x8000800080008000ull;
      if (Zero != 0) {
        Count = N + std::countr_zero(Zero) / 16;
        return P;
      }
    }
  }
  while (N < Length && (P[2 * N] | P[2 * N + 1]) != 0) ++N;
  // The loop above has covered what did not fill a group of four: a slot of 10 characters is read
  // as two groups and then two single units.
  Count = N;
  return P;
}

}  // namespace

// Loads one value into a plain record for comparing. Ready set to false sends the column to the
// general comparison. A null of a supported type stays ready, since its flag alone settles the
// order.
void TVODProbeValues::Read(TVODValue& Value, Column& C, bool InPlace) {
  C.DataType = Value.DataType();
  C.CharacterSet = Value.CharacterSet();
  C.Null = Value.NullFlag();
  C.Ready = true;
  C.Chars = nullptr;
  C.Count = 0;
  C.Integer = 0;
  C.Float = 0;
  switch (C.DataType) {
    case kTypeChar:
      if (IsAnsi(C.CharacterSet)) {
        C.Ready = false;
      } else if (!C.Null) {
        // In place the characters are taken at whatever address they have, so this is for
        // comparisons that tolerate a misaligned pointer. It falls through to the aligned buffer
        // if the value has no bytes to show.
        if (InPlace) {
          int32_t Bytes = 0;
          const uint8_t* Units = Value.GetRawBytesBuffer(Bytes);
          if (Units != nullptr && Bytes >= 0) {
            C.Chars = reinterpret_cast<const char16_t*>(Units);
            C.Count = Bytes / 2;
            return;
          }
        }
        C.Chars = Value.GetRawUnicodeBuffer(C.Count);
        // A holder without a buffer of its characters compares the general way.
        if (C.Chars == nullptr) C.Ready = false;
      }
      return;
    case kTypeBoolean:
      if (!C.Null) C.Integer = Value.RawBoolean() ? 1 : 0;
      return;
    case kTypeSmallInt:
      if (!C.Null) C.Integer = Value.RawSmallInt();
      return;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      // Narrow integers are widened into the shared 64-bit field. The comparison narrows them back
      // without loss, because it runs only when both data types are the same.
      if (!C.Null) C.Integer = Value.RawInteger();
      return;
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval:
      if (!C.Null) C.Integer = Value.RawLargeInt();
      return;
    case kTypeDecimal:
      if (!C.Null) C.Integer = Value.RawCurrency().Raw();
      return;
    case kTypeFloat:
      if (!C.Null) C.Float = Value.RawDouble();
      return;
    default: C.Ready = false; return;
  }
}

TVODProbeValues::TVODProbeValues(TVODValues& Values) : FValues(&Values) {
  // Only the first kMaxColumns values are captured. Compare and Halve check the full count and
  // read the values themselves when there are more.
  FCount = std::min(Values.Count(), kMaxColumns);
  int32_t Used = 0;
  for (int32_t I = 0; I < FCount; ++I) {
    TVODValue& Value = *Values.Items(I);
    Column& C = FColumns[I];
    // Numbers end up inside the column record, a null needs no characters, and ANSI text is marked
    // not ready, so none of these takes up room in the text buffer.
    if (Value.DataType() != kTypeChar || IsAnsi(Value.CharacterSet()) || Value.NullFlag()) {
      Read(Value, C);
      continue;
    }
    // UTF-16 text is copied, as the holder's buffer may be a page the
    // search is about to let go of: from the holder's bytes, which are its
    // characters as they stand (a row's aligned copy of its characters
    // would be a second copy). Text too long for the room compares the
    // general way.
    C.Ready = true;
    C.Null = false;
    C.DataType = kTypeChar;
    C.CharacterSet = Value.CharacterSet();
    C.Integer = 0;
    C.Float = 0;
    int32_t Bytes = 0;
    const uint8_t* Units = Value.GetRawBytesBuffer(Bytes);
    C.Count = Bytes / 2;
    C.Chars = FRoom + Used;
    // A text that does not fit is skipped without using up room, so a shorter one in a later
    // column may still fit. With 10 units left, a text of 12 is marked not ready and a following
    // one of 8 is copied.
    if (Units == nullptr || Bytes < 0 || C.Count > kRoomUnits - Used) {
      C.Ready = false;
      continue;
    }
    if (C.Count > 0) std::memcpy(FRoom + Used, Units, static_cast<size_t>(C.Count) * 2);
    Used += C.Count;
  }
}

// A slot of a kind compared in line (plain text, Boolean, integers,
// decimals, dates and times, floats) with a probe column of its own type
// and character set: every probed entry of a search comes this way, and a
// call per column cost a fifth of the comparison.
[[gnu::always_inline]] inline int32_t TVODIndexKey::CompareQuickSlot(const TSlotKind& Slot,
                                                                    const TVODIndexKeyLayout::Column& Column,
                                                                    const uint8_t* Data,
                                                                    const TVODProbeValues::Column& Theirs,
                                                                    int32_t PartialLength, bool CaseInsensitive) {
  const bool MineNull = Data[0] == 0;
  // Null ranks below any value, and two nulls are equal. The callers turn the sign for a
  // descending column, which places nulls last there.
  if (MineNull || Theirs.Null) return MineNull && Theirs.Null ? 0 : (MineNull ? -1 : 1);
  switch (Slot.Kind) {
    case TSlotKind::Text: {
      int32_t Count = 0;
      const uint8_t* Units = TextUnits(Data, Slot.Fixed, Column.Length, Count);
      return CompareStoredUnitsPlain(Units, Count, Theirs.Chars, Theirs.Count, PartialLength,
                                     CaseInsensitive || Slot.IgnoreCase);
    }
    // Any nonzero byte counts as true, so both sides are reduced to 0 or 1 before they are
    // ordered.
    case TSlotKind::Boolean: return Order<int>(Data[1] != 0, Theirs.Integer != 0);
    case TSlotKind::Int16: return Order(Get<int16_t>(Data + 1), static_cast<int16_t>(Theirs.Integer));
    case TSlotKind::Int32: return Order(Get<int32_t>(Data + 1), static_cast<int32_t>(Theirs.Integer));
    case TSlotKind::Int64: return Order(Get<int64_t>(Data + 1), Theirs.Integer);
    case TSlotKind::Float: return Order(Get<double>(Data + 1), Theirs.Float);
    default: return 0;
  }
}

// Decides whether a slot can skip the value objects. Numbers need only the same data type; text
// must share the character set too, as its units are compared without conversion.
[[gnu::always_inline]] inline bool TVODIndexKey::QuickWith(const TSlotKind& Slot,
                                                           const TVODProbeValues::Column& Theirs) const {
  return Slot.Quick && Theirs.Ready && Theirs.DataType == Slot.DataType &&
         (Slot.Kind != TSlotKind::Text || Theirs.CharacterSet == FCharacterSet);
}

// Out of line: the kinds compared in line reach it only by a mismatch.
[[gnu::noinline]] int32_t TVODIndexKey::CompareColumn(int32_t I, const TVODProbeValues::Column& Theirs, TVODValue& Other,
                                    int32_t PartialLength, bool CaseInsensitive) {
  const TSlotKind& Slot = FSlotKinds[static_cast<size_t>(I)];
  const TVODIndexKeyLayout::Column& Column = FLayout.Columns[static_cast<size_t>(I)];
  // As TVODValue::Compare for two values of the same type; any other pair
  // goes that way itself.
  if (Slot.Kind == TSlotKind::General || !Theirs.Ready || Theirs.DataType != Slot.DataType ||
      (Slot.Kind == TSlotKind::Text && Theirs.CharacterSet != FCharacterSet)) {
    TVODValue& Mine = *Items(I);
    // Partial length, case and collation mean something only for character data, including
    // character LOBs; other types get neutral arguments.
    return Slot.DataType == kTypeChar || (Slot.DataType == kTypeLob && Mine.SubType() == kSubTypeCLOB)
               ? Mine.Compare(Other, PartialLength, CaseInsensitive, Column.Collation)
               : Mine.Compare(Other, 0, false, 0);
  }
  const uint8_t* Data = FIndexPage->Buffer() + FPageOffset + Column.Offset;
  if (Slot.Kind != TSlotKind::Text || Slot.Plain)
    return CompareQuickSlot(Slot, Column, Data, Theirs, PartialLength, CaseInsensitive);
  const bool MineNull = Data[0] == 0;
  if (MineNull || Theirs.Null) return MineNull && Theirs.Null ? 0 : (MineNull ? -1 : 1);
  // Text under a locale: the collator wants aligned characters.
  int32_t Count = 0;
  // Both pointers are aligned here: this call copies a misaligned slot, and the other side was
  // read in place only where the slot's text is plain.
  const char16_t* Mine = Items(I)->GetRawUnicodeBuffer(Count);
  return CompareBufferCollated(Column.Collation, Mine, Count, Theirs.Chars, Theirs.Count, PartialLength,
                               CaseInsensitive);
}

int32_t TVODIndexKey::Compare(TVODValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive) {
  // A key compared with itself reads both sides from the same slots.
  if (&ValuesToCompare == this) return TVODKeyValues::Compare(ValuesToCompare, PartialLength, CaseInsensitive);
  // Only the columns both sides have are compared. A probe holding just 5 therefore equals each
  // entry whose first column is 5, which is how a partial key finds its whole range.
  const int32_t Count = std::min(FCount, ValuesToCompare.Count());
  if (Count == 0) return -1;
  // The partial length belongs to the last value supplied by the other side; the columns before it
  // must match in full.
  const int32_t Last = ValuesToCompare.Count() - 1;
  for (int32_t I = 0; I < Count; ++I) {
    TVODValue& Other = *ValuesToCompare.Items(I);
    const TSlotKind& Slot = FSlotKinds[static_cast<size_t>(I)];
    // Plain text compares its units where they stand, at any address: a
    // row's holder hands out aligned characters only by copying them.
    TVODProbeValues::Column Theirs;
    TVODProbeValues::Read(Other, Theirs, Slot.Kind == TSlotKind::Text && Slot.Plain);
    const TVODIndexKeyLayout::Column& Column = FLayout.Columns[static_cast<size_t>(I)];
    const int32_t Partial = I == Last ? PartialLength : 0;
    const int32_t Result = QuickWith(Slot, Theirs)
                               ? CompareQuickSlot(Slot, Column, FIndexPage->Buffer() + FPageOffset + Column.Offset, Theirs, Partial,
                                                  CaseInsensitive)
                               : CompareColumn(I, Theirs, Other, Partial, CaseInsensitive);
    // The first differing column decides. In a descending column a stored 3 against a sought 7
    // compares as -1 and is returned as 1, matching the order of entries in the page.
    if (Result != 0) return Column.Descending ? -Result : Result;
  }
  return 0;
}

int32_t TVODIndexKey::Compare(const TVODProbeValues& Probe, int32_t PartialLength, bool CaseInsensitive) {
  TVODValues& Values = Probe.Values();
  // The probe's records cover no more than kMaxColumns, and values that are this key's own would
  // change as it moves. Both cases go back to reading the values themselves.
  if (Values.Count() > TVODProbeValues::kMaxColumns || &Values == this)
    return Compare(Values, PartialLength, CaseInsensitive);
  const int32_t Count = std::min(FCount, Values.Count());
  if (Count == 0) return -1;
  const int32_t Last = Values.Count() - 1;
  for (int32_t I = 0; I < Count; ++I) {
    const TVODProbeValues::Column& Theirs = Probe.FColumns[I];
    const TSlotKind& Slot = FSlotKinds[static_cast<size_t>(I)];
    const TVODIndexKeyLayout::Column& Column = FLayout.Columns[static_cast<size_t>(I)];
    const int32_t Partial = I == Last ? PartialLength : 0;
    const int32_t Result = QuickWith(Slot, Theirs)
                               ? CompareQuickSlot(Slot, Column, FIndexPage->Buffer() + FPageOffset + Column.Offset, Theirs, Partial,
                                                  CaseInsensitive)
                               : CompareColumn(I, Theirs, *Values.Items(I), Partial, CaseInsensitive);
    if (Result != 0) return Column.Descending ? -Result : Result;
  }
  return 0;
}

// Binary search over the keys Low to High, leaving this key on the last one tried and returning
// how that key compares with the probe. An empty range returns -1 without moving. Exact stops at
// the first equal key; otherwise Rightmost decides on which side of equal keys the search goes on.
int32_t TVODIndexKey::Halve(const TVODProbeValues& Probe, int32_t PartialLength, bool CaseInsensitive, bool Exact,
                            bool Rightmost, int32_t Low, int32_t High) {
  // What Compare(Probe, ...) checks at every call, checked once: a page
  // search compares its probe with half a dozen keys a page, and those
  // checks and the call were most of a comparison of a short code.
  struct TRunColumn {
    const TSlotKind* Slot;
    const TVODIndexKeyLayout::Column* Column;
    const TVODProbeValues::Column* Theirs;
    int32_t Partial;
  };
  TRunColumn Run[TVODProbeValues::kMaxColumns];
  int32_t RunCount = 0;
  TVODValues& Values = Probe.Values();
  bool InLine = Values.Count() <= TVODProbeValues::kMaxColumns && &Values != this;
  if (InLine) {
    RunCount = std::min(FCount, Values.Count());
    const int32_t Last = Values.Count() - 1;
    InLine = RunCount > 0;
    for (int32_t I = 0; InLine && I < RunCount; ++I) {
      const TSlotKind& Slot = FSlotKinds[static_cast<size_t>(I)];
      const TVODProbeValues::Column& Theirs = Probe.FColumns[I];
      // A single column that cannot be compared in line ends the setup, and the whole search then
      // calls Compare for each key.
      InLine = QuickWith(Slot, Theirs);
      Run[I] = {&Slot, &FLayout.Columns[static_cast<size_t>(I)], &Theirs, I == Last ? PartialLength : 0};
    }
  }
  int32_t Result = -1;
  while (Low <= High) {
    const int32_t Mid = (Low + High) / 2;
    // The entry's address below is formed from FPageOffset, so the key has to be moved to Mid
    // first.
    TryKey(Mid, FIndexPage->KeyOffset(Mid));
    if (InLine) {
      const uint8_t* Entry = FIndexPage->Buffer() + FPageOffset;
      Result = 0;
      for (int32_t I = 0; I < RunCount; ++I) {
        const TRunColumn& C = Run[I];
        const int32_t R =
            CompareQuickSlot(*C.Slot, *C.Column, Entry + C.Column->Offset, *C.Theirs, C.Partial, CaseInsensitive);
        if (R != 0) {
          Result = C.Column->Descending ? -R : R;
          break;
        }
      }
    } else {
      Result = Compare(Probe, PartialLength, CaseInsensitive);
    }
    if (Result == 0 && Exact) break;
    // With keys 2, 5, 5, 9 and a probe of 5, Rightmost tries keys 1, 2 and 3 and ends on the 9
    // with 1. Without it, keys 1 and 0 are tried and it ends on the 2 with -1. The result and the
    // position must be read together, as equal keys may lie right beside the final one.
    if (Rightmost ? Result <= 0 : Result < 0)
      Low = Mid + 1;
    else
      High = Mid - 1;
  }
  return Result;
}

int32_t TVODIndexKey::RowID() {
  if (FLayout.UniqueKeys || FRowIDPageOffset == 0) return 0;
  return Get<int32_t>(FIndexPage->Buffer() + FRowIDPageOffset);
}

// Entries of a unique index have no room for a row ID, so the call does nothing there and RowID
// answers 0.
void TVODIndexKey::SetRowID(int32_t Value) {
  if (FLayout.UniqueKeys) return;
  Put<int32_t>(FIndexPage->Buffer() + FRowIDPageOffset, Value);
}

void TVODIndexKey::First() { MoveTo(0); }

void TVODIndexKey::Last() {
  FKeyIndex = std::max(FIndexPage->KeyCount() - 1, 0);
  FRowIndex = 0;
  // The row count is read from the entry, so the offset has to be right before LastRow asks for
  // it. On an empty page the key stays at index 0 and no count is read.
  Reposition();
  if (FIndexPage->KeyCount() > 0) LastRow();
}

bool TVODIndexKey::Next() {
  // Visits the remaining rows of this key before going on to the next key. False means the page's
  // last row was reached, and the position is then unchanged.
  if (!FLayout.UniqueKeys && FRowIndex < RowCount() - 1) {
    ++FRowIndex;
    FRowIDPageOffset += kRowEntrySize;
    return true;
  }
  if (FKeyIndex >= FIndexPage->KeyCount() - 1) return false;
  ++FKeyIndex;
  FRowIndex = 0;
  FPageOffset += FIndexPage->KeyStreamSize();
  // The row entries of successive keys are adjacent, so one step also leads from the last row of a
  // key to the first row of the next.
  if (!FLayout.UniqueKeys) FRowIDPageOffset += kRowEntrySize;
  return true;
}

bool TVODIndexKey::Prior() {
  if (FRowIndex > 0) {
    --FRowIndex;
    FRowIDPageOffset -= kRowEntrySize;
    return true;
  }
  if (FKeyIndex <= 0) return false;
  --FKeyIndex;
  FPageOffset -= FIndexPage->KeyStreamSize();
  // Must come after the move of FPageOffset, because the count wanted is that of the previous key,
  // whose last row becomes the current one.
  FRowIndex = RowCount() - 1;
  if (FLayout.UniqueKeys) FRowIndex = 0;
  if (!FLayout.UniqueKeys) FRowIDPageOffset -= kRowEntrySize;
  return true;
}

void TVODIndexKey::MoveTo(int32_t KeyIndexToUse) {
  FKeyIndex = KeyIndexToUse;
  FRowIndex = 0;
  Reposition();
}

void TVODIndexKey::MoveToRow(int32_t RowIndexToUse) {
  FRowIndex = FLayout.UniqueKeys ? 0 : RowIndexToUse;
  Reposition();
}

void TVODIndexKey::LastRow() { MoveToRow(std::max(RowCount() - 1, 0)); }

void TVODIndexKey::MoveToKey(const TVODIndexKey& Other) {
  // Copies the position with its offsets but not the page. Both keys must already be on the same
  // page for the offsets to be right.
  FKeyIndex = Other.FKeyIndex;
  FRowIndex = Other.FRowIndex;
  FPageOffset = Other.FPageOffset;
  FRowIDPageOffset = Other.FRowIDPageOffset;
}

// Binary search among the current key's rows, whose IDs must be ascending. It returns 0 on a
// match, -1 if the row it ends on has a lower ID and 1 if a higher one. A unique key returns 0 at
// once, and a key without rows returns 1.
int32_t TVODIndexKey::SearchRow(int32_t SearchRowID) {
  if (FLayout.UniqueKeys) return 0;
  FirstRow();
  const int32_t N = RowCount();
  if (N == 0) return 1;
  int32_t Low = 0, High = N - 1, Result = 1;
  while (Low <= High) {
    const int32_t Mid = (Low + High) / 2;
    MoveToRow(Mid);
    const int32_t Probe = RowID();
    if (Probe < SearchRowID) {
      Result = -1;
      Low = Mid + 1;
    } else if (Probe > SearchRowID) {
      Result = 1;
      High = Mid - 1;
    } else {
      return 0;
    }
  }
  return Result;
}

int32_t TVODIndexKey::SearchRowForInsert(int32_t SearchRowID) {
  const int32_t Result = SearchRow(SearchRowID);
  // A lower row means the new one belongs right behind it. With rows 10, 20, 30, searching 35 ends
  // on row 2 with -1 and moves to 3, while 25 ends on row 2 with 1 and is already in place.
  if (Result == -1) MoveToRow(FRowIndex + 1);
  return Result;
}

// Sets the bits for the current row and the ones after it within this key, and stops on the key's
// last row. The caller moves on to the next key.
void TVODIndexKey::SetNextBitmapValue(TVODSparseBitmap& Bitmap) {
  const int32_t Last = RowCount() - 1;
  for (;;) {
    const int32_t N = Number();
    // Numbers above the bitmap's bit count are passed over, not treated as an error.
    if (N <= Bitmap.BitCount()) Bitmap.SetBit(N);
    if (FRowIndex >= Last) break;
    MoveToRow(FRowIndex + 1);
  }
}

// Goes from the current row back to the key's first, so on entry the key should stand on the last
// row wanted.
void TVODIndexKey::SetPriorBitmapValue(TVODSparseBitmap& Bitmap) {
  for (;;) {
    const int32_t N = Number();
    if (N <= Bitmap.BitCount()) Bitmap.SetBit(N);
    if (FRowIndex <= 0) break;
    MoveToRow(FRowIndex - 1);
  }
}

// Looks at the first N columns at most, cut to the columns there are. With N at 0 the answer is
// false, while AllNull answers true.
bool TVODIndexKey::AnyNull(int32_t N) {
  for (int32_t i = 0; i < std::min(N, FCount); ++i)
    if (Items(i)->GetNull()) return true;
  return false;
}

bool TVODIndexKey::AllNull(int32_t N) {
  for (int32_t i = 0; i < std::min(N, FCount); ++i)
    if (!Items(i)->GetNull()) return false;
  return true;
}

void TVODIndexKey::Clear() {
  // Zeroing the key's bytes makes each column null. What follows them in the entry, the number or
  // the row count, is kept, as is the number in the row entry.
  std::memset(EntryData(), 0, static_cast<size_t>(FLayout.KeySize));
  if (!FLayout.UniqueKeys && FRowIDPageOffset != 0) Put<int32_t>(FIndexPage->Buffer() + FRowIDPageOffset, 0);
}

void TVODIndexKey::Assign(TVODValues& FromValues) {
  // Every key a row inserts comes from the table manager's key values: their
  // row ID is known to be there without the dynamic_cast, which cost a fifth
  // of putting a key into its page.
  const std::type_info& Type = typeid(FromValues);
  // This matches the exact types, so a class derived from either goes the general way below. Both
  // are key values, which makes the static_cast valid.
  if (Type == typeid(TVODIndexKeyValues) || Type == typeid(TVODContainedIndexKeyValues)) {
    TVODValues::Assign(FromValues);
    SetRowID(static_cast<TVODKeyValues&>(FromValues).RowID());
    return;
  }
  TVODKeyValues::Assign(FromValues);
}

std::u16string TVODIndexKey::ValuesText(const std::u16string& Separator) {
  std::u16string Text;
  for (int32_t i = 0; i < FCount; ++i) {
    if (i > 0) Text += Separator;
    TVODValue& V = *Items(i);
    // Null is written out as a word, so the values 5 and null with a comma as separator give
    // 5,NULL.
    Text += V.GetNull() ? std::u16string(u"NULL") : V.AsString();
  }
  return Text;
}
