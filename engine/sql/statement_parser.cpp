// Statement dispatch, the procedural frame (blocks, labels, routines) and
// the name readers every statement grammar shares.

#include "engine/sql/statement_parser.h"

#include <utility>

#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/compiled_expr.h"

namespace {

// One row per node kind that ParseObjectName can be asked for, pairing it with the wording its
// error uses.
struct ObjectNameText {
  TVODTokenType Kind;
  std::u16string_view Text;
};

// Searched from the top, first match wins, and only after a name has failed to appear. Two kinds
// may share a wording, as ttCURSORREF and ttCURSOR do. A kind without a row is still parsed; its
// error just says "name".
constexpr ObjectNameText kObjectNames[] = {
    {ttBACKUP, u"backup name"},        {ttDATABASE, u"database name"},
    {ttUPDATES, u"updates name"},      {ttTEXTFILTER, u"text filter name"},
    {ttWORDGEN, u"word generator name"}, {ttMIGRATOR, u"migrator name"},
    {ttMODULE, u"module name"},        {ttJOB, u"job name"},
    {ttSTORE, u"store name"},          {ttFILE, u"file name"},
    {ttUSER, u"user name"},            {ttROLE, u"role name"},
    {ttAUTHORIZATION, u"user or role name"}, {ttCOLUMN, u"column name"},
    {ttCONSTRAINT, u"constraint name"}, {ttVIEW, u"view name"},
    {ttPROCEDURE, u"procedure name"},  {ttFUNCTION, u"function name"},
    {ttINDEX, u"index name"},          {ttTRIGGER, u"trigger name"},
    {ttCURSORREF, u"cursor name"},     {ttCURSOR, u"cursor name"},
    {ttPARAM, u"parameter name"},      {ttVARIABLE, u"variable name"},
    {ttSTATEMENT, u"statement name"},  {ttSTATEMENTREF, u"statement name"},
};

// ParsePrivilege accepts exactly these words and spells the same list out again in its error text,
// so a change here has to be made there too.
constexpr std::u16string_view kPrivileges[] = {u"SELECT", u"INSERT", u"UPDATE",   u"DELETE",
                                               u"CREATE", u"ALTER",  u"DROP",     u"MAINTAIN",
                                               u"BACKUP", u"RESTORE", u"EXECUTE"};

// Words that start a procedural statement and so can never be a label.
constexpr std::u16string_view kNoLabelWords[] = {
    u"BEGIN",  u"END",    u"DECLARE", u"RAISE",  u"RETRY",   u"SET",     u"ABORT",   u"IF",
    u"ELSE",   u"CASE",   u"ITERATE", u"LEAVE",  u"LOOP",    u"REPEAT",  u"WHILE",   u"FOR",
    u"USE",    u"START",  u"ROLLBACK", u"COMMIT", u"OPEN",   u"CLOSE",   u"REFRESH", u"FETCH",
    u"CALL",   u"PREPARE", u"EXECUTE", u"UNPREPARE", u"INSERT", u"UPDATE", u"DELETE"};

// The words that may follow "name:". ParseLabel tests for them without consuming them and repeats
// the list in its error text.
constexpr std::u16string_view kLabelledWords[] = {u"BEGIN", u"LOOP", u"REPEAT", u"WHILE", u"FOR"};
// Where the statement list of a BEGIN block stops. ELSE, WHEN and UNTIL are absent because such a
// block can only be closed by its own END.
constexpr std::u16string_view kNamedBlockEnds[] = {u"END", u"FINALLY", u"EXCEPTION", u"RETURN"};
// An unnamed block has no END of its own, so it also stops at the words that continue or close the
// statement around it. ParseBlock leaves that word unread for the enclosing grammar.
constexpr std::u16string_view kUnnamedBlockEnds[] = {u"END",  u"FINALLY", u"EXCEPTION", u"ELSEIF",
                                                     u"ELSE", u"WHEN",    u"UNTIL",     u"RETURN"};
// FINALLY and EXCEPTION end the handler as well, so a second handler is not absorbed into the
// first. In a named block the END that must follow then reports it.
constexpr std::u16string_view kFinallyEnds[] = {u"END",  u"FINALLY", u"EXCEPTION", u"ELSEIF",
                                                u"ELSE", u"WHEN",    u"UNTIL",     u"RETURN"};
constexpr std::u16string_view kExceptionEnds[] = {u"END",  u"EXCEPTION", u"ELSEIF", u"ELSE",
                                                  u"WHEN", u"UNTIL",     u"RETURN"};

// N is deduced from the array, so a word added to one of the lists above is tested without any
// other change.
template <size_t N>
bool IsAnyKeyword(const TVODExprParser& Parser, const std::u16string_view (&Words)[N]) {
  for (std::u16string_view Word : Words) {
    if (Parser.IsKeyword(Word)) return true;
  }
  return false;
}

}  // namespace

