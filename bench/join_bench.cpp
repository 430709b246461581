// Joins of 3, 5 and 8 tables of the shape the reports use (stock, its
// journal and the open bills joined on their codes, with a date range on the
// journal), on the same rows in the engine and in SQLite, in the same run.
// Each query is written twice: tables listed with commas and the joins in
// WHERE, and the same as INNER JOIN ... ON. Every run prepares a new query,
// so no cached result is measured; the best of the runs counts. The engine's
// session keeps its tables open, as the program's company session does, so
// a table's caches outlive a query, checked against the files when the next
// one opens the table, as SQLite's page cache outlives a statement. Prints each
// engine's time, the ratio engine / SQLite and both answers, which must be
// equal; then the same ratio of the thread's CPU time, the steadier guide on
// a loaded machine.
//
//   join_bench [--scale F] [--runs N] [--plan] [--only TEXT]
//   (--plan prints the engine's plans; --only runs the measures whose name holds TEXT)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/shop/shop_work.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

using namespace shop;
using Clock = std::chrono::steady_clock;

namespace {

struct Tables {
  int32_t Stock = 20000, Journal = 100000, Bills = 20000, Parties = 2000, Areas = 50, Classes = 100,
          Vendors = 500, Locations = 20;
};

Tables Scaled(double Scale) {
  Tables T;
  auto Of = [Scale](int32_t& N, int32_t Least) {
    N = std::max(Least, static_cast<int32_t>(static_cast<double>(N) * Scale));
  };
  Of(T.Stock, 200), Of(T.Journal, 1000), Of(T.Bills, 200), Of(T.Parties, 20);
  return T;
}

Cell N(int64_t V) { return Cell{static_cast<int32_t>(V), {}, false}; }
Cell Code(const char* Prefix, int64_t V) {
  char Text[24];
  std::snprintf(Text, sizeof Text, "%s%06lld", Prefix, static_cast<long long>(V));
  return Cell{0, Text, true};
}

const char* const kSchema[] = {
    "CREATE TABLE stock (Code VARCHAR(20), Class INTEGER, Vendor INTEGER, Price INTEGER, PRIMARY KEY (Code))",
    "CREATE TABLE stockjnl (JnlNo INTEGER, Code VARCHAR(20), BillNo INTEGER, Loc INTEGER, JnlDay INTEGER, "
    "Qty INTEGER, PRIMARY KEY (JnlNo))",
    "CREATE INDEX JnlByCode ON stockjnl (Code)",
    "CREATE INDEX JnlByDay ON stockjnl (JnlDay)",
    "CREATE INDEX JnlByBill ON stockjnl (BillNo)",
    "CREATE TABLE partybill (BillNo INTEGER, Party VARCHAR(20), BillDay INTEGER, Amount INTEGER, "
    "PRIMARY KEY (BillNo))",
    "CREATE INDEX BillByParty ON partybill (Party)",
    "CREATE TABLE party (Party VARCHAR(20), Area INTEGER, Credit INTEGER, PRIMARY KEY (Party))",
    "CREATE TABLE area (Area INTEGER, Region INTEGER, PRIMARY KEY (Area))",
    "CREATE TABLE stockclass (Class INTEGER, Dept INTEGER, PRIMARY KEY (Class))",
    "CREATE TABLE vendor (Vendor INTEGER, Country INTEGER, PRIMARY KEY (Vendor))",
    "CREATE TABLE location (Loc INTEGER, Kind INTEGER, PRIMARY KEY (Loc))",
};

// The engine's caches are per table and small by default (32 KB of rows,
// 64 KB of index); SQLite shares one cache of 2 MB among its tables. The
// engine gets about the same in all, through the tables' own buffer
// settings, most of it where the rows are.
std::string EngineSql(const std::string& Sql) {
  struct Cache {
    const char* Table;
    int32_t Rows, Index;
  };
  static const Cache kCaches[] = {
      {"stockjnl", 512 * 1024, 640 * 1024}, {"stock", 160 * 1024, 160 * 1024}, {"partybill", 96 * 1024, 96 * 1024}};
  for (const Cache& C : kCaches)
    if (Sql.rfind(std::string("CREATE TABLE ") + C.Table + " (", 0) == 0)
      return Sql + " MAX ROW BUFFER SIZE " + std::to_string(C.Rows) + " MAX INDEX BUFFER SIZE " +
             std::to_string(C.Index);
  return Sql;
}

void Load(EngineShop& Engine, SqliteShop& Lite, const Tables& T) {
  SplitMix64 R(84);
  std::vector<std::pair<const char*, std::vector<Cells>>> Data;
  std::vector<Cells> Rows;
  for (int32_t I = 1; I <= T.Stock; ++I)
    Rows.push_back({Code("S", I), N(1 + R.Below(T.Classes)), N(1 + R.Below(T.Vendors)), N(100 + R.Below(9900))});
  Data.emplace_back("stock", std::move(Rows));
  Rows.clear();
  for (int32_t I = 1; I <= T.Journal; ++I)
    Rows.push_back({N(I), Code("S", 1 + R.Below(T.Stock)), N(1 + R.Below(T.Bills)), N(1 + R.Below(T.Locations)),
                    N(R.Below(365)), N(1 + R.Below(20))});
  Data.emplace_back("stockjnl", std::move(Rows));
  Rows.clear();
  for (int32_t I = 1; I <= T.Bills; ++I)
    Rows.push_back({N(I), Code("P", 1 + R.Below(T.Parties)), N(R.Below(365)), N(R.Below(100000))});
  Data.emplace_back("partybill", std::move(Rows));
  Rows.clear();
  for (int32_t I = 1; I <= T.Parties; ++I) Rows.push_back({Code("P", I), N(1 + R.Below(T.Areas)), N(R.Below(5000))});
  Data.emplace_back("party", std::move(Rows));
  Rows.clear();
  for (int32_t I = 1; I <= T.Areas; ++I) Rows.push_back({N(I), N(R.Below(10))});
  Data.emplace_back("area", std::move(Rows));
  Rows.clear();
  for (int32_t I = 1; I <= T.Classes; ++I) Rows.push_back({N(I), N(R.Below(10))});
  Data.emplace_back("stockclass", std::move(Rows));
  Rows.clear();
  for (int32_t I = 1; I <= T.Vendors; ++I) Rows.push_back({N(I), N(R.Below(30))});
  Data.emplace_back("vendor", std::move(Rows));
  Rows.clear();
  for (int32_t I = 1; I <= T.Locations; ++I) Rows.push_back({N(I), N(R.Below(3))});
  Data.emplace_back("location", std::move(Rows));
  for (const char* Sql : kSchema) {
    Engine.ExecSql(EngineSql(Sql));
    Lite.Exec(Sql);
  }
  for (auto& [Table, TableRows] : Data) {
    Engine.InsertRows(Table, TableRows);
    Lite.InsertRows(Table, TableRows);
  }
}

struct Query {
  const char* Name;
  std::string Sql;
};

// A month of the journal, its stock and the stock's class; then the bills
// and their parties; then the parties' areas, the stock's vendors and the
// journal's locations.
std::vector<Query> Queries() {
  const std::string Select = "SELECT COUNT(*), SUM(j.Qty * s.Price) FROM ";
  const std::string Range = "j.JnlDay BETWEEN 100 AND 130";
  return {
      {"3 tables, commas", Select + "stockjnl j, stock s, stockclass c WHERE " + Range +
                               " AND s.Code = j.Code AND c.Class = s.Class AND c.Dept < 5"},
      {"3 tables, INNER JOIN",
       Select + "stockjnl j INNER JOIN stock s ON s.Code = j.Code INNER JOIN stockclass c ON c.Class = s.Class WHERE " +
           Range + " AND c.Dept < 5"},
      {"5 tables, commas",
       Select + "stockjnl j, stock s, stockclass c, partybill o, party p WHERE " + Range +
           " AND s.Code = j.Code AND c.Class = s.Class AND o.BillNo = j.BillNo AND p.Party = o.Party AND "
           "c.Dept < 5 AND p.Credit > 1000"},
      {"5 tables, INNER JOIN",
       Select +
           "stockjnl j INNER JOIN stock s ON s.Code = j.Code INNER JOIN stockclass c ON c.Class = s.Class "
           "INNER JOIN partybill o ON o.BillNo = j.BillNo INNER JOIN party p ON p.Party = o.Party WHERE " +
           Range + " AND c.Dept < 5 AND p.Credit > 1000"},
      {"8 tables, commas",
       Select + "stockjnl j, stock s, stockclass c, partybill o, party p, area a, vendor v, location l WHERE " + Range +
           " AND s.Code = j.Code AND c.Class = s.Class AND o.BillNo = j.BillNo AND p.Party = o.Party AND "
           "a.Area = p.Area AND v.Vendor = s.Vendor AND l.Loc = j.Loc AND c.Dept < 5 AND p.Credit > 1000 AND "
           "a.Region <> 3 AND v.Country < 20 AND l.Kind < 2"},
      {"8 tables, INNER JOIN",
       Select +
           "stockjnl j INNER JOIN stock s ON s.Code = j.Code INNER JOIN stockclass c ON c.Class = s.Class "
           "INNER JOIN partybill o ON o.BillNo = j.BillNo INNER JOIN party p ON p.Party = o.Party "
           "INNER JOIN area a ON a.Area = p.Area INNER JOIN vendor v ON v.Vendor = s.Vendor "
           "INNER JOIN location l ON l.Loc = j.Loc WHERE " +
           Range + " AND c.Dept < 5 AND p.Credit > 1000 AND a.Region <> 3 AND v.Country < 20 AND l.Kind < 2"},
      // The reports' other shape: a month of the journal whose stock is in
      // a set picked by a subquery, with and without DISTINCT.
      {"IN subquery", "SELECT COUNT(*), SUM(j.Qty) FROM stockjnl j WHERE " + Range +
                          " AND j.Code IN (SELECT Code FROM stock WHERE Price < 3000)"},
      {"IN subquery, DISTINCT", "SELECT COUNT(*), SUM(j.Qty) FROM stockjnl j WHERE " + Range +
                                    " AND j.Code IN (SELECT DISTINCT Code FROM stock WHERE Price < 3000)"},
  };
}

double CpuSeconds() {
  timespec T{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

std::string Folder() {
  const char* Base = std::getenv("QVS_TEST_TMP");
  std::filesystem::path Root = Base && *Base ? Base : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(Root);
  std::string Pattern = (Root / "join_bench.XXXXXX").string();
  if (!::mkdtemp(Pattern.data())) throw std::runtime_error("mkdtemp");
  return Pattern;
}

std::string Text(const std::vector<int64_t>& Row) {
  std::string T;
  for (int64_t V : Row) T += (T.empty() ? "" : ", ") + std::to_string(V);
  return T;
}

}  // namespace

int main(int argc, char** argv) {
  double Scale = 1.0;
  int Runs = 3;
  bool Plans = false;
  std::string Only;
  for (int I = 1; I < argc; ++I) {
    if (!std::strcmp(argv[I], "--scale") && I + 1 < argc) Scale = std::atof(argv[++I]);
    else if (!std::strcmp(argv[I], "--runs") && I + 1 < argc) Runs = std::max(1, std::atoi(argv[++I]));
    else if (!std::strcmp(argv[I], "--plan")) Plans = true;
    else if (!std::strcmp(argv[I], "--only") && I + 1 < argc) Only = argv[++I];
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Tables T = Scaled(Scale);
  const std::string Root = Folder();
  std::printf("join benchmark: scale %g, %d stock, %d journal, %d bills, %d parties, best of %d\n", Scale, T.Stock,
              T.Journal, T.Bills, T.Parties, Runs);
  std::printf("%-24s %14s %14s %8s %8s   %s\n", "measure", "engine", "SQLite", "ratio", "cpu", "answer");
  int Status = 0;
  try {
    EngineShopOptions Options;
    Options.KeepTablesOpen = true;
    EngineShop Engine(Root + "/config", Root + "/company", true, Options);
    SqliteShop Lite(Root + "/shop.sqlite");
    Load(Engine, Lite, T);
    for (const Query& Q : Queries()) {
      if (!Only.empty() && std::string(Q.Name).find(Only) == std::string::npos) continue;
      std::vector<int64_t> Ours, Theirs;
      double OurTime = 1e300, TheirTime = 1e300, OurCpu = 1e300, TheirCpu = 1e300;
      for (int R = 0; R < Runs; ++R) {
        auto Start = Clock::now();
        double Cpu = CpuSeconds();
        Ours = Engine.FirstRow(Q.Sql);
        OurTime = std::min(OurTime, std::chrono::duration<double>(Clock::now() - Start).count());
        OurCpu = std::min(OurCpu, CpuSeconds() - Cpu);
        Start = Clock::now();
        Cpu = CpuSeconds();
        Theirs = Lite.FirstRow(Q.Sql);
        TheirTime = std::min(TheirTime, std::chrono::duration<double>(Clock::now() - Start).count());
        TheirCpu = std::min(TheirCpu, CpuSeconds() - Cpu);
      }
      std::printf("%-24s %11.3f ms %11.3f ms %8.2f %8.2f   %s\n", Q.Name, OurTime * 1e3, TheirTime * 1e3,
                  TheirTime > 0 ? OurTime / TheirTime : 0.0, TheirCpu > 0 ? OurCpu / TheirCpu : 0.0,
                  Text(Ours).c_str());
      if (Ours != Theirs) {
        std::printf("  the answers differ: SQLite's is %s\n", Text(Theirs).c_str());
        Status = 1;
      }
      if (Plans) std::printf("%s\n", Engine.Plan(Q.Sql).c_str());
    }
  } catch (const Exception& E) {
    std::printf("error: %s\n", ToUtf8(E.Message()).c_str());
    Status = 1;
  } catch (const std::exception& E) {
    std::printf("error: %s\n", E.what());
    Status = 1;
  }
  std::filesystem::remove_all(Root);
  return Status;
}
