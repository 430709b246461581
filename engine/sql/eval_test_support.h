#pragma once

// Test and benchmark helpers for the evaluator: a small typing pass that
// gives a parsed tree the result types the language's type rules assign
// (standing in for the validater), and an evaluator that reads column
// references from an in-memory row, the way the execution layer's
// evaluator binds them to the current row.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/foundation/data_types.h"
#include "engine/foundation/vod_value.h"
#include "engine/sql/expr_evaluator.h"
#include "engine/sql/sql_test_support.h"

namespace eval_test {

struct TColumnType {
  int32_t DataType = 0;
  int32_t SubType = 0;
  int32_t Length = 0;
  int32_t Scale = 0;
};

inline bool IsIntType(int32_t T) { return T == kTypeSmallInt || T == kTypeInteger || T == kTypeBigInt; }
inline bool IsIntervalType(int32_t T) { return T == kTypeYearMonthInterval || T == kTypeDayTimeInterval; }
inline bool IsNumType(int32_t T) { return IsIntType(T) || T == kTypeFloat || T == kTypeDecimal; }

inline void SetType(TVODExprToken* T, int32_t Type, int32_t Sub = 0, int32_t Length = 0, int32_t Scale = 0) {
  T->SetDataType(Type);
  T->SetSubType(Sub);
  if (Length > 0) T->SetLength(Length);
  if (Scale > 0) T->SetScale(Scale);
}

inline void CopyType(TVODExprToken* To, const TVODExprToken* From) {
  if (From != nullptr) SetType(To, From->DataType(), From->SubType(), From->Length(), From->Scale());
}

// The result type of a binary arithmetic node from its operands' types.
inline void TypeArithmetic(TVODExprToken* T) {
  // A NULL operand takes the other operand's type, as the validater infers it.
  if (T->LeftToken()->DataType() == 0) CopyType(T->LeftToken(), T->RightToken());
  if (T->RightToken()->DataType() == 0) CopyType(T->RightToken(), T->LeftToken());
  const TVODExprToken* L = T->LeftToken();
  const TVODExprToken* R = T->RightToken();
  const int32_t A = L->DataType(), B = R->DataType();
  const int32_t Scale = std::max(L->Scale(), R->Scale());
  const TVODTokenOperator Op = T->TokenOperator;
  auto Set = [T](int32_t Type, int32_t Sub = 0, int32_t Len = 0, int32_t Sc = 0) { SetType(T, Type, Sub, Len, Sc); };
  if (A == kTypeChar && B == kTypeChar) return Set(kTypeChar, L->SubType() & R->SubType(), L->Length() + R->Length());
  if (A == kTypeByte && B == kTypeByte) return Set(kTypeByte, 0, L->Length() + R->Length());
  if (IsIntType(A) && IsIntType(B)) {
    if (Op == toDIV) return Set(kTypeFloat);
    return Set(A == kTypeBigInt || B == kTypeBigInt ? kTypeBigInt : kTypeInteger);
  }
  if (A == kTypeFloat || B == kTypeFloat) {
    if (IsNumType(A) && IsNumType(B)) return Set(kTypeFloat);
  }
  if ((A == kTypeDecimal || B == kTypeDecimal) && IsNumType(A) && IsNumType(B)) return Set(kTypeDecimal, 0, 0, Scale);
  if (IsIntType(A) && IsIntervalType(B)) return Set(B, R->SubType());
  if (IsIntervalType(A) && IsIntType(B)) return Set(A, L->SubType());
  if (IsIntervalType(A) && A == B) return Set(A, L->SubType() | R->SubType());
  // Moments and intervals, the moment on either side of an addition.
  const TVODExprToken* M = L;
  const TVODExprToken* I = R;
  if (Op == toADD && IsIntervalType(A) && !IsIntervalType(B)) std::swap(M, I);
  const int32_t MT = M->DataType(), IT = I->DataType();
  if (Op == toSUB && A == kTypeDate && B == kTypeDate) return Set(kTypeDayTimeInterval, kIntervalDay);
  if (Op == toSUB && A == kTypeTime && B == kTypeTime) return Set(kTypeDayTimeInterval, kIntervalHourToMSecond);
  if (Op == toSUB && A == kTypeTimeStamp && (B == kTypeDate || B == kTypeTimeStamp)) {
    return Set(kTypeDayTimeInterval, kIntervalDayToMSecond);
  }
  if (MT == kTypeDate && IT == kTypeYearMonthInterval) return Set(kTypeDate);
  if (MT == kTypeDate && IT == kTypeDayTimeInterval) return Set(I->SubType() == kIntervalDay ? kTypeDate : kTypeTimeStamp);
  if (MT == kTypeTime && IT == kTypeDayTimeInterval) return Set(kTypeTime);
  if ((MT == kTypeTime || MT == kTypeTimeStamp) && IsIntervalType(IT)) return Set(kTypeTimeStamp);
  Set(0);
}

// Gives every node of the tree its type, children first. Column types come
// from Columns (by name).
inline void TypeTree(TVODExprToken* T, const std::function<TColumnType(const std::u16string&)>& Columns) {
  if (T == nullptr) return;
  TypeTree(T->LeftToken(), Columns);
  TypeTree(T->RightToken(), Columns);
  for (int32_t I = 0; I < T->NumArguments(); ++I) TypeTree(T->Argument(I), Columns);
  switch (T->TokenType) {
    case ttCOLUMNREF: {
      const TColumnType C = Columns(T->Name);
      SetType(T, C.DataType, C.SubType, C.Length, C.Scale);
      return;
    }
    case ttBINARY:
      if (T->TokenOperator == toADD || T->TokenOperator == toSUB || T->TokenOperator == toMUL ||
          T->TokenOperator == toDIV || T->TokenOperator == toMOD) {
        TypeArithmetic(T);
      }
      return;
    case ttUNARY:
      if (T->TokenOperator == toNEGATE) CopyType(T, T->LeftToken());
      return;
    case ttFUNCREF: break;
    default: return;
  }
  switch (T->TokenOperator) {
    case toABS:
    case toROUND:
    case toTRUNCATE:
    case toNULLIF: return CopyType(T, T->Argument(0));
    case toIIF:
    case toIFNULL: return CopyType(T, T->Argument(1)->DataType() != 0 ? T->Argument(1) : T->Argument(2));
    case toCOALESCE:
      for (int32_t I = 0; I < T->NumArguments(); ++I) {
        if (T->Argument(I)->DataType() != 0) return CopyType(T, T->Argument(I));
      }
      return;
    case toICASE: {
      const TVODExprToken* Results = T->Argument(1);
      for (int32_t I = 0; I < Results->NumArguments(); ++I) {
        if (Results->Argument(I)->DataType() != 0) return CopyType(T, Results->Argument(I));
      }
      return;
    }
    case toCAST: {
      const TVODExprToken* Type = T->Argument(1);
      int32_t Length = 0, Scale = 0;
      if (Type->NumArguments() > 0 && Type->Argument(0) != nullptr && Type->DataType() != kTypeDecimal) {
        Length = std::stoi(Utf8(Type->Argument(0)->TokenConstant));
      }
      if (Type->DataType() == kTypeDecimal) {
        Scale = 4;
        if (Type->NumArguments() > 1 && Type->Argument(1) != nullptr) Scale = std::stoi(Utf8(Type->Argument(1)->TokenConstant));
      }
      return SetType(T, Type->DataType(), Type->SubType(), Length, Scale);
    }
    default: return;
  }
}

// A value that lends a row value's data and NULL flag to a column token.
class TRowReferenceValue : public TVODReferenceValue {
 public:
  TRowReferenceValue(int32_t CharacterSet, TVODValue* Target) : TVODReferenceValue(CharacterSet), FTarget(Target) {}
  TVODValue* GetReferencedValue() override { return FTarget; }

 private:
  TVODValue* FTarget;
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
  std::map<std::u16string, std::unique_ptr<TVODContainedValue>> FValues;
  std::map<std::u16string, TColumnType> FTypes;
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

// Parses, types and evaluates one expression at a time over a row.
class TEvalHarness {
 public:
  explicit TEvalHarness(bool Standard = true) : FExpr(FParser, EvalOptions()), FEval(FRow, Standard) {}

  TTestRow& Row() { return FRow; }
  TTestRowEvaluator& Evaluator() { return FEval; }
  TVODExprToken* Root() const { return FExpr.Tokens(); }

  // Compiles Text and types the tree; the tree stays until the next Prepare.
  TVODExprToken* Prepare(const std::u16string& Text) {
    if (Root() != nullptr) FEval.Reset(Root());
    FExpr.SetExpression(Text);
    FExpr.Compile();
    TypeTree(Root(), [this](const std::u16string& Name) { return FRow.TypeOf(Name); });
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
  TTestExpr FExpr;
  TTestRow FRow;
  TTestRowEvaluator FEval;
};

}  // namespace eval_test
