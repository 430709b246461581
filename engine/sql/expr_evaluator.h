#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/foundation/data_types.h"
#include "engine/foundation/values.h"
#include "engine/foundation/vod_value.h"
#include "engine/sql/sql_token.h"

// Computes the value of a validated (typed) token tree.
//
// Every token that takes part gets a value object of its own, typed like the
// token; evaluating a token evaluates what it needs and writes its own value.
// Results are read from Token.Value() with the value's readers.
//
// Everything that needs a session, a database, a cursor or a row is a
// virtual operation that does nothing here. The execution layer's local
// evaluator overrides them; together they are the row hook:
//   - InitTokenValue: binds column, parameter and variable references to the
//     values of the current row (typically a TVODReferenceValue that lends
//     the row's value), so later evaluations read the row without copying;
//   - EvaluateQuery, EvaluateTableRef, EvaluateUDF, EvaluateInQuery,
//     EvaluateExists: subqueries and routines;
//   - EvaluateCount ... EvaluateSumSquare: the running aggregates (the final
//     steps of AVG, STDDEV and RUNSUM are computed here from the hidden
//     SUM / COUNT / SUMSQUARE arguments the validater adds);
//   - the cursor, statement, error and session functions and SetupToken.
//
// Every evaluation writes its token's result: an operand combination no
// handler computes gives NULL rather than leaving the previous row's value.
// RUNSUM alone keeps its content between evaluations, by design.
//
// Errors: value conversions raise EVODException 1011; integer and Decimal
// arithmetic that leaves its type's range raises the range error (1011)
// instead of wrapping. Division and MOD by zero give NULL.
//
// An evaluator and the trees it evaluates belong to one thread at a time.

// The running count of what the built values of one evaluator hold. Each
// built value keeps a share of it and gives the share back when it goes,
// also after its evaluator went.
struct TVODBuiltValues {
  int64_t MaximumValueLength = kDefaultMaximumValueLength;
  int64_t MaximumHeldLength = kDefaultMaximumHeldValuesLength;
  int64_t HeldLength = 0;
};

class TVODExprEvaluator {
 public:
  TVODExprEvaluator(int32_t CharacterSetToUse, bool UseStandardNullBehavior);
  virtual ~TVODExprEvaluator();

  TVODExprEvaluator(const TVODExprEvaluator&) = delete;
  TVODExprEvaluator& operator=(const TVODExprEvaluator&) = delete;

  int32_t CharacterSet() const { return FCharacterSet; }
  bool StandardNullBehavior;

  // The bounds of built text and byte strings (see TVODBuiltValues).
  int64_t MaximumValueLength() const { return FBuiltValues->MaximumValueLength; }
  int64_t MaximumHeldValuesLength() const { return FBuiltValues->MaximumHeldLength; }
  void SetBuiltValueLimits(int64_t MaximumValueLength, int64_t MaximumHeldValuesLength);
  int64_t HeldValuesLength() const { return FBuiltValues->HeldLength; }
  // Before a text or byte string of Length units is built into Token's
  // value by Function: refuses it with the value error (1011) when the
  // value would be longer than a value may be, or when the values built and
  // still held would then take more than they may together; otherwise
  // Token's value holds that much from now on. Checked before anything
  // that long is allocated. Without a token only the first bound applies.
  void CheckBuiltLength(TVODExprToken* Token, int64_t Length, std::u16string_view Function);

  // Before a tree is evaluated: walks it and calls SetupToken for each node.
  void Initialize(TVODExprToken* Token);
  // Computes Token.Value(); null does nothing.
  void Evaluate(TVODExprToken* Token);
  // Frees every value of the tree, so the next evaluation starts afresh
  // (constants are converted again, IN lists rebuilt, RUNSUM restarts).
  void Reset(TVODExprToken* Token);
  // The evaluation of one token, for handlers and the local evaluator. A
  // bound leaf (a constant, or a reference the row hook bound) keeps the
  // value it has, so it returns here without a call: a filter meets leaves
  // on every row.
  void EvaluateToken(TVODExprToken* Token) {
    if (Token->Value() != nullptr && !IsComputedTokenType(Token->TokenType)) return;
    EvaluateTokenSlow(Token);
  }

