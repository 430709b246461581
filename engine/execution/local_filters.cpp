// Filters of a local cursor: making, activating and dropping them, and the
// combined filter bitmap of all layers.

#include <chrono>

#include "engine/catalog/tables.h"
#include "engine/execution/local_cursor.h"
#include "engine/foundation/arith.h"
#include "engine/foundation/dropped_errors.h"
#include "engine/foundation/like_match.h"
#include "engine/foundation/text_words.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/expr_optimizer.h"

namespace {

// Names the six operators for which BuildExprBitmap may answer a binary token with one look-up in
// an index. Other binary operators either have their own branch there, as AND and OR do, or fall
// through to the row scan.
bool IsComparison(TVODTokenOperator Op) {
  return Op == toEQ || Op == toGE || Op == toGT || Op == toLE || Op == toLT || Op == toNE;
}

// Pushes the filter's context with no current row, and pops it on every way
// out.
class TNoRowScope {
 public:
  // FScope is initialised before the body runs, so the null goes into the context that has just
  // become current and not into the one that was current before.
  explicit TNoRowScope(TVODExprFilter& Filter) : FScope(Filter.Evaluator(), Filter.Context()) {
    Filter.Evaluator().Context()->CurrentRowValues = nullptr;
  }

 private:
  TVODContextScope FScope;
};

}  // namespace

// ================================================== TVODLocalFilter

TVODLocalFilter::TVODLocalFilter(TVODLocalCursor& OwnerCursor, int32_t ExecutionType, int32_t OptimizeType)
    : FCursor(&OwnerCursor),
      FBitmap(std::make_unique<TVODSparseBitmap>(true, false)),
      FExecutionType(ExecutionType),
      FOptimizeType(OptimizeType) {}

TVODLocalFilter::~TVODLocalFilter() = default;

// Switching a filter on computes nothing: the bits are found only when TVODLocalFilters::Evaluate
// runs for it. Switching it off drops the bits, and the list methods that evaluate, combine or
// check filters then pass it over.
void TVODLocalFilter::SetActive(bool Value) {
  FActive = Value;
  if (!Value) FBitmap->ClearBits();
}

// Made at the first scan and kept, since a filter whose conditions are all served by indexes may
// never need it.
TVODFilterRowsetNavigator& TVODLocalFilter::RowsetNavigator() {
  if (FRowsetNavigator == nullptr) FRowsetNavigator = std::make_unique<TVODFilterRowsetNavigator>(*this);
  return *FRowsetNavigator;
}

// The vector is addressed by index number: asking for index 3 on an empty vector grows it to four
// slots, three of them null. The number must be 0 or more, as a negative one would turn into a
// huge slot position; callers test for that first. A returned reference outlives later growth,
// because only the pointers move and not the navigators.
TVODFilterIndexNavigator& TVODLocalFilter::GetIndexNavigator(int32_t IndexNumber) {
  if (FIndexNavigators.size() <= static_cast<size_t>(IndexNumber)) FIndexNavigators.resize(IndexNumber + 1);
  auto& Slot = FIndexNavigators[static_cast<size_t>(IndexNumber)];
  if (Slot == nullptr) {
    // A navigator left over from a dropped query filter on the same index is preferred to a new
    // one. It was made for another filter, so it has to be bound to this one before use.
    Slot = FCursor->TakeSpareFilterNavigator(IndexNumber);
    if (Slot != nullptr)
      Slot->Rebind(*this);
    else
      Slot = std::make_unique<TVODFilterIndexNavigator>(*this, IndexNumber);
  }
  return *Slot;
}

// Decides one row from its values and records the answer, whichever it is. Row numbers start at 1,
// so a bit count equal to the row number is just enough to hold the row's bit; the bitmap is grown
// here but never cut.
bool TVODLocalFilter::ValidateRow(int32_t RowNumber, TVODRowValues& RowValues) {
  if (FBitmap->BitCount() < RowNumber) FBitmap->SetBitCount(RowNumber);
  const bool Accepted = CheckRow(RowValues);
  if (Accepted)
    FBitmap->SetBit(RowNumber);
  else
    FBitmap->ClearBit(RowNumber, false);
  return Accepted;
}

// The base version accepts the row without looking at it. The expression and range filters call it
// first, for the growing and the setting, and take the bit away again when their own check fails.
void TVODLocalFilter::UpdateRow(int32_t RowNumber, TVODRowValues&) {
  if (FBitmap->BitCount() < RowNumber) FBitmap->SetBitCount(RowNumber);
  FBitmap->SetBit(RowNumber);
}

// Growing first keeps the row number within the bitmap even for a row added after the last
// evaluation.
void TVODLocalFilter::DeleteRow(int32_t RowNumber) {
  if (FBitmap->BitCount() < RowNumber) FBitmap->SetBitCount(RowNumber);
  FBitmap->ClearBit(RowNumber, false);
}

// ================================================== TVODFilterExpr

TVODFilterExpr::TVODFilterExpr(TVODExprFilter& OwnerFilter)
    : TVODCatalogExpr(nullptr), FFilter(&OwnerFilter) {}

// CopyTokens tells whether the token tree is this expression's own. A query filter works on a tree
// handed in from outside, so that one is only detached here and not cleared.
TVODFilterExpr::~TVODFilterExpr() {
  if (CopyTokens) {
    ClearInDestructor();
  } else {
    SetTokens(nullptr);
  }
}

// Parser and validater are made at first use and then kept, so both must be initialised for this
// expression on every call before they do any work.
TVODExprTokenPtr TVODFilterExpr::ParseTokens() {
  if (FParser == nullptr) FParser = std::make_unique<TVODExprParser>();
  FParser->Initialize(*this);
  return FParser->ParseExpr({poAllowContains});
}

void TVODFilterExpr::ValidateTokens() {
  if (FValidater == nullptr)
    FValidater = std::make_unique<TVODExprValidater>(FFilter->Evaluator().StandardNullBehavior);
  FValidater->Initialize(this);
  FValidater->RequiredDataType = 4;
  FValidater->RequiredSubType = 0;
  FValidater->SetTransformBooleans(true);
  FValidater->Validate();
}

// A filter sees a single table, so the token is ignored and each column gets the name of the
// cursor's own table.
void TVODFilterExpr::GetSourceTableName(const TVODExprToken*, std::u16string& Name) {
  Name = FFilter->Cursor().TableManager().VirtualTable().Name();
}

// Ties a column name in the expression to the table. The name is looked up among the cursor's
// columns, but position and type come from the source column behind it, so the token addresses the
// stored row and not the cursor's column order. The collation copied here later decides whether a
// prefix may be walked on an index.
void TVODFilterExpr::ResolveReference(TVODExprToken* Token, TVODTokenType Kind) {
  if (Kind != ttCOLUMNREF || Token == nullptr) return;
  TVODLocalCursor& Cursor = FFilter->Cursor();
  auto* Found = static_cast<TVODCursorColumn*>(Cursor.CursorColumns().FindByName(Token->Name, true));
  TVODColumn* Source = Found->SourceColumn();
  Token->Position = Source->Position();
  Token->SetDataType(Source->DataType());
  Token->SetSubType(Source->SubType());
  Token->SetLength(Source->Length());
  Token->SetScale(Source->Scale());
  Token->Collation = Source->Collation();
}

bool TVODFilterExpr::IsTextIndexedColumn(TVODExprToken* Token) {
  return Token != nullptr && FFilter->Cursor().Indexes().GetTextIndexNumberForToken(*Token) >= 0;
}

int32_t TVODFilterExpr::GetRowSize() { return FFilter->Cursor().TableManager().GetRowSize(); }
int32_t TVODFilterExpr::GetRowCount() { return FFilter->Cursor().TableManager().GetRowCount(); }
void TVODFilterExpr::GetRowScanName(std::u16string& Name) {
  Name = FFilter->Cursor().TableManager().VirtualTable().Name();
}

// No text is produced for a filter expression; the caller's string is emptied so that nothing old
// is left in it.
void TVODFilterExpr::Build(const TVODExprToken*, bool, std::u16string& Text, bool, bool) { Text.clear(); }

