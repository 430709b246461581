/*
 * Walks a cursor over one table, in row-number order or in the order of an active index, and hands
 * row changes, locks and cached updates on to the table manager. Row numbers join the parts: an
 * index navigator finds an entry, its row number goes to the rowset navigator, and ReadCurrentRow
 * copies the row out from there. Filters and ranges end up in one bitmap indexed by row number,
 * which the navigators consult. FUpdateCounter holds the table's counter as last seen; when a read
 * reports changes, SynchronizeChanges refreshes the filters and the read is tried again. After a
 * write the counter, filters and position follow in that order.
 */
#include "engine/execution/local_cursor.h"

#include <algorithm>

#include "engine/catalog/tables.h"
#include "engine/execution/cached_updates.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/scope_guard.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/local_session_services.h"
#include "platform/rtl/text.h"

namespace {

// Directions for reads and read-ahead. Calls that want one row without a walk pass 0 instead, for
// which the filtered read-ahead below answers a single row.
constexpr int32_t kForward = 1;
constexpr int32_t kBackward = 2;
constexpr int32_t kMaxViewManagers = 6;


// The row's values of the mapped columns against Values, position by
// position; the partial length applies to the last value. (A list of
// table columns is not used here: adding the cursor's columns to one
// recomputes their row offsets.)
int32_t CompareMapped(TVODRowValues& Row, TVODMappedCursorColumns& Columns, TVODValues& Values, int32_t PartialLength,
                      bool CaseInsensitive) {
  // The shorter list decides how far the comparison goes: three mapped columns against two values
  // compare the first two. With either list empty nothing is compared and the answer is 0, which
  // callers take as equal.
  const int32_t N = std::min(Columns.Count(), Values.Count());
  for (int32_t i = 0; i < N; ++i) {
    TVODColumn* Source = Columns.CursorColumn(i)->SourceColumn();
    // A mapped column without a source, or with a position the row does not have, is passed over
    // and so counts as equal; it also keeps Items from being asked for a position outside the row.
    if (Source == nullptr || Source->Position() < 0 || Source->Position() >= Row.Count()) continue;
    TVODValue& Mine = *Row.Items(Source->Position());
    const bool Text = IsText(Mine.DataType(), Mine.SubType());
    // Case and collation matter to text alone, so other types compare with neither. The first
    // difference is returned with its sign.
    const int32_t Result = Text ? Mine.Compare(*Values.Items(i), i == N - 1 ? PartialLength : 0, CaseInsensitive,
                                               Mine.Collation())
                                : Mine.Compare(*Values.Items(i), 0, false, 0);
    if (Result != 0) return Result;
  }
  return 0;
}

}  // namespace

// ================================================== TVODCursorRowsetNavigator

TVODCursorRowsetNavigator::TVODCursorRowsetNavigator(TVODLocalCursor& OwnerCursor, TVODRowsetManager& Owner)
    : TVODRowsetNavigator(Owner), FCursor(&OwnerCursor) {}

bool TVODCursorRowsetNavigator::Filtered() { return FCursor->GetFiltersInEffect(); }

int32_t TVODCursorRowsetNavigator::GetRowCount() { return FCursor->FilteredRowCount(); }

bool TVODCursorRowsetNavigator::RowAccepted(int32_t RowNumber, int32_t Direction, bool& Exhausted) {
  // The base navigator decides first, and its refusal stands with whatever it set in Exhausted.
  // The filter can narrow the accepted rows but not add to them.
  if (!TVODRowsetNavigator::RowAccepted(RowNumber, Direction, Exhausted)) return false;
  return FCursor->IsRowInFilter(RowNumber);
}

int32_t TVODCursorRowsetNavigator::GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead) {
  // The answer is a count of rows, the starting one included. Say row 10 forward, 256-byte
  // buffers, at most 32 rows, with bits 10 to 12 and 20 set: Run is 3, the span is 4096 / 256 =
  // 16, the search back from 26 finds 20, and 20 - 10 + 1 = 11 rows are read at once.
  if (!Filtered()) return FCursor->GetReadAhead(StartingRowNumber, Direction, MaxReadAhead);
  if (Direction == 0) return 1;
  TVODSparseBitmap& Bits = FCursor->FilterBitmap();
  const int32_t Run = Direction == kForward ? Bits.NextBitsSet(StartingRowNumber - 1, MaxReadAhead)
                                            : Bits.PriorBitsSet(StartingRowNumber + 1, MaxReadAhead);
  // A sparse filter spreads its rows over the file: one read per row costs
  // a system call each. The rows the filter takes within a few kilobytes
  // come in the same read, the ones between them with them, as a page of
  // rows would; the read never reaches past the last row taken.
  constexpr int32_t kSpanBytes = 4096;
  // The inner maximum keeps a buffer size of 0 from dividing by zero. Buffers over 4096 bytes give
  // a span of 0, which leaves the plain run as the answer.
  const int32_t Span = std::min(MaxReadAhead, kSpanBytes / std::max<int32_t>(1, RowsetManager().BufferSize()));
  if (Span <= Run) return Run;
  // The farthest row taken within the span, found from the span's far end
  // in one search: stepping through every row taken on the way was a
  // search each, a third of a filtered walk's time.
  if (Direction == kForward) {
    // Worked out in 64 bits, because a start near the largest row number plus the span, or the bit
    // count plus one, would overflow 32. The search excludes its starting bit, so beginning at
    // start plus span makes start plus span minus 1 the farthest row it can find.
    const int64_t Beyond = std::min<int64_t>(int64_t{StartingRowNumber} + Span, int64_t{Bits.BitCount()} + 1);
    int32_t Bit = static_cast<int32_t>(std::min<int64_t>(Beyond, INT32_MAX));
    if (Bits.PriorBitSet(Bit) && Bit > StartingRowNumber + Run - 1) return Bit - StartingRowNumber + 1;
  } else {
    // The same search mirrored. From row 50 with a span of 16 it starts at 34 and can find 35 at
    // the lowest, which gives 50 - 35 + 1 = 16 rows. Near the start of the file the bound is 0,
    // the place before row 1.
    int32_t Bit = std::max(0, StartingRowNumber - Span);
    if (Bits.NextBitSet(Bit) && Bit < StartingRowNumber - Run + 1) return StartingRowNumber - Bit + 1;
  }
  return Run;
}

// Puts the navigator on one row, from its cache if it can. A false answer means the read met
// changes: SetRow was not reached and the callers leave without setting BoF or EoF, so that the
// cursor can synchronize and repeat the move from the same row number.
bool TVODCursorRowsetNavigator::Fetch(int32_t Number, int32_t Direction, bool& FoundChanges) {
  FoundChanges = false;
  if (MoveToCached(Number)) return true;
  TVODRowsetManager& Manager = RowsetManager();
  // How far to read ahead matters only when the row is read from the file:
  // a row the cache holds is taken as it is.
  const int32_t ReadAhead = Manager.FindBuffer(Number) != nullptr
                                ? 1
                                : GetReadAhead(Number, Direction, std::max(1, Manager.MaxReadAheadBuffers()));
  // The hold keeps the buffer in use from GetRow until the navigator has been given the row, and
  // lets it go on both ways out.
  TVODBufferHold<TVODRowsetRow> Row(Manager, Manager.GetRow(Number, ReadAhead > 1, Direction, ReadAhead, FoundChanges));
  if (FoundChanges) return false;
  SetRow(Row.get());
  return true;
}

// Bits are numbered like rows, from 1, and NextBitSet looks past the number it is given, so the
// search starts at 0. SetPosition takes BoF first and EoF second; both set together, with the row
// cleared, is how an empty result is shown, and the cursor tests for that pair.
bool TVODCursorRowsetNavigator::First(bool& FoundChanges) {
  if (!Filtered()) return TVODRowsetNavigator::First(FoundChanges);
  FoundChanges = false;
  TVODSparseBitmap& Bits = FCursor->FilterBitmap();
  int32_t Bit = 0;
  if (Bits.BitCount() > 0 && Bits.NextBitSet(Bit)) {
    if (!Fetch(Bit, kForward, FoundChanges)) return false;
    SetPosition(true, false);
    return true;
  }
  ClearRow();
  SetPosition(true, true);
  return false;
}

bool TVODCursorRowsetNavigator::Last(bool& FoundChanges) {
  if (!Filtered()) return TVODRowsetNavigator::Last(FoundChanges);
  FoundChanges = false;
  TVODSparseBitmap& Bits = FCursor->FilterBitmap();
  // One past the last bit, since PriorBitSet looks below the number it is given: with 100 bits the
  // search starts at 101 and can still find 100.
  int32_t Bit = Bits.BitCount() + 1;
  if (Bits.BitCount() > 0 && Bits.PriorBitSet(Bit)) {
    if (!Fetch(Bit, kBackward, FoundChanges)) return false;
    SetPosition(false, true);
    return true;
  }
  ClearRow();
  SetPosition(true, true);
  return false;
}

bool TVODCursorRowsetNavigator::Next(bool& FoundChanges) {
  if (!Filtered()) return TVODRowsetNavigator::Next(FoundChanges);
  FoundChanges = false;
  TVODSparseBitmap& Bits = FCursor->FilterBitmap();
  if (Bits.BitCount() < 1) {
    ClearRow();
    SetPosition(true, true);
    return false;
  }
  // The step goes from the row number held now, whether or not that row still passes the filter. A
  // row number of 0 therefore leads to the first accepted row.
  int32_t Bit = GetRowNumber();
  if (FStepper.NextBitSet(Bits, Bit)) {
    if (!Fetch(Bit, kForward, FoundChanges)) return false;
    SetPosition(false, false);
    return true;
  }
  // At the end only the flags change and the last row stays loaded. EoF can thus be true while
  // RowNumber is not 0, which the scan in Locate has to allow for.
  SetPosition(false, true);
  return false;
}

bool TVODCursorRowsetNavigator::Prior(bool& FoundChanges) {
  if (!Filtered()) return TVODRowsetNavigator::Prior(FoundChanges);
  FoundChanges = false;
  TVODSparseBitmap& Bits = FCursor->FilterBitmap();
  if (Bits.BitCount() < 1) {
    ClearRow();
    SetPosition(true, true);
    return false;
  }
  // With no row loaded the search begins past the last bit, so that Prior lands on the last
  // accepted row; searching below 0 would find nothing.
  int32_t Bit = GetRowNumber() == 0 ? Bits.BitCount() + 1 : GetRowNumber();
  if (Bits.PriorBitSet(Bit)) {
    if (!Fetch(Bit, kBackward, FoundChanges)) return false;
    SetPosition(false, false);
    return true;
  }
  SetPosition(true, false);
  return false;
}

