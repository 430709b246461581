#pragma once

// VERIFY TABLE, REPAIR TABLE and OPTIMIZE TABLE on an open base table.
//
// Verify never raises for what it finds: each finding is one line in the
// session log ("Fixed" under repair, else "Not Fixed") and sets
// FoundErrors. The structural pass checks each file; the logical pass reads
// every slot (string sizes from the slot bytes, BLOB chains, constraints,
// index keys); the repair pass rebuilds the indexes found wanting and
// verifies the row file again after rows were deleted. A false result means
// the progress callback asked to stop.
//
// Of rows sharing a primary or unique key, the first in slot order is kept
// and the later ones are deleted (each row finds the other's entry in the
// index, so the plain check would condemn both).
//
// Optimize copies the rows in the order of one index into an empty manager
// of the same table over new files, keeping row IDs and the header
// counters; this table's files are only read.
//
// Threads: the session's own; a verify holds the table shared under a read
// lock, a repair holds it exclusively.

#include <cstdint>
#include <string>

class TVODColumn;
class TVODIndex;
class TVODTableManager;

// What a repair kept of a table's rows: the live rows its row file's
// header counted before the repair, and the live rows it holds after.
// Rows a repair cannot keep (slots cut off with the file, rows deleted for
// a constraint or as duplicates) are lost to all but a backup.
struct TVODRepairRows {
  int64_t Before = 0;
  int64_t After = 0;
  int64_t Lost() const { return Before > After ? Before - After : 0; }
};

// Under repair, Rows (when given) receives the counts, and a repair that
// lost rows says how many in the session log.
bool VerifyTable(TVODTableManager& Manager, bool& FoundErrors, bool RepairErrors, bool StructureOnly,
                 TVODRepairRows* Rows = nullptr);
bool VerifyTableFiles(TVODTableManager& Manager, bool& FoundErrors, bool RepairErrors);
void LogVerifyError(TVODTableManager& Manager, const std::u16string& Detail, TVODColumn* Column, bool Repaired);
bool OptimizeTable(TVODTableManager& Manager, TVODTableManager& NewTableManager, TVODIndex& IndexToUse);

// The new manager takes the header counters of the old one's files.
void AssignFileHeaders(TVODTableManager& NewTableManager, TVODTableManager& OldTableManager);
// Current local time as SQL timestamp text, for the start and end lines.
std::u16string VerifyTimeText();
