/*
 * Turns a token tree back into SQL text, from a single literal up to a whole query. BuildExpr
 * picks a builder by token type, the builders call BuildExpr again for their operands, and
 * BuildQuery lays out the clauses; the text comes out in call order through Append. The lookup
 * functions at the top map operators to keywords and return an empty view for an operator they
 * don't list. Layout and plan output depend on shared builder state (IncludeLineBreaks,
 * IndentationLevel, IncludePlan), so a builder that changes a flag for a subtree has to put it
 * back, while IndentationLevel, once set to -1, stays there.
 */
#include "engine/sql/sql_builder.h"

#include "engine/foundation/data_types.h"
#include "engine/foundation/value_text.h"
#include "engine/foundation/vod_value.h"
#include "engine/sql/expr_optimizer.h"
#include "engine/sql/sql_vocabulary.h"

namespace {

// Several operators share one word: the EXTRACT and TRIM variants differ only in the arguments
// BuildFunction writes after it. toUDF has no entry here because BuildFunction takes that name
// from the token.
std::u16string_view FunctionName(TVODTokenOperator Op) {
  switch (Op) {
    case toABORTED: return u"ABORTED";
    case toABS: return u"ABS";
    case toACOS: return u"ACOS";
    case toASIN: return u"ASIN";
    case toATAN: return u"ATAN";
    case toATAN2: return u"ATAN2";
    case toAVG: return u"AVG";
    case toBOF: return u"BOF";
    case toCARDINALITY: return u"CARDINALITY";
    case toCAST: return u"CAST";
    case toCEILING: return u"CEILING";
    case toCOALESCE: return u"COALESCE";
    case toCOLCOUNT: return u"COLUMNCOUNT";
    case toCOLNAME: return u"COLUMNNAME";
    case toCONCAT: return u"CONCAT";
    case toCOS: return u"COS";
    case toCOT: return u"COT";
    case toCOUNT: return u"COUNT";
    case toCURCOMPUTER: return u"CURRENT_COMPUTER";
    case toCURDATABASE: return u"CURRENT_DATABASE";
    case toCURDATE: return u"CURRENT_DATE";
    case toCURGUID: return u"CURRENT_GUID";
    case toCURTIME: return u"CURRENT_TIME";
    case toCURTIMESTAMP: return u"CURRENT_TIMESTAMP";
    case toCURUSER: return u"CURRENT_USER";
    case toCURVERSION: return u"CURRENT_VERSION";
    case toDEGREES: return u"DEGREES";
    case toEOF: return u"EOF";
    case toERRORCODE: return u"ERRORCODE";
    case toERRORMSG: return u"ERRORMSG";
    case toEXISTS: return u"EXISTS";
    case toEXP: return u"EXP";
    case toEXTRACT:
    case toEXTRACTDAY:
    case toEXTRACTDAYOFWEEK:
    case toEXTRACTDAYOFYEAR:
    case toEXTRACTHOUR:
    case toEXTRACTMINUTE:
    case toEXTRACTMONTH:
    case toEXTRACTMSECOND:
    case toEXTRACTSECOND:
    case toEXTRACTWEEK:
    case toEXTRACTYEAR: return u"EXTRACT";
    case toFLOOR: return u"FLOOR";
    case toICASE: return u"CASE";
    case toIFNULL: return u"IFNULL";
    case toIIF: return u"IF";
    case toINTRANS: return u"INTRANSACTION";
    case toLASTIDENTITY: return u"LASTIDENTITY";
    case toLEFT: return u"LEFT";
    case toLENGTH: return u"LENGTH";
    case toLIST: return u"LIST";
    case toLOADINGUPDATES: return u"LOADINGUPDATES";
    case toLOG: return u"LOG";
    case toLOG10: return u"LOG10";
    case toLOWER: return u"LOWER";
    case toMAX: return u"MAX";
    case toMIN: return u"MIN";
    case toNULLIF: return u"NULLIF";
    case toOCCURS: return u"OCCURS";
    case toOPERATION: return u"OPERATION";
    case toPI: return u"PI";
    case toPOS: return u"POS";
    case toPOWER: return u"POWER";
    case toQUOTEDSTR: return u"QUOTEDSTR";
    case toRADIANS: return u"RADIANS";
    case toRAND: return u"RAND";
    case toREPEATSTR: return u"REPEAT";
    case toREPLACE: return u"REPLACE";
    case toRIGHT: return u"RIGHT";
    case toROUND: return u"ROUND";
    case toROWCOUNT: return u"ROWCOUNT";
    case toROWSAFFECTED: return u"ROWSAFFECTED";
    case toRUNSUM: return u"RUNSUM";
    case toSENSITIVE: return u"SENSITIVE";
    case toSIGN: return u"SIGN";
    case toSIN: return u"SIN";
    case toSQRT: return u"SQRT";
    case toSTDDEV: return u"STDDEV";
    case toSTMTRESULT: return u"STMTRESULT";
    case toSUBSTRING: return u"SUBSTRING";
    case toSUM: return u"SUM";
    case toSUMSQUARE: return u"SUMSQUARE";
    case toTAN: return u"TAN";
    case toTRIM:
    case toTRIMBOTH:
    case toTRIMLEADING:
    case toTRIMTRAILING: return u"TRIM";
    case toTRUNCATE: return u"TRUNCATE";
    case toUPPER: return u"UPPER";
    default: return {};
  }
}

// An empty result also serves as a test: BuildFunction treats an operator as an extraction with a
// built-in part only when this returns text. Plain toEXTRACT is not listed, so its arguments are
// written as an ordinary list.
std::u16string_view ExtractPartName(TVODTokenOperator Op) {
  switch (Op) {
    case toEXTRACTDAY: return u"DAY";
    case toEXTRACTDAYOFWEEK: return u"DAYOFWEEK";
    case toEXTRACTDAYOFYEAR: return u"DAYOFYEAR";
    case toEXTRACTHOUR: return u"HOUR";
    case toEXTRACTMINUTE: return u"MINUTE";
    case toEXTRACTMONTH: return u"MONTH";
    case toEXTRACTMSECOND: return u"MSECOND";
    case toEXTRACTSECOND: return u"SECOND";
    case toEXTRACTWEEK: return u"WEEK";
    case toEXTRACTYEAR: return u"YEAR";
    default: return {};
  }
}

// toSUBINTERVAL shares the minus sign with toSUB; what sets it apart in the text, the parentheses
// and the qualifier after them, comes from BuildExpr.
std::u16string_view BinaryOperatorText(TVODTokenOperator Op) {
  switch (Op) {
    case toADD: return u"+";
    case toSUB:
    case toSUBINTERVAL: return u"-";
    case toMUL: return u"*";
    case toDIV: return u"/";
    case toMOD: return u"MOD";
    case toEQ: return u"=";
    case toNE: return u"<>";
    case toLT: return u"<";
    case toLE: return u"<=";
    case toGT: return u">";
    case toGE: return u">=";
    case toAND: return u"AND";
    case toOR: return u"OR";
    default: return {};
  }
}

// The negation is part of the keyword, so a NOT LIKE is a single token with its own operator and
// not a NOT around a LIKE.
std::u16string_view ExtBinaryKeyword(TVODTokenOperator Op) {
  switch (Op) {
    case toBETWEEN: return u"BETWEEN";
    case toNOTBETWEEN: return u"NOT BETWEEN";
    case toIN: return u"IN";
    case toNOTIN: return u"NOT IN";
    case toISNULL: return u"IS NULL";
    case toISNOTNULL: return u"IS NOT NULL";
    case toLIKE: return u"LIKE";
    case toNOTLIKE: return u"NOT LIKE";
    case toCONTAINS: return u"CONTAINS";
    case toCONTAINSANY: return u"CONTAINS ANY";
    case toNOTCONTAINS: return u"DOES NOT CONTAIN";
    case toNOTCONTAINSANY: return u"DOES NOT CONTAIN ANY";
    default: return {};
  }
}

// BuildQuery writes neither a word nor a separator when this is empty.
std::u16string_view SetOperationText(TVODTokenOperator Op) {
  switch (Op) {
    case toUNION: return u"UNION";
    case toUNIONALL: return u"UNION ALL";
    case toEXCEPT: return u"EXCEPT";
    case toEXCEPTALL: return u"EXCEPT ALL";
    case toINTERSECT: return u"INTERSECT";
    case toINTERSECTALL: return u"INTERSECT ALL";
    default: return {};
  }
}

// Cross joins have no text here. BuildJoins skips them before asking, and their tables stay in the
// comma list of the FROM clause.
std::u16string_view JoinText(TVODTokenOperator Op) {
  switch (Op) {
    case toINNERJOIN: return u"INNER JOIN";
    case toLEFTOUTERJOIN: return u"LEFT OUTER JOIN";
    case toRIGHTOUTERJOIN: return u"RIGHT OUTER JOIN";
    default: return {};
  }
}

// A name in double quotes. A double quote inside is doubled, so the text
// reads back as the same name.
std::u16string QuotedName(std::u16string_view Name) { return QuoteText(Name, u'"'); }

// The type check matters: only a column reference may be written as a bare star, and any other
// token named * is still quoted.
bool IsStar(const TVODExprToken& T) { return T.TokenType == ttCOLUMNREF && T.Name == u"*"; }

// True when some table of the FROM list joins to Table by anything but a cross join. The FROM list
// holds joined tables next to the tables they hang on, so for a INNER JOIN b it has both a and b;
// BuildQuery uses this to leave b out of the comma list, since BuildJoins writes it. Tables are
// matched by pointer, not by name, so a table joined to itself is told apart.
bool IsNonCrossJoinTarget(const TVODExprToken& Query, const TVODExprToken* Table) {
  const TVODExprToken* From = Query.Argument(query_slot::From);
  for (int32_t I = 0; From != nullptr && I < From->NumArguments(); ++I) {
    const TVODExprToken* Other = From->Argument(I);
    const TVODExprToken* Joins = Other ? Other->Argument(table_slot::Joins) : nullptr;
    for (int32_t J = 0; Joins != nullptr && J < Joins->NumArguments(); ++J) {
      const TVODExprToken* Join = Joins->Argument(J);
      if (Join != nullptr && Join->TargetToken == Table && Join->TokenOperator != toCROSSJOIN) return true;
    }
  }
  return false;
}

// Must skip the same joins as BuildJoins: BuildQuery and BuildJoins write a separator on the
// strength of this answer, expecting join text to follow.
bool HasNonCrossJoins(const TVODExprToken& Table) {
  const TVODExprToken* Joins = Table.Argument(table_slot::Joins);
  for (int32_t J = 0; Joins != nullptr && J < Joins->NumArguments(); ++J) {
    if (Joins->Argument(J) != nullptr && Joins->Argument(J)->TokenOperator != toCROSSJOIN) return true;
  }
  return false;
}

}  // namespace

