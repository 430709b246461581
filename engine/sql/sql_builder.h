#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/string_utils.h"
#include "engine/sql/sql_token.h"

// Writes a token tree back as SQL text. One builder serves a configuration
// or a session and is reused: set the flags, build, read ExpressionLiteral,
// ClearExpr. Text built from a parsed tree parses back to the same tree.
class TVODExprBuilder {
 public:
  TVODExprBuilder() = default;

  // Appends the text of an expression (null appends nothing).
  void BuildExpr(const TVODExprToken* Token);
  // Appends the text of a query; NoLineBreaks keeps it on one line.
  void BuildQuery(const TVODExprToken* Token, bool NoLineBreaks);

  std::u16string GetExpressionLiteral() const { return FText.ToString(); }
  std::u16string ExpressionLiteral() const { return GetExpressionLiteral(); }
  void ClearExpr() { FText.SetLength(0); }

  bool IncludeParameterValues = false;
  // Write each condition's plan line (the optimiser's scan choice, with
  // rows, keys and costs when IncludePlanCosts) after it; plan output
  // always breaks lines.
  bool IncludePlan = false;
  bool IncludePlanCosts = false;
  // -1: no indentation; n >= 0: each separator is followed by n + 1 units
  // of three blanks.
  int32_t IndentationLevel = 0;
  // Separators are CR LF instead of one blank.
  bool IncludeLineBreaks = false;

 protected:
  void Append(std::u16string_view Text) { FText.Append(Text); }
  void Break();
  void BuildName(const TVODExprToken& Token);
  void BuildConstant(const TVODExprToken& Token);
  // A constant of the given type written from its text form.
  void BuildConstantText(int32_t Type, int32_t Sub, const std::u16string& Text);
  // "?", or with IncludeParameterValues the parameter's current value.
  void BuildParameter(const TVODExprToken& Token);
  void BuildColumnRef(const TVODExprToken& Token);
  void BuildTableRef(const TVODExprToken& Token);
  // With IncludePlan, a condition is followed by its plan line and an AND /
  // OR whose sides use different scans is split on its operator.
  void BuildBinary(const TVODExprToken& Token);
  void BuildExtBinary(const TVODExprToken& Token);
  void BuildBinaryText(const TVODExprToken& Token);
  void BuildExtBinaryText(const TVODExprToken& Token);
  // Two separators and the plan line of Token, when it has one.
  void BuildPlanLine(const TVODExprToken& Token);
  // What Break appends.
  std::u16string SeparatorText() const;
  void BuildFunction(const TVODExprToken& Token);
  void BuildCast(const TVODExprToken& Token);
  void BuildCase(const TVODExprToken& Token);
  void BuildArguments(const TVODExprToken& Token, int32_t From);
  void BuildItems(const TVODExprToken* Clause);
  void BuildJoins(const TVODExprToken& Table);
  void BuildWhere(const TVODExprToken& Query);

  TVODStringBuilder FText;
};
