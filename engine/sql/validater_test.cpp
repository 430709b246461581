#include "engine/sql/validater.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/sql/statement_test_support.h"

namespace {

struct FakeColumn {
  std::u16string Name;
  int32_t DataType;
  int32_t SubType;
  int32_t Length;
  int32_t Scale;
};

// A small catalog behind the compiled expression's hooks: two tables, views
// compiled from their text, and a function of one INTEGER parameter.
class FakeCatalog {
 public:
  FakeCatalog() {
    Tables[u"T"] = {{u"a", kTypeInteger, 0, 0, 0},    {u"b", kTypeChar, 0, 20, 0},  {u"c", kTypeDecimal, 0, 0, 2},
                    {u"s", kTypeSmallInt, 0, 0, 0},   {u"d", kTypeDate, 0, 0, 0},   {u"flag", kTypeBoolean, 0, 0, 0},
                    {u"memo", kTypeLob, kSubTypeCLOB, 0, 0}};
    Tables[u"U"] = {{u"x", kTypeInteger, 0, 0, 0}, {u"y", kTypeChar, 0, 10, 0}};
  }
  std::map<std::u16string, std::vector<FakeColumn>> Tables;
  std::map<std::u16string, std::u16string> Views;  // name -> query text
};

class FakeExpr : public TVODCompiledExpr {
 public:
  FakeExpr(FakeCatalog& Catalog, TVODExprValidater& Validater, StatementEntry Entry, bool Query)
      : FCatalog(Catalog), FValidater(Validater), FEntry(Entry), FQuery(Query) {}
  ~FakeExpr() override { Clear(); }

  TVODExprTokenPtr ParseTokens() override {
    FParser.Initialize(*this);
    const TVODParseOptions Options = StatementOptions() + poAllowRowValues + poAllowDeclarations;
    if (FQuery) return FParser.ParseQueryText(Options);
    switch (FEntry) {
      case StatementEntry::Procedure: return FParser.ParseProcedureRoutine(Options);
      case StatementEntry::Function: return FParser.ParseFunctionRoutine(Options);
      case StatementEntry::Trigger: return FParser.ParseTriggerRoutine(Options);
      default: return FParser.ParseStatement(Options);
    }
  }
  void ValidateTokens() override {
    FValidater.Initialize(this);
    FValidater.RequiredDataType = 0;
    FValidater.RequiredSubType = 0;
    FValidater.Validate();
  }

