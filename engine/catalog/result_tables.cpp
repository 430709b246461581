// How a query behaves (live, grouped, distinct ...) and the columns and
// hidden indexes of the tables its result is read through.

#include <functional>

#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/constraints.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/views.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"

namespace {

// Callers pass these caps to BuildResultIndex as MaxColumns: 256 for the GROUP BY and ORDER BY
// indexes, 128 for the DISTINCT one. The cap counts columns already placed in the index, so
// skipped items do not use it up.
constexpr int32_t kMaxOrderColumns = 256;
constexpr int32_t kMaxDistinctColumns = 128;

// Clauses sit at fixed argument positions, and a query may carry fewer arguments than there are
// positions. A position past the end reads as null, just like an empty one, so callers need a
// single null test to learn that a clause is absent.
TVODExprToken* Slot(const TVODExprToken& Query, int32_t Index) {
  return Index < Query.NumArguments() ? Query.Argument(Index) : nullptr;
}

// An absent list counts as zero, which lets loops run over an optional clause without a null test.
// SetViewColumnOrigins has a parameter of the same name and must write ::Count to reach this
// function.
int32_t Count(const TVODExprToken* List) { return List ? List->NumArguments() : 0; }

// The query's row conditions: its WHERE clause and what validation moved
// from it into the conditions of its FROM tables.
// The clauses hold the conditions as their arguments.
std::vector<const TVODExprToken*> RowConditions(const TVODExprToken& Query) {
  std::vector<const TVODExprToken*> Result;
  // Null arguments are dropped here, so the loops over the returned conditions can pass each one
  // on without testing it.
  auto Take = [&](const TVODExprToken* Clause) {
    for (int32_t i = 0; i < Count(Clause); ++i)
      if (Clause->Argument(i) != nullptr) Result.push_back(Clause->Argument(i));
  };
  Take(Slot(Query, query_slot::Where));
  const TVODExprToken* From = Slot(Query, query_slot::From);
  for (int32_t i = 0; i < Count(From); ++i) {
    const TVODExprToken* Table = From->Argument(i);
    if (Table != nullptr) Take(Slot(*Table, table_slot::Conditions));
  }
  return Result;
}

TVODTokenOperator SetOperation(const TVODExprToken& Query) {
  const TVODExprToken* Op = Slot(Query, query_slot::SetOperation);
  return Op ? Op->TokenOperator : toNONE;
}

bool IsSetOperation(TVODTokenOperator Op) {
  return Op == toEXCEPT || Op == toEXCEPTALL || Op == toINTERSECT || Op == toINTERSECTALL || Op == toUNION ||
         Op == toUNIONALL;
}

// The set operations whose result holds no duplicate rows (with EXCEPT ALL
// and INTERSECT ALL the engine still keeps one copy of each row).
bool NeedsDistinct(TVODTokenOperator Op) { return IsSetOperation(Op) && Op != toUNIONALL; }

// The operator is stored on the query that follows it, so both sides have to be asked. In A UNION
// B the token of B holds toUNION: B finds it on itself, and A finds it by looking one query ahead
// through NextQuery.
bool MergesDistinct(const TVODExprToken& Query) {
  if (NeedsDistinct(SetOperation(Query))) return true;
  const TVODExprToken* Merged = Slot(Query, query_slot::NextQuery);
  return Merged != nullptr && NeedsDistinct(SetOperation(*Merged));
}

// DISTINCT is not a clause of its own; it is the operator of the select list token.
bool IsDistinctList(const TVODExprToken& Query) {
  const TVODExprToken* List = Slot(Query, query_slot::SelectList);
  return List != nullptr && List->TokenOperator == toDISTINCT;
}

const TVODExprToken* ItemExpr(const TVODExprToken* Item) { return Item ? Item->Argument(0) : nullptr; }

bool IsPlainColumnRef(const TVODExprToken* Item) {
  const TVODExprToken* E = ItemExpr(Item);
  return E != nullptr && E->TokenType == ttCOLUMNREF;
}

// The select item an ORDER BY or GROUP BY item stands for, if any.
const TVODExprToken* ReferencedSelectItem(const TVODExprToken* Item) {
  // The reference comes in two shapes: the item is itself the reference, or it wraps one as its
  // first argument. A reference with no SourceToken is treated as none, so a non-null result can
  // be used directly.
  if (Item == nullptr) return nullptr;
  if (Item->TokenType == ttSELECTCOLUMNREF && Item->SourceToken != nullptr) return Item->SourceToken;
  const TVODExprToken* E = Item->Argument(0);
  if (E != nullptr && E->TokenType == ttSELECTCOLUMNREF && E->SourceToken != nullptr) return E->SourceToken;
  return nullptr;
}

// The direction may be the item's own operator or a separate token in its third argument. With
// neither present the item is ascending. Item must not be null.
bool IsDescending(const TVODExprToken* Item) {
  if (Item->TokenOperator == toDESC) return true;
  const TVODExprToken* Direction = Item->NumArguments() > 2 ? Item->Argument(2) : nullptr;
  return Direction != nullptr && Direction->TokenOperator == toDESC;
}

// The second argument is either the collation token or a ttCLAUSE wrapper around it, which is
// unwrapped here. Null means no collation was named for the item, and callers then fall back on
// the column's own.
const TVODExprToken* CollateClause(const TVODExprToken* Item) {
  if (Item->TokenType == ttSELECTCOLUMNREF && Item->SourceToken != nullptr) return nullptr;
  const TVODExprToken* Clause = Item->NumArguments() > 1 ? Item->Argument(1) : nullptr;
  if (Clause != nullptr && Clause->TokenType == ttCLAUSE) Clause = Clause->Argument(0);
  return Clause;
}

// The index is created by the table's collection but does not belong to it yet. The caller owns
// it, fills in its columns and hands it over through AddResultIndex, or lets it go to discard it.
std::unique_ptr<TVODIndex> NewIndex(TVODVirtualTable& Table, const std::u16string& Name) {
  std::unique_ptr<TVODConfigObject> Member = Table.Indexes().GetNewObject();
  auto Index = std::unique_ptr<TVODIndex>(static_cast<TVODIndex*>(Member.release()));
  Index->SetName(Name);
  Index->SetIndexType(0);
  return Index;
}

// A Collation of 0 means that none was asked for, so no override is set. The index column then has
// the collation of its source column, which the updates table test checks.
void AddIndexColumn(TVODIndex& Index, TVODColumn* Source, bool Descending, int32_t Collation) {
  std::unique_ptr<TVODConfigObject> Part = Index.IndexColumns().GetNewObject();
  auto* Column = static_cast<TVODIndexColumn*>(Part.get());
  Column->SetSourceColumn(Source);
  if (Collation != 0) Column->SetCollation(Collation);
  Column->SetDescending(Descending);
  Index.IndexColumns().Add(std::move(Part));
}

// The page size is fitted before the index is handed over, because the pointer is empty after the
// move. Callers add the index columns first, so the fitting sees the finished index. Tables that
// are not base tables skip this step.
void AddResultIndex(TVODVirtualTable& Table, std::unique_ptr<TVODIndex> Index) {
  if (auto* Base = dynamic_cast<TVODBaseTable*>(&Table)) Base->FitIndexPageSize(*Index);
  Table.Indexes().Add(std::move(Index));
}

// The primary-key and unique flags of a result column read from a base
// table's column.
void SetOriginConstraints(TVODColumn& Column, TVODVirtualTable* SourceTable, TVODColumn* SourceColumn) {
  // Both flags are cleared first, so every early exit below leaves a defined answer: a view, a
  // missing table or an unknown column is neither key nor unique.
  Column.SetOriginKey(false);
  Column.SetOriginUnique(false);
  auto* Base = dynamic_cast<TVODBaseTable*>(SourceTable);
  if (Base == nullptr || SourceColumn == nullptr) return;
  for (int32_t i = 0; i < Base->Constraints().Count(); ++i) {
    TVODConstraint* Constraint = Base->Constraints().Constraint(i);
    const int32_t Type = Constraint->ConstraintType();
    // Type 1 is the primary key and type 3 a unique constraint, as the flags set below show; other
    // types say nothing about uniqueness.
    if (Type != 1 && Type != 3) continue;
    TVODConstraintColumns* Columns = Constraint->ConstraintColumns();
    for (int32_t j = 0; Columns != nullptr && j < Columns->Count(); ++j) {
      if (Columns->ConstraintColumn(j)->ColumnID() != SourceColumn->ID()) continue;
      if (Type == 1) Column.SetOriginKey(true);
      else Column.SetOriginUnique(true);
      // The first constraint that names the column decides, so at most one flag is set. Being one
      // part of a key over several columns is enough.
      return;
    }
  }
}

std::unique_ptr<TVODColumn> NewColumn(TVODVirtualTable& Table, const std::u16string& Name) {
  std::unique_ptr<TVODConfigObject> Member = Table.Columns().GetNewObject();
  auto Column = std::unique_ptr<TVODColumn>(static_cast<TVODColumn*>(Member.release()));
  Column->SetName(Name);
  return Column;
}

// A length of zero is not copied, so the new column keeps the length it was created with.
void TakeType(TVODColumn& Column, const TVODExprToken& Token) {
  Column.SetDataType(Token.DataType());
  Column.SetSubType(Token.SubType());
  if (Token.Length() > 0) Column.SetLength(Token.Length());
  Column.SetScale(Token.Scale());
  Column.SetCollation(Token.Collation);
}

}  // namespace

