// Queries run as SQL through a session on a real engine: views over views,
// joins of many tables, and the bounds on the values a statement builds.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/execution/engine_test_support.h"
#include "engine/execution/execution_test_support.h"
#include "engine/execution/local_statement_manager.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"

using namespace managers_test;

namespace {

class SessionQueryTest : public exec_test::EngineTest {
 protected:
  std::string Exec(const std::u16string& Text) {
    return ErrorOf([&] { Run(Text); });
  }
  // The visible rows, each as its values' texts joined by "|" (NULL for
  // NULL), in the cursor's order.
  std::vector<std::string> Select(const std::u16string& Text) {
    std::vector<std::string> Result;
    auto S = Prepare(Text);
    TVODCursor* C = S->Execute();
    std::unique_ptr<TVODCursorRow> Row = C->CreateRow(true);
    for (C->First(); !C->EoF(); C->Next()) {
      C->GetCurrentRow(*Row, false);
      if (Row->Status() != 0) continue;
      std::string Line;
      for (int32_t I = 0; I < C->CursorColumns().Count(); ++I) {
        if (I > 0) Line += "|";
        TVODValue* V = Row->Values().Items(C->CursorColumns().CursorColumn(I)->SourceColumn()->Position());
        Line += V->Null() ? "NULL" : exec_test::Utf8Text(V->AsString());
      }
      Result.push_back(Line);
    }
    return Result;
  }
  std::vector<std::string> Sorted(const std::u16string& Text) {
    std::vector<std::string> Rows = Select(Text);
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }
  // Select, or the error it raised as its only line.
  std::vector<std::string> SortedOrError(const std::u16string& Text) {
    std::vector<std::string> Rows;
    const std::string Error = ErrorOf([&] { Rows = Sorted(Text); });
    if (!Error.empty()) return {Error};
    return Rows;
  }
};

using TextRows = std::vector<std::string>;

}  // namespace

