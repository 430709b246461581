#include "engine/execution/group_aggregates.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "engine/catalog/columns.h"
#include "engine/execution/finally_run.h"
#include "engine/execution/local_expr_evaluator.h"
#include "engine/execution/result_groups.h"
#include "engine/execution/runtime_values.h"
#include "engine/foundation/arith.h"
#include "engine/foundation/data_types.h"
#include "engine/rows/row_values.h"
#include "engine/sql/eval_internal.h"
#include "engine/sql/sql_vocabulary.h"
#include "engine/storage/rowset.h"
#include "platform/rtl/exception.h"

namespace {

bool IsAggregateCall(const TVODExprToken* T) { return T->TokenType == ttFUNCREF && IsAggregateOp(T->TokenOperator); }

bool IsIntegerColumnType(int32_t DataType) {
  return DataType == kTypeSmallInt || DataType == kTypeInteger || DataType == kTypeBigInt;
}

bool FitsWidth(__int128 Value, int32_t Width) {
  return Width == 32 ? Value >= std::numeric_limits<int32_t>::min() && Value <= std::numeric_limits<int32_t>::max()
                     : Value >= std::numeric_limits<int64_t>::min() && Value <= std::numeric_limits<int64_t>::max();
}

template <typename T>
T ReadStored(const uint8_t* Value) {
  T Result;
  std::memcpy(&Result, Value, sizeof(T));
  return Result;
}

// A stored integer column's value (its bytes after the null flag).
__int128 ReadInteger(int32_t DataType, const uint8_t* Value) {
  switch (DataType) {
    case kTypeSmallInt: return ReadStored<int16_t>(Value);
    case kTypeInteger: return ReadStored<int32_t>(Value);
    default: return ReadStored<int64_t>(Value);
  }
}

}  // namespace

TVODGroupAggregates::~TVODGroupAggregates() = default;

