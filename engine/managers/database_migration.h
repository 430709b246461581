#pragma once

// MIGRATE DATABASE and COMPARE DATABASE of a local database.
//
// A migration runs the statements a migrator's module hands out (in the
// order TVODMigration keeps), each prepared and executed on the database
// as a statement of its own: what ran before a failure or a stop stays. A
// stop through the progress callback during the rows creates nothing
// after it and reports the failure status.
//
// A comparison builds the SQL that turns this database's default schema
// into the target's, shown by the information table "SchemaDifference".

#include <functional>
#include <string>

class TVODLocalDatabaseManager;
class TVODParamValues;

struct TVODMigrateOptions {
  std::u16string MigratorName;
  // Gives the module's parameters the statement's values, by name.
  std::function<void(TVODParamValues& Params)> AssignParams;
  bool MigrateData = false;
};

// False when stopped.
bool MigrateDatabase(TVODLocalDatabaseManager& Database, const TVODMigrateOptions& Options);
// Always true unless it raises.
bool CompareDatabase(TVODLocalDatabaseManager& Database, TVODLocalDatabaseManager& Target,
                     const std::u16string& StatementTerminator);