void TVODExprBuilder::Break() { Append(SeparatorText()); }

// Writes up to three dotted parts and leaves out empty qualifiers, for example "db"."t"."c" or
// just "c". Names are quoted even when they are plain, so one that equals a keyword still reads
// back as a name.
void TVODExprBuilder::BuildName(const TVODExprToken& Token) {
  if (!Token.DatabaseName.empty()) {
    Append(QuotedName(Token.DatabaseName));
    Append(u".");
  }
  if (!Token.SourceName.empty()) {
    Append(QuotedName(Token.SourceName));
    Append(u".");
  }
  // The star of a select list or COUNT(*) is no name: written quoted it
  // would read back as a column called *.
  if (IsStar(Token)) {
    Append(u"*");
  } else {
    Append(QuotedName(Token.Name));
  }
}

void TVODExprBuilder::BuildConstant(const TVODExprToken& Token) {
  BuildConstantText(Token.DataType(), Token.SubType(), Token.TokenConstant);
}

// Without IncludeParameterValues, or when no value is bound, the marker itself is written and the
// text can still be used as a parameterized statement.
void TVODExprBuilder::BuildParameter(const TVODExprToken& Token) {
  TVODValue* Value = Token.Value();
  if (!IncludeParameterValues || Value == nullptr) {
    Append(u"?");
    return;
  }
  // Null has to be caught before the type is looked at, because BuildConstantText has no form for
  // it and would write a typed literal instead.
  if (Value->Null()) {
    Append(u"NULL");
    return;
  }
  BuildConstantText(Value->DataType(), Value->SubType(), Value->AsString());
}

