#include "engine/execution/query_manager.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <typeinfo>

#include "engine/catalog/catalog.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/views.h"
#include "engine/execution/finally_run.h"
#include "engine/execution/group_aggregates.h"
#include "engine/execution/local_expr_evaluator.h"
#include "engine/execution/result_groups.h"
#include "engine/execution/row_progress.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/sql_builder.h"
#include "engine/storage/object_managers.h"
#include "platform/rtl/text.h"

namespace {

constexpr int32_t kMaxResultRowBuffer = 1048576;
constexpr int32_t kMaxResultIndexBuffer = 2097152;
constexpr int32_t kMaxResultBlobBuffer = 2097152;
constexpr int32_t kScalarQueryError = 1011;
constexpr int32_t kMaxDistinctKeyColumns = 128;

TVODExprToken* Slot(const TVODExprToken* Query, int32_t Index) {
  return Query != nullptr && Index < Query->NumArguments() ? Query->Argument(Index) : nullptr;
}
int32_t Count(const TVODExprToken* List) { return List != nullptr ? List->NumArguments() : 0; }

std::u16string Rule(char16_t Ch, int32_t Width) { return std::u16string(static_cast<size_t>(Width), Ch); }

// Walks a tree without entering nested queries.
bool AnyToken(const TVODExprToken* T, const std::function<bool(const TVODExprToken*)>& Test, bool Root = true) {
  if (T == nullptr) return false;
  if (!Root && T->TokenType == ttQUERY) return false;
  if (Test(T)) return true;
  if (AnyToken(T->LeftToken(), Test, false) || AnyToken(T->RightToken(), Test, false)) return true;
  for (int32_t i = 0; i < T->NumArguments(); ++i)
    if (AnyToken(T->Argument(i), Test, false)) return true;
  return false;
}

// A clause lists its conditions as arguments; a bare condition stands alone.
std::vector<TVODExprToken*> Conditions(TVODExprToken* Clause) {
  std::vector<TVODExprToken*> List;
  if (Clause == nullptr) return List;
  if (Clause->TokenType != ttCLAUSE) {
    List.push_back(Clause);
    return List;
  }
  for (int32_t i = 0; i < Clause->NumArguments(); ++i)
    if (Clause->Argument(i) != nullptr) List.push_back(Clause->Argument(i));
  return List;
}

bool IsAggregate(const TVODExprToken* T) { return T->TokenType == ttFUNCREF && IsAggregateOp(T->TokenOperator); }

// Aggregates whose result reads the whole group, so they are evaluated
// once after the last row of the group.
bool IsFinalAggregate(const TVODExprToken* T) {
  return T->TokenType == ttFUNCREF && (T->TokenOperator == toAVG || T->TokenOperator == toSTDDEV);
}

// RUNSUM keeps its running value in its own token; the other aggregates'
// values are the group row's column.
bool IsRunningSum(const TVODExprToken* T) { return T->TokenType == ttFUNCREF && T->TokenOperator == toRUNSUM; }

bool RefersToSelectColumns(const TVODExprToken* Item) {
  return AnyToken(Item->Argument(0), [](const TVODExprToken* T) { return T->TokenType == ttSELECTCOLUMNREF; });
}

// Evaluated after the rows: refers to other select columns, or finishes
// an aggregate over the whole group.
bool IsFinishingItem(const TVODExprToken* Item) {
  return AnyToken(Item->Argument(0), [](const TVODExprToken* T) {
    return T->TokenType == ttSELECTCOLUMNREF || IsFinalAggregate(T);
  });
}

// A column reference outside any aggregate.
bool RefersToColumns(const TVODExprToken* Expr) {
  std::function<bool(const TVODExprToken*)> Walk = [&](const TVODExprToken* T) -> bool {
    if (T == nullptr || T->TokenType == ttQUERY) return false;
    if (IsAggregate(T)) return false;
    if (T->TokenType == ttCOLUMNREF) return true;
    if (Walk(T->LeftToken()) || Walk(T->RightToken())) return true;
    for (int32_t i = 0; i < T->NumArguments(); ++i)
      if (Walk(T->Argument(i))) return true;
    return false;
  };
  return Walk(Expr);
}

bool IsPlainColumnItem(const TVODExprToken* Item) {
  const TVODExprToken* E = Item->Argument(0);
  return E != nullptr && E->TokenType == ttCOLUMNREF;
}

// The copy of a select item's expression that a computed column keeps: its
// columns read the row being read (the evaluator's current row values)
// rather than the query's walk over the source.
void BindToCurrentRow(TVODExprToken* Token) {
  if (Token == nullptr) return;
  if (Token->TokenType == ttCOLUMNREF) Token->SourceToken = nullptr;
  BindToCurrentRow(Token->LeftToken());
  BindToCurrentRow(Token->RightToken());
  for (int32_t i = 0; i < Token->NumArguments(); ++i) BindToCurrentRow(Token->Argument(i));
}

// The query of a view manager, when the manager is one.
TVODViewQueryManager* ViewQueryOf(TVODVirtualTableManager& Manager) {
  auto* View = dynamic_cast<TVODViewManager*>(&Manager);
  return View != nullptr ? dynamic_cast<TVODViewQueryManager*>(View->QueryManager()) : nullptr;
}

// What a live result can stand on: a table, or a view whose cursors give
// its rows (its source's rows under its conditions, or its copied result).
bool LiveSource(TVODVirtualTableManager& Manager) {
  return dynamic_cast<TVODTableManager*>(&Manager) != nullptr || ViewQueryOf(Manager) != nullptr;
}

TVODExprToken* FindOption(const TVODExprToken* Query, TVODTokenOperator Op) {
  for (int32_t i = query_slot::Options; i < Count(Query); ++i) {
    TVODExprToken* O = Query->Argument(i);
    if (O != nullptr && O->TokenOperator == Op) return O;
  }
  return nullptr;
}

int32_t IndexNumber(TVODBaseTable& Table, const std::u16string& Name) {
  TVODConfigObject* Index = Table.Indexes().FindByName(Name, false);
  return Index != nullptr ? Index->Position() : -1;
}

std::u16string RandomPart() {
  static const char16_t Digits[] = u"0123456789ABCDEF";
  // One device per thread: each draw is as fresh, but making the device
  // probes the processor, which a virtual machine traps, at every query
  // run.
  static thread_local std::random_device Device;
  std::u16string Text;
  for (int i = 0; i < 4; ++i) {
    uint32_t Bits = Device();
    for (int j = 0; j < 8; ++j, Bits >>= 4) Text.push_back(Digits[Bits & 15]);
  }
  return Text;
}

// The filter's condition with the optimiser's scan line after each part.
// An IN over a subquery uses no index of the filtered table: the rows are
// tested one by one. The plan says how each test is made cheap: a
// subquery that reads nothing of the row runs once per statement and each
// row is looked up in its result; one that reads the row runs for each.
void NoteInSubqueries(const TVODExprToken* T, std::u16string& Plan) {
  if (T == nullptr || T->TokenType == ttQUERY) return;
  if (T->TokenType == ttEXTBINARY && (T->TokenOperator == toIN || T->TokenOperator == toNOTIN) &&
      T->NumArguments() > 1 && T->Argument(1) != nullptr && T->Argument(1)->TokenType == ttQUERY) {
    const bool Once = T->Argument(1)->TokenOperator != toCORRELATED;
    if (!Plan.empty() && !Plan.ends_with(u"\r\n")) Plan += u"\r\n";
    Plan += std::u16string(T->TokenOperator == toIN ? u"IN" : u"NOT IN") +
            (Once ? u" subquery: run once, each row looked up in its result"
                  : u" subquery: run for each row, as it reads the row's columns");
    Plan += u"\r\n";
    return;
  }
  NoteInSubqueries(T->LeftToken(), Plan);
  NoteInSubqueries(T->RightToken(), Plan);
  for (int32_t i = 0; i < T->NumArguments(); ++i) NoteInSubqueries(T->Argument(i), Plan);
}

std::u16string FilterPlan(TVODQueryFilter& Filter, bool Costs) {
  TVODExprBuilder Builder;
  Builder.IncludePlan = true;
  Builder.IncludePlanCosts = Costs;
  Builder.IndentationLevel = -1;
  Builder.BuildExpr(Filter.Expr().Tokens());
  std::u16string Plan = Builder.ExpressionLiteral();
  NoteInSubqueries(Filter.Expr().Tokens(), Plan);
  return Plan;
}

std::u16string HitRatioText(int64_t Hits, int64_t Misses) {
  if (Hits + Misses == 0) return u"0";
  const double Ratio = static_cast<double>(Hits) / static_cast<double>(Hits + Misses);
  return FloatToStr(std::floor(Ratio * 100.0 + 0.5) / 100.0);
}

std::u16string SecondsText(uint32_t Milliseconds) { return FloatToStr(static_cast<double>(Milliseconds) / 1000.0); }

}  // namespace

// ================================================================ databases

TVODResultDatabase::TVODResultDatabase(TVODLocalDatabase& Owner)
    : FOwner(&Owner),
      FManagers(std::make_unique<TVODTableManagers>(*this)) {}

TVODResultDatabase::~TVODResultDatabase() { FManagers->FreeManagers(); }

void TVODResultDatabase::SetLockObject(TVODLockableConfigObject& ResultTable) {
  FLocks = std::make_unique<TVODSimpleLockManager>(&ResultTable, &FFiles);
}

TVODFileManager* TVODResultDatabase::GetSchemaFileManager(const std::u16string&) { return &FFiles; }

TVODQueryResultTableManager::TVODQueryResultTableManager(TVODLocalDatabase& OwnerDatabaseManager,
                                                         TVODBaseTable& ResultTable, TVODQueryManager& Query)
    : TVODTableManager(OwnerDatabaseManager, ResultTable), FQueryManager(&Query) {}

int32_t TVODQueryResultTableManager::GetUpdateCounter() {
  if (FQueryManager->CreatingResult()) return TVODTableManager::GetUpdateCounter();
  return FQueryManager->SourceUpdateCounter();
}

bool TVODQueryResultTableManager::CheckForChanges(bool ManualRefresh) {
  if (FQueryManager->CreatingResult() || !ManualRefresh) return TVODTableManager::CheckForChanges(ManualRefresh);
  bool Executed = false;
  FQueryManager->ExecuteNoCursor(Executed);
  return Executed;
}

// ================================================================ subqueries

TVODQueryManagerValue::TVODQueryManagerValue(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* Token,
                                             int32_t CharacterSetToUse)
    : TVODReferenceValue(CharacterSetToUse),
      FEvaluator(EvaluatorToUse),
      FToken(Token),
      FQueryManager(std::make_unique<TVODQueryManager>()),
      FNone(CharacterSetToUse) {
  SetDataType(Token->DataType());
  SetSubType(Token->SubType());
  SetScale(Token->Scale());
}

TVODQueryManagerValue::~TVODQueryManagerValue() = default;

void TVODQueryManagerValue::Prepare() {
  if (FPrepared) return;
  FQueryManager->Create(FEvaluator, FToken);
  FQueryManager->Prepare();
  FPrepared = true;
}

void TVODQueryManagerValue::Unprepare() {
  FQueryManager->Unprepare();
  FPrepared = false;
}

bool TVODQueryManagerValue::Execute() {
  Prepare();
  if (FQueryManager->ExecutionCount() > 0 && FQueryManager->ResultTableManager() != nullptr &&
      FEvaluator->HeldQueries.contains(FToken))
    return FLastCompleted;
  bool Executed = false;
  FLastCompleted = FQueryManager->ExecuteNoCursor(Executed);
  return FLastCompleted;
}

int32_t TVODQueryManagerValue::RowCount() {
  TVODVirtualTableManager* Result = FQueryManager->ResultTableManager();
  return Result != nullptr ? Result->GetRowCount() : 0;
}

namespace {

// The members in the row's columns at Positions, in order.
bool RowMatches(const TVODInMembers& Tested, TVODRowValues& Row, const std::vector<int32_t>& Positions,
                int32_t PartialLength) {
  for (size_t i = 0; i < Tested.size(); ++i) {
    TVODValue* V = Row.Items(Positions[i]);
    if (V->Null() || Tested[i].Value->Compare(*V, PartialLength, false, Tested[i].Collation) != 0) return false;
  }
  return true;
}

}  // namespace

bool TVODQueryManagerValue::ContainsRow(const TVODInMembers& Tested, int32_t PartialLength) {
  TVODVirtualTableManager* Result = FQueryManager->ResultTableManager();
  if (Result == nullptr || Tested.empty()) return false;
  if (!FQueryManager->LiveResult()) return FQueryManager->ResultContains(Tested, PartialLength);
  std::unique_ptr<TVODLocalCursor> Cursor = OpenLocalCursor(*Result, FEvaluator, u"Subquery", true, false, false);
  std::unique_ptr<TVODCursorRow> Row = Cursor->CreateRow(false);
  if (Cursor->CursorColumns().Count() < static_cast<int32_t>(Tested.size())) return false;
  std::vector<int32_t> Positions;
  for (size_t i = 0; i < Tested.size(); ++i)
    Positions.push_back(Cursor->CursorColumns().CursorColumn(static_cast<int32_t>(i))->SourceColumn()->Position());
  for (Cursor->First(); !Cursor->EoF(); Cursor->Next()) {
    Cursor->GetCurrentRow(*Row, false);
    if (Row->Status() == 0 && RowMatches(Tested, Row->Values(), Positions, PartialLength)) return true;
  }
  return false;
}

TVODQueryValue::~TVODQueryValue() { FResultCursor.reset(); }

void TVODQueryValue::Unprepare() {
  FResultCursor.reset();
  TVODQueryManagerValue::Unprepare();
}

bool TVODQueryValue::Execute() {
  Prepare();
  bool Executed = false;
  FResultCursor.reset();
  return FQueryManager->Execute(true, FToken->Name.empty() ? u"Subquery" : FToken->Name, false, Executed, FResultCursor,
                                false, true);
}

TVODValue* TVODQueryValue::GetReferencedValue() {
  if (FResultCursor == nullptr || FResultCursor->RowCount() == 0 || FResultCursor->CursorColumns().Count() == 0) {
    FNone.SetDataType(DataType());
    FNone.SetNull(true);
    return &FNone;
  }
  TVODValue* V = FResultCursor->RowsetNavigator().RowValues().Items(
      FResultCursor->CursorColumns().CursorColumn(0)->SourceColumn()->Position());
  return V;
}

// ================================================================ the manager

struct TVODQueryManager::TSource {
  TVODExprToken* Ref = nullptr;
  TVODVirtualTableManager* Manager = nullptr;
  std::unique_ptr<TVODLocalCursor> Cursor;
  std::unique_ptr<TVODRowsetRow> NullRow;
  std::unique_ptr<TVODRowsetRowValues> NullValues;
  // A live view with computed columns: the walk's row as the view's
  // columns see it, over the cursor's current row (none otherwise: the
  // cursor's row itself is read).
  std::unique_ptr<TVODCursorTableRowValues> ViewRow;
  TVODCursorValue* Value = nullptr;
  std::vector<TVODQueryFilter*> Filters;
  // The types of the values the filters compare with, as they were built
  // (see KeptFilterTypes).
  std::vector<int32_t> FilterTypes;
  // The walk's one table, whose one filter its index answers whole: the
  // walk reads the rows of that filter's bitmap, which is evaluated alone;
  // the cursor's own filter bitmap is not built for the run (DirectFilter).
  TVODQueryFilter* Direct = nullptr;
};

// One table of the walk: the level it hangs from (-1 for a root) through
// a join of the given kind with its condition.
struct TVODQueryManager::TLevel {
  int32_t Source = 0;
  TVODExprToken* Condition = nullptr;
  bool Outer = false;
  int32_t From = -1;
  TVODTokenOperator Kind = toNONE;
  // The join condition as a filter on the table's cursor, built again for
  // each row of the tables before it; none where no index serves it.
  TVODQueryFilter* JoinFilter = nullptr;
  // A join filter wholly served by its index on a plain cursor: its rows
  // are read straight from its bitmap, each kept where the table's own
  // filters (Others) hold it, instead of combining the whole filter bitmap
  // of the cursor again for every row before.
  bool LookUp = false;
  std::vector<TVODLocalFilter*> Others{};
  // The operand of a look-up's equality whose value alone picks its rows,
  // so the rows found for a value serve every later row with that value.
  TVODExprToken* MemoKey = nullptr;
  // A look-up by equality on an indexed column: its rows come straight
  // from the index search (CollectEqualRows) rather than through the join
  // filter's bitmap, which the walk then leaves as it stands.
  bool KeyLookUp = false;
  // The start of an outer group (a right outer join turned round): its
  // size in levels and the join condition tested where it ends.
  int32_t GroupSize = 0;
  TVODExprToken* GroupCondition = nullptr;
  // Further WHERE parts tested on the table's rows (comma-listed tables).
  std::vector<TVODExprToken*> Checks{};
};

TVODQueryManager::TVODQueryManager() = default;

// The tree may be on its way out with this manager (a subquery's manager
// lives in its token's value), so it is not walked here.
TVODQueryManager::~TVODQueryManager() {
  try {
    ReleaseOwn();
  } catch (...) {
    // A destructor cannot raise; a result table that will not close goes with
    // the database's close.
    NoteDroppedError("TVODQueryManager::~TVODQueryManager");
  }
}

