// INSERT, UPDATE and DELETE, and the parts of CREATE and ALTER that carry
// queries or routines.

#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/sql/statement_codes.h"
#include "engine/sql/validater.h"
#include "engine/sql/validater_types.h"

using namespace vtypes;

namespace {

// User-defined error codes start here; lower codes are the engine's own.
constexpr int32_t kMinUserErrorCode = 10000;

TVODExprToken* Slot(TVODExprToken* Stmt, int32_t I) { return I < Stmt->NumArguments() ? Stmt->Argument(I) : nullptr; }

}  // namespace

// The table is indexed by the operator's distance from toALTER, so toALTER is entry 0 and an
// operator handled here must not lie below it. Statements whose trees are checked alike share one
// method, which tells them apart, where needed, by TokenOperator or TokenID.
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
  // A null token means that the clause was not written, which is valid. Callers rely on this and
  // pass the result of Slot straight in.
  if (Token == nullptr) return;
  // The kind of token is checked before its type, so an expression or a column name is refused
  // even when its type would fit.
  CheckTokenType(Token, {ttCONST});
  CheckType(Token, Sets);
}

// A password or signature is checked like any constant, but a refusal must
// not echo what was typed into the error that may end up in a log.
void TVODExprValidater::CheckSecretConstant(TVODExprToken* Token) {
  if (Token == nullptr) return;
  // Does the work of CheckConstant by hand, because the message must carry kMaskedSecret where the
  // offending token would otherwise be named.
  if (Token->TokenType != ttCONST) {
    Raise(Token, u"Expected " + DescribeTokenTypes({ttCONST}) + u" but instead found " + std::u16string(kMaskedSecret));
  }
  // A literal of the wrong type, such as a number, passes the test above and is refused here,
  // again without showing its value.
  if (!kCharacterOrClob.Admits(Token->DataType(), Token->SubType())) {
    Raise(Token, u"Expected " + DescribeTypeSets(kCharacterOrClob) + u" but instead found " +
                     std::u16string(kMaskedSecret));
  }
}

// Accepts an integer literal from kMinUserErrorCode upwards: 9999 is refused and 10000 passes.
void TVODExprValidater::CheckErrorCode(TVODExprToken* Token) {
  if (Token == nullptr) return;
  CheckConstant(Token, kInteger);
  int64_t Code = 0;
  // Text that does not convert to a 64-bit integer gets the same message as a code that is too
  // low.
  if (!TryTextToInt64(Token->TokenConstant, Code) || Code < kMinUserErrorCode) {
    RaiseInvalidExpr(Token, u"an invalid error code was specified, the error code must be greater than or equal to " +
                                IntToText(kMinUserErrorCode));
  }
}

// A character option that must hold at least one character.
void TVODExprValidater::CheckNonEmptyChar(TVODExprToken* Token, std::u16string_view Reason) {
  if (Token == nullptr) return;
  CheckConstant(Token, kCharacterOrClob);
  // The type check has already run, so a number is reported as a wrong type, and Reason is kept
  // for an empty string. Longer texts pass.
  if (Token->TokenConstant.empty()) RaiseInvalidExpr(Token, Reason);
}

// Binds the table of an INSERT, UPDATE or DELETE. The three methods call it before they look at
// columns, values or conditions, since those refer to the table bound here.
void TVODExprValidater::ValidateDmlTarget(TVODExprToken* Query) {
  TVODExprToken* Params = Query->Argument(dml_slot::Params);
  if (Params != nullptr && Params->Position == -1) Params->Position = 0;
  TVODExprToken* From = Query->Argument(dml_slot::Target);
  TVODExprToken* Table = From != nullptr ? From->Argument(0) : nullptr;
  // Without a table there is nothing to bind, and the caller goes on with its other checks.
  if (Table == nullptr) return;
  Table->Position = 0;
  // The expression is told about the table before the reference is bound, so this order must stay.
  // With no expression attached the step is skipped.
  if (FExpr != nullptr) FExpr->BeginReadQualifiedDatabase(Table);
  BindReference(Table, ttTABLEREF);
}

