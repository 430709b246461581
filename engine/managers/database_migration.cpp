/*
 * Runs a migrator module against a database, and builds the schema difference between two
 * databases. For a migration, the module's statements and progress reports come back through two
 * callbacks that share one stop flag. A stop therefore ends as a normal return of false, while a
 * failure sends its status message and is thrown on. A comparison leaves its result in the first
 * database's catalog and needs both catalogs readable at once.
 */
#include "engine/managers/database_migration.h"

#include <memory>

#include "engine/catalog/catalog.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/migrators.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/string_utils.h"
#include "engine/managers/admin_support.h"
#include "engine/managers/base/config_managers.h"
#include "engine/managers/base/handle_managers.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"
#include "engine/managers/run_finally.h"

namespace {

// Step 0 announces the start and 1 the success; any other value reports that the work did not
// complete. The verbs are arguments of the templates, so one template reads "The migrate of the
// database Shop did not complete".
void Status(TVODLocalSessionManager& Session, TVODLocalDatabaseManager& Database, int32_t Step) {
  TVODDatabaseContainer& Entry = *Database.Database();
  if (Step == 0)
    Session.StatusMessage(FormatEngineText(u"%s the %s %s...", {u"Migrating", Entry.GetTypeName(), Entry.Name()}), false);
  else if (Step == 1)
    Session.StatusMessage(
        FormatEngineText(u"The %s %s was %s successfully", {Entry.GetTypeName(), Entry.Name(), u"migrated"}), false);
  else
    Session.StatusMessage(
        FormatEngineText(u"The %s of the %s %s did not complete", {u"migrate", Entry.GetTypeName(), Entry.Name()}),
        false);
}

}  // namespace

bool MigrateDatabase(TVODLocalDatabaseManager& Database, const TVODMigrateOptions& Options) {
  TVODLocalSessionManager& Session = *Database.SessionManager();
  const std::u16string Text = FormatEngineText(u"MIGRATE FROM %s", {Options.MigratorName});
  Database.CheckOpen(Text);
  Database.CheckNotReadOnly(Text);
  Database.CheckNoTransaction(Text);
  Status(Session, Database, 0);
  bool Stopped = false;
  try {
    TVODMigrator* Migrator = nullptr;
    // The lookup lies inside the try, so an unknown migrator name also sends the failure status
    // before its error reaches the caller.
    Session.ConfigManager()->BeginRead();
    RunFinally(
        [&] {
          Migrator = static_cast<TVODMigrator*>(Session.Config()->Migrators()->FindByName(Options.MigratorName, true));
        },
        [&] { Session.ConfigManager()->EndRead(); });
    TVODMigration Migration;
    Migration.AssignParams = Options.AssignParams;
    Migration.ExecuteStatement = [&](const std::u16string& Statement) {
      // After a stop nothing more is created, whatever the module offers.
      if (Stopped) return;
      // The prepared statement is freed as soon as it has run. An error from it leaves through
      // Migrate, so EndProgress still runs before the failure status is sent.
      std::unique_ptr<TVODStatementManager> Prepared(Database.PrepareStatement(Statement));
      Prepared->Execute();
    };
    Migration.Progress = [&](const std::u16string&, int32_t RowNumber, int32_t RowsToInsert) {
      // The product is taken in 64 bits because row 30,000,000 times 100 no longer fits in 32. Row
      // 50 of 200 gives 25, and a table with no rows to insert counts as 100.
      const int32_t Percent = RowsToInsert > 0 ? static_cast<int32_t>(int64_t{RowNumber} * 100 / RowsToInsert) : 100;
      if (!Session.CheckProgressInterval(Percent)) Stopped = true;
      return !Stopped;
    };
    Session.StartProgress();
    RunFinally([&] { Migration.Migrate(*Migrator, Options.MigrateData); }, [&] { Session.EndProgress(); });
  } catch (...) {
    Status(Session, Database, 2);
    throw;
  }
  Status(Session, Database, Stopped ? 2 : 1);
  return !Stopped;
}

bool CompareDatabase(TVODLocalDatabaseManager& Database, TVODLocalDatabaseManager& Target,
                     const std::u16string& StatementTerminator) {
  // The closes are nested, so the target closes before this database, and each closes even when
  // the comparison raises. Both arguments may be the same manager, which is then opened and closed
  // twice.
  Database.Open(ltShared);
  RunFinally(
      [&] {
        Target.Open(ltShared);
        RunFinally(
            [&] {
              WithCatalogRead(Database, [&] {
                WithCatalogRead(Target, [&] {
                  TVODSchema& Source = *Database.Catalog()->DefaultSchema();
                  TVODSchema& Wanted = *Target.Catalog()->DefaultSchema();
                  Source.SchemaObjects().Clear();
                  Source.SchemaObjects().Build();
                  Wanted.SchemaObjects().Clear();
                  Wanted.SchemaObjects().Build();
                  Source.SchemaDifference().Clear();
                  // Works on the two object lists just rebuilt, so both must be complete before
                  // this call.
                  Source.SchemaDifference().Build(Source.SchemaObjects(), Wanted.SchemaObjects(), StatementTerminator);
                });
              });
              // The information tables show the new difference on their next read.
              Database.CatalogChanged();
            },
            [&] { Target.Close(false); });
      },
      [&] { Database.Close(false); });
  return true;
}
