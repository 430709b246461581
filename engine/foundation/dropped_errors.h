#pragma once

// Errors a clean-up cannot act on. A destructor may not raise, and a
// release or undo on a path that is already raising another error must not
// replace that error; neither may drop a failure without a trace. Such a
// catch block says why in a comment and notes what it drops here: the
// number of errors dropped since the process began and the latest one's
// text, with the place that dropped it, for tests and diagnostics to read.
//
// Threads: any.

#include <cstdint>
#include <string>

// Notes the exception being handled; call it only inside a catch block.
// Where names the place (a function's name will do).
void NoteDroppedError(const char* Where) noexcept;

int64_t DroppedErrorCount() noexcept;
// "Where: message" of the latest error noted; empty when none was.
std::string LastDroppedError();
