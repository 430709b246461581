#include "engine/components/dataset.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/components/server_procedure.h"
#include "engine/components/vod_blob_stream.h"
#include "engine/components/vod_error.h"
#include "engine/foundation/arith.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/vod_exception.h"
#include "engine/rows/cursor.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/record_layout.h"
#include "platform/rtl/text.h"

namespace {

constexpr int32_t kPoolStep = 16;
constexpr size_t kRecordInfoSize = 8;
// In the record information, after the record number and the bookmark
// flag: 1 while the buffer's bookmark waits to be encoded from its row.
constexpr size_t kBookmarkPending = 5;

bool IsWriteState(TDataSetState S) {
  switch (S) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      return true;
    default:
      return false;
  }
}

// The engine call runs in place; only a failure goes through the common
// translation, which is handed the failure being handled. Every field read
// and write comes here, and a call through a function object on the way in
// cost as much as reading a number.
void TranslateFailure(TVODAbortHandling Abort) {
  RunEngineCall([] { throw; }, Abort);
}
template <class Work>
void Wrapped(Work&& W) {
  try {
    W();
  } catch (...) {
    TranslateFailure(TVODAbortHandling::Silent);
  }
}
template <class Work>
void WrappedQuiet(Work&& W) {
  try {
    W();
  } catch (...) {
    TranslateFailure(TVODAbortHandling::Ignore);
  }
}

int32_t ReadInt32(const uint8_t* P) {
  int32_t V;
  std::memcpy(&V, P, sizeof V);
  return V;
}

// The row a record buffer names (its first four bytes) in the data set's
// pool, or null. In line wherever this file asks, as every fetch, edit,
// post and field access does: the call cost more than the look-up.
[[gnu::always_inline]] inline TVODCursorRow* PoolRow(const std::vector<std::unique_ptr<TVODCursorRow>>& Rows,
                                                     const uint8_t* Buffer) {
  if (Buffer == nullptr) return nullptr;
  const int32_t I = ReadInt32(Buffer);
  if (I < 0 || static_cast<size_t>(I) >= Rows.size()) return nullptr;
  return Rows[static_cast<size_t>(I)].get();
}

void WriteInt32(uint8_t* P, int32_t V) { std::memcpy(P, &V, sizeof V); }

bool IsMemo(TFieldType T) { return T == TFieldType::ftMemo || T == TFieldType::ftWideMemo; }

// The text a field of Size units holds of Text, as the native form keeps it
// and LoadRaw reads it back: cut to the field (never between the halves of
// a surrogate pair), at the first zero unit and at the value's declared
// length.
std::u16string_view NativeText(std::u16string_view Text, int Size, int32_t Declared) {
  size_t N = std::min(Text.size(), static_cast<size_t>(Size));
  if (N > 0 && N < Text.size() && Text[N - 1] >= 0xD800 && Text[N - 1] <= 0xDBFF) --N;
  Text = Text.substr(0, N);
  Text = Text.substr(0, std::min(Text.find(u'\0'), Text.size()));
  if (Declared > 0) Text = Text.substr(0, static_cast<size_t>(Declared));
  return Text;
}

// A bookmark's text value as SaveRaw writes it into the native form (the
// units up to the declared length, then the zero the cleared area already
// holds), copied from the row's units: false where the value is not the
// stored Unicode text of the row at Position (-1: the column is not
// text), which SaveRaw then writes. Every record read encodes its
// bookmark, and SaveRaw makes a string of each text first.
bool SaveBookmarkText(TVODCursorRowValues& RowValues, int32_t Position, TVODValue* V, uint8_t* Field, size_t Size) {
  if constexpr (std::endian::native != std::endian::little) return false;
  if (Position < 0 || Position >= RowValues.Count()) return false;
  TVODRowValue* R = RowValues.Value(Position);
  if (static_cast<TVODValue*>(R) != V || R->DataType() != kTypeChar) return false;
  TVODStaticRowValue* S = R->AsStatic();
  if (S == nullptr) return false;
  if (S->GetNull()) {
    Field[0] = 1;
    return true;
  }
  int32_t Count = 0;
  const uint8_t* Units = S->UnicodeUnits(Count);
  if (Units == nullptr) return false;
  if (const int32_t Declared = S->DeclaredLength(); Declared > 0) Count = std::min(Count, Declared);
  // The area holds the units and their ending zero; a longer value would
  // have overrun it, and is cut to it.
  const size_t Room = Size > 3 ? (Size - 3) / 2 : 0;
  const size_t N = std::min(static_cast<size_t>(std::max(Count, 0)), Room);
  if (N > 0) std::memcpy(Field + 1, Units, N * 2);
  return true;
}

// Reads a row value straight into a field of Type where the pair is one
// the native form reads as a scalar (SaveRaw, then record_layout::Read):
// Unsupported for every other pair, which goes the native way; with
// CheckNull, Null for an absent value. One switch on the value's kind
// serves the pair's check and the read, in line: every typed read of a
// number comes here, and the call was a fifth of its cost.
template <bool CheckNull>
[[gnu::always_inline]] inline TFieldRead ReadScalar(TVODRowValue& V, TFieldType Type, TFieldScalar& Out) {
  using T = TFieldType;
  auto Absent = [&V] { return CheckNull && V.GetNull(); };
  switch (V.DataType()) {
    case kTypeInteger:
      if (Type != T::ftInteger && Type != T::ftAutoInc) return TFieldRead::Unsupported;
      if (Absent()) return TFieldRead::Null;
      Out.Kind = VarType::Integer;
      Out.Int = V.GetRawInteger();
      return TFieldRead::Value;
    case kTypeDecimal:
      if (Type != T::ftBCD && Type != T::ftCurrency) return TFieldRead::Unsupported;
      if (Absent()) return TFieldRead::Null;
      Out.Kind = VarType::Currency;
      Out.Int = V.GetRawCurrency().Raw();
      return TFieldRead::Value;
    case kTypeFloat:
      if (Type != T::ftFloat) return TFieldRead::Unsupported;
      if (Absent()) return TFieldRead::Null;
      Out.Kind = VarType::Double;
      Out.Real = V.GetRawDouble();
      return TFieldRead::Value;
    case kTypeSmallInt:
      if (Type != T::ftSmallint) return TFieldRead::Unsupported;
      if (Absent()) return TFieldRead::Null;
      Out.Kind = VarType::SmallInt;
      Out.Int = V.GetRawSmallInt();
      return TFieldRead::Value;
    case kTypeBigInt:
      if (Type != T::ftLargeint) return TFieldRead::Unsupported;
      if (Absent()) return TFieldRead::Null;
      Out.Kind = VarType::Int64;
      Out.Int = V.GetRawLargeInt();
      return TFieldRead::Value;
    case kTypeBoolean:
      if (Type != T::ftBoolean) return TFieldRead::Unsupported;
      if (Absent()) return TFieldRead::Null;
      Out.Kind = VarType::Boolean;
      Out.Int = V.GetRawBoolean() ? 1 : 0;
      return TFieldRead::Value;
    // The native form holds each of these as the day count of a TDateTime
    // (the counts SaveRaw writes), and reads it so for any of the three
    // field types.
    case kTypeDate:
    case kTypeTime:
    case kTypeTimeStamp:
      if (Type != T::ftDate && Type != T::ftTime && Type != T::ftDateTime) return TFieldRead::Unsupported;
      if (Absent()) return TFieldRead::Null;
      Out.Kind = VarType::Date;
      Out.Real = V.DataType() == kTypeDate   ? TimeStampValueToDateTime(DateValueToTimeStamp(V.GetRawInteger())).Value
                 : V.DataType() == kTypeTime ? TimeValueToDateTime(V.GetRawInteger()).Value
                                             : TimeStampValueToDateTime(V.GetRawLargeInt()).Value;
      return TFieldRead::Value;
    default: return TFieldRead::Unsupported;
  }
}

// The units of a text field of Size units that hold Count stored units
// (unaligned UTF-16LE): cut to the field, to the value's declared length
// and at the first zero unit, as the native form's reader cuts them.
int32_t TextUnitsKept(const uint8_t* Units, int32_t Count, int Size, int32_t Declared) {
  int32_t N = std::min(Count, static_cast<int32_t>(Size));
  if (Declared > 0) N = std::min(N, Declared);
  for (int32_t I = 0; I < N; ++I)
    if (Units[2 * I] == 0 && Units[2 * I + 1] == 0) return I;
  return N;
}

// Copies N units of a row (UTF-16LE, not aligned) into Text.
void CopyUnits(const uint8_t* Units, int32_t N, char16_t* Text) {
  if constexpr (std::endian::native == std::endian::little) {
    if (N > 0) std::memcpy(Text, Units, static_cast<size_t>(N) * 2);
  } else {
    for (int32_t I = 0; I < N; ++I) Text[I] = static_cast<char16_t>(Units[2 * I] | (Units[2 * I + 1] << 8));
  }
}

