/*
 * Records the row changes of a published table in its update log, copies those records into update
 * files or streams, and applies records from elsewhere to the table. A record is a header, then a
 * key group, a row group or both. One shared stream holds the current record: saving fills it from
 * the log, loading fills it from the source, and applying, describing or reading the time stamp
 * works on what it holds. A load from a file runs BeginLoadUpdates, then LoadNextUpdate and
 * LoadUpdate per record, then EndLoadUpdates. Backup and Restore handle the table's files in the
 * same order.
 */
#include "engine/storage/table_updates.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "engine/catalog/columns.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/triggers.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/file_manager.h"
#include "engine/foundation/vod_exception.h"
#include "engine/storage/table_manager.h"

namespace {

constexpr int32_t kPrimaryKeyIndexType = 1;

// Runs Do when the scope ends, by return or by exception. Of two in one scope the later declared
// runs first, and several methods below count on that order.
struct TFinally {
  std::function<void()> Do;
  ~TFinally() {
    if (Do) Do();
  }
};

void EmptyStream(TVODMemoryStream& Stream) {
  Stream.SetSize(0);
  Stream.SetPosition(0);
}

// Holds a file stream's lock for a call; other streams need none.
class TStreamGuard {
 public:
  // The cast gives null for a stream that is no file, and that null is what tells the destructor
  // there is nothing to unlock.
  explicit TStreamGuard(TVODStream& Stream) : FFile(dynamic_cast<TVODFileStream*>(&Stream)) {
    if (FFile != nullptr) FFile->LockStream();
  }
  ~TStreamGuard() {
    if (FFile != nullptr) FFile->UnlockStream();
  }

 private:
  TVODFileStream* FFile;
};

// Row values over a private slot of a table.
struct TPrivateRow {
  explicit TPrivateRow(TVODTableManager& Manager)
      : Slot(Manager.CreateNewRow()),
        Values(std::make_unique<TVODRowsetRowValues>(*Manager.GetRowsetManager(), Manager.Table().Columns(), false)) {
    Values->SetRow(Slot.get());
    Values->Clear();
  }
  // Declared before Values, so the values, which point at this slot, are destroyed while it still
  // exists.
  std::unique_ptr<TVODRowsetRow> Slot;
  std::unique_ptr<TVODRowsetRowValues> Values;
};

// The engine's exception types already carry UTF-16 text. Any other exception has its bytes
// widened one by one, which keeps ASCII text as it is.
std::u16string MessageOf(const std::exception& E) {
  if (const auto* Engine = dynamic_cast<const EVODException*>(&E)) return Engine->ErrorMsg();
  if (const auto* Own = dynamic_cast<const Exception*>(&E)) return Own->Message();
  std::string Text = E.what();
  return std::u16string(Text.begin(), Text.end());
}

}  // namespace

// ======================================================= the time stamp

// Without an engine manager the session hands out a stamp that still never
// repeats within the process.
int64_t TVODLocalSession::GetNextTimeStamp() {
  // Shared by all sessions of the process, so both the comparison and the update of Last happen
  // under this lock.
  static std::mutex Guard;
  static int64_t Last = 0;
  std::lock_guard<std::mutex> Lock(Guard);
  const int64_t Now = CurrentTimeStampValue(false);
  // A clock that stands still or goes back still gives a rising stamp: with Last at 100, a Now of
  // 100 or of 98 both give 101, and a Now of 105 gives 105.
  Last = Now > Last ? Now : Last + 1;
  return Last;
}

// ======================================================= keys

int32_t PrimaryKeyIndexOf(TVODTableManager& Manager) {
  TVODIndexes& Indexes = Manager.Table().Indexes();
  // The first index of the type wins. The position returned serves both to fetch the index object
  // and as the index number for searches in FindRow.
  for (int32_t i = 0; i < Indexes.Count(); ++i)
    if (static_cast<TVODIndex*>(Indexes.Objects(i))->IndexType() == kPrimaryKeyIndexType) return i;
  return -1;
}

std::u16string PrimaryKeyText(TVODTableManager& Manager, TVODRowValues& Values) {
  const int32_t Index = PrimaryKeyIndexOf(Manager);
  std::u16string Text;
  if (Index < 0) {
    // Without a primary key a row is named by its row ID.
    TVODValue* RowID = Values.Items(0);
    return RowID->Null() ? Text : RowID->AsString();
  }
  std::vector<TVODColumn*> Columns =
      KeyGroupColumns(*static_cast<TVODIndex*>(Manager.Table().Indexes().Objects(Index)));
  for (size_t i = 0; i < Columns.size(); ++i) {
    // The comma does not depend on the value being NULL, so each value keeps its place: 12, NULL,
    // 7 gives "12,,7".
    if (i > 0) Text += u",";
    TVODValue* Value = Values.Items(Columns[i]->Position());
    if (!Value->Null()) Text += Value->AsString();
  }
  return Text;
}

// ======================================================= logging a change