// The result at the root of the tree is copied to the filter, because the list works with the
// filter's value: Add sorts by it, SetDependencies tests it, and Evaluate uses it to choose
// between starting afresh and narrowing the rows of earlier filters. Without tokens the value
// given at construction stays.
void TVODFilterExpr::Optimize() {
  TVODCompiledExpr::Optimize();
  if (Tokens() != nullptr) FFilter->SetOptimizeType(Tokens()->OptimizeType);
}

// Which index can serve a condition, and how many rows it picks.
void TVODFilterExpr::OptimizeCondition(TVODExprToken* T, bool CountRows) {
  // Search words, patterns and constants are evaluated below before any row is read, so no row may
  // be current meanwhile.
  TNoRowScope Scope(*FFilter);
  TVODIndexes& Indexes = FFilter->Cursor().Indexes();
  // Leaves the condition to the row scan: BuildExprBitmap goes to an index only when the type is
  // not 0 and the number is at least 0. The column's name is kept as the hint.
  auto NoIndex = [&](TVODExprToken* Column) {
    T->OptimizeType = 0;
    T->OptimizeNumber = -1;
    T->OptimizeHintName = Column != nullptr ? Column->Name : std::u16string();
  };
  auto WithIndex = [&](int32_t Number) {
    T->OptimizeType = 2;
    T->OptimizeNumber = Number;
    T->OptimizeName = FFilter->Cursor().TableManager().VirtualTable().Name() + u"." + Indexes.IndexObject(Number)->Name();
  };
  // Without a column the condition has one value for the whole table, so it can be computed now.
  // If it is false under an AND, as in 1 = 2 AND a = 5, no row can pass, and count and cost become
  // 0. A null result is not marked this way, and BuildExprBitmap tests the constant again in any
  // case.
  if (!T->ContainsColumnRef()) {
    FFilter->EvaluateToken(T);
    if (T->UpperToken() != nullptr && T->UpperToken()->TokenOperator == toAND && T->Value() != nullptr &&
        !T->Value()->Null() && !T->Value()->AsBoolean()) {
      T->OptimizeType = 0;
      T->OptimizeName.clear();
      T->OptimizeHintName.clear();
      T->OptimizeNumber = -1;
      if (CountRows) {
        T->OptimizeCount = 0;
        T->OptimizeCost = 0;
      }
    }
    return;
  }
  // The column is looked for on the left of a binary condition and as the first argument of other
  // forms; BuildExprBitmap evaluates just the remaining operands, so the two must agree on this.
  TVODExprToken* Column = T->TokenType == ttBINARY ? T->LeftToken() : T->Argument(0);
  if (Column == nullptr) return;
  const TVODTokenOperator Op = T->TokenOperator;
  const bool Text = Op == toCONTAINS || Op == toCONTAINSANY || Op == toNOTCONTAINS || Op == toNOTCONTAINSANY;
  if (Text) {
    // Plain words are looked up in the text index (TokenID marks it);
    // words with wildcards are matched against every word of the index.
    const int32_t Number = Indexes.GetTextIndexNumberForToken(*Column);
    // Cleared first, since a mark left by an earlier optimization would send the build down the
    // plain-word path.
    T->TokenID = 0;
    if (Number >= 0 && FFilter->Cursor().TableManager().GetIndexManager() != nullptr) {
      WithIndex(Number);
      FFilter->EvaluateToken(T->Argument(1));
      TVODValue* Search = T->Argument(1)->Value();
      std::unique_ptr<TVODWordList> Words;
      if (Search != nullptr && !Search->Null())
        Words = Indexes.IndexObject(Number)->BuildWordList(Search->AsString(), true);
      // A word ending in "*" is a prefix search, exact only where keys
      // order as plain text (a collation without a locale).
      if (Words != nullptr && Words->NumWords() > 0 && !Words->ContainsWildcardWords() &&
          (!Words->ContainsEndingWildcardWords() || Column->Collation == 0))
        T->TokenID = 1;
      if (CountRows) {
        TVODFilterIndexNavigator& Navigator = FFilter->GetIndexNavigator(Number);
        // The word list is dereferenced only when TokenID is 1, and that mark is set only after
        // the list was found to exist and to hold words.
        T->OptimizeCount = T->TokenID == 1 ? Navigator.CountOptimizedContains(T, *Words) : Navigator.CountUnoptimized(T);
        if (TVODIndexManager* Manager = FFilter->Cursor().TableManager().GetIndexManager())
          T->OptimizeCost = Manager->GetCostForCount(T->OptimizeCount);
        // The NOT forms also read rows, to leave the deleted ones out.
        if (Op == toNOTCONTAINS || Op == toNOTCONTAINSANY)
          T->OptimizeCost += static_cast<int64_t>(FFilter->Cursor().TableManager().GetColumns().RowsetRowSize()) *
                             T->OptimizeCount;
      }
      return;
    }
    // The order matters: NoIndex sets the number to -1, and the line after it puts back what the
    // look-up gave. A text index without an index manager thus keeps its number while type 0 still
    // sends the condition to the row scan.
    NoIndex(Column);
    T->OptimizeNumber = Number;
    return;
  }
  if (T->TokenType == ttEXTBINARY && (Op == toLIKE || Op == toNOTLIKE)) {
    // A literal prefix followed by "%" is walked on the index (TokenID
    // marks it); other patterns are matched row by row. Only a collation
    // without a locale orders keys the way the prefix compares.
    const int32_t Number = Indexes.GetIndexNumberForToken(*Column);
    // Both fields are cleared so that a pattern that fails the prefix test below does not inherit
    // the marks of an earlier one.
    T->TokenID = 0;
    T->PartialLength = 0;
    if (Number < 0) return NoIndex(Column);
    FFilter->EvaluateToken(T->Argument(1));
    // Zero stands for no escape character. Of a longer escape string just the first character
    // counts, and an empty one leaves the zero.
    char16_t Escape = 0;
    if (T->NumArguments() > 2) {
      FFilter->EvaluateToken(T->Argument(2));
      const std::u16string E = T->Argument(2)->Value()->AsString();
      if (!E.empty()) Escape = E[0];
    }
    // Any other pattern is matched against every key of the index, which
    // reads no row.
    WithIndex(Number);
    TVODValue* Pattern = T->Argument(1)->Value();
    if (Pattern != nullptr && !Pattern->Null() && Column->Collation == 0) {
      std::u16string Prefix = Pattern->AsString();
      // With 'abc%' both tests hold and the prefix walk is chosen. 'abc' fails because it does not
      // end in a percent sign, 'a_c%' because of the underscore, and an underscore rules the walk
      // out even when it is escaped. A final percent sign that is itself escaped does not count as
      // a wildcard.
      if (Prefix.find(u'_') == std::u16string::npos && EndsWithUnescapedChar(Prefix, u'%', Escape)) {
        T->TokenID = 1;
        T->PartialLength = RemoveTrailingWildcards(Prefix, u'%', Escape);
      }
    }
    if (CountRows) {
      TVODFilterIndexNavigator& Navigator = FFilter->GetIndexNavigator(Number);
      T->OptimizeCount = T->TokenID == 1 ? Navigator.CountOptimized(T) : Navigator.CountUnoptimized(T);
      if (TVODIndexManager* Manager = FFilter->Cursor().TableManager().GetIndexManager())
        T->OptimizeCost = Manager->GetCostForCount(T->OptimizeCount);
    }
    return;
  }
  // An IN over a subquery gets no index here, and the optimization fields of its token stay as
  // they were.
  if ((Op == toIN || Op == toNOTIN) && T->NumArguments() > 1 && T->Argument(1)->TokenType == ttQUERY) return;
  // A negative number means that no index serves the column, here as in the branches above.
  const int32_t Number = Indexes.GetIndexNumberForToken(*Column);
  if (Number < 0) return NoIndex(Column);
  WithIndex(Number);
  if (CountRows) {
    TVODFilterIndexNavigator& Navigator = FFilter->GetIndexNavigator(Number);
    // NOT IN is counted the way it is built: BuildExprBitmap also sends it through the unoptimized
    // index scan. The two choices must stay in step, or the cost would describe other work than is
    // done.
    T->OptimizeCount = Op == toNOTIN ? Navigator.CountUnoptimized(T) : Navigator.CountOptimized(T);
    if (TVODIndexManager* Manager = FFilter->Cursor().TableManager().GetIndexManager())
      T->OptimizeCost = Manager->GetCostForCount(T->OptimizeCount);
  }
}

