// What the engine's datasets answer a data provider: the base dataset's
// update errors, reset and update offer; the database-bound dataset's
// transactions and statements; the table's order, key, name and range
// parameters; the query's and the script's own commands and parameters.

#include <memory>

#include "engine/components/database.h"
#include "engine/components/dataset.h"
#include "engine/components/param_convert.h"
#include "engine/components/query.h"
#include "engine/components/script.h"
#include "engine/components/server_procedure.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/components/vod_error.h"
#include "engine/foundation/vod_exception.h"
#include "platform/data/index_defs.h"
#include "platform/rtl/exception.h"

// ----------------------------------------------------------------- TVODDataSet

std::unique_ptr<EUpdateError> TVODDataSet::PSGetUpdateException(const std::exception& E,
                                                                const EUpdateError* Previous) {
  const int32_t PreviousCode = Previous ? Previous->ErrorCode() : 0;
  // The component error carries the engine's code as well: what a resolver
  // sees from PSExecuteStatement has already been turned into one.
  if (const auto* Engine = dynamic_cast<const EVODException*>(&E))
    return std::make_unique<EUpdateError>(QString::fromStdU16String(Engine->Message()), QString(),
                                          Engine->ErrorCode(), PreviousCode);
  if (const auto* Component = dynamic_cast<const EVODError*>(&E))
    return std::make_unique<EUpdateError>(QString::fromStdU16String(Component->Message()), QString(),
                                          Component->ErrorCode(), PreviousCode);
  return TProviderSupport::PSGetUpdateException(E, Previous);
}

void TVODDataSet::PSReset() {
  TProviderSupport::PSReset();
  if (FHandle == nullptr) return;
  BrowseMode();
  UpdateCursorPos();
  CursorPosChanged();
  InternalRefresh();
  Resync();
}

bool TVODDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) {
  if (!OnUpdateRecord) return TProviderSupport::PSUpdateRecord(UpdateKind, Delta);
  TUpdateAction Action = uaFail;
  OnUpdateRecord(Delta, UpdateKind, Action);
  // A handler that asks to abort must not see its change written by the
  // resolver after all.
  if (Action == uaAbort) Abort();
  return Action == uaApplied;
}

// ----------------------------------------------------------------- TVODDBDataSet

namespace {

// Holds the database for the provider for the length of a call, unless a
// transaction already holds it.
class TProviderHold {
 public:
  explicit TProviderHold(TVODDBDataSet& DataSet)
      : FDataSet(DataSet), FWasSet(DataSet.SetDatabaseFlag(dbfProvider, true)) {}
  ~TProviderHold() {
    if (!FWasSet) FDataSet.SetDatabaseFlag(dbfProvider, false);
  }
  TProviderHold(const TProviderHold&) = delete;
  TProviderHold& operator=(const TProviderHold&) = delete;

 private:
  TVODDBDataSet& FDataSet;
  bool FWasSet;
};

}  // namespace

bool TVODDBDataSet::PSInTransaction() {
  TVODSession* Session = DBSession();
  if (Session == nullptr) return false;
  TVODDatabase* Named = Session->FindDatabase(FDatabaseName);
  return Named != nullptr && Named->InTransaction();
}

void TVODDBDataSet::PSStartTransaction() {
  // A second start fails on the running transaction, which still needs
  // the hold the first one took.
  const bool Held = SetDatabaseFlag(dbfProvider, true);
  try {
    FDatabase->StartTransaction(QStringList(), -1);
  } catch (...) {
    if (!Held) SetDatabaseFlag(dbfProvider, false);
    throw;
  }
}

void TVODDBDataSet::PSEndTransaction(bool Commit) {
  // Ending what was never started still reaches the database component,
  // which says there is no transaction.
  SetDatabaseFlag(dbfProvider, true);
  try {
    if (Commit)
      FDatabase->Commit();
    else
      FDatabase->Rollback();
  } catch (...) {
    SetDatabaseFlag(dbfProvider, false);
    throw;
  }
  SetDatabaseFlag(dbfProvider, false);
}

int32_t TVODDBDataSet::PSExecuteStatement(const QString& SQL, TParams* Params, std::unique_ptr<TDataSet>* ResultSet) {
  TProviderHold Hold(*this);
  if (Params != nullptr) DefaultParamTypes(*Params);
  std::unique_ptr<TVODQuery> Result;
  if (ResultSet != nullptr) Result = std::make_unique<TVODQuery>();
  const int32_t Rows = FDatabase->Execute(SQL, Params, Result.get());
  if (ResultSet != nullptr) *ResultSet = std::move(Result);
  return Rows;
}

