// Cursors over real tables: filters built from indexes and row by row,
// ranges, searches, row changes and locks, and the cursor stream.

#include "engine/execution/local_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "engine/foundation/fault_file.h"
#include "engine/foundation/memory_stream.h"
#include "engine/storage/table_manager_test_util.h"
#include "tests/support/child_process.h"

using namespace table_test;

namespace {

std::string exec_utf8(const std::u16string& S) {
  std::string R;
  for (char16_t Ch : S) R.push_back(Ch < 128 ? static_cast<char>(Ch) : '?');
  return R;
}

// Num: N INTEGER primary key, V INTEGER (index ByV), D INTEGER (descending
// index ByD), S VARCHAR(20) (no index), W VARCHAR(60) (text index ByW),
// B BOOLEAN, L VARCHAR(20) (index ByL).
// Bare: X INTEGER, no index at all.
class CursorTest : public ShopCatalog {
 protected:
  CursorTest() {
    BuildNum();
    BuildBare();
    Restart();
  }
  ~CursorTest() override {
    Cursors.clear();
    Db.reset();
  }

  void BuildNum() {
    auto T = NewTable(u"Num");
    TVODColumn* N = AddColumn(*T, u"N", 6);
    TVODColumn* V = AddColumn(*T, u"V", 6);
    TVODColumn* D = AddColumn(*T, u"D", 6);
    AddColumn(*T, u"S", 1, 20);
    TVODColumn* W = AddColumn(*T, u"W", 1, 60);
    AddColumn(*T, u"B", 4);
    TVODColumn* L = AddColumn(*T, u"L", 1, 20);
    KeyWithIndex(*T, u"NumKey", kPrimaryKey, {N});
    AddIndex(*T, u"ByV", 0, {V});
    TVODIndex* ByD = AddIndex(*T, u"ByD", 0, {D});
    ByD->IndexColumns().IndexColumn(0)->SetDescending(true);
    AddIndex(*T, u"ByW", 4, {W});
    AddIndex(*T, u"ByL", 0, {L});
    Finish(*T, 4);
    Num = AddToSchema(std::move(T));
  }

  void BuildBare() {
    auto T = NewTable(u"Bare");
    AddColumn(*T, u"X", 6);
    Finish(*T, 5);
    Bare = AddToSchema(std::move(T));
  }

  void Restart(bool StandardNulls = true) {
    Cursors.clear();
    Db.reset();
    Db = std::make_unique<FakeDatabase>(Config, Folder);
    Db->SessionFake.RowSettings.RowLockRetries = 1;
    Db->SessionFake.RowSettings.RowLockWait = 1;
    Evaluator = std::make_unique<TVODLocalExprEvaluator>(1, StandardNulls);
  }

  TVODLocalCursor& Open(TVODBaseTable& Table, bool Indexed = false) {
    TVODTableManager& M = Db->Open(Table);
    Cursors.push_back(OpenLocalCursor(M, Evaluator.get(), u"C", false, Indexed, false));
    return *Cursors.back();
  }

  static TVODValue& Col(TVODCursorRow& Row, const std::u16string& Name) {
    return *Row.Values().Items(Row.Cursor().Columns().FindByName(Name, true)->Position());
  }

  // Rows 1..Count: V = N mod 5 (NULL every seventh), D = N, S = "s" + N,
  // W "red apple" for even N, else "blue pear".
  // In a batch when Batch is set.
  void Fill(TVODLocalCursor& C, int32_t Count, bool Batch = false) {
    std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
    if (Batch) C.BeginUpdate();
    for (int32_t n = 1; n <= Count; ++n) {
      C.InitializeRow(*Row);
      Col(*Row, u"N").SetAsInteger(n);
      if (n % 7 != 0) Col(*Row, u"V").SetAsInteger(n % 5);
      Col(*Row, u"D").SetAsInteger(n);
      Col(*Row, u"S").SetAsString(u"s" + IntToStr(n));
      Col(*Row, u"L").SetAsString(u"s" + IntToStr(n));
      Col(*Row, u"W").SetAsString(n % 2 == 0 ? u"red apple" : u"blue pear");
      C.Insert(*Row);
    }
    if (Batch) C.EndUpdate();
  }

  void DeleteN(TVODLocalCursor& C, int32_t N) {
    std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
    for (C.First(); !C.EoF(); C.Next()) {
      C.GetCurrentRow(*Row, false);
      if (Row->Status() == 0 && Col(*Row, u"N").AsInteger() == N) {
        C.Delete(*Row);
        return;
      }
    }
    ADD_FAILURE() << "no row " << N;
  }

  // The N values of the live rows, in cursor order.
  static std::vector<int32_t> Walk(TVODLocalCursor& C, const std::u16string& Column = u"N") {
    std::vector<int32_t> Seen;
    std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
    C.First();
    while (!C.EoF() && !(C.BoF() && C.EoF())) {
      C.GetCurrentRow(*Row, false);
      if (Row->Status() == 0) Seen.push_back(Col(*Row, Column).AsInteger());
      const int32_t Before = C.RowNumber();
      C.Next();
      if (C.RowNumber() == Before) break;
    }
    return Seen;
  }

  static std::set<int32_t> AsSet(const std::vector<int32_t>& V) { return {V.begin(), V.end()}; }

  TVODLocalFilter& FilterOf(TVODLocalCursor& C, int32_t Handle) { return *C.TopLayer().UserFilters->Validate(Handle); }

