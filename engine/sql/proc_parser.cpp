// The procedural statements of routine bodies, one ttCONTROL node each.

#include <utility>

#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/sql/compiled_expr.h"
#include "engine/sql/statement_parser.h"

namespace {

// Used in place of the caller's options for SET targets and for the text of PREPARE and EXECUTE
// IMMEDIATE, so that flags such as poConvertDynamic do not reach those expressions.
const TVODParseOptions kQualifiedOnly{poAllowTableQualifier};

}  // namespace

// Texts stored before dynamic names were quoted wrote bare table and column
// names where a character expression is now expected.
TVODExprTokenPtr TVODStatementParser::ConvertDynamic(TVODExprTokenPtr Node, TVODParseOptions Options,
                                                     bool ClearDatabase) const {
  // The null test has to stay ahead of the TokenType test below, which dereferences the node.
  if (!Options.Has(poConvertDynamic) || Node == nullptr) return Node;
  // Only a bare name is rewritten. With the option on, the column reference a becomes the
  // character constant 'a', while a quoted text or a longer expression is returned as parsed.
  if (Node->TokenType != ttCOLUMNREF && Node->TokenType != ttFUNCREF) return Node;
  TVODExprTokenPtr Text = NewTypedConstant(kTypeChar, Node->Name);
  Text->AssignPos(*Node);
  // Column names of cursor statements keep their qualifier; the table list of START TRANSACTION
  // passes true and drops it.
  if (!ClearDatabase) Text->DatabaseName = Node->DatabaseName;
  return Text;
}

// Needs at least one expression, because the loop body runs before the first comma test. Callers
// that allow an absent list add an empty ttCLAUSE themselves.
TVODExprTokenPtr TVODStatementParser::ParseExpressionList(TVODParseOptions Options) {
  TVODExprTokenPtr List = NewToken(ttCLAUSE);
  do {
    List->AddArgument(ParseOrExpr(Options));
  } while (SkipToken(u','));
  return List;
}

