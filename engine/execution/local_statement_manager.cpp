/*
 * Prepares and runs one SQL statement for a session and keeps its outcome for the caller to read.
 * Prepare compiles the text and picks a route: a query manager, a data change manager, or the
 * evaluator working directly on the compiled tree. Execute borrows the session's notification
 * settings, and DoExecute follows the chosen route, after refreshing the tokens that carry state
 * from one run to the next. The evaluator belongs to the session, so work on the tree happens
 * under a context scope for this handle's own context. The getters answer from whichever manager
 * exists, or from the fields that the direct route filled in.
 */
#include "engine/execution/local_statement_manager.h"

#include "engine/execution/engine_execution.h"
#include "engine/foundation/commit_scope.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/string_utils.h"
#include "engine/managers/base/function_codes.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"
#include "engine/sql/statement_codes.h"

namespace {

TVODExprToken* Arg(const TVODExprToken* Token, int32_t I) {
  return Token != nullptr && I < Token->NumArguments() ? Token->Argument(I) : nullptr;
}

// The session's notification wishes follow the handle that runs.
class TWantScope {
 public:
  // The initializers save the session's wishes before the body overwrites them. The destructor
  // puts them back on a throw too, so a handle run inside another's run leaves the outer one's
  // wishes as they were.
  TWantScope(TVODSessionManager& Session, const TVODPreparedManager& Handle)
      : FSession(Session),
        FProgress(Session.WantProgress),
        FStatus(Session.WantStatusMessages),
        FLog(Session.WantLogMessages) {
    Session.WantProgress = Handle.WantProgress;
    Session.WantStatusMessages = Handle.WantStatusMessages;
    Session.WantLogMessages = Handle.WantLogMessages;
  }
  ~TWantScope() {
    FSession.WantProgress = FProgress;
    FSession.WantStatusMessages = FStatus;
    FSession.WantLogMessages = FLog;
  }
  TWantScope(const TWantScope&) = delete;
  TWantScope& operator=(const TWantScope&) = delete;

 private:
  TVODSessionManager& FSession;
  bool FProgress;
  bool FStatus;
  bool FLog;
};

}  // namespace

void StatementStatusMessage(TVODLocalDatabaseManager& Database, int32_t Kind, const std::u16string& TypeName,
                            int32_t Rows, uint32_t ElapsedTime) {
  // A local session's status messages reach only its handler: without one
  // the text would be formatted, at every run, for nobody.
  if (!Database.SessionManager()->OnStatusMessage) return;
  const std::u16string Secs = vod_plan::Seconds(ElapsedTime);
  std::u16string Text;
  switch (Kind) {
    case 0: Text = FormatEngineText(u"Executing the %s...", {TypeName}); break;
    case 1:
      Text = Rows >= 0 ? FormatEngineText(u"The execution of the %s did not complete, %s rows were affected in %s seconds",
                                          {TypeName, IntToText(Rows), Secs})
                       : FormatEngineText(u"The execution of the %s did not complete and was stopped at %s seconds",
                                          {TypeName, Secs});
      break;
    // Any kind but 0 and 1 is reported as success. Zero is a real row count and is printed; only a
    // negative number, such as the -1 of a stopped data change, selects the text without rows.
    default:
      Text = Rows >= 0 ? FormatEngineText(u"The %s was executed successfully, %s rows were affected in %s seconds",
                                          {TypeName, IntToText(Rows), Secs})
                       : FormatEngineText(u"The %s was executed successfully in %s seconds", {TypeName, Secs});
      break;
  }
  Database.SessionManager()->StatusMessage(Text, false);
}

TVODLocalStatementManager::TVODLocalStatementManager(TVODLocalDatabaseManager& DatabaseToUse)
    : FDatabase(DatabaseToUse),
      FEvaluation(SessionEvaluationOf(*DatabaseToUse.SessionManager())),
      FStatement(std::make_unique<TVODDatabaseStatement>()),
      FContext(std::make_unique<TVODEvaluatorContext>()) {
  FStatement->SetCatalog(FDatabase.Catalog());
  FStatement->SetEffectiveUser(FDatabase.SessionManager()->CurrentUser());
  FEvaluation.InitContext(*FContext, FDatabase);
  // Joining the list comes last: if an earlier step throws, the destructor does not run, and the
  // list would be left with a pointer to a dead handle.
  FDatabase.StatementManagers().AddObject(this);
}

