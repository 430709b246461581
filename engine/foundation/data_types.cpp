#include "engine/foundation/data_types.h"

#include <algorithm>

#include "engine/foundation/char_sets.h"

namespace {

int32_t FixedTypeSize(int32_t DataType) {
  switch (DataType) {
    case kTypeBoolean: return 1;
    case kTypeSmallInt: return 2;
    case kTypeInteger: return 4;
    case kTypeBigInt: return 8;
    case kTypeFloat: return 8;
    case kTypeDecimal: return 8;
    case kTypeDate: return 4;
    case kTypeTime: return 4;
    case kTypeTimeStamp: return 8;
    case kTypeYearMonthInterval: return 4;
    case kTypeDayTimeInterval: return 8;
    default: return 0;
  }
}

bool IsTextOrByteSubType(int32_t SubType) {
  return SubType == kSubTypeFixed || SubType == kSubTypeGUID;
}

// Character and byte types carry a count in front of variable data.
int32_t LengthPrefix(int32_t SubType, bool WordSized) {
  if (SubType != kSubTypeVariable) return 0;
  return WordSized ? 2 : 4;
}

const char16_t* YearMonthPartName(int32_t SubType) {
  switch (SubType) {
    case kIntervalMonth: return u"Month";
    case kIntervalYear: return u"Year";
    case kIntervalYearToMonth: return u"Year To Month";
    default: return nullptr;
  }
}

const char16_t* DayTimePartName(int32_t SubType) {
  switch (SubType) {
    case kIntervalDay: return u"Day";
    case kIntervalHour: return u"Hour";
    case kIntervalMinute: return u"Minute";
    case kIntervalSecond: return u"Second";
    case kIntervalMSecond: return u"MSecond";
    case kIntervalDayToHour: return u"Day To Hour";
    case kIntervalDayToMinute: return u"Day To Minute";
    case kIntervalDayToSecond: return u"Day To Second";
    case kIntervalDayToMSecond: return u"Day To MSecond";
    case kIntervalHourToMinute: return u"Hour To Minute";
    case kIntervalHourToSecond: return u"Hour To Second";
    case kIntervalHourToMSecond: return u"Hour To MSecond";
    case kIntervalMinuteToSecond: return u"Minute To Second";
    case kIntervalMinuteToMSecond: return u"Minute To MSecond";
    case kIntervalSecondToMSecond: return u"Second To MSecond";
    default: return nullptr;
  }
}

const char16_t* IntervalPartName(int32_t DataType, int32_t SubType) {
  if (DataType == kTypeYearMonthInterval) return YearMonthPartName(SubType);
  if (DataType == kTypeDayTimeInterval) return DayTimePartName(SubType);
  return nullptr;
}

// Type names are ASCII, so upper-casing them needs no locale.
std::u16string AsciiUpper(std::u16string Text) {
  for (char16_t& C : Text)
    if (C >= u'a' && C <= u'z') C = static_cast<char16_t>(C - 32);
  return Text;
}

std::u16string NumberText(int32_t N) {
  std::u16string Out;
  std::string S = std::to_string(N);
  Out.assign(S.begin(), S.end());
  return Out;
}

constexpr int32_t kDayTimeCodes[] = {0,
                                     kIntervalDay,
                                     kIntervalHour,
                                     kIntervalMinute,
                                     kIntervalSecond,
                                     kIntervalMSecond,
                                     kIntervalDayToHour,
                                     kIntervalDayToMinute,
                                     kIntervalDayToSecond,
                                     kIntervalDayToMSecond,
                                     kIntervalHourToMinute,
                                     kIntervalHourToSecond,
                                     kIntervalHourToMSecond,
                                     kIntervalMinuteToSecond,
                                     kIntervalMinuteToMSecond,
                                     kIntervalSecondToMSecond};

}  // namespace

int32_t YearMonthIntervalTypeCode(TVODYearMonthIntervalType Type) {
  switch (Type) {
    case ymYear: return kIntervalYear;
    case ymMonth: return kIntervalMonth;
    case ymYearMonth: return kIntervalYearToMonth;
    default: return 0;
  }
}

int32_t DayTimeIntervalTypeCode(TVODDayTimeIntervalType Type) {
  int32_t Index = static_cast<int32_t>(Type);
  if (Index < 0 || Index > dtSecondMSecond) return 0;
  return kDayTimeCodes[Index];
}

TVODYearMonthIntervalType YearMonthIntervalTypeOf(int32_t SubType) {
  switch (SubType) {
    case kIntervalYear: return ymYear;
    case kIntervalMonth: return ymMonth;
    case kIntervalYearToMonth: return ymYearMonth;
    default: return ymUnknown;
  }
}

