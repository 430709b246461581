#pragma once

// BACKUP DATABASE and RESTORE DATABASE of one local database, through a
// store (the backup file's layout is in store_file_headers.h; each table's
// files travel as chunks written and read by the table managers).
//
// A backup is written under its name plus ".Tmp", synced, and only then
// takes the place of an earlier backup of that name: a failed or stopped
// backup leaves the earlier file as it was.
//
// A restore keeps every table's previous files (under their backup-copy
// names) until the whole restore has succeeded; when a table fails, or the
// progress callback stops the run, every table restored so far and the
// catalog are put back before the error is raised or false returned, so
// the database is as it was. A header is checked whole (signature first)
// before anything changes.
//
// Errors: 1300 (backup) and 1301 (restore) with the database's name.

#include <cstdint>
#include <string>
#include <vector>

class TVODLocalDatabaseManager;

struct TVODBackupOptions {
  std::u16string BackupName;
  std::u16string StoreName;
  // None: every base table of the default schema.
  std::vector<std::u16string> Tables;
  std::u16string Description;
  int32_t Compression = 0;
  bool IncludeCatalog = true;
  bool CatalogOnly = false;
  bool IncludeUpdates = false;
};

struct TVODRestoreOptions {
  std::u16string BackupName;
  std::u16string StoreName;
  std::vector<std::u16string> Tables;
  bool RestoreCatalog = true;
  bool CatalogOnly = false;
  bool ResetPublishedTables = false;
};

// True when written; false when the progress callback stopped it.
bool BackupDatabase(TVODLocalDatabaseManager& Database, const TVODBackupOptions& Options);
// True when every chosen table was restored; false when stopped (nothing
// changed then).
bool RestoreDatabase(TVODLocalDatabaseManager& Database, const TVODRestoreOptions& Options);

// 1300 / 1301 "Error backing up / restoring the database %s (%s)".
[[noreturn]] void RaiseBackupError(TVODLocalDatabaseManager& Database, const std::u16string& Text);
[[noreturn]] void RaiseRestoreError(TVODLocalDatabaseManager& Database, const std::u16string& Text);
