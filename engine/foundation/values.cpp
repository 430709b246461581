/*
 * Keeps ordered arrays of value pointers and compares, searches, sorts and streams them. The slots
 * below FCount are the entries; slots above it are kept null so that Load can tell a free slot
 * from a reusable value. FOwnsValues decides whether dropping an entry also deletes it and whether
 * Assign copies contents or merely takes over pointers. Key lists add column collation, direction
 * and a row ID to comparing and streaming, while parameter lists add lookup by name and streaming
 * of just the output values. Save and Load have to go through their fields in the same order.
 */
#include "engine/foundation/values.h"

#include <algorithm>

#include "engine/foundation/arith.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"

namespace {

constexpr int32_t kCapacityStep = 8;

// Character large objects count as text too, so collation and partial length apply to them in both
// Compare methods.
bool IsTextValue(TVODValue& Value) {
  return Value.DataType() == kTypeChar ||
         (Value.DataType() == kTypeLob && Value.SubType() == kSubTypeCLOB);
}

}  // namespace

// ---------------------------------------------------------------------------
// TVODValues

TVODValues::TVODValues(int32_t CharacterSetToUse, bool Owns)
    : FCharacterSet(CharacterSetToUse), FOwnsValues(Owns) {}

// Tests the stored flag and not OwnsValues(): in a base destructor the virtual call would reach
// the base version, which returns true, and a referring list would then delete values that belong
// to others.
TVODValues::~TVODValues() {
  if (FOwnsValues) FreeValues();
}

// An owning list class that keeps this default can load only into values it already has; Load
// raises when it meets an empty slot.
TVODValue* TVODValues::CreateValue(int32_t Index) {
  (void)Index;
  return nullptr;  // each list class makes its own value class
}

void TVODValues::SetCapacity(int32_t Value) {
  // Rounding comes before the comparison with the count: nine values and a request for 3 give a
  // capacity of 8, so just the ninth value is dropped. A negative request is treated as 0.
  int32_t NewCapacity = RoundUpToMultiple(std::max(Value, 0), kCapacityStep);
  if (NewCapacity < FCount) {
    for (int32_t I = FCount - 1; I >= NewCapacity; --I) {
      if (FOwnsValues) delete FItems[static_cast<size_t>(I)];
      FItems[static_cast<size_t>(I)] = nullptr;
    }
    FCount = NewCapacity;
  }
  FItems.resize(static_cast<size_t>(NewCapacity), nullptr);
  FCapacity = NewCapacity;
}

void TVODValues::Add(TVODValue* Value) {
  // Makes room before the write, since a full array has no slot at FCount: with 8 values the
  // capacity goes to 16.
  SetCapacity(FCount + 1);
  FItems[static_cast<size_t>(FCount)] = Value;
  ++FCount;
}

void TVODValues::Insert(int32_t InsertPos, TVODValue* Value) {
  // A refused value is neither stored nor freed, so it remains the caller's.
  if (InsertPos < 0 || InsertPos > FCount) return;  // positions beyond the count are not ours
  SetCapacity(FCount + 1);
  // Moves entries from the end downwards, so that no pointer is overwritten before it has been
  // copied.
  for (int32_t I = FCount; I > InsertPos; --I)
    FItems[static_cast<size_t>(I)] = FItems[static_cast<size_t>(I - 1)];
  FItems[static_cast<size_t>(InsertPos)] = Value;
  ++FCount;
}

void TVODValues::Delete(int32_t DeletePos) {
  if (FCount == 0 || DeletePos < 0 || DeletePos >= FCount) return;
  for (int32_t I = DeletePos; I < FCount - 1; ++I)
    FItems[static_cast<size_t>(I)] = FItems[static_cast<size_t>(I + 1)];
  // After the shift the last pointer stands in two slots. Without clearing the old one, a later
  // Load that grows the list would reuse it, and two entries would share one value.
  FItems[static_cast<size_t>(FCount - 1)] = nullptr;
  --FCount;
}

void TVODValues::DeleteAll() {
  // Only the pointers go; the capacity stays, and the caller is left to free the values.
  std::fill(FItems.begin(), FItems.end(), nullptr);
  FCount = 0;
}

void TVODValues::Clear() {
  for (int32_t I = 0; I < FCount; ++I)
    if (TVODValue* Value = Items(I)) Value->SetNull(true);
}

void TVODValues::FreeValues() {
  for (int32_t I = FCount - 1; I >= 0; --I) {
    delete FItems[static_cast<size_t>(I)];
    FItems[static_cast<size_t>(I)] = nullptr;
  }
  FCount = 0;
}

