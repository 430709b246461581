#pragma once

// Keys of a table's indexes.
//
// A key is one slot per index column, in index column order: a presence
// byte (1 = value, 0 = NULL) and the value, little-endian and unaligned,
// the column's IndexSize bytes wide. A text index has a single slot holding
// one word. Keys are compared value by value under each index column's
// collation and direction, never as bytes.
//
// TVODIndexKeyValues and TVODContainedIndexKeyValues are detached keys (the
// arguments of searches, inserts and deletes); TVODIndexKey is a cursor over
// the key entries and row entries of one index page whose values read and
// write the page bytes in place, so that a page search compares without
// copying a key out of the page.
//
// Entry layout inside a page (after the page header):
//   unique keys:  key (KeySize bytes), signed 32-bit Number
//   other keys:   key (KeySize bytes), unsigned 16-bit row count; the row
//                 entries (signed 32-bit RowID, signed 32-bit Number) of all
//                 keys follow the last key entry, key by key, each key's rows
//                 in ascending RowID order.
//
// One thread at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/data_types.h"
#include "engine/foundation/values.h"
#include "engine/foundation/vod_value.h"

class TVODColumn;
class TVODIndex;
class TVODIndexKey;
class TVODIndexPage;
class TVODSparseBitmap;

inline constexpr int32_t kTextIndexType = 4;
inline constexpr int32_t kRowEntrySize = 8;

// What every key of one index shares, worked out once from the catalog.
struct TVODIndexKeyLayout {
  struct Column {
    TVODColumn* Source = nullptr;  // none for a text index
    int32_t DataType = 0;
    int32_t SubType = 0;
    int32_t Scale = 0;
    int32_t Collation = 0;
    bool Descending = false;
    int32_t Offset = 0;  // of the slot inside the key
    int32_t Length = 0;  // declared length (TextWordLength for a text index)
    int32_t Size = 0;    // value bytes after the presence byte
  };
  std::vector<Column> Columns;
  int32_t KeySize = 0;
  bool UniqueKeys = false;
  bool TextIndex = false;

  static TVODIndexKeyLayout Build(TVODIndex& Index, int32_t CharacterSet);
  int32_t KeyStreamSize() const { return KeySize + (UniqueKeys ? 4 : 2); }
};

// Detached key values: the table manager adds a row's own column values
// (not owned) and sets the row's ID before each key operation.
class TVODIndexKeyValues : public TVODKeyValues {
 public:
  TVODIndexKeyValues(int32_t CharacterSetToUse, TVODIndex* Index);

  TVODIndex* OwnerIndex() const { return FOwnerIndex; }
  const TVODIndexKeyLayout& Layout() const { return FLayout; }

  void Clear() override;
  int32_t GetColumnCollation(int32_t Index) override;
  bool GetColumnDescending(int32_t Index) override;
  int32_t RowID() override { return FRowID; }
  void SetRowID(int32_t Value) override { FRowID = Value; }

 protected:
  TVODIndex* FOwnerIndex;
  TVODIndexKeyLayout FLayout;
  int32_t FRowID = 0;
};

// A contained value that keeps its column's declared length.
class TVODContainedIndexKeyValue : public TVODContainedValue {
 public:
  explicit TVODContainedIndexKeyValue(int32_t CharacterSetToUse) : TVODContainedValue(CharacterSetToUse) {
    SetUseDefinedLength(true);
  }
  bool UseDefinedLength() const override { return true; }
};

// Key values that own one value per index column, typed like the column:
// search values, range bounds, saved keys. Longer text is cut to the
// column's length without error.
class TVODContainedIndexKeyValues : public TVODIndexKeyValues {
 public:
  TVODContainedIndexKeyValues(int32_t CharacterSetToUse, TVODIndex* Index);
  ~TVODContainedIndexKeyValues() override;

  bool OwnsValues() const override { return true; }
  // Takes the source's count first, so it can hold a partial key.
  void Assign(TVODValues& FromValues) override;
  // Shortens or restores the count of values in use (up to the columns).
  void SetValueCount(int32_t Value);
  int32_t ColumnCount() const { return static_cast<int32_t>(FLayout.Columns.size()); }
};

// One column value of a TVODIndexKey: reads and writes its slot in the page
// of the key's current entry.
class TVODIndexKeyValue : public TVODValue {
 public:
  TVODIndexKeyValue(TVODIndexKey& Owner, const TVODIndexKeyLayout::Column& Column, int32_t Position);

  int32_t KeyPosition() const { return FKeyPosition; }
  int32_t KeyOffset() const { return FColumn->Offset; }
  int32_t ColumnLength() const { return FColumn->Length; }
  int32_t ColumnSize() const { return FColumn->Size; }