// Reads a row value of the kinds a data set reads most straight into the
// Variant the native form would give (SaveRaw, then record_layout::Read);
// false for every other kind, which goes the native way.
bool ReadDirect(TVODRowValue& V, TFieldType Type, int Size, Variant& Value) {
  // The caller has found the value present.
  if (TFieldScalar S; ReadScalar<false>(V, Type, S) == TFieldRead::Value) {
    Value = S.ToVariant();
    return true;
  }
  if (V.DataType() == kTypeChar) {
    if (!record_layout::IsText(Type) || Size <= 0) return false;
    // A stored text of a Unicode row: the units kept go into the string
    // straight from the row.
    if (TVODStaticRowValue* S = V.AsStatic()) {
      int32_t Count = 0;
      if (const uint8_t* Units = S->UnicodeUnits(Count)) {
        const int32_t N = TextUnitsKept(Units, Count, Size, S->DeclaredLength());
        std::u16string Text(static_cast<size_t>(N), u'\0');
        CopyUnits(Units, N, Text.data());
        Value = Variant(std::move(Text));
        return true;
      }
    }
    // SaveRaw hands over at most the declared length; the native form's
    // reader stops at the field's size or a zero unit.
    std::u16string Text = V.GetRawUnicodeString();
    size_t N = std::min(Text.size(), static_cast<size_t>(Size));
    if (const int32_t Declared = V.DeclaredLength(); Declared > 0) N = std::min(N, static_cast<size_t>(Declared));
    N = std::min(N, Text.find(u'\0'));
    Text.resize(N);
    Value = Variant(std::move(Text));
    return true;
  }
  return false;
}

// Writes a text into a text column's row value as record_layout::Write and
// then LoadRaw would; false for any other pair, which goes the native way.
// The caller turns a conversion the engine refuses into false too.
bool WriteTextDirect(TVODRowValue& V, TFieldType Type, int Size, std::u16string_view Text) {
  if (V.DataType() != kTypeChar || !record_layout::IsText(Type) || Size <= 0) return false;
  V.SetNullFlag(false);
  V.SetRawUnicodeString(NativeText(Text, Size, V.DeclaredLength()));
  return true;
}

// Writes a value of the kinds the program writes most (each already of its
// field's own kind) straight into the row value, as record_layout::Write
// and then LoadRaw would; false for every other, which goes the native way.
// A conversion the engine refuses also answers false, so that the native
// way raises it as it always has.
bool WriteDirect(TVODRowValue& V, TFieldType Type, int Size, const Variant& Value) {
  try {
    switch (V.DataType()) {
      case kTypeInteger:
        if ((Type != TFieldType::ftInteger && Type != TFieldType::ftAutoInc) || Value.Type() != VarType::Integer)
          return false;
        V.SetNullFlag(false);
        V.SetRawInteger(Value.AsInteger());
        return true;
      case kTypeDecimal:
        if ((Type != TFieldType::ftBCD && Type != TFieldType::ftCurrency) || Value.Type() != VarType::Currency)
          return false;
        V.SetNullFlag(false);
        V.SetRawCurrency(RoundCurrency(Value.AsCurrency(), V.Scale()));
        return true;
      case kTypeFloat:
        if (Type != TFieldType::ftFloat || Value.Type() != VarType::Double) return false;
        V.SetNullFlag(false);
        V.SetRawDouble(Value.AsDouble());
        return true;
      case kTypeBoolean:
        if (Type != TFieldType::ftBoolean || Value.Type() != VarType::Boolean) return false;
        V.SetNullFlag(false);
        V.SetRawBoolean(Value.AsBoolean());
        return true;
      case kTypeBigInt:
        if (Type != TFieldType::ftLargeint || Value.Type() != VarType::Int64) return false;
        V.SetNullFlag(false);
        V.SetRawLargeInt(Value.AsInt64());
        return true;
      case kTypeChar: {
        const std::u16string* Text = Value.IfString();
        return Text != nullptr && WriteTextDirect(V, Type, Size, *Text);
      }
      // Dates and times as the native form stores them and LoadRaw takes
      // them back: a date field keeps the day, a time field the time, and
      // a date-time outside the calendar is refused (DecodeDate raises).
      case kTypeDate: {
        if (Type != TFieldType::ftDate || Value.Type() != VarType::Date) return false;
        const int32_t Raw = DateTimeToDateValue(DateOf(Value.AsDateTime()));
        V.SetNullFlag(false);
        V.SetRawInteger(Raw);
        return true;
      }
      case kTypeTime: {
        if (Type != TFieldType::ftTime || Value.Type() != VarType::Date) return false;
        const int32_t Raw = DateTimeToTimeValue(TimeOf(Value.AsDateTime()));
        V.SetNullFlag(false);
        V.SetRawInteger(Raw);
        return true;
      }
      case kTypeTimeStamp: {
        if (Type != TFieldType::ftDateTime || Value.Type() != VarType::Date) return false;
        const TDateTime DateTime = Value.AsDateTime();
        DecodeDate(DateTime);
        const int64_t Raw = DateTimeToTimeStampValue(DateTime);
        V.SetNullFlag(false);
        V.SetRawLargeInt(Raw);
        return true;
      }
      default:
        return false;
    }
  } catch (const EConvertError&) {
    return false;
  }
}

}  // namespace

std::pair<TFieldType, int> FieldTypeOfColumn(int32_t DataType, int32_t SubType, int32_t Length, int32_t Scale,
                                             bool Identity, int32_t CharacterSet) {
  const bool Unicode = CharacterSet == kCharacterSetUnicode;
  switch (DataType) {
    case kTypeChar:
      if (SubType == kSubTypeFixed) return {Unicode ? TFieldType::ftFixedWideChar : TFieldType::ftFixedChar, Length};
      if (SubType == kSubTypeGUID) return {Unicode ? TFieldType::ftWideString : TFieldType::ftGuid, Length};
      return {Unicode ? TFieldType::ftWideString : TFieldType::ftString, Length};
    case kTypeByte:
      if (SubType == kSubTypeFixed) return {TFieldType::ftBytes, Length};
      if (SubType == kSubTypeGUID) return {TFieldType::ftGuid, Length};
      return {TFieldType::ftVarBytes, Length};
    case kTypeLob:
      if (SubType == kSubTypeCLOB) return {Unicode ? TFieldType::ftWideMemo : TFieldType::ftMemo, 0};
      return {TFieldType::ftBlob, 0};
    case kTypeBoolean:
      return {TFieldType::ftBoolean, 0};
    case kTypeSmallInt:
      return {TFieldType::ftSmallint, 0};
    case kTypeInteger:
      return {Identity ? TFieldType::ftAutoInc : TFieldType::ftInteger, 0};
    case kTypeBigInt:
      return {TFieldType::ftLargeint, 0};
    case kTypeFloat:
      return {TFieldType::ftFloat, 0};
    case kTypeDecimal:
      return {TFieldType::ftBCD, Scale};
    case kTypeDate:
      return {TFieldType::ftDate, 0};
    case kTypeTime:
      return {TFieldType::ftTime, 0};
    case kTypeTimeStamp:
      return {TFieldType::ftDateTime, 0};
    case kTypeYearMonthInterval:
      return {TFieldType::ftInteger, 0};
    case kTypeDayTimeInterval:
      return {TFieldType::ftLargeint, 0};
    default:
      return {TFieldType::ftUnknown, 0};
  }
}

TVODDataSet::TVODDataSet() { SetFiltersItself(true); }

TVODDataSet::~TVODDataSet() {
  FDestroying = true;
  SetUpdateObject(nullptr);
  for (TVODBlobStream* S : FBlobStreams) S->DataSetGone();
  FBlobStreams.clear();
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; the cursor is gone either way.
    NoteDroppedError("TVODDataSet::~TVODDataSet");
  }
  FreeAllRows();
}

// ----------------------------------------------------------------- properties

void TVODDataSet::SetRemoteReadSize(int32_t Value) {
  if (Value <= 0 || Value == FRemoteReadSize) return;
  FRemoteReadSize = Value;
  if (FHandle != nullptr) FHandle->SetRowsToRead(Value);
}

void TVODDataSet::SetUpdateObject(TVODDataSetUpdateObject* Value) {
  if (Value == FUpdateObject) return;
  if (FUpdateObject != nullptr && FUpdateObject->GetDataSet() == this) FUpdateObject->SetDataSet(nullptr);
  if (Value != nullptr) {
    auto* Previous = dynamic_cast<TVODDataSet*>(Value->GetDataSet());
    if (Previous != nullptr && Previous != this) Previous->SetUpdateObject(nullptr);
    Value->SetDataSet(this);
  }
  FUpdateObject = Value;
}

void TVODDataSet::SetAutoDisplayLabels(bool Value) {
  FAutoDisplayLabels = Value;
  UpdateDisplayLabels();
}

bool TVODDataSet::IsReadOnly() const { return FHandle != nullptr ? FHandle->ReadOnly() : FReadOnly; }

void TVODDataSet::SetReadOnlyMode(bool Value) {
  if (Value == IsReadOnly()) return;
  CheckInactive();
  FReadOnly = Value;
  SetReadOnly(Value);
}