TVODDayTimeIntervalType DayTimeIntervalTypeOf(int32_t SubType) {
  if (SubType == 0) return dtUnknown;
  for (int32_t I = 1; I <= dtSecondMSecond; ++I)
    if (kDayTimeCodes[I] == SubType) return static_cast<TVODDayTimeIntervalType>(I);
  return dtUnknown;
}

bool IsValidYearMonthIntervalType(int32_t SubType) {
  return SubType == kIntervalMonth || SubType == kIntervalYear ||
         SubType == kIntervalYearToMonth;
}

bool IsValidDayTimeIntervalType(int32_t SubType) {
  return DayTimePartName(SubType) != nullptr;
}

void ApplyDataType(int32_t CharacterSet, int32_t NewDataType, int32_t& DataType,
                   int32_t& SubType, int32_t& Length, int32_t& Size, int32_t& Scale,
                   int32_t& Collation) {
  DataType = NewDataType;
  switch (NewDataType) {
    case kTypeChar:
      if (!IsTextOrByteSubType(SubType)) SubType = kSubTypeVariable;
      Scale = 0;
      break;
    case kTypeByte:
      if (!IsTextOrByteSubType(SubType)) SubType = kSubTypeVariable;
      Scale = 0;
      Collation = 0;
      break;
    case kTypeLob:
      if (SubType != kSubTypeCLOB) {
        SubType = kSubTypeBLOB;
        Collation = 0;
      }
      Length = 0;
      Size = 0;
      Scale = 0;
      break;
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
    case kTypeFloat:
    case kTypeDecimal:
    case kTypeDate:
    case kTypeTime:
    case kTypeTimeStamp:
      SubType = 0;
      Length = 0;
      Scale = 0;  // a decimal's scale is applied again after its type
      Collation = 0;
      Size = FixedTypeSize(NewDataType);
      break;
    case kTypeYearMonthInterval:
      if (!IsValidYearMonthIntervalType(SubType)) SubType = 0;
      Length = 0;
      Size = 4;
      Scale = 0;
      Collation = 0;
      break;
    case kTypeDayTimeInterval:
      if (!IsValidDayTimeIntervalType(SubType)) SubType = 0;
      Length = 0;
      Size = 8;
      Scale = 0;
      Collation = 0;
      break;
    default:
      break;
  }
  (void)CharacterSet;
}

void ApplySubType(int32_t CharacterSet, int32_t DataType, int32_t NewSubType, int32_t& SubType,
                  int32_t& Length, int32_t& Size, int32_t& Scale, int32_t& Collation) {
  (void)Scale;
  switch (DataType) {
    case kTypeChar:
      if (NewSubType == kSubTypeVariable || IsTextOrByteSubType(NewSubType)) {
        SubType = NewSubType;
        if (NewSubType == kSubTypeGUID) {
          Length = kGUIDCharLength;
          Size = kGUIDCharLength * CharacterSetCharSize(CharacterSet);
        }
      }
      break;
    case kTypeByte:
      if (NewSubType == kSubTypeVariable || IsTextOrByteSubType(NewSubType)) {
        SubType = NewSubType;
        if (NewSubType == kSubTypeGUID) {
          Length = kGUIDByteLength;
          Size = kGUIDByteLength;
        }
      }
      break;
    case kTypeLob:
      if (NewSubType == kSubTypeCLOB) {
        SubType = NewSubType;
      } else if (NewSubType == kSubTypeBLOB) {
        SubType = NewSubType;
        Collation = 0;
      }
      break;
    case kTypeYearMonthInterval:
      if (IsValidYearMonthIntervalType(NewSubType)) SubType = NewSubType;
      break;
    case kTypeDayTimeInterval:
      if (IsValidDayTimeIntervalType(NewSubType)) SubType = NewSubType;
      break;
    default:
      SubType = 0;
      break;
  }
}

// Callers refuse lengths past kMaxValueLength; a length read from a
// damaged file still gets a size, held at the largest one, never a wrapped
// one.
namespace {
int32_t ByteSize(int64_t Size) { return static_cast<int32_t>(std::min<int64_t>(Size, INT32_MAX)); }
}  // namespace