int32_t TVODCursorRowsetNavigator::Search(TVODValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                                         bool& FoundChanges) {
  if (!Filtered()) return TVODRowsetNavigator::Search(SearchValues, PartialLength, CaseInsensitive, FoundChanges);
  FoundChanges = false;
  TVODSparseBitmap& Bits = FCursor->FilterBitmap();
  int32_t Bit = 0;
  bool Any = false;
  // Reads the accepted rows one after another until one equals SearchValues. The answer is 0 for a
  // match and 1 otherwise, and 1 is also given when a read met changes, so FoundChanges must be
  // looked at before the answer is believed.
  while (Bits.BitCount() > 0 && Bits.NextBitSet(Bit)) {
    if (!Fetch(Bit, kForward, FoundChanges)) return 1;
    Any = true;
    if (RowValues().Compare(SearchValues, PartialLength, CaseInsensitive) == 0) {
      SetPosition(false, false);
      return 0;
    }
  }
  // Without a match the navigator stays on the last row it read, at EoF. When the filter accepts
  // no row at all it is cleared and shows both flags.
  if (!Any) {
    ClearRow();
    SetPosition(true, true);
  } else {
    SetPosition(false, true);
  }
  return 1;
}

// ================================================== TVODCursorIndexNavigator

TVODCursorIndexNavigator::TVODCursorIndexNavigator(TVODLocalCursor& OwnerCursor, TVODIndexManager& Owner,
                                                   int32_t Number)
    : TVODIndexNavigator(Owner, Number), FCursor(&OwnerCursor) {}

// There is one navigator per index, and Locate may search with one that is not active. The range
// is expressed in the active index's columns, so its bounds must not be compared with the keys of
// another index; the row filter in RowAccepted still applies there.
bool TVODCursorIndexNavigator::Governs() { return IndexNumber() == FCursor->GetActiveIndex(); }

int32_t TVODCursorIndexNavigator::GetRowCount() { return FCursor->FilteredRowCount(); }

bool TVODCursorIndexNavigator::RowAccepted(int32_t RowNumber, int32_t Direction, bool& Exhausted) {
  if (!TVODIndexNavigator::RowAccepted(RowNumber, Direction, Exhausted)) return false;
  return FCursor->IsRowInFilter(RowNumber);
}

bool TVODCursorIndexNavigator::GetRangeInEffect() { return Governs() && FCursor->GetRangeInEffect(); }
TVODValues* TVODCursorIndexNavigator::GetRangeStartValues() {
  return GetRangeInEffect() ? FCursor->GetRangeStartValues() : nullptr;
}
TVODValues* TVODCursorIndexNavigator::GetRangeEndValues() {
  return GetRangeInEffect() ? FCursor->GetRangeEndValues() : nullptr;
}

int32_t TVODCursorIndexNavigator::CompareRange(TVODValues* Values) {
  // Tells where a key lies: -1 before the range, 0 inside, 1 after it, with both bounds belonging
  // to the range. For a range of 10 to 20, key 5 gives -1, 20 gives 0 and 25 gives 1. Without a
  // range everything is inside; a missing key counts as before it.
  if (!GetRangeInEffect()) return 0;
  TVODKeyValues* Start = FCursor->GetRangeStartValues();
  TVODKeyValues* End = FCursor->GetRangeEndValues();
  if (Values == nullptr) return -1;
  if (Start != nullptr && Start->Compare(*Values, 0, false) > 0) return -1;
  if (End != nullptr && End->Compare(*Values, 0, false) < 0) return 1;
  return 0;
}

bool TVODCursorIndexNavigator::GetRestrictedKey() {
  return FCursor->RestrictedKey() && FCursor->RestrictedIndex() == IndexNumber();
}

int32_t TVODCursorIndexNavigator::CompareRestrictedKey(TVODIndexKey* Key) {
  // The sign is that of the key against the restricted key, and 0 means that it matches or that no
  // restriction applies to this index. A missing key counts as past the restriction, unlike in
  // CompareRange, where it counts as before.
  if (!GetRestrictedKey()) return 0;
  if (Key == nullptr) return 1;
  return FCursor->CompareRestricted(*Key);
}

// ================================================== TVODLocalCursor

TVODLocalCursor::TVODLocalCursor(TVODVirtualTableManager& TableManagerToUse, const std::u16string& CursorName,
                                 bool OpenReadOnly, bool OpenExclusive)
    : TVODCursor(CursorName, TableManagerToUse.SessionManager().CharacterSet(), OpenReadOnly, OpenExclusive),
      FTableManager(&TableManagerToUse),
      FBaseManager(dynamic_cast<TVODTableManager*>(&TableManagerToUse)) {
  // The cursor works with its own copies of the columns and indexes. Index numbers stay the same
  // in both, which the lists built below rely on, as they are addressed by the number of the
  // table's index.
  Columns().Assign(FTableManager->GetColumns(), true);
  Indexes().Assign(FTableManager->GetIndexes(), true);
  FRowsetNavigator = std::make_unique<TVODCursorRowsetNavigator>(*this, *FTableManager->GetRowsetManager());
  TVODIndexManager* IndexManager = FTableManager->GetIndexManager();
  TVODIndexes& TableIndexes = FTableManager->GetIndexes();
  for (int32_t i = 0; i < TableIndexes.Count(); ++i) {
    // Without an index manager the navigators stay empty while the key list is still filled. The
    // two lists can therefore differ in length, and code that wants a navigator must check the
    // size of FIndexNavigators, as Locate and SetActiveIndex do.
    if (IndexManager != nullptr)
      FIndexNavigators.push_back(std::make_unique<TVODCursorIndexNavigator>(*this, *IndexManager, i));
    FKeyValues.push_back(std::make_unique<TVODIndexKeyValues>(CharacterSet(), TableIndexes.IndexObject(i)));
  }
  FFilterBitmap = std::make_unique<TVODSparseBitmap>(true, false);
  PushFilterLayer();
  // Taken at opening, so the cursor starts in step with the table and its first move does not
  // refresh the filters for changes made earlier.
  FUpdateCounter = FTableManager->GetUpdateCounter();
  FImportColumns = std::make_unique<TVODMappedCursorColumns>(this);
}

TVODLocalCursor::~TVODLocalCursor() {
  // An exception leaving a destructor would end the program, so a failure to release something is
  // logged here. Code that needs to know of it calls Reset itself first.
  try {
    Reset();
  } catch (const std::exception& E) {
    Session().LogException(E, cursor_code::Free);
  }
}

void TVODLocalCursor::Reset() {
  // The release runs once. FResetting turns away a call that comes back in from one of the steps,
  // and Done sets FReset even when an exception leaves, so the destructor does not repeat a Reset
  // that failed.
  if (FReset || FResetting) return;
  FResetting = true;
  struct TDone {
    TVODLocalCursor& C;
    ~TDone() {
      C.FReset = true;
      C.FResetting = false;
    }
  } Done{*this};
  FImportColumns.reset();
  // Runs when Reset leaves, by return or by rethrow, and before Done because locals go in reverse
  // order. The navigators, keys and filter layers therefore still exist while the steps below
  // unlock rows and close managers. Layers go newest first.
  struct TFreeRest {
    TVODLocalCursor& C;
    ~TFreeRest() {
      while (!C.FLayers.empty()) C.FLayers.pop_back();
      C.FRestrictedProbe.reset();
      C.FRestrictedKeyValues.reset();
      C.FSpareFilterNavigators.clear();
      C.FIndexNavigators.clear();
      C.FKeyValues.clear();
      C.FRowsetNavigator.reset();
    }
  } FreeRest{*this};
  std::exception_ptr First;
  // Runs one release and keeps its exception if it is the first. Later failures are dropped, and
  // the first is rethrown after the last step.
  auto Step = [&](const std::function<void()>& Work) {
    try {
      Work();
    } catch (...) {
      if (!First) First = std::current_exception();
    }
  };
  // Every release is tried, so one failure leaves nothing else held.
  // The private copy goes before the table it copies.
  Step([&] { FCachedUpdatesCursor.reset(); });
  Step([&] { UnlockAllRows(); });
  SetQueryManager(nullptr);
  // Closed in the reverse of the order they were added. A null entry is allowed, as AddViewManager
  // stores what it is given.
  for (auto Each = FViewManagers.rbegin(); Each != FViewManagers.rend(); ++Each)
    if (*Each != nullptr) Step([&] { (*Each)->Close(false, true, true); });
  FViewManagers.clear();
  if (ClosesTable()) {
    // Cleared before the close, so that a close that throws is not tried a second time.
    SetClosesTable(false);
    Step([&] { FTableManager->Close(false, true, true); });
  }
  if (FAfterTableClosed) {
    // Moved out and cleared before it is called, so it runs at most once even if it reaches this
    // cursor again. It also runs when the close above failed, since Step has caught that
    // exception.
    std::function<void()> After = std::move(FAfterTableClosed);
    FAfterTableClosed = nullptr;
    Step(After);
  }
  if (First) std::rethrow_exception(First);
}

void TVODLocalCursor::ReleaseReadLock() {
  try {
    FTableManager->UnlockObject(ltRead);
  } catch (...) {
    // Also run on failure paths and from Reset, which must let go of
    // everything; a read lock that will not go is given up with the table's
    // close.
    NoteDroppedError("TVODLocalCursor::ReleaseReadLock");
  }
}

void TVODLocalCursor::HoldReadLock() {
  // Holds are counted and the first one takes the lock. Two holds count 1 and 2, and two ends
  // count back to 1 and 0, where the lock is released.
  if (FReadLockHolds++ != 0) return;
  // A cache miss under the read lock takes the files as checked when the
  // lock was taken, so a table's check takes it: otherwise pages another
  // session wrote before the hold began would be read beside older pages
  // this session still holds.
  try {
    if (TVODTableManager* M = FBaseManager) M->CheckForChanges(false);
    FTableManager->LockObject(ltRead);
  } catch (...) {
    // The hold did not come about, so the count goes back and the next call tries the lock again.
    // The release swallows its own errors, so the caller gets the exception that stopped the hold.
    --FReadLockHolds;
    ReleaseReadLock();
    throw;
  }
}

void TVODLocalCursor::EndReadLockHold() {
  // An end without a matching hold does nothing, which keeps the count from going below zero.
  if (FReadLockHolds > 0 && --FReadLockHolds == 0) ReleaseReadLock();
}

// ----- change detection

bool TVODLocalCursor::SynchronizeChanges(bool Force) {
  // Brings the filters up to the table's present state and tells whether it did so. The position
  // is not moved; callers that need it moved call ResyncPosition on a true answer. A static cursor
  // keeps what it first saw, even when Force is set.
  if (FStatic) return false;
  const int32_t Counter = FTableManager->GetUpdateCounter();
  if (!Force && Counter == FUpdateCounter) return false;
  FUpdateCounter = Counter;
  RefreshFilters();
  return true;
}

bool TVODLocalCursor::DataChanged() {
  return FTableManager->GetUpdateCounter() != FUpdateCounter || LiveRowsChanged();
}