  // --- Virtual operations (the execution layer's hook, see above) ---
  virtual std::unique_ptr<TVODValue> CreateTokenValue(TVODExprToken* Token);
  virtual void InitTokenValue(TVODExprToken* Token);
  virtual void EvaluateRowValue(TVODExprToken* Token);
  virtual void EvaluateQuery(TVODExprToken* /*Token*/) {}
  virtual void EvaluateTableRef(TVODExprToken* /*Token*/) {}
  virtual void EvaluateUDF(TVODExprToken* /*Token*/) {}
  virtual void EvaluateCount(TVODExprToken* /*Token*/) {}
  virtual void EvaluateList(TVODExprToken* /*Token*/) {}
  virtual void EvaluateMax(TVODExprToken* /*Token*/) {}
  virtual void EvaluateMin(TVODExprToken* /*Token*/) {}
  virtual void EvaluateSum(TVODExprToken* /*Token*/) {}
  virtual void EvaluateSumSquare(TVODExprToken* /*Token*/) {}
  virtual void EvaluateInQuery(TVODExprToken* /*Tested*/, int32_t /*PartialLength*/, TVODExprToken* /*InToken*/,
                               TVODExprToken* /*Query*/) {}
  virtual void EvaluateExists(TVODExprToken* /*Query*/, TVODExprToken* /*ExistsToken*/) {}
  virtual void EvaluateContains(TVODExprToken* /*Searched*/, TVODExprToken* /*Search*/,
                                TVODExprToken* /*Operator*/) {}
  virtual void EvaluateContainsAny(TVODExprToken* /*Searched*/, TVODExprToken* /*Search*/,
                                   TVODExprToken* /*Operator*/) {}
  virtual void EvaluateErrorFunction(TVODExprToken* /*Token*/) {}
  virtual void EvaluateAborted(TVODExprToken* Token);
  virtual void EvaluateCursorFunction(TVODExprToken* /*Token*/) {}
  virtual void EvaluateStatementFunction(TVODExprToken* /*Token*/) {}
  virtual void EvaluateCardinality(TVODExprToken* /*Token*/) {}
  virtual void EvaluateCurrentComputer(TVODExprToken* /*Token*/) {}
  virtual void EvaluateCurrentDatabase(TVODExprToken* /*Token*/) {}
  virtual void EvaluateCurrentUser(TVODExprToken* /*Token*/) {}
  virtual void EvaluateCurrentVersion(TVODExprToken* /*Token*/) {}
  virtual void EvaluateInTransaction(TVODExprToken* /*Token*/) {}
  virtual void EvaluateLastIdentity(TVODExprToken* /*Token*/) {}
  virtual void EvaluateLoadingUpdates(TVODExprToken* /*Token*/) {}
  virtual void EvaluateOperation(TVODExprToken* /*Token*/) {}
  virtual void EvaluateStmtResult(TVODExprToken* Token) { EvaluateStatementFunction(Token); }
  virtual void SetupToken(TVODExprToken* /*Token*/) {}
  virtual void InitializeToken(TVODExprToken* Token);
  virtual void ResetToken(TVODExprToken* Token);
  virtual void FreeTokenValue(TVODExprToken* Token);

 protected:
  using THandler = void (TVODExprEvaluator::*)(TVODExprToken*);

