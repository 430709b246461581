/*
 * Holds one B+-tree page as a byte buffer plus header fields, and searches and changes its
 * entries. Behind the header stand the key entries in key order; under non-unique keys each ends
 * in a row count, and the row entries follow in one area behind the keys. Searches place a
 * TVODIndexKey on the page through BinaryProbe or LinearProbe, then shift it according to whether
 * the page is a leaf. Changes open or close gaps in the buffer, set the key count and recount the
 * derived figures, from which the offsets of the next change come. Load and Save carry the header
 * between buffer and fields, and the layout comes from the manager's active index, so that index
 * must be selected before a page is initialized or loaded.
 */
#include "engine/storage/index_page.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/foundation/arith.h"
#include "engine/foundation/char_sets.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/storage/index_manager.h"

namespace {

// Goes through memcpy because fields stand at unaligned offsets, such as the four-byte prior
// number at byte 5.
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

// The longer header has four more bytes for the prior page number: next number at 0, type at 4,
// then either the key count at 5, or the prior number at 5 and the key count at 9.
int32_t HeaderSizeOf(uint8_t PageType) { return PageType <= kPageInternal ? 7 : 11; }

// The first byte zero and every byte equal to the one before it: one
// library comparison instead of a loop over a text column's width.
bool AllZero(const uint8_t* P, int32_t Count) {
  return Count <= 0 || (P[0] == 0 && std::memcmp(P, P + 1, static_cast<size_t>(Count) - 1) == 0);
}

// Whether a key slot (presence byte, then Size bytes) holds what writing
// its value into a cleared slot stores: NULL as zeros, Boolean as 0 or 1,
// numbers as they are (decimals at the column's scale), text and bytes
// with their count within the column and zeros after the value, fixed
// text ending at its first NUL.
bool SlotAsWritten(const TVODIndexKeyLayout::Column& C, const uint8_t* Slot, int32_t CharSize) {
  const uint8_t* Data = Slot + 1;
  if (Slot[0] == 0) return AllZero(Data, C.Size);
  if (Slot[0] != 1) return false;
  switch (C.DataType) {
    case kTypeBoolean: return C.Size == 1 && Data[0] <= 1;
    case kTypeSmallInt: return C.Size == 2;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime: return C.Size == 4;
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeFloat: return C.Size == 8;
    case kTypeDecimal: {
      if (C.Size != 8) return false;
      const int64_t Raw = Get<int64_t>(Data);
      // A value with more decimals than the column's scale would be rounded on writing, so a raw
      // value that rounding changes is refused.
      return RoundCurrency(Currency::FromRaw(Raw), C.Scale).Raw() == Raw;
    }
    case kTypeChar:
    case kTypeByte: {
      const int32_t Unit = C.DataType == kTypeChar ? CharSize : 1;
      if (C.Length < 0) return false;
      if (C.SubType == kSubTypeVariable) {
        if (C.Size != C.Length * Unit + 2) return false;
        // With 10 two-byte characters the slot has 22 bytes; a count of 3 puts the text in bytes 2
        // to 7, and the 14 bytes from 8 on must be zeros.
        const int32_t Count = Get<uint16_t>(Data);
        return Count <= C.Length && AllZero(Data + 2 + Count * Unit, (C.Length - Count) * Unit);
      }
      if (C.Size != C.Length * Unit) return false;
      if (C.DataType == kTypeByte) return true;
      // Fixed text has no count, so its end is the first zero character; anything but zeros after
      // it would not have come from writing the value.
      int32_t N = 0;
      if (Unit == 1) {
        while (N < C.Length && Data[N] != 0) ++N;
      } else {
        while (N < C.Length && (Data[2 * N] | Data[2 * N + 1]) != 0) ++N;
      }
      return AllZero(Data + N * Unit, (C.Length - N) * Unit);
    }
    default: return false;
  }
}

}  // namespace

TVODIndexPage::TVODIndexPage(TVODIndexManager& Manager, int32_t PageSize)
    : FManager(&Manager), FLayout(&Manager.ActiveLayout()), FPageSize(PageSize) {
  // Room for an overflowed page, so an insert before a split never
  // reallocates.
  FBuffer.reserve(static_cast<size_t>(PageSize) * 2);
  InitializeCopy();
}

// Setting the value the page already has leaves it unmarked; the type, prior number and key count
// setters do the same.
void TVODIndexPage::SetNextNumber(int32_t Value) {
  if (Value == FNextNumber) return;
  FNextNumber = Value;
  FModified = true;
}

void TVODIndexPage::SetPageType(uint8_t Value) {
  if (Value == FPageType) return;
  FPageType = Value;
  // The entries are not moved when the header length changes. Between types of different header
  // length, entries already on the page would be read four bytes off, so such a change belongs on
  // a page without entries.
  FHeaderSize = HeaderSizeOf(Value);
  FModified = true;
  Recount();
}

void TVODIndexPage::SetPriorNumber(int32_t Value) {
  if (Value == FPriorNumber) return;
  FPriorNumber = Value;
  FModified = true;
}

// Changes the count alone. Row count, first-row indexes and used size stay those of the old count
// until Recount or CountRowInserted runs, and the callers here use that gap to compute offsets.
void TVODIndexPage::SetKeyCountRaw(int32_t Value) {
  if (Value != FKeyCount) FModified = true;
  FKeyCount = Value;
}