void TVODTableManager::LogPublishedUpdate(TVODTableOperation Operation, TVODRowValues& Values, int32_t RowNumber) {
  TVODBaseTable& T = Table();
  TVODMemoryStream Logged(CharacterSet());
  std::vector<std::u16string> Manifest;
  // A change made by a load carries on the manifest that ApplyUpdate left in the table, and this
  // table's ID is added at the end. A record from A applied in B is logged as A, B, and ends when
  // it comes back to A because A is already listed. A local change starts a manifest with just its
  // own ID.
  if (LoadingUpdates()) Manifest = T.UpdatePublishIDs();
  Manifest.push_back(T.PublishID());
  const int32_t Type = Operation == toInsertRow ? kUpdateInsert : Operation == toUpdateRow ? kUpdateUpdate : kUpdateDelete;
  const int64_t Stamp = SessionManager().GetNextTimeStamp();
  GetPublishedUpdatesManager()->SetLastTimeStamp(Stamp);
  WriteUpdateHeader(Logged, Manifest, Type, Stamp);
  // An insert has no stored row yet and so no key group. For the others the key is taken from the
  // stored row, since Values may already hold a changed key while the receiving table must search
  // for the old one. That is why the stored row must still be unchanged at this point.
  if (Type != kUpdateInsert) {
    const int32_t KeyIndex = PrimaryKeyIndexOf(*this);
    TVODRowsetRow* Stored = GetRow(RowNumber, 0);
    // Declared before Detach and so run after it: the row is given back once Old no longer points
    // at it.
    TFinally Give{[&] { PutRow(Stored); }};
    TVODRowsetManager* Rowset = GetRowsetManager();
    TVODColumns& Columns = T.Columns();
    // The value set of the last call is reused when it was built for the same rowset manager and
    // the very same column objects in the same order. An altered table fails this test, and the
    // set is built again.
    bool Fits = FLogOldValues != nullptr && FLogOldValuesRowset == Rowset && FLogOldValues->Count() == Columns.Count();
    for (int32_t i = 0; Fits && i < Columns.Count(); ++i) Fits = &FLogOldValues->Value(i)->Column() == Columns.Column(i);
    if (!Fits) {
      // Reset before the new set is made: should making it throw, the null pointer forces a
      // rebuild on the next call.
      FLogOldValues.reset();
      FLogOldValues = std::make_unique<TVODRowsetRowValues>(*Rowset, Columns, false);
      FLogOldValuesRowset = Rowset;
    }
    TVODRowsetRowValues& Old = *FLogOldValues;
    // Detached after use: a row given back and handed out again keeps its
    // stream, and values set on the same stream would keep what they read.
    TFinally Detach{[&] { Old.SetRow(nullptr); }};
    Old.SetRow(Stored);
    std::vector<TVODColumn*> KeyColumns;
    // Without a primary key the list stays empty, and the key group is written for no columns.
    if (KeyIndex >= 0) KeyColumns = KeyGroupColumns(*static_cast<TVODIndex*>(T.Indexes().Objects(KeyIndex)));
    WriteColumnGroup(Logged, Old, KeyColumns);
  }
  // An update thus has its key group first and its row group second, the order in which
  // ApplyUpdate and DescribeUpdate read them. A delete ends after the key.
  if (Type != kUpdateDelete) WriteColumnGroup(Logged, Values, RowGroupColumns(Values, T.PublishType()));
  WritePublishedUpdatesStream(Logged, T.PublishCompression());
}

// ======================================================= TVODTableUpdates

struct TVODTableUpdates::TLoadRow {
  // The slot comes first here too, so it outlives the values bound to it when both are destroyed.
  std::unique_ptr<TVODRowsetRow> Slot;
  std::unique_ptr<TVODRowsetRowValues> Values;
};

TVODTableUpdates::TVODTableUpdates(TVODTableManager& Manager)
    : FManager(&Manager),
      FStream(std::make_unique<TVODMemoryStream>(Manager.CharacterSet())),
      FCompressStream(std::make_unique<TVODMemoryStream>(Manager.CharacterSet())) {}

// Defined here because TLoadRow is complete only in this file, and destroying a unique_ptr to it
// needs the complete type.
TVODTableUpdates::~TVODTableUpdates() = default;

std::u16string TVODTableUpdates::DatabaseText() {
  return u"database " + FManager->DatabaseManager().DatabaseName();
}

// The code 1304 also serves as a mark: the save methods let it pass unchanged, so a finished
// message is not wrapped in a second one.
void TVODTableUpdates::RaiseSave(const std::u16string& Detail) {
  throw EVODException(1304, u"Error saving updates for the " + DatabaseText() + u" (" + Detail + u")");
}

// The code 1305 does for loading what 1304 does for saving: Guarded and LoadNextUpdate recognise
// it as finished and pass it on.
void TVODTableUpdates::RaiseLoad(const std::u16string& Detail) {
  throw EVODException(1305, u"Error loading the updates for the " + DatabaseText() + u" (" + Detail + u")");
}

void TVODTableUpdates::RaiseNotPublishedError() {
  RaiseSave(u"The " + FManager->TableTypeName() + u" " + FManager->TableName() + u" is not published");
}