// ================================================== TVODExprFilter

TVODExprFilter::TVODExprFilter(TVODLocalCursor& OwnerCursor, const TVODEvaluatorContext& ContextToUse)
    : TVODLocalFilter(OwnerCursor, 1, 0), FEvaluator(OwnerCursor.Evaluator()) {
  // Checked before anything else, because the rest of the class uses the evaluator without testing
  // it.
  if (FEvaluator == nullptr)
    throw EVODException(vod_error::Filter,
                        FormatEngineText(u"A filter error occurred (%s)", {u"The cursor has no evaluator"}));
  // The caller's context is copied first, and then table and row are set for this cursor. In the
  // other order the copy would overwrite them.
  FContext.Assign(ContextToUse);
  FContext.CurrentTable = &OwnerCursor.TableManager().VirtualTable();
  FContext.CurrentRowValues = nullptr;
  FExpr = std::make_unique<TVODFilterExpr>(*this);
}

// Unprepare runs while the tokens still exist, since the evaluator has to reset them. The
// expression goes next, before the members of this filter that it reaches through its pointer
// back.
TVODExprFilter::~TVODExprFilter() {
  try {
    Unprepare();
  } catch (...) {
    // A destructor cannot raise; what the expression held goes with it.
    NoteDroppedError("TVODExprFilter::~TVODExprFilter");
  }
  FExpr.reset();
}

// The index number plays no part for an expression. A filter without tokens stays unprepared, so a
// later call can still do the work, and the flag is set last so that a failed initialisation does
// not count as done.
void TVODExprFilter::Prepare(int32_t) {
  if (FPrepared || FExpr->Tokens() == nullptr) return;
  TNoRowScope Scope(*this);
  FEvaluator->Initialize(FExpr->Tokens());
  FPrepared = true;
}

// The flag is cleared before the reset, so a reset that raises is not tried again by the
// destructor. Tokens owned by someone else are left untouched.
void TVODExprFilter::Unprepare() {
  if (!FPrepared) return;
  FPrepared = false;
  if (FExpr->GetOwnsTokens() && FExpr->Tokens() != nullptr) FEvaluator->Reset(FExpr->Tokens());
}

void TVODExprFilter::Optimize() { FExpr->Optimize(); }

// InitTokenValue has to come first so that Evaluate finds the token's value set up to take the
// result.
void TVODExprFilter::EvaluateToken(TVODExprToken* Token) {
  FEvaluator->InitTokenValue(Token);
  FEvaluator->Evaluate(Token);
}

TVODValue* TVODExprFilter::EvaluateInContext(TVODExprToken* Token) {
  TNoRowScope Scope(*this);
  EvaluateToken(Token);
  return Token->Value();
}

// When UpperOperator is toAND, the bitmap already holds the rows that the earlier filters let
// through, put there by TVODLocalFilters::Evaluate; the build then narrows them in place.
void TVODExprFilter::Update(TVODTokenOperator UpperOperator, int32_t) {
  BuildExprBitmap(Bitmap(), FExpr->Tokens(), UpperOperator);
}

// Evaluates the whole expression against one row, without bitmap or index. A null result rejects
// the row just as false does. The filter must have tokens, because the root is used without a
// test, and unlike EvaluateToken this does not initialise the token's value.
bool TVODExprFilter::CheckRow(TVODRowValues& RowValues) {
  TVODContextScope Scope(*FEvaluator, FContext);
  FEvaluator->Context()->CurrentRowValues = &RowValues;
  TVODExprToken* Root = FExpr->Tokens();
  FEvaluator->Evaluate(Root);
  TVODValue* V = Root->Value();
  return V != nullptr && !V->Null() && V->AsBoolean();
}

// The base class grows the bitmap and sets the bit, so only a rejection is left to be handled
// here.
void TVODExprFilter::UpdateRow(int32_t RowNumber, TVODRowValues& RowValues) {
  TVODLocalFilter::UpdateRow(RowNumber, RowValues);
  if (!CheckRow(RowValues)) Bitmap().ClearBit(RowNumber, false);
}

// Finds the rows that are not deleted; simply setting every bit would bring deleted slots back. An
// index of type 1 is preferred, then index 0. An index of type 4, a missing index manager or a
// table without indexes leads to the scan of the rows.
void TVODExprFilter::BuildAllRows(TVODSparseBitmap& Bitmap) {
  TVODIndexes& Indexes = Cursor().Indexes();
  int32_t Number = Indexes.GetIndexNumberForType(1);
  if (Number < 0 && Indexes.Count() > 0) Number = 0;
  if (Number >= 0 && Indexes.IndexObject(Number)->IndexType() != 4 && Cursor().TableManager().GetIndexManager())
    GetIndexNavigator(Number).BuildNonDeletedBitmap(Bitmap);
  else
    RowsetNavigator().BuildNonDeletedBitmap(Bitmap, toNONE);
}