  const std::vector<FakeColumn>* Columns(const std::u16string& Name) {
    for (auto& [Key, Cols] : FCatalog.Tables) {
      if (SameTextIgnoreCase(Key, Name)) return &Cols;
    }
    for (auto& [Key, Text] : FCatalog.Views) {
      if (!SameTextIgnoreCase(Key, Name)) continue;
      // A view's columns are the visible columns of its compiled query.
      auto& Cache = FViewColumns[Key];
      if (Cache.empty()) {
        TVODExprValidater Inner(FValidater.StandardNullBehavior());
        FakeExpr View(FCatalog, Inner, StatementEntry::Statement, true);
        View.SetExpression(Text);
        View.Compile();
        TVODExprToken* List = View.Tokens()->Argument(query_slot::SelectList);
        for (int32_t I = 0; I < List->NumArguments(); ++I) {
          TVODExprToken* C = List->Argument(I);
          if (!C->Hidden) Cache.push_back({C->CorrelationName, C->DataType(), C->SubType(), C->Length(), C->Scale()});
        }
      }
      return &Cache;
    }
    return nullptr;
  }
  void ResolveReference(TVODExprToken* Token, TVODTokenType Kind) override {
    if (Kind == ttTABLEREF) {
      if (Token->TokenOperator == toDERIVED) return;
      if (Columns(Token->Name) == nullptr) RaiseError(u"The table " + Token->Name + u" does not exist", Token->Line, Token->Col);
      return;
    }
    if (Kind == ttCOLUMNREF) {
      const FakeColumn* C = Find(Token->SourceToken, Token);
      if (C == nullptr) RaiseError(u"The column " + Token->Name + u" does not exist", Token->Line, Token->Col);
      Token->SetDataType(C->DataType);
      Token->SetSubType(C->SubType);
      Token->SetLength(C->Length);
      Token->SetScale(C->Scale);
      return;
    }
    if (Kind == ttFUNCREF) {
      if (!SameTextIgnoreCase(Token->Name, u"f")) RaiseError(u"The function does not exist", Token->Line, Token->Col);
      Token->SetDataType(kTypeInteger);
    }
  }
  bool TableHasColumn(TVODExprToken* Table, TVODExprToken* Column) override { return Find(Table, Column) != nullptr; }
  void GetSourceName(const TVODExprToken*, std::u16string& Name) override { Name.clear(); }
  void GetSourceTableName(const TVODExprToken*, std::u16string& Name) override { Name.clear(); }
  void ExpandAllColumns(TVODExprToken* Query, TVODExprToken* Table, int32_t& Position,
                        TVODExprToken* SelectColumn) override {
    TVODExprToken* List = Query->Argument(query_slot::SelectList);
    TVODExprToken* From = Query->Argument(query_slot::From);
    std::vector<std::pair<TVODExprToken*, FakeColumn>> Wanted;
    for (int32_t I = 0; I < From->NumArguments(); ++I) {
      TVODExprToken* T = From->Argument(I);
      if (Table != nullptr && T != Table) continue;
      for (const FakeColumn& C : *Columns(T->Name)) Wanted.push_back({T, C});
    }
    int32_t At = Position;
    List->DeleteArgument(At);
    (void)SelectColumn;
    for (auto& [T, C] : Wanted) {
      auto Col = std::make_unique<TVODExprToken>(ttSELECTCOLUMN, toNONE);
      auto Ref = std::make_unique<TVODExprToken>(ttCOLUMNREF, toNONE);
      Ref->Name = C.Name;
      Ref->SourceName = T->CorrelationName.empty() ? T->Name : T->CorrelationName;
      Ref->SetNumArguments(2);
      Col->AddArgument(std::move(Ref));
      List->InsertArgument(At++, std::move(Col));
    }
  }
  TVODExprTokenPtr GetFunctionParam(const std::u16string& Name, int32_t Index) override {
    if (!SameTextIgnoreCase(Name, u"f") || Index > 0) return nullptr;
    auto P = std::make_unique<TVODExprToken>(ttPARAM, toINPUT);
    P->Name = u"n";
    P->SetDataType(kTypeInteger);
    return P;
  }

 private:
  const FakeColumn* Find(const TVODExprToken* Table, const TVODExprToken* Column) {
    if (Table == nullptr) return nullptr;
    if (Table->TokenOperator == toDERIVED) return nullptr;
    const std::vector<FakeColumn>* Cols = Columns(Table->Name);
    if (Cols == nullptr) return nullptr;
    for (const FakeColumn& C : *Cols) {
      if (SameTextIgnoreCase(C.Name, Column->Name)) return &C;
    }
    return nullptr;
  }

  FakeCatalog& FCatalog;
  TVODExprValidater& FValidater;
  TVODStatementParser FParser;
  StatementEntry FEntry;
  bool FQuery;
  std::map<std::u16string, std::vector<FakeColumn>> FViewColumns;
};

struct Compiled {
  std::unique_ptr<TVODExprValidater> Validater;
  std::unique_ptr<FakeExpr> Expr;
  std::u16string Error;
  TVODExprToken* Root() const { return Expr->Tokens(); }
  TVODExprToken* Column(int32_t I) const { return Root()->Argument(query_slot::SelectList)->Argument(I); }
};

FakeCatalog& Catalog() {
  static FakeCatalog C;
  return C;
}

Compiled Compile(const std::u16string& Text, bool StandardNulls = true, bool Query = true,
                 StatementEntry Entry = StatementEntry::Statement) {
  Compiled R;
  R.Validater = std::make_unique<TVODExprValidater>(StandardNulls);
  R.Expr = std::make_unique<FakeExpr>(Catalog(), *R.Validater, Entry, Query);
  R.Expr->SetExpression(Text);
  try {
    R.Expr->Compile();
  } catch (const EVODException& E) {
    R.Error = ParseReason(E.ErrorMsg());
  }
  return R;
}

}  // namespace

