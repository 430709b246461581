// Argument and result types of the built-in functions and of calls of
// user-defined functions.

#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/sql/validater.h"
#include "engine/sql/validater_types.h"

using namespace vtypes;

namespace {

struct ArgRule {
  int32_t DefaultType;  // type a "?" takes; 0: none
  const TVODTypeSets* Check;  // null: no type check
};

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
  auto Arg = [Token](int32_t I) { return Token->Argument(I); };
  // Applies the common steps to arguments with their rules, in order.
  auto Run = [&](std::initializer_list<ArgRule> Rules) {
    for (int32_t I = 0; I < static_cast<int32_t>(Rules.size()); ++I) {
      TVODExprToken* A = Arg(I);
      if (A == nullptr) continue;
      ValidateExpr(A);
      CheckNoRowValue(A);
      CheckNoArrayRef(A);
    }
    int32_t I = 0;
    for (const ArgRule& R : Rules) {
      TVODExprToken* A = Arg(I++);
      if (A != nullptr && IsDynParam(A) && R.DefaultType != 0) TypeDynParam(A, R.DefaultType, 0, 0);
    }
    I = 0;
    for (const ArgRule& R : Rules) {
      TVODExprToken* A = Arg(I++);
      if (A != nullptr && R.Check != nullptr) CheckType(A, *R.Check);
    }
  };
  auto ResultArg = [&](int32_t I, bool Variable) {
    if (Arg(I) != nullptr) Token->AssignType(*Arg(I));
    if (Variable) Token->AdjustCharType();
  };
  const ArgRule CharArg{kTypeChar, &kCharacterOrClob};
  const ArgRule IntArg{kTypeInteger, &kInteger};
  const ArgRule FloatNum{kTypeFloat, &kNumeric};

  switch (Op) {
    case toSUM:
    case toRUNSUM: {
      Run({{0, &kNumericOrInterval}});
      const int32_t T = Arg(0) != nullptr ? Arg(0)->DataType() : 0;
      if (T == kTypeSmallInt) {
        SetResult(Token, kTypeInteger);
      } else if (T == kTypeInteger) {
        SetResult(Token, kTypeBigInt);
      } else {
        ResultArg(0, false);
      }
      break;
    }
    case toSUMSQUARE: Run({{0, nullptr}}); SetResult(Token, kTypeFloat); break;
    case toCOUNT:
      if (Arg(0) != nullptr && !(Arg(0)->TokenType == ttCOLUMNREF && Arg(0)->Name == u"*")) Run({{0, nullptr}});
      SetResult(Token, kTypeInteger);
      break;
    case toMIN:
    case toMAX:
      Run({{0, nullptr}});
      CheckNoBlob(Arg(0));
      ResultArg(0, false);
      break;
    case toAVG: Run({{0, &kNumTemporalInterval}}); ResultArg(0, false); break;
    case toSTDDEV: Run({{0, &kNumeric}}); SetResult(Token, kTypeFloat); break;
    case toLIST: {
      Run({{0, &kCharacterOrClob}, {0, &kCharacterOrClob}});
      SetResult(Token, kTypeLob);
      Token->SetSubType(kSubTypeCLOB);
      Token->Collation = Arg(0)->Collation;
      break;
    }
    case toUPPER:
    case toLOWER: Run({CharArg}); ResultArg(0, false); break;
    case toLEFT:
    case toRIGHT:
    case toREPEATSTR: {
      Run({CharArg, IntArg});
      const int32_t Length = Arg(0)->Length();
      ResultArg(0, true);
      bool Ok = false;
      const int64_t N = ConstantValue(Arg(1), Ok);
      if (Ok) {
        const int64_t L = Op == toREPEATSTR ? N * Length : N;
        if (L > 0 && L <= INT32_MAX) Token->SetLength(static_cast<int32_t>(L));
      }
      break;
    }
    case toSUBSTRING: {
      Run({CharArg, IntArg, IntArg});
      ResultArg(0, true);
      bool Ok = false;
      const int64_t N = ConstantValue(Arg(2), Ok);
      if (Ok && N > 0 && N <= INT32_MAX) Token->SetLength(static_cast<int32_t>(N));
      break;
    }
    case toCONCAT: {
      Run({CharArg, CharArg});
      SetResult(Token, BinaryResultType(toADD, Arg(0)->DataType(), Arg(0)->SubType(), Arg(1)->DataType(),
                                        Arg(1)->SubType()));
      Token->SetSubType(Arg(1)->DataType() == kTypeLob ? Arg(1)->SubType() : (Arg(0)->SubType() & Arg(1)->SubType()));
      Token->Collation = Arg(0)->Collation;
      Token->SetLength(Arg(0)->Length() + Arg(1)->Length());
      break;
    }
    case toTRIM:
    case toTRIMBOTH:
    case toTRIMLEADING:
    case toTRIMTRAILING: Run({CharArg, CharArg}); ResultArg(1, true); break;
    case toREPLACE: Run({CharArg, CharArg, CharArg}); ResultArg(2, true); break;
    case toPOS:
    case toOCCURS:
    case toLASTIDENTITY: Run({CharArg, CharArg}); SetResult(Token, kTypeInteger); break;
    case toLENGTH: Run({{kTypeChar, &kText}}); SetResult(Token, kTypeInteger); break;
    case toQUOTEDSTR: {
      Run({CharArg, CharArg});
      if (TVODExprToken* Q = Arg(1)) {
        if (!IsDynParam(Q)) CheckTokenType(Q, {ttCONST});
        CheckType(Q, kCharacterOrClob);
        if (Q->TokenConstant.size() != 1) RaiseInvalidExpr(Q, u"only a single character allowed");
      }
      ResultArg(0, true);
      break;
    }
    case toEXTRACTYEAR: Run({{kTypeTimeStamp, &kExtractYear}}); SetResult(Token, kTypeInteger); break;
    case toEXTRACTMONTH: Run({{kTypeTimeStamp, &kExtractMonth}}); SetResult(Token, kTypeInteger); break;
    case toEXTRACTWEEK:
    case toEXTRACTDAYOFWEEK:
    case toEXTRACTDAYOFYEAR: Run({{kTypeTimeStamp, &kExtractDate}}); SetResult(Token, kTypeInteger); break;
    case toEXTRACTDAY: Run({{kTypeTimeStamp, &kExtractDay}}); SetResult(Token, kTypeInteger); break;
    case toEXTRACTHOUR: Run({{kTypeTimeStamp, &kExtractHour}}); SetResult(Token, kTypeInteger); break;
    case toEXTRACTMINUTE: Run({{kTypeTimeStamp, &kExtractMinute}}); SetResult(Token, kTypeInteger); break;
    case toEXTRACTSECOND: Run({{kTypeTimeStamp, &kExtractSecond}}); SetResult(Token, kTypeInteger); break;
    case toEXTRACTMSECOND: Run({{kTypeTimeStamp, &kExtractMSecond}}); SetResult(Token, kTypeInteger); break;
    case toABS: Run({{kTypeFloat, &kNumericOrInterval}}); ResultArg(0, false); break;
    case toROUND:
    case toTRUNCATE: Run({FloatNum, IntArg}); ResultArg(0, false); break;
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
    case toTAN: Run({FloatNum}); SetResult(Token, kTypeFloat); break;
    case toATAN2:
    case toPOWER: Run({FloatNum, FloatNum}); SetResult(Token, kTypeFloat); break;
    case toCEILING:
    case toFLOOR:
    case toSIGN: Run({FloatNum}); SetResult(Token, kTypeInteger); break;
    case toPI: SetResult(Token, kTypeFloat); break;
    case toRAND:
      Run({IntArg});
      if (Arg(0) != nullptr) {
        ResultArg(0, false);
      } else {
        SetResult(Token, kTypeFloat);
      }
      break;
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
    case toCARDINALITY:
      ValidateExpr(Arg(0));
      CheckTokenType(Arg(0), {ttARRAYREF});
      SetResult(Token, kTypeInteger);
      break;
    case toINTRANS: Run({{0, &kCharacterOrClob}}); break;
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
    default: break;
  }
}

