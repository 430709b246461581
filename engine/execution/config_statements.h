#pragma once

// The statements that change the configuration (databases, users, roles,
// jobs, stores, modules, text filters, word generators, migrators), GRANT
// and REVOKE, the job switches and the server-session statements act on the
// local session manager of the statement's database. Whatever stands for
// that database (or for the session) in execution says which one it is by
// also deriving from this class; the handlers find it with a dynamic cast,
// so execution's own interfaces stay as they are.

class TVODLocalSessionManager;

class TVODConfigStatementTarget {
 public:
  virtual ~TVODConfigStatementTarget() = default;
  virtual TVODLocalSessionManager& ConfigSessionManager() = 0;
};