  int32_t DeclaredLength() override { return FColumn->Length; }
  // Text of the same width goes into the page without a detour through a
  // temporary string: the hot path of every key written from a row.
  void Assign(TVODValue& FromValue) override;
  bool GetNull() override;
  void SetNullFlag(bool Value) override;
  int32_t GetSize() override { return FColumn->Size; }
  void SetSize(int32_t) override {}
  int32_t GetLength() override;
  void SetLength(int32_t) override {}
  TVODMemoryStream* GetRawStream() override { return nullptr; }
  std::u16string GetRawString() override;
  std::string GetRawAnsiString() override;
  std::u16string GetRawUnicodeString() override { return GetRawString(); }
  const char* GetRawAnsiBuffer(int32_t& Count) override;
  const char16_t* GetRawUnicodeBuffer(int32_t& Count) override;
  TVODBytes GetRawBytes() override;
  const uint8_t* GetRawBytesBuffer(int32_t& Count) override;
  bool GetRawBoolean() override;
  int16_t GetRawSmallInt() override;
  int32_t GetRawInteger() override;
  int64_t GetRawLargeInt() override;
  Currency GetRawCurrency() override;
  double GetRawDouble() override;
  void SetRawString(std::u16string_view Value) override;
  void SetRawAnsiString(std::string_view Value) override;
  void SetRawUnicodeString(std::u16string_view Value) override { SetRawString(Value); }
  using TVODValue::SetRawBytes;
  void SetRawBytes(const uint8_t* Value, int32_t Count) override;
  void SetRawStream(TVODStream*, int32_t) override {}
  void SetRawBoolean(bool Value) override;
  void SetRawSmallInt(int16_t Value) override;
  void SetRawInteger(int32_t Value) override;
  void SetRawLargeInt(int64_t Value) override;
  void SetRawCurrency(Currency Value) override;
  void SetRawDouble(double Value) override;

 private:
  bool IsFixed() const;
  int32_t CharSize() const { return IsAnsi(FCharacterSet) ? 1 : 2; }
  // The slot's value bytes (after the presence byte) in the current page.
  uint8_t* Data();
  // Characters or bytes stored and where they start.
  const uint8_t* Span(int32_t& Count);
  void WriteUnits(const uint8_t* Units, int32_t Count);
  template <typename T>
  T Read();
  template <typename T>
  void Write(T Value);

  TVODIndexKey* FIndexKey;
  const TVODIndexKeyLayout::Column* FColumn;
  int32_t FKeyPosition;
  std::u16string FUnicodeScratch;
};

// The search side of a search, read once: a search compares the same
// values with a dozen entries on each page of its way down, and reading a
// row's text again for each comparison (its presence byte, its count, an
// aligned copy of its characters, through three virtual calls) cost more
// than comparing it. The probe keeps its own copy of the characters, so it
// stays valid while the values stay unchanged, whatever pages the search
// fetches meanwhile.
class TVODProbeValues {
 public:
  explicit TVODProbeValues(TVODValues& Values);
  TVODProbeValues(const TVODProbeValues&) = delete;
  TVODProbeValues& operator=(const TVODProbeValues&) = delete;

  TVODValues& Values() const { return *FValues; }

 private:
  friend class TVODIndexKey;
  // One value as TVODValue::Compare reads it for a value of the same type:
  // the null flag and the raw data.
  // Read sets every field: a probe is made for each search, and clearing
  // all its columns first cost as much as reading the one or two in use.
  struct Column {
    bool Ready;  // read; else the value compares the general way
    bool Null;
    int32_t DataType;
    int32_t CharacterSet;
    // UTF-16 text; read in place, at any address, and then compared only
    // unit by unit through memcpy (the plain comparison).
    const char16_t* Chars;
    int32_t Count;
    int64_t Integer;  // Boolean, integers, dates, times, intervals, decimals
    double Float;
  };
  // Reads Value into C; Chars point at the value's own characters, aligned
  // unless InPlace (for a key slot compared plainly) lets them stand where
  // the value keeps them.
  static void Read(TVODValue& Value, Column& C, bool InPlace = false);

  static constexpr int32_t kMaxColumns = 16;
  static constexpr int32_t kRoomUnits = 512;

  TVODValues* FValues;
  Column FColumns[kMaxColumns];
  int32_t FCount = 0;
  // The columns' characters, copied.
  char16_t FRoom[kRoomUnits];
};

// A cursor over the entries of one page.
class TVODIndexKey : public TVODKeyValues {
 public:
  TVODIndexKey(int32_t CharacterSetToUse, TVODIndex* Index);
  TVODIndexKey(int32_t CharacterSetToUse, const TVODIndexKeyLayout& Layout, TVODIndex* Index);

  TVODIndex* OwnerIndex() const { return FOwnerIndex; }
  const TVODIndexKeyLayout& Layout() const { return FLayout; }
  bool UniqueKeys() const { return FLayout.UniqueKeys; }
  int32_t KeySize() const { return FLayout.KeySize; }

