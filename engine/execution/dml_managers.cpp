#include "engine/execution/dml_managers.h"

#include "engine/execution/query_manager.h"
#include "engine/execution/row_progress.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/string_utils.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"
#include "engine/sql/dml_builder.h"
#include "engine/sql/sql_builder.h"
#include "engine/storage/object_managers.h"
#include "engine/storage/table_manager.h"
#include "platform/rtl/text.h"

namespace {

TVODExprToken* Arg(const TVODExprToken* Token, int32_t I) {
  return Token != nullptr && I < Token->NumArguments() ? Token->Argument(I) : nullptr;
}

int32_t ArgCount(const TVODExprToken* Token) { return Token != nullptr ? Token->NumArguments() : 0; }

// Puts back the context's current row whatever way the run ends.
class TCurrentRowScope {
 public:
  TCurrentRowScope(TVODEvaluatorContext& Context, TVODRowValues* Row, TVODTableOperation Operation)
      : FContext(Context), FSavedRow(Context.CurrentRowValues), FSavedOperation(Context.OperationType) {
    FContext.CurrentRowValues = Row;
    FContext.OperationType = Operation;
  }
  ~TCurrentRowScope() {
    FContext.CurrentRowValues = FSavedRow;
    FContext.OperationType = FSavedOperation;
  }
  TCurrentRowScope(const TCurrentRowScope&) = delete;
  TCurrentRowScope& operator=(const TCurrentRowScope&) = delete;

 private:
  TVODEvaluatorContext& FContext;
  TVODRowValues* FSavedRow;
  TVODTableOperation FSavedOperation;
};

// The target's value stands on the row being changed for the duration, as
// a query's FROM table stands on the row its walk reached: a subquery whose
// condition reads the target's columns (over the same table, perhaps)
// reads them there, not in the row its own filter is checking.
class TTargetRowScope {
 public:
  TTargetRowScope(TVODLocalExprEvaluator& Evaluator, TVODExprToken* Target, TVODRowValues* Row) {
    if (Target == nullptr || Target->TokenType != ttTABLEREF) return;
    Evaluator.InitTokenValue(Target);
    FValue = dynamic_cast<TVODCursorValue*>(Target->Value());
    if (FValue != nullptr) FValue->Row = Row;
  }
  ~TTargetRowScope() {
    if (FValue != nullptr) FValue->Row = nullptr;
  }
  TTargetRowScope(const TTargetRowScope&) = delete;
  TTargetRowScope& operator=(const TTargetRowScope&) = delete;

 private:
  TVODCursorValue* FValue = nullptr;
};

// The executor runs under the handle's context when it has one pushed,
// else under an empty one of its own.
class TRunContext {
 public:
  explicit TRunContext(TVODLocalExprEvaluator& Evaluator) {
    if (Evaluator.Context() == nullptr) FScope = std::make_unique<TVODContextScope>(Evaluator, FEmpty);
  }

 private:
  TVODEvaluatorContext FEmpty;
  std::unique_ptr<TVODContextScope> FScope;
};

bool IsTrue(TVODValue* Value) { return Value != nullptr && !Value->Null() && Value->AsBoolean(); }

}  // namespace

namespace vod_plan {

std::u16string Ruler(char16_t Ch, int32_t Count) { return std::u16string(static_cast<size_t>(Count), Ch); }

std::u16string Seconds(uint32_t Milliseconds) { return FloatToStr(static_cast<double>(Milliseconds) / 1000.0); }

}  // namespace vod_plan

// ---------------------------------------------------------------------------
// TVODExecutionManager

TVODExecutionManager::TVODExecutionManager(TVODLocalExprEvaluator& EvaluatorToUse, TVODExprToken* TokensToUse,
                                           TVODLocalDatabaseManager& DatabaseToUse)
    : FEvaluator(EvaluatorToUse), FTokens(TokensToUse), FDatabase(DatabaseToUse) {}

TVODExecutionManager::~TVODExecutionManager() = default;

TVODLocalSessionManager& TVODExecutionManager::Session() const { return *FDatabase.SessionManager(); }

bool TVODExecutionManager::Execute() {
  FAffectedRowCount = 0;
  FElapsedTime = 0;
  EvaluateParams();
  ClearPlan();
  return true;
}

void TVODExecutionManager::AddToPlan(const std::u16string& Text, bool Wrap) {
  if (FPlan.empty()) FPlan.reserve(2048);
  if (!FPlan.empty()) FPlan += u"\r\n";
  FPlan += Wrap ? WrapText(Text, u"\r\n", u" ,", 80, false) : Text;
}