// Works in three steps: bind the target, settle the column list, then compare the values with the
// columns by position. The values come either from a query in the Source slot or from the rows in
// the Values slot.
void TVODExprValidater::ValidateInsert(TVODExprToken* Stmt) {
  TVODExprToken* Query = Stmt->Argument(0);
  if (Query == nullptr) return;
  ValidateDmlTarget(Query);
  TVODExprToken* Columns = Query->Argument(dml_slot::Columns);
  TVODExprToken* Table =
      Query->Argument(dml_slot::Target) != nullptr ? Query->Argument(dml_slot::Target)->Argument(0) : nullptr;
  if (Columns != nullptr && Columns->NumArguments() > 0) {
    for (int32_t I = 0; I < Columns->NumArguments(); ++I) ValidateExpr(Columns->Argument(I));
  } else if (Columns != nullptr && FExpr != nullptr) {
    // The column list was left empty in the statement, so the expression is asked to expand it
    // from the target table.
    FExpr->ExpandInsertColumns(Table, Columns);
  }
  // Read after the expansion above, because that call may change the list. For a list that is
  // still empty the count is 0, and a row with values is then refused.
  const int32_t Count = Columns != nullptr ? Columns->NumArguments() : 0;
  auto Column = [&](int32_t I) -> TVODExprToken* {
    TVODExprToken* C = Columns->Argument(I);
    return C != nullptr && C->TokenType == ttSELECTCOLUMN && C->Argument(0) != nullptr ? C->Argument(0) : C;
  };
  if (TVODExprToken* Source = Query->Argument(dml_slot::Source)) {
    // The query is validated before its columns are counted and compared.
    ValidateQuery(Source);
    // For INSERT INTO t (a, b) with SELECT x, y both counts are 2 and the statement passes; a
    // third selected column would be refused, with the error placed at the select list.
    if (VisibleColumnCount(Source) != Count) {
      RaiseInvalidExpr(Source->Argument(query_slot::SelectList),
                       u"the number of INSERT values does not match the number of columns");
    }
    std::vector<TVODExprToken*> Members = RowMembers(Source);
    // Indexing Members up to Count relies on the count check above, so the two must keep their
    // order.
    for (int32_t I = 0; I < Count; ++I) CheckAssignment(Members[static_cast<size_t>(I)], Column(I));
    return;
  }
  TVODExprToken* Rows = Query->Argument(dml_slot::Values);
  if (Rows == nullptr) return;
  // While the VALUES rows are validated, FParamOperator is toINPUTOUTPUT. The destructor puts it
  // back even when an error leaves the loop by exception. It writes toINPUT instead of a saved
  // value, so toINPUT has to be the state on entry.
  struct OperatorScope {
    TVODTokenOperator& Op;
    explicit OperatorScope(TVODTokenOperator& O) : Op(O) { Op = toINPUTOUTPUT; }
    ~OperatorScope() { Op = toINPUT; }
  } Scope(FParamOperator);
  for (int32_t R = 0; R < Rows->NumArguments(); ++R) {
    TVODExprToken* Row = Rows->Argument(R);
    // A row with a single value must be a ttROWVALUE too, since the code below counts and reads
    // its arguments.
    CheckTokenType(Row, {ttROWVALUE});
    ValidateExpr(Row);
    // The count is checked row by row, so with three columns a second row (1, 2) is refused even
    // if the first row was complete.
    if (Row->NumArguments() != Count) {
      RaiseInvalidExpr(Row, u"the number of INSERT values does not match the number of columns");
    }
    for (int32_t I = 0; I < Count; ++I) CheckAssignment(Row->Argument(I), Column(I));
  }
}

