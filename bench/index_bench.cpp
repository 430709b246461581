// B-tree index speed: 100,000 keys inserted in random order into an index
// file and committed as one write group, then 100,000 point lookups by
// Search; a unique INTEGER index and a plain VARCHAR(20) index. The same
// keys go into an indexed SQLite table on disk in one transaction and are
// looked up by a prepared SELECT, in the same run; the ratios (our time /
// SQLite's) are printed at the end.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog/indexes.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_navigator.h"
#include "engine/storage/journal.h"
#include "engine/storage/storage_test_util.h"
#include "platform/rtl/text.h"

namespace {

// Compares two B-tree implementations on identical data: the engine's index file and a SQLite
// table. Both key sets are generated once with fixed seeds and kept in static vectors, so both
// sides insert the same keys in the same order. A single shared fixture supplies the table and its
// two index definitions, and new index files are opened against it for each fill. Lookups first
// fill an index outside the timed loop, then probe it in a second shuffled order. The reporter
// gathers one time per benchmark function and pairs them by name once all have run.
constexpr int32_t kKeys = 100000;

// The keys are 1, 4, 7 up to 299998, so they are distinct, as the unique index requires. The fixed
// seed gives the same shuffle on each run.
std::vector<int32_t> IntegerKeys() {
  std::vector<int32_t> Keys(kKeys);
  for (int32_t i = 0; i < kKeys; ++i) Keys[static_cast<size_t>(i)] = i * 3 + 1;
  std::shuffle(Keys.begin(), Keys.end(), std::mt19937(7));
  return Keys;
}

// Lengths run from 8 to 20 (8 plus a remainder of 0 to 12), so the longest key just fits the
// VARCHAR(20) column. Nothing here rules out duplicates, which the plain index must accept.
std::vector<std::u16string> TextKeys() {
  std::mt19937 Random(11);
  std::vector<std::u16string> Keys(kKeys);
  for (auto& Key : Keys) {
    const size_t Length = 8 + Random() % 13;
    for (size_t i = 0; i < Length; ++i) Key.push_back(static_cast<char16_t>(u'a' + Random() % 26));
  }
  return Keys;
}

// Built on the first call and kept until the program ends, so callers may hold the reference.
const std::vector<int32_t>& Integers() {
  static const std::vector<int32_t> Keys = IntegerKeys();
  return Keys;
}

const std::vector<std::u16string>& Texts() {
  static const std::vector<std::u16string> Keys = TextKeys();
  return Keys;
}

// The stock table of the storage tests with a unique index on its INTEGER
// column and a plain one on its VARCHAR(20) column, files in a private
// temporary folder.
class TBenchTable : public storage_test::StorageFixture {
 public:
  // The third argument of AddIndex is what separates the two: 1 for the unique index, 0 for the
  // plain one. The list is then read back from the table in its own order, because a navigator is
  // opened by an index's position in it.
  TBenchTable() {
    auto* Qty = static_cast<TVODColumn*>(Table->Columns().FindByName(u"Qty", true));
    auto* Name = static_cast<TVODColumn*>(Table->Columns().FindByName(u"Name", true));
    Unique = AddIndex(*Table, u"ByQty", 1, {Qty});
    Plain = AddIndex(*Table, u"ByName", 0, {Name});
    for (int32_t i = 0; i < Table->Indexes().Count(); ++i)
      Indexes.push_back(static_cast<TVODIndex*>(Table->Indexes().Objects(i)));
  }
  // An empty body lets the test fixture be created as an ordinary object, outside a test.
  void TestBody() override {}

  using storage_test::StorageFixture::Files;
  using storage_test::StorageFixture::Table;
  using storage_test::StorageFixture::Tmp;

  // For an index that is not in the list this gives the list's size, one past the last valid
  // number, so pass only Unique or Plain.
  int32_t NumberOf(TVODIndex* Index) const {
    return static_cast<int32_t>(std::find(Indexes.begin(), Indexes.end(), Index) - Indexes.begin());
  }
  std::string SqlitePath(const char* Name) const { return (Tmp.path() / Name).string(); }