// Loads a row into the rowset navigator without regard to the cursor's filters. Numbers of 0 and
// below stand for no row. On changes the filters are synchronized here, but the read is not
// repeated: a caller must loop while FoundChanges is set, or leave that to its own caller.
void TVODLocalCursor::GotoRowNumber(int32_t RowNumber, int32_t Direction, bool& FoundChanges) {
  FoundChanges = false;
  if (RowNumber <= 0) {
    FRowsetNavigator->ClearRow();
    return;
  }
  FRowsetNavigator->GotoNumber(RowNumber, Direction, FoundChanges);
  if (FoundChanges) SynchronizeChanges(false);
}

bool TVODLocalCursor::StandOnRow(int32_t RowNumber) {
  Guarded(cursor_code::SetRowNumber, [&] {
    SynchronizeChanges(false);
    bool FoundChanges = false;
    do {
      FRowsetNavigator->GotoNumber(RowNumber, 0, FoundChanges);
      if (FoundChanges) SynchronizeChanges(false);
    } while (FoundChanges);
  });
  // Being on the number is not enough: Delete marks a row with status 1, and such a row does not
  // count as found.
  return FRowsetNavigator->RowNumber() == RowNumber && FRowsetNavigator->Row().Status() == 0;
}

int32_t TVODLocalCursor::TakeFreshRow() {
  // Insert leaves here the number of the row it has just read. The note is cleared before it is
  // judged, so it serves one re-sync at most and cannot vouch for a row read at some later time.
  const int32_t Fresh = FFreshRow;
  FFreshRow = 0;
  // Anything thrown away since the read (another session's change found
  // by a filter's check or an index page's fetch) moves the counter on.
  if (Fresh == 0 || FRowsetNavigator->RowNumber() != Fresh || !InStep()) return 0;
  return Fresh;
}

void TVODLocalCursor::ResyncPosition() {
  // The row just read stands as the read left it.
  if (TakeFreshRow() != 0) return;
  // Reads the row the navigator stands on again, by its number, until a pass meets no changes. The
  // number is asked for anew in each pass, since synchronizing may come between two passes.
  bool FoundChanges = false;
  do {
    FoundChanges = false;
    const int32_t Number = FRowsetNavigator->RowNumber();
    if (Number < 1) {
      FRowsetNavigator->ClearRow();
    } else {
      FRowsetNavigator->GotoNumber(Number, 0, FoundChanges);
    }
    if (FoundChanges) SynchronizeChanges(false);
  } while (FoundChanges);
}

int32_t TVODLocalCursor::GetReadAhead(int32_t, int32_t, int32_t MaxReadAhead) { return MaxReadAhead; }

// ----- navigation

void TVODLocalCursor::First() {
  Navigate(cursor_code::First, kForward, [&](bool& Changes) { FRowsetNavigator->First(Changes); });
}

void TVODLocalCursor::Last() {
  Navigate(cursor_code::Last, kBackward, [&](bool& Changes) { FRowsetNavigator->Last(Changes); });
}

void TVODLocalCursor::NextRow() {
  Guarded(cursor_code::Next, [&] {
    // Changes made since the last move are taken in before the step, so that it starts from a
    // position that fits the refreshed filters. A step that meets changes itself is repeated after
    // synchronizing.
    if (SynchronizeChanges(false)) ResyncPosition();
    bool Changes = false;
    do {
      FRowsetNavigator->Next(Changes);
      if (Changes) SynchronizeChanges(false);
    } while (Changes);
  });
}

void TVODLocalCursor::PriorRow() {
  Guarded(cursor_code::Prior, [&] {
    if (SynchronizeChanges(false)) ResyncPosition();
    bool Changes = false;
    do {
      FRowsetNavigator->Prior(Changes);
      if (Changes) SynchronizeChanges(false);
    } while (Changes);
  });
}

void TVODLocalCursor::Next() {
  NextRow();
  SkipFilteredRows(kForward);
}

void TVODLocalCursor::Prior() {
  PriorRow();
  SkipFilteredRows(kBackward);
}

void TVODLocalCursor::SetRowNumber(int32_t Value) {
  Navigate(cursor_code::SetRowNumber, 0, [&](bool& Changes) { FRowsetNavigator->GotoNumber(Value, kForward, Changes); });
}

// Without an index the sequence number is simply the row number; the indexed cursor counts in
// index order instead.
void TVODLocalCursor::SetToSequenceNumber(int32_t Value) {
  Navigate(cursor_code::SetToSequenceNumber, 0,
           [&](bool& Changes) { FRowsetNavigator->GotoNumber(Value, kForward, Changes); });
}

void TVODLocalCursor::SetToRowValues(TVODRowValues& Values) {
  Navigate(cursor_code::SetToRowValues, 0, [&](bool& Changes) {
    // The result of the search is not used: without a match the cursor stays where the search
    // ended.
    FRowsetNavigator->Search(Values, 0, false, Changes);
    if (!Changes) GotoRowNumber(FRowsetNavigator->RowNumber(), 0, Changes);
  });
}

// In row order there is no key to search by, so a bookmark, a find or a range has no effect here
// beyond skipping filtered rows, and the searches answer false. The indexed cursor comes to these
// versions when no index is active.
bool TVODLocalCursor::SetToBookmark(TVODKeyValues&) {
  SkipFilteredRows(0);
  return false;
}
bool TVODLocalCursor::Find(TVODKeyValues&, bool, bool) {
  SkipFilteredRows(0);
  return false;
}
void TVODLocalCursor::SetRange(TVODKeyValues&, TVODKeyValues&) { SkipFilteredRows(0); }
void TVODLocalCursor::CancelRange() { SkipFilteredRows(0); }
void TVODLocalCursor::SetSequenceRange(int32_t, int32_t) { SkipFilteredRows(0); }
void TVODLocalCursor::CancelSequenceRange() { SkipFilteredRows(0); }
void TVODLocalCursor::Copy(TVODCursor&) { SkipFilteredRows(0); }

bool TVODLocalCursor::Refresh() {
  const bool Result = Guarded(cursor_code::Refresh, [&] {
    if (FTableManager->CheckForChanges(true) || DataChanged()) {
      // Forced, because DataChanged can be true through the live rows alone, with the table's
      // counter unmoved; an unforced call would then see equal counters and refresh nothing.
      SynchronizeChanges(true);
      ResyncPosition();
      return true;
    }
    return false;
  });
  SkipFilteredRows(0);
  return Result;
}

int32_t TVODLocalCursor::FilteredRowCount() {
  // With filters in effect the count is the one kept beside the bitmap, so no rows are read. It
  // does not take the filter-row handler into account.
  return GetFiltersInEffect() ? FFilterRowCount : FTableManager->GetRowCount();
}

int32_t TVODLocalCursor::GetRowCount() {
  const int32_t Count = FilteredRowCount();
  // The count from the bitmap is the answer unless a filter-row handler is set and has a row to
  // work with. Then each count costs a walk over the rows, which callers should bear in mind
  // before asking in a loop.
  if (!OnFilterRow || FilterRow() == nullptr || Count < 1) return Count;
  return CountAcceptedRows();
}

// The rows the filter-row handler accepts are known only by asking it for
// each row: walk them all, then stand where the cursor stood.
int32_t TVODLocalCursor::CountAcceptedRows() {
  // The row and both flags are noted before the walk, which moves the cursor and changes them. The
  // return is told whether the cursor stood on a real row, meaning a number other than 0 and
  // neither BoF nor EoF, and separately whether it stood at the end.
  std::unique_ptr<TVODCursorRow> Here = CreateRow(false);
  GetCurrentRow(*Here, false);
  const bool WasBoF = BoF();
  const bool WasEoF = EoF();
  const int32_t Accepted = CountRowsTheHandlerAccepts();
  ReturnAfterWalk(*Here, Here->Number() != 0 && !WasBoF && !WasEoF, WasEoF);
  return Accepted;
}

// ----- current row

void TVODLocalCursor::ReadCurrentRow(TVODCursorRow& Row) {
  // Fills Row from the rowset navigator, with the version and counter that later checks for
  // changes compare against. When the navigator holds no row the result is an empty one with
  // number 0, so nothing of a former row is left in a reused object.
  if (FRowsetNavigator->RowNumber() != 0) {
    TVODRowsetRow& Source = FRowsetNavigator->Row();
    Row.SetNumber(Source.Number());
    Row.SetStatus(Source.Status());
    Row.SetVersion(Source.Version());
    Row.SetUpdateCounter(Source.UpdateCounter());
    Row.SetInternalCounter(Source.InternalCounter());
    Row.Values().AssignUnmarked(FRowsetNavigator->RowValues());
  } else {
    Row.Values().Clear();
    Row.Values().SetModified(false);
    Row.SetStatus(0);
    Row.SetNumber(0);
    Row.SetVersion(0);
    Row.SetUpdateCounter(0);
    Row.SetInternalCounter(0);
  }
  UpdateLiveRow(Row);
}

void TVODLocalCursor::GetCurrentRow(TVODCursorRow& CurrentRow, bool LockIt) {
  if (!LockIt) {
    ReadCurrentRow(CurrentRow);
    SkipFilteredRows(0);
    return;
  }
  Guarded(cursor_code::GetCurrentRow, [&] {
    // The row as the caller last read it is what gets checked, so that a
    // change since that read is found; a row object that holds another row
    // takes the cursor's current row first.
    if (CurrentRow.Number() == 0 || CurrentRow.Number() != FRowsetNavigator->RowNumber()) ReadCurrentRow(CurrentRow);
    // Under the optimistic protocol the row is just checked against the table and no lock is asked
    // for; otherwise it is locked and checked together.
    if (Session().Settings().RowLockProtocol == rpOptimistic)
      RefreshRow(CurrentRow, true, false);
    else
      LockAndRefreshRow(CurrentRow, false);
    if (SynchronizeChanges(false)) ResyncPosition();
    // The number is kept because the next read may fill CurrentRow with another row. If row 7 was
    // locked but a change has put it outside the filter, the re-sync may land on row 8, and the
    // check then gets 7 and 8.
    const int32_t Locked = CurrentRow.Number();
    ReadCurrentRow(CurrentRow);
    FTableManager->CheckLockVisibility(Locked, CurrentRow.Number());
  });
  UpdateBoFEoF();
}

void TVODLocalCursor::EvaluateComputedColumns(TVODExprToken* Tokens, TVODRowValues& RowValues, TVODValue* ResultValue) {
  // Without an evaluator or an expression the result value is left exactly as the caller passed
  // it, not set to null.
  if (FEvaluator == nullptr || Tokens == nullptr) return;
  TVODEvaluatorContext Context;
  Context.CurrentTable = &FTableManager->VirtualTable();
  Context.CurrentRowValues = &RowValues;
  TVODContextScope Scope(*FEvaluator, Context);
  FEvaluator->Evaluate(Tokens);
  if (ResultValue != nullptr && Tokens->Value() != nullptr) ResultValue->Assign(*Tokens->Value());
}

