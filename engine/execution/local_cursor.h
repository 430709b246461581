#pragma once

// The local session's cursors over a table manager, and the filters that
// narrow them.
//
// TVODLocalCursor walks a table's rows in row-number order;
// TVODIndexedLocalCursor walks them in the order of an active index. Every
// filter of a cursor is a sparse bitmap over row numbers; the cursor keeps
// its filters in numbered layers (a view adds one on the cursor of its
// result) and ANDs the active ones into one filter bitmap that its
// navigators walk.
//
// Ownership: a cursor owns its navigators, filters and bitmaps; it does not
// own its table manager or the evaluator it compiles filters with.
// Errors: EVODException; every failing public operation is logged through
// the session with its function code, then passes on unchanged (filters
// wrap theirs in 1001).
// Threads: one session's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/catalog/catalog_expr.h"
#include "engine/execution/local_expr_evaluator.h"
#include "engine/foundation/sparse_bitmap.h"
#include "engine/rows/cursor.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/validater.h"
#include "engine/storage/index_key.h"
#include "engine/storage/table_manager.h"

class TVODLocalCursor;
class TVODLocalFilter;
class TVODFileStream;
class TVODQueryManager;

// The function codes under which cursor failures are logged.
namespace cursor_code {
inline constexpr int32_t Refresh = 180;
inline constexpr int32_t Flush = 181;
inline constexpr int32_t Copy = 182;
inline constexpr int32_t Empty = 183;
inline constexpr int32_t Free = 184;
inline constexpr int32_t ReadBlob = 190;
inline constexpr int32_t WriteBlob = 191;
inline constexpr int32_t SetActiveIndex = 200;
inline constexpr int32_t First = 210;
inline constexpr int32_t Last = 211;
inline constexpr int32_t Next = 212;
inline constexpr int32_t Prior = 213;
inline constexpr int32_t SetToSequenceNumber = 214;
inline constexpr int32_t SetRowNumber = 215;
inline constexpr int32_t SetToRowValues = 216;
inline constexpr int32_t SetToBookmark = 217;
inline constexpr int32_t Locate = 218;
inline constexpr int32_t Find = 219;
inline constexpr int32_t SetRange = 220;
inline constexpr int32_t CancelRange = 221;
inline constexpr int32_t CreateFilter = 222;
inline constexpr int32_t DropFilter = 223;
inline constexpr int32_t ActivateFilter = 224;
inline constexpr int32_t DeactivateFilter = 225;
inline constexpr int32_t SetSequenceRange = 226;
inline constexpr int32_t CancelSequenceRange = 227;
inline constexpr int32_t LockRow = 230;
inline constexpr int32_t UnlockRow = 231;
inline constexpr int32_t UnlockAllRows = 232;
inline constexpr int32_t InitializeRow = 233;
inline constexpr int32_t GetCurrentRow = 234;
inline constexpr int32_t Insert = 235;
inline constexpr int32_t Update = 236;
inline constexpr int32_t Delete = 237;
inline constexpr int32_t Cancel = 238;
inline constexpr int32_t LoadFromStream = 240;
inline constexpr int32_t SaveToStream = 241;
inline constexpr int32_t StartCachedUpdates = 242;
inline constexpr int32_t ApplyCachedUpdates = 243;
inline constexpr int32_t CancelCachedUpdates = 244;
}  // namespace cursor_code

// ---------------------------------------------------------------- navigators

// Scans the row file for a filter: evaluates a condition row by row, finds
// the key bounds of a set of rows, or lists the live rows. Never moves the
// cursor.
class TVODFilterRowsetNavigator {
 public:
  explicit TVODFilterRowsetNavigator(TVODLocalFilter& OwnerFilter);
  ~TVODFilterRowsetNavigator();

  // Under toAND only the rows set in Bitmap are visited and kept when the
  // token holds; otherwise every live row is visited and set when it holds.
  void BuildUnoptimizedBitmap(TVODSparseBitmap& Bitmap, TVODTokenOperator UpperOperator, TVODExprToken* Token);
  // The smallest and largest key on IndexNumber of the live rows set in
  // Bitmap; Bitmap is not changed. False when no live row is set.
  bool BuildUnoptimizedRangeBitmap(TVODSparseBitmap& Bitmap, int32_t IndexNumber, TVODKeyValues& StartKeyValues,
                                   TVODKeyValues& EndKeyValues);
  void BuildNonDeletedBitmap(TVODSparseBitmap& Bitmap, TVODTokenOperator Operator);

  // Rows fetched by the last build (for plans and tests).
  int32_t RowsVisited() const { return FRowsVisited; }

 private:
  // Visits each row (only the set bits when OnlySet); Visit answers whether
  // the row's bit stays or becomes set. Restarts from scratch when another
  // session changed the file during the walk.
  template <typename Fn>
  void Scan(TVODSparseBitmap& Bitmap, bool OnlySet, Fn&& Visit);

  TVODLocalFilter* FFilter;
  std::unique_ptr<TVODRowsetRowValues> FValues;
  int32_t FRowsVisited = 0;
};

// Walks one index of the table for a filter: sets the rows whose keys meet
// a condition, and estimates how many keys a condition selects.
class TVODFilterIndexNavigator : public TVODIndexNavigator {
 public:
  TVODFilterIndexNavigator(TVODLocalFilter& OwnerFilter, int32_t Number);

