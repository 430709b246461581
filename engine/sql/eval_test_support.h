#pragma once

// Test and benchmark helpers for the evaluator: an expression that is
// parsed and validated over an in-memory row, and an evaluator that reads
// column references from that row, the way the execution layer's evaluator
// binds them to the current row.

#include <map>
#include <memory>
#include <string>

#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_value.h"
#include "engine/sql/expr_evaluator.h"
#include "engine/sql/sql_builder.h"
#include "engine/sql/sql_test_support.h"
#include "engine/sql/validater.h"

namespace eval_test {

struct TColumnType {
  int32_t DataType = 0;
  int32_t SubType = 0;
  int32_t Length = 0;
  int32_t Scale = 0;
};

inline void SetType(TVODExprToken* T, int32_t Type, int32_t Sub = 0, int32_t Length = 0, int32_t Scale = 0) {
  T->SetDataType(Type);
  T->SetSubType(Sub);
  if (Length > 0) T->SetLength(Length);
  if (Scale > 0) T->SetScale(Scale);
}

// A value that lends a row value's data and NULL flag to a column token.
class TRowReferenceValue : public TVODReferenceValue {
 public:
  TRowReferenceValue(int32_t CharacterSet, TVODValue* Target) : TVODReferenceValue(CharacterSet), FTarget(Target) {}
  TVODValue* GetReferencedValue() override { return FTarget; }

 private:
  TVODValue* FTarget;
};

// Column names match without regard to case, as SQL names do.
struct TNameLess {
  bool operator()(const std::u16string& A, const std::u16string& B) const {
    return CompareTextIgnoreCase(A, B) < 0;
  }
};

// One in-memory row: named, typed values the tests fill between evaluations.
class TTestRow {
 public:
  TVODContainedValue* Add(const std::u16string& Name, TColumnType Type) {
    auto V = std::make_unique<TVODContainedValue>(1);
    V->SetDataType(Type.DataType);
    V->SetSubType(Type.SubType);
    if (Type.Length > 0) V->SetLength(Type.Length);
    V->SetScale(Type.Scale);
    TVODContainedValue* Raw = V.get();
    FTypes[Name] = Type;
    FValues[Name] = std::move(V);
    return Raw;
  }
  TVODContainedValue* Find(const std::u16string& Name) const {
    auto It = FValues.find(Name);
    return It == FValues.end() ? nullptr : It->second.get();
  }
  TColumnType TypeOf(const std::u16string& Name) const {
    auto It = FTypes.find(Name);
    return It == FTypes.end() ? TColumnType{} : It->second;
  }

 private:
  std::map<std::u16string, std::unique_ptr<TVODContainedValue>, TNameLess> FValues;
  std::map<std::u16string, TColumnType, TNameLess> FTypes;
};

// The execution layer's part in small: a column reference reads the row.
class TTestRowEvaluator : public TVODExprEvaluator {
 public:
  TTestRowEvaluator(TTestRow& Row, bool Standard) : TVODExprEvaluator(1, Standard), FRow(Row) {}

  void InitTokenValue(TVODExprToken* Token) override {
    if (Token->Value() == nullptr && Token->TokenType == ttCOLUMNREF) {
      if (TVODValue* Target = FRow.Find(Token->Name)) {
        auto V = std::make_unique<TRowReferenceValue>(CharacterSet(), Target);
        V->SetDataType(Target->DataType());
        V->SetSubType(Target->SubType());
        V->SetScale(Target->Scale());
        Token->SetValue(std::move(V));
        return;
      }
    }
    TVODExprEvaluator::InitTokenValue(Token);
  }

 private:
  TTestRow& FRow;
};

inline TVODParseOptions EvalOptions() {
  return {poAllowRowValues, poAllowAggregates, poAllowParameters, poAllowContains};
}

// A filter-like expression over the test row: parses with EvalOptions and
// validates with the real validater; its columns are the row's, found the
// way a filter finds the columns of its cursor. Build writes the tree with
// the SQL builder, as the catalog's expressions do, so Plan works.
class TEvalExpr : public TVODCompiledExpr {
 public:
  TEvalExpr(TVODExprParser& Parser, TVODExprValidater& Validater, const TTestRow& Row)
      : FParser(Parser), FValidater(Validater), FRow(Row) {}
  ~TEvalExpr() override { Clear(); }

