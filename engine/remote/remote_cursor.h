#pragma once

// The client side of a cursor that lives in a server session. Every reply
// that positions the server cursor brings a batch of rows (up to the
// cursor's RowsToRead) starting at the new position, forward or, for Last
// and Prior, ending at it; the cursor then walks that batch without asking
// the server again. Relative requests carry the bookmark and BOF / EOF of
// the row the client stands on, so the server never follows the cache.
//
// Filters of the dataset (OnFilterRow) run here, on the cached rows; the
// server's own filters and ranges run there. BLOBs are fetched on demand.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/handles.h"
#include "engine/foundation/memory_stream.h"
#include "engine/rows/cursor.h"

class TVODCommsMemoryStream;
class TVODLocalCursor;
class TVODRemoteDatabaseManager;
class TVODRemoteExchange;
class TVODRemoteSessionManager;

// A filter made on the server: its handle there and its text.
class TVODRemoteFilter : public TVODFilter {
 public:
  TVODRemoteFilter(int32_t ServerHandle, std::u16string Expression)
      : FServerHandle(ServerHandle), FExpression(std::move(Expression)) {}
  int32_t ServerHandle() const { return FServerHandle; }
  const std::u16string& Expression() const { return FExpression; }

 private:
  int32_t FServerHandle;
  std::u16string FExpression;
};

class TVODRemoteCursor : public TVODCursor {
 public:
  TVODRemoteCursor(TVODRemoteDatabaseManager* DatabaseManager, bool Exclusive, bool ReadOnly,
                   const std::u16string& Name, int32_t ServerHandle);
  ~TVODRemoteCursor() override;

  TVODRemoteDatabaseManager* DatabaseManager() const { return FDatabaseManager; }
  TVODRemoteSessionManager* SessionManager() const;
  int32_t ServerHandle() const { return FServerHandle; }
  // Rows held by the last batch.
  int32_t CachedRowCount() const { return static_cast<int32_t>(FEntries.size()); }
  // The local copy that takes the changes while cached updates are on.
  TVODLocalCursor* CachedUpdatesCursor() const { return FCachedUpdatesCursor.get(); }

  // Columns, cursor columns, indexes and the first state block of a reply
  // that describes this cursor.
  void LoadDescription(TVODMemoryStream& In);