// Writes Text as a literal of the given type. Only the character branch goes through QuoteText;
// the other quoted forms put Text between the quotes unchanged, so it must already be in the form
// that literal takes, such as hex digits inside X'..'. A type that matches no branch, such as a
// number, is written bare.
void TVODExprBuilder::BuildConstantText(int32_t Type, int32_t Sub, const std::u16string& Text) {
  // CLOB has to be tested before the byte branch, which takes every remaining LOB subtype and
  // writes it as hex.
  if (Type == kTypeChar || (Type == kTypeLob && Sub == kSubTypeCLOB)) {
    Append(QuoteText(Text, u'\''));
  } else if (Type == kTypeByte || Type == kTypeLob) {
    Append(u"X'");
    Append(Text);
    Append(u"'");
  } else if (Type == kTypeDate || Type == kTypeTime || Type == kTypeTimeStamp) {
    Append(Type == kTypeDate ? u"DATE '" : Type == kTypeTime ? u"TIME '" : u"TIMESTAMP '");
    Append(Text);
    Append(u"'");
  } else if (Type == kTypeYearMonthInterval || Type == kTypeDayTimeInterval) {
    Append(u"INTERVAL '");
    Append(Text);
    Append(u"'");
    // The qualifier stands outside the quotes, after the value, and is dropped together with its
    // space when the type has no name for it.
    const std::u16string Qualifier = IntervalTypeName(Type, Sub);
    if (!Qualifier.empty()) {
      Append(u" ");
      Append(Qualifier);
    }
  } else {
    Append(Text);
  }
}

// Slot 0 holds an array index and slot 1 a collation. Both are wrapper tokens whose own slot 0
// carries the expression, hence the second Argument(0) when they are written.
void TVODExprBuilder::BuildColumnRef(const TVODExprToken& Token) {
  BuildName(Token);
  if (const TVODExprToken* Index = Token.Argument(0)) {
    Append(u" [");
    BuildExpr(Index->Argument(0));
    Append(u"]");
  }
  if (const TVODExprToken* Collate = Token.Argument(1)) {
    Append(u" COLLATE ");
    BuildExpr(Collate->Argument(0));
  }
}

void TVODExprBuilder::BuildTableRef(const TVODExprToken& Token) {
  if (Token.TokenOperator == toDERIVED) {
    // A derived table switches indentation off for the rest of the text.
    Append(u"(");
    IndentationLevel = -1;
    // The inner query is written on one line, and BuildQuery restores the caller's line break
    // setting afterwards.
    BuildQuery(Token.Argument(table_slot::Query), true);
    Append(u")");
  } else {
    BuildName(Token);
  }
  if (!Token.CorrelationName.empty()) {
    Append(u" AS ");
    Append(QuotedName(Token.CorrelationName));
  }
}

