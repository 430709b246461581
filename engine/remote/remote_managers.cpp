/*
 * Turns calls on databases, stores, statements, procedures and scripts into server requests and
 * decodes the replies. A request is written field by field into Exchange.Out(), sent by Run and
 * answered in Exchange.In(); fields are told apart only by their order, so the writes, the reads
 * and the version checks around them have to match the server's. Preparing something wraps the
 * handle from the reply in a local manager, which sends that handle with its own requests.
 * Executing ends in the database's ReadResultCursor, which builds the cursor. Prepared managers
 * leave their database's list when destroyed and then free the server's object.
 */
#include "engine/remote/remote_managers.h"

#include <algorithm>

#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/base/function_codes.h"
#include "engine/remote/remote_cursor.h"
#include "engine/remote/remote_session.h"

namespace {

// Request codes of this file that the shared table does not name.
constexpr int32_t kOpenTable = 123;
// Debug sends this and gets no cursor back; the cursor is fetched by a later request,
// kGetScriptCursor.
constexpr int32_t kDebugScript = 363;
constexpr int32_t kGetScriptCursor = 364;
// The three breakpoint codes share one request shape, handle then line number, and one boolean
// reply, so Breakpoint serves them all.
constexpr int32_t kSetScriptBreakpoint = 365;
constexpr int32_t kScriptBreakpoint = 366;
constexpr int32_t kRemoveScriptBreakpoint = 367;
// These five go through Step: the handle is the whole request and nothing is read from the reply.
constexpr int32_t kPauseScript = 368;
constexpr int32_t kStepOverScript = 369;
constexpr int32_t kStepIntoScript = 370;
constexpr int32_t kResumeScript = 371;
constexpr int32_t kStopScript = 372;
constexpr int32_t kGetScriptVariableNames = 373;
constexpr int32_t kGetScriptVariableData = 374;
constexpr int32_t kListStoreFiles = 401;
// Reading and writing take several requests. The begin request names the file; the later ones send
// only the store handle, so the server has to remember which file is meant until the end or cancel
// request.
constexpr int32_t kBeginReadingFile = 402;
constexpr int32_t kReadFile = 403;
constexpr int32_t kCancelReadingFile = 404;
constexpr int32_t kEndReadingFile = 405;
constexpr int32_t kBeginWritingFile = 406;
constexpr int32_t kWriteFile = 407;
constexpr int32_t kCancelWritingFile = 408;
constexpr int32_t kEndWritingFile = 409;
constexpr int32_t kCopyFile = 410;
constexpr int32_t kRenameFile = 411;
constexpr int32_t kDeleteFile = 412;

// Server versions from which a request or reply carries more.
constexpr int64_t kVersionProcedureWants = 10200;
// Gates the read-only flag in OpenTable's reply, a statement's output parameters, and the elapsed
// time of procedures and scripts. A server at 10400, for example, is sent a procedure's progress
// and message flags (10200) but no elapsed time is read from it.
constexpr int64_t kVersionOutputParams = 10600;
constexpr int64_t kVersionDebugExceptions = 20200;
constexpr int64_t kVersionLockTimeout = 20300;
constexpr int64_t kVersionStmtResult = 20800;

// The session's progress runs while a request may send progress callbacks,
// and ends however the request ends.
class TProgressScope {
 public:
  // Active is copied, so start and end stay paired even if the manager's WantProgress changes
  // while the request runs.
  TProgressScope(TVODSessionManager& Session, bool Active) : FSession(Session), FActive(Active) {
    if (FActive) FSession.StartProgress();
  }
  ~TProgressScope() {
    if (FActive) FSession.EndProgress();
  }

 private:
  TVODSessionManager& FSession;
  bool FActive;
};

// Sends a free request from a destructor: nothing may escape.
void FreeOnServer(TVODRemoteSessionManager* Session, int32_t Code, int32_t Handle) {
  // Without a connection there is nobody to tell, so no exchange is built.
  if (Session == nullptr || !Session->Connected()) return;
  try {
    TVODRemoteExchange Exchange(*Session, Code);
    Exchange.Out().WriteInteger(Handle);
    Exchange.Run(IntToText(Handle));
  } catch (...) {
    // Run from destructors, which cannot raise; the server frees the handle
    // with the session.
    NoteDroppedError("FreeOnServer");
  }
}

}  // namespace

// --- database ----------------------------------------------------------------------