namespace {

// ============================================================ views

// Views over views at any depth: live ones (whose rows are their table's,
// under the conditions of every view on the way) and copied ones (joins,
// groups, DISTINCT), with expression items shown as computed columns.
TEST_F(SessionQueryTest, ViewsOverViewsAnswerAtAnyDepth) {
  ASSERT_EQ(Exec(u"CREATE TABLE t (id INTEGER, title VARCHAR(10))"), "");
  ASSERT_EQ(Exec(u"INSERT INTO t VALUES (1, 'a'), (2, 'b')"), "");
  ASSERT_EQ(Exec(u"CREATE VIEW v AS SELECT id, title FROM t WHERE id > 1"), "");
  ASSERT_EQ(Exec(u"CREATE VIEW v2 AS SELECT title FROM v"), "");
  EXPECT_EQ(SortedOrError(u"SELECT title FROM v2"), (TextRows{"b"}));

  ASSERT_EQ(Exec(u"INSERT INTO t VALUES (3, 'c')"), "");
  ASSERT_EQ(Exec(u"CREATE TABLE u (id INTEGER, n INTEGER)"), "");
  ASSERT_EQ(Exec(u"INSERT INTO u VALUES (1, 10), (2, 20), (3, 30), (3, 31)"), "");
  for (const char16_t* View : {
           u"CREATE VIEW v3 AS SELECT title FROM v2 WHERE title < 'c'",
           u"CREATE VIEW v4 AS SELECT title || '#' AS h, title FROM v3",
           u"CREATE VIEW v5 AS SELECT h || h AS hh FROM v4 WHERE h <> 'x'",
           u"CREATE VIEW vc AS SELECT id, title || '!' AS t2 FROM t",
           u"CREATE VIEW vc2 AS SELECT t2 FROM vc WHERE id < 3",
           u"CREATE VIEW vg AS SELECT id, COUNT(*) AS c, SUM(n) AS s FROM u GROUP BY id",
           u"CREATE VIEW vg2 AS SELECT s, id FROM vg WHERE c > 1",
           u"CREATE VIEW vj AS SELECT t.id, title, n FROM t INNER JOIN u ON t.id = u.id",
           u"CREATE VIEW vj2 AS SELECT title, n FROM vj WHERE n > 10",
           u"CREATE VIEW vj3 AS SELECT vj2.title, vg.s FROM vj2, vg WHERE vj2.n = vg.s",
           u"CREATE VIEW vd AS SELECT DISTINCT title FROM vj",
           u"CREATE VIEW vd2 AS SELECT COUNT(*) AS k FROM vd",
       })
    ASSERT_EQ(Exec(View), "") << exec_test::Utf8Text(View);

  struct Case {
    const char16_t* SQL;
    TextRows Expected;
  };
  const Case Cases[] = {
      {u"SELECT title FROM v2", {"b", "c"}},
      {u"SELECT * FROM v3", {"b"}},
      {u"SELECT * FROM v4", {"b#|b"}},
      {u"SELECT * FROM v5", {"b#b#"}},
      {u"SELECT t2 FROM vc", {"a!", "b!", "c!"}},
      {u"SELECT id FROM vc WHERE t2 = 'b!'", {"2"}},
      {u"SELECT * FROM vc2 WHERE t2 > 'a!'", {"b!"}},
      {u"SELECT * FROM vg2", {"61|3"}},
      {u"SELECT * FROM vj2", {"b|20", "c|30", "c|31"}},
      {u"SELECT * FROM vj3", {"b|20"}},
      {u"SELECT * FROM vd2", {"3"}},
      {u"SELECT v2.title, u.n FROM v2, u WHERE u.n > 30", {"b|31", "c|31"}},
      {u"SELECT COUNT(*), MAX(title) FROM v2", {"2|c"}},
      {u"SELECT t2, COUNT(*) FROM vc GROUP BY t2", {"a!|1", "b!|1", "c!|1"}},
      {u"SELECT DISTINCT t2 FROM vc2", {"a!", "b!"}},
      // A view's row that no row of the outer join meets is NULL in every
      // column, its computed ones too.
      {u"SELECT u.n, vc2.t2 FROM u LEFT OUTER JOIN vc2 ON vc2.t2 = 'b!' AND u.id = 2",
       {"10|NULL", "20|b!", "30|NULL", "31|NULL"}},
      {u"SELECT vc.t2, u.n FROM vc INNER JOIN u ON u.id = vc.id WHERE vc.t2 <> 'a!'", {"b!|20", "c!|30", "c!|31"}},
      {u"SELECT d.x FROM (SELECT t2 || '?' AS x FROM vc2) d WHERE d.x LIKE 'b%'", {"b!?"}},
      {u"SELECT title FROM v2 WHERE title IN (SELECT title FROM v3)", {"b"}},
      {u"SELECT (SELECT MAX(t2) FROM vc2), title FROM v", {"b!|b", "b!|c"}},
  };
  for (const Case& C : Cases) EXPECT_EQ(SortedOrError(C.SQL), C.Expected) << exec_test::Utf8Text(C.SQL);
  EXPECT_EQ(Select(u"SELECT t2 FROM vc ORDER BY t2 DESC"), (TextRows{"c!", "b!", "a!"}));

  // A copied view under a live one is copied again when its table changed.
  auto Again = Prepare(u"SELECT * FROM vg2");
  EXPECT_EQ(Again->Execute()->RowCount(), 1);
  ASSERT_EQ(Exec(u"INSERT INTO u VALUES (2, 5)"), "");
  EXPECT_EQ(Again->Execute()->RowCount(), 2);
  EXPECT_EQ(SortedOrError(u"SELECT * FROM vg2"), (TextRows{"25|2", "61|3"}));

  // Twelve live levels, one of them with a computed column, over a copied
  // view.
  ASSERT_EQ(Exec(u"CREATE VIEW d1 AS SELECT id, s FROM vg WHERE id > 1"), "");
  for (int32_t Level = 2; Level <= 12; ++Level) {
    const std::u16string Below = u"d" + IntToText(Level - 1);
    const std::u16string Item = Level == 6 ? u"s + 1 AS s" : u"s";
    ASSERT_EQ(Exec(u"CREATE VIEW d" + IntToText(Level) + u" AS SELECT id, " + Item + u" FROM " + Below +
                   u" WHERE id < " + IntToText(20 - Level)),
              "");
  }
  EXPECT_EQ(SortedOrError(u"SELECT s FROM d12 WHERE id = 3"), (TextRows{"62"}));
}

// A change through a view reaches only the rows the view shows, through
// the views under it down to the table; a copied view takes no change.
TEST_F(SessionQueryTest, ChangesThroughViewsTouchOnlyTheirRows) {
  ASSERT_EQ(Exec(u"CREATE TABLE t (id INTEGER, title VARCHAR(10))"), "");
  ASSERT_EQ(Exec(u"INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')"), "");
  ASSERT_EQ(Exec(u"CREATE VIEW v AS SELECT id, title FROM t WHERE id > 1"), "");
  ASSERT_EQ(Exec(u"CREATE VIEW v2 AS SELECT title, id FROM v WHERE id < 3"), "");
  ASSERT_EQ(Exec(u"CREATE VIEW vg AS SELECT title, COUNT(*) AS c FROM t GROUP BY title"), "");
  ASSERT_EQ(Exec(u"CREATE VIEW vg2 AS SELECT title FROM vg WHERE c > 0"), "");

  EXPECT_EQ(Run(u"UPDATE v2 SET title = 'x'"), 1);
  EXPECT_EQ(Sorted(u"SELECT * FROM t"), (TextRows{"1|a", "2|x", "3|c"}));
  EXPECT_EQ(Run(u"DELETE FROM v"), 2);
  EXPECT_EQ(Sorted(u"SELECT * FROM t"), (TextRows{"1|a"}));

  for (const char16_t* Change : {u"UPDATE vg SET title = 'q'", u"UPDATE vg2 SET title = 'q'", u"DELETE FROM vg2"})
    EXPECT_NE(Exec(Change).find("An attempt was made to update a read-only cursor"), std::string::npos)
        << exec_test::Utf8Text(Change);
  EXPECT_EQ(Sorted(u"SELECT * FROM t"), (TextRows{"1|a"}));
}

// ============================================================ built values

// A short statement cannot make the engine build a value of gigabytes:
// each text or byte string an expression builds is bounded, and so is what
// the built values hold together, before anything is allocated; constant
// parts that a filter works out at once are bounded the same way.
TEST_F(SessionQueryTest, AHugeBuiltValueIsRefusedBeforeItIsMade) {
  ASSERT_EQ(Exec(u"CREATE TABLE t2 (id INTEGER)"), "");
  ASSERT_EQ(Exec(u"INSERT INTO t2 VALUES (1)"), "");
  for (const char16_t* Huge : {u"SELECT * FROM t2 WHERE REPEAT('ab' FOR 536870000) = 'x'",
                               u"SELECT REPEAT('ab' FOR 536870000) FROM t2", u"SELECT REPEAT('ab' FOR 536870000)"}) {
    const std::string Error = SortedOrError(Huge).front();
    EXPECT_NE(Error.find("ZodadudAV Error #1011 An error occurred with the function REPEAT (an invalid length was "
                         "specified)"),
              std::string::npos)
        << Error << exec_test::Utf8Text(Huge);
  }
  EXPECT_EQ(Select(u"SELECT REPEAT('ab' FOR 3) FROM t2"), (TextRows{"ababab"}));
}

class BuiltValueBoundTest : public ::testing::Test {
 protected:
  BuiltValueBoundTest() {
    Engine->SetLocalExecution(&Execution);
    Session->Settings().SetMaximumValueLength(1000);
    Session->Settings().SetMaximumHeldValuesLength(3000);
    OpenAndLogin(*Session);
    AddDatabase(*Session, u"Shop", u"Shop");
    Shop = OpenShop(*Session);
    Run(u"CREATE TABLE one (id INTEGER, name VARCHAR(10))");
    Run(u"INSERT INTO one VALUES (1, 'x'), (2, 'y'), (3, 'z')");
  }
  void Run(const std::u16string& Text) {
    std::unique_ptr<TVODStatementManager> S(Shop->PrepareStatement(Text));
    S->Execute();
  }
  // The error of the query, or the length of its first column's text.
  std::string LengthOrError(const std::u16string& Text) {
    std::string Result;
    const std::string Error = ErrorOf([&] {
      std::unique_ptr<TVODStatementManager> S(Shop->PrepareStatement(Text));
      TVODCursor* C = S->Execute();
      std::unique_ptr<TVODCursorRow> Row = C->CreateRow(true);
      C->First();
      C->GetCurrentRow(*Row, false);
      for (int32_t I = 1; I < C->CursorColumns().Count(); ++I)
        Row->Values().Items(C->CursorColumns().CursorColumn(I)->SourceColumn()->Position())->AsString();
      Result = std::to_string(
          Row->Values().Items(C->CursorColumns().CursorColumn(0)->SourceColumn()->Position())->AsString().size());
    });
    return Error.empty() ? Result : Error;
  }

