/*
 * Works as the client half of a cursor whose rows live on a server: requests carry the server's
 * cursor handle, and many replies bring the cursor's state and a batch of rows. Position runs such
 * an exchange, ReadState and ReadBatch take the reply in, and LoadCurrentEntry makes one cached
 * row current, so that stepping inside a batch needs no request. WriteSync sends back the current
 * bookmark and end flags to tell the server where the client stands. A row handler on the client
 * can reject rows the server let through, so moves such as First and Next finish with
 * SkipFilteredRows.
 */
#include "engine/remote/remote_cursor.h"

#include <algorithm>

#include "engine/catalog/catalog_expr.h"
#include "engine/execution/cached_updates.h"
#include "engine/execution/local_cursor.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/locales.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/engine_manager.h"
#include "engine/remote/remote_evaluator.h"
#include "engine/remote/remote_managers.h"
#include "engine/sql/statement_parser.h"
#include "engine/sql/validater.h"
#include "engine/remote/remote_session.h"

namespace {

// Cursor requests.
constexpr int32_t kRefreshCursor = 180;
constexpr int32_t kFlushCursor = 181;
constexpr int32_t kEmptyCursor = 183;
constexpr int32_t kFreeCursor = 184;
constexpr int32_t kReadBlob = 190;
constexpr int32_t kSetActiveIndex = 200;
constexpr int32_t kFirstRow = 210;
constexpr int32_t kLastRow = 211;
constexpr int32_t kNextRow = 212;
constexpr int32_t kPriorRow = 213;
constexpr int32_t kSetToSequenceNumber = 214;
constexpr int32_t kSetToRowNumber = 215;
constexpr int32_t kSetToRowValues = 216;
constexpr int32_t kSetToRowBookmark = 217;
constexpr int32_t kLocateRow = 218;
constexpr int32_t kFindRowByKey = 219;
constexpr int32_t kSetRange = 220;
constexpr int32_t kCancelRange = 221;
constexpr int32_t kCreateFilter = 222;
constexpr int32_t kDropFilter = 223;
constexpr int32_t kActivateFilter = 224;
constexpr int32_t kDeactivateFilter = 225;
constexpr int32_t kSetSequenceRange = 226;
constexpr int32_t kCancelSequenceRange = 227;
constexpr int32_t kLockRow = 230;
constexpr int32_t kUnlockRow = 231;
constexpr int32_t kUnlockAllRows = 232;
constexpr int32_t kInitializeRow = 233;
constexpr int32_t kGetCurrentRow = 234;
constexpr int32_t kInsertRow = 235;
constexpr int32_t kUpdateRow = 236;
constexpr int32_t kDeleteRow = 237;
constexpr int32_t kCancelRow = 238;
constexpr int32_t kLoadFromStream = 240;
constexpr int32_t kSaveToStream = 241;
constexpr int32_t kApplyCachedUpdates = 243;

// Server versions from which a request or reply carries more.
constexpr int64_t kVersionInitializeRow = 10300;
// A 10300 server initializes new rows itself but, being below this number, is sent an unlock in
// place of a cancel.
constexpr int64_t kVersionCancelRow = 10400;
constexpr int64_t kVersionCursorColumns = 20300;
constexpr int64_t kVersionRefreshed = 20100;
constexpr int64_t kVersionLockRetries = 20400;
constexpr int64_t kVersionModifiedRow = 20500;
constexpr int64_t kVersionBlobRow = 20700;

constexpr char16_t kBadBatch[] = u"There was an error while receiving the stream";

// The range buffers own their values, and the caller's key lists lend
// theirs: values are copied over, never the caller's taken (a list
// assignment would take them, and the buffers would free them again).
void CopyKeyValues(TVODKeyValues& Into, TVODKeyValues& From) {
  // Copies up to the shorter list: a one-value key against a two-column index fills item 0 alone
  // and never reads past the caller's list.
  const int32_t Common = std::min(Into.Count(), From.Count());
  for (int32_t I = 0; I < Common; ++I) Into.Items(I)->Assign(*From.Items(I));
  Into.SetRowID(From.RowID());
}

}  // namespace

// ServerHandle is the server's own number for the open cursor and leads the payload of its
// requests. The entry made in the database manager's list is taken out again by the destructor.
TVODRemoteCursor::TVODRemoteCursor(TVODRemoteDatabaseManager* DatabaseManager, bool Exclusive, bool ReadOnly,
                                   const std::u16string& Name, int32_t ServerHandle)
    : TVODCursor(Name, DatabaseManager->SessionManager()->CharacterSet(), ReadOnly, Exclusive),
      FDatabaseManager(DatabaseManager),
      FServerHandle(ServerHandle),
      FCachedRows(DatabaseManager->SessionManager()->CharacterSet()),
      FSyncBookmark(DatabaseManager->SessionManager()->CharacterSet()) {
  FDatabaseManager->Cursors().AddObject(this);
}

