/*
 * Copies a local database's catalog and table files into one backup file in a store, and puts them
 * back from it. BackupDatabase opens the database shared, locks its tables and has WriteBackup
 * write the header, the table data and then the header again with the offsets filled in.
 * RestoreDatabase opens it exclusively, has ReadHeader check the file, loads the backup's catalog
 * when asked and then calls RestoreTables, which chooses its tables from the catalog in force by
 * then. What is opened or locked on the way is released by the second function of a RunFinally, so
 * the releases run in reverse order.
 */
#include "engine/managers/database_backup.h"

#include <algorithm>
#include <cstring>

#include "engine/catalog/catalog.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/file_manager.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/admin_support.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"
#include "engine/managers/local_store_manager.h"
#include "engine/managers/run_finally.h"
#include "engine/managers/store_file_headers.h"
#include "engine/storage/journal.h"
#include "engine/storage/table_manager.h"
#include "engine/storage/table_updates.h"

// Type name, database name and Text fill the three %s in that order. Text goes in as finished
// text, so a caller with arguments of its own formats them first, as RestoreTables does for a
// checksum that differs.
void RaiseBackupError(TVODLocalDatabaseManager& Database, const std::u16string& Text) {
  throw EVODException(vod_error::Backup, FormatEngineText(u"Error backing up the %s %s (%s)",
                                                          {Database.Database()->GetTypeName(), Database.DatabaseName(), Text}));
}

void RaiseRestoreError(TVODLocalDatabaseManager& Database, const std::u16string& Text) {
  throw EVODException(vod_error::Restore, FormatEngineText(u"Error restoring the %s %s (%s)",
                                                           {Database.Database()->GetTypeName(), Database.DatabaseName(), Text}));
}

namespace {

struct TBackupTable {
  // Points at the catalog's table; nothing here deletes it.
  TVODBaseTable* Table;
  TVODBackupTableEntry Entry;
};

// Writes a 4-byte length and then the encoded header from position 0, and leaves the position just
// behind them. WriteBackup relies on both: the first call puts the position where the table data
// starts, the second overwrites the first header in place.
void WriteHeader(TVODLocalDatabaseManager& Database, TVODFileStream& File, const TVODBackupHeader& Header) {
  const std::vector<uint8_t> Bytes = EncodeBackupHeader(Header, Database.SessionManager()->CharacterSet());
  const int32_t Length = static_cast<int32_t>(Bytes.size());
  File.SetPosition(0);
  bool Written = false;
  try {
    // A short write and an EVODException end in the same backup error; the header bytes are not
    // tried when the length did not go out whole.
    Written = File.Write(&Length, 4) == 4 && File.Write(Bytes.data(), Length) == Length;
  } catch (const EVODException&) {
    Written = false;
  }
  if (!Written) RaiseBackupError(Database, u"Error writing the header to the backup");
}

bool WriteBackup(TVODLocalDatabaseManager& Database, TVODLocalStoreManager& Store, const TVODBackupOptions& Options,
                 std::vector<TBackupTable>& Tables, int64_t TimeStamp) {
  TVODLocalSessionManager& Session = *Database.SessionManager();
  // With the name Night the data goes to Night.Tmp, and the name with the session's backup
  // extension is touched only after EndWriteFile.
  const std::u16string TempName = Options.BackupName + u".Tmp";
  Store.BeginWriteFile(TempName);
  try {
    TVODFileStream& File = *Store.FileStream();
    TVODBackupHeader Header;
    Header.Signature.Assign(Session.Settings().SignatureDigest());
    Header.Description = Options.Description;
    Header.DatabaseName = Database.DatabaseName();
    Header.DatabasePath = Database.Database()->SystemObject() ? std::u16string() : Database.Database()->Path();
    Header.TimeStamp = TimeStamp;
    Header.CreatedBy = Session.CurrentUserName();
    Header.Compression = Options.Compression;
    Header.IncludesCatalog = Options.IncludeCatalog;
    if (Options.IncludeCatalog) Header.Catalog = SaveCatalog(Database, true);
    int64_t Total = 0;
    // The sizes are needed before any data is copied: they go into the header, and their sum is
    // the Total against which Backup reports progress.
    for (TBackupTable& T : Tables) {
      WithTable(Database, *T.Table, false, [&](TVODTableManager& Manager) {
        T.Entry.Size = Manager.GetTotalFileSize(Options.IncludeUpdates);
      });
      T.Entry.Name = T.Table->Name();
      T.Entry.CheckSum = T.Table->CheckSum();
      Total += T.Entry.Size;
      Header.Tables.push_back(T.Entry);
    }
    // This first header still has unset offsets and is there to take up its space. The second one
    // must encode to the same length, or it would run into the first table's data; that holds
    // because nothing but the Offset values changes in between.
    WriteHeader(Database, File, Header);
    bool Completed = true;
    Session.StartProgress();
    RunFinally(
        [&] {
          int64_t Current = 0;
          for (size_t i = 0; i < Tables.size() && Completed; ++i) {
            WithTable(Database, *Tables[i].Table, false, [&](TVODTableManager& Manager) {
              // Set in the header's own copy of the entry, which is the one written again below;
              // the entry in Tables keeps no offset.
              Header.Tables[i].Offset = File.GetPosition();
              Completed = TVODTableUpdates(Manager).Backup(File, Total, Current, Options.Compression,
                                                           Options.IncludeUpdates);
            });
          }
        },
        [&] { Session.EndProgress(); });
    if (!Completed) {
      Store.CancelWriteFile();
      return false;
    }
    // Rewriting the header moves the position back to the start of the table data, so the end is
    // noted here and set again before the file is finished.
    const int64_t End = File.GetPosition();
    WriteHeader(Database, File, Header);
    File.SetPosition(End);
    Store.EndWriteFile();
  } catch (...) {
    try {
      Store.CancelWriteFile();
      Store.DeleteFile(TempName);
    } catch (...) {
      // The backup's own failure is on its way; a partial file left under its
      // working name is replaced by the next backup.
      NoteDroppedError("WriteBackup");
    }
    throw;
  }
  // The earlier backup goes only now that the new one is whole on disk.
  const std::u16string FinalName = Options.BackupName + Session.Settings().BackupExtension();
  try {
    Store.DeleteFile(FinalName);
    Store.RenameFile(TempName, FinalName);
  } catch (...) {
    try {
      Store.DeleteFile(TempName);
    } catch (...) {
      // The rename's failure is on its way; a working file left behind is
      // replaced by the next backup.
      NoteDroppedError("WriteBackup");
    }
    throw;
  }
  return true;
}

}  // namespace

