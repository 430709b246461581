#pragma once

// Undo on the way out of a scope. A guard runs its action when the scope is
// left, by return or by exception, unless it was dismissed first; the usual
// shape is "guard the undo, do the work, dismiss". The action runs from a
// destructor, so it must not throw: guard only undo steps that cannot fail
// (resetting members, popping what was pushed, freeing what was made).

#include <utility>

template <typename Action>
class TVODScopeGuard {
 public:
  explicit TVODScopeGuard(Action Undo) : FAction(std::move(Undo)) {}
  ~TVODScopeGuard() {
    if (FActive) FAction();
  }
  TVODScopeGuard(const TVODScopeGuard&) = delete;
  TVODScopeGuard& operator=(const TVODScopeGuard&) = delete;

  // The work succeeded: keep it.
  void Dismiss() { FActive = false; }

 private:
  Action FAction;
  bool FActive = true;
};

// Sets a variable for the length of a scope and puts its old value back.
template <typename T>
class TVODValueScope {
 public:
  TVODValueScope(T& Variable, T Value) : FVariable(Variable), FSaved(std::move(Variable)) {
    FVariable = std::move(Value);
  }
  ~TVODValueScope() { FVariable = std::move(FSaved); }
  TVODValueScope(const TVODValueScope&) = delete;
  TVODValueScope& operator=(const TVODValueScope&) = delete;

 private:
  T& FVariable;
  T FSaved;
};

using FlagScope = TVODValueScope<bool>;