TVODRemoteDatabaseManager::TVODRemoteDatabaseManager(TVODRemoteSessionManager* SessionManager, int32_t ServerHandle)
    : FSessionManager(SessionManager), FServerHandle(ServerHandle) {}

TVODRemoteDatabaseManager::~TVODRemoteDatabaseManager() {
  // Closing happens here, while this object's own fields are still alive: the prepared managers
  // freed by it call back for SessionManager() and for their handle list in their destructors.
  try {
    Close(true);
  } catch (...) {
    // A destructor cannot raise; the server frees the handle with the
    // session.
    NoteDroppedError("TVODRemoteDatabaseManager::~TVODRemoteDatabaseManager");
  }
}

// Reads the tail of a reply, so callers must have consumed everything before it: the three Execute
// methods and GetDebugCursor read their own fields first and call this last.
TVODRemoteCursor* TVODRemoteDatabaseManager::ReadResultCursor(TVODCommsMemoryStream& In) {
  const int32_t Handle = In.ReadInteger();
  // Handle 0 means the execution produced no cursor, and nothing more is read from the reply.
  if (Handle == 0) return nullptr;
  std::u16string Name;
  In.ReadString(Name);
  const bool ReadOnly = In.ReadBoolean();
  const bool Exclusive = In.ReadBoolean();
  // The reply carries ReadOnly before Exclusive, but the constructor takes Exclusive first;
  // swapping either pair would compile and silently exchange the two flags.
  auto Cursor = std::make_unique<TVODRemoteCursor>(this, Exclusive, ReadOnly, Name, Handle);
  // The unique_ptr holds the cursor while its description is read, so an exception here destroys
  // it instead of leaking it.
  Cursor->LoadDescription(In);
  return Cursor.release();
}

TVODCursor* TVODRemoteDatabaseManager::OpenTable(const std::u16string& SchemaName, const std::u16string& TableName,
                                                 bool Exclusive, bool ReadOnly) {
  TVODRemoteExchange Exchange(*FSessionManager, kOpenTable);
  Exchange.Out().WriteInteger(FServerHandle);
  Exchange.Out().WriteString(SchemaName);
  Exchange.Out().WriteString(TableName);
  // Written in the order ReadOnly, Exclusive, the reverse of this method's parameters.
  Exchange.Out().WriteBoolean(ReadOnly);
  Exchange.Out().WriteBoolean(Exclusive);
  Exchange.Run(TableName);
  TVODCommsMemoryStream& In = Exchange.In();
  const int32_t Handle = In.ReadInteger();
  // The flag comes from the reply, so a server may answer differently from what was requested.
  // Older replies lack it, and reading it anyway would eat the start of the cursor description.
  const bool ServerReadOnly =
      FSessionManager->ServerEngineVersion() >= kVersionOutputParams ? In.ReadBoolean() : false;
  // ReadResultCursor does not fit here: this reply repeats neither the name nor the exclusive
  // flag, so both are taken from the request.
  auto Cursor = std::make_unique<TVODRemoteCursor>(this, Exclusive, ServerReadOnly, TableName, Handle);
  Cursor->LoadDescription(In);
  return Cursor.release();
}

TVODStatementManager* TVODRemoteDatabaseManager::PrepareStatement(const std::u16string& StatementToPrepare) {
  TVODRemoteExchange Exchange(*FSessionManager, vod_function::PrepareStatement);
  Exchange.Out().WriteInteger(FServerHandle);
  Exchange.Out().WriteString(StatementToPrepare);
  Exchange.Run(StatementToPrepare);
  // The constructor already enters the manager in this database's statement list. If loading the
  // parameters then fails, the unique_ptr runs the destructor, which takes it out again and sends
  // the free request.
  auto Manager = std::make_unique<TVODRemoteStatementManager>(this, Exchange.In().ReadInteger());
  Manager->ParamValues().Load(Exchange.In());
  return Manager.release();
}

// Works like PrepareStatement, with its own request code and manager type; the reply is again a
// handle followed by the parameters.
TVODProcedureManager* TVODRemoteDatabaseManager::PrepareProcedure(const std::u16string& ProcedureToPrepare) {
  TVODRemoteExchange Exchange(*FSessionManager, vod_function::PrepareProcedure);
  Exchange.Out().WriteInteger(FServerHandle);
  Exchange.Out().WriteString(ProcedureToPrepare);
  Exchange.Run(ProcedureToPrepare);
  auto Manager = std::make_unique<TVODRemoteProcedureManager>(this, Exchange.In().ReadInteger());
  Manager->ParamValues().Load(Exchange.In());
  return Manager.release();
}

