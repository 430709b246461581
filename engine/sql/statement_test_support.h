#pragma once

// Helpers for the statement grammar tests: a compiled expression whose parse
// hook runs one entry point of the statement parser with chosen options.

#include <memory>
#include <string>

#include "engine/foundation/vod_exception.h"
#include "engine/sql/compiled_expr.h"
#include "engine/sql/sql_test_support.h"
#include "engine/sql/statement_parser.h"

enum class StatementEntry { Statement, Function, Procedure, Script, Job, Trigger };

class TStatementTestExpr : public TVODCompiledExpr {
 public:
  TStatementTestExpr(TVODStatementParser& Parser, TVODParseOptions Options, StatementEntry Entry)
      : FParser(Parser), FOptions(Options), FEntry(Entry) {}

  TVODExprTokenPtr ParseTokens() override {
    FParser.Initialize(*this);
    switch (FEntry) {
      case StatementEntry::Function: return FParser.ParseFunctionRoutine(FOptions);
      case StatementEntry::Procedure: return FParser.ParseProcedureRoutine(FOptions);
      case StatementEntry::Script: return FParser.ParseScriptRoutine(FOptions);
      case StatementEntry::Job: return FParser.ParseJobRoutine(FOptions);
      case StatementEntry::Trigger: return FParser.ParseTriggerRoutine(FOptions);
      default: return FParser.ParseStatement(FOptions);
    }
  }

 private:
  TVODStatementParser& FParser;
  TVODParseOptions FOptions;
  StatementEntry FEntry;
};

// One parsed text; Root() is null and Error() holds the inner message when
// the parse failed.
class TParsedStatement {
 public:
  explicit TParsedStatement(const std::u16string& Text, TVODParseOptions Options = StatementOptions(),
                            StatementEntry Entry = StatementEntry::Statement)
      : FExpr(FParser, Options, Entry) {
    FExpr.SetExpression(Text);
    try {
      FExpr.Compile();
    } catch (const EVODException& E) {
      FCode = E.ErrorCode();
      FMessage = E.ErrorMsg();
    }
  }

  TVODExprToken* Root() const { return FCode == 0 ? FExpr.Tokens() : nullptr; }
  bool Ok() const { return FCode == 0; }
  int32_t Code() const { return FCode; }
  const std::u16string& Message() const { return FMessage; }
  std::string Utf8Message() const { return Utf8(FMessage); }

 private:
  TVODStatementParser FParser;
  TStatementTestExpr FExpr;
  int32_t FCode = 0;
  std::u16string FMessage;
};

// The reason inside the engine's parse error text, for comparing with the
// messages the grammar gives.
inline std::u16string ParseReason(const std::u16string& Message) {
  const size_t Open = Message.find(u" (");
  if (Open == std::u16string::npos || Message.empty() || Message.back() != u')') return Message;
  return Message.substr(Open + 2, Message.size() - Open - 3);
}
