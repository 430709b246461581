#pragma once

// The update record: one logged row change of a published table, as it is
// kept in the published-update file and carried in update files.
//
//   i32 manifest count n, n strings (publish IDs the change has passed)
//   i32 update type (1 insert, 2 update, 3 delete)
//   i64 time stamp
//   key group (update, delete): the primary key's columns, old values
//   row group (insert, update): changed or all visible columns, new values
//
// A column group is an i32 count and as many entries: the column name
// (string), its data type (i32), its sub type (i32) and the value as
// TVODValue::Save writes it.
//
// Records come from other machines without any authentication, so the
// reader trusts no count: every count and length is checked against what
// is left of the record (and a value against its column) before anything
// is allocated or copied. A record that fails a check raises
// EVODUpdateRecordFault; the table's loader turns that into its read error.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/memory_stream.h"

class TVODColumn;
class TVODColumns;
class TVODIndex;
class TVODRowValues;
class TVODValue;

inline constexpr int32_t kUpdateInsert = 1;
inline constexpr int32_t kUpdateUpdate = 2;
inline constexpr int32_t kUpdateDelete = 3;

// The record is cut short or one of its counts cannot be right.
class EVODUpdateRecordFault : public std::runtime_error {
 public:
  EVODUpdateRecordFault() : std::runtime_error("damaged update record") {}
};

// A stored column whose data type differs from the table's column.
class EVODUpdateMetadataFault : public std::runtime_error {
 public:
  explicit EVODUpdateMetadataFault(TVODColumn& BadColumn)
      : std::runtime_error("mismatched update column"), Column(&BadColumn) {}
  TVODColumn* Column;
};

struct TVODUpdateRecordHeader {
  std::vector<std::u16string> Manifest;
  int32_t UpdateType = 0;
  int64_t TimeStamp = 0;
};

// ----- writing
void WriteUpdateHeader(TVODMemoryStream& Stream, const std::vector<std::u16string>& Manifest, int32_t UpdateType,
                       int64_t TimeStamp);
void WriteColumnEntry(TVODMemoryStream& Stream, TVODColumn& Column, TVODValue& Value);
// A group of the given columns of Values (positions in Values' columns).
void WriteColumnGroup(TVODMemoryStream& Stream, TVODRowValues& Values, const std::vector<TVODColumn*>& Columns);
// The columns of a row group by publish type: 0 the visible modified ones,
// 1 every visible one, anything else none.
std::vector<TVODColumn*> RowGroupColumns(TVODRowValues& Values, int32_t PublishType);
// The columns of an index in index column order.
std::vector<TVODColumn*> KeyGroupColumns(TVODIndex& Index);

// The columns a run of records of one table named, entry by entry: a
// record whose entry names the same column as the entry at its place in
// the previous record (the same stored bytes) takes it without looking it
// up by name again. Records of a table name their columns in the same
// order, so a run of inserts finds its columns once; a different name is
// looked up and remembered in that place. Only the name's look-up is
// kept: every entry's counts, type and value are checked as ever. Valid
// for one columns list that does not change while it is used; Clear it
// otherwise.
class TVODColumnGroupMap {
 public:
  void Clear() {
    FColumns = nullptr;
    FEntries.clear();
  }

 private:
  friend void ReadColumnGroup(TVODMemoryStream&, TVODColumns&, TVODRowValues&, std::u16string*, TVODColumnGroupMap*);
  struct TEntry {
    std::vector<uint8_t> Name;  // as stored: count and characters
    TVODColumn* Column = nullptr;
  };
  TVODColumns* FColumns = nullptr;
  std::vector<TEntry> FEntries;
};

// ----- reading (from the stream's position)
void ReadUpdateHeader(TVODMemoryStream& Stream, TVODUpdateRecordHeader& Header);
// The time stamp of the record, read from its start; the position is left
// where it was.
int64_t PeekUpdateTimeStamp(TVODMemoryStream& Stream);
// Reads a group into Values (over Columns): entries of columns the table
// lacks are skipped; a changed data type raises EVODUpdateMetadataFault.
// With Text, each loaded entry is also appended as "name: value\r\n".
// With Map, names found in earlier records at the same place are not
// looked up again.
void ReadColumnGroup(TVODMemoryStream& Stream, TVODColumns& Columns, TVODRowValues& Values,
                     std::u16string* Text = nullptr, TVODColumnGroupMap* Map = nullptr);
// A checked string: its count must fit what is left.
std::u16string ReadCheckedString(TVODMemoryStream& Stream);
int32_t ReadCheckedInteger(TVODMemoryStream& Stream);
