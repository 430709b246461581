#pragma once

// Runs F when the scope ends, however it ends: for a state a walk sets
// and must put back even when evaluation throws.
template <typename Fn>
struct TFinallyRun {
  Fn F;
  ~TFinallyRun() { F(); }
};
template <typename Fn>
TFinallyRun(Fn) -> TFinallyRun<Fn>;
