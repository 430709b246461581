#pragma once

// One page of an index's B+-tree, with the searches, inserts, deletes,
// splits and merges that work inside it.
//
// Page header: next page number (i32) at 0, page type (u8) at 4, then for
// leaves (types 2 and 3) the prior page number (i32) at 5, then the key
// count (u16): a header of 7 bytes for types 0 and 1, 11 for types 2 and 3.
// Types: 0 root with children, 1 internal, 2 leaf, 3 root that is a leaf.
// Key entries follow the header, then (without unique keys) the row area.
//
// The buffer may grow past the page size while the page is overflowed; the
// tree splits it before it goes back to the cache.
//
// Each search positions a TVODIndexKey on this page and returns its last
// comparison from the key's side: -1, 0 or 1.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/uncleared_bytes.h"
#include "engine/storage/index_key.h"

class TVODIndexManager;

inline constexpr uint8_t kPageRoot = 0;
inline constexpr uint8_t kPageInternal = 1;
inline constexpr uint8_t kPageExternal = 2;
inline constexpr uint8_t kPageRootExternal = 3;

// A page may never hold more entries than its 16-bit counts can say.
inline constexpr int32_t kMaxPageEntries = 65535;

class TVODIndexPage {
 public:
  // An empty root leaf, only its header and first entry's place cleared
  // (as InitializeCopy): every page is either read whole from its file,
  // cleared whole by Initialize, or a navigator's copy that Assign fills as
  // far as it is used, so clearing the whole buffer here was done twice
  // over for every page made.
  TVODIndexPage(TVODIndexManager& Manager, int32_t PageSize);

  TVODIndexManager& IndexManager() const { return *FManager; }
  const TVODIndexKeyLayout& Layout() const { return *FLayout; }
  TVODIndex* OwnerIndex() const { return FOwnerIndex; }
  bool UniqueKeys() const { return FLayout->UniqueKeys; }

  int32_t Number() const { return FNumber; }
  void SetNumber(int32_t Value) { FNumber = Value; }
  int32_t NextNumber() const { return FNextNumber; }
  void SetNextNumber(int32_t Value);
  uint8_t PageType() const { return FPageType; }
  void SetPageType(uint8_t Value);
  bool IsLeaf() const { return FPageType >= kPageExternal; }
  int32_t HeaderSize() const { return FHeaderSize; }
  int32_t KeyStreamSize() const { return FKeyStreamSize; }
  int32_t RowStreamSize() const { return FRowStreamSize; }
  int32_t PriorNumber() const { return FPriorNumber; }
  void SetPriorNumber(int32_t Value);
  int32_t KeyCount() const { return FKeyCount; }
  int32_t RowCount() const { return FRowCount; }
  int32_t TotalPageSize() const { return FTotalPageSize; }
  int32_t PageSize() const { return FPageSize; }
  // The first row entry of key K (K may equal the key count).
  int32_t FirstRowIndex(int32_t K) const {
    return FRowStreamSize == 0 ? K : FKeyRowCounts[static_cast<size_t>(K)];
  }

  int32_t MaxKeyCount() const { return (FPageSize - FHeaderSize) / (FKeyStreamSize + FRowStreamSize); }
  int32_t MinKeyCount() const { return MaxKeyCount() / 2; }
  bool Overflowed() const { return FTotalPageSize > FPageSize; }
  bool Underflowed() const { return FRowCount < MinKeyCount(); }

  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  // A cache page's bytes as read or last written: the manager gives a new
  // stamp at each read from the file and each write to it, and every change
  // marks a page modified until it is written, so an unmodified page still
  // under the stamp a copy was taken with holds what the copy holds.
  int64_t Stamp() const { return FStamp; }
  void SetStamp(int64_t Value) { FStamp = Value; }
  int32_t UseCount() const { return FUseCount; }
  void SetUseCount(int32_t Value) { FUseCount = Value; }

