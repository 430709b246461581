/*
 * Compiles a script, runs it directly or under a debugger, and answers questions about its
 * breakpoints and variables. Prepare builds the token tree; Execute runs it on the calling thread,
 * while Debug starts a thread that runs the same tree holding FRunLock. During a debug run the
 * evaluator's notifications reach that thread, which gives up the lock and waits when it has to
 * stop, so that client calls needing the lock can get in. StepOver, Resume and Stop wake it again.
 * FDebugging is set by Debug and cleared once the run is over, and the debugger commands check it
 * first.
 */
#include "engine/execution/local_script_manager.h"

#include "engine/execution/engine_execution.h"
#include "engine/execution/local_statement_manager.h"
#include "engine/execution/statement_values.h"
#include "engine/foundation/commit_scope.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/string_utils.h"
#include "engine/managers/base/function_codes.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"

namespace {

// Null for a missing token or slot, which lets the walks below pass through absent parts of a
// block.
TVODExprToken* Arg(const TVODExprToken* Token, int32_t I) {
  return Token != nullptr && I < Token->NumArguments() ? Token->Argument(I) : nullptr;
}

int32_t ArgCount(const TVODExprToken* Token) { return Token != nullptr ? Token->NumArguments() : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// TVODScriptDebugThread

TVODScriptDebugThread::TVODScriptDebugThread(TVODLocalScriptManager& ScriptManagerToUse)
    : TVODThread(true), FScriptManager(ScriptManagerToUse) {}

// The thread is joined before its members go, because Execute and Notification still use them
// until the run ends.
TVODScriptDebugThread::~TVODScriptDebugThread() {
  Stop();
  WaitFor();
}

void TVODScriptDebugThread::Execute() {
  TVODLocalSessionManager& Session = *FScriptManager.FDatabase.SessionManager();
  {
    // Held for the whole run except while Notification waits, so breakpoint changes and variable
    // reads get in only when the script is paused or over.
    std::unique_lock<std::mutex> Running(FScriptManager.FRunLock);
    try {
      Stopped = !FScriptManager.Run(true);
    } catch (const EVODException& E) {
      Stopped = true;
      // With WantDebugExceptions on, exceptions are reported from Notification while the script
      // runs, so a second report is left out here.
      if (!FScriptManager.WantDebugExceptions) {
        // The client's handler may call methods that take FRunLock, and std::mutex cannot be
        // locked twice by one thread.
        Running.unlock();
        Session.DebugNotification(E.ErrorLine(), &E, false);
      }
    } catch (...) {
      Stopped = true;
    }
  }
  // Cleared before completion is announced, so code reached from there already finds the debugger
  // inactive and may call Execute.
  FScriptManager.FDebugging = false;
  Session.DebugCompletion(Stopped);
}

// Called by the evaluator on the debug thread, with FRunLock held.
void TVODScriptDebugThread::Notification(TVODExprToken* Token, const std::exception* Exception) {
  // Once stopped, the script must not wait again, or the join in EndDebugThread would not return.
  if (Stopped) return;
  TVODLocalSessionManager& Session = *FScriptManager.FDatabase.SessionManager();
  if (!Session.OnDebugNotification) return;
  const bool AtBreakpoint = Token != nullptr && Token->Breakpoint;
  // Paused keeps its value after a stop. StepOver leaves it set, so the next notification waits
  // again; Continue clears it, so the script runs on to the next breakpoint.
  if (!Paused && !AtBreakpoint && !(Exception != nullptr && FScriptManager.WantDebugExceptions)) return;
  Paused = true;
  // The client may look at variables or change breakpoints from its
  // handler and while the script waits: the step's lock is given up.
  FScriptManager.FRunLock.unlock();
  try {
    Session.DebugNotification(Token != nullptr ? Token->Line : 0, dynamic_cast<const ::Exception*>(Exception), true);
    FEvent.WaitFor(TVODEvent::Infinite);
  } catch (...) {
    // The unique_lock in Execute still counts the mutex as its own and will unlock it, so it has
    // to be locked again on every way out.
    FScriptManager.FRunLock.lock();
    throw;
  }
  FScriptManager.FRunLock.lock();
}

// Does not halt the script at once: it stops at its next notification.
void TVODScriptDebugThread::Pause() {
  Paused = true;
  if (Suspended()) Resume();
}

void TVODScriptDebugThread::StepOver() {
  if (Suspended()) Resume();
  FEvent.Signal();
}

void TVODScriptDebugThread::Continue() {
  // Cleared before the signal; the other way round, the woken script could reach its next
  // notification with Paused still set and stop there.
  Paused = false;
  if (Suspended()) Resume();
  FEvent.Signal();
}

void TVODScriptDebugThread::Stop() {
  // Set before the signal, so the woken thread passes later notifications without waiting. This
  // call does not wait for the thread; callers join it themselves.
  Stopped = true;
  Paused = true;
  // A thread that was never started is left alone, so stopping does not set a script going.
  if (Suspended() && Started()) Resume();
  FEvent.Signal();
}

// ---------------------------------------------------------------------------
// TVODLocalScriptManager

TVODLocalScriptManager::TVODLocalScriptManager(TVODLocalDatabaseManager& DatabaseToUse)
    : FDatabase(DatabaseToUse),
      FEvaluation(SessionEvaluationOf(*DatabaseToUse.SessionManager())),
      FScript(std::make_unique<TVODDatabaseScript>()),
      FContext(std::make_unique<TVODEvaluatorContext>()) {
  FScript->SetCatalog(FDatabase.Catalog());
  // The effective user is taken once, at construction; neither Prepare nor Run sets it again.
  FScript->SetEffectiveUser(FDatabase.SessionManager()->CurrentUser());
  FEvaluation.InitContext(*FContext, FDatabase);
  FDatabase.ScriptManagers().AddObject(this);
}

TVODLocalScriptManager::~TVODLocalScriptManager() {
  FDatabase.ScriptManagers().RemoveObject(this);
  // The debug thread uses the tree, the context and FReturned, so it has to be finished before
  // they are torn down.
  EndDebugThread();
  FResultCursor = nullptr;
  FReturned.reset();
  try {
    if (FScript->Tokens() != nullptr) {
      // The tree's values were set up in FContext, so they are reset there too, while tree and
      // context both still exist.
      TVODContextScope Scope(FEvaluation.ExprEvaluator(), *FContext);
      FEvaluation.ExprEvaluator().Reset(FScript->Tokens());
    }
  } catch (const std::exception& E) {
    FDatabase.SessionManager()->LogException(E, vod_function::FreeScript);
  }
}

void TVODLocalScriptManager::EndDebugThread() noexcept {
  if (FDebugThread == nullptr) return;
  // Set before Stop wakes the thread, so a waiting script finds esStop as soon as it goes on. The
  // pointer is null when no run is under way.
  if (TVODEvaluatorContext* C = FRunningContext.load()) C->EvaluationState = esStop;
  FDebugThread->Stop();
  FDebugThread->WaitFor();
  // Only after the join, because the callback set in Run holds a bare pointer to this thread
  // object.
  FDebugThread.reset();
  FDebugging = false;
}

std::unique_ptr<TVODParamValues> TVODLocalScriptManager::CreateParamValues() {
  return std::make_unique<TVODReferencedParamValues>(FDatabase.SessionManager()->CharacterSet());
}

// Null when the script has no tree; breakpoint calls then find no line and variable lookups see no
// declarations.
TVODExprToken* TVODLocalScriptManager::Body() const { return Arg(FScript->Tokens(), routine_slot::Body); }

void TVODLocalScriptManager::Prepare(const std::u16string& ScriptToPrepare) {
  FScript->SetExpression(ScriptToPrepare);
  TVODCatalogManager& Catalog = *FDatabase.CatalogManager();
  TVODReadScope Read(Catalog);
  try {
    FScript->Compile();
  } catch (...) {
    // The script is unlocked on both paths, before the compile error goes on or the read scope
    // ends.
    FScript->Unlock();
    throw;
  }
  FScript->Unlock();
  Read.End();
  TVODLocalExprEvaluator& E = FEvaluation.ExprEvaluator();
  TVODParamValues& Params = ParamValues();
  // Entries of an earlier Prepare are dropped first, so preparing a second script does not append
  // to the first one's list.
  Params.DeleteAll();
  TVODContextScope Scope(E, *FContext);
  TVODExprToken* List = Arg(FScript->Tokens(), routine_slot::Params);
  for (int32_t I = 0; I < ArgCount(List); ++I) {
    TVODExprToken* P = List->Argument(I);
    if (P == nullptr) continue;
    E.InitTokenValue(P);
    Params.Add(P->Value());
  }
  E.Initialize(FScript->Tokens());
}

// Returns true for a script that ran to its end and false for one that was stopped; a failure is
// thrown. A stop shares status code 1 with a failure, while 2 is kept for a full run.
bool TVODLocalScriptManager::Run(bool UnderDebugger) {
  TVODLocalSessionManager& S = *FDatabase.SessionManager();
  TVODLocalExprEvaluator& E = FEvaluation.ExprEvaluator();
  FElapsedTime = 0;
  // The cursor belongs to the statement in FReturned, so the pointer is cleared before its owner
  // goes. A cursor from an earlier Execute ends here.
  FResultCursor = nullptr;
  FReturned.reset();
  const std::u16string TypeName = FScript->GetTypeName();
  StatementStatusMessage(FDatabase, 0, TypeName, -1, 0);
  S.StartProgress();
  bool Stopped = false;
  try {
    TVODContextScope Scope(E, *FContext);
    TVODEvaluatorContext& C = *E.Context();
    if (UnderDebugger && FDebugThread != nullptr) {
      TVODScriptDebugThread* Thread = FDebugThread.get();
      C.OnNotification = [Thread](TVODExprToken* Token, const std::exception* Exception) {
        Thread->Notification(Token, Exception);
      };
      C.NotifyExceptions = true;
    }
    // Clears the slot on every way out, and before Scope is left because it is declared later, so
    // EndDebugThread does not reach for a context whose run is over.
    struct TRunning {
      std::atomic<TVODEvaluatorContext*>& Slot;
      ~TRunning() { Slot = nullptr; }
    } Running{FRunningContext};
    FRunningContext = &C;
    E.ExecuteRoutine(FScript->Tokens());
    Stopped = C.EvaluationState == esStop;
    std::unique_ptr<TVODValue> Returned = E.TakeReturnedStatement();
    // A stopped script hands on no cursor: its statement, if any, is destroyed at the end of this
    // block.
    if (!Stopped) {
      FReturned = std::move(Returned);
      if (auto* Statement = dynamic_cast<TVODStatementValue*>(FReturned.get()))
        FResultCursor = Statement->ResultCursor();
    }
  } catch (const std::exception& Error) {
    try {
      S.EndProgress();
    } catch (...) {
      // The script's own failure is on its way; the progress only counts
      // time.
      NoteDroppedError("TVODLocalScriptManager::Run");
    }
    FElapsedTime = S.TotalProgressTime();
    StatementStatusMessage(FDatabase, 1, TypeName, -1, FElapsedTime);
    S.LogException(Error, vod_function::ExecuteScript);
    throw;
  }
  S.EndProgress();
  FElapsedTime = S.TotalProgressTime();
  StatementStatusMessage(FDatabase, Stopped ? 1 : 2, TypeName, -1, FElapsedTime);
  return !Stopped;
}

TVODCursor* TVODLocalScriptManager::Execute() {
  if (FScript->Tokens() == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(nullptr);
  // The debug thread runs the same tree and context: a second run beside
  // it would share (and free) its values under it.
  if (FDebugging) DebuggerError(u"Debugger active");
  // The result can be ignored, since a stopped run leaves FResultCursor null.
  Run(false);
  return FResultCursor;
}

void TVODLocalScriptManager::DebuggerError(const std::u16string& Text) {
  throw EVODException(701, FormatEngineText(u"Debugger error (%s)", {Text}));
}

void TVODLocalScriptManager::CheckDebugging() {
  if (!FDebugging) DebuggerError(u"Debugger not active");
}

void TVODLocalScriptManager::Debug() {
  if (FScript->Tokens() == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(nullptr);
  // Joins an earlier debug run first, as two threads must not share the tree and context.
  EndDebugThread();
  // Set before the thread starts: a short script could otherwise finish and clear the flag first,
  // leaving it set with nothing running.
  FDebugging = true;
  FDebugThread = std::make_unique<TVODScriptDebugThread>(*this);
  FDebugThread->SetPriority(TVODThreadPriority::tpLower);
  FDebugThread->Resume();
}

void TVODLocalScriptManager::Pause() {
  CheckDebugging();
  FDebugThread->Pause();
}

void TVODLocalScriptManager::StepOver() {
  CheckDebugging();
  FDebugThread->StepOver();
}

// Stepping into a call is not offered: the check is all it does.
void TVODLocalScriptManager::StepInto() { CheckDebugging(); }

void TVODLocalScriptManager::Resume() {
  CheckDebugging();
  // Goes to Continue and not to the thread's own Resume, since a waiting script needs Paused
  // cleared and its event signalled.
  FDebugThread->Continue();
}

void TVODLocalScriptManager::Stop() {
  CheckDebugging();
  EndDebugThread();
}

// ----- breakpoints

bool TVODLocalScriptManager::WalkBreakpoints(int32_t LineNumber, TBreakAction Action, bool& Flag) {
  auto Apply = [&](TVODExprToken* T) {
    if (T == nullptr || T->Line != LineNumber) return false;
    if (Action == TBreakAction::Set) T->Breakpoint = true;
    if (Action == TBreakAction::Clear) T->Breakpoint = false;
    Flag = T->Breakpoint;
    return true;
  };
  // The three walkers call each other and capture by reference, so they are declared ahead of
  // their bodies and are good only within this call.
  std::function<bool(TVODExprToken*)> Block;
  std::function<bool(TVODExprToken*)> List;
  std::function<bool(TVODExprToken*)> Statement = [&](TVODExprToken* T) -> bool {
    if (T == nullptr) return false;
    if (T->TokenType == ttBLOCK) return Block(T);
    switch (T->TokenOperator) {
      case toIF:
      case toCASE: {
        TVODExprToken* Conditions = Arg(T, 0);
        TVODExprToken* Branches = Arg(T, 1);
        for (int32_t I = 0; I < ArgCount(Branches); ++I) {
          TVODExprToken* Condition = Arg(Conditions, I);
          if (Condition != nullptr && Apply(Condition)) return true;
          if (Statement(Branches->Argument(I))) return true;
        }
        return false;
      }
      case toFOR: return false;
      case toLOOP: return Statement(Arg(T, 0));
      // Body and condition are tried in the order they run, body first here and condition first
      // for WHILE, which decides the match when both are on one line.
      case toREPEAT: return Statement(Arg(T, 0)) || Apply(Arg(T, 1));
      case toWHILE: return Apply(Arg(T, 0)) || Statement(Arg(T, 1));
      default: return Apply(T);
    }
  };
  List = [&](TVODExprToken* L) {
    for (int32_t I = 0; I < ArgCount(L); ++I) {
      if (Statement(L->Argument(I))) return true;
    }
    return false;
  };
  Block = [&](TVODExprToken* B) {
    if (B == nullptr) return false;
    // Declarations are not searched, so a line holding nothing else cannot take a breakpoint.
    return List(Arg(B, block_slot::Statements)) || Apply(Arg(B, block_slot::Return)) ||
           List(Arg(B, block_slot::Handler));
  };
  // A running debug script holds this lock, so the call waits until the script pauses or ends.
  std::lock_guard<std::mutex> Guard(FRunLock);
  return Block(Body());
}

void TVODLocalScriptManager::SetBreakpoint(int32_t LineNumber) {
  bool Flag = false;
  // False when the walk finds no token on that line, which tells the client that nothing was set.
  FLastBreakpointFound = WalkBreakpoints(LineNumber, TBreakAction::Set, Flag);
}

bool TVODLocalScriptManager::BreakpointSet(int32_t LineNumber) {
  bool Flag = false;
  // The line has to be found and its flag set. FLastBreakpointFound is left alone, so asking does
  // not disturb the outcome of the last set or remove.
  return WalkBreakpoints(LineNumber, TBreakAction::Read, Flag) && Flag;
}

void TVODLocalScriptManager::RemoveBreakpoint(int32_t LineNumber) {
  bool Flag = false;
  FLastBreakpointFound = WalkBreakpoints(LineNumber, TBreakAction::Clear, Flag);
}

// ----- variables

void TVODLocalScriptManager::GetVariableNames(std::vector<std::u16string>& Names) {
  // Raises when no debug run is active, where GetVariableData answers with type -1 instead.
  CheckDebugging();
  std::lock_guard<std::mutex> Guard(FRunLock);
  Names.clear();
  // Only the outermost block's declarations are listed, not those of blocks nested in it.
  TVODExprToken* Declarations = Arg(Body(), block_slot::Declarations);
  for (int32_t I = 0; I < ArgCount(Declarations); ++I) {
    TVODExprToken* Items = Arg(Declarations->Argument(I), declare_slot::Names);
    for (int32_t J = 0; J < ArgCount(Items); ++J) {
      TVODExprToken* Item = Items->Argument(J);
      if (Item == nullptr) continue;
      Names.push_back(Item->Name);
      // A cursor declared for a statement adds two names, its own and the statement's;
      // GetVariableData accepts both.
      if (Item->TokenType == ttCURSOR && Arg(Item, 1) != nullptr) Names.push_back(Arg(Item, 1)->Name);
    }
  }
}

namespace {

std::u16string FlagText(bool Value) { return Value ? u"TRUE" : u"FALSE"; }

// A statement variable as the debugger shows it: its SQL text (line
// breaks as blanks when asked) and the rows its last run affected.
void DescribeStatement(TVODExprToken* Statement, bool OneLine, TVODVariableData& Data) {
  // Set first, so the early return for a missing handle still leaves a complete answer.
  Data.VariableType = 4;
  Data.Value = u"Not Prepared";
  auto* Value = dynamic_cast<TVODStatementValue*>(Statement->Value());
  auto* Handle = Value != nullptr ? dynamic_cast<TVODLocalStatementManager*>(Value->StatementManager()) : nullptr;
  if (Handle == nullptr) return;
  Data.Count = Handle->AffectedRowCount();
  Data.Value = Handle->Statement().Expression();
  if (!OneLine) return;
  // Each pair becomes one blank and the search goes on from that place: "A\r\nB" is found at 1 and
  // becomes "A B". A line feed without a carriage return stays.
  for (size_t At = Data.Value.find(u"\r\n"); At != std::u16string::npos; At = Data.Value.find(u"\r\n", At))
    Data.Value.replace(At, 2, u" ");
}

}  // namespace

TVODVariableData TVODLocalScriptManager::GetVariableData(const std::u16string& VariableName) {
  TVODVariableData Data;
  // Stays -1 when no name matches or no debug run is active. Found items get 0 for a variable, 1
  // for an array, 2 for a row, 3 for a cursor and 4 for a statement.
  Data.VariableType = -1;
  if (!FDebugging) return Data;
  std::lock_guard<std::mutex> Guard(FRunLock);
  TVODExprToken* Declarations = Arg(Body(), block_slot::Declarations);
  for (int32_t I = 0; I < ArgCount(Declarations); ++I) {
    TVODExprToken* Items = Arg(Declarations->Argument(I), declare_slot::Names);
    for (int32_t J = 0; J < ArgCount(Items); ++J) {
      TVODExprToken* Item = Items->Argument(J);
      if (Item == nullptr) continue;
      // The statement a cursor is declared for answers under its own name.
      TVODExprToken* For = Item->TokenType == ttCURSOR ? Arg(Item, 1) : nullptr;
      if (For != nullptr && SameTextIgnoreCase(For->Name, VariableName)) {
        Data.Name = For->Name;
        Data.Line = For->Line;
        Data.Column = For->Col;
        // A cursor's statement keeps its line breaks; a statement variable further down is shown
        // on one line.
        DescribeStatement(For, false, Data);
        return Data;
      }
      if (!SameTextIgnoreCase(Item->Name, VariableName)) continue;
      Data.Name = Item->Name;
      Data.Line = Item->Line;
      Data.Column = Item->Col;
      TVODValue* V = Item->Value();
      switch (Item->TokenType) {
        case ttVARIABLE:
          Data.VariableType = 0;
          Data.DataType = DataTypeToSQL(Item->DataType(), Item->SubType(), Item->Length(), Item->Scale());
          Data.Value = V == nullptr || V->Null() ? u"NULL" : V->AsString();
          break;
        case ttARRAY: {
          Data.VariableType = 1;
          Data.DataType = DataTypeToSQL(Item->DataType(), Item->SubType(), Item->Length(), Item->Scale());
          std::u16string Text = u"[";
          if (auto* A = dynamic_cast<TVODArrayValuesValue*>(V)) {
            Data.Count = A->GetCardinality();
            // Elements count from 1, and a missing one shows as NULL like a null one: three
            // elements with an empty second give "[1, NULL, 3]". Without an array value the text
            // is "[]".
            for (int32_t K = 1; K <= Data.Count; ++K) {
              if (K > 1) Text += u", ";
              TVODValue* Element = A->ArrayValues().Existing(K);
              Text += Element == nullptr || Element->Null() ? u"NULL" : Element->AsString();
            }
          }
          Data.Value = Text + u"]";
          break;
        }
        case ttROWVARIABLE: Data.VariableType = 2; break;
        case ttCURSOR: {
          Data.VariableType = 3;
          auto* Statement = For != nullptr ? dynamic_cast<TVODStatementValue*>(For->Value()) : nullptr;
          // The text follows the cursor's stages: no prepared statement, prepared without a result
          // cursor, then open with its row count and position flags, such as "Sensitive=FALSE,
          // BOF=TRUE, EOF=FALSE".
          if (Statement == nullptr || Statement->StatementManager() == nullptr) {
            Data.Value = u"Not Prepared";
          } else if (Statement->ResultCursor() == nullptr) {
            Data.Value = u"Not Open";
          } else {
            TVODCursor& C = *Statement->ResultCursor();
            Data.Count = C.RowCount();
            Data.Value = u"Sensitive=" + FlagText(Statement->StatementManager()->LiveResult()) + u", BOF=" +
                         FlagText(C.BoF()) + u", EOF=" + FlagText(C.EoF());
          }
          break;
        }
        case ttSTATEMENT: DescribeStatement(Item, true, Data); break;
        default: break;
      }
      // The first matching name in declaration order answers.
      return Data;
    }
  }
  return Data;
}
