/*
 * Checks the component helpers with no table or session open: the wrapping of failures into the
 * component error, the conversion of parameters between the framework and the engine, and the
 * running of a server procedure. The parameter tests first go through tables of type codes, then
 * pass real parameter lists in both directions. The last test gives the runner an in-memory
 * request and looks at what the handler left in it.
 */
#include "engine/components/vod_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/components/param_convert.h"
#include "engine/components/server_procedure.h"
#include "engine/foundation/data_types.h"
#include "engine/foundation/values.h"
#include "engine/foundation/vod_exception.h"

namespace {

TEST(EVODErrorTest, KeepsTheEngineCodeOrCarries9999) {
  EVODException Engine(300, u"Cannot lock the table Stock for write access", 2, 5);
  EVODError FromEngine(Engine);
  EXPECT_EQ(FromEngine.ErrorCode(), 300);
  EXPECT_EQ(FromEngine.ErrorMsg(), u"Cannot lock the table Stock for write access");
  EXPECT_EQ(FromEngine.ErrorLine(), 2);
  EXPECT_EQ(FromEngine.ErrorColumn(), 5);
  EXPECT_EQ(FromEngine.Message(), Engine.Message());

  // A standard exception has no engine details, so the code and line show the defaults 9999 and 0
  // and the text comes from what().
  EVODError FromOther(std::out_of_range("List index out of bounds (3)"));
  EXPECT_EQ(FromOther.ErrorCode(), 9999);
  EXPECT_EQ(FromOther.ErrorMsg(), u"List index out of bounds (3)");
  EXPECT_EQ(FromOther.ErrorLine(), 0);

  // An engine abort becomes the silent abort; anything else the component error.
  EXPECT_THROW(RunEngineCall([] { RaiseAbort(u"stop"); }), EAbort);
  // With Ignore the abort is dropped, so the call returns as if the work had finished.
  EXPECT_NO_THROW(RunEngineCall([] { RaiseAbort(u"stop"); }, TVODAbortHandling::Ignore));
  EXPECT_THROW(RunEngineCall([] { throw EVODException(300, u"x"); }), EVODError);
}

TEST(ParamConvertTest, FieldTypesMapToEngineTypes) {
  using T = TFieldType;
  // A row holds the field type, then the data type and subtype expected for it. Several field
  // types share one engine type: ftInteger, ftWord and ftAutoInc give 6, so the way back in the
  // next test can only pick one of them.
  const std::tuple<T, int32_t, int32_t> Cases[] = {
      {T::ftString, 1, 0},      {T::ftWideString, 1, 0},   {T::ftFixedChar, 1, 130}, {T::ftFixedWideChar, 1, 130},
      {T::ftGuid, 1, 140},      {T::ftSmallint, 5, 0},     {T::ftInteger, 6, 0},     {T::ftWord, 6, 0},
      {T::ftAutoInc, 6, 0},     {T::ftBoolean, 4, 0},      {T::ftFloat, 8, 0},       {T::ftCurrency, 8, 0},
      {T::ftBCD, 9, 0},         {T::ftDate, 10, 0},        {T::ftTime, 11, 0},       {T::ftDateTime, 12, 0},
      {T::ftBytes, 2, 130},     {T::ftVarBytes, 2, 0},     {T::ftMemo, 3, 150},      {T::ftWideMemo, 3, 150},
      {T::ftBlob, 3, 0},        {T::ftGraphic, 3, 0},      {T::ftTypedBinary, 3, 0}, {T::ftLargeint, 7, 0},
      {T::ftUnknown, 0, 0},
  };
  for (const auto& [Type, DataType, SubType] : Cases) {
    // The streamed value identifies the failing row, since the whole table runs in one loop.
    EXPECT_EQ(FieldTypeToDataType(Type), DataType) << static_cast<int>(Type);
    EXPECT_EQ(FieldTypeToSubType(Type), SubType) << static_cast<int>(Type);
  }
}

TEST(ParamConvertTest, EngineTypesMapToFieldTypesByCharacterSet) {
  using T = TFieldType;
  // A row holds data type and subtype, then the field type expected for character set 0 and for 1.
  // Type 1 with subtype 140 is ftGuid in the first and ftWideString in the second, while type 2
  // with 140 is ftGuid in both.
  const std::tuple<int32_t, int32_t, T, T> Cases[] = {
      {0, 0, T::ftUnknown, T::ftUnknown},        {1, 0, T::ftString, T::ftWideString},
      {1, 130, T::ftFixedChar, T::ftFixedWideChar}, {1, 140, T::ftGuid, T::ftWideString},
      {2, 0, T::ftVarBytes, T::ftVarBytes},      {2, 130, T::ftBytes, T::ftBytes},
      {2, 140, T::ftGuid, T::ftGuid},            {3, 150, T::ftMemo, T::ftWideMemo},
      {3, 0, T::ftBlob, T::ftBlob},              {4, 0, T::ftBoolean, T::ftBoolean},
      {5, 0, T::ftSmallint, T::ftSmallint},      {6, 0, T::ftInteger, T::ftInteger},
      {7, 0, T::ftLargeint, T::ftLargeint},      {8, 0, T::ftFloat, T::ftFloat},
      {9, 0, T::ftBCD, T::ftBCD},                {10, 0, T::ftDate, T::ftDate},
      {11, 0, T::ftTime, T::ftTime},             {12, 0, T::ftDateTime, T::ftDateTime},
      {13, 4, T::ftInteger, T::ftInteger},       {14, 128, T::ftLargeint, T::ftLargeint},
  };
  for (const auto& [DataType, SubType, Ansi, Unicode] : Cases) {
    EXPECT_EQ(DataTypeToFieldType(DataType, SubType, 0), Ansi) << DataType << "/" << SubType;
    EXPECT_EQ(DataTypeToFieldType(DataType, SubType, 1), Unicode) << DataType << "/" << SubType;
  }
  // Kinds 0 to 4 must survive the round trip; 5 lies outside them and comes back as 0.
  for (int32_t Kind = 0; Kind <= 5; ++Kind)
    EXPECT_EQ(ParamTypeToEngine(ParamTypeFromEngine(Kind)), Kind <= 4 ? Kind : 0);
}

TEST(ParamConvertTest, ParametersGoToEngineValuesAndOutputComesBack) {
  TParams Params;
  Params.CreateParam(TFieldType::ftWideString, "Name", ptUnknown)->SetValue(Variant(std::u16string(u"Tea")));
  Params.CreateParam(TFieldType::ftBCD, "Price", ptInput)->SetValue(Variant(Currency::FromRaw(12345)));
  Params.CreateParam(TFieldType::ftInteger, "Count", ptOutput);
  // Name was made with ptUnknown and must be an input from here on, as the later check of its
  // engine value expects kParamInput.
  DefaultParamTypes(Params);
  EXPECT_EQ(Params[0]->ParamType(), ptInput);

  TVODParamValues Values(1);
  ValuesFromParams(Params, Values);
  ASSERT_EQ(Values.Count(), 3);
  TVODParamValue& Name = *Values.Params(0);
  EXPECT_EQ(Name.Name(), u"Name");
  EXPECT_EQ(Name.ParamType(), kParamInput);
  EXPECT_EQ(Name.DataType(), 1);
  EXPECT_EQ(Name.SubType(), 0);
  EXPECT_EQ(Name.DefinedLength(), 0);
  EXPECT_EQ(Name.AsString(), u"Tea");
  EXPECT_EQ(Values.Params(1)->DataType(), 9);
  EXPECT_EQ(Values.Params(1)->Scale(), 4);
  EXPECT_EQ(Values.Params(1)->AsCurrency().Raw(), 12345);
  EXPECT_TRUE(Values.Params(2)->Null());

  // Plays the engine's part by putting a result into the output value, which must then reach the
  // framework parameter.
  Values.Params(2)->SetAsInteger(42);
  AssignOutputParams(Params, Values);
  EXPECT_EQ(Params[2]->AsInteger(), 42);
  EXPECT_EQ(Params[0]->AsString(), "Tea");  // input parameters keep their values

  TParams Back;
  // Back starts empty, so its names, types and directions come from the values alone; the scale of
  // 4 returns as the parameter's Size.
  ParamsFromValues(Back, Values);
  ASSERT_EQ(Back.Count(), 3);
  EXPECT_EQ(Back[0]->DataType(), TFieldType::ftWideString);
  EXPECT_EQ(Back[1]->DataType(), TFieldType::ftBCD);
  EXPECT_EQ(Back[1]->Size(), 4);
  EXPECT_EQ(Back[2]->ParamType(), ptOutput);
  Back[2]->SetValue(Variant(7));
  // The opposite direction to AssignOutputParams: the parameter's 7 replaces the 42 in the engine
  // value.
  CopyOutputParamValues(Back, Values);
  EXPECT_EQ(Values.Params(2)->AsInteger(), 7);
}

TEST(ParamConvertTest, PreparedValuesTakeNamesTypesAndInputsByPosition) {
  TVODParamValues Values(1);
  Values.CreateNew();  // untyped until assigned
  TVODParamValue* Typed = Values.CreateNew();
  Typed->SetDataType(kTypeDecimal);
  Typed->SetScale(2);
  // Has no matching parameter among the two below, so assigning by position must leave it null.
  Values.CreateNew();

  TParams Params;
  Params.CreateParam(TFieldType::ftString, "Code", ptInput)->SetValue(Variant(std::u16string(u"A1")));
  Params.CreateParam(TFieldType::ftBCD, "Price", ptOutput)->SetValue(Variant(Currency::FromRaw(99)));
  AssignParamValues(Params, Values);
  EXPECT_EQ(Values.Params(0)->Name(), u"Code");
  // The untyped value takes its type from the ftString parameter.
  EXPECT_EQ(Values.Params(0)->DataType(), kTypeChar);
  EXPECT_EQ(Values.Params(0)->AsString(), u"A1");
  EXPECT_EQ(Values.Params(1)->DataType(), kTypeDecimal);  // its own type stays
  EXPECT_TRUE(Values.Params(1)->Null());                   // an output parameter sends no value
  EXPECT_TRUE(Values.Params(2)->Null());

  // Described parameters follow the prepared values' types.
  TParams Described;
  Described.CreateParam(TFieldType::ftString, "Code", ptInput);
  // One parameter is described but three values exist, so the list must grow to three, and Code
  // changes from ftString to ftWideString to follow its value.
  SyncParams(Described, Values);
  ASSERT_EQ(Described.Count(), 3);
  EXPECT_EQ(Described[0]->DataType(), TFieldType::ftWideString);
  EXPECT_EQ(Described[1]->DataType(), TFieldType::ftBCD);
  EXPECT_EQ(Described[1]->Size(), 2);
}

// A client's request held in memory: the input is 21 and the output starts without a value. The
// last status message is kept for the test to read.
class FakeRequest : public TVODServerProcedureRequest {
 public:
  // Values is declared further down but is already built here, because default member initializers
  // run before the constructor body.
  FakeRequest() {
    TVODParamValue* In = Values.CreateNew();
    In->SetName(u"Amount");
    In->SetParamType(kParamInput);
    In->SetDataType(kTypeInteger);
    In->SetAsInteger(21);
    TVODParamValue* Out = Values.CreateNew();
    Out->SetName(u"Total");
    Out->SetParamType(kParamOutput);
    Out->SetDataType(kTypeInteger);
  }
  QString ProcedureName() override { return "Double"; }
  TVODParamValues& ParamValues() override { return Values; }
  void SendProgress(int32_t, bool&) override {}
  void SendStatusMessage(const QString& Msg) override { Status = Msg; }
  void SendLogMessage(const QString&) override {}
  TVODParamValues Values{1};
  QString Status;
};

TEST(ServerProcedureTest, TheHandlerSeesTheRequestAndItsOutputGoesBack) {
  FakeRequest Request;
  RunServerProcedure(Request, [](TVODServerProcedure& Procedure) {
    EXPECT_EQ(Procedure.Name(), "Double");
    // A failing ASSERT_EQ returns from the lambda alone, so the checks after RunServerProcedure
    // still run.
    ASSERT_EQ(Procedure.Params().Count(), 2);
    EXPECT_EQ(Procedure.Params()[0]->ParamType(), ptInput);
    Procedure.Params().ParamByName("Total")->SetAsInteger(Procedure.Params().ParamByName("Amount")->AsInteger() * 2);
    Procedure.Params().ParamByName("Amount")->SetAsInteger(0);  // input stays the client's
    Procedure.SendStatusMessage("halfway");
  });
  // The doubled 21 came back through the output parameter, while the 0 written to the input was
  // not carried over.
  EXPECT_EQ(Request.Values.Params(1)->AsInteger(), 42);
  EXPECT_EQ(Request.Values.Params(0)->AsInteger(), 21);
  EXPECT_EQ(Request.Status, "halfway");
}

}  // namespace
