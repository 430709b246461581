#include "engine/components/script.h"

#include "engine/components/database.h"
#include "engine/components/engine.h"
#include "engine/components/param_convert.h"
#include "engine/components/session.h"
#include "engine/components/vod_error.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/sql_scan.h"
#include "engine/foundation/vod_value.h"
#include "engine/managers/base/handle_managers.h"
#include "engine/managers/base/session_manager.h"
#include "platform/rtl/text.h"

namespace {

void Wrapped(const std::function<void()>& Work) { RunEngineCall(Work, TVODAbortHandling::Silent); }
void WrappedQuiet(const std::function<void()>& Work) { RunEngineCall(Work, TVODAbortHandling::Ignore); }

bool IsBlank(char16_t C) { return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n'; }

std::u16string TrimBlanks(const std::u16string& Text) {
  size_t Start = 0;
  size_t End = Text.size();
  while (Start < End && IsBlank(Text[Start])) ++Start;
  while (End > Start && IsBlank(Text[End - 1])) --End;
  return Text.substr(Start, End - Start);
}

void CopyParamList(const TParams& From, TParams& To) {
  To.Clear();
  for (int I = 0; I < From.Count(); ++I) {
    const TParam& Source = *From[I];
    TParam* Copy = To.CreateParam(Source.DataType(), Source.Name(), Source.ParamType());
    Copy->SetSize(Source.Size());
    Copy->SetValue(Source.Value());
    Copy->SetDataType(Source.DataType());
    Copy->SetBound(Source.Bound());
  }
}

TVODDebugVariableType VariableTypeOf(int32_t EngineType) {
  switch (EngineType) {
    case 0: return vtSimple;
    case 1: return vtArray;
    case 2: return vtRow;
    case 3: return vtCursor;
    case 4: return vtStatement;
    default: return vtNone;
  }
}

}  // namespace

TVODScript::TVODScript() = default;

TVODScript::~TVODScript() {
  try {
    CloseDataSet();
  } catch (...) {
    // Going away regardless.
    NoteDroppedError("TVODScript::~TVODScript");
  }
  FreeScriptHandle();
  FPrepared = false;
}

QString TVODScript::EngineVersion() const { return QString::fromLatin1(kEngineVersionText); }

// ----------------------------------------------------------------- SQL and parameters

void TVODScript::SetSQL(const QStringList& Value) {
  if (Value.join(QLatin1Char('\n')).trimmed() == SQLText().trimmed()) {
    FSQL = Value;
    return;
  }
  FSQL = Value;
  SQLChanged();
}

void TVODScript::SetSQLText(const QString& Value) { SetSQL(Value.split(QLatin1Char('\n'))); }

void TVODScript::SQLChanged() {
  const QString Text = SQLText().trimmed();
  if (Text == FOldSQL) return;
  FOldSQL = Text;
  CloseDataSet();
  FParams.Clear();
}

void TVODScript::CopyParams(TParams& Value) {
  if (FPrepared || FParams.Count() > 0) {
    CopyParamList(FParams, Value);
    return;
  }
  Prepare();
  struct TUnprepare {
    TVODScript& S;
    ~TUnprepare() {
      try {
        S.UnPrepare();
      } catch (...) {
        // The copy, or the failure that ended it, is what the caller wants.
        NoteDroppedError("TVODScript::CopyParams");
      }
    }
  } Unprepare{*this};
  CopyParamList(FParams, Value);
}

// ----------------------------------------------------------------- preparing

void TVODScript::CheckSQL() const {
  if (SQLText().trimmed().isEmpty()) ComponentError("No SQL script specified");
}

void TVODScript::CheckPrepared() const {
  if (!FPrepared) ComponentError("Script has not been prepared");
}

void TVODScript::CheckDebugging() const {
  if (!FDebugging) ComponentError("Script is not currently being debugged");
}

void TVODScript::SetPrepared(bool Value) {
  if (Value) {
    SetDatabaseFlag(dbfPrepared, true);
    try {
      SetPreparedState(true);
    } catch (...) {
      try {
        SetDatabaseFlag(dbfPrepared, false);
      } catch (...) {
        // The preparing failure is on its way and is the one to report; a
        // database still held is released by its session.
        NoteDroppedError("TVODScript::SetPrepared");
      }
      throw;
    }
    return;
  }
  WrappedQuiet([&] { SetPreparedState(false); });
  SetDatabaseFlag(dbfPrepared, false);
}

void TVODScript::SetPreparedState(bool Value) {
  if (!Value) {
    if (!FPrepared) return;
    DoBeforeUnPrepare();
    FreeScriptHandle();
    FPrepared = false;
    DoAfterUnPrepare();
    return;
  }
  CheckInactive();
  if (FPrepared) return;
  CheckSQL();
  TVODDatabaseManager* Database = DBHandle();
  if (Database == nullptr) ComponentError("Cannot perform this operation on a closed database");
  DoBeforePrepare();
  Wrapped([&] {
    FScriptHandle = Database->PrepareScript(ToU16(SQLText()));
    FScriptDatabase = Database;
    FScriptHandleNo = FScriptHandle->Handle();
  });
  try {
    Wrapped([&] { SyncParams(FParams, FScriptHandle->ParamValues()); });
  } catch (...) {
    FreeScriptHandle();
    throw;
  }
  FPrepared = true;
  DoAfterPrepare();
}

void TVODScript::FreeScriptHandle() {
  TVODScriptManager* Handle = FScriptHandle;
  TVODDatabaseManager* Database = FScriptDatabase;
  FScriptHandle = nullptr;
  FScriptDatabase = nullptr;
  if (Handle == nullptr) return;
  struct TForget {
    TVODScript& S;
    ~TForget() {
      // A debugged run ends with its handle; the session must not call a
      // component that may be gone.
      if (!S.FDebugRouted) return;
      S.ClearSessionHandlers(true);
      S.FDebugRouted = false;
    }
  } Forget{*this};
  // Its database frees every handle it still holds when it closes; only a
  // handle that is still there is ours to free.
  if (Database == nullptr || DBHandle() != Database) return;
  if (Database->ScriptManagers().FindObject(FScriptHandleNo) != Handle) return;
  Database->ScriptManagers().RemoveObject(Handle, false);
  delete Handle;
}

bool TVODScript::SetDatabaseFlag(TVODDatabaseFlag Flag, bool Value) {
  const uint8_t Bit = static_cast<uint8_t>(1u << Flag);
  // The handle lives in the database: it goes before the database is let go.
  if (!Value && DatabaseFlags() == Bit && FPrepared) WrappedQuiet([&] { SetPreparedState(false); });
  return TVODDBDataSet::SetDatabaseFlag(Flag, Value);
}

void TVODScript::SetDatabaseName(const QString& Value) {
  if (Value.compare(DatabaseName(), Qt::CaseInsensitive) == 0) return;
  CheckInactive();
  UnPrepare();
  TVODDBDataSet::SetDatabaseName(Value);
}

void TVODScript::SetSessionName(const QString& Value) {
  if (Value == SessionName()) return;
  CheckInactive();
  UnPrepare();
  TVODDBDataSet::SetSessionName(Value);
}

void TVODScript::CloseDataSet() {
  Close();
  UnPrepare();
}

// ----------------------------------------------------------------- running

void TVODScript::RouteEvents(bool ForDebugging) {
  TVODScriptManager& Handle = *FScriptHandle;
  Handle.WantProgress = static_cast<bool>(OnProgress);
  Handle.WantStatusMessages = static_cast<bool>(OnStatusMessage);
  Handle.WantLogMessages = static_cast<bool>(OnLogMessage);
  TVODSession* Session = DBSession();
  TVODSessionManager* Manager = Session != nullptr ? Session->HandleIfConnected() : nullptr;
  if (Manager == nullptr) return;
  Manager->WantProgress = Handle.WantProgress;
  Manager->WantStatusMessages = Handle.WantStatusMessages;
  Manager->WantLogMessages = Handle.WantLogMessages;
  Manager->OnProgress = nullptr;
  Manager->OnStatusMessage = nullptr;
  Manager->OnLogMessage = nullptr;
  if (OnProgress)
    Manager->OnProgress = [this](int32_t PercentDone, bool& Continue) { DoProgress(PercentDone, Continue); };
  if (OnStatusMessage)
    Manager->OnStatusMessage = [this](const std::u16string& Message) { DoStatusMessage(FromU16(Message)); };
  if (OnLogMessage) Manager->OnLogMessage = [this](const std::u16string& Message) { DoLogMessage(FromU16(Message)); };
  if (!ForDebugging) return;
  Handle.WantDebug = true;
  Handle.WantDebugExceptions = FPauseOnExceptions;
  // Routed once per run: a stop calls through the notification handler
  // while the caller steps on, so it is not replaced under that call.
  if (FDebugRouted) return;
  Manager->OnDebugNotification = nullptr;
  if (OnDebugNotification) {
    Manager->OnDebugNotification = [this](int32_t Line, const Exception* E, bool) { DoDebugNotification(Line, E); };
  }
  // The end of a run is always heard, handler or not: Debugging and
  // Stopped must not keep the values of a run that is over.
  Manager->OnDebugCompletion = [this](bool WasStopped) { DoDebugCompletion(WasStopped); };
  FDebugRouted = true;
}

void TVODScript::ClearSessionHandlers(bool AlsoDebug) {
  TVODSession* Session = DBSession();
  TVODSessionManager* Manager = Session != nullptr ? Session->HandleIfConnected() : nullptr;
  if (Manager == nullptr) return;
  Manager->OnProgress = nullptr;
  Manager->OnStatusMessage = nullptr;
  Manager->OnLogMessage = nullptr;
  Manager->WantProgress = Manager->WantStatusMessages = Manager->WantLogMessages = false;
  if (!AlsoDebug) return;
  Manager->OnDebugNotification = nullptr;
  Manager->OnDebugCompletion = nullptr;
}

void TVODScript::ParamsIn() {
  Wrapped([&] { AssignParamValues(FParams, FScriptHandle->ParamValues()); });
}

void TVODScript::ParamsOut() {
  Wrapped([&] {
    AssignOutputParams(FParams, FScriptHandle->ParamValues());
    FExecutionTime = FScriptHandle->ElapsedTime() / 1000.0;
  });
}

TVODCursor* TVODScript::RunScript() {
  struct TClear {
    TVODScript& S;
    ~TClear() { S.ClearSessionHandlers(false); }
  } Clear{*this};
  RouteEvents(false);
  ParamsIn();
  TVODCursor* Cursor = nullptr;
  Wrapped([&] { Cursor = FScriptHandle->Execute(); });
  ParamsOut();
  return Cursor;
}

void TVODScript::ExecScript() {
  CheckInactive();
  SetDatabaseFlag(dbfOpened, true);
  try {
    CheckSQL();
    SetPreparedState(true);
    OpenOnCursor(RunScript());
  } catch (...) {
    try {
      SetDatabaseFlag(dbfOpened, false);
    } catch (...) {
      // The run's failure is on its way and is the one to report; a database
      // still held is released by its session.
      NoteDroppedError("TVODScript::ExecScript");
    }
    throw;
  }
}

TVODCursor* TVODScript::CreateCursor() {
  if (FUseExistingHandle) return TVODDBDataSet::CreateCursor();
  SetPreparedState(true);
  return RunScript();
}

void TVODScript::DestroyCursor() {
  // The cursor is the script handle's; the dataset only lets go of it.
  FHandle = nullptr;
  TVODDataSet::DestroyCursor();
}

// ----------------------------------------------------------------- ConvertSQL

void TVODScript::ConvertSQL(int TabSize) {
  const std::u16string Text = ToU16(SQLText());
  const QString Indent(TabSize > 0 ? TabSize : 0, QLatin1Char(' '));
  QStringList Lines{QStringLiteral("SCRIPT ()"), QStringLiteral("BEGIN")};
  int32_t Position = 1;
  const auto Length = static_cast<int32_t>(Text.size());
  while (Position <= Length) {
    std::u16string Statement;
    ConvertScriptSQL(Text, Position, u';', Statement);
    // Two ";" with nothing between them end the conversion.
    if (Statement.empty()) break;
    const std::u16string Trimmed = TrimBlanks(Statement);
    if (Trimmed.empty()) continue;
    Lines << Indent + QStringLiteral("EXECUTE IMMEDIATE ") + TVODEngine::QuotedSQLStr(FromU16(Trimmed)) +
                 QLatin1Char(';');
  }
  Lines << QStringLiteral("END");
  SetSQL(Lines);
}

// ----------------------------------------------------------------- the debugger

void TVODScript::StartDebugScript() {
  CheckInactive();
  CheckSQL();
  // Breakpoints are set on a prepared script; one that is not prepared yet
  // holds the database through the prepared flag, as Prepare does.
  if (DatabaseFlags() == 0)
    Prepare();
  else
    SetPreparedState(true);
  // A run still going is stopped first: its end must not be taken for the
  // end of the new one.
  if (FDebugging) Stop();
  FPaused = false;
  FStopped = false;
  FAtStop = false;
  FDebugRouted = false;
  FDebugging = true;
  try {
    DoDebugStart();
    RouteEvents(true);
    ParamsIn();
    Wrapped([&] { FScriptHandle->Debug(); });
  } catch (...) {
    FDebugging = false;
    ClearSessionHandlers(false);
    throw;
  }
}

void TVODScript::DoDebugNotification(int32_t SourceLine, const Exception* ExceptionObject) {
  FPaused = ExceptionObject == nullptr ? true : FPauseOnExceptions;
  FAtStop = FPaused.load();
  if (!OnDebugNotification) return;
  if (ExceptionObject == nullptr) {
    OnDebugNotification(this, SourceLine, nullptr);
    return;
  }
  const EVODError Error(*ExceptionObject);
  OnDebugNotification(this, SourceLine, &Error);
}

void TVODScript::DoDebugCompletion(bool WasStopped) {
  // Debugging goes last: a caller that sees it cleared reads the others
  // of the same run.
  FAtStop = false;
  FStopped = WasStopped;
  FPaused = false;
  FDebugging = false;
  if (OnDebugCompletion) OnDebugCompletion(this);
}

bool TVODScript::EndDebugScript() {
  CheckPrepared();
  CheckInactive();
  if (FStopped) return false;
  SetDatabaseFlag(dbfOpened, true);
  TVODCursor* Cursor = nullptr;
  try {
    // While the run still goes on, its end must still be heard.
    const bool RunOver = !FDebugging;
    try {
      Wrapped([&] { Cursor = FScriptHandle->GetDebugCursor(); });
      ParamsOut();
    } catch (...) {
      ClearSessionHandlers(RunOver);
      throw;
    }
    ClearSessionHandlers(RunOver);
    if (RunOver) FDebugRouted = false;
    OpenOnCursor(Cursor);
  } catch (const EAbort&) {
    try {
      SetDatabaseFlag(dbfOpened, false);
    } catch (...) {
      // The script was stopped, which is no failure to report; a database
      // still held is released by its session.
      NoteDroppedError("TVODScript::EndDebugScript");
    }
    return true;
  } catch (...) {
    try {
      SetDatabaseFlag(dbfOpened, false);
    } catch (...) {
      // The run's failure is on its way and is the one to report; a database
      // still held is released by its session.
      NoteDroppedError("TVODScript::EndDebugScript");
    }
    throw;
  }
  return true;
}

bool TVODScript::SetBreakpoint(int32_t LineNumber) {
  CheckPrepared();
  bool Found = false;
  // The handle reports where it set the flag through the flag itself.
  WrappedQuiet([&] {
    FScriptHandle->SetBreakpoint(LineNumber);
    Found = FScriptHandle->BreakpointSet(LineNumber);
  });
  return Found;
}

bool TVODScript::BreakpointSet(int32_t LineNumber) {
  CheckPrepared();
  bool Set = false;
  WrappedQuiet([&] { Set = FScriptHandle->BreakpointSet(LineNumber); });
  return Set;
}

bool TVODScript::RemoveBreakpoint(int32_t LineNumber) {
  CheckPrepared();
  bool Found = false;
  WrappedQuiet([&] {
    TVODScriptManager& Handle = *FScriptHandle;
    Found = Handle.BreakpointSet(LineNumber);
    Handle.RemoveBreakpoint(LineNumber);
    if (Found) return;
    // Whether a statement starts on that line at all: set and take back.
    Handle.SetBreakpoint(LineNumber);
    Found = Handle.BreakpointSet(LineNumber);
    if (Found) Handle.RemoveBreakpoint(LineNumber);
  });
  return Found;
}

void TVODScript::Pause() {
  CheckDebugging();
  WrappedQuiet([&] { FScriptHandle->Pause(); });
  FPaused = true;
}

// The handlers are routed again only while the run waits at a stop: a
// running script reads them on its own thread.
void TVODScript::StepOver() {
  CheckDebugging();
  WrappedQuiet([&] {
    if (FAtStop.exchange(false)) RouteEvents(true);
    FScriptHandle->StepOver();
  });
}

void TVODScript::Resume() {
  CheckDebugging();
  WrappedQuiet([&] {
    if (FAtStop.exchange(false)) RouteEvents(true);
    FPaused = false;
    FScriptHandle->Resume();
  });
}

void TVODScript::Stop() {
  CheckDebugging();
  WrappedQuiet([&] { FScriptHandle->Stop(); });
}

void TVODScript::GetDebugVariableNames(QStringList& List) {
  CheckDebugging();
  std::vector<std::u16string> Names;
  Wrapped([&] { FScriptHandle->GetVariableNames(Names); });
  List.clear();
  for (const auto& Name : Names) List << FromU16(Name);
}

TVODDebugVariable TVODScript::GetDebugVariable(const QString& Name) {
  CheckDebugging();
  TVODDebugVariable Result;
  try {
    TVODVariableData Data;
    Wrapped([&] { Data = FScriptHandle->GetVariableData(ToU16(Name)); });
    Result.Name = FromU16(Data.Name);
    Result.VariableType = VariableTypeOf(Data.VariableType);
    Result.Line = Data.Line;
    Result.Column = Data.Column;
    Result.DataType = FromU16(Data.DataType);
    Result.Count = Data.Count;
    Result.Value = FromU16(Data.Value);
  } catch (const EAbort&) {
    Result = TVODDebugVariable{};
    Result.VariableType = vtSimple;
  }
  return Result;
}

// ----------------------------------------------------------------- events

void TVODScript::DoProgress(int32_t PercentDone, bool& Continue) {
  if (OnProgress) OnProgress(this, PercentDone, Continue);
}

void TVODScript::DoStatusMessage(const QString& Message) {
  if (OnStatusMessage) OnStatusMessage(this, Message);
}

void TVODScript::DoLogMessage(const QString& Message) {
  if (OnLogMessage) OnLogMessage(this, Message);
}

void TVODScript::DoBeforePrepare() {
  if (BeforePrepare) BeforePrepare(this);
}

void TVODScript::DoAfterPrepare() {
  if (AfterPrepare) AfterPrepare(this);
}

void TVODScript::DoBeforeUnPrepare() {
  if (BeforeUnPrepare) BeforeUnPrepare(this);
}

void TVODScript::DoAfterUnPrepare() {
  if (AfterUnPrepare) AfterUnPrepare(this);
}

void TVODScript::DoDebugStart() {
  if (OnDebugStart) OnDebugStart(this);
}