TEST(ValidateTypes, ResultTypesOfOperatorsAndFunctions) {
  Compiled R = Compile(
      u"SELECT SUM(a), SUM(s), LEFT(b, 3), a / a, a + a, d - d, CEILING(2.5), COALESCE(s, c), REPEAT('ab', 3), "
      u"LEFT(b, a), CAST(a AS DECIMAL(10, 4)) FROM t GROUP BY a, s, b, d, c");
  ASSERT_TRUE(R.Error.empty()) << Utf8(R.Error);
  struct Want {
    int32_t Type, Sub, Length;
  } Cases[] = {{kTypeBigInt, 0, 0},  {kTypeInteger, 0, 0}, {kTypeChar, 0, 3},          {kTypeFloat, 0, 0},
               {kTypeInteger, 0, 0}, {kTypeDayTimeInterval, kIntervalDay, 0},       {kTypeInteger, 0, 0},
               {kTypeDecimal, 0, 0}, {kTypeChar, 0, 6},   {kTypeChar, 0, 20},         {kTypeDecimal, 0, 0}};
  for (int32_t I = 0; I < static_cast<int32_t>(std::size(Cases)); ++I) {
    EXPECT_EQ(Cases[I].Type, R.Column(I)->DataType()) << I;
    EXPECT_EQ(Cases[I].Sub, R.Column(I)->SubType()) << I;
    if (Cases[I].Length != 0) {
      EXPECT_EQ(Cases[I].Length, R.Column(I)->Length()) << I;
    }
  }
  EXPECT_EQ(2, R.Column(7)->Scale());
  EXPECT_EQ(4, R.Column(10)->Scale());
}

TEST(ValidateTypes, RefusalsCarryTheExactMessage) {
  struct Case {
    std::u16string Text;
    std::u16string Reason;
  } Cases[] = {
      {u"SELECT a + TRUE FROM t",
       u"Expected SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Month, Interval Day, Interval "
       u"Hour, Interval Minute, Interval Second, or Interval MSecond expression but instead found TRUE"},
      {u"SELECT a FROM t WHERE flag AND b", u"Expected Boolean expression but instead found \"b\""},
      {u"SELECT COALESCE(NULL, NULL) FROM t",
       u"Invalid expression NULL found, at least one of the result expressions must be non-NULL"},
      {u"SELECT CAST(a AS DECIMAL(10, 6)) FROM t", u"Invalid expression 6 found, an invalid or unknown data type was specified"},
      {u"SELECT CAST(b AS CHAR(0)) FROM t", u"Invalid expression 0 found, an invalid length was specified"},
      {u"SELECT a FROM t WHERE d = TIMESTAMP '2020-01-01 10:00:00'", u"Expected Date expression but instead found TIMESTAMP '2020-01-01 10:00:00'"},
      {u"SELECT a, SUM(c) FROM t", u"Invalid expression \"a\" found, GROUP BY clause required for any column references"},
      {u"SELECT SUM(c) FROM t ORDER BY a", u"Invalid expression \"a\" found, ORDER BY clause not allowed"},
      {u"SELECT a FROM t, t", u"Invalid expression \"t\" found, duplicate table or table correlation name found"},
      {u"SELECT a FROM t, u t", u"Invalid expression \"u\" AS \"t\" found, duplicate table or table correlation name found"},
      {u"SELECT SUM(MAX(a)) FROM t", u"Invalid expression SUM(MAX(\"a\")) found, nested aggregate functions not allowed"},
      {u"SELECT a, b FROM t UNION SELECT x FROM u", u"Invalid expression \"x\" found, column counts do not match"},
      {u"SELECT memo FROM t UNION SELECT memo FROM t", u"Invalid expression \"memo\" found, BLOB expressions not allowed"},
      {u"SELECT a FROM t WHERE ? = ?", u"Invalid expression ? found, dynamic parameter type cannot be inferred"},
      {u"SELECT a FROM t WHERE a = NULL", u"Expected Boolean, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, "
                                          u"Interval Month, Interval Day, Interval Hour, Interval Minute, Interval "
                                          u"Second, or Interval MSecond expression but instead found NULL"},
      {u"SELECT f(a, b) FROM t", u"Invalid expression \"b\" found, invalid number of parameters specified"},
      {u"SELECT f(b) FROM t", u"Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval "
                              u"Month, Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval "
                              u"MSecond expression but instead found \"b\""},
      {u"SELECT q.a FROM t", u"Expected column name but instead found \"q\".\"a\""},
  };
  for (const Case& C : Cases) {
    Compiled R = Compile(C.Text);
    EXPECT_EQ(Utf8(C.Reason), Utf8(R.Error)) << Utf8(C.Text);
  }
}

