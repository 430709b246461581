#pragma once

// The compiled texts behind the local statement and script handles: one
// SQL statement, or one script routine, bound to a database's catalog.
//
// Unlike the expressions the catalog stores, these belong to no catalog
// object, so a new text only drops the compiled tree and marks nothing
// modified.

#include "engine/catalog/catalog_expr.h"

class TVODDatabaseStatement : public TVODCatalogStatement {
 public:
  TVODDatabaseStatement() : TVODCatalogStatement(nullptr) {}
  ~TVODDatabaseStatement() override;

  TVODExprTokenPtr ParseTokens() override;
  void ExpressionChanged() override;
};

class TVODDatabaseScript : public TVODScriptRoutine {
 public:
  TVODDatabaseScript() : TVODScriptRoutine(nullptr) {}
  ~TVODDatabaseScript() override;

  TVODExprTokenPtr ParseTokens() override;
  void ExpressionChanged() override;
};