// Lets go of the cached copy, then the row locks, then the list entry, and last the server's
// cursor. The steps in try blocks fail separately, so an error in one does not keep the next from
// running.
TVODRemoteCursor::~TVODRemoteCursor() {
  try {
    FCachedUpdatesCursor.reset();
  } catch (...) {
    // A destructor cannot raise; the cache's copy lives in this process's
    // private session and goes with it.
    NoteDroppedError("TVODRemoteCursor::~TVODRemoteCursor");
  }
  try {
    RowLocks().RemoveAll();
  } catch (...) {
    // A destructor cannot raise; the server lets go of the cursor's locks
    // when it frees the cursor below.
    NoteDroppedError("TVODRemoteCursor::~TVODRemoteCursor");
  }
  FDatabaseManager->Cursors().RemoveObject(this);
  TVODRemoteSessionManager* Session = SessionManager();
  // Without a connection no request can be sent, and just the local cleanup remains.
  if (Session != nullptr && Session->Connected()) {
    try {
      TVODRemoteExchange Exchange(*Session, kFreeCursor);
      Exchange.Out().WriteInteger(FServerHandle);
      Exchange.Run(TraceText());
    } catch (...) {
      // A destructor cannot raise; the server frees the cursor with the
      // session when the connection goes.
      NoteDroppedError("TVODRemoteCursor::~TVODRemoteCursor");
    }
  }
  // CreateFilter releases its objects into this list, so they have to be freed here.
  FFilters.FreeObjects();
}

TVODRemoteSessionManager* TVODRemoteCursor::SessionManager() const { return FDatabaseManager->SessionManager(); }

// A cursor named Lines with number 5 gives "Lines: 5".
std::u16string TVODRemoteCursor::TraceText(int32_t Number) const { return Name() + u": " + IntToText(Number); }

// Reads the description in the order the server wrote it: columns, cursor columns from version
// 20300 on, indexes, then state. It ends with the state and reads no row batch.
void TVODRemoteCursor::LoadDescription(TVODMemoryStream& In) {
  // A session that never connected describes in this engine's own layout.
  const int64_t Known = SessionManager()->ServerEngineVersion();
  const int64_t ServerVersion = Known > 0 ? Known : TVODEngineManager::kVersion;
  Columns().SetCatalogVersion(ServerVersion);
  Columns().Load(In);
  Columns().UpdateColumnLists();
  CompileComputedColumns();
  Indexes().SetCatalogVersion(ServerVersion);
  if (ServerVersion >= kVersionCursorColumns) {
    CursorColumns().SetCatalogVersion(ServerVersion);
    CursorColumns().Load(In);
    Indexes().Load(In);
  } else {
    // An older server sends no cursor columns, so the default mapping from the table's columns
    // stands in for them.
    Indexes().Load(In);
    MapDefaultTableColumns();
  }
  // The sync row must exist before the buffers are built, because its bookmark is saved there, and
  // before ReadState, which rebuilds them again when the active index differs.
  FSyncRow = CreateRow(false);
  RebuildIndexBuffers();
  ReadState(In);
}

// ----- state and batches

void TVODRemoteCursor::RebuildIndexBuffers() {
  // Remakes what is shaped by the active index: the sync row's bookmark values, both range buffers
  // and the saved bookmark. The new range buffers do not carry over the values of the old ones.
  if (FSyncRow) FSyncRow->ResetBookmarkValues();
  FRangeStartValues = std::make_unique<TVODContainedCursorKeyValues>(*this);
  FRangeEndValues = std::make_unique<TVODContainedCursorKeyValues>(*this);
  FSyncBookmark.Truncate();
  if (FSyncRow) FSyncRow->BookmarkValues().Save(FSyncBookmark);
}

void TVODRemoteCursor::ReadState(TVODMemoryStream& In) {
  const int32_t Active = In.ReadInteger();
  // The base class's setter is named in full below, because this class's override would send a new
  // request while a reply is still being read.
  if (Active != FActiveIndex) {
    // The bookmark and range buffers follow the new index before any row
    // of the batch is read.
    TVODCursor::SetActiveIndex(Active);
    FActiveIndex = Active;
    RebuildIndexBuffers();
  }
  FFiltersInEffect = In.ReadBoolean();
  FFilterExecutionTime = In.ReadDouble();
  FRangeInEffect = In.ReadBoolean();
  FRowCount = In.ReadInteger();
  FTotalRowCount = In.ReadInteger();
}

// A batch is two end flags, a byte count, that many bytes of entries, and the byte offset of the
// current entry. An entry is a four-byte row number followed by the saved row.
void TVODRemoteCursor::ReadBatch(TVODMemoryStream& In) {
  const bool BOF = In.ReadBoolean();
  const bool EOF_ = In.ReadBoolean();
  const int32_t Size = In.ReadInteger();
  // The size comes from the reply, so it is held against the bytes left there before it sizes a
  // buffer. Zero is valid and means a batch without rows.
  if (Size < 0 || Size > In.Available()) SessionManager()->ConnectionLost(kBadBatch, false);
  // Index the entries before the old batch is given up, so that a batch
  // that does not parse leaves the cache as it was.
  TVODMemoryStream Batch(CharacterSet());
  Batch.SetSize(Size);
  Batch.SetPosition(0);
  if (Size > 0) In.Read(Batch.Memory(), Size);
  const int32_t CurrentPosition = In.ReadInteger();
  std::vector<int32_t> Entries;
  std::unique_ptr<TVODCursorRow> Scratch = CreateRow(false);
  Batch.SetPosition(0);
  // Entries carry no length of their own, so each row is loaded into Scratch just to find where
  // the next one starts. If the first row takes 36 bytes after its number, the second entry begins
  // at 40.
  while (Batch.Position() + 4 <= Size) {
    Entries.push_back(Batch.Position());
    Batch.ReadInteger();
    Scratch->Load(Batch);
    if (Batch.Position() > Size) SessionManager()->ConnectionLost(kBadBatch, false);
  }
  // The reply gives an offset while FCurrentEntry is an index: with entries at 0, 40 and 85,
  // position 40 becomes entry 1. An offset that meets no entry's start is refused, except for an
  // empty batch, where -1 stands for no current row.
  int32_t Current = -1;
  for (size_t i = 0; i < Entries.size(); ++i)
    if (Entries[i] == CurrentPosition) Current = static_cast<int32_t>(i);
  if (!Entries.empty() && Current < 0) SessionManager()->ConnectionLost(kBadBatch, false);
  FCachedRows.Truncate();
  Batch.SetPosition(0);
  if (Size > 0) FCachedRows.Write(Batch.Memory(), Size);
  FEntries = std::move(Entries);
  FCurrentEntry = Current;
  FCachedBOF = BOF;
  FCachedEOF = EOF_;
  // Brings the row number, sync row and bookmark in line with the new batch; until then they still
  // describe the old one.
  LoadCurrentEntry();
}