void TVODTableUpdates::RaiseUpdateWriteError() {
  RaiseSave(u"Error writing the " + FManager->TableTypeName() + u" " + FManager->TableName() + u" to the update file");
}

void TVODTableUpdates::RaiseSaveUpdatesError(const std::u16string& Detail) {
  RaiseSave(u"Unknown error occurred with the " + FManager->TableTypeName() + u" " + FManager->TableName() + u" (" +
            Detail + u")");
}

void TVODTableUpdates::RaiseNoPrimaryKeyError() {
  RaiseLoad(u"No primary key constraint present in the " + FManager->TableTypeName() + u" " + FManager->TableName());
}

void TVODTableUpdates::RaiseUpdateReadError() {
  RaiseLoad(u"Error reading the " + FManager->TableTypeName() + u" " + FManager->TableName() + u" from the update file");
}

void TVODTableUpdates::RaiseUpdateMetadataError(TVODColumn& Column) {
  RaiseLoad(u"Invalid or mismatched metadata for the " + Column.TypeName() + u" " + Column.Name() + u" in the " +
            FManager->TableTypeName() + u" " + FManager->TableName() + u" in the update file");
}

void TVODTableUpdates::RaiseUpdateRowNotFoundError(const std::u16string& KeyText) {
  RaiseLoad(u"No row found in the " + FManager->TableTypeName() + u" " + FManager->TableName() +
            u" with the primary key values of " + KeyText);
}

void TVODTableUpdates::RaiseLoadUpdatesError(const std::u16string& Detail) {
  RaiseLoad(u"Unknown error occurred with the " + FManager->TableTypeName() + u" " + FManager->TableName() + u" (" +
            Detail + u")");
}

template <class Work>
void TVODTableUpdates::Guarded(Work&& Do) {
  // Handlers are tried from top to bottom, so the two record faults must stay ahead of the general
  // ones to get their own messages.
  try {
    Do();
  } catch (const EVODUpdateRecordFault&) {
    RaiseUpdateReadError();
  } catch (const EVODUpdateMetadataFault& E) {
    RaiseUpdateMetadataError(*E.Column);
  } catch (const EVODException& E) {
    // Already complete, for instance the missing row that ApplyUpdate raises inside Do.
    if (E.ErrorCode() == 1305) throw;
    // The bare throw keeps the table's own code and message, which the caller needs to see.
    if (PassRowErrors && E.ErrorCode() >= 1004 && E.ErrorCode() <= 1006) throw;
    RaiseLoadUpdatesError(E.ErrorMsg());
  } catch (const std::exception& E) {
    RaiseLoadUpdatesError(MessageOf(E));
  }
}

// ----- publishing

void TVODTableUpdates::Publish(int32_t PublishBy) {
  TVODBaseTable& T = FManager->Table();
  T.SetIsPublished(true);
  TVODRowsetManager Rows(*FManager);
  TVODIndexFile Indexes(*FManager);
  TVODBlobManager Blobs(*FManager);
  // Kept out of Files at first, because the other files are opened as they stand while this one is
  // created.
  TVODPublishedUpdatesManager Updates(*FManager);
  std::vector<TVODTableFileManager*> Files{&Rows, &Indexes};
  if (T.Columns().HasBlobColumns()) Files.push_back(&Blobs);
  TFinally Close{[&] {
    for (TVODTableFileManager* File : Files) File->Close();
    Updates.Close();
  }};
  for (TVODTableFileManager* File : Files) {
    File->InitializeHeader();
    File->Open();
  }
  Updates.InitializeHeader();
  Updates.CreateAndOpen();
  T.SetPublishType(PublishBy);
  // Comes after the published flag and the publish type are set and before the headers are
  // written, since the headers take this value.
  T.SetCheckSum();
  Files.push_back(&Updates);
  // Each header takes the new structure check sum.
  for (TVODTableFileManager* File : Files) {
    File->SetModified(true);
    File->WriteHeader(true);
  }
  // Close handles Updates on its own, so the list must not name it as well when the scope ends.
  Files.pop_back();
}

void TVODTableUpdates::Unpublish() {
  TVODBaseTable& T = FManager->Table();
  TVODRowsetManager Rows(*FManager);
  TVODIndexFile Indexes(*FManager);
  TVODBlobManager Blobs(*FManager);
  std::vector<TVODTableFileManager*> Files{&Rows, &Indexes};
  if (T.Columns().HasBlobColumns()) Files.push_back(&Blobs);
  TFinally Close{[&] {
    for (TVODTableFileManager* File : Files) File->Close();
  }};
  for (TVODTableFileManager* File : Files) {
    File->InitializeHeader();
    File->Open();
  }
  {
    // The inner scope ends this manager before the table's flag and headers change.
    TVODPublishedUpdatesManager Updates(*FManager);
    Updates.InitializeHeader();
    // A log that is already gone is no error; the rest of the undoing still runs.
    if (Updates.FileExists()) {
      Updates.Open();
      Updates.Close();
      Updates.CreateBackupCopy(true);
      Updates.DropBackupCopy();
    }
  }
  // Changed only after the log has been dealt with: an exception up to here leaves the table
  // marked as published and its headers not rewritten.
  T.SetIsPublished(false);
  T.SetCheckSum();
  for (TVODTableFileManager* File : Files) {
    File->SetModified(true);
    File->WriteHeader(true);
  }
}