// The registered handlers capture this, so they are tied to the object constructed here and must
// not outlive it.
TVODStatementParser::TVODStatementParser() { RegisterGrammars(); }

// Fills two dispatch tables. Statement handlers receive only the options, while control handlers
// also receive the label read before the statement. Methods that need an extra argument, such as
// the operator or a flag, get it from a small lambda.
void TVODStatementParser::RegisterGrammars() {
  // Adapts a member function that takes just the options. Method is captured by value because the
  // handler runs long after this function has returned.
  auto Bind = [this](TVODTokenOperator Op, TVODExprTokenPtr (TVODStatementParser::*Method)(TVODParseOptions)) {
    SetStatementHandler(Op, [this, Method](TVODParseOptions Options) { return (this->*Method)(Options); });
  };
  Bind(toCREATE, &TVODStatementParser::ParseCreate);
  Bind(toALTER, &TVODStatementParser::ParseAlter);
  Bind(toDROP, &TVODStatementParser::ParseDrop);
  Bind(toRENAME, &TVODStatementParser::ParseRename);
  Bind(toINSERT, &TVODStatementParser::ParseInsert);
  Bind(toUPDATE, &TVODStatementParser::ParseUpdate);
  Bind(toDELETE, &TVODStatementParser::ParseDeleteVerb);
  Bind(toSETDYN, &TVODStatementParser::ParseSetStatement);
  Bind(toRESET, &TVODStatementParser::ParseReset);
  Bind(toBACKUPDB, &TVODStatementParser::ParseBackup);
  Bind(toRESTOREDB, &TVODStatementParser::ParseRestore);
  Bind(toCOMPAREDB, &TVODStatementParser::ParseCompare);
  Bind(toMIGRATEDB, &TVODStatementParser::ParseMigrate);
  Bind(toSAVEDBUPDATES, &TVODStatementParser::ParseSaveUpdates);
  Bind(toLOADDBUPDATES, &TVODStatementParser::ParseLoadUpdates);
  Bind(toCOPYFILE, &TVODStatementParser::ParseCopyFile);
  // From here on opposite verbs share one method and differ in the flag or operator the lambda
  // passes, so a grammar change affects both of them.
  SetStatementHandler(toGRANT, [this](TVODParseOptions O) { return ParseGrant(O, true); });
  SetStatementHandler(toREVOKE, [this](TVODParseOptions O) { return ParseGrant(O, false); });
  SetStatementHandler(toENABLE, [this](TVODParseOptions O) { return ParseSwitch(O, toENABLE); });
  SetStatementHandler(toDISABLE, [this](TVODParseOptions O) { return ParseSwitch(O, toDISABLE); });
  SetStatementHandler(toPUBLISH, [this](TVODParseOptions O) { return ParsePublish(O, true); });
  SetStatementHandler(toUNPUBLISH, [this](TVODParseOptions O) { return ParsePublish(O, false); });
  SetStatementHandler(toIMPORTTABLE, [this](TVODParseOptions O) { return ParseTransfer(O, true); });
  SetStatementHandler(toEXPORTTABLE, [this](TVODParseOptions O) { return ParseTransfer(O, false); });
  // Op must be captured by value: the loop variable is gone by the time the handler is called.
  for (TVODTokenOperator Op : {toREPAIRTABLE, toVERIFYTABLE, toOPTIMIZETABLE, toEMPTYTABLE}) {
    SetStatementHandler(Op, [this, Op](TVODParseOptions O) { return ParseTableMaintenance(O, Op); });
  }
  SetStatementHandler(toDISCONNECTSESSION, [this](TVODParseOptions) { return ParseSessionStatement(toDISCONNECTSESSION); });
  SetStatementHandler(toREMOVESESSION, [this](TVODParseOptions) { return ParseSessionStatement(toREMOVESESSION); });

  auto Control = [this](TVODTokenOperator Op, auto Fn) { SetControlHandler(Op, Fn); };
  Control(toDECLARE, [this](TVODParseOptions O, const std::u16string&) { return ParseDeclare(O); });
  Control(toRAISE, [this](TVODParseOptions O, const std::u16string&) { return ParseRaise(O); });
  Control(toSET, [this](TVODParseOptions O, const std::u16string&) { return ParseSet(O); });
  // ABORT is a bare keyword, so its node is built on the spot. The node comes before NextToken
  // because a new token takes its text position from the current one.
  Control(toABORT, [this](TVODParseOptions, const std::u16string&) {
    TVODExprTokenPtr Node = NewToken(ttCONTROL, toABORT);
    NextToken();
    return Node;
  });
  Control(toRETRY, [this](TVODParseOptions O, const std::u16string&) {
    if (!O.Has(poAllowRetry)) Refuse(u"exception handling statements and functions not allowed");
    TVODExprTokenPtr Node = NewToken(ttCONTROL, toRETRY);
    NextToken();
    return Node;
  });
  Control(toIF, [this](TVODParseOptions O, const std::u16string&) { return ParseIf(O); });
  Control(toCASE, [this](TVODParseOptions O, const std::u16string&) { return ParseCaseStatement(O); });
  // Of the statements registered here only the loops use the label; the other control handlers
  // ignore that argument.
  for (TVODTokenOperator Op : {toLOOP, toREPEAT, toWHILE}) {
    Control(Op, [this, Op](TVODParseOptions O, const std::u16string& Label) { return ParseLoop(O, Label, Op); });
  }
  Control(toITERATE, [this](TVODParseOptions, const std::u16string&) { return ParseJump(toITERATE); });
  Control(toLEAVE, [this](TVODParseOptions, const std::u16string&) { return ParseJump(toLEAVE); });
  Control(toCALL, [this](TVODParseOptions O, const std::u16string&) { return ParseCall(O); });
  Control(toUSEDB, [this](TVODParseOptions O, const std::u16string&) { return ParseUse(O); });
  Control(toSTARTTRANS, [this](TVODParseOptions O, const std::u16string&) { return ParseStartTransaction(O); });
  Control(toCOMMIT, [this](TVODParseOptions, const std::u16string&) { return ParseCommit(); });
  Control(toROLLBACK, [this](TVODParseOptions, const std::u16string&) { return ParseRollback(); });
  Control(toEXECUTE, [this](TVODParseOptions O, const std::u16string&) { return ParseExecute(O); });
  Control(toPREPARE, [this](TVODParseOptions, const std::u16string&) { return ParsePrepare(); });
  for (TVODTokenOperator Op : {toUNPREPARE, toOPEN, toCLOSE, toREFRESH}) {
    Control(Op, [this, Op](TVODParseOptions O, const std::u16string&) { return ParseCursorStatement(O, Op); });
  }
  Control(toFETCH, [this](TVODParseOptions O, const std::u16string&) { return ParseFetch(O); });
  Control(toINSERTCURSOR, [this](TVODParseOptions O, const std::u16string&) { return ParseCursorInsert(O); });
  Control(toUPDATECURSOR, [this](TVODParseOptions O, const std::u16string&) { return ParseCursorUpdate(O); });
  Control(toDELETECURSOR, [this](TVODParseOptions, const std::u16string&) { return ParseCursorDelete(); });
}

