/*
 * Runs SQL statements and scripts for a session or a database, and lists the names a catalog
 * holds. The session's execute methods connect first and use the "Configuration" alias, while the
 * database's open the database first and use its own alias. Both then hand over to the two free
 * functions, which repoint a query or script component, run it and copy parameter values back to
 * the caller. The listing methods go through ListNames instead, which swallows failures that the
 * execute paths let through.
 */
#include "engine/components/session_execute.h"

#include <exception>
#include <initializer_list>
#include <memory>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/components/script.h"
#include "engine/components/session.h"
#include "platform/data/fields.h"
#include "platform/data/params.h"

int32_t ExecuteStatementOn(TVODSession& Session, const QString& DatabaseName, const QString& SQL, TParams* Params,
                           TVODQuery* Query) {
  // Owns the query only when the caller passed none, so it is freed on return and on an exception
  // alike. A caller's query keeps its own event handlers; the forwarding below is set up on the
  // made one alone.
  std::unique_ptr<TVODQuery> Made;
  if (Query == nullptr) {
    Made = std::make_unique<TVODQuery>();
    Query = Made.get();
    TVODSession* S = &Session;
    // Forwarding is installed only for events the session handles at this point. The handler is
    // tested again inside the lambda, since it may be cleared while the statement runs.
    if (Session.OnProgress)
      Query->OnProgress = [S](TVODQuery*, int32_t PercentDone, bool& Continue) {
        if (S->OnProgress) S->OnProgress(S, PercentDone, Continue);
      };
    if (Session.OnStatusMessage)
      Query->OnStatusMessage = [S](TVODQuery*, const QString& Message) {
        if (S->OnStatusMessage) S->OnStatusMessage(S, Message);
      };
    if (Session.OnLogMessage)
      Query->OnLogMessage = [S](TVODQuery*, const QString& Message) {
        if (S->OnLogMessage) S->OnLogMessage(S, Message);
      };
  }
  // A caller's query may still be open over an earlier result, so it is closed before its session,
  // database and text change.
  Query->Close();
  Query->SetSessionName(Session.SessionName());
  Query->SetDatabaseName(DatabaseName);
  Query->SetSQLText(SQL);
  Query->SetRequestSensitive(true);
  if (Params != nullptr) Query->SetParams(*Params);
  // A statement stopped through the progress event raises the silent
  // abort here, with the query's RowsAffected at -1.
  Query->ExecSQL();
  // Reached only when ExecSQL returns; if it throws, the caller's Params keep the values they had.
  if (Params != nullptr) Params->AssignValues(Query->Params());
  return Query->RowsAffected();
}

void ExecuteScriptOn(TVODSession& Session, const QString& DatabaseName, const QString& SQL, TParams* Params,
                     TVODScript* Script) {
  // Same ownership rule as for a statement: Made stays empty when the caller supplies the script.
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
  // Drops the preparation of an earlier run before the script gets its new session, database and
  // text.
  Script->UnPrepare();
  Script->SetSessionName(Session.SessionName());
  Script->SetDatabaseName(DatabaseName);
  Script->SetSQLText(SQL);
  // A script's parameters are known once it is prepared; the caller's
  // values go in by name.
  if (Params != nullptr && Params->Count() > 0) {
    // Preparing must come before SetParams. With a null or empty Params both steps are skipped and
    // ExecScript is called directly.
    Script->Prepare();
    Script->SetParams(*Params);
  }
  Script->ExecScript();
  if (Params != nullptr) Params->AssignValues(Script->Params());
}

// ----- the components' Execute and ExecuteScript

int32_t TVODSession::Execute(const QString& SQL, TParams* Params, TVODQuery* Query) {
  SetConnected(true);
  return ExecuteStatementOn(*this, QStringLiteral("Configuration"), SQL, Params, Query);
}

void TVODSession::ExecuteScript(const QString& SQL, TParams* Params, TVODScript* Script) {
  SetConnected(true);
  ExecuteScriptOn(*this, QStringLiteral("Configuration"), SQL, Params, Script);
}

// Open runs first because FSession is dereferenced right after it and must be set by then. The
// result is the query's RowsAffected.
int32_t TVODDatabase::Execute(const QString& SQL, TParams* Params, TVODQuery* Query) {
  Open();
  return ExecuteStatementOn(*FSession, FDatabaseName, SQL, Params, Query);
}

namespace {

// The "Name" column of each listing, one sorted list; empty when any of
// it fails.
void ListNames(TVODSession& Session, const QString& DatabaseName, std::initializer_list<const char*> Listings,
               QStringList& List) {
  // Cleared outside the try block, so a failure leaves the caller with an empty list and not with
  // the names of an earlier call.
  List.clear();
  // Names are gathered apart from List. If tables are listed and the views query then fails, the
  // table names are dropped too, and no partial list gets out.
  QStringList Names;
  try {
    Session.SetConnected(true);
    TVODQuery Query;
    Query.SetSessionName(Session.SessionName());
    Query.SetDatabaseName(DatabaseName);
    for (const char* Listing : Listings) {
      // One query serves each listing in turn, so the previous result is closed before the text
      // changes.
      Query.Close();
      Query.SetSQLText(QString::fromLatin1(Listing));
      Query.Open();
      for (Query.First(); !Query.Eof(); Query.Next())
        Names.append(Query.FieldByName(QStringLiteral("Name"))->AsString());
    }
    Query.Close();
  } catch (const std::exception&) {
    // A list the caller offers to choose from: what cannot be listed is
    // not offered.
    return;
  }
  // Sorting after the loop merges the listings: tables "b" and "D" with view "C" come out as b, C,
  // D. Duplicate names are kept.
  Names.sort(Qt::CaseInsensitive);
  List = std::move(Names);
}

}  // namespace

// The catalog's own lists serve here: they hold what the session's user
// may see, by the names the catalog keeps.
void TVODSession::GetDatabases(QStringList& List) {
  ListNames(*this, QStringLiteral("Configuration"), {"SELECT Name FROM Databases"}, List);
}

void TVODSession::GetTableNames(const QString& DatabaseName, QStringList& List) {
  ListNames(*this, DatabaseName, {"SELECT Name FROM Information.Tables", "SELECT Name FROM Information.Views"}, List);
}

void TVODSession::GetStoredProcNames(const QString& DatabaseName, QStringList& List) {
  ListNames(*this, DatabaseName,
            {"SELECT Name FROM Information.Procedures", "SELECT Name FROM Information.Functions"}, List);
}

void TVODDatabase::ExecuteScript(const QString& SQL, TParams* Params, TVODScript* Script) {
  Open();
  ExecuteScriptOn(*FSession, FDatabaseName, SQL, Params, Script);
}