int32_t TVODIndexPage::KeyRowCount(int32_t K) const {
  if (FLayout->UniqueKeys) return 1;
  return Get<uint16_t>(FBuffer.data() + KeyOffset(K) + FLayout->KeySize);
}

// Rebuilds what is derived from the key count and the stored row counts. Under non-unique keys
// FKeyRowCounts gets the index of each key's first row and, one past the last key, the total: row
// counts 2, 1, 3 give 0, 2, 3, 6. The raised change count tells holders of a place on this page
// that it may no longer stand.
void TVODIndexPage::Recount() {
  ++FChanges;
  if (FLayout->UniqueKeys) {
    // One row per key: the first-row indexes are the key indexes.
    FRowCount = FKeyCount;
    FTotalPageSize = FHeaderSize + FKeyCount * FKeyStreamSize;
    return;
  }
  FKeyRowCounts.resize(static_cast<size_t>(FKeyCount) + 1);
  int32_t Rows = 0;
  const uint8_t* Count = FBuffer.data() + FHeaderSize + FLayout->KeySize;
  int32_t* First = FKeyRowCounts.data();
  for (int32_t K = 0; K < FKeyCount; ++K, Count += FKeyStreamSize) {
    First[K] = Rows;
    Rows += Count[0] | (Count[1] << 8);
  }
  First[FKeyCount] = Rows;
  FRowCount = Rows;
  FTotalPageSize = FHeaderSize + FKeyCount * FKeyStreamSize + FRowCount * FRowStreamSize;
}

void TVODIndexPage::CountRowInserted(int32_t K, bool NewKey) {
  // Only the first-row indexes after K move, by one: reading every key's
  // row count again was a fifth of putting a key into a page of a
  // non-unique index.
  ++FChanges;
  // The key count already includes a new key while the index list does not yet, hence no extra one
  // in that case. A list of another length does not belong to this state of the page and is
  // rebuilt.
  const size_t Expected = static_cast<size_t>(FKeyCount) + (NewKey ? 0 : 1);
  if (FLayout->UniqueKeys || K < 0 || K >= FKeyCount || FKeyRowCounts.size() != Expected) {
    Recount();
    return;
  }
  const size_t At = static_cast<size_t>(K) + 1;
  // A stored count that did not grow by one (it wraps at 65535) is taken
  // as it stands, the long way.
  if (!NewKey && KeyRowCount(K) != FKeyRowCounts[At] - FKeyRowCounts[At - 1] + 1) {
    Recount();
    return;
  }
  if (NewKey) {
    // The new key first gets the first-row index of the key it pushes back, then the entries after
    // it grow by one. With 0, 2, 3 and a new key at 1, the list becomes 0, 2, 2, 3 and then 0, 2,
    // 3, 4.
    const int32_t Before = FKeyRowCounts[At - 1];
    FKeyRowCounts.insert(FKeyRowCounts.begin() + static_cast<std::ptrdiff_t>(At), Before);
  }
  for (size_t j = At; j < FKeyRowCounts.size(); ++j) ++FKeyRowCounts[j];
  FRowCount = FKeyRowCounts.back();
  FTotalPageSize = FHeaderSize + FKeyCount * FKeyStreamSize + FRowCount * FRowStreamSize;
}

// Clears the full page size, where InitializeCopy clears just the start. Page number and modified
// mark stay as they were.
void TVODIndexPage::Initialize() {
  ResetHeader();
  if (FBuffer.size() < static_cast<size_t>(FPageSize)) FBuffer.resize(static_cast<size_t>(FPageSize));
  std::memset(FBuffer.data(), 0, static_cast<size_t>(FPageSize));
  Recount();
}

void TVODIndexPage::InitializeCopy() {
  ResetHeader();
  if (FBuffer.size() < static_cast<size_t>(FPageSize)) FBuffer.resize(static_cast<size_t>(FPageSize));
  // A key of an empty page stands on its first place and goes no further;
  // those bytes still read as zeros, as after a full clear.
  const int32_t First = std::min(FPageSize, FHeaderSize + FKeyStreamSize + FRowStreamSize);
  std::memset(FBuffer.data(), 0, static_cast<size_t>(First));
  Recount();
}

// A page starts as a root that is also a leaf, with no neighbours and no keys. The derived figures
// are still the old ones here, so both callers finish with Recount.
void TVODIndexPage::ResetHeader() {
  FOwnerIndex = FManager->ActiveIndex();
  FLayout = &FManager->ActiveLayout();
  FNextNumber = 0;
  FPageType = kPageRootExternal;
  FHeaderSize = HeaderSizeOf(FPageType);
  FKeyStreamSize = FLayout->KeyStreamSize();
  FRowStreamSize = FLayout->UniqueKeys ? 0 : kRowEntrySize;
  FPriorNumber = 0;
  FKeyCount = 0;
}

