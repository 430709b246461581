// Faults users met running SQL through a session and query components
// against a real database: queries over views and derived tables that
// close cleanly, keys re-added over duplicate values, EMPTY TABLE, locks
// given back by refused statements, publishing tables never opened,
// filters that use two indexes at once, and tables joined in WHERE, whose
// order the optimizer chooses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "engine/components/database.h"
#include "engine/components/engine.h"
#include "engine/components/query.h"
#include "engine/components/session.h"
#include "engine/components/vod_error.h"
#include "engine/managers/test_managers_util.h"
#include "platform/data/fields.h"
#include "tests/support/test_folder.h"

using namespace managers_test;

namespace {

using Rows = std::vector<std::string>;

class TableQueryFaults : public ::testing::Test {
 protected:
  TableQueryFaults() {
    Engine = std::make_unique<TVODEngine>();
    Engine->Handle()->Settings().SetPasswordIterations(1);
    Engine->SetConfigPath(QString::fromStdString(Folder.str()));
    Connect();
    AddDatabase(static_cast<TVODLocalSessionManager&>(*Session->Handle()), u"Shop", u"Shop");
  }
  ~TableQueryFaults() override {
    Session.reset();
    Engine.reset();
    FreeDefaultComponents();
  }

  void Connect() {
    Session = std::make_unique<TVODSession>();
    Session->SetSessionName("Company");
    Session->SetLoginUser("Administrator");
    Session->SetLoginPassword("ZorvaNight");
    Session->Open();
  }
  // A new session: the database's catalog is read again from its file.
  void Reconnect() {
    Session.reset();
    Connect();
  }

  static void Bind(TVODQuery& Q, const QString& SQL) {
    Q.SetSessionName("Company");
    Q.SetDatabaseName("Shop");
    Q.SetSQLText(SQL);
  }
  // Runs one statement that returns no rows; the statement's answer.
  bool Exec(const QString& SQL) {
    TVODQuery Q;
    Bind(Q, SQL);
    Q.ExecSQL();
    return Q.ExecutionResult();
  }
  // The engine error code Exec raises (0: none).
  int32_t ExecCode(const QString& SQL) {
    try {
      Exec(SQL);
    } catch (const EVODError& E) {
      return E.ErrorCode();
    }
    return 0;
  }
  // Every row from where the dataset stands, its columns joined by ",".
  static Rows Read(TDataSet& D) {
    Rows Seen;
    for (D.First(); !D.Eof(); D.Next()) {
      std::string Row;
      for (int I = 0; I < D.Fields().Count(); ++I) {
        if (I > 0) Row += ",";
        TField* F = D.Fields()[I];
        Row += F->IsNull() ? "null" : F->AsString().toStdString();
      }
      Seen.push_back(Row);
    }
    return Seen;
  }
  Rows Select(const QString& SQL) {
    TVODQuery Q;
    Bind(Q, SQL);
    Q.Open();
    Rows Result = Read(Q);
    Q.Close();
    return Result;
  }
  static Rows Sorted(Rows R) {
    std::sort(R.begin(), R.end());
    return R;
  }

