// Statement and cursor variables of SQL code, and the statements that work
// on them: PREPARE, EXECUTE, UNPREPARE, OPEN, FETCH, CLOSE, REFRESH and the
// cursor forms of INSERT, UPDATE and DELETE.

#include "engine/execution/statement_values.h"

#include "engine/execution/local_expr_evaluator.h"
#include "engine/execution/local_statement_manager.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"

namespace {

// A missing argument and a missing token both read as nullptr, so handlers can chain optional
// parts without checking the count first. Callers that need the argument have to test the result
// themselves.
TVODExprToken* Arg(const TVODExprToken* Token, int32_t I) {
  return Token != nullptr && I < Token->NumArguments() ? Token->Argument(I) : nullptr;
}

int32_t ArgCount(const TVODExprToken* Token) { return Token != nullptr ? Token->NumArguments() : 0; }

std::u16string StatementText(int32_t Line, int32_t Column, const std::u16string& Inner) {
  return FormatEngineText(u"An error occurred with the statement at line %s and column %s (%s)",
                          {IntToText(Line), IntToText(Column), Inner});
}

}  // namespace

// ---------------------------------------------------------------------------
// TVODStatementValue

TVODStatementValue::TVODStatementValue(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* TokensToUse,
                                       int32_t CharacterSetToUse)
    : TVODReferenceValue(CharacterSetToUse), FEvaluator(EvaluatorToUse), FTokens(TokensToUse), FNone(CharacterSetToUse) {}

// The row goes before the cursor it was created from, and the statement manager that handed out
// the cursor goes last.
TVODStatementValue::~TVODStatementValue() {
  FResultCursorRow.reset();
  FResultCursor = nullptr;
  FStatementManager.reset();
}

// When the statement's token sits directly under a cursor declaration, error texts name the
// cursor. Otherwise they name the statement.
std::u16string TVODStatementValue::CursorName() const {
  const TVODExprToken* Upper = FTokens->UpperToken();
  return Upper != nullptr && Upper->TokenType == ttCURSOR ? Upper->Name : FTokens->Name;
}

