#pragma once

// Typed access to one row buffer. The buffer is a memory stream owned by
// whoever holds the row (a storage row or a cursor row); its first 17 bytes
// are the storage layer's row header, which row values never touch (only
// Clear zero-fills the whole buffer). From offset 17 each stored column
// lies at its RowOffset: a present byte, then the value (Size bytes; a
// block number and a stored size for BLOB and CLOB columns).
//
// Reading a value reads the buffer in place; writing writes it in place and
// marks the value (and the row) modified. BLOB and CLOB data live in a
// memory stream per value that is loaded from and written to storage on
// demand through the holder. Computed columns are evaluated by the holder
// when first read.
//
// Writes never leave a column's own bytes: text and bytes longer than the
// column are cut to it (or refused with the truncation error when those
// are on).
//
// One thread at a time; no locks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/data_types.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/sparse_bitmap.h"
#include "engine/foundation/values.h"
#include "engine/foundation/vod_value.h"
#include "engine/sql/compiled_expr.h"

class TVODColumn;
class TVODColumns;
class TVODRowValues;
class TVODStaticRowValue;

inline constexpr int32_t kRowBufferHeaderSize = kRowHeaderSize;

// One column of a row.
class TVODRowValue : public TVODValue {
 public:
  TVODRowValue(TVODRowValues& Owner, TVODColumn& ColumnToUse);

  // A value is made alone on the heap, or with the other values of its
  // row in one block of the row's (TVODRowValues::CreateValues); a word in
  // front of each tells delete which, so that a value of a block may be
  // deleted as any other (its room goes with the block). The placement
  // form builds a value at a block's place, its word already written.
  static void* operator new(std::size_t Size);
  static void* operator new(std::size_t Size, void* Place) noexcept;
  static void operator delete(void* Value) noexcept;
  static void operator delete(void* Value, void* Place) noexcept;

  TVODRowValues& RowValues() const { return *FRowValues; }
  TVODColumn& Column() const { return *FColumn; }
  int32_t OriginalCollation() const { return FOriginalCollation; }
  void ResetCollation() { SetCollation(FOriginalCollation); }
  bool Modified() const { return FModified; }
  bool LastModified() const { return FLastModified; }
  // Marks the value, the generated and computed columns that read it, and
  // the row.
  virtual void SetModified(bool Value);

  TVODMemoryStream* BlobStream() { return GetBlobStream(); }
  int32_t BlobBlockNumber() { return GetBlobBlockNumber(); }
  void SetBlobBlockNumber(int32_t Value) { SetBlobBlockNumberImpl(Value); }
  int32_t BlobSize() { return GetBlobSize(); }
  void SetBlobSize(int32_t Value) { SetBlobSizeImpl(Value); }

  [[noreturn]] void RaiseTruncationError(const std::u16string& ValueText, bool NameValue) override;
  [[noreturn]] void RaiseRangeError(const std::u16string& ValueText, bool NameValue) override;
  [[noreturn]] void RaiseConversionError(const std::u16string& ValueText, bool NameValue) override;
  [[noreturn]] virtual void RaiseReadOnlyError();
  void CheckReadOnly();
  // This value as a stored one, or null (a computed value).
  virtual TVODStaticRowValue* AsStatic() { return nullptr; }

  virtual TVODMemoryStream* GetBlobStream() = 0;
  virtual int32_t GetBlobBlockNumber() { return 0; }
  virtual void SetBlobBlockNumberImpl(int32_t) {}
  virtual int32_t GetBlobSize() { return 0; }
  virtual void SetBlobSizeImpl(int32_t) {}
  virtual void Reset();
  // The flags as a new value has them (see TVODRowValues::Renew).
  virtual void Renew();
  virtual void LoadBlobStream() {}
  virtual void SaveBlobStream(int32_t RowVersion) { (void)RowVersion; }
  virtual void UnloadBlobStream() {}

 protected:
  bool FModified = false;

 private:
  friend class TVODRowValues;
  TVODRowValues* FRowValues;
  TVODColumn* FColumn;
  int32_t FOriginalCollation;
  bool FLastModified = false;
  bool FSettingModified = false;
  // In the row's list of values that may hold a flag (TVODRowValues).
  bool FListed = false;
};

// The BLOB stream of a stored value: writing into it changes the value.
class TVODStaticRowValueBlobMemoryStream : public TVODMemoryStream {
 public:
  TVODStaticRowValueBlobMemoryStream(TVODStaticRowValue& Owner, int32_t CharacterSetToUse);

