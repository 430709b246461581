#pragma once

#include <cstdint>
#include <string>

#include "engine/sql/compiled_expr.h"
#include "engine/sql/sql_token.h"

// Preparing a compiled filter condition for index use: normalizing,
// marking linked columns, and marking, reordering and cost-dropping the
// conditions. These work on a tree the caller holds; TVODCompiledExpr's
// Normalize, SetupLinkedColumns and Optimize run them on their own tree.

// Rewrites a condition for the index layer and returns the new root (the
// old root unless it was a NOT): comparisons get their column on the left;
// a text constant compared for equality with a trailing "*" becomes a
// prefix comparison (PartialLength) or, for "*" alone, IS NOT NULL; every
// NOT is removed by negating what it covers.
//
// An inequality keeps its meaning as the negation of the equality: <>
// 'ABC*' compares the prefix (true when the value does not start with ABC)
// and <> '*' becomes IS NULL.
TVODExprTokenPtr NormalizeCondition(TVODExprTokenPtr Root, bool CaseInsensitiveMatch, bool NoPartialMatch);

// The same for a tree the caller does not own, rewritten in place; returns
// false and changes nothing when the root is a NOT, as only a new root can
// remove it.
bool NormalizeConditionInPlace(TVODExprToken* Root, bool CaseInsensitiveMatch, bool NoPartialMatch);

// Marks the column references that do not come from TargetTable as linked
// (ttLINKEDCOLUMNREF) and turns linked ones that do back; a null target
// turns every linked reference back into a plain one.
void SetupLinkedColumnRefs(TVODExprToken* Root, TVODExprToken* TargetTable);

// Marks which conditions can use indexes, reorders AND chains so the best
// condition comes first and, with cost optimisation, turns an index scan
// that costs more than reading the rows the other side yields into a row
// scan. The row size, row count, scan name and per-condition index choice
// come from Expr's hooks.
class TVODConditionOptimizer {
 public:
  TVODConditionOptimizer(TVODCompiledExpr& Expr, bool CostOptimization)
      : FExpr(Expr), FCostOptimization(CostOptimization) {}

  void Optimize(TVODExprToken* Root);

  // The steps, exposed for the owner that wants only one of them.
  void Mark(TVODExprToken* Token);
  bool Reorder(TVODExprToken* Token);
  void DropByCost(TVODExprToken* Token);

 private:
  void MergeNames(TVODExprToken* Token);
  TVODExprToken* Best(TVODExprToken* Token);
  TVODExprToken* Pick(TVODExprToken* A, TVODExprToken* B) const;
  void MakeRowScan(TVODExprToken* Side, int32_t Count);

  TVODCompiledExpr& FExpr;
  bool FCostOptimization;
};

// The plan line of one condition (empty when it has none): partial-length
// note, scan kind with name and, with costs, rows or keys and cost, then
// index hints, each hint after two Separators. TVODExprBuilder writes it
// after each condition when IncludePlan is set.
std::u16string ConditionPlanLine(const TVODExprToken& Token, bool IncludePlanCosts, const std::u16string& Separator);