  void BuildOptimizedBitmap(TVODSparseBitmap& Bitmap, TVODExprToken* Token);
  // The rows an equality Token on the index's column sets in
  // BuildOptimizedBitmap (its right operand evaluated), appended to Rows in
  // row-number order, those above Limit left out: a join's look-up reads
  // them from the index search without building and walking a bitmap.
  void CollectEqualRows(TVODExprToken* Token, int32_t Limit, std::vector<int32_t>& Rows);
  void BuildOptimizedRangeBitmap(TVODSparseBitmap& Bitmap, TVODKeyValues& StartKeyValues,
                                 TVODKeyValues& EndKeyValues);
  void BuildOptimizedContainsBitmap(TVODSparseBitmap& Bitmap, TVODExprToken* Token, TVODWordList& SearchWordList);
  // Index scans that read keys only: LIKE and NOT LIKE matched against the
  // whole pattern, NOT IN.
  void BuildUnoptimizedBitmap(TVODSparseBitmap& Bitmap, TVODTokenOperator UpperOperator, TVODExprToken* Token);
  // The word scan of a text index: keys matching each word with "*" as the
  // wildcard; words combine by AND, or by OR for the ANY forms.
  void BuildUnoptimizedContainsBitmap(TVODSparseBitmap& Bitmap, TVODExprToken* Token, TVODWordList& SearchWordList);
  void BuildNonDeletedBitmap(TVODSparseBitmap& Bitmap);
  // The one row of the smallest or largest non-NULL key (MIN / MAX).
  void BuildMinMaxBitmap(TVODSparseBitmap& Bitmap, TVODTokenOperator UpperOperator, bool Maximum);
  int32_t CountOptimized(TVODExprToken* Token);
  int32_t CountOptimizedContains(TVODExprToken* Token, TVODWordList& SearchWordList);
  int32_t CountUnoptimized(TVODExprToken* Token);
  // Hands a spare navigator of the same cursor to a new filter.
  void Rebind(TVODLocalFilter& OwnerFilter);

 private:
  using KeyTest = bool (*)(int32_t Compare);
  // Fills the search key from a value or the elements of a row value;
  // true when any element is NULL.
  bool FillKey(TVODExprToken* Operand);
  bool FirstDescending();
  int32_t FirstCollation();
  // The search key from a LIKE pattern's literal prefix; false for NULL.
  bool FillPrefix(TVODExprToken* Token);
  bool NullSkipped();
  // Walks forward (from First) or backward (from Last) while Holds answers
  // for the key compared with the search key, setting the keys' rows.
  void Walk(TVODSparseBitmap& Bitmap, bool Forward, KeyTest Holds, int32_t PartialLength, bool CaseInsensitive);
  void WalkEqual(TVODSparseBitmap& Bitmap, int32_t PartialLength, bool CaseInsensitive);
  void WalkAll(TVODSparseBitmap& Bitmap, bool Forward, const std::function<bool()>& Accept, bool StopAtNull);
  void SetKeyRow(TVODSparseBitmap& Bitmap, bool Forward);
  // pos(k) and next(k): keys before k, and keys up to and including k.
  void Estimates(int32_t PartialLength, bool CaseInsensitive, int32_t& Pos, int32_t& Next);
  template <typename Fn>
  void Retry(TVODSparseBitmap* Bitmap, Fn&& Build);

  TVODLocalFilter* FFilter;
  std::unique_ptr<TVODContainedIndexKeyValues> FKeyValues;
  int32_t FKeyValueCount = 1;
  bool FStandardNullBehavior;
  bool FFoundChanges = false;
};

// --------------------------------------------------------------- filters

class TVODFilterExpr;

class TVODLocalFilter : public TVODFilter {
 public:
  // 0 range, 1 expression, 2 expression range, 3 sequence range.
  TVODLocalFilter(TVODLocalCursor& OwnerCursor, int32_t ExecutionType, int32_t OptimizeType);
  ~TVODLocalFilter() override;

  TVODLocalCursor& Cursor() const { return *FCursor; }
  int32_t Position() const { return FPosition; }
  void SetPosition(int32_t Value) { FPosition = Value; }
  bool Dependencies() const { return FDependencies; }
  void SetDependencies(bool Value) { FDependencies = Value; }
  bool Active() const { return FActive; }
  virtual void SetActive(bool Value);
  TVODSparseBitmap& Bitmap() { return *FBitmap; }
  int32_t ExecutionType() const { return FExecutionType; }
  int32_t OptimizeType() const { return FOptimizeType; }
  void SetOptimizeType(int32_t Value) { FOptimizeType = Value; }
  TVODFilterRowsetNavigator& RowsetNavigator();
  TVODFilterIndexNavigator& GetIndexNavigator(int32_t IndexNumber);
  // Gives up the navigators so a later filter on the cursor can reuse them.
  std::vector<std::unique_ptr<TVODFilterIndexNavigator>> TakeIndexNavigators() {
    return std::move(FIndexNavigators);
  }

  virtual void Prepare(int32_t IndexNumber) { (void)IndexNumber; }
  virtual void Unprepare() {}
  virtual void Optimize() {}
  virtual void Assign(TVODLocalFilter& ObjectToAssign) { (void)ObjectToAssign; }
  // Builds the bitmap; under toAND the bitmap holds the rows of the filters
  // before this one already.
  virtual void Update(TVODTokenOperator UpperOperator, int32_t IndexNumberToUse) = 0;
  virtual bool CheckRow(TVODRowValues& RowValues) {
    (void)RowValues;
    return true;
  }
  bool ValidateRow(int32_t RowNumber, TVODRowValues& RowValues);
  virtual void UpdateRow(int32_t RowNumber, TVODRowValues& RowValues);
  void DeleteRow(int32_t RowNumber);

 protected:
  TVODLocalCursor* FCursor;