// Handles three forms that are told apart only by what follows the first name: a cursor, a list of
// statements, or a list of variables or arrays with a type. The cursor form takes a single name
// and the other two take several.
TVODExprTokenPtr TVODStatementParser::ParseDeclare(TVODParseOptions Options) {
  if (!Options.Has(poAllowDeclarations)) Refuse(u"declarations not allowed");
  TVODExprTokenPtr Node = NewToken(ttCONTROL, toDECLARE);
  NextToken();
  TVODExprTokenPtr Names = NewToken(ttCLAUSE);
  // Read as a variable before the kind is known. The cursor branch copies its name and position to
  // a new node, and the STATEMENT and ARRAY branches change its type afterwards.
  TVODExprTokenPtr First = ParseObjectName(ttVARIABLE);

  // Below zero means that this is no cursor. INSENSITIVE gives 2, ASENSITIVE gives 0, and
  // SENSITIVE or no word at all gives 1. A plain CURSOR is left unread here so that the one
  // ReadKeyword below serves all four spellings.
  int32_t Sensitivity = -1;
  if (IsKeyword(u"CURSOR")) {
    Sensitivity = 1;
  } else if (IsKeyword(u"SENSITIVE")) {
    Sensitivity = 1;
    NextToken();
  } else if (IsKeyword(u"INSENSITIVE")) {
    Sensitivity = 2;
    NextToken();
  } else if (IsKeyword(u"ASENSITIVE")) {
    Sensitivity = 0;
    NextToken();
  }
  if (Sensitivity >= 0) {
    ReadKeyword(u"CURSOR");
    TVODExprTokenPtr Cursor = NewToken(ttCURSOR);
    Cursor->AssignPos(*First);
    Cursor->Name = First->Name;
    Cursor->TokenID = Sensitivity;
    TVODExprTokenPtr Return;
    if (IsKeyword(u"WITH")) {
      // Refused before NextToken, so that the message names WITH as the offending word.
      if (!Options.Has(poAllowCursorReturn)) Refuse(u"result cursor declarations not allowed");
      NextToken();
      ReadKeyword(u"RETURN");
      Return = NewToken(ttSTATEMENT);
    } else if (SkipKeyword(u"WITHOUT")) {
      ReadKeyword(u"RETURN");
    }
    ReadKeyword(u"FOR");
    // Added even when null, which keeps the statement name at index 1. The validater takes a
    // non-null argument 0 as the sign of a result cursor.
    Cursor->AddArgument(std::move(Return));
    Cursor->AddArgument(ParseObjectName(ttSTATEMENT));
    Names->AddArgument(std::move(Cursor));
    Node->SetArgument(declare_slot::Names, std::move(Names));
    return Node;
  }

  Names->AddArgument(std::move(First));
  while (SkipToken(u',')) Names->AddArgument(ParseObjectName(ttVARIABLE));
  if (SkipKeyword(u"STATEMENT")) {
    // The names were read as variables, so each is changed once the keyword after the list shows
    // what they are.
    for (int32_t I = 0; I < Names->NumArguments(); ++I) Names->Argument(I)->TokenType = ttSTATEMENT;
    Node->SetArgument(declare_slot::Names, std::move(Names));
    return Node;
  }
  // One type node serves the whole list; the validater assigns it to each name later.
  TVODExprTokenPtr Type = NewToken(ttDATATYPE);
  ParseDataType(*Type, Options);
  TVODExprTokenPtr Size;
  if (SkipKeyword(u"ARRAY")) {
    for (int32_t I = 0; I < Names->NumArguments(); ++I) Names->Argument(I)->TokenType = ttARRAY;
    // The size is optional and its slot stays null without brackets. DECLARE a, b INTEGER ARRAY
    // [10] makes both names arrays and stores 10 once.
    if (SkipToken(u'[')) {
      Size = Primary();
      ReadToken(u']');
    }
  }
  TVODExprTokenPtr Default;
  // The default is only part of the declaration, so the demand for a line terminator is taken out
  // of its options.
  if (SkipKeyword(u"DEFAULT")) Default = ParseOrExpr(Options - poRequireLineTerm);
  Node->SetArgument(declare_slot::Names, std::move(Names));
  Node->SetArgument(declare_slot::Type, std::move(Type));
  Node->SetArgument(declare_slot::Size, std::move(Size));
  Node->SetArgument(declare_slot::Default, std::move(Default));
  return Node;
}

TVODExprTokenPtr TVODStatementParser::ParseRaise(TVODParseOptions Options) {
  // RAISE ERROR is allowed everywhere, and only the bare form depends on the option. RAISE is
  // still the current token here, so the word after it has to be peeked at.
  if (!Options.Has(poAllowExceptionHandling) && !PeekKeyword(u"ERROR")) {
    Refuse(u"exception handling statements and functions not allowed");
  }
  TVODExprTokenPtr Node = NewToken(ttCONTROL, toRAISE);
  NextToken();
  if (SkipKeyword(u"ERROR")) {
    ReadKeyword(u"CODE");
    Node->AddArgument(ParseAdditive(Options));
    ReadKeyword(u"MESSAGE");
    Node->AddArgument(ParseAdditive(Options));
  } else {
    // A bare RAISE gets the same two slots, left empty; the validater tells the forms apart by
    // argument 0.
    Node->SetNumArguments(2);
  }
  return Node;
}