TVODQueryDatabase& TVODQueryManager::Database() {
  TVODExecutionDatabase* Db = FContext != nullptr ? FContext->CurrentDatabaseManager : nullptr;
  TVODQueryDatabase* Query = Db != nullptr ? Db->QueryDatabase() : nullptr;
  if (Query == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(FTokens);
  return *Query;
}

bool TVODQueryManager::HasParams() const {
  if (Count(Slot(FTokens, query_slot::Params)) > 0) return true;
  // Values that change between runs without the sources changing.
  return AnyToken(FTokens, [](const TVODExprToken* T) {
    return T->TokenType == ttPARAMREF || T->TokenType == ttVARIABLEREF || T->TokenType == ttDYNPARAMREF ||
           T->TokenType == ttARRAYELEMENTREF;
  });
}

void TVODQueryManager::Create(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* TokensToUse) {
  FEvaluator = EvaluatorToUse;
  FTokens = TokensToUse;
  FSubqueries.clear();
  FSubqueriesKnown = false;
  FRowItemsKnown = false;
  FWalkItemsKnown = false;
  FContext = std::make_unique<TVODEvaluatorContext>();
  if (FEvaluator->Context() != nullptr) FContext->Assign(*FEvaluator->Context());
  FContext->CurrentRowValues = nullptr;
  FContext->ResultRowValues = nullptr;
  FContext->CurrentTable = nullptr;
  FStartRange = 1;
  FEndRange = -1;
  const TVODTokenOperator Kind = FTokens->TokenOperator;
  const TVODExprToken* Op = Slot(FTokens, query_slot::SetOperation);
  const bool MergedInput = Op != nullptr && Op->TokenOperator != toNONE;
  const bool Derived = Kind == toDERIVED && FTokens->UpperToken() != nullptr &&
                       FTokens->UpperToken()->TokenType == ttTABLEREF;
  if (HasParams()) {
    if (MergedInput || Derived)
      FAlwaysExecuteOnce = true;
    else if (Kind == toCORRELATED)
      FAlwaysExecute = true;
    else if (Kind == toUNCORRELATED)
      FAlwaysExecuteOnce = true;
    else
      FAlwaysExecuteCursor = true;
  } else {
    FAlwaysExecute = Slot(FTokens, query_slot::From) == nullptr || Kind == toCORRELATED;
  }
}

void TVODQueryManager::Create(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* TokensToUse,
                              const TVODEvaluatorContext& ContextToUse) {
  Create(EvaluatorToUse, TokensToUse);
  FContext->Assign(ContextToUse);
  FContext->CurrentRowValues = nullptr;
  FContext->ResultRowValues = nullptr;
  FContext->CurrentTable = nullptr;
}

void TVODQueryManager::Prepare() {
  if (FPrepared) return;
  for (int32_t S : {query_slot::SelectList, query_slot::Into, query_slot::From, query_slot::Where,
                    query_slot::GroupBy, query_slot::Having, query_slot::OrderBy})
    FEvaluator->Initialize(Slot(FTokens, S));
  OpenSources();
  BuildLevels();
  FWhere = Conditions(Slot(FTokens, query_slot::Where));
  FPrepared = true;
  FUpdateCounter = SourceUpdateCounter();
}

void TVODQueryManager::Unprepare() {
  // Subqueries keep their managers in the tree's tokens, which may outlive
  // this manager: their sources go back to the database now, while it is
  // surely still there.
  std::function<void(TVODExprToken*)> Nested = [&](TVODExprToken* T) {
    if (T == nullptr) return;
    if (T != FTokens && T->TokenType == ttQUERY) {
      if (auto* V = dynamic_cast<TVODQueryManagerValue*>(T->Value())) V->Unprepare();
      return;
    }
    Nested(T->LeftToken());
    Nested(T->RightToken());
    for (int32_t i = 0; i < T->NumArguments(); ++i) Nested(T->Argument(i));
  };
  Nested(FTokens);
  ReleaseOwn();
}

void TVODQueryManager::ReleaseOwn() {
  FSubqueries.clear();
  FSubqueriesKnown = false;
  FRowItemsKnown = false;
  FWalkItemsKnown = false;
  ReleaseLiveRow();
  FMergedQuery.reset();
  FreeResult();
  CloseSources();
  FPrepared = false;
  FShapeKnown = false;
  FResultCreated = false;
}

void TVODQueryManager::OpenSources() {
  TVODExprToken* From = Slot(FTokens, query_slot::From);
  try {
    for (int32_t i = 0; i < Count(From); ++i) {
      auto S = std::make_unique<TSource>();
      S->Ref = From->Argument(i);
      S->Manager = &Database().OpenSource(S->Ref->DatabaseName, S->Ref->SourceName, S->Ref->Name);
      TSource& Source = *S;
      FSources.push_back(std::move(S));
      TVODVirtualTableManager* Rows = Source.Manager;
      // A live view's columns are its table's: the walk reads the table's
      // rows through a cursor that carries the view's conditions.
      TVODViewQueryManager* LiveView = nullptr;
      if (auto* View = dynamic_cast<TVODViewManager*>(Source.Manager)) {
        auto* Query = dynamic_cast<TVODViewQueryManager*>(View->QueryManager());
        if (Query != nullptr && Query->LiveResult()) LiveView = Query;
      }
      Source.Cursor = LiveView != nullptr ? LiveView->OpenViewCursor(Source.Ref->Name, true, false)
                                          : OpenLocalCursor(*Rows, FEvaluator, Source.Ref->Name, true, false, false);
      Source.NullRow = Rows->CreateNewRow();
      if (TVODCursorTableRowValues::HasOwnComputedColumns(*Source.Cursor)) {
        Source.ViewRow = std::make_unique<TVODCursorTableRowValues>(*Source.Cursor, false);
        Source.NullValues = std::make_unique<TVODCursorTableRowValues>(*Source.Cursor, true);
      } else {
        Source.NullValues = std::make_unique<TVODRowsetRowValues>(*Rows->GetRowsetManager(), Rows->GetColumns(), false);
      }
      Source.NullValues->SetRow(Source.NullRow.get());
      Source.NullValues->Clear();
      FEvaluator->InitTokenValue(Source.Ref);
      Source.Value = dynamic_cast<TVODCursorValue*>(Source.Ref->Value());
      if (Source.Value == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(Source.Ref);
    }
  } catch (...) {
    CloseSources();
    throw;
  }
}

void TVODQueryManager::CloseSources() {
  while (!FSources.empty()) {
    std::unique_ptr<TSource> S = std::move(FSources.back());
    FSources.pop_back();
    if (S->Value != nullptr) S->Value->Row = nullptr;
    S->ViewRow.reset();
    S->NullValues.reset();
    S->Cursor.reset();
    S->NullRow.reset();
    if (S->Manager != nullptr) Database().CloseSource(*S->Manager);
  }
  FLevels.clear();
}

// The walk order: each root table, then the tables joined to it, depth
// first. A right outer join on a root is turned round, so the joined table
// drives and the root becomes its left outer join.
void TVODQueryManager::BuildLevels() {
  FLevels.clear();
  const int32_t N = static_cast<int32_t>(FSources.size());
  std::vector<bool> Placed(static_cast<size_t>(N), false);
  std::vector<bool> Target(static_cast<size_t>(N), false);
  auto TargetOf = [&](const TVODExprToken* Join) -> int32_t {
    for (int32_t i = 0; i < N; ++i)
      if (FSources[static_cast<size_t>(i)]->Ref == Join->TargetToken) return i;
    TVODLocalExprEvaluator::RaiseNotExecutable(Join);
  };
  for (int32_t i = 0; i < N; ++i) {
    TVODExprToken* Joins = Slot(FSources[static_cast<size_t>(i)]->Ref, table_slot::Joins);
    for (int32_t j = 0; j < Count(Joins); ++j) Target[static_cast<size_t>(TargetOf(Joins->Argument(j)))] = true;
  }
  // The joins of table i from From up to (not including) To, each target
  // followed by the tables joined to it. An outer join's target and those
  // tables form its outer group: they stand on NULL rows together when no
  // row of theirs matches.
  std::function<void(int32_t, int32_t, int32_t)> AddJoinRange = [&](int32_t i, int32_t From, int32_t To) {
    TVODExprToken* Joins = Slot(FSources[static_cast<size_t>(i)]->Ref, table_slot::Joins);
    for (int32_t j = From; j < std::min(To, Count(Joins)); ++j) {
      TVODExprToken* J = Joins->Argument(j);
      const int32_t T = TargetOf(J);
      if (Placed[static_cast<size_t>(T)]) continue;
      if (J->TokenOperator == toRIGHTOUTERJOIN) TVODLocalExprEvaluator::RaiseNotExecutable(J);
      Placed[static_cast<size_t>(T)] = true;
      const size_t Start = FLevels.size();
      FLevels.push_back({T, J->TokenOperator == toCROSSJOIN ? nullptr : J->Argument(0),
                         J->TokenOperator == toLEFTOUTERJOIN, i, J->TokenOperator});
      AddJoinRange(T, 0, INT32_MAX);
      if (FLevels[Start].Outer) FLevels[Start].GroupSize = static_cast<int32_t>(FLevels.size() - Start);
    }
  };
  auto AddRoot = [&](int32_t i) {
    TVODExprToken* Joins = Slot(FSources[static_cast<size_t>(i)]->Ref, table_slot::Joins);
    int32_t RightAt = -1;
    for (int32_t j = 0; j < Count(Joins) && RightAt < 0; ++j)
      if (Joins->Argument(j)->TokenOperator == toRIGHTOUTERJOIN) RightAt = j;
    if (RightAt < 0) {
      Placed[static_cast<size_t>(i)] = true;
      FLevels.push_back({i, nullptr, false, -1, toNONE});
      AddJoinRange(i, 0, INT32_MAX);
      return;
    }
    // (i joined to what comes before) RIGHT OUTER JOIN T: T drives, and i
    // with the tables joined to it so far is an outer group under T whose
    // rows count once the join condition holds at the group's end.
    TVODExprToken* Right = Joins->Argument(RightAt);
    const int32_t T = TargetOf(Right);
    Placed[static_cast<size_t>(T)] = Placed[static_cast<size_t>(i)] = true;
    FLevels.push_back({T, nullptr, false, -1, toNONE});
    const size_t Start = FLevels.size();
    FLevels.push_back({i, nullptr, true, T, toRIGHTOUTERJOIN});
    AddJoinRange(i, 0, RightAt);
    FLevels[Start].GroupSize = static_cast<int32_t>(FLevels.size() - Start);
    FLevels[Start].GroupCondition = Right->Argument(0);
    AddJoinRange(i, RightAt + 1, INT32_MAX);
    AddJoinRange(T, 0, INT32_MAX);
  };
  // Tables no join reaches drive, in FROM order; then whatever is left.
  for (int32_t i = 0; i < N; ++i)
    if (!Placed[static_cast<size_t>(i)] && !Target[static_cast<size_t>(i)]) AddRoot(i);
  for (int32_t i = 0; i < N; ++i)
    if (!Placed[static_cast<size_t>(i)]) AddRoot(i);
  FDeclaredLevels = FLevels;
  IndexGroups();
}

void TVODQueryManager::IndexGroups() {
  FGroupHit.assign(FLevels.size(), false);
  FGroupEnds.assign(FLevels.size() + 1, {});
  for (size_t k = 0; k < FLevels.size(); ++k)
    if (FLevels[k].GroupSize > 0)
      FGroupEnds[k + static_cast<size_t>(FLevels[k].GroupSize)].push_back(static_cast<int32_t>(k));
}

// Moves the smallest inner-joined table to the front while that makes the
// driver strictly smaller. Only a walk of inner joins from one driver is
// re-ordered: an outer or cross join keeps the declared order, whose rows
// it would change. Inner joins give the same rows in any order.
namespace {

// Index coverage of two parts of a walk: the same level stays, a mix is
// partly served.
int32_t CombineLevels(int32_t A, int32_t B) { return A == B ? A : 1; }

}  // namespace

// How well the walk in Order from table Node down is served. Level and
// Count come in as Node's own (the driver: 2 and its row count) and leave
// mixed with its joins': a level stays where the joins' levels equal it and
// becomes 1 (partly served) otherwise; with costs Count is multiplied by
// the rows the joins reach. Each join condition is tried as a filter on its
// target's cursor, which gives its level and estimate, and dropped again.
void TVODQueryManager::EstimateJoins(const std::vector<TLevel>& Order, int32_t Node, bool Costs, int32_t& Level,
                                     int64_t& Count) {
  int64_t Reached = 0;
  bool Joined = false;
  for (const TLevel& L : Order) {
    if (L.From != Node || L.Kind == toCROSSJOIN || L.Condition == nullptr) continue;
    TSource& Target = *FSources[static_cast<size_t>(L.Source)];
    TVODQueryFilter* Trial =
        Target.Cursor->CreateQueryFilter(*FContext, L.Condition, false, false, Costs, Target.Ref, false);
    int32_t TargetLevel = Trial->OptimizeType();
    int64_t TargetCount = Costs && Trial->Expr().Tokens() != nullptr ? Trial->Expr().Tokens()->OptimizeCount : 0;
    Target.Cursor->DropQueryFilter(Trial->Handle());
    EstimateJoins(Order, L.Source, Costs, TargetLevel, TargetCount);
    Level = CombineLevels(Level, TargetLevel);
    Reached += TargetCount;
    Joined = true;
  }
  if (Costs && Joined) Count *= Reached;
}

// Makes the smallest inner-joined table the driver, one step at a time,
// as long as the step does not worsen the index coverage of the joins
// (nor, with JOINOPTIMIZECOSTS, the estimated rows reached). Each accepted
// step puts a table with fewer rows in front, so the loop ends.
bool TVODQueryManager::ReorderJoins() {
  const bool Costs = FindOption(FTokens, toJOINOPTIMIZECOSTS) != nullptr;
  bool Any = false;
  for (;;) {
    if (FLevels.empty() || FLevels[0].From != -1) return Any;
    for (size_t k = 1; k < FLevels.size(); ++k)
      if (FLevels[k].Kind != toINNERJOIN || FLevels[k].From == -1) return Any;
    const int32_t Driver = FLevels[0].Source;
    const int32_t DriverRows = FSources[static_cast<size_t>(Driver)]->Cursor->RowCount();
    int32_t Smallest = DriverRows;
    bool Moved = false;
    for (size_t k = 1; k < FLevels.size() && !Moved; ++k) {
      if (FLevels[k].From != Driver) continue;
      const int32_t Rows = FSources[static_cast<size_t>(FLevels[k].Source)]->Cursor->RowCount();
      if (Rows >= Smallest) continue;
      Smallest = Rows;
      const TLevel Candidate = FLevels[k];
      std::vector<TLevel> Order;
      Order.push_back({Candidate.Source, nullptr, false, -1, toNONE});
      Order.push_back({Driver, Candidate.Condition, false, Candidate.Source, toINNERJOIN});
      for (size_t m = 1; m < FLevels.size(); ++m)
        if (m != k) Order.push_back(FLevels[m]);
      int32_t DriverLevel = 2;
      int32_t CandidateLevel = 2;
      int64_t DriverCount = Costs ? DriverRows : 0;
      int64_t CandidateCount = Costs ? Rows : 0;
      EstimateJoins(FLevels, Driver, Costs, DriverLevel, DriverCount);
      EstimateJoins(Order, Candidate.Source, Costs, CandidateLevel, CandidateCount);
      if (DriverCount >= CandidateCount && CandidateLevel >= DriverLevel) {
        FLevels = std::move(Order);
        Any = Moved = true;
      } else {
        Smallest = DriverRows;
      }
    }
    if (!Moved) return Any;
  }
}

// Tables listed with commas have no join of their own: the conditions of
// WHERE (and of any inner joins among them) that read two or more of them
// are what joins them. Without an order such a query walks the product of
// the tables and tests WHERE on every combination, so the order is chosen
// here: an order of the tables is priced by the rows it reaches and by
// whether a condition leading to the next table can use an index on it, and
// each condition is tested at the first table where all it reads is known.
// Up to kMaxOrderedTables tables every order is weighed; past that the
// order is built greedily, by the same prices. Only inner joins take part:
// their rows are the same in any order. A WHERE part with a subquery stays
// where WHERE is tested, on the finished row.
namespace {

constexpr size_t kMaxOrderedTables = 16;
// The greedy order is tried from this many first tables (those with the
// fewest rows), and the cheapest kept.
constexpr size_t kGreedyStarts = 32;
// An index look-up against visiting one row.
constexpr double kLookupCost = 3.0;

void SplitAnd(TVODExprToken* T, std::vector<TVODExprToken*>& Parts) {
  if (T == nullptr) return;
  if (T->TokenType == ttBINARY && T->TokenOperator == toAND) {
    SplitAnd(T->LeftToken(), Parts);
    SplitAnd(T->RightToken(), Parts);
    return;
  }
  Parts.push_back(T);
}

// A set of the query's tables by their number in the FROM list, as many as
// there are.
class TTableSet {
 public:
  explicit TTableSet(size_t Tables = 0) : FWords((Tables + 63) / 64, 0) {}
  static TTableSet One(size_t Tables, size_t Table) {
    TTableSet S(Tables);
    S.Add(Table);
    return S;
  }
  void Add(size_t Table) { FWords[Table / 64] |= uint64_t{1} << (Table % 64); }
  bool Has(size_t Table) const { return (FWords[Table / 64] >> (Table % 64)) & 1; }
  bool Empty() const {
    for (uint64_t W : FWords)
      if (W != 0) return false;
    return true;
  }
  size_t Count() const {
    size_t N = 0;
    for (uint64_t W : FWords) N += static_cast<size_t>(std::popcount(W));
    return N;
  }
  // The lowest table in the set; the set must not be empty.
  size_t First() const {
    for (size_t i = 0;; ++i)
      if (FWords[i] != 0) return i * 64 + static_cast<size_t>(std::countr_zero(FWords[i]));
  }
  // Every table of this set is in Other (or in Also).
  bool Within(const TTableSet& Other) const {
    for (size_t i = 0; i < FWords.size(); ++i)
      if (FWords[i] & ~Other.FWords[i]) return false;
    return true;
  }
  bool Within(const TTableSet& Other, size_t Also) const {
    for (size_t i = 0; i < FWords.size(); ++i) {
      uint64_t Allowed = Other.FWords[i];
      if (Also / 64 == i) Allowed |= uint64_t{1} << (Also % 64);
      if (FWords[i] & ~Allowed) return false;
    }
    return true;
  }
  // The first 32 tables as a bit mask (for sets of at most 32 tables).
  uint32_t Mask() const { return FWords.empty() ? 0 : static_cast<uint32_t>(FWords[0]); }

 private:
  std::vector<uint64_t> FWords;
};

struct TJoinPart {
  TVODExprToken* Token = nullptr;
  TTableSet Tables;
  TTableSet Served;  // the tables whose index can find its rows
  double Selectivity = 1.0;
  bool Placed = false;
};

// The order of the tables that costs least to walk, every order weighed:
// the cheapest order of every set of tables, the sets built up one table at
// a time (the rows a set reaches do not depend on its order).
std::vector<int32_t> ExhaustiveOrder(const std::vector<double>& Rows, const std::vector<TJoinPart>& Parts) {
  const size_t N = Rows.size();
  const uint32_t Sets = 1u << N;
  std::vector<double> Reach(Sets, 1.0), Cost(Sets, std::numeric_limits<double>::infinity());
  std::vector<int8_t> Last(Sets, -1);
  for (uint32_t S = 1; S < Sets; ++S) {
    double R = 1.0;
    for (size_t i = 0; i < N; ++i)
      if (S & (1u << i)) R *= Rows[i];
    for (const TJoinPart& P : Parts)
      if ((P.Tables.Mask() & ~S) == 0) R *= P.Selectivity;
    Reach[S] = R;
  }
  for (size_t i = 0; i < N; ++i) {
    Cost[1u << i] = Rows[i];
    Last[1u << i] = static_cast<int8_t>(i);
  }
  for (uint32_t S = 1; S < Sets; ++S) {
    if (Cost[S] == std::numeric_limits<double>::infinity()) continue;
    for (size_t t = 0; t < N; ++t) {
      const uint32_t Bit = 1u << t;
      if (S & Bit) continue;
      bool Served = false;
      for (const TJoinPart& P : Parts) {
        const uint32_t M = P.Tables.Mask();
        if ((M & Bit) && M != Bit && (M & ~(S | Bit)) == 0 && (P.Served.Mask() & Bit)) Served = true;
      }
      const double Step = Served ? Reach[S] * kLookupCost + Reach[S | Bit] : Reach[S] * std::max(1.0, Rows[t]);
      if (Cost[S] + Step < Cost[S | Bit]) {
        Cost[S | Bit] = Cost[S] + Step;
        Last[S | Bit] = static_cast<int8_t>(t);
      }
    }
  }
  std::vector<int32_t> Order;
  for (uint32_t S = Sets - 1; S != 0; S &= ~(1u << Last[S])) Order.insert(Order.begin(), Last[S]);
  return Order;
}

// An order of many tables by the same prices, built one table at a time:
// from a first table, the next is always the one whose step costs least
// among those a condition joins to the tables placed (any table when none
// is joined). The walk's cost is the sum of its steps, each the rows
// reached so far times a look-up, or times the table's rows where no index
// leads to it; so the cheapest next step keeps the sum low while the rows
// reached stay few. Tried from several first tables; the cheapest kept.
// Reached rows are kept as logarithms: a product of many tables' rows
// leaves the range of a double long before the order is wrong.
std::vector<int32_t> GreedyOrder(const std::vector<double>& Rows, const std::vector<TJoinPart>& Parts) {
  const size_t N = Rows.size();
  std::vector<double> LogRows(N), LogSelectivity(Parts.size());
  for (size_t i = 0; i < N; ++i) LogRows[i] = std::log(std::max(1.0, Rows[i]));
  for (size_t p = 0; p < Parts.size(); ++p) LogSelectivity[p] = std::log(Parts[p].Selectivity);
  // log(exp(A) + exp(B)), without leaving the range.
  auto LogAdd = [](double A, double B) {
    if (A == -std::numeric_limits<double>::infinity()) return B;
    if (B == -std::numeric_limits<double>::infinity()) return A;
    const double High = std::max(A, B);
    return High + std::log1p(std::exp(std::min(A, B) - High));
  };
  std::vector<size_t> Starts(N);
  for (size_t i = 0; i < N; ++i) Starts[i] = i;
  std::stable_sort(Starts.begin(), Starts.end(), [&](size_t A, size_t B) { return Rows[A] < Rows[B]; });
  Starts.resize(std::min(N, kGreedyStarts));

  std::vector<int32_t> Best;
  double BestCost = std::numeric_limits<double>::infinity();
  for (size_t First : Starts) {
    TTableSet Placed = TTableSet::One(N, First);
    std::vector<int32_t> Order{static_cast<int32_t>(First)};
    // Conditions that read only the first table keep its rows.
    double Reach = LogRows[First];
    for (size_t p = 0; p < Parts.size(); ++p)
      if (Parts[p].Tables.Within(Placed)) Reach += LogSelectivity[p];
    double Cost = LogRows[First];
    while (Order.size() < N) {
      size_t Pick = N;
      bool PickJoined = false;
      double PickStep = 0, PickReach = 0;
      for (size_t t = 0; t < N; ++t) {
        if (Placed.Has(t)) continue;
        bool Joined = false, Served = false;
        double Next = Reach + LogRows[t];
        for (size_t p = 0; p < Parts.size(); ++p) {
          const TJoinPart& P = Parts[p];
          if (!P.Tables.Has(t) || !P.Tables.Within(Placed, t)) continue;
          Next += LogSelectivity[p];
          if (P.Tables.Count() < 2) continue;
          Joined = true;
          if (P.Served.Has(t)) Served = true;
        }
        const double Step = Served ? LogAdd(Reach + std::log(kLookupCost), Next) : Reach + LogRows[t];
        if (Pick == N || (Joined && !PickJoined) || (Joined == PickJoined && Step < PickStep)) {
          Pick = t;
          PickJoined = Joined;
          PickStep = Step;
          PickReach = Next;
        }
      }
      Placed.Add(Pick);
      Order.push_back(static_cast<int32_t>(Pick));
      Cost = LogAdd(Cost, PickStep);
      Reach = PickReach;
    }
    if (Cost < BestCost) {
      BestCost = Cost;
      Best = std::move(Order);
    }
  }
  return Best;
}

}  // namespace

bool TVODQueryManager::OrderWhereJoins(bool Costs) {
  const size_t N = FSources.size();
  if (N < 2) return false;
  size_t Unjoined = 0;
  for (const TLevel& L : FLevels) {
    if (L.Outer || L.GroupSize > 0) return false;
    if (L.From < 0 || L.Kind == toCROSSJOIN)
      ++Unjoined;
    else if (L.Kind != toINNERJOIN)
      return false;
  }
  // Two tables joined as written follow the re-ordering of ReorderJoins.
  // A longer chain of written-out inner joins is ordered as the same tables
  // listed with commas would be: the step-wise re-ordering only ever
  // chooses the driver, and leaves the rest in the order of the text.
  if (Unjoined < 2 && N < 3) return false;

  std::vector<TJoinPart> Parts;
  std::vector<TVODExprToken*> Final;
  std::vector<TVODExprToken*> Split;
  for (TVODExprToken* W : FWhere) SplitAnd(W, Split);
  for (const TLevel& L : FLevels) SplitAnd(L.Condition, Split);
  for (TVODExprToken* C : Split) {
    TTableSet Tables(N);
    bool Subquery = false;
    std::function<void(const TVODExprToken*)> Read = [&](const TVODExprToken* T) {
      if (T == nullptr || Subquery) return;
      if (T->TokenType == ttQUERY) {
        Subquery = true;
        return;
      }
      if (T->SourceToken != nullptr)
        for (size_t i = 0; i < N; ++i)
          if (T->SourceToken == FSources[i]->Ref) Tables.Add(i);
      Read(T->LeftToken());
      Read(T->RightToken());
      for (int32_t i = 0; i < T->NumArguments(); ++i) Read(T->Argument(i));
    };
    Read(C);
    if (Subquery || Tables.Empty()) {
      Final.push_back(C);
      continue;
    }
    TJoinPart Part;
    Part.Token = C;
    Part.Tables = std::move(Tables);
    Part.Served = TTableSet(N);
    Parts.push_back(std::move(Part));
  }

  std::vector<double> Rows(N), Total(N);
  for (size_t i = 0; i < N; ++i) {
    Rows[i] = std::max(0, FSources[i]->Cursor->RowCount());
    Total[i] = std::max(1, FSources[i]->Cursor->GetTotalRowCount());
  }
  for (TJoinPart& P : Parts) {
    const size_t Count = P.Tables.Count();
    P.Selectivity = 1.0 / 3;
    if (Count < 2) continue;
    // An equality of two tables' columns is taken as a key met once in the
    // smaller table; anything else as keeping a third of the rows.
    const TVODExprToken* T = P.Token;
    if (Count == 2 && T->TokenType == ttBINARY && T->TokenOperator == toEQ) {
      const size_t A = P.Tables.First();
      size_t B = A + 1;
      while (!P.Tables.Has(B)) ++B;
      P.Selectivity = 1.0 / std::min(Total[A], Total[B]);
    }
    for (size_t i = 0; i < N; ++i) {
      if (!P.Tables.Has(i)) continue;
      TSource& Target = *FSources[i];
      TVODQueryFilter* Trial =
          Target.Cursor->CreateQueryFilter(*FContext, P.Token, false, false, Costs, Target.Ref, false);
      if (Trial->OptimizeType() > 0) P.Served.Add(i);
      Target.Cursor->DropQueryFilter(Trial->Handle());
    }
  }

  const std::vector<int32_t> Order = N <= kMaxOrderedTables ? ExhaustiveOrder(Rows, Parts) : GreedyOrder(Rows, Parts);

  std::vector<TLevel> Levels;
  TTableSet Placed(N);
  for (int32_t t : Order) {
    const size_t Table = static_cast<size_t>(t);
    Placed.Add(Table);
    TLevel L;
    L.Source = t;
    L.Kind = Levels.empty() ? toNONE : toCROSSJOIN;
    // The condition that leads to the table: one an index on it serves,
    // else any that links it to the tables before; the rest are tested
    // on its rows as they come.
    TJoinPart* Lead = nullptr;
    for (TJoinPart& P : Parts) {
      if (P.Placed || !P.Tables.Has(Table) || !P.Tables.Within(Placed)) continue;
      if (P.Tables.Count() > 1 && (Lead == nullptr || (P.Served.Has(Table) && !Lead->Served.Has(Table)))) Lead = &P;
    }
    for (TJoinPart& P : Parts) {
      if (P.Placed || !P.Tables.Has(Table) || !P.Tables.Within(Placed)) continue;
      P.Placed = true;
      if (&P != Lead) L.Checks.push_back(P.Token);
    }
    if (Lead != nullptr && !Levels.empty()) {
      L.Condition = Lead->Token;
      L.Kind = toINNERJOIN;
      // The table before it that the condition reads first.
      for (size_t i = 0; i < N; ++i)
        if (i != Table && Lead->Tables.Has(i)) {
          L.From = static_cast<int32_t>(i);
          break;
        }
    } else if (Lead != nullptr) {
      L.Checks.push_back(Lead->Token);
    }
    if (L.From < 0 && !Levels.empty()) L.From = Levels.back().Source;
    Levels.push_back(std::move(L));
  }
  FLevels = std::move(Levels);
  IndexGroups();
  FFinalWhere = std::move(Final);
  return true;
}

// The result cursor asks for the counter at every move, so a prepared
// tree is searched for its subqueries' tokens once; their values are
// made when they first run.
const std::vector<TVODExprToken*>& TVODQueryManager::Subqueries() {
  if (FSubqueriesKnown) return FSubqueries;
  FSubqueries.clear();
  std::function<void(TVODExprToken*)> Nested = [&](TVODExprToken* T) {
    if (T == nullptr) return;
    if (T != FTokens && T->TokenType == ttQUERY) {
      FSubqueries.push_back(T);
      return;
    }
    Nested(T->LeftToken());
    Nested(T->RightToken());
    for (int32_t i = 0; i < T->NumArguments(); ++i) Nested(T->Argument(i));
  };
  Nested(FTokens);
  FSubqueriesKnown = FPrepared;
  return FSubqueries;
}

int32_t TVODQueryManager::SourceUpdateCounter() {
  uint32_t Sum = 0;
  for (auto& S : FSources) Sum += static_cast<uint32_t>(S->Manager->GetUpdateCounter());
  // Tables of subqueries count as the query's own.
  for (TVODExprToken* T : Subqueries())
    if (auto* V = dynamic_cast<TVODQueryManagerValue*>(T->Value()); V != nullptr && V->QueryManager().Tokens())
      Sum += static_cast<uint32_t>(V->QueryManager().SourceUpdateCounter());
  if (FMergedQuery != nullptr) Sum += static_cast<uint32_t>(FMergedQuery->SourceUpdateCounter());
  return static_cast<int32_t>(Sum);
}

bool TVODQueryManager::SourcesChanged() {
  bool Changed = false;
  for (auto& S : FSources)
    if (S->Manager->CheckForChanges(false)) Changed = true;
  const int32_t Sum = SourceUpdateCounter();
  if (Sum != FUpdateCounter) {
    FUpdateCounter = Sum;
    Changed = true;
  }
  return Changed;
}

void TVODQueryManager::ResetSubqueries() {
  for (TVODExprToken* T : Subqueries())
    if (auto* V = dynamic_cast<TVODQueryManagerValue*>(T->Value())) V->QueryManager().ResetExecutionCount();
}

// The sets (IN, EXISTS) of this query that read no column of an enclosing
// query and read tables: for the length of a run their rows cannot differ
// from one outer row to the next, so they run once and are not checked for
// changes again at every row. A subquery without tables runs each time, as
// it always does. The subqueries are the prepared tree's, found once: a
// walk of the whole tree at each run was a tenth of a one-row look-up.
void TVODQueryManager::HoldSubqueries(bool Hold) {
  for (TVODExprToken* T : Subqueries()) {
    const TVODExprToken* Up = T->UpperToken();
    const bool AsSet = Up != nullptr &&
                       ((Up->TokenType == ttEXTBINARY && (Up->TokenOperator == toIN || Up->TokenOperator == toNOTIN)) ||
                        (Up->TokenType == ttFUNCREF && Up->TokenOperator == toEXISTS));
    if (!AsSet || T->TokenOperator != toUNCORRELATED || Count(Slot(T, query_slot::From)) == 0) continue;
    auto& Held = FEvaluator->HeldQueries;
    if (Hold) {
      ++Held[T];
    } else if (auto It = Held.find(T); It != Held.end() && --It->second <= 0) {
      Held.erase(It);
    }
  }
}

bool TVODQueryManager::ConditionTrue(TVODExprToken* Condition) {
  if (Condition == nullptr) return true;
  FEvaluator->Evaluate(Condition);
  TVODValue* V = Condition->Value();
  return !V->Null() && V->AsBoolean();
}

// ----------------------------------------------------------------- plan

void TVODQueryManager::AddToPlan(const std::u16string& Text, bool Wrap) {
  if (FPlan.empty()) FPlan.reserve(2048);
  if (!FPlan.empty()) FPlan += u"\r\n";
  FPlan += Wrap ? WrapText(Text, u"\r\n", u" ,", 80, false) : Text;
}

std::u16string TVODQueryManager::BuildSQL(const TVODExprToken* Token, bool LineBreaks) {
  TVODExprBuilder Builder;
  Builder.IncludeLineBreaks = LineBreaks;
  Builder.IndentationLevel = -1;
  if (Token != nullptr && Token->TokenType == ttQUERY)
    Builder.BuildQuery(Token, !LineBreaks);
  else
    Builder.BuildExpr(Token);
  return Builder.ExpressionLiteral();
}

std::u16string TVODQueryManager::DisplayName(const TVODExprToken& Table) const {
  if (Table.CorrelationName.empty() || SameTextIgnoreCase(Table.CorrelationName, Table.Name)) return Table.Name;
  return Table.Name + u" (" + Table.CorrelationName + u")";
}

void TVODQueryManager::WriteHeader() {
  ClearPlan();
  if (!FMergedInputResult) {
    AddToPlan(Rule(u'=', 80));
    AddToPlan(FormatEngineText(u"SQL Query (Executed by ZodadudAV %s Build %s)", {u"2.24", u"3"}));
    AddToPlan(u"");
    AddToPlan(
        u"Note: The SQL  shown here is generated by ZodadudAV and may not be exactly the same as the SQL that was "
        u"originally entered.  However, none of the differences alter the execution results in any way.");
    AddToPlan(Rule(u'=', 80));
    AddToPlan(u"");
  }
  AddToPlan(BuildSQL(FTokens, true));
  AddToPlan(u"");
  if (!FSources.empty()) {
    AddToPlan(u"Source Tables");
    AddToPlan(Rule(u'-', 13));
    AddToPlan(u"");
  }
}

void TVODQueryManager::WriteIOStatistics() {
  AddToPlan(u"");
  AddToPlan(u"Result set I/O statistics");
  AddToPlan(Rule(u'-', 25));
  AddToPlan(u"");
  AddToPlan(u"Total rows visited: " + Int64ToText(FRowsVisited));
  AddToPlan(u"");
  auto Block = [&](const std::u16string& Name, TVODTableFileManager& File) {
    const int64_t Size = File.BufferSize();
    AddToPlan(CapitalizeWords(Name) + u" " + u"buffer manager");
    AddToPlan(u"");
    AddToPlan(u"Max buffer size: " + ByteSizeToText(Size * File.GetMaxBuffers()) + u" " + u"Buffer size" + u": " +
              ByteSizeToText(Size * File.BufferCount()));
    AddToPlan(u"");
    AddToPlan(u"Hits: " + Int64ToText(File.Hits()) + u"   " + u"Misses" + u": " + Int64ToText(File.Misses()) +
              u"   " + u"Hit ratio" + u": " + HitRatioText(File.Hits(), File.Misses()));
    AddToPlan(u"");
    AddToPlan(u"Reads: " + Int64ToText(File.Reads()) + u"   " + u"read" + u": " + ByteSizeToText(File.BytesRead()));
    AddToPlan(u"");
    AddToPlan(u"Writes: " + Int64ToText(File.Writes()) + u"   " + u"written" + u": " +
              ByteSizeToText(File.BytesWritten()));
    AddToPlan(u"");
  };
  Block(u"row", *FResultManager->GetRowsetManager());
  Block(u"index", *FResultManager->IndexFile());
  if (FResultTable->Columns().HasBlobColumns()) Block(u"BLOB", *FResultManager->GetBlobManager());
}

void TVODQueryManager::WriteFooter(bool Completed) {
  AddToPlan(Rule(u'=', 80));
  const std::u16string Rows = IntToText(FAffectedRowCount);
  const std::u16string Secs = SecondsText(FElapsedTime);
  AddToPlan(Completed ? FormatEngineText(u"%s row(s) returned in %s secs", {Rows, Secs})
                      : FormatEngineText(u"The execution was aborted, %s row(s) returned in %s secs", {Rows, Secs}));
  AddToPlan(Rule(u'=', 80));
  AddToPlan(u"");
}

// ----------------------------------------------------------------- results

void TVODQueryManager::CreateResult() {
  TVODCatalog& Catalog = Database().Catalog();
  FOrderIndex = -2;
  FResultDatabase = std::make_unique<TVODResultDatabase>(Database().LocalDatabase());
  FResultTable = std::make_unique<TVODBaseTable>(Catalog.Config(), nullptr, &Catalog);
  // A name nobody can guess, though it never leaves this process.
  FResultTable->SetName(u"__Result" + RandomPart());
  FResultTable->SetTemporary(true);
  FResultTable->SetResultSet(true);
  Catalog.BuildResultTable(*FTokens, *FResultTable, false, true);
  FResultTable->Columns().UpdateColumnLists();
  FResultTable->SetRowsetRowSize(FResultTable->Columns().RowsetRowSize());
  for (int32_t i = 0; i < FResultTable->Indexes().Count(); ++i)
    FResultTable->FitIndexPageSize(*static_cast<TVODIndex*>(FResultTable->Indexes().Objects(i)));
  FResultTable->SetMaxRowBufferSize(kMaxResultRowBuffer);
  FResultTable->SetMaxIndexBufferSize(kMaxResultIndexBuffer);
  FResultTable->SetMaxBlobBufferSize(kMaxResultBlobBuffer);
  FResultDatabase->SetLockObject(*FResultTable);
  FResultManager = std::make_unique<TVODQueryResultTableManager>(*FResultDatabase, *FResultTable, *this);
  FResultManager->Open(false);
  FResultTableManager = FResultManager.get();
  FResultRow = FResultManager->CreateNewRow();
  FResultRowValues =
      std::make_unique<TVODRowsetRowValues>(*FResultManager->GetRowsetManager(), FResultTable->Columns(), false);
  FResultRowValues->SetRow(FResultRow.get());
  FResultRowValues->Clear();
  FCompareRow = FResultManager->CreateNewRow();
  FCompareRowValues =
      std::make_unique<TVODRowsetRowValues>(*FResultManager->GetRowsetManager(), FResultTable->Columns(), false);
  FCompareRowValues->SetRow(FCompareRow.get());
  FCompareRowValues->Clear();
  FNextRowID = 0;
}

void TVODQueryManager::FreeResult() {
  FContainsIndex = {};
  FDistinctSeen = {};
  FEmptyPending = false;
  FSpareCursor.reset();
  FResultRowValues.reset();
  FResultRow.reset();
  FCompareRowValues.reset();
  FCompareRow.reset();
  if (FResultManager != nullptr) {
    try {
      FResultManager->Close(true, false, true);
    } catch (...) {
      // Also run from the destructor and on failure paths; a result table
      // that will not close goes with the database's close.
      NoteDroppedError("TVODQueryManager::FreeResult");
    }
  }
  FResultManager.reset();
  FResultTable.reset();
  FResultDatabase.reset();
  FResultTableManager = nullptr;
}

// The copy that always follows empties the table inside its own batch, as
// the system tables are filled: one write of the result's files per run
// instead of two.
void TVODQueryManager::EmptyResult() {
  FContainsIndex = {};
  FDistinctSeen = {};
  FEmptyPending = FResultManager != nullptr;
  FNextRowID = 0;
  FResultCreated = false;
}

void TVODQueryManager::SetRange(int32_t Start, int32_t End) {
  FRangeSet = true;
  FStartRange = std::max<int32_t>(1, Start);
  FEndRange = End;
  if (FShapeKnown) FRangedResult = true;
}

void TVODQueryManager::EvaluateRange() {
  TVODExprToken* Range = FindOption(FTokens, toRANGE);
  if (FRangeSet || Range == nullptr) return;
  TVODContextScope Scope(*FEvaluator, *FContext);
  FEvaluator->Evaluate(Range->Argument(0));
  FStartRange = std::max<int32_t>(1, Range->Argument(0)->Value()->AsInteger());
  FEndRange = -1;
  if (Range->Argument(1) != nullptr) {
    FEvaluator->Evaluate(Range->Argument(1));
    FEndRange = Range->Argument(1)->Value()->AsInteger();
  }
}

bool TVODQueryManager::CheckResult(bool GenerateCursor) {
  FContinuingResult = false;
  // A view read here is brought up to date first: a copied one copies its
  // rows again when its own sources changed, down through the views under
  // it, before its rows are looked at or its counter is added up.
  for (auto& S : FSources)
    if (TVODViewQueryManager* View = ViewQueryOf(*S->Manager)) View->CheckResult();
  if (FShapeKnown) {
    FExecutionPlanCopied = true;
    const bool Forced = FAlwaysExecute || (FAlwaysExecuteOnce && FExecutionCount == 0) ||
                        (GenerateCursor && FAlwaysExecuteCursor);
    // The range may read parameters.
    if (FRangedResult) EvaluateRange();
    if (Forced) {
      if (FLiveResult) {
        SourcesChanged();
      } else {
        EmptyResult();
      }
      return true;
    }
    if (FLiveResult) return SourcesChanged();
    if ((GenerateCursor && !FResultCreated) || (FResultCreated && SourcesChanged())) {
      EmptyResult();
      return true;
    }
    if (FGroupedResult || FOrderedResult || FDistinctResult || FMergedResult || FSingleRowResult ||
        FNoTableResult || !FResultCreated)
      return false;
    if (FLastMaxRows >= FEndRange && (FEndRange != -1 || FLastMaxRows == -1)) return false;
    FContinuingResult = true;
    FExecutionPlanCopied = false;
    return true;
  }

  TVODCatalog& Catalog = Database().Catalog();
  int32_t LiveIndex = -1;
  bool AllPlain = true;
  TVODExprToken* List = Slot(FTokens, query_slot::SelectList);
  // A subquery keeps a live result to plain columns: its rows are read
  // through a cursor of its own, which sees only the table's columns. A
  // view's query (a derived table's too) shows its expression items as
  // computed columns, where the catalog numbered them for the queries over
  // the view.
  const bool ViewQuery = dynamic_cast<TVODViewQueryManager*>(this) != nullptr;
  const bool ComputedLive = FSources.size() == 1 && (ViewQuery || (FTokens->TokenOperator != toCORRELATED &&
                                                                   FTokens->TokenOperator != toUNCORRELATED &&
                                                                   FTokens->TokenOperator != toDERIVED));
  for (int32_t i = 0; i < Count(List); ++i) {
    TVODExprToken* Item = List->Argument(i);
    if (IsPlainColumnItem(Item)) continue;
    if (!ComputedLive || !ExprComputesFromRow(Item->Argument(0), FSources[0]->Ref)) AllPlain = false;
  }
  // A live result stands on a table or on a view (whose cursor carries the
  // view's own rows). What the catalog calls live decides how the columns
  // of a query over a view were numbered, so a view query follows it.
  FLiveResult = WantLiveResult && AllPlain && FSources.size() == 1 && LiveSource(*FSources[0]->Manager) &&
                Catalog.ReturnsLiveResult(*FTokens, LiveIndex);
  FLiveIndex = LiveIndex;
  FLiveOrderedResult = FLiveResult && TVODCatalog::ReturnsOrderedResult(*FTokens);
  FParamsResult = TVODCatalog::ReturnsParamsResult(*FTokens);
  if (!FLiveResult) {
    FNoTableResult = TVODCatalog::ReturnsNoTableResult(*FTokens);
    FSingleRowResult = TVODCatalog::ReturnsSingleRowResult(*FTokens);
    if (FNoTableResult) {
      FDistinctResult = FGroupedResult = FOrderedResult = false;
    } else if (!FSingleRowResult) {
      FDistinctResult = TVODCatalog::ReturnsDistinctResult(*FTokens);
      FGroupedResult = TVODCatalog::ReturnsGroupedResult(*FTokens);
      FOrderedResult = TVODCatalog::ReturnsOrderedResult(*FTokens);
    }
    FMergedResult = TVODCatalog::ReturnsMergedResult(*FTokens);
    FMergedInputResult = TVODCatalog::ReturnsMergedInputResult(*FTokens);
  }
  FRangedResult = FRangeSet || FindOption(FTokens, toRANGE) != nullptr;
  if (FRangedResult) EvaluateRange();
  if (FLiveResult) {
    FResultTableManager = FSources[0]->Manager;
  } else {
    CreateResult();
  }
  FShapeKnown = true;
  return true;
}

// ----------------------------------------------------------------- the copy

namespace {

// A table condition whose filter is built the same whatever the values of
// its parameters: comparisons of a plain column with a parameter or a
// constant, joined by AND and OR. Anything else (LIKE and CONTAINS patterns,
// a part without a column, which the optimizer evaluates, functions,
// subqueries) may be optimized by the values it meets.
bool ValueBlindCondition(const TVODExprToken* T, std::vector<int32_t>& Types) {
  if (T == nullptr) return false;
  if (T->TokenType == ttBINARY && (T->TokenOperator == toAND || T->TokenOperator == toOR))
    return ValueBlindCondition(T->LeftToken(), Types) && ValueBlindCondition(T->RightToken(), Types);
  if (T->TokenType != ttBINARY || !IsComparisonOp(T->TokenOperator)) return false;
  const TVODExprToken* Column = T->LeftToken();
  const TVODExprToken* Value = T->RightToken();
  if (Column == nullptr || Value == nullptr) return false;
  if (Column->TokenType != ttCOLUMNREF) std::swap(Column, Value);
  if (Column->TokenType != ttCOLUMNREF) return false;
  if (Value->TokenType == ttCONST) return true;
  if (Value->TokenType != ttDYNPARAMREF && Value->TokenType != ttPARAMREF) return false;
  Types.push_back(Value->Value() != nullptr ? Value->Value()->DataType() : -1);
  return true;
}

}  // namespace

// Whether the source's filters of the last run may serve this one as they
// stand: one table and no join, no plan asked for, and conditions that are
// built without regard to their values (ValueBlindCondition) and whose
// parameters have the types they had. Their rows are found again with the
// new values when they are activated; a changed table definition cannot
// meet a prepared query, which holds the table open (ALTER and REINDEX need
// it to themselves). Types is what the filters are then built for.
bool TVODQueryManager::KeptFilters(std::vector<int32_t>& Types) {
  Types.clear();
  if (FSources.size() != 1 || FGenerateExecutionPlan || FLevels.size() > 1) return false;
  TSource& S = *FSources[0];
  TVODExprToken* Conditions = Slot(S.Ref, table_slot::Conditions);
  bool Blind = Count(Conditions) > 0;
  for (int32_t i = 0; i < Count(Conditions) && Blind; ++i) Blind = ValueBlindCondition(Conditions->Argument(i), Types);
  if (!Blind) Types.assign(1, -2);
  return Blind && static_cast<int32_t>(S.Filters.size()) == Count(Conditions) && Types == S.FilterTypes;
}

// A look-up by an index needs no more of its cursor than the rows of its
// one filter: building the cursor's filter bitmap from it and stepping the
// cursor over that was a tenth of a prepared look-up run again. Only the
// one table of a plain walk (no grouping or single-row answer reads the
// cursor's rows or counts), no plan, and a plain cursor with nothing else
// that filters it: its only filter answered whole by an index. The
// cursor's filter bitmap then stands as the last run left it until the
// next run activates its filters again; nothing but the walk reads it.
TVODQueryFilter* TVODQueryManager::DirectFilter(TSource& S) {
  if (FSources.size() != 1 || FDeclaredLevels.size() != 1 || FGenerateExecutionPlan || FGroupedResult ||
      FSingleRowResult || FNoTableResult || S.Filters.size() != 1)
    return nullptr;
  TVODQueryFilter* F = S.Filters[0];
  TVODLocalCursor& C = *S.Cursor;
  if (F->OptimizeType() != 2 || F->Dependencies() || typeid(C) != typeid(TVODLocalCursor) ||
      C.FilterLayerCount() != 1 || C.Static() || C.OnFilterRow || C.FilterRow() != nullptr)
    return nullptr;
  TVODFilterLayer& Top = C.TopLayer();
  if (Top.UserFilters->Active() || Top.ActiveIndex >= 0 || Top.SeqRange || Top.QueryFilters->Count() != 1)
    return nullptr;
  return F;
}

void TVODQueryManager::SetupSources() {
  FEncryptedResult = false;
  // The filters are built from the row count and index pages this session
  // last read, and a table kept open between runs reads them again only
  // when asked: what other sessions and processes changed since the last
  // run is read before the filters are. A table read through its own
  // cursor was checked when the cursor's read hold began (the check below
  // then asks nothing more); other sources take a read lock for the check,
  // given back here unless it was held already.
  for (auto& S : FSources) {
    if (auto* Table = dynamic_cast<TVODTableManager*>(S->Manager)) {
      Table->CheckForChanges();
      continue;
    }
    const bool Held = S->Manager->LockState().Contains(lsReadLocked);
    S->Manager->CheckForChanges(false);
    if (!Held) S->Manager->UnlockObject(ltRead);
  }
  for (TLevel& L : FLevels) {
    if (L.JoinFilter != nullptr) FSources[static_cast<size_t>(L.Source)]->Cursor->DropQueryFilter(L.JoinFilter->Handle());
    L.JoinFilter = nullptr;
  }
  // Until the walk stands on rows, a join condition built into a filter
  // reads the other tables' columns as NULL.
  for (auto& S : FSources) S->Value->Row = S->NullValues.get();
  std::vector<int32_t>& FilterTypes = FFilterTypesScratch;
  const bool Kept = KeptFilters(FilterTypes);
  for (auto& S : FSources) {
    if (!Kept) {
      for (TVODQueryFilter* F : S->Filters) S->Cursor->DropQueryFilter(F->Handle());
      S->Filters.clear();
      S->FilterTypes.clear();
    }
    if (S->Manager->GetEncrypted()) FEncryptedResult = true;
    if (FGenerateExecutionPlan)
      AddToPlan(DisplayName(*S->Ref) + u": " + IntToText(S->Cursor->RowCount()) + u" rows");
  }
  if (FGenerateExecutionPlan && !FSources.empty()) {
    AddToPlan(u"");
    AddToPlan(u"Result Set");
    AddToPlan(Rule(u'-', 10));
    AddToPlan(u"");
    AddToPlan(u"The result set was insensitive and read-only");
    AddToPlan(FSingleRowResult ? u"The result set consisted of one row" : u"The result set consisted of zero or more rows");
    AddToPlan(u"");
  }
  const std::vector<TVODExprToken*> Where = Conditions(Slot(FTokens, query_slot::Where));
  bool HasConditions = !Where.empty();
  for (auto& S : FSources)
    if (Count(Slot(S->Ref, table_slot::Conditions)) > 0) HasConditions = true;
  if (HasConditions && FGenerateExecutionPlan) {
    AddToPlan(u"Filtering");
    AddToPlan(Rule(u'-', 9));
    AddToPlan(u"");
  }
  const bool Costs = FindOption(FTokens, toJOINOPTIMIZECOSTS) != nullptr;
  for (auto& S : FSources) {
    TVODExprToken* Conditions = Slot(S->Ref, table_slot::Conditions);
    if (!Kept) {
      for (int32_t i = 0; i < Count(Conditions); ++i)
        S->Filters.push_back(
            S->Cursor->CreateQueryFilter(*FContext, Conditions->Argument(i), false, false, Costs, S->Ref, false));
      if (FSources.size() == 1) S->FilterTypes = FilterTypes;
    } else {
      // Each goes back to what a new filter is, without rows, so that no
      // row of the last run's values stays in its bitmap.
      for (TVODQueryFilter* F : S->Filters) F->SetActive(false);
    }
    // Activating a kept filter evaluates it again, with this run's values
    // and the table as it is now.
    S->Direct = DirectFilter(*S);
    if (S->Direct != nullptr) {
      TVODLocalCursor& C = *S->Cursor;
      C.SynchronizeChanges(false);
      S->Direct->SetActive(true);
      C.UpdateActiveFilters();
      const int32_t Bits = C.TableManager().GetPhysicalRowCount();
      C.FilterBitmap().SetBitCount(Bits);
      C.TopLayer().QueryFilters->Evaluate(S->Direct, Bits, C.TopLayer().ActiveIndex);
      continue;
    }
    for (TVODQueryFilter* F : S->Filters) {
      S->Cursor->ActivateQueryFilter(F->Handle());
      if (FGenerateExecutionPlan) {
        AddToPlan(FormatEngineText(u"The following filter condition was applied to the %s table:",
                                   {DisplayName(*S->Ref)}));
        AddToPlan(u"");
        AddToPlan(FilterPlan(*F, Costs));
        AddToPlan(u"");
      }
    }
  }
  if (FGenerateExecutionPlan) {
    for (TVODExprToken* W : Where) {
      AddToPlan(u"The following filter condition was applied to the result set rows as they were generated:");
      AddToPlan(u"");
      AddToPlan(BuildSQL(W, false));
      AddToPlan(u"");
    }
  }
  const bool NoOptimize = FindOption(FTokens, toNOJOINOPTIMIZE) != nullptr;
  FLevels = FDeclaredLevels;
  IndexGroups();
  // Only a plan lists the joins as declared.
  std::vector<TLevel> Declared;
  if (FSources.size() > 1 && FGenerateExecutionPlan) Declared = FLevels;
  FFinalWhere = FWhere;
  const bool Reordered = FSources.size() > 1 && !NoOptimize && (OrderWhereJoins(Costs) || ReorderJoins());
  for (TLevel& L : FLevels) {
    if (L.From < 0 || L.Condition == nullptr) continue;
    TSource& S = *FSources[static_cast<size_t>(L.Source)];
    TVODQueryFilter* F = S.Cursor->CreateQueryFilter(*FContext, L.Condition, false, false, Costs, S.Ref, false);
    if (F->OptimizeType() == 0) {
      // Without an index the condition is as cheap to test row by row.
      S.Cursor->DropQueryFilter(F->Handle());
      continue;
    }
    F->SetActive(true);
    S.Cursor->UpdateActiveFilters();
    L.JoinFilter = F;
    L.LookUp = false;
    L.KeyLookUp = false;
    L.Others.clear();
    TVODLocalCursor& C = *S.Cursor;
    if (F->OptimizeType() == 2 && typeid(C) == typeid(TVODLocalCursor) && C.FilterLayerCount() == 1 &&
        !C.TopLayer().UserFilters->Active() && C.TopLayer().ActiveIndex < 0 && !C.TopLayer().SeqRange) {
      L.LookUp = true;
      TVODLocalFilters& List = *C.TopLayer().QueryFilters;
      for (int32_t i = 0; i < List.Count(); ++i)
        if (List.Filters(i) != F && List.Filters(i)->Active()) L.Others.push_back(List.Filters(i));
      const TVODExprToken* Root = F->Expr().Tokens();
      L.MemoKey = nullptr;
      L.KeyLookUp = Root != nullptr && Root->TokenType == ttBINARY && Root->TokenOperator == toEQ &&
                    Root->OptimizeType != 0 && Root->OptimizeNumber >= 0 && Root->ContainsColumnRef() &&
                    Root->LeftToken() != nullptr && Root->RightToken() != nullptr &&
                    Root->RightToken()->TokenType != ttROWVALUE && C.TableManager().GetIndexManager() != nullptr;
      if (L.KeyLookUp && Root->PartialLength == 0) L.MemoKey = Root->RightToken();
      L.KeyLookUp = L.KeyLookUp && KeyLookUpsFromIndex;
    }
  }
  if (FSources.size() > 1 && FGenerateExecutionPlan) {
    std::vector<TLevel> Chosen = FLevels;
    FLevels = Declared;
    auto Listing = [&] {
      AddToPlan(FormatEngineText(u"The driver table was the %s table",
                                 {DisplayName(*FSources[static_cast<size_t>(FLevels[0].Source)]->Ref)}));
      for (const TLevel& L : FLevels) {
        if (L.From < 0 || L.Kind == toCROSSJOIN) continue;
        const char16_t* Kind = L.Kind == toLEFTOUTERJOIN || L.Kind == toRIGHTOUTERJOIN ? u"left outer join"
                                                                                     : u"inner join";
        AddToPlan(u"");
        AddToPlan(FormatEngineText(u"The %s table was joined to the %s table with the %s expression:",
                                   {DisplayName(*FSources[static_cast<size_t>(L.From)]->Ref),
                                    DisplayName(*FSources[static_cast<size_t>(L.Source)]->Ref), Kind}));
        AddToPlan(u"");
        AddToPlan(BuildSQL(L.Condition, false));
      }
    };
    AddToPlan(u"Joins");
    AddToPlan(Rule(u'-', 5));
    AddToPlan(u"");
    Listing();
    AddToPlan(u"");
    if (NoOptimize) {
      AddToPlan(u"The NOJOINOPTIMIZE clause was used and the optimizer left the joins in their declared order");
      AddToPlan(u"");
    } else {
      AddToPlan(u"The optimizer attempted to re-order the joins to a more optimal order");
      AddToPlan(u"");
      if (Reordered) {
        AddToPlan(u"The optimizer successfully re-ordered the joins into this more optimal order:");
        AddToPlan(u"");
        FLevels = Chosen;
        Listing();
        AddToPlan(u"");
      } else {
        AddToPlan(u"The joins were already in the most optimal order");
        AddToPlan(u"");
      }
    }
    FLevels = Chosen;
    for (const TLevel& L : FLevels) {
      if (L.From < 0 || L.Kind == toCROSSJOIN) continue;
      AddToPlan(FormatEngineText(u"The following join condition was applied to the %s table:",
                                 {DisplayName(*FSources[static_cast<size_t>(L.Source)]->Ref)}));
      AddToPlan(u"");
      AddToPlan(L.JoinFilter != nullptr ? FilterPlan(*L.JoinFilter, Costs) : BuildSQL(L.Condition, false));
      AddToPlan(u"");
    }
  }
}

namespace {

// A value as the key of a look-up's memo: integers and text only, whose
// text names the value exactly. Another spelling of an equal key (a case
// of its letters, say) only misses the memo and is searched for again.
bool MemoKeyText(TVODValue& V, std::u16string& Key) {
  if (V.Null()) return false;
  switch (V.DataType()) {
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt: {
      char Digits[24];
      const char* End = std::to_chars(Digits, Digits + sizeof Digits, V.AsLargeInt()).ptr;
      Key.assign(1, u'#');
      Key.append(static_cast<const char*>(Digits), End);
      return true;
    }
    case kTypeChar: {
      // The stored characters where the value hands them out (equal units
      // are an equal value); its text otherwise.
      Key.assign(1, u'\'');
      int32_t Count = 0;
      const char16_t* Units = V.GetRawUnicodeBuffer(Count);
      if (Units != nullptr)
        Key.append(Units, static_cast<size_t>(std::max(Count, 0)));
      else
        Key.append(V.AsString());
      return true;
    }
    default: return false;
  }
}

}  // namespace

// A row of the walk's first table, of Total: the share of them seen is
// the progress the session is told.
void TVODQueryManager::CountDriverRow(int32_t Total) {
  ++FDriverRowsSeen;
  FDriverRowsTotal = Total;
}

// A row the walk stands on, at any level: every few hundred of them the
// session is told the progress, and a handler that says stop ends the run.
// Counting the rows of every level (not only the driver's) keeps a join
// whose driver rows each lead to many others as quick to stop as a scan.
bool TVODQueryManager::WalkProgress() {
  if (FProgress.Row([this] {
        return static_cast<int32_t>(static_cast<int64_t>(FDriverRowsSeen) * 100 / std::max(1, FDriverRowsTotal));
      }))
    return true;
  FStopped = true;
  return false;
}

bool TVODQueryManager::Walk(size_t Level) {
  if (FStopScan || FStopped) return false;
  // The end of an outer group: its rows count only where its join
  // condition holds (not for the NULL rows standing in for no match).
  for (int32_t Start : FGroupEnds[Level]) {
    if (Start == FNullGroup) continue;
    if (!ConditionTrue(FLevels[static_cast<size_t>(Start)].GroupCondition)) return true;
  }
  for (int32_t Start : FGroupEnds[Level])
    if (Start != FNullGroup) FGroupHit[static_cast<size_t>(Start)] = true;
  if (Level == FLevels.size()) {
    ++FRowsVisited;
    if (FRowsVisited % 65536 == 0) FResultManager->FlushBatchUpdate();
    for (TVODExprToken* W : FFinalWhere)
      if (!ConditionTrue(W)) return true;
    HandleRow();
    return !FStopScan;
  }
  const TLevel& L = FLevels[Level];
  TSource& S = *FSources[static_cast<size_t>(L.Source)];
  TVODLocalCursor& C = *S.Cursor;
  if (L.GroupSize > 0) FGroupHit[Level] = false;
  // The row the cursor stands on joins the tables before it; false ends
  // the walk.
  auto Visit = [&] {
    if (!WalkProgress()) return false;
    if (S.ViewRow != nullptr) {
      S.ViewRow->SetRow(&C.RowsetNavigator().Row());
      S.ViewRow->Reset();
      S.Value->Row = S.ViewRow.get();
    } else {
      S.Value->Row = &C.RowsetNavigator().RowValues();
    }
    if (!ConditionTrue(L.Condition)) return true;
    for (TVODExprToken* Check : L.Checks)
      if (!ConditionTrue(Check)) return true;
    return Walk(Level + 1);
  };
  // A look-up's key met before in this run gives the rows found then: the
  // tables are held for reading through the walk, so they are the same.
  std::vector<int32_t> Fresh;
  std::vector<int32_t>* Rows = &Fresh;
  bool KeyKnown = false;
  if (L.LookUp && L.MemoKey != nullptr && L.GroupSize == 0 && !L.Outer && Level < FLookUpMemo.size()) {
    KeyKnown = true;
    // The key's text is made in the manager's buffer and copied only for a
    // key not met before: a key met again makes no string.
    if (MemoKeyText(*static_cast<TVODExprFilter*>(L.JoinFilter)->EvaluateInContext(L.MemoKey), FMemoText)) {
      auto& Memo = FLookUpMemo[Level];
      if (auto It = Memo.find(FMemoText); It != Memo.end()) {
        for (int32_t Row : It->second)
          if (C.StandOnRow(Row) && !Visit()) return false;
        return true;
      }
      Rows = &Memo.try_emplace(FMemoText).first->second;
    }
  }
  if (L.JoinFilter != nullptr) {
    TVODFilterLayer& Top = C.TopLayer();
    const int32_t Bits = C.TableManager().GetPhysicalRowCount();
    C.FilterBitmap().SetBitCount(Bits);
    if (L.KeyLookUp) {
      auto& Filter = static_cast<TVODExprFilter&>(*L.JoinFilter);
      TVODExprToken* Root = Filter.Expr().Tokens();
      if (!KeyKnown) Filter.EvaluateInContext(Root->RightToken());
      if (Bits > 0) Filter.GetIndexNavigator(Root->OptimizeNumber).CollectEqualRows(Root, Bits, *Rows);
      if (!L.Others.empty())
        std::erase_if(*Rows, [&](int32_t Row) {
          for (TVODLocalFilter* F : L.Others)
            if (!F->Bitmap().BitSet(Row)) return true;
          return false;
        });
      for (int32_t Row : *Rows)
        if (C.StandOnRow(Row) && !Visit()) return false;
    } else if (L.LookUp) {
      Top.QueryFilters->Evaluate(L.JoinFilter, Bits, Top.ActiveIndex);
      TVODSparseBitmap& Found = L.JoinFilter->Bitmap();
      for (int32_t Row = 0; Found.NextBitSet(Row);) {
        bool Kept = true;
        for (TVODLocalFilter* F : L.Others)
          if (!F->Bitmap().BitSet(Row)) {
            Kept = false;
            break;
          }
        if (Kept) Rows->push_back(Row);
      }
      for (int32_t Row : *Rows)
        if (C.StandOnRow(Row) && !Visit()) return false;
    } else {
      Top.QueryFilters->Evaluate(L.JoinFilter, Bits, Top.ActiveIndex);
      C.BuildFilterBitmap();
    }
  }
  if (S.Direct != nullptr && Level == 0) {
    // The list is the manager's, lent for the walk: a look-up run again
    // makes none of its own.
    std::vector<int32_t> Found;
    Found.swap(FDirectRows);
    Found.clear();
    TFinallyRun GiveBack{[&] { FDirectRows.swap(Found); }};
    TVODSparseBitmap& Bits = S.Direct->Bitmap();
    for (int32_t Row = 0; Bits.NextBitSet(Row);) Found.push_back(Row);
    const int32_t Total = std::max<int32_t>(1, static_cast<int32_t>(Found.size()));
    for (int32_t Row : Found) {
      if (!C.StandOnRow(Row)) continue;
      CountDriverRow(Total);
      if (!Visit()) return false;
    }
  } else if (!L.LookUp) {
    const int32_t Total = Level == 0 ? std::max(1, C.RowCount()) : 1;
    // The walk reads the rows in order and changes none of them.
    TVODRowsetNavigator& Rows = C.RowsetNavigator();
    const bool Scanning = Rows.SequentialScan();
    Rows.SetSequentialScan(true);
    TFinallyRun EndScan{[&] { Rows.SetSequentialScan(Scanning); }};
    for (C.First(); !C.EoF(); C.Next()) {
      if (C.RowsetNavigator().Row().Status() != 0) continue;
      if (Level == 0) CountDriverRow(Total);
      if (!Visit()) return false;
    }
  }
  if (L.GroupSize > 0) {
    if (FGroupHit[Level]) return true;
    const size_t End = Level + static_cast<size_t>(L.GroupSize);
    for (size_t k = Level; k < End; ++k) {
      TSource& G = *FSources[static_cast<size_t>(FLevels[k].Source)];
      G.Value->Row = G.NullValues.get();
    }
    const int32_t Outer = FNullGroup;
    FNullGroup = static_cast<int32_t>(Level);
    TFinallyRun Restore{[&] { FNullGroup = Outer; }};
    return Walk(End);
  }
  return true;
}

void TVODQueryManager::FillResultRow(bool SelectRefsToo) {
  // The items are sorted once per prepared tree: walking each item's tree
  // for select column references at every row showed in one-row look-ups.
  if (!FRowItemsKnown) {
    for (auto& Items : FRowItems) Items.clear();
    FRowCopies.clear();
    TVODExprToken* List = Slot(FTokens, query_slot::SelectList);
    for (int32_t i = 0; i < Count(List); ++i) {
      TVODExprToken* Item = List->Argument(i);
      FRowItems[RefersToSelectColumns(Item) ? 1 : 0].push_back(Item);
    }
    for (TVODExprToken* Item : FRowItems[0]) {
      TRowCopy C;
      C.Item = Item;
      const TVODExprToken* E = Item->Argument(0);
      if (E->TokenType == ttCOLUMNREF && E->Position >= 0 && E->SourceToken != nullptr &&
          E->SourceToken->TokenType == ttTABLEREF)
        for (auto& S : FSources)
          if (S->Ref == E->SourceToken && S->Value == E->SourceToken->Value()) C.Source = S->Value;
      FRowCopies.push_back(C);
    }
    FRowItemsKnown = FPrepared;
  }
  // A column reads the walk's row only while no other row is current (see
  // TVODColumnReferenceValue).
  const bool WalkRow =
      CopyColumnBytes && FEvaluator->Context() != nullptr && FEvaluator->Context()->CurrentRowValues == nullptr;
  for (TRowCopy& C : FRowCopies) {
    if (WalkRow && C.Source != nullptr && CopyRowBytes(C)) continue;
    TVODExprToken* E = C.Item->Argument(0);
    FEvaluator->Evaluate(E);
    FResultRowValues->Items(C.Item->Position + 1)->Assign(*E->Value());
  }
  if (!SelectRefsToo) return;
  for (TVODExprToken* Item : FRowItems[1]) {
    TVODExprToken* E = Item->Argument(0);
    FEvaluator->Evaluate(E);
    FResultRowValues->Items(Item->Position + 1)->Assign(*E->Value());
  }
}

// A copy is possible where both values are stored row values of columns
// alike in type, sub-type, length, scale and stored size, in the same
// character set and code page, and neither is a BLOB nor computed.
void TVODQueryManager::ResolveRowCopy(TRowCopy& C, TVODRowValues& Row) {
  C.Row = &Row;
  C.Into = FResultRowValues.get();
  C.Raw = false;
  const int32_t Position = C.Item->Argument(0)->Position;
  const int32_t To = C.Item->Position + 1;
  if (Position >= Row.Count() || To < 1 || To >= FResultRowValues->Count()) return;
  TVODValue* From = Row.Items(Position);
  TVODValue* Into = FResultRowValues->Items(To);
  if (From == nullptr || Into == nullptr || typeid(*From) != typeid(TVODStaticRowValue) ||
      typeid(*Into) != typeid(TVODStaticRowValue))
    return;
  const TVODColumn& A = static_cast<TVODRowValue*>(From)->Column();
  const TVODColumn& B = static_cast<TVODRowValue*>(Into)->Column();
  const int32_t Type = A.DataType();
  if (Type != B.DataType() || A.SubType() != B.SubType() || A.Length() != B.Length() || A.Scale() != B.Scale() ||
      A.RowsetSize() != B.RowsetSize() || IsLob(Type) || A.Computed() || B.Computed() ||
      From->CharacterSet() != Into->CharacterSet() || From->CodePage() != Into->CodePage())
    return;
  // Byte strings and the text of an ANSI database (its code page's bytes)
  // are left to Assign.
  if (Type == kTypeByte || (Type == kTypeChar && IsAnsi(From->CharacterSet()))) return;
  C.Variable = Type == kTypeChar && A.SubType() == kSubTypeVariable;
  C.Target = static_cast<TVODRowValue*>(Into);
  C.From = A.RowOffset();
  C.To = B.RowOffset();
  C.Span = A.RowsetSize();
  C.Length = A.Length();
  C.Raw = C.From >= 0 && C.To >= 0 && C.Span >= 1 &&
          (!C.Variable || C.Span >= 3 + C.Length * static_cast<int32_t>(sizeof(char16_t)));
}

// The bytes Assign would write into the cleared result row: nothing but
// the flag for NULL, else the value as the source row holds it (a variable
// text as its count, never more than the column holds, and those units).
bool TVODQueryManager::CopyRowBytes(TRowCopy& C) {
  TVODRowValues* Row = C.Source->Row;
  if (Row == nullptr) return false;
  if (Row != C.Row || FResultRowValues.get() != C.Into) ResolveRowCopy(C, *Row);
  if (!C.Raw) return false;
  TVODMemoryStream* FromBuffer = Row->BufferStream();
  TVODMemoryStream* IntoBuffer = FResultRowValues->BufferStream();
  if (FromBuffer == nullptr || IntoBuffer == nullptr || int64_t{C.From} + C.Span > FromBuffer->Size() ||
      int64_t{C.To} + C.Span > IntoBuffer->Size())
    return false;
  const uint8_t* From = FromBuffer->Memory() + C.From;
  uint8_t* Into = IntoBuffer->Memory() + C.To;
  if (From[0] == 0) {
    std::memset(Into, 0, static_cast<size_t>(C.Span));
  } else if (C.Variable) {
    uint16_t Units = 0;
    std::memcpy(&Units, From + 1, 2);
    Units = static_cast<uint16_t>(std::min<int32_t>(Units, C.Length));
    Into[0] = 1;
    std::memcpy(Into + 1, &Units, 2);
    std::memcpy(Into + 3, From + 3, static_cast<size_t>(Units) * sizeof(char16_t));
  } else {
    std::memcpy(Into, From, static_cast<size_t>(C.Span));
    Into[0] = 1;
  }
  C.Target->SetModified(true);
  return true;
}

// The table's row road reads the stored row's old keys through its own
// navigator, so the row is made current there first.
void TVODQueryManager::ChangeResultRow(bool Delete, TVODRowValues& Values, int32_t RowNumber) {
  int32_t Counter = 0;
  FDistinctSeen.Images.clear();

  FResultManager->GotoRowNumber(RowNumber);
  if (Delete)
    FResultManager->DeleteRow(Values, RowNumber, Counter);
  else
    FResultManager->UpdateRow(Values, RowNumber, Counter);
}

void TVODQueryManager::InsertResultRow() {
  int32_t Number = 0, Version = 0, Counter = 0;
  FResultRowValues->Items(0)->SetAsInteger(++FNextRowID);
  FResultManager->InsertRow(*FResultRowValues, Number, Version, Counter, true);
}

// The distinct key holds at most 128 columns: beyond that, the rows that
// share the key are compared with the new one column by column.
bool TVODQueryManager::IsNewDistinctRow() {
  if (FDistinctSeen.Index == -2) FDistinctSeen.Index = IndexNumber(*FResultTable, u"__Distinct");
  const int32_t Distinct = FDistinctSeen.Index;
  if (Distinct < 0) return true;
  // A BLOB column's bytes are where its value is stored, not the value.
  TVODColumns& Columns = FResultTable->Columns();
  bool Images = Columns.Count() > 1;
  for (int32_t c = 1; c < Columns.Count() && Images; ++c) Images = !IsLob(Columns.Column(c)->DataType());
  std::string Image;
  if (Images) {
    TVODMemoryStream& Row = FResultRow->BufferStream();
    const int64_t From = Columns.Column(1)->RowOffset();
    if (From > 0 && From < Row.Size()) {
      Image.assign(reinterpret_cast<const char*>(Row.Memory()) + From, static_cast<size_t>(Row.Size() - From));
      if (FDistinctSeen.Images.count(Image) > 0) return false;
    } else {
      Images = false;
    }
  }
  // The bytes of the rows met so far are kept up to the number of groups
  // a grouped run holds in memory.
  auto Seen = [&] {
    if (Images && FDistinctSeen.Images.size() < GroupsHeldInMemory) FDistinctSeen.Images.insert(std::move(Image));
  };
  const int32_t Items = Count(Slot(FTokens, query_slot::SelectList));
  if (!FResultManager->SearchIndexRow(*FCompareRow, *FResultRowValues, Items > kMaxDistinctKeyColumns, Distinct)) {
    Seen();
    return true;
  }
  if (Items <= kMaxDistinctKeyColumns) {
    Seen();
    return false;
  }
  auto Equal = [&](int32_t Last) {
    for (int32_t c = 1; c < Columns.Count() && c <= Last; ++c) {
      if (Columns.Column(c)->Hidden()) continue;
      TVODValue* A = FResultRowValues->Items(c);
      TVODValue* B = FCompareRowValues->Items(c);
      if (A->Null() != B->Null() || (!A->Null() && A->Compare(*B, 0, false, 0) != 0)) return false;
    }
    return true;
  };
  TVODIndexNavigator& Navigator = FResultManager->IndexNavigator(Distinct);
  for (;;) {
    if (FCompareRow->Status() == 0 && Equal(INT32_MAX)) return false;
    bool FoundChanges = false;
    Navigator.Next(FoundChanges);
    if (Navigator.EoF() || !FResultManager->GetRowByNumber(Navigator.RowNumber(), *FCompareRow)) return true;
    if (!Equal(kMaxDistinctKeyColumns)) return true;
  }
}

void TVODQueryManager::EvaluateGroupKey() {
  FResultRowValues->Clear();
  TVODExprToken* Group = Slot(FTokens, query_slot::GroupBy);
  for (int32_t i = 0; i < Count(Group); ++i) {
    TVODExprToken* G = Group->Argument(i);
    TVODExprToken* Item = G->TokenType == ttSELECTCOLUMNREF ? G->SourceToken : nullptr;
    if (Item == nullptr || Item->TokenType != ttSELECTCOLUMN) continue;
    FEvaluator->Evaluate(Item->Argument(0));
    FResultRowValues->Items(Item->Position + 1)->Assign(*Item->Argument(0)->Value());
  }
}

void TVODQueryManager::HandleRow() {
  if (FGroupedResult) {
    if (FResultIndex < 0) FResultIndex = IndexNumber(*FResultTable, u"__GroupBy");
    if (FGroupAggregates != nullptr && FGroups != nullptr && !FGroups->Full()) {
      // A row whose key bytes were met before is in that group; any other
      // finds its group by its key values.
      size_t Index = 0;
      FGroupAggregates->BeginRow();
      std::string_view Image;
      const bool Imaged = FGroupAggregates->KeyImage(Image);
      const bool Found = Imaged && FGroups->FindImage(Image, Index);
      if (!Found) {
        EvaluateGroupKey();
        bool Created = false;
        Index = FGroups->FindIndex(*FResultRowValues, Created);
        if (Created) FGroups->Row(Index).Items(0)->SetAsInteger(++FNextRowID);
        if (Imaged)
          FGroups->NoteImage(Image, Index);
        else
          FGroups->ForgetImage(Index);
      }
      FGroupAggregates->AddRow(Index, FGroups->Row(Index), !Found);
      return;
    }
    EvaluateGroupKey();
    if (FGroups != nullptr && FGroups->Full()) {
      // Too many groups to hold: the rest goes through the table.
      if (FGroupAggregates != nullptr) FGroupAggregates->StoreAll(*FGroups);
      FGroupAggregates.reset();
      FGroups->WriteAll();
      FGroups.reset();
    }
    if (FGroups != nullptr) {
      bool Created = false;
      TVODRowsetRowValues& Row = FGroups->Find(*FResultRowValues, Created);
      if (Created) Row.Items(0)->SetAsInteger(++FNextRowID);
      // The aggregates add into the row of the context's result values.
      TVODEvaluatorContext& Context = *FEvaluator->Context();
      Context.ResultRowValues = &Row;
      TFinallyRun Back{[&] { Context.ResultRowValues = FResultRowValues.get(); }};
      for (TVODExprToken* Item : FWalkItems) {
        TVODExprToken* E = Item->Argument(0);
        FEvaluator->Evaluate(E);
        if (!IsAggregate(E)) Row.Items(Item->Position + 1)->Assign(*E->Value());
      }
      return;
    }
    const bool Found = FResultManager->SearchIndexRow(*FResultRow, *FResultRowValues, true, FResultIndex);
    if (!Found) FResultRowValues->Items(0)->SetAsInteger(FNextRowID + 1);
    for (TVODExprToken* Item : FWalkItems) {
      TVODExprToken* E = Item->Argument(0);
      FEvaluator->Evaluate(E);
      if (!IsAggregate(E)) FResultRowValues->Items(Item->Position + 1)->Assign(*E->Value());
    }

    if (Found) {
      ChangeResultRow(false, *FResultRowValues, FResultManager->IndexNavigator(FResultIndex).RowNumber());
    } else {
      int32_t Number = 0, Version = 0, Counter = 0;
      ++FNextRowID;
      FResultManager->InsertRow(*FResultRowValues, Number, Version, Counter, true);
    }
    return;
  }
  if (FSingleRowResult) {
    // The row's identifier is written at its first row; nothing else in
    // the walk writes that column.
    if (!FSingleRowHasRows) FResultRowValues->Items(0)->SetAsInteger(1);
    FSingleRowHasRows = true;
    if (FGroupAggregates != nullptr) {
      FGroupAggregates->BeginRow();
      FGroupAggregates->AddRow(0, *FResultRowValues, true);
      return;
    }
    for (TVODExprToken* Item : FWalkItems) {
      TVODExprToken* E = Item->Argument(0);
      FEvaluator->Evaluate(E);
      if (!IsAggregate(E)) FResultRowValues->Items(Item->Position + 1)->Assign(*E->Value());
    }
    return;
  }
  if (FDistinctResult) {
    FResultIndex = IndexNumber(*FResultTable, u"__Distinct");
    FResultRowValues->Clear();
    FillResultRow(true);
    if (IsNewDistinctRow()) InsertResultRow();
    return;
  }
  if (!FOrderedResult && FEndRange != -1 && FResultManager->GetRowCount() >= FEndRange) {
    FStopScan = true;
    return;
  }
  if (FSkipRows > 0) {
    --FSkipRows;
    return;
  }
  FResultRowValues->Clear();
  FillResultRow(true);
  if (FOverwriteRow) {
    // The row keeps its number and takes the identifier the first row of
    // an emptied table would.
    FOverwriteRow = false;
    FResultRowValues->Items(0)->SetAsInteger(++FNextRowID);
    ChangeResultRow(false, *FResultRowValues, 1);
  } else {
    InsertResultRow();
  }
  if (!FOrderedResult && FEndRange != -1 && FResultManager->GetRowCount() >= FEndRange) FStopScan = true;
}

// A prepared look-up run again mostly finds one row where the last run
// found one: writing it over the old one costs a row update, where
// emptying the table (its row and index files, a fresh index root) and
// inserting cost about twice that. Only the plain shape, which adds rows
// in walk order and nothing else, with no BLOB column (a BLOB's blocks
// follow the row's version) and no range (whose stop counts the rows the
// table holds), over a table holding that one row and no deleted one: the
// table then ends as an emptied and refilled one would, row numbers and
// identifiers alike.
bool TVODQueryManager::OverwritesOneRow() const {
  if (FGroupedResult || FDistinctResult || FSingleRowResult || FNoTableResult || FMergedResult || FRangedResult ||
      FContinuingResult || FEndRange != -1 || FSources.empty())
    return false;
  if (FResultTable->Columns().HasBlobColumns()) return false;
  return FResultManager->GetPhysicalRowCount() == 1 && FResultManager->GetRowCount() == 1;
}

// The result rows in the order the result is read (its index), else in
// row-number order. Taken before any row changes, so a row whose change
// moves its key is not met twice.
std::vector<int32_t> TVODQueryManager::ResultRowOrder() {
  std::vector<int32_t> Numbers;
  if (FResultIndex >= 0 && FResultIndex < FResultManager->IndexNavigatorCount()) {
    TVODIndexNavigator& Navigator = FResultManager->IndexNavigator(FResultIndex);
    bool FoundChanges = false;
    for (Navigator.First(FoundChanges); !Navigator.EoF(); Navigator.Next(FoundChanges))
      Numbers.push_back(Navigator.RowNumber());
    return Numbers;
  }
  const int32_t Last = FResultManager->GetPhysicalRowCount();
  for (int32_t n = 1; n <= Last; ++n) Numbers.push_back(n);
  return Numbers;
}

// Items that read other select columns or a whole group, then HAVING.
// A running sum adds the groups up in the order the result is read, from
// the first group on at every run.
void TVODQueryManager::FinishGroups() {
  TVODExprToken* List = Slot(FTokens, query_slot::SelectList);
  std::vector<TVODExprToken*> Finishing;
  for (int32_t i = 0; i < Count(List); ++i)
    if (IsFinishingItem(List->Argument(i))) Finishing.push_back(List->Argument(i));
  for (TVODExprToken* Item : Finishing)
    if (TVODExprToken* E = Item->Argument(0); IsRunningSum(E) && E->Value() != nullptr) E->Value()->SetNull(true);
  TVODExprToken* Having = Slot(FTokens, query_slot::Having);
  for (const int32_t n : ResultRowOrder()) {
    if (!FResultManager->GetRowByNumber(n, *FResultRow) || FResultRow->Status() != 0) continue;

    if (!Finishing.empty()) {
      for (auto It = Finishing.rbegin(); It != Finishing.rend(); ++It) {
        TVODExprToken* E = (*It)->Argument(0);
        TVODValue* Column = FResultRowValues->Items((*It)->Position + 1);
        const bool WritesColumn = IsAggregate(E) && !IsRunningSum(E);
        if (WritesColumn) Column->SetNull(true);
        FEvaluator->Evaluate(E);
        if (!WritesColumn) Column->Assign(*E->Value());
      }
      ChangeResultRow(false, *FResultRowValues, n);
    }
    bool Keep = true;
    for (TVODExprToken* H : Conditions(Having))
      if (Keep) Keep = ConditionTrue(H);
    if (!Keep) ChangeResultRow(true, *FResultRowValues, n);
  }
}

bool TVODQueryManager::Copy(bool GenerateCursor) {
  (void)GenerateCursor;
  FContainsIndex = {};
  FDistinctSeen = {};
  FResultManager->BeginBatchUpdate();
  const bool Emptying = FEmptyPending;
  FEmptyPending = false;
  FOverwriteRow = false;
  try {
    if (Emptying) {
      FOverwriteRow = OverwritesOneRow();
      if (!FOverwriteRow) FResultManager->Empty(true);
    }
    TVODContextScope Scope(*FEvaluator, *FContext);
    FEvaluator->Context()->ResultRowValues = FResultRowValues.get();
    FEvaluator->Context()->CurrentRowValues = nullptr;
    // The sources are read under their read locks from the filters' first
    // index page to the walk's last row; taking a hold checks the table's
    // files for other sessions' changes.
    for (auto& S : FSources) S->Cursor->BeginReadHold();
    TFinallyRun EndHolds{[&] {
      for (auto& S : FSources) S->Cursor->EndReadHold();
    }};
    {
      // A continued scan writes under the cached notice only what it adds.
      const bool Plan = FGenerateExecutionPlan;
      if (FContinuingResult) FGenerateExecutionPlan = false;
      TFinallyRun Restore{[&] { FGenerateExecutionPlan = Plan; }};
      SetupSources();
    }
    FRowsVisited = 0;
    FDriverRowsSeen = 0;
    FDriverRowsTotal = 1;
    FProgress.Start(FResultDatabase->Session());
    FStopped = false;
    FStopScan = false;
    FSingleRowHasRows = false;
    FResultIndex = -1;
    TVODExprToken* List = Slot(FTokens, query_slot::SelectList);
    if (!FWalkItemsKnown) {
      FWalkItems.clear();
      for (int32_t i = 0; i < Count(List); ++i)
        if (!IsFinishingItem(List->Argument(i))) FWalkItems.push_back(List->Argument(i));
      FWalkItemsKnown = FPrepared;
    }
    // The walk goes over the rows the earlier run kept before it adds any.
    FSkipRows = FContinuingResult ? FResultManager->GetRowCount() : 0;
    if (FNoTableResult) {
      FRowsVisited = 1;
      FResultRowValues->Clear();
      if (FSingleRowResult) {
        HandleRow();
      } else {
        FillResultRow(true);
        InsertResultRow();
      }
    } else if (MinMaxFromIndex()) {
      FSingleRowHasRows = true;
    } else if (CountFromFilters()) {
      // COUNT(*) of one table is the row count of its filtered cursor.
      FResultRowValues->Clear();
      TVODExprToken* Item = List->Argument(0);
      FResultRowValues->Items(Item->Position + 1)->SetAsInteger(FSources[0]->Cursor->RowCount());
      FSingleRowHasRows = true;
    } else {
      if (FSingleRowResult) FResultRowValues->Clear();
      auto PlanAggregates = [&](TVODExprToken* GroupBy) {
        std::vector<TVODGroupAggregates::TSource> Sources;
        for (auto& S : FSources)
          Sources.push_back({S->Ref, S->Value,
                             S->ViewRow != nullptr ? static_cast<TVODRowValues*>(S->ViewRow.get())
                                                   : &S->Cursor->RowsetNavigator().RowValues()});
        FGroupAggregates = TVODGroupAggregates::Plan(*FEvaluator, GroupBy, FWalkItems, Sources);
      };
      // Groups are held in memory only when the result starts empty: a
      // continued run finds its earlier groups in the table.
      if (FGroupedResult && !FContinuingResult && FResultManager->GetRowCount() == 0) {
        FResultIndex = IndexNumber(*FResultTable, u"__GroupBy");
        if (FResultIndex >= 0 && GroupsHeldInMemory > 0) {
          FGroups = std::make_unique<TVODResultGroups>(*FResultManager, FResultIndex, GroupsHeldInMemory);
          if (GroupFromRowBuffers) PlanAggregates(Slot(FTokens, query_slot::GroupBy));
        }
      } else if (FSingleRowResult && !FGroupedResult && !FContinuingResult && GroupFromRowBuffers) {
        // One row's aggregates run over the walk in the same way, as one
        // group with no key.
        PlanAggregates(nullptr);
      }
      // Only a join's levels look rows up.
      if (FLevels.size() > 1) FLookUpMemo.assign(FLevels.size(), {});
      Walk(0);
      FLookUpMemo.clear();
      if (FGroups == nullptr && FGroupAggregates != nullptr) {
        FGroupAggregates->StoreGroup(0, *FResultRowValues);
        FGroupAggregates.reset();
      }
      // A stopped run keeps the groups it reached, as the table would.
      if (FGroups != nullptr) {
        if (FGroupAggregates != nullptr) FGroupAggregates->StoreAll(*FGroups);
        FGroupAggregates.reset();
        FGroups->WriteAll();
        FGroups.reset();
      }
      // Nothing may read a source row once the walk is over.
      for (auto& S : FSources) S->Value->Row = nullptr;
    }
    // No row came to write over the last run's.
    if (FOverwriteRow) {
      FOverwriteRow = false;
      FResultManager->Empty(true);
    }
    if (FSingleRowResult && !FStopped) {
      if (!FSingleRowHasRows) {
        FResultRowValues->Clear();
        for (int32_t i = 0; i < Count(List); ++i) {
          TVODExprToken* Item = List->Argument(i);
          TVODExprToken* E = Item->Argument(0);
          if (IsFinishingItem(Item)) continue;
          if (E->TokenType == ttFUNCREF && E->TokenOperator == toCOUNT) {
            FResultRowValues->Items(Item->Position + 1)->SetAsInteger(0);
          } else if (!IsAggregate(E) && !RefersToColumns(E)) {
            FEvaluator->Evaluate(E);
            FResultRowValues->Items(Item->Position + 1)->Assign(*E->Value());
          }
        }
      }
      InsertResultRow();
    }
    // The result table's indexes stay what they were made as until it goes.
    if (FOrderIndex == -2) FOrderIndex = IndexNumber(*FResultTable, u"__OrderBy");
    if (FOrderIndex >= 0) FResultIndex = FOrderIndex;
    if ((FGroupedResult || FSingleRowResult) && !FStopped) FinishGroups();
    if (!FStopped) {
      FResultCreated = true;
      FLastMaxRows = FEndRange;
      if (FMergedResult) Merge();
    }
    if (FGenerateExecutionPlan && !FMergedInputResult) WriteIOStatistics();
  } catch (...) {
    FOverwriteRow = false;
    for (auto& S : FSources) S->Value->Row = nullptr;
    FGroupAggregates.reset();
    FGroups.reset();
    try {
      FResultManager->AbortBatchUpdate();
      // A failed run leaves the result empty, as when it was emptied apart.
      if (Emptying) FResultManager->Empty(true);
    } catch (...) {
      // The run's own failure is on its way; a result left unemptied is
      // emptied by the next run.
      NoteDroppedError("TVODQueryManager::Copy");
    }
    FResultCreated = false;
    throw;
  }
  FResultManager->EndBatchUpdate();
  return !FStopped;
}

bool TVODQueryManager::ResultContains(const TVODInMembers& Tested, int32_t PartialLength) {
  if (FResultManager == nullptr) return false;
  std::vector<int32_t> Positions;
  for (int32_t i = 0; i < FResultTable->Columns().Count() && Positions.size() < Tested.size(); ++i)
    if (!FResultTable->Columns().Column(i)->Hidden()) Positions.push_back(i);
  if (Positions.size() < Tested.size()) return false;
  // The sorted search needs the tested values to order as the column's
  // own values do; a value of another type (text against a number) is
  // compared by conversion, whose order may differ, so it walks the rows.
  bool Sortable = true;
  std::vector<int32_t> Collations;
  for (size_t i = 0; i < Tested.size(); ++i) {
    const int32_t Type = FResultTable->Columns().Column(Positions[i])->DataType();
    if (Type == kTypeLob || Tested[i].Value->DataType() != Type) Sortable = false;
    Collations.push_back(Tested[i].Collation);
  }
  if (!Sortable) {
    const int32_t Last = FResultManager->GetPhysicalRowCount();
    for (int32_t n = 1; n <= Last; ++n) {
      if (!FResultManager->GetRowByNumber(n, *FCompareRow) || FCompareRow->Status() != 0) continue;
      if (RowMatches(Tested, *FCompareRowValues, Positions, PartialLength)) return true;
    }
    return false;
  }
  for (const auto& M : Tested)
    if (M.Value->Null()) return false;
  if (!FContainsIndex.Built || FContainsIndex.PartialLength != PartialLength || FContainsIndex.Collations != Collations)
    BuildContainsIndex(Positions, Collations, PartialLength);
  // The sign of (tested - row) over the compared columns, in order.
  auto Against = [&](int32_t Row) {
    FResultManager->GetRowByNumber(Row, *FCompareRow);
    for (size_t i = 0; i < Tested.size(); ++i) {
      const int32_t C = Tested[i].Value->Compare(*FCompareRowValues->Items(Positions[i]), PartialLength, false,
                                                 Tested[i].Collation);
      if (C != 0) return C;
    }
    return 0;
  };
  const std::vector<int32_t>& Rows = FContainsIndex.Rows;
  if (!FContainsIndex.Values.empty()) {
    const auto& Values = FContainsIndex.Values;
    TVODValue& Value = *Tested[0].Value;
    const auto Found = std::lower_bound(Values.begin(), Values.end(), &Value, [&](const auto& Row, TVODValue* V) {
      return V->Compare(*Row, PartialLength, false, Tested[0].Collation) > 0;
    });
    return Found != Values.end() && Value.Compare(**Found, PartialLength, false, Tested[0].Collation) == 0;
  }
  size_t Low = 0, High = Rows.size();
  while (Low < High) {
    const size_t Mid = Low + (High - Low) / 2;
    const int32_t C = Against(Rows[Mid]);
    if (C == 0) return true;
    if (C > 0)
      Low = Mid + 1;
    else
      High = Mid;
  }
  return false;
}

void TVODQueryManager::BuildContainsIndex(const std::vector<int32_t>& Positions,
                                          const std::vector<int32_t>& Collations, int32_t PartialLength) {
  FContainsIndex = {};
  std::vector<int32_t>& Rows = FContainsIndex.Rows;
  const int32_t Last = FResultManager->GetPhysicalRowCount();
  for (int32_t n = 1; n <= Last; ++n) {
    if (!FResultManager->GetRowByNumber(n, *FCompareRow) || FCompareRow->Status() != 0) continue;
    bool HasNull = false;
    for (int32_t P : Positions) HasNull = HasNull || FCompareRowValues->Items(P)->Null();
    if (!HasNull) Rows.push_back(n);
  }
  std::unique_ptr<TVODRowsetRow> Other = FResultManager->CreateNewRow();
  TVODRowsetRowValues OtherValues(*FResultManager->GetRowsetManager(), FResultTable->Columns(), false);
  OtherValues.SetRow(Other.get());
  std::sort(Rows.begin(), Rows.end(), [&](int32_t A, int32_t B) {
    FResultManager->GetRowByNumber(A, *FCompareRow);
    FResultManager->GetRowByNumber(B, *Other);
    for (size_t i = 0; i < Positions.size(); ++i) {
      const int32_t C = FCompareRowValues->Items(Positions[i])
                            ->Compare(*OtherValues.Items(Positions[i]), PartialLength, false, Collations[i]);
      if (C != 0) return C < 0;
    }
    return false;
  });
  // One tested column: its values are kept in memory in that order, so a
  // look-up compares with them and reads no row (up to a bound, past which
  // the rows are read as they are met).
  constexpr size_t kMostValuesHeld = 1 << 18;
  if (Positions.size() == 1 && Rows.size() <= kMostValuesHeld) {
    auto& Values = FContainsIndex.Values;
    Values.reserve(Rows.size());
    for (int32_t Row : Rows) {
      FResultManager->GetRowByNumber(Row, *FCompareRow);
      TVODValue& From = *FCompareRowValues->Items(Positions[0]);
      auto Held = std::make_unique<TVODContainedValue>(From.CharacterSet());
      Held->SetDataType(From.DataType());
      Held->SetSubType(From.SubType());
      Held->SetScale(From.Scale());
      Held->SetCollation(From.Collation());
      Held->Assign(From);
      Values.push_back(std::move(Held));
    }
  }
  FContainsIndex.PartialLength = PartialLength;
  FContainsIndex.Collations = Collations;
  FContainsIndex.Built = true;
}

// MIN or MAX of an indexed column of one table without conditions: the
// first or last non-NULL key of that index.
bool TVODQueryManager::MinMaxFromIndex() {
  if (!FSingleRowResult || !FWhere.empty() || FSources.size() != 1 ||
      dynamic_cast<TVODViewManager*>(FSources[0]->Manager) != nullptr)
    return false;
  const TVODExprToken* Item = Slot(FTokens, query_slot::SelectList)->Argument(0);
  const TVODExprToken* Call = Item->Argument(0);
  if (Call == nullptr || Call->TokenType != ttFUNCREF || (Call->TokenOperator != toMIN && Call->TokenOperator != toMAX))
    return false;
  if (!Database().Catalog().ReturnsFunctionResult(*FTokens)) return false;
  const TVODExprToken* Column = Call->Argument(0);
  TVODVirtualTableManager& Manager = *FSources[0]->Manager;
  const int32_t Index = Manager.GetIndexes().GetIndexNumberForToken(*Column);
  if (Index < 0) return false;
  auto* IndexObject = static_cast<TVODIndex*>(Manager.GetIndexes().Objects(Index));
  const bool Descending = IndexObject->IndexColumns().Count() > 0 && IndexObject->IndexColumns().IndexColumn(0)->Descending();
  const bool FromEnd = (Call->TokenOperator == toMAX) != Descending;
  TVODIndexedLocalCursor Cursor(Manager, u"MinMax", true, false);
  Cursor.SetEvaluator(FEvaluator);
  Cursor.SetActiveIndex(Index);
  // The table's conditions become filters of this cursor too, so the end
  // of the index that qualifies is found without walking the rows. Their
  // columns must read the row the filter checks, not a row the query's
  // walk left behind.
  TVODCursorValue& Source = *FSources[0]->Value;
  TVODRowValues* Walked = Source.Row;
  Source.Row = nullptr;
  TFinallyRun Restore{[&] { Source.Row = Walked; }};
  TVODExprToken* Conditions = Slot(FSources[0]->Ref, table_slot::Conditions);
  for (int32_t i = 0; i < Count(Conditions); ++i) {
    TVODQueryFilter* F =
        Cursor.CreateQueryFilter(*FContext, Conditions->Argument(i), false, false, false, FSources[0]->Ref, false);
    Cursor.ActivateQueryFilter(F->Handle());
  }
  std::unique_ptr<TVODCursorRow> Row = Cursor.CreateRow(false);
  FResultRowValues->Clear();
  TVODValue* Target = FResultRowValues->Items(Item->Position + 1);
  if (FromEnd) Cursor.Last(); else Cursor.First();
  while (!(FromEnd ? Cursor.BoF() : Cursor.EoF())) {
    Cursor.GetCurrentRow(*Row, false);
    TVODValue* V = Row->Values().Items(Column->Position);
    if (Row->Status() == 0 && !V->Null()) {
      Target->Assign(*V);
      break;
    }
    if (FromEnd) Cursor.Prior(); else Cursor.Next();
  }
  return true;
}

bool TVODQueryManager::CountFromFilters() {
  if (!FSingleRowResult || !FWhere.empty() || FSources.size() != 1 ||
      dynamic_cast<TVODViewManager*>(FSources[0]->Manager) != nullptr)
    return false;
  const TVODExprToken* Item = Slot(FTokens, query_slot::SelectList)->Argument(0);
  const TVODExprToken* Call = Item->Argument(0);
  if (Call == nullptr || Call->TokenType != ttFUNCREF || Call->TokenOperator != toCOUNT) return false;
  return Database().Catalog().ReturnsFunctionResult(*FTokens);
}

// Merges the right-hand query's result R into this result T.
void TVODQueryManager::Merge() {
  TVODExprToken* Right = Slot(FTokens, query_slot::NextQuery);
  if (Right == nullptr) return;
  FDistinctSeen.Images.clear();
  if (FMergedQuery == nullptr) {
    FMergedQuery = std::make_unique<TVODQueryManager>();
    FMergedQuery->Create(FEvaluator, Right);
    FMergedQuery->Prepare();
  }
  FMergedQuery->WantExecutionPlan = FGenerateExecutionPlan;
  bool Executed = false;
  const bool Completed = FMergedQuery->ExecuteNoCursor(Executed);
  if (FGenerateExecutionPlan) {
    AddToPlan(Rule(u'-', 80));
    AddToPlan(u"Merged Query Plan");
    AddToPlan(Rule(u'-', 80));
    AddToPlan(u"");
    AddToPlan(FMergedQuery->ExecutionPlan(), false);
    AddToPlan(Rule(u'-', 80));
  }
  if (!Completed) return;
  const TVODExprToken* Op = Slot(Right, query_slot::SetOperation);
  const TVODTokenOperator Kind = Op != nullptr ? Op->TokenOperator : toUNIONALL;
  TVODQueryResultTableManager& R = *FMergedQuery->FResultManager;
  TVODRowsetRowValues& RV = *FMergedQuery->FResultRowValues;
  TVODRowsetRow& RRow = *FMergedQuery->FResultRow;
  const int32_t Columns = std::min(FResultRowValues->Count(), RV.Count());
  auto CopyFromRight = [&] {
    FResultRowValues->Clear();
    for (int32_t c = 1; c < Columns; ++c) FResultRowValues->Items(c)->Assign(*RV.Items(c));
  };
  auto RightHolds = [&](TVODRowValues& Row) {
    const int32_t Last = R.GetPhysicalRowCount();
    for (int32_t n = 1; n <= Last; ++n) {
      if (!R.GetRowByNumber(n, RRow) || RRow.Status() != 0) continue;
      bool Equal = true;
      for (int32_t c = 1; c < Columns && Equal; ++c) {
        TVODValue* A = Row.Items(c);
        TVODValue* B = RV.Items(c);
        Equal = A->Null() ? B->Null() : (!B->Null() && A->Compare(*B, 0, false, 0) == 0);
      }
      if (Equal) return true;
    }
    return false;
  };
  const int32_t Distinct = IndexNumber(*FResultTable, u"__Distinct");

  if (Kind == toINTERSECT || Kind == toINTERSECTALL) {
    const int32_t Last = FResultManager->GetPhysicalRowCount();
    for (int32_t n = 1; n <= Last; ++n) {
      if (!FResultManager->GetRowByNumber(n, *FResultRow) || FResultRow->Status() != 0) continue;
      if (!RightHolds(*FResultRowValues)) ChangeResultRow(true, *FResultRowValues, n);
    }
  } else {
    const int32_t Last = R.GetPhysicalRowCount();
    for (int32_t n = 1; n <= Last; ++n) {
      if (!R.GetRowByNumber(n, RRow) || RRow.Status() != 0) continue;
      CopyFromRight();
      if (Kind == toUNIONALL) {
        InsertResultRow();
      } else if (Kind == toUNION) {
        if (IsNewDistinctRow()) InsertResultRow();
      } else if (Distinct >= 0 && FResultManager->SearchIndexRow(*FCompareRow, *FResultRowValues, true, Distinct)) {
        ChangeResultRow(true, *FCompareRowValues, FResultManager->IndexNavigator(Distinct).RowNumber());
      }
    }
  }
  const int32_t Order = IndexNumber(*FResultTable, u"__OrderBy");
  if (Order >= 0) FResultIndex = Order;
}

// ----------------------------------------------------------------- freeing

// The values of a subquery's tree are freed before the subquery's own
// value, whose manager reads its sources' values as it closes them: the
// manager lets go first, while they are all still there.
void TVODLocalExprEvaluator::ResetToken(TVODExprToken* Token) {
  if (Token->TokenType == ttQUERY) {
    if (auto* V = dynamic_cast<TVODQueryManagerValue*>(Token->Value())) V->Unprepare();
  }
  TVODExprEvaluator::ResetToken(Token);
}

// ----------------------------------------------------------------- cursors

std::unique_ptr<TVODLocalCursor> TVODQueryManager::CreateResultCursor(const std::u16string& Name, bool ReadOnly,
                                                                      bool Indexed) {
  if (FResultTableManager == nullptr) return nullptr;
  std::unique_ptr<TVODLocalCursor> Cursor;
  if (FLiveResult) {
    const bool UseIndex = Indexed || FRangedResult || FLiveOrderedResult;
    // On a view the view's cursor gives the rows: its conditions and its
    // computed columns come first, this query's after them.
    if (TVODViewQueryManager* View = ViewQueryOf(*FResultTableManager))
      Cursor = View->OpenViewRows(Name, ReadOnly, UseIndex);
    else
      Cursor = OpenLocalCursor(*FResultTableManager, FEvaluator, Name, ReadOnly, UseIndex, false);
    if (UseIndex && FLiveIndex >= 0 && (Cursor->ActiveIndex() < 0 || FLiveOrderedResult))
      Cursor->SetActiveIndex(FLiveIndex);
    Cursor->SetConstrained(WantConstrained);
    Cursor->SetQueryManager(this);
    MapLiveColumns(*Cursor);
    return Cursor;
  }
  if (auto Spare = TakeSpareCursor(Name, Indexed || FRangedResult)) return Spare;
  if (Indexed || FRangedResult) {
    auto C = std::make_unique<TVODIndexedLocalCursor>(*FResultTableManager, Name, true, false);
    C->SetEvaluator(FEvaluator);
    if (FResultIndex >= 0) C->SetActiveIndex(FResultIndex);
    Cursor = std::move(C);
  } else {
    Cursor = std::make_unique<TVODLocalCursor>(*FResultTableManager, Name, true, false);
    Cursor->SetEvaluator(FEvaluator);
  }
  Cursor->SetQueryManager(this);
  Cursor->MapDefaultTableColumns();
  FSpareIndexed = Indexed || FRangedResult;
  FSpareResultIndex = FResultIndex;
  FSpareActiveIndex = Cursor->ActiveIndex();
  return Cursor;
}

namespace {

// Whether a copied result's cursor is as CreateResultCursor made it, as
// far as its holder can have changed it.
bool StandsAsMade(TVODLocalCursor& C) {
  if (C.FilterLayerCount() != 1 || C.Constrained() || C.Static() || C.RestrictedKey()) return false;
  if (C.CachedUpdatesCursor() != nullptr || C.OnFilterRow || C.FilterRow() != nullptr || C.GetRangeInEffect())
    return false;
  if (C.GetFiltersInEffect()) return false;
  // A layer holds its range filter among the user filters from the start.
  TVODFilterLayer& L = C.TopLayer();
  return !L.SeqRange && L.QueryFilters->Count() == 0 && L.UserFilters->Count() == 1;
}

}  // namespace

void TVODQueryManager::KeepSpareCursor(std::unique_ptr<TVODLocalCursor> Cursor) {
  FSpareCursor.reset();
  if (Cursor == nullptr || FLiveResult || FResultTableManager == nullptr ||
      &Cursor->TableManager() != FResultTableManager || Cursor->QueryManager() != this || !StandsAsMade(*Cursor) ||
      Cursor->ActiveIndex() != FSpareActiveIndex)
    return;
  FSpareCursor = std::move(Cursor);
}

std::unique_ptr<TVODLocalCursor> TVODQueryManager::TakeSpareCursor(const std::u16string& Name, bool Indexed) {
  std::unique_ptr<TVODLocalCursor> C = std::move(FSpareCursor);
  if (C == nullptr || C->Name() != Name || Indexed != FSpareIndexed || FResultIndex != FSpareResultIndex ||
      &C->TableManager() != FResultTableManager)
    return nullptr;
  C->SetQueryManager(this);
  C->SetSynchronized(Indexed);
  // The result was emptied and filled again under it, as under a cursor
  // whose query ran again on a refresh.
  C->SynchronizeChanges(true);
  return C;
}

void TVODQueryManager::MapLiveColumns(TVODLocalCursor& Cursor) {
  TVODExprToken* List = Slot(FTokens, query_slot::SelectList);
  TVODCursorColumns& Columns = Cursor.CursorColumns();
  Columns.Clear();
  for (int32_t i = 0; i < Count(List); ++i) {
    TVODExprToken* Item = List->Argument(i);
    if (Item->Hidden) continue;
    if (!IsPlainColumnItem(Item)) {
      AddComputedLiveColumn(Cursor, *Item);
      continue;
    }
    TVODColumn* Source = Cursor.Columns().Column(Item->Argument(0)->Position);
    std::unique_ptr<TVODConfigObject> Member = Columns.GetNewObject();
    auto* Column = static_cast<TVODCursorColumn*>(Member.get());
    Column->SetSourceColumn(Source);
    Column->SetName(Item->CorrelationName.empty() ? Source->Name() : Item->CorrelationName);
    Column->SetDescription(Item->CorrelationDescription.empty() ? Source->Description() : Item->CorrelationDescription);
    Column->SetReadOnly(Source->ReadOnly());
    Columns.Add(std::move(Member));
  }
}

void TVODQueryManager::AddComputedLiveColumn(TVODLocalCursor& Cursor, TVODExprToken& Item) {
  TVODColumns& TableColumns = Cursor.Columns();
  // Below every ID in use, so it never meets a column of the table.
  int32_t ID = 0;
  for (int32_t i = 0; i < TableColumns.Count(); ++i) ID = std::min(ID, TableColumns.Column(i)->ID());
  --ID;
  const TVODExprToken& Expr = *Item.Argument(0);
  std::unique_ptr<TVODConfigObject> Member = TableColumns.GetNewObject();
  auto* Column = static_cast<TVODColumn*>(Member.get());
  Column->SetID(ID);
  Column->SetName(u"__Column" + IntToText(ID));
  Column->SetDataType(Expr.DataType());
  Column->SetSubType(Expr.SubType());
  if (Expr.Length() > 0) Column->SetLength(Expr.Length());
  Column->SetScale(Expr.Scale());
  Column->SetCollation(Expr.Collation);
  Column->SetDescription(Item.CorrelationDescription);
  Column->SetComputed(true);
  Column->ComputeExpr()->SetTokens(Item.Argument(0));
  BindToCurrentRow(Column->ComputeExpr()->Tokens());
  TableColumns.Add(std::move(Member));
  TableColumns.UpdateColumnLists();

  TVODCursorColumns& Columns = Cursor.CursorColumns();
  std::unique_ptr<TVODConfigObject> Mapped = Columns.GetNewObject();
  auto* CursorColumn = static_cast<TVODCursorColumn*>(Mapped.get());
  CursorColumn->SetSourceColumn(Column);
  CursorColumn->SetName(Item.CorrelationName.empty() ? Column->Name() : Item.CorrelationName);
  CursorColumn->SetDescription(Item.CorrelationDescription);
  CursorColumn->SetReadOnly(true);
  Columns.Add(std::move(Mapped));
}

void TVODQueryManager::SetupLiveCursor(TVODLocalCursor& Cursor) {
  TSource& S = *FSources[0];
  if (FGenerateExecutionPlan) {
    AddToPlan(DisplayName(*S.Ref) + u": " + IntToText(S.Manager->GetRowCount()) + u" rows");
    AddToPlan(u"");
    AddToPlan(u"Result Set");
    AddToPlan(Rule(u'-', 10));
    AddToPlan(u"");
    AddToPlan(u"The result set was sensitive");
    AddToPlan(u"The result set consisted of zero or more rows");
    const std::u16string Index = Cursor.ActiveIndexObject() != nullptr ? Cursor.ActiveIndexObject()->Name() : u"";
    const bool Natural = Index.empty() || SameTextIgnoreCase(Index, u"__PrimaryKey") ||
                         SameTextIgnoreCase(Index, u"__Distinct") || SameTextIgnoreCase(Index, u"__GroupBy") ||
                         SameTextIgnoreCase(Index, u"__OrderBy");
    AddToPlan(Natural ? std::u16string(u"The result set was ordered using the table's natural order")
                      : FormatEngineText(u"The result set was ordered using the index %s", {Index}));
    AddToPlan(u"");
  }
  TVODExprToken* Conditions = Slot(S.Ref, table_slot::Conditions);
  if (Count(Conditions) == 0) return;
  if (FGenerateExecutionPlan) {
    AddToPlan(u"Filtering");
    AddToPlan(Rule(u'-', 9));
    AddToPlan(u"");
  }
  for (int32_t i = 0; i < Count(Conditions); ++i) {
    TVODQueryFilter* F = Cursor.CreateQueryFilter(*FContext, Conditions->Argument(i), false, false, false, S.Ref, false);
    Cursor.ActivateQueryFilter(F->Handle());
    if (FGenerateExecutionPlan) {
      AddToPlan(FormatEngineText(u"The following filter condition was applied to the %s table:", {DisplayName(*S.Ref)}));
      AddToPlan(u"");
      AddToPlan(FilterPlan(*F, false));
      AddToPlan(u"");
    }
  }
}

void TVODQueryManager::FinishLiveCursor(TVODLocalCursor& Cursor) {
  SetupLiveCursor(Cursor);
  // Over a view, the view's conditions and this query's make the rows, in
  // the cursor's first layer, as a table cursor's make its first layer;
  // the cursor's user filters go in a layer above.
  if (ViewQueryOf(*FSources[0]->Manager) != nullptr) Cursor.PushFilterLayer();
}

void TVODQueryManager::ScalarCheck(TVODLocalCursor& Cursor) {
  if (Cursor.RowCount() < 2) return;
  if (FTokens->TokenOperator != toCORRELATED && FTokens->TokenOperator != toUNCORRELATED) return;
  const TVODExprToken* Up = FTokens->UpperToken();
  if (Up == nullptr || Up->TokenType == ttQUERY) return;
  const TVODTokenOperator Op = Up->TokenOperator;
  if (Op == toDERIVED || Op == toEXISTS || Op == toIN || Op == toNOTIN) return;
  throw EVODException(kScalarQueryError,
                      FormatEngineText(u"An error occurred with the %s %s (%s)",
                                       {u"query", BuildSQL(FTokens, false), u"A scalar query can only return a single value"}),
                      FTokens->Line, FTokens->Col);
}

void TVODQueryManager::AssignIntoTargets(TVODLocalCursor& Cursor) {
  TVODExprToken* Into = Slot(FTokens, query_slot::Into);
  if (Cursor.RowCount() == 0 || Cursor.EoF()) return;
  std::unique_ptr<TVODCursorRow> Row = Cursor.CreateRow(true);
  Cursor.GetCurrentRow(*Row, false);
  TVODContextScope Scope(*FEvaluator, *FContext);
  for (int32_t i = 0; i < Count(Into) && i < Cursor.CursorColumns().Count(); ++i) {
    TVODExprToken* Target = Into->Argument(i);
    FEvaluator->InitTokenValue(Target);
    FEvaluator->Evaluate(Target);
    Target->Value()->Assign(*Row->Values().Items(Cursor.CursorColumns().CursorColumn(i)->SourceColumn()->Position()));
  }
}

// ----------------------------------------------------------------- live rows

TVODCursorValue* TVODQueryManager::GetCursorValue(int32_t Index) const {
  if (Index < 0 || Index >= static_cast<int32_t>(FSources.size())) return nullptr;
  return FSources[static_cast<size_t>(Index)]->Value;
}

void TVODQueryManager::SetLiveRow(TVODRowValues& Values) {
  if (!FLiveResult || FSources.empty()) return;
  TSource& S = *FSources[0];
  if (S.Value == nullptr) return;
  if (FLiveRowValues == nullptr) {
    FLiveRowSlot = S.Manager->CreateNewRow();
    FLiveRowValues = std::make_unique<TVODRowsetRowValues>(*S.Manager->GetRowsetManager(), S.Manager->GetColumns(), false);
    FLiveRowValues->SetRow(FLiveRowSlot.get());
  }
  FLiveRowValues->Assign(Values);
  S.Value->ActiveRow = FLiveRowValues.get();
}

// The row copy belongs to the source's table manager, so it goes before the
// sources close; the cursor forgets this query as it goes.
void TVODQueryManager::ReleaseLiveRow() {
  if (FLiveCursor != nullptr) FLiveCursor->SetQueryManager(nullptr);
  FLiveCursor = nullptr;
  if (FLiveRowValues != nullptr) {
    for (auto& S : FSources)
      if (S->Value != nullptr) S->Value->ActiveRow = nullptr;
  }
  FLiveRowValues.reset();
  FLiveRowSlot.reset();
}

// ----------------------------------------------------------------- runs

bool TVODQueryManager::ExecuteNoCursor(bool& Executed) {
  std::unique_ptr<TVODLocalCursor> None;
  return Execute(false, u"", false, Executed, None, false, true);
}

bool TVODQueryManager::Execute(bool GenerateCursor, const std::u16string& ResultCursorName, bool WithProgress,
                               bool& Executed, std::unique_ptr<TVODLocalCursor>& Cursor, bool Indexed, bool ReadOnly) {
  const auto Started = std::chrono::steady_clock::now();
  if (!FPrepared) Prepare();
  if (GenerateCursor) {
    FAffectedRowCount = 0;
    FElapsedTime = 0;
    Cursor.reset();
  }
  Executed = false;
  bool Completed = true;
  ResetSubqueries();
  HoldSubqueries(true);
  TFinallyRun Release{[&] { HoldSubqueries(false); }};
  TVODLocalSession* Session = nullptr;
  if (WithProgress) {
    Session = &Database().LocalDatabase().Session();
    Session->StartProgress();
  }
  TFinallyRun EndProgress{[&] {
    if (Session != nullptr) Session->EndProgress();
  }};
  try {
    if (CheckResult(GenerateCursor)) {
      FGenerateExecutionPlan = WantExecutionPlan && (GenerateCursor || FMergedInputResult);
      if (FGenerateExecutionPlan) {
        if (!FContinuingResult) {
          WriteHeader();
        } else if (!FExecutionPlanCopied) {
          const std::u16string Old = FPlan;
          ClearPlan();
          AddToPlan(Rule(u'=', 80));
          AddToPlan(
              u"Cached Execution Plan:  The query result set was cached from the last execution and this is a copy "
              u"of the execution plan from the last actual execution of the query.  This is due to the fact that "
              u"the source tables referenced by the query had not changed since the last execution.");
          AddToPlan(Rule(u'=', 80));
          AddToPlan(u"");
          AddToPlan(u"");
          AddToPlan(Old, false);
          FExecutionPlanCopied = true;
        }
      }
      Executed = true;
      FCreatingResult = true;
      TFinallyRun NotCreating{[&] { FCreatingResult = false; }};
      if (FLiveResult) {
        if (GenerateCursor) {
          Cursor = CreateResultCursor(ResultCursorName, ReadOnly, Indexed);
          FinishLiveCursor(*Cursor);
        } else if (Cursor != nullptr) {
          Cursor->Refresh();
        }
      } else {
        Completed = Copy(GenerateCursor);
        if (GenerateCursor) Cursor = CreateResultCursor(ResultCursorName, ReadOnly, Indexed);
      }
    } else if (GenerateCursor) {
      const bool Plan = FGenerateExecutionPlan;
      FGenerateExecutionPlan = false;
      Cursor = CreateResultCursor(ResultCursorName, ReadOnly, Indexed);
      if (FLiveResult && Cursor != nullptr) FinishLiveCursor(*Cursor);
      FGenerateExecutionPlan = Plan;
    }
    FUpdateCounter = SourceUpdateCounter();
    if (Cursor != nullptr) {
      if (FRangedResult) Cursor->SetSequenceRange(FStartRange, FEndRange == -1 ? INT32_MAX : FEndRange);
      Cursor->First();
      FAffectedRowCount = Cursor->RowCount();
      ScalarCheck(*Cursor);
      if (FParamsResult) {
        AssignIntoTargets(*Cursor);
        Cursor.reset();
      }
    }
  } catch (...) {
    Cursor.reset();
    ++FExecutionCount;
    throw;
  }
  ++FExecutionCount;
  FElapsedTime = static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Started).count());
  if (GenerateCursor && Executed && FGenerateExecutionPlan) WriteFooter(Completed);
  return Completed;
}

