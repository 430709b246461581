#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/sql_lexer.h"
#include "engine/sql/sql_token.h"
#include "engine/sql/sql_vocabulary.h"

class TVODCompiledExpr;

// A grammar routine bound to a parser: it reads from the current token with
// the given options and returns the node it built (the caller owns it).
using TVODParseHandler = std::function<TVODExprTokenPtr(TVODParseOptions)>;
// A procedural-statement routine also receives the statement's label.
using TVODControlHandler = std::function<TVODExprTokenPtr(TVODParseOptions, const std::u16string& Label)>;

// Turns the SQL text of one compiled expression into a token tree.
//
// A parser is made once per configuration or session and reused: Initialize
// binds it to a compiled expression, one entry point parses, the next text
// calls Initialize again. It holds no tree of its own; the caller owns what
// an entry point returns. Every fault goes through the expression's
// RaiseError hook (engine error 700 with line and column); partial trees are
// freed on the way out, so an entry point returns a whole tree or raises.
//
// The statement and procedural grammars plug in through the dispatch tables
// (SetStatementHandler, SetControlHandler) and use the public token
// operations and expression routines below.
class TVODExprParser {
 public:
  TVODExprParser();
  virtual ~TVODExprParser();

  TVODExprParser(const TVODExprParser&) = delete;
  TVODExprParser& operator=(const TVODExprParser&) = delete;

  // Binds the parser to ExprToParse (which must outlive the parse), resets
  // the scanner and reads the first token.
  void Initialize(TVODCompiledExpr& ExprToParse);
  TVODCompiledExpr* Expr() const { return FExpr; }

  // --- Entry points ---
  // One expression; the text must end after it.
  TVODExprTokenPtr ParseExpr(TVODParseOptions Options);
  // One query (SELECT ... or TABLE name) from the current token; text after
  // it is left to the caller.
  TVODExprTokenPtr ParseQuery(TVODParseOptions Options);
  // A text that is one whole query (a view definition): ParseQuery, then the
  // text must end.
  TVODExprTokenPtr ParseQueryText(TVODParseOptions Options);
  // One statement: the verb is looked up and its grammar called; then an
  // optional (or, with poRequireLineTerm, required) terminator and the end.
  virtual TVODExprTokenPtr ParseStatement(TVODParseOptions Options);
  // One procedural statement, dispatched on its first keyword.
  virtual TVODExprTokenPtr ParseControl(TVODParseOptions Options, const std::u16string& Label);

  // --- Dispatch tables ---
  void SetStatementHandler(TVODTokenOperator Op, TVODParseHandler Handler);
  void SetControlHandler(TVODTokenOperator Op, TVODControlHandler Handler);
  TVODTokenOperator LookupFunction() const;
  TVODTokenOperator LookupStatement() const;
  TVODTokenOperator LookupControl() const;

  // --- Token operations ---
  char16_t NextToken();
  char16_t Token() const { return FLexer.State().Token; }
  bool IsName() const;
  bool IsString() const { return Token() == tkString; }
  bool IsKeyword(std::u16string_view Keyword) const;
  bool IsToken(char16_t C) const { return Token() == C; }
  bool PeekToken(char16_t C);
  bool PeekKeyword(std::u16string_view Keyword);
  void CheckToken(char16_t C);
  void CheckKeyword(std::u16string_view Keyword);
  bool SkipToken(char16_t C);
  bool SkipKeyword(std::u16string_view Keyword);
  void ReadToken(char16_t C);
  void ReadKeyword(std::u16string_view Keyword);
  std::u16string GetTokenText() const { return FLexer.TokenText(); }
  std::u16string GetRawTokenText() const { return FLexer.RawTokenText(); }
  void StartLiteral();
  std::u16string EndLiteral();
  void MarkControlLine() { FControlLine = FLexer.State().Line; }
  TVODExprTokenPtr NewToken(TVODTokenType Type, TVODTokenOperator Op = toNONE) const;

  int32_t Line() const { return FLexer.State().Line; }
  int32_t Column() const { return FLexer.Column(); }
  bool AtEnd() const { return FLexer.AtEnd(); }

  // --- Error reports (all raise) ---
  // "Expected c but instead found ..." or "Missing c".
  [[noreturn]] void ExpectedChar(char16_t C);
  // "Expected k but instead found ..." or "Missing k"; k may list several
  // keywords joined by ", ".
  [[noreturn]] void ExpectedItem(std::u16string_view Item);
  // "Invalid expression ... found, Reason".
  [[noreturn]] void Refuse(std::u16string_view Reason);
  // Refuses anything left after a whole construct.
  void RequireEnd();