// The word after SET chooses between three message forms, which replace the operator and hold one
// expression, and the assignment list, which holds one clause for each target and value.
TVODExprTokenPtr TVODStatementParser::ParseSet(TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttCONTROL, toSET);
  NextToken();
  if (SkipKeyword(u"LOG")) {
    Node->TokenOperator = toSETLOGMSG;
    ReadKeyword(u"MESSAGE");
    ReadKeyword(u"TO");
    Node->AddArgument(ParseComparison(Options));
    return Node;
  }
  if (SkipKeyword(u"PROGRESS")) {
    Node->TokenOperator = toSETPROGRESS;
    ReadKeyword(u"TO");
    Node->AddArgument(ParseComparison(Options));
    return Node;
  }
  if (SkipKeyword(u"STATUS")) {
    Node->TokenOperator = toSETSTATUSMSG;
    ReadKeyword(u"MESSAGE");
    ReadKeyword(u"TO");
    Node->AddArgument(ParseComparison(Options));
    return Node;
  }
  do {
    TVODExprTokenPtr Pair = NewToken(ttCLAUSE);
    // The target is read as a primary so that the equals sign is left for ReadToken. A parser that
    // knows comparisons would take a = 1 as one expression.
    Pair->SetLeftToken(ParsePrimary(kQualifiedOnly));
    ReadToken(u'=');
    Pair->SetRightToken(ParseOrExpr(Options));
    Node->AddArgument(std::move(Pair));
  } while (SkipToken(u','));
  return Node;
}

TVODExprTokenPtr TVODStatementParser::ParseIf(TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttCONTROL, toIF);
  NextToken();
  TVODExprTokenPtr Conditions = NewToken(ttCLAUSE, toIFOPTION);
  TVODExprTokenPtr Bodies = NewToken(ttCLAUSE, toIFRESULT);
  Conditions->AddArgument(ParseOrExpr(Options));
  ReadKeyword(u"THEN");
  Bodies->AddArgument(ParseBody(Options));
  while (SkipKeyword(u"ELSEIF")) {
    Conditions->AddArgument(ParseOrExpr(Options));
    ReadKeyword(u"THEN");
    Bodies->AddArgument(ParseBody(Options));
  }
  if (SkipKeyword(u"ELSE")) {
    // A null condition marks the ELSE branch. It can only be the last entry, since END has to
    // follow its body.
    Conditions->AddArgument(nullptr);
    Bodies->AddArgument(ParseBody(Options));
  }
  ReadKeyword(u"END");
  ReadKeyword(u"IF");
  Node->AddArgument(std::move(Conditions));
  Node->AddArgument(std::move(Bodies));
  return Node;
}

// Gives the same two parallel lists as ParseIf. A CASE with an operand is rewritten while parsing,
// so CASE a WHEN 1 becomes the condition a = 1 and later stages see only full conditions.
TVODExprTokenPtr TVODStatementParser::ParseCaseStatement(TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttCONTROL, toCASE);
  NextToken();
  TVODExprTokenPtr Operand;
  if (!IsKeyword(u"WHEN")) Operand = ParseOrExpr(Options);
  TVODExprTokenPtr Conditions = NewToken(ttCLAUSE, toCASEOPTION);
  TVODExprTokenPtr Bodies = NewToken(ttCLAUSE, toCASERESULT);
  ReadKeyword(u"WHEN");
  do {
    TVODExprTokenPtr When = ParseOrExpr(Options);
    if (Operand) {
      TVODExprTokenPtr Equal = NewToken(ttBINARY, toEQ);
      Equal->AssignPos(*When);
      // A node belongs to one parent, so each WHEN gets its own copy of the operand. Operand
      // itself never enters the tree and is freed on return.
      Equal->SetLeftToken(TVODExprToken::Duplicate(Operand.get()));
      Equal->SetRightToken(std::move(When));
      When = std::move(Equal);
    }
    Conditions->AddArgument(std::move(When));
    ReadKeyword(u"THEN");
    Bodies->AddArgument(ParseBody(Options));
  } while (SkipKeyword(u"WHEN"));
  if (SkipKeyword(u"ELSE")) {
    Conditions->AddArgument(nullptr);
    Bodies->AddArgument(ParseBody(Options));
  }
  ReadKeyword(u"END");
  ReadKeyword(u"CASE");
  Node->AddArgument(std::move(Conditions));
  Node->AddArgument(std::move(Bodies));
  return Node;
}

