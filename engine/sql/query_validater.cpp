// Query scope, name resolution and the rewrites of a query for execution.

#include <algorithm>
#include <utility>

#include "engine/foundation/data_types.h"
#include "engine/foundation/scope_guard.h"
#include "engine/foundation/string_utils.h"
#include "engine/sql/validater.h"
#include "engine/sql/validater_types.h"

using namespace vtypes;

namespace {

constexpr int32_t kMaxGroupOrderItems = 256;

bool IsSetMember(const TVODExprToken* Query) {
  const TVODExprToken* Op = Query->Argument(query_slot::SetOperation);
  return Op != nullptr && Op->TokenOperator != toNONE;
}

bool IsStar(const TVODExprToken* T) { return T != nullptr && T->TokenType == ttCOLUMNREF && T->Name == u"*"; }

bool TableBelongsTo(const TVODExprToken* Query, const TVODExprToken* Table) {
  const TVODExprToken* From = Query->Argument(query_slot::From);
  for (int32_t I = 0; From != nullptr && I < From->NumArguments(); ++I) {
    if (From->Argument(I) == Table) return true;
  }
  return false;
}

void CollectRefs(TVODExprToken* T, std::vector<TVODExprToken*>& Out) {
  if (T == nullptr || T->TokenType == ttQUERY) return;
  if (T->TokenType == ttCOLUMNREF) {
    Out.push_back(T);
    return;
  }
  CollectRefs(T->LeftToken(), Out);
  CollectRefs(T->RightToken(), Out);
  for (int32_t I = 0; I < T->NumArguments(); ++I) CollectRefs(T->Argument(I), Out);
}

// The FROM table of this query that the first reference of T comes from.
TVODExprToken* FirstOwnTable(const TVODExprToken* Query, TVODExprToken* T) {
  std::vector<TVODExprToken*> Refs;
  CollectRefs(T, Refs);
  std::sort(Refs.begin(), Refs.end(), [](const TVODExprToken* A, const TVODExprToken* B) {
    return A->Line < B->Line || (A->Line == B->Line && A->Col < B->Col);
  });
  for (TVODExprToken* R : Refs) {
    if (R->SourceToken != nullptr && TableBelongsTo(Query, R->SourceToken)) return R->SourceToken;
  }
  return nullptr;
}

bool ComparesTwoTables(const TVODExprToken* Query, TVODExprToken* C) {
  if (C == nullptr) return false;
  if (C->TokenType == ttBINARY && (C->TokenOperator == toAND || C->TokenOperator == toOR)) {
    return ComparesTwoTables(Query, C->LeftToken()) || ComparesTwoTables(Query, C->RightToken());
  }
  if (C->TokenType == ttUNARY && C->TokenOperator == toNOT) return ComparesTwoTables(Query, C->LeftToken());
  if (C->TokenType != ttBINARY || !IsComparisonOp(C->TokenOperator)) return false;
  TVODExprToken* L = FirstOwnTable(Query, C->LeftToken());
  TVODExprToken* R = FirstOwnTable(Query, C->RightToken());
  return L != nullptr && R != nullptr && L != R;
}

bool SameExpr(const TVODExprToken* A, const TVODExprToken* B) {
  if (A == nullptr || B == nullptr) return A == B;
  if (A->TokenType != B->TokenType || A->TokenOperator != B->TokenOperator) return false;
  switch (A->TokenType) {
    case ttARRAYREF:
    case ttARRAYELEMENTREF:
    case ttPARAMREF:
    case ttSELECTCOLUMNREF:
    case ttVARIABLEREF: return A->SourceToken == B->SourceToken;
    case ttCOLUMNREF:
    case ttROWCOLUMNREF: return A->SourceToken == B->SourceToken && SameTextIgnoreCase(A->Name, B->Name);
    case ttCONST: return SameTextIgnoreCase(A->TokenConstant, B->TokenConstant);
    case ttBINARY: return SameExpr(A->LeftToken(), B->LeftToken()) && SameExpr(A->RightToken(), B->RightToken());
    case ttUNARY: return SameExpr(A->LeftToken(), B->LeftToken());
    case ttEXTBINARY:
    case ttFUNCREF:
    case ttROWVALUE:
      if (A->NumArguments() != B->NumArguments()) return false;
      for (int32_t I = 0; I < A->NumArguments(); ++I) {
        if (A->Argument(I) != nullptr && !SameExpr(A->Argument(I), B->Argument(I))) return false;
      }
      return A->TokenType != ttFUNCREF || A->TokenOperator != toUDF || SameTextIgnoreCase(A->Name, B->Name);
    case ttQUERY: return false;
    default: return true;
  }
}

std::u16string_view AggregateCaption(TVODTokenOperator Op) {
  switch (Op) {
    case toAVG: return u"AVG of";
    case toCOUNT: return u"COUNT of";
    case toLIST: return u"LIST of";
    case toMAX: return u"MAX of";
    case toMIN: return u"MIN of";
    case toRUNSUM: return u"RUNSUM of";
    case toSTDDEV: return u"STDDEV of";
    case toSUM: return u"SUM of";
    case toSUMSQUARE: return u"SUM SQUARES of";
    default: return {};
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Names

namespace {

// The row variables of a trigger are reached only from inside its body. The
// shared routine walk stops at functions, procedures and scripts, so the
// trigger root is looked for here.
constexpr int32_t kKindTrigger = 12;

bool InsideTrigger(const TVODExprToken* Token) {
  for (const TVODExprToken* T = Token->UpperToken(); T != nullptr; T = T->UpperToken()) {
    switch (T->TokenType) {
      case ttTRIGGER: return true;
      case ttDYNSTATEMENT:
        // The WHEN condition of CREATE or ALTER TRIGGER hangs beside the body.
        return (T->TokenOperator == toCREATE || T->TokenOperator == toALTER) && T->TokenID == kKindTrigger;
      case ttFUNCTION:
      case ttPROCEDURE:
      case ttSCRIPT:
      case ttJOB: return false;
      default: break;
    }
  }
  return false;
}

}  // namespace

void TVODExprValidater::ValidateColumnRef(TVODExprToken* Token) {
  if (Token->SourceName.empty() && GetEnclosingBlockToken(Token) != nullptr) {
    if (ResolveVariable(Token, false) || ResolveParam(Token, false)) {
      if (TVODExprToken* Collate = Token->Argument(1)) {
        TVODExprToken* Name = Collate->TokenType == ttCLAUSE ? Collate->Argument(0) : Collate;
        if (Name != nullptr) {
          BindReference(Name, ttCOLLATIONREF);
          Token->Collation = Name->Collation;
        }
      }
      return;
    }
  }
  if (!Token->SourceName.empty()) {
    if (FExpr != nullptr && (InsideTrigger(Token) || FExpr->ReadsTriggerRows())) {
      FExpr->ResolveRowColumnRef(Token);
      if (Token->TokenType == ttROWCOLUMNREF) {
        if (Token->SourceToken == nullptr) {
          RaiseInvalidExpr(Token, u"the column reference must be prefaced with a row identifier");
        }
        if (FExpr != nullptr) FExpr->ColumnFound(Token);
        return;
      }
    }
  }
  ResolveColumnRef(Token);
  if (IsStar(Token)) return;
  BindReference(Token, ttCOLUMNREF);
  if (TVODExprToken* Collate = Token->Argument(1)) {
    TVODExprToken* Name = Collate->TokenType == ttCLAUSE ? Collate->Argument(0) : Collate;
    if (Name != nullptr) {
      BindReference(Name, ttCOLLATIONREF);
      Token->Collation = Name->Collation;
    }
  }
  if (FExpr != nullptr) FExpr->ColumnFound(Token);
}

void TVODExprValidater::ResolveColumnRef(TVODExprToken* Ref) {
  if (Ref->SourceToken != nullptr) return;
  const bool Qualified = !Ref->SourceName.empty();
  for (int Pass = 1; Pass <= 2 && Ref->SourceToken == nullptr; ++Pass) {
    if (Pass == 2 && !Qualified) break;
    for (TVODExprToken* Query = Ref->GetQueryToken(); Query != nullptr;) {
      TVODExprToken* From = Query->Argument(query_slot::From);
      for (int32_t I = 0; From != nullptr && I < From->NumArguments(); ++I) {
        TVODExprToken* Table = From->Argument(I);
        if (Table == nullptr) continue;
        bool Match = false;
        if (!Qualified) {
          Match = FExpr != nullptr && FExpr->TableHasColumn(Table, Ref);
        } else if (Pass == 1) {
          Match = Table->CorrelationName.empty() ? SameTextIgnoreCase(Table->Name, Ref->SourceName)
                                                 : SameTextIgnoreCase(Table->CorrelationName, Ref->SourceName);
        } else {
          Match = SameTextIgnoreCase(Table->Name, Ref->SourceName);
        }
        if (Match) {
          Ref->SourceToken = Table;
          return;
        }
      }
      TVODExprToken* Parent = Query->UpperToken();
      TVODExprToken* Enclosing = Query->GetQueryToken();
      const bool CreateAbove = Parent != nullptr && Parent->UpperToken() != nullptr &&
                               Parent->UpperToken()->TokenType == ttDYNSTATEMENT &&
                               Parent->UpperToken()->TokenOperator == toCREATE;
      const bool Derived = Parent != nullptr && Parent->TokenType == ttTABLEREF && Parent->TokenOperator == toDERIVED;
      if (Parent == nullptr || CreateAbove || Derived || IsSetMember(Query) || Enclosing == nullptr) break;
      Query->TokenOperator = toCORRELATED;
      Query = Enclosing;
    }
  }
  if (Qualified && Ref->SourceToken == nullptr) {
    Raise(Ref, u"Expected " + DescribeTokenTypes({ttCOLUMNREF}) + u" but instead found " + TokenText(Ref));
  }
}

void TVODExprValidater::BindReference(TVODExprToken* Token, TVODTokenType Kind) {
  if (Token->TokenType == ttCOLUMNREF && Token->SourceToken == nullptr && Token->SourceName.empty()) {
    std::u16string Name;
    if (FExpr != nullptr) FExpr->GetSourceName(Token, Name);
    if (Name.empty() && FExpr != nullptr) FExpr->GetSourceTableName(Token, Name);
    if (Name.empty()) {
      const std::u16string Text = TokenText(Token);
      const std::u16string Wanted = Token->GetQueryToken() != nullptr
                                        ? DescribeTokenTypes({ttCOLUMNREF})
                                        : DescribeTokenTypes({ttARRAYREF, ttARRAYELEMENTREF, ttVARIABLEREF});
      Token->TokenType = ttNONE;
      Raise(Token, u"Expected " + Wanted + u" but instead found " + Text);
    }
  }
  if (Token->TokenType != Kind) {
    Raise(Token, u"Expected " + DescribeTokenTypes({Kind}) + u" but instead found " + TokenText(Token));
  }
  if (FExpr != nullptr) FExpr->ResolveReference(Token, Kind);
}

// ---------------------------------------------------------------------------
// Select columns

void TVODExprValidater::NameSelectColumn(TVODExprToken* Query, TVODExprToken* Column) {
  if (Column->CorrelationName.empty()) {
    const TVODExprToken* E = Column->Argument(0);
    std::u16string Name = u"Expression";
    if (E != nullptr && E->TokenType == ttFUNCREF && IsAggregateOp(E->TokenOperator)) {
      const TVODExprToken* A = E->Argument(0);
      std::u16string Of = u"Expression";
      if (A == nullptr || IsStar(A)) {
        Of = u"ALL";
      } else if (A->TokenType == ttCOLUMNREF) {
        Of = A->Name;
      }
      Name = std::u16string(AggregateCaption(E->TokenOperator)) + u" " + Of;
    } else if (E != nullptr && E->TokenType == ttCOLUMNREF) {
      Name = E->Name;
    }
    Column->CorrelationName = Name;
  }
  const std::u16string Base = Column->CorrelationName;
  TVODExprToken* List = Query->Argument(query_slot::SelectList);
  int32_t Counter = 0;
  for (bool Changed = true; Changed;) {
    Changed = false;
    for (int32_t I = 0; I < List->NumArguments(); ++I) {
      TVODExprToken* Other = List->Argument(I);
      if (Other == Column) break;
      if (SameTextIgnoreCase(Column->CorrelationName, u"__RowID") ||
          (Other != nullptr && SameTextIgnoreCase(Other->CorrelationName, Column->CorrelationName))) {
        ++Counter;
        Column->CorrelationName = Base + IntToText(Counter);
        Changed = true;
      }
    }
    if (!Changed && SameTextIgnoreCase(Column->CorrelationName, u"__RowID")) {
      ++Counter;
      Column->CorrelationName = Base + IntToText(Counter);
      Changed = true;
    }
  }
  if (!IsValidObjectName(Column->CorrelationName)) RaiseInvalidExpr(Column, u"invalid correlation name");
}

namespace {

void FinishSelectExpr(TVODExprToken* Column) {
  TVODExprToken* E = Column->Argument(0);
  if (E == nullptr) return;
  if (E->DataType() == kTypeChar || E->DataType() == kTypeByte) {
    if (E->Length() == 0) E->SetLength(60);
    if (E->Length() > 1024) {
      const bool Text = E->DataType() == kTypeChar;
      const int32_t Collation = E->Collation;
      E->SetDataType(kTypeLob);
      E->SetSubType(Text ? kSubTypeCLOB : kSubTypeBLOB);
      if (Text) E->Collation = Collation;
    }
  }
}

// Over the select list, hidden columns included: whether some expression
// holds an aggregate, and whether some expression without one refers to a
// column; answers the last such expression.
TVODExprToken* GroupingOf(TVODExprToken* List, bool& HasAggregate, bool& HasColumn) {
  HasAggregate = false;
  HasColumn = false;
  TVODExprToken* Remembered = nullptr;
  for (int32_t I = 0; I < List->NumArguments(); ++I) {
    TVODExprToken* E = List->Argument(I)->Argument(0);
    if (ExprContainsAggregate(E)) {
      HasAggregate = true;
    } else if (E != nullptr && E->ContainsColumnRef()) {
      HasColumn = true;
      Remembered = E;
    }
  }
  return Remembered;
}

}  // namespace

TVODExprToken* TVODExprValidater::MatchSelectColumn(TVODExprToken* Query, TVODExprToken* Item, bool MatchOnly,
                                                    bool ForAggregate, bool ByNameAndValidate) {
  // A GROUP BY or ORDER BY item keeps its collation and direction slots;
  // only its expression is compared and replaced.
  const bool ClauseItem = Item->TokenType == ttSELECTCOLUMNREF && Item->SourceToken == nullptr;
  TVODExprToken* Expr = ClauseItem ? Item->Argument(0) : Item;
  if (Expr == nullptr) return nullptr;
  TVODExprToken* List = Query->Argument(query_slot::SelectList);
  TVODExprToken* Match = nullptr;
  bool Added = false;
  if (ByNameAndValidate && Expr->TokenType == ttCOLUMNREF && Expr->SourceName.empty()) {
    for (int32_t I = 0; I < List->NumArguments() && Match == nullptr; ++I) {
      TVODExprToken* C = List->Argument(I);
      if (C != nullptr && SameTextIgnoreCase(C->CorrelationName, Expr->Name)) Match = C;
    }
  }
  if (Match == nullptr) {
    if (ByNameAndValidate) ValidateExpr(Expr);
    if (ClauseItem) Expr = Item->Argument(0);  // validation may have rewritten it
    for (int32_t I = 0; I < List->NumArguments() && Match == nullptr; ++I) {
      TVODExprToken* C = List->Argument(I);
      if (C != nullptr && SameExpr(C->Argument(0), Expr)) Match = C;
    }
  }
  if (Match == nullptr) {
    auto Column = std::make_unique<TVODExprToken>(ttSELECTCOLUMN, toNONE);
    Column->Position = List->NumArguments();
    Column->Hidden = true;
    Column->AssignPos(*Expr);
    TVODExprToken* C = Column.get();
    List->AddArgument(std::move(Column));
    C->AddArgument(TVODExprToken::Duplicate(Expr));
    C->Argument(0)->SetUpperToken(C);
    ValidateExpr(C->Argument(0));
    FinishSelectExpr(C);
    NameSelectColumn(Query, C);
    C->AssignType(*C->Argument(0));
    Match = C;
    Added = true;
  }
  if (MatchOnly && !Added) return Match;
  TVODExprToken* Ref = Item;
  if (ClauseItem) {
    Item->SetArgument(0, nullptr);
  } else {
    Item->SetLeftToken(nullptr);
    Item->SetRightToken(nullptr);
    Item->SetNumArguments(0);
  }
  Ref->TokenType = ttSELECTCOLUMNREF;
  Ref->TokenOperator = toNONE;
  Ref->TokenConstant.clear();
  Ref->SourceName.clear();
  Ref->SourceToken = Match;
  Ref->AssignType(*Match);
  if (!ForAggregate) CheckNoBlob(Ref);
  return Match;
}

void TVODExprValidater::CheckGrouping(TVODExprToken* Query, TVODExprToken* E, bool SubqueriesAllowed,
                                      bool ReplaceColumns) {
  if (E == nullptr) return;
  switch (E->TokenType) {
    case ttBINARY:
      CheckGrouping(Query, E->LeftToken(), SubqueriesAllowed, ReplaceColumns);
      CheckGrouping(Query, E->RightToken(), SubqueriesAllowed, ReplaceColumns);
      return;
    case ttUNARY: CheckGrouping(Query, E->LeftToken(), SubqueriesAllowed, ReplaceColumns); return;
    case ttEXTBINARY:
    case ttROWVALUE:
      for (int32_t I = 0; I < E->NumArguments(); ++I) {
        CheckGrouping(Query, E->Argument(I), SubqueriesAllowed, ReplaceColumns);
      }
      return;
    case ttCOLUMNREF:
      if (ReplaceColumns) MatchSelectColumn(Query, E, false, false, true);
      return;
    case ttQUERY:
      if (SubqueriesAllowed) MatchSelectColumn(Query, E, false, false, ReplaceColumns);
      return;
    case ttFUNCREF: break;
    default: return;
  }
  if (!IsAggregateOp(E->TokenOperator)) {
    for (int32_t I = 0; I < E->NumArguments(); ++I) {
      CheckGrouping(Query, E->Argument(I), SubqueriesAllowed, ReplaceColumns);
    }
    return;
  }
  if (ExprContainsAggregate(E->Argument(0))) RaiseInvalidExpr(E, u"nested aggregate functions not allowed");
  TVODExprToken* Parent = E->UpperToken();
  if (Parent != nullptr && Parent->TokenType == ttSELECTCOLUMN) {
    std::vector<TVODTokenOperator> Parts;
    if (E->TokenOperator == toAVG) Parts = {toSUM, toCOUNT};
    if (E->TokenOperator == toRUNSUM) Parts = {toSUM};
    if (E->TokenOperator == toSTDDEV) Parts = {toSUM, toSUMSQUARE, toCOUNT};
    if (E->NumArguments() > 1) return;  // running parts already made
    for (TVODTokenOperator Op : Parts) {
      auto Copy = std::make_unique<TVODExprToken>(ttFUNCREF, Op);
      Copy->AssignPos(*E);
      Copy->AddArgument(TVODExprToken::Duplicate(E->Argument(0)));
      TVODExprToken* P = Copy.get();
      E->AddArgument(std::move(Copy));
      MatchSelectColumn(Query, P, false, true, false);
    }
    return;
  }
  MatchSelectColumn(Query, E, false, true, false);
}

// ---------------------------------------------------------------------------
// Condition placement

namespace {

class Placement {
 public:
  Placement(TVODExprToken* Query) : FQuery(Query) {}

  // Offers a WHERE condition; true when it was taken out of C.
  bool OfferWhere(TVODExprTokenPtr& C) {
    if (!C->ContainsColumnRef() && !ExprContainsCorrelatedSubquery(C.get())) return Place(C, toNONE);
    const bool Corr = ExprContainsCorrelatedSubquery(C.get());
    if (C->TokenType == ttBINARY && (C->TokenOperator == toAND || C->TokenOperator == toOR)) {
      if (!ComparesTwoTables(FQuery, C.get()) && !Corr && !C->MixesSourceTables()) return Place(C, toNONE);
      if (C->TokenOperator == toOR) return false;
      return Split(C, [this](TVODExprTokenPtr& Side) { return OfferWhere(Side); });
    }
    if (C->TokenType == ttBINARY && IsComparisonOp(C->TokenOperator)) {
      if (!C->LeftToken()->ContainsColumnRef() && C->RightToken()->ContainsColumnRef()) C->Mirror();
      if (ComparesTwoTables(FQuery, C.get())) return false;
    }
    if (Placeable(C.get()) && !Corr && !C->MixesSourceTables()) return Place(C, toNONE);
    return false;
  }

  bool OfferJoin(TVODExprTokenPtr& C, TVODTokenOperator JoinOp, bool UnderOr) {
    if (C->TokenType == ttBINARY && (C->TokenOperator == toAND || C->TokenOperator == toOR)) {
      const bool Mixes = C->MixesSourceTables();
      if (C->TokenOperator == toOR && Mixes) return false;
      if (UnderOr || Mixes || ComparesTwoTables(FQuery, C->LeftToken()) ||
          ComparesTwoTables(FQuery, C->RightToken())) {
        const bool Or = UnderOr || C->TokenOperator == toOR;
        return Split(C, [&](TVODExprTokenPtr& Side) { return OfferJoin(Side, JoinOp, Or); });
      }
      return Place(C, JoinOp);
    }
    if (C->TokenType == ttBINARY && IsComparisonOp(C->TokenOperator)) {
      const bool L = C->LeftToken()->ContainsColumnRef();
      const bool R = C->RightToken()->ContainsColumnRef();
      if (L == R) return false;
      if (R) C->Mirror();
    } else if (C->TokenType != ttEXTBINARY && C->TokenType != ttROWVALUE) {
      return false;
    }
    if (UnderOr || C->MixesSourceTables()) return false;
    return Place(C, JoinOp);
  }

 private:
  static bool Placeable(const TVODExprToken* C) {
    return (C->TokenType == ttBINARY && IsComparisonOp(C->TokenOperator)) || C->TokenType == ttEXTBINARY ||
           C->TokenType == ttFUNCREF || C->TokenType == ttROWVALUE;
  }

  template <class Offer>
  bool Split(TVODExprTokenPtr& C, Offer&& OfferSide) {
    TVODExprTokenPtr L = C->ReleaseLeftToken();
    TVODExprTokenPtr R = C->ReleaseRightToken();
    const bool LP = OfferSide(L);
    const bool RP = OfferSide(R);
    if (LP && RP) {
      C.reset();
      return true;
    }
    if (LP || RP) {
      TVODExprToken* Upper = C->UpperToken();
      C = std::move(LP ? R : L);
      C->SetUpperToken(Upper);
      return false;
    }
    C->SetLeftToken(std::move(L));
    C->SetRightToken(std::move(R));
    return false;
  }

  // JoinOp toNONE: a WHERE condition.
  bool Place(TVODExprTokenPtr& C, TVODTokenOperator JoinOp) {
    TVODExprToken* From = FQuery->Argument(query_slot::From);
    if (From == nullptr || From->NumArguments() == 0) return false;
    TVODExprToken* T = FirstOwnTable(FQuery, C.get());
    if (T == nullptr) T = From->Argument(0);
    if (HasJoinInInnerChain(FQuery, T, toLEFTOUTERJOIN)) {
      if (JoinOp == toNONE) return false;
      if (JoinOp == toINNERJOIN) {
        TVODExprToken* Where = FQuery->Argument(query_slot::Where);
        if (Where == nullptr) {
          FQuery->SetArgument(query_slot::Where, std::make_unique<TVODExprToken>(ttCLAUSE, toNONE));
          Where = FQuery->Argument(query_slot::Where);
        }
        Where->AddArgument(std::move(C));
        return true;
      }
      T->Argument(table_slot::Conditions)->AddArgument(std::move(C));
      return true;
    }
    if (JoinOp != toNONE && JoinOp != toINNERJOIN) return false;
    T->Argument(table_slot::Conditions)->AddArgument(std::move(C));
    return true;
  }

  TVODExprToken* FQuery;
};

}  // namespace

void TVODExprValidater::ValidateWhereClause(TVODExprToken* Query, TVODExprToken* Where) {
  (void)Query;
  FlagScope Flag(FTransformBooleans, true);
  for (int32_t I = 0; I < Where->NumArguments(); ++I) {
    ValidateExpr(Where->Argument(I));
    CheckType(Where->Argument(I), kBoolean);
    Where->SetArgument(I, TVODExprToken::RemoveNots(Where->ReleaseArgument(I)));
  }
}

void TVODExprValidater::PlaceWhereConditions(TVODExprToken* Query) {
  TVODExprToken* Where = Query->Argument(query_slot::Where);
  if (Where == nullptr) return;
  Placement P(Query);
  for (int32_t I = 0; I < Where->NumArguments();) {
    TVODExprTokenPtr C = Where->ReleaseArgument(I);
    if (C == nullptr || P.OfferWhere(C)) {
      Where->DeleteArgument(I);
    } else {
      Where->SetArgument(I, std::move(C));
      ++I;
    }
  }
}

// ---------------------------------------------------------------------------
// Queries

void TVODExprValidater::ValidateSubquery(TVODExprToken* Token) {
  {
    FlagScope Flag(FTransformBooleans, false);
    ValidateQuery(Token);
  }
  if (!FTransformBooleans || IsSetMember(Token)) return;
  TVODExprToken* Parent = Token->UpperToken();
  if (Parent == nullptr || Parent->UpperToken() == nullptr) return;
  if (Parent->TokenType == ttFUNCREF && Parent->TokenOperator == toEXISTS) return;
  if (Parent->TokenType == ttEXTBINARY && (Parent->TokenOperator == toIN || Parent->TokenOperator == toNOTIN)) return;
  if (Parent->TokenType == ttTABLEREF && Parent->TokenOperator == toDERIVED) return;
  TVODExprToken* Grand = Parent->UpperToken();
  if (Grand->TokenType == ttDYNSTATEMENT && (Grand->TokenOperator == toCREATE || Grand->TokenOperator == toINSERT)) return;
  TransformBoolean(Token);
}

// The numbered steps are the order in which a query is checked; the step
// functions below carry the same numbers.
void TVODExprValidater::ValidateQuery(TVODExprToken* Query) {
  TVODExprToken* Root = Query->GetRootQueryToken();
  if (Root == nullptr) Root = Query;
  TVODExprToken* Params = Root->Argument(query_slot::Params);
  TVODExprToken* SetOp = Query->Argument(query_slot::SetOperation);
  TVODExprToken* Parent = Query->UpperToken();
  // 1. A subquery.
  MarkUncorrelatedSubquery(Query);
  // 2. Parameter order.
  if (Params != nullptr && Params->Position == -1) Params->Position = 0;
  const int32_t P0 = Params != nullptr ? Params->Position : 0;
  // 3. FROM.
  TVODExprToken* From = Query->Argument(query_slot::From);
  if (From != nullptr) ValidateFromClause(Query, From);
  // 4. Parameters of the select list and INTO go before those of FROM.
  const int32_t P1 = Params != nullptr ? Params->Position : 0;
  if (Params != nullptr) Params->Position = P0;
  // 5. Select list.
  TVODExprToken* List = ValidateSelectList(Query, From);
  // 6. Grouping test.
  bool HasAggregate = false;
  bool HasColumn = false;
  CheckSelectGrouping(Query, List, From, HasAggregate, HasColumn);
  // 7.
  if (List->NumArguments() == 1) Query->AssignType(*List->Argument(0));
  // 8. INTO.
  ValidateIntoClause(Query, List);
  // 9.
  if (Params != nullptr) Params->Position = Params->Position + P1 - P0;
  // 10. WHERE.
  if (TVODExprToken* Where = Query->Argument(query_slot::Where)) {
    ValidateWhereClause(Query, Where);
    PlaceWhereConditions(Query);
  }
  // 11. Join conditions.
  if (From != nullptr) PlaceJoinConditions(Query, From);
  // 12. A member of a set operation must deliver every sort key of the
  // chain's ORDER BY itself.
  if (SetOp != nullptr && SetOp->TokenOperator != toNONE) MatchOwnerOrderBy(Query);
  // 13. GROUP BY.
  ValidateGroupBy(Query);
  // 14. HAVING.
  ValidateHaving(Query, HasAggregate, HasColumn);
  // 15. The next query of a set operation.
  ValidateNextQuery(Query, List);
  // 16. An IN subquery is read in order.
  OrderInSubqueryRows(Query, Parent, HasAggregate, HasColumn);
  // 17. ORDER BY. The GROUP BY items and HAVING have added their hidden
  // columns by now, and those count: a grouped query refers to the
  // columns it groups by, so it is no single row that cannot be sorted.
  GroupingOf(List, HasAggregate, HasColumn);
  ValidateOrderBy(Query, HasAggregate, HasColumn);
  // 18, 19.
  CheckSelectGrouping(Query, List, From, HasAggregate, HasColumn);
  for (int32_t I = 0; I < List->NumArguments(); ++I) {
    TVODExprToken* E = List->Argument(I)->Argument(0);
    CheckGrouping(Query, E, false, ExprContainsAggregate(E));
  }
  // 20. RANGE.
  ValidateRange(Query);
}

// 1. The query of CREATE TABLE ... AS sits in the statement's AS clause and
// is the statement's own, not a subquery.
void TVODExprValidater::MarkUncorrelatedSubquery(TVODExprToken* Query) {
  TVODExprToken* SetOp = Query->Argument(query_slot::SetOperation);
  TVODExprToken* Parent = Query->UpperToken();
  const bool TableQuery = Parent != nullptr && Parent->TokenType == ttCLAUSE && Parent->UpperToken() != nullptr &&
                          Parent->UpperToken()->TokenType == ttDYNSTATEMENT &&
                          Parent->UpperToken()->TokenOperator == toCREATE;
  if (Query->TokenOperator == toNONE && (SetOp == nullptr || SetOp->TokenOperator == toNONE) && Parent != nullptr &&
      !(Parent->TokenType == ttTABLEREF && Parent->TokenOperator == toDERIVED) && Parent->TokenType != ttDYNSTATEMENT &&
      !TableQuery) {
    Query->TokenOperator = toUNCORRELATED;
  }
}

// 3. FROM: the tables, their join conditions and names, then the joins put
// in the shape the executor walks (3.5 to 3.7).
void TVODExprValidater::ValidateFromClause(TVODExprToken* Query, TVODExprToken* From) {
  if (From->NumArguments() == 0) RaiseExpected(From, u"table name");
  BindFromTables(From);
  ValidateJoinConditions(From);
  CheckCorrelationNames(From);
  RehangJoins(From);
  TurnRightJoins(Query, From);
  OneJoinPerTarget(Query, From);
  NumberSourceTables(Query, true);
}

void TVODExprValidater::BindFromTables(TVODExprToken* From) {
  for (int32_t I = 0; I < From->NumArguments(); ++I) {
    TVODExprToken* Table = From->Argument(I);
    Table->Position = I;
    if (Table->TokenOperator == toDERIVED && Table->Argument(table_slot::Query) != nullptr) {
      ValidateQuery(Table->Argument(table_slot::Query));
    }
    if (FExpr != nullptr) FExpr->BeginReadQualifiedDatabase(Table);
    BindReference(Table, ttTABLEREF);
    if (FExpr != nullptr) FExpr->TableFound(Table);
  }
}

void TVODExprValidater::ValidateJoinConditions(TVODExprToken* From) {
  for (int32_t I = 0; I < From->NumArguments(); ++I) {
    TVODExprToken* Joins = From->Argument(I)->Argument(table_slot::Joins);
    FlagScope Flag(FTransformBooleans, true);
    for (int32_t J = 0; Joins != nullptr && J < Joins->NumArguments(); ++J) {
      TVODExprToken* Join = Joins->Argument(J);
      Join->Position = J;
      if (Join->TokenOperator == toCROSSJOIN || Join->Argument(0) == nullptr) continue;
      ValidateExpr(Join->Argument(0));
      CheckType(Join->Argument(0), kBoolean);
      Join->SetArgument(0, TVODExprToken::RemoveNots(Join->ReleaseArgument(0)));
    }
  }
}

void TVODExprValidater::CheckCorrelationNames(TVODExprToken* From) {
  for (int32_t I = 0; I < From->NumArguments(); ++I) {
    TVODExprToken* Later = From->Argument(I);
    for (int32_t J = 0; J < I; ++J) {
      TVODExprToken* Earlier = From->Argument(J);
      const std::u16string& A = Earlier->CorrelationName.empty() ? Earlier->Name : Earlier->CorrelationName;
      const std::u16string& B = Later->CorrelationName.empty() ? Later->Name : Later->CorrelationName;
      if (SameTextIgnoreCase(A, B)) RaiseInvalidExpr(Later, u"duplicate table or table correlation name found");
    }
    if (!Later->CorrelationName.empty() && !IsValidObjectName(Later->CorrelationName)) {
      RaiseInvalidExpr(Later, u"invalid correlation name");
    }
  }
}

// 3.5 Re-hang joins on the earliest table their condition refers to.
void TVODExprValidater::RehangJoins(TVODExprToken* From) {
  for (int32_t I = From->NumArguments() - 1; I >= 0; --I) {
    TVODExprToken* Table = From->Argument(I);
    TVODExprToken* Joins = Table->Argument(table_slot::Joins);
    for (int32_t J = Joins->NumArguments() - 1; J >= 0; --J) {
      TVODExprToken* Join = Joins->Argument(J);
      if (Join->TokenOperator == toCROSSJOIN || Join->TargetToken == nullptr) continue;
      for (int32_t K = From->NumArguments() - 1; K >= 0; --K) {
        TVODExprToken* Found = From->Argument(K);
        if (Found == Table || Found->Position >= Join->TargetToken->Position) continue;
        if (!JoinRefersToTable(Join, Found)) continue;
        TVODExprTokenPtr Moved = Joins->DeleteArgument(J);
        TVODExprToken* Target = Found->Argument(table_slot::Joins);
        const int32_t At = GetJoinInsertPos(Found, Moved.get());
        Target->InsertArgument(std::max(0, std::min(At, Target->NumArguments())), std::move(Moved));
        break;
      }
    }
  }
}

// 3.6 Turn RIGHT OUTER JOINs around.
void TVODExprValidater::TurnRightJoins(TVODExprToken* Query, TVODExprToken* From) {
  for (int32_t I = 0; I < From->NumArguments(); ++I) {
    TVODExprToken* Joins = From->Argument(I)->Argument(table_slot::Joins);
    for (int32_t J = Joins->NumArguments() - 1; J >= 0; --J) {
      TVODExprToken* Join = Joins->Argument(J);
      if (Join->TokenOperator == toCROSSJOIN) continue;
      if (Join->TokenOperator == toRIGHTOUTERJOIN) ReverseJoin(Query, toRIGHTOUTERJOIN, Join->TargetToken, false);
      if (!JoinsCanBeReordered(Query)) {
        RaiseInvalidExpr(Join->Argument(0) != nullptr ? Join->Argument(0) : Join,
                         u"this expression refers to a table or column that is not in scope yet");
      }
      J = std::min(J, Joins->NumArguments());
    }
  }
}

// 3.7 One target, one join.
void TVODExprValidater::OneJoinPerTarget(TVODExprToken* Query, TVODExprToken* From) {
  for (int32_t I = 0; I < From->NumArguments(); ++I) {
    TVODExprToken* Table = From->Argument(I);
    for (bool Again = true; Again;) {
      Again = false;
      TVODExprToken* Joins = Table->Argument(table_slot::Joins);
      for (int32_t J = 0; J < Joins->NumArguments() && !Again; ++J) {
        TVODExprToken* Join = Joins->Argument(J);
        if (Join->TargetToken != nullptr && IsOtherJoinTarget(Query, Join->TargetToken, Join)) {
          if (ReverseJoin(Query, toINNERJOIN, Join->TargetToken, false)) Again = true;
        }
      }
    }
  }
  for (int32_t I = 0; I < From->NumArguments(); ++I) {
    TVODExprToken* Joins = From->Argument(I)->Argument(table_slot::Joins);
    for (int32_t J = 0; J < Joins->NumArguments(); ++J) {
      TVODExprToken* Join = Joins->Argument(J);
      if (Join->TargetToken != nullptr && IsOtherJoinTarget(Query, Join->TargetToken, Join)) {
        RaiseInvalidExpr(Join->TargetToken, u"this table is the target of multiple join conditions");
      }
    }
  }
}

// 5. Select list: * expands into the columns of its tables; every item is
// named and typed. Returns the list.
TVODExprToken* TVODExprValidater::ValidateSelectList(TVODExprToken* Query, TVODExprToken* From) {
  TVODExprToken* List = Query->Argument(query_slot::SelectList);
  if (List == nullptr || List->NumArguments() == 0) RaiseExpected(List != nullptr ? List : Query, u"column expression");
  for (int32_t I = 0; I < List->NumArguments();) {
    TVODExprToken* Column = List->Argument(I);
    Column->Position = I;
    TVODExprToken* E = Column->Argument(0);
    if (!IsStar(E)) {
      ValidateExpr(E);
      FinishSelectExpr(Column);
      ++I;
      continue;
    }
    if (From == nullptr) RaiseInvalidExpr(E, u"FROM clause required for any column references");
    if (!E->SourceName.empty()) ResolveColumnRef(E);
    int32_t Index = I;
    if (FExpr != nullptr) FExpr->ExpandAllColumns(Query, E->SourceToken, Index, Column);
    if (List->Argument(I) == Column) RaiseInvalidExpr(E, u"FROM clause required for any column references");
    I = Index;
  }
  for (int32_t I = 0; I < List->NumArguments(); ++I) {
    TVODExprToken* Column = List->Argument(I);
    Column->Position = I;
    NameSelectColumn(Query, Column);
    TVODExprToken* E = Column->Argument(0);
    if (E->NullConstant()) RaiseInvalidExpr(E, u"a constant NULL value is not allowed as a SELECT expression");
    if (List->TokenOperator == toDISTINCT) CheckNoBlob(E);
    Column->AssignType(*E);
    Column->AssignPos(*E);
  }
  return List;
}

// 6, 18. Whether the select list holds aggregates and plain column
// references, and whether the query may mix them.
void TVODExprValidater::CheckSelectGrouping(TVODExprToken* Query, TVODExprToken* List, TVODExprToken* From,
                                            bool& HasAggregate, bool& HasColumn) {
  TVODExprToken* Remembered = GroupingOf(List, HasAggregate, HasColumn);
  if (HasColumn && From == nullptr) {
    TVODExprToken* At = Remembered->NextColumnRef(nullptr);
    RaiseInvalidExpr(At != nullptr ? At : Remembered, u"FROM clause required for any column references");
  }
  if (HasColumn && HasAggregate && Query->Argument(query_slot::GroupBy) == nullptr) {
    TVODExprToken* At = Remembered->NextColumnRef(nullptr);
    RaiseInvalidExpr(At != nullptr ? At : Remembered, u"GROUP BY clause required for any column references");
  }
}

// 8. INTO: one output parameter per select column, typed after it.
void TVODExprValidater::ValidateIntoClause(TVODExprToken* Query, TVODExprToken* List) {
  TVODExprToken* Into = Query->Argument(query_slot::Into);
  if (Into == nullptr) return;
  if (Into->NumArguments() != List->NumArguments()) {
    RaiseInvalidExpr(Into, u"the number of SELECT column must match the number of INTO clause parameters");
  }
  struct OperatorScope {
    TVODTokenOperator& Op;
    explicit OperatorScope(TVODTokenOperator& O) : Op(O) { Op = toOUTPUT; }
    ~OperatorScope() { Op = toINPUT; }
  } Scope(FParamOperator);
  for (int32_t I = 0; I < Into->NumArguments(); ++I) {
    TVODExprToken* Target = Into->Argument(I);
    ValidateExpr(Target);
    CheckTokenType(Target, {ttDYNPARAMREF});
    TypeDynParam(Target, *List->Argument(I));
  }
}

// 11. Join conditions go where they can be tested first; a join left
// without a condition becomes a cross join or goes.
void TVODExprValidater::PlaceJoinConditions(TVODExprToken* Query, TVODExprToken* From) {
  Placement P(Query);
  for (int32_t I = 0; I < From->NumArguments(); ++I) {
    TVODExprToken* Joins = From->Argument(I)->Argument(table_slot::Joins);
    for (int32_t J = 0; J < Joins->NumArguments();) {
      TVODExprToken* Join = Joins->Argument(J);
      if (Join->TokenOperator == toCROSSJOIN) {
        ++J;
        continue;
      }
      for (int32_t K = 0; K < Join->NumArguments();) {
        TVODExprTokenPtr C = Join->ReleaseArgument(K);
        if (C == nullptr || P.OfferJoin(C, Join->TokenOperator, false)) {
          Join->DeleteArgument(K);
        } else {
          Join->SetArgument(K, std::move(C));
          ++K;
        }
      }
      if (Join->NumArguments() == 0) {
        if (Joins->NumArguments() > 1) {
          Joins->DeleteArgument(J);
          continue;
        }
        Join->TokenOperator = toCROSSJOIN;
      }
      ++J;
    }
  }
}

// 13. GROUP BY.
void TVODExprValidater::ValidateGroupBy(TVODExprToken* Query) {
  TVODExprToken* Group = Query->Argument(query_slot::GroupBy);
  if (Group == nullptr) return;
  if (Group->NumArguments() > kMaxGroupOrderItems) {
    RaiseInvalidExpr(Group->Argument(0)->Argument(0), u"the maximum number of GROUP BY columns (256) exceeded");
  }
  for (int32_t I = 0; I < Group->NumArguments(); ++I) {
    TVODExprToken* Item = Group->Argument(I);
    if (TVODExprToken* Collate = Item->Argument(1)) {
      if (Collate->Argument(0) != nullptr) BindReference(Collate->Argument(0), ttCOLLATIONREF);
    }
    if (ExprContainsAggregate(Item->Argument(0))) {
      RaiseInvalidExpr(Item->Argument(0), u"aggregate functions not allowed in the GROUP BY clause");
    }
    MatchSelectColumn(Query, Item, false, false, true);
  }
}

// 14. HAVING.
void TVODExprValidater::ValidateHaving(TVODExprToken* Query, bool HasAggregate, bool HasColumn) {
  TVODExprToken* Having = Query->Argument(query_slot::Having);
  if (Having == nullptr) return;
  if (!HasAggregate && HasColumn && Query->Argument(query_slot::GroupBy) == nullptr) {
    RaiseInvalidExpr(Having, u"GROUP BY clause required for any column references");
  }
  CheckGrouping(Query, Having, true, true);
  ValidateExpr(Query->Argument(query_slot::Having));
  CheckType(Query->Argument(query_slot::Having), kBoolean);
}

// 15. The next query of a set operation: as many columns, each assignable
// to this query's, which widens to hold both.
void TVODExprValidater::ValidateNextQuery(TVODExprToken* Query, TVODExprToken* List) {
  TVODExprToken* Next = Query->Argument(query_slot::NextQuery);
  if (Next == nullptr) return;
  ValidateQuery(Next);
  std::vector<TVODExprToken*> Mine = RowMembers(Query);
  std::vector<TVODExprToken*> Theirs = RowMembers(Next);
  if (Mine.size() != Theirs.size()) {
    RaiseInvalidExpr(Theirs.empty() ? Next : Theirs[0], u"column counts do not match");
  }
  const TVODTokenOperator NextOp = Next->Argument(query_slot::SetOperation)->TokenOperator;
  const bool Distinct = NextOp == toUNION || NextOp == toEXCEPT || NextOp == toINTERSECT;
  for (size_t I = 0; I < Mine.size(); ++I) {
    CheckAssignment(Theirs[I], Mine[I]);
    if (Distinct) {
      CheckNoBlob(Mine[I]);
      CheckNoBlob(Theirs[I]);
    }
    WidenResultType(Mine[I], Theirs[I]);
    if (List->TokenOperator == toDISTINCT) CheckNoBlob(Mine[I]);
  }
}

// 16. An IN subquery is read in order: without an ORDER BY of its own it
// gets one on every column it delivers.
void TVODExprValidater::OrderInSubqueryRows(TVODExprToken* Query, TVODExprToken* Parent, bool HasAggregate,
                                            bool HasColumn) {
  if (Query->Argument(query_slot::OrderBy) != nullptr || Parent == nullptr || Parent->TokenType != ttEXTBINARY ||
      (Parent->TokenOperator != toIN && Parent->TokenOperator != toNOTIN) || (HasAggregate && !HasColumn)) {
    return;
  }
  auto Order = std::make_unique<TVODExprToken>(ttCLAUSE, toNONE);
  for (TVODExprToken* C : RowMembers(Query)) {
    auto Item = std::make_unique<TVODExprToken>(ttSELECTCOLUMNREF, toNONE);
    auto Ref = std::make_unique<TVODExprToken>(ttCOLUMNREF, toNONE);
    Ref->Name = C->CorrelationName;
    Ref->AssignPos(*C);
    Item->AssignPos(*C);
    Item->AddArgument(std::move(Ref));
    Item->AddArgument(nullptr);
    Item->AddArgument(nullptr);
    Order->AddArgument(std::move(Item));
  }
  Query->SetArgument(query_slot::OrderBy, std::move(Order));
}

// 17. ORDER BY.
void TVODExprValidater::ValidateOrderBy(TVODExprToken* Query, bool HasAggregate, bool HasColumn) {
  TVODExprToken* Order = Query->Argument(query_slot::OrderBy);
  if (Order == nullptr) return;
  if (Order->NumArguments() > 0 && HasAggregate && !HasColumn) {
    RaiseInvalidExpr(Order->Argument(0)->Argument(0), u"ORDER BY clause not allowed");
  }
  if (Order->NumArguments() > kMaxGroupOrderItems) {
    RaiseInvalidExpr(Order->Argument(0)->Argument(0), u"the maximum number of ORDER BY columns (256) exceeded");
  }
  for (int32_t I = 0; I < Order->NumArguments(); ++I) {
    TVODExprToken* Item = Order->Argument(I);
    if (TVODExprToken* Collate = Item->Argument(1)) {
      if (Collate->Argument(0) != nullptr) BindReference(Collate->Argument(0), ttCOLLATIONREF);
    }
    MatchSelectColumn(Query, Item, false, false, true);
  }
}

// 20. RANGE: constant or "?" integer bounds.
void TVODExprValidater::ValidateRange(TVODExprToken* Query) {
  for (int32_t Slot = query_slot::Options; Slot < Query->NumArguments(); ++Slot) {
    TVODExprToken* Range = Query->Argument(Slot);
    if (Range == nullptr || Range->TokenOperator != toRANGE) continue;
    for (int32_t I = 0; I < 2; ++I) {
      TVODExprToken* Bound = Range->Argument(I);
      if (Bound == nullptr) continue;
      ValidateExpr(Bound);
      CheckTokenType(Bound, {ttCONST, ttDYNPARAMREF});
      if (IsDynParam(Bound)) TypeDynParam(Bound, kTypeInteger, 0, 0);
      CheckType(Bound, kInteger);
    }
  }
}

// The owner's ORDER BY items are written in the owner's scope, so each is
// matched here through a copy hung under this member for the duration: its
// names then resolve against the member's own tables, and the owner's items
// stay untouched for the owner's own ORDER BY step. A key the member lacks
// becomes a hidden column of the member.
void TVODExprValidater::MatchOwnerOrderBy(TVODExprToken* Member) {
  TVODExprToken* Owner = GetOwnerQueryToken(Member);
  TVODExprToken* Order = Owner != nullptr ? Owner->Argument(query_slot::OrderBy) : nullptr;
  if (Order == nullptr || Order->NumArguments() == 0) return;
  struct ScratchSlot {
    TVODExprToken* Query;
    TVODExprTokenPtr Saved;
    explicit ScratchSlot(TVODExprToken* Q) : Query(Q), Saved(Q->ReleaseArgument(query_slot::OrderBy)) {
      Query->SetArgument(query_slot::OrderBy, std::make_unique<TVODExprToken>(ttCLAUSE, toNONE));
    }
    ~ScratchSlot() { Query->SetArgument(query_slot::OrderBy, std::move(Saved)); }
  } Scratch(Member);
  TVODExprToken* Scratchpad = Member->Argument(query_slot::OrderBy);
  for (int32_t I = 0; I < Order->NumArguments(); ++I) {
    const TVODExprToken* Item = Order->Argument(I);
    if (Item == nullptr || Item->Argument(0) == nullptr) continue;
    auto Copy = std::make_unique<TVODExprToken>(ttSELECTCOLUMNREF, toNONE);
    Copy->AssignPos(*Item);
    Copy->AddArgument(TVODExprToken::Duplicate(Item->Argument(0)));
    TVODExprToken* Key = Copy.get();
    Scratchpad->AddArgument(std::move(Copy));
    MatchSelectColumn(Member, Key, true, false, true);
  }
}