// Writes the header alone, since changes to the entries are made in the buffer itself. Until this
// runs, the header bytes may lag behind the fields. The modified mark is left to the caller.
void TVODIndexPage::Save() {
  uint8_t* P = FBuffer.data();
  Put<int32_t>(P, FNextNumber);
  P[4] = FPageType;
  if (FPageType >= kPageExternal) {
    Put<int32_t>(P + 5, FPriorNumber);
    Put<uint16_t>(P + 9, static_cast<uint16_t>(FKeyCount));
  } else {
    Put<uint16_t>(P + 5, static_cast<uint16_t>(FKeyCount));
  }
}

// Reads the header out of a buffer already filled with the page's bytes. A key count that does not
// fit the page is reported as corruption when Strict, and otherwise the page is taken as empty.
void TVODIndexPage::Load(bool Strict) {
  FOwnerIndex = FManager->ActiveIndex();
  FLayout = &FManager->ActiveLayout();
  FKeyStreamSize = FLayout->KeyStreamSize();
  FRowStreamSize = FLayout->UniqueKeys ? 0 : kRowEntrySize;
  const uint8_t* P = FBuffer.data();
  FNextNumber = Get<int32_t>(P);
  FPageType = P[4];
  FHeaderSize = HeaderSizeOf(FPageType);
  if (FPageType >= kPageExternal) {
    FPriorNumber = Get<int32_t>(P + 5);
    FKeyCount = Get<uint16_t>(P + 9);
  } else {
    FPriorNumber = 0;
    FKeyCount = Get<uint16_t>(P + 5);
  }
  // A damaged count must not lead the derived figures outside the buffer.
  bool Fits = FKeyStreamSize > 0 && FHeaderSize + static_cast<int64_t>(FKeyCount) * FKeyStreamSize <= FPageSize;
  // Two steps, because Recount reads a row count out of each key entry: the keys must lie inside
  // the page before their counts are read, and then keys and rows together must fit as well.
  if (Fits) {
    Recount();
    Fits = FTotalPageSize <= FPageSize;
  }
  if (!Fits) {
    if (Strict)
      FManager->RaiseCorrupt(FormatEngineText(u"Invalid %s %s key count (%s)",
                                              {FManager->GetBufferName(), IntToText(FNumber), IntToText(FKeyCount)}));
    FKeyCount = 0;
    Recount();
  }
  FModified = false;
}

void TVODIndexPage::Assign(const TVODIndexPage& Other) {
  FManager = Other.FManager;
  FLayout = Other.FLayout;
  FOwnerIndex = Other.FOwnerIndex;
  FPageSize = Other.FPageSize;
  FNumber = Other.FNumber;
  FNextNumber = Other.FNextNumber;
  FPageType = Other.FPageType;
  FHeaderSize = Other.FHeaderSize;
  FKeyStreamSize = Other.FKeyStreamSize;
  FRowStreamSize = Other.FRowStreamSize;
  FPriorNumber = Other.FPriorNumber;
  FKeyCount = Other.FKeyCount;
  FRowCount = Other.FRowCount;
  FTotalPageSize = Other.FTotalPageSize;
  FKeyRowCounts = Other.FKeyRowCounts;
  // Counted up rather than copied from Other, so a place noted on this page's former content does
  // not pass for a current one. The modified mark is not taken over either.
  ++FChanges;
  // Only the used bytes matter; the rest of the copy is never read.
  if (FBuffer.size() < Other.FBuffer.size()) FBuffer.resize(Other.FBuffer.size());
  std::memcpy(FBuffer.data(), Other.FBuffer.data(), static_cast<size_t>(Other.FTotalPageSize));
}

// Copies the key bytes of one entry over those of another, leaving what follows them in the entry
// (such as the row count) alone. All columns are checked before the first byte is written, so
// false means this page is unchanged.
bool TVODIndexPage::CopyKeyValues(int32_t K, const TVODIndexPage& Source, int32_t SourceK, int32_t CharacterSet) {
  if (Source.FLayout != FLayout || FLayout->TextIndex || K < 0 || K >= FKeyCount || SourceK < 0 ||
      SourceK >= Source.FKeyCount)
    return false;
  const int32_t CharSize = CharacterSetCharSize(CharacterSet);
  const uint8_t* From = Source.FBuffer.data() + Source.KeyOffset(SourceK);
  for (const TVODIndexKeyLayout::Column& C : FLayout->Columns)
    if (C.Offset < 0 || C.Size < 0 || C.Offset + 1 + C.Size > FLayout->KeySize ||
        !SlotAsWritten(C, From + C.Offset, CharSize))
      return false;
  // As the values would be written: into a cleared key, slot by slot.
  uint8_t* To = FBuffer.data() + KeyOffset(K);
  std::memset(To, 0, static_cast<size_t>(FLayout->KeySize));
  for (const TVODIndexKeyLayout::Column& C : FLayout->Columns)
    std::memcpy(To + C.Offset, From + C.Offset, static_cast<size_t>(C.Size) + 1);
  FModified = true;
  return true;
}

// Compares header fields and the row count, not the entries: equal counts with different keys
// still compare as equal.
bool TVODIndexPage::Compare(const TVODIndexPage& Other) const {
  return FNumber == Other.FNumber && FNextNumber == Other.FNextNumber && FPageType == Other.FPageType &&
         FPriorNumber == Other.FPriorNumber && FKeyCount == Other.FKeyCount && FRowCount == Other.FRowCount;
}

