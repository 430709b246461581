#pragma once

// SELECT execution: a compiled, validated query tree becomes a cursor.
//
// TVODQueryManager chooses between a live result (a cursor on the one
// source table with the query's conditions as its filter; changes go to
// the table) and a copied result (the rows computed into a session-private
// result table that a read-only cursor walks). The copy does the relational
// work: table-condition filters, joins (nested, in the walk order the joins
// give), WHERE, GROUP BY with aggregates and HAVING, DISTINCT, ORDER BY
// (through the result table's hidden indexes), UNION / INTERSECT / EXCEPT,
// RANGE and SELECT ... INTO. A result is kept between runs and computed
// again only when a source table changed or the re-run policy asks for it.
//
// Result tables live in memory, in a database of their own that shares the
// session and evaluator of the query's database: nothing of a result ever
// reaches the disk, so a result over an encrypted table is never written
// in the clear, and no other process can see, guess or take its name.
//
// Ownership: the manager owns its context, its source cursors and its
// result table; a cursor handed out by Execute belongs to the caller and
// must be freed before the manager. The query tree and the evaluator are
// not owned.
// Errors: EVODException; a failure frees what the run made and passes on.
// Threads: the session's thread.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/execution/evaluator_context.h"
#include "engine/execution/local_cursor.h"
#include "engine/execution/row_progress.h"
#include "engine/execution/runtime_values.h"
#include "engine/foundation/memory_file.h"
#include "engine/managers/base/lock_manager.h"
#include "engine/storage/table_manager.h"

class TVODBaseTable;
class TVODCatalog;
class TVODGroupAggregates;
class TVODLocalExprEvaluator;
class TVODQueryManager;
class TVODResultGroups;
class TVODRowValues;

// What IN looks for in a subquery's rows: one value, or a row value's
// elements in order, each compared under its own collation.
struct TVODInMember {
  TVODValue* Value;
  int32_t Collation;
};
using TVODInMembers = std::vector<TVODInMember>;

// What a query needs of the database it runs on. The session's database
// hands it out through TVODExecutionDatabase::QueryDatabase.
class TVODQueryDatabase {
 public:
  virtual ~TVODQueryDatabase() = default;
  // The open database as storage sees it: its session and evaluator serve
  // the result tables too.
  virtual TVODLocalDatabase& LocalDatabase() = 0;
  virtual TVODCatalog& Catalog() = 0;
  // The run-time manager of a table or view, opened shared (one more use);
  // the catalog's not-found error for an unknown name. An empty database
  // name is this database; another one is opened for the source (shared)
  // and given back with it.
  virtual TVODVirtualTableManager& OpenSource(const std::u16string& DatabaseName, const std::u16string& SchemaName,
                                              const std::u16string& TableName) = 0;
  // Gives back one use of a manager OpenSource handed out (and of the
  // database it opened for it).
  virtual void CloseSource(TVODVirtualTableManager& Manager) = 0;
};

// The private database of a session's result tables: memory files, no
// journal, and locks that never leave the process (result tables are
// temporary objects, which the lock manager never writes for).
class TVODResultDatabase : public TVODLocalDatabase {
 public:
  explicit TVODResultDatabase(TVODLocalDatabase& Owner);
  ~TVODResultDatabase() override;

  TVODLocalSession& Session() override { return FOwner->Session(); }
  TVODLocalEvaluator& Evaluator() override { return FOwner->Evaluator(); }
  std::u16string DatabaseName() override { return FOwner->DatabaseName(); }
  std::u16string GetDatabasePath() override { return u"results"; }
  TVODFileManager* GetSchemaFileManager(const std::u16string& SchemaName) override;
  TVODLockManager& LockManager() override { return *FLocks; }
  // The lock manager answers for the result table, a temporary object, so
  // it never touches a lock file. REQUIRES: before the table opens.
  void SetLockObject(TVODLockableConfigObject& ResultTable);
  TVODTableManagers& TableManagers() override { return *FManagers; }
  // A result table has no expressions of its own to compile.
  void CompileObject(TVODConfigObject& Object) override { (void)Object; }
  void DecompileObject(TVODConfigObject& Object) override { (void)Object; }