  // --- Expression grammar ---
  TVODExprTokenPtr ParseOrExpr(TVODParseOptions Options);
  TVODExprTokenPtr ParseAndExpr(TVODParseOptions Options);
  TVODExprTokenPtr ParseNotExpr(TVODParseOptions Options);
  TVODExprTokenPtr ParseComparison(TVODParseOptions Options);
  TVODExprTokenPtr ParseAdditive(TVODParseOptions Options);
  TVODExprTokenPtr ParseMultiplicative(TVODParseOptions Options);
  TVODExprTokenPtr ParseSigned(TVODParseOptions Options);
  TVODExprTokenPtr ParsePrimary(TVODParseOptions Options);
  TVODExprTokenPtr ParseColumnRef(TVODParseOptions Options);
  TVODExprTokenPtr ParseUDFRef(TVODParseOptions Options);
  TVODExprTokenPtr ParseProcRef(TVODParseOptions Options);
  // Reads a type specification into Token (a ttDATATYPE node). A column
  // definition stores what it declares, so there a varying type must say
  // how long it is.
  enum class TVODTypeUse { Expression, ColumnDefinition };
  void ParseDataType(TVODExprToken& Token, TVODParseOptions Options, TVODTypeUse Use = TVODTypeUse::Expression);
  TVODExprTokenPtr ParseCollationName();
  // Reads an interval qualifier when one starts here; false otherwise.
  bool ParseIntervalQualifier(int32_t& DataType, int32_t& SubType);
  void CheckNotWildcard(const TVODExprToken* Operand);

  // --- Query grammar ---
  TVODExprTokenPtr ParseSelectColumn(TVODParseOptions Options);
  TVODExprTokenPtr ParseTableName(TVODParseOptions Options);
  void ParseCorrelationName(TVODExprToken& Token, bool Required);
  TVODExprTokenPtr ParseFromItem(TVODParseOptions Options);
  TVODExprTokenPtr ParseGroupByItem(TVODParseOptions Options);
  TVODExprTokenPtr ParseOrderByItem(TVODParseOptions Options);
  TVODExprTokenPtr ParseSetOperation(TVODParseOptions Options);
  TVODExprTokenPtr ParseRange(TVODParseOptions Options);

 private:
  using FunctionForm = TVODExprTokenPtr (TVODExprParser::*)(TVODTokenOperator, TVODParseOptions);

  void InitFunctionForms();
  [[noreturn]] void Report(const std::u16string& Message);
  // The text an error shows: a grammar that reads secrets masks them here,
  // before the message reaches any hook or log.
  virtual std::u16string ShownErrorText(const std::u16string& Message) { return Message; }
  bool IsLineBreakAt() const;
  TVODExprTokenPtr ParseFunction(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseParenthesised(TVODParseOptions Options);
  TVODExprTokenPtr ParseStringConstant(int32_t DataType);
  TVODExprTokenPtr NewConstant(int32_t DataType, std::u16string Text) const;
  void ReadFromList(TVODExprToken& Query, TVODParseOptions Options);
  void ParseJoins(TVODExprToken& From, TVODExprToken* JoinClause, TVODParseOptions Options);
  TVODExprTokenPtr ParseSetMember(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseQueryWord(TVODParseOptions Options);

  // Function forms, one per syntax family.
  TVODExprTokenPtr ParseAggregate(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseList(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseOneArgument(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseTwoArguments(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseThreeArguments(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseOptionalSecond(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseNoArguments(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseSubstring(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseCast(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseTrim(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseTrimShort(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseExtract(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseRand(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseIntransaction(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseCoalesce(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseExists(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseCase(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseCursorFunction(TVODTokenOperator Op, TVODParseOptions Options);
  TVODExprTokenPtr ParseCurrentDateTime(TVODTokenOperator Op, TVODParseOptions Options);
  void ParseCastFormats(TVODExprToken& Cast);

  TVODCompiledExpr* FExpr = nullptr;
  TVODSQLLexer FLexer;
  std::array<FunctionForm, toUPPER - toABORTED + 1> FFunctionsTable{};
  std::array<TVODParseHandler, toVERIFYTABLE - toALTER + 1> FStatementsTable;
  std::array<TVODControlHandler, toWHILE - toABORT + 1> FControlsTable;
  int32_t FLiteralTokenPos = 1;
  int32_t FControlLine = 1;
  std::vector<int32_t> FLiteralStack;
};
