/*
 * Takes SQL text through scanning, preparing and running, and presents any rows as a dataset. A
 * changed text passes through SQLChanged to ScanParams, which fills FText and rebuilds FParams;
 * SetPreparedState turns FText into FStatementHandle; ExecuteStatement binds the values, runs the
 * handle and copies back its results. Opening reaches ExecuteStatement through CreateCursor, while
 * ExecSQL calls it directly and opens the dataset only if a cursor comes back. The database flags
 * decide how long the handle lives, so flags are set before preparing and cleared after the handle
 * has gone. The data link closes and opens the query again when the master record changes.
 */
#include "engine/components/query.h"

#include <QRegularExpression>

#include "engine/components/database.h"
#include "engine/components/engine.h"
#include "engine/components/param_convert.h"
#include "engine/components/session.h"
#include "engine/components/vod_error.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"
#include "engine/managers/base/handle_managers.h"
#include "engine/managers/base/session_manager.h"
#include "platform/data/db_error.h"
#include "platform/rtl/exception.h"

namespace {

// Serves comparisons only: the stored lines and the text sent to the engine keep their outer
// blanks.
std::u16string Trimmed(const QString& Text) { return TrimBlanks(ToU16(Text)); }

// Each line gets a line end, the last one too: "a", "b" becomes "a\r\nb\r\n". SplitLines undoes
// exactly this.
QString JoinLines(const QStringList& Lines) {
  QString Text;
  for (const QString& Line : Lines) {
    Text += Line;
    Text += QStringLiteral("\r\n");
  }
  return Text;
}

QStringList SplitLines(const QString& Text) {
  // The pair comes first in the pattern so that CR LF counts as one line end; otherwise each would
  // add an empty line.
  static const QRegularExpression LineEnd(QStringLiteral("\r\n|\r|\n"));
  QStringList Lines = Text.split(LineEnd);
  // A text that ends with a line end has no empty line after it.
  if (!Lines.isEmpty() && Lines.back().isEmpty()) Lines.removeLast();
  return Lines;
}

// A parameter as the scan leaves it, before it goes into Params.
struct TScannedParam {
  QString Name;
  TParamType ParamType = ptInput;
  TFieldType DataType = TFieldType::ftUnknown;
  int Size = 0;
  // Keeps "no value given" apart from a null or empty Value, so ScanParams does not bind a
  // parameter that was never set.
  bool Bound = false;
  Variant Value;
};

}  // namespace

// ======================================================= TVODQueryDataLink

TDataSet* TVODQueryDataLink::DetailDataSet() const { return FQuery; }

void TVODQueryDataLink::ActiveChanged() {
  // A closed query is not opened by its master. If the master closes, RefreshFromMaster returns
  // early and the query keeps its rows.
  if (FQuery->Active()) FQuery->RefreshFromMaster();
}

void TVODQueryDataLink::RecordChanged(TField* Field) {
  // A single field's edit in the master is not a new master record.
  if (Field == nullptr && FQuery->Active()) FQuery->RefreshFromMaster();
}

void TVODQueryDataLink::CheckBrowseMode() {
  if (FQuery->Active()) FQuery->CheckBrowseMode();
}

// ======================================================= TVODQuery

TVODQuery::TVODQuery() : FDataLink(std::make_unique<TVODQueryDataLink>(this)) {}

TVODQuery::~TVODQuery() {
  FDestroying = true;
  try {
    // Inside a destructor this virtual call runs this class's version, which closes and then
    // unprepares.
    CloseDataSet();
  } catch (...) {
    // Going away regardless.
    NoteDroppedError("TVODQuery::~TVODQuery");
  }
  if (FStatementHandle != nullptr) {
    // The unprepare failed: the handle must still go before the database.
    delete FStatementHandle;
    FStatementHandle = nullptr;
    FPrepared = false;
  }
  // Detached while the members are still alive, because the link's notifications come back through
  // FQuery.
  FDataLink->SetDataSource(nullptr);
}

QString TVODQuery::EngineVersion() const { return QString::fromLatin1(kEngineVersionText); }

// ----------------------------------------------------------------- SQL text

QString TVODQuery::SQLText() const { return JoinLines(FSQL); }

