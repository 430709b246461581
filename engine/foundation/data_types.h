#pragma once

// The six numbers that describe every typed thing in the engine (data type,
// sub-type, declared length, byte size, scale, collation) and the rules that
// keep them consistent when one of them changes. Columns, routine
// parameters, expression tokens and contained values all call these rules
// from their property setters, so the rules are plain functions on the
// holder's own variables. They never fail: a number the type does not allow
// is dropped to 0 or left alone; callers that must reject bad declarations
// (the SQL parser) do so before calling.

#include <cstdint>
#include <string>

// Data type codes. The same numbers are stored in the catalog and in
// parameter streams, so they never change.
inline constexpr int32_t kTypeNone = 0;
inline constexpr int32_t kTypeChar = 1;
inline constexpr int32_t kTypeByte = 2;
inline constexpr int32_t kTypeLob = 3;  // BLOB (sub-type 0) or CLOB (150)
inline constexpr int32_t kTypeBoolean = 4;
inline constexpr int32_t kTypeSmallInt = 5;
inline constexpr int32_t kTypeInteger = 6;
inline constexpr int32_t kTypeBigInt = 7;
inline constexpr int32_t kTypeFloat = 8;
inline constexpr int32_t kTypeDecimal = 9;
inline constexpr int32_t kTypeDate = 10;
inline constexpr int32_t kTypeTime = 11;
inline constexpr int32_t kTypeTimeStamp = 12;
inline constexpr int32_t kTypeYearMonthInterval = 13;
inline constexpr int32_t kTypeDayTimeInterval = 14;
inline constexpr int32_t kTypeLast = kTypeDayTimeInterval;
// The longest text or byte string a column or parameter can declare.
inline constexpr int32_t kMaxDeclaredLength = 1024;
// The longest text (in characters) or byte string any value can hold,
// computed ones included: its UTF-16 bytes with their count and a holder's
// own room stay inside the engine's 32-bit sizes. A declared or computed
// length past it is refused before anything that long is made.
inline constexpr int32_t kMaxValueLength = (INT32_MAX - 8) / 2;
// What the text and byte strings expressions build may take unless the
// engine's settings say otherwise, in characters (bytes for byte strings):
// one value, and all the built values an evaluator's trees hold at once
// (each built value is held by its token until the token builds again or
// lets its value go). Both far below what a value can hold: a short
// statement must not make the engine allocate gigabytes.
inline constexpr int64_t kDefaultMaximumValueLength = 16777216;
inline constexpr int64_t kDefaultMaximumHeldValuesLength = 67108864;

// Sub-types of character, byte and large-object types. A type without
// sub-types of its own carries kSubTypeNone.
inline constexpr int32_t kSubTypeNone = 0;
inline constexpr int32_t kSubTypeVariable = 0;
inline constexpr int32_t kSubTypeFixed = 130;
inline constexpr int32_t kSubTypeGUID = 140;
inline constexpr int32_t kSubTypeBLOB = 0;
inline constexpr int32_t kSubTypeCLOB = 150;

inline constexpr int32_t kGUIDCharLength = 38;  // {8-4-4-4-12} with braces
inline constexpr int32_t kGUIDByteLength = 16;

// Character sets a column, parameter or value stores its text in (the
// same numbers as TVODCharacterSet).
inline constexpr int32_t kCharacterSetAnsi = 0;
inline constexpr int32_t kCharacterSetUnicode = 1;

// Bytes in front of the first column of every row buffer: the storage
// layer's row header.
inline constexpr int32_t kRowHeaderSize = 17;

constexpr bool IsAnsi(int32_t CharacterSet) { return CharacterSet == kCharacterSetAnsi; }
constexpr bool IsLob(int32_t DataType) { return DataType == kTypeLob; }
constexpr bool IsClob(int32_t DataType, int32_t SubType) { return DataType == kTypeLob && SubType == kSubTypeCLOB; }
constexpr bool IsBlob(int32_t DataType, int32_t SubType) { return DataType == kTypeLob && SubType != kSubTypeCLOB; }
// Character data: CHAR/VARCHAR and CLOB.
constexpr bool IsText(int32_t DataType, int32_t SubType) { return DataType == kTypeChar || IsClob(DataType, SubType); }
// Byte data: BYTE/VARBYTE and BLOB.
constexpr bool IsBytes(int32_t DataType, int32_t SubType) { return DataType == kTypeByte || IsBlob(DataType, SubType); }
// Fixed or variable character or byte strings (not large objects).
constexpr bool IsString(int32_t DataType) { return DataType == kTypeChar || DataType == kTypeByte; }
constexpr bool IsInteger(int32_t DataType) {
  return DataType == kTypeSmallInt || DataType == kTypeInteger || DataType == kTypeBigInt;
}
constexpr bool IsNumeric(int32_t DataType) { return DataType >= kTypeSmallInt && DataType <= kTypeDecimal; }
// Dates, times and time stamps (not intervals).
constexpr bool IsTemporal(int32_t DataType) { return DataType >= kTypeDate && DataType <= kTypeTimeStamp; }
constexpr bool IsInterval(int32_t DataType) {
  return DataType == kTypeYearMonthInterval || DataType == kTypeDayTimeInterval;
}

