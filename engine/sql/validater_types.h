#pragma once

// The type classes and operator tables shared by the validater's files.

#include <vector>

#include "engine/foundation/data_types.h"
#include "engine/sql/sql_token.h"
#include "engine/sql/validater.h"

namespace vtypes {

extern const TVODTypeSets kNull;
extern const TVODTypeSets kCharacter;
extern const TVODTypeSets kCharacterNoGUID;
extern const TVODTypeSets kBytes;
extern const TVODTypeSets kClob;
extern const TVODTypeSets kBlob;
extern const TVODTypeSets kBoolean;
extern const TVODTypeSets kInteger;
extern const TVODTypeSets kNumeric;
extern const TVODTypeSets kDate;
extern const TVODTypeSets kTime;
extern const TVODTypeSets kTimeStamp;
extern const TVODTypeSets kYearMonth;
extern const TVODTypeSets kYearMonthSingle;
extern const TVODTypeSets kDayTime;
extern const TVODTypeSets kDayTimeSingle;
extern const TVODTypeSets kDayTimeNoDay;
extern const TVODTypeSets kInterval;
extern const TVODTypeSets kSingleInterval;
extern const TVODTypeSets kText;
extern const TVODTypeSets kCharacterOrClob;
extern const TVODTypeSets kBooleanOrInteger;
extern const TVODTypeSets kNumericOrInterval;
extern const TVODTypeSets kNumTemporalInterval;
extern const TVODTypeSets kAnyTyped;

using ::IsInteger;
using ::IsInterval;
using ::IsNumeric;
bool IsSingleField(int32_t T, int32_t S);
bool HasDay(int32_t S);
bool IsClobNode(const TVODExprToken* T);
bool IsDynParam(const TVODExprToken* T);

}  // namespace vtypes

// What a typed place of (DataType, SubType) accepts from Source.
TVODTypeSets AssignmentSets(int32_t DataType, int32_t SubType, const TVODExprToken& Source);
// The sets a binary operator's left operand must be in (Node: the operator
// node, whose own type matters for a difference with an interval qualifier).
TVODTypeSets BinaryLeftSets(TVODTokenOperator Op, const TVODExprToken& Node);
// The sets for the right operand chosen by the left one's type; false when
// no rule applies (the left check has then already raised).
bool BinaryRightSets(TVODTokenOperator Op, const TVODExprToken& Node, const TVODExprToken& Left,
                     const TVODExprToken& Right, TVODTypeSets& Sets);
int32_t BinaryResultType(TVODTokenOperator Op, int32_t LT, int32_t LS, int32_t RT, int32_t RS);

// A row value: a row constructor, or a query with more than one visible column.
bool IsRowValueNode(const TVODExprToken* T);
int32_t VisibleColumnCount(const TVODExprToken* Query);
std::vector<TVODExprToken*> RowMembers(TVODExprToken* T);