  TVODIndex* Unique = nullptr;
  TVODIndex* Plain = nullptr;
  std::vector<TVODIndex*> Indexes;
};

TBenchTable& Bench() {
  static TBenchTable Table;
  // The keys are made before anything is timed.
  (void)Integers();
  (void)Texts();
  return Table;
}

// One opened index file with its manager, in a folder of its own.
struct TIndexFiles {
  // The order matters: the owner is told of the file before it is created, and the file is open
  // before the manager is built on it and writes the header.
  explicit TIndexFiles(const std::u16string& Folder) : Owner(*Bench().Table, Bench().Files, Folder), File(Owner) {
    Owner.Files = {&File};
    TVODIndexManagerOptions Options;
    Options.CharacterSet = csUnicode;
    Options.TableName = u"Stock";
    Options.MaxIndexBufferSize = Bench().Table->MaxIndexBufferSize();
    File.CreateAndOpen();
    Manager = std::make_unique<TVODIndexManager>(File, Bench().Indexes, Options);
    Manager->InitializeHeader();
  }
  void Commit() {
    TVODWriteGroup Group(nullptr, true);
    Group.Add(File);
    Group.Commit();
  }
  // Declaration order is part of the design: File is constructed from Owner, and Manager refers to
  // File. Destruction runs in reverse, so the manager goes first.
  storage_test::TestOwner Owner;
  TVODIndexFile File;
  std::unique_ptr<TVODIndexManager> Manager;
};

// The counter gives run1, run2 and so on, so each set of index files starts in a folder that no
// earlier run has filled.
std::u16string NewFolder() {
  static int32_t Count = 0;
  const std::filesystem::path Path = Bench().Tmp.path() / ("run" + std::to_string(++Count));
  std::filesystem::create_directories(Path);
  return storage_test::U(Path);
}

// Set puts the key numbered i into the index's single column value, and one Values object is
// reused for all inserts. Row IDs start at 1, so key 0 belongs to row 1. The commit is inside this
// function, so the insert benchmarks time it too.
template <class SetKey>
void FillIndex(TIndexFiles& Files, TVODIndex* Index, SetKey&& Set) {
  TVODIndexNavigator Nav(*Files.Manager, Bench().NumberOf(Index));
  TVODContainedIndexKeyValues Values(csUnicode, Index);
  for (int32_t i = 0; i < kKeys; ++i) {
    Set(*Values.Items(0), i);
    Values.SetRowID(i + 1);
    Nav.Insert(Values, i + 1);
  }
  Files.Commit();
}

void SetInteger(TVODValue& Value, int32_t i) { Value.SetAsInteger(Integers()[static_cast<size_t>(i)]); }
void SetText(TVODValue& Value, int32_t i) { Value.SetAsString(Texts()[static_cast<size_t>(i)]); }

void BM_InsertUniqueInteger(benchmark::State& State) {
  for (auto _ : State) {
    // Creating the folder and the empty index file is kept out of the measured time.
    State.PauseTiming();
    TIndexFiles Files(NewFolder());
    State.ResumeTiming();
    FillIndex(Files, Bench().Unique, SetInteger);
  }
  State.SetItemsProcessed(State.iterations() * kKeys);
}

void BM_InsertVarchar(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    TIndexFiles Files(NewFolder());
    State.ResumeTiming();
    FillIndex(Files, Bench().Plain, SetText);
  }
  State.SetItemsProcessed(State.iterations() * kKeys);
}

