/*
 * Opens an engine database through the session's manager and holds the resulting manager pointer;
 * a null pointer means closed. Opening first settles which session the component belongs to, then
 * connects that session, then opens the database on it. Whether a transaction is active, and on
 * which tables, is recorded in the session under the handle rather than here, so components with
 * the same handle read one record. Closing runs the other way: bound datasets first, then the
 * component's own state, then the manager's database.
 */
#include "engine/components/database.h"

#include <algorithm>

#include "engine/catalog/catalog.h"
#include "engine/catalog/schemas.h"
#include "engine/components/engine.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/components/vod_error.h"
#include "engine/managers/base/session_manager.h"
#include "engine/managers/local_database_manager.h"
#include "platform/data/dataset.h"

namespace {

// TransactionTables returns a reference, so the closed case needs a list that outlives the call.
const QStringList kNoTables;

}  // namespace

// Registration with the session happens here, before any name is set; the empty alias passes
// ValidateName.
TVODDatabase::TVODDatabase(TVODSession* OwnerSession) {
  FSession = OwnerSession != nullptr ? OwnerSession : DefaultSession();
  FSessionName = FSession->SessionName();
  FSession->AddDatabase(this);
}

// A disconnect handler or the engine may throw, and an exception must not leave a destructor, so
// the handle is just dropped then. FSession is already null if SessionGone ran first, and there is
// nothing to unregister from.
TVODDatabase::~TVODDatabase() {
  FDestroying = true;
  try {
    SetConnected(false);
  } catch (...) {
    // The session manager closes what is left when it closes.
    FHandle = nullptr;
  }
  if (FSession != nullptr) FSession->RemoveDatabase(this);
}

void TVODDatabase::SessionGone(bool KeepSessionName) {
  // The session closed its databases before it went; the "Default" one
  // may come again under the same name.
  FHandle = nullptr;
  FRefCount = 0;
  // With the pointer cleared the destructor no longer calls into the session. A name that is kept
  // lets BindSession look the session up again at the next open.
  FSession = nullptr;
  if (!KeepSessionName) FSessionName.clear();
}

void TVODDatabase::CheckOpen() const {
  if (!Connected()) ComponentError(QStringLiteral("Cannot perform this operation on a closed database"));
}

void TVODDatabase::CheckClosed() const {
  if (Connected()) ComponentError(QStringLiteral("Cannot perform this operation on an open database"));
}

// The new name is stored last, so a refusal leaves the old one in place. A change of letter case
// alone returns early and keeps the old spelling.
void TVODDatabase::SetDatabaseName(const QString& Value) {
  if (FDatabaseName.compare(Value, Qt::CaseInsensitive) == 0) return;
  CheckClosed();
  ValidateName(Value);
  FDatabaseName = Value;
}

void TVODDatabase::SetDatabase(const QString& Value) {
  if (FDatabase.compare(Value, Qt::CaseInsensitive) == 0) return;
  CheckClosed();
  FDatabase = Value;
}

void TVODDatabase::SetSessionName(const QString& Value) {
  if (FSessionName == Value) return;
  CheckClosed();
  FSessionName = Value;
  // Looks for the session without connecting it; FSession may become null here, and DoConnect
  // binds again.
  BindSession(false);
}

void TVODDatabase::SetKeepConnection(bool Value) {
  if (FKeepConnection == Value) return;
  FKeepConnection = Value;
  if (!Value && FRefCount == 0) Close();
}

// Names clash without regard to case: with an "A" in the session, "a" is refused. The walk ends
// before FreeTemporary is called, because freeing a component changes the list being walked.
void TVODDatabase::ValidateName(const QString& Name) {
  if (Name.isEmpty() || FSession == nullptr) return;
  TVODDatabase* Other = nullptr;
  for (int32_t I = 0; I < FSession->DatabaseCount(); ++I) {
    TVODDatabase* Candidate = FSession->GetDatabase(I);
    if (Candidate != this && Candidate->DatabaseName().compare(Name, Qt::CaseInsensitive) == 0) {
      Other = Candidate;
      break;
    }
  }
  if (Other == nullptr) return;
  if (Other->Temporary() && Other->RefCount() == 0) {
    FSession->FreeTemporary(Other);
    return;
  }
  ComponentError(QStringLiteral("Database name '%1' already exists").arg(Name));
}