void TVODDataSet::UpdateDisplayLabels() {
  if (FHandle == nullptr || !FAutoDisplayLabels) return;
  for (int i = 0; i < Fields().Count(); ++i) {
    TField* F = Fields()[i];
    if (!F->IsDataField() && F->FieldKind() != fkAggregate) continue;
    TVODColumn* Source = SourceColumnOf(F->FieldNo());
    if (Source != nullptr && !Source->Description().empty()) F->SetDisplayLabel(FromU16(Source->Description()));
  }
}

void TVODDataSet::UpdateFieldOrigins() {
  if (FHandle == nullptr) return;
  // The texts are made once per cursor: one kept from the last open has
  // the same columns.
  if (FOriginsSerial != FHandle->Serial()) {
    FOrigins.assign(static_cast<size_t>(FHandle->CursorColumns().Count()), QString());
    for (int32_t i = 0; i < FHandle->CursorColumns().Count(); ++i)
      if (TVODColumn* Source = SourceColumnOf(i + 1)) FOrigins[static_cast<size_t>(i)] = FromU16(Source->Origin());
    FOriginsSerial = FHandle->Serial();
  }
  for (int i = 0; i < Fields().Count(); ++i) {
    TField* F = Fields()[i];
    if (!F->IsDataField() && F->FieldKind() != fkAggregate) continue;
    const int32_t No = F->FieldNo();
    if (No >= 1 && static_cast<size_t>(No) <= FOrigins.size() && SourceColumnOf(No) != nullptr)
      F->SetOrigin(FOrigins[static_cast<size_t>(No - 1)]);
  }
}

// ----------------------------------------------------------------- row pool

int32_t TVODDataSet::TakeRow() {
  int32_t Slot = -1;
  if (FNumUsedCursorRows < FNumCursorRows) {
    for (int32_t i = 0; i < FNumCursorRows; ++i)
      if (!FCursorRows[static_cast<size_t>(i)]) {
        Slot = i;
        break;
      }
  }
  if (Slot < 0) {
    Slot = FNumCursorRows++;
    const size_t Capacity = (static_cast<size_t>(FNumCursorRows) + kPoolStep - 1) / kPoolStep * kPoolStep;
    if (FCursorRows.size() < Capacity) FCursorRows.resize(Capacity);
  }
  FCursorRows[static_cast<size_t>(Slot)] = FHandle->TakeRow();
  ++FNumUsedCursorRows;
  return Slot;
}

void TVODDataSet::ReleaseRow(int32_t Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= FCursorRows.size() || !FCursorRows[static_cast<size_t>(Index)])
    return;
  if (FHandle != nullptr)
    FHandle->GiveBackRow(std::move(FCursorRows[static_cast<size_t>(Index)]));
  FCursorRows[static_cast<size_t>(Index)].reset();
  --FNumUsedCursorRows;
}

void TVODDataSet::FreeAllRows() {
  // The cursor may outlive this open (a prepared query's result is given
  // back to its statement): its rows wait there for the next open.
  if (FHandle != nullptr)
    for (auto& Row : FCursorRows)
      if (Row) FHandle->GiveBackRow(std::move(Row));
  FCursorRows.clear();
  FNumCursorRows = 0;
  FNumUsedCursorRows = 0;
}

int32_t TVODDataSet::RowIndexOf(const uint8_t* Buffer) const { return Buffer ? ReadInt32(Buffer) : -1; }

TVODCursorRow* TVODDataSet::RowOfBuffer(const uint8_t* Buffer) const { return PoolRow(FCursorRows, Buffer); }

void TVODDataSet::RecreateCursorRows() {
  EnsurePendingBookmarks();
  for (auto& Row : FCursorRows)
    if (Row) Row = FHandle->CreateRow(false);
  FBookmarkValues1.reset();
  FBookmarkValues2.reset();
}

// ----------------------------------------------------------------- buffers

void TVODDataSet::ComputeLayout() {
  FRecordInfoOffset = CalcFieldsOffset() + CalcFieldsSize();
  FBookmarkOffset = FRecordInfoOffset + kRecordInfoSize;
  FRecordBufferSize = FBookmarkOffset + static_cast<size_t>(std::max(FMaxBookmarkSize, TDataSet::BookmarkSize()));
}

uint8_t* TVODDataSet::AllocRecordBuffer() {
  if (FRecordBufferSize == 0) ComputeLayout();
  auto* Buffer = new uint8_t[FRecordBufferSize]();
  WriteInt32(Buffer, TakeRow());
  return Buffer;
}

void TVODDataSet::FreeRecordBuffer(uint8_t*& Buffer) {
  if (Buffer == nullptr) return;
  ForgetPendingBookmark(Buffer);
  DetachStreams(Buffer);
  ReleaseRow(RowIndexOf(Buffer));
  delete[] Buffer;
  Buffer = nullptr;
}

void TVODDataSet::CopyRecordBuffer(const uint8_t* Source, uint8_t* Dest) {
  if (Source == Dest) return;
  EnsureBookmark(Source);
  ForgetPendingBookmark(Dest);
  DetachStreams(Dest);
  std::memcpy(Dest + sizeof(int32_t), Source + sizeof(int32_t), FRecordBufferSize - sizeof(int32_t));
  TVODCursorRow* From = PoolRow(FCursorRows, Source);
  TVODCursorRow* To = PoolRow(FCursorRows, Dest);
  if (From && To) Wrapped([&] { To->Assign(*From); });
}

void TVODDataSet::InternalInitRecord(uint8_t* Buffer) {
  ForgetPendingBookmark(Buffer);
  DetachStreams(Buffer);
  std::memset(Buffer + sizeof(int32_t), 0, FRecordBufferSize - sizeof(int32_t));
  WriteInt32(Buffer + FRecordInfoOffset, 0);
  Buffer[FRecordInfoOffset + 4] = bfInserted;
  if (TVODCursorRow* Row = PoolRow(FCursorRows, Buffer)) Wrapped([&] { FHandle->InitializeRow(*Row); });
}

void TVODDataSet::GetBookmarkData(const uint8_t* Buffer, TBookmark& Bookmark) const {
  EnsureBookmark(Buffer);
  const uint8_t* P = Buffer + FBookmarkOffset;
  Bookmark.assign(P, P + TDataSet::BookmarkSize());
}

void TVODDataSet::SetBookmarkData(uint8_t* Buffer, const TBookmark& Bookmark) {
  ForgetPendingBookmark(Buffer);
  const size_t Size = static_cast<size_t>(TDataSet::BookmarkSize());
  std::memset(Buffer + FBookmarkOffset, 0, Size);
  std::memcpy(Buffer + FBookmarkOffset, Bookmark.data(), std::min(Size, Bookmark.size()));
}

TBookmarkFlag TVODDataSet::GetBookmarkFlag(const uint8_t* Buffer) const {
  return static_cast<TBookmarkFlag>(Buffer[FRecordInfoOffset + 4]);
}

void TVODDataSet::SetBookmarkFlag(uint8_t* Buffer, TBookmarkFlag Flag) { Buffer[FRecordInfoOffset + 4] = Flag; }

uint8_t* TVODDataSet::GetActiveRecordBuffer() const { return TDataSet::GetActiveRecordBuffer(); }

// ----------------------------------------------------------------- bookmarks

int32_t TVODDataSet::ComputeBookmarkSize() const {
  size_t Size = 0;
  for (const auto& [Type, Width] : FBookmarkTypes) Size += record_layout::FieldSize(Type, Width);
  // Without bookmark columns the row number identifies the row.
  if (FHandle->BookmarkRowID() || FBookmarkTypes.empty()) Size += sizeof(int32_t);
  return static_cast<int32_t>(Size);
}

void TVODDataSet::BuildBookmarkTypes() {
  FBookmarkTypes.clear();
  FBookmarkSlots.clear();
  TVODBookmarkColumns& Columns = FHandle->BookmarkColumns();
  for (int32_t i = 0; i < Columns.Count(); ++i) {
    TVODColumn* Source = Columns.BookmarkColumn(i)->SourceColumn();
    FBookmarkTypes.push_back(Source ? FieldTypeOfColumn(Source->DataType(), Source->SubType(), Source->Length(),
                                                        Source->Scale(), false, FHandle->CharacterSet())
                                    : std::pair<TFieldType, int>{TFieldType::ftInteger, 0});
    const auto& [Type, Width] = FBookmarkTypes.back();
    const bool Text = Source != nullptr && record_layout::IsText(Type) && Width > 0;
    FBookmarkSlots.push_back({record_layout::FieldSize(Type, Width), Text ? Source->Position() : -1});
  }
  SetBookmarkSize(ComputeBookmarkSize());
  FBookmarkValues1.reset();
  FBookmarkValues2.reset();
}

void TVODDataSet::CursorIndexChanged() {
  EnsurePendingBookmarks();
  BuildBookmarkTypes();
  if (TDataSet::BookmarkSize() > FMaxBookmarkSize) DatabaseError("Invalid bookmark size");
  // A record's bookmark is made of the columns of the index in use: the
  // rows the records are read into take the new index's columns too.
  for (auto& Row : FCursorRows)
    if (Row) Row->ResetBookmarkValues();
}

