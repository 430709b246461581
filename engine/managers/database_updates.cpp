/*
 * Switches the logging of table changes on and off, saves the logged changes to an update file,
 * and loads such a file into the same tables or as rows into one target table. A save writes a
 * header, then the tables' records one table after another, and rewrites the header once the
 * offsets are known. A load reads that header back and merges the tables' records by time stamp,
 * so changes are applied in the order they were made across tables. Nested RunFinally calls undo
 * locks, opens and store access in reverse order, and WriteUpdates empties the logs only after the
 * finished file has its final name.
 */
#include "engine/managers/database_updates.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "engine/catalog/catalog.h"
#include "engine/catalog/databases.h"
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
#include "engine/storage/table_manager.h"
#include "engine/storage/table_updates.h"

namespace {

// Each template takes the database's type name, its name and the reason, in that order. The
// attribute lets callers go on without a return after the call.
[[noreturn]] void RaiseWith(TVODLocalDatabaseManager& Database, int32_t Code, std::u16string_view Template,
                            const std::u16string& Text) {
  throw EVODException(Code, FormatEngineText(Template, {Database.Database()->GetTypeName(), Database.DatabaseName(), Text}));
}

// Marks a table without a pending record. As the largest 64-bit value it sorts behind the stamp of
// any waiting record, so the merge meets it as the minimum only when all tables are finished.
constexpr int64_t kNoRecord = std::numeric_limits<int64_t>::max();

// PUBLISH and UNPUBLISH: each table changes on its own, with its manager
// closed and the table held exclusively; the catalog update ends in every
// case, so tables changed before a failure stay changed.
void ChangePublishing(TVODLocalDatabaseManager& Database, const std::vector<std::u16string>& Names, bool Publish,
                      int32_t PublishBy) {
  TVODLocalSessionManager& Session = *Database.SessionManager();
  const std::u16string Text =
      FormatEngineText(Publish ? u"PUBLISH DATABASE %s" : u"UNPUBLISH DATABASE %s", {Database.DatabaseName()});
  // Privilege and transaction are checked before the database is opened, so a refusal leaves
  // nothing to undo.
  Session.CheckConfigPrivilege(*Database.Database(), kPrivilegeMaintain, Text);
  Database.CheckNoTransaction(Text);
  Database.Open(ltShared);
  RunFinally(
      [&] {
        const std::vector<TVODBaseTable*> Tables = ChooseTables(Database, Names);
        TVODCatalogManager& Catalog = *Database.CatalogManager();
        Catalog.BeginUpdate();
        RunFinally(
            [&] {
              for (TVODBaseTable* Table : Tables) {
                // Raised when the loop reaches the table, not beforehand: with a temporary table
                // third in the list, the first two have already been changed and stay so.
                if (Table->TemporaryForSession()) {
                  if (Publish)
                    RaiseWith(Database, vod_error::Publish, u"Error publishing the %s %s (%s)",
                              FormatEngineText(u"Cannot publish the %s %s", {Table->GetTypeName(), Table->Name()}));
                  RaiseWith(Database, vod_error::Unpublish, u"Error unpublishing the %s %s (%s)",
                            FormatEngineText(u"Cannot unpublish the %s %s", {Table->GetTypeName(), Table->Name()}));
                }
                // A table already in the wanted state is skipped, so publishing it again does not
                // apply a new PublishBy value.
                if (Table->IsPublished() == Publish) continue;
                // A table created but never opened has no files yet: they
                // are made as its first open makes them, so it is
                // published empty.
                if (Publish && !TVODTableManager(Database, *Table).Exists())
                  Database.TableManagers().Open(*Table, ltShared)->Close(false, true, true);
                // An idle manager kept open is dropped, because the change below works through a
                // manager of its own. One with users is left alone.
                TVODSchemaObjectManager* Open = Database.TableManagers().Get(*Table, false);
                if (Open != nullptr && Open->UseCount() == 0) Database.TableManagers().Remove(*Table);
                // Taken outside RunFinally, so a lock that was not granted is not released either.
                Database.LockManager().LockObject(Table, ltExclusive);
                RunFinally(
                    [&] {
                      TVODTableManager Closed(Database, *Table);
                      if (Publish)
                        TVODTableUpdates(Closed).Publish(PublishBy);
                      else
                        TVODTableUpdates(Closed).Unpublish();
                      // Reached only when the table's change succeeded; a failed one does not mark
                      // the catalog as modified.
                      Database.Catalog()->SetModified(true);
                    },
                    [&] { Database.LockManager().UnlockObject(Table, ltExclusive); });
              }
            },
            [&] { Catalog.EndUpdate(); });
      },
      [&] { Database.Close(false); });
}

// The header of an update file, checked whole: its length within the file,
// the signature, then every count and offset.
TVODUpdateHeader ReadUpdateHeader(TVODLocalDatabaseManager& Database, TVODFileStream& File, int64_t FileSize) {
  // Never returns, since RaiseLoadUpdatesError ends in a throw. The lines after each call may
  // therefore rely on the check having passed.
  const auto Unreadable = [&] { RaiseLoadUpdatesError(Database, u"Error reading the header from the update file"); };
  int32_t Length = 0;
  File.SetPosition(0);
  // The length is checked against the file size before the buffer is allocated, so a damaged value
  // cannot ask for an arbitrary amount of memory.
  if (File.Read(&Length, 4) != 4 || !CheckHeaderLength(Length, FileSize)) Unreadable();
  std::vector<uint8_t> Bytes(static_cast<size_t>(Length));
  if (File.Read(Bytes.data(), Length) != Length) Unreadable();
  TVODLocalSessionManager& Session = *Database.SessionManager();
  TVODMemoryStream Prefix(Session.CharacterSet());
  // The signature takes the first 16 bytes after the length. It is compared before the rest is
  // decoded, so a file with another signature gets its own message instead of a general read
  // error.
  Prefix.Write(Bytes.data(), 16);
  Prefix.SetPosition(0);
  TVODDigest Signature;
  Signature.Load(Prefix);
  if (!Signature.Compare(Session.Settings().SignatureDigest()))
    RaiseLoadUpdatesError(Database, u"Invalid update file header signature");
  TVODUpdateHeader Header;
  std::u16string Reason;
  if (!DecodeUpdateHeader(Bytes.data(), Length, Session.CharacterSet(), FileSize, Header, Reason)) Unreadable();
  return Header;
}

// One table's share of an update file while its records are merged.
struct TLoadTable {
  TVODBaseTable* Table = nullptr;
  // Stays null until the table has been opened; the cleanup in WithUpdateFile uses this to tell
  // which tables it must close.
  TVODTableManager* Manager = nullptr;
  std::unique_ptr<TVODTableUpdates> Updates;
  // Start of the table's records in the file. Length and Consumed count bytes from here, so the
  // next record lies at Offset + Consumed.
  int64_t Offset = 0;
  int64_t Length = 0;
  int64_t Consumed = 0;
  // Time stamp of the record that Updates has read but not yet applied.
  int64_t Pending = kNoRecord;
};

// Reads the table's next record, if any, as its pending one.
void ReadNext(TLoadTable& T, TVODFileStream& File, int32_t Compression, int64_t& Read) {
  if (T.Consumed >= T.Length) {
    T.Pending = kNoRecord;
    return;
  }
  // The tables share one file stream and the merge jumps between them, so the position is set anew
  // for each record.
  File.SetPosition(T.Offset + T.Consumed);
  const int64_t Before = T.Consumed;
  T.Updates->LoadNextUpdate(File, T.Length, T.Consumed, Compression);
  // Read adds up the bytes of all tables for the progress figure. If Consumed goes from 100 to
  // 140, it grows by 40.
  Read += T.Consumed - Before;
  T.Pending = T.Updates->GetNextUpdateTimestamp();
  // The largest stamp marks a finished table; a record cannot carry it.
  if (T.Pending == kNoRecord) T.Pending = kNoRecord - 1;
}

// Opens the update file and the chosen tables with records, runs Work over
// them (records merged by the caller), and closes everything again.
void WithUpdateFile(TVODLocalDatabaseManager& Database, const TVODLoadUpdatesOptions& Options,
                    const std::function<void(TVODUpdateHeader&, TVODFileStream&, std::vector<TLoadTable>&, int64_t)>& Work) {
  TVODLocalSessionManager& Session = *Database.SessionManager();
  // From here on each resource has its own RunFinally: the tables are closed first, then the read
  // ends, then the store is closed.
  TVODLocalStoreManager& Store = OpenLocalStore(Session, Options.StoreName);
  RunFinally(
      [&] {
        const int64_t Size = Store.BeginReadFile(Options.UpdatesName + Session.Settings().UpdateExtension());
        RunFinally(
            [&] {
              TVODFileStream& File = *Store.FileStream();
              TVODUpdateHeader Header = ReadUpdateHeader(Database, File, Size);
              std::vector<TLoadTable> Tables;
              int64_t Total = 0;
              // Tables follow the order of ChooseTables, not that of the file. A chosen table that
              // the file lacks, or holds with no records, is left out, and file entries for tables
              // not chosen are ignored.
              for (TVODBaseTable* Table : ChooseTables(Database, Options.Tables)) {
                for (const TVODUpdateTableEntry& Entry : Header.Tables) {
                  if (Entry.Length == 0 || !SameNameIgnoringCase(Entry.Name, Table->Name())) continue;
                  TLoadTable T;
                  T.Table = Table;
                  T.Offset = Entry.Offset;
                  T.Length = Entry.Length;
                  Total += Entry.Length;
                  Tables.push_back(std::move(T));
                  break;
                }
              }
              // With nothing to load, Work is not called at all. For LoadUpdates this means no
              // transaction, and the result stays true.
              if (Tables.empty()) return;
              RunFinally(
                  [&] {
                    // Must walk the vector by reference: the managers and updaters set here are
                    // used by the merge and by the cleanup.
                    for (TLoadTable& T : Tables) {
                      T.Manager = static_cast<TVODTableManager*>(Database.OpenSchemaObject(u"", T.Table->Name(), false));
                      T.Updates = std::make_unique<TVODTableUpdates>(*T.Manager);
                      T.Updates->BeginLoadUpdates(Options.NoTriggers);
                    }
                    Work(Header, File, Tables, Total);
                  },
                  [&] {
                    for (TLoadTable& T : Tables) {
                      // If opening the second of three tables fails, only the first has a manager,
                      // and only that one is closed.
                      if (T.Manager == nullptr) continue;
                      // Loading is ended while the manager is still open, and the manager is
                      // closed even if that fails.
                      RunFinally([&] { T.Updates->EndLoadUpdates(Options.NoTriggers); },
                                 [&] { T.Manager->Close(false, true, true); });
                    }
                  });
            },
            [&] { Store.EndReadFile(); });
      },
      [&] { CloseLocalStore(Session, Store); });
}

// The merge: each step takes the table whose pending record is oldest.
// False when the progress callback stopped it.
bool MergeRecords(TVODLocalDatabaseManager& Database, TVODUpdateHeader& Header, TVODFileStream& File,
                  std::vector<TLoadTable>& Tables, int64_t Total, const std::function<void(TLoadTable&)>& Apply) {
  TVODLocalSessionManager& Session = *Database.SessionManager();
  int64_t Read = 0;
  // Gives every table its first pending record, which the search below needs before it can compare
  // them.
  for (TLoadTable& T : Tables) ReadNext(T, File, Header.Compression, Read);
  for (;;) {
    // With pending stamps 30, 10 and 20 the second table is taken; if its next record is stamped
    // 25, the third follows. On equal stamps min_element returns the earlier table, so ties go by
    // table order.
    auto Oldest = std::min_element(Tables.begin(), Tables.end(), [](const TLoadTable& A, const TLoadTable& B) {
      return A.Pending < B.Pending;
    });
    if (Oldest->Pending == kNoRecord) return true;
    Apply(*Oldest);
    // Only the table just used needs a new record. This comes after Apply because reading replaces
    // the record its updater holds.
    ReadNext(*Oldest, File, Header.Compression, Read);
    // Rounds to the nearest percent: 99 of 200 bytes gives (9900 + 100) / 200 = 50. Read includes
    // records that are still pending, so the figure runs slightly ahead of what was applied.
    const int32_t Percent = static_cast<int32_t>(Total > 0 ? std::min<int64_t>(100, (Read * 100 + Total / 2) / Total) : 100);
    // Asked after the record has been applied, so a stop at the very last record still returns
    // false.
    if (!Session.CheckProgressInterval(Percent)) return false;
  }
}

std::vector<std::u16string> NamesOf(const std::vector<TLoadTable>& Tables) {
  std::vector<std::u16string> Names;
  for (const TLoadTable& T : Tables) Names.push_back(T.Table->Name());
  return Names;
}

}  // namespace

