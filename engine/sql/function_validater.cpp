// Argument and result types of the built-in functions and of calls of
// user-defined functions.

#include <algorithm>

#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/sql/validater.h"
#include "engine/sql/validater_types.h"

using namespace vtypes;

namespace {

// Built from the type codes alone: sets of another file are not yet filled
// while this file's constants are initialised.
const TVODTypeSets kExtractYear{{kTypeDate, kTypeTimeStamp, kTypeYearMonthInterval},
                                {0, kIntervalYear, kIntervalYearToMonth}};
const TVODTypeSets kExtractMonth{{kTypeDate, kTypeTimeStamp, kTypeYearMonthInterval},
                                 {0, kIntervalMonth, kIntervalYearToMonth}};
const TVODTypeSets kExtractDate{{kTypeDate, kTypeTimeStamp}, {0}};
const TVODTypeSets kExtractDay{{kTypeDate, kTypeTimeStamp, kTypeDayTimeInterval}, {0, 128, 192, 224, 240, 248}};
const TVODTypeSets kExtractHour{{kTypeTime, kTypeTimeStamp, kTypeDayTimeInterval},
                                {0, 64, 96, 112, 120, 192, 224, 240, 248}};
const TVODTypeSets kExtractMinute{{kTypeTime, kTypeTimeStamp, kTypeDayTimeInterval},
                                  {0, 32, 48, 56, 96, 112, 120, 224, 240, 248}};
const TVODTypeSets kExtractSecond{{kTypeTime, kTypeTimeStamp, kTypeDayTimeInterval},
                                  {0, 16, 24, 48, 56, 112, 120, 240, 248}};
const TVODTypeSets kExtractMSecond{{kTypeTime, kTypeTimeStamp, kTypeDayTimeInterval}, {0, 8, 24, 56, 120, 248}};

int64_t ConstantValue(const TVODExprToken* T, bool& Ok) {
  int64_t V = 0;
  Ok = T != nullptr && T->TokenType == ttCONST && TryTextToInt64(T->TokenConstant, V);
  return V;
}

void SetResult(TVODExprToken* Node, int32_t DataType) {
  TVODExprToken Type;
  Type.SetDataType(DataType);
  Node->AssignType(Type);
}

// The longest text REPLACE can give: every occurrence of the searched text
// in the text (as many as its shortest possible form fits in) grown to
// the replacement's length. The text's own length when nothing can grow,
// or when a length is unknown; held at the largest text, since the run
// refuses a result that is really longer.
int32_t ReplacedLength(const TVODExprToken* Old, const TVODExprToken* New, const TVODExprToken* Text) {
  const int64_t L = Text->Length();
  int64_t Shortest = 1;
  if (Old->TokenType == ttCONST) {
    Shortest = static_cast<int64_t>(Old->TokenConstant.size());
  } else if (Old->SubType() == kSubTypeFixed) {
    Shortest = Old->Length();
  }
  const int64_t Grown = New->Length();
  if (L == 0 || Shortest <= 0 || Grown <= Shortest) return static_cast<int32_t>(L);
  return static_cast<int32_t>(std::min<int64_t>(L + (L / Shortest) * (Grown - Shortest), kMaxValueLength));
}

// The function's result takes the type of argument I; a variable-length
// result drops a fixed length.
void TakeArgumentType(TVODExprToken* Token, int32_t I, bool Variable) {
  if (Token->Argument(I) != nullptr) Token->AssignType(*Token->Argument(I));
  if (Variable) Token->AdjustCharType();
}

}  // namespace

void TVODExprValidater::FillFunctions() {
  for (int32_t Op = toABORTED; Op <= toUPPER; ++Op) FFunctionsTable[Op - toABORTED] = &TVODExprValidater::ValidateFunction;
  for (TVODTokenOperator Op : {toCURCOMPUTER, toCURDATABASE, toCURDATE, toCURGUID, toCURTIME, toCURTIMESTAMP,
                               toCURUSER, toCURVERSION, toERRORCODE, toERRORMSG, toEXTRACT, toOPERATION}) {
    FFunctionsTable[Op - toABORTED] = nullptr;
  }
}

void TVODExprValidater::ValidateArguments(TVODExprToken* Token, int32_t From) {
  for (int32_t I = From; I < Token->NumArguments(); ++I) {
    TVODExprToken* A = Token->Argument(I);
    if (A == nullptr) continue;
    ValidateExpr(A);
    CheckNoRowValue(A);
    CheckNoArrayRef(A);
  }
}