// Makes the entry at FCurrentEntry the one that sync data describes, by loading its row and saving
// that row's bookmark. With no current entry the row number becomes 0 and the bookmark is left as
// it stands.
void TVODRemoteCursor::LoadCurrentEntry() {
  if (FCurrentEntry < 0 || FCurrentEntry >= static_cast<int32_t>(FEntries.size())) {
    FRowNumber = 0;
    return;
  }
  FCachedRows.SetPosition(FEntries[static_cast<size_t>(FCurrentEntry)]);
  FRowNumber = FCachedRows.ReadInteger();
  if (!FSyncRow) return;
  FSyncRow->Load(FCachedRows);
  FSyncBookmark.Truncate();
  FSyncRow->BookmarkValues().Save(FSyncBookmark);
}

void TVODRemoteCursor::ReadStateAndBatch(TVODMemoryStream& In) {
  ReadState(In);
  ReadBatch(In);
}

// NextRow and PriorRow can move inside the cached batch without telling the server, so requests
// that depend on the position carry it themselves. The field order, bookmark then flags, is part
// of the request.
void TVODRemoteCursor::WriteSync(TVODCommsMemoryStream& Out) {
  Out.Write(FSyncBookmark.Memory(), FSyncBookmark.Size());
  Out.WriteBoolean(FCachedBOF);
  Out.WriteBoolean(FCachedEOF);
}

// Asks for at least one row, even when RowsToRead is zero or negative.
void TVODRemoteCursor::WriteReadAhead(TVODCommsMemoryStream& Out) { Out.WriteInteger(std::max(1, RowsToRead())); }

// Sends the server handle and whatever Payload writes, then reads the refreshed flag, the state,
// the batch and the found flag, in that order. Found and Refreshed may be passed only for requests
// whose replies hold those fields, or the reads after them fall out of step. A server older than
// 20100 sends no refreshed flag, so none is read and the answer is false. Cached rows are not
// touched before Run has returned.
void TVODRemoteCursor::Position(int32_t Code, const std::u16string& Trace,
                                const std::function<void(TVODCommsMemoryStream&)>& Payload, bool* Found,
                                bool* Refreshed) {
  TVODRemoteExchange Exchange(*SessionManager(), Code);
  Exchange.Out().WriteInteger(FServerHandle);
  Payload(Exchange.Out());
  Exchange.Run(Trace);
  TVODCommsMemoryStream& In = Exchange.In();
  if (Refreshed != nullptr)
    *Refreshed = SessionManager()->ServerEngineVersion() >= kVersionRefreshed ? In.ReadBoolean() : false;
  ReadStateAndBatch(In);
  if (Found != nullptr) *Found = In.ReadBoolean();
}

// ----- moving

void TVODRemoteCursor::First() {
  Position(kFirstRow, TraceText(), [&](TVODCommsMemoryStream& Out) { WriteReadAhead(Out); });
  // The argument goes with the direction of the move: 1 after First and Next, 2 after Last and
  // Prior, 0 after operations that have none.
  SkipFilteredRows(1);
}

void TVODRemoteCursor::Last() {
  Position(kLastRow, TraceText(), [&](TVODCommsMemoryStream& Out) { WriteReadAhead(Out); });
  SkipFilteredRows(2);
}

// Steps within the batch while another entry follows, and otherwise asks the server to go on from
// the bookmark. With three entries and entry 1 current, 1 + 1 < 3 holds and entry 2 comes from the
// cache; the call after that sends a request.
void TVODRemoteCursor::NextRow() {
  // Cleared before the move, so both are false when WriteSync sends them; the reply sets them
  // anew.
  FCachedBOF = false;
  FCachedEOF = false;
  if (FCurrentEntry >= 0 && FCurrentEntry + 1 < static_cast<int32_t>(FEntries.size())) {
    ++FCurrentEntry;
    LoadCurrentEntry();
    return;
  }
  Position(kNextRow, TraceText(), [&](TVODCommsMemoryStream& Out) {
    WriteSync(Out);
    WriteReadAhead(Out);
  });
}