// The old statement is dropped before the new one is compiled, so a PREPARE that fails leaves the
// variable unprepared rather than holding its earlier statement. The start line and column are
// passed on with the text to the database's PrepareStatement.
void TVODStatementValue::Prepare(const std::u16string& StatementToPrepare, int32_t StartLine, int32_t StartColumn) {
  UnPrepare();
  TVODEvaluatorContext* C = FEvaluator->Context();
  TVODExecutionDatabase* Database = C != nullptr ? C->CurrentDatabaseManager : nullptr;
  if (Database == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(FTokens);
  FStatementManager = Database->PrepareStatement(StatementToPrepare, StartLine, StartColumn);
  // A local manager gets the address of the very pointer that owns it, so this value has to stay
  // at the same address while the manager lives.
  if (auto* Local = dynamic_cast<TVODLocalStatementManager*>(FStatementManager.get())) Local->OwnerSlot = &FStatementManager;
}

void TVODStatementValue::UnPrepare() {
  // Close needs the manager to close its result, so it has to run before the manager is released.
  Close();
  FStatementManager.reset();
}

// Ends the result but keeps the statement prepared, so it can be executed again without another
// PREPARE. It does nothing harmful when no result is open or no statement is prepared.
void TVODStatementValue::Close() {
  FResultCursorRow.reset();
  FResultCursor = nullptr;
  // With the flag cleared, the next FETCH counts its position from before the first row again.
  Fetched = false;
  if (auto* Local = dynamic_cast<TVODLocalStatementManager*>(FStatementManager.get())) Local->CloseResult();
}

// Any earlier result is closed first, even if this run then fails. Parameters are evaluated and
// copied in, the statement runs, and parameters are copied back before the result's row is
// created. A statement without a result leaves the cursor null, which is how the other methods
// recognise a closed cursor.
void TVODStatementValue::Execute(TVODExprToken* ParamsToken, int32_t Line, int32_t Column) {
  Close();
  // Raised outside the try block, because this error already carries the statement's line and
  // column and would otherwise be wrapped in the same text a second time.
  if (FStatementManager == nullptr) RaiseUnprepared(Line, Column);
  try {
    FStatementManager->WantLiveResult = WantLiveResult;
    if (ParamsToken != nullptr) FEvaluator->EvaluateArguments(ParamsToken);
    FEvaluator->CopyParamsIn(ParamsToken, FStatementManager->ParamValues());
    const TVODExprToken* Upper = FTokens->UpperToken();
    auto* Local = dynamic_cast<TVODLocalStatementManager*>(FStatementManager.get());
    if (Local != nullptr && Upper != nullptr && Upper->TokenType == ttCURSOR) Local->ResultCursorName = Upper->Name;
    FResultCursor = FStatementManager->Execute();
    FEvaluator->CopyParamsOut(ParamsToken, FStatementManager->ParamValues());
    if (FResultCursor != nullptr) FResultCursorRow = FResultCursor->CreateRow(true);
  } catch (const EVODException& E) {
    // An engine error keeps its own code and gains the position of the calling statement. Other
    // exceptions have no engine code to keep, so the handler below gives them the general
    // statement code.
    throw EVODException(E.ErrorCode(), StatementText(Line, Column, E.ErrorMsg()), Line, Column);
  } catch (const Exception& E) {
    throw EVODException(vod_error::Statement, StatementText(Line, Column, E.Message()), Line, Column);
  }
}

void TVODStatementValue::RaiseCursorError(const TVODExprToken& At, const std::u16string& Text) {
  throw EVODException(1000,
                      FormatEngineText(u"An error occurred with the cursor %s at line %s and column %s (%s)",
                                       {CursorName(), IntToText(At.Line), IntToText(At.Col), Text}),
                      At.Line, At.Col);
}

void TVODStatementValue::RaiseClosedCursor(const TVODExprToken& At) {
  RaiseCursorError(At, u"An attempt was made to access a closed cursor");
}

void TVODStatementValue::RaiseNoActiveRow(const TVODExprToken& At) {
  RaiseCursorError(At, u"The cursor has no active row");
}

void TVODStatementValue::RaiseColumnCount(const TVODExprToken& At, const std::u16string& Operation) {
  RaiseCursorError(
      At, FormatEngineText(u"The number of columns in the cursor does not match the source or target values for the %s",
                           {Operation}));
}

void TVODStatementValue::RaiseUnprepared(int32_t Line, int32_t Column) {
  throw EVODException(
      vod_error::Statement,
      StatementText(Line, Column,
                    FormatEngineText(u"An attempt was made to execute the unprepared statement %s", {FTokens->Name})),
      Line, Column);
}

// ---------------------------------------------------------------------------
// The statements

std::unique_ptr<TVODValue> TVODLocalExprEvaluator::CreateStatementValue(TVODExprToken* Token) {
  return std::make_unique<TVODStatementValue>(this, Token, CharacterSet());
}

void TVODLocalExprEvaluator::FillStatementValueTables() {
  // Handlers are stored at the operator's distance from toABORT, so an operator registered here
  // must not come before toABORT in the enumeration. The three cursor change operators share one
  // handler, which tells them apart by the token's operator.
  auto Control = [this](TVODTokenOperator Op, TVODControlEvaluator H) { FControlTable[Op - toABORT] = H; };
  Control(toPREPARE, &TVODLocalExprEvaluator::ControlPrepare);
  Control(toUNPREPARE, &TVODLocalExprEvaluator::ControlUnprepare);
  Control(toEXECUTE, &TVODLocalExprEvaluator::ControlExecute);
  Control(toOPEN, &TVODLocalExprEvaluator::ControlOpen);
  Control(toCLOSE, &TVODLocalExprEvaluator::ControlClose);
  Control(toREFRESH, &TVODLocalExprEvaluator::ControlRefresh);
  Control(toFETCH, &TVODLocalExprEvaluator::ControlFetch);
  Control(toINSERTCURSOR, &TVODLocalExprEvaluator::ControlCursorChange);
  Control(toUPDATECURSOR, &TVODLocalExprEvaluator::ControlCursorChange);
  Control(toDELETECURSOR, &TVODLocalExprEvaluator::ControlCursorChange);
  Control(toCALL, &TVODLocalExprEvaluator::ControlCall);
}

// The statement a statement or cursor reference names (a cursor's is the
// statement it is declared for), with its value made on first use.
TVODStatementValue& TVODLocalExprEvaluator::StatementValueOf(TVODExprToken* Ref) {
  TVODExprToken* Declared = Ref != nullptr ? Ref->SourceToken : nullptr;
  // A cursor token carries the statement it is declared for as its second argument, and the value
  // belongs to that statement token, not to the cursor token.
  if (Declared != nullptr && Declared->TokenType == ttCURSOR) Declared = Arg(Declared, 1);
  if (Declared == nullptr) RaiseNotExecutable(Ref);
  if (Declared->Value() == nullptr) InitTokenValue(Declared);
  auto* Value = dynamic_cast<TVODStatementValue*>(Declared->Value());
  if (Value == nullptr) RaiseNotExecutable(Ref);
  return *Value;
}

TVODExprToken* TVODLocalExprEvaluator::ControlPrepare(TVODExprToken* Token) {
  TVODStatementValue& S = StatementValueOf(Arg(Token, 0));
  TVODExprToken* Text = Arg(Token, 1);
  EvaluateToken(Text);
  // Errors in the prepared text are placed where the text expression begins in the calling code.
  // The PREPARE token's own place serves when the expression yields none.
  const TVODExprToken* Place = EarliestExprToken(Text);
  if (Place == nullptr) Place = Token;
  S.Prepare(Text->Value()->AsString(), Place->Line, Place->Col);
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::ControlUnprepare(TVODExprToken* Token) {
  StatementValueOf(Arg(Token, 0)).UnPrepare();
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::ControlExecute(TVODExprToken* Token) {
  // Unlike OPEN, this accepts a statement that returns no cursor.
  StatementValueOf(Arg(Token, 0)).Execute(Arg(Token, 1), Token->Line, Token->Col);
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::ControlOpen(TVODExprToken* Token) {
  TVODExprToken* Cursor = Arg(Token, 0)->SourceToken;
  TVODStatementValue& S = StatementValueOf(Arg(Token, 0));
  // INSENSITIVE asks for a copy; SENSITIVE and ASENSITIVE for live rows.
  S.WantLiveResult = Cursor == nullptr || Cursor->TokenID != 2;
  // The live or copied choice must be set before this call, since Execute hands it to the manager
  // before running. A statement that yields no cursor has already run by the time the error below
  // is raised.
  S.Execute(Arg(Token, 1), Token->Line, Token->Col);
  if (S.ResultCursor() == nullptr) S.RaiseClosedCursor(*Token);
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::ControlClose(TVODExprToken* Token) {
  TVODStatementValue& S = StatementValueOf(Arg(Token, 0));
  if (S.ResultCursor() == nullptr) S.RaiseClosedCursor(*Token);
  // Only the result is closed; the statement stays prepared, so the cursor can be opened again. A
  // second CLOSE in a row raises the closed cursor error.
  S.Close();
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::ControlRefresh(TVODExprToken* Token) {
  TVODStatementValue& S = StatementValueOf(Arg(Token, 0));
  if (S.ResultCursor() == nullptr) S.RaiseClosedCursor(*Token);
  S.ResultCursor()->Refresh();
  return nullptr;
}

namespace {

// The position of a cursor column in its rows, by name (an expression that
// gives the name) or by its place in the list.
int32_t CursorColumnPosition(TVODLocalExprEvaluator& E, TVODCursor& Cursor, TVODExprToken* NameToken,
                             int32_t Index) {
  // The answer is the source column's position, which indexes the row's values and can differ from
  // the place in the cursor's column list. An unknown name or a place past the end gives -1, which
  // callers turn into an error.
  TVODCursorColumns& Columns = Cursor.CursorColumns();
  if (NameToken != nullptr) {
    E.Evaluate(NameToken);
    const std::u16string Name = NameToken->Value()->AsString();
    for (int32_t I = 0; I < Columns.Count(); ++I) {
      if (SameTextIgnoreCase(Columns.CursorColumn(I)->Name(), Name))
        return Columns.CursorColumn(I)->SourceColumn()->Position();
    }
    return -1;
  }
  if (Index < 0 || Index >= Columns.Count()) return -1;
  return Columns.CursorColumn(Index)->SourceColumn()->Position();
}

}  // namespace

TVODExprToken* TVODLocalExprEvaluator::ControlFetch(TVODExprToken* Token) {
  TVODStatementValue& S = StatementValueOf(Arg(Token, 1));
  TVODCursor* C = S.ResultCursor();
  if (C == nullptr) S.RaiseClosedCursor(*Token);
  TVODExprToken* Orientation = Arg(Token, 0);
  // A missing orientation, or one with TokenID 0, means the next row.
  const int32_t Kind = Orientation != nullptr && Orientation->TokenID != 0 ? Orientation->TokenID : 1;
  int32_t Offset = 0;
  if (Kind >= 5) {
    EvaluateToken(Orientation->Argument(0));
    Offset = Orientation->Argument(0)->Value()->AsInteger();
  }
  // Each move answers whether it landed on a row.
  auto Forward = [C](int32_t Steps) {
    for (int32_t I = 0; I < Steps; ++I) {
      const int32_t Before = C->RowNumber();
      C->Next();
      // End of data alone does not mean failure: the step failed only if the row number also
      // stayed the same. With zero steps the loop is skipped and the line after it judges the row
      // the cursor already stands on.
      if (C->EoF() && C->RowNumber() == Before) return false;
    }
    return !C->EoF() || C->RowNumber() != 0;
  };
  auto Backward = [C](int32_t Steps) {
    for (int32_t I = 0; I < Steps; ++I) {
      const int32_t Before = C->RowNumber();
      C->Prior();
      if (C->BoF() && C->RowNumber() == Before) return false;
    }
    return true;
  };
  auto FromFirst = [&](int32_t Steps) {
    C->First();
    if (C->EoF() && C->BoF()) return false;
    return Forward(Steps);
  };
  auto FromLast = [&](int32_t Steps) {
    C->Last();
    if (C->EoF() && C->BoF()) return false;
    return Backward(Steps);
  };
  bool OnRow = false;
  switch (Kind) {
    case 2: OnRow = S.Fetched && Backward(1); break;
    case 3: OnRow = FromFirst(0); break;
    case 4: OnRow = FromLast(0); break;
    // Positive offsets count from the first row and negative ones from the last: 3 goes to the
    // first row and takes 2 steps forward, -1 stays on the last row, -2 takes 1 step back from it.
    // Zero is no row.
    case 5: OnRow = Offset > 0 ? FromFirst(Offset - 1) : Offset < 0 ? FromLast(-Offset - 1) : false; break;
    case 6:
      // Before any FETCH the position counts as before the first row, so an offset of 1 gives the
      // first row and zero or less gives none. Later, an offset of 0 reads the current row again.
      if (!S.Fetched) {
        OnRow = Offset > 0 && FromFirst(Offset - 1);
      } else {
        OnRow = Offset >= 0 ? Forward(Offset) : Backward(-Offset);
      }
      break;
    default: OnRow = S.Fetched ? Forward(1) : FromFirst(0); break;
  }
  // Set even when the move found no row, so later moves start from where the cursor now stands. In
  // that case the targets keep their old values and no error is raised.
  S.Fetched = true;
  if (!OnRow) return nullptr;
  TVODCursorRow& Row = *S.ResultCursorRow();
  C->GetCurrentRow(Row, false);
  TVODExprToken* Pairs = Arg(Token, 2);
  for (int32_t I = 0; I < ArgCount(Pairs); ++I) {
    TVODExprToken* Pair = Pairs->Argument(I);
    // Without a column name, the pair's place in the list picks the column. With two columns and
    // three targets, the third raises the error after the first two targets have been assigned.
    const int32_t Position = CursorColumnPosition(*this, *C, Pair->LeftToken(), I);
    if (Position < 0) S.RaiseColumnCount(*Token, u"FETCH");
    TVODExprToken* Target = Pair->RightToken();
    if (Target->Value() == nullptr) InitTokenValue(Target);
    AssignToTarget(Target, *Row.Values().Items(Position));
  }
  return nullptr;
}

TVODExprToken* TVODLocalExprEvaluator::ControlCursorChange(TVODExprToken* Token) {
  TVODStatementValue& S = StatementValueOf(Arg(Token, 0));
  TVODCursor* C = S.ResultCursor();
  if (C == nullptr) S.RaiseClosedCursor(*Token);
  TVODCursorRow& Row = *S.ResultCursorRow();
  const TVODTokenOperator Op = Token->TokenOperator;
  if (Op != toINSERTCURSOR) {
    // UPDATE and DELETE work on the row the cursor stands on, so they need one; INSERT does not.
    if (C->RowNumber() == 0 || (C->EoF() && C->BoF())) S.RaiseNoActiveRow(*Token);
    // FETCH and all the cursor changes share this one row buffer. Reading the current row again
    // gives an UPDATE the present values of the columns it does not name, where an INSERT starts
    // from an initialized row.
    C->GetCurrentRow(Row, false);
    if (Op == toDELETECURSOR) {
      C->Delete(Row);
      return nullptr;
    }
  } else {
    C->InitializeRow(Row);
  }
  TVODExprToken* Pairs = Arg(Token, 1);
  for (int32_t I = 0; I < ArgCount(Pairs); ++I) {
    TVODExprToken* Pair = Pairs->Argument(I);
    const int32_t Position = CursorColumnPosition(*this, *C, Pair->LeftToken(), I);
    if (Position < 0) S.RaiseColumnCount(*Token, Op == toINSERTCURSOR ? u"INSERT" : u"UPDATE");
    EvaluateToken(Pair->RightToken());
    // Values are gathered in the row buffer only. The cursor's Insert or Update is called once
    // after the loop, so a bad column or a failing expression stops the statement before either is
    // reached.
    Row.Values().Items(Position)->Assign(*Pair->RightToken()->Value());
  }
  if (Op == toINSERTCURSOR) {
    C->Insert(Row);
  } else {
    C->Update(Row);
  }
  return nullptr;
}