// ---------------------------------------------------------------------------
// Entry points

TVODExprTokenPtr TVODStatementParser::ParseStatement(TVODParseOptions Options) {
  // The secrets of one statement are forgotten when it is parsed or refused.
  struct Forget {
    // Held by reference, so the destructor empties the parser's own list, both on a normal return
    // and while an exception unwinds.
    std::vector<SecretRange>& Secrets;
    ~Forget() { Secrets.clear(); }
  } Guard{FSecrets};
  // Also emptied on entry, because the routine entry points do not pass through this guard and
  // positions from an earlier text mean nothing in the next one.
  FSecrets.clear();
  return TVODExprParser::ParseStatement(Options);
}

// A fault at a secret, inside it or at the token right after it (where the
// second word of an unquoted secret would be reported) names the token it
// found; that token is masked. Faults elsewhere pass as they are.
std::u16string TVODStatementParser::ShownErrorText(const std::u16string& Message) {
  if (FSecrets.empty()) return Message;
  // Both ends of a range count as inside. With a secret at position 20 and the next token at 29,
  // the range is 20 to 29: a fault at 29 is masked, one at 35 is not.
  const int32_t At = CurrentPos();
  bool Inside = false;
  for (const SecretRange& R : FSecrets) Inside = Inside || (At >= R.From && At <= R.To);
  // An empty token text must leave here, since an empty search text would match right after the
  // phrase and insert a mask where no token is shown.
  const std::u16string Raw = GetRawTokenText();
  if (!Inside || Raw.empty()) return Message;
  std::u16string Result = Message;
  struct Pattern {
    std::u16string Before;
    std::u16string After;
  };
  // The token is looked for only next to these phrases, so the same text elsewhere in the message
  // stays: "instead found abc" becomes "instead found *****". A message with neither phrase comes
  // back unchanged, so the phrases must follow the wording of the parse errors.
  for (const Pattern& P : {Pattern{u"instead found ", u""}, Pattern{u"Invalid expression ", u" found"}}) {
    // rfind takes the last occurrence, and the offset by Before.size() keeps the phrase and
    // replaces the token alone.
    const size_t Pos = Result.rfind(P.Before + Raw + P.After);
    if (Pos != std::u16string::npos) Result.replace(Pos + P.Before.size(), Raw.size(), kMaskedSecret);
  }
  return Result;
}

