#include "engine/sql/validater.h"

#include <utility>

#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/value_text.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/sql_builder.h"
#include "engine/sql/validater_types.h"

// ---------------------------------------------------------------------------
// Type sets and their descriptions

TVODTypeSets::TVODTypeSets(std::initializer_list<int32_t> Types, std::initializer_list<int32_t> Subs) {
  for (int32_t T : Types) DataTypes.set(static_cast<size_t>(T));
  for (int32_t S : Subs) SubTypes.set(static_cast<size_t>(S));
}

bool TVODTypeSets::Admits(int32_t DataType, int32_t SubType) const {
  if (DataType < 0 || DataType > 255 || SubType < 0 || SubType > 255) return false;
  return DataTypes.test(static_cast<size_t>(DataType)) && SubTypes.test(static_cast<size_t>(SubType));
}

TVODTypeSets operator|(TVODTypeSets A, const TVODTypeSets& B) {
  A |= B;
  return A;
}

namespace {

struct TypeName {
  int32_t DataType;
  int32_t SubType;  // -1: the name does not depend on the sub-type
  std::u16string_view Name;
};

constexpr TypeName kTypeNames[] = {
    {kTypeNone, -1, u"NULL"},
    {kTypeChar, kSubTypeFixed, u"Char"},
    {kTypeChar, kSubTypeGUID, u"GUID"},
    {kTypeChar, kSubTypeVariable, u"VarChar"},
    {kTypeByte, kSubTypeFixed, u"Byte"},
    {kTypeByte, kSubTypeGUID, u"GUID"},
    {kTypeByte, kSubTypeVariable, u"VarByte"},
    {kTypeLob, kSubTypeCLOB, u"CLOB"},
    {kTypeLob, kSubTypeBLOB, u"BLOB"},
    {kTypeBoolean, -1, u"Boolean"},
    {kTypeSmallInt, -1, u"SmallInt"},
    {kTypeInteger, -1, u"Integer"},
    {kTypeBigInt, -1, u"BigInt"},
    {kTypeFloat, -1, u"Float"},
    {kTypeDecimal, -1, u"Decimal"},
    {kTypeDate, -1, u"Date"},
    {kTypeTime, -1, u"Time"},
    {kTypeTimeStamp, -1, u"Timestamp"},
    {kTypeYearMonthInterval, kIntervalYear, u"Interval Year"},
    {kTypeYearMonthInterval, kIntervalYearToMonth, u"Interval Year To Month"},
    {kTypeYearMonthInterval, kIntervalMonth, u"Interval Month"},
    {kTypeDayTimeInterval, kIntervalDay, u"Interval Day"},
    {kTypeDayTimeInterval, kIntervalDayToHour, u"Interval Day To Hour"},
    {kTypeDayTimeInterval, kIntervalDayToMinute, u"Interval Day To Minute"},
    {kTypeDayTimeInterval, kIntervalDayToSecond, u"Interval Day To Second"},
    {kTypeDayTimeInterval, kIntervalDayToMSecond, u"Interval Day To MSecond"},
    {kTypeDayTimeInterval, kIntervalHour, u"Interval Hour"},
    {kTypeDayTimeInterval, kIntervalHourToMinute, u"Interval Hour To Minute"},
    {kTypeDayTimeInterval, kIntervalHourToSecond, u"Interval Hour To Second"},
    {kTypeDayTimeInterval, kIntervalHourToMSecond, u"Interval Hour To MSecond"},
    {kTypeDayTimeInterval, kIntervalMinute, u"Interval Minute"},
    {kTypeDayTimeInterval, kIntervalMinuteToSecond, u"Interval Minute To Second"},
    {kTypeDayTimeInterval, kIntervalMinuteToMSecond, u"Interval Minute To MSecond"},
    {kTypeDayTimeInterval, kIntervalSecond, u"Interval Second"},
    {kTypeDayTimeInterval, kIntervalSecondToMSecond, u"Interval Second To MSecond"},
    {kTypeDayTimeInterval, kIntervalMSecond, u"Interval MSecond"},
};

std::u16string JoinNames(const std::vector<std::u16string_view>& Names) {
  std::u16string Out;
  for (size_t I = 0; I < Names.size(); ++I) {
    if (I > 0) {
      if (Names.size() == 2) {
        Out += u" or ";
      } else if (I + 1 == Names.size()) {
        Out += u", or ";
      } else {
        Out += u", ";
      }
    }
    Out += Names[I];
  }
  Out += u" expression";
  return Out;
}

std::u16string_view TokenKindName(TVODTokenType Kind) {
  switch (Kind) {
    case ttARRAYREF: return u"array variable name";
    case ttARRAYELEMENTREF: return u"array variable element name";
    case ttBINARY: return u"binary operator";
    case ttCOLUMNREF:
    case ttLINKEDCOLUMNREF:
    case ttROWCOLUMNREF: return u"column name";
    case ttCONST: return u"constant value";
    case ttCURSORREF: return u"cursor name";
    case ttEXTBINARY: return u"extended binary operator";
    case ttFUNCREF: return u"function name";
    case ttPARAMREF: return u"parameter name";
    case ttQUERY: return u"query";
    case ttROWVALUE: return u"row value";
    case ttSTATEMENTREF: return u"statement name";
    case ttTABLEREF: return u"table name";
    case ttUNARY: return u"unary operator";
    case ttVARIABLEREF: return u"variable name";
    default: return {};
  }
}

}  // namespace

std::u16string DescribeTypeSets(const TVODTypeSets& Sets) {
  std::vector<std::u16string_view> Names;
  for (const TypeName& N : kTypeNames) {
    if (!Sets.DataTypes.test(static_cast<size_t>(N.DataType))) continue;
    if (N.SubType >= 0 && !Sets.SubTypes.test(static_cast<size_t>(N.SubType))) continue;
    Names.push_back(N.Name);
  }
  return JoinNames(Names);
}

