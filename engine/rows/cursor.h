#pragma once

// The one interface through which everything above storage reads and
// changes rows. The execution layer implements it over tables and result
// sets, the remote layer over a connection; this base keeps what every
// implementation shares: the column, index and bookmark lists, the row
// locks this cursor holds, filter skipping, active-index selection and
// key population.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/handles.h"
#include "engine/rows/cursor_rows.h"

// The positioning contract storage implements over a row file and an
// index. Directions: 1 forward, 2 backward.
class TVODNavigator {
 public:
  virtual ~TVODNavigator() = default;

  bool BoF() const { return FBOF; }
  bool EoF() const { return FEOF; }
  int32_t RowCount() { return GetRowCount(); }
  int32_t RowNumber() { return GetRowNumber(); }

  virtual int32_t GetRowCount() = 0;
  virtual void ClearPosition() = 0;
  virtual bool RowAccepted(int32_t RowNumber, int32_t Direction, bool& Exhausted);
  virtual int32_t GetRowNumber() = 0;
  virtual int32_t GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead);
  virtual int32_t Search(TVODValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                         bool& FoundChanges) = 0;
  virtual bool GotoNumber(int32_t NewNumber, int32_t Direction, bool& FoundChanges) = 0;
  virtual void GotoSequenceNumber(int32_t NewSequenceNumber, bool& FoundChanges) = 0;
  virtual bool First(bool& FoundChanges);
  virtual bool Next(bool& FoundChanges) = 0;
  virtual bool Prior(bool& FoundChanges) = 0;
  virtual bool Last(bool& FoundChanges);
  // Moves from a rejected row to the nearest accepted one; a nested call
  // (from inside RowAccepted) returns at once.
  virtual void ValidatePosition(int32_t Direction, bool& FoundChanges);

 protected:
  void SetBoF(bool Value) { FBOF = Value; }
  void SetEoF(bool Value) { FEOF = Value; }

 private:
  bool FBOF = false;
  bool FEOF = false;
  bool FValidating = false;
};

class TVODFilter : public TVODHandleObject {};

class TVODCursor : public TVODHandleObject {
 public:
  using FilterRowEvent = std::function<void(bool& Accept)>;

  TVODCursor(const std::u16string& CursorName, int32_t CharacterSetToUse, bool OpenReadOnly, bool OpenExclusive);
  ~TVODCursor() override;
  TVODCursor(const TVODCursor&) = delete;
  TVODCursor& operator=(const TVODCursor&) = delete;

  const std::u16string& Name() const { return FName; }
  // Tells this cursor from every other of the process, also from one made
  // later at the same address.
  uint64_t Serial() const { return FSerial; }
  int32_t CharacterSet() const { return FCharacterSet; }
  bool ReadOnly() const { return FReadOnly; }
  bool Exclusive() const { return FExclusive; }
  bool BoF() { return GetBoF(); }
  bool EoF() { return GetEoF(); }
  int32_t RowsToRead() const { return FRowsToRead; }
  void SetRowsToRead(int32_t Value) { FRowsToRead = Value; }
  const std::u16string& ActiveIndexName() const { return FActiveIndexName; }
  void SetActiveIndexName(const std::u16string& Value);
  TVODColumns& Columns() { return *FColumns; }
  TVODCursorColumns& CursorColumns() { return *FCursorColumns; }
  TVODBookmarkColumns& BookmarkColumns() { return *FBookmarkColumns; }
  bool BookmarkRowID() const { return FBookmarkRowID; }
  TVODCursorIndexes& Indexes() { return *FIndexes; }
  TVODRowLocks& RowLocks() { return *FRowLocks; }
  FilterRowEvent OnFilterRow;
  TVODCursorRow* FilterRow() const { return FFilterRow; }
  void SetFilterRow(TVODCursorRow* Value) { FFilterRow = Value; }

  int32_t ActiveIndex() { return GetActiveIndex(); }
  bool RowLocked() { return GetRowLocked(); }
  int32_t RowNumber() { return GetRowNumber(); }
  int32_t RowCount() { return GetRowCount(); }
  // The active index, or null.
  TVODIndex* ActiveIndexObject();

