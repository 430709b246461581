/*
 * Lists the locks a local session holds and the buffer statistics of its open tables, and resets
 * those statistics. EachDatabase and EachOpenTable decide which databases and tables count, and
 * the public methods pass them the work to do. GetLocks gathers object locks through ObjectLocks
 * and row locks through RowLocks, while GetStatistics makes one entry per file of a table. Apart
 * from ClearStatisticsLocked, nothing here takes the session's lock, so callers must see to that
 * themselves.
 */
#include "engine/managers/session_locks.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/catalog/catalog.h"
#include "engine/catalog/databases.h"
#include "engine/catalog/lockable.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/foundation/handles.h"
#include "engine/managers/local_database_manager.h"
#include "engine/managers/local_session_manager.h"
#include "engine/managers/run_finally.h"
#include "engine/storage/table_file.h"
#include "engine/storage/table_manager.h"

namespace {

// The lists grow in steps of this many entries.
constexpr size_t kListStep = 256;

// Capacity grows from 0 to 256 to 512 and so on, so push_back never has to enlarge the list by its
// own rule.
template <typename T>
void Append(std::vector<T>& List, T Entry) {
  if (List.size() == List.capacity()) List.reserve(List.capacity() + kListStep);
  List.push_back(std::move(Entry));
}

// Only a space starts a new word and only the letters a to z are changed: "ab cd-ef" becomes "Ab
// Cd-ef".
std::u16string CapitalizeWords(const std::u16string& Text) {
  std::u16string Result = Text;
  bool Start = true;
  for (char16_t& C : Result) {
    if (Start && C >= u'a' && C <= u'z') C = static_cast<char16_t>(C - u'a' + u'A');
    Start = C == u' ';
  }
  return Result;
}

// Unlike CapitalizeWords, this leaves later words alone: "ab cd" becomes "Ab cd".
std::u16string CapitalizeFirst(const std::u16string& Text) {
  std::u16string Result = Text;
  if (!Result.empty() && Result[0] >= u'a' && Result[0] <= u'z')
    Result[0] = static_cast<char16_t>(Result[0] - u'a' + u'A');
  return Result;
}

// Each database manager of the session but the one of "Configuration".
template <typename Fn>
void EachDatabase(TVODLocalSessionManager& Session, Fn&& Work) {
  int32_t Handle = 0;
  TVODHandleObject* Object = nullptr;
  while (Session.DatabaseManagers().NextObject(Handle, Object)) {
    auto* Database = dynamic_cast<TVODLocalDatabaseManager*>(Object);
    // A database without a catalog is passed over here, which lets GetLocks use Catalog() without
    // a check of its own. If the configuration manager has not been made, the comparison excludes
    // nothing, since Database is known not to be null by then.
    if (Database == nullptr || Database == Session.ConfigDatabaseManagerIfMade() || Database->Catalog() == nullptr) continue;
    Work(*Database);
  }
}

// Each open table manager of a database whose table is neither temporary
// nor of the Information schema.
template <typename Fn>
void EachOpenTable(TVODLocalDatabaseManager& Database, Fn&& Work) {
  int32_t Handle = 0;
  TVODSchemaObjectManager* Manager = nullptr;
  while (Database.TableManagers().NextManager(Handle, Manager)) {
    auto* Table = dynamic_cast<TVODTableManager*>(Manager);
    // Only opened tables are passed on, so a manager that exists but is closed adds neither row
    // locks nor statistics.
    if (Table == nullptr || !Table->Opened()) continue;
    TVODBaseTable& Definition = Table->Table();
    if (Definition.Temporary() || Definition.TemporaryForSession()) continue;
    // A table without a schema is kept; the null check only guards the name comparison.
    if (Definition.Schema() != nullptr && Definition.Schema()->Name() == u"Information") continue;
    Work(*Table);
  }
}

// Adds one entry for each kind of lock on the object, so an object locked in two ways appears
// twice. A null object, or one that cannot be locked, adds nothing, because the cast then gives
// null.
void ObjectLocks(std::vector<TVODLock>& List, const std::u16string& DatabaseName, TVODConfigObject* Object) {
  auto* Lockable = dynamic_cast<TVODLockableConfigObject*>(Object);
  if (Lockable == nullptr || Lockable->LockState().Empty()) return;
  const std::u16string Type = CapitalizeWords(Object->GetTypeName());
  for (int32_t LockType = ltShared; LockType <= ltTransaction; ++LockType) {
    // Each lt constant is one above its TVODLockState, hence the subtraction. The loop also relies
    // on the constants from ltShared to ltTransaction being consecutive; a new kind of lock has to
    // keep both rules.
    if (!Lockable->LockState().Contains(static_cast<TVODLockState>(LockType - 1))) continue;
    Append(List, TVODLock{DatabaseName, Object->Name(), Type, LockType, 0});
  }
}

void EachObject(TVODConfigObjects& Objects, const std::function<void(TVODConfigObject*)>& Work) {
  for (int32_t i = 0; i < Objects.Count(); ++i) Work(Objects.Objects(i));
}

// Collects the row numbers first and makes the entries afterwards, so that inserted rows can be
// merged in without duplicates.
void RowLocks(std::vector<TVODLock>& List, const std::u16string& DatabaseName, TVODTableManager& Table,
              TVODRowLocks* Locks, const TVODRowRuns* Inserted = nullptr) {
  if (Locks == nullptr) return;
  const std::u16string Type = CapitalizeWords(Table.Table().GetTypeName());
  std::vector<int32_t> Numbers;
  int32_t Number = 0;
  while (Locks->FindNext(Number)) Numbers.push_back(Number);
  // Rows the transaction inserted are its own as much as those it locked.
  if (Inserted != nullptr && !Inserted->Empty()) {
    // A run is a first row number and a count: (7, 2) stands for rows 7 and 8.
    for (const TVODRowRun& Run : Inserted->Runs())
      for (int32_t Each = 0; Each < Run.second; ++Each) Numbers.push_back(Run.first + Each);
    // unique removes only neighbouring duplicates, so the sort must come first. Locked rows 3 and
    // 7 with the run (7, 2) give 3, 7, 7, 8 and end as 3, 7, 8.
    std::sort(Numbers.begin(), Numbers.end());
    Numbers.erase(std::unique(Numbers.begin(), Numbers.end()), Numbers.end());
  }
  for (int32_t Each : Numbers) Append(List, TVODLock{DatabaseName, Table.Table().Name(), Type, kLockEntryRow, Each});
}

// Gives a fraction from 0 to 1 rather than a percentage, and zero when there was no access, which
// also avoids dividing by zero.
Currency HitRatio(int64_t Hits, int64_t Misses) {
  if (Hits + Misses <= 0) return Currency{};
  // Two decimals, halves away from zero; kept in the ten-thousandths form.
  const double Hundredths = std::round(static_cast<double>(Hits) * 100.0 / static_cast<double>(Hits + Misses));
  // With 2 hits and 1 miss, 66.67 rounds to 67, and the raw value 6700 stands for 0.67.
  return Currency::FromRaw(static_cast<int64_t>(Hundredths) * 100);
}

}  // namespace

