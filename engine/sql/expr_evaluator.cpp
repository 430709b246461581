/*
 * Evaluates an expression tree in place: each token owns a value object, and evaluating a token
 * leaves its result there for the parent to read. Initialize prepares a tree from the leaves up,
 * Evaluate can then run again for each row, and Reset drops the values. Dispatch goes by token
 * type and operator, directly for the commonest operators and otherwise through tables of member
 * functions filled by the constructor. Handlers evaluate their own operands, which lets AND and OR
 * skip the right side. StandardNullBehavior decides how a NULL operand is treated, and an operand
 * pair that has no rule gives NULL.
 */
#include "engine/sql/expr_evaluator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/foundation/data_types.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/eval_internal.h"

using vod_eval::Kind;
using vod_eval::KindOf;

namespace vod_eval {

// Peels off decimal digits from the lowest up, putting each in front of the last: 120 yields 0,
// then 2, then 1. Zero is answered first because the loop would leave an empty text for it.
std::u16string Int128ToText(__int128 Value) {
  if (Value == 0) return u"0";
  const bool Negative = Value < 0;
  // The sign is removed in unsigned arithmetic, because the lowest 128-bit value has no positive
  // counterpart in the signed type.
  unsigned __int128 U = Negative ? -static_cast<unsigned __int128>(Value) : static_cast<unsigned __int128>(Value);
  std::u16string Digits;
  while (U != 0) {
    Digits.insert(Digits.begin(), static_cast<char16_t>(u'0' + static_cast<int>(U % 10)));
    U /= 10;
  }
  return Negative ? u"-" + Digits : Digits;
}

void StoreInteger(TVODValue* Result, __int128 Value, int32_t Width) {
  // The limits are those of the operation's width, not of the result's type: 2147483647 + 1 over
  // two 32-bit operands is refused even though Value itself holds 2147483648.
  const __int128 Low = Width == 32 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int64_t>::min();
  const __int128 High = Width == 32 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int64_t>::max();
  if (Value < Low || Value > High) Result->RaiseRangeError(Int128ToText(Value), false);
  // The raw store skips conversion and writes only the number, so the NULL flag, which an earlier
  // row may have left set, is cleared by hand.
  if (Result->DataType() == kTypeInteger && Width == 32) {
    Result->SetNullFlag(false);
    Result->SetRawInteger(static_cast<int32_t>(Value));
    return;
  }
  if (Result->DataType() == kTypeBigInt) {
    Result->SetNullFlag(false);
    Result->SetRawLargeInt(static_cast<int64_t>(Value));
    return;
  }
  // Remaining result types, and an Integer result of a 64-bit operation, go through the converting
  // setter.
  Result->SetAsLargeInt(static_cast<int64_t>(Value));
}

void StoreDecimal(TVODValue* Result, __int128 TenThousandths) {
  if (TenThousandths < std::numeric_limits<int64_t>::min() || TenThousandths > std::numeric_limits<int64_t>::max()) {
    // The message shows whole units, so the count of ten-thousandths is scaled down and rounded
    // for the text only.
    Result->RaiseRangeError(Int128ToText(DivideRoundHalfEven(TenThousandths, Currency::kScale)), false);
  }
  Result->SetAsCurrency(Currency::FromRaw(static_cast<int64_t>(TenThousandths)));
}

// Truncating division followed by a correction of at most one. 5 / 2 has quotient 2 and an exact
// half left, and stays at 2 because 2 is even; 7 / 2 has quotient 3 with the same half and goes up
// to 4; -7 / 2 goes from -3 to -4.
__int128 DivideRoundHalfEven(__int128 Numerator, __int128 Denominator) {
  // Moving the sign to the numerator lets the steps below compare the remainder with a positive
  // divisor and read the direction from the numerator alone.
  if (Denominator < 0) {
    Numerator = -Numerator;
    Denominator = -Denominator;
  }
  __int128 Quotient = Numerator / Denominator;
  __int128 Rest = Numerator % Denominator;
  if (Rest == 0) return Quotient;
  const __int128 Twice = (Rest < 0 ? -Rest : Rest) * 2;
  const bool Up = Twice > Denominator || (Twice == Denominator && (Quotient % 2) != 0);
  // The direction comes from the numerator because the quotient may be 0 and carry no sign: -3 / 4
  // truncates to 0 with remainder -3, and becomes -1.
  if (Up) Quotient += Numerator < 0 ? -1 : 1;
  return Quotient;
}

}  // namespace vod_eval

namespace {

// A row value: NULL as a whole when every element is (rule on) or always
// (rule off), AnyNull when some element is, compared element by element.
class TVODRowValueContainedValue : public TVODContainedValue {
 public:
  TVODRowValueContainedValue(int32_t CharacterSetToUse, TVODExprToken* Token)
      : TVODContainedValue(CharacterSetToUse), FToken(Token) {
    FAnyNullIsNullFlag = false;  // AnyNull looks at the elements
  }

  // Asks AnyNull of each element rather than Null, so a NULL inside a nested row is found too.
  // Elements without a value yet are passed over.
  bool GetAnyNull() override {
    for (int32_t I = 0; I < FToken->NumArguments(); ++I) {
      TVODExprToken* E = FToken->Argument(I);
      if (E != nullptr && E->Value() != nullptr && E->Value()->AnyNull()) return true;
    }
    return false;
  }

  // Lexicographic order: the first pair of elements that differs decides. A value that is not a
  // row is left to the base class.
  int32_t Compare(TVODValue& Other, int32_t PartialLength, bool CaseInsensitive, int32_t CompareCollation) override {
    auto* Row = dynamic_cast<TVODRowValueContainedValue*>(&Other);
    if (Row == nullptr) return TVODContainedValue::Compare(Other, PartialLength, CaseInsensitive, CompareCollation);
    // Only the common length is compared, so (1, 2) against (1, 2, 3) gives 0.
    const int32_t Count = std::min(FToken->NumArguments(), Row->FToken->NumArguments());
    for (int32_t I = 0; I < Count; ++I) {
      TVODExprToken* A = FToken->Argument(I);
      TVODExprToken* B = Row->FToken->Argument(I);
      // A pair with a missing token or value counts as equal, and the next pair decides.
      if (A == nullptr || B == nullptr || A->Value() == nullptr || B->Value() == nullptr) continue;
      // A partial length applies to the last compared element only; those before it must match in
      // full. Each pair uses the collation of this row's element, not the one passed in.
      const int32_t C = A->Value()->Compare(*B->Value(), I == Count - 1 ? PartialLength : 0, CaseInsensitive,
                                            A->Collation);
      if (C != 0) return C;
    }
    return 0;
  }