// ----- saving

bool TVODTableUpdates::SaveUpdates(TVODStream& TargetFileStream, int64_t TotalUpdatesSize, int64_t& CurrentSize,
                                   int64_t& LastTimeStamp, int32_t UpdatesCompression) {
  TVODBaseTable& T = FManager->Table();
  if (!T.IsPublished()) RaiseNotPublishedError();
  TVODPublishedUpdatesManager& File = *FManager->GetPublishedUpdatesManager();
  // An empty log counts as success and leaves LastTimeStamp and CurrentSize as the caller passed
  // them.
  if (File.LastNumber() == 0) return true;
  bool Result = true;
  try {
    TStreamGuard Lock(TargetFileStream);
    TFinally Empty{[&] { EmptyStream(*FStream); }};
    int32_t Block = 1;
    while (Block <= File.LastNumber()) {
      const int32_t First = Block;
      // Moves Block past the blocks the record took up, so Block - First below is the record's
      // size in blocks. The record arrives decompressed whatever the log's own compression,
      // because the update file has a setting of its own.
      FManager->ReadPublishedUpdatesStream(Block, *FStream, T.PublishCompression() > 0);
      // Read while FStream holds the plain record. After the loop the caller has the stamp of the
      // last record written.
      LastTimeStamp = GetNextUpdateTimestamp();
      TVODMemoryStream* Out = FStream.get();
      TFinally EmptyCompressed{[&] { EmptyStream(*FCompressStream); }};
      if (UpdatesCompression > 0) {
        FManager->CompressionManager().SetCompressionLevel(UpdatesCompression);
        FStream->SetPosition(0);
        FManager->CompressionManager().Compress(*FStream, *FCompressStream);
        Out = FCompressStream.get();
      }
      // The size of what is really written, so the compressed size when Out is the compressed
      // stream. LoadNextUpdate reads that many bytes before it decompresses.
      const int32_t Length = Out->Size();
      if (TargetFileStream.WriteInteger(Length) != 4 || TargetFileStream.Write(Out->Memory(), Length) != Length)
        RaiseUpdateWriteError();
      // Progress counts log blocks, not bytes written, so TotalUpdatesSize has to be in the same
      // measure. With a BufferSize of 4096, a record that moves Block from 3 to 5 adds 8192, which
      // is 20 percent of a total of 40960.
      CurrentSize += static_cast<int64_t>(File.BufferSize()) * (Block - First);
      // A total of 0 reports 100 percent instead of dividing by zero. The cap below covers a log
      // that has grown past the total given.
      const int64_t Percent = TotalUpdatesSize > 0 ? CurrentSize * 100 / TotalUpdatesSize : 100;
      Result = FManager->SessionManager().CheckProgressInterval(static_cast<int32_t>(std::min<int64_t>(Percent, 100)));
      if (Block <= First) break;  // a record that takes no block would never end
    }
  } catch (const EVODException& E) {
    // A write error raised in the loop already has its full text.
    if (E.ErrorCode() == 1304) throw;
    RaiseSaveUpdatesError(E.ErrorMsg());
  } catch (const std::exception& E) {
    RaiseSaveUpdatesError(MessageOf(E));
  }
  return Result;
}

void TVODTableUpdates::SaveUpdatesToStream(TVODStream& TargetStream, bool WriteSize) {
  TVODBaseTable& T = FManager->Table();
  if (!T.IsPublished()) RaiseNotPublishedError();
  try {
    TFinally Empty{[&] { EmptyStream(*FStream); }};
    TVODPublishedUpdatesManager& File = *FManager->GetPublishedUpdatesManager();
    // The stream may already hold other data, so the place of the total is remembered rather than
    // taken as 0.
    const int64_t Start = TargetStream.GetPosition();
    // Holds the place for the total. With an empty log the method returns next, and this 0 stands
    // as the right total.
    if (WriteSize) TargetStream.WriteInteger(0);
    if (File.LastNumber() == 0) return;
    int64_t Total = 0;
    {
      // The total goes in front also when a record fails.
      TFinally Size{[&] {
        if (!WriteSize) return;
        const int64_t End = TargetStream.GetPosition();
        TargetStream.Seek(Start, orBeginning);
        TargetStream.WriteInteger(static_cast<int32_t>(Total));
        // Back to the end, so that whatever the caller writes next follows the records instead of
        // overwriting the first one.
        TargetStream.Seek(End, orBeginning);
      }};
      int32_t Block = 1;
      while (Block <= File.LastNumber()) {
        const int32_t First = Block;
        FManager->ReadPublishedUpdatesStream(Block, *FStream, T.PublishCompression() > 0);
        const int32_t Length = FStream->Size();
        if (TargetStream.WriteInteger(Length) != 4 || TargetStream.Write(FStream->Memory(), Length) != Length)
          RaiseUpdateWriteError();
        // Counts each record with its 4 length bytes but not the total's own 4: records of 100 and
        // 50 bytes give 104 + 54 = 158. LoadUpdatesFromStream counts the same way. A record that
        // fails to be written is not added.
        Total += static_cast<int64_t>(Length) + 4;
        // The same stop as in SaveUpdates, for a record that does not move Block on.
        if (Block <= First) break;
      }
    }
  } catch (const EVODException& E) {
    if (E.ErrorCode() == 1304) throw;
    RaiseSaveUpdatesError(E.ErrorMsg());
  } catch (const std::exception& E) {
    RaiseSaveUpdatesError(MessageOf(E));
  }
}

