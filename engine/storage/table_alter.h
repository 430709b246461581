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
bool AlterIndexes(TVODTableManager& Manager, TVODTableManager& NewTableManager);
bool AlterConstraints(TVODTableManager& Manager, TVODTableManager& NewTableManager);
// Identity columns marked for a restart continue from their seed.
bool AlterIdentityColumns(TVODTableManager& Manager, TVODBaseTable& NewTable);
// The published updates and LastTimeStamp carried into the new files.
bool AlterPublishedUpdates(TVODTableManager& Manager, TVODTableManager& NewTableManager);
// Stores a new structure check sum that every file header takes.
void SetTableCheckSum(TVODTableManager& Manager, uint32_t NewCheckSum);

bool BuildIndexFromRows(TVODTableManager& NewTableManager, TVODRowsetManager& Rows, TVODIndex& Index);
bool BuildConstraintIndex(TVODTableManager& NewTableManager, TVODRowsetManager& Rows, TVODConstraint& Constraint);
