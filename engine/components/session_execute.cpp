#include "engine/components/session_execute.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/param_convert.h"
#include "engine/components/script.h"
#include "engine/components/session.h"
#include "engine/components/vod_error.h"
#include "engine/foundation/sql_scan.h"
#include "engine/managers/base/handle_managers.h"
#include "engine/managers/base/session_manager.h"
#include "platform/data/params.h"
#include "platform/rtl/exception.h"

namespace {

// The session manager's handlers point at the session component's events
// while one statement runs, and are cleared after it, failed or not.
class TSessionEvents {
 public:
  TSessionEvents(TVODSession& Session, TVODPreparedManager& Handle) : FManager(Session.HandleIfConnected()) {
    Handle.WantProgress = static_cast<bool>(Session.OnProgress);
    Handle.WantStatusMessages = static_cast<bool>(Session.OnStatusMessage);
    Handle.WantLogMessages = static_cast<bool>(Session.OnLogMessage);
    if (FManager == nullptr) return;
    TVODSession* S = &Session;
    if (Session.OnProgress)
      FManager->OnProgress = [S](int32_t PercentDone, bool& Continue) {
        if (S->OnProgress) S->OnProgress(S, PercentDone, Continue);
      };
    if (Session.OnStatusMessage)
      FManager->OnStatusMessage = [S](const std::u16string& Message) {
        if (S->OnStatusMessage) S->OnStatusMessage(S, QString::fromStdU16String(Message));
      };
    if (Session.OnLogMessage)
      FManager->OnLogMessage = [S](const std::u16string& Message) {
        if (S->OnLogMessage) S->OnLogMessage(S, QString::fromStdU16String(Message));
      };
    FManager->WantProgress = Handle.WantProgress;
    FManager->WantStatusMessages = Handle.WantStatusMessages;
    FManager->WantLogMessages = Handle.WantLogMessages;
  }
  ~TSessionEvents() {
    if (FManager == nullptr) return;
    FManager->OnProgress = nullptr;
    FManager->OnStatusMessage = nullptr;
    FManager->OnLogMessage = nullptr;
    FManager->WantProgress = FManager->WantStatusMessages = FManager->WantLogMessages = false;
  }
  TSessionEvents(const TSessionEvents&) = delete;
  TSessionEvents& operator=(const TSessionEvents&) = delete;

 private:
  TVODSessionManager* FManager;
};

// The alias held open through the session for the length of a call.
class THeldDatabase {
 public:
  THeldDatabase(TVODSession& Session, const QString& DatabaseName)
      : FSession(Session), FDatabase(Session.OpenDatabase(DatabaseName)) {}
  ~THeldDatabase() {
    try {
      FSession.CloseDatabase(FDatabase);
    } catch (...) {
      // The statement's own outcome is what the caller hears.
    }
  }
  THeldDatabase(const THeldDatabase&) = delete;
  THeldDatabase& operator=(const THeldDatabase&) = delete;
  TVODDatabase& Database() const { return *FDatabase; }

 private:
  TVODSession& FSession;
  TVODDatabase* FDatabase;
};

// A statement handle freed before its database can close under it.
struct TStatementDeleter {
  TVODDatabaseManager* Database;
  void operator()(TVODStatementManager* Handle) const {
    if (Database != nullptr) Database->StatementManagers().RemoveObject(Handle, false);
    delete Handle;
  }
};

}  // namespace

int32_t ExecuteStatementOn(TVODSession& Session, const QString& DatabaseName, const QString& SQL, TParams* Params) {
  THeldDatabase Held(Session, DatabaseName);
  TVODDatabaseManager* Database = Held.Database().Handle();
  if (Database == nullptr) ComponentError("Cannot perform this operation on a closed database");

  // Named parameters become positional markers; each takes the caller's
  // parameter of its name.
  std::u16string Text;
  TParams Local;
  int32_t Position = 1;
  PreprocessSQL(
      SQL.toStdU16String(), Position, &Local,
      [](const std::u16string& Name, int32_t, void* List) {
        static_cast<TParams*>(List)->CreateParam(TFieldType::ftUnknown, QString::fromStdU16String(Name), ptInput);
      },
      false, u'\0', false, false, Text);
  if (Params != nullptr) Local.AssignValues(*Params);

  int32_t RowsAffected = -1;
  std::unique_ptr<TVODStatementManager, TStatementDeleter> Handle(nullptr, TStatementDeleter{Database});
  RunEngineCall([&] {
    Handle.reset(Database->PrepareStatement(Text));
    Handle->WantLiveResult = true;
    TSessionEvents Events(Session, *Handle);
    AssignParamValues(Local, Handle->ParamValues());
    Handle->Execute();
    RowsAffected = Handle->AffectedRowCount();
    AssignOutputParams(Local, Handle->ParamValues());
  });
  if (Params != nullptr) Params->AssignValues(Local);
  // A stopped statement reports -1: it did not happen.
  if (RowsAffected < 0) Abort();
  return RowsAffected;
}

void ExecuteScriptOn(TVODSession& Session, const QString& DatabaseName, const QString& SQL, TParams* Params,
                     TVODScript* Script) {
  std::unique_ptr<TVODScript> Made;
  if (Script == nullptr) {
    Made = std::make_unique<TVODScript>();
    Script = Made.get();
    TVODSession* S = &Session;
    if (Session.OnProgress)
      Script->OnProgress = [S](TVODScript*, int32_t PercentDone, bool& Continue) {
        if (S->OnProgress) S->OnProgress(S, PercentDone, Continue);
      };
    if (Session.OnStatusMessage)
      Script->OnStatusMessage = [S](TVODScript*, const QString& Message) {
        if (S->OnStatusMessage) S->OnStatusMessage(S, Message);
      };
    if (Session.OnLogMessage)
      Script->OnLogMessage = [S](TVODScript*, const QString& Message) {
        if (S->OnLogMessage) S->OnLogMessage(S, Message);
      };
  }
  Script->Close();
  Script->UnPrepare();
  Script->SetSessionName(Session.SessionName());
  Script->SetDatabaseName(DatabaseName);
  Script->SetSQLText(SQL);
  // A script's parameters are known once it is prepared; the caller's
  // values go in by name.
  if (Params != nullptr && Params->Count() > 0) {
    Script->Prepare();
    Script->SetParams(*Params);
  }
  Script->ExecScript();
  if (Params != nullptr) Params->AssignValues(Script->Params());
}

// ----- the components' Execute and ExecuteScript

int32_t TVODSession::Execute(const QString& SQL, TParams* Params) {
  SetConnected(true);
  return ExecuteStatementOn(*this, QStringLiteral("Configuration"), SQL, Params);
}

void TVODSession::ExecuteScript(const QString& SQL, TParams* Params, TVODScript* Script) {
  SetConnected(true);
  ExecuteScriptOn(*this, QStringLiteral("Configuration"), SQL, Params, Script);
}

int32_t TVODDatabase::Execute(const QString& SQL, TParams* Params) {
  Open();
  return ExecuteStatementOn(*FSession, FDatabaseName, SQL, Params);
}

void TVODDatabase::ExecuteScript(const QString& SQL, TParams* Params, TVODScript* Script) {
  Open();
  ExecuteScriptOn(*FSession, FDatabaseName, SQL, Params, Script);
}
