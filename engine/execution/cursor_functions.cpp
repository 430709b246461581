// BOF(), EOF(), COLUMNCOUNT(), COLUMNNAME(), ROWCOUNT() and SENSITIVE() of a
// declared cursor, ROWSAFFECTED() and STMTRESULT() of a declared statement.

#include "engine/execution/local_expr_evaluator.h"
#include "engine/execution/statement_values.h"
#include "engine/rows/cursor.h"
#include "engine/rows/cursor_rows.h"

namespace {

// Evaluates the script functions whose first argument names a cursor or a statement, and leaves
// the answer in the token's own value. Both evaluators find that argument through Arg and
// StatementValueOf, check for an open result or a prepared handle before using it, then pick the
// answer by operator. Arg gives null for a null token or an index past the arguments, so a caller
// can test for a missing argument.
TVODExprToken* Arg(const TVODExprToken* Token, int32_t I) {
  return Token != nullptr && I < Token->NumArguments() ? Token->Argument(I) : nullptr;
}

}  // namespace

void TVODLocalExprEvaluator::EvaluateCursorFunction(TVODExprToken* Token) {
  TVODExprToken* Ref = Arg(Token, 0);
  TVODStatementValue& S = StatementValueOf(Ref);
  TVODCursor* Cursor = S.ResultCursor();
  if (Cursor == nullptr) S.RaiseClosedCursor(*Token);
  switch (Token->TokenOperator) {
    case toBOF: SetBoolean(Token, Cursor->BoF()); break;
    case toEOF: SetBoolean(Token, Cursor->EoF()); break;
    case toCOLCOUNT: Token->Value()->SetAsInteger(Cursor->CursorColumns().Count()); break;
    case toCOLNAME: {
      TVODExprToken* Number = Arg(Token, 1);
      if (Number == nullptr) RaiseNotExecutable(Token);
      EvaluateToken(Number);
      TVODCursorColumns& Columns = Cursor->CursorColumns();
      const bool Known = !Number->Value()->Null();
      // Column numbers count from 1 and a null number is taken as 0, so 1 reads index 0, while 0
      // or Count + 1 gives an empty name. The range is tested on 64 bits before the cast, so a
      // huge number cannot wrap into a valid index.
      const int64_t N = Known ? Number->Value()->AsLargeInt() : 0;
      Token->Value()->SetAsString(N >= 1 && N <= Columns.Count()
                                      ? Columns.CursorColumn(static_cast<int32_t>(N - 1))->Name()
                                      : std::u16string());
      break;
    }
    case toROWCOUNT: Token->Value()->SetAsInteger(Cursor->RowCount()); break;
    case toSENSITIVE: SetBoolean(Token, S.StatementManager()->LiveResult()); break;
    default: RaiseNotExecutable(Token);
  }
}

void TVODLocalExprEvaluator::EvaluateStatementFunction(TVODExprToken* Token) {
  TVODStatementValue& S = StatementValueOf(Arg(Token, 0));
  TVODStatementManager* Handle = S.StatementManager();
  if (Handle == nullptr) S.RaiseUnprepared(Token->Line, Token->Col);
  if (Token->TokenOperator == toROWSAFFECTED) {
    Token->Value()->SetAsInteger(Handle->AffectedRowCount());
  } else {
    SetBoolean(Token, Handle->StmtResult());
  }
}