// ---------------------------------------------------------------------------
// TVODDataChangeManager

TVODDataChangeManager::TVODDataChangeManager(TVODLocalExprEvaluator& EvaluatorToUse, TVODExprToken* TokensToUse,
                                             TVODLocalDatabaseManager& DatabaseToUse)
    : TVODExecutionManager(EvaluatorToUse, TokensToUse, DatabaseToUse) {}

TVODDataChangeManager::~TVODDataChangeManager() { CloseTarget(); }

TVODExprToken* TVODDataChangeManager::Body() const { return Arg(FTokens, 0); }

TVODExprToken* TVODDataChangeManager::Target() const { return Arg(Arg(Body(), dml_slot::Target), 0); }

void TVODDataChangeManager::OpenTarget() {
  if (FCursor != nullptr) return;
  TVODExprToken* T = Target();
  if (T == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(FTokens);
  TVODVirtualTableManager* Manager = FDatabase.OpenSchemaObject(T->SourceName, T->Name, false);
  if (Manager == nullptr)
    throw EVODException(9999, FormatEngineText(u"The object %s cannot be opened as a table", {T->Name}));
  try {
    // A view is changed through its own cursor: a live one's shows only
    // the rows of the table that pass its conditions (those of the views
    // under it too), so no other row of the table is touched; a copied
    // one's rows are a result of its query, which no change may reach.
    auto* View = dynamic_cast<TVODViewManager*>(Manager);
    auto* ViewQuery = View != nullptr ? dynamic_cast<TVODViewQueryManager*>(View->QueryManager()) : nullptr;
    if (ViewQuery != nullptr && ViewQuery->LiveResult())
      FCursor = ViewQuery->OpenViewCursor(T->Name, false, false);
    else
      FCursor = OpenLocalCursor(*Manager, &FEvaluator, T->Name, View != nullptr, false, false);
    FRow = FCursor->CreateRow(false);
  } catch (...) {
    FRow.reset();
    FCursor.reset();
    Manager->Close(false, true, true);
    throw;
  }
  FManager = Manager;
}

void TVODDataChangeManager::CloseTarget() noexcept {
  FRow.reset();
  FCursor.reset();
  if (FManager == nullptr) return;
  try {
    FManager->Close(false, true, true);
  } catch (const std::exception& E) {
    // A destructor cannot pass it on; the session log keeps it.
    Session().LogException(E, cursor_code::Free);
  }
  FManager = nullptr;
}

bool TVODDataChangeManager::HasParams() { return ArgCount(Arg(Body(), dml_slot::Params)) > 0; }

void TVODDataChangeManager::EvaluateParams() {
  TVODExprToken* List = Arg(Body(), dml_slot::Params);
  for (int32_t I = 0; I < ArgCount(List); ++I)
    if (TVODExprToken* P = List->Argument(I)) FEvaluator.Evaluate(P);
}

void TVODDataChangeManager::WritePlanHeader() {
  using vod_plan::Ruler;
  AddToPlan(Ruler(u'=', 80));
  AddToPlan(FormatEngineText(u"SQL %s (Executed by ZodadudAV %s Build %s)", {PlanKind(), u"2.24", u"3"}));
  AddToPlan(u"");
  AddToPlan(
      u"Note: The SQL  shown here is generated by ZodadudAV and may not be exactly the same as the SQL that was "
      u"originally entered.  However, none of the differences alter the execution results in any way.");
  AddToPlan(u"");
  AddToPlan(Ruler(u'=', 80));
  AddToPlan(u"");
  TVODStatementBuilder Builder;
  Builder.IncludeLineBreaks = true;
  Builder.IndentationLevel = -1;
  Builder.BuildStatement(FTokens);
  AddToPlan(Builder.ExpressionLiteral());
  AddToPlan(u"");
  AddToPlan(u"Target Table");
  AddToPlan(Ruler(u'-', 12));
  AddToPlan(u"");
  AddToPlan(Target()->Name + u": " + IntToText(FCursor->GetTotalRowCount()) + u" rows");
  AddToPlan(u"");
}

void TVODDataChangeManager::ApplyTableConditions() {
  for (int32_t Handle : FFilterHandles) FCursor->DropQueryFilter(Handle);
  FFilterHandles.clear();
  TVODExprToken* TableConditions = Arg(Target(), table_slot::Conditions);
  TVODExprToken* Where = Arg(Arg(Body(), dml_slot::Where), 0);
  if (ArgCount(TableConditions) == 0 && Where == nullptr) return;
  using vod_plan::Ruler;
  if (WantExecutionPlan) {
    AddToPlan(u"Filtering");
    AddToPlan(Ruler(u'-', 9));
    AddToPlan(u"");
  }
  for (int32_t I = 0; I < ArgCount(TableConditions); ++I) {
    TVODExprToken* Condition = TableConditions->Argument(I);
    if (Condition == nullptr) continue;
    TVODQueryFilter* Filter =
        FCursor->CreateQueryFilter(*FEvaluator.Context(), Condition, false, false, false, nullptr, false);
    FFilterHandles.push_back(Filter->Handle());
    FCursor->ActivateQueryFilter(Filter->Handle());
    if (WantExecutionPlan) {
      AddToPlan(FormatEngineText(u"The following filter condition was applied to the %s table:", {FCursor->Name()}));
      AddToPlan(u"");
      TVODExprBuilder Builder;
      Builder.IncludePlan = true;
      Builder.IndentationLevel = -1;
      Builder.BuildExpr(Filter->Expr().Tokens());
      AddToPlan(Builder.ExpressionLiteral());
      AddToPlan(u"");
    }
  }
  if (Where != nullptr && WantExecutionPlan) {
    AddToPlan(u"The following filter condition was applied to the result set rows as they were generated:");
    AddToPlan(u"");
    TVODStatementBuilder Text;
    Text.IndentationLevel = -1;
    Text.BuildStatement(Where);
    AddToPlan(TrimBlanks(Text.ExpressionLiteral()));
    AddToPlan(u"");
  }
}

bool TVODDataChangeManager::Execute() {
  TVODExecutionManager::Execute();
  TRunContext RunContext(FEvaluator);
  OpenTarget();
  TVODLocalSessionManager& S = Session();
  // Outside a transaction the statement is one: all rows or none.
  const bool Implicit = !FDatabase.InTransaction();
  if (Implicit) FDatabase.StartTransaction({}, -1);
  bool Completed = false;
  int32_t Count = 0;
  S.StartProgress();
  try {
    if (WantExecutionPlan) WritePlanHeader();
    Completed = Run(Count);
    S.EndProgress();
  } catch (...) {
    try {
      S.EndProgress();
    } catch (...) {
      // The statement's own failure is on its way; the progress only counts
      // time.
      NoteDroppedError("TVODDataChangeManager::Execute");
    }
    FElapsedTime = S.TotalProgressTime();
    if (Implicit) {
      try {
        FDatabase.Rollback();
      } catch (const std::exception& E) {
        S.LogException(E, 0);
      }
    }
    throw;
  }
  FElapsedTime = S.TotalProgressTime();
  if (Implicit) {
    if (Completed) {
      try {
        FDatabase.Commit(false, false);
      } catch (...) {
        // A failed commit leaves the transaction open: left so, the next
        // statement would run inside it and report rows that never reach
        // the files.
        try {
          FDatabase.Rollback();
        } catch (const std::exception& E) {
          S.LogException(E, 0);
        }
        throw;
      }
    } else {
      FDatabase.Rollback();
    }
  }
  FAffectedRowCount = Completed ? Count : -1;
  if (WantExecutionPlan) {
    using vod_plan::Ruler;
    const std::u16string Rows = IntToText(Count);
    const std::u16string Secs = vod_plan::Seconds(FElapsedTime);
    AddToPlan(Ruler(u'=', 80));
    AddToPlan(Completed ? FormatEngineText(u"%s row(s) " + PlanVerb() + u" in %s secs", {Rows, Secs})
                        : FormatEngineText(u"The execution was aborted, %s row(s) " + PlanVerb() + u" in %s secs",
                                           {Rows, Secs}));
    AddToPlan(Ruler(u'=', 80));
    AddToPlan(u"");
  }
  return Completed;
}

bool TVODDataChangeManager::RowQualifies() {
  // The target's own conditions are served by its query filters.
  if (TVODExprToken* Where = Arg(Arg(Body(), dml_slot::Where), 0)) {
    FEvaluator.Evaluate(Where);
    if (!IsTrue(Where->Value())) return false;
  }
  return true;
}

bool TVODDataChangeManager::ForEachRow(int32_t& Count, bool LockRows,
                                       const std::function<bool(TVODCursorRow&)>& Change) {
  TVODLocalCursor& C = *FCursor;
  TVODCursorRow& Row = *FRow;
  const int32_t Batch = std::max<int32_t>(1, FManager->GetBatchSize());
  const bool Pessimistic = Session().RowLockProtocol == rpPessimistic;
  bool Stopped = false;
  ApplyTableConditions();
  C.BeginUpdate();
  try {
    // Frozen for the loop: a changed row is neither met twice nor lost.
    C.SetStatic(true);
    struct TUnfreeze {
      TVODLocalCursor& C;
      ~TUnfreeze() {
        try {
          C.SetStatic(false);
        } catch (...) {
          // A destructor cannot raise; the cursor reads its table afresh at
          // its next step.
          NoteDroppedError("TUnfreeze");
        }
      }
    } Unfreeze{C};
    TCurrentRowScope Current(*FEvaluator.Context(), &Row.Values(), LockRows ? toUpdateRow : toDeleteRow);
    TTargetRowScope TargetRow(FEvaluator, Target(), &Row.Values());
    C.First();
    const int32_t Total = std::max<int32_t>(1, C.RowCount());
    TVODRowProgress<TVODLocalSessionManager> Progress(Session());
    while (!C.EoF()) {
      C.GetCurrentRow(Row, false);
      if (Row.Status() == 0 && RowQualifies()) {
        const bool Lock = LockRows && Pessimistic;
        // Locked and read again before it changes.
        if (Lock) C.GetCurrentRow(Row, true);
        try {
          if (Change(Row)) {
            ++Count;
            if (Count % Batch == 0) {
              C.FlushUpdate();
              FAffectedRowCount = Count;
            }
          }
        } catch (...) {
          if (Lock) {
            try {
              C.UnlockRow(Row);
            } catch (...) {
              // The row's own failure is on its way; a lock that will not go
              // is given up with the cursor.
              NoteDroppedError("TVODDataChangeManager::ForEachRow");
            }
          }
          throw;
        }
      }
      const int32_t Before = C.RowNumber();
      C.Next();
      if (C.EoF() || C.RowNumber() == Before) break;
      if (!Progress.Row([&] { return static_cast<int32_t>(int64_t{Count} * 100 / Total); })) {
        Stopped = true;
        break;
      }
    }
  } catch (...) {
    try {
      C.AbortUpdate();
    } catch (...) {
      // The statement's own failure is on its way; a batch that will not
      // abort is rolled back with the table's close.
      NoteDroppedError("TVODDataChangeManager::ForEachRow");
    }
    throw;
  }
  C.EndUpdate();
  return !Stopped;
}

// ---------------------------------------------------------------------------
// INSERT

TVODInsertManager::~TVODInsertManager() = default;

void TVODInsertManager::Prepare() {
  TVODExprToken* B = Body();
  FEvaluator.Initialize(Arg(B, dml_slot::Columns));
  FEvaluator.Initialize(Arg(B, dml_slot::Values));
  OpenTarget();
  if (TVODExprToken* Query = Arg(B, dml_slot::Source)) {
    FQuery = std::make_unique<TVODQueryManager>();
    FQuery->WantLiveResult = true;
    FQuery->Create(&FEvaluator, Query);
    FQuery->Prepare();
  }
}

bool TVODInsertManager::RunQuery(int32_t& Count) {
  TVODExprToken* Columns = Arg(Body(), dml_slot::Columns);
  std::unique_ptr<TVODLocalCursor> Query;
  bool Executed = false;
  if (!FQuery->Execute(true, u"Query", false, Executed, Query, true, true)) return false;
  std::unique_ptr<TVODCursorRow> QueryRow = Query->CreateRow(true);
  TVODLocalCursor& C = *FCursor;
  TVODCursorRow& Row = *FRow;
  const int32_t Batch = std::max<int32_t>(1, FManager->GetBatchSize());
  TVODCursorColumns& Sources = Query->CursorColumns();
  const int32_t N = std::min(ArgCount(Columns), Sources.Count());
  bool Stopped = false;
  TCurrentRowScope Current(*FEvaluator.Context(), &Row.Values(), toInsertRow);
  C.BeginUpdate();
  try {
    // The query's rows stay as they are while the target grows.
    Query->SetStatic(true);
    Query->First();
    const int32_t Total = std::max<int32_t>(1, Query->RowCount());
    TVODRowProgress<TVODLocalSessionManager> Progress(Session());
    while (!Query->EoF()) {
      Query->GetCurrentRow(*QueryRow, false);
      if (QueryRow->Status() == 0) {
        C.InitializeRow(Row);
        for (int32_t I = 0; I < N; ++I) {
          TVODExprToken* Column = Columns->Argument(I);
          FEvaluator.Evaluate(Column);
          Column->Value()->Assign(
              *QueryRow->Values().Items(Sources.CursorColumn(I)->SourceColumn()->Position()));
        }
        if (C.Insert(Row)) {
          ++Count;
          if (Count % Batch == 0) {
            C.FlushUpdate();
            FAffectedRowCount = Count;
          }
        }
      }
      const int32_t Before = Query->RowNumber();
      Query->Next();
      if (Query->EoF() || Query->RowNumber() == Before) break;
      if (!Progress.Row([&] { return static_cast<int32_t>(int64_t{Count} * 100 / Total); })) {
        Stopped = true;
        break;
      }
    }
    Query->SetStatic(false);
  } catch (...) {
    try {
      C.AbortUpdate();
    } catch (...) {
      // The statement's own failure is on its way; a batch that will not
      // abort is rolled back with the table's close.
      NoteDroppedError("TVODInsertManager::RunQuery");
    }
    throw;
  }
  C.EndUpdate();
  return !Stopped;
}

bool TVODInsertManager::Run(int32_t& Count) {
  if (FQuery != nullptr) return RunQuery(Count);
  TVODExprToken* B = Body();
  TVODExprToken* Columns = Arg(B, dml_slot::Columns);
  TVODExprToken* Rows = Arg(B, dml_slot::Values);
  TVODLocalCursor& C = *FCursor;
  TVODCursorRow& Row = *FRow;
  TCurrentRowScope Current(*FEvaluator.Context(), &Row.Values(), toInsertRow);
  for (int32_t R = 0; R < ArgCount(Rows); ++R) {
    TVODExprToken* Values = Rows->Argument(R);
    C.InitializeRow(Row);
    const int32_t N = std::min(ArgCount(Columns), ArgCount(Values));
    for (int32_t I = 0; I < N; ++I) {
      TVODExprToken* Column = Columns->Argument(I);
      TVODExprToken* Value = Values->Argument(I);
      FEvaluator.Evaluate(Column);
      FEvaluator.Evaluate(Value);
      Column->Value()->Assign(*Value->Value());
    }
    if (C.Insert(Row)) ++Count;
    // An OUT parameter in the VALUES list hands back what was stored, so a
    // generated identity or default reaches the caller.
    for (int32_t I = 0; I < N; ++I) {
      TVODExprToken* Value = Values->Argument(I);
      auto* Param = dynamic_cast<TVODDynamicParamReferenceValue*>(Value->Value());
      if (Param == nullptr) continue;
      const int32_t Kind = Param->ParamType();
      if (Kind == kParamOutput || Kind == kParamInputOutput) {
        TVODExprToken* Column = Columns->Argument(I);
        FEvaluator.Evaluate(Column);
        Param->Assign(*Column->Value());
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// UPDATE and DELETE

void TVODUpdateManager::Prepare() {
  TVODExprToken* B = Body();
  FEvaluator.Initialize(Arg(B, dml_slot::Columns));
  FEvaluator.Initialize(Arg(B, dml_slot::Values));
  FEvaluator.Initialize(Arg(Target(), table_slot::Conditions));
  FEvaluator.Initialize(Arg(B, dml_slot::Where));
  OpenTarget();
}

bool TVODUpdateManager::Run(int32_t& Count) {
  TVODExprToken* B = Body();
  TVODExprToken* Targets = Arg(B, dml_slot::Columns);
  TVODExprToken* Sources = Arg(B, dml_slot::Values);
  TVODLocalCursor& C = *FCursor;
  return ForEachRow(Count, true, [&](TVODCursorRow& Row) {
    const int32_t N = std::min(ArgCount(Targets), ArgCount(Sources));
    for (int32_t I = 0; I < N; ++I) {
      TVODExprToken* Column = Targets->Argument(I);
      TVODExprToken* Source = Sources->Argument(I);
      FEvaluator.Evaluate(Column);
      FEvaluator.Evaluate(Source);
      Column->Value()->Assign(*Source->Value());
    }
    return C.Update(Row);
  });
}

void TVODDeleteManager::Prepare() {
  FEvaluator.Initialize(Arg(Target(), table_slot::Conditions));
  FEvaluator.Initialize(Arg(Body(), dml_slot::Where));
  OpenTarget();
}

bool TVODDeleteManager::Run(int32_t& Count) {
  TVODLocalCursor& C = *FCursor;
  // Without conditions every row goes: the table takes its row locks and
  // empties its indexes in one step each where it can.
  const bool All = ArgCount(Arg(Target(), table_slot::Conditions)) == 0 &&
                   Arg(Arg(Body(), dml_slot::Where), 0) == nullptr;
  TVODDeleteAllScope Whole(All ? dynamic_cast<TVODTableManager*>(FManager) : nullptr);
  const bool Completed = ForEachRow(Count, false, [&](TVODCursorRow& Row) { return C.Delete(Row); });
  Whole.Finish();
  return Completed;
}
