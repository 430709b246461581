#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/string_utils.h"
#include "engine/sql/sql_token.h"

// Writes INSERT, UPDATE and DELETE statement trees back as SQL text, and
// hands every other tree to the expression and query builder with the same
// settings. Used like that builder: set the flags, build, read
// ExpressionLiteral, ClearExpr.
class TVODStatementBuilder {
 public:
  // A statement tree of operator INSERT, UPDATE or DELETE is written; a
  // statement of any other operator appends nothing; any other tree is an
  // expression. Null appends nothing.
  void BuildStatement(const TVODExprToken* Token);
  void BuildInsert(const TVODExprToken& Token);
  void BuildUpdate(const TVODExprToken& Token);
  void BuildDelete(const TVODExprToken& Token);
  void BuildExpr(const TVODExprToken* Token);
  void BuildQuery(const TVODExprToken* Token, bool NoLineBreaks);

  std::u16string GetExpressionLiteral() const { return FText.ToString(); }
  std::u16string ExpressionLiteral() const { return GetExpressionLiteral(); }
  void ClearExpr() { FText.SetLength(0); }

  bool IncludeParameterValues = false;
  bool IncludePlan = false;
  bool IncludePlanCosts = false;
  int32_t IndentationLevel = 0;
  bool IncludeLineBreaks = false;

 private:
  void Append(std::u16string_view Text) { FText.Append(Text); }
  void Break();
  // Writes one piece through the expression builder and takes over the
  // indentation it leaves (a subquery switches it off for good).
  void Piece(const TVODExprToken* Token, bool Query, bool NoLineBreaks);
  void BuildTarget(const TVODExprToken& Query);
  void BuildWhere(const TVODExprToken& Query);

  TVODStringBuilder FText;
};
