/*
 * Runs stored procedures and functions from compiled definition trees whose parameter tokens carry
 * the live values. A handle has to be prepared first: that opens the routine, compiles it if
 * needed and lists the parameter tokens' values. Execute then runs the tree, or an external
 * routine, as the system user and returns a result cursor if one was handed on. SQL code reaches a
 * handle through ControlCall, which keeps a TVODRoutineValue on the call's token; that value sets
 * the shared parameter values aside around the run. EvaluateUDF does the same for a function,
 * working on its tree without a handle.
 */
#include "engine/execution/local_procedure_manager.h"

#include "engine/catalog/routines.h"
#include "engine/catalog/vod_config.h"
#include "engine/execution/engine_execution.h"
#include "engine/execution/local_statement_manager.h"
#include "engine/execution/statement_values.h"
#include "engine/foundation/commit_scope.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/string_utils.h"
#include "engine/managers/base/function_codes.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"
#include "engine/storage/object_managers.h"

namespace {

TVODExprToken* Arg(const TVODExprToken* Token, int32_t I) {
  return Token != nullptr && I < Token->NumArguments() ? Token->Argument(I) : nullptr;
}

int32_t ArgCount(const TVODExprToken* Token) { return Token != nullptr ? Token->NumArguments() : 0; }

// The RETURNS parameter token of a routine tree, or null.
TVODExprToken* ResultParamToken(TVODExprToken* Routine) {
  TVODExprToken* Result = Arg(Routine, routine_slot::Result);
  // The slot holds either the ttPARAM token itself or a token that carries it as its first
  // argument.
  return Result != nullptr && Result->TokenType != ttPARAM ? Arg(Result, 0) : Result;
}

}  // namespace

// The evaluator is the session's, while FContext is this handle's own, so work on the tree enters
// FContext through a TVODContextScope.
TVODLocalProcedureManager::TVODLocalProcedureManager(TVODLocalDatabaseManager& DatabaseToUse)
    : FDatabase(DatabaseToUse),
      FEvaluation(SessionEvaluationOf(*DatabaseToUse.SessionManager())),
      FContext(std::make_unique<TVODEvaluatorContext>()) {
  FEvaluation.InitContext(*FContext, FDatabase);
  FDatabase.ProcedureManagers().AddObject(this);
}

TVODLocalProcedureManager::~TVODLocalProcedureManager() {
  FDatabase.ProcedureManagers().RemoveObject(this);
  // When the database frees a handle that SQL code still holds, the holder's pointer is released
  // here so that it does not delete the handle a second time. When the holder itself calls reset,
  // its pointer is already cleared and the test fails.
  if (OwnerSlot != nullptr && OwnerSlot->get() == this) (void)OwnerSlot->release();
  FReturned.reset();
  if (FRoutineManager == nullptr) return;
  try {
    // An exception leaving a destructor would end the process, so a failed close is logged
    // instead.
    FRoutineManager->Close(false, true, true);
  } catch (const std::exception& E) {
    FDatabase.SessionManager()->LogException(E, vod_function::FreeProcedure);
  }
}

std::unique_ptr<TVODParamValues> TVODLocalProcedureManager::CreateParamValues() {
  return std::make_unique<TVODReferencedParamValues>(FDatabase.SessionManager()->CharacterSet());
}

// Null until Prepare has opened the routine. Arg accepts that null, so GetResultValue then gives
// null as well.
TVODExprToken* TVODLocalProcedureManager::Tokens() const {
  return FRoutineManager != nullptr ? FRoutineManager->Routine().Definition().Tokens() : nullptr;
}

