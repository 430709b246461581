#pragma once

// Begin/end pairs held for the length of a scope, in the shape of a
// transaction: what was begun is ended only by an explicit Commit, and a
// scope left any other way (an exception, an early return) cancels it from
// the destructor. A cancel that fails there is dropped: the scope is being
// left because of an earlier failure, and that one is the one to report.
// Commit runs the ending step before it disarms the scope, so an end that
// fails is cancelled as well (an update whose rewrite failed is reloaded).
//
// Begin runs in the constructor, before the scope is armed: a begin that
// fails leaves nothing to cancel.

#include <utility>

#include "engine/foundation/dropped_errors.h"

// Any pair: Cancel is the undo, Commit(End) the normal ending.
template <typename CancelAction>
class TVODCommitScope {
 public:
  explicit TVODCommitScope(CancelAction Cancel) : FCancel(std::move(Cancel)) {}
  ~TVODCommitScope() {
    if (!FOpen) return;
    try {
      FCancel();
    } catch (...) {
      // The failure that brought us here is the one reported.
      NoteDroppedError("TVODCommitScope");
    }
  }
  TVODCommitScope(const TVODCommitScope&) = delete;
  TVODCommitScope& operator=(const TVODCommitScope&) = delete;

  bool Open() const { return FOpen; }
  // The work succeeded and needs no ending step of its own.
  void Commit() { FOpen = false; }
  template <typename EndAction>
  void Commit(EndAction&& End) {
    End();
    FOpen = false;
  }

 private:
  CancelAction FCancel;
  bool FOpen = true;
};

// An update of anything with BeginUpdate / EndUpdate / CancelUpdate (the
// configuration and catalog managers).
template <typename Subject>
class TVODUpdateScope {
 public:
  explicit TVODUpdateScope(Subject& Target) : FTarget(&Target) { Target.BeginUpdate(); }
  ~TVODUpdateScope() {
    if (FTarget == nullptr) return;
    try {
      FTarget->CancelUpdate();
    } catch (...) {
      // The failure that brought us here is the one reported.
      NoteDroppedError("TVODUpdateScope");
    }
  }
  TVODUpdateScope(const TVODUpdateScope&) = delete;
  TVODUpdateScope& operator=(const TVODUpdateScope&) = delete;

  bool Open() const { return FTarget != nullptr; }
  // Keeps the changes; a failed EndUpdate leaves the scope to cancel them.
  void Commit() {
    if (FTarget == nullptr) return;
    FTarget->EndUpdate();
    FTarget = nullptr;
  }
  // Throws the changes away now rather than at the end of the scope; its
  // failure reaches the caller.
  void Cancel() {
    Subject* Target = FTarget;
    FTarget = nullptr;
    if (Target != nullptr) Target->CancelUpdate();
  }

 private:
  Subject* FTarget;
};

// A read of anything with BeginRead / EndRead. A read has nothing to undo,
// so ending it is the same step either way; End ends it early and lets the
// caller see a failure of that step, the destructor ends it quietly.
template <typename Subject>
class TVODReadScope {
 public:
  explicit TVODReadScope(Subject& Target) : FTarget(&Target) { Target.BeginRead(); }
  ~TVODReadScope() {
    if (FTarget == nullptr) return;
    try {
      FTarget->EndRead();
    } catch (...) {
      // The failure that brought us here is the one reported.
      NoteDroppedError("TVODReadScope");
    }
  }
  TVODReadScope(const TVODReadScope&) = delete;
  TVODReadScope& operator=(const TVODReadScope&) = delete;

  bool Open() const { return FTarget != nullptr; }
  // Ends the read once: a failed EndRead is not run again by the destructor.
  void End() {
    Subject* Target = FTarget;
    FTarget = nullptr;
    if (Target != nullptr) Target->EndRead();
  }

 private:
  Subject* FTarget;
};
