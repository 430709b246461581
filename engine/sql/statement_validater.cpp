// INSERT, UPDATE and DELETE, and the parts of CREATE and ALTER that carry
// queries or routines.

#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/sql/validater.h"
#include "engine/sql/validater_types.h"

using namespace vtypes;

namespace {

// Object kinds of CREATE and ALTER (the statement's TokenID).
constexpr int32_t kKindDatabase = 1;
constexpr int32_t kKindFunction = 2;
constexpr int32_t kKindIndex = 3;
constexpr int32_t kKindJob = 4;
constexpr int32_t kKindStore = 5;
constexpr int32_t kKindMigrator = 6;
constexpr int32_t kKindProcedure = 7;
constexpr int32_t kKindRole = 8;
constexpr int32_t kKindTable = 9;
constexpr int32_t kKindTextFilter = 10;
constexpr int32_t kKindTextIndex = 11;
constexpr int32_t kKindTrigger = 12;
constexpr int32_t kKindUser = 13;
constexpr int32_t kKindView = 14;
constexpr int32_t kKindWordGenerator = 15;
constexpr int32_t kKindModule = 16;
constexpr int32_t kKindSessionStatistics = 17;

// Job schedule kinds whose count or day is written as a number.
constexpr int32_t kScheduleMonthly = 3;
constexpr int32_t kScheduleEveryDays = 4;
constexpr int32_t kScheduleEveryWeeks = 5;
constexpr int32_t kScheduleEveryHours = 7;
constexpr int32_t kScheduleEveryMinutes = 8;

// User-defined error codes start here; lower codes are the engine's own.
constexpr int32_t kMinUserErrorCode = 10000;

// What a failed check shows in place of a password or signature.
constexpr std::u16string_view kMaskedSecret = u"*****";

TVODExprToken* Slot(TVODExprToken* Stmt, int32_t I) { return I < Stmt->NumArguments() ? Stmt->Argument(I) : nullptr; }

}  // namespace

void TVODExprValidater::FillStatements() {
  FStatementsTable[toINSERT - toALTER] = &TVODExprValidater::ValidateInsert;
  FStatementsTable[toUPDATE - toALTER] = &TVODExprValidater::ValidateUpdate;
  FStatementsTable[toDELETE - toALTER] = &TVODExprValidater::ValidateDelete;
  FStatementsTable[toCREATE - toALTER] = &TVODExprValidater::ValidateCreateAlter;
  FStatementsTable[toALTER - toALTER] = &TVODExprValidater::ValidateCreateAlter;
  FStatementsTable[toBACKUPDB - toALTER] = &TVODExprValidater::ValidateBackupOptions;
  FStatementsTable[toSAVEDBUPDATES - toALTER] = &TVODExprValidater::ValidateBackupOptions;
  FStatementsTable[toCOMPAREDB - toALTER] = &TVODExprValidater::ValidateCompare;
  FStatementsTable[toMIGRATEDB - toALTER] = &TVODExprValidater::ValidateMigrate;
  FStatementsTable[toIMPORTTABLE - toALTER] = &TVODExprValidater::ValidateTransferOptions;
  FStatementsTable[toEXPORTTABLE - toALTER] = &TVODExprValidater::ValidateTransferOptions;
  FStatementsTable[toRESET - toALTER] = &TVODExprValidater::ValidateSessionNumber;
  FStatementsTable[toDISCONNECTSESSION - toALTER] = &TVODExprValidater::ValidateSessionNumber;
  FStatementsTable[toREMOVESESSION - toALTER] = &TVODExprValidater::ValidateSessionNumber;
}

// ---------------------------------------------------------------------------
// Constant clauses: option values must be written as literals

void TVODExprValidater::CheckConstant(TVODExprToken* Token, const TVODTypeSets& Sets) {
  if (Token == nullptr) return;
  CheckTokenType(Token, {ttCONST});
  CheckType(Token, Sets);
}

// A password or signature is checked like any constant, but a refusal must
// not echo what was typed into the error that may end up in a log.
void TVODExprValidater::CheckSecretConstant(TVODExprToken* Token) {
  if (Token == nullptr) return;
  if (Token->TokenType != ttCONST) {
    Raise(Token, u"Expected " + DescribeTokenTypes({ttCONST}) + u" but instead found " + std::u16string(kMaskedSecret));
  }
  if (!kCharacterOrClob.Admits(Token->DataType(), Token->SubType())) {
    Raise(Token, u"Expected " + DescribeTypeSets(kCharacterOrClob) + u" but instead found " +
                     std::u16string(kMaskedSecret));
  }
}

void TVODExprValidater::CheckErrorCode(TVODExprToken* Token) {
  if (Token == nullptr) return;
  CheckConstant(Token, kInteger);
  int64_t Code = 0;
  if (!TryTextToInt64(Token->TokenConstant, Code) || Code < kMinUserErrorCode) {
    RaiseInvalidExpr(Token, u"an invalid error code was specified, the error code must be greater than or equal to " +
                                IntToText(kMinUserErrorCode));
  }
}