void TVODDataSet::EncodeBookmark(TVODCursorRow& Row, uint8_t* Target) const {
  TVODBookmarkValues& Values = Row.BookmarkValues();
  TVODCursorRowValues& RowValues = Row.Values();
  uint8_t* P = Target;
  for (size_t i = 0; i < FBookmarkSlots.size(); ++i) {
    const size_t Size = FBookmarkSlots[i].Size;
    std::memset(P, 0, Size);
    TVODValue* V = static_cast<int32_t>(i) < Values.Count() ? Values.Items(static_cast<int32_t>(i)) : nullptr;
    if (V == nullptr || !SaveBookmarkText(RowValues, FBookmarkSlots[i].Position, V, P, Size)) {
      if (V == nullptr || !V->SaveRaw(P + 1, true)) P[0] = 1;
    }
    P += Size;
  }
  if (FBookmarkTypes.empty())
    WriteInt32(P, Row.Number());
  else if (FHandle->BookmarkRowID())
    WriteInt32(P, Values.RowID());
}

void TVODDataSet::DecodeBookmark(const TBookmark& Bookmark, TVODContainedBookmarkValues& Values) const {
  if (Bookmark.empty()) {
    for (int32_t i = 0; i < Values.Count(); ++i) Values.Items(i)->LoadRaw(nullptr, true);
    Values.SetRowID(0);
    return;
  }
  const uint8_t* P = Bookmark.data();
  const uint8_t* End = P + Bookmark.size();
  for (size_t i = 0; i < FBookmarkTypes.size(); ++i) {
    const size_t Size = record_layout::FieldSize(FBookmarkTypes[i].first, FBookmarkTypes[i].second);
    if (P + Size > End) DatabaseError("Invalid bookmark");
    TVODValue* V = static_cast<int32_t>(i) < Values.Count() ? Values.Items(static_cast<int32_t>(i)) : nullptr;
    if (V != nullptr) V->LoadRaw(P[0] != 0 ? nullptr : P + 1, true);
    P += Size;
  }
  if (FHandle->BookmarkRowID() || FBookmarkTypes.empty()) {
    if (P + sizeof(int32_t) > End) DatabaseError("Invalid bookmark");
    Values.SetRowID(ReadInt32(P));
  }
}

TVODContainedBookmarkValues& TVODDataSet::BookmarkValues1() const {
  if (FBookmarkValues1 == nullptr) FBookmarkValues1 = std::make_unique<TVODContainedBookmarkValues>(*FHandle);
  return *FBookmarkValues1;
}

TVODContainedBookmarkValues& TVODDataSet::BookmarkValues2() const {
  if (FBookmarkValues2 == nullptr) FBookmarkValues2 = std::make_unique<TVODContainedBookmarkValues>(*FHandle);
  return *FBookmarkValues2;
}

int TVODDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) const {
  if (Bookmark1.empty() && Bookmark2.empty()) return 0;
  if (Bookmark1.empty()) return 1;
  if (Bookmark2.empty()) return -1;
  if (FHandle == nullptr) return TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
  DecodeBookmark(Bookmark1, BookmarkValues1());
  DecodeBookmark(Bookmark2, BookmarkValues2());
  int Result = 0;
  if (!FBookmarkTypes.empty()) Wrapped([&] { Result = BookmarkValues1().Compare(BookmarkValues2(), 0, false); });
  if (Result == 0 && (FHandle->BookmarkRowID() || FBookmarkTypes.empty())) {
    const int32_t A = BookmarkValues1().RowID(), B = BookmarkValues2().RowID();
    Result = A < B ? -1 : (A > B ? 1 : 0);
  }
  return Result;
}

bool TVODDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (FHandle == nullptr || Bookmark.empty()) return false;
  CursorPosChanged();
  DecodeBookmark(Bookmark, BookmarkValues1());
  bool Found = false;
  WrappedQuiet([&] {
    if (FBookmarkTypes.empty()) {
      FHandle->SetRowNumber(BookmarkValues1().RowID());
      Found = !(FHandle->BoF() && FHandle->EoF()) && FHandle->RowNumber() == BookmarkValues1().RowID();
    } else {
      Found = FHandle->SetToBookmark(BookmarkValues1());
    }
  });
  return Found;
}

void TVODDataSet::InternalGotoBookmark(const TBookmark& Bookmark) {
  DecodeBookmark(Bookmark, BookmarkValues1());
  WrappedQuiet([&] {
    if (FBookmarkTypes.empty())
      FHandle->SetRowNumber(BookmarkValues1().RowID());
    else
      FHandle->SetToBookmark(BookmarkValues1());
  });
}

void TVODDataSet::InternalSetToRecord(uint8_t* Buffer) {
  TBookmark Bookmark;
  GetBookmarkData(Buffer, Bookmark);
  InternalGotoBookmark(Bookmark);
}

// ----------------------------------------------------------------- open and close

void TVODDataSet::InternalOpen() {
  TVODCursor* Made = CreateCursor();
  if (Made == nullptr) DatabaseError("Error creating table handle");
  FHandle = Made;
  try {
    BuildBookmarkTypes();
    // Record buffers keep room for the longest bookmark of any index.
    FMaxBookmarkSize = TDataSet::BookmarkSize();
    TVODCursorIndexes& Indexes = FHandle->Indexes();
    for (int32_t i = 0; i < Indexes.Count(); ++i) {
      TVODIndex* Index = Indexes.IndexObject(i);
      size_t Size = sizeof(int32_t);
      for (int32_t j = 0; j < Index->IndexColumns().Count(); ++j) {
        TVODColumn* Source = Index->IndexColumns().IndexColumn(j)->SourceColumn();
        if (Source == nullptr) continue;
        auto [Type, Width] = FieldTypeOfColumn(Source->DataType(), Source->SubType(), Source->Length(),
                                               Source->Scale(), false, FHandle->CharacterSet());
        Size += record_layout::FieldSize(Type, Width);
      }
      FMaxBookmarkSize = std::max(FMaxBookmarkSize, static_cast<int32_t>(Size));
    }
    FCanModify = !FHandle->ReadOnly();
    FHandle->SetRowsToRead(FRemoteReadSize);
    FRecordBufferSize = 0;
    FOpening = true;
  } catch (...) {
    DestroyCursor();
    throw;
  }
}

void TVODDataSet::InternalInitFieldDefs() {
  TVODCursorColumns& Columns = FHandle->CursorColumns();
  // A cursor kept from the last open (a prepared query run again) has the
  // columns the definitions were made from.
  if (FFieldDefsSerial == FHandle->Serial() && FieldDefs().Count() == Columns.Count()) return;
  FFieldDefsSerial = 0;
  FFieldPositionsSerial = 0;
  FieldDefs().Clear();
  for (int32_t i = 0; i < Columns.Count(); ++i) {
    TVODCursorColumn* CursorColumn = Columns.CursorColumn(i);
    TVODColumn* Source = CursorColumn->SourceColumn();
    // Field numbers are cursor column positions: a column without a source
    // keeps its place (and the framework refuses its unknown type) rather
    // than shifting every later field onto the wrong column.
    if (Source == nullptr) {
      FieldDefs().Add(FromU16(CursorColumn->Name()), TFieldType::ftUnknown, 0, false);
      continue;
    }
    auto [Type, Size] = FieldTypeOfColumn(Source->DataType(), Source->SubType(), Source->Length(), Source->Scale(),
                                          Source->Identity(), FHandle->CharacterSet());
    TFieldDef* Def = FieldDefs().Add(FromU16(CursorColumn->Name()), Type, Size, false);
    Def->SetInternalCalcField(Source->Computed());
    Def->SetReadOnly(Source->ReadOnly() || CursorColumn->ReadOnly());
  }
  FFieldDefsSerial = FHandle->Serial();
}

// The first fetch after the framework bound the fields: what needs the
// record layout (the filter buffer, key buffers, filters) happens here.
void TVODDataSet::FinishOpen() {
  FOpening = false;
  FFilterRecordBuffer = AllocRecordBuffer();
  UpdateDisplayLabels();
  UpdateFieldOrigins();
  AfterCursorOpen();
  if (Filtered()) ActivateFilters();
}

void TVODDataSet::InternalClose() {
  DetachStreams(nullptr);
  // The buffers go with the cursor: no bookmark of theirs is asked for.
  FPendingBookmarks.clear();
  if (FCachingUpdates) {
    FHandle->OnFilterRow = nullptr;
    FHandle->SetFilterRow(nullptr);
    FHandle = FCachedHandle;
    FCachedHandle = nullptr;
    FCachingUpdates = false;
  }
  if (FHandle != nullptr) {
    FHandle->OnFilterRow = nullptr;
    FHandle->SetFilterRow(nullptr);
    if (FExprFilterHandle != 0) {
      try {
        FHandle->DeactivateFilter(FExprFilterHandle);
        FHandle->DropFilter(FExprFilterHandle);
      } catch (...) {
        // Closing goes on: the cursor and its filters go with it.
        NoteDroppedError("TVODDataSet::InternalClose");
      }
      FExprFilterHandle = 0;
    }
  }
  BeforeCursorClose();
  if (FFilterRecordBuffer != nullptr) FreeRecordBuffer(FFilterRecordBuffer);
  FCanModify = false;
  FSequenceField = nullptr;
  FreeAllRows();
  DestroyCursor();
  FRecordBufferSize = 0;
  FOpening = false;
}

