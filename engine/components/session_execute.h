#pragma once

// What the session's and database's Execute and ExecuteScript share: one
// statement or script run on a database alias of a session, with the
// session's progress, status and log events. Those four members are
// defined in session_execute.cpp too.
//
// A statement runs as a query's ExecSQL would: ":name" parameters become
// positional markers bound by name from Params, a live result is asked
// for, output values go back into Params by name. A statement stopped
// through the progress event changes nothing and raises the framework's
// silent abort, so the caller never takes it for done.

#include <QString>
#include <cstdint>

class TParams;
class TVODScript;
class TVODSession;

// The rows affected. Opens the alias through the session for the length
// of the call.
int32_t ExecuteStatementOn(TVODSession& Session, const QString& DatabaseName, const QString& SQL, TParams* Params);
// A caller's Script is pointed at the session and alias and, when the
// script returns a cursor, left open over it; one made here is freed.
void ExecuteScriptOn(TVODSession& Session, const QString& DatabaseName, const QString& SQL, TParams* Params,
                     TVODScript* Script);