// Validates the assigned columns first, then the new values against them, and the condition last,
// once the target has been bound.
void TVODExprValidater::ValidateUpdate(TVODExprToken* Stmt) {
  TVODExprToken* Query = Stmt->Argument(0);
  if (Query == nullptr) return;
  ValidateDmlTarget(Query);
  TVODExprToken* Targets = Query->Argument(dml_slot::Columns);
  TVODExprToken* Values = Query->Argument(dml_slot::Values);
  for (int32_t I = 0; Targets != nullptr && I < Targets->NumArguments(); ++I) {
    TVODExprToken* T = Targets->Argument(I);
    ValidateExpr(T);
    // A target may be a group, as in SET (a, b) = (1, 2). Its members must then be plain column
    // references, just like a single target.
    if (T->TokenType == ttROWVALUE) {
      for (int32_t J = 0; J < T->NumArguments(); ++J) CheckTokenType(T->Argument(J), {ttCOLUMNREF});
    } else {
      CheckTokenType(T, {ttCOLUMNREF});
    }
  }
  for (int32_t I = 0; Values != nullptr && I < Values->NumArguments(); ++I) {
    ValidateExpr(Values->Argument(I));
    // Value and target are paired by index, so the tree must hold a target for each value. The
    // targets were validated in the loop above and can be compared here.
    if (Targets != nullptr) CheckAssignment(Values->Argument(I), Targets->Argument(I));
  }
  if (TVODExprToken* Where = Query->Argument(dml_slot::Where)) {
    ValidateWhereClause(Query, Where);
    // Conditions are placed after ValidateWhereClause has accepted them; ValidateDelete keeps the
    // same order.
    PlaceWhereConditions(Query);
  }
}

// Follows the path of ValidateUpdate without the assignments: the table is bound first so that the
// condition can refer to its columns. A DELETE without WHERE ends after the binding.
void TVODExprValidater::ValidateDelete(TVODExprToken* Stmt) {
  TVODExprToken* Query = Stmt->Argument(0);
  if (Query == nullptr) return;
  ValidateDmlTarget(Query);
  if (TVODExprToken* Where = Query->Argument(dml_slot::Where)) {
    ValidateWhereClause(Query, Where);
    PlaceWhereConditions(Query);
  }
}