std::unique_ptr<TVODGroupAggregates> TVODGroupAggregates::Plan(TVODLocalExprEvaluator& Evaluator,
                                                               TVODExprToken* GroupBy,
                                                               const std::vector<TVODExprToken*>& WalkItems,
                                                               const std::vector<TSource>& Sources) {
  std::unique_ptr<TVODGroupAggregates> P(new TVODGroupAggregates(Evaluator));
  // A plain column of one of the sources as the number of its read, or -1.
  auto ColumnOf = [&](const TVODExprToken* T, int32_t DataType) -> int64_t {
    if (T == nullptr || T->TokenType != ttCOLUMNREF || T->Position < 0 || T->SourceToken == nullptr ||
        T->SourceToken->TokenType != ttTABLEREF)
      return -1;
    for (const TSource& S : Sources) {
      if (S.Ref != T->SourceToken || S.Value == nullptr || T->SourceToken->Value() != S.Value) continue;
      // A column that is not stored in the row buffer as the expected type
      // is read in general at every row: its item stays general.
      if (S.Row != nullptr) {
        TVODValue* V = T->Position < S.Row->Count() ? S.Row->Items(T->Position) : nullptr;
        if (V == nullptr || typeid(*V) != typeid(TVODStaticRowValue)) return -1;
        const TVODColumn& Column = static_cast<TVODRowValue*>(V)->Column();
        if (Column.Computed() || IsLob(Column.DataType()) || (DataType != 0 && Column.DataType() != DataType))
          return -1;
      }
      for (size_t i = 0; i < P->FColumns.size(); ++i) {
        const TColumnRead& C = P->FColumns[i];
        if (C.Source == S.Value && C.Position == T->Position && C.DataType == DataType) return static_cast<int64_t>(i);
      }
      TColumnRead C;
      C.Source = S.Value;
      C.Position = T->Position;
      C.DataType = DataType;
      P->FColumns.push_back(C);
      return static_cast<int64_t>(P->FColumns.size() - 1);
    }
    return -1;
  };

  const bool OneRow = GroupBy == nullptr;
  const int32_t Keys = OneRow ? 0 : GroupBy->NumArguments();
  if (!OneRow && Keys == 0) return nullptr;
  for (int32_t i = 0; i < Keys; ++i) {
    const TVODExprToken* G = GroupBy->Argument(i);
    const TVODExprToken* Item = G != nullptr && G->TokenType == ttSELECTCOLUMNREF ? G->SourceToken : nullptr;
    if (Item == nullptr || Item->TokenType != ttSELECTCOLUMN) return nullptr;
    const int64_t Column = ColumnOf(Item->Argument(0), 0);
    if (Column < 0) return nullptr;
    P->FKeyColumns.push_back(static_cast<size_t>(Column));
  }

  for (TVODExprToken* Item : WalkItems) {
    TItem I;
    I.Expr = Item->Argument(0);
    I.Position = Item->Position + 1;
    TVODExprToken* E = I.Expr;
    if (E == nullptr) return nullptr;
    if (!IsAggregateCall(E)) {
      // A one-row answer evaluates and writes such an item at every row,
      // as the general walk does.
      if (OneRow) {
        I.Kind = TKind::Plain;
        P->FItems.push_back(I);
        continue;
      }
      // What the row writes besides its aggregates must be a key column:
      // its bytes are then the image's, and a row found by its image
      // would write what the group row holds already.
      const int64_t Column = ColumnOf(E, 0);
      bool Key = false;
      for (size_t K : P->FKeyColumns) Key = Key || static_cast<int64_t>(K) == Column;
      if (!Key) return nullptr;
      I.Kind = TKind::Plain;
      P->FItems.push_back(I);
      continue;
    }
    I.Kind = TKind::General;
    // The aggregate's value (the group row's column) is made on first use;
    // making it has no other effect.
    if (E->Value() == nullptr) Evaluator.InitTokenValue(E);
    TVODValue* Result = E->Value();
    TVODExprToken* A = E->NumArguments() > 0 ? E->Argument(0) : nullptr;
    const int32_t ResultType = Result != nullptr ? Result->DataType() : 0;
    const bool IntegerResult = ResultType == kTypeInteger || ResultType == kTypeBigInt;
    // DISTINCT (TokenID 1) keeps the values it met, so it stays general.
    if (Result != nullptr && E->TokenID == 0) {
      if (E->TokenOperator == toCOUNT && IntegerResult) {
        if (A == nullptr || (A->TokenType == ttCOLUMNREF && A->Name == u"*")) {
          I.Kind = TKind::CountRows;
        } else if (!IsLob(A->DataType())) {
          if (const int64_t Column = ColumnOf(A, A->DataType()); Column >= 0) {
            I.Kind = TKind::Count;
            I.Column = static_cast<size_t>(Column);
          }
        }
      } else if (E->TokenOperator == toSUM && A != nullptr) {
        const int32_t ArgType = A->DataType();
        TKind Kind = TKind::General;
        if (IntegerResult && IsIntegerColumnType(ArgType)) Kind = TKind::SumInteger;
        if (ResultType == kTypeDecimal && ArgType == kTypeDecimal) Kind = TKind::SumDecimal;
        if (ResultType == kTypeFloat && ArgType == kTypeFloat) Kind = TKind::SumFloat;
        if (IntegerResult && A->TokenType == ttBINARY && A->TokenOperator == toMUL) {
          P->PlanProduct(Evaluator, *A, I, ColumnOf);
        } else if (Kind != TKind::General) {
          if (const int64_t Column = ColumnOf(A, ArgType); Column >= 0) {
            I.Kind = Kind;
            I.Column = static_cast<size_t>(Column);
          }
        }
      }
      I.Width = ResultType == kTypeBigInt ? 64 : 32;
      I.Scale = Result->Scale();
    }
    if (I.Kind != TKind::General) I.Slot = P->FSlots++;
    P->FItems.push_back(I);
  }
  // A one-row answer with nothing kept as a running value gains nothing.
  if (OneRow && P->FSlots == 0) return nullptr;
  P->FAt.resize(P->FColumns.size());
  return P;
}

// SUM(a * b) of two plain integer columns whose product the multiplication
// stores as it is: a 32-bit product in an INTEGER, any in a BIGINT. Other
// product types (a narrower or converted result) stay general.
template <typename TColumnOf>
void TVODGroupAggregates::PlanProduct(TVODLocalExprEvaluator& Evaluator, TVODExprToken& Product, TItem& I,
                                      TColumnOf& ColumnOf) {
  TVODExprToken* L = Product.LeftToken();
  TVODExprToken* R = Product.RightToken();
  if (L == nullptr || R == nullptr || !IsIntegerColumnType(L->DataType()) || !IsIntegerColumnType(R->DataType()))
    return;
  if (Product.Value() == nullptr) Evaluator.InitTokenValue(&Product);
  const int32_t Width = L->DataType() == kTypeBigInt || R->DataType() == kTypeBigInt ? 64 : 32;
  const int32_t Stored = Product.Value() != nullptr ? Product.Value()->DataType() : 0;
  if (!(Stored == kTypeBigInt || (Stored == kTypeInteger && Width == 32))) return;
  const int64_t Left = ColumnOf(L, L->DataType());
  const int64_t Right = Left >= 0 ? ColumnOf(R, R->DataType()) : -1;
  if (Right < 0) return;
  I.Kind = TKind::SumProduct;
  I.Column = static_cast<size_t>(Left);
  I.Factor = static_cast<size_t>(Right);
  I.ProductWidth = Width;
}