std::u16string LockEntryTypeName(int32_t LockType) {
  switch (LockType) {
    case ltShared: return u"Shared";
    case ltExclusive: return u"Exclusive";
    case ltRead: return u"Read";
    case ltWrite: return u"Write";
    case ltTransaction: return u"Transaction";
    case kLockEntryRow: return u"Row";
    default: return u"";
  }
}

// Goes over the databases twice, so the object locks of all of them come before the first row
// entry.
std::vector<TVODLock> TVODLocalSessionManager::GetLocks() {
  std::vector<TVODLock> List;
  EachDatabase(*this, [&](TVODLocalDatabaseManager& Database) {
    const std::u16string Name = Database.Database()->Name();
    ObjectLocks(List, Name, Database.Catalog());
    ObjectLocks(List, Name, Database.Database());
    // Without a default schema, only the catalog and the database itself are checked for locks.
    if (TVODSchema* Schema = Database.Catalog()->DefaultSchema()) {
      auto Add = [&](TVODConfigObject* Object) { ObjectLocks(List, Name, Object); };
      EachObject(Schema->Tables(), Add);
      EachObject(Schema->Views(), Add);
      // Temporary tables are covered for object locks only; EachOpenTable leaves them out of the
      // row locks below.
      EachObject(Schema->TemporaryTables(), Add);
      EachObject(Schema->Procedures(), Add);
      EachObject(Schema->Functions(), Add);
    }
  });
  EachDatabase(*this, [&](TVODLocalDatabaseManager& Database) {
    const std::u16string Name = Database.Database()->Name();
    EachOpenTable(Database, [&](TVODTableManager& Table) {
      RowLocks(List, Name, Table, Table.RowLocks());
      // The transaction's row locks and inserted rows are read only while the table itself is
      // marked as locked by a transaction.
      if (Table.Table().LockState().Contains(lsTransactionLocked))
        RowLocks(List, Name, Table, Table.TransactionRowLocks(), &Table.InsertedRows());
    });
  });
  return List;
}

// A table yields one entry per file in its file set, so its name repeats with a different buffer
// manager name.
std::vector<TVODStatistics> TVODLocalSessionManager::GetStatistics() {
  std::vector<TVODStatistics> List;
  EachDatabase(*this, [&](TVODLocalDatabaseManager& Database) {
    EachOpenTable(Database, [&](TVODTableManager& Table) {
      for (TVODTableFileManager* File : Table.FileSet()) {
        TVODStatistics Entry;
        Entry.DatabaseName = Database.Database()->Name();
        Entry.TableName = Table.Table().Name();
        Entry.BufferManagerName = CapitalizeFirst(File->BufferName());
        // Widened before multiplying, so the product is formed in 64 bits: 128 buffers of 4096
        // bytes give 524288.
        Entry.MaxBufferSize = static_cast<int64_t>(File->GetMaxBuffers()) * File->BufferSize();
        Entry.CurrentBufferSize = static_cast<int64_t>(File->BufferCount()) * File->BufferSize();
        Entry.Hits = File->Hits();
        Entry.Misses = File->Misses();
        Entry.HitRatio = HitRatio(Entry.Hits, Entry.Misses);
        Entry.Reads = File->Reads();
        Entry.BytesRead = File->BytesRead();
        Entry.Writes = File->Writes();
        Entry.BytesWritten = File->BytesWritten();
        Append(List, std::move(Entry));
      }
    });
  });
  return List;
}

// Walks the same databases, tables and files as GetStatistics, so the counters reset are those of
// the entries listed there. It takes no lock, so the caller must already hold the session.
void TVODLocalSessionManager::ClearStatistics() {
  EachDatabase(*this, [&](TVODLocalDatabaseManager& Database) {
    EachOpenTable(Database, [&](TVODTableManager& Table) {
      for (TVODTableFileManager* File : Table.FileSet()) File->ClearStatistics();
    });
  });
}

// For a caller that does not hold the session yet: ClearStatistics runs between Lock and Unlock.
void TVODLocalSessionManager::ClearStatisticsLocked() {
  // A bounded wait: the lock word is the one a server's request threads take.
  Lock(100, 10);
  RunFinally([&] { ClearStatistics(); }, [&] { Unlock(); });
}