// The same handle-then-parameters reply as the other two prepare requests; the manager registers
// itself in the script list.
TVODScriptManager* TVODRemoteDatabaseManager::PrepareScript(const std::u16string& ScriptToPrepare) {
  TVODRemoteExchange Exchange(*FSessionManager, vod_function::PrepareScript);
  Exchange.Out().WriteInteger(FServerHandle);
  Exchange.Out().WriteString(ScriptToPrepare);
  Exchange.Run(ScriptToPrepare);
  auto Manager = std::make_unique<TVODRemoteScriptManager>(this, Exchange.In().ReadInteger());
  Manager->ParamValues().Load(Exchange.In());
  return Manager.release();
}

void TVODRemoteDatabaseManager::StartTransaction(const std::vector<std::u16string>& TableNames,
                                                 int32_t LockTimeout) {
  TVODRemoteExchange Exchange(*FSessionManager, vod_function::StartTransaction);
  Exchange.Out().WriteInteger(FServerHandle);
  // The count goes first so that the server knows where the names end; an empty list sends 0 and
  // no names.
  Exchange.Out().WriteInteger(static_cast<int32_t>(TableNames.size()));
  for (const std::u16string& Name : TableNames) Exchange.Out().WriteString(Name);
  // The timeout is the last field, so leaving it out keeps the rest of the request unchanged for
  // older servers. Such a server never learns of the caller's LockTimeout.
  if (FSessionManager->ServerEngineVersion() >= kVersionLockTimeout) Exchange.Out().WriteInteger(LockTimeout);
  Exchange.Run(IntToText(FServerHandle));
}

// Only forwards the two flags; no field of this object changes, so an exception from Run leaves
// nothing to undo here.
void TVODRemoteDatabaseManager::Commit(bool FlushAfterCommit, bool KeepTransactionLocks) {
  TVODRemoteExchange Exchange(*FSessionManager, vod_function::CommitTransaction);
  Exchange.Out().WriteInteger(FServerHandle);
  Exchange.Out().WriteBoolean(FlushAfterCommit);
  Exchange.Out().WriteBoolean(KeepTransactionLocks);
  Exchange.Run(IntToText(FServerHandle));
}

void TVODRemoteDatabaseManager::Rollback() {
  TVODRemoteExchange Exchange(*FSessionManager, vod_function::RollbackTransaction);
  Exchange.Out().WriteInteger(FServerHandle);
  Exchange.Run(IntToText(FServerHandle));
}

// --- store -------------------------------------------------------------------------

TVODRemoteStoreManager::TVODRemoteStoreManager(TVODRemoteSessionManager* SessionManager, int32_t ServerHandle)
    : FSessionManager(SessionManager), FServerHandle(ServerHandle) {}

TVODRemoteStoreManager::~TVODRemoteStoreManager() {
  try {
    // As with the database, the close runs while FSessionManager and FServerHandle are still
    // alive.
    Close(true);
  } catch (...) {
    // A destructor cannot raise; the server frees the handle with the
    // session.
    NoteDroppedError("TVODRemoteStoreManager::~TVODRemoteStoreManager");
  }
}

// Names are written without a count, so the server must know from the code how many follow: none
// for the end and cancel requests, one for DeleteFile, two for CopyFile and RenameFile. Their
// order is the order in the caller's braces.
void TVODRemoteStoreManager::Simple(int32_t Code, const std::vector<std::u16string>& Names) {
  TVODRemoteExchange Exchange(*FSessionManager, Code);
  Exchange.Out().WriteInteger(FServerHandle);
  for (const std::u16string& Name : Names) Exchange.Out().WriteString(Name);
  Exchange.Run(IntToText(FServerHandle));
}

void TVODRemoteStoreManager::RefreshFiles(const std::u16string& FilesToList) {
  // Cleared before the request, so a failed refresh leaves an empty list and not the files of an
  // earlier one.
  FilesList().Clear();
  TVODRemoteExchange Exchange(*FSessionManager, kListStoreFiles);
  Exchange.Out().WriteInteger(FServerHandle);
  Exchange.Out().WriteString(FilesToList);
  Exchange.Run(IntToText(FServerHandle));
  FilesList().Load(Exchange.In());
}

