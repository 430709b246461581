/*
 * Prepares a condition tree for execution by rewriting it, rating what each part would cost to
 * answer, and moving the best rated operand of an AND chain to the front. Normalizing puts the
 * column on the left of a comparison, turns trailing stars into prefix comparisons and removes
 * NOTs; Mark later accepts comparisons in just that shape. The optimizer keeps its state on the
 * tokens: Mark fills in type, names, count and cost bottom up with the help of FExpr, Reorder
 * moves operands by those ratings, and DropByCost turns an index side into a row scan where that
 * is cheaper. Type 0 stands for a row scan.
 */
#include "engine/sql/expr_optimizer.h"

#include "engine/foundation/data_types.h"
#include "engine/foundation/like_match.h"
#include "engine/foundation/string_utils.h"

// ---------------------------------------------------------------------------
// Normalizing

namespace {

// Declared ahead because NormalizeArguments and NormalizeNode call each other.
void NormalizeNode(TVODExprToken* T, bool CaseInsensitiveMatch, bool NoPartialMatch);

// Needs both operands present and a column reference in exactly one of them, which NormalizeNode
// checks before calling. The operands themselves are not descended into.
void NormalizeComparison(TVODExprToken* T, bool CaseInsensitiveMatch, bool NoPartialMatch) {
  if (T->RightToken()->ContainsColumnRef()) T->Mirror();
  TVODExprToken* Column = T->LeftToken();
  TVODExprToken* Constant = T->RightToken();
  const bool Equality = T->TokenOperator == toEQ || T->TokenOperator == toNE;
  // Beyond this point the constant is text compared by = or <>. An ordering such as < has at most
  // been mirrored, and an expression like 'A' + 'B' is no ttCONST, so it stays as it is.
  if (Constant->TokenType != ttCONST || !Equality || Constant->DataType() != kTypeChar) return;
  // The flag is only ever added: a column already set to ignore case keeps that when
  // CaseInsensitiveMatch is false.
  if (!Column->IgnoreCase()) Column->SetIgnoreCase(CaseInsensitiveMatch);
  // A nonzero PartialLength marks a comparison already turned into a prefix one, so normalizing
  // the same tree again leaves it alone.
  if (T->PartialLength != 0 || NoPartialMatch || !EndsWithUnescapedChar(Constant->TokenConstant, u'*', 0)) return;
  std::u16string Prefix = Constant->TokenConstant;
  // For NAME = 'AB*' two characters remain: the constant becomes 'AB' with length 2 and
  // PartialLength 2, and the comparison holds for ABC. Nothing remains of a constant made of stars
  // alone.
  const int32_t Remaining = RemoveTrailingWildcards(Prefix, u'*', 0);
  if (Remaining > 0) {
    // A prefix comparison; for <> it is true when the value does not start
    // with the prefix, the negation of the equality.
    T->PartialLength = Remaining;
    Constant->TokenConstant = Prefix.substr(0, static_cast<size_t>(Remaining));
    Constant->SetLength(Remaining);
    return;
  }
  // "*" alone matches every value that is there: = becomes IS NOT NULL and
  // <> its negation, IS NULL.
  const TVODTokenOperator Op = T->TokenOperator == toEQ ? toISNOTNULL : toISNULL;
  // Both operands are released before the token changes its kind, since an ttEXTBINARY keeps them
  // as arguments. The column must be added first, because Mark looks for it in argument 0; the old
  // constant is reused as the NULL in argument 1.
  TVODExprTokenPtr ColumnOwned = T->ReleaseLeftToken();
  TVODExprTokenPtr NullConstant = T->ReleaseRightToken();
  NullConstant->SetDataType(0);
  NullConstant->TokenConstant = u"NULL";
  T->TokenType = ttEXTBINARY;
  T->TokenOperator = Op;
  T->AddArgument(std::move(ColumnOwned));
  T->AddArgument(std::move(NullConstant));
}

void NormalizeArguments(TVODExprToken* T, bool CaseInsensitiveMatch, bool NoPartialMatch) {
  for (int32_t I = 0; I < T->NumArguments(); ++I) {
    if (T->Argument(I) != nullptr) NormalizeNode(T->Argument(I), CaseInsensitiveMatch, NoPartialMatch);
  }
}

void NormalizeNode(TVODExprToken* T, bool CaseInsensitiveMatch, bool NoPartialMatch) {
  switch (T->TokenType) {
    case ttBINARY:
      // When both sides or neither hold a column there is no column side to put left, so the
      // operands are just visited one by one.
      if (IsComparisonOp(T->TokenOperator) && T->LeftToken() != nullptr && T->RightToken() != nullptr &&
          T->LeftToken()->ContainsColumnRef() != T->RightToken()->ContainsColumnRef()) {
        NormalizeComparison(T, CaseInsensitiveMatch, NoPartialMatch);
        return;
      }
      if (T->LeftToken() != nullptr) NormalizeNode(T->LeftToken(), CaseInsensitiveMatch, NoPartialMatch);
      if (T->RightToken() != nullptr) NormalizeNode(T->RightToken(), CaseInsensitiveMatch, NoPartialMatch);
      return;
    case ttEXTBINARY:
      // Operators such as IN and BETWEEN carry the case flag on their first argument, the value
      // being tested.
      if (T->Argument(0) != nullptr && !T->Argument(0)->IgnoreCase()) T->Argument(0)->SetIgnoreCase(CaseInsensitiveMatch);
      NormalizeArguments(T, CaseInsensitiveMatch, NoPartialMatch);
      return;
    case ttFUNCREF:
    case ttROWVALUE: NormalizeArguments(T, CaseInsensitiveMatch, NoPartialMatch); return;
    case ttUNARY:
      if (T->LeftToken() != nullptr) NormalizeNode(T->LeftToken(), CaseInsensitiveMatch, NoPartialMatch);
      return;
    default: return;
  }
}

}  // namespace