// ---------------------------------------------------------------------------
// Query classification

bool TVODCatalog::ReturnsNoTableResult(const TVODExprToken& Q) { return Slot(Q, query_slot::From) == nullptr; }
bool TVODCatalog::ReturnsParamsResult(const TVODExprToken& Q) { return Slot(Q, query_slot::Into) != nullptr; }
bool TVODCatalog::ReturnsGroupedResult(const TVODExprToken& Q) { return Slot(Q, query_slot::GroupBy) != nullptr; }
bool TVODCatalog::ReturnsOrderedResult(const TVODExprToken& Q) { return Slot(Q, query_slot::OrderBy) != nullptr; }
bool TVODCatalog::ReturnsMergedResult(const TVODExprToken& Q) { return Slot(Q, query_slot::NextQuery) != nullptr; }
// This looks at the query's own operator, while ReturnsMergedResult looks for a query after it. In
// A UNION ALL B, A returns a merged result and B is merged input; in a chain of three, the middle
// query is both.
bool TVODCatalog::ReturnsMergedInputResult(const TVODExprToken& Q) { return IsSetOperation(SetOperation(Q)); }

// Only the forms without ALL count here, unlike in NeedsDistinct. For A EXCEPT ALL B this returns
// false, although MergesDistinct still makes BuildResultTable add a __Distinct index.
bool TVODCatalog::ReturnsDistinctResult(const TVODExprToken& Q) {
  if (IsDistinctList(Q)) return true;
  auto Plain = [](TVODTokenOperator Op) { return Op == toEXCEPT || Op == toINTERSECT || Op == toUNION; };
  if (Plain(SetOperation(Q))) return true;
  const TVODExprToken* Merged = Slot(Q, query_slot::NextQuery);
  return Merged != nullptr && Plain(SetOperation(*Merged));
}

