#pragma once

// Between the framework's parameter collections and the engine's parameter
// values: queries, scripts, remote procedure calls and server procedures
// pass their parameters through here. Pure functions of their arguments.

#include <cstdint>

#include "platform/data/params.h"

class TVODParamValues;
class TVODValue;

int32_t FieldTypeToDataType(TFieldType FieldType);
int32_t FieldTypeToSubType(TFieldType FieldType);
// The field type that shows an engine value under a character set (0 ANSI,
// 1 Unicode).
TFieldType DataTypeToFieldType(int32_t DataType, int32_t SubType, int32_t CharacterSet);

TParamType ParamTypeFromEngine(int32_t ParamType);
// ptUnknown becomes 0.
int32_t ParamTypeToEngine(TParamType ParamType);

// The parameter's data type from the value (size reset; a decimal's size
// is its scale); written only when it differs.
void SetParamDataType(TParam& Param, TVODValue& Value);
// Position by position: the existing parameter's data type is updated, a
// missing one is added.
void SyncParams(TParams& Params, TVODParamValues& Values);
TParam* AddParam(TParams& Params, TVODValue& Value);
// Server procedures: one parameter per value with kind, name, type and
// value; fixed and GUID text and CLOBs map as in an ANSI engine.
void ParamsFromValues(TParams& Params, TVODParamValues& Values);
// One engine value per parameter: name, kind, type by the parameter's
// field type, length 0 for text and bytes, scale 4 for decimals, value.
void ValuesFromParams(TParams& Params, TVODParamValues& Values);
// Every value NULL; then, by position, the parameter's name, its type
// where the value has none, and the value of input parameters.
void AssignParamValues(TParams& Params, TVODParamValues& Values);
// Output, input/output and result parameters take the engine's values.
void AssignOutputParams(TParams& Params, TVODParamValues& Values);
// The reverse: the engine values take those parameters' values.
void CopyOutputParamValues(TParams& Params, TVODParamValues& Values);
// ptUnknown parameters become input parameters.
void DefaultParamTypes(TParams& Params);