// TokenID holds the kind of object and selects the set of slots to read. Slot numbers have a
// meaning within one kind, so a case must use the slot names that belong to it. Literal options
// are checked in place, while queries and routine bodies go to their own validators.
void TVODExprValidater::ValidateCreateAlter(TVODExprToken* Stmt) {
  // The three helpers join Slot and CheckConstant, so a clause that was not written passes
  // silently.
  auto Char = [&](int32_t I) { CheckConstant(Slot(Stmt, I), kCharacterOrClob); };
  auto Numeric = [&](int32_t I) { CheckConstant(Slot(Stmt, I), kNumeric); };
  auto Integer = [&](int32_t I) { CheckConstant(Slot(Stmt, I), kInteger); };
  switch (Stmt->TokenID) {
    case object_kind::Database:
      Char(database_def_slot::Path);
      Char(database_def_slot::Description);
      Char(database_def_slot::Attributes);
      break;
    case object_kind::Function:
    case object_kind::Procedure:
      if (Slot(Stmt, routine_def_slot::Routine) != nullptr) ValidateRoutine(Slot(Stmt, routine_def_slot::Routine));
      Char(routine_def_slot::Description);
      Numeric(routine_def_slot::Version);
      Char(routine_def_slot::Attributes);
      break;
    case object_kind::Index: Char(index_slot::Description); break;
    case object_kind::Job: {
      if (Slot(Stmt, job_slot::Job) != nullptr) ValidateRoutine(Slot(Stmt, job_slot::Job));
      CheckConstant(Slot(Stmt, job_slot::FromDate), kDate);
      CheckConstant(Slot(Stmt, job_slot::ToDate), kDate);
      const TVODExprToken* Schedule = Slot(Stmt, job_slot::Schedule);
      // Without a schedule the kind is -1, which matches none of the constants below, and neither
      // the day number nor the interval is checked.
      const int32_t Kind = Schedule != nullptr ? Schedule->TokenID : -1;
      if (Kind == kJobMonthly) Integer(job_slot::DayNumber);
      // The interval is checked just for the four schedules that repeat after a number of days,
      // weeks, hours or minutes.
      if (Kind == kJobEveryDays || Kind == kJobEveryWeeks || Kind == kJobEveryHours || Kind == kJobEveryMinutes) {
        Integer(job_slot::Interval);
      }
      CheckConstant(Slot(Stmt, job_slot::StartTime), kTime);
      CheckConstant(Slot(Stmt, job_slot::EndTime), kTime);
      Char(job_slot::Category);
      Char(job_slot::Description);
      Numeric(job_slot::Version);
      Char(job_slot::Attributes);
      break;
    }
    case object_kind::Store:
      for (int32_t I : {store_slot::Path, store_slot::Address, store_slot::Host, store_slot::Service,
                        store_slot::Description, store_slot::Attributes}) {
        Char(I);
      }
      // Kept apart from the text options above because a refused password or signature must be
      // masked in the error. A new secret option belongs in this list.
      for (int32_t I : {store_slot::Password, store_slot::Signature, store_slot::EncryptionPassword}) {
        CheckSecretConstant(Slot(Stmt, I));
      }
      break;
    case object_kind::Migrator:
    case object_kind::WordGenerator: Char(module_object_slot::Description); break;
    case object_kind::Role:
      Char(role_def_slot::Description);
      Char(role_def_slot::Attributes);
      break;
    case object_kind::Table: {
      // CREATE TABLE ... AS keeps its query inside the AS clause.
      TVODExprToken* As = Slot(Stmt, table_def_slot::AsQuery);
      // The query may be wrapped in a clause token, so the wrapper is removed before the test for
      // ttQUERY.
      if (As != nullptr && As->TokenType == ttCLAUSE) As = As->Argument(0);
      if (As != nullptr && As->TokenType == ttQUERY) {
        // A table made from a query ends here: the element list and the storage options below are
        // not checked for it.
        ValidateQuery(As);
        break;
      }
      ValidateTableElements(Stmt);
      Char(table_def_slot::Description);
      Numeric(table_def_slot::Version);
      // Relies on the slots from IndexPageSize to MaxPublishBufferSize being consecutive and
      // holding integers. A slot of another type placed between them would be checked as an
      // integer as well.
      for (int32_t I = table_def_slot::IndexPageSize; I <= table_def_slot::MaxPublishBufferSize; ++I) Integer(I);
      Char(table_def_slot::Attributes);
      break;
    }
    case object_kind::TextFilter:
      // The type is checked for CREATE and left alone for ALTER, which shares this case.
      if (Stmt->TokenOperator == toCREATE) Char(text_filter_slot::Type);
      Char(text_filter_slot::Description);
      break;
    // Uses the slots of an ordinary index and adds the word length to them.
    case object_kind::TextIndex:
      Char(index_slot::Description);
      Integer(index_slot::WordLength);
      break;
    case object_kind::Trigger: {
      TVODExprToken* When = Slot(Stmt, trigger_slot::When);
      // As with the table query, the condition may arrive inside a clause token.
      if (When != nullptr && When->TokenType == ttCLAUSE) When = When->Argument(0);
      if (When != nullptr) {
        ValidateExpr(When);
        // The condition may be an integer as well as a boolean. ValidateExpr runs first, so the
        // type is tested on an expression that has already been checked.
        CheckType(When, kBooleanOrInteger);
      }
      if (Slot(Stmt, trigger_slot::Trigger) != nullptr) ValidateRoutine(Slot(Stmt, trigger_slot::Trigger));
      Char(trigger_slot::Description);
      break;
    }
    case object_kind::User:
      // Goes through the masking check, so a refused password is not repeated in the message.
      CheckSecretConstant(Slot(Stmt, user_def_slot::Password));
      Char(user_def_slot::Description);
      Char(user_def_slot::Attributes);
      break;
    case object_kind::View: {
      TVODExprToken* Query = Slot(Stmt, view_slot::Query);
      // The slot is validated when it holds a ttQUERY token; other content is passed over.
      if (Query != nullptr && Query->TokenType == ttQUERY) ValidateQuery(Query);
      Char(view_slot::Description);
      Numeric(view_slot::Version);
      Char(view_slot::Attributes);
      break;
    }
    case object_kind::Module:
      Char(module_def_slot::Path);
      Char(module_def_slot::Description);
      break;
    default: break;
  }
}