bool TVODCatalog::ReturnsRangedResult(const TVODExprToken& Q) {
  // Options are recognised by their operator and not by position, so the search covers every
  // argument from the first option onwards.
  for (int32_t i = query_slot::Options; i < Q.NumArguments(); ++i)
    if (Q.Argument(i) != nullptr && Q.Argument(i)->TokenOperator == toRANGE) return true;
  return false;
}

// True when at least one item holds an aggregate and no other item reads a column. MAX(a), 5
// qualifies; MAX(a), b does not, because b varies by row; a lone 5 does not either, as nothing is
// aggregated. GROUP BY plays no part in this answer.
bool TVODCatalog::ReturnsSingleRowResult(const TVODExprToken& Q) {
  const TVODExprToken* List = Slot(Q, query_slot::SelectList);
  bool Aggregate = false;
  for (int32_t i = 0; i < Count(List); ++i) {
    const TVODExprToken* E = ItemExpr(List->Argument(i));
    if (E == nullptr) continue;
    if (ExprContainsAggregate(E)) Aggregate = true;
    else if (E->ContainsColumnRef()) return false;
  }
  return Aggregate;
}

// Only the first FROM item is examined. With FollowViews the search goes down through updateable
// views to the table beneath them, and a view that is not updateable is returned itself. Without
// it, the named table or view is returned as it stands. Null means there is no FROM item.
TVODVirtualTable* TVODCatalog::FindQueryBaseTable(const TVODExprToken& QueryToken, bool FollowViews) {
  const TVODExprToken* From = Slot(QueryToken, query_slot::From);
  if (From == nullptr || From->NumArguments() == 0) return nullptr;
  const TVODExprToken& Item = *From->Argument(0);
  TVODCatalog* Target = this;
  if (!Item.DatabaseName.empty()) {
    auto* Database = static_cast<TVODDatabaseContainer*>(Config()->Databases()->FindByName(Item.DatabaseName, true));
    // A table qualified with a database name is looked up in that database's catalog, which must
    // have been read already. The recursion below also runs on Target, so names inside a view are
    // resolved in the catalog the view belongs to.
    Target = Database->Catalog();
    if (Target == nullptr) Database->RaiseCatalogNotReadError();
  }
  TVODSchema* Schema = Target->FindTokenSchema(Item, true);
  TVODVirtualTable* Table = Target->FindVirtualTable(*Schema, Item.Name, nullptr, true, true);
  auto* View = dynamic_cast<TVODView*>(Table);
  if (!FollowViews || View == nullptr) return Table;
  // Whether the view is updateable, and the tokens of its definition, are read after compiling.
  View->Compile();
  if (!View->Updateable() || View->Definition().Tokens() == nullptr) return View;
  return Target->FindQueryBaseTable(*View->Definition().Tokens(), true);
}

