// The cursor, statement, procedure and script requests of a server
// connection (codes 123 to 238, 250 to 262, 360 to 362).
//
// Cursor replies carry the cursor state block and a row batch of up to
// the client's read-ahead count, so its next moves are served from its own
// cache; relative moves bring the client's position (bookmark values, BOF,
// EOF) along, so the server cursor never follows the client's cache.

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/execution/local_cursor.h"
#include "engine/foundation/values.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/handle_managers.h"
#include "engine/managers/run_finally.h"
#include "engine/remote/server_sessions.h"
#include "engine/remote/server_thread.h"
#include "engine/rows/cursor.h"
#include "engine/rows/cursor_rows.h"

namespace {

using TKind = TVODServerUserSessionManager::TVODClientHandleKind;

class EUnknownHandle : public std::exception {};

std::u16string ReadText(TVODMemoryStream& Stream) {
  std::u16string Value;
  Stream.ReadString(Value);
  return Value;
}

template <class T>
T* Find(TVODServerUserSessionManager& Session, int32_t Handle, TKind Kind, TVODDatabaseManager** Database = nullptr) {
  auto* Found = dynamic_cast<T*>(Session.FindClientHandle(Handle, Kind, Database));
  if (Found == nullptr) throw EVODException(1103, u"An invalid or unknown request was sent to the server");
  return Found;
}

TVODDatabaseManager* FindDatabase(TVODServerUserSessionManager& Session, int32_t Handle) {
  if (Handle < 1 || Handle > Session.DatabaseManagers().MaximumSize())
    throw EVODException(1103, u"An invalid or unknown request was sent to the server");
  auto* Found = dynamic_cast<TVODDatabaseManager*>(Session.DatabaseManagers().FindObject(Handle));
  if (Found == nullptr) throw EVODException(1103, u"An invalid or unknown request was sent to the server");
  return Found;
}

// Cursor state block: active index (32-bit), filters in effect (Boolean),
// filter execution time (8-byte float), range in effect (Boolean), row
// count and total row count (32-bit each).
void WriteState(TVODMemoryStream& W, TVODCursor& Cursor) {
  W.WriteInteger(Cursor.ActiveIndex());
  W.WriteBoolean(Cursor.GetFiltersInEffect());
  W.WriteDouble(Cursor.GetFilterExecutionTime());
  W.WriteBoolean(Cursor.GetRangeInEffect());
  W.WriteInteger(Cursor.RowCount());
  W.WriteInteger(Cursor.GetTotalRowCount());
}

// Row batch: BOF and EOF as the operation left them, batch size (32-bit),
// the entries (row number, then the row's plain stream form), and the
// offset of the current row's entry: the first for a forward batch, the
// last for a backward one (Last, Prior).
void WriteBatch(TVODMemoryStream& W, TVODCursor& Cursor, int32_t RowsToRead, bool Backward, bool LockFirst,
                int32_t MaximumBytes) {
  const bool AtBOF = Cursor.BoF();
  const bool AtEOF = Cursor.EoF();
  int32_t Count = std::max(RowsToRead, 1);
  std::unique_ptr<TVODCursorRow> Row = Cursor.CreateRow(false);
  if (Backward) {
    // The current row is the last entry of a backward batch, so its length
    // is fixed before the moves: every entry has the size of this one.
    TVODMemoryStream Probe(Cursor.CharacterSet());
    Row->Save(Probe);
    Count = static_cast<int32_t>(std::min<int64_t>(Count, MaximumBytes / (4 + Probe.Size()) + 1));
    int32_t Moves = 0;
    for (int32_t I = 0; I < Count - 1; ++I) {
      Cursor.Prior();
      if (Cursor.BoF()) break;
      ++Moves;
    }
    // A Prior that finds BOF leaves the cursor on the first row.
    Count = 1 + Moves;
  }
  TVODMemoryStream Rows(Cursor.CharacterSet());
  int32_t LastEntry = 0;
  for (int32_t I = 0; I < Count; ++I) {
    LastEntry = Rows.Position();
    Rows.WriteInteger(Cursor.RowNumber());
    Cursor.GetCurrentRow(*Row, LockFirst && I == 0);
    Row->Save(Rows);
    // A batch never outgrows a frame: the client's next move asks again.
    if (!Backward && I + 1 < Count && Rows.Size() * static_cast<int64_t>(I + 2) / (I + 1) > MaximumBytes) break;
    if (I + 1 < Count) {
      Cursor.Next();
      if (Cursor.EoF()) break;
    }
  }
  W.WriteBoolean(AtBOF);
  W.WriteBoolean(AtEOF);
  W.WriteInteger(Rows.Size());
  W.Write(Rows.Memory(), Rows.Size());
  W.WriteInteger(Backward ? LastEntry : 0);
}

// Synchronisation block S: the bookmark values of the client's current
// row, then its BOF and EOF.
void ReadSync(TVODMemoryStream& S, TVODCursor& Cursor) {
  TVODContainedBookmarkValues Bookmark(Cursor);
  Bookmark.Load(S);
  const bool AtBOF = S.ReadBoolean();
  const bool AtEOF = S.ReadBoolean();
  if (auto* Local = dynamic_cast<TVODLocalCursor*>(&Cursor)) {
    // Every relative request starts from where the client stands, not
    // from where the last batch left the server's cursor.
    Local->SetSynchronized(false);
    Local->SynchronizeToBookmark(Bookmark, AtBOF, AtEOF);
  }
  else
    Cursor.SetToBookmark(Bookmark);
}

// Cursor description: cursor handle (0 and nothing more for none), name,
// read-only, exclusive, columns, cursor columns, indexes, state block.
// ----- catalog lists in the client's layout: a client reads a cursor's
// column and index lists in the layout of its own catalog version, so they
// are written in that layout (never in one newer than this engine's).
void SaveForClient(TVODCatalogObjects& List, TVODMemoryStream& W, int64_t ClientVersion) {
  const int64_t Own = List.CatalogVersion();
  List.SetCatalogVersion(std::min(ClientVersion, Own));
  RunFinally([&] { List.Save(W, false); }, [&] { List.SetCatalogVersion(Own); });
}

void WriteCursorLists(TVODMemoryStream& W, TVODCursor& Cursor, int64_t ClientVersion, bool WithCursorColumns) {
  SaveForClient(Cursor.Columns(), W, ClientVersion);
  if (WithCursorColumns) SaveForClient(Cursor.CursorColumns(), W, ClientVersion);
  SaveForClient(Cursor.Indexes(), W, ClientVersion);
}
// ----- end of catalog lists in the client's layout

void WriteCursorDescription(TVODMemoryStream& W, TVODServerUserSessionManager& Session, TVODDatabaseManager& Database,
                            TVODCursor* Cursor, int32_t OwnerHandle, int64_t ClientVersion) {
  if (Cursor == nullptr) {
    W.WriteInteger(0);
    return;
  }
  Session.SetClientResult(OwnerHandle, Cursor);
  W.WriteInteger(Session.AddClientHandle(TKind::hkCursor, Database, *Cursor, OwnerHandle));
  W.WriteString(Cursor->Name());
  W.WriteBoolean(Cursor->ReadOnly());
  W.WriteBoolean(Cursor->Exclusive());
  WriteCursorLists(W, *Cursor, ClientVersion, true);
  WriteState(W, *Cursor);
}

}  // namespace