// Checks the parts of a column that must be literals and gives the column its type.
// ValidateTableElements calls it for added and fully redefined columns; smaller alterations are
// checked there.
void TVODExprValidater::ValidateColumnDefinition(TVODExprToken* Column) {
  if (TVODExprToken* Type = Slot(Column, column_slot::DataType)) {
    ValidateDataType(Type);
    // The type is copied to the column token after ValidateDataType has accepted it, so that the
    // column carries the type itself.
    Column->AssignType(*Type);
  }
  if (TVODExprToken* Compression = Slot(Column, column_slot::Compression)) {
    // The value may stand in the slot directly or inside a clause token; both forms end in the
    // same integer check.
    CheckConstant(Compression->TokenType == ttCLAUSE ? Compression->Argument(0) : Compression, kInteger);
  }
  // The Default slot also holds identity settings, and the operator tells them apart. An ordinary
  // default value gets no check in this method.
  TVODExprToken* Generation = Slot(Column, column_slot::Default);
  if (Generation != nullptr &&
      (Generation->TokenOperator == toIDENTITY || Generation->TokenOperator == toDEFAULTIDENTITY)) {
    // An identity column must have an integer type. The check is skipped when the definition gives
    // no data type.
    if (Slot(Column, column_slot::DataType) != nullptr) CheckType(Slot(Column, column_slot::DataType), kInteger);
    CheckConstant(Slot(Generation, 0), kInteger);
    CheckConstant(Slot(Generation, 1), kInteger);
  }
  // NOT NULL can carry an error code and a message of its own. The message is looked at just when
  // a code is present.
  if (TVODExprToken* NotNull = Slot(Column, column_slot::NotNull); NotNull != nullptr && Slot(NotNull, 0) != nullptr) {
    CheckErrorCode(Slot(NotNull, 0));
    CheckConstant(Slot(NotNull, 1), kCharacterOrClob);
  }
  CheckConstant(Slot(Column, column_slot::Description), kCharacterOrClob);
  CheckConstant(Slot(Column, column_slot::Position), kInteger);
}

void TVODExprValidater::ValidateConstraintDefinition(TVODExprToken* Constraint) {
  if (TVODExprToken* Error = Slot(Constraint, constraint_slot::Error)) {
    // Follows the same limit as a NOT NULL code, so ERROR CODE 1 on a constraint is refused.
    CheckErrorCode(Slot(Error, 0));
    CheckConstant(Slot(Error, 1), kCharacterOrClob);
  }
  CheckConstant(Slot(Constraint, constraint_slot::Description), kCharacterOrClob);
}

// Two operators steer the checks: the one on the entry gives the action on the table, and the one
// on the node inside it gives the kind of alteration. Full definitions go to the column or
// constraint validator, and small alterations have a single literal checked.
void TVODExprValidater::ValidateTableElements(TVODExprToken* Stmt) {
  TVODExprToken* Entries = Slot(Stmt, table_def_slot::Elements);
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
    // A column altered with toNONE counts as redefined and is checked in full, while toMOVECOLUMN
    // fails this test and goes on to the switch below.
    if (Entry->TokenOperator == toADD || Redefined) {
      if (Column) ValidateColumnDefinition(Node);
      if (Constraint) ValidateConstraintDefinition(Node);
      continue;
    }
    // An entry that is neither an addition nor an alteration has no literal checked here.
    if (Entry->TokenOperator != toALTER) continue;
    if (Column) {
      // Each operation fills one slot that matters to it, so just that slot is checked; the
      // default covers alterations without a check of this sort.
      switch (Node->TokenOperator) {
        case toMOVECOLUMN: CheckConstant(Slot(Node, column_slot::Position), kInteger); break;
        case toRESTARTIDENTITY: CheckConstant(Slot(Node, column_slot::RestartWith), kInteger); break;
        case toSETDESC: CheckConstant(Slot(Node, column_slot::Description), kCharacterOrClob); break;
        default: break;
      }
    } else if (Constraint && Node->TokenOperator == toSETDESC) {
      CheckConstant(Slot(Node, constraint_slot::Description), kCharacterOrClob);
    }
  }
}