// A null token writes nothing, which lets callers pass optional slots without checking them first.
void TVODExprBuilder::BuildExpr(const TVODExprToken* Token) {
  if (Token == nullptr) return;
  // An interval subtraction always wraps its difference: the qualifier must
  // follow the closing parenthesis to read back as one.
  const bool Interval = Token->TokenType == ttBINARY && Token->TokenOperator == toSUBINTERVAL;
  // Queries and tables are left out because they write their own parentheses: BuildQuery reads the
  // same Parentheses flag, and BuildTableRef encloses a derived table. Wrapping here as well would
  // double them.
  const bool Wrap = (Token->Parentheses || Interval) && Token->TokenType != ttQUERY && Token->TokenType != ttTABLEREF;
  if (Wrap) Append(u"(");
  switch (Token->TokenType) {
    case ttCONST:
      BuildConstant(*Token);
      break;
    case ttDYNPARAMREF:
      BuildParameter(*Token);
      break;
    case ttBINARY:
      BuildBinary(*Token);
      break;
    case ttUNARY:
      // The space after the minus is needed. A negated negation comes out as - - 5, while --5
      // would start an SQL comment and swallow the rest of the line.
      Append(Token->TokenOperator == toNOT ? u"NOT " : u"- ");
      BuildExpr(Token->LeftToken());
      break;
    case ttEXTBINARY:
      BuildExtBinary(*Token);
      break;
    case ttROWVALUE:
      Append(u"(");
      BuildArguments(*Token, 0);
      Append(u")");
      break;
    case ttQUERY:
      // The level is not restored after the subquery, so later line breaks in the outer text carry
      // no indentation either.
      IndentationLevel = -1;
      BuildQuery(Token, true);
      break;
    case ttFUNCREF:
      BuildFunction(*Token);
      break;
    case ttCOLUMNREF:
    case ttLINKEDCOLUMNREF:
    case ttROWCOLUMNREF:
    case ttNONE:
      BuildColumnRef(*Token);
      break;
    case ttTABLEREF:
      BuildTableRef(*Token);
      break;
    case ttARRAYREF:
    case ttPARAMREF:
    case ttVARIABLEREF:
    case ttCURSOR:
    case ttCURSORREF:
    case ttPROCREF:
    case ttSTATEMENTREF:
      // These names are written as they stand, without the quotes that column and table names get.
      Append(Token->Name);
      break;
    case ttARRAYELEMENTREF:
      Append(Token->Name);
      Append(u" [");
      if (Token->Argument(0) != nullptr) BuildExpr(Token->Argument(0)->Argument(0));
      Append(u"]");
      break;
    case ttSELECTCOLUMN:
      // A select column reached from inside an expression is written by its name. Its expression
      // is written only where BuildQuery lists the column.
      Append(QuotedName(Token->CorrelationName));
      break;
    case ttSELECTCOLUMNREF:
      // A reference to a select column is written as the expression behind it: its own argument
      // when it has one, otherwise the expression of the column that SourceToken points to.
      if (Token->Argument(0) != nullptr) {
        BuildExpr(Token->Argument(0));
      } else if (Token->SourceToken != nullptr) {
        BuildExpr(Token->SourceToken->Argument(0));
      }
      break;
    case ttDATATYPE:
      Append(Token->TokenConstant);
      break;
    default:
      Append(QuotedName(Token->Name));
      break;
  }
  if (Wrap) Append(u")");
  if (Interval) {
    Append(u" ");
    Append(IntervalTypeName(Token->DataType(), Token->SubType()));
  }
}

namespace {

// Puts a builder flag back on every way out of a planned condition.
class TFlagRestore {
 public:
  // The member initializers run before the body, so FSaved takes the old value before Flag is
  // overwritten.
  TFlagRestore(bool& Flag, bool Value) : FFlag(Flag), FSaved(Flag) { Flag = Value; }
  ~TFlagRestore() { FFlag = FSaved; }
  // A copy would write the saved value back a second time, possibly after the flag had been
  // changed again.
  TFlagRestore(const TFlagRestore&) = delete;
  TFlagRestore& operator=(const TFlagRestore&) = delete;

 private:
  // Held by reference, so the guard must not outlive the builder whose flag it changes. Nested
  // guards on the same flag unwind in reverse order and end at the outermost saved value.
  bool& FFlag;
  bool FSaved;
};

}  // namespace

// The text between clauses: a line break or a single space, followed by three spaces for each
// level counted from zero. Level 0 indents by three spaces and level 1 by six; level -1 switches
// indentation off.
std::u16string TVODExprBuilder::SeparatorText() const {
  std::u16string Text = IncludeLineBreaks ? u"\r\n" : u" ";
  for (int32_t I = 0; IndentationLevel >= 0 && I <= IndentationLevel; ++I) Text += u"   ";
  return Text;
}

// An empty plan line adds nothing, not even the breaks. Otherwise the two breaks leave a blank
// line between the condition and its plan.
void TVODExprBuilder::BuildPlanLine(const TVODExprToken& Token) {
  const std::u16string Line = ConditionPlanLine(Token, IncludePlanCosts, SeparatorText());
  if (Line.empty()) return;
  Break();
  Break();
  Append(Line);
}