void TVODRemoteCursor::PriorRow() {
  FCachedBOF = false;
  FCachedEOF = false;
  // Entry 0 has nothing before it in the batch, so from there the server is asked.
  if (FCurrentEntry > 0) {
    --FCurrentEntry;
    LoadCurrentEntry();
    return;
  }
  Position(kPriorRow, TraceText(), [&](TVODCommsMemoryStream& Out) {
    WriteSync(Out);
    WriteReadAhead(Out);
  });
}

void TVODRemoteCursor::Next() {
  // NextRow steps a single row whatever the client's handler would say of it; rejected rows are
  // passed over here.
  NextRow();
  SkipFilteredRows(1);
}

void TVODRemoteCursor::Prior() {
  PriorRow();
  SkipFilteredRows(2);
}

// False from a server older than 20100 means that it did not say, not that nothing changed.
bool TVODRemoteCursor::Refresh() {
  bool Refreshed = false;
  Position(
      kRefreshCursor, TraceText(),
      [&](TVODCommsMemoryStream& Out) {
        WriteSync(Out);
        WriteReadAhead(Out);
      },
      nullptr, &Refreshed);
  return Refreshed;
}

// The new index is not recorded here. The reply's state carries it, and ReadState then switches
// and rebuilds the buffers, so a refused request leaves the old index in use.
void TVODRemoteCursor::SetActiveIndex(int32_t Value) {
  Position(kSetActiveIndex, TraceText(Value), [&](TVODCommsMemoryStream& Out) {
    Out.WriteInteger(Value);
    WriteSync(Out);
    WriteReadAhead(Out);
  });
}

// No sync data is sent, since the target does not depend on where the cursor stands.
void TVODRemoteCursor::SetRowNumber(int32_t Value) {
  Position(kSetToRowNumber, TraceText(Value), [&](TVODCommsMemoryStream& Out) {
    Out.WriteInteger(Value);
    WriteReadAhead(Out);
  });
}

void TVODRemoteCursor::SetToSequenceNumber(int32_t Value) {
  Position(kSetToSequenceNumber, TraceText(Value), [&](TVODCommsMemoryStream& Out) {
    Out.WriteInteger(Value);
    WriteReadAhead(Out);
  });
}

void TVODRemoteCursor::SetToRowValues(TVODRowValues& Values) {
  Position(kSetToRowValues, TraceText(), [&](TVODCommsMemoryStream& Out) {
    Values.Save(Out, false);
    WriteReadAhead(Out);
  });
}

// The reply repositions the cursor whether or not the bookmark was found, so callers have to look
// at the result before they use the current row.
bool TVODRemoteCursor::SetToBookmark(TVODKeyValues& BookmarkValues) {
  bool Found = false;
  Position(
      kSetToRowBookmark, TraceText(),
      [&](TVODCommsMemoryStream& Out) {
        BookmarkValues.Save(Out);
        WriteReadAhead(Out);
      },
      &Found);
  return Found;
}

bool TVODRemoteCursor::Locate(TVODMappedCursorColumns& ColumnsToSearch, TVODValues& ColumnValues,
                              int32_t PartialLength, bool CaseInsensitive) {
  bool Found = false;
  Position(
      kLocateRow, TraceText(),
      [&](TVODCommsMemoryStream& Out) {
        ColumnsToSearch.Save(Out, false);
        ColumnValues.Save(Out);
        Out.WriteInteger(PartialLength);
        Out.WriteBoolean(CaseInsensitive);
        WriteSync(Out);
        WriteReadAhead(Out);
      },
      &Found);
  // The server's answer stands when the filter left the cursor on the row it found. If the
  // client's handler rejected that row and the cursor moved on, Found no longer describes the
  // current row, which is compared with the searched values instead.
  if (SkipFilteredRows(0)) return Found;
  return CurrentRowMatches(ColumnsToSearch, ColumnValues, PartialLength, CaseInsensitive);
}

bool TVODRemoteCursor::Find(TVODKeyValues& Values, bool NearestMatch, bool CaseInsensitive) {
  // The partial length is not sent; it serves the local comparison at the end, and an exact search
  // uses 0 there.
  const int32_t PartialLength = NearestMatch ? GetPartialKeyLength(Values) : 0;
  bool Found = false;
  Position(
      kFindRowByKey, TraceText(),
      [&](TVODCommsMemoryStream& Out) {
        Values.Save(Out);
        Out.WriteBoolean(NearestMatch);
        Out.WriteBoolean(CaseInsensitive);
        WriteSync(Out);
        WriteReadAhead(Out);
      },
      &Found);
  // As in Locate, Found stands unless the filter moved the cursor. With both end flags set there
  // is no row left to compare, and the answer is false.
  if (SkipFilteredRows(0)) return Found;
  // The row the filter moved to matches when its key does.
  if (FCachedBOF && FCachedEOF) return false;
  std::unique_ptr<TVODCursorRow> Row = CreateRow(false);
  ReadCurrentRow(*Row);
  return Row->KeyValues().Compare(Values, PartialLength, CaseInsensitive) == 0;
}

void TVODRemoteCursor::SetRange(TVODKeyValues& StartValues, TVODKeyValues& EndValues) {
  Position(kSetRange, TraceText(), [&](TVODCommsMemoryStream& Out) {
    StartValues.Save(Out);
    EndValues.Save(Out);
    WriteSync(Out);
    WriteReadAhead(Out);
  });
  // Filled after the request, because the state in the reply may rebuild these buffers, and
  // because a range the server refused must not be recorded.
  CopyKeyValues(*FRangeStartValues, StartValues);
  CopyKeyValues(*FRangeEndValues, EndValues);
}