// Reads one primary and records where it stood, so that ShownErrorText can tell whether a later
// fault touches it. Grammars that read a password or signature need this instead of Primary(),
// which records nothing.
TVODExprTokenPtr TVODStatementParser::ParseSecret() {
  SecretRange Range;
  Range.From = CurrentPos();
  // Registered before the read, so a fault inside the secret is masked too.
  FSecrets.push_back(Range);
  // An index stays valid if the vector grows during the read; a reference into it might not.
  const size_t Index = FSecrets.size() - 1;
  FSecrets[Index].To = Range.From;
  TVODExprTokenPtr Value = Primary();
  // A quoted secret ends at its quote: a plain word after it is the next
  // keyword (or a misspelt one) and may be named in an error.
  const bool Quoted = Value->TokenType == ttCONST && Value->DataType() == kTypeChar;
  // For a quoted secret at 20 followed by a word at 26, To becomes 25 and an error at 26 may name
  // the word. After an unquoted secret, or before any other kind of token, To is 26 and the token
  // is masked.
  FSecrets[Index].To = Quoted && Token() == tkIdentifier ? CurrentPos() - 1 : CurrentPos();
  return Value;
}

// Builds the two row variables a trigger body can refer to. TokenID agrees with the argument
// position: 0 for OldRow, 1 for NewRow.
TVODExprTokenPtr TVODStatementParser::NewRowVariables() const {
  TVODExprTokenPtr Rows = NewToken(ttCLAUSE);
  TVODExprTokenPtr Old = NewToken(ttROWVARIABLE);
  Old->TokenID = 0;
  Old->Name = u"OldRow";
  TVODExprTokenPtr New = NewToken(ttROWVARIABLE);
  New->TokenID = 1;
  New->Name = u"NewRow";
  Rows->AddArgument(std::move(Old));
  Rows->AddArgument(std::move(New));
  return Rows;
}

// Expresses the return type as a parameter list with one entry named Result, its type as first
// argument like an ordinary parameter. The toRESULT operator sets it apart from the IN, OUT and
// INOUT ones.
TVODExprTokenPtr TVODStatementParser::ParseResultClause() {
  ReadKeyword(u"RETURNS");
  TVODExprTokenPtr Result = NewToken(ttCLAUSE);
  TVODExprTokenPtr Param = NewToken(ttPARAM, toRESULT);
  Param->Name = u"Result";
  TVODExprTokenPtr Type = NewToken(ttDATATYPE);
  ParseDataType(*Type, TVODParseOptions{});
  Param->AddArgument(std::move(Type));
  Result->AddArgument(std::move(Param));
  return Result;
}