bool TVODCatalog::IndexMatchesTokens(const TVODExprToken& QueryToken, TVODColumns& BaseTableColumns,
                                     const TVODExprToken& Items, TVODIndex& Index) {
  (void)QueryToken;
  // The items must match the leading index columns one for one, in name, collation and direction;
  // further index columns do no harm. An index on (a, b, c) fits the items a, b but not b alone,
  // nor a, c.
  bool CollationsAgree = true;
  for (int32_t i = 0; i < Items.NumArguments(); ++i) {
    const TVODExprToken* Item = Items.Argument(i);
    // An item that refers to a select item is replaced by that item's expression before names are
    // compared. If this is not a plain column, no index can match.
    const TVODExprToken* Named = ReferencedSelectItem(Item);
    const TVODExprToken* E = Named ? ItemExpr(Named) : ItemExpr(Item);
    if (E == nullptr || E->TokenType != ttCOLUMNREF) return false;
    if (i >= Index.IndexColumns().Count()) return false;
    TVODIndexColumn* IndexColumn = Index.IndexColumns().IndexColumn(i);
    TVODColumn* Source = IndexColumn->SourceColumn();
    if (Source == nullptr || !SameTextIgnoreCase(Source->Name(), E->Name)) return false;
    if (const TVODExprToken* Collate = CollateClause(Item)) {
      if (Collate->Collation != IndexColumn->Collation()) return false;
    } else {
      // Without a COLLATE clause the item compares by the base column's own collation, so an index
      // built with another collation is refused.
      auto* BaseColumn = static_cast<TVODColumn*>(BaseTableColumns.FindByName(E->Name, false));
      if (BaseColumn == nullptr || BaseColumn->Collation() != IndexColumn->Collation()) CollationsAgree = false;
    }
    // The direction must be equal, column by column: a DESC item is not matched to an ascending
    // index.
    if (IsDescending(Item) != IndexColumn->Descending()) return false;
  }
  return CollationsAgree;
}

bool TVODCatalog::ReturnsLiveResult(TVODExprToken& QueryToken, int32_t& LiveIndex) {
  // LiveIndex is a position in the index list of the base table, not of a view above it. Use it
  // only when the method returns true, since a later test can still return false after the
  // DISTINCT step has set it.
  LiveIndex = -1;
  TVODVirtualTable* Base = FindQueryBaseTable(QueryToken, true);
  if (Base == nullptr) return false;
  if (SetOperation(QueryToken) != toNONE || Count(Slot(QueryToken, query_slot::From)) != 1 ||
      ReturnsGroupedResult(QueryToken) || ReturnsMergedResult(QueryToken))
    return false;
  TVODExprToken* List = Slot(QueryToken, query_slot::SelectList);
  const std::vector<const TVODExprToken*> Conditions = RowConditions(QueryToken);
  // A subquery of IN must select a plain column.
  std::function<bool(const TVODExprToken*)> InSubqueriesPlain = [&](const TVODExprToken* T) {
    if (T == nullptr) return true;
    // The search goes through operands and arguments at any depth, because an IN may be nested
    // under other operators. Just the first select item of each subquery is tested, and an empty
    // list counts as not plain.
    if ((T->TokenOperator == toIN || T->TokenOperator == toNOTIN)) {
      for (int32_t i = 0; i < T->NumArguments(); ++i) {
        const TVODExprToken* A = T->Argument(i);
        if (A == nullptr || (A->TokenOperator != toCORRELATED && A->TokenOperator != toUNCORRELATED)) continue;
        if (!IsPlainColumnRef(Count(Slot(*A, query_slot::SelectList)) > 0 ? Slot(*A, query_slot::SelectList)->Argument(0)
                                                                           : nullptr))
          return false;
      }
    }
    if (!InSubqueriesPlain(T->LeftToken()) || !InSubqueriesPlain(T->RightToken())) return false;
    for (int32_t i = 0; i < T->NumArguments(); ++i)
      if (!InSubqueriesPlain(T->Argument(i))) return false;
    return true;
  };
  for (const TVODExprToken* Condition : Conditions)
    if (!InSubqueriesPlain(Condition)) return false;
  if (IsDistinctList(QueryToken)) {
    for (int32_t i = 0; i < Base->Indexes().Count() && LiveIndex == -1; ++i) {
      TVODIndex* Index = Base->Indexes().IndexObject(i);
      // The unique index must have exactly as many columns as the list. With a unique index on (a,
      // b), DISTINCT a could still show the same a twice; with DISTINCT a, b the index itself
      // rules out repeats.
      if (Index->IndexType() != 1 || Index->IndexColumns().Count() != Count(List)) continue;
      if (IndexMatchesTokens(QueryToken, Base->Columns(), *List, *Index)) LiveIndex = i;
    }
    if (LiveIndex == -1) return false;
  }
  // An expression item is shown as a computed column of a cursor on the
  // table, worked out again at every read of the row; one that needs more
  // than the row (a subquery, a stored function, a parameter) cannot be,
  // and a view over one would number its columns for rows it never reads.
  const TVODExprToken* First = Slot(QueryToken, query_slot::From)->Argument(0);
  for (int32_t i = 0; i < Count(List); ++i) {
    const TVODExprToken* E = ItemExpr(List->Argument(i));
    if (E != nullptr && (ExprContainsAggregate(E) || E->ContainsOuterColumnRef())) return false;
    if (E != nullptr && E->TokenType != ttCOLUMNREF && !ExprComputesFromRow(E, First)) return false;
  }
  for (const TVODExprToken* Condition : Conditions)
    if (ExprContainsCorrelatedSubquery(Condition)) return false;
  if (const TVODExprToken* Order = Slot(QueryToken, query_slot::OrderBy)) {
    // The index found for DISTINCT has done its work by proving the rows unique, so it is dropped
    // and an index in the requested order is sought. The first match is taken, and without one the
    // result is not live, since nothing here sorts.
    LiveIndex = -1;
    for (int32_t i = 0; i < Base->Indexes().Count(); ++i) {
      TVODIndex* Index = Base->Indexes().IndexObject(i);
      if (Index->IndexType() == 4) continue;
      if (IndexMatchesTokens(QueryToken, Base->Columns(), *Order, *Index)) {
        LiveIndex = i;
        return true;
      }
    }
    return false;
  }
  if (LiveIndex == -1) {
    // With neither DISTINCT nor ORDER BY any order will do, so the unique index is preferred and
    // position 0 is the fallback.
    const int32_t Unique = Base->Indexes().GetIndexNumberForType(1);
    LiveIndex = Unique == -1 ? 0 : Unique;
  }
  return true;
}