void TVODLocalCursor::EvaluateGeneratedColumns(TVODRowValues& RowValues) {
  // The table's own columns carry the compiled expressions; the cursor's
  // copies stand at the same positions.
  TVODColumns& Table = FTableManager->GetColumns();
  if (!Table.HasGeneratedColumns()) return;
  for (int32_t i = 0; i < Table.GeneratedColumns().Count(); ++i) {
    TVODColumn* Column = Table.GeneratedColumns().Column(i);
    // A row may hold fewer values than the table has columns. With three values, a generated
    // column at position 3 is passed over, since its target would lie outside the row.
    if (Column->GenerateExpr() == nullptr || Column->Position() >= RowValues.Count()) continue;
    TVODValue& Target = *RowValues.Items(Column->Position());
    try {
      FTableManager->Evaluator().EvaluateInto(*Column->GenerateExpr(), *FTableManager, RowValues, Target);
    } catch (const std::exception&) {
      // A row the expression cannot compute shows no value rather than
      // stopping the read.
      Target.SetNull(true);
    }
  }
}

void TVODLocalCursor::CreateSynchronizeRow() { FSynchronizeRow = CreateRow(true); }

void TVODLocalCursor::SynchronizeToBookmark(TVODKeyValues&, bool, bool) {
  FSynchronized = true;
}

// Collation 0 is named UNI; another number is its own name, so 1033 becomes the text 1033.
std::u16string TVODLocalCursor::GetCollationName(int32_t ID) { return ID == 0 ? u"UNI" : IntToStr(ID); }

void TVODLocalCursor::ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TVODMemoryStream& BlobStream,
                                     bool Decompress) {
  Guarded(cursor_code::ReadBlob, [&] {
    // When the cursor is not over a base table FBaseManager is null, and the call returns without
    // an error and without touching the stream.
    if (TVODTableManager* M = FBaseManager) M->ReadBlobStream(RowVersion, BlockNumber, BlobStream, Decompress);
  });
}

void TVODLocalCursor::WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TVODMemoryStream& BlobStream,
                                      int32_t BlobCompression, int32_t& CompressedSize) {
  Guarded(cursor_code::WriteBlob, [&] {
    if (TVODTableManager* M = FBaseManager)
      M->WriteBlobStream(RowVersion, BlockNumber, BlobStream, BlobCompression, CompressedSize);
  });
}

// ----- locate

bool TVODLocalCursor::Locate(TVODMappedCursorColumns& ColumnsToSearch, TVODValues& ColumnValues, int32_t PartialLength,
                             bool CaseInsensitive) {
  // Found is the search's answer. Resynced notes that changes came up on the way, after which the
  // index position can no longer be relied on. Placed means that the closing re-sync may be left
  // out.
  bool Found = false;
  bool Resynced = false;
  bool Placed = false;
  Guarded(cursor_code::Locate, [&] {
    // An index that fits the columns is searched by key. Without one, or without a navigator for
    // it, the rows are read one by one in row order.
    TVODIndex* Index = GetIndexForColumns(ColumnsToSearch, CaseInsensitive);
    const int32_t Number = Index != nullptr ? Index->Position() : -1;
    if (Number >= 0 && Number < static_cast<int32_t>(FIndexNavigators.size())) {
      Resynced = SynchronizeChanges(false);
      bool Changes = false;
      do {
        Changes = false;
        // Set again in each pass because it is cleared after each search. It has to be cleared on
        // an exception too: left in force, it would confine later moves on this index to the old
        // search key.
        SetRestrictedKey(Number, ColumnValues, CaseInsensitive, PartialLength);
        int32_t Result = 1;
        try {
          Result = FIndexNavigators[static_cast<size_t>(Number)]->Search(ColumnValues, PartialLength, CaseInsensitive,
                                                                          Changes);
        } catch (...) {
          ClearRestrictedKey();
          throw;
        }
        ClearRestrictedKey();
        Found = Result == 0 && !FIndexNavigators[static_cast<size_t>(Number)]->EoF();
        if (Changes) {
          SynchronizeChanges(false);
          Resynced = true;
          // The continue goes to the loop's condition, and Changes is still true, so the search
          // runs again on the refreshed filters and Found is worked out anew.
          continue;
        }
        if (Found) GotoRowNumber(FIndexNavigators[static_cast<size_t>(Number)]->RowNumber(), 0, Changes);
        if (Changes) Resynced = true;
      } while (Changes);
      // Found through the cursor's own index with nothing changed meanwhile,
      // the index already stands on the row's entry, where the re-sync's
      // search for the row's key would put it again.
      Placed = Found && !Resynced && PlacedByIndex(Number);
    } else {
      std::unique_ptr<TVODCursorRow> Row = CreateRow(true);
      bool Changes = false;
      do {
        FRowsetNavigator->First(Changes);
        if (Changes) SynchronizeChanges(false);
      } while (Changes);
      // The walk may be at EoF and still hold a row, as when the last row has been reached, so it
      // ends only when there is neither more to come nor a row loaded.
      while (!FRowsetNavigator->EoF() || FRowsetNavigator->RowNumber() != 0) {
        ReadCurrentRow(*Row);
        // A row whose status is not 0 is no match whatever its values: deleted rows keep their
        // number in the file and can turn up in the walk.
        if (Row->Status() == 0 && CompareMapped(Row->Values(), ColumnsToSearch, ColumnValues, PartialLength, CaseInsensitive) == 0) {
          Found = true;
          break;
        }
        if (FRowsetNavigator->EoF()) break;
        do {
          FRowsetNavigator->Next(Changes);
          if (Changes) SynchronizeChanges(false);
        } while (Changes);
        // At the end the row still loaded is compared once more only if the navigator accepts it.
        // The EoF test above then ends the walk, so it cannot go round on the same row.
        if (FRowsetNavigator->EoF() && !FRowsetNavigator->RowAccepted(FRowsetNavigator->RowNumber(), 0, Changes)) break;
      }
    }
    // After a scan, or a find through an index other than the active one, only the rowset
    // navigator is in place. The re-sync brings the active index to the same row, so that Next and
    // Prior go on from it.
    if (!Placed) ResyncPosition();
  });
  // A false answer is treated as the cursor having moved. Then, as after a find, the row it now
  // stands on is compared with the values, so true is returned only for a row that really matches.
  // Nothing found and nothing moved is false without a comparison.
  const bool Moved = !SkipFilteredRows(0);
  if (Found || Moved) return CurrentRowEquals(ColumnsToSearch, ColumnValues, PartialLength, CaseInsensitive);
  return false;
}

bool TVODLocalCursor::CurrentRowEquals(TVODMappedCursorColumns& Columns, TVODValues& Values, int32_t PartialLength,
                                       bool CaseInsensitive) {
  // Both flags together mean an empty result, with no row to compare.
  if (GetBoF() && GetEoF()) return false;
  // One row kept for the comparisons: a look-up compares after every find,
  // and a row made for each cost more than the find.
  if (FEqualsRow == nullptr || !FEqualsRow->Recycle()) FEqualsRow = CreateRow(true);
  TVODCursorRow& Row = *FEqualsRow;
  ReadCurrentRow(Row);
  if (Row.Status() != 0) return false;
  return CompareMapped(Row.Values(), Columns, Values, PartialLength, CaseInsensitive) == 0;
}

// ----- keys

void TVODLocalCursor::PopulateIndexKey(TVODRowValues& RowValues, int32_t IndexNumber) {
  // -1 stands for the active index. The cursor must then have one, because the resulting number
  // goes straight into FKeyValues without a check.
  if (IndexNumber == -1) IndexNumber = GetActiveIndex();
  TVODIndexKeyValues& Key = *FKeyValues[static_cast<size_t>(IndexNumber)];
  TVODIndex* Index = Indexes().IndexObject(IndexNumber);
  TVODIndexColumns& IndexColumns = Index->IndexColumns();
  const int32_t Count = IndexColumns.Count();
  // The key holds the row's own value objects, not copies: when it holds
  // these already (the navigator's row, filled again by the next read),
  // it is that row's key as it stands.
  bool Held = Key.Count() == Count;
  for (int32_t i = 0; Held && i < Count; ++i)
    Held = Key.Items(i) == RowValues.Items(IndexColumns.IndexColumn(i)->SourceColumn()->Position());
  if (!Held) {
    // The key points at the row's value objects from here on: a change to the row changes the key,
    // and the key must not be used after those objects are gone. A key needed for longer has to be
    // copied value by value, as SetRestrictedKey does.
    Key.DeleteAll();
    for (int32_t i = 0; i < Count; ++i)
      Key.Add(RowValues.Items(IndexColumns.IndexColumn(i)->SourceColumn()->Position()));
  }
  // Done even when the key was held already, because the same value objects may by now contain
  // another row. Index types 0, 2 and 3 take the row ID from the row's first value; the others get
  // 0.
  const int32_t Type = Index->IndexType();
  Key.SetRowID(Type == 0 || Type == 2 || Type == 3 ? RowValues.Items(0)->AsInteger() : 0);
}

TVODIndexKeyValues& TVODLocalCursor::GetIndexKeyValues(int32_t IndexNumber) {
  if (IndexNumber == -1) IndexNumber = GetActiveIndex();
  return *FKeyValues[static_cast<size_t>(IndexNumber)];
}

void TVODLocalCursor::SetRestrictedKey(int32_t IndexNumber, TVODValues& KeyValues, bool CaseInsensitive,
                                       int32_t PartialLength) {
  // Kept for the next find on the same index, as the cursor keeps its
  // other key values until it is reset: a find for each line of a save made
  // and freed a key of every column of the index.
  TVODIndex* Index = Indexes().IndexObject(IndexNumber);
  // Out of force while it is being rebuilt, and put in force again by the last statement, so an
  // exception in between leaves no half-filled restriction. The probe is built from the key
  // values, so it goes before they change and is made anew after them.
  FRestrictedKey = false;
  FRestrictedProbe.reset();
  if (FRestrictedKeyValues == nullptr || FRestrictedKeyValues->OwnerIndex() != Index)
    FRestrictedKeyValues = std::make_unique<TVODContainedIndexKeyValues>(CharacterSet(), Index);
  else
    FRestrictedKeyValues->SetRowID(0);
  // Values beyond the index's columns are dropped: five values on a three-column index use three.
  // With fewer values than columns the key holds just those given. They are copied, so the
  // caller's values may change afterwards.
  FRestrictedKeyValues->SetValueCount(std::min(KeyValues.Count(), FRestrictedKeyValues->ColumnCount()));
  for (int32_t i = 0; i < FRestrictedKeyValues->Count(); ++i)
    FRestrictedKeyValues->Items(i)->Assign(*KeyValues.Items(i));
  FRestrictedProbe.emplace(*FRestrictedKeyValues);
  FRestrictedIndex = IndexNumber;
  FRestrictedCaseInsensitive = CaseInsensitive;
  FRestrictedPartialLength = PartialLength;
  FRestrictedKey = true;
}