  int32_t GetActiveIndex() override { return FActiveIndex; }
  void SetActiveIndex(int32_t Value) override;
  bool GetRangeInEffect() override { return FRangeInEffect; }
  TVODKeyValues* GetRangeStartValues() override { return FRangeStartValues.get(); }
  TVODKeyValues* GetRangeEndValues() override { return FRangeEndValues.get(); }
  bool GetBoF() override { return FCachedBOF; }
  bool GetEoF() override { return FCachedEOF; }
  bool GetFiltersInEffect() override { return FFiltersInEffect; }
  double GetFilterExecutionTime() override { return FFilterExecutionTime; }
  int32_t GetRowNumber() override { return FRowNumber; }
  void SetRowNumber(int32_t Value) override;
  // With a filter-row handler, the rows it accepts (asked row by row).
  int32_t GetRowCount() override;
  int32_t GetTotalRowCount() override { return FTotalRowCount; }
  void ReadCurrentRow(TVODCursorRow& Row) override;
  void NextRow() override;
  void PriorRow() override;
  void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TVODMemoryStream& BlobStream,
                      bool Decompress) override;
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TVODMemoryStream& BlobStream,
                       int32_t BlobCompression, int32_t& CompressedSize) override;
  void EvaluateComputedColumns(TVODExprToken* Tokens, TVODRowValues& RowValues, TVODValue* ResultValue) override;
  std::u16string GetCollationName(int32_t ID) override;
  void First() override;
  void Next() override;
  void Prior() override;
  void Last() override;
  bool Refresh() override;
  void LockRow(TVODCursorRow& RowToLock, int32_t RetryCount, int32_t WaitTime) override;
  void UnlockRow(TVODCursorRow& RowToUnlock) override;
  void UnlockAllRows() override;
  void InitializeRow(TVODCursorRow& NewRow) override;
  void GetCurrentRow(TVODCursorRow& CurrentRow, bool LockIt) override;
  bool Insert(TVODCursorRow& NewRow) override;
  bool Update(TVODCursorRow& ExistingRow) override;
  bool Delete(TVODCursorRow& ExistingRow) override;
  void Cancel(TVODCursorRow& ExistingRow) override;
  void Flush() override;
  bool SetToBookmark(TVODKeyValues& BookmarkValues) override;
  void SetToSequenceNumber(int32_t Value) override;
  void SetToRowValues(TVODRowValues& Values) override;
  bool Locate(TVODMappedCursorColumns& ColumnsToSearch, TVODValues& ColumnValues, int32_t PartialLength,
              bool CaseInsensitive) override;
  bool Find(TVODKeyValues& Values, bool NearestMatch, bool CaseInsensitive) override;
  void SetRange(TVODKeyValues& StartValues, TVODKeyValues& EndValues) override;
  void CancelRange() override;
  void SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) override;
  void CancelSequenceRange() override;
  int32_t CreateFilter(const std::u16string& FilterExpression, bool CaseInsensitiveMatch, bool NoPartialMatch,
                       bool OptimizationCosts) override;
  void DropFilter(int32_t FilterHandle) override;
  void ActivateFilter(int32_t FilterHandle) override;
  void DeactivateFilter(int32_t FilterHandle) override;
  void LoadFromStream(TVODStream& SourceStream, int32_t BytesToLoad) override;
  void SaveToStream(TVODStream& DestinationStream, bool WriteSize) override;
  void Copy(TVODCursor& DestinationCursor) override;
  void Empty(bool IgnoreConstraints) override;
  TVODCursor* StartCachedUpdates() override;
  void ApplyCachedUpdates(bool IgnoreMissingUpdates, bool KeepUpdates) override;
  void CancelCachedUpdates() override;

 private:
  std::u16string TraceText() const { return Name(); }
  std::u16string TraceText(int32_t Number) const;
  void WriteSync(TVODCommsMemoryStream& Out);
  void WriteReadAhead(TVODCommsMemoryStream& Out);
  // The state block, then the row batch.
  void ReadStateAndBatch(TVODMemoryStream& In);
  void ReadState(TVODMemoryStream& In);
  void ReadBatch(TVODMemoryStream& In);
  // Loads the cached row at the current entry into the synchronisation
  // row and keeps its bookmark.
  void LoadCurrentEntry();
  void RebuildIndexBuffers();
  // Compiles the computed columns' expressions against the cursor's own
  // column list, so that they are evaluated here from the rows that come.
  void CompileComputedColumns();
  // One positioning request: Payload writes what follows the handle.
  void Position(int32_t Code, const std::u16string& Trace,
                const std::function<void(TVODCommsMemoryStream&)>& Payload, bool* Found = nullptr,
                bool* Refreshed = nullptr);
  TVODRemoteFilter& FindFilter(int32_t FilterHandle);
  int32_t CandidateRowCount() override { return FRowCount; }
  int32_t CountAcceptedRows();
  void FilterRequest(int32_t Code, int32_t FilterHandle);

  TVODRemoteDatabaseManager* FDatabaseManager;
  int32_t FServerHandle;
  int32_t FActiveIndex = -1;
  bool FCachedBOF = true;
  bool FCachedEOF = true;
  bool FFiltersInEffect = false;
  double FFilterExecutionTime = 0;
  bool FRangeInEffect = false;
  int32_t FRowNumber = 0;
  int32_t FRowCount = 0;
  int32_t FTotalRowCount = 0;
  // The last batch, and where each of its entries starts.
  TVODMemoryStream FCachedRows;
  std::vector<int32_t> FEntries;
  int32_t FCurrentEntry = -1;
  std::unique_ptr<TVODCursorRow> FSyncRow;
  // The synchronisation bookmark in its saved form, ready to send.
  TVODMemoryStream FSyncBookmark;
  std::unique_ptr<TVODContainedCursorKeyValues> FRangeStartValues;
  std::unique_ptr<TVODContainedCursorKeyValues> FRangeEndValues;
  TVODHandleObjects FFilters{256, false};
  // Cached updates: a cursor of the session's local cache, made at the
  // first StartCachedUpdates and kept while this cursor lives.
  std::unique_ptr<TVODLocalCursor> FCachedUpdatesCursor;
};
