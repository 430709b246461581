#pragma once

// Making several files durable at once. A commit has to wait for every file
// it wrote to reach the disk; one sync after another makes it wait for each
// in turn, while syncs in flight together share the device's flushes and
// the file system's log commits.

#include <vector>

class TVODFileStream;

// FlushData on every stream, several at a time; returns once all are done.
// The first failure is raised again after the others have finished, so a
// caller never goes on while a sync is still running. A null entry is
// skipped. Nothing here may hold a stream's section that a sync needs.
void FlushDataTogether(const std::vector<TVODFileStream*>& Streams);