 private:
  TVODLocalDatabase* FOwner;
  TVODMemoryFileManager FFiles{nullptr};
  std::unique_ptr<TVODSimpleLockManager> FLocks;
  std::unique_ptr<TVODTableManagers> FManagers;
};

// The table manager of a copied result: it reports the changes of the
// query's sources as its own, so a cursor on the result that checks for
// changes re-runs the query.
class TVODQueryResultTableManager : public TVODTableManager {
 public:
  TVODQueryResultTableManager(TVODLocalDatabase& OwnerDatabaseManager, TVODBaseTable& ResultTable,
                              TVODQueryManager& Query);
  TVODQueryManager& QueryManager() const { return *FQueryManager; }
  int32_t GetUpdateCounter() override;
  bool CheckForChanges(bool ManualRefresh) override;

 private:
  TVODQueryManager* FQueryManager;
};

// A subquery used as a set (IN, EXISTS): runs its own query manager.
class TVODQueryManagerValue : public TVODReferenceValue {
 public:
  TVODQueryManagerValue(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* Token, int32_t CharacterSetToUse);
  ~TVODQueryManagerValue() override;

  TVODExprToken* Token() const { return FToken; }
  TVODQueryManager& QueryManager() const { return *FQueryManager; }
  void Prepare();
  // Gives back the sources and the result; the next Execute prepares again.
  virtual void Unprepare();
  // Runs the query when its re-run policy asks for it; false when stopped.
  virtual bool Execute();
  // For IN: whether a row of the result holds the members in its first
  // visible columns. A row with NULL in one of them never matches.
  bool ContainsRow(const TVODInMembers& Tested, int32_t PartialLength);
  int32_t RowCount();
  // A set has no single value.
  TVODValue* GetReferencedValue() override { return &FNone; }

 protected:
  TVODLocalExprEvaluator* FEvaluator;
  TVODExprToken* FToken;
  std::unique_ptr<TVODQueryManager> FQueryManager;
  bool FPrepared = false;
  bool FLastCompleted = true;
  TVODContainedValue FNone;
};

// A subquery read for one value (scalar subquery): the first column of
// its only row, NULL when it has none.
class TVODQueryValue : public TVODQueryManagerValue {
 public:
  using TVODQueryManagerValue::TVODQueryManagerValue;
  ~TVODQueryValue() override;
  void Unprepare() override;
  bool Execute() override;
  TVODValue* GetReferencedValue() override;

 private:
  std::unique_ptr<TVODLocalCursor> FResultCursor;
};

class TVODQueryManager {
 public:
  TVODQueryManager();
  virtual ~TVODQueryManager();
  TVODQueryManager(const TVODQueryManager&) = delete;
  TVODQueryManager& operator=(const TVODQueryManager&) = delete;

  // ----- requests, set before Execute
  bool WantLiveResult = false;
  bool WantConstrained = false;
  bool WantExecutionPlan = false;
  // Groups a GROUP BY run holds in memory before the rest go through the
  // result table's group index.
  size_t GroupsHeldInMemory = 65536;
  // Groups held in memory are found by their key columns' bytes in the
  // source rows, and COUNT and SUM of plain columns (or SUM of a product of
  // two integer columns) kept as typed running values (TVODGroupAggregates),
  // also for a one-row answer without GROUP BY, where the query's shape
  // allows; off,
  // every row goes through the general evaluation (tests compare both).
  bool GroupFromRowBuffers = true;
  // A plain column item goes into the result row as the bytes its source
  // row holds where both store it alike (FillResultRow); off, every item
  // is evaluated and assigned (tests compare both).
  bool CopyColumnBytes = true;
  // A join's look-up by equality on an indexed column takes its rows from
  // the index search itself (TVODFilterIndexNavigator::CollectEqualRows);
  // off, through the join filter's bitmap (tests compare both).
  bool KeyLookUpsFromIndex = true;

  // ----- what the last run reports
  bool LiveResult() const { return FLiveResult; }
  int32_t AffectedRowCount() const { return FAffectedRowCount; }
  uint32_t ElapsedTime() const { return FElapsedTime; }
  const std::u16string& ExecutionPlan() const { return FPlan; }
  void SetExecutionPlan(const std::u16string& Value) { FPlan = Value; }
  int32_t ExecutionCount() const { return FExecutionCount; }
  void ResetExecutionCount() { FExecutionCount = 0; }

