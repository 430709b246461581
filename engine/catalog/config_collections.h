#pragma once

#include <memory>

#include "engine/catalog/databases.h"
#include "engine/catalog/jobs.h"
#include "engine/catalog/migrators.h"
#include "engine/catalog/modules.h"
#include "engine/catalog/stores.h"
#include "engine/catalog/text_filters.h"

class TVODConfig;

// The configuration collections of modules, text filters, word
// generators, migrators, databases, jobs and stores, and the built-in
// objects among them. The root creates the collections when it is made
// and calls the two creation steps at their place among its own built-in
// objects: the default word generator first, the two databases last.

// The "Default" word generator: a system object without a module, never
// stored and without a CREATE text.
TVODWordGenerator* CreateDefaultWordGenerator(TVODConfig& Config);
// The "Configuration" database (read-only, Select for Public) and the
// "__Cursor__Cache" database (every database privilege for Public), both
// system objects owned by System with their files private to a session.
void CreateBuiltInDatabases(TVODConfig& Config);

// Typed access to the root's collections; null while the root lacks them.
TVODModules* ConfigModules(TVODConfig& Config);
TVODTextFilters* ConfigTextFilters(TVODConfig& Config);
TVODWordGenerators* ConfigWordGenerators(TVODConfig& Config);
TVODMigrators* ConfigMigrators(TVODConfig& Config);
TVODDatabaseContainers* ConfigDatabases(TVODConfig& Config);
TVODJobs* ConfigJobs(TVODConfig& Config);
TVODStores* ConfigStores(TVODConfig& Config);

// The built-in objects by name; null when absent.
TVODWordGenerator* DefaultWordGenerator(TVODConfig& Config);
TVODDatabaseContainer* ConfigDatabase(TVODConfig& Config);
TVODDatabaseContainer* CacheDatabase(TVODConfig& Config);

// The session manager's close: every text filter's and word generator's
// handle, then every module library.
void CloseConfigModules(TVODConfig& Config);
