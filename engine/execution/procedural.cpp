// Routine bodies: blocks with their declarations, RETURN, FINALLY and
// EXCEPTION clauses, and the procedural statements.
//
// A statement answers null (go on) or a jump: the LEAVE, ITERATE, RAISE or
// RETRY token itself. A jump travels outwards until it reaches the
// statement it names (its SourceToken, set by the validater); a RAISE names
// none and ends every enclosing list on its way up.

#include <optional>

#include "engine/execution/local_expr_evaluator.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"

namespace {

// Answers null for a missing node as well as for a slot past the end, so optional clauses can be
// chained: Arg(Arg(Block, X), 0) is null when the clause X is absent. Callers test the answer
// instead of counting arguments first.
TVODExprToken* Arg(const TVODExprToken* Token, int32_t I) {
  return Token != nullptr && I < Token->NumArguments() ? Token->Argument(I) : nullptr;
}

// Runs a cleanup on every way out of a scope.
template <class Fn>
class Finally {
 public:
  // The action runs in a destructor, which is noexcept by default: an exception that leaves it
  // would terminate the process.
  explicit Finally(Fn Action) : FAction(std::move(Action)) {}
  ~Finally() { FAction(); }
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  Fn FAction;
};

// RAISE is left out on purpose. The jumps listed here may end at the list whose owner they name,
// while a RAISE has to leave the list and be turned into an exception at the end of
// ExecuteStatements.
bool IsJump(const TVODExprToken* T) {
  return T->TokenOperator == toLEAVE || T->TokenOperator == toITERATE || T->TokenOperator == toRETRY;
}

}  // namespace

void TVODLocalExprEvaluator::FillTables() {
  // Slots are counted from toABORT, so the table holds for operators from toABORT upwards;
  // ExecuteControl uses the same offset when it reads them.
  auto Control = [this](TVODTokenOperator Op, TVODControlEvaluator H) { FControlTable[Op - toABORT] = H; };
  Control(toABORT, &TVODLocalExprEvaluator::ControlAbort);
  // CASE shares the handler of IF because both arrive as a list of conditions beside a list of
  // bodies.
  Control(toCASE, &TVODLocalExprEvaluator::ControlIf);
  Control(toIF, &TVODLocalExprEvaluator::ControlIf);
  Control(toCOMMIT, &TVODLocalExprEvaluator::ControlCommit);
  Control(toFOR, &TVODLocalExprEvaluator::ControlFor);
  for (TVODTokenOperator Jump : {toITERATE, toLEAVE, toRAISE, toRETRY}) Control(Jump, &TVODLocalExprEvaluator::ControlJump);
  Control(toLOOP, &TVODLocalExprEvaluator::ControlLoop);
  Control(toREPEAT, &TVODLocalExprEvaluator::ControlRepeat);
  Control(toWHILE, &TVODLocalExprEvaluator::ControlWhile);
  Control(toROLLBACK, &TVODLocalExprEvaluator::ControlRollback);
  Control(toSET, &TVODLocalExprEvaluator::ControlSet);
  Control(toSETLOGMSG, &TVODLocalExprEvaluator::ControlSetLogMessage);
  Control(toSETPROGRESS, &TVODLocalExprEvaluator::ControlSetProgress);
  Control(toSETSTATUSMSG, &TVODLocalExprEvaluator::ControlSetStatusMessage);
  Control(toSTARTTRANS, &TVODLocalExprEvaluator::ControlStartTransaction);
  Control(toUSEDB, &TVODLocalExprEvaluator::ControlUse);
  // The cursor, dynamic-SQL and call statements work on statement values,
  // which the statement layer provides.
  Control(toEXECUTEIMMEDIATE, &TVODLocalExprEvaluator::ControlExecuteImmediate);
  // These operators first get a handler that refuses them by raising, so the fill calls at the end
  // have to come later or the refusals would overwrite the real handlers.
  for (TVODTokenOperator Op : {toCALL, toCLOSE, toDELETECURSOR, toEXECUTE, toFETCH, toINSERTCURSOR, toOPEN,
                               toPREPARE, toREFRESH, toUNPREPARE, toUPDATECURSOR}) {
    Control(Op, &TVODLocalExprEvaluator::ControlNotExecutable);
  }
  // The statement values replace the refusals above; the statements on
  // catalog and configuration objects and the administrative ones fill
  // their slots and the seven tables by object kind. toDECLARE and
  // toRETURN stay empty: they are parts of a block, and dispatching to an
  // empty slot raises.
  FillStatementValueTables();
  FillCatalogStatementTables();
  FillConfigStatementTables();
  FillAdminStatementTables();
  FillSessionSettingTables();
}