// Arguments are stored in source order, so their meaning depends on the operator: LOOP has only a
// body, REPEAT has the body and then the condition, and WHILE has the condition and then the body.
// ValidateControl reads them by these positions.
TVODExprTokenPtr TVODStatementParser::ParseLoop(TVODParseOptions Options, const std::u16string& Label,
                                                TVODTokenOperator Op) {
  TVODExprTokenPtr Node = NewToken(ttCONTROL, Op);
  Node->Name = Label;
  NextToken();
  if (Op == toLOOP) {
    Node->AddArgument(ParseBody(Options));
    ReadKeyword(u"END");
    ReadKeyword(u"LOOP");
  } else if (Op == toREPEAT) {
    Node->AddArgument(ParseBody(Options));
    ReadKeyword(u"UNTIL");
    Node->AddArgument(ParseOrExpr(Options));
    ReadKeyword(u"END");
    ReadKeyword(u"REPEAT");
  } else {
    Node->AddArgument(ParseOrExpr(Options));
    ReadKeyword(u"DO");
    Node->AddArgument(ParseBody(Options));
    ReadKeyword(u"END");
    ReadKeyword(u"WHILE");
  }
  ParseEndLabel(*Node);
  return Node;
}

// The label after END is optional, but one that is written must equal the label at the start,
// ignoring case.
void TVODStatementParser::ParseEndLabel(const TVODExprToken& Statement) {
  if (AtLineTerm()) return;
  // A statement without a label accepts nothing before the line terminator. The expected item is
  // empty, so the message shows no name.
  if (Statement.Name.empty()) ExpectedItem(u"");
  if (!IsName() || !SameTextIgnoreCase(GetTokenText(), Statement.Name)) ExpectedItem(Statement.Name);
  NextToken();
}

// The label may be left out. Name then stays empty, which ResolveLabel takes as the nearest
// fitting block or loop.
TVODExprTokenPtr TVODStatementParser::ParseJump(TVODTokenOperator Op) {
  TVODExprTokenPtr Node = NewToken(ttCONTROL, Op);
  NextToken();
  if (IsName()) {
    Node->Name = GetTokenText();
    NextToken();
  }
  return Node;
}

TVODExprTokenPtr TVODStatementParser::ParseCall(TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttCONTROL, toCALL);
  NextToken();
  if (!IsName()) ExpectedItem(u"procedure name");
  Node->AddArgument(ParseProcRef(Options));
  return Node;
}

TVODExprTokenPtr TVODStatementParser::ParseUse(TVODParseOptions Options) {
  if (!Options.Has(poAllowDatabaseUse)) Refuse(u"database operations not allowed");
  TVODExprTokenPtr Node = NewToken(ttCONTROL, toUSEDB);
  NextToken();
  // A bare USE still adds its argument, as null.
  Node->AddArgument(AtLineTerm() || Token() == tkEnd ? nullptr : ParseObjectName(ttDATABASE));
  return Node;
}

TVODExprTokenPtr TVODStatementParser::ParseStartTransaction(TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttCONTROL, toSTARTTRANS);
  NextToken();
  ReadKeyword(u"TRANSACTION");
  TVODExprTokenPtr Tables;
  if (SkipKeyword(u"ON")) {
    ReadKeyword(u"TABLES");
    Tables = NewToken(ttCLAUSE);
    do {
      // With poConvertDynamic, ON TABLES a, b yields the character constants a and b; without it
      // the names stay column references.
      Tables->AddArgument(ConvertDynamic(ParseAdditive(Options), Options, true));
    } while (SkipToken(u','));
  }
  // Null when there is no ON TABLES, so that the timeout stays at index 1.
  Node->AddArgument(std::move(Tables));
  Node->AddArgument(OptionalPrimary(u"TIMEOUT"));
  return Node;
}

