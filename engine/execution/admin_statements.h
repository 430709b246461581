#pragma once

// The administrative statements a session runs through its evaluator:
// BACKUP / RESTORE DATABASE, PUBLISH / UNPUBLISH DATABASE, SAVE / LOAD
// UPDATES, VERIFY / REPAIR / OPTIMIZE TABLE, IMPORT / EXPORT TABLE and
// COPY / RENAME / DELETE FILE.
//
// The evaluator's handlers (FillAdminStatementTables) read the statement's
// arguments and call TVODAdminServices, which the session provides; a local
// session's is TVODLocalAdminServices, which finds the database or store,
// makes the statement's checks, reports the status messages of its family
// and runs the database manager's operation. Every file name goes through
// the store's confinement (1306). A handler's failure is written to the
// session's log under the statement's function code before it is raised
// again; backup, restore, publishing and the update statements also log
// what they did.
//
// Threads: the session's.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/execution/local_cursor.h"
#include "engine/managers/database_backup.h"
#include "engine/managers/database_migration.h"
#include "engine/managers/database_updates.h"

class TVODLocalSessionManager;
class TVODLocalDatabaseManager;

class TVODAdminServices {
 public:
  virtual ~TVODAdminServices() = default;

  virtual bool BackupDatabase(const std::u16string& DatabaseName, const TVODBackupOptions& Options) = 0;
  virtual bool RestoreDatabase(const std::u16string& DatabaseName, const TVODRestoreOptions& Options) = 0;
  virtual bool PublishDatabase(const std::u16string& DatabaseName, const std::vector<std::u16string>& Tables,
                               int32_t PublishBy) = 0;
  virtual bool UnpublishDatabase(const std::u16string& DatabaseName, const std::vector<std::u16string>& Tables) = 0;
  virtual bool SaveUpdates(const std::u16string& DatabaseName, const TVODSaveUpdatesOptions& Options) = 0;
  virtual bool LoadUpdates(const std::u16string& DatabaseName, const TVODLoadUpdatesOptions& Options) = 0;
  // CREATE TABLE ... FROM UPDATES: one row of the (new, empty) table per
  // record of the update file. Without a database behind it, not offered.
  virtual void LoadUpdatesIntoTable(const std::u16string& DatabaseName, const TVODLoadUpdatesOptions& Options,
                                    const std::u16string& TableName);
  // Table statements run on the statement's current database.
  virtual bool VerifyTable(const std::u16string& DatabaseName, const std::u16string& TableName, bool StructureOnly) = 0;
  // RowsLost: the rows the repair could not recover.
  virtual bool RepairTable(const std::u16string& DatabaseName, const std::u16string& TableName, bool StructureOnly,
                           int64_t& RowsLost) = 0;
  virtual bool OptimizeTable(const std::u16string& DatabaseName, const std::u16string& TableName,
                             const std::u16string& IndexName) = 0;
  // An empty SchemaName is the database's default schema.
  virtual bool ImportTable(const std::u16string& DatabaseName, const std::u16string& SchemaName,
                           const std::u16string& TableName, const std::u16string& FileName,
                           const std::u16string& StoreName, const TVODTextFileOptions& Options) = 0;
  virtual bool ExportTable(const std::u16string& DatabaseName, const std::u16string& SchemaName,
                           const std::u16string& TableName, const std::u16string& FileName,
                           const std::u16string& StoreName, const TVODTextFileOptions& Options) = 0;
  // An empty DestStoreName copies within the store.
  virtual bool CopyStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                             const std::u16string& NewFileName, const std::u16string& DestStoreName) = 0;
  virtual void RenameStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                               const std::u16string& NewFileName) = 0;
  virtual void DeleteStoreFile(const std::u16string& StoreName, const std::u16string& FileName) = 0;
  virtual bool MigrateDatabase(const std::u16string& DatabaseName, const TVODMigrateOptions& Options) = 0;
  virtual bool CompareDatabases(const std::u16string& DatabaseName, const std::u16string& TargetName,
                                const std::u16string& StatementTerminator) = 0;
  // The session's log: what a statement did (an information event) and
  // why one failed (an error event), each under the statement's function
  // code. Without a log behind the services nothing is written.
  virtual void LogInformation(int32_t FunctionCode, const std::u16string& Description);
  virtual void LogFailure(const std::exception& Error, int32_t FunctionCode);
};

class TVODLocalAdminServices : public TVODAdminServices {
 public:
  explicit TVODLocalAdminServices(TVODLocalSessionManager& Session) : FSession(Session) {}

  bool BackupDatabase(const std::u16string& DatabaseName, const TVODBackupOptions& Options) override;
  bool RestoreDatabase(const std::u16string& DatabaseName, const TVODRestoreOptions& Options) override;
  bool PublishDatabase(const std::u16string& DatabaseName, const std::vector<std::u16string>& Tables,
                       int32_t PublishBy) override;
  bool UnpublishDatabase(const std::u16string& DatabaseName, const std::vector<std::u16string>& Tables) override;
  bool SaveUpdates(const std::u16string& DatabaseName, const TVODSaveUpdatesOptions& Options) override;
  bool LoadUpdates(const std::u16string& DatabaseName, const TVODLoadUpdatesOptions& Options) override;
  void LoadUpdatesIntoTable(const std::u16string& DatabaseName, const TVODLoadUpdatesOptions& Options,
                            const std::u16string& TableName) override;
  bool VerifyTable(const std::u16string& DatabaseName, const std::u16string& TableName, bool StructureOnly) override;
  bool RepairTable(const std::u16string& DatabaseName, const std::u16string& TableName, bool StructureOnly,
                   int64_t& RowsLost) override;
  bool OptimizeTable(const std::u16string& DatabaseName, const std::u16string& TableName,
                     const std::u16string& IndexName) override;
  bool ImportTable(const std::u16string& DatabaseName, const std::u16string& SchemaName,
                   const std::u16string& TableName, const std::u16string& FileName, const std::u16string& StoreName,
                   const TVODTextFileOptions& Options) override;
  bool ExportTable(const std::u16string& DatabaseName, const std::u16string& SchemaName,
                   const std::u16string& TableName, const std::u16string& FileName, const std::u16string& StoreName,
                   const TVODTextFileOptions& Options) override;
  bool CopyStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                     const std::u16string& NewFileName, const std::u16string& DestStoreName) override;
  void RenameStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                       const std::u16string& NewFileName) override;
  void DeleteStoreFile(const std::u16string& StoreName, const std::u16string& FileName) override;
  bool MigrateDatabase(const std::u16string& DatabaseName, const TVODMigrateOptions& Options) override;
  bool CompareDatabases(const std::u16string& DatabaseName, const std::u16string& TargetName,
                        const std::u16string& StatementTerminator) override;
  void LogInformation(int32_t FunctionCode, const std::u16string& Description) override;
  void LogFailure(const std::exception& Error, int32_t FunctionCode) override;

 private:
  // The database's manager, found for the current user under a
  // configuration read.
  TVODLocalDatabaseManager& FindDatabase(const std::u16string& DatabaseName);
  // A database-wide operation between the family's status messages.
  bool DatabaseWide(const std::u16string& DatabaseName, int32_t Family,
                    const std::function<bool(TVODLocalDatabaseManager&)>& Work);
  bool Transfer(const std::u16string& DatabaseName, const std::u16string& SchemaName, const std::u16string& TableName,
                const std::u16string& FileName, const std::u16string& StoreName, const TVODTextFileOptions& Options,
                bool Import);

  TVODLocalSessionManager& FSession;
};
