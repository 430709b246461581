/*
 * Holds the typing rules of SQL assignments and binary operators. For an operator, one function
 * gives the types its left operand may have, a second picks the right operand's types from the
 * left one, and a third derives the result type from both. The functions keep no state and raise
 * nothing: an empty set, false or kTypeNone tells the caller that no rule covers the combination.
 * The set functions and the result function list their combinations separately, so a new pairing
 * has to be entered in both.
 */
#include "engine/sql/validater_types.h"

#include "engine/foundation/data_types.h"

using namespace vtypes;

namespace {

// Types and subtypes are two separate lists, not pairs.
TVODTypeSets Sets(std::initializer_list<int32_t> Types, std::initializer_list<int32_t> Subs) { return {Types, Subs}; }

// Built from the type codes alone: sets of another file are not yet filled
// while this file's constants are initialised.
const TVODTypeSets kDateTimeStamp{{kTypeDate, kTypeTimeStamp}, {0}};
const TVODTypeSets kTemporal{{kTypeDate, kTypeTime, kTypeTimeStamp}, {0}};

// The right operand of a string-like left: the large-object kind when the
// right is a large object, else the plain kind.
TVODTypeSets StringRight(bool TextLeft, const TVODExprToken& Right) {
  // Text stays with text and bytes with bytes: a CHAR left gives kClob for a large-object right,
  // and kCharacter for any other right, even an INTEGER.
  if (TextLeft) return Right.DataType() == kTypeLob ? kClob : kCharacter;
  return Right.DataType() == kTypeLob ? kBlob : kBytes;
}

// Serves the ordering comparisons as well as equality. A single-field interval may be compared
// with an integer or with the same field; one spanning several fields takes only its exact
// subtype, since a bare integer would not say which field it counts.
TVODTypeSets IntervalEqualRight(int32_t T, int32_t S) {
  if (T == kTypeYearMonthInterval) {
    if (S == kIntervalYearToMonth) return Sets({kTypeYearMonthInterval}, {kIntervalYearToMonth});
    return kInteger | Sets({kTypeYearMonthInterval}, {S});
  }
  if (IsSingleField(T, S)) return kInteger | Sets({kTypeDayTimeInterval}, {S});
  return Sets({kTypeDayTimeInterval}, {S});
}

}  // namespace

// T and S describe the target. Most targets add kNull, so that NULL can be assigned; a target type
// without a rule gets the empty set.
TVODTypeSets AssignmentSets(int32_t T, int32_t S, const TVODExprToken& Source) {
  const int32_t ST = Source.DataType();
  switch (T) {
    case kTypeChar: return ST == kTypeLob ? kNull | kClob : kNull | kCharacter;
    case kTypeByte: return ST == kTypeLob ? kNull | kBlob : kNull | kBytes;
    // A large object takes its own kind or the matching plain type. For any other source only
    // kNull remains, which lets NULL in and nothing else.
    case kTypeLob:
      if (S == kSubTypeCLOB) {
        if (ST == kTypeLob) return kClob;
        if (ST == kTypeChar) return kCharacter;
        return kNull;
      }
      if (ST == kTypeLob) return kBlob;
      if (ST == kTypeByte) return kBytes;
      return kNull;
    case kTypeBoolean: return kNull | kBoolean | kInteger;
    // Whole-number targets also take a single-field interval, which is one count; FLOAT and
    // DECIMAL do not.
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt: return kNull | kNumeric | kSingleInterval;
    case kTypeFloat:
    case kTypeDecimal: return kNull | kNumeric;
    case kTypeDate: return kNull | kDate;
    case kTypeTime: return kNull | kTime;
    // A DATE widens to a TIMESTAMP, but the DATE target above does not take a TIMESTAMP.
    case kTypeTimeStamp: return kNull | kDate | kTimeStamp;
    case kTypeYearMonthInterval:
      // A one-field target takes a plain integer or an interval of that same field: a MONTH target
      // does not take a YEAR interval.
      if (S == kIntervalMonth || S == kIntervalYear) return kNull | kInteger | Sets({kTypeYearMonthInterval}, {S});
      if (S == kIntervalYearToMonth) return kNull | kYearMonth;
      return {};
    case kTypeDayTimeInterval:
      if (IsSingleField(T, S)) return kNull | kInteger | Sets({kTypeDayTimeInterval}, {S});
      // Targets in one case share one list of source subtypes, and no number occurs in two lists,
      // so a source fits only one of these groups. Within a list the numbers grow by successive
      // halves: 64, then 64 + 32 = 96, + 16 = 112, + 8 = 120.
      switch (S) {
        case kIntervalSecondToMSecond: return kNull | Sets({kTypeDayTimeInterval}, {16, 24});
        case kIntervalMinuteToSecond:
        case kIntervalMinuteToMSecond: return kNull | Sets({kTypeDayTimeInterval}, {32, 48, 56});
        case kIntervalHourToMinute:
        case kIntervalHourToSecond:
        case kIntervalHourToMSecond: return kNull | Sets({kTypeDayTimeInterval}, {64, 96, 112, 120});
        case kIntervalDayToHour:
        case kIntervalDayToMinute:
        case kIntervalDayToSecond:
        case kIntervalDayToMSecond: return kNull | Sets({kTypeDayTimeInterval}, {128, 192, 224, 240, 248});
        default: return {};
      }
    default: return {};
  }
}