// ---------------------------------------------------------------------------
// Routines and blocks

void TVODLocalExprEvaluator::ExecuteRoutine(TVODExprToken* RoutineTokens) {
  if (RoutineTokens == nullptr) return;
  // Calls, triggers and jobs nest through here: a recursion without a base
  // case ends with an error instead of exhausting the thread's stack.
  if (FRoutineDepth >= MaxRoutineDepth) {
    // A script may have no name; the message then says "script".
    const std::u16string Name = RoutineTokens->Name.empty() ? std::u16string(u"script") : RoutineTokens->Name;
    throw EVODException(
        vod_error::Routine,
        FormatEngineText(u"An error occurred with the %s routine at line %s and column %s (%s)",
                         {Name, IntToText(RoutineTokens->Line), IntToText(RoutineTokens->Col),
                          FormatEngineText(u"Routine calls are nested more than %s levels deep",
                                           {IntToText(MaxRoutineDepth)})}),
        RoutineTokens->Line, RoutineTokens->Col);
  }
  // The count goes up only after the check has passed, so a refused call leaves it alone. With a
  // limit of 8 the eighth nested run still starts at depth 7 and the ninth is refused.
  ++FRoutineDepth;
  Finally Depth([this] { --FRoutineDepth; });
  TVODEvaluatorContext& C = Ctx();
  // Flags left by an earlier run on this context are cleared before the first statement. They are
  // not cleared at the end, so the caller can read RetryAfterException and Aborted after the run.
  C.EvaluationState = esRun;
  C.RetryAfterException = false;
  C.Aborted = false;
  try {
    ExecuteBlock(Arg(RoutineTokens, routine_slot::Body));
  } catch (...) {
    // The run's own failure is the one reported.
    try {
      // A USE in the body may have switched the database, so the switch is undone on the failing
      // way out as well as on the normal one below.
      C.RestoreDatabaseManager();
    } catch (...) {
      // The run's failure is on its way and must not be replaced.
      NoteDroppedError("TVODLocalExprEvaluator::ExecuteRoutine");
    }
    throw;
  }
  C.RestoreDatabaseManager();
}

// Runs declarations, then the body, then the EXCEPTION clause if the body threw. The answer is
// null or a jump that still has to find its statement further out.
TVODExprToken* TVODLocalExprEvaluator::ExecuteBlock(TVODExprToken* Block) {
  if (Block == nullptr) return nullptr;
  TVODExprToken* Declarations = Arg(Block, block_slot::Declarations);
  // Stands outside the try below, so a failing default is not handled by this block's own
  // EXCEPTION clause. The undeclaring guard is set up only afterwards, because DeclareVariables
  // takes back its own pushes when it fails.
  DeclareVariables(Declarations);
  Finally Undeclare([this, Declarations] { UndeclareVariables(Declarations); });

  TVODExprToken* Handler = Arg(Block, block_slot::Handler);
  // One slot holds either clause: TokenID 1 marks EXCEPTION, 0 marks FINALLY, which
  // ExecuteBlockBody runs.
  const bool HasExceptionClause = Handler != nullptr && Handler->TokenID == 1;
  std::optional<EVODException> Caught;
  TVODExprToken* Result = nullptr;
  try {
    Result = ExecuteBlockBody(Block);
  } catch (const EVODException& E) {
    if (!HasExceptionClause) throw;
    // A copy is kept so that the clause runs after the catch has ended. An error raised inside the
    // clause therefore goes to the enclosing block and is not caught here again.
    Caught.emplace(E);
  }
  if (!Caught) return Result;

  // The handled exception lives exactly as long as its clause; an outer
  // handler's (or none) is back afterwards.
  TVODEvaluatorContext& C = Ctx();
  // Handlers nest: while an inner clause handles 10005, the outer 10004 waits here and is current
  // again once the inner block is done.
  std::shared_ptr<const EVODException> Outer = C.CurException;
  C.CurException = std::make_shared<const EVODException>(*Caught);
  Finally Restore([&C, Outer] { C.CurException = Outer; });
  bool Reraise = false;
  // The clause's own jump replaces the answer of the body, which never finished.
  Result = ExecuteStatements(Handler, Reraise);
  // A bare RAISE in the clause passes on the error this block caught. The variables are still
  // undeclared and the outer exception put back as the scope unwinds.
  if (Reraise) throw EVODException(*Caught);
  return Result;
}