// Turns one node of the expression into row bits, calling itself for the two sides of AND and OR.
// UpperOperator says how to treat what the bitmap already holds: under toAND it is the set of rows
// still possible and may only be narrowed, otherwise the result is built afresh. Constants, text
// searches and indexed conditions are tried in turn, and what none of them takes is evaluated row
// by row. An empty bitmap or a missing token changes nothing.
void TVODExprFilter::BuildExprBitmap(TVODSparseBitmap& Bitmap, TVODExprToken* Token, TVODTokenOperator UpperOperator) {
  if (Bitmap.BitCount() == 0 || Token == nullptr) return;
  TNoRowScope Scope(*this);
  const TVODTokenOperator Op = Token->TokenOperator;
  // Applies only to a plain column as argument; MIN over an expression has no index key to look at
  // and goes on to the later branches.
  if (Token->TokenType == ttFUNCREF && (Op == toMIN || Op == toMAX) && Token->NumArguments() > 0 &&
      Token->Argument(0)->TokenType == ttCOLUMNREF && Cursor().TableManager().GetIndexManager() != nullptr) {
    // The first (or last) key of the column's index is the minimum (or
    // maximum): one row, found without reading any.
    const int32_t Number = Cursor().Indexes().GetIndexNumberForToken(*Token->Argument(0));
    if (Number >= 0) {
      GetIndexNavigator(Number).BuildMinMaxBitmap(Bitmap, UpperOperator, Op == toMAX);
      return;
    }
  }
  if (!Token->ContainsColumnRef()) {
    EvaluateToken(Token);
    TVODValue* V = Token->Value();
    const bool True = V != nullptr && !V->Null() && V->AsBoolean();
    // A false or null constant rules out every row. A true one under an AND adds nothing, so the
    // bitmap stays as it is; elsewhere it stands for all rows that are not deleted.
    if (!True)
      Bitmap.ClearBits();
    else if (UpperOperator != toAND)
      BuildAllRows(Bitmap);
    return;
  }
  FEvaluator->InitTokenValue(Token);
  const bool Optimized = Token->OptimizeType != 0;
  if (Token->TokenType == ttBINARY && (Op == toAND || Op == toOR) && Optimized) {
    TVODSparseBitmap Scratch(true, false);
    TVODExprToken* Left = Token->LeftToken();
    const bool LeftIndexed = Left->OptimizeType != 0;
    if (Op == toAND) {
      // Under an AND the bitmap holds the rows still possible, and every
      // builder given toAND narrows what it is handed: an index walk ANDs
      // its keys' rows into it, a scan visits only its rows. So the left
      // side starts from those rows, never from an empty bitmap, which
      // would leave nothing for an indexed condition nested on the right
      // of another (a = 1 AND (b = 2 AND c = 3)).
      if (UpperOperator == toAND) {
        // Example: rows 1, 2, 3 and 5 are still possible and the left side yields 2, 3 and 7. The
        // AND with the incoming bitmap leaves 2 and 3, the right side starts from those, and if it
        // accepts only 3, row 3 is the result.
        Scratch.Assign(Bitmap);
        BuildExprBitmap(Scratch, Left, toAND);
        Scratch.AndBits(Bitmap);
      } else {
        Scratch.SetBitCount(Bitmap.BitCount());
        BuildExprBitmap(Scratch, Left, UpperOperator);
      }
      Bitmap.Assign(Scratch);
      BuildExprBitmap(Bitmap, Token->RightToken(), toAND);
      // Repeats the AND with the left side's rows, so the result stays within them whatever the
      // builder of the right side did with the bitmap it was given.
      Bitmap.AndBits(Scratch);
    } else {
      if (LeftIndexed || UpperOperator != toAND)
        Scratch.SetBitCount(Bitmap.BitCount());
      else
        Scratch.Assign(Bitmap);
      // Each side is built as an alternative in a bitmap of its own, then the two are joined: 1
      // and 4 on the left with 2 and 4 on the right give 1, 2 and 4. Rows ruled out further up may
      // come back here; an enclosing AND takes them out with its own AndBits.
      BuildExprBitmap(Scratch, Left, toOR);
      BuildExprBitmap(Bitmap, Token->RightToken(), toOR);
      Bitmap.OrBits(Scratch);
    }
    return;
  }
  const bool TextSearch = Op == toCONTAINS || Op == toCONTAINSANY || Op == toNOTCONTAINS || Op == toNOTCONTAINSANY;
  if (TextSearch && Optimized && Token->OptimizeNumber >= 0) {
    EvaluateToken(Token->Argument(1));
    TVODValue* Search = Token->Argument(1)->Value();
    // The matches are collected apart from the incoming bitmap, since the NOT forms need the plain
    // matches to form their complement before the rows still possible are applied.
    TVODSparseBitmap Built(true, false);
    Built.SetBitCount(Bitmap.BitCount());
    if (Search != nullptr && !Search->Null()) {
      std::unique_ptr<TVODWordList> Words =
          Cursor().Indexes().IndexObject(Token->OptimizeNumber)->BuildWordList(Search->AsString(), true);
      TVODFilterIndexNavigator& Navigator = GetIndexNavigator(Token->OptimizeNumber);
      // TokenID was chosen in OptimizeCondition from the same search text. The word list itself is
      // not kept in the token, so it is built again here.
      if (Words != nullptr && Token->TokenID == 1)
        Navigator.BuildOptimizedContainsBitmap(Built, Token, *Words);
      else if (Words != nullptr)
        Navigator.BuildUnoptimizedContainsBitmap(Built, Token, *Words);
    }
    if (Op == toNOTCONTAINS || Op == toNOTCONTAINSANY) {
      // The complement holds the deleted slots too; they go again.
      Built.SetBitCount(Bitmap.BitCount());
      // Example with five slots, where slot 4 is deleted and row 2 matches: the complement is 1,
      // 3, 4 and 5, and the pass over the rows that are not deleted leaves 1, 3 and 5.
      Built.NotBits();
      RowsetNavigator().BuildNonDeletedBitmap(Built, toAND);
    }
    if (UpperOperator == toAND) Built.AndBits(Bitmap);
    Bitmap.Assign(Built);
    return;
  }
  const bool Conditional = (Token->TokenType == ttBINARY && IsComparison(Op)) ||
                           (Token->TokenType == ttEXTBINARY &&
                            (Op == toBETWEEN || Op == toNOTBETWEEN || Op == toIN || Op == toNOTIN || Op == toISNULL ||
                             Op == toISNOTNULL || Op == toLIKE || Op == toNOTLIKE));
  if (Conditional && Optimized && Token->OptimizeNumber >= 0) {
    // Only the operands compared with the column are evaluated. The column has no value while no
    // row is current, which is why the loop over the arguments starts at 1.
    if (Token->TokenType == ttBINARY) {
      EvaluateToken(Token->RightToken());
    } else {
      for (int32_t i = 1; i < Token->NumArguments(); ++i) EvaluateToken(Token->Argument(i));
    }
    TVODFilterIndexNavigator& Navigator = GetIndexNavigator(Token->OptimizeNumber);
    // True where the keys of the index have to be tested one after another. A NOT LIKE with a
    // plain prefix is not among them: TokenID is 1 for it, and it is built as an optimized walk.
    const bool Scan = Op == toNOTIN || ((Op == toLIKE || Op == toNOTLIKE) && Token->TokenID != 1);
    // An index walk clears what it is given first: with nothing to keep
    // it builds in place (a join's look-up for every row before it).
    if (!Scan && UpperOperator != toAND) {
      Navigator.BuildOptimizedBitmap(Bitmap, Token);
      return;
    }
    // Under an AND the incoming rows are needed after the walk, so the walk gets its own bitmap:
    // with 1, 2 and 6 still possible and 2, 6 and 9 found, 2 and 6 remain.
    TVODSparseBitmap Built(true, false);
    Built.SetBitCount(Bitmap.BitCount());
    if (Scan)
      Navigator.BuildUnoptimizedBitmap(Built, UpperOperator, Token);
    else
      Navigator.BuildOptimizedBitmap(Built, Token);
    // Under an AND the rows already ruled out stay out.
    if (UpperOperator == toAND) Built.AndBits(Bitmap);
    Bitmap.Assign(Built);
    return;
  }
  // The last resort reads rows and evaluates the token for them. A token of another type leaves
  // the bitmap unchanged.
  if (Token->TokenType == ttBINARY || Token->TokenType == ttEXTBINARY || Token->TokenType == ttFUNCREF ||
      Token->TokenType == ttUNARY || Token->TokenType == ttCOLUMNREF) {
    RowsetNavigator().BuildUnoptimizedBitmap(Bitmap, UpperOperator, Token);
  }
}

TVODQueryFilter::TVODQueryFilter(TVODLocalCursor& OwnerCursor, const TVODEvaluatorContext& ContextToUse)
    : TVODExprFilter(OwnerCursor, ContextToUse) {
  // The tokens belong to the query that made them. This must be set before SetTokens hands them
  // over, and the expression's destructor relies on it.
  FExpr->CopyTokens = false;
}

// ================================================== range filters

TVODRangeFilter::TVODRangeFilter(TVODLocalCursor& OwnerCursor, int32_t ExecutionType, int32_t OptimizeType)
    : TVODLocalFilter(OwnerCursor, ExecutionType, OptimizeType) {}

TVODRangeFilter::~TVODRangeFilter() = default;

// Dropping FAssigned makes the next Assign take over its range as the first one instead of merging
// it with old bounds. BuildFilterBitmap depends on this and switches the bounding filters off
// before each rebuild.
void TVODRangeFilter::SetActive(bool Value) {
  TVODLocalFilter::SetActive(Value);
  if (!Value) FAssigned = false;
}

// For the index already in use this does nothing, so bounds filled in beforehand survive the call
// made by Update. Another index brings new, empty key holders and the old bounds are lost. A
// negative number changes nothing.
void TVODRangeFilter::Prepare(int32_t IndexNumber) {
  if (FPrepared && IndexNumber == FIndexNumber) return;
  if (IndexNumber < 0) return;
  TVODIndex* Index = FCursor->Indexes().IndexObject(IndexNumber);
  FStartKeyValues = std::make_unique<TVODContainedIndexKeyValues>(FCursor->CharacterSet(), Index);
  FEndKeyValues = std::make_unique<TVODContainedIndexKeyValues>(FCursor->CharacterSet(), Index);
  FStartKeyValues->SetValueCount(0);
  FEndKeyValues->SetValueCount(0);
  FIndexNumber = IndexNumber;
  FPrepared = true;
}

void TVODRangeFilter::Unprepare() {
  FStartKeyValues.reset();
  FEndKeyValues.reset();
  FPrepared = false;
  FIndexNumber = -1;
}