  // ----- the contract
  virtual int32_t GetActiveIndex() { return -1; }
  virtual void SetActiveIndex(int32_t Value);
  virtual bool GetRangeInEffect() = 0;
  virtual TVODKeyValues* GetRangeStartValues() = 0;
  virtual TVODKeyValues* GetRangeEndValues() = 0;
  [[noreturn]] virtual void RaiseReadOnlyError();
  virtual bool GetBoF() { return FBOF; }
  virtual bool GetEoF() { return FEOF; }
  [[noreturn]] virtual void RaiseFilterError(const std::u16string& ErrorText);
  virtual bool GetFiltersInEffect() = 0;
  virtual double GetFilterExecutionTime() = 0;
  virtual int32_t GetRowNumber() = 0;
  virtual void SetRowNumber(int32_t Value) = 0;
  virtual bool GetRowLocked();
  virtual int32_t GetRowCount() = 0;
  virtual int32_t GetTotalRowCount() = 0;
  virtual void ReadCurrentRow(TVODCursorRow& Row) = 0;
  virtual void NextRow() = 0;
  virtual void PriorRow() = 0;
  // As TVODRowValues::ReadBlobStream: the reader appends to an empty stream.
  virtual void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TVODMemoryStream& BlobStream,
                              bool Decompress) = 0;
  virtual void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TVODMemoryStream& BlobStream,
                               int32_t BlobCompression, int32_t& CompressedSize) = 0;
  virtual void EvaluateComputedColumns(TVODExprToken* Tokens, TVODRowValues& RowValues, TVODValue* ResultValue) = 0;
  virtual std::u16string GetCollationName(int32_t ID) = 0;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual void Prior() = 0;
  virtual void Last() = 0;
  virtual bool Refresh() = 0;
  virtual void LockRow(TVODCursorRow& RowToLock, int32_t RetryCount, int32_t WaitTime);
  virtual void UnlockRow(TVODCursorRow& RowToUnlock);
  virtual void UnlockAllRows();
  virtual std::unique_ptr<TVODCursorRow> CreateRow(bool CreateComputedColumns);
  // A row without computed columns: one given back by an earlier holder
  // of this cursor, made as new, or else a new one. A dataset closed and
  // opened again over a kept cursor (a prepared query run again) thus
  // does not build its rows anew.
  std::unique_ptr<TVODCursorRow> TakeRow();
  void GiveBackRow(std::unique_ptr<TVODCursorRow> Row);
  virtual void InitializeRow(TVODCursorRow& NewRow) { NewRow.Initialize(); }
  virtual void GetCurrentRow(TVODCursorRow& CurrentRow, bool LockIt) = 0;
  virtual void CloneCurrentRow(TVODCursorRow& NewRow);
  virtual bool Insert(TVODCursorRow& NewRow) = 0;
  virtual bool Update(TVODCursorRow& ExistingRow) = 0;
  virtual bool Delete(TVODCursorRow& ExistingRow) = 0;
  virtual void Cancel(TVODCursorRow& ExistingRow) = 0;
  virtual void Flush() = 0;
  virtual bool SetToBookmark(TVODKeyValues& BookmarkValues) = 0;
  virtual void SetToSequenceNumber(int32_t Value) = 0;
  virtual void SetToRowValues(TVODRowValues& Values) = 0;
  virtual bool Locate(TVODMappedCursorColumns& ColumnsToSearch, TVODValues& ColumnValues, int32_t PartialLength,
                      bool CaseInsensitive) = 0;
  virtual void PopulateKey(TVODCursorRow& Row, int32_t ColumnCount);
  virtual bool Find(TVODKeyValues& Values, bool NearestMatch, bool CaseInsensitive) = 0;
  virtual void SetRange(TVODKeyValues& StartValues, TVODKeyValues& EndValues) = 0;
  virtual void CancelRange() = 0;
  virtual void SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) = 0;
  virtual void CancelSequenceRange() = 0;
  virtual int32_t CreateFilter(const std::u16string& FilterExpression, bool CaseInsensitiveMatch,
                               bool NoPartialMatch, bool OptimizationCosts) = 0;
  virtual void DropFilter(int32_t FilterHandle) = 0;
  virtual void ActivateFilter(int32_t FilterHandle) = 0;
  virtual void DeactivateFilter(int32_t FilterHandle) = 0;
  virtual void LoadFromStream(TVODStream& SourceStream, int32_t BytesToLoad) = 0;
  virtual void SaveToStream(TVODStream& DestinationStream, bool WriteSize) = 0;
  virtual void Copy(TVODCursor& DestinationCursor) = 0;
  virtual void Empty(bool IgnoreConstraints) = 0;
  virtual TVODCursor* StartCachedUpdates() = 0;
  // KeepUpdates leaves the cache and its log as they were after a
  // successful apply, for a caller whose transaction may still roll the
  // apply back.
  virtual void ApplyCachedUpdates(bool IgnoreMissingUpdates, bool KeepUpdates) = 0;
  virtual void CancelCachedUpdates() = 0;
  // Releases what the cursor holds (row locks, navigators, filters, the
  // table it was handed), once: a later call does nothing, and the cursor
  // is not used again. The database resets every cursor it lists before it
  // closes its tables; the destructor resets too.
  virtual void Reset() {}
  // Whoever opened the table for this cursor and hands that open over sets
  // this; Reset then closes the table manager once.
  bool ClosesTable() const { return FClosesTable; }
  void SetClosesTable(bool Value) { FClosesTable = Value; }

  // ----- shared by every implementation
  void CheckReadOnly();
  void UpdateBoFEoF();
  // Skips rows the filter event rejects; true when the row current on
  // entry was accepted.
  bool SkipFilteredRows(int32_t Direction);
  // The rows SkipFilteredRows may step over: by default the row count; a
  // cursor whose row count asks the filter-row handler gives the count
  // without it.
  virtual int32_t CandidateRowCount() { return GetRowCount(); }
  bool CurrentRowMatches(TVODMappedCursorColumns& SearchColumns, TVODValues& Values, int32_t PartialLength,
                         bool CaseInsensitive);
  int32_t GetPartialKeyLength(TVODKeyValues& Values);
  void MapDefaultTableColumns();
  std::unique_ptr<TVODMappedCursorColumns> GetColumnsForNames(const std::u16string& ColumnNames);
  std::unique_ptr<TVODMappedCursorColumns> GetColumnsForNames(const std::vector<std::u16string>& ColumnNames);
  std::unique_ptr<TVODMappedCursorColumns> GetColumnsForIndex(int32_t IndexNumber);
  std::unique_ptr<TVODMappedCursorColumns> GetColumnsForActiveIndex() { return GetColumnsForIndex(-1); }
  TVODIndex* GetIndexForColumns(TVODMappedCursorColumns& SearchColumns, bool CaseInsensitive);

 protected:
  // How many rows the filter-row handler accepts: known only by asking it
  // for each row, so every row is walked with the handler off and offered
  // to it, and the handler is put back (also on failure). The walk moves
  // the cursor; ReturnAfterWalk stands it where it stood.
  int32_t CountRowsTheHandlerAccepts();
  // Back on the row Here holds when OnRow, else at the end the cursor
  // stood at (after the last row when WasEoF, before the first otherwise),
  // with the handler in force, so the ends are the ones it accepts.
  void ReturnAfterWalk(TVODCursorRow& Here, bool OnRow, bool WasEoF);

  void SetBoFEoF(bool BoFValue, bool EoFValue) {
    FBOF = BoFValue;
    FEOF = EoFValue;
  }

 private:
  std::u16string FName;
  uint64_t FSerial;
  int32_t FCharacterSet;
  bool FReadOnly;
  bool FExclusive;
  bool FClosesTable = false;
  bool FBOF = false;
  bool FEOF = false;
  int32_t FRowsToRead = 1;
  std::u16string FActiveIndexName;
  std::unique_ptr<TVODColumns> FColumns;
  std::unique_ptr<TVODCursorColumns> FCursorColumns;
  std::unique_ptr<TVODBookmarkColumns> FBookmarkColumns;
  bool FBookmarkRowID = false;
  std::unique_ptr<TVODCursorIndexes> FIndexes;
  std::unique_ptr<TVODRowLocks> FRowLocks;
  TVODCursorRow* FFilterRow = nullptr;
  std::vector<std::unique_ptr<TVODCursorRow>> FSpareRows;
};