void TVODValues::Assign(TVODValues& FromValues) {
  // A referring list empties its array before it reads the source, so assigning it to itself would
  // lose its entries.
  if (&FromValues == this) return;
  if (FOwnsValues) {
    // An owning list keeps its own objects and count and copies contents over the common
    // positions: 2 values assigned from 5 take the first 2.
    int32_t Common = std::min(FCount, FromValues.Count());
    for (int32_t I = 0; I < Common; ++I) Items(I)->Assign(*FromValues.Items(I));
    return;
  }
  int32_t Count = FromValues.Count();
  int32_t NewCapacity = RoundUpToMultiple(Count, kCapacityStep);
  // The old pointers are dropped without deleting them, then the source's pointers are taken over,
  // so both lists now refer to the same values.
  FItems.assign(static_cast<size_t>(NewCapacity), nullptr);
  for (int32_t I = 0; I < Count; ++I) FItems[static_cast<size_t>(I)] = FromValues.Items(I);
  FCapacity = NewCapacity;
  SetCount(Count);
}

int32_t TVODValues::Compare(TVODValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive) {
  int32_t Count = std::min(FCount, ValuesToCompare.Count());
  // Last is a position in the other list. When this list is shorter the loop ends before reaching
  // it, and PartialLength has no effect.
  int32_t Last = ValuesToCompare.Count() - 1;
  for (int32_t I = 0; I < Count; ++I) {
    TVODValue& Mine = *Items(I);
    TVODValue& Theirs = *ValuesToCompare.Items(I);
    int32_t Result = IsTextValue(Mine)
                         ? Mine.Compare(Theirs, I == Last ? PartialLength : 0, CaseInsensitive, Mine.Collation())
                         : Mine.Compare(Theirs, 0, false, 0);
    if (Result != 0) return Result;
  }
  return 0;
}

void TVODValues::Save(TVODMemoryStream& Stream) {
  Stream.WriteInteger(FCount);
  for (int32_t I = 0; I < FCount; ++I) Items(I)->Save(Stream);
}

void TVODValues::Load(TVODMemoryStream& Stream) {
  // Every value takes at least its null byte, so a damaged count never asks
  // for more values than the stream could hold.
  int32_t NewCount = Stream.ReadInteger();
  // With 20 bytes left, a stored count of 1000 becomes 20. The inner max keeps the upper bound
  // from falling below 0, which std::clamp requires.
  NewCount = std::clamp(NewCount, 0, std::max(Stream.Available(), 0));
  // A list that does not own its values cannot make more of them; checked
  // before the count changes, so the list is never left with empty slots.
  if (!FOwnsValues && NewCount > FCount)
    RaiseDamagedStream(u"value list", FormatEngineText(u"the list has no value to load at position %s",
                                                       {IntToText(FCount)}));
  // SetCapacity alone would not drop these: going from 5 values to 2 leaves the capacity at 8, so
  // the three surplus values have to be released here.
  if (NewCount < FCount) {
    for (int32_t I = FCount - 1; I >= NewCount; --I) {
      if (FOwnsValues) delete FItems[static_cast<size_t>(I)];
      FItems[static_cast<size_t>(I)] = nullptr;
    }
    FCount = NewCount;
  }
  SetCapacity(NewCount);
  // The count is set before the slots are filled. If loading a value raises, the destructor still
  // reaches the values made so far, and deleting the slots that are still null does nothing.
  SetCount(NewCount);
  for (int32_t I = 0; I < NewCount; ++I) {
    // A reference to the slot, so that a newly made value belongs to the list before its Load can
    // raise.
    TVODValue*& Slot = FItems[static_cast<size_t>(I)];
    if (Slot == nullptr && FOwnsValues) Slot = CreateValue(I);
    if (Slot == nullptr)
      RaiseDamagedStream(u"value list", FormatEngineText(u"the list has no value to load at position %s", {IntToText(I)}));
    Slot->Load(Stream);
  }
}

// The list must already be sorted under FindCollation. Looking for 5 in 1, 3, 7 compares 3 (below,
// go right), then 7 (above), and ends with a positive result and index 2. Looking for 9 ends below
// 7, so the index is one past it, 3. Among equal entries the one hit first is returned, not
// necessarily the first in the list.
int32_t TVODValues::FindValue(TVODValue& Value, int32_t FindCollation, int32_t& ValueIndex) {
  ValueIndex = 0;
  if (FCount == 0) return 1;
  int32_t Low = 0, High = FCount - 1, Middle = 0, Result = 1;
  while (Low <= High) {
    Middle = (Low + High) / 2;
    Result = Items(Middle)->Compare(Value, 0, false, FindCollation);
    if (Result < 0) {
      Low = Middle + 1;
    } else if (Result > 0) {
      High = Middle - 1;
    } else {
      ValueIndex = Middle;
      return 0;
    }
  }
  ValueIndex = Result < 0 ? Middle + 1 : Middle;
  return Result;
}

