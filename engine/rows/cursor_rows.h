#pragma once

// What travels with a cursor: the cursor row (values over a row buffer,
// its key and bookmark values, its stream form), the cursor's own column,
// index and bookmark-column lists (bound to the cursor's column list, not
// to a catalog), mapped column lists for searching, and free-standing key,
// bookmark and column value lists.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/columns.h"
#include "engine/catalog/indexes.h"
#include "engine/rows/row_values.h"

class TVODCursor;
class TVODCursorRow;

class TVODCursorRowValues : public TVODRowValues {
 public:
  TVODCursorRowValues(TVODCursorRow& OwnerRow, TVODColumns& ColumnsToUse, bool CreateComputed);
  TVODCursorRow& CursorRow() const { return *FCursorRow; }

  void ReadBlobStream(int32_t BlockNumber, TVODMemoryStream& BlobStream, bool Decompress) override;
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TVODMemoryStream& BlobStream,
                       int32_t BlobCompression, int32_t& CompressedSize) override;
  void EvaluateComputedColumns(TVODExprToken* Tokens, TVODValue* ResultValue) override;

 private:
  TVODCursorRow* FCursorRow;
};

// Key values over a cursor row: references to the values of the active
// index's columns.
class TVODCursorKeyValues : public TVODKeyValues {
 public:
  explicit TVODCursorKeyValues(TVODCursorRow& OwnerRow);
  TVODCursorRow& CursorRow() const { return *FCursorRow; }
  int32_t GetColumnCollation(int32_t Index) override;
  bool GetColumnDescending(int32_t Index) override;
  // The row identifier for plain, foreign key and unique indexes; 0 for
  // the primary key and text indexes.
  int32_t RowID() override;
  void SetRowID(int32_t) override {}

 private:
  TVODCursorRow* FCursorRow;
};

class TVODBookmarkValues : public TVODCursorKeyValues {
 public:
  using TVODCursorKeyValues::TVODCursorKeyValues;
};

// One row read from or written to a cursor.
class TVODCursorRow {
 public:
  TVODCursorRow(TVODCursor& Owner, bool CreateComputedColumns);
  ~TVODCursorRow();
  TVODCursorRow(const TVODCursorRow&) = delete;
  TVODCursorRow& operator=(const TVODCursorRow&) = delete;

  TVODCursor& Cursor() const { return *FCursor; }
  TVODMemoryStream& BufferStream() { return *FBufferStream; }
  int32_t Number() const { return FNumber; }
  void SetNumber(int32_t Value) { FNumber = Value; }
  uint8_t Status() const { return FStatus; }
  void SetStatus(uint8_t Value) { FStatus = Value; }
  int32_t Version() const { return FVersion; }
  void SetVersion(int32_t Value) { FVersion = Value; }
  int32_t UpdateCounter() const { return FUpdateCounter; }
  void SetUpdateCounter(int32_t Value) { FUpdateCounter = Value; }
  int32_t InternalCounter() const { return FInternalCounter; }
  void SetInternalCounter(int32_t Value) { FInternalCounter = Value; }
  TVODCursorRowValues& Values() { return *FValues; }
  TVODBookmarkValues& BookmarkValues() { return *FBookmarkValues; }
  TVODCursorKeyValues& KeyValues() { return *FKeyValues; }

  void ResetBookmarkValues();
  void Assign(TVODCursorRow& FromRow);
  bool Compare(TVODCursorRow& RowToCompare);
  void Initialize();
  // Back to what a new row without computed columns is; false when the
  // cursor's columns no longer fit it.
  bool Recycle();
  void Save(TVODMemoryStream& Stream) { Save(Stream, false, false); }
  void Load(TVODMemoryStream& Stream) { Load(Stream, false, false); }
  void Save(TVODMemoryStream& Stream, bool StreamModified, bool StreamBlobs);
  void Load(TVODMemoryStream& Stream, bool StreamModified, bool StreamBlobs);

 private:
  TVODCursor* FCursor;
  std::unique_ptr<TVODMemoryStream> FBufferStream;
  int32_t FNumber = 0;
  uint8_t FStatus = 0;
  int32_t FVersion = 0;
  int32_t FUpdateCounter = 0;
  int32_t FInternalCounter = 0;
  std::unique_ptr<TVODCursorRowValues> FValues;
  std::unique_ptr<TVODBookmarkValues> FBookmarkValues;
  std::unique_ptr<TVODCursorKeyValues> FKeyValues;
};