  TVODExprToken* Tokens() const { return FTokens; }
  TVODLocalExprEvaluator* Evaluator() const { return FEvaluator; }
  // The manager of the result table (copied) or of the source (live).
  TVODVirtualTableManager* ResultTableManager() const { return FResultTableManager; }
  bool CreatingResult() const { return FCreatingResult; }
  // The rows a ranged result shows, from the caller instead of the query's
  // RANGE (End -1: to the last). A later run with a larger end continues
  // the earlier scan.
  void SetRange(int32_t Start, int32_t End);
  // The sum of the referenced tables' update counters now.
  int32_t SourceUpdateCounter();

  // Binds the manager to a query tree (a ttQUERY token) run by Evaluator
  // on the database of the evaluator's current context.
  // REQUIRES: the database outlives the manager and the tree, and the tree
  // outlives the manager or is freed after Unprepare (subqueries keep
  // managers with open sources in the tree's tokens).
  void Create(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* TokensToUse);
  // The same on the database, progress and message events of ContextToUse
  // (a statement handle's context).
  void Create(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* TokensToUse,
              const TVODEvaluatorContext& ContextToUse);
  // Binds the evaluator to the tree and opens the sources.
  void Prepare();
  bool HasParams() const;
  // GenerateCursor: a new cursor in Cursor (the caller's). Without it, a
  // live cursor passed in Cursor is refreshed, or the result table is
  // brought up to date. Executed tells whether rows were computed. False
  // when the user stopped the run through the progress event. A copied
  // result's cursor is read-only whatever ReadOnly says; every cursor must
  // be freed before this manager. With an INTO list the targets take the
  // first row and no cursor is handed out.
  bool Execute(bool GenerateCursor, const std::u16string& ResultCursorName, bool WithProgress, bool& Executed,
               std::unique_ptr<TVODLocalCursor>& Cursor, bool Indexed, bool ReadOnly);
  // ContainsRow over a copied result.
  bool ResultContains(const TVODInMembers& Tested, int32_t PartialLength);
  // Executes without a cursor (subqueries, a result's change check).
  bool ExecuteNoCursor(bool& Executed);
  // Takes back a copied result's cursor its holder is done with, for the
  // next run of this query to hand out again: a one-row look-up costs less
  // than making a cursor. Kept only while it stands as it was made (no
  // filter, range, restricted key, filter-row handler or cached updates,
  // its index unchanged); anything else is freed at once. The kept cursor
  // goes when the result does.
  void KeepSpareCursor(std::unique_ptr<TVODLocalCursor> Cursor);
  // Frees the sources and the result, also those of the subqueries in the
  // tree.
  void Unprepare();

  // ----- the live result's cursor and the row it stands on
  // The cursor bound to this query (TVODLocalCursor::SetQueryManager keeps
  // it); none when the cursor went or the sources were released.
  TVODLocalCursor* ResultCursor() const { return FLiveCursor; }
  void SetResultCursor(TVODLocalCursor* Value) { FLiveCursor = Value; }
  // The value of the FROM list's table reference Index; none before the
  // sources are open.
  TVODCursorValue* GetCursorValue(int32_t Index) const;
  // A copy of the live cursor's row becomes the current row of the first
  // table reference, which is what expressions over the table read.
  void SetLiveRow(TVODRowValues& Values);

 protected:
  struct TSource;
  struct TLevel;

  void AddToPlan(const std::u16string& Text, bool Wrap = true);
  void ClearPlan() { FPlan.clear(); }