// Has to come before ReadFile, which sends no file name. The result is the 64-bit number from the
// reply, passed on unchanged.
int64_t TVODRemoteStoreManager::BeginReadFile(const std::u16string& FileToRead) {
  TVODRemoteExchange Exchange(*FSessionManager, kBeginReadingFile);
  Exchange.Out().WriteInteger(FServerHandle);
  Exchange.Out().WriteString(FileToRead);
  Exchange.Run(IntToText(FServerHandle));
  return Exchange.In().ReadLargeInt();
}

int32_t TVODRemoteStoreManager::ReadFile(TVODStream& DestStream, int32_t BytesToRead) {
  // A request for 100000 bytes becomes 65536 and one for -5 becomes 0, so the caller must go by
  // the returned count and call again for the rest.
  const int32_t Wanted = std::clamp(BytesToRead, 0, kMaximumReadSize);
  TVODRemoteExchange Exchange(*FSessionManager, kReadFile);
  Exchange.Out().WriteInteger(FServerHandle);
  Exchange.Out().WriteInteger(Wanted);
  Exchange.Run(IntToText(FServerHandle));
  TVODCommsMemoryStream& In = Exchange.In();
  const int32_t Count = In.ReadInteger();
  // A server that claims more than it was asked for, or more than it sent,
  // is not believed.
  if (Count < 0 || Count > Wanted || Count > In.Available())
    FSessionManager->ConnectionLost(u"There was an error while receiving the stream", false);
  // Copies straight from the reply's buffer at the current position, just past the count, without
  // an intermediate buffer. A count of 0 leaves DestStream untouched.
  if (Count > 0) DestStream.Write(In.Memory() + In.Position(), Count);
  return Count;
}

void TVODRemoteStoreManager::CancelReadFile() { Simple(kCancelReadingFile, {}); }
void TVODRemoteStoreManager::EndReadFile() { Simple(kEndReadingFile, {}); }
void TVODRemoteStoreManager::BeginWriteFile(const std::u16string& FileToWrite) {
  Simple(kBeginWritingFile, {FileToWrite});
}

// Reads the source directly into the request buffer. The count stands before the data but is known
// only after reading, so a placeholder is written first and filled in later.
int32_t TVODRemoteStoreManager::WriteFile(TVODStream& SourceStream, int32_t BytesToWrite) {
  TVODRemoteExchange Exchange(*FSessionManager, kWriteFile);
  TVODCommsMemoryStream& Out = Exchange.Out();
  Out.WriteInteger(FServerHandle);
  // Remembers where the count belongs, so that it can be overwritten once the real number is
  // known.
  const int32_t CountAt = Out.Position();
  Out.WriteInteger(0);
  const int32_t Start = Out.Position();
  // Room for the largest possible amount is made before taking the address below, since growing
  // the stream may move its memory. A negative BytesToWrite adds no room.
  Out.SetSize(Start + std::max(BytesToWrite, 0));
  const int32_t Moved = BytesToWrite > 0 ? SourceStream.Read(Out.Memory() + Start, BytesToWrite) : 0;
  // Cuts off what the source did not fill. If 100 bytes were asked for and the source gave 30, the
  // stream ends at Start + 30 and the count becomes 30, so no unfilled bytes are sent.
  Out.SetSize(Start + Moved);
  Out.SetPosition(CountAt);
  Out.WriteInteger(Moved);
  // Filling in the count left the position just behind it; this puts it back at the end of the
  // data, where plain sequential writing would have left it.
  Out.SetPosition(Start + Moved);
  Exchange.Run(IntToText(FServerHandle));
  // The caller gets the server's number from the reply, not Moved.
  return Exchange.In().ReadInteger();
}

void TVODRemoteStoreManager::CancelWriteFile() { Simple(kCancelWritingFile, {}); }
void TVODRemoteStoreManager::EndWriteFile() { Simple(kEndWritingFile, {}); }
void TVODRemoteStoreManager::CopyFile(const std::u16string& FileToCopy, const std::u16string& NewFileName) {
  Simple(kCopyFile, {FileToCopy, NewFileName});
}
void TVODRemoteStoreManager::RenameFile(const std::u16string& FileToRename, const std::u16string& NewFileName) {
  Simple(kRenameFile, {FileToRename, NewFileName});
}
void TVODRemoteStoreManager::DeleteFile(const std::u16string& FileToDelete) { Simple(kDeleteFile, {FileToDelete}); }

