#pragma once

// A published table's side of SAVE UPDATES, LOAD UPDATES, the listing of
// updates, a cursor's cached updates and a table's share of a database
// backup. The database manager owns the update file and its header and
// drives the loops across tables (one TVODTableUpdates per table for the
// whole loop); this class reads and writes one table's records.
//
// Logging a change is TVODTableManager::LogPublishedUpdate (defined beside
// this class), called by the row road before the row and keys change.
//
// Errors: saving raises 1304, loading 1305, each with the database's name
// and a detail. Update files and streams come from other machines: every
// length is checked against what is left of the table's portion and of
// the stream before anything is allocated, and decompression stops at
// MaxRecordSize; a damaged record is the read error, never a crash or an
// endless loop.
//
// Threads: the session's own thread; the caller holds the table open.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/memory_stream.h"
#include "engine/storage/update_record.h"

class TVODColumn;
class TVODRowsetRow;
class TVODRowsetRowValues;
class TVODStream;
class TVODTableManager;

class TVODTableUpdates {
 public:
  explicit TVODTableUpdates(TVODTableManager& Manager);
  ~TVODTableUpdates();

  // PUBLISH DATABASE and its undoing, on a closed table the caller holds
  // exclusively.
  void Publish(int32_t PublishBy);
  void Unpublish();

  // The table's records into an update file at its position: per record an
  // i32 length and the record (compressed when UpdatesCompression > 0).
  // False when the progress callback asked to stop (every record is still
  // written).
  bool SaveUpdates(TVODStream& TargetFileStream, int64_t TotalUpdatesSize, int64_t& CurrentSize,
                   int64_t& LastTimeStamp, int32_t UpdatesCompression);
  // The records uncompressed; with WriteSize an i32 total first.
  void SaveUpdatesToStream(TVODStream& TargetStream, bool WriteSize);
  void EmptyUpdates();

  void BeginLoadUpdates(bool NoTriggers);
  // Reads the next record of the table's portion; TableUpdatesSize is the
  // portion's byte size and CurrentSize what has been read of it. Returns
  // the bytes read.
  int32_t LoadNextUpdate(TVODStream& SourceFileStream, int64_t TableUpdatesSize, int64_t& CurrentSize,
                         int32_t UpdatesCompression);
  int64_t GetNextUpdateTimestamp();
  void LoadUpdate(bool IgnoreMissingUpdates);
  void LoadUpdatesIntoTable(TVODTableManager& TargetTableManager);
  void LoadUpdatesFromStream(TVODStream& SourceStream, int64_t TotalTableUpdatesSize, bool IgnoreMissingUpdates);
  void EndLoadUpdates(bool NoTriggers);

  bool Backup(TVODStream& TargetFileStream, int64_t TotalBackupSize, int64_t& CurrentSize, int32_t BackupCompression,
              bool BackupUpdates);
  bool Restore(TVODStream& SourceFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
               int32_t BackupCompression);

  // A cursor's cached updates report a row the table refuses (NOT NULL, a
  // key or a check: 1004 to 1006) with the table's own error, as a post
  // of the row would have; LOAD UPDATES wraps it in the load's 1305.
  bool PassRowErrors = false;
  // The largest record a load accepts, also after decompression.
  int64_t MaxRecordSize = int64_t{256} * 1024 * 1024;
  // The current record (tests look at it).
  TVODMemoryStream& PublishedUpdatesStream() { return *FStream; }

 private:
  void ApplyUpdate(bool IgnoreMissingUpdates);
  void DescribeUpdate(TVODTableManager& TargetTableManager);
  // Runs Work with the loading errors' rules: 1305 passes, a damaged
  // record is the read error, anything else the unknown error.
  template <class Work>
  void Guarded(Work&& Do);
  bool FindRow(TVODRowsetRowValues& KeyValues, int32_t& RowNumber);
  std::u16string DatabaseText();

  [[noreturn]] void RaiseNotPublishedError();
  [[noreturn]] void RaiseUpdateWriteError();
  [[noreturn]] void RaiseSaveUpdatesError(const std::u16string& Detail);
  [[noreturn]] void RaiseNoPrimaryKeyError();
  [[noreturn]] void RaiseUpdateReadError();
  [[noreturn]] void RaiseUpdateMetadataError(TVODColumn& Column);
  [[noreturn]] void RaiseUpdateRowNotFoundError(const std::u16string& KeyText);
  [[noreturn]] void RaiseLoadUpdatesError(const std::u16string& Detail);
  [[noreturn]] void RaiseSave(const std::u16string& Detail);
  [[noreturn]] void RaiseLoad(const std::u16string& Detail);

  // Row values over a private slot of the table, kept from record to
  // record of one load (made anew, they cost more than the row they held).
  struct TLoadRow;
  TLoadRow& LoadRow(std::unique_ptr<TLoadRow>& Held);
  void ForgetLoadRows();

  TVODTableManager* FManager;
  std::unique_ptr<TVODMemoryStream> FStream;
  std::unique_ptr<TVODMemoryStream> FCompressStream;
  int32_t FPrimaryKeyIndex = -1;
  // A record's first group (the row of an insert, the key of an update or
  // delete) and the row it inserts or finds.
  std::unique_ptr<TLoadRow> FKeyRow;
  std::unique_ptr<TLoadRow> FRow;
  // The columns the records' key groups and row groups named.
  TVODColumnGroupMap FKeyMap;
  TVODColumnGroupMap FRowMap;
};

// The i32 count of a key's values as text, joined by commas (NULL empty).
std::u16string PrimaryKeyText(TVODTableManager& Manager, TVODRowValues& Values);
// The position of the table's primary key index, or -1.
int32_t PrimaryKeyIndexOf(TVODTableManager& Manager);
