#include "engine/foundation/data_types.h"

#include <gtest/gtest.h>

#include "engine/foundation/char_sets.h"

namespace {

struct TypeNumbers {
  int32_t DataType = 0, SubType = 0, Length = 0, Size = 0, Scale = 0, Collation = 0;
};

TEST(DataTypesTest, ApplyDataTypeResetsWhatTheNewTypeCannotHold) {
  // CLOB with a collation becomes an Integer.
  TypeNumbers T{kTypeLob, kSubTypeCLOB, 100, 200, 0, 1033};
  ApplyDataType(csUnicode, kTypeInteger, T.DataType, T.SubType, T.Length, T.Size, T.Scale, T.Collation);
  EXPECT_EQ(T.DataType, kTypeInteger);
  EXPECT_EQ(T.SubType, 0);
  EXPECT_EQ(T.Length, 0);
  EXPECT_EQ(T.Size, 4);
  EXPECT_EQ(T.Collation, 0);

  // A fixed Char(10) becomes bytes: sub-type and length stay, collation goes.
  TypeNumbers C{kTypeChar, kSubTypeFixed, 10, 20, 0, 1033};
  ApplyDataType(csUnicode, kTypeByte, C.DataType, C.SubType, C.Length, C.Size, C.Scale, C.Collation);
  EXPECT_EQ(C.SubType, kSubTypeFixed);
  EXPECT_EQ(C.Length, 10);
  EXPECT_EQ(C.Collation, 0);

  // An unknown day-time sub-type is dropped; a valid one stays.
  TypeNumbers I{kTypeInteger, 40, 0, 4, 0, 0};
  ApplyDataType(csUnicode, kTypeDayTimeInterval, I.DataType, I.SubType, I.Length, I.Size, I.Scale, I.Collation);
  EXPECT_EQ(I.SubType, 0);
  EXPECT_EQ(I.Size, 8);
  I.SubType = kIntervalDayToSecond;
  I.DataType = kTypeInteger;
  ApplyDataType(csUnicode, kTypeDayTimeInterval, I.DataType, I.SubType, I.Length, I.Size, I.Scale, I.Collation);
  EXPECT_EQ(I.SubType, kIntervalDayToSecond);
}

TEST(DataTypesTest, ApplySubTypeLengthScaleAndCollation) {
  TypeNumbers T{kTypeChar, 0, 0, 0, 0, 0};
  ApplySubType(csUnicode, T.DataType, kSubTypeGUID, T.SubType, T.Length, T.Size, T.Scale, T.Collation);
  EXPECT_EQ(T.Length, 38);
  EXPECT_EQ(T.Size, 76);
  TypeNumbers B{kTypeByte, 0, 0, 0, 0, 0};
  ApplySubType(csUnicode, B.DataType, kSubTypeGUID, B.SubType, B.Length, B.Size, B.Scale, B.Collation);
  EXPECT_EQ(B.Length, 16);
  EXPECT_EQ(B.Size, 16);
  TypeNumbers L{kTypeLob, kSubTypeCLOB, 0, 0, 0, 1033};
  ApplySubType(csUnicode, L.DataType, 0, L.SubType, L.Length, L.Size, L.Scale, L.Collation);
  EXPECT_EQ(L.SubType, 0);
  EXPECT_EQ(L.Collation, 0);

  int32_t Scale = 2;
  ApplyScale(kTypeDecimal, 0, 5, Scale);
  EXPECT_EQ(Scale, 2);
  ApplyScale(kTypeFloat, 0, 3, Scale);
  EXPECT_EQ(Scale, 0);

  int32_t Length = 0, Size = 0;
  ApplyLength(csUnicode, kTypeChar, 0, 20, Length, Size, true);
  EXPECT_EQ(Size, 42);
  ApplyLength(csUnicode, kTypeChar, 0, 20, Length, Size, false);
  EXPECT_EQ(Size, 44);
  ApplyLength(csUnicode, kTypeInteger, 0, 20, Length, Size, false);
  EXPECT_EQ(Length, 0);
  // The largest value length still has a true size; a length past it (a
  // damaged file's) gets the largest size rather than a wrapped one.
  ApplyLength(csUnicode, kTypeChar, 0, kMaxValueLength, Length, Size, false);
  EXPECT_EQ(Size, kMaxValueLength * 2 + 4);
  ApplyLength(csUnicode, kTypeChar, 0, 1 << 30, Length, Size, false);
  EXPECT_EQ(Size, INT32_MAX);
  ApplyLength(csUnicode, kTypeLob, kSubTypeCLOB, INT32_MAX, Length, Size, false);
  EXPECT_EQ(Size, INT32_MAX);
}

TEST(DataTypesTest, NamesAndSQLText) {
  struct Case {
    int32_t DataType, SubType, Length, Scale;
    const char16_t* SQL;
  };
  const Case Cases[] = {
      {kTypeChar, 0, 40, 0, u"VARCHAR(40)"},
      {kTypeChar, kSubTypeFixed, 0, 0, u"CHAR"},
      {kTypeChar, kSubTypeGUID, 38, 0, u"GUID"},
      {kTypeByte, 0, 8, 0, u"VARBYTE(8)"},
      {kTypeLob, kSubTypeCLOB, 0, 0, u"CLOB"},
      {kTypeDecimal, 0, 0, 2, u"DECIMAL(19,2)"},
      {kTypeDecimal, 0, 0, 0, u"DECIMAL"},
      {kTypeTimeStamp, 0, 0, 0, u"TIMESTAMP"},
      {kTypeDayTimeInterval, kIntervalDayToSecond, 0, 0, u"INTERVAL DAY TO SECOND"},
      {kTypeYearMonthInterval, kIntervalYearToMonth, 0, 0, u"INTERVAL YEAR TO MONTH"},
      {kTypeDayTimeInterval, 40, 0, 0, u""},
      {kTypeNone, 0, 0, 0, u""},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(DataTypeToSQL(C.DataType, C.SubType, C.Length, C.Scale), C.SQL) << C.DataType << "/" << C.SubType;

  EXPECT_EQ(DataTypeName(kTypeLob, 7), u"Unknown");
  EXPECT_EQ(DataTypeName(kTypeSmallInt, 0), u"SmallInt");
  EXPECT_EQ(DataTypeName(kTypeDayTimeInterval, kIntervalHourToMSecond), u"Interval Hour To MSecond");
  EXPECT_EQ(DataTypeName(15, 0), u"Unknown");
  EXPECT_EQ(IntervalTypeName(kTypeYearMonthInterval, kIntervalYearToMonth), u"YEAR TO MONTH");
  EXPECT_EQ(IntervalTypeName(kTypeInteger, 0), u"");
  EXPECT_EQ(DayTimeIntervalTypeCode(dtDayMSecond), kIntervalDayToMSecond);
  EXPECT_EQ(DayTimeIntervalTypeOf(kIntervalMinuteToSecond), dtMinuteSecond);
  EXPECT_EQ(YearMonthIntervalTypeCode(ymYearMonth), kIntervalYearToMonth);
}

}  // namespace

TEST(DataTypePredicates, ClassifyEveryTypeOnce) {
  struct Case {
    int32_t DataType, SubType;
    bool Text, Bytes, Lob, Integer, Numeric, Temporal, Interval;
  };
  const Case Cases[] = {
      {kTypeNone, 0, false, false, false, false, false, false, false},
      {kTypeChar, kSubTypeFixed, true, false, false, false, false, false, false},
      {kTypeByte, kSubTypeGUID, false, true, false, false, false, false, false},
      {kTypeLob, kSubTypeCLOB, true, false, true, false, false, false, false},
      {kTypeLob, kSubTypeBLOB, false, true, true, false, false, false, false},
      {kTypeBoolean, 0, false, false, false, false, false, false, false},
      {kTypeSmallInt, 0, false, false, false, true, true, false, false},
      {kTypeBigInt, 0, false, false, false, true, true, false, false},
      {kTypeFloat, 0, false, false, false, false, true, false, false},
      {kTypeDecimal, 0, false, false, false, false, true, false, false},
      {kTypeDate, 0, false, false, false, false, false, true, false},
      {kTypeTimeStamp, 0, false, false, false, false, false, true, false},
      {kTypeYearMonthInterval, kIntervalYear, false, false, false, false, false, false, true},
      {kTypeDayTimeInterval, kIntervalDayToSecond, false, false, false, false, false, false, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "type " << C.DataType << "/" << C.SubType);
    EXPECT_EQ(IsText(C.DataType, C.SubType), C.Text);
    EXPECT_EQ(IsBytes(C.DataType, C.SubType), C.Bytes);
    EXPECT_EQ(IsLob(C.DataType), C.Lob);
    EXPECT_EQ(IsInteger(C.DataType), C.Integer);
    EXPECT_EQ(IsNumeric(C.DataType), C.Numeric);
    EXPECT_EQ(IsTemporal(C.DataType), C.Temporal);
    EXPECT_EQ(IsInterval(C.DataType), C.Interval);
  }
  EXPECT_TRUE(IsAnsi(csAnsi));
  EXPECT_FALSE(IsAnsi(csUnicode));
}
