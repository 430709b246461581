/*
 * Translates the kind, type and value of parameters between the framework's collections and the
 * engine's value lists. FieldTypeToDataType and FieldTypeToSubType map one way and
 * DataTypeToFieldType the other; the functions over whole lists are built on these mappings. Lists
 * are paired by position and not by name, so both sides must hold their parameters in the same
 * order. Nothing is kept between calls: the caller's two lists carry all the state.
 */
#include "engine/components/param_convert.h"

#include "engine/foundation/data_types.h"
#include "engine/foundation/values.h"
#include "platform/data/db_types.h"

namespace {

using T = TFieldType;

// ptUnknown counts as no output, so both copies of output values pass over a parameter whose kind
// was never set.
bool IsOutput(TParamType Type) { return Type == ptOutput || Type == ptInputOutput || Type == ptResult; }

// A plain TVODValue carries no kind, so the cast gives null and the result is ptUnknown;
// EngineName answers with an empty name in the same case.
TParamType EngineKind(TVODValue& Value) {
  auto* Param = dynamic_cast<TVODParamValue*>(&Value);
  return ParamTypeFromEngine(Param != nullptr ? Param->ParamType() : kParamUnknown);
}

QString EngineName(TVODValue& Value) {
  auto* Param = dynamic_cast<TVODParamValue*>(&Value);
  return Param != nullptr ? FromU16(Param->Name()) : QString();
}

// Both halves are needed: ftGuid and ftString share kTypeChar, and just the sub type tells them
// apart.
void SetValueType(TVODValue& Value, TFieldType FieldType) {
  Value.SetDataType(FieldTypeToDataType(FieldType));
  Value.SetSubType(FieldTypeToSubType(FieldType));
}

}  // namespace

// Several field types share one engine type, so a round trip may widen: ftWord and ftAutoInc come
// back as ftInteger, ftCurrency as ftFloat. ftUnknown gives kTypeNone, which the functions below
// test for. Without a default label the compiler can warn when an enumerator has no case.
int32_t FieldTypeToDataType(TFieldType FieldType) {
  switch (FieldType) {
    case T::ftString:
    case T::ftWideString:
    case T::ftFixedChar:
    case T::ftFixedWideChar:
    case T::ftGuid:
      return kTypeChar;
    case T::ftSmallint:
      return kTypeSmallInt;
    case T::ftInteger:
    case T::ftWord:
    case T::ftAutoInc:
      return kTypeInteger;
    case T::ftBoolean:
      return kTypeBoolean;
    case T::ftFloat:
    case T::ftCurrency:
      return kTypeFloat;
    case T::ftBCD:
      return kTypeDecimal;
    case T::ftDate:
      return kTypeDate;
    case T::ftTime:
      return kTypeTime;
    case T::ftDateTime:
      return kTypeTimeStamp;
    case T::ftBytes:
    case T::ftVarBytes:
      return kTypeByte;
    case T::ftMemo:
    case T::ftWideMemo:
    case T::ftBlob:
    case T::ftGraphic:
    case T::ftTypedBinary:
      return kTypeLob;
    case T::ftLargeint:
      return kTypeBigInt;
    case T::ftUnknown:
      break;
  }
  return kTypeNone;
}

// Completes FieldTypeToDataType and has to be kept in step with it. Varying text and plain BLOBs
// give 0, so ftGraphic comes back as ftBlob.
int32_t FieldTypeToSubType(TFieldType FieldType) {
  switch (FieldType) {
    case T::ftFixedChar:
    case T::ftFixedWideChar:
    case T::ftBytes:
      return kSubTypeFixed;
    case T::ftGuid:
      return kSubTypeGUID;
    case T::ftMemo:
    case T::ftWideMemo:
      return kSubTypeCLOB;
    default:
      return 0;
  }
}