// With plan output on, a condition is followed by the line that describes how it is evaluated. The
// plan line is written before BuildExpr closes any parentheses around this token, so it lands
// inside them.
void TVODExprBuilder::BuildBinary(const TVODExprToken& Token) {
  if (!IncludePlan) return BuildBinaryText(Token);
  // Plan output always breaks lines, for the condition and its operands.
  TFlagRestore Breaks(IncludeLineBreaks, true);
  const bool AndOr = Token.TokenOperator == toAND || Token.TokenOperator == toOR;
  // An empty OptimizeName means the AND or OR has no scan of its own. The operands go through
  // BuildExpr with IncludePlan still on, so each comparison below adds its own plan line.
  if (AndOr && Token.OptimizeName.empty()) {
    // The two sides use different scans: each shows its own.
    BuildExpr(Token.LeftToken());
    Break();
    Break();
    Append(Token.TokenOperator == toAND ? u"AND" : u"OR");
    Break();
    Break();
    BuildExpr(Token.RightToken());
    return;
  }
  if (AndOr) {
    // Both sides resolved to the same scan: one line for the whole.
    {
      // With IncludePlan off, the nested conditions take the plain text path and add no lines of
      // their own; otherwise the parts would be reported as well as the whole. The block ends the
      // guard as soon as the text is written.
      TFlagRestore NoPlan(IncludePlan, false);
      BuildBinaryText(Token);
    }
    return BuildPlanLine(Token);
  }
  BuildBinaryText(Token);
  // Arithmetic comes through here too, as in a + 1 = b, and only the comparison around it gets a
  // plan line.
  if (IsComparisonOp(Token.TokenOperator)) BuildPlanLine(Token);
}

// Operator precedence is not worked out here; grouping comes only from the Parentheses flag of
// each operand. For (a + b) * c the addition must carry the flag, or the text becomes a + b * c
// and means something else. Code that builds or moves tokens has to keep that flag right.
void TVODExprBuilder::BuildBinaryText(const TVODExprToken& Token) {
  BuildExpr(Token.LeftToken());
  Append(u" ");
  Append(BinaryOperatorText(Token.TokenOperator));
  Append(u" ");
  BuildExpr(Token.RightToken());
}

void TVODExprBuilder::BuildExtBinary(const TVODExprToken& Token) {
  if (!IncludePlan) return BuildExtBinaryText(Token);
  TFlagRestore Breaks(IncludeLineBreaks, true);
  BuildExtBinaryText(Token);
  BuildPlanLine(Token);
}

// Argument 0 is the tested value and the rest follow the keyword: a BETWEEN 1 AND 5 has a, 1 and 5
// in slots 0, 1 and 2.
void TVODExprBuilder::BuildExtBinaryText(const TVODExprToken& Token) {
  BuildExpr(Token.Argument(0));
  Append(u" ");
  Append(ExtBinaryKeyword(Token.TokenOperator));
  switch (Token.TokenOperator) {
    case toBETWEEN:
    case toNOTBETWEEN:
      Append(u" ");
      BuildExpr(Token.Argument(1));
      for (int32_t I = 2; I < Token.NumArguments(); ++I) {
        Append(u" AND ");
        BuildExpr(Token.Argument(I));
      }
      break;
    case toIN:
    case toNOTIN:
      Append(u" (");
      // Starts at 1 because slot 0, the tested value, is already written. The list may be single
      // values or one subquery.
      BuildArguments(Token, 1);
      Append(u")");
      break;
    case toISNULL:
    // The keyword already completes the condition, so there is no right side to write.
    case toISNOTNULL:
      break;
    case toLIKE:
    case toNOTLIKE:
      Append(u" ");
      BuildExpr(Token.Argument(1));
      if (Token.Argument(2) != nullptr) {
        Append(u" ESCAPE ");
        BuildExpr(Token.Argument(2));
      }
      break;
    default:
      Append(u" ");
      BuildExpr(Token.Argument(1));
      break;
  }
}

// The comma test compares with From, not with zero, so a list that starts at a later slot gets no
// leading comma.
void TVODExprBuilder::BuildArguments(const TVODExprToken& Token, int32_t From) {
  for (int32_t I = From; I < Token.NumArguments(); ++I) {
    if (I > From) Append(u", ");
    BuildExpr(Token.Argument(I));
  }
}

