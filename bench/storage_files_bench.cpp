// The row file's two basic costs: appending a million rows (INTEGER,
// DECIMAL, VARCHAR(20)) in one flushed, journaled write group, and a full
// scan of them through the row navigator summing the DECIMAL column. The
// same work runs on SQLite in the same run (one transaction of inserts into
// a file database, then SELECT SUM), and the ratios ours / SQLite's are
// printed at the end.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "engine/catalog/catalog.h"
#include "engine/catalog/schemas.h"
#include "engine/catalog/tables.h"
#include "engine/catalog/vod_config.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/os_file.h"
#include "engine/storage/journal.h"
#include "engine/storage/rowset.h"
#include "platform/rtl/text.h"

namespace {

// Fills a fresh folder per database, checks the result, and times each engine with Google
// Benchmark. TBenchTable builds the table definition in memory and answers the row files'
// questions about digests, paths and the current journal. AppendRows and ScanSum do the engine's
// share of the work; SqliteAppend and an SQL query do the other. A failed row count or sum marks
// the run as an error, TRatioReporter leaves such runs out, and main prints a ratio only when both
// sides left a time.
constexpr int32_t kRows = 1000000;

// The expected sum of the DECIMAL column, in ten-thousandths.
int64_t ExpectedSum() {
  // i % 1000 runs through 0 to 999 exactly 1,000 times in a million rows, and each cycle adds
  // 499,500. The total is 499,500,000, or 4,995,000,000,000 in ten-thousandths, which needs 64
  // bits.
  int64_t Sum = 0;
  for (int32_t i = 1; i <= kRows; ++i) Sum += static_cast<int64_t>(i % 1000) * 10000;
  return Sum;
}

class TFolder {
 public:
  TFolder() {
    // mkdtemp writes the generated name over the X characters, so the pattern must be a writable
    // array and not a pointer to a literal.
    char Pattern[] = "/tmp/qvsbenchXXXXXX";
    Path = ::mkdtemp(Pattern);
  }
  ~TFolder() { std::filesystem::remove_all(Path); }
  std::string Path;
};

// The table and what its files ask of the table manager and session.
class TBenchTable : public TVODTableFileOwner {
 public:
  // The columns have to be complete before the row size is taken from them, and the checksum is
  // set after the last change to the definition. The schema then takes ownership, and FTable stays
  // as a plain pointer into it.
  explicit TBenchTable(const std::string& Folder) : FFolder(FromUtf8(Folder) + u"/") {
    TVODConfigSettings Settings;
    Settings.PasswordIterations = 2;
    FConfig = std::make_unique<TVODConfig>(Settings);
    FConfig->OnGetInformationCollationName = [](int32_t) { return std::u16string(u"UNI"); };
    FCatalog = std::make_unique<TVODCatalog>(FConfig.get());
    TVODSchema& Schema = *FCatalog->DefaultSchema();
    std::unique_ptr<TVODConfigObject> Member = Schema.Tables().GetNewObject();
    // Release and rewrap change only the pointer's static type, so that the table's own methods
    // can be called; there is still exactly one owner.
    auto Made = std::unique_ptr<TVODBaseTable>(static_cast<TVODBaseTable*>(Member.release()));
    Made->SetName(u"Sales");
    Made->CreateSystemColumns();
    auto Add = [&](const std::u16string& Name, int32_t Type, int32_t Length) {
      std::unique_ptr<TVODConfigObject> C = Made->Columns().GetNewObject();
      auto* Column = static_cast<TVODColumn*>(C.get());
      Column->SetName(Name);
      Column->SetDataType(Type);
      if (Length > 0) Column->SetLength(Length);
      Made->Columns().Add(std::move(C));
    };
    // The order fixes the positions used below: value 0 comes before these three, so Qty is 1,
    // Amount is 2 and Code is 3. Adding a column ahead of Amount would make ScanSum read the wrong
    // one.
    Add(u"Qty", 6, 0);
    Add(u"Amount", 9, 0);
    Add(u"Code", 1, 20);
    Made->Columns().UpdateColumnLists();
    Made->CheckForPrimaryKeyConstraint();
    Made->SetRowsetRowSize(Made->Columns().RowsetRowSize());
    Made->SetCheckSum();
    FTable = static_cast<TVODBaseTable*>(Schema.Tables().Add(std::move(Made)));
    Signature.SetAsString(u"signature");
    Password.SetAsString(u"password");
  }