  qvs_test::TempFolder Folder;
  std::unique_ptr<TVODEngine> Engine;
  std::unique_ptr<TVODSession> Session;
};

// ============================================ views and derived tables

// Every shape that opens a view or a derived table, opened, read, closed
// and opened again on one prepared query, then unprepared; the address
// sanitizer catches any value used after its view let it go.
TEST_F(TableQueryFaults, QueriesOverViewsAndDerivedTablesCloseCleanly) {
  Exec("CREATE TABLE t (a INTEGER, g INTEGER)");
  Exec("INSERT INTO t VALUES (1, 1), (2, 1), (3, 2)");
  Exec("CREATE TABLE u (a INTEGER, n VARCHAR(10))");
  Exec("INSERT INTO u VALUES (2, 'two'), (3, 'three')");
  Exec("CREATE VIEW v AS SELECT a, g FROM t WHERE a > 1");   // live
  Exec("CREATE VIEW w AS SELECT a FROM v WHERE a < 3");      // a view over a view
  Exec("CREATE VIEW s AS SELECT g, SUM(a) AS total FROM t GROUP BY g");  // copied
  struct Case {
    const char* SQL;
    Rows Expected;
  };
  const Case Cases[] = {
      {"SELECT * FROM v", {"2,1", "3,2"}},
      {"SELECT a FROM v WHERE g = 2", {"3"}},
      {"SELECT * FROM w", {"2"}},
      {"SELECT * FROM s", {"1,3", "2,3"}},
      {"SELECT g, COUNT(*) FROM v GROUP BY g", {"1,1", "2,1"}},
      {"SELECT v.a, u.n FROM v INNER JOIN u ON u.a = v.a", {"2,two", "3,three"}},
      {"SELECT t.a, s.total FROM t INNER JOIN s ON s.g = t.g", {"1,3", "2,3", "3,3"}},
      {"SELECT a FROM t WHERE a IN (SELECT a FROM w)", {"2"}},
      {"SELECT a, (SELECT COUNT(*) FROM v) FROM t WHERE a = 1", {"1,2"}},
      {"SELECT * FROM (SELECT a FROM t WHERE a > 1) AS d", {"2", "3"}},
      {"SELECT d.a FROM (SELECT a FROM v) AS d INNER JOIN u ON u.a = d.a", {"2", "3"}},
      {"SELECT * FROM (SELECT g, MAX(a) AS m FROM v GROUP BY g) AS d", {"1,2", "2,3"}},
      {"SELECT DISTINCT g FROM v", {"1", "2"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.SQL);
    for (bool Sensitive : {false, true}) {
      SCOPED_TRACE(Sensitive ? "sensitive" : "insensitive");
      TVODQuery Q;
      Bind(Q, C.SQL);
      Q.SetRequestSensitive(Sensitive);
      try {
        Q.Prepare();
        for (int Run = 0; Run < 2; ++Run) {
          Q.Open();
          EXPECT_EQ(Sorted(Read(Q)), C.Expected);
          Q.Close();
        }
        Q.UnPrepare();
      } catch (const Exception& E) {
        ADD_FAILURE() << ToUtf8(E.Message());
      }
    }
  }
  // Statements that read a view or a derived table, and a table component
  // on a view.
  Exec("CREATE TABLE c AS SELECT a FROM w WITH DATA");
  Exec("INSERT INTO c SELECT total FROM s WHERE g = 2");
  Exec("UPDATE u SET n = 'seen' WHERE a IN (SELECT a FROM v)");
  Exec("DELETE FROM c WHERE a IN (SELECT d.a FROM (SELECT a FROM v) AS d)");
  EXPECT_EQ(Select("SELECT n FROM u"), (Rows{"seen", "seen"}));
  EXPECT_EQ(Select("SELECT COUNT(*) FROM c"), (Rows{"0"}));
  for (const char* View : {"v", "w", "s"}) {
    SCOPED_TRACE(View);
    TVODTable T;
    T.SetSessionName("Company");
    T.SetDatabaseName("Shop");
    T.SetTableName(View);
    T.Open();
    EXPECT_EQ(Sorted(Read(T)), Sorted(Select(QString("SELECT * FROM %1").arg(View))));
    T.Close();
  }
  // Two queries over one view at once, closed in either order.
  TVODQuery First;
  TVODQuery Second;
  Bind(First, "SELECT * FROM v");
  Bind(Second, "SELECT a FROM w");
  First.Open();
  Second.Open();
  First.Close();
  EXPECT_EQ(Read(Second), (Rows{"2"}));
  Second.Close();
}

// ============================================ keys added over duplicates

TEST_F(TableQueryFaults, KeyReAddedOverDuplicateValuesIsAConstraintError) {
  for (const char* Kind : {"PRIMARY KEY", "UNIQUE"}) {
    SCOPED_TRACE(Kind);
    const QString Add = QString("ALTER TABLE t ADD CONSTRAINT k %1 (id)").arg(Kind);
    Exec("CREATE TABLE t (id INTEGER, n INTEGER)");
    Exec("INSERT INTO t VALUES (1, 1), (2, 2)");
    Exec(Add);
    Exec("ALTER TABLE t DROP CONSTRAINT k");
    Exec("INSERT INTO t VALUES (1, 3)");
    EXPECT_EQ(ExecCode(Add), 1004);
    // Refused whole: the rows, the table's state and its files are as before.
    EXPECT_FALSE(Exec("VERIFY TABLE t"));
    EXPECT_EQ(Sorted(Select("SELECT id, n FROM t")), (Rows{"1,1", "1,3", "2,2"}));
    Exec("INSERT INTO t VALUES (1, 4)");
    // Once the duplicates are gone the key goes on, and holds.
    Exec("DELETE FROM t WHERE n > 1");
    Exec(Add);
    EXPECT_EQ(ExecCode("INSERT INTO t VALUES (1, 5)"), 1004);
    EXPECT_EQ(Select("SELECT n FROM t WHERE id = 1"), (Rows{"1"}));
    Exec("DROP TABLE t");
  }
}

// Columns and keys that successive ALTER TABLEs add stay apart after the
// catalog is read again: an index on the later column reads that column.
TEST_F(TableQueryFaults, WhatSuccessiveAltersAddKeepsItsIdentity) {
  Exec("CREATE TABLE t (a INTEGER)");
  Exec("INSERT INTO t VALUES (1), (2), (3)");
  Exec("ALTER TABLE t ADD COLUMN x INTEGER");
  Exec("ALTER TABLE t ADD COLUMN y INTEGER");
  Exec("UPDATE t SET x = a, y = 10 - a");
  Exec("CREATE INDEX iy ON t (y)");
  Exec("ALTER TABLE t ADD CONSTRAINT k UNIQUE (x)");
  Reconnect();
  EXPECT_EQ(Select("SELECT a FROM t ORDER BY y"), (Rows{"3", "2", "1"}));
  EXPECT_EQ(Select("SELECT a FROM t WHERE y = 9"), (Rows{"1"}));
  Exec("INSERT INTO t VALUES (4, 4, 6)");
  EXPECT_EQ(Select("SELECT a FROM t WHERE y = 6"), (Rows{"4"}));
  EXPECT_EQ(ExecCode("INSERT INTO t VALUES (5, 4, 5)"), 1004);
  EXPECT_FALSE(Exec("VERIFY TABLE t"));
}

// ============================================ EMPTY TABLE

TEST_F(TableQueryFaults, EmptyTableRemovesEveryRowAndKeepsTheTable) {
  Exec("CREATE TABLE t (a INTEGER, b VARCHAR(10), PRIMARY KEY (a))");
  Exec("CREATE INDEX ib ON t (b)");
  Exec("INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, 'x')");
  EXPECT_TRUE(Exec("EMPTY TABLE t"));
  EXPECT_EQ(Select("SELECT COUNT(*) FROM t"), (Rows{"0"}));
  // Keys and indexes start again from nothing.
  Exec("INSERT INTO t VALUES (1, 'x')");
  EXPECT_EQ(Select("SELECT a FROM t WHERE b = 'x'"), (Rows{"1"}));
  EXPECT_FALSE(Exec("VERIFY TABLE t"));
  EXPECT_EQ(ExecCode("EMPTY TABLE nothing"), 401);
}

TEST_F(TableQueryFaults, EmptyTableKeepsReferencedRowsUnlessConstraintsAreIgnored) {
  Exec("CREATE TABLE m (k INTEGER, PRIMARY KEY (k))");
  Exec("CREATE TABLE d (k INTEGER, FOREIGN KEY (k) REFERENCES m (k))");
  Exec("INSERT INTO m VALUES (1), (2)");
  Exec("INSERT INTO d VALUES (1)");
  EXPECT_EQ(ExecCode("EMPTY TABLE m"), 1004);
  EXPECT_EQ(Select("SELECT COUNT(*) FROM m"), (Rows{"2"}));
  EXPECT_TRUE(Exec("EMPTY TABLE m IGNORE CONSTRAINTS"));
  EXPECT_EQ(Select("SELECT COUNT(*) FROM m"), (Rows{"0"}));
}

// ============================================ locks of refused statements

// A refused statement gives back every lock it took: the table can be read
// through its index and dropped afterwards.
TEST_F(TableQueryFaults, RefusedStatementsGiveBackTheirLocks) {
  struct Case {
    const char* SQL;
    int32_t Code;
  };
  const Case Cases[] = {
      {"CREATE INDEX ia ON t (b)", 400},
      {"CREATE INDEX ic ON t (zz)", 401},
      {"ALTER INDEX ia ON t (zz)", 401},
      {"DROP INDEX zz FROM t", 401},
      {"RENAME INDEX ia ON t TO ib", 400},
      {"ALTER TABLE t ADD COLUMN a INTEGER", 400},
      {"ALTER TABLE t ADD CONSTRAINT k PRIMARY KEY (b)", 1004},
      {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN END", 400},
      {"VERIFY TABLE zz", 401},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.SQL);
    Exec("CREATE TABLE t (a INTEGER, b INTEGER)");
    Exec("INSERT INTO t VALUES (2, 1), (1, 1)");
    Exec("CREATE INDEX ia ON t (a)");
    Exec("CREATE INDEX ib ON t (b)");
    Exec("CREATE TRIGGER tr AFTER INSERT ON t BEGIN END");
    EXPECT_EQ(ExecCode(C.SQL), C.Code);
    EXPECT_EQ(Select("SELECT a FROM t ORDER BY a"), (Rows{"1", "2"}));
    EXPECT_EQ(ExecCode("DROP TABLE t"), 0);
  }
}

// ============================================ tables never opened

// A table whose files are not made yet (created, never opened) is
// published, maintained and emptied as an empty table.
TEST_F(TableQueryFaults, TablesNeverOpenedArePublishedAndMaintainedEmpty) {
  const char* Statements[] = {
      "PUBLISH DATABASE Shop TABLES e",
      "VERIFY TABLE e",
      "REPAIR TABLE e",
      "OPTIMIZE TABLE e",
      "EMPTY TABLE e",
  };
  for (const char* SQL : Statements) {
    SCOPED_TRACE(SQL);
    Exec("CREATE TABLE e (a INTEGER, b VARCHAR(10), PRIMARY KEY (a))");
    Exec("CREATE INDEX ib ON e (b)");
    EXPECT_EQ(ExecCode(SQL), 0);
    Exec("INSERT INTO e VALUES (1, 'x'), (2, 'y')");
    EXPECT_EQ(Select("SELECT a FROM e WHERE b = 'y'"), (Rows{"2"}));
    EXPECT_EQ(ExecCode("INSERT INTO e VALUES (1, 'z')"), 1004);
    EXPECT_FALSE(Exec("VERIFY TABLE e"));
    Exec("DROP TABLE e");
  }
}

// ============================================ filters over two indexes

TEST_F(TableQueryFaults, ConditionsOnTwoIndexedColumnsUnderAnd) {
  Exec("CREATE TABLE t (a INTEGER, b INTEGER, c INTEGER)");
  Exec("INSERT INTO t VALUES (1, 2, 3), (1, 2, 4), (1, 5, 3), (6, 2, 3)");
  Exec("CREATE INDEX ia ON t (a)");
  Exec("CREATE INDEX ib ON t (b)");
  EXPECT_EQ(Select("SELECT * FROM t WHERE a = 1 AND b = 2 AND c = 3"), (Rows{"1,2,3"}));
  EXPECT_EQ(Select("SELECT * FROM t WHERE c = 3 AND a = 1 AND b = 2"), (Rows{"1,2,3"}));
  EXPECT_EQ(Sorted(Select("SELECT * FROM t WHERE NOT (a = 9 OR b = 9 OR c = 9)")),
            (Rows{"1,2,3", "1,2,4", "1,5,3", "6,2,3"}));
  EXPECT_EQ(Sorted(Select("SELECT * FROM t WHERE NOT (a = 6 OR b = 5 OR c = 4)")), (Rows{"1,2,3"}));
}

// Random tables, indexes and AND / OR / NOT filters: the rows a filter
// finds with indexes are the rows it finds on the same table without.
// QVS_FILTER_SEED repeats a run; QVS_FILTER_ROUNDS makes it longer.
TEST_F(TableQueryFaults, FiltersGiveTheSameRowsWithAndWithoutIndexes) {
  const char* SeedText = std::getenv("QVS_FILTER_SEED");
  const char* RoundsText = std::getenv("QVS_FILTER_ROUNDS");
  const uint32_t Seed = SeedText != nullptr ? static_cast<uint32_t>(std::strtoul(SeedText, nullptr, 10))
                                            : std::random_device{}();
  const int Rounds = RoundsText != nullptr ? std::atoi(RoundsText) : 3;
  std::printf("filter property seed %u (QVS_FILTER_SEED=%u repeats it)\n", Seed, Seed);
  RecordProperty("seed", std::to_string(Seed));
  std::mt19937 Random(Seed);
  auto Pick = [&](int N) { return static_cast<int>(Random() % static_cast<uint32_t>(N)); };
  const char* Columns[] = {"a", "b", "c", "d"};
  auto Value = [&] { return std::to_string(Pick(4)); };
  std::function<std::string(int)> Condition = [&](int Depth) -> std::string {
    const int Kind = Pick(Depth > 0 ? 10 : 6);
    const std::string Column = Columns[Pick(4)];
    switch (Kind) {
      case 0:
      case 1: {
        const char* Ops[] = {"=", "<>", "<", "<=", ">", ">="};
        return Column + " " + Ops[Pick(6)] + " " + Value();
      }
      case 2:
        return Column + (Pick(2) == 0 ? " IS NULL" : " IS NOT NULL");
      case 3:
        return Column + (Pick(2) == 0 ? " BETWEEN " : " NOT BETWEEN ") + Value() + " AND " + Value();
      case 4:
        return Column + (Pick(2) == 0 ? " IN (" : " NOT IN (") + Value() + ", " + Value() + ")";
      case 5:
        return Column + " = " + Columns[Pick(4)];
      case 6:
      case 7:
        return "(" + Condition(Depth - 1) + " AND " + Condition(Depth - 1) + ")";
      case 8:
        return "(" + Condition(Depth - 1) + " OR " + Condition(Depth - 1) + ")";
      default:
        return "NOT (" + Condition(Depth - 1) + ")";
    }
  };
  for (int Round = 0; Round < Rounds; ++Round) {
    Exec("CREATE TABLE p (a INTEGER, b INTEGER, c INTEGER, d INTEGER)");
    Exec("CREATE TABLE q (a INTEGER, b INTEGER, c INTEGER, d INTEGER)");
    std::string Indexes;
    for (const char* Column : Columns) {
      if (Pick(3) == 0) continue;
      const std::string Name = std::string("i") + Column;
      Exec(QString::fromStdString("CREATE INDEX " + Name + " ON p (" + Column + (Pick(3) == 0 ? " DESC)" : ")")));
      Indexes += Name + " ";
    }
    if (Pick(2) == 0) {
      Exec("CREATE INDEX iab ON p (a, b)");
      Indexes += "iab";
    }
    std::string Values;
    for (int Row = 0; Row < 24; ++Row) {
      if (!Values.empty()) Values += ", ";
      Values += "(";
      for (int C = 0; C < 4; ++C) Values += (C > 0 ? ", " : "") + (Pick(6) == 0 ? std::string("NULL") : Value());
      Values += ")";
    }
    for (const char* Table : {"p", "q"}) {
      Exec(QString::fromStdString(std::string("INSERT INTO ") + Table + " VALUES " + Values));
      // Deleted slots among the live ones.
      Exec(QString::fromStdString(std::string("DELETE FROM ") + Table + " WHERE d = 3 AND a = 0"));
    }
    for (int Filter = 0; Filter < 40; ++Filter) {
      const std::string Where = Condition(3);
      SCOPED_TRACE("seed " + std::to_string(Seed) + ", indexes " + Indexes + ": WHERE " + Where);
      const Rows Indexed = Sorted(Select(QString::fromStdString("SELECT a, b, c, d FROM p WHERE " + Where)));
      const Rows Scanned = Sorted(Select(QString::fromStdString("SELECT a, b, c, d FROM q WHERE " + Where)));
      ASSERT_EQ(Indexed, Scanned);
    }
    Exec("DROP TABLE p");
    Exec("DROP TABLE q");
  }
}

// ============================================ tables joined in WHERE

// The same statements on SQLite in memory; its rows in the form Read gives.
class SqliteRows {
 public:
  SqliteRows() { sqlite3_open(":memory:", &FDb); }
  ~SqliteRows() { sqlite3_close(FDb); }
  void Exec(const std::string& SQL) {
    char* Error = nullptr;
    if (sqlite3_exec(FDb, SQL.c_str(), nullptr, nullptr, &Error) != SQLITE_OK) {
      const std::string Message = Error != nullptr ? Error : "?";
      sqlite3_free(Error);
      ADD_FAILURE() << SQL << ": " << Message;
    }
  }
  Rows Select(const std::string& SQL) {
    sqlite3_stmt* S = nullptr;
    Rows Seen;
    if (sqlite3_prepare_v2(FDb, SQL.c_str(), -1, &S, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << SQL << ": " << sqlite3_errmsg(FDb);
      return Seen;
    }
    while (sqlite3_step(S) == SQLITE_ROW) {
      std::string Row;
      for (int I = 0; I < sqlite3_column_count(S); ++I) {
        if (I > 0) Row += ",";
        const unsigned char* Text = sqlite3_column_text(S, I);
        Row += Text != nullptr ? reinterpret_cast<const char*>(Text) : "null";
      }
      Seen.push_back(Row);
    }
    sqlite3_finalize(S);
    std::sort(Seen.begin(), Seen.end());
    return Seen;
  }

 private:
  sqlite3* FDb = nullptr;
};

// Comma-listed tables with their join conditions in WHERE, in every shape
// the optimizer treats differently (an index on the joined column or not,
// equalities and other comparisons, conditions over three tables, OR across
// tables, subqueries, a table listed twice, an INNER JOIN among commas,
// NOJOINOPTIMIZE): the rows are SQLite's for the same data.
TEST_F(TableQueryFaults, TablesJoinedInWhereGiveSqlitesRows) {
  const char* Schema[] = {
      "CREATE TABLE a (id INTEGER, code VARCHAR(10), n INTEGER, PRIMARY KEY (id))",
      "CREATE TABLE b (code VARCHAR(10), d INTEGER, k INTEGER)",
      "CREATE INDEX bcode ON b (code)",
      "CREATE TABLE c (k INTEGER, x INTEGER, PRIMARY KEY (k))",
      "CREATE TABLE e (d INTEGER, y INTEGER)",
      "INSERT INTO a VALUES (1, 'p', 1), (2, 'q', 2), (3, 'r', 2), (4, 's', 5), (5, 'p', 7), (6, 't', 3)",
      "INSERT INTO b VALUES ('p', 1, 1), ('p', 3, 2), ('q', 2, 3), ('q', 9, 9), ('r', 5, 4), ('z', 2, 1), "
      "('s', 7, 5), ('p', 8, 2), ('t', 3, 7)",
      "INSERT INTO c VALUES (1, 4), (2, 1), (3, 8), (4, 2), (5, 6), (7, 3)",
      "INSERT INTO e VALUES (1, 1), (2, 0), (3, 1), (3, 1), (8, 0), (9, 1)",
      "DELETE FROM b WHERE d = 9",
  };
  SqliteRows Lite;
  for (const char* SQL : Schema) {
    Exec(SQL);
    Lite.Exec(SQL);
  }
  const char* Queries[] = {
      "SELECT a.id, b.d FROM a, b WHERE a.code = b.code",
      "SELECT a.id, b.d FROM b, a WHERE b.code = a.code AND a.n > 1",
      "SELECT a.id, b.d, c.x FROM a, b, c WHERE a.code = b.code AND c.k = b.k AND b.d BETWEEN 2 AND 8",
      "SELECT c.x, b.d, a.id FROM c, b, a WHERE c.k = b.k AND b.code = a.code AND c.x > a.n",
      "SELECT a.id, b.d FROM a, b WHERE (a.code = b.code OR a.n = b.d) AND a.n > 1",
      "SELECT a.id, c.k FROM a, c WHERE a.n < c.x AND c.k <> 3",
      "SELECT a.id, e.d FROM a, e WHERE e.y = 1 AND a.id < 3",
      "SELECT a.id, b.k FROM a, b WHERE a.n + 1 = b.d",
      "SELECT a.id, b.d, c.x FROM a, b, c WHERE a.n + b.d = c.x",
      "SELECT a.id, b.d, c.x FROM a INNER JOIN b ON a.code = b.code, c WHERE c.k = b.k",
      "SELECT a.id, b.d FROM a, b WHERE a.code = b.code AND b.d IN (SELECT x FROM c)",
      "SELECT a.id, b.d FROM a, b WHERE a.code = b.code AND EXISTS (SELECT * FROM c WHERE c.k = b.k AND c.x > a.n)",
      "SELECT a1.id, a2.id FROM a a1, a a2 WHERE a1.n = a2.n AND a1.id < a2.id",
      "SELECT b.d, COUNT(*) FROM a, b, e WHERE a.code = b.code AND e.d = b.d GROUP BY b.d",
      "SELECT a.id, b.d, c.x, e.y FROM e, c, b, a WHERE e.d = b.d AND c.k = b.k AND a.code = b.code",
      "SELECT a.id, b.d, c.x FROM a, b, c WHERE a.code = b.code AND c.k = b.k AND b.d > 2 NOJOINOPTIMIZE",
      "SELECT a.id, b.d FROM a, b WHERE a.code = b.code AND 1 = 0",
  };
  for (const char* SQL : Queries) {
    SCOPED_TRACE(SQL);
    std::string Sqlite = SQL;
    if (const size_t At = Sqlite.find(" NOJOINOPTIMIZE"); At != std::string::npos) Sqlite.erase(At);
    EXPECT_EQ(Sorted(Select(SQL)), Lite.Select(Sqlite));
  }
}

// Random tables with random indexes joined in WHERE by random conditions:
// the rows are those of the same query on copies of the tables without
// indexes. QVS_JOIN_SEED repeats a run; QVS_JOIN_ROUNDS makes it longer.
TEST_F(TableQueryFaults, TablesJoinedInWhereGiveTheSameRowsWithAndWithoutIndexes) {
  const char* SeedText = std::getenv("QVS_JOIN_SEED");
  const char* RoundsText = std::getenv("QVS_JOIN_ROUNDS");
  const uint32_t Seed = SeedText != nullptr ? static_cast<uint32_t>(std::strtoul(SeedText, nullptr, 10))
                                            : std::random_device{}();
  const int Rounds = RoundsText != nullptr ? std::atoi(RoundsText) : 2;
  std::printf("join property seed %u (QVS_JOIN_SEED=%u repeats it)\n", Seed, Seed);
  RecordProperty("seed", std::to_string(Seed));
  std::mt19937 Random(Seed);
  auto Pick = [&](int N) { return static_cast<int>(Random() % static_cast<uint32_t>(N)); };
  constexpr int kTables = 4;
  const char* Columns[] = {"a", "b", "c"};
  auto Column = [&](int Table) { return "t" + std::to_string(Table) + "." + Columns[Pick(3)]; };
  for (int Round = 0; Round < Rounds; ++Round) {
    std::string Indexes;
    for (int T = 0; T < kTables; ++T) {
      std::string Values;
      const int Count = 3 + Pick(10);
      for (int Row = 0; Row < Count; ++Row) {
        Values += Values.empty() ? "(" : ", (";
        for (int C = 0; C < 3; ++C)
          Values += (C > 0 ? ", " : "") + (Pick(8) == 0 ? std::string("NULL") : std::to_string(Pick(5)));
        Values += ")";
      }
      for (const char* Kind : {"x", "y"}) {
        const std::string Name = Kind + std::to_string(T);
        Exec(QString::fromStdString("CREATE TABLE " + Name + " (a INTEGER, b INTEGER, c INTEGER)"));
        Exec(QString::fromStdString("INSERT INTO " + Name + " VALUES " + Values));
        Exec(QString::fromStdString("DELETE FROM " + Name + " WHERE c = 4 AND a = 0"));
      }
      for (const char* C : Columns)
        if (Pick(2) == 0) {
          Exec(QString::fromStdString("CREATE INDEX ix" + std::to_string(T) + C + " ON x" + std::to_string(T) +
                                      " (" + C + ")"));
          Indexes += "x" + std::to_string(T) + "." + C + " ";
        }
    }
    for (int Query = 0; Query < 30; ++Query) {
      const int Tables = 2 + Pick(kTables - 1);
      std::string Where;
      auto And = [&](const std::string& C) { Where += (Where.empty() ? "" : " AND ") + C; };
      // Each table after the first joined to one before it, mostly by an
      // equality; then a few more conditions of any kind.
      for (int T = 1; T < Tables; ++T) {
        const char* Ops[] = {"=", "=", "=", "<", "<>", ">="};
        And(Column(T) + " " + Ops[Pick(6)] + " " + Column(Pick(T)));
      }
      // An IN or NOT IN over a subquery of the same kind of table: its
      // rows carry NULLs and repeats, and some filters leave none.
      std::string Subquery;
      for (int Extra = Pick(3); Extra > 0; --Extra) {
        switch (Pick(5)) {
          case 0: And(Column(Pick(Tables)) + " = " + std::to_string(Pick(5))); break;
          case 1: And("(" + Column(Pick(Tables)) + " = " + Column(Pick(Tables)) + " OR " + Column(Pick(Tables)) +
                      " IS NULL)"); break;
          case 2: And(Column(Pick(Tables)) + " + " + Column(Pick(Tables)) + " = " + Column(Pick(Tables))); break;
          case 3: {
            const char* Filters[] = {"", " WHERE s.c > 1", " WHERE s.a IS NULL", " WHERE 1 = 0", " WHERE s.b < 3"};
            const std::string Kind = Pick(2) == 0 ? " IN " : " NOT IN ";
            const std::string Table = std::to_string(Pick(kTables));
            Subquery = Kind + "(SELECT " + (Pick(2) == 0 ? "DISTINCT " : "") + "s." + Columns[Pick(3)] + " FROM @" +
                       Table + " s" + Filters[Pick(5)] + ")";
            And(Column(Pick(Tables)) + "@IN");
            break;
          }
          default: And(Column(Pick(Tables)) + " BETWEEN 1 AND 3"); break;
        }
      }
      std::string Select0 = "SELECT t0.a, t0.b";
      std::string FromX, FromY;
      // The same joins written out as INNER JOIN ... ON, each table on the
      // condition that first joined it; the other conditions stay in WHERE.
      const bool Written = Pick(3) == 0;
      for (int T = 0; T < Tables; ++T) {
        if (T > 0) Select0 += ", t" + std::to_string(T) + ".a, t" + std::to_string(T) + ".c";
        const std::string Sep = T == 0 ? "" : Written ? " INNER JOIN " : ", ";
        FromX += Sep + "x" + std::to_string(T) + " t" + std::to_string(T);
        FromY += Sep + "y" + std::to_string(T) + " t" + std::to_string(T);
        if (Written && T > 0) {
          const size_t End = Where.find(" AND ");
          const std::string On = " ON " + Where.substr(0, End);
          Where = End == std::string::npos ? "" : Where.substr(End + 5);
          FromX += On;
          FromY += On;
        }
      }
      auto Expand = [&](std::string Text, const std::string& Kind) {
        std::string Inner = Subquery;
        for (size_t At = Inner.find('@'); At != std::string::npos; At = Inner.find('@')) Inner.replace(At, 1, Kind);
        for (size_t At = Text.find("@IN"); At != std::string::npos; At = Text.find("@IN")) Text.replace(At, 3, Inner);
        return Text;
      };
      const std::string Tail = Where.empty() ? "" : " WHERE " + Where;
      const std::string Indexed_ = Expand(Select0 + " FROM " + FromX + Tail, "x");
      const std::string Plain_ = Expand(Select0 + " FROM " + FromY + Tail + " NOJOINOPTIMIZE", "y");
      SCOPED_TRACE("seed " + std::to_string(Seed) + ", indexes " + Indexes + ": " + Indexed_);
      const Rows Indexed = Sorted(Select(QString::fromStdString(Indexed_)));
      const Rows Plain = Sorted(Select(QString::fromStdString(Plain_)));
      ASSERT_EQ(Indexed, Plain);
    }
    for (int T = 0; T < kTables; ++T)
      for (const char* Kind : {"x", "y"}) Exec(QString::fromStdString("DROP TABLE " + (Kind + std::to_string(T))));
  }
}

}  // namespace