void TVODTableUpdates::EmptyUpdates() {
  // Passed over without an error, unlike in the save methods, which raise for a table that is not
  // published.
  if (!FManager->Table().IsPublished()) return;
  TVODPublishedUpdatesManager& File = *FManager->GetPublishedUpdatesManager();
  File.Empty();
  File.WriteHeader(true);
}

// ----- loading

void TVODTableUpdates::BeginLoadUpdates(bool NoTriggers) {
  // Rows and column maps left from an earlier load belong to the columns of that time.
  ForgetLoadRows();
  FPrimaryKeyIndex = PrimaryKeyIndexOf(*FManager);
  // Raised before the triggers are touched, so a load that cannot begin leaves them as they were.
  if (FPrimaryKeyIndex < 0) RaiseNoPrimaryKeyError();
  if (!NoTriggers) return;
  TVODTriggers& Triggers = FManager->Table().Triggers();
  for (int32_t i = 0; i < Triggers.Count(); ++i) {
    auto* Trigger = static_cast<TVODTrigger*>(Triggers.Objects(i));
    // Each trigger keeps its own state, so one that was disabled before the load is still disabled
    // after it. EndLoadUpdates must get the same NoTriggers value, or the states are not put back.
    Trigger->SaveEnabled();
    Trigger->SetEnabled(false);
  }
}

void TVODTableUpdates::EndLoadUpdates(bool NoTriggers) {
  EmptyStream(*FStream);
  ForgetLoadRows();
  if (!NoTriggers) return;
  TVODTriggers& Triggers = FManager->Table().Triggers();
  for (int32_t i = 0; i < Triggers.Count(); ++i) static_cast<TVODTrigger*>(Triggers.Objects(i))->RestoreEnabled();
}

int32_t TVODTableUpdates::LoadNextUpdate(TVODStream& SourceFileStream, int64_t TableUpdatesSize, int64_t& CurrentSize,
                                         int32_t UpdatesCompression) {
  // Held for the whole call, so the length and the bytes that belong to it are read under one
  // lock.
  TStreamGuard Lock(SourceFileStream);
  int32_t Length = 0;
  if (SourceFileStream.ReadInteger(Length) != 4) RaiseUpdateReadError();
  // A length of 0 would apply the previous record again; one past the
  // portion or the file cannot be a record of this table.
  const int64_t Left = std::min<int64_t>(TableUpdatesSize - CurrentSize - 4,
                                         SourceFileStream.GetSize() - SourceFileStream.GetPosition());
  if (Length <= 0 || Length > Left || Length > MaxRecordSize) RaiseUpdateReadError();
  try {
    // The size is set before reading, since Read writes directly into the stream's memory.
    FStream->SetSize(Length);
    FStream->SetPosition(0);
    if (SourceFileStream.Read(FStream->Memory(), Length) != Length) RaiseUpdateReadError();
    if (UpdatesCompression > 0) {
      TFinally Empty{[&] { EmptyStream(*FCompressStream); }};
      FStream->SetPosition(0);
      // The check on Length above covers the compressed size only; this limit covers what it
      // expands to.
      FManager->CompressionManager().Decompress(*FStream, *FCompressStream, MaxRecordSize);
      // The plain record takes the place of the compressed bytes, because the methods that use the
      // record look only at FStream.
      EmptyStream(*FStream);
      FCompressStream->SetPosition(0);
      const int32_t Size = FCompressStream->Size();
      FStream->SetSize(Size);
      FStream->SetPosition(0);
      if (Size > 0) std::copy_n(FCompressStream->Memory(), Size, FStream->Memory());
    }
  } catch (const EVODException& E) {
    if (E.ErrorCode() == 1305) throw;
    // Keeps bytes that could not be decompressed from being taken for the current record.
    EmptyStream(*FStream);
    RaiseUpdateReadError();
  }
  // Counted in file bytes, that is the compressed length, and only once the record has been read
  // in full.
  CurrentSize += static_cast<int64_t>(Length) + 4;
  return Length + 4;
}

int64_t TVODTableUpdates::GetNextUpdateTimestamp() {
  int64_t Stamp = 0;
  // Works on whatever record FStream holds now, so a saving loop or LoadNextUpdate must have
  // filled it first.
  Guarded([&] { Stamp = PeekUpdateTimeStamp(*FStream); });
  return Stamp;
}

void TVODTableUpdates::LoadUpdate(bool IgnoreMissingUpdates) {
  Guarded([&] { ApplyUpdate(IgnoreMissingUpdates); });
}