void RaiseSaveUpdatesError(TVODLocalDatabaseManager& Database, const std::u16string& Text) {
  RaiseWith(Database, vod_error::SaveUpdates, u"Error saving updates for the %s %s (%s)", Text);
}

void RaiseLoadUpdatesError(TVODLocalDatabaseManager& Database, const std::u16string& Text) {
  RaiseWith(Database, vod_error::LoadUpdates, u"Error loading the updates for the %s %s (%s)", Text);
}

// Returns true in every case that returns at all; a failure raises instead.
bool PublishTables(TVODLocalDatabaseManager& Database, const std::vector<std::u16string>& Tables, int32_t PublishBy) {
  ChangePublishing(Database, Tables, true, PublishBy);
  return true;
}

bool UnpublishTables(TVODLocalDatabaseManager& Database, const std::vector<std::u16string>& Tables) {
  ChangePublishing(Database, Tables, false, 0);
  return true;
}

// ================================================================== saving

namespace {

// Called twice for one file, first to take up the space and then with the final values. Records
// start right behind the header, so both encodings must have the same length; only the stamp, the
// offsets and the lengths differ between the calls.
void WriteUpdateHeader(TVODLocalDatabaseManager& Database, TVODFileStream& File, const TVODUpdateHeader& Header) {
  const std::vector<uint8_t> Bytes = EncodeUpdateHeader(Header, Database.SessionManager()->CharacterSet());
  const int32_t Length = static_cast<int32_t>(Bytes.size());
  File.SetPosition(0);
  bool Written = false;
  try {
    // The 4-byte length goes first, as ReadUpdateHeader expects it. A short write and an engine
    // exception both end in the same save error.
    Written = File.Write(&Length, 4) == 4 && File.Write(Bytes.data(), Length) == Length;
  } catch (const EVODException&) {
    Written = false;
  }
  if (!Written) RaiseSaveUpdatesError(Database, u"Error writing the header to the update file");
}

bool WriteUpdates(TVODLocalDatabaseManager& Database, TVODLocalStoreManager& Store, const TVODSaveUpdatesOptions& Options,
                  const std::vector<TVODBaseTable*>& Tables) {
  TVODLocalSessionManager& Session = *Database.SessionManager();
  // The work goes to a separate name, so an earlier update file is not touched until the new one
  // is complete.
  const std::u16string TempName = Options.UpdatesName + u".Tmp";
  const int64_t Start = CurrentTimeStampValue(false);
  Store.BeginWriteFile(TempName);
  try {
    TVODFileStream& File = *Store.FileStream();
    TVODUpdateHeader Header;
    Header.Signature.Assign(Session.Settings().SignatureDigest());
    Header.Description = Options.Description;
    Header.DatabaseName = Database.DatabaseName();
    Header.DatabasePath = Database.Database()->SystemObject() ? std::u16string() : Database.Database()->Path();
    Header.TimeStamp = Start;
    Header.CreatedBy = Session.CurrentUserName();
    Header.Compression = Options.Compression;
    int64_t Total = 0;
    // Sizes the logs in a pass of their own, because progress needs the total before the first
    // record is written. It also adds one header entry per table, so the header already has its
    // full number of entries when first written.
    for (TVODBaseTable* Table : Tables) {
      WithTable(Database, *Table, false, [&](TVODTableManager& Manager) { Total += Manager.PublishedUpdatesSize(); });
      Header.Tables.push_back({Table->Name(), 0, 0});
    }
    // Counts as success: no new file appears and an earlier one under the final name is left as it
    // was.
    if (Total == 0 && Options.OnlyIfNotEmpty) {
      Store.CancelWriteFile();
      return true;
    }
    WriteUpdateHeader(Database, File, Header);
    bool Completed = true;
    int64_t LastTimeStamp = 0;
    Session.StartProgress();
    RunFinally(
        [&] {
          int64_t Current = 0;
          // Header.Tables was filled from the same list, so index i means the same table in both.
          // A stopped save leaves the loop before the next table.
          for (size_t i = 0; i < Tables.size() && Completed; ++i) {
            WithTable(Database, *Tables[i], false, [&](TVODTableManager& Manager) {
              // The offset is the position before the records and the length is what they added.
              // If the header ends at 300 and the first table writes 120 bytes, its entry is 300
              // and 120, and the next table starts at 420.
              Header.Tables[i].Offset = File.GetPosition();
              Completed = TVODTableUpdates(Manager).SaveUpdates(File, Total, Current, LastTimeStamp, Options.Compression);
              Header.Tables[i].Length = File.GetPosition() - Header.Tables[i].Offset;
              // A table without records gets 0 for both values; the loader skips it by its length.
              if (Header.Tables[i].Length == 0) Header.Tables[i].Offset = 0;
            });
          }
        },
        [&] { Session.EndProgress(); });
    if (!Completed) {
      Store.CancelWriteFile();
      return false;
    }
    // Replaces the start time once SaveUpdates has reported a stamp. LoadUpdates later passes this
    // value to the engine, so it should reflect the saved records and not the moment of saving.
    if (LastTimeStamp != 0) Header.TimeStamp = LastTimeStamp;
    // Rewriting the header moves the position to the front of the file, so the end is remembered
    // and restored before the file is finished.
    const int64_t End = File.GetPosition();
    WriteUpdateHeader(Database, File, Header);
    File.SetPosition(End);
    Store.EndWriteFile();
  } catch (...) {
    // The inner try keeps a failed cleanup from replacing the error being handled: once its
    // handler is done, the bare throw below raises the save's own error again.
    try {
      Store.CancelWriteFile();
      Store.DeleteFile(TempName);
    } catch (...) {
      // The save's own failure is on its way; a partial file left under its
      // working name is replaced by the next save.
      NoteDroppedError("WriteUpdates");
    }
    throw;
  }
  // The file takes its name first; only then are the logs emptied, so that
  // no failure can lose a change that is in no file.
  const std::u16string FinalName = Options.UpdatesName + Session.Settings().UpdateExtension();
  try {
    Store.DeleteFile(FinalName);
    Store.RenameFile(TempName, FinalName);
  } catch (...) {
    try {
      Store.DeleteFile(TempName);
    } catch (...) {
      // The rename's failure is on its way; a working file left behind is
      // replaced by the next save.
      NoteDroppedError("WriteUpdates");
    }
    throw;
  }
  // SaveUpdates still holds the transaction locks it took before the first record was read, and
  // releases them only after this loop.
  for (TVODBaseTable* Table : Tables)
    WithTable(Database, *Table, false, [&](TVODTableManager& Manager) { TVODTableUpdates(Manager).EmptyUpdates(); });
  return true;
}

}  // namespace