// Parses name, parameters, RETURNS and then either an external module name or a body. Only one of
// the External and Body slots is filled, which is how the two forms are told apart in the tree.
TVODExprTokenPtr TVODStatementParser::ParseFunctionRoutine(TVODParseOptions Options) {
  CheckKeyword(u"FUNCTION");
  NextToken();
  TVODExprTokenPtr Root = ParseObjectName(ttFUNCTION);
  Root->SetArgument(routine_slot::Params, ParseParameterList(Options + poAllowOutParameters));
  Root->SetArgument(routine_slot::Result, ParseResultClause());
  // Sizes the node up to the Body slot before the choice below, so both forms have the same number
  // of arguments.
  Root->SetNumArguments(routine_slot::Body + 1);
  if (SkipKeyword(u"EXTERNAL")) {
    ReadKeyword(u"NAME");
    Root->SetArgument(routine_slot::External, ParseObjectName(ttMODULE));
    // The external form never reaches ParseBlock, which does this check for a routine with a body,
    // so it has to be done here.
    if (Options.Has(poCheckEndRoutine)) RequireEnd();
  } else {
    // poRequireReturn is what makes RETURN acceptable inside the body; the other flag makes
    // ParseBlock insist on BEGIN and END.
    Root->SetArgument(routine_slot::Body, ParseBlock(Options + poRequireReturn + poRequireNamedBlock, u""));
  }
  return Root;
}

// Follows the function grammar without a result clause. poRequireReturn is not added, so unless
// the caller passes it, ParseBlock refuses a RETURN.
TVODExprTokenPtr TVODStatementParser::ParseProcedureRoutine(TVODParseOptions Options) {
  CheckKeyword(u"PROCEDURE");
  NextToken();
  TVODExprTokenPtr Root = ParseObjectName(ttPROCEDURE);
  Root->SetArgument(routine_slot::Params, ParseParameterList(Options + poAllowOutParameters));
  Root->SetNumArguments(routine_slot::Body + 1);
  if (SkipKeyword(u"EXTERNAL")) {
    ReadKeyword(u"NAME");
    Root->SetArgument(routine_slot::External, ParseObjectName(ttMODULE));
    if (Options.Has(poCheckEndRoutine)) RequireEnd();
  } else {
    Root->SetArgument(routine_slot::Body, ParseBlock(Options + poRequireNamedBlock, u""));
  }
  return Root;
}

// A script has no name, so the root is a plain ttSCRIPT node and the parameter list follows the
// keyword directly.
TVODExprTokenPtr TVODStatementParser::ParseScriptRoutine(TVODParseOptions Options) {
  ReadKeyword(u"SCRIPT");
  TVODExprTokenPtr Root = NewToken(ttSCRIPT);
  Root->SetArgument(routine_slot::Params, ParseParameterList(Options + poAllowOutParameters));
  Root->SetArgument(routine_slot::Body, ParseBlock(Options + poRequireNamedBlock, u""));
  return Root;
}

// A job takes no parameters, yet the Params slot gets an empty clause, so code reading that slot
// finds a list as it does for other routines.
TVODExprTokenPtr TVODStatementParser::ParseJobRoutine(TVODParseOptions Options) {
  CheckKeyword(u"JOB");
  NextToken();
  TVODExprTokenPtr Root = ParseObjectName(ttJOB);
  Root->SetArgument(routine_slot::Params, NewToken(ttCLAUSE));
  Root->SetArgument(routine_slot::Body, ParseBlock(Options + poRequireNamedBlock, u""));
  return Root;
}

// The name is followed directly by the body here. The parameter clause is empty, and the row
// variables are made by the parser, not read from the text.
TVODExprTokenPtr TVODStatementParser::ParseTriggerRoutine(TVODParseOptions Options) {
  CheckKeyword(u"TRIGGER");
  NextToken();
  TVODExprTokenPtr Root = ParseObjectName(ttTRIGGER);
  Root->SetArgument(routine_slot::Params, NewToken(ttCLAUSE));
  Root->SetArgument(routine_slot::RowVariables, NewRowVariables());
  Root->SetArgument(routine_slot::Body, ParseBlock(Options + poRequireNamedBlock, u""));
  return Root;
}