// --- statement, procedure, script -------------------------------------------------

TVODRemoteStatementManager::TVODRemoteStatementManager(TVODRemoteDatabaseManager* DatabaseManager,
                                                       int32_t ServerHandle)
    : FDatabaseManager(DatabaseManager), FServerHandle(ServerHandle) {
  // The list is how the database finds this manager when it closes; the destructor takes the entry
  // out again.
  FDatabaseManager->StatementManagers().AddObject(this);
}

TVODRemoteStatementManager::~TVODRemoteStatementManager() {
  // Both lines go through FDatabaseManager, so the database object has to outlive its statements.
  // Leaving the list comes first and happens even when there is no connection for the free
  // request.
  FDatabaseManager->StatementManagers().RemoveObject(this);
  FreeOnServer(FDatabaseManager->SessionManager(), vod_function::FreeStatement, FServerHandle);
}

std::unique_ptr<TVODParamValues> TVODRemoteStatementManager::CreateParamValues() {
  // The values are created with the session's character set.
  return std::make_unique<TVODParamValues>(FDatabaseManager->SessionManager()->CharacterSet());
}

TVODCursor* TVODRemoteStatementManager::Execute() {
  TVODRemoteSessionManager& Session = *FDatabaseManager->SessionManager();
  // Declared before the exchange, so it is destroyed after it: progress stays on for the whole
  // request and also ends when Run or the decoding throws.
  TProgressScope Progress(Session, WantProgress);
  TVODRemoteExchange Exchange(Session, vod_function::ExecuteStatement);
  TVODCommsMemoryStream& Out = Exchange.Out();
  Out.WriteInteger(FServerHandle);
  Out.WriteBoolean(WantLiveResult);
  Out.WriteBoolean(WantConstrained);
  Out.WriteBoolean(WantExecutionPlan);
  Out.WriteInteger(0);
  Out.WriteBoolean(WantProgress);
  Out.WriteBoolean(WantStatusMessages);
  Out.WriteBoolean(WantLogMessages);
  // The parameters follow the fixed fields in the request; their output values come back at the
  // front of the reply.
  ParamValues().Save(Out);
  Exchange.Run(IntToText(FServerHandle));
  TVODCommsMemoryStream& In = Exchange.In();
  // For an older server this read is skipped, as its reply starts directly with the live-result
  // flag.
  if (Session.ServerEngineVersion() >= kVersionOutputParams) ParamValues().LoadOutputParams(In);
  // The fields are filled as they are read, so the getters describe the latest execution; if Run
  // throws, they still hold the previous one's results.
  FLiveResult = In.ReadBoolean();
  In.ReadString(FExecutionPlan);
  FAffectedRowCount = In.ReadInteger();
  // The stream has only a signed read here; the cast restores the upper half of the range, so a
  // received -1 becomes 4294967295.
  FElapsedTime = static_cast<uint32_t>(In.ReadInteger());
  // Older servers send no such flag; false replaces a value left over from an earlier execution.
  FStmtResult = Session.ServerEngineVersion() >= kVersionStmtResult ? In.ReadBoolean() : false;
  // Null when the statement gives no cursor; the getters are filled either way.
  return FDatabaseManager->ReadResultCursor(In);
}

TVODRemoteProcedureManager::TVODRemoteProcedureManager(TVODRemoteDatabaseManager* DatabaseManager,
                                                       int32_t ServerHandle)
    : FDatabaseManager(DatabaseManager), FServerHandle(ServerHandle) {
  FDatabaseManager->ProcedureManagers().AddObject(this);
}

TVODRemoteProcedureManager::~TVODRemoteProcedureManager() {
  // The same order as for statements: out of the database's list first, then the free request.
  FDatabaseManager->ProcedureManagers().RemoveObject(this);
  FreeOnServer(FDatabaseManager->SessionManager(), vod_function::FreeProcedure, FServerHandle);
}

std::unique_ptr<TVODParamValues> TVODRemoteProcedureManager::CreateParamValues() {
  return std::make_unique<TVODParamValues>(FDatabaseManager->SessionManager()->CharacterSet());
}

