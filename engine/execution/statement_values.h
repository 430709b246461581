#pragma once

// The run-time value of a statement or cursor variable of SQL code
// (DECLARE s STATEMENT, DECLARE c CURSOR FOR s): PREPARE makes a statement
// handle on the current database, EXECUTE and OPEN run it, FETCH and the
// cursor forms of INSERT, UPDATE and DELETE work on its result cursor,
// CLOSE drops the result and UNPREPARE the handle.
//
// Ownership: the value owns its handle, and the handle its result cursor;
// freeing the value (its block ends) frees both.
// Errors: engine errors carry the line and column of the statement in the
// routine's text.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/vod_value.h"
#include "engine/managers/base/handle_managers.h"
#include "engine/rows/cursor.h"
#include "engine/rows/cursor_rows.h"

class TVODExprToken;
class TVODLocalExprEvaluator;

class TVODStatementValue : public TVODReferenceValue {
 public:
  TVODStatementValue(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* TokensToUse, int32_t CharacterSetToUse);
  ~TVODStatementValue() override;

  TVODExprToken* Tokens() const { return FTokens; }
  TVODStatementManager* StatementManager() const { return FStatementManager.get(); }
  bool WantLiveResult = true;
  // Null while closed, and once the database took the handle away.
  TVODCursor* ResultCursor() const { return FStatementManager != nullptr ? FResultCursor : nullptr; }
  TVODCursorRow* ResultCursorRow() const { return FResultCursorRow.get(); }
  // Whether a FETCH has moved the cursor since it was opened.
  bool Fetched = false;

  void Prepare(const std::u16string& StatementToPrepare, int32_t StartLine, int32_t StartColumn);
  void UnPrepare();
  void Execute(TVODExprToken* ParamsToken, int32_t Line, int32_t Column);
  // Drops the result cursor (CLOSE).
  void Close();

  // 1000 "An error occurred with the cursor %s at line %s and column %s (%s)".
  [[noreturn]] void RaiseClosedCursor(const TVODExprToken& At);
  [[noreturn]] void RaiseNoActiveRow(const TVODExprToken& At);
  // 900 around "An attempt was made to execute the unprepared statement %s".
  [[noreturn]] void RaiseUnprepared(int32_t Line, int32_t Column);
  [[noreturn]] void RaiseColumnCount(const TVODExprToken& At, const std::u16string& Operation);

  // A statement has no scalar value.
  TVODValue* GetReferencedValue() override { return &FNone; }

 private:
  [[noreturn]] void RaiseCursorError(const TVODExprToken& At, const std::u16string& Text);
  std::u16string CursorName() const;

  TVODLocalExprEvaluator* FEvaluator;
  TVODExprToken* FTokens;
  std::unique_ptr<TVODStatementManager> FStatementManager;
  TVODCursor* FResultCursor = nullptr;
  std::unique_ptr<TVODCursorRow> FResultCursorRow;
  TVODContainedValue FNone;
};