void TVODTableUpdates::LoadUpdatesIntoTable(TVODTableManager& TargetTableManager) {
  // Adds a row describing the current record to the target table; the rows of the published table
  // are not changed.
  Guarded([&] { DescribeUpdate(TargetTableManager); });
}

void TVODTableUpdates::LoadUpdatesFromStream(TVODStream& SourceStream, int64_t TotalTableUpdatesSize,
                                             bool IgnoreMissingUpdates) {
  if (TotalTableUpdatesSize <= 0) return;
  TFinally Empty{[&] { EmptyStream(*FStream); }};
  // Runs only when no earlier load has found the primary key. Since false leaves the triggers
  // alone, no EndLoadUpdates is needed to put them back.
  if (FPrimaryKeyIndex < 0) BeginLoadUpdates(false);
  // The table's columns may have changed since an earlier stream.
  FKeyMap.Clear();
  FRowMap.Clear();
  int64_t Counted = 0;
  // Ends exactly at the total, because the check on Left keeps a record from passing it. With a
  // total of 158, records of 100 and 50 bytes bring Counted to 104 and then 158.
  while (Counted < TotalTableUpdatesSize) {
    int32_t Length = 0;
    if (SourceStream.ReadInteger(Length) != 4) RaiseUpdateReadError();
    // Records that pass the total would read beyond the table's share; a
    // length of 0 or less would never move on.
    const int64_t Left = std::min<int64_t>(TotalTableUpdatesSize - Counted - 4,
                                           SourceStream.GetSize() - SourceStream.GetPosition());
    if (Length <= 0 || Length > Left || Length > MaxRecordSize) RaiseUpdateReadError();
    FStream->SetSize(Length);
    FStream->SetPosition(0);
    if (SourceStream.Read(FStream->Memory(), Length) != Length) RaiseUpdateReadError();
    Guarded([&] { ApplyUpdate(IgnoreMissingUpdates); });
    Counted += static_cast<int64_t>(Length) + 4;
  }
}

bool TVODTableUpdates::FindRow(TVODRowsetRowValues& KeyValues, int32_t& RowNumber) {
  TVODRowsetRow Probe(*FManager->GetRowsetManager());
  if (!FManager->SearchIndexRow(Probe, KeyValues, false, FPrimaryKeyIndex)) return false;
  // Taken from where the search has just left the index, so no other search on this index may come
  // between the two lines. When nothing is found, RowNumber stays as it was.
  RowNumber = FManager->IndexNavigator(FPrimaryKeyIndex).RowNumber();
  return true;
}

// ----- the rows a load works in

TVODTableUpdates::TLoadRow& TVODTableUpdates::LoadRow(std::unique_ptr<TLoadRow>& Held) {
  if (Held == nullptr) {
    Held = std::make_unique<TLoadRow>();
    Held->Values =
        std::make_unique<TVODRowsetRowValues>(*FManager->GetRowsetManager(), FManager->Table().Columns(), false);
  } else {
    Held->Values->Renew();
  }
  // A new slot each time: a found row's slot keeps that row's number,
  // version and status.
  Held->Slot = FManager->CreateNewRow();
  // Must follow the new slot: the assignment above destroyed the old one, to which the values were
  // bound until now.
  Held->Values->SetRow(Held->Slot.get());
  Held->Values->Clear();
  return *Held;
}

// The held values and the maps are tied to the table's columns, so they are dropped together at
// both ends of a load.
void TVODTableUpdates::ForgetLoadRows() {
  FKeyRow.reset();
  FRow.reset();
  FKeyMap.Clear();
  FRowMap.Clear();
}

namespace {

// Whether a LOAD trigger could see the record's values: only then need an
// insert hold them apart from the row it stores.
bool HasLoadTriggers(TVODBaseTable& Table) {
  TVODTriggers& Triggers = Table.Triggers();
  if (Triggers.Count() == 0) return false;
  for (TVODTriggers::TList List : {TVODTriggers::BeforeLoad, TVODTriggers::AfterLoad, TVODTriggers::ErrorLoad})
    if (Triggers.List(List).Count() > 0) return true;
  return false;
}

}  // namespace

