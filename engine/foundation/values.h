#pragma once

// Ordered lists of values: the arguments of an IN list, the columns of an
// index key, the parameters of a statement or routine. Keys and parameter
// lists are compared and loaded for every row of a scan, so the lists reuse
// their array and their values: capacity grows in steps of 8 and Load
// reuses the values already present.
//
// Ownership: an owning list frees its values when destroyed, when its
// capacity shrinks below its count and on FreeValues / RemoveAll, never on
// Delete or DeleteAll (the caller takes the removed value). A non-owning
// list only points at values held elsewhere, which must outlive it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/memory_stream.h"
#include "engine/foundation/vod_value.h"

using TVODValuesArray = std::vector<TVODValue*>;

class TVODValues {
 public:
  explicit TVODValues(int32_t CharacterSetToUse) : TVODValues(CharacterSetToUse, true) {}
  virtual ~TVODValues();
  TVODValues(const TVODValues&) = delete;
  TVODValues& operator=(const TVODValues&) = delete;

  int32_t CharacterSet() const { return FCharacterSet; }
  virtual bool OwnsValues() const { return true; }
  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  // Rounded up to a multiple of 8; shrinking below the count frees the
  // dropped values of an owning list.
  void SetCapacity(int32_t Value);
  TVODValue* Items(int32_t Index) const { return FItems[static_cast<size_t>(Index)]; }

  virtual void Add(TVODValue* Value);
  // InsertPos equal to the count appends.
  virtual void Insert(int32_t InsertPos, TVODValue* Value);
  // Removes the entry without freeing it; an empty list ignores the call.
  virtual void Delete(int32_t DeletePos);
  virtual void DeleteAll();
  // Every value becomes NULL; the entries stay.
  virtual void Clear();
  virtual void Assign(TVODValues& FromValues);
  // Position by position over the shorter list; text values compare under
  // their own collation, and PartialLength applies only at the last
  // position of ValuesToCompare. Equal positions give 0 whatever the counts.
  virtual int32_t Compare(TVODValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive);
  virtual void Save(TVODMemoryStream& Stream);
  virtual void Load(TVODMemoryStream& Stream);

  // Binary search of a list sorted ascending: 0 with ValueIndex at the equal
  // entry, else the last comparison's result with ValueIndex where the
  // value would go.
  int32_t FindValue(TVODValue& Value, int32_t FindCollation, int32_t& ValueIndex);
  // Ascending, in place; not stable.
  void Sort(int32_t SortCollation);
  void FreeValues();

 protected:
  // Descendants that do not own their values say so here, because a base
  // constructor cannot ask the descendant's OwnsValues.
  TVODValues(int32_t CharacterSetToUse, bool Owns);

  // The value object for a position of an owning list that has none.
  virtual TVODValue* CreateValue(int32_t Index);
  // Only the count: nothing is freed or made.
  virtual void SetCount(int32_t Value) { FCount = Value; }
  void QuickSort(int32_t Low, int32_t High, int32_t SortCollation);

  int32_t FCharacterSet;
  bool FOwnsValues;
  TVODValuesArray FItems;
  int32_t FCapacity = 0;
  int32_t FCount = 0;
};

// The list form of an index key: column by column under each key column's
// collation and direction, with the row ID of the row it belongs to. Its
// values belong to the row or cursor that the key describes.
class TVODKeyValues : public TVODValues {
 public:
  explicit TVODKeyValues(int32_t CharacterSetToUse) : TVODValues(CharacterSetToUse, false) {}

  bool OwnsValues() const override { return false; }
  void Assign(TVODValues& FromValues) override;
  // An empty key is below everything; a shorter key equal on its columns
  // matches any key that begins with it.
  int32_t Compare(TVODValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive) override;
  void Save(TVODMemoryStream& Stream) override;
  void Load(TVODMemoryStream& Stream) override;

  virtual int32_t GetColumnCollation(int32_t Index) = 0;
  virtual bool GetColumnDescending(int32_t Index) = 0;
  virtual int32_t RowID() = 0;
  virtual void SetRowID(int32_t Value) = 0;
};

// Parameter types.
inline constexpr int32_t kParamUnknown = 0;
inline constexpr int32_t kParamInput = 1;
inline constexpr int32_t kParamOutput = 2;
inline constexpr int32_t kParamInputOutput = 3;
inline constexpr int32_t kParamResult = 4;

// A named, typed parameter. It holds text to its declared length, and its
// errors name it: "An error occurred with the parameter Amount (...)".
class TVODParamValue : public TVODContainedValue {
 public:
  explicit TVODParamValue(int32_t CharacterSetToUse);

  int32_t ParamType() const { return FParamType; }
  void SetParamType(int32_t Value) { FParamType = Value; }
  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string Value) { FName = std::move(Value); }

  bool UseDefinedLength() const override { return true; }

  [[noreturn]] void RaiseTruncationError(const std::u16string& ValueText, bool NameValue) override;
  [[noreturn]] void RaiseRangeError(const std::u16string& ValueText, bool NameValue) override;
  [[noreturn]] void RaiseConversionError(const std::u16string& ValueText, bool NameValue) override;

  // With type information: parameter type, name, data type, sub-type,
  // defined length, scale and collation in front of the value.
  void Save(TVODMemoryStream& Stream) override { Save(Stream, true); }
  void Load(TVODMemoryStream& Stream) override { Load(Stream, true); }
  virtual void Save(TVODMemoryStream& Stream, bool SaveTypeInfo);
  virtual void Load(TVODMemoryStream& Stream, bool LoadTypeInfo);

 private:
  int32_t FParamType = kParamUnknown;
  std::u16string FName;
};

// The parameter list of a statement or routine.
class TVODParamValues : public TVODValues {
 public:
  explicit TVODParamValues(int32_t CharacterSetToUse) : TVODValues(CharacterSetToUse, true) {}

  TVODParamValue* Params(int32_t Index) const;
  // The first parameter of that name (case and trailing blanks ignored);
  // raises 401 "The parameter <name> does not exist" when there is none.
  TVODParamValue* FindByName(std::u16string_view ParamName);
  TVODParamValue* CreateNew();
  // Frees every parameter of an owning list; a referring list keeps its
  // entries.
  void RemoveAll();

  [[noreturn]] virtual void RaiseParamNotFound(std::u16string_view Name);
  // Output, input/output and result parameters in list order, each value
  // without type information and nothing else; both sides must hold the
  // same parameter list.
  virtual void SaveOutputParams(TVODMemoryStream& Stream);
  virtual void LoadOutputParams(TVODMemoryStream& Stream);

 protected:
  TVODParamValues(int32_t CharacterSetToUse, bool Owns) : TVODValues(CharacterSetToUse, Owns) {}
  TVODValue* CreateValue(int32_t Index) override;
};

// A parameter list that refers to parameter values owned by another list.
class TVODReferencedParamValues : public TVODParamValues {
 public:
  explicit TVODReferencedParamValues(int32_t CharacterSetToUse)
      : TVODParamValues(CharacterSetToUse, false) {}
  bool OwnsValues() const override { return false; }
};