// ---------------------------------------------------------------------------
// Blocks and labels

std::u16string TVODStatementParser::ParseLabel() {
  // Anything not in this list is taken for a label and must be followed by a colon, so a misspelt
  // "SETT X = 1" fails at X. A new control statement needs its first word in the list, or it would
  // be read as a label too.
  if (IsAnyKeyword(*this, kNoLabelWords)) return {};
  if (!IsName()) ExpectedItem(u"label name");
  std::u16string Label = GetTokenText();
  NextToken();
  ReadToken(u':');
  if (!IsAnyKeyword(*this, kLabelledWords)) ExpectedItem(u"BEGIN, LOOP, REPEAT, WHILE, FOR");
  return Label;
}

// Parses one statement of a block. BEGIN is handled here because it has no control handler;
// everything else goes to the handlers set up in RegisterGrammars.
TVODExprTokenPtr TVODStatementParser::ParseStep(TVODParseOptions Options) {
  const std::u16string Label = ParseLabel();
  if (IsKeyword(u"BEGIN")) return ParseBlock(Options + poRequireNamedBlock, Label);
  return ParseControl(Options, Label);
}

// Parses the statements nested in another statement. Clearing poRequireNamedBlock makes ParseBlock
// stop at that statement's next keyword instead of asking for BEGIN and END.
TVODExprTokenPtr TVODStatementParser::ParseBody(TVODParseOptions Options) {
  const std::u16string Label = ParseLabel();
  return ParseBlock(Options - poRequireNamedBlock, Label);
}

// Fills the block's slots in source order: declarations, statements, RETURN, handler. The first
// two always hold a clause, possibly empty, while a missing RETURN or handler is stored as null,
// so each part is found at a fixed index.
TVODExprTokenPtr TVODStatementParser::ParseBlock(TVODParseOptions Options, const std::u16string& Label) {
  const bool Named = Options.Has(poRequireNamedBlock);
  TVODExprTokenPtr Block = NewToken(ttBLOCK, Named ? toNAMED : toNONE);
  if (Named) {
    ReadKeyword(u"BEGIN");
    Block->Name = Label;
  }

  TVODExprTokenPtr Declarations = NewToken(ttBLOCKCLAUSE);
  if (Named) {
    // Declarations are allowed just at the head of a named block; StepOptions below drops the flag
    // again for the statements that follow.
    const TVODParseOptions DeclareOptions = Options + poAllowDeclarations + poRequireLineTerm;
    while (IsKeyword(u"DECLARE")) Declarations->AddArgument(ParseControl(DeclareOptions, u""));
  }
  Block->SetArgument(block_slot::Declarations, std::move(Declarations));

  // What each statement inherits. The named-block flag goes because ParseStep adds it back for
  // BEGIN, and a line terminator is demanded whatever the caller had set. Other flags,
  // poCheckEndRoutine among them, pass through.
  TVODParseOptions StepOptions = Options - poAllowDeclarations - poRequireLineTerm - poRequireNamedBlock;
  // Affects only the steps: a RETURN standing directly in this unnamed block is still judged by
  // Options further down.
  if (!Named) StepOptions = StepOptions - poRequireReturn;
  StepOptions = StepOptions + poRequireLineTerm;

  TVODExprTokenPtr Statements = NewToken(ttBLOCKCLAUSE);
  if (Named) {
    while (!IsAnyKeyword(*this, kNamedBlockEnds)) Statements->AddArgument(ParseStep(StepOptions));
  } else {
    while (!IsAnyKeyword(*this, kUnnamedBlockEnds)) Statements->AddArgument(ParseStep(StepOptions));
  }
  Block->SetArgument(block_slot::Statements, std::move(Statements));

  MarkControlLine();
  if (IsKeyword(u"RETURN")) {
    // Despite its name the flag only permits RETURN: a block without one gets a null slot below
    // and no error here.
    if (!Options.Has(poRequireReturn)) Refuse(u"RETURN statement not allowed");
    TVODExprTokenPtr Return = NewToken(ttCONTROL, toRETURN);
    NextToken();
    // The expression is parsed without the terminator flag because the terminator is read by the
    // next line. RETURN closes the statement list, so only a handler or the end of the block can
    // follow it.
    Return->AddArgument(ParseOrExpr(StepOptions - poRequireLineTerm));
    ReadToken(Expr()->LineTerm);
    Block->SetArgument(block_slot::Return, std::move(Return));
  } else {
    Block->SetArgument(block_slot::Return, nullptr);
  }

  if (IsKeyword(u"FINALLY")) {
    TVODExprTokenPtr Handler = NewToken(ttBLOCKCLAUSE);
    // Both kinds of handler share one slot, and TokenID tells them apart: 0 for FINALLY, 1 for
    // EXCEPTION.
    Handler->TokenID = 0;
    NextToken();
    while (!IsAnyKeyword(*this, kFinallyEnds)) Handler->AddArgument(ParseStep(StepOptions));
    Block->SetArgument(block_slot::Handler, std::move(Handler));
  } else if (IsKeyword(u"EXCEPTION")) {
    TVODExprTokenPtr Handler = NewToken(ttBLOCKCLAUSE);
    Handler->TokenID = 1;
    NextToken();
    while (!IsAnyKeyword(*this, kExceptionEnds)) {
      // The flag is added for these steps alone, and blocks nested in the handler inherit it
      // through their own StepOptions.
      Handler->AddArgument(ParseStep(StepOptions + poAllowExceptionHandling));
    }
    Block->SetArgument(block_slot::Handler, std::move(Handler));
  } else {
    Block->SetArgument(block_slot::Handler, nullptr);
  }

  if (Named) {
    ReadKeyword(u"END");
    // The order of these tests matters. A nested BEGIN block carries both flags, since StepOptions
    // always adds the terminator and keeps poCheckEndRoutine; it must read its terminator and not
    // expect the end of the text. Only an outermost block, called without the terminator flag,
    // checks for the end.
    if (Options.Has(poRequireLineTerm)) {
      ReadToken(Expr()->LineTerm);
    } else if (Options.Has(poCheckEndRoutine)) {
      RequireEnd();
    }
  }
  return Block;
}