// Runs the statements, the RETURN clause and the FINALLY clause. It is separate from ExecuteBlock
// so that an error from any of the three can still reach that block's exception handling.
TVODExprToken* TVODLocalExprEvaluator::ExecuteBlockBody(TVODExprToken* Block) {
  TVODExprToken* Handler = Arg(Block, block_slot::Handler);
  TVODExprToken* FinallyClause = Handler != nullptr && Handler->TokenID == 0 ? Handler : nullptr;
  TVODExprToken* Result = nullptr;
  try {
    bool Reraise = false;
    Result = ExecuteStatements(Arg(Block, block_slot::Statements), Reraise);
    // A bare RAISE in a block nested inside a handler arrives as a flag. Throwing inside the try
    // makes sure this block's FINALLY clause runs too.
    if (Reraise) RaiseCurrentException();
    TVODExprToken* Return = Arg(Block, block_slot::Return);
    // RETURN is evaluated only when the statements ended normally. A LEAVE gives a non-null
    // Result; a debugger stop may answer null, so the state is tested separately.
    if (Result == nullptr && Return != nullptr && Ctx().EvaluationState != esStop) {
      AssignReturnValue(Block, Return);
    }
  } catch (...) {
    if (FinallyClause != nullptr) {
      bool Ignored = false;
      // A jump or a bare RAISE from the clause is dropped here because the exception under way is
      // thrown on anyway. Only a new exception from the clause takes its place.
      ExecuteStatements(FinallyClause, Ignored);
    }
    throw;
  }
  if (FinallyClause != nullptr) {
    bool Reraise = false;
    // This is outside the try, so an error in the clause does not run the clause a second time.
    TVODExprToken* Jump = ExecuteStatements(FinallyClause, Reraise);
    if (Reraise) RaiseCurrentException();
    // A jump out of the FINALLY clause wins; a clause that ends normally
    // keeps the jump the statements answered.
    if (Jump != nullptr) Result = Jump;
  }
  return Result;
}

// Only stores the value; it answers no jump, so statements after a nested block go on and a later
// RETURN overwrites the result. It is called while the block's variables are still declared, which
// lets RETURN x + 1 read x.
void TVODLocalExprEvaluator::AssignReturnValue(TVODExprToken* Block, TVODExprToken* ReturnClause) {
  TVODExprToken* Expr = Arg(ReturnClause, 0);
  if (Expr == nullptr) return;
  EvaluateToken(Expr);
  TVODExprToken* Routine = GetEnclosingRoutineToken(Block);
  TVODExprToken* Result = Arg(Routine, routine_slot::Result);
  // The result slot holds either the parameter itself or a node with the parameter as its first
  // argument.
  TVODExprToken* ResultParam = Result != nullptr && Result->TokenType != ttPARAM ? Arg(Result, 0) : Result;
  if (ResultParam == nullptr) return;
  InitTokenValue(ResultParam);
  ResultParam->Value()->Assign(*Expr->Value());
}

