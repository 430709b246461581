// The expression grammar: operators by precedence, literals, names,
// parameters, row values, subqueries, the built-in function forms, CASE,
// CAST and data type specifications.

#include <utility>

#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/sql/compiled_expr.h"
#include "engine/sql/sql_parser.h"

namespace {

// The grammar level at which a function argument is read. ReadAt turns it into a parser call: Full
// accepts AND, OR and NOT, Comparison stops below those, Additive stops below comparisons and
// predicates, and Primary takes a single operand or a parenthesised expression.
enum class ArgLevel { Full, Comparison, Additive, Primary };

// How one built-in function is written: its form, the keywords that may
// stand in place of the commas, the level its arguments are read at, and the
// type the parser gives the call.
struct FunctionSyntax {
  TVODTokenOperator Op;
  // An empty separator means that only a comma is accepted at that place; a filled one accepts
  // either the keyword or a comma.
  std::u16string_view Sep1;
  std::u16string_view Sep2;
  // ParseThreeArguments reads all three arguments at this level, while the two-argument and
  // optional-second forms use it for the first argument only.
  ArgLevel Level;
  ArgLevel Level2;
  // A type of 0 gives the call no concrete type, the same value a NULL constant gets. SubType is
  // copied by TypedCall only when it differs from kSubTypeNone.
  int32_t DataType;
  int32_t SubType;
};

// One row per operator, found by SyntaxOf. ParseTwoArguments, ParseThreeArguments and
// ParseOptionalSecond dereference their row without a null check, so an operator bound to one of
// them in InitFunctionForms needs a row here. Forms with their own keywords use the row only for
// the result type: the separators of SUBSTRING are empty because ParseSubstring reads FROM and FOR
// itself.
constexpr FunctionSyntax kSyntax[] = {
    {toLOWER, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toUPPER, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toLEFT, u"FOR", {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toRIGHT, u"FOR", {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toREPEATSTR, u"FOR", {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toCONCAT, u"WITH", {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toLASTIDENTITY, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeInteger, 0},
    {toLENGTH, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeInteger, 0},
    {toSUBSTRING, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toREPLACE, u"WITH", u"IN", ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toPOS, u"IN", {}, ArgLevel::Additive, ArgLevel::Additive, kTypeInteger, 0},
    {toOCCURS, u"IN", {}, ArgLevel::Additive, ArgLevel::Additive, kTypeInteger, 0},
    {toOPERATION, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toCARDINALITY, {}, {}, ArgLevel::Comparison, ArgLevel::Comparison, 0, 0},
    {toABS, {}, {}, ArgLevel::Additive, ArgLevel::Additive, 0, 0},
    {toROUND, u"TO", {}, ArgLevel::Additive, ArgLevel::Primary, 0, 0},
    {toTRUNCATE, u"TO", {}, ArgLevel::Additive, ArgLevel::Primary, 0, 0},
    {toACOS, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeFloat, 0},
    {toASIN, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeFloat, 0},
    {toATAN, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeFloat, 0},
    {toCOS, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeFloat, 0},
    {toCOT, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeFloat, 0},
    {toDEGREES, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeFloat, 0},
    {toEXP, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeFloat, 0},
    {toLOG, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeFloat, 0},
    {toLOG10, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeFloat, 0},
    {toRADIANS, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeFloat, 0},
    {toSIN, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeFloat, 0},
    {toSQRT, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeFloat, 0},
    {toTAN, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeFloat, 0},
    {toATAN2, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeFloat, 0},
    {toCEILING, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeBigInt, 0},
    {toFLOOR, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeBigInt, 0},
    {toSIGN, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeInteger, 0},
    {toPI, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeFloat, 0},
    {toPOWER, u"TO", {}, ArgLevel::Additive, ArgLevel::Additive, kTypeFloat, 0},
    {toQUOTEDSTR, u"USING", {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toRAND, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeFloat, 0},
    {toINTRANS, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeBoolean, 0},
    {toIIF, u"THEN", u"ELSE", ArgLevel::Full, ArgLevel::Full, 0, 0},
    {toIFNULL, u"THEN", u"ELSE", ArgLevel::Full, ArgLevel::Full, 0, 0},
    {toNULLIF, {}, {}, ArgLevel::Full, ArgLevel::Full, 0, 0},
    {toEXISTS, {}, {}, ArgLevel::Primary, ArgLevel::Primary, kTypeBoolean, 0},
    {toCOLCOUNT, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeInteger, 0},
    {toCOLNAME, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toBOF, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeBoolean, 0},
    {toEOF, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeBoolean, 0},
    {toSENSITIVE, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeBoolean, 0},
    {toROWCOUNT, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeInteger, 0},
    {toROWSAFFECTED, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeInteger, 0},
    {toSTMTRESULT, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeBoolean, 0},
    {toERRORCODE, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeInteger, 0},
    {toERRORMSG, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toABORTED, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeBoolean, 0},
    {toLOADINGUPDATES, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeBoolean, 0},
    {toCURCOMPUTER, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toCURDATABASE, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toCURUSER, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toCURGUID, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, kSubTypeGUID},
    {toCURDATE, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeDate, 0},
    {toCURTIME, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeTime, 0},
    {toCURTIMESTAMP, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeTimeStamp, 0},
    {toCURVERSION, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeDecimal, 0},
    {toTRIM, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toTRIMBOTH, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toTRIMLEADING, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toTRIMTRAILING, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeChar, 0},
    {toEXTRACT, {}, {}, ArgLevel::Additive, ArgLevel::Additive, kTypeInteger, 0},
    {toCOALESCE, {}, {}, ArgLevel::Full, ArgLevel::Full, 0, 0},
    {toCAST, {}, {}, ArgLevel::Full, ArgLevel::Full, 0, 0},
};

// A linear search that returns null for an operator without a row. ParseOneArgument and TypedCall
// accept that null; the other callers rely on the row being there.
const FunctionSyntax* SyntaxOf(TVODTokenOperator Op) {
  for (const FunctionSyntax& S : kSyntax) {
    if (S.Op == Op) return &S;
  }
  return nullptr;
}

// Builds the item named in the error for a missing separator, so FOR gives "FOR or ,".
std::u16string OrComma(std::u16string_view Keyword) { return std::u16string(Keyword) + u" or ,"; }

struct ExtractPart {
  std::u16string_view Word;
  TVODTokenOperator Op;
};

// Maps the unit written in EXTRACT to the operator that replaces toEXTRACT on the call node, so
// the unit is carried by the operator and not by an argument.
constexpr ExtractPart kExtractParts[] = {
    {u"YEAR", toEXTRACTYEAR},     {u"MONTH", toEXTRACTMONTH},         {u"WEEK", toEXTRACTWEEK},
    {u"DAY", toEXTRACTDAY},       {u"DAYOFWEEK", toEXTRACTDAYOFWEEK}, {u"DAYOFYEAR", toEXTRACTDAYOFYEAR},
    {u"HOUR", toEXTRACTHOUR},     {u"MINUTE", toEXTRACTMINUTE},       {u"SECOND", toEXTRACTSECOND},
    {u"MSECOND", toEXTRACTMSECOND}};

// True for a bare * and for a qualified one such as T.*, because ParseColumnRef also stores the
// star in Name. A null token is not a star.
bool IsStar(const TVODExprToken* T) { return T != nullptr && T->TokenType == ttCOLUMNREF && T->Name == u"*"; }

// Lists just the types ParsePrimary gives to number literals. ParseSigned uses it to decide
// whether a minus sign may be merged into the constant's text.
bool IsNumericType(int32_t DataType) {
  return DataType == kTypeInteger || DataType == kTypeBigInt || DataType == kTypeFloat;
}

}  // namespace

// Fills the table that ParseFunction dispatches through. The index is the operator's distance from
// toABORTED, so Bind and ParseFunction must use the same base, and the function operators must not
// lie below toABORTED in the enumeration.
void TVODExprParser::InitFunctionForms() {
  auto Bind = [this](TVODTokenOperator Op, FunctionForm Form) { FFunctionsTable[Op - toABORTED] = Form; };
  for (TVODTokenOperator Op : {toSUM, toRUNSUM, toAVG, toSTDDEV, toMIN, toMAX, toCOUNT}) {
    Bind(Op, &TVODExprParser::ParseAggregate);
  }
  Bind(toLIST, &TVODExprParser::ParseList);
  for (TVODTokenOperator Op : {toLOWER, toUPPER, toLENGTH, toCARDINALITY, toABS, toACOS, toASIN, toATAN, toCOS, toCOT,
                               toDEGREES, toEXP, toLOG, toLOG10, toRADIANS, toSIN, toSQRT, toTAN, toCEILING, toFLOOR,
                               toSIGN}) {
    Bind(Op, &TVODExprParser::ParseOneArgument);
  }
  for (TVODTokenOperator Op :
       {toLEFT, toRIGHT, toREPEATSTR, toCONCAT, toLASTIDENTITY, toPOS, toOCCURS, toATAN2, toPOWER, toNULLIF}) {
    Bind(Op, &TVODExprParser::ParseTwoArguments);
  }
  for (TVODTokenOperator Op : {toREPLACE, toIIF, toIFNULL}) Bind(Op, &TVODExprParser::ParseThreeArguments);
  for (TVODTokenOperator Op : {toROUND, toTRUNCATE, toQUOTEDSTR}) Bind(Op, &TVODExprParser::ParseOptionalSecond);
  for (TVODTokenOperator Op : {toOPERATION, toPI, toERRORCODE, toERRORMSG, toABORTED, toLOADINGUPDATES, toCURCOMPUTER,
                               toCURDATABASE, toCURUSER, toCURGUID, toCURVERSION}) {
    Bind(Op, &TVODExprParser::ParseNoArguments);
  }
  Bind(toSUBSTRING, &TVODExprParser::ParseSubstring);
  Bind(toCAST, &TVODExprParser::ParseCast);
  Bind(toTRIM, &TVODExprParser::ParseTrim);
  // The one-word trims have a form of their own, because they supply the trimmed character
  // themselves where TRIM reads it from the text.
  for (TVODTokenOperator Op : {toTRIMBOTH, toTRIMLEADING, toTRIMTRAILING}) Bind(Op, &TVODExprParser::ParseTrimShort);
  Bind(toEXTRACT, &TVODExprParser::ParseExtract);
  Bind(toRAND, &TVODExprParser::ParseRand);
  Bind(toINTRANS, &TVODExprParser::ParseIntransaction);
  Bind(toCOALESCE, &TVODExprParser::ParseCoalesce);
  Bind(toEXISTS, &TVODExprParser::ParseExists);
  // CASE is dispatched like a function although it has no parentheses; ParseCase reads up to END.
  Bind(toICASE, &TVODExprParser::ParseCase);
  for (TVODTokenOperator Op : {toCOLCOUNT, toCOLNAME, toBOF, toEOF, toSENSITIVE, toROWCOUNT, toROWSAFFECTED, toSTMTRESULT}) {
    Bind(Op, &TVODExprParser::ParseCursorFunction);
  }
  for (TVODTokenOperator Op : {toCURDATE, toCURTIME, toCURTIMESTAMP}) Bind(Op, &TVODExprParser::ParseCurrentDateTime);
}

// ---------------------------------------------------------------------------
// Operators

void TVODExprParser::CheckNotWildcard(const TVODExprToken* Operand) {
  if (IsStar(Operand)) Refuse(u"columns wildcard (*) not allowed");
}

// Lowest precedence level and the entry point for a full expression. The loop makes the tree lean
// left: A OR B OR C becomes (A OR B) OR C. Each operand comes from ParseAndExpr, so A OR B AND C
// groups as A OR (B AND C).
TVODExprTokenPtr TVODExprParser::ParseOrExpr(TVODParseOptions Options) {
  TVODExprTokenPtr Left = ParseAndExpr(Options);
  while (IsKeyword(u"OR")) {
    CheckNotWildcard(Left.get());
    TVODExprTokenPtr Node = NewToken(ttBINARY, toOR);
    Node->SetDataType(kTypeBoolean);
    NextToken();
    Node->SetLeftToken(std::move(Left));
    // The wildcard permission is dropped for the right operand, so a star there is refused by
    // ParsePrimary; the left one needs CheckNotWildcard because it was read before the operator
    // was known.
    Node->SetRightToken(ParseAndExpr(Options - poAllowAllColumns));
    Left = std::move(Node);
  }
  return Left;
}

TVODExprTokenPtr TVODExprParser::ParseAndExpr(TVODParseOptions Options) {
  TVODExprTokenPtr Left = ParseNotExpr(Options);
  while (IsKeyword(u"AND")) {
    CheckNotWildcard(Left.get());
    TVODExprTokenPtr Node = NewToken(ttBINARY, toAND);
    Node->SetDataType(kTypeBoolean);
    NextToken();
    Node->SetLeftToken(std::move(Left));
    Node->SetRightToken(ParseNotExpr(Options - poAllowAllColumns));
    Left = std::move(Node);
  }
  return Left;
}

// NOT binds tighter than AND, since its operand is a single comparison: NOT A = 1 AND B = 2 groups
// as (NOT A = 1) AND B = 2.
TVODExprTokenPtr TVODExprParser::ParseNotExpr(TVODParseOptions Options) {
  if (!IsKeyword(u"NOT")) return ParseComparison(Options);
  TVODExprTokenPtr Node = NewToken(ttUNARY, toNOT);
  Node->SetDataType(kTypeBoolean);
  NextToken();
  TVODExprTokenPtr Operand = ParseComparison(Options - poAllowAllColumns);
  CheckNotWildcard(Operand.get());
  Node->SetLeftToken(std::move(Operand));
  return Node;
}

// Reads one additive expression and then at most one comparison or predicate. It does not loop, so
// in A = B = C the second = is left unread for the caller. When no operator follows, the left
// operand is returned unwrapped.
TVODExprTokenPtr TVODExprParser::ParseComparison(TVODParseOptions Options) {
  TVODExprTokenPtr Left = ParseAdditive(Options);
  const TVODParseOptions Rest = Options - poAllowAllColumns;

  TVODTokenOperator Op = toNONE;
  if (IsToken(u'=')) {
    Op = toEQ;
  } else if (IsToken(u'<')) {
    // A two-character operator arrives as two tokens. Only a peek is done here, so the current
    // token is still the first character and the node is created there; both <> and >< give toNE.
    Op = PeekToken(u'>') ? toNE : PeekToken(u'=') ? toLE : toLT;
  } else if (IsToken(u'>')) {
    Op = PeekToken(u'<') ? toNE : PeekToken(u'=') ? toGE : toGT;
  }
  if (Op != toNONE) {
    CheckNotWildcard(Left.get());
    TVODExprTokenPtr Node = NewToken(ttBINARY, Op);
    Node->SetDataType(kTypeBoolean);
    const char16_t First = Token();
    NextToken();
    // Takes the second character of a two-token operator. For <= First is '<' and Op is toLE, so a
    // second token is consumed; for a plain < Op is toLT and the right operand already starts
    // here.
    if ((First == u'<' && (Op == toNE || Op == toLE)) || (First == u'>' && (Op == toNE || Op == toGE))) NextToken();
    Node->SetLeftToken(std::move(Left));
    Node->SetRightToken(ParseAdditive(Rest));
    return Node;
  }

  // The remaining forms all start with a word, so any other token ends the comparison.
  if (Token() != tkIdentifier) return Left;
  // Predicates are argument lists (ttEXTBINARY) with the tested operand as argument 0, unlike the
  // operators above, which use the left and right tokens.
  auto NewPredicate = [&](TVODTokenOperator PredicateOp) {
    TVODExprTokenPtr Node = NewToken(ttEXTBINARY, PredicateOp);
    Node->SetDataType(kTypeBoolean);
    return Node;
  };
  // The Read helpers capture Left by reference and move it into the node. Each path below runs one
  // of them and returns its result at once, so Left is not used after the move. The predicate
  // keyword is still the current token when a helper starts.
  auto ReadIn = [&](TVODExprTokenPtr Node) {
    NextToken();
    CheckNotWildcard(Left.get());
    Node->AddArgument(std::move(Left));
    ReadToken(u'(');
    // An empty list is accepted: A IN () yields a node whose only argument is the tested operand.
    // Otherwise the list values are arguments 1 and up.
    if (!IsToken(u')')) {
      do {
        Node->AddArgument(ParseAdditive(Rest));
      } while (SkipToken(u','));
    }
    ReadToken(u')');
    return Node;
  };
  auto ReadBetween = [&](TVODExprTokenPtr Node) {
    NextToken();
    CheckNotWildcard(Left.get());
    Node->AddArgument(std::move(Left));
    // The bounds are read at the additive level so that the AND between them stays unread for
    // ReadKeyword. Reading them with ParseOrExpr would take that AND as the logical operator.
    Node->AddArgument(ParseAdditive(Rest));
    ReadKeyword(u"AND");
    Node->AddArgument(ParseAdditive(Rest));
    return Node;
  };
  auto ReadLike = [&](TVODExprTokenPtr Node) {
    NextToken();
    CheckNotWildcard(Left.get());
    Node->AddArgument(std::move(Left));
    Node->AddArgument(ParseAdditive(Rest));
    // The escape character is an optional argument 2, so a LIKE node has two or three arguments
    // and the count tells whether ESCAPE was written.
    if (SkipKeyword(u"ESCAPE")) Node->AddArgument(ParsePrimary(Rest));
    return Node;
  };
  auto ReadContains = [&](bool Negated) {
    if (!Options.Has(poAllowContains)) Refuse(u"CONTAINS and DOES NOT CONTAIN operators not allowed");
    // The operator is set further down, because ANY comes after the keywords and decides between
    // two operators: DOES NOT CONTAIN ANY gives toNOTCONTAINSANY.
    TVODExprTokenPtr Node = NewPredicate(toNONE);
    NextToken();
    if (Negated) {
      ReadKeyword(u"NOT");
      ReadKeyword(u"CONTAIN");
    }
    const bool Any = SkipKeyword(u"ANY");
    Node->TokenOperator = Negated ? (Any ? toNOTCONTAINSANY : toNOTCONTAINS) : (Any ? toCONTAINSANY : toCONTAINS);
    CheckNotWildcard(Left.get());
    Node->AddArgument(std::move(Left));
    Node->AddArgument(ParsePrimary(Rest));
    return Node;
  };

  if (IsKeyword(u"BETWEEN")) return ReadBetween(NewPredicate(toBETWEEN));
  if (IsKeyword(u"LIKE")) return ReadLike(NewPredicate(toLIKE));
  if (IsKeyword(u"IN")) return ReadIn(NewPredicate(toIN));
  if (IsKeyword(u"NOT")) {
    // With poCheckForNotNull the words NOT NULL belong to the caller. The peek leaves NOT as the
    // current token, so A NOT NULL returns A with both words unread.
    if (Options.Has(poCheckForNotNull) && PeekKeyword(u"NULL")) return Left;
    NextToken();
    if (IsKeyword(u"BETWEEN")) return ReadBetween(NewPredicate(toNOTBETWEEN));
    if (IsKeyword(u"LIKE")) return ReadLike(NewPredicate(toNOTLIKE));
    if (IsKeyword(u"IN")) return ReadIn(NewPredicate(toNOTIN));
    ExpectedItem(u"BETWEEN, LIKE, IN");
  }
  if (IsKeyword(u"IS")) {
    // Starts as toISNULL and is switched when NOT follows. Both spellings carry an explicit NULL
    // constant as argument 1, which gives the node two arguments.
    TVODExprTokenPtr Node = NewPredicate(toISNULL);
    NextToken();
    if (SkipKeyword(u"NOT")) {
      Node->TokenOperator = toISNOTNULL;
      // CheckKeyword tests the word without moving on; the NextToken below then passes NULL for
      // both the IS NULL and the IS NOT NULL path.
      CheckKeyword(u"NULL");
    } else if (!IsKeyword(u"NULL")) {
      ExpectedItem(u"NULL, NOT");
    }
    TVODExprTokenPtr Null = NewConstant(0, u"NULL");
    NextToken();
    CheckNotWildcard(Left.get());
    Node->AddArgument(std::move(Left));
    Node->AddArgument(std::move(Null));
    return Node;
  }
  if (IsKeyword(u"CONTAINS")) return ReadContains(false);
  if (IsKeyword(u"DOES")) return ReadContains(true);
  return Left;
}

// Left-associative addition, subtraction and concatenation: 10 - 4 - 3 becomes (10 - 4) - 3, which
// is 3 and not 9. The loop ends at the first token that is none of these operators.
TVODExprTokenPtr TVODExprParser::ParseAdditive(TVODParseOptions Options) {
  TVODExprTokenPtr Left = ParseMultiplicative(Options);
  for (;;) {
    TVODTokenOperator Op = toNONE;
    if (IsToken(u'+')) {
      Op = toADD;
    } else if (IsToken(u'-')) {
      Op = toSUB;
    } else if (IsToken(u'|')) {
      // Concatenation written || shares toADD with numeric addition, so the operator alone does
      // not tell them apart.
      Op = toADD;
    } else {
      return Left;
    }
    CheckNotWildcard(Left.get());
    TVODExprTokenPtr Node = NewToken(ttBINARY, Op);
    // The node starts with the type of its left operand, which has to be read before Left is moved
    // into the node below.
    Node->SetDataType(Left->DataType());
    // The bar arrives as two tokens. The first is passed and the second checked, so a single | is
    // not accepted as an operator.
    if (IsToken(u'|')) {
      NextToken();
      CheckToken(u'|');
    }
    NextToken();
    Node->SetLeftToken(std::move(Left));
    Node->SetRightToken(ParseMultiplicative(Options - poAllowAllColumns));
    Left = std::move(Node);
  }
}

// Binds tighter than ParseAdditive, so 2 + 3 * 4 groups as 2 + (3 * 4). A * seen here follows an
// operand and therefore means multiplication; the wildcard meaning is handled in ParsePrimary,
// where an operand is expected.
TVODExprTokenPtr TVODExprParser::ParseMultiplicative(TVODParseOptions Options) {
  TVODExprTokenPtr Left = ParseSigned(Options);
  for (;;) {
    TVODTokenOperator Op = toNONE;
    if (IsToken(u'*')) {
      Op = toMUL;
    } else if (IsToken(u'/')) {
      Op = toDIV;
    } else if (IsKeyword(u"MOD")) {
      Op = toMOD;
    } else {
      return Left;
    }
    CheckNotWildcard(Left.get());
    TVODExprTokenPtr Node = NewToken(ttBINARY, Op);
    Node->SetDataType(Left->DataType());
    NextToken();
    Node->SetLeftToken(std::move(Left));
    Node->SetRightToken(ParseSigned(Options - poAllowAllColumns));
    Left = std::move(Node);
  }
}

TVODExprTokenPtr TVODExprParser::ParseSigned(TVODParseOptions Options) {
  // A leading plus leaves no node in the tree. It still drops the wildcard permission, so +* is
  // refused.
  if (SkipToken(u'+')) return ParsePrimary(Options - poAllowAllColumns);
  if (!IsToken(u'-')) return ParsePrimary(Options);
  // Only one sign is read, because the operand is a primary: a second minus needs parentheses, as
  // in -(-5). There the inner constant is marked with Parentheses, so the outer sign becomes a
  // negation node.
  TVODExprTokenPtr Negate = NewToken(ttUNARY, toNEGATE);
  NextToken();
  TVODExprTokenPtr Operand = ParsePrimary(Options - poAllowAllColumns);
  // The sign joins a plain number's text, so -5 stays one constant. Other
  // constants (texts, dates, a parenthesised number) keep a negation node:
  // a sign glued onto them would change what they say.
  if (Operand->TokenType == ttCONST && IsNumericType(Operand->DataType()) && !Operand->Parentheses) {
    Operand->TokenConstant = u"-" + Operand->TokenConstant;
    return Operand;
  }
  Negate->SetDataType(Operand->DataType());
  Negate->SetLeftToken(std::move(Operand));
  return Negate;
}

// ---------------------------------------------------------------------------
// Primaries

TVODExprTokenPtr TVODExprParser::NewConstant(int32_t DataType, std::u16string Text) const {
  TVODExprTokenPtr Node = NewToken(ttCONST);
  Node->SetDataType(DataType);
  Node->TokenConstant = std::move(Text);
  return Node;
}

// Makes a constant from the current token's text and passes the token. Despite its name it serves
// booleans, NULL, numbers and dates as well; the caller supplies the type and must already have
// checked the text.
TVODExprTokenPtr TVODExprParser::ParseStringConstant(int32_t DataType) {
  TVODExprTokenPtr Node = NewConstant(DataType, GetTokenText());
  NextToken();
  return Node;
}

// Reads one operand, choosing by the kind of the current token. The function returns nothing after
// the switch, so it relies on ExpectedItem not coming back. The order of the tests in the
// identifier case matters: literal words and queries come before functions, functions before
// user-defined functions, and a column reference is what remains.
TVODExprTokenPtr TVODExprParser::ParsePrimary(TVODParseOptions Options) {
  switch (Token()) {
    case tkIdentifier: {
      if (IsKeyword(u"TRUE") || IsKeyword(u"FALSE")) return ParseStringConstant(kTypeBoolean);
      if (IsKeyword(u"NULL")) return ParseStringConstant(0);
      struct DatedLiteral {
        std::u16string_view Word;
        int32_t Type;
        std::u16string_view Item;
      };
      static constexpr DatedLiteral kDated[] = {{u"DATE", kTypeDate, u"date constant"},
                                                {u"TIME", kTypeTime, u"time constant"},
                                                {u"TIMESTAMP", kTypeTimeStamp, u"timestamp constant"}};
      // DATE, TIME and TIMESTAMP introduce a literal here and must be followed by a string. Since
      // this comes before the column case, an unquoted column with one of these names is not
      // reachable; it has to be quoted.
      for (const DatedLiteral& D : kDated) {
        if (!IsKeyword(D.Word)) continue;
        NextToken();
        if (!IsString()) ExpectedItem(D.Item);
        return ParseStringConstant(D.Type);
      }
      if (IsKeyword(u"INTERVAL")) {
        NextToken();
        if (!IsString()) ExpectedItem(u"interval constant");
        // The text is read before its type is known, as the qualifier comes after it: INTERVAL '5'
        // DAY creates the constant with type 0 and then takes type and subtype from DAY.
        TVODExprTokenPtr Node = NewConstant(0, GetTokenText());
        NextToken();
        int32_t Type = 0;
        int32_t Sub = 0;
        if (!ParseIntervalQualifier(Type, Sub)) ExpectedItem(u"YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND");
        Node->SetDataType(Type);
        Node->SetSubType(Sub);
        return Node;
      }
      if (IsKeyword(u"SELECT") || IsKeyword(u"TABLE")) {
        if (!Options.Has(poAllowQueries)) Refuse(u"query expression not allowed");
        // A nested query may not use INTO. Parameters inside it are governed by
        // poAllowQueryParameters, which switches poAllowParameters on for the query even where the
        // surrounding expression does not allow them.
        TVODParseOptions QueryOptions = Options - poAllowInto;
        if (Options.Has(poAllowQueryParameters)) QueryOptions = QueryOptions + poAllowParameters;
        // The literal is bracketed around ParseQuery, so TokenConstant of the query node holds
        // what EndLiteral returns for that stretch of text.
        StartLiteral();
        TVODExprTokenPtr Query = ParseQuery(QueryOptions);
        Query->TokenConstant = EndLiteral();
        return Query;
      }
      const TVODTokenOperator Op = LookupFunction();
      if (Op != toNONE) return ParseFunction(Op, Options);
      // An unknown word counts as a user-defined function only when a parenthesis follows
      // directly; otherwise it is a column.
      if (PeekToken(u'(')) return ParseUDFRef(Options);
      return ParseColumnRef(Options);
    }
    case tkQuotedIdentifier:
      // A quoted name skips the tests for literal words, queries and functions, so "NULL" in
      // double quotes is read as a column.
      return ParseColumnRef(Options);
    case tkString: {
      TVODExprTokenPtr Node = ParseStringConstant(kTypeChar);
      Node->SetLength(static_cast<int32_t>(Node->TokenConstant.size()));
      return Node;
    }
    case tkCharCode: {
      char16_t Ch = 0;
      // TryCharCodeToChar both validates and fills Ch, so Ch is set by the time the constant is
      // built. The constant is a one-character text, stored no differently from a string literal
      // of length 1.
      if (!IsCharCodeText(GetTokenText()) || !TryCharCodeToChar(GetTokenText(), Ch)) ExpectedItem(u"character constant");
      TVODExprTokenPtr Node = NewConstant(kTypeChar, std::u16string(1, Ch));
      Node->SetLength(1);
      NextToken();
      return Node;
    }
    case tkInteger: {
      const std::u16string Text = GetTokenText();
      int32_t Type = 0;
      // The checks run from the narrowest type to the widest, and the first that accepts the
      // digits wins. Reordering them would type small numbers as large ones, which in turn changes
      // the type that additive and multiplicative nodes take from their left operand.
      if (IsIntegerText(Text, true)) {
        Type = kTypeInteger;
      } else if (IsInt64Text(Text)) {
        Type = kTypeBigInt;
      } else if (IsDoubleText(Text)) {
        Type = kTypeFloat;
      } else {
        ExpectedItem(u"numeric constant");
      }
      return ParseStringConstant(Type);
    }
    case tkNumber:
      if (!IsDoubleText(GetTokenText())) ExpectedItem(u"numeric constant");
      return ParseStringConstant(kTypeFloat);
    case tkBinary: {
      TVODExprTokenPtr Node = ParseStringConstant(kTypeByte);
      // Binary text has two digits for each byte, so eight digits give a length of 4.
      Node->SetLength(static_cast<int32_t>(Node->TokenConstant.size() / 2));
      return Node;
    }
    case u'(':
      return ParseParenthesised(Options);
    case u'*': {
      if (!Options.Has(poAllowAllColumns)) Refuse(u"columns wildcard (*) not allowed");
      TVODExprTokenPtr Node = NewToken(ttCOLUMNREF);
      Node->Name.assign(1, u'*');  // not = u"*": GCC 12 warns falsely (-Wrestrict)
      // Two argument slots, matching the index and COLLATE slots ParseColumnRef creates, so code
      // that looks at them by position can treat a star like any other column.
      Node->SetNumArguments(2);
      NextToken();
      return Node;
    }
    case u'?': {
      if (!Options.Has(poAllowParameters)) Refuse(u"dynamic parameter references not allowed");
      TVODExprTokenPtr Node = NewToken(ttDYNPARAMREF);
      NextToken();
      return Node;
    }
    default:
      ExpectedItem(u"expression");
  }
}

// Handles grouping, row values and interval subtraction. A single expression comes back as itself
// with Parentheses set, with no extra node; a comma turns the content into a ttROWVALUE.
TVODExprTokenPtr TVODExprParser::ParseParenthesised(TVODParseOptions Options) {
  NextToken();
  TVODParseOptions Inner = Options - poAllowAllColumns - poForceRowValues;
  // The permission for a nested row value survives only when another parenthesis follows at once,
  // so ((1, 2)) can still yield a row.
  if (!IsToken(u'(')) Inner = Inner - poAllowRowValues;
  TVODExprTokenPtr First = ParseOrExpr(Inner);
  First->Parentheses = true;
  TVODExprTokenPtr Result;
  // With poForceRowValues even one value becomes a row, so (5) gives a ttROWVALUE with one
  // argument. That still requires poAllowRowValues.
  if (IsToken(u',') || Options.Has(poForceRowValues)) {
    if (!Options.Has(poAllowRowValues)) Refuse(u"row values not allowed");
    TVODExprTokenPtr Row = NewToken(ttROWVALUE);
    // The opening parenthesis has already been passed, so the row takes its position from its
    // first member. The Parentheses mark set above is cleared again because the parentheses belong
    // to the row.
    Row->AssignPos(*First);
    First->Parentheses = false;
    Row->AddArgument(std::move(First));
    while (SkipToken(u',')) {
      Row->AddArgument(ParseOrExpr(Options - poAllowAllColumns - poAllowRowValues - poForceRowValues));
    }
    Result = std::move(Row);
  } else {
    Result = std::move(First);
  }
  ReadToken(u')');
  // A parenthesised subtraction may be followed by an interval qualifier that sets its result
  // type: (A - B) DAY becomes toSUBINTERVAL with a day-time interval type. Without a qualifier
  // nothing is consumed and the node stays a plain toSUB.
  if (Result->TokenType == ttBINARY && Result->TokenOperator == toSUB) {
    int32_t Type = 0;
    int32_t Sub = 0;
    if (ParseIntervalQualifier(Type, Sub)) {
      Result->TokenOperator = toSUBINTERVAL;
      Result->SetDataType(Type);
      Result->SetSubType(Sub);
    }
  }
  return Result;
}

// Reads a unit such as DAY or a range such as YEAR TO MONTH. When the current token is no unit, it
// returns false with no token consumed and both outputs unchanged, which lets ParseParenthesised
// use it as a test. A unit followed by TO and a wrong word is an error and not a false result.
bool TVODExprParser::ParseIntervalQualifier(int32_t& DataType, int32_t& SubType) {
  if (IsKeyword(u"YEAR")) {
    NextToken();
    DataType = kTypeYearMonthInterval;
    SubType = kIntervalYear;
    if (SkipKeyword(u"TO")) {
      ReadKeyword(u"MONTH");
      SubType = kIntervalYearToMonth;
    }
    return true;
  }
  if (IsKeyword(u"MONTH")) {
    NextToken();
    DataType = kTypeYearMonthInterval;
    SubType = kIntervalMonth;
    return true;
  }
  struct Part {
    std::u16string_view Word;
    int32_t Bit;
    // The units allowed after TO, as text for the error message. It is empty for the smallest
    // unit, which ends the parse without looking for TO.
    std::u16string_view Following;
  };
  // Must stay ordered from the largest unit to the smallest, because the loop below collects the
  // bits of every unit it passes.
  static constexpr Part kParts[] = {{u"DAY", kIntervalDay, u"HOUR, MINUTE, SECOND, MSECOND"},
                                    {u"HOUR", kIntervalHour, u"MINUTE, SECOND, MSECOND"},
                                    {u"MINUTE", kIntervalMinute, u"SECOND, MSECOND"},
                                    {u"SECOND", kIntervalSecond, u"MSECOND"},
                                    {u"MSECOND", kIntervalMSecond, {}}};
  for (size_t I = 0; I < std::size(kParts); ++I) {
    if (!IsKeyword(kParts[I].Word)) continue;
    NextToken();
    DataType = kTypeDayTimeInterval;
    SubType = kParts[I].Bit;
    if (kParts[I].Following.empty() || !SkipKeyword(u"TO")) return true;
    // Sets the bits of the whole range, not just its ends. DAY TO MINUTE starts with the DAY bit,
    // adds HOUR without a match, then adds MINUTE and matches, leaving three bits set. A unit
    // before the first one is never tried, so HOUR TO DAY is an error.
    for (size_t J = I + 1; J < std::size(kParts); ++J) {
      SubType |= kParts[J].Bit;
      if (SkipKeyword(kParts[J].Word)) return true;
    }
    ExpectedItem(kParts[I].Following);
  }
  return false;
}

// The arguments are positional: 0 is the bracketed index, 1 the COLLATE clause, and 2 the
// direction when poAllowDirection is set. Parts that were not written get a null argument so that
// the later ones keep their place.
TVODExprTokenPtr TVODExprParser::ParseColumnRef(TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttCOLUMNREF);
  Node->Name = GetTokenText();
  NextToken();
  bool Star = false;
  if (IsToken(u'.')) {
    if (Options.Has(poAllowTableQualifier)) {
      // The name read first turns out to be the qualifier. It is kept in SourceName only under
      // poAllowTableQualifier; when just FExpr permits a qualifier it is accepted but not stored,
      // as Name is overwritten with the column.
      Node->SourceName = Node->Name;
    } else if (FExpr == nullptr || !FExpr->AllowTableQualifier()) {
      Refuse(u"table qualifier not allowed");
    }
    NextToken();
    if (IsName()) {
      Node->Name = GetTokenText();
      NextToken();
    } else if (IsToken(u'*')) {
      if (!Options.Has(poAllowAllColumns)) Refuse(u"columns wildcard (*) not allowed");
      Node->Name.assign(1, u'*');  // not = u"*": GCC 12 warns falsely (-Wrestrict)
      NextToken();
      if (IsToken(u'[')) Refuse(u"columns wildcard (*) not allowed");
      Star = true;
    } else {
      ExpectedItem(u"column name");
    }
  }
  const TVODParseOptions Inner = Options - poAllowAllColumns;
  // A star takes no index, so it goes straight to the null slot. Wildcards are also barred inside
  // the brackets, through Inner.
  if (!Star && SkipToken(u'[')) {
    TVODExprTokenPtr Index = NewToken(ttCLAUSE);
    Index->AddArgument(ParseAdditive(Inner));
    ReadToken(u']');
    Node->AddArgument(std::move(Index));
  } else {
    Node->AddArgument(nullptr);
  }
  if (!Options.Has(poNoCollationRef) && IsKeyword(u"COLLATE")) {
    TVODExprTokenPtr Collate = NewToken(ttCLAUSE, toCOLLATE);
    NextToken();
    Collate->AddArgument(ParseCollationName());
    Node->AddArgument(std::move(Collate));
  } else {
    Node->AddArgument(nullptr);
  }
  // The slot is added even when no direction is written, so with poAllowDirection a null argument
  // 2 means that neither ASC nor DESC was given.
  if (Options.Has(poAllowDirection)) {
    TVODExprTokenPtr Direction;
    if (IsKeyword(u"ASC") || IsKeyword(u"ASCENDING")) {
      Direction = NewToken(ttCLAUSE, toASC);
    } else if (IsKeyword(u"DESC") || IsKeyword(u"DESCENDING")) {
      Direction = NewToken(ttCLAUSE, toDESC);
    }
    if (Direction) NextToken();
    Node->AddArgument(std::move(Direction));
  }
  return Node;
}

// Falls back to a column reference when no parenthesis follows, so it can be called on any name.
// An empty argument list is accepted and gives a node without arguments.
TVODExprTokenPtr TVODExprParser::ParseUDFRef(TVODParseOptions Options) {
  if (!PeekToken(u'(')) return ParseColumnRef(Options);
  if (Options.Has(poNoUDFs)) Refuse(u"user-defined function references not allowed");
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, toUDF);
  Node->Name = GetTokenText();
  NextToken();
  ReadToken(u'(');
  if (!IsToken(u')')) {
    do {
      Node->AddArgument(ParseOrExpr(Options - poAllowAllColumns));
    } while (SkipToken(u','));
  }
  ReadToken(u')');
  return Node;
}

// Unlike a function reference, a procedure may be written without parentheses; P and P() produce
// the same node with no arguments.
TVODExprTokenPtr TVODExprParser::ParseProcRef(TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttPROCREF);
  Node->Name = GetTokenText();
  NextToken();
  if (SkipToken(u'(')) {
    if (!IsToken(u')')) {
      do {
        Node->AddArgument(ParseOrExpr(Options - poAllowAllColumns));
      } while (SkipToken(u','));
    }
    ReadToken(u')');
  }
  return Node;
}

TVODExprTokenPtr TVODExprParser::ParseCollationName() {
  if (!IsName()) ExpectedItem(u"collation name");
  TVODExprTokenPtr Node = NewToken(ttCOLLATIONREF);
  Node->Name = GetTokenText();
  NextToken();
  return Node;
}

// Describes the type on the caller's token: data type and subtype, the first word as written in
// TokenConstant, and the length, precision or collation as arguments. For CHARACTER VARYING(20)
// TokenConstant is CHARACTER, the subtype is kSubTypeVariable and argument 0 is the constant 20.
// The parameter hides the parser's own Token() inside this method.
void TVODExprParser::ParseDataType(TVODExprToken& Token, TVODParseOptions /*Options*/, TVODTypeUse Use) {
  Token.TokenConstant = GetTokenText();
  auto SetType = [&Token](int32_t Type, int32_t Sub) {
    Token.SetDataType(Type);
    Token.SetSubType(Sub);
  };
  // [0] the written length, or the default of a fixed type; [1] COLLATE.
  auto ReadLength = [&](bool Fixed) {
    if (SkipToken(u'(')) {
      Token.AddArgument(ParsePrimary(TVODParseOptions{}));
      // Records that a length was written. It distinguishes CHAR(1) from a bare CHAR, as both end
      // up with the constant 1 in argument 0.
      Token.Parentheses = true;
      ReadToken(u')');
    } else if (Fixed) {
      TVODExprTokenPtr One = NewConstant(kTypeInteger, u"1");
      Token.AddArgument(std::move(One));
    } else if (Use == TVODTypeUse::ColumnDefinition) {
      ExpectedItem(u"(");
    } else {
      Token.AddArgument(nullptr);
    }
  };
  auto ReadCollation = [&]() {
    if (SkipKeyword(u"COLLATE")) {
      Token.AddArgument(ParseCollationName());
    } else {
      Token.AddArgument(nullptr);
    }
  };
  auto ReadPrecision = [&](bool AlwaysTwoSlots) {
    if (SkipToken(u'(')) {
      Token.AddArgument(ParsePrimary(TVODParseOptions{}));
      if (SkipToken(u',')) Token.AddArgument(ParsePrimary(TVODParseOptions{}));
      ReadToken(u')');
    }
    // DECIMAL ends up with two slots, precision and scale, however many were written. FLOAT keeps
    // only the arguments that were given.
    if (AlwaysTwoSlots) Token.SetNumArguments(2);
  };

  if (IsKeyword(u"BOOLEAN") || IsKeyword(u"BOOL")) {
    NextToken();
    SetType(kTypeBoolean, 0);
  } else if (IsKeyword(u"SMALLINT")) {
    NextToken();
    SetType(kTypeSmallInt, 0);
  } else if (IsKeyword(u"INTEGER") || IsKeyword(u"INT")) {
    NextToken();
    SetType(kTypeInteger, 0);
  } else if (IsKeyword(u"BIGINT")) {
    NextToken();
    SetType(kTypeBigInt, 0);
  } else if (IsKeyword(u"DECIMAL") || IsKeyword(u"NUMERIC")) {
    NextToken();
    SetType(kTypeDecimal, 0);
    ReadPrecision(true);
  } else if (IsKeyword(u"FLOAT")) {
    NextToken();
    SetType(kTypeFloat, 0);
    ReadPrecision(false);
  } else if (IsKeyword(u"DOUBLE")) {
    NextToken();
    ReadKeyword(u"PRECISION");
    SetType(kTypeFloat, 0);
  } else if (IsKeyword(u"CHARACTER") || IsKeyword(u"CHAR")) {
    const bool Character = IsKeyword(u"CHARACTER");
    NextToken();
    // Only the full word CHARACTER may begin CHARACTER LARGE OBJECT; after CHAR the word LARGE is
    // not looked for.
    if (Character && SkipKeyword(u"LARGE")) {
      ReadKeyword(u"OBJECT");
      SetType(kTypeLob, kSubTypeCLOB);
      Token.AddArgument(nullptr);
      ReadCollation();
      return;
    }
    const bool Varying = SkipKeyword(u"VARYING");
    SetType(kTypeChar, Varying ? kSubTypeVariable : kSubTypeFixed);
    ReadLength(!Varying);
    ReadCollation();
  } else if (IsKeyword(u"VARCHAR")) {
    NextToken();
    SetType(kTypeChar, kSubTypeVariable);
    ReadLength(false);
    ReadCollation();
  } else if (IsKeyword(u"CLOB")) {
    NextToken();
    SetType(kTypeLob, kSubTypeCLOB);
    // CLOB and GUID take no length, but the null keeps COLLATE in argument 1, where the other text
    // types have it.
    Token.AddArgument(nullptr);
    ReadCollation();
  } else if (IsKeyword(u"GUID")) {
    NextToken();
    SetType(kTypeChar, kSubTypeGUID);
    Token.AddArgument(nullptr);
    ReadCollation();
  } else if (IsKeyword(u"BYTE")) {
    NextToken();
    const bool Varying = SkipKeyword(u"VARYING");
    SetType(kTypeByte, Varying ? kSubTypeVariable : kSubTypeFixed);
    ReadLength(!Varying);
  } else if (IsKeyword(u"VARBYTE")) {
    NextToken();
    SetType(kTypeByte, kSubTypeVariable);
    ReadLength(false);
  } else if (IsKeyword(u"BINARY")) {
    NextToken();
    ReadKeyword(u"LARGE");
    ReadKeyword(u"OBJECT");
    SetType(kTypeLob, kSubTypeBLOB);
  } else if (IsKeyword(u"BLOB")) {
    NextToken();
    SetType(kTypeLob, kSubTypeBLOB);
  } else if (IsKeyword(u"DATE")) {
    NextToken();
    SetType(kTypeDate, 0);
  } else if (IsKeyword(u"TIME")) {
    NextToken();
    SetType(kTypeTime, 0);
  } else if (IsKeyword(u"TIMESTAMP")) {
    NextToken();
    SetType(kTypeTimeStamp, 0);
  } else if (IsKeyword(u"INTERVAL")) {
    NextToken();
    int32_t Type = 0;
    int32_t Sub = 0;
    if (!ParseIntervalQualifier(Type, Sub)) ExpectedItem(u"YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND");
    SetType(Type, Sub);
  } else {
    ExpectedItem(u"data type");
  }
}

// ---------------------------------------------------------------------------
// Function forms

TVODExprTokenPtr TVODExprParser::ParseFunction(TVODTokenOperator Op, TVODParseOptions Options) {
  const FunctionForm Form = IsFunctionOp(Op) ? FFunctionsTable[Op - toABORTED] : nullptr;
  if (Form == nullptr) ExpectedItem(u"expression");
  return (this->*Form)(Op, Options);
}

namespace {

// Gives a finished call the types from its kSyntax row; an operator without a row keeps its node
// unchanged. The form passes the operator it was called with, which matters when the node's own
// operator has been changed.
TVODExprTokenPtr TypedCall(TVODExprTokenPtr Node, TVODTokenOperator Op) {
  if (const FunctionSyntax* S = SyntaxOf(Op)) {
    Node->SetDataType(S->DataType);
    if (S->SubType != kSubTypeNone) Node->SetSubType(S->SubType);
  }
  if (Op == toCURVERSION) Node->SetScale(2);
  return Node;
}

}  // namespace

TVODExprTokenPtr TVODExprParser::ParseAggregate(TVODTokenOperator Op, TVODParseOptions Options) {
  if (!Options.Has(poAllowAggregates)) Refuse(u"aggregate functions not allowed");
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  ReadToken(u'(');
  TVODParseOptions ArgOptions = Options - poAllowAllColumns;
  // DISTINCT is recorded as TokenID 1. For MIN and MAX the word is not looked for, so it is left
  // to be read as part of the argument.
  if (Op != toMIN && Op != toMAX && SkipKeyword(u"DISTINCT")) {
    Node->TokenID = 1;
    if (Op == toCOUNT) ArgOptions = Options;
  } else if (Op == toCOUNT) {
    // COUNT(*) is accepted whatever the caller allowed. After DISTINCT the caller's own wildcard
    // permission applies instead, and the other aggregates refuse the star.
    ArgOptions = Options + poAllowAllColumns;
  }
  Node->AddArgument(ParseAdditive(ArgOptions));
  ReadToken(u')');
  return Node;
}

TVODExprTokenPtr TVODExprParser::ParseList(TVODTokenOperator Op, TVODParseOptions Options) {
  if (!Options.Has(poAllowAggregates)) Refuse(u"aggregate functions not allowed");
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  ReadToken(u'(');
  // TokenID is a bit set here: DISTINCT is 1, ORDERED is 2 and both together give 3. They are read
  // in this order, so ORDERED DISTINCT is not recognised as the pair.
  if (SkipKeyword(u"DISTINCT")) Node->TokenID |= 1;
  if (SkipKeyword(u"ORDERED")) Node->TokenID |= 2;
  const TVODParseOptions ArgOptions = Options - poAllowAllColumns;
  Node->AddArgument(ParseAdditive(ArgOptions));
  // The separator text is an optional argument 1, introduced by USING or a comma; without it the
  // node has one argument.
  if (SkipKeyword(u"USING") || SkipToken(u',')) Node->AddArgument(ParseAdditive(ArgOptions));
  ReadToken(u')');
  return Node;
}

namespace {

TVODExprTokenPtr ReadAt(TVODExprParser& P, ArgLevel Level, TVODParseOptions Options) {
  switch (Level) {
    case ArgLevel::Full: return P.ParseOrExpr(Options);
    case ArgLevel::Comparison: return P.ParseComparison(Options);
    case ArgLevel::Additive: return P.ParseAdditive(Options);
    case ArgLevel::Primary: return P.ParsePrimary(Options);
  }
  // Reached only for a value outside the enumeration, since the switch covers all four levels.
  return nullptr;
}

// A separator: the keyword when the form has one, or a comma.
void ReadSeparator(TVODExprParser& P, std::u16string_view Keyword) {
  // Forms without a keyword insist on the comma; the test also keeps SkipKeyword from being asked
  // for an empty word.
  if (Keyword.empty()) {
    P.ReadToken(u',');
    return;
  }
  if (P.SkipKeyword(Keyword) || P.SkipToken(u',')) return;
  P.ExpectedItem(OrComma(Keyword));
}

}  // namespace

TVODExprTokenPtr TVODExprParser::ParseOneArgument(TVODTokenOperator Op, TVODParseOptions Options) {
  const FunctionSyntax* S = SyntaxOf(Op);
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  ReadToken(u'(');
  // A missing row falls back to the additive level. Of the functions bound here CARDINALITY reads
  // at the comparison level, the others at the additive one.
  Node->AddArgument(ReadAt(*this, S ? S->Level : ArgLevel::Additive, Options - poAllowAllColumns));
  ReadToken(u')');
  return TypedCall(std::move(Node), Op);
}

TVODExprTokenPtr TVODExprParser::ParseTwoArguments(TVODTokenOperator Op, TVODParseOptions Options) {
  const FunctionSyntax* S = SyntaxOf(Op);
  const TVODParseOptions ArgOptions = Options - poAllowAllColumns;
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  ReadToken(u'(');
  Node->AddArgument(ReadAt(*this, S->Level, ArgOptions));
  // The separator is a keyword or a comma, so LEFT(A FOR 3) and LEFT(A, 3) produce the same node,
  // and the tree does not keep which was written.
  ReadSeparator(*this, S->Sep1);
  Node->AddArgument(ReadAt(*this, S->Level2, ArgOptions));
  ReadToken(u')');
  return TypedCall(std::move(Node), Op);
}

TVODExprTokenPtr TVODExprParser::ParseThreeArguments(TVODTokenOperator Op, TVODParseOptions Options) {
  const FunctionSyntax* S = SyntaxOf(Op);
  // IF and IFNULL pass their options on unchanged.
  const TVODParseOptions ArgOptions = Op == toREPLACE ? Options - poAllowAllColumns : Options;
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  ReadToken(u'(');
  Node->AddArgument(ReadAt(*this, S->Level, ArgOptions));
  ReadSeparator(*this, S->Sep1);
  Node->AddArgument(ReadAt(*this, S->Level, ArgOptions));
  ReadSeparator(*this, S->Sep2);
  Node->AddArgument(ReadAt(*this, S->Level, ArgOptions));
  ReadToken(u')');
  return TypedCall(std::move(Node), Op);
}

// Serves ROUND, TRUNCATE and QUOTEDSTR, whose second argument may be missing; the argument count
// tells later code whether it was given.
TVODExprTokenPtr TVODExprParser::ParseOptionalSecond(TVODTokenOperator Op, TVODParseOptions Options) {
  const FunctionSyntax* S = SyntaxOf(Op);
  const TVODParseOptions ArgOptions = Options - poAllowAllColumns;
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  ReadToken(u'(');
  Node->AddArgument(ReadAt(*this, S->Level, ArgOptions));
  // For ROUND and TRUNCATE the second argument is a primary, so a compound value needs
  // parentheses: ROUND(A TO (1 + 1)) parses, but without the inner parentheses the + is found
  // where ) is expected.
  if (SkipKeyword(S->Sep1) || SkipToken(u',')) Node->AddArgument(ReadAt(*this, S->Level2, ArgOptions));
  ReadToken(u')');
  return TypedCall(std::move(Node), Op);
}

TVODExprTokenPtr TVODExprParser::ParseNoArguments(TVODTokenOperator Op, TVODParseOptions Options) {
  // The error functions make sense only where exceptions are handled, so they need their own
  // option; the other functions of this form are accepted anywhere.
  if ((Op == toERRORCODE || Op == toERRORMSG) && !Options.Has(poAllowExceptionHandling)) {
    Refuse(u"exception handling statements and functions not allowed");
  }
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  // The empty parentheses are optional, so PI and PI() give the same node.
  if (SkipToken(u'(')) ReadToken(u')');
  return TypedCall(std::move(Node), Op);
}

TVODExprTokenPtr TVODExprParser::ParseSubstring(TVODTokenOperator Op, TVODParseOptions Options) {
  const TVODParseOptions ArgOptions = Options - poAllowAllColumns;
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  ReadToken(u'(');
  Node->AddArgument(ParseAdditive(ArgOptions));
  ReadSeparator(*this, u"FROM");
  Node->AddArgument(ParseAdditive(ArgOptions));
  // The length is an optional argument 2, so SUBSTRING(A FROM 2) has two arguments and SUBSTRING(A
  // FROM 2 FOR 3) has three.
  if (SkipKeyword(u"FOR") || SkipToken(u',')) Node->AddArgument(ParseAdditive(ArgOptions));
  ReadToken(u')');
  return TypedCall(std::move(Node), Op);
}

// Fills the named cast_slot positions: the expression, a ttDATATYPE node for the target, and the
// format slots set by ParseCastFormats. The type is kept on the ttDATATYPE node and is not copied
// to the call itself.
TVODExprTokenPtr TVODExprParser::ParseCast(TVODTokenOperator Op, TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  ReadToken(u'(');
  Node->SetArgument(cast_slot::Expr, ParseOrExpr(Options - poAllowAllColumns));
  ReadSeparator(*this, u"AS");
  TVODExprTokenPtr Type = NewToken(ttDATATYPE);
  ParseDataType(*Type, Options);
  Node->SetArgument(cast_slot::Type, std::move(Type));
  ParseCastFormats(*Node);
  ReadToken(u')');
  return Node;
}

// Sets every format slot, with null for what was not written, so a reader can index them without
// checking the count. The clauses have a fixed order: DATE, TIME, DECIMAL, BOOLEAN. With TIME
// FORMAT written before DATE FORMAT, the DATE clause is not read and the cast fails at its closing
// parenthesis.
void TVODExprParser::ParseCastFormats(TVODExprToken& Cast) {
  const TVODParseOptions None{};
  // DATE FORMAT f
  if (SkipKeyword(u"DATE")) {
    ReadKeyword(u"FORMAT");
    Cast.SetArgument(cast_slot::DateFormat, ParsePrimary(None));
  } else {
    Cast.SetArgument(cast_slot::DateFormat, nullptr);
  }
  // TIME FORMAT f [AM LITERAL a PM LITERAL p]; the AM and PM texts hang
  // on the format value itself.
  if (SkipKeyword(u"TIME")) {
    ReadKeyword(u"FORMAT");
    TVODExprTokenPtr Format = ParsePrimary(None);
    if (SkipKeyword(u"AM")) {
      ReadKeyword(u"LITERAL");
      Format->AddArgument(ParsePrimary(None));
      ReadKeyword(u"PM");
      ReadKeyword(u"LITERAL");
      Format->AddArgument(ParsePrimary(None));
    } else {
      // Two null arguments stand for the missing AM and PM texts, so the format value has both
      // slots either way.
      Format->AddArgument(nullptr);
      Format->AddArgument(nullptr);
    }
    Cast.SetArgument(cast_slot::TimeFormat, std::move(Format));
  } else {
    Cast.SetArgument(cast_slot::TimeFormat, nullptr);
  }
  // DECIMAL CHAR c
  if (SkipKeyword(u"DECIMAL")) {
    ReadKeyword(u"CHAR");
    Cast.SetArgument(cast_slot::DecimalChar, ParsePrimary(None));
  } else {
    Cast.SetArgument(cast_slot::DecimalChar, nullptr);
  }
  // BOOLEAN TRUE LITERAL t FALSE LITERAL f
  if (IsKeyword(u"BOOLEAN")) {
    // The two texts share one clause node, TRUE as argument 0 and FALSE as argument 1; both must
    // be given, in that order.
    TVODExprTokenPtr Texts = NewToken(ttCLAUSE);
    NextToken();
    ReadKeyword(u"TRUE");
    ReadKeyword(u"LITERAL");
    Texts->AddArgument(ParsePrimary(None));
    ReadKeyword(u"FALSE");
    ReadKeyword(u"LITERAL");
    Texts->AddArgument(ParsePrimary(None));
    Cast.SetArgument(cast_slot::BooleanTexts, std::move(Texts));
  } else {
    Cast.SetArgument(cast_slot::BooleanTexts, nullptr);
  }
}

TVODExprTokenPtr TVODExprParser::ParseTrim(TVODTokenOperator Op, TVODParseOptions Options) {
  const TVODParseOptions ArgOptions = Options - poAllowAllColumns;
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  ReadToken(u'(');
  if (SkipKeyword(u"LEADING")) {
    Node->TokenOperator = toTRIMLEADING;
  } else if (SkipKeyword(u"TRAILING")) {
    Node->TokenOperator = toTRIMTRAILING;
  } else if (SkipKeyword(u"BOTH")) {
    Node->TokenOperator = toTRIMBOTH;
  } else {
    ExpectedItem(u"LEADING, TRAILING, BOTH");
  }
  // The characters to trim are argument 0 and the text is argument 1. The first is read as a
  // primary, so anything compound needs parentheses.
  Node->AddArgument(ParsePrimary(ArgOptions));
  ReadSeparator(*this, u"FROM");
  Node->AddArgument(ParseAdditive(ArgOptions));
  ReadToken(u')');
  // Op is still toTRIM although the node now has a more specific operator; the trim rows in
  // kSyntax give the same type, so the result does not depend on which is used.
  return TypedCall(std::move(Node), Op);
}

TVODExprTokenPtr TVODExprParser::ParseTrimShort(TVODTokenOperator Op, TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  // Supplies a blank as argument 0, giving the same layout as the long form: a leading trim of A
  // written short equals TRIM(LEADING ' ' FROM A), so later stages need only one case.
  TVODExprTokenPtr Blank = NewConstant(kTypeChar, u" ");
  Blank->SetLength(1);
  Node->AddArgument(std::move(Blank));
  NextToken();
  ReadToken(u'(');
  Node->AddArgument(ParseAdditive(Options - poAllowAllColumns));
  ReadToken(u')');
  return TypedCall(std::move(Node), Op);
}

TVODExprTokenPtr TVODExprParser::ParseExtract(TVODTokenOperator Op, TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  ReadToken(u'(');
  bool Found = false;
  for (const ExtractPart& Part : kExtractParts) {
    if (IsKeyword(Part.Word)) {
      Node->TokenOperator = Part.Op;
      Found = true;
      break;
    }
  }
  if (!Found) ExpectedItem(u"YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, MSECOND");
  NextToken();
  ReadSeparator(*this, u"FROM");
  Node->AddArgument(ParseAdditive(Options - poAllowAllColumns));
  ReadToken(u')');
  // The lookup has to use Op, which is still toEXTRACT. The node's operator is by now one such as
  // toEXTRACTYEAR, which has no row in kSyntax and would leave the call without its integer type.
  return TypedCall(std::move(Node), Op);
}

TVODExprTokenPtr TVODExprParser::ParseRand(TVODTokenOperator Op, TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  if (SkipToken(u'(')) {
    // RANGE is an optional word that leaves no trace, so RAND(RANGE 10) and RAND(10) are the same.
    // RAND and RAND() both have no argument.
    SkipKeyword(u"RANGE");
    if (!IsToken(u')')) Node->AddArgument(ParseAdditive(Options - poAllowAllColumns));
    ReadToken(u')');
  }
  return TypedCall(std::move(Node), Op);
}

TVODExprTokenPtr TVODExprParser::ParseIntransaction(TVODTokenOperator Op, TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  // The parentheses are optional, but once opened they must contain an argument.
  if (SkipToken(u'(')) {
    Node->AddArgument(ParseAdditive(Options - poAllowAllColumns));
    ReadToken(u')');
  }
  return TypedCall(std::move(Node), Op);
}

TVODExprTokenPtr TVODExprParser::ParseCoalesce(TVODTokenOperator Op, TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  ReadToken(u'(');
  // At least one argument is required, and there is no upper limit. The call is returned without a
  // type from the table.
  do {
    Node->AddArgument(ParseOrExpr(Options - poAllowAllColumns));
  } while (SkipToken(u','));
  ReadToken(u')');
  return Node;
}

TVODExprTokenPtr TVODExprParser::ParseExists(TVODTokenOperator Op, TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  ReadToken(u'(');
  // Read as a primary so that the SELECT inside the parentheses reaches the query branch of
  // ParsePrimary, which still requires poAllowQueries.
  Node->AddArgument(ParsePrimary(Options - poAllowAllColumns));
  ReadToken(u')');
  return TypedCall(std::move(Node), Op);
}

// Builds two parallel lists: argument 0 holds the conditions and argument 1 the results, with
// entry N of one belonging to entry N of the other. Both forms of CASE end up in this shape, so
// CASE A WHEN 1 THEN 'X' END gives the conditions A = 1 and TRUE and the results 'X' and NULL.
TVODExprTokenPtr TVODExprParser::ParseCase(TVODTokenOperator Op, TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  TVODExprTokenPtr Conditions = NewToken(ttFUNCREF, toCASEOPTION);
  TVODExprTokenPtr Results = NewToken(ttFUNCREF, toCASERESULT);
  TVODExprTokenPtr Value;
  const TVODParseOptions ArgOptions = Options - poAllowAllColumns;
  // Anything other than WHEN after CASE is the value that the branches are compared with. The
  // check below then ensures that at least one branch follows.
  if (!IsKeyword(u"WHEN")) Value = ParseOrExpr(ArgOptions);
  CheckKeyword(u"WHEN");
  while (IsKeyword(u"WHEN")) {
    TVODExprTokenPtr Equal;
    if (Value) {
      Equal = NewToken(ttBINARY, toEQ);
      Equal->SetDataType(kTypeBoolean);
    }
    NextToken();
    TVODExprTokenPtr Condition = ParseOrExpr(ArgOptions);
    if (Value) {
      // Each branch needs its own copy of the value, because a node owns its operands and the
      // value is used again for the next WHEN.
      Equal->SetLeftToken(TVODExprToken::Duplicate(Value.get()));
      Equal->SetRightToken(std::move(Condition));
      Condition = std::move(Equal);
    }
    Conditions->AddArgument(std::move(Condition));
    ReadKeyword(u"THEN");
    Results->AddArgument(ParseOrExpr(ArgOptions));
  }
  // The ELSE branch is stored as a last condition that is constantly TRUE, marked toDEFAULT to
  // tell it from a TRUE the user wrote. It is added with or without ELSE, in step with the result
  // below, which keeps the two lists equally long.
  TVODExprTokenPtr Default = NewConstant(kTypeBoolean, u"TRUE");
  Default->TokenOperator = toDEFAULT;
  Conditions->AddArgument(std::move(Default));
  if (SkipKeyword(u"ELSE")) {
    Results->AddArgument(ParseOrExpr(ArgOptions));
  } else {
    Results->AddArgument(NewConstant(0, u"NULL"));
  }
  ReadKeyword(u"END");
  Node->AddArgument(std::move(Conditions));
  Node->AddArgument(std::move(Results));
  return Node;
}

TVODExprTokenPtr TVODExprParser::ParseCursorFunction(TVODTokenOperator Op, TVODParseOptions Options) {
  // These two functions refer to a statement, the others of this form to a cursor. The distinction
  // selects both the reference node type and the wording of the error.
  const bool Statement = Op == toROWSAFFECTED || Op == toSTMTRESULT;
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  ReadToken(u'(');
  if (!IsName()) ExpectedItem(Statement ? u"statement name" : u"cursor name");
  TVODExprTokenPtr Ref = NewToken(Statement ? ttSTATEMENTREF : ttCURSORREF);
  Ref->Name = GetTokenText();
  NextToken();
  Node->AddArgument(std::move(Ref));
  // COLNAME alone takes a second argument, the column, separated by a comma with no keyword
  // alternative.
  if (Op == toCOLNAME) {
    ReadToken(u',');
    Node->AddArgument(ParseAdditive(Options - poAllowAllColumns));
  }
  ReadToken(u')');
  return TypedCall(std::move(Node), Op);
}

TVODExprTokenPtr TVODExprParser::ParseCurrentDateTime(TVODTokenOperator Op, TVODParseOptions /*Options*/) {
  TVODExprTokenPtr Node = NewToken(ttFUNCREF, Op);
  NextToken();
  if (SkipToken(u'(')) {
    // UTC is a bare word in the source but is kept as a text constant in argument 0. Without it
    // the node has no arguments, whether or not empty parentheses were written.
    if (IsKeyword(u"UTC")) {
      TVODExprTokenPtr Utc = NewConstant(kTypeChar, u"UTC");
      Utc->SetLength(3);
      Node->AddArgument(std::move(Utc));
      NextToken();
    }
    ReadToken(u')');
  }
  return TypedCall(std::move(Node), Op);
}
