/*
 * Parses a statement or a script routine into a token tree, each with its own set of parse
 * options.
 */
#include "engine/execution/database_statement.h"

#include "engine/sql/statement_parser.h"

// Runs while the object is still this class; in a base destructor, virtual calls would no longer
// reach these overrides.
TVODDatabaseStatement::~TVODDatabaseStatement() { ClearInDestructor(); }

TVODExprTokenPtr TVODDatabaseStatement::ParseTokens() {
  return ParseStatementWith({poAllowParameters, poAllowQueries, poAllowDatabaseQualifier, poAllowSchemaQualifier,
                             poAllowTableQualifier, poAllowInto});
}

// No catalog object owns the text, so there is nobody to mark modified.
void TVODDatabaseStatement::ExpressionChanged() { TVODCompiledExpr::ExpressionChanged(); }

TVODDatabaseScript::~TVODDatabaseScript() { ClearInDestructor(); }

TVODExprTokenPtr TVODDatabaseScript::ParseTokens() {
  auto* Parser = dynamic_cast<TVODStatementParser*>(ExprParser());
  // Also taken when ExprParser() gives null, so callers must accept a null tree.
  if (Parser == nullptr) return nullptr;
  Parser->Initialize(*this);
  return Parser->ParseScriptRoutine(
      {poAllowDatabaseUse, poAllowSchemaQualifier, poAllowTableQualifier, poAllowCursorReturn, poCheckEndRoutine});
}

// Named explicitly, so any override in TVODScriptRoutine is bypassed.
void TVODDatabaseScript::ExpressionChanged() { TVODCompiledExpr::ExpressionChanged(); }