void TVODDataSet::DestroyCursor() {
  FBookmarkValues1.reset();
  FBookmarkValues2.reset();
  if (FHandle != nullptr) {
    TVODCursor* Cursor = FHandle;
    FHandle = nullptr;
    delete Cursor;
  }
}

// ----------------------------------------------------------------- fetching

void TVODDataSet::FillBuffer(uint8_t* Buffer) {
  TVODCursorRow& Row = *PoolRow(FCursorRows, Buffer);
  FHandle->GetCurrentRow(Row, false);
  WriteInt32(Buffer + FRecordInfoOffset, 0);
  Buffer[FRecordInfoOffset + 4] = bfCurrent;
  if (Buffer[FRecordInfoOffset + kBookmarkPending] == 0) {
    Buffer[FRecordInfoOffset + kBookmarkPending] = 1;
    if (std::find(FPendingBookmarks.begin(), FPendingBookmarks.end(), Buffer) == FPendingBookmarks.end())
      FPendingBookmarks.push_back(Buffer);
  }
}

void TVODDataSet::EnsureBookmark(const uint8_t* Buffer) const {
  if (Buffer == nullptr || FRecordBufferSize == 0 || Buffer[FRecordInfoOffset + kBookmarkPending] == 0) return;
  // The buffer is one of this data set's own, made writable by it.
  uint8_t* Writable = const_cast<uint8_t*>(Buffer);
  if (TVODCursorRow* Row = PoolRow(FCursorRows, Buffer))
    Wrapped([&] { EncodeBookmark(*Row, Writable + FBookmarkOffset); });
  ForgetPendingBookmark(Buffer);
}

void TVODDataSet::EnsurePendingBookmarks() const {
  while (!FPendingBookmarks.empty()) {
    const uint8_t* Buffer = FPendingBookmarks.back();
    EnsureBookmark(Buffer);
    ForgetPendingBookmark(Buffer);
  }
}

void TVODDataSet::ForgetPendingBookmark(const uint8_t* Buffer) const {
  if (FRecordBufferSize != 0) const_cast<uint8_t*>(Buffer)[FRecordInfoOffset + kBookmarkPending] = 0;
  std::erase(FPendingBookmarks, Buffer);
}

TGetResult TVODDataSet::GetRecord(uint8_t* Buffer, TGetMode Mode, bool) {
  DetachStreams(Buffer);
  TGetResult Result = grError;
  TVODCursor& C = *FHandle;
  auto Back = [&](TVODCursorRow& Row) {
    if (FBookmarkTypes.empty())
      C.SetRowNumber(Row.Number());
    else
      C.SetToBookmark(Row.BookmarkValues());
  };
  // A step that stays on the same row is the end of the data even when the
  // cursor came back to it from rows its filter event refused (and so has
  // no end flag set): without this the fetch would return it again and
  // again.
  auto Step = [&](bool Forward) {
    const int32_t Before = C.RowNumber();
    if (Forward)
      C.Next();
    else
      C.Prior();
    return C.RowNumber() != Before;
  };
  // A failed read (a lock time-out, an I/O error) is raised: it is no end
  // of the data, and the dataset stays usable once it clears.
  Wrapped([&] {
    switch (Mode) {
      case gmCurrent: {
        const bool B = C.BoF(), E = C.EoF();
        if (!B && !E) {
          FillBuffer(Buffer);
          Result = grOK;
        } else if (B && !E) {
          Result = grBOF;
        } else if (E && !B) {
          Result = grEOF;
        }
        break;
      }
      case gmNext:
        if (C.BoF() && !C.EoF()) {
          FillBuffer(Buffer);
          if (!Step(true) || C.EoF())
            Back(*RowOfBuffer(Buffer));
          else
            C.Prior();
          Result = grOK;
        } else if (C.EoF()) {
          Result = grEOF;
        } else {
          if (!Step(true) || C.EoF()) {
            Result = grEOF;
          } else {
            FillBuffer(Buffer);
            Result = grOK;
          }
        }
        break;
      case gmPrior:
        if (C.EoF() && !C.BoF()) {
          FillBuffer(Buffer);
          if (!Step(false) || C.BoF())
            Back(*RowOfBuffer(Buffer));
          else
            C.Next();
          Result = grOK;
        } else if (C.BoF()) {
          Result = grBOF;
        } else {
          if (!Step(false) || C.BoF()) {
            Result = grBOF;
          } else {
            FillBuffer(Buffer);
            Result = grOK;
          }
        }
        break;
    }
  });
  return Result;
}

bool TVODDataSet::GetCurrentRecord(uint8_t* Buffer) {
  if (!Active() || IsEmpty()) return false;
  uint8_t* Active = ActiveBuffer();
  if (GetBookmarkFlag(Active) != bfCurrent) return false;
  UpdateCursorPos();
  EnsureBookmark(Buffer ? Buffer : Active);
  Wrapped([&] { FHandle->GetCurrentRow(*RowOfBuffer(Buffer ? Buffer : Active), false); });
  return true;
}

void TVODDataSet::InternalFirst() {
  if (FOpening) FinishOpen();
  WrappedQuiet([&] { FHandle->First(); });
}

void TVODDataSet::InternalLast() {
  WrappedQuiet([&] { FHandle->Last(); });
}

int TVODDataSet::GetRecordCount() const {
  if (FHandle == nullptr) return 0;
  int Count = 0;
  Wrapped([&] { Count = FHandle->RowCount(); });
  return Count;
}

int TVODDataSet::GetRecNo() const {
  if (FHandle == nullptr) return 0;
  if (FSequenceField != nullptr) return FSequenceField->AsInteger();
  const uint8_t* Buffer = State() == dsCalcFields ? CalcBuffer() : (IsEmpty() ? nullptr : ActiveBuffer());
  return Buffer ? ReadInt32(Buffer + FRecordInfoOffset) : 0;
}

void TVODDataSet::DoSetRecNo(int Value) {
  BrowseMode();
  if (Value == RecNo()) return;
  DoBeforeScroll();
  if (FSequenceField != nullptr)
    DoSetSequence(Value);
  else
    WrappedQuiet([&] { FHandle->SetToSequenceNumber(Value); });
  Resync();
  DoAfterScroll();
}

void TVODDataSet::DoSetSequence(int32_t Value) {
  if (OnSetSequence) OnSetSequence(this, Value);
}

void TVODDataSet::SetSequenceField(const QString& FieldName) {
  CheckActive();
  if (FSequenceField != nullptr && FSequenceField->FieldName().compare(FieldName, Qt::CaseInsensitive) == 0) return;
  TField* Field = FieldByName(FieldName);
  if (Field->DataType() != TFieldType::ftInteger && Field->DataType() != TFieldType::ftAutoInc)
    DatabaseError("A sequence field must have an Integer field type");
  FSequenceField = Field;
  Resync();
}

// ----------------------------------------------------------------- field data

TVODColumn* TVODDataSet::SourceColumnOf(int32_t FieldNo) const {
  if (FHandle == nullptr || FieldNo < 1) return nullptr;
  TVODCursorColumns& Columns = FHandle->CursorColumns();
  if (FieldNo > Columns.Count()) return nullptr;
  return Columns.CursorColumn(FieldNo - 1)->SourceColumn();
}

void TVODDataSet::MapFieldPositions() const {
  FFieldSlots.clear();
  TVODCursorColumns& Columns = FHandle->CursorColumns();
  const TFieldDefs& Defs = const_cast<TVODDataSet*>(this)->FieldDefs();
  for (int32_t i = 0; i < Columns.Count(); ++i) {
    TVODColumn* Source = Columns.CursorColumn(i)->SourceColumn();
    // A column without a definition has no field to read it (the reads
    // would have failed finding the definition): it is left unread.
    const TFieldDef* Def = i < Defs.Count() ? Defs.Items(i) : nullptr;
    FFieldSlots.push_back({Source != nullptr && Def != nullptr ? Source->Position() : -1,
                           Def != nullptr ? Def->DataType() : TFieldType::ftUnknown,
                           Def != nullptr ? Def->Size() : 0});
  }
  FFieldPositionsSerial = FHandle->Serial();
}

// In line in each read and write: its call was a sixth of a number's read.
[[gnu::always_inline]] inline TVODRowValue* TVODDataSet::SlotValueOf(const TField* Field, const uint8_t* Buffer,
                                                                  const TFieldSlot*& Slot) const {
  if (FHandle == nullptr) return nullptr;
  TVODCursorRow* Row = PoolRow(FCursorRows, Buffer);
  if (Row == nullptr) return nullptr;
  if (FFieldPositionsSerial != FHandle->Serial()) MapFieldPositions();
  const int32_t FieldNo = Field->FieldNo();
  if (FieldNo < 1 || static_cast<size_t>(FieldNo) > FFieldSlots.size()) return nullptr;
  Slot = &FFieldSlots[static_cast<size_t>(FieldNo - 1)];
  if (Slot->Position < 0) return nullptr;
  return Row->Values().Value(Slot->Position);
}

