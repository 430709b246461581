/*
 * Carries out the administrative SQL statements: backup and restore, publishing, update files,
 * table maintenance, import and export, store files, migration and comparison.
 * FillAdminStatementTables ties token operators to the Statement handlers, which turn parsed
 * arguments into options and call the admin services inside Logged, so that failures reach the
 * log. The local services look up databases and stores through the session, make their checks, and
 * use Reported for status messages and RunFinally to give back what they opened. A handler's
 * outcome goes into the context's StatementResult.
 */
#include "engine/execution/admin_statements.h"

#include <algorithm>
#include <memory>

#include "engine/catalog/databases.h"
#include "engine/catalog/stores.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/vod_config.h"
#include "engine/execution/local_expr_evaluator.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/file_manager.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/admin_support.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"
#include "engine/managers/local_store_manager.h"
#include "engine/managers/run_finally.h"
#include "engine/managers/table_maintenance.h"
#include "engine/storage/table_manager.h"

namespace {

// The word forms the status messages need: Verb opens the starting message, Participle goes into
// the success message, and Noun into the one for work that did not complete.
struct TFamily {
  const char16_t* Verb;
  const char16_t* Noun;
  const char16_t* Participle;
};

// These values index kFamilies, so the two lists must keep the same order: fmImport is 6 and must
// meet the row with "Importing". A new family needs an entry at the same place in both.
enum : int32_t { fmBackup, fmRestore, fmPublish, fmUnpublish, fmSaveUpdates, fmLoadUpdates, fmImport, fmExport,
                 fmCopyFile, fmRenameFile, fmDeleteFile };

constexpr TFamily kFamilies[] = {
    {u"Backing up", u"back up", u"backed up"},
    {u"Restoring", u"restore", u"restored"},
    {u"Publishing", u"publish", u"published"},
    {u"Unpublishing", u"unpublish", u"unpublished"},
    {u"Saving updates for", u"updates save", u"saved"},
    {u"Loading updates for", u"updates load", u"loaded"},
    {u"Importing", u"import", u"imported"},
    {u"Exporting", u"export", u"exported"},
    {u"Copying", u"copy", u"copied"},
    {u"Renaming", u"rename", u"renamed"},
    {u"Deleting", u"deletion", u"deleted"},
};

// Step 0 announces the work, 1 reports success and other values report that it did not complete.
// With the type name "table" and the name Stock, fmExport gives "Exporting the table Stock..."
// and, for step 2, "The export of the table Stock did not complete".
void ObjectStatus(TVODLocalSessionManager& Session, int32_t Family, int32_t Step, const std::u16string& TypeName,
                  const std::u16string& Name) {
  const TFamily& F = kFamilies[Family];
  if (Step == 0)
    Session.StatusMessage(FormatEngineText(u"%s the %s %s...", {F.Verb, TypeName, Name}), false);
  else if (Step == 1)
    Session.StatusMessage(FormatEngineText(u"The %s %s was %s successfully", {TypeName, Name, F.Participle}), false);
  else
    Session.StatusMessage(FormatEngineText(u"The %s of the %s %s did not complete", {F.Noun, TypeName, Name}), false);
}

// Same steps as ObjectStatus, but naming a file and its store. The argument order changes with the
// step because the texts put the words in different places: the participle comes last on success,
// while the noun comes first on failure.
void FileStatus(TVODLocalSessionManager& Session, int32_t Family, int32_t Step, const std::u16string& FileName,
                TVODStore& Store) {
  const TFamily& F = kFamilies[Family];
  const std::u16string Type = Store.GetTypeName();
  if (Step == 0)
    Session.StatusMessage(FormatEngineText(u"%s the file %s in the %s %s...", {F.Verb, FileName, Type, Store.Name()}),
                          false);
  else if (Step == 1)
    Session.StatusMessage(
        FormatEngineText(u"The file %s in the %s %s was %s successfully", {FileName, Type, Store.Name(), F.Participle}),
        false);
  else
    Session.StatusMessage(
        FormatEngineText(u"The %s of the file %s in the %s %s did not complete", {F.Noun, FileName, Type, Store.Name()}),
        false);
}

// Runs Work between the status messages of a family: success or "did not
// complete" from its answer, "did not complete" and the error on a failure.
bool Reported(const std::function<void(int32_t)>& Status, const std::function<bool()>& Work) {
  // Sent outside the try, so a failure in announcing the work is not followed by a "did not
  // complete" message.
  Status(0);
  bool Result = false;
  try {
    Result = Work();
  } catch (...) {
    Status(2);
    throw;
  }
  // A false answer is not an error: it gives the "did not complete" message without an exception,
  // as when a transfer was stopped partway.
  Status(Result ? 1 : 2);
  return Result;
}

}  // namespace

// ================================================ the local session's side

TVODLocalDatabaseManager& TVODLocalAdminServices::FindDatabase(const std::u16string& DatabaseName) {
  TVODDatabaseContainer* Database = nullptr;
  // The read begins before RunFinally, so EndRead is not called for a read that failed to begin.
  FSession.ConfigManager()->BeginRead();
  RunFinally(
      [&] {
        auto* Databases = static_cast<TVODPrivilegedConfigObjects*>(FSession.Config()->Databases());
        Database = static_cast<TVODDatabaseContainer*>(Databases->FindByName(DatabaseName, FSession.CurrentUser(), true));
      },
      [&] { FSession.ConfigManager()->EndRead(); });
  // Asked for after EndRead, so this call does not run inside the configuration read.
  return *FSession.GetDatabaseManager(*Database);
}

// The common frame of the operations on a whole database. The lookup comes before the first status
// message, so a failure there sends none. CheckSystemObject runs inside the reported work, so a
// failure in it is announced as incomplete before it goes on to the caller.
bool TVODLocalAdminServices::DatabaseWide(const std::u16string& DatabaseName, int32_t Family,
                                          const std::function<bool(TVODLocalDatabaseManager&)>& Work) {
  TVODLocalDatabaseManager& Database = FindDatabase(DatabaseName);
  TVODDatabaseContainer& Entry = *Database.Database();
  return Reported([&](int32_t Step) { ObjectStatus(FSession, Family, Step, Entry.GetTypeName(), Entry.Name()); },
                  [&] {
                    Entry.CheckSystemObject();
                    return Work(Database);
                  });
}