void TVODExprValidater::ValidateFunction(TVODExprToken* Token) {
  const TVODTokenOperator Op = Token->TokenOperator;
  if (!IsFunctionOp(Op) || FFunctionsTable[Op - toABORTED] == nullptr) return;
  if (ValidateAggregateFunction(Token) || ValidateTextFunction(Token) || ValidateNumericFunction(Token) ||
      ValidateConditionalFunction(Token)) {
    return;
  }
  ValidateSessionFunction(Token);
}

// Validates the arguments in order, gives a "?" among them its default
// type, then checks each against its rule.
void TVODExprValidater::ApplyArgRules(TVODExprToken* Token, std::initializer_list<ArgRule> Rules) {
  for (int32_t I = 0; I < static_cast<int32_t>(Rules.size()); ++I) {
    TVODExprToken* A = Token->Argument(I);
    if (A == nullptr) continue;
    ValidateExpr(A);
    CheckNoRowValue(A);
    CheckNoArrayRef(A);
  }
  int32_t I = 0;
  for (const ArgRule& R : Rules) {
    TVODExprToken* A = Token->Argument(I++);
    if (A != nullptr && IsDynParam(A) && R.DefaultType != 0) TypeDynParam(A, R.DefaultType, 0, 0);
  }
  I = 0;
  for (const ArgRule& R : Rules) {
    TVODExprToken* A = Token->Argument(I++);
    if (A != nullptr && R.Check != nullptr) CheckType(A, *R.Check);
  }
}

// Aggregates. False for any other function.
bool TVODExprValidater::ValidateAggregateFunction(TVODExprToken* Token) {
  auto Arg = [Token](int32_t I) { return Token->Argument(I); };
  switch (Token->TokenOperator) {
    case toSUM:
    case toRUNSUM: {
      ApplyArgRules(Token, {{0, &kNumericOrInterval}});
      const int32_t T = Arg(0) != nullptr ? Arg(0)->DataType() : 0;
      if (T == kTypeSmallInt) {
        SetResult(Token, kTypeInteger);
      } else if (T == kTypeInteger) {
        SetResult(Token, kTypeBigInt);
      } else {
        TakeArgumentType(Token, 0, false);
      }
      break;
    }
    case toSUMSQUARE:
      ApplyArgRules(Token, {{0, nullptr}});
      SetResult(Token, kTypeFloat);
      break;
    case toCOUNT:
      if (Arg(0) != nullptr && !(Arg(0)->TokenType == ttCOLUMNREF && Arg(0)->Name == u"*"))
        ApplyArgRules(Token, {{0, nullptr}});
      SetResult(Token, kTypeInteger);
      break;
    case toMIN:
    case toMAX:
      ApplyArgRules(Token, {{0, nullptr}});
      CheckNoBlob(Arg(0));
      TakeArgumentType(Token, 0, false);
      break;
    case toAVG:
      ApplyArgRules(Token, {{0, &kNumTemporalInterval}});
      TakeArgumentType(Token, 0, false);
      break;
    case toSTDDEV:
      ApplyArgRules(Token, {{0, &kNumeric}});
      SetResult(Token, kTypeFloat);
      break;
    case toLIST: {
      ApplyArgRules(Token, {{0, &kCharacterOrClob}, {0, &kCharacterOrClob}});
      SetResult(Token, kTypeLob);
      Token->SetSubType(kSubTypeCLOB);
      Token->Collation = Arg(0)->Collation;
      break;
    }
    default: return false;
  }
  return true;
}