// ---------------------------------------------------------------------------
// Maintenance and session statements

// BACKUP and SAVE UPDATES keep their description and compression alike.
void TVODExprValidater::ValidateBackupOptions(TVODExprToken* Stmt) {
  // Both statements are read through backup_slot, so their trees must keep these two clauses at
  // the same positions.
  CheckConstant(Slot(Stmt, backup_slot::Description), kCharacterOrClob);
  CheckConstant(Slot(Stmt, backup_slot::Compression), kInteger);
}

void TVODExprValidater::ValidateCompare(TVODExprToken* Stmt) {
  // Argument 2 holds the termination character; when it is not given, the null passes.
  CheckNonEmptyChar(Slot(Stmt, 2), u"the statement termination character cannot be empty");
}

void TVODExprValidater::ValidateMigrate(TVODExprToken* Stmt) {
  TVODExprToken* Parameters = Slot(Stmt, 1);
  for (int32_t I = 0; Parameters != nullptr && I < Parameters->NumArguments(); ++I) {
    TVODExprToken* Pair = Parameters->Argument(I);
    // The right side of a pair is the parameter's value. It must be a literal, but its type is
    // left open, because a parameter may be text or a number.
    if (Pair != nullptr && Pair->RightToken() != nullptr) CheckTokenType(Pair->RightToken(), {ttCONST});
  }
}

// IMPORT and EXPORT share this method and its slots; an option that one of them does not write is
// null and passes.
void TVODExprValidater::ValidateTransferOptions(TVODExprToken* Stmt) {
  CheckNonEmptyChar(Slot(Stmt, transfer_slot::Delimiter), u"the delimiter character cannot be empty");
  CheckNonEmptyChar(Slot(Stmt, transfer_slot::Quote), u"the quote character cannot be empty");
  CheckConstant(Slot(Stmt, transfer_slot::DateFormat), kCharacterOrClob);
  // The format is a literal that also carries two further texts as its own arguments, so the token
  // and both arguments are checked.
  if (TVODExprToken* TimeFormat = Slot(Stmt, transfer_slot::TimeFormat)) {
    CheckConstant(TimeFormat, kCharacterOrClob);
    CheckConstant(Slot(TimeFormat, 0), kCharacterOrClob);
    CheckConstant(Slot(TimeFormat, 1), kCharacterOrClob);
  }
  CheckNonEmptyChar(Slot(Stmt, transfer_slot::DecimalChar), u"the decimal character cannot be empty");
  // This token is a holder for two texts, so its arguments are checked and not the token itself.
  if (TVODExprToken* Booleans = Slot(Stmt, transfer_slot::BooleanTexts)) {
    CheckConstant(Slot(Booleans, 0), kCharacterOrClob);
    CheckConstant(Slot(Booleans, 1), kCharacterOrClob);
  }
  if (TVODExprToken* MaxRows = Slot(Stmt, transfer_slot::MaxRows)) {
    // MAX ROWS 10 arrives as a constant and MAX ROWS -1 as a unary token, which CheckConstant
    // would refuse, so both kinds are allowed here.
    CheckTokenType(MaxRows, {ttCONST, ttUNARY});
    // A signed count arrives as a negation: its operand carries the type.
    if (MaxRows->TokenType == ttUNARY) ValidateExpr(MaxRows);
    // Comes after the validation of a signed value, so that both forms meet the same integer
    // check.
    CheckType(MaxRows, kInteger);
  }
}

void TVODExprValidater::ValidateSessionNumber(TVODExprToken* Stmt) {
  // RESET JOB names a job, not a session.
  if (Stmt->TokenOperator == toRESET && Stmt->TokenID != object_kind::SessionStatistics) return;
  // Argument 0 is the session number; a statement written without one passes.
  CheckConstant(Slot(Stmt, 0), kInteger);
}
