#pragma once

// What every command of the main window passes before it runs: the read
// right of its function number, and for the commands that change the
// whole company, the test that no other session uses it.

struct TMenuEntry;
class TMainFormBase;

// When an exclusive command puts the users table back on the logged-on
// user: the single-user test closes and reopens it.
enum class TRelocate {
  None,
  Always,       // after the command, also when another session was in
  AfterWindow,  // only once the command's window has run
};
TRelocate RelocateOf(const TMenuEntry& Entry);

// Runs the registered handler of Entry behind its checks. A refused right
// shows "NoRight" and runs nothing; another session in the company during
// an exclusive command gets "MoreUser" (from the single-user test) and
// runs nothing. Without a data module there is no user to check, so every
// checked command is refused.
void RunCheckedCommand(TMainFormBase& Form, const TMenuEntry& Entry);