TVODRowValue* TVODDataSet::RowValueOf(const TField* Field, const uint8_t* Buffer) const {
  const TFieldSlot* Slot = nullptr;
  return SlotValueOf(Field, Buffer, Slot);
}

// Every field read and write goes through here: one zeroed area, reused.
uint8_t* TVODDataSet::NativeScratch(size_t Size) const {
  if (FNative.size() < Size) FNative.resize(Size);
  std::memset(FNative.data(), 0, Size);
  return FNative.data();
}

bool TVODDataSet::GetFieldData(const TField* Field, const uint8_t* Buffer, Variant& Value) const {
  const TFieldSlot* Def = nullptr;
  TVODRowValue* V = SlotValueOf(Field, Buffer, Def);
  if (V == nullptr) return false;
  bool Present = false;
  Wrapped([&] {
    if (V->GetNull()) return;
    Present = true;
    if (IsMemo(Def->DataType())) {
      Value = Variant(V->AsString());
    } else if (record_layout::IsBlob(Def->DataType())) {
      Value = Variant(V->AsBytes());
    } else if (!ReadDirect(*V, Def->DataType(), Def->Size(), Value)) {
      uint8_t* Native = NativeScratch(record_layout::FieldSize(Def->DataType(), Def->Size()));
      V->SaveRaw(Native + 1, true);
      Value = record_layout::Read(Def->DataType(), Def->Size(), Native);
    }
  });
  return Present;
}

TFieldRead TVODDataSet::GetFieldScalar(const TField* Field, const uint8_t* Buffer, TFieldScalar& Out) const {
  const TFieldSlot* Def = nullptr;
  TVODRowValue* V = SlotValueOf(Field, Buffer, Def);
  if (V == nullptr) return TFieldRead::Null;
  TFieldRead Result = TFieldRead::Unsupported;
  Wrapped([&] { Result = ReadScalar<true>(*V, Def->DataType(), Out); });
  return Result;
}

template <typename TUse>
TFieldRead TVODDataSet::WithTextUnits(const TField* Field, const uint8_t* Buffer, TUse&& Use) const {
  const TFieldSlot* Def = nullptr;
  TVODRowValue* V = SlotValueOf(Field, Buffer, Def);
  if (V == nullptr) return TFieldRead::Null;
  TVODStaticRowValue* S = V->DataType() == kTypeChar ? V->AsStatic() : nullptr;
  if (S == nullptr || !record_layout::IsText(Def->DataType()) || Def->Size() <= 0) return TFieldRead::Unsupported;
  TFieldRead Result = TFieldRead::Null;
  Wrapped([&] {
    if (S->GetNull()) return;
    int32_t Count = 0;
    const uint8_t* Units = S->UnicodeUnits(Count);
    if (Units == nullptr) {
      Result = TFieldRead::Unsupported;  // an ANSI row: converted the engine's way
      return;
    }
    Result = TFieldRead::Value;
    Use(Units, TextUnitsKept(Units, Count, Def->Size(), S->DeclaredLength()));
  });
  return Result;
}

TFieldRead TVODDataSet::GetFieldText(const TField* Field, const uint8_t* Buffer, QString* Out) const {
  return WithTextUnits(Field, Buffer, [&](const uint8_t* Units, int32_t N) {
    if (Out == nullptr) return;
    // The units make the text as they stand, which is what the Variant's
    // text gives through FromU16 unless it opens with a byte-order mark
    // (which FromU16 takes as one): that text goes the same way.
    const char16_t First = N > 0 ? static_cast<char16_t>(Units[0] | (Units[1] << 8)) : u'\0';
    if (First != 0xFEFF && First != 0xFFFE) {
      QString Made(N, Qt::Uninitialized);
      CopyUnits(Units, N, reinterpret_cast<char16_t*>(Made.data()));
      *Out = std::move(Made);
      return;
    }
    // The row's units are not aligned: they are copied into an aligned
    // area, on the stack for the short texts nearly every field holds.
    constexpr int32_t kInline = 128;
    char16_t Inline[kInline];
    std::u16string Long;
    char16_t* Text = Inline;
    if (N > kInline) {
      Long.resize(static_cast<size_t>(N));
      Text = Long.data();
    }
    CopyUnits(Units, N, Text);
    *Out = FromU16(std::u16string_view(Text, static_cast<size_t>(N)));
  });
}

TFieldRead TVODDataSet::CompareFieldText(const TField* Field, const uint8_t* Buffer, std::u16string_view Text,
                                          bool& Same) const {
  // The units GetFieldText would copy, compared where they stand.
  return WithTextUnits(Field, Buffer, [&](const uint8_t* Units, int32_t N) {
    Same = static_cast<size_t>(N) == Text.size();
    if (!Same || N == 0) return;
    // The row's units are little-endian, as a text's are here: their bytes
    // are compared whole.
    if constexpr (std::endian::native == std::endian::little) {
      Same = std::memcmp(Units, Text.data(), static_cast<size_t>(N) * 2) == 0;
      return;
    }
    for (int32_t I = 0; Same && I < N; ++I)
      Same = static_cast<char16_t>(Units[2 * I] | (Units[2 * I + 1] << 8)) == Text[static_cast<size_t>(I)];
  });
}

void TVODDataSet::SetFieldData(TField* Field, uint8_t* Buffer, const Variant& Value) {
  const TFieldSlot* Def = nullptr;
  TVODRowValue* V = SlotValueOf(Field, Buffer, Def);
  if (V == nullptr) return;
  if (State() == dsSetKey) KeyFieldWritten();
  if (Field->FieldKind() == fkInternalCalc && State() != dsSetKey) return;
  // StoreValue's way, written out here: every field write comes here.
  Wrapped([&] {
    if (Value.IsNullOrEmpty()) {
      V->SetAsVariant(Variant::Null());
    } else if (record_layout::IsBlob(Def->DataType())) {
      V->SetAsVariant(Value);
    } else if (!WriteDirect(*V, Def->DataType(), Def->Size(), Value)) {
      uint8_t* Native = NativeScratch(record_layout::FieldSize(Def->DataType(), Def->Size()));
      record_layout::Write(Def->DataType(), Def->Size(), Native, Value);
      V->LoadRaw(record_layout::IsNull(Native) ? nullptr : Native + 1, true);
    }
  });
}

// The text of a text field: made a Variant only when it does not go
// straight to the row, which then takes it as SetFieldData does.
bool TVODDataSet::SetFieldTextData(TField* Field, uint8_t* Buffer, std::u16string_view Text) {
  const TFieldSlot* Def = nullptr;
  TVODRowValue* V = SlotValueOf(Field, Buffer, Def);
  if (V == nullptr) return true;
  if (State() == dsSetKey) KeyFieldWritten();
  if (Field->FieldKind() == fkInternalCalc && State() != dsSetKey) return true;
  Wrapped([&] {
    if (!record_layout::IsBlob(Def->DataType())) {
      try {
        if (WriteTextDirect(*V, Def->DataType(), Def->Size(), Text)) return;
      } catch (const EConvertError&) {
        // Refused: the native way raises it as it always has.
        StoreValue(*V, *Def, Variant(std::u16string(Text)), false);
        return;
      }
    }
    StoreValue(*V, *Def, Variant(std::u16string(Text)), true);
  });
  return true;
}

// TryDirect false: the direct write was tried and refused the value.
void TVODDataSet::StoreValue(TVODRowValue& V, const TFieldSlot& Def, const Variant& Value, bool TryDirect) {
  if (Value.IsNullOrEmpty()) {
    V.SetAsVariant(Variant::Null());
  } else if (record_layout::IsBlob(Def.DataType())) {
    V.SetAsVariant(Value);
  } else if (!TryDirect || !WriteDirect(V, Def.DataType(), Def.Size(), Value)) {
    uint8_t* Native = NativeScratch(record_layout::FieldSize(Def.DataType(), Def.Size()));
    record_layout::Write(Def.DataType(), Def.Size(), Native, Value);
    V.LoadRaw(record_layout::IsNull(Native) ? nullptr : Native + 1, true);
  }
}

void TVODDataSet::CloseBlob(TField* Field) {
  if (TVODRowValue* V = RowValueOf(Field, ActiveBuffer())) V->UnloadBlobStream();
}

std::unique_ptr<TStream> TVODDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  if (Mode != bmRead && !IsWriteState(State())) DatabaseError("Dataset not in edit or insert mode");
  return std::make_unique<TVODBlobStream>(Field, Mode);
}

void TVODDataSet::DetachStreams(const uint8_t* Buffer) {
  if (FBlobStreams.empty()) return;  // nearly always: every fetch comes here
  for (TVODBlobStream* S : FBlobStreams)
    if (Buffer == nullptr || S->Buffer() == Buffer) S->Detach();
  std::erase_if(FBlobStreams, [](const TVODBlobStream* S) { return S->Buffer() == nullptr; });
}