// Runs a list until a statement answers a jump or the run is stopped. A jump that names the owner
// of the list ends here; others go to the caller. Reraise tells the caller to throw the current
// exception, since only the caller knows which exception that is.
TVODExprToken* TVODLocalExprEvaluator::ExecuteStatements(TVODExprToken* List, bool& Reraise) {
  Reraise = false;
  if (List == nullptr) return nullptr;
  // The owner of the list is what a LEAVE of a block's own label names: in b: BEGIN ... LEAVE b;
  // ... END the jump's SourceToken is this token.
  TVODExprToken* Upper = List->UpperToken();
  TVODExprToken* Result = nullptr;
  for (int32_t I = 0; I < List->NumArguments(); ++I) {
    TVODExprToken* S = List->Argument(I);
    if (S == nullptr) continue;
    Result = S->TokenType == ttBLOCK ? ExecuteBlock(S) : ExecuteControl(S);
    // A stop leaves at once, before the answer is looked at, so no jump is consumed and no RAISE
    // thrown after it.
    if (Ctx().EvaluationState == esStop) return Result;
    if (Result == nullptr) continue;
    // A loop's ITERATE names the loop and not the body block, so it breaks out here and is settled
    // in RunLoopBody.
    if (Result->SourceToken != Upper || !IsJump(Result)) break;
    // RETRY does not run anything again; it leaves a flag in the context for whoever started the
    // routine.
    if (Result->TokenOperator == toRETRY) Ctx().RetryAfterException = true;
    return nullptr;
  }
  if (Result != nullptr && Result->TokenOperator == toRAISE) {
    // RAISE with a code throws here and not in ControlJump. By then ExecuteControl has returned,
    // so the RAISE token itself gets no failure notice.
    if (TVODExprToken* Code = Arg(Result, 0)) {
      TVODExprToken* Message = Arg(Result, 1);
      EvaluateToken(Code);
      if (Message != nullptr) EvaluateToken(Message);
      throw EVODException(Code->Value()->AsInteger(),
                          Message != nullptr ? Message->Value()->AsString() : std::u16string());
    }
    // Without a handled exception a bare RAISE sets nothing and goes up as an ordinary answer.
    if (Ctx().CurException != nullptr) Reraise = true;
  }
  return Result;
}

// Finds the handler by operator and wraps it in notifications. Control statements and dynamic
// statements have tables of their own, with different base operators.
TVODExprToken* TVODLocalExprEvaluator::ExecuteControl(TVODExprToken* Token) {
  const TVODTokenOperator Op = Token->TokenOperator;
  TVODControlEvaluator Handler = nullptr;
  if (Token->TokenType == ttCONTROL && IsControlOp(Op)) {
    Handler = FControlTable[Op - toABORT];
  } else if (Token->TokenType == ttDYNSTATEMENT && IsStatementOp(Op)) {
    Handler = FStatementsTable[Op - toALTER];
    // The seven verbs on objects need a second index, the kind of object, so they bypass the plain
    // statement table. The order of the numbers must match the order in which FDDLTables is
    // filled.
    const int32_t Verb = Op == toCREATE ? 0 : Op == toALTER ? 1 : Op == toDROP ? 2 : Op == toRENAME ? 3
                       : Op == toENABLE ? 4 : Op == toDISABLE ? 5 : Op == toRESET ? 6 : -1;
    if (Verb >= 0) {
      // TokenID counts object kinds from 1, so CREATE with TokenID 1 uses FDDLTables[0][0]. A kind
      // out of range leaves the handler null and raises below instead of reading past the table.
      Handler = Token->TokenID >= 1 && Token->TokenID <= kObjectKindCount
                    ? FDDLTables[static_cast<size_t>(Verb)][static_cast<size_t>(Token->TokenID - 1)]
                    : nullptr;
    }
  }
  if (Handler == nullptr) RaiseNoHandler(Token);
  // CASE, IF and WHILE report each condition as a step instead.
  if (Op == toCASE || Op == toIF || Op == toWHILE) return (this->*Handler)(Token);
  Notify(Token, nullptr);
  // The notification may itself have set esStop, as a debugger does; the statement it announced
  // must then not run.
  if (Ctx().EvaluationState == esStop) return nullptr;
  try {
    return (this->*Handler)(Token);
  } catch (const std::exception& E) {
    // The error is reported at the failing statement first and then passed on. An enclosing LOOP
    // or REPEAT also runs through here, so it notifies again for its own token.
    Notify(Token, &E);
    throw;
  }
}

