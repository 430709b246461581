#include "engine/execution/local_procedure_manager.h"

#include "engine/execution/engine_execution.h"
#include "engine/managers/base/function_codes.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"

TVODLocalProcedureManager::TVODLocalProcedureManager(TVODLocalDatabaseManager& DatabaseToUse)
    : FDatabase(DatabaseToUse), FContext(std::make_unique<TVODEvaluatorContext>()) {
  SessionEvaluationOf(*FDatabase.SessionManager()).InitContext(*FContext, FDatabase);
  FDatabase.ProcedureManagers().AddObject(this);
}

TVODLocalProcedureManager::~TVODLocalProcedureManager() { FDatabase.ProcedureManagers().RemoveObject(this); }

std::unique_ptr<TVODParamValues> TVODLocalProcedureManager::CreateParamValues() {
  return std::make_unique<TVODReferencedParamValues>(FDatabase.SessionManager()->CharacterSet());
}

void TVODLocalProcedureManager::Prepare(const std::u16string& /*ProcedureToPrepare*/) {
  // Stored procedures run through the routine managers' compiled bodies,
  // which this library does not reach yet.
  TVODLocalExprEvaluator::RaiseNotExecutable(nullptr);
}

TVODCursor* TVODLocalProcedureManager::Execute() { TVODLocalExprEvaluator::RaiseNotExecutable(nullptr); }
