// The plan lines the query executor shows after each condition: which scan
// a condition uses, rows or keys and costs, and hints for missing indexes.

#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/sql/expr_optimizer.h"
#include "engine/sql/sql_builder.h"

namespace {

bool IsAndOr(const TVODExprToken* T) {
  return T != nullptr && T->TokenType == ttBINARY && (T->TokenOperator == toAND || T->TokenOperator == toOR);
}

void AppendHint(const TVODExprToken& T, const std::u16string& Separator, std::u16string& Text) {
  if (T.OptimizeType != 0 || T.OptimizeHintName.empty()) return;
  Text += Separator + Separator;
  Text += FormatEngineText(u"Hint: Create index(es) (%s) on column(s) %s for possible better performance",
                           {T.OptimizeName, T.OptimizeHintName});
}

}  // namespace

std::u16string ConditionPlanLine(const TVODExprToken& T, bool IncludePlanCosts, const std::u16string& Separator) {
  if (!T.ContainsColumnRef() || T.OptimizeName.empty()) return {};
  std::u16string Text;
  if (T.PartialLength > 0) {
    Text += FormatEngineText(u"Partial length match on %s char(s)", {IntToText(T.PartialLength)});
    Text += u" ";
  }
  const std::u16string Count = IntToText(T.OptimizeCount);
  const std::u16string Cost = ByteSizeToText(T.OptimizeCost);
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
  if (!IsAndOr(&T) || L == nullptr || R == nullptr ||
      (L->OptimizeType == R->OptimizeType && SameTextIgnoreCase(L->OptimizeName, R->OptimizeName))) {
    AppendHint(T, Separator, Text);
  } else {
    AppendHint(*L, Separator, Text);
    AppendHint(*R, Separator, Text);
  }
  return Text;
}

namespace {

class TPlanWriter {
 public:
  TPlanWriter(bool IncludePlanCosts, bool IncludeParameterValues, int32_t IndentationLevel)
      : FIncludePlanCosts(IncludePlanCosts) {
    FSeparator = u"\r\n";
    for (int32_t I = 0; IndentationLevel >= 0 && I <= IndentationLevel; ++I) FSeparator += u"   ";
    FBuilder.IndentationLevel = -1;
    FBuilder.IncludeLineBreaks = false;
    FBuilder.IncludeParameterValues = IncludeParameterValues;
  }

  void Write(const TVODExprToken* T) {
    if (T == nullptr) return;
    if (IsAndOr(T) && T->OptimizeName.empty()) {
      Write(T->LeftToken());
      FOut += FSeparator + FSeparator + (T->TokenOperator == toAND ? u"AND" : u"OR") + FSeparator + FSeparator;
      Write(T->RightToken());
      return;
    }
    FOut += TextOf(T);
    if (T->TokenType == ttBINARY || T->TokenType == ttEXTBINARY) {
      const std::u16string Line = ConditionPlanLine(*T, FIncludePlanCosts, FSeparator);
      if (!Line.empty()) FOut += FSeparator + FSeparator + Line;
    }
  }

  const std::u16string& Text() const { return FOut; }

 private:
  std::u16string TextOf(const TVODExprToken* T) {
    FBuilder.ClearExpr();
    FBuilder.BuildExpr(T);
    return FBuilder.GetExpressionLiteral();
  }

  bool FIncludePlanCosts;
  std::u16string FSeparator;
  TVODExprBuilder FBuilder;
  std::u16string FOut;
};

}  // namespace

std::u16string BuildConditionPlan(const TVODExprToken* Root, bool IncludePlanCosts, bool IncludeParameterValues,
                                  int32_t IndentationLevel) {
  TPlanWriter Writer(IncludePlanCosts, IncludeParameterValues, IndentationLevel);
  Writer.Write(Root);
  return Writer.Text();
}
