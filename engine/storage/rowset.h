#pragma once

// The row file: one fixed-size slot per block. A slot starts with a 17-byte
// header (free-chain pointer, status, version, update counter, internal
// counter), then the hidden row-ID column and every stored column at its
// catalog row offset. The file header adds the row counters and one last
// identity value per column.
//
// The navigator walks slots in number order and performs the slot-level
// insert, update and delete; the table manager wraps locking, triggers,
// indexes and constraints around them.
//
// Row locks are single bytes at MaximumLockedFileSize + row number, beyond
// any data, so locking never blocks reading or writing.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/rows/cursor.h"
#include "engine/rows/row_values.h"
#include "engine/storage/table_file.h"

class TVODRowsetManager;

inline constexpr uint8_t kRowLive = 0;
inline constexpr uint8_t kRowDeleted = 1;
// In the cache only: a slot just taken from the free chain, still holding
// the deleted row's column data (and so its BLOB chains).
inline constexpr uint8_t kRowReused = 4;

class TVODRowsetRow : public TVODTableFileBuffer {
 public:
  explicit TVODRowsetRow(TVODRowsetManager& Owner);

  int32_t GetHeaderSize() override { return kRowBufferHeaderSize; }
  void Save(TVODMemoryStream& Stream) override;
  void Load(TVODMemoryStream& Stream) override;
  void Initialize() override;
  void Assign(TVODTableFileBuffer& FromBuffer) override;
  bool Compare(TVODTableFileBuffer& BufferToCompare) override;

  TVODRowsetManager& RowsetManager() const { return *FRowsetManager; }
  uint8_t Status() const { return FStatus; }
  void SetStatus(uint8_t Value);
  int32_t Version() const { return FVersion; }
  void SetVersion(int32_t Value);
  int32_t UpdateCounter() const { return FUpdateCounter; }
  void SetUpdateCounter(int32_t Value);
  int32_t InternalCounter() const { return FInternalCounter; }
  void SetInternalCounter(int32_t Value);
  void IncVersion();
  void IncUpdateCounter();
  // The hidden row-ID column's value, read from the image.
  int32_t RowID();
  void SetRowID(int32_t Value);

 private:
  TVODRowsetManager* FRowsetManager;
  uint8_t FStatus = 0;
  int32_t FVersion = 0;
  int32_t FUpdateCounter = 0;
  int32_t FInternalCounter = 0;
};

class TVODRowsetManager : public TVODTableFileManager {
 public:
  explicit TVODRowsetManager(TVODTableFileOwner& Owner);

  std::u16string GetDefaultExtension() override { return TableManager().RowExtension(); }
  void CheckFull() override;
  int32_t GetAvailableHeaderSize() override;
  int32_t GetActualHeaderSize() override;
  void InitializeHeader() override;
  void LoadHeader(TVODMemoryStream& Stream) override;
  void SaveHeader(TVODMemoryStream& Stream, bool Bump) override;
  void AssignHeader(TVODTableFileManager& FromManager) override;
  std::u16string GetBufferName() override { return u"row"; }
  std::unique_ptr<TVODTableFileBuffer> CreateBuffer() override;
  int32_t GetMaxBuffers() override;
  int32_t GetBufferSize() override;
  int32_t GetBufferStreamSize() override { return GetBufferSize(); }
  bool VerifyContents(bool& FoundErrors, bool RepairErrors) override;
  void Empty() override;

  virtual std::unique_ptr<TVODRowsetRow> CreateNewRow();
  virtual TVODRowsetRow* GetRow(int32_t RowNumber, bool ReadAhead, int32_t Direction, int32_t ReadAheadRows);
  virtual TVODRowsetRow* GetRow(int32_t RowNumber, bool ReadAhead, int32_t Direction, int32_t ReadAheadRows,
                                bool& FoundChanges);
  virtual TVODRowsetRow* GetNextFreeRow();
  virtual void SetNextFreeRow(TVODRowsetRow& FreeRow);
  virtual void PutRow(TVODRowsetRow* Row);

  bool LockRow(int32_t RowNumber);
  bool UnlockRow(int32_t RowNumber);
  // Rows First .. First + Count - 1, each locked by this manager, in one call.
  bool UnlockRows(int32_t First, int32_t Count);
  // Rows (ascending, apart or not), each locked by this manager, in one
  // call; false, with nothing given back, when the file object holds any
  // other lock between the first and the last of them.
  bool UnlockRowSet(std::span<const int32_t> Rows);
  // The lock bytes of rows First .. First + Count - 1 as one range: one
  // call, refused whole when anyone (this process included) holds a byte of
  // it. Given back only whole, by UnlockRowRange with the same rows.
  bool LockRowRange(int32_t First, int32_t Count);
  bool UnlockRowRange(int32_t First, int32_t Count);
  void UpdateLastValues(TVODRowValues& RowValues);

  // The next ID, version and identity value; stored, but the header is not
  // marked modified by these three.
  int32_t GetLastRowID();
  int32_t GetLastVersion();
  int32_t GetLastValue(int32_t Index);
  void SetLastRowID(int32_t Value);
  void SetLastVersion(int32_t Value);
  void SetStatus(uint8_t Value);
  void SetLastValue(int32_t Index, int32_t Value);
  void SetRowCount(int32_t Value);
  void IncRowCount();
  void DecRowCount();