namespace {
// Copies at most as many values as the target key has columns: of three source values, a key of
// two columns takes the first two. The loop runs over the target's count, which has just been cut
// to fit.
void CopyKey(TVODContainedIndexKeyValues& Target, TVODValues& Source) {
  Target.SetValueCount(std::min(Source.Count(), Target.ColumnCount()));
  for (int32_t i = 0; i < Target.Count(); ++i) Target.Items(i)->Assign(*Source.Items(i));
}
}  // namespace

// Gathers several ranges into one. The first one assigned supplies bounds and bitmap; each later
// one widens the bounds where needed and narrows the bitmap. Filters that are no range, not active
// or not prepared are ignored.
void TVODRangeFilter::Assign(TVODLocalFilter& ObjectToAssign) {
  auto* Other = dynamic_cast<TVODRangeFilter*>(&ObjectToAssign);
  if (Other == nullptr || !Other->Active() || !Other->Prepared()) return;
  if (!FAssigned) {
    // The bounding range is assigned anew at every rebuild of the cursor's
    // bitmap, that is after every row change; key holders already made for
    // the same index take the new bounds in place of being made again.
    // Each value in use is overwritten and the row ID is left as a new
    // holder has it, so the bounds are what fresh holders would hold.
    const bool Reuse = FPrepared && FIndexNumber == Other->IndexNumber() && FStartKeyValues != nullptr &&
                       FEndKeyValues != nullptr &&
                       FStartKeyValues->OwnerIndex() == FCursor->Indexes().IndexObject(FIndexNumber) &&
                       FEndKeyValues->OwnerIndex() == FStartKeyValues->OwnerIndex();
    if (Reuse) {
      FStartKeyValues->SetRowID(0);
      FEndKeyValues->SetRowID(0);
    } else {
      // Prepare returns at once for an index it already has, so the old holders must be dropped
      // first if new ones are to be made.
      Unprepare();
      Prepare(Other->IndexNumber());
    }
    CopyKey(*FStartKeyValues, *Other->StartKeyValues());
    CopyKey(*FEndKeyValues, *Other->EndKeyValues());
    Bitmap().Assign(Other->Bitmap());
    FAssigned = true;
    return;
  }
  // The bounds become the lowest start and the highest end, while the bitmap keeps only common
  // rows. For the ranges 5 to 10 and 8 to 20 the bounds are 5 to 20, but the bits are those of 8
  // to 10. The bounds enclose the result; the bitmap is what decides.
  if (Other->StartKeyValues()->Compare(*FStartKeyValues, 0, false) < 0) CopyKey(*FStartKeyValues, *Other->StartKeyValues());
  if (Other->EndKeyValues()->Compare(*FEndKeyValues, 0, false) > 0) CopyKey(*FEndKeyValues, *Other->EndKeyValues());
  Bitmap().AndBits(Other->Bitmap());
}

// The operator is ignored, because the rows follow from the two key bounds alone and Build joins
// them with the other filters later.
void TVODRangeFilter::Update(TVODTokenOperator, int32_t IndexNumberToUse) {
  Prepare(IndexNumberToUse);
  if (!FPrepared) return;
  GetIndexNavigator(FIndexNumber).BuildOptimizedRangeBitmap(Bitmap(), *FStartKeyValues, *FEndKeyValues);
}

bool TVODRangeFilter::CheckRow(TVODRowValues& RowValues) {
  return FCursor->CheckRangeFilter(*this, RowValues, FIndexNumber);
}

void TVODRangeFilter::UpdateRow(int32_t RowNumber, TVODRowValues& RowValues) {
  TVODLocalFilter::UpdateRow(RowNumber, RowValues);
  if (!CheckRow(RowValues)) Bitmap().ClearBit(RowNumber, false);
}

// Works from rows to bounds, the reverse of a plain range: BuildFilterBitmap puts the accepted
// rows into the bitmap first and afterwards looks at whether the start key has received any
// values.
void TVODExprRangeFilter::Update(TVODTokenOperator, int32_t IndexNumberToUse) {
  Prepare(IndexNumberToUse);
  if (!Prepared()) return;
  RowsetNavigator().BuildUnoptimizedRangeBitmap(Bitmap(), IndexNumber(), *StartKeyValues(), *EndKeyValues());
}

// Here the bounds are sequence numbers, so the cursor has to walk its index to find both the rows
// and the keys.
void TVODSeqRangeFilter::Update(TVODTokenOperator, int32_t IndexNumberToUse) {
  Prepare(IndexNumberToUse);
  if (!Prepared()) return;
  FCursor->BuildSequenceRangeBitmap(*this);
}

// ================================================== TVODLocalFilters

bool TVODLocalFilters::Active() const {
  for (const auto& F : FFilters)
    if (F->Active()) return true;
  return false;
}

// Keeps the list ordered by execution type, and a new filter goes behind its equals. With
// SetDependencies it also moves ahead of equals with a lower optimize type, so filters served by
// an index come before scans, which then visit fewer rows. Example: with types (0,2), (1,2), (1,0)
// in the list, a new (1,2) first lands at the end and then steps over (1,0). The returned pointer
// stays valid while the list grows, but positions shift.
TVODLocalFilter* TVODLocalFilters::Add(std::unique_ptr<TVODLocalFilter> Filter, bool SetDependencies) {
  Filter->SetHandle(IncrementID(FLastHandle, 1));
  size_t At = 0;
  for (size_t i = 0; i < FFilters.size(); ++i)
    if (FFilters[i]->ExecutionType() <= Filter->ExecutionType()) At = i + 1;
  if (SetDependencies) {
    while (At > 0 && FFilters[At - 1]->ExecutionType() == Filter->ExecutionType() &&
           FFilters[At - 1]->OptimizeType() < Filter->OptimizeType())
      --At;
  }
  TVODLocalFilter* Added = Filter.get();
  FFilters.insert(FFilters.begin() + static_cast<std::ptrdiff_t>(At), std::move(Filter));
  return Added;
}

// Destroys the filter, so whatever is still needed from it must be read beforehand. A pointer that
// is not in the list is ignored.
void TVODLocalFilters::Delete(TVODLocalFilter* Filter) {
  for (auto It = FFilters.begin(); It != FFilters.end(); ++It) {
    if (It->get() == Filter) {
      FFilters.erase(It);
      return;
    }
  }
}

// More than a look-up by handle: it also brings the filter's position and its Dependencies flag up
// to date. Both go stale whenever the list or the active filters change, so the cursor's methods
// call this before they use either one.
TVODLocalFilter* TVODLocalFilters::Validate(int32_t FilterHandle) {
  for (size_t i = 0; i < FFilters.size(); ++i) {
    TVODLocalFilter* F = FFilters[i].get();
    if (F->Handle() != FilterHandle) continue;
    F->SetDependencies(false);
    F->SetPosition(static_cast<int32_t>(i));
    SetDependencies(F);
    return F;
  }
  FCursor->RaiseFilterError(u"Filter not found");
  return nullptr;
}

// Looks from the filter itself to the end of the list for an active one with optimize type below
// 2. Such a filter was built from the rows of those before it, so a change here makes its bits
// wrong and it has to be evaluated again. A filter that is not active yet does not count itself.
void TVODLocalFilters::SetDependencies(TVODLocalFilter* Filter) {
  for (size_t i = static_cast<size_t>(Filter->Position()); i < FFilters.size(); ++i) {
    TVODLocalFilter* F = FFilters[i].get();
    if (F->Active() && F->OptimizeType() < 2) {
      Filter->SetDependencies(true);
      return;
    }
  }
}