 private:
  int32_t FPosition = 0;
  bool FDependencies = false;
  bool FActive = false;
  std::unique_ptr<TVODSparseBitmap> FBitmap;
  int32_t FExecutionType;
  int32_t FOptimizeType;
  std::unique_ptr<TVODFilterRowsetNavigator> FRowsetNavigator;
  std::vector<std::unique_ptr<TVODFilterIndexNavigator>> FIndexNavigators;
};

// A filter made from a Boolean condition.
class TVODExprFilter : public TVODLocalFilter {
 public:
  TVODExprFilter(TVODLocalCursor& OwnerCursor, const TVODEvaluatorContext& ContextToUse);
  ~TVODExprFilter() override;

  TVODFilterExpr& Expr() const { return *FExpr; }
  TVODLocalExprEvaluator& Evaluator() const { return *FEvaluator; }
  TVODEvaluatorContext& Context() { return FContext; }

  void Prepare(int32_t IndexNumber) override;
  void Unprepare() override;
  void Optimize() override;
  void Update(TVODTokenOperator UpperOperator, int32_t IndexNumberToUse) override;
  bool CheckRow(TVODRowValues& RowValues) override;
  void UpdateRow(int32_t RowNumber, TVODRowValues& RowValues) override;

  // One condition (and what it covers) into Bitmap.
  void BuildExprBitmap(TVODSparseBitmap& Bitmap, TVODExprToken* Token, TVODTokenOperator UpperOperator);
  // The value of a token evaluated with no current row.
  void EvaluateToken(TVODExprToken* Token);
  // The same, in the filter's own context (as its bitmap builders see it).
  TVODValue* EvaluateInContext(TVODExprToken* Token);

 protected:
  std::unique_ptr<TVODFilterExpr> FExpr;

 private:
  void BuildAllRows(TVODSparseBitmap& Bitmap);
  TVODLocalExprEvaluator* FEvaluator;
  TVODEvaluatorContext FContext;
  bool FPrepared = false;
};

class TVODQueryFilter : public TVODExprFilter {
 public:
  TVODQueryFilter(TVODLocalCursor& OwnerCursor, const TVODEvaluatorContext& ContextToUse);
};

// The compiled condition of an expression filter, resolved against the
// cursor's columns and optimised with the table's indexes.
class TVODFilterExpr : public TVODCatalogExpr {
 public:
  explicit TVODFilterExpr(TVODExprFilter& OwnerFilter);
  ~TVODFilterExpr() override;

  TVODExprFilter& Filter() const { return *FFilter; }
  bool CopyTokens = true;

  std::u16string GetTypeName() const override { return u"filter expression"; }
  bool GetOwnsTokens() const override { return CopyTokens; }
  TVODExprTokenPtr ParseTokens() override;
  void ValidateTokens() override;
  void GetSourceTableName(const TVODExprToken* Token, std::u16string& Name) override;
  void ResolveReference(TVODExprToken* Token, TVODTokenType Kind) override;
  bool IsTextIndexedColumn(TVODExprToken* Token) override;
  int32_t GetRowSize() override;
  int32_t GetRowCount() override;
  void GetRowScanName(std::u16string& Name) override;
  void OptimizeCondition(TVODExprToken* Condition, bool CountRows) override;
  void Build(const TVODExprToken* Root, bool Plan, std::u16string& Text, bool IncludeParameterValues,
             bool IncludePlanCosts) override;
  void Optimize() override;

 private:
  TVODExprFilter* FFilter;
  std::unique_ptr<TVODExprParser> FParser;
  std::unique_ptr<TVODExprValidater> FValidater;
};

// The rows whose keys on one index lie between a start and an end key.
class TVODRangeFilter : public TVODLocalFilter {
 public:
  explicit TVODRangeFilter(TVODLocalCursor& OwnerCursor, int32_t ExecutionType = 0, int32_t OptimizeType = 2);
  ~TVODRangeFilter() override;

  int32_t IndexNumber() const { return FIndexNumber; }
  bool Prepared() const { return FPrepared; }
  TVODContainedIndexKeyValues* StartKeyValues() const { return FStartKeyValues.get(); }
  TVODContainedIndexKeyValues* EndKeyValues() const { return FEndKeyValues.get(); }

  void SetActive(bool Value) override;
  void Prepare(int32_t IndexNumber) override;
  void Unprepare() override;
  void Assign(TVODLocalFilter& ObjectToAssign) override;
  void Update(TVODTokenOperator UpperOperator, int32_t IndexNumberToUse) override;
  bool CheckRow(TVODRowValues& RowValues) override;
  void UpdateRow(int32_t RowNumber, TVODRowValues& RowValues) override;

 protected:
  bool FAssigned = false;

 private:
  bool FPrepared = false;
  int32_t FIndexNumber = -1;
  std::unique_ptr<TVODContainedIndexKeyValues> FStartKeyValues;
  std::unique_ptr<TVODContainedIndexKeyValues> FEndKeyValues;
};

// A small filtered result turned into a key range of the active index.
class TVODExprRangeFilter : public TVODRangeFilter {
 public:
  explicit TVODExprRangeFilter(TVODLocalCursor& OwnerCursor) : TVODRangeFilter(OwnerCursor, 2, 0) {}
  void Update(TVODTokenOperator UpperOperator, int32_t IndexNumberToUse) override;
};

// The rows of the Start-th to the End-th key of the active index.
class TVODSeqRangeFilter : public TVODRangeFilter {
 public:
  explicit TVODSeqRangeFilter(TVODLocalCursor& OwnerCursor) : TVODRangeFilter(OwnerCursor, 3, 2) {}
  int32_t StartSequenceNumber = 0;
  int32_t EndSequenceNumber = 0;
  void Update(TVODTokenOperator UpperOperator, int32_t IndexNumberToUse) override;
};