void TVODValues::Sort(int32_t SortCollation) {
  if (FCount > 1) QuickSort(0, FCount - 1, SortCollation);
}

// Partitions around the middle entry, recurses into the left part and loops on for the right part.
// Swaps move pointers and not contents, so Pivot keeps denoting the same value while its position
// changes.
void TVODValues::QuickSort(int32_t Low, int32_t High, int32_t SortCollation) {
  while (Low < High) {
    int32_t I = Low, J = High;
    TVODValue* Pivot = Items((Low + High) / 2);
    do {
      while (Items(I)->Compare(*Pivot, 0, false, SortCollation) < 0) ++I;
      while (Items(J)->Compare(*Pivot, 0, false, SortCollation) > 0) --J;
      // Equality is included so that both indexes move on when they meet; otherwise the loop would
      // not end.
      if (I <= J) {
        std::swap(FItems[static_cast<size_t>(I)], FItems[static_cast<size_t>(J)]);
        ++I;
        --J;
      }
    } while (I <= J);
    if (Low < J) QuickSort(Low, J, SortCollation);
    Low = I;
  }
}

// ---------------------------------------------------------------------------
// TVODKeyValues

void TVODKeyValues::Assign(TVODValues& FromValues) {
  TVODValues::Assign(FromValues);
  // Only another key supplies a row ID. Assigning a plain row leaves the present one unchanged,
  // and the caller has to set it.
  if (auto* Key = dynamic_cast<TVODKeyValues*>(&FromValues)) SetRowID(Key->RowID());
}

int32_t TVODKeyValues::Compare(TVODValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive) {
  int32_t Count = std::min(FCount, ValuesToCompare.Count());
  if (Count == 0) return -1;
  int32_t Last = ValuesToCompare.Count() - 1;
  for (int32_t I = 0; I < Count; ++I) {
    TVODValue& Mine = *Items(I);
    TVODValue& Theirs = *ValuesToCompare.Items(I);
    // Text is compared under the key column's collation, not the value's own as in the base class.
    int32_t Result = IsTextValue(Mine) ? Mine.Compare(Theirs, I == Last ? PartialLength : 0, CaseInsensitive,
                                                      GetColumnCollation(I))
                                       : Mine.Compare(Theirs, 0, false, 0);
    // A descending column turns the sign round: 5 against 9 gives -1 ascending and 1 descending.
    if (Result != 0) return GetColumnDescending(I) ? -Result : Result;
  }
  return 0;
}

void TVODKeyValues::Save(TVODMemoryStream& Stream) {
  TVODValues::Save(Stream);
  Stream.WriteInteger(RowID());
}

// A key cannot make values, so it must already refer to at least as many as the stream holds; they
// are overwritten in place. The row ID follows the values, as Save wrote it.
void TVODKeyValues::Load(TVODMemoryStream& Stream) {
  TVODValues::Load(Stream);
  SetRowID(Stream.ReadInteger());
}

// ---------------------------------------------------------------------------
// TVODParamValue

TVODParamValue::TVODParamValue(int32_t CharacterSetToUse) : TVODContainedValue(CharacterSetToUse) {
  // Virtual calls made while the base part is being constructed do not reach this class's
  // override, so the setting is applied here, where the call returns true.
  SetUseDefinedLength(UseDefinedLength());
}

// The three Raise overrides differ just in the text they pass on; the parameter's name is added to
// each so that the error can be traced to it.
void TVODParamValue::RaiseTruncationError(const std::u16string& ValueText, bool NameValue) {
  RaiseValueError(u"parameter", FName, TruncationText(ValueText, NameValue));
}

void TVODParamValue::RaiseRangeError(const std::u16string& ValueText, bool NameValue) {
  RaiseValueError(u"parameter", FName, RangeText(ValueText, NameValue));
}

void TVODParamValue::RaiseConversionError(const std::u16string& ValueText, bool NameValue) {
  RaiseValueError(u"parameter", FName, ConversionText(ValueText, NameValue));
}