void TVODLocalFilters::Evaluate(TVODLocalFilter* FilterToEvaluate, int32_t BitCount, int32_t IndexNumber) {
  if (!FilterToEvaluate->Active()) return;
  TVODSparseBitmap& Bits = FilterToEvaluate->Bitmap();
  if (BitCount <= 0) {
    // A table without rows passes none. The bits the filter found before
    // go: a table can lose all its rows (its first rows rolled back, an
    // EMPTY TABLE), and the count of the cursor's rows counts every set
    // bit, also those past the end.
    Bits.ClearBits();
    Bits.SetBitCount(0);
    return;
  }
  Bits.SetBitCount(BitCount);
  TVODTokenOperator Upper = toNONE;
  // A filter of type 2 finds its rows by index and gains nothing from earlier results. The others
  // start from the rows that all active filters before them accept: with 1, 2, 5 from the first
  // and 2, 5, 9 from the second, the third examines only 2 and 5.
  if (FilterToEvaluate->OptimizeType() != 2) {
    bool Found = false;
    for (const auto& F : FFilters) {
      if (F.get() == FilterToEvaluate) break;
      if (!F->Active()) continue;
      if (!Found) {
        Bits.Assign(F->Bitmap());
        Found = true;
      } else {
        Bits.AndBits(F->Bitmap());
      }
    }
    if (Found) {
      // Assign may have brought the bit count of the other filter along, so the count for the
      // present table is set again.
      Bits.SetBitCount(BitCount);
      Upper = toAND;
    }
  }
  FilterToEvaluate->Update(Upper, IndexNumber);
}

// Must run from front to back, since a filter may start from the bits its predecessors have just
// been given.
void TVODLocalFilters::EvaluateFrom(int32_t StartPosition, int32_t BitCount, int32_t IndexNumber) {
  for (size_t i = static_cast<size_t>(std::max(0, StartPosition)); i < FFilters.size(); ++i)
    Evaluate(FFilters[i].get(), BitCount, IndexNumber);
}

// ANDs the bitmaps of the active filters into the cursor's and reports what kinds it met.
// Execution type 0 marks a range, whose bounds are also gathered in the bounding filter.
// FoundActive is carried from list to list and layer to layer: while it is false, the first bitmap
// replaces the content, and from then on each one narrows it.
void TVODLocalFilters::Build(TVODSparseBitmap& FilterBitmap, TVODRangeFilter& BoundingRangeFilter, bool& FoundExpr,
                             bool& FoundRange, bool& FoundActive) {
  for (const auto& F : FFilters) {
    if (!F->Active()) continue;
    if (F->ExecutionType() != 0) {
      FoundExpr = true;
    } else {
      BoundingRangeFilter.Assign(*F);
      FoundRange = true;
    }
    if (FoundActive) {
      FilterBitmap.AndBits(F->Bitmap());
    } else {
      // The count is saved because Assign takes over the other bitmap, whose length may differ
      // from that of the cursor's.
      const int32_t Count = FilterBitmap.BitCount();
      FilterBitmap.Assign(F->Bitmap());
      FilterBitmap.SetBitCount(Count);
      FoundActive = true;
    }
  }
}

// Judges the values handed in and reads no bits, so it also works for a row that has no number
// yet. It stops at the first refusal, and a list without active filters accepts the row.
bool TVODLocalFilters::CheckRow(TVODRowValues& NewRowValues) {
  for (const auto& F : FFilters)
    if (F->Active() && !F->CheckRow(NewRowValues)) return false;
  return true;
}

// Does not stop at the first refusal, unlike CheckRow: each active filter has its own bitmap and
// must record its own answer for the row.
void TVODLocalFilters::ValidateRow(int32_t RowNumber, TVODRowValues& RowValues) {
  for (const auto& F : FFilters)
    if (F->Active()) F->ValidateRow(RowNumber, RowValues);
}

void TVODLocalFilters::DeleteRow(int32_t RowNumber) {
  for (const auto& F : FFilters)
    if (F->Active()) F->DeleteRow(RowNumber);
}

// ================================================== layers

TVODFilterLayer::TVODFilterLayer(TVODLocalCursor& Cursor)
    : QueryFilters(std::make_unique<TVODLocalFilters>(Cursor)),
      UserFilters(std::make_unique<TVODLocalFilters>(Cursor)),
      BoundRangeFilter(std::make_unique<TVODRangeFilter>(Cursor)),
      ExprRangeFilter(std::make_unique<TVODExprRangeFilter>(Cursor)),
      SeqRangeFilter(std::make_unique<TVODSeqRangeFilter>(Cursor)) {
  ActiveIndex = Cursor.GetActiveIndex();
  // RangeFilter is only a pointer to a filter that UserFilters owns. It is valid as long as that
  // list keeps the filter, which is why DropFilter refuses to delete it.
  RangeFilter = static_cast<TVODRangeFilter*>(UserFilters->Add(std::make_unique<TVODRangeFilter>(Cursor), true));
}

// RangeFilter needs no step of its own, as it goes with UserFilters.
TVODFilterLayer::~TVODFilterLayer() {
  SeqRangeFilter.reset();
  ExprRangeFilter.reset();
  BoundRangeFilter.reset();
  UserFilters.reset();
  QueryFilters.reset();
}

// ================================================== the cursor's filter work

void TVODLocalCursor::PushFilterLayer() { FLayers.push_back(std::make_unique<TVODFilterLayer>(*this)); }

// A sequence range counts as active too, although its filter is in neither list. One hit in any
// layer settles the answer.
void TVODLocalCursor::UpdateActiveFilters() {
  FActiveFilters = false;
  for (auto It = FLayers.rbegin(); It != FLayers.rend(); ++It) {
    if ((*It)->QueryFilters->Active() || (*It)->UserFilters->Active() || (*It)->SeqRange) {
      FActiveFilters = true;
      return;
    }
  }
}

// Gives filter errors one form. An error that already has the filter code passes unchanged, so its
// message is not wrapped a second time; other engine errors and exceptions are raised anew as
// filter errors with their message kept.
void TVODLocalCursor::FilterAction(int32_t Code, const std::function<void()>& Work) {
  try {
    Guarded(Code, Work);
  } catch (const EVODException& E) {
    if (E.ErrorCode() == vod_error::Filter) throw;
    RaiseFilterError(E.Message());
  } catch (const Exception& E) {
    RaiseFilterError(E.Message());
  }
}

// Compiles and registers a filter without evaluating it; rows are affected only once
// ActivateFilter is called. If a step raises, the half-made filter is destroyed and the list has
// not been touched.
int32_t TVODLocalCursor::CreateFilter(const std::u16string& FilterExpression, bool CaseInsensitiveMatch,
                                      bool NoPartialMatch, bool OptimizationCosts) {
  int32_t Handle = 0;
  FilterAction(cursor_code::CreateFilter, [&] {
    TVODEvaluatorContext Context;
    auto Filter = std::make_unique<TVODExprFilter>(*this, Context);
    TVODFilterExpr& Expr = Filter->Expr();
    Expr.SetExpression(FilterExpression);
    Expr.Compile();
    Expr.CostOptimization = OptimizationCosts;
    Expr.Normalize(CaseInsensitiveMatch, NoPartialMatch);
    Filter->Prepare(TopLayer().ActiveIndex);
    // Has to come before Add, which places the filter by the optimize type found here.
    Filter->Optimize();
    Handle = TopLayer().UserFilters->Add(std::move(Filter), true)->Handle();
  });
  SkipFilteredRows(0);
  return Handle;
}

void TVODLocalCursor::ActivateFilter(int32_t FilterHandle) {
  FilterAction(cursor_code::ActivateFilter, [&] {
    SynchronizeChanges(false);
    TVODLocalFilters& List = *TopLayer().UserFilters;
    TVODLocalFilter* Filter = List.Validate(FilterHandle);
    // Remembered for the failure path: a filter that was active before the call stays active when
    // its evaluation fails.
    const bool WasActive = Filter->Active();
    Filter->SetActive(true);
    UpdateActiveFilters();
    Session().StartProgress();
    const auto Started = std::chrono::steady_clock::now();
    // The destructor ends the progress and records the time when evaluation raises as well. The
    // object lives to the end of the work, so the time includes combining the bitmaps and moving
    // the cursor to a valid position.
    struct TEnd {
      TVODLocalCursor& C;
      std::chrono::steady_clock::time_point Started;
      ~TEnd() {
        C.Session().EndProgress();
        C.FUserFilterExecutionTime =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
      }
    } End{*this, Started};
    FFilterBitmap->SetBitCount(FTableManager->GetPhysicalRowCount());
    try {
      if (Filter->Dependencies())
        List.EvaluateFrom(Filter->Position(), FFilterBitmap->BitCount(), TopLayer().ActiveIndex);
      else
        List.Evaluate(Filter, FFilterBitmap->BitCount(), TopLayer().ActiveIndex);
    } catch (...) {
      // A filter that could not be built shows nothing: the cursor goes
      // back to what it showed before.
      if (!WasActive) {
        // Filters behind this one may have been built from its bits. They are evaluated again from
        // the next position on, with this filter now inactive and therefore left out of their
        // starting rows.
        Filter->SetActive(false);
        UpdateActiveFilters();
        if (Filter->Dependencies())
          List.EvaluateFrom(Filter->Position() + 1, FFilterBitmap->BitCount(), TopLayer().ActiveIndex);
      }
      BuildFilterBitmap();
      ResyncPosition();
      throw;
    }
    BuildFilterBitmap();
    ResyncPosition();
  });
  SkipFilteredRows(0);
}