  TVODQueryDatabase& Database();
  // Unprepare without the subqueries of the tree.
  void ReleaseOwn();
  void OpenSources();
  void CloseSources();
  void BuildLevels();
  bool ReorderJoins();
  bool OrderWhereJoins(bool Costs);
  void EstimateJoins(const std::vector<TLevel>& Order, int32_t Node, bool Costs, int32_t& Level, int64_t& Count);
  void IndexGroups();
  bool CheckResult(bool GenerateCursor);
  bool SourcesChanged();
  void CreateResult();
  void FreeResult();
  void EmptyResult();
  bool Copy(bool GenerateCursor);
  bool KeptFilters(std::vector<int32_t>& Types);
  TVODQueryFilter* DirectFilter(TSource& S);
  void SetupSources();
  void CountDriverRow(int32_t Total);
  bool WalkProgress();
  bool Walk(size_t Level);
  void HandleRow();
  // The GROUP BY items into their columns of the cleared result row.
  void EvaluateGroupKey();
  void FillResultRow(bool SelectRefsToo);
  void InsertResultRow();
  void ChangeResultRow(bool Delete, TVODRowValues& Values, int32_t RowNumber);
  bool IsNewDistinctRow();
  void FinishGroups();
  std::vector<int32_t> ResultRowOrder();
  void Merge();
  bool CountFromFilters();
  bool MinMaxFromIndex();
  virtual std::unique_ptr<TVODLocalCursor> CreateResultCursor(const std::u16string& Name, bool ReadOnly,
                                                              bool Indexed);
  void SetupLiveCursor(TVODLocalCursor& Cursor);
  // SetupLiveCursor of the result's cursor.
  void FinishLiveCursor(TVODLocalCursor& Cursor);
  // One cursor column per visible select item, named by its correlation.
  void MapLiveColumns(TVODLocalCursor& Cursor);
  // A select item that is not a plain column, as a computed column of the
  // live cursor named "__Column" and its (negative) ID.
  void AddComputedLiveColumn(TVODLocalCursor& Cursor, TVODExprToken& Item);
  bool ConditionTrue(TVODExprToken* Condition);
  void WriteHeader();
  void WriteIOStatistics();
  void WriteFooter(bool Completed);
  void ScalarCheck(TVODLocalCursor& Cursor);
  void AssignIntoTargets(TVODLocalCursor& Cursor);
  void ResetSubqueries();
  const std::vector<TVODExprToken*>& Subqueries();
  void HoldSubqueries(bool Hold);
  void EvaluateRange();
  std::u16string DisplayName(const TVODExprToken& Table) const;
  std::u16string BuildSQL(const TVODExprToken* Token, bool LineBreaks);

  TVODLocalExprEvaluator* FEvaluator = nullptr;
  TVODExprToken* FTokens = nullptr;
  std::unique_ptr<TVODEvaluatorContext> FContext;
  std::u16string FPlan;
  int32_t FAffectedRowCount = 0;
  uint32_t FElapsedTime = 0;

  int32_t FStartRange = 1;
  int32_t FEndRange = -1;
  int32_t FLastMaxRows = -1;
  bool FLiveResult = false;
  bool FLiveOrderedResult = false;
  int32_t FLiveIndex = -1;
  bool FAlwaysExecute = false;
  bool FAlwaysExecuteOnce = false;
  bool FAlwaysExecuteCursor = false;
  int32_t FExecutionCount = 0;
  bool FNoTableResult = false;
  bool FParamsResult = false;
  bool FGroupedResult = false;
  bool FOrderedResult = false;
  bool FDistinctResult = false;
  bool FMergedResult = false;
  bool FMergedInputResult = false;
  bool FSingleRowResult = false;
  bool FRangedResult = false;
  bool FEncryptedResult = false;
  bool FShapeKnown = false;
  bool FRangeSet = false;

