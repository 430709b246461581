#pragma once

// The per-row work of a grouped walk held in memory, or of a walk that
// answers in one row (aggregates without GROUP BY), done from the source
// rows' buffers.
//
// Each source row used to have its group key evaluated into a result row,
// its key values built and compared, and every aggregate evaluated through
// the general machinery, which reads the group row's column, adds and
// writes it back through the value conversions: most of a grouped walk.
// For the common shape (the group key and every item that is not an
// aggregate are plain columns of the sources, the aggregates COUNT and SUM
// of plain columns or SUM of the product of two integer columns) this finds
// the group by the bytes its key columns have in the row buffer
// (TVODResultGroups::FindImage) and keeps COUNT and SUM as typed running
// values per group, written into the group rows once at the end. A walk
// answering in one row has one group and no key; its items that are not
// aggregates are evaluated and written at every row, as in general.
//
// The answers are the general path's to the last bit: a running value
// goes through the same arithmetic (32- or 64-bit integers and their range
// checks, ten-thousandths rounded to the result's scale after every row,
// doubles added in row order; a product's own range check at its operands'
// width), and wherever the fast step cannot be sure (a sum or product
// leaving its type, a NULL factor, a row buffer it cannot read) the running value
// is written into the group row, the general evaluation takes that row,
// and the value is read back. Other aggregates (MIN, MAX, LIST, DISTINCT)
// are evaluated as before into the group row.
//
// Ownership: owns its running values; the tokens, the evaluator and the
// sources' values are not owned and outlive the walk.
// Errors: EVODException of the general evaluation, passed on.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TVODCursorValue;
class TVODExprToken;
class TVODLocalExprEvaluator;
class TVODResultGroups;
class TVODRowValues;

class TVODGroupAggregates {
 public:
  // A FROM item: its table reference, the value its columns read the row
  // from, and the row values the walk stands on (none when unknown).
  struct TSource {
    TVODExprToken* Ref;
    TVODCursorValue* Value;
    TVODRowValues* Row;
  };

  // A plan for the walk, or none when its shape is not served. GroupBy is
  // the query's GROUP BY clause (none: the walk answers in one row, group
  // 0), WalkItems the select items evaluated at every row.
  static std::unique_ptr<TVODGroupAggregates> Plan(TVODLocalExprEvaluator& Evaluator, TVODExprToken* GroupBy,
                                                   const std::vector<TVODExprToken*>& WalkItems,
                                                   const std::vector<TSource>& Sources);
  ~TVODGroupAggregates();

  // Finds where the columns lie in the row buffers of the rows the walk
  // stands on; KeyImage and AddRow read them there. REQUIRES: before both,
  // at every row, and the rows stay where they are until AddRow returns.
  void BeginRow();
  // The stored bytes of the key columns; false when one of them cannot be
  // read from its row buffer. Image views the row buffer (one key column)
  // or a copy held here, valid until the next row.
  bool KeyImage(std::string_view& Image);
  // Adds the walk's row to group Index, whose result row is Row. With
  // Assign the items that are not aggregates are written into the row as
  // well (the row's group was not found by its image).
  void AddRow(size_t Index, TVODRowValues& Row, bool Assign);
  // Writes the running values into the groups' rows.
  void StoreAll(TVODResultGroups& Groups);
  // Writes group Index's running values into Row (a one-row answer's row).
  void StoreGroup(size_t Index, TVODRowValues& Row);

 private:
  enum class TKind { Plain, General, CountRows, Count, SumInteger, SumProduct, SumDecimal, SumFloat };
  // A stored column of a source, where the row buffer holds it; looked up
  // again when the source's row values change.
  struct TColumnRead {
    TVODCursorValue* Source = nullptr;
    int32_t Position = 0;
    int32_t DataType = 0;  // the type the column must have; 0 any but BLOB
    TVODRowValues* Row = nullptr;
    bool Readable = false;
    bool Variable = false;  // a count of units, then the units
    int32_t Offset = 0;
    int32_t Span = 0;  // null flag and value
  };
  struct TItem {
    TVODExprToken* Expr = nullptr;
    TKind Kind = TKind::Plain;
    int32_t Position = 0;  // the result row's column
    size_t Column = 0;     // the argument's TColumnRead
    size_t Factor = 0;     // a product's second factor's TColumnRead
    int32_t ProductWidth = 32;  // the bits a product of the factors' types has
    size_t Slot = 0;       // the running value
    int32_t Width = 32;    // an integer result's bits
    int32_t Scale = 0;     // a decimal result's places
  };
  struct TRunning {
    __int128 Whole = 0;
    double Real = 0;
    bool Touched = false;  // the result is no longer NULL
  };

  explicit TVODGroupAggregates(TVODLocalExprEvaluator& Evaluator) : FEvaluator(&Evaluator) {}
  const uint8_t* Bytes(TColumnRead& Column);
  static void Resolve(TColumnRead& Column, TVODRowValues& Row);
  // The bytes of one key column that make its part of the image.
  static size_t ImageSize(const TColumnRead& Column, const uint8_t* Bytes);
  template <typename TColumnOf>
  void PlanProduct(TVODLocalExprEvaluator& Evaluator, TVODExprToken& Product, TItem& Item, TColumnOf& ColumnOf);
  bool AddFast(const TItem& Item, TRunning& Value);
  void Store(const TItem& Item, const TRunning& Value);
  void Load(const TItem& Item, TRunning& Value);

  TVODLocalExprEvaluator* FEvaluator;
  std::vector<TColumnRead> FColumns;
  // Per column, where the row being added holds it; none when unreadable.
  std::vector<const uint8_t*> FAt;
  std::string FImage;
  std::vector<size_t> FKeyColumns;
  std::vector<TItem> FItems;
  size_t FSlots = 0;
  // FSlots running values per group, in the groups' order.
  std::vector<TRunning> FRunning;
};