void TVODLocalCursor::DeactivateFilter(int32_t FilterHandle) {
  FilterAction(cursor_code::DeactivateFilter, [&] {
    TVODLocalFilters& List = *TopLayer().UserFilters;
    TVODLocalFilter* Filter = List.Validate(FilterHandle);
    if (Filter->Active()) {
      // The filter stays in the list, so the ones depending on it start at the next position. One
      // that was not active has left no trace in the others, and nothing is evaluated again.
      Filter->SetActive(false);
      UpdateActiveFilters();
      if (Filter->Dependencies())
        List.EvaluateFrom(Filter->Position() + 1, FTableManager->GetPhysicalRowCount(), TopLayer().ActiveIndex);
    }
    BuildFilterBitmap();
    ResyncPosition();
  });
  SkipFilteredRows(0);
}

void TVODLocalCursor::DropFilter(int32_t FilterHandle) {
  FilterAction(cursor_code::DropFilter, [&] {
    TVODLocalFilters& List = *TopLayer().UserFilters;
    TVODLocalFilter* Filter = List.Validate(FilterHandle);
    // The layer's own range filter has a handle like the rest but is no filter the caller created.
    // Deleting it would leave the layer's pointer dangling.
    if (Filter == TopLayer().RangeFilter) RaiseFilterError(u"Filter not found");
    // Both values are copied because Delete destroys the filter. Afterwards the same position
    // belongs to the filter that followed it, so the evaluation starts at Position and not one
    // behind it.
    const bool Dependencies = Filter->Dependencies();
    const int32_t Position = Filter->Position();
    List.Delete(Filter);
    UpdateActiveFilters();
    FFilterBitmap->SetBitCount(FTableManager->GetPhysicalRowCount());
    if (Dependencies) List.EvaluateFrom(Position, FFilterBitmap->BitCount(), TopLayer().ActiveIndex);
    BuildFilterBitmap();
    ResyncPosition();
  });
  SkipFilteredRows(0);
}

// Like CreateFilter, but for a condition that already exists as tokens. The tree is used in place
// and not copied, so it must stay alive as long as the filter does. SetDependencies decides
// whether Add also orders by optimize type or just appends the filter behind those of its
// execution type.
TVODQueryFilter* TVODLocalCursor::CreateQueryFilter(const TVODEvaluatorContext& ContextToUse, TVODExprToken* Tokens,
                                                    bool CaseInsensitiveMatch, bool NoPartialMatch,
                                                    bool OptimizationCosts, TVODExprToken* LinkedToken,
                                                    bool SetDependencies) {
  auto Filter = std::make_unique<TVODQueryFilter>(*this, ContextToUse);
  TVODFilterExpr& Expr = Filter->Expr();
  Expr.SetTokens(Tokens);
  Expr.CostOptimization = OptimizationCosts;
  if (LinkedToken != nullptr) Expr.SetupLinkedColumns(LinkedToken);
  Expr.Normalize(CaseInsensitiveMatch, NoPartialMatch);
  Filter->Optimize();
  return static_cast<TVODQueryFilter*>(TopLayer().QueryFilters->Add(std::move(Filter), SetDependencies));
}

bool TVODLocalCursor::ActivateQueryFilter(int32_t FilterHandle) {
  Guarded(cursor_code::ActivateFilter, [&] {
    SynchronizeChanges(false);
    TVODLocalFilters& List = *TopLayer().QueryFilters;
    TVODLocalFilter* Filter = List.Validate(FilterHandle);
    Filter->SetActive(true);
    UpdateActiveFilters();
    // The bitmap has one bit for each physical row slot, deleted ones included, because row
    // numbers count those slots.
    FFilterBitmap->SetBitCount(FTableManager->GetPhysicalRowCount());
    if (Filter->Dependencies())
      List.EvaluateFrom(Filter->Position(), FFilterBitmap->BitCount(), TopLayer().ActiveIndex);
    else
      List.Evaluate(Filter, FFilterBitmap->BitCount(), TopLayer().ActiveIndex);
    BuildFilterBitmap();
    ResyncPosition();
  });
  return SkipFilteredRows(0);
}

// Hands a kept navigator over to the caller. The emptied entry is erased at once, so the list
// never holds null pointers and its loops need no test for them.
std::unique_ptr<TVODFilterIndexNavigator> TVODLocalCursor::TakeSpareFilterNavigator(int32_t IndexNumber) {
  for (auto It = FSpareFilterNavigators.begin(); It != FSpareFilterNavigators.end(); ++It)
    if ((*It)->IndexNumber() == IndexNumber) {
      std::unique_ptr<TVODFilterIndexNavigator> Found = std::move(*It);
      FSpareFilterNavigators.erase(It);
      return Found;
    }
  return nullptr;
}

void TVODLocalCursor::KeepSpareFilterNavigators(std::vector<std::unique_ptr<TVODFilterIndexNavigator>> Navigators) {
  // One spare per index is all a reopened query needs; the list stays short.
  for (auto& Navigator : Navigators) {
    if (Navigator == nullptr) continue;
    bool Have = false;
    for (auto& Spare : FSpareFilterNavigators)
      if (Spare->IndexNumber() == Navigator->IndexNumber()) Have = true;
    // Navigators for an index that already has a spare are not moved and are destroyed with the
    // parameter on return.
    if (!Have) FSpareFilterNavigators.push_back(std::move(Navigator));
  }
}

bool TVODLocalCursor::DropQueryFilter(int32_t FilterHandle) {
  Guarded(cursor_code::DropFilter, [&] {
    TVODLocalFilters& List = *TopLayer().QueryFilters;
    TVODLocalFilter* Filter = List.Validate(FilterHandle);
    const bool Dependencies = Filter->Dependencies();
    const int32_t Position = Filter->Position();
    // A borrowed token tree outlives the filter, so its link to other columns is undone while the
    // expression can still be reached.
    if (auto* Query = dynamic_cast<TVODQueryFilter*>(Filter); Query != nullptr && !Query->Expr().CopyTokens)
      Query->Expr().SetupLinkedColumns(nullptr);
    // Taken out before Delete, which would otherwise destroy the navigators together with the
    // filter.
    KeepSpareFilterNavigators(Filter->TakeIndexNavigators());
    List.Delete(Filter);
    UpdateActiveFilters();
    FFilterBitmap->SetBitCount(FTableManager->GetPhysicalRowCount());
    if (Dependencies) List.EvaluateFrom(Position, FFilterBitmap->BitCount(), TopLayer().ActiveIndex);
    BuildFilterBitmap();
    ResyncPosition();
  });
  return SkipFilteredRows(0);
}

// Evaluates every layer again from its first filter, each with its own active index, and then
// combines the results. A static cursor skips the evaluation and keeps the rows it has.
void TVODLocalCursor::RefreshFilters() {
  FFilterBitmap->SetBitCount(FTableManager->GetPhysicalRowCount());
  if (GetFiltersInEffect() && !FStatic) {
    for (auto& Layer : FLayers) {
      Layer->QueryFilters->EvaluateFrom(0, FFilterBitmap->BitCount(), Layer->ActiveIndex);
      Layer->UserFilters->EvaluateFrom(0, FFilterBitmap->BitCount(), Layer->ActiveIndex);
    }
  }
  BuildFilterBitmap();
}

