// INSERT, UPDATE and DELETE met in a script, procedure, trigger or job:
// each run makes the executor afresh on the statement's own tokens, so the
// target table is opened for the run and closed after it.

#include "engine/execution/dml_managers.h"
#include "engine/execution/engine_execution.h"
#include "engine/execution/local_expr_evaluator.h"

void TVODLocalExprEvaluator::FillStatementTables() {
  for (TVODTokenOperator Op : {toINSERT, toUPDATE, toDELETE})
    FStatementsTable[Op - toALTER] = &TVODLocalExprEvaluator::StatementDataChange;
}

TVODExprToken* TVODLocalExprEvaluator::StatementDataChange(TVODExprToken* Token) {
  auto* Database = dynamic_cast<TVODLocalExecutionDatabase*>(Ctx().CurrentDatabaseManager);
  if (Database == nullptr) RaiseNotExecutable(Token);
  std::unique_ptr<TVODDataChangeManager> Change;
  if (Token->TokenOperator == toINSERT) {
    Change = std::make_unique<TVODInsertManager>(*this, Token, Database->Database());
  } else if (Token->TokenOperator == toUPDATE) {
    Change = std::make_unique<TVODUpdateManager>(*this, Token, Database->Database());
  } else {
    Change = std::make_unique<TVODDeleteManager>(*this, Token, Database->Database());
  }
  Change->Prepare();
  Change->Execute();
  return nullptr;
}