// Where the column's null flag and value lie in the row the walk stands
// on; none where the row is not a plain stored row of the expected type or
// its buffer is too short (the general path then reads it, and raises).
void TVODGroupAggregates::Resolve(TColumnRead& C, TVODRowValues& Row) {
  C.Row = &Row;
  C.Readable = false;
  if (C.Position >= Row.Count()) return;
  TVODValue* V = Row.Items(C.Position);
  if (V == nullptr || typeid(*V) != typeid(TVODStaticRowValue)) return;
  const TVODColumn& Column = static_cast<TVODRowValue*>(V)->Column();
  const int32_t Type = Column.DataType();
  if (Column.Computed() || IsLob(Type) || (C.DataType != 0 && C.DataType != Type)) return;
  C.Readable = true;
  C.Variable = (Type == kTypeChar || Type == kTypeByte) && Column.SubType() == kSubTypeVariable;
  C.Offset = Column.RowOffset();
  C.Span = Column.RowsetSize();
}

// Where the column's null flag and value lie in the row the walk stands
// on; none where the row is not a plain stored row of the expected type or
// its buffer is too short (the general path then reads it, and raises).
inline const uint8_t* TVODGroupAggregates::Bytes(TColumnRead& C) {
  TVODRowValues* Row = C.Source->Row;
  if (Row == nullptr) return nullptr;
  if (Row != C.Row) Resolve(C, *Row);
  if (!C.Readable) return nullptr;
  TVODMemoryStream* Buffer = Row->BufferStream();
  if (Buffer == nullptr || C.Offset < 0 || C.Span < 1 || int64_t{C.Offset} + C.Span > Buffer->Size()) return nullptr;
  return Buffer->Memory() + C.Offset;
}

void TVODGroupAggregates::BeginRow() {
  // A column reads the walk's row only while no other row is current.
  const TVODEvaluatorContext* Context = FEvaluator->Context();
  const bool Readable = Context != nullptr && Context->CurrentRowValues == nullptr;
  for (size_t i = 0; i < FColumns.size(); ++i) FAt[i] = Readable ? Bytes(FColumns[i]) : nullptr;
}

size_t TVODGroupAggregates::ImageSize(const TColumnRead& C, const uint8_t* P) {
  // NULL is its flag alone: the bytes behind it mean nothing.
  if (P[0] == 0) return 1;
  if (!C.Variable) return static_cast<size_t>(C.Span);
  // The count and the units it counts; what lies behind them is left from
  // earlier values. Two bytes a unit is a bound for either character set
  // (extra bytes only make equal images rarer).
  const size_t Units = ReadStored<uint16_t>(P + 1);
  return 3 + std::min(Units * 2, static_cast<size_t>(C.Span - 3));
}

bool TVODGroupAggregates::KeyImage(std::string_view& Image) {
  if (FKeyColumns.size() == 1) {
    const TColumnRead& C = FColumns[FKeyColumns[0]];
    const uint8_t* P = FAt[FKeyColumns[0]];
    if (P == nullptr || (C.Variable && C.Span < 3)) return false;
    Image = std::string_view(reinterpret_cast<const char*>(P), ImageSize(C, P));
    return true;
  }
  FImage.clear();
  for (size_t K : FKeyColumns) {
    const TColumnRead& C = FColumns[K];
    const uint8_t* P = FAt[K];
    if (P == nullptr || (C.Variable && C.Span < 3)) return false;
    FImage.append(reinterpret_cast<const char*>(P), ImageSize(C, P));
  }
  Image = FImage;
  return true;
}

bool TVODGroupAggregates::AddFast(const TItem& I, TRunning& R) {
  if (I.Kind == TKind::CountRows) {
    const __int128 Next = (R.Touched ? R.Whole : 0) + 1;
    if (!FitsWidth(Next, I.Width)) return false;
    R.Whole = Next;
    R.Touched = true;
    return true;
  }
  const uint8_t* P = FAt[I.Column];
  if (P == nullptr) return false;
  if (I.Kind == TKind::SumProduct) {
    // A NULL factor's product is left to the general step (it depends on
    // the NULL rule); a product leaving its width raises there.
    const uint8_t* Q = FAt[I.Factor];
    if (Q == nullptr || P[0] == 0 || Q[0] == 0) return false;
    const __int128 Product = ReadInteger(FColumns[I.Column].DataType, P + 1) *
                             ReadInteger(FColumns[I.Factor].DataType, Q + 1);
    if (!FitsWidth(Product, I.ProductWidth)) return false;
    const __int128 Next = (R.Touched ? R.Whole : 0) + Product;
    if (!FitsWidth(Next, I.Width)) return false;
    R.Whole = Next;
    R.Touched = true;
    return true;
  }
  if (P[0] == 0) {
    // A NULL adds nothing; a count that is still NULL becomes 0.
    if (I.Kind == TKind::Count && !R.Touched) {
      R.Whole = 0;
      R.Touched = true;
    }
    return true;
  }
  const uint8_t* V = P + 1;
  switch (I.Kind) {
    case TKind::Count:
    case TKind::SumInteger: {
      const __int128 Add = I.Kind == TKind::SumInteger ? ReadInteger(FColumns[I.Column].DataType, V) : 1;
      const __int128 Next = (R.Touched ? R.Whole : 0) + Add;
      if (!FitsWidth(Next, I.Width)) return false;
      R.Whole = Next;
      break;
    }
    case TKind::SumDecimal: {
      const __int128 Next = (R.Touched ? R.Whole : 0) + ReadStored<int64_t>(V);
      if (!FitsWidth(Next, 64)) return false;
      // Stored at the result's scale after every row, as the column does.
      try {
        R.Whole = RoundCurrency(Currency::FromRaw(static_cast<int64_t>(Next)), I.Scale).Raw();
      } catch (const EConvertError&) {
        return false;
      }
      break;
    }
    case TKind::SumFloat: R.Real = (R.Touched ? R.Real : 0.0) + ReadStored<double>(V); break;
    default: return false;
  }
  R.Touched = true;
  return true;
}