  bool Loading() const { return FLoading; }
  void SetLoading(bool Value) { FLoading = Value; }

  void SetSize(int64_t Value) override;
  int32_t Write(const TVODBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;

 private:
  void Changed();

  TVODStaticRowValue* FRowValue;
  bool FLoading = false;
};

// A stored column: its bytes are in the row buffer.
class TVODStaticRowValue : public TVODRowValue {
 public:
  TVODStaticRowValue(TVODRowValues& Owner, TVODColumn& ColumnToUse);
  ~TVODStaticRowValue() override;

  bool BlobStreamLoaded() const { return FBlobStreamLoaded; }
  TVODStaticRowValue* AsStatic() override { return this; }
  // The stored characters of a text column of a Unicode row in place, as
  // GetRawString reads them (UTF-16LE, not aligned): Count units. Null for
  // any other column or an ANSI row. A data set reads a field's text from
  // here into its own string, without an engine string made on the way.
  const uint8_t* UnicodeUnits(int32_t& Count);

  bool GetNull() override;
  void SetNullFlag(bool Value) override;
  int32_t GetSize() override;
  void SetSize(int32_t) override {}
  int32_t GetLength() override;
  void SetLength(int32_t) override {}
  TVODMemoryStream* GetRawStream() override;
  std::u16string GetRawString() override;
  std::string GetRawAnsiString() override;
  std::u16string GetRawUnicodeString() override;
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
  void SetRawUnicodeString(std::u16string_view Value) override;
  using TVODValue::SetRawBytes;
  void SetRawBytes(const uint8_t* Value, int32_t Count) override;
  void SetRawStream(TVODStream* Stream, int32_t Size) override;
  void SetRawBoolean(bool Value) override;
  void SetRawSmallInt(int16_t Value) override;
  void SetRawInteger(int32_t Value) override;
  void SetRawLargeInt(int64_t Value) override;
  void SetRawCurrency(Currency Value) override;
  void SetRawDouble(double Value) override;
  void Assign(TVODValue& FromValue) override;
  void Save(TVODMemoryStream& Stream) override;
  void Load(TVODMemoryStream& Stream) override;

  TVODMemoryStream* GetBlobStream() override;
  int32_t GetBlobBlockNumber() override;
  void SetBlobBlockNumberImpl(int32_t Value) override;
  int32_t GetBlobSize() override;
  void SetBlobSizeImpl(int32_t Value) override;
  void LoadBlobStream() override;
  void SaveBlobStream(int32_t RowVersion) override;
  void UnloadBlobStream() override;
  void Renew() override;

 private:
  friend class TVODStaticRowValueBlobMemoryStream;
  // Every read and write of a stored value goes through Data: inlined into
  // each (row_values.cpp defines both), a call of its own was a twentieth
  // of a save's instructions.
  inline uint8_t* Data(int32_t Offset, int32_t Count);
  inline TVODMemoryStream* Buffer() const;
  bool IsFixed() const;
  int32_t CharSize() const;
  int32_t StoredCount();
  // Writes Count characters already in the row's form.
  // KeepCount, when not negative, bounds the characters kept below the
  // column's length (an ANSI text cut at a whole double-byte character).
  // ErrorText names the text in a truncation error; it is only copied then.
  void WriteCharacters(const uint8_t* Units, int32_t Count, std::u16string_view ErrorText, int32_t KeepCount = -1);
  void WriteTextToBlob(std::u16string_view Value);
  template <typename T>
  T ReadField();
  template <typename T>
  void WriteField(T Value);

  bool FBlobStreamLoaded = false;
  // Made by the first load, for text, byte and BLOB columns only.
  std::unique_ptr<TVODStaticRowValueBlobMemoryStream> FBlobStream;
  std::u16string FUnicodeScratch;
};

class TVODComputedRowValue;

// The computed expression's tree, shared with the column.
class TVODComputedRowValueExpr : public TVODExpr {
 public:
  explicit TVODComputedRowValueExpr(TVODComputedRowValue& OwnerRowValue) : FRowValue(&OwnerRowValue) {}
  std::u16string GetTypeName() const override;
  bool GetOwnsTokens() const override { return false; }