bool TVODLocalAdminServices::BackupDatabase(const std::u16string& DatabaseName, const TVODBackupOptions& Options) {
  // The leading :: picks the free function; a plain BackupDatabase would find this member instead.
  // The same holds for the other services below that share a name with a free function.
  return DatabaseWide(DatabaseName, fmBackup, [&](TVODLocalDatabaseManager& D) { return ::BackupDatabase(D, Options); });
}

bool TVODLocalAdminServices::RestoreDatabase(const std::u16string& DatabaseName, const TVODRestoreOptions& Options) {
  return DatabaseWide(DatabaseName, fmRestore,
                      [&](TVODLocalDatabaseManager& D) { return ::RestoreDatabase(D, Options); });
}

bool TVODLocalAdminServices::PublishDatabase(const std::u16string& DatabaseName,
                                             const std::vector<std::u16string>& Tables, int32_t PublishBy) {
  return DatabaseWide(DatabaseName, fmPublish,
                      [&](TVODLocalDatabaseManager& D) { return PublishTables(D, Tables, PublishBy); });
}

bool TVODLocalAdminServices::UnpublishDatabase(const std::u16string& DatabaseName,
                                               const std::vector<std::u16string>& Tables) {
  return DatabaseWide(DatabaseName, fmUnpublish, [&](TVODLocalDatabaseManager& D) { return UnpublishTables(D, Tables); });
}

bool TVODLocalAdminServices::SaveUpdates(const std::u16string& DatabaseName, const TVODSaveUpdatesOptions& Options) {
  return DatabaseWide(DatabaseName, fmSaveUpdates,
                      [&](TVODLocalDatabaseManager& D) { return ::SaveUpdates(D, Options); });
}

bool TVODLocalAdminServices::LoadUpdates(const std::u16string& DatabaseName, const TVODLoadUpdatesOptions& Options) {
  return DatabaseWide(DatabaseName, fmLoadUpdates,
                      [&](TVODLocalDatabaseManager& D) { return ::LoadUpdates(D, Options); });
}

// The default for services that do not override it: the call raises instead of quietly doing
// nothing.
void TVODAdminServices::LoadUpdatesIntoTable(const std::u16string&, const TVODLoadUpdatesOptions&,
                                             const std::u16string&) {
  TVODLocalExprEvaluator::RaiseNotExecutable(nullptr);
}