// ================================================================ views

TVODViewQueryManager::TVODViewQueryManager(TVODViewManager& Owner, TVODLocalExprEvaluator& Evaluator,
                                           TVODExecutionDatabase& Database, bool Constrained)
    : FViewManager(&Owner), FDatabase(&Database), FViewEvaluator(&Evaluator) {
  WantLiveResult = true;
  WantConstrained = Constrained;
}

TVODViewQueryManager::~TVODViewQueryManager() = default;

void TVODViewQueryManager::Initialize() {
  if (FPrepared) return;
  TVODExprToken* Tokens = FViewManager->View().Definition().Tokens();
  if (Tokens == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(nullptr);
  Create(FViewEvaluator, Tokens);
  FContext->SetDatabaseManager(FDatabase);
  Prepare();
}

bool TVODViewQueryManager::CheckResult() {
  Initialize();
  bool Executed = false;
  ExecuteNoCursor(Executed);
  return Executed;
}

void TVODViewQueryManager::CloseResultTable() { Unprepare(); }

void TVODViewQueryManager::ApplyLiveRows(TVODLocalCursor& Cursor) {
  if (TVODViewQueryManager* Source = ViewQueryOf(*FSources[0]->Manager); Source != nullptr && Source->LiveResult())
    Source->ApplyLiveRows(Cursor);
  MapLiveColumns(Cursor);
  const bool Plan = FGenerateExecutionPlan;
  FGenerateExecutionPlan = false;
  TFinallyRun Restore{[&] { FGenerateExecutionPlan = Plan; }};
  SetupLiveCursor(Cursor);
}

bool TVODViewQueryManager::WritableRows() {
  if (!FLiveResult) return false;
  TVODViewQueryManager* Source = ViewQueryOf(*FSources[0]->Manager);
  return Source == nullptr || Source->WritableRows();
}

std::unique_ptr<TVODLocalCursor> TVODViewQueryManager::OpenViewRows(const std::u16string& Name, bool ReadOnly,
                                                                    bool Indexed) {
  CheckResult();
  if (!FLiveResult) return CreateResultCursor(Name, true, Indexed);
  // A live view over a copied one shows rows of that copy, which no
  // change through this cursor may reach.
  const bool Read = ReadOnly || FViewManager->View().ReadOnly() || !WritableRows();
  std::unique_ptr<TVODLocalCursor> Cursor =
      OpenLocalCursor(*FViewManager, FViewEvaluator, Name, Read, Indexed || FLiveOrderedResult, false);
  if (FLiveIndex >= 0 && (Cursor->ActiveIndex() < 0 || FLiveOrderedResult)) Cursor->SetActiveIndex(FLiveIndex);
  Cursor->SetConstrained(WantConstrained);
  ApplyLiveRows(*Cursor);
  return Cursor;
}

std::unique_ptr<TVODLocalCursor> TVODViewQueryManager::OpenViewCursor(const std::u16string& Name, bool ReadOnly,
                                                                      bool Indexed) {
  std::unique_ptr<TVODLocalCursor> Cursor = OpenViewRows(Name, ReadOnly, Indexed);
  // The view's rows are its conditions over the table, in the cursor's
  // first layer; the cursor's user filters go in a layer above.
  if (FLiveResult) Cursor->PushFilterLayer();
  // A cursor closes the view managers it was opened through when it is
  // reset, so it holds a use of its own: the query that opened the view
  // gives back its use too, and another query over the view (a view on
  // this one) must not find it closed under its feet.
  FViewManager->Open(true);
  try {
    Cursor->AddViewManager(FViewManager);
  } catch (...) {
    FViewManager->Close(false, true, true);
    throw;
  }
  return Cursor;
}

std::unique_ptr<TVODViewQuery> TVODLocalViewQueryFactory::CreateViewQuery(TVODViewManager& Manager,
                                                                          bool WantConstrained) {
  return std::make_unique<TVODViewQueryManager>(Manager, *FEvaluator, *FDatabase, WantConstrained);
}
