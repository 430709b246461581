/*
 * Joins the storage layer and the session and database managers to the SQL evaluator. A session's
 * evaluation object holds the expression evaluator, the adapter through which storage evaluates
 * column expressions, conditions and triggers, and one cached execution wrapper per database
 * manager. Work arrives as a compiled token tree; a context naming the database, table and row is
 * pushed for its duration, and a result is read from the root token's value. Contexts nest, so
 * work that storage starts inside a running statement begins from a copy of that statement's
 * context. The engine-level factory at the end builds statements, procedures, scripts, cursors and
 * view queries for a given database.
 */
#include "engine/execution/engine_execution.h"

#include <unistd.h>

#include "engine/catalog/catalog.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/triggers.h"
#include "engine/execution/database_statement.h"
#include "engine/execution/local_cursor.h"
#include "engine/execution/local_procedure_manager.h"
#include "engine/execution/local_script_manager.h"
#include "engine/execution/local_statement_manager.h"
#include "engine/execution/query_manager.h"
#include "engine/foundation/commit_scope.h"
#include "engine/foundation/string_utils.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"
#include "engine/rows/row_values.h"
#include "engine/storage/object_managers.h"

namespace {

// Column values, constraints and defaults of the storage layer, evaluated
// with the row in hand as the current row.
class TStorageEvaluator : public TVODLocalEvaluator {
 public:
  explicit TStorageEvaluator(TVODLocalExprEvaluator& Evaluator) : FEvaluator(Evaluator) {}

  // An expression without tokens is skipped here and in ResetExpr, whereas Evaluate raises for it.
  // A column or constraint with nothing compiled can therefore be initialized and reset, but must
  // not be evaluated.
  void InitializeExpr(TVODCompiledExpr& Expr) override {
    if (Expr.Tokens() != nullptr) FEvaluator.Initialize(Expr.Tokens());
  }
  void ResetExpr(TVODCompiledExpr& Expr) override {
    if (Expr.Tokens() != nullptr) FEvaluator.Reset(Expr.Tokens());
  }
  void EvaluateInto(TVODCompiledExpr& Expr, TVODVirtualTableManager& Manager, TVODRowValues& RowValues,
                    TVODValue& Target) override {
    // The result belongs to the expression's root token, and a later evaluation of the same tree
    // writes there again, so it is assigned to the target at once.
    TVODValue& Result = Evaluate(Expr, Manager, RowValues);
    Target.Assign(Result);
  }
  // Three-valued answer: 1 for true, 0 for false and -1 for null, so the caller can tell an
  // unknown condition from a failed one. Null is tested first because it has no boolean reading.
  int32_t EvaluateCondition(TVODCompiledExpr& Expr, TVODVirtualTableManager& Manager,
                            TVODRowValues& RowValues) override {
    TVODValue& Result = Evaluate(Expr, Manager, RowValues);
    if (Result.Null()) return -1;
    return Result.AsBoolean() ? 1 : 0;
  }
  bool ExecuteTrigger(TVODTrigger& Trigger, TVODVirtualTableManager& Manager, TVODTriggerCall& Call) override;