TVODTypeSets BinaryLeftSets(TVODTokenOperator Op, const TVODExprToken& Node) {
  switch (Op) {
    // Addition also joins strings and large objects, which is why it takes them and subtraction
    // does not.
    case toADD: return kCharacter | kBytes | kBlob | kClob | kNumeric | kTemporal | kInterval;
    case toSUB: return kNumeric | kTemporal | kInterval;
    case toMUL:
    case toDIV: return kNumeric | kSingleInterval;
    case toMOD: return kInteger | kSingleInterval;
    case toAND:
    case toOR: return kBoolean;
    case toEQ:
    case toNE: return kAnyTyped;
    case toGE:
    case toGT:
    case toLE:
    case toLT: {
      // Works on a copy of the shared constant. Booleans can be tested for equality but have no
      // order on the left side.
      TVODTypeSets S = kAnyTyped;
      S.DataTypes.reset(kTypeBoolean);
      return S;
    }
    case toSUBINTERVAL:
      // A result in years, months or days needs operands with a date part, so TIME is left out.
      if (Node.DataType() == kTypeYearMonthInterval || HasDay(Node.SubType())) return kDateTimeStamp;
      return kTemporal;
    default: return kAnyTyped | kNull;
  }
}

// Out is written only when the result is true; on false it keeps what the caller had in it.
bool BinaryRightSets(TVODTokenOperator Op, const TVODExprToken& Node, const TVODExprToken& Left,
                     const TVODExprToken& Right, TVODTypeSets& Out) {
  const int32_t T = Left.DataType();
  const int32_t S = Left.SubType();
  const bool TextLeft = T == kTypeChar || (T == kTypeLob && S == kSubTypeCLOB);
  const bool BytesLeft = T == kTypeByte || (T == kTypeLob && S == kSubTypeBLOB);
  switch (Op) {
    case toADD:
      // The tests run from strings to intervals, and the first match decides. A TIME takes only
      // intervals without a day field. An interval may stand before a date or time, and takes an
      // integer only if it has a single field.
      if (TextLeft || BytesLeft) Out = StringRight(TextLeft, Right);
      else if (IsInteger(T)) Out = kNumeric | kSingleInterval;
      else if (T == kTypeFloat || T == kTypeDecimal) Out = kNumeric;
      else if (T == kTypeDate || T == kTypeTimeStamp) Out = kInterval;
      else if (T == kTypeTime) Out = kDayTimeNoDay;
      else if (T == kTypeYearMonthInterval) Out = S == kIntervalYearToMonth ? kTemporal | kYearMonth : kInteger | kTemporal | kYearMonth;
      else if (T == kTypeDayTimeInterval) Out = IsSingleField(T, S) ? kInteger | kTemporal | kDayTime : kTemporal | kDayTime;
      else return false;
      return true;
    case toSUB:
      // Narrower than addition: a number does not take an interval on its right, and an interval
      // does not take a date or time. A date or time takes a value of its own kind as well as an
      // interval.
      if (IsNumeric(T)) Out = kNumeric;
      else if (T == kTypeDate) Out = kDate | kInterval;
      else if (T == kTypeTime) Out = kTime | kDayTimeNoDay;
      else if (T == kTypeTimeStamp) Out = kDateTimeStamp | kInterval;
      else if (T == kTypeYearMonthInterval) Out = S == kIntervalYearToMonth ? kYearMonth : kInteger | kYearMonth;
      else if (T == kTypeDayTimeInterval) Out = IsSingleField(T, S) ? kInteger | kDayTime : kDayTime;
      else return false;
      return true;
    case toMUL:
    case toDIV:
    case toMOD:
      // An integer may multiply an interval but not be divided by one, and its remainder needs
      // another integer. A FLOAT or DECIMAL left has no rule for toMOD and ends in false.
      if (IsInteger(T)) Out = Op == toMUL ? kNumeric | kSingleInterval : (Op == toDIV ? kNumeric : kInteger);
      else if ((T == kTypeFloat || T == kTypeDecimal) && Op != toMOD) Out = kNumeric;
      else if (T == kTypeYearMonthInterval) Out = kInteger | kYearMonthSingle;
      else if (T == kTypeDayTimeInterval) Out = kInteger | kDayTimeSingle;
      else return false;
      return true;
    case toAND:
    case toOR: Out = kBoolean; return true;
    case toEQ:
    case toNE:
      // Text large objects are caught by the first test, so the later kTypeLob branch sees the
      // remaining ones and accepts plain bytes too.
      if (TextLeft) Out = StringRight(true, Right);
      else if (T == kTypeByte) Out = StringRight(false, Right);
      else if (T == kTypeLob) Out = kBytes | kBlob;
      else if (T == kTypeBoolean) Out = kBoolean | kInteger;
      else if (IsInteger(T)) Out = kBoolean | kNumeric | kSingleInterval;
      else if (T == kTypeFloat || T == kTypeDecimal) Out = kNumeric;
      else if (T == kTypeDate) Out = kDate;
      else if (T == kTypeTime) Out = kTime;
      else if (T == kTypeTimeStamp) Out = kDateTimeStamp;
      else if (IsInterval(T)) Out = IntervalEqualRight(T, S);
      else return false;
      return true;
    case toGE:
    case toGT:
    case toLE:
    case toLT:
      // Differs from equality for dates: DATE < TIMESTAMP is admitted here, while DATE = TIMESTAMP
      // is not. A Boolean left has no branch and gives false.
      if (TextLeft || BytesLeft) Out = StringRight(TextLeft, Right);
      else if (IsInteger(T)) Out = kBoolean | kNumeric | kSingleInterval;
      else if (T == kTypeFloat || T == kTypeDecimal) Out = kNumeric;
      else if (T == kTypeDate || T == kTypeTimeStamp) Out = kDateTimeStamp;
      else if (T == kTypeTime) Out = kTime;
      else if (IsInterval(T)) Out = IntervalEqualRight(T, S);
      else return false;
      return true;
    case toSUBINTERVAL: {
      // The same test as for the left operand: with a year, month or day result a TIMESTAMP does
      // not take a TIME on its right.
      const bool DayOrYear = Node.DataType() == kTypeYearMonthInterval || HasDay(Node.SubType());
      if (T == kTypeDate) Out = kDate;
      else if (T == kTypeTime) Out = kTime;
      else if (T == kTypeTimeStamp) Out = DayOrYear ? kDateTimeStamp : kTemporal;
      else return false;
      return true;
    }
    default: return false;
  }
}