void TVODExprValidater::ValidateCastFunction(TVODExprToken* Token) {
  TVODExprToken* Value = Token->Argument(0);
  ValidateExpr(Value);
  CheckNoRowValue(Value);
  CheckNoArrayRef(Value);
  TVODExprToken* Type = Token->Argument(1);
  if (Type == nullptr) return;
  ValidateDataType(Type);
  Token->AssignType(*Type);
  if (Value != nullptr) CheckCast(Value, Token);
  auto ConstantText = [&](TVODExprToken* T) {
    if (T == nullptr) return;
    CheckTokenType(T, {ttCONST});
    CheckType(T, kCharacterOrClob);
  };
  for (int32_t Slot = 2; Slot <= 5; ++Slot) {
    TVODExprToken* Option = Token->Argument(Slot);
    if (Option == nullptr) continue;
    if (Option->TokenType == ttCLAUSE) {
      for (int32_t I = 0; I < Option->NumArguments(); ++I) ConstantText(Option->Argument(I));
    } else {
      ConstantText(Option);
    }
    if (Slot == 4) {
      TVODExprToken* Char = Option->TokenType == ttCLAUSE ? Option->Argument(0) : Option;
      if (Char != nullptr && Char->TokenConstant.empty()) {
        RaiseInvalidExpr(Char, u"the decimal character cannot be empty");
      }
    }
  }
}

void TVODExprValidater::ValidateUDF(TVODExprToken* Token) {
  TVODExprToken* Routine = GetEnclosingRoutineToken(Token);
  TVODExprToken* Result = Routine != nullptr && Routine->Argument(2) != nullptr ? Routine->Argument(2) : nullptr;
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
  TVODExprToken* Params = Recursive ? Routine->Argument(0) : nullptr;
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