// The filters of one kind in one layer, range filters first, better
// optimised filters before worse ones of the same kind.
class TVODLocalFilters {
 public:
  explicit TVODLocalFilters(TVODLocalCursor& OwnerCursor) : FCursor(&OwnerCursor) {}

  int32_t Count() const { return static_cast<int32_t>(FFilters.size()); }
  TVODLocalFilter* Filters(int32_t Index) const { return FFilters[static_cast<size_t>(Index)].get(); }
  bool Active() const;

  TVODLocalFilter* Add(std::unique_ptr<TVODLocalFilter> Filter, bool SetDependencies);
  void Delete(TVODLocalFilter* Filter);
  void DeleteAll() { FFilters.clear(); }
  TVODLocalFilter* Validate(int32_t FilterHandle);
  void SetDependencies(TVODLocalFilter* Filter);
  void Evaluate(TVODLocalFilter* FilterToEvaluate, int32_t BitCount, int32_t IndexNumber);
  void EvaluateFrom(int32_t StartPosition, int32_t BitCount, int32_t IndexNumber);
  void Build(TVODSparseBitmap& FilterBitmap, TVODRangeFilter& BoundingRangeFilter, bool& FoundExpr, bool& FoundRange,
             bool& FoundActive);
  bool CheckRow(TVODRowValues& NewRowValues);
  void ValidateRow(int32_t RowNumber, TVODRowValues& RowValues);
  void DeleteRow(int32_t RowNumber);

 private:
  TVODLocalCursor* FCursor;
  int32_t FLastHandle = 0;
  std::vector<std::unique_ptr<TVODLocalFilter>> FFilters;
};

// One filter layer of a cursor.
struct TVODFilterLayer {
  explicit TVODFilterLayer(TVODLocalCursor& Cursor);
  ~TVODFilterLayer();
  std::unique_ptr<TVODLocalFilters> QueryFilters;
  std::unique_ptr<TVODLocalFilters> UserFilters;
  int32_t ActiveIndex = -1;
  TVODRangeFilter* RangeFilter = nullptr;  // held by UserFilters
  std::unique_ptr<TVODRangeFilter> BoundRangeFilter;
  std::unique_ptr<TVODExprRangeFilter> ExprRangeFilter;
  std::unique_ptr<TVODSeqRangeFilter> SeqRangeFilter;
  bool SeqRange = false;
};

// ---------------------------------------------------------------- cursors

// The cursor's row-number navigator: with filters in effect it walks the
// set bits of the cursor's filter bitmap.
class TVODCursorRowsetNavigator : public TVODRowsetNavigator {
 public:
  TVODCursorRowsetNavigator(TVODLocalCursor& OwnerCursor, TVODRowsetManager& Owner);

  int32_t GetRowCount() override;
  bool RowAccepted(int32_t RowNumber, int32_t Direction, bool& Exhausted) override;
  int32_t GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead) override;
  int32_t Search(TVODValues& SearchValues, int32_t PartialLength, bool CaseInsensitive, bool& FoundChanges) override;
  bool First(bool& FoundChanges) override;
  bool Next(bool& FoundChanges) override;
  bool Prior(bool& FoundChanges) override;
  bool Last(bool& FoundChanges) override;

  void SetPosition(bool BoFValue, bool EoFValue) {
    SetBoF(BoFValue);
    SetEoF(EoFValue);
  }

 private:
  bool Filtered();
  bool Fetch(int32_t Number, int32_t Direction, bool& FoundChanges);
  TVODLocalCursor* FCursor;
  // Next's steps through the filter bitmap.
  TVODSparseBitmapStepper FStepper;
};

// An index navigator bent to the cursor's filter bitmap, range and key
// restriction.
class TVODCursorIndexNavigator : public TVODIndexNavigator {
 public:
  TVODCursorIndexNavigator(TVODLocalCursor& OwnerCursor, TVODIndexManager& Owner, int32_t Number);

  int32_t GetRowCount() override;
  bool RowAccepted(int32_t RowNumber, int32_t Direction, bool& Exhausted) override;
  bool GetRangeInEffect() override;
  TVODValues* GetRangeStartValues() override;
  TVODValues* GetRangeEndValues() override;
  int32_t CompareRange(TVODValues* Values) override;
  bool GetRestrictedKey() override;
  int32_t CompareRestrictedKey(TVODIndexKey* Key) override;

 private:
  bool Governs();
  TVODLocalCursor* FCursor;
};

// Options of text import and export (IMPORT TABLE / EXPORT TABLE).
struct TVODTextFileOptions {
  // Column names; none: every visible column (import with Headers takes the
  // names from the file).
  std::vector<std::u16string> Columns;
  int32_t Format = 0;     // 0 delimited text, 1 tagged
  int32_t Encoding = -1;  // 0 ANSI, 1 UTF-16LE; -1 import: detect, export: the session's
  char16_t DelimiterChar = u',';
  char16_t QuoteChar = u'"';  // 0: no quoting
  std::u16string DateFormatStr = u"yyyy-mm-dd";
  std::u16string TimeFormatStr = u"hh:mm:ss";
  std::u16string AMStr = u"AM";
  std::u16string PMStr = u"PM";
  char16_t DecimalChar = u'.';
  std::u16string TrueStr = u"True";
  std::u16string FalseStr = u"False";
  bool Headers = false;  // UseHeaders / IncludeHeaders
  int32_t MaxRows = -1;
  // The code page of ANSI files.
  int32_t AnsiCodePage = 1252;
};