// The character set matters just for text and CLOBs. A GUID held as text, for example, is ftGuid
// in an ANSI engine but ftWideString in a Unicode one, and ftWideString no longer carries the GUID
// sub type on the way back.
TFieldType DataTypeToFieldType(int32_t DataType, int32_t SubType, int32_t CharacterSet) {
  const bool Unicode = !IsAnsi(CharacterSet);
  switch (DataType) {
    case kTypeChar:
      if (SubType == kSubTypeFixed) return Unicode ? T::ftFixedWideChar : T::ftFixedChar;
      if (SubType == kSubTypeGUID) return Unicode ? T::ftWideString : T::ftGuid;
      return Unicode ? T::ftWideString : T::ftString;
    case kTypeByte:
      if (SubType == kSubTypeFixed) return T::ftBytes;
      // Not symmetrical: FieldTypeToDataType turns ftGuid into kTypeChar, not kTypeByte.
      if (SubType == kSubTypeGUID) return T::ftGuid;
      return T::ftVarBytes;
    case kTypeLob:
      if (SubType == kSubTypeCLOB) return Unicode ? T::ftWideMemo : T::ftMemo;
      return T::ftBlob;
    case kTypeBoolean:
      return T::ftBoolean;
    case kTypeSmallInt:
      return T::ftSmallint;
    case kTypeInteger:
    // Intervals have no field type of their own and show as whole numbers, here 32 bits wide and
    // 64 for the day-time kind; mapped back they are plain integers.
    case kTypeYearMonthInterval:
      return T::ftInteger;
    case kTypeBigInt:
    case kTypeDayTimeInterval:
      return T::ftLargeint;
    case kTypeFloat:
      return T::ftFloat;
    case kTypeDecimal:
      return T::ftBCD;
    case kTypeDate:
      return T::ftDate;
    case kTypeTime:
      return T::ftTime;
    case kTypeTimeStamp:
      return T::ftDateTime;
    default:
      return T::ftUnknown;
  }
}

TParamType ParamTypeFromEngine(int32_t ParamType) {
  switch (ParamType) {
    case kParamInput:
      return ptInput;
    case kParamOutput:
      return ptOutput;
    case kParamInputOutput:
      return ptInputOutput;
    case kParamResult:
      return ptResult;
    default:
      return ptUnknown;
  }
}

int32_t ParamTypeToEngine(TParamType ParamType) {
  switch (ParamType) {
    case ptInput:
      return kParamInput;
    case ptOutput:
      return kParamOutput;
    case ptInputOutput:
      return kParamInputOutput;
    case ptResult:
      return kParamResult;
    case ptUnknown:
      break;
  }
  return kParamUnknown;
}

void SetParamDataType(TParam& Param, TVODValue& Value) {
  TFieldType Type = DataTypeToFieldType(Value.DataType(), Value.SubType(), Value.CharacterSet());
  if (Param.DataType() != Type) Param.SetDataType(Type);
  // Runs even when the type is unchanged, because a decimal's scale can change on its own, say
  // from 2 to 4.
  Param.SetSize(Value.DataType() == kTypeDecimal ? Value.Scale() : 0);
}

TParam* AddParam(TParams& Params, TVODValue& Value) {
  // Created without a type and then typed by SetParamDataType, so that new and existing parameters
  // follow the same rule. No value is copied.
  TParam* Param = Params.CreateParam(TFieldType::ftUnknown, EngineName(Value), EngineKind(Value));
  SetParamDataType(*Param, Value);
  return Param;
}

void SyncParams(TParams& Params, TVODParamValues& Values) {
  for (int32_t I = 0; I < Values.Count(); ++I) {
    // Each AddParam makes the list one longer, so the new parameter lands at position I. With one
    // parameter and three values, the first is retyped and two are appended. Surplus parameters
    // stay as they are.
    if (I < Params.Count())
      SetParamDataType(*Params[I], *Values.Items(I));
    else
      AddParam(Params, *Values.Items(I));
  }
}