// Only the type code is derived; subtype, length and scale are not reported. LT and LS describe
// the left operand, RT and RS the right. Blocks are tried in order and some operators pass through
// several, so a later block sees only what the earlier ones did not return.
int32_t BinaryResultType(TVODTokenOperator Op, int32_t LT, int32_t LS, int32_t RT, int32_t RS) {
  // BIGINT is kept out of the small group because it must not shrink: SMALLINT + SMALLINT gives
  // INTEGER, INTEGER + BIGINT gives BIGINT.
  const bool Small = LT == kTypeSmallInt || LT == kTypeInteger;
  const bool RSmall = RT == kTypeSmallInt || RT == kTypeInteger;
  switch (Op) {
    case toAND:
    case toOR:
    case toEQ:
    case toNE:
    case toGE:
    case toGT:
    case toLE:
    case toLT: return kTypeBoolean;
    default: break;
  }
  if (Op == toADD) {
    // A large object on either side makes the joined result a large object; otherwise the plain
    // type stays.
    if (LT == kTypeChar && (RT == kTypeChar || RT == kTypeLob)) return RT;
    if (LT == kTypeByte && (RT == kTypeByte || RT == kTypeLob)) return RT;
    if (LT == kTypeLob && (RT == kTypeChar || RT == kTypeByte || RT == kTypeLob)) return kTypeLob;
  }
  if (Op == toADD || Op == toMUL) {
    // The right type wins when it is wider or an interval: INTEGER + DECIMAL gives DECIMAL, and 3
    // times a DAY interval gives a day-time interval.
    if (Small) {
      if (RSmall) return kTypeInteger;
      if (RT == kTypeBigInt || RT == kTypeFloat || RT == kTypeDecimal || IsInterval(RT)) return RT;
    }
    if (LT == kTypeBigInt) {
      if (IsInteger(RT)) return kTypeBigInt;
      if (RT == kTypeFloat || RT == kTypeDecimal || IsInterval(RT)) return RT;
    }
  }
  if (Op == toADD || Op == toMUL || Op == toSUB || Op == toDIV) {
    // FLOAT outranks DECIMAL on either side, and DECIMAL outranks the integers.
    if (LT == kTypeFloat && IsNumeric(RT)) return kTypeFloat;
    if (LT == kTypeDecimal && (IsInteger(RT) || RT == kTypeDecimal)) return kTypeDecimal;
    if (LT == kTypeDecimal && RT == kTypeFloat) return kTypeFloat;
  }
  if (Op == toADD) {
    // Whole days, months or years keep a DATE a DATE; a finer interval brings in a time of day.
    // DATE plus DAY gives DATE, DATE plus DAY TO HOUR gives TIMESTAMP. This test must precede the
    // general one for day-time intervals.
    if (LT == kTypeDate && (RT == kTypeYearMonthInterval || (RT == kTypeDayTimeInterval && RS == kIntervalDay))) return kTypeDate;
    if (LT == kTypeDate && RT == kTypeDayTimeInterval) return kTypeTimeStamp;
    if (LT == kTypeTime && RT == kTypeDayTimeInterval && !HasDay(RS)) return kTypeTime;
    if (LT == kTypeTimeStamp && IsInterval(RT)) return kTypeTimeStamp;
    if (LT == kTypeYearMonthInterval) {
      if (IsInteger(RT) || RT == kTypeYearMonthInterval) return kTypeYearMonthInterval;
      if (RT == kTypeDate) return kTypeDate;
      if (RT == kTypeTime || RT == kTypeTimeStamp) return kTypeTimeStamp;
    }
    if (LT == kTypeDayTimeInterval) {
      if (IsInteger(RT) || RT == kTypeDayTimeInterval) return kTypeDayTimeInterval;
      if (RT == kTypeTimeStamp) return kTypeTimeStamp;
      // The mirrored case, so the interval's fields are read from LS rather than RS.
      if (RT == kTypeDate) return LS == kIntervalDay ? kTypeDate : kTypeTimeStamp;
      if (RT == kTypeTime && !HasDay(LS)) return kTypeTime;
    }
  }
  if (Op == toSUB) {
    if (Small) {
      if (RSmall) return kTypeInteger;
      if (RT == kTypeBigInt || RT == kTypeFloat || RT == kTypeDecimal) return RT;
    }
    if (LT == kTypeBigInt) {
      if (IsInteger(RT)) return kTypeBigInt;
      if (RT == kTypeFloat || RT == kTypeDecimal) return RT;
    }
    if (LT == kTypeDate) {
      // The difference of two dates is a day-time interval, also when no interval qualifier is
      // given.
      if (RT == kTypeDate) return kTypeDayTimeInterval;
      if (RT == kTypeYearMonthInterval || (RT == kTypeDayTimeInterval && RS == kIntervalDay)) return kTypeDate;
      if (RT == kTypeDayTimeInterval) return kTypeTimeStamp;
    }
    if (LT == kTypeTime) {
      if (RT == kTypeTime) return kTypeDayTimeInterval;
      if (RT == kTypeDayTimeInterval && !HasDay(RS)) return kTypeTime;
    }
    if (LT == kTypeTimeStamp) {
      if (RT == kTypeDate || RT == kTypeTimeStamp) return kTypeDayTimeInterval;
      if (IsInterval(RT)) return kTypeTimeStamp;
    }
    if (LT == kTypeYearMonthInterval && RT == kTypeYearMonthInterval) return kTypeYearMonthInterval;
    if (LT == kTypeDayTimeInterval && RT == kTypeDayTimeInterval) return kTypeDayTimeInterval;
  }
  if (Op == toSUB || Op == toMUL || Op == toDIV || Op == toMOD) {
    // Scaling or shifting an interval by an integer keeps the interval's type. Addition has dealt
    // with this pair above.
    if (IsInterval(LT) && IsInteger(RT)) return LT;
  }
  if (Op == toDIV && IsInteger(LT)) {
    // Dividing two integers leaves the integers: 7 / 2 is typed FLOAT. FLOAT and DECIMAL dividends
    // have already returned.
    if (IsInteger(RT) || RT == kTypeFloat) return kTypeFloat;
    if (RT == kTypeDecimal) return kTypeDecimal;
  }
  if (Op == toMOD) {
    // The remainder is BIGINT as soon as one side is BIGINT; FLOAT and DECIMAL fall through to
    // kTypeNone.
    if (Small) {
      if (RSmall) return kTypeInteger;
      if (RT == kTypeBigInt) return kTypeBigInt;
    }
    if (LT == kTypeBigInt && IsInteger(RT)) return kTypeBigInt;
  }
  return kTypeNone;
}