void TVODQuery::SetSQL(const QStringList& Value) {
  if (Trimmed(JoinLines(Value)) == Trimmed(SQLText())) return;
  // Closes while FSQL still holds the statement that is open; the lines are replaced only
  // afterwards.
  CloseDataSet();
  FSQL = Value;
  SQLChanged();
}

void TVODQuery::SetSQLText(const QString& Value) { SetSQL(SplitLines(Value)); }

void TVODQuery::AddSQL(const QString& Line) {
  FSQL.append(Line);
  // Appending a blank line leaves the trimmed text equal, so the query stays open and prepared.
  // Any other line costs a close and a full scan, so a long text is cheaper to set through SetSQL.
  SQLChanged();
}

void TVODQuery::SQLChanged() {
  const QString NewText = SQLText();
  if (Trimmed(NewText) == Trimmed(FOldSQL)) return;
  FOldSQL = NewText;
  CloseDataSet();
  // With FParamCheck off, FText is still rebuilt but FParams stays as the caller left it.
  ScanParams(FParamCheck);
  DataEvent(dePropertyChange);
}

// Collects the uses in text order, repeats included: "a = :X or b = :X" yields two entries named
// X. Values are carried over from the old list before it is rebuilt.
void TVODQuery::ScanParams(bool MakeParams) {
  const std::u16string Source = ToU16(SQLText());
  std::vector<TScannedParam> Found;
  TVODParamCallback Callback;
  if (MakeParams) {
    Callback = [&Found](const std::u16string& Name, int32_t, void*) {
      TScannedParam P;
      P.Name = FromU16(Name);
      Found.push_back(std::move(P));
    };
  }
  int32_t Position = 1;
  std::u16string Result;
  PreprocessSQL(Source, Position, nullptr, Callback, false, u';', false, false, Result);
  FText = FromU16(Result);
  if (!MakeParams) return;
  // The k-th use of a name takes over the k-th old parameter of that name
  // (the first when there are fewer), so values survive a changed text.
  for (size_t I = 0; I < Found.size(); ++I) {
    TScannedParam& P = Found[I];
    int Occurrence = 0;
    for (size_t J = 0; J < I; ++J)
      if (Found[J].Name.compare(P.Name, Qt::CaseInsensitive) == 0) ++Occurrence;
    const TParam* Old = nullptr;
    // Example: the old list has X=1 and X=2, and the new text uses X three times. The first two
    // uses find their own counterparts; the third has Occurrence 2, finds no third X and keeps the
    // first match, so it gets 1.
    for (int K = 0, Seen = 0; K < FParams.Count(); ++K) {
      const TParam* Candidate = FParams[K];
      if (Candidate->Name().compare(P.Name, Qt::CaseInsensitive) != 0) continue;
      if (Old == nullptr || Seen == Occurrence) Old = Candidate;
      if (Seen++ == Occurrence) break;
    }
    if (Old == nullptr) continue;
    P.ParamType = Old->ParamType();
    P.DataType = Old->DataType();
    P.Size = Old->Size();
    P.Bound = Old->Bound();
    P.Value = Old->Value();
  }
  // Only now may the old items go: Old pointed into FParams, and what was needed has been copied
  // to Found.
  FParams.Clear();
  for (const TScannedParam& P : Found) {
    TParam* Made = AddParam(P.Name, P.ParamType, FParams);
    Made->SetSize(P.Size);
    if (P.Bound) Made->SetValue(P.Value);
    // Set after the value, so the saved type stands whatever type setting the value may have
    // chosen.
    Made->SetDataType(P.DataType);
  }
}

TVODSQLStatementType TVODQuery::StatementType() const { return GetSQLStatementType(ToU16(SQLText())); }

// ----------------------------------------------------------------- names

void TVODQuery::SetDatabaseName(const QString& Value) {
  if (Value.compare(DatabaseName(), Qt::CaseInsensitive) == 0) return;
  CheckInactive();
  // The handle belongs to the old database, so it is released before the name changes.
  UnPrepare();
  TVODDBDataSet::SetDatabaseName(Value);
}

void TVODQuery::SetSessionName(const QString& Value) {
  // Compared exactly, unlike the database name: a change of case alone unprepares the query.
  if (Value == SessionName()) return;
  CheckInactive();
  UnPrepare();
  TVODDBDataSet::SetSessionName(Value);
}

