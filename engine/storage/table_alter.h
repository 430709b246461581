#pragma once

// ALTER TABLE's storage steps. Each reads the existing table's files
// (Manager) and fills the files of a manager of the new definition over new
// files (NewTableManager), which the database manager puts in place only
// when every step returned True; a False result (the progress callback
// asked to stop) or an error leaves the old files as they were.
//
// A value that cannot be converted to its new column's type becomes NULL
// with one log line per value and the row goes on; any other failure of a
// row logs the row by its primary-key text and ends the step with the
// error.

#include <cstdint>
#include <set>

class TVODBaseTable;
class TVODConstraint;
class TVODIndex;
class TVODRowsetManager;
class TVODTableManager;

// The full rebuild: the live rows through the new table's insert, keeping
// their row IDs.
bool AlterTable(TVODTableManager& Manager, TVODTableManager& NewTableManager);
// The slot-by-slot copy: slot numbers stay, deleted slots included (with
// the free chain, so they are reused afterwards).
bool AlterRows(TVODTableManager& Manager, TVODTableManager& NewTableManager);
// New or altered check constraints over the rows left in place.
bool AlterCheckConstraints(TVODTableManager& Manager, TVODBaseTable& NewTable);
// Short of a full index rebuild, the old index file is copied into the new
// one and the indexes the alteration leaves alone keep their trees; the
// others are built from the rows (key constraints added or altered by
// AlterConstraints, with their checks).
bool AlterIndexes(TVODTableManager& Manager, TVODTableManager& NewTableManager);
bool AlterConstraints(TVODTableManager& Manager, TVODTableManager& NewTableManager);
// Identity columns marked for a restart continue from their seed.
bool AlterIdentityColumns(TVODTableManager& Manager, TVODBaseTable& NewTable);
// The published updates and LastTimeStamp carried into the new files.
bool AlterPublishedUpdates(TVODTableManager& Manager, TVODTableManager& NewTableManager);
// Stores a new structure check sum that every file header takes.
void SetTableCheckSum(TVODTableManager& Manager, uint32_t NewCheckSum);

// Copies the old index file page for page into the new, still empty one;
// of the new table's indexes, those in Kept take over their old trees (by
// index ID) and every other old tree goes to the free list. Kept is
// emptied when nothing could be copied (another page size, a file already
// written), leaving every index to be built. False when the progress
// callback asked to stop.
bool CopyIndexFile(TVODTableManager& Manager, TVODTableManager& NewTableManager, std::set<TVODIndex*>& Kept);
bool BuildIndexFromRows(TVODTableManager& NewTableManager, TVODRowsetManager& Rows, TVODIndex& Index);
bool BuildConstraintIndex(TVODTableManager& NewTableManager, TVODRowsetManager& Rows, TVODConstraint& Constraint);