void TVODLocalProcedureManager::Prepare(const std::u16string& ProcedureToPrepare) {
  FRoutineManager = FDatabase.OpenRoutine(u"", ProcedureToPrepare);
  TVODUserRoutine& Definition = FRoutineManager->Routine().Definition();
  // The definition is shared, so one already compiled through another handle is used as it is,
  // without a catalog read scope.
  if (!Definition.Compiled()) {
    TVODReadScope Read(*FDatabase.CatalogManager());
    try {
      Definition.Compile();
    } catch (...) {
      // Unlock runs on failure as well as on success, so a compile that throws does not leave the
      // definition locked for the other handles.
      Definition.Unlock();
      throw;
    }
    Definition.Unlock();
    Read.End();
  }
  if (Tokens() == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(nullptr);
  TVODContextScope Scope(FEvaluation.ExprEvaluator(), *FContext);
  FEvaluation.ExprEvaluator().Initialize(Tokens());
  LoadParamValues();
}

// The order is fixed: the parameters as declared, then the RETURNS value if there is one, so two
// parameters and a result give entries P1, P2, result. It has to run again after token values are
// pushed or popped, because the list is built from the values the tokens hold at that moment.
void TVODLocalProcedureManager::LoadParamValues() {
  TVODLocalExprEvaluator& E = FEvaluation.ExprEvaluator();
  TVODParamValues& Params = ParamValues();
  Params.DeleteAll();
  TVODExprToken* List = Arg(Tokens(), 0);
  for (int32_t I = 0; I < ArgCount(List); ++I) {
    TVODExprToken* P = List->Argument(I);
    if (P == nullptr) continue;
    E.InitTokenValue(P);
    Params.Add(P->Value());
  }
  if (TVODExprToken* Result = ResultParamToken(Tokens())) {
    E.InitTokenValue(Result);
    Params.Add(Result->Value());
  }
}

// The value sits on the shared result token, so a caller that pushed it must read the result
// before popping.
TVODValue* TVODLocalProcedureManager::GetResultValue() {
  TVODExprToken* Result = ResultParamToken(Tokens());
  return Result != nullptr ? Result->Value() : nullptr;
}

void TVODLocalProcedureManager::Run() {
  TVODLocalSessionManager& S = *FDatabase.SessionManager();
  TVODLocalExprEvaluator& E = FEvaluation.ExprEvaluator();
  TVODRoutine& Routine = FRoutineManager->Routine();
  // The procedure acts with the system user's rights; the caller's come
  // back whatever happens.
  S.PushCurrentUser();
  // Set up right after the push, so the pop happens on a normal return and on an exception alike.
  struct TRestoreUser {
    TVODLocalSessionManager& S;
    ~TRestoreUser() { S.PopCurrentUser(); }
  } Restore{S};
  if (S.Config() != nullptr) S.SetCurrentUser(S.Config()->SystemUser());
  TVODContextScope Scope(E, *FContext);
  // An external routine is handed the parameter list; an interpreted one needs none, since its
  // values sit on the tree's tokens.
  if (Routine.ImplementationType() == 1) {
    Routine.CallExternalRoutine(ParamValues());
  } else {
    E.ExecuteRoutine(Tokens());
  }
  // A call from SQL code hands no cursor on: the statement goes at once.
  std::unique_ptr<TVODValue> Returned = E.TakeReturnedStatement();
  // Returned is the last local declared, so a statement that is not kept is destroyed while the
  // context and the system user are still in place.
  if (!FreeReturnCursorStatement) FReturned = std::move(Returned);
}

// Wraps Run in status messages: 0 at the start, 2 after success, 1 after a failure. The returned
// cursor belongs to the statement in FReturned, so it lasts until the next Execute or the end of
// the handle.
TVODCursor* TVODLocalProcedureManager::Execute() {
  if (FRoutineManager == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(nullptr);
  FReturned.reset();
  TVODLocalSessionManager& S = *FDatabase.SessionManager();
  const std::u16string TypeName = FRoutineManager->Routine().Definition().GetTypeName();
  // Stays 0 for a call from SQL code, which measures no time.
  FElapsedTime = 0;
  try {
    if (!InRoutine) {
      StatementStatusMessage(FDatabase, 0, TypeName, -1, 0);
      S.StartProgress();
    }
    try {
      Run();
    } catch (...) {
      if (!InRoutine) {
        try {
          S.EndProgress();
        } catch (...) {
          // The call's own failure is on its way; the progress only counts
          // time.
          NoteDroppedError("TVODLocalProcedureManager::Execute");
        }
        FElapsedTime = S.TotalProgressTime();
        StatementStatusMessage(FDatabase, 1, TypeName, -1, FElapsedTime);
      }
      throw;
    }
    if (!InRoutine) {
      S.EndProgress();
      FElapsedTime = S.TotalProgressTime();
      StatementStatusMessage(FDatabase, 2, TypeName, -1, FElapsedTime);
    }
  } catch (const std::exception& E) {
    // Catches failures of the status and progress calls too, not only those of Run.
    S.LogException(E, vod_function::ExecuteProcedure);
    throw;
  }
  auto* Statement = dynamic_cast<TVODStatementValue*>(FReturned.get());
  // Null means that the procedure handed on no statement, or that FreeReturnCursorStatement made
  // Run drop it.
  return Statement != nullptr ? Statement->ResultCursor() : nullptr;
}

// ---------------------------------------------------------------------------
// TVODRoutineValue

TVODRoutineValue::TVODRoutineValue(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* TokensToUse,
                                   int32_t CharacterSetToUse)
    : TVODContainedValue(CharacterSetToUse), FEvaluator(EvaluatorToUse), FTokens(TokensToUse) {
  // The type comes from the call's token, so the value is typed before the first call and also
  // when the result is NULL.
  SetDataType(TokensToUse->DataType());
  SetSubType(TokensToUse->SubType());
  SetScale(TokensToUse->Scale());
  SetCollation(TokensToUse->Collation);
}

TVODRoutineValue::~TVODRoutineValue() = default;

// Adds the call's name and position to an inner error. In nested calls each level wraps the text
// of the one below, so the innermost message ends up in the innermost parentheses.
void TVODRoutineValue::RaiseRoutineError(int32_t Code, const std::u16string& Text) {
  throw EVODException(Code,
                      FormatEngineText(u"An error occurred with the %s routine at line %s and column %s (%s)",
                                       {FTokens->Name, IntToText(FTokens->Line), IntToText(FTokens->Col), Text}),
                      FTokens->Line, FTokens->Col);
}

void TVODRoutineValue::Prepare(const std::u16string& RoutineToPrepare) {
  UnPrepare();
  TVODEvaluatorContext* C = FEvaluator->Context();
  auto* Database = dynamic_cast<TVODLocalExecutionDatabase*>(C != nullptr ? C->CurrentDatabaseManager : nullptr);
  if (Database == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(FTokens);
  std::unique_ptr<TVODProcedureManager> Handle(Database->Database().PrepareProcedure(RoutineToPrepare));
  auto* Local = dynamic_cast<TVODLocalProcedureManager*>(Handle.get());
  if (Local == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(FTokens);
  // Handle owned the object until its type was confirmed, so one of another type is freed on the
  // way out. From here FProcedureManager is the one owner.
  Handle.release();
  FProcedureManager.reset(Local);
  // The handle keeps the address of this member, so the value object must stay in place while it
  // is prepared.
  FProcedureManager->OwnerSlot = &FProcedureManager;
  FProcedureManager->InRoutine = true;
  FProcedureManager->FreeReturnCursorStatement = true;
}

void TVODRoutineValue::UnPrepare() {
  FProcedureManager.reset();
  SetNull(true);
}

void TVODRoutineValue::Execute(TVODExprToken* ParamsToken) {
  if (FProcedureManager == nullptr)
    RaiseRoutineError(901, FormatEngineText(u"An attempt was made to execute the unprepared procedure %s",
                                            {FTokens->Name}));
  TVODLocalProcedureManager& P = *FProcedureManager;
  TVODExprToken* Definition = P.Tokens();
  TVODExprToken* Declared = Arg(Definition, routine_slot::Params);
  TVODExprToken* Result = ResultParamToken(Definition);
  std::vector<TVODExprToken*> Saved;
  try {
    // Arguments are evaluated before anything is pushed, since in a recursive call they may read
    // the very parameters about to be set aside. With N = 3, a call P(N - 1) inside P gets 2 while
    // the token still holds 3.
    FEvaluator->EvaluateArguments(ParamsToken);
    // The definition's values belong to whoever runs it now: an outer run
    // of the same procedure gets its own back afterwards.
    for (int32_t I = 0; I < ArgCount(Declared); ++I) {
      TVODExprToken* Param = Declared->Argument(I);
      TVODExprToken* Given = Arg(ParamsToken, I);
      if (Param == nullptr || Given == nullptr || Param->TokenOperator == toINPUTOUTPUT) continue;
      if (Given->SourceToken == Param) continue;
      FEvaluator->PushTokenValue(Param);
      // Noted only after the push has succeeded, so the pops below match the pushes exactly, in
      // reverse order.
      Saved.push_back(Param);
      FEvaluator->InitTokenValue(Param);
    }
    if (Result != nullptr) {
      FEvaluator->PushTokenValue(Result);
      Saved.push_back(Result);
      FEvaluator->InitTokenValue(Result);
      // A procedure that ends without setting a result therefore yields NULL.
      Result->Value()->SetNull(true);
    }
    // The list still reflects the values from before the pushes; it must be rebuilt before the
    // arguments are copied in.
    P.LoadParamValues();
    FEvaluator->CopyParamsIn(ParamsToken, P.ParamValues());
    P.Execute();
    FEvaluator->CopyParamsOut(ParamsToken, P.ParamValues());
    TVODValue* Returned = P.GetResultValue();
    if (Returned == nullptr || Returned->Null()) {
      SetNull(true);
    } else {
      Assign(*Returned);
    }
  } catch (const EVODException& E) {
    // The outer run's values are put back before the error goes on. An EVODException keeps its own
    // code here; other engine exceptions are raised as 901.
    for (auto It = Saved.rbegin(); It != Saved.rend(); ++It) FEvaluator->PopTokenValue(*It);
    P.LoadParamValues();
    RaiseRoutineError(E.ErrorCode(), E.ErrorMsg());
  } catch (const Exception& E) {
    for (auto It = Saved.rbegin(); It != Saved.rend(); ++It) FEvaluator->PopTokenValue(*It);
    P.LoadParamValues();
    RaiseRoutineError(901, E.Message());
  }
  for (auto It = Saved.rbegin(); It != Saved.rend(); ++It) FEvaluator->PopTokenValue(*It);
  P.LoadParamValues();
}

// ---------------------------------------------------------------------------
// CALL

TVODExprToken* TVODLocalExprEvaluator::ControlCall(TVODExprToken* Token) {
  // This token gives both the procedure's name and, through its arguments, the call's parameters.
  TVODExprToken* Proc = Token->NumArguments() > 0 ? Token->Argument(0) : nullptr;
  if (Proc == nullptr) RaiseNotExecutable(Token);
  auto* Value = dynamic_cast<TVODRoutineValue*>(Proc->Value());
  // The value stays on the token after the first call, so a CALL inside a loop prepares its
  // procedure once.
  if (Value == nullptr) {
    Proc->SetValue(std::make_unique<TVODRoutineValue>(this, Proc, CharacterSet()));
    Value = static_cast<TVODRoutineValue*>(Proc->Value());
  }
  // The handle is also gone after the database has freed it through OwnerSlot; the next call then
  // prepares a new one.
  if (Value->ProcedureManager() == nullptr) Value->Prepare(Proc->Name);
  Value->Execute(Proc);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Stored functions

// The function's definition tree is shared by every call of it, so a call
// keeps the values of any run of the same function under way aside while it
// runs; the routine depth guard of ExecuteRoutine ends a function that keeps
// calling itself.
void TVODLocalExprEvaluator::EvaluateUDF(TVODExprToken* Token) {
  auto* Database = dynamic_cast<TVODLocalExecutionDatabase*>(Ctx().CurrentDatabaseManager);
  if (Database == nullptr) RaiseNotExecutable(Token);
  TVODLocalDatabaseManager& Db = Database->Database();
  TVODRoutineManager* Manager = Db.OpenRoutine(u"", Token->Name);
  // Each evaluation opens the routine and closes it on every way out. The close comes after the
  // saved values are popped, as the tree belongs to the open routine.
  struct TCloseRoutine {
    TVODRoutineManager* M;
    ~TCloseRoutine() {
      try {
        M->Close(false, true, true);
      } catch (...) {
        // A destructor cannot raise; a routine that will not close goes with
        // the database's close.
        NoteDroppedError("TCloseRoutine");
      }
    }
  } Close{Manager};
  TVODUserRoutine& Definition = Manager->Routine().Definition();
  if (!Definition.Compiled()) {
    TVODReadScope Read(*Db.CatalogManager());
    try {
      Definition.Compile();
    } catch (...) {
      Definition.Unlock();
      throw;
    }
    Definition.Unlock();
    Read.End();
  }
  TVODExprToken* Routine = Definition.Tokens();
  if (Routine == nullptr) RaiseNotExecutable(Token);
  TVODExprToken* Declared = Arg(Routine, routine_slot::Params);
  TVODExprToken* Result = ResultParamToken(Routine);
  // Has to precede the pushes: inside F with N = 5, F(N - 1) must read the running call's 5 to
  // pass 4.
  EvaluateArguments(Token);
  std::vector<TVODExprToken*> Saved;
  auto Restore = [&] {
    for (auto It = Saved.rbegin(); It != Saved.rend(); ++It) PopTokenValue(*It);
  };
  try {
    for (int32_t I = 0; I < ArgCount(Declared); ++I) {
      TVODExprToken* Param = Declared->Argument(I);
      if (Param == nullptr) continue;
      PushTokenValue(Param);
      Saved.push_back(Param);
      InitTokenValue(Param);
      // A declared parameter without an argument keeps what InitTokenValue gave it, and surplus
      // arguments are not passed. Nothing is copied back to the arguments after the run.
      if (TVODExprToken* Given = Arg(Token, I)) Param->Value()->Assign(*Given->Value());
    }
    if (Result != nullptr) {
      PushTokenValue(Result);
      Saved.push_back(Result);
      InitTokenValue(Result);
      Result->Value()->SetNull(true);
    }
    if (Token->Value() == nullptr) InitTokenValue(Token);
    Initialize(Routine);
    ExecuteRoutine(Routine);
    // The result is copied to the call's token before Restore, which takes the result token's
    // value away.
    if (Result == nullptr || Result->Value()->Null()) {
      Token->Value()->SetNull(true);
    } else {
      Token->Value()->Assign(*Result->Value());
    }
  } catch (...) {
    Restore();
    throw;
  }
  Restore();
}