void TVODLocalCursor::ClearRestrictedKey() {
  // Only the restriction ends. The key values stay for the next search on the same index.
  FRestrictedKey = false;
  FRestrictedIndex = -1;
}

int32_t TVODLocalCursor::CompareRestricted(TVODIndexKey& Key) {
  // With no restriction in force the answer is 0, so each key counts as matching.
  if (!FRestrictedKey || FRestrictedKeyValues == nullptr) return 0;
  if (FRestrictedProbe) return Key.Compare(*FRestrictedProbe, FRestrictedPartialLength, FRestrictedCaseInsensitive);
  return Key.Compare(*FRestrictedKeyValues, FRestrictedPartialLength, FRestrictedCaseInsensitive);
}

// ----- errors

void TVODLocalCursor::RaiseStreamError(const std::u16string& Text) {
  throw EVODException(vod_error::CursorStream, FormatEngineText(u"An error occurred in the cursor stream (%s)", {Text}));
}

void TVODLocalCursor::RaiseConstraintError() {
  throw EVODException(vod_error::CursorConstraint,
                      u"The cursor is constrained and this row violates the current cursor constraint condition(s)");
}

// The column comes before the line in the parameters, while the message and the exception take the
// line first.
void TVODLocalCursor::RaiseImportError(const std::u16string& FileName, const std::u16string& Text, int32_t Column,
                                       int32_t Line) {
  throw EVODException(vod_error::Import,
                      FormatEngineText(u"Error importing the file %s into the %s %s at line %s and column %s (%s)",
                                       {FileName, u"table", FTableManager->VirtualTable().Name(), IntToStr(Line),
                                        IntToStr(Column), Text}),
                      Line, Column);
}

void TVODLocalCursor::RaiseExportError(const std::u16string& FileName, const std::u16string& Text) {
  throw EVODException(vod_error::Export, FormatEngineText(u"Error exporting the %s %s to the file %s (%s)",
                                                          {u"table", FTableManager->VirtualTable().Name(), FileName, Text}));
}

void TVODLocalCursor::RaiseViewNestingError(const std::u16string& ViewName) {
  throw EVODException(vod_error::View,
                      FormatEngineText(u"An error occurred with the view %s (%s)",
                                       {ViewName, FormatEngineText(u"Views cannot be nested more than %s levels deep",
                                                                   {IntToStr(kMaxViewManagers)})}));
}

void TVODLocalCursor::AddViewManager(TVODSchemaObjectManager* ViewManager) {
  // Tested before the manager is added, so the sixth is still accepted, and the seventh raises the
  // error and leaves the list as it was.
  if (static_cast<int32_t>(FViewManagers.size()) >= kMaxViewManagers)
    RaiseViewNestingError(ViewManager != nullptr ? ViewManager->SchemaObject().Name() : std::u16string());
  FViewManagers.push_back(ViewManager);
}

void TVODLocalCursor::RaiseLocateError(const std::u16string& Text) {
  throw EVODException(vod_error::Locate, FormatEngineText(u"A locate error occurred (%s)", {Text}));
}

// ----- row changes

void TVODLocalCursor::InitializeRow(TVODCursorRow& NewRow) {
  Guarded(cursor_code::InitializeRow, [&] {
    TVODCursor::InitializeRow(NewRow);
    FTableManager->ApplyDefaults(NewRow.Values());
  });
}

void TVODLocalCursor::CheckConstraint(TVODRowValues& RowValues) {
  // Insert and Update call this before they write, so a row that a constrained cursor's filters
  // would refuse does not reach the table. Without the constraint such a row is written and then
  // simply drops out of the cursor.
  if (FConstrained && !CheckRowFilters(RowValues)) RaiseConstraintError();
}

void TVODLocalCursor::MaintainFilters(int32_t RowNumber, uint8_t RowStatus, TVODRowValues& RowValues) {
  if (FStatic) return;
  // Comes first because an insert may have lengthened the file: the bitmap must have room for the
  // new row number before its bit is set.
  FFilterBitmap->SetBitCount(FTableManager->GetPhysicalRowCount());
  if (GetFiltersInEffect()) {
    // Brings each filter up to date for the one changed row instead of testing the whole table
    // again. Status 1 means deleted and takes the row out; otherwise the row is tested on its
    // present values.
    for (auto& Layer : FLayers) {
      for (TVODLocalFilters* List : {Layer->QueryFilters.get(), Layer->UserFilters.get()}) {
        if (RowStatus == 1)
          List->DeleteRow(RowNumber);
        else
          List->ValidateRow(RowNumber, RowValues);
      }
    }
    // If the range is the sole filter, its one changed bit may already have been carried over, and
    // the full rebuild below is not needed.
    if (FollowRangeRow(RowNumber)) return;
  }
  BuildFilterBitmap();
  MarkRangeFilters();
}

TVODFilterLayer* TVODLocalCursor::RangeOnlyLayer() {
  // Gives the layer back when its range is the one active filter, and null otherwise. A second
  // layer, a sequence range, or another active query or user filter rules it out, since a row's
  // bit in the result would then depend on more than the range.
  if (FLayers.size() != 1) return nullptr;
  TVODFilterLayer& L = *FLayers.front();
  TVODRangeFilter* Range = L.RangeFilter;
  if (L.SeqRange || Range == nullptr || !Range->Active() || !Range->Prepared() || Range->ExecutionType() != 0)
    return nullptr;
  for (int32_t i = 0; i < L.QueryFilters->Count(); ++i)
    if (L.QueryFilters->Filters(i)->Active()) return nullptr;
  for (int32_t i = 0; i < L.UserFilters->Count(); ++i)
    if (L.UserFilters->Filters(i) != Range && L.UserFilters->Filters(i)->Active()) return nullptr;
  return &L;
}

// A rebuild with the range as the only filter copies the range's bits to
// the bounding range and from it to the cursor's bitmap, and leaves the
// other range filters inactive. Copying two whole trees after each row
// change of a ranged cursor was most of the cost of its filter upkeep;
// when the only change since is the row's own bit, that bit is all that
// needs to follow.
void TVODLocalCursor::MarkRangeFilters() {
  TVODFilterLayer* L = FStatic || !GetFiltersInEffect() ? nullptr : RangeOnlyLayer();
  if (L == nullptr || !L->BoundRangeFilter->Active() || L->ExprRangeFilter->Active() ||
      L->SeqRangeFilter->Active()) {
    // An empty mark makes the next FollowRangeRow answer false, which leads to a full rebuild.
    // That is the fallback whenever the state is not the simple one.
    FRangeMark = {};
    return;
  }
  const TVODSparseBitmap& Range = L->RangeFilter->Bitmap();
  const TVODSparseBitmap& Bound = L->BoundRangeFilter->Bitmap();
  FRangeMark = {L,
                Range.Identity(),
                Range.Version(),
                Bound.Identity(),
                Bound.Version(),
                FFilterBitmap->Identity(),
                FFilterBitmap->Version(),
                FFilterRowCount};
}

bool TVODLocalCursor::FollowRangeRow(int32_t RowNumber) {
  // Carries one row's bit from the range to the other two bitmaps, and answers false when a
  // rebuild is needed. The versions in the mark prove that nothing else happened: if the range was
  // at 41 when marked, it must be at 42 now, and the other two must not have moved.
  TVODFilterLayer* L = FRangeMark.Layer;
  if (L == nullptr || RowNumber < 1 || RangeOnlyLayer() != L) return false;
  TVODSparseBitmap& Range = L->RangeFilter->Bitmap();
  TVODSparseBitmap& Bound = L->BoundRangeFilter->Bitmap();
  // The range's own bitmap has just taken the row: one change since the
  // mark, the others none, or something else touched them.
  if (Range.Identity() != FRangeMark.RangeBits || Range.Version() != FRangeMark.Range + 1 ||
      Bound.Identity() != FRangeMark.BoundBits || Bound.Version() != FRangeMark.Bound ||
      FFilterBitmap->Identity() != FRangeMark.CursorBits || FFilterBitmap->Version() != FRangeMark.Cursor ||
      FFilterRowCount != FRangeMark.RowCount ||
      !L->BoundRangeFilter->Active() || L->ExprRangeFilter->Active() || L->SeqRangeFilter->Active()) {
    FRangeMark = {};
    return false;
  }
  const bool In = Range.BitSet(RowNumber);
  // Read before the bit is written below, as the row count needs the old state.
  const bool Was = FFilterBitmap->BitSet(RowNumber);
  // The bounding bitmap must cover the new row before its bit is set; MaintainFilters has already
  // sized the cursor's own.
  Bound.SetBitCount(Range.BitCount());
  if (In) {
    Bound.SetBit(RowNumber);
    FFilterBitmap->SetBit(RowNumber);
  } else {
    Bound.ClearBit(RowNumber, false);
    FFilterBitmap->ClearBit(RowNumber, false);
  }
  // A row entering the range adds 1 - 0, so 40 becomes 41; one leaving adds 0 - 1. A row whose bit
  // was already right changes nothing, so the count holds even when an update does not move the
  // row across a bound.
  FFilterRowCount += static_cast<int32_t>(In) - static_cast<int32_t>(Was);
  // The writes above moved the versions on. Without a new mark the next row change would fail the
  // check and cause a rebuild.
  MarkRangeFilters();
  return true;
}

bool TVODLocalCursor::Insert(TVODCursorRow& NewRow) {
  const bool Result = Guarded(cursor_code::Insert, [&] {
    CheckReadOnly();
    CheckConstraint(NewRow.Values());
    int32_t Number = 0;
    int32_t Version = 0;
    int32_t Counter = 0;
    const bool Inserted = FTableManager->Insert(NewRow.Values(), Number, Version, Counter);
    if (Inserted) {
      // The cursor takes over the counter right after its own write, so the write is not mistaken
      // later for a change that calls for a refresh of the filters. MaintainFilters takes care of
      // the one row instead.
      FUpdateCounter = FTableManager->GetUpdateCounter();
      NewRow.SetNumber(Number);
      NewRow.SetStatus(0);
      NewRow.SetVersion(Version);
      NewRow.SetUpdateCounter(Counter);
      bool Changes = false;
      // The navigator has to hold the new row before the re-sync: an indexed cursor builds the key
      // it searches for from the navigator's row.
      FRowsetNavigator->GotoNumber(Number, 0, Changes);
      MaintainFilters(Number, 0, NewRow.Values());
      // The re-sync that follows need not read the new row a second time
      // when it stands on it, as it does unless a filter or range leaves
      // it out.
      FFreshRow = Changes ? 0 : Number;
      ResyncPosition();
    }
    return Inserted;
  });
  SkipFilteredRows(0);
  return Result;
}