TVODLocalStatementManager::~TVODLocalStatementManager() {
  FDatabase.StatementManagers().RemoveObject(this);
  // When the slot still points here, deletion is already under way, so ownership is released
  // rather than reset, which would delete the handle a second time.
  if (OwnerSlot != nullptr && OwnerSlot->get() == this) (void)OwnerSlot->release();
  try {
    FResultCursor.reset();
    // The subqueries' managers live in the tree's values and read their
    // sources' values as they close: they give them back before the tree
    // is freed, leaves first.
    if (FQuery != nullptr) FQuery->Unprepare();
    FQuery.reset();
    FChange.reset();
    Unprepare();
  } catch (const std::exception& E) {
    // A destructor cannot raise; the log keeps what went wrong.
    FDatabase.SessionManager()->LogException(E, vod_function::FreeStatement);
  }
}

std::unique_ptr<TVODParamValues> TVODLocalStatementManager::CreateParamValues() {
  return std::make_unique<TVODReferencedParamValues>(FDatabase.SessionManager()->CharacterSet());
}

// Rebuilds the parameter list from the tree, and a null List leaves it empty. Null arguments are
// skipped without a gap: arguments P0, null, P2 give two parameters, with P2 at index 1.
void TVODLocalStatementManager::LoadParamValues(TVODExprToken* List) {
  TVODParamValues& Params = ParamValues();
  Params.DeleteAll();
  if (List == nullptr) return;
  TVODLocalExprEvaluator& E = FEvaluation.ExprEvaluator();
  for (int32_t I = 0; I < List->NumArguments(); ++I) {
    TVODExprToken* P = List->Argument(I);
    if (P == nullptr) continue;
    E.InitTokenValue(P);
    Params.Add(P->Value());
  }
}