TVODExprToken* TVODLocalExprEvaluator::ExecuteStatement(TVODExprToken* Token) { return ExecuteControl(Token); }

// Gives a condition the same step and failure notices as a statement. After a stop the condition
// has not been evaluated, so callers must test EvaluationState before they read its value.
void TVODLocalExprEvaluator::EvaluateNotified(TVODExprToken* Token) {
  Notify(Token, nullptr);
  if (Ctx().EvaluationState == esStop) return;
  try {
    EvaluateToken(Token);
  } catch (const std::exception& E) {
    Notify(Token, &E);
    throw;
  }
}

// NULL counts as false: IF skips the branch, WHILE ends, and REPEAT goes round again because its
// UNTIL has not come true. Values that are not Boolean are true when they are not zero.
bool TVODLocalExprEvaluator::ConditionTrue(TVODExprToken* Condition) {
  TVODValue* V = Condition->Value();
  if (V == nullptr || V->Null()) return false;
  if (V->DataType() == kTypeBoolean) return V->GetRawBoolean();
  return V->AsLargeInt() != 0;
}

// Throws a new exception built from the code, message and position of the handled one. It returns
// normally when there is none.
void TVODLocalExprEvaluator::RaiseCurrentException() {
  const std::shared_ptr<const EVODException> E = Ctx().CurException;
  if (E == nullptr) return;
  throw EVODException(E->ErrorCode(), E->ErrorMsg(), E->ErrorLine(), E->ErrorColumn());
}

// ---------------------------------------------------------------------------
// Declarations

void TVODLocalExprEvaluator::DeclareVariables(TVODExprToken* DeclarationList) {
  if (DeclarationList == nullptr) return;
  // Remembers each push in order, so that a failure halfway takes back exactly those and nothing
  // else.
  std::vector<TVODExprToken*> Pushed;
  try {
    for (int32_t I = 0; I < DeclarationList->NumArguments(); ++I) {
      TVODExprToken* Declare = DeclarationList->Argument(I);
      TVODExprToken* Names = Arg(Declare, declare_slot::Names);
      if (Names == nullptr || Names->NumArguments() == 0 || Names->Argument(0) == nullptr) continue;
      const TVODTokenType Kind = Names->Argument(0)->TokenType;
      if (Kind == ttVARIABLE || Kind == ttARRAY) {
        if (TVODExprToken* Size = Arg(Declare, declare_slot::Size)) EvaluateToken(Size);
        TVODExprToken* Default = Arg(Declare, declare_slot::Default);
        // The default is evaluated once for the declaration and then copied to each name: DECLARE
        // b, c ... DEFAULT 'x' gives both the same value.
        if (Default != nullptr) EvaluateToken(Default);
        for (int32_t J = 0; J < Names->NumArguments(); ++J) {
          TVODExprToken* N = Names->Argument(J);
          if (N == nullptr) continue;
          // A fresh value is pushed for each entry into the block, so a recursive call does not
          // overwrite its caller's variables. The push is recorded before the evaluation, which
          // may throw.
          PushTokenValue(N);
          Pushed.push_back(N);
          EvaluateToken(N);
          if (Default != nullptr) {
            N->Value()->Assign(*Default->Value());
          } else if (Kind == ttVARIABLE) {
            // A scalar without a default starts as NULL. An array is left as its evaluation made
            // it.
            N->Value()->SetNull(true);
          }
        }
      } else {
        for (int32_t J = 0; J < Names->NumArguments(); ++J) {
          TVODExprToken* N = Names->Argument(J);
          // For a cursor the value lives on its statement, the second argument, and not on the
          // name. UndeclareVariables has to make the same choice.
          TVODExprToken* Statement = N != nullptr && N->TokenType == ttCURSOR ? Arg(N, 1) : N;
          if (Statement == nullptr) continue;
          PushTokenValue(Statement);
          Pushed.push_back(Statement);
          EvaluateToken(Statement);
        }
      }
    }
  } catch (...) {
    // Give back what this block had already declared, so an outer
    // invocation's values are not left on the stack.
    for (auto It = Pushed.rbegin(); It != Pushed.rend(); ++It) PopTokenValue(*It);
    throw;
  }
}