void TVODIndexPage::CheckNotEmpty() const {
  if (FKeyCount == 0) FManager->RaiseCorrupt(u"The " + FManager->GetBufferName() + u" is empty");
}

// Growing may move the buffer, so a raw pointer into it must be taken after this call, as OpenGap
// and Split do for the page that grows.
void TVODIndexPage::EnsureCapacity(int32_t Size) {
  if (static_cast<int32_t>(FBuffer.size()) < Size) FBuffer.resize(static_cast<size_t>(Size) + FKeyStreamSize + 8, 0);
}

// ---------------------------------------------------------------------------
// Searches.

int32_t TVODIndexPage::BinaryProbe(TVODValues& Values, int32_t PartialLength, bool CaseInsensitive, TProbe Mode,
                                   TVODIndexKey& Key, bool EndFirst, int32_t Hint, const TVODProbeValues* Given) {
  // The result is the sign of the page's key against the values: negative when the key is below
  // them, positive when above. An exact probe may end on either neighbour of a missing value, so
  // the searches handle both signs. An empty page gives -1 without a key to stand on.
  Key.SetIndexPage(this);
  int32_t Low = 0, High = FKeyCount - 1, Result = -1;
  std::optional<TVODProbeValues> Own;
  if (Given == nullptr) Given = &Own.emplace(Values);
  const TVODProbeValues& Probe = *Given;
  // Values past every key leave the search on the last key, whatever the
  // mode: where the first comparison says so, that is where it ends.
  if (EndFirst && FKeyCount > 0) {
    Key.MoveTo(FKeyCount - 1);
    Result = Key.Compare(Probe, PartialLength, CaseInsensitive);
    if (Result < 0) return Result;
  }
  // Keys met in order (a walk deleting rows one after the other) are most
  // often at the hinted place or just after it.
  if (Hint >= 0 && Hint < FKeyCount && Mode == TProbe::Exact) {
    Key.MoveTo(Hint);
    Result = Key.Compare(Probe, PartialLength, CaseInsensitive);
    if (Result == 0) return Result;
    if (Result > 0) {
      // The hinted key is above the values, so the rest lies before it. With hint 0 nothing is
      // left, and the positive result on key 0 is the answer.
      High = Hint - 1;
    } else if (Hint + 1 < FKeyCount) {
      Key.MoveTo(Hint + 1);
      Result = Key.Compare(Probe, PartialLength, CaseInsensitive);
      // The hinted key was below the values and this one is not, so it is the first at or above
      // them.
      if (Result >= 0) return Result;
      Low = Hint + 2;
    } else {
      return Result;
    }
  }
  // The hint settled it: the key stands where the last comparison was made, and Result belongs to
  // that place.
  if (Low > High) return Result;
  Result =
      Key.Halve(Probe, PartialLength, CaseInsensitive, Mode == TProbe::Exact, Mode == TProbe::Rightmost, Low, High);
  Key.MoveTo(Key.KeyIndex());
  return Result;
}

// Tries the keys from the first on and stops at the first one at or above the values, or strictly
// above them with Greater. When none qualifies it ends on the last key with a negative result, or
// 0 under Greater when that key is equal.
int32_t TVODIndexPage::LinearProbe(TVODValues& Values, int32_t PartialLength, bool CaseInsensitive, bool Greater,
                                   TVODIndexKey& Key, const TVODProbeValues* Given) {
  Key.SetIndexPage(this);
  int32_t Result = -1;
  std::optional<TVODProbeValues> Own;
  if (Given == nullptr) Given = &Own.emplace(Values);
  const TVODProbeValues& Probe = *Given;
  for (int32_t K = 0; K < FKeyCount; ++K) {
    Key.MoveTo(K);
    Result = Key.Compare(Probe, PartialLength, CaseInsensitive);
    if (Greater ? Result > 0 : Result >= 0) break;
  }
  return Result;
}

// On a leaf it ends on the equal entry or the first one above; on an inner page, on the entry
// whose child may hold the values. With keys 10, 20, 30 and value 25, a leaf gives 30 and a
// positive result, an inner page gives 20. A negative result from a leaf means the page has no
// entry at or above the values.
int32_t TVODIndexPage::Search(TVODValues& SearchValues, bool CaseInsensitive, TVODIndexKey& SearchKey, bool EndFirst,
                              const TVODProbeValues* Probe) {
  CheckNotEmpty();
  int32_t Result = BinaryProbe(SearchValues, 0, CaseInsensitive, TProbe::Exact, SearchKey, EndFirst, -1, Probe);
  if (Result < 0) {
    // Next steps through a key's rows too, so the position goes to the last row first; otherwise
    // the step could end on another row of the same smaller key.
    SearchKey.LastRow();
    if (IsLeaf() && SearchKey.Next()) Result = SearchKey.Compare(SearchValues, 0, CaseInsensitive);
  } else if (Result > 0 && !IsLeaf()) {
    SearchKey.Prior();
  }
  return Result;
}