void TVODTableUpdates::ApplyUpdate(bool IgnoreMissingUpdates) {
  TVODBaseTable& T = FManager->Table();
  // Tells LogPublishedUpdate to carry on the record's manifest. The flag is cleared on every way
  // out, also on the early returns, or later local changes would be logged with a foreign
  // manifest.
  FManager->SetLoadingUpdates(true);
  TFinally Loading{[&] { FManager->SetLoadingUpdates(false); }};
  // Applies to inserts too, though they search for no row.
  if (FPrimaryKeyIndex < 0) RaiseNoPrimaryKeyError();
  FStream->SetPosition(0);
  TVODUpdateRecordHeader Header;
  ReadUpdateHeader(*FStream, Header);
  // Must be set before the row operation runs, as logging that operation reads it.
  T.UpdatePublishIDs() = Header.Manifest;
  // A record that has passed through this table before ends here, so that
  // updates sent around a ring of databases stop where they began.
  if (std::find(Header.Manifest.begin(), Header.Manifest.end(), T.PublishID()) != Header.Manifest.end()) return;
  // Without LOAD triggers the trigger runner would only call the row
  // operation, and nothing sees the record's values but the row itself.
  const bool Triggers = HasLoadTriggers(T);
  auto WithTriggers = [&](TVODRowValues* Old, TVODRowValues* New, const std::function<void()>& Operation) {
    if (Triggers)
      FManager->LoadWithTriggers(Old, New, Operation);
    else
      Operation();
  };
  if (Header.UpdateType == kUpdateInsert && !Triggers) {
    // The record's row goes straight into the row inserted: loading it
    // marks the same values modified as copying it there did.
    TLoadRow& New = LoadRow(FRow);
    ReadColumnGroup(*FStream, T.Columns(), *New.Values, nullptr, &FRowMap);
    int32_t Number = 0, Version = 0, Counter = 0;
    FManager->Insert(*New.Values, Number, Version, Counter);
    return;
  }
  TLoadRow& First = LoadRow(FKeyRow);
  // The map follows the kind of group: an insert's first group names row columns, that of an
  // update or delete names key columns.
  ReadColumnGroup(*FStream, T.Columns(), *First.Values, nullptr,
                  Header.UpdateType == kUpdateInsert ? &FRowMap : &FKeyMap);
  // Every pass (an ERROR LOAD trigger may ask for another) reads the rest
  // of the record from here.
  const int64_t RestOfRecord = FStream->GetPosition();
  switch (Header.UpdateType) {
    case kUpdateInsert: {
      TLoadRow& New = LoadRow(FRow);
      WithTriggers(First.Values.get(), New.Values.get(), [&] {
        // Copied inside the operation, so that each pass fills the new row from the record again.
        for (int32_t i = 0; i < First.Values->Count(); ++i) New.Values->Items(i)->Assign(*First.Values->Items(i));
        int32_t Number = 0, Version = 0, Counter = 0;
        FManager->Insert(*New.Values, Number, Version, Counter);
      });
      break;
    }
    case kUpdateUpdate:
    case kUpdateDelete: {
      // A row that is not there ends the record before its AFTER triggers.
      struct TRowMissing {};
      TLoadRow& Found = LoadRow(FRow);
      try {
        WithTriggers(First.Values.get(), Found.Values.get(), [&] {
          // An earlier pass may have read the row group already, and this pass must read it from
          // its start.
          FStream->SetPosition(RestOfRecord);
          int32_t Number = 0;
          if (!FindRow(*First.Values, Number)) {
            // With key 7 missing, an update raises the error unless missing updates are ignored. A
            // delete never raises it, since the row it would remove is already gone.
            if (Header.UpdateType == kUpdateUpdate && !IgnoreMissingUpdates)
              RaiseUpdateRowNotFoundError(PrimaryKeyText(*FManager, *First.Values));
            // Leaves both the operation and the trigger run around it, and is caught just below.
            // The type is not derived from std::exception, so a handler for that type would not
            // take it on the way.
            throw TRowMissing{};
          }
          FManager->GetRowByNumber(Number, *Found.Slot);
          Found.Values->SetRow(Found.Slot.get());
          // Version and counter come from the row just read, so the update or delete refers to the
          // row in that state.
          const int32_t Version = Found.Slot->Version();
          int32_t Counter = Found.Slot->UpdateCounter();
          if (Header.UpdateType == kUpdateUpdate) {
            // Read over the stored row, so columns the group does not name keep their values: a
            // stored 7, A, 10 with a group naming only the third column as 12 becomes 7, A, 12.
            ReadColumnGroup(*FStream, T.Columns(), *Found.Values, nullptr, &FRowMap);
            FManager->Update(this, *Found.Values, Number, Version, Counter);
          } else {
            FManager->Delete(this, *Found.Values, Number, Version, Counter);
          }
        });
      } catch (const TRowMissing&) {
      }
      break;
    }
    default:
      break;
  }
}