// The cheap refusals (privilege, open transaction, compression level) come before the database is
// opened. The table locks are held from before the tables are chosen until the store is closed, so
// the sizes, the offsets and the data are all taken under them. Result carries WriteBackup's
// answer out of the nested functions.
bool BackupDatabase(TVODLocalDatabaseManager& Database, const TVODBackupOptions& Options) {
  TVODLocalSessionManager& Session = *Database.SessionManager();
  const std::u16string Text = FormatEngineText(u"BACKUP DATABASE %s", {Database.DatabaseName()});
  Session.CheckConfigPrivilege(*Database.Database(), kPrivilegeBackup, Text);
  Database.CheckNoTransaction(Text);
  // Refused before anything is opened or written, not at the first chunk.
  TVODCompressionManager::CheckCompressionLevel(Options.Compression);
  bool Result = false;
  Database.Open(ltShared);
  RunFinally(
      [&] {
        WithCatalogRead(Database, [&] { Database.SetTransactionTables(Options.Tables); });
        RunFinally(
            [&] {
              Database.LockTransactionTables(ltTransaction, -1);
              RunFinally(
                  [&] {
                    // For a catalog-only backup the list stays empty: Total is then 0, no table is
                    // copied and the header lists no tables.
                    std::vector<TBackupTable> Tables;
                    if (!Options.CatalogOnly) {
                      for (TVODBaseTable* T : ChooseTables(Database, Options.Tables)) Tables.push_back({T, {}});
                    }
                    const int64_t TimeStamp = CurrentTimeStampValue(false);
                    TVODLocalStoreManager& Store = OpenLocalStore(Session, Options.StoreName);
                    RunFinally([&] { Result = WriteBackup(Database, Store, Options, Tables, TimeStamp); },
                               [&] { CloseLocalStore(Session, Store); });
                  },
                  [&] { Database.UnlockTransactionTables(ltTransaction); });
            },
            [&] { Database.ClearTransactionTables(); });
      },
      [&] { Database.Close(false); });
  return Result;
}

// ================================================================= restore