  TVODBaseTable& Table() override { return *FTable; }
  bool ExclusivelyLocked() override { return false; }
  int32_t CharacterSet() override { return 1; }
  const TVODDigest& SignatureDigest() override { return Signature; }
  const TVODDigest& EncryptionPasswordDigest() override { return Password; }
  TVODFileManager& FileManager() override { return FFiles; }
  std::u16string TablePath() override { return FFolder; }
  TVODCompressionManager& CompressionManager() override { return FCompression; }
  void LogMessage(const std::u16string&) override {}
  // Null except while AppendRows runs.
  TVODJournal* Journal() override { return JournalInUse; }

  TVODDigest Signature;
  TVODDigest Password;
  // Not owned: it points at a journal on the stack of AppendRows.
  TVODJournal* JournalInUse = nullptr;

 private:
  std::u16string FFolder;
  // Declared before the catalog, which is built on a raw pointer to it, so that it is destroyed
  // after the catalog.
  std::unique_ptr<TVODConfig> FConfig;
  std::unique_ptr<TVODCatalog> FCatalog;
  TVODBaseTable* FTable = nullptr;
  TVODOSFileManager FFiles{nullptr};
  TVODCompressionManager FCompression;
};

// Hangs a local journal on the owner, inserts the rows through a navigator, then commits them as
// one group. The owner's pointer is cleared before the journal goes out of scope, so no later call
// can reach a dead object.
void AppendRows(TBenchTable& Owner, TVODRowsetManager& Rows) {
  TVODJournal Journal(Owner.FileManager(), Owner.TablePath(), 1);
  Owner.JournalInUse = &Journal;
  TVODRowsetNavigator Nav(Rows);
  std::unique_ptr<TVODRowsetRow> Slot = Rows.CreateNewRow();
  TVODRowsetRowValues Values(Rows, Owner.Table().Columns(), false);
  // The setters below write through Values into this slot. One slot serves all rows, which is why
  // each pass starts with Clear.
  Values.SetRow(Slot.get());
  const std::u16string Codes[] = {u"A-100", u"B-2000", u"C-30000", u"D-400000"};
  for (int32_t i = 1; i <= kRows; ++i) {
    Values.Clear();
    Values.Value(0)->SetAsInteger(Rows.GetLastRowID());
    Values.Value(1)->SetAsInteger(i % 97);
    // FromRaw takes ten-thousandths: row 1234 gives 234 * 10000 = 2,340,000, the amount 234.0000.
    // SqliteAppend binds the same integer, so both sums can be compared with ExpectedSum.
    Values.Value(2)->SetAsCurrency(Currency::FromRaw(static_cast<int64_t>(i % 1000) * 10000));
    Values.Value(3)->SetAsString(Codes[i % 4]);
    int32_t Number = 0, Counter = 0;
    Nav.Insert(Rows.GetLastVersion(), Values, Number, Counter);
  }
  // The group is made only after the last insert, so one commit covers the whole million rows.
  TVODWriteGroup Group(&Journal, true);
  Group.Add(Rows);
  Group.Commit();
  Owner.JournalInUse = nullptr;
}

// Adds raw ten-thousandths, so the sum is exact integer arithmetic. With no rows First returns
// false and the result is 0.
int64_t ScanSum(TVODRowsetManager& Rows) {
  TVODRowsetNavigator Nav(Rows);
  bool Changes = false;
  int64_t Sum = 0;
  for (bool More = Nav.First(Changes); More; More = Nav.Next(Changes))
    Sum += Nav.RowValues().Value(2)->AsCurrency().Raw();
  return Sum;
}

void BM_VodAppend(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    TFolder Folder;
    TBenchTable Owner(Folder.Path);
    TVODRowsetManager Rows(Owner);
    Rows.CreateAndOpen();
    State.ResumeTiming();
    AppendRows(Owner, Rows);
    State.PauseTiming();
    // An error here also keeps this benchmark out of the ratios.
    if (Rows.RowCount() != kRows) State.SkipWithError("rows missing");
    Rows.Close();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * kRows);
}

void BM_VodScanSum(benchmark::State& State) {
  TFolder Folder;
  TBenchTable Owner(Folder.Path);
  {
    // The inner block ends this manager's life before the timed ones open the same files.
    TVODRowsetManager Rows(Owner);
    Rows.CreateAndOpen();
    AppendRows(Owner, Rows);
  }
  int64_t Sum = 0;
  for (auto _ : State) {
    // Each pass opens a new manager, so opening is part of the time, as it is in BM_SqliteScanSum.
    TVODRowsetManager Rows(Owner);
    Rows.Open();
    Sum = ScanSum(Rows);
  }
  if (Sum != ExpectedSum()) State.SkipWithError("wrong sum");
  State.SetItemsProcessed(State.iterations() * kRows);
}