  qvs_test::TempFolder Tmp;
  std::u16string Folder = U(Tmp.path());
  std::unique_ptr<FakeDatabase> Db;
  std::unique_ptr<TVODLocalExprEvaluator> Evaluator;
  std::vector<std::unique_ptr<TVODLocalCursor>> Cursors;
  TVODBaseTable* Num = nullptr;
  TVODBaseTable* Bare = nullptr;
};

template <class Call>
int32_t ErrorCode(Call&& Do) {
  return EngineError(std::forward<Call>(Do)).ErrorCode();
}

TEST_F(CursorTest, EmptyTableHasNoRows) {
  for (bool Indexed : {false, true}) {
    TVODLocalCursor& C = Open(*Num, Indexed);
    C.First();
    EXPECT_TRUE(C.BoF() && C.EoF());
    C.Last();
    EXPECT_TRUE(C.BoF() && C.EoF());
    EXPECT_EQ(C.RowNumber(), 0);
    EXPECT_EQ(C.RowCount(), 0);
    const int32_t H = C.CreateFilter(u"1 = 1", false, false, false);
    C.ActivateFilter(H);
    EXPECT_EQ(C.RowCount(), 0);
    C.First();
    EXPECT_TRUE(C.BoF() && C.EoF());
  }
}

// Each condition built from an index gives the rows that the same
// condition gives row by row (ORed with a condition no index serves), under
// both NULL settings, on the ascending index of V and the descending index
// of D.
TEST_F(CursorTest, IndexBuiltFiltersMatchRowByRowEvaluation) {
  const std::vector<std::u16string> Cases = {
      u"V = 2", u"V >= 3", u"V > 3", u"V <= 1", u"V < 1", u"V <> 2", u"V BETWEEN 1 AND 3",
      u"V NOT BETWEEN 1 AND 3", u"V IN (1, CAST(NULL AS INTEGER), 3)", u"V NOT IN (1, 3)", u"V IS NULL",
      u"V IS NOT NULL", u"D = 12", u"D >= 15", u"D > 15", u"D <= 5", u"D < 5", u"D <> 7", u"D BETWEEN 4 AND 8",
      u"D NOT BETWEEN 4 AND 8", u"V = 1 OR D > 18", u"V = 2 AND D < 15", u"L LIKE 's1%'", u"L NOT LIKE 's1%'",
      u"W CONTAINS 'red'", u"W CONTAINS 'red apple'", u"NOT (W CONTAINS 'pear')",
      // Patterns without a literal prefix are matched on the index keys.
      u"L LIKE '%1%'", u"L NOT LIKE '%1'", u"L LIKE 's_'", u"L LIKE '%'", u"L NOT LIKE '%'",
      u"L LIKE 's1%' OR L LIKE '%5'",
      // Wildcard words are matched on the words of the text index.
      u"W CONTAINS 'app*'", u"W CONTAINS '*ear'", u"W CONTAINS 'p*'", u"NOT (W CONTAINS 'a*')",
  };
  for (bool Standard : {true, false}) {
    Restart(Standard);
    TVODLocalCursor& C = Open(*Num);
    if (Standard) {  // the second round reopens the same files
      Fill(C, 20);
      DeleteN(C, 3);
      DeleteN(C, 10);
    }
    for (const std::u16string& Indexed : Cases) {
      const std::u16string RowByRow = u"(" + Indexed + u") OR S = 'none'";
      SCOPED_TRACE(exec_utf8(Indexed) + (Standard ? " standard" : " legacy"));
      const int32_t A = C.CreateFilter(Indexed, false, false, false);
      C.ActivateFilter(A);
      const std::set<int32_t> FromIndex = AsSet(Walk(C));
      const int32_t Count = C.RowCount();
      // A NOT CONTAINS reads the rows of its complement to leave out the
      // deleted ones; every other condition here reads no row at all.
      if (Indexed.rfind(u"NOT (", 0) != 0) {
        EXPECT_EQ(FilterOf(C, A).RowsetNavigator().RowsVisited(), 0);
      }
      C.DropFilter(A);
      const int32_t B = C.CreateFilter(RowByRow, false, false, false);
      C.ActivateFilter(B);
      EXPECT_GT(FilterOf(C, B).RowsetNavigator().RowsVisited(), 0);
      EXPECT_EQ(AsSet(Walk(C)), FromIndex);
      EXPECT_EQ(C.RowCount(), Count);
      C.DropFilter(B);
    }
  }
}

// MIN and MAX walk from the index's end: the extreme non-NULL key, or under
// an AND the extreme among the rows already chosen; on a descending index
// the ends swap.
TEST_F(CursorTest, MinAndMaxPickOneRowFromTheIndex) {
  TVODLocalCursor& C = Open(*Num);
  Fill(C, 20);
  DeleteN(C, 1);
  const int32_t H = C.CreateFilter(u"V = 1", false, false, false);
  TVODLocalFilter& F = FilterOf(C, H);
  auto Rows = [&](const TVODSparseBitmap& B) {
    std::set<int32_t> Set;
    for (int32_t n = 0; B.NextBitSet(n);) Set.insert(n);
    return Set;
  };
  const int32_t ByV = C.Indexes().FindByName(u"ByV", true)->Position();
  const int32_t ByD = C.Indexes().FindByName(u"ByD", true)->Position();
  struct Case {
    int32_t Index;
    bool Maximum;
    std::set<int32_t> Within;  // empty: not under an AND
    std::set<int32_t> Expected;
  };
  // Row n holds D = n and V = n mod 5 (NULL for 7 and 14); row 1 is
  // deleted. Under an AND with only NULLs chosen, the choice stays.
  const std::vector<Case> Cases = {
      {ByD, false, {}, {2}},          {ByD, true, {}, {20}},          {ByV, false, {7, 14}, {7, 14}},
      {ByD, true, {3, 9, 11}, {11}},  {ByD, false, {3, 9, 11}, {3}},  {ByV, false, {7, 12, 14}, {12}},
      {ByV, true, {5, 6, 12}, {12}},  {ByV, true, {7, 10}, {10}},
  };
  for (const Case& K : Cases) {
    TVODSparseBitmap B(true, false);
    B.SetBitCount(20);
    for (int32_t r : K.Within) B.SetBit(r);
    F.GetIndexNavigator(K.Index).BuildMinMaxBitmap(B, K.Within.empty() ? toNONE : toAND, K.Maximum);
    EXPECT_EQ(Rows(B), K.Expected) << "index " << K.Index << (K.Maximum ? " max" : " min");
  }
  C.DropFilter(H);
}

// Constant conditions, tables without indexes, deleted rows and the
// row-by-row part of an AND.
TEST_F(CursorTest, FiltersOverLiveRows) {
  TVODLocalCursor& C = Open(*Num);
  Fill(C, 20);
  DeleteN(C, 4);
  DeleteN(C, 9);
  struct Case {
    std::u16string Condition;
    std::set<int32_t> Expected;
  };
  std::set<int32_t> All;
  for (int32_t n = 1; n <= 20; ++n)
    if (n != 4 && n != 9) All.insert(n);
  std::set<int32_t> Odd;
  for (int32_t n : All)
    if (n % 2 == 1) Odd.insert(n);
  const std::vector<Case> Cases = {
      {u"1 = 1", All},
      {u"1 = 0", {}},
      {u"NOT (W CONTAINS 'red')", Odd},
      {u"S = 's5'", {5}},
      {u"V = 2 AND S <> 's7'", {2, 12, 17}},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(exec_utf8(K.Condition));
    const int32_t H = C.CreateFilter(K.Condition, false, false, false);
    C.ActivateFilter(H);
    EXPECT_EQ(AsSet(Walk(C)), K.Expected);
    EXPECT_EQ(C.RowCount(), static_cast<int32_t>(K.Expected.size()));
    C.DropFilter(H);
  }
  // The unindexed half of an AND reads only the rows of the indexed half.
  const int32_t H = C.CreateFilter(u"S <> 's7' AND V = 2", false, false, false);
  C.ActivateFilter(H);
  EXPECT_EQ(FilterOf(C, H).RowsetNavigator().RowsVisited(), 3);
  C.DropFilter(H);

  TVODLocalCursor& B = Open(*Bare);
  std::unique_ptr<TVODCursorRow> Row = B.CreateRow(false);
  for (int32_t x = 1; x <= 5; ++x) {
    B.InitializeRow(*Row);
    Col(*Row, u"X").SetAsInteger(x);
    B.Insert(*Row);
  }
  B.First();
  B.Next();
  B.GetCurrentRow(*Row, false);
  B.Delete(*Row);
  const int32_t All2 = B.CreateFilter(u"1 = 1", false, false, false);
  B.ActivateFilter(All2);
  EXPECT_EQ(AsSet(Walk(B, u"X")), (std::set<int32_t>{1, 3, 4, 5}));
}

// The validater refuses CONTAINS on a column without a text index, so such
// a condition never reaches the bitmap builders.
TEST_F(CursorTest, ContainsWithoutTextIndexIsRefused) {
  TVODLocalCursor& C = Open(*Num);
  Fill(C, 6);
  EXPECT_EQ(ErrorCode([&] { C.CreateFilter(u"S CONTAINS 's1'", false, false, false); }), 1001);
  EXPECT_EQ(C.RowCount(), 6);
}

TEST_F(CursorTest, UserFiltersIntersectAndFailuresLeaveNoFilter) {
  TVODLocalCursor& C = Open(*Num);
  Fill(C, 20);
  const int32_t A = C.CreateFilter(u"D <= 10", false, false, false);
  const int32_t B = C.CreateFilter(u"S <> 's2'", false, false, false);
  C.ActivateFilter(A);
  C.ActivateFilter(B);
  EXPECT_EQ(C.RowCount(), 9);
  C.DeactivateFilter(A);
  EXPECT_EQ(C.RowCount(), 19);
  C.ActivateFilter(A);
  EXPECT_EQ(C.RowCount(), 9);

  const EVODException Syntax = EngineError([&] { C.CreateFilter(u"V = = 2", false, false, false); });
  EXPECT_EQ(Syntax.ErrorCode(), 1001);
  EXPECT_EQ(C.TopLayer().UserFilters->Count(), 3);  // the range filter and A and B
  const EVODException Missing = EngineError([&] { C.DropFilter(12345); });
  EXPECT_EQ(Missing.ErrorCode(), 1001);
  EXPECT_NE(Missing.Message().find(u"Filter not found"), std::u16string::npos);
  EXPECT_EQ(ErrorCode([&] { C.CreateFilter(u"Nope = 1", false, false, false); }), 1001);
  EXPECT_EQ(C.RowCount(), 9);
}

// A filter whose evaluation fails is left inactive: the cursor shows what it
// showed before.
TEST_F(CursorTest, FailedActivationLeavesTheFilterInactive) {
  TVODLocalCursor& C = Open(*Num);
  Fill(C, 10);
  const int32_t A = C.CreateFilter(u"D <= 6", false, false, false);
  C.ActivateFilter(A);
  const int32_t B = C.CreateFilter(u"CAST(S AS INTEGER) > 0", false, false, false);
  EXPECT_EQ(ErrorCode([&] { C.ActivateFilter(B); }), 1001);
  EXPECT_EQ(C.RowCount(), 6);
  EXPECT_EQ(Walk(C), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(CursorTest, FilterOfOneRowInAThousandBecomesARange) {
  TVODLocalCursor& C = Open(*Num, true);
  Fill(C, 1000, true);
  const int32_t H = C.CreateFilter(u"S = 's500'", false, false, false);
  C.ActivateFilter(H);
  EXPECT_EQ(C.RowCount(), 1);
  ASSERT_TRUE(C.GetRangeInEffect());
  EXPECT_EQ(C.GetRangeStartValues()->Items(0)->AsInteger(), 500);
  EXPECT_EQ(C.GetRangeEndValues()->Items(0)->AsInteger(), 500);
  EXPECT_EQ(Walk(C), (std::vector<int32_t>{500}));
}

TEST_F(CursorTest, EstimatesFollowTheIndexDirection) {
  TVODLocalCursor& C = Open(*Num);
  Fill(C, 20);
  struct Case {
    std::u16string Condition;
    int32_t Count;
  };
  for (const Case& K :
       std::vector<Case>{{u"D <= 5", 5}, {u"D >= 15", 6}, {u"D < 5", 4}, {u"V = 2", 3}, {u"L LIKE 's1%'", 11},
                         // wildcards alone: the non-NULL keys, or none; a key scan: every key
                         {u"L LIKE '%'", 20}, {u"L NOT LIKE '%'", 0}, {u"L LIKE '%1'", 20}}) {
    SCOPED_TRACE(exec_utf8(K.Condition));
    const int32_t H = C.CreateFilter(K.Condition, false, false, true);
    auto& F = static_cast<TVODExprFilter&>(FilterOf(C, H));
    EXPECT_EQ(F.Expr().Tokens()->OptimizeCount, K.Count);
    C.DropFilter(H);
  }
  // NOT CONTAINS also reads the rows of what it counts.
  auto Cost = [&](const std::u16string& Condition) {
    const int32_t H = C.CreateFilter(Condition, false, false, true);
    const int64_t Result = static_cast<TVODExprFilter&>(FilterOf(C, H)).Expr().Tokens()->OptimizeCost;
    C.DropFilter(H);
    return Result;
  };
  EXPECT_GT(Cost(u"NOT (W CONTAINS 'red')"), Cost(u"W CONTAINS 'red'"));
  // Bounds the wrong way round make the estimate negative: the index's
  // average count of keys stands in.
  const int32_t H = C.CreateFilter(u"V BETWEEN 3 AND 1", false, false, true);
  auto& F = static_cast<TVODExprFilter&>(FilterOf(C, H));
  EXPECT_EQ(F.Expr().Tokens()->OptimizeCount, C.TableManager().GetIndexManager()->AverageExternalKeys());
}

TEST_F(CursorTest, LocateByIndexAndByScan) {
  TVODLocalCursor& C = Open(*Num);
  Fill(C, 12);
  auto Locate = [&](const std::u16string& Column, const std::u16string& Value) {
    std::unique_ptr<TVODMappedCursorColumns> Columns = C.GetColumnsForNames(Column);
    TVODValues Search(1);
    auto* V = new TVODContainedValue(1);
    V->SetDataType(Column == u"S" ? 1 : 6);
    if (Column == u"S") V->SetLength(20);
    V->SetAsString(Value);
    Search.Add(V);
    return C.Locate(*Columns, Search, 0, false);
  };
  std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
  EXPECT_TRUE(Locate(u"N", u"9"));  // by the primary key
  C.GetCurrentRow(*Row, false);
  EXPECT_EQ(Col(*Row, u"N").AsInteger(), 9);
  EXPECT_TRUE(Locate(u"S", u"s11"));  // by a scan
  C.GetCurrentRow(*Row, false);
  EXPECT_EQ(Col(*Row, u"N").AsInteger(), 11);
  EXPECT_FALSE(Locate(u"S", u"nothing"));
  // A row the filter rejects is not found, with or without an index.
  const int32_t H = C.CreateFilter(u"N <> 5", false, false, false);
  C.ActivateFilter(H);
  EXPECT_FALSE(Locate(u"N", u"5"));
  EXPECT_FALSE(Locate(u"S", u"s5"));
}

// A locate through the active index leaves that index on the row it found
// without searching it again; one through another index, one that misses
// and one after a change still re-place the active index. Each case checks
// the row found and the row after it in the active index's order.
TEST_F(CursorTest, LocateAndFindStandWhereTheActiveIndexSays) {
  TVODLocalCursor& C = Open(*Num, true);
  Fill(C, 30);
  TVODLocalCursor& Other = Open(*Num, true);
  std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
  auto Current = [&]() -> int32_t {
    if (C.BoF() || C.EoF()) return 0;
    C.GetCurrentRow(*Row, false);
    return Row->Status() == 0 ? Col(*Row, u"N").AsInteger() : -1;
  };
  auto DeleteBy = [&](TVODLocalCursor& Cursor, int32_t N) { DeleteN(Cursor, N); };
  // A value of column Column: an integer, text (L) or NULL (no value).
  auto Locate = [&](const std::u16string& Column, std::optional<int32_t> Value, int32_t Partial) {
    std::unique_ptr<TVODMappedCursorColumns> Columns = C.GetColumnsForNames(Column);
    TVODValues Search(1);
    auto* V = new TVODContainedValue(1);
    const bool Text = Column == u"L";
    V->SetDataType(Text ? 1 : 6);
    if (Text) V->SetLength(20);
    if (!Value) V->SetNull(true);
    else if (Text) V->SetAsString(u"s" + IntToStr(*Value));
    else V->SetAsInteger(*Value);
    Search.Add(V);
    return C.Locate(*Columns, Search, Partial, false);
  };
  auto Find = [&](int32_t Value, bool Nearest) {
    TVODContainedCursorKeyValues Key(C);
    Key.Items(0)->SetAsInteger(Value);
    return C.Find(Key, Nearest, false);
  };
  struct TCase {
    const char* Why;
    const char16_t* Active;
    std::function<void()> Before;
    std::function<bool()> Search;
    bool Found;
    int32_t Row;   // 0: none
    int32_t Next;  // after Next(); 0: the end
  };
  auto None = [] {};
  const std::vector<TCase> Cases = {
      {"unique, active", u"NumKey", None, [&] { return Locate(u"N", 9, 0); }, true, 9, 10},
      {"unique, missing: stays", u"NumKey", [&] { Locate(u"N", 9, 0); }, [&] { return Locate(u"N", 31, 0); }, false,
       9, 10},
      {"another index", u"NumKey", None, [&] { return Locate(u"V", 3, 0); }, true, 3, 4},
      {"text index", u"NumKey", None, [&] { return Locate(u"L", 12, 0); }, true, 12, 13},
      {"partial text", u"ByL", None, [&] { return Locate(u"L", 1, 2); }, true, 1, 10},
      {"non-unique, active", u"ByV", None, [&] { return Locate(u"V", 2, 0); }, true, 2, 12},
      {"NULL key", u"ByV", None, [&] { return Locate(u"V", std::nullopt, 0); }, true, 7, 14},
      {"unique under another active index", u"ByV", None, [&] { return Locate(u"N", 20, 0); }, true, 20, 25},
      {"after another cursor's delete", u"ByV", [&] { DeleteBy(Other, 4); }, [&] { return Locate(u"V", 4, 0); },
       true, 9, 19},
      {"after its own delete", u"ByV", [&] { DeleteBy(C, 1); }, [&] { return Locate(u"V", 1, 0); }, true, 6, 11},
      {"after another cursor's delete, unique", u"NumKey", [&] { DeleteBy(Other, 15); },
       [&] { return Locate(u"N", 16, 0); }, true, 16, 17},
      {"find, non-unique", u"ByV", None, [&] { return Find(3, false); }, true, 3, 8},
      {"find, unique", u"NumKey", None, [&] { return Find(22, false); }, true, 22, 23},
      {"find, missing", u"NumKey", None, [&] { return Find(15, false); }, false, 0, 0},
      {"find nearest", u"NumKey", None, [&] { return Find(15, true); }, false, 16, 17},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Why);
    C.SetActiveIndexName(K.Active);
    C.First();
    K.Before();
    EXPECT_EQ(K.Search(), K.Found);
    EXPECT_EQ(Current(), K.Row);
    if (K.Row == 0) continue;
    C.Next();
    EXPECT_EQ(Current(), K.Next);
  }
}

TEST_F(CursorTest, SeventhViewLevelIsRefused) {
  TVODLocalCursor& C = Open(*Num);
  for (int i = 0; i < 6; ++i) C.AddViewManager(&C.TableManager());
  const EVODException E = EngineError([&] { C.AddViewManager(&C.TableManager()); });
  EXPECT_EQ(E.ErrorCode(), 902);
  EXPECT_EQ(E.ErrorMsg(), u"An error occurred with the view Num (Views cannot be nested more than 6 levels deep)");
}

// A read that fails is logged and passes on; it never reads as the end of
// the rows, and the cursor stays where it was.
TEST_F(CursorTest, FailedReadKeepsThePosition) {
  Fill(Open(*Num), 2000, true);
  Cursors.clear();
  Db.reset();
  struct FaultyDatabase : FakeDatabase {
    using FakeDatabase::FakeDatabase;
    ~FaultyDatabase() override { Managers.FreeManagers(); }  // before the files' manager goes
    TVODFileManager* GetSchemaFileManager(const std::u16string& SchemaName) override {
      return SchemaName.empty() || SchemaName == u"Default" ? &Faults : nullptr;
    }
    TVODFaultFileManager Faults;
  };
  FaultyDatabase F(Config, Folder);
  TVODTableManager& M = F.Open(*Num);
  std::unique_ptr<TVODLocalCursor> C = OpenLocalCursor(M, Evaluator.get(), u"C", false, false, false);
  C->First();
  ASSERT_EQ(C->RowNumber(), 1);
  F.Faults.FailAt(TVODFaultKind::fkRead, 1, EIO, true);
  EXPECT_ANY_THROW(C->SetRowNumber(1990));
  ASSERT_FALSE(F.SessionFake.Logged.empty());
  EXPECT_EQ(F.SessionFake.Logged.back().first, cursor_code::SetRowNumber);
  EXPECT_EQ(C->RowNumber(), 1);
  EXPECT_FALSE(C->BoF() && C->EoF());
  F.Faults.ClearFaults();
  C->SetRowNumber(1990);
  EXPECT_EQ(C->RowNumber(), 1990);
  C.reset();
}

// ---------------------------------------------------------------- indexed

TEST_F(CursorTest, IndexedCursorFindsRangesAndBookmarks) {
  TVODLocalCursor& C = Open(*Num, true);
  Fill(C, 30);
  EXPECT_EQ(Walk(C).front(), 1);
  C.SetActiveIndexName(u"ByD");
  EXPECT_EQ(Walk(C).front(), 30);  // descending
  C.SetActiveIndexName(u"NumKey");

  TVODContainedCursorKeyValues Key(C);
  auto SetKey = [&](TVODContainedCursorKeyValues& K, int32_t Value) { K.Items(0)->SetAsInteger(Value); };
  SetKey(Key, 17);
  EXPECT_TRUE(C.Find(Key, false, false));
  std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
  C.GetCurrentRow(*Row, false);
  EXPECT_EQ(Col(*Row, u"N").AsInteger(), 17);
  // A key whose row a filter rejects is not found exactly; nearest moves on.
  const int32_t H = C.CreateFilter(u"S <> 's18'", false, false, false);
  C.ActivateFilter(H);
  SetKey(Key, 18);
  EXPECT_FALSE(C.Find(Key, false, false));
  EXPECT_FALSE(C.Find(Key, true, false));
  C.GetCurrentRow(*Row, false);
  EXPECT_EQ(Col(*Row, u"N").AsInteger(), 19);
  C.DropFilter(H);

  TVODContainedCursorKeyValues End(C);
  SetKey(Key, 5);
  SetKey(End, 8);
  C.SetRange(Key, End);
  EXPECT_TRUE(C.GetRangeInEffect());
  EXPECT_EQ(Walk(C), (std::vector<int32_t>{5, 6, 7, 8}));
  C.Last();
  C.GetCurrentRow(*Row, false);
  EXPECT_EQ(Col(*Row, u"N").AsInteger(), 8);
  C.Next();
  EXPECT_TRUE(C.EoF());
  EXPECT_EQ(C.RowCount(), 4);
  C.SetActiveIndexName(u"ByV");  // a new index drops the range
  EXPECT_FALSE(C.GetRangeInEffect());
  EXPECT_EQ(C.RowCount(), 30);
  C.SetActiveIndexName(u"NumKey");

  C.SetSequenceRange(1, 10);
  EXPECT_EQ(Walk(C), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  C.CancelSequenceRange();
  EXPECT_EQ(C.RowCount(), 30);

  // A bookmark of a deleted row stands on the nearest key.
  SetKey(Key, 12);
  ASSERT_TRUE(C.Find(Key, false, false));
  C.GetCurrentRow(*Row, false);
  C.Delete(*Row);
  EXPECT_FALSE(C.SetToBookmark(Key));
  C.GetCurrentRow(*Row, false);
  EXPECT_EQ(Col(*Row, u"N").AsInteger(), 13);

  // Writing the row number moves the index along.
  C.First();
  C.Next();
  const int32_t Second = C.RowNumber();
  C.Last();
  C.SetRowNumber(Second);
  C.Next();
  C.GetCurrentRow(*Row, false);
  EXPECT_EQ(Col(*Row, u"N").AsInteger(), 3);
}

// A ranged cursor's own inserts, updates and deletes, one after another,
// leave it showing what a cursor given the same range afresh shows: its
// bounding range is assigned again at every change.
TEST_F(CursorTest, RangedCursorAfterItsOwnChangesShowsAsAFreshOne) {
  TVODLocalCursor& C = Open(*Num, true);
  Fill(C, 20);
  C.SetActiveIndexName(u"NumKey");
  auto Range = [](TVODLocalCursor& Cursor, int32_t From, int32_t To) {
    TVODContainedCursorKeyValues Start(Cursor);
    TVODContainedCursorKeyValues End(Cursor);
    Start.Items(0)->SetAsInteger(From);
    End.Items(0)->SetAsInteger(To);
    Cursor.SetRange(Start, End);
  };
  Range(C, 5, 12);
  std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
  auto Check = [&](const char* Step) {
    TVODLocalCursor& Fresh = Open(*Num, true);
    Fresh.SetActiveIndexName(u"NumKey");
    Range(Fresh, 5, 12);
    EXPECT_EQ(Walk(C), Walk(Fresh)) << Step;
    EXPECT_EQ(C.RowCount(), Fresh.RowCount()) << Step;
  };
  auto Stand = [&](int32_t N) {
    TVODContainedCursorKeyValues Key(C);
    Key.Items(0)->SetAsInteger(N);
    EXPECT_TRUE(C.Find(Key, false, false)) << N;
    C.GetCurrentRow(*Row, false);
  };
  for (int32_t Round = 0; Round < 3; ++Round) {
    C.InitializeRow(*Row);
    Col(*Row, u"N").SetAsInteger(100 + Round);  // outside the range
    C.Insert(*Row);
    Check("insert outside");
    C.InitializeRow(*Row);
    Col(*Row, u"N").SetAsInteger(-1 - Round);
    C.Insert(*Row);
    Check("insert below");
    Stand(6 + Round);
    Col(*Row, u"N").SetAsInteger(50 + Round);  // moved out of the range
    C.Update(*Row);
    Check("update out");
    Stand(9 + Round);
    C.Delete(*Row);
    Check("delete");
  }
  EXPECT_EQ(Walk(C), (std::vector<int32_t>{5, 12}));
}

// While its range is its only filter, a ranged cursor's bitmaps take each
// of its own row changes one row at a time instead of being rebuilt; rows
// inserted into the range and moved within it, another cursor's inserts,
// a new range, and another filter set and dropped between the changes
// leave it showing what a cursor given the same filters afresh shows.
TEST_F(CursorTest, RangedCursorFollowsItsRowChangesAsARebuildWould) {
  TVODLocalCursor& C = Open(*Num, true);
  Fill(C, 20);
  TVODLocalCursor& Other = Open(*Num, true);
  C.SetActiveIndexName(u"NumKey");
  int32_t From = 5;
  int32_t To = 60;
  std::u16string Filter;
  auto Range = [](TVODLocalCursor& Cursor, int32_t Start, int32_t End) {
    TVODContainedCursorKeyValues StartKey(Cursor);
    TVODContainedCursorKeyValues EndKey(Cursor);
    StartKey.Items(0)->SetAsInteger(Start);
    EndKey.Items(0)->SetAsInteger(End);
    Cursor.SetRange(StartKey, EndKey);
  };
  Range(C, From, To);
  std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
  auto Check = [&](const std::string& Step) {
    TVODLocalCursor& Fresh = Open(*Num, true);
    Fresh.SetActiveIndexName(u"NumKey");
    Range(Fresh, From, To);
    if (!Filter.empty()) Fresh.ActivateFilter(Fresh.CreateFilter(Filter, false, false, false));
    EXPECT_EQ(Walk(C), Walk(Fresh)) << Step;
    EXPECT_EQ(C.RowCount(), Fresh.RowCount()) << Step;
  };
  auto Insert = [&](TVODLocalCursor& Into, int32_t N) {
    std::unique_ptr<TVODCursorRow> New = Into.CreateRow(false);
    Into.InitializeRow(*New);
    Col(*New, u"N").SetAsInteger(N);
    Col(*New, u"V").SetAsInteger(N % 5);
    Into.Insert(*New);
  };
  auto Stand = [&](int32_t N) {
    TVODContainedCursorKeyValues Key(C);
    Key.Items(0)->SetAsInteger(N);
    EXPECT_TRUE(C.Find(Key, false, false)) << N;
    C.GetCurrentRow(*Row, false);
  };
  int32_t Next = 21;
  int32_t Second = 0;
  for (int32_t Round = 0; Round < 4; ++Round) {
    const std::string R = " round " + std::to_string(Round);
    if (Round == 3) {
      C.DropFilter(Second);
      Filter.clear();
      Check("second filter dropped" + R);
    }
    Insert(C, Next++);
    Check("insert inside" + R);
    Insert(C, Next++);
    Check("second insert inside" + R);
    Stand(Next - 1);
    Col(*Row, u"N").SetAsInteger(Next++);  // a new key, still inside
    C.Update(*Row);
    Check("update within" + R);
    Insert(Other, Next++);
    Check("another cursor's insert" + R);
    Insert(C, 100 + Round);  // outside
    Check("insert outside" + R);
    Stand(Next - 2);
    C.Delete(*Row);
    Check("delete inside" + R);
    if (Round == 1) {
      From = 8;
      To = 58;
      Range(C, From, To);
      Check("new range" + R);
    }
    if (Round == 2) {
      Filter = u"V <> 1";
      Second = C.CreateFilter(Filter, false, false, false);
      C.ActivateFilter(Second);
      Check("second filter" + R);
    }
  }
  const int32_t H = C.CreateFilter(u"V <> 2", false, false, false);
  C.ActivateFilter(H);
  C.DropFilter(H);
  Insert(C, Next++);
  Check("filter set and dropped");
}

// The server moves a cursor to its client's bookmark once per
// unsynchronized spell and takes over the client's EoF.
TEST_F(CursorTest, SynchronizeToBookmarkMovesOncePerSpell) {
  TVODLocalCursor& C = Open(*Num, true);
  Fill(C, 5);
  std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
  auto Current = [&] {
    C.GetCurrentRow(*Row, false);
    return Col(*Row, u"N").AsInteger();
  };
  TVODContainedCursorKeyValues Key(C);
  Key.Items(0)->SetAsInteger(3);
  C.First();
  EXPECT_TRUE(C.Synchronized());  // an indexed cursor starts in step
  C.SynchronizeToBookmark(Key, false, false);
  EXPECT_EQ(Current(), 1);

  C.SetSynchronized(false);
  C.SynchronizeToBookmark(Key, false, false);
  EXPECT_TRUE(C.Synchronized());
  EXPECT_EQ(Current(), 3);
  EXPECT_FALSE(C.BoF() || C.EoF());
  Key.Items(0)->SetAsInteger(4);
  C.SynchronizeToBookmark(Key, false, false);  // in step: no move
  EXPECT_EQ(Current(), 3);

  C.SetSynchronized(false);
  Key.Items(0)->SetAsInteger(5);
  C.SynchronizeToBookmark(Key, false, true);
  EXPECT_TRUE(C.EoF());
  EXPECT_EQ(Current(), 5);

  // Without an index there is no key to go to.
  TVODLocalCursor& Plain = Open(*Num);
  EXPECT_FALSE(Plain.Synchronized());
  Plain.First();
  const int32_t Before = Plain.RowNumber();
  Plain.SynchronizeToBookmark(Key, false, false);
  EXPECT_TRUE(Plain.Synchronized());
  EXPECT_EQ(Plain.RowNumber(), Before);
  Plain.CreateSynchronizeRow();
  ASSERT_NE(Plain.SynchronizeRow(), nullptr);
  EXPECT_EQ(Plain.SynchronizeRow()->Values().Count(), Plain.Columns().Count());
}

// Generated columns are recomputed into a row; one that cannot be computed
// shows NULL instead of failing the read.
TEST_F(CursorTest, GeneratedColumnsAreRecomputedAndFailuresGiveNull) {
  auto T = NewTable(u"Gen");
  AddColumn(*T, u"Qty", 6);
  TVODColumn* Twice = AddColumn(*T, u"Twice", 6);
  Twice->SetGenerated(true);
  Twice->GenerateExpr()->SetExpression(u"Qty * 2");
  Finish(*T, 6);
  TVODBaseTable* Gen = AddToSchema(std::move(T));
  bool Fail = false;
  Db->Evaluate.Assigners[u"Qty * 2"] = [&](TVODRowValues& Values, TVODValue& Target) {
    if (Fail) throw EVODException(9999, u"no");
    Target.SetAsInteger(Values.Items(1)->AsInteger() * 2);
  };
  TVODLocalCursor& C = Open(*Gen);
  std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
  C.InitializeRow(*Row);
  Col(*Row, u"Qty").SetAsInteger(21);
  C.EvaluateGeneratedColumns(Row->Values());
  EXPECT_EQ(Col(*Row, u"Twice").AsInteger(), 42);
  Fail = true;
  C.EvaluateGeneratedColumns(Row->Values());
  EXPECT_TRUE(Col(*Row, u"Twice").Null());
}

TEST_F(CursorTest, IndexedCursorWithoutActiveIndexWalksRowOrder) {
  TVODLocalCursor& B = Open(*Bare, true);
  B.SetActiveIndex(-1);
  EXPECT_EQ(B.GetActiveIndex(), -1);
  std::unique_ptr<TVODCursorRow> Row = B.CreateRow(false);
  for (int32_t x : {3, 1, 2}) {
    B.InitializeRow(*Row);
    Col(*Row, u"X").SetAsInteger(x);
    B.Insert(*Row);
  }
  EXPECT_EQ(Walk(B, u"X"), (std::vector<int32_t>{3, 1, 2}));
}

// ---------------------------------------------------------------- changes

// After an insert the cursor stands on the new row, in the order of its
// active index, unique or not, whether the key went into a leaf as it was
// or into one that split; Next and Prior go on from there.
TEST_F(CursorTest, AnInsertLeavesTheCursorOnTheNewRowInIndexOrder) {
  TVODLocalCursor& C = Open(*Num, true);
  std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
  std::unique_ptr<TVODCursorRow> Seen = C.CreateRow(false);
  auto Current = [&](const std::u16string& Column) {
    C.GetCurrentRow(*Seen, false);
    return Col(*Seen, Column).AsInteger();
  };
  int32_t N = 0;
  for (const std::u16string Index : {u"NumKey", u"ByV"}) {
    SCOPED_TRACE(exec_utf8(Index));
    C.SetActiveIndexName(Index);
    const std::u16string Key = Index == u"ByV" ? u"V" : u"N";
    for (int32_t i = 0; i < 700; ++i) {
      C.InitializeRow(*Row);
      // Keys spread over the tree: the primary key scrambled, V in few values.
      const int32_t Number = 1 + (i * 389) % 700 + N;
      Col(*Row, u"N").SetAsInteger(Number);
      Col(*Row, u"V").SetAsInteger(Number % 13);
      ASSERT_TRUE(C.Insert(*Row));
      ASSERT_EQ(Current(u"N"), Number);
      if (i % 97 != 0) continue;
      const int32_t Here = Current(Key);
      C.Next();
      if (!C.EoF()) {
        EXPECT_GE(Current(Key), Here);
      }
      C.Prior();
      C.Prior();
      if (!C.BoF()) {
        EXPECT_LE(Current(Key), Here);
      }
    }
    N += 700;
    const std::vector<int32_t> Order = Walk(C, Key);
    EXPECT_EQ(static_cast<int32_t>(Order.size()), N);
    EXPECT_TRUE(std::is_sorted(Order.begin(), Order.end()));
  }
}

// After an insert the cursor stands where a search for the new key would
// put it: on the new row when its filters and range take it in (also when
// it lands before where the cursor stood, or among equal keys), else on the
// row the search settles on; stepping on from there meets the rows a fresh
// cursor with the same filters walks.
TEST_F(CursorTest, AnInsertStandsWhereASearchForItsKeyWould) {
  TVODLocalCursor& Filler = Open(*Num, true);
  Fill(Filler, 20);
  struct Case {
    const char* Name;
    std::u16string Index;
    std::u16string Filter;
    int32_t From, To;  // a range when To > 0
    int32_t N, V, D;   // the new row; V, D 0: NULL
    int32_t OtherN;    // another cursor's insert just before, when set
    int32_t Stands;    // the N the cursor stands on after the insert
  };
  const Case Cases[] = {
      {"before the cursor", u"NumKey", u"", 0, 0, 0, 0, 0, 0, 0},
      {"among equal keys", u"ByD", u"", 0, 0, 30, 0, 7, 0, 30},
      {"left out by a filter", u"ByV", u"V <> 1", 0, 0, 31, 1, 0, 0, 2},
      {"taken by a filter", u"ByV", u"V <> 1", 0, 0, 32, 3, 0, 0, 32},
      {"above the range", u"NumKey", u"", 5, 12, 50, 0, 0, 0, 12},
      {"inside the range", u"NumKey", u"", 5, 25, 22, 0, 0, 0, 22},
      {"after another cursor's insert", u"NumKey", u"", 0, 0, 35, 0, 0, 40, 35},
  };
  auto Setup = [](TVODLocalCursor& Cursor, const Case& K) {
    Cursor.SetActiveIndexName(K.Index);
    if (K.To > 0) {
      TVODContainedCursorKeyValues Start(Cursor);
      TVODContainedCursorKeyValues End(Cursor);
      Start.Items(0)->SetAsInteger(K.From);
      End.Items(0)->SetAsInteger(K.To);
      Cursor.SetRange(Start, End);
    }
    if (!K.Filter.empty()) Cursor.ActivateFilter(Cursor.CreateFilter(K.Filter, false, false, false));
  };
  auto NewRow = [](TVODLocalCursor& Into, int32_t N, int32_t V, int32_t D) {
    std::unique_ptr<TVODCursorRow> Row = Into.CreateRow(false);
    Into.InitializeRow(*Row);
    Col(*Row, u"N").SetAsInteger(N);
    if (V != 0) Col(*Row, u"V").SetAsInteger(V);
    if (D != 0) Col(*Row, u"D").SetAsInteger(D);
    return Row;
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    TVODLocalCursor& C = Open(*Num, true);
    Setup(C, K);
    C.Last();
    if (K.OtherN != 0) {
      TVODLocalCursor& Other = Open(*Num, true);
      ASSERT_TRUE(Other.Insert(*NewRow(Other, K.OtherN, 0, 0)));
    }
    ASSERT_TRUE(C.Insert(*NewRow(C, K.N, K.V, K.D)));
    std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
    auto Current = [&] {
      C.GetCurrentRow(*Row, false);
      return Col(*Row, u"N").AsInteger();
    };
    ASSERT_FALSE(C.BoF() && C.EoF());
    EXPECT_EQ(Current(), K.Stands);
    TVODLocalCursor& Fresh = Open(*Num, true);
    Setup(Fresh, K);
    const std::vector<int32_t> Order = Walk(Fresh);
    const auto At = std::find(Order.begin(), Order.end(), K.Stands);
    ASSERT_NE(At, Order.end());
    C.Next();
    if (At + 1 == Order.end()) {
      EXPECT_TRUE(C.EoF());  // still on the last row
    } else {
      EXPECT_EQ(Current(), *(At + 1));
      C.Prior();
    }
    C.Prior();
    if (At == Order.begin())
      EXPECT_TRUE(C.BoF());
    else
      EXPECT_EQ(Current(), *(At - 1));
    EXPECT_EQ(Walk(C), Order);
  }
}

// An update stands the cursor on the row it wrote, at the row's place in
// the active index: the place it had when no key of that index changed
// (also after another cursor's insert, which the update must not miss),
// the new place when one did.
TEST_F(CursorTest, AnUpdateLeavesTheCursorOnTheRowAtItsPlaceInIndexOrder) {
  TVODLocalCursor& C = Open(*Num, true);
  Fill(C, 400);
  TVODLocalCursor& Other = Open(*Num, true);
  std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
  std::unique_ptr<TVODCursorRow> New = Other.CreateRow(false);
  // The rows Fill made, in the order a walk meets them; Other's rows have N
  // over 1000.
  auto Filled = [](const std::vector<int32_t>& Ns) {
    std::vector<int32_t> Out;
    for (int32_t N : Ns)
      if (N <= 400) Out.push_back(N);
    return Out;
  };
  int32_t NextN = 1000;
  for (const std::u16string Index : {u"NumKey", u"ByV", u"ByD", u"ByL"}) {
    SCOPED_TRACE(exec_utf8(Index));
    C.SetActiveIndexName(Index);
    const std::vector<int32_t> Before = Filled(Walk(C));
    std::vector<int32_t> Seen;
    int32_t Step = 0;
    for (C.First(); !C.EoF(); C.Next(), ++Step) {
      C.GetCurrentRow(*Row, false);
      const int32_t N = Col(*Row, u"N").AsInteger();
      Seen.push_back(N);
      if (Step % 3 == 1) {
        // Another cursor's row lands beside this one in every index.
        Other.InitializeRow(*New);
        Col(*New, u"N").SetAsInteger(++NextN);
        Col(*New, u"D").SetAsInteger(N);
        Col(*New, u"L").SetAsString(Col(*Row, u"L").AsString());
        if (!Col(*Row, u"V").Null()) Col(*New, u"V").SetAsInteger(Col(*Row, u"V").AsInteger());
        ASSERT_TRUE(Other.Insert(*New));
        C.GetCurrentRow(*Row, false);
      }
      Col(*Row, u"S").SetAsString(u"u" + IntToStr(Step));
      ASSERT_TRUE(C.Update(*Row));
      C.GetCurrentRow(*Row, false);
      ASSERT_EQ(Col(*Row, u"N").AsInteger(), N);
    }
    // Each row once, in index order, whatever the other cursor added.
    EXPECT_EQ(Filled(Seen), Before);
    EXPECT_EQ(Filled(Walk(C)), Before);
  }
  // A changed key moves the row: the cursor follows it to its new place.
  C.SetActiveIndexName(u"ByD");
  C.First();
  C.GetCurrentRow(*Row, false);
  const int32_t N = Col(*Row, u"N").AsInteger();
  Col(*Row, u"D").SetAsInteger(-5);
  ASSERT_TRUE(C.Update(*Row));
  C.GetCurrentRow(*Row, false);
  EXPECT_EQ(Col(*Row, u"N").AsInteger(), N);
  C.Next();
  EXPECT_TRUE(C.EoF());  // descending: -5 is the last key
}

TEST_F(CursorTest, RowLocksAndChangeChecksBetweenTwoCursors) {
  TVODLocalCursor& A = Open(*Num);
  Fill(A, 5);
  TVODLocalCursor& B = Open(*Num);
  std::unique_ptr<TVODCursorRow> RowA = A.CreateRow(false);
  std::unique_ptr<TVODCursorRow> RowB = B.CreateRow(false);
  A.First();
  A.GetCurrentRow(*RowA, false);
  B.First();
  B.GetCurrentRow(*RowB, false);

  A.LockRow(*RowA, 0, 0);
  A.LockRow(*RowA, 0, 0);  // nothing the second time
  EXPECT_EQ(ErrorCode([&] { B.LockRow(*RowB, 0, 0); }), 1005);
  A.UnlockRow(*RowA);
  B.LockRow(*RowB, 0, 0);
  B.UnlockAllRows();

  // An unmodified row is not written and its edit lock goes.
  A.GetCurrentRow(*RowA, true);
  EXPECT_FALSE(A.Update(*RowA));
  B.LockRow(*RowB, 0, 0);
  B.UnlockRow(*RowB);

  // Deleted under the reader: 1007 when it locks.
  B.Delete(*RowB);
  EXPECT_EQ(ErrorCode([&] { A.GetCurrentRow(*RowA, true); }), 1007);

  // Pessimistic: a change since the caller's read shows at the locked read.
  Db->SessionFake.RowSettings.DetectRowChanges = true;
  A.Last();
  A.GetCurrentRow(*RowA, false);
  B.Last();
  B.GetCurrentRow(*RowB, true);
  Col(*RowB, u"S").SetAsString(u"first");
  EXPECT_TRUE(B.Update(*RowB));
  EXPECT_EQ(ErrorCode([&] { A.GetCurrentRow(*RowA, true); }), 1008);

  // Optimistic: the change shows at Update, not at the read.
  Db->SessionFake.RowSettings.RowLockProtocol = rpOptimistic;
  A.Last();
  A.GetCurrentRow(*RowA, false);
  A.GetCurrentRow(*RowA, true);
  B.Last();
  B.GetCurrentRow(*RowB, true);
  Col(*RowB, u"S").SetAsString(u"changed");
  EXPECT_TRUE(B.Update(*RowB));
  Col(*RowA, u"S").SetAsString(u"mine");
  EXPECT_EQ(ErrorCode([&] { A.Update(*RowA); }), 1008);
}

TEST_F(CursorTest, ConstrainedStaticAndFilteredChanges) {
  TVODLocalCursor& C = Open(*Num);
  Fill(C, 12);
  const int32_t H = C.CreateFilter(u"V = 2", false, false, false);
  C.ActivateFilter(H);
  EXPECT_EQ(C.RowCount(), 2);
  std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
  C.SetConstrained(true);
  C.InitializeRow(*Row);
  Col(*Row, u"N").SetAsInteger(50);
  Col(*Row, u"V").SetAsInteger(3);
  EXPECT_EQ(ErrorCode([&] { C.Insert(*Row); }), 1009);
  C.SetConstrained(false);
  EXPECT_TRUE(C.Insert(*Row));
  EXPECT_EQ(C.RowCount(), 2);  // inserted, but outside the filter
  Col(*Row, u"N").SetAsInteger(51);
  Col(*Row, u"V").SetAsInteger(2);
  EXPECT_TRUE(C.Insert(*Row));
  EXPECT_EQ(C.RowCount(), 3);
  C.First();
  C.GetCurrentRow(*Row, false);
  EXPECT_TRUE(C.Delete(*Row));
  EXPECT_EQ(C.RowCount(), 2);
  C.DropFilter(H);

  TVODLocalCursor& S = Open(*Num);
  S.SetStatic(true);
  const int32_t Before = S.RowCount();
  std::unique_ptr<TVODCursorRow> New = S.CreateRow(false);
  S.InitializeRow(*New);
  Col(*New, u"N").SetAsInteger(70);
  S.Insert(*New);
  EXPECT_EQ(S.RowCount(), Before);
}

TEST_F(CursorTest, RowNoLongerVisibleAfterAnotherChange) {
  TVODLocalCursor& A = Open(*Num, true);
  Fill(A, 6);
  TVODLocalCursor& B = Open(*Num);
  const int32_t H = A.CreateFilter(u"V = 2", false, false, false);
  A.ActivateFilter(H);
  std::unique_ptr<TVODCursorRow> RowA = A.CreateRow(false);
  A.First();
  A.GetCurrentRow(*RowA, false);
  ASSERT_EQ(Col(*RowA, u"N").AsInteger(), 2);
  std::unique_ptr<TVODCursorRow> RowB = B.CreateRow(false);
  B.First();
  B.Next();
  B.GetCurrentRow(*RowB, true);
  Col(*RowB, u"V").SetAsInteger(4);
  ASSERT_TRUE(B.Update(*RowB));
  EXPECT_EQ(ErrorCode([&] { A.GetCurrentRow(*RowA, true); }), 1010);
}

TEST_F(CursorTest, AnotherProcessesInsertIsSeenAfterRefresh) {
  TVODLocalCursor& C = Open(*Num);
  Fill(C, 3);
  EXPECT_EQ(C.RowCount(), 3);
  qvs_test::ChildProcess Child([&] {
    FakeDatabase Other(Config, Folder);
    TVODTableManager& M = Other.Open(*Num);
    TVODLocalExprEvaluator E(1, true);
    std::unique_ptr<TVODLocalCursor> O = OpenLocalCursor(M, &E, u"O", false, false, false);
    std::unique_ptr<TVODCursorRow> Row = O->CreateRow(false);
    O->InitializeRow(*Row);
    Col(*Row, u"N").SetAsInteger(99);
    const bool Done = O->Insert(*Row);
    O.reset();
    return Done;
  });
  ASSERT_TRUE(Child.Ready());
  EXPECT_TRUE(C.Refresh());
  EXPECT_EQ(C.RowCount(), 4);
  EXPECT_EQ(AsSet(Walk(C)), (std::set<int32_t>{1, 2, 3, 99}));
  Child.Finish();
}

TEST_F(CursorTest, RowLockedByAnotherProcess) {
  TVODLocalCursor& C = Open(*Num);
  Fill(C, 3);
  qvs_test::ChildProcess Child([&] {
    // Kept until the child ends, so that its lock outlives the report.
    auto* Other = new FakeDatabase(Config, Folder);
    TVODTableManager& M = Other->Open(*Num);
    auto* E = new TVODLocalExprEvaluator(1, true);
    TVODLocalCursor* O = OpenLocalCursor(M, E, u"O", false, false, false).release();
    std::unique_ptr<TVODCursorRow> Row = O->CreateRow(false);
    O->First();
    O->Next();
    O->GetCurrentRow(*Row, false);
    O->LockRow(*Row, 0, 0);
    return true;
  });
  ASSERT_TRUE(Child.Ready());
  std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
  C.First();
  C.GetCurrentRow(*Row, false);
  C.LockRow(*Row, 0, 0);
  C.Next();
  C.GetCurrentRow(*Row, false);
  EXPECT_EQ(ErrorCode([&] { C.LockRow(*Row, 0, 0); }), 1005);
  EXPECT_EQ(ErrorCode([&] { C.GetCurrentRow(*Row, true); }), 1005);
  Child.Finish();
  C.LockRow(*Row, 0, 0);
}

// A batch locks each row it writes until it ends; then every row is free
// to another session, consecutive row numbers included.
TEST_F(CursorTest, ABatchLeavesNoRowLocked) {
  for (bool Flush : {false, true}) {
    Restart();
    TVODLocalCursor& C = Open(*Num);
    C.BeginUpdate();
    std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
    for (int32_t n = 1; n <= 6; ++n) {
      C.InitializeRow(*Row);
      Col(*Row, u"N").SetAsInteger(n + (Flush ? 10 : 0));
      C.Insert(*Row);
      if (Flush && n == 3) C.FlushUpdate();
    }
    C.EndUpdate();
    FakeDatabase Other(Config, Folder);
    Other.SessionFake.RowSettings.RowLockRetries = 1;
    Other.SessionFake.RowSettings.RowLockWait = 1;
    TVODLocalExprEvaluator E(1, true);
    std::unique_ptr<TVODLocalCursor> O = OpenLocalCursor(Other.Open(*Num), &E, u"O", false, false, false);
    std::unique_ptr<TVODCursorRow> Seen = O->CreateRow(false);
    std::vector<int32_t> Refused;
    for (O->First(); !O->EoF(); O->Next()) {
      O->GetCurrentRow(*Seen, false);
      try {
        O->LockRow(*Seen, 0, 0);
      } catch (const EVODException&) {
        Refused.push_back(O->RowNumber());
      }
    }
    EXPECT_EQ(Refused, std::vector<int32_t>{}) << "flushed part way: " << Flush;
    O.reset();
  }
}

// A reset lets go of the row locks and of the table open it was handed,
// once; the destructor's reset after it does nothing more.
TEST_F(CursorTest, ResetReleasesRowLocksAndTheHandedTableOnce) {
  Fill(Open(*Num), 2);
  TVODTableManager& M = Db->Open(*Num);  // the open handed to the cursor below
  std::unique_ptr<TVODLocalCursor> C = OpenLocalCursor(M, Evaluator.get(), u"R", false, false, false);
  C->SetClosesTable(true);
  std::unique_ptr<TVODCursorRow> Row = C->CreateRow(false);
  C->First();
  C->GetCurrentRow(*Row, true);
  ASSERT_TRUE(M.IsRowLocked(Row->Number(), false));
  const int32_t Uses = M.UseCount();
  C->Reset();
  C->Reset();
  EXPECT_FALSE(M.IsRowLocked(Row->Number(), false));
  EXPECT_EQ(M.UseCount(), Uses - 1);
  C.reset();
  EXPECT_EQ(M.UseCount(), Uses - 1);
}

// ---------------------------------------------------------------- streams

TEST_F(CursorTest, StreamLoadsIntoColumnsInAnotherOrder) {
  TVODLocalCursor& C = Open(*Num);
  Fill(C, 5);
  TVODMemoryStream Stream(1);
  C.SaveToStream(Stream, true);

  auto T = NewTable(u"Swapped");
  AddColumn(*T, u"L", 1, 20);
  AddColumn(*T, u"B", 4);
  AddColumn(*T, u"W", 1, 60);
  AddColumn(*T, u"S", 1, 20);
  AddColumn(*T, u"D", 6);
  AddColumn(*T, u"V", 6);
  AddColumn(*T, u"N", 6);
  Finish(*T, 6);
  TVODBaseTable* Swapped = AddToSchema(std::move(T));
  TVODLocalCursor& Target = Open(*Swapped);
  Stream.SetPosition(4);
  Target.LoadFromStream(Stream, 0);
  EXPECT_EQ(Target.RowCount(), 5);
  std::unique_ptr<TVODCursorRow> Row = Target.CreateRow(false);
  Target.Last();
  Target.GetCurrentRow(*Row, false);
  EXPECT_EQ(Col(*Row, u"N").AsInteger(), 5);
  EXPECT_EQ(Col(*Row, u"S").AsString(), u"s5");

  // Bad streams: each is refused before anything is read into a row.
  auto Load = [&](const std::vector<uint8_t>& Bytes) {
    TVODMemoryStream Bad(1);
    Bad.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    Bad.SetPosition(0);
    return EngineError([&] { Target.LoadFromStream(Bad, 0); });
  };
  std::vector<uint8_t> Whole(Stream.Memory() + 4, Stream.Memory() + Stream.Size());
  std::vector<uint8_t> Truncated(Whole.begin(), Whole.begin() + 30);
  EXPECT_EQ(Load(Truncated).ErrorCode(), 1003);
  std::vector<uint8_t> Huge = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
  const EVODException Oversized = Load(Huge);
  EXPECT_EQ(Oversized.ErrorCode(), 1003);
  EXPECT_NE(Oversized.Message().find(u"truncated or invalid"), std::u16string::npos);
  std::vector<uint8_t> Signed = Whole;
  Signed[4] ^= 0xFF;
  const EVODException Signature = Load(Signed);
  EXPECT_EQ(Signature.ErrorCode(), 1003);
  EXPECT_NE(Signature.Message().find(u"signature is invalid"), std::u16string::npos);
  EXPECT_EQ(Target.RowCount(), 5);
}


// ---------------------------------------------------------------- text files

TVODMemoryStream& Bytes(TVODMemoryStream& Stream, const std::string& Text) {
  Stream.Write(Text.data(), static_cast<int32_t>(Text.size()));
  Stream.SetPosition(0);
  return Stream;
}

std::string Utf16Bytes(const std::u16string& Text, bool Mark) {
  std::string R = Mark ? std::string("\xFF\xFE") : std::string();
  for (char16_t C : Text) {
    R.push_back(static_cast<char>(C & 0xFF));
    R.push_back(static_cast<char>(C >> 8));
  }
  return R;
}

TEST_F(CursorTest, DelimitedImport) {
  struct Case {
    const char* What;
    std::string File;
    bool Headers;
    int32_t MaxRows;
    std::vector<std::pair<int32_t, std::u16string>> Rows;  // N and S of each row, in order
  };
  const std::vector<Case> Cases = {
      {"quoted delimiter, doubled quote and line end", "1,2,3,\"a,b\"\"c\r\nd\",w\r\n2,,,\"\",\r\n", false, -1,
       {{1, u"a,b\"c\r\nd"}, {2, u""}}},
      {"header name that is no column", "N,Bogus,S\r\n5,xx,hello\r\n6,yy,there\n", true, -1, {{5, u"hello"}, {6, u"there"}}},
      {"last line without line end", "7,1,1,seven,w\r\n8,1,1,eight,w", false, -1, {{7, u"seven"}, {8, u"eight"}}},
      {"MaxRows", "1,,,a\n2,,,b\n3,,,c\n4,,,d\n5,,,e\n6,,,f\n7,,,g\n8,,,h\n9,,,i\n10,,,j\n11,,,k\n12,,,l\n", false, 10,
       {{1, u"a"}, {2, u"b"}, {3, u"c"}, {4, u"d"}, {5, u"e"}, {6, u"f"}, {7, u"g"}, {8, u"h"}, {9, u"i"}, {10, u"j"}}},
      {"byte-order mark", Utf16Bytes(u"3,1,1,\u00e9t\u00e9,w\r\n", true), false, -1, {{3, u"\u00e9t\u00e9"}}},
      {"zero byte without mark", Utf16Bytes(u"4,1,1,four,w\r\n", false), false, -1, {{4, u"four"}}},
      {"ANSI", "9,1,1,caf\xE9,w\r\n", false, -1, {{9, u"caf\u00e9"}}},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.What);
    Restart();
    TVODLocalCursor& C = Open(*Num);
    C.Empty(true);
    TVODMemoryStream File(1);
    TVODTextFileOptions O;
    O.Headers = K.Headers;
    O.MaxRows = K.MaxRows;
    EXPECT_TRUE(C.ImportFrom(Bytes(File, K.File), u"in.txt", O));
    std::vector<std::pair<int32_t, std::u16string>> Seen;
    std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
    C.First();
    while (!C.EoF() && !(C.BoF() && C.EoF())) {
      C.GetCurrentRow(*Row, false);
      if (Row->Status() == 0) Seen.emplace_back(Col(*Row, u"N").AsInteger(), Col(*Row, u"S").AsString());
      const int32_t Before = C.RowNumber();
      C.Next();
      if (C.RowNumber() == Before) break;
    }
    EXPECT_EQ(Seen, K.Rows);
  }
}

TEST_F(CursorTest, ImportErrorsNameLineAndColumn) {
  TVODLocalCursor& C = Open(*Num);
  TVODMemoryStream File(1);
  TVODTextFileOptions O;
  const EVODException E =
      EngineError([&] { C.ImportFrom(Bytes(File, "1,2,3,s,w,True\r\n2,2,3,s,w,  maybe\r\n"), u"in.txt", O); });
  EXPECT_EQ(E.ErrorCode(), 904);
  EXPECT_EQ(E.ErrorMsg(), u"Error importing the file in.txt into the table Num at line 2 and column 13 "
                          u"(Improperly-formatted boolean value)");
  // The batch was abandoned: nothing of the file stays.
  EXPECT_EQ(C.RowCount(), 0);

  struct Case {
    std::string File;
    std::u16string Text;
  };
  O.Format = 1;
  for (const Case& K : std::vector<Case>{{"<row>\r\n<N>1</S>\r\n</row>\r\n", u"Invalid ending column tag"},
                                         {"<row>\r\n<N>1</N>\r\n</rows>\r\n", u"Invalid ending row tag"},
                                         {"<row>\r\n<N>1<V>\r\n", u"Invalid starting column tag"},
                                         {"<row\r\n", u"Invalid tag character"}}) {
    TVODMemoryStream Tagged(1);
    const EVODException Bad = EngineError([&] { C.ImportFrom(Bytes(Tagged, K.File), u"in.xml", O); });
    EXPECT_EQ(Bad.ErrorCode(), 904);
    EXPECT_NE(Bad.ErrorMsg().find(u"(" + K.Text + u")"), std::u16string::npos) << exec_utf8(Bad.ErrorMsg());
  }
  EXPECT_EQ(C.RowCount(), 0);
}

TEST_F(CursorTest, ExportSkipsDeletedRowsAndTaggedFilesRoundTrip) {
  TVODLocalCursor& C = Open(*Num);
  Fill(C, 4);
  DeleteN(C, 2);
  std::unique_ptr<TVODCursorRow> Row = C.CreateRow(false);
  C.First();
  C.GetCurrentRow(*Row, true);
  Col(*Row, u"S").SetAsString(u"a<b>&\"c\"");
  Col(*Row, u"B").SetAsBoolean(true);
  C.Update(*Row);

  TVODMemoryStream Text(1);
  TVODTextFileOptions O;
  O.Columns = {u"N", u"S", u"B"};
  O.Encoding = 0;
  O.Headers = true;
  EXPECT_TRUE(C.ExportTo(Text, u"out.txt", O));
  EXPECT_FALSE(C.TableManager().LockState().Contains(lsReadLocked));  // held only while exporting
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Text.Memory()), static_cast<size_t>(Text.Size())),
            "\"N\",\"S\",\"B\"\r\n1,\"a<b>&\"\"c\"\"\",True\r\n3,\"s3\",\r\n4,\"s4\",\r\n");

  TVODMemoryStream Tagged(1);
  O.Format = 1;
  O.Encoding = 1;
  EXPECT_TRUE(C.ExportTo(Tagged, u"out.xml", O));
  EXPECT_EQ(Tagged.Memory()[0], 0xFF);
  EXPECT_EQ(Tagged.Memory()[1], 0xFE);
  std::u16string Body(reinterpret_cast<const char16_t*>(Tagged.Memory() + 2), static_cast<size_t>(Tagged.Size() - 2) / 2);
  const std::u16string Header =
      u"<columns>\r\n<column>\"N\"</column>\r\n<column>\"S\"</column>\r\n<column>\"B\"</column>\r\n</columns>\r\n";
  EXPECT_EQ(Body.substr(0, Header.size()), Header);
  EXPECT_NE(Body.find(u"<row>\r\n<N>1</N>\r\n<S>\"a&lt;b&gt;&amp;&quot;c&quot;\"</S>\r\n<B>True</B>\r\n</row>\r\n"),
            std::u16string::npos);

  auto T = NewTable(u"Copy");
  AddColumn(*T, u"B", 4);
  AddColumn(*T, u"S", 1, 20);
  AddColumn(*T, u"N", 6);
  Finish(*T, 7);
  TVODBaseTable* Copy = AddToSchema(std::move(T));
  TVODLocalCursor& Target = Open(*Copy);
  Tagged.SetPosition(0);
  TVODTextFileOptions In;
  In.Format = 1;
  In.Headers = true;
  EXPECT_TRUE(Target.ImportFrom(Tagged, u"out.xml", In));
  EXPECT_EQ(Target.RowCount(), 3);
  std::unique_ptr<TVODCursorRow> Got = Target.CreateRow(false);
  Target.First();
  Target.GetCurrentRow(*Got, false);
  EXPECT_EQ(Col(*Got, u"N").AsInteger(), 1);
  EXPECT_EQ(Col(*Got, u"S").AsString(), u"a<b>&\"c\"");
  EXPECT_TRUE(Col(*Got, u"B").AsBoolean());
}

}  // namespace
