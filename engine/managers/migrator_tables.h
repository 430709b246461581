#pragma once

// The rows of the Configuration tables "MigratorParams", "MigratorTables",
// "MigratorViews", "MigratorFunctions" and "MigratorProcedures": what the
// module of the migrator a SET MIGRATOR statement named reports. No
// migrator set means no rows. The module is opened for the fill and closed
// again (unless it was open already); parameter values the migrator holds
// are handed to it first, so the table shows what a migration would use.

#include <string>

class TVODLocalSessionManager;
class TVODTableManager;

enum class TVODMigratorList { Tables, Views, Functions, Procedures };

void LoadMigratorParamsTable(TVODLocalSessionManager& Session, TVODTableManager& Target);
void LoadMigratorNamesTable(TVODLocalSessionManager& Session, TVODMigratorList List, TVODTableManager& Target);
