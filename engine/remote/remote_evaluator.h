#pragma once

// Computed columns of a remote cursor are worked out on the client, from
// the row values that arrived: column references of their compiled
// expressions read the row being evaluated.

#include <memory>

#include "engine/foundation/vod_value.h"
#include "engine/sql/expr_evaluator.h"

class TVODRowValues;

class TVODRemoteExprEvaluator : public TVODExprEvaluator {
 public:
  TVODRemoteExprEvaluator(int32_t CharacterSetToUse, bool UseStandardNullBehavior)
      : TVODExprEvaluator(CharacterSetToUse, UseStandardNullBehavior) {}

  // The row being evaluated; null outside an evaluation.
  TVODRowValues* CurrentRowValues = nullptr;

  void InitTokenValue(TVODExprToken* Token) override;
};

// A column reference: the value at the token's column position in the
// evaluator's current row, or a NULL when there is none.
class TVODRemoteColumnReferenceValue : public TVODReferenceValue {
 public:
  TVODRemoteColumnReferenceValue(TVODRemoteExprEvaluator* Evaluator, TVODExprToken* Token, int32_t CharacterSet);
  TVODValue* GetReferencedValue() override;

 private:
  TVODRemoteExprEvaluator* FEvaluator;
  TVODExprToken* FToken;
  TVODContainedValue FNone;
};
