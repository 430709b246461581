#include "engine/sql/sql_parser.h"

#include <utility>

#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/compiled_expr.h"

namespace {

constexpr std::u16string_view kStatementVerbList =
    u"SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, GRANT, REVOKE, BACKUP, RESTORE, COMPARE, SET BACKUPS, "
    u"MIGRATE, REPAIR, VERIFY, OPTIMIZE, IMPORT, EXPORT, DISCONNECT, REMOVE, PUBLISH, UNPUBLISH, SAVE, LOAD, "
    u"SET UPDATES, COPY FILE, RENAME FILE, DELETE FILE";

constexpr std::u16string_view kControlListWithRaise =
    u"BEGIN, DECLARE, RAISE, SET, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, COMMIT, "
    u"ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE";

constexpr std::u16string_view kControlList =
    u"BEGIN, DECLARE, SET, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, COMMIT, "
    u"ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE";

}  // namespace

TVODExprParser::TVODExprParser() {
  InitFunctionForms();
  FLiteralStack.reserve(16);
  auto Query = [this](TVODParseOptions Options) {
    if (!Options.Has(poAllowQueries)) Refuse(u"query expression not allowed");
    return ParseQuery(Options);
  };
  SetStatementHandler(toSELECT, Query);
}

TVODExprParser::~TVODExprParser() = default;

void TVODExprParser::Initialize(TVODCompiledExpr& ExprToParse) {
  FExpr = &ExprToParse;
  FLexer.Reset(ExprToParse.Expression());
  FLiteralStack.clear();
  FLiteralTokenPos = 1;
  FControlLine = 1;
  NextToken();
}

// ---------------------------------------------------------------------------
// Entry points

TVODExprTokenPtr TVODExprParser::ParseExpr(TVODParseOptions Options) {
  TVODExprTokenPtr Root = ParseOrExpr(Options);
  RequireEnd();
  return Root;
}

TVODExprTokenPtr TVODExprParser::ParseQueryText(TVODParseOptions Options) {
  TVODExprTokenPtr Root = ParseQuery(Options);
  RequireEnd();
  return Root;
}

TVODExprTokenPtr TVODExprParser::ParseStatement(TVODParseOptions Options) {
  const TVODTokenOperator Op = LookupStatement();
  if (Op == toNONE || !FStatementsTable[Op - toALTER]) ExpectedItem(kStatementVerbList);
  TVODExprTokenPtr Root = FStatementsTable[Op - toALTER](Options);
  if (Options.Has(poRequireLineTerm)) {
    ReadToken(FExpr->LineTerm);
  } else {
    SkipToken(FExpr->LineTerm);
  }
  RequireEnd();
  return Root;
}

TVODExprTokenPtr TVODExprParser::ParseControl(TVODParseOptions Options, const std::u16string& Label) {
  MarkControlLine();
  const TVODTokenOperator Op = LookupControl();
  if (Op == toNONE || !FControlsTable[Op - toABORT]) {
    ExpectedItem(Options.Has(poAllowExceptionHandling) ? kControlListWithRaise : kControlList);
  }
  TVODExprTokenPtr Root = FControlsTable[Op - toABORT](Options, Label);
  if (Options.Has(poRequireLineTerm)) ReadToken(FExpr->LineTerm);
  return Root;
}

void TVODExprParser::SetStatementHandler(TVODTokenOperator Op, TVODParseHandler Handler) {
  if (IsStatementOp(Op)) FStatementsTable[Op - toALTER] = std::move(Handler);
}

void TVODExprParser::SetControlHandler(TVODTokenOperator Op, TVODControlHandler Handler) {
  if (IsControlOp(Op)) FControlsTable[Op - toABORT] = std::move(Handler);
}

TVODTokenOperator TVODExprParser::LookupFunction() const {
  return Token() == tkIdentifier ? LookupFunctionName(GetTokenText()) : toNONE;
}

TVODTokenOperator TVODExprParser::LookupStatement() const {
  return Token() == tkIdentifier ? LookupStatementVerb(GetTokenText()) : toNONE;
}

TVODTokenOperator TVODExprParser::LookupControl() const {
  return Token() == tkIdentifier ? LookupControlKeyword(GetTokenText()) : toNONE;
}

// ---------------------------------------------------------------------------
// Token operations

char16_t TVODExprParser::NextToken() {
  try {
    return FLexer.NextToken();
  } catch (const TVODScanError& Error) {
    ExpectedChar(Error.Expected);
  }
}

bool TVODExprParser::IsName() const { return Token() == tkIdentifier || Token() == tkQuotedIdentifier; }

bool TVODExprParser::IsKeyword(std::u16string_view Keyword) const {
  return Token() == tkIdentifier && SameTextIgnoreCase(GetTokenText(), Keyword);
}

