// Damaged copies of the foundation's stored forms: typed values with their
// type information (parameter lists), key values and string lists.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/foundation/data_types.h"
#include "engine/foundation/mutated_streams_test_util.h"
#include "engine/foundation/string_utils.h"
#include "engine/foundation/values.h"

namespace {

// One parameter of every type the engine stores, with values that fill the
// stream's count and length fields.
void FillParams(TVODParamValues& Params) {
  struct Shape {
    int32_t Type, SubType, Length;
  };
  const Shape Shapes[] = {{kTypeChar, kSubTypeVariable, 20}, {kTypeChar, kSubTypeFixed, 6},
                          {kTypeByte, kSubTypeVariable, 8},  {kTypeByte, kSubTypeFixed, 4},
                          {kTypeLob, kSubTypeBLOB, 0},       {kTypeLob, kSubTypeCLOB, 0},
                          {kTypeBoolean, 0, 0},              {kTypeSmallInt, 0, 0},
                          {kTypeInteger, 0, 0},              {kTypeBigInt, 0, 0},
                          {kTypeFloat, 0, 0},                {kTypeDecimal, 0, 0},
                          {kTypeDate, 0, 0},                 {kTypeTime, 0, 0},
                          {kTypeTimeStamp, 0, 0},            {kTypeYearMonthInterval, 0, 0},
                          {kTypeDayTimeInterval, 0, 0},      {kTypeChar, kSubTypeVariable, 1024}};
  int32_t N = 0;
  for (const Shape& S : Shapes) {
    TVODParamValue* P = Params.CreateNew();
    P->SetName(u"P" + IntToText(++N));
    P->SetDataType(S.Type);
    P->SetSubType(S.SubType);
    if (S.Length > 0) P->SetLength(S.Length);
    switch (S.Type) {
      case kTypeChar:
        P->SetAsString(u"Label 42");
        break;
      case kTypeLob:
        if (S.SubType == kSubTypeCLOB) {
          P->SetAsString(u"Label 42");
          break;
        }
        [[fallthrough]];
      case kTypeByte:
        P->SetAsBytes({1, 2, 3});
        break;
      case kTypeBoolean:
        P->SetAsBoolean(true);
        break;
      case kTypeDate:
        P->SetAsDate(738000);
        break;
      case kTypeTime:
        P->SetAsTime(3600000);
        break;
      case kTypeTimeStamp:
        P->SetAsTimeStamp(int64_t{738000} * 86400000);
        break;
      case kTypeYearMonthInterval:
        P->SetAsYearMonthInterval(14);
        break;
      case kTypeDayTimeInterval:
        P->SetAsDayTimeInterval(int64_t{3} * 86400000);
        break;
      case kTypeFloat:
        P->SetAsDouble(-1.5e300);
        break;
      default:
        P->SetAsInteger(12);
        break;
    }
  }
  Params.CreateNew()->SetName(u"Unset");
}

void ReadAll(TVODValues& Values) {
  for (int32_t i = 0; i < Values.Count(); ++i) {
    TVODValue& V = *Values.Items(i);
    if (!V.GetNull()) (void)V.AsString();
  }
}

TEST(StoredStreamsFuzz, TypedValuesWithTheirTypes) {
  for (int32_t CharacterSet : {csUnicode, csAnsi}) {
    TVODParamValues Params(CharacterSet);
    FillParams(Params);
    TVODMemoryStream Stream(CharacterSet);
    Params.Save(Stream);
    stream_fuzz::Run(
        {stream_fuzz::BytesOf(Stream)},
        [&](TVODMemoryStream& Damaged) {
          TVODParamValues Loaded(CharacterSet);
          Loaded.Load(Damaged);
          ReadAll(Loaded);
        },
        CharacterSet);
  }
}

class Key final : public TVODKeyValues {
 public:
  Key() : TVODKeyValues(csUnicode) {}
  int32_t GetColumnCollation(int32_t) override { return 0; }
  bool GetColumnDescending(int32_t) override { return false; }
  int32_t RowID() override { return FRowID; }
  void SetRowID(int32_t Value) override { FRowID = Value; }

