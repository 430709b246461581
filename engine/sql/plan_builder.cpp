// The plan line the query executor shows after each condition: which scan
// a condition uses, rows or keys and costs, and hints for missing indexes.
// The SQL builder writes it when asked for plan output.

#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/sql/expr_optimizer.h"

namespace {

bool IsAndOr(const TVODExprToken* T) {
  return T != nullptr && T->TokenType == ttBINARY && (T->TokenOperator == toAND || T->TokenOperator == toOR);
}

// Adds a hint only to a row scan, type 0, that has hint columns recorded. The doubled separator
// sets the hint apart from the text before it.
void AppendHint(const TVODExprToken& T, const std::u16string& Separator, std::u16string& Text) {
  if (T.OptimizeType != 0 || T.OptimizeHintName.empty()) return;
  Text += Separator + Separator;
  Text += FormatEngineText(u"Hint: Create index(es) (%s) on column(s) %s for possible better performance",
                           {T.OptimizeName, T.OptimizeHintName});
}

}  // namespace

// Gives an empty text for a condition without a column reference or without an optimize name.
// Otherwise it joins the partial length note, the scan and the hints, in that order.
std::u16string ConditionPlanLine(const TVODExprToken& T, bool IncludePlanCosts, const std::u16string& Separator) {
  if (!T.ContainsColumnRef() || T.OptimizeName.empty()) return {};
  std::u16string Text;
  if (T.PartialLength > 0) {
    Text += FormatEngineText(u"Partial length match on %s char(s)", {IntToText(T.PartialLength)});
    Text += u" ";
  }
  const std::u16string Count = IntToText(T.OptimizeCount);
  const std::u16string Cost = ByteSizeToText(T.OptimizeCost);
  // This test must come before the plain type 0 branch, which would match as well and hide that
  // index scans were dropped. Types other than 0 and 2 add no scan text.
  if (T.OptimizeType == 0 && T.LastOptimizeType != 0) {
    Text += IncludePlanCosts
                ? FormatEngineText(u"Row scan with one or more index scans eliminated due to cost (%s): %s rows, %s estimated cost",
                                   {T.OptimizeName, Count, Cost})
                : FormatEngineText(u"Row scan with one or more index scans eliminated due to cost (%s)", {T.OptimizeName});
  } else if (T.OptimizeType == 0) {
    Text += IncludePlanCosts ? FormatEngineText(u"Row scan (%s): %s rows, %s estimated cost", {T.OptimizeName, Count, Cost})
                             : FormatEngineText(u"Row scan (%s)", {T.OptimizeName});
  } else if (T.OptimizeType == 2) {
    Text += IncludePlanCosts ? FormatEngineText(u"Index scan (%s): %s keys, %s estimated cost", {T.OptimizeName, Count, Cost})
                             : FormatEngineText(u"Index scan (%s)", {T.OptimizeName});
  }
  const TVODExprToken* L = T.LeftToken();
  const TVODExprToken* R = T.RightToken();
  // An AND or OR whose sides agree in type and name gets one hint, from itself. If they differ,
  // each side is tried: with an index scan on the left and a row scan on the right, only the right
  // can add one.
  if (!IsAndOr(&T) || L == nullptr || R == nullptr ||
      (L->OptimizeType == R->OptimizeType && SameTextIgnoreCase(L->OptimizeName, R->OptimizeName))) {
    AppendHint(T, Separator, Text);
  } else {
    AppendHint(*L, Separator, Text);
    AppendHint(*R, Separator, Text);
  }
  return Text;
}
