#pragma once

// Internal invariants: conditions that only a fault in the engine itself
// can break. A failed check stops the process at once with the place and the
// condition, before the broken state reaches a file. Conditions that come
// from disk or from a peer are not invariants: raise the corruption error
// for those instead.
//
// Checked in builds without NDEBUG; release builds compile the condition
// but do not evaluate it.

[[noreturn]] void VODAssertFailed(const char* Condition, const char* File, int Line);

#ifdef NDEBUG
#define VOD_ASSERT(Condition) ((void)sizeof(!(Condition)))
#else
#define VOD_ASSERT(Condition) ((Condition) ? (void)0 : VODAssertFailed(#Condition, __FILE__, __LINE__))
#endif