namespace {

// Entry stays as the empty braces leave it until an entry of the backup's header with the same
// name is copied in.
struct TRestoreTable {
  TVODBaseTable* Table;
  TVODBackupTableEntry Entry;
};

// Reads the header in stages, each resting on the one before: the length is checked against the
// file size before a buffer of that length is made, the signature before the rest is decoded. A
// failed stage throws, so the lines after a call of Unreadable do not run.
TVODBackupHeader ReadHeader(TVODLocalDatabaseManager& Database, TVODFileStream& File, int64_t FileSize) {
  const auto Unreadable = [&] { RaiseRestoreError(Database, u"Error reading the header from the backup"); };
  int32_t Length = 0;
  File.SetPosition(0);
  if (File.Read(&Length, 4) != 4 || !CheckHeaderLength(Length, FileSize)) Unreadable();
  std::vector<uint8_t> Bytes(static_cast<size_t>(Length));
  if (File.Read(Bytes.data(), Length) != Length) Unreadable();
  TVODLocalSessionManager& Session = *Database.SessionManager();
  TVODMemoryStream Prefix(Session.CharacterSet());
  // The first 16 bytes are the signature. They are taken without another length test, so this
  // rests on CheckHeaderLength above. Checking them first gives a foreign backup its own message
  // instead of a decoding error.
  Prefix.Write(Bytes.data(), 16);
  Prefix.SetPosition(0);
  TVODDigest Signature;
  Signature.Load(Prefix);
  if (!Signature.Compare(Session.Settings().SignatureDigest()))
    RaiseRestoreError(Database, u"Invalid backup header signature");
  TVODBackupHeader Header;
  std::u16string Reason;
  // Reason is not passed on; a header that does not decode gets the same message as one that
  // cannot be read.
  if (!DecodeBackupHeader(Bytes.data(), Length, Session.CharacterSet(), FileSize, Header, Reason)) Unreadable();
  return Header;
}

// Puts a table's previous files back from their backup copies; the
// table's managers are closed, so whatever the restore left is replaced
// at the file level.
void PutBack(TVODLocalDatabaseManager& Database, TVODBaseTable& Table) {
  // Files kept open would still be the ones replaced.
  Database.TableManagers().Remove(Table);
  TVODTableManager Closed(Database, Table);
  Closed.RestoreBackupCopy(true, TVODTableFileChoice{});
}

// Returns true with the new files in place, returns false when a table's Restore was stopped, and
// throws on failure; in the last two cases the tables in Touched are put back first. The caller
// sees to the catalog.
bool RestoreTables(TVODLocalDatabaseManager& Database, TVODLocalStoreManager& Store, const TVODBackupHeader& Header,
                   const TVODRestoreOptions& Options) {
  TVODLocalSessionManager& Session = *Database.SessionManager();
  std::vector<TRestoreTable> Tables;
  if (!Options.CatalogOnly) {
    for (TVODBaseTable* T : ChooseTables(Database, Options.Tables)) Tables.push_back({T, {}});
  }
  // Every entry is matched and checked before any file changes.
  int64_t Total = 0;
  for (const TVODBackupTableEntry& Entry : Header.Tables) {
    // Names match without regard to case. An entry for a table that was not chosen matches nothing
    // and its checksum is not compared, so a changed table does not hinder the restore of others.
    for (TRestoreTable& T : Tables) {
      if (!SameNameIgnoringCase(T.Table->Name(), Entry.Name)) continue;
      if (T.Table->CheckSum() != Entry.CheckSum)
        RaiseRestoreError(Database,
                          FormatEngineText(u"The %s %s version in the backup does not match the version in the database catalog",
                                           {T.Table->GetTypeName(), T.Table->Name()}));
      T.Entry = Entry;
      Total += Entry.Size;
    }
  }
  TVODFileStream& File = *Store.FileStream();
  std::vector<TVODBaseTable*> Touched;
  bool Completed = true;
  const auto PutEverythingBack = [&] {
    for (auto It = Touched.rbegin(); It != Touched.rend(); ++It) PutBack(Database, **It);
  };
  // First every table's files are settled and copied aside, then the
  // files are rewritten: cutting them journals their old contents, and the
  // journal is emptied only when every table is done, so a crash part way
  // leaves a hot journal that puts all of them back at the next open.
  TVODJournal* Journal = Database.Journal();
  const auto CommitJournal = [&] {
    if (Journal != nullptr) Journal->Commit();
  };
  Session.StartProgress();
  try {
    RunFinally(
        [&] {
          for (TRestoreTable& T : Tables) {
            // A size of 0 is passed over here and in the second loop, so such a table is neither
            // copied aside nor rewritten and does not get into Touched.
            if (T.Entry.Size == 0) continue;
            WithTable(Database, *T.Table, true, [&](TVODTableManager& Manager) {
              // Files the open just made are written now, not over the
              // restored ones later.
              Manager.Flush();
              Manager.CreateBackupCopy(false, TVODTableFileChoice{});
              // Added after its copy exists: PutBack on a table without one would have nothing to
              // restore from, and a table whose copy failed has not been rewritten yet.
              Touched.push_back(T.Table);
            });
          }
          int64_t Current = 0;
          for (TRestoreTable& T : Tables) {
            if (T.Entry.Size == 0) continue;
            WithTable(Database, *T.Table, true, [&](TVODTableManager& Manager) {
              File.SetPosition(T.Entry.Offset);
              Completed = TVODTableUpdates(Manager).Restore(File, Total, Current, Header.Compression);
            });
            if (!Completed) break;
          }
        },
        [&] { Session.EndProgress(); });
  } catch (...) {
    try {
      PutEverythingBack();
      // Must follow the put-back. If that throws, this line is skipped and the journal keeps the
      // old contents for the next open; the second failure is logged and the first one is thrown
      // on.
      CommitJournal();
    } catch (const std::exception& Error) {
      Session.LogException(Error, 0);
    }
    throw;
  }
  if (!Completed) {
    PutEverythingBack();
    CommitJournal();
    return false;
  }
  // From here on the new contents stand: with the journal emptied, a crash no longer brings the
  // old files back at the next open.
  CommitJournal();
  // The whole restore stands: the previous files are no longer needed, and
  // a backup copy left beside a table could be taken for one to put back.
  Database.TableManagers().CloseAllUnused();
  for (TVODBaseTable* Table : Touched) TVODTableManager(Database, *Table).DropBackupCopy();
  return true;
}

}  // namespace

