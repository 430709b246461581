#pragma once

// Helpers shared by the evaluator's handler files; not part of the
// library's interface.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/char_sets.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/vod_value.h"
#include "engine/sql/sql_token.h"

namespace vod_eval {

// The operand classes the handlers dispatch on.
enum class Kind { None, Int, Big, Float, Dec, Char, Bytes, Bool, Date, Time, TimeStamp, YearMonth, DayTime };

inline Kind KindOf(int32_t DataType, int32_t SubType) {
  switch (DataType) {
    case kTypeChar: return Kind::Char;
    case kTypeByte: return Kind::Bytes;
    case kTypeLob: return SubType == kSubTypeCLOB ? Kind::Char : Kind::Bytes;
    case kTypeBoolean: return Kind::Bool;
    case kTypeSmallInt:
    case kTypeInteger: return Kind::Int;
    case kTypeBigInt: return Kind::Big;
    case kTypeFloat: return Kind::Float;
    case kTypeDecimal: return Kind::Dec;
    case kTypeDate: return Kind::Date;
    case kTypeTime: return Kind::Time;
    case kTypeTimeStamp: return Kind::TimeStamp;
    case kTypeYearMonthInterval: return Kind::YearMonth;
    case kTypeDayTimeInterval: return Kind::DayTime;
    default: return Kind::None;
  }
}

inline Kind KindOf(TVODValue* V) { return KindOf(V->DataType(), V->SubType()); }
inline bool IsIntegerKind(Kind K) { return K == Kind::Int || K == Kind::Big; }
inline bool IsNumericKind(Kind K) { return IsIntegerKind(K) || K == Kind::Float || K == Kind::Dec; }
inline bool IsIntervalKind(Kind K) { return K == Kind::YearMonth || K == Kind::DayTime; }

std::u16string Int128ToText(__int128 Value);

// Stores an exact integer result of an operation of Width bits (32 or 64),
// raising the range error of the result value when it does not fit.
void StoreInteger(TVODValue* Result, __int128 Value, int32_t Width);
// Stores a count of ten-thousandths, raising the range error beyond 64 bits.
void StoreDecimal(TVODValue* Result, __int128 TenThousandths);
// Numerator / Denominator rounded to the nearest whole number, ties to even.
// REQUIRES: Denominator != 0.
__int128 DivideRoundHalfEven(__int128 Numerator, __int128 Denominator);

// The one character of an escape, decimal-character or quote text; an
// empty text raises the value error (1011) instead of reading past its end.
char16_t SingleCharacter(const std::u16string& Text, std::u16string_view What);

// The text of a value. Text kept as UTF-16 is read where it is stored, with
// no copy: a filter reads a column's text once per row and must not pay an
// allocation for it. Anything else is converted into Scratch, which the
// view then refers to (so Scratch must outlive it).
inline std::u16string_view TextView(TVODValue* V, std::u16string& Scratch) {
  const int32_t T = V->DataType();
  if (V->CharacterSet() != csAnsi && (T == kTypeChar || (T == kTypeLob && V->SubType() == kSubTypeCLOB))) {
    int32_t Count = 0;
    const char16_t* Units = V->DataHolder()->GetRawUnicodeBuffer(Count);
    if (Units != nullptr) return std::u16string_view(Units, static_cast<size_t>(Count > 0 ? Count : 0));
  }
  Scratch = V->AsString();
  return Scratch;
}

}  // namespace vod_eval
