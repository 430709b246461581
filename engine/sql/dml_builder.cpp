#include "engine/sql/dml_builder.h"

#include "engine/sql/sql_builder.h"

void TVODStatementBuilder::Break() {
  Append(IncludeLineBreaks ? u"\r\n" : u" ");
  for (int32_t I = 0; IndentationLevel >= 0 && I <= IndentationLevel; ++I) Append(u"   ");
}

void TVODStatementBuilder::Piece(const TVODExprToken* Token, bool Query, bool NoLineBreaks) {
  if (Token == nullptr) return;
  TVODExprBuilder Builder;
  Builder.IncludeParameterValues = IncludeParameterValues;
  Builder.IncludePlan = IncludePlan;
  Builder.IncludePlanCosts = IncludePlanCosts;
  Builder.IndentationLevel = IndentationLevel;
  Builder.IncludeLineBreaks = IncludeLineBreaks;
  if (Query) {
    Builder.BuildQuery(Token, NoLineBreaks);
  } else {
    Builder.BuildExpr(Token);
  }
  Append(Builder.ExpressionLiteral());
  IndentationLevel = Builder.IndentationLevel;
}

void TVODStatementBuilder::BuildExpr(const TVODExprToken* Token) { Piece(Token, false, false); }

void TVODStatementBuilder::BuildQuery(const TVODExprToken* Token, bool NoLineBreaks) {
  Piece(Token, true, NoLineBreaks);
}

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
  const TVODExprToken* From = Query.Argument(query_slot::From);
  if (From != nullptr) Piece(From->Argument(0), false, false);
}

void TVODStatementBuilder::BuildWhere(const TVODExprToken& Query) {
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

void TVODStatementBuilder::BuildInsert(const TVODExprToken& Token) {
  const TVODExprToken* Query = Token.Argument(0);
  if (Query == nullptr) return;
  Break();
  Append(u"INSERT INTO ");
  BuildTarget(*Query);
  // Without columns the list is left out: "()" would not read back.
  const TVODExprToken* Columns = Query->Argument(2);
  if (Columns != nullptr && Columns->NumArguments() > 0) {
    Break();
    Append(u"(");
    for (int32_t I = 0; I < Columns->NumArguments(); ++I) {
      if (I > 0) Append(u", ");
      BuildExpr(Columns->Argument(I));
    }
    Append(u")");
  }
  if (const TVODExprToken* Source = Query->Argument(4)) {
    Break();
    BuildQuery(Source, false);
    return;
  }
  Break();
  Append(u"VALUES ");
  const TVODExprToken* Rows = Query->Argument(3);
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
  const TVODExprToken* Targets = Query->Argument(2);
  const TVODExprToken* Values = Query->Argument(3);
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
