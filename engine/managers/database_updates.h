#pragma once

// Publishing and the exchange of changes between copies of a database:
// PUBLISH / UNPUBLISH DATABASE, SAVE UPDATES into an update file of a
// store, LOAD UPDATES from one, and the listing of an update file's
// records into a table (CREATE TABLE ... FROM UPDATES).
//
// SAVE UPDATES holds the transaction locks of its tables from the first
// read of the logs to the last emptied one, so no change is logged between
// copying and emptying. The file takes its final name before any log is
// emptied: a failure up to the rename leaves every record logged, and a
// failure while emptying is raised with the records still there, to travel
// again in the next file (a copy that already loaded them then refuses
// their inserts as duplicates: better than a change lost). A record never
// comes back to a table it has passed through: each carries the publish
// IDs of its way.
//
// LOAD UPDATES applies the records of all chosen tables in time-stamp
// order inside one transaction; any failure, and a stop through the
// progress callback, rolls the whole load back.
//
// Errors: 1302 / 1303 (publish), 1304 (save), 1305 (load), with the
// database's name; update file headers are read through the bounded codec.

#include <cstdint>
#include <string>
#include <vector>

class TVODLocalDatabaseManager;
class TVODTableManager;

bool PublishTables(TVODLocalDatabaseManager& Database, const std::vector<std::u16string>& Tables, int32_t PublishBy);
bool UnpublishTables(TVODLocalDatabaseManager& Database, const std::vector<std::u16string>& Tables);

struct TVODSaveUpdatesOptions {
  std::u16string UpdatesName;
  std::u16string StoreName;
  std::vector<std::u16string> Tables;
  std::u16string Description;
  int32_t Compression = 0;
  bool OnlyIfNotEmpty = false;
};

struct TVODLoadUpdatesOptions {
  std::u16string UpdatesName;
  std::u16string StoreName;
  std::vector<std::u16string> Tables;
  bool IgnoreMissingUpdates = false;
  bool NoTriggers = false;
};

// False when the progress callback stopped it (the logs are untouched).
bool SaveUpdates(TVODLocalDatabaseManager& Database, const TVODSaveUpdatesOptions& Options);
// False when the progress callback stopped it (nothing applied).
bool LoadUpdates(TVODLocalDatabaseManager& Database, const TVODLoadUpdatesOptions& Options);
// Each record of the chosen tables becomes one row of Target, a table built
// as an updates table; no transaction, no privilege check.
void LoadUpdatesIntoTable(TVODLocalDatabaseManager& Database, const TVODLoadUpdatesOptions& Options,
                          TVODTableManager& Target);

[[noreturn]] void RaiseSaveUpdatesError(TVODLocalDatabaseManager& Database, const std::u16string& Text);
[[noreturn]] void RaiseLoadUpdatesError(TVODLocalDatabaseManager& Database, const std::u16string& Text);