// Pops what DeclareVariables pushed, in reverse order. Both must pick the same tokens, or the
// value stacks no longer balance.
void TVODLocalExprEvaluator::UndeclareVariables(TVODExprToken* DeclarationList) {
  if (DeclarationList == nullptr) return;
  // The cursor a routine returns outlives its body: its statement value is
  // kept aside for the handle that ran the routine.
  TVODExprToken* Block = DeclarationList->UpperToken();
  TVODExprToken* Routine = Block != nullptr ? GetEnclosingRoutineToken(Block) : nullptr;
  // Only the outermost block of the routine hands over the result cursor; nested blocks just pop
  // their declarations.
  const bool BodyOfRoutine = Routine != nullptr && Arg(Routine, routine_slot::Body) == Block;
  TVODExprToken* Returned = BodyOfRoutine ? Arg(Routine, routine_slot::ResultCursor) : nullptr;
  // Must happen before the pops below, which take the block's values away.
  if (Returned != nullptr && Returned->SourceToken != nullptr && Returned->SourceToken->Value() != nullptr)
    FReturnedStatement = Returned->SourceToken->ReleaseValue();
  for (int32_t I = DeclarationList->NumArguments() - 1; I >= 0; --I) {
    TVODExprToken* Names = Arg(DeclarationList->Argument(I), declare_slot::Names);
    if (Names == nullptr) continue;
    for (int32_t J = Names->NumArguments() - 1; J >= 0; --J) {
      TVODExprToken* N = Names->Argument(J);
      TVODExprToken* Target = N != nullptr && N->TokenType == ttCURSOR ? Arg(N, 1) : N;
      if (Target != nullptr) PopTokenValue(Target);
    }
  }
}

// ---------------------------------------------------------------------------
// Statements