  qvs_test::TempFolder Folder;
  TVODEngineExecution Execution;
  std::unique_ptr<TVODEngineManager> Engine = NewEngine();
  TestSession* Session = NewSession(*Engine, {U16(Folder.str())});
  TVODLocalDatabaseManager* Shop = nullptr;
};

TEST_F(BuiltValueBoundTest, EveryBuilderStopsAtTheEnginesBounds) {
  const std::string Value = "ZodadudAV Error #1011 An error occurred with the function ";
  struct Case {
    const char16_t* SQL;
    std::string Expected;
  };
  const Case Cases[] = {
      {u"SELECT REPEAT('ab' FOR 500) FROM one", "1000"},
      {u"SELECT REPEAT('ab' FOR 501) FROM one", Value + "REPEAT (an invalid length was specified)"},
      {u"SELECT REPEAT('a' FOR 600) || REPEAT('b' FOR 401) FROM one",
       Value + "|| (an invalid length was specified)"},
      {u"SELECT CONCAT(REPEAT('a' FOR 600), REPEAT('b' FOR 401)) FROM one",
       Value + "CONCAT (an invalid length was specified)"},
      {u"SELECT REPLACE('a' WITH 'bb' IN REPEAT('a' FOR 501)) FROM one",
       Value + "REPLACE (an invalid length was specified)"},
      {u"SELECT REPLACE('a' WITH 'bb' IN REPEAT('a' FOR 500)) FROM one", "1000"},
      {u"SELECT QUOTEDSTR(REPEAT('''' FOR 499)) FROM one", "1000"},
      {u"SELECT QUOTEDSTR(REPEAT('''' FOR 500)) FROM one", Value + "QUOTEDSTR (an invalid length was specified)"},
      {u"SELECT LIST(REPEAT(name FOR 400)) FROM one", Value + "LIST (an invalid length was specified)"},
      {u"SELECT LIST(ORDERED REPEAT(name FOR 400)) FROM one", Value + "LIST (an invalid length was specified)"},
      // Three values of 900 are held at once, a fourth is too many.
      {u"SELECT REPEAT('a' FOR 900), REPEAT('b' FOR 900), REPEAT('c' FOR 900) FROM one", "900"},
      {u"SELECT REPEAT('a' FOR 900), REPEAT('b' FOR 900), REPEAT('c' FOR 900), REPEAT('d' FOR 900) FROM one",
       Value + "REPEAT (The size of the values held by the statements is above the maximum of 3000)"},
  };
  for (const Case& C : Cases) EXPECT_EQ(LengthOrError(C.SQL), C.Expected) << exec_test::Utf8Text(C.SQL);
  // Values built again, row after row and run after run, replace the ones
  // they held: nothing adds up.
  for (int Run = 0; Run < 3; ++Run)
    EXPECT_EQ(LengthOrError(u"SELECT REPEAT(name FOR 900) || 'x', REPEAT(name FOR 900) FROM one"), "901");
}

// ============================================================ wide joins

// A join of more tables than every order can be weighed for is ordered
// greedily: each query here, 40 tables listed in a scrambled order with
// their conditions likewise, finds its one row by index look-ups, where a
// walk in the written order visits 10^40 rows.
TEST_F(SessionQueryTest, JoinsOfManyTablesAreOrderedAndAnswered) {
  constexpr int32_t kTables = 40;
  auto Name = [](const char16_t* Prefix, int32_t Table) { return std::u16string(Prefix) + IntToText(Table); };
  for (int32_t T = 1; T <= kTables; ++T) {
    ASSERT_EQ(Exec(u"CREATE TABLE " + Name(u"t", T) + u" (" + Name(u"a", T) + u" INTEGER PRIMARY KEY, " +
                   Name(u"b", T) + u" INTEGER, " + Name(u"x", T) + u" VARCHAR(20))"),
              "");
    std::u16string Insert = u"INSERT INTO " + Name(u"t", T) + u" VALUES ";
    // Row a of table T leads on to row (a mod 10) + 1 of table T + 1.
    for (int32_t A = 1; A <= 10; ++A)
      Insert += (A > 1 ? u", (" : u"(") + IntToText(A) + u", " + IntToText(A % 10 + 1) + u", 't" + IntToText(T) +
                u" row " + IntToText(A) + u"')";
    ASSERT_EQ(Exec(Insert), "");
  }
  // Table T's row on the chain from row 3 of t1.
  auto Expected = [&](int32_t T) { return "t" + std::to_string(T) + " row " + std::to_string((3 + T - 2) % 10 + 1); };
  std::vector<int32_t> Order(kTables);
  for (int32_t T = 0; T < kTables; ++T) Order[static_cast<size_t>(T)] = (T * 17) % kTables + 1;
  for (bool Reversed : {false, true}) {
    std::vector<int32_t> From = Order;
    if (Reversed) std::reverse(From.begin(), From.end());
    std::u16string Sql = u"SELECT x1, x20, x" + IntToText(kTables) + u" FROM ";
    for (size_t i = 0; i < From.size(); ++i) Sql += (i > 0 ? u", " : u"") + Name(u"t", From[i]);
    Sql += u" WHERE a1 = 3";
    for (int32_t T : From)
      if (T < kTables) Sql += u" AND " + Name(u"b", T) + u" = " + Name(u"a", T + 1);
    EXPECT_EQ(SortedOrError(Sql), (TextRows{Expected(1) + "|" + Expected(20) + "|" + Expected(kTables)}));
  }
  // A condition no index serves still joins: the rows that meet it are found
  // among the few the chain reaches.
  std::u16string Sql = u"SELECT x1, x30 FROM t30";
  for (int32_t T = 1; T < 30; ++T) Sql += u", " + Name(u"t", T);
  Sql += u" WHERE x1 = 't1 row 3'";
  for (int32_t T = 1; T < 30; ++T)
    Sql += u" AND " + Name(u"b", T) + (T == 29 ? u" + 0 = " : u" = ") + Name(u"a", T + 1);
  EXPECT_EQ(SortedOrError(Sql), (TextRows{"t1 row 3|" + Expected(30)}));
}

// ============================================================ progress

// A long scan tells the session its progress as it goes, and stops when
// the handler says so.
TEST_F(SessionQueryTest, ALongScanReportsProgressAndCanBeStopped) {
  constexpr int32_t kRows = 5000;
  for (int32_t First = 1; First <= kRows; First += 500) {
    std::u16string Text = u"INSERT INTO Item (Code, Qty) VALUES ";
    for (int32_t I = First; I < First + 500; ++I) Text += (I > First ? u", (" : u"(") + IntToText(I) + u", 1)";
    ASSERT_EQ(Run(Text), 500);
  }
  Session->SetProgressInterval(0);
  std::vector<int32_t> Reports;
  int32_t StopAt = 1000;
  Session->OnProgress = [&](int32_t Percent, bool& Continue) {
    Reports.push_back(Percent);
    if (Percent >= StopAt) Continue = false;
  };
  auto Scan = [&] {
    Reports.clear();
    auto S = Prepare(u"SELECT Code FROM Item WHERE Qty = 1");
    S->WantLiveResult = false;
    return S->Execute()->RowCount();
  };
  EXPECT_EQ(Scan(), kRows);
  ASSERT_GE(Reports.size(), 3u);
  EXPECT_EQ(Reports.front(), 0);
  EXPECT_EQ(Reports.back(), 100);
  // Every row of the first few hundred tells it, then every few hundredth.
  EXPECT_LT(Reports.size(), static_cast<size_t>(kRows) / 8);
  EXPECT_NE(std::find_if(Reports.begin(), Reports.end(), [](int32_t P) { return P > 50 && P < 100; }), Reports.end());

  StopAt = 50;
  const int32_t Copied = Scan();
  EXPECT_GE(Copied, kRows / 2 - 1);
  EXPECT_LT(Copied, kRows / 2 + 300);
}

}  // namespace