TVODExprTokenPtr TVODStatementParser::ParseCommit() {
  TVODExprTokenPtr Node = NewToken(ttCONTROL, toCOMMIT);
  NextToken();
  SkipKeyword(u"WORK");
  if (SkipKeyword(u"NO")) {
    ReadKeyword(u"FLUSH");
    // NO FLUSH is recorded as a non-null argument 0, and a plain COMMIT stores null in the same
    // slot.
    Node->AddArgument(NewFlag());
  } else {
    Node->AddArgument(nullptr);
  }
  return Node;
}

TVODExprTokenPtr TVODStatementParser::ParseRollback() {
  TVODExprTokenPtr Node = NewToken(ttCONTROL, toROLLBACK);
  NextToken();
  // WORK is optional and leaves no trace in the tree.
  SkipKeyword(u"WORK");
  return Node;
}

TVODExprTokenPtr TVODStatementParser::ParseExecute(TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttCONTROL, toEXECUTE);
  NextToken();
  if (SkipKeyword(u"IMMEDIATE")) {
    // IMMEDIATE changes the operator, and with it the meaning of argument 0: an SQL text
    // expression in place of a reference to a declared statement.
    Node->TokenOperator = toEXECUTEIMMEDIATE;
    Node->AddArgument(ParseAdditive(kQualifiedOnly));
  } else {
    Node->AddArgument(ParseObjectName(ttSTATEMENTREF));
  }
  // Without USING an empty clause is stored and not null, so argument 1 can be walked without a
  // test.
  Node->AddArgument(SkipKeyword(u"USING") ? ParseExpressionList(Options) : NewToken(ttCLAUSE));
  return Node;
}

TVODExprTokenPtr TVODStatementParser::ParsePrepare() {
  TVODExprTokenPtr Node = NewToken(ttCONTROL, toPREPARE);
  NextToken();
  Node->AddArgument(ParseObjectName(ttSTATEMENTREF));
  ReadKeyword(u"FROM");
  Node->AddArgument(ParseAdditive(kQualifiedOnly));
  return Node;
}

// UNPREPARE statement, OPEN / CLOSE / REFRESH cursor.
TVODExprTokenPtr TVODStatementParser::ParseCursorStatement(TVODParseOptions Options, TVODTokenOperator Op) {
  TVODExprTokenPtr Node = NewToken(ttCONTROL, Op);
  NextToken();
  Node->AddArgument(ParseObjectName(Op == toUNPREPARE ? ttSTATEMENTREF : ttCURSORREF));
  // Only OPEN has a second argument; the other operators end with the name.
  if (Op == toOPEN) Node->AddArgument(SkipKeyword(u"USING") ? ParseExpressionList(Options) : NewToken(ttCLAUSE));
  return Node;
}