  // Whether a NULL operand makes the result NULL (standard behaviour only).
  bool NullResult(TVODValue* V) const { return StandardNullBehavior && V->Null(); }
  bool AnyNullResult(TVODValue* V) const { return StandardNullBehavior && V->AnyNull(); }
  // Three-valued truth of an evaluated Boolean operand: -1 NULL (only with
  // the standard rule), 0 false, 1 true.
  // Inline: every comparison, predicate and logical operator calls both
  // once a row.
  int32_t Truth(TVODValue* V) const {
    if (V->Null()) return StandardNullBehavior ? -1 : 0;
    if (V->DataType() == kTypeBoolean) return V->RawBoolean() ? 1 : 0;
    return V->AsBoolean() ? 1 : 0;
  }
  void SetBoolean(TVODExprToken* Token, bool Value) {
    TVODValue* V = Token->Value();
    if (V->DataType() == kTypeBoolean) {
      V->StoreNullFlag(false);
      V->StoreRawBoolean(Value);
    } else {
      V->SetAsBoolean(Value);
    }
  }
  void SetNullResult(TVODExprToken* Token);
  // -1, 0 or 1, the left value against the right under the given collation.
  static int32_t CompareValues(TVODValue* Left, TVODValue* Right, int32_t PartialLength, int32_t Collation);

 private:
  // The token types whose value a handler computes; every other kind keeps
  // the value it was bound to.
  static bool IsComputedTokenType(TVODTokenType Type) {
    return Type == ttBINARY || Type == ttUNARY || Type == ttEXTBINARY || Type == ttFUNCREF || Type == ttQUERY ||
           Type == ttROWVALUE || Type == ttTABLEREF;
  }
  void EvaluateTokenSlow(TVODExprToken* Token);
  void FillTables();
  void CallUnlessEmpty(THandler Handler, TVODExprToken* Token);

  // Operators (expr_evaluator.cpp).
  void EvaluateAdd(TVODExprToken* Token);
  void EvaluateSub(TVODExprToken* Token);
  void EvaluateMul(TVODExprToken* Token);
  void EvaluateDiv(TVODExprToken* Token);
  void EvaluateMod(TVODExprToken* Token);
  void EvaluateNegate(TVODExprToken* Token);
  void EvaluateSubInterval(TVODExprToken* Token);
  void EvaluateComparison(TVODExprToken* Token);
  void EvaluateAnd(TVODExprToken* Token);
  void EvaluateOr(TVODExprToken* Token);
  void EvaluateNot(TVODExprToken* Token);
  // Arithmetic on evaluated operands; false when the pair is not computed.
  bool AddOrSubtract(TVODExprToken* Token, TVODValue* L, TVODValue* R, bool Subtract);
  // The prologue every arithmetic operator shares: evaluates both operands
  // into L and R and, with TypeNulls outside the standard NULL rule, gives
  // an untyped NULL literal the other side's type. False when the result is
  // NULL by the NULL rule; the caller then sets it.
  bool EvaluateOperands(TVODExprToken* Token, TVODValue*& L, TVODValue*& R, bool TypeNulls);

  // Predicates and CAST (predicates.cpp).
  void EvaluateBetween(TVODExprToken* Token);
  void EvaluateIn(TVODExprToken* Token);
  void EvaluateNotIn(TVODExprToken* Token);
  void EvaluateIsNull(TVODExprToken* Token);
  void EvaluateLike(TVODExprToken* Token);
  void EvaluateTextSearch(TVODExprToken* Token);
  void EvaluateCast(TVODExprToken* Token);