 private:
  int32_t FRowID = 0;
};

TEST(StoredStreamsFuzz, KeyValuesOverALoadedList) {
  // Key values are loaded into a list that already has its typed values.
  TVODParamValues Params(csUnicode);
  FillParams(Params);
  Key Keys;
  for (int32_t i = 0; i < Params.Count(); ++i) Keys.Add(Params.Items(i));
  Keys.SetRowID(7);
  TVODMemoryStream Stream(csUnicode);
  Keys.Save(Stream);
  stream_fuzz::Run({stream_fuzz::BytesOf(Stream)}, [&](TVODMemoryStream& Damaged) {
    Keys.Load(Damaged);
    ReadAll(Keys);
  });
}

// A stored parameter sizes its value from its declared length at once: a
// damaged length is refused before anything is allocated for it.
TEST(StoredStreamsFuzz, AParameterLengthBeyondAnyDeclarationIsRefused) {
  for (int32_t Length : {100000000, 1025, -1}) {
    TVODParamValues Params(csUnicode);
    Params.CreateNew()->SetName(u"P");
    Params.Params(0)->SetDataType(kTypeChar);
    Params.Params(0)->SetLength(10);
    TVODMemoryStream Stream(csUnicode);
    Params.Save(Stream);
    // The length follows the count, the parameter type, the name (4 + 2),
    // the data type and the sub-type.
    const int32_t LengthAt = 4 + 4 + 6 + 4 + 4;
    std::memcpy(Stream.Memory() + LengthAt, &Length, 4);
    Stream.SetPosition(0);
    TVODParamValues Loaded(csUnicode);
    try {
      Loaded.Load(Stream);
      ADD_FAILURE() << "no error for the length " << Length;
    } catch (const EVODException& E) {
      EXPECT_EQ(E.ErrorCode(), vod_error::Metadata);
      EXPECT_EQ(E.ErrorMsg(), u"There is an error in the metadata for the stored parameter P (The size " +
                                  IntToText(Length) + u" is invalid)");
    }
  }
}

// A damaged decimal near the ends of its type cannot keep its declared
// scale: the load refuses it as damaged instead of leaking the arithmetic's
// own error.
TEST(StoredStreamsFuzz, ADecimalBeyondItsScaleIsDamage) {
  for (int32_t CharacterSet : {csUnicode, csAnsi}) {
    TVODParamValues Params(CharacterSet);
    Params.CreateNew()->SetName(u"P");
    Params.Params(0)->SetDataType(kTypeDecimal);
    Params.Params(0)->SetScale(0);
    Params.Params(0)->SetAsInteger(1);
    TVODMemoryStream Stream(CharacterSet);
    Params.Save(Stream);
    // The value's eight bytes end the stream.
    const int64_t Raw = INT64_MAX;
    std::memcpy(Stream.Memory() + Stream.Size() - 8, &Raw, 8);
    Stream.SetPosition(0);
    TVODParamValues Loaded(CharacterSet);
    try {
      Loaded.Load(Stream);
      ADD_FAILURE() << "the damaged decimal was accepted";
    } catch (const EVODException& E) {
      EXPECT_EQ(E.ErrorCode(), vod_error::Metadata) << E.what();
    }
  }
}

TEST(StoredStreamsFuzz, StringLists) {
  TVODStringsList List;
  for (const char16_t* Text : {u"Tea", u"", u"Coffee and cake", u"\u4e2d\u6587"}) List.Add(Text);
  TVODMemoryStream Stream(csUnicode);
  List.Save(Stream);
  stream_fuzz::Run({stream_fuzz::BytesOf(Stream)}, [](TVODMemoryStream& Damaged) {
    TVODStringsList Loaded;
    Loaded.Load(Damaged);
  });
}

}  // namespace