std::u16string DescribeTokenTypes(std::initializer_list<TVODTokenType> Kinds) {
  std::vector<std::u16string_view> Names;
  for (TVODTokenType K : Kinds) {
    std::u16string_view N = TokenKindName(K);
    if (!N.empty()) Names.push_back(N);
  }
  // Token kinds are described without the trailing word of type sets.
  std::u16string Out = JoinNames(Names);
  Out.resize(Out.size() - std::u16string_view(u" expression").size());
  return Out;
}

// ---------------------------------------------------------------------------
// Type classes

namespace vtypes {

const TVODTypeSets& AllSubTypes() {
  static const TVODTypeSets S = [] {
    TVODTypeSets R;
    R.SubTypes.set();
    return R;
  }();
  return S;
}

TVODTypeSets Of(std::initializer_list<int32_t> Types, std::initializer_list<int32_t> Subs) { return {Types, Subs}; }

const TVODTypeSets kNull{{kTypeNone}, {0}};
const TVODTypeSets kCharacter{{kTypeChar}, {kSubTypeVariable, kSubTypeFixed, kSubTypeGUID}};
const TVODTypeSets kCharacterNoGUID{{kTypeChar}, {kSubTypeVariable, kSubTypeFixed}};
const TVODTypeSets kBytes{{kTypeByte}, {kSubTypeVariable, kSubTypeFixed, kSubTypeGUID}};
const TVODTypeSets kClob{{kTypeLob}, {kSubTypeCLOB}};
const TVODTypeSets kBlob{{kTypeLob}, {kSubTypeBLOB}};
const TVODTypeSets kBoolean{{kTypeBoolean}, {0}};
const TVODTypeSets kInteger{{kTypeSmallInt, kTypeInteger, kTypeBigInt}, {0}};
const TVODTypeSets kNumeric{{kTypeSmallInt, kTypeInteger, kTypeBigInt, kTypeFloat, kTypeDecimal}, {0}};
const TVODTypeSets kDate{{kTypeDate}, {0}};
const TVODTypeSets kTime{{kTypeTime}, {0}};
const TVODTypeSets kTimeStamp{{kTypeTimeStamp}, {0}};
const TVODTypeSets kYearMonth{{kTypeYearMonthInterval}, {kIntervalMonth, kIntervalYear, kIntervalYearToMonth}};
const TVODTypeSets kYearMonthSingle{{kTypeYearMonthInterval}, {kIntervalMonth, kIntervalYear}};
const TVODTypeSets kDayTime{{kTypeDayTimeInterval},
                            {8, 16, 24, 32, 48, 56, 64, 96, 112, 120, 128, 192, 224, 240, 248}};
const TVODTypeSets kDayTimeSingle{{kTypeDayTimeInterval}, {8, 16, 32, 64, 128}};
const TVODTypeSets kDayTimeNoDay{{kTypeDayTimeInterval}, {8, 16, 24, 32, 48, 56, 64, 96, 112, 120}};
const TVODTypeSets kInterval = kYearMonth | kDayTime;
const TVODTypeSets kSingleInterval = kYearMonthSingle | kDayTimeSingle;
const TVODTypeSets kText{{kTypeChar, kTypeLob}, {kSubTypeVariable, kSubTypeFixed, kSubTypeGUID, kSubTypeCLOB}};
const TVODTypeSets kCharacterOrClob = kCharacter | kClob;
const TVODTypeSets kBooleanOrInteger = kBoolean | kInteger;
const TVODTypeSets kNumericOrInterval = kNumeric | kInterval;
const TVODTypeSets kNumTemporalInterval = kNumeric | kDate | kTime | kTimeStamp | kInterval;
const TVODTypeSets kAnyTyped = [] {
  TVODTypeSets R;
  for (int32_t T = kTypeChar; T <= kTypeLast; ++T) R.DataTypes.set(static_cast<size_t>(T));
  R.SubTypes.set();
  return R;
}();

bool IsSingleField(int32_t T, int32_t S) {
  return (T == kTypeYearMonthInterval && kYearMonthSingle.Admits(T, S)) ||
         (T == kTypeDayTimeInterval && kDayTimeSingle.Admits(T, S));
}
bool HasDay(int32_t S) { return (S & kIntervalDay) != 0; }
bool IsClobNode(const TVODExprToken* T) { return IsClob(T->DataType(), T->SubType()); }
bool IsDynParam(const TVODExprToken* T) { return T != nullptr && T->TokenType == ttDYNPARAMREF; }

}  // namespace vtypes

using namespace vtypes;

// ---------------------------------------------------------------------------
// Framework

TVODExprValidater::TVODExprValidater(bool UseStandardNullBehavior) : FStandardNullBehavior(UseStandardNullBehavior) {
  FillFunctions();
  FillStatements();
  FillControls();
}

bool TVODExprValidater::IsTextIndexedColumn(TVODExprToken* Token) {
  return FExpr != nullptr && FExpr->IsTextIndexedColumn(Token);
}

void TVODExprValidater::Initialize(TVODCompiledExpr* ExprToValidate) {
  FLastExpr = FExpr;
  FExpr = ExprToValidate;
  FParamOperator = toINPUT;
  FParamNum = 1;
  FTransformBooleans = false;
}

namespace {

// Puts the previous expression back on every way out.
class RestoreExpr {
 public:
  RestoreExpr(TVODCompiledExpr*& Current, TVODCompiledExpr*& Last) : FCurrent(Current), FLast(Last) {}
  ~RestoreExpr() { FCurrent = FLast; }

 private:
  TVODCompiledExpr*& FCurrent;
  TVODCompiledExpr*& FLast;
};

}  // namespace

