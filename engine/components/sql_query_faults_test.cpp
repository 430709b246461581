// SQL that users ran through a session and a query against a real
// database and that the engine answered wrongly: refused statements that
// the grammar allows, accepted ones it does not, wrong rows, and lengths
// past what a value can hold.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/components/dataset_test_support.h"
#include "engine/components/query.h"
#include "platform/data/fields.h"

using namespace components_test;

namespace {

struct Failure {
  int32_t Code = 0;
  std::string Message;
};

class SqlQueryFaults : public ShopFixture {
 protected:
  SqlQueryFaults() : ShopFixture(LocalSession, true) {}

  TVODQuery& Query(const QString& SQL) {
    auto Made = std::make_unique<TVODQuery>();
    Made->SetSessionName("Company");
    Made->SetDatabaseName("Shop");
    Made->SetSQLText(SQL);
    TVODQuery& Result = *Made;
    Tables.push_back(std::move(Made));
    return Result;
  }

  void Run(const QString& SQL) {
    SCOPED_TRACE(SQL.toStdString());
    TVODQuery& Q = Query(SQL);
    Q.ExecSQL();
    Q.Close();
  }

  // Every row of the result, its fields joined by "|", NULL as "NULL".
  static std::vector<std::string> RowsOf(TVODQuery& Q) {
    std::vector<std::string> Rows;
    Q.Open();
    for (Q.First(); !Q.Eof(); Q.Next()) {
      std::string Row;
      for (int I = 0; I < Q.Fields().Count(); ++I) {
        TField* F = Q.Fields()[I];
        if (I > 0) Row += "|";
        Row += F->IsNull() ? std::string("NULL") : F->AsString().toStdString();
      }
      Rows.push_back(Row);
    }
    Q.Close();
    return Rows;
  }
  std::vector<std::string> Rows(const QString& SQL) { return RowsOf(Query(SQL)); }

  // What opening (or running) the statement raised; code 0 when it passed.
  Failure FailureOf(const QString& SQL) {
    TVODQuery& Q = Query(SQL);
    try {
      Q.ExecSQL();
      Q.Close();
    } catch (const EVODError& E) {
      return {E.ErrorCode(), ToUtf8(E.Message())};
    }
    return {};
  }