// Accepts a single call over a single table: COUNT(*), or MIN or MAX of a plain column that has an
// index on the base table. WHERE conditions are allowed unless they hold a correlated subquery.
bool TVODCatalog::ReturnsFunctionResult(TVODExprToken& QueryToken) {
  const TVODExprToken* List = Slot(QueryToken, query_slot::SelectList);
  if (Count(List) != 1 || Count(Slot(QueryToken, query_slot::From)) != 1) return false;
  for (const TVODExprToken* Condition : RowConditions(QueryToken))
    if (ExprContainsCorrelatedSubquery(Condition)) return false;
  const TVODExprToken* Call = ItemExpr(List->Argument(0));
  if (Call == nullptr || Call->TokenType != ttFUNCREF) return false;
  TVODExprToken* Argument = Call->NumArguments() > 0 ? Call->Argument(0) : nullptr;
  if (Argument == nullptr || Argument->TokenType != ttCOLUMNREF) return false;
  // The star is held as a column reference named "*", so it passes the test above. COUNT of a
  // named column is refused.
  if (Call->TokenOperator == toCOUNT) return Argument->Name == u"*";
  if (Call->TokenOperator != toMAX && Call->TokenOperator != toMIN) return false;
  TVODVirtualTable* Base = FindQueryBaseTable(QueryToken, true);
  return Base != nullptr && Base->Indexes().GetIndexNumberForToken(*Argument) != -1;
}

// Numbers the expression columns of nested views after the columns of the table beneath them,
// innermost view first, with Count as the running next number. If the table has 4 columns,
// counting the system one, an expression in the inner view gets 4 and one in the outer view gets
// 5. Count is left untouched when Table is not an updateable view.
void TVODCatalog::SetViewColumnOrigins(TVODVirtualTable& Table, int32_t& Count) {
  auto* View = dynamic_cast<TVODView*>(&Table);
  if (View == nullptr || !View->Updateable()) return;
  const TVODExprToken* Query = View->Definition().Tokens();
  if (Query == nullptr) return;
  // Views are not followed here, so that each level is visited by the recursion and can number its
  // own expressions.
  TVODVirtualTable* First = FindQueryBaseTable(*Query, false);
  if (First == nullptr) return;
  auto* Inner = dynamic_cast<TVODView*>(First);
  if (Inner != nullptr && Inner->Updateable()) {
    Inner->Compile();
    SetViewColumnOrigins(*Inner, Count);
  } else {
    Count = First->Columns().Count();
  }
  const TVODExprToken* List = Slot(*Query, query_slot::SelectList);
  for (int32_t i = 0; i < ::Count(List); ++i) {
    const TVODExprToken* Item = List->Argument(i);
    if (Item->Hidden || IsPlainColumnRef(Item)) continue;
    // Column 0 is the system column, so select item i is column i + 1.
    if (i + 1 < View->Columns().Count()) View->Columns().Column(i + 1)->SetOriginPosition(Count);
    ++Count;
  }
}

