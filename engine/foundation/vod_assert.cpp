/*
 * Writes the failure to stderr, flushing explicitly because abort need not flush streams.
 */
#include "engine/foundation/vod_assert.h"

#include <cstdio>
#include <cstdlib>

void VODAssertFailed(const char* Condition, const char* File, int Line) {
  std::fprintf(stderr, "%s:%d: internal check failed: %s\n", File, Line, Condition);
  std::fflush(stderr);
  std::abort();
}