  TVODExprTokenPtr ParseTokens() override {
    FParser.Initialize(*this);
    return FParser.ParseExpr(EvalOptions());
  }
  void ValidateTokens() override {
    FValidater.Initialize(this);
    FValidater.RequiredDataType = 0;
    FValidater.RequiredSubType = 0;
    FValidater.Validate();
  }
  std::u16string GetTypeName() const override { return u"filter expression"; }
  void GetSourceTableName(const TVODExprToken* /*Token*/, std::u16string& Name) override { Name = u"ROW"; }
  void ResolveReference(TVODExprToken* Token, TVODTokenType Kind) override {
    if (Kind != ttCOLUMNREF) return;
    if (FRow.Find(Token->Name) == nullptr) {
      RaiseError(u"The column " + Token->Name + u" does not exist", Token->Line, Token->Col);
    }
    const TColumnType C = FRow.TypeOf(Token->Name);
    Token->SetDataType(C.DataType);
    Token->SetSubType(C.SubType);
    Token->SetLength(C.Length);
    Token->SetScale(C.Scale);
  }
  void Build(const TVODExprToken* Root, bool Plan, std::u16string& Text, bool IncludeParameterValues,
             bool IncludePlanCosts) override {
    TVODExprBuilder Builder;
    Builder.IndentationLevel = -1;
    Builder.IncludePlan = Plan;
    Builder.IncludePlanCosts = IncludePlanCosts;
    Builder.IncludeParameterValues = IncludeParameterValues;
    Builder.BuildExpr(Root != nullptr ? Root : Tokens());
    Text = Builder.GetExpressionLiteral();
  }

 private:
  TVODExprParser& FParser;
  TVODExprValidater& FValidater;
  const TTestRow& FRow;
};

// Parses, validates and evaluates one expression at a time over a row. The
// validater and the evaluator follow the same NULL behaviour.
class TEvalHarness {
 public:
  // The row starts with three columns that are always NULL: NI (Integer),
  // NB (Boolean) and NS (VarChar(10)). With the standard NULL rule the
  // validater refuses the NULL literal as an operand (it has no type), so a
  // NULL operand of a type is one of these.
  explicit TEvalHarness(bool Standard = true)
      : FValidater(Standard), FExpr(FParser, FValidater, FRow), FEval(FRow, Standard) {
    FRow.Add(u"NI", {kTypeInteger})->SetNull(true);
    FRow.Add(u"NB", {kTypeBoolean})->SetNull(true);
    FRow.Add(u"NS", {kTypeChar, kSubTypeVariable, 10})->SetNull(true);
  }

  TTestRow& Row() { return FRow; }
  TTestRowEvaluator& Evaluator() { return FEval; }
  TEvalExpr& Expr() { return FExpr; }
  TVODExprToken* Root() const { return FExpr.Tokens(); }

  // Compiles Text (parse and validate); the tree stays until the next
  // Prepare. Errors of either stage raise engine error 700.
  TVODExprToken* Prepare(const std::u16string& Text) {
    if (Root() != nullptr) FEval.Reset(Root());
    // The same text again is compiled afresh: a test may have rewritten
    // the tree (normalizing, a changed constant).
    FExpr.Decompile();
    FExpr.SetExpression(Text);
    FExpr.Compile();
    FEval.Initialize(Root());
    return Root();
  }
  TVODValue* Evaluate() {
    FEval.Evaluate(Root());
    return Root()->Value();
  }
  TVODValue* Run(const std::u16string& Text) {
    Prepare(Text);
    return Evaluate();
  }
  // "NULL" or the value's text.
  std::u16string Text(const std::u16string& Expression) {
    TVODValue* V = Run(Expression);
    return V->Null() ? std::u16string(u"NULL") : V->AsString();
  }

 private:
  TVODExprParser FParser;
  TVODExprValidater FValidater;
  TTestRow FRow;
  TEvalExpr FExpr;
  TTestRowEvaluator FEval;
};

}  // namespace eval_test