// Text functions. False for any other function.
bool TVODExprValidater::ValidateTextFunction(TVODExprToken* Token) {
  const TVODTokenOperator Op = Token->TokenOperator;
  auto Arg = [Token](int32_t I) { return Token->Argument(I); };
  const ArgRule CharArg{kTypeChar, &kCharacterOrClob};
  const ArgRule IntArg{kTypeInteger, &kInteger};
  switch (Token->TokenOperator) {
    case toUPPER:
    case toLOWER:
      ApplyArgRules(Token, {CharArg});
      TakeArgumentType(Token, 0, false);
      break;
    case toLEFT:
    case toRIGHT:
    case toREPEATSTR: {
      ApplyArgRules(Token, {CharArg, IntArg});
      const int32_t Length = Arg(0)->Length();
      TakeArgumentType(Token, 0, true);
      bool Ok = false;
      const int64_t N = ConstantValue(Arg(1), Ok);
      if (Ok && N > 0) {
        // A count past what a text can hold is refused here, before a
        // condition that holds it is run once to set up a filter.
        const int64_t L = Op == toREPEATSTR ? (N > kMaxValueLength ? N : N * Length) : N;
        if (L > 0) SetResultLength(Token, L, Arg(1));
      }
      break;
    }
    case toSUBSTRING: {
      ApplyArgRules(Token, {CharArg, IntArg, IntArg});
      TakeArgumentType(Token, 0, true);
      bool Ok = false;
      const int64_t N = ConstantValue(Arg(2), Ok);
      if (Ok && N > 0) SetResultLength(Token, N, Arg(2));
      break;
    }
    case toCONCAT: {
      ApplyArgRules(Token, {CharArg, CharArg});
      SetResult(Token, BinaryResultType(toADD, Arg(0)->DataType(), Arg(0)->SubType(), Arg(1)->DataType(),
                                        Arg(1)->SubType()));
      Token->SetSubType(Arg(1)->DataType() == kTypeLob ? Arg(1)->SubType() : (Arg(0)->SubType() & Arg(1)->SubType()));
      Token->Collation = Arg(0)->Collation;
      SetResultLength(Token, int64_t{Arg(0)->Length()} + Arg(1)->Length(), Token);
      break;
    }
    case toTRIM:
    case toTRIMBOTH:
    case toTRIMLEADING:
    case toTRIMTRAILING:
      ApplyArgRules(Token, {CharArg, CharArg});
      TakeArgumentType(Token, 1, true);
      break;
    case toREPLACE:
      ApplyArgRules(Token, {CharArg, CharArg, CharArg});
      TakeArgumentType(Token, 2, true);
      Token->SetLength(ReplacedLength(Arg(0), Arg(1), Arg(2)));
      break;
    case toPOS:
    case toOCCURS:
    case toLASTIDENTITY:
      ApplyArgRules(Token, {CharArg, CharArg});
      SetResult(Token, kTypeInteger);
      break;
    case toLENGTH:
      ApplyArgRules(Token, {{kTypeChar, &kText}});
      SetResult(Token, kTypeInteger);
      break;
    case toQUOTEDSTR: {
      ApplyArgRules(Token, {CharArg, CharArg});
      if (TVODExprToken* Q = Arg(1)) {
        if (!IsDynParam(Q)) CheckTokenType(Q, {ttCONST});
        CheckType(Q, kCharacterOrClob);
        if (Q->TokenConstant.size() != 1) RaiseInvalidExpr(Q, u"only a single character allowed");
      }
      TakeArgumentType(Token, 0, true);
      // Room for the enclosing quotes and every inner quote doubled.
      if (Token->Length() > 0) SetResultLength(Token, int64_t{Token->Length()} * 2 + 2, Token);
      break;
    }
    default: return false;
  }
  return true;
}

