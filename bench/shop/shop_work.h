#pragma once

// A shop's workload, the same on the engine (through its dataset
// components, as the program uses it) and on SQLite (prepared statements,
// bound values): items, sales with their lines and stock updates, look-ups,
// a date-range report and a full sum. The data comes from fixed seeds, so
// both engines hold the same rows and must give the same check values.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace shop {

// A small, fast, well-mixed generator whose sequence is fixed by its seed.
class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t Seed) : FState(Seed) {}
  uint64_t Next();
  // Uniform in [0, Bound).
  int64_t Below(int64_t Bound) { return static_cast<int64_t>(Next() % static_cast<uint64_t>(Bound)); }

 private:
  uint64_t FState;
};

struct Sizes {
  int32_t Items = 100000;
  int32_t Sales = 2000;
  int32_t Lookups = 100000;
  int32_t Lines = 1000000;  // saleline grown to this many rows
};
Sizes ScaledSizes(double Scale);

inline constexpr int32_t kLinesPerSale = 10;
inline constexpr int32_t kItemColumns = 25;
inline constexpr int32_t kStartOnHand = 1000000;

// Amounts are whole cents, so both engines sum them exactly.
struct Item {
  std::u16string Text[12];  // Code first
  int32_t Number[11];       // OnHand is Number[kOnHand]
  int32_t Days[2];          // days since 2026-01-01
};
inline constexpr int kOnHand = 6;
inline constexpr int kPrice = 0;
Item MakeItem(int32_t N, SplitMix64& Random);
std::u16string ItemCode(int32_t N);
extern const char* const kItemTextNames[12];
extern const char* const kItemNumberNames[11];
extern const char* const kItemDayNames[2];

struct SaleLine {
  int32_t ItemNumber;  // 1-based, into the generated items
  int32_t Qty;
  int32_t Price;
};
struct Sale {
  int32_t Day;  // days since 2026-01-01
  int32_t Till;
  std::vector<SaleLine> Lines;
};
// kLinesPerSale lines on distinct items.
Sale MakeSale(SplitMix64& Random, int32_t ItemCount, int32_t Day);

// The values both engines must agree on.
struct CheckValues {
  int64_t Items = 0;
  int64_t Sales = 0;
  int64_t Lines = 0;
  int64_t OnHandTotal = 0;
  int64_t ReportGroups = 0;
  int64_t ReportSum = 0;
  int64_t FullSum = 0;
  int64_t LookupSum = 0;
  int64_t Moves = 0;        // stock journal rows
  int64_t OpenBills = 0;    // sum of the open bills' amounts
  int64_t LedgerDebit = 0;  // sum of the ledger's debits
  bool operator==(const CheckValues&) const = default;
};
std::string Describe(const CheckValues& V);

// One value of a row that other benchmarks load into both engines: a whole
// number, or a text when IsText.
struct Cell {
  int32_t Number = 0;
  std::string Text;
  bool IsText = false;
};
using Cells = std::vector<Cell>;

// Day numbers of the report's quarter.
inline constexpr int32_t kReportFirstDay = 90;
inline constexpr int32_t kReportLastDay = 180;

// How the engine's session is set up. The program's company session keeps
// its tables open after their last cursor closes, and their caches with
// them, checked against the files when a table is used again.
struct EngineShopOptions {
  std::string SessionName = "Shop";
  bool KeepTablesOpen = false;
  // The engine's least index cache per table in bytes; below 0 the
  // engine's default.
  int32_t MinimumIndexBufferSize = -1;
};

// The engine side: a company database in its own folder, opened through the
// engine, session and database components.
class EngineShop {
 public:
  // ConfigFolder holds the engine's configuration; the company's files go
  // in CompanyFolder. Create makes the database and its tables.
  EngineShop(const std::string& ConfigFolder, const std::string& CompanyFolder, bool Create,
             const std::string& SessionName = "Shop");
  EngineShop(const std::string& ConfigFolder, const std::string& CompanyFolder, bool Create,
             const EngineShopOptions& Options);
  ~EngineShop();
  EngineShop(const EngineShop&) = delete;
  EngineShop& operator=(const EngineShop&) = delete;

  void LoadItems(int32_t Count, uint64_t Seed);
  // One durable transaction: the counter read and raised, the header, its
  // lines and their stock updates; with Posted also what the shop posts
  // beside them (a stock journal row per line, the open bill and two ledger
  // rows), seven tables in all. Returns the bill number given.
  int32_t RunSale(const Sale& S, bool Posted = false);
  // Every column of a random item read through the table's key.
  int64_t LookupByKey(int32_t ItemNumber);
  int64_t LookupByQuery(int32_t ItemNumber);
  // Lines added in one transaction until saleline holds Total rows.
  void GrowLines(int32_t Total, uint64_t Seed, int32_t ItemCount);
  std::pair<int64_t, int64_t> Report();  // groups, sum of amounts
  int64_t FullSum();
  int64_t CountItems();
  // A fresh engine, session and database on the company and the item count
  // read through a query: what opening the company costs.
  static int64_t OpenAndCount(const std::string& ConfigFolder, const std::string& CompanyFolder);
  // The wall and CPU seconds this thread has spent so far in the log-in's
  // deliberate password hash (the engine counts them): an open's share is
  // the difference across it, and the open less that share is the open
  // without the log-in, with nothing else of the session's open left out.
  static void LoginHashSeconds(double& WallSeconds, double& CpuSeconds);
  CheckValues Counts();
  // What must hold after any number of killed writers.
  std::string CheckConsistency(int64_t HighestReported);
  std::string VerifyTables();

  // For other workloads on the same company: a statement run once, rows
  // added to a table in one transaction, and the first row of a query
  // prepared and run afresh (a new query each time, so nothing is cached)
  // read as whole numbers (NULL as 0).
  void ExecSql(const std::string& Sql);
  void InsertRows(const std::string& Table, const std::vector<Cells>& Rows);
  std::vector<int64_t> FirstRow(const std::string& Sql);
  // The execution plan of the query's run.
  std::string Plan(const std::string& Sql);

 private:
  struct Impl;
  std::unique_ptr<Impl> F;
};

// The same work on SQLite in its durable default.
class SqliteShop {
 public:
  explicit SqliteShop(const std::string& Path);
  ~SqliteShop();
  SqliteShop(const SqliteShop&) = delete;
  SqliteShop& operator=(const SqliteShop&) = delete;

  void LoadItems(int32_t Count, uint64_t Seed);
  int32_t RunSale(const Sale& S, bool Posted = false);
  int64_t LookupByKey(int32_t ItemNumber);
  void GrowLines(int32_t Total, uint64_t Seed, int32_t ItemCount);
  std::pair<int64_t, int64_t> Report();
  int64_t FullSum();
  int64_t CountItems();
  static int64_t OpenAndCount(const std::string& Path);
  CheckValues Counts();

  void Exec(const char* Sql);
  void InsertRows(const std::string& Table, const std::vector<Cells>& Rows);
  std::vector<int64_t> FirstRow(const std::string& Sql);

 private:
  sqlite3_stmt* Prepare(const char* Sql);
  sqlite3* FDb = nullptr;
  std::vector<sqlite3_stmt*> FStatements;
  sqlite3_stmt *FCounterRead = nullptr, *FCounterWrite = nullptr, *FSaleInsert = nullptr, *FLineInsert = nullptr,
               *FStockUpdate = nullptr, *FLookup = nullptr, *FReport = nullptr, *FSum = nullptr,
               *FCountItems = nullptr, *FMoveInsert = nullptr, *FBillInsert = nullptr, *FLedgerInsert = nullptr;
};

}  // namespace shop