// Ends on the first entry above the values, so an equal key is passed like a smaller one. When the
// equal key is the leaf's last, 0 comes back, and the entry after it has to be looked for beyond
// this page.
int32_t TVODIndexPage::SearchNext(TVODValues& SearchValues, bool CaseInsensitive, TVODIndexKey& SearchKey,
                                  const TVODProbeValues* Probe) {
  CheckNotEmpty();
  int32_t Result = BinaryProbe(SearchValues, 0, CaseInsensitive, TProbe::Exact, SearchKey, false, -1, Probe);
  if (Result <= 0) {
    SearchKey.LastRow();
    if (IsLeaf() && SearchKey.Next()) Result = SearchKey.Compare(SearchValues, 0, CaseInsensitive);
  } else if (!IsLeaf()) {
    SearchKey.Prior();
  }
  return Result;
}

int32_t TVODIndexPage::SearchPartial(TVODValues& SearchValues, int32_t PartialLength, bool LinearScan,
                                     TVODIndexKey& SearchKey, bool CaseInsensitive, bool EndFirst,
                                     const TVODProbeValues* Probe) {
  CheckNotEmpty();
  int32_t Result = LinearScan ? LinearProbe(SearchValues, PartialLength, CaseInsensitive, false, SearchKey, Probe)
                              : BinaryProbe(SearchValues, PartialLength, CaseInsensitive, TProbe::Leftmost, SearchKey,
                                            EndFirst, -1, Probe);
  if (Result < 0) {
    SearchKey.LastRow();
    if (IsLeaf() && SearchKey.Next()) Result = SearchKey.Compare(SearchValues, PartialLength, CaseInsensitive);
  } else if (!IsLeaf()) {
    // An equal separator also leads to the entry before it, since matching keys may begin at the
    // end of the previous child: under separators Ca and Da1, a search for the prefix D must look
    // below Ca, where Da0 may stand.
    SearchKey.Prior();
  }
  return Result;
}

int32_t TVODIndexPage::SearchNextPartial(TVODValues& SearchValues, int32_t PartialLength, bool LinearScan,
                                         TVODIndexKey& SearchKey, bool CaseInsensitive, const TVODProbeValues* Probe) {
  CheckNotEmpty();
  int32_t Result = LinearScan ? LinearProbe(SearchValues, PartialLength, CaseInsensitive, true, SearchKey, Probe)
                              : BinaryProbe(SearchValues, PartialLength, CaseInsensitive, TProbe::Rightmost, SearchKey,
                                            false, -1, Probe);
  // Zero counts as not yet past: the rightmost equal key, or the last key of a linear scan, is
  // still inside the prefix, and the first entry beyond it is wanted.
  if (Result <= 0) {
    SearchKey.LastRow();
    if (IsLeaf() && SearchKey.Next()) Result = SearchKey.Compare(SearchValues, PartialLength, CaseInsensitive);
  } else if (!IsLeaf()) {
    SearchKey.Prior();
  }
  return Result;
}

// Uses the partial search with length 0 for its leftmost probe and its step back at an equal
// separator, which Search does not make, so a range starts at the first of its equal entries.
int32_t TVODIndexPage::SearchRangeStartKey(TVODValues& SearchKeyValues, TVODIndexKey& SearchKey) {
  return SearchPartial(SearchKeyValues, 0, false, SearchKey, false);
}

// Ends on the last entry at or below the values, on leaves as well as inner pages. The result is
// the probe's and does not describe the final position: with keys 10, 20, 30 and end value 25, a
// probe that stopped on 30 returns a positive result although the position is on 20.
int32_t TVODIndexPage::SearchRangeEndKey(TVODValues& SearchKeyValues, TVODIndexKey& SearchKey) {
  CheckNotEmpty();
  const int32_t Result = BinaryProbe(SearchKeyValues, 0, false, TProbe::Rightmost, SearchKey);
  if (Result <= 0)
    SearchKey.LastRow();
  else
    SearchKey.Prior();
  return Result;
}

// Finds one entry by key and row ID; 0 means both match. If key 20 has rows 3 and 7, a search for
// its row 5 ends on row 7 of a leaf with result 1.
int32_t TVODIndexPage::SearchKey(TVODKeyValues& SearchKeyValues, TVODIndexKey& SearchKey, bool EndFirst,
                                 int32_t Hint, const TVODProbeValues* Probe) {
  CheckNotEmpty();
  int32_t Result = BinaryProbe(SearchKeyValues, 0, false, TProbe::Exact, SearchKey, EndFirst, Hint, Probe);
  if (Result == 0) {
    const int32_t RowResult = SearchKey.SearchRow(SearchKeyValues.RowID());
    if (RowResult == 0) return 0;
    if (RowResult < 0) {
      // The entry after the greatest smaller row is greater than the one
      // searched for: it must never read as found.
      if (IsLeaf() && SearchKey.Next()) return 1;
      return -1;
    }
    if (!IsLeaf()) SearchKey.Prior();
    return 1;
  }
  if (Result < 0) {
    SearchKey.LastRow();
    if (IsLeaf() && SearchKey.Next()) Result = SearchKey.Compare(SearchKeyValues, 0, false);
  } else if (!IsLeaf()) {
    SearchKey.Prior();
  }
  return Result;
}