// Writes the name, then the arguments in the form the function needs. Parentheses are written even
// around an empty list, so the current date without arguments becomes CURRENT_DATE(); CASE is the
// exception and returns before them.
void TVODExprBuilder::BuildFunction(const TVODExprToken& Token) {
  const TVODTokenOperator Op = Token.TokenOperator;
  if (Op == toUDF) {
    Append(Token.Name);
  } else {
    Append(FunctionName(Op));
  }
  if (Op == toICASE) {
    Append(u" ");
    BuildCase(Token);
    return;
  }
  if (Op == toEXISTS) Append(u" ");
  Append(u"(");
  if (IsAggregateOp(Op)) {
    // For aggregates TokenID is a set of bits: 1 adds DISTINCT and 2 adds ORDERED. A value of 3
    // writes both, in this order.
    if (Token.TokenID & 1) Append(u"DISTINCT ");
    if (Token.TokenID & 2) Append(u"ORDERED ");
    BuildExpr(Token.Argument(0));
    // LIST's separator is written, not hidden: without it the text would
    // read back as a list joined differently.
    if (Op == toLIST && Token.Argument(1) != nullptr) {
      Append(u", ");
      BuildExpr(Token.Argument(1));
    }
  } else if (Op == toCAST) {
    BuildCast(Token);
  } else if (!ExtractPartName(Op).empty()) {
    Append(ExtractPartName(Op));
    Append(u", ");
    BuildExpr(Token.Argument(0));
  } else if (Op == toTRIMBOTH || Op == toTRIMLEADING || Op == toTRIMTRAILING) {
    // The side is likewise held in the operator. Argument 0 follows it directly and argument 1
    // comes after the comma.
    Append(Op == toTRIMBOTH ? u"BOTH " : Op == toTRIMLEADING ? u"LEADING " : u"TRAILING ");
    BuildExpr(Token.Argument(0));
    Append(u", ");
    BuildExpr(Token.Argument(1));
  } else if ((Op == toCURDATE || Op == toCURTIME || Op == toCURTIMESTAMP) && Token.Argument(0) != nullptr) {
    // UTC is a keyword of these calls, not a text: 'UTC' would not read back.
    Append(u"UTC");
  } else {
    BuildArguments(Token, 0);
  }
  Append(u")");
}

// Writes the value, the target type and then the optional format clauses in a fixed order. An
// empty slot leaves out its whole clause.
void TVODExprBuilder::BuildCast(const TVODExprToken& Token) {
  BuildExpr(Token.Argument(cast_slot::Expr));
  Append(u", ");
  if (const TVODExprToken* Type = Token.Argument(cast_slot::Type)) {
    int32_t Length = Type->Length();
    int32_t Scale = Type->Scale();
    // A tree not yet validated carries the written length and scale only in
    // its slots; use them so the text keeps what was written.
    const TVODExprToken* LengthArg = Type->Argument(0);
    // The slot is used only when the type has no length yet, and only for a constant made of
    // digits, which keeps TextToInt away from other text. GUID subtypes never take a length from
    // it.
    if (Length == 0 && LengthArg != nullptr && LengthArg->TokenType == ttCONST && IsIntegerText(LengthArg->TokenConstant, false) &&
        (Type->DataType() == kTypeChar || Type->DataType() == kTypeByte) && Type->SubType() != kSubTypeGUID) {
      Length = TextToInt(LengthArg->TokenConstant);
    }
    // Slot 1 of a type token means different things by type: the scale of a decimal, but the
    // collation of a character or LOB type. Both this line and the collation test below check the
    // type first, so that one is not written as the other.
    const TVODExprToken* ScaleArg = Type->DataType() == kTypeDecimal ? Type->Argument(1) : nullptr;
    if (Scale == 0 && ScaleArg != nullptr && ScaleArg->TokenType == ttCONST && IsIntegerText(ScaleArg->TokenConstant, false)) {
      int32_t Written = 0;
      ApplyScale(kTypeDecimal, 0, TextToInt(ScaleArg->TokenConstant), Written);
      Scale = Written;
    }
    Append(DataTypeToSQL(Type->DataType(), Type->SubType(), Length, Scale));
    const TVODExprToken* Collation = Type->DataType() == kTypeChar || Type->DataType() == kTypeLob ? Type->Argument(1) : nullptr;
    if (Collation != nullptr) {
      Append(u" COLLATE ");
      BuildExpr(Collation);
    }
  }
  if (const TVODExprToken* Date = Token.Argument(cast_slot::DateFormat)) {
    Append(u" DATE FORMAT ");
    BuildExpr(Date);
  }
  if (const TVODExprToken* Time = Token.Argument(cast_slot::TimeFormat)) {
    Append(u" TIME FORMAT ");
    // The AM and PM texts hang on the format value; write the value alone.
    if (Time->TokenType == ttCONST) {
      BuildConstant(*Time);
    } else {
      BuildExpr(Time);
    }
    // Slots 0 and 1 of the time format hold the AM and PM texts, and each is written only if
    // present.
    if (Time->Argument(0) != nullptr) {
      Append(u" AM LITERAL ");
      BuildExpr(Time->Argument(0));
    }
    if (Time->Argument(1) != nullptr) {
      Append(u" PM LITERAL ");
      BuildExpr(Time->Argument(1));
    }
  }
  if (const TVODExprToken* Decimal = Token.Argument(cast_slot::DecimalChar)) {
    Append(u" DECIMAL CHAR ");
    BuildExpr(Decimal);
  }
  if (const TVODExprToken* Texts = Token.Argument(cast_slot::BooleanTexts)) {
    Append(u" BOOLEAN");
    if (Texts->Argument(0) != nullptr) {
      Append(u" TRUE LITERAL ");
      BuildExpr(Texts->Argument(0));
    }
    if (Texts->Argument(1) != nullptr) {
      Append(u" FALSE LITERAL ");
      BuildExpr(Texts->Argument(1));
    }
  }
}