void TVODExprValidater::Validate() {
  RestoreExpr Restore(FExpr, FLastExpr);
  if (FExpr == nullptr) return;
  TVODExprToken* Root = FExpr->Tokens();
  if (Root == nullptr) return;
  switch (Root->TokenType) {
    case ttDYNSTATEMENT: {
      if (IsStatementOp(Root->TokenOperator)) {
        Routine R = FStatementsTable[Root->TokenOperator - toALTER];
        if (R != nullptr) (this->*R)(Root);
      }
      return;
    }
    case ttFUNCTION:
    case ttJOB:
    case ttPROCEDURE:
    case ttSCRIPT:
    case ttTRIGGER: ValidateRoutine(Root); return;
    default: break;
  }
  ValidateExpr(Root);
  if (RequiredDataType != kTypeNone && !IsDynParam(Root)) {
    CheckType(Root, AssignmentSets(RequiredDataType, RequiredSubType, *Root));
  }
}

void TVODExprValidater::Raise(TVODExprToken* At, const std::u16string& Message) {
  TVODExprToken* Leaf = EarliestExprToken(At);
  const int32_t Line = Leaf != nullptr ? Leaf->Line : 0;
  const int32_t Col = Leaf != nullptr ? Leaf->Col : 0;
  if (FExpr != nullptr) FExpr->RaiseError(Message, Line, Col);
  // A hook that reports without raising must still not let validation go on.
  throw EVODException(700, Message, Line, Col);
}

std::u16string TVODExprValidater::TokenText(const TVODExprToken* Token) {
  if (Token == nullptr) return {};
  std::u16string Text;
  if (FExpr != nullptr) FExpr->Build(Token, false, Text, false, false);
  if (!Text.empty()) return Text;
  TVODExprBuilder Builder;
  Builder.IndentationLevel = -1;
  if (Token->TokenType == ttQUERY) {
    Builder.BuildQuery(Token, true);
  } else if (Token->TokenType == ttSELECTCOLUMN || Token->TokenType == ttSELECTCOLUMNREF) {
    if (Token->NumArguments() > 0 && Token->Argument(0) != nullptr) {
      Builder.BuildExpr(Token->Argument(0));
    } else {
      return Token->CorrelationName.empty() ? Token->Name : Token->CorrelationName;
    }
  } else if (Token->TokenType == ttCLAUSE || Token->TokenType == ttDATATYPE) {
    return Token->TokenConstant;
  } else {
    Builder.BuildExpr(Token);
  }
  return Builder.ExpressionLiteral();
}

void TVODExprValidater::CheckType(TVODExprToken* Token, const TVODTypeSets& Sets) {
  if (Sets.Admits(Token->DataType(), Token->SubType())) return;
  Raise(Token, u"Expected " + DescribeTypeSets(Sets) + u" but instead found " + TokenText(Token));
}

void TVODExprValidater::CheckTokenType(TVODExprToken* Token, std::initializer_list<TVODTokenType> Kinds) {
  for (TVODTokenType K : Kinds) {
    if (Token->TokenType == K) return;
  }
  Raise(Token, u"Expected " + DescribeTokenTypes(Kinds) + u" but instead found " + TokenText(Token));
}

void TVODExprValidater::RaiseExpected(TVODExprToken* Token, std::u16string_view Text) {
  Raise(Token, u"Expected " + std::u16string(Text) + u" but instead found " + TokenText(Token));
}

void TVODExprValidater::RaiseInvalidExpr(TVODExprToken* Token, std::u16string_view Reason) {
  Raise(Token, u"Invalid expression " + TokenText(Token) + u" found, " + std::u16string(Reason));
}

void TVODExprValidater::CheckNoRowValue(TVODExprToken* Token) {
  if (Token != nullptr && Token->TokenType == ttROWVALUE) RaiseInvalidExpr(Token, u"row values not allowed");
}

void TVODExprValidater::CheckNoArrayRef(TVODExprToken* Token) {
  if (Token != nullptr && Token->TokenType == ttARRAYREF) RaiseInvalidExpr(Token, u"array references not allowed");
}

void TVODExprValidater::CheckNoBlob(TVODExprToken* Token) {
  if (Token != nullptr && Token->DataType() == kTypeLob) RaiseInvalidExpr(Token, u"BLOB expressions not allowed");
}

void TVODExprValidater::TakeSourceType(TVODExprToken* Token) {
  if (Token->SourceToken != nullptr) Token->AssignType(*Token->SourceToken);
}

void TVODExprValidater::TypeDynParam(TVODExprToken* Param, const TVODExprToken& Giver) {
  if (Param->SourceToken != nullptr) {
    Param->SourceToken->AssignType(Giver);
    TakeSourceType(Param);
  } else {
    Param->AssignType(Giver);
  }
}

void TVODExprValidater::TypeDynParam(TVODExprToken* Param, int32_t DataType, int32_t SubType, int32_t Length) {
  TVODExprToken Giver;
  Giver.SetDataType(DataType);
  Giver.SetSubType(SubType);
  Giver.SetLength(Length);
  TypeDynParam(Param, Giver);
}

// ---------------------------------------------------------------------------
// Node dispatch