bool TVODLocalCursor::Update(TVODCursorRow& ExistingRow) {
  const bool Result = Guarded(cursor_code::Update, [&] {
    CheckReadOnly();
    CheckConstraint(ExistingRow.Values());
    int32_t Counter = ExistingRow.UpdateCounter();
    // Only a cursor that has seen every change to the table so far can
    // trust the place its index navigator holds.
    const TIndexPlace Before = !FStatic && InStep() ? NoteIndexPlace(ExistingRow.Number()) : TIndexPlace{};
    const bool Updated =
        FTableManager->Update(this, ExistingRow.Values(), ExistingRow.Number(), ExistingRow.Version(), Counter);
    // The edit lock goes once the row is written (or had nothing to
    // write). A refused write (a key violation) leaves the record in edit,
    // still locked: the user corrects it and posts again, or cancels, and
    // the cancel gives the lock up. Given up here too, the cancel found no
    // lock to give up (1006) and the record could neither post nor close.
    if (Session().Settings().RowLockProtocol == rpPessimistic) {
      try {
        ReleaseRowLock(ExistingRow, false);
      } catch (const EVODException&) {
        // A row changed without an edit lock (a statement's or a script's
        // cursor writes rows it never read locked) has none to give up;
        // the row is written, which is what the caller asked.
      }
    }
    if (Updated) {
      FUpdateCounter = FTableManager->GetUpdateCounter();
      ExistingRow.SetUpdateCounter(Counter);
      // The navigator's row is read again, as after an insert: the place in
      // the index is found by the values just written, not the old ones.
      bool Changes = false;
      FRowsetNavigator->GotoNumber(ExistingRow.Number(), 0, Changes);
      MaintainFilters(ExistingRow.Number(), ExistingRow.Status(), ExistingRow.Values());
      // The re-sync is left out only when the read met no changes, a place was noted, and the
      // index still stands on this row under the values just written. An edit outside the active
      // index's columns can pass that way. The base cursor notes no place, so it re-syncs after
      // each update.
      if (Changes || Before.Manager == nullptr || !StillPlaced(Before, ExistingRow.Values(), ExistingRow.Number()))
        ResyncPosition();
    }
    return Updated;
  });
  SkipFilteredRows(0);
  return Result;
}

bool TVODLocalCursor::Delete(TVODCursorRow& ExistingRow) {
  const bool Result = Guarded(cursor_code::Delete, [&] {
    CheckReadOnly();
    int32_t Counter = ExistingRow.UpdateCounter();
    const bool Deleted =
        FTableManager->Delete(this, ExistingRow.Values(), ExistingRow.Number(), ExistingRow.Version(), Counter);
    // Gives up a lock taken through LockRow, whether or not the row was deleted. A row without
    // such a lock is left alone.
    ReleaseRowLock(ExistingRow, true);
    if (Deleted) {
      FUpdateCounter = FTableManager->GetUpdateCounter();
      ExistingRow.SetStatus(1);
      ExistingRow.SetUpdateCounter(Counter);
      MaintainFilters(ExistingRow.Number(), 1, ExistingRow.Values());
      // The re-sync starts from the number of the deleted row. In index order this leads to the
      // entry that followed it.
      ResyncPosition();
    }
    return Deleted;
  });
  SkipFilteredRows(0);
  return Result;
}

// In row order there is no index position to keep, so the empty place makes Update re-sync.
TVODLocalCursor::TIndexPlace TVODLocalCursor::NoteIndexPlace(int32_t /*RowNumber*/) { return {}; }

bool TVODLocalCursor::StillPlaced(const TIndexPlace& /*Before*/, TVODRowValues& /*Values*/, int32_t /*RowNumber*/) {
  return false;
}

void TVODLocalCursor::Cancel(TVODCursorRow& ExistingRow) {
  Guarded(cursor_code::Cancel, [&] {
    // Gives up the edit lock alone. A lock the caller took with LockRow outlasts the cancelled
    // edit.
    if (Session().Settings().RowLockProtocol == rpPessimistic) ReleaseRowLock(ExistingRow, false);
    ExistingRow.Values().SetModified(false);
  });
}

void TVODLocalCursor::Flush() {
  Guarded(cursor_code::Flush, [&] { FTableManager->Flush(); });
}

void TVODLocalCursor::Empty(bool IgnoreConstraints) {
  Guarded(cursor_code::Empty, [&] {
    CheckReadOnly();
    FTableManager->Empty(IgnoreConstraints);
    // Forced, so that the filters are refreshed whatever the counter says, before the position is
    // looked for in the emptied table.
    SynchronizeChanges(true);
    ResyncPosition();
  });
  SkipFilteredRows(0);
}

void TVODLocalCursor::LockAndRefreshRow(TVODCursorRow& Row, bool Explicit) {
  // A row locked with LockRow is not locked or checked again.
  if (RowLocks().Find(Row.Number())) return;
  FTableManager->LockAndRefresh(this, Row.Number(), Row.Version(), Row.UpdateCounter(), false, false, !Explicit);
  // Only explicit locks are listed, and only after the table has granted them. ReleaseRowLock uses
  // the list to tell them from the locks that editing takes.
  if (Explicit) RowLocks().Add(this, Row.Number(), false);
}

void TVODLocalCursor::ReleaseRowLock(TVODCursorRow& Row, bool Explicit) {
  // The list decides which lock may go. An explicit release unlocks a listed row and ignores
  // others; the release after an edit does the opposite. So if row 5 was locked by LockRow and
  // then edited and posted, it stays locked until UnlockRow.
  const bool Held = RowLocks().Find(Row.Number());
  if (Explicit) {
    if (!Held) return;
    FTableManager->Unlock(Row.Number());
    RowLocks().Remove(Row.Number());
  } else if (!Held) {
    FTableManager->Unlock(Row.Number());
  }
}

void TVODLocalCursor::LockRow(TVODCursorRow& RowToLock, int32_t, int32_t) {
  Guarded(cursor_code::LockRow, [&] { LockAndRefreshRow(RowToLock, true); });
}

void TVODLocalCursor::UnlockRow(TVODCursorRow& RowToUnlock) {
  Guarded(cursor_code::UnlockRow, [&] { ReleaseRowLock(RowToUnlock, true); });
}

void TVODLocalCursor::UnlockAllRows() {
  Guarded(cursor_code::UnlockAllRows, [&] {
    // The numbers are collected first, because rows are removed from the list in the loop below,
    // and that must not happen while FindNext is still walking it.
    int32_t Number = 0;
    std::vector<int32_t> Held;
    while (RowLocks().FindNext(Number)) Held.push_back(Number);
    for (int32_t N : Held) {
      try {
        FTableManager->Unlock(N);
      } catch (...) {
        // A row that fails to unlock is still taken off the list, and the loop goes on to the
        // others. The UnlockAll at the end asks the table once more for whatever this cursor
        // holds.
        RowLocks().Remove(N);
        continue;
      }
      RowLocks().Remove(N);
    }
    FTableManager->UnlockAll(this);
  });
}

void TVODLocalCursor::RefreshRow(TVODCursorRow& RowToRefresh, bool SkipRowModifiedCheck, bool ForceRowModifiedCheck) {
  FTableManager->Refresh(RowToRefresh.Number(), RowToRefresh.Version(), RowToRefresh.UpdateCounter(),
                         SkipRowModifiedCheck, ForceRowModifiedCheck);
}

void TVODLocalCursor::BeginUpdate() {
  CheckReadOnly();
  FTableManager->BeginBatchUpdate();
  SynchronizeChanges(false);
}

void TVODLocalCursor::FlushUpdate() { FTableManager->FlushBatchUpdate(); }
void TVODLocalCursor::EndUpdate() { FTableManager->EndBatchUpdate(); }

void TVODLocalCursor::AbortUpdate() {
  FTableManager->AbortBatchUpdate();
  SynchronizeChanges(false);
}

// ----- cached updates: the changes go to a private copy of the table kept
// by the session's cached-updates manager, and reach the real table as one
// batch of update records.

namespace {

TVODCachedUpdatesManager& SessionCachedUpdates(TVODLocalCursor& Cursor) {
  // Cached updates need the services of a local session. A session of another kind gets an error
  // that names the cursor, not a null manager.
  auto* Services = dynamic_cast<TVODLocalSessionServices*>(&Cursor.Session());
  if (Services == nullptr)
    throw EVODException(vod_error::Cursor,
                        FormatEngineText(u"An error occurred with the cursor %s (%s)",
                                         {Cursor.Name(), u"Cached updates are not available in this session"}));
  return SessionCachedUpdatesManager(Services->SessionManager(), Cursor.Name());
}

// Updates are applied to a base table only; anything else has no primary
// key the update records could find their rows by.
TVODTableManager& RealTableOf(TVODLocalCursor& Cursor, TVODCachedUpdatesManager& Manager) {
  auto* Table = dynamic_cast<TVODTableManager*>(&Cursor.TableManager());
  // CachingError has to throw, because the table is dereferenced right after it.
  if (Table == nullptr)
    Manager.CachingError(Cursor,
                         u"Cursor does not have access to a primary key for the underlying table, view, or query");
  return *Table;
}

}  // namespace

TVODCursor* TVODLocalCursor::StartCachedUpdates() {
  return Guarded(cursor_code::StartCachedUpdates, [&]() -> TVODCursor* {
    TVODCachedUpdatesManager& Manager = SessionCachedUpdates(*this);
    // The private copy is made once and loaded again on each call. The cursor keeps ownership: the
    // pointer handed out is good until Reset frees the copy.
    if (FCachedUpdatesCursor == nullptr) {
      // Called for its check alone, so that a cursor without a base table is refused before a copy
      // is made and not when the updates are applied.
      RealTableOf(*this, Manager);
      FCachedUpdatesCursor = Manager.StartCachingCursor(*this);
    }
    Manager.LoadCursor(*this, *FCachedUpdatesCursor);
    return FCachedUpdatesCursor.get();
  });
}

void TVODLocalCursor::ApplyCachedUpdates(bool IgnoreMissingUpdates, bool KeepUpdates) {
  Guarded(cursor_code::ApplyCachedUpdates, [&] {
    if (FCachedUpdatesCursor == nullptr) return;  // nothing was cached
    // The copy is writable whatever the cursor is; the real table is not.
    CheckReadOnly();
    TVODCachedUpdatesManager& Manager = SessionCachedUpdates(*this);
    Manager.ApplyUpdates(*FCachedUpdatesCursor, RealTableOf(*this, Manager), IgnoreMissingUpdates, KeepUpdates);
    // The rows just written may have changed or removed the one the cursor stands on, so it is
    // looked up again. The private copy stays held after the updates are applied.
    ResyncPosition();
  });
  SkipFilteredRows(0);
}

void TVODLocalCursor::LoadCachedUpdates(TVODStream& SourceStream, int64_t UpdatesSize, bool IgnoreMissingUpdates) {
  // Takes updates from a stream straight to the real table, so StartCachedUpdates need not have
  // been called. Errors are reported under the same code as for applying cached updates.
  Guarded(cursor_code::ApplyCachedUpdates, [&] {
    CheckReadOnly();
    TVODCachedUpdatesManager& Manager = SessionCachedUpdates(*this);
    TVODCachedUpdatesManager::LoadUpdates(SourceStream, UpdatesSize, RealTableOf(*this, Manager),
                                          IgnoreMissingUpdates);
    ResyncPosition();
  });
  SkipFilteredRows(0);
}