// Unlike LoadUpdates, this sends no status messages from here and has no answer to return, so a
// caller learns of trouble through an exception.
void TVODLocalAdminServices::LoadUpdatesIntoTable(const std::u16string& DatabaseName,
                                                  const TVODLoadUpdatesOptions& Options,
                                                  const std::u16string& TableName) {
  TVODLocalDatabaseManager& Database = FindDatabase(DatabaseName);
  TVODVirtualTableManager* Opened = Database.OpenSchemaObject(u"", TableName, false);
  if (Opened == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(nullptr);
  RunFinally(
      [&] {
        auto* Target = dynamic_cast<TVODTableManager*>(Opened);
        // OpenSchemaObject may give another kind of virtual table, and the updates need a
        // TVODTableManager. Raised inside RunFinally, so the object already opened is still
        // closed.
        if (Target == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(nullptr);
        ::LoadUpdatesIntoTable(Database, Options, *Target);
      },
      [&] { Opened->Close(false, true, true); });
}

// The table statements work on the database the statement runs in, which
// the session has open; the database manager reports their status.
bool TVODLocalAdminServices::VerifyTable(const std::u16string& DatabaseName, const std::u16string& TableName,
                                         bool StructureOnly) {
  return ::VerifyTable(FindDatabase(DatabaseName), TableName, StructureOnly);
}

bool TVODLocalAdminServices::RepairTable(const std::u16string& DatabaseName, const std::u16string& TableName,
                                         bool StructureOnly, int64_t& RowsLost) {
  TVODRepairRows Rows;
  const bool Found = ::RepairTable(FindDatabase(DatabaseName), TableName, StructureOnly, &Rows);
  // Filled in whether or not Found is true; if the repair raises, the caller's variable keeps its
  // old value.
  RowsLost = Rows.Lost();
  return Found;
}

bool TVODLocalAdminServices::OptimizeTable(const std::u16string& DatabaseName, const std::u16string& TableName,
                                           const std::u16string& IndexName) {
  return ::OptimizeTable(FindDatabase(DatabaseName), TableName, IndexName);
}

bool TVODLocalAdminServices::ImportTable(const std::u16string& DatabaseName, const std::u16string& SchemaName,
                                         const std::u16string& TableName, const std::u16string& FileName,
                                         const std::u16string& StoreName, const TVODTextFileOptions& Options) {
  return Transfer(DatabaseName, SchemaName, TableName, FileName, StoreName, Options, true);
}

bool TVODLocalAdminServices::ExportTable(const std::u16string& DatabaseName, const std::u16string& SchemaName,
                                         const std::u16string& TableName, const std::u16string& FileName,
                                         const std::u16string& StoreName, const TVODTextFileOptions& Options) {
  return Transfer(DatabaseName, SchemaName, TableName, FileName, StoreName, Options, false);
}

// Both directions share this path. Resources are nested: the store is opened first and closed
// last, with the table inside it and the store file and cursor innermost. Completed is a captured
// local because the outer lambdas return nothing; it stays false when the cursor reports that it
// stopped early.
bool TVODLocalAdminServices::Transfer(const std::u16string& DatabaseName, const std::u16string& SchemaName,
                                      const std::u16string& TableName, const std::u16string& FileName,
                                      const std::u16string& StoreName, const TVODTextFileOptions& Options,
                                      bool Import) {
  TVODLocalDatabaseManager& Database = FindDatabase(DatabaseName);
  const std::u16string Text = FormatEngineText(Import ? u"IMPORT TABLE %s" : u"EXPORT TABLE %s", {TableName});
  // Checked before the store is opened, so a closed database leaves nothing to undo.
  Database.CheckOpen(Text);
  bool Completed = false;
  TVODLocalStoreManager& Store = OpenLocalStore(FSession, StoreName);
  RunFinally(
      [&] {
        TVODVirtualTableManager* Opened = Database.OpenSchemaObject(SchemaName, TableName, false);
        if (Opened == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(nullptr);
        TVODVirtualTableManager& Manager = *Opened;
        RunFinally(
            [&] {
              TVODVirtualTable& Table = Manager.VirtualTable();
              if (Import) {
                // Refused before the file is read.
                if (!Table.SystemObject()) Manager.CheckReadOnly(FormatEngineText(u"IMPORT TABLE %s", {Table.Name()}));
              }
              // System users skip this check; for others it applies to import and export alike.
              if (!FSession.IsSystemUser()) Table.CheckSystemObject();
              Reported(
                  [&](int32_t Step) {
                    ObjectStatus(FSession, Import ? fmImport : fmExport, Step, Table.GetTypeName(), Table.Name());
                  },
                  [&] {
                    // Begun outside the try below: if the store file cannot be opened, there is
                    // nothing to cancel.
                    if (Import)
                      Store.BeginReadFile(FileName);
                    else
                      Store.BeginWriteFile(FileName);
                    try {
                      // Owned inside the try, so the cursor is destroyed before the store file is
                      // ended or cancelled, on success as well as on failure.
                      std::unique_ptr<TVODLocalCursor> Cursor =
                          OpenLocalCursor(Manager, nullptr, Table.Name(), !Import, true, false);
                      Completed = Import ? Cursor->ImportFrom(*Store.FileStream(), FileName, Options)
                                         : Cursor->ExportTo(*Store.FileStream(), FileName, Options);
                    } catch (...) {
                      try {
                        if (Import)
                          Store.CancelReadFile();
                        else
                          Store.CancelWriteFile();
                      } catch (...) {
                        // The transfer's own failure is on its way; a store
                        // file that will not cancel is closed with the store.
                        NoteDroppedError("TVODLocalAdminServices::Transfer");
                      }
                      // The inner handler has finished by now, so this rethrows the transfer's
                      // exception and not one raised by the cancel.
                      throw;
                    }
                    if (Import) {
                      // A stopped import ends its read normally too, because the file was just
                      // being read and needs no undoing.
                      Store.EndReadFile();
                    } else if (Completed) {
                      Store.EndWriteFile();
                    } else {
                      // A stopped export leaves no file.
                      Store.CancelWriteFile();
                    }
                    // False makes Reported send the "did not complete" message for a transfer that
                    // was stopped.
                    return Completed;
                  });
            },
            [&] { Manager.Close(false, true, true); });
      },
      [&] { CloseLocalStore(FSession, Store); });
  return Completed;
}

bool TVODLocalAdminServices::CopyStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                                           const std::u16string& NewFileName, const std::u16string& DestStoreName) {
  const std::u16string Text = FormatEngineText(u"COPY FILE %s", {FileName});
  FSession.CheckLoggedIn(Text);
  TVODLocalStoreManager& Source = OpenLocalStore(FSession, StoreName);
  bool Completed = false;
  RunFinally(
      [&] {
        // No destination, or the same store name in another case, such as Main and MAIN, means a
        // copy within one store. The store then does it in one call, without the piecewise loop
        // and status messages used between two stores.
        if (DestStoreName.empty() || SameNameIgnoringCase(DestStoreName, StoreName)) {
          FSession.CheckConfigPrivilege(*Source.Store(), kPrivilegeCreate, Text);
          Source.CopyFile(FileName, NewFileName);
          Completed = true;
          return;
        }
        TVODLocalStoreManager& Dest = OpenLocalStore(FSession, DestStoreName);
        RunFinally(
            [&] {
              // The create right is asked of the store that receives the file, before the first
              // status message and before either file is begun.
              FSession.CheckConfigPrivilege(*Dest.Store(), kPrivilegeCreate, Text);
              Completed = Reported(
                  [&](int32_t Step) { FileStatus(FSession, fmCopyFile, Step, FileName, *Source.Store()); },
                  [&] {
                    // The size given here bounds the copy loop and is the base of the progress
                    // percentage.
                    const int64_t Size = Source.BeginReadFile(FileName);
                    bool Continue = true;
                    try {
                      Dest.BeginWriteFile(NewFileName);
                      // Started before RunFinally, so EndProgress runs just when the progress was
                      // started.
                      FSession.StartProgress();
                      RunFinally(
                          [&] {
                            TVODMemoryStream Piece(FSession.CharacterSet());
                            int64_t Done = 0;
                            // The file goes over in pieces of at most 65536 bytes. With full
                            // reads, 150000 bytes go as 65536, 65536 and 18928, reporting 43, 87
                            // and 100 percent. An empty file skips the loop, so the division by
                            // Size does not meet a zero.
                            while (Continue && Done < Size) {
                              // One memory stream serves for the pieces, so it is emptied first;
                              // otherwise a short last piece would leave bytes of the one before
                              // behind it.
                              Piece.SetSize(0);
                              Piece.SetPosition(0);
                              const int32_t Got = Source.ReadFile(
                                  Piece, static_cast<int32_t>(std::min<int64_t>(65536, Size - Done)));
                              // A read that brings nothing before Size is reached counts as an
                              // error; Done would stand still and the loop would not end.
                              if (Got <= 0) FSession.StoreFileReadError(StoreName, FileName);
                              Done += Got;
                              // Done is 64 bits wide, so the multiplication does not overflow for
                              // files beyond 2 GB, and the narrowed result is a percentage. A
                              // false answer ends the loop after the current piece has been
                              // written.
                              Continue = FSession.CheckProgressInterval(static_cast<int32_t>(Done * 100 / Size));
                              // The read filled the stream, so it is rewound for the write to take
                              // the piece from its start.
                              Piece.SetPosition(0);
                              if (Dest.WriteFile(Piece, Got) != Got) FSession.StoreFileWriteError(DestStoreName, NewFileName);
                            }
                          },
                          [&] { FSession.EndProgress(); });
                    } catch (...) {
                      try {
                        Dest.CancelWriteFile();
                        Source.CancelReadFile();
                      } catch (...) {
                        // The copy's own failure is on its way; a store file
                        // that will not cancel is closed with the store.
                        NoteDroppedError("TVODLocalAdminServices::CopyStoreFile");
                      }
                      throw;
                    }
                    Source.EndReadFile();
                    // A copy stopped by the progress check cancels the destination, so the partial
                    // file is not finished as if it were whole. The source was just read and is
                    // ended the same way in both cases.
                    if (Continue)
                      Dest.EndWriteFile();
                    else
                      Dest.CancelWriteFile();
                    return Continue;
                  });
            },
            [&] { CloseLocalStore(FSession, Dest); });
      },
      [&] { CloseLocalStore(FSession, Source); });
  return Completed;
}

void TVODLocalAdminServices::RenameStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                                             const std::u16string& NewFileName) {
  const std::u16string Text = FormatEngineText(u"RENAME FILE %s", {FileName});
  FSession.CheckLoggedIn(Text);
  TVODLocalStoreManager& Store = OpenLocalStore(FSession, StoreName);
  RunFinally(
      [&] {
        // Renaming needs the alter right on the store. The check stands before Reported, so a
        // refusal sends no status message, unlike the system object check in DatabaseWide.
        FSession.CheckConfigPrivilege(*Store.Store(), kPrivilegeAlter, Text);
        Reported([&](int32_t Step) { FileStatus(FSession, fmRenameFile, Step, FileName, *Store.Store()); },
                 [&] {
                   Store.RenameFile(FileName, NewFileName);
                   // RenameFile gives no answer to pass on, so getting this far without an
                   // exception counts as success.
                   return true;
                 });
      },
      [&] { CloseLocalStore(FSession, Store); });
}

void TVODLocalAdminServices::DeleteStoreFile(const std::u16string& StoreName, const std::u16string& FileName) {
  const std::u16string Text = FormatEngineText(u"DELETE FILE %s", {FileName});
  FSession.CheckLoggedIn(Text);
  TVODLocalStoreManager& Store = OpenLocalStore(FSession, StoreName);
  RunFinally(
      [&] {
        // Deleting a file asks for the drop right on its store, again ahead of the first status
        // message.
        FSession.CheckConfigPrivilege(*Store.Store(), kPrivilegeDrop, Text);
        Reported([&](int32_t Step) { FileStatus(FSession, fmDeleteFile, Step, FileName, *Store.Store()); },
                 [&] {
                   Store.DeleteFile(FileName);
                   return true;
                 });
      },
      [&] { CloseLocalStore(FSession, Store); });
}

bool TVODLocalAdminServices::MigrateDatabase(const std::u16string& DatabaseName, const TVODMigrateOptions& Options) {
  // A copy, because Options is const and the parameter callback may have to be added.
  TVODMigrateOptions Given = Options;
  // Parameters given in the statement win. The session's stored ones are used just when the
  // statement gave none and the stored migrator name matches this one, ignoring case.
  if (!Given.AssignParams && !FSession.Migrator().empty() &&
      SameTextIgnoreCase(FSession.Migrator(), Given.MigratorName)) {
    TVODLocalSessionManager* Session = &FSession;
    Given.AssignParams = [Session](TVODParamValues& Params) { Session->AssignMigratorParams(Params); };
  }
  // The database manager reports the migration's status itself.
  return ::MigrateDatabase(FindDatabase(DatabaseName), Given);
}

bool TVODLocalAdminServices::CompareDatabases(const std::u16string& DatabaseName, const std::u16string& TargetName,
                                              const std::u16string& StatementTerminator) {
  TVODLocalDatabaseManager& Source = FindDatabase(DatabaseName);
  TVODLocalDatabaseManager& Target = FindDatabase(TargetName);
  TVODDatabaseContainer& A = *Source.Database();
  TVODDatabaseContainer& B = *Target.Database();
  // ObjectStatus can name one object, while these messages name two, so the comparison brings its
  // own three texts. The step numbers are the ones Reported sends.
  const auto Status = [&](int32_t Step) {
    if (Step == 0)
      FSession.StatusMessage(FormatEngineText(u"%s the %s %s to the %s %s...",
                                              {u"Comparing", A.GetTypeName(), A.Name(), B.GetTypeName(), B.Name()}),
                             false);
    else if (Step == 1)
      FSession.StatusMessage(FormatEngineText(u"The %s %s was %s successfully to the %s %s",
                                              {A.GetTypeName(), A.Name(), u"compared", B.GetTypeName(), B.Name()}),
                             false);
    else
      FSession.StatusMessage(FormatEngineText(u"The %s of the %s %s to the %s %s did not complete",
                                              {u"comparison", A.GetTypeName(), A.Name(), B.GetTypeName(), B.Name()}),
                             false);
  };
  return Reported(Status, [&] {
    // Both databases are checked inside the reported work, so a failure for either one is
    // announced as an incomplete comparison.
    A.CheckSystemObject();
    B.CheckSystemObject();
    return CompareDatabase(Source, Target, StatementTerminator);
  });
}

// This and LogFailure do nothing by default, so the handlers can call them without asking whether
// the services keep a log.
void TVODAdminServices::LogInformation(int32_t, const std::u16string&) {}

void TVODAdminServices::LogFailure(const std::exception&, int32_t) {}

void TVODLocalAdminServices::LogInformation(int32_t FunctionCode, const std::u16string& Description) {
  FSession.LogEvent(lcInformation, FunctionCode, Description, 0);
}

void TVODLocalAdminServices::LogFailure(const std::exception& Error, int32_t FunctionCode) {
  FSession.LogException(Error, FunctionCode);
}

// ============================================================ the handlers

namespace {

// Gives null for a null token, for an index past the last argument and for an empty slot, so
// handlers can treat a left-out clause and a short argument list alike. The index must not be
// negative.
TVODExprToken* Arg(const TVODExprToken* Token, int32_t I) {
  return Token != nullptr && I < Token->NumArguments() ? Token->Argument(I) : nullptr;
}

// Null entries are skipped, so the result can be shorter than the list. A missing list gives an
// empty vector, which TablesText writes as "All Tables".
std::vector<std::u16string> NamesOf(const TVODExprToken* List) {
  std::vector<std::u16string> Names;
  for (int32_t I = 0; List != nullptr && I < List->NumArguments(); ++I)
    if (TVODExprToken* T = List->Argument(I)) Names.push_back(T->Name);
  return Names;
}

// A left-out clause reads as an empty name, which the services receive as it is.
std::u16string NameOf(const TVODExprToken* Token) { return Token != nullptr ? Token->Name : std::u16string(); }

// Function codes under which the statements log (what they did and why
// they failed).
enum : int32_t {
  kCodeCompare = 36,
  kCodeBackup = 51,
  kCodeRestore = 53,
  kCodeMigrate = 54,
  kCodePublish = 55,
  kCodeUnpublish = 56,
  kCodeSaveUpdates = 57,
  kCodeLoadUpdates = 59,
  kCodeVerify = 119,
  kCodeRepair = 124,
  kCodeOptimize = 125,
  kCodeImport = 126,
  kCodeExport = 127,
  kCodeCopyFile = 410,
  kCodeRenameFile = 411,
  kCodeDeleteFile = 412,
};

// Runs a handler's work; a failure goes to the session's log under Code
// and is raised again unchanged.
template <typename Fn>
void Logged(TVODAdminServices& Services, int32_t Code, Fn&& Work) {
  try {
    Work();
  } catch (const std::exception& Error) {
    // Logged before the rethrow, so the entry exists whatever the caller does with the error.
    // Exceptions not derived from std::exception pass by without an entry.
    Services.LogFailure(Error, Code);
    throw;
  }
}

// The tables of a statement as its log event names them.
std::u16string TablesText(const std::vector<std::u16string>& Tables) {
  if (Tables.empty()) return u"All Tables";
  std::u16string Text;
  for (const std::u16string& Name : Tables) {
    // The separator goes in front of a name once there is text, so Stock and Orders give "Stock,
    // Orders" with no trailing comma.
    if (!Text.empty()) Text += u", ";
    Text += Name;
  }
  return Text;
}

const char16_t* YesNo(bool Value) { return Value ? u"Yes" : u"No"; }

}  // namespace

// The handlers call this before they read an argument, so an evaluator without admin services
// stops before anything is evaluated or logged.
TVODAdminServices& TVODLocalExprEvaluator::Admin(TVODExprToken* Token) {
  if (AdminServices == nullptr) RaiseNotExecutable(Token);
  return *AdminServices;
}

std::u16string TVODLocalExprEvaluator::AdminText(TVODExprToken* Token) {
  if (Token == nullptr) return {};
  // The clause is an expression, so its value must be computed before Value() is read. A missing
  // clause gives empty text without evaluating anything.
  EvaluateToken(Token);
  return Token->Value()->AsString();
}

// Default stands for a left-out clause alone; a clause that is present gives its own value, even
// 0.
int32_t TVODLocalExprEvaluator::AdminInteger(TVODExprToken* Token, int32_t Default) {
  if (Token == nullptr) return Default;
  EvaluateToken(Token);
  return Token->Value()->AsInteger();
}

// The database the statement acts on: the context's current one, which a
// USE in a script may have made another than the statement's own.
std::u16string TVODLocalExprEvaluator::AdminDatabaseName(TVODExprToken* Token) {
  TVODExecutionDatabase* Current = Ctx().CurrentDatabaseManager;
  // Without a current database the statement's own one is used. If there is none either, the error
  // carries the line and column of the token.
  if (Current == nullptr) Current = Ctx().DatabaseManager;
  if (Current == nullptr)
    throw EVODException(vod_error::Statement,
                        FormatEngineText(u"An error occurred with the statement at line %s and column %s (%s)",
                                         {IntToText(Token->Line), IntToText(Token->Col), u"No database is open"}));
  return Current->GetName();
}

// Shows the pattern of the database handlers: names are taken from the tokens, expressions are
// evaluated, and the service's answer goes into StatementResult. The information entry is written
// afterwards even if that answer is false, since a false answer is not a failure; an exception
// skips it and is logged by Logged. The handler returns null because the statement has no value
// token.
TVODExprToken* TVODLocalExprEvaluator::StatementBackup(TVODExprToken* Token) {
  TVODAdminServices& Services = Admin(Token);
  Logged(Services, kCodeBackup, [&] {
    TVODBackupOptions O;
    const std::u16string Database = NameOf(Arg(Token, backup_slot::Database));
    O.BackupName = NameOf(Arg(Token, backup_slot::Backup));
    O.StoreName = NameOf(Arg(Token, backup_slot::Store));
    O.Tables = NamesOf(Arg(Token, backup_slot::Tables));
    O.Description = AdminText(Arg(Token, backup_slot::Description));
    // Without the clause the level passed on is 6.
    O.Compression = AdminInteger(Arg(Token, backup_slot::Compression), 6);
    // The switch clauses count by their presence; their content is not looked at.
    O.IncludeCatalog = Arg(Token, backup_slot::IncludeCatalog) != nullptr;
    O.CatalogOnly = Arg(Token, backup_slot::CatalogOnly) != nullptr;
    // The clause is worded as an exclusion, so updates are included when it is absent. The log
    // text turns the flag round again and writes "Yes" when they were excluded.
    O.IncludeUpdates = Arg(Token, backup_slot::ExcludePublishedUpdates) == nullptr;
    Ctx().StatementResult = Services.BackupDatabase(Database, O);
    Services.LogInformation(
        kCodeBackup,
        FormatEngineText(u"Database: %s Backup Name: %s Destination: %s Tables: %s Description: %s Compression: %s "
                         u"Catalog Included: %s Published Updates Excluded: %s",
                         {Database, O.BackupName, O.StoreName, TablesText(O.Tables), O.Description,
                          IntToText(O.Compression), YesNo(O.IncludeCatalog), YesNo(!O.IncludeUpdates)}));
  });
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::StatementRestore(TVODExprToken* Token) {
  TVODAdminServices& Services = Admin(Token);
  Logged(Services, kCodeRestore, [&] {
    TVODRestoreOptions O;
    const std::u16string Database = NameOf(Arg(Token, restore_slot::Database));
    O.BackupName = NameOf(Arg(Token, restore_slot::Backup));
    O.StoreName = NameOf(Arg(Token, restore_slot::Store));
    O.Tables = NamesOf(Arg(Token, restore_slot::Tables));
    // A statement without these clauses passes false for the three flags.
    O.RestoreCatalog = Arg(Token, restore_slot::IncludeCatalog) != nullptr;
    O.CatalogOnly = Arg(Token, restore_slot::CatalogOnly) != nullptr;
    O.ResetPublishedTables = Arg(Token, restore_slot::ResetPublishedTables) != nullptr;
    Ctx().StatementResult = Services.RestoreDatabase(Database, O);
    Services.LogInformation(
        kCodeRestore,
        FormatEngineText(u"Database: %s Backup Name: %s Destination: %s Tables: %s Catalog Included: %s "
                         u"Published Tables Reset: %s",
                         {Database, O.BackupName, O.StoreName, TablesText(O.Tables), YesNo(O.RestoreCatalog),
                          YesNo(O.ResetPublishedTables)}));
  });
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::StatementPublish(TVODExprToken* Token) {
  TVODAdminServices& Services = Admin(Token);
  Logged(Services, kCodePublish, [&] {
    const std::u16string Database = NameOf(Arg(Token, 0));
    const std::vector<std::u16string> Tables = NamesOf(Arg(Token, 1));
    TVODExprToken* By = Arg(Token, 2);
    // The third argument carries its choice in TokenID and not in a name; 0 is passed when the
    // clause is absent.
    Ctx().StatementResult = Services.PublishDatabase(Database, Tables, By != nullptr ? By->TokenID : 0);
    Services.LogInformation(kCodePublish, FormatEngineText(u"Database: %s Tables: %s", {Database, TablesText(Tables)}));
  });
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::StatementUnpublish(TVODExprToken* Token) {
  TVODAdminServices& Services = Admin(Token);
  Logged(Services, kCodeUnpublish, [&] {
    const std::u16string Database = NameOf(Arg(Token, 0));
    const std::vector<std::u16string> Tables = NamesOf(Arg(Token, 1));
    // An empty table list is passed on unchanged, and the log entry below writes it as "All
    // Tables".
    Ctx().StatementResult = Services.UnpublishDatabase(Database, Tables);
    Services.LogInformation(kCodeUnpublish,
                            FormatEngineText(u"Database: %s Tables: %s", {Database, TablesText(Tables)}));
  });
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::StatementSaveUpdates(TVODExprToken* Token) {
  TVODAdminServices& Services = Admin(Token);
  Logged(Services, kCodeSaveUpdates, [&] {
    TVODSaveUpdatesOptions O;
    const std::u16string Database = NameOf(Arg(Token, save_updates_slot::Database));
    O.UpdatesName = NameOf(Arg(Token, save_updates_slot::Updates));
    O.StoreName = NameOf(Arg(Token, save_updates_slot::Store));
    O.Tables = NamesOf(Arg(Token, save_updates_slot::Tables));
    // Description and compression are expressions and are evaluated here, while the names above
    // are taken from the tokens as parsed.
    O.Description = AdminText(Arg(Token, save_updates_slot::Description));
    O.Compression = AdminInteger(Arg(Token, save_updates_slot::Compression), 6);
    O.OnlyIfNotEmpty = Arg(Token, save_updates_slot::IfNotEmpty) != nullptr;
    Ctx().StatementResult = Services.SaveUpdates(Database, O);
    Services.LogInformation(
        kCodeSaveUpdates,
        FormatEngineText(u"Database: %s Updates Name: %s Destination: %s Tables: %s Description: %s Compression: %s",
                         {Database, O.UpdatesName, O.StoreName, TablesText(O.Tables), O.Description,
                          IntToText(O.Compression)}));
  });
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::StatementLoadUpdates(TVODExprToken* Token) {
  TVODAdminServices& Services = Admin(Token);
  Logged(Services, kCodeLoadUpdates, [&] {
    TVODLoadUpdatesOptions O;
    const std::u16string Database = NameOf(Arg(Token, load_updates_slot::Database));
    O.UpdatesName = NameOf(Arg(Token, load_updates_slot::Updates));
    O.StoreName = NameOf(Arg(Token, load_updates_slot::Store));
    O.Tables = NamesOf(Arg(Token, load_updates_slot::Tables));
    // Both switches stay off unless their clause is present.
    O.IgnoreMissingUpdates = Arg(Token, load_updates_slot::IgnoreMissing) != nullptr;
    O.NoTriggers = Arg(Token, load_updates_slot::DisableTriggers) != nullptr;
    Ctx().StatementResult = Services.LoadUpdates(Database, O);
    Services.LogInformation(kCodeLoadUpdates,
                            FormatEngineText(u"Database: %s Updates Name: %s Destination: %s Tables: %s",
                                             {Database, O.UpdatesName, O.StoreName, TablesText(O.Tables)}));
  });
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::StatementTableMaintenance(TVODExprToken* Token) {
  TVODAdminServices& Services = Admin(Token);
  // Two operators are tested and the rest count as optimizing, just as in the switch below. That
  // holds because the handler is registered for three operators; a fourth would need its own case
  // in both places.
  const int32_t Code = Token->TokenOperator == toVERIFYTABLE   ? kCodeVerify
                       : Token->TokenOperator == toREPAIRTABLE ? kCodeRepair
                                                               : kCodeOptimize;
  Logged(Services, Code, [&] {
    // These statements do not name a database, so the context decides. The lookup sits inside
    // Logged, so having no open database is logged too.
    const std::u16string Database = AdminDatabaseName(Token);
    const std::u16string Table = NameOf(Arg(Token, 0));
    switch (Token->TokenOperator) {
      case toVERIFYTABLE:
        // For verify and repair, the presence of the second argument asks for the structure alone;
        // for optimize the same slot holds the index name.
        Ctx().StatementResult = Services.VerifyTable(Database, Table, Arg(Token, 1) != nullptr);
        break;
      case toREPAIRTABLE: {
        // The rows it could not recover are the statement's affected rows,
        // for a caller to name.
        int64_t Lost = 0;
        Ctx().StatementResult = Services.RepairTable(Database, Table, Arg(Token, 1) != nullptr, Lost);
        // The count of lost rows has 64 bits and the affected rows 32, so 3000000000 lost rows are
        // given as 2147483647 instead of wrapping round to a negative number.
        Ctx().AffectedRowCount = static_cast<int32_t>(std::min<int64_t>(Lost, INT32_MAX));
        break;
      }
      default:
        Ctx().StatementResult = Services.OptimizeTable(Database, Table, NameOf(Arg(Token, 1)));
        break;
    }
  });
  return nullptr;
}

// Fills the text file options clause by clause, then runs the transfer on the current database or,
// if the table names another, on one opened for this statement. Clauses left out keep the defaults
// that TVODTextFileOptions starts with, except for Headers and MaxRows, which are set here in any
// case.
TVODExprToken* TVODLocalExprEvaluator::StatementTransfer(TVODExprToken* Token) {
  TVODAdminServices& Services = Admin(Token);
  const bool Import = Token->TokenOperator == toIMPORTTABLE;
  Logged(Services, Import ? kCodeImport : kCodeExport, [&] {
    TVODTextFileOptions O;
    O.Columns = NamesOf(Arg(Token, transfer_slot::Columns));
    // The statement's own token carries the file format in its TokenID.
    O.Format = Token->TokenID;
    if (TVODExprToken* Encoding = Arg(Token, transfer_slot::Encoding)) O.Encoding = Encoding->TokenID;
    // Takes one character from a text clause: without the clause the default stays, an empty text
    // gives character 0, and a longer one is cut, so ";," gives ";".
    const auto FirstChar = [&](TVODExprToken* T, char16_t Default) {
      if (T == nullptr) return Default;
      const std::u16string S = AdminText(T);
      return S.empty() ? char16_t{0} : S[0];
    };
    O.DelimiterChar = FirstChar(Arg(Token, transfer_slot::Delimiter), O.DelimiterChar);
    O.QuoteChar = FirstChar(Arg(Token, transfer_slot::Quote), O.QuoteChar);
    if (TVODExprToken* Date = Arg(Token, transfer_slot::DateFormat)) O.DateFormatStr = AdminText(Date);
    if (TVODExprToken* Time = Arg(Token, transfer_slot::TimeFormat)) {
      // The AM and PM texts hang below the time format token as its arguments. Either can be
      // missing, and its default then stays.
      if (Arg(Time, 0) != nullptr) O.AMStr = AdminText(Arg(Time, 0));
      if (Arg(Time, 1) != nullptr) O.PMStr = AdminText(Arg(Time, 1));
      O.TimeFormatStr = AdminText(Time);
    }
    O.DecimalChar = FirstChar(Arg(Token, transfer_slot::DecimalChar), O.DecimalChar);
    if (TVODExprToken* Texts = Arg(Token, transfer_slot::BooleanTexts)) {
      // Unlike the AM and PM texts, both are set once the clause is present, so a missing one
      // becomes empty text.
      O.TrueStr = AdminText(Arg(Texts, 0));
      O.FalseStr = AdminText(Arg(Texts, 1));
    }
    O.Headers = Arg(Token, transfer_slot::Headers) != nullptr;
    O.MaxRows = AdminInteger(Arg(Token, transfer_slot::MaxRows), -1);
    TVODExprToken* Table = Arg(Token, transfer_slot::Table);
    const std::u16string File = NameOf(Arg(Token, transfer_slot::File));
    const std::u16string Store = NameOf(Arg(Token, transfer_slot::Store));
    // Shared by both paths below, which differ just in the database name. The table token's
    // SourceName goes in as the schema name.
    const auto Run = [&](const std::u16string& Database) {
      Ctx().StatementResult =
          Import ? Services.ImportTable(Database, Table->SourceName, Table->Name, File, Store, O)
                 : Services.ExportTable(Database, Table->SourceName, Table->Name, File, Store, O);
    };
    if (Table->DatabaseName.empty()) {
      Run(AdminDatabaseName(Token));
      return;
    }
    // A table of another database: that database is opened for this
    // statement and is its current one until the statement ends.
    if (Session == nullptr) RaiseNotExecutable(Token);
    TVODEvaluatorContext& C = Ctx();
    // May be null. It is put back as it was, and AdminDatabaseName then falls back to the
    // statement's own database again.
    TVODExecutionDatabase* Previous = C.CurrentDatabaseManager;
    TVODExecutionDatabase* Opened = Session->OpenDatabase(Table->DatabaseName);
    C.SetCurrentDatabaseManager(Opened);
    try {
      Run(Opened->GetName());
    } catch (...) {
      // Put back before the close, so the context does not point at a database that is being
      // closed. The same order is kept on success.
      C.SetCurrentDatabaseManager(Previous);
      try {
        Opened->Close(false);
      } catch (...) {
        // The statement's own failure is the one reported.
      }
      throw;
    }
    C.SetCurrentDatabaseManager(Previous);
    // Here a failing close is not swallowed: no other error is on its way, so it goes through
    // Logged to the caller.
    Opened->Close(false);
  });
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::StatementStoreFile(TVODExprToken* Token) {
  TVODAdminServices& Services = Admin(Token);
  switch (Token->TokenOperator) {
    case toCOPYFILE:
      Logged(Services, kCodeCopyFile, [&] {
        // A copy can be stopped partway, so its answer is kept; rename and delete give no answer
        // and set true once they return.
        Ctx().StatementResult = Services.CopyStoreFile(
            NameOf(Arg(Token, copy_file_slot::Store)), NameOf(Arg(Token, copy_file_slot::File)),
            NameOf(Arg(Token, copy_file_slot::ToFile)), NameOf(Arg(Token, copy_file_slot::ToStore)));
      });
      break;
    case toRENAMEFILE:
      Logged(Services, kCodeRenameFile, [&] {
        // The parser's slots are file, store and new name, while the service takes the store
        // first, hence the order 1, 0, 2.
        Services.RenameStoreFile(NameOf(Arg(Token, 1)), NameOf(Arg(Token, 0)), NameOf(Arg(Token, 2)));
      });
      // Reached just when nothing was raised, since Logged passes exceptions on.
      Ctx().StatementResult = true;
      break;
    default:
      Logged(Services, kCodeDeleteFile,
             [&] { Services.DeleteStoreFile(NameOf(Arg(Token, 1)), NameOf(Arg(Token, 0))); });
      Ctx().StatementResult = true;
      break;
  }
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::StatementMigrate(TVODExprToken* Token) {
  TVODAdminServices& Services = Admin(Token);
  Logged(Services, kCodeMigrate, [&] {
    TVODMigrateOptions O;
    O.MigratorName = NameOf(Arg(Token, 0));
    O.MigrateData = Arg(Token, 2) != nullptr;
    TVODExprToken* Parameters = Arg(Token, 1);
    // Without USING the values SET MIGRATOR gave the same migrator apply.
    if (Parameters != nullptr && Parameters->NumArguments() > 0) {
      // Runs when the migration asks for its parameters, not here, so the values are evaluated at
      // that moment. It keeps a pointer to the parsed tokens, which must live until
      // MigrateDatabase returns. Setting it also keeps the session's stored values out.
      O.AssignParams = [this, Parameters](TVODParamValues& Params) {
        for (int32_t I = 0; I < Parameters->NumArguments(); ++I) {
          TVODExprToken* Pair = Parameters->Argument(I);
          // A pair needs a name on the left and an expression on the right; an incomplete one is
          // passed over and the others still apply.
          if (Pair == nullptr || Pair->LeftToken() == nullptr || Pair->RightToken() == nullptr) continue;
          // A name the module does not offer has nothing to receive it.
          TVODParamValue* Target = Params.FindByName(Pair->LeftToken()->Name);
          if (Target == nullptr) continue;
          EvaluateToken(Pair->RightToken());
          Target->Assign(*Pair->RightToken()->Value());
        }
      };
    }
    Ctx().StatementResult = Services.MigrateDatabase(AdminDatabaseName(Token), O);
  });
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::StatementCompare(TVODExprToken* Token) {
  TVODAdminServices& Services = Admin(Token);
  Logged(Services, kCodeCompare, [&] {
    // One character ends each generated statement: "!" unless the statement
    // names another.
    std::u16string Terminator = u"!";
    // Longer text is cut to its first character, so "##" gives "#". An empty text stays empty, as
    // substr from position 0 does not throw.
    if (Arg(Token, 2) != nullptr) Terminator = AdminText(Arg(Token, 2)).substr(0, 1);
    // Both names come from the statement itself, so the context's current database plays no part.
    Ctx().StatementResult = Services.CompareDatabases(NameOf(Arg(Token, 0)), NameOf(Arg(Token, 1)), Terminator);
  });
  return nullptr;
}

void TVODLocalExprEvaluator::FillAdminStatementTables() {
  // The table begins at toALTER, so that operator has index 0. An operator registered here must
  // not come before it, or the index would be negative.
  auto Statement = [this](TVODTokenOperator Op, TVODStatementEvaluator H) { FStatementsTable[Op - toALTER] = H; };
  Statement(toBACKUPDB, &TVODLocalExprEvaluator::StatementBackup);
  Statement(toRESTOREDB, &TVODLocalExprEvaluator::StatementRestore);
  Statement(toPUBLISH, &TVODLocalExprEvaluator::StatementPublish);
  Statement(toUNPUBLISH, &TVODLocalExprEvaluator::StatementUnpublish);
  Statement(toSAVEDBUPDATES, &TVODLocalExprEvaluator::StatementSaveUpdates);
  Statement(toLOADDBUPDATES, &TVODLocalExprEvaluator::StatementLoadUpdates);
  // One handler serves the three operators and tells them apart by TokenOperator, as the transfer
  // and store file handlers do below.
  for (TVODTokenOperator Op : {toVERIFYTABLE, toREPAIRTABLE, toOPTIMIZETABLE})
    Statement(Op, &TVODLocalExprEvaluator::StatementTableMaintenance);
  Statement(toIMPORTTABLE, &TVODLocalExprEvaluator::StatementTransfer);
  Statement(toEXPORTTABLE, &TVODLocalExprEvaluator::StatementTransfer);
  for (TVODTokenOperator Op : {toCOPYFILE, toRENAMEFILE, toDELETEFILE})
    Statement(Op, &TVODLocalExprEvaluator::StatementStoreFile);
  Statement(toMIGRATEDB, &TVODLocalExprEvaluator::StatementMigrate);
  Statement(toCOMPAREDB, &TVODLocalExprEvaluator::StatementCompare);
}