// ----------------------------------------------------------------- preparing

bool TVODQuery::SetDatabaseFlag(TVODDatabaseFlag Flag, bool Value) {
  // The handle lives in the database manager's list and dies with it, so
  // it goes first.
  if (!Value && FPrepared && Flag <= dbfProvider && DatabaseFlags() == (1u << Flag)) SetPreparedState(false);
  // The handle was dropped above only if Flag was the last reason held. With dbfPrepared and
  // dbfOpened both set, clearing dbfOpened finds two bits in the mask, the comparison fails and
  // the statement stays prepared.
  return TVODDBDataSet::SetDatabaseFlag(Flag, Value);
}

void TVODQuery::Prepare() {
  CheckInactive();
  // Holds the database first, since SetPreparedState needs a manager from DBHandle().
  SetDatabaseFlag(dbfPrepared, true);
  try {
    RunEngineCall([&] { SetPreparedState(true); });
  } catch (...) {
    try {
      // Without this a failed prepare would go on holding the database. If AfterPrepare raised,
      // FPrepared is already true, and clearing the last flag drops the handle too.
      SetDatabaseFlag(dbfPrepared, false);
    } catch (...) {
      // The preparing failure is the one to report.
      NoteDroppedError("TVODQuery::Prepare");
    }
    throw;
  }
}

void TVODQuery::UnPrepare() {
  RunEngineCall(
      [&] {
        // A local destructor clears the flag after the handle is gone, and does so even when
        // unpreparing raises.
        struct TClear {
          TVODQuery& Q;
          ~TClear() {
            try {
              Q.SetDatabaseFlag(dbfPrepared, false);
            } catch (...) {
              // Run from a destructor, which cannot raise; a database the
              // query still holds is released by its session.
              NoteDroppedError("TVODQuery::UnPrepare");
            }
          }
        } Clear{*this};
        SetPreparedState(false);
      },
      TVODAbortHandling::Ignore);
}

void TVODQuery::SetPrepared(bool Value) {
  if (Value)
    Prepare();
  else
    UnPrepare();
}

void TVODQuery::SetPreparedState(bool Value) {
  // Repeated calls do nothing, so the events fire only on a real change and ExecuteStatement can
  // call this before every run.
  if (Value == FPrepared) return;
  if (Value) {
    if (FText.isEmpty()) ComponentError("No SQL statement specified");
    DoBeforePrepare();
    TVODDatabaseManager* Db = DBHandle();
    if (Db == nullptr) ComponentError("Database name is missing");
    FStatementHandle = Db->PrepareStatement(ToU16(FText));
    TVODParamValues& Values = FStatementHandle->ParamValues();
    // Matching is by position and stops at the shorter list; the counts can differ when parameters
    // are not taken from the text.
    for (int32_t I = 0; I < Values.Count() && I < FParams.Count(); ++I) {
      TVODParamValue& Value = *Values.Params(I);
      TParam& Param = *FParams[I];
      // A marker the engine gives no direction stays an input, or the value
      // given to it would never reach the statement.
      if (Value.ParamType() != kParamUnknown) Param.SetParamType(ParamTypeFromEngine(Value.ParamType()));
      // The engine's type only fills a gap; a type the caller has set is kept.
      if (Param.DataType() == TFieldType::ftUnknown && Value.DataType() != kTypeNone) SetParamDataType(Param, Value);
    }
    FPrepared = true;
    DoAfterPrepare();
  } else {
    DoBeforeUnPrepare();
    TVODStatementManager* Handle = FStatementHandle;
    // Cleared before the delete, so code reached from the handle's destructor cannot find a dying
    // handle here.
    FStatementHandle = nullptr;
    FPrepared = false;
    delete Handle;
    DoAfterUnPrepare();
  }
}

void TVODQuery::SetRequestSensitive(bool Value) {
  // Tested before CheckInactive, so assigning the same value to an open query does not raise.
  if (Value == FRequestSensitive) return;
  CheckInactive();
  UnPrepare();
  FRequestSensitive = Value;
}

void TVODQuery::SetRequestPlan(bool Value) {
  if (Value == FRequestPlan) return;
  CheckInactive();
  UnPrepare();
  FRequestPlan = Value;
}