class TVODLocalCursor : public TVODCursor {
 public:
  TVODLocalCursor(TVODVirtualTableManager& TableManagerToUse, const std::u16string& CursorName, bool OpenReadOnly,
                  bool OpenExclusive);
  ~TVODLocalCursor() override;

  TVODVirtualTableManager& TableManager() const { return *FTableManager; }
  TVODLocalSession& Session() const { return FTableManager->SessionManager(); }
  // The evaluator filters compile and run with; none: filters raise.
  TVODLocalExprEvaluator* Evaluator() const { return FEvaluator; }
  void SetEvaluator(TVODLocalExprEvaluator* Value) { FEvaluator = Value; }
  TVODSparseBitmap& FilterBitmap() { return *FFilterBitmap; }
  int32_t FilterLayerCount() const { return static_cast<int32_t>(FLayers.size()); }
  TVODFilterLayer& Layer(int32_t Index) { return *FLayers[static_cast<size_t>(Index)]; }
  TVODFilterLayer& TopLayer() { return *FLayers.back(); }
  bool Constrained() const { return FConstrained; }
  void SetConstrained(bool Value) { FConstrained = Value; }
  bool Static() const { return FStatic; }
  TVODCursorRowsetNavigator& RowsetNavigator() { return *FRowsetNavigator; }
  TVODCursorIndexNavigator& IndexNavigator(int32_t Number) { return *FIndexNavigators[static_cast<size_t>(Number)]; }
  // Spare filter navigators: a query reopened with new parameters drops and
  // recreates its filters, and a navigator's page buffer is costly to make.
  std::unique_ptr<TVODFilterIndexNavigator> TakeSpareFilterNavigator(int32_t IndexNumber);
  void KeepSpareFilterNavigators(std::vector<std::unique_ptr<TVODFilterIndexNavigator>> Navigators);