// The running value into the group row's column (the context's result
// row), as the general step would have left it.
void TVODGroupAggregates::Store(const TItem& I, const TRunning& R) {
  if (!R.Touched) return;  // the column is still NULL
  TVODValue* Result = I.Expr->Value();
  switch (I.Kind) {
    case TKind::SumDecimal: vod_eval::StoreDecimal(Result, R.Whole); return;
    case TKind::SumFloat: Result->SetAsDouble(R.Real); return;
    default: vod_eval::StoreInteger(Result, R.Whole, I.Width); return;
  }
}

void TVODGroupAggregates::Load(const TItem& I, TRunning& R) {
  TVODValue* Result = I.Expr->Value();
  R = TRunning{};
  if (Result->Null()) return;
  R.Touched = true;
  switch (I.Kind) {
    case TKind::SumDecimal: R.Whole = Result->AsCurrency().Raw(); return;
    case TKind::SumFloat: R.Real = Result->AsDouble(); return;
    default: R.Whole = Result->AsLargeInt(); return;
  }
}

void TVODGroupAggregates::AddRow(size_t Index, TVODRowValues& Row, bool Assign) {
  if (FRunning.size() < (Index + 1) * FSlots) FRunning.resize((Index + 1) * FSlots);
  TRunning* Running = FRunning.data() + Index * FSlots;
  TVODEvaluatorContext& Context = *FEvaluator->Context();
  // The aggregates evaluated in general add into the row of the context's
  // result values.
  TVODRowValues* Saved = Context.ResultRowValues;
  Context.ResultRowValues = &Row;
  TFinallyRun Back{[&] { Context.ResultRowValues = Saved; }};
  for (const TItem& I : FItems) {
    switch (I.Kind) {
      case TKind::Plain:
        if (Assign) {
          FEvaluator->Evaluate(I.Expr);
          Row.Items(I.Position)->Assign(*I.Expr->Value());
        }
        break;
      case TKind::General: FEvaluator->Evaluate(I.Expr); break;
      default:
        if (!AddFast(I, Running[I.Slot])) {
          Store(I, Running[I.Slot]);
          FEvaluator->Evaluate(I.Expr);
          Load(I, Running[I.Slot]);
        }
        break;
    }
  }
}

void TVODGroupAggregates::StoreGroup(size_t Index, TVODRowValues& Row) {
  if (FSlots == 0 || FRunning.size() < (Index + 1) * FSlots) return;
  TVODEvaluatorContext& Context = *FEvaluator->Context();
  TVODRowValues* Saved = Context.ResultRowValues;
  TFinallyRun Back{[&] { Context.ResultRowValues = Saved; }};
  Context.ResultRowValues = &Row;
  for (const TItem& I : FItems)
    if (I.Kind != TKind::Plain && I.Kind != TKind::General) Store(I, FRunning[Index * FSlots + I.Slot]);
}

void TVODGroupAggregates::StoreAll(TVODResultGroups& Groups) {
  if (FSlots == 0) return;
  TVODEvaluatorContext& Context = *FEvaluator->Context();
  TVODRowValues* Saved = Context.ResultRowValues;
  TFinallyRun Back{[&] { Context.ResultRowValues = Saved; }};
  const size_t Count = std::min(Groups.Count(), FRunning.size() / FSlots);
  for (size_t g = 0; g < Count; ++g) {
    Context.ResultRowValues = &Groups.Row(g);
    for (const TItem& I : FItems)
      if (I.Kind != TKind::Plain && I.Kind != TKind::General) Store(I, FRunning[g * FSlots + I.Slot]);
  }
  FRunning.clear();
}