  int32_t RowCount() const { return FRowCount; }
  int32_t LastRowID() const { return FLastRowID; }
  int32_t LastVersion() const { return FLastVersion; }
  uint8_t Status() const { return FStatus; }
  int64_t Updated() const { return FUpdated; }
  const std::vector<int32_t>& LastValues() const { return FLastValues; }

 private:
  int32_t FRowCount = 0;
  int32_t FLastRowID = 0;
  int32_t FLastVersion = 0;
  uint8_t FStatus = 0;
  int64_t FUpdated = 0;
  std::vector<int32_t> FLastValues;
};

// Row values over a slot image.
class TVODRowsetRowValues : public TVODRowValues {
 public:
  TVODRowsetRowValues(TVODRowsetManager& Manager, TVODColumns& ColumnsToUse, bool CreateComputed);

  TVODRowsetRow* Row() const { return FRow; }
  void SetRow(TVODRowsetRow* Value);

  void ReadBlobStream(int32_t BlockNumber, TVODMemoryStream& BlobStream, bool Decompress) override;
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TVODMemoryStream& BlobStream,
                       int32_t BlobCompression, int32_t& CompressedSize) override;
  void EvaluateComputedColumns(TVODExprToken* Tokens, TVODValue* ResultValue) override;

 private:
  TVODRowsetManager* FManager;
  TVODRowsetRow* FRow = nullptr;
};

class TVODRowsetNavigator : public TVODNavigator {
 public:
  explicit TVODRowsetNavigator(TVODRowsetManager& Owner);
  ~TVODRowsetNavigator() override;

  TVODRowsetManager& RowsetManager() const { return *FManager; }
  TVODRowsetRow& Row() const { return *FRow; }
  TVODRowsetRowValues& RowValues() const { return *FRowValues; }

  int32_t GetRowCount() override { return FManager->RowCount(); }
  void ClearPosition() override { ClearRow(); }
  int32_t GetRowNumber() override { return FRow->Number(); }
  int32_t GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead) override;
  int32_t Search(TVODValues& SearchValues, int32_t PartialLength, bool CaseInsensitive, bool& FoundChanges) override;
  bool GotoNumber(int32_t NewNumber, int32_t Direction, bool& FoundChanges) override;
  void GotoSequenceNumber(int32_t NewSequenceNumber, bool& FoundChanges) override;
  bool First(bool& FoundChanges) override;
  bool Next(bool& FoundChanges) override;
  bool Prior(bool& FoundChanges) override;
  bool Last(bool& FoundChanges) override;

  // A walk over every row in order that changes none (a query's scan):
  // First and Next read a table the cache cannot hold whole past the cache
  // (TVODTableFileManager::CopyUncachedRun), a read-ahead's rows at a
  // time, and copy each row from that run, while the run still holds what
  // the cache would give; a row the cache holds, or one past the run, is
  // read as before. A smaller table is read through the cache, which keeps
  // it for the next walk.
  void SetSequentialScan(bool Value);
  bool SequentialScan() const { return FScanning; }

  void ClearRow();
  // Copies a slot into the navigator's own row; null clears.
  void SetRow(TVODRowsetRow* Value);

  void Insert(int32_t NewVersion, TVODRowValues& NewValues, int32_t& NewNumber, int32_t& NewUpdateCounter);
  void Update(TVODRowValues& ExistingValues, int32_t ExistingNumber, int32_t& ExistingUpdateCounter);
  void Delete(TVODRowValues& ExistingValues, int32_t ExistingNumber, int32_t& ExistingUpdateCounter);

 protected:
  // Copies slot Number when the cache holds it as a borrow would find it
  // (TVODTableFileManager::PeekBuffer); false, with nothing done, for the
  // long way.
  bool MoveToCached(int32_t Number);

 private:
  // Reads slot Number, copies it and gives it back; false with FoundChanges.
  bool MoveTo(int32_t Number, int32_t Direction, int32_t ReadAheadRows, bool& FoundChanges);
  // MoveTo's borrow from the cache, which may read the file.
  bool ReadSlot(int32_t Number, int32_t Direction, int32_t ReadAheadRows, bool& FoundChanges);
  void NoSlots();
  // MoveTo's read past the cache for a sequential scan: true when the row
  // was copied from the run or other sessions' changes were found (then
  // FoundChanges); false for the cache's way.
  bool MoveToScanned(int32_t Number, int32_t ReadAheadRows, bool& FoundChanges);

  TVODRowsetManager* FManager;
  bool FScanning = false;
  // The rows last read past the cache, and the manager's counts then.
  std::vector<uint8_t> FRun;
  int32_t FRunFirst = 0;
  int32_t FRunCount = 0;
  uint64_t FRunViewChanges = 0;
  uint64_t FRunCacheEntries = 0;
  std::unique_ptr<TVODRowsetRow> FRow;
  // The manager's rollback count when FRow was copied.
  uint32_t FRowRollbacks = 0;
  std::unique_ptr<TVODRowsetRowValues> FRowValues;
  std::unique_ptr<TVODRowsetRow> FSearchRow;
  std::unique_ptr<TVODRowsetRowValues> FSearchRowValues;
  std::unique_ptr<TVODRowsetRowValues> FUpdateRowValues;
};