TVODExprToken* TVODLocalExprEvaluator::ControlAbort(TVODExprToken*) {
  // ABORT only sets the flag. The statements after it still run and can ask for it with ABORTED().
  Ctx().Aborted = true;
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::ControlFor(TVODExprToken*) { return nullptr; }

// The token itself is the answer; the enclosing lists and loops do the rest by comparing its
// SourceToken.
TVODExprToken* TVODLocalExprEvaluator::ControlJump(TVODExprToken* Token) { return Token; }

TVODExprToken* TVODLocalExprEvaluator::ControlNotExecutable(TVODExprToken* Token) { RaiseNotExecutable(Token); }

// Tries the conditions in order and runs the body with the same index as the first true one. With
// i = 2, the branches i = 1, i = 2, i > 1 run the second body, and the third condition is never
// evaluated.
TVODExprToken* TVODLocalExprEvaluator::ControlIf(TVODExprToken* Token) {
  TVODExprToken* Conditions = Arg(Token, 0);
  TVODExprToken* Bodies = Arg(Token, 1);
  for (int32_t I = 0; Conditions != nullptr && I < Conditions->NumArguments(); ++I) {
    TVODExprToken* Condition = Conditions->Argument(I);
    // An empty place in the condition list is the ELSE branch, so it is taken without a test.
    if (Condition == nullptr) return ExecuteBlock(Arg(Bodies, I));
    EvaluateNotified(Condition);
    if (Ctx().EvaluationState == esStop) return nullptr;
    if (ConditionTrue(Condition)) return ExecuteBlock(Arg(Bodies, I));
  }
  return nullptr;
}

// One round of a loop's body: true when the loop goes on. A jump that names
// another statement is handed back in Jump.
TVODExprToken* TVODLocalExprEvaluator::RunLoopBody(TVODExprToken* Loop, TVODExprToken* Body, bool& Stop) {
  // Set first so that a stop or a jump to an outer statement ends the loop without further care;
  // only a normal end of the round or an ITERATE clears it.
  Stop = true;
  TVODExprToken* R = ExecuteBlock(Body);
  if (Ctx().EvaluationState == esStop) return nullptr;
  if (R == nullptr) {
    Stop = false;
    return nullptr;
  }
  if (R->SourceToken != Loop) return R;
  // ITERATE ends the round like the end of the body does, so the loop's
  // condition is asked again.
  Stop = R->TokenOperator != toITERATE;
  return nullptr;
}

// Has no condition of its own: it ends by a LEAVE, a jump to an outer statement, a stop or an
// exception.
TVODExprToken* TVODLocalExprEvaluator::ControlLoop(TVODExprToken* Token) {
  for (;;) {
    bool Stop = false;
    TVODExprToken* Jump = RunLoopBody(Token, Arg(Token, 0), Stop);
    if (Stop) return Jump;
  }
}

TVODExprToken* TVODLocalExprEvaluator::ControlWhile(TVODExprToken* Token) {
  TVODExprToken* Condition = Arg(Token, 0);
  for (;;) {
    EvaluateNotified(Condition);
    // The state is tested first because a stopped condition holds no fresh value.
    if (Ctx().EvaluationState == esStop || !ConditionTrue(Condition)) return nullptr;
    bool Stop = false;
    TVODExprToken* Jump = RunLoopBody(Token, Arg(Token, 1), Stop);
    if (Stop) return Jump;
  }
}

// The body runs before the first test, so with i = 10 and UNTIL i > 3 it still runs once and
// leaves 11. ITERATE comes back with Stop false and so reaches the UNTIL test.
TVODExprToken* TVODLocalExprEvaluator::ControlRepeat(TVODExprToken* Token) {
  TVODExprToken* Until = Arg(Token, 1);
  for (;;) {
    bool Stop = false;
    TVODExprToken* Jump = RunLoopBody(Token, Arg(Token, 0), Stop);
    if (Stop) return Jump;
    EvaluateNotified(Until);
    if (Ctx().EvaluationState == esStop || ConditionTrue(Until)) return nullptr;
  }
}

// Each pair is assigned before the next is evaluated, so a later pair sees the values set by an
// earlier one.
TVODExprToken* TVODLocalExprEvaluator::ControlSet(TVODExprToken* Token) {
  for (int32_t I = 0; I < Token->NumArguments(); ++I) {
    TVODExprToken* Pair = Token->Argument(I);
    if (Pair == nullptr || Pair->LeftToken() == nullptr || Pair->RightToken() == nullptr) continue;
    // The target is evaluated too, before the value.
    EvaluateToken(Pair->LeftToken());
    EvaluateToken(Pair->RightToken());
    AssignToTarget(Pair->LeftToken(), *Pair->RightToken()->Value());
  }
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::ControlSetLogMessage(TVODExprToken* Token) {
  TVODExprToken* Text = Arg(Token, 0);
  // The text is evaluated even when no callback is set, so an error in the expression does not
  // depend on the host.
  EvaluateToken(Text);
  if (Ctx().OnLogMessage) Ctx().OnLogMessage(Text->Value()->AsString());
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::ControlSetStatusMessage(TVODExprToken* Token) {
  TVODExprToken* Text = Arg(Token, 0);
  EvaluateToken(Text);
  if (Ctx().OnStatusMessage) Ctx().OnStatusMessage(Text->Value()->AsString(), true);
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::ControlSetProgress(TVODExprToken* Token) {
  TVODExprToken* Percent = Arg(Token, 0);
  EvaluateToken(Percent);
  if (Ctx().OnProgress) {
    // Starts true so that a callback that leaves it untouched lets the run go on. Answering false
    // sets the Aborted flag but does not end the routine by itself.
    bool Continue = true;
    Ctx().OnProgress(Percent->Value()->AsInteger(), Continue);
    Ctx().Aborted = !Continue;
  }
  return nullptr;
}

// Operation serves only the error message, which is raised when no database is current.
TVODExecutionDatabase& TVODLocalExprEvaluator::CurrentDatabase(const std::u16string& Operation) {
  TVODExecutionDatabase* Db = Ctx().CurrentDatabaseManager;
  if (Db == nullptr) {
    throw EVODException(vod_error::MustBeOpen,
                        FormatEngineText(u"The %s %s must be open in order to perform this operation (%s)",
                                         {u"database", u"", Operation}));
  }
  return *Db;
}

TVODExprToken* TVODLocalExprEvaluator::ControlCommit(TVODExprToken* Token) {
  // The flag is true when COMMIT stands without its optional argument.
  CurrentDatabase(u"COMMIT").Commit(Arg(Token, 0) == nullptr);
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::ControlRollback(TVODExprToken*) {
  CurrentDatabase(u"ROLLBACK").Rollback();
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::ControlStartTransaction(TVODExprToken* Token) {
  std::vector<std::u16string> Tables;
  if (TVODExprToken* List = Arg(Token, 0)) {
    for (int32_t I = 0; I < List->NumArguments(); ++I) {
      TVODExprToken* T = List->Argument(I);
      if (T == nullptr) continue;
      EvaluateToken(T);
      Tables.push_back(T->Value()->AsString());
    }
  }
  // Stays -1 when the timeout is absent or NULL.
  int32_t Timeout = -1;
  if (TVODExprToken* T = Arg(Token, 1)) {
    EvaluateToken(T);
    if (!T->Value()->Null()) Timeout = T->Value()->AsInteger();
  }
  CurrentDatabase(u"START TRANSACTION").StartTransaction(Tables, Timeout);
  return nullptr;
}

// The text is prepared, run with the USING values as its parameters and
// freed on every way out; any failure is reported at the place of the text
// in the routine, keeping an engine error's own number.
TVODExprToken* TVODLocalExprEvaluator::ControlExecuteImmediate(TVODExprToken* Token) {
  TVODExprToken* Text = Arg(Token, 0);
  TVODExprToken* Using = Arg(Token, 1);
  // The earliest token of the text expression gives the place, so for 'a' + 'b' the error points
  // at 'a' and not at the operator.
  const TVODExprToken* Place = Text != nullptr ? EarliestExprToken(Text) : Token;
  if (Place == nullptr) Place = Token;
  const int32_t Line = Place->Line;
  const int32_t Col = Place->Col;
  // Throws on every call, so nothing after a call to it in the handlers below runs.
  auto Raise = [Line, Col](int32_t Code, const std::u16string& Message) {
    throw EVODException(Code,
                        FormatEngineText(u"An error occurred with the statement at line %s and column %s (%s)",
                                         {IntToText(Line), IntToText(Col), Message}),
                        Line, Col);
  };
  try {
    EvaluateToken(Text);
    if (Using != nullptr) EvaluateArguments(Using);
    // Owned by this scope: the statement is freed after the output values are copied back, and
    // also when Execute throws.
    std::unique_ptr<TVODStatementManager> Statement =
        CurrentDatabase(u"EXECUTE IMMEDIATE").PrepareStatement(Text->Value()->AsString(), Line, Col);
    CopyParamsIn(Using, Statement->ParamValues());
    Statement->Execute();
    CopyParamsOut(Using, Statement->ParamValues());
  } catch (const EVODException& E) {
    Raise(E.ErrorCode(), E.ErrorMsg());
  } catch (const Exception& E) {
    Raise(vod_error::Statement, E.Message());
  }
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::ControlUse(TVODExprToken* Token) {
  UseDatabase(Token);
  return nullptr;
}

void TVODLocalExprEvaluator::UseDatabase(TVODExprToken* Token) {
  TVODEvaluatorContext& C = Ctx();
  // Going back to the original database first means a USE never builds on an earlier USE. Without
  // a name this is the whole effect of the statement.
  C.RestoreDatabaseManager();
  TVODExprToken* Database = Arg(Token, 0);
  if (Database == nullptr || Database->Name.empty()) return;
  TVODExecutionDatabase* Current = C.CurrentDatabaseManager;
  // The names are compared without regard to case, and a match keeps the manager already in place
  // instead of opening the database again.
  if (Current != nullptr && SameTextIgnoreCase(Current->GetName(), Database->Name)) return;
  if (Session == nullptr) RaiseNotExecutable(Token);
  C.SetCurrentDatabaseManager(Session->OpenDatabase(Database->Name));
}
