/*
 * Supplies the shared half of row navigation: moving off rows a filter rejects, switching the
 * active index, and building keys and column lists from it. Storage-specific subclasses provide
 * the single steps and the reads, and the walks here are loops over those virtual calls. An index
 * change runs from SetActiveIndexName through SetActiveIndex, which refits the bookmark columns;
 * PopulateKey, GetPartialKeyLength and GetColumnsForIndex then ask for the active index afresh on
 * each call. The filter handler receives just an accept flag, so each walk reads the row into
 * FFilterRow before calling it.
 */
#include "engine/rows/cursor.h"

#include <atomic>

#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"

// ======================================================= TVODNavigator

bool TVODNavigator::RowAccepted(int32_t, int32_t, bool& Exhausted) {
  // The base accepts every row, so a navigator without a filter stays where it is in
  // ValidatePosition.
  Exhausted = false;
  return true;
}

int32_t TVODNavigator::GetReadAhead(int32_t, int32_t, int32_t) { return 1; }

bool TVODNavigator::First(bool& FoundChanges) {
  FoundChanges = false;
  return true;
}

bool TVODNavigator::Last(bool& FoundChanges) {
  FoundChanges = false;
  return true;
}

// Walks in the asked direction first and turns back if that side has no accepted row. A step that
// reports FoundChanges ends the walk at once, leaving position and flags as that step left them.
void TVODNavigator::ValidatePosition(int32_t Direction, bool& FoundChanges) {
  if (FValidating) return;
  FValidating = true;
  // Clears the flag on every way out, exceptions included. Left set, it would turn each later call
  // into a no-op.
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } Guard{FValidating};
  FoundChanges = false;
  if (GetRowCount() > 0) {
    bool Exhausted = false;
    if (Direction < 2) {
      // The steps below may change FBOF, so its entry value is put back on success. If row 1 is
      // rejected and row 2 accepted, a walk that began on row 1 with FBOF set ends on row 2 with
      // FBOF still set.
      const bool KeptBoF = FBOF;
      while (!FEOF) {
        if (RowAccepted(GetRowNumber(), 1, Exhausted)) {
          FBOF = KeptBoF;
          return;
        }
        if (Exhausted) break;
        Next(FoundChanges);
        if (FoundChanges) return;
      }
      // Reset because an override may set Exhausted without clearing it, which would stop the walk
      // back at its first rejected row.
      Exhausted = false;
      while (!FBOF) {
        if (RowAccepted(GetRowNumber(), 2, Exhausted)) {
          FBOF = KeptBoF;
          // The accepted row lies behind the start, so the end flag tells the caller that nothing
          // acceptable was left ahead.
          FEOF = true;
          return;
        }
        if (Exhausted) break;
        Prior(FoundChanges);
        if (FoundChanges) return;
      }
    } else {
      const bool KeptEoF = FEOF;
      while (!FBOF) {
        if (RowAccepted(GetRowNumber(), 2, Exhausted)) {
          FEOF = KeptEoF;
          return;
        }
        if (Exhausted) break;
        Prior(FoundChanges);
        if (FoundChanges) return;
      }
      Exhausted = false;
      while (!FEOF) {
        if (RowAccepted(GetRowNumber(), 1, Exhausted)) {
          FEOF = KeptEoF;
          FBOF = true;
          return;
        }
        if (Exhausted) break;
        Next(FoundChanges);
        if (FoundChanges) return;
      }
    }
  }
  // Reached when there are no rows or none was accepted. Both flags together mean there is no
  // current row.
  ClearPosition();
  FBOF = true;
  FEOF = true;
}

// ======================================================= TVODCursor

namespace {
// The increment is atomic, so cursors constructed on different threads get different numbers; the
// first is 1.
uint64_t NextCursorSerial() {
  static std::atomic<uint64_t> Last{0};
  return ++Last;
}
}  // namespace

TVODCursor::TVODCursor(const std::u16string& CursorName, int32_t CharacterSetToUse, bool OpenReadOnly,
                       bool OpenExclusive)
    : FName(CursorName),
      FSerial(NextCursorSerial()),
      FCharacterSet(CharacterSetToUse), FReadOnly(OpenReadOnly), FExclusive(OpenExclusive) {
  FColumns = std::make_unique<TVODColumns>(nullptr, nullptr);
  FColumns->SetCatalogCharacterSet(CharacterSetToUse);
  FCursorColumns = std::make_unique<TVODCursorColumns>(this);
  FCursorColumns->SetCatalogCharacterSet(CharacterSetToUse);
  // Built from FColumns, which therefore has to exist first and is released after it in the
  // destructor.
  FBookmarkColumns = std::make_unique<TVODBookmarkColumns>(*FColumns);
  FBookmarkColumns->SetCatalogCharacterSet(CharacterSetToUse);
  FIndexes = std::make_unique<TVODCursorIndexes>(this);
  FRowLocks = std::make_unique<TVODRowLocks>();
}