// A character option that must hold at least one character.
void TVODExprValidater::CheckNonEmptyChar(TVODExprToken* Token, std::u16string_view Reason) {
  if (Token == nullptr) return;
  CheckConstant(Token, kCharacterOrClob);
  if (Token->TokenConstant.empty()) RaiseInvalidExpr(Token, Reason);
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
  auto Char = [&](int32_t I) { CheckConstant(Slot(Stmt, I), kCharacterOrClob); };
  auto Numeric = [&](int32_t I) { CheckConstant(Slot(Stmt, I), kNumeric); };
  auto Integer = [&](int32_t I) { CheckConstant(Slot(Stmt, I), kInteger); };
  auto Routine = [&] {
    if (Slot(Stmt, 0) != nullptr) ValidateRoutine(Slot(Stmt, 0));
  };
  switch (Stmt->TokenID) {
    case kKindDatabase:
      Char(1);
      Char(3);
      Char(4);
      break;
    case kKindFunction:
    case kKindProcedure:
      Routine();
      Char(1);
      Numeric(2);
      Char(3);
      break;
    case kKindIndex: Char(3); break;
    case kKindJob: {
      Routine();
      CheckConstant(Slot(Stmt, 2), kDate);
      CheckConstant(Slot(Stmt, 3), kDate);
      const TVODExprToken* Schedule = Slot(Stmt, 4);
      const int32_t Kind = Schedule != nullptr ? Schedule->TokenID : -1;
      if (Kind == kScheduleMonthly) Integer(7);
      if (Kind == kScheduleEveryDays || Kind == kScheduleEveryWeeks || Kind == kScheduleEveryHours ||
          Kind == kScheduleEveryMinutes) {
        Integer(5);
      }
      CheckConstant(Slot(Stmt, 10), kTime);
      CheckConstant(Slot(Stmt, 11), kTime);
      Char(12);
      Char(13);
      Numeric(14);
      Char(15);
      break;
    }
    case kKindStore:
      for (int32_t I : {1, 2, 3, 5, 15, 16}) Char(I);
      for (int32_t I : {7, 9, 11}) CheckSecretConstant(Slot(Stmt, I));
      break;
    case kKindMigrator:
    case kKindWordGenerator: Char(2); break;
    case kKindRole:
      Char(1);
      Char(2);
      break;
    case kKindTable: {
      // CREATE TABLE ... AS keeps its query inside the AS clause.
      TVODExprToken* As = Slot(Stmt, 1);
      if (As != nullptr && As->TokenType == ttCLAUSE) As = As->Argument(0);
      if (As != nullptr && As->TokenType == ttQUERY) {
        ValidateQuery(As);
        break;
      }
      ValidateTableElements(Stmt);
      Char(4);
      Numeric(5);
      for (int32_t I = 8; I <= 15; ++I) Integer(I);
      Char(16);
      break;
    }
    case kKindTextFilter:
      if (Stmt->TokenOperator == toCREATE) Char(1);
      Char(3);
      break;
    case kKindTextIndex:
      Char(3);
      Integer(4);
      break;
    case kKindTrigger: {
      TVODExprToken* When = Slot(Stmt, 4);
      if (When != nullptr && When->TokenType == ttCLAUSE) When = When->Argument(0);
      if (When != nullptr) {
        ValidateExpr(When);
        CheckType(When, kBooleanOrInteger);
      }
      Routine();
      Char(5);
      break;
    }
    case kKindUser:
      CheckSecretConstant(Slot(Stmt, 1));
      Char(2);
      Char(3);
      break;
    case kKindView:
      if (Slot(Stmt, 1) != nullptr && Slot(Stmt, 1)->TokenType == ttQUERY) ValidateQuery(Slot(Stmt, 1));
      Char(3);
      Numeric(4);
      Char(5);
      break;
    case kKindModule:
      Char(1);
      Char(2);
      break;
    default: break;
  }
}

void TVODExprValidater::ValidateColumnDefinition(TVODExprToken* Column) {
  if (TVODExprToken* Type = Slot(Column, 0)) {
    ValidateDataType(Type);
    Column->AssignType(*Type);
  }
  if (TVODExprToken* Compression = Slot(Column, 1)) {
    CheckConstant(Compression->TokenType == ttCLAUSE ? Compression->Argument(0) : Compression, kInteger);
  }
  TVODExprToken* Generation = Slot(Column, 2);
  if (Generation != nullptr &&
      (Generation->TokenOperator == toIDENTITY || Generation->TokenOperator == toDEFAULTIDENTITY)) {
    if (Slot(Column, 0) != nullptr) CheckType(Slot(Column, 0), kInteger);
    CheckConstant(Slot(Generation, 0), kInteger);
    CheckConstant(Slot(Generation, 1), kInteger);
  }
  if (TVODExprToken* NotNull = Slot(Column, 3); NotNull != nullptr && Slot(NotNull, 0) != nullptr) {
    CheckErrorCode(Slot(NotNull, 0));
    CheckConstant(Slot(NotNull, 1), kCharacterOrClob);
  }
  CheckConstant(Slot(Column, 5), kCharacterOrClob);
  CheckConstant(Slot(Column, 6), kInteger);
}

