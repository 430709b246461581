// INSERT, UPDATE and DELETE, and the parts of CREATE and ALTER that carry
// queries or routines.

#include "engine/foundation/data_types.h"
#include "engine/sql/validater.h"
#include "engine/sql/validater_types.h"

using namespace vtypes;

namespace {

constexpr int32_t kKindFunction = 2;
constexpr int32_t kKindJob = 4;
constexpr int32_t kKindProcedure = 7;
constexpr int32_t kKindTable = 9;
constexpr int32_t kKindTrigger = 12;
constexpr int32_t kKindView = 14;

}  // namespace

void TVODExprValidater::FillStatements() {
  FStatementsTable[toINSERT - toALTER] = &TVODExprValidater::ValidateInsert;
  FStatementsTable[toUPDATE - toALTER] = &TVODExprValidater::ValidateUpdate;
  FStatementsTable[toDELETE - toALTER] = &TVODExprValidater::ValidateDelete;
  FStatementsTable[toCREATE - toALTER] = &TVODExprValidater::ValidateCreateAlter;
  FStatementsTable[toALTER - toALTER] = &TVODExprValidater::ValidateCreateAlter;
}

void TVODExprValidater::ValidateDmlTarget(TVODExprToken* Query) {
  TVODExprToken* Params = Query->Argument(query_slot::Params);
  if (Params != nullptr && Params->Position == -1) Params->Position = 0;
  TVODExprToken* From = Query->Argument(query_slot::From);
  TVODExprToken* Table = From != nullptr ? From->Argument(0) : nullptr;
  if (Table == nullptr) return;
  Table->Position = 0;
  if (FExpr != nullptr) FExpr->BeginReadQualifiedDatabase(Table);
  BindReference(Table, ttTABLEREF);
}

void TVODExprValidater::ValidateInsert(TVODExprToken* Stmt) {
  TVODExprToken* Query = Stmt->Argument(0);
  if (Query == nullptr) return;
  ValidateDmlTarget(Query);
  TVODExprToken* Columns = Query->Argument(2);
  TVODExprToken* Table = Query->Argument(query_slot::From) != nullptr ? Query->Argument(query_slot::From)->Argument(0) : nullptr;
  if (Columns != nullptr && Columns->NumArguments() > 0) {
    for (int32_t I = 0; I < Columns->NumArguments(); ++I) ValidateExpr(Columns->Argument(I));
  } else if (Columns != nullptr && FExpr != nullptr) {
    FExpr->ExpandInsertColumns(Table, Columns);
  }
  const int32_t Count = Columns != nullptr ? Columns->NumArguments() : 0;
  auto Column = [&](int32_t I) -> TVODExprToken* {
    TVODExprToken* C = Columns->Argument(I);
    return C != nullptr && C->TokenType == ttSELECTCOLUMN && C->Argument(0) != nullptr ? C->Argument(0) : C;
  };
  if (TVODExprToken* Source = Query->Argument(4)) {
    ValidateQuery(Source);
    if (VisibleColumnCount(Source) != Count) {
      RaiseInvalidExpr(Source->Argument(query_slot::SelectList),
                       u"the number of INSERT values does not match the number of columns");
    }
    std::vector<TVODExprToken*> Members = RowMembers(Source);
    for (int32_t I = 0; I < Count; ++I) CheckAssignment(Members[static_cast<size_t>(I)], Column(I));
    return;
  }
  TVODExprToken* Rows = Query->Argument(3);
  if (Rows == nullptr) return;
  struct OperatorScope {
    TVODTokenOperator& Op;
    explicit OperatorScope(TVODTokenOperator& O) : Op(O) { Op = toINPUTOUTPUT; }
    ~OperatorScope() { Op = toINPUT; }
  } Scope(FParamOperator);
  for (int32_t R = 0; R < Rows->NumArguments(); ++R) {
    TVODExprToken* Row = Rows->Argument(R);
    CheckTokenType(Row, {ttROWVALUE});
    ValidateExpr(Row);
    if (Row->NumArguments() != Count) {
      RaiseInvalidExpr(Row, u"the number of INSERT values does not match the number of columns");
    }
    for (int32_t I = 0; I < Count; ++I) CheckAssignment(Row->Argument(I), Column(I));
  }
}

void TVODExprValidater::ValidateUpdate(TVODExprToken* Stmt) {
  TVODExprToken* Query = Stmt->Argument(0);
  if (Query == nullptr) return;
  ValidateDmlTarget(Query);
  TVODExprToken* Targets = Query->Argument(2);
  TVODExprToken* Values = Query->Argument(3);
  for (int32_t I = 0; Targets != nullptr && I < Targets->NumArguments(); ++I) {
    TVODExprToken* T = Targets->Argument(I);
    ValidateExpr(T);
    if (T->TokenType == ttROWVALUE) {
      for (int32_t J = 0; J < T->NumArguments(); ++J) CheckTokenType(T->Argument(J), {ttCOLUMNREF});
    } else {
      CheckTokenType(T, {ttCOLUMNREF});
    }
  }
  for (int32_t I = 0; Values != nullptr && I < Values->NumArguments(); ++I) {
    ValidateExpr(Values->Argument(I));
    if (Targets != nullptr) CheckAssignment(Values->Argument(I), Targets->Argument(I));
  }
  if (TVODExprToken* Where = Query->Argument(query_slot::Where)) {
    ValidateWhereClause(Query, Where);
    PlaceWhereConditions(Query);
  }
}

void TVODExprValidater::ValidateDelete(TVODExprToken* Stmt) {
  TVODExprToken* Query = Stmt->Argument(0);
  if (Query == nullptr) return;
  ValidateDmlTarget(Query);
  if (TVODExprToken* Where = Query->Argument(query_slot::Where)) {
    ValidateWhereClause(Query, Where);
    PlaceWhereConditions(Query);
  }
}

void TVODExprValidater::ValidateCreateAlter(TVODExprToken* Stmt) {
  switch (Stmt->TokenID) {
    case kKindFunction:
    case kKindJob:
    case kKindProcedure:
      if (Stmt->Argument(0) != nullptr) ValidateRoutine(Stmt->Argument(0));
      break;
    case kKindTable:
    case kKindView:
      if (Stmt->Argument(1) != nullptr && Stmt->Argument(1)->TokenType == ttQUERY) ValidateQuery(Stmt->Argument(1));
      break;
    case kKindTrigger: {
      if (TVODExprToken* When = Stmt->Argument(4)) {
        ValidateExpr(When);
        CheckType(When, kBooleanOrInteger);
      }
      if (Stmt->Argument(0) != nullptr) ValidateRoutine(Stmt->Argument(0));
      break;
    }
    default: break;
  }
}