// ---------------------------------------------------------------------------
// Names

TVODExprTokenPtr TVODStatementParser::ParseObjectName(TVODTokenType Kind) {
  if (!IsName()) {
    std::u16string_view Text = u"name";
    for (const ObjectNameText& N : kObjectNames) {
      if (N.Kind == Kind) {
        Text = N.Text;
        break;
      }
    }
    ExpectedItem(Text);
  }
  // Made while the name is still the current token, so that the node records the name's position
  // and not that of the token after it.
  TVODExprTokenPtr Node = NewToken(Kind);
  Node->Name = GetTokenText();
  NextToken();
  return Node;
}

// Reads up to three names and shifts them left at each dot: "a.b.c" ends as database a, schema b,
// table c. The DatabaseName passed in stands as the default until the text supplies one.
TVODExprTokenPtr TVODStatementParser::ParseDDLTableName(TVODParseOptions Options, const std::u16string& DatabaseName) {
  auto ReadName = [this](std::u16string& Into) {
    if (!IsName()) ExpectedItem(u"table name");
    Into = GetTokenText();
    NextToken();
  };
  TVODExprTokenPtr Table = NewToken(ttTABLE);
  Table->DatabaseName = DatabaseName;
  ReadName(Table->Name);
  if (!IsToken(u'.')) return Table;
  if (!Options.Has(poAllowSchemaQualifier)) Refuse(u"schema qualifier not allowed");
  NextToken();
  // The name just read turns out to be a qualifier, so it moves aside and Name is read again.
  Table->SourceName = std::move(Table->Name);
  ReadName(Table->Name);
  if (IsToken(u'.')) {
    if (!Options.Has(poAllowDatabaseQualifier)) Refuse(u"database qualifier not allowed");
    NextToken();
    Table->DatabaseName = std::move(Table->SourceName);
    Table->SourceName = std::move(Table->Name);
    ReadName(Table->Name);
    return Table;
  }
  // Of two names only the engine's own schemas are schemas.
  if (!SameTextIgnoreCase(Table->SourceName, u"Information") && !SameTextIgnoreCase(Table->SourceName, u"Default")) {
    // "Sales.Orders" becomes database Sales, table Orders, whereas "Information.Tables" keeps its
    // schema and the database passed in.
    Table->DatabaseName = std::move(Table->SourceName);
    // A moved-from string has no guaranteed content, so it is cleared to mean that no schema was
    // written.
    Table->SourceName.clear();
  }
  return Table;
}