template <class SetKey>
void Lookups(benchmark::State& State, TVODIndex* Index, SetKey&& Set) {
  TIndexFiles Files(NewFolder());
  FillIndex(Files, Index, Set);
  TVODIndexNavigator Nav(*Files.Manager, Bench().NumberOf(Index));
  TVODContainedIndexKeyValues Values(csUnicode, Index);
  std::vector<int32_t> Order(kKeys);
  for (int32_t i = 0; i < kKeys; ++i) Order[static_cast<size_t>(i)] = i;
  // Seed 3 gives a probe order different from the insertion order, and SqliteLookup uses the same
  // seed, so both sides probe in the same sequence.
  std::shuffle(Order.begin(), Order.end(), std::mt19937(3));
  int64_t Found = 0;
  bool Changes = false;
  for (auto _ : State) {
    for (int32_t i : Order) {
      Set(*Values.Items(0), i);
      if (Nav.Search(Values, 0, false, Changes) == 0) ++Found;
    }
  }
  State.SetItemsProcessed(State.iterations() * kKeys);
  // Found accumulates over all iterations: with 3 of them it must reach 300,000.
  if (Found != State.iterations() * kKeys) State.SkipWithError("a key was not found");
}

void BM_LookupUniqueInteger(benchmark::State& State) { Lookups(State, Bench().Unique, SetInteger); }
void BM_LookupVarchar(benchmark::State& State) { Lookups(State, Bench().Plain, SetText); }

// ---------------------------------------------------------------------------
// SQLite, the same keys.

sqlite3* OpenSqlite(const std::string& Path, bool Text) {
  // The library may call a benchmark function several times while choosing its iteration count,
  // and file names then repeat. Without the removal, CREATE TABLE would meet the old table and the
  // rows would pile up.
  std::filesystem::remove(Path);
  sqlite3* Db = nullptr;
  sqlite3_open(Path.c_str(), &Db);
  // The index exists before the first row, so SQLite also maintains its tree key by key instead of
  // building it from sorted data.
  sqlite3_exec(Db, Text ? "CREATE TABLE t (k TEXT, r INTEGER); CREATE INDEX tk ON t (k)"
                        : "CREATE TABLE t (k INTEGER, r INTEGER); CREATE UNIQUE INDEX tk ON t (k)",
               nullptr, nullptr, nullptr);
  return Db;
}

void FillSqlite(sqlite3* Db, bool Text) {
  sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* Insert = nullptr;
  sqlite3_prepare_v2(Db, "INSERT INTO t VALUES (?, ?)", -1, &Insert, nullptr);
  for (int32_t i = 0; i < kKeys; ++i) {
    if (Text) {
      const std::u16string& K = Texts()[static_cast<size_t>(i)];
      // The length is in bytes, two per UTF-16 unit, so 20 characters give 40. SQLITE_STATIC makes
      // SQLite use the text in place, which holds because the key vector outlives the statement.
      sqlite3_bind_text16(Insert, 1, K.data(), static_cast<int>(K.size() * 2), SQLITE_STATIC);
    } else {
      sqlite3_bind_int(Insert, 1, Integers()[static_cast<size_t>(i)]);
    }
    sqlite3_bind_int(Insert, 2, i + 1);
    sqlite3_step(Insert);
    sqlite3_reset(Insert);
  }
  sqlite3_finalize(Insert);
  sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
}

void SqliteInsert(benchmark::State& State, bool Text) {
  int32_t Run = 0;
  for (auto _ : State) {
    State.PauseTiming();
    sqlite3* Db = OpenSqlite(Bench().SqlitePath(("insert" + std::to_string(++Run) + ".db").c_str()), Text);
    State.ResumeTiming();
    FillSqlite(Db, Text);
    // Closing the database is left out of the figure; the COMMIT in FillSqlite is inside it.
    State.PauseTiming();
    sqlite3_close(Db);
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * kKeys);
}

