// INSERT, UPDATE and DELETE. Each wraps a query-shaped node so the later
// stages treat the target, the WHERE condition and the value lists with the
// same code as a query's FROM list, WHERE clause and select list.

#include <utility>

#include "engine/sql/statement_parser.h"

// The target table reference: [0] null, [1] and [2] empty clauses, the
// layout of a FROM table.
TVODExprTokenPtr TVODStatementParser::ParseTargetTable(TVODParseOptions Options, bool WithCorrelation) {
  TVODExprTokenPtr Table = ParseTableName(Options);
  // Argument 0 is appended as null so that the two clauses land at positions 1 and 2; the calls
  // must keep this order.
  Table->AddArgument(nullptr);
  if (WithCorrelation) ParseCorrelationName(*Table, false);
  Table->AddArgument(NewToken(ttCLAUSE));
  Table->AddArgument(NewToken(ttCLAUSE));
  TVODExprTokenPtr From = NewToken(ttCLAUSE);
  From->AddArgument(std::move(Table));
  return From;
}

TVODExprTokenPtr TVODStatementParser::ParseInsert(TVODParseOptions Options) {
  TVODExprTokenPtr Statement = NewStatement(toINSERT);
  // The statement token is made while the verb is still the current token; only then is the verb
  // stepped over.
  NextToken();
  ReadKeyword(u"INTO");
  TVODExprTokenPtr Query = NewToken(ttQUERY);
  Query->SetArgument(dml_slot::Params, NewToken(ttCLAUSE));
  Query->SetArgument(query_slot::SetOperation, NewToken(ttCLAUSE));
  TVODExprTokenPtr Target = ParseTargetTable(Options, false);

  TVODExprTokenPtr Columns = NewToken(ttCLAUSE);
  // The column list is optional. Without it Columns stays an empty clause, not null, and the
  // builder then writes no parentheses.
  if (SkipToken(u'(')) {
    do {
      if (!IsName()) ExpectedItem(u"column name");
      Columns->AddArgument(ParseColumnRef(TVODParseOptions{poAllowTableQualifier}));
    } while (SkipToken(u','));
    ReadToken(u')');
  }
  Query->SetArgument(dml_slot::Columns, std::move(Columns));

  TVODExprTokenPtr Values = NewToken(ttCLAUSE);
  TVODExprTokenPtr Source;
  if (SkipKeyword(u"VALUES")) {
    // Forcing row values gives VALUES (1) the same tree as VALUES (1, 2): a ttROWVALUE for each
    // parenthesised group, where a lone (1) could otherwise be read as a bracketed number.
    const TVODParseOptions RowOptions = Options + poAllowParameters + poAllowRowValues + poForceRowValues;
    do {
      Values->AddArgument(ParsePrimary(RowOptions));
    } while (SkipToken(u','));
  } else {
    // Checked before anything is taken, so the message names both ways on, VALUES and SELECT, and
    // the word found instead.
    if (!IsToken(u'(') && !IsKeyword(u"SELECT")) ExpectedItem(u"VALUES, SELECT");
    const bool Parenthesised = SkipToken(u'(');
    // The literal is started after the opening parenthesis and ended before the closing one, so it
    // spans the query alone; the Parentheses flag records that brackets stood around it.
    StartLiteral();
    Source = ParseQuery(Options - poAllowInto);
    Source->TokenConstant = EndLiteral();
    if (Parenthesised) {
      Source->Parentheses = true;
      ReadToken(u')');
    }
  }
  Query->SetArgument(dml_slot::Values, std::move(Values));
  // Source is still null when VALUES was read. Builders tell the two forms of INSERT apart by this
  // slot.
  Query->SetArgument(dml_slot::Source, std::move(Source));
  Query->SetArgument(dml_slot::Target, std::move(Target));
  Statement->AddArgument(std::move(Query));
  return Statement;
}

TVODExprTokenPtr TVODStatementParser::ParseUpdate(TVODParseOptions Options) {
  TVODExprTokenPtr Statement = NewStatement(toUPDATE);
  NextToken();
  TVODExprTokenPtr Query = NewToken(ttQUERY);
  Query->SetArgument(dml_slot::Params, NewToken(ttCLAUSE));
  Query->SetArgument(query_slot::SetOperation, NewToken(ttCLAUSE));
  TVODExprTokenPtr Target = ParseTargetTable(Options, true);
  ReadKeyword(u"SET");
  TVODExprTokenPtr Targets = NewToken(ttCLAUSE);
  TVODExprTokenPtr Values = NewToken(ttCLAUSE);
  do {
    // The target is read with ParsePrimary, not ParseOrExpr, because a full expression would take
    // "a = 1" as a comparison and leave no "=" for the next step.
    Targets->AddArgument(ParsePrimary(TVODParseOptions{poAllowRowValues, poAllowTableQualifier}));
    ReadToken(u'=');
    // One value is added for each target, which keeps the two clauses the same length and their
    // indexes matched.
    Values->AddArgument(ParseOrExpr(Options + poAllowParameters + poAllowRowValues));
  } while (SkipToken(u','));
  Query->SetArgument(dml_slot::Columns, std::move(Targets));
  Query->SetArgument(dml_slot::Values, std::move(Values));
  Query->SetArgument(dml_slot::Target, std::move(Target));
  if (SkipKeyword(u"WHERE")) {
    TVODExprTokenPtr Where = NewToken(ttCLAUSE);
    Where->AddArgument(ParseOrExpr(Options + poAllowRowValues + poAllowContains));
    Query->SetArgument(dml_slot::Where, std::move(Where));
  } else {
    // Storing null still creates the slot, so an UPDATE query has eight arguments with or without
    // a WHERE clause.
    Query->SetArgument(dml_slot::Where, nullptr);
  }
  Statement->AddArgument(std::move(Query));
  return Statement;
}

TVODExprTokenPtr TVODStatementParser::ParseDeleteVerb(TVODParseOptions Options) {
  TVODExprTokenPtr Statement = NewStatement(toDELETE);
  NextToken();
  // The second keyword decides between deleting rows and deleting a file. The statement token is
  // moved into the chosen parser, which completes and returns it.
  if (SkipKeyword(u"FROM")) return ParseDelete(std::move(Statement), Options);
  if (SkipKeyword(u"FILE")) return ParseDeleteFile(std::move(Statement));
  // ExpectedItem raises the syntax error and does not come back, which is why no return follows.
  ExpectedItem(u"FROM, FILE");
}

TVODExprTokenPtr TVODStatementParser::ParseDelete(TVODExprTokenPtr Statement, TVODParseOptions Options) {
  TVODExprTokenPtr Query = NewToken(ttQUERY);
  Query->SetArgument(dml_slot::Params, NewToken(ttCLAUSE));
  Query->SetArgument(query_slot::SetOperation, NewToken(ttCLAUSE));
  // The Columns and Values slots are never filled here, so they read as null, unlike the empty
  // clauses an INSERT has.
  Query->SetArgument(dml_slot::Target, ParseTargetTable(Options, true));
  if (SkipKeyword(u"WHERE")) {
    TVODExprTokenPtr Where = NewToken(ttCLAUSE);
    Where->AddArgument(ParseOrExpr(Options + poAllowRowValues + poAllowContains));
    Query->SetArgument(dml_slot::Where, std::move(Where));
  } else {
    Query->SetArgument(dml_slot::Where, nullptr);
  }
  Statement->AddArgument(std::move(Query));
  return Statement;
}