void TVODLocalCursor::CancelCachedUpdates() {
  Guarded(cursor_code::CancelCachedUpdates, [&] {
    if (FCachedUpdatesCursor == nullptr) return;
    // Drops the cached changes but keeps the private copy's cursor, which the next
    // StartCachedUpdates loads again.
    SessionCachedUpdates(*this).DiscardUpdatesForCursor(*FCachedUpdatesCursor);
  });
}

// ================================================== TVODIndexedLocalCursor

TVODIndexedLocalCursor::TVODIndexedLocalCursor(TVODVirtualTableManager& TableManagerToUse,
                                               const std::u16string& CursorName, bool OpenReadOnly, bool OpenExclusive)
    : TVODLocalCursor(TableManagerToUse, CursorName, OpenReadOnly, OpenExclusive) {
  // Starts out as synchronized, so SynchronizeToBookmark does nothing until the flag has been
  // cleared.
  SetSynchronized(true);
}

void TVODIndexedLocalCursor::SetActiveIndex(int32_t Value) {
  if (Value == FActiveIndex) return;
  // The mark describes bitmaps built for the range of the former index, and must not be followed
  // under another.
  ForgetRangeMark();
  Guarded(cursor_code::SetActiveIndex, [&] {
    // -1 is valid and means row order. With three navigators the accepted numbers are -1 to 2.
    if (Value < -1 || Value >= static_cast<int32_t>(FIndexNavigators.size()))
      throw EVODException(vod_error::Cursor, FormatEngineText(u"An error occurred with the cursor %s (%s)",
                                                              {Name(), u"Invalid index number"}));
    TVODCursor::SetActiveIndex(Value);
    FActiveIndex = Value;
    TVODFilterLayer& Top = TopLayer();
    Top.ActiveIndex = Value;
    // The bounds were made from the former index's columns, so the range filters have to be
    // prepared anew before use. The range itself is switched off at the end, which means a change
    // of index cancels it.
    Top.RangeFilter->Unprepare();
    Top.ExprRangeFilter->Unprepare();
    Top.BoundRangeFilter->Unprepare();
  });
  DeactivateFilter(TopLayer().RangeFilter->Handle());
}

bool TVODIndexedLocalCursor::GetRangeInEffect() {
  // A range counts only if its bounding filter is active, prepared and made for the index that is
  // active now. The layer count is tested first, as the rest needs a top layer.
  return FilterLayerCount() > 0 && TopLayer().BoundRangeFilter->Active() && TopLayer().BoundRangeFilter->Prepared() &&
         TopLayer().BoundRangeFilter->IndexNumber() == FActiveIndex;
}
TVODKeyValues* TVODIndexedLocalCursor::GetRangeStartValues() {
  return GetRangeInEffect() ? TopLayer().BoundRangeFilter->StartKeyValues() : nullptr;
}
TVODKeyValues* TVODIndexedLocalCursor::GetRangeEndValues() {
  return GetRangeInEffect() ? TopLayer().BoundRangeFilter->EndKeyValues() : nullptr;
}

bool TVODIndexedLocalCursor::GetBoF() { return Indexed() ? Active().BoF() : TVODLocalCursor::GetBoF(); }
bool TVODIndexedLocalCursor::GetEoF() { return Indexed() ? Active().EoF() : TVODLocalCursor::GetEoF(); }
int32_t TVODIndexedLocalCursor::GetRowNumber() {
  if (!Indexed()) return TVODLocalCursor::GetRowNumber();
  // With both flags set the result is empty, and 0 is returned even if the rowset navigator still
  // holds a row from before.
  if (Active().BoF() && Active().EoF()) return 0;
  return FRowsetNavigator->RowNumber();
}

void TVODIndexedLocalCursor::SetRowNumber(int32_t Value) {
  TVODLocalCursor::SetRowNumber(Value);
  // The index follows the row, so that Next and Prior go on from it.
  if (Indexed()) {
    Guarded(cursor_code::SetRowNumber, [&] { ResyncPosition(); });
    SkipFilteredRows(0);
  }
}

void TVODIndexedLocalCursor::First() {
  if (!Indexed()) return TVODLocalCursor::First();
  Navigate(cursor_code::First, kForward, [&](bool& Changes) {
    Active().First(Changes);
    // The index has not settled, so no row is read for it; Changes goes back to Navigate still
    // set.
    if (Changes) return;
    do {
      // Both flags together mean that the index offers no entry, and the number 0 then clears the
      // row. Otherwise the entry's row number is what brings the rowset navigator to the same row.
      // The other moves of this class use the same rule.
      GotoRowNumber(Active().BoF() && Active().EoF() ? 0 : Active().RowNumber(), kForward, Changes);
    } while (Changes);
  });
}

void TVODIndexedLocalCursor::Last() {
  if (!Indexed()) return TVODLocalCursor::Last();
  Navigate(cursor_code::Last, kBackward, [&](bool& Changes) {
    Active().Last(Changes);
    if (Changes) return;
    do {
      GotoRowNumber(Active().BoF() && Active().EoF() ? 0 : Active().RowNumber(), kBackward, Changes);
    } while (Changes);
  });
}

void TVODIndexedLocalCursor::NextRow() {
  if (!Indexed()) return TVODLocalCursor::NextRow();
  Guarded(cursor_code::Next, [&] {
    if (SynchronizeChanges(false)) ResyncPosition();
    bool Changes = false;
    do {
      Active().Next(Changes);
      if (Changes) SynchronizeChanges(false);
    } while (Changes);
    // A loop of its own, because the index has already made its step: if reading the row meets
    // changes, only the read is repeated. Repeating the step as well would pass over a row.
    do {
      GotoRowNumber(Active().BoF() && Active().EoF() ? 0 : Active().RowNumber(), kForward, Changes);
    } while (Changes);
  });
}

void TVODIndexedLocalCursor::PriorRow() {
  if (!Indexed()) return TVODLocalCursor::PriorRow();
  Guarded(cursor_code::Prior, [&] {
    if (SynchronizeChanges(false)) ResyncPosition();
    bool Changes = false;
    do {
      Active().Prior(Changes);
      if (Changes) SynchronizeChanges(false);
    } while (Changes);
    do {
      GotoRowNumber(Active().BoF() && Active().EoF() ? 0 : Active().RowNumber(), kBackward, Changes);
    } while (Changes);
  });
}

void TVODIndexedLocalCursor::Next() {
  NextRow();
  SkipFilteredRows(kForward);
}

void TVODIndexedLocalCursor::Prior() {
  PriorRow();
  SkipFilteredRows(kBackward);
}

void TVODIndexedLocalCursor::ResyncPosition() {
  if (!Indexed()) return TVODLocalCursor::ResyncPosition();
  // Brings the index back to the row held by the rowset navigator, then loads the row the index
  // ends on. The two can differ, since that row may have been deleted or left out by a filter or
  // range.
  int32_t Fresh = TakeFreshRow();
  bool Changes = false;
  do {
    Changes = false;
    if (const int32_t Number = FRowsetNavigator->RowNumber(); Number != 0) {
      PopulateIndexKey(FRowsetNavigator->RowValues(), FActiveIndex);
      // After an insert the table's own navigator knows where the key went,
      // after a delete where the entry that followed it is.
      TVODTableManager* Table = BaseManager();
      const bool Known = Table != nullptr && FActiveIndex < Table->IndexNavigatorCount();
      // Tried in order: the place where the table's navigator put an inserted key, the place a
      // deleted one left, and if neither serves, a search by key. The first two need a base table
      // whose navigators include the active index.
      const bool Placed =
          Known && (Active().GotoInserted(Table->IndexNavigator(FActiveIndex), GetIndexKeyValues(FActiveIndex),
                                          Number, Changes) ||
                    (!Changes && Active().GotoDeleted(Table->IndexNavigator(FActiveIndex),
                                                      GetIndexKeyValues(FActiveIndex), Number, Changes)));
      if (!Placed) Active().GotoKey(GetIndexKeyValues(FActiveIndex), Changes);
      if (Changes) {
        // Changes came up, so the row read by the insert no longer counts as fresh and will be
        // read again at the end.
        Fresh = 0;
        SynchronizeChanges(false);
        continue;
      }
      const int32_t Target = Active().BoF() && Active().EoF() ? 0 : Active().RowNumber();
      // The index stands on the row that Insert has just read and nothing has changed since, so a
      // second read would bring the same row.
      if (Target != 0 && Target == Fresh && InStep()) break;
      GotoRowNumber(Target, 0, Changes);
    } else {
      // With no row loaded there is no key to look for, and the index gives up its position as
      // well.
      Active().ClearPosition();
    }
  } while (Changes);
}

TVODLocalCursor::TIndexPlace TVODIndexedLocalCursor::NoteIndexPlace(int32_t RowNumber) {
  // A place is worth noting only if the index stands on the very row about to be written. The
  // empty place returned here has a null manager, which Update reads as a need to re-sync.
  if (!Indexed() || Active().BoF() || Active().EoF() || Active().RowNumber() != RowNumber) return {};
  // The table writes through its own navigators; their manager must be the
  // one this navigator reads, or its changes would not show here.
  TVODTableManager* Table = BaseManager();
  if (Table == nullptr || FActiveIndex >= Table->IndexNavigatorCount()) return {};
  TVODIndexManager& Manager = Active().IndexManager();
  if (&Table->IndexNavigator(FActiveIndex).IndexManager() != &Manager) return {};
  // Two counts are kept, one for entries moved between pages and one for changes to the file. If
  // either differs after the write, the position may point at something else.
  return {&Manager, Manager.Reshapes(), Manager.File().Generation()};
}

bool TVODIndexedLocalCursor::StillPlaced(const TIndexPlace& Before, TVODRowValues& Values, int32_t RowNumber) {
  if (!Indexed()) return false;
  TVODIndexManager& Manager = Active().IndexManager();
  // A split or merge moves entries between pages, and another session's
  // change found during the update makes every held page suspect.
  if (&Manager != Before.Manager || Manager.Reshapes() != Before.Reshapes ||
      Manager.File().Generation() != Before.Generation)
    return false;
  // With the pages unmoved, the entry must still belong to this row and its key must equal the
  // values just written. If either fails, the entry has gone elsewhere and must be searched for.
  if (Active().BoF() || Active().EoF() || Active().RowNumber() != RowNumber) return false;
  PopulateIndexKey(Values, FActiveIndex);
  return Active().Key().Compare(GetIndexKeyValues(FActiveIndex), 0, false) == 0;
}