 private:
  TVODComputedRowValue* FRowValue;
};

class TVODContainedRowExprValue : public TVODContainedValue {
 public:
  explicit TVODContainedRowExprValue(int32_t CharacterSetToUse) : TVODContainedValue(CharacterSetToUse) {
    SetUseDefinedLength(true);
  }
  bool UseDefinedLength() const override { return true; }
};

// A computed column: evaluated from the other columns on first read; it
// cannot be assigned.
class TVODComputedRowValue : public TVODRowValue {
 public:
  TVODComputedRowValue(TVODRowValues& Owner, TVODColumn& ColumnToUse);
  ~TVODComputedRowValue() override;

  bool Evaluated() const { return FEvaluated; }
  void SetEvaluated(bool Value);

  bool GetNull() override;
  void SetNullFlag(bool Value) override;
  int32_t GetSize() override;
  void SetSize(int32_t Value) override;
  int32_t GetLength() override;
  void SetLength(int32_t Value) override;
  TVODMemoryStream* GetRawStream() override;
  std::u16string GetRawString() override;
  std::string GetRawAnsiString() override;
  std::u16string GetRawUnicodeString() override;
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
  void SetRawUnicodeString(std::u16string_view Value) override;
  using TVODValue::SetRawBytes;
  void SetRawBytes(const uint8_t* Value, int32_t Count) override;
  void SetRawStream(TVODStream* Stream, int32_t Size) override;
  void SetRawBoolean(bool Value) override;
  void SetRawSmallInt(int16_t Value) override;
  void SetRawInteger(int32_t Value) override;
  void SetRawLargeInt(int64_t Value) override;
  void SetRawCurrency(Currency Value) override;
  void SetRawDouble(double Value) override;
  void Assign(TVODValue&) override {}
  void Save(TVODMemoryStream& Stream) override;
  void Load(TVODMemoryStream& Stream) override;
  TVODMemoryStream* GetBlobStream() override;
  void SetModified(bool Value) override;
  void Reset() override;

 private:
  TVODContainedValue& Result() {
    SetEvaluated(true);
    return *FValue;
  }
  TVODMemoryStream* PositionedStream();

  bool FEvaluating = false;
  bool FEvaluated = false;
  bool FLoading = false;
  bool FBlobPositioned = false;
  std::unique_ptr<TVODComputedRowValueExpr> FExpr;
  std::unique_ptr<TVODContainedRowExprValue> FValue;
};

// The values of one row, bound to a row buffer. The holder supplies BLOB
// storage and expression evaluation.
class TVODRowValues : public TVODValues {
 public:
  TVODRowValues(int32_t CharacterSetToUse, TVODColumns& ColumnsToUse, bool CreateComputed);
  ~TVODRowValues() override;

  TVODColumns& Columns() const { return *FColumns; }
  TVODRowValue* Value(int32_t Index) const { return static_cast<TVODRowValue*>(Items(Index)); }
  TVODMemoryStream* BufferStream() const { return FBufferStream; }
  void SetBufferStream(TVODMemoryStream* Value);
  bool RaiseTruncationErrors() const { return FRaiseTruncationErrors; }
  void SetRaiseTruncationErrors(bool Value) { FRaiseTruncationErrors = Value; }
  bool Modified() const { return FModified; }
  void SetModified(bool Value);
  // Only the row's own flags, and Value among the values a clear visits
  // (a value marks its row).
  void MarkModified(TVODRowValue& Value) {
    FModified = true;
    FMayHaveLastModified = true;
    if (!Value.FListed) {
      Value.FListed = true;
      if (FFlaggedCount < kFlaggedSlots)
        FFlagged[FFlaggedCount++] = &Value;
      else
        FFlaggedValid = false;
    }
  }
  // A value has loaded its BLOB stream: Reset must visit the values.
  void NoteStreamLoaded() { FStreamLoaded = true; }

  // Fills BlobStream with the BLOB stored from BlockNumber. The stream
  // comes empty (its room reserved from the row's stored size, which a
  // damaged row may get wrong), so the reader appends with Write what the
  // BLOB's blocks really hold.
  virtual void ReadBlobStream(int32_t BlockNumber, TVODMemoryStream& BlobStream, bool Decompress) = 0;
  virtual void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TVODMemoryStream& BlobStream,
                               int32_t BlobCompression, int32_t& CompressedSize) = 0;
  virtual void EvaluateComputedColumns(TVODExprToken* Tokens, TVODValue* ResultValue) = 0;