// While a statement, procedure or script runs, its notifications go to
// the client as callbacks, and without progress callbacks the run still
// stops once the client has gone.
class TVODServerCallbackHooks {
 public:
  TVODServerCallbackHooks(TVODServerThread& Thread, TVODServerUserSessionManager& Session, bool WantProgress,
                          bool WantStatus, bool WantLog)
      : FSession(Session) {
    if (WantProgress)
      Session.OnProgress = [&Thread](int32_t Percent, bool& Continue) {
        Continue = Thread.SendProgressCallback(Percent);
      };
    else
      Session.OnProgress = [&Thread](int32_t, bool& Continue) {
        Continue = Thread.ClientSocketWrapper() != nullptr && Thread.ClientSocketWrapper()->Connected();
      };
    if (WantStatus)
      Session.OnStatusMessage = [&Thread](const std::u16string& Text) { Thread.SendMessageCallback(9002, Text); };
    if (WantLog)
      Session.OnLogMessage = [&Thread](const std::u16string& Text) { Thread.SendMessageCallback(9003, Text); };
  }
  // The debugger's notifications go to the client too.
  void HookDebugger(TVODServerThread& Thread) {
    FSession.OnDebugNotification = [&Thread](int32_t Line, const Exception* Error, bool Pause) {
      Thread.SendDebugNotification(Line, Error, Pause);
    };
    FSession.OnDebugCompletion = [&Thread](bool Stopped) { Thread.SendDebugCompletion(Stopped); };
  }
  // The debugger's hooks stay: the script's own thread may still be inside
  // one (the session parks and restores them around each notification),
  // and the next debugger request sets them again.
  ~TVODServerCallbackHooks() {
    FSession.OnProgress = nullptr;
    FSession.OnStatusMessage = nullptr;
    FSession.OnLogMessage = nullptr;
  }