void TVODParamValue::Save(TVODMemoryStream& Stream, bool SaveTypeInfo) {
  // Load reads these fields in exactly this order. Without them the stream holds the bare value,
  // and the reader must already know its type.
  if (SaveTypeInfo) {
    Stream.WriteInteger(FParamType);
    Stream.WriteString(FName);
    Stream.WriteInteger(DataType());
    Stream.WriteInteger(SubType());
    Stream.WriteInteger(DefinedLength());
    Stream.WriteInteger(Scale());
    Stream.WriteInteger(Collation());
  }
  TVODContainedValue::Save(Stream);
}

void TVODParamValue::Load(TVODMemoryStream& Stream, bool LoadTypeInfo) {
  if (LoadTypeInfo) {
    FParamType = Stream.ReadInteger();
    Stream.ReadString(FName);
    const int32_t StoredType = Stream.ReadInteger();
    if (StoredType < kTypeNone || StoredType > kTypeLast)
      RaiseDamagedStream(u"parameter " + FName, FormatEngineText(u"The data type %s is invalid", {IntToText(StoredType)}));
    // The type is set after its range check and before the value is read at the end, because the
    // value is loaded into an object that has already been declared.
    SetDataType(StoredType);
    SetSubType(Stream.ReadInteger());
    // The declared length sizes the value's storage at once, so a damaged
    // one is held to what a declaration can give (1024) before it is used.
    const int32_t StoredLength = Stream.ReadInteger();
    if (StoredLength < 0 || StoredLength > kMaxDeclaredLength)
      RaiseDamagedStream(u"parameter " + FName, FormatEngineText(u"The size %s is invalid", {IntToText(StoredLength)}));
    SetLength(StoredLength);
    SetScale(Stream.ReadInteger());
    SetCollation(Stream.ReadInteger());
  }
  TVODContainedValue::Load(Stream);
}

// ---------------------------------------------------------------------------
// TVODParamValues

TVODValue* TVODParamValues::CreateValue(int32_t Index) {
  (void)Index;
  return new TVODParamValue(FCharacterSet);
}

TVODParamValue* TVODParamValues::Params(int32_t Index) const {
  // Gives null for an entry that is not a parameter, which the loops below skip. The index is not
  // checked.
  return dynamic_cast<TVODParamValue*>(Items(Index));
}

TVODParamValue* TVODParamValues::FindByName(std::u16string_view ParamName) {
  for (int32_t I = 0; I < FCount; ++I) {
    TVODParamValue* Param = Params(I);
    if (Param != nullptr && SameTextIgnoreCase(Param->Name(), ParamName)) return Param;
  }
  RaiseParamNotFound(ParamName);
  // An override must raise; should one return, the standard error stands in.
  TVODParamValues::RaiseParamNotFound(ParamName);
}

void TVODParamValues::RaiseParamNotFound(std::u16string_view Name) {
  throw EVODException(vod_error::DoesNotExist,
                      FormatEngineText(u"The %s %s does not exist", {u"parameter", std::u16string(Name)}));
}

// The object comes from the virtual CreateValue, and the cast is unchecked, so an override must
// return a TVODParamValue or a descendant of it.
TVODParamValue* TVODParamValues::CreateNew() {
  TVODValue* Value = CreateValue(FCount);
  Add(Value);
  return static_cast<TVODParamValue*>(Value);
}

void TVODParamValues::RemoveAll() {
  // FreeValues deletes without asking about ownership, so the check has to be made here.
  if (!FOwnsValues) return;
  FreeValues();
}

void TVODParamValues::SaveOutputParams(TVODMemoryStream& Stream) {
  for (int32_t I = 0; I < FCount; ++I) {
    TVODParamValue* Param = Params(I);
    if (Param == nullptr) continue;
    int32_t Type = Param->ParamType();
    // Neither a count nor a name is written, so the reader must walk a list with the same order
    // and parameter types. Input parameters are left out.
    if (Type == kParamOutput || Type == kParamInputOutput || Type == kParamResult) Param->Save(Stream, false);
  }
}

void TVODParamValues::LoadOutputParams(TVODMemoryStream& Stream) {
  for (int32_t I = 0; I < FCount; ++I) {
    TVODParamValue* Param = Params(I);
    if (Param == nullptr) continue;
    int32_t Type = Param->ParamType();
    // Applies the same selection as SaveOutputParams; a different one would read a value into the
    // wrong parameter. Input parameters keep their present values.
    if (Type == kParamOutput || Type == kParamInputOutput || Type == kParamResult) Param->Load(Stream, false);
  }
}