// ----------------------------------------------------------------- editing

void TVODDataSet::DoOnNewRecord() {
  if (FCopyOnAppend && GetActiveRecordBuffer() != nullptr)
    Wrapped([&] { FHandle->CloneCurrentRow(*PoolRow(FCursorRows, ActiveBuffer())); });
  TDataSet::DoOnNewRecord();
}

void TVODDataSet::InternalEdit() {
  EnsureBookmark(ActiveBuffer());
  Wrapped([&] { FHandle->GetCurrentRow(*PoolRow(FCursorRows, ActiveBuffer()), true); });
}

void TVODDataSet::InternalPost() {
  EnsureBookmark(ActiveBuffer());
  DetachStreams(nullptr);
  TVODCursorRow& Row = *PoolRow(FCursorRows, ActiveBuffer());
  Wrapped([&] {
    if (State() == dsEdit)
      FHandle->Update(Row);
    else
      FHandle->Insert(Row);
  });
}

void TVODDataSet::InternalCancel() {
  DetachStreams(nullptr);
  if (State() != dsEdit || FHandle == nullptr) return;
  TVODCursorRow* Row = PoolRow(FCursorRows, ActiveBuffer());
  if (Row == nullptr) return;
  if (FDestroying) {
    try {
      FHandle->Cancel(*Row);
    } catch (...) {
      // Going away: the edit lock goes with the cursor.
      NoteDroppedError("TVODDataSet::InternalCancel");
    }
    return;
  }
  WrappedQuiet([&] { FHandle->Cancel(*Row); });
}

void TVODDataSet::DoBeforeDelete() {
  BrowseMode();
  TDataSet::DoBeforeDelete();
}

void TVODDataSet::InternalDelete() {
  EnsureBookmark(ActiveBuffer());
  DetachStreams(nullptr);
  Wrapped([&] { FHandle->Delete(*PoolRow(FCursorRows, ActiveBuffer())); });
}

void TVODDataSet::InternalRefresh() {
  if (FCachingUpdates) {
    FCachedHandle->StartCachedUpdates();
    CursorPosChanged();
    return;
  }
  WrappedQuiet([&] { FHandle->Refresh(); });
}

void TVODDataSet::FlushBuffers() {
  CheckActive();
  WrappedQuiet([&] { FHandle->Flush(); });
}

// ----------------------------------------------------------------- locks

void TVODDataSet::LockCurrentRecord() {
  BrowseMode();
  UpdateCursorPos();
  EnsureBookmark(ActiveBuffer());
  Wrapped([&] { FHandle->LockRow(*RowOfBuffer(ActiveBuffer()), -1, -1); });
  DataEvent(deRecordChange);
}

void TVODDataSet::UnlockCurrentRecord() {
  BrowseMode();
  EnsureBookmark(ActiveBuffer());
  Wrapped([&] { FHandle->UnlockRow(*RowOfBuffer(ActiveBuffer())); });
}

void TVODDataSet::UnlockAllRecords() {
  BrowseMode();
  Wrapped([&] { FHandle->UnlockAllRows(); });
}

bool TVODDataSet::RecordIsLocked() {
  CheckActive();
  UpdateCursorPos();
  bool Locked = false;
  Wrapped([&] { Locked = FHandle->RowLocked(); });
  return Locked;
}

// ----------------------------------------------------------------- filters

void TVODDataSet::SwitchFilterHandle(int32_t NewHandle) {
  Wrapped([&] {
    if (Filtered() || FInternalFiltered) CursorPosChanged();
    if (FExprFilterHandle != 0) FHandle->DropFilter(FExprFilterHandle);
    FExprFilterHandle = NewHandle;
    if (NewHandle != 0) FHandle->ActivateFilter(NewHandle);
  });
}

int32_t TVODDataSet::MakeExprFilter() {
  if (Filter().trimmed().isEmpty()) return 0;
  int32_t Handle = 0;
  WrappedQuiet([&] {
    Handle = FHandle->CreateFilter(ToU16(Filter()), FilterOptions().Contains(foCaseInsensitive),
                                   FilterOptions().Contains(foNoPartialCompare), true);
  });
  return Handle;
}

void TVODDataSet::ActivateFilters() {
  FFilterExecutionTime = 0;
  SwitchFilterHandle(MakeExprFilter());
  FFilterExecutionTime += FHandle->GetFilterExecutionTime();
  if (OnFilterRecord) {
    FHandle->SetFilterRow(RowOfBuffer(FFilterRecordBuffer));
    FHandle->OnFilterRow = [this](bool& Accept) { FilterRowCallback(Accept); };
  }
}

void TVODDataSet::DeactivateFilters() {
  FHandle->OnFilterRow = nullptr;
  FHandle->SetFilterRow(nullptr);
  if (FExprFilterHandle != 0) {
    const int32_t Old = FExprFilterHandle;
    FExprFilterHandle = 0;
    CursorPosChanged();
    WrappedQuiet([&] {
      FHandle->DeactivateFilter(Old);
      FHandle->DropFilter(Old);
    });
  }
}

void TVODDataSet::FilterRowCallback(bool& Accept) {
  try {
    Accept = FilterRecordAccepted(FFilterRecordBuffer);
  } catch (const Exception& E) {
    InternalHandleException(E);
    Accept = true;
  }
}

void TVODDataSet::SetFiltered(bool Value) {
  if (!Active()) {
    TDataSet::SetFiltered(Value);
    return;
  }
  BrowseMode();
  if (Value != Filtered() && !FInternalFiltered) {
    if (Value)
      ActivateFilters();
    else
      DeactivateFilters();
  }
  if (Value != Filtered())
    TDataSet::SetFiltered(Value);  // stores and goes to the first record
  else
    First();
}

void TVODDataSet::SetFilter(const QString& Text) {
  if (Active() && (Filtered() || FInternalFiltered) && Text != Filter()) {
    BrowseMode();
    TDataSet::SetFilter(Text);
    SwitchFilterHandle(MakeExprFilter());
    FFilterExecutionTime = FHandle->GetFilterExecutionTime();
    if (Filtered()) First();
    return;
  }
  TDataSet::SetFilter(Text);
}

void TVODDataSet::SetFilterOptions(TFilterOptions Options) {
  if (Active() && (Filtered() || FInternalFiltered) && !(Options == FilterOptions())) {
    BrowseMode();
    TDataSet::SetFilterOptions(Options);
    SwitchFilterHandle(MakeExprFilter());
    FFilterExecutionTime = FHandle->GetFilterExecutionTime();
    if (Filtered()) First();
    return;
  }
  TDataSet::SetFilterOptions(Options);
}

void TVODDataSet::SetOnFilterRecord(TFilterRecordEvent Handler) {
  if (!Active() || !Filtered()) {
    OnFilterRecord = std::move(Handler);
    return;
  }
  BrowseMode();
  OnFilterRecord = std::move(Handler);
  if (OnFilterRecord) {
    FHandle->SetFilterRow(RowOfBuffer(FFilterRecordBuffer));
    FHandle->OnFilterRow = [this](bool& Accept) { FilterRowCallback(Accept); };
  } else {
    FHandle->OnFilterRow = nullptr;
    FHandle->SetFilterRow(nullptr);
  }
  CursorPosChanged();
  First();
}

void TVODDataSet::SetInternalFiltered(bool Value) {
  if (Value == FInternalFiltered) return;
  if (Active()) {
    BrowseMode();
    if (!Filtered()) {
      if (Value)
        ActivateFilters();
      else
        DeactivateFilters();
    }
  }
  FInternalFiltered = Value;
}

bool TVODDataSet::FindRecord(bool Restart, bool GoForward) {
  BrowseMode();
  DoBeforeScroll();
  bool Found = false;
  UpdateCursorPos();
  CursorPosChanged();
  const bool Switch = !Filtered();
  if (Switch) SetInternalFiltered(true);
  try {
    WrappedQuiet([&] {
      if (GoForward) {
        if (Restart)
          FHandle->First();
        else
          FHandle->Next();
        Found = !FHandle->EoF();
      } else {
        if (Restart)
          FHandle->Last();
        else
          FHandle->Prior();
        Found = !FHandle->BoF();
      }
    });
  } catch (...) {
    if (Switch) SetInternalFiltered(false);
    throw;
  }
  if (Switch) SetInternalFiltered(false);
  if (Found) {
    Resync();
    DoAfterScroll();
  }
  return Found;
}

// ----------------------------------------------------------------- searching

TVODColumn* TVODDataSet::ColumnByName(const QString& FieldName) const {
  if (FHandle == nullptr) return nullptr;
  auto* Found = static_cast<TVODCursorColumn*>(FHandle->CursorColumns().FindByName(ToU16(FieldName), false));
  return Found ? Found->SourceColumn() : nullptr;
}