TVODCursor::~TVODCursor() {
  // Spare rows were created against this cursor, so they go before the lists it owns.
  FSpareRows.clear();
  FRowLocks.reset();
  FIndexes.reset();
  FBookmarkColumns.reset();
  FCursorColumns.reset();
  FColumns.reset();
}

TVODIndex* TVODCursor::ActiveIndexObject() {
  const int32_t Active = GetActiveIndex();
  if (Active < 0 || Active >= FIndexes->Count()) return nullptr;
  return FIndexes->IndexObject(Active);
}

// Leaves everything unchanged for the index already active or a number out of range. The number
// itself is not stored here: GetActiveIndex is virtual, and the base answers -1.
void TVODCursor::SetActiveIndex(int32_t Value) {
  if (Value == GetActiveIndex() || Value < 0 || Value >= FIndexes->Count()) return;
  TVODIndex* Index = FIndexes->IndexObject(Value);
  FBookmarkColumns->Assign(Index->IndexColumns(), true);
  FBookmarkRowID = Index->IndexType() != 1;
  FActiveIndexName = Index->Name();
  // The bookmark columns have just been replaced, so values the filter row holds for the former
  // index no longer fit.
  if (FFilterRow != nullptr) FFilterRow->ResetBookmarkValues();
}

void TVODCursor::SetActiveIndexName(const std::u16string& Value) {
  if (SameTextIgnoreCase(Value, FActiveIndexName)) return;
  int32_t Found = -1;
  if (!Value.empty()) {
    TVODConfigObject* Index = FIndexes->FindByName(Value, true);
    Found = Index->Position();
  } else {
    // An empty name selects the default: the index of type 1, else one of type 0. With neither,
    // Found stays -1 and the active index is kept.
    Found = FIndexes->GetIndexNumberForType(1);
    if (Found < 0) Found = FIndexes->GetIndexNumberForType(0);
  }
  if (Found >= 0) SetActiveIndex(Found);
}

void TVODCursor::RaiseReadOnlyError() {
  throw EVODException(vod_error::Cursor, FormatEngineText(u"An error occurred with the cursor %s (%s)",
                                                           {FName, u"An attempt was made to update a read-only cursor"}));
}

void TVODCursor::RaiseFilterError(const std::u16string& ErrorText) {
  throw EVODException(vod_error::Filter, FormatEngineText(u"A filter error occurred (%s)", {ErrorText}));
}

bool TVODCursor::GetRowLocked() { return FRowLocks->Find(GetRowNumber()); }

// The base records the lock in this cursor's own list and ignores the retry count and wait time.
void TVODCursor::LockRow(TVODCursorRow& RowToLock, int32_t, int32_t) { FRowLocks->Add(this, RowToLock.Number(), true); }

void TVODCursor::UnlockRow(TVODCursorRow& RowToUnlock) { FRowLocks->Remove(RowToUnlock.Number()); }

void TVODCursor::UnlockAllRows() { FRowLocks->RemoveAll(); }

std::unique_ptr<TVODCursorRow> TVODCursor::CreateRow(bool CreateComputedColumns) {
  return std::make_unique<TVODCursorRow>(*this, CreateComputedColumns);
}

std::unique_ptr<TVODCursorRow> TVODCursor::TakeRow() {
  while (!FSpareRows.empty()) {
    std::unique_ptr<TVODCursorRow> Row = std::move(FSpareRows.back());
    FSpareRows.pop_back();
    // A row that cannot be recycled is destroyed here and the next spare is tried.
    if (Row->Recycle()) return Row;
  }
  return CreateRow(false);
}

void TVODCursor::GiveBackRow(std::unique_ptr<TVODCursorRow> Row) {
  constexpr size_t kMostSpareRows = 8;
  // Returning destroys the row, since it was passed by value. This drops a row of another cursor,
  // which must not be handed out by TakeRow, and any row beyond eight spares.
  if (Row == nullptr || &Row->Cursor() != this || FSpareRows.size() >= kMostSpareRows) return;
  FSpareRows.push_back(std::move(Row));
}

void TVODCursor::CloneCurrentRow(TVODCursorRow& NewRow) {
  GetCurrentRow(NewRow, false);
  // Number, update counter and first value are zeroed after the read, which would otherwise leave
  // the copy with the identity of the row it came from.
  NewRow.SetNumber(0);
  NewRow.SetUpdateCounter(0);
  TVODCursorRowValues& Values = NewRow.Values();
  if (Values.Count() > 0) Values.Value(0)->SetAsInteger(0);
  Values.LoadBlobStreams();
  Values.SetModified(true);
}