  uint8_t* Buffer() { return FBuffer.data(); }
  const uint8_t* Buffer() const { return FBuffer.data(); }

  // Resets to an empty root leaf of the manager's active index.
  void Initialize();
  // Initialize for a private copy that never goes to disk (a navigator's
  // page): only the header and the first entry's place are cleared, as
  // Assign copies no more than the bytes in use and nothing reads past
  // them. A find that misses empties its navigator's copy, and clearing
  // the whole page was a third of such a find.
  void InitializeCopy();
  // Header fields into the buffer, before the page goes to disk.
  void Save();
  // Header fields from the buffer, with the derived counts. A page whose
  // counts do not fit raises the corruption error, unless it is a free page
  // (Strict false), whose old contents are not significant.
  void Load(bool Strict = true);
  void Assign(const TVODIndexPage& Other);
  bool Compare(const TVODIndexPage& Other) const;

  // EndFirst: the values most likely lie past the page's last key (keys
  // arriving in order), so that key is compared before any search.
  // Probe: SearchValues read once by the caller (a descent reads them once
  // for all its pages); none, and the page reads them itself.
  int32_t Search(TVODValues& SearchValues, bool CaseInsensitive, TVODIndexKey& SearchKey, bool EndFirst = false,
                 const TVODProbeValues* Probe = nullptr);
  int32_t SearchNext(TVODValues& SearchValues, bool CaseInsensitive, TVODIndexKey& SearchKey,
                     const TVODProbeValues* Probe = nullptr);
  int32_t SearchPartial(TVODValues& SearchValues, int32_t PartialLength, bool LinearScan, TVODIndexKey& SearchKey,
                        bool CaseInsensitive, bool EndFirst = false, const TVODProbeValues* Probe = nullptr);
  int32_t SearchNextPartial(TVODValues& SearchValues, int32_t PartialLength, bool LinearScan,
                            TVODIndexKey& SearchKey, bool CaseInsensitive, const TVODProbeValues* Probe = nullptr);
  int32_t SearchRangeStartKey(TVODValues& SearchKeyValues, TVODIndexKey& SearchKey);
  int32_t SearchRangeEndKey(TVODValues& SearchKeyValues, TVODIndexKey& SearchKey);
  // Hint: a key place to try before the halving (see BinaryProbe); -1 none.
  int32_t SearchKey(TVODKeyValues& SearchKeyValues, TVODIndexKey& SearchKey, bool EndFirst = false,
                    int32_t Hint = -1, const TVODProbeValues* Probe = nullptr);
  int32_t SearchKeyForInsert(TVODKeyValues& SearchKeyValues, TVODIndexKey& SearchKey);

  // Where InsertKey puts an entry: its key place and, when an entry with
  // the same key values stands there, the row place among that key's rows
  // (with the answer of the row search that found it).
  struct TInsertPlace {
    int32_t KeyIndex = 0;
    int32_t RowIndex = 0;
    int32_t RowResult = 1;
    bool KeyFound = false;
  };
  // InsertKey's search, alone: a leaf's search on the way down for an
  // insert is the insert's own, not one more.
  TInsertPlace FindInsertPlace(TVODKeyValues& NewValues, TVODIndexKey& NewKey, bool EndFirst = true,
                               const TVODProbeValues* Probe = nullptr);
  void InsertKey(TVODKeyValues& NewValues, int32_t NewNumber, TVODIndexKey& NewKey);
  // InsertKey at Place, found by FindInsertPlace for NewValues on this page
  // with no change of its entries since (Changes the same).
  void InsertKeyAt(TVODKeyValues& NewValues, int32_t NewNumber, TVODIndexKey& NewKey, const TInsertPlace& Place);
  // Counts the changes of the page's entries and counts (in memory only): a
  // place found earlier holds while this stands.
  uint64_t Changes() const { return FChanges; }
  void DeleteKey(TVODIndexKey& ExistingKey);
  void Split(TVODIndexPage& NewPage);
  void Merge(TVODIndexPage& MergePage, int32_t MergeAdjustKeyCount);
  int32_t GetReadAhead(TVODIndexKey& Key, int32_t Direction, int32_t MaxReadAhead);
  // Key K's values written as those of key SourceK of Source, a page of the
  // same index whose keys hold CharacterSet's text: a copy of the stored
  // slots when they are what writing their values afresh stores, which
  // every key written by the engine is; writing them value by value was
  // most of moving a separator after a leaf's first entry went. False, and
  // nothing written, where writing anew would store other bytes (text past
  // an embedded NUL, a count beyond the column, a decimal off its scale, a
  // NULL with data, a type not listed), so the caller writes the values.
  // The entry's Number (or row count) is left as it was.
  bool CopyKeyValues(int32_t K, const TVODIndexPage& Source, int32_t SourceK, int32_t CharacterSet);
  bool CanMerge(const TVODIndexPage& OtherPage) const {
    return FPageSize - FTotalPageSize >= OtherPage.FTotalPageSize;
  }
  int32_t GetKeyPosition(const TVODIndexKey& Key) const;