// EXTRACT, arithmetic and trigonometry. False for any other function.
bool TVODExprValidater::ValidateNumericFunction(TVODExprToken* Token) {
  auto Arg = [Token](int32_t I) { return Token->Argument(I); };
  const ArgRule IntArg{kTypeInteger, &kInteger};
  const ArgRule FloatNum{kTypeFloat, &kNumeric};
  switch (Token->TokenOperator) {
    case toEXTRACTYEAR:
      ApplyArgRules(Token, {{kTypeTimeStamp, &kExtractYear}});
      SetResult(Token, kTypeInteger);
      break;
    case toEXTRACTMONTH:
      ApplyArgRules(Token, {{kTypeTimeStamp, &kExtractMonth}});
      SetResult(Token, kTypeInteger);
      break;
    case toEXTRACTWEEK:
    case toEXTRACTDAYOFWEEK:
    case toEXTRACTDAYOFYEAR:
      ApplyArgRules(Token, {{kTypeTimeStamp, &kExtractDate}});
      SetResult(Token, kTypeInteger);
      break;
    case toEXTRACTDAY:
      ApplyArgRules(Token, {{kTypeTimeStamp, &kExtractDay}});
      SetResult(Token, kTypeInteger);
      break;
    case toEXTRACTHOUR:
      ApplyArgRules(Token, {{kTypeTimeStamp, &kExtractHour}});
      SetResult(Token, kTypeInteger);
      break;
    case toEXTRACTMINUTE:
      ApplyArgRules(Token, {{kTypeTimeStamp, &kExtractMinute}});
      SetResult(Token, kTypeInteger);
      break;
    case toEXTRACTSECOND:
      ApplyArgRules(Token, {{kTypeTimeStamp, &kExtractSecond}});
      SetResult(Token, kTypeInteger);
      break;
    case toEXTRACTMSECOND:
      ApplyArgRules(Token, {{kTypeTimeStamp, &kExtractMSecond}});
      SetResult(Token, kTypeInteger);
      break;
    case toABS:
      ApplyArgRules(Token, {{kTypeFloat, &kNumericOrInterval}});
      TakeArgumentType(Token, 0, false);
      break;
    case toROUND:
    case toTRUNCATE:
      ApplyArgRules(Token, {FloatNum, IntArg});
      TakeArgumentType(Token, 0, false);
      break;
    case toACOS:
    case toASIN:
    case toATAN:
    case toCOS:
    case toCOT:
    case toDEGREES:
    case toEXP:
    case toLOG:
    case toLOG10:
    case toRADIANS:
    case toSIN:
    case toSQRT:
    case toTAN:
      ApplyArgRules(Token, {FloatNum});
      SetResult(Token, kTypeFloat);
      break;
    case toATAN2:
    case toPOWER:
      ApplyArgRules(Token, {FloatNum, FloatNum});
      SetResult(Token, kTypeFloat);
      break;
    case toCEILING:
    case toFLOOR:
    case toSIGN:
      ApplyArgRules(Token, {FloatNum});
      SetResult(Token, kTypeInteger);
      break;
    case toPI: SetResult(Token, kTypeFloat); break;
    case toRAND:
      ApplyArgRules(Token, {IntArg});
      if (Arg(0) != nullptr) {
        TakeArgumentType(Token, 0, false);
      } else {
        SetResult(Token, kTypeFloat);
      }
      break;
    default: return false;
  }
  return true;
}

// CAST, the CASE parts, COALESCE, IFNULL, IIF, NULLIF, EXISTS. False for any
// other function.
bool TVODExprValidater::ValidateConditionalFunction(TVODExprToken* Token) {
  auto Arg = [Token](int32_t I) { return Token->Argument(I); };
  switch (Token->TokenOperator) {
    case toCAST: ValidateCastFunction(Token); break;
    case toICASE:
      ValidateArguments(Token, 0);
      if (Arg(1) != nullptr) Token->AssignType(*Arg(1));
      TransformBoolean(Token);
      break;
    case toCASEOPTION:
      ValidateArguments(Token, 0);
      for (int32_t I = 0; I < Token->NumArguments(); ++I) {
        if (Arg(I) == nullptr) continue;
        if (IsDynParam(Arg(I))) TypeDynParam(Arg(I), kTypeBoolean, 0, 0);
        CheckType(Arg(I), kBooleanOrInteger);
      }
      break;
    case toCASERESULT:
      ValidateArguments(Token, 0);
      UnifyResultTypes(Token, 0);
      break;
    case toCOALESCE:
      if (Token->NumArguments() == 1) {
        RaiseInvalidExpr(Token, u"the COALESCE function must contain more than one argument");
      }
      ValidateArguments(Token, 0);
      UnifyResultTypes(Token, 0);
      TransformBoolean(Token);
      break;
    case toIFNULL:
      ValidateArguments(Token, 0);
      UnifyResultTypes(Token, 1);
      TransformBoolean(Token);
      break;
    case toIIF:
      ValidateArguments(Token, 0);
      if (IsDynParam(Arg(0))) TypeDynParam(Arg(0), kTypeBoolean, 0, 0);
      CheckType(Arg(0), kBooleanOrInteger);
      UnifyResultTypes(Token, 1);
      TransformBoolean(Token);
      break;
    case toNULLIF:
      ValidateExpr(Arg(0));
      ValidateExpr(Arg(1));
      CheckNoRowValue(Arg(0));
      CheckNoArrayRef(Arg(0));
      CheckNoArrayRef(Arg(1));
      UnifyResultTypes(Token, 0);
      break;
    case toEXISTS:
      ValidateExpr(Arg(0));
      CheckTokenType(Arg(0), {ttQUERY});
      SetResult(Token, kTypeBoolean);
      TransformBoolean(Token);
      break;
    default: return false;
  }
  return true;
}

