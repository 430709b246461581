#pragma once

#include <utility>

// Exceptions never cross Qt's event loop: every slot and event entry runs
// its code through Guarded. The silent abort (EAbort) ends the action
// without a word; any other error is shown as an error box through the
// message service, and the program goes on.

// Reports the exception being handled. REQUIRES: called inside a catch.
void HandleException() noexcept;

template <class F>
bool Guarded(F&& f) noexcept {
  try {
    std::forward<F>(f)();
    return true;
  } catch (...) {
    HandleException();
    return false;
  }
}