// ---------------------------------------------------------------------------
// Result tables

void TVODCatalog::BuildResultIndex(TVODColumns& ColumnsToUse, TVODIndex& IndexToUse, const TVODExprToken* TokensToUse,
                                   int32_t MaxColumns) {
  for (int32_t i = 0; i < ::Count(TokensToUse) && IndexToUse.IndexColumns().Count() < MaxColumns; ++i) {
    const TVODExprToken* Item = TokensToUse->Argument(i);
    if (Item == nullptr || Item->Hidden) continue;
    // Position counts select items from 0 and column 0 is the system column, hence the + 1: an
    // ORDER BY on the second item has Position 1 and uses column 2. A DISTINCT list passes the
    // select items themselves, which carry their own Position.
    int32_t Place = -1;
    if (const TVODExprToken* Named = ReferencedSelectItem(Item)) Place = Named->Position + 1;
    else if (Item->TokenType == ttSELECTCOLUMN) Place = Item->Position + 1;
    // An item that leads to no result column is passed over without an error, so the index can end
    // up with fewer columns than there are items, or with none.
    if (Place < 1 || Place >= ColumnsToUse.Count()) continue;
    const TVODExprToken* Collate = CollateClause(Item);
    AddIndexColumn(IndexToUse, ColumnsToUse.Column(Place), IsDescending(Item), Collate ? Collate->Collation : 0);
  }
}

void TVODCatalog::BuildDefaultResultIndex(const TVODExprToken& QueryToken, TVODColumns& ColumnsToUse,
                                          TVODIndex& IndexToUse) {
  TVODVirtualTable* Base = FindQueryBaseTable(QueryToken, false);
  if (Base != nullptr && Base->Indexes().Count() > 0) {
    // Without an ORDER BY the result borrows its order from the first table: from its unique index
    // if it has one, otherwise from its first index.
    const int32_t Unique = Base->Indexes().GetIndexNumberForType(1);
    TVODIndex* BaseIndex = Base->Indexes().IndexObject(Unique == -1 ? 0 : Unique);
    const TVODExprToken* FirstTable = Slot(QueryToken, query_slot::From)->Argument(0);
    const TVODExprToken* List = Slot(QueryToken, query_slot::SelectList);
    // The outer loop runs over the select list, so the columns follow the list and not the base
    // index. With a base index on (a, b), selecting b, a gives an index on b, a.
    for (int32_t i = 0; i < ::Count(List); ++i) {
      const TVODExprToken* Item = List->Argument(i);
      const TVODExprToken* E = ItemExpr(Item);
      // Comparing names alone would also accept a column of the same name from a joined table, so
      // the reference must point at the first FROM item.
      if (Item->Hidden || E == nullptr || E->TokenType != ttCOLUMNREF || E->SourceToken != FirstTable) continue;
      for (int32_t j = 0; j < BaseIndex->IndexColumns().Count(); ++j) {
        TVODIndexColumn* BaseColumn = BaseIndex->IndexColumns().IndexColumn(j);
        TVODColumn* Source = BaseColumn->SourceColumn();
        if (Source == nullptr || !SameTextIgnoreCase(Source->Name(), E->Name)) continue;
        if (i + 1 < ColumnsToUse.Count())
          AddIndexColumn(IndexToUse, ColumnsToUse.Column(i + 1), BaseColumn->Descending(), 0);
        break;
      }
    }
  }
  // If no column of the base index is selected, the system column is indexed instead, so the index
  // has at least one column.
  if (IndexToUse.IndexColumns().Count() == 0) AddIndexColumn(IndexToUse, ColumnsToUse.Column(0), false, 0);
}