void TVODRemoteCursor::CancelRange() {
  Position(kCancelRange, TraceText(), [&](TVODCommsMemoryStream& Out) {
    WriteSync(Out);
    WriteReadAhead(Out);
  });
  // Clears the values but keeps the buffers, which the next SetRange copies into.
  FRangeStartValues->Clear();
  FRangeEndValues->Clear();
}

// The two numbers are not kept on the client; what it knows of the range afterwards comes from the
// state in the reply.
void TVODRemoteCursor::SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) {
  Position(kSetSequenceRange, TraceText(), [&](TVODCommsMemoryStream& Out) {
    Out.WriteInteger(StartSeqNumber);
    Out.WriteInteger(EndSeqNumber);
    WriteSync(Out);
    WriteReadAhead(Out);
  });
}

void TVODRemoteCursor::CancelSequenceRange() {
  Position(kCancelSequenceRange, TraceText(), [&](TVODCommsMemoryStream& Out) {
    WriteSync(Out);
    WriteReadAhead(Out);
  });
}

// ----- counting

int32_t TVODRemoteCursor::GetRowCount() {
  // The server's count is right when no handler is set, when there is no filter row, or when the
  // count is already below 1. Otherwise rows have to be walked, which can cost many requests on a
  // large table.
  if (!OnFilterRow || FilterRow() == nullptr || FRowCount < 1) return FRowCount;
  return CountAcceptedRows();
}

// The server counts what its own filters and ranges let through; the
// client's handler is known only by asking it for each row, so walk them
// all, then stand where the cursor stood.
int32_t TVODRemoteCursor::CountAcceptedRows() {
  std::unique_ptr<TVODCursorRow> Here = CreateRow(false);
  // Taken before the walk, which replaces the batch, the current entry and the end flags that are
  // needed to find the way back.
  ReadCurrentRow(*Here);
  const bool WasEoF = FCachedEOF;
  // A cached entry alone does not mean that the cursor is on a row: with either end flag set it
  // stands before the first or after the last, and must be returned there.
  const bool OnRow = FCurrentEntry >= 0 && !FCachedBOF && !WasEoF;
  const int32_t Accepted = CountRowsTheHandlerAccepts();
  ReturnAfterWalk(*Here, OnRow, WasEoF);
  return Accepted;
}

// ----- rows

void TVODRemoteCursor::ReadCurrentRow(TVODCursorRow& Row) {
  // Without a current entry the caller's row is blanked, so it cannot keep the values of an
  // earlier read.
  if (FCurrentEntry < 0 || FCurrentEntry >= static_cast<int32_t>(FEntries.size())) {
    Row.Initialize();
    return;
  }
  // The first four bytes of an entry are its row number: an entry at offset 40 has its row at 44.
  FCachedRows.SetPosition(FEntries[static_cast<size_t>(FCurrentEntry)] + 4);
  Row.Load(FCachedRows);
  // A row made before the active index changed still points its bookmark
  // at the old index's columns; the server reads the bookmark it is sent
  // against the index in use.
  Row.ResetBookmarkValues();
  // The sync bookmark is saved again from this row, so that the next request describes the row the
  // caller was given.
  FSyncBookmark.Truncate();
  Row.BookmarkValues().Save(FSyncBookmark);
}

void TVODRemoteCursor::GetCurrentRow(TVODCursorRow& CurrentRow, bool LockIt) {
  // A locking read goes to the server and brings a new batch. A plain read sends no request of its
  // own and takes the cached row, once the client's handler has accepted it or the cursor has
  // moved on.
  if (LockIt) {
    Position(kGetCurrentRow, TraceText(), [&](TVODCommsMemoryStream& Out) {
      CurrentRow.Save(Out, false, true);
      WriteSync(Out);
      WriteReadAhead(Out);
    });
    UpdateBoFEoF();
  } else {
    SkipFilteredRows(0);
  }
  ReadCurrentRow(CurrentRow);
}

bool TVODRemoteCursor::Insert(TVODCursorRow& NewRow) {
  // Checked first, so a read-only cursor is refused without a request.
  CheckReadOnly();
  Position(kInsertRow, TraceText(), [&](TVODCommsMemoryStream& Out) {
    NewRow.Save(Out, true, true);
    WriteReadAhead(Out);
  });
  // NewRow is read back before the filter is applied. In the other order a handler that rejects
  // the new row would move the cursor, and the caller would get another row's values.
  ReadCurrentRow(NewRow);
  SkipFilteredRows(0);
  return true;
}

bool TVODRemoteCursor::Update(TVODCursorRow& ExistingRow) {
  CheckReadOnly();
  Position(kUpdateRow, TraceText(), [&](TVODCommsMemoryStream& Out) {
    ExistingRow.Save(Out, true, true);
    WriteSync(Out);
    WriteReadAhead(Out);
  });
  // Read back before the skip for the same reason as in Insert.
  ReadCurrentRow(ExistingRow);
  SkipFilteredRows(0);
  return true;
}

