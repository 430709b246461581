// The session's SET statements: SET BACKUPS STORE, SET FILES STORE, SET
// UPDATES STORE, SET MIGRATOR and SET INFORMATION COLLATE. Each names one
// setting of the statement's session; the session checks the name and
// reports the change. A failure is logged under the statement's function
// code and raised again unchanged.

#include "engine/execution/config_statements.h"
#include "engine/execution/local_expr_evaluator.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/values.h"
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

// SET MIGRATOR ... USING name = value, ...: the values, evaluated now, each
// typed as its expression; none without USING.
std::unique_ptr<TVODParamValues> TVODLocalExprEvaluator::MigratorParams(TVODExprToken* Token) {
  TVODExprToken* Using = Token->NumArguments() > 1 ? Token->Argument(1) : nullptr;
  if (Using == nullptr || Using->NumArguments() == 0) return nullptr;
  auto Params = std::make_unique<TVODParamValues>(CharacterSet());
  for (int32_t I = 0; I < Using->NumArguments(); ++I) {
    TVODExprToken* Pair = Using->Argument(I);
    if (Pair == nullptr || Pair->LeftToken() == nullptr || Pair->RightToken() == nullptr) continue;
    EvaluateToken(Pair->RightToken());
    TVODValue& Value = *Pair->RightToken()->Value();
    TVODParamValue* P = Params->CreateNew();
    P->SetName(Pair->LeftToken()->Name);
    P->SetParamType(kParamInput);
    P->SetDataType(Value.DataType());
    P->SetSubType(Value.SubType());
    if (Value.DataType() == kTypeChar || Value.DataType() == kTypeByte) P->SetLength(Value.Length());
    P->SetScale(Value.Scale());
    P->SetCollation(Value.Collation());
    P->Assign(Value);
  }
  return Params;
}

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
        Code = 50;
        S.SetMigrator(Name, MigratorParams(Token));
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