// Takes the tree over and gives it back. Removing a NOT at the top can replace the root, so the
// caller must go on with the returned token. An empty pointer comes back empty.
TVODExprTokenPtr NormalizeCondition(TVODExprTokenPtr Root, bool CaseInsensitiveMatch, bool NoPartialMatch) {
  if (!Root) return Root;
  NormalizeNode(Root.get(), CaseInsensitiveMatch, NoPartialMatch);
  return TVODExprToken::RemoveNots(std::move(Root));
}

// For a caller that cannot exchange its root token. A NOT at the top would have to be replaced, so
// the result is false and the tree is left untouched; a null root has nothing to do and gives
// true.
bool NormalizeConditionInPlace(TVODExprToken* Root, bool CaseInsensitiveMatch, bool NoPartialMatch) {
  if (Root == nullptr) return true;
  if (Root->TokenType == ttUNARY && Root->TokenOperator == toNOT) return false;
  NormalizeNode(Root, CaseInsensitiveMatch, NoPartialMatch);
  // Any other root stays where it is; only the NOTs below it go.
  if (Root->TokenType == ttBINARY && (Root->TokenOperator == toAND || Root->TokenOperator == toOR)) {
    // Each operand is handed over and whatever RemoveNots returns is put back in its place, so
    // Root keeps its address even if an operand is replaced.
    Root->SetLeftToken(TVODExprToken::RemoveNots(Root->ReleaseLeftToken()));
    Root->SetRightToken(TVODExprToken::RemoveNots(Root->ReleaseRightToken()));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Linked columns

void SetupLinkedColumnRefs(TVODExprToken* T, TVODExprToken* TargetTable) {
  // Ends the recursion at a missing child, which lets the cases below pass operands and arguments
  // on unchecked.
  if (T == nullptr) return;
  switch (T->TokenType) {
    case ttCOLUMNREF:
      if (T->SourceToken != nullptr && TargetTable != nullptr && T->SourceToken != TargetTable) T->TokenType = ttLINKEDCOLUMNREF;
      return;
    case ttLINKEDCOLUMNREF:
      // Reverses the marking, so one tree can be set up again for another target table. A column
      // linked while some other table was the target becomes plain once its own table is, or when
      // no target is given.
      if (T->SourceToken == nullptr || TargetTable == nullptr || T->SourceToken == TargetTable) T->TokenType = ttCOLUMNREF;
      return;
    case ttBINARY:
    case ttUNARY:
      SetupLinkedColumnRefs(T->LeftToken(), TargetTable);
      SetupLinkedColumnRefs(T->RightToken(), TargetTable);
      return;
    case ttEXTBINARY:
    case ttFUNCREF:
    case ttROWVALUE:
      for (int32_t I = 0; I < T->NumArguments(); ++I) SetupLinkedColumnRefs(T->Argument(I), TargetTable);
      return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Optimizing

namespace {

bool IsAndOr(const TVODExprToken* T) {
  return T != nullptr && T->TokenType == ttBINARY && (T->TokenOperator == toAND || T->TokenOperator == toOR);
}

bool IsTextSearch(const TVODExprToken* T) { return T != nullptr && IsTextSearchOp(T->TokenOperator); }

// Starts at From so that the tested column in argument 0 does not count. A BETWEEN whose upper
// bound is itself a column fails here, since that bound is not known before the row is read.
bool NoColumnRefIn(const TVODExprToken* T, int32_t From) {
  for (int32_t I = From; I < T->NumArguments(); ++I) {
    if (T->Argument(I) != nullptr && T->Argument(I)->ContainsColumnRef()) return false;
  }
  return true;
}

}  // namespace

void TVODConditionOptimizer::Optimize(TVODExprToken* Root) {
  if (Root == nullptr) return;
  Mark(Root);
  // Moving operands leaves the merged names and types of their parents out of date, hence the
  // second Mark. DropByCost must come last, because marking again would wipe out the row scans it
  // sets.
  if (Reorder(Root)) Mark(Root);
  DropByCost(Root);
}

void TVODConditionOptimizer::MergeNames(TVODExprToken* T) {
  const TVODExprToken* L = T->LeftToken();
  const TVODExprToken* R = T->RightToken();
  // The parent carries a name only if both sides agree on type and name. Otherwise just the name
  // is cleared and the hint stays as it was.
  if (L->OptimizeType != R->OptimizeType || !SameTextIgnoreCase(L->OptimizeName, R->OptimizeName)) {
    T->OptimizeName.clear();
    return;
  }
  // Nonzero only for a side that MakeRowScan has demoted, or a parent of one; the left side wins
  // when both have it.
  if (L->LastOptimizeType != 0) {
    T->LastOptimizeType = L->LastOptimizeType;
  } else if (R->LastOptimizeType != 0) {
    T->LastOptimizeType = R->LastOptimizeType;
  }
  T->OptimizeName = L->OptimizeName;
  if (SameTextIgnoreCase(L->OptimizeHintName, R->OptimizeHintName)) {
    T->OptimizeHintName = L->OptimizeHintName;
  } else if (L->OptimizeHintName.empty() || R->OptimizeHintName.empty()) {
    T->OptimizeHintName = L->OptimizeHintName.empty() ? R->OptimizeHintName : L->OptimizeHintName;
  } else {
    T->OptimizeHintName = L->OptimizeHintName + u"," + R->OptimizeHintName;
  }
}

// Begins by rating the token as a scan of the whole table, so a path that returns without asking
// FExpr leaves a valid row scan behind.
void TVODConditionOptimizer::Mark(TVODExprToken* T) {
  T->OptimizeType = 0;
  FExpr.GetRowScanName(T->OptimizeName);
  T->OptimizeNumber = -1;
  if (FCostOptimization) {
    T->OptimizeCount = FExpr.GetRowCount();
    // The cast makes the product 64 bits wide: 100 bytes by 50,000,000 rows is 5,000,000,000,
    // beyond 32 bits.
    T->OptimizeCost = static_cast<int64_t>(FExpr.GetRowSize()) * T->OptimizeCount;
  }
  if (!T->ContainsColumnRef()) {
    FExpr.OptimizeCondition(T, FCostOptimization);
    return;
  }
  switch (T->TokenType) {
    case ttBINARY:
      if (IsAndOr(T)) {
        TVODExprToken* L = T->LeftToken();
        TVODExprToken* R = T->RightToken();
        Mark(L);
        Mark(R);
        MergeNames(T);
        T->OptimizeType = T->TokenOperator == toAND
                              ? CombineOptimizeType(L->OptimizeType, R->OptimizeType)
                              : CombineOptimizeTypeOr(L->OptimizeType, IsTextSearch(L), R->OptimizeType, IsTextSearch(R));
        // Sums the two sides for type 2 alone; with another type the whole-table figures set above
        // stand until DropByCost.
        if (FCostOptimization && T->OptimizeType == 2) {
          T->OptimizeCount = L->OptimizeCount + R->OptimizeCount;
          T->OptimizeCost = L->OptimizeCost + R->OptimizeCost;
        }
        return;
      }
      if (IsComparisonOp(T->TokenOperator) && IsColumnRefOrColumnRow(T->LeftToken()) &&
          !T->RightToken()->ContainsColumnRef()) {
        FExpr.OptimizeCondition(T, FCostOptimization);
      }
      return;
    case ttEXTBINARY: {
      if (!IsColumnRefOrColumnRow(T->Argument(0))) return;
      bool Usable = false;
      switch (T->TokenOperator) {
        case toBETWEEN:
        case toNOTBETWEEN:
        case toIN:
        case toNOTIN: Usable = NoColumnRefIn(T, 1); break;
        case toISNULL:
        case toISNOTNULL: Usable = true; break;
        default: Usable = T->Argument(1) == nullptr || !T->Argument(1)->ContainsColumnRef(); break;
      }
      if (Usable) FExpr.OptimizeCondition(T, FCostOptimization);
      return;
    }
    case ttFUNCREF:
    case ttROWVALUE:
    case ttUNARY: FExpr.OptimizeCondition(T, FCostOptimization); return;
    default: return;
  }
}

TVODExprToken* TVODConditionOptimizer::Pick(TVODExprToken* A, TVODExprToken* B) const {
  // The lower cost wins if costs are in use and differ; otherwise the higher type does. A full tie
  // goes to B, the right operand for both callers.
  if (FCostOptimization && A->OptimizeCost != B->OptimizeCost) return A->OptimizeCost < B->OptimizeCost ? A : B;
  return A->OptimizeType > B->OptimizeType ? A : B;
}

// Finds the best operand in a nested AND chain, treating an OR as one unit. It numbers the depth
// on the way down from T->Level, so the caller must have set that first.
TVODExprToken* TVODConditionOptimizer::Best(TVODExprToken* T) {
  if (T->TokenType != ttBINARY || T->TokenOperator != toAND) return T;
  T->LeftToken()->Level = T->Level + 1;
  T->RightToken()->Level = T->Level + 1;
  return Pick(Best(T->LeftToken()), Best(T->RightToken()));
}

bool TVODConditionOptimizer::Reorder(TVODExprToken* T) {
  T->Level = 1;
  if (T->TokenType != ttBINARY || T->TokenOperator != toAND) return false;
  T->LeftToken()->Level = T->Level + 1;
  T->RightToken()->Level = T->Level + 1;
  TVODExprToken* A = Best(T->LeftToken());
  TVODExprToken* B = Best(T->RightToken());
  bool Moved = false;
  // Brings the winner nearer the top and to the left. In (P AND Q) AND R with Q best, Q lies
  // deeper than R: exchanging them gives (P AND R) AND Q, and swapping the operands gives Q AND (P
  // AND R). A left winner that is no deeper stays for the recursion below.
  if (Pick(A, B) == A) {
    if (A->Level > B->Level) {
      SwapExprTokens(A, B);
      T->SwapOperands();
      Moved = true;
    }
  } else {
    Moved = true;
    if (B->Level > A->Level) {
      SwapExprTokens(A, B);
    } else {
      T->SwapOperands();
    }
  }
  // Both results are stored before they are combined; calling Reorder inside the || would skip the
  // right subtree as soon as something had moved.
  const bool Left = Reorder(T->LeftToken());
  const bool Right = Reorder(T->RightToken());
  return Moved || Left || Right;
}

void TVODConditionOptimizer::MakeRowScan(TVODExprToken* Side, int32_t Count) {
  // The former type is saved before it is overwritten, and MergeNames passes it up. Count is the
  // number of rows the other side leaves to read, not the whole table.
  Side->LastOptimizeType = Side->OptimizeType;
  Side->OptimizeType = 0;
  FExpr.GetRowScanName(Side->OptimizeName);
  Side->OptimizeHintName.clear();
  Side->OptimizeCount = Count;
  Side->OptimizeCost = static_cast<int64_t>(FExpr.GetRowSize()) * Count;
}

void TVODConditionOptimizer::DropByCost(TVODExprToken* T) {
  if (!FCostOptimization || !IsAndOr(T) || !T->ContainsColumnRef()) return;
  TVODExprToken* L = T->LeftToken();
  TVODExprToken* R = T->RightToken();
  DropByCost(L);
  DropByCost(R);
  // An OR needs the rows of both sides, so neither can be reduced to scanning the other's result
  // and the costs simply add up.
  if (T->TokenOperator == toOR) {
    T->OptimizeCost = L->OptimizeCost + R->OptimizeCost;
    T->OptimizeType = CombineOptimizeTypeOr(L->OptimizeType, IsTextSearch(L), R->OptimizeType, IsTextSearch(R));
    return MergeNames(T);
  }
  if (IsTextSearch(L) || IsTextSearch(R) || L->OptimizeCost == R->OptimizeCost) {
    T->OptimizeCost = L->OptimizeCost + R->OptimizeCost;
    T->OptimizeType = CombineOptimizeType(L->OptimizeType, R->OptimizeType);
    return MergeNames(T);
  }
  // Reading the rows the cheaper side yields may cost less than the dearer
  // side's index; then the dearer side becomes a row scan.
  const bool RightDearer = R->OptimizeCost > L->OptimizeCost;
  TVODExprToken* Cheap = RightDearer ? L : R;
  TVODExprToken* Dear = RightDearer ? R : L;
  // With 100-byte rows and 50 rows from the cheaper side, reading them costs 5000. A dearer side
  // at 8000 becomes a scan at 5000; at 4000 it keeps its index, and T keeps the figures from Mark.
  const int64_t RowsCost = static_cast<int64_t>(FExpr.GetRowSize()) * Cheap->OptimizeCount;
  if (Dear->OptimizeCost <= RowsCost) return;
  MakeRowScan(Dear, Cheap->OptimizeCount);
  T->OptimizeCount = Cheap->OptimizeCount;
  // Dear->OptimizeCost is by now the scan cost set by MakeRowScan, so this sum must come after
  // that call.
  T->OptimizeCost = Cheap->OptimizeCost + Dear->OptimizeCost;
  T->OptimizeType = CombineOptimizeType(L->OptimizeType, R->OptimizeType);
  // Puts the cheaper side on the left, ahead of the scan that depends on its rows.
  if (!RightDearer) T->SwapOperands();
  MergeNames(T);
}
