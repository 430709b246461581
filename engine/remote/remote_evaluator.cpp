/*
 * Gives each column reference in a compiled expression a value object that looks at the
 * evaluator's current row whenever it is asked, so one compiled expression can serve row after row
 * just by changing CurrentRowValues.
 */
#include "engine/remote/remote_evaluator.h"

#include "engine/rows/row_values.h"
#include "engine/sql/sql_token.h"

void TVODRemoteExprEvaluator::InitTokenValue(TVODExprToken* Token) {
  // A token that already has a value keeps it, so repeated calls build nothing new.
  if (Token->Value() != nullptr) return;
  if (Token->TokenType != ttCOLUMNREF) {
    TVODExprEvaluator::InitTokenValue(Token);
    return;
  }
  Token->SetValue(std::make_unique<TVODRemoteColumnReferenceValue>(this, Token, CharacterSet()));
}

TVODRemoteColumnReferenceValue::TVODRemoteColumnReferenceValue(TVODRemoteExprEvaluator* Evaluator,
                                                               TVODExprToken* Token, int32_t CharacterSet)
    : TVODReferenceValue(CharacterSet), FEvaluator(Evaluator), FToken(Token), FNone(CharacterSet) {
  FNone.SetDataType(Token->DataType());
  FNone.SetSubType(Token->SubType());
  FNone.SetScale(Token->Scale());
  FNone.SetCollation(Token->Collation);
  FNone.SetNull(true);
  // The operators read the type from the reference itself; the length is
  // always the referenced value's.
  SetDataType(Token->DataType());
  SetSubType(Token->SubType());
  SetScale(Token->Scale());
  SetCollation(Token->Collation);
}

TVODValue* TVODRemoteColumnReferenceValue::GetReferencedValue() {
  TVODRowValues* Row = FEvaluator->CurrentRowValues;
  // With 3 values in the row, positions 0 to 2 reach it; -1, 3 or a missing row give FNone, typed
  // like the column.
  if (Row == nullptr || FToken->Position < 0 || FToken->Position >= Row->Count()) return &FNone;
  return Row->Items(FToken->Position);
}
