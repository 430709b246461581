/*
 * Verifies, repairs and optimizes one table of an open database. All three go through Maintain,
 * which makes the common checks and runs the work under a catalog read. Verify and repair share
 * CheckTable and work on the table's own files. Optimize writes an ordered copy under a temporary
 * name, then swaps the files: the old ones are set aside, the copy is renamed, and the old ones
 * are dropped last. Progress goes to the session as status messages, and a failure is reported
 * there before the exception travels on.
 */
#include "engine/managers/table_maintenance.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <random>

#include "engine/catalog/catalog.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/managers/admin_support.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"
#include "engine/managers/run_finally.h"
#include "engine/storage/journal.h"
#include "engine/storage/table_manager.h"
#include "engine/storage/table_verify.h"

namespace {

struct TFamily {
  const char16_t* Verb;
  const char16_t* Noun;
  const char16_t* Participle;
};

constexpr TFamily kVerify{u"Verifying", u"verify", u"verified"};
constexpr TFamily kOptimize{u"Optimizing", u"optimization", u"optimized"};

// Step 0 announces the start and 1 the success; other values, 2 in this code, say that the
// operation did not complete. TFamily supplies the word form that each sentence needs.
void Status(TVODLocalSessionManager& Session, const TFamily& Family, int32_t Step, TVODBaseTable& Table) {
  if (Step == 0)
    Session.StatusMessage(FormatEngineText(u"%s the %s %s...", {Family.Verb, Table.GetTypeName(), Table.Name()}), false);
  else if (Step == 1)
    Session.StatusMessage(
        FormatEngineText(u"The %s %s was %s successfully", {Table.GetTypeName(), Table.Name(), Family.Participle}),
        false);
  else
    Session.StatusMessage(
        FormatEngineText(u"The %s of the %s %s did not complete", {Family.Noun, Table.GetTypeName(), Table.Name()}),
        false);
}

// The checks every maintenance operation makes, then Work on the table
// under a catalog read held to the end.
void Maintain(TVODLocalDatabaseManager& Database, const char16_t* Operation, const std::u16string& TableName,
              const std::function<void(TVODBaseTable&)>& Work) {
  TVODLocalSessionManager& Session = *Database.SessionManager();
  const std::u16string Text = FormatEngineText(Operation, {TableName});
  // These checks come before the catalog is read and so can only quote the name as the caller gave
  // it. The privilege check below uses the name found in the catalog.
  Database.CheckOpen(Text);
  Database.CheckNotReadOnly(Text);
  Database.CheckNoTransaction(Text);
  WithCatalogRead(Database, [&] {
    TVODCatalog& Catalog = *Database.Catalog();
    TVODBaseTable* Table = Catalog.FindTable(*Catalog.DefaultSchema(), TableName, Session.CurrentUser(), true, false);
    Session.CheckConfigPrivilege(*Database.Database(), kPrivilegeMaintain, FormatEngineText(Operation, {Table->Name()}));
    if (!Session.IsSystemUser()) Table->CheckSystemObject();
    Work(*Table);
  });
}

// The result says whether errors were found, not whether the run finished; that is told by the
// status message. Repair opens the table exclusively. Verify opens it shared and adds a read lock
// for the length of the check.
bool CheckTable(TVODLocalDatabaseManager& Database, const std::u16string& TableName, bool StructureOnly, bool Repair,
                TVODRepairRows* Rows) {
  TVODLocalSessionManager& Session = *Database.SessionManager();
  bool FoundErrors = false;
  Maintain(Database, Repair ? u"REPAIR TABLE %s" : u"VERIFY TABLE %s", TableName, [&](TVODBaseTable& Table) {
    // The repair mark is set before the table is opened and taken back after it is closed, also
    // when the open itself fails.
    if (Repair) Table.StartRepair();
    RunFinally(
        [&] {
          auto& Manager = static_cast<TVODTableManager&>(*Database.TableManagers().Open(Table, Repair ? ltExclusive : ltShared));
          RunFinally(
              [&] {
                Status(Session, kVerify, 0, Table);
                bool Completed = false;
                try {
                  if (!Repair) Manager.LockObject(ltRead);
                  // A table this session keeps open holds the headers it last
                  // read; another session may have written since, and its
                  // files would be checked against counts that are gone.
                  Manager.BeginBatchRead();
                  RunFinally([&] { Completed = ::VerifyTable(Manager, FoundErrors, Repair, StructureOnly, Rows); },
                             [&] {
                               if (!Repair) Manager.UnlockObject(ltRead);
                             });
                } catch (...) {
                  Status(Session, kVerify, 2, Table);
                  throw;
                }
                // The check can also stop without an exception, in which case Completed is still
                // false and the message says so.
                Status(Session, kVerify, Completed ? 1 : 2, Table);
              },
              [&] { Manager.Close(false, true, true); });
        },
        [&] {
          if (Repair) Table.EndRepair();
        });
  });
  return FoundErrors;
}

// The copy lies beside its table in the database's folder, which others
// may write to: its name carries random bits, so nobody can plant a file
// or link under it beforehand (its files are created exclusively anyway).
std::u16string MaintenanceName(TVODLocalDatabaseManager& Database) {
  static std::atomic<uint32_t> Counter{0};
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::random_device Random;
  // Two 32-bit draws fill the 64 bits, which the loop turns into 16 hex digits, lowest first: bits
  // ending in 3A give "A", then "3". The process id and the counter keep names apart between
  // processes and between calls.
  uint64_t Bits = (static_cast<uint64_t>(Random()) << 32) ^ Random();
  std::u16string Tail;
  for (int i = 0; i < 16; ++i, Bits >>= 4) Tail += kHex[Bits & 15];
  return u"__Maint" + Int64ToText(::getpid()) + u"_" + Int64ToText(Counter.fetch_add(1) + 1) + u"_" + Tail +
         Database.DatabaseName();
}

}  // namespace