void TVODExprValidater::ValidateExpr(TVODExprToken* Token) {
  if (Token == nullptr) return;
  switch (Token->TokenType) {
    case ttBINARY: ValidateBinary(Token); break;
    case ttUNARY: ValidateUnary(Token); break;
    case ttEXTBINARY: ValidateExtBinary(Token); break;
    case ttCONST: ValidateConstant(Token); break;
    case ttCOLUMNREF:
      ValidateColumnRef(Token);
      TransformBoolean(Token);
      break;
    case ttVARIABLEREF:
    case ttARRAYREF: ValidateVariableRef(Token); break;
    case ttARRAYELEMENTREF: {
      TVODExprToken* Index = Token->Argument(0);
      if (Index != nullptr) ValidateExpr(Index->TokenType == ttCLAUSE ? Index->Argument(0) : Index);
      ValidateVariableRef(Token);
      break;
    }
    case ttPARAMREF:
      ResolveParam(Token, true);
      TakeSourceType(Token);
      break;
    case ttCURSORREF: ResolveCursor(Token); break;
    case ttSTATEMENTREF: ResolveStatement(Token); break;
    case ttDYNPARAMREF: ResolveDynParam(Token); break;
    case ttFUNCREF:
      ValidateFunction(Token);
      if (FExpr != nullptr) FExpr->FunctionFound(Token);
      break;
    case ttQUERY: ValidateSubquery(Token); break;
    case ttROWVALUE:
      for (int32_t I = 0; I < Token->NumArguments(); ++I) {
        ValidateExpr(Token->Argument(I));
        CheckNoArrayRef(Token->Argument(I));
      }
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Row values

bool IsRowValueNode(const TVODExprToken* T) {
  if (T == nullptr) return false;
  if (T->TokenType == ttROWVALUE) return true;
  return T->TokenType == ttQUERY && VisibleColumnCount(T) > 1;
}

int32_t VisibleColumnCount(const TVODExprToken* Query) {
  const TVODExprToken* List = Query->Argument(query_slot::SelectList);
  int32_t N = 0;
  for (int32_t I = 0; List != nullptr && I < List->NumArguments(); ++I) {
    if (List->Argument(I) != nullptr && !List->Argument(I)->Hidden) ++N;
  }
  return N;
}

std::vector<TVODExprToken*> RowMembers(TVODExprToken* T) {
  std::vector<TVODExprToken*> M;
  if (T->TokenType == ttROWVALUE) {
    for (int32_t I = 0; I < T->NumArguments(); ++I) M.push_back(T->Argument(I));
  } else {
    TVODExprToken* List = T->Argument(query_slot::SelectList);
    for (int32_t I = 0; List != nullptr && I < List->NumArguments(); ++I) {
      if (List->Argument(I) != nullptr && !List->Argument(I)->Hidden) M.push_back(List->Argument(I));
    }
  }
  return M;
}

// ---------------------------------------------------------------------------
// Binary operators

namespace {

// Gives a NULL constant operand the other operand's type for the length of
// one check, when standard NULL behaviour is off.
class NullOperandTyping {
 public:
  NullOperandTyping(bool Active, TVODExprToken* Left, TVODExprToken* Right) {
    if (!Active || Left == nullptr || Right == nullptr) return;
    if (Left->NullConstant() && Right->NullConstant()) return;
    if (Left->NullConstant()) {
      FNull = Left;
      Left->AssignType(*Right);
    } else if (Right->NullConstant()) {
      FNull = Right;
      Right->AssignType(*Left);
    }
  }
  ~NullOperandTyping() {
    if (FNull == nullptr) return;
    FNull->SetDataType(kTypeNone);
    FNull->SetSubType(0);
  }

 private:
  TVODExprToken* FNull = nullptr;
};

}  // namespace

void TVODExprValidater::InferDynParams(TVODExprToken* Left, TVODExprToken* Right) {
  const bool L = IsDynParam(Left);
  const bool R = IsDynParam(Right);
  if (L && R) RaiseInvalidExpr(Left, u"dynamic parameter type cannot be inferred");
  if (L) TypeDynParam(Left, *Right);
  if (R) TypeDynParam(Right, *Left);
}

void TVODExprValidater::ValidateBinary(TVODExprToken* Token) {
  TVODExprToken* Left = Token->LeftToken();
  TVODExprToken* Right = Token->RightToken();
  ValidateExpr(Left);
  ValidateExpr(Right);
  CheckNoArrayRef(Left);
  CheckNoArrayRef(Right);
  const TVODTokenOperator Op = Token->TokenOperator;
  // Without the standard rule a NULL literal operand counts with the other
  // operand's type for the result too: 1 + NULL is an Integer (the empty
  // value, read as 0), not an untyped node no value can be written into.
  NullOperandTyping Nulls(!FStandardNullBehavior, Left, Right);
  CheckBinaryOperands(Token, Op, Left, Right);
  if (Op != toSUBINTERVAL) SetBinaryResultType(Token, Left, Right);
}

void TVODExprValidater::CheckBinaryOperands(TVODExprToken* Token, TVODTokenOperator Op, TVODExprToken* Left,
                                            TVODExprToken* Right) {
  if (Left == nullptr || Right == nullptr) return;
  if (IsComparisonOp(Op)) {
    const bool LRow = IsRowValueNode(Left);
    const bool RRow = IsRowValueNode(Right);
    if (LRow && !RRow) RaiseExpected(Right, u"row value");
    if (RRow && !LRow) RaiseExpected(Left, u"row value");
    if (LRow && RRow) {
      std::vector<TVODExprToken*> LM = RowMembers(Left);
      std::vector<TVODExprToken*> RM = RowMembers(Right);
      if (LM.size() != RM.size()) RaiseInvalidExpr(Right, u"invalid number of row value members specified");
      for (size_t I = 0; I < LM.size(); ++I) {
        NullOperandTyping Nulls(!FStandardNullBehavior, LM[I], RM[I]);
        CheckBinaryOperands(Token, Op, LM[I], RM[I]);
      }
      return;
    }
  } else if (Op != toSUBINTERVAL) {
    CheckNoRowValue(Left);
    CheckNoRowValue(Right);
  }
  if (Op != toMOD && Op != toSUBINTERVAL) InferDynParams(Left, Right);
  CheckType(Left, BinaryLeftSets(Op, *Token));
  TVODTypeSets RightSets;
  if (BinaryRightSets(Op, *Token, *Left, *Right, RightSets)) CheckType(Right, RightSets);
}

void TVODExprValidater::SetBinaryResultType(TVODExprToken* Token, const TVODExprToken* Left,
                                            const TVODExprToken* Right) {
  if (Left == nullptr || Right == nullptr) return;
  const TVODTokenOperator Op = Token->TokenOperator;
  const int32_t LT = Left->DataType();
  const int32_t RT = Right->DataType();
  const int32_t LS = Left->SubType();
  const int32_t RS = Right->SubType();
  const int32_t Result = BinaryResultType(Op, LT, LS, RT, RS);
  Token->SetDataType(Result);

  int32_t Sub = 0;
  if (Op == toADD && (LT == kTypeChar || LT == kTypeByte)) {
    Sub = RT == kTypeLob ? RS : (LS & RS);
  } else if (Op == toADD && LT == kTypeLob) {
    Sub = LS;
  } else if ((Op == toADD || Op == toMUL) && IsInteger(LT) && IsInterval(RT)) {
    Sub = RS;
  } else if ((Op == toADD || Op == toSUB || Op == toMUL || Op == toDIV || Op == toMOD) && IsInterval(LT)) {
    Sub = IsInterval(RT) ? (LS | RS) : LS;
  } else if (Op == toSUB && LT == kTypeDate && RT == kTypeDate) {
    Sub = kIntervalDay;
  } else if (Op == toSUB && LT == kTypeTime && RT == kTypeTime) {
    Sub = kIntervalHourToMSecond;
  } else if (Op == toSUB && LT == kTypeTimeStamp && (RT == kTypeDate || RT == kTypeTimeStamp)) {
    Sub = kIntervalDayToMSecond;
  }
  Token->SetSubType(Sub);

  Token->Collation = (Op == toADD && (LT == kTypeChar || IsClobNode(Left))) ? Left->Collation : 0;
  if (Op == toADD && (LT == kTypeChar || LT == kTypeLob) && (RT == kTypeChar || RT == kTypeLob)) {
    SetResultLength(Token, int64_t{Left->Length()} + Right->Length(), Token);
  } else if (Result == kTypeChar) {
    Token->SetLength(std::max(Left->Length(), Right->Length()));
  }
  if (Result == kTypeDecimal) Token->SetScale(std::max(Left->Scale(), Right->Scale()));
}

// ---------------------------------------------------------------------------
// Unary and extended operators, constants

void TVODExprValidater::ValidateUnary(TVODExprToken* Token) {
  TVODExprToken* Operand = Token->LeftToken();
  if (Operand == nullptr) return;
  ValidateExpr(Operand);
  CheckNoRowValue(Operand);
  CheckNoArrayRef(Operand);
  if (Token->TokenOperator == toNOT) {
    if (IsDynParam(Operand)) TypeDynParam(Operand, kTypeBoolean, 0, 0);
    CheckType(Operand, kBoolean);
    Token->SetDataType(kTypeBoolean);
    Token->SetSubType(0);
  } else if (Token->TokenOperator == toNEGATE) {
    if (IsDynParam(Operand)) RaiseInvalidExpr(Operand, u"dynamic parameter type cannot be inferred");
    CheckType(Operand, kNumericOrInterval);
    Token->SetDataType(Operand->DataType());
    Token->SetSubType(Operand->SubType());
  }
  Token->SetLength(Operand->Length());
  Token->SetScale(Operand->Scale());
}

void TVODExprValidater::ValidateExtBinary(TVODExprToken* Token) {
  const TVODTokenOperator Op = Token->TokenOperator;
  TVODExprToken* A0 = Token->Argument(0);
  TVODExprToken* A1 = Token->Argument(1);
  switch (Op) {
    case toISNULL:
    case toISNOTNULL:
      ValidateExpr(A0);
      CheckNoArrayRef(A0);
      return;
    case toBETWEEN:
    case toNOTBETWEEN:
    case toIN:
    case toNOTIN: {
      for (int32_t I = 0; I < Token->NumArguments(); ++I) {
        ValidateExpr(Token->Argument(I));
        CheckNoArrayRef(Token->Argument(I));
      }
      TVODExprToken* Giver = nullptr;
      for (int32_t I = 0; I < Token->NumArguments() && Giver == nullptr; ++I) {
        if (Token->Argument(I) != nullptr && !IsDynParam(Token->Argument(I))) Giver = Token->Argument(I);
      }
      for (int32_t I = 0; I < Token->NumArguments(); ++I) {
        TVODExprToken* A = Token->Argument(I);
        if (!IsDynParam(A)) continue;
        if (Giver == nullptr) RaiseInvalidExpr(A0, u"dynamic parameter type cannot be inferred");
        TypeDynParam(A, *Giver);
      }
      for (int32_t I = 1; I < Token->NumArguments(); ++I) {
        TVODExprToken* A = Token->Argument(I);
        if (A == nullptr) continue;
        NullOperandTyping Nulls(!FStandardNullBehavior, A0, A);
        CheckBinaryOperands(Token, toEQ, A0, A);
      }
      return;
    }
    case toLIKE:
    case toNOTLIKE: {
      TVODExprToken* Escape = Token->Argument(2);
      for (TVODExprToken* A : {A0, A1}) {
        ValidateExpr(A);
        CheckNoRowValue(A);
        CheckNoArrayRef(A);
      }
      if (Escape != nullptr) {
        ValidateExpr(Escape);
        CheckNoArrayRef(Escape);
      }
      if (IsDynParam(A0) && IsDynParam(A1)) RaiseInvalidExpr(A0, u"dynamic parameter type cannot be inferred");
      if (IsDynParam(A1)) TypeDynParam(A1, *A0);
      if (IsDynParam(A0)) TypeDynParam(A0, kTypeChar, 0, 0);
      CheckType(A0, kCharacterOrClob);
      CheckType(A1, kCharacterOrClob);
      if (Escape != nullptr) {
        CheckTokenType(Escape, {ttCONST});
        CheckType(Escape, kCharacterOrClob);
        if (Escape->TokenConstant.size() > 1) RaiseInvalidExpr(Escape, u"only a single character allowed");
      }
      return;
    }
    case toCONTAINS:
    case toCONTAINSANY:
    case toNOTCONTAINS:
    case toNOTCONTAINSANY: {
      for (TVODExprToken* A : {A0, A1}) {
        ValidateExpr(A);
        CheckNoRowValue(A);
        CheckNoArrayRef(A);
      }
      if (IsDynParam(A1)) TypeDynParam(A1, kTypeChar, 0, 0);
      CheckTokenType(A0, {ttCOLUMNREF});
      CheckType(A0, kCharacterOrClob);
      CheckType(A1, kCharacterOrClob);
      if (!IsTextIndexedColumn(A0)) {
        RaiseInvalidExpr(A0,
                         u"CONTAINS or DOES NOT CONTAIN can only be used with a text-indexed column with a matching "
                         u"collation");
      }
      return;
    }
    default: return;
  }
}

void TVODExprValidater::ValidateConstant(TVODExprToken* Token) {
  const std::u16string& Text = Token->TokenConstant;
  bool Ok = true;
  TVODTypeSets Sets;
  switch (Token->DataType()) {
    case kTypeDate: Ok = IsDateText(Text); Sets = kDate; break;
    case kTypeTime: Ok = IsTimeText(Text); Sets = kTime; break;
    case kTypeTimeStamp: Ok = IsTimeStampText(Text); Sets = kTimeStamp; break;
    case kTypeYearMonthInterval: Ok = IsYearMonthIntervalText(Text, Token->SubType()); Sets = kYearMonth; break;
    case kTypeDayTimeInterval: Ok = IsDayTimeIntervalText(Text, Token->SubType()); Sets = kDayTime; break;
    default: return;
  }
  if (!Ok) Raise(Token, u"Expected " + DescribeTypeSets(Sets) + u" but instead found " + TokenText(Token));
}

// ---------------------------------------------------------------------------
// Assignment, CAST, result unification

void TVODExprValidater::CheckAssignment(TVODExprToken* Source, TVODExprToken* Target) {
  if (Source == nullptr || Target == nullptr) return;
  const bool SRow = IsRowValueNode(Source);
  const bool TRow = IsRowValueNode(Target);
  if (TRow && !SRow) RaiseExpected(Source, u"row value");
  if (SRow && !TRow) RaiseExpected(Source, u"expression");
  if (SRow && TRow) {
    std::vector<TVODExprToken*> SM = RowMembers(Source);
    std::vector<TVODExprToken*> TM = RowMembers(Target);
    if (SM.size() != TM.size()) RaiseInvalidExpr(Source, u"invalid number of row value members specified");
    for (size_t I = 0; I < SM.size(); ++I) CheckAssignment(SM[I], TM[I]);
    return;
  }
  if (IsDynParam(Source)) TypeDynParam(Source, *Target);
  CheckType(Source, AssignmentSets(Target->DataType(), Target->SubType(), *Source));
}

void TVODExprValidater::CheckCast(TVODExprToken* Source, TVODExprToken* Cast) {
  if (Source->NullConstant() || IsDynParam(Source)) return;
  CheckType(Source, kAnyTyped);
  const TVODTypeSets Text = kCharacterNoGUID | TVODTypeSets{{kTypeByte}, {kSubTypeVariable, kSubTypeFixed}};
  TVODTypeSets Sets;
  const int32_t T = Cast->DataType();
  const int32_t S = Cast->SubType();
  switch (T) {
    case kTypeChar:
    case kTypeByte:
    case kTypeLob: return;
    case kTypeBoolean:
    case kTypeFloat:
    case kTypeDecimal: Sets = Text | kBoolean | kNumeric; break;
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt: Sets = Text | kBoolean | kNumeric | kSingleInterval; break;
    case kTypeDate: Sets = Text | kDate | kTimeStamp; break;
    case kTypeTime: Sets = Text | kTime | kTimeStamp; break;
    case kTypeTimeStamp: Sets = Text | kDate | kTime | kTimeStamp; break;
    case kTypeYearMonthInterval:
      Sets = S == kIntervalYearToMonth ? Text | kYearMonth : Text | kInteger | kYearMonth;
      break;
    case kTypeDayTimeInterval:
      Sets = kDayTimeSingle.Admits(T, S) ? Text | kInteger | kDayTime : Text | kDayTime;
      break;
    default: return;
  }
  CheckType(Source, Sets);
}

void TVODExprValidater::UnifyResultTypes(TVODExprToken* Token, int32_t First) {
  TVODExprToken* Giver = nullptr;
  for (int32_t I = First; I < Token->NumArguments() && Giver == nullptr; ++I) {
    TVODExprToken* A = Token->Argument(I);
    if (A != nullptr && !A->NullConstant() && !IsDynParam(A)) Giver = A;
  }
  if (Giver == nullptr) {
    for (int32_t I = First; I < Token->NumArguments(); ++I) {
      if (IsDynParam(Token->Argument(I))) {
        RaiseInvalidExpr(Token->Argument(I), u"dynamic parameter type cannot be inferred");
      }
    }
    RaiseInvalidExpr(Token->Argument(First) != nullptr ? Token->Argument(First) : Token,
                     u"at least one of the result expressions must be non-NULL");
  }
  for (int32_t I = First; I < Token->NumArguments(); ++I) {
    if (IsDynParam(Token->Argument(I))) TypeDynParam(Token->Argument(I), *Giver);
  }
  for (int32_t I = First; I < Token->NumArguments(); ++I) {
    if (Token->Argument(I) != nullptr) CheckAssignment(Token->Argument(I), Giver);
  }
  Token->AssignType(*Giver);
  for (int32_t I = First; I < Token->NumArguments(); ++I) {
    if (Token->Argument(I) != nullptr) WidenResultType(Token, Token->Argument(I));
  }
}

void TVODExprValidater::WidenResultType(TVODExprToken* Node, const TVODExprToken* Argument) {
  const int32_t NT = Node->DataType();
  const int32_t AT = Argument->DataType();
  auto Take = [&] {
    Node->SetDataType(AT);
    Node->SetSubType(Argument->SubType());
  };
  if ((NT == kTypeChar && AT == kTypeChar) || (NT == kTypeByte && AT == kTypeByte)) {
    const int32_t Length = std::max(Node->Length(), Argument->Length());
    if (Node->SubType() != kSubTypeVariable && Argument->SubType() == kSubTypeVariable) Take();
    Node->SetLength(Length);
  } else if (NT == kTypeChar && IsClobNode(Argument)) {
    Node->AssignType(*Argument);
  } else if (NT == kTypeByte && AT == kTypeLob) {
    Node->AssignType(*Argument);
  } else if ((NT == kTypeSmallInt && (AT == kTypeInteger || AT == kTypeBigInt || AT == kTypeFloat || AT == kTypeDecimal)) ||
             (NT == kTypeInteger && (AT == kTypeBigInt || AT == kTypeFloat || AT == kTypeDecimal)) ||
             (NT == kTypeBigInt && (AT == kTypeFloat || AT == kTypeDecimal)) ||
             (NT == kTypeDecimal && AT == kTypeFloat)) {
    Node->AssignType(*Argument);
  } else if (NT == kTypeDecimal) {
    Node->SetScale(std::max(Node->Scale(), Argument->Scale()));
  }
}

void TVODExprValidater::TransformBoolean(TVODExprToken* Token) {
  if (!FTransformBooleans) return;
  const int32_t T = Token->DataType();
  if (T != kTypeBoolean && !IsInteger(T)) return;
  TVODExprToken* Parent = Token->UpperToken();
  if (Parent != nullptr) {
    if (Parent->TokenType == ttROWVALUE) return;
    const TVODTokenOperator P = Parent->TokenOperator;
    if (P != toNONE && P != toAND && P != toNOT && P != toOR) return;
  }
  auto Copy = std::make_unique<TVODExprToken>();
  Copy->Assign(*Token);
  Copy->SourceToken = Token->SourceToken;
  Copy->TargetToken = Token->TargetToken;
  Copy->SetUpperToken(nullptr);
  Copy->SetLeftToken(Token->ReleaseLeftToken());
  Copy->SetRightToken(Token->ReleaseRightToken());
  Copy->SetNumArguments(Token->NumArguments());
  for (int32_t I = 0; I < Token->NumArguments(); ++I) Copy->SetArgument(I, Token->ReleaseArgument(I));
  Token->SetNumArguments(0);

  auto True = std::make_unique<TVODExprToken>(ttCONST, toNONE);
  True->SetDataType(kTypeBoolean);
  True->TokenConstant = u"TRUE";
  True->AssignPos(*Token);

  TVODExprToken BooleanType;
  BooleanType.SetDataType(kTypeBoolean);
  Token->TokenType = ttBINARY;
  Token->TokenOperator = toEQ;
  Token->TokenConstant.clear();
  Token->Name.clear();
  Token->SourceName.clear();
  Token->DatabaseName.clear();
  Token->SourceToken = nullptr;
  Token->TargetToken = nullptr;
  Token->AssignType(BooleanType);
  Token->SetLeftToken(std::move(Copy));
  Token->SetRightToken(std::move(True));
}

// ---------------------------------------------------------------------------
// Written data types and dynamic parameters

void TVODExprValidater::SetResultLength(TVODExprToken* Token, int64_t Length, TVODExprToken* At) {
  if (Length > kMaxValueLength) RaiseInvalidExpr(At, u"an invalid length was specified");
  Token->SetLength(static_cast<int32_t>(Length));
}

void TVODExprValidater::ValidateDataType(TVODExprToken* Token) {
  const int32_t T = Token->DataType();
  if (T <= kTypeNone || T > kTypeLast) RaiseInvalidExpr(Token, u"an invalid or unknown data type was specified");
  auto ReadLength = [&] {
    TVODExprToken* L = Token->Argument(0);
    if (L == nullptr) return;
    CheckType(L, kInteger);
    int64_t Value = 0;
    if (L->TokenType != ttCONST || !TryTextToInt64(L->TokenConstant, Value) || Value <= 0) {
      RaiseInvalidExpr(L, u"an invalid length was specified");
    }
    SetResultLength(Token, Value, L);
    if (Token->Length() == 0) RaiseInvalidExpr(L, u"an invalid length was specified");
  };
  auto ReadCollation = [&] {
    TVODExprToken* C = Token->Argument(1);
    if (C == nullptr) return;
    BindReference(C, ttCOLLATIONREF);
    Token->Collation = C->Collation;
  };
  switch (T) {
    case kTypeChar:
      if (Token->SubType() == kSubTypeGUID) {
        Token->SetLength(kGUIDCharLength);
      } else {
        ReadLength();
      }
      ReadCollation();
      break;
    case kTypeByte:
      if (Token->SubType() == kSubTypeGUID) {
        Token->SetLength(kGUIDByteLength);
      } else {
        ReadLength();
      }
      break;
    case kTypeLob:
      if (Token->SubType() == kSubTypeCLOB) ReadCollation();
      break;
    case kTypeDecimal: {
      TVODExprToken* S = Token->Argument(1);
      if (S == nullptr) break;
      CheckType(S, kInteger);
      int64_t Value = -1;
      // A scale the engine cannot hold is refused rather than quietly lost:
      // a price column declared with six places must not store none.
      if (S->TokenType != ttCONST || !TryTextToInt64(S->TokenConstant, Value) || Value < 0 || Value > 4) {
        RaiseInvalidExpr(S, u"an invalid or unknown data type was specified");
      }
      Token->SetScale(static_cast<int32_t>(Value));
      break;
    }
    default: break;
  }
}

void TVODExprValidater::ResolveDynParam(TVODExprToken* Token) {
  TVODExprToken* Root = Token->GetRootQueryToken();
  TVODExprToken* List = Root != nullptr ? Root->Argument(query_slot::Params) : nullptr;
  if (List == nullptr) RaiseInvalidExpr(Token, u"the referenced dynamic parameter does not exist");
  auto Param = std::make_unique<TVODExprToken>(ttDYNPARAM, FParamOperator);
  Param->Name = u"Parameter" + IntToText(FParamNum);
  if (List->Position < 0) List->Position = 0;
  if (List->Position > List->NumArguments()) List->Position = List->NumArguments();
  Param->Position = List->Position;
  Param->AssignPos(*Token);
  Token->SourceToken = Param.get();
  List->InsertArgument(List->Position, std::move(Param));
  ++List->Position;
  ++FParamNum;
}

// ---------------------------------------------------------------------------
// Unlock: ends the database reads that validation began

void TVODExprValidater::Unlock() {
  if (FExpr == nullptr || FExpr->Tokens() == nullptr) return;
  RestoreExpr Restore(FExpr, FLastExpr);
  TVODExprToken* Root = FExpr->Tokens();
  if (Root->TokenType == ttDYNSTATEMENT) {
    const TVODTokenOperator Op = Root->TokenOperator;
    if (Op == toCREATE || Op == toALTER) {
      // Routines and queries stand in the same slot whatever the kind.
      static_assert(job_slot::Job == routine_def_slot::Routine && trigger_slot::Trigger == routine_def_slot::Routine);
      static_assert(table_def_slot::AsQuery == view_slot::Query);
      TVODExprToken* S0 = Root->Argument(routine_def_slot::Routine);
      if (S0 != nullptr && (S0->TokenType == ttFUNCTION || S0->TokenType == ttJOB || S0->TokenType == ttPROCEDURE ||
                            S0->TokenType == ttTRIGGER)) {
        UnlockRoutine(S0);
      }
      UnlockTree(Root->Argument(view_slot::Query));
    } else if (Op == toINSERT || Op == toUPDATE || Op == toDELETE) {
      UnlockTree(Root->Argument(0));
    }
    return;
  }
  if (Root->TokenType == ttFUNCTION || Root->TokenType == ttJOB || Root->TokenType == ttPROCEDURE ||
      Root->TokenType == ttSCRIPT || Root->TokenType == ttTRIGGER) {
    UnlockRoutine(Root);
    return;
  }
  UnlockTree(Root);
}

void TVODExprValidater::UnlockRoutine(TVODExprToken* Routine) {
  if (Routine->Argument(routine_slot::External) != nullptr) return;
  UnlockBlock(Routine->Argument(routine_slot::Body));
}

void TVODExprValidater::UnlockBlock(TVODExprToken* Block) {
  if (Block == nullptr) return;
  auto Walk = [&](auto& Self, TVODExprToken* T) -> void {
    if (T == nullptr) return;
    if (T->TokenType == ttBLOCK) {
      UnlockBlock(T);
      return;
    }
    if (T->TokenType == ttCONTROL && T->TokenOperator == toUSEDB) {
      FExpr->EndReadDatabase(T->Argument(0));
      return;
    }
    if (T->TokenType == ttCONTROL && T->TokenOperator == toCALL) {
      TVODExprToken* Proc = T->Argument(0);
      if (Proc != nullptr) {
        for (int32_t I = 0; I < Proc->NumArguments(); ++I) UnlockTree(Proc->Argument(I));
        FExpr->EndReadQualifiedDatabase(Proc);
      }
      return;
    }
    for (int32_t I = 0; I < T->NumArguments(); ++I) {
      TVODExprToken* A = T->Argument(I);
      if (A == nullptr) continue;
      if (A->TokenType == ttBLOCK || A->TokenType == ttCONTROL || A->TokenType == ttCLAUSE) {
        Self(Self, A);
      } else {
        UnlockTree(A);
      }
    }
  };
  for (int32_t S = 1; S <= 3; ++S) Walk(Walk, Block->Argument(S));
}

void TVODExprValidater::UnlockTree(TVODExprToken* Token) {
  if (Token == nullptr) return;
  switch (Token->TokenType) {
    case ttBINARY:
      UnlockTree(Token->LeftToken());
      UnlockTree(Token->RightToken());
      return;
    case ttUNARY: UnlockTree(Token->LeftToken()); return;
    case ttEXTBINARY:
    case ttROWVALUE:
    case ttCLAUSE:
      for (int32_t I = 0; I < Token->NumArguments(); ++I) UnlockTree(Token->Argument(I));
      return;
    case ttFUNCREF:
      for (int32_t I = 0; I < Token->NumArguments(); ++I) UnlockTree(Token->Argument(I));
      if (Token->TokenOperator == toUDF && Token->Position != 0) FExpr->EndReadQualifiedDatabase(Token);
      return;
    case ttQUERY: {
      if (TVODExprToken* List = Token->Argument(query_slot::SelectList)) {
        for (int32_t I = 0; I < List->NumArguments(); ++I) {
          if (List->Argument(I) != nullptr) UnlockTree(List->Argument(I)->Argument(0));
        }
      }
      if (TVODExprToken* From = Token->Argument(query_slot::From)) {
        for (int32_t I = 0; I < From->NumArguments(); ++I) {
          TVODExprToken* Table = From->Argument(I);
          if (Table == nullptr) continue;
          UnlockTree(Table->Argument(table_slot::Conditions));
          if (TVODExprToken* Joins = Table->Argument(table_slot::Joins)) {
            for (int32_t J = 0; J < Joins->NumArguments(); ++J) UnlockTree(Joins->Argument(J));
          }
          if (Table->TokenOperator == toDERIVED) UnlockTree(Table->Argument(table_slot::Query));
          FExpr->EndReadQualifiedDatabase(Table);
        }
      }
      UnlockTree(Token->Argument(query_slot::Where));
      UnlockTree(Token->Argument(query_slot::NextQuery));
      return;
    }
    case ttJOIN:
      for (int32_t I = 0; I < Token->NumArguments(); ++I) UnlockTree(Token->Argument(I));
      return;
    default: return;
  }
}