// Combines the layers from the bottom up into one bitmap and returns the number of rows left.
// Within a layer the filters are ANDed first, and then a bounding range is formed from the ranges
// found. A static cursor returns its old count. A result of 0 with no filter in effect means that
// nothing was counted, not that no row is visible.
int32_t TVODLocalCursor::BuildFilterBitmap() {
  if (FStatic) return FFilterRowCount;
  for (auto& Layer : FLayers) {
    // Also resets the bounding range, so that the Assign calls below start with fresh bounds.
    Layer->ExprRangeFilter->SetActive(false);
    Layer->SeqRangeFilter->SetActive(false);
    Layer->BoundRangeFilter->SetActive(false);
  }
  if (!GetFiltersInEffect()) {
    FFilterRowCount = 0;
    return 0;
  }
  const int32_t BitCount = FTableManager->GetPhysicalRowCount();
  FFilterBitmap->SetBitCount(BitCount);
  FFilterRowCount = BitCount;
  bool FoundActive = false;
  for (size_t i = 0; i < FLayers.size(); ++i) {
    TVODFilterLayer& L = *FLayers[i];
    bool FoundRange = false;
    bool FoundExpr = false;
    L.QueryFilters->Build(*FFilterBitmap, *L.BoundRangeFilter, FoundExpr, FoundRange, FoundActive);
    // With a sequence range the user filters are held back and applied further down, after the
    // range has been formed.
    if (!L.SeqRange) L.UserFilters->Build(*FFilterBitmap, *L.BoundRangeFilter, FoundExpr, FoundRange, FoundActive);
    auto SequenceRange = [&] {
      if (!L.SeqRange || L.ActiveIndex < 0) return;
      // The bitmap is sized before Update, which sets bits by row number while it walks the index.
      L.SeqRangeFilter->Bitmap().SetBitCount(FFilterBitmap->BitCount());
      L.SeqRangeFilter->SetActive(true);
      L.SeqRangeFilter->Update(toNONE, L.ActiveIndex);
      L.BoundRangeFilter->Assign(*L.SeqRangeFilter);
    };
    if (FoundActive) {
      // Worth the effort only when very few rows are left. The division is an integer one: of
      // 10,000 rows, 199 give 1 and qualify, while 200 give 2 and do not. The count is widened to
      // 64 bits before it is multiplied by 100, and BitCount is tested first so that an empty
      // table causes no division by zero.
      if (FoundExpr && L.ActiveIndex >= 0 && BitCount > 0 &&
          static_cast<int64_t>(FFilterBitmap->TotalBitsSet()) * 100 / BitCount < 2) {
        L.ExprRangeFilter->SetActive(true);
        L.ExprRangeFilter->Bitmap().Assign(*FFilterBitmap);
        L.ExprRangeFilter->Update(toNONE, L.ActiveIndex);
        // Without key values there is no range to assign, and the filter is switched off again so
        // that it does not count as a found range below.
        if (L.ExprRangeFilter->StartKeyValues() != nullptr && L.ExprRangeFilter->StartKeyValues()->Count() > 0)
          L.BoundRangeFilter->Assign(*L.ExprRangeFilter);
        else
          L.ExprRangeFilter->SetActive(false);
      }
      SequenceRange();
    } else {
      FoundActive = true;
      // Only the bottom layer starts with all bits set. A higher layer without filters must keep
      // what the layers below have left.
      if (i == 0) FFilterBitmap->SetBits();
      SequenceRange();
    }
    if (FoundRange || L.ExprRangeFilter->Active() || L.SeqRangeFilter->Active()) {
      L.BoundRangeFilter->SetActive(true);
      // The bits can be replaced outright only if nothing but ranges of the bottom layer has
      // contributed to them. After an expression, or in a higher layer, they have to be narrowed.
      if (FoundExpr || i > 0) {
        FFilterBitmap->AndBits(L.BoundRangeFilter->Bitmap());
      } else {
        FFilterBitmap->Assign(L.BoundRangeFilter->Bitmap());
        FFilterBitmap->SetBitCount(BitCount);
      }
      if (L.SeqRangeFilter->Active()) {
        bool Dummy = false;
        bool DummyRange = false;
        // The user filters' bits are wanted now but not their ranges. The scratch filter takes
        // those up, so the bounds derived from the sequence range stay as they are.
        TVODRangeFilter Scratch(*this);
        L.UserFilters->Build(*FFilterBitmap, Scratch, Dummy, DummyRange, FoundActive);
      }
    }
  }
  FFilterRowCount = static_cast<int32_t>(FFilterBitmap->TotalBitsSet());
  return FFilterRowCount;
}

// Walks the index from the start sequence number to the end number, both included, setting the bit
// of each row met: 3 to 5 sets at most three bits. If the navigator reports a change on the way,
// the numbers may have shifted, so the bits are cleared and the walk starts over. In a do loop,
// continue goes to the condition, which repeats the walk while Changes is true.
void TVODLocalCursor::BuildSequenceRangeBitmap(TVODSeqRangeFilter& Filter) {
  TVODCursorIndexNavigator& Navigator = IndexNavigator(Filter.IndexNumber());
  bool Changes = false;
  do {
    Changes = false;
    Filter.Bitmap().ClearBits();
    Navigator.GotoSequenceNumber(Filter.StartSequenceNumber, Changes);
    if (Changes) continue;
    // Beginning and end at once means there is no entry. The bounds are emptied, so no keys of an
    // earlier walk remain.
    if (Navigator.EoF() && Navigator.BoF()) {
      Filter.StartKeyValues()->SetValueCount(0);
      Filter.EndKeyValues()->SetValueCount(0);
      return;
    }
    CopyKey(*Filter.StartKeyValues(), Navigator.Key());
    // A start below 1 counts as 1, or the walk would take more entries than there are numbers up
    // to the end.
    int32_t Sequence = std::max(1, Filter.StartSequenceNumber);
    bool AtEnd = false;
    while (!AtEnd && Sequence <= Filter.EndSequenceNumber) {
      Filter.Bitmap().SetBit(Navigator.RowNumber());
      ++Sequence;
      AtEnd = !Navigator.Next(Changes) || Navigator.EoF();
      if (Changes) break;
    }
    if (Changes) continue;
    CopyKey(*Filter.EndKeyValues(), Navigator.Key());
  } while (Changes);
}

// Judges row values and not stored bits, so it suits a row that is about to be written. The query
// filters of all layers come before the user filters of any.
bool TVODLocalCursor::CheckRowFilters(TVODRowValues& RowValues) {
  if (!GetFiltersInEffect()) return true;
  for (auto& Layer : FLayers)
    if (!Layer->QueryFilters->CheckRow(RowValues)) return false;
  for (auto& Layer : FLayers)
    if (!Layer->UserFilters->CheckRow(RowValues)) return false;
  return true;
}

// Reads the combined bitmap without evaluating anything. The range is tested first, so a number
// below 1 or past the end counts as not in the filter and is never looked up.
bool TVODLocalCursor::IsRowInFilter(int32_t RowNumber) {
  if (!GetFiltersInEffect()) return true;
  if (RowNumber > FFilterBitmap->BitCount() || RowNumber < 1) return false;
  return FFilterBitmap->BitSet(RowNumber);
}

// Once the cursor is static, BuildFilterBitmap no longer touches the bitmap, so it must be
// complete at this point. With active filters it already is; without them every bit is set and
// counted here.
void TVODLocalCursor::SetStatic(bool Value) {
  FStatic = Value;
  if (Value && !FActiveFilters) {
    const int32_t Count = FTableManager->GetPhysicalRowCount();
    FFilterBitmap->SetBitCount(Count);
    FFilterBitmap->SetBits();
    FFilterRowCount = static_cast<int32_t>(FFilterBitmap->TotalBitsSet());
  }
}

bool TVODLocalCursor::CheckRangeFilter(TVODRangeFilter&, TVODRowValues&, int32_t) { return false; }