void TVODTableUpdates::DescribeUpdate(TVODTableManager& TargetTableManager) {
  TVODBaseTable& T = FManager->Table();
  TPrivateRow Target(TargetTableManager);
  TVODColumns& TargetColumns = TargetTableManager.Table().Columns();
  // The target table must have a column for each name passed here, as the result is used directly.
  auto Field = [&](const char16_t* Name) -> TVODValue& {
    return *Target.Values->Items(static_cast<TVODColumn*>(TargetColumns.FindByName(Name, true))->Position());
  };
  FStream->SetPosition(0);
  TVODUpdateRecordHeader Header;
  ReadUpdateHeader(*FStream, Header);
  T.UpdatePublishIDs() = Header.Manifest;
  std::u16string Manifest;
  // Each ID ends with a line break, the last one too.
  for (const std::u16string& ID : Header.Manifest) Manifest += ID + u"\r\n";
  // Only gives ReadColumnGroup a row to load into; the text it returns beside that is what the
  // listing keeps.
  TPrivateRow Loaded(*FManager);
  std::u16string First;
  std::u16string Second;
  switch (Header.UpdateType) {
    case kUpdateInsert:
      Field(u"UpdateType").SetAsString(u"Insert");
      ReadColumnGroup(*FStream, T.Columns(), *Loaded.Values, &First);
      Field(u"RowData").SetAsString(First);
      break;
    case kUpdateUpdate:
      Field(u"UpdateType").SetAsString(u"Update");
      // The stream holds the key group first, so the first call yields KeyData and the second
      // RowData. An insert sets no KeyData and a delete no RowData.
      ReadColumnGroup(*FStream, T.Columns(), *Loaded.Values, &First);
      ReadColumnGroup(*FStream, T.Columns(), *Loaded.Values, &Second);
      Field(u"KeyData").SetAsString(First);
      Field(u"RowData").SetAsString(Second);
      break;
    case kUpdateDelete:
      Field(u"UpdateType").SetAsString(u"Delete");
      ReadColumnGroup(*FStream, T.Columns(), *Loaded.Values, &First);
      Field(u"KeyData").SetAsString(First);
      break;
    default:
      // A record of another type adds no row to the listing.
      return;
  }
  Field(u"TableName").SetAsString(FManager->TableName());
  Field(u"UpdateTimeStamp").SetAsTimeStamp(Header.TimeStamp);
  Field(u"Manifest").SetAsString(Manifest);
  int32_t Number = 0, Version = 0, Counter = 0;
  TargetTableManager.Insert(*Target.Values, Number, Version, Counter);
}

// ----- backup and restore

bool TVODTableUpdates::Backup(TVODStream& TargetFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
                              int32_t BackupCompression, bool BackupUpdates) {
  TVODBaseTable& T = FManager->Table();
  // The parts are written one after another with the same running CurrentSize, and the first that
  // returns false ends the backup. Restore reads them in this order, so a change here needs the
  // same change there.
  bool Result = FManager->GetRowsetManager()->Backup(TargetFileStream, TotalBackupSize, CurrentSize,
                                                      BackupCompression, false);
  if (Result)
    Result = FManager->IndexFile()->Backup(TargetFileStream, TotalBackupSize, CurrentSize, BackupCompression, false);
  if (Result && T.Columns().HasBlobColumns())
    Result = FManager->GetBlobManager()->Backup(TargetFileStream, TotalBackupSize, CurrentSize, BackupCompression,
                                                false);
  // Without BackupUpdates the log still takes its turn, but with the last argument true; Restore
  // then meets an empty log file and gives it a header.
  if (Result && T.IsPublished())
    Result = FManager->GetPublishedUpdatesManager()->Backup(TargetFileStream, TotalBackupSize, CurrentSize,
                                                            BackupCompression, !BackupUpdates);
  return Result;
}

bool TVODTableUpdates::Restore(TVODStream& SourceFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
                               int32_t BackupCompression) {
  TVODBaseTable& T = FManager->Table();
  // Which parts are read depends on the table's current columns and published flag, so these must
  // already match the backup, or the reading would go out of step with the file.
  auto RestoreFiles = [&]() -> bool {
    if (!FManager->GetRowsetManager()->Restore(SourceFileStream, TotalBackupSize, CurrentSize, BackupCompression))
      return false;
    if (!FManager->IndexFile()->Restore(SourceFileStream, TotalBackupSize, CurrentSize, BackupCompression))
      return false;
    if (T.Columns().HasBlobColumns()) {
      if (!FManager->GetBlobManager()->Restore(SourceFileStream, TotalBackupSize, CurrentSize, BackupCompression))
        return false;
    } else {
      // The backup has no BLOB part for such a table, so a BLOB file from before the restore must
      // not stay beside the restored rows.
      FManager->GetBlobManager()->Drop();
    }
    TVODPublishedUpdatesManager& Updates = *FManager->GetPublishedUpdatesManager();
    if (!T.IsPublished()) {
      // Likewise for the log of a table that is not published.
      Updates.Drop();
      return true;
    }
    const bool Result = Updates.Restore(SourceFileStream, TotalBackupSize, CurrentSize, BackupCompression);
    if (Result && Updates.FileStream() != nullptr && Updates.FileStream()->GetSize() == 0) {
      // The backup left the updates out: an empty but valid log.
      Updates.InitializeHeader();
      Updates.SetModified(true);
      Updates.WriteHeader(true);
    }
    return Result;
  };
  // The caches and headers in memory describe the files before the restore.
  // A failed restore may leave a file too short for its header: the
  // restore's own failure is the one reported (the caller puts the files
  // back), and no re-read failure may escape while it is on its way.
  bool Result = false;
  try {
    Result = RestoreFiles();
  } catch (...) {
    try {
      FManager->ResetFileBuffers();
    } catch (...) {
      // The restore's own failure is the one reported (the caller puts the
      // files back); a failed re-read of the headers may not replace it.
      NoteDroppedError("TVODTableUpdates::Restore");
    }
    // The inner handler has finished by now, so this passes on the exception from RestoreFiles.
    throw;
  }
  // Runs also when a part returned false, since some files may have been replaced by then. Here no
  // other error is on its way, so a failed re-read does reach the caller.
  FManager->ResetFileBuffers();
  return Result;
}