TEST(ValidateTypes, NullConstantUnderBothNullBehaviours) {
  EXPECT_FALSE(Compile(u"SELECT a FROM t WHERE a = NULL", true).Error.empty());
  EXPECT_TRUE(Compile(u"SELECT a FROM t WHERE a IS NULL", true).Error.empty());
  Compiled R = Compile(u"SELECT a FROM t WHERE a = NULL", false);
  ASSERT_TRUE(R.Error.empty()) << Utf8(R.Error);
  // The NULL constant is left untyped after the check.
  TVODExprToken* Cond = R.Root()->Argument(query_slot::From)->Argument(0)->Argument(table_slot::Conditions)->Argument(0);
  ASSERT_NE(Cond, nullptr);
  EXPECT_EQ(0, Cond->RightToken()->DataType());
}

TEST(ValidateTypes, DynamicParametersTakeTypesFromWhereTheyStand) {
  Compiled R = Compile(u"SELECT a FROM t WHERE LEFT(?, 2) = b AND a = ? AND b LIKE ?");
  ASSERT_TRUE(R.Error.empty()) << Utf8(R.Error);
  TVODExprToken* Params = R.Root()->Argument(query_slot::Params);
  ASSERT_EQ(3, Params->NumArguments());
  // In text order, named in validation order.
  EXPECT_EQ(kTypeChar, Params->Argument(0)->DataType());
  EXPECT_EQ(kTypeInteger, Params->Argument(1)->DataType());
  EXPECT_EQ(kTypeChar, Params->Argument(2)->DataType());
  EXPECT_EQ(u"Parameter1", Params->Argument(0)->Name);
}

TEST(ValidateQuery, CorrelationAndInSubqueryOrder) {
  Compiled R = Compile(u"SELECT a FROM t WHERE EXISTS (SELECT x FROM u WHERE x = a) AND a IN (SELECT x FROM u)");
  ASSERT_TRUE(R.Error.empty()) << Utf8(R.Error);
  std::vector<TVODExprToken*> Subqueries;
  auto Walk = [&](auto& Self, TVODExprToken* T) -> void {
    if (T == nullptr) return;
    if (T->TokenType == ttQUERY && T != R.Root()) Subqueries.push_back(T);
    Self(Self, T->LeftToken());
    Self(Self, T->RightToken());
    for (int32_t I = 0; I < T->NumArguments(); ++I) Self(Self, T->Argument(I));
  };
  Walk(Walk, R.Root());
  ASSERT_EQ(2u, Subqueries.size());
  int Correlated = 0;
  for (TVODExprToken* Q : Subqueries) {
    if (Q->TokenOperator == toCORRELATED) ++Correlated;
    if (Q->UpperToken()->TokenOperator == toIN) {
      EXPECT_EQ(toUNCORRELATED, Q->TokenOperator);
      ASSERT_NE(Q->Argument(query_slot::OrderBy), nullptr);
    }
  }
  EXPECT_EQ(1, Correlated);
}