  std::unique_ptr<TVODResultDatabase> FResultDatabase;
  std::unique_ptr<TVODBaseTable> FResultTable;
  std::unique_ptr<TVODQueryResultTableManager> FResultManager;
  TVODVirtualTableManager* FResultTableManager = nullptr;
  int32_t FResultIndex = -1;
  std::unique_ptr<TVODRowsetRow> FResultRow;
  std::unique_ptr<TVODRowsetRowValues> FResultRowValues;
  std::unique_ptr<TVODRowsetRow> FCompareRow;
  std::unique_ptr<TVODRowsetRowValues> FCompareRowValues;
  // For IN over a copied result: the numbers of the rows without NULL in
  // the compared columns, in the order of those columns, so that each
  // tested row costs a binary search instead of a walk of the result.
  // Made on the first test after the result was (re)built.
  struct TContainsIndex {
    bool Built = false;
    int32_t PartialLength = 0;
    std::vector<int32_t> Collations;
    std::vector<int32_t> Rows;
    // The tested column's values in the same order, when one column is
    // tested: a look-up then reads no row of the result.
    std::vector<std::unique_ptr<TVODContainedValue>> Values;
  };
  TContainsIndex FContainsIndex;
  // Rows of a distinct result already met, by the bytes of their columns
  // after the row identifier: a row with the same bytes holds the same
  // values, so it is no new row and needs no search of the distinct index.
  // Only ever a shortcut to "not new": bytes not met go to the index, which
  // also decides rows that are equal in other bytes (another case under a
  // case-blind collation). Forgotten whenever a result row changes or goes.
  struct TDistinctSeen {
    int32_t Index = -2;  // the distinct index's number; -2 not looked up yet
    std::unordered_set<std::string> Images;
  };
  TDistinctSeen FDistinctSeen;
  void BuildContainsIndex(const std::vector<int32_t>& Positions, const std::vector<int32_t>& Collations,
                          int32_t PartialLength);
  int32_t FNextRowID = 0;
  int32_t FSkipRows = 0;
  bool FCreatingResult = false;
  bool FResultCreated = false;
  bool FContinuingResult = false;
  int32_t FUpdateCounter = 0;
  // The subquery tokens of the prepared tree, once looked for.
  std::vector<TVODExprToken*> FSubqueries;
  bool FSubqueriesKnown = false;
  // The prepared tree's select items, those that read no other select
  // column first: what FillResultRow walks for every row it fills.
  std::vector<TVODExprToken*> FRowItems[2];
  bool FRowItemsKnown = false;
  // How FillResultRow fills each item of FRowItems[0]: a plain column of a
  // source stored in both rows as the same type, size and character set
  // (text only as UTF-16) is copied as its row bytes (null flag and value)
  // from the walk's row into the result row, as Assign would write them;
  // any other item is evaluated. Where the copy is possible is looked at again whenever the
  // source's row values change.
  struct TRowCopy {
    TVODExprToken* Item = nullptr;
    TVODCursorValue* Source = nullptr;  // none: always evaluated
    TVODRowValues* Row = nullptr;       // the source row last looked at
    TVODRowValues* Into = nullptr;      // and the result row then
    TVODRowValue* Target = nullptr;
    bool Raw = false;
    bool Variable = false;  // a variable text: its count and the units it counts
    int32_t From = 0, To = 0, Span = 0, Length = 0;
  };
  std::vector<TRowCopy> FRowCopies;
  bool CopyRowBytes(TRowCopy& Copy);
  void ResolveRowCopy(TRowCopy& Copy, TVODRowValues& Row);
  // EmptyResult was asked for: the next Copy empties the table first.
  bool FEmptyPending = false;
  // The copy writes its first row over the one row the last run left
  // instead of emptying the table and inserting it (OverwritesOneRow);
  // a run that finds no row empties the table at its end.
  bool FOverwriteRow = false;
  bool OverwritesOneRow() const;
  bool FGenerateExecutionPlan = false;
  bool FExecutionPlanCopied = false;
  bool FPrepared = false;
  bool FStopped = false;
  bool FStopScan = false;
  int64_t FRowsVisited = 0;
  // The source walk's driver: distinct row numbers seen of how many, for
  // progress, and the rows stood on since the session was last told.
  int32_t FDriverRowsSeen = 0;
  int32_t FDriverRowsTotal = 1;
  TVODRowProgress<TVODLocalSession> FProgress;