TVODExprTokenPtr TVODStatementParser::ParsePrivilege() {
  if (!IsAnyKeyword(*this, kPrivileges)) {
    ExpectedItem(u"SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, MAINTAIN, BACKUP, RESTORE, EXECUTE");
  }
  TVODExprTokenPtr Node = NewToken(ttPRIVILEGE);
  Node->Name = GetTokenText();
  NextToken();
  return Node;
}

// Returns a clause in every case, never null: a missing list and "()" both give an empty one.
TVODExprTokenPtr TVODStatementParser::ParseParameterList(TVODParseOptions Options) {
  TVODExprTokenPtr List = NewToken(ttCLAUSE);
  // With poNoParameters an opening parenthesis is not consumed, so it stays there for the caller.
  if (Options.Has(poNoParameters) || !SkipToken(u'(')) return List;
  if (SkipToken(u')')) return List;
  do {
    TVODTokenOperator Op = toINPUT;
    if (IsKeyword(u"OUT") || IsKeyword(u"INOUT")) {
      if (!Options.Has(poAllowOutParameters)) Refuse(u"output parameters not allowed");
      // Chosen before NextToken, because IsKeyword looks at the current token. IN may be omitted
      // and means the same as writing nothing.
      Op = IsKeyword(u"OUT") ? toOUTPUT : toINPUTOUTPUT;
      NextToken();
    } else {
      SkipKeyword(u"IN");
    }
    TVODExprTokenPtr Param = ParseObjectName(ttPARAM);
    Param->TokenOperator = Op;
    TVODExprTokenPtr Type = NewToken(ttDATATYPE);
    ParseDataType(*Type, Options);
    Param->AddArgument(std::move(Type));
    // The type comes first and the description second; without DESCRIPTION a null is passed in its
    // place.
    Param->AddArgument(OptionalPrimary(u"DESCRIPTION"));
    List->AddArgument(std::move(Param));
  } while (SkipToken(u','));
  ReadToken(u')');
  return List;
}

// ---------------------------------------------------------------------------
// Small helpers

TVODExprTokenPtr TVODStatementParser::NewStatement(TVODTokenOperator Op, int32_t Kind) const {
  TVODExprTokenPtr Node = NewToken(ttDYNSTATEMENT, Op);
  // For statements on many kinds of object this is an object_kind code. Those start at 1, so the
  // default of 0 in the declaration cannot be mistaken for one.
  Node->TokenID = Kind;
  return Node;
}

// The value is kept as text beside its type code; NewBoolean, for instance, stores TRUE or FALSE
// as words.
TVODExprTokenPtr TVODStatementParser::NewTypedConstant(int32_t DataType, std::u16string Text) const {
  TVODExprTokenPtr Node = NewToken(ttCONST);
  Node->SetDataType(DataType);
  Node->TokenConstant = std::move(Text);
  return Node;
}

TVODExprTokenPtr TVODStatementParser::NewBoolean(bool Value) const {
  return NewTypedConstant(kTypeBoolean, Value ? u"TRUE" : u"FALSE");
}

// Null means the keyword was not written. Once it has been consumed a value must follow, and its
// absence is an error from the primary parser.
TVODExprTokenPtr TVODStatementParser::OptionalPrimary(std::u16string_view Keyword) {
  if (!SkipKeyword(Keyword)) return nullptr;
  return Primary();
}

// Expr() may be null, and testing it first keeps LineTerm from being read through a null pointer.
bool TVODStatementParser::AtLineTerm() const { return Expr() != nullptr && IsToken(Expr()->LineTerm); }

// The text position of the current token, read through a scratch node since
// the scanner state is the framework's own.
int32_t TVODStatementParser::CurrentPos() const { return NewToken(ttNONE)->ExprPos; }