void TVODCursor::PopulateKey(TVODCursorRow& Row, int32_t ColumnCount) {
  TVODCursorKeyValues& Keys = Row.KeyValues();
  // Emptied before the index is looked up, so without an active index the key is left empty rather
  // than stale.
  Keys.DeleteAll();
  TVODIndex* Active = ActiveIndexObject();
  if (Active == nullptr) return;
  TVODIndexColumns& Columns = Active->IndexColumns();
  // -1 takes all index columns and a larger count is clipped: with three columns, -1 gives 3, 2
  // gives 2 and 5 gives 3.
  const int32_t N = ColumnCount == -1 ? Columns.Count() : std::min(ColumnCount, Columns.Count());
  for (int32_t i = 0; i < N; ++i) {
    TVODColumn* Source = Columns.IndexColumn(i)->SourceColumn();
    if (Source != nullptr) Keys.Add(Row.Values().Value(Source->Position()));
  }
}

void TVODCursor::CheckReadOnly() {
  if (FReadOnly) RaiseReadOnlyError();
}

// Needs both a handler and a filter row to be set.
int32_t TVODCursor::CountRowsTheHandlerAccepts() {
  FilterRowEvent Handler = std::move(OnFilterRow);
  // A moved-from std::function has no guaranteed state, so it is emptied explicitly; the walk must
  // run unfiltered.
  OnFilterRow = nullptr;
  int32_t Accepted = 0;
  try {
    TVODCursorRow& Row = *FFilterRow;
    for (First(); !EoF(); Next()) {
      ReadCurrentRow(Row);
      bool Accept = true;
      Handler(Accept);
      if (Accept) ++Accepted;
    }
  } catch (...) {
    OnFilterRow = std::move(Handler);
    throw;
  }
  OnFilterRow = std::move(Handler);
  return Accepted;
}

void TVODCursor::ReturnAfterWalk(TVODCursorRow& Here, bool OnRow, bool WasEoF) {
  if (OnRow) {
    SetToRowValues(Here.Values());
  } else if (WasEoF) {
    Last();
    // Last stands on a row, so one more step is needed to pass the end; the other branch mirrors
    // this.
    Next();
  } else {
    First();
    Prior();
  }
}

// The walks test the fields, while a subclass may answer through GetBoF and GetEoF, so the fields
// are refreshed after every step.
void TVODCursor::UpdateBoFEoF() {
  FBOF = GetBoF();
  FEOF = GetEoF();
}

bool TVODCursor::SkipFilteredRows(int32_t Direction) {
  UpdateBoFEoF();
  if (!OnFilterRow || FFilterRow == nullptr || CandidateRowCount() < 1) return true;
  bool Stepped = false;
  auto Accepted = [&] {
    ReadCurrentRow(*FFilterRow);
    bool Accept = true;
    OnFilterRow(Accept);
    return Accept;
  };
  if (Direction < 2) {
    while (!FEOF) {
      // True if no step was needed. With rows 2 and 3 rejected and row 1 accepted, a forward call
      // on row 2 runs to the end, walks back to row 1 and returns false.
      if (Accepted()) return !Stepped;
      NextRow();
      Stepped = true;
      UpdateBoFEoF();
    }
    while (!FBOF) {
      if (Accepted()) return false;
      PriorRow();
      UpdateBoFEoF();
    }
  } else {
    while (!FBOF) {
      if (Accepted()) return !Stepped;
      PriorRow();
      Stepped = true;
      UpdateBoFEoF();
    }
    while (!FEOF) {
      if (Accepted()) return false;
      NextRow();
      UpdateBoFEoF();
    }
  }
  // No row is acceptable.
  FBOF = true;
  FEOF = true;
  SetBoFEoF(true, true);
  return false;
}

bool TVODCursor::CurrentRowMatches(TVODMappedCursorColumns& SearchColumns, TVODValues& Values, int32_t PartialLength,
                                   bool CaseInsensitive) {
  // Both ends at once means there is no row to read.
  if (GetBoF() && GetEoF()) return false;
  // Created with computed columns, so that these can be compared too.
  std::unique_ptr<TVODCursorRow> Row = CreateRow(true);
  ReadCurrentRow(*Row);
  TVODMappedColumns Mapped;
  Mapped.Assign(SearchColumns, false);
  return Row->Values().Compare(Values, PartialLength, CaseInsensitive, Mapped) == 0;
}

// Gives the length of the last key value when its index column is of type kTypeChar, else 0. For
// two such columns, the values "Smith" and "Jo" give 2; three values over two index columns give
// 0.
int32_t TVODCursor::GetPartialKeyLength(TVODKeyValues& Values) {
  TVODIndex* Active = ActiveIndexObject();
  if (Values.Count() == 0 || Active == nullptr) return 0;
  const int32_t Last = Values.Count() - 1;
  if (Last >= Active->IndexColumns().Count()) return 0;
  TVODColumn* Source = Active->IndexColumns().IndexColumn(Last)->SourceColumn();
  if (Source == nullptr || Source->DataType() != kTypeChar) return 0;
  return static_cast<int32_t>(Values.Items(Last)->AsString().size());
}