void TVODExprValidater::ValidateConstraintDefinition(TVODExprToken* Constraint) {
  if (TVODExprToken* Error = Slot(Constraint, 5)) {
    CheckErrorCode(Slot(Error, 0));
    CheckConstant(Slot(Error, 1), kCharacterOrClob);
  }
  CheckConstant(Slot(Constraint, 6), kCharacterOrClob);
}

void TVODExprValidater::ValidateTableElements(TVODExprToken* Stmt) {
  TVODExprToken* Entries = Slot(Stmt, 3);
  for (int32_t I = 0; Entries != nullptr && I < Entries->NumArguments(); ++I) {
    TVODExprToken* Entry = Entries->Argument(I);
    TVODExprToken* Node = Entry != nullptr ? Entry->Argument(0) : nullptr;
    if (Node == nullptr) continue;
    const bool Column = Node->TokenType == ttCOLUMN;
    const bool Constraint = Node->TokenType == ttCONSTRAINT;
    // A constraint's own operator names its kind; only SET DESCRIPTION is an
    // alteration of it. A redefinition (ALTER ... AS) is checked in full.
    const bool Redefined = Entry->TokenOperator == toALTER &&
                           ((Column && Node->TokenOperator == toNONE) || (Constraint && Node->TokenOperator != toSETDESC));
    if (Entry->TokenOperator == toADD || Redefined) {
      if (Column) ValidateColumnDefinition(Node);
      if (Constraint) ValidateConstraintDefinition(Node);
      continue;
    }
    if (Entry->TokenOperator != toALTER) continue;
    if (Column) {
      switch (Node->TokenOperator) {
        case toMOVECOLUMN: CheckConstant(Slot(Node, 6), kInteger); break;
        case toRESTARTIDENTITY: CheckConstant(Slot(Node, 7), kInteger); break;
        case toSETDESC: CheckConstant(Slot(Node, 5), kCharacterOrClob); break;
        default: break;
      }
    } else if (Constraint && Node->TokenOperator == toSETDESC) {
      CheckConstant(Slot(Node, 6), kCharacterOrClob);
    }
  }
}

// ---------------------------------------------------------------------------
// Maintenance and session statements

void TVODExprValidater::ValidateBackupOptions(TVODExprToken* Stmt) {
  CheckConstant(Slot(Stmt, 4), kCharacterOrClob);
  CheckConstant(Slot(Stmt, 5), kInteger);
}

void TVODExprValidater::ValidateCompare(TVODExprToken* Stmt) {
  CheckNonEmptyChar(Slot(Stmt, 2), u"the statement termination character cannot be empty");
}

void TVODExprValidater::ValidateMigrate(TVODExprToken* Stmt) {
  TVODExprToken* Parameters = Slot(Stmt, 1);
  for (int32_t I = 0; Parameters != nullptr && I < Parameters->NumArguments(); ++I) {
    TVODExprToken* Pair = Parameters->Argument(I);
    if (Pair != nullptr && Pair->RightToken() != nullptr) CheckTokenType(Pair->RightToken(), {ttCONST});
  }
}

void TVODExprValidater::ValidateTransferOptions(TVODExprToken* Stmt) {
  CheckNonEmptyChar(Slot(Stmt, 5), u"the delimiter character cannot be empty");
  CheckNonEmptyChar(Slot(Stmt, 6), u"the quote character cannot be empty");
  CheckConstant(Slot(Stmt, 7), kCharacterOrClob);
  if (TVODExprToken* TimeFormat = Slot(Stmt, 8)) {
    CheckConstant(TimeFormat, kCharacterOrClob);
    CheckConstant(Slot(TimeFormat, 0), kCharacterOrClob);
    CheckConstant(Slot(TimeFormat, 1), kCharacterOrClob);
  }
  CheckNonEmptyChar(Slot(Stmt, 9), u"the decimal character cannot be empty");
  if (TVODExprToken* Booleans = Slot(Stmt, 10)) {
    CheckConstant(Slot(Booleans, 0), kCharacterOrClob);
    CheckConstant(Slot(Booleans, 1), kCharacterOrClob);
  }
  if (TVODExprToken* MaxRows = Slot(Stmt, 12)) {
    CheckTokenType(MaxRows, {ttCONST, ttUNARY});
    // A signed count arrives as a negation: its operand carries the type.
    if (MaxRows->TokenType == ttUNARY) ValidateExpr(MaxRows);
    CheckType(MaxRows, kInteger);
  }
}

void TVODExprValidater::ValidateSessionNumber(TVODExprToken* Stmt) {
  // RESET JOB names a job, not a session.
  if (Stmt->TokenOperator == toRESET && Stmt->TokenID != kKindSessionStatistics) return;
  CheckConstant(Slot(Stmt, 0), kInteger);
}