void ApplyLength(int32_t CharacterSet, int32_t DataType, int32_t SubType, int32_t NewLength,
                 int32_t& Length, int32_t& Size, bool WordSized) {
  switch (DataType) {
    case kTypeChar:
      Length = NewLength;
      Size = ByteSize(int64_t{NewLength} * CharacterSetCharSize(CharacterSet) + LengthPrefix(SubType, WordSized));
      break;
    case kTypeByte:
      Length = NewLength;
      Size = ByteSize(int64_t{NewLength} + LengthPrefix(SubType, WordSized));
      break;
    case kTypeLob:
      Length = NewLength;
      Size = SubType == kSubTypeCLOB ? ByteSize(int64_t{NewLength} * CharacterSetCharSize(CharacterSet)) : NewLength;
      break;
    default:
      Length = 0;
      break;
  }
}

void ApplyCollation(int32_t DataType, int32_t SubType, int32_t NewCollation,
                    int32_t& Collation) {
  if (DataType == kTypeChar || (DataType == kTypeLob && SubType == kSubTypeCLOB))
    Collation = NewCollation;
  else
    Collation = 0;
}

void ApplyScale(int32_t DataType, int32_t SubType, int32_t NewScale, int32_t& Scale) {
  (void)SubType;
  if (DataType == kTypeDecimal) {
    if (NewScale >= 0 && NewScale <= 4) Scale = NewScale;
  } else {
    Scale = 0;
  }
}

int32_t DataTypeSize(int32_t CharacterSet, int32_t DataType, int32_t Length) {
  switch (DataType) {
    case kTypeChar: return Length * CharacterSetCharSize(CharacterSet);
    case kTypeByte:
    case kTypeLob: return Length;
    default: return FixedTypeSize(DataType);
  }
}

std::u16string DataTypeName(int32_t DataType, int32_t SubType) {
  switch (DataType) {
    case kTypeChar:
    case kTypeByte: {
      bool Char = DataType == kTypeChar;
      if (SubType == kSubTypeVariable) return Char ? u"VarChar" : u"VarByte";
      if (SubType == kSubTypeFixed) return Char ? u"Char" : u"Byte";
      if (SubType == kSubTypeGUID) return u"GUID";
      return u"Unknown";
    }
    case kTypeLob:
      if (SubType == kSubTypeBLOB) return u"BLOB";
      if (SubType == kSubTypeCLOB) return u"CLOB";
      return u"Unknown";
    case kTypeYearMonthInterval:
    case kTypeDayTimeInterval: {
      const char16_t* Part = IntervalPartName(DataType, SubType);
      return Part ? std::u16string(u"Interval ") + Part : u"Unknown";
    }
    default:
      break;
  }
  if (SubType != 0) return u"Unknown";
  switch (DataType) {
    case kTypeBoolean: return u"Boolean";
    case kTypeSmallInt: return u"SmallInt";
    case kTypeInteger: return u"Integer";
    case kTypeBigInt: return u"BigInt";
    case kTypeFloat: return u"Float";
    case kTypeDecimal: return u"Decimal";
    case kTypeDate: return u"Date";
    case kTypeTime: return u"Time";
    case kTypeTimeStamp: return u"Timestamp";
    default: return u"Unknown";
  }
}

std::u16string DataTypeToSQL(int32_t DataType, int32_t SubType, int32_t Length, int32_t Scale) {
  std::u16string Text;
  switch (DataType) {
    case kTypeChar:
    case kTypeByte: {
      bool Char = DataType == kTypeChar;
      if (SubType == kSubTypeGUID) {
        Text = u"GUID";
        break;
      }
      if (SubType == kSubTypeFixed)
        Text = Char ? u"Char" : u"Byte";
      else
        Text = Char ? u"VarChar" : u"VarByte";
      if (Length != 0) Text += u"(" + NumberText(Length) + u")";
      break;
    }
    case kTypeLob:
      Text = SubType == kSubTypeCLOB ? u"CLOB" : u"BLOB";
      break;
    case kTypeDecimal:
      // The precision shown is always that of the 64-bit fixed-point store.
      Text = Scale != 0 ? u"Decimal(19," + NumberText(Scale) + u")" : u"Decimal";
      break;
    case kTypeYearMonthInterval:
    case kTypeDayTimeInterval: {
      const char16_t* Part = IntervalPartName(DataType, SubType);
      if (Part) Text = std::u16string(u"Interval ") + Part;
      break;
    }
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
    case kTypeFloat:
    case kTypeDate:
    case kTypeTime:
    case kTypeTimeStamp:
      Text = DataTypeName(DataType, SubType);
      break;
    default:
      break;
  }
  return AsciiUpper(std::move(Text));
}

std::u16string IntervalTypeName(int32_t DataType, int32_t SubType) {
  const char16_t* Part = IntervalPartName(DataType, SubType);
  return Part ? AsciiUpper(Part) : std::u16string();
}