// Needs the database to itself: the exclusive open fails while another session holds it. The
// previous catalog is kept in memory while the tables are restored, and goes back when
// RestoreTables throws or returns false.
bool RestoreDatabase(TVODLocalDatabaseManager& Database, const TVODRestoreOptions& Options) {
  TVODLocalSessionManager& Session = *Database.SessionManager();
  const std::u16string Text = FormatEngineText(u"RESTORE DATABASE %s", {Database.DatabaseName()});
  Session.CheckConfigPrivilege(*Database.Database(), kPrivilegeRestore, Text);
  Database.CheckNoTransaction(Text);
  if (!Options.Tables.empty() && Options.RestoreCatalog)
    RaiseRestoreError(Database,
                      u"Restoration of individual tables is not permitted when also restoring the database catalog");
  bool Result = false;
  Database.Open(ltExclusive);
  RunFinally(
      [&] {
        TVODLocalStoreManager& Store = OpenLocalStore(Session, Options.StoreName);
        RunFinally(
            [&] {
              const int64_t Size = Store.BeginReadFile(Options.BackupName + Session.Settings().BackupExtension());
              RunFinally(
                  [&] {
                    const TVODBackupHeader Header = ReadHeader(Database, *Store.FileStream(), Size);
                    std::vector<uint8_t> Previous;
                    // The catalog is loaded before the tables because RestoreTables looks up names
                    // and checksums in it; a fresh database gets its tables from this step.
                    // Without it, the backup's checksums are compared with the catalog the
                    // database already has.
                    if (Options.RestoreCatalog) {
                      if (!Header.IncludesCatalog)
                        RaiseRestoreError(Database, u"Cannot restore the catalog, the backup does not contain a catalog");
                      Previous = SaveCatalog(Database, false);
                      LoadCatalog(Database, Header.Catalog, Options.ResetPublishedTables);
                    }
                    // The catalog goes back after the tables whenever they do.
                    const auto CatalogBack = [&] {
                      if (Options.RestoreCatalog) LoadCatalog(Database, Previous, false);
                    };
                    try {
                      Result = RestoreTables(Database, Store, Header, Options);
                    } catch (const EVODException& E) {
                      try {
                        CatalogBack();
                      } catch (const std::exception& Error) {
                        Session.LogException(Error, 0);
                      }
                      // The inner handler is done by now, so a plain throw passes on the restore's
                      // own exception, not one from CatalogBack. Restore and lock errors keep
                      // their code; any other EVODException becomes a restore error with its
                      // message in the brackets.
                      if (E.ErrorCode() == vod_error::Restore || E.ErrorCode() == vod_error::Lock) throw;
                      RaiseRestoreError(Database, E.ErrorMsg());
                    } catch (...) {
                      try {
                        CatalogBack();
                      } catch (...) {
                        // The restore's own failure is on its way; a catalog
                        // that will not go back is put back from its journal
                        // at the next open.
                        NoteDroppedError("RestoreDatabase");
                      }
                      throw;
                    }
                    // Reached without an exception, so a false Result means the run was stopped:
                    // RestoreTables has put its files back and the catalog follows.
                    if (!Result) CatalogBack();
                  },
                  [&] { Store.EndReadFile(); });
            },
            [&] { CloseLocalStore(Session, Store); });
      },
      [&] { Database.Close(false); });
  return Result;
}
