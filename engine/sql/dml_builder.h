#pragma once

#include <cstdint>
#include <string>

#include "engine/sql/sql_builder.h"
#include "engine/sql/sql_token.h"

// Writes INSERT, UPDATE and DELETE statement trees back as SQL text; every
// other tree goes to the expression and query builder it extends. Used like
// that builder: set the flags, build, read ExpressionLiteral, ClearExpr.
class TVODStatementBuilder : public TVODExprBuilder {
 public:
  // A statement tree of operator INSERT, UPDATE or DELETE is written; a
  // statement of any other operator appends nothing; any other tree is an
  // expression. Null appends nothing.
  void BuildStatement(const TVODExprToken* Token);
  void BuildInsert(const TVODExprToken& Token);
  void BuildUpdate(const TVODExprToken& Token);
  void BuildDelete(const TVODExprToken& Token);

 private:
  void BuildTarget(const TVODExprToken& Query);
};