sqlite3* OpenSqlite(const std::string& Folder) {
  sqlite3* Db = nullptr;
  sqlite3_open((Folder + "/sales.db").c_str(), &Db);
  // FULL makes SQLite sync at commit, the counterpart of the flushed write group.
  sqlite3_exec(Db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  return Db;
}

void SqliteAppend(sqlite3* Db) {
  sqlite3_exec(Db, "CREATE TABLE sales (id INTEGER PRIMARY KEY, qty INTEGER, amount DECIMAL(19,4), code VARCHAR(20))",
               nullptr, nullptr, nullptr);
  sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* Insert = nullptr;
  // Prepared after CREATE TABLE, since preparing resolves the table name.
  sqlite3_prepare_v2(Db, "INSERT INTO sales VALUES (?, ?, ?, ?)", -1, &Insert, nullptr);
  const char* Codes[] = {"A-100", "B-2000", "C-30000", "D-400000"};
  for (int32_t i = 1; i <= kRows; ++i) {
    sqlite3_bind_int(Insert, 1, i);
    sqlite3_bind_int(Insert, 2, i % 97);
    sqlite3_bind_int64(Insert, 3, static_cast<int64_t>(i % 1000) * 10000);
    // SQLITE_STATIC lets SQLite use the text without copying it; the codes are literals and
    // outlive the statement.
    sqlite3_bind_text(Insert, 4, Codes[i % 4], -1, SQLITE_STATIC);
    sqlite3_step(Insert);
    // A statement must be reset after a step before new values can be bound to it.
    sqlite3_reset(Insert);
  }
  sqlite3_finalize(Insert);
  sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_SqliteAppend(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    TFolder Folder;
    sqlite3* Db = OpenSqlite(Folder.Path);
    State.ResumeTiming();
    SqliteAppend(Db);
    State.PauseTiming();
    sqlite3_close(Db);
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * kRows);
}

void BM_SqliteScanSum(benchmark::State& State) {
  TFolder Folder;
  sqlite3* Db = OpenSqlite(Folder.Path);
  SqliteAppend(Db);
  sqlite3_close(Db);
  int64_t Sum = 0;
  for (auto _ : State) {
    Db = OpenSqlite(Folder.Path);
    sqlite3_stmt* Query = nullptr;
    sqlite3_prepare_v2(Db, "SELECT SUM(amount) FROM sales", -1, &Query, nullptr);
    sqlite3_step(Query);
    // The stored amounts are integers, so SUM yields an integer too. It must be read before the
    // statement is finalized.
    Sum = sqlite3_column_int64(Query, 0);
    sqlite3_finalize(Query);
    sqlite3_close(Db);
  }
  if (Sum != ExpectedSum()) State.SkipWithError("wrong sum");
  State.SetItemsProcessed(State.iterations() * kRows);
}

// A fixed iteration count becomes part of the reported name, as in BM_VodAppend/iterations:3.
BENCHMARK(BM_VodAppend)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteAppend)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VodScanSum)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SqliteScanSum)->Unit(benchmark::kMillisecond)->Iterations(5);

// Keeps each benchmark's time per iteration for the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Times are in each benchmark's own unit, so the two sides of a ratio must be registered with
  // the same one. The base class call still prints the usual table.
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs)
      if (!R.error_occurred) Times[R.benchmark_name()] = R.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(Runs);
  }
  std::map<std::string, double> Times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  // Accepts the bare name or the name followed by a slash, so a longer benchmark name with the
  // same beginning does not match. Gives 0 when nothing was recorded, for instance after a filter
  // or an error.
  auto Time = [&](const std::string& Name) {
    for (const auto& [Key, Value] : Reporter.Times)
      if (Key.rfind(Name + "/", 0) == 0 || Key == Name) return Value;
    return 0.0;
  };
  // Below 1 means ours is faster: 800 ms against 1000 ms prints 0.80.
  auto Ratio = [&](const char* Ours, const char* Theirs, const char* What) {
    const double A = Time(Ours), B = Time(Theirs);
    if (A > 0 && B > 0) std::printf("%s: ours / SQLite = %.2f\n", What, A / B);
  };
  Ratio("BM_VodAppend", "BM_SqliteAppend", "append 1,000,000 rows, one flushed group");
  Ratio("BM_VodScanSum", "BM_SqliteScanSum", "scan and sum the DECIMAL");
  benchmark::Shutdown();
  return 0;
}