bool TVODDataSet::LocateRow(const QString& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  BrowseMode();
  CursorPosChanged();
  const QString Names = KeyFields.trimmed();
  if (Names.isEmpty()) DatabaseError("No fields specified for locate");
  bool Found = false;
  WrappedQuiet([&] {
    std::unique_ptr<TVODMappedCursorColumns> Columns = FHandle->GetColumnsForNames(ToU16(Names));
    TVODContainedCursorColumnValues Values(*Columns);
    int32_t Count = 1;
    if (KeyValues.Type() == VarType::Array) {
      const Variant::Array& Items = KeyValues.AsArray();
      Count = std::min<int32_t>(static_cast<int32_t>(Items.size()), Columns->Count());
      for (int32_t i = 0; i < Count; ++i) Values.Items(i)->SetAsVariant(Items[static_cast<size_t>(i)]);
    } else if (Values.Count() > 0) {
      Values.Items(0)->SetAsVariant(KeyValues);
    }
    int32_t PartialLength = 0;
    if (Options.Contains(loPartialKey) && Count > 0) {
      TVODColumn* Last = Columns->CursorColumn(Count - 1)->SourceColumn();
      TVODValue* V = Values.Items(Count - 1);
      if ((Last->DataType() == kTypeChar || (Last->DataType() == kTypeLob && Last->SubType() == kSubTypeCLOB)) &&
          !V->GetNull())
        PartialLength = static_cast<int32_t>(V->AsString().size());
    }
    Found = FHandle->Locate(*Columns, Values, PartialLength, Options.Contains(loCaseInsensitive));
  });
  return Found;
}

bool TVODDataSet::Locate(const QString& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  CheckActive();
  DoBeforeScroll();
  if (!LocateRow(KeyFields, KeyValues, Options)) return false;
  Resync();
  DoAfterScroll();
  return true;
}

Variant TVODDataSet::Lookup(const QString& KeyFields, const Variant& KeyValues, const QString& ResultFields) {
  CheckActive();
  Variant Result = Variant::Null();
  // The cursor stands on the row found: it is read there, once.
  if (!LocateRow(KeyFields, KeyValues, TLocateOptions{})) return Result;
  ReadCursorRecord([&] { Result = FieldValues(ResultFields); });
  return Result;
}

// ----------------------------------------------------------------- column facts

TVODYearMonthIntervalType TVODDataSet::GetYearMonthIntervalTypeForField(const QString& FieldName) {
  TVODColumn* C = ColumnByName(FieldName);
  if (C == nullptr || C->DataType() != kTypeYearMonthInterval) return ymUnknown;
  switch (C->SubType()) {
    case kIntervalMonth:
      return ymMonth;
    case kIntervalYear:
      return ymYear;
    case kIntervalYearToMonth:
      return ymYearMonth;
    default:
      return ymUnknown;
  }
}

TVODDayTimeIntervalType TVODDataSet::GetDayTimeIntervalTypeForField(const QString& FieldName) {
  TVODColumn* C = ColumnByName(FieldName);
  if (C == nullptr || C->DataType() != kTypeDayTimeInterval) return dtUnknown;
  switch (C->SubType()) {
    case kIntervalDay: return dtDay;
    case kIntervalHour: return dtHour;
    case kIntervalMinute: return dtMinute;
    case kIntervalSecond: return dtSecond;
    case kIntervalMSecond: return dtMSecond;
    case kIntervalDayToHour: return dtDayHour;
    case kIntervalDayToMinute: return dtDayMinute;
    case kIntervalDayToSecond: return dtDaySecond;
    case kIntervalDayToMSecond: return dtDayMSecond;
    case kIntervalHourToMinute: return dtHourMinute;
    case kIntervalHourToSecond: return dtHourSecond;
    case kIntervalHourToMSecond: return dtHourMSecond;
    case kIntervalMinuteToSecond: return dtMinuteSecond;
    case kIntervalMinuteToMSecond: return dtMinuteMSecond;
    case kIntervalSecondToMSecond: return dtSecondMSecond;
    default: return dtUnknown;
  }
}

QString TVODDataSet::GetCollationForField(const QString& FieldName) {
  TVODColumn* C = ColumnByName(FieldName);
  if (C == nullptr) return {};
  if (C->DataType() != kTypeChar && !(C->DataType() == kTypeLob && C->SubType() == kSubTypeCLOB)) return {};
  QString Name;
  Wrapped([&] { Name = FromU16(FHandle->GetCollationName(C->Collation())); });
  return Name;
}

// ----------------------------------------------------------------- streams

void TVODDataSet::LoadFromStream(TStream& SourceStream) {
  CheckActive();
  SourceStream.SetPosition(0);
  TVODStreamWrapper Wrapper(SourceStream);
  Wrapped([&] { FHandle->LoadFromStream(Wrapper, 0); });
  UpdateCursorPos();
  CursorPosChanged();
  Resync();
}

void TVODDataSet::SaveToStream(TStream& DestStream) {
  CheckActive();
  TVODStreamWrapper Wrapper(DestStream);
  Wrapped([&] { FHandle->SaveToStream(Wrapper, false); });
  CursorPosChanged();
  UpdateCursorPos();
}

// ----------------------------------------------------------------- cached updates

void TVODDataSet::SaveViewState() {
  FSaveFiltered = Filtered();
  FSaveInternalFiltered = FInternalFiltered;
  FSaveFilterText = Filter();
  FSaveFilterOptions = FilterOptions();
  FSaveExprFilterHandle = FExprFilterHandle;
  FSaveOnFilterRecord = OnFilterRecord;
  FSaveFilterExecutionTime = FFilterExecutionTime;
  FExprFilterHandle = 0;
  FFilterExecutionTime = 0;
  FInternalFiltered = false;
  TDataSet::SetFiltered(false);
  TDataSet::SetFilter(QString());
  TDataSet::SetFilterOptions(TFilterOptions{});
}

void TVODDataSet::ClearViewState() {
  SetFiltered(false);
  SetInternalFiltered(false);
  SetOnFilterRecord(nullptr);
  SetFilter(QString());
  SetFilterOptions(TFilterOptions{});
}

void TVODDataSet::RestoreViewState() {
  FExprFilterHandle = FSaveExprFilterHandle;
  OnFilterRecord = FSaveOnFilterRecord;
  FInternalFiltered = FSaveInternalFiltered;
  FFilterExecutionTime = FSaveFilterExecutionTime;
  TDataSet::SetFilter(FSaveFilterText);
  TDataSet::SetFilterOptions(FSaveFilterOptions);
  TDataSet::SetFiltered(FSaveFiltered);
  if (FSaveFiltered && OnFilterRecord) {
    FHandle->SetFilterRow(RowOfBuffer(FFilterRecordBuffer));
    FHandle->OnFilterRow = [this](bool& Accept) { FilterRowCallback(Accept); };
  }
}

void TVODDataSet::BeginCachedUpdates() {
  CheckActive();
  if (FCachingUpdates) return;
  BrowseMode();
  EnsurePendingBookmarks();
  FCachedHandle = FHandle;
  // The real cursor's filter row is about to be made again on the cache.
  FHandle->OnFilterRow = nullptr;
  FHandle->SetFilterRow(nullptr);
  bool Recreated = false;
  try {
    FHandle = FCachedHandle->StartCachedUpdates();
    RecreateCursorRows();
    Recreated = true;
    FCachingUpdates = true;
    SaveViewState();
    First();
  } catch (...) {
    FHandle = FCachedHandle;
    FCachedHandle = nullptr;
    FCachingUpdates = false;
    if (Recreated) RecreateCursorRows();
    if (Filtered() && OnFilterRecord) {
      FHandle->SetFilterRow(RowOfBuffer(FFilterRecordBuffer));
      FHandle->OnFilterRow = [this](bool& Accept) { FilterRowCallback(Accept); };
    }
    throw;
  }
}

void TVODDataSet::EndCaching() {
  struct TEnd {
    bool& Flag;
    ~TEnd() { Flag = false; }
  } End{FCachingUpdates};
  if (State() == dsEdit || State() == dsInsert || State() == dsSetKey) Cancel();
  EnsurePendingBookmarks();
  ClearViewState();
  FHandle->OnFilterRow = nullptr;
  FHandle->SetFilterRow(nullptr);
  FHandle = FCachedHandle;
  FCachedHandle = nullptr;
  RecreateCursorRows();
  RestoreViewState();
  WrappedQuiet([&] { FHandle->Refresh(); });
  CursorPosChanged();
  Resync();
}

void TVODDataSet::ApplyCachedUpdates(bool IgnoreMissingUpdates) {
  if (!FCachingUpdates) return;
  BrowseMode();
  FCachedHandle->ApplyCachedUpdates(IgnoreMissingUpdates, false);
  EndCaching();
}

void TVODDataSet::WriteCachedUpdates(bool IgnoreMissingUpdates) {
  if (!FCachingUpdates) return;
  BrowseMode();
  FCachedHandle->ApplyCachedUpdates(IgnoreMissingUpdates, true);
}

void TVODDataSet::CancelCachedUpdates() {
  if (!FCachingUpdates) return;
  try {
    FCachedHandle->CancelCachedUpdates();
  } catch (...) {
    EndCaching();
    throw;
  }
  EndCaching();
}