bool VerifyTable(TVODLocalDatabaseManager& Database, const std::u16string& TableName, bool StructureOnly) {
  return CheckTable(Database, TableName, StructureOnly, false, nullptr);
}

bool RepairTable(TVODLocalDatabaseManager& Database, const std::u16string& TableName, bool StructureOnly,
                 TVODRepairRows* Rows) {
  return CheckTable(Database, TableName, StructureOnly, true, Rows);
}

bool OptimizeTable(TVODLocalDatabaseManager& Database, const std::u16string& TableName,
                   const std::u16string& IndexName) {
  TVODLocalSessionManager& Session = *Database.SessionManager();
  bool Completed = false;
  Maintain(Database, u"OPTIMIZE TABLE %s", TableName, [&](TVODBaseTable& Table) {
    TVODIndex* Order = nullptr;
    if (!IndexName.empty()) {
      Order = static_cast<TVODIndex*>(Table.Indexes().FindByName(IndexName, true));
    } else {
      // The loop ends at the first index of type 1, the primary key, because Order is then no
      // longer null.
      for (int32_t i = 0; i < Table.Indexes().Count() && Order == nullptr; ++i) {
        auto* Index = static_cast<TVODIndex*>(Table.Indexes().Objects(i));
        if (Index->IndexType() == 1) Order = Index;
      }
      // No primary key to order by: the index list's own not-found error.
      if (Order == nullptr) Table.Indexes().FindByName(u"PRIMARY KEY", true);
    }
    // The maintenance copy: the table's definition under a name of its own,
    // outside the catalog, opened without a lock (nobody else knows it).
    std::unique_ptr<TVODConfigObject> Member =
        Database.Catalog()->DefaultSchema()->Tables().GetNewObject(Session.CurrentUser());
    // Ownership moves from the general object pointer to one of the table type, whose members are
    // needed below. The managers made for the copy refer to this object, so it must outlive them.
    std::unique_ptr<TVODBaseTable> Copy(static_cast<TVODBaseTable*>(Member.release()));
    Copy->Assign(Table, true);
    // Its files are real files beside the table's: they become the table's.
    Copy->SetTemporary(false);
    Copy->SetMaintenance(true);
    Copy->SetTemporaryMaintenance(Table.TemporaryForSession());
    Copy->SetName(MaintenanceName(Database));
    Copy->AssignCheckSum(Table.CheckSum());
    // The mark stays on through the swap, which runs after the exclusive open below has been
    // closed, and is taken off on every way out.
    Table.SetMaintaining(true);
    RunFinally(
        [&] {
          auto& Manager = static_cast<TVODTableManager&>(*Database.TableManagers().Open(Table, ltExclusive));
          bool CopyMade = false;
          RunFinally(
              [&] {
                TVODTableManager CopyManager(Database, *Copy);
                Status(Session, kOptimize, 0, Table);
                try {
                  CopyManager.Open(false);
                  RunFinally(
                      [&] {
                        CopyMade = true;
                        Completed = ::OptimizeTable(Manager, CopyManager, *Order);
                        // The copy is written out only when it is complete; an unfinished one is
                        // never swapped in.
                        if (Completed) CopyManager.Write(true);
                      },
                      [&] { CopyManager.Close(true, false, false); });
                } catch (...) {
                  Status(Session, kOptimize, 2, Table);
                  throw;
                }
              },
              [&] { Manager.Close(false, true, true); });
          // Files kept open would still be the old ones after the swap.
          Database.TableManagers().Remove(Table);
          const auto DropCopy = [&] {
            if (CopyMade) TVODTableManager(Database, *Copy).Drop();
          };
          // Optimizing stopped without an exception. The table's own files have not been moved
          // yet, so dropping the copy is enough, and the caller gets false.
          if (!Completed) {
            DropCopy();
            Status(Session, kOptimize, 2, Table);
            return;
          }
          // The swap: the table's files aside, the copy's in their place.
          TVODTableManager Old(Database, Table);
          // The old files must be moved aside first, since the copy takes over their name. If
          // either step fails, the old files are put back and then the copy is dropped.
          try {
            Old.CreateBackupCopy(true, TVODTableFileChoice{});
            TVODTableManager(Database, *Copy).Rename(Table.Name(), TVODTableFileChoice{});
          } catch (...) {
            try {
              Old.RestoreBackupCopy(true, TVODTableFileChoice{});
              DropCopy();
            } catch (const std::exception& Error) {
              // A failure while undoing the swap is only logged, so that the rethrow below still
              // passes on the error that caused it.
              Session.LogException(Error, 0);
            }
            Status(Session, kOptimize, 2, Table);
            throw;
          }
          // The old files are given up only after the rename has succeeded; until then they are
          // what the recovery above puts back.
          Old.DropBackupCopy();
          Status(Session, kOptimize, 1, Table);
        },
        [&] { Table.SetMaintaining(false); });
  });
  return Completed;
}