// Leaves the key at the index a new key would take, which is the key count when it belongs after
// the last one. The sign of a result other than 0 carries no place: for 25 among 10, 20, 30 the
// index is 2 whether the probe stopped on 20 or on 30.
int32_t TVODIndexPage::SearchKeyForInsert(TVODKeyValues& SearchKeyValues, TVODIndexKey& SearchKey) {
  SearchKey.SetIndexPage(this);
  if (FKeyCount == 0) {
    SearchKey.MoveTo(0);
    return 1;
  }
  const int32_t Result = BinaryProbe(SearchKeyValues, 0, false, TProbe::Exact, SearchKey);
  if (Result < 0) {
    SearchKey.MoveTo(SearchKey.KeyIndex() + 1);
    return Result;
  }
  if (Result == 0) return SearchKey.SearchRowForInsert(SearchKeyValues.RowID());
  return Result;
}

int32_t TVODIndexPage::GetKeyPosition(const TVODIndexKey& Key) const {
  if (FLayout->UniqueKeys) return Key.KeyIndex();
  // The number of entries before the position. With row counts 2, 1, 3, row 1 of key 2 gives 3 + 1
  // = 4. The bound keeps a key standing past the last one inside the index list.
  return FirstRowIndex(std::min(Key.KeyIndex(), FKeyCount)) + Key.RowIndex();
}

// ---------------------------------------------------------------------------
// Changes.

void TVODIndexPage::OpenGap(int32_t Offset, int32_t Count) {
  // FTotalPageSize is the used end before the change.
  EnsureCapacity(FTotalPageSize + Count);
  uint8_t* P = FBuffer.data();
  if (FTotalPageSize > Offset)
    std::memmove(P + Offset + Count, P + Offset, static_cast<size_t>(FTotalPageSize - Offset));
  std::memset(P + Offset, 0, static_cast<size_t>(Count));
  FTotalPageSize += Count;
}

void TVODIndexPage::CloseGap(int32_t Offset, int32_t Count) {
  uint8_t* P = FBuffer.data();
  if (FTotalPageSize > Offset + Count)
    std::memmove(P + Offset, P + Offset + Count, static_cast<size_t>(FTotalPageSize - Offset - Count));
  // The bytes that fall free at the end are cleared, so the closed gap leaves no copy of the last
  // entries behind the used size.
  std::memset(P + FTotalPageSize - Count, 0, static_cast<size_t>(Count));
  FTotalPageSize -= Count;
}

// Runs once for each entry put in, so a further row under an existing key counts too. Page types
// below kPageExternal other than kPageInternal leave the manager's totals alone.
void TVODIndexPage::CountKeyInserted() {
  if (FPageType >= kPageExternal)
    FManager->IncExternalKeys();
  else if (FPageType == kPageInternal)
    FManager->IncInternalKeys();
}

void TVODIndexPage::CountKeyDeleted() {
  if (FPageType >= kPageExternal)
    FManager->DecExternalKeys();
  else if (FPageType == kPageInternal)
    FManager->DecInternalKeys();
}

// Finds the place without changing the page, so the search can be made ahead of the insert. The
// place is good for InsertKeyAt while the page stays unchanged: one key put in before it would
// shift its index by one.
TVODIndexPage::TInsertPlace TVODIndexPage::FindInsertPlace(TVODKeyValues& NewValues, TVODIndexKey& NewKey,
                                                            bool EndFirst, const TVODProbeValues* Probe) {
  TInsertPlace Place;
  NewKey.SetIndexPage(this);
  if (FKeyCount == 0) {
    NewKey.MoveTo(0);
    return Place;
  }
  // Rows most often come in key order (a load, numbered lines): with
  // EndFirst, a key past the page's last one goes to its end after one
  // comparison.
  const int32_t Result = BinaryProbe(NewValues, 0, false, TProbe::Exact, NewKey, EndFirst, -1, Probe);
  if (Result < 0) {
    Place.KeyIndex = NewKey.KeyIndex() + 1;
    NewKey.MoveTo(Place.KeyIndex);
    return Place;
  }
  Place.KeyIndex = NewKey.KeyIndex();
  if (Result == 0) {
    Place.KeyFound = true;
    Place.RowResult = NewKey.SearchRowForInsert(NewValues.RowID());
    Place.RowIndex = NewKey.RowIndex();
  }
  return Place;
}

void TVODIndexPage::InsertKey(TVODKeyValues& NewValues, int32_t NewNumber, TVODIndexKey& NewKey) {
  const TInsertPlace Place = FindInsertPlace(NewValues, NewKey);
  InsertKeyAt(NewValues, NewNumber, NewKey, Place);
}