  void Clear() override;
  void Assign(TVODValues& FromValues) override;
  // The same copy where the source is known to be a row's values: every
  // read of a row into a cursor's row copies so, and finding the source's
  // kind at run time cost half as much as the copy.
  void Assign(TVODRowValues& FromValues) { AssignRow(FromValues); }
  // Assign, then SetModified(false): a cursor reads every row so. A row of
  // stored values whose marked values are listed has both done in one
  // visit of the list, where each walked it once of its own.
  void AssignUnmarked(TVODRowValues& FromValues);
  // A changed list has its values' kinds looked at again by Reset.
  void Add(TVODValue* Value) override;
  void Insert(int32_t InsertPos, TVODValue* Value) override;
  void Delete(int32_t DeletePos) override;
  void DeleteAll() override;
  int32_t Compare(TVODValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive) override;
  int32_t Compare(TVODValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive,
                  TVODColumns& ColumnsToCompare);
  using TVODValues::Save;
  using TVODValues::Load;
  void Save(TVODMemoryStream& Stream, bool StreamModified);
  void Load(TVODMemoryStream& Stream, bool StreamModified);
  void LoadBlobStreams();
  void SaveBlobStreams(int32_t RowVersion);
  void UnloadBlobStreams();
  void SetBlobBlockNumbers(TVODRowValues& NewValues);
  void ClearBlobBlockNumbers();
  // Nearly every row read resets a row that holds no mark: that answer
  // stays in line, a call of its own at every read.
  void Reset() {
    if (!FModified && !FStreamLoaded && StoredOnly()) return;
    ResetValues();
  }
  // Every value as a new row of values has it: not modified, nor before,
  // no BLOB stream loaded, the column's own collation; the buffer is left
  // alone (bind one and Clear it). One row of values can then serve row
  // after row: making a row of values anew (a value, and a stream for
  // each text column) cost a loader of update records more than the copy
  // of a row it made it for.
  void Renew();

 protected:
  TVODValue* CreateValue(int32_t Index) override;
  // Makes one value per column; descendants call it from their
  // constructor, when they are whole.
  void CreateValues();

 private:
  // The values CreateValues made, together: one allocation for a row's
  // values where each value was one (rows of values are made and freed by
  // the thousand, a data set's record and key buffers each holding one).
  struct TBlockFree {
    void operator()(std::byte* Block) const noexcept;
  };
  std::unique_ptr<std::byte[], TBlockFree> FValueBlock;
  TVODMemoryStream* FBufferStream = nullptr;
  TVODColumns* FColumns;
  bool FRaiseTruncationErrors = true;
  bool FCreateComputedColumns;
  bool FModified = false;
  // Reset's short way: while no value is modified and no BLOB stream was
  // ever loaded, a row of stored values only has nothing to reset. Every
  // row a cursor or a rowset steps onto is reset, so the values' own Reset
  // (two virtual calls each) added up to a twentieth of a voucher's save.
  bool FStreamLoaded = false;
  int32_t FScannedCount = -1;  // Count() when the values' kinds were last looked at
  bool FStoredOnly = false;     // then: every value a stored one
  // Every value a stored one (looked at again when the list changed).
  bool StoredOnly() { return FScannedCount == Count() ? FStoredOnly : ScanStoredOnly(); }
  bool ScanStoredOnly();
  void ResetValues();
  void AssignRow(TVODRowValues& From);
  // The row's bytes after the header, as far as both buffers reach.
  void CopyBuffer(TVODRowValues& From);
  // False only when no value's previous modified flag (LastModified, which
  // an AFTER UPDATE trigger's column list reads) can be set: SetModified's
  // short way.
  bool FMayHaveLastModified = true;
  // The values whose modified flag or previous flag may be set, each once
  // (its FListed): every other value has both clear, which a clear of the
  // row leaves as it is, so a clear of a row of stored values visits these
  // only. A row marked in two of its forty columns cleared them all at
  // every read and write of a row. Held in place (rows are made and freed
  // by the thousand) for the few values a write marks; not kept while
  // FFlaggedValid is false (more were marked, or the list of values
  // changed): the next clear visits every value and lists them afresh.
  static constexpr uint8_t kFlaggedSlots = 8;
  std::array<TVODRowValue*, kFlaggedSlots> FFlagged{};
  uint8_t FFlaggedCount = 0;
  bool FFlaggedValid = false;
  void ListChanged() {
    FFlaggedCount = 0;
    FFlaggedValid = false;
  }
  // Runs Visit on every value and lists afresh those whose previous flag
  // it leaves set: the long way of a clear or a reset.
  template <class F>
  void VisitAndRelist(F Visit) {
    FFlaggedCount = 0;
    FFlaggedValid = true;
    for (int32_t i = 0; i < Count(); ++i) {
      TVODRowValue* V = Value(i);
      Visit(*V);
      V->FListed = V->LastModified();
      if (!V->FListed) continue;
      if (FFlaggedCount < kFlaggedSlots)
        FFlagged[FFlaggedCount++] = V;
      else
        FFlaggedValid = false;
    }
  }
};