bool TVODRemoteCursor::Delete(TVODCursorRow& ExistingRow) {
  CheckReadOnly();
  Position(kDeleteRow, TraceText(), [&](TVODCommsMemoryStream& Out) {
    ExistingRow.Save(Out, false, true);
    WriteSync(Out);
    WriteReadAhead(Out);
  });
  // ExistingRow is overwritten with the row the reply makes current, or blanked if there is none.
  // A caller that still needs the deleted values has to copy them beforehand.
  ReadCurrentRow(ExistingRow);
  SkipFilteredRows(0);
  return true;
}

void TVODRemoteCursor::Cancel(TVODCursorRow& ExistingRow) {
  // Servers older than 10400 have no cancel request; unlocking the row stands in for it.
  if (SessionManager()->ServerEngineVersion() < kVersionCancelRow) {
    UnlockRow(ExistingRow);
    return;
  }
  TVODRemoteExchange Exchange(*SessionManager(), kCancelRow);
  Exchange.Out().WriteInteger(FServerHandle);
  ExistingRow.Save(Exchange.Out(), false, true);
  Exchange.Run(TraceText(ExistingRow.Number()));
}

void TVODRemoteCursor::LockRow(TVODCursorRow& RowToLock, int32_t RetryCount, int32_t WaitTime) {
  {
    // The server is asked first, and the base class's LockRow runs only once it has agreed. The
    // inner block ends the exchange before that call.
    TVODRemoteExchange Exchange(*SessionManager(), kLockRow);
    Exchange.Out().WriteInteger(FServerHandle);
    RowToLock.Save(Exchange.Out(), false, true);
    // Older servers do not expect these two fields, so they are left out and the caller's values
    // then reach just the base class.
    if (SessionManager()->ServerEngineVersion() >= kVersionLockRetries) {
      Exchange.Out().WriteInteger(RetryCount);
      Exchange.Out().WriteInteger(WaitTime);
    }
    Exchange.Run(TraceText(RowToLock.Number()));
  }
  TVODCursor::LockRow(RowToLock, RetryCount, WaitTime);
}

void TVODRemoteCursor::UnlockRow(TVODCursorRow& RowToUnlock) {
  {
    // The server goes first here too, so a failed request leaves the base class's side as it was.
    TVODRemoteExchange Exchange(*SessionManager(), kUnlockRow);
    Exchange.Out().WriteInteger(FServerHandle);
    RowToUnlock.Save(Exchange.Out(), false, true);
    Exchange.Run(TraceText(RowToUnlock.Number()));
  }
  TVODCursor::UnlockRow(RowToUnlock);
}

void TVODRemoteCursor::UnlockAllRows() {
  {
    TVODRemoteExchange Exchange(*SessionManager(), kUnlockAllRows);
    Exchange.Out().WriteInteger(FServerHandle);
    Exchange.Run(TraceText());
  }
  TVODCursor::UnlockAllRows();
}

void TVODRemoteCursor::InitializeRow(TVODCursorRow& NewRow) {
  // The base class fills the row first, and for servers older than 10300 that is the whole result.
  // Otherwise the server's version of the row is loaded over it.
  TVODCursor::InitializeRow(NewRow);
  const int64_t Version = SessionManager()->ServerEngineVersion();
  if (Version < kVersionInitializeRow) return;
  TVODRemoteExchange Exchange(*SessionManager(), kInitializeRow);
  Exchange.Out().WriteInteger(FServerHandle);
  Exchange.Run(TraceText());
  // The two flags tell Load which later additions the reply holds. They have to follow the
  // server's version: a 20500 server gives true and false.
  NewRow.Load(Exchange.In(), Version >= kVersionModifiedRow, Version >= kVersionBlobRow);
}

void TVODRemoteCursor::Flush() {
  // No state or batch is read from the reply, so the cached rows and the position stay as they
  // are.
  TVODRemoteExchange Exchange(*SessionManager(), kFlushCursor);
  Exchange.Out().WriteInteger(FServerHandle);
  Exchange.Run(TraceText());
}

void TVODRemoteCursor::Empty(bool IgnoreConstraints) {
  // The reply brings a new batch, which replaces the rows cached before the table was emptied.
  Position(kEmptyCursor, TraceText(), [&](TVODCommsMemoryStream& Out) {
    Out.WriteBoolean(IgnoreConstraints);
    WriteReadAhead(Out);
  });
}

// ----- BLOBs and computed columns

void TVODRemoteCursor::ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TVODMemoryStream& BlobStream,
                                      bool Decompress) {
  // Replaces the contents of BlobStream and leaves it rewound for the reader; a size of zero gives
  // an empty stream.
  TVODRemoteExchange Exchange(*SessionManager(), kReadBlob);
  Exchange.Out().WriteInteger(FServerHandle);
  Exchange.Out().WriteInteger(RowVersion);
  Exchange.Out().WriteInteger(BlockNumber);
  Exchange.Out().WriteBoolean(Decompress);
  Exchange.Run(TraceText());
  TVODCommsMemoryStream& In = Exchange.In();
  const int32_t Size = In.ReadInteger();
  if (Size < 0 || Size > In.Available()) SessionManager()->ConnectionLost(kBadBatch, false);
  BlobStream.SetSize(Size);
  BlobStream.SetPosition(0);
  if (Size > 0) In.Read(BlobStream.Memory(), Size);
  BlobStream.SetPosition(0);
}