bool TVODQuery::Sensitive() const {
  if (!FPrepared || FStatementHandle == nullptr) return false;
  bool Live = false;
  RunEngineCall([&] { Live = FStatementHandle->LiveResult(); });
  return Live;
}

// ----------------------------------------------------------------- running

TVODCursor* TVODQuery::ExecuteStatement() {
  if (FSQL.isEmpty()) ComponentError("No SQL statement specified");
  // A run that fails or is stopped leaves -1, never the last run's count.
  FRowsAffected = -1;
  TVODCursor* Result = nullptr;
  RunEngineCall([&] {
    // Prepares on demand without setting dbfPrepared, so a handle made here lasts only while some
    // other flag is held.
    SetPreparedState(true);
    // Must come before AssignParamValues, or the run would use the previous master record's
    // values.
    if (TDataSource* Source = DataSource(); Source != nullptr && Source->DataSet() != nullptr)
      FParams.AssignFromFields(*Source->DataSet());
    TVODStatementManager& Handle = *FStatementHandle;
    // Set on every run, because Constrained and the event handlers can change without unpreparing.
    Handle.WantLiveResult = FRequestSensitive;
    Handle.WantConstrained = FConstrained;
    Handle.WantExecutionPlan = FRequestPlan;
    Handle.WantProgress = static_cast<bool>(OnProgress);
    Handle.WantStatusMessages = static_cast<bool>(OnStatusMessage);
    Handle.WantLogMessages = static_cast<bool>(OnLogMessage);
    TVODSession* Session = Database() != nullptr ? Database()->Session() : DBSession();
    TVODSessionManager* Manager = Session != nullptr ? Session->HandleIfConnected() : nullptr;
    // The callbacks capture this query but sit in the session's manager, which can outlive it. The
    // guard removes them on every way out, exceptions included.
    struct TUnbind {
      TVODSessionManager* M;
      ~TUnbind() {
        if (M == nullptr) return;
        M->OnProgress = nullptr;
        M->OnStatusMessage = nullptr;
        M->OnLogMessage = nullptr;
      }
    } Unbind{Manager};
    if (Manager != nullptr) {
      if (OnProgress)
        Manager->OnProgress = [this](int32_t PercentDone, bool& Continue) { DoProgress(PercentDone, Continue); };
      else
        Manager->OnProgress = nullptr;
      if (OnStatusMessage)
        Manager->OnStatusMessage = [this](const std::u16string& Message) { DoStatusMessage(FromU16(Message)); };
      else
        Manager->OnStatusMessage = nullptr;
      if (OnLogMessage)
        Manager->OnLogMessage = [this](const std::u16string& Message) { DoLogMessage(FromU16(Message)); };
      else
        Manager->OnLogMessage = nullptr;
    }
    AssignParamValues(FParams, Handle.ParamValues());
    Result = Handle.Execute();
    AssignOutputParams(FParams, Handle.ParamValues());
    const std::u16string PlanText = Handle.ExecutionPlan();
    // If Execute raises, plan, time and result keep the earlier run's values; only FRowsAffected
    // shows the failure.
    FPlan = PlanText.empty() ? QStringList() : SplitLines(FromU16(PlanText));
    FRowsAffected = Handle.AffectedRowCount();
    FExecutionTime = Handle.ElapsedTime() / 1000.0;
    FExecutionResult = Handle.StmtResult();
  });
  return Result;
}

TVODCursor* TVODQuery::CreateCursor() {
  // The cursor then comes from the base class, and the statement is not run a second time.
  if (FUseExistingHandle) return TVODDBDataSet::CreateCursor();
  TVODCursor* Cursor = ExecuteStatement();
  if (FRowsAffected < 0) {
    // Stopped through the progress event: the rows reached so far are no
    // answer to show as if they were the result.
    if (Cursor != nullptr) FStatementHandle->Reset();
    Abort();
  }
  return Cursor;
}

void TVODQuery::DestroyCursor() {
  // The result cursor is the statement handle's: it is given back, not
  // freed here.
  FHandle = nullptr;
  // The base class finds FHandle null and so cannot free the cursor; the handle takes it back in
  // Reset afterwards.
  TVODDataSet::DestroyCursor();
  if (FStatementHandle != nullptr) {
    try {
      FStatementHandle->Reset();
    } catch (...) {
      // The next run or the unprepare drops it in turn.
      NoteDroppedError("TVODQuery::DestroyCursor");
    }
  }
}

