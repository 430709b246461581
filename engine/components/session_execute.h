#pragma once

// What the session's and database's Execute and ExecuteScript share: one
// statement or script run on a database alias of a session, with the
// session's progress, status and log events. Those four members and the
// session's GetTableNames are defined in session_execute.cpp too.
//
// A statement runs through a query component (the caller's, or one made
// for the call), asking for a live result; Params' values go in and come
// back by name. A statement stopped through the progress event changes
// nothing and raises the framework's silent abort, so the caller never
// takes it for done.

#include <QString>
#include <cstdint>

class TParams;
class TVODQuery;
class TVODScript;
class TVODSession;

// The rows affected. A caller's Query is left pointed at the session and
// alias (open over a result, when the statement returns rows); one made
// here is freed.
int32_t ExecuteStatementOn(TVODSession& Session, const QString& DatabaseName, const QString& SQL, TParams* Params,
                           TVODQuery* Query);
// A caller's Script is pointed at the session and alias and, when the
// script returns a cursor, left open over it; one made here is freed.
void ExecuteScriptOn(TVODSession& Session, const QString& DatabaseName, const QString& SQL, TParams* Params,
                     TVODScript* Script);
