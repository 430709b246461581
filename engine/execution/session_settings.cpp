// The session's SET statements: SET BACKUPS STORE, SET FILES STORE, SET
// UPDATES STORE, SET MIGRATOR and SET INFORMATION COLLATE. Each names one
// setting of the statement's session; the session checks the name and
// reports the change. A failure is logged under the statement's function
// code and raised again unchanged.

#include "engine/execution/config_statements.h"
#include "engine/execution/local_expr_evaluator.h"
#include "engine/managers/local_session_manager.h"
#include "engine/sql/statement_parser.h"

namespace {

TVODLocalSessionManager* SessionOf(TVODLocalExprEvaluator& Evaluator) {
  if (TVODEvaluatorContext* Context = Evaluator.Context()) {
    if (auto* Target = dynamic_cast<TVODConfigStatementTarget*>(Context->CurrentDatabaseManager))
      return &Target->ConfigSessionManager();
  }
  if (auto* Target = dynamic_cast<TVODConfigStatementTarget*>(Evaluator.Session))
    return &Target->ConfigSessionManager();
  return nullptr;
}

// The name a SET statement gives; an absent one clears the setting.
std::u16string NameOf(const TVODExprToken* Token) {
  if (Token == nullptr || Token->NumArguments() == 0 || Token->Argument(0) == nullptr) return {};
  return Token->Argument(0)->Name;
}

}  // namespace

void TVODLocalExprEvaluator::FillSessionSettingTables() {
  for (TVODTokenOperator Op : {toBACKUPSSTORE, toFILESSTORE, toUPDATESSTORE, toSETMIGRATOR, toINFOCOLLATE})
    FStatementsTable[Op - toALTER] = &TVODLocalExprEvaluator::SessionSetting;
}

TVODExprToken* TVODLocalExprEvaluator::SessionSetting(TVODExprToken* Token) {
  TVODLocalSessionManager* Session = SessionOf(*this);
  if (Session == nullptr) RaiseNotExecutable(Token);
  TVODLocalSessionManager& S = *Session;
  const std::u16string Name = NameOf(Token);
  int32_t Code = 0;
  try {
    switch (Token->TokenOperator) {
      case toBACKUPSSTORE:
        Code = 52;
        S.SetBackupsStore(Name);
        break;
      case toFILESSTORE:
        Code = 400;
        S.SetFilesStore(Name);
        break;
      case toUPDATESSTORE:
        Code = 58;
        S.SetUpdatesStore(Name);
        break;
      case toSETMIGRATOR:
        // The USING parameters belong to MIGRATE DATABASE; choosing the
        // migrator takes its name only.
        Code = 50;
        S.SetMigrator(Name);
        break;
      case toINFOCOLLATE:
        Code = 10;
        S.SetInformationCollation(Name);
        break;
      default:
        RaiseNotExecutable(Token);
    }
  } catch (const std::exception& Error) {
    if (Code != 0) S.LogException(Error, Code);
    throw;
  }
  return nullptr;
}