  // g: groups met out of their key order, one group whose sum is NULL.
  void MakeGroups() {
    Run("CREATE TABLE g (r INTEGER, q INTEGER)");
    Run("INSERT INTO g VALUES (2, 5)");
    Run("INSERT INTO g VALUES (1, 1)");
    Run("INSERT INTO g VALUES (3, NULL)");
    Run("INSERT INTO g VALUES (2, 3)");
    Run("INSERT INTO g VALUES (1, 4)");
  }
};

using Strings = std::vector<std::string>;

// ------------------------------------------------------------ VARCHAR

TEST_F(SqlQueryFaults, AVaryingTypeInAColumnDefinitionNeedsItsLength) {
  for (const char* SQL : {"CREATE TABLE b (a VARCHAR)", "CREATE TABLE b (a CHAR VARYING)",
                          "CREATE TABLE b (a CHARACTER VARYING, c INTEGER)", "CREATE TABLE b (a VARBYTE)",
                          "CREATE TABLE b (a BYTE VARYING)"}) {
    SCOPED_TRACE(SQL);
    const Failure F = FailureOf(SQL);
    EXPECT_EQ(F.Code, 700);
    EXPECT_NE(F.Message.find("Expected ( but instead found"), std::string::npos) << F.Message;
  }
  Run("CREATE TABLE b (a VARCHAR(5), c CHAR)");
  EXPECT_EQ(FailureOf("ALTER TABLE b ADD COLUMN d VARCHAR").Code, 700);
  EXPECT_EQ(FailureOf("ALTER TABLE b ALTER COLUMN a AS VARCHAR").Code, 700);
  // A fixed type without a length has length 1, and CAST keeps its
  // optional length.
  Run("INSERT INTO b VALUES ('abcde', 'x')");
  EXPECT_EQ(Rows("SELECT c, CAST(a AS VARCHAR) FROM b"), Strings({"x|abcde"}));
}

// ------------------------------------------------------------ grouping

TEST_F(SqlQueryFaults, AGroupedQuerySortsByAGroupColumnOrAnAggregate) {
  MakeGroups();
  struct Case {
    const char* SQL;
    Strings Expected;
  };
  const Case Cases[] = {
      {"SELECT SUM(q) FROM g GROUP BY r ORDER BY r", {"5", "8", "NULL"}},
      {"SELECT SUM(q) FROM g GROUP BY r ORDER BY r DESC", {"NULL", "8", "5"}},
      {"SELECT r, SUM(q) FROM g GROUP BY r ORDER BY SUM(q) DESC", {"2|8", "1|5", "3|NULL"}},
      {"SELECT r FROM g GROUP BY r ORDER BY COUNT(q), MAX(q) DESC", {"3", "2", "1"}},
      {"SELECT r, SUM(q) AS s FROM g GROUP BY r HAVING SUM(q) > 0 ORDER BY s", {"1|5", "2|8"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.SQL);
    EXPECT_EQ(Rows(C.SQL), C.Expected);
  }
}

TEST_F(SqlQueryFaults, AggregatesReachTheValidaterWhichStillRefusesWhatItMust) {
  MakeGroups();
  struct Case {
    const char* SQL;
    const char* Reason;
  };
  const Case Cases[] = {
      {"SELECT SUM(q) FROM g ORDER BY SUM(q)", "ORDER BY clause not allowed"},
      {"SELECT SUM(q) FROM g ORDER BY r", "ORDER BY clause not allowed"},
      {"SELECT r FROM g GROUP BY SUM(q)", "aggregate functions not allowed in the GROUP BY clause"},
      {"SELECT r FROM g GROUP BY r ORDER BY SUM(MAX(q))", "nested aggregate functions not allowed"},
      {"SELECT r FROM g ORDER BY SUM(q)", "GROUP BY clause required for any column references"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.SQL);
    const Failure F = FailureOf(C.SQL);
    EXPECT_EQ(F.Code, 700);
    EXPECT_NE(F.Message.find(C.Reason), std::string::npos) << F.Message;
  }
}

// Running sums go over the groups in the result's order, from the first
// group on at every run.
TEST_F(SqlQueryFaults, RunsumAddsTheGroupsUpInResultOrder) {
  MakeGroups();
  EXPECT_EQ(Rows("SELECT r, RUNSUM(q) FROM g GROUP BY r"), Strings({"1|5", "2|13", "3|13"}));
  EXPECT_EQ(Rows("SELECT r, RUNSUM(q) FROM g GROUP BY r ORDER BY r DESC"), Strings({"3|NULL", "2|8", "1|13"}));
  EXPECT_EQ(Rows("SELECT RUNSUM(q), SUM(q) FROM g"), Strings({"13|13"}));
  EXPECT_EQ(Rows("SELECT RUNSUM(q) FROM g WHERE q > 100"), Strings({"NULL"}));

  TVODQuery& Q = Query("SELECT r, RUNSUM(q) FROM g GROUP BY r");
  EXPECT_EQ(RowsOf(Q), Strings({"1|5", "2|13", "3|13"}));
  Run("INSERT INTO g VALUES (3, 2)");
  EXPECT_EQ(RowsOf(Q), Strings({"1|5", "2|13", "3|15"}));
}

// ------------------------------------------------------------ subqueries

TEST_F(SqlQueryFaults, ARowValueIsFoundInASubqueryByEveryMember) {
  Run("CREATE TABLE t (b VARCHAR(5), i INTEGER)");
  Run("CREATE TABLE u (b VARCHAR(5), i INTEGER)");
  for (const char* Row : {"('x', 1)", "('x', 2)", "('y', 1)", "('z', NULL)"}) {
    Run(QString("INSERT INTO t VALUES ") + Row);
  }
  for (const char* Row : {"('x', 2)", "('y', 1)", "('y', 3)", "('z', NULL)", "(NULL, 1)"}) {
    Run(QString("INSERT INTO u VALUES ") + Row);
  }
  EXPECT_EQ(Rows("SELECT b, i FROM t WHERE (b, i) IN (SELECT b, i FROM u) ORDER BY b, i"), Strings({"x|2", "y|1"}));
  EXPECT_EQ(Rows("SELECT b, i FROM t WHERE (b, i) NOT IN (SELECT b, i FROM u) ORDER BY b, i"), Strings({"x|1"}));
  EXPECT_EQ(Rows("SELECT b, i FROM t WHERE (i, b) IN (SELECT i, b FROM u WHERE i < 3) ORDER BY b, i"),
            Strings({"x|2", "y|1"}));
  // A live subquery result (one table, its conditions as a filter).
  EXPECT_EQ(Rows("SELECT b FROM t WHERE (b, i) IN (SELECT b, i FROM u WHERE b = 'y')"), Strings({"y"}));
}

// The outer and the inner reference to one table each read their own row,
// with and without an index that serves the inner condition.
TEST_F(SqlQueryFaults, ACorrelatedSubqueryOverItsOwnTableReadsTheOuterRow) {
  for (bool Indexed : {false, true}) {
    SCOPED_TRACE(Indexed ? "indexed" : "scanned");
    Run("CREATE TABLE t1 (a INTEGER, b INTEGER)");
    if (Indexed) Run("CREATE INDEX ib ON t1 (b)");
    for (const char* Row : {"(10, 3)", "(20, 1)", "(30, 2)"}) Run(QString("INSERT INTO t1 VALUES ") + Row);
    struct Case {
      const char* SQL;
      Strings Expected;
    };
    const Case Cases[] = {
        {"SELECT a, (SELECT COUNT(*) FROM t1 AS x WHERE x.b < t1.b) FROM t1 ORDER BY a", {"10|2", "20|0", "30|1"}},
        {"SELECT a, (SELECT COUNT(*) FROM t1 AS x WHERE x.b < o.b) FROM t1 AS o ORDER BY a", {"10|2", "20|0", "30|1"}},
        {"SELECT a, (SELECT SUM(x.a) FROM t1 x WHERE x.b <= t1.b) FROM t1 ORDER BY a", {"10|60", "20|20", "30|50"}},
        {"SELECT a FROM t1 WHERE EXISTS (SELECT * FROM t1 AS x WHERE x.b = t1.b + 1) ORDER BY a", {"20", "30"}},
        {"SELECT a FROM t1 o WHERE o.a IN (SELECT x.a FROM t1 x WHERE x.b >= o.b AND x.a > 10) ORDER BY a",
         {"20", "30"}},
        {"SELECT a FROM t1 WHERE 1 < (SELECT COUNT(*) FROM t1 AS x WHERE t1.b >= x.b) ORDER BY a", {"10", "30"}},
    };
    for (const Case& C : Cases) {
      SCOPED_TRACE(C.SQL);
      EXPECT_EQ(Rows(C.SQL), C.Expected);
    }
    // The same in the conditions and values of a change.
    Run("UPDATE t1 SET a = (SELECT COUNT(*) FROM t1 AS x WHERE x.b < t1.b)");
    Run("DELETE FROM t1 WHERE (SELECT COUNT(*) FROM t1 AS x WHERE x.b < t1.b) = 1");
    EXPECT_EQ(Rows("SELECT a, b FROM t1 ORDER BY b"), Strings({"0|1", "2|3"}));
    Run("DROP TABLE t1");
  }
}

// IN over a subquery answers as IN over a list: NULL rows never match, no
// match is false, and NOT IN is its negation, so NOT (x IN s) and x NOT IN s
// agree.
TEST_F(SqlQueryFaults, InOverASubqueryHoldingNullAnswersAsOverAList) {
  Run("CREATE TABLE n (v INTEGER)");
  for (const char* Row : {"(1)", "(NULL)", "(3)"}) Run(QString("INSERT INTO n VALUES ") + Row);
  Run("CREATE TABLE one (k INTEGER, z INTEGER)");
  Run("INSERT INTO one VALUES (2, NULL)");
  struct Case {
    const char* SQL;
    Strings Expected;
  };
  const Case Cases[] = {
      {"SELECT k IN (1, z, 3), k NOT IN (1, z, 3) FROM one", {"False|True"}},
      {"SELECT k IN (SELECT v FROM n), k NOT IN (SELECT v FROM n) FROM one", {"False|True"}},
      {"SELECT k FROM one WHERE k NOT IN (SELECT v FROM n)", {"2"}},
      {"SELECT k FROM one WHERE NOT (k IN (SELECT v FROM n))", {"2"}},
      {"SELECT k FROM one WHERE k - 1 IN (SELECT v FROM n)", {"2"}},
      {"SELECT k FROM one WHERE k - 1 NOT IN (SELECT v FROM n)", {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.SQL);
    EXPECT_EQ(Rows(C.SQL), C.Expected);
  }
}

// ------------------------------------------------------------ text lengths

// IN over a copied subquery result searches it in sorted order: every row
// of a table of duplicates, NULLs, mixed case and numbers is tested against
// what a walk of the members gives, under a case-blind collation, across
// number types, with a row value, correlated, and after the inner table changes.
TEST_F(SqlQueryFaults, InOverACopiedResultFindsWhatAWalkFinds) {
  Run("CREATE TABLE o (k INTEGER, c VARCHAR(4), ci VARCHAR(4) COLLATE \"UNI_CI\")");
  Run("CREATE TABLE m (k INTEGER, c VARCHAR(4), ci VARCHAR(4) COLLATE \"UNI_CI\")");
  for (int I = 0; I < 60; ++I) {
    const QString C = I % 7 == 0 ? "NULL" : QString("'%1%2'").arg(QChar(I % 2 ? 'a' : 'A')).arg(I % 9);
    Run(QString("INSERT INTO o VALUES (%1, %2, %2)").arg(I % 13 == 0 ? "NULL" : QString::number(I)).arg(C));
    if (I % 3 == 0) Run(QString("INSERT INTO m VALUES (%1, %2, %2)").arg((I * 7) % 50).arg(C));
  }
  // The members as a list: the same query with the subquery's rows written out.
  auto Listed = [&](const char* Column, const char* Order) {
    QStringList Members;
    for (const std::string& V : Rows(QString("SELECT %1 FROM m WHERE %1 IS NOT NULL GROUP BY %1").arg(Column)))
      Members << (QString(Column) == "k" ? QString::fromStdString(V) : "'" + QString::fromStdString(V) + "'");
    return Rows(QString("SELECT k, c FROM o WHERE %1 IN (%2) ORDER BY %3").arg(Column, Members.join(", "), Order));
  };
  for (int Round = 0; Round < 2; ++Round) {
    SCOPED_TRACE(Round);
    for (const char* Column : {"k", "c", "ci"}) {
      SCOPED_TRACE(Column);
      const auto Expected = Listed(Column, "k, c");
      EXPECT_FALSE(Expected.empty());
      EXPECT_EQ(Rows(QString("SELECT k, c FROM o WHERE %1 IN (SELECT %1 FROM m GROUP BY %1) ORDER BY k, c")
                         .arg(Column)),
                Expected);
    }
    // A number of another type walks the rows, and still agrees.
    EXPECT_EQ(Rows("SELECT k FROM o WHERE k * 1.0 IN (SELECT k FROM m GROUP BY k) ORDER BY k"),
              Rows("SELECT k FROM o WHERE k IN (SELECT k FROM m GROUP BY k) ORDER BY k"));
    EXPECT_EQ(Rows("SELECT k, c FROM o WHERE (k, c) IN (SELECT k, c FROM m GROUP BY k, c) ORDER BY k, c"),
              Rows("SELECT o.k, o.c FROM o, m WHERE o.k = m.k AND o.c = m.c GROUP BY o.k, o.c ORDER BY o.k, o.c"));
    // Correlated: a new result for every outer row.
    EXPECT_EQ(Rows("SELECT k FROM o WHERE k IN (SELECT k FROM m WHERE m.k <= o.k GROUP BY k) ORDER BY k"),
              Rows("SELECT k FROM o WHERE k IN (SELECT k FROM m GROUP BY k) ORDER BY k"));
    Run("INSERT INTO m VALUES (1, 'A1', 'a1')");
    Run("INSERT INTO m VALUES (2, 'zz', 'ZZ')");
  }
}

TEST_F(SqlQueryFaults, QuotedstrHasRoomForTheQuotedText) {
  Run("CREATE TABLE s (v VARCHAR(6))");
  for (const char* Row : {"('ab')", "('It''s')", "('''''''')", "(NULL)"}) Run(QString("INSERT INTO s VALUES ") + Row);
  EXPECT_EQ(Rows("SELECT QUOTEDSTR('ab')"), Strings({"'ab'"}));
  EXPECT_EQ(Rows("SELECT QUOTEDSTR(v) FROM s ORDER BY v"),
            Strings({"NULL", "''''''''", "'It''s'", "'ab'"}));
  EXPECT_EQ(Rows("SELECT QUOTEDSTR(v USING '\"') FROM s WHERE v = 'ab'"), Strings({"\"ab\""}));
  EXPECT_EQ(Rows("SELECT v FROM s WHERE QUOTEDSTR(v) = '''ab'''"), Strings({"ab"}));
}

TEST_F(SqlQueryFaults, ALengthPastTheLargestTextIsRefused) {
  Run("CREATE TABLE t (a VARCHAR(5))");
  Run("INSERT INTO t VALUES ('abc')");
  for (const char* SQL : {
           "SELECT LEFT('a' FOR 1073741824) FROM t",
           "SELECT RIGHT(a FOR 2147483647) FROM t",
           "SELECT REPEAT('ab' FOR 536870912) FROM t",
           "SELECT REPEAT(a FOR 2147483647) FROM t",
           "SELECT SUBSTRING(a FROM 1 FOR 1073741824) FROM t",
           "SELECT CAST(a AS VARCHAR(1073741824)) FROM t",
           "SELECT LEFT(a FOR 1000000000) || LEFT(a FOR 1000000000) FROM t",
           "SELECT CONCAT(LEFT(a FOR 1000000000) WITH LEFT(a FOR 1000000000)) FROM t",
           "SELECT QUOTEDSTR(LEFT(a FOR 600000000)) FROM t",
           "SELECT * FROM t WHERE REPEAT('0123456789' FOR 2147483647) = 'x'",
           "CREATE TABLE w (a VARCHAR(1073741824))",
       }) {
    SCOPED_TRACE(SQL);
    const Failure F = FailureOf(SQL);
    EXPECT_EQ(F.Code, 700);
    EXPECT_NE(F.Message.find("an invalid length was specified"), std::string::npos) << F.Message;
  }
}

// A count that only the run knows is checked before the text is built.
TEST_F(SqlQueryFaults, ATextFunctionStopsBeforeBuildingPastTheLargestText) {
  Run("CREATE TABLE t (a VARCHAR(5))");
  Run("INSERT INTO t VALUES ('abc')");
  struct Case {
    const char* SQL;
    int Count;
  };
  const Case Cases[] = {
      {"SELECT * FROM t WHERE REPEAT('0123456789' FOR :n) = 'x'", 2147483647},
      {"SELECT a FROM t WHERE REPEAT(a FOR :n) <> ''", 400000000},
      {"SELECT a FROM t WHERE REPLACE('a' WITH REPEAT('bb' FOR 20000) IN REPEAT('a' FOR :n)) <> a", 30000},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.SQL);
    TVODQuery& Q = Query(C.SQL);
    Q.ParamByName("n")->SetAsInteger(C.Count);
    int32_t Code = 0;
    std::string Message;
    try {
      Q.Open();
    } catch (const EVODError& E) {
      Code = E.ErrorCode();
      Message = ToUtf8(E.Message());
    }
    EXPECT_EQ(Code, 1011);
    EXPECT_NE(Message.find("an invalid length was specified"), std::string::npos) << Message;
  }
  TVODQuery& Q = Query("SELECT a FROM t WHERE REPEAT(a FOR :n) = 'abcabcabc'");
  Q.ParamByName("n")->SetAsInteger(3);
  EXPECT_EQ(RowsOf(Q), Strings({"abc"}));
}

}  // namespace