void TVODRemoteCursor::WriteBlobStream(int32_t, int32_t&, TVODMemoryStream&, int32_t, int32_t&) {
  // BLOB contents travel inside the inserted and updated rows.
}

void TVODRemoteCursor::CompileComputedColumns() {
  if (!Columns().HasComputedColumns()) return;
  // The list belongs to no catalog: its columns resolve among themselves.
  TVODRemoteSessionManager& Session = *SessionManager();
  Columns().SetParser(&Session.ExprParser());
  TVODSelectedColumns& Computed = Columns().ComputedColumns();
  for (int32_t i = 0; i < Computed.Count(); ++i) {
    TVODComputedColumnExpr* Expr = Computed.Column(i)->ComputeExpr();
    if (Expr == nullptr) continue;
    // Each expression is compiled, then validated against its column's type, and last has its
    // tokens reset for the evaluator. The order matters, since validation leaves values in the
    // tokens that evaluation must not reuse.
    Expr->Compile();
    TVODExprValidater& Validater = Session.ExprValidater();
    Validater.Initialize(Expr);
    Validater.RequiredDataType = Computed.Column(i)->DataType();
    Validater.RequiredSubType = Computed.Column(i)->SubType();
    try {
      Validater.Validate();
    } catch (...) {
      // The validater belongs to the session and serves the next expression too, so a failed
      // validation resets and unlocks it before the error is passed on.
      Validater.Initialize(Expr);
      Validater.Unlock();
      throw;
    }
    // Values made while validating are plain ones; the evaluator makes its
    // own, whose column references read the row being evaluated.
    Session.Evaluator().Reset(Expr->Tokens());
  }
}

void TVODRemoteCursor::EvaluateComputedColumns(TVODExprToken* Tokens, TVODRowValues& RowValues,
                                               TVODValue* ResultValue) {
  // Lends RowValues to the session's shared evaluator for one evaluation. The previous pointer is
  // put back on success and on failure, so a nested evaluation returns to the outer row and no
  // pointer to a finished row stays behind.
  if (Tokens == nullptr) return;
  TVODRemoteExprEvaluator& Evaluator = SessionManager()->Evaluator();
  TVODRowValues* Previous = Evaluator.CurrentRowValues;
  Evaluator.CurrentRowValues = &RowValues;
  try {
    Evaluator.Evaluate(Tokens);
  } catch (...) {
    Evaluator.CurrentRowValues = Previous;
    throw;
  }
  Evaluator.CurrentRowValues = Previous;
  if (ResultValue != nullptr && Tokens->Value() != nullptr) ResultValue->Assign(*Tokens->Value());
}

std::u16string TVODRemoteCursor::GetCollationName(int32_t ID) { return SessionManager()->GetCollationName(ID); }

// ----- filters

TVODRemoteFilter& TVODRemoteCursor::FindFilter(int32_t FilterHandle) {
  // FilterHandle is the client's own handle, not the server's. An unknown handle raises.
  auto* Filter = dynamic_cast<TVODRemoteFilter*>(FFilters.FindObject(FilterHandle));
  if (Filter == nullptr) RaiseFilterError(u"Filter not found");
  return *Filter;
}

int32_t TVODRemoteCursor::CreateFilter(const std::u16string& FilterExpression, bool CaseInsensitiveMatch,
                                       bool NoPartialMatch, bool OptimizationCosts) {
  // The server creates the filter first, so an expression it refuses leaves no local object.
  // Callers get the local handle; the server's number stays inside the filter object.
  int32_t ServerFilter = 0;
  {
    TVODRemoteExchange Exchange(*SessionManager(), kCreateFilter);
    Exchange.Out().WriteInteger(FServerHandle);
    Exchange.Out().WriteString(FilterExpression);
    Exchange.Out().WriteBoolean(CaseInsensitiveMatch);
    Exchange.Out().WriteBoolean(NoPartialMatch);
    Exchange.Out().WriteBoolean(OptimizationCosts);
    Exchange.Run(TraceText());
    ServerFilter = Exchange.In().ReadInteger();
  }
  auto Filter = std::make_unique<TVODRemoteFilter>(ServerFilter, FilterExpression);
  // Ownership is released after the add, so the filter is still freed if adding it raises.
  FFilters.AddObject(Filter.get());
  return Filter.release()->Handle();
}

void TVODRemoteCursor::FilterRequest(int32_t Code, int32_t FilterHandle) {
  // The lookup turns the local handle into the server's and runs before the request, so an unknown
  // handle sends nothing.
  TVODRemoteFilter& Filter = FindFilter(FilterHandle);
  Position(Code, TraceText(), [&](TVODCommsMemoryStream& Out) {
    Out.WriteInteger(Filter.ServerHandle());
    WriteSync(Out);
    WriteReadAhead(Out);
  });
}

void TVODRemoteCursor::DropFilter(int32_t FilterHandle) {
  // The server drops its filter first; if it refuses, the local object stays and the handle can
  // still be used.
  FilterRequest(kDropFilter, FilterHandle);
  TVODRemoteFilter* Filter = &FindFilter(FilterHandle);
  FFilters.RemoveObject(Filter);
  delete Filter;
}

void TVODRemoteCursor::ActivateFilter(int32_t FilterHandle) { FilterRequest(kActivateFilter, FilterHandle); }
void TVODRemoteCursor::DeactivateFilter(int32_t FilterHandle) { FilterRequest(kDeactivateFilter, FilterHandle); }