  // ----- the cursor contract
  bool GetRangeInEffect() override { return false; }
  TVODKeyValues* GetRangeStartValues() override { return nullptr; }
  TVODKeyValues* GetRangeEndValues() override { return nullptr; }
  bool GetBoF() override { return FRowsetNavigator->BoF(); }
  bool GetEoF() override { return FRowsetNavigator->EoF(); }
  bool GetFiltersInEffect() override { return FStatic || FActiveFilters; }
  double GetFilterExecutionTime() override { return FUserFilterExecutionTime; }
  int32_t GetRowNumber() override { return FRowsetNavigator->RowNumber(); }
  void SetRowNumber(int32_t Value) override;
  // With a filter-row handler, only the rows it accepts.
  int32_t GetRowCount() override;
  // The rows the filters let through, the handler not asked; what the
  // navigators count with.
  int32_t FilteredRowCount();
  int32_t CandidateRowCount() override { return FilteredRowCount(); }
  int32_t GetTotalRowCount() override { return FTableManager->GetRowCount(); }
  void ReadCurrentRow(TVODCursorRow& Row) override;
  void NextRow() override;
  void PriorRow() override;
  void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TVODMemoryStream& BlobStream,
                      bool Decompress) override;
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TVODMemoryStream& BlobStream,
                       int32_t BlobCompression, int32_t& CompressedSize) override;
  void EvaluateComputedColumns(TVODExprToken* Tokens, TVODRowValues& RowValues, TVODValue* ResultValue) override;
  std::u16string GetCollationName(int32_t ID) override;
  void First() override;
  void Next() override;
  void Prior() override;
  void Last() override;
  bool Refresh() override;
  void LockRow(TVODCursorRow& RowToLock, int32_t RetryCount, int32_t WaitTime) override;
  void UnlockRow(TVODCursorRow& RowToUnlock) override;
  void UnlockAllRows() override;
  void InitializeRow(TVODCursorRow& NewRow) override;
  void GetCurrentRow(TVODCursorRow& CurrentRow, bool LockIt) override;
  bool Insert(TVODCursorRow& NewRow) override;
  bool Update(TVODCursorRow& ExistingRow) override;
  bool Delete(TVODCursorRow& ExistingRow) override;
  void Cancel(TVODCursorRow& ExistingRow) override;
  void Flush() override;
  bool SetToBookmark(TVODKeyValues& BookmarkValues) override;
  void SetToSequenceNumber(int32_t Value) override;
  void SetToRowValues(TVODRowValues& Values) override;
  bool Locate(TVODMappedCursorColumns& ColumnsToSearch, TVODValues& ColumnValues, int32_t PartialLength,
              bool CaseInsensitive) override;
  bool Find(TVODKeyValues& Values, bool NearestMatch, bool CaseInsensitive) override;
  void SetRange(TVODKeyValues& StartValues, TVODKeyValues& EndValues) override;
  void CancelRange() override;
  void SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) override;
  void CancelSequenceRange() override;
  int32_t CreateFilter(const std::u16string& FilterExpression, bool CaseInsensitiveMatch, bool NoPartialMatch,
                       bool OptimizationCosts) override;
  void DropFilter(int32_t FilterHandle) override;
  void ActivateFilter(int32_t FilterHandle) override;
  void DeactivateFilter(int32_t FilterHandle) override;
  void LoadFromStream(TVODStream& SourceStream, int32_t BytesToLoad) override;
  void SaveToStream(TVODStream& DestinationStream, bool WriteSize) override;
  void Copy(TVODCursor& DestinationCursor) override;
  void Empty(bool IgnoreConstraints) override;
  TVODCursor* StartCachedUpdates() override;
  void ApplyCachedUpdates(bool IgnoreMissingUpdates, bool KeepUpdates) override;
  void CancelCachedUpdates() override;
  // Loads UpdatesSize bytes of update records from SourceStream into the
  // table in one batch, as an apply does, discarding nothing.
  virtual void LoadCachedUpdates(TVODStream& SourceStream, int64_t UpdatesSize, bool IgnoreMissingUpdates);
  // The cursor over the private copy while updates are cached, else null.
  TVODLocalCursor* CachedUpdatesCursor() const { return FCachedUpdatesCursor.get(); }
  // Runs once, after the cursor has closed the table it was handed.
  void SetAfterTableClosed(std::function<void()> Work) { FAfterTableClosed = std::move(Work); }

  // ----- filters
  TVODQueryFilter* CreateQueryFilter(const TVODEvaluatorContext& ContextToUse, TVODExprToken* Tokens,
                                     bool CaseInsensitiveMatch, bool NoPartialMatch, bool OptimizationCosts,
                                     TVODExprToken* LinkedToken, bool SetDependencies);
  bool ActivateQueryFilter(int32_t FilterHandle);
  bool DropQueryFilter(int32_t FilterHandle);
  void SetStatic(bool Value);
  bool CheckRowFilters(TVODRowValues& RowValues);
  bool IsRowInFilter(int32_t RowNumber);
  int32_t BuildFilterBitmap();
  void RefreshFilters();
  void PushFilterLayer();
  void UpdateActiveFilters();
  virtual bool CheckRangeFilter(TVODRangeFilter& Filter, TVODRowValues& RowValues, int32_t IndexNumber);
  // The rows that the sequence range filter of the top layer covers.
  void BuildSequenceRangeBitmap(TVODSeqRangeFilter& Filter);

  // ----- change detection and position
  bool SynchronizeChanges(bool Force);
  bool DataChanged();
  virtual void ResyncPosition();
  // True when the cursor's position follows index IndexNumber, so that a
  // navigator of it standing on the current row is where ResyncPosition
  // would put it.
  virtual bool PlacedByIndex(int32_t IndexNumber) {
    (void)IndexNumber;
    return false;
  }
  // Where the active index stood before an update of the current row. An
  // update that left that index's key alone leaves the entry, and the
  // cursor on it, where they were, unless the index changed in between.
  struct TIndexPlace {
    const void* Manager = nullptr;  // null: unknown, search again
    int64_t Reshapes = 0;
    int64_t Generation = 0;
  };
  virtual TIndexPlace NoteIndexPlace(int32_t RowNumber);
  virtual bool StillPlaced(const TIndexPlace& Before, TVODRowValues& Values, int32_t RowNumber);
  void GotoRowNumber(int32_t RowNumber, int32_t Direction, bool& FoundChanges);
  // Stands on row RowNumber whatever the filter bitmap holds: a join that
  // found its rows through its own index look-up reads them one by one.
  // False when the row is not live.
  bool StandOnRow(int32_t RowNumber);
  virtual int32_t GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead);
  // The rows the filter-row handler accepts; the position stays.
  int32_t CountAcceptedRows();

  // Whether the current row is live and its values of Columns equal Values.
  bool CurrentRowEquals(TVODMappedCursorColumns& Columns, TVODValues& Values, int32_t PartialLength,
                        bool CaseInsensitive);

  // ----- keys
  void PopulateIndexKey(TVODRowValues& RowValues, int32_t IndexNumber);
  TVODIndexKeyValues& GetIndexKeyValues(int32_t IndexNumber);
  void SetRestrictedKey(int32_t IndexNumber, TVODValues& KeyValues, bool CaseInsensitive, int32_t PartialLength);
  void ClearRestrictedKey();
  bool RestrictedKey() const { return FRestrictedKey; }
  int32_t RestrictedIndex() const { return FRestrictedIndex; }
  int32_t CompareRestricted(TVODIndexKey& Key);

  // ----- the server's copy of a client's position
  // False until the position matches the client's; a plain cursor starts
  // unsynchronized, an indexed one synchronized.
  bool Synchronized() const { return FSynchronized; }
  void SetSynchronized(bool Value) { FSynchronized = Value; }
  // The row the server reads the client's position into; made with the
  // computed columns by CreateSynchronizeRow.
  TVODCursorRow* SynchronizeRow() const { return FSynchronizeRow.get(); }
  void CreateSynchronizeRow();
  // Moves to the client's bookmark and takes over its BoF / EoF state, once
  // per unsynchronized spell. Without an active index there is no key to go
  // to: the cursor only counts as synchronized.
  virtual void SynchronizeToBookmark(TVODKeyValues& BookmarkValues, bool BookmarkBOF, bool BookmarkEOF);

  // ----- generated columns
  // Recomputes every generated column of the cursor's table into
  // RowValues; a column whose expression fails becomes NULL.
  void EvaluateGeneratedColumns(TVODRowValues& RowValues);

  // ----- row changes
  void BeginUpdate();
  void FlushUpdate();
  void EndUpdate();
  void AbortUpdate();
  void RefreshRow(TVODCursorRow& RowToRefresh, bool SkipRowModifiedCheck, bool ForceRowModifiedCheck);

  // ----- text files; FileName names the file in messages. False when the
  // session's progress asked to stop.
  virtual bool ImportFrom(TVODStream& ImportFileStream, const std::u16string& FileName,
                          const TVODTextFileOptions& Options);
  virtual bool ExportTo(TVODStream& ExportFileStream, const std::u16string& FileName,
                        const TVODTextFileOptions& Options);

  [[noreturn]] virtual void RaiseStreamError(const std::u16string& Text);
  [[noreturn]] virtual void RaiseConstraintError();
  [[noreturn]] virtual void RaiseImportError(const std::u16string& FileName, const std::u16string& Text,
                                             int32_t Column, int32_t Line);
  [[noreturn]] virtual void RaiseExportError(const std::u16string& FileName, const std::u16string& Text);
  [[noreturn]] virtual void RaiseLocateError(const std::u16string& Text);
  [[noreturn]] virtual void RaiseViewNestingError(const std::u16string& ViewName);

  // The view managers through which the cursor was opened, innermost
  // first; a seventh raises 902.
  void AddViewManager(TVODSchemaObjectManager* ViewManager);
  int32_t ViewManagerCount() const { return static_cast<int32_t>(FViewManagers.size()); }

  // ----- live query results: the query whose result the cursor shows
  // Binds the cursor to Value (none: unbinds). A query shows one cursor at
  // a time: the cursor it showed before is unbound, and a query going away
  // unbinds its cursor, so neither keeps a pointer to the other.
  void SetQueryManager(TVODQueryManager* Value);
  TVODQueryManager* QueryManager() const { return FQueryManager; }
  // Only for a cursor on a live result (its own query or a live view it
  // came through): hands Row to those queries as their table's current
  // row, so expressions over the table see the row the cursor is on, and
  // recomputes the table's generated columns into a real row.
  void UpdateLiveRow(TVODCursorRow& Row);
  // Whether a live result's rows may show other values than last read
  // without the table changing: generated columns are computed on read.
  bool LiveRowsChanged();

  // Releases everything once; the destructor runs it.
  void Reset() override;

  // A query walking this cursor again and again (the inner table of a
  // join) keeps the table's read lock from the first step to the last, as
  // an export does, instead of taking and dropping it on every step.
  void BeginReadHold() { HoldReadLock(); }
  void EndReadHold() { EndReadLockHold(); }

 protected:
  // The navigation protocol: Step runs until no change is found; the read
  // lock is released on every way out; a failure is logged under Code and
  // passes on; then filter-row skipping in Direction (-1: none).
  template <typename Fn>
  void Navigate(int32_t Code, int32_t SkipDirection, Fn&& Step);
  // Logs a failure of Work under Code and lets it pass on; the read lock is
  // released on every way out.
  template <typename Fn>
  auto Guarded(int32_t Code, Fn&& Work) -> decltype(Work());
  void ReleaseReadLock();
  // Takes the table's read lock and keeps it until the matching release.
  void HoldReadLock();
  void EndReadLockHold();
  void MaintainFilters(int32_t RowNumber, uint8_t RowStatus, TVODRowValues& RowValues);
  // Whether the cursor has seen every change to the table so far.
  bool InStep() { return FTableManager->GetUpdateCounter() == FUpdateCounter; }
  // The row an insert has just read into the rowset navigator, for the
  // re-sync that follows it, once; 0 when the navigator has moved or
  // something changed the table since (the re-sync reads the row again).
  int32_t TakeFreshRow();
  // The one layer when its range is the only filter in effect, else none.
  TVODFilterLayer* RangeOnlyLayer();
  // Takes the row change into the bounding range's and the cursor's
  // bitmaps as a rebuild would, when nothing has changed them since the
  // rebuild or row change that left FRangeMark; false: rebuild.
  bool FollowRangeRow(int32_t RowNumber);
  void MarkRangeFilters();
  void ForgetRangeMark() { FRangeMark = {}; }
  TVODTableManager* BaseManager() const { return FBaseManager; }
  void LockAndRefreshRow(TVODCursorRow& Row, bool Explicit);
  void ReleaseRowLock(TVODCursorRow& Row, bool Explicit);
  void CheckConstraint(TVODRowValues& RowValues);
  void FilterAction(int32_t Code, const std::function<void()>& Work);
  // The cursor columns of the names in order; none: every cursor column.
  void MapImportColumns(const std::vector<std::u16string>& Names);

  std::unique_ptr<TVODCursorRowsetNavigator> FRowsetNavigator;
  std::vector<std::unique_ptr<TVODCursorIndexNavigator>> FIndexNavigators;
  std::vector<std::unique_ptr<TVODFilterIndexNavigator>> FSpareFilterNavigators;

 private:
  TVODVirtualTableManager* FTableManager;
  // The same manager when it is a base table's (a view's is not), found
  // once: an insert's and an update's re-sync asked at every row.
  TVODTableManager* FBaseManager;
  TVODLocalExprEvaluator* FEvaluator = nullptr;
  int32_t FReadLockHolds = 0;
  std::vector<TVODSchemaObjectManager*> FViewManagers;
  std::vector<std::unique_ptr<TVODFilterLayer>> FLayers;
  int32_t FFilterRowCount = 0;
  std::unique_ptr<TVODSparseBitmap> FFilterBitmap;
  // The bitmaps of a range-only layer as the last rebuild after a row
  // change (or the row change that followed it) left them.
  struct TRangeMark {
    TVODFilterLayer* Layer = nullptr;
    // Each bitmap's identity and version.
    uint64_t RangeBits = 0;
    uint64_t Range = 0;
    uint64_t BoundBits = 0;
    uint64_t Bound = 0;
    uint64_t CursorBits = 0;
    uint64_t Cursor = 0;
    int32_t RowCount = 0;
  };
  TRangeMark FRangeMark;
  bool FActiveFilters = false;
  double FUserFilterExecutionTime = 0;
  std::vector<std::unique_ptr<TVODIndexKeyValues>> FKeyValues;
  int32_t FUpdateCounter = 0;
  // See TakeFreshRow.
  int32_t FFreshRow = 0;
  bool FConstrained = false;
  bool FStatic = false;
  bool FReset = false;
  bool FResetting = false;
  bool FRestrictedKey = false;
  int32_t FRestrictedIndex = -1;
  int32_t FRestrictedPartialLength = 0;
  bool FRestrictedCaseInsensitive = false;
  std::unique_ptr<TVODContainedIndexKeyValues> FRestrictedKeyValues;
  // FRestrictedKeyValues read once for the walk's comparisons, made afresh
  // whenever they are set: a find or locate compares its key with each
  // entry its validation meets, and reading the values again for each
  // comparison cost more than the comparison.
  std::optional<TVODProbeValues> FRestrictedProbe;
  std::unique_ptr<TVODMappedCursorColumns> FImportColumns;
  bool FSynchronized = false;
  std::unique_ptr<TVODCursorRow> FSynchronizeRow;
  // The row CurrentRowEquals reads the current row into, kept between calls.
  std::unique_ptr<TVODCursorRow> FEqualsRow;
  std::unique_ptr<TVODLocalCursor> FCachedUpdatesCursor;
  std::function<void()> FAfterTableClosed;
  // live query results: the bound query, not owned
  TVODQueryManager* FQueryManager = nullptr;
};

