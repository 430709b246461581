#pragma once

#include "engine/components/database.h"

// A transaction of a database component for one routine, unless the caller
// already runs one: then the routine's work is part of the caller's, which
// commits or rolls back all of it. A routine commits only a transaction it
// began itself; leaving the scope without Commit rolls that one back.
class TOwnTransaction {
 public:
  explicit TOwnTransaction(TVODDatabase& Db) : FDb(Db), FOwn(!Db.InTransaction()) {
    if (FOwn) FDb.StartTransaction();
  }
  ~TOwnTransaction() {
    if (!FOwn || FDone) return;
    try {
      FDb.Rollback();
    } catch (...) {
      // Already on the way out with the first failure.
    }
  }
  TOwnTransaction(const TOwnTransaction&) = delete;
  TOwnTransaction& operator=(const TOwnTransaction&) = delete;

  bool Own() const { return FOwn; }
  // Commits with a flush to disk; a failing commit is rolled back and its
  // error passed on.
  void Commit() {
    if (!FOwn) return;
    FDone = true;
    try {
      FDb.Commit(true);
    } catch (...) {
      try {
        FDb.Rollback();
      } catch (...) {
      }
      throw;
    }
  }

 private:
  TVODDatabase& FDb;
  bool FOwn;
  bool FDone = false;
};