 private:
  TVODServerUserSessionManager& FSession;
};

bool HandleServerCursorRequest(TVODServerThread& Thread, TVODCommsRequest& Request,
                               TVODServerUserSessionManager& Session) {
  TVODMemoryStream& S = Request.ReadStream();
  const int32_t Code = Thread.ClientRequestCode;
  const auto ReadN = [&] {
    Thread.RowsToRead = std::clamp(S.ReadInteger(), 0, 65536);
    return Thread.RowsToRead;
  };
  const int32_t BatchLimit = std::max(Thread.CommsManager().MaximumFrameSize / 2, 4096);
  const auto Reply = [&](TVODCursor& Cursor, bool Backward, bool LockFirst = false) {
    Request.StartWriting(0);
    WriteState(Request.WriteStream(), Cursor);
    WriteBatch(Request.WriteStream(), Cursor, Thread.RowsToRead, Backward, LockFirst, BatchLimit);
  };

  switch (Code) {
    case 123: {  // Open Table: database, schema, table, read-only, exclusive
      TVODDatabaseManager* Database = FindDatabase(Session, S.ReadInteger());
      const std::u16string Schema = ReadText(S);
      const std::u16string Table = ReadText(S);
      const bool ReadOnly = S.ReadBoolean();
      const bool Exclusive = S.ReadBoolean();
      // The implementations take read-only before exclusive.
      TVODCursor* Cursor = Database->OpenTable(Schema, Table, ReadOnly, Exclusive);
      if (auto* Local = dynamic_cast<TVODLocalCursor*>(Cursor)) Local->CreateSynchronizeRow();
      Request.StartWriting(0);
      TVODMemoryStream& W = Request.WriteStream();
      W.WriteInteger(Session.AddClientHandle(TKind::hkCursor, *Database, *Cursor));
      if (Thread.ClientVersion >= 10600) W.WriteBoolean(Cursor->ReadOnly());
      WriteCursorLists(W, *Cursor, Thread.ClientVersion, Thread.ClientVersion >= 20300);
      WriteState(W, *Cursor);
      return true;
    }
    case 250:    // Prepare Statement: database, SQL -> handle, parameters
    case 260:    // Prepare Procedure: database, name -> handle, parameters
    case 360: {  // Prepare Script: database, text -> handle, parameters
      TVODDatabaseManager* Database = FindDatabase(Session, S.ReadInteger());
      const std::u16string Text = ReadText(S);
      TVODPreparedManager* Prepared = nullptr;
      TKind Kind = TKind::hkStatement;
      if (Code == 250) {
        Prepared = Database->PrepareStatement(Text);
      } else if (Code == 260) {
        Prepared = Database->PrepareProcedure(Text);
        Kind = TKind::hkProcedure;
      } else {
        Prepared = Database->PrepareScript(Text);
        Kind = TKind::hkScript;
      }
      Request.StartWriting(0);
      Request.WriteStream().WriteInteger(Session.AddClientHandle(Kind, *Database, *Prepared));
      Prepared->ParamValues().Save(Request.WriteStream());
      return true;
    }
    case 251: {  // Execute Statement
      const int32_t Handle = S.ReadInteger();
      TVODDatabaseManager* Database = nullptr;
      auto* Statement = Find<TVODStatementManager>(Session, Handle, TKind::hkStatement, &Database);
      Thread.CheckNotBusy(Statement);
      Statement->WantLiveResult = S.ReadBoolean();
      Statement->WantConstrained = S.ReadBoolean();
      Statement->WantExecutionPlan = S.ReadBoolean();
      S.ReadInteger();  // reserved
      Statement->WantProgress = S.ReadBoolean();
      Statement->WantStatusMessages = S.ReadBoolean();
      Statement->WantLogMessages = S.ReadBoolean();
      Statement->ParamValues().Load(S);
      TVODCursor* Result = nullptr;
      {
        TVODServerThread::TBusyScope Busy(Thread, {Statement, Database});
        TVODServerCallbackHooks Hooks(Thread, Session, Statement->WantProgress, Statement->WantStatusMessages,
                                      Statement->WantLogMessages);
        Result = Statement->Execute();
      }
      Request.StartWriting(0);
      TVODMemoryStream& W = Request.WriteStream();
      if (Thread.ClientVersion >= 10600) Statement->ParamValues().SaveOutputParams(W);
      W.WriteBoolean(Statement->LiveResult());
      W.WriteString(Statement->ExecutionPlan());
      W.WriteInteger(Statement->AffectedRowCount());
      W.WriteInteger(static_cast<int32_t>(Statement->ElapsedTime()));
      if (Thread.ClientVersion >= 20800) W.WriteBoolean(Statement->StmtResult());
      WriteCursorDescription(W, Session, *Database, Result, Handle, Thread.ClientVersion);
      return true;
    }
    case 261:    // Execute Procedure
    case 361: {  // Execute Script
      const int32_t Handle = S.ReadInteger();
      TVODDatabaseManager* Database = nullptr;
      TVODPreparedManager* Prepared =
          Code == 261 ? static_cast<TVODPreparedManager*>(Find<TVODProcedureManager>(Session, Handle, TKind::hkProcedure, &Database))
                      : static_cast<TVODPreparedManager*>(Find<TVODScriptManager>(Session, Handle, TKind::hkScript, &Database));
      Thread.CheckNotBusy(Prepared);
      const bool Callbacks = Code == 361 || Thread.ClientVersion >= 10200;
      Prepared->WantProgress = Callbacks && S.ReadBoolean();
      Prepared->WantStatusMessages = Callbacks && S.ReadBoolean();
      Prepared->WantLogMessages = Callbacks && S.ReadBoolean();
      Prepared->ParamValues().Load(S);
      TVODCursor* Result = nullptr;
      {
        TVODServerThread::TBusyScope Busy(Thread, {Prepared, Database});
        TVODServerCallbackHooks Hooks(Thread, Session, Prepared->WantProgress, Prepared->WantStatusMessages,
                                      Prepared->WantLogMessages);
        Result = Code == 261 ? static_cast<TVODProcedureManager*>(Prepared)->Execute()
                             : static_cast<TVODScriptManager*>(Prepared)->Execute();
      }
      Request.StartWriting(0);
      TVODMemoryStream& W = Request.WriteStream();
      Prepared->ParamValues().SaveOutputParams(W);
      if (Thread.ClientVersion >= 10600) W.WriteInteger(static_cast<int32_t>(Prepared->ElapsedTime()));
      WriteCursorDescription(W, Session, *Database, Result, Handle, Thread.ClientVersion);
      return true;
    }
    case 363: {  // Debug Script: handle, want progress, status, log, notifications, [exceptions], parameters
      TVODDatabaseManager* Database = nullptr;
      auto* Script = Find<TVODScriptManager>(Session, S.ReadInteger(), TKind::hkScript, &Database);
      Thread.CheckNotBusy(Script);
      Thread.DebugWantProgress = S.ReadBoolean();
      Thread.DebugWantStatus = S.ReadBoolean();
      Thread.DebugWantLog = S.ReadBoolean();
      Thread.DebugWantNotifications = S.ReadBoolean();
      Script->WantDebugExceptions = Thread.ClientVersion >= 20200 && S.ReadBoolean();
      Script->ParamValues().Load(S);
      TVODServerThread::TBusyScope Busy(Thread, {Script, Database});
      TVODServerCallbackHooks Hooks(Thread, Session, Thread.DebugWantProgress, Thread.DebugWantStatus,
                                    Thread.DebugWantLog);
      if (Thread.DebugWantNotifications) Hooks.HookDebugger(Thread);
      Thread.DebugEvent.Reset();
      Script->Debug();
      Thread.WaitForDebugEvent();
      Request.StartWriting(0);
      return true;
    }
    case 364: {  // Get Script Cursor -> output parameters, elapsed time, cursor description
      const int32_t Handle = S.ReadInteger();
      TVODDatabaseManager* Database = nullptr;
      auto* Script = Find<TVODScriptManager>(Session, Handle, TKind::hkScript, &Database);
      TVODCursor* Result = Script->GetDebugCursor();
      Request.StartWriting(0);
      TVODMemoryStream& W = Request.WriteStream();
      Script->ParamValues().SaveOutputParams(W);
      W.WriteInteger(static_cast<int32_t>(Script->ElapsedTime()));
      WriteCursorDescription(W, Session, *Database, Result, Handle, Thread.ClientVersion);
      return true;
    }
    case 365:    // Set Script Breakpoint: line -> result
    case 366:    // Script Breakpoint: line -> result
    case 367: {  // Remove Script Breakpoint: line -> result
      auto* Script = Find<TVODScriptManager>(Session, S.ReadInteger(), TKind::hkScript);
      const int32_t Line = S.ReadInteger();
      bool Result = false;
      if (Code == 365) {
        Script->SetBreakpoint(Line);
        Result = Script->BreakpointSet(Line);
      } else if (Code == 366) {
        Result = Script->BreakpointSet(Line);
      } else {
        Script->RemoveBreakpoint(Line);
        Result = !Script->BreakpointSet(Line);
      }
      Request.StartWriting(0);
      Request.WriteStream().WriteBoolean(Result);
      return true;
    }
    case 368:    // Pause Script
    case 369:    // Step Over
    case 370:    // Step Into
    case 371:    // Resume
    case 372: {  // Stop
      TVODDatabaseManager* Database = nullptr;
      auto* Script = Find<TVODScriptManager>(Session, S.ReadInteger(), TKind::hkScript, &Database);
      Thread.CheckNotBusy(Script);
      TVODServerThread::TBusyScope Busy(Thread, {Script, Database});
      TVODServerCallbackHooks Hooks(Thread, Session, Thread.DebugWantProgress, Thread.DebugWantStatus,
                                    Thread.DebugWantLog);
      if (Thread.DebugWantNotifications) Hooks.HookDebugger(Thread);
      Thread.DebugEvent.Reset();
      switch (Code) {
        case 368: Script->Pause(); break;
        case 369: Script->StepOver(); break;
        case 370: Script->StepInto(); break;
        case 371: Script->Resume(); break;
        default: Script->Stop(); break;
      }
      // Stepping into a call and stopping may end without a notification
      // to wait for.
      if (Code != 370 && Code != 372) Thread.WaitForDebugEvent();
      Request.StartWriting(0);
      return true;
    }
    case 373: {  // Get Script Variable Names -> count, names
      auto* Script = Find<TVODScriptManager>(Session, S.ReadInteger(), TKind::hkScript);
      std::vector<std::u16string> Names;
      Script->GetVariableNames(Names);
      Request.StartWriting(0);
      Request.WriteStream().WriteInteger(static_cast<int32_t>(Names.size()));
      for (const std::u16string& Name : Names) Request.WriteStream().WriteString(Name);
      return true;
    }
    case 374: {  // Get Script Variable Data: name -> the variable's fields
      auto* Script = Find<TVODScriptManager>(Session, S.ReadInteger(), TKind::hkScript);
      const TVODVariableData Data = Script->GetVariableData(ReadText(S));
      Request.StartWriting(0);
      TVODMemoryStream& W = Request.WriteStream();
      W.WriteString(Data.Name);
      W.WriteInteger(Data.VariableType);
      W.WriteInteger(Data.Line);
      W.WriteInteger(Data.Column);
      W.WriteString(Data.DataType);
      W.WriteInteger(Data.Count);
      W.WriteString(Data.Value);
      return true;
    }
    case 252:    // Free Statement
    case 262:    // Free Procedure
    case 362: {  // Free Script
      const int32_t Handle = S.ReadInteger();
      const TKind Kind = Code == 252 ? TKind::hkStatement : Code == 262 ? TKind::hkProcedure : TKind::hkScript;
      TVODHandleObject* Prepared = Session.FindClientHandle(Handle, Kind);
      if (Prepared == nullptr) throw EVODException(1103, u"An invalid or unknown request was sent to the server");
      Thread.CheckNotBusy(Prepared);
      Session.RemoveClientHandle(Handle);
      delete Prepared;
      Request.StartWriting(0);
      return true;
    }
    default:
      break;
  }

  // Every other code here names a cursor first.
  if (!(Code == 180 || Code == 181 || Code == 183 || Code == 184 || Code == 190 || Code == 200 ||
        (Code >= 210 && Code <= 227) || (Code >= 230 && Code <= 238) || (Code >= 240 && Code <= 243 && Code != 242)))
    return false;
  const int32_t Handle = S.ReadInteger();
  TVODDatabaseManager* Database = nullptr;
  auto* Cursor = Find<TVODCursor>(Session, Handle, TKind::hkCursor, &Database);
  // Rows of 230, 231, 234, 237 and 238 come without modified flags; rows
  // of 235 and 236 with them; all with their BLOBs, except from clients
  // of 2.07 up to 2.08, which send the plain form.
  const bool PlainRows = Thread.ClientVersion >= 20700 && Thread.ClientVersion < 20800;
  const auto ReadRow = [&](bool Modified) {
    std::unique_ptr<TVODCursorRow> Row = Cursor->CreateRow(false);
    if (PlainRows)
      Row->Load(S);
    else
      Row->Load(S, Modified, true);
    return Row;
  };
  switch (Code) {
    case 180: {  // Refresh: S, N -> refreshed, state + batch
      ReadSync(S, *Cursor);
      ReadN();
      const bool Refreshed = Cursor->Refresh();
      Request.StartWriting(0);
      if (Thread.ClientVersion >= 20100) Request.WriteStream().WriteBoolean(Refreshed);
      WriteState(Request.WriteStream(), *Cursor);
      WriteBatch(Request.WriteStream(), *Cursor, Thread.RowsToRead, false, false, BatchLimit);
      return true;
    }
    case 181:
      Cursor->Flush();
      Request.StartWriting(0);
      return true;
    case 183: {  // Empty: ignore constraints, N
      const bool Ignore = S.ReadBoolean();
      ReadN();
      Cursor->Empty(Ignore);
      Reply(*Cursor, false);
      return true;
    }
    case 184: {  // Free Cursor
      Session.RemoveClientHandle(Handle);
      // A statement's result stays its statement's to free.
      if (Database->Cursors().FindObject(Cursor->Handle()) == Cursor) {
        Database->Cursors().RemoveObject(Cursor);
        delete Cursor;
      }
      Request.StartWriting(0);
      return true;
    }
    case 200: {  // Set Active Index: index number, S, N
      const int32_t Index = S.ReadInteger();
      ReadSync(S, *Cursor);
      ReadN();
      Cursor->SetActiveIndex(Index);
      Reply(*Cursor, false);
      return true;
    }
    case 210:  // First: N
      ReadN();
      Cursor->First();
      Reply(*Cursor, false);
      return true;
    case 211:  // Last: N
      ReadN();
      Cursor->Last();
      Reply(*Cursor, true);
      return true;
    case 212:  // Next: S, N
    case 213:  // Prior: S, N
      ReadSync(S, *Cursor);
      ReadN();
      if (Code == 212)
        Cursor->Next();
      else
        Cursor->Prior();
      Reply(*Cursor, Code == 213);
      return true;
    case 214:  // Set to Sequence #: number, N
    case 215: {  // Set to Row #: number, N
      const int32_t Number = S.ReadInteger();
      ReadN();
      if (Code == 214)
        Cursor->SetToSequenceNumber(Number);
      else
        Cursor->SetRowNumber(Number);
      Reply(*Cursor, false);
      return true;
    }
    case 217: {  // Set to Row Bookmark: bookmark values, N -> state + batch, found
      TVODContainedBookmarkValues Bookmark(*Cursor);
      Bookmark.Load(S);
      ReadN();
      const bool Found = Cursor->SetToBookmark(Bookmark);
      Reply(*Cursor, false);
      Request.WriteStream().WriteBoolean(Found);
      return true;
    }
    case 190: {  // Read BLOB: row version, block number, compressed -> size, bytes
      const int32_t Version = S.ReadInteger();
      const int32_t Block = S.ReadInteger();
      const bool Compressed = S.ReadBoolean();
      TVODMemoryStream Blob(Cursor->CharacterSet());
      Cursor->ReadBlobStream(Version, Block, Blob, Compressed);
      Request.StartWriting(0);
      Request.WriteStream().WriteInteger(Blob.Size());
      Request.WriteStream().Write(Blob.Memory(), Blob.Size());
      return true;
    }
    case 216: {  // Set to Row Values: the row values (plain), N
      std::unique_ptr<TVODCursorRow> Row = Cursor->CreateRow(false);
      Row->Values().Load(S, false);
      ReadN();
      Cursor->SetToRowValues(Row->Values());
      Reply(*Cursor, false);
      return true;
    }
    case 218: {  // Locate: columns, values, partial length, case-insensitive, S, N -> found
      TVODMappedCursorColumns Columns(Cursor);
      Columns.Load(S);
      TVODContainedCursorColumnValues Values(Columns);
      Values.Load(S);
      const int32_t Partial = S.ReadInteger();
      const bool CaseInsensitive = S.ReadBoolean();
      ReadSync(S, *Cursor);
      ReadN();
      const bool Found = Cursor->Locate(Columns, Values, Partial, CaseInsensitive);
      Reply(*Cursor, false);
      Request.WriteStream().WriteBoolean(Found);
      return true;
    }
    case 219: {  // Find by Key: key values, nearest, case-insensitive, S, N -> found
      TVODContainedCursorKeyValues Key(*Cursor);
      Key.Load(S);
      const bool Nearest = S.ReadBoolean();
      const bool CaseInsensitive = S.ReadBoolean();
      ReadSync(S, *Cursor);
      ReadN();
      const bool Found = Cursor->Find(Key, Nearest, CaseInsensitive);
      Reply(*Cursor, false);
      Request.WriteStream().WriteBoolean(Found);
      return true;
    }
    case 220: {  // Set Range: start and end key values, S, N
      TVODContainedCursorKeyValues Start(*Cursor);
      Start.Load(S);
      TVODContainedCursorKeyValues End(*Cursor);
      End.Load(S);
      ReadSync(S, *Cursor);
      ReadN();
      Cursor->SetRange(Start, End);
      Reply(*Cursor, false);
      return true;
    }
    case 221:  // Cancel Range: S, N
      ReadSync(S, *Cursor);
      ReadN();
      Cursor->CancelRange();
      Reply(*Cursor, false);
      return true;
    case 222: {  // Create Filter: expression, case-insensitive, no partial match, cost optimization
      const std::u16string Expression = ReadText(S);
      const bool CaseInsensitive = S.ReadBoolean();
      const bool NoPartial = S.ReadBoolean();
      const bool Costs = S.ReadBoolean();
      const int32_t Filter = Cursor->CreateFilter(Expression, CaseInsensitive, NoPartial, Costs);
      Request.StartWriting(0);
      Request.WriteStream().WriteInteger(Filter);
      return true;
    }
    case 223:    // Drop Filter: filter handle, S, N
    case 224:    // Activate Filter
    case 225: {  // Deactivate Filter
      // Filter handles are the cursor's own: another cursor's cannot be named.
      const int32_t Filter = S.ReadInteger();
      ReadSync(S, *Cursor);
      ReadN();
      if (Code == 223)
        Cursor->DropFilter(Filter);
      else if (Code == 224)
        Cursor->ActivateFilter(Filter);
      else
        Cursor->DeactivateFilter(Filter);
      Reply(*Cursor, false);
      return true;
    }
    case 226: {  // Set Sequence Range: start, end, S, N
      const int32_t First = S.ReadInteger();
      const int32_t Last = S.ReadInteger();
      ReadSync(S, *Cursor);
      ReadN();
      Cursor->SetSequenceRange(First, Last);
      Reply(*Cursor, false);
      return true;
    }
    case 227:  // Cancel Sequence Range: S, N
      ReadSync(S, *Cursor);
      ReadN();
      Cursor->CancelSequenceRange();
      Reply(*Cursor, false);
      return true;
    case 240: {  // Load From Stream: byte count, the bytes, S, N
      const int32_t Count = S.ReadInteger();
      if (Count < 0 || Count > S.Available())
        throw EVODException(1103, u"An invalid or unknown request was sent to the server");
      TVODMemoryStream Source(Cursor->CharacterSet());
      Source.Write(S.Memory() + S.Position(), Count);
      S.SetPosition(S.Position() + Count);
      Source.SetPosition(0);
      ReadSync(S, *Cursor);
      ReadN();
      Cursor->LoadFromStream(Source, Count);
      Reply(*Cursor, false);
      return true;
    }
    case 243: {  // Apply Cached Updates: ignore missing, the updates with their size, S, N
      const bool IgnoreMissing = S.ReadBoolean();
      const int32_t Size = S.ReadInteger();
      if (Size < 0 || Size > S.Available())
        throw EVODException(1103, u"An invalid or unknown request was sent to the server");
      TVODMemoryStream Updates(Cursor->CharacterSet());
      Updates.Write(S.Memory() + S.Position(), Size);
      Updates.SetPosition(0);
      S.SetPosition(S.Position() + Size);
      ReadSync(S, *Cursor);
      ReadN();
      auto* Local = dynamic_cast<TVODLocalCursor*>(Cursor);
      if (Local == nullptr) throw EVODException(1103, u"An invalid or unknown request was sent to the server");
      Local->LoadCachedUpdates(Updates, Size, IgnoreMissing);
      Reply(*Cursor, false);
      return true;
    }
    case 241: {  // Save To Stream: S, N -> size, the bytes, state + batch
      ReadSync(S, *Cursor);
      ReadN();
      Request.StartWriting(0);
      Cursor->SaveToStream(Request.WriteStream(), true);
      WriteState(Request.WriteStream(), *Cursor);
      WriteBatch(Request.WriteStream(), *Cursor, Thread.RowsToRead, false, false, BatchLimit);
      return true;
    }
    case 230: {  // Lock Row: R, [retries, wait]
      auto Row = ReadRow(false);
      int32_t Retries = -1;
      int32_t Wait = -1;
      if (Thread.ClientVersion >= 20400) {
        Retries = S.ReadInteger();
        Wait = S.ReadInteger();
      }
      Cursor->LockRow(*Row, Retries, Wait);
      Request.StartWriting(0);
      return true;
    }
    case 231: {
      auto Row = ReadRow(false);
      Cursor->UnlockRow(*Row);
      Request.StartWriting(0);
      return true;
    }
    case 232:
      Cursor->UnlockAllRows();
      Request.StartWriting(0);
      return true;
    case 233: {  // Initialize Row -> the row
      std::unique_ptr<TVODCursorRow> Row = Cursor->CreateRow(false);
      Cursor->InitializeRow(*Row);
      Request.StartWriting(0);
      if (Thread.ClientVersion < 20500)
        Row->Save(Request.WriteStream());
      else
        Row->Save(Request.WriteStream(), true, Thread.ClientVersion >= 20700);
      return true;
    }
    case 234: {  // Get Current Row: R, S, N -> batch whose first row is locked
      auto Row = ReadRow(false);
      ReadSync(S, *Cursor);
      ReadN();
      Reply(*Cursor, false, true);
      return true;
    }
    case 235: {  // Insert Row: R(True, True), N
      auto Row = ReadRow(true);
      ReadN();
      Cursor->Insert(*Row);
      Reply(*Cursor, false);
      return true;
    }
    case 236:    // Update Row: R(True, True), S, N
    case 237: {  // Delete Row: R, S, N
      auto Row = ReadRow(Code == 236);
      ReadSync(S, *Cursor);
      ReadN();
      if (Code == 236)
        Cursor->Update(*Row);
      else
        Cursor->Delete(*Row);
      Reply(*Cursor, false);
      return true;
    }
    case 238: {  // Cancel Row: R
      auto Row = ReadRow(false);
      Cursor->Cancel(*Row);
      Request.StartWriting(0);
      return true;
    }
    default:
      return false;
  }
}