// Follows the statement's Execute with a shorter exchange: no result options are sent, and the
// reply holds only output parameters, elapsed time and cursor.
TVODCursor* TVODRemoteProcedureManager::Execute() {
  TVODRemoteSessionManager& Session = *FDatabaseManager->SessionManager();
  TProgressScope Progress(Session, WantProgress);
  TVODRemoteExchange Exchange(Session, vod_function::ExecuteProcedure);
  TVODCommsMemoryStream& Out = Exchange.Out();
  Out.WriteInteger(FServerHandle);
  // Below 10200 the three flags are left out and the parameters follow the handle directly.
  // WantProgress still switches the local progress on for such a server.
  if (Session.ServerEngineVersion() >= kVersionProcedureWants) {
    Out.WriteBoolean(WantProgress);
    Out.WriteBoolean(WantStatusMessages);
    Out.WriteBoolean(WantLogMessages);
  }
  ParamValues().Save(Out);
  Exchange.Run(IntToText(FServerHandle));
  TVODCommsMemoryStream& In = Exchange.In();
  // Read without a version check, unlike in the statement's Execute.
  ParamValues().LoadOutputParams(In);
  // With a server below 10600 nothing is read and FElapsedTime keeps its earlier value, 0 at
  // first.
  if (Session.ServerEngineVersion() >= kVersionOutputParams) FElapsedTime = static_cast<uint32_t>(In.ReadInteger());
  return FDatabaseManager->ReadResultCursor(In);
}

TVODRemoteScriptManager::TVODRemoteScriptManager(TVODRemoteDatabaseManager* DatabaseManager, int32_t ServerHandle)
    : FDatabaseManager(DatabaseManager), FServerHandle(ServerHandle) {
  FDatabaseManager->ScriptManagers().AddObject(this);
}

TVODRemoteScriptManager::~TVODRemoteScriptManager() {
  // Needs the database object alive, like the other prepared managers.
  FDatabaseManager->ScriptManagers().RemoveObject(this);
  FreeOnServer(FDatabaseManager->SessionManager(), vod_function::FreeScript, FServerHandle);
}

std::unique_ptr<TVODParamValues> TVODRemoteScriptManager::CreateParamValues() {
  return std::make_unique<TVODParamValues>(FDatabaseManager->SessionManager()->CharacterSet());
}

// Runs the script in one request and waits for its result; Debug and GetDebugCursor split the same
// work in two. The three flags are sent to every server version here, unlike for procedures.
TVODCursor* TVODRemoteScriptManager::Execute() {
  TVODRemoteSessionManager& Session = *FDatabaseManager->SessionManager();
  TProgressScope Progress(Session, WantProgress);
  TVODRemoteExchange Exchange(Session, vod_function::ExecuteScript);
  TVODCommsMemoryStream& Out = Exchange.Out();
  Out.WriteInteger(FServerHandle);
  Out.WriteBoolean(WantProgress);
  Out.WriteBoolean(WantStatusMessages);
  Out.WriteBoolean(WantLogMessages);
  ParamValues().Save(Out);
  Exchange.Run(IntToText(FServerHandle));
  TVODCommsMemoryStream& In = Exchange.In();
  ParamValues().LoadOutputParams(In);
  if (Session.ServerEngineVersion() >= kVersionOutputParams) FElapsedTime = static_cast<uint32_t>(In.ReadInteger());
  return FDatabaseManager->ReadResultCursor(In);
}

void TVODRemoteScriptManager::Debug() {
  TVODRemoteSessionManager& Session = *FDatabaseManager->SessionManager();
  // The progress of a debugged script lasts until its cursor is fetched.
  if (WantProgress && !FDebugProgress) {
    // A TProgressScope would end the progress on leaving Debug, so it is started by hand.
    // FDebugProgress records that, and a second Debug before the cursor is fetched does not start
    // it again.
    Session.StartProgress();
    FDebugProgress = true;
  }
  TVODRemoteExchange Exchange(Session, kDebugScript);
  TVODCommsMemoryStream& Out = Exchange.Out();
  Out.WriteInteger(FServerHandle);
  Out.WriteBoolean(WantProgress);
  Out.WriteBoolean(WantStatusMessages);
  Out.WriteBoolean(WantLogMessages);
  Out.WriteBoolean(WantDebug);
  // Placed between WantDebug and the parameters, so an older server must not get it: it would be
  // taken for the start of the parameters.
  if (Session.ServerEngineVersion() >= kVersionDebugExceptions) Out.WriteBoolean(WantDebugExceptions);
  ParamValues().Save(Out);
  Exchange.Run(u"");
}