// Year-month interval types (sub-types of data type 13): bit 4 year, bit 2
// month.
inline constexpr int32_t kIntervalMonth = 2;
inline constexpr int32_t kIntervalYear = 4;
inline constexpr int32_t kIntervalYearToMonth = 6;

// Day-time interval types (sub-types of data type 14): one bit per part; a
// type holds every part from its leading part down to its trailing part.
inline constexpr int32_t kIntervalDay = 128;
inline constexpr int32_t kIntervalHour = 64;
inline constexpr int32_t kIntervalMinute = 32;
inline constexpr int32_t kIntervalSecond = 16;
inline constexpr int32_t kIntervalMSecond = 8;
inline constexpr int32_t kIntervalDayToHour = 192;
inline constexpr int32_t kIntervalDayToMinute = 224;
inline constexpr int32_t kIntervalDayToSecond = 240;
inline constexpr int32_t kIntervalDayToMSecond = 248;
inline constexpr int32_t kIntervalHourToMinute = 96;
inline constexpr int32_t kIntervalHourToSecond = 112;
inline constexpr int32_t kIntervalHourToMSecond = 120;
inline constexpr int32_t kIntervalMinuteToSecond = 48;
inline constexpr int32_t kIntervalMinuteToMSecond = 56;
inline constexpr int32_t kIntervalSecondToMSecond = 24;

// The interval types as the dataset components publish them.
enum TVODYearMonthIntervalType : int32_t { ymUnknown, ymYear, ymMonth, ymYearMonth };
enum TVODDayTimeIntervalType : int32_t {
  dtUnknown,
  dtDay,
  dtHour,
  dtMinute,
  dtSecond,
  dtMSecond,
  dtDayHour,
  dtDayMinute,
  dtDaySecond,
  dtDayMSecond,
  dtHourMinute,
  dtHourSecond,
  dtHourMSecond,
  dtMinuteSecond,
  dtMinuteMSecond,
  dtSecondMSecond
};
// The engine's interval sub-type of a published type, and back (0 and
// ymUnknown / dtUnknown for anything else).
int32_t YearMonthIntervalTypeCode(TVODYearMonthIntervalType Type);
int32_t DayTimeIntervalTypeCode(TVODDayTimeIntervalType Type);
TVODYearMonthIntervalType YearMonthIntervalTypeOf(int32_t SubType);
TVODDayTimeIntervalType DayTimeIntervalTypeOf(int32_t SubType);

bool IsValidYearMonthIntervalType(int32_t SubType);
bool IsValidDayTimeIntervalType(int32_t SubType);

void ApplyDataType(int32_t CharacterSet, int32_t NewDataType, int32_t& DataType,
                   int32_t& SubType, int32_t& Length, int32_t& Size, int32_t& Scale,
                   int32_t& Collation);
void ApplySubType(int32_t CharacterSet, int32_t DataType, int32_t NewSubType, int32_t& SubType,
                  int32_t& Length, int32_t& Size, int32_t& Scale, int32_t& Collation);
// WordSized: the holder keeps a 16-bit count in front of variable data
// (columns in row buffers); others keep a 32-bit one.
void ApplyLength(int32_t CharacterSet, int32_t DataType, int32_t SubType, int32_t NewLength,
                 int32_t& Length, int32_t& Size, bool WordSized);
void ApplyCollation(int32_t DataType, int32_t SubType, int32_t NewCollation,
                    int32_t& Collation);
void ApplyScale(int32_t DataType, int32_t SubType, int32_t NewScale, int32_t& Scale);

// Byte size of the data without any count prefix.
int32_t DataTypeSize(int32_t CharacterSet, int32_t DataType, int32_t Length);
// Mixed-case names used in messages ("VarChar", "Interval Day To Hour");
// "Unknown" for a code or sub-type the engine does not know.
std::u16string DataTypeName(int32_t DataType, int32_t SubType);
// The type as upper-case SQL text (VARCHAR(40), DECIMAL(19,2)); empty for
// data type 0 and an interval sub-type that is not valid.
std::u16string DataTypeToSQL(int32_t DataType, int32_t SubType, int32_t Length, int32_t Scale);
// The upper-case part name of an interval type (YEAR TO MONTH); empty for
// anything that is not an interval.
std::u16string IntervalTypeName(int32_t DataType, int32_t SubType);