template <typename Fn>
auto TVODLocalCursor::Guarded(int32_t Code, Fn&& Work) -> decltype(Work()) {
  struct TRelease {
    TVODLocalCursor& C;
    ~TRelease() {
      // An export holds the read lock for its whole walk.
      if (C.FReadLockHolds == 0) C.ReleaseReadLock();
    }
  } Release{*this};
  try {
    return Work();
  } catch (const std::exception& E) {
    Session().LogException(E, Code);
    throw;
  }
}

template <typename Fn>
void TVODLocalCursor::Navigate(int32_t Code, int32_t SkipDirection, Fn&& Step) {
  Guarded(Code, [&] {
    SynchronizeChanges(false);
    bool FoundChanges = false;
    do {
      FoundChanges = false;
      Step(FoundChanges);
      if (FoundChanges) SynchronizeChanges(false);
    } while (FoundChanges);
  });
  if (SkipDirection >= 0) SkipFilteredRows(SkipDirection);
}


class TVODIndexedLocalCursor : public TVODLocalCursor {
 public:
  TVODIndexedLocalCursor(TVODVirtualTableManager& TableManagerToUse, const std::u16string& CursorName,
                         bool OpenReadOnly, bool OpenExclusive);

  int32_t GetActiveIndex() override { return FActiveIndex; }
  void SetActiveIndex(int32_t Value) override;
  bool GetRangeInEffect() override;
  TVODKeyValues* GetRangeStartValues() override;
  TVODKeyValues* GetRangeEndValues() override;
  bool GetBoF() override;
  bool GetEoF() override;
  int32_t GetRowNumber() override;
  void SetRowNumber(int32_t Value) override;
  void NextRow() override;
  void PriorRow() override;
  void First() override;
  void Next() override;
  void Prior() override;
  void Last() override;
  bool SetToBookmark(TVODKeyValues& BookmarkValues) override;
  void SetToSequenceNumber(int32_t Value) override;
  void SetToRowValues(TVODRowValues& Values) override;
  bool Find(TVODKeyValues& Values, bool NearestMatch, bool CaseInsensitive) override;
  void SetRange(TVODKeyValues& StartValues, TVODKeyValues& EndValues) override;
  void CancelRange() override;
  void SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) override;
  void CancelSequenceRange() override;
  void ResyncPosition() override;
  bool PlacedByIndex(int32_t IndexNumber) override { return Indexed() && IndexNumber == FActiveIndex; }
  TIndexPlace NoteIndexPlace(int32_t RowNumber) override;
  bool StillPlaced(const TIndexPlace& Before, TVODRowValues& Values, int32_t RowNumber) override;
  int32_t GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead) override;
  bool CheckRangeFilter(TVODRangeFilter& Filter, TVODRowValues& RowValues, int32_t IndexNumber) override;
  void SynchronizeToBookmark(TVODKeyValues& BookmarkValues, bool BookmarkBOF, bool BookmarkEOF) override;

 private:
  // Without an active index the cursor walks in row-number order.
  bool Indexed() const { return FActiveIndex >= 0; }
  TVODCursorIndexNavigator& Active() { return IndexNavigator(FActiveIndex); }
  int32_t FActiveIndex = -1;
};