void SqliteLookup(benchmark::State& State, bool Text) {
  sqlite3* Db = OpenSqlite(Bench().SqlitePath(Text ? "lookup_text.db" : "lookup_int.db"), Text);
  FillSqlite(Db, Text);
  sqlite3_stmt* Select = nullptr;
  sqlite3_prepare_v2(Db, "SELECT r FROM t WHERE k = ?", -1, &Select, nullptr);
  std::vector<int32_t> Order(kKeys);
  for (int32_t i = 0; i < kKeys; ++i) Order[static_cast<size_t>(i)] = i;
  std::shuffle(Order.begin(), Order.end(), std::mt19937(3));
  int64_t Found = 0;
  for (auto _ : State) {
    // One read transaction around the lookups, so SQLite does not take its
    // file lock and re-read its header for every statement: the figure is
    // the B-tree's, as ours is.
    sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
    for (int32_t i : Order) {
      if (Text) {
        const std::u16string& K = Texts()[static_cast<size_t>(i)];
        sqlite3_bind_text16(Select, 1, K.data(), static_cast<int>(K.size() * 2), SQLITE_STATIC);
      } else {
        sqlite3_bind_int(Select, 1, Integers()[static_cast<size_t>(i)]);
      }
      if (sqlite3_step(Select) == SQLITE_ROW) ++Found;
      // The reset ends the SELECT after its first row, so the next key can be bound. One row is
      // enough, even where a text key occurs twice.
      sqlite3_reset(Select);
    }
    sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(Select);
  sqlite3_close(Db);
  State.SetItemsProcessed(State.iterations() * kKeys);
  if (Found != State.iterations() * kKeys) State.SkipWithError("a key was not found");
}

void BM_SqliteInsertUniqueInteger(benchmark::State& State) { SqliteInsert(State, false); }
void BM_SqliteInsertVarchar(benchmark::State& State) { SqliteInsert(State, true); }
void BM_SqliteLookupUniqueInteger(benchmark::State& State) { SqliteLookup(State, false); }
void BM_SqliteLookupVarchar(benchmark::State& State) { SqliteLookup(State, true); }

// The reporter finds its pairs by these function names: BM_X is matched with BM_SqliteX. A renamed
// function must also be changed in Finalize, or its ratio silently disappears.
BENCHMARK(BM_InsertUniqueInteger)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteInsertUniqueInteger)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertVarchar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteInsertVarchar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupUniqueInteger)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLookupUniqueInteger)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupVarchar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLookupVarchar)->Unit(benchmark::kMillisecond);

// Prints the usual table, then our time over SQLite's for each pair.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Reports) override {
    ConsoleReporter::ReportRuns(Reports);
    // With repetitions the medians speak; otherwise the single run.
    for (const Run& R : Reports) {
      // A run ended by SkipWithError has no usable time, so it is not stored and its pair may go
      // without a ratio.
      if (R.error_occurred) continue;
      const std::string& Name = R.run_name.function_name;
      // A median replaces whatever single runs stored before it, and FMedians stops later single
      // runs from overwriting it. With repetitions of 10, 12 and 11 ms the entry ends as 11.
      // Without a median, the last run stays.
      if (R.run_type == Run::RT_Aggregate) {
        if (R.aggregate_name != "median") continue;
        FMedians.insert(Name);
      } else if (FMedians.count(Name) != 0) {
        continue;
      }
      FTimes[Name] = R.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* Name : {"InsertUniqueInteger", "InsertVarchar", "LookupUniqueInteger", "LookupVarchar"}) {
      const auto Ours = FTimes.find(std::string("BM_") + Name);
      const auto Theirs = FTimes.find(std::string("BM_Sqlite") + Name);
      // A pair is skipped when either side is absent, as when a filter selected only one of them,
      // and a zero divisor is avoided. Times of 150 and 100 ms print 1.50; below 1 the engine is
      // faster.
      if (Ours == FTimes.end() || Theirs == FTimes.end() || Theirs->second <= 0) continue;
      std::printf("%-22s ours / SQLite = %.2f\n", Name, Ours->second / Theirs->second);
    }
  }

 private:
  std::map<std::string, double> FTimes;
  std::set<std::string> FMedians;
};

}  // namespace

// A hand-written main is needed to pass the custom reporter to the library.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  return 0;
}