// Conditions and results are two lists matched by index, so they must be kept in step when one is
// changed. ELSE is no separate slot but an entry of the condition list marked toDEFAULT, whose
// result sits at the same index.
void TVODExprBuilder::BuildCase(const TVODExprToken& Token) {
  const TVODExprToken* Conditions = Token.Argument(0);
  const TVODExprToken* Results = Token.Argument(1);
  Break();
  for (int32_t I = 0; Conditions != nullptr && I < Conditions->NumArguments(); ++I) {
    const TVODExprToken* Condition = Conditions->Argument(I);
    if (Condition != nullptr && Condition->TokenOperator == toDEFAULT) {
      Append(u"ELSE");
    } else {
      Append(u"WHEN ");
      BuildExpr(Condition);
      Append(u" THEN");
    }
    Append(u" ");
    BuildExpr(Results != nullptr ? Results->Argument(I) : nullptr);
    Break();
  }
  Append(u"END");
}

// Serves both GROUP BY and ORDER BY. The direction is optional: an item without a token in slot 2
// gets neither ASC nor DESC.
void TVODExprBuilder::BuildItems(const TVODExprToken* Clause) {
  for (int32_t I = 0; Clause != nullptr && I < Clause->NumArguments(); ++I) {
    const TVODExprToken* Item = Clause->Argument(I);
    if (Item == nullptr) continue;
    if (I > 0) Append(u", ");
    BuildExpr(Item);
    if (const TVODExprToken* Collate = Item->Argument(1)) {
      Append(u" COLLATE ");
      BuildExpr(Collate->Argument(0));
    }
    if (const TVODExprToken* Direction = Item->Argument(2)) {
      Append(Direction->TokenOperator == toDESC ? u" DESC" : u" ASC");
    }
  }
}

// The joins that hang on Table, each followed by the joins of its own
// joined table, so a chain a JOIN b ON .. JOIN c ON .. is written whole.
void TVODExprBuilder::BuildJoins(const TVODExprToken& Table) {
  const TVODExprToken* Joins = Table.Argument(table_slot::Joins);
  bool First = true;
  for (int32_t J = 0; Joins != nullptr && J < Joins->NumArguments(); ++J) {
    const TVODExprToken* Join = Joins->Argument(J);
    if (Join == nullptr || Join->TokenOperator == toCROSSJOIN) continue;
    if (!First) Break();
    First = false;
    Append(JoinText(Join->TokenOperator));
    Append(u" ");
    if (Join->TargetToken != nullptr) BuildTableRef(*Join->TargetToken);
    Append(u" ON");
    for (int32_t C = 0; C < Join->NumArguments(); ++C) {
      // A join keeps its conditions as separate arguments, and they are joined back with AND: two
      // conditions give ON x AND y.
      if (C > 0) Append(u" AND");
      Append(u" ");
      BuildExpr(Join->Argument(C));
    }
    // Checked before the break, so a joined table without further joins leaves no empty line
    // behind.
    if (Join->TargetToken != nullptr && HasNonCrossJoins(*Join->TargetToken)) {
      Break();
      BuildJoins(*Join->TargetToken);
    }
  }
}

// Collects conditions from two places: those attached to the tables of the FROM list, and those
// left in the query's own WHERE slot. Table conditions come first, so the order may differ from
// the order in which they were written. Joined tables are not skipped here, so conditions attached
// to them are kept as well.
void TVODExprBuilder::BuildWhere(const TVODExprToken& Query) {
  // Shared by both loops, so WHERE is written once, before the first condition found, and not at
  // all when there is none.
  bool First = true;
  auto Condition = [&](const TVODExprToken* C) {
    if (C == nullptr) return;
    if (First) {
      Break();
      Append(u"WHERE ");
      First = false;
    } else {
      Append(u" AND ");
    }
    BuildExpr(C);
  };
  const TVODExprToken* From = Query.Argument(query_slot::From);
  for (int32_t I = 0; From != nullptr && I < From->NumArguments(); ++I) {
    const TVODExprToken* Table = From->Argument(I);
    const TVODExprToken* Conditions = Table ? Table->Argument(table_slot::Conditions) : nullptr;
    for (int32_t J = 0; Conditions != nullptr && J < Conditions->NumArguments(); ++J) Condition(Conditions->Argument(J));
  }
  if (const TVODExprToken* Where = Query.Argument(query_slot::Where)) {
    for (int32_t J = 0; J < Where->NumArguments(); ++J) Condition(Where->Argument(J));
  }
}

