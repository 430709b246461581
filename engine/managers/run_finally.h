#pragma once

#include "engine/foundation/dropped_errors.h"

// Runs Body, then Always, on every way out; when Body failed, a failure of
// Always is dropped so that the first failure is the one reported. For
// clean-up steps that may themselves fail (unlocks, closes), which a scope
// guard's destructor must not run.
template <typename Body, typename After>
void RunFinally(Body&& Run, After&& Always) {
  try {
    Run();
  } catch (...) {
    try {
      Always();
    } catch (...) {
      // The body's failure is on its way and is the one the caller must see.
      NoteDroppedError("RunFinally");
    }
    throw;
  }
  Always();
}