void TVODDatabase::BindSession(bool Connecting) {
  TVODEngine* Engine = DefaultEngine();
  TVODSession* Found = Connecting ? Engine->GetSessionByName(FSessionName) : Engine->FindSession(FSessionName);
  if (Found != FSession) {
    if (FSession != nullptr) FSession->RemoveDatabase(this);
    FSession = Found;
    if (FSession != nullptr) FSession->AddDatabase(this);
  }
  try {
    // The alias was checked against the former session only, so it is checked again in the new
    // one. On a clash it is cleared, which leaves the component registered but nameless rather
    // than as a second holder of the alias.
    ValidateName(FDatabaseName);
  } catch (...) {
    FDatabaseName.clear();
    throw;
  }
  // Connected last, so a clash of names is raised before any login is tried.
  if (Connecting) FSession->SetConnected(true);
}

// Setting the present state again fires no events. If connecting or disconnecting throws, the
// matching After event is not fired.
void TVODDatabase::SetConnected(bool Value) {
  if (Value == Connected()) return;
  if (Value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TVODDatabase::DoConnect() {
  if (FDatabaseName.isEmpty()) ComponentError(QStringLiteral("Database name is missing"));
  BindSession(true);
  TVODSessionManager* Manager = FSession->Handle();
  // If the open throws, FHandle stays null and the component still counts as closed.
  RunEngineCall([&] { FHandle = Manager->OpenDatabase(ToU16(FDatabase), ltShared); });
  FStartFailed = false;
}

void TVODDatabase::DoDisconnect() {
  CloseDataSets();
  TVODDatabaseManager* Handle = FHandle;
  // The state is cleared before the manager is called, so the component reads as closed even when
  // CloseDatabase throws.
  FHandle = nullptr;
  FRefCount = 0;
  FStartFailed = false;
  TVODSessionManager* Manager = FSession != nullptr ? FSession->HandleIfConnected() : nullptr;
  if (Manager == nullptr) return;
  RunEngineCall([&] { Manager->CloseDatabase(Handle); }, TVODAbortHandling::Ignore);
}

// ----- transactions

bool TVODDatabase::InTransaction() const {
  if (!Connected()) return false;
  // The local manager knows best: a COMMIT or ROLLBACK statement run on
  // it ends the transaction without any component.
  if (auto* Local = dynamic_cast<TVODLocalDatabaseManager*>(FHandle)) return Local->InTransaction();
  // For any other manager the answer is the record that StartTransaction, Commit and Rollback keep
  // in the session.
  return FSession->TransactionOf(FHandle).Active;
}

const QStringList& TVODDatabase::TransactionTables() const {
  if (!Connected()) return kNoTables;
  return FSession->TransactionOf(FHandle).Tables;
}

void TVODDatabase::StartTransaction(const QStringList& Tables, int32_t Timeout) {
  CheckOpen();
  if (InTransaction())
    ComponentError(QStringLiteral("Database '%1' already has an active transaction").arg(FDatabaseName));
  std::vector<std::u16string> Names;
  for (const QString& Name : Tables) Names.push_back(ToU16(Name));
  // Only a failure of the engine's own start sets the mark that quiets Rollback; the two checks
  // above throw without setting it.
  try {
    RunEngineCall([&] { FHandle->StartTransaction(Names, Timeout); });
  } catch (...) {
    FStartFailed = true;
    throw;
  }
  FStartFailed = false;
  TVODTransactionInfo& Info = FSession->TransactionOf(FHandle);
  Info.Active = true;
  Info.Tables = Tables;
}

// Names are converted before anything starts, so one bad element starts nothing. Positions count
// from 0: for {"Stock", 3} the message names position 1.
void TVODDatabase::StartTransaction(const std::vector<Variant>& Tables, int32_t Timeout) {
  QStringList Names;
  for (size_t I = 0; I < Tables.size(); ++I) {
    if (Tables[I].Type() != VarType::String)
      ComponentError(QStringLiteral("Invalid table name passed to StartTransaction in position %1").arg(I));
    Names.append(QString::fromStdU16String(Tables[I].AsString()));
  }
  StartTransaction(Names, Timeout);
}

void TVODDatabase::Commit(bool ForceFlush) {
  CheckOpen();
  if (!InTransaction())
    ComponentError(QStringLiteral("Database '%1' has no active transaction").arg(FDatabaseName));
  // A failed commit keeps the transaction, so the caller's Rollback runs.
  RunEngineCall([&] { FHandle->Commit(ForceFlush, false); }, TVODAbortHandling::Ignore);
  FSession->TransactionOf(FHandle) = TVODTransactionInfo{};
}

void TVODDatabase::Rollback() {
  CheckOpen();
  // A running transaction is rolled back whatever the mark says; the mark only decides between
  // silence and an error when there is none.
  if (!InTransaction()) {
    if (FStartFailed) return;
    ComponentError(QStringLiteral("Database '%1' has no active transaction").arg(FDatabaseName));
  }
  RunEngineCall([&] { FHandle->Rollback(); }, TVODAbortHandling::Ignore);
  FSession->TransactionOf(FHandle) = TVODTransactionInfo{};
}

bool TVODDatabase::TableInTransaction(const QString& TableName) {
  CheckOpen();
  if (!InTransaction()) return false;
  const QStringList& Tables = TransactionTables();
  if (!Tables.isEmpty()) return Tables.contains(TableName, Qt::CaseInsensitive);
  // An empty list means the transaction covers all tables, so the question becomes whether the
  // default schema has a table of this name. With a manager that is not local the answer stays
  // false.
  bool Found = false;
  RunEngineCall([&] {
    auto* Local = dynamic_cast<TVODLocalDatabaseManager*>(FHandle);
    if (Local == nullptr) return;
    // BeginRead needs its EndRead on the failing path too, hence the catch that ends the read and
    // throws on.
    Local->CatalogManager()->BeginRead();
    try {
      TVODSchema* Schema = Local->Catalog()->DefaultSchema();
      Found = Schema != nullptr && Schema->Tables().FindByName(ToU16(TableName), false) != nullptr;
    } catch (...) {
      Local->CatalogManager()->EndRead();
      throw;
    }
    Local->CatalogManager()->EndRead();
  });
  return Found;
}

// ----- datasets

void TVODDatabase::RegisterClient(TDataSet* DataSet) {
  if (std::find(FDataSets.begin(), FDataSets.end(), DataSet) == FDataSets.end()) FDataSets.push_back(DataSet);
}

void TVODDatabase::UnRegisterClient(TDataSet* DataSet) {
  auto It = std::find(FDataSets.begin(), FDataSets.end(), DataSet);
  if (It != FDataSets.end()) FDataSets.erase(It);
}

void TVODDatabase::CloseDataSets() {
  // A dataset unregisters itself as it lets go of the database, so the
  // list shrinks under the walk. A query or script also unprepares, as its
  // prepared handle dies with the database manager.
  while (!FDataSets.empty()) {
    TDataSet* DataSet = FDataSets.back();
    if (auto* Bound = dynamic_cast<TVODDBDataSet*>(DataSet))
      Bound->CloseDataSet();
    else
      DataSet->Close();
    // A dataset that did not unregister itself is still last in the list; without this removal the
    // loop would never end.
    if (!FDataSets.empty() && FDataSets.back() == DataSet) FDataSets.pop_back();
  }
}
