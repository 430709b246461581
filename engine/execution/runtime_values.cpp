/*
 * Provides the values behind expression tokens while routines and queries run. Variables, arrays
 * and aggregate lists store data; reference values find their target anew through
 * GetReferencedValue, from the source token or from a row in the evaluator's context, so the same
 * token yields another value once the context moves to another row. The context must therefore be
 * set before a column or aggregate reference is read. A reference that cannot find its target
 * raises an error instead of yielding NULL.
 */
#include "engine/execution/runtime_values.h"

#include <algorithm>
#include <limits>
#include <typeinfo>

#include "engine/execution/local_expr_evaluator.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/rows/row_values.h"

namespace {

[[noreturn]] void RaiseNamedValueError(const std::u16string& Kind, const std::u16string& Name,
                                       const std::u16string& Inner) {
  throw EVODException(vod_error::Value, FormatEngineText(u"An error occurred with the %s %s (%s)", {Kind, Name, Inner}));
}

// The declared maximum cardinality of an array token: the size of its
// DECLARE, or no bound when none was given.
int32_t DeclaredArraySize(const TVODExprToken* Token, bool& Sized) {
  Sized = false;
  // The token sits in a list of names and that list in the DECLARE, so two steps up lead to the
  // size.
  const TVODExprToken* Names = Token->UpperToken();
  const TVODExprToken* Declare = Names != nullptr ? Names->UpperToken() : nullptr;
  const TVODExprToken* Size = Declare != nullptr && Declare->NumArguments() > declare_slot::Size
                                  ? Declare->Argument(declare_slot::Size)
                                  : nullptr;
  if (Size == nullptr) return std::numeric_limits<int32_t>::max();
  int64_t N = 0;
  // A size that already has a value is taken from there; otherwise the number is read from the
  // token's text.
  if (Size->Value() != nullptr && !Size->Value()->Null()) {
    N = Size->Value()->AsLargeInt();
  } else {
    N = TextToInt(Size->TokenConstant);
  }
  Sized = true;
  // A negative size becomes 0, for which GetValue accepts no index, and 3000000000 becomes
  // 2147483647. Sized tells a declared bound from the default one, which Assign on an array
  // depends on.
  return static_cast<int32_t>(std::clamp<int64_t>(N, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

void CopyTokenType(TVODValue& Value, const TVODExprToken& Token) {
  Value.SetDataType(Token.DataType());
  Value.SetSubType(Token.SubType());
  if (Token.DataType() == kTypeChar || Token.DataType() == kTypeByte) Value.SetLength(Token.Length());
  Value.SetScale(Token.Scale());
  Value.SetCollation(Token.Collation);
}

// ---------------------------------------------------------------------------
// References

TVODLocalReferenceValue::TVODLocalReferenceValue(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* Token,
                                                 int32_t CharacterSetToUse)
    : TVODReferenceValue(CharacterSetToUse), FEvaluator(EvaluatorToUse), FToken(Token) {}

// Unlike CopyTokenType this takes no length, not even for CHAR and BYTE.
void TVODLocalReferenceValue::TakeType(const TVODExprToken& From) {
  SetDataType(From.DataType());
  SetSubType(From.SubType());
  SetScale(From.Scale());
  SetCollation(From.Collation);
}

// Sets up the source's value at first use, so a reference can be built before its target has one.
// A missing source raises with the referring token and does not return.
TVODValue* TVODLocalReferenceValue::SourceValue(TVODExprToken* Source) {
  if (Source == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(FToken);
  if (Source->Value() == nullptr) FEvaluator->InitTokenValue(Source);
  return Source->Value();
}

// The target raises first, so that a variable can put its own name into the message; the two
// methods below work the same way.
void TVODLocalReferenceValue::RaiseTruncationError(const std::u16string& ValueText, bool NameValue) {
  GetReferencedValue()->RaiseTruncationError(ValueText, NameValue);
  TVODReferenceValue::RaiseTruncationError(ValueText, NameValue);  // an override that returned
}

void TVODLocalReferenceValue::RaiseRangeError(const std::u16string& ValueText, bool NameValue) {
  GetReferencedValue()->RaiseRangeError(ValueText, NameValue);
  TVODReferenceValue::RaiseRangeError(ValueText, NameValue);  // an override that returned
}

void TVODLocalReferenceValue::RaiseConversionError(const std::u16string& ValueText, bool NameValue) {
  GetReferencedValue()->RaiseConversionError(ValueText, NameValue);
  TVODReferenceValue::RaiseConversionError(ValueText, NameValue);  // an override that returned
}

// ---------------------------------------------------------------------------
// Parameters

namespace {

int32_t ParamTypeOf(TVODTokenOperator Op) {
  switch (Op) {
    case toINPUT: return kParamInput;
    case toINPUTOUTPUT: return kParamInputOutput;
    case toOUTPUT: return kParamOutput;
    case toRESULT: return kParamResult;
    default: return kParamUnknown;
  }
}

}  // namespace

TVODRoutineParamValue::TVODRoutineParamValue(int32_t CharacterSetToUse, TVODExprToken* Token)
    : TVODParamValue(CharacterSetToUse), FToken(Token) {
  SetName(Token->Name);
  SetParamType(ParamTypeOf(Token->TokenOperator));
  CopyTokenType(*this, *Token);
}

TVODRoutineParamReferenceValue::TVODRoutineParamReferenceValue(TVODLocalExprEvaluator* EvaluatorToUse,
                                                               TVODExprToken* Token, int32_t CharacterSetToUse)
    : TVODLocalReferenceValue(EvaluatorToUse, Token, CharacterSetToUse) {
  // The type is read from the source's value, which may be set up right here, while the collation
  // is the referring token's own.
  TVODValue* Ref = SourceValue(Token->SourceToken);
  SetDataType(Ref->DataType());
  SetSubType(Ref->SubType());
  SetScale(Ref->Scale());
  SetCollation(Token->Collation);
}

TVODValue* TVODRoutineParamReferenceValue::GetReferencedValue() { return SourceValue(Token()->SourceToken); }

// Asked of the target at each call; a target that is not a parameter gives kParamUnknown.
int32_t TVODRoutineParamReferenceValue::ParamType() {
  auto* P = dynamic_cast<TVODParamValue*>(GetReferencedValue());
  return P != nullptr ? P->ParamType() : kParamUnknown;
}

// The type held here is a copy, so this has to run again after the target's type changes. The
// collation is left as it was.
void TVODDynamicParamReferenceValue::UpdateTypeInformation() {
  TVODValue* Ref = GetReferencedValue();
  SetDataType(Ref->DataType());
  SetSubType(Ref->SubType());
  SetScale(Ref->Scale());
}

// ---------------------------------------------------------------------------
// Variables and arrays

TVODVariableValue::TVODVariableValue(int32_t CharacterSetToUse, TVODExprToken* Token)
    : TVODContainedValue(CharacterSetToUse), FToken(Token) {
  SetUseDefinedLength(true);
  CopyTokenType(*this, *Token);
}

// The base class text goes in brackets after the variable's name, so the reader sees both what
// failed and where. The range and conversion errors are built alike.
void TVODVariableValue::RaiseTruncationError(const std::u16string& ValueText, bool NameValue) {
  RaiseNamedValueError(u"variable", FToken->Name, TruncationText(ValueText, NameValue));
}

void TVODVariableValue::RaiseRangeError(const std::u16string& ValueText, bool NameValue) {
  RaiseNamedValueError(u"variable", FToken->Name, RangeText(ValueText, NameValue));
}

void TVODVariableValue::RaiseConversionError(const std::u16string& ValueText, bool NameValue) {
  RaiseNamedValueError(u"variable", FToken->Name, ConversionText(ValueText, NameValue));
}

TVODVariableReferenceValue::TVODVariableReferenceValue(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* Token,
                                                       int32_t CharacterSetToUse)
    : TVODLocalReferenceValue(EvaluatorToUse, Token, CharacterSetToUse) {
  // A missing source token is tolerated here and the token's own type used; the error comes at the
  // first access, from SourceValue.
  TakeType(Token->SourceToken != nullptr ? *Token->SourceToken : *Token);
}

TVODValue* TVODVariableReferenceValue::GetReferencedValue() { return SourceValue(Token()->SourceToken); }

TVODArrayValues::TVODArrayValues(int32_t CharacterSetToUse, int32_t MaximumCardinality, TVODExprToken* Token)
    : FCharacterSet(CharacterSetToUse), FMaximum(MaximumCardinality), FToken(Token) {}

// Index must be at least 1 and within the maximum, which GetValue checks before it calls. Asking
// for element 5 of an array with one slot grows it to five, but creates only the fifth, as NULL;
// slots 2 to 4 stay empty pointers until they are asked for.
TVODVariableValue* TVODArrayValues::Element(int32_t Index) {
  if (Index > Cardinality()) FElements.resize(static_cast<size_t>(Index));
  std::unique_ptr<TVODVariableValue>& E = FElements[static_cast<size_t>(Index - 1)];
  if (E == nullptr) {
    E = std::make_unique<TVODVariableValue>(FCharacterSet, FToken);
    E->SetNull(true);
  }
  return E.get();
}

// Looks without creating: an index out of range and a slot never asked for both give nullptr.
TVODVariableValue* TVODArrayValues::Existing(int32_t Index) const {
  if (Index < 1 || Index > Cardinality()) return nullptr;
  return FElements[static_cast<size_t>(Index - 1)].get();
}

TVODArrayValuesValue::TVODArrayValuesValue(int32_t CharacterSetToUse, TVODExprToken* Token)
    : TVODContainedValue(CharacterSetToUse), FToken(Token) {
  SetUseDefinedLength(true);
  CopyTokenType(*this, *Token);
  // DeclaredArraySize also fills FSized here, as a second result.
  FArrayValues = std::make_unique<TVODArrayValues>(CharacterSetToUse, DeclaredArraySize(Token, FSized), Token);
}

// Reading goes through Element as well, so a mere look at index 7 of an empty array leaves it with
// seven slots.
TVODValue* TVODArrayValuesValue::GetValue(int32_t Index) {
  if (Index < 1 || Index > FArrayValues->MaximumCardinality()) RaiseIndexError(Index);
  return FArrayValues->Element(Index);
}

void TVODArrayValuesValue::RaiseIndexError(int32_t Index) {
  RaiseNamedValueError(u"array", FToken->Name,
                       FormatEngineText(u"The value %s is out of the range of permissible index values",
                                        {IntToText(Index)}));
}

// Takes either a whole array or a single value. An array replaces the contents and keeps its gaps;
// a single value is written to the elements one after another.
void TVODArrayValuesValue::Assign(TVODValue& FromValue) {
  TVODValue* From = &FromValue;
  // A reference is unwrapped first, so that an array reached through one is still copied as an
  // array.
  if (auto* Ref = dynamic_cast<TVODArrayValuesReferenceValue*>(From)) From = Ref->Array();
  if (auto* Source = dynamic_cast<TVODArrayValuesValue*>(From)) {
    // Has to come before Clear, which would otherwise empty the very array being copied.
    if (Source == this) return;
    TVODArrayValues& S = Source->ArrayValues();
    FArrayValues->Clear();
    for (int32_t I = 1; I <= S.Cardinality(); ++I) {
      // Slots the source never created are passed over rather than made NULL here. GetValue checks
      // the index against this array's own maximum, so a created source element beyond it raises
      // an index error.
      if (TVODVariableValue* E = S.Existing(I)) GetValue(I)->Assign(*E);
    }
    return;
  }
  // With a declared size of 3 a single value fills all three elements, created or not. Without a
  // size it reaches just the slots in use, so an empty array stays empty.
  const int32_t Count = FSized ? FArrayValues->MaximumCardinality() : FArrayValues->Cardinality();
  for (int32_t I = 1; I <= Count; ++I) GetValue(I)->Assign(FromValue);
}

TVODArrayValuesReferenceValue::TVODArrayValuesReferenceValue(TVODLocalExprEvaluator* EvaluatorToUse,
                                                             TVODExprToken* Token, int32_t CharacterSetToUse)
    : TVODLocalReferenceValue(EvaluatorToUse, Token, CharacterSetToUse) {
  TakeType(Token->SourceToken != nullptr ? *Token->SourceToken : *Token);
}

TVODValue* TVODArrayValuesReferenceValue::GetReferencedValue() { return SourceValue(Token()->SourceToken); }

TVODArrayValuesValue* TVODArrayValuesReferenceValue::Array() {
  auto* A = dynamic_cast<TVODArrayValuesValue*>(GetReferencedValue());
  if (A == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(Token());
  return A;
}

void TVODArrayValuesReferenceValue::Assign(TVODValue& FromValue) { Array()->Assign(FromValue); }

TVODArrayElementReferenceValue::TVODArrayElementReferenceValue(TVODLocalExprEvaluator* EvaluatorToUse,
                                                               TVODExprToken* Token, int32_t CharacterSetToUse)
    : TVODLocalReferenceValue(EvaluatorToUse, Token, CharacterSetToUse) {
  TakeType(Token->SourceToken != nullptr ? *Token->SourceToken : *Token);
  TVODExprToken* Subscript = Token->Argument(0);
  // The first argument is the subscript and its own first argument the index expression. Either
  // may be missing at this point; GetReferencedValue raises then.
  FIndexToken = Subscript != nullptr ? Subscript->Argument(0) : nullptr;
}

// Evaluates the index expression at each call, so the element follows any variable used in it.
TVODValue* TVODArrayElementReferenceValue::GetReferencedValue() {
  auto* A = dynamic_cast<TVODArrayValuesValue*>(SourceValue(Token()->SourceToken));
  if (A == nullptr || FIndexToken == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(Token());
  Evaluator()->EvaluateToken(FIndexToken);
  TVODValue* Index = FIndexToken->Value();
  // A NULL index is reported as 0, which is outside the range since elements count from 1.
  if (Index->Null()) A->RaiseIndexError(0);
  const int64_t I = Index->AsLargeInt();
  // Checked in 64 bits before the cast, as 4294967297 would turn into 1 and pass for the first
  // element. The clamp makes the number fit the error's 32 bits: -5 is shown as -5, anything too
  // large as 0. The array's own maximum is checked in GetValue.
  if (I < 1 || I > std::numeric_limits<int32_t>::max()) {
    A->RaiseIndexError(static_cast<int32_t>(std::clamp<int64_t>(I, std::numeric_limits<int32_t>::min(), 0)));
  }
  return A->GetValue(static_cast<int32_t>(I));
}

// ---------------------------------------------------------------------------
// Rows

TVODRowVariableValue::TVODRowVariableValue(int32_t CharacterSetToUse, TVODExprToken* Token)
    : TVODReferenceValue(CharacterSetToUse), FToken(Token), FNone(CharacterSetToUse) {}

TVODRowValueValue::TVODRowValueValue(int32_t CharacterSetToUse, TVODExprToken* Token)
    : TVODContainedValue(CharacterSetToUse), FToken(Token) {
  // NULL-ness comes from the elements, not from this value's own flag.
  FAnyNullIsNullFlag = false;
  SetRaiseTruncationErrors(false);
}

// Gives nullptr both for a missing argument and for one whose token has no value yet, so callers
// test for it.
TVODValue* TVODRowValueValue::Element(int32_t Index) const {
  TVODExprToken* E = FToken->Argument(Index);
  return E != nullptr ? E->Value() : nullptr;
}

// One NULL element is enough, as in (1, NULL). An element that has no value object at all does not
// count as NULL.
bool TVODRowValueValue::GetAnyNull() {
  for (int32_t I = 0; I < FToken->NumArguments(); ++I) {
    TVODValue* E = Element(I);
    if (E != nullptr && E->Null()) return true;
  }
  return false;
}

void TVODRowValueValue::Clear() {
  for (int32_t I = 0; I < FToken->NumArguments(); ++I) {
    TVODExprToken* E = FToken->Argument(I);
    // The value of a constant belongs to the expression itself, and a NULL written there would
    // still be there at the next evaluation.
    if (E != nullptr && E->TokenType != ttCONST && E->Value() != nullptr) E->Value()->SetNull(true);
  }
}

// Copies by position up to the shorter row: (1, 2, 3) assigned to (A, B) sets A to 1 and B to 2
// and leaves out the 3. A source that is not a row value goes to the base class.
void TVODRowValueValue::Assign(TVODValue& FromValue) {
  auto* Row = dynamic_cast<TVODRowValueValue*>(&FromValue);
  if (Row == nullptr) return TVODContainedValue::Assign(FromValue);
  const int32_t Count = std::min(FToken->NumArguments(), Row->FToken->NumArguments());
  for (int32_t I = 0; I < Count; ++I) {
    TVODValue* Target = Element(I);
    TVODValue* Source = Row->Element(I);
    if (Target != nullptr && Source != nullptr) Target->Assign(*Source);
  }
}

// The first unequal pair decides: (1, 5) against (1, 7) gives the result of 5 against 7. Elements
// past the shorter row are not looked at, so (1, 2) equals (1, 2, 3). Pairs in which one side has
// no value are passed over, and anything that is not a row value gives -1.
int32_t TVODRowValueValue::Compare(TVODValue& ValueToCompare, int32_t PartialLength, bool CaseInsensitive,
                                   int32_t /*CompareCollation*/) {
  auto* Row = dynamic_cast<TVODRowValueValue*>(&ValueToCompare);
  if (Row == nullptr) return -1;
  const int32_t Count = std::min(FToken->NumArguments(), Row->FToken->NumArguments());
  for (int32_t I = 0; I < Count; ++I) {
    TVODValue* A = Element(I);
    TVODValue* B = Row->Element(I);
    if (A == nullptr || B == nullptr) continue;
    // A partial length set on this row's token goes before the caller's, and a collation set there
    // before the left element's.
    const int32_t C = A->Compare(*B, FToken->PartialLength != 0 ? FToken->PartialLength : PartialLength,
                                 CaseInsensitive, FToken->Collation != 0 ? FToken->Collation : A->Collation());
    if (C != 0) return C;
  }
  return 0;
}

namespace {

// A FROM table's value, known by its exact type (nothing derives from it):
// a column read asks at every row, where a dynamic_cast cost a twentieth
// of a grouped walk.
TVODCursorValue* AsCursorValue(TVODValue* Value) {
  // The null test must come first, since typeid of a dereferenced null pointer throws. A class
  // derived from TVODCursorValue would not match here and would be treated as no cursor.
  return Value != nullptr && typeid(*Value) == typeid(TVODCursorValue) ? static_cast<TVODCursorValue*>(Value)
                                                                         : nullptr;
}

// Callers pass a context row that may be null straight in; a missing row or a position outside it
// raises and names Token.
TVODValue* RowItem(TVODRowValues* Row, int32_t Index, const TVODExprToken* Token) {
  if (Row == nullptr || Index < 0 || Index >= Row->Count()) TVODLocalExprEvaluator::RaiseNotExecutable(Token);
  return Row->Items(Index);
}

std::u16string OperationName(TVODTableOperation Op) {
  switch (Op) {
    case toInsertRow: return u"INSERT";
    case toUpdateRow: return u"UPDATE";
    case toDeleteRow: return u"DELETE";
    default: return u"All";
  }
}

}  // namespace

TVODColumnReferenceValue::TVODColumnReferenceValue(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* Token,
                                                   int32_t CharacterSetToUse)
    : TVODLocalReferenceValue(EvaluatorToUse, Token, CharacterSetToUse) {
  // The column token carries its own type; its source, where there is one, is a table or a row
  // variable and not the column's value.
  TakeType(*Token);
}

// Tries the possible rows in a fixed order: the row variable, the row of a FROM table's walk, the
// context's current row, and last the row a cursor stands on. The first that applies is read, so
// changing the order changes which row a column sees.
TVODValue* TVODColumnReferenceValue::GetReferencedValue() {
  TVODExprToken* T = Token();
  if (T->TokenType == ttROWCOLUMNREF) {
    auto* Row = T->SourceToken != nullptr ? dynamic_cast<TVODRowVariableValue*>(SourceValue(T->SourceToken)) : nullptr;
    if (Row == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(T);
    // The row variable exists but holds no row at present; the error names the running operation
    // instead of calling the expression not executable.
    if (Row->RowValues == nullptr) RaiseRowNotAvailable(T->SourceToken->Name);
    return RowItem(Row->RowValues, T->Position, T);
  }
  TVODEvaluatorContext* C = Evaluator()->Context();
  TVODRowValues* Current = C != nullptr ? C->CurrentRowValues : nullptr;
  // A column of a FROM table: the row the query's walk stands on. A filter
  // checking rows of another table (a correlated subquery's condition
  // reading its outer query's row) still reads the outer row here. A filter
  // links the columns of every table but its own, so a column of another
  // reference to the same table reads that reference's row, not the row
  // being checked.
  if (T->SourceToken != nullptr && T->SourceToken->TokenType == ttTABLEREF) {
    // The column sets are compared by address. If they are the same object, Current belongs to the
    // table this column names, so an unlinked column skips the walk's row and reads Current below,
    // while a linked one still reads the walk's row.
    if (auto* Source = AsCursorValue(T->SourceToken->Value());
        Source != nullptr && Source->Row != nullptr &&
        (T->TokenType == ttLINKEDCOLUMNREF || Current == nullptr ||
         &Current->Columns() != &Source->Row->Columns()))
      return RowItem(Source->Row, T->Position, T);
  }
  // Limited to ttCOLUMNREF: a linked column whose table has no walk row must not pick up the row
  // being checked, which it does not refer to, and goes on to the cursor's row or the error.
  if (T->TokenType == ttCOLUMNREF && Current != nullptr) return RowItem(Current, T->Position, T);
  // live results: the row the cursor stands on
  if (T->SourceToken != nullptr && T->SourceToken->TokenType == ttTABLEREF)
    if (auto* Source = AsCursorValue(T->SourceToken->Value()); Source != nullptr && Source->ActiveRow != nullptr)
      return RowItem(Source->ActiveRow, T->Position, T);
  TVODLocalExprEvaluator::RaiseNotExecutable(T->SourceToken != nullptr ? T->SourceToken : T);
}

void TVODColumnReferenceValue::RaiseRowNotAvailable(const std::u16string& RowName) {
  TVODEvaluatorContext* C = Evaluator()->Context();
  // Without a context the operation counts as toVerifyRow, which OperationName words as All.
  const TVODTableOperation Op = C != nullptr ? C->OperationType : toVerifyRow;
  RaiseNamedValueError(u"row", RowName,
                       FormatEngineText(u"The row value cannot be referenced in an %s operation", {OperationName(Op)}));
}

TVODSelectColumnReferenceValue::TVODSelectColumnReferenceValue(TVODLocalExprEvaluator* EvaluatorToUse,
                                                               TVODExprToken* Token, int32_t CharacterSetToUse)
    : TVODLocalReferenceValue(EvaluatorToUse, Token, CharacterSetToUse) {
  TakeType(*Token);
}

TVODValue* TVODSelectColumnReferenceValue::GetReferencedValue() {
  TVODEvaluatorContext* C = Evaluator()->Context();
  const TVODExprToken* Column = Token()->SourceToken;
  if (Column == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(Token());
  // Item 0 of a result row is not a select column (GroupValues takes its key from there), so the
  // column at Position 0 is item 1.
  return RowItem(C != nullptr ? C->ResultRowValues : nullptr, Column->Position + 1, Token());
}

// ---------------------------------------------------------------------------
// Aggregates

bool TVODAggregateValues::AddValue(TVODValue& ValueToAdd, bool Distinct) {
  // Binary search in FValues, which is kept sorted. With 10, 20, 30 held and 25 to add, Mid is 1
  // and 20 is smaller, so Low becomes 2; then Mid is 2 and 30 is larger, so High becomes 2, and 25
  // goes in at index 2.
  size_t Low = 0;
  size_t High = FValues.size();
  bool Found = false;
  while (Low < High) {
    const size_t Mid = (Low + High) / 2;
    TVODContainedValue& V = *FValues[Mid];
    const int32_t C = V.Compare(ValueToAdd, 0, false, V.Collation());
    if (C == 0) {
      Found = true;
      // Equal values end up side by side, the new one in front of the one found, which keeps the
      // order.
      Low = Mid;
      break;
    }
    if (C < 0) {
      Low = Mid + 1;
    } else {
      High = Mid;
    }
  }
  // With Distinct a repeated value is not stored. Without it the value is stored, but the result
  // is still false, as it says whether the value was new.
  if (Found && Distinct) return false;
  auto Copy = std::make_unique<TVODContainedValue>(FCharacterSet);
  Copy->SetRaiseTruncationErrors(false);
  // Type, length and collation are in place before Assign fills the copy; later searches compare
  // by the collation set here.
  Copy->SetDataType(ValueToAdd.DataType());
  Copy->SetSubType(ValueToAdd.SubType());
  if (ValueToAdd.DataType() == kTypeChar || ValueToAdd.DataType() == kTypeByte) Copy->SetLength(ValueToAdd.Length());
  Copy->SetScale(ValueToAdd.Scale());
  Copy->SetCollation(ValueToAdd.Collation());
  Copy->Assign(ValueToAdd);
  FValues.insert(FValues.begin() + static_cast<std::ptrdiff_t>(Low), std::move(Copy));
  return !Found;
}

// The texts come out in sorted order, not in the order the values were added; no values give an
// empty text.
std::u16string TVODAggregateValues::GetValuesAsString(const std::u16string& Delimiter) {
  std::u16string Text;
  for (size_t I = 0; I < FValues.size(); ++I) {
    if (I > 0) Text += Delimiter;
    Text += FValues[I]->AsString();
  }
  return Text;
}

// Finds the length without joining the texts: lengths 2 and 3 with a delimiter of 2 give 7. Only
// values that are not text are converted, to learn their size.
int64_t TVODAggregateValues::ValuesTextLength(const std::u16string& Delimiter) {
  int64_t Length = 0;
  for (size_t I = 0; I < FValues.size(); ++I) {
    if (I > 0) Length += static_cast<int64_t>(Delimiter.size());
    TVODValue& V = *FValues[I];
    Length += IsText(V.DataType(), V.SubType()) ? V.Length() : static_cast<int64_t>(V.AsString().size());
  }
  return Length;
}

TVODAggregateFunctionReferenceValue::TVODAggregateFunctionReferenceValue(TVODLocalExprEvaluator* EvaluatorToUse,
                                                                         TVODExprToken* Token,
                                                                         int32_t CharacterSetToUse)
    : TVODLocalReferenceValue(EvaluatorToUse, Token, CharacterSetToUse) {
  TakeType(*Token);
}

int32_t TVODAggregateFunctionReferenceValue::ResultPosition() const {
  // The function may sit deep inside an expression, so the walk goes up to the select column that
  // holds it. Outside of one there is no result item, and the error is raised.
  const TVODExprToken* T = Token();
  while (T != nullptr && T->TokenType != ttSELECTCOLUMN) T = T->UpperToken();
  if (T == nullptr) TVODLocalExprEvaluator::RaiseNotExecutable(Token());
  return T->Position + 1;
}

TVODValue* TVODAggregateFunctionReferenceValue::GetReferencedValue() {
  TVODEvaluatorContext* C = Evaluator()->Context();
  // The aggregate's result is kept in the result row itself, so the row in the context decides
  // which group's result is read.
  return RowItem(C != nullptr ? C->ResultRowValues : nullptr, ResultPosition(), Token());
}

TVODAggregateValues& TVODAggregateFunctionReferenceValue::GroupValues() {
  TVODEvaluatorContext* C = Evaluator()->Context();
  // Item 0 of the result row tells the groups apart, so it must be set before a value is added.
  // The list for a new key is created at first use.
  const int64_t Key = RowItem(C != nullptr ? C->ResultRowValues : nullptr, 0, Token())->AsLargeInt();
  std::unique_ptr<TVODAggregateValues>& Store = FGroups[Key];
  if (Store == nullptr) Store = std::make_unique<TVODAggregateValues>(CharacterSet());
  return *Store;
}

bool TVODAggregateFunctionReferenceValue::AddValue(TVODValue& ValueToAdd, bool Distinct) {
  // The list is found by item 0 alone and may still hold an earlier group's values. The caller
  // must therefore write a result that is not NULL after the first value; otherwise the next call
  // takes the group for a new one and drops what was added.
  TVODAggregateValues& Store = GroupValues();
  // A result row used again for a new group starts with a NULL result.
  if (GetReferencedValue()->Null() && Store.NumValues() > 0) Store.FreeValues();
  return Store.AddValue(ValueToAdd, Distinct);
}

// Reads the list of the group whose row is in the context; a group without values gets an empty
// list and gives an empty text. The length below picks its list the same way.
std::u16string TVODAggregateFunctionReferenceValue::GetValuesAsString(const std::u16string& Delimiter) {
  return GroupValues().GetValuesAsString(Delimiter);
}

int64_t TVODAggregateFunctionReferenceValue::ValuesTextLength(const std::u16string& Delimiter) {
  return GroupValues().ValuesTextLength(Delimiter);
}