TEST(ValidateQuery, RightJoinTurnsAroundAndConditionsArePlaced) {
  Compiled R = Compile(u"SELECT a FROM t RIGHT OUTER JOIN u ON t.a = u.x");
  ASSERT_TRUE(R.Error.empty()) << Utf8(R.Error);
  TVODExprToken* From = R.Root()->Argument(query_slot::From);
  TVODExprToken* U = nullptr;
  for (int32_t I = 0; I < From->NumArguments(); ++I) {
    if (From->Argument(I)->Name == u"u") U = From->Argument(I);
  }
  ASSERT_NE(U, nullptr);
  ASSERT_EQ(1, U->Argument(table_slot::Joins)->NumArguments());
  EXPECT_EQ(toLEFTOUTERJOIN, U->Argument(table_slot::Joins)->Argument(0)->TokenOperator);

  Compiled W = Compile(u"SELECT a FROM t, u WHERE t.a = 5 AND u.x = 6 AND t.a = u.x");
  ASSERT_TRUE(W.Error.empty()) << Utf8(W.Error);
  TVODExprToken* F = W.Root()->Argument(query_slot::From);
  EXPECT_EQ(1, F->Argument(0)->Argument(table_slot::Conditions)->NumArguments());
  EXPECT_EQ(1, F->Argument(1)->Argument(table_slot::Conditions)->NumArguments());
  ASSERT_NE(W.Root()->Argument(query_slot::Where), nullptr);
  EXPECT_EQ(1, W.Root()->Argument(query_slot::Where)->NumArguments());
}

TEST(ValidateQuery, ColumnNamesAndHiddenColumns) {
  Compiled R = Compile(u"SELECT a + 1, a + 2, COUNT(*), SUM(c), AVG(c) FROM t GROUP BY b");
  ASSERT_TRUE(R.Error.empty()) << Utf8(R.Error);
  const char16_t* Names[] = {u"Expression", u"Expression1", u"COUNT of ALL", u"SUM of c", u"AVG of c"};
  for (int32_t I = 0; I < 5; ++I) EXPECT_EQ(Names[I], R.Column(I)->CorrelationName);
  int32_t Hidden = 0;
  TVODExprToken* List = R.Root()->Argument(query_slot::SelectList);
  for (int32_t I = 0; I < List->NumArguments(); ++I) Hidden += List->Argument(I)->Hidden ? 1 : 0;
  // b for GROUP BY, the SUM already there is reused, COUNT of c for AVG.
  EXPECT_EQ(2, Hidden);
  EXPECT_EQ(ttSELECTCOLUMNREF, R.Root()->Argument(query_slot::GroupBy)->Argument(0)->TokenType);
}

TEST(ValidateQuery, ViewOverViewGivesItsResultColumns) {
  Catalog().Views[u"v1"] = u"SELECT a, b AS name, SUM(c) FROM t GROUP BY a, b";
  Catalog().Views[u"v2"] = u"SELECT name, a FROM v1";
  Compiled R = Compile(u"SELECT * FROM v2");
  ASSERT_TRUE(R.Error.empty()) << Utf8(R.Error);
  ASSERT_EQ(2, R.Root()->Argument(query_slot::SelectList)->NumArguments());
  EXPECT_EQ(u"name", R.Column(0)->CorrelationName);
  EXPECT_EQ(kTypeChar, R.Column(0)->DataType());
  EXPECT_EQ(20, R.Column(0)->Length());
  EXPECT_EQ(kTypeInteger, R.Column(1)->DataType());
}