bool TVODIndexedLocalCursor::SetToBookmark(TVODKeyValues& BookmarkValues) {
  if (!Indexed()) return TVODLocalCursor::SetToBookmark(BookmarkValues);
  int32_t Result = 1;
  Navigate(cursor_code::SetToBookmark, 0, [&](bool& Changes) {
    Result = Active().GotoKey(BookmarkValues, Changes);
    if (!Changes) GotoRowNumber(Active().BoF() && Active().EoF() ? 0 : Active().RowNumber(), 0, Changes);
  });
  // True means the bookmark's own key was found. Otherwise the cursor still moves, to the place
  // where the key search ended.
  return Result == 0;
}

void TVODIndexedLocalCursor::SynchronizeToBookmark(TVODKeyValues& BookmarkValues, bool BookmarkBOF,
                                                   bool BookmarkEOF) {
  if (Synchronized()) return;
  if (!Indexed()) return TVODLocalCursor::SynchronizeToBookmark(BookmarkValues, BookmarkBOF, BookmarkEOF);
  // Synchronized also after a failure: the client re-sends its bookmark.
  TVODScopeGuard Done([&] { SetSynchronized(true); });
  Navigate(cursor_code::SetToBookmark, -1, [&](bool& Changes) {
    // The key comes first, then the client's BoF and EoF are applied to that position, and the row
    // is loaded last from where the index finally stands. Each part is left out once changes have
    // been met.
    Active().GotoKey(BookmarkValues, Changes);
    if (!Changes) Active().SynchronizePosition(BookmarkBOF, BookmarkEOF, Changes);
    if (!Changes) GotoRowNumber(Active().BoF() && Active().EoF() ? 0 : Active().RowNumber(), 0, Changes);
  });
}

void TVODIndexedLocalCursor::SetToSequenceNumber(int32_t Value) {
  if (!Indexed()) return TVODLocalCursor::SetToSequenceNumber(Value);
  Navigate(cursor_code::SetToSequenceNumber, 0, [&](bool& Changes) {
    Active().GotoSequenceNumber(Value, Changes);
    if (!Changes) GotoRowNumber(Active().BoF() && Active().EoF() ? 0 : Active().RowNumber(), 0, Changes);
  });
}

void TVODIndexedLocalCursor::SetToRowValues(TVODRowValues& Values) {
  if (!Indexed()) return TVODLocalCursor::SetToRowValues(Values);
  Navigate(cursor_code::SetToRowValues, 0, [&](bool& Changes) {
    // The key borrows the value objects in Values, so they must stay alive for the search that
    // follows.
    PopulateIndexKey(Values, FActiveIndex);
    Active().GotoKey(GetIndexKeyValues(FActiveIndex), Changes);
    if (!Changes) GotoRowNumber(Active().BoF() && Active().EoF() ? 0 : Active().RowNumber(), 0, Changes);
  });
}

bool TVODIndexedLocalCursor::Find(TVODKeyValues& Values, bool NearestMatch, bool CaseInsensitive) {
  if (!Indexed()) return TVODLocalCursor::Find(Values, NearestMatch, CaseInsensitive);
  // Only a nearest match uses a partial length. An exact find compares whole values and sets a
  // restricted key for the search, which a nearest one must do without, as it may stop at an entry
  // that differs.
  const int32_t Partial = NearestMatch ? GetPartialKeyLength(Values) : 0;
  bool Found = false;
  Guarded(cursor_code::Find, [&] {
    SynchronizeChanges(false);
    bool Changes = false;
    do {
      Changes = false;
      int32_t Result = 1;
      if (NearestMatch) {
        Result = Active().Search(Values, Partial, CaseInsensitive, Changes);
      } else {
        SetRestrictedKey(FActiveIndex, Values, CaseInsensitive, 0);
        try {
          Result = Active().Search(Values, 0, CaseInsensitive, Changes);
        } catch (...) {
          ClearRestrictedKey();
          throw;
        }
        ClearRestrictedKey();
      }
      // The search's answer is already its entry compared with Values (the
      // same partial length and case): comparing again cost a tenth of a find.
      Found = Result == 0 && !(Active().BoF() && Active().EoF()) && IsRowInFilter(Active().RowNumber());
      // What was found may rest on outdated filters, so it is not used: Changes is still true at
      // the loop's condition, and the search runs again.
      if (Changes) {
        SynchronizeChanges(false);
        continue;
      }
      GotoRowNumber(Active().BoF() && Active().EoF() ? 0 : Active().RowNumber(), 0, Changes);
    } while (Changes);
  });
  // Skipping filtered rows may have left the entry that was found, so the row now current is
  // compared with the values, using the same partial length and case.
  if (!SkipFilteredRows(0)) {
    std::unique_ptr<TVODMappedCursorColumns> Columns = GetColumnsForActiveIndex();
    return CurrentRowEquals(*Columns, Values, Partial, CaseInsensitive);
  }
  return Found;
}

void TVODIndexedLocalCursor::SetRange(TVODKeyValues& StartValues, TVODKeyValues& EndValues) {
  if (!Indexed()) return TVODLocalCursor::SetRange(StartValues, EndValues);
  // New bounds reach the bounding range only by a rebuild.
  ForgetRangeMark();
  Guarded(cursor_code::SetRange, [&] {
    TVODRangeFilter& Range = *TopLayer().RangeFilter;
    // The range is prepared for the active index before its bounds are filled, and activated after
    // both are complete, so it does not take effect with one old and one new bound.
    Range.Prepare(FActiveIndex);
    for (auto [Source, Target] : {std::pair{&StartValues, Range.StartKeyValues()}, std::pair{&EndValues, Range.EndKeyValues()}}) {
      // Bounds may have fewer values than the index has columns: one value on a three-column index
      // bounds the first column alone. Extra values are dropped. The row ID of 0 keeps a bound
      // from naming one particular row.
      Target->SetValueCount(std::min(Source->Count(), Target->ColumnCount()));
      for (int32_t i = 0; i < Target->Count(); ++i) Target->Items(i)->Assign(*Source->Items(i));
      Target->SetRowID(0);
    }
  });
  ActivateFilter(TopLayer().RangeFilter->Handle());
}

void TVODIndexedLocalCursor::CancelRange() {
  if (!Indexed()) return TVODLocalCursor::CancelRange();
  DeactivateFilter(TopLayer().RangeFilter->Handle());
}

void TVODIndexedLocalCursor::SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) {
  if (!Indexed()) return TVODLocalCursor::SetSequenceRange(StartSeqNumber, EndSeqNumber);
  Guarded(cursor_code::SetSequenceRange, [&] {
    // The table's changes are taken in first, because sequence numbers are positions in the index
    // and need its present order. The bitmap is then sized and built with both limits set, and the
    // cursor moves last, by the finished bitmap.
    SynchronizeChanges(false);
    TVODFilterLayer& Top = TopLayer();
    Top.SeqRange = true;
    Top.SeqRangeFilter->Prepare(Top.ActiveIndex);
    Top.SeqRangeFilter->StartSequenceNumber = StartSeqNumber;
    Top.SeqRangeFilter->EndSequenceNumber = EndSeqNumber;
    UpdateActiveFilters();
    FilterBitmap().SetBitCount(TableManager().GetPhysicalRowCount());
    BuildFilterBitmap();
    ResyncPosition();
  });
  SkipFilteredRows(0);
}

void TVODIndexedLocalCursor::CancelSequenceRange() {
  if (Indexed() && TopLayer().SeqRange) {
    Guarded(cursor_code::CancelSequenceRange, [&] {
      TopLayer().SeqRange = false;
      SynchronizeChanges(false);
      UpdateActiveFilters();
      BuildFilterBitmap();
      ResyncPosition();
    });
  }
  SkipFilteredRows(0);
}

int32_t TVODIndexedLocalCursor::GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead) {
  if (!Indexed()) return MaxReadAhead;
  // Neighbouring entries of an index may have rows far apart in the file, so the index navigator
  // decides how many are worth reading together.
  return Active().GetReadAhead(StartingRowNumber, Direction, MaxReadAhead);
}

bool TVODIndexedLocalCursor::CheckRangeFilter(TVODRangeFilter& Filter, TVODRowValues& RowValues, int32_t IndexNumber) {
  // A range that is inactive, unprepared or without an index accepts each row. Otherwise both
  // bounds are included: for 10 to 20, key 20 passes and 21 does not. The test fills the cursor's
  // shared key for this index, so a key put there earlier is replaced.
  if (!Filter.Active() || !Filter.Prepared() || IndexNumber < 0) return true;
  PopulateIndexKey(RowValues, IndexNumber);
  TVODIndexKeyValues& Key = GetIndexKeyValues(IndexNumber);
  return Filter.StartKeyValues()->Compare(Key, 0, false) <= 0 && Filter.EndKeyValues()->Compare(Key, 0, false) >= 0;
}

// ================================================== factory

std::unique_ptr<TVODLocalCursor> OpenLocalCursor(TVODVirtualTableManager& TableManager, TVODLocalExprEvaluator* Evaluator,
                                                 const std::u16string& CursorName, bool OpenReadOnly, bool Indexed,
                                                 bool OpenExclusive) {
  // A read-only table makes the cursor read-only whatever the caller asked for.
  const bool ReadOnly = OpenReadOnly || TableManager.VirtualTable().ReadOnly();
  std::unique_ptr<TVODLocalCursor> Cursor;
  if (Indexed) {
    auto IndexedCursor = std::make_unique<TVODIndexedLocalCursor>(TableManager, CursorName, ReadOnly, OpenExclusive);
    // Read before the move, after which IndexedCursor is empty. An indexed cursor opens on its
    // index of type 1; without one it starts in row order.
    const int32_t Primary = IndexedCursor->Indexes().GetIndexNumberForType(1);
    Cursor = std::move(IndexedCursor);
    Cursor->SetEvaluator(Evaluator);
    if (Primary >= 0) Cursor->SetActiveIndex(Primary);
  } else {
    Cursor = std::make_unique<TVODLocalCursor>(TableManager, CursorName, ReadOnly, OpenExclusive);
    Cursor->SetEvaluator(Evaluator);
  }
  Cursor->MapDefaultTableColumns();
  return Cursor;
}

TVODCursorTableRowValues::TVODCursorTableRowValues(TVODLocalCursor& Cursor, bool NullRow)
    : TVODRowsetRowValues(*Cursor.TableManager().GetRowsetManager(), Cursor.Columns(), true),
      FCursor(&Cursor),
      FNullRow(NullRow) {}

void TVODCursorTableRowValues::EvaluateComputedColumns(TVODExprToken* Tokens, TVODValue* ResultValue) {
  // A null row has no values to compute from, so its computed columns become null without running
  // the expression.
  if (FNullRow) {
    if (ResultValue != nullptr) ResultValue->SetNull(true);
    return;
  }
  FCursor->EvaluateComputedColumns(Tokens, *this, ResultValue);
}

bool TVODCursorTableRowValues::HasOwnComputedColumns(TVODLocalCursor& Cursor) {
  // The cursor starts with a copy of the table's columns, so a surplus means that columns were
  // added to the cursor: six against the table's five gives true.
  return Cursor.Columns().Count() > Cursor.TableManager().GetColumns().Count();
}
