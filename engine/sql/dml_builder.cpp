/*
 * Walks the query-shaped node in a statement's argument 0 by its dml_slot positions and appends
 * text through the base builder. Break stands before the clauses, so the same code writes one line
 * or one clause per line, as the builder's settings ask. Names, operands and row values go through
 * BuildExpr and an INSERT's source query through BuildQuery, so they come out as they would in a
 * query.
 */
#include "engine/sql/dml_builder.h"

void TVODStatementBuilder::BuildStatement(const TVODExprToken* Token) {
  if (Token == nullptr) return;
  if (Token->TokenType != ttDYNSTATEMENT) {
    BuildExpr(Token);
    return;
  }
  switch (Token->TokenOperator) {
    case toINSERT: BuildInsert(*Token); break;
    case toUPDATE: BuildUpdate(*Token); break;
    case toDELETE: BuildDelete(*Token); break;
    default: break;
  }
}

void TVODStatementBuilder::BuildTarget(const TVODExprToken& Query) {
  // The target slot is a FROM clause of one table; its keyword is not written, since each
  // statement puts its own words first.
  const TVODExprToken* From = Query.Argument(dml_slot::Target);
  if (From != nullptr) BuildExpr(From->Argument(0));
}

void TVODStatementBuilder::BuildInsert(const TVODExprToken& Token) {
  const TVODExprToken* Query = Token.Argument(0);
  if (Query == nullptr) return;
  Break();
  Append(u"INSERT INTO ");
  BuildTarget(*Query);
  // Without columns the list is left out: "()" would not read back.
  const TVODExprToken* Columns = Query->Argument(dml_slot::Columns);
  if (Columns != nullptr && Columns->NumArguments() > 0) {
    Break();
    Append(u"(");
    for (int32_t I = 0; I < Columns->NumArguments(); ++I) {
      if (I > 0) Append(u", ");
      BuildExpr(Columns->Argument(I));
    }
    Append(u")");
  }
  // A source query excludes VALUES: the parser leaves the Values clause empty beside one.
  if (const TVODExprToken* Source = Query->Argument(dml_slot::Source)) {
    Break();
    BuildQuery(Source, false);
    return;
  }
  Break();
  Append(u"VALUES ");
  const TVODExprToken* Rows = Query->Argument(dml_slot::Values);
  for (int32_t I = 0; Rows != nullptr && I < Rows->NumArguments(); ++I) {
    if (I > 0) Append(u", ");
    BuildExpr(Rows->Argument(I));
  }
}

void TVODStatementBuilder::BuildUpdate(const TVODExprToken& Token) {
  const TVODExprToken* Query = Token.Argument(0);
  if (Query == nullptr) return;
  Break();
  Append(u"UPDATE ");
  BuildTarget(*Query);
  Break();
  Append(u"SET ");
  const TVODExprToken* Targets = Query->Argument(dml_slot::Columns);
  const TVODExprToken* Values = Query->Argument(dml_slot::Values);
  // Targets and values pair by index. SET (a, b) = (1, 2) is a single pair of row values, so the
  // loop runs once.
  for (int32_t I = 0; Targets != nullptr && I < Targets->NumArguments(); ++I) {
    if (I > 0) {
      Append(u",");
      Break();
    }
    BuildExpr(Targets->Argument(I));
    Append(u" = ");
    BuildExpr(Values != nullptr ? Values->Argument(I) : nullptr);
  }
  BuildWhere(*Query);
}

void TVODStatementBuilder::BuildDelete(const TVODExprToken& Token) {
  const TVODExprToken* Query = Token.Argument(0);
  if (Query == nullptr) return;
  Break();
  Append(u"DELETE FROM ");
  BuildTarget(*Query);
  BuildWhere(*Query);
}