  // Byte offsets of key entry K and row entry R.
  int32_t KeyOffset(int32_t K) const { return FHeaderSize + K * FKeyStreamSize; }
  int32_t RowOffset(int32_t R) const { return FHeaderSize + FKeyCount * FKeyStreamSize + R * kRowEntrySize; }
  // The stored row count of key K (1 with unique keys).
  int32_t KeyRowCount(int32_t K) const;
  // After the stored row counts changed: first-row indexes, row count and
  // total size again.
  void Recount();
  // One row more at key K (a new key's only row, or another row of an
  // existing key), counted as Recount would count it.
  void CountRowInserted(int32_t K, bool NewKey);

 private:
  // Initialize's fields, the buffer left alone.
  void ResetHeader();
  enum class TProbe { Exact, Leftmost, Rightmost };
  // Hint (Exact only): a key place tried first, then the one after it; the
  // halving runs over what they leave and ends where a search of the whole
  // page would (the same insertion place: on the key before it with a
  // negative answer or on the key at it with a positive one).
  int32_t BinaryProbe(TVODValues& Values, int32_t PartialLength, bool CaseInsensitive, TProbe Mode, TVODIndexKey& Key,
                      bool EndFirst = false, int32_t Hint = -1, const TVODProbeValues* Probe = nullptr);
  int32_t LinearProbe(TVODValues& Values, int32_t PartialLength, bool CaseInsensitive, bool Greater,
                      TVODIndexKey& Key, const TVODProbeValues* Probe = nullptr);
  void CheckNotEmpty() const;
  void SetKeyCountRaw(int32_t Value);
  void EnsureCapacity(int32_t Size);
  void OpenGap(int32_t Offset, int32_t Count);
  void CloseGap(int32_t Offset, int32_t Count);
  void CountKeyInserted();
  void CountKeyDeleted();

  TVODIndexManager* FManager;
  const TVODIndexKeyLayout* FLayout;
  TVODIndex* FOwnerIndex = nullptr;
  int32_t FPageSize;
  int32_t FNumber = 0;
  int32_t FNextNumber = 0;
  uint8_t FPageType = kPageRootExternal;
  int32_t FHeaderSize = 11;
  int32_t FKeyStreamSize = 0;
  int32_t FRowStreamSize = 0;
  int32_t FPriorNumber = 0;
  int32_t FKeyCount = 0;
  int32_t FRowCount = 0;
  int32_t FTotalPageSize = 0;
  std::vector<int32_t> FKeyRowCounts;
  // Bytes added by a plain resize are left as they come: every caller
  // either writes them before they are read or asks for zeros itself.
  TUnclearedBytes FBuffer;
  bool FModified = false;
  uint64_t FChanges = 0;
  int32_t FUseCount = 0;
  int64_t FStamp = 0;
};
