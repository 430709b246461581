#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/catalog/columns.h"
#include "engine/execution/local_expr_evaluator.h"
#include "engine/foundation/collation.h"
#include "engine/rows/row_values.h"
#include "engine/sql/validater_test_support.h"

namespace {

class MemoryRowValues : public TVODRowValues {
 public:
  explicit MemoryRowValues(TVODColumns& Columns) : TVODRowValues(1, Columns, false) { CreateValues(); }
  void ReadBlobStream(int32_t, TVODMemoryStream&, bool) override {}
  void WriteBlobStream(int32_t, int32_t&, TVODMemoryStream&, int32_t, int32_t&) override {}
  void EvaluateComputedColumns(TVODExprToken*, TVODValue*) override {}
};

struct ColumnType {
  std::u16string Name;
  int32_t DataType, SubType, Length, Scale, Collation;
};

// A row buffer over columns of the given types.
class Row {
 public:
  explicit Row(const std::vector<ColumnType>& Types) : FColumns(nullptr, nullptr) {
    for (const ColumnType& T : Types) {
      std::unique_ptr<TVODConfigObject> Member = FColumns.GetNewObject();
      auto* C = static_cast<TVODColumn*>(Member.get());
      C->SetID(FColumns.Count() + 1);
      C->SetName(T.Name);
      C->SetDataType(T.DataType);
      if (T.SubType) C->SetSubType(T.SubType);
      if (T.Length) C->SetLength(T.Length);
      if (T.Scale) C->SetScale(T.Scale);
      if (T.Collation) C->SetCollation(T.Collation);
      FColumns.Add(std::move(Member));
    }
    FColumns.UpdateColumnLists();
    FBuffer.SetSize(FColumns.RowsetRowSize());
    FValues = std::make_unique<MemoryRowValues>(FColumns);
    FValues->SetBufferStream(&FBuffer);
    FValues->Clear();
  }
  MemoryRowValues& Values() { return *FValues; }
  TVODValue& operator[](int32_t I) { return *FValues->Items(I); }

 private:
  TVODColumns FColumns;
  TVODMemoryStream FBuffer{0};
  std::unique_ptr<MemoryRowValues> FValues;
};

// Input rows of table t: a INTEGER, b CHAR(20), c DECIMAL(2), s SMALLINT.
struct Input {
  int32_t A;
  std::optional<std::u16string> B;
  std::optional<int32_t> S;
  double C = 0;
};

// Runs a GROUP BY query the way the query executor will: one result row
// per group, every aggregate evaluated for each input row of its group,
// AVG and STDDEV finished after the last row.
class Grouping {
 public:
  explicit Grouping(const std::u16string& Query) : FCompiled(Compile(Query)), FEvaluator(1, true) {
    if (!FCompiled.Error.empty()) throw EVODException(700, FCompiled.Error);
    TVODExprToken* List = FCompiled.Root()->Argument(query_slot::SelectList);
    std::vector<ColumnType> Types{{u"__RowID", kTypeInteger, 0, 0, 0, 0}};
    for (int32_t I = 0; I < List->NumArguments(); ++I) {
      TVODExprToken* C = List->Argument(I);
      EXPECT_EQ(I, C->Position);
      Types.push_back({C->CorrelationName + IntToText(I), C->DataType(), C->SubType(), C->Length(), C->Scale(),
                       C->Collation});
      TVODExprToken* E = C->Argument(0);
      if (E->TokenType == ttFUNCREF && (E->TokenOperator == toAVG || E->TokenOperator == toSTDDEV)) {
        FFinals.push_back(E);
      } else if (E->TokenType == ttFUNCREF && IsAggregateOp(E->TokenOperator)) {
        FRunning.push_back(E);
      }
    }
    FResult = std::make_unique<Row>(Types);
    BindColumns(FCompiled.Root());
  }

  // Column I of the result row of the last group run.
  TVODValue& Column(int32_t I) { return (*FResult)[I + 1]; }
  TVODExprToken* Aggregate(int32_t I) {
    return FCompiled.Root()->Argument(query_slot::SelectList)->Argument(I)->Argument(0);
  }

  // The select column whose expression is the aggregate Op; -1 if none.
  int32_t Find(TVODTokenOperator Op) {
    TVODExprToken* List = FCompiled.Root()->Argument(query_slot::SelectList);
    for (int32_t I = 0; I < List->NumArguments(); ++I) {
      if (Aggregate(I) != nullptr && Aggregate(I)->TokenOperator == Op) return I;
    }
    return -1;
  }

  void RunGroup(int32_t GroupID, const std::vector<Input>& Rows) {
    FResult->Values().Clear();
    (*FResult)[0].SetAsInteger(GroupID);
    TVODEvaluatorContext Base;
    Base.ResultRowValues = &FResult->Values();
    TVODContextScope Scope(FEvaluator, Base);
    for (const Input& In : Rows) {
      Row Current({{u"a", kTypeInteger, 0, 0, 0, 0},
                   {u"b", kTypeChar, 0, 20, 0, 0},
                   {u"c", kTypeDecimal, 0, 0, 2, 0},
                   {u"s", kTypeSmallInt, 0, 0, 0, 0}});
      Current[0].SetAsInteger(In.A);
      if (In.B) Current[1].SetAsString(*In.B);
      Current[2].SetAsDouble(In.C);
      if (In.S) Current[3].SetAsInteger(*In.S);
      FEvaluator.Context()->CurrentRowValues = &Current.Values();
      for (TVODExprToken* A : FRunning) FEvaluator.Evaluate(A);
      FEvaluator.Context()->CurrentRowValues = nullptr;
    }
    for (TVODExprToken* F : FFinals) FEvaluator.Evaluate(F);
  }