  TVODIndexPage* IndexPage() const { return FIndexPage; }
  // No repositioning: the owner calls First or MoveTo.
  void SetIndexPage(TVODIndexPage* Value) { FIndexPage = Value; }
  int32_t KeyIndex() const { return FKeyIndex; }
  int32_t RowIndex() const { return FRowIndex; }
  int32_t PageOffset() const { return FPageOffset; }
  int32_t RowIDPageOffset() const { return FRowIDPageOffset; }

  // Unique keys: the 32-bit value after the key; otherwise the second
  // value of the current row entry.
  int32_t Number();
  void SetNumber(int32_t Value);
  int32_t RowCount();
  void SetRowCount(int32_t Value);
  void IncRowCount(int32_t By);
  void DecRowCount(int32_t By);

  void First();
  void Last();
  bool Next();
  bool Prior();
  void MoveTo(int32_t KeyIndexToUse);
  // A page search's trial of key KeyIndexToUse at PageOffset (the page's
  // KeyOffset): the key's slots only, for comparisons; the row entry's
  // place is not worked out, so the search ends with MoveTo on the key it
  // stopped at.
  void TryKey(int32_t KeyIndexToUse, int32_t PageOffset) {
    FKeyIndex = KeyIndexToUse;
    FRowIndex = 0;
    FPageOffset = PageOffset;
  }
  void MoveToRow(int32_t RowIndexToUse);
  void FirstRow() { MoveToRow(0); }
  void LastRow();
  void MoveToKey(const TVODIndexKey& Other);
  bool OnFirstEntry() const { return FKeyIndex == 0 && FRowIndex == 0; }

  int32_t SearchRow(int32_t SearchRowID);
  int32_t SearchRowForInsert(int32_t SearchRowID);

  void SetNextBitmapValue(TVODSparseBitmap& Bitmap);
  void SetPriorBitmapValue(TVODSparseBitmap& Bitmap);

  bool AnyNull(int32_t N);
  bool AllNull(int32_t N);

  void Clear() override;
  int32_t GetColumnCollation(int32_t Index) override { return FLayout.Columns[static_cast<size_t>(Index)].Collation; }
  bool GetColumnDescending(int32_t Index) override {
    return FLayout.Columns[static_cast<size_t>(Index)].Descending;
  }
  int32_t RowID() override;
  void SetRowID(int32_t Value) override;
  // Writes the values into the page and, from other key values, the row ID.
  void Assign(TVODValues& FromValues) override;

  // TVODKeyValues::Compare's answer, with the key's side read from the page
  // in place: text without a locale, integers, decimals, floats, dates and
  // times compared straight from the slot's bytes (the general way for the
  // rest).
  int32_t Compare(TVODValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive) override;
  // The same with the search side read once before.
  int32_t Compare(const TVODProbeValues& Probe, int32_t PartialLength, bool CaseInsensitive);
  // A page search's halving over keys Low..High of the key's page, each
  // compared as Compare(Probe, ...) would: Exact stops at an equal key,
  // else Rightmost goes right past equal keys and the leftmost search left.
  // Ends with the key tried last under TryKey and gives its comparison (-1
  // when Low > High). Where every column compares in line, what decides
  // that is worked out once for the whole halving, and each key is
  // compared where its slots lie in the page.
  int32_t Halve(const TVODProbeValues& Probe, int32_t PartialLength, bool CaseInsensitive, bool Exact, bool Rightmost,
                int32_t Low, int32_t High);

  // The key's values as text, joined with Separator ("NULL" for NULL).
  std::u16string ValuesText(const std::u16string& Separator);

  uint8_t* EntryData();

 private:
  // How each column's slot compares, worked out once from the layout.
  struct TSlotKind {
    enum : uint8_t { General, Text, Boolean, Int16, Int32, Int64, Float } Kind = General;
    bool Fixed = false;        // fixed-length text: up to the first NUL
    bool Plain = false;        // text without a locale
    bool IgnoreCase = false;   // the collation's own case-blind flag
    bool Quick = false;        // compared in line (not General, text Plain)
    int32_t DataType = 0;
  };
  void CreateValues();
  void Reposition();
  int32_t CompareColumn(int32_t I, const TVODProbeValues::Column& Theirs, TVODValue& Other, int32_t PartialLength,
                        bool CaseInsensitive);
  bool QuickWith(const TSlotKind& Slot, const TVODProbeValues::Column& Theirs) const;
  static int32_t CompareQuickSlot(const TSlotKind& Slot, const TVODIndexKeyLayout::Column& Column, const uint8_t* Data,
                                  const TVODProbeValues::Column& Theirs, int32_t PartialLength, bool CaseInsensitive);

  TVODIndex* FOwnerIndex;
  TVODIndexKeyLayout FLayout;
  TVODIndexPage* FIndexPage = nullptr;
  int32_t FKeyIndex = 0;
  int32_t FRowIndex = 0;
  int32_t FPageOffset = 0;
  int32_t FRowIDPageOffset = 0;
  std::vector<TSlotKind> FSlotKinds;
};