// The second half of a debug run: collects the output parameters, the elapsed time and the cursor
// that Execute would have returned directly.
TVODCursor* TVODRemoteScriptManager::GetDebugCursor() {
  TVODRemoteSessionManager& Session = *FDatabaseManager->SessionManager();
  TProgressScope Progress(Session, FDebugProgress);
  // Cleared before the request, so even if fetching fails the next Debug can start progress again.
  FDebugProgress = false;
  TVODRemoteExchange Exchange(Session, kGetScriptCursor);
  Exchange.Out().WriteInteger(FServerHandle);
  Exchange.Run(u"");
  TVODCommsMemoryStream& In = Exchange.In();
  ParamValues().LoadOutputParams(In);
  FElapsedTime = static_cast<uint32_t>(In.ReadInteger());
  return FDatabaseManager->ReadResultCursor(In);
}

// The boolean in the reply matters only to BreakpointSet; setting and removing a breakpoint ignore
// it.
bool TVODRemoteScriptManager::Breakpoint(int32_t Code, int32_t LineNumber) {
  TVODRemoteExchange Exchange(*FDatabaseManager->SessionManager(), Code);
  Exchange.Out().WriteInteger(FServerHandle);
  Exchange.Out().WriteInteger(LineNumber);
  Exchange.Run(u"");
  return Exchange.In().ReadBoolean();
}

void TVODRemoteScriptManager::SetBreakpoint(int32_t LineNumber) { Breakpoint(kSetScriptBreakpoint, LineNumber); }
bool TVODRemoteScriptManager::BreakpointSet(int32_t LineNumber) {
  return Breakpoint(kScriptBreakpoint, LineNumber);
}
void TVODRemoteScriptManager::RemoveBreakpoint(int32_t LineNumber) {
  Breakpoint(kRemoveScriptBreakpoint, LineNumber);
}

// Returns once the server has answered the request; what the script does next is not reported
// here.
void TVODRemoteScriptManager::Step(int32_t Code) {
  TVODRemoteExchange Exchange(*FDatabaseManager->SessionManager(), Code);
  Exchange.Out().WriteInteger(FServerHandle);
  Exchange.Run(u"");
}

void TVODRemoteScriptManager::Pause() { Step(kPauseScript); }
void TVODRemoteScriptManager::StepOver() { Step(kStepOverScript); }
void TVODRemoteScriptManager::StepInto() { Step(kStepIntoScript); }
void TVODRemoteScriptManager::Resume() { Step(kResumeScript); }
void TVODRemoteScriptManager::Stop() { Step(kStopScript); }

void TVODRemoteScriptManager::GetVariableNames(std::vector<std::u16string>& Names) {
  TVODRemoteExchange Exchange(*FDatabaseManager->SessionManager(), kGetScriptVariableNames);
  Exchange.Out().WriteInteger(FServerHandle);
  Exchange.Run(u"");
  TVODCommsMemoryStream& In = Exchange.In();
  // Cleared only after Run succeeded, so a failed request leaves the caller's names alone, while a
  // successful one replaces them and never appends.
  Names.clear();
  const int32_t Count = In.ReadInteger();
  // Each name takes at least its 4-byte count.
  if (Count < 0 || Count > In.Available() / 4)
    FDatabaseManager->SessionManager()->ConnectionLost(u"There was an error while receiving the stream", false);
  // The check above bounds this loop before any name is read: with 40 bytes left, at most 10 names
  // are accepted. A count of 0 leaves the list empty.
  for (int32_t i = 0; i < Count; ++i) {
    std::u16string Name;
    In.ReadString(Name);
    Names.push_back(std::move(Name));
  }
}

// Name and type are read back from the reply and not copied from the request. Each read is a
// statement of its own because the order of the fields in the reply is fixed, with Count between
// DataType and Value.
TVODVariableData TVODRemoteScriptManager::GetVariableData(const std::u16string& VariableName) {
  TVODRemoteExchange Exchange(*FDatabaseManager->SessionManager(), kGetScriptVariableData);
  Exchange.Out().WriteInteger(FServerHandle);
  Exchange.Out().WriteString(VariableName);
  Exchange.Run(u"");
  TVODCommsMemoryStream& In = Exchange.In();
  TVODVariableData Data;
  In.ReadString(Data.Name);
  Data.VariableType = In.ReadInteger();
  Data.Line = In.ReadInteger();
  Data.Column = In.ReadInteger();
  In.ReadString(Data.DataType);
  Data.Count = In.ReadInteger();
  In.ReadString(Data.Value);
  return Data;
}