 private:
  // Column references read the current input row by position.
  static void BindColumns(TVODExprToken* T) {
    if (T == nullptr) return;
    if (T->TokenType == ttCOLUMNREF) {
      static const std::u16string Names[] = {u"a", u"b", u"c", u"s"};
      for (int32_t I = 0; I < 4; ++I) {
        if (SameTextIgnoreCase(T->Name, Names[I])) T->Position = I;
      }
    }
    BindColumns(T->LeftToken());
    BindColumns(T->RightToken());
    for (int32_t I = 0; I < T->NumArguments(); ++I) BindColumns(T->Argument(I));
  }

  Compiled FCompiled;
  TVODLocalExprEvaluator FEvaluator;
  std::unique_ptr<Row> FResult;
  std::vector<TVODExprToken*> FRunning;
  std::vector<TVODExprToken*> FFinals;
};

std::string Text(TVODValue& V) { return V.Null() ? "NULL" : Utf8(V.AsString()); }

}  // namespace

TEST(Aggregates, PerGroupResults) {
  Grouping G(
      u"SELECT COUNT(*), COUNT(b), LIST(b), LIST(b USING '; '), COUNT(DISTINCT b), LIST(ORDERED b), "
      u"LIST(DISTINCT ORDERED b), MIN(b), MAX(b), SUM(s), AVG(s), STDDEV(s) FROM t GROUP BY a");
  // STDDEV's hidden running parts have result columns of their own.
  const int32_t Squares = G.Find(toSUMSQUARE);
  ASSERT_GT(Squares, 11);
  // MAX compares under its argument's collation, here ignoring case.
  G.Aggregate(8)->Argument(0)->Collation = 1 << kCollationIgnoreCaseBit;

  G.RunGroup(1, {{1, u"b", 200}, {1, std::nullopt, std::nullopt}, {1, u"C", 3}, {1, u"a", 1}, {1, u"b", 2}});
  EXPECT_EQ("5", Text(G.Column(0)));
  EXPECT_EQ("4", Text(G.Column(1)));
  EXPECT_EQ("b,C,a,b", Text(G.Column(2)));
  EXPECT_EQ("b; C; a; b", Text(G.Column(3)));
  EXPECT_EQ("3", Text(G.Column(4)));
  EXPECT_EQ("C,a,b,b", Text(G.Column(5)));
  EXPECT_EQ("C,a,b", Text(G.Column(6)));
  EXPECT_EQ("C", Text(G.Column(7)));  // case-sensitive: upper case sorts first
  EXPECT_EQ("C", Text(G.Column(8)));  // ignoring case: C above b
  EXPECT_EQ(kTypeInteger, G.Column(9).DataType());
  EXPECT_EQ("206", Text(G.Column(9)));
  EXPECT_DOUBLE_EQ(40014, G.Column(Squares).AsDouble());  // 200 squared is 40000
  EXPECT_EQ("51", Text(G.Column(10)));
  EXPECT_NEAR(std::sqrt((40014.0 - 206.0 * 206.0 / 4) / 3), G.Column(11).AsDouble(), 1e-9);

  // The same value in another group is new there; a group of one has no
  // spread; a group of NULLs counts 0, not NULL.
  G.RunGroup(2, {{2, u"b", 7}, {2, std::nullopt, std::nullopt}});
  EXPECT_EQ("2", Text(G.Column(0)));
  EXPECT_EQ("1", Text(G.Column(4)));
  EXPECT_EQ("b", Text(G.Column(6)));
  EXPECT_EQ("7", Text(G.Column(10)));
  EXPECT_DOUBLE_EQ(0, G.Column(11).AsDouble());

  G.RunGroup(3, {{3, std::nullopt, std::nullopt}});
  EXPECT_EQ("1", Text(G.Column(0)));
  EXPECT_EQ("0", Text(G.Column(1)));
  EXPECT_EQ("NULL", Text(G.Column(2)));
  EXPECT_EQ("NULL", Text(G.Column(9)));
}

TEST(Aggregates, SumsThatLeaveTheirTypeRaise) {
  struct Case {
    std::u16string Query;
    std::vector<Input> Rows;
  };
  const std::vector<Case> Cases = {
      {u"SELECT SUM(c) FROM t", {{1, std::nullopt, 1, 900000000000000.0}, {1, std::nullopt, 1, 900000000000000.0}}},
  };
  for (const Case& C : Cases) {
    Grouping G(C.Query);
    try {
      G.RunGroup(1, C.Rows);
      ADD_FAILURE() << "no error: " << Text(G.Column(0));
    } catch (const EVODException& E) {
      EXPECT_EQ(1011, E.ErrorCode());
    }
  }
  // Many SmallInt values sum far past 16 bits in their Integer result.
  Grouping G(u"SELECT SUM(s) FROM t");
  G.RunGroup(1, std::vector<Input>(4, Input{1, std::nullopt, 32767}));
  EXPECT_EQ("131068", Text(G.Column(0)));
}
