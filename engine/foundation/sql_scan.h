#pragma once

// A light pass over SQL text that knows only white space, comments, quoted
// texts, identifiers and named parameters. The dataset components use it to
// turn ":name" parameters into "?" markers, the script component to cut a
// script into statements, the catalog to find names in stored routine text,
// and everyone to tell what kind of statement a text is before running it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Called once per named parameter, in text order, with its name, the kind
// code 1 (input) and the caller's own parameter list.
using TVODParamCallback = std::function<void(const std::u16string& Name, int32_t Kind, void* Params)>;

// The scanner. Position is 1-based and is left on the character after the
// last one consumed. At most one of the three modes is set; none set means
// parameter mode.
void PreprocessSQL(std::u16string_view Text, int32_t& Position, void* Params, const TVODParamCallback& ParamCallback,
                   bool StatementMode, char16_t Terminator, bool WordMode, bool TokenMode, std::u16string& Result);

// The next word (identifier run) of the text; empty at the end.
void GetNextSQLWord(std::u16string_view Text, int32_t& Position, std::u16string& Word);
// The next token: an identifier run, a quoted text with its quotes, or one
// other character.
void ScanRoutineSQL(std::u16string_view Text, int32_t& Position, std::u16string& Token);
// The next statement up to Terminator, without it; parameters stay ":name".
void ConvertScriptSQL(std::u16string_view Text, int32_t& Position, char16_t Terminator, std::u16string& Statement);

enum TVODSQLStatementType : int32_t {
  stUnknown,
  stSelect,
  stInsert,
  stUpdate,
  stDelete,
  stCreateDatabase,
  stCreateUser,
  stCreateRole,
  stCreateJob,
  stCreateStore,
  stCreateModule,
  stCreateTextFilter,
  stCreateWordGenerator,
  stCreateMigrator,
  stCreateTable,
  stCreateView,
  stCreateIndex,
  stCreateTrigger,
  stCreateTextIndex,
  stCreateFunction,
  stCreateProcedure,
  stDropDatabase,
  stDropUser,
  stDropRole,
  stDropJob,
  stDropStore,
  stDropModule,
  stDropTextFilter,
  stDropWordGenerator,
  stDropMigrator,
  stDropTable,
  stDropView,
  stDropIndex,
  stDropTrigger,
  stDropFunction,
  stDropProcedure,
  stAlterDatabase,
  stAlterUser,
  stAlterRole,
  stAlterJob,
  stAlterStore,
  stAlterModule,
  stAlterTextFilter,
  stAlterWordGenerator,
  stAlterMigrator,
  stAlterTable,
  stAlterView,
  stAlterIndex,
  stAlterTrigger,
  stAlterFunction,
  stAlterProcedure,
  stRenameDatabase,
  stRenameUser,
  stRenameRole,
  stRenameJob,
  stRenameStore,
  stRenameModule,
  stRenameTextFilter,
  stRenameWordGenerator,
  stRenameMigrator,
  stRenameTable,
  stRenameView,
  stRenameIndex,
  stRenameTrigger,
  stRenameFunction,
  stRenameProcedure,
  stGrant,
  stRevoke,
  stRepairTable,
  stVerifyTable,
  stOptimizeTable,
  stEmptyTable,
  stExportTable,
  stImportTable,
  stSetBackupsStore,
  stBackupDatabase,
  stRestoreDatabase,
  stSetUpdatesStore,
  stSaveDatabaseUpdates,
  stLoadDatabaseUpdates,
  stPublishDatabase,
  stUnpublishDatabase,
  stMigrateDatabase,
  stDisconnectServerSession,
  stRemoveServerSession,
  stSetFilesStore,
  stCopyFile,
  stRenameFile,
  stDeleteFile,
  stSetInformationCollate,
  stCompareDatabase,
  stScript,
  stCall,
};

// The kind of statement, from its leading words only.
TVODSQLStatementType GetSQLStatementType(std::u16string_view SQL);

// Database.Schema.Table.Column, leaving out what is empty; without a
// database the schema is left out when it is the default one.
std::u16string BuildQualifiedName(std::u16string_view Database, std::u16string_view Schema, std::u16string_view Table,
                                  std::u16string_view Column, std::u16string_view DefaultSchema);
// Cuts at each "." (no quoting) and assigns the parts from the right.
void SplitQualifiedName(std::u16string_view Text, std::u16string& Database, std::u16string& Schema,
                        std::u16string& Table, std::u16string& Column);