void TVODCursor::MapDefaultTableColumns() {
  for (int32_t i = 0; i < FColumns->Count(); ++i) {
    TVODColumn* Column = FColumns->Column(i);
    // Hidden columns are skipped, so positions in the two lists can differ; SourceColumn links
    // them. Existing entries are not cleared, so a second call would add the columns again.
    if (Column->Hidden()) continue;
    std::unique_ptr<TVODConfigObject> Member = FCursorColumns->GetNewObject();
    auto* CursorColumn = static_cast<TVODCursorColumn*>(Member.get());
    CursorColumn->SetSourceColumn(Column);
    CursorColumn->SetName(Column->Name());
    CursorColumn->SetDescription(Column->Description());
    CursorColumn->SetReadOnly(Column->ReadOnly());
    FCursorColumns->Add(std::move(Member));
  }
}

std::unique_ptr<TVODMappedCursorColumns> TVODCursor::GetColumnsForNames(const std::u16string& ColumnNames) {
  std::vector<std::u16string> Names;
  std::u16string Rest = ColumnNames;
  while (!Rest.empty()) {
    const size_t Pos = Rest.find(u';');
    std::u16string Name = Rest.substr(0, Pos);
    Rest = Pos == std::u16string::npos ? std::u16string() : Rest.substr(Pos + 1);
    // Leading spaces are cut and trailing ones stay in the name. "Qty; Price" yields Qty and
    // Price, a final semicolon adds nothing, and "A;;B" has an empty name in the middle.
    const size_t First = Name.find_first_not_of(u' ');
    Names.push_back(First == std::u16string::npos ? std::u16string() : Name.substr(First));
  }
  return GetColumnsForNames(Names);
}

std::unique_ptr<TVODMappedCursorColumns> TVODCursor::GetColumnsForNames(const std::vector<std::u16string>& ColumnNames) {
  auto Result = std::make_unique<TVODMappedCursorColumns>(this);
  for (const std::u16string& Name : ColumnNames) Result->Add(FCursorColumns->FindByName(Name, true));
  return Result;
}

std::unique_ptr<TVODMappedCursorColumns> TVODCursor::GetColumnsForIndex(int32_t IndexNumber) {
  auto Result = std::make_unique<TVODMappedCursorColumns>(this);
  if (IndexNumber == -1) IndexNumber = GetActiveIndex();
  // An unknown index, or no active one, gives an empty list rather than null.
  if (IndexNumber < 0 || IndexNumber >= FIndexes->Count()) return Result;
  TVODIndexColumns& Columns = FIndexes->IndexObject(IndexNumber)->IndexColumns();
  for (int32_t i = 0; i < Columns.Count(); ++i) {
    TVODColumn* Source = Columns.IndexColumn(i)->SourceColumn();
    if (Source == nullptr) continue;
    // Index columns that this cursor does not expose are left out, so the result can be shorter
    // than the index.
    if (TVODConfigObject* Found = FCursorColumns->FindByName(Source->Name(), false)) Result->Add(Found);
  }
  return Result;
}

// Returns the first index whose leading columns are the search columns in the same order: A, B
// fits an index on A, B, C but not one on B, A. Returns null if none fits.
TVODIndex* TVODCursor::GetIndexForColumns(TVODMappedCursorColumns& SearchColumns, bool CaseInsensitive) {
  for (int32_t i = 0; i < FIndexes->Count(); ++i) {
    TVODIndex* Index = FIndexes->IndexObject(i);
    if (Index->IndexType() == 4) continue;
    TVODIndexColumns& Columns = Index->IndexColumns();
    if (Columns.Count() < SearchColumns.Count()) continue;
    bool Matches = true;
    for (int32_t c = 0; c < SearchColumns.Count() && Matches; ++c) {
      TVODColumn* Wanted = SearchColumns.CursorColumn(c)->SourceColumn();
      TVODIndexColumn* IC = Columns.IndexColumn(c);
      TVODColumn* Source = IC->SourceColumn();
      if (Source == nullptr || Wanted == nullptr || Source->ID() != Wanted->ID()) {
        Matches = false;
        break;
      }
      // For character columns, bit 20 of the collation must agree with CaseInsensitive; a mismatch
      // either way rules the index out. Other types skip this test.
      if (Source->DataType() == kTypeChar && (((IC->Collation() >> 20) & 1) != 0) != CaseInsensitive) Matches = false;
    }
    if (Matches) return Index;
  }
  return nullptr;
}