// Arrays, cursors, statements, the transaction and update state, and
// user-defined functions. False for any other function.
bool TVODExprValidater::ValidateSessionFunction(TVODExprToken* Token) {
  auto Arg = [Token](int32_t I) { return Token->Argument(I); };
  switch (Token->TokenOperator) {
    case toCARDINALITY:
      ValidateExpr(Arg(0));
      CheckTokenType(Arg(0), {ttARRAYREF});
      SetResult(Token, kTypeInteger);
      break;
    case toINTRANS: ApplyArgRules(Token, {{0, &kCharacterOrClob}}); break;
    case toCOLCOUNT:
    case toBOF:
    case toEOF:
    case toROWCOUNT:
    case toSENSITIVE:
      ValidateExpr(Arg(0));
      CheckTokenType(Arg(0), {ttCURSORREF});
      break;
    case toCOLNAME:
      ValidateExpr(Arg(0));
      CheckTokenType(Arg(0), {ttCURSORREF});
      ValidateExpr(Arg(1));
      CheckNoRowValue(Arg(1));
      CheckNoArrayRef(Arg(1));
      CheckType(Arg(1), kInteger);
      break;
    case toROWSAFFECTED:
    case toSTMTRESULT:
      ValidateExpr(Arg(0));
      CheckTokenType(Arg(0), {ttSTATEMENTREF});
      break;
    case toABORTED:
    case toLOADINGUPDATES: TransformBoolean(Token); break;
    case toUDF:
      ValidateUDF(Token);
      TransformBoolean(Token);
      break;
    default: return false;
  }
  return true;
}

void TVODExprValidater::ValidateCastFunction(TVODExprToken* Token) {
  TVODExprToken* Value = Token->Argument(cast_slot::Expr);
  ValidateExpr(Value);
  CheckNoRowValue(Value);
  CheckNoArrayRef(Value);
  TVODExprToken* Type = Token->Argument(cast_slot::Type);
  if (Type == nullptr) return;
  ValidateDataType(Type);
  Token->AssignType(*Type);
  if (Value != nullptr) CheckCast(Value, Token);
  auto ConstantText = [&](TVODExprToken* T) {
    if (T == nullptr) return;
    CheckTokenType(T, {ttCONST});
    CheckType(T, kCharacterOrClob);
  };
  for (int32_t Slot = cast_slot::DateFormat; Slot <= cast_slot::BooleanTexts; ++Slot) {
    TVODExprToken* Option = Token->Argument(Slot);
    if (Option == nullptr) continue;
    if (Option->TokenType == ttCLAUSE) {
      for (int32_t I = 0; I < Option->NumArguments(); ++I) ConstantText(Option->Argument(I));
    } else {
      ConstantText(Option);
    }
    if (Slot == cast_slot::DecimalChar) {
      TVODExprToken* Char = Option->TokenType == ttCLAUSE ? Option->Argument(0) : Option;
      if (Char != nullptr && Char->TokenConstant.empty()) {
        RaiseInvalidExpr(Char, u"the decimal character cannot be empty");
      }
    }
  }
}

void TVODExprValidater::ValidateUDF(TVODExprToken* Token) {
  TVODExprToken* Routine = GetEnclosingRoutineToken(Token);
  TVODExprToken* Result = Routine != nullptr ? Routine->Argument(routine_slot::Result) : nullptr;
  const bool Recursive = Result != nullptr && SameTextIgnoreCase(Routine->Name, Token->Name);
  if (Recursive) {
    TVODExprToken* ResultParam = Result->TokenType == ttPARAM ? Result : Result->Argument(0);
    TVODExprToken* Type = ResultParam != nullptr ? ResultParam->Argument(0) : nullptr;
    if (Type != nullptr) Token->AssignType(*Type);
    Token->Position = 0;
  } else {
    if (FExpr != nullptr) FExpr->BeginReadQualifiedDatabase(Token);
    BindReference(Token, ttFUNCREF);
  }
  ValidateArguments(Token, 0);
  TVODExprToken* Params = Recursive ? Routine->Argument(routine_slot::Params) : nullptr;
  for (int32_t I = 0; I < Token->NumArguments(); ++I) {
    TVODExprToken* A = Token->Argument(I);
    if (A == nullptr) continue;
    TVODExprTokenPtr Owned;
    TVODExprToken* Param = nullptr;
    if (Recursive) {
      Param = Params != nullptr ? Params->Argument(I) : nullptr;
    } else if (FExpr != nullptr) {
      Owned = FExpr->GetFunctionParam(Token->Name, I);
      Param = Owned.get();
    }
    if (Param == nullptr) RaiseInvalidExpr(A, u"invalid number of parameters specified");
    CheckAssignment(A, Param);
  }
}