 private:
  TVODExprToken* FToken;
};

// The NULL literal, also after the validater typed it from its context; a
// text constant reading NULL is a text.
bool IsNullLiteral(const TVODExprToken& Token) {
  if (Token.NullConstant()) return true;
  const int32_t T = Token.DataType();
  return T != kTypeChar && T != kTypeLob && T != kTypeByte && SameTextIgnoreCase(Token.TokenConstant, u"NULL");
}

// Decides whether an IN token gets the special value class made for constant lists. Argument 0 is
// not examined, at least one further argument is needed, and a parameter reference counts as a
// constant.
bool AllMembersConstant(const TVODExprToken* Token) {
  if (Token->NumArguments() < 2) return false;
  for (int32_t I = 1; I < Token->NumArguments(); ++I) {
    const TVODExprToken* M = Token->Argument(I);
    if (M == nullptr || (M->TokenType != ttCONST && M->TokenType != ttDYNPARAMREF)) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle and dispatch

TVODExprEvaluator::TVODExprEvaluator(int32_t CharacterSetToUse, bool UseStandardNullBehavior)
    : StandardNullBehavior(UseStandardNullBehavior), FCharacterSet(CharacterSetToUse) {
  FillTables();
}

TVODExprEvaluator::~TVODExprEvaluator() = default;

void TVODExprEvaluator::FillTables() {
  // Each table is indexed by the distance from the first operator of its group, so an operator
  // must be registered through the lambda of its own group, and the groups depend on the order of
  // the operator enumeration.
  auto Op = [this](TVODTokenOperator O, THandler H) { FOperatorsTable[O - toADD] = H; };
  Op(toADD, &TVODExprEvaluator::EvaluateAdd);
  Op(toSUB, &TVODExprEvaluator::EvaluateSub);
  Op(toMUL, &TVODExprEvaluator::EvaluateMul);
  Op(toDIV, &TVODExprEvaluator::EvaluateDiv);
  Op(toMOD, &TVODExprEvaluator::EvaluateMod);
  Op(toNEGATE, &TVODExprEvaluator::EvaluateNegate);
  Op(toSUBINTERVAL, &TVODExprEvaluator::EvaluateSubInterval);
  // One handler serves all six comparisons and tells them apart by the token's operator; several
  // entries below share a handler in the same way.
  for (TVODTokenOperator C : {toEQ, toNE, toLT, toLE, toGT, toGE}) Op(C, &TVODExprEvaluator::EvaluateComparison);
  Op(toAND, &TVODExprEvaluator::EvaluateAnd);
  Op(toOR, &TVODExprEvaluator::EvaluateOr);
  Op(toNOT, &TVODExprEvaluator::EvaluateNot);

  auto Ext = [this](TVODTokenOperator O, THandler H) { FExtOperatorsTable[O - toBETWEEN] = H; };
  Ext(toBETWEEN, &TVODExprEvaluator::EvaluateBetween);
  Ext(toNOTBETWEEN, &TVODExprEvaluator::EvaluateBetween);
  Ext(toIN, &TVODExprEvaluator::EvaluateIn);
  // NOT IN has a handler of its own, while NOT BETWEEN and NOT LIKE share that of their positive
  // form.
  Ext(toNOTIN, &TVODExprEvaluator::EvaluateNotIn);
  Ext(toISNULL, &TVODExprEvaluator::EvaluateIsNull);
  Ext(toISNOTNULL, &TVODExprEvaluator::EvaluateIsNull);
  Ext(toLIKE, &TVODExprEvaluator::EvaluateLike);
  Ext(toNOTLIKE, &TVODExprEvaluator::EvaluateLike);
  for (TVODTokenOperator T : {toCONTAINS, toCONTAINSANY, toNOTCONTAINS, toNOTCONTAINSANY}) {
    Ext(T, &TVODExprEvaluator::EvaluateTextSearch);
  }

  auto Fn = [this](TVODTokenOperator O, THandler H) { FFunctionsTable[O - toABORTED] = H; };
  for (TVODTokenOperator A : {toCOUNT, toLIST, toMAX, toMIN, toSUM, toSUMSQUARE}) Fn(A, &TVODExprEvaluator::FuncAggregate);
  Fn(toABORTED, &TVODExprEvaluator::EvaluateAborted);
  for (TVODTokenOperator C : {toBOF, toEOF, toCOLCOUNT, toCOLNAME, toROWCOUNT, toSENSITIVE}) {
    Fn(C, &TVODExprEvaluator::EvaluateCursorFunction);
  }
  Fn(toROWSAFFECTED, &TVODExprEvaluator::EvaluateStatementFunction);
  Fn(toSTMTRESULT, &TVODExprEvaluator::EvaluateStmtResult);
  Fn(toERRORCODE, &TVODExprEvaluator::EvaluateErrorFunction);
  Fn(toERRORMSG, &TVODExprEvaluator::EvaluateErrorFunction);
  Fn(toCARDINALITY, &TVODExprEvaluator::EvaluateCardinality);
  Fn(toCURCOMPUTER, &TVODExprEvaluator::EvaluateCurrentComputer);
  Fn(toCURDATABASE, &TVODExprEvaluator::EvaluateCurrentDatabase);
  Fn(toCURUSER, &TVODExprEvaluator::EvaluateCurrentUser);
  Fn(toCURVERSION, &TVODExprEvaluator::EvaluateCurrentVersion);
  Fn(toINTRANS, &TVODExprEvaluator::EvaluateInTransaction);
  Fn(toLASTIDENTITY, &TVODExprEvaluator::EvaluateLastIdentity);
  Fn(toLOADINGUPDATES, &TVODExprEvaluator::EvaluateLoadingUpdates);
  Fn(toOPERATION, &TVODExprEvaluator::EvaluateOperation);
  Fn(toUDF, &TVODExprEvaluator::EvaluateUDF);
  Fn(toEXISTS, &TVODExprEvaluator::FuncExists);
  Fn(toABS, &TVODExprEvaluator::FuncAbs);
  Fn(toSIGN, &TVODExprEvaluator::FuncSign);
  Fn(toCEILING, &TVODExprEvaluator::FuncCeilFloor);
  Fn(toFLOOR, &TVODExprEvaluator::FuncCeilFloor);
  Fn(toROUND, &TVODExprEvaluator::FuncRoundTrunc);
  Fn(toTRUNCATE, &TVODExprEvaluator::FuncRoundTrunc);
  for (TVODTokenOperator M : {toSQRT, toSIN, toCOS, toATAN, toTAN, toACOS, toASIN, toEXP, toLOG, toLOG10, toCOT,
                              toDEGREES, toRADIANS}) {
    Fn(M, &TVODExprEvaluator::FuncMath);
  }
  Fn(toATAN2, &TVODExprEvaluator::FuncAtan2Power);
  Fn(toPOWER, &TVODExprEvaluator::FuncAtan2Power);
  Fn(toPI, &TVODExprEvaluator::FuncPi);
  Fn(toRAND, &TVODExprEvaluator::FuncRand);
  Fn(toCONCAT, &TVODExprEvaluator::FuncConcat);
  Fn(toLEFT, &TVODExprEvaluator::FuncLeftRightRepeat);
  Fn(toRIGHT, &TVODExprEvaluator::FuncLeftRightRepeat);
  Fn(toREPEATSTR, &TVODExprEvaluator::FuncLeftRightRepeat);
  Fn(toSUBSTRING, &TVODExprEvaluator::FuncSubstring);
  Fn(toLENGTH, &TVODExprEvaluator::FuncLength);
  Fn(toPOS, &TVODExprEvaluator::FuncPosOccurs);
  Fn(toOCCURS, &TVODExprEvaluator::FuncPosOccurs);
  Fn(toREPLACE, &TVODExprEvaluator::FuncReplace);
  Fn(toUPPER, &TVODExprEvaluator::FuncCase);
  Fn(toLOWER, &TVODExprEvaluator::FuncCase);
  Fn(toQUOTEDSTR, &TVODExprEvaluator::FuncQuotedStr);
  Fn(toTRIMBOTH, &TVODExprEvaluator::FuncTrim);
  Fn(toTRIMLEADING, &TVODExprEvaluator::FuncTrim);
  Fn(toTRIMTRAILING, &TVODExprEvaluator::FuncTrim);
  Fn(toCURDATE, &TVODExprEvaluator::FuncCurrent);
  Fn(toCURTIME, &TVODExprEvaluator::FuncCurrent);
  Fn(toCURTIMESTAMP, &TVODExprEvaluator::FuncCurrent);
  Fn(toCURGUID, &TVODExprEvaluator::FuncGuid);
  for (TVODTokenOperator E : {toEXTRACTDAY, toEXTRACTDAYOFWEEK, toEXTRACTDAYOFYEAR, toEXTRACTHOUR, toEXTRACTMINUTE,
                              toEXTRACTMONTH, toEXTRACTMSECOND, toEXTRACTSECOND, toEXTRACTWEEK, toEXTRACTYEAR}) {
    Fn(E, &TVODExprEvaluator::FuncExtract);
  }
  Fn(toICASE, &TVODExprEvaluator::FuncSearchedCase);
  Fn(toIIF, &TVODExprEvaluator::FuncIf);
  Fn(toIFNULL, &TVODExprEvaluator::FuncIfNull);
  Fn(toCOALESCE, &TVODExprEvaluator::FuncCoalesce);
  Fn(toNULLIF, &TVODExprEvaluator::FuncNullIf);
  Fn(toCAST, &TVODExprEvaluator::EvaluateCast);
  Fn(toAVG, &TVODExprEvaluator::FuncAvg);
  Fn(toSTDDEV, &TVODExprEvaluator::FuncStdDev);
  Fn(toRUNSUM, &TVODExprEvaluator::FuncRunSum);
  // toCASEOPTION, toCASERESULT, toEXTRACT and toTRIM stay empty: the parser
  // never leaves a token with those operators to be evaluated.
}

// An operator whose table entry is empty answers NULL instead of calling through a null member
// pointer.
inline void TVODExprEvaluator::CallUnlessEmpty(THandler Handler, TVODExprToken* Token) {
  if (Handler != nullptr) {
    (this->*Handler)(Token);
  } else {
    SetNullResult(Token);
  }
}

void TVODExprEvaluator::Initialize(TVODExprToken* Token) {
  if (Token != nullptr) InitializeToken(Token);
}

void TVODExprEvaluator::Evaluate(TVODExprToken* Token) {
  if (Token != nullptr) EvaluateToken(Token);
}

void TVODExprEvaluator::Reset(TVODExprToken* Token) {
  if (Token != nullptr) ResetToken(Token);
}

// Children come first, so SetupToken finds the operands and arguments of a token already set up.
// Null arguments are legal, since clauses may leave a place empty, and are skipped here and in
// ResetToken.
void TVODExprEvaluator::InitializeToken(TVODExprToken* Token) {
  if (Token->LeftToken() != nullptr) InitializeToken(Token->LeftToken());
  if (Token->RightToken() != nullptr) InitializeToken(Token->RightToken());
  for (int32_t I = 0; I < Token->NumArguments(); ++I) {
    if (Token->Argument(I) != nullptr) InitializeToken(Token->Argument(I));
  }
  SetupToken(Token);
}

// Frees the values of the whole subtree, so pointers taken from Value() are dead afterwards. The
// tokens remain, and the next evaluation binds new values.
void TVODExprEvaluator::ResetToken(TVODExprToken* Token) {
  if (Token->LeftToken() != nullptr) ResetToken(Token->LeftToken());
  if (Token->RightToken() != nullptr) ResetToken(Token->RightToken());
  for (int32_t I = 0; I < Token->NumArguments(); ++I) {
    if (Token->Argument(I) != nullptr) ResetToken(Token->Argument(I));
  }
  FreeTokenValue(Token);
}

void TVODExprEvaluator::FreeTokenValue(TVODExprToken* Token) { Token->SetValue(nullptr); }

namespace {

// The tokens whose handlers build text or bytes longer than their operands.
bool BuildsText(const TVODExprToken* Token) {
  // The operator alone decides here, so an addition of numbers also gets a built value; its length
  // is simply not checked, as only the text and byte branches of AddOrSubtract do that.
  if (Token->TokenType == ttBINARY) return Token->TokenOperator == toADD;
  if (Token->TokenType != ttFUNCREF) return false;
  const TVODTokenOperator Op = Token->TokenOperator;
  return Op == toCONCAT || Op == toREPEATSTR || Op == toREPLACE || Op == toQUOTEDSTR || Op == toUPPER || Op == toLOWER;
}

// Marked noreturn because the length checks go straight on after a call and count on not getting
// there.
[[noreturn]] void RaiseBuiltLength(std::u16string_view Function, const std::u16string& Detail) {
  throw EVODException(vod_error::Value, FormatEngineText(u"An error occurred with the %s %s (%s)",
                                                         {u"function", std::u16string(Function), Detail}));
}

}  // namespace

// The single-value limit is kept between 1 and kMaxValueLength, and the total is at least 1. Later
// length checks use the new limits, also for values made before the change.
void TVODExprEvaluator::SetBuiltValueLimits(int64_t MaximumValueLength, int64_t MaximumHeldValuesLength) {
  FBuiltValues->MaximumValueLength = std::min<int64_t>(std::max<int64_t>(MaximumValueLength, 1), kMaxValueLength);
  FBuiltValues->MaximumHeldLength = std::max<int64_t>(MaximumHeldValuesLength, 1);
}

// Must run before the text or bytes are built, so that a refused result costs no memory. The first
// limit is for one value, the second for the total held by built values.
void TVODExprEvaluator::CheckBuiltLength(TVODExprToken* Token, int64_t Length, std::u16string_view Function) {
  TVODBuiltValues& Built = *FBuiltValues;
  // The words the validater uses for a length it refuses.
  if (Length > Built.MaximumValueLength) RaiseBuiltLength(Function, u"an invalid length was specified");
  auto* Value = Token != nullptr ? dynamic_cast<TVODBuiltContainedValue*>(Token->Value()) : nullptr;
  // A token whose value is not a built one is held to the single-value limit only and takes no
  // part in the total.
  if (Value == nullptr) return;
  // The value's former share is taken off first, because the same token is filled again for each
  // row. With a maximum of 100 and 80 held, 30 of it by this value, a new length of 45 makes 95
  // and passes; 55 makes 105 and is refused.
  const int64_t Held = Built.HeldLength - Value->Held() + Length;
  if (Held > Built.MaximumHeldLength)
    RaiseBuiltLength(Function,
                     FormatEngineText(u"The size of the values held by the statements is above the maximum of %s",
                                      {IntToText(Built.MaximumHeldLength)}));
  // The total and the value's share change together, and only after the check, so a refusal leaves
  // the accounts as they were.
  Built.HeldLength = Held;
  Value->SetHeld(Length);
}

// Picks the value class by what the token will have to do. The built, IN and row classes get the
// shared accounts or the token itself, which a row value needs because it reads its elements from
// there.
std::unique_ptr<TVODValue> TVODExprEvaluator::CreateTokenValue(TVODExprToken* Token) {
  std::unique_ptr<TVODContainedValue> Value;
  if (BuildsText(Token)) {
    Value = std::make_unique<TVODBuiltContainedValue>(FCharacterSet, FBuiltValues);
  } else if (Token->TokenType == ttFUNCREF && Token->TokenOperator == toCAST && Token->Length() > 0) {
    Value = std::make_unique<TVODCastContainedValue>(FCharacterSet);
  } else if (Token->TokenType == ttEXTBINARY && Token->TokenOperator == toIN && AllMembersConstant(Token)) {
    Value = std::make_unique<TVODInContainedValue>(FCharacterSet, Token);
  } else if (Token->TokenType == ttROWVALUE) {
    Value = std::make_unique<TVODRowValueContainedValue>(FCharacterSet, Token);
  } else {
    Value = std::make_unique<TVODContainedValue>(FCharacterSet);
  }
  // Cutting a text to the declared length during evaluation is not an error for these values.
  Value->SetRaiseTruncationErrors(false);
  return Value;
}

// Binds a value once and returns at once when there is one. Derived evaluators can set their own
// value first, as one that lends a row's column does, and leave the other tokens to this version.
void TVODExprEvaluator::InitTokenValue(TVODExprToken* Token) {
  if (Token->Value() != nullptr) return;
  std::unique_ptr<TVODValue> Value = CreateTokenValue(Token);
  // The type must be in place before the constant's text is stored below, because that text is
  // converted to the value's type.
  Value->SetDataType(Token->DataType());
  Value->SetSubType(Token->SubType());
  // A value takes the room of its declared length at once: the length
  // worked out for a builder over a huge count (a REPEAT of half a billion)
  // reserves no more than a built value may take, and the builder refuses
  // the rest before it is made.
  if (Token->DataType() == kTypeChar || Token->DataType() == kTypeByte)
    Value->SetLength(static_cast<int32_t>(std::min<int64_t>(Token->Length(), FBuiltValues->MaximumValueLength)));
  Value->SetScale(Token->Scale());
  Value->SetCollation(Token->Collation);
  TVODValue* V = Value.get();
  Token->SetValue(std::move(Value));
  // A constant is converted here, once, and not again per row. Other tokens start as NULL until a
  // handler stores a result.
  if (Token->TokenType == ttCONST && !IsNullLiteral(*Token)) {
    V->SetAsString(Token->TokenConstant);
  } else {
    V->SetNull(true);
  }
}

void TVODExprEvaluator::EvaluateTokenSlow(TVODExprToken* Token) {
  // A token that has its value is bound already: InitTokenValue would
  // return at once, and skipping the virtual call matters on every row.
  if (Token->Value() == nullptr) InitTokenValue(Token);
  // Constants and column references match no case: their value already holds what the parent will
  // read.
  switch (Token->TokenType) {
    case ttBINARY:
    case ttUNARY:
      // The operators of nearly every filter are called directly (the same
      // handlers the table holds); the rest go through the table.
      switch (Token->TokenOperator) {
        case toEQ:
        case toNE:
        case toLT:
        case toLE:
        case toGT:
        case toGE: EvaluateComparison(Token); return;
        case toAND: EvaluateAnd(Token); return;
        case toOR: EvaluateOr(Token); return;
        default: break;
      }
      // The range test guards the table index. An operator outside the group leaves the token's
      // value as it was.
      if (IsOperatorOp(Token->TokenOperator)) CallUnlessEmpty(FOperatorsTable[Token->TokenOperator - toADD], Token);
      break;
    case ttEXTBINARY:
      // LIKE takes the direct way as well; the remaining extended operators go through their
      // table.
      if (Token->TokenOperator == toLIKE || Token->TokenOperator == toNOTLIKE) {
        EvaluateLike(Token);
        return;
      }
      if (IsExtBinaryOp(Token->TokenOperator)) {
        CallUnlessEmpty(FExtOperatorsTable[Token->TokenOperator - toBETWEEN], Token);
      }
      break;
    case ttFUNCREF:
      if (IsFunctionOp(Token->TokenOperator)) CallUnlessEmpty(FFunctionsTable[Token->TokenOperator - toABORTED], Token);
      break;
    case ttQUERY: EvaluateQuery(Token); break;
    case ttROWVALUE: EvaluateRowValue(Token); break;
    case ttTABLEREF: EvaluateTableRef(Token); break;
    default: break;
  }
}

// Goes through all elements even when the answer for the row is settled, because a later
// comparison reads each element's value.
void TVODExprEvaluator::EvaluateRowValue(TVODExprToken* Token) {
  bool AllNull = true;
  for (int32_t I = 0; I < Token->NumArguments(); ++I) {
    TVODExprToken* E = Token->Argument(I);
    if (E == nullptr) continue;
    EvaluateToken(E);
    if (!E->Value()->Null()) AllNull = false;
  }
  // With the standard rule (1, NULL) is not NULL as a whole, while (NULL, NULL) is, and so is a
  // row without elements.
  Token->Value()->SetNull(StandardNullBehavior ? AllNull : true);
}

void TVODExprEvaluator::EvaluateAborted(TVODExprToken* Token) { SetBoolean(Token, false); }

// ---------------------------------------------------------------------------
// Helpers

void TVODExprEvaluator::SetNullResult(TVODExprToken* Token) { Token->Value()->SetNull(true); }

int32_t TVODExprEvaluator::CompareValues(TVODValue* Left, TVODValue* Right, int32_t PartialLength,
                                         int32_t Collation) {
  // The false is the case-insensitive switch, so any folding of case has to come from the
  // collation.
  return Left->Compare(*Right, PartialLength, false, Collation);
}

// ---------------------------------------------------------------------------
// Arithmetic

namespace {

// One BigInt operand makes the operation 64 bits wide. Two SmallInts are checked as 32 bits, so
// 32767 + 1 is within range for the operation.
int32_t WidthOf(Kind A, Kind B) { return (A == Kind::Big || B == Kind::Big) ? 64 : 32; }

// Widened to 128 bits so that the sum, difference or product of two 64-bit numbers is exact and
// StoreInteger can judge it afterwards.
__int128 IntegerOf(TVODValue* V) { return V->AsLargeInt(); }

// Without the standard rule the validater lets a NULL literal stand beside a
// typed operand but leaves it untyped (it borrows the other operand's type
// only while checking). The rule reads a NULL operand as the empty value of
// its type, so the literal's value takes the other operand's type here; it
// stays NULL, and a constant's value is never anything else.
void TypeNullLiteral(TVODValue* Null, const TVODValue* Other) {
  // Acts only on an untyped NULL beside a typed operand. Two untyped NULLs have no type to borrow
  // and stay as they are.
  if (Null->DataType() != kTypeNone || !Null->Null() || Other->DataType() == kTypeNone) return;
  Null->SetDataType(Other->DataType());
  Null->SetSubType(Other->SubType());
  Null->SetScale(Other->Scale());
  // Set last, so the value is NULL whatever giving it a type has done to its state.
  Null->SetNull(true);
}

// Day-time arithmetic on a date goes through its time stamp.
int64_t DateAsTimeStamp(TVODValue* V) { return DateValueToTimeStamp(V->AsDate()); }

}  // namespace

// Tries the operand pairs in turn and returns false, storing nothing, when none fits; the callers
// make that NULL. Errors of range or length are raised from inside.
bool TVODExprEvaluator::AddOrSubtract(TVODExprToken* Token, TVODValue* L, TVODValue* R, bool Subtract) {
  TVODValue* Res = Token->Value();
  const Kind A = KindOf(L);
  const Kind B = KindOf(R);
  const int Sign = Subtract ? -1 : 1;
  using namespace vod_eval;

  // Adding two texts joins them. The operands are read first for their sizes, and the joined
  // length is checked before the new text is made; the bytes branch does the same.
  if (!Subtract && A == Kind::Char && B == Kind::Char) {
    const std::u16string Left = L->AsString();
    const std::u16string Right = R->AsString();
    CheckBuiltLength(Token, static_cast<int64_t>(Left.size()) + static_cast<int64_t>(Right.size()), u"||");
    Res->SetAsString(Left + Right);
    return true;
  }
  if (!Subtract && A == Kind::Bytes && B == Kind::Bytes) {
    TVODBytes Joined = L->AsBytes();
    const TVODBytes Right = R->AsBytes();
    CheckBuiltLength(Token, static_cast<int64_t>(Joined.size()) + static_cast<int64_t>(Right.size()), u"||");
    Joined.insert(Joined.end(), Right.begin(), Right.end());
    Res->SetAsBytes(Joined);
    return true;
  }
  if (IsIntegerKind(A) && IsIntegerKind(B)) {
    // The sum is formed in 128 bits. 2147483647 + 1 raises the range error for two Integers, but
    // is stored when either operand is a BigInt.
    StoreInteger(Res, IntegerOf(L) + Sign * IntegerOf(R), WidthOf(A, B));
    return true;
  }
  // A decimal beside a float is held back from this branch, because below its exact count of
  // ten-thousandths is used.
  if ((A == Kind::Float && IsNumericKind(B) && B != Kind::Dec) || (B == Kind::Float && IsNumericKind(A) && A != Kind::Dec)) {
    Res->SetAsDouble(Subtract ? L->AsDouble() - R->AsDouble() : L->AsDouble() + R->AsDouble());
    return true;
  }
  if (A == Kind::Dec || B == Kind::Dec) {
    // Brings both operands to ten-thousandths, so the sum needs no rounding: 1.5 + 2 becomes 15000
    // + 20000 = 35000, which is 3.5.
    auto Units = [](TVODValue* V, Kind K) -> __int128 {
      return K == Kind::Dec ? static_cast<__int128>(V->AsCurrency().Raw()) : IntegerOf(V) * Currency::kScale;
    };
    if ((A == Kind::Dec && IsIntegerKind(B)) || (B == Kind::Dec && IsIntegerKind(A)) || (A == Kind::Dec && B == Kind::Dec)) {
      StoreDecimal(Res, Units(L, A) + Sign * Units(R, B));
      return true;
    }
    if (A == Kind::Float || B == Kind::Float) {
      // Both sides are scaled up and the result is divided once: 0.5 + 1.25 gives 5000 + 12500 =
      // 17500, then 1.75.
      const double Lf =
          A == Kind::Float ? L->AsDouble() * Currency::kScale : static_cast<double>(L->AsCurrency().Raw());
      const double Rf =
          B == Kind::Float ? R->AsDouble() * Currency::kScale : static_cast<double>(R->AsCurrency().Raw());
      Res->SetAsDouble((Lf + Sign * Rf) / Currency::kScale);
      return true;
    }
  }
  // Interval on the left with an interval or a count of its units.
  if (A == Kind::YearMonth && (B == Kind::YearMonth || IsIntegerKind(B))) {
    // Summed in 64 bits so that a result beyond 32 bits is seen before the cast; an integer
    // operand is read as a number of interval units.
    const int64_t Months = static_cast<int64_t>(L->AsYearMonthInterval()) + Sign * static_cast<int64_t>(R->AsYearMonthInterval());
    if (Months < std::numeric_limits<int32_t>::min() || Months > std::numeric_limits<int32_t>::max()) {
      Res->RaiseRangeError(Int64ToText(Months), false);
    }
    Res->SetAsYearMonthInterval(static_cast<int32_t>(Months));
    return true;
  }
  if (A == Kind::DayTime && (B == Kind::DayTime || IsIntegerKind(B))) {
    // The operands can each fill 64 bits, so the sum is taken in 128 and checked before it is
    // narrowed.
    const __int128 Sum = static_cast<__int128>(L->AsDayTimeInterval()) + Sign * static_cast<__int128>(R->AsDayTimeInterval());
    if (Sum < std::numeric_limits<int64_t>::min() || Sum > std::numeric_limits<int64_t>::max()) {
      Res->RaiseRangeError(Int128ToText(Sum), false);
    }
    Res->SetAsDayTimeInterval(static_cast<int64_t>(Sum));
    return true;
  }
  // An integer in front of an interval is added with the operands exchanged, which lands in one of
  // the two branches above and recurses no further. An integer minus an interval has no rule and
  // ends as false.
  if (!Subtract && IsIntegerKind(A) && IsIntervalKind(B)) return AddOrSubtract(Token, R, L, false);

  // Dates, times and time stamps moved by an interval.
  TVODValue* Moment = L;
  TVODValue* Interval = R;
  Kind MK = A;
  Kind IK = B;
  // Addition allows the interval first, so the pair is put in the order moment, interval.
  // Subtraction is not turned round: an interval minus a date has no rule.
  if (!Subtract && IsIntervalKind(A) && (B == Kind::Date || B == Kind::Time || B == Kind::TimeStamp)) {
    std::swap(Moment, Interval);
    std::swap(MK, IK);
  }
  // Read before the kind of the right operand is known; it is used only in the two interval
  // branches that follow.
  const int32_t IT = Interval->SubType();
  if (IK == Kind::YearMonth) {
    const int32_t Months = Interval->AsYearMonthInterval();
    if (MK == Kind::Date) {
      Res->SetAsDate(Subtract ? SubtractYearMonthIntervalFromDate(Moment->AsDate(), Months, IT)
                              : AddYearMonthIntervalToDate(Moment->AsDate(), Months, IT));
      return true;
    }
    if (MK == Kind::TimeStamp || MK == Kind::Time) {
      // A time of day moved by months or years needs a date, so it is widened and the result is a
      // time stamp, while a date above stays a date.
      const int64_t TS = MK == Kind::Time ? TimeValueToTimeStamp(Moment->AsTime()) : Moment->AsTimeStamp();
      Res->SetAsTimeStamp(Subtract ? SubtractYearMonthIntervalFromTimeStamp(Months, IT, TS)
                                   : AddYearMonthIntervalToTimeStamp(Months, IT, TS));
      return true;
    }
  }
  if (IK == Kind::DayTime) {
    const int64_t MSecs = Interval->AsDayTimeInterval();
    if (MK == Kind::Time) {
      // The foundation's routine wraps the time of day around midnight.
      Res->SetAsTime(ShiftTimeValue(Moment->AsTime(), IT, MSecs, Sign));
      return true;
    }
    if (MK == Kind::Date || MK == Kind::TimeStamp) {
      // Unlike a time, which stays a time, a date moved by a day-time interval gives a time stamp,
      // as the interval may hold hours.
      const int64_t TS = MK == Kind::Date ? DateAsTimeStamp(Moment) : Moment->AsTimeStamp();
      Res->SetAsTimeStamp(Subtract ? SubtractDayTimeIntervalFromTimeStamp(IT, MSecs, TS)
                                   : AddDayTimeIntervalToTimeStamp(IT, MSecs, TS));
      return true;
    }
  }
  if (Subtract) {
    // The units of a difference come from the result token's subtype; dates and times have none to
    // offer.
    const int32_t RT = Token->SubType();
    if (A == Kind::Date && B == Kind::Date) {
      Res->SetAsDayTimeInterval(SubtractDatesToDayTimeInterval(L->AsDate(), R->AsDate(), RT));
      return true;
    }
    if (A == Kind::Time && B == Kind::Time) {
      Res->SetAsDayTimeInterval(SubtractTimesToDayTimeInterval(L->AsTime(), R->AsTime(), RT));
      return true;
    }
    // The right operand may be a plain date, taken as a time stamp. The reverse, a date minus a
    // time stamp, is not covered and returns false.
    if (A == Kind::TimeStamp && (B == Kind::TimeStamp || B == Kind::Date)) {
      const int64_t Right = B == Kind::Date ? DateAsTimeStamp(R) : R->AsTimeStamp();
      Res->SetAsDayTimeInterval(SubtractTimeStampsToDayTimeInterval(RT, L->AsTimeStamp(), Right));
      return true;
    }
  }
  return false;
}

namespace {

void TypeNullLiterals(TVODValue* L, TVODValue* R) {
  TypeNullLiteral(L, R);
  TypeNullLiteral(R, L);
}

}  // namespace

// Evaluates both sides and says whether the operation may go on. L and R are set even when the
// answer is false. The NULL literals are typed before the test, and only with the standard rule
// off.
bool TVODExprEvaluator::EvaluateOperands(TVODExprToken* Token, TVODValue*& L, TVODValue*& R, bool TypeNulls) {
  EvaluateToken(Token->LeftToken());
  EvaluateToken(Token->RightToken());
  L = Token->LeftToken()->Value();
  R = Token->RightToken()->Value();
  if (TypeNulls && !StandardNullBehavior) TypeNullLiterals(L, R);
  return !NullResult(L) && !NullResult(R);
}

void TVODExprEvaluator::EvaluateAdd(TVODExprToken* Token) {
  TVODValue* L = nullptr;
  TVODValue* R = nullptr;
  // The order of the conditions matters: the sum is tried only when both operands passed the NULL
  // test.
  if (!EvaluateOperands(Token, L, R, true) || !AddOrSubtract(Token, L, R, false)) SetNullResult(Token);
}

namespace {

bool IsMomentKind(vod_eval::Kind K) {
  using vod_eval::Kind;
  return K == Kind::Date || K == Kind::TimeStamp || K == Kind::Time;
}

// The distance between two moments has no value when either is missing,
// whatever the NULL rule: reading a missing date as the empty date would
// put it some seven hundred thousand days back.
bool MissingMoment(TVODValue* L, TVODValue* R) {
  return IsMomentKind(KindOf(L)) && IsMomentKind(KindOf(R)) && (L->DataHolder()->Null() || R->DataHolder()->Null());
}

// Holds for a value that is an interval by type but has no data, such as the difference of two
// dates of which one is missing.
bool MissingInterval(TVODValue* V) { return vod_eval::IsIntervalKind(KindOf(V)) && V->DataHolder()->Null(); }

}  // namespace

void TVODExprEvaluator::EvaluateSub(TVODExprToken* Token) {
  TVODValue* L = nullptr;
  TVODValue* R = nullptr;
  const bool Present = EvaluateOperands(Token, L, R, true);
  // A missing moment is caught ahead of the arithmetic, since with the standard rule off
  // EvaluateOperands lets NULL through. EvaluateAdd needs no such test, because two moments cannot
  // be added.
  if (!Present || MissingMoment(L, R) || !AddOrSubtract(Token, L, R, true)) SetNullResult(Token);
}

// Like AddOrSubtract this is a chain of operand pairs, ending in NULL for a pair without a rule,
// such as two intervals.
void TVODExprEvaluator::EvaluateMul(TVODExprToken* Token) {
  using namespace vod_eval;
  TVODValue* L = nullptr;
  TVODValue* R = nullptr;
  if (!EvaluateOperands(Token, L, R, true)) return SetNullResult(Token);
  TVODValue* Res = Token->Value();
  Kind A = KindOf(L);
  Kind B = KindOf(R);
  // An integer factor may stand on either side of an interval.
  if (IsIntegerKind(A) && IsIntervalKind(B)) {
    // Values and kinds are exchanged together, so the interval branches below need to look for the
    // interval on the left only.
    std::swap(L, R);
    std::swap(A, B);
  }
  if (IsIntegerKind(A) && IsIntegerKind(B)) return StoreInteger(Res, IntegerOf(L) * IntegerOf(R), WidthOf(A, B));
  if ((A == Kind::Float && IsNumericKind(B) && B != Kind::Dec) || (B == Kind::Float && IsNumericKind(A) && A != Kind::Dec)) {
    return Res->SetAsDouble(L->AsDouble() * R->AsDouble());
  }
  if (A == Kind::Dec && B == Kind::Dec) {
    // The product of two scaled counts is scaled twice, so one scale is divided out: 1.5 * 2.5 is
    // 15000 * 25000 = 375000000, and over 10000 gives 37500, which is 3.75.
    return StoreDecimal(Res, DivideRoundHalfEven(static_cast<__int128>(L->AsCurrency().Raw()) * R->AsCurrency().Raw(),
                                                 Currency::kScale));
  }
  if ((A == Kind::Dec && IsIntegerKind(B)) || (B == Kind::Dec && IsIntegerKind(A))) {
    TVODValue* D = A == Kind::Dec ? L : R;
    TVODValue* I = A == Kind::Dec ? R : L;
    // Only one factor is scaled, so nothing is divided out and nothing rounded: 1.5 * 3 is 15000 *
    // 3 = 45000, which is 4.5.
    return StoreDecimal(Res, static_cast<__int128>(D->AsCurrency().Raw()) * IntegerOf(I));
  }
  if ((A == Kind::Dec && B == Kind::Float) || (A == Kind::Float && B == Kind::Dec)) {
    TVODValue* D = A == Kind::Dec ? L : R;
    TVODValue* F = A == Kind::Dec ? R : L;
    return Res->SetAsDouble(F->AsDouble() * static_cast<double>(D->AsCurrency().Raw()) / Currency::kScale);
  }
  if (A == Kind::YearMonth && IsIntegerKind(B)) {
    return Res->SetAsYearMonthInterval(MultiplyYearMonthInterval(L->AsYearMonthInterval(), L->SubType(), R->AsLargeInt()));
  }
  if (A == Kind::DayTime && IsIntegerKind(B)) {
    return Res->SetAsDayTimeInterval(MultiplyDayTimeInterval(L->SubType(), L->AsDayTimeInterval(), R->AsLargeInt()));
  }
  SetNullResult(Token);
}

void TVODExprEvaluator::EvaluateDiv(TVODExprToken* Token) {
  using namespace vod_eval;
  TVODValue* L = nullptr;
  TVODValue* R = nullptr;
  if (!EvaluateOperands(Token, L, R, true)) return SetNullResult(Token);
  TVODValue* Res = Token->Value();
  const Kind A = KindOf(L);
  const Kind B = KindOf(R);
  // Division by zero is NULL whatever the NULL rule; the divisor is read in
  // its own type, and an interval divided by 0 follows the numbers.
  bool Zero = false;
  // An interval as divisor is not tested here; no branch below accepts one, so it ends as NULL
  // anyway.
  switch (B) {
    case Kind::Int:
    case Kind::Big: Zero = R->AsLargeInt() == 0; break;
    case Kind::Float: Zero = R->AsDouble() == 0; break;
    case Kind::Dec: Zero = R->AsCurrency().Raw() == 0; break;
    default: break;
  }
  if (Zero) return SetNullResult(Token);
  // Integers are divided as floating-point numbers, so 7 / 2 is worked out as 3.5 and not cut to
  // 3.
  if ((IsIntegerKind(A) || A == Kind::Float) && (IsIntegerKind(B) || B == Kind::Float)) {
    return Res->SetAsDouble(L->AsDouble() / R->AsDouble());
  }
  if (IsIntegerKind(A) && B == Kind::Dec) {
    // The dividend is scaled twice, once to become ten-thousandths and once to make up for the
    // divisor's own scale: 3 / 1.5 is 300000000 / 15000 = 20000, which is 2.
    return StoreDecimal(Res,
                        DivideRoundHalfEven(IntegerOf(L) * Currency::kScale * Currency::kScale, R->AsCurrency().Raw()));
  }
  if (A == Kind::Dec && IsIntegerKind(B)) {
    // The count of ten-thousandths is divided as it stands: 1 / 3 is 10000 / 3, rounded to 3333,
    // which is 0.3333.
    return StoreDecimal(Res, DivideRoundHalfEven(L->AsCurrency().Raw(), IntegerOf(R)));
  }
  if (A == Kind::Dec && B == Kind::Dec) {
    // The two scales cancel, so the dividend is scaled once more first: 1 / 4 is 100000000 / 40000
    // = 2500, which is 0.25.
    return StoreDecimal(Res, DivideRoundHalfEven(static_cast<__int128>(L->AsCurrency().Raw()) * Currency::kScale,
                                                 R->AsCurrency().Raw()));
  }
  if (A == Kind::Float && B == Kind::Dec) {
    return Res->SetAsDouble(L->AsDouble() / (static_cast<double>(R->AsCurrency().Raw()) / Currency::kScale));
  }
  if (A == Kind::Dec && B == Kind::Float) {
    return Res->SetAsDouble((static_cast<double>(L->AsCurrency().Raw()) / Currency::kScale) / R->AsDouble());
  }
  if (A == Kind::YearMonth && IsIntegerKind(B)) {
    return Res->SetAsYearMonthInterval(DivideYearMonthInterval(L->AsYearMonthInterval(), L->SubType(), R->AsLargeInt()));
  }
  if (A == Kind::DayTime && IsIntegerKind(B)) {
    return Res->SetAsDayTimeInterval(DivideDayTimeInterval(L->SubType(), L->AsDayTimeInterval(), R->AsLargeInt()));
  }
  SetNullResult(Token);
}

// Defined for integers and for intervals with an interval or integer divisor; floats and decimals
// give NULL. A zero divisor gives NULL, as in EvaluateDiv.
void TVODExprEvaluator::EvaluateMod(TVODExprToken* Token) {
  using namespace vod_eval;
  TVODValue* L = nullptr;
  TVODValue* R = nullptr;
  if (!EvaluateOperands(Token, L, R, true)) return SetNullResult(Token);
  TVODValue* Res = Token->Value();
  const Kind A = KindOf(L);
  const Kind B = KindOf(R);
  if (IsIntegerKind(A) && IsIntegerKind(B)) {
    const __int128 D = IntegerOf(R);
    if (D == 0) return SetNullResult(Token);
    // The result takes the sign of the left operand, so -7 and 3 give -1. In 128 bits the lowest
    // BigInt with divisor -1 gives 0 instead of overflowing.
    return StoreInteger(Res, IntegerOf(L) % D, WidthOf(A, B));
  }
  if (A == Kind::YearMonth && (B == Kind::YearMonth || IsIntegerKind(B))) {
    const int32_t D = R->AsYearMonthInterval();
    if (D == 0) return SetNullResult(Token);
    // Taken in 64 bits because the lowest 32-bit number with divisor -1 overflows in its own
    // width; the day-time branch widens for the same reason.
    return Res->SetAsYearMonthInterval(static_cast<int32_t>(static_cast<int64_t>(L->AsYearMonthInterval()) % D));
  }
  if (A == Kind::DayTime && (B == Kind::DayTime || IsIntegerKind(B))) {
    const int64_t D = R->AsDayTimeInterval();
    if (D == 0) return SetNullResult(Token);
    return Res->SetAsDayTimeInterval(static_cast<int64_t>(static_cast<__int128>(L->AsDayTimeInterval()) % D));
  }
  SetNullResult(Token);
}

void TVODExprEvaluator::EvaluateNegate(TVODExprToken* Token) {
  using namespace vod_eval;
  // A unary operator keeps its only operand in the left place.
  EvaluateToken(Token->LeftToken());
  TVODValue* V = Token->LeftToken()->Value();
  TVODValue* Res = Token->Value();
  if (NullResult(V)) return SetNullResult(Token);
  switch (KindOf(V)) {
    case Kind::Int:
      if (V->DataType() == kTypeSmallInt) {
        // Negated in 32 bits because -32768 has no 16-bit counterpart: it becomes 32768 and is
        // refused. No lower check is needed, as the smallest result is -32767.
        const int32_t N = -static_cast<int32_t>(V->AsSmallInt());
        if (N > std::numeric_limits<int16_t>::max()) Res->RaiseRangeError(IntToText(N), false);
        return Res->SetAsSmallInt(static_cast<int16_t>(N));
      }
      // StoreInteger catches the one Integer that cannot be negated, -2147483648, and on the next
      // line the one such BigInt.
      return StoreInteger(Res, -IntegerOf(V), 32);
    case Kind::Big: return StoreInteger(Res, -IntegerOf(V), 64);
    case Kind::Float: return Res->SetAsDouble(-V->AsDouble());
    case Kind::Dec: return StoreDecimal(Res, -static_cast<__int128>(V->AsCurrency().Raw()));
    case Kind::YearMonth: return Res->SetAsYearMonthInterval(-V->AsYearMonthInterval());
    case Kind::DayTime: return Res->SetAsDayTimeInterval(-V->AsDayTimeInterval());
    default: return SetNullResult(Token);
  }
}

void TVODExprEvaluator::EvaluateSubInterval(TVODExprToken* Token) {
  TVODValue* L = nullptr;
  TVODValue* R = nullptr;
  // NULL literals are left untyped here. A missing date gives NULL with either NULL rule, as in
  // EvaluateSub.
  if (!EvaluateOperands(Token, L, R, false) || MissingMoment(L, R)) return SetNullResult(Token);
  TVODValue* Res = Token->Value();
  const Kind A = KindOf(L);
  const Kind B = KindOf(R);
  const int32_t RT = Token->SubType();
  // The result's type, not the operands, decides whether the difference is counted in months or in
  // day-time units.
  const bool YearMonth = Token->DataType() == kTypeYearMonthInterval;
  // Drops the time of day from a time stamp, so a difference in months or years rests on the dates
  // alone.
  auto DateOf = [](TVODValue* V, Kind K) { return K == Kind::TimeStamp ? TimeStampToDateValue(V->AsTimeStamp()) : V->AsDate(); };
  if ((A == Kind::Date || A == Kind::TimeStamp) && (B == Kind::Date || B == Kind::TimeStamp)) {
    if (YearMonth) return Res->SetAsYearMonthInterval(SubtractDatesToYearMonthInterval(DateOf(L, A), DateOf(R, B), RT));
    // Only two time stamps keep their time of day. A date beside a time stamp is compared by date,
    // whereas AddOrSubtract widens the date to a time stamp instead.
    if (A == Kind::TimeStamp && B == Kind::TimeStamp) {
      return Res->SetAsDayTimeInterval(SubtractTimeStampsToDayTimeInterval(RT, L->AsTimeStamp(), R->AsTimeStamp()));
    }
    return Res->SetAsDayTimeInterval(SubtractDatesToDayTimeInterval(DateOf(L, A), DateOf(R, B), RT));
  }
  // Two times have no distance in months or years, so that request falls through to NULL.
  if (A == Kind::Time && B == Kind::Time && !YearMonth) {
    return Res->SetAsDayTimeInterval(SubtractTimesToDayTimeInterval(L->AsTime(), R->AsTime(), RT));
  }
  SetNullResult(Token);
}

// ---------------------------------------------------------------------------
// Comparisons and logic

namespace {

// Compares rather than subtracts, since the difference of two distant integers could overflow and
// turn the sign.
template <typename T>
int32_t Order(T A, T B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}

// Only a row value orders itself otherwise than by TVODValue::Compare.
bool ComparesAsScalar(const TVODExprToken* Token) { return Token->TokenType != ttROWVALUE; }

// Two values of one fixed-width type, neither NULL, ordered by their stored
// data (read from their holders LD and RD) exactly as TVODValue::Compare
// orders them, without its dispatch: the comparison of a column with a
// constant is the commonest filter there is. False for every other pair.
bool ScalarOrder(TVODValue* L, TVODValue* R, TVODValue* LD, TVODValue* RD, int32_t& C) {
  // The types must be the same, not merely of one kind: a SmallInt beside an Integer takes the
  // general way. C is written only when the answer is true.
  if (L->DataType() != R->DataType()) return false;
  switch (L->DataType()) {
    case kTypeSmallInt: C = Order(LD->RawSmallInt(), RD->RawSmallInt()); return true;
    // Dates, times and year-month intervals are kept as 32-bit integers, so one case orders them
    // all; time stamps and day-time intervals share the 64-bit case below.
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval: C = Order(LD->RawInteger(), RD->RawInteger()); return true;
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval: C = Order(LD->RawLargeInt(), RD->RawLargeInt()); return true;
    case kTypeFloat: C = Order(LD->RawDouble(), RD->RawDouble()); return true;
    case kTypeDecimal: C = Order(LD->RawCurrency().Raw(), RD->RawCurrency().Raw()); return true;
    default: return false;
  }
}

}  // namespace

void TVODExprEvaluator::EvaluateComparison(TVODExprToken* Token) {
  TVODExprToken* LT = Token->LeftToken();
  TVODExprToken* RT = Token->RightToken();
  EvaluateToken(LT);
  EvaluateToken(RT);
  TVODValue* L = LT->Value();
  TVODValue* R = RT->Value();
  // A column operand lends its row's value: its null flag and data are read
  // from that value directly.
  TVODValue* LD = L->DataHolder();
  TVODValue* RD = R->DataHolder();
  // This comes before any comparing. With the standard rule (1, NULL) = (2, 3) is therefore NULL,
  // although its first elements already differ.
  if (AnyNullResult(LD) || AnyNullResult(RD)) return SetNullResult(Token);
  // A missing distance between moments is unknown beside anything in
  // either NULL rule, so a row without the date meets no condition on it
  // ("Current_Date - DueDate <= 0" leaves out a bill without a due date).
  if (MissingInterval(L) || MissingInterval(R)) return SetNullResult(Token);
  int32_t C = 0;
  // With the standard rule NULL was answered above; without it Compare
  // orders NULL first, so only two non-NULL values take the short way.
  const bool BothPresent = StandardNullBehavior || (!LD->Null() && !RD->Null());
  if (!(BothPresent && ComparesAsScalar(LT) && ComparesAsScalar(RT) && ScalarOrder(L, R, LD, RD, C))) {
    // The general way, for texts, rows, mixed types and NULL operands let through. The left
    // operand's collation governs, and the partial length comes from the comparison token.
    C = CompareValues(L, R, Token->PartialLength, LT->Collation);
  }
  bool Result = false;
  // One three-way result answers all six operators: for 3 and 5, C is -1, so <, <= and <> are
  // true.
  switch (Token->TokenOperator) {
    case toEQ: Result = C == 0; break;
    case toNE: Result = C != 0; break;
    case toLT: Result = C < 0; break;
    case toLE: Result = C <= 0; break;
    case toGT: Result = C > 0; break;
    case toGE: Result = C >= 0; break;
    default: break;
  }
  SetBoolean(Token, Result);
}

// Truth gives 1, 0 or -1 for unknown. A false left side settles the answer and the right side is
// not evaluated, so its value may then still be that of an earlier row.
void TVODExprEvaluator::EvaluateAnd(TVODExprToken* Token) {
  EvaluateToken(Token->LeftToken());
  const int32_t Left = Truth(Token->LeftToken()->Value());
  if (Left == 0) return SetBoolean(Token, false);
  // An unknown left side is not enough to stop, because NULL AND FALSE is false.
  EvaluateToken(Token->RightToken());
  const int32_t Right = Truth(Token->RightToken()->Value());
  if (Right == 0) return SetBoolean(Token, false);
  // Tested only after both sides proved not false; otherwise an unknown side would hide a false
  // one.
  if (Left == -1 || Right == -1) return SetNullResult(Token);
  SetBoolean(Token, true);
}

// The mirror image of EvaluateAnd: true settles the answer, so NULL OR TRUE is true, while NULL OR
// FALSE is NULL.
void TVODExprEvaluator::EvaluateOr(TVODExprToken* Token) {
  EvaluateToken(Token->LeftToken());
  const int32_t Left = Truth(Token->LeftToken()->Value());
  if (Left == 1) return SetBoolean(Token, true);
  EvaluateToken(Token->RightToken());
  const int32_t Right = Truth(Token->RightToken()->Value());
  if (Right == 1) return SetBoolean(Token, true);
  if (Left == -1 || Right == -1) return SetNullResult(Token);
  SetBoolean(Token, false);
}

void TVODExprEvaluator::EvaluateNot(TVODExprToken* Token) {
  EvaluateToken(Token->LeftToken());
  const int32_t V = Truth(Token->LeftToken()->Value());
  // Unknown stays unknown when negated, so a row for which a condition is NULL meets neither the
  // condition nor its NOT.
  if (V == -1) return SetNullResult(Token);
  SetBoolean(Token, V == 0);
}
