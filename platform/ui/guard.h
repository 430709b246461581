#pragma once

#include <utility>

// Exceptions never cross Qt's event loop: every slot and event entry runs
// its code through Guarded. The silent abort (EAbort) ends the action
// without a word; any other error is shown as an error box through the
// message service, and the program goes on.

class Exception;
class QString;

// Reports the exception being handled. REQUIRES: called inside a catch.
void HandleException() noexcept;

// A layer above may put an error in the program's own words (a database
// error that needs the user to act); an empty answer keeps the error's
// own text.
using TErrorWording = QString (*)(const Exception& E);
void SetErrorWording(TErrorWording Wording);
// The text the program shows for an error: its own words where the layer
// above gives them, else the error's text. For code that reports a failure
// itself (after a rollback, say) instead of letting it reach a guard.
QString ErrorText(const Exception& E) noexcept;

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