  std::vector<std::unique_ptr<TSource>> FSources;
  // A grouped run's groups, held in memory until the walk ends.
  std::unique_ptr<TVODResultGroups> FGroups;
  // Their rows' per-row work from the source rows' buffers, when the
  // query's shape allows.
  std::unique_ptr<TVODGroupAggregates> FGroupAggregates;
  // The select items evaluated at every row of a grouped or single-row run
  // (the rest finish after the walk), found once per run: looking through
  // each item's tree at every row was a tenth of a grouped walk.
  std::vector<TVODExprToken*> FWalkItems;
  // The filter types SetupSources asks KeptFilters for, kept so a run
  // again makes no list of its own.
  std::vector<int32_t> FFilterTypesScratch;
  // The rows of a direct filter's bitmap, lent to the walk (Walk).
  std::vector<int32_t> FDirectRows;
  bool FWalkItemsKnown = false;
  // The result table's "__OrderBy" index; -2 not looked up yet.
  int32_t FOrderIndex = -2;
  std::vector<TLevel> FLevels;
  std::vector<TLevel> FDeclaredLevels;
  // Per level of the walk, the rows a join look-up found for each key met
  // before in this run: a key met again costs no index search.
  std::vector<std::unordered_map<std::u16string, std::vector<int32_t>>> FLookUpMemo;
  // The text of the key looked up last, made in place at every look-up.
  std::u16string FMemoText;
  // Outer groups: whether the group starting at a level matched, the group
  // ending at each level, and the group now walked with NULL rows.
  std::vector<bool> FGroupHit;
  std::vector<std::vector<int32_t>> FGroupEnds;
  int32_t FNullGroup = -1;
  std::vector<TVODExprToken*> FWhere;
  // The WHERE conditions the walk tests on each finished row: all of them,
  // unless the join order took some to the level where their tables meet.
  std::vector<TVODExprToken*> FFinalWhere;
  bool FSingleRowHasRows = false;
  std::unique_ptr<TVODQueryManager> FMergedQuery;
  TVODLocalCursor* FLiveCursor = nullptr;
  // the live result's row: the copy the first table reference reads
  void ReleaseLiveRow();
  std::unique_ptr<TVODRowsetRow> FLiveRowSlot;
  std::unique_ptr<TVODRowsetRowValues> FLiveRowValues;
  // A copied result's cursor kept for the next run (see KeepSpareCursor),
  // whether it is an indexed cursor, the result index it was made for and
  // the index it was left on;
  // last, so it goes before the result table it reads.
  std::unique_ptr<TVODLocalCursor> TakeSpareCursor(const std::u16string& Name, bool Indexed);
  std::unique_ptr<TVODLocalCursor> FSpareCursor;
  bool FSpareIndexed = false;
  int32_t FSpareResultIndex = -1;
  int32_t FSpareActiveIndex = -1;
};

class TVODViewManager;

// The query of a view, run for the view manager: the view behaves as the
// table under a live result (its conditions become a filter layer of the
// cursors opened on it) or as its copied result.
class TVODViewQueryManager : public TVODQueryManager, public TVODViewQuery {
 public:
  TVODViewQueryManager(TVODViewManager& Owner, TVODLocalExprEvaluator& Evaluator, TVODExecutionDatabase& Database,
                       bool Constrained);
  ~TVODViewQueryManager() override;

  TVODViewManager& ViewManager() const { return *FViewManager; }
  void Initialize() override;
  bool CheckResult() override;
  TVODVirtualTableManager* ResultTableManager() override { return TVODQueryManager::ResultTableManager(); }
  void CloseResultTable() override;
  // A cursor on the view: on the view manager with the view's conditions
  // as a filter layer (live), or on the copied result.
  std::unique_ptr<TVODLocalCursor> OpenViewCursor(const std::u16string& Name, bool ReadOnly, bool Indexed);
  // The same without the layer for the cursor's own filters, nor a use of
  // the view manager: a live query over the view puts its own conditions
  // beside the view's.
  std::unique_ptr<TVODLocalCursor> OpenViewRows(const std::u16string& Name, bool ReadOnly, bool Indexed);

 private:
  // A live view's rows on Cursor, which stands on this view's manager or
  // on that of a view over it: the rows of the view's source as that
  // source gives them (a live view's, through the views under it down to
  // the table; a copied view's result), this view's conditions beside
  // those of the views under it, and its expression items as computed
  // columns after theirs, where the catalog numbered them.
  void ApplyLiveRows(TVODLocalCursor& Cursor);
  // Whether the rows are a table's all the way down (no copied view under
  // this live one).
  bool WritableRows();

  TVODViewManager* FViewManager;
  TVODExecutionDatabase* FDatabase;
  TVODLocalExprEvaluator* FViewEvaluator;
};

// Makes the view queries of one session's databases.
class TVODLocalViewQueryFactory : public TVODViewQueryFactory {
 public:
  TVODLocalViewQueryFactory(TVODLocalExprEvaluator& Evaluator, TVODExecutionDatabase& Database)
      : FEvaluator(&Evaluator), FDatabase(&Database) {}
  std::unique_ptr<TVODViewQuery> CreateViewQuery(TVODViewManager& Manager, bool WantConstrained) override;

 private:
  TVODLocalExprEvaluator* FEvaluator;
  TVODExecutionDatabase* FDatabase;
};
