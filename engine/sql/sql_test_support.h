#pragma once

// Helpers shared by the SQL layer's tests: a compiled expression whose parse
// hook runs the parser with chosen options, standing in for the catalog's
// expression classes.

#include <string>

#include "engine/foundation/vod_exception.h"
#include "engine/sql/compiled_expr.h"
#include "engine/sql/sql_parser.h"
#include "platform/rtl/text.h"

enum class TestEntry { Expr, Query, Statement };

class TTestExpr : public TVODCompiledExpr {
 public:
  TTestExpr(TVODExprParser& Parser, TVODParseOptions Options, TestEntry Entry = TestEntry::Expr)
      : FParser(Parser), FOptions(Options), FEntry(Entry) {}

  TVODExprTokenPtr ParseTokens() override {
    FParser.Initialize(*this);
    switch (FEntry) {
      case TestEntry::Query: return FParser.ParseQueryText(FOptions);
      case TestEntry::Statement: return FParser.ParseStatement(FOptions);
      default: return FParser.ParseExpr(FOptions);
    }
  }

 private:
  TVODExprParser& FParser;
  TVODParseOptions FOptions;
  TestEntry FEntry;
};

// The options a session's prepared statement parses with.
inline TVODParseOptions StatementOptions() {
  return {poAllowParameters, poAllowQueries, poAllowDatabaseQualifier, poAllowSchemaQualifier,
          poAllowTableQualifier, poAllowInto};
}

// The message of the engine error a parse raises, or "" when it parses.
struct ParseOutcome {
  bool Ok = false;
  int32_t Code = 0;
  std::u16string Message;
  int32_t Line = 0;
  int32_t Column = 0;
};

inline ParseOutcome TryParse(const std::u16string& Text, TVODParseOptions Options, TestEntry Entry = TestEntry::Expr) {
  TVODExprParser Parser;
  TTestExpr Expr(Parser, Options, Entry);
  Expr.SetExpression(Text);
  ParseOutcome Out;
  try {
    Expr.Compile();
    Out.Ok = true;
  } catch (const EVODException& E) {
    Out.Code = E.ErrorCode();
    Out.Message = E.ErrorMsg();
    Out.Line = E.ErrorLine();
    Out.Column = E.ErrorColumn();
  }
  return Out;
}

inline std::string Utf8(const std::u16string& S) { return ToUtf8(S); }