  // Built-in functions (builtin_functions.cpp).
  void FuncAggregate(TVODExprToken* Token);
  void FuncExists(TVODExprToken* Token);
  void FuncAbs(TVODExprToken* Token);
  void FuncSign(TVODExprToken* Token);
  void FuncCeilFloor(TVODExprToken* Token);
  void FuncRoundTrunc(TVODExprToken* Token);
  void FuncMath(TVODExprToken* Token);
  void FuncAtan2Power(TVODExprToken* Token);
  void FuncPi(TVODExprToken* Token);
  void FuncRand(TVODExprToken* Token);
  void FuncConcat(TVODExprToken* Token);
  void FuncLeftRightRepeat(TVODExprToken* Token);
  void FuncSubstring(TVODExprToken* Token);
  void FuncLength(TVODExprToken* Token);
  void FuncPosOccurs(TVODExprToken* Token);
  void FuncReplace(TVODExprToken* Token);
  void FuncCase(TVODExprToken* Token);
  void FuncQuotedStr(TVODExprToken* Token);
  void FuncTrim(TVODExprToken* Token);
  void FuncCurrent(TVODExprToken* Token);
  void FuncGuid(TVODExprToken* Token);
  void FuncExtract(TVODExprToken* Token);
  void FuncSearchedCase(TVODExprToken* Token);
  void FuncIf(TVODExprToken* Token);
  void FuncIfNull(TVODExprToken* Token);
  void FuncCoalesce(TVODExprToken* Token);
  void FuncNullIf(TVODExprToken* Token);
  void FuncAvg(TVODExprToken* Token);
  void FuncStdDev(TVODExprToken* Token);
  void FuncRunSum(TVODExprToken* Token);

  int32_t FCharacterSet;
  std::shared_ptr<TVODBuiltValues> FBuiltValues = std::make_shared<TVODBuiltValues>();
  std::array<THandler, toSUBINTERVAL - toADD + 1> FOperatorsTable{};
  std::array<THandler, toNOTLIKE - toBETWEEN + 1> FExtOperatorsTable{};
  std::array<THandler, toUPPER - toABORTED + 1> FFunctionsTable{};
};

// The value of a token that builds text or bytes (||, CONCAT, REPEAT,
// REPLACE, QUOTEDSTR): it holds its share of its evaluator's built values
// (TVODBuiltValues) and gives it back when it goes.
class TVODBuiltContainedValue : public TVODContainedValue {
 public:
  TVODBuiltContainedValue(int32_t CharacterSetToUse, std::shared_ptr<TVODBuiltValues> Built)
      : TVODContainedValue(CharacterSetToUse), FBuilt(std::move(Built)) {}
  ~TVODBuiltContainedValue() override { FBuilt->HeldLength -= FHeld; }
  int64_t Held() const { return FHeld; }
  void SetHeld(int64_t Value) { FHeld = Value; }

 private:
  std::shared_ptr<TVODBuiltValues> FBuilt;
  int64_t FHeld = 0;
};

// A value list that only points at values owned by other tokens.
class TVODInValues : public TVODValues {
 public:
  explicit TVODInValues(int32_t CharacterSetToUse) : TVODValues(CharacterSetToUse, false) {}
  bool OwnsValues() const override { return false; }
};

// The value of an IN token whose members are all constants or dynamic
// parameters: the members are sorted once and searched by halving.
class TVODInContainedValue : public TVODContainedValue {
 public:
  TVODInContainedValue(int32_t CharacterSetToUse, TVODExprToken* Token);

  int32_t NumValues() const { return FValues->Count(); }
  void AddValue(TVODValue* ValueToAdd) { FValues->Add(ValueToAdd); }
  // Sorts the members and marks the list built: it is kept, even empty (all
  // members NULL), until the tree is reset.
  void SortValues();
  bool Built() const { return FBuilt; }
  bool FindValue(TVODValue& Value);

 private:
  int32_t TestedCollation() const;

  TVODExprToken* FToken;  // the IN token; a reference
  std::unique_ptr<TVODInValues> FValues;
  bool FBuilt = false;
};

// The value of a CAST to a declared length: longer text is cut to it.
class TVODCastContainedValue : public TVODContainedValue {
 public:
  explicit TVODCastContainedValue(int32_t CharacterSetToUse) : TVODContainedValue(CharacterSetToUse) {
    SetUseDefinedLength(true);
  }
  bool UseDefinedLength() const override { return true; }
};