TEST(ValidateStatement, InsertCountsAndTypesParameters) {
  Compiled Bad = Compile(u"INSERT INTO u (x, y) VALUES (1)", true, false);
  EXPECT_EQ("Invalid expression (1) found, the number of INSERT values does not match the number of columns",
            Utf8(Bad.Error));
  Compiled Ok = Compile(u"INSERT INTO u (x, y) VALUES (?, ?)", true, false);
  ASSERT_TRUE(Ok.Error.empty()) << Utf8(Ok.Error);
  TVODExprToken* Params = Ok.Root()->Argument(0)->Argument(query_slot::Params);
  ASSERT_EQ(2, Params->NumArguments());
  EXPECT_EQ(toINPUTOUTPUT, Params->Argument(0)->TokenOperator);
  EXPECT_EQ(kTypeInteger, Params->Argument(0)->DataType());
  EXPECT_EQ(kTypeChar, Params->Argument(1)->DataType());
}

TEST(ValidateProc, DeclarationsAndAssignmentTargets) {
  struct Case {
    std::u16string Text;
    std::u16string Reason;
  } Cases[] = {
      {u"CREATE PROCEDURE p (IN n INTEGER, IN n INTEGER) BEGIN END",
       u"duplicate variable declaration n found"},
      {u"CREATE PROCEDURE p (IN n INTEGER) BEGIN DECLARE n INTEGER; END", u"duplicate variable declaration n found"},
      {u"CREATE PROCEDURE p (IN n INTEGER) BEGIN SET n = 1; END", u"a value cannot be assigned to an INPUT parameter"},
      {u"CREATE PROCEDURE p (OUT n INTEGER) BEGIN SET n = 1; END", u""},
      {u"CREATE PROCEDURE p () BEGIN DECLARE v INTEGER; SET v = 'x'; END", u"Expected"},
      {u"CREATE PROCEDURE p () BEGIN SET w = 1; END", u"Expected array variable name, array variable element name, or variable name"},
  };
  for (const Case& C : Cases) {
    Compiled R = Compile(C.Text, true, false);
    if (C.Reason.empty()) {
      EXPECT_TRUE(R.Error.empty()) << Utf8(C.Text) << " " << Utf8(R.Error);
    } else {
      EXPECT_NE(std::u16string::npos, R.Error.find(C.Reason)) << Utf8(C.Text) << " " << Utf8(R.Error);
    }
  }
}

TEST(ValidateRename, RewritesWrittenNamesWithQuotesAndQualifiers) {
  TVODExprValidater V(true);
  FakeExpr E(Catalog(), V, StatementEntry::Statement, true);
  E.SetExpression(u"SELECT \"a\", t.a, c + a FROM t WHERE a > 1 ORDER BY a");
  E.Compile();
  Catalog().Tables[u"T"].push_back({u"LONGNAME", kTypeInteger, 0, 0, 0});
  RenameSymbolsInText(E, ttCOLUMNREF, u"a", u"LONGNAME");
  EXPECT_EQ(u"SELECT \"LONGNAME\", t.LONGNAME, c + LONGNAME FROM t WHERE LONGNAME > 1 ORDER BY LONGNAME",
            E.Expression());

  Catalog().Tables[u"Stock Items"] = Catalog().Tables[u"U"];
  FakeExpr T(Catalog(), V, StatementEntry::Statement, true);
  T.SetExpression(u"SELECT u.x FROM u WHERE u.y = 'u'");
  T.Compile();
  RenameSymbolsInText(T, ttTABLEREF, u"u", u"Stock Items");
  EXPECT_EQ(u"SELECT \"Stock Items\".x FROM \"Stock Items\" WHERE \"Stock Items\".y = 'u'", T.Expression());
}