// Does not check that the entry fits the page size; the page may overflow and is then to be split
// by the caller. Duplicates are reported before a byte is moved.
void TVODIndexPage::InsertKeyAt(TVODKeyValues& NewValues, int32_t NewNumber, TVODIndexKey& NewKey,
                                const TInsertPlace& Place) {
  const int32_t K = Place.KeyIndex;
  const bool KeyFound = Place.KeyFound;
  const int32_t RowResult = Place.RowResult;
  NewKey.SetIndexPage(this);
  if (KeyFound) {
    NewKey.MoveTo(K);
    NewKey.MoveToRow(Place.RowIndex);
  }
  if (FLayout->UniqueKeys) {
    if (KeyFound) FManager->RaiseDuplicateKeys();
    OpenGap(KeyOffset(K), FKeyStreamSize);
    SetKeyCountRaw(FKeyCount + 1);
    Recount();
    NewKey.MoveTo(K);
    NewKey.Assign(NewValues);
    NewKey.SetNumber(NewNumber);
  } else if (!KeyFound) {
    // Read before the key count changes, while the index list still describes the old keys. With
    // first rows 0, 2, 3, 6 a new key at 1 gets row 2, just before the rows of the key it pushes
    // back.
    const int32_t FirstRow = FirstRowIndex(K);
    OpenGap(KeyOffset(K), FKeyStreamSize);
    SetKeyCountRaw(FKeyCount + 1);
    Put<uint16_t>(FBuffer.data() + KeyOffset(K) + FLayout->KeySize, 1);
    // The row area now starts one key entry later.
    OpenGap(FHeaderSize + FKeyCount * FKeyStreamSize + FirstRow * kRowEntrySize, kRowEntrySize);
    CountRowInserted(K, true);
    NewKey.MoveTo(K);
    NewKey.Assign(NewValues);
    NewKey.SetRowID(NewValues.RowID());
    NewKey.SetNumber(NewNumber);
  } else {
    const int32_t R = NewKey.RowIndex();
    // The place may lie after the key's last row, where there is no number to read; the test
    // against the row count comes first for that reason.
    const bool SameEntry = RowResult == 0 || (R < NewKey.RowCount() && NewKey.Number() == NewNumber);
    if (SameEntry) {
      // A word repeated in one row's text is kept once.
      if (FLayout->TextIndex) return;
      FManager->RaiseDuplicateKeys();
    }
    OpenGap(RowOffset(FirstRowIndex(K) + R), kRowEntrySize);
    // The stored count must grow before CountRowInserted, which compares it with the old first-row
    // indexes and recounts the page when it is not one more.
    NewKey.IncRowCount(1);
    CountRowInserted(K, false);
    NewKey.MoveTo(K);
    NewKey.MoveToRow(R);
    NewKey.SetRowID(NewValues.RowID());
    NewKey.SetNumber(NewNumber);
  }
  CountKeyInserted();
  FModified = true;
}

void TVODIndexPage::DeleteKey(TVODIndexKey& ExistingKey) {
  const int32_t K = ExistingKey.KeyIndex();
  const int32_t R = ExistingKey.RowIndex();
  bool KeyRemoved = true;
  if (FLayout->UniqueKeys) {
    CloseGap(KeyOffset(K), FKeyStreamSize);
    SetKeyCountRaw(FKeyCount - 1);
  } else if (KeyRowCount(K) <= 1) {
    // The row goes first: it lies behind the key entries, and its offset is worked out from the
    // key count and indexes as they were before the key is taken out.
    CloseGap(RowOffset(FirstRowIndex(K)), kRowEntrySize);
    CloseGap(KeyOffset(K), FKeyStreamSize);
    SetKeyCountRaw(FKeyCount - 1);
  } else {
    CloseGap(RowOffset(FirstRowIndex(K) + R), kRowEntrySize);
    ExistingKey.DecRowCount(1);
    KeyRemoved = false;
  }
  Recount();
  // The position is where the next entry now stands.
  if (KeyRemoved || R >= KeyRowCount(K)) {
    ExistingKey.MoveTo(KeyRemoved ? K : K + 1);
  } else {
    ExistingKey.MoveTo(K);
    ExistingKey.MoveToRow(R);
  }
  CountKeyDeleted();
  FModified = true;
}