// Gives three arguments: the orientation clause, the cursor reference, and the column and target
// pairs, which are null when the statement has neither a column list nor INTO.
TVODExprTokenPtr TVODStatementParser::ParseFetch(TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttCONTROL, toFETCH);
  NextToken();
  TVODExprTokenPtr Orientation = NewToken(ttCLAUSE);
  static constexpr std::u16string_view kOrientations[] = {u"NEXT", u"PRIOR", u"FIRST", u"LAST", u"ABSOLUTE",
                                                          u"RELATIVE"};
  for (int32_t I = 0; I < 6; ++I) {
    if (!IsKeyword(kOrientations[I])) continue;
    // The code is the table position plus one, so NEXT is 1, ABSOLUTE is 5, and 0 means that no
    // word was given. ValidateFetch tests for 5 and 6, so the order of the table must not change.
    Orientation->TokenID = I + 1;
    NextToken();
    // ABSOLUTE and RELATIVE, the last two entries, take an operand.
    if (I >= 4) Orientation->AddArgument(Primary());
    break;
  }
  Node->AddArgument(std::move(Orientation));
  ReadKeyword(u"FROM");
  Node->AddArgument(ParseObjectName(ttCURSORREF));

  TVODExprTokenPtr Pairs;
  if (IsToken(u'(') || IsKeyword(u"INTO")) {
    Pairs = NewToken(ttCLAUSE);
    const bool Columns = SkipToken(u'(');
    if (Columns) {
      do {
        TVODExprTokenPtr Pair = NewToken(ttCLAUSE);
        Pair->SetLeftToken(ConvertDynamic(ParseAdditive(Options), Options, false));
        Pairs->AddArgument(std::move(Pair));
      } while (SkipToken(u','));
      ReadToken(u')');
    }
    ReadKeyword(u"INTO");
    int32_t I = 0;
    do {
      // Targets fill the pairs made by the column list and add new ones when they run past it.
      // With (k) INTO x, y the pairs are k with x, and no column with y. A column left without a
      // target keeps a null right side, which ValidateFetch refuses.
      if (I >= Pairs->NumArguments()) Pairs->AddArgument(NewToken(ttCLAUSE));
      Pairs->Argument(I)->SetRightToken(ParsePrimary(Options));
      ++I;
    } while (SkipToken(u','));
  }
  Node->AddArgument(std::move(Pairs));
  return Node;
}

TVODExprTokenPtr TVODStatementParser::ParseCursorInsert(TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttCONTROL, toINSERTCURSOR);
  NextToken();
  ReadKeyword(u"INTO");
  Node->AddArgument(ParseObjectName(ttCURSORREF));
  TVODExprTokenPtr Pairs = NewToken(ttCLAUSE);
  if (SkipToken(u'(')) {
    do {
      TVODExprTokenPtr Pair = NewToken(ttCLAUSE);
      Pair->SetLeftToken(ConvertDynamic(ParseAdditive(Options), Options, false));
      Pairs->AddArgument(std::move(Pair));
    } while (SkipToken(u','));
    ReadToken(u')');
  }
  ReadKeyword(u"VALUES");
  ReadToken(u'(');
  int32_t I = 0;
  do {
    // Pairs values with columns in the way ParseFetch pairs targets. Without a column list every
    // value gets a new pair whose left side is null.
    if (I >= Pairs->NumArguments()) Pairs->AddArgument(NewToken(ttCLAUSE));
    Pairs->Argument(I)->SetRightToken(ParseOrExpr(Options));
    ++I;
  } while (SkipToken(u','));
  ReadToken(u')');
  Node->AddArgument(std::move(Pairs));
  return Node;
}

TVODExprTokenPtr TVODStatementParser::ParseCursorUpdate(TVODParseOptions Options) {
  TVODExprTokenPtr Node = NewToken(ttCONTROL, toUPDATECURSOR);
  NextToken();
  Node->AddArgument(ParseObjectName(ttCURSORREF));
  ReadKeyword(u"SET");
  TVODExprTokenPtr Pairs = NewToken(ttCLAUSE);
  do {
    TVODExprTokenPtr Pair = NewToken(ttCLAUSE);
    // An additive expression ends before the equals sign, which therefore remains for ReadToken.
    // Column and value are read together, so no pair is left half filled here.
    Pair->SetLeftToken(ConvertDynamic(ParseAdditive(Options), Options, false));
    ReadToken(u'=');
    Pair->SetRightToken(ParseOrExpr(Options));
    Pairs->AddArgument(std::move(Pair));
  } while (SkipToken(u','));
  Node->AddArgument(std::move(Pairs));
  return Node;
}

TVODExprTokenPtr TVODStatementParser::ParseCursorDelete() {
  TVODExprTokenPtr Node = NewToken(ttCONTROL, toDELETECURSOR);
  NextToken();
  ReadKeyword(u"FROM");
  Node->AddArgument(ParseObjectName(ttCURSORREF));
  return Node;
}