bool SaveUpdates(TVODLocalDatabaseManager& Database, const TVODSaveUpdatesOptions& Options) {
  TVODLocalSessionManager& Session = *Database.SessionManager();
  const std::u16string Text = FormatEngineText(u"SAVE UPDATES TO DATABASE %s", {Database.DatabaseName()});
  Session.CheckConfigPrivilege(*Database.Database(), kPrivilegeMaintain, Text);
  Database.CheckNoTransaction(Text);
  // Refused before anything is opened or written, not at the first record.
  TVODCompressionManager::CheckCompressionLevel(Options.Compression);
  bool Result = false;
  Database.Open(ltShared);
  RunFinally(
      [&] {
        // The table list must be set before the locks are taken, since LockTransactionTables gets
        // no names itself. Unlocking and clearing follow in the opposite order.
        WithCatalogRead(Database, [&] { Database.SetTransactionTables(Options.Tables); });
        RunFinally(
            [&] {
              Database.LockTransactionTables(ltTransaction, -1);
              RunFinally(
                  [&] {
                    const std::vector<TVODBaseTable*> Tables = ChooseTables(Database, Options.Tables);
                    TVODLocalStoreManager& Store = OpenLocalStore(Session, Options.StoreName);
                    // The store is opened after the locks and closed before they are released.
                    // Result becomes false only when progress stopped the save.
                    RunFinally([&] { Result = WriteUpdates(Database, Store, Options, Tables); },
                               [&] { CloseLocalStore(Session, Store); });
                  },
                  [&] { Database.UnlockTransactionTables(ltTransaction); });
            },
            [&] { Database.ClearTransactionTables(); });
      },
      [&] { Database.Close(false); });
  return Result;
}