bool TVODDBDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) {
  if (OnUpdateRecord || UpdateObject() == nullptr) return TVODDataSet::PSUpdateRecord(UpdateKind, Delta);
  TProviderHold Hold(*this);
  UpdateObject()->Apply(UpdateKind);
  return true;
}

// ----------------------------------------------------------------- TVODTable

namespace {

// A table never opened has neither fields nor definitions yet: it will
// show every column, so every index field will be there.
bool FieldExists(TDataSet& DataSet, const QString& Name) {
  if (DataSet.Fields().Count() == 0 && DataSet.FieldDefs().Count() == 0) return true;
  return DataSet.FindField(Name) != nullptr || DataSet.FieldDefs().IndexOf(Name) >= 0;
}

// The first index definition with the option whose fields are all fields
// of the dataset.
TIndexDef* FirstIndexWithFields(TIndexDefs& Defs, TDataSet& DataSet, std::initializer_list<TIndexOption> Options) {
  for (int I = 0; I < Defs.Count(); ++I) {
    TIndexDef* Def = Defs.Items(I);
    bool Wanted = false;
    for (TIndexOption Option : Options) Wanted = Wanted || Def->Options().Contains(Option);
    if (!Wanted) continue;
    bool All = true;
    for (const QString& Part : Def->Fields().split(QLatin1Char(';')))
      if (!Part.trimmed().isEmpty() && !FieldExists(DataSet, Part.trimmed())) All = false;
    if (All) return Def;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<TIndexDef> TVODTable::PSGetDefaultOrder() {
  TIndexDef* Def = LinkIndexDef();
  for (int I = 0; I < FIndexDefs.Count() && Def == nullptr; ++I)
    if (FIndexDefs.Items(I)->Options().Contains(ixPrimary)) Def = FIndexDefs.Items(I);
  if (Def == nullptr) Def = FirstIndexWithFields(FIndexDefs, *this, {ixUnique});
  if (Def == nullptr) return nullptr;
  auto Copy = std::make_unique<TIndexDef>(Def->Name(), Def->Fields(), Def->Options());
  Copy->SetDescFields(Def->DescFields());
  Copy->SetCaseInsFields(Def->CaseInsFields());
  return Copy;
}

QString TVODTable::PSGetKeyFields() {
  QString Result = TVODDBDataSet::PSGetKeyFields();
  if (!Result.isEmpty()) return Result;
  UpdateIndexDefs();
  // A primary key is unique too, and where there is one it is the key.
  if (TIndexDef* Def = FirstIndexWithFields(FIndexDefs, *this, {ixPrimary, ixUnique})) Result = Def->Fields();
  return Result;
}

void TVODTable::PSSetParams(const TParams& Params) {
  if (Params.Count() == 0) {
    if (Active()) CancelRange();
    return;
  }
  if (!Active()) Open();
  auto FillKey = [&] {
    for (int I = 0; I < Params.Count(); ++I) {
      const TParam* Param = Params[I];
      TField* Field = Param->Name().isEmpty() ? IndexFields(I) : FieldByName(Param->Name());
      Field->SetAsVariant(Param->Value());
    }
    SetKeyFieldCount(Params.Count());
  };
  SetRangeStart();
  FillKey();
  SetRangeEnd();
  FillKey();
  ApplyRange();
}

// ----------------------------------------------------------------- TVODQuery

std::unique_ptr<TIndexDef> TVODQuery::PSGetDefaultOrder() {
  std::unique_ptr<TIndexDef> Result = TVODDBDataSet::PSGetDefaultOrder();
  if (Result == nullptr) Result = GetIndexForOrderBy(SQLText(), *this);
  return Result;
}

QString TVODQuery::PSGetTableName() { return GetTableNameFromSQL(SQLText()); }

void TVODQuery::PSSetParams(const TParams& Params) {
  if (Params.Count() != 0) FParams.Assign(Params);
  Close();
}

void TVODQuery::PSSetCommandText(const QString& CommandText) {
  // An empty command text means the query's own statement.
  if (!CommandText.isEmpty()) SetSQLText(CommandText);
}

// ----------------------------------------------------------------- TVODScript

void TVODScript::PSSetParams(const TParams& Params) {
  if (Params.Count() != 0) FParams.Assign(Params);
  Close();
}

void TVODScript::PSSetCommandText(const QString& CommandText) {
  if (!CommandText.isEmpty()) SetSQLText(CommandText);
}