// ----- streams

void TVODRemoteCursor::LoadFromStream(TVODStream& SourceStream, int32_t /*BytesToLoad*/) {
  // What is sent runs from the source's current position to its end, and a source too large for
  // one frame is refused before the request starts.
  const int64_t Count = SourceStream.GetSize() - SourceStream.GetPosition();
  if (Count < 0 || Count > kCommsAbsoluteFrameLimit)
    throw EVODException(vod_error::Cursor, FormatEngineText(u"An error occurred with the cursor %s (%s)",
                                                            {Name(), u"The stream is too large to send"}));
  Position(kLoadFromStream, TraceText(), [&](TVODCommsMemoryStream& Out) {
    Out.WriteInteger(static_cast<int32_t>(Count));
    const int32_t Start = Out.Position();
    // The source is read straight into the request's own memory, which saves a second copy but
    // needs the room first: with Start at 12 and 100 bytes to send, the buffer grows to 112.
    Out.SetSize(Start + Count);
    const int32_t Moved = Count > 0 ? SourceStream.Read(Out.Memory() + Start, static_cast<int32_t>(Count)) : 0;
    Out.SetSize(Start + Moved);
    Out.SetPosition(Start + Moved);
    WriteSync(Out);
    WriteReadAhead(Out);
  });
}

void TVODRemoteCursor::SaveToStream(TVODStream& DestinationStream, bool WriteSize) {
  TVODRemoteExchange Exchange(*SessionManager(), kSaveToStream);
  Exchange.Out().WriteInteger(FServerHandle);
  WriteSync(Exchange.Out());
  WriteReadAhead(Exchange.Out());
  Exchange.Run(TraceText());
  TVODCommsMemoryStream& In = Exchange.In();
  const int32_t Size = In.ReadInteger();
  if (Size < 0 || Size > In.Available()) SessionManager()->ConnectionLost(kBadBatch, false);
  // The caller gets what a local cursor would have written for it: the
  // count in front only when asked for.
  if (WriteSize) DestinationStream.WriteInteger(Size);
  if (Size > 0) DestinationStream.Write(In.Memory() + In.Position(), Size);
  // The bytes were taken directly from the reply's memory, which does not move its position. It
  // has to be moved past them by hand, or the state would be read from the saved data.
  In.SetPosition(In.Position() + Size);
  ReadStateAndBatch(In);
}

void TVODRemoteCursor::Copy(TVODCursor& /*DestinationCursor*/) { SkipFilteredRows(0); }

// ----- cached updates: the changes go to a local copy kept by the session's
// cached-updates manager; only applying them reaches the server, as one
// batch of update records that the server cursor loads into its table.

TVODCursor* TVODRemoteCursor::StartCachedUpdates() {
  TVODCachedUpdatesManager& Manager = SessionManager()->CachedUpdatesManager();
  // The copy is made once per cursor, and further calls reuse it and load it again from the
  // server's rows. This cursor owns it, so callers must not delete the returned pointer.
  if (!FCachedUpdatesCursor) FCachedUpdatesCursor = Manager.StartCachingCursor(*this);
  Manager.LoadCursor(*this, *FCachedUpdatesCursor);
  return FCachedUpdatesCursor.get();
}

void TVODRemoteCursor::ApplyCachedUpdates(bool IgnoreMissingUpdates, bool KeepUpdates) {
  if (!FCachedUpdatesCursor) return;  // nothing was cached
  CheckReadOnly();
  TVODCachedUpdatesManager& Manager = SessionManager()->CachedUpdatesManager();
  TVODMemoryStream Updates(CharacterSet());
  Updates.SetBlockSize(65536);
  Manager.GetUpdatesForCursor(*FCachedUpdatesCursor, Updates, true);
  // Raised before the request goes out, so the logged changes remain.
  if (Updates.Size() > kCommsAbsoluteFrameLimit)
    throw EVODException(vod_error::Cursor, FormatEngineText(u"An error occurred with the cursor %s (%s)",
                                                            {Name(), u"The stream is too large to send"}));
  Position(kApplyCachedUpdates, TraceText(), [&](TVODCommsMemoryStream& Out) {
    // When the flag is false, one update whose row is gone refuses the whole batch; when true,
    // that update is skipped. With row 2 deleted elsewhere, a batch that changes row 2 and adds
    // row 5 fails at first, and with the flag set adds row 5.
    Out.WriteBoolean(IgnoreMissingUpdates);
    if (Updates.Size() > 0) Out.Write(Updates.Memory(), Updates.Size());
    WriteSync(Out);
    WriteReadAhead(Out);
  });
  // Only an apply the server took empties the log: a refused one leaves the
  // cache as it was, to be applied again or cancelled.
  if (!KeepUpdates) Manager.DiscardUpdatesForCursor(*FCachedUpdatesCursor);
  // The reply made a row current that the client's handler has not judged yet.
  SkipFilteredRows(0);
}

void TVODRemoteCursor::CancelCachedUpdates() {
  // Sends nothing to the server. The logged changes are dropped while the copy itself is kept for
  // the next StartCachedUpdates.
  if (!FCachedUpdatesCursor) return;
  SessionManager()->CachedUpdatesManager().DiscardUpdatesForCursor(*FCachedUpdatesCursor);
}