// Moves the upper half of the entries to NewPage, which must be initialized and empty. Neither the
// page links nor the parent's separator are touched; those are the caller's part.
void TVODIndexPage::Split(TVODIndexPage& NewPage) {
  const int32_t N = FKeyCount;
  uint8_t* P = FBuffer.data();
  if (FLayout->UniqueKeys) {
    // The odd key stays here: of 5 keys, 3 stay and 2 move.
    const int32_t Keep = N - N / 2;
    const int32_t Move = N / 2;
    NewPage.EnsureCapacity(NewPage.FHeaderSize + Move * FKeyStreamSize);
    std::memcpy(NewPage.FBuffer.data() + NewPage.FHeaderSize, P + KeyOffset(Keep),
                static_cast<size_t>(Move * FKeyStreamSize));
    NewPage.SetKeyCountRaw(Move);
    SetKeyCountRaw(Keep);
  } else {
    const int32_t R = FRowCount;
    // Halves by rows, not keys. S is the first row to move, K the key it belongs to and O the
    // number of K's rows that stay. With row counts 1, 4, 1, S is 3, K is 1 and O is 2, so key 1
    // appears on both pages with 2 rows each.
    int32_t S = R - R / 2, K = 0, O = 0, Direction = 0;
    for (int32_t Guard = 0; Guard <= R; ++Guard) {
      K = static_cast<int32_t>(std::upper_bound(FKeyRowCounts.begin(), FKeyRowCounts.begin() + N, S) -
                               FKeyRowCounts.begin()) - 1;
      O = S - FirstRowIndex(K);
      const int32_t NewSize = NewPage.FHeaderSize + (N - K) * FKeyStreamSize + (R - S) * kRowEntrySize;
      const int32_t KeepSize = FHeaderSize + (O > 0 ? K + 1 : K) * FKeyStreamSize + S * kRowEntrySize;
      int32_t Step = 0;
      // An even share of rows can still be uneven in bytes, since many keys with one row take more
      // room than one key with many. S moves up while the new page would be too large, and down
      // while this one would.
      if (NewSize > FPageSize && S < R - 1)
        Step = 1;
      else if (KeepSize > FPageSize && S > 1)
        Step = -1;
      // A reversal means no split point fits both pages: keep this one.
      if (Step == 0 || Step == -Direction) break;
      Direction = Step;
      S += Step;
    }
    const int32_t MovedKeys = N - K;
    const int32_t MovedRows = R - S;
    uint8_t* Q;
    NewPage.EnsureCapacity(NewPage.FHeaderSize + MovedKeys * FKeyStreamSize + MovedRows * kRowEntrySize);
    Q = NewPage.FBuffer.data() + NewPage.FHeaderSize;
    std::memcpy(Q, P + KeyOffset(K), static_cast<size_t>(MovedKeys * FKeyStreamSize));
    std::memcpy(Q + MovedKeys * FKeyStreamSize, P + RowOffset(S), static_cast<size_t>(MovedRows * kRowEntrySize));
    // The count for the new page is taken from this page's entry before that entry is cut down to
    // O.
    Put<uint16_t>(Q + FLayout->KeySize, static_cast<uint16_t>(KeyRowCount(K) - O));
    NewPage.SetKeyCountRaw(MovedKeys);
    const int32_t KeptKeys = O > 0 ? K + 1 : K;
    if (O > 0) Put<uint16_t>(P + KeyOffset(K) + FLayout->KeySize, static_cast<uint16_t>(O));
    // Closes up the kept rows behind the kept keys. This overwrites key entries already copied
    // out, and RowOffset must still work from the old key count, so the count is set afterwards.
    std::memmove(P + FHeaderSize + KeptKeys * FKeyStreamSize, P + RowOffset(0), static_cast<size_t>(S * kRowEntrySize));
    SetKeyCountRaw(KeptKeys);
  }
  Recount();
  NewPage.Recount();
  FModified = true;
  NewPage.FModified = true;
}

// Appends this page's entries to MergePage, which must be the page before it in key order, and
// leaves this page empty. Whether they fit is for the caller to know beforehand.
void TVODIndexPage::Merge(TVODIndexPage& MergePage, int32_t MergeAdjustKeyCount) {
  TVODIndexPage& M = MergePage;
  if (FLayout->UniqueKeys) {
    M.EnsureCapacity(M.FTotalPageSize + FKeyCount * FKeyStreamSize);
    std::memcpy(M.FBuffer.data() + M.KeyOffset(M.FKeyCount), FBuffer.data() + KeyOffset(0),
                static_cast<size_t>(FKeyCount * FKeyStreamSize));
    M.SetKeyCountRaw(M.FKeyCount + FKeyCount);
  } else {
    // MergeAdjustKeyCount leading keys are already on M as its last ones: their key entries are
    // skipped, their rows still appended. If M has row counts 2, 3 and this page 2, 1 with a
    // shared first key, M's last count must stand at 5, so that the recount gives 2 + 5 + 1 = 8
    // for the 5 + 3 rows present.
    const int32_t D = FKeyCount - MergeAdjustKeyCount;
    // M's row entries actually present: its last key's stored count may
    // already include the rows of this page's first key.
    const int32_t PresentRows = M.FRowCount;
    if (D > 0) {
      // M's rows move back to make room, because the new key entries belong between its keys and
      // its rows.
      M.OpenGap(M.KeyOffset(M.FKeyCount), D * FKeyStreamSize);
      std::memcpy(M.FBuffer.data() + M.KeyOffset(M.FKeyCount), FBuffer.data() + KeyOffset(MergeAdjustKeyCount),
                  static_cast<size_t>(D * FKeyStreamSize));
      M.SetKeyCountRaw(M.FKeyCount + D);
    }
    const int32_t RowsEnd = M.FHeaderSize + M.FKeyCount * FKeyStreamSize + PresentRows * kRowEntrySize;
    M.EnsureCapacity(RowsEnd + FRowCount * kRowEntrySize);
    std::memcpy(M.FBuffer.data() + RowsEnd, FBuffer.data() + RowOffset(0),
                static_cast<size_t>(FRowCount * kRowEntrySize));
  }
  M.Recount();
  SetKeyCountRaw(0);
  Recount();
  M.FModified = true;
  FModified = true;
}

// Counts how many entries from Key on, within this page, have consecutive numbers in the walk's
// direction: 40, 41, 42, 50 gives 3. The answer is at least 1. Key is moved along, so the caller
// passes one whose position it does not need.
int32_t TVODIndexPage::GetReadAhead(TVODIndexKey& Key, int32_t Direction, int32_t MaxReadAhead) {
  CheckNotEmpty();
  const int32_t Start = Key.Number();
  int32_t Count = 1;
  while (Count < MaxReadAhead) {
    if (!(Direction == 1 ? Key.Next() : Key.Prior())) break;
    if (Key.Number() != (Direction == 1 ? Start + Count : Start - Count)) break;
    ++Count;
  }
  return Count;
}