// ================================================================= loading

bool LoadUpdates(TVODLocalDatabaseManager& Database, const TVODLoadUpdatesOptions& Options) {
  TVODLocalSessionManager& Session = *Database.SessionManager();
  const std::u16string Text = FormatEngineText(u"LOAD UPDATES FOR DATABASE %s", {Database.DatabaseName()});
  Session.CheckConfigPrivilege(*Database.Database(), kPrivilegeMaintain, Text);
  Database.CheckNoTransaction(Text);
  // Starts as true, so a file that holds nothing for the chosen tables counts as loaded.
  bool Result = true;
  Database.Open(ltShared);
  RunFinally(
      [&] {
        WithUpdateFile(Database, Options,
                       [&](TVODUpdateHeader& Header, TVODFileStream& File, std::vector<TLoadTable>& Tables, int64_t Total) {
                         Session.StartProgress();
                         RunFinally(
                             [&] {
                               // One transaction covers all tables taking part, so a failure in
                               // any of them takes back the records already applied to the others.
                               Database.StartTransaction(NamesOf(Tables), -1);
                               try {
                                 Result = MergeRecords(Database, Header, File, Tables, Total, [&](TLoadTable& T) {
                                   T.Updates->LoadUpdate(Options.IgnoreMissingUpdates);
                                 });
                               } catch (...) {
                                 // A rollback that fails as well is only logged, so the caller
                                 // sees the error that stopped the load.
                                 try {
                                   Database.Rollback();
                                 } catch (const std::exception& Error) {
                                   Session.LogException(Error, 0);
                                 }
                                 throw;
                               }
                               // A stopped load is no load: nothing of it stays.
                               if (!Result) {
                                 Database.Rollback();
                                 return;
                               }
                               Database.Commit(true, false);
                               // Done after the commit, so neither a failed nor a stopped load
                               // changes the engine's time stamp.
                               Session.EngineManager()->SetTimeStamp(Header.TimeStamp);
                             },
                             [&] { Session.EndProgress(); });
                       });
      },
      [&] { Database.Close(false); });
  // The statement reports "The updates load of the database ... did not
  // complete" from this answer.
  return Result;
}