void TVODCatalog::BuildResultTable(const TVODExprToken& QueryToken, TVODVirtualTable& TableToUse,
                                   bool IncludePrimaryKey, bool IncludeColumnOrigins) {
  // The system column must come first: the index builders reach select item i as column i + 1. For
  // the same reason hidden items are added too, as hidden columns, instead of being left out.
  TableToUse.CreateSystemColumns();
  const TVODExprToken* List = Slot(QueryToken, query_slot::SelectList);
  const TVODExprToken* From = Slot(QueryToken, query_slot::From);
  for (int32_t i = 0; i < ::Count(List); ++i) {
    const TVODExprToken* Item = List->Argument(i);
    auto Column = NewColumn(TableToUse, Item->CorrelationName);
    TakeType(*Column, *Item);
    Column->SetHidden(Item->Hidden);
    if (IsPlainColumnRef(Item)) {
      const TVODExprToken* Ref = ItemExpr(Item);
      Column->SetDescription(Ref->CorrelationDescription);
      // A reference that was not tied to a table is taken to belong to the first FROM item.
      const TVODExprToken* Source = Ref->SourceToken ? Ref->SourceToken : (Count(From) > 0 ? From->Argument(0) : nullptr);
      if (IncludeColumnOrigins && Source != nullptr) {
        std::u16string Origin;
        // The origin is as short as it can be. Table Orders with column ID gives Orders.ID in the
        // default schema and Archive.Orders.ID in schema Archive. With a database Sales the schema
        // is always written, giving Sales.Default.Orders.ID.
        if (!Source->DatabaseName.empty()) {
          Origin = Source->DatabaseName + u"." + (Source->SourceName.empty() ? u"Default" : Source->SourceName) + u".";
        } else if (!Source->SourceName.empty() && !SameTextIgnoreCase(Source->SourceName, u"Default")) {
          Origin = Source->SourceName + u".";
        }
        const std::u16string ColumnName = Ref->OriginName.empty() ? Ref->Name : Ref->OriginName;
        Column->SetOrigin(Origin + Source->Name + u"." + ColumnName);
        // Key and unique flags are looked up for tables of this catalog only. The lookups may come
        // back null, which SetOriginConstraints accepts by clearing both flags.
        if (Source->DatabaseName.empty()) {
          TVODSchema* Schema = FindTokenSchema(*Source, false);
          TVODVirtualTable* Table = Schema ? FindVirtualTable(*Schema, Source->Name, nullptr, false, true) : nullptr;
          TVODColumn* SourceColumn =
              Table ? static_cast<TVODColumn*>(Table->Columns().FindByName(ColumnName, false)) : nullptr;
          SetOriginConstraints(*Column, Table, SourceColumn);
        }
      }
    }
    TableToUse.Columns().Add(std::move(Column));
  }

  TVODColumns& Columns = TableToUse.Columns();
  const TVODExprToken* Order = Slot(QueryToken, query_slot::OrderBy);
  // Indexes refer to column objects of the table, so they are built after the last column is in.
  // KeepEmpty adds the index even when no item could be placed: it is set for grouping and
  // ordering, while an empty __Distinct is dropped.
  auto AddBuilt = [&](const std::u16string& Name, const TVODExprToken* Items, int32_t Max, bool KeepEmpty) {
    auto Index = NewIndex(TableToUse, Name);
    BuildResultIndex(Columns, *Index, Items, Max);
    if (KeepEmpty || Index->IndexColumns().Count() > 0) AddResultIndex(TableToUse, std::move(Index));
  };
  // A grouped result gets an __OrderBy index only if the query asks for an order; the default
  // order below is for results without grouping. The order of the calls also fixes the position of
  // each index in the table.
  if (const TVODExprToken* Group = Slot(QueryToken, query_slot::GroupBy)) {
    AddBuilt(u"__GroupBy", Group, kMaxOrderColumns, true);
    if (Order != nullptr) AddBuilt(u"__OrderBy", Order, kMaxOrderColumns, true);
    if (MergesDistinct(QueryToken)) AddBuilt(u"__Distinct", List, kMaxDistinctColumns, false);
  } else {
    if (IsDistinctList(QueryToken) || MergesDistinct(QueryToken))
      AddBuilt(u"__Distinct", List, kMaxDistinctColumns, false);
    if (Order != nullptr) {
      AddBuilt(u"__OrderBy", Order, kMaxOrderColumns, true);
    } else {
      auto Index = NewIndex(TableToUse, u"__OrderBy");
      BuildDefaultResultIndex(QueryToken, Columns, *Index);
      if (Index->IndexColumns().Count() > 0) AddResultIndex(TableToUse, std::move(Index));
    }
  }
  if (IncludePrimaryKey)
    if (auto* Base = dynamic_cast<TVODBaseTable*>(&TableToUse)) Base->CheckForPrimaryKeyConstraint();
  TableToUse.Validate();
}