// Row locks: who holds which row. A lock is a plain value kept in its set;
// it passes from one set to another whole, never shared.
class TVODRowLock {
 public:
  TVODRowLock(void* LockOwner, bool KeepTransaction) : FOwner(LockOwner), FKeepTransaction(KeepTransaction) {}
  void* Owner() const { return FOwner; }
  bool KeepTransaction() const { return FKeepTransaction; }
  // A lock parked for a transaction is taken over by a new owner.
  void SetOwner(void* Value) { FOwner = Value; }
  void SetKeepTransaction(bool Value) { FKeepTransaction = Value; }

 private:
  void* FOwner;
  bool FKeepTransaction;
};

using TVODRowLockMap = std::map<int32_t, TVODRowLock>;

// Spare nodes of row-lock sets, shared by the sets of one table: a row
// locked at an edit, parked for the transaction at its post and given back
// at the commit leaves its node here for the next row locked, where each
// lock made and freed a node of its own. Keeps a thousand at most (some
// 50 KB): a document posts a row or two of each table per line, and a
// payment of 500 lines made half its locks' nodes afresh at every save
// while a few hundred were kept.
class TVODRowLockNodes {
 public:
  bool Empty() const { return FNodes.empty(); }
  bool Wants() const { return FNodes.size() < kKept; }
  TVODRowLockMap::node_type Take() {
    TVODRowLockMap::node_type Node = std::move(FNodes.back());
    FNodes.pop_back();
    return Node;
  }
  void Keep(TVODRowLockMap::node_type&& Node) { FNodes.push_back(std::move(Node)); }
  void Clear() { FNodes.clear(); }

 private:
  static constexpr size_t kKept = 1024;
  std::vector<TVODRowLockMap::node_type> FNodes;
};

class TVODRowLocks {
 public:
  // Spare, when given, outlives the set.
  explicit TVODRowLocks(TVODRowLockNodes* Spare = nullptr);
  ~TVODRowLocks();
  TVODRowLocks(const TVODRowLocks&) = delete;
  TVODRowLocks& operator=(const TVODRowLocks&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FLocks.size()); }
  // Keeps the first owner of a row already held.
  void Add(void* LockOwner, int32_t RowNumber, bool KeepTrans);
  // Holds a copy of RowLockToAdd for the row, in place of any lock there;
  // the caller keeps its object.
  void AddRowLock(int32_t RowNumber, const TVODRowLock* RowLockToAdd);
  // The row's lock leaves this set for Target (replacing any lock Target
  // held for it) without being made afresh: a row posted in a transaction
  // parks its lock in the transaction's set, and takes it back at its next
  // edit. Answers the lock as Target now holds it, or nullptr when this set
  // held none for the row.
  TVODRowLock* MoveTo(int32_t RowNumber, TVODRowLocks& Target);
  // A lock found stays valid until its row leaves the set.
  bool Find(int32_t RowNumber) const;
  bool Find(int32_t RowNumber, TVODRowLock*& RowLock) const;
  bool FindNext(int32_t& RowNumber) const;
  bool FindNext(int32_t& RowNumber, TVODRowLock*& RowLock) const;
  // Appends the rows held, ascending, as a walk with FindNext would.
  void AppendRows(std::vector<int32_t>& Rows) const;
  // Both drop the row's lock; kept apart for the callers that once told a
  // lock handed on from one given up.
  void Delete(int32_t RowNumber);
  void Remove(int32_t RowNumber);
  // Drops the locks of every row from RowNumber up.
  void RemoveFrom(int32_t RowNumber);
  void RemoveAll();
  // Drops the locks of the rows Drop answers true for, in one walk.
  template <class Pred>
  void RemoveIf(Pred&& Drop) {
    for (auto At = FLocks.begin(); At != FLocks.end();) {
      if (Drop(At->first))
        At = FLocks.erase(At);
      else
        ++At;
    }
  }

 private:
  // A table holds few locks at a time outside a transaction and one a row
  // it changed inside one, taken and released row by row: an ordered map
  // of the locks themselves costs one node per lock, and a node moves to
  // another set as it is (a lock parked at every post of a row).
  TVODRowLockMap FLocks;
  TVODRowLockNodes* FSpare;
};