 private:
  // Returns a reference into the root token, not into the context, which is why it remains usable
  // after the scope below has ended.
  TVODValue& Evaluate(TVODCompiledExpr& Expr, TVODVirtualTableManager& Manager, TVODRowValues& RowValues) {
    TVODEvaluatorContext Empty;
    // Storage can ask for a value while no statement is running; the evaluator then has no context
    // and an empty one stands in. Otherwise the caller's settings carry over.
    TVODContextScope Scope(FEvaluator, FEvaluator.Context() != nullptr ? *FEvaluator.Context() : Empty);
    // Fetched again after the scope is entered, so the row and table set next land in the pushed
    // context and the caller's own current row is untouched.
    TVODEvaluatorContext& C = *FEvaluator.Context();
    C.CurrentRowValues = &RowValues;
    C.CurrentTable = &Manager.VirtualTable();
    TVODExprToken* Root = Expr.Tokens();
    if (Root == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(nullptr);
    FEvaluator.Evaluate(Root);
    if (Root->Value() == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(Root);
    return *Root->Value();
  }

  // Not owned. The session evaluation passes in its own evaluator, so storage expressions and the
  // session's statements share one context stack.
  TVODLocalExprEvaluator& FEvaluator;
};

// The body runs in a copy of the caller's context, so nothing it sets
// (USE, handled exceptions, abort and retry flags) leaks into the
// statement that changed the row. Its statements run on the database of
// the table, whichever database the caller had switched to.
bool TStorageEvaluator::ExecuteTrigger(TVODTrigger& Trigger, TVODVirtualTableManager& Manager,
                                       TVODTriggerCall& Call) {
  // Answers true when the body ran and false when the trigger's condition kept it from running. In
  // the false case Call's abort and retry flags are left as the caller set them.
  TVODTriggerRoutine& Body = Trigger.Definition();
  TVODExprToken* Root = Body.Tokens();
  if (Root == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(nullptr);
  TVODEvaluatorContext Empty;
  TVODContextScope Scope(FEvaluator, FEvaluator.Context() != nullptr ? *FEvaluator.Context() : Empty);
  TVODEvaluatorContext& C = *FEvaluator.Context();
  if (auto* Database = dynamic_cast<TVODLocalDatabaseManager*>(&Manager.DatabaseManager());
      Database != nullptr && Database->SessionManager() != nullptr) {
    TVODLocalSessionEvaluation& Evaluation = SessionEvaluationOf(*Database->SessionManager());
    // Without a database in the context there is no statement to inherit from, so the whole
    // context is set up, progress and message callbacks included. Otherwise the copied callbacks
    // stay and just the database is switched.
    if (C.DatabaseManager == nullptr) {
      Evaluation.InitContext(C, *Database);
    } else {
      C.SetDatabaseManager(&Evaluation.DatabaseFor(*Database));
    }
  }
  C.LoadingUpdates = Call.LoadingUpdates;
  C.OperationType = Call.Operation;
  // The exception is copied into shared ownership, so the body's current exception does not depend
  // on the lifetime of the object in Call.
  C.CurException = Call.Exception != nullptr ? std::make_shared<EVODException>(*Call.Exception) : nullptr;
  C.CurrentTable = &Manager.VirtualTable();
  // The body reaches its rows through the row variables bound below; the row the caller was
  // working on must not show through.
  C.CurrentRowValues = nullptr;
  // The copied context may carry the caller's flags. Left set, they would be reported at the end
  // as if this trigger had aborted or asked for a retry.
  C.Aborted = false;
  C.RetryAfterException = false;

  // The row variables get values of their own for this run; an outer run
  // of the same trigger (a body changing its own table) keeps its rows.
  TVODExprToken* Rows[2] = {Body.RowDeclaration(0), Body.RowDeclaration(1)};
  TVODRowValues* Given[2] = {Call.OldValues, Call.NewValues};
  // Pops the row values in reverse order when the method is left by a return or an exception.
  // Pushed counts the pushes that succeeded: if initializing the second row raises, it is already
  // 2 and both are popped; if the second push itself raises, it is 1 and the first alone is
  // popped.
  struct TRowRestore {
    TVODLocalExprEvaluator& Evaluator;
    TVODExprToken** Rows;
    int32_t Pushed = 0;
    ~TRowRestore() {
      for (int32_t I = Pushed - 1; I >= 0; --I) Evaluator.PopTokenValue(Rows[I]);
    }
  } Restore{FEvaluator, Rows};
  for (int32_t I = 0; I < 2; ++I) {
    // Slot 0 takes the old row and slot 1 the new one. An empty slot 0 ends the loop, so a
    // declaration in slot 1 is bound only when slot 0 has one too.
    if (Rows[I] == nullptr) break;
    FEvaluator.PushTokenValue(Rows[I]);
    ++Restore.Pushed;
    FEvaluator.InitTokenValue(Rows[I]);
    // The variable is pointed at the row supplied in Call, so that row must stay alive until the
    // body ends.
    if (auto* Row = dynamic_cast<TVODRowVariableValue*>(Rows[I]->Value())) Row->RowValues = Given[I];
  }

  // The condition is evaluated after the row variables are bound, so it can refer to them. A null
  // result counts as false and skips the body.
  if (!Trigger.ConditionExpr().Expression().empty()) {
    TVODExprToken* Condition = Trigger.ConditionExpr().Tokens();
    if (Condition == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(nullptr);
    FEvaluator.Evaluate(Condition);
    TVODValue* Holds = Condition->Value();
    if (Holds == nullptr || Holds->Null() || !Holds->AsBoolean()) return false;
  }
  FEvaluator.ExecuteRoutine(Root);
  // Copied out while the scope is still open, as C ends with it.
  Call.RetryAfterException = C.RetryAfterException;
  Call.Aborted = C.Aborted;
  return true;
}

// The view's database and session are those of its manager.
class TViewQueries : public TVODViewQueryFactory {
 public:
  std::unique_ptr<TVODViewQuery> CreateViewQuery(TVODViewManager& Manager, bool WantConstrained) override {
    auto* Database = dynamic_cast<TVODLocalDatabaseManager*>(&Manager.DatabaseManager());
    if (Database == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(nullptr);
    TVODLocalSessionEvaluation& Evaluation = SessionEvaluationOf(*Database->SessionManager());
    return std::make_unique<TVODViewQueryManager>(Manager, Evaluation.ExprEvaluator(), Evaluation.DatabaseFor(*Database),
                                                  WantConstrained);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// TVODLocalExecutionDatabase

TVODLocalDatabase& TVODLocalExecutionDatabase::LocalDatabase() { return FDatabase; }

// Needs a catalog to be present, since it answers a reference; the lookups below that can do
// without one test the pointer first.
TVODCatalog& TVODLocalExecutionDatabase::Catalog() { return *FDatabase.Catalog(); }

TVODVirtualTableManager& TVODLocalExecutionDatabase::OpenSource(const std::u16string& DatabaseName,
                                                                const std::u16string& SchemaName,
                                                                const std::u16string& TableName) {
  TVODLocalDatabaseManager* Database = &FDatabase;
  // An empty name, or this database's own name in any letter case, means this database. With
  // FDatabase named Sales, a request for SALES opens no second database.
  const bool Other = !DatabaseName.empty() && !SameTextIgnoreCase(DatabaseName, FDatabase.DatabaseName());
  if (Other) {
    TVODLocalSessionManager& Session = *FDatabase.SessionManager();
    Database = static_cast<TVODLocalDatabaseManager*>(Session.OpenDatabase(DatabaseName, ltShared));
  }
  try {
    TVODVirtualTableManager* Manager = Database->OpenSchemaObject(SchemaName, TableName, false);
    if (Manager == nullptr)
      throw EVODException(9999, FormatEngineText(u"The object %s cannot be opened as a table", {TableName}));
    // Remembers which database was opened for this source, so that CloseSource can give it back. A
    // source of this database gets no entry.
    if (Other) FOtherSources.emplace(Manager, Database);
    return *Manager;
  } catch (...) {
    // Balances the OpenDatabase above when the table cannot be opened, including the case of a
    // null manager. This object's own database is left open.
    if (Other) {
      TVODDatabaseManager* Opened = Database;
      FDatabase.SessionManager()->CloseDatabase(Opened);
    }
    throw;
  }
}

// Must be called on the wrapper that opened the source, because the record of the other database
// is kept there.
void TVODLocalExecutionDatabase::CloseSource(TVODVirtualTableManager& Manager) {
  TVODLocalDatabaseManager* Database = nullptr;
  if (auto It = FOtherSources.find(&Manager); It != FOtherSources.end()) {
    Database = It->second;
    // Erased before the table closes, so no entry is left under an address that a later source
    // might be given.
    FOtherSources.erase(It);
  }
  Manager.Close(false, true, true);
  // The database is closed after its table, since the table manager works within it.
  if (Database != nullptr) {
    TVODDatabaseManager* Opened = Database;
    FDatabase.SessionManager()->CloseDatabase(Opened);
  }
}

std::u16string TVODLocalExecutionDatabase::GetName() { return FDatabase.DatabaseName(); }

// ForceClose has no effect here: the session is asked to close the database in the same way for
// either value.
void TVODLocalExecutionDatabase::Close(bool /*ForceClose*/) {
  TVODDatabaseManager* Manager = &FDatabase;
  FDatabase.SessionManager()->CloseDatabase(Manager);
}

void TVODLocalExecutionDatabase::StartTransaction(const std::vector<std::u16string>& Tables, int32_t Timeout) {
  FDatabase.StartTransaction(Tables, Timeout);
}

void TVODLocalExecutionDatabase::Commit(bool FlushAfterCommit) { FDatabase.Commit(FlushAfterCommit, false); }

void TVODLocalExecutionDatabase::Rollback() { FDatabase.Rollback(); }

bool TVODLocalExecutionDatabase::InTransaction() { return FDatabase.InTransaction(); }

// Searches the default schema's list of transaction tables, ignoring letter case. Without a
// transaction or a catalog the answer is false.
bool TVODLocalExecutionDatabase::TableInTransaction(const std::u16string& TableName) {
  if (!FDatabase.InTransaction() || FDatabase.Catalog() == nullptr) return false;
  TVODReferencedTables& List = FDatabase.Catalog()->DefaultSchema()->TransactionTables();
  for (int32_t I = 0; I < List.Count(); ++I) {
    if (SameTextIgnoreCase(List.Table(I)->Name(), TableName)) return true;
  }
  return false;
}

// The table manager writes each identity value it hands out into the
// column of this session's catalog, so the answer is the value this
// session's last insert generated, not another session's.
int64_t TVODLocalExecutionDatabase::LastIdentity(const std::u16string& TableName, const std::u16string& ColumnName) {
  // Zero is the answer for a missing catalog, table or column and for a column that is not an
  // identity, so a caller cannot tell these cases apart by the result.
  TVODCatalog* Catalog = FDatabase.Catalog();
  if (Catalog == nullptr || Catalog->DefaultSchema() == nullptr) return 0;
  TVODBaseTable* Table = Catalog->FindTable(*Catalog->DefaultSchema(), TableName,
                                            FDatabase.SessionManager()->CurrentUser(), false, true);
  if (Table == nullptr) return 0;
  auto* Column = static_cast<TVODColumn*>(Table->Columns().FindByName(ColumnName, false));
  if (Column == nullptr || !Column->Identity()) return 0;
  return Column->LastValue();
}

TVODVirtualTable* TVODLocalExecutionDatabase::FindVirtualTable(const std::u16string& SchemaName,
                                                               const std::u16string& TableName) {
  TVODSchema* Schema = FDatabase.FindSchema(SchemaName);
  if (Schema == nullptr || FDatabase.Catalog() == nullptr) return nullptr;
  return FDatabase.Catalog()->FindVirtualTable(*Schema, TableName, FDatabase.SessionManager()->CurrentUser(), false,
                                               true);
}

std::unique_ptr<TVODStatementManager> TVODLocalExecutionDatabase::PrepareStatement(const std::u16string& Text,
                                                                                   int32_t Line, int32_t Column) {
  return std::unique_ptr<TVODStatementManager>(FDatabase.PrepareStatement(Text, Line, Column));
}

// ---------------------------------------------------------------------------
// TVODLocalSessionEvaluation

TVODLocalSessionEvaluation::TVODLocalSessionEvaluation(TVODLocalSessionManager& Session)
    : FSession(Session),
      FEvaluator(std::make_unique<TVODLocalExprEvaluator>(Session.Settings().CharacterSet(),
                                                          Session.Settings().StandardNullBehavior())),
      FAdminServices(Session) {
  // The evaluator keeps pointers to this object and to its admin services, so both must stay in
  // place for as long as the evaluator is used.
  FEvaluator->Session = this;
  FEvaluator->AdminServices = &FAdminServices;
  FEvaluator->SetBuiltValueLimits(Session.Settings().MaximumValueLength(),
                                  Session.Settings().MaximumHeldValuesLength());
  // Made last because it holds a reference to the evaluator created in the initializer list.
  FStorageEvaluator = std::make_unique<TStorageEvaluator>(*FEvaluator);
}

TVODLocalSessionEvaluation::~TVODLocalSessionEvaluation() = default;

TVODCatalogChanges* TVODLocalExecutionDatabase::CatalogChanges() { return &FDatabase; }

TVODLocalSessionManager& TVODLocalExecutionDatabase::ConfigSessionManager() { return *FDatabase.SessionManager(); }

TVODLocalExecutionDatabase& TVODLocalSessionEvaluation::DatabaseFor(TVODLocalDatabaseManager& Database) {
  // A first request inserts an empty entry and fills it. The wrapper lives on the heap, so
  // pointers to it held by contexts stay valid when the map grows. Later requests get the same
  // wrapper, along with its record of sources opened in other databases.
  std::unique_ptr<TVODLocalExecutionDatabase>& Entry = FDatabases[&Database];
  if (Entry == nullptr) Entry = std::make_unique<TVODLocalExecutionDatabase>(Database);
  return *Entry;
}

void TVODLocalSessionEvaluation::InitContext(TVODEvaluatorContext& Context, TVODLocalDatabaseManager& Database) {
  Context.SetDatabaseManager(&DatabaseFor(Database));
  // The settings may have changed while the session was closed.
  FEvaluator->SetBuiltValueLimits(FSession.Settings().MaximumValueLength(),
                                  FSession.Settings().MaximumHeldValuesLength());
  TVODLocalSessionManager* S = &FSession;
  // The callbacks capture the session pointer, so a context must not be used after its session is
  // gone. The session's answer to a progress report goes back through Continue, where false asks
  // the running work to stop.
  Context.OnProgress = [S](int32_t PercentDone, bool& Continue) { Continue = S->SetProgress(PercentDone); };
  Context.OnStatusMessage = [S](const std::u16string& Message, bool UserStatus) {
    S->StatusMessage(Message, UserStatus);
  };
  Context.OnLogMessage = [S](const std::u16string& Message) { S->LogMessage(Message); };
}

std::u16string TVODLocalSessionEvaluation::CurrentUserName() { return FSession.CurrentUserName(); }

std::u16string TVODLocalSessionEvaluation::ComputerName() {
  char Host[256] = {};
  // One byte is held back from the zero-filled buffer, so the loop below finds a terminator even
  // if the host name was cut at 255 bytes. On failure the name is empty.
  if (gethostname(Host, sizeof(Host) - 1) != 0) return {};
  std::u16string Name;
  // Each byte becomes one UTF-16 unit. The cast keeps high bytes positive: 0xE9 becomes 0x00E9,
  // where a signed char would be extended to 0xFFE9.
  for (const char* P = Host; *P != 0; ++P) Name.push_back(static_cast<unsigned char>(*P));
  return Name;
}

// Takes a shared open on the database, which the wrapper's Close gives back. The wrapper itself
// remains owned by this object.
TVODExecutionDatabase* TVODLocalSessionEvaluation::OpenDatabase(const std::u16string& DatabaseName) {
  auto* Manager = static_cast<TVODLocalDatabaseManager*>(FSession.OpenDatabase(DatabaseName, ltShared));
  return &DatabaseFor(*Manager);
}

TVODLocalSessionEvaluation& SessionEvaluationOf(TVODLocalSessionManager& Session) {
  // A session with no evaluation and one with an evaluation of another kind both give null here
  // and raise, so callers can use the returned reference without a check.
  auto* Found = dynamic_cast<TVODLocalSessionEvaluation*>(Session.Evaluation());
  if (Found == nullptr) throw EVODException(9999, u"No local execution is installed in the engine");
  return *Found;
}

// ---------------------------------------------------------------------------
// TVODEngineExecution

TVODEngineExecution::TVODEngineExecution() : FViews(std::make_unique<TViewQueries>()) {}

TVODEngineExecution::~TVODEngineExecution() = default;

std::unique_ptr<TVODSessionEvaluation> TVODEngineExecution::CreateSessionEvaluation(TVODLocalSessionManager& Session) {
  return std::make_unique<TVODLocalSessionEvaluation>(Session);
}

std::unique_ptr<TVODCursor> TVODEngineExecution::OpenCursor(TVODLocalDatabaseManager& Database,
                                                            TVODVirtualTableManager& Manager,
                                                            const std::u16string& CursorName, bool OpenReadOnly,
                                                            bool TableCursor, bool OpenExclusive) {
  // A live view reads its table's rows: those that pass the view's
  // conditions, which its cursor carries in a filter layer of its own.
  if (auto* View = dynamic_cast<TVODViewManager*>(&Manager))
    if (auto* Query = dynamic_cast<TVODViewQueryManager*>(View->QueryManager()); Query != nullptr && Query->LiveResult())
      return Query->OpenViewCursor(CursorName, OpenReadOnly, TableCursor);
  // Tables, and views without a live result, get an ordinary cursor that uses the session's
  // evaluator for its expressions.
  TVODLocalExprEvaluator& E = SessionEvaluationOf(*Database.SessionManager()).ExprEvaluator();
  return OpenLocalCursor(Manager, &E, CursorName, OpenReadOnly, TableCursor, OpenExclusive);
}

std::unique_ptr<TVODStatementManager> TVODEngineExecution::PrepareStatement(TVODLocalDatabaseManager& Database,
                                                                            const std::u16string& Statement,
                                                                            int32_t StartLine, int32_t StartColumn) {
  auto Handle = std::make_unique<TVODLocalStatementManager>(Database);
  // The start position is set before Prepare, so it is in place while the text is being compiled.
  // If Prepare raises, the handle is freed on the way out.
  Handle->Statement().StartLine = StartLine;
  Handle->Statement().StartColumn = StartColumn;
  Handle->Prepare(Statement);
  return Handle;
}

std::unique_ptr<TVODProcedureManager> TVODEngineExecution::PrepareProcedure(TVODLocalDatabaseManager& Database,
                                                                            const std::u16string& ProcedureName) {
  auto Handle = std::make_unique<TVODLocalProcedureManager>(Database);
  Handle->Prepare(ProcedureName);
  return Handle;
}

std::unique_ptr<TVODScriptManager> TVODEngineExecution::PrepareScript(TVODLocalDatabaseManager& Database,
                                                                      const std::u16string& Script) {
  auto Handle = std::make_unique<TVODLocalScriptManager>(Database);
  Handle->Prepare(Script);
  return Handle;
}

void TVODEngineExecution::ExecuteRoutine(TVODLocalDatabaseManager& Database, const std::u16string& RoutineText,
                                         TVODParamValues* Params) {
  TVODLocalSessionEvaluation& Evaluation = SessionEvaluationOf(*Database.SessionManager());
  TVODDatabaseScript Script;
  Script.SetCatalog(Database.Catalog());
  Script.SetEffectiveUser(Database.SessionManager()->CurrentUser());
  Script.SetExpression(RoutineText);
  // The catalog is held for reading while the script compiles against it. The scope is ended
  // before the run, so the routine's own statements do not execute inside it.
  TVODReadScope Read(*Database.CatalogManager());
  try {
    Script.Compile();
  } catch (...) {
    // The script is unlocked on both paths; here it happens before the exception leaves and
    // unwinding ends the read scope.
    Script.Unlock();
    throw;
  }
  Script.Unlock();
  Read.End();
  // A fresh context rather than a copy of the current one: the routine starts on the given
  // database and inherits no row, table or flags from a statement in progress.
  TVODEvaluatorContext Context;
  Evaluation.InitContext(Context, Database);
  TVODLocalExprEvaluator& E = Evaluation.ExprEvaluator();
  TVODContextScope Scope(E, Context);
  E.Initialize(Script.Tokens());
  if (Params != nullptr) {
    TVODExprToken* List = Script.Tokens()->Argument(routine_slot::Params);
    // Parameters are matched by position up to the shorter of the two lists. With three declared
    // and two passed, the third is assigned nothing here; surplus values are ignored.
    for (int32_t I = 0; List != nullptr && I < List->NumArguments() && I < Params->Count(); ++I) {
      // The token needs a value object of its own before anything can be assigned to it.
      E.InitTokenValue(List->Argument(I));
      List->Argument(I)->Value()->Assign(*Params->Items(I));
    }
  }
  E.ExecuteRoutine(Script.Tokens());
  // The script is local to this call, and values the body gives its parameters are not copied back
  // to Params.
  E.Reset(Script.Tokens());
}

void TVODEngineExecution::ExportCursor(TVODCursor& Cursor, TVODStream& Destination) {
  Cursor.SaveToStream(Destination, false);
}

void TVODEngineExecution::ImportCursor(TVODCursor& Cursor, TVODStream& Source, int64_t BytesToLoad) {
  Cursor.LoadFromStream(Source, static_cast<int32_t>(BytesToLoad));
}