// Describes a result read straight from the base table, so no result indexes are built here;
// ReturnsLiveResult picks one from the base table instead. Column types come from the stored
// column, not from the query's tokens.
void TVODCatalog::BuildLiveResultTable(TVODExprToken& QueryToken, TVODVirtualTable& TableToUse) {
  TableToUse.CreateSystemColumns();
  TVODVirtualTable* First = FindQueryBaseTable(QueryToken, false);
  const TVODExprToken* List = Slot(QueryToken, query_slot::SelectList);
  for (int32_t i = 0; i < ::Count(List); ++i) {
    const TVODExprToken* Item = List->Argument(i);
    const TVODExprToken* Ref = ItemExpr(Item);
    TVODColumn* BaseColumn = nullptr;
    if (Ref != nullptr && Ref->TokenType == ttCOLUMNREF && First != nullptr) {
      auto* Direct = static_cast<TVODColumn*>(First->Columns().FindByName(Ref->Name, true));
      // The name is found in the first table or view, then traced to the stored column, so type,
      // origin and flags come from the real table even through nested views.
      BaseColumn = FindBaseColumn(*First, *Direct);
      // A computed column of a view over an expression has no stored column.
      if (BaseColumn == Direct && dynamic_cast<TVODView*>(First) != nullptr) BaseColumn = nullptr;
    }
    auto Column = NewColumn(TableToUse, Item->CorrelationName);
    // An expression has no stored column, so it takes its type from the select item and gets no
    // origin.
    if (BaseColumn == nullptr) {
      TakeType(*Column, *Item);
      TableToUse.Columns().Add(std::move(Column));
      continue;
    }
    // The column made above has not been added yet, so leaving the loop step here destroys it and
    // the result has no column for this item.
    if (BaseColumn->Hidden()) continue;
    TVODVirtualTable* Base = BaseColumn->OwnerTable();
    Column->SetDescription(BaseColumn->Description());
    Column->SetDataType(BaseColumn->DataType());
    Column->SetSubType(BaseColumn->SubType());
    if (BaseColumn->Length() > 0) Column->SetLength(BaseColumn->Length());
    Column->SetScale(BaseColumn->Scale());
    Column->SetCollation(BaseColumn->Collation());
    if (Base != nullptr) {
      // The schema is two levels above the table, with its table collection in between. The schema
      // name is left out of the origin for the default schema or when none is found.
      auto* Schema = dynamic_cast<TVODSchema*>(Base->Parent() ? Base->Parent()->Parent() : nullptr);
      const bool InDefault = Schema == nullptr || Schema == FDefaultSchema;
      Column->SetOrigin((InDefault ? std::u16string() : Schema->Name() + u".") + Base->Name() + u"." +
                        BaseColumn->Name());
    }
    SetOriginConstraints(*Column, Base, BaseColumn);
    TableToUse.Columns().Add(std::move(Column));
  }
  TableToUse.Validate();
}

void TVODCatalog::BuildUpdatesTable(TVODBaseTable& TableToUse) {
  TableToUse.CreateSystemColumns();
  // The key is made before the other columns and indexes, so its index takes position 0 and the
  // three below follow from position 1, the order the test expects.
  TableToUse.CheckForPrimaryKeyConstraint();
  auto Add = [&](const std::u16string& Name, int32_t DataType, int32_t SubType, int32_t Length, bool IgnoreCase) {
    auto Column = NewColumn(TableToUse, Name);
    Column->SetDataType(DataType);
    Column->SetSubType(SubType);
    if (Length > 0) Column->SetLength(Length);
    if (IgnoreCase) Column->SetIgnoreCase(true);
    TableToUse.Columns().Add(std::move(Column));
  };
  // The columns must keep these names and this order, directly after the system column. Text
  // columns ignore case; the timestamp has no case to ignore.
  Add(u"TableName", kTypeChar, kSubTypeVariable, 40, true);
  Add(u"UpdateType", kTypeChar, kSubTypeVariable, 15, true);
  Add(u"UpdateTimeStamp", kTypeTimeStamp, 0, 0, false);
  Add(u"Manifest", kTypeLob, kSubTypeCLOB, 0, true);
  Add(u"KeyData", kTypeLob, kSubTypeCLOB, 0, true);
  Add(u"RowData", kTypeLob, kSubTypeCLOB, 0, true);
  // Each searched column gets a plain ascending index of its own, named after the column. The
  // columns are looked up by name, so they must have been added before this loop.
  for (const char16_t* Name : {u"TableName", u"UpdateType", u"UpdateTimeStamp"}) {
    auto Index = NewIndex(TableToUse, Name);
    AddIndexColumn(*Index, static_cast<TVODColumn*>(TableToUse.Columns().FindByName(Name, true)), false, 0);
    AddResultIndex(TableToUse, std::move(Index));
  }
  TableToUse.Validate();
}