namespace {

// Restores the scanner on every way out of a peek, errors included.
class ScanRestore {
 public:
  ScanRestore(TVODSQLLexer& Lexer) : FLexer(Lexer), FSaved(Lexer.State()) {}
  ~ScanRestore() { FLexer.Restore(FSaved); }

 private:
  TVODSQLLexer& FLexer;
  TVODScanState FSaved;
};

}  // namespace

bool TVODExprParser::PeekToken(char16_t C) {
  ScanRestore Restore(FLexer);
  NextToken();
  return IsToken(C);
}

bool TVODExprParser::PeekKeyword(std::u16string_view Keyword) {
  ScanRestore Restore(FLexer);
  NextToken();
  return IsKeyword(Keyword);
}

void TVODExprParser::CheckToken(char16_t C) {
  if (!IsToken(C)) ExpectedChar(C);
}

void TVODExprParser::CheckKeyword(std::u16string_view Keyword) {
  if (!IsKeyword(Keyword)) ExpectedItem(Keyword);
}

bool TVODExprParser::SkipToken(char16_t C) {
  if (!IsToken(C)) return false;
  NextToken();
  return true;
}

bool TVODExprParser::SkipKeyword(std::u16string_view Keyword) {
  if (!IsKeyword(Keyword)) return false;
  NextToken();
  return true;
}

void TVODExprParser::ReadToken(char16_t C) {
  CheckToken(C);
  NextToken();
}

void TVODExprParser::ReadKeyword(std::u16string_view Keyword) {
  CheckKeyword(Keyword);
  NextToken();
}

void TVODExprParser::StartLiteral() {
  FLiteralStack.push_back(FLiteralTokenPos);
  FLiteralTokenPos = FLexer.State().TokenPos;
}

std::u16string TVODExprParser::EndLiteral() {
  const std::u16string_view Text = FLexer.Text();
  const int32_t From = FLiteralTokenPos;
  int32_t To = FLexer.State().TokenPos;
  if (To > static_cast<int32_t>(Text.size()) + 1) To = static_cast<int32_t>(Text.size()) + 1;
  std::u16string Result;
  if (From >= 1 && To > From) Result = std::u16string(Text.substr(static_cast<size_t>(From - 1), static_cast<size_t>(To - From)));
  if (!FLiteralStack.empty()) {
    FLiteralTokenPos = FLiteralStack.back();
    FLiteralStack.pop_back();
  }
  return Result;
}

TVODExprTokenPtr TVODExprParser::NewToken(TVODTokenType Type, TVODTokenOperator Op) const {
  auto Token = std::make_unique<TVODExprToken>(Type, Op);
  Token->Line = Type == ttCONTROL ? FControlLine : FLexer.State().TokenLine;
  Token->Col = FLexer.Column();
  Token->ExprPos = FLexer.State().TokenPos;
  return Token;
}

// ---------------------------------------------------------------------------
// Errors

void TVODExprParser::Report(const std::u16string& RawMessage) {
  const std::u16string Message = ShownErrorText(RawMessage);
  const int32_t ErrorLine = Line();
  const int32_t ErrorColumn = Column();
  if (FExpr != nullptr) FExpr->RaiseError(Message, ErrorLine, ErrorColumn);
  // A hook that reports without raising must not let the parse go on with
  // a broken tree.
  throw EVODException(vod_error::SqlText, Message, ErrorLine, ErrorColumn);
}

void TVODExprParser::ExpectedChar(char16_t C) {
  const bool Inside = !AtEnd() && !IsLineBreakAt();
  const std::u16string Expected(1, C);
  if (Inside) Report(FormatEngineText(u"Expected %s but instead found %s", {Expected, GetRawTokenText()}));
  Report(FormatEngineText(u"Missing %s", {Expected}));
}

void TVODExprParser::ExpectedItem(std::u16string_view Item) {
  const std::u16string Expected(Item);
  if (!AtEnd()) Report(FormatEngineText(u"Expected %s but instead found %s", {Expected, GetRawTokenText()}));
  Report(FormatEngineText(u"Missing %s", {Expected}));
}

void TVODExprParser::Refuse(std::u16string_view Reason) {
  Report(FormatEngineText(u"Invalid expression %s found, %s", {GetRawTokenText(), std::u16string(Reason)}));
}

void TVODExprParser::RequireEnd() {
  if (Token() != tkEnd) ExpectedItem(u"end of expression");
}

bool TVODExprParser::IsLineBreakAt() const {
  const TVODScanState& S = FLexer.State();
  if (S.TokenPos < 1 || S.TokenPos > FLexer.TextLength()) return false;
  const char16_t C = FLexer.Text()[static_cast<size_t>(S.TokenPos - 1)];
  return C == u'\r' || C == u'\n';
}