void TVODQuery::CloseDataSet() {
  // The cursor belongs to the statement handle, so the dataset must let go of it before UnPrepare
  // deletes the handle.
  Close();
  UnPrepare();
}

void TVODQuery::ExecSQL() {
  CheckInactive();
  SetDatabaseFlag(dbfOpened, true);
  TVODCursor* Cursor = nullptr;
  try {
    Cursor = ExecuteStatement();
  } catch (...) {
    try {
      SetDatabaseFlag(dbfOpened, false);
    } catch (...) {
      // The run's failure is the one to report.
      NoteDroppedError("TVODQuery::ExecSQL");
    }
    throw;
  }
  // A statement stopped through the progress event reports -1: the caller
  // must not go on as if it had done its work.
  const bool Stopped = FRowsAffected < 0;
  if (Cursor != nullptr && !Stopped) {
    // dbfOpened stays set on this path, since the open dataset goes on using the database.
    OpenOnCursor(Cursor);
    return;
  }
  if (Cursor != nullptr) FStatementHandle->Reset();
  // If dbfOpened was the only flag, the handle prepared for this run goes with it; after an
  // explicit Prepare it stays for the next run.
  SetDatabaseFlag(dbfOpened, false);
  if (Stopped) Abort();
}

// ----------------------------------------------------------------- master link

void TVODQuery::SetDataSource(TDataSource* Value) {
  // Null skips the check and detaches the master. A circle would have datasets refreshing each
  // other.
  if (Value != nullptr && IsLinkedTo(Value)) ComponentError("Circular datalinks are not allowed");
  FDataLink->SetDataSource(Value);
}

// The two lists need not pair up by index: with parameters A and B in the master but only B in
// this query, they are {A, B} and {B}.
void TVODQuery::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  TDataSource* Source = DataSource();
  TDataSet* Master = Source != nullptr ? Source->DataSet() : nullptr;
  if (Master == nullptr) return;
  for (int I = 0; I < FParams.Count(); ++I) {
    TField* MasterField = Master->FindField(FParams[I]->Name());
    if (MasterField == nullptr) continue;
    MasterFields.push_back(MasterField);
    if (TField* Own = FindField(FParams[I]->Name())) DetailFields.push_back(Own);
  }
}

void TVODQuery::RefreshFromMaster() {
  TControlsDisabler Disabled(*this);
  TDataSource* Source = DataSource();
  TDataSet* Master = Source != nullptr ? Source->DataSet() : nullptr;
  // In dsSetKey the master's buffer holds search keys, not a record to take values from.
  if (Master == nullptr || !Master->Active() || Master->State() == dsSetKey) return;
  // Close rather than CloseDataSet, so a statement held by Prepare is reused and only its values
  // change.
  Close();
  Open();
}

// ----------------------------------------------------------------- events

void TVODQuery::DoProgress(int32_t PercentDone, bool& Continue) {
  // ExecuteStatement binds this only if OnProgress is set when the run starts, so an override
  // alone is not called. The test covers a handler removed during the run.
  if (OnProgress) OnProgress(this, PercentDone, Continue);
}

void TVODQuery::DoStatusMessage(const QString& Message) {
  if (OnStatusMessage) OnStatusMessage(this, Message);
}

void TVODQuery::DoLogMessage(const QString& Message) {
  if (OnLogMessage) OnLogMessage(this, Message);
}

void TVODQuery::DoBeforePrepare() {
  if (BeforePrepare) BeforePrepare(this);
}

void TVODQuery::DoAfterPrepare() {
  // The handle and the parameter types reported by the engine are already in place for the
  // handler.
  if (AfterPrepare) AfterPrepare(this);
}

void TVODQuery::DoBeforeUnPrepare() {
  // The handle still exists here; an exception from the handler leaves it prepared.
  if (BeforeUnPrepare) BeforeUnPrepare(this);
}

void TVODQuery::DoAfterUnPrepare() {
  if (AfterUnPrepare) AfterUnPrepare(this);
}