// A column as the cursor's users see it, bound by ID to a column of the
// cursor's column list.
class TVODCursorColumn : public TVODCatalogObject {
 public:
  TVODCursorColumn(TVODCursor* OwnerCursor);

  int32_t SourceColumnID() const { return FSourceColumnID; }
  TVODColumn* SourceColumn();
  void SetSourceColumn(TVODColumn* Value);

  std::u16string GetTypeName() const override { return u"column"; }
  void ResetDependencies() override;
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;

 private:
  TVODCursor* FCursor;
  int32_t FSourceColumnID = 0;
  TVODColumn* FSourceColumn = nullptr;
};

class TVODCursorColumns : public TVODCatalogObjects {
 public:
  explicit TVODCursorColumns(TVODCursor* OwnerCursor);
  TVODCursor* Cursor() const { return FCursor; }
  TVODCursorColumn* CursorColumn(int32_t Index) const { return static_cast<TVODCursorColumn*>(Objects(Index)); }
  std::u16string GetTypeName() const override { return u"column"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;

 private:
  TVODCursor* FCursor;
};

// Some of a cursor's cursor columns, by position; not owning.
class TVODMappedCursorColumns : public TVODCursorColumns {
 public:
  explicit TVODMappedCursorColumns(TVODCursor* OwnerCursor) : TVODCursorColumns(OwnerCursor) {}
  bool IsReferenceList() const override { return true; }
  void Save(TVODMemoryStream& Stream, bool CRCOnly) override;
  void Load(TVODMemoryStream& Stream) override;
};

// Some table columns; not owning.
class TVODMappedColumns : public TVODColumns {
 public:
  TVODMappedColumns() : TVODColumns(nullptr, nullptr) {}
  bool IsReferenceList() const override { return true; }
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  // The members are borrowed: their row offsets are their table's layout,
  // never this selection's. Only the derived lists are rebuilt.
  void ObjectsChanged() override;
};

class TVODCursorIndexes : public TVODIndexes {
 public:
  explicit TVODCursorIndexes(TVODCursor* OwnerCursor);
  TVODCursor* Cursor() const { return FCursor; }
  TVODColumns* GetColumns() const override;

 private:
  TVODCursor* FCursor;
};

class TVODBookmarkColumn : public TVODIndexColumn {
 public:
  using TVODIndexColumn::TVODIndexColumn;
  std::u16string GetTypeName() const override { return u"bookmark column"; }
  void Assign(const TVODConfigObject& FromObject, bool CopyReferences) override;
  TVODColumn* GetSourceColumn() override;
};

class TVODBookmarkColumns : public TVODIndexColumns {
 public:
  explicit TVODBookmarkColumns(TVODColumns& ColumnsToUse);
  TVODColumns& Columns() const { return *FColumns; }
  TVODBookmarkColumn* BookmarkColumn(int32_t Index) const { return static_cast<TVODBookmarkColumn*>(Objects(Index)); }
  std::u16string GetTypeName() const override { return u"bookmark column"; }
  std::unique_ptr<TVODConfigObject> CreateMember() override;

 private:
  TVODColumns* FColumns;
};

// Key values that own their values: a search key of the active index.
class TVODContainedCursorKeyValues : public TVODKeyValues {
 public:
  explicit TVODContainedCursorKeyValues(TVODCursor& OwnerCursor);
  ~TVODContainedCursorKeyValues() override;
  TVODCursor& Cursor() const { return *FCursor; }
  bool OwnsValues() const override { return true; }
  int32_t GetColumnCollation(int32_t Index) override;
  bool GetColumnDescending(int32_t Index) override;
  int32_t RowID() override { return FRowID; }
  void SetRowID(int32_t Value) override { FRowID = Value; }

 private:
  TVODCursor* FCursor;
  int32_t FRowID = 0;
  // The values made for the active index's columns. A load from a stream
  // (a request, a stored cursor) may leave fewer entries in the list than
  // columns; the values themselves stay here until the list goes.
  std::vector<std::unique_ptr<TVODContainedValue>> FMade;
};

class TVODContainedBookmarkValues : public TVODContainedCursorKeyValues {
 public:
  using TVODContainedCursorKeyValues::TVODContainedCursorKeyValues;
};

class TVODContainedCursorColumnValues : public TVODValues {
 public:
  explicit TVODContainedCursorColumnValues(TVODCursorColumns& OwnerCursorColumns);
  TVODCursorColumns& CursorColumns() const { return *FCursorColumns; }

 private:
  TVODCursorColumns* FCursorColumns;
};