void ParamsFromValues(TParams& Params, TVODParamValues& Values) {
  Params.Clear();
  for (int32_t I = 0; I < Values.Count(); ++I) {
    TVODValue& Value = *Values.Items(I);
    TFieldType Type = DataTypeToFieldType(Value.DataType(), Value.SubType(), Value.CharacterSet());
    // A server procedure's client may be either kind of engine, so the
    // character kinds that differ by character set take their ANSI form.
    if (Value.DataType() == kTypeChar && Value.SubType() == kSubTypeFixed) Type = T::ftFixedChar;
    // Under Unicode the mapping above gave ftWideString for this value. Varying text has no such
    // override and does stay ftWideString.
    if (Value.DataType() == kTypeChar && Value.SubType() == kSubTypeGUID) Type = T::ftGuid;
    if (Value.DataType() == kTypeLob && Value.SubType() == kSubTypeCLOB) Type = T::ftMemo;
    TParam* Param = Params.CreateParam(Type, EngineName(Value), EngineKind(Value));
    if (Value.DataType() == kTypeDecimal) Param->SetSize(Value.Scale());
    Param->SetValue(Value.Null() ? Variant::Null() : Value.AsVariant());
    // Set again after the value, so that the type chosen above is the one that stands whatever
    // SetValue made of it.
    Param->SetDataType(Type);
  }
}

void ValuesFromParams(TParams& Params, TVODParamValues& Values) {
  Values.RemoveAll();
  for (int I = 0; I < Params.Count(); ++I) {
    TParam& Param = *Params[I];
    TVODParamValue* Value = Values.CreateNew();
    Value->SetName(ToU16(Param.Name()));
    Value->SetParamType(ParamTypeToEngine(Param.ParamType()));
    SetValueType(*Value, Param.DataType());
    // Has to follow SetValueType, since the tests here read the data type it has just set.
    if (Value->DataType() == kTypeChar || Value->DataType() == kTypeByte) Value->SetLength(0);
    if (Value->DataType() == kTypeDecimal) Value->SetScale(4);
    // A parameter of type ftUnknown that holds a value takes neither branch: its entry keeps name
    // and kind but gets no value.
    if (Param.IsNull())
      Value->SetNull(true);
    else if (Value->DataType() != kTypeNone)
      Value->SetAsVariant(Param.Value());
  }
}

void AssignParamValues(TParams& Params, TVODParamValues& Values) {
  // Clears the whole list, including entries beyond the last parameter, so that no value of an
  // earlier run is passed again.
  for (int32_t I = 0; I < Values.Count(); ++I) Values.Items(I)->SetNull(true);
  for (int32_t I = 0; I < Values.Count() && I < Params.Count(); ++I) {
    TParam& Param = *Params[I];
    TVODParamValue& Value = *Values.Params(I);
    Value.SetName(ToU16(Param.Name()));
    // A type the engine has already given wins. Otherwise the parameter's size is read as
    // SetParamDataType writes it: an ftBCD of size 2 gives scale 2.
    if (Value.DataType() == kTypeNone) {
      SetValueType(Value, Param.DataType());
      if (Value.DataType() == kTypeDecimal)
        Value.SetScale(Param.Size());
      else
        Value.SetLength(Param.Size());
    }
    // A ptUnknown parameter is not sent and its value stays NULL, so DefaultParamTypes has to run
    // first where kinds may be unset.
    if ((Param.ParamType() == ptInput || Param.ParamType() == ptInputOutput) && !Param.IsNull())
      Value.SetAsVariant(Param.Value());
  }
}

// Input parameters keep what the caller gave them. An engine NULL is written as a null Variant, so
// an old result does not linger.
void AssignOutputParams(TParams& Params, TVODParamValues& Values) {
  for (int32_t I = 0; I < Values.Count() && I < Params.Count(); ++I) {
    TParam& Param = *Params[I];
    if (!IsOutput(Param.ParamType())) continue;
    TVODValue& Value = *Values.Items(I);
    Param.SetValue(Value.Null() ? Variant::Null() : Value.AsVariant());
  }
}

// Fills values that already exist and leaves their names and types alone, unlike ValuesFromParams,
// which rebuilds the list.
void CopyOutputParamValues(TParams& Params, TVODParamValues& Values) {
  for (int I = 0; I < Params.Count() && I < Values.Count(); ++I) {
    TParam& Param = *Params[I];
    if (!IsOutput(Param.ParamType())) continue;
    TVODValue& Value = *Values.Items(I);
    if (Param.IsNull())
      Value.SetNull(true);
    else
      Value.SetAsVariant(Param.Value());
  }
}

void DefaultParamTypes(TParams& Params) {
  for (int I = 0; I < Params.Count(); ++I)
    if (Params[I]->ParamType() == ptUnknown) Params[I]->SetParamType(ptInput);
}
