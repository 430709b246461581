#pragma once

// VERIFY TABLE, REPAIR TABLE and OPTIMIZE TABLE on one base table of a
// local database: the guard checks, the locks and status messages around
// the table manager's own checks and copy (table_verify.h).
//
// OPTIMIZE copies the rows, in the order of one index, into a maintenance
// copy of the table over files of its own; only a complete copy takes the
// table's place (the old files set aside first and put back if the swap
// fails). A stopped or failed copy is deleted and the table's files are
// left untouched.
//
// Errors: 402, 403, 404 from the database's checks, 503, the catalog's
// not-found errors, 200 for system tables, lock errors (300) of the opens.

#include <string>

#include "engine/storage/table_verify.h"

class TVODLocalDatabaseManager;

// True when errors were found.
bool VerifyTable(TVODLocalDatabaseManager& Database, const std::u16string& TableName, bool StructureOnly);
// Rows (when given) receives the rows the table counted before the repair
// and those it holds after; a repair that ran to its end and lost rows
// also says how many in the session log.
bool RepairTable(TVODLocalDatabaseManager& Database, const std::u16string& TableName, bool StructureOnly,
                 TVODRepairRows* Rows = nullptr);
// An empty IndexName orders by the primary key. False when stopped.
bool OptimizeTable(TVODLocalDatabaseManager& Database, const std::u16string& TableName,
                   const std::u16string& IndexName);