// The table managers' cursor factory: an indexed cursor with the primary
// key active (when the table has one), else a plain cursor; both show the
// table's visible columns and are read-only when the table is.
std::unique_ptr<TVODLocalCursor> OpenLocalCursor(TVODVirtualTableManager& TableManager, TVODLocalExprEvaluator* Evaluator,
                                                 const std::u16string& CursorName, bool OpenReadOnly, bool Indexed,
                                                 bool OpenExclusive);

// The values of a stored row of a cursor's table as the cursor's columns
// see it: the stored columns from the row buffer bound with SetRow, then
// the computed columns the cursor shows beyond its table's (a live view's
// expression items), worked out by the cursor when first read after each
// Reset. Of a null row (NullRow) those read NULL as well: the row stands
// for no row of the view. Only a cursor with such columns needs one
// (HasOwnComputedColumns); the cursor outlives it.
class TVODCursorTableRowValues : public TVODRowsetRowValues {
 public:
  TVODCursorTableRowValues(TVODLocalCursor& Cursor, bool NullRow);
  void EvaluateComputedColumns(TVODExprToken* Tokens, TVODValue* ResultValue) override;
  static bool HasOwnComputedColumns(TVODLocalCursor& Cursor);

 private:
  TVODLocalCursor* FCursor;
  bool FNullRow;
};