// Adds the records to Target as rows instead of applying them to their own tables. It uses the
// same merge as LoadUpdates, so rows from several tables arrive in time stamp order, but the work
// is grouped by a batch on Target and not by a transaction.
void LoadUpdatesIntoTable(TVODLocalDatabaseManager& Database, const TVODLoadUpdatesOptions& Options,
                          TVODTableManager& Target) {
  Database.Open(ltShared);
  RunFinally(
      [&] {
        WithUpdateFile(Database, Options,
                       [&](TVODUpdateHeader& Header, TVODFileStream& File, std::vector<TLoadTable>& Tables, int64_t Total) {
                         // Begun outside the try, so a batch that could not start is not aborted.
                         // On success EndBatchUpdate runs while the update file and its tables are
                         // still open.
                         Target.BeginBatchUpdate();
                         try {
                           MergeRecords(Database, Header, File, Tables, Total,
                                        [&](TLoadTable& T) { T.Updates->LoadUpdatesIntoTable(Target); });
                         } catch (...) {
                           try {
                             Target.AbortBatchUpdate();
                           } catch (...) {
                             // The load's own failure is on its way; the
                             // batch that will not abort is rolled back with
                             // the table's close.
                             NoteDroppedError("LoadUpdatesIntoTable");
                           }
                           throw;
                         }
                         Target.EndBatchUpdate();
                       });
      },
      [&] { Database.Close(false); });
}