// Writes one query and, through its NextQuery slot, the queries combined with it. NoLineBreaks can
// only switch breaks off; passing false keeps the caller's setting.
void TVODExprBuilder::BuildQuery(const TVODExprToken* Token, bool NoLineBreaks) {
  if (Token == nullptr) return;
  const TVODExprToken& Query = *Token;
  // The set operator belongs to the second query of a pair, so it is written at the start of that
  // query, ahead of its opening parenthesis. Its separator still follows the caller's layout,
  // since the setting changes only below.
  if (const TVODExprToken* SetOp = Query.Argument(query_slot::SetOperation)) {
    const std::u16string_view Text = SetOperationText(SetOp->TokenOperator);
    if (!Text.empty()) {
      Append(Text);
      Break();
    }
  }
  if (Query.Parentheses) Append(u"(");
  // Restored by hand at the end, so a return added between here and there would leave line breaks
  // off for the rest of the text.
  const bool SavedLineBreaks = IncludeLineBreaks;
  if (NoLineBreaks || Query.TokenOperator == toCORRELATED || Query.TokenOperator == toUNCORRELATED) {
    IncludeLineBreaks = false;
  }

  const TVODExprToken* List = Query.Argument(query_slot::SelectList);
  // ALL is spelled out when the query is not distinct: a plain SELECT x comes back as SELECT ALL
  // x.
  Append(List != nullptr && List->TokenOperator == toDISTINCT ? u"SELECT DISTINCT" : u"SELECT ALL");
  bool FirstColumn = true;
  for (int32_t I = 0; List != nullptr && I < List->NumArguments(); ++I) {
    const TVODExprToken* Column = List->Argument(I);
    // Hidden columns were not asked for by the query and must not show up in its text. FirstColumn
    // decides on the comma instead of the index, so a hidden first column leaves no stray comma.
    if (Column == nullptr || Column->Hidden) continue;
    if (!FirstColumn) Append(u",");
    FirstColumn = false;
    Break();
    BuildExpr(Column->Argument(0));
    if (!Column->CorrelationName.empty()) {
      Append(u" AS ");
      Append(QuotedName(Column->CorrelationName));
    }
  }

  if (const TVODExprToken* Into = Query.Argument(query_slot::Into)) {
    Break();
    Append(u"INTO");
    for (int32_t I = 0; I < Into->NumArguments(); ++I) {
      if (I > 0) Append(u",");
      Append(u" ");
      const TVODExprToken* Target = Into->Argument(I);
      // A parameter is written as a marker here even when IncludeParameterValues is on, because a
      // target receives a value and a literal could not stand in its place.
      if (Target != nullptr) Append(Target->TokenType == ttDYNPARAMREF ? std::u16string(u"?") : Target->Name);
    }
  }

  if (const TVODExprToken* From = Query.Argument(query_slot::From)) {
    Break();
    Append(u"FROM");
    bool FirstTable = true;
    bool PreviousHadJoins = false;
    for (int32_t I = 0; I < From->NumArguments(); ++I) {
      const TVODExprToken* Table = From->Argument(I);
      // Such a table is written by BuildJoins after the table it is joined to; listing it here as
      // well would add it to the query twice.
      if (Table == nullptr || IsNonCrossJoinTarget(Query, Table)) continue;
      if (!FirstTable) Append(u",");
      // After a table with joins the next one starts on a new line, so it is not mistaken for part
      // of the last ON condition.
      if (!FirstTable && PreviousHadJoins) {
        Break();
      } else {
        Append(u" ");
      }
      FirstTable = false;
      BuildTableRef(*Table);
      PreviousHadJoins = HasNonCrossJoins(*Table);
      if (PreviousHadJoins) {
        Append(u" ");
        BuildJoins(*Table);
      }
    }
  }

  BuildWhere(Query);

  if (const TVODExprToken* Group = Query.Argument(query_slot::GroupBy)) {
    Break();
    Append(u"GROUP BY ");
    BuildItems(Group);
  }
  if (const TVODExprToken* Having = Query.Argument(query_slot::Having)) {
    Break();
    Append(u"HAVING ");
    BuildExpr(Having);
  }
  // The combined query comes after HAVING but before ORDER BY, because the ordering kept in this
  // query applies to the combined result: SELECT .. UNION SELECT .. ORDER BY.
  if (const TVODExprToken* Next = Query.Argument(query_slot::NextQuery)) {
    Break();
    BuildQuery(Next, !IncludeLineBreaks);
  }
  if (const TVODExprToken* Order = Query.Argument(query_slot::OrderBy)) {
    Break();
    Append(u"ORDER BY ");
    BuildItems(Order);
  }
  // Options fill the slots from query_slot::Options to the end, so no other kind of slot may be
  // placed after them. They are written in slot order, and an operator not handled here adds
  // nothing.
  for (int32_t I = query_slot::Options; I < Query.NumArguments(); ++I) {
    const TVODExprToken* Option = Query.Argument(I);
    if (Option == nullptr) continue;
    if (Option->TokenOperator == toJOINOPTIMIZECOSTS) {
      Break();
      Append(u"JOINOPTIMIZECOSTS");
    } else if (Option->TokenOperator == toNOJOINOPTIMIZE) {
      Break();
      Append(u"NOJOINOPTIMIZE");
    } else if (Option->TokenOperator == toRANGE) {
      Break();
      Append(u"RANGE ");
      BuildExpr(Option->Argument(0));
      // The upper bound is optional: RANGE 5 alone, or RANGE 5 TO 10.
      if (Option->Argument(1) != nullptr) {
        Append(u" TO ");
        BuildExpr(Option->Argument(1));
      }
    }
  }

  IncludeLineBreaks = SavedLineBreaks;
  if (Query.Parentheses) Append(u")");
}