void TVODLocalStatementManager::Prepare(const std::u16string& StatementToPrepare) {
  // What was built on the old tree goes before the text is replaced. Clearing FResetRoot matters
  // because ResetTokens recognises a tree by its address alone, and a new tree could be allocated
  // where the old one stood.
  FResetRoot = nullptr;
  FResetTokens.clear();
  FResultCursor.reset();
  if (FQuery != nullptr) FQuery->Unprepare();
  FQuery.reset();
  FChange.reset();
  // The kind stays None until an executor is ready, so if compiling or preparing throws, a later
  // Execute raises the not-executable error instead of running something half built.
  FKind = TKind::None;
  FStatement->SetExpression(StatementToPrepare);
  TVODCatalogManager& Catalog = *FDatabase.CatalogManager();
  TVODReadScope Read(Catalog);
  try {
    FStatement->Compile();
  } catch (...) {
    FStatement->Unlock();
    throw;
  }
  // Unlock runs on both the failure and the success path. The read scope then ends here, ahead of
  // the executor's own preparation, instead of lasting to the end of the method.
  FStatement->Unlock();
  Read.End();

  TVODLocalExprEvaluator& E = FEvaluation.ExprEvaluator();
  TVODContextScope Scope(E, *FContext);
  TVODExprToken* Root = FStatement->Tokens();
  if (Root == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(Root);
  if (Root->TokenType == ttQUERY) {
    LoadParamValues(Arg(Root, query_slot::Params));
    FQuery = std::make_unique<TVODQueryManager>();
    FQuery->Create(&E, Root);
    FQuery->Prepare();
    FKind = TKind::Query;
    return;
  }
  if (Root->TokenType == ttDYNSTATEMENT &&
      (Root->TokenOperator == toINSERT || Root->TokenOperator == toUPDATE || Root->TokenOperator == toDELETE)) {
    // The parameters of a data change sit one level deeper than a query's: in the statement under
    // the root's first argument, not in the root itself.
    LoadParamValues(Arg(Arg(Root, 0), dml_slot::Params));
    if (Root->TokenOperator == toINSERT) {
      FChange = std::make_unique<TVODInsertManager>(E, Root, FDatabase);
    } else if (Root->TokenOperator == toUPDATE) {
      FChange = std::make_unique<TVODUpdateManager>(E, Root, FDatabase);
    } else {
      FChange = std::make_unique<TVODDeleteManager>(E, Root, FDatabase);
    }
    FChange->Prepare();
    FKind = TKind::DataChange;
    return;
  }
  // No executor is made for this kind; DoExecute hands the tree to the evaluator.
  FKind = TKind::Other;
  // CREATE TABLE ... AS takes the parameters of its query.
  if (Root->TokenType == ttDYNSTATEMENT && Root->TokenOperator == toCREATE && Root->TokenID == object_kind::Table) {
    if (TVODExprToken* As = Arg(Root, table_def_slot::AsQuery)) LoadParamValues(Arg(Arg(As, 0), query_slot::Params));
  }
}

void TVODLocalStatementManager::Unprepare() {
  FResetRoot = nullptr;
  FResetTokens.clear();
  FResultCursor.reset();
  if (FStatement->Tokens() == nullptr) return;
  TVODContextScope Scope(FEvaluation.ExprEvaluator(), *FContext);
  FEvaluation.ExprEvaluator().Reset(FStatement->Tokens());
}

void TVODLocalStatementManager::Reset() {
  // Only a query's cursor can be handed back for reuse. The reset below frees whatever the member
  // still holds, so it ends empty on either path and a second call does nothing.
  if (FResultCursor != nullptr && FQuery != nullptr) FQuery->KeepSpareCursor(std::move(FResultCursor));
  FResultCursor.reset();
}

bool TVODLocalStatementManager::GetLiveResult() { return FQuery != nullptr && FQuery->LiveResult(); }

uint32_t TVODLocalStatementManager::GetElapsedTime() {
  if (FQuery != nullptr) return FQuery->ElapsedTime();
  // FElapsedTime is written only by the direct route in DoExecute; the managers keep their own
  // times.
  return FChange != nullptr ? FChange->ElapsedTime() : FElapsedTime;
}

std::u16string TVODLocalStatementManager::GetExecutionPlan() {
  if (FQuery != nullptr) return FQuery->ExecutionPlan();
  return FChange != nullptr ? FChange->ExecutionPlan() : std::u16string();
}

int32_t TVODLocalStatementManager::GetAffectedRowCount() {
  // A query stopped through the progress event is told apart from one
  // that found its rows, as a stopped data change is.
  if (FQuery != nullptr) return FQueryStopped ? -1 : FQuery->AffectedRowCount();
  return FChange != nullptr ? FChange->AffectedRowCount() : FOtherRowCount;
}

// A walk of the whole tree at each run was a tenth of a prepared one-row
// look-up's time in the engine: the tokens it resets are listed once.
void TVODLocalStatementManager::FindResetTokens(TVODExprToken* Token) {
  if (Token == nullptr) return;
  // The root query is left out because FQuery runs it; only queries nested below it are listed.
  // FResetRoot must therefore be set before the walk starts. The walk goes on beneath a listed
  // query, so parameters inside subqueries are found too.
  if (Token->TokenType == ttDYNPARAMREF || (Token->TokenType == ttQUERY && Token != FResetRoot))
    FResetTokens.push_back(Token);
  FindResetTokens(Token->LeftToken());
  FindResetTokens(Token->RightToken());
  for (int32_t I = 0; I < Token->NumArguments(); ++I) FindResetTokens(Token->Argument(I));
}

void TVODLocalStatementManager::ResetTokens(TVODExprToken* Root) {
  if (Root == nullptr) return;
  // The same root as last time means the list still holds, so repeated runs skip the walk. Whoever
  // frees or changes the tree has to clear FResetRoot first.
  if (Root != FResetRoot) {
    FResetTokens.clear();
    FResetRoot = Root;
    FindResetTokens(Root);
  }
  // The casts give null both for a token without a value and for a value of another class, and
  // such tokens are passed over.
  for (TVODExprToken* Token : FResetTokens) {
    if (Token->TokenType == ttDYNPARAMREF) {
      if (auto* P = dynamic_cast<TVODDynamicParamReferenceValue*>(Token->Value())) P->UpdateTypeInformation();
    } else if (auto* Q = dynamic_cast<TVODQueryManagerValue*>(Token->Value())) {
      // A subquery runs again on each run of the statement.
      Q->QueryManager().ResetExecutionCount();
    }
  }
}

TVODCursor* TVODLocalStatementManager::Execute() {
  // Declared outside the try block, so the handle's wishes are still in force while a failure is
  // logged. The bare throw below passes on the original exception with its type intact.
  TWantScope Want(*FDatabase.SessionManager(), *this);
  try {
    return DoExecute();
  } catch (const std::exception& E) {
    FDatabase.SessionManager()->LogException(E, vod_function::ExecuteStatement);
    throw;
  }
}

TVODCursor* TVODLocalStatementManager::DoExecute() {
  // The last run's outcome is cleared first, so a run that throws does not leave the getters with
  // the previous statement result or row count.
  FStmtResult = false;
  FQueryStopped = false;
  FOtherRowCount = 0;
  TVODExprToken* Root = FStatement->Tokens();
  if (FKind == TKind::None || Root == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(Root);
  TVODLocalExprEvaluator& E = FEvaluation.ExprEvaluator();
  const std::u16string TypeName = FStatement->GetTypeName();
  if (FKind == TKind::Query) {
    StatementStatusMessage(FDatabase, 0, TypeName, -1, 0);
    bool Completed = false;
    try {
      TVODContextScope Scope(E, *FContext);
      ResetTokens(Root);
      FQuery->WantLiveResult = WantLiveResult;
      FQuery->WantConstrained = WantConstrained;
      FQuery->WantExecutionPlan = WantExecutionPlan;
      // The previous cursor goes back before the query runs, so the manager can have it as a spare
      // for this run. A pointer returned by an earlier Execute must not be used after this point.
      Reset();
      bool Executed = false;
      Completed = FQuery->Execute(true, ResultCursorName, true, Executed, FResultCursor, true, false);
    } catch (...) {
      StatementStatusMessage(FDatabase, 1, TypeName, FQuery->AffectedRowCount(), FQuery->ElapsedTime());
      throw;
    }
    StatementStatusMessage(FDatabase, Completed ? 2 : 1, TypeName, FQuery->AffectedRowCount(), FQuery->ElapsedTime());
    FQueryStopped = !Completed;
    // The handle keeps ownership of the cursor; the caller gets a borrowed pointer. A stopped
    // query returns its cursor as well.
    return FResultCursor.get();
  }
  if (FKind == TKind::DataChange) {
    StatementStatusMessage(FDatabase, 0, TypeName, -1, 0);
    bool Completed = false;
    try {
      TVODContextScope Scope(E, *FContext);
      ResetTokens(Root);
      FChange->WantExecutionPlan = WantExecutionPlan;
      Completed = FChange->Execute();
    } catch (...) {
      StatementStatusMessage(FDatabase, 1, TypeName, FChange->AffectedRowCount(), FChange->ElapsedTime());
      throw;
    }
    // A stopped change reports -1 rows, which selects the message without a count, whereas the
    // failure path above passes on the manager's count.
    StatementStatusMessage(FDatabase, Completed ? 2 : 1, TypeName, Completed ? FChange->AffectedRowCount() : -1,
                           FChange->ElapsedTime());
    return nullptr;
  }
  TVODLocalSessionManager& S = *FDatabase.SessionManager();
  // This scope lasts to the end of the method, because the result and row count are read from
  // E.Context() after the statement has run.
  TVODContextScope Scope(E, *FContext);
  // Other statements (procedural ones among them) are looked through
  // afresh at each run, as their trees are not the query managers' to keep.
  FResetRoot = nullptr;
  ResetTokens(Root);
  E.Initialize(Root);
  // The context outlives the run, so without this the count of the previous run could be reported
  // again.
  E.Context()->AffectedRowCount = 0;
  S.StartProgress();
  try {
    E.ExecuteStatement(Root);
  } catch (...) {
    try {
      S.EndProgress();
    } catch (...) {
      // The statement's own failure is on its way; the progress only counts
      // time.
      NoteDroppedError("TVODLocalStatementManager::DoExecute");
    }
    // The time is taken on failure too, so GetElapsedTime describes the run that failed and not
    // the one before it.
    FElapsedTime = S.TotalProgressTime();
    throw;
  }
  S.EndProgress();
  FElapsedTime = S.TotalProgressTime();
  // Copied only after success; after a throw the false and 0 set at the start remain.
  FStmtResult = E.Context()->StatementResult;
  FOtherRowCount = E.Context()->AffectedRowCount;
  return nullptr;
}
